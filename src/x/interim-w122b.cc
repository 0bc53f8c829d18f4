// Temporary copies of functions other modules are building, so that the
// drop-target code links and runs meanwhile.

#include "xterm-dnd.h"

#include <cstring>

// ---- interim until w122c: reads the receiver info a Motif drop site announces
int xm_read_drag_receiver_info(x_display_info *dpyinfo, Window wdesc, xm_drag_receiver_info *rec) {
  Display *dpy = dpyinfo->display;
  Atom type = None;
  int format = 0;
  unsigned long n = 0, after = 0;
  unsigned char *data = nullptr;
  Atom atom = dpyinfo->atom_motif_drag_receiver_info;
  x_catch_errors(dpy);
  int rc = XGetWindowProperty(dpy, wdesc, atom, 0, 4, False, atom, &type, &format, &n, &after, &data);
  bool ok = !x_had_errors_p(dpy) && rc == Success && data && type == atom && format == 8 && n >= 16 && data[1] == 0;
  x_uncatch_errors_after_check();
  if (ok) {
    rec->byteorder = data[0];
    rec->protocol = data[1];
    rec->protocol_style = data[2];
    uint32_t words[3];
    memcpy(words, data + 4, sizeof words);
    if (rec->byteorder != 'l')
      for (uint32_t &w : words) w = __builtin_bswap32(w);
    rec->unspecified0 = words[0], rec->unspecified1 = words[1], rec->unspecified2 = words[2];
  }
  if (data) XFree(data);
  return ok ? 0 : 1;
}
