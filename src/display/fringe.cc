// Fringe bitmaps: the table of bitmaps the fringes of window-system frames
// can show, and the lookups of bitmap names and numbers.
#include "fringe.h"

#include "globals.h"

// ---- Stand-in until Fringe bitmaps and fringe indicators: no bitmap is defined, so every lookup gives 0 ----
int lookup_fringe_bitmap(lisp_object symbol) {
  (void)symbol;
  return 0;
}
int fringe_bitmap_number(lisp_object value) {
  (void)value;
  return 0;
}
// ---- End of stand-in ----

// ---- Stand-in until Fringe bitmaps and fringe indicators: no window has fringe indicators, so nothing changes or is drawn ----
bool update_window_fringes(window *w, bool keep_current_p) {
  (void)w, (void)keep_current_p;
  return false;
}
bool draw_window_fringes(window *w, bool no_fringe_p) {
  (void)w, (void)no_fringe_p;
  return false;
}
// ---- End of stand-in ----

// ---- Stand-in until Fringe bitmaps and fringe indicators: no bitmap is defined, so nothing is drawn ----
void draw_fringe_bitmap(window *w, glyph_row *row, bool left_p) { (void)w, (void)row, (void)left_p; }
// ---- End of stand-in ----

void syms_of_fringe() {
  DEFVAR_LISP("overflow-newline-into-fringe", Voverflow_newline_into_fringe,
              doc: /* Non-nil lets the newline of a line exactly as wide as a window-system window
sit in the right fringe (the left one in right-to-left paragraphs), so that
the line is not continued.  */);
  Voverflow_newline_into_fringe = Qt;
}
