// Keyboard focus on X: which frame of a display has it, the focus-in and
// focus-out events made from X's focus and crossing events, the border of
// the focused frame, asking for the focus, and the display's user time and
// server clock.

#include "xterm-display.h"

#include <X11/Xatom.h>

#include <ctime>

#include "bignum.h"
#include "eval.h"
#include "frame.h"
#include "globals.h"
#include "keyboard.h"
#include "xdisp.h"
#include "xfns.h"
#include "xterm.h"

namespace {

// The local monotonic clock in microseconds, 0 when there is none.
int64_t monotonic_usec() {
  struct timespec ts;
  // Callers treat 0 as "no clock" and fall back on the server, so a failure here costs accuracy or
  // a round trip but nothing more.
  if (clock_gettime(CLOCK_MONOTONIC, &ts) != 0) return 0;
  return int64_t(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
}

// Both values are unsigned, so the smaller is taken from the larger; the other way round would
// wrap to a huge number. A distance of 450 passes and one of exactly 500 doesn't.
bool within_500(uint64_t a, uint64_t b) { return (a > b ? a - b : b - a) < 500; }

// Compare the server's clock, which said TIME just now, with ours.
void compare_clocks(x_display_info *dpyinfo, Time time) {
  int64_t m = monotonic_usec(), ms = m / 1000;
  // Many servers stamp events from the same monotonic clock. A server time of 5000 ms against a
  // local 5200 ms differs by 200 and counts as the same clock, and x_get_server_time can then
  // answer without asking the server.
  dpyinfo->server_time_monotonic = m != 0 && within_500(time, uint64_t(ms));
  if (dpyinfo->server_time_monotonic) return;
  int64_t offset;
  // The offset is what must be added to our clock to get the server's, in microseconds: a server
  // time of 90000 ms against a local 60000000 gives 30000000. Overflow, or having no clock, gives
  // 0.
  if (m == 0 || __builtin_mul_overflow(int64_t(time), int64_t(1000), &offset) ||
      __builtin_sub_overflow(offset, m, &offset))
    offset = 0;
  dpyinfo->server_time_offset = offset;
  // A 32-bit server clock that has wrapped round.
  int64_t ms32 = ms & 0xffffffffLL;
  // Reached with a match only once our own count has passed 32 bits. With ms = 4294968296, ms32 is
  // 1000; a server time of 1100 matches, and the offset becomes -4294967296000, exactly the part
  // that was lost in wrapping.
  if (m != 0 && within_500(time, uint64_t(ms32))) {
    if (__builtin_mul_overflow(ms - ms32, int64_t(1000), &offset)) offset = 0;
    dpyinfo->server_time_offset = -offset;
  }
}

void frame_highlight(frame *f) {
  x_display_info *dpyinfo = FRAME_DISPLAY_INFO(f);
  block_input();
  x_ignore_errors_for_next_request(dpyinfo, 0);
  XSetWindowBorder(dpyinfo->display, FRAME_OUTER_WINDOW(f), FRAME_X_OUTPUT(f)->border_pixel);
  x_stop_ignoring_errors(dpyinfo);
  unblock_input();
  gui_update_cursor(f, true);
  // The opacity changes with the highlight only when the two alpha values differ.
  // x_set_frame_alpha looks at highlight_frame to choose one, so x_frame_rehighlight sets that
  // field before it comes here.
  if (!FRAME_X_OUTPUT(f)->alpha_identical) x_set_frame_alpha(f);
}

// The counterpart of frame_highlight: the border goes back to its tile, and x_set_frame_alpha now
// picks the second alpha value, as highlight_frame no longer names F.
void frame_unhighlight(frame *f) {
  x_display_info *dpyinfo = FRAME_DISPLAY_INFO(f);
  block_input();
  x_ignore_errors_for_next_request(dpyinfo, 0);
  XSetWindowBorderPixmap(dpyinfo->display, FRAME_OUTER_WINDOW(f), FRAME_X_OUTPUT(f)->border_tile);
  x_stop_ignoring_errors(dpyinfo);
  unblock_input();
  gui_update_cursor(f, true);
  if (!FRAME_X_OUTPUT(f)->alpha_identical) x_set_frame_alpha(f);
}

frame *top_level_of(frame *f) {
  while (FRAME_PARENT_FRAME_P(f)) f = XFRAME(f->parent_frame);
  return f;
}

}  // namespace

// --- The focus frame --------------------------------------------------------------------------

void x_frame_rehighlight(x_display_info *dpyinfo) {
  frame *old = dpyinfo->highlight_frame, *focus = dpyinfo->input_focus_frame, *now = nullptr;
  if (focus) {
    now = focus;
    // A frame can pass its keyboard input on to another, and then the other one is highlighted. If
    // that frame has been deleted, the redirection is cleared for good and the focus frame gets
    // the highlight itself.
    if (FRAMEP(focus->focus_frame)) {
      now = XFRAME(focus->focus_frame);
      if (!FRAME_LIVE_P(now)) {
        focus->focus_frame = Qnil;
        now = focus;
      }
    }
  }
  dpyinfo->highlight_frame = now;
  if (now == old) return;
  // The old frame may have been deleted since it was highlighted, so it is checked before its
  // window is touched.
  if (old && FRAME_LIVE_P(old) && FRAME_X_P(old)) frame_unhighlight(old);
  if (now && FRAME_X_P(now)) frame_highlight(now);
}

void XTframe_rehighlight(frame *f) { x_frame_rehighlight(FRAME_DISPLAY_INFO(f)); }

void x_new_focus_frame(x_display_info *dpyinfo, frame *f) {
  frame *old = dpyinfo->input_focus_frame;
  if (f != old) {
    dpyinfo->input_focus_frame = f;
    if (old && old->auto_lower) x_lower_frame(old);
    // The raise is only noted here. Setting the field to null also cancels a raise still pending
    // for a frame that has just lost the focus.
    dpyinfo->pending_autoraise_frame = f && f->auto_raise ? f : nullptr;
  }
  // Done even when the focus frame is the same, because its redirection to another frame may have
  // changed.
  x_frame_rehighlight(dpyinfo);
}

// STATE is a bit: 1 for focus that follows the pointer, 2 for focus given explicitly. BUFP is
// filled only when the focus moves to or from F, so the caller must set its kind beforehand to be
// able to tell.
void x_focus_changed(int type, int state, x_display_info *dpyinfo, frame *f, input_event *bufp) {
  x_frame_output *out = FRAME_X_OUTPUT(f);
  if (type == FocusIn) {
    if (dpyinfo->focus_event_frame != f) {
      x_new_focus_frame(dpyinfo, f);
      dpyinfo->focus_event_frame = f;
      bufp->kind = focus_in;
      bufp->frame_or_window = make_lisp_frame(f);
    }
    out->focus_state |= state;
    if (out->input_context) XSetICFocus(out->input_context);
    return;
  }
  // The bits decide when the input context loses the focus. With both set, 3, losing the explicit
  // one leaves 1, and the context stays focused until that bit goes too.
  out->focus_state &= ~state;
  if (dpyinfo->focus_event_frame == f) {
    dpyinfo->focus_event_frame = nullptr;
    x_new_focus_frame(dpyinfo, nullptr);
    bufp->kind = focus_out;
    bufp->frame_or_window = make_lisp_frame(f);
  }
  if (!out->focus_state && out->input_context) XUnsetICFocus(out->input_context);
  // A pointer hidden while typing is shown again when the frame loses the focus.
  if (f->pointer_invisible) XTtoggle_invisible_pointer(f, false);
}

void x_detect_focus_change(x_display_info *dpyinfo, frame *f, const XEvent *event, input_event *bufp) {
  if (!f) return;
  switch (event->type) {
    case EnterNotify:
    case LeaveNotify: {
      // The pointer brings the focus only while nobody holds it explicitly.
      frame *holder = dpyinfo->focus_event_frame;
      bool explicit_focus = holder && (FRAME_X_OUTPUT(holder)->focus_state & 2);
      // NotifyInferior means that the pointer only moved between the window and one of its
      // children, so it never left the frame. The focus flag of the event tells whether the window
      // has the keyboard at all.
      if (event->xcrossing.detail != NotifyInferior && event->xcrossing.focus && !explicit_focus)
        x_focus_changed(event->type == EnterNotify ? FocusIn : FocusOut, 1, dpyinfo, f, bufp);
      break;
    }
    case FocusIn:
    case FocusOut:
      // Focus events caused by a keyboard grab starting or ending are skipped, since the focus
      // returns when the grab is over. The detail NotifyPointer marks focus that is there only
      // because of the pointer, so it counts as implicit.
      if (event->xfocus.mode == NotifyNormal || event->xfocus.mode == NotifyWhileGrabbed)
        x_focus_changed(event->type, event->xfocus.detail == NotifyPointer ? 1 : 2, dpyinfo, f, bufp);
      break;
    case ClientMessage:
      // An embedder holds X's own focus and tells its client by message; 4 is XEMBED's focus-in.
      // It counts as explicit, so crossing events don't override it.
      if (event->xclient.message_type == dpyinfo->atom_xembed)
        x_focus_changed(event->xclient.data.l[1] == 4 ? FocusIn : FocusOut, 2, dpyinfo, f, bufp);
      break;
    default:
      break;
  }
}

bool x_handle_focus_event(x_display_info *dpyinfo, const XEvent *event, frame *any, x_event_handling *h) {
  h->f = any;
  if (event->type == FocusIn && any && any->iconified) {
    // Focus reaching an iconified frame means it was shown.
    if (!FRAME_VISIBLE_P(any)) make_frame_visible_1(any, 1);
    // The frame's contents are out of date, and the global flag makes redisplay look for such
    // frames.
    if (any->garbaged) frame_garbaged = true;
    any->iconified = false;
    gui_consider_frame_title(make_lisp_frame(any));
    FRAME_X_OUTPUT(any)->has_been_visible = true;
    h->inev.kind = deiconify;
    h->inev.frame_or_window = make_lisp_frame(any);
  }
  x_detect_focus_change(dpyinfo, any, event, &h->inev);
  return false;
}

lisp_object x_get_focus_frame(frame *f) {
  // This is the frame X gave the focus to; a redirection to another frame is not applied.
  frame *focus = FRAME_DISPLAY_INFO(f)->input_focus_frame;
  return focus ? make_lisp_frame(focus) : Qnil;
}

void x_set_input_focus(x_display_info *dpyinfo, Window window, Time time) {
  block_input();
  // The server answers BadMatch when the window isn't viewable, which can happen at any moment if
  // the manager unmaps it, so the error is dropped. It also ignores a request whose time is older
  // than the last focus change.
  x_ignore_errors_for_next_request(dpyinfo, 0);
  XSetInputFocus(dpyinfo->display, window, RevertToParent, time);
  x_stop_ignoring_errors(dpyinfo);
  unblock_input();
}

void x_focus_frame(frame *f, bool noactivate) {
  x_display_info *dpyinfo = FRAME_DISPLAY_INFO(f);
  if (dpyinfo->untrusted) return;
  block_input();
  Display *dpy = dpyinfo->display;
  Window outer = FRAME_OUTER_WINDOW(f);
  frame *focus = dpyinfo->input_focus_frame;
  // The focus is asked for in one of three ways: through the embedder, through the manager, or
  // directly from the server. The manager is passed over for frames it doesn't manage, such as
  // child frames, and when F's own child has the focus, since to the manager F may then be the
  // active window already.
  if (FRAME_X_OUTPUT(f)->explicit_parent) {
    if (FRAME_VISIBLE_P(f)) xembed_request_focus(f, 0);
  } else if (!noactivate && !f->override_redirect && !FRAME_PARENT_FRAME_P(f) &&
             !(focus && FRAME_PARENT_FRAME_P(focus) && top_level_of(focus) == f) &&
             x_wm_supports(f, dpyinfo->atom_net_active_window)) {
    if (FRAME_VISIBLE_P(f)) {
      XEvent msg = {};
      msg.xclient.type = ClientMessage;
      msg.xclient.window = outer;
      msg.xclient.message_type = dpyinfo->atom_net_active_window;
      msg.xclient.format = 32;
      msg.xclient.data.l[0] = 1;  // from an application
      msg.xclient.data.l[1] = long(dpyinfo->last_user_time);
      msg.xclient.data.l[2] = focus ? long(FRAME_OUTER_WINDOW(focus)) : 0;
      bool send = true;
      // With no focus here, the user was last active in another program, and a manager that
      // prevents focus stealing may refuse our older time. The option chooses a way round that;
      // any other value sends the message as it is.
      if (!focus) {
        if (EQ(Vx_allow_focus_stealing, Qimitate_pager)) {
          msg.xclient.data.l[0] = 2;  // as a pager would
        } else if (EQ(Vx_allow_focus_stealing, Qnewer_time)) {
          // Asking the server for its time gives one newer than any earlier activity, for both the
          // property and the message.
          Time now = x_get_server_time(f);
          // The property goes on F, as if it had the focus already.
          dpyinfo->input_focus_frame = f;
          x_display_set_last_user_time(dpyinfo, now, false, true);
          dpyinfo->input_focus_frame = nullptr;
          msg.xclient.data.l[1] = long(now);
        } else if (EQ(Vx_allow_focus_stealing, Qraise_and_focus)) {
          // Here the focus is taken and the window raised directly, so no message is sent to the
          // manager.
          x_set_input_focus(dpyinfo, outer, x_get_server_time(f));
          XRaiseWindow(dpy, outer);
          send = false;
        }
      }
      if (send)
        XSendEvent(dpy, dpyinfo->root_window, False, SubstructureRedirectMask | SubstructureNotifyMask, &msg);
    }
  } else {
    Time time = dpyinfo->last_user_time;
    // Without a manager nobody judges the time, and CurrentTime makes the server accept the
    // request whatever happened before.
    if (!NILP(Vx_no_window_manager))
      time = CurrentTime;
    else if (EQ(Vx_allow_focus_stealing, Qnewer_time) && !focus)
      time = x_get_server_time(f);
    x_set_input_focus(dpyinfo, outer, time);
  }
  unblock_input();
}

// --- User time and server time ---------------------------------------------------------------

void x_display_set_last_user_time(x_display_info *dpyinfo, Time time, bool send_event, bool set_property) {
  frame *focus = dpyinfo->input_focus_frame;
  Time old = dpyinfo->last_user_time;
  // What a client sends may be stale: it only moves the time forward.
  if (send_event && time <= old) return;
  dpyinfo->last_user_time = time;
  // Only a time that comes from the server itself says what its clock shows now. One from another
  // client or from Lisp could be old and would spoil the comparison.
  if (!send_event) compare_clocks(dpyinfo, time);
  if (!focus || old == time || !set_property) return;
  // The manager knows only top-level windows, so activity in a child frame is reported on the
  // outermost frame.
  frame *top = top_level_of(focus);
  if (!FRAME_X_P(top)) return;
  Window w = FRAME_X_OUTPUT(top)->user_time_window;
  // The window is None when x_update_frame_user_time_window found that the manager doesn't use the
  // user time.
  if (!w) return;
  long value = long(time);
  block_input();
  XChangeProperty(dpyinfo->display, w, dpyinfo->atom_net_wm_user_time, XA_CARDINAL, 32, PropModeReplace,
                  reinterpret_cast<unsigned char *>(&value), 1);
  unblock_input();
}

// The time is passed as if from another client, so Lisp can move it forward but not back, and it
// doesn't affect the clock comparison.
void x_set_last_user_time_from_lisp(x_display_info *dpyinfo, Time time) {
  x_display_set_last_user_time(dpyinfo, time, true, true);
}

// XIfEvent calls this with the display locked, so it must not call Xlib itself. ARG points to the
// window and the property atom, in that order.
Bool server_timestamp_predicate(Display *display, XEvent *xevent, XPointer arg) {
  (void)display;
  auto *args = reinterpret_cast<unsigned long *>(arg);
  return xevent->type == PropertyNotify && xevent->xproperty.window == args[0] &&
         xevent->xproperty.atom == args[1];
}

Time x_get_server_time(frame *f) {
  x_display_info *dpyinfo = FRAME_DISPLAY_INFO(f);
  if (dpyinfo->server_time_monotonic) {
    int64_t m = monotonic_usec();
    // X times have 32 bits and wrap after about 49.7 days, so the local count is cut the same way:
    // 4294968296 ms becomes 1000.
    if (m) return Time((m / 1000) & 0xffffffffLL);
  }
  Display *dpy = dpyinfo->display;
  Window w = FRAME_OUTER_WINDOW(f);
  Atom prop = dpyinfo->atom_rerid_server_time_prop;
  block_input();
  // The notification only comes to a client that asked for property changes.
  XWindowAttributes attrs;
  // XSelectInput replaces the whole mask, so the present one is read first, extended for the wait
  // and put back afterwards; otherwise the frame would lose its other events.
  long mask = XGetWindowAttributes(dpy, w, &attrs) ? attrs.your_event_mask : 0;
  if (!(mask & PropertyChangeMask)) XSelectInput(dpy, w, mask | PropertyChangeMask);
  long data = long(prop);
  // The value written doesn't matter. Any write makes the server send a PropertyNotify stamped
  // with its current time.
  XChangeProperty(dpy, w, prop, XA_ATOM, 32, PropModeReplace, reinterpret_cast<unsigned char *>(&data), 1);
  unsigned long args[2] = {w, prop};
  XEvent event;
  // This blocks until the notification arrives and leaves other events in the queue in their
  // order. F's outer window must exist, because without it no notification would come.
  XIfEvent(dpy, &event, server_timestamp_predicate, reinterpret_cast<XPointer>(args));
  if (!(mask & PropertyChangeMask)) XSelectInput(dpy, w, mask);
  unblock_input();
  return event.xproperty.time;
}

DEFUN("x-display-set-last-user-time", Fx_display_set_last_user_time, Sx_display_set_last_user_time, 1, 2, 0,
      "Record TIME as the last time of user interaction on TERMINAL's X display.\n"
      "A time older than the one recorded is ignored.")
(lisp_object time_object, lisp_object terminal) {
  x_display_info *dpyinfo = check_x_display_info(terminal);
  // The limit is the largest X timestamp, so a larger number is rejected instead of being cut to
  // another time.
  Time time = Time(cons_to_unsigned(time_object, 0xffffffff));
  block_input();
  x_set_last_user_time_from_lisp(dpyinfo, time);
  unblock_input();
  return Qnil;
}

void syms_of_xterm_focus() {
  DEFSYM(Qimitate_pager, "imitate-pager");
  DEFSYM(Qraise_and_focus, "raise-and-focus");
}
