// Window scrolling: the effective scroll margin, the window the
// other-window commands scroll, the horizontal scroll commands' minimum,
// and scrolling by pixels on a frame of 8x16 cells with one tall character.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "buffer.h"
#include "dispnew.h"
#include "eval.h"
#include "keyboard.h"
#include "lisp_test_util.h"
#include "lread.h"
#include "numbered_lines.h"
#include "split_frame_world.h"
#include "window.h"
#include "xdisp.h"

namespace {

// Calls the scrolling primitives straight from C++ and compares the window's fields, its start
// marker and point with worked-out values. One fixture varies the margin settings, one splits a
// frame into three windows, and one lays numbered lines out in a window of known pixel height. The
// settings are globals that outlive a test, so each fixture's TearDown puts back those it changes
// before the base class takes its world down. The pixel tests fill the buffer first, then scroll,
// and a later call starts from the position the earlier one left. Settings that C++ can't build
// easily are written as Lisp text, of which the helper here evaluates the first form.
lisp_object lisp(const char *text) { return Feval(Fcar(Fread_from_string(build_string(text), Qnil, Qnil)), Qt); }

class ScrollMargin : public window_world_test {
 protected:
  // Later tests read the same two globals, so both get their ordinary values back here, even after
  // a failed assertion.
  void TearDown() override {
    scroll_margin = 0;
    Vmaximum_scroll_margin = make_float(0.25);
    window_world_test::TearDown();
  }
};

TEST_F(ScrollMargin, TheSettingWithinItsBounds) {
  window *w = XWINDOW(selected_window);
  int lines = window_box_height(w) / default_line_pixel_height(w);
  // With at least 11 lines a quarter is 2 or more, so the case asking for a margin of 2 is not cut
  // down by the limit.
  ASSERT_GT(lines, 10);
  // Both limits leave at least one line between the top and bottom margins. With 36 lines, half is
  // 35 / 2 = 17 and quarter is min(17, 9) = 9; a ratio of 0.5 would give 18, which half cuts to
  // 17.
  int quarter = std::min((lines - 1) / 2, int(lines * 0.25)), half = (lines - 1) / 2;
  // Each case: scroll-margin, maximum-scroll-margin (a form), the margin.
  struct margin_case {
    // Wide enough for the 1 << 40 case, whose low 32 bits are all zero: a margin narrowed to 32
    // bits before being limited would come out as 0 instead of quarter.
    intmax_t margin;
    // Kept as Lisp text because infinity and NaN are written here in the Lisp reader's own syntax.
    const char *maximum;
    int lines;
  } cases[] = {
      {0, "0.25", 0},
      {-3, "0.25", 0},
      {2, "0.25", 2},
      {100, "0.25", quarter},
      {100, "0", quarter},  // an integer counts as the default ratio
      {100, "-1.0", 0},
      {100, "0.9", std::min(half, int(lines * 0.5))},
      {100, "1.0e+INF", std::min(half, int(lines * 0.5))},
      {100, "0.0e+NaN", half},  // a NaN product is no limit
      {intmax_t(1) << 40, "0.25", quarter},
  };
  for (const margin_case &c : cases) {
    SCOPED_TRACE(std::to_string(c.margin) + " " + c.maximum);
    scroll_margin = c.margin;
    Vmaximum_scroll_margin = lisp(c.maximum);
    EXPECT_EQ(window_scroll_margin(w, margin_in_lines), c.lines);
    EXPECT_EQ(window_scroll_margin(w, margin_in_pixels), c.lines * default_line_pixel_height(w));
  }
}

// Two windows side by side and a third showing a buffer of its own.
class OtherWindow : public window_world_test {
 protected:
  void SetUp() override {
    window_world_test::SetUp();
    lisp_object frame = live_frame(true);
    Fselect_frame(frame, Qt);
    // The split yields the parent window; its contents are the first child, and the siblings
    // follow from there in window order.
    lisp_object internal = split_leaf(XFRAME(frame)->root_window, 3, true);
    first = XWINDOW(internal)->contents;
    second = XWINDOW(first)->next_sibling;
    third = XWINDOW(second)->next_sibling;
    other = Fget_buffer_create(build_string("*other scrolled*"), Qnil);
    Fset_window_buffer(third, other, Qnil);
    Fselect_window(first, Qt);
  }
  void TearDown() override {
    Vminibuffer_scroll_window = Vother_window_scroll_buffer = Vother_window_scroll_default = Qnil;
    Fselect_window(first, Qt);
    window_world_test::TearDown();
  }
  lisp_object first, second, third, other;
};

TEST_F(OtherWindow, TheFourSources) {
  EXPECT_TRUE(EQ(Fother_window_for_scrolling(), second)) << "the next window";
  Fselect_window(third, Qt);
  EXPECT_TRUE(EQ(Fother_window_for_scrolling(), first)) << "the cycle wraps";
  Fselect_window(first, Qt);

  Vother_window_scroll_buffer = other;
  EXPECT_TRUE(EQ(Fother_window_for_scrolling(), third)) << "the window of the buffer";
  // The function signals if it is ever called, so this passes only when the buffer's window is
  // found without consulting it.
  Vother_window_scroll_default = lisp("(lambda () (error \"Not consulted\"))");
  EXPECT_TRUE(EQ(Fother_window_for_scrolling(), third)) << "the buffer comes before the function";
  Vother_window_scroll_buffer = Qnil;

  // A window object can't be written in the form's text, so it is handed over through a symbol's
  // value, which the lambda looks up when called.
  Fset(intern("window-scroll-test-chosen"), third);
  Vother_window_scroll_default = lisp("(lambda () (symbol-value 'window-scroll-test-chosen))");
  EXPECT_TRUE(EQ(Fother_window_for_scrolling(), third)) << "the function's window";
  Vother_window_scroll_default = Qnil;

  // From the minibuffer: its scroll window, before every other source.
  Vminibuffer_scroll_window = third;
  Vother_window_scroll_buffer = other;
  Fselect_window(XFRAME(selected_frame)->minibuffer_window, Qt);
  EXPECT_TRUE(EQ(Fother_window_for_scrolling(), third)) << "minibuffer-scroll-window";
}

TEST_F(OtherWindow, WhatIsNoOtherWindow) {
  // Each case: the setting's form and the error it leads to.
  struct error_case {
    // A null error means that the setting must be ignored and the next window returned.
    const char *setup, *error;
  } cases[] = {
      {"(setq other-window-scroll-default (lambda () (selected-window)))", "There is no other window"},
      {"(setq other-window-scroll-default (lambda () 'no-window))", "wrong-type-argument window-live-p no-window"},
      {"(setq minibuffer-scroll-window (minibuffer-window))", nullptr},
  };
  for (const error_case &c : cases) {
    SCOPED_TRACE(c.setup);
    lisp(c.setup);
    if (c.error)
      EXPECT_TRUE(signals_matching([] { Fother_window_for_scrolling(); }, c.error));
    else
      EXPECT_TRUE(EQ(Fother_window_for_scrolling(), second)) << "only the minibuffer consults it";
    // Clears what the case set, so that it can't decide the outcome of the next one.
    Vminibuffer_scroll_window = Vother_window_scroll_default = Qnil;
  }
}

// The steps build on each other: 0 + 12 = 12, then 15, then 10, and 10 - 50 stops at 0. The
// minimum follows hscroll only when SET-MINIMUM is given, so the last step leaves it at 10, above
// hscroll itself.
TEST_F(OtherWindow, ScrollingSidewaysCanSetTheMinimum) {
  window *w = XWINDOW(first);
  w->hscroll = w->min_hscroll = 0;
  // Each step: left or right, the columns, SET-MINIMUM, then hscroll and its minimum.
  struct step {
    bool left;
    int columns;
    bool set_minimum;
    int hscroll, minimum;
  } steps[] = {{true, 12, false, 12, 0}, {true, 3, true, 15, 15}, {false, 5, true, 10, 10}, {false, 50, false, 0, 10}};
  for (const step &s : steps) {
    SCOPED_TRACE(std::to_string(s.columns));
    // Lowered before each step, so the check below shows that this very call raised it.
    w->auto_hscroll_suspended = false;
    lisp_object value = (s.left ? Fscroll_left : Fscroll_right)(make_fixnum(s.columns), s.set_minimum ? Qt : Qnil);
    EXPECT_EQ(XFIXNUM(value), s.hscroll);
    EXPECT_EQ(w->hscroll, s.hscroll);
    EXPECT_EQ(w->min_hscroll, s.minimum);
    EXPECT_TRUE(w->auto_hscroll_suspended);
  }
}

// The left window of the pixel frame, 36 whole rows of 16 pixels and 9
// pixels of a 37th, showing numbered lines.
class PixelScrolling : public pixel_window_test {
 protected:
  void SetUp() override {
    pixel_window_test::SetUp();
    w->mode_line_height = w->header_line_height = w->tab_line_height = -1;
    Fselect_window(left, Qt);
    Fset_buffer(buffer);
    adjust_frame_glyphs(f);
  }
  void TearDown() override {
    auto_window_vscroll_p = true;
    Vscroll_preserve_screen_position = Qnil;
    KVAR(current_kboard, Vlast_command) = Qnil;
    Fselect_window(saved_window, Qt);
    pixel_window_test::TearDown();
  }
  // Inserts at point without erasing, so a test that fills twice must empty the buffer in between.
  // Insertion leaves point after the text; the window start and point are then both put at
  // position 1.
  void fill(const std::string &text) {
    lisp_object s = build_string(text.c_str());
    Finsert(1, &s);
    Fset_window_start(left, make_fixnum(1), Qnil);
    Fgoto_char(make_fixnum(1));
  }
  intptr_t start() { return marker_position(w->start_marker); }
};

TEST_F(PixelScrolling, ByLinesAndScreenfuls) {
  // 36 rows of 16 pixels make 576, and the 9 pixels of the cut-off row make 585. The line numbers
  // expected below depend on this height.
  ASSERT_EQ(window_text_bottom_y(w), 585);
  fill(numbered_lines(200));
  // A screenful is (36 - 2) whole lines of 16 pixels.
  Fscroll_up(Qnil);
  EXPECT_EQ(start(), line_start(34));
  EXPECT_EQ(PT, line_start(34)) << "point comes to the top";
  Fscroll_up(make_fixnum(3));
  EXPECT_EQ(start(), line_start(37));
  EXPECT_EQ(PT, line_start(37));
  Fgoto_char(make_fixnum(line_start(60)));
  Fscroll_down(make_fixnum(1));
  EXPECT_EQ(start(), line_start(36));
  EXPECT_EQ(PT, line_start(60)) << "point on the screen stays";
  Fscroll_down(make_fixnum(2));
  EXPECT_EQ(start(), line_start(34));
  EXPECT_LT(PT, line_start(34 + 36)) << "point leaves the cut-off last line";
}

TEST_F(PixelScrolling, TheMarginKeepsPointFromTheTop) {
  fill(numbered_lines(200));
  scroll_margin = 3;
  Fscroll_up(make_fixnum(10));
  // Reset before the checks, as this fixture's TearDown does not restore the margin. Point began
  // above the new start, so it lands three lines below it: 10 + 3 = 13.
  scroll_margin = 0;
  EXPECT_EQ(start(), line_start(10));
  EXPECT_EQ(PT, line_start(13));
}

TEST_F(PixelScrolling, TheEndsSignalAndLeaveStartAndPoint) {
  fill(numbered_lines(30));
  // Point is at neither end of the buffer, so a failed scroll that moved it would show. The 30
  // lines take 480 of the 585 pixels, leaving nothing further to scroll to in either direction.
  Fgoto_char(make_fixnum(line_start(4)));
  EXPECT_TRUE(signals_matching([] { Fscroll_down(Qnil); }, "beginning-of-buffer"));
  EXPECT_TRUE(signals_matching([] { Fscroll_up(make_fixnum(40)); }, "end-of-buffer"));
  EXPECT_EQ(start(), 1);
  EXPECT_EQ(PT, line_start(4));
  // Both errors leave the scrolling code early, and the flag must be down again even then.
  EXPECT_FALSE(display_working_on_window_p);
}

TEST_F(PixelScrolling, ACutOffLastLineIsShownAtTheEnd) {
  // Line 36 ends the buffer at y 576, 9 of its 16 pixels above the bottom.
  fill(numbered_lines(36) + "last");
  Fscroll_up(make_fixnum(40));
  EXPECT_EQ(start(), 1) << "the start stays";
  // 585 - 592 = -7: a negative vscroll shifts the text up, here by just the hidden part of the
  // last line.
  EXPECT_EQ(w->vscroll, 585 - (576 + 16));
}

TEST_F(PixelScrolling, ATallLineScrollsByPixelsFirst) {
  // A text area of 24 pixels: the first line, 36 pixels tall, is cut off.
  w->pixel_height = 24 + 12 + 3;
  // The glyph matrices have to follow the new window height before anything is laid out in it.
  adjust_frame_glyphs(f);
  ASSERT_EQ(window_box_height(w), 24);
  std::string tall = "tall";
  tall += "\xe2\x86\x95";  // the tall character
  fill(tall + "\nsecond\nthird\nfourth\n");
  Fscroll_up(make_fixnum(1));
  EXPECT_EQ(start(), 1);
  // 36 - 24 = 12 pixels of the tall line are hidden, and scrolling by one line first uses them up
  // without moving the start.
  EXPECT_EQ(w->vscroll, -12) << "the hidden bottom first";
  Fscroll_up(make_fixnum(1));
  EXPECT_EQ(w->vscroll, 0);
  // "tall", the tall character and the newline take positions 1 to 6; the tall character is three
  // bytes but one position.
  EXPECT_EQ(start(), 7) << "then the next line starts the window";
}

TEST_F(PixelScrolling, TheVerticalScrollAtTheStart) {
  // Each case: auto-window-vscroll, whether scroll-down signals.
  for (bool on : {true, false}) {
    SCOPED_TRACE(on ? "auto-window-vscroll t" : "auto-window-vscroll nil");
    auto_window_vscroll_p = on;
    // The second pass would otherwise add its lines to those of the first.
    Ferase_buffer();
    fill(numbered_lines(60));
    Fgoto_char(make_fixnum(line_start(5)));
    Fset_window_vscroll(left, make_fixnum(7), Qt, Qnil);
    ASSERT_EQ(w->vscroll, -7);
    lisp_object e = error_from([] { Fscroll_down(make_fixnum(1)); });
    // In both passes the shifted text returns to 0 while start and point stay; the setting decides
    // only whether the command also signals.
    EXPECT_EQ(!NILP(e), on);
    EXPECT_EQ(w->vscroll, 0);
    EXPECT_EQ(start(), 1);
    EXPECT_EQ(PT, line_start(5));
  }
}

TEST_F(PixelScrolling, ConsecutiveScrollsKeepThePixelRow) {
  fill(numbered_lines(300));
  // Row 5, column 3 is the place to be kept. With 300 lines the furthest start, 68, stays well
  // clear of the buffer's end, so no step is cut short.
  Fgoto_char(make_fixnum(line_start(5) + 3));
  Vscroll_preserve_screen_position = intern("always");
  KVAR(current_kboard, Vlast_command) = Qnil;
  // Each step: the command's direction, the start line, point's line.
  struct step {
    int direction, start_line;
  } steps[] = {{1, 34}, {1, 68}, {-1, 34}, {1, 68}, {-1, 34}, {-1, 0}};
  for (const step &s : steps) {
    SCOPED_TRACE(s.start_line);
    if (s.direction > 0)
      Fscroll_up(Qnil);
    else
      Fscroll_down(Qnil);
    // No command loop runs between these direct calls, so the last command is recorded by hand;
    // otherwise the next scroll would not count as following another.
    KVAR(current_kboard, Vlast_command) = s.direction > 0 ? Qscroll_up : Qscroll_down;
    EXPECT_EQ(start(), line_start(s.start_line));
    EXPECT_EQ(PT, line_start(s.start_line + 5) + 3);
  }
}

}  // namespace
