/*
 * Sets highlight_frame on the display of a frame, if its terminal has display_info.
 */
#include "recorded_window.h"

#include "xterm-display.h"

void set_focus_frame(frame *f, frame *focus) {
  if (auto *d = static_cast<x_display_info *>(f->terminal_->display_info)) d->highlight_frame = focus;
}
