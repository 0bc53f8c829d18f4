// Redisplay, at its least: the change flags and cause codes that windows,
// frames and buffers set for the next redisplay to read.
#pragma once

struct window;
struct frame;

extern int windows_or_buffers_changed;  // 0 none, 2 flagged objects only, else a cause code
extern int update_mode_lines;           // the same for mode lines and titles
extern bool frame_garbaged;             // some frame must be redrawn completely

// windows_or_buffers_changed := 2 when it is 0.
void redisplay_other_windows();
void wset_redisplay(window *w);
void fset_redisplay(frame *f);
void wset_update_mode_line(window *w);
