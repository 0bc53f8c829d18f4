// Keyboard focus on a private server: crafted focus and crossing events
// given to the focus branch for two real frames, the border the server then
// shows, the input focus asked for, and the display's user and server time.
#include "x_frame.h"

#include "frame_world.h"  // gtest before Xlib

#include <X11/Xatom.h>

#include <string>

#include "alloc.h"
#include "dispnew.h"
#include "eval.h"
#include "term.h"
#include "xdisp.h"
#include "xfaces.h"
#include "frame.h"
#include "globals.h"
#include "keyboard.h"
#include "lisp_test_util.h"
#include "lisp_world.h"
#include "xfns.h"
#include "xterm-display.h"

namespace {

class XFocus : public XTerminalTest {
 protected:
  void SetUp() override {
    XTerminalTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    dpy = dpyinfo->display;
    load_shipped_lisp({"macroexp", "base", "windows"});
    a_obj = make_test_x_frame(dpyinfo);
    b_obj = make_test_x_frame(dpyinfo);
    a = XFRAME(a_obj), b = XFRAME(b_obj);
    tile = XCreatePixmap(dpy, dpyinfo->root_window, 2, 2, DefaultDepth(dpy, DefaultScreen(dpy)));
    GC gc = XCreateGC(dpy, tile, 0, nullptr);
    XSetForeground(dpy, gc, 0x0000ff);
    XFillRectangle(dpy, tile, gc, 0, 0, 2, 2);
    XFreeGC(dpy, gc);
    int x = 10;
    for (frame *f : {a, b}) {
      x_frame_output *out = FRAME_X_OUTPUT(f);
      out->border_pixel = 0xff0000;
      out->border_tile = tile;
      out->alpha_identical = true;
      f->column_width = 8, f->line_height = 16;
      f->native_width = 320, f->native_height = 200;
      change_frame_size(f, 320, 200, false, false, false);
      XMoveResizeWindow(dpy, out->window_desc, x, 10, 320, 200);
      XSetWindowBorderWidth(dpy, out->window_desc, 4);
      XSetWindowBorderPixmap(dpy, out->window_desc, tile);
      XMapWindow(dpy, out->window_desc);
      x += 400;
    }
    XSync(dpy, False);
  }
  void TearDown() override {
    if (a) {
      for (frame *f : {a, b}) FRAME_X_OUTPUT(f)->border_tile = 0;
      free_test_x_frame(a_obj);
      free_test_x_frame(b_obj);
      XFreePixmap(dpy, tile);
    }
    XTerminalTest::TearDown();
  }
  XEvent focus(int type, frame *f, int mode = NotifyNormal, int detail = NotifyNonlinear) {
    XEvent e = {};
    e.xfocus.type = type;
    e.xfocus.display = dpy;
    e.xfocus.window = FRAME_X_WINDOW(f);
    e.xfocus.mode = mode;
    e.xfocus.detail = detail;
    return e;
  }
  XEvent crossing(int type, frame *f, bool has_focus, int detail = NotifyAncestor) {
    XEvent e = {};
    e.xcrossing.type = type;
    e.xcrossing.display = dpy;
    e.xcrossing.window = FRAME_X_WINDOW(f);
    e.xcrossing.detail = detail;
    e.xcrossing.focus = has_focus;
    e.xcrossing.time = 100;
    return e;
  }
  input_event handle(const XEvent &e, frame *f) {
    x_event_handling h = {};
    h.inev.arg = Qnil;
    if (e.type == FocusIn || e.type == FocusOut)
      EXPECT_FALSE(x_handle_focus_event(dpyinfo, &e, f, &h));
    else
      x_handle_crossing_event(dpyinfo, &e, f, &h);
    return h.inev;
  }
  // The border colour the server shows at the outer corner of F.
  unsigned long border_on_screen(frame *f) {
    XSync(dpy, False);
    XWindowAttributes attrs;
    XGetWindowAttributes(dpy, FRAME_X_WINDOW(f), &attrs);
    XImage *image = XGetImage(dpy, dpyinfo->root_window, attrs.x + 1, attrs.y + 1, 1, 1, AllPlanes, ZPixmap);
    unsigned long pixel = XGetPixel(image, 0, 0) & 0xffffff;
    XDestroyImage(image);
    return pixel;
  }
  Display *dpy = nullptr;
  lisp_object a_obj = Qnil, b_obj = Qnil;
  frame *a = nullptr, *b = nullptr;
  Pixmap tile = 0;
};

TEST_F(XFocus, MovingBetweenTwoFramesQueuesOneFocusIn) {
  input_event e = handle(focus(FocusIn, a), a);
  EXPECT_EQ(e.kind, focus_in);
  EXPECT_TRUE(EQ(e.frame_or_window, a_obj));
  EXPECT_EQ(dpyinfo->input_focus_frame, a);
  EXPECT_EQ(dpyinfo->highlight_frame, a);
  EXPECT_EQ(FRAME_X_OUTPUT(a)->focus_state, 2);
  EXPECT_TRUE(EQ(x_get_focus_frame(b), a_obj));

  // B takes it before A is told it lost it.
  e = handle(focus(FocusIn, b), b);
  EXPECT_EQ(e.kind, focus_in);
  EXPECT_TRUE(EQ(e.frame_or_window, b_obj));
  EXPECT_EQ(dpyinfo->input_focus_frame, b);
  e = handle(focus(FocusOut, a), a);
  EXPECT_EQ(e.kind, no_event);  // only A's bits go
  EXPECT_EQ(FRAME_X_OUTPUT(a)->focus_state, 0);
  EXPECT_EQ(dpyinfo->input_focus_frame, b);
  EXPECT_EQ(handle(focus(FocusIn, b), b).kind, no_event);  // already B's

  e = handle(focus(FocusOut, b), b);
  EXPECT_EQ(e.kind, focus_out);
  EXPECT_TRUE(EQ(e.frame_or_window, b_obj));
  EXPECT_EQ(dpyinfo->input_focus_frame, nullptr);
  EXPECT_EQ(dpyinfo->highlight_frame, nullptr);
  EXPECT_TRUE(NILP(x_get_focus_frame(a)));
}

TEST_F(XFocus, GrabModeEventsChangeNothing) {
  handle(focus(FocusIn, a), a);
  for (int mode : {NotifyGrab, NotifyUngrab}) {
    EXPECT_EQ(handle(focus(FocusOut, a, mode), a).kind, no_event);
    EXPECT_EQ(handle(focus(FocusIn, b, mode), b).kind, no_event);
  }
  EXPECT_EQ(dpyinfo->input_focus_frame, a);
  EXPECT_EQ(FRAME_X_OUTPUT(a)->focus_state, 2);
  // While grabbed is still real focus; a pointer detail is implicit focus.
  EXPECT_EQ(handle(focus(FocusOut, a, NotifyWhileGrabbed), a).kind, focus_out);
  EXPECT_EQ(handle(focus(FocusIn, b, NotifyNormal, NotifyPointer), b).kind, focus_in);
  EXPECT_EQ(FRAME_X_OUTPUT(b)->focus_state, 1);
}

TEST_F(XFocus, CrossingsMoveOnlyImplicitFocus) {
  // Nobody holds the focus explicitly: entering with the focus gives it.
  input_event e = handle(crossing(EnterNotify, a, true), a);
  EXPECT_EQ(e.kind, focus_in);
  EXPECT_EQ(FRAME_X_OUTPUT(a)->focus_state, 1);
  EXPECT_EQ(handle(crossing(LeaveNotify, a, true), a).kind, focus_out);
  EXPECT_EQ(handle(crossing(EnterNotify, a, false), a).kind, no_event);  // focus is elsewhere
  EXPECT_EQ(handle(crossing(EnterNotify, a, true, NotifyInferior), a).kind, no_event);
  // Held explicitly by B: crossings of A change nothing.
  handle(focus(FocusIn, b), b);
  EXPECT_EQ(handle(crossing(EnterNotify, a, true), a).kind, no_event);
  EXPECT_EQ(handle(crossing(LeaveNotify, a, true), a).kind, no_event);
  EXPECT_EQ(dpyinfo->input_focus_frame, b);
}

TEST_F(XFocus, TheFocusedFrameHasTheHighlightedBorder) {
  EXPECT_EQ(border_on_screen(a), 0x0000ffu);
  handle(focus(FocusIn, a), a);
  EXPECT_EQ(border_on_screen(a), 0xff0000u);
  EXPECT_EQ(border_on_screen(b), 0x0000ffu);
  handle(focus(FocusIn, b), b);
  EXPECT_EQ(border_on_screen(a), 0x0000ffu);
  EXPECT_EQ(border_on_screen(b), 0xff0000u);
  // A redirection of B's focus to A moves the highlight.
  b->focus_frame = a_obj;
  XTframe_rehighlight(b);
  EXPECT_EQ(dpyinfo->highlight_frame, a);
  EXPECT_EQ(border_on_screen(a), 0xff0000u);
  EXPECT_EQ(border_on_screen(b), 0x0000ffu);
  b->focus_frame = Qnil;
}

TEST_F(XFocus, FocusOnAnIconifiedFrameShowsIt) {
  realize_test_x_frame_faces(a_obj);  // its title is worked out again
  auto saved_produce = x_redisplay_interface.produce_glyphs;
  if (!saved_produce) x_redisplay_interface.produce_glyphs = produce_glyphs;  // the generic layout will do
  lisp_object saved_formats[] = {Vframe_title_format, Vicon_title_format};
  Vframe_title_format = Vicon_title_format = a->name = build_string("A");  // a title already given
  a->iconified = true;
  make_frame_visible_1(a, 0);
  input_event e = handle(focus(FocusIn, a), a);
  EXPECT_EQ(e.kind, focus_in);  // the focus event replaces the deiconify one
  EXPECT_FALSE(a->iconified);
  EXPECT_TRUE(FRAME_VISIBLE_P(a));
  a->iconified = true;
  e = handle(focus(FocusIn, a), a);  // already focused: the deiconify stays
  EXPECT_EQ(e.kind, deiconify);
  EXPECT_FALSE(a->iconified);
  x_redisplay_interface.produce_glyphs = saved_produce;
  Vframe_title_format = saved_formats[0], Vicon_title_format = saved_formats[1];
  free_frame_faces(a);
}

TEST_F(XFocus, UserTimeOnlyMovesForwardForSyntheticEvents) {
  struct {
    Time time;
    bool send_event;
    Time after;
  } steps[] = {{5000, false, 5000}, {4000, true, 5000}, {6000, true, 6000}, {3000, false, 3000}, {3000, true, 3000}};
  for (auto &s : steps) {
    x_display_set_last_user_time(dpyinfo, s.time, s.send_event, false);
    EXPECT_EQ(dpyinfo->last_user_time, s.after) << s.time << " " << s.send_event;
  }
  // From Lisp: an older time is ignored, a newer one kept.
  Fx_display_set_last_user_time(make_fixnum(2000), Qnil);
  EXPECT_EQ(dpyinfo->last_user_time, 3000u);
  Fx_display_set_last_user_time(make_fixnum(9000), Qnil);
  EXPECT_EQ(dpyinfo->last_user_time, 9000u);
  for (lisp_object bad : {make_fixnum(-1), make_fixnum(0x100000000)})
    EXPECT_EQ(repr(error_from([bad] { Fx_display_set_last_user_time(bad, Qnil); })).substr(0, 27),
              "(error \"Not an in-range int");
  EXPECT_EQ(dpyinfo->last_user_time, 9000u);
}

TEST_F(XFocus, UserTimeGoesOnTheFocusedFramesProperty) {
  Window w = FRAME_X_WINDOW(a);
  FRAME_X_OUTPUT(a)->user_time_window = w;
  handle(focus(FocusIn, a), a);
  x_display_set_last_user_time(dpyinfo, 7000, false, true);
  XSync(dpy, False);
  Atom type;
  int format;
  unsigned long n, left;
  unsigned char *data = nullptr;
  ASSERT_EQ(XGetWindowProperty(dpy, w, dpyinfo->atom_net_wm_user_time, 0, 1, False, XA_CARDINAL, &type, &format,
                               &n, &left, &data),
            Success);
  ASSERT_EQ(n, 1u);
  EXPECT_EQ(*reinterpret_cast<long *>(data), 7000);
  XFree(data);
  FRAME_X_OUTPUT(a)->user_time_window = 0;
}

TEST_F(XFocus, ServerTimeAndAskingForTheFocus) {
  // Asked of the server with a property change: later than anything seen so far.
  dpyinfo->server_time_monotonic = false;
  Time t1 = x_get_server_time(a);
  EXPECT_GT(t1, 0u);
  Atom type;
  int format;
  unsigned long n, left;
  unsigned char *data = nullptr;
  XGetWindowProperty(dpy, FRAME_X_WINDOW(a), dpyinfo->atom_rerid_server_time_prop, 0, 1, False, AnyPropertyType,
                     &type, &format, &n, &left, &data);
  EXPECT_EQ(type, XA_ATOM);
  if (data) XFree(data);
  // Our clock and the local server's agree, so the next answer needs no round trip.
  x_display_set_last_user_time(dpyinfo, t1, false, false);
  EXPECT_TRUE(dpyinfo->server_time_monotonic);
  unsigned long before = NextRequest(dpy);
  Time t2 = x_get_server_time(a);
  EXPECT_EQ(NextRequest(dpy), before);
  EXPECT_GE(t2 + 500, t1);

  // Without a window manager the frame is given the input focus directly.
  x_focus_frame(b, false);
  XSync(dpy, False);
  Window focus;
  int revert;
  XGetInputFocus(dpy, &focus, &revert);
  EXPECT_EQ(focus, FRAME_X_WINDOW(b));
  EXPECT_EQ(revert, RevertToParent);
  // A window that is gone: the error is dropped.
  Window gone = FRAME_X_WINDOW(a);
  FRAME_X_OUTPUT(a)->window_desc = 0x7ffffff;
  x_focus_frame(a, false);
  XSync(dpy, False);
  FRAME_X_OUTPUT(a)->window_desc = gone;
}

}  // namespace
