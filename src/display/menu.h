// Menus: the flat menu vector that keymaps and menu descriptions are turned
// into, the widget trees made from it, and popping a menu up on a frame.
#pragma once

#include <cstdint>

#include "object.h"

struct frame;

// --- The flat menu ---------------------------------------------------------------
// One menu is built at a time into menu_items.  Records follow one another:
// a pane is 3 slots (t NAME PREFIX), an item 8 (see below), a submenu start
// one nil, a submenu end one `lambda', a divider one `quote'.
extern lisp_object menu_items;
extern int menu_items_allocated, menu_items_used, menu_items_n_panes, menu_items_submenu_depth;
extern bool menu_items_inuse;

enum {
  MENU_ITEMS_PANE_NAME = 1,
  MENU_ITEMS_PANE_PREFIX = 2,
  MENU_ITEMS_PANE_LENGTH = 3,
};
enum {
  MENU_ITEMS_ITEM_NAME,
  MENU_ITEMS_ITEM_ENABLE,
  MENU_ITEMS_ITEM_VALUE,
  MENU_ITEMS_ITEM_EQUIV_KEY,
  MENU_ITEMS_ITEM_DEFINITION,
  MENU_ITEMS_ITEM_TYPE,
  MENU_ITEMS_ITEM_SELECTED,
  MENU_ITEMS_ITEM_HELP,
  MENU_ITEMS_ITEM_LENGTH,
};

// Flags handed to a terminal's menu_show_hook.
enum {
  MENU_KEYMAPS = 1,      // the menu comes from keymaps
  MENU_FOR_CLICK = 2,    // it answers a mouse click
  MENU_KBD_NAVIGATION = 4,  // keys move between menu-bar menus
};

// Start a menu: signals "Trying to use a menu from within a menu-entry" when
// one is being built; a 60-slot vector when there is none.
void init_menu_items();
void finish_menu_items();
void unuse_menu_items();
// After a menu: a vector grown past 200 slots is dropped.
void discard_menu_items();
// Set the menu being built aside until the caller unwinds, so that another
// can be built meanwhile.
void save_menu_items();
// Put back what save_menu_items recorded: (VECTOR USED PANES DEPTH).
void restore_menu_items(lisp_object saved);
// Room for N more slots.
void ensure_menu_items(int n);
void push_menu_pane(lisp_object name, lisp_object prefix);
void push_menu_item(lisp_object name, lisp_object enable, lisp_object key, lisp_object def, lisp_object equiv,
                    lisp_object type, lisp_object selected, lisp_object help);
// STRING as the menu's terminal wants it: encoded with
// `locale-coding-system' except on text terminals.
lisp_object encode_menu_string(lisp_object str);
// A fresh menu of a pane per keymap of KEYMAPS (COUNT of them).
void keymap_panes(const lisp_object *keymaps, ptrdiff_t count);
// A pane named PANE_NAME for KEYMAP's bindings, reached by PREFIX; at-sign
// submenus become panes of their own up to DEPTH levels.
void single_keymap_panes(lisp_object keymap, lisp_object pane_name, lisp_object prefix, int maxdepth);
// A fresh menu from (PANE...), each (NAME ITEM...): signals
// wrong-type-argument stringp or consp for malformed panes.
void list_of_panes(lisp_object menu);
// The panes and items of one menu-bar entry: true when it has items of
// its own besides keymaps.
bool parse_single_submenu(lisp_object item_key, lisp_object item_name, lisp_object maps);
// Display columns of the internal-encoding bytes STR.
int menu_item_width(const unsigned char *str);
// Queue the menu-bar events of the item at slot ENTRY of VECTOR (USED
// slots) for F: the frame, each prefix leading to it, then its value.
void find_and_call_menu_selection(frame *f, int menu_bar_items_used, lisp_object vector, ptrdiff_t entry);

// Pop up MENU (a keymap, a list of keymaps or (TITLE PANE...)) at POSITION
// and return the chosen value, or nil when nothing was chosen.
lisp_object x_popup_menu_1(lisp_object position, lisp_object menu);

// --- Menu trees for window-system toolkits ------------------------------------------
struct widget_value {
  lisp_object lisp_name;
  const char *name;
  void *value;  // (void *) 1 on a pane node: take the name from lisp_name, skipping an at-sign
  lisp_object lisp_key;
  const char *key;
  lisp_object help;
  bool enabled, selected, edited;
  int32_t button_type;  // 0 none, 1 toggle, 2 radio
  widget_value *contents;  // (widget_value *) 1: not built yet
  intptr_t call_data;
  widget_value *next;
  int32_t change, this_change;
  void *toolkit_data;
  bool free_toolkit_data;
};
enum { BUTTON_TYPE_NONE, BUTTON_TYPE_TOGGLE, BUTTON_TYPE_RADIO };

widget_value *make_widget_value(const char *name, char *value, bool enabled, lisp_object help);
void free_menubar_widget_value_tree(widget_value *wv);
// The tree of the menu_items slots START..END; with TOP_LEVEL_ITEMS a root
// of one child gives way to that child.
widget_value *digest_single_submenu(int start, int end, bool top_level_items);
void update_submenu_strings(widget_value *first);

void syms_of_menu();
