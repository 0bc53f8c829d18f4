// The drag session: x-begin-drag, the event loop it runs until the drop is
// answered, the motion step that finds and tells the target under the
// pointer, the drop, and the unwinding that cancels a drag left early.
// Owns the session state the other drag files share through xterm-dnd.h.

#include "xterm-dnd.h"

#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/keysym.h>

#include <cstring>

#include "alloc.h"
#include "bignum.h"
#include "coding.h"
#include "eval.h"
#include "fns.h"
#include "frame.h"
#include "globals.h"
#include "keyboard.h"
#include "lread.h"
#include "message.h"
#include "minibuf.h"
#include "xfns.h"
#include "xmenu.h"
#include "xselect.h"
#include "xterm.h"

// Runs one drag at a time as a state machine held in these globals, which is why a second start is
// refused. x_dnd_begin_drag_and_drop fills them and loops while x_dnd_in_progress or
// x_dnd_waiting_for_finish holds. Each event goes through x_dnd_handle_event to motion_step, which
// moves the "last seen" target along, or to drop, which ends the first phase and may leave the
// second waiting for a reply. Lisp is called from the loop itself, between events, out of reports
// recorded during event handling. Teardown hangs on the specpdl, so normal ends, errors and quits
// all pass through the same unwinding entries.
bool x_dnd_in_progress;
bool x_dnd_waiting_for_finish;
frame *x_dnd_frame;
// While the drop waits for its answer x_dnd_frame is already null, so the source frame and its
// display are kept here. drop sets both before it clears x_dnd_frame.
frame *x_dnd_finish_frame;
Display *x_dnd_finish_display;
Window x_dnd_pending_finish_target;
int x_dnd_waiting_for_finish_proto;
int x_dnd_waiting_for_motif_finish;
x_display_info *x_dnd_waiting_for_motif_finish_display;
// An owned copy of the offered atoms, made at the start and freed by x_free_dnd_targets when the
// drag unwinds.
Atom *x_dnd_targets;
int x_dnd_n_targets;
Atom x_dnd_wanted_action;
// The target's answer as an atom, reset to None whenever the target changes so that an old
// target's answer is not returned for a new one. If x_dnd_action_symbol is non-nil, it wins over
// this atom in the result.
Atom x_dnd_action;
lisp_object x_dnd_action_symbol;
Time x_dnd_selection_timestamp;
Window x_dnd_last_seen_window;
Window x_dnd_last_seen_toplevel;
// -1 stands for "no XDND on the current target"; only then is the Motif style looked at.
int x_dnd_last_protocol_version = -1;
int x_dnd_last_motif_style;
bool x_dnd_last_window_is_frame;
bool x_dnd_allow_current_frame;
// 0: no return asked for. 1: asked for, but the pointer has not yet left the source frame. 2: the
// next toplevel entered that is one of our non-tooltip frames ends the drag. 3: that happened, and
// x_dnd_return_frame_object holds the frame.
int x_dnd_return_frame;
frame *x_dnd_return_frame_object;
bool x_dnd_use_toplevels;
dnd_toplevel *x_dnd_toplevels;
// command_loop_level + minibuf_level at the start. A larger sum later means that Lisp called from
// the loop has entered a command loop or minibuffer, which then gets the pointer events.
int x_dnd_recursion_depth;
unsigned int x_dnd_keyboard_state;
bool x_dnd_xm_use_help;
uint8_t x_dnd_motif_operations;
uint8_t x_dnd_first_motif_operation;
bool x_dnd_motif_setup_p;
Atom x_dnd_motif_atom;
bool x_dnd_init_type_lists;

Window x_dnd_waiting_for_status_window;
// A type of 0 marks that no position is pending; the start of a session resets it that way.
XButtonEvent x_dnd_pending_send_position;
bool x_dnd_pending_send_position_button;
int x_dnd_pending_send_position_root_x, x_dnd_pending_send_position_root_y;
XRectangle x_dnd_mouse_rect;
Window x_dnd_mouse_rect_target;
bool x_dnd_need_send_drop;
int x_dnd_send_drop_proto;

// Non-null means a movement report is pending. Event handling records it, and the loop clears it
// before it calls Lisp.
frame *x_dnd_movement_frame;
int x_dnd_movement_x, x_dnd_movement_y;
frame *x_dnd_wheel_frame;
int x_dnd_wheel_x, x_dnd_wheel_y, x_dnd_wheel_button;
unsigned int x_dnd_wheel_state;
Time x_dnd_wheel_time;

bool x_dnd_run_unsupported_drop_function;
lisp_object x_dnd_unsupported_drop_data;
Window x_dnd_unsupported_drop_window;
Time x_dnd_unsupported_drop_time;

bool x_dnd_update_tooltip;
lisp_object x_dnd_monitors;
bool x_dnd_last_tooltip_valid;
int x_dnd_last_tooltip_x, x_dnd_last_tooltip_y;

// The root window's attributes from before the drag; your_event_mask is what gets put back.
XWindowAttributes x_dnd_old_window_attrs;
// True while the loop is inside a call that may exit non-locally. It arms
// x_dnd_cleanup_drag_and_drop and makes x_dnd_read_socket_p let the drag's display be read
// normally.
bool x_dnd_unwind_flag;
lisp_object x_dnd_selection_alias_cell;

x_display_info *x_dnd_display() {
  // The phases are tested in this order because the frame is the source of the display while the
  // pointer still drags, and the saved display afterwards. Null means that no drag runs, and the
  // loop then falls back to the display it started on.
  if (x_dnd_in_progress && x_dnd_frame) return FRAME_DISPLAY_INFO(x_dnd_frame);
  if (x_dnd_waiting_for_finish && x_dnd_finish_display) return x_display_info_for_display(x_dnd_finish_display);
  return nullptr;
}


// ---------------------------------------------------------------------------
// Cleaning up.

namespace {

bool x_dnd_follow_tooltip;  // FOLLOW-TOOLTIP of the running drag

// Targets of these Motif styles are sent enter, motion and leave messages as the pointer moves.
// The other styles hear nothing from motion_step, though drop may still send them a drop.
bool target_style_p(int style) { return style == 2 || style == 4 || style == 5; }

// Accepts any Lisp object and gives null for a non-frame as well as for a deleted frame, so
// unwinding code can use it after Lisp has deleted the source.
frame *live_frame(lisp_object fr) { return FRAMEP(fr) && FRAME_LIVE_P(XFRAME(fr)) ? XFRAME(fr) : nullptr; }

void x_free_dnd_targets() {
  // Pointer and count are reset together, so the start of a drag can call this before it allocates
  // and the unwinding can call it again later.
  xfree(x_dnd_targets);
  x_dnd_targets = nullptr;
  x_dnd_n_targets = 0;
}

void x_clear_dnd_action() { x_dnd_action_symbol = Qnil; }

void x_clear_dnd_variables() {
  x_dnd_monitors = Qnil;
  x_dnd_unsupported_drop_data = Qnil;
}

// Disown XdndSelection at the drag's ownership time: (TIMESTAMP . FRAME).
void x_dnd_lose_ownership(lisp_object timestamp_and_frame) {
  lisp_object fr = XCDR(timestamp_and_frame);
  // A source frame deleted during the drag is skipped, since there is no longer a live frame to
  // pass along.
  if (live_frame(fr)) Fx_disown_selection_internal(QXdndSelection, XCAR(timestamp_and_frame), fr);
}

// Delete the ask properties from the frame's window.
void x_dnd_delete_action_list(lisp_object fr) {
  frame *f = live_frame(fr);
  if (!f) return;
  x_display_info *dpyinfo = FRAME_DISPLAY_INFO(f);
  // A frame can still count as live here while its display has no open connection; no Xlib call
  // may be made then.
  if (!dpyinfo->display) return;
  block_input();
  XDeleteProperty(dpyinfo->display, FRAME_X_WINDOW(f), dpyinfo->atom_xdndactionlist);
  XDeleteProperty(dpyinfo->display, FRAME_X_WINDOW(f), dpyinfo->atom_xdndactiondescription);
  unblock_input();
}

void release_selection_requests() { x_release_selection_requests_and_flush(); }

// Any other way out of the loop leaves no drag behind: a later one could
// never start, and the root would keep the drag's event mask.
void end_session_on_exit(void *fp) {
  // After a normal end, a quit or x_dnd_cleanup_drag_and_drop both flags are already false and the
  // events were put back, so this does nothing. It acts when an error leaves the loop while the
  // session still runs.
  if (!x_dnd_in_progress && !x_dnd_waiting_for_finish) return;
  x_dnd_in_progress = false;
  x_dnd_waiting_for_finish = false;
  x_dnd_waiting_for_motif_finish = 0;
  x_dnd_frame = nullptr;
  x_restore_events_after_dnd(static_cast<frame *>(fp), &x_dnd_old_window_attrs);
}

}  // namespace

// Undo what the start did to the server: the root's event mask, the Xkb
// selection, the Motif initiator property and XdndTypeList.
void x_restore_events_after_dnd(frame *f, XWindowAttributes *wa) {
  // WA must be what the start saved, so this is called only after the root's attributes were read.
  // For a dead frame or a closed display there is nothing left to undo.
  if (!f || !FRAME_LIVE_P(f)) return;
  x_display_info *dpyinfo = FRAME_DISPLAY_INFO(f);
  Display *dpy = dpyinfo->display;
  if (!dpy) return;
  block_input();
  // XSelectInput replaces this client's whole mask on the root, so writing back the saved mask
  // removes just what the drag added.
  XSelectInput(dpy, dpyinfo->root_window, wa->your_event_mask);
  // The mask names the event to change and the 0 gives its new value, which turns state
  // notifications off again.
  if (dpyinfo->supports_xkb) XkbSelectEvents(dpy, XkbUseCoreKbd, XkbStateNotifyMask, 0);
  if (x_dnd_motif_setup_p) XDeleteProperty(dpy, FRAME_X_WINDOW(f), x_dnd_motif_atom);
  if (x_dnd_init_type_lists) XDeleteProperty(dpy, FRAME_X_WINDOW(f), dpyinfo->atom_xdndtypelist);
  // Cleared so that a second call, or the next drag, does not delete properties it did not set.
  x_dnd_motif_setup_p = false;
  x_dnd_init_type_lists = false;
  unblock_input();
}

namespace {

// Tell the current target the drag is off, in its protocol, at TIMESTAMP.
void cancel_current_target(frame *f, Time timestamp) {
  // Needs x_dnd_in_progress and the last-seen fields still intact. Callers therefore run it before
  // forget_target and clear_session; the other way round, the target would never be told.
  if (!x_dnd_in_progress || !x_dnd_last_seen_window || !f || !FRAME_LIVE_P(f)) return;
  x_display_info *dpyinfo = FRAME_DISPLAY_INFO(f);
  if (x_dnd_last_protocol_version != -1)
    x_dnd_send_leave(f, x_dnd_last_seen_window, x_dnd_last_seen_toplevel);
  else if (x_dnd_last_motif_style && x_dnd_last_motif_style != 1 && x_dnd_last_motif_style != 3 &&
           x_dnd_motif_setup_p)
    x_dnd_send_xm_cancel(dpyinfo, f, x_dnd_last_seen_window, timestamp);
}

void forget_target() {
  // All five fields describe one target and are reset together. A protocol version left behind
  // without its window would make later code choose a protocol for no window.
  x_dnd_last_seen_window = None;
  x_dnd_last_seen_toplevel = None;
  x_dnd_last_protocol_version = -1;
  x_dnd_last_motif_style = 0;
  x_dnd_last_window_is_frame = false;
}

// The state both unwinding forms clear.
void clear_session() {
  x_dnd_in_progress = false;
  x_dnd_waiting_for_finish = false;
  x_dnd_waiting_for_motif_finish = 0;
  x_dnd_run_unsupported_drop_function = false;
  x_dnd_return_frame = 0;
  x_dnd_return_frame_object = nullptr;
  x_dnd_movement_frame = nullptr;
  x_dnd_wheel_frame = nullptr;
  x_dnd_frame = nullptr;
}

}  // namespace

// Runs from the specpdl when Lisp or a selection conversion called by the loop exits non-locally.
// The order matters: tell the target while the session still counts as running, then clear the
// state, then put the root's events back. Clearing both session flags also keeps
// end_session_on_exit, which unwinds later, from restoring a second time.
void x_dnd_cleanup_drag_and_drop(void *fp) {
  // On a normal return the caller drops the flag first, so even a cleanup that is reached does
  // nothing.
  if (!x_dnd_unwind_flag) return;
  auto *f = static_cast<frame *>(fp);
  if (x_dnd_in_progress && x_dnd_last_seen_window && f && FRAME_LIVE_P(f)) {
    block_input();
    cancel_current_target(f, FRAME_DISPLAY_INFO(f)->last_user_time);
    unblock_input();
    forget_target();
  }
  x_dnd_in_progress = false;
  if (f && FRAME_LIVE_P(f)) FRAME_DISPLAY_INFO(f)->grabbed = 0;
  clear_session();
  x_restore_events_after_dnd(f, &x_dnd_old_window_attrs);
}

// The quit form of the cleanup. It needs no unwind flag, uses the time of the quit rather than the
// last user time, and leaves the root's event mask alone: quit_drag restores that right after.
void x_dnd_process_quit(frame *f, Time timestamp) {
  if (x_dnd_in_progress && x_dnd_last_seen_window && f && FRAME_LIVE_P(f)) {
    block_input();
    cancel_current_target(f, timestamp);
    unblock_input();
    forget_target();
  }
  if (f && FRAME_LIVE_P(f)) FRAME_DISPLAY_INFO(f)->grabbed = 0;
  clear_session();
}

// ---------------------------------------------------------------------------
// The motion step.

namespace {

// Leave the current target in its protocol as the pointer moves off it.
void leave_target(x_display_info *dpyinfo, frame *f, Time timestamp) {
  // Uses the last-seen fields, so it must run before they are overwritten with the new target.
  // XDND is preferred over Motif, and a Motif leave is not sent to the source's own outer window.
  if (!x_dnd_last_seen_window) return;
  if (x_dnd_last_protocol_version != -1)
    x_dnd_send_leave(f, x_dnd_last_seen_window, x_dnd_last_seen_toplevel);
  else if (target_style_p(x_dnd_last_motif_style) && x_dnd_last_seen_window != FRAME_OUTER_WINDOW(f) &&
           !x_dnd_disable_motif_drag)
    x_dnd_send_xm_leave(dpyinfo, f, x_dnd_last_seen_window, timestamp);
}

// The one place where the target changes. It looks up the window under the pointer, checks whether
// the drag ends on one of our frames, sends leave to the old target and enter to the new one, and
// then sends the position. Event handlers and the two x_dnd_update_state functions all end up
// here.
void motion_step(x_display_info *dpyinfo, bool same_screen, int root_x, int root_y, Time timestamp,
                 int button = 0, unsigned state = 0) {
  frame *f = x_dnd_frame;
  if (!x_dnd_in_progress || !f || !FRAME_LIVE_P(f)) return;
  // This ends the session for an XDND target, not just the visit: with both flags false, the loop
  // stops. When the current target has no XDND version, the event is ignored and the drag goes on.
  if (!same_screen) {
    // Off this screen no target can be found: an XDND target is left.
    if (x_dnd_last_protocol_version != -1) {
      if (x_dnd_last_seen_window) x_dnd_send_leave(f, x_dnd_last_seen_window, x_dnd_last_seen_toplevel);
      forget_target();
      x_dnd_in_progress = false;
      x_dnd_waiting_for_finish = false;
      x_dnd_frame = nullptr;
    }
    return;
  }
  int proto = -1, motif = 0;
  Window toplevel = None;
  bool was_frame = false;
  Window target = x_dnd_get_target_window(dpyinfo, root_x, root_y, &proto, &motif, &toplevel, &was_frame);

  // The return check runs only when the toplevel changes. The session begins with None as the last
  // toplevel, so the first step onto a window counts as a change.
  if (toplevel != x_dnd_last_seen_toplevel) {
    // Example for a RETURN-FRAME other than `now': over the source's outer window the state stays
    // 1. When the pointer moves to the desktop or to another window, it becomes 2. Moving back
    // onto the source, or onto another of our frames, then ends the drag with 3. The change to 2
    // and the test below can both happen in a single step.
    if (x_dnd_return_frame == 1 && toplevel != FRAME_OUTER_WINDOW(f)) x_dnd_return_frame = 2;
    frame *back = x_dnd_return_frame == 2 && toplevel ? x_any_window_to_frame(dpyinfo, toplevel) : nullptr;
    // The following tooltip is itself a frame under or near the pointer and must not count as the
    // frame to return to.
    if (back && !back->tooltip) {
      leave_target(dpyinfo, f, timestamp);
      forget_target();
      x_dnd_in_progress = false;
      x_dnd_waiting_for_finish = false;
      x_dnd_return_frame_object = back;
      x_dnd_return_frame = 3;
      return;
    }
  }

  // The same target may come with another toplevel; only that is updated, and no leave or enter is
  // sent.
  if (target == x_dnd_last_seen_window) {
    x_dnd_last_seen_toplevel = toplevel;
  } else {
    // Leave goes out before the fields change and enter after, so the old target is addressed by
    // its own protocol and the new one hears enter before its first position.
    leave_target(dpyinfo, f, timestamp);
    x_dnd_action = None;
    x_dnd_last_seen_window = target;
    x_dnd_last_seen_toplevel = toplevel;
    x_dnd_last_protocol_version = proto;
    x_dnd_last_motif_style = motif;
    x_dnd_last_window_is_frame = was_frame;
    if (target && proto != -1)
      x_dnd_send_enter(f, target, toplevel, proto);
    else if (target && target_style_p(motif) && !x_dnd_disable_motif_drag)
      x_dnd_send_xm_enter(dpyinfo, f, target, timestamp);
  }

  // Sent on every step, even when the target did not change. One of our own frames gets no client
  // message; its position is noted internally instead.
  if (target) {
    if (was_frame)
      x_dnd_note_self_position(dpyinfo, target, root_x, root_y);
    else if (proto != -1)
      x_dnd_send_position(f, target, toplevel, proto, root_x, root_y, x_dnd_selection_timestamp,
                          x_dnd_wanted_action, button, state ? state : x_dnd_keyboard_state);
    else if (target_style_p(motif) && !x_dnd_disable_motif_drag)
      x_dnd_send_xm_motion(dpyinfo, f, target, root_x, root_y, timestamp);
  }
  x_dnd_update_tooltip_position(root_x, root_y);
}

}  // namespace

void x_dnd_update_state_at(x_display_info *dpyinfo, int root_x, int root_y, Time timestamp) {
  motion_step(dpyinfo, true, root_x, root_y, timestamp);
}

void x_dnd_update_state(x_display_info *dpyinfo, Time timestamp) {
  Window root, child;
  int root_x, root_y, win_x, win_y;
  unsigned int mask;
  block_input();
  // XQueryPointer returns False when the pointer is on another screen, which motion_step handles
  // through SAME_SCREEN.
  bool same_screen = XQueryPointer(dpyinfo->display, dpyinfo->root_window, &root, &child, &root_x, &root_y,
                                   &win_x, &win_y, &mask);
  motion_step(dpyinfo, same_screen, root_x, root_y, timestamp);
  unblock_input();
}

// ---------------------------------------------------------------------------
// The event loop's part.

namespace {

// The drag owns DPYINFO's pointer: a drag from it runs, and no command loop
// or minibuffer was entered since it began.
bool drag_owns_pointer(x_display_info *dpyinfo) {
  // Example: a drag begun at command loop level 1 with no minibuffer stores 1. If a function
  // called from the loop opens a minibuffer, the sum is 2, so clicks and motion go to ordinary
  // handling until it closes.
  return x_dnd_in_progress && x_dnd_frame && FRAME_DISPLAY_INFO(x_dnd_frame) == dpyinfo &&
         command_loop_level + minibuf_level <= x_dnd_recursion_depth;
}

// A drag from DPYINFO runs or its drop is being answered there.
bool drag_on_display(x_display_info *dpyinfo) {
  // Unlike drag_owns_pointer this also covers the wait after the drop and ignores the recursion
  // depth: a target's reply has to be taken whatever Lisp is doing.
  if (x_dnd_in_progress && x_dnd_frame && FRAME_DISPLAY_INFO(x_dnd_frame) == dpyinfo) return true;
  return x_dnd_waiting_for_finish && x_dnd_finish_display == dpyinfo->display;
}

void hide_follow_tooltip(x_display_info *dpyinfo) {
  if (!x_dnd_follow_tooltip) return;
  // tip_frame need not hold a live frame, and the tip may belong to another display, whose tooltip
  // is left alone.
  frame *tip = live_frame(tip_frame);
  if (tip && FRAME_DISPLAY_INFO(tip) == dpyinfo) Fx_hide_tip();
}

// Ends the dragging phase and picks one way to deliver: our own frame, XDND, Motif, or the drop on
// a window without a protocol. If the chosen path does not start a wait for an answer, both flags
// are false and the loop ends.
void drop(x_display_info *dpyinfo, const XButtonEvent &e) {
  frame *f = x_dnd_frame;
  x_dnd_in_progress = false;
  hide_follow_tooltip(dpyinfo);
  // Saved before x_dnd_frame is cleared below, because x_dnd_display finds the connection through
  // these while an answer is awaited.
  x_dnd_finish_frame = f;
  x_dnd_finish_display = dpyinfo->display;
  if (x_dnd_last_seen_window && f && FRAME_LIVE_P(f)) {
    xm_drag_receiver_info rec;
    if (x_dnd_last_window_is_frame) {
      x_dnd_waiting_for_finish = false;
      x_dnd_note_self_drop(dpyinfo, x_dnd_last_seen_window, e.x_root, e.y_root, e.time);
    } else if (x_dnd_last_protocol_version != -1) {
      x_dnd_drop_on_xdnd_target(f, e.time);
    } else if (!x_dnd_disable_motif_protocol &&
               !xm_read_drag_receiver_info(dpyinfo, x_dnd_last_seen_window, &rec) && rec.protocol_style) {
      if (x_dnd_last_seen_window == FRAME_OUTER_WINDOW(f) && !x_dnd_allow_current_frame) {
        x_dnd_send_unsupported_drop(dpyinfo, x_dnd_last_seen_window, e.x_root, e.y_root, e.time);
      } else {
        // The initiator data may not have been set up during the motion; without it no Motif
        // message is sent at all.
        if (!x_dnd_motif_setup_p) xm_setup_drag_info(dpyinfo, f);
        if (x_dnd_motif_setup_p) {
          if (rec.protocol_style != 1 && rec.protocol_style != 3)
            x_dnd_send_xm_leave_for_drop(dpyinfo, f, x_dnd_last_seen_window, e.time);
          // It starts the wait for the receiver's reply itself.
          x_dnd_send_xm_drop(dpyinfo, f, x_dnd_last_seen_window, e.x_root, e.y_root, e.time);
        }
      }
    } else {
      // The toplevel is preferred as the receiver, with the target window as the fallback when
      // none is known.
      x_dnd_send_unsupported_drop(dpyinfo, x_dnd_last_seen_toplevel ? x_dnd_last_seen_toplevel
                                                                    : x_dnd_last_seen_window,
                                  e.x_root, e.y_root, e.time);
    }
  } else if (x_dnd_last_seen_toplevel && f && FRAME_LIVE_P(f)) {
    x_dnd_send_unsupported_drop(dpyinfo, x_dnd_last_seen_toplevel, e.x_root, e.y_root, e.time);
  }
  // Comes after the sends above, which still read the last-seen fields.
  forget_target();
  x_dnd_frame = nullptr;
}

bool handle_button(x_display_info *dpyinfo, const XButtonEvent &e) {
  if (e.type == ButtonPress) {
    // Buttons 4 to 7 are the wheel. A press of any other button is swallowed, so it neither
    // reaches a frame nor disturbs the drag.
    if (e.button < 4 || e.button > 7 || !x_dnd_last_seen_window) return true;
    if (x_dnd_last_window_is_frame) {
      frame *wf = x_top_window_to_frame(dpyinfo, x_dnd_last_seen_window);
      if (!wf) return true;
      // Only recorded: Lisp must not run inside event handling, so run_wheel_report makes the call
      // once the event is done.
      x_dnd_wheel_frame = wf;
      x_translate_coordinates(wf, e.x_root, e.y_root, &x_dnd_wheel_x, &x_dnd_wheel_y);
      x_dnd_wheel_button = e.button;
      x_dnd_wheel_state = e.state;
      x_dnd_wheel_time = e.time;
    } else if (x_dnd_last_protocol_version != -1) {
      // For an XDND target the wheel turn travels as a position message that carries the button
      // and modifier state.
      x_dnd_send_position(x_dnd_frame, x_dnd_last_seen_window, x_dnd_last_seen_toplevel,
                          x_dnd_last_protocol_version, e.x_root, e.y_root, x_dnd_selection_timestamp,
                          x_dnd_wanted_action, e.button, e.state);
    }
    return true;
  }
  unsigned buttons = Button1Mask | Button2Mask | Button3Mask | Button4Mask | Button5Mask;
  unsigned others = e.state & buttons;
  // The state of a release event is that from just before it, so the released button is still set
  // and must be taken out. Example: releasing button 1 alone has state 0x100, leaving 0, so the
  // data is dropped. With button 3 also held, 0x500 leaves 0x400 and the drag goes on. A wheel
  // release during the drag has 0x900 and leaves 0x100, so scrolling does not drop.
  if (e.button >= 1 && e.button <= 5) others &= ~(Button1Mask << (e.button - 1));
  if (!others) drop(dpyinfo, e);
  return true;
}

void refresh_toplevels(x_display_info *dpyinfo) {
  if (!x_dnd_use_toplevels) return;
  x_dnd_free_toplevels(true);
  // Non-zero means failure. The drag then goes on without the cached list, and since
  // x_dnd_use_toplevels stays false the list is not tried again in this session.
  if (x_dnd_compute_toplevels(dpyinfo)) {
    x_dnd_free_toplevels(true);
    x_dnd_use_toplevels = false;
  }
}

bool handle_client_message(x_display_info *dpyinfo, const XClientMessageEvent &e) {
  // Tested with drag_on_display because replies to a drop arrive when x_dnd_in_progress is already
  // false.
  if (!drag_on_display(dpyinfo)) return false;
  if (e.message_type == dpyinfo->atom_xdndstatus || e.message_type == dpyinfo->atom_xdndfinished)
  {
    x_dnd_handle_xdnd_message(dpyinfo, &e);
    return true;
  }
  if (e.message_type == dpyinfo->atom_motif_drag_and_drop_message) return x_dnd_handle_xm_message(dpyinfo, &e);
  return false;
}

}  // namespace

// Takes F1 away from normal key handling while a drag from this display runs; every other key is
// left to the caller.
bool x_dnd_note_key_press(x_display_info *dpyinfo, KeySym keysym) {
  if (keysym != XK_F1 || !x_dnd_in_progress || !x_dnd_frame || FRAME_DISPLAY_INFO(x_dnd_frame) != dpyinfo)
    return false;
  x_dnd_xm_use_help = true;
  return true;
}

// A true return means the event was used up by the drag. Button, motion and protocol events can be
// used up; window, property and Xkb events return false, so the caller still processes them after
// the drag has looked at them.
bool x_dnd_handle_event(x_display_info *dpyinfo, const XEvent *event) {
  switch (event->type) {
    case ButtonPress:
    case ButtonRelease:
      return drag_owns_pointer(dpyinfo) && handle_button(dpyinfo, event->xbutton);
    case MotionNotify:
      if (!drag_owns_pointer(dpyinfo)) return false;
      motion_step(dpyinfo, event->xmotion.same_screen, event->xmotion.x_root, event->xmotion.y_root,
                  event->xmotion.time);
      return true;
    case ClientMessage:
      return handle_client_message(dpyinfo, event->xclient);
    default:
      break;
  }
  bool ours = x_dnd_in_progress && x_dnd_frame && FRAME_DISPLAY_INFO(x_dnd_frame) == dpyinfo;
  if (!ours) return false;
  if (dpyinfo->supports_xkb && event->type == dpyinfo->xkb_event_type) {
    const auto *xkb = reinterpret_cast<const XkbEvent *>(event);
    if (xkb->any.xkb_type != XkbStateNotify) return false;
    // The modifiers fill the low eight bits and the pointer buttons the bits above, as in the
    // state of a core event. Shift with button 1 gives 0x001 | 0x100 = 0x101.
    x_dnd_keyboard_state = xkb->state.mods | xkb->state.ptr_buttons;
    x_dnd_update_state(dpyinfo, xkb->state.time);
    return false;
  }
  switch (event->type) {
    case UnmapNotify:
      // A window vanishing can put another target under a pointer that does not move, so the
      // target is looked up again without waiting for motion.
      if (x_dnd_use_toplevels && x_dnd_update_toplevels(dpyinfo, event))
        x_dnd_update_state(dpyinfo, dpyinfo->last_user_time);
      break;
    case MapNotify:
      if (x_dnd_use_toplevels) {
        x_dnd_update_toplevels(dpyinfo, event);
        x_dnd_update_state(dpyinfo, dpyinfo->last_user_time);
      }
      break;
    case CirculateNotify:
      if (!x_dnd_use_toplevels) x_dnd_update_state(dpyinfo, dpyinfo->last_user_time);
      break;
    case ConfigureNotify:
      // A change to the root itself can move the pointer or the screen's edges, so the tooltip is
      // placed again from a fresh pointer position.
      if (event->xconfigure.window == dpyinfo->root_window && x_dnd_follow_tooltip) {
        Window root, child;
        int rx, ry, wx, wy;
        unsigned mask;
        if (XQueryPointer(dpyinfo->display, dpyinfo->root_window, &root, &child, &rx, &ry, &wx, &wy, &mask))
          x_dnd_update_tooltip_position(rx, ry);
      }
      if (x_dnd_use_toplevels) x_dnd_update_toplevels(dpyinfo, event);
      x_dnd_update_state(dpyinfo, dpyinfo->last_user_time);
      break;
    case PropertyNotify: {
      const XPropertyEvent &p = event->xproperty;
      // A new stacking order or another desktop makes the whole cached list stale, so it is
      // rebuilt rather than patched.
      if (p.window == dpyinfo->root_window &&
          (p.atom == dpyinfo->atom_net_client_list_stacking || p.atom == dpyinfo->atom_net_current_desktop)) {
        refresh_toplevels(dpyinfo);
        x_dnd_update_state(dpyinfo, p.time);
      } else if (x_dnd_use_toplevels && p.atom == dpyinfo->atom_wm_state &&
                 x_dnd_update_toplevels(dpyinfo, event)) {
        x_dnd_update_state(dpyinfo, p.time);
      }
      break;
    }
    default:
      break;
  }
  return false;
}

// Tells whether DPYINFO may be read outside the drag loop. It may not while the loop itself reads
// that display, except during a call made by the loop, when the loop is not reading.
bool x_dnd_read_socket_p(x_display_info *dpyinfo) { return x_dnd_unwind_flag || !drag_on_display(dpyinfo); }

// ---------------------------------------------------------------------------
// Starting and running the drag.

namespace {

// Call FUNCTION with ARGS from inside the loop: the event loop reads the
// drag's display normally meanwhile, and a non-local exit cancels the drag.
lisp_object call_from_loop(frame *f, lisp_object *args, ptrdiff_t nargs) {
  // The cleanup is recorded before the flag is set. On return the flag is cleared and the entry
  // turned into a no-op before unbind_to pops it; otherwise every successful call would cancel the
  // drag. NARGS counts the function, which is ARGS[0].
  ptrdiff_t depth = specpdl_depth();
  record_unwind_protect_ptr(x_dnd_cleanup_drag_and_drop, f);
  x_dnd_unwind_flag = true;
  lisp_object result = Ffuncall(nargs, args);
  x_dnd_unwind_flag = false;
  // The drag goes on: the cleanup must not run now.
  clear_unwind_protect(depth);
  unbind_to(depth, Qnil);
  return result;
}

// A report frame that may be told about: live, no tooltip, a position on
// it, a drag still having a source, and not the source unless allowed.
bool reportable(frame *rf, int x, int y) {
  // x_dnd_frame is null after the drop, so a report still pending at that point is discarded.
  return rf && FRAME_LIVE_P(rf) && !rf->tooltip && x >= 0 && y >= 0 && x_dnd_frame &&
         (rf != x_dnd_frame || x_dnd_allow_current_frame);
}

void run_movement_report(frame *f) {
  frame *rf = x_dnd_movement_frame;
  // Cleared before the call, so each record gives one report, and a record made while Lisp runs is
  // not wiped afterwards.
  x_dnd_movement_frame = nullptr;
  if (NILP(Vx_dnd_movement_function) || !reportable(rf, x_dnd_movement_x, x_dnd_movement_y)) return;
  lisp_object fr = make_lisp_frame(rf);
  lisp_object args[] = {Vx_dnd_movement_function, fr,
                        Fposn_at_x_y(make_fixnum(x_dnd_movement_x), make_fixnum(x_dnd_movement_y), fr, Qnil)};
  call_from_loop(f, args, 3);
  redisplay_preserve_echo_area(33);
}

void run_wheel_report(frame *f) {
  frame *rf = x_dnd_wheel_frame;
  x_dnd_wheel_frame = nullptr;
  if (NILP(Vx_dnd_wheel_function) || !reportable(rf, x_dnd_wheel_x, x_dnd_wheel_y)) return;
  lisp_object fr = make_lisp_frame(rf);
  lisp_object args[] = {Vx_dnd_wheel_function,
                        Fposn_at_x_y(make_fixnum(x_dnd_wheel_x), make_fixnum(x_dnd_wheel_y), fr, Qnil),
                        make_fixnum(x_dnd_wheel_button), make_uint(x_dnd_wheel_state), make_uint(x_dnd_wheel_time)};
  call_from_loop(f, args, 5);
  redisplay_preserve_echo_area(33);
}

// The recorded drop on a window without a protocol: Lisp decides, else the
// emulated paste.
void run_unsupported_drop(frame *f, lisp_object frame_obj, lisp_object targets) {
  x_dnd_run_unsupported_drop_function = false;
  // Nothing will answer this drop, so the wait ends here and the loop stops after this call,
  // whatever Lisp returns.
  x_dnd_waiting_for_finish = false;
  lisp_object data = x_dnd_unsupported_drop_data;  // (LOCAL-SELECTION TARGETS ACTION X Y)
  x_display_info *dpyinfo = FRAME_DISPLAY_INFO(f);
  if (!CONSP(data)) return;
  lisp_object local = XCAR(data), rest = XCDR(data);
  lisp_object drop_targets = XCAR(rest), action = XCAR(XCDR(rest));
  lisp_object x = XCAR(XCDR(XCDR(rest))), y = XCAR(XCDR(XCDR(XCDR(rest))));
  lisp_object result = Qnil;
  if (!NILP(Vx_dnd_unsupported_drop_function)) {
    // The local selection is passed as a copy, so Lisp that changes the list does not alter the
    // one used for the emulated paste below.
    lisp_object args[] = {Vx_dnd_unsupported_drop_function, drop_targets, x, y, action,
                          make_uint(x_dnd_unsupported_drop_window), frame_obj,
                          make_uint(x_dnd_unsupported_drop_time), Fcopy_sequence(local)};
    result = call_from_loop(f, args, 9);
  }
  if (!NILP(result)) {
    // A symbol becomes the result of the drag. Any other non-nil value only means that Lisp took
    // care of the drop.
    if (SYMBOLP(result)) x_dnd_action_symbol = result;
    return;
  }
  x_dnd_do_unsupported_drop(dpyinfo, frame_obj, local, targets, x_dnd_unsupported_drop_window,
                            int(XFIXNUM(x)), int(XFIXNUM(y)), x_dnd_unsupported_drop_time);
}

// Cancel with quit's cleanup, put the events back and signal quit.
[[noreturn]] void quit_drag(frame *f, Time timestamp, const input_event *held) {
  // Goes first because it tells the target while the session still counts as running. Since it
  // clears both flags, the end_session_on_exit reached by the quit's unwinding finds nothing to
  // do.
  x_dnd_process_quit(f, timestamp);
  forget_target();
  x_restore_events_after_dnd(f, &x_dnd_old_window_attrs);
  // Stored back, a quit character sets quit-flag; the signal below is that quit.
  if (held) kbd_buffer_store_event(held);
  Vquit_flag = Qnil;
  for (;;) quit();
}

// One round of the loop: the next toolkit event, handled when it is one of
// a display we have open.
bool read_one_event(input_event *hold_quit, x_display_info *drag_dpyinfo) {
  // Returns whether the event came from the drag's display. Events of other displays are handled
  // as well, because they share the toolkit's queue and those frames would otherwise freeze during
  // the drag.
  XEvent event;
  block_input();
  // Taken after block_input, so level - 1 is the depth on entry. Setting the counter directly,
  // instead of calling unblock_input, puts it back even if a handler left it unbalanced.
  int level = interrupt_input_blocked;
  XtAppNextEvent(XtDisplayToApplicationContext(drag_dpyinfo->display), &event);
  x_display_info *dpyinfo = x_display_info_for_display(event.xany.display);
  if (dpyinfo && dpyinfo->display && !x_filter_event(dpyinfo, &event)) {
    int finish = 0;
    handle_one_xevent(dpyinfo, &event, &finish, hold_quit);
    x_clean_failable_requests(dpyinfo);
  }
  // Pending signal work waits for the loop's own checks.
  interrupt_input_blocked = level - 1;
  return dpyinfo == drag_dpyinfo;
}

}  // namespace

lisp_object x_dnd_begin_drag_and_drop(frame *f, Time time, Atom xaction, lisp_object return_frame,
                                      Atom *ask_action_list, const char **ask_action_names,
                                      size_t n_ask_actions, bool allow_current_frame, Atom *target_atoms,
                                      int ntargets, lisp_object selection_target_list,
                                      bool follow_tooltip) {
  (void)time;
  x_display_info *dpyinfo = FRAME_DISPLAY_INFO(f);
  Display *dpy = dpyinfo->display;
  lisp_object frame_obj = make_lisp_frame(f);
  ptrdiff_t depth = specpdl_depth();

  // 1. Refusals.
  if (dpyinfo->untrusted)
    error("Drag-and-drop is not possible when the client is not trusted by the X server.");
  specbind(Qx_dnd_targets_list, selection_target_list);
  if (!FRAME_VISIBLE_P(f)) error("Frame must be visible");
  if (x_dnd_in_progress || x_dnd_waiting_for_finish) error("A drag-and-drop session is already in progress");

  // 2. Requests wait for the loop, which serves them itself.
  x_defer_selection_requests();
  // Unwinding runs in reverse order, so this early entry takes effect late: held requests are
  // released after the ownership and the targets are gone.
  record_unwind_protect_void(release_selection_requests);
  lisp_object local = x_local_selection(QXdndSelection, dpyinfo);
  if (NILP(local)) error("No local value for XdndSelection");
  if (popup_activated()) error("Trying to drag-and-drop from within a menu-entry");

  // 3. Targets and the ownership that ends with the drag.
  x_free_dnd_targets();
  // At least one element is allocated, so an empty target list still gives a valid pointer.
  x_dnd_targets = static_cast<Atom *>(xmalloc(sizeof(Atom) * (ntargets ? ntargets : 1)));
  memcpy(x_dnd_targets, target_atoms, sizeof(Atom) * ntargets);
  x_dnd_n_targets = ntargets;
  record_unwind_protect_void(x_free_dnd_targets);
  // The third element of the local selection is its ownership time. Targets get it with each
  // position, and the same time is used to disown the selection afterwards.
  lisp_object stamp = XCAR(XCDR(XCDR(local)));
  x_dnd_selection_timestamp = Time(cons_to_unsigned(stamp, 0xffffffffu));
  if (!x_dnd_preserve_selection_data) record_unwind_protect(x_dnd_lose_ownership, Fcons(stamp, frame_obj));

  // 4. Motif operations, and the ask choices on the frame's window.
  x_dnd_first_motif_operation = 0;
  if (n_ask_actions) {
    x_dnd_motif_operations = 0;
    for (size_t i = 0; i < n_ask_actions; i++) {
      // The operations are ORed into one set for Motif, while the first choice is also kept by
      // itself, since the set loses the order.
      uint8_t op = xm_side_effect_from_action(dpyinfo, ask_action_list[i]);
      if (i == 0) x_dnd_first_motif_operation = op;
      x_dnd_motif_operations |= op;
    }
    ptrdiff_t len = 0;
    // Each name counts with its terminating zero and the names are stored back to back: "Copy" and
    // "Move" take 5 + 5 = 10 bytes.
    for (size_t i = 0; i < n_ask_actions; i++) len += ptrdiff_t(strlen(ask_action_names[i])) + 1;
    auto *joined = static_cast<char *>(xmalloc(len ? len : 1));
    record_unwind_protect_ptr(xfree, joined);
    char *at = joined;
    for (size_t i = 0; i < n_ask_actions; i++) {
      size_t n = strlen(ask_action_names[i]) + 1;
      memcpy(at, ask_action_names[i], n);
      at += n;
    }
    // Recorded before the properties are written, so that an error halfway still removes whatever
    // was set.
    record_unwind_protect(x_dnd_delete_action_list, frame_obj);
    block_input();
    x_catch_errors(dpy);
    XChangeProperty(dpy, FRAME_X_WINDOW(f), dpyinfo->atom_xdndactiondescription, XA_STRING, 8, PropModeReplace,
                    reinterpret_cast<unsigned char *>(joined), int(len));
    // Format 32 data is handed to Xlib as an array of long-sized items, which Atom is, so the list
    // can be passed as it stands.
    XChangeProperty(dpy, FRAME_X_WINDOW(f), dpyinfo->atom_xdndactionlist, XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<unsigned char *>(ask_action_list), int(n_ask_actions));
    x_check_errors(dpy, "Can't set action descriptions: %s");
    x_uncatch_errors_after_check();
    unblock_input();
  } else {
    x_dnd_motif_operations = xm_side_effect_from_action(dpyinfo, xaction);
  }

  // 5. The monitors the following tooltip keeps to.
  record_unwind_protect_void(x_clear_dnd_variables);
  x_dnd_follow_tooltip = follow_tooltip;
  x_dnd_update_tooltip = follow_tooltip;
  x_dnd_last_tooltip_valid = false;
  if (follow_tooltip) x_dnd_monitors = Fx_display_monitor_attributes_list(frame_obj);

  // 6. A stale toplevel list goes; the Motif side may alias its selection.
  x_dnd_free_toplevels(true);
  // Both halves start as SECONDARY, so the alias changes nothing until the cell is modified. Being
  // consed onto the front through specbind, it comes before the user's aliases and disappears when
  // the drag unwinds.
  x_dnd_selection_alias_cell = Fcons(QSECONDARY, QSECONDARY);
  specbind(Qx_selection_alias_alist, Fcons(x_dnd_selection_alias_cell, Vx_selection_alias_alist));

  // 7. A fresh session.
  x_dnd_in_progress = true;
  x_dnd_recursion_depth = int(command_loop_level + minibuf_level);
  x_dnd_frame = f;
  x_dnd_finish_frame = nullptr;
  x_dnd_finish_display = nullptr;
  // The loop and motion_step compare against these fields, so they must not carry a target over
  // from an earlier drag.
  forget_target();
  x_dnd_action = None;
  x_dnd_action_symbol = Qnil;
  record_unwind_protect_void(x_clear_dnd_action);
  x_dnd_wanted_action = xaction;
  x_dnd_waiting_for_finish = false;
  x_dnd_waiting_for_motif_finish = 0;
  x_dnd_waiting_for_status_window = None;
  x_dnd_pending_send_position.type = 0;
  x_dnd_need_send_drop = false;
  x_dnd_mouse_rect_target = None;
  x_dnd_run_unsupported_drop_function = false;
  x_dnd_movement_frame = nullptr;
  x_dnd_wheel_frame = nullptr;
  x_dnd_xm_use_help = false;
  x_dnd_motif_setup_p = false;
  x_dnd_init_type_lists = false;
  x_dnd_allow_current_frame = allow_current_frame;
  x_dnd_return_frame = 0;
  x_dnd_return_frame_object = nullptr;
  x_dnd_keyboard_state = 0;
  x_dnd_use_toplevels = x_wm_supports(f, dpyinfo->atom_net_client_list_stacking);

  block_input();
  // 8. Modifier and button state from Xkb.
  if (dpyinfo->supports_xkb) {
    XkbSelectEvents(dpy, XkbUseCoreKbd, XkbStateNotifyMask, XkbStateNotifyMask);
    XkbStateRec state;
    // State events report only changes, so a modifier or button already down at the start has to
    // be asked for once.
    if (XkbGetState(dpy, XkbUseCoreKbd, &state) == Success)
      x_dnd_keyboard_state = state.mods | state.ptr_buttons;
  }
  // 9. The toplevel list.
  if (x_dnd_use_toplevels && x_dnd_compute_toplevels(dpyinfo)) {
    x_dnd_free_toplevels(true);
    x_dnd_use_toplevels = false;
  }
  unblock_input();
  // Recorded only if the list was really built; after a failure it has already been freed.
  if (x_dnd_use_toplevels) record_unwind_protect_void(x_free_dnd_toplevels);

  // 10. The return to a frame.
  if (!NILP(return_frame)) x_dnd_return_frame = EQ(return_frame, Qnow) ? 2 : 1;

  // 11. Root events: toplevels coming and going, and their properties.
  block_input();
  // Read before the mask is changed, since this is what the restore writes back. The new mask
  // includes the old one, because XSelectInput would otherwise drop the events this client already
  // listens to on the root.
  XGetWindowAttributes(dpy, dpyinfo->root_window, &x_dnd_old_window_attrs);
  XSelectInput(dpy, dpyinfo->root_window,
               x_dnd_old_window_attrs.your_event_mask | SubstructureNotifyMask |
                   (x_dnd_use_toplevels ? PropertyChangeMask : 0));
  unblock_input();
  // Recorded after the attributes are saved because it restores from them, and last of all, so it
  // is the first to run when the drag unwinds.
  record_unwind_protect_ptr(end_session_on_exit, f);

  // 12. An immediate step decides a return to the frame under the pointer.
  if (EQ(return_frame, Qnow)) x_dnd_update_state(dpyinfo, 0);

  while (x_dnd_in_progress || x_dnd_waiting_for_finish) {
    input_event hold_quit;
    clear_input_event(&hold_quit);
    hold_quit.arg = Qnil;
    // Looked up each round, because the drop switches from the frame's display to the saved finish
    // display.
    x_display_info *drag_dpyinfo = x_dnd_display();
    if (!read_one_event(&hold_quit, drag_dpyinfo ? drag_dpyinfo : dpyinfo)) {
      // Another display's event: its reports and quits are not ours.
      x_dnd_movement_frame = nullptr;
      x_dnd_wheel_frame = nullptr;
      continue;
    }
    if (x_dnd_movement_frame) run_movement_report(f);
    if (x_dnd_wheel_frame && (x_dnd_in_progress || x_dnd_waiting_for_finish)) run_wheel_report(f);
    else x_dnd_wheel_frame = nullptr;
    // Checked after the reports and before selection requests, so no more conversion work is
    // started for a drag that is being quit.
    if (hold_quit.kind != no_event) quit_drag(f, hold_quit.timestamp, &hold_quit);
    if ((x_dnd_in_progress || x_dnd_waiting_for_finish) && x_detect_pending_selection_requests()) {
      ptrdiff_t count = specpdl_depth();
      // The same guard as in call_from_loop: a non-local exit while serving the data cancels the
      // drag, and a normal return disarms the cleanup.
      record_unwind_protect_ptr(x_dnd_cleanup_drag_and_drop, f);
      x_dnd_unwind_flag = true;
      x_handle_pending_selection_requests();
      x_dnd_unwind_flag = false;
      clear_unwind_protect(count);
      unbind_to(count, Qnil);
    }
    // With inhibit-quit non-nil, ordinary quit checks pass over a set quit-flag, so the loop looks
    // for it itself. There is no held event here, hence the last user time.
    if (!NILP(Vquit_flag) && !NILP(Vinhibit_quit)) quit_drag(f, dpyinfo->last_user_time, nullptr);
    if (x_dnd_run_unsupported_drop_function && x_dnd_waiting_for_finish)
      run_unsupported_drop(f, frame_obj, selection_target_list);
  }

  // Finishing.
  x_dnd_waiting_for_finish = false;
  x_dnd_movement_frame = nullptr;
  x_dnd_wheel_frame = nullptr;
  x_restore_events_after_dnd(f, &x_dnd_old_window_attrs);
  lisp_object result = Qnil;
  // The frame may have been deleted since it was noted; the other branch then decides the result.
  // On this path dpyinfo->grabbed is left as it is, while the other path resets it.
  if (x_dnd_return_frame == 3 && x_dnd_return_frame_object && FRAME_LIVE_P(x_dnd_return_frame_object)) {
    frame *back = x_dnd_return_frame_object;
    if (back != f) back->mouse_device = Qnil;
    back->mouse_moved = true;
    x_dnd_return_frame = 0;
    x_dnd_return_frame_object = nullptr;
    result = make_lisp_frame(back);
  } else {
    x_dnd_return_frame = 0;
    x_dnd_return_frame_object = nullptr;
    dpyinfo->grabbed = 0;
    if (!NILP(x_dnd_action_symbol)) {
      result = x_dnd_action_symbol;
    } else if (x_dnd_action != None) {
      block_input();
      x_catch_errors(dpy);
      // The atom comes from another program and may be invalid. The error is caught, and the
      // result then stays nil instead of the drag failing after the drop.
      char *name = XGetAtomName(dpy, x_dnd_action);
      bool failed = x_had_errors_p(dpy);
      x_uncatch_errors();
      unblock_input();
      if (name && !failed) result = intern(name);
      if (name) XFree(name);
    }
  }
  // RESULT was read before this point because the unwinding sets x_dnd_action_symbol to nil.
  return unbind_to(depth, result);
}

// ---------------------------------------------------------------------------
// x-begin-drag.

namespace {

// None tells the caller that the symbol is not one of the five. Only the choices of an ask list
// are limited this way; a single ACTION symbol goes through symbol_to_x_atom.
Atom known_action_atom(x_display_info *dpyinfo, lisp_object sym) {
  if (EQ(sym, QXdndActionCopy)) return dpyinfo->atom_xdndactioncopy;
  if (EQ(sym, QXdndActionMove)) return dpyinfo->atom_xdndactionmove;
  if (EQ(sym, QXdndActionLink)) return dpyinfo->atom_xdndactionlink;
  if (EQ(sym, QXdndActionPrivate)) return dpyinfo->atom_xdndactionprivate;
  if (EQ(sym, QXdndActionAsk)) return dpyinfo->atom_xdndactionask;
  return None;
}

}  // namespace

DEFUN("x-begin-drag", Fx_begin_drag, Sx_begin_drag, 1, 6, 0,
      "Drag the data of the selection XdndSelection to other programs, offering\n"
      "TARGETS, a list of target names (strings).  ACTION is the action asked\n"
      "for (a symbol, nil for XdndActionCopy) or a list of (ACTION . DESCRIPTION)\n"
      "choices the target may offer its user.  FRAME is the source frame.\n"
      "RETURN-FRAME non-nil ends the drag when the pointer moves onto one of our\n"
      "frames (`now': also the one it starts on) and returns that frame.\n"
      "ALLOW-CURRENT-FRAME lets FRAME be a drop target; FOLLOW-TOOLTIP moves the\n"
      "tooltip along with the pointer.  Returns the action the target took, a\n"
      "frame, or nil.")
(lisp_object targets, lisp_object action, lisp_object frame_, lisp_object return_frame,
 lisp_object allow_current_frame, lisp_object follow_tooltip) {
  frame *f = decode_window_system_frame(frame_);
  x_display_info *dpyinfo = FRAME_DISPLAY_INFO(f);

  ptrdiff_t ntargets = 0;
  lisp_object tail = targets;
  // Checks every element before anything is allocated, so the later pass over TARGETS can use the
  // strings without testing them. The limit also keeps the count well within the int it is cast
  // to.
  FOR_EACH_TAIL(tail) {
    CHECK_STRING(XCAR(tail));
    if (++ntargets > 2048) error("Too many targets");
  }
  CHECK_LIST_END(tail, targets);

  Atom xaction = None;
  ptrdiff_t nask = 0;
  // Kept in Lisp vectors so that a signal below leaks nothing.
  lisp_object ask_atoms = Qnil, ask_names = Qnil;
  // nil is tested first because it is a symbol too and would otherwise be turned into an atom by
  // its name.
  if (NILP(action)) {
    xaction = dpyinfo->atom_xdndactioncopy;
  } else if (SYMBOLP(action)) {
    xaction = symbol_to_x_atom(dpyinfo, action);
  } else if (CONSP(action)) {
    xaction = dpyinfo->atom_xdndactionask;
    tail = action;
    FOR_EACH_TAIL(tail) nask++;
    CHECK_LIST_END(tail, action);
    if (nask > 2048) error("Too many actions");
    ask_atoms = make_nil_vector(nask);
    ask_names = make_nil_vector(nask);
    ptrdiff_t i = 0;
    for (tail = action; CONSP(tail); tail = XCDR(tail), i++) {
      lisp_object choice = XCAR(tail);
      CHECK_CONS(choice);
      CHECK_SYMBOL(XCAR(choice));
      Atom a = known_action_atom(dpyinfo, XCAR(choice));
      if (!a) signal_error("Invalid drag-and-drop action", choice);
      lisp_object desc = XCDR(choice);
      CHECK_STRING(desc);
      // The encoded string is stored in the vector, which keeps it reachable while ask_texts below
      // holds a bare pointer into it.
      if (!NILP(Vlocale_coding_system)) desc = code_convert_string_norecord(desc, Vlocale_coding_system, true);
      ASET(ask_atoms, i, make_uint(a));
      ASET(ask_names, i, desc);
    }
  } else {
    signal_error("Invalid drag-and-drop action", action);
  }

  // Native copies for the session, freed on every exit.
  ptrdiff_t depth = specpdl_depth();
  auto *atoms = static_cast<Atom *>(xmalloc(sizeof(Atom) * (ntargets ? ntargets : 1)));
  record_unwind_protect_ptr(xfree, atoms);
  auto *names = static_cast<char **>(xzalloc(sizeof(char *) * (ntargets ? ntargets : 1)));
  record_unwind_protect_ptr(xfree, names);
  ptrdiff_t i = 0;
  for (tail = targets; CONSP(tail); tail = XCDR(tail), i++) names[i] = SSDATA(XCAR(tail));
  block_input();
  x_catch_errors(dpyinfo->display);
  x_intern_atoms(dpyinfo, names, int(ntargets), atoms);
  x_check_errors(dpyinfo->display, "Failed to intern target atoms: %s");
  x_uncatch_errors_after_check();
  unblock_input();

  auto *ask_list = static_cast<Atom *>(xmalloc(sizeof(Atom) * (nask ? nask : 1)));
  record_unwind_protect_ptr(xfree, ask_list);
  auto *ask_texts = static_cast<const char **>(xzalloc(sizeof(char *) * (nask ? nask : 1)));
  record_unwind_protect_ptr(xfree, ask_texts);
  for (i = 0; i < nask; i++) {
    // X atoms use at most 29 bits, so make_uint gave a fixnum and XFIXNUM can read it back.
    ask_list[i] = Atom(XFIXNUM(AREF(ask_atoms, i)));
    ask_texts[i] = SSDATA(AREF(ask_names, i));
  }

  lisp_object result = x_dnd_begin_drag_and_drop(
      f, dpyinfo->last_user_time, xaction, return_frame, ask_list, ask_texts, size_t(nask),
      !NILP(allow_current_frame), atoms, int(ntargets), targets, !NILP(follow_tooltip));
  return unbind_to(depth, result);
}

void syms_of_xterm_dnd() {
  DEFSYM(Qnow, "now");
  DEFSYM(QXdndActionCopy, "XdndActionCopy");
  DEFSYM(QXdndActionMove, "XdndActionMove");
  DEFSYM(QXdndActionLink, "XdndActionLink");
  DEFSYM(QXdndActionPrivate, "XdndActionPrivate");
  DEFSYM(QXdndActionAsk, "XdndActionAsk");
  DEFSYM(Qx_dnd_targets_list, "x-dnd-targets-list");
  DEFSYM(Qx_selection_alias_alist, "x-selection-alias-alist");
  // Each variable is given a valid Lisp value before staticpro makes it a root, so the collector
  // never marks an uninitialised one. They need to be roots because the session keeps objects in
  // them across calls into Lisp.
  x_dnd_action_symbol = Qnil;
  x_dnd_unsupported_drop_data = Qnil;
  x_dnd_monitors = Qnil;
  x_dnd_selection_alias_cell = Qnil;
  staticpro(&x_dnd_action_symbol);
  staticpro(&x_dnd_unsupported_drop_data);
  staticpro(&x_dnd_monitors);
  staticpro(&x_dnd_selection_alias_cell);
}
