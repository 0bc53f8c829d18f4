// Body sizes and decorations of windows on a window-system frame with pixel
// cells, fringes, dividers and scroll bars (a frame of the X output method on
// a terminal that draws nothing), and on a text terminal split side by side.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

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

class WindowGeometry : public split_frame_test {
 protected:
  static intmax_t num(lisp_object x) { return XFIXNUM(x); }
};

TEST_F(WindowGeometry, BodySizesInTheThreeUnits) {
  x_frame();
  lisp_object pixels = Qt, remap = intern("remap");
  // Each row: the window, then body width and height in pixels and in characters.
  struct row {
    lisp_object window;
    int width_px, height_px, width_chars, height_lines;
  } rows[] = {
      // 400 less divider 2, scroll bar 14, fringes 16; 600 less scroll bar 12, mode line 16, divider 3.
      {left, 368, 569, 46, 35},
      // Rightmost: no right divider.
      {right, 370, 569, 46, 35},
      // The mini-window: no mode line, horizontal scroll bar or bottom divider.
      {mini, 770, 16, 96, 1},
  };
  for (const row &r : rows) {
    SCOPED_TRACE(repr(r.window));
    EXPECT_EQ(num(Fwindow_body_width(r.window, pixels)), r.width_px);
    EXPECT_EQ(num(Fwindow_body_height(r.window, pixels)), r.height_px);
    EXPECT_EQ(num(Fwindow_body_width(r.window, Qnil)), r.width_chars);
    EXPECT_EQ(num(Fwindow_body_height(r.window, Qnil)), r.height_lines);
    EXPECT_EQ(num(Fwindow_body_width(r.window, remap)), r.width_chars);
    EXPECT_EQ(num(Fwindow_text_width(r.window, pixels)), r.width_px);
  }
  EXPECT_EQ(num(Fwindow_right_divider_width(left)), 2);
  EXPECT_EQ(num(Fwindow_right_divider_width(right)), 0);
  EXPECT_EQ(num(Fwindow_bottom_divider_width(left)), 3);
  EXPECT_EQ(num(Fwindow_bottom_divider_width(mini)), 0);
  EXPECT_EQ(num(Fwindow_mode_line_height(left)), 16);
  EXPECT_EQ(num(Fwindow_scroll_bar_height(left)), 12);
  EXPECT_EQ(num(Fwindow_scroll_bar_height(mini)), 0);
  EXPECT_EQ(repr(Fwindow_scroll_bars(left)), "(nil 2 t nil 1 t nil)");
  EXPECT_EQ(repr(Fwindow_fringes(left)), "(8 8 nil nil)");
  // A window exactly one line high wants no mode line.
  place(left, 0, 0, 400, 16);
  EXPECT_EQ(num(Fwindow_mode_line_height(left)), 0);
  EXPECT_EQ(num(Fwindow_total_height(left, intern("ceiling"))), 1);
  place(left, 0, 0, 400, 20);
  EXPECT_EQ(num(Fwindow_total_height(left, intern("floor"))), 1);
  EXPECT_EQ(num(Fwindow_total_height(left, intern("ceiling"))), 2);
}

TEST_F(WindowGeometry, TextTerminalWindowsLoseABorderColumn) {
  split_frame(nullptr, 1, 1);
  place(left, 0, 0, 40, 24);
  place(right, 40, 0, 40, 24);
  XWINDOW(XWINDOW(left)->parent)->pixel_width = 80;
  EXPECT_EQ(num(Fwindow_body_width(left, Qnil)), 39);
  EXPECT_EQ(num(Fwindow_body_width(right, Qnil)), 40);
  EXPECT_EQ(num(Fwindow_body_width(left, Qt)), 39);
  // Fringes and scroll bars stay as they are on a frame that is not a window-system frame.
  EXPECT_TRUE(NILP(Fset_window_fringes(left, make_fixnum(3), make_fixnum(3), Qnil, Qnil)));
  EXPECT_TRUE(NILP(Fset_window_scroll_bars(left, make_fixnum(3), intern("left"), Qnil, Qnil, Qnil)));
  EXPECT_EQ(XWINDOW(left)->left_fringe_width, -1);
  EXPECT_EQ(XWINDOW(left)->scroll_bar_width, -1);
}

TEST_F(WindowGeometry, MarginsAndFringesThatFitOrNot) {
  x_frame();
  EXPECT_TRUE(EQ(Fset_window_margins(left, make_fixnum(2), make_fixnum(2)), Qt));
  EXPECT_EQ(num(Fwindow_body_width(left, Qt)), 336);
  // 47 columns of margins leave less than two columns of text.
  EXPECT_TRUE(NILP(Fset_window_margins(left, make_fixnum(24), make_fixnum(23))));
  EXPECT_EQ(repr(Fwindow_margins(left)), "(2 . 2)");
  EXPECT_TRUE(NILP(Fset_window_margins(left, make_fixnum(2), make_fixnum(2))));

  // Each row: the fringe arguments, whether it counts as a change, and window-fringes after.
  struct row {
    lisp_object l, r, outside, persistent;
    bool changed;
    const char *after;
  } rows[] = {
      {make_fixnum(4), make_fixnum(6), Qnil, Qnil, true, "(4 6 nil nil)"},
      {make_fixnum(4), make_fixnum(6), Qnil, Qnil, false, "(4 6 nil nil)"},
      {Qnil, Qnil, Qnil, Qnil, true, "(8 8 nil nil)"},
      // -1 again: the old effective width 8 differs from -1.
      {Qnil, Qnil, Qnil, Qnil, true, "(8 8 nil nil)"},
      // Too wide to fit: only the outside-margins flag changes.
      {make_fixnum(200), make_fixnum(200), Qt, Qnil, true, "(8 8 t nil)"},
      {make_fixnum(5), make_fixnum(5), Qt, Qt, true, "(5 5 t t)"},
  };
  for (const row &r : rows) {
    SCOPED_TRACE(r.after);
    EXPECT_EQ(!NILP(Fset_window_fringes(left, r.l, r.r, r.outside, r.persistent)), r.changed);
    EXPECT_EQ(repr(Fwindow_fringes(left)), r.after);
  }
  // Persistent fringes survive showing another buffer; the margins come from the buffer.
  lisp_object other = Fget_buffer_create(build_string("wgeo-other"), Qnil);
  Fset_window_buffer(left, other, Qnil);
  EXPECT_EQ(repr(Fwindow_fringes(left)), "(5 5 t t)");
  EXPECT_EQ(repr(Fwindow_margins(left)), "(nil)");
}

TEST_F(WindowGeometry, ScrollBarSettings) {
  x_frame();
  lisp_object bogus = intern("bogus");
  // Width 0 makes the type nil, so a bad type is not looked at.
  EXPECT_TRUE(EQ(Fset_window_scroll_bars(left, make_fixnum(0), bogus, Qnil, Qt, Qnil), Qt));
  EXPECT_EQ(num(Fwindow_scroll_bar_width(left)), 0);
  EXPECT_EQ(num(Fwindow_body_width(left, Qt)), 382);
  EXPECT_EQ(repr(error_from([&] { Fset_window_scroll_bars(left, make_fixnum(20), bogus, Qnil, Qt, Qnil); })),
            "(error \"Invalid type of vertical scroll bar\")");
  EXPECT_EQ(repr(error_from([&] { Fset_window_scroll_bars(left, Qnil, Qt, make_fixnum(5), bogus, Qnil); })),
            "(error \"Invalid type of horizontal scroll bar\")");
  EXPECT_TRUE(EQ(Fset_window_scroll_bars(left, make_fixnum(20), intern("left"), make_fixnum(10), intern("bottom"), Qt),
                 Qt));
  EXPECT_EQ(repr(Fwindow_scroll_bars(left)), "(20 3 left 10 1 bottom t)");
  EXPECT_TRUE(NILP(Fset_window_scroll_bars(left, make_fixnum(20), intern("left"), make_fixnum(10), intern("bottom"), Qt)));
  // A bar too wide to fit changes nothing.
  EXPECT_TRUE(NILP(Fset_window_scroll_bars(left, make_fixnum(390), intern("left"), make_fixnum(10), intern("bottom"), Qt)));
  EXPECT_EQ(num(Fwindow_scroll_bar_width(left)), 20);
  // A mini-window has a horizontal bar only with type bottom.
  place(mini, 0, 600, 800, 48);
  Fset_window_scroll_bars(mini, Qnil, Qt, Qnil, Qt, Qnil);
  EXPECT_TRUE(NILP(XWINDOW(mini)->horizontal_scroll_bar_type));
}

TEST_F(WindowGeometry, VerticalScrolling) {
  x_frame();
  // Each row: VSCROLL, PIXELS-P, then window-vscroll in pixels after.
  struct row {
    lisp_object vscroll, pixels_p;
    intmax_t pixels;
  } rows[] = {
      {make_float(0.5), Qnil, 8},
      {make_fixnum(-3), Qnil, 0},  // a positive result gives 0
      {make_fixnum(40), Qt, 40},
      {make_float(NAN), Qnil, 0},
      // A product beyond the int range saturates.
      {make_float(1e300), Qnil, 2147483648},
      {make_float(-1e300), Qt, 0},
  };
  for (const row &r : rows) {
    SCOPED_TRACE(repr(r.vscroll));
    Fset_window_vscroll(left, r.vscroll, r.pixels_p, Qnil);
    EXPECT_EQ(num(Fwindow_vscroll(left, Qt)), r.pixels);
  }
  Fset_window_vscroll(left, make_fixnum(8), Qt, Qt);
  lisp_object half = Fwindow_vscroll(left, Qnil);
  ASSERT_TRUE(FLOATP(half));
  EXPECT_EQ(XFLOAT_DATA(half), 0.5);
  EXPECT_TRUE(XWINDOW(left)->keep_vscroll);
  Fset_window_vscroll(left, make_fixnum(32), Qt, Qnil);
  EXPECT_EQ(repr(Fwindow_vscroll(left, Qnil)), "2");
}

TEST_F(WindowGeometry, HscrollIsClippedToTheFixnumRange) {
  x_frame();
  EXPECT_EQ(num(Fset_window_hscroll(left, make_fixnum(MOST_POSITIVE_FIXNUM))), MOST_POSITIVE_FIXNUM);
  EXPECT_TRUE(XWINDOW(left)->auto_hscroll_suspended);
  EXPECT_EQ(num(Fset_window_hscroll(left, make_fixnum(MOST_NEGATIVE_FIXNUM))), 0);
}

TEST_F(WindowGeometry, DisplayTablesInForce) {
  x_frame();
  struct window *w = XWINDOW(left);
  // Display tables have six extra slots, as the display code's tables declare.
  Fput(Qdisplay_table, intern("char-table-extra-slots"), make_fixnum(6));
  lisp_object own = Fmake_char_table(Qdisplay_table, Qnil), other = Fmake_char_table(intern("other"), Qnil);
  EXPECT_TRUE(NILP(window_display_table(w)));
  w->display_table = other;  // not a display table
  EXPECT_TRUE(NILP(window_display_table(w)));
  lisp_object standard = intern("standard-display-table");
  Fset(standard, own);
  EXPECT_TRUE(EQ(window_display_table(w), own));
  lisp_object mine = Fmake_char_table(Qdisplay_table, Qnil);
  w->display_table = mine;
  EXPECT_TRUE(EQ(window_display_table(w), mine));
  Fset(standard, Qnil);
  w->display_table = Qnil;
}

}  // namespace
