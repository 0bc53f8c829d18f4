// Text conversion, at its least: no input method converts text, so there is
// no conversion state to report, reset or resume.

#include "textconv.h"

// ---- Stand-in until Input methods, text conversion, XSETTINGS and session management: no input method converts text ----
bool detect_conversion_events() { return false; }
void disable_text_conversion() {}
void resume_text_conversion() {}
void check_postponed_buffers() {}
void report_selected_window_change(frame *f) { (void)f; }
void reset_frame_state(frame *f) { (void)f; }
void reset_frame_conversion(frame *f) { (void)f; }
// ---- End of stand-in ----
