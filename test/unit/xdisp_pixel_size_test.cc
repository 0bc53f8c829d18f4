// Size expressions evaluated for a window of the pixel frame (cells of 8x16
// pixels, a display of 96x72 dots per inch) and of a text terminal: every
// form, the units, window parts, buffer-local symbols, and the alignment
// positions with and without a line-number field.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "alloc.h"
#include "buffer.h"
#include "element_trace.h"
#include "eval.h"
#include "frame.h"
#include "frame_world.h"
#include "globals.h"
#include "iterator.h"
#include "lread.h"
#include "pixel_glyphs.h"
#include "terminal.h"
#include "tty_window_world.h"
#include "window.h"
#include "xdisp.h"

namespace {

// Checks what calc_pixel_width_or_height makes of size expressions, comparing its results with
// tables of expected pixels. Each form is written as text, read into a Lisp object and evaluated
// against a display iterator that a fixture has set on a window. Without a position pointer the
// call yields a plain size; with one that holds -1, a symbol may instead store a window position.
// The display resolution is global state, so it has to go back to zero after the tests that set
// it.
lisp_object read_form(const char *text) { return Fcar(Fread_from_string(build_string(text), Qnil, Qnil)); }

class PixelSizes : public window_world_test {
 protected:
  void SetUp() override {
    window_world_test::SetUp();
    // Static, so the tests of this fixture share one terminal, while the frame selection and
    // window set-up run again for each.
    static terminal *t = test_terminal(terminal_x_window, "pixel-size-x");
    f = select_pixel_frame(t);
    w = window_showing("abc");
    f->scroll_bar_width = 16;
    f->vertical_scroll_bar_type = vertical_scroll_bar_right;
    // With columns 8 pixels wide the margins are 16 and 8 pixels. Both margins and fringes have
    // unequal sides, so a mix-up of left and right shows in the results.
    w->left_margin_cols = 2, w->right_margin_cols = 1;
    w->left_fringe_width = 4, w->right_fringe_width = 6;
    stand_in_display_resolution[0] = 96, stand_in_display_resolution[1] = 72;
    iterator_on_window(&it, w, 1);
  }
  // The resolution is a global that would otherwise leak into later tests. The saved window is
  // selected again before the base class tears down its part.
  void TearDown() override {
    stand_in_display_resolution[0] = stand_in_display_resolution[1] = 0;
    Fselect_window(saved_window, Qt);
    window_world_test::TearDown();
  }
  // The size of the expression TEXT; false when it is invalid.
  bool size(const char *text, bool width_p, double *res) {
    return calc_pixel_width_or_height(res, &it, read_form(text), nullptr, width_p, nullptr);
  }
  frame *f = nullptr;
  window *w = nullptr;
  display_iterator it;
};

TEST_F(PixelSizes, EveryFormAsAWidthAndAsAHeight) {
  // The variables are buffer-local. The value of loop names loop itself, so its evaluation has to
  // give up rather than recurse for ever.
  Feval(read_form("(progn (set (make-local-variable 'five) 5) (set (make-local-variable 'three) 3)"
                  " (set (make-local-variable 'word) \"x\") (set (make-local-variable 'loop) '(+ loop)))"),
        Qt);
  int text_width = window_box_width(w, area_text);
  int text_height = w->pixel_height - window_mode_line_height(w) - window_bottom_divider_width(w) -
                    window_scroll_bar_area_height(w);
  // A bare number counts columns or lines, a number in a list counts pixels: (+ five (1)) is 5 * 8
  // + 1 = 41. The form (three . (2)) reads as (three 2), so it is 3 times 2 pixels. A lone operand
  // of - keeps its sign.
  const struct {
    const char *form;
    bool width_p;
    double value;
  } cases[] = {
      {"nil", true, 0},
      {"2", true, 2 * 8},
      {"2", false, 2 * 16},
      {"2.5", true, 20},
      {"(2)", true, 2},
      {"(3 . mm)", true, 96 / 25.4 * 3},
      {"in", true, 96},
      {"in", false, 72},
      {"cm", false, 72 / 2.54},
      {"height", true, 16},  // no font: the frame's line height
      {"width", false, 8},   // and its column width
      {"text", true, double(text_width)},
      {"text", false, double(text_height)},
      {"left-margin", true, 2 * 8},
      {"right-margin", true, 8},
      {"left-fringe", true, 4},
      {"right-fringe", true, 6},
      {"scroll-bar", true, 16},
      {"(2 . width)", true, 16},
      {"(2 3)", true, 6},  // NUM times the rest, (3) being 3 pixels
      {"(+ 1 (2))", true, 10},
      {"(+)", true, 0},
      {"(-)", true, 0},
      {"(- (10))", true, 10},
      {"(- (10) (3))", true, 7},
      {"(- (10) (3) (2))", true, 5},
      {"five", true, 5 * 8},
      {"five", false, 5 * 16},
      {"(three . (2))", true, 6},
      {"(+ five (1))", true, 41},
  };
  for (const auto &c : cases) {
    // Starting from -1 shows that a result of 0, as for nil, was really stored.
    double res = -1;
    ASSERT_TRUE(size(c.form, c.width_p, &res)) << c.form;
    EXPECT_NEAR(res, c.value, 1e-9) << c.form << (c.width_p ? " as a width" : " as a height");
  }
  // One bad operand makes the whole sum or difference invalid, even after a good one such as (2).
  // A symbol whose value is a string is no number, alone or as a factor.
  const char *invalid[] = {"\"2\"",   "[2]",    "void-size-symbol", "(void-size-symbol . 2)", "word",
                           "(1 . \"x\")", "(+ 1 \"x\")", "(- (2) nil-of-nothing)", "(word 2)", "loop"};
  for (const char *form : invalid) {
    double res;
    EXPECT_FALSE(size(form, true, &res)) << form;
  }
}

TEST_F(PixelSizes, UnitsNeedAResolution) {
  double res;
  // Index 0 serves widths and index 1 heights, and zero means unknown. It stays zero to the end of
  // the test, so px below is evaluated without a horizontal resolution: 2 columns of 8 pixels.
  stand_in_display_resolution[0] = 0;
  EXPECT_FALSE(size("mm", true, &res));
  EXPECT_TRUE(size("mm", false, &res));  // the vertical resolution is still known
  EXPECT_NEAR(res, 72 / 25.4, 1e-9);
  // Another two-letter symbol is no unit but a variable.
  Feval(read_form("(set (make-local-variable 'px) 2)"), Qt);
  ASSERT_TRUE(size("px", true, &res));
  EXPECT_EQ(res, 16);
}

TEST_F(PixelSizes, AlignmentPositions) {
  for (bool outside : {false, true}) {
    // The flag swaps each fringe with its margin, so the expected offsets are computed after it is
    // set, once per pass. With fringes outside, the right one lies between margin and scroll bar,
    // hence the 6 added for scroll-bar.
    w->fringes_outside_margins = outside;
    int text_left = window_box_left_offset(w, area_text), text_right = window_box_right_offset(w, area_text);
    int left_margin_end = window_box_right_offset(w, area_left_margin);
    int right_margin_end = window_box_right_offset(w, area_right_margin);
    const struct {
      const char *form;
      int x;
    } cases[] = {
        {"left", text_left},
        {"right", text_right},
        {"center", text_left + window_box_width(w, area_text) / 2},
        {"left-margin", window_box_left_offset(w, area_left_margin)},
        {"right-margin", window_box_left_offset(w, area_right_margin)},
        {"left-fringe", outside ? 0 : left_margin_end},  // the scroll bar is on the right
        {"right-fringe", outside ? right_margin_end : text_right},
        {"scroll-bar", right_margin_end + (outside ? 6 : 0)},
    };
    for (const auto &c : cases) {
      // A negative x means that no position is known yet. The symbol then stores its position
      // there and contributes a size of 0.
      int x = -1;
      double res = -1;
      ASSERT_TRUE(calc_pixel_width_or_height(&res, &it, read_form(c.form), nullptr, true, &x)) << c.form;
      EXPECT_EQ(x, c.x) << c.form << (outside ? " fringes outside" : "");
      EXPECT_EQ(res, 0) << c.form;
    }
  }
  w->fringes_outside_margins = false;
  // A scroll bar on the left makes its own position 0 and moves the fringe's.
  w->vertical_scroll_bar_type = Qleft;
  w->fringes_outside_margins = true;
  int x = -1;
  double res;
  ASSERT_TRUE(calc_pixel_width_or_height(&res, &it, read_form("scroll-bar"), nullptr, true, &x));
  EXPECT_EQ(x, 0);
  // The call above left 0 in x, which would count as a known position. With -1 back, left-fringe
  // is a position again: 16, just past the scroll bar.
  x = -1;
  ASSERT_TRUE(calc_pixel_width_or_height(&res, &it, read_form("left-fringe"), nullptr, true, &x));
  EXPECT_EQ(x, 16);
  // Once the position is known, the symbols are sizes again.
  x = 5;
  // The symbol right has no size of its own, so it is invalid once a position is known. The symbol
  // left-margin does have one, 2 * 8 = 16, and x keeps its 5.
  EXPECT_FALSE(calc_pixel_width_or_height(&res, &it, read_form("right"), nullptr, true, &x));
  ASSERT_TRUE(calc_pixel_width_or_height(&res, &it, read_form("left-margin"), nullptr, true, &x));
  EXPECT_EQ(res, 16);
  EXPECT_EQ(x, 5);
}

TEST_F(PixelSizes, AnAlignmentCountsTheLineNumberField) {
  // The field is set by hand, with no line laid out, to stand for 24 pixels of line number.
  it.line_number_produced_p = true;
  it.line_number_pixel_width = 24;
  int text_left = window_box_left_offset(w, area_text), text_width = window_box_width(w, area_text);
  // The field is counted once. A bare 2 gives 16 + 24 = 40, but in (+ left (2)) the 24 is already
  // in the position, so the size is just 2. The right edge does not move, while the width of text
  // shrinks by 24.
  const struct {
    const char *form;
    int x;       // the position stored, -1: none
    double res;  // the size
  } cases[] = {
      {"left", text_left + 24, 0},
      {"center", text_left + 24 + text_width / 2, 0},
      {"right", text_left + text_width, 0},
      {"0", -1, 24},
      {"2", -1, 16 + 24},
      {"(2)", -1, 2 + 24},
      {"(+ left (2))", text_left + 24, 2},  // the position is known before the number
      {"text", -1, double(text_width - 24)},
  };
  for (const auto &c : cases) {
    int x = -1;
    double res = -1;
    ASSERT_TRUE(calc_pixel_width_or_height(&res, &it, read_form(c.form), nullptr, true, &x)) << c.form;
    EXPECT_EQ(x, c.x) << c.form;
    EXPECT_EQ(res, c.res) << c.form;
  }
  // Without an alignment the field adds nothing to a number.
  double res;
  ASSERT_TRUE(calc_pixel_width_or_height(&res, &it, read_form("(2)"), nullptr, true, nullptr));
  EXPECT_EQ(res, 2);
}

class TtySizes : public tty_window_test {};

TEST_F(TtySizes, CellsAreColumnsAndLinesAndUnitsAreInvalid) {
  window_showing("abc");
  // A known resolution shows that mm and in fail because of the text terminal, not for want of
  // dots per inch.
  stand_in_display_resolution[0] = stand_in_display_resolution[1] = 96;
  iterator_on_window(&it, w, 1);
  // A cell is 1 by 1 here, so 3 columns, 3 lines and 3 pixels all give 3.
  const struct {
    const char *form;
    bool width_p;
    bool valid;
    double value;
  } cases[] = {
      {"3", true, true, 3}, {"3", false, true, 3}, {"(3)", true, true, 3}, {"width", true, true, 1},
      {"height", false, true, 1}, {"mm", true, false, 0}, {"(2 . in)", true, false, 0},
  };
  for (const auto &c : cases) {
    double res = -1;
    bool valid = calc_pixel_width_or_height(&res, &it, read_form(c.form), nullptr, c.width_p, nullptr);
    EXPECT_EQ(valid, c.valid) << c.form;
    if (c.valid) {
      EXPECT_EQ(res, c.value) << c.form;
    }
  }
  // Reset by hand, as this fixture has no TearDown of its own. The loop uses EXPECT, not ASSERT,
  // so a mismatch does not skip this line.
  stand_in_display_resolution[0] = stand_in_display_resolution[1] = 0;
}

}  // namespace
