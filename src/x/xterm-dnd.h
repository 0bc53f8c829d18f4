// Drags started by this program: the session that x-begin-drag runs, the
// drop targets it finds and the two drop protocols it speaks (XDND and the
// Motif drag protocol), drops on our own frames and on windows that speak
// neither, and the tooltip that follows the pointer.
//
// One drag runs at a time, so its state is process-wide.  The session
// (xterm-dnd.cc), the XDND side (xterm-dnd-xdnd.cc), the Motif side
// (xterm-dnd-motif.cc) and the protocol-less drops (xterm-dnd-drop.cc)
// share it through this header.
#pragma once

#include "object.h"
#include "xterm-display.h"

#include <cstdint>

struct frame;

// ---- The session state --------------------------------------------------

extern bool x_dnd_in_progress;          // the pointer is not yet released
extern bool x_dnd_waiting_for_finish;   // the drop was sent; its answer is awaited
extern frame *x_dnd_frame;              // the source frame, null after the drop
extern frame *x_dnd_finish_frame;       // source frame of the drop being answered
extern Display *x_dnd_finish_display;   // and its connection
extern Window x_dnd_pending_finish_target;  // toplevel whose XdndFinished ends the wait
extern int x_dnd_waiting_for_finish_proto;  // XDND version of that target
// 0: none; 1: DROP_START sent, the reply is awaited; 2: the reply was
// accepted, the transfer result is awaited.
extern int x_dnd_waiting_for_motif_finish;
extern x_display_info *x_dnd_waiting_for_motif_finish_display;
extern Atom *x_dnd_targets;  // copied, freed at the end
extern int x_dnd_n_targets;
extern Atom x_dnd_wanted_action;
extern Atom x_dnd_action;                // what the XDND target accepted, None when nothing
extern lisp_object x_dnd_action_symbol;  // decided otherwise; wins over x_dnd_action
extern Time x_dnd_selection_timestamp;   // ownership time of XdndSelection
extern Window x_dnd_last_seen_window;    // the current target, 0 when none
extern Window x_dnd_last_seen_toplevel;
extern int x_dnd_last_protocol_version;  // -1: the target speaks no XDND
extern int x_dnd_last_motif_style;       // 0: no Motif receiver
extern bool x_dnd_last_window_is_frame;
extern bool x_dnd_allow_current_frame;
// 0 off; 1 armed once the pointer leaves the source frame; 2 armed; 3 returned.
extern int x_dnd_return_frame;
extern frame *x_dnd_return_frame_object;
extern bool x_dnd_use_toplevels;
extern struct dnd_toplevel *x_dnd_toplevels;  // topmost first
extern int x_dnd_recursion_depth;             // command-loop + minibuffer level at the start
extern unsigned int x_dnd_keyboard_state;     // modifiers and buttons, from Xkb
extern bool x_dnd_xm_use_help;                // F1 was pressed during the drag
extern uint8_t x_dnd_motif_operations;        // Motif operation bits offered
extern uint8_t x_dnd_first_motif_operation;   // those of the first ask choice
extern bool x_dnd_motif_setup_p;              // the Motif initiator data is written
extern Atom x_dnd_motif_atom;                 // and its selection atom
extern bool x_dnd_init_type_lists;            // XdndTypeList written in this drag

// XDND pacing: at most one XdndPosition in flight per target; a later one
// waits here; the target's no-motion rectangle; a drop waiting for the
// awaited status.
extern Window x_dnd_waiting_for_status_window;
extern XButtonEvent x_dnd_pending_send_position;  // window, root x/y, time, state
extern bool x_dnd_pending_send_position_button;
extern int x_dnd_pending_send_position_root_x, x_dnd_pending_send_position_root_y;
extern XRectangle x_dnd_mouse_rect;
extern Window x_dnd_mouse_rect_target;
extern bool x_dnd_need_send_drop;
extern int x_dnd_send_drop_proto;

// Reports for Lisp the drag loop makes between events.
extern frame *x_dnd_movement_frame;
extern int x_dnd_movement_x, x_dnd_movement_y;
extern frame *x_dnd_wheel_frame;
extern int x_dnd_wheel_x, x_dnd_wheel_y, x_dnd_wheel_button;
extern unsigned int x_dnd_wheel_state;
extern Time x_dnd_wheel_time;

// A drop on a window without a protocol, handled by the drag loop.
extern bool x_dnd_run_unsupported_drop_function;
extern lisp_object x_dnd_unsupported_drop_data;  // (LOCAL-SELECTION TARGETS ACTION X Y)
extern Window x_dnd_unsupported_drop_window;
extern Time x_dnd_unsupported_drop_time;

// The tooltip that follows the pointer.
extern bool x_dnd_update_tooltip;
extern lisp_object x_dnd_monitors;
extern bool x_dnd_last_tooltip_valid;
extern int x_dnd_last_tooltip_x, x_dnd_last_tooltip_y;

extern XWindowAttributes x_dnd_old_window_attrs;  // the root's, saved at the start
extern bool x_dnd_unwind_flag;  // Lisp runs from inside the drag loop
extern lisp_object x_dnd_selection_alias_cell;  // put in front of x-selection-alias-alist

// The display a running drag reads itself, or null when none: that of the
// source frame while the drag runs, the finish connection's while its
// answer is awaited.
x_display_info *x_dnd_display();

// ---- The session (xterm-dnd.cc) -----------------------------------------

lisp_object x_dnd_begin_drag_and_drop(frame *f, Time time, Atom xaction, lisp_object return_frame,
                                      Atom *ask_action_list, const char **ask_action_names,
                                      size_t n_ask_actions, bool allow_current_frame, Atom *target_atoms,
                                      int ntargets, lisp_object selection_target_list,
                                      bool follow_tooltip);
// One motion step from a pointer query, or from a motion event's root
// position (x_dnd_update_state_at).
void x_dnd_update_state(x_display_info *dpyinfo, Time timestamp);
void x_dnd_update_state_at(x_display_info *dpyinfo, int root_x, int root_y, Time timestamp);
// Unwind forms: the first only acts while x_dnd_unwind_flag is set.
void x_dnd_cleanup_drag_and_drop(void *frame);
void x_dnd_process_quit(frame *f, Time timestamp);
// The event loop's part while a drag runs: an event of the drag's display
// that the drag consumes (buttons, motion, F1, Xkb state, root properties,
// toplevel changes, the targets' client messages).  Returns true when the
// event is used up.
bool x_dnd_handle_event(x_display_info *dpyinfo, const XEvent *event);
// The F1 key during a drag from DPYINFO asks for the Motif help; true when
// KEYSYM was that key and makes no input event.
bool x_dnd_note_key_press(x_display_info *dpyinfo, KeySym keysym);
// False when the drag loop reads DPYINFO's events itself, so the read hook
// leaves them to it.
bool x_dnd_read_socket_p(x_display_info *dpyinfo);
// Put back the root's event mask WA and what the drag wrote on F's window.
void x_restore_events_after_dnd(frame *f, XWindowAttributes *wa);
// Forget the drag when its display goes away.  ALIVE: the connection can
// still be used.
void x_dnd_end_on_connection_loss(x_display_info *dpyinfo, bool alive);
// Marked by mark_xterm.
void mark_xterm_dnd();
// Registration: protects the session's Lisp values.
void syms_of_xterm_dnd();

// ---- Drop targets and XDND (xterm-dnd-xdnd.cc) -------------------------

struct dnd_toplevel {
  Window window;
  Display *display;
  int x, y;           // root position of the outer border corner
  int width, height;  // including twice the border width
  long previous_event_mask;
  long wm_state;  // first item of WM_STATE (1: NormalState)
  dnd_toplevel *next;  // lower in the stacking order
  int frame_extents_left, frame_extents_right, frame_extents_top, frame_extents_bottom;
  uint8_t xm_protocol_style;
  bool mapped_p;
};

int x_dnd_compute_toplevels(x_display_info *dpyinfo);  // 0 on success, 1 on failure
void x_dnd_free_toplevels(bool display_alive);
void x_free_dnd_toplevels();  // unwind form
// Keep the toplevel list current from EVENT; true when the list changed
// (the motion step is then run again).
bool x_dnd_update_toplevels(x_display_info *dpyinfo, const XEvent *event);
Window x_dnd_get_target_window(x_display_info *dpyinfo, int root_x, int root_y, int *proto_out,
                               int *motif_out, Window *toplevel_out, bool *was_frame);
Window x_dnd_get_window_proxy(x_display_info *dpyinfo, Window wdesc);
int x_dnd_get_window_proto(x_display_info *dpyinfo, Window wdesc);
Window x_get_window_below(Display *dpy, Window window, int x, int y, int *inner_x, int *inner_y);
int x_dnd_send_enter(frame *f, Window target, Window toplevel, int supported);
int x_dnd_send_position(frame *f, Window target, Window toplevel, int supported, unsigned short root_x,
                        unsigned short root_y, Time timestamp, Atom action, int button, unsigned state);
int x_dnd_send_leave(frame *f, Window target, Window toplevel);
int x_dnd_send_drop(frame *f, Window target, Window toplevel, Time timestamp, int supported);
// The drop on the current XDND target: await XdndFinished from its
// toplevel, sending XdndDrop now or on the awaited XdndStatus.
void x_dnd_drop_on_xdnd_target(frame *f, Time timestamp);
// XdndStatus and XdndFinished; true when EVENT was one of them.
bool x_dnd_handle_xdnd_message(x_display_info *dpyinfo, const XClientMessageEvent *event);

// ---- The Motif drag protocol (xterm-dnd-motif.cc) ----------------------

struct xm_drag_receiver_info {
  uint8_t byteorder;
  uint8_t protocol;
  uint8_t protocol_style;
  uint32_t unspecified0, unspecified1, unspecified2;
};

void xm_setup_drag_info(x_display_info *dpyinfo, frame *source_frame);
Window xm_get_drag_window_1(x_display_info *dpyinfo);
int xm_read_drag_receiver_info(x_display_info *dpyinfo, Window wdesc, xm_drag_receiver_info *rec);
uint8_t xm_side_effect_from_action(x_display_info *dpyinfo, Atom action);
void x_dnd_send_xm_leave_for_drop(x_display_info *dpyinfo, frame *f, Window wdesc, Time timestamp);
// The messages of a drag as the session sends them to target TARGET of
// source frame F; each sets up the Motif data first when needed and sends
// nothing when that fails.
void x_dnd_send_xm_enter(x_display_info *dpyinfo, frame *f, Window target, Time timestamp);
void x_dnd_send_xm_motion(x_display_info *dpyinfo, frame *f, Window target, int root_x, int root_y,
                          Time timestamp);
// The leave while the drag goes on (preceded by the fix-up motion when
// x-dnd-fix-motif-leave is set).
void x_dnd_send_xm_leave(x_display_info *dpyinfo, frame *f, Window target, Time timestamp);
// The drop start on release; true when the reply is now awaited.
bool x_dnd_send_xm_drop(x_display_info *dpyinfo, frame *f, Window target, int root_x, int root_y,
                        Time timestamp);
// The cancelling top-level leave and drop start (completion 2, x = y = 0).
void x_dnd_send_xm_cancel(x_display_info *dpyinfo, frame *f, Window target, Time timestamp);
// The receiver's reply to the drop start; true when EVENT was one.
bool x_dnd_handle_xm_message(x_display_info *dpyinfo, const XClientMessageEvent *event);
// XmTRANSFER_SUCCESS / XmTRANSFER_FAILURE requests end a Motif drop.
void x_dnd_note_xm_transfer_request(x_display_info *dpyinfo, const XSelectionRequestEvent *event);
// A SelectionClear of the Motif selection atom makes the display forget it.
void x_dnd_note_xm_selection_clear(x_display_info *dpyinfo, const XSelectionClearEvent *event);

// ---- Drops without a protocol and the tooltip (xterm-dnd-drop.cc) -------

void x_dnd_note_self_position(x_display_info *dpyinfo, Window target, int root_x, int root_y);
void x_dnd_note_self_drop(x_display_info *dpyinfo, Window target, int root_x, int root_y, Time timestamp);
void x_dnd_send_unsupported_drop(x_display_info *dpyinfo, Window target_window, int root_x, int root_y,
                                 Time before);
void x_dnd_do_unsupported_drop(x_display_info *dpyinfo, lisp_object frame, lisp_object value,
                               lisp_object targets, Window target_window, int root_x, int root_y,
                               Time before);
void x_dnd_update_tooltip_position(int root_x, int root_y);
// Registration: the symbols of the drops without a protocol.
void syms_of_xterm_dnd_drop();
