// kwlib's menu adapter: the "menubar" and "popup" kinds, drawn by the
// program's own menu widget.
#pragma once

#include "kwlib.h"

extern const widget_creation_entry xkw_creation_table[];

// Whether W is a menu widget, or an override shell whose first child is one.
bool kw_korva_widget_p(Widget w);
// Give the menu widget W the whole current tree of INSTANCE's description.
void xkw_update_one_widget(widget_instance *instance, Widget w, widget_value *val, bool deep);
// Nothing to read back or pop: the widget shows the tree it is given.
void xkw_update_one_value(widget_instance *instance, Widget w, widget_value *val);
void xkw_pop_instance(widget_instance *instance, bool up);
// Start the menu of the pop-up shell W with EVENT (null: a press at the pointer).
void xkw_popup_menu(Widget w, XEvent *event);
void xkw_destroy_instance(widget_instance *instance);
