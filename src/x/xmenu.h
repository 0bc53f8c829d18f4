// Pop-up menus, dialog boxes and the frames' menu bars on X, made with
// kwlib; popup_activated, set_frame_menubar and free_frame_menubar are
// declared with redisplay (xdisp.h), which calls them.
#pragma once

#include <X11/Intrinsic.h>

#include "kwlib.h"
#include "object.h"

struct frame;
struct x_display_info;

// The terminal's menu_show hook: pop up the menu held in menu_items at
// frame pixel X, Y of F (MENUFLAGS: MENU_KEYMAPS, MENU_FOR_CLICK) under
// TITLE (nil or a string) and return the value chosen, a list of events for
// keymap menus.  Nothing chosen: nil for a click, else signals `quit'.  An
// empty menu returns nil with *ERROR_NAME set.
lisp_object x_menu_show(frame *f, int x, int y, int menuflags, lisp_object title, const char **error_name);
// The terminal's popup_dialog hook: ask (TITLE ITEM...) of CONTENTS in a
// dialog box, HEADER asking for the information look; the chosen value.
// Signals `quit' when closed without a choice, and `error' for a second
// pane, a submenu or a tenth button.
lisp_object xw_popup_dialog(frame *f, lisp_object header, lisp_object contents);
// Dispatch events (INITIAL first when given) until the menu or dialog ID
// goes down; DO_TIMERS runs Lisp timers while waiting.  C-g and Escape
// abandon it.
void popup_get_selection(XEvent *initial_event, x_display_info *dpyinfo, kw_id id, bool do_timers);
// Wait until DISPLAY (null: any display of the toolkit) has an event,
// running timers and serving deferred selection requests meanwhile.
void x_menu_wait_for_event(Display *display);
// Give the menus under W the desktop's proportional font, when it has one.
void apply_systemfont_to_menu(frame *f, Widget w);

// A new frame's menu bar, from its current items.
void initialize_frame_menubar(frame *f);
// The terminal's activate_menubar hook: replay F's saved press on its menu bar.
void x_activate_menubar(frame *f);

void syms_of_xmenu();
