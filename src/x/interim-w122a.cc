// Temporary copies of the drag functions other files build, so the session
// links and runs on its own; each goes when its file lands.

#include "frame.h"
#include "xterm-dnd.h"
#include "xterm.h"

// interim until w122b
int x_dnd_compute_toplevels(x_display_info *) { return 1; }
// interim until w122b
void x_dnd_free_toplevels(bool) {}
// interim until w122b
void x_free_dnd_toplevels() {}
// interim until w122b
bool x_dnd_update_toplevels(x_display_info *, const XEvent *) { return false; }
// interim until w122b: the top window under the point, ours or none
Window x_dnd_get_target_window(x_display_info *dpyinfo, int root_x, int root_y, int *proto_out, int *motif_out,
                               Window *toplevel_out, bool *was_frame) {
  *proto_out = -1;
  *motif_out = 0;
  *toplevel_out = None;
  *was_frame = false;
  Window child = None;
  int x, y;
  x_catch_errors(dpyinfo->display);
  XTranslateCoordinates(dpyinfo->display, dpyinfo->root_window, dpyinfo->root_window, root_x, root_y, &x, &y,
                        &child);
  bool failed = x_had_errors_p(dpyinfo->display);
  x_uncatch_errors();
  if (failed || !child) return None;
  *toplevel_out = child;
  if (x_top_window_to_frame(dpyinfo, child)) {
    *was_frame = true;
    return child;
  }
  return None;
}
// interim until w122b
int x_dnd_send_enter(frame *, Window, Window, int) { return 0; }
// interim until w122b
int x_dnd_send_position(frame *, Window, Window, int, unsigned short, unsigned short, Time, Atom, int, unsigned) {
  return 0;
}
// interim until w122b
int x_dnd_send_leave(frame *, Window, Window) { return 0; }
// interim until w122b
void x_dnd_drop_on_xdnd_target(frame *, Time) {}
// interim until w122b
bool x_dnd_handle_xdnd_message(x_display_info *, const XClientMessageEvent *) { return false; }

// interim until w122c
void xm_setup_drag_info(x_display_info *, frame *) {}
// interim until w122c
int xm_read_drag_receiver_info(x_display_info *, Window, xm_drag_receiver_info *) { return 1; }
// interim until w122c
uint8_t xm_side_effect_from_action(x_display_info *, Atom) { return 0; }
// interim until w122c
void x_dnd_send_xm_leave_for_drop(x_display_info *, frame *, Window, Time) {}
// interim until w122c
void x_dnd_send_xm_enter(x_display_info *, frame *, Window, Time) {}
// interim until w122c
void x_dnd_send_xm_motion(x_display_info *, frame *, Window, int, int, Time) {}
// interim until w122c
void x_dnd_send_xm_leave(x_display_info *, frame *, Window, Time) {}
// interim until w122c
bool x_dnd_send_xm_drop(x_display_info *, frame *, Window, int, int, Time) { return false; }
// interim until w122c
void x_dnd_send_xm_cancel(x_display_info *, frame *, Window, Time) {}
// interim until w122c
bool x_dnd_handle_xm_message(x_display_info *, const XClientMessageEvent *) { return false; }

// interim until w122d: the movement report over one of our frames
void x_dnd_note_self_position(x_display_info *dpyinfo, Window target, int root_x, int root_y) {
  frame *f = x_top_window_to_frame(dpyinfo, target);
  if (!f) return;
  x_translate_coordinates(f, root_x, root_y, &x_dnd_movement_x, &x_dnd_movement_y);
  x_dnd_movement_frame = f;
}
// interim until w122d
void x_dnd_note_self_drop(x_display_info *, Window, int, int, Time) {}
// interim until w122d
void x_dnd_send_unsupported_drop(x_display_info *, Window, int, int, Time) {}
// interim until w122d
void x_dnd_do_unsupported_drop(x_display_info *, lisp_object, lisp_object, lisp_object, Window, int, int, Time) {}
// interim until w122d
void x_dnd_update_tooltip_position(int, int) {}
