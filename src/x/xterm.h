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
// Registration of the display, colour and window-property primitives, and of
// the selection module's symbols.
void syms_of_xfns();
void syms_of_xselect();
// Registration of the core X font back end, which also runs after a dump is loaded.
void syms_of_xfont();
// Registration of the Xft font back end and its variables.
void syms_of_xftfont();
// Registration of glyph-string drawing: the text slots of the X redisplay
// interface and the symbols of the underline variables.
void syms_of_xterm_glyphs();

// ---------------------------------------------------------------------------
// Drawing on X frames: for X modules, which include Xlib first.
#ifdef _X11_XLIB_H_
struct glyph_string;

// Glyph strings (xterm-glyphs.cc).  Draw S as the engine hands it over:
// backgrounds, foreground, decorations and the neighbours' overhangs.
void x_draw_glyph_string(glyph_string *s);
// S's left and right overhang from its font's ink.
void x_compute_glyph_string_overhangs(glyph_string *s);
// S's GC and stippled flag for its highlight; mouse-face text's GC.
void x_set_glyph_string_gc(glyph_string *s);
void x_set_mouse_face_gc(glyph_string *s);
// Clip S's GC to the engine's clip rectangles of S; DST's to SRC's box.
void x_set_glyph_string_clipping(glyph_string *s);
void x_set_glyph_string_clipping_exactly(glyph_string *src, glyph_string *dst);
// S's background where the text will not draw it itself (FORCE_P: always);
// an arbitrary rectangle in S's background.
void x_draw_glyph_string_background(glyph_string *s, bool force_p);
void x_draw_glyph_string_bg_rect(glyph_string *s, int x, int y, int w, int h);
// The foregrounds of character and composition strings; a stretch.
void x_draw_glyph_string_foreground(glyph_string *s);
void x_draw_composite_glyph_string_foreground(glyph_string *s);
void x_draw_stretch_glyph_string(glyph_string *s);
// A wavy underline under S, DECORATION_WIDTH wide; the wave's length,
// height and line thickness at the resolution DPI_X by DPI_Y.
void x_draw_underwave(glyph_string *s, int decoration_width);
void x_underwave_metrics(double dpi_x, double dpi_y, int *length, int *height, int *thickness);
// An underline of face KIND (single, double, dots, dashes) POSITION below
// S's baseline; any other KIND aborts.
void x_fill_underline(frame *f, glyph_string *s, int kind, int position, int width, int thickness);

// Boxes and image glyph strings (xterm-relief.cc).
void x_draw_glyph_string_box(glyph_string *s);
void x_draw_image_glyph_string(glyph_string *s);

// Drawing primitives (xterm-draw.cc): clip records kept with a GC, fills and
// clears of F's drawable (RESPECT_ALPHA_BACKGROUND: at the frame's alpha).
void x_set_clip_rectangles(frame *f, GC gc, XRectangle *rectangles, int n);
void x_reset_clip_rectangles(frame *f, GC gc);
void x_fill_rectangle(frame *f, GC gc, int x, int y, int width, int height, bool respect_alpha_background);
void x_clear_rectangle(frame *f, GC gc, int x, int y, int width, int height, bool respect_alpha_background);
void x_draw_rectangle(frame *f, GC gc, int x, int y, int width, int height);
#endif

