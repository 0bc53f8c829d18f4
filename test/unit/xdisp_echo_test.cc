// The mini-window fitted to its text under each `resize-mini-windows' and
// `max-mini-window-height', and the echo area shown in it, on a text
// terminal of 20 columns and 12 lines whose mini-window starts one line high.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "alloc.h"
#include "buffer.h"
#include "dispnew.h"
#include "eval.h"
#include "frame_world.h"
#include "frame.h"
#include "globals.h"
#include "insdel.h"
#include "lisp_world.h"
#include "matrix_dump.h"
#include "message.h"
#include "tty_window_world.h"
#include "window.h"
#include "xdisp.h"

namespace {

// N lines "m0".."m(N-1)" joined by newlines, without a final one.
std::string lines_of(int n) {
  std::string text;
  for (int k = 0; k < n; k++) text += (k ? "\nm" : "m") + std::to_string(k);
  return text;
}

class MiniWindow : public tty_window_test {
 protected:
  void SetUp() override {
    tty_window_test::SetUp();
    adjust_frame_glyphs(f);
    mini = XWINDOW(f->minibuffer_window);
    shown = mini->contents;
    text = Fget_buffer_create(build_string(" *mini text*"), Qnil);
  }
  void TearDown() override {
    Vresize_mini_windows = Qnil;
    Vmax_mini_window_height = make_float(0.25);
    redisplay_adhoc_scroll_in_resize_mini_windows = true;
    noninteractive = true;
    clear_message(true, true);
    wset_buffer(mini, shown);
    shrink_mini_window(mini);
    tty_window_test::TearDown();
  }
  // The mini-window showing TEXT, HEIGHT lines high.
  void fill(const std::string &s, int height) {
    buffer *old = current_buffer;
    set_buffer_internal_1(XBUFFER(text));
    del_range(BEG, Z);
    insert_string(s.c_str());
    set_buffer_internal_1(old);
    wset_buffer(mini, text);
    set_marker_both(mini->start_marker, text, 1, 1);
    grow_mini_window(mini, height - lines());
    ASSERT_EQ(lines(), height);
  }
  int lines() { return window_box_height(mini) / f->line_height; }
  // The texts of the rows the mini-window shows on the screen.
  std::vector<std::string> on_screen() {
    std::vector<std::string> out;
    glyph_matrix *m = mini->current_matrix;
    for (int i = 0; i < m->row_count; i++) {
      std::string t = row_text(matrix_row(m, i));
      while (!t.empty() && t.back() == ' ') t.pop_back();
      out.push_back(t);
    }
    return out;
  }
  window *mini = nullptr;
  lisp_object shown = Qnil, text = Qnil;
};

TEST_F(MiniWindow, FittedToItsTextWithinTheLimit) {
  lisp_object grow_only = intern("grow-only");
  lisp_object fixnum_max = make_fixnum(MOST_POSITIVE_FIXNUM);
  std::string long_line(45, 'x');  // three rows of the 20-column window
  // Each case: resize-mini-windows, max-mini-window-height, the text, the
  // height before, an exact fit, the height after.  The frame is 12 lines:
  // 0.25 of it is 3.
  struct fit_case {
    const char *name;
    lisp_object mode, limit;
    std::string text;
    int before;
    bool exact;
    int after;
  } cases[] = {
      {"never resized", Qnil, make_float(0.25), lines_of(3), 1, false, 1},
      {"grown to two lines", Qt, make_float(0.25), lines_of(2), 1, false, 2},
      {"a continued line", Qt, make_float(0.25), long_line, 1, false, 3},
      {"at most the fraction", Qt, make_float(0.25), lines_of(10), 1, false, 3},
      {"at most a count of lines", Qt, make_fixnum(2), lines_of(10), 1, false, 2},
      {"shrunk to its text", Qt, make_float(0.25), lines_of(1), 3, false, 1},
      {"a huge count: the frame's height", Qt, fixnum_max, lines_of(6), 1, false, 6},
      {"a huge fraction: the frame's height", Qt, make_float(1e300), lines_of(6), 1, false, 6},
      {"a negative count: one line", Qt, make_fixnum(-5), lines_of(6), 1, false, 1},
      {"a NaN fraction: one line", Qt, make_float(std::nan("")), lines_of(6), 1, false, 1},
      {"another value: a quarter", Qt, Qnil, lines_of(6), 1, false, 3},
      {"grow-only grows", grow_only, make_float(0.25), lines_of(2), 1, false, 2},
      {"grow-only keeps its height", grow_only, make_float(0.25), lines_of(1), 3, false, 3},
      {"grow-only shrinks for an exact fit", grow_only, make_float(0.25), lines_of(1), 3, true, 1},
      {"grow-only shrinks when empty", grow_only, make_float(0.25), "", 3, false, 1},
  };
  for (const fit_case &c : cases) {
    SCOPED_TRACE(c.name);
    buffer *before = current_buffer;
    Vresize_mini_windows = c.mode;
    Vmax_mini_window_height = c.limit;
    fill(c.text, c.before);
    EXPECT_EQ(resize_mini_window(mini, c.exact), c.after != c.before);
    EXPECT_EQ(lines(), c.after);
    // Text of more lines than fit starts where its last lines do (each "mK\n" is 3 characters).
    int n = int(std::count(c.text.begin(), c.text.end(), '\n')) + 1;
    bool scrolled = !NILP(c.mode) && n > c.after;
    EXPECT_EQ(marker_position(mini->start_marker), scrolled ? 1 + 3 * (n - c.after) : 1);
    EXPECT_EQ(current_buffer, before) << "the current buffer is given back";
  }
}

TEST_F(MiniWindow, TooMuchTextShowsItsEnd) {
  Vresize_mini_windows = Qt;
  // Ten lines of "mK\n" (3 characters each): the last three start at 22.
  for (bool adhoc : {true, false}) {
    SCOPED_TRACE(adhoc ? "scrolled to the end" : "left at the start");
    redisplay_adhoc_scroll_in_resize_mini_windows = adhoc;
    fill(lines_of(10), 1);
    resize_mini_window(mini, false);
    EXPECT_EQ(lines(), 3);
    EXPECT_EQ(marker_position(mini->start_marker), adhoc ? 1 + 3 * 7 : 1);
  }
}

TEST_F(MiniWindow, NothingWhileRedisplayIsInhibited) {
  Vresize_mini_windows = Qt;
  fill(lines_of(3), 1);
  specbind(intern("inhibit-redisplay"), Qt);
  EXPECT_FALSE(resize_mini_window(mini, false));
  unbind_to(specpdl_depth() - 1, Qnil);
  EXPECT_EQ(lines(), 1);
}

TEST_F(MiniWindow, AMinibufferOnlyFrameIsFittedAsAWhole) {
  lisp_object frame = live_frame(true, f->terminal_, true);
  struct frame *mf = XFRAME(frame);
  change_frame_size(mf, 20, 1, false, false, true);
  do_pending_window_change(true);
  adjust_frame_glyphs(mf);
  window *w = XWINDOW(mf->minibuffer_window);
  ASSERT_TRUE(FRAME_MINIBUF_ONLY_P(mf));
  lisp_object own = w->contents;
  wset_buffer(w, text);
  buffer *old = current_buffer;
  set_buffer_internal_1(XBUFFER(text));
  del_range(BEG, Z);
  insert_string(lines_of(3).c_str());
  set_buffer_internal_1(old);
  int before = mf->text_lines;
  ASSERT_LT(before, 3);
  // Each case: resize-mini-frames, the frame's lines afterwards.
  for (auto [fit, lines] : {std::pair<lisp_object, int>{Qnil, before}, {Qt, 3}}) {
    SCOPED_TRACE(NILP(fit) ? "not fitted" : "fitted");
    Vresize_mini_frames = fit;
    EXPECT_EQ(resize_mini_window(w, false), lines != before);
    EXPECT_EQ(mf->text_lines, lines);
  }
  Vresize_mini_frames = Qnil;
  wset_buffer(w, own);
}

// --- The echo area shown ------------------------------------------------------------------------

class EchoAreaShown : public MiniWindow {
 protected:
  void SetUp() override {
    MiniWindow::SetUp();
    noninteractive = false;  // an interactive session, whose messages reach the frame
  }
};

TEST_F(EchoAreaShown, AMessageShownAndCleared) {
  message3(build_string("hello there"));
  EXPECT_TRUE(EQ(echo_area_window, f->minibuffer_window));
  EXPECT_EQ(on_screen(), std::vector<std::string>{"hello there"});
  // The message displayed is now also the one displayed last.
  EXPECT_TRUE(EQ(echo_area_buffer_slot(1), echo_area_buffer_slot(0)));
  EXPECT_TRUE(EQ(mini->contents, shown)) << "the mini-window shows its own buffer again";
  message3(Qnil);
  EXPECT_EQ(on_screen(), std::vector<std::string>{""});
  EXPECT_TRUE(NILP(echo_area_buffer_slot(1)));
}

TEST_F(EchoAreaShown, ALongMessageGrowsTheMiniWindow) {
  // Each case: resize-mini-windows, the height of the mini-window for a
  // three-line message, then after a one-line message, then after the
  // command loop's exact fit.
  struct grow_case {
    const char *name;
    lisp_object mode;
    int three, one, exact;
  } cases[] = {
      {"nil", Qnil, 1, 1, 1},
      {"t", Qt, 3, 1, 1},
      {"grow-only", intern("grow-only"), 3, 3, 1},
  };
  for (const grow_case &c : cases) {
    SCOPED_TRACE(c.name);
    Vresize_mini_windows = c.mode;
    message3(build_string(lines_of(3).c_str()));
    EXPECT_EQ(lines(), c.three);
    std::vector<std::string> want = {"m0", "m1", "m2"};
    want.resize(c.three);
    EXPECT_EQ(on_screen(), want);
    message3(build_string("short"));
    EXPECT_EQ(lines(), c.one);
    want.assign(c.one, "");
    want[0] = "short";
    EXPECT_EQ(on_screen(), want);
    resize_echo_area_exactly();
    EXPECT_EQ(lines(), c.exact);
    Vresize_mini_windows = Qt;
    message3(Qnil);
    resize_echo_area_exactly();
    shrink_mini_window(mini);
  }
}

TEST_F(EchoAreaShown, InhibitMessageKeepsTheOldText) {
  message3(build_string("kept"));
  specbind(intern("inhibit-message"), Qt);
  message3(build_string("hidden"));
  unbind_to(specpdl_depth() - 1, Qnil);
  EXPECT_EQ(on_screen(), std::vector<std::string>{"kept"});
}

TEST_F(EchoAreaShown, PrintingToTheEchoAreaAccumulates) {
  lisp("(princ \"one\" t)");
  lisp("(princ \"two\" t)");
  EXPECT_EQ(SSDATA(current_message()), std::string("onetwo"));
  message3(build_string("fresh"));
  lisp("(princ \"three\" t)");
  EXPECT_EQ(SSDATA(current_message()), std::string("three"));
}

}  // namespace
