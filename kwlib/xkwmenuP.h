// The menu widget's class and instance records, for the widget itself and
// for tests that look at its layout.
#pragma once

#include <X11/IntrinsicP.h>
#include <X11/Xft/Xft.h>

#include "menu.h"
#include "xkwmenu.h"

// One menu level on the screen: the widget itself for level 0, a "sub"
// shell below it for deeper levels.
struct xkw_window_state {
  Widget w;
  Window window;
  Pixmap pixmap;
  Position x, y;  // root coordinates, except for an inactive menu bar
  Dimension width, height;
  Dimension label_width;
  int max_rest_width;  // spacing plus the key text or the arrow
  Dimension button_width;  // the toggle or radio column
  XftDraw *xft_draw;
};

struct XkwMenuPart {
  XFontSet fontSet;
  XFontSetExtents *fontSetExtents;
  Boolean default_face;
  XftFont *xft_font;
  XftColor xft_fg, xft_bg, xft_disabled_fg, xft_highlight_fg;
  String fontName;
  XFontStruct *font;
  Pixel foreground, disabled_foreground, button_foreground, highlight_foreground, highlight_background;
  Dimension margin, horizontal_spacing, vertical_spacing, arrow_spacing, shadow_thickness, border_thickness;
  Pixel top_shadow_color, bottom_shadow_color;
  Pixmap top_shadow_pixmap, bottom_shadow_pixmap;
  Pixel top_highlight_shadow_color, bottom_highlight_shadow_color;
  Pixmap top_highlight_shadow_pixmap, bottom_highlight_shadow_pixmap;
  Cursor cursor_shape;
  XtCallbackList open, select, highlight, enter, leave;
  widget_value *contents;
  int horizontal;
  Boolean free_top_shadow_color_p, free_bottom_shadow_color_p;
  Boolean free_top_highlight_shadow_color_p, free_bottom_highlight_shadow_color_p;
  int top_depth;  // 1 while a pop-up is up, 2 while a menu bar is active
  int old_depth;
  widget_value **old_stack;
  int old_stack_length;
  widget_value *inside_entry;
  int new_depth;
  widget_value **new_stack;
  int new_stack_length;
  xkw_window_state *windows;
  int windows_length;
  GC foreground_gc, button_gc, background_gc, disabled_gc, highlight_foreground_gc, highlight_background_gc,
      inactive_button_gc;
  GC shadow_top_gc, shadow_bottom_gc, highlight_shadow_top_gc, highlight_shadow_bottom_gc;
  Cursor cursor;
  Boolean popped_up;
  Pixmap gray_pixmap;
};

struct XkwMenuRec {
  CorePart core;
  XkwMenuPart menu;
};
using XkwMenuWidget = XkwMenuRec *;

struct XkwMenuClassPart {
  int dummy;
};
struct XkwMenuClassRec {
  CoreClassPart core_class;
  XkwMenuClassPart menu_class;
};
extern XkwMenuClassRec xkwMenuClassRec;
