// Temporary copies of the drag functions other files build, so the session
// links and runs on its own; each goes when its file lands.

#include "frame.h"
#include "xterm-dnd.h"
#include "xterm.h"

// interim until w122c
void xm_setup_drag_info(x_display_info *, frame *) {}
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

