// Which window, and which part of it, lies under a frame position: a
// window-system frame with pixel cells, fringes, margins, dividers and scroll
// bars, and a text frame of one-pixel cells, both split side by side.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <tuple>

#include "alloc.h"
#include "buffer.h"
#include "frame.h"
#include "frame_world.h"
#include "split_frame_world.h"
#include "lisp_test_util.h"
#include "lisp_world.h"
#include "lread.h"
#include "terminal.h"
#include "window.h"

namespace {

class WindowHit : public split_frame_test {
 protected:
  struct hit_row {
    lisp_object *window;
    int x, y;
    window_hit_part part;
  };
  static void expect_parts(const hit_row *begin, const hit_row *end) {
    for (const hit_row *r = begin; r != end; ++r) {
      SCOPED_TRACE(testing::Message() << repr(*r->window) << " at " << r->x << "," << r->y);
      EXPECT_EQ(coordinates_in_window(XWINDOW(*r->window), r->x, r->y), r->part);
    }
  }
};

TEST_F(WindowHit, EveryPartOfAWindowSystemFrame) {
  x_frame();
  // RIGHT: two columns of left margin and one of right margin, fringes inside.
  XWINDOW(right)->left_margin_cols = 2, XWINDOW(right)->right_margin_cols = 1;
  const hit_row rows[] = {
      // LEFT spans 0..399; its box ends at 400 - 2 - 14 - 1 = 383.
      {&left, -1, 10, hit_nothing},
      {&left, 400, 10, hit_nothing},
      {&left, 10, 600, hit_nothing},
      {&left, 3, 100, hit_left_fringe},
      {&left, 8, 100, hit_text},
      {&left, 375, 100, hit_text},
      {&left, 376, 100, hit_right_fringe},
      {&left, 383, 100, hit_right_fringe},
      {&left, 384, 100, hit_vertical_scroll_bar},
      {&left, 397, 100, hit_vertical_scroll_bar},
      {&left, 398, 100, hit_right_divider},
      {&left, 399, 100, hit_right_divider},
      // Bottom: divider 597..599, mode line 581..596, horizontal bar from 569.
      {&left, 10, 597, hit_bottom_divider},
      {&left, 399, 599, hit_bottom_divider},
      {&left, 10, 590, hit_mode_line},
      {&left, 390, 590, hit_mode_line},
      {&left, 10, 570, hit_horizontal_scroll_bar},
      {&left, 390, 581, hit_horizontal_scroll_bar},
      {&left, 10, 568, hit_text},
      // RIGHT spans 400..799, rightmost: no divider; box 400..785.
      {&right, 404, 100, hit_left_margin},
      {&right, 415, 100, hit_left_margin},
      {&right, 416, 100, hit_left_fringe},
      {&right, 424, 100, hit_text},
      {&right, 769, 100, hit_text},
      {&right, 770, 100, hit_right_fringe},
      {&right, 780, 100, hit_right_margin},
      {&right, 785, 100, hit_right_margin},
      {&right, 786, 100, hit_vertical_scroll_bar},
      {&right, 799, 598, hit_bottom_divider},
      // The mini-window has no divider, mode line or horizontal bar.
      {&mini, 3, 615, hit_left_fringe},
      {&mini, 100, 615, hit_text},
      {&mini, 100, 616, hit_nothing},
  };
  expect_parts(std::begin(rows), std::end(rows));
}

TEST_F(WindowHit, FringesOutsideMarginsAndALeftScrollBar) {
  lisp_object frame = x_frame();
  window *r = XWINDOW(right);
  r->left_margin_cols = 2, r->right_margin_cols = 1, r->fringes_outside_margins = true;
  XFRAME(frame)->vertical_scroll_bar_type = vertical_scroll_bar_left;
  // RIGHT's box is now 414..799: bar 400..413, fringe, margin, text, margin, fringe.
  const hit_row rows[] = {
      {&right, 400, 100, hit_vertical_scroll_bar}, {&right, 413, 100, hit_vertical_scroll_bar},
      {&right, 414, 100, hit_left_fringe},         {&right, 421, 100, hit_left_fringe},
      {&right, 422, 100, hit_left_margin},         {&right, 437, 100, hit_left_margin},
      {&right, 438, 100, hit_text},                {&right, 783, 100, hit_text},
      {&right, 784, 100, hit_right_margin},        {&right, 790, 100, hit_right_margin},
      {&right, 792, 100, hit_right_fringe},        {&right, 799, 100, hit_right_fringe},
      // The mode line next to the left bar of a window that is not leftmost:
      // within a column of its left edge it is the border, to drag.
      {&right, 405, 590, hit_vertical_border},
      {&right, 410, 590, hit_mode_line},
  };
  expect_parts(std::begin(rows), std::end(rows));
  for (auto [part, x, relative] : {std::tuple{hit_left_fringe, 416, 2}, {hit_left_margin, 425, 3},
                                   {hit_text, 440, 2}, {hit_right_margin, 786, 3}, {hit_right_fringe, 795, 373},
                                   {hit_vertical_scroll_bar, 402, 0}}) {
    SCOPED_TRACE(x);
    EXPECT_EQ(window_relative_x_coord(r, part, x), relative);
  }
}

TEST_F(WindowHit, VerticalBorderWithoutDividers) {
  lisp_object frame = x_frame();
  XFRAME(frame)->right_divider_width = 0;
  const hit_row with_bar[] = {
      // The mode line within a column of the right edge is the border to drag.
      {&left, 393, 590, hit_vertical_border},
      {&left, 392, 590, hit_mode_line},
      // With a scroll bar in the text rows the bar takes the edge.
      {&left, 398, 100, hit_vertical_scroll_bar},
  };
  expect_parts(std::begin(with_bar), std::end(with_bar));
  XWINDOW(left)->vertical_scroll_bar_type = Qnil;
  // Without one, every x within a column of the box's right edge 399.
  const hit_row without_bar[] = {
      {&left, 391, 100, hit_text},
      {&left, 392, 100, hit_vertical_border},
      {&left, 399, 100, hit_vertical_border},
      // The rightmost window has no border to drag.
      {&right, 799 - 14, 100, hit_right_fringe},
  };
  expect_parts(std::begin(without_bar), std::end(without_bar));
}

TEST_F(WindowHit, TextFrameOfOnePixelCells) {
  split_frame(nullptr, 1, 1);
  const hit_row rows[] = {
      {&left, 0, 0, hit_text},           {&left, 398, 0, hit_text},
      {&left, 399, 0, hit_vertical_border}, {&left, 10, 599, hit_mode_line},
      {&left, 399, 599, hit_mode_line},  {&right, 799, 0, hit_text},
      {&right, 400, 599, hit_mode_line}, {&mini, 0, 600, hit_text},
  };
  expect_parts(std::begin(rows), std::end(rows));
}

TEST_F(WindowHit, WindowFromCoordinatesAndTheBars) {
  lisp_object frame = x_frame();
  struct frame *f = XFRAME(frame);
  window_hit_part part = hit_text;
  EXPECT_TRUE(EQ(window_from_coordinates(f, 500, 100, &part, false, false, false), right));
  EXPECT_EQ(part, hit_text);
  EXPECT_TRUE(EQ(window_from_coordinates(f, 399, 10, &part, false, false, false), left));
  EXPECT_EQ(part, hit_right_divider);
  EXPECT_TRUE(EQ(window_from_coordinates(f, 10, 605, &part, false, false, false), mini));
  part = hit_mode_line;
  EXPECT_TRUE(NILP(window_from_coordinates(f, 10, 700, &part, false, true, true)));
  EXPECT_EQ(part, hit_mode_line) << "a miss leaves PART alone";

  // A tab bar 20 pixels high above the windows, which move down below it.
  window *bar = make_window();
  bar->frame = frame, bar->is_pseudo_window = true;
  bar->pixel_top = 0, bar->pixel_width = 800, bar->pixel_height = 20, bar->total_lines = 1;
  f->tab_bar_window = make_lisp_window(bar);
  f->internal_border_width = 20;
  EXPECT_TRUE(NILP(window_from_coordinates(f, 30, 5, &part, false, false, true)));
  EXPECT_TRUE(EQ(window_from_coordinates(f, 30, 5, &part, false, true, false), f->tab_bar_window));
  EXPECT_EQ(part, hit_text);
  EXPECT_TRUE(NILP(Fwindow_at(make_fixnum(3), make_fixnum(-1), frame))) << "window-at never gives the bars";
  bar->total_lines = 0;
  EXPECT_TRUE(NILP(window_from_coordinates(f, 30, 5, &part, false, true, false)));
}

TEST_F(WindowHit, CoordinatesInWindowPInCanonicalUnits) {
  lisp_object frame = x_frame();
  struct frame *f = XFRAME(frame);
  f->left_fringe_width = 0;
  f->column_width = 7;
  auto at = [&](lisp_object x, lisp_object y, lisp_object window) { return Fcoordinates_in_window_p(Fcons(x, y), window); };
  lisp_object origin = at(make_fixnum(0), make_fixnum(0), left);
  ASSERT_TRUE(CONSP(origin));
  EXPECT_TRUE(FIXNUMP(XCAR(origin)) && XFIXNUM(XCAR(origin)) == 0);
  EXPECT_TRUE(FIXNUMP(XCDR(origin)) && XFIXNUM(XCDR(origin)) == 0);
  lisp_object half = at(make_float(0.5), make_fixnum(2), left);
  ASSERT_TRUE(CONSP(half));
  EXPECT_TRUE(FLOATP(XCAR(half)));
  EXPECT_DOUBLE_EQ(XFLOAT_DATA(XCAR(half)), 3.0 / 7);
  EXPECT_TRUE(FIXNUMP(XCDR(half)) && XFIXNUM(XCDR(half)) == 2);
  // Y 37 lines = pixel 592: the mode line; X 56 columns = pixel 392: the scroll bar.
  EXPECT_TRUE(EQ(at(make_fixnum(1), make_fixnum(37), left), intern("mode-line")));
  EXPECT_TRUE(NILP(at(make_fixnum(56), make_fixnum(2), left)));
  EXPECT_TRUE(EQ(at(make_float(56.9), make_fixnum(2), left), intern("right-divider")));
  EXPECT_TRUE(NILP(at(make_fixnum(0), make_fixnum(0), right)));
  // Products outside the 32-bit range, and NaN, land outside every window.
  double huge = 1e300, nan = std::numeric_limits<double>::quiet_NaN();
  for (double v : {huge, -huge, nan}) {
    SCOPED_TRACE(v);
    EXPECT_TRUE(NILP(at(make_float(v), make_fixnum(0), left)));
    EXPECT_TRUE(NILP(Fwindow_at(make_float(v), make_fixnum(0), frame)));
  }
  EXPECT_TRUE(EQ(Fwindow_at(make_fixnum(60), make_fixnum(2), frame), right));
  EXPECT_TRUE(signals_matching([&] { at(make_fixnum(0), Qnil, left); }, "wrong-type-argument numberp"));
  EXPECT_TRUE(signals_matching([&] { Fcoordinates_in_window_p(make_fixnum(0), left); }, "wrong-type-argument consp"));
}

}  // namespace
