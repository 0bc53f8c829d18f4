// Glyph production on text terminals: the glyphs and columns each kind of
// element gives in a row, by the width and tab rules, in reversed rows, and
// for characters shown by their glyphless form.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "alloc.h"
#include "buffer.h"
#include "character.h"
#include "charset.h"
#include "chartab.h"
#include "composite.h"
#include "data.h"
#include "dispnew.h"
#include "element_trace.h"
#include "eval.h"
#include "frame.h"
#include "frame_world.h"
#include "globals.h"
#include "glyph_rows.h"
#include "iterator.h"
#include "lisp_world.h"
#include "lread.h"
#include "term.h"
#include "terminal.h"
#include "window.h"
#include "xfaces.h"

namespace {

lisp_object lisp(const char *text) { return Feval(Fcar(Fread_from_string(build_string(text), Qnil, Qnil)), Qt); }

class TtyGlyphs : public window_world_test {
 protected:
  static void SetUpTestSuite() {
    window_world_test::SetUpTestSuite();
    load_shipped_lisp({"faces"});
    for (lisp_object &v : saved) staticpro(&v);  // the saved values may be held by nothing else
    lisp("(progn (internal-set-lisp-face-attribute 'glyphless-char :inverse-video t (selected-frame))"
         " (internal-set-lisp-face-attribute 'escape-glyph :underline t (selected-frame)))");
  }
  void SetUp() override {
    window_world_test::SetUp();
    saved_width_table = Vchar_width_table;
    saved_glyphless = Vglyphless_char_display;
    saved_charsets = XFRAME(selected_frame)->terminal_->charset_list;
    // Han characters two columns, a combining accent none, one character a thousand.
    Vchar_width_table = lisp("(let ((tb (make-char-table nil)))"
                             " (set-char-table-range tb '(#x4e00 . #x9fff) 2)"
                             " (set-char-table-range tb #x301 0)"
                             " (set-char-table-range tb #x2fa0 5000) tb)");
  }
  void TearDown() override {
    Vchar_width_table = saved_width_table;
    Vglyphless_char_display = saved_glyphless;
    XFRAME(selected_frame)->terminal_->charset_list = saved_charsets;
    Vdisplay_line_numbers = Qnil;
    window_world_test::TearDown();
  }
  // TEXT's first line laid out into a fresh row of WIDTH text glyphs, the
  // form SETUP evaluated in its buffer first.
  std::string lay(const char *text, int width = 40, bool reversed = false, const char *setup = nullptr) {
    window *w = window_showing(text);
    Fset(intern("bidi-display-reordering"), Qnil);
    if (setup) lisp(setup);
    row = std::make_unique<test_row>(width);
    iterator_on_window(&it, w, BEGV, &row->row);
    row->row.reversed = reversed;
    produce_line(&it);
    return glyph_text(&row->row);
  }
  // IT loaded with the first element of TEXT, to be produced by hand.
  void element_of(const char *text, int width = 40) {
    window *w = window_showing(text);
    row = std::make_unique<test_row>(width);
    iterator_on_window(&it, w, BEGV, &row->row);
    ASSERT_TRUE(get_next_display_element(&it));
  }
  // Glyphless characters shown by METHOD (a symbol, a string, a cons), or
  // the character with no font when C is -1.
  void glyphless(int c, const char *method) {
    lisp_object table = lisp("(progn (put 'glyphless-char-display 'char-table-extra-slots 1)"
                             " (make-char-table 'glyphless-char-display))");
    lisp_object m = lisp(method);
    if (c < 0)
      XCHAR_TABLE(table)->extras[0] = m;
    else
      Fset_char_table_range(table, make_fixnum(c), m);
    Vglyphless_char_display = table;
  }
  display_iterator it;
  std::unique_ptr<test_row> row;
  static inline lisp_object saved[3];
  lisp_object &saved_width_table = saved[0], &saved_glyphless = saved[1], &saved_charsets = saved[2];
};

struct width_case {
  const char *text;
  int width;
  const char *glyphs;
  int x;
};

TEST_F(TtyGlyphs, CharactersTakeTheirColumnsAndPaddingFollowsWideOnes) {
  const width_case cases[] = {
      {"abc", 40, "abc", 3},
      {"a\u4e2db", 40, "a<4E2D>_b", 4},
      {"e\u0301x", 40, "ex", 2},           // no column, no glyph
      {"abcdef", 3, "abc", 6},             // a full row takes nothing, but x goes on
      {"ab\u4e2d", 3, "ab<4E2D>", 4},      // a wide character cut at the area's end
      {"ab\ncd", 40, "ab", 2},             // a newline is no column at all
  };
  for (const width_case &c : cases) {
    EXPECT_EQ(lay(c.text, c.width), c.glyphs) << c.text;
    EXPECT_EQ(it.current_x, c.x) << c.text;
  }
  // A width past 1000 counts 1000; the row takes what fits.
  EXPECT_EQ(lay("\u2fa0", 40), "<2FA0>" + std::string(39, '_'));
  EXPECT_EQ(it.current_x, 1000);
}

TEST_F(TtyGlyphs, GlyphsCarryTheTextPositionSourceAndFlags) {
  lay("a\u4e2d");
  const glyph *g = row->row.areas[area_text];
  ASSERT_EQ(row->row.area_used[area_text], 3);
  lisp_object buffer = XWINDOW(selected_window)->contents;
  const int64_t positions[] = {1, 2, 2};
  const bool padding[] = {false, false, true};
  for (int i = 0; i < 3; i++) {
    EXPECT_EQ(g[i].kind, char_glyph);
    EXPECT_EQ(g[i].pixel_width, 1);
    EXPECT_EQ(g[i].position, positions[i]) << i;
    EXPECT_EQ(g[i].padding, padding[i]) << i;
    EXPECT_TRUE(EQ(g[i].source, buffer));
    EXPECT_TRUE(g[i].multibyte);
    EXPECT_FALSE(g[i].no_cursor);
  }
  EXPECT_EQ(g[2].code.ch, 0x4e2du);
  // Every line is one cell high.
  EXPECT_EQ(it.ascent, 0);
  EXPECT_EQ(it.max_ascent, 0);
  EXPECT_EQ(it.descent, 1);
  EXPECT_EQ(it.max_phys_descent, 1);
}

TEST_F(TtyGlyphs, TabsReachTheNextStopWhateverTabWidthHolds) {
  struct tab_case {
    const char *tab_width;
    const char *text;
    int x;
  } cases[] = {
      {"8", "\tx", 9},
      {"8", "abcdefgh\tx", 17},  // at a stop already: a whole tab on
      {"8", "abc\tx", 9},
      {"3", "a\tb\tx", 7},
      {"1", "\t\tx", 3},
      {"0", "\tx", 9},  // out of range: 8
      {"1001", "\tx", 9},
      {"-4", "\tx", 9},
      {"1000", "\tx", 1001},
  };
  for (const tab_case &c : cases) {
    window *w = window_showing(c.text);
    Fset(intern("tab-width"), lisp(c.tab_width));
    row = std::make_unique<test_row>(200);
    iterator_on_window(&it, w, BEGV, &row->row);
    produce_line(&it);
    EXPECT_EQ(it.current_x, c.x) << c.tab_width << " " << c.text;
    if (c.x > 200) continue;
    std::string text = glyph_text(&row->row);
    EXPECT_EQ(text.back(), 'x');
    // The tab shows as blanks in the buffer's face, each one cell.
    EXPECT_EQ(text.find_first_not_of(" abcdefgh"), text.size() - 1) << text;
  }
}

TEST_F(TtyGlyphs, TabStopsCountContinuationPrefixesAndLineNumbers) {
  struct offset_case {
    int x, continuation, wrap_prefix;
    bool prefix_string;
    int line_numbers;  // width of the line-number area, 0: none produced
    int columns, wrap_prefix_after;
  } cases[] = {
      {0, 0, 0, false, 0, 8, 0},
      {10, 0, 0, false, 0, 6, 0},   // hidden columns of a scrolled line count
      {0, 5, 0, false, 0, 3, 0},    // a continuation line goes on counting
      {0, 5, 2, false, 0, 5, 0},    // less the wrap prefix that took its place
      {0, 5, 2, true, 0, 8, 8},     // a tab in the prefix itself counts from the edge
      {7, 0, 0, false, 5, 6, 0},    // stops after the line numbers: 5 + 8
      {13, 0, 0, false, 5, 8, 0},
  };
  for (const offset_case &c : cases) {
    Vdisplay_line_numbers = c.line_numbers ? Qt : Qnil;
    element_of("\tx");
    it.current_x = c.x;
    it.continuation_lines_width = c.continuation;
    it.wrap_prefix_width = c.wrap_prefix;
    it.string_from_prefix_prop_p = c.prefix_string;
    it.line_number_produced_p = c.line_numbers != 0;
    it.line_number_pixel_width = c.line_numbers;
    produce_element_glyphs(&it);
    EXPECT_EQ(it.pixel_width, c.columns) << c.x << " " << c.continuation << " " << c.line_numbers;
    EXPECT_EQ(it.glyph_count, c.columns);
    EXPECT_EQ(it.current_x, c.x + c.columns);
    EXPECT_EQ(row->row.area_used[area_text], c.columns);
    if (c.prefix_string) {
      EXPECT_EQ(it.wrap_prefix_width, c.wrap_prefix_after);
    }
  }
}

TEST_F(TtyGlyphs, ControlCharactersAndRawBytesShowAsEscapes) {
  EXPECT_EQ(lay("a\x01z"), "a^Az");
  EXPECT_EQ(it.current_x, 4);
  EXPECT_EQ(lay("a\x7fz", 40, false, "(setq ctl-arrow nil)"), "a\\177z");
  window *w = window_showing("a");
  lisp("(insert #x3fffff)");
  row = std::make_unique<test_row>(40);
  iterator_on_window(&it, w, BEGV, &row->row);
  produce_line(&it);
  EXPECT_EQ(glyph_text(&row->row), "a\\377");
  // The escape glyphs are drawn in the escape face, not the text's.
  EXPECT_NE(row->row.areas[area_text][1].face_id, row->row.areas[area_text][0].face_id);
}

TEST_F(TtyGlyphs, ControlCharactersReachingTheProducerTakeTheirWidth) {
  element_of("x");
  struct {
    bool ctl_arrow;
    int c, width;
  } cases[] = {{true, 1, 2}, {false, 1, 4}, {true, 127, 2}, {false, 27, 4}};
  for (auto &c : cases) {
    it.ctl_arrow_p = c.ctl_arrow;
    it.char_to_display = c.c;
    it.current_x = 0;
    produce_element_glyphs(&it);
    EXPECT_EQ(it.pixel_width, c.width) << c.c;
  }
}

struct glyphless_case {
  int c;
  const char *method;
  const char *glyphs;
};

TEST_F(TtyGlyphs, GlyphlessCharactersShowTheirMethodsText) {
  const glyphless_case cases[] = {
      {0xe9, "'thin-space", " "},
      {0xe9, "'empty-box", "[ ]"},
      {0x4e2d, "'empty-box", "[  ]"},
      {0x301, "'empty-box", "[ ]"},  // a width of 0 still makes a box
      {0xe9, "'hex-code", "\\u00E9"},
      {0x1f600, "'hex-code", "\\U01F600"},
      {0x10ffff, "'hex-code", "\\U10FFFF"},
      {0xe9, "\"ABCD\"", "[ABCD]"},
      {0xe9, "\"X\"", "X"},
      {0xe9, "\"ABCDEFGH\"", "[ABCDEF]"},
      {0xe9, "\"\u00e9A\"", "[]"},
      {0xe9, "\"A\u00e9B\"", "[A]"},
      {0xe9, "'(\"GUI\" . \"TTY\")", "[TTY]"},  // a text terminal takes the cdr
      {0xe9, "'zero-width", ""},
  };
  for (const glyphless_case &c : cases) {
    glyphless(c.c, c.method);
    char text[8] = {};
    CHAR_STRING(c.c, reinterpret_cast<unsigned char *>(text));
    std::string shown = lay((std::string("<") + text + ">").c_str());
    std::string want = std::string("<") + c.glyphs + ">";
    EXPECT_EQ(shown, want) << c.method;
    EXPECT_EQ(it.current_x, int(want.size())) << c.method;
    if (*c.glyphs) {
      const glyph *g = row->row.areas[area_text];
      EXPECT_NE(g[1].face_id, g[0].face_id) << "the glyphless-char face is merged: " << c.method;
      EXPECT_FALSE(g[2].padding);
      EXPECT_EQ(g[1].position, 2);
    }
  }
}

TEST_F(TtyGlyphs, HexCodesBeyondUnicodeUseTheWideForm) {
  element_of("x");
  it.kind = element_glyphless;
  it.glyphless_method = glyphless_hex_code;
  it.ch = 0x110000;
  produce_element_glyphs(&it);
  EXPECT_EQ(glyph_text(&row->row), "\\x110000");
}

TEST_F(TtyGlyphs, CharactersTheTerminalCannotEncodeAreGlyphless) {
  XFRAME(selected_frame)->terminal_->charset_list =
      list2(make_fixnum(charset_ascii), make_fixnum(charset_iso_8859_1));
  EXPECT_EQ(lay("\u00e9\u4e2dz"), "<E9>[  ]z");  // the default for no font: a box as wide as the character
  EXPECT_EQ(it.current_x, 6);
  glyphless(-1, "'hex-code");
  EXPECT_EQ(lay("\u4e2d"), "\\u4E2D");
  glyphless(-1, "\"HAN\"");
  EXPECT_EQ(lay("\u4e2d"), "[HAN]");
  // Raw bytes are shown whatever the terminal encodes.
  element_of("x");
  it.char_to_display = BYTE8_TO_CHAR(0xff);
  produce_element_glyphs(&it);
  EXPECT_EQ(it.pixel_width, 1);
  EXPECT_EQ(glyph_text(&row->row), "<3FFFFF>");
}

TEST_F(TtyGlyphs, AStaticCompositionIsOneGlyphOfItsWidth) {
  window *w = window_showing("a\u4e2d\u4e2db");
  lisp("(compose-region-internal 2 4 \"\u4e2d\")");
  row = std::make_unique<test_row>(40);
  iterator_on_window(&it, w, BEGV, &row->row);
  produce_line(&it);
  std::string text = glyph_text(&row->row);
  ASSERT_EQ(row->row.area_used[area_text], 3) << text;
  const glyph *g = row->row.areas[area_text] + 1;
  EXPECT_EQ(g->kind, composition_glyph);
  EXPECT_FALSE(g->code.cmp.automatic);
  composition *cmp = composition_of(g->code.cmp.id);
  EXPECT_EQ(g->pixel_width, cmp->column_width);
  EXPECT_EQ(cmp->column_width, 2);
  EXPECT_EQ(g->position, 2);
  EXPECT_EQ(it.current_x, 1 + 2 + 1);
}

TEST_F(TtyGlyphs, AnAutomaticCompositionIsOneGlyphACluster) {
  // "a" with its accent one cluster, the Han character after them another.
  lisp("(defun tg-two-clusters (from to font string _direction)"
       "  (let ((g (composition-get-gstring from to font string)))"
       "    (aset (aref g 3) 0 0) (aset (aref g 3) 1 1) (aset (aref g 2) 1 1)"
       "    (aset (aref g 4) 0 2) g))");
  ptrdiff_t count = specpdl_depth();
  lisp_object table = Fmake_char_table(Qnil, Qnil);
  char_table_set(table, 0x301, lisp("(list [\"[a-z]\u0301\u4e2d\" 1 tg-two-clusters])"));
  specbind(intern("composition-function-table"), table);
  specbind(intern("auto-composition-function"), lisp("(lambda (f &rest args) (apply f args))"));
  specbind(intern("unicode-category-table"), lisp("(let ((tb (make-char-table nil))) (set-char-table-range tb '(?a . ?z) 2)"
                                                  " (set-char-table-range tb #x301 6) tb)"));
  Fclear_composition_cache();
  window *w = window_showing("xa\u0301\u4e2dy");
  Fset(intern("bidi-display-reordering"), Qnil);
  row = std::make_unique<test_row>(40);
  iterator_on_window(&it, w, BEGV, &row->row);
  produce_line(&it);
  ASSERT_EQ(row->row.area_used[area_text], 4) << glyph_text(&row->row);
  const glyph *g = row->row.areas[area_text];
  struct {
    int64_t position;
    int width, first, last;
  } clusters[] = {{2, 1, 0, 1}, {4, 2, 2, 2}};
  for (int i = 0; i < 2; i++) {
    const glyph &c = g[i + 1];
    EXPECT_EQ(c.kind, composition_glyph) << i;
    EXPECT_TRUE(c.code.cmp.automatic) << i;
    EXPECT_EQ(c.code.cmp.id, g[1].code.cmp.id) << i;
    EXPECT_EQ(c.position, clusters[i].position) << i;
    EXPECT_EQ(c.pixel_width, clusters[i].width) << i;
    EXPECT_EQ(c.slice.cmp.first, clusters[i].first) << i;
    EXPECT_EQ(c.slice.cmp.last, clusters[i].last) << i;
  }
  EXPECT_EQ(g[3].code.ch, uint32_t('y'));
  EXPECT_EQ(it.current_x, 1 + 1 + 2 + 1);
  unbind_to(count, Qnil);
}

TEST_F(TtyGlyphs, ReversedRowsTakeEachNewElementAtTheirStart) {
  const width_case cases[] = {
      {"abc", 40, "cba", 3},
      {"a\u4e2db", 40, "b<4E2D>_a", 4},
      {"a\tb", 40, "b       a", 9},
      {"abcdef", 3, "cba", 6},          // a full reversed row keeps what it has
      {"ab\u4e2d", 3, "<4E2D>ba", 4},   // the shift is bounded by the free slots
  };
  for (const width_case &c : cases) {
    EXPECT_EQ(lay(c.text, c.width, true), c.glyphs) << c.text;
    EXPECT_EQ(it.current_x, c.x) << c.text;
  }
  glyphless(0xe9, "\"AB\"");
  EXPECT_EQ(lay("x\u00e9", 40, true), "[AB]x");
}

TEST_F(TtyGlyphs, RightToLeftParagraphsFillReversedRowsWithTheirLevels) {
  ASSERT_TRUE(load_bidi_tables());
  bool saved = redisplay__inhibit_bidi;
  redisplay__inhibit_bidi = false;
  window *w = window_showing("\u05d0\u05d1 ab");
  Fset(intern("bidi-paragraph-direction"), intern("right-to-left"));
  row = std::make_unique<test_row>(40);
  iterator_on_window(&it, w, BEGV, &row->row);
  produce_line(&it);
  redisplay__inhibit_bidi = saved;
  EXPECT_TRUE(row->row.reversed);
  EXPECT_EQ(glyph_text(&row->row), "ab <5D1><5D0>");
  const glyph *g = row->row.areas[area_text];
  const unsigned levels[] = {2, 2, 1, 1, 1};
  for (int i = 0; i < 5; i++) EXPECT_EQ(g[i].bidi_level, levels[i]) << i;
  EXPECT_EQ(g[4].position, 1);
}

TEST_F(TtyGlyphs, ProducingWithoutARowOnlyMeasures) {
  window *w = window_showing("a\u4e2d\tz");
  iterator_on_window(&it, w, BEGV, nullptr);
  it.glyph_row = nullptr;
  std::vector<int> widths;
  while (get_next_display_element(&it)) {
    produce_element_glyphs(&it);
    widths.push_back(it.pixel_width);
    set_iterator_to_next(&it, true);
  }
  EXPECT_EQ(widths, (std::vector<int>{1, 2, 5, 1}));
  EXPECT_EQ(it.current_x, 9);
}

}  // namespace
