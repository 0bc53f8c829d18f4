// The X back end's terminal: the connection to a display, its events and the
// drawing of frames.  Other modules call in here for what only an X display
// can do.
#pragma once

#include <cstddef>

#include "object.h"

struct frame;

// The X name of KEYSYM, or null.
const char *get_keysym_name(ptrdiff_t keysym);
// Warp the mouse pointer to pixel X, Y of the X frame F.
void frame_set_mouse_pixel_position(frame *f, int x, int y);
// Give the X frame F a text area of WIDTH x HEIGHT pixels, keeping its
// position unless CHANGE_GRAVITY.
void x_set_window_size(frame *f, bool change_gravity, int width, int height);

// ---- Stand-in until Window-manager protocols, EWMH states, window-state events, monitors and frame geometry: no hints are set; the last request is kept for whoever asks ----
// Put F's icon at ICON_X, ICON_Y in its window-manager hints.
void x_wm_set_icon_position(frame *f, int icon_x, int icon_y);
struct icon_position_request {
  frame *f;
  int x, y;
  long count;  // requests so far
};
extern icon_position_request stand_in_icon_position;
// ---- End of stand-in ----

// ---- Stand-in until Window-manager protocols, EWMH states, window-state events, monitors and frame geometry: the shell is mapped or unmapped at once and marked so; embedding and icons do nothing ----
// Map F's outer window and mark F visible.
void x_make_frame_visible(frame *f);
// Unmap F's outer window and mark F invisible.
void x_make_frame_invisible(frame *f);
// Ask for F to be iconified; marked iconified.
void x_iconify_frame(frame *f);
// The terminal's visibility hook: x_make_frame_visible or x_make_frame_invisible.
void x_frame_visible_invisible(frame *f, bool visible);
// Send F's size hints; FLAGS are the size-hint flags of its initial geometry.
void x_wm_set_size_hint(frame *f, long flags, bool user_position);
// Make F, whose outer window has an explicit parent, a client of that
// embedder; false when it could not be embedded.
bool x_embed_frame(struct x_display_info *dpyinfo, frame *f);
// The terminal's set_bitmap_icon hook: give F the bitmap icon FILE (t: the
// built-in one); true on failure.
bool x_bitmap_icon(frame *f, lisp_object file);
// Give F a text icon showing ICON_NAME; true on failure.
bool x_text_icon(frame *f, const char *icon_name);
// Whether F's window manager says it supports the protocol ATOM.
bool x_wm_supports(frame *f, unsigned long atom);
// The handlers of `sticky', `skip-taskbar', `z-group' and `shaded'.
void x_set_sticky(frame *f, lisp_object value, lisp_object old_value);
void x_set_skip_taskbar(frame *f, lisp_object value, lisp_object old_value);
void x_set_z_group(frame *f, lisp_object value, lisp_object old_value);
void x_set_shaded(frame *f, lisp_object value, lisp_object old_value);
// ---- End of stand-in ----

// The terminal hook: hide (INVISIBLE) or show the pointer over F, with
// XFIXES when the display asks for it, else with a blank pointer shape.
void XTtoggle_invisible_pointer(frame *f, bool invisible);

#ifdef _X11_XLIB_H_
// Drawing and pointers of X frames, for the X modules only (they include
// Xlib before this header).
#include "xdisp.h"

struct glyph_row;
struct window;

// Primitives of the drawing module.
// Clip GC to the N frame rectangles RECTANGLES on F.
void x_set_clip_rectangles(frame *f, GC gc, XRectangle *rectangles, int n);
// Remove the clip of GC on F.
void x_reset_clip_rectangles(frame *f, GC gc);
// Fill the rectangle with GC's foreground on F's drawing surface, with F's
// background alpha when RESPECT_ALPHA_BACKGROUND.
void x_fill_rectangle(frame *f, GC gc, int x, int y, int width, int height, bool respect_alpha_background);
// Outline the rectangle (WIDTH + 1 by HEIGHT + 1 pixels) with GC on F.
void x_draw_rectangle(frame *f, GC gc, int x, int y, int width, int height);

// Text cursors and pointer shapes (xterm-cursors.cc).
// The redisplay slot: draw W's cursor of kind CURSOR_TYPE (a text_cursor_kind)
// on ROW when ON_P; a bar or horizontal bar CURSOR_WIDTH thick (negative:
// the default).  X, Y and ACTIVE_P do not change the drawing.
void x_draw_window_cursor(window *w, glyph_row *row, int x, int y, int cursor_type, int cursor_width, bool on_p,
                          bool active_p);
// Draw W's bar (KIND bar_cursor) or horizontal bar cursor WIDTH thick on ROW.
void x_draw_bar_cursor(window *w, glyph_row *row, int width, text_cursor_kind kind);
// Clip GC to the visible part of AREA of ROW of W; the rectangle also goes
// to *RECT_RETURN when given.
void x_clip_to_row(window *w, glyph_row *row, glyph_row_area area, GC gc, XRectangle *rect_return = nullptr);
// The redisplay slot: show the pointer shape CURSOR (a pointer symbol such
// as `arrow', `text', `hand' or a border part) over F; a hidden pointer
// keeps hidden and shows this shape when shown again.
void x_define_frame_cursor(frame *f, lisp_object cursor);
// Hide or show the pointer over F with the XFIXES extension.
void xfixes_toggle_visible_pointer(frame *f, bool invisible);
// Registration: the text-cursor and pointer slots of the X redisplay
// interface, and the names of the border pointer shapes.
void syms_of_xterm_cursors();
#endif

// A font-set name list built from the XLFD BASE_NAME (";"-separated and
// ending in ":" when MOTIF); BASE_NAME itself may come back, else the
// caller frees the new list.
char *xic_create_fontsetname(const char *base_name, bool motif);

// Every start: the environment the toolkit wants.
void init_xterm();
// Registration: the error-trap stack starts empty, the module's variables.
void syms_of_xterm();
// Registration of the display, colour and window-property primitives, and of
// the selection module's symbols.
void syms_of_xfns();
void syms_of_xselect();
// Registration of the core X font back end, which also runs after a dump is loaded.
void syms_of_xfont();
// Registration of the Xft font back end and its variables.
void syms_of_xftfont();

