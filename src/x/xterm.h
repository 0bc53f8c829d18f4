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
// Show or hide the pointer over F.
void XTtoggle_invisible_pointer(frame *f, bool invisible);
// Whether F's window manager says it supports the protocol ATOM.
bool x_wm_supports(frame *f, unsigned long atom);
// The handlers of `sticky', `skip-taskbar', `z-group' and `shaded'.
void x_set_sticky(frame *f, lisp_object value, lisp_object old_value);
void x_set_skip_taskbar(frame *f, lisp_object value, lisp_object old_value);
void x_set_z_group(frame *f, lisp_object value, lisp_object old_value);
void x_set_shaded(frame *f, lisp_object value, lisp_object old_value);
// ---- End of stand-in ----

// A font-set name list built from the XLFD BASE_NAME (";"-separated and
// ending in ":" when MOTIF); BASE_NAME itself may come back, else the
// caller frees the new list.
char *xic_create_fontsetname(const char *base_name, bool motif);

// Every start: the environment the toolkit wants.
void init_xterm();
// Registration: the error-trap stack starts empty, the module's variables.
void syms_of_xterm();
// Registration of the update module: the redisplay interface's flush slot.
void syms_of_xterm_update();
// Registration of the display, colour and window-property primitives, and of
// the selection module's symbols.
void syms_of_xfns();
void syms_of_xselect();
// Registration of the core X font back end, which also runs after a dump is loaded.
void syms_of_xfont();
// Registration of the Xft font back end and its variables.
void syms_of_xftfont();


// ---------------------------------------------------------------------------
// Drawing on X frames.  These take Xlib types, so they are seen only by files
// that included Xlib first (the X modules).
#ifdef _X11_XLIB_H_
struct glyph_string;
struct window;
struct glyph_row;

// Clip GC to the N RECTANGLES (frame pixels) for drawing on F, or remove its clip.
void x_set_clip_rectangles(frame *f, GC gc, XRectangle *rectangles, int n);
void x_reset_clip_rectangles(frame *f, GC gc);
// Fill a rectangle of F with GC's foreground; with RESPECT_ALPHA_BACKGROUND
// the frame's background alpha applies.
void x_fill_rectangle(frame *f, GC gc, int x, int y, int width, int height, bool respect_alpha_background);
// Set the pixel X, Y of F to GC's background.
void x_clear_point(frame *f, GC gc, int x, int y, bool respect_alpha_background);
// The outline of the rectangle X..X+WIDTH, Y..Y+HEIGHT in GC's foreground.
void x_draw_rectangle(frame *f, GC gc, int x, int y, int width, int height);
// Fill the triangle of the three points in GC's foreground.
void x_fill_triangle(frame *f, GC gc, XPoint point1, XPoint point2, XPoint point3);
// Whether X, Y lies in one of the NRECTS RECTS.
bool x_inside_rect_p(XRectangle *rects, int nrects, int x, int y);
// Fill the rectangle of S's background, stippled when its face is.
void x_draw_glyph_string_bg_rect(glyph_string *s, int x, int y, int w, int h);
// Clip S's GC to the string's clip rectangles.
void x_set_glyph_string_clipping(glyph_string *s);

// Boxes, reliefs and image glyphs (xterm-relief.cc).

// Draw the box of S's face around S: a line in the box colour or a relief.
void x_draw_glyph_string_box(glyph_string *s);
// Draw S, whose first glyph is an image: its background where the image
// leaves any, the image through its mask, the cursor outline and its relief.
void x_draw_image_glyph_string(glyph_string *s);
// Draw a relief between the inclusive corners LEFT_X, TOP_Y and RIGHT_X,
// BOTTOM_Y of F: HWIDTH pixels high at the top and bottom, VWIDTH wide at
// the sides, raised (light above and left) or sunken; only the sides whose
// flags are set, clipped to CLIP_RECT.  F's relief GCs must be set up.
void x_draw_relief_rect(frame *f, int left_x, int top_y, int right_x, int bottom_y, int hwidth, int vwidth,
                        bool raised_p, bool top_p, bool bot_p, bool left_p, bool right_p, XRectangle *clip_rect);
// Make F's two relief GCs carry the light and dark shadows of the
// background under S; nothing when they already do.
void x_setup_relief_colors(glyph_string *s);
// Set up the relief GC *GC of F, whose allocated colour is *PIXEL (-1: none),
// with the colour FACTOR and DELTA derive from F's relief background, or
// DEFAULT_PIXEL when none can be had.
void x_setup_relief_color(frame *f, GC *gc, unsigned long *pixel, double factor, int delta,
                          unsigned long default_pixel);
// Put the SRC_X, SRC_Y, WIDTH x HEIGHT part of S's image at DST_X, DST_Y of
// DEST: composited through DESTINATION (None: a picture made for DEST) when
// the image has a picture, else copied with S's GC.
void x_composite_image(glyph_string *s, Drawable dest, XID destination, int src_x, int src_y, int dst_x,
                       int dst_y, int width, int height);
#endif
