// Fontsets from native code, through scripted back ends on frames of the X
// output method: finding base fontsets by name, alias, pattern and regular
// expression, automatic fontsets, and the realized fontsets' lazy search
// with its cached verdicts, stops, fallbacks and id reuse.
#include <gtest/gtest.h>

#include <string>

#include "alloc.h"
#include "character.h"
#include "chartab.h"
#include "eval.h"
#include "face.h"
#include "fns.h"
#include "font.h"
#include "font_backend.h"
#include "fontset.h"
#include "frame.h"
#include "frame_world.h"
#include "lisp_test_util.h"
#include "lread.h"
#include "terminal.h"
#include "xfaces.h"
#include "xterm-display.h"

namespace {

x_display_info x_display;
font_display_info &display = x_display.fonts;
lisp_object saved_alias, saved_encoding;

lisp_object eval_text(const char *form) { return Feval(Fcar(Fread_from_string(build_string(form), Qnil, Qnil)), Qt); }

class Fontsets : public window_world_test {
 protected:
  void SetUp() override {
    window_world_test::SetUp();
    static bool protected_once;
    if (!protected_once) {
      protected_once = true;
      staticpro(&saved_alias);
      staticpro(&saved_encoding);
    }
    a = reset_test_font_backend(0, "xft");
    term = font_test_terminal(&x_display, "test-fontset-display");
    f = font_test_frame(term);
    // The derived faces of face_for_char go into a cache.
    if (!f->face_cache_) f->face_cache_ = make_face_cache(f);
    register_font_driver(&a->driver, f);
    font_update_drivers(f, Qt);
    Fselect_frame(make_lisp_frame(f), Qt);
    saved_alias = Vfontset_alias_alist;
    saved_encoding = Vfont_encoding_alist;
    Vfont_encoding_alist = eval_text("'((\".\" . unicode))");
    for (lisp_object &x : fc.lface) x = Qunspecified;
    fc.lface[0] = Qface;
    fc.lface[LFACE_HEIGHT_INDEX] = make_fixnum(120);
    fc.id = 7;
    fc.ascii_face = &fc;
    fc.fontset = -1;
  }
  void TearDown() override {
    free_face_fontset(f, &fc);
    Vfontset_alias_alist = saved_alias;
    Vfont_encoding_alist = saved_encoding;
    font_update_drivers(f, Qnil);
    free_font_driver_list(f);
    window_world_test::TearDown();
  }

  // A new base fontset named fontset-NAME.
  lisp_object fontset(const char *name) {
    std::string full = std::string("-test-fixed-medium-r-normal--16-*-*-*-*-*-fontset-") + name;
    return Fnew_fontset(build_string(full.c_str()), Qnil);
  }
  // Sets (FAMILY . nil) for CHARACTERS (a form) in fontset NAME (a form), as ADD says.
  void set(const char *name, const char *characters, const char *family, const char *add = "nil") {
    std::string form = std::string("(set-fontset-font ") + name + " " + characters + " " +
                       (family ? std::string("(font-spec :family \"") + family + "\")" : std::string("nil")) +
                       " nil " + add + ")";
    eval_text(form.c_str());
  }
  // A family of the back end with ASCII and FROM..TO.
  void family(const char *name, int from, int to) {
    add_test_entity(a, name, 0);
    a->coverage = Fcons(Fcons(intern(name), Fcons(make_fixnum(from), make_fixnum(to))), a->coverage);
  }
  // The realized fontset of fc for the base fontset NAME.
  lisp_object realize(lisp_object name) {
    free_face_fontset(f, &fc);
    fc.fontset = make_fontset_for_ascii_face(f, fs_query_fontset(name, 0), &fc);
    return fontset_from_id(fc.fontset);
  }
  // The family of the font fontset_font gives C, or "" for none.
  std::string font_family(lisp_object realized, int c) {
    lisp_object r = fontset_font(realized, c, &fc, -1);
    if (!VECTORP(r) || !FONTP(AREF(r, 2))) return "";
    return SSDATA(SYMBOL_NAME(AREF(AREF(r, 2), FONT_FAMILY_INDEX)));
  }

  test_font_backend *a;
  terminal *term;
  frame *f;
  face fc{};
};

TEST_F(Fontsets, NamesAliasesPatternsAndRegexps) {
  lisp_object mine = fontset("mine");
  int id = fs_query_fontset(mine, 2);
  ASSERT_GT(id, 0);
  struct row {
    const char *name;
    int mode;
    int want;  // 0 the default fontset, 1 mine, -1 none
  } rows[] = {
      {"fontset-default", 0, 0},
      {"FONTSET-MINE", 2, 1},
      {"-TEST-fixed-medium-r-normal--16-*-*-*-*-*-fontset-mine", 2, 1},
      {"-*-*-*-*-*-*-*-*-*-*-*-*-fontset-mine", 0, 1},
      {"-*-*-*-*-*-*-*-*-*-*-*-*-fontset-mine", 2, -1},  // no patterns in mode 2
      {"*fontset-mi?e", 0, 1},
      {"*-fontset-mine", 0, 1},
      {"-*-fontset-mine", 0, 1},     // fewer than 14 dashes: "*" spans dashes
      {"-*-*-*-*-*-*-*-*-*-*-*-*-*-fontset-mine", 0, -1},  // 14 or more: it spans none
      {"fontset-m.*", 1, 1},         // a regular expression, unanchored
      {"FONTSET-D", 1, 0},           // ignoring case
      {"fontset-nothing", 0, -1},
  };
  for (const row &r : rows) {
    int got = fs_query_fontset(build_string(r.name), r.mode);
    EXPECT_EQ(got, r.want < 0 ? -1 : r.want == 0 ? 0 : id) << r.name << " mode " << r.mode;
  }
  // The 14-dash rule, seen in the expression itself.
  EXPECT_STREQ(SSDATA(fontset_pattern_regexp(build_string("-*-*-*-*-*-*-*-*-*-*-*-*-fontset-*"))),
               "^-[^-]*-[^-]*-[^-]*-[^-]*-[^-]*-[^-]*-[^-]*-[^-]*-[^-]*-[^-]*-[^-]*-[^-]*-fontset-[^-]*$");
  EXPECT_STREQ(SSDATA(fontset_pattern_regexp(build_string("a.b*[+]?"))), "^a\\.b.*\\[\\+].$");
  EXPECT_TRUE(NILP(fontset_pattern_regexp(build_string("plain"))));
  // Listing: every base fontset, matching case-sensitively, newest first.
  lisp_object listed = list_fontsets(f, build_string("*fontset-*"), 0);
  EXPECT_TRUE(!NILP(Fequal(Fcar(listed), mine)));
  EXPECT_TRUE(!NILP(Fmember(fontset_name(0), listed)));
  EXPECT_TRUE(NILP(list_fontsets(f, build_string("*FONTSET-MINE"), 0)));
}

TEST_F(Fontsets, AutomaticFontsetsAreNamedAndAliasedOncePerSpec) {
  lisp_object e1 = add_test_entity(a, "alpha", 12);
  lisp_object e2 = add_test_entity(a, "beta", 12);
  lisp_object o1 = open_test_font(a, e1, 12), o2 = open_test_font(a, e2, 12);
  ASET(o1, FONT_NAME_INDEX, build_string("-Test-Alpha-medium-r-normal--12-*-*-*-*-*-iso8859-1"));
  ASET(o2, FONT_NAME_INDEX, build_string("-test-beta-medium-r-normal--12-*-*-*-*-*-iso8859-1"));
  int id1 = fontset_from_font(o1), id2 = fontset_from_font(o2);
  EXPECT_NE(id1, id2);
  EXPECT_EQ(fontset_from_font(o1), id1);  // an equal spec reuses its fontset
  struct row {
    int id;
    const char *alias;
    lisp_object font;
  } rows[] = {{id1, "fontset-startup", o1}, {id2, "fontset-auto1", o2}};
  for (const row &r : rows) {
    lisp_object name = fontset_name(r.id);
    EXPECT_EQ(fs_query_fontset(build_string(r.alias), 2), r.id) << r.alias;
    EXPECT_NE(std::string(SSDATA(name)).find(r.alias), std::string::npos) << SSDATA(name);
    EXPECT_TRUE(!NILP(Fequal(fontset_ascii(r.id), font_get_name(r.font))));
    // The font's own name is an alias too.
    EXPECT_EQ(fs_query_fontset(Fdowncase(font_get_name(r.font)), 2), r.id);
  }
}

TEST_F(Fontsets, AsciiAndRawBytesNeverConsultTheFontset) {
  family("kana", 0x3000, 0x30ff);
  lisp_object base = fontset("plain");
  set("\"fontset-plain\"", "'(0 . #x3fffff)", "kana");
  lisp_object rf = realize(base);
  for (int c : {int('a'), 0x7f, 0x3fff80, 0x3fffff}) {
    EXPECT_EQ(face_for_char(f, &fc, c, -1, Qnil), fc.id) << c;
    EXPECT_TRUE(NILP(CHAR_TABLE_REF(rf, c))) << c;
  }
  EXPECT_EQ(a->open_calls, 0);
}

TEST_F(Fontsets, FontsAreFoundAndVerdictsCached) {
  family("kana", 0x3000, 0x30ff);
  family("wide", 0x3000, 0x9fff);
  lisp_object base = fontset("search");
  set("\"fontset-search\"", "'(#x3000 . #x4fff)", "missing");
  set("\"fontset-search\"", "'(#x3000 . #x4fff)", "kana", "'append");
  set("\"fontset-search\"", "nil", "wide");
  lisp_object rf = realize(base);

  // The first font-def names no font: marked -1 once, never asked again.
  EXPECT_EQ(font_family(rf, 0x3042), "kana");
  lisp_object group = CHAR_TABLE_REF(rf, 0x3042);
  ASSERT_TRUE(CONSP(group));
  EXPECT_EQ(XFIXNUM(AREF(AREF(XCDR(group), 0), 0)), -1);
  int lists = a->list_calls;
  EXPECT_EQ(font_family(rf, 0x30a2), "kana");
  EXPECT_EQ(a->list_calls, lists);
  // The realized group covers the base's whole run.
  EXPECT_TRUE(EQ(CHAR_TABLE_REF(rf, 0x4fff), group));

  // No font of the group has it: the fallback group's does.
  EXPECT_EQ(font_family(rf, 0x4e00), "wide");
  EXPECT_TRUE(EQ(CHAR_TABLE_REF(rf, 0x4e00), make_fixnum(0)));
  // Nothing has it: t in the fontset and in its realized default fontset.
  EXPECT_EQ(font_family(rf, 0xa000), "");
  EXPECT_TRUE(EQ(CHAR_TABLE_REF(rf, 0xa000), Qt));
  lisp_object dflt = FONTSET_SLOT(rf, FS_DEFAULT);
  ASSERT_TRUE(CHAR_TABLE_P(dflt));
  EXPECT_TRUE(EQ(CHAR_TABLE_REF(dflt, 0xa000), Qt));
  // Every such character shares one no-font face.
  int nofont = face_for_char(f, &fc, 0xa000, -1, Qnil);
  EXPECT_EQ(face_for_char(f, &fc, 0xa001, -1, Qnil), nofont);
  EXPECT_TRUE(EQ(FONTSET_SLOT(rf, FS_NOFONT_FACE), make_fixnum(nofont)));
}

TEST_F(Fontsets, ANilGroupStopsItsFontsetButNotTheDefault) {
  family("kana", 0x3100, 0x317f);
  family("spare", 0x3100, 0x31ff);
  // Kept out of the other tests' ranges, since the default fontset stays changed.
  set("t", "'(#x3100 . #x317f)", "kana");
  lisp_object base = fontset("stop");
  set("\"fontset-stop\"", "'(#x3100 . #x31ff)", nullptr);
  set("\"fontset-stop\"", "nil", "spare");
  lisp_object rf = realize(base);
  EXPECT_EQ(font_family(rf, 0x3142), "kana");  // the default fontset is still searched
  EXPECT_EQ(font_family(rf, 0x31a0), "");      // but not this fontset's fallback
  for (lisp_object t = a->requests; CONSP(t); t = XCDR(t))
    EXPECT_FALSE(EQ(AREF(XCAR(t), FONT_FAMILY_INDEX), intern("spare")));
}

TEST_F(Fontsets, FallbackHitsMoveToTheFront) {
  family("one", 0x3000, 0x30ff);
  family("two", 0x4000, 0x40ff);
  lisp_object base = fontset("front");
  set("\"fontset-front\"", "nil", "one");
  set("\"fontset-front\"", "nil", "two", "'append");
  lisp_object rf = realize(base);
  EXPECT_EQ(font_family(rf, 0x4001), "two");
  lisp_object vec = XCDR(FONTSET_SLOT(rf, FS_FALLBACK));
  ASSERT_EQ(ASIZE(vec), 2);
  EXPECT_EQ(std::string(SSDATA(SYMBOL_NAME(AREF(AREF(AREF(vec, 0), 2), FONT_FAMILY_INDEX)))), "two");
  EXPECT_EQ(font_family(rf, 0x3001), "one");
}

TEST_F(Fontsets, RealizedFontsetsTakeSeparateIdsThatAreReused) {
  lisp_object base = fontset("ids");
  face other{};
  other.ascii_face = &other;
  int first = make_fontset_for_ascii_face(f, fs_query_fontset(base, 0), &fc);
  other.fontset = make_fontset_for_ascii_face(f, first, &other);  // a realized id: its base
  fc.fontset = first;
  EXPECT_NE(first, other.fontset);
  EXPECT_TRUE(EQ(FONTSET_SLOT(fontset_from_id(other.fontset), FS_BASE), fontset_from_id(fs_query_fontset(base, 0))));
  int freed = fc.fontset;
  free_face_fontset(f, &fc);
  EXPECT_EQ(fc.fontset, -1);
  EXPECT_TRUE(NILP(fontset_from_id(freed)));
  free_face_fontset(f, &fc);  // already freed: nothing happens
  face third{};
  third.ascii_face = &third;
  third.fontset = make_fontset_for_ascii_face(f, -1, &third);
  EXPECT_EQ(third.fontset, freed);
  EXPECT_TRUE(EQ(FONTSET_SLOT(fontset_from_id(third.fontset), FS_BASE), Vdefault_fontset));
  free_face_fontset(f, &third);
  free_face_fontset(f, &other);
  // Negative and past-the-end ids name nothing.
  EXPECT_TRUE(NILP(fontset_from_id(-1)));
  EXPECT_TRUE(NILP(fontset_name(-3)));
  EXPECT_TRUE(NILP(fontset_ascii(1 << 20)));
}

}  // namespace

namespace {

TEST_F(Fontsets, InfoTablesShowSpecsAndOpenedFonts) {
  family("kana", 0x3000, 0x30ff);
  lisp_object base = fontset("info");
  set("\"fontset-info\"", "'(#x3000 . #x30ff)", "missing");
  set("\"fontset-info\"", "'(#x3000 . #x30ff)", "kana", "'append");
  set("\"fontset-info\"", "nil", "kana");
  lisp_object rf = realize(base);
  EXPECT_EQ(font_family(rf, 0x3042), "kana");
  lisp_object frame = make_lisp_frame(f);
  lisp_object info = Ffontset_info(base, frame);
  lisp_object entries = CHAR_TABLE_REF(info, 0x3000);
  ASSERT_EQ(XFIXNUM(Flength(entries)), 2);
  // ((SPEC-XLFD OPENED...) ...) in group order: only kana was opened.
  EXPECT_TRUE(STRINGP(Fcar(Fcar(entries))));
  EXPECT_EQ(XFIXNUM(Flength(Fcar(entries))), 1);
  EXPECT_EQ(XFIXNUM(Flength(Fcar(Fcdr(entries)))), 2);
  EXPECT_NE(std::string(SSDATA(Fcar(Fcar(Fcdr(entries))))).find("kana"), std::string::npos);
  // The fallback group is the table's default; the default fontset's table
  // is in the extra slot, and has none of its own.
  EXPECT_TRUE(CONSP(XCHAR_TABLE(info)->default_val));
  lisp_object dflt = XCHAR_TABLE(info)->extras[0];
  ASSERT_TRUE(CHAR_TABLE_P(dflt));
  EXPECT_TRUE(NILP(XCHAR_TABLE(Ffontset_info(Qt, frame))->extras[0]));
}

}  // namespace

namespace {

TEST_F(Fontsets, SymbolsUseTheAsciiFontWhenItHasThem) {
  family("ascii-sym", 0x2190, 0x2192);
  family("arrows", 0x2190, 0x21ff);
  lisp_object base = fontset("sym");
  set("\"fontset-sym\"", "'(#x2190 . #x21ff)", "arrows");
  realize(base);
  lisp_object own = open_test_font(a, add_test_entity(a, "ascii-sym", 12), 12);
  fc.font = XFONT_OBJECT(own);
  lisp_object saved_table = Vchar_script_table;
  bool saved_flag = use_default_font_for_symbols;
  Vchar_script_table = Fmake_char_table(intern("char-script-table"), Qnil);
  char_table_set_range(Vchar_script_table, 0x2190, 0x21ff, intern("symbol"));
  struct row {
    bool flag;
    int c;
    bool own_face;  // the ASCII face itself, not one derived for the fontset's font
  } rows[] = {{true, 0x2190, true}, {true, 0x2192, true}, {true, 0x21a0, false}, {false, 0x2191, false}};
  for (const row &r : rows) {
    use_default_font_for_symbols = r.flag;
    EXPECT_EQ(face_for_char(f, &fc, r.c, -1, Qnil) == fc.id, r.own_face) << std::hex << r.c << " " << r.flag;
  }
  use_default_font_for_symbols = saved_flag;
  Vchar_script_table = saved_table;
  fc.font = nullptr;
}

}  // namespace
