// Fringe bitmaps: the table of bitmaps the fringes of window-system frames
// can show, and the lookups of bitmap names and numbers.
#pragma once

#include "object.h"

// ---- Stand-in until Fringe bitmaps and fringe indicators: no bitmap is defined ----
// The number of the defined bitmap SYMBOL names (its `fringe' property), 0 when none.
int lookup_fringe_bitmap(lisp_object symbol);
// VALUE when it is a fixnum numbering a defined bitmap, else 0.
int fringe_bitmap_number(lisp_object value);
// ---- End of stand-in ----

struct window;
// ---- Stand-in until Fringe bitmaps and fringe indicators: no window has fringe indicators ----
// Choose the fringe bitmaps of W's rows (KEEP_CURRENT_P: the current rows
// are still right); true when some row's bitmaps changed.
bool update_window_fringes(window *w, bool keep_current_p);
// Draw W's fringes (NO_FRINGE_P: also where no fringe is shown); true when something was drawn.
bool draw_window_fringes(window *w, bool no_fringe_p);
// ---- End of stand-in ----

struct glyph_row;
// ---- Stand-in until Fringe bitmaps and fringe indicators: no fringe bitmap is drawn ----
// Redraw the left (LEFT_P) or right fringe bitmap of ROW of W.
void draw_fringe_bitmap(window *w, glyph_row *row, bool left_p);
// ---- End of stand-in ----

void syms_of_fringe();
