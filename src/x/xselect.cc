// X selections, at their least: no X display is open, so no frame owns a
// selection or has a clipboard to hand over.

#include "xselect.h"

// ---- Stand-in until X selections: ownership, requests, INCR transfers and the clipboard manager: no frame owns a selection ----
void x_clipboard_manager_save_frame(lisp_object frame) { (void)frame; }
void x_clear_frame_selections(frame *f) { (void)f; }
// ---- End of stand-in ----
