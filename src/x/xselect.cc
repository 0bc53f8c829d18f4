// X selections, at their least: no X display is open, so no frame owns a
// selection or has a clipboard to hand over.

#include "xselect.h"
#include "xterm-display.h"

// ---- Stand-in until X selections: ownership, requests, INCR transfers and the clipboard manager: no frame owns a selection ----
void x_clipboard_manager_save_frame(lisp_object frame) { (void)frame; }
void x_clear_frame_selections(frame *f) { (void)f; }
void x_handle_selection_error(uint32_t serial, XErrorEvent *event) { (void)serial, (void)event; }
// ---- End of stand-in ----
