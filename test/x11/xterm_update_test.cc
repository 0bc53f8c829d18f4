// Updates of X frames on the private server: back buffers shown only when
// a frame is complete, nothing flushed while redisplay is inhibited, frames
// drawn straight to their windows without double buffering, the extended
// sync counter's arithmetic, and waiting for a compositor (a peer client)
// that answers or never does.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xlibint.h>
#include <X11/extensions/sync.h>

#include "x_frame.h"
#include "xvfb_server.h"

#include "data.h"
#include "frame.h"
#include "globals.h"
#include "lisp_test_util.h"
#include "lread.h"
#include "xfns.h"
#include "xterm-display.h"

namespace {

class XUpdate : public XTerminalTest {
 protected:
  void SetUp() override {
    XTerminalTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    saved_inhibit = Vinhibit_redisplay;
  }
  void TearDown() override {
    Vinhibit_redisplay = saved_inhibit;
    for (lisp_object fr : frames) free_test_x_frame(fr);
    frames.clear();
    XTerminalTest::TearDown();
  }
  // A mapped, visible 40x30 frame of DISPLAY, black on white, with its GCs.
  frame *make_frame(x_display_info *display, bool double_buffered) {
    lisp_object fr = make_test_x_frame(display);
    frames.push_back(fr);
    frame *f = XFRAME(fr);
    x_frame_output *out = FRAME_X_OUTPUT(f);
    XMapWindow(display->display, out->window_desc);
    f->visible = 1;
    f->foreground_pixel = black, f->background_pixel = white;
    if (double_buffered) set_up_x_back_buffer(f);
    x_make_gc(f);
    XSync(display->display, False);
    return f;
  }
  // The pixel at X, Y of F's window as the server shows it.
  static unsigned long window_pixel(frame *f, int x = 5, int y = 5) {
    Display *dpy = FRAME_X_DISPLAY(f);
    XSync(dpy, False);
    XImage *image = XGetImage(dpy, FRAME_X_OUTPUT(f)->window_desc, x, y, 1, 1, AllPlanes, ZPixmap);
    if (!image) return ~0ul;
    unsigned long p = XGetPixel(image, 0, 0);
    XDestroyImage(image);
    return p;
  }
  // Fill F's drawable with PIXEL through the primitives.
  static void paint(frame *f, unsigned long pixel) {
    GC gc = FRAME_X_OUTPUT(f)->normal_gc;
    XSetForeground(FRAME_X_DISPLAY(f), gc, pixel);
    x_fill_rectangle(f, gc, 0, 0, 40, 30, false);
  }
  // Whether requests wait in Xlib's output buffer, not yet sent.
  static bool unflushed(Display *dpy) { return dpy->bufptr != dpy->buffer; }
  // Give F an extended sync counter at 0.
  static void give_counter(frame *f) {
    XSyncValue zero;
    XSyncIntToValue(&zero, 0);
    FRAME_X_OUTPUT(f)->extended_frame_counter = XSyncCreateCounter(FRAME_X_DISPLAY(f), zero);
  }
  static int64_t server_counter(frame *f) {
    XSyncValue v;
    if (!XSyncQueryCounter(FRAME_X_DISPLAY(f), FRAME_X_OUTPUT(f)->extended_frame_counter, &v)) return -1;
    return int64_t(uint64_t(uint32_t(XSyncValueHigh32(v))) << 32 | XSyncValueLow32(v));
  }
  std::vector<lisp_object> frames;
  lisp_object saved_inhibit = Qnil;
  static constexpr unsigned long white = 0xffffff, black = 0, red = 0xff0000, blue = 0x0000ff;
};

TEST_F(XUpdate, BackBuffersAreShownOnlyWhenComplete) {
  ASSERT_TRUE(dpyinfo->supports_xdbe);
  frame *f = make_frame(dpyinfo, true);
  x_frame_output *out = FRAME_X_OUTPUT(f);
  Fset(intern("xu-frame"), frames.back());
  EXPECT_EQ(value_or_error("(x-double-buffered-p xu-frame)"), "t");
  XClearArea(FRAME_X_DISPLAY(f), out->window_desc, 0, 0, 0, 0, False);
  EXPECT_EQ(window_pixel(f), white);
  x_update_begin(f);
  EXPECT_FALSE(out->update_complete);
  paint(f, red);
  EXPECT_TRUE(out->need_buffer_flip);
  // Input while the update runs shows nothing of it.
  x_flush_dirty_back_buffer_on(f);
  EXPECT_EQ(window_pixel(f), white);
  EXPECT_TRUE(out->need_buffer_flip);
  x_update_end(f);
  EXPECT_EQ(window_pixel(f), white);
  XTframe_up_to_date(f);
  EXPECT_TRUE(out->update_complete);
  EXPECT_FALSE(out->need_buffer_flip);
  EXPECT_EQ(window_pixel(f), red);
  // Drawing on a complete frame is shown on input, unless it is garbaged.
  paint(f, blue);
  f->garbaged = true;
  x_flush_dirty_back_buffer_on(f);
  EXPECT_EQ(window_pixel(f), red);
  f->garbaged = false;
  x_flush_dirty_back_buffer_on(f);
  EXPECT_EQ(window_pixel(f), blue);
  EXPECT_FALSE(out->need_buffer_flip);
  // The redisplay interface's flush flips a dirty buffer.
  ASSERT_EQ(x_redisplay_interface.flush_display, x_flip_and_flush);
  paint(f, red);
  x_redisplay_interface.flush_display(f);
  EXPECT_EQ(window_pixel(f), red);
  // The back buffer keeps its contents across a swap.
  paint(f, blue);
  XTbuffer_flipping_unblocked_hook(f);
  EXPECT_EQ(window_pixel(f), blue);
  XSetForeground(FRAME_X_DISPLAY(f), out->normal_gc, red);
  x_fill_rectangle(f, out->normal_gc, 0, 0, 2, 2, false);
  show_back_buffer(f);
  EXPECT_EQ(window_pixel(f, 1, 1), red);
  EXPECT_EQ(window_pixel(f, 5, 5), blue);
}

TEST_F(XUpdate, NothingIsFlushedWhileRedisplayIsInhibited) {
  frame *f = make_frame(dpyinfo, true);
  x_frame_output *out = FRAME_X_OUTPUT(f);
  Display *dpy = FRAME_X_DISPLAY(f);
  XClearArea(dpy, out->window_desc, 0, 0, 0, 0, False);
  XSync(dpy, False);
  Vinhibit_redisplay = Qt;
  x_update_begin(f);
  paint(f, red);
  ASSERT_TRUE(unflushed(dpy));
  x_flip_and_flush(f);
  x_flush(f);
  x_flush(nullptr);
  EXPECT_TRUE(unflushed(dpy));
  EXPECT_TRUE(out->need_buffer_flip);
  EXPECT_FALSE(out->update_complete);
  // A tooltip is still shown, though not flushed.
  f->tooltip = true;
  x_flip_and_flush(f);
  EXPECT_FALSE(out->need_buffer_flip);
  EXPECT_TRUE(out->update_complete);
  EXPECT_TRUE(unflushed(dpy));
  f->tooltip = false;
  EXPECT_EQ(window_pixel(f), red);
  // Once allowed again, the flush is sent.
  Vinhibit_redisplay = Qnil;
  paint(f, blue);
  x_flip_and_flush(f);
  EXPECT_FALSE(unflushed(dpy));
  EXPECT_EQ(window_pixel(f), blue);
}

TEST_F(XUpdate, WithoutDoubleBufferingDrawingGoesStraightToTheWindow) {
  frame *f = make_frame(dpyinfo, true);
  x_frame_output *out = FRAME_X_OUTPUT(f);
  Fset(intern("xu-frame"), frames.back());
  EXPECT_EQ(value_or_error("(progn (modify-frame-parameters xu-frame '((inhibit-double-buffering . t)))"
                           " (x-double-buffered-p xu-frame))"),
            "nil");
  EXPECT_EQ(out->draw_desc, out->window_desc);
  x_update_begin(f);
  paint(f, red);
  EXPECT_EQ(window_pixel(f), red);  // before the update ends
  x_update_end(f);
  XTframe_up_to_date(f);
  EXPECT_FALSE(out->need_buffer_flip);
  EXPECT_EQ(window_pixel(f), red);
}

TEST_F(XUpdate, ExtendedCounterArithmetic) {
  frame *f = make_frame(dpyinfo, false);
  x_frame_output *out = FRAME_X_OUTPUT(f);
  give_counter(f);
  constexpr int64_t max = INT64_MAX;
  struct {
    int64_t current;
    bool pending;
    int64_t resize, begun, finished;
  } cases[] = {
      {6, false, 0, 9, 12},
      {4, false, 0, 5, 8},
      {0, true, 9, 13, 16},            // an odd resize value is raised first
      {0, true, 10, 13, 16},
      {5, false, 0, 5, 8},             // a frame in progress starts no other
      {7, false, 0, 7, 8},
      {max - 1, false, 0, 3, 4},       // 2^63 - 2 overflows to 3
      {max - 2, false, 0, max - 2, 0}, // odd, 1 modulo 4: the end overflows to 0
      {max, false, 0, max, 0},
      {0, true, max, 1, 4},            // raising the resize value overflows to 0
      {(int64_t(1) << 32) + 2, false, 0, (int64_t(1) << 32) + 5, (int64_t(1) << 32) + 8},
      {-2, false, 0, 1, 4},
  };
  for (auto &c : cases) {
    out->current_extended_counter_value = c.current;
    out->extended_value_pending = c.pending;
    out->pending_extended_counter_value = c.resize;
    x_sync_update_begin(f);
    EXPECT_EQ(out->current_extended_counter_value, c.begun) << c.current << " / " << c.resize;
    EXPECT_FALSE(out->extended_value_pending);
    if (c.begun != c.current) {
      EXPECT_EQ(server_counter(f), c.begun) << c.current;
    }
    x_sync_update_finish(f);
    EXPECT_EQ(out->current_extended_counter_value, c.finished) << c.current << " / " << c.resize;
    EXPECT_EQ(server_counter(f), c.finished) << c.current;
  }
  // An even value is no frame to finish.
  out->current_extended_counter_value = 8;
  x_sync_update_finish(f);
  EXPECT_EQ(out->current_extended_counter_value, 8);
  // Only synchronised frames wait for the compositor afterwards.
  EXPECT_FALSE(out->waiting_for_frame_drawn);
  out->use_frame_synchronization = true;
  x_update_begin(f);
  EXPECT_EQ(out->current_extended_counter_value, 9);
  EXPECT_NE(out->frame_start_time, 0);
  x_update_end(f);
  EXPECT_EQ(out->current_extended_counter_value, 12);
  EXPECT_TRUE(out->waiting_for_frame_drawn);
  // A frame without an extended counter has none to move.
  out->use_frame_synchronization = false;
  out->waiting_for_frame_drawn = false;
  frame *g = make_frame(dpyinfo, false);
  FRAME_X_OUTPUT(g)->current_extended_counter_value = 6;
  x_sync_update_begin(g);
  EXPECT_EQ(FRAME_X_OUTPUT(g)->current_extended_counter_value, 6);
}

TEST_F(XUpdate, ABasicSyncRequestIsAnsweredWhenTheFrameIsUpToDate) {
  frame *f = make_frame(dpyinfo, false);
  x_frame_output *out = FRAME_X_OUTPUT(f);
  XSyncValue zero;
  XSyncIntToValue(&zero, 0);
  out->basic_frame_counter = XSyncCreateCounter(FRAME_X_DISPLAY(f), zero);
  out->pending_basic_counter_value = (int64_t(3) << 32) + 77;
  out->basic_value_pending = true;
  XTframe_up_to_date(f);
  EXPECT_FALSE(out->basic_value_pending);
  XSyncValue v;
  ASSERT_TRUE(XSyncQueryCounter(FRAME_X_DISPLAY(f), out->basic_frame_counter, &v));
  EXPECT_EQ(XSyncValueHigh32(v), 3);
  EXPECT_EQ(XSyncValueLow32(v), 77u);
}

// A frame-drawn message to F stamped STAMP.
XEvent frame_drawn(frame *f, uint64_t stamp) {
  XEvent e = {};
  e.xclient.type = ClientMessage;
  e.xclient.window = FRAME_OUTER_WINDOW(f);
  e.xclient.message_type = FRAME_DISPLAY_INFO(f)->atom_net_wm_frame_drawn;
  e.xclient.format = 32;
  e.xclient.data.l[2] = long(stamp & 0xffffffffu);
  e.xclient.data.l[3] = long(stamp >> 32);
  return e;
}

TEST_F(XUpdate, FrameTimesOnTheLocalClock) {
  frame *f = make_frame(dpyinfo, false);
  x_frame_output *out = FRAME_X_OUTPUT(f);
  constexpr uint64_t start = (uint64_t(5) << 32) + 1000;
  struct {
    bool monotonic;
    int64_t offset;
    int64_t frame_start;
    uint64_t stamp;
    int64_t duration;
  } cases[] = {
      {true, 0, int64_t(start), start + 2500, 2500},
      {true, 0, int64_t(start), start - 1, 0},    // drawn before it was begun
      {true, 0, 0, start, 0},                     // no start recorded
      {false, 0, int64_t(start), start + 2500, 0}, // the server's clock not known yet
      {false, 700, int64_t(start), start + 2500, 1800},
      {false, -700, int64_t(start), start + 2500, 3200},
      {false, INT64_MIN + 1, int64_t(start), start, 0},  // the conversion overflows
  };
  for (auto &c : cases) {
    dpyinfo->server_time_monotonic = c.monotonic;
    dpyinfo->server_time_offset = c.offset;
    out->frame_start_time = c.frame_start;
    out->last_frame_duration = -1;
    XEvent e = frame_drawn(f, c.stamp);
    x_sync_note_frame_times(dpyinfo, f, &e);
    EXPECT_EQ(out->last_frame_duration, c.duration) << c.monotonic << " " << c.offset << " " << c.stamp;
  }
  // The clock is in microseconds and goes forward.
  int64_t a = x_sync_current_monotonic_time();
  usleep(2000);
  int64_t b = x_sync_current_monotonic_time();
  EXPECT_GT(a, 0);
  EXPECT_GE(b - a, 2000);
}

// The compositor peer, on DISPLAY.
x_peer start_compositor() { return start_x_peer_script("compositor-peer"); }

// Frame F taking part in frame synchronisation, its compositor bypass asked for.
void synchronise(frame *f) {
  x_frame_output *out = FRAME_X_OUTPUT(f);
  out->use_frame_synchronization = true;
  store_frame_param(f, Quse_frame_synchronization, Qt);
  long bypass = 2;
  XChangeProperty(FRAME_X_DISPLAY(f), FRAME_OUTER_WINDOW(f), FRAME_DISPLAY_INFO(f)->atom_net_wm_bypass_compositor,
                  XA_CARDINAL, 32, PropModeReplace, reinterpret_cast<unsigned char *>(&bypass), 1);
}

TEST_F(XUpdate, ACompositorThatAnswersEndsTheWait) {
  x_peer peer = start_compositor();
  if (peer.pid < 0) GTEST_SKIP() << "the compositor peer did not start";
  frame *f = make_frame(dpyinfo, false);
  frame *other = make_frame(dpyinfo, false);
  x_frame_output *out = FRAME_X_OUTPUT(f);
  give_counter(f);
  synchronise(f);
  dpyinfo->server_time_monotonic = true;
  testing::internal::CaptureStderr();
  for (int round = 0; round < 3; round++) {
    x_update_begin(f);
    x_update_end(f);
    ASSERT_TRUE(out->waiting_for_frame_drawn);
    uint64_t stamp = uint64_t(out->frame_start_time) + 1500 + uint64_t(round);
    // A message for another window leaves the wait going.
    auto send = [&](frame *to, uint64_t s) {
      return x_peer_command(peer, "drawn " + std::to_string(FRAME_OUTER_WINDOW(to)) + " " +
                                      std::to_string(s & 0xffffffffu) + " " + std::to_string(s >> 32));
    };
    ASSERT_EQ(send(other, stamp), "ok");
    ASSERT_EQ(send(f, stamp), "ok");
    x_update_begin(f);  // waits for the message
    EXPECT_FALSE(out->waiting_for_frame_drawn);
    EXPECT_EQ(out->last_frame_duration, 1500 + round);
    x_update_end(f);
    out->waiting_for_frame_drawn = false;
    // The other window's message is still queued for the event loop.
    XEvent e;
    EXPECT_TRUE(XCheckTypedWindowEvent(FRAME_X_DISPLAY(f), FRAME_OUTER_WINDOW(other), ClientMessage, &e));
  }
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_TRUE(out->use_frame_synchronization);
  stop_x_peer(peer);
}

TEST_F(XUpdate, ACompositorThatNeverAnswersLosesSynchronisation) {
  frame *f = make_frame(dpyinfo, false);
  x_frame_output *out = FRAME_X_OUTPUT(f);
  x_display_info *d = dpyinfo;
  give_counter(f);
  synchronise(f);
  auto bypass_property = [&] {
    Atom type = None;
    int format;
    unsigned long n, after;
    unsigned char *data = nullptr;
    XGetWindowProperty(d->display, FRAME_OUTER_WINDOW(f), d->atom_net_wm_bypass_compositor, 0, 1, False,
                       AnyPropertyType, &type, &format, &n, &after, &data);
    if (data) XFree(data);
    return type != None;
  };
  ASSERT_TRUE(bypass_property());
  const std::string first =
      "Warning: compositing manager spent more than 1 second drawing a frame.  Frame synchronization will be "
      "disabled if this happens again\n";
  const std::string second =
      "Warning: compositing manager spent more than 1 second drawing a frame.  Frame synchronization has been "
      "disabled\n";
  x_update_begin(f);
  x_update_end(f);
  testing::internal::CaptureStderr();
  x_update_begin(f);  // gives up after its time
  EXPECT_EQ(testing::internal::GetCapturedStderr(), first);
  EXPECT_TRUE(out->use_frame_synchronization);
  EXPECT_TRUE(bypass_property());
  x_update_end(f);
  EXPECT_TRUE(out->waiting_for_frame_drawn);
  testing::internal::CaptureStderr();
  x_update_begin(f);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), second);
  EXPECT_FALSE(out->use_frame_synchronization);
  EXPECT_FALSE(out->waiting_for_frame_drawn);
  EXPECT_FALSE(bypass_property());
  EXPECT_EQ(repr(get_frame_param(f, Quse_frame_synchronization)), "nil");
  // Later updates no longer wait.
  x_update_end(f);
  EXPECT_FALSE(out->waiting_for_frame_drawn);
  testing::internal::CaptureStderr();
  x_update_begin(f);
  x_update_end(f);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

// Round trips in the proxy's log from line FROM on, counted as the shared
// counter counts them; *LINES gets the log's length.
int round_trips_after(const xtrace_proxy &proxy, size_t from, size_t *lines) {
  std::ifstream log(proxy.log);
  std::string line;
  size_t n = 0;
  int trips = 0;
  unsigned last_request = 0, seq;
  char dir;
  while (std::getline(log, line)) {
    if (n++ < from) continue;
    if (sscanf(line.c_str(), "%*x:%c:%x:", &dir, &seq) != 2) continue;
    if (dir == '<' && line.find("Request(") != std::string::npos)
      last_request = seq;
    else if (dir == '>' && line.find("Reply to") != std::string::npos && seq == last_request)
      trips++;
  }
  *lines = n;
  return trips;
}

TEST_F(XUpdate, UpdatesMakeNoRoundTrip) {
  scoped_xtrace proxy(x_display_name());
  if (proxy.name.empty()) GTEST_SKIP() << "xtrace could not be started";
  x_display_info *traced = open_x_terminal(proxy.name);
  ASSERT_NE(traced, nullptr);
  frame *f = make_frame(traced, true);
  give_counter(f);
  size_t mark = 0;
  round_trips_after(proxy, 0, &mark);
  GC gc = FRAME_X_OUTPUT(f)->normal_gc;
  for (int update = 0; update < 3; update++) {
    x_update_begin(f);
    for (int i = 0; i < 20; i++) {
      x_clear_area(f, 0, i, 40, 1);
      x_fill_rectangle(f, gc, i, i, 3, 1, true);
      x_clear_rectangle(f, gc, i, 0, 1, 3, true);
      XRectangle clip = {short(i), 0, 5, 5};
      x_set_clip_rectangles(f, gc, &clip, 1);
      x_draw_rectangle(f, gc, 0, 0, 4, 4);
      x_reset_clip_rectangles(f, gc);
    }
    x_update_end(f);
    XTframe_up_to_date(f);
    x_flip_and_flush(f);
  }
  XSync(traced->display, False);  // the one round trip, to see it all done
  EXPECT_EQ(round_trips_after(proxy, mark, &mark), 1);
  EXPECT_EQ(FRAME_X_OUTPUT(f)->current_extended_counter_value, 12);
  for (lisp_object fr : frames) free_test_x_frame(fr);
  frames.clear();
  x_delete_terminal(traced->terminal_);
}

}  // namespace
