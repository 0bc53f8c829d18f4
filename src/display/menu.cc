// Menus, at their least: no terminal can show a menu yet, so every popup
// counts as cancelled.

#include "menu.h"

// ---- Stand-in until Menus and bars: the menu model, text-terminal menus, and menu-bar, tab-bar and tool-bar update and display: no popup is shown, so it is as if cancelled ----
lisp_object x_popup_menu_1(lisp_object position, lisp_object menu) {
  (void)position, (void)menu;
  return Qnil;
}
// ---- End of stand-in ----
