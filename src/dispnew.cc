// Screen update, at its least: glyph matrices and frame size changes as
// frames and windows call them.

#include "dispnew.h"

#include "frame.h"
#include "window.h"

// ---- Stand-in until the dispnew module exists: a frame without a display has no matrices ----
void adjust_frame_glyphs(frame *f) { (void)f; }
void clear_glyph_matrix(glyph_matrix *m) { (void)m; }
void free_window_matrices(window *w) { (void)w; }
// ---- End of stand-in ----

static bool delayed_size_change;  // some frame has a pending size

void change_frame_size(frame *f, int new_width, int new_height, bool pretend, bool delay, bool safe) {
  (void)pretend, (void)safe;
  // ---- Stand-in until the dispnew module exists: only the delayed path ----
  (void)delay;
  // ---- End of stand-in ----
  f->new_width = new_width;
  f->new_height = new_height;
  f->new_size_pending = true;
  delayed_size_change = true;
}
