// Interim: the window manager's supported atoms read on every call, until
// the EWMH module with its cache is linked.

#include <X11/Xatom.h>

#include "eval.h"
#include "xterm-display.h"

bool x_wm_supports_1(x_display_info *dpyinfo, Atom want_atom) {
  Display *dpy = dpyinfo->display;
  Atom type;
  int format;
  unsigned long n, after;
  unsigned char *data = nullptr;
  bool found = false;
  block_input();
  x_catch_errors(dpy);
  Window check = None;
  if (XGetWindowProperty(dpy, dpyinfo->root_window, dpyinfo->atom_net_supporting_wm_check, 0, 1, False, XA_WINDOW,
                         &type, &format, &n, &after, &data) == Success &&
      !x_had_errors_p(dpy) && type == XA_WINDOW && format == 32 && n == 1)
    check = reinterpret_cast<Window *>(data)[0];
  if (data) XFree(data);
  data = nullptr;
  // The check window must name itself, else the manager that set it is gone.
  if (check != None && XGetWindowProperty(dpy, check, dpyinfo->atom_net_supporting_wm_check, 0, 1, False,
                                          XA_WINDOW, &type, &format, &n, &after, &data) == Success &&
      !x_had_errors_p(dpy) && type == XA_WINDOW && format == 32 && n == 1 &&
      reinterpret_cast<Window *>(data)[0] == check) {
    if (data) XFree(data);
    data = nullptr;
    if (XGetWindowProperty(dpy, dpyinfo->root_window, dpyinfo->atom_net_supported, 0, 0x1fffffff, False, XA_ATOM,
                           &type, &format, &n, &after, &data) == Success &&
        !x_had_errors_p(dpy) && type == XA_ATOM && format == 32)
      for (unsigned long i = 0; i < n; i++)
        if (reinterpret_cast<Atom *>(data)[i] == want_atom) found = true;
  }
  if (data) XFree(data);
  x_uncatch_errors();
  unblock_input();
  return found;
}
