// The pointer on a private server: crafted button, motion and crossing
// events given to the X mouse branches on real frames, and the pointer
// position, warps and coordinate translations checked against the server.
#include "x_frame.h"

#include "frame_world.h"  // gtest before Xlib

#include <string>

#include "alloc.h"
#include "data.h"
#include "dispnew.h"
#include "lread.h"
#include "eval.h"
#include "frame.h"
#include "globals.h"
#include "keyboard.h"
#include "lisp_test_util.h"
#include "lisp_world.h"
#include "window.h"
#include "xdisp.h"
#include "xfns.h"
#include "xterm-display.h"

namespace {

// Fixture for the pointer tests. Each test gets one 640x480 frame whose X window is placed at
// (100, 50) on the root, and crafted events are given straight to the branch functions, so nothing
// passes through the server's queue unless a test sends it there. Root coordinates in the tests
// follow from that origin: frame position (x, y) is root position (x + 100, y + 50).
class XMouse : public XTerminalTest {
 protected:
  void SetUp() override {
    XTerminalTest::SetUp();
    // The base setup may skip or fail without leaving a display to work with. Returning here keeps
    // f null, which is how TearDown knows there is no frame to free and no option to restore.
    if (IsSkipped() || HasFatalFailure()) return;
    dpy = dpyinfo->display;
    load_shipped_lisp({"macroexp", "base", "windows"});
    fr = make_test_x_frame(dpyinfo);
    f = XFRAME(fr);
    // Cells of 8 by 16 pixels make the frame 80 columns by 30 lines. Tests that move the pointer
    // by whole columns count on the 8.
    f->column_width = 8, f->line_height = 16;
    f->native_width = 640, f->native_height = 480;
    change_frame_size(f, 640, 480, false, false, false);
    XMoveResizeWindow(dpy, FRAME_X_WINDOW(f), 100, 50, 640, 480);
    XMapWindow(dpy, FRAME_X_WINDOW(f));
    // The round trip makes the server carry out the move and the map before a test warps the
    // pointer or asks for a position.
    XSync(dpy, False);
    saved_fast = Vx_use_fast_mouse_position;
    saved_ignore = x_mouse_click_focus_ignore_position;
    // With no wheel table, the high button numbers are ordinary clicks until a test installs a
    // table of its own.
    Fset(intern("mouse-wheel-buttons"), Qnil);
  }
  void TearDown() override {
    // The options below are globals that outlive the test, so each is put back or cleared for the
    // next one. A leftover click timeout, for instance, could swallow the next test's first press.
    if (f) {
      Vx_use_fast_mouse_position = saved_fast;
      x_mouse_click_focus_ignore_position = saved_ignore;
      Vmouse_autoselect_window = Qnil;
      Vfocus_follows_mouse = Qnil;
      ignore_next_mouse_click_timeout = 0;
      free_test_x_frame(fr);
    }
    XTerminalTest::TearDown();
  }
  // Builds a button event at (x, y) of window w, or of the frame's window when w is 0. The root
  // position is computed as if the window were the frame's own, so a caller naming a window
  // elsewhere has to overwrite x_root and y_root when they matter.
  XEvent button(int type, unsigned b, int x, int y, unsigned state = 0, Time time = 1000, Window w = 0) {
    XEvent e = {};
    e.xbutton.type = type;
    e.xbutton.display = dpy;
    e.xbutton.window = w ? w : FRAME_X_WINDOW(f);
    e.xbutton.root = dpyinfo->root_window;
    e.xbutton.button = b;
    e.xbutton.x = x, e.xbutton.y = y;
    e.xbutton.x_root = x + 100, e.xbutton.y_root = y + 50;
    e.xbutton.state = state;
    e.xbutton.time = time;
    e.xbutton.same_screen = True;
    return e;
  }
  XEvent motion(int x, int y, Time time = 1000) {
    XEvent e = {};
    e.xmotion.type = MotionNotify;
    e.xmotion.display = dpy;
    e.xmotion.window = FRAME_X_WINDOW(f);
    e.xmotion.root = dpyinfo->root_window;
    e.xmotion.x = x, e.xmotion.y = y;
    e.xmotion.x_root = x + 100, e.xmotion.y_root = y + 50;
    e.xmotion.time = time;
    e.xmotion.same_screen = True;
    return e;
  }
  // Enter and leave events share one fixed point, (5, 5) in the frame, which is (105, 55) on the
  // root.
  XEvent crossing(int type, Time time) {
    XEvent e = {};
    e.xcrossing.type = type;
    e.xcrossing.display = dpy;
    e.xcrossing.window = FRAME_X_WINDOW(f);
    e.xcrossing.x = 5, e.xcrossing.y = 5;
    e.xcrossing.x_root = 105, e.xcrossing.y_root = 55;
    e.xcrossing.detail = NotifyAncestor;
    e.xcrossing.time = time;
    return e;
  }
  // The handling of one event by its branch.
  x_event_handling handle(const XEvent &e, bool *done = nullptr) {
    // Every call starts from an empty result, so whatever a test finds in it was put there by that
    // one event. f is passed even when the event names another window; tests with foreign windows
    // check that the branch goes by the event's window.
    x_event_handling h = {};
    h.inev.arg = Qnil;
    bool d = false;
    switch (e.type) {
      case ButtonPress:
      case ButtonRelease:
        d = x_handle_button_event(dpyinfo, &e, f, &h);
        break;
      case MotionNotify:
        d = x_handle_motion_event(dpyinfo, &e, f, &h);
        break;
      default:
        d = x_handle_crossing_event(dpyinfo, &e, f, &h);
        break;
    }
    if (done) *done = d;
    return h;
  }
  // Asks for the pointer position starting from the test's frame. x and y are nil beforehand, so a
  // lookup that finds no position reads as nil instead of keeping the previous answer.
  void position(frame **where, lisp_object *x, lisp_object *y, int insist = 0) {
    lisp_object bar = Qnil;
    int part = 0;
    uint64_t time = 0;
    *x = *y = Qnil;
    *where = f;
    XTmouse_position(where, insist, &bar, &part, x, y, &time);
  }
  Display *dpy = nullptr;
  lisp_object fr = Qnil, saved_fast = Qnil;
  bool saved_ignore = false;
  frame *f = nullptr;
};

// Follows two overlapping button presses through the display's grab mask. Event codes count
// buttons from 0, so buttons 1 and 3 give codes 0 and 2, while the mask uses the button number
// itself as the bit.
TEST_F(XMouse, ClicksCarryPositionModifiersAndButtonState) {
  bool done = true;
  x_event_handling h = handle(button(ButtonPress, 1, 10, 20, ShiftMask | ControlMask, 500), &done);
  EXPECT_FALSE(done);  // the toolkit sees clicks too
  EXPECT_EQ(h.inev.kind, mouse_click);
  EXPECT_EQ(h.inev.code, 0u);
  EXPECT_EQ(h.inev.modifiers, uint32_t(shift_modifier | ctrl_modifier | down_modifier));
  EXPECT_EQ(XFIXNUM(h.inev.x), 10);
  EXPECT_EQ(XFIXNUM(h.inev.y), 20);
  EXPECT_EQ(h.inev.timestamp, 500u);
  EXPECT_TRUE(EQ(h.inev.frame_or_window, fr));
  EXPECT_EQ(dpyinfo->last_user_time, 500u);  // a press is user interaction
  EXPECT_EQ(dpyinfo->last_mouse_frame, f);

  // A second button while the first is held: both bits, and each release clears its own.
  h = handle(button(ButtonPress, 3, 11, 21, Button1Mask, 510));
  EXPECT_EQ(h.inev.code, 2u);
  // Bits 1 and 3 make 2 + 8 = 10; releasing button 1 leaves 8, and the display counts as grabbed
  // until the mask is 0.
  EXPECT_EQ(dpyinfo->grabbed, (1 << 1) | (1 << 3));
  EXPECT_TRUE(gui_mouse_grabbed(dpyinfo));
  // The state of an X button event is the one just before it, so the released button is still in
  // it. Those button bits must not show up among the event's modifiers, which are up_modifier
  // alone.
  h = handle(button(ButtonRelease, 1, 12, 22, Button1Mask | Button3Mask, 520));
  EXPECT_EQ(h.inev.kind, mouse_click);
  EXPECT_EQ(h.inev.modifiers, uint32_t(up_modifier));
  EXPECT_EQ(dpyinfo->grabbed, 1 << 3);
  handle(button(ButtonRelease, 3, 12, 22, Button3Mask, 530));
  EXPECT_EQ(dpyinfo->grabbed, 0);
  EXPECT_FALSE(gui_mouse_grabbed(dpyinfo));
}

TEST_F(XMouse, WheelButtonsFollowTheLispTable) {
  // Reading from a string returns the object consed to the end position, hence the Fcar to get the
  // alist itself.
  Fset(intern("mouse-wheel-buttons"),
       Fcar(Fread_from_string(
           build_string("((4 . wheel-up) (5 . wheel-down) (6 . wheel-left) (7 . wheel-right) (8 . sideways))"),
           Qnil, Qnil)));
  // Button 8 is bound to a symbol that is no wheel direction and button 9 is not in the table;
  // both must stay plain clicks.
  struct {
    unsigned button;
    int kind;
    uint32_t direction;
  } cases[] = {{4, wheel, up_modifier},
               {5, wheel, down_modifier},
               {6, horizontal_wheel, up_modifier},  // read as wheel-left
               {7, horizontal_wheel, down_modifier},
               {8, mouse_click, up_modifier},
               {9, mouse_click, up_modifier}};
  for (auto &c : cases) {
    SCOPED_TRACE(c.button);
    x_event_handling press = handle(button(ButtonPress, c.button, 30, 40, ShiftMask));
    // A wheel step arrives from X as a press and a release, and one event must come of it. The
    // press gives nothing and the release gives the wheel event; plain buttons report both.
    EXPECT_EQ(press.inev.kind, c.kind == mouse_click ? mouse_click : no_event);
    x_event_handling release = handle(button(ButtonRelease, c.button, 30, 40, ShiftMask));
    EXPECT_EQ(release.inev.kind, c.kind);
    // A click keeps its zero-based code, 7 for button 8, while a wheel event has code 0 and
    // carries its direction in the up or down modifier next to Shift.
    EXPECT_EQ(release.inev.code, c.kind == mouse_click ? c.button - 1 : 0u);
    EXPECT_EQ(release.inev.modifiers, shift_modifier | c.direction);
  }
  // An unbound table counts as none.
  Fmakunbound(intern("mouse-wheel-buttons"));
  EXPECT_EQ(handle(button(ButtonRelease, 4, 1, 1)).inev.kind, mouse_click);
  Fset(intern("mouse-wheel-buttons"), Qnil);
}

// The child window sits at (30, 40) in the frame, so a release at (5, 6) inside it is (35, 46) in
// frame coordinates while the button grab lasts.
TEST_F(XMouse, ReleasesOverAnotherWindowAreTranslatedIntoTheGrabFrame) {
  Window child = XCreateSimpleWindow(dpy, FRAME_X_WINDOW(f), 30, 40, 20, 20, 0, 0, 0);
  XSync(dpy, False);
  // Forgetting the offset shows that the press fills it in: root (101, 51) minus window (1, 1)
  // gives (100, 50).
  FRAME_X_OUTPUT(f)->root_offset_known = false;
  handle(button(ButtonPress, 2, 1, 1));  // grabs, and tells where the frame is
  EXPECT_TRUE(FRAME_X_OUTPUT(f)->root_offset_known);
  XEvent e = button(ButtonRelease, 2, 5, 6, 0, 1000, child);
  // The helper would have put root (105, 56) here, which is right only for the frame's own window.
  // The true point is (135, 96), and taking off the frame's origin gives (35, 46).
  e.xbutton.x_root = 100 + 30 + 5, e.xbutton.y_root = 50 + 40 + 6;
  x_event_handling h = handle(e);
  EXPECT_EQ(h.inev.kind, mouse_click);
  EXPECT_EQ(XFIXNUM(h.inev.x), 35);
  EXPECT_EQ(XFIXNUM(h.inev.y), 46);
  // Without a grab the other window's press belongs to no frame.
  EXPECT_EQ(handle(button(ButtonPress, 2, 5, 6, 0, 1000, child)).inev.kind, no_event);
  handle(button(ButtonRelease, 2, 5, 6));
  XDestroyWindow(dpy, child);
}

// An enter event sets a deadline, its own time plus the ignore time. Button events before the
// deadline are dropped; a release, or a press past the deadline, sets it back to 0.
TEST_F(XMouse, AClickRightAfterEnteringOnlyFocuses) {
  x_mouse_click_focus_ignore_position = true;
  handle(crossing(EnterNotify, 1000));
  EXPECT_EQ(ignore_next_mouse_click_timeout, 1000u + x_mouse_click_focus_ignore_time);
  EXPECT_EQ(handle(button(ButtonPress, 1, 10, 10, 0, 1100)).inev.kind, no_event);
  EXPECT_EQ(handle(button(ButtonRelease, 1, 10, 10, 0, 1150)).inev.kind, no_event);
  EXPECT_EQ(ignore_next_mouse_click_timeout, 0u);  // the release ended it
  // Only 160 ms after the enter, this press counts because the release before it already cleared
  // the deadline.
  EXPECT_EQ(handle(button(ButtonPress, 1, 10, 10, 0, 1160)).inev.kind, mouse_click);
  handle(button(ButtonRelease, 1, 10, 10, 0, 1170));
  // A press after the time is a click and ends the suppression.
  handle(crossing(EnterNotify, 2000));
  // Here 300 ms have gone by since the enter at 2000, so no release is needed to end the
  // suppression.
  EXPECT_EQ(handle(button(ButtonPress, 1, 10, 10, 0, 2300)).inev.kind, mouse_click);
  EXPECT_EQ(ignore_next_mouse_click_timeout, 0u);
  handle(button(ButtonRelease, 1, 10, 10, 0, 2310));
  // Without the option an enter arms nothing.
  x_mouse_click_focus_ignore_position = false;
  handle(crossing(EnterNotify, 3000));
  EXPECT_EQ(handle(button(ButtonPress, 1, 10, 10, 0, 3010)).inev.kind, mouse_click);
  handle(button(ButtonRelease, 1, 10, 10, 0, 3020));
}

TEST_F(XMouse, MotionInsideOneGlyphIsNotReportedAgain) {
  // With no remembered glyph the first motion has nothing to match and must be reported.
  dpyinfo->last_mouse_glyph_frame = nullptr;
  f->mouse_moved = false;
  handle(motion(3, 3));
  EXPECT_TRUE(f->mouse_moved);
  EXPECT_EQ(dpyinfo->last_mouse_glyph_frame, f);
  // This is a reference to the display's live rectangle, not a copy. The motion inside the glyph
  // leaves it as it is, and the later motion out of it works out its argument before the handler
  // can replace the rectangle.
  const mouse_rectangle &r = dpyinfo->last_mouse_glyph;
  EXPECT_TRUE(r.x <= 3 && 3 < r.x + r.width && r.y <= 3 && 3 < r.y + r.height);
  // In a glyph one pixel wide the next motion could not reach a different pixel of the same glyph,
  // and the check would prove nothing.
  ASSERT_GT(r.width, 1);
  f->mouse_moved = false;
  // Inside the same glyph: nothing, and the previous help stays.
  help_echo_string = build_string("tip");
  x_event_handling h = handle(motion(r.x + r.width - 1, r.y));
  EXPECT_FALSE(f->mouse_moved);
  EXPECT_EQ(repr(help_echo_string), "\"tip\"");
  EXPECT_EQ(h.do_help, 1);
  EXPECT_EQ(dpyinfo->last_mouse_motion_x, r.x + r.width - 1);
  // Out of it: reported.
  help_echo_string = Qnil;
  // Both strings have to be nil: do_help reports 1 as long as there is help to show or to take
  // away.
  previous_help_echo_string = Qnil;
  h = handle(motion(r.x + r.width, r.y));
  EXPECT_TRUE(f->mouse_moved);
  EXPECT_EQ(h.do_help, 0);  // no help before, none now
}

TEST_F(XMouse, LeavingClearsTheHelpAndTheMotionFrame) {
  handle(motion(10, 10));
  EXPECT_EQ(dpyinfo->last_mouse_motion_frame, f);
  // The flag tells whether help was ever shown. A leave always forgets the motion and glyph frames
  // here, but asks for help to be cancelled, with -1, only when the flag is set.
  any_help_event_p = false;
  x_event_handling h = handle(crossing(LeaveNotify, 1200));
  EXPECT_EQ(h.do_help, 0);  // no help was ever shown
  EXPECT_EQ(dpyinfo->last_mouse_motion_frame, nullptr);
  EXPECT_EQ(dpyinfo->last_mouse_glyph_frame, nullptr);
  any_help_event_p = true;
  h = handle(crossing(LeaveNotify, 1300));
  EXPECT_EQ(h.do_help, -1);
  EXPECT_EQ(h.f, f);
  // Motion over no frame of ours takes shown help away.
  previous_help_echo_string = Qnil;
  help_echo_string = build_string("shown");
  XEvent e = motion(1, 1);
  // The root window belongs to no frame, so the result names none, and the pending help string is
  // dropped.
  e.xmotion.window = dpyinfo->root_window;
  h = handle(e);
  EXPECT_EQ(h.do_help, 1);
  EXPECT_TRUE(NILP(help_echo_string));
  EXPECT_EQ(h.f, nullptr);
  any_help_event_p = false;
}

TEST_F(XMouse, AutoselectionPicksTheWindowUnderThePointer) {
  // The frame's two windows: its root window above its mini-window.
  lisp_object top = f->root_window, bottom = f->minibuffer_window;
  ASSERT_TRUE(WINDOWP(bottom));
  window *b = XWINDOW(bottom);
  // Guarantees that the motions at y = 5 fall in the upper window and not in the mini-window.
  ASSERT_GT(b->pixel_top, 20);
  Vmouse_autoselect_window = Qt;
  Vfocus_follows_mouse = Qt;  // the frame is not the selected one
  // With no window remembered, the first motion counts as entering one.
  last_mouse_window = Qnil;
  x_event_handling h = handle(motion(20, 5));
  EXPECT_EQ(h.inev.kind, select_window_event);
  EXPECT_TRUE(EQ(h.inev.frame_or_window, top));
  // Sixteen pixels are two columns, so the pointer is over another glyph but has not changed
  // windows.
  EXPECT_EQ(handle(motion(20 + 16, 5)).inev.kind, no_event);  // still the same window
  h = handle(motion(20, b->pixel_top + 4));
  EXPECT_EQ(h.inev.kind, select_window_event);
  EXPECT_TRUE(EQ(h.inev.frame_or_window, bottom));
  // Neither without the option nor, without focus-follows-mouse, on a frame not selected.
  Vmouse_autoselect_window = Qnil;
  // The pointer goes back to the upper window, so there is a change to report and only the option
  // holds it back.
  EXPECT_EQ(handle(motion(20, 5)).inev.kind, no_event);
  Vmouse_autoselect_window = Qt;
  Vfocus_follows_mouse = Qnil;
  EXPECT_EQ(handle(motion(20, 5)).inev.kind, no_event);
}

// The pointer's place on the server and the last motion event are made to disagree, (33, 44)
// against (12, 13), so each answer shows which source it came from.
TEST_F(XMouse, MousePositionThreeWays) {
  XWarpPointer(dpy, None, FRAME_X_WINDOW(f), 0, 0, 0, 0, 33, 44);
  XSync(dpy, False);
  frame *where;
  lisp_object x, y;
  Vx_use_fast_mouse_position = Qnil;
  position(&where, &x, &y);
  EXPECT_EQ(where, f);
  EXPECT_EQ(repr(Fcons(x, y)), "(33 . 44)");

  handle(motion(12, 13, 4000));
  Vx_use_fast_mouse_position = Qt;
  position(&where, &x, &y);
  EXPECT_EQ(where, f);
  EXPECT_EQ(repr(Fcons(x, y)), "(33 . 44)");  // the server's answer, not the event's

  // really-fast answers from the last motion without a request, even once the pointer is gone.
  XWarpPointer(dpy, None, dpyinfo->root_window, 0, 0, 0, 0, 5, 5);
  XSync(dpy, False);
  Vx_use_fast_mouse_position = intern("really-fast");
  f->mouse_moved = true;
  // NextRequest gives the serial number of the next request; if it has not moved after the call,
  // nothing was asked of the server.
  unsigned long before = NextRequest(dpy);
  position(&where, &x, &y);
  EXPECT_EQ(NextRequest(dpy), before);
  EXPECT_EQ(where, f);
  EXPECT_EQ(repr(Fcons(x, y)), "(12 . 13)");
  EXPECT_FALSE(f->mouse_moved);

  // The full way sees that the pointer has left.
  Vx_use_fast_mouse_position = Qnil;
  position(&where, &x, &y);
  EXPECT_TRUE(NILP(x));
  // Insisting gives the selected frame when that is ours; here it is not.
  position(&where, &x, &y, 1);
  EXPECT_TRUE(NILP(x));
}

TEST_F(XMouse, ADragLooksThroughItsTooltip) {
  // A tooltip frame's window over ours, under the pointer.
  lisp_object tipfr = make_test_x_frame(dpyinfo);
  frame *tip = XFRAME(tipfr);
  tip->tooltip = true;
  XSetWindowAttributes attrs = {};
  // Override-redirect keeps a window manager from placing the window, and has to be set before the
  // map, when it is looked at.
  attrs.override_redirect = True;
  XChangeWindowAttributes(dpy, FRAME_X_WINDOW(tip), CWOverrideRedirect, &attrs);
  XMoveResizeWindow(dpy, FRAME_X_WINDOW(tip), 120, 70, 50, 30);
  XMapRaised(dpy, FRAME_X_WINDOW(tip));
  // Root (130, 80) is (10, 10) inside the tooltip at (120, 70) and (30, 30) in the frame beneath
  // it.
  XWarpPointer(dpy, None, dpyinfo->root_window, 0, 0, 0, 0, 130, 80);
  XSync(dpy, False);
  Vx_use_fast_mouse_position = Qnil;
  frame *where;
  lisp_object x, y;
  position(&where, &x, &y);
  EXPECT_TRUE(NILP(x));  // outside a drag the tooltip hides what is below
  lisp_object saved = Vtrack_mouse;
  Vtrack_mouse = intern("drag-source");
  position(&where, &x, &y);
  Vtrack_mouse = saved;
  EXPECT_EQ(where, f);
  EXPECT_EQ(repr(Fcons(x, y)), "(30 . 30)");
  tip->tooltip = false;
  free_test_x_frame(tipfr);
}

TEST_F(XMouse, WarpingPutsThePointerInTheFrame) {
  frame_set_mouse_pixel_position(f, 7, 9);
  Window root, child;
  int rx, ry, wx, wy;
  unsigned mask;
  // The query goes out on the same connection as the warp, so the server has moved the pointer
  // before it answers and no separate sync is needed.
  ASSERT_TRUE(XQueryPointer(dpy, FRAME_X_WINDOW(f), &root, &child, &rx, &ry, &wx, &wy, &mask));
  EXPECT_EQ(wx, 7);
  EXPECT_EQ(wy, 9);
  EXPECT_EQ(rx, 107);
  // The Lisp side, in pixels and in cells.
  Fset_mouse_pixel_position(fr, make_fixnum(20), make_fixnum(30));
  XQueryPointer(dpy, FRAME_X_WINDOW(f), &root, &child, &rx, &ry, &wx, &wy, &mask);
  EXPECT_EQ(wx, 20);
  EXPECT_EQ(wy, 30);
}

// The root offset is asked for once and then kept. The request counter shows which calls reach the
// server: root (150, 80) minus (100, 50) gives (50, 30) with a request, and later calls in either
// direction make none.
TEST_F(XMouse, TranslationsUseTheCacheAfterTheFirst) {
  x_frame_output *out = FRAME_X_OUTPUT(f);
  out->root_offset_known = false;
  int x = -1, y = -1;
  unsigned long before = NextRequest(dpy);
  x_translate_coordinates(f, 150, 80, &x, &y);
  EXPECT_GT(NextRequest(dpy), before);
  EXPECT_EQ(x, 50);
  EXPECT_EQ(y, 30);
  EXPECT_TRUE(out->root_offset_known);
  before = NextRequest(dpy);
  x_translate_coordinates(f, 160, 90, &x, &y);
  // This overwrites the result of the call before it, so the values checked are 1 + 100 and 2 +
  // 50; the earlier call is checked only for making no request.
  x_translate_coordinates_to_root(f, 1, 2, &x, &y);
  EXPECT_EQ(NextRequest(dpy), before);
  EXPECT_EQ(x, 101);
  EXPECT_EQ(y, 52);
  EXPECT_EQ(repr(x_handle_translate_coordinates(f, Qnil, 3, 4)), "(103 54 nil)");
  EXPECT_TRUE(NILP(x_handle_translate_coordinates(f, make_fixnum(12345), 3, 4)));
  // An event on the frame's window keeps the cache as it says.
  XEvent e = motion(10, 10);
  // The event claims root (210, 310) for frame point (10, 10). The offset becomes (200, 300)
  // although the window has not moved, since the event's word is taken.
  e.xmotion.x_root = 210, e.xmotion.y_root = 310;
  handle(e);
  EXPECT_EQ(out->root_offset_x, 200);
  EXPECT_EQ(out->root_offset_y, 300);
  // With the offset unknown this handler answers nil, unlike x_translate_coordinates, which filled
  // the cache in above.
  out->root_offset_known = false;
  EXPECT_TRUE(NILP(x_handle_translate_coordinates(f, Qnil, 3, 4)));
  // A window the server no longer has translates to zeros.
  Window gone = FRAME_X_WINDOW(f);
  // An id that names no window makes the request fail. The real id is kept in gone and must be put
  // back, because freeing the frame in TearDown needs it.
  out->window_desc = 0x7ffffff;
  x_translate_coordinates(f, 150, 80, &x, &y);
  EXPECT_EQ(x, 0);
  EXPECT_EQ(y, 0);
  EXPECT_FALSE(out->root_offset_known);
  out->window_desc = gone;
}

// The menu bar lies above the frame's y = 0, so its rows are negative: with a height of 20, y runs
// from -20 to -1. Column 0 and column 640 are both outside.
TEST_F(XMouse, ToolkitMenuBarPosition) {
  FRAME_X_OUTPUT(f)->menu_bar_height = 20;
  struct {
    int x, y;
    bool on;
  } cases[] = {{0, -1, false}, {1, -1, true}, {639, -20, true}, {640, -1, false},
               {5, -21, false}, {5, 0, false}};
  for (auto &c : cases) {
    // Both flags start at the wrong value, so the call passes only if it writes each of them.
    bool menu = !c.on, tool = true;
    x_toolkit_position(f, c.x, c.y, &menu, &tool);
    EXPECT_EQ(menu, c.on) << c.x << "," << c.y;
    EXPECT_FALSE(tool);
  }
  FRAME_X_OUTPUT(f)->menu_bar_height = 0;
}

TEST_F(XMouse, APressOnTheMenuBarActivatesIt) {
  // A shell's window stands for the menu-bar widget's.
  lisp_object other = make_test_x_frame(dpyinfo, true);
  frame *m = XFRAME(other);
  m->native_width = 300;
  x_frame_output *out = FRAME_X_OUTPUT(m);
  out->menu_bar_widget = out->shell_widget;
  out->menu_bar_height = 20;
  Window bar = XtWindow(out->shell_widget);
  bool done = false;
  // (299, 19) is the last pixel inside a bar 300 wide and 20 high; the presses at x = 300 and y =
  // 20 further down are each one past an edge.
  XEvent e = button(ButtonPress, 1, 299, 19, 0, 1000, bar);
  x_event_handling h = handle(e, &done);
  EXPECT_TRUE(done);
  EXPECT_EQ(h.finish, 2);
  EXPECT_EQ(h.inev.kind, menu_bar_activate);
  EXPECT_TRUE(EQ(h.inev.frame_or_window, other));
  ASSERT_NE(out->pending_menu_event, nullptr);
  // The press is kept whole in pending_menu_event while the toolkit does not get it, and a
  // menu_bar_activate event is queued in its place.
  EXPECT_EQ(memcmp(out->pending_menu_event, &e, sizeof e), 0);
  handle(button(ButtonRelease, 1, 299, 19, 0, 1001, bar));
  // Outside the bar, or a release: the toolkit's.
  for (XEvent other_event : {button(ButtonPress, 1, 300, 5, 0, 1002, bar), button(ButtonPress, 1, 5, 20, 0, 1002, bar),
                             button(ButtonRelease, 1, 5, 5, 0, 1003, bar)}) {
    h = handle(other_event, &done);
    EXPECT_FALSE(done);
    EXPECT_EQ(h.inev.kind, no_event);
    EXPECT_EQ(h.finish, 0);
  }
  // The shell was only borrowed as the menu bar, so the pointer is cleared before the frame is
  // freed, lest one widget be handled in both roles.
  out->menu_bar_widget = nullptr;
  out->menu_bar_height = 0;
  free_test_x_frame(other);
}

// For a bar of length 100 the position is the coordinate less 2, held between 0 and 91: 12 gives
// 10, 1 gives 0 and 500 gives 91. The handle takes positions 20 to 34, five past the given end of
// 30, so coordinate 36 is on it and 37 is beyond. Parts are 1, 2, 3 for before, on and after the
// handle, and 10, 11, 12 for a horizontal bar.
TEST_F(XMouse, ScrollBarControlClicks) {
  lisp_object w = f->root_window;
  struct {
    bool horizontal;
    int at, part, pos;
  } cases[] = {{false, 1, 1, 0},   {false, 12, 1, 10},  {false, 22, 2, 20},  {false, 36, 2, 34},
               {false, 37, 3, 35}, {false, 500, 3, 91}, {true, 1, 10, 0},    {true, 30, 11, 28},
               {true, 90, 12, 88}};
  for (auto &c : cases) {
    XEvent e = button(ButtonPress, 1, c.horizontal ? c.at : 3, c.horizontal ? 3 : c.at, ControlMask);
    input_event ie = {};
    x_scroll_bar_click(&e.xbutton, w, 100, 20, 30, c.horizontal, dpyinfo, &ie);
    SCOPED_TRACE(c.at);
    EXPECT_EQ(ie.kind, c.horizontal ? horizontal_scroll_bar_click : scroll_bar_click);
    EXPECT_EQ(ie.part, c.part);
    EXPECT_EQ(ie.modifiers, uint32_t(ctrl_modifier | down_modifier));
    // The position and the whole range of 91 form a pair: a vertical bar has them in x and y, a
    // horizontal one in y and x.
    EXPECT_EQ(XFIXNUM(c.horizontal ? ie.y : ie.x), c.pos);
    EXPECT_EQ(XFIXNUM(c.horizontal ? ie.x : ie.y), 91);
    EXPECT_TRUE(EQ(ie.frame_or_window, w));
  }
}

TEST_F(XMouse, MovementBecomesAMouseMovementEvent) {
  // The command loop asks where the pointer is when a frame reports movement;
  // beside the frame's windows, so the position names the frame alone.
  Vx_use_fast_mouse_position = Qt;
  // x = 700 is past the frame's 640 pixels. The motion event below says (17, 18), so the event
  // read back takes its position from the server and its time, 4242, from the motion.
  XWarpPointer(dpy, None, FRAME_X_WINDOW(f), 0, 0, 0, 0, 700, 18);
  XSync(dpy, False);
  handle(motion(17, 18, 4242));
  ASSERT_TRUE(f->mouse_moved);
  // Marking the frame as the source of the last event keeps a switch-frame event from coming
  // first.
  internal_last_event_frame = fr;
  std::string event = value_or_error("(let ((track-mouse t)) (read-event nil nil 1))");
  EXPECT_EQ(event, "(mouse-movement (" + repr(fr) + " nil (700 . 18) 4242))");
  EXPECT_FALSE(f->mouse_moved);
  // From another frame the movement first switches frames.
  internal_last_event_frame = Qnil;
  handle(motion(17, 19, 4243));
  event = value_or_error("(let ((track-mouse t)) (read-event nil nil 1))");
  EXPECT_EQ(event, "(switch-frame " + repr(fr) + ")");
}

TEST_F(XMouse, RealClicksArriveAsClickEvents) {
  // What the server sends for xdotool's click, through the event handler,
  // read back as Lisp events; beside the frame's windows, where a position
  // names the frame alone.
  Window w = FRAME_X_WINDOW(f);
  // Only the X window grows; the frame still believes it is 640 wide. Root (760, 85) is then (660,
  // 35), inside the window that gets the click but beside the frame's Lisp windows.
  XResizeWindow(dpy, w, 700, 480);
  XSelectInput(dpy, w, ButtonPressMask | ButtonReleaseMask);
  // xdotool is a separate client, so the server must have taken the resize and the event selection
  // before it clicks.
  XSync(dpy, False);
  run_command("xdotool mousemove --sync 760 85 keydown shift click 3 keyup shift", true);
  // After this round trip the events of the click are in the local queue, where XPending finds
  // them. Only button events were selected, so the Shift key shows in their state and not as
  // events of its own.
  XSync(dpy, False);
  int seen = 0;
  block_input();
  while (XPending(dpy)) {
    XEvent e;
    XNextEvent(dpy, &e);
    if (e.xany.window != w) continue;
    int finish = 0;
    seen += handle_one_xevent(dpyinfo, &e, &finish, nullptr);
  }
  unblock_input();
  XSelectInput(dpy, w, 0);
  // One event each for the press and the release.
  EXPECT_EQ(seen, 2);
  internal_last_event_frame = Qnil;
  // Each event is cut down to its type and its (x . y) pair, leaving out the frame and the
  // timestamp, which differs from run to run. The loop ends when 0.2 seconds pass without an
  // event, and nreverse puts the pushed list back in order of arrival.
  std::string events = value_or_error(
      "(let (all e) (while (setq e (read-event nil nil 0.2)) (push (if (eq (car-safe e) 'switch-frame) (car e) (list (car e) (nth 2 (nth 1 e)))) all))"
      " (nreverse all))");
  EXPECT_EQ(events, "(switch-frame (S-down-mouse-3 (660 . 35)) (S-mouse-3 (660 . 35)))");
}

}  // namespace
