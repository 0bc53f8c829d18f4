// kwlib's menu adapter: the "menubar" and "popup" kinds, drawn by the
// program's own menu widget.
#pragma once

#include "kwlib.h"

extern const widget_creation_entry xkw_creation_table[];

// Whether W is a menu widget, or a pop-up shell holding one.
bool kw_korva_widget_p(Widget w);
// Push VAL into the menu widget W of INSTANCE.
void xkw_update_one_widget(widget_instance *instance, Widget w, widget_value *val, bool deep);
void xkw_update_one_value(widget_instance *instance, Widget w, widget_value *val);
void xkw_pop_instance(widget_instance *instance, bool up);
// Start the menu of the pop-up shell W with EVENT (null: a press at the pointer).
void xkw_popup_menu(Widget w, XEvent *event);
void xkw_destroy_instance(widget_instance *instance);
