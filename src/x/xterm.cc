// The X terminal, at its least: displays open as terminals, but no frame
// goes to one yet, so what only an X frame can do is never asked of it, and
// answers as if nothing happened.

#include "xterm-display.h"

#include <X11/Xlib.h>

#include <cstdio>
#include <cstdlib>
#include <unistd.h>

// ---- Stand-in until X colours, visuals, display queries, window properties and connection loss: prints the message and exits with status 70 ----
void x_connection_closed(Display *dpy, const char *message, bool ioerror) {
  (void)dpy, (void)ioerror;
  fprintf(stderr, "%s\n", message);
  fflush(stderr);
  _exit(70);
}
// ---- End of stand-in ----

// ---- Stand-in until The X event loop: reading and dispatching events, keyboard, mouse, focus and window lookup: no pointer to warp, no keysym names ----
void frame_set_mouse_pixel_position(frame *f, int x, int y) { (void)f, (void)x, (void)y; }
const char *get_keysym_name(ptrdiff_t keysym) {
  (void)keysym;
  return nullptr;
}
// ---- End of stand-in ----

// ---- Stand-in until Window-manager protocols, EWMH states, window-state events, monitors and frame geometry: no hints are set; the last request is kept for whoever asks ----
icon_position_request stand_in_icon_position;
void x_wm_set_icon_position(frame *f, int icon_x, int icon_y) {
  stand_in_icon_position = {f, icon_x, icon_y, stand_in_icon_position.count + 1};
}
// ---- End of stand-in ----
