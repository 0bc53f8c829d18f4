// Stretches produced on the pixel frame (one glyph with a height and an
// ascent) and on a text terminal (a run of spaces), by themselves and as
// line prefixes, and the glyphless glyphs of the pixel frame by method.
#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "alloc.h"
#include "buffer.h"
#include "chartab.h"
#include "data.h"
#include "dispnew.h"
#include "element_trace.h"
#include "eval.h"
#include "frame.h"
#include "frame_world.h"
#include "globals.h"
#include "iterator.h"
#include "lread.h"
#include "matrix_dump.h"
#include "pixel_glyphs.h"
#include "terminal.h"
#include "tty_window_world.h"
#include "window.h"
#include "xdisp.h"

namespace {

lisp_object read_form(const char *text) { return Fcar(Fread_from_string(build_string(text), Qnil, Qnil)); }
lisp_object eval_form(const char *text) { return Feval(read_form(text), Qt); }

// What a produced stretch reported, and the glyphs it left in the row.
struct produced {
  int width, glyphs, ascent, descent;
  std::vector<glyph> row;
};

// Produce the stretch SPEC on IT at X (in W's first desired row unless
// MEASURE_ONLY), at buffer position POS.
produced produce_stretch(display_iterator *it, window *w, const char *spec, int x, line_wrap_method wrap,
                         int64_t pos = 1, bool measure_only = false) {
  glyph_row *row = matrix_row(w->desired_matrix, 0);
  clear_glyph_row(row);
  prepare_desired_row(w, row, false);
  iterator_on_window(it, w, pos, measure_only ? nullptr : row);
  it->object = read_form(spec);
  it->kind = element_stretch;
  it->current_x = x;
  it->line_wrap = wrap;
  produce_stretch_glyph(it);
  produced p = {it->pixel_width, it->glyph_count, it->ascent, it->descent, {}};
  if (!measure_only) p.row.assign(row->areas[area_text], row->areas[area_text] + row->area_used[area_text]);
  return p;
}

class PixelStretch : public window_world_test {
 protected:
  void SetUp() override {
    window_world_test::SetUp();
    static terminal *t = test_terminal(terminal_x_window, "stretch-test-x");
    f = select_pixel_frame(t);
    w = window_showing("W\tabc");
    adjust_frame_glyphs(f);
  }
  void TearDown() override {
    Vdisplay_line_numbers = Qnil;
    Fselect_window(saved_window, Qt);
    window_world_test::TearDown();
  }
  produced stretch(const char *spec, int x = 0, line_wrap_method wrap = wrap_truncate, int64_t pos = 1) {
    return produce_stretch(&it, w, spec, x, wrap, pos);
  }
  frame *f = nullptr;
  window *w = nullptr;
  display_iterator it;
};

TEST_F(PixelStretch, WidthsHeightsAndAscents) {
  const struct {
    const char *spec;
    int x;
    int width, ascent, descent;
  } cases[] = {
      {"(space)", 0, 8, 12, 4},  // a column, the font's height split as the font is
      {"(space :width 2)", 0, 16, 12, 4},
      {"(space :width (2))", 0, 2, 12, 4},
      {"(space :width -5)", 0, 1, 12, 4},
      {"(space :width (1) :height (10) :ascent 100)", 0, 1, 10, 0},
      {"(space :height (10) :ascent 50)", 0, 8, 5, 5},
      {"(space :relative-height 2)", 0, 8, 24, 8},
      {"(space :height (20) :ascent (4))", 0, 8, 4, 16},
      {"(space :height (20) :ascent (40))", 0, 8, 20, 0},  // a pixel ascent is clipped to the height
      {"(space :height (20) :ascent 150)", 0, 8, 20, 0},   // not a percentage: 150 lines, clipped
      {"(space :height -3)", 0, 8, 0, 1},  // one pixel, 12/16 of it above
      {"(space :relative-width 2)", 0, 24, 12, 4},  // over the W, 12 pixels wide
      {"(space :relative-width 0)", 0, 8, 12, 4},   // not positive: ignored
      {"(space :align-to (100))", 40, 60, 12, 4},
      {"(space :align-to (+ left (100)))", 40, 60, 12, 4},
      {"(space :width \"wide\" :align-to (50))", 20, 30, 12, 4},  // an invalid width falls through
  };
  for (const auto &c : cases) {
    produced p = stretch(c.spec, c.x);
    EXPECT_EQ(p.width, c.width) << c.spec;
    EXPECT_EQ(p.ascent, c.ascent) << c.spec;
    EXPECT_EQ(p.descent, c.descent) << c.spec;
    EXPECT_EQ(p.glyphs, 1) << c.spec;
    ASSERT_EQ(p.row.size(), 1u) << c.spec;
    const glyph &g = p.row[0];
    EXPECT_EQ(g.kind, stretch_glyph) << c.spec;
    EXPECT_EQ(g.pixel_width, c.width) << c.spec;
    EXPECT_EQ(g.code.stretch.height, c.ascent + c.descent) << c.spec;
    EXPECT_EQ(g.code.stretch.ascent, c.ascent) << c.spec;
    EXPECT_EQ(g.descent, c.descent) << c.spec;
    EXPECT_TRUE(EQ(g.source, w->contents)) << c.spec;
  }
}

TEST_F(PixelStretch, EmptyStretchesMakeNoGlyph) {
  const struct {
    const char *spec;
    int x;
    int width;
  } cases[] = {
      {"(space :width 0)", 0, 0},
      {"(space :align-to (10))", 40, 0},  // left of x
      {"(space :align-to left)", 16, 0},
      {"(space :height 0)", 0, 8},  // a zero height is allowed, and shows nothing
  };
  for (const auto &c : cases) {
    produced p = stretch(c.spec, c.x);
    EXPECT_EQ(p.width, c.width) << c.spec;
    EXPECT_EQ(p.glyphs, 0) << c.spec;
    EXPECT_TRUE(p.row.empty()) << c.spec;
  }
}

TEST_F(PixelStretch, ARelativeWidthMeasuresTheTabWhereItStands) {
  // The tab at position 2 starts at x 12 and reaches the stop at 32.
  EXPECT_EQ(stretch("(space :relative-width 2)", 12, wrap_truncate, 2).width, 40);
  EXPECT_EQ(stretch("(space :relative-width 1)", 20, wrap_truncate, 2).width, 12);
}

TEST_F(PixelStretch, AWrappedLineEndsTheStretchBeforeTheEdge) {
  iterator_on_window(&it, w, 1);
  int edge = it.last_visible_x;
  EXPECT_EQ(stretch("(space :width (30))", edge - 10, wrap_word).width, 9);
  EXPECT_EQ(stretch("(space :width (30))", edge - 10, wrap_window).width, 9);
  EXPECT_EQ(stretch("(space :width (30))", edge - 10, wrap_truncate).width, 30);
}

TEST_F(PixelStretch, AlignmentWithLineNumbersStartsAfterTheField) {
  Vdisplay_line_numbers = Qt;
  glyph_row *row = matrix_row(w->desired_matrix, 0);
  clear_glyph_row(row);
  prepare_desired_row(w, row, false);
  iterator_on_window(&it, w, 1, row);
  it.object = read_form("(space :align-to 3)");
  it.kind = element_stretch;
  it.line_number_produced_p = true;
  it.line_number_pixel_width = 24;
  it.current_x = 32;
  produce_stretch_glyph(&it);
  EXPECT_EQ(it.current_x + it.pixel_width, 24 + 3 * 8);
  // With the line scrolled left of its field, the hidden part is remembered.
  iterator_on_window(&it, w, 1, row);
  it.object = read_form("(space :align-to 0)");
  it.kind = element_stretch;
  it.line_number_produced_p = true;
  it.line_number_pixel_width = 24;
  it.first_visible_x = 40;
  it.current_x = 24;
  produce_stretch_glyph(&it);
  EXPECT_EQ(it.stretch_adjust, 40);
}

TEST_F(PixelStretch, AVerticalOffsetMovesTheStretch) {
  glyph_row *row = matrix_row(w->desired_matrix, 0);
  clear_glyph_row(row);
  prepare_desired_row(w, row, false);
  for (int voffset : {-3, 5}) {
    iterator_on_window(&it, w, 1, row);
    it.object = read_form("(space)");
    it.kind = element_stretch;
    it.voffset = int16_t(voffset);
    produce_stretch_glyph(&it);
    EXPECT_EQ(it.ascent, 12 + (voffset < 0 ? -voffset : 0)) << voffset;
    EXPECT_EQ(it.descent, 4 + (voffset > 0 ? voffset : 0)) << voffset;
  }
}

TEST_F(PixelStretch, AStretchPrefixIsLaidOutAsOneGlyph) {
  eval_form("(setq line-prefix '(space :width (20) :height (30)))");
  clear_glyph_matrix(w->desired_matrix);
  start_display(&it, w, {BEGV, BEGV_BYTE});
  glyph_row *row = it.glyph_row;
  ASSERT_TRUE(display_line(&it, -1));
  ASSERT_GE(row->area_used[area_text], 2);
  const glyph &g = row->areas[area_text][0];
  EXPECT_EQ(g.kind, stretch_glyph);
  EXPECT_EQ(g.pixel_width, 20);
  EXPECT_EQ(row->areas[area_text][1].code.ch, uint32_t('W'));
  // The stretch is 30 high, 22 of it above the baseline: the row grows.
  EXPECT_EQ(row->ascent, 22);
  EXPECT_EQ(row->height, 30);
}

// ---- Text terminals ---------------------------------------------------------------------------

class TtyStretch : public tty_window_test {
 protected:
  void SetUp() override {
    tty_window_test::SetUp();
    window_showing("ab\tc");
    adjust_frame_glyphs(f);
  }
  produced stretch(const char *spec, int x = 0, line_wrap_method wrap = wrap_truncate, bool measure_only = false) {
    return produce_stretch(&it, w, spec, x, wrap, 1, measure_only);
  }
};

TEST_F(TtyStretch, ColumnsOfSpaces) {
  const struct {
    const char *spec;
    int x;
    line_wrap_method wrap;
    int width;
  } cases[] = {
      {"(space)", 0, wrap_truncate, 1},
      {"(space :width 3)", 0, wrap_truncate, 3},
      {"(space :width 0)", 0, wrap_truncate, 0},
      {"(space :width -5)", 0, wrap_truncate, 1},
      {"(space :width 3 :height 4 :ascent 50)", 0, wrap_truncate, 3},  // heights mean nothing here
      {"(space :align-to 6)", 2, wrap_truncate, 4},
      {"(space :align-to 1)", 2, wrap_truncate, 0},
      {"(space :relative-width 2)", 0, wrap_truncate, 2},
      {"(space :width 8)", 15, wrap_word, 4},  // up to the edge of the wrapped line, exactly
      {"(space :width 8)", 15, wrap_truncate, 8},
  };
  for (const auto &c : cases) {
    produced p = stretch(c.spec, c.x, c.wrap);
    EXPECT_EQ(p.width, c.width) << c.spec;
    EXPECT_EQ(p.glyphs, c.width) << c.spec;
    ASSERT_EQ(p.row.size(), size_t(c.width)) << c.spec;
    for (const glyph &g : p.row) {
      EXPECT_EQ(g.code.ch, uint32_t(' ')) << c.spec;
      EXPECT_FALSE(g.padding) << c.spec;
      EXPECT_TRUE(EQ(g.source, w->contents)) << c.spec;
    }
    EXPECT_TRUE(CONSP(it.object)) << "the iterator's object is the spec again";
  }
}

TEST_F(TtyStretch, HugeSizesSaturateAndNeverOverfillTheRow) {
  glyph_row *row = matrix_row(w->desired_matrix, 0);
  const char *huge[] = {"(space :width (1e30))", "(space :width 1e300)", "(space :relative-width 1e300)",
                        "(space :align-to (1e30))"};
  for (const char *spec : huge) {
    produced p = stretch(spec, 2);
    EXPECT_EQ(p.width, INT_MAX - 2) << spec;
    EXPECT_EQ(int(p.row.size()), row_area_capacity(row, area_text)) << spec;
    EXPECT_EQ(stretch(spec, 2, wrap_truncate, true).glyphs, INT_MAX - 2) << spec;
  }
  for (const char *spec : {"(space :width (-1e30))", "(space :width -1e300)"}) EXPECT_EQ(stretch(spec).width, 1);
  EXPECT_EQ(stretch("(space :width 1e300)", 3, wrap_word).width, it.last_visible_x - 3);
}

// On a truncated line a stretch of billions of columns is billions of
// glyphs: motion to an x inside it lands where one glyph at a time would,
// without stepping through them, and what follows it stays at the end of
// the int range.
TEST_F(TtyStretch, MotionPassesAStretchOfBillionsOfColumnsInOneStep) {
  lisp("(progn (setq truncate-lines t) (put-text-property 2 3 'display '(space :width 1e10)))");
  const struct {
    int hscroll, to_x, x, hpos;
  } cases[] = {
      // "a" takes column 0, the stretch starts at column 1.
      {0, 0, 0, 0}, {0, 1, 1, 1}, {0, 2, 2, 2}, {0, 100, 100, 100}, {0, 1000000, 1000000, 1000000},
      // Only glyphs ending past the first visible column count as shown.
      {4, 100, 100, 96}, {4, 3, 3, 0}, {4, 5, 5, 1},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(std::to_string(c.hscroll) + " " + std::to_string(c.to_x));
    iterator_on_window(&it, w, 1);
    it.first_visible_x = c.hscroll;
    it.last_visible_x = c.hscroll + 20;
    EXPECT_EQ(move_it_in_display_line_to(&it, -1, c.to_x, move_op_x), move_x_reached);
    EXPECT_EQ(it.current_x, c.x);
    EXPECT_EQ(it.hpos, c.hpos);
  }
  // To the end of the line: the stretch and the rest, the x saturated.
  iterator_on_window(&it, w, 1);
  move_it_in_display_line_to(&it, 5, -1, move_op_pos);
  EXPECT_EQ(it.current_x, INT_MAX);
  // Asked where the text after it shows: at that x, found without a walk
  // through the columns.
  EXPECT_EQ(XFIXNUM(lisp("(car (pos-visible-in-window-p 4 nil t))")), INT_MAX);
  EXPECT_FALSE(NILP(lisp("(posn-at-point 1)")));
  // Laid out, the row shows the stretch to the edge; the tab and the "c"
  // after it come at the saturated x.
  clear_glyph_matrix(w->desired_matrix);
  start_display(&it, w, {BEGV, BEGV_BYTE});
  display_line(&it, -1);
  glyph_row *row = matrix_row(w->desired_matrix, 0);
  EXPECT_EQ(row_text(row), "a" + std::string(18, ' ') + "$");
  EXPECT_TRUE(row->truncated_right);
}

// ---- Glyphless glyphs on the pixel frame --------------------------------------------------------

class PixelGlyphless : public PixelStretch {
 protected:
  // The glyph produced for C by METHOD, with IT's metrics left behind.
  glyph produce(int c, glyphless_display_method method, lisp_object acronym = Qnil, bool no_font = false) {
    glyph_row *row = matrix_row(w->desired_matrix, 0);
    clear_glyph_row(row);
    prepare_desired_row(w, row, false);
    iterator_on_window(&it, w, 1, row);
    it.kind = element_glyphless;
    it.ch = c;
    it.glyphless_method = method;
    produce_glyphless_glyph(&it, no_font, acronym);
    EXPECT_EQ(it.glyph_count, 1);
    EXPECT_EQ(row->area_used[area_text], 1);
    return row->areas[area_text][0];
  }
};

TEST_F(PixelGlyphless, ThinSpacesAndEmptyBoxes) {
  lisp_object saved_widths = Vchar_width_table;
  Vchar_width_table = Fmake_char_table(Qnil, make_fixnum(1));
  Faset(Vchar_width_table, make_fixnum(0x4E00), make_fixnum(3));
  Faset(Vchar_width_table, make_fixnum(0x4E01), make_fixnum(9));
  eval_form("(setq tab-width 2)");
  const struct {
    int c;
    glyphless_display_method method;
    const char *ctl_arrow;
    int width;
  } cases[] = {
      {'a', glyphless_thin_space, "t", 1},  {'a', glyphless_empty_box, "t", 8},
      {'\t', glyphless_empty_box, "t", 16}, {'\n', glyphless_empty_box, "t", 8},
      {1, glyphless_empty_box, "t", 16},    {1, glyphless_empty_box, "nil", 32},
      {127, glyphless_empty_box, "t", 16},  {0x4E00, glyphless_empty_box, "t", 24},
      {0x4E01, glyphless_empty_box, "t", 32},  // at most four columns
  };
  for (const auto &c : cases) {
    eval_form((std::string("(setq ctl-arrow ") + c.ctl_arrow + ")").c_str());
    glyph g = produce(c.c, c.method, Qnil, true);
    EXPECT_EQ(g.kind, glyphless_glyph) << c.c;
    EXPECT_EQ(g.pixel_width, c.width) << c.c;
    EXPECT_EQ(it.pixel_width, c.width) << c.c;
    EXPECT_EQ(g.code.glyphless.method, unsigned(c.method)) << c.c;
    EXPECT_EQ(g.code.glyphless.ch, unsigned(c.c)) << c.c;
    EXPECT_TRUE(g.code.glyphless.no_font) << c.c;
    EXPECT_EQ(g.code.glyphless.len, 0u) << c.c;
    EXPECT_EQ(g.slice.glyphless.upper_xoff, 0) << c.c;
    EXPECT_EQ(g.slice.glyphless.lower_yoff, 0) << c.c;
    EXPECT_EQ(it.ascent + it.descent, 16) << c.c;
    EXPECT_EQ(int(g.face_id), merge_glyphless_glyph_face(&it)) << c.c;
  }
  Vchar_width_table = saved_widths;
}

TEST_F(PixelGlyphless, AcronymsAndCodesInTwoRows) {
  lisp_object saved_table = Vglyphless_char_display;
  Vglyphless_char_display = eval_form("(progn (put 'test-glyphless 'char-table-extra-slots 1)"
                                      " (make-char-table 'test-glyphless))");
  Faset(Vglyphless_char_display, make_fixnum(0x2000), build_string("EN"));
  Faset(Vglyphless_char_display, make_fixnum(0x2001), Fcons(build_string("GUI"), build_string("T")));
  const struct {
    int c;
    glyphless_display_method method;
    const char *acronym;  // null: looked up
    unsigned len;
    int upper_cells, lower_cells;
  } cases[] = {
      {0xE000, glyphless_hex_code, nullptr, 4, 2, 2},  // E0 over 00
      {0x10FFFF, glyphless_hex_code, nullptr, 6, 3, 3},
      {0x41, glyphless_hex_code, nullptr, 4, 2, 2},
      {0x2000, glyphless_acronym, "ABCDEFGH", 6, 3, 3},  // cut to six
      {0x2000, glyphless_acronym, "ABC", 3, 2, 1},
      {0x2000, glyphless_acronym, "AB\xc3\xa9" "CD", 2, 1, 1},  // up to the first non-ASCII byte
      {0x2000, glyphless_acronym, nullptr, 2, 1, 1},           // the table's entry
      {0x2001, glyphless_acronym, nullptr, 3, 2, 1},           // the window-system half of a pair
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(std::to_string(c.c) + " " + (c.acronym ? c.acronym : "-"));
    glyph g = produce(c.c, c.method, c.acronym ? build_string(c.acronym) : Qnil);
    EXPECT_EQ(g.code.glyphless.len, c.len);
    EXPECT_FALSE(g.code.glyphless.no_font);
    int upper = c.upper_cells * 8, lower = c.lower_cells * 8;
    int width = std::max(upper, lower) + 4;
    EXPECT_EQ(g.pixel_width, width);
    // The wider row starts inside the box line, the narrower is centred.
    const auto &o = g.slice.glyphless;
    EXPECT_EQ(upper >= lower ? o.upper_xoff : o.lower_xoff, 2);
    EXPECT_EQ(upper >= lower ? o.lower_xoff : o.upper_xoff, (width - std::min(upper, lower)) / 2);
    // Two rows of cells, each 12 above and 4 below their baseline, between
    // box lines with a pixel of space around and between them.
    EXPECT_EQ(it.ascent + it.descent, 2 * 16 + 5);
    EXPECT_EQ(o.lower_yoff + 4 + 2, it.descent);
    EXPECT_EQ(o.upper_yoff + 4 + 1 + 12, o.lower_yoff);
  }
  // An empty acronym: a box as wide as a character, as high as the line.
  glyph g = produce(0x2000, glyphless_acronym, build_string(""));
  EXPECT_EQ(g.code.glyphless.len, 0u);
  EXPECT_EQ(g.pixel_width, 8);
  EXPECT_EQ(g.slice.glyphless.upper_xoff, 2);
  EXPECT_EQ(g.slice.glyphless.lower_xoff, 6);
  EXPECT_EQ(it.ascent, 12);
  EXPECT_EQ(it.descent, 4);
  Vglyphless_char_display = saved_table;
}

}  // namespace
