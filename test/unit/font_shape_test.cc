// Shaping composed text with fonts: `font-shape-gstring' over a back end
// that shapes (its retries, the cluster checks, the zero-width adjustment,
// the cache), the font for a run of text, and automatic compositions on a
// window-system frame, down to `string-width' in the default font's columns.
#include <gtest/gtest.h>

#include <string>

#include "alloc.h"
#include "buffer.h"
#include "chartab.h"
#include "composite.h"
#include "eval.h"
#include "face.h"
#include "fns.h"
#include "font.h"
#include "font_backend.h"
#include "globals.h"
#include "lisp_test_util.h"
#include "lisp_world.h"
#include "lread.h"
#include "split_frame_world.h"

namespace {

lisp_object lisp(const char *text) { return Feval(Fcar(Fread_from_string(build_string(text), Qnil, Qnil)), Qt); }

// How the scripted back end shapes.
enum class shaping { clusters, one_cluster, wants_five_slots, never, nothing, gap, late_start, backwards };
shaping script = shaping::clusters;
int shape_calls;

// Glyph I of G for its character I, advance 8 (0 for combining marks).
void fill_glyph(lisp_object g, ptrdiff_t i, ptrdiff_t from, ptrdiff_t to) {
  lisp_object glyph = LGSTRING_GLYPH(g, i);
  if (NILP(glyph)) ASET(g, i + 2, glyph = make_nil_vector(LGLYPH_SIZE));
  lisp_object c = LGSTRING_CHAR(g, i);
  int advance = XFIXNUM(c) >= 0x300 && XFIXNUM(c) < 0x370 ? 0 : 8;
  lisp_object fields[LGLYPH_SIZE] = {make_fixnum(from), make_fixnum(to), c, c,
                                     make_fixnum(advance), make_fixnum(0), make_fixnum(advance),
                                     make_fixnum(12), make_fixnum(4), Qnil};
  for (int slot = 0; slot < LGLYPH_SIZE; slot++) ASET(glyph, slot, fields[slot]);
}

lisp_object scripted_shape(lisp_object g, lisp_object) {
  shape_calls++;
  ptrdiff_t n = LGSTRING_CHAR_LEN(g);
  switch (script) {
    case shaping::never: return Qnil;
    case shaping::nothing: return make_fixnum(0);
    case shaping::wants_five_slots:
      if (LGSTRING_GLYPH_LEN(g) < 5) return Qnil;
      break;
    default: break;
  }
  for (ptrdiff_t i = 0; i < n; i++) {
    ptrdiff_t from = script == shaping::one_cluster ? 0 : i, to = script == shaping::one_cluster ? n - 1 : i;
    if (script == shaping::gap && i == 1) from = to = 2;
    if (script == shaping::late_start) from = to = i + 1;
    if (script == shaping::backwards && i == 1) from = 1, to = 0;
    fill_glyph(g, i, from, to);
  }
  return make_fixnum(n);
}

class FontShaping : public TestWidthTable {
 protected:
  void SetUp() override {
    TestWidthTable::SetUp();
    b = reset_test_font_backend(1, "shaping-test");
    b->coverage = list1(Fcons(intern("fixed"), Fcons(make_fixnum(0x300), make_fixnum(0x36f))));
    b->driver.shape = scripted_shape;
    font_object = open_test_font(b, add_test_entity(b, "fixed", 0), 16);
    script = shaping::clusters;
    shape_calls = 0;
    Fclear_composition_cache();
  }
  // A glyph string of TEXT for the font with exactly SLOTS glyph slots.
  lisp_object unshaped(const char *text, ptrdiff_t slots) {
    lisp_object s = build_string(text);
    lisp_object work = Fcomposition_get_gstring(make_fixnum(0), make_fixnum(SCHARS(s)), font_object, s);
    lisp_object g = make_nil_vector(slots + 2);
    ASET(g, 0, Fcopy_sequence(LGSTRING_HEADER(work)));
    return g;
  }
  test_font_backend *b;
  lisp_object font_object;
};

TEST_F(FontShaping, WhatTheBackEndAnswers) {
  struct {
    shaping how;
    ptrdiff_t slots;
    bool shaped;
    int calls;
    ptrdiff_t glyphs;
  } cases[] = {
      {shaping::clusters, 2, true, 1, 2},
      {shaping::clusters, 6, true, 1, 2},           // the glyphs shaped, not the slots
      {shaping::wants_five_slots, 2, true, 3, 2},   // 2, then 4, then 8 slots
      {shaping::wants_five_slots, 1, false, 3, 0},  // 1, 2, 4: still too few
      {shaping::never, 2, false, 3, 0},
      {shaping::nothing, 2, false, 1, 0},
      {shaping::gap, 3, false, 1, 0},         // a cluster must start after the one before
      {shaping::late_start, 2, false, 1, 0},  // the first at the first character
      {shaping::backwards, 2, false, 1, 0},   // a last character before the first
  };
  for (auto &c : cases) {
    Fclear_composition_cache();
    script = c.how;
    shape_calls = 0;
    lisp_object g = unshaped(c.slots == 3 ? "abc" : "ab", c.slots);
    lisp_object r = Ffont_shape_gstring(g, Qnil);
    int i = int(&c - cases);
    EXPECT_EQ(!NILP(r), c.shaped) << i;
    EXPECT_EQ(shape_calls, c.calls) << i;
    if (c.shaped && !NILP(r)) {
      EXPECT_EQ(composition_gstring_glyph_count(r), c.glyphs) << i;
      EXPECT_TRUE(FIXNATP(LGSTRING_ID(r))) << i;
      EXPECT_TRUE(EQ(composition_gstring_lookup_cache(LGSTRING_HEADER(g)), r)) << i;
    } else {
      EXPECT_TRUE(NILP(composition_gstring_lookup_cache(LGSTRING_HEADER(g)))) << i;
    }
  }
}

TEST_F(FontShaping, ShapedOnceAndAdjusted) {
  // A combining mark shaped alone has no width: it is given one unit.
  lisp_object r = Ffont_shape_gstring(unshaped("e\u0301", 4), intern("L2R"));
  ASSERT_TRUE(VECTORP(r));
  EXPECT_EQ(repr(LGSTRING_GLYPH(r, 0)), "[0 0 101 101 8 0 8 12 4 nil]");
  EXPECT_EQ(repr(LGSTRING_GLYPH(r, 1)), "[1 1 769 769 0 0 0 12 4 [0 0 1]]");
  EXPECT_EQ(composition_gstring_width(r, 0, 2, nullptr), 9);
  // In one cluster with the letter it keeps none.
  script = shaping::one_cluster;
  lisp_object one = Ffont_shape_gstring(unshaped("o\u0301", 4), Qnil);
  EXPECT_EQ(repr(LGSTRING_GLYPH(one, 1)), "[0 1 769 769 0 0 0 12 4 nil]");
  // Shaped before: the glyph string itself, or the cached one for its header.
  shape_calls = 0;
  EXPECT_TRUE(EQ(Ffont_shape_gstring(r, Qnil), r));
  EXPECT_TRUE(EQ(Ffont_shape_gstring(unshaped("e\u0301", 4), Qnil), r));
  EXPECT_EQ(shape_calls, 0);
  // A back end that cannot shape gives nil; what is no glyph string, or has
  // no open font, is refused.
  b->driver.shape = nullptr;
  EXPECT_TRUE(NILP(Ffont_shape_gstring(unshaped("xy", 2), Qnil)));
  b->driver.shape = scripted_shape;
  EXPECT_TRUE(signals_matching([] { Ffont_shape_gstring(make_fixnum(1), Qnil); },
                               "^\\(error \"Invalid glyph-string: \" 1\\)$"));
  lisp_object tty_made = lisp("(vector (vector 'no-conversion ?a) nil)");
  EXPECT_TRUE(signals_matching([&] { Ffont_shape_gstring(tty_made, Qnil); }, "font-object"));
  lisp_object g = unshaped("zz", 2);
  ASET(font_object, FONT_TYPE_INDEX, Qnil);
  EXPECT_TRUE(signals_matching([&] { Ffont_shape_gstring(g, Qnil); }, "font-object"));
}

// The left window of the pixel frame, selected, over a back end that has
// the combining marks and shapes; a rule composes a letter with its marks.
class ComposedOnWindowSystems : public pixel_window_test {
 protected:
  static inline lisp_object saved[4];
  void SetUp() override {
    pixel_window_test::SetUp();
    static bool protected_once;
    if (!protected_once) {
      protected_once = true;
      for (lisp_object &v : saved) staticpro(&v);
    }
    saved[0] = Vcomposition_function_table, saved[1] = Vauto_composition_function;
    saved[2] = Vunicode_category_table, saved[3] = Vchar_width_table;
    cells = cell_font_backend();
    cells->coverage = list1(Fcons(intern("fixed"), Fcons(make_fixnum(0x300), make_fixnum(0x36f))));
    cells->driver.shape = scripted_shape;
    script = shaping::one_cluster;
    Fselect_window(left, Qt);
    Fset_buffer(buffer);
    lisp_object cats = Fmake_char_table(Qnil, Qnil);
    char_table_set_range(cats, 'a', 'z', make_fixnum(2));
    char_table_set_range(cats, 0x300, 0x36f, make_fixnum(6));
    char_table_set(cats, 0x200b, make_fixnum(27));
    Vunicode_category_table = cats;
    use_test_width_table();
    Vcomposition_function_table = Fmake_char_table(Qnil, Qnil);
    char_table_set_range(Vcomposition_function_table, 0x300, 0x36f,
                         lisp("(list [\"[a-z][\u0300-\u036f]+\" 1 font-shape-gstring])"));
    // Shape with the font, as a window system would.
    Vauto_composition_function =
        lisp("(lambda (func from to font string direction)"
             "  (funcall func (composition-get-gstring from to font string) direction))");
    Fclear_composition_cache();
  }
  void TearDown() override {
    cells->coverage = Qnil;
    cells->driver.shape = nullptr;
    Vcomposition_function_table = saved[0], Vauto_composition_function = saved[1];
    Vunicode_category_table = saved[2], Vchar_width_table = saved[3];
    Fclear_composition_cache();
    pixel_window_test::TearDown();
  }
  void text(const char *s) {
    Ferase_buffer();
    lisp_object str = build_string(s);
    Finsert(1, &str);
  }
  test_font_backend *cells;
};

TEST_F(ComposedOnWindowSystems, TheFontForARun) {
  struct {
    const char *text;
    ptrdiff_t limit, lowered;
  } cases[] = {
      {"ab\u0301cd", 6, 6},
      {"ab\u4e00cd", 6, 3},        // lowered at the character the font lacks
      {"a\u200b\u4e00", 4, 3},     // a format character is passed over
      {"a\ufe0f\u0301b", 5, 5},    // so is a variation selector
      {"ab\u4e00cd", 2, 2},        // nothing lacking before the limit
  };
  for (auto &c : cases) {
    text(c.text);
    ptrdiff_t limit = c.limit;
    lisp_object fo = font_range(1, 1, &limit, w, nullptr, Qnil, 'a');
    EXPECT_TRUE(FONT_OBJECT_P(fo)) << c.text;
    EXPECT_EQ(limit, c.lowered) << c.text;
  }
  // In a string, from the string's own position.
  lisp_object s = build_string("xa\u0301\u4e00");
  ptrdiff_t limit = 4;
  EXPECT_TRUE(FONT_OBJECT_P(font_range(1, 1, &limit, w, nullptr, s, 'a')));
  EXPECT_EQ(limit, 3);
}

TEST_F(ComposedOnWindowSystems, RunsAreShapedWithTheirFont) {
  text("xa\u0301\u0302y");
  lisp_object found = Ffind_composition_internal(make_fixnum(3), Qnil, Qnil, Qnil);
  ASSERT_TRUE(CONSP(found)) << repr(found);
  EXPECT_EQ(repr(Fcar(found)), "2");
  EXPECT_EQ(repr(Fnth(make_fixnum(1), found)), "5");
  lisp_object g = Fnth(make_fixnum(2), found);
  EXPECT_TRUE(FONT_OBJECT_P(LGSTRING_FONT(g)));
  EXPECT_EQ(repr(LGSTRING_GLYPH(g, 0)), "[0 2 97 97 8 0 8 12 4 nil]");
  // Where the font stops, the run is cut short and must still match.
  text("xa\u0301\u4e00y");
  EXPECT_TRUE(CONSP(Ffind_composition_internal(make_fixnum(3), Qnil, Qnil, Qnil)));
  char_table_set(Vcomposition_function_table, 0x301, lisp("(list [\"[a-z]\u0301\u4e00\" 1 font-shape-gstring])"));
  EXPECT_TRUE(NILP(Ffind_composition_internal(make_fixnum(3), Qnil, Qnil, Qnil)));
}

TEST_F(ComposedOnWindowSystems, StringWidthsInTheDefaultFontsColumns) {
  // One cluster 8 pixels wide for the letter and its marks; the frame's
  // columns 10 pixels wide, its default font's spaces 8.
  f->column_width = 10;
  script = shaping::one_cluster;
  lisp_object s = build_string("xa\u0301\u0301y");
  EXPECT_EQ(repr(Fstring_width(s, Qnil, Qnil)), "3");  // 8 / 10 rounds to 1
  lisp_object wide = lisp("(lambda (func from to font string direction)"
                          "  (let ((g (funcall func (composition-get-gstring from to font string) direction)))"
                          "    (aset (aref g 2) 4 20) g))");
  Vauto_composition_function = wide;
  Fclear_composition_cache();
  EXPECT_EQ(repr(Fstring_width(s, Qnil, Qnil)), "4");  // 20 / 10 + 0.5 truncated is 2
  // A `font' parameter that is not the default face's font: its spaces count.
  face *fc = FACE_FROM_ID_OR_NULL(f, DEFAULT_FACE_ID);
  ASSERT_TRUE(fc && fc->font);
  lisp_object default_font = make_lisp_ptr(fc->font, Lisp_Vectorlike);
  lisp_object name = Ffont_xlfd_name(default_font, Qnil, Qnil);
  ASSERT_TRUE(STRINGP(name));
  ASET(default_font, FONT_NAME_INDEX, name);  // the name face-font reports
  store_frame_param(f, Qfont, build_string("-misc-other-medium-r-normal--10-*-*-*-*-*-iso8859-1"));
  EXPECT_EQ(repr(Fstring_width(s, Qnil, Qnil)), "5");  // 20 / 8 + 0.5 is 3
  store_frame_param(f, Qfont, name);
  EXPECT_EQ(repr(Fstring_width(s, Qnil, Qnil)), "4");
  ASET(default_font, FONT_NAME_INDEX, Qnil);
  // Off: characters one by one (the marks have no width).
  lisp_object saved_mode = Vauto_composition_mode;
  Vauto_composition_mode = Qnil;
  EXPECT_EQ(repr(Fstring_width(s, Qnil, Qnil)), "3");
  Vauto_composition_mode = saved_mode;
}

}  // namespace
