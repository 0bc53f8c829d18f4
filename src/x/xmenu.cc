// Pop-up menus and dialogs on X, and the state they share with the menu bar.
#include "xdisp.h"

// ---- Stand-in until The XkwMenu widget, pop-up menus, dialogs and the frame menu bar: no toolkit pop-up is ever up ----
int popup_activated() { return 0; }
// ---- End of stand-in ----
// ---- Stand-in until The XkwMenu widget, pop-up menus, dialogs and the frame menu bar: no toolkit menu bar to rebuild ----
void set_frame_menubar(frame *f, bool deep_p) { (void)f, (void)deep_p; }
// ---- End of stand-in ----
// ---- Stand-in until The XkwMenu widget, pop-up menus, dialogs and the frame menu bar: no frame has a menu bar to free ----
void free_frame_menubar(frame *f) { (void)f; }
// ---- End of stand-in ----
