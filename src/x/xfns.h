// X frames as the X modules see them: accessors of the X output record, the
// display designators of the Lisp primitives, colour names on a frame's
// display and the visual a display uses.  X modules only.
#pragma once

#include <X11/Intrinsic.h>

#include "face.h"
#include "frame.h"
#include "xterm-display.h"

inline bool FRAME_X_P(const frame *f) { return f->output_method == output_x_window; }
inline Window FRAME_X_WINDOW(const frame *f) { return FRAME_X_OUTPUT(f)->window_desc; }
// Window-manager properties go here: the shell's window, else the frame's own.
inline Window FRAME_OUTER_WINDOW(const frame *f) {
  Widget shell = FRAME_X_OUTPUT(f)->shell_widget;
  return shell ? XtWindow(shell) : FRAME_X_WINDOW(f);
}
inline Colormap FRAME_X_COLORMAP(const frame *f) { return FRAME_DISPLAY_INFO(f)->colormap; }

// The display OBJECT designates: a live terminal (an X one, else "Terminal
// %d is not an X display"), a live window-system frame, a display name
// (opened when none of that name is), or nil for the selected frame's, else
// the newest display.  Signals when none fits.
x_display_info *check_x_display_info(lisp_object object);
// The open display called NAME (compared as `string-equal' does), or null.
x_display_info *x_display_info_for_name(lisp_object name);

// Colour names on F's display (the X terminal's defined_color_hook): NAME's
// components, and with ALLOC a pixel of the display's colormap.  MAKE_INDEX
// is not used on X.
bool x_defined_color(frame *f, const char *name, color_record *color, bool alloc, bool make_index);
// The pixel of COLOR_NAME (a string) on F; MONO_COLOR on a one-plane
// display.  Signals "Undefined color" for a name that cannot be had.
unsigned long x_decode_color(frame *f, lisp_object color_name, int mono_color);
// Apply F's screen gamma to the components of COLOR (none when it is 0).
void gamma_correct(frame *f, XColor *color);

// The visual of a display being opened, by the visualClass resource.  Nil,
// or the message saying why no visual could be had.
lisp_object select_visual(x_display_info *dpyinfo);

// The toolkit's side of the X colours (xterm-colors.cc).
// x_alloc_lighter_color for the frame whose shell WIDGET is in.
bool x_alloc_lighter_color_for_widget(Widget widget, Display *display, Colormap cmap, unsigned long *pixel,
                                      double factor, int delta);
// The String-to-Pixel converter the toolkit is given, with the screen and
// the colormap as its two arguments, and its destructor.
Boolean cvt_string_to_pixel(Display *dpy, XrmValue *args, Cardinal *nargs, XrmValue *from, XrmValue *to,
                            XtPointer *closure_ret);
void cvt_pixel_dtor(XtAppContext app, XrmValue *to, XtPointer closure, XrmValue *args, Cardinal *nargs);
