// Fonts, at their least: no font driver is registered, so a frame's driver
// list is always empty.

#include "font.h"

// ---- Stand-in until The font-driver interface, the font cache and font listing: no driver is registered, so none is on ----
lisp_object font_update_drivers(frame *f, lisp_object new_drivers) {
  (void)f, (void)new_drivers;
  return Qnil;
}
void free_font_driver_list(frame *f) { (void)f; }
// ---- End of stand-in ----
