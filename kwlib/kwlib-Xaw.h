// kwlib's Athena adapter: the frame's "main" pane and dialog boxes, whose
// text is drawn with Xft into pixmaps when the dialog font is an Xft font.
#pragma once

#include <X11/Xft/Xft.h>

#include "kwlib.h"

// The Xft state of one drawn text of a dialog.  A dialog instance holds an
// array of them: entry 0 its label, then its buttons in order, then an
// all-zero entry.
struct xaw_xft_data {
  Widget widget;  // the Label or Command drawn
  XftFont *font;  // the same in every entry
  XftDraw *draw;  // on the pixmap, made on first drawing
  XftColor foreground, background;
  int pixmap_width, pixmap_height;
  Pixmap pixmap;  // the widget's bitmap; none until text is set
};

extern const widget_creation_entry xaw_creation_table[];

// An unmanaged Paned widget named after the description, under the instance's parent.
Widget xaw_create_main(widget_instance *instance);
// The Dialog widget for the dialog name that is the description's type;
// a kind it cannot make stops the program.
Widget xaw_create_dialog(widget_instance *instance);
// Whether W is a Scrollbar or a Dialog (the "main" pane is not counted).
bool kw_xaw_widget_p(Widget w);
// Push VAL into W, the Dialog or one of its buttons.
void xaw_update_one_widget(widget_instance *instance, Widget w, widget_value *val, bool deep);
void xaw_update_one_value(widget_instance *instance, Widget w, widget_value *val);
void xaw_popup_menu(Widget w, XEvent *event);
void xaw_destroy_instance(widget_instance *instance);
// Show (UP) or hide the instance; a dialog is centred over its parent's
// top-level widget and closable by the window manager.
void xaw_pop_instance(widget_instance *instance, bool up);
// A button's callback (CLOSURE the instance): the description's selection
// callback with the chosen value's call data.
void xaw_generic_callback(Widget w, XtPointer closure, XtPointer call_data);
