// Non-ASCII text laid out on a window-system frame through fontsets: the
// faces derived for the fonts a fontset gives, one per font and one for
// characters no font has, over the faces of text properties and overlay
// strings; and a font group ordered by the charset priorities, again only
// when they change, and by the `charset' property of the text.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "alloc.h"
#include "buffer.h"
#include "charset.h"
#include "eval.h"
#include "face.h"
#include "font.h"
#include "font_backend.h"
#include "fontset.h"
#include "frame.h"
#include "lisp_test_util.h"
#include "lread.h"
#include "split_frame_world.h"
#include "xfaces.h"

namespace {

lisp_object saved_encoding, saved_charset_alist, saved_priority;

lisp_object eval_text(const std::string &form) {
  return Feval(Fcar(Fread_from_string(build_string(form.c_str()), Qnil, Qnil)), Qt);
}

class FontsetGlyphs : public pixel_window_test {
 protected:
  void SetUp() override {
    pixel_window_test::SetUp();
    static bool protected_once;
    if (!protected_once) {
      protected_once = true;
      staticpro(&saved_encoding);
      staticpro(&saved_charset_alist);
      staticpro(&saved_priority);
    }
    // A second back end beside the frame's cell font: the fonts for the
    // fontsets, each with ASCII and a range of its own.
    fonts = reset_test_font_backend(1, "fontset-glyphs");
    register_font_driver(&fonts->driver, f);
    font_update_drivers(f, Qt);
    saved_encoding = Vfont_encoding_alist;
    saved_charset_alist = Vfont_encoding_charset_alist;
    saved_priority = Fcharset_priority_list(Qnil);
    // Fonts of the families "latin-..." claim ISO 8859-1, all others Unicode.
    Vfont_encoding_alist = eval_text("'((\"latin-\" . iso-8859-1) (\".\" . unicode))");
    Fselect_window(left, Qt);
    Fset_buffer(buffer);
  }
  void TearDown() override {
    Vfont_encoding_alist = saved_encoding;
    Vfont_encoding_charset_alist = saved_charset_alist;
    lisp_object args[] = {intern("set-charset-priority"), saved_priority};
    Fapply(2, args);
    pixel_window_test::TearDown();
  }

  // A family of the back end that has ASCII and FROM..TO.  Listings are
  // cached per display for the whole binary: each test names its own.
  void family(const char *name, int from, int to) {
    add_test_entity(fonts, name, 0);
    fonts->coverage = Fcons(Fcons(intern(name), Fcons(make_fixnum(from), make_fixnum(to))), fonts->coverage);
  }
  // A new fontset fontset-NAME, the default face's from now on, whose
  // groups GROUPS sets: (CHARACTERS FAMILY [ADD [MORE-SPEC-PROPERTIES]]) each.
  void use_fontset(const std::string &name, const std::string &groups) {
    std::string full = "-*-fixed-medium-r-normal-*-16-*-*-*-*-*-fontset-" + name;
    Fnew_fontset(build_string(full.c_str()), Qnil);
    eval_text("(dolist (g '(" + groups + ")) (set-fontset-font \"fontset-" + name +
              "\" (car g) (apply #'font-spec :family (nth 1 g) (nth 3 g)) nil (nth 2 g)))");
    eval_text("(internal-set-lisp-face-attribute 'default :fontset \"fontset-" + name + "\" (selected-frame))");
    free_all_realized_faces(make_lisp_frame(f));
  }
  // The glyphs of the first text row after laying out the window anew.
  std::vector<glyph> first_row() {
    adjust_frame_glyphs(f);
    // Fonts opened for the first time may change the display's smallest
    // font: the layout gives up, and is redone as redisplay redoes it.
    clear_glyph_matrix(w->desired_matrix);
    if (try_window(left, {1, 1}, 0) == 0 && f->fonts_changed) {
      f->fonts_changed = false;
      adjust_frame_glyphs(f);
    }
    show_from(1);
    glyph_row *row = matrix_row(w->current_matrix, 0);
    return std::vector<glyph>(row->areas[area_text], row->areas[area_text] + row->area_used[area_text]);
  }
  // The face of the glyph showing character C on the first row.
  face *face_of(int c) {
    for (const glyph &g : first_row())
      if (g.code.ch == uint32_t(c)) return FACE_FROM_ID_OR_NULL(f, int(g.face_id));
    ADD_FAILURE() << "no glyph for " << std::hex << c;
    return nullptr;
  }
  // The family of face FC's font, "" when it has none.
  static std::string family_of(const face *fc) {
    if (!fc || !fc->font) return "";
    return SSDATA(SYMBOL_NAME(AREF(make_lisp_ptr(fc->font, Lisp_Vectorlike), FONT_FAMILY_INDEX)));
  }

  test_font_backend *fonts = nullptr;
};

TEST_F(FontsetGlyphs, DerivedFacesCarryTheFontsetsFonts) {
  family("dk-kana", 0x3040, 0x30ff);
  family("dk-han", 0x4e00, 0x9fff);
  use_fontset("derived", "((#x3040 . #x30ff) \"dk-kana\") ((#x4e00 . #x9fff) \"dk-han\")");
  // a, hiragana a, a han, b, e acute, hiragana i, the same under an
  // underline, y diaeresis; an overlay string of hiragana u before all.
  eval_text("(progn (insert ?a #x3042 #x4e00 ?b #xe9 #x3044 #x3042 ?c #xff)"
            " (put-text-property 7 9 'face '(:underline t))"
            " (overlay-put (make-overlay 1 1) 'before-string (string #x3046)))");
  std::vector<glyph> row = first_row();
  ASSERT_GE(row.size(), 10u);
  face *dflt = FACE_FROM_ID_OR_NULL(f, DEFAULT_FACE_ID);
  ASSERT_TRUE(dflt && dflt->font);
  const std::string cell_family = family_of(dflt);

  // Each glyph: its character, the family of its face's font, whether its
  // ASCII face is the default face's, whether it is underlined.
  struct expect {
    int c;
    std::string family;
    bool on_default, underlined;
  } want[] = {
      {0x3046, "dk-kana", true, false},  // from the overlay string
      {'a', cell_family, true, false},       {0x3042, "dk-kana", true, false}, {0x4e00, "dk-han", true, false},
      {'b', cell_family, true, false},       {0xe9, "", true, false},          {0x3044, "dk-kana", true, false},
      {0x3042, "dk-kana", false, true},      {'c', cell_family, false, true},  {0xff, "", true, false},
  };
  for (size_t i = 0; i < std::size(want); i++) {
    const expect &e = want[i];
    SCOPED_TRACE("glyph " + std::to_string(i));
    EXPECT_EQ(row[i].code.ch, uint32_t(e.c));
    face *fc = FACE_FROM_ID_OR_NULL(f, int(row[i].face_id));
    ASSERT_TRUE(fc);
    EXPECT_EQ(family_of(fc), e.family);
    EXPECT_EQ(fc->ascii_face == dflt, e.on_default);
    EXPECT_EQ(fc->underline == FACE_UNDERLINE_SINGLE, e.underlined);
    // A derived face keeps its ASCII face's fontset; only ASCII faces own one.
    EXPECT_EQ(fc->fontset, fc->ascii_face->fontset);
    EXPECT_EQ(FACE_ASCII_P(fc), e.c < 0x80);
  }
  // One derived face per ASCII face and font; every character without a
  // font shares one face that has none.
  EXPECT_EQ(row[0].face_id, row[2].face_id);
  EXPECT_EQ(row[2].face_id, row[6].face_id);
  EXPECT_NE(row[2].face_id, row[3].face_id);
  EXPECT_NE(row[2].face_id, row[7].face_id);
  EXPECT_EQ(row[5].face_id, row[9].face_id);
  EXPECT_NE(row[5].face_id, unsigned(DEFAULT_FACE_ID));
  // Laid out again, the fontset answers from what it learned: no new listing.
  int lists = fonts->list_calls;
  std::vector<glyph> again = first_row();
  ASSERT_EQ(again.size(), row.size());
  for (size_t i = 0; i < row.size(); i++) EXPECT_EQ(again[i].face_id, row[i].face_id) << i;
  EXPECT_EQ(fonts->list_calls, lists);
  // The font queries see the derived faces' fonts.
  EXPECT_EQ(family_of(face_of(0x4e00)), "dk-han");
  lisp_object at = Ffont_at(make_fixnum(3), left, Qnil);
  ASSERT_TRUE(FONT_OBJECT_P(at));
  EXPECT_EQ(std::string(SSDATA(SYMBOL_NAME(AREF(at, FONT_FAMILY_INDEX)))), "dk-han");
}

TEST_F(FontsetGlyphs, GroupsFollowTheCharsetPriorities) {
  // Both families have e acute; one claims Unicode, the other ISO 8859-1.
  family("pr-uni", 0xc0, 0xff);
  family("latin-pr", 0xc0, 0xff);
  use_fontset("priority", "((#xc0 . #xff) \"pr-uni\") ((#xc0 . #xff) \"latin-pr\" append)");
  eval_text("(insert #xe9)");
  // A group is ordered for the priorities as they were when it was last
  // used: a change that leaves the priority tick alone goes unseen.
  struct step {
    const char *what;
    const char *priority;  // a form run first, or null
    bool bump_tick;
    const char *family;
  } steps[] = {
      {"Unicode first", "(set-charset-priority 'unicode)", false, "pr-uni"},
      {"ISO 8859-1 first", "(set-charset-priority 'iso-8859-1)", false, "latin-pr"},
      {"Unicode first, unannounced", nullptr, false, "latin-pr"},
      {"and announced", nullptr, true, "pr-uni"},
      {"Unicode first again", "(set-charset-priority 'unicode)", false, "pr-uni"},
  };
  lisp_object unicode_first = Qnil, unicode_rest = Qnil;
  for (const step &s : steps) {
    SCOPED_TRACE(s.what);
    if (s.priority) {
      eval_text(s.priority);
    } else if (!s.bump_tick) {
      // The list of the first step, put back behind the tick's back.
      Vcharset_ordered_list = unicode_first;
      Vcharset_non_preferred_head = unicode_rest;
    }
    if (s.bump_tick) charset_ordered_list_tick++;
    if (NILP(unicode_first)) unicode_first = Vcharset_ordered_list, unicode_rest = Vcharset_non_preferred_head;
    EXPECT_EQ(family_of(face_of(0xe9)), s.family);
  }
  // The charset property prefers the font-def whose repertory it names,
  // directly or through `font-encoding-charset-alist'.
  struct marked {
    const char *charset;
    const char *alist;
    const char *family;
  } props[] = {
      {"iso-8859-1", "nil", "latin-pr"},
      {"unicode", "nil", "pr-uni"},
      {"unicode", "'((unicode . iso-8859-1))", "latin-pr"},
      {"ascii", "nil", "pr-uni"},  // no font-def has it: the group's order
  };
  for (const marked &m : props) {
    SCOPED_TRACE(std::string(m.charset) + " " + m.alist);
    eval_text(std::string("(setq font-encoding-charset-alist ") + m.alist + ")");
    eval_text(std::string("(put-text-property 1 2 'charset '") + m.charset + ")");
    EXPECT_EQ(family_of(face_of(0xe9)), m.family);
  }
}

TEST_F(FontsetGlyphs, OpenTypeSpecsKeepTheirPlace) {
  family("ot-uni", 0xc0, 0xff);
  family("latin-ot", 0xc0, 0xff);
  use_fontset("otf", "((#xc0 . #xff) \"ot-uni\" nil (:otf (latn))) ((#xc0 . #xff) \"latin-ot\" append)");
  eval_text("(progn (insert #xe9) (set-charset-priority 'iso-8859-1))");
  // A Unicode font-def would fall behind the ISO 8859-1 one; one with
  // OpenType features takes no penalty.
  EXPECT_EQ(family_of(face_of(0xe9)), "ot-uni");
}

}  // namespace
