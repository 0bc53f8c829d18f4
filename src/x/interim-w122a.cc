// Temporary copies of the drag functions other files build, so the session
// links and runs on its own; each goes when its file lands.

#include "frame.h"
#include "xterm-dnd.h"
#include "xterm.h"

// interim until w122c
void xm_setup_drag_info(x_display_info *, frame *) {}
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
