// X frames: their output records, the frame-parameter handlers of X frames
// and the release of what a frame holds on its display.

#include "xterm-display.h"

// ---- Stand-in until X frames: creation, the X output record, parameter handlers and release: a frame drawing into a back buffer notes that it must be shown ----
void x_mark_frame_dirty(frame *f) {
  x_frame_output *out = FRAME_X_OUTPUT(f);
  if (out->draw_desc != out->window_desc) out->need_buffer_flip = true;
}
// ---- End of stand-in ----
