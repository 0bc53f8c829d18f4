// What the scroll bars are told about a window, through a terminal whose
// scroll-bar hooks record their calls, on a text terminal of 20 columns by
// 12 lines.
#include <gtest/gtest.h>

#include <string>

#include "buffer.h"
#include "editfns.h"
#include "insdel.h"
#include "terminal.h"
#include "tty_window_world.h"

namespace {

// Replaces the terminal's two scroll-bar hooks with recorders, then calls the scroll-bar setters
// directly and compares the recorded numbers with ones worked out from the buffer's layout. The
// records are globals, since plain function hooks carry no fixture pointer, so they outlive a test
// and have to be reset. The fixture installs the hooks and a 100-line buffer before each test and
// puts the old hooks back after it.
struct bar_call {
  window *w = nullptr;
  int portion = -1, whole = -1, position = -1, calls = 0;
};
bar_call vertical_seen, horizontal_seen;

// The right-hand side is built before the assignment, so the old count survives the overwrite and
// grows by one per call until a test clears it.
void record(bar_call *c, window *w, int portion, int whole, int position) {
  *c = {w, portion, whole, position, c->calls + 1};
}
void record_vertical(window *w, int portion, int whole, int position) {
  record(&vertical_seen, w, portion, whole, position);
}
void record_horizontal(window *w, int portion, int whole, int position) {
  record(&horizontal_seen, w, portion, whole, position);
}

class ScrollBars : public tty_window_test {
 protected:
  void SetUp() override {
    tty_window_test::SetUp();
    adjust_frame_glyphs(f);
    terminal *t = f->terminal_;
    saved_v = t->set_vertical_scroll_bar_hook, saved_h = t->set_horizontal_scroll_bar_hook;
    // The hook slot has a generic function type; the recorder's parameters must match the
    // arguments the setter passes, as the cast hides a mismatch from the compiler.
    t->set_vertical_scroll_bar_hook = reinterpret_cast<terminal_hook>(record_vertical);
    t->set_horizontal_scroll_bar_hook = reinterpret_cast<terminal_hook>(record_horizontal);
    vertical_seen = horizontal_seen = {};
    buf = Fget_buffer_create(build_string(" *bars*"), Qnil);
    set_buffer_internal_1(XBUFFER(buf));
    // The buffer is looked up by name, so text left by an earlier test may still be in it.
    del_range(BEG, Z);
    for (int k = 0; k < 100; k++) insert_string(("line " + std::to_string(k + 10) + "\n").c_str());
    wset_buffer(w, buf);
  }
  void TearDown() override {
    f->terminal_->set_vertical_scroll_bar_hook = saved_v;
    f->terminal_->set_horizontal_scroll_bar_hook = saved_h;
    clear_message(true, true);
    tty_window_test::TearDown();
  }
  // The start of line K (0-based) of the buffer.
  static int64_t line_start(int k) { return 1 + int64_t(k) * 8; }
  // Passes one number as both character and byte position, which holds only while the text is
  // ASCII. The recorded window end belongs to the old start, so it is marked invalid.
  void show_from(int64_t pos) {
    set_marker_both(w->start_marker, buf, pos, pos);
    w->window_end_valid = false;
  }
  int text_lines() { return window_box_height(w) / f->line_height; }
  terminal_hook saved_v = nullptr, saved_h = nullptr;
  lisp_object buf = Qnil;
};

TEST_F(ScrollBars, VerticalBarGetsTheShownPartOfTheAccessibleText) {
  struct vcase {
    const char *name;
    int first_line;           // the window's start
    int narrow_from, narrow_to;  // lines of the restriction; -1: none
  } cases[] = {
      {"at the top", 0, -1, -1},
      {"in the middle", 40, -1, -1},
      {"near the end: less than a window", 95, -1, -1},
      {"narrowed", 30, 20, 60},
  };
  for (const vcase &c : cases) {
    SCOPED_TRACE(c.name);
    // Lifts the previous case's restriction before the next one is set.
    Fwiden();
    if (c.narrow_from >= 0) Fnarrow_to_region(make_fixnum(line_start(c.narrow_from)), make_fixnum(line_start(c.narrow_to)));
    show_from(line_start(c.first_line));
    set_vertical_scroll_bar(w);
    int last = c.narrow_to >= 0 ? c.narrow_to : 100;
    int end_line = std::min(c.first_line + text_lines(), last);
    int64_t begv = c.narrow_from >= 0 ? line_start(c.narrow_from) : 1;
    EXPECT_EQ(vertical_seen.calls, 1);
    vertical_seen.calls = 0;
    EXPECT_EQ(vertical_seen.w, w);
    // Positions count from the start of the accessible text: in the narrowed case 241 - 161 = 80,
    // with a whole of 481 - 161 = 320.
    EXPECT_EQ(vertical_seen.position, line_start(c.first_line) - begv);
    // The measure stops on the line at the text area's bottom edge, at the
    // window's right edge: the end of that line's 7 characters.
    int64_t end = end_line == last ? BUF_ZV(current_buffer) : line_start(end_line) + 7;
    EXPECT_EQ(vertical_seen.portion, end - line_start(c.first_line));
    EXPECT_EQ(vertical_seen.whole, BUF_ZV(current_buffer) - begv);
  }
  Fwiden();
}

TEST_F(ScrollBars, AMiniWindowShowingAMessageReportsNothing) {
  window *mini = XWINDOW(f->minibuffer_window);
  message1("a message for the bars");
  ASSERT_FALSE(NILP(echo_area_buffer_slot(0)));
  // Restores the -1 defaults, so the zeros below prove that the hook was called with zeros.
  vertical_seen = {};
  set_vertical_scroll_bar(mini);
  EXPECT_EQ(vertical_seen.calls, 1);
  EXPECT_EQ(vertical_seen.w, mini);
  EXPECT_EQ(vertical_seen.portion, 0);
  EXPECT_EQ(vertical_seen.whole, 0);
  EXPECT_EQ(vertical_seen.position, 0);
}

TEST_F(ScrollBars, HorizontalBarGetsTheWidestLineAndTheScroll) {
  // Truncation keeps the 57-column line on one row, so it sets the width instead of wrapping.
  BVAR(XBUFFER(buf), truncate_lines) = Qt;
  del_range(BEG, Z);
  insert_string("short\n");
  insert_string((std::string(57, 'w') + "\n").c_str());
  insert_string("mid-length line\n");
  int text_width = window_box_width(w, area_text);
  struct hcase {
    int hscroll;
  } cases[] = {{0}, {7}, {50}};
  for (const hcase &c : cases) {
    SCOPED_TRACE(c.hscroll);
    w->hscroll = c.hscroll;
    show_from(1);
    set_horizontal_scroll_bar(w);
    EXPECT_EQ(horizontal_seen.w, w);
    int start = c.hscroll * f->column_width;
    EXPECT_EQ(horizontal_seen.position, start);
    EXPECT_EQ(horizontal_seen.portion, text_width);
    // The widest line, or the scrolled text area when that reaches further.
    int widest = 57 * f->column_width;
    int whole = std::max(widest, start + text_width);
    EXPECT_GE(horizontal_seen.whole, widest);
    EXPECT_LE(horizontal_seen.whole, whole + f->column_width);  // its newline may count
    EXPECT_EQ(w->hscroll_whole, horizontal_seen.whole);
    // Past the newline's allowance the scrolled text area decides the whole exactly: with a
    // 20-column area, a scroll of 50 gives 70, while 0 and 7 stay below 57.
    if (start + text_width > widest + f->column_width) {
      EXPECT_EQ(horizontal_seen.whole, start + text_width);
    }
  }
  w->hscroll = 0;
}

}  // namespace
