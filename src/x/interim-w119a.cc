// interim: replaced by the window-state branch.  The scroll-bar client
// messages of the event loop, so that toolkit scroll bars report input
// until the client-message handler is merged.
#include "xterm-display.h"

bool interim_scroll_bar_message(x_display_info *dpyinfo, const XEvent *event, x_event_handling *h) {
  if (event->type != ClientMessage) return false;
  const XClientMessageEvent &cm = event->xclient;
  bool vertical = cm.message_type == dpyinfo->atom_rerid_scrollbar;
  if (!vertical && cm.message_type != dpyinfo->atom_rerid_horizontal_scrollbar) return false;
  lisp_object window = x_unprotect_window_for_callback(dpyinfo);
  if (!NILP(window)) {
    h->inev.kind = vertical ? scroll_bar_click : horizontal_scroll_bar_click;
    h->inev.frame_or_window = window;
    h->inev.arg = Qnil;
    h->inev.timestamp = XtLastTimestampProcessed(dpyinfo->display);
    h->inev.code = 0;
    h->inev.part = uint16_t(cm.data.l[2]);
    h->inev.x = make_fixnum(cm.data.l[3]);
    h->inev.y = make_fixnum(cm.data.l[4]);
    h->inev.modifiers = 0;
  }
  h->finish = 1;
  return true;
}
