// Temporary copies of drag functions the XDND and Motif modules define,
// only as much as connection loss needs of them.

#include "xterm-dnd.h"

#include <bit>
#include <cstring>

#include "alloc.h"
#include "frame.h"
#include "xfns.h"

// interim until w122c
uint8_t xm_side_effect_from_action(x_display_info *dpyinfo, Atom action) {
  if (action == dpyinfo->atom_xdndactioncopy) return 2;
  if (action == dpyinfo->atom_xdndactionmove) return 1;
  if (action == dpyinfo->atom_xdndactionlink) return 4;
  if (action == dpyinfo->atom_xdndactionask) return x_dnd_first_motif_operation;
  return 0;
}

// interim until w122c
void x_dnd_send_xm_leave_for_drop(x_display_info *dpyinfo, frame *f, Window wdesc, Time timestamp) {
  if (!x_dnd_motif_setup_p) return;
  XEvent msg = {};
  msg.xclient.type = ClientMessage;
  msg.xclient.message_type = dpyinfo->atom_motif_drag_and_drop_message;
  msg.xclient.format = 8;
  msg.xclient.window = wdesc;
  char *b = msg.xclient.data.b;
  b[0] = 1;  // top-level leave, from the initiator
  b[1] = std::endian::native == std::endian::little ? 'l' : 'B';
  uint32_t time = uint32_t(timestamp), source = uint32_t(FRAME_X_WINDOW(f));
  memcpy(b + 4, &time, 4);
  memcpy(b + 8, &source, 4);
  x_ignore_errors_for_next_request(dpyinfo, 0);
  XSendEvent(dpyinfo->display, wdesc, False, NoEventMask, &msg);
  x_stop_ignoring_errors(dpyinfo);
}
