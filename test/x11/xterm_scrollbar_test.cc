// Toolkit scroll bars on a frame of the private server whose window is a
// realized frame widget: the bars the hooks make, their thumbs as the
// widget holds them, the messages their callbacks send, the protected
// window queue, the condemn-redeem-judge protocol and the pointer on a bar.
#include "x_frame.h"

#include "frame_world.h"  // gtest before Xlib

#include <X11/IntrinsicP.h>
#include <X11/Shell.h>
#include <X11/StringDefs.h>
#include <X11/Xaw/Scrollbar.h>

#include <time.h>

#include <cmath>
#include <fstream>
#include <vector>

#include "alloc.h"
#include "atimer.h"
#include "buffer.h"
#include "dispnew.h"
#include "eval.h"
#include "face.h"
#include "frame.h"
#include "globals.h"
#include "lisp_test_util.h"
#include "lisp_world.h"
#include "xfaces.h"
#include "xterm-display.h"
#include "window.h"
#include "xdisp.h"
#include "xfns.h"
#include "xterm.h"

namespace {

constexpr int W = 640, H = 480, LINE = 16;



// The built program under the request tracer: which requests name a bar's
// window.  First, before any test here starts a toolkit timer whose alarm
// would cut the tracer's output short.
class XScrollBarTrace : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no X server (run under test/x11/with-xvfb)";
    if (run_command("command -v xtrace").status != 0) GTEST_SKIP() << "no xtrace";
    char tmpl[] = "/tmp/xterm-scrollbar.XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir = tmpl;
  }
  void TearDown() override {
    if (!dir.empty()) run_command("rm -rf " + dir);
  }
  std::string dir;
};

TEST_F(XScrollBarTrace, AnUnchangedWindowRedisplayedMakesNoScrollBarRequest) {
  const char *script = R"lisp((x-open-connection (getenv-internal "DISPLAY"))
(setq default-frame-alist nil)
(setq f (x-create-frame '((name . "trace") (width . 60) (height . 20) (menu-bar-lines . 0) (tool-bar-lines . 0))))
(select-frame f)
(call-process "xdotool" nil nil nil "search" "--sync" "--onlyvisible" "--name" "trace")
(set-buffer (get-buffer-create "lines"))
(let ((i 0)) (while (< i 300) (insert (format "line %d\n" i)) (setq i (1+ i))))
(goto-char 1)
(set-window-buffer (frame-root-window f) (current-buffer))
(redisplay t)
;; The new bar's exposure is drawn before the count starts.
(let ((n 0)) (while (< n 10) (input-pending-p) (sleep-for 0.03) (setq n (1+ n))))
(x-window-property "RERID_TRACE_SAME" f)
(redraw-frame f)
(redisplay t)
(x-window-property "RERID_TRACE_MOVED" f)
(set-window-start (frame-root-window f) 2000)
(redisplay t)
(x-window-property "RERID_TRACE_END" f)
(let ((b (get-buffer-create "tree")))
  (set-buffer b)
  (call-process "xwininfo" nil b nil "-tree" "-id" (frame-parameter f 'window-id))
  (goto-char 1)
  (re-search-forward "0x\\([0-9a-f]+\\) \"verticalScrollBar\"")
  (princ (format "bar=%s\n" (buffer-substring (match-beginning 1) (match-end 1)))))
)lisp";
  std::string file = dir + "/trace.ol", log = dir + "/trace.log";
  std::ofstream(file) << script;
  run_result r = run_command(std::string(RERID_SOURCE_DIR) + "/test/x11/round-trips --log " + log + " -- " +
                                 RERID_BUILD_DIR + "/rerid --batch -l " + file,
                             true);
  ASSERT_EQ(r.status, 0) << r.out;
  size_t at = r.out.find("bar=");
  ASSERT_NE(at, std::string::npos) << r.out;
  std::string id = r.out.substr(at + 4, r.out.find('\n', at) - at - 4);
  // The trace names windows with eight hex digits.
  while (id.size() < 8) id = "0" + id;
  std::ifstream in(log);
  std::string line;
  int section = 0, naming[3] = {0, 0, 0};
  std::string seen[3];
  while (std::getline(in, line)) {
    if (line.find("RERID_TRACE_SAME") != std::string::npos) section = std::max(section, 1);
    if (line.find("RERID_TRACE_MOVED") != std::string::npos) section = std::max(section, 2);
    if (line.find("RERID_TRACE_END") != std::string::npos) section = 3;
    if (section >= 1 && section <= 2 && line.find(":<:") != std::string::npos &&
        line.find("0x" + id) != std::string::npos) {
      naming[section]++;
      seen[section] += line + "\n";
    }
  }
  EXPECT_EQ(section, 3);
  EXPECT_EQ(naming[1], 0) << seen[1];  // redisplayed as it was: nothing for the bar
  EXPECT_GT(naming[2], 0);  // the thumb moved: the bar is drawn again
}

// The toolkit keeps the scroll bars' stipple per screen beyond the
// display that made it, so these tests share one display, left open.
class XScrollBars : public ::testing::Test {
 protected:
  void SetUp() override {
    ensure_lisp_world();
    if (x_display_name().empty()) GTEST_SKIP() << "no X server (run under test/x11/with-xvfb)";
    static x_display_info *shared = open_x_terminal();
    // A message starts the toolkit timer: its alarm needs the timers' handler.
    static bool timers = (init_atimer(), true);
    (void)timers;
    dpyinfo = shared;
    ASSERT_NE(dpyinfo, nullptr);
    // The window-state events the bars' tests read show the frame, whose
    // title is then worked out and encoded.
    Vcharset_map_path = list1(build_string(RERID_BUILD_DIR "/etc/charsets"));
    load_shipped_lisp({"macroexp", "base", "windows", "charsets", "codings"});
    dpy = dpyinfo->display;
    fr = make_test_x_frame(dpyinfo);
    f = XFRAME(fr);
    f->column_width = 8, f->line_height = LINE;
    f->native_width = W, f->native_height = H;
    realize_test_x_frame_faces(fr);
    x_frame_output *out = FRAME_X_OUTPUT(f);
    // The frame's window becomes a frame widget's, inside a shell, as made frames have.
    Arg size[] = {{const_cast<char *>(XtNwidth), W}, {const_cast<char *>(XtNheight), H}};
    out->shell_widget = XtAppCreateShell("bars", "Rerid", applicationShellWidgetClass, dpy, size, 2);
    out->frame_widget = XtCreateManagedWidget("frame", widgetClass, out->shell_widget, size, 2);
    XtRealizeWidget(out->shell_widget);
    XMapWindow(dpy, XtWindow(out->shell_widget));
    XDestroyWindow(dpy, out->window_desc);
    out->window_desc = out->draw_desc = XtWindow(out->frame_widget);
    f->foreground_pixel = BlackPixel(dpy, DefaultScreen(dpy));
    f->background_pixel = WhitePixel(dpy, DefaultScreen(dpy));
    f->internal_border_width = 0;
    f->left_fringe_width = f->right_fringe_width = 0;
    f->scroll_bar_width = 16, f->scroll_bar_height = 12;
    f->vertical_scroll_bar_type = vertical_scroll_bar_left;
    f->horizontal_scroll_bars = true;
    x_make_gc(f);
    w = XWINDOW(f->root_window);
    place(w, 0, 0, W, H - LINE);
    w->mode_line_height = LINE;
    w->vertical_scroll_bar_type = Qt;
    w->horizontal_scroll_bar_type = Qt;
    if (WINDOWP(f->minibuffer_window)) place(XWINDOW(f->minibuffer_window), 0, H - LINE, W, LINE);
    XSync(dpy, False);
    blocked = interrupt_input_blocked;
  }
  void TearDown() override {
    if (!f) return;
    EXPECT_EQ(interrupt_input_blocked, blocked);
    drain();
    window_being_scrolled = Qnil;
    toolkit_scroll_bar_interaction = false;
    settle_toolkit_timer();
    dpyinfo->n_protected_windows = 0;
    dpyinfo->last_mouse_scroll_bar = Qnil;
    free_frame_faces(f);
    free_test_x_frame(fr);
  }
  // Let the toolkit timer a message started run out, with nothing more to
  // do, so that no alarm is left for later tests.
  static void settle_toolkit_timer() {
    struct timespec pause = {0, 150000000};
    nanosleep(&pause, nullptr);
    do_pending_atimers();
  }
  static void place(window *v, int left, int top, int width, int height) {
    v->pixel_left = left, v->pixel_top = top, v->pixel_width = width, v->pixel_height = height;
    v->left_fringe_width = v->right_fringe_width = 0;
  }
  scroll_bar *vbar() { return NILP(w->vertical_scroll_bar) ? nullptr : XSCROLL_BAR(w->vertical_scroll_bar); }
  scroll_bar *hbar() { return NILP(w->horizontal_scroll_bar) ? nullptr : XSCROLL_BAR(w->horizontal_scroll_bar); }
  Widget widget(scroll_bar *bar) { return XtWindowToWidget(dpy, bar->x_window); }
  void thumb(scroll_bar *bar, float *top, float *shown) {
    XtVaGetValues(widget(bar), XtNtopOfThumb, top, XtNshown, shown, nullptr);
  }
  // The server's geometry of BAR's window: x, y, width, height.
  std::vector<int> geometry(scroll_bar *bar) {
    XWindowAttributes a;
    if (!XGetWindowAttributes(dpy, bar->x_window, &a)) return {};
    return {a.x, a.y, a.width, a.height};
  }
  // The scroll-bar messages waiting on the frame's window, as (type part portion whole).
  std::vector<std::vector<long>> messages() {
    XSync(dpy, False);
    std::vector<std::vector<long>> out;
    XEvent e;
    while (XCheckTypedWindowEvent(dpy, FRAME_X_WINDOW(f), ClientMessage, &e)) {
      long kind = e.xclient.message_type == dpyinfo->atom_rerid_scrollbar              ? 0
                  : e.xclient.message_type == dpyinfo->atom_rerid_horizontal_scrollbar ? 1
                                                                                       : -1;
      out.push_back({kind, e.xclient.data.l[2], e.xclient.data.l[3], e.xclient.data.l[4]});
    }
    return out;
  }
  void drain() {
    messages();
    while (!NILP(x_unprotect_window_for_callback(dpyinfo))) {
    }
  }
  x_display_info *dpyinfo = nullptr;
  Display *dpy = nullptr;
  lisp_object fr = Qnil;
  frame *f = nullptr;
  window *w = nullptr;
  int blocked = 0;
};

TEST_F(XScrollBars, VerticalBarsSitOnTheirSideAndFollowTheWindow) {
  XTset_vertical_scroll_bar(w, 10, 100, 0);
  scroll_bar *bar = vbar();
  ASSERT_NE(bar, nullptr);
  EXPECT_FALSE(bar->horizontal);
  EXPECT_TRUE(EQ(f->scroll_bars, w->vertical_scroll_bar));
  int top, height;
  window_box(w, area_any, nullptr, &top, nullptr, &height);
  EXPECT_EQ(geometry(bar), (std::vector<int>{0, top, 16, height}));
  EXPECT_EQ(bar->dragging, -1);
  EXPECT_TRUE(XtIsRealized(widget(bar)));
  EXPECT_STREQ(XtName(widget(bar)), "verticalScrollBar");

  // On the right, and with the window's own width; the same bar moves.
  Window id = bar->x_window;
  w->vertical_scroll_bar_type = Qright;
  w->scroll_bar_width = 20;
  XTset_vertical_scroll_bar(w, 10, 100, 0);
  EXPECT_EQ(vbar()->x_window, id);
  EXPECT_EQ(geometry(vbar()), (std::vector<int>{W - 20, top, 20, height}));
  // A narrower window that is not the rightmost keeps its right divider clear.
  f->right_divider_width = 3;
  place(w, 0, 0, 300, H - LINE);
  XWINDOW(f->root_window)->pixel_width = 300;
  XTset_vertical_scroll_bar(w, 10, 100, 0);
  EXPECT_EQ(geometry(vbar())[0], 300 - 20);  // rightmost: no divider
  EXPECT_EQ(messages().size(), 0u);
}

TEST_F(XScrollBars, HorizontalBarsSitAboveTheModeLine) {
  XTset_horizontal_scroll_bar(w, 50, 200, 25);
  scroll_bar *bar = hbar();
  ASSERT_NE(bar, nullptr);
  EXPECT_TRUE(bar->horizontal);
  EXPECT_STREQ(XtName(widget(bar)), "horizontalScrollBar");
  int left, width;
  window_box(w, area_any, &left, nullptr, &width, nullptr);
  int top = H - LINE - window_bottom_divider_width(w) - 12 - window_mode_line_height(w);
  EXPECT_EQ(geometry(bar), (std::vector<int>{left, top, width, 12}));
  EXPECT_EQ(bar->whole, 200);
  float start, shown;
  thumb(bar, &start, &shown);
  EXPECT_FLOAT_EQ(start, 0.125f);
  EXPECT_FLOAT_EQ(shown, 0.25f);
  // A minibuffer window has one only when it asks for the bottom.
  window *mini = XWINDOW(f->minibuffer_window);
  mini->horizontal_scroll_bar_type = Qt;
  XTset_horizontal_scroll_bar(mini, 1, 2, 0);
  EXPECT_EQ(XSCROLL_BAR(mini->horizontal_scroll_bar)->height, 0);
  // A bar that lost its height keeps a one-pixel window: the server takes no empty one.
  w->horizontal_scroll_bar_type = Qnil;
  XTset_horizontal_scroll_bar(w, 50, 200, 25);
  ASSERT_EQ(hbar(), bar);
  EXPECT_EQ(bar->height, 0);
  XSync(dpy, False);
  EXPECT_EQ(geometry(bar)[3], 1);
}

TEST_F(XScrollBars, BarColoursAndShadowsComeFromTheFrame) {
  x_frame_output *out = FRAME_X_OUTPUT(f);
  const unsigned long unset = static_cast<unsigned long>(-1);
  // Without a background of its own a bar makes no shadows.
  XTset_vertical_scroll_bar(w, 10, 100, 0);
  EXPECT_EQ(out->scroll_bar_top_shadow_pixel, unset);
  EXPECT_EQ(out->scroll_bar_bottom_shadow_pixel, unset);
  XTcondemn_scroll_bars(f);
  XTjudge_scroll_bars(f);
  ASSERT_EQ(vbar(), nullptr);
  out->scroll_bar_background_pixel = 0x808080;
  out->scroll_bar_foreground_pixel = 0x0000fe;
  XTset_vertical_scroll_bar(w, 10, 100, 0);
  Pixel background = 0, foreground = 0;
  XtVaGetValues(widget(vbar()), XtNbackground, &background, XtNforeground, &foreground, nullptr);
  EXPECT_EQ(background, 0x808080u);
  EXPECT_EQ(foreground, 0x0000feu);
  unsigned long top = out->scroll_bar_top_shadow_pixel, bottom = out->scroll_bar_bottom_shadow_pixel;
  ASSERT_NE(top, unset);
  ASSERT_NE(bottom, unset);
  EXPECT_GT(top & 0xff, 0x80u);     // lighter
  EXPECT_LT(bottom & 0xff, 0x80u);  // darker
  out->scroll_bar_background_pixel = out->scroll_bar_foreground_pixel = unset;
}

TEST_F(XScrollBars, ThumbRules) {
  // A 100-pixel bar: the thumb keeps two pixels below it and one hundredth at least.
  int height;
  window_box(w, area_any, nullptr, nullptr, nullptr, &height);
  place(w, 0, 0, W, w->pixel_height - height + 100);
  window_box(w, area_any, nullptr, nullptr, nullptr, &height);
  ASSERT_EQ(height, 100);
  struct {
    int portion, whole, position;
    float top, shown;
  } cases[] = {
      {0, 0, 0, 0, 0.98f},         // whole 0: a full thumb
      {20, 100, 10, 0.1f, 0.2f},    // room enough
      {50, 100, 90, 0.9f, 0.08f},   // near the end: 0.98 - top
      {50, 100, 97, 0.97f, 0.01f},  // no room: the least thumb
      {10, 100, 150, 0.99f, 0.01f}, // past the end
      {10, 100, -20, 0, 0.1f},      // before the start
  };
  for (auto &c : cases) {
    SCOPED_TRACE(c.position);
    XTset_vertical_scroll_bar(w, c.portion, c.whole, c.position);
    float top, shown;
    thumb(vbar(), &top, &shown);
    EXPECT_NEAR(top, c.top, 1e-6);
    EXPECT_NEAR(shown, c.shown, 1e-6);
  }
  // While dragging the thumb stays where the drag put it and grows no larger...
  XTset_vertical_scroll_bar(w, 20, 100, 30);
  vbar()->dragging = 3000000;
  vbar()->last_seen_part = 2;
  XTset_vertical_scroll_bar(w, 40, 100, 60);
  float top, shown;
  thumb(vbar(), &top, &shown);
  EXPECT_NEAR(top, 0.3f, 1e-6);
  EXPECT_NEAR(shown, 0.2f, 1e-6);
  // ...unless it was dragged to the bottom.
  vbar()->last_seen_part = 5;
  XTset_vertical_scroll_bar(w, 10, 100, 80);
  thumb(vbar(), &top, &shown);
  EXPECT_NEAR(top, 0.8f, 1e-6);
  EXPECT_NEAR(shown, 0.1f, 1e-6);
}

TEST_F(XScrollBars, ScrollCallbackParts) {
  struct {
    int distance, size;
    bool arrows, horizontal;
    int part;
  } cases[] = {
      {-100, 100, false, false, 1}, {100, 100, false, false, 3}, {150, 100, true, false, 3},
      {-100, 100, false, true, 10}, {120, 100, true, true, 12},  {30, 100, false, false, 9},
      {-5, 99, true, false, 4},     {5, 99, true, false, 5},     {6, 99, true, false, 9},
      {-10, 200, true, true, 13},   {10, 200, true, true, 14},   {11, 200, true, true, 9},
      {3, 99, false, false, 9},
  };
  for (auto &c : cases) {
    SCOPED_TRACE(testing::Message() << c.distance << " of " << c.size << (c.arrows ? " arrows" : ""));
    EXPECT_EQ(x_scroll_bar_scroll_part(c.distance, c.size, c.arrows, c.horizontal), c.part);
  }
  // The widget's scroll procedure: the distance, and the bar's length as the whole.
  XTset_vertical_scroll_bar(w, 10, 100, 0);
  int length = vbar()->height;
  XtCallCallbacks(widget(vbar()), XtNscrollProc, reinterpret_cast<XtPointer>(intptr_t(-40)));
  XtCallCallbacks(widget(vbar()), XtNscrollProc, reinterpret_cast<XtPointer>(intptr_t(length)));
  EXPECT_EQ(messages(), (std::vector<std::vector<long>>{{0, 9, -40, length}, {0, 3, length, length}}));
  EXPECT_TRUE(EQ(window_being_scrolled, make_lisp_window(w)));
  EXPECT_TRUE(toolkit_scroll_bar_interaction);
  EXPECT_EQ(vbar()->last_seen_part, 3);
}

TEST_F(XScrollBars, JumpCallbackReportsHandleAndTheBottom) {
  XTset_vertical_scroll_bar(w, 25, 100, 0);
  float shown, ignored;
  thumb(vbar(), &ignored, &shown);
  float top = 0.5f;
  XtCallCallbacks(widget(vbar()), XtNjumpProc, &top);
  EXPECT_EQ(vbar()->dragging, 5000000);
  float bottom = 1 - shown;
  XtCallCallbacks(widget(vbar()), XtNjumpProc, &bottom);
  EXPECT_EQ(messages(), (std::vector<std::vector<long>>{{0, 2, 5000000, 10000000},
                                                        {0, 5, long(bottom * 10000000.0f), 10000000}}));
  EXPECT_EQ(vbar()->last_seen_part, 5);

  // Horizontal: what is left of the whole once the shown part is taken off.
  XTset_horizontal_scroll_bar(w, 100, 400, 0);
  top = 0.5f;
  XtCallCallbacks(widget(hbar()), XtNjumpProc, &top);
  top = 0.9f;
  XtCallCallbacks(widget(hbar()), XtNjumpProc, &top);
  XTset_horizontal_scroll_bar(w, 400, 400, 0);
  top = 0;
  XtCallCallbacks(widget(hbar()), XtNjumpProc, &top);
  EXPECT_EQ(messages(), (std::vector<std::vector<long>>{{1, 11, 200, 300}, {1, 11, 300, 300}, {1, 11, 0, 400}}));
}

TEST_F(XScrollBars, EndScrollEndsTheInteractionOfItsOwnKindOfBar) {
  Fset_window_buffer(f->root_window, Fget_buffer_create(build_string("bars"), Qnil), Qnil);
  XTset_vertical_scroll_bar(w, 10, 100, 0);
  XTset_horizontal_scroll_bar(w, 10, 100, 0);
  float top = 0.5f;
  XtCallCallbacks(widget(vbar()), XtNjumpProc, &top);
  XEvent release = {};
  release.xbutton.type = ButtonRelease;
  release.xbutton.display = dpy;
  release.xbutton.window = vbar()->x_window;
  XawScrollbarSetThumb(widget(vbar()), 0.5f, 0.1f);  // where the drag took it
  // Both kinds of bar have their hook; only the vertical one's reports.
  XtCallActionProc(widget(vbar()), "EndScroll", &release, nullptr, 0);
  EXPECT_TRUE(NILP(window_being_scrolled));
  EXPECT_FALSE(toolkit_scroll_bar_interaction);
  EXPECT_EQ(vbar()->dragging, -1);
  EXPECT_EQ(vbar()->last_seen_part, 0);
  EXPECT_EQ(messages(), (std::vector<std::vector<long>>{{0, 2, 5000000, 10000000}, {0, 8, 0, 0}}));
  // The thumb is the window's again: the empty buffer shows all of itself.
  float shown;
  thumb(vbar(), &top, &shown);
  EXPECT_EQ(top, 0.0f);
  EXPECT_GT(shown, 0.9f);
  // Without a scroll under way, no message.
  XtCallActionProc(widget(vbar()), "EndScroll", &release, nullptr, 0);
  EXPECT_EQ(messages().size(), 0u);
}

TEST_F(XScrollBars, ProtectedWindowsQueueKeepsOneSlotFree) {
  lisp_object mini = f->minibuffer_window;
  lisp_object root = f->root_window;
  for (int i = 0; i < 300; i++) x_send_scroll_bar_event(i % 2 ? mini : root, 9, i, 100, false);
  EXPECT_EQ(dpyinfo->n_protected_windows, 255);
  std::vector<std::vector<long>> sent = messages();
  ASSERT_EQ(sent.size(), 255u);
  EXPECT_EQ(sent.back()[2], 254);  // the 256th and later were dropped
  // First in, first out.
  for (int i = 0; i < 255; i++) {
    lisp_object got = x_unprotect_window_for_callback(dpyinfo);
    ASSERT_TRUE(EQ(got, i % 2 ? mini : root)) << i;
  }
  EXPECT_TRUE(NILP(x_unprotect_window_for_callback(dpyinfo)));
  // Room again.
  x_send_scroll_bar_event(root, 9, 1, 100, true);
  EXPECT_EQ(messages(), (std::vector<std::vector<long>>{{1, 9, 1, 100}}));
  EXPECT_TRUE(EQ(x_unprotect_window_for_callback(dpyinfo), root));
}

TEST_F(XScrollBars, CondemnedBarsAreRemovedUnlessRedeemed) {
  XTset_vertical_scroll_bar(w, 10, 100, 0);
  XTset_horizontal_scroll_bar(w, 10, 100, 0);
  window *mini = XWINDOW(f->minibuffer_window);
  mini->vertical_scroll_bar_type = Qleft;
  XTset_vertical_scroll_bar(mini, 1, 1, 0);
  scroll_bar *v = vbar(), *h = hbar(), *m = XSCROLL_BAR(mini->vertical_scroll_bar);
  Window ids[] = {v->x_window, h->x_window, m->x_window};
  struct {
    Window id;
    int type;
    scroll_bar *bar;
  } lookups[] = {{ids[0], 0, v}, {ids[0], 1, nullptr}, {ids[0], 2, v}, {ids[1], 1, h},
                 {ids[1], 0, nullptr}, {FRAME_X_WINDOW(f), 2, nullptr}, {None, 2, nullptr}};
  for (auto &l : lookups) EXPECT_EQ(x_window_to_scroll_bar(dpy, l.id, l.type), l.bar);

  XTcondemn_scroll_bars(f);
  EXPECT_TRUE(NILP(f->scroll_bars));
  EXPECT_EQ(x_window_to_scroll_bar(dpy, ids[2], 2), m);  // condemned bars are still found
  XTredeem_scroll_bar(w);
  XTjudge_scroll_bars(f);
  // The redeemed window keeps both bars; the other one's went, with its widget.
  EXPECT_EQ(vbar(), v);
  EXPECT_EQ(hbar(), h);
  EXPECT_TRUE(NILP(mini->vertical_scroll_bar));
  EXPECT_TRUE(NILP(f->condemned_scroll_bars));
  XSync(dpy, False);
  EXPECT_EQ(x_window_to_scroll_bar(dpy, ids[2], 2), nullptr);
  EXPECT_EQ(XtWindowToWidget(dpy, ids[2]), nullptr);
  int n = 0;
  for (lisp_object b = f->scroll_bars; !NILP(b); b = XSCROLL_BAR(b)->next) n++;
  EXPECT_EQ(n, 2);

  // A bar switched off is not redeemed.
  w->horizontal_scroll_bar_type = Qnil;
  XTcondemn_scroll_bars(f);
  XTredeem_scroll_bar(w);
  XTjudge_scroll_bars(f);
  EXPECT_EQ(vbar(), v);
  EXPECT_EQ(hbar(), nullptr);
  EXPECT_TRUE(EQ(f->scroll_bars, w->vertical_scroll_bar));
  EXPECT_TRUE(NILP(v->next) && NILP(v->prev));
}

TEST_F(XScrollBars, ControlClickOnABarIsAScrollBarClick) {
  XTset_vertical_scroll_bar(w, 10, 100, 0);
  XTset_horizontal_scroll_bar(w, 10, 100, 0);
  scroll_bar *v = vbar(), *h = hbar();
  v->start = 10, v->end = 20;
  struct {
    scroll_bar *bar;
    int x, y;
    unsigned state;
    int kind, part;
    long px, py;
  } cases[] = {
      {v, 3, 1, ControlMask, scroll_bar_click, 1, 0, v->height - 9},
      {v, 3, 14, ControlMask, scroll_bar_click, 2, 12, v->height - 9},
      {v, 3, 26, ControlMask, scroll_bar_click, 2, 24, v->height - 9},
      {v, 3, 27, ControlMask, scroll_bar_click, 3, 25, v->height - 9},
      {v, 3, 5000, ControlMask, scroll_bar_click, 3, v->height - 9, v->height - 9},
      {h, 1, 3, ControlMask, horizontal_scroll_bar_click, 11, h->width - 9, 0},
      {h, 30, 3, ControlMask, horizontal_scroll_bar_click, 12, h->width - 9, 28},
      {v, 3, 14, 0, no_event, 0, 0, 0},  // a plain click is the widget's
  };
  for (auto &c : cases) {
    SCOPED_TRACE(testing::Message() << c.x << "," << c.y);
    XEvent e = {};
    e.xbutton.type = ButtonPress;
    e.xbutton.display = dpy;
    e.xbutton.window = c.bar->x_window;
    e.xbutton.button = 1;
    e.xbutton.x = c.x, e.xbutton.y = c.y;
    e.xbutton.state = c.state;
    e.xbutton.time = 77;
    x_event_handling handling = {};
    handling.inev.arg = Qnil;
    x_handle_button_event(dpyinfo, &e, nullptr, &handling);
    EXPECT_EQ(handling.inev.kind, c.kind);
    if (c.kind == no_event) {
      EXPECT_EQ(handling.finish, 0);
      continue;
    }
    EXPECT_EQ(handling.finish, 2);  // kept from the widget
    EXPECT_EQ(handling.inev.part, c.part);
    EXPECT_EQ(XFIXNUM(handling.inev.x), c.px);
    EXPECT_EQ(XFIXNUM(handling.inev.y), c.py);
    EXPECT_TRUE(EQ(handling.inev.frame_or_window, make_lisp_window(w)));
    EXPECT_EQ(handling.inev.modifiers, uint32_t(ctrl_modifier | down_modifier));
  }
  dpyinfo->grabbed = 0;
}

TEST_F(XScrollBars, ADraggedBarAnswersWherePointerIs) {
  XTset_vertical_scroll_bar(w, 10, 100, 0);
  XTset_horizontal_scroll_bar(w, 10, 100, 0);
  scroll_bar *v = vbar(), *h = hbar();
  v->start = 10, v->end = 20;
  h->start = 10, h->end = 20;
  struct {
    scroll_bar *bar;
    int x, y, dragging, part;
    long px, py;
  } cases[] = {
      {v, 4, 8, -1, 1, 6, v->height - 9},   {v, 4, 20, -1, 2, 18, v->height - 9},
      {v, 4, 40, -1, 3, 38, v->height - 9}, {v, 4, 40, 30, 2, 8, v->height - 9},
      {h, 5, 4, -1, 10, h->width - 9, 3},   {h, 100, 4, 50, 11, h->width - 9, 48},
  };
  for (auto &c : cases) {
    SCOPED_TRACE(testing::Message() << c.x << "," << c.y);
    c.bar->dragging = c.dragging;
    XWarpPointer(dpy, None, c.bar->x_window, 0, 0, 0, 0, c.x, c.y);
    XSync(dpy, False);
    dpyinfo->last_mouse_scroll_bar = make_lisp_scroll_bar(c.bar);
    dpyinfo->last_mouse_movement_time = 4321;
    frame *where = f;
    lisp_object window = Qnil, x = Qnil, y = Qnil;
    int part = -1;
    uint64_t time = 0;
    XTmouse_position(&where, 0, &window, &part, &x, &y, &time);
    EXPECT_EQ(where, f);
    EXPECT_TRUE(EQ(window, make_lisp_window(w)));
    EXPECT_EQ(part, c.part);
    EXPECT_EQ(XFIXNUM(x), c.px);
    EXPECT_EQ(XFIXNUM(y), c.py);
    EXPECT_EQ(time, 4321u);
    EXPECT_TRUE(NILP(dpyinfo->last_mouse_scroll_bar));
    c.bar->dragging = -1;
  }
}

TEST_F(XScrollBars, DeletingTheFrameRemovesItsBarsAndEmptiesTheQueue) {
  XTset_vertical_scroll_bar(w, 10, 100, 0);
  XTset_horizontal_scroll_bar(w, 10, 100, 0);
  Window ids[] = {vbar()->x_window, hbar()->x_window};
  float top = 0.5f;
  XtCallCallbacks(widget(vbar()), XtNjumpProc, &top);  // mid-drag
  ASSERT_EQ(dpyinfo->n_protected_windows, 1);
  messages();
  free_frame_faces(f);
  free_test_x_frame(fr);
  f = nullptr;
  settle_toolkit_timer();
  EXPECT_EQ(dpyinfo->n_protected_windows, 0);
  EXPECT_TRUE(NILP(x_unprotect_window_for_callback(dpyinfo)));
  for (Window id : ids) {
    EXPECT_EQ(XtWindowToWidget(dpy, id), nullptr);
    EXPECT_EQ(x_window_to_scroll_bar(dpy, id, 2), nullptr);
  }
  EXPECT_TRUE(NILP(XWINDOW(make_lisp_window(w))->vertical_scroll_bar));
  window_being_scrolled = Qnil;
  toolkit_scroll_bar_interaction = false;
}

}  // namespace
