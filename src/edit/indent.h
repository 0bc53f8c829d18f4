// Columns and indentation: the width of text in columns on an idealised
// screen line, the column cache, indentation, and the motion estimate that
// lays text out on screen lines of a given width without the display.
#pragma once

#include "object.h"

struct buffer;
struct window;

// The current buffer's display table: its `buffer-display-table', else
// `standard-display-table', whichever first is a display table (a char-table
// of subtype `display-table' with 6 extra slots); nil when neither is.
lisp_object buffer_display_table();
// The entry of display table DP for character C.
lisp_object disp_char_vector(lisp_object dp, int c);
// The current buffer's `tab-width' when it is a fixnum in 1..1000, else 8.
int sane_tab_width();

// --- Column cache ---
// The cache answers only while point and the modification count are the
// recorded ones; a full buffer switch stores -1 in the point.
extern intptr_t last_known_column, last_known_column_point, last_known_column_modified;
// Forget the cached column (narrowing and widening call it).
void invalidate_current_column();

// --- Widths ---
// Columns of byte value C by display table DP alone: its vector's length, else
// 1 for 32..126 and 0 (unknown) for anything else.
int character_width(int c, lisp_object dp);
// Every entry of the 256-slot width table WIDTHTAB is what DP gives now.
bool disptab_matches_widthtab(lisp_object dp, lisp_object widthtab);
// Fill B's width table from DP, making the vector when the slot holds none.
void recompute_width_table(buffer *b, lisp_object dp);

// --- Columns ---
// Column of point in the current buffer (cached).
intptr_t current_column();
// Columns of the indentation starting at byte position POS_BYTE.
intptr_t position_indentation(intptr_t pos_byte);
// The line starting at POS (or, when it is empty, the nearest earlier
// non-empty one) is indented at least COLUMN.
bool indented_beyond_p(intptr_t pos, intptr_t pos_byte, intptr_t column);
// POS, or the next boundary (stored in *NEXT_BOUNDARY, at most TO) when the
// text at POS is invisible: with WINDOW nil only invisible text without an
// ellipsis counts; with a window, any, and that window's overlays apply.
intptr_t skip_invisible(intptr_t pos, intptr_t *next_boundary, intptr_t to, lisp_object window);

// --- Motion estimate ---
struct motion_position {
  intptr_t bufpos, bytepos;  // where the scan stopped
  intptr_t hpos, vpos;       // its screen coordinates relative to the caller's
  intptr_t prevhpos;         // column of the character before, or the break column after a continuation
  int contin;                // bufpos was reached by continuing a screen line
};
// Lay the current buffer out from FROM (at FROMVPOS/FROMHPOS) until TO or the
// screen position TOVPOS/TOHPOS, whichever is first, in WIDTH columns
// (negative: the window's text width, less the column the continuation mark
// takes where no fringe holds it) with HSCROLL and TAB_OFFSET, under W's
// display table, overlays and frame.  DID_MOTION: the overlay strings at FROM
// are already counted.  Returns a static record overwritten by the next call.
motion_position *compute_motion(intptr_t from, intptr_t frombyte, intptr_t fromvpos, intptr_t fromhpos,
                                bool did_motion, intptr_t to, intptr_t tovpos, intptr_t tohpos, intptr_t width,
                                intptr_t hscroll, intptr_t tab_offset, window *w);
// Move VTARGET screen lines (negative: up) from the start of the screen line
// holding FROM in W; the result is a static record, overwritten by the next call.
motion_position *vmotion(intptr_t from, intptr_t from_byte, intptr_t vtarget, window *w);

// The width of W's line-number column in columns and in pixels (0 when
// none is displayed), as the layout from W's start computes it.
void line_number_display_width(window *w, int *width, int *pixel_width);
// The same in columns only.
int line_number_display_width(window *w);

void syms_of_indent();
