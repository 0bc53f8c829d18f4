// Fringe bitmaps: the table of bitmaps the fringes of window-system frames
// can show, the choice of each row's indicators, and their drawing through
// the display's fringe operations.
#pragma once

#include "object.h"

struct window;
struct glyph_row;
struct frame;
struct face;
struct redisplay_interface;

// Bitmap numbers: 0 none, 1..24 compiled in, 25 up defined at run time.
constexpr int max_standard_fringe_bitmap = 25;
enum fringe_bitmap_align : unsigned { align_centre = 0, align_top = 1, align_bottom = 2 };

struct fringe_bitmap {
  unsigned short *bits;  // rows, top first; in the display's bit order once registered
  unsigned height : 8;
  unsigned width : 8;
  unsigned period : 8;  // non-zero: the rows repeat down the fringe
  unsigned align : 2;   // a fringe_bitmap_align
  bool dynamic : 1;     // made at run time, owned by the registry
};

// What the display's draw_fringe_bitmap is handed for one bitmap of one row.
struct draw_fringe_bitmap_params {
  int which;
  unsigned short *bits;
  int wd, h, dh;  // width drawn, rows drawn, first row drawn
  int x, y;       // frame pixels of the bitmap's top-left corner
  int bx, nx;     // the strip of fringe to clear first; bx -1: none
  int by, ny;
  bool cursor_p : 1;
  bool overlay_p : 1;  // drawn over what is there
  struct face *face;
};

// The number of the bitmap SYMBOL names (its `fringe' property), 0 when none.
int lookup_fringe_bitmap(lisp_object symbol);
// VALUE when it is a fixnum numbering a defined bitmap, else 0.
int fringe_bitmap_number(lisp_object value);
// nil for N <= 0, else the newest symbol of `fringe-bitmaps' naming N, else N.
lisp_object get_fringe_bitmap_name(int n);
// N's record; the question mark for any number that has none (standard ones excepted).
fringe_bitmap *get_fringe_bitmap_data(int n);
// The face `set-fringe-bitmap-face' gave N, nil for the fringe face.
lisp_object fringe_bitmap_face(int n);
// Register record FB as bitmap N (ONCE: only convert the rows of a standard bitmap).
void init_fringe_bitmap(int n, fringe_bitmap *fb, bool once);
// Drop N's run-time definition and face; a standard number reverts to its own rows.
void destroy_fringe_bitmap(int n);
// Hand every bitmap to a display that keeps copies (one whose interface fills define_fringe_bitmap).
void gui_init_fringe(redisplay_interface *rif);
void gui_define_fringe_bitmap(frame *f, int n);

// The bitmap the indicator NAME (a symbol) stands for on W's left or RIGHT_P
// side, PARTIAL_P its partial form, through `fringe-indicator-alist'; 0 for none.
int get_logical_fringe_bitmap(window *w, lisp_object name, bool right_p, bool partial_p);
// Choose the fringe bitmaps of W's rows (KEEP_CURRENT_P: leave the current
// rows as they are); true when some row's choice changed and not KEEP_CURRENT_P.
bool update_window_fringes(window *w, bool keep_current_p);
// Draw the fringes of W's current rows flagged for it; true when something
// was drawn or, with NO_FRINGE_P, when W lacks a left or right fringe.
bool draw_window_fringes(window *w, bool no_fringe_p);
// Draw both fringes of ROW of W (input blocked).
void draw_row_fringe_bitmaps(window *w, glyph_row *row);
// Redraw the left (LEFT_P) or right fringe of ROW of W, cursor and overlay arrow included.
void draw_fringe_bitmap(window *w, glyph_row *row, bool left_p);
// Draw bitmap WHICH (0: the row's own for that side) over ROW's fringe;
// OVERLAY bit 1 draws over what is there, bit 2 marks a cursor.
void draw_fringe_bitmap_1(window *w, glyph_row *row, bool left_p, int overlay, int which);

void syms_of_fringe();
// Allocate the registry (every start, before any bitmap is defined).
void init_fringe();
// Convert the standard bitmaps' rows now and after every dump load.
void init_fringe_once();
void mark_fringe_data();
