// The X back end's terminal: the connection to a display, its events and the
// drawing of frames.  Other modules call in here for what only an X display
// can do.
#pragma once

#include <cstddef>

#include "object.h"

struct frame;

// The X name of KEYSYM, or null.
const char *get_keysym_name(ptrdiff_t keysym);
// Warp the mouse pointer to pixel X, Y of the X frame F (unchecked).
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
// Raise (when visible) or lower F's outer window; apply F's `alpha' to its window.
void x_raise_frame(frame *f);
void x_lower_frame(frame *f);
void x_set_frame_alpha(frame *f);
// Ask the embedder of F for the focus, with TIME.
void xembed_request_focus(frame *f, unsigned long time);
// The handlers of `sticky', `skip-taskbar', `z-group' and `shaded'.
void x_set_sticky(frame *f, lisp_object value, lisp_object old_value);
void x_set_skip_taskbar(frame *f, lisp_object value, lisp_object old_value);
void x_set_z_group(frame *f, lisp_object value, lisp_object old_value);
void x_set_shaded(frame *f, lisp_object value, lisp_object old_value);
// ---- End of stand-in ----

// The terminal hook: hide (INVISIBLE) or show the pointer over F, with
// XFIXES when the display asks for it, else with a blank pointer shape.
void XTtoggle_invisible_pointer(frame *f, bool invisible);

// A font-set name list built from the XLFD BASE_NAME (";"-separated and
// ending in ":" when MOTIF); BASE_NAME itself may come back, else the
// caller frees the new list.
char *xic_create_fontsetname(const char *base_name, bool motif);

struct window;
struct run;
struct glyph_row;
struct draw_fringe_bitmap_params;

// Screen operations of X frames other than glyph strings (xterm-scroll.cc),
// each the redisplay-interface slot or terminal hook of the same purpose.
// Copy the pixels of run R of W's rows to their new place, never over or
// from the mode line.
void x_scroll_run(window *w, run *r);
// Copy the WIDTH x HEIGHT pixels at X, Y of F SHIFT pixels right.
void x_shift_glyphs_for_insert(frame *f, int x, int y, int width, int height, int shift);
// Clear all of F.
void x_clear_frame(frame *f);
// Clear a rectangle of F to its background.
void x_clear_frame_area(frame *f, int x, int y, int width, int height);
// Paint F's internal border in its border face, or clear it without one.
void x_clear_under_internal_border(frame *f);
// After W's DESIRED_ROW was drawn: its fringes are redrawn, and the border
// strips beside a full-width row repainted when windows changed.
void x_after_update_window_line(window *w, glyph_row *desired_row);
// The border line between windows at X from Y0 to Y1 (frame pixels).
void x_draw_vertical_window_border(window *w, int x, int y0, int y1);
// A window divider over X0..X1 by Y0..Y1 (ends exclusive), its edges in
// their own colours when it is at least 3 pixels thick.
void x_draw_window_divider(window *w, int x0, int x1, int y0, int y1);
// Draw one fringe bitmap (or only its background) of ROW as P says.
void x_draw_fringe_bitmap(window *w, glyph_row *row, draw_fringe_bitmap_params *p);
// Character-terminal hooks that X frames must never reach: they end the
// program as an internal error.
[[noreturn]] void x_delete_glyphs(frame *f, int n);
[[noreturn]] void x_ins_del_lines(frame *f, int vpos, int n);
// Registration: the slots above in the X redisplay interface.
void syms_of_xterm_scroll();

// The busy pointer, the bell and the visible flash (xterm-bell.cc).
// Cover F with its input-only hourglass window (made on first use).
void x_show_hourglass(frame *f);
// Unmap F's hourglass window when it has one.
void x_hide_hourglass(frame *f);
// Tell F's own window, in order with its other events, whether the
// hourglass is now SHOWN.
void x_send_hourglass_message(frame *f, bool shown);
// The X terminal's bell: the visible flash under `visible-bell', else the
// keyboard bell, whose errors are ignored.
void XTring_bell(frame *f);
// Invert strips of F for a moment (or until input arrives), then restore them.
void XTflash(frame *f);
// Registration: the hourglass slots of the X redisplay interface.
void syms_of_xterm_bell();

// ---- Drawing primitives of X frames, used here before their module lands ----
// Clear a rectangle of F to its background, translucent when F is.
void x_clear_area(frame *f, int x, int y, int width, int height);
// Send F's pending requests (null F: every display's).
void x_flush(frame *f);

// Every start: the environment the toolkit wants.
void init_xterm();
// Registration: the error-trap stack starts empty, the module's variables.
void syms_of_xterm();
// Registration of the update module: the redisplay interface's flush slot.
void syms_of_xterm_update();
// Registration of the mouse and focus modules' variables and primitives.
void syms_of_xterm_mouse();
void syms_of_xterm_focus();
// Registration of the toolkit scroll bars' process-wide state.
void syms_of_xterm_scrollbar();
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

