// Text conversion: the input-method layer that edits buffer text on a
// frame's behalf, and its per-frame state.
#pragma once

struct frame;

// Whether some frame has text-conversion work pending.
bool detect_conversion_events();
// Turn text conversion off while a key sequence is read, and on again.
void disable_text_conversion();
void resume_text_conversion();
// Carry out the resets postponed while a key sequence was read.
void check_postponed_buffers();
// Tell the text-conversion layer that F's selected window changed.
void report_selected_window_change(frame *f);
// Clear F's text-conversion state.
void reset_frame_state(frame *f);
// Reset the input method's conversion of F's text.
void reset_frame_conversion(frame *f);
