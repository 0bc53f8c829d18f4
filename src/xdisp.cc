// Redisplay, at its least: the marks that changes leave for the next
// redisplay.  Owns `windows_or_buffers_changed', `update_mode_lines' and
// `frame_garbaged'.

#include "xdisp.h"

#include "frame.h"
#include "window.h"

int windows_or_buffers_changed;
int update_mode_lines;
bool frame_garbaged;

void redisplay_other_windows() {
  if (windows_or_buffers_changed == 0) windows_or_buffers_changed = 2;
}

void wset_redisplay(window *w) {
  // The selected window is always looked at.
  if (!EQ(make_lisp_window(w), selected_window)) redisplay_other_windows();
  w->needs_redisplay = true;
}

void fset_redisplay(frame *f) {
  redisplay_other_windows();
  f->redisplay = true;
}

void wset_update_mode_line(window *w) {
  w->mode_line_stale = true;
  wset_redisplay(w);
}
