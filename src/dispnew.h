// Screen update, at its least: the entry points frames and windows call to
// have glyph matrices laid out, cleared and freed, and frame sizes changed.
#pragma once

struct frame;
struct window;
struct glyph_matrix;

void adjust_frame_glyphs(frame *f);
void clear_glyph_matrix(glyph_matrix *m);
void free_window_matrices(window *w);
// Record NEW_WIDTH x NEW_HEIGHT (native pixels) for F; DELAY applies it at
// the next redisplay.
void change_frame_size(frame *f, int new_width, int new_height, bool pretend, bool delay, bool safe);
