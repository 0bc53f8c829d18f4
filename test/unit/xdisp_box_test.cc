// Window box geometry as the layout and drawing code ask for it, on a
// window-system frame of 8x16 cells: every area in both fringe orders with
// the scroll bar on either side, dividers, pseudo windows, windows too
// narrow for their decorations, line heights from the caches and the
// matrices, huge horizontal scrolls and line spacing.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "alloc.h"
#include "buffer.h"
#include "dispnew.h"
#include "frame.h"
#include "lisp_test_util.h"
#include "split_frame_world.h"
#include "window.h"
#include "xdisp.h"

namespace {

class WindowBox : public split_frame_test {
 protected:
  void SetUp() override {
    split_frame_test::SetUp();
    frame_obj = x_frame();
    f = XFRAME(frame_obj);
    l = XWINDOW(left);
    // No lines above or below the text unless a test asks for them.
    for (lisp_object w : {left, right})
      for (lisp_object p : {Qmode_line_format, Qheader_line_format, Qtab_line_format})
        Fset_window_parameter(w, p, Qnone);
    l->left_margin_cols = 2, l->right_margin_cols = 1;
  }
  lisp_object frame_obj = Qnil;
  frame *f = nullptr;
  window *l = nullptr;
};

TEST_F(WindowBox, EveryAreaInBothFringeOrdersWithTheBarEitherSide) {
  // Each row: the area, fringes outside the margins, the scroll bar on the
  // left, then the width, the left and right offsets.  The left window is
  // 400 wide: a 14-pixel bar, a 2-pixel right divider, margins of 16 and 8,
  // fringes of 8.
  struct box_case {
    glyph_row_area area;
    bool outside, bar_left;
    int width, left, right;
  } cases[] = {
      {area_any, false, false, 384, 0, 384},
      {area_left_margin, false, false, 16, 0, 16},
      {area_left_margin, true, false, 16, 8, 24},
      {area_text, false, false, 344, 24, 368},
      {area_text, true, false, 344, 24, 368},
      {area_right_margin, false, false, 8, 376, 384},
      {area_right_margin, true, false, 8, 368, 376},
      {area_any, false, true, 384, 14, 398},
      {area_left_margin, false, true, 16, 14, 30},
      {area_text, true, true, 344, 38, 382},
      {area_right_margin, false, true, 8, 390, 398},
  };
  for (const box_case &c : cases) {
    SCOPED_TRACE(std::to_string(int(c.area)) + (c.outside ? " outside" : "") + (c.bar_left ? " bar left" : ""));
    l->fringes_outside_margins = c.outside;
    l->vertical_scroll_bar_type = c.bar_left ? Qleft : Qt;
    EXPECT_EQ(window_box_width(l, c.area), c.width);
    EXPECT_EQ(window_box_left_offset(l, c.area), c.left);
    EXPECT_EQ(window_box_right_offset(l, c.area), c.right);
    EXPECT_EQ(window_box_left(l, c.area), c.left);  // at the frame's left edge, no internal border
    EXPECT_EQ(window_box_right(l, c.area), c.left + c.width);
  }
  // The rightmost window has no divider; its edges are frame-relative.
  window *r = XWINDOW(right);
  EXPECT_EQ(window_box_width(r, area_any), 386);
  EXPECT_EQ(window_box_width(r, area_text), 386 - 16);
  f->internal_border_width = 5;
  EXPECT_EQ(window_box_left(r, area_text), 5 + 400 + 8);
  EXPECT_EQ(window_box_right(r, area_text), 5 + 400 + 8 + 370);
}

TEST_F(WindowBox, PseudoAndTooNarrowWindows) {
  f->internal_border_width = 3;
  l->is_pseudo_window = true;
  for (glyph_row_area area : {area_any, area_left_margin, area_text, area_right_margin}) {
    SCOPED_TRACE(int(area));
    EXPECT_EQ(window_box_width(l, area), 400);
    EXPECT_EQ(window_box_left_offset(l, area), 0);
    EXPECT_EQ(window_box_left(l, area), 3);
  }
  EXPECT_EQ(window_box_height(l), 600);  // no divider, no scroll bar
  l->is_pseudo_window = false;
  // Each row: the window's width, the text width and the right margin's offsets.
  struct narrow_case {
    int pixel_width, text, margin_left, margin_right;
  } cases[] = {{40, 0, 32, 40}, {30, 0, 30, 30}, {60, 4, 36, 44}};
  for (const narrow_case &c : cases) {
    SCOPED_TRACE(c.pixel_width);
    l->pixel_width = c.pixel_width;
    EXPECT_EQ(window_box_width(l, area_text), c.text);
    EXPECT_EQ(window_box_left_offset(l, area_right_margin), c.margin_left);
    EXPECT_EQ(window_box_right_offset(l, area_right_margin), c.margin_right);
  }
}

TEST_F(WindowBox, HeightsDividersAndTheLinesAboveAndBelow) {
  lisp_object text = build_string("x");
  // Each row: the lines the left window wants, the text-box height, the y
  // below the text, and the box's top.  600 pixels less a 3-pixel bottom
  // divider (a mini-window follows) and a 12-pixel scroll bar; lines are
  // estimated at the frame's 16.
  struct line_case {
    bool mode, header, tab;
    int height, bottom, top;
  } cases[] = {
      {false, false, false, 585, 585, 0},
      {true, false, false, 569, 569, 0},
      {true, true, false, 553, 569, 16},
      {false, true, true, 553, 585, 32},
  };
  for (const line_case &c : cases) {
    SCOPED_TRACE(std::string(c.mode ? "mode " : "") + (c.header ? "header " : "") + (c.tab ? "tab" : ""));
    l->mode_line_height = l->header_line_height = l->tab_line_height = -1;
    Fset_window_parameter(left, Qmode_line_format, c.mode ? text : Qnone);
    Fset_window_parameter(left, Qheader_line_format, c.header ? text : Qnone);
    Fset_window_parameter(left, Qtab_line_format, c.tab ? text : Qnone);
    EXPECT_EQ(window_box_height(l), c.height);
    EXPECT_EQ(window_text_bottom_y(l), c.bottom);
    int x = -1, y = -1, width = -1, height = -1;
    window_box(l, area_text, &x, &y, &width, &height);
    EXPECT_EQ(x, 24);
    EXPECT_EQ(y, c.top);
    EXPECT_EQ(width, 344);
    EXPECT_EQ(height, c.height);
    window_box(l, area_text, nullptr, nullptr, nullptr, nullptr);  // every out-pointer may be missing
  }
  // The mini-window: no bottom divider, and no horizontal bar for type t.
  window *m = XWINDOW(mini);
  EXPECT_EQ(window_bottom_divider_width(m), 0);
  EXPECT_EQ(window_box_height(m), 16);
  // Without a mini-window of its own the bottom window gets no divider either.
  XWINDOW(f->root_window)->next_sibling = Qnil;
  EXPECT_EQ(window_bottom_divider_width(l), 0);
  XWINDOW(f->root_window)->next_sibling = mini;
}

TEST_F(WindowBox, TheModeLineRowFillsTheCacheOnlyForTheBottomOfText) {
  Fset_window_parameter(left, Qmode_line_format, build_string("x"));
  adjust_frame_glyphs(f);
  glyph_matrix *m = l->current_matrix;
  ASSERT_NE(m, nullptr);
  glyph_row *last = matrix_row(m, m->row_count - 1);
  last->height = 20;
  l->mode_line_height = -1;
  // Not shown as a mode line: the checking rule takes the estimate and stores nothing.
  EXPECT_EQ(window_box_height(l), 585 - 16);
  EXPECT_EQ(l->mode_line_height, -1);
  // The cache-filling rule takes any height of that row and keeps it.
  EXPECT_EQ(window_text_bottom_y(l), 585 - 20);
  EXPECT_EQ(l->mode_line_height, 20);
  l->mode_line_height = -1;
  last->height = 0;  // a row of no height: the estimate
  EXPECT_EQ(window_text_bottom_y(l), 585 - 16);
  l->mode_line_height = -1;
  last->height = 22, last->mode_line = true;
  EXPECT_EQ(window_box_height(l), 585 - 22);
  free_glyphs(f);
}

TEST_F(WindowBox, HorizontalScrollsAreLimited) {
  // Each row: the scroll, the scroll as layout sees it.
  struct scroll_case {
    int64_t hscroll;
    int limited;
  } cases[] = {{0, 0}, {5, 5}, {1000000000000, (2147483647 - 344) / 8 - 1}, {268435411, 268435411}};
  for (const scroll_case &c : cases) {
    l->hscroll = c.hscroll;
    EXPECT_EQ(window_hscroll_limited(l, f), c.limited) << c.hscroll;
  }
}

TEST_F(WindowBox, LineSpacingAddsWithinTheIntRange) {
  buffer *b = XBUFFER(l->contents);
  lisp_object saved = BVAR(b, line_spacing);
  f->extra_line_spacing = 3;
  double nan = std::numeric_limits<double>::quiet_NaN();
  // Each row: the buffer's line-spacing, the default line height (16 pixels
  // plus the spacing).
  struct spacing_case {
    const char *what;
    lisp_object value;
    int height;
  } cases[] = {
      {"nil: the frame's spacing", Qnil, 19},
      {"0.5", make_float(0.5), 24},
      {"4", make_fixnum(4), 20},
      {"0", make_fixnum(0), 16},
      {"-3", make_fixnum(-3), 16},
      {"a string", build_string("x"), 16},
      {"the largest int", make_fixnum(2147483647), 2147483647},
      {"beyond the int range", make_fixnum(2147483648), 16},
      {"a huge float", make_float(1e300), 2147483647},
      {"minus a huge float", make_float(-1e300), 16},
      {"NaN", make_float(nan), 16},
      {"-0.5: -7 after rounding", make_float(-0.5), 16},
      {"0.0", make_float(0.0), 16},
  };
  for (const spacing_case &c : cases) {
    SCOPED_TRACE(c.what);
    BVAR(b, line_spacing) = c.value;
    EXPECT_EQ(default_line_pixel_height(l), c.height);
  }
  // A window showing no buffer, and the initial frame, get the bare line height.
  BVAR(b, line_spacing) = make_float(0.5);
  lisp_object contents = l->contents;
  l->contents = Qnil;
  EXPECT_EQ(default_line_pixel_height(l), 16);
  l->contents = contents;
  unsigned method = f->output_method;
  f->output_method = output_initial;
  EXPECT_EQ(default_line_pixel_height(l), 16);
  f->output_method = method;
  BVAR(b, line_spacing) = saved;
}

TEST_F(WindowBox, TextTerminalLinesAreOneLineHigh) {
  frame *t = XFRAME(live_frame(true, terminal_with_own_keyboard()));
  EXPECT_EQ(estimate_mode_line_height(t, MODE_LINE_ACTIVE_FACE_ID), 1);
  EXPECT_EQ(estimate_mode_line_height(t, TAB_LINE_FACE_ID), 1);
}

}  // namespace
