// Menus: the menu model that keymaps and menu descriptions are turned into,
// and popping a menu up on the terminal of a frame.
#pragma once

#include "object.h"

// Pop up MENU (a keymap or a menu description) at POSITION and return the
// chosen event list, or nil when the menu was cancelled.
lisp_object x_popup_menu_1(lisp_object position, lisp_object menu);
