// The hourglass window and its messages, the keyboard bell and the visible
// flash on a real X frame: the window tree as xwininfo lists it, the
// requests on the wire, and the frame's pixels before, during and after.

#include "image_fixture.h"

#include <X11/cursorfont.h>
#include <X11/extensions/Xfixes.h>

#include <atomic>
#include <fstream>
#include <thread>

#include "globals.h"
#include "terminal.h"
#include "xdisp.h"
#include "xfns.h"
#include "xterm.h"
#include "xvfb_server.h"

namespace {

// Width and line height in pixels. The strips expected in the flash test are LINE rows high.
constexpr int W = 640, LINE = 16;

class XBell : public ImageFrameTest {
 protected:
  void SetUp() override {
    ImageFrameTest::SetUp();
    // A skip or fatal failure in the base SetUp returns only from that function, so it has to be
    // checked here before f is used.
    if (IsSkipped() || HasFatalFailure()) return;
    size(f, 480);
    saved_visible_bell = visible_bell;
  }
  void TearDown() override {
    // TearDown runs even after SetUp skipped; without a frame there is no saved value to put back.
    if (f) visible_bell = saved_visible_bell;
    ImageFrameTest::TearDown();
  }
  // F as a mapped window W wide and HEIGHT high, white, with lines of 16 pixels.
  void size(frame *g, int height) {
    Display *dpy = dpyinfo->display;
    g->foreground_pixel = BlackPixel(dpy, DefaultScreen(dpy));
    g->background_pixel = WhitePixel(dpy, DefaultScreen(dpy));
    // The frame's own fields are set by hand beside the X requests, so that drawing code and
    // server agree on the size.
    g->native_width = W, g->native_height = height, g->line_height = LINE;
    XResizeWindow(dpy, FRAME_X_WINDOW(g), W, unsigned(height));
    XMapWindow(dpy, FRAME_X_WINDOW(g));
    XClearWindow(dpy, FRAME_X_WINDOW(g));
    XSync(dpy, False);
  }
  // The hourglass messages that reached F's window since the last call: 1 or 0 each.
  std::vector<int> messages(frame *g) {
    std::vector<int> out;
    // The sync brings the events already sent into the local queue, and the check below removes
    // the ones it finds. A test can therefore call this once just to discard old messages.
    XSync(dpyinfo->display, False);
    XEvent ev;
    while (XCheckTypedWindowEvent(dpyinfo->display, FRAME_X_WINDOW(g), ClientMessage, &ev))
      if (ev.xclient.message_type == dpyinfo->atom_rerid_tmp && ev.xclient.format == 8) {
        bool rest_zero = true;
        // A format 8 message carries 20 bytes. The first is the flag, and anything but zero in the
        // other 19 turns the result into -1, which matches no expectation.
        for (int i = 1; i < 20; i++) rest_zero &= ev.xclient.data.b[i] == 0;
        out.push_back(rest_zero ? ev.xclient.data.b[0] : -1);
      }
    return out;
  }
  // xwininfo's line for CHILD among PARENT's children, or "".
  std::string xwininfo_child(Window parent, Window child) {
    char id[32];
    snprintf(id, sizeof id, "0x%lx", child);
    std::string out = run_command("xwininfo -children -id " + std::to_string(parent)).out;
    // The space after the id stops a shorter id from matching the start of a longer one, as
    // 0x20000a would in 0x20000ab.
    size_t at = out.find(std::string(id) + " ");
    return at == std::string::npos ? "" : out.substr(at, out.find('\n', at) - at);
  }
  bool saved_visible_bell = false;
};

TEST_F(XBell, HourglassCoversTheFrameAndIsKept) {
  lisp_object shell_fr = make_test_x_frame(dpyinfo, true);
  frame *g = XFRAME(shell_fr);
  x_frame_output *out = FRAME_X_OUTPUT(g);
  Display *dpy = dpyinfo->display;
  // The cursor has to be in place before the first show, because that call creates the window.
  out->hourglass_cursor = XCreateFontCursor(dpy, XC_watch);
  messages(g);

  x_show_hourglass(g);
  Window hourglass = out->hourglass_window;
  ASSERT_NE(hourglass, 0u);
  EXPECT_EQ(messages(g), std::vector<int>{1});
  XWindowAttributes attrs;
  ASSERT_TRUE(XGetWindowAttributes(dpy, hourglass, &attrs));
  // An InputOnly window draws nothing, so the frame's contents stay visible beneath it while the
  // pointer takes the window's cursor.
  EXPECT_EQ(attrs.c_class, InputOnly);
  // A mapped window under an unmapped ancestor reports IsUnviewable, so the test asks only that it
  // is not unmapped.
  EXPECT_NE(attrs.map_state, IsUnmapped);
  // Far larger than the frame, yet within the 16-bit range of X coordinates, so enlarging the
  // frame does not uncover a part of it.
  EXPECT_EQ(attrs.width, 32000);
  EXPECT_EQ(attrs.height, 32000);
  std::string line = xwininfo_child(FRAME_OUTER_WINDOW(g), hourglass);
  EXPECT_NE(line.find("32000x32000+0+0"), std::string::npos) << line;
  // It is the top child, above the frame's window.
  Window root_ret, parent_ret, *children = nullptr;
  unsigned n = 0;
  ASSERT_TRUE(XQueryTree(dpy, FRAME_OUTER_WINDOW(g), &root_ret, &parent_ret, &children, &n));
  ASSERT_GT(n, 0u);
  // XQueryTree lists children from bottom to top, so the last one is the topmost.
  EXPECT_EQ(children[n - 1], hourglass);
  XFree(children);

  x_hide_hourglass(g);
  EXPECT_EQ(messages(g), std::vector<int>{0});
  ASSERT_TRUE(XGetWindowAttributes(dpy, hourglass, &attrs)) << "kept for the next use";
  EXPECT_EQ(attrs.map_state, IsUnmapped);

  x_show_hourglass(g);
  // The same id shows that hiding unmapped the window and did not destroy it.
  EXPECT_EQ(out->hourglass_window, hourglass);
  EXPECT_EQ(messages(g), std::vector<int>{1});
  x_hide_hourglass(g);
  EXPECT_EQ(messages(g), std::vector<int>{0});
  XFreeCursor(dpy, out->hourglass_cursor);
  // Cleared so that freeing the frame does not meet the id of a cursor already freed.
  out->hourglass_cursor = 0;
  free_test_x_frame(shell_fr);
}

TEST_F(XBell, TheHourglassWindowHasTheHourglassShape) {
  // The pointer over the hourglass window looks as over a window whose
  // cursor is the watch itself.
  lisp_object shell_fr = make_test_x_frame(dpyinfo, true);
  frame *g = XFRAME(shell_fr);
  x_frame_output *out = FRAME_X_OUTPUT(g);
  Display *dpy = dpyinfo->display;
  int event_base, error_base;
  if (!XFixesQueryExtension(dpy, &event_base, &error_base)) GTEST_SKIP() << "no XFIXES";
  out->hourglass_cursor = XCreateFontCursor(dpy, XC_watch);
  // The pointer shows a window's cursor only where that window is viewable, which needs the shell
  // mapped as well as the frame's window.
  XtMapWidget(out->shell_widget);
  XMapWindow(dpy, FRAME_X_WINDOW(g));
  x_show_hourglass(g);
  auto image_under_pointer = [&](Window w) {
    XWarpPointer(dpy, None, w, 0, 0, 0, 0, 5, 5);
    XSync(dpy, False);
    XFixesCursorImage *img = XFixesGetCursorImage(dpy);
    std::vector<unsigned long> px;
    if (!img) return px;
    px.assign(img->pixels, img->pixels + img->width * img->height);
    // The size is appended because pixels alone could agree for different shapes, such as 16 by 8
    // and 8 by 16.
    px.push_back(img->width), px.push_back(img->height);
    XFree(img);
    return px;
  };
  // The pointer is sent to the frame's window, but the hourglass lies above it and decides the
  // image.
  std::vector<unsigned long> over_hourglass = image_under_pointer(FRAME_X_WINDOW(g));
  XSetWindowAttributes a = {};
  a.cursor = out->hourglass_cursor;
  Window watch = XCreateWindow(dpy, dpyinfo->root_window, 700, 700, 20, 20, 0, 0, InputOnly, CopyFromParent, CWCursor, &a);
  // The value mask is 0, so the cursor in A is ignored and the window inherits the root's.
  Window plain = XCreateWindow(dpy, dpyinfo->root_window, 750, 750, 20, 20, 0, 0, InputOnly, CopyFromParent, 0, &a);
  XMapWindow(dpy, watch);
  XMapWindow(dpy, plain);
  std::vector<unsigned long> over_watch = image_under_pointer(watch), over_plain = image_under_pointer(plain);
  ASSERT_FALSE(over_watch.empty());
  // Without this difference the next comparison would prove nothing, since any window would look
  // like the watch.
  EXPECT_NE(over_watch, over_plain);
  EXPECT_EQ(over_hourglass, over_watch);
  XDestroyWindow(dpy, watch);
  XDestroyWindow(dpy, plain);
  x_hide_hourglass(g);
  XFreeCursor(dpy, out->hourglass_cursor);
  out->hourglass_cursor = 0;
  free_test_x_frame(shell_fr);
}

TEST_F(XBell, FramesThatNeverShowedItSendNothing) {
  messages(f);
  // Taken after messages, whose sync sends a request of its own. An unchanged serial then proves
  // that hiding put nothing on the connection.
  unsigned long before = XNextRequest(dpyinfo->display);
  x_hide_hourglass(f);
  EXPECT_EQ(XNextRequest(dpyinfo->display), before);
  EXPECT_TRUE(messages(f).empty());
  // Without its widget tree a frame only hears of it; no window is made.
  x_show_hourglass(f);
  EXPECT_EQ(FRAME_X_OUTPUT(f)->hourglass_window, 0u);
  EXPECT_EQ(messages(f), std::vector<int>{1});
  x_hide_hourglass(f);
  // Hiding goes by the window, not by the message sent before: with no window made, no closing 0
  // is sent.
  EXPECT_TRUE(messages(f).empty());
}

TEST_F(XBell, TheSlotsAreFilled) {
  // Comparing addresses catches a slot left empty or swapped with its neighbour, which calling the
  // functions directly would not show.
  redisplay_interface *rif = frame_rif(f);
  ASSERT_NE(rif, nullptr);
  EXPECT_EQ(rif->show_hourglass, x_show_hourglass);
  EXPECT_EQ(rif->hide_hourglass, x_hide_hourglass);
  EXPECT_EQ(rif->scroll_run, x_scroll_run);
  EXPECT_EQ(rif->after_update_window_line, x_after_update_window_line);
  EXPECT_EQ(rif->draw_fringe_bitmap, x_draw_fringe_bitmap);
  EXPECT_EQ(rif->clear_frame_area, x_clear_frame_area);
  EXPECT_EQ(rif->clear_under_internal_border, x_clear_under_internal_border);
  EXPECT_EQ(rif->draw_vertical_window_border, x_draw_vertical_window_border);
  EXPECT_EQ(rif->draw_window_divider, x_draw_window_divider);
  EXPECT_EQ(rif->shift_glyphs_for_insert, x_shift_glyphs_for_insert);
}

TEST_F(XBell, OneKeyboardBellThatMayFail) {
  // The proxy records the requests of a connection opened through it. A second terminal is used so
  // that the fixture's display does not add to the count.
  scoped_xtrace proxy(x_display_name());
  if (proxy.name.empty()) GTEST_SKIP() << "xtrace could not be started";
  x_display_info *traced = open_x_terminal(proxy.name);
  ASSERT_NE(traced, nullptr);
  lisp_object traced_frame = make_test_x_frame(traced);
  frame *g = XFRAME(traced_frame);
  visible_bell = false;
  auto bells = [&] {
    // Pushes buffered requests through the proxy before its record is counted.
    XSync(traced->display, False);
    return count_requests(proxy, "Bell");
  };
  int before = bells();
  // Read after bells, whose sync also takes a serial. If this is N, the bell is N, the sync in the
  // next bells is N+1, and the next request is N+2, a difference of 2.
  unsigned long serial = XNextRequest(traced->display);
  ring_bell(g);  // through the terminal's hook
  EXPECT_EQ(bells() - before, 1);
  EXPECT_EQ(XNextRequest(traced->display) - serial, 2u) << "the bell and the sync";
  // The pointer stands one past the last entry, so at least one must exist before index -1 can be
  // read.
  ASSERT_GT(traced->next_failable_request - traced->failable_requests, 0);
  const failable_request &range = traced->next_failable_request[-1];
  EXPECT_EQ(range.start, serial) << "the bell alone, in a closed range";
  EXPECT_EQ(range.end, serial);

  // A bell the server refuses (its window is gone) is dropped quietly.
  Window real_window = FRAME_X_OUTPUT(g)->window_desc;
  // Creating and destroying a window gives an id that was valid on this connection but now names
  // nothing.
  Window gone = XCreateSimpleWindow(traced->display, traced->root_window, 0, 0, 1, 1, 0, 0, 0);
  XDestroyWindow(traced->display, gone);
  FRAME_X_OUTPUT(g)->window_desc = gone;
  ring_bell(g);
  // The error must arrive while the request is still the latest concern; the real window is put
  // back afterwards, so that freeing the frame works on the right one.
  XSync(traced->display, False);
  FRAME_X_OUTPUT(g)->window_desc = real_window;
  EXPECT_NE(traced->display, nullptr) << "the connection lives on";
  // The refused bell was still sent, so the count rises to 2; what gets dropped is the server's
  // error.
  EXPECT_EQ(bells() - before, 2);
  free_test_x_frame(traced_frame);
  x_delete_terminal(traced->terminal_);
}

// Snapshots of column X of F's window taken by another connection while
// the flash runs: the first that differs from the frame before.
class flash_watcher {
 public:
  // The first column is read before the thread starts, so the connection is never used by two
  // threads at once. The thread starts in the body because members it uses are declared after
  // thread_. Waiting for started_ keeps the caller from ringing before the thread runs. If the
  // display does not open, before_ stays empty.
  flash_watcher(const std::string &display, Window window, int x, int height)
      : window_(window), x_(x), height_(height) {
    dpy_ = XOpenDisplay(display.c_str());
    if (dpy_) before_ = column();
    thread_ = std::thread([this] { watch(); });
    while (!started_) std::this_thread::yield();
  }
  ~flash_watcher() {
    stop_ = true;
    // A failed ASSERT in the test can end the scope early, and destroying a thread that was not
    // joined would terminate the program. After during() there is nothing left to join. The
    // connection closes last, since the thread uses it.
    if (thread_.joinable()) thread_.join();
    if (dpy_) XCloseDisplay(dpy_);
  }
  // Stop watching; the changed column, empty when none was seen.
  std::vector<unsigned long> during() {
    stop_ = true;
    // Joining orders the thread's write to during_ before this read, so the vector needs no lock.
    if (thread_.joinable()) thread_.join();
    return during_;
  }
  std::vector<unsigned long> before_;

 private:
  std::vector<unsigned long> column() {
    std::vector<unsigned long> out;
    // One pixel wide and the full height. A failed read gives an empty column, which the test's
    // size checks report.
    XImage *img = XGetImage(dpy_, window_, x_, 0, 1, unsigned(height_), AllPlanes, ZPixmap);
    if (!img) return out;
    for (int y = 0; y < height_; y++) out.push_back(XGetPixel(img, 0, y));
    XDestroyImage(img);
    return out;
  }
  void watch() {
    // Set before the display is checked, or the constructor would spin forever when there is none.
    started_ = true;
    if (!dpy_) return;
    while (!stop_) {
      std::vector<unsigned long> now = column();
      if (now != before_) {
        during_ = now;
        return;
      }
    }
  }
  Display *dpy_ = nullptr;
  Window window_;
  int x_, height_;
  std::thread thread_;
  // Each is written by one thread and polled by the other, hence atomic.
  std::atomic<bool> started_{false}, stop_{false};
  std::vector<unsigned long> during_;
};

TEST_F(XBell, VisibleFlashInvertsStripsAndRestoresThem) {
  visible_bell = true;
  unsigned long white = f->background_pixel, black = f->foreground_pixel;
  // A strip is 16 rows, inset by the border and the bars. With border 2 and menu bar 20 the upper
  // one is 22 to 38 and the lower 462 to 478. A bottom tool bar of 30 moves the lower end to 480 -
  // 30 - 2 = 448. At height 40, two strips would leave rows 18 to 22 untouched, but a single block
  // from 2 to 38 is expected.
  struct {
    const char *what;
    int height, border, tool_bar, menu_bar;
    std::vector<std::pair<int, int>> inverted;  // [from, to) rows of column 100
  } cases[] = {
      {"a tall frame: its first and last lines", 480, 0, 0, 0, {{0, 16}, {464, 480}}},
      {"with a border and a menu bar", 480, 2, 0, 20, {{22, 38}, {462, 478}}},
      {"the lower strip above a bottom tool bar", 480, 2, 30, 0, {{2, 18}, {432, 448}}},
      {"a frame of two lines: all inside the border", 40, 2, 0, 0, {{2, 38}}},
  };
  for (auto &c : cases) {
    SCOPED_TRACE(c.what);
    size(f, c.height);
    f->internal_border_width = c.border;
    f->menu_bar_height = c.menu_bar;
    f->tool_bar_height = c.tool_bar;
    f->tool_bar_position = c.tool_bar ? intern("bottom") : intern("top");
    XEvent ev;
    while (XCheckWindowEvent(dpyinfo->display, FRAME_X_WINDOW(f), ~0L, &ev)) {
    }
    flash_watcher watcher(x_display_name(), FRAME_X_WINDOW(f), 100, c.height);
    // Catches a connection or a first read that failed, before its empty column is compared with
    // anything.
    ASSERT_EQ(watcher.before_.size(), size_t(c.height));
    ring_bell(f);
    std::vector<unsigned long> during = watcher.during();
    ASSERT_EQ(during.size(), size_t(c.height)) << "no flash seen";
    // The whole column is compared, so a row inverted outside the strips fails as surely as one
    // missed inside them.
    std::vector<unsigned long> want(size_t(c.height), white);
    for (auto [from, to] : c.inverted)
      for (int y = from; y < to; y++) want[size_t(y)] = black;
    EXPECT_EQ(during, want);
    // Read over the frame's own connection, where the server handles requests in order, so the
    // picture includes all that the bell drew.
    XImage *after = XGetImage(dpyinfo->display, FRAME_X_WINDOW(f), 100, 0, 1, unsigned(c.height), AllPlanes, ZPixmap);
    ASSERT_NE(after, nullptr);
    for (int y = 0; y < c.height; y++) EXPECT_EQ(XGetPixel(after, 0, y), white) << "restored at " << y;
    XDestroyImage(after);
  }
  f->menu_bar_height = f->tool_bar_height = 0;
  f->tool_bar_position = intern("top");
}

}  // namespace
