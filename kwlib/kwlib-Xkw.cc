// kwlib's menu adapter: menu bars and pop-up menus made of the program's
// own menu widget.

#include "kwlib-Xkw.h"

// ---- Stand-in until The XkwMenu widget, pop-up menus, dialogs and the frame menu bar: no menu widget, so no menu kinds and no widget is the adapter's ----
const widget_creation_entry xkw_creation_table[] = {
    {nullptr, nullptr},
};
bool kw_korva_widget_p(Widget) { return false; }
void xkw_update_one_widget(widget_instance *, Widget, widget_value *, bool) {}
void xkw_update_one_value(widget_instance *, Widget, widget_value *) {}
void xkw_pop_instance(widget_instance *, bool) {}
void xkw_popup_menu(Widget, XEvent *) {}
void xkw_destroy_instance(widget_instance *) {}
// ---- End of stand-in ----
