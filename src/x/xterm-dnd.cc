// The drag session: x-begin-drag, its event loop and the motion step.

#include "xterm-dnd.h"

#include "alloc.h"
#include "frame.h"
#include "globals.h"
#include "xterm.h"

bool x_dnd_in_progress;
bool x_dnd_waiting_for_finish;
frame *x_dnd_frame;
frame *x_dnd_finish_frame;
Display *x_dnd_finish_display;
Window x_dnd_pending_finish_target;
int x_dnd_waiting_for_finish_proto;
int x_dnd_waiting_for_motif_finish;
x_display_info *x_dnd_waiting_for_motif_finish_display;
Atom *x_dnd_targets;
int x_dnd_n_targets;
Atom x_dnd_wanted_action;
Atom x_dnd_action;
lisp_object x_dnd_action_symbol;
Time x_dnd_selection_timestamp;
Window x_dnd_last_seen_window;
Window x_dnd_last_seen_toplevel;
int x_dnd_last_protocol_version = -1;
int x_dnd_last_motif_style;
bool x_dnd_last_window_is_frame;
bool x_dnd_allow_current_frame;
int x_dnd_return_frame;
frame *x_dnd_return_frame_object;
bool x_dnd_use_toplevels;
dnd_toplevel *x_dnd_toplevels;
int x_dnd_recursion_depth;
unsigned int x_dnd_keyboard_state;
bool x_dnd_xm_use_help;
uint8_t x_dnd_motif_operations;
uint8_t x_dnd_first_motif_operation;
bool x_dnd_motif_setup_p;
Atom x_dnd_motif_atom;
bool x_dnd_init_type_lists;

Window x_dnd_waiting_for_status_window;
XButtonEvent x_dnd_pending_send_position;
bool x_dnd_pending_send_position_button;
int x_dnd_pending_send_position_root_x, x_dnd_pending_send_position_root_y;
XRectangle x_dnd_mouse_rect;
Window x_dnd_mouse_rect_target;
bool x_dnd_need_send_drop;
int x_dnd_send_drop_proto;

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

XWindowAttributes x_dnd_old_window_attrs;
bool x_dnd_unwind_flag;
lisp_object x_dnd_selection_alias_cell;

x_display_info *x_dnd_display() {
  if (x_dnd_in_progress && x_dnd_frame) return FRAME_DISPLAY_INFO(x_dnd_frame);
  if (x_dnd_waiting_for_finish && x_dnd_finish_display) return x_display_info_for_display(x_dnd_finish_display);
  return nullptr;
}

void syms_of_xterm_dnd() {
  x_dnd_action_symbol = Qnil;
  x_dnd_unsupported_drop_data = Qnil;
  x_dnd_monitors = Qnil;
  x_dnd_selection_alias_cell = Qnil;
  staticpro(&x_dnd_action_symbol);
  staticpro(&x_dnd_unsupported_drop_data);
  staticpro(&x_dnd_monitors);
  staticpro(&x_dnd_selection_alias_cell);
}
