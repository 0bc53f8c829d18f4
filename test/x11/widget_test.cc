// The frame widget class on a private server of test/x11/with-xvfb: a frame
// record of 10-pixel columns, 20-pixel lines, 8-pixel fringes, internal
// border 2 and no scroll bars, held by a ReridFrame widget in a shell of its
// own; geometry answers, size hints as xprop reads them, resizes reaching
// the frame, exposures and the frame-size history.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>

#include <X11/Shell.h>
#include <X11/StringDefs.h>

#include "child_process.h"
#include "alloc.h"
#include "dispnew.h"
#include "eval.h"
#include "face.h"
#include "frame.h"
#include "frame_world.h"
#include "globals.h"
#include "lisp_test_util.h"
#include "lisp_world.h"
#include "terminal.h"
#include "widget.h"
#include "xdisp.h"
#include "xt_session.h"
#include "xterm-display.h"

namespace {

// The tests drive the frame widget through Xt against a live X server and check both directions:
// frame fields reaching the widget, its window and its size hints, and widget sizes and exposures
// coming back to the frame. The suite shares one Xt session, while each test gets a new frame with
// an 800 by 500 text area. A test changes the frame first if creation should see the change, then
// calls make_widget, which returns once the window can be seen. Since X events arrive later,
// results caused by the server are awaited with wait_for.
std::string shell_output(const std::string &cmd) { return run_command(cmd, true).out; }

// SetUp installs count_flush as the terminal's flush hook and zeroes this counter, so the exposure
// test can tell how many Expose events were handled.
int flushes;
void count_flush(frame *) { flushes++; }

class FrameWidget : public window_world_test {
 protected:
  // Without DISPLAY no session is opened and dpy stays null, which is what SetUp tests before it
  // skips.
  static void SetUpTestSuite() {
    window_world_test::SetUpTestSuite();
    if (!std::getenv("DISPLAY")) return;
    session = open_xt_session("frametest");
    dpy = session.dpy;
  }
  // The skip comes before the frame is made, and gtest still calls TearDown after it, so f and
  // shell must be null-checked there.
  void SetUp() override {
    if (!dpy) GTEST_SKIP() << "no X server (run under test/x11/with-xvfb)";
    window_world_test::SetUp();
    // The terminal and its redisplay interface are made once and shared by the tests that follow.
    // Both are static because the terminal keeps a pointer to rif.
    static terminal *t;
    if (!t) {
      t = test_terminal(terminal_x_window, "frame-widget-x");
      static redisplay_interface rif;
      rif.flush_display = count_flush;
      t->rif = &rif;
    }
    f = XFRAME(live_frame(true, t));
    f->column_width = 10, f->line_height = 20;
    f->left_fringe_width = f->right_fringe_width = 8;
    f->internal_border_width = 2;
    f->vertical_scroll_bar_type = vertical_scroll_bar_none;
    f->horizontal_scroll_bars = false;
    // The size given is that of the text area. The native size adds 16 pixels of fringes and 4 of
    // borders to the width, 800 + 20 = 820, and the borders alone to the height, 500 + 4 = 504.
    adjust_frame_size(f, 800, 500, 5, false, Qnil);
    output = {};
    output.border_pixel = 0x123456, output.cursor_pixel = 0x654321;
    // The frame points into the fixture object, which lasts for one test only, so TearDown has to
    // clear this pointer.
    f->output_data = &output;
    f->background_pixel = 0xeeeeee, f->foreground_pixel = 0x111111;
    flushes = 0;
    frame_resize_pixelwise = false;
  }
  void TearDown() override {
    // Destroying the shell destroys the frame widget inside it. This and settle() come before
    // output_data is cleared, so the frame still has its output while the widget goes away.
    if (shell) XtDestroyWidget(shell);
    settle();
    frame_resize_pixelwise = false;
    Vframe_size_history = Qnil;
    if (f) f->output_data = nullptr;
    window_world_test::TearDown();
  }

  // The shell and its frame widget, realised.
  void make_widget() {
    shell = XtVaAppCreateShell("frametest", "Rerid", applicationShellWidgetClass, dpy, nullptr);
    // The frame must be given at creation: NoFrameNoWidget shows that the process exits without
    // it.
    w = XtVaCreateManagedWidget("frame", reridFrameClass(), shell, XtNreridFrame, f, nullptr);
    XtRealizeWidget(shell);
    // Mapping is asynchronous, so a test that went on at once could query or clear a window that
    // is not on the screen yet.
    wait_for([&] { return window_viewable(dpy, XtWindow(w)); });
  }
  static bool wait_for(const std::function<bool()> &cond) { return xt_wait_for(session, cond); }
  static void settle() {
    if (dpy) xt_settle(session);
  }
  ReridFrameWidget rw() { return reinterpret_cast<ReridFrameWidget>(w); }

  static xt_session session;
  static Display *dpy;
  frame *f = nullptr;
  x_frame_output output;
  Widget shell = nullptr, w = nullptr;
};
xt_session FrameWidget::session;
Display *FrameWidget::dpy;

TEST_F(FrameWidget, ItStartsFromTheFrame) {
  ASSERT_EQ(f->native_width, 820);  // 80 columns, the fringes and the borders
  ASSERT_EQ(f->native_height, 504);
  output.menu_bar_height = 25;
  make_widget();
  EXPECT_EQ(w->core.width, 820);
  EXPECT_EQ(w->core.height, 504);  // the full size, once the menu bar's was subtracted for the log
  EXPECT_EQ(w->core.background_pixel, 0xeeeeeeu);
  EXPECT_EQ(w->core.border_pixel, 0x123456u);
  EXPECT_EQ(rw()->rerid.foreground_pixel, 0x111111u);
  EXPECT_EQ(rw()->rerid.cursor_color, 0x654321u);
  EXPECT_EQ(rw()->rerid.internal_border_width, 2);
  EXPECT_EQ(rw()->rerid.frame, f);
  XWindowAttributes a;
  ASSERT_TRUE(XGetWindowAttributes(dpy, XtWindow(w), &a));
  // your_event_mask holds what this client itself selected on the window, so the exact comparison
  // fails as soon as one event type is added or dropped.
  EXPECT_EQ(a.your_event_mask, 7045245);
  f->internal_border_width = 5;
  // Changing the frame's border does not change the widget's copy by itself; this call carries the
  // 5 over.
  widget_store_internal_border(w);
  EXPECT_EQ(rw()->rerid.internal_border_width, 5);
  f->internal_border_width = 2;
}

// A size is cut down to whole characters after the 20 pixels of fringes and borders, or the 4 of
// borders in height, are taken off. A width of 805 leaves 785, so 78 columns and 800 pixels; a
// height of 600 leaves 596, so 29 lines and 584.
TEST_F(FrameWidget, GeometryRequestsAreRoundedToWholeCharacters) {
  make_widget();
  // reply_mode names the dimensions the widget wants changed, and the reply sizes stay 0 for the
  // others. At 820x615 the width already fits 80 columns, so only the height comes back, as 30 *
  // 20 + 4 = 604.
  struct geometry_case {
    XtGeometryMask mode;
    int width, height;
    XtGeometryResult result;
    XtGeometryMask reply_mode;
    int reply_width, reply_height;
  } cases[] = {
      {CWWidth | CWHeight, 805, 600, XtGeometryAlmost, CWWidth | CWHeight, 800, 584},  // 78 columns, 29 lines
      {CWWidth | CWHeight, 800, 584, XtGeometryYes, 0, 0, 0},
      {CWWidth, 805, 0, XtGeometryAlmost, CWWidth, 800, 0},
      {CWHeight, 0, 615, XtGeometryAlmost, CWHeight, 0, 604},
      {CWWidth | CWHeight, 820, 615, XtGeometryAlmost, CWHeight, 0, 604},
      {CWWidth | CWHeight, 5, 3, XtGeometryAlmost, CWWidth | CWHeight, 20, 4},  // no room for a character
      {CWX | CWY, 0, 0, XtGeometryYes, 0, 0, 0},
  };
  // The same requests run twice: with pixelwise resizing on, each one is accepted as it stands and
  // the reply proposes no size.
  for (bool pixelwise : {false, true}) {
    frame_resize_pixelwise = pixelwise;
    for (const geometry_case &c : cases) {
      SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) + (pixelwise ? " pixelwise" : ""));
      XtWidgetGeometry request = {}, reply = {};
      request.request_mode = c.mode;
      request.width = Dimension(c.width), request.height = Dimension(c.height);
      XtGeometryResult result = XtQueryGeometry(w, &request, &reply);
      if (pixelwise) {
        EXPECT_EQ(result, XtGeometryYes);
        EXPECT_EQ(reply.request_mode & (CWWidth | CWHeight), 0u);
        continue;
      }
      EXPECT_EQ(result, c.result);
      EXPECT_EQ(reply.request_mode & (CWWidth | CWHeight), c.reply_mode);
      // A reply field means something only when its mode bit is set, so an unset one is compared
      // as 0.
      EXPECT_EQ(c.reply_mode & CWWidth ? reply.width : 0, c.reply_width);
      EXPECT_EQ(c.reply_mode & CWHeight ? reply.height : 0, c.reply_height);
    }
  }
  // The conversions themselves, and the 16 bits of Xt sizes.
  int columns = -1, lines = -1;
  pixel_to_char_size(w, 805, 600, &columns, &lines);
  EXPECT_EQ(columns, 78);
  EXPECT_EQ(lines, 29);
  // 3 pixels are less than the fringes and borders need, and the counts stop at 0 instead of going
  // negative.
  pixel_to_char_size(w, 3, 3, &columns, &lines);
  EXPECT_EQ(columns, 0);
  EXPECT_EQ(lines, 0);
  Dimension width, height;
  char_to_pixel_size(w, 10000, 10000, &width, &height);
  EXPECT_EQ(width, 65535);
  EXPECT_EQ(height, 65535);
  // Bars and scroll bars count on both ways; the tool bar wherever it is.
  f->menu_bar_height = 10, f->tab_bar_height = 12, f->tool_bar_height = 14, f->tool_bar_position = Qbottom;
  f->vertical_scroll_bar_type = vertical_scroll_bar_right, f->scroll_bar_width = 15;
  f->horizontal_scroll_bars = true, f->scroll_bar_height = 11;
  char_to_pixel_size(w, 50, 20, &width, &height);
  EXPECT_EQ(width, 500 + 15 + 16 + 4);
  EXPECT_EQ(height, 400 + 10 + 12 + 14 + 11 + 4);
  // Converting 535 by 451 back must give the same 50 by 20, which holds only if both directions
  // count the same bars.
  pixel_to_char_size(w, width, height, &columns, &lines);
  EXPECT_EQ(columns, 50);
  EXPECT_EQ(lines, 20);
  f->menu_bar_height = f->tab_bar_height = f->tool_bar_height = 0, f->tool_bar_position = Qtop;
  f->vertical_scroll_bar_type = vertical_scroll_bar_none, f->horizontal_scroll_bars = false;
}

// The lines of `xprop WM_NORMAL_HINTS' for the shell's window.
std::string normal_hints(Widget shell) {
  return shell_output("xprop -id " + window_hex(XtWindow(shell)) + " WM_NORMAL_HINTS");
}

// The window manager counts characters from the base size, so the base is the window with no
// columns or lines: what the shell adds, plus 20 by 4. The minimum size is the same.
TEST_F(FrameWidget, SizeHintsFollowTheCharacterGrid) {
  make_widget();
  // What the shell adds around the widget, plus the fringes and borders.
  int base_width = shell->core.width - w->core.width + 16 + 4;
  int base_height = shell->core.height - w->core.height + 4;
  std::string hints = normal_hints(shell);
  auto size = [](const char *what, int a, int b) {
    return std::string(what) + ": " + std::to_string(a) + " by " + std::to_string(b);
  };
  EXPECT_NE(hints.find(size("program specified minimum size", base_width, base_height)), std::string::npos) << hints;
  EXPECT_NE(hints.find(size("program specified resize increment", 10, 20)), std::string::npos) << hints;
  EXPECT_NE(hints.find(size("program specified base size", base_width, base_height)), std::string::npos) << hints;
  // The update reports whether the hints changed. Realizing the widget has already set these, so
  // false is due here, and true once the increments go from 10 by 20 to 1 by 1.
  EXPECT_FALSE(widget_update_wm_size_hints(shell, w));  // nothing new
  frame_resize_pixelwise = true;
  EXPECT_TRUE(widget_update_wm_size_hints(shell, w));
  // xprop is a separate client and sees only what the server has processed, so the new hints must
  // leave Xlib's buffer first.
  XSync(dpy, False);
  hints = normal_hints(shell);
  EXPECT_NE(hints.find(size("program specified resize increment", 1, 1)), std::string::npos) << hints;
}

TEST_F(FrameWidget, AResizeReachesTheFrame) {
  make_widget();
  // Through Xt: the core size goes to the frame as a pending size.
  rw()->rerid.internal_border_width = 3;
  // The resize is taken as it is, not rounded: 905 is no whole number of columns. It also copies
  // the widget's internal border, set to 3 above, into the frame.
  XtResizeWidget(w, 905, 604, 0);
  EXPECT_TRUE(f->new_size_pending);
  EXPECT_EQ(f->new_width, 905);
  EXPECT_EQ(f->new_height, 604);
  EXPECT_EQ(f->internal_border_width, 3);
  // Both copies of the border go back to 2 before the pending size is applied.
  rw()->rerid.internal_border_width = 2;
  f->internal_border_width = 2;
  // Until this call the new size is only noted in new_width and new_height; here it becomes the
  // native size and the pending flag is cleared.
  do_pending_window_change(false);
  EXPECT_EQ(f->native_width, 905);
  EXPECT_EQ(f->native_height, 604);
  EXPECT_FALSE(f->new_size_pending);

  // From outside: another client resizes the shell's window.
  shell_output("xdotool windowsize " + window_hex(XtWindow(shell)) + " 700 450");
  // xdotool's request returns as an event through Xt, so the test waits for this very size instead
  // of for just any pending one.
  ASSERT_TRUE(wait_for([&] { return f->new_size_pending && f->new_width == 700 && f->new_height == 450; }))
      << f->new_width << "x" << f->new_height;
  EXPECT_EQ(w->core.width, 700);
}

TEST_F(FrameWidget, AnExposureForwardsItsRectangle) {
  make_widget();
  settle();
  // With its basic faces counted as realized and its windows in the middle
  // of an update, an exposure reaches the windows and marks the frame garbaged.
  adjust_frame_glyphs(f);
  ASSERT_NE(XWINDOW(f->root_window)->current_matrix, nullptr);
  face_cache *saved_cache = f->face_cache_;
  face_cache counted{};
  counted.by_id_used = BASIC_FACE_ID_SENTINEL;
  f->face_cache_ = &counted;
  XWINDOW(f->root_window)->needs_screen_update = true;
  XWINDOW(f->minibuffer_window)->needs_screen_update = true;
  settle();  // the exposures of the mapping come first
  f->garbaged = false;
  // Read after settle(), so that the exposures caused by mapping the window are not in the count.
  int before = flushes;
  XClearArea(dpy, XtWindow(w), 10, 12, 30, 40, True);
  ASSERT_TRUE(wait_for([&] { return flushes == before + 1; }));
  EXPECT_TRUE(f->garbaged);
  // Every Expose event is delivered, none merged into another.
  f->garbaged = false;
  // The areas start at x 0, 100 and 200 and are 20 wide, so they do not touch. Three events on top
  // of the earlier one make before + 4.
  for (int i = 0; i < 3; i++) XClearArea(dpy, XtWindow(w), 100 * i, 0, 20, 20, True);
  ASSERT_TRUE(wait_for([&] { return flushes == before + 4; }));
  EXPECT_TRUE(f->garbaged);
  XWINDOW(f->root_window)->needs_screen_update = false;
  XWINDOW(f->minibuffer_window)->needs_screen_update = false;
  f->face_cache_ = saved_cache;
}

TEST_F(FrameWidget, TheSizeHistoryRecordsTheWidgetsSteps) {
  // The history is set before the widget is made, because two of the entries looked for come from
  // its creation and realization.
  Vframe_size_history = list1(make_fixnum(20));
  make_widget();
  // The entry checked below holds the size in pixels before the call, 820 by 504, then the 40
  // columns and 10 lines asked for.
  ReridFrameSetCharSize(w, 40, 10);
  std::string history = repr(Vframe_size_history);
  for (const char *what : {"\"update_from_various_frame_slots\") (820 504 820 504)", "\"set_frame_size\")",
                           "\"ReridFrameRealize\") . t", "\"ReridFrameSetCharSize\") (820 504 40 10)"})
    EXPECT_NE(history.find(what), std::string::npos) << what << "\n" << history;
}

TEST_F(FrameWidget, NoFrameNoWidget) {
  // Creating the widget without a frame ends the process, so it happens in a child with an Xt
  // session of its own. Exit status 3 means that the child had no display, which keeps that apart
  // from the expected 1.
  child_result r = run_in_child([] {
    xt_session own = open_xt_session("frameless");
    if (!own.dpy) _exit(3);
    Widget top = XtVaAppCreateShell("frameless", "Rerid", applicationShellWidgetClass, own.dpy, nullptr);
    XtVaCreateWidget("frame", reridFrameClass(), top, nullptr);
  });
  EXPECT_TRUE(WIFEXITED(r.status) && WEXITSTATUS(r.status) == 1) << r.status;
  EXPECT_EQ(r.out, "can't create an rerid frame widget without a frame\n");
}

}  // namespace
