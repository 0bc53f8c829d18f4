// X frames as the X modules see them: accessors of the X output record, the
// display designators of the Lisp primitives, colour names on a frame's
// display and the visual a display uses.  X modules only.
#pragma once

#include <X11/Intrinsic.h>

#include "face.h"
#include "frame.h"
#include "xdisp.h"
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

// ---------------------------------------------------------------------------
// X frames (xfns-frame.cc, xfns-params.cc).

// The next kwlib widget id, shared with the menu code (post-incremented).
extern uint32_t widget_id_tick;
// F's three graphics contexts and border tile on its drawing surface, and
// their release (each only when made).  Input is blocked inside.
void x_make_gc(frame *f);
void x_free_gcs(frame *f);
// The back buffer: made when the display can (X errors leave F drawing to
// its window), dropped, and made at creation unless F's
// `inhibit-double-buffering' parameter says not.
void set_up_x_back_buffer(frame *f);
void tear_down_x_back_buffer(frame *f);
void initial_set_up_x_back_buffer(frame *f);
// Choose and apply F's `font' from PARMS, `default-frame-alist', the
// desktop's font, the font resource or the fallback names; signals "No
// suitable font was found" when none opens.
void x_default_font_parameter(frame *f, lisp_object parms);
// Name F (NAME a string, else the display's name, not explicit) and give it
// its font back-ends and font from PARMS; signals "Invalid frame font".
void x_name_frame_and_set_font(frame *f, lisp_object name, lisp_object parms);
// PARMS with (PROP . number) added in front from the resource RESOURCE
// (name and class alike) when PARMS lacks PROP and the resource is set.
lisp_object x_add_resource_number(x_display_info *dpyinfo, lisp_object parms, lisp_object prop, const char *resource);
// A frame parameter with its resource name and class and the type of its value.
struct parameter_default {
  lisp_object prop;
  const char *xprop, *xclass;
  resource_types type;
};
// Apply each of the N defaults of TABLE to F, with its fallback DEFLT[i].
void x_apply_parameter_defaults(frame *f, lisp_object parms, const parameter_default *table,
                                const lisp_object *deflt, int n);
// The terminal's set_new_font hook: make FONT_OBJECT F's font (FONTSET < 0:
// the one made from the font) and resize F to keep its text size.
lisp_object x_new_font(frame *f, lisp_object font_object, int fontset);
// Release what F holds on the server (only while the display is open) and
// clear the display's references to F; the output record survives.
void x_free_frame_resources(frame *f);
// Free FRAME when it is still half-made (live but not on the frame list),
// as deleting it would; true when it did.
bool unwind_create_frame(lisp_object frame);
// The terminal's delete_frame hook: x_free_frame_resources, then the output record.
void x_destroy_window(frame *f);
// Name F's windows after NAME; nothing before F has its window.
void x_set_name_internal(frame *f, lisp_object name);
// Set F's name (nil: the display's identification name); an implicit
// name is ignored while F has an explicit one.  Signals for a non-string.
void x_set_name(frame *f, lisp_object name, bool explicit_p);
// STRING as the bytes of a classic text property in CODING_SYSTEM: the
// string itself when it is ASCII or unibyte, else a new unibyte string of
// the encoding.  *STRINGP says whether the property type is STRING.
lisp_object x_encode_text(lisp_object string, lisp_object coding_system, bool *stringp);
// The X frame handlers of the frame parameters, in the frame code's order.
extern frame_parm_handler x_frame_parm_handlers[];
void x_change_tab_bar_height(frame *f, int height);
void x_change_tool_bar_height(frame *f, int height);
void x_set_scroll_bar_default_width(frame *f);
void x_set_scroll_bar_default_height(frame *f);
// Give the X terminal T its frame hooks.
void x_install_frame_hooks(terminal *t);
void syms_of_xfns_frame();
void syms_of_xfns_params();

// ---------------------------------------------------------------------------
// Monitors, frame edges, stacking and the pointer (xfns-monitors.cc).

// The desktop's work area from the root's _NET_CURRENT_DESKTOP and
// _NET_WORKAREA; false when either cannot be read.
bool x_get_net_workarea(x_display_info *dpyinfo, XRectangle *rect);
// The value of `display-monitor-attributes-list' for DPYINFO: its Xinerama
// screens, else one combined screen.
lisp_object x_get_monitor_attributes(x_display_info *dpyinfo);
// The attribute list of the N MONITORS (PRIMARY first), each with the
// frames of DPYINFO it holds most of, or is nearest to; SOURCE names the origin.
lisp_object x_make_monitor_attribute_list(monitor_info *monitors, int n, int primary, x_display_info *dpyinfo,
                                          const char *source);
// The work area of the monitor of DPY holding SRC_X, SRC_Y in *X, *Y,
// *WIDTH, *HEIGHT; the whole of SCREEN when none holds it.
void xkw_monitor_dimensions_at_pos(Display *dpy, Screen *screen, int src_x, int src_y, int *x, int *y, int *width,
                                   int *height);
// F's window-manager offsets (outer window against the manager's), the
// frame window's corner against the manager's window, the outer position
// and the outer border; any pointer may be null; all 0 after an X error.
void x_real_pos_and_offsets(frame *f, int *left_offset_x, int *right_offset_x, int *top_offset_y,
                            int *bottom_offset_y, int *x_pixels_diff, int *y_pixels_diff, int *xptr, int *yptr,
                            int *outer_border);
// F's outer position on the screen, decorations included.
void x_real_positions(frame *f, int *xptr, int *yptr);
// F's screen position from X, Y, its outer window's corner in the parent,
// when that parent is the root and the window is known to have no decorations.
bool x_root_child_position(frame *f, int x, int y, int *xptr, int *yptr);
// The pointer's position relative to F's window.
void x_relative_mouse_position(frame *f, int *x, int *y);
void syms_of_xfns_monitors();

// ---------------------------------------------------------------------------
// Tooltips (xfns-tip.cc).

// The tooltip frame (nil when none), its X window (0), the timer that
// hides it (nil), and what the last `x-show-tip' was given.
extern lisp_object tip_frame, tip_timer, tip_last_frame, tip_last_string, tip_last_parms;
extern Window tip_window;
extern lisp_object tip_dx, tip_dy;
// Hide the tooltip, deleting its frame when DO_DELETE; t when one was
// hidden or deleted, else nil.
lisp_object x_hide_tip(bool do_delete);
// The bounds of the first monitor in MONITORS (a monitor attributes list)
// whose geometry holds X, Y; false, leaving them alone, when none does.
bool x_monitor_bounds_at(lisp_object monitors, int x, int y, int *left, int *top, int *right, int *bottom);
// Where a tooltip SIZE long goes along one axis from the pointer at POINTER
// with offset OFFSET, between LOW and HIGH: after the pointer when it fits,
// else before it, else at LOW.
int x_tip_axis_position(int pointer, int offset, int size, int low, int high);
void syms_of_xfns_tip();
