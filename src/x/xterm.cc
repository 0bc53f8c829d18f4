// The X terminal, at its least: no X display is ever open, so what only an X
// frame can do is never asked of it, and answers as if nothing happened.

#include "xterm.h"

// ---- Stand-in until The X event loop: reading and dispatching events, keyboard, mouse, focus and window lookup: no pointer to warp, no keysym names ----
void frame_set_mouse_pixel_position(frame *f, int x, int y) { (void)f, (void)x, (void)y; }
const char *get_keysym_name(ptrdiff_t keysym) {
  (void)keysym;
  return nullptr;
}
// ---- End of stand-in ----
