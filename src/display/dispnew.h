// Screen update, at its least: the entry points frames and windows call to
// have glyph matrices laid out, cleared and freed, and frame sizes changed,
// and the start-up choice of the first display.
#pragma once

struct frame;
struct window;
struct glyph_matrix;

void adjust_frame_glyphs(frame *f);
void clear_glyph_matrix(glyph_matrix *m);
void free_window_matrices(window *w);
// Free every glyph matrix and pool of F; nothing when it has none.
void free_glyphs(frame *f);
// Record NEW_WIDTH x NEW_HEIGHT (native pixels) for F; DELAY applies it at
// the next redisplay.
void change_frame_size(frame *f, int new_width, int new_height, bool pretend, bool delay, bool safe);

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
