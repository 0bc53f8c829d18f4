// Screen update, at its least: the entry points frames and windows call to
// have glyph matrices laid out, cleared and freed, and frame sizes changed,
// and the start-up choice of the first display.
#pragma once

#include "object.h"
#include "window.h"

struct frame;
struct window;
struct glyph_matrix;

void adjust_frame_glyphs(frame *f);
void clear_glyph_matrix(glyph_matrix *m);
void free_window_matrices(window *w);
// Disable every row of F's current matrices, so that all of F is written again.
void clear_current_matrices(frame *f);
// Free every glyph matrix and pool of F; nothing when it has none.
void free_glyphs(frame *f);
// Record NEW_WIDTH x NEW_HEIGHT (native pixels) for F; DELAY applies it at
// the next redisplay.
void change_frame_size(frame *f, int new_width, int new_height, bool pretend, bool delay, bool safe);

// Whether F's glyph matrices have been made (live frames have them).
bool frame_glyphs_initialized(frame *f);

// What lies under a window pixel: the string there (nil: none) and the
// position in it, the buffer position and the object of the glyph, the
// glyph's column and row, the offsets into it and its size (-1: unknown).
struct posn_text {
  lisp_object string;
  ptrdiff_t string_pos;
  lisp_object textpos, object;
  int col, row, dx, dy, width, height;
};
// The text-area glyph of W nearest pixel X, Y; the string, position and
// glyph of W's mode, header or tab line (PART), or of a margin, there.
posn_text buffer_posn_from_coords(window *w, int x, int y);
posn_text mode_line_string(window *w, window_hit_part part, int x, int y);
posn_text marginal_area_string(window *w, window_hit_part part, int x, int y);

// Wait TIMEOUT seconds (a number; t: until input) for input, running timers
// and special events; READING consumes the input as keyboard input, and a
// DISPLAY_OPTION above 0 redisplays during the wait (above 1 also at once).
// Returns t when the whole time passed, nil at once when input is pending or
// a keyboard macro runs, or when input or process output came.  Signals
// wrong-type-argument numberp for another TIMEOUT.
lisp_object sit_for(lisp_object timeout, bool reading, int display_option);

// The bell: in batch mode BEL on standard output; else inside a keyboard
// macro the user-error that ends it; else the selected frame's bell.
void bitch_at_user();
// `ding': ARG nil as bitch_at_user, else the bell without the macro check.
lisp_object Fding(lisp_object arg);

// Apply the frame sizes the window-size signal handler recorded, unless
// redisplay is running and SAFE is false.
void do_pending_window_change(bool safe);

// Start-up: a batch run or a daemon opens no display; otherwise standard
// input must be a terminal (fatal "standard input is not a tty") and TERM
// set (its message, exit 1).
void init_display();
// The initial frame's default colours and its faces' Lisp set-up.
void init_faces_initial();
void syms_of_display();
