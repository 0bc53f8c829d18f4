// Interim bodies of functions other modules are building, so that the
// window-state branches link and can be tested meanwhile.
#include <X11/Xatom.h>

#include "eval.h"
#include "frame.h"
#include "xfns.h"
#include "xterm-display.h"
#include "xterm.h"

Window tip_window;

// Only _NET_WM_STATE is read; a window without it is hidden when iconified.
bool x_get_current_wm_state(frame *f, Window window, int *size_state, bool *sticky, bool *shaded) {
  x_display_info *dpyinfo = FRAME_DISPLAY_INFO(f);
  *size_state = 0, *sticky = false, *shaded = false;
  Atom type = None;
  int format = 0;
  unsigned long n = 0, after = 0;
  unsigned char *data = nullptr;
  block_input();
  x_catch_errors(dpyinfo->display);
  int rc = XGetWindowProperty(dpyinfo->display, window, dpyinfo->atom_net_wm_state, 0, 65536, False, XA_ATOM, &type,
                              &format, &n, &after, &data);
  bool failed = x_had_errors_p(dpyinfo->display) || rc != Success || type != XA_ATOM;
  x_uncatch_errors();
  unblock_input();
  bool hidden = failed ? f->iconified : false;
  if (!failed)
    for (unsigned long i = 0; i < n; i++) {
      Atom a = reinterpret_cast<Atom *>(data)[i];
      if (a == dpyinfo->atom_net_wm_state_hidden) hidden = true;
      else if (a == dpyinfo->atom_net_wm_state_maximized_horz) *size_state = *size_state == 2 ? 4 : 1;
      else if (a == dpyinfo->atom_net_wm_state_maximized_vert) *size_state = *size_state == 1 ? 4 : 2;
      else if (a == dpyinfo->atom_net_wm_state_fullscreen) *size_state = 3;
      else if (a == dpyinfo->atom_net_wm_state_sticky) *sticky = true;
      else if (a == dpyinfo->atom_net_wm_state_shaded) *shaded = true;
    }
  if (data) XFree(data);
  return !hidden;
}

// The outer window's origin on the root, without the manager's decorations.
void x_real_positions(frame *f, int *xptr, int *yptr) {
  Window child;
  int x = 0, y = 0;
  block_input();
  XTranslateCoordinates(FRAME_X_DISPLAY(f), FRAME_OUTER_WINDOW(f), FRAME_DISPLAY_INFO(f)->root_window, 0, 0, &x,
                        &y, &child);
  unblock_input();
  *xptr = x, *yptr = y;
}

// No fullscreen state is applied.
void x_check_fullscreen(frame *f) { (void)f; }

// The user time stays where it was put.
void x_update_frame_user_time_window(frame *f) { (void)f; }

// No input method places areas.
void xic_set_statusarea(frame *f) { (void)f; }
void xic_set_preeditarea(window *w, int x, int y) { (void)w, (void)x, (void)y; }

// No session manager.
int x_session_have_connection() { return 0; }

// First in, first out, as the scroll bars queue them.
lisp_object x_unprotect_window_for_callback(x_display_info *dpyinfo) {
  if (dpyinfo->n_protected_windows == 0) return Qnil;
  lisp_object window = dpyinfo->protected_windows[0];
  dpyinfo->n_protected_windows--;
  for (int i = 0; i < dpyinfo->n_protected_windows; i++)
    dpyinfo->protected_windows[i] = dpyinfo->protected_windows[i + 1];
  return window;
}

// No settings manager is watched.
bool xft_settings_event(x_display_info *dpyinfo, const XEvent *event) {
  (void)dpyinfo, (void)event;
  return false;
}
