// The X back end's terminal: the connection to a display, its events and the
// drawing of frames.  Other modules call in here for what only an X display
// can do.
#pragma once

#include <cstddef>

#include "object.h"

struct frame;
struct window;

// Whether some display holds events Xlib has already read from its
// connection (along with a reply): its descriptor no longer shows them.
bool x_events_queued_p();
// The X name of KEYSYM, or null.
const char *get_keysym_name(ptrdiff_t keysym);
// Warp the mouse pointer to pixel X, Y of the X frame F (unchecked).
void frame_set_mouse_pixel_position(frame *f, int x, int y);

// The window manager's side of an X frame (xterm-wm.cc).  The waits give up
// after `x-wait-for-event-timeout'; with `x-lax-frame-positioning' nothing
// waits for the manager or the server.
// Map F (a child frame raised and marked visible at once) and wait until the
// server reports it mapped.
void x_make_frame_visible(frame *f);
// Withdraw F; signals when the manager cannot be told.
void x_make_frame_invisible(frame *f);
// The terminal's visibility hook: one of the two above.
void x_make_frame_visible_invisible(frame *f, bool visible);
// The terminal's hook: iconify F (mapped as an icon when never shown);
// signals when the manager cannot be told.
void x_iconify_frame(frame *f);
// Publish F's normal size hints: FLAGS (0: keep) give the position flags,
// USER_POSITION marks the position as the user's.
void x_wm_set_size_hint(frame *f, long flags, bool user_position);
// The terminal's hook: resize F's outer window to WIDTH x HEIGHT native
// pixels (the menu bar's height added), NorthWest gravity when CHANGE_GRAVITY.
void x_set_window_size(frame *f, bool change_gravity, int width, int height);
// The terminal's hook: move F's outer window to XOFF, YOFF.  CHANGE_GRAVITY
// > 0 makes them F's position (negative: from the right or bottom edge), < 0
// keeps F's own; either corrects for and learns the manager's offsets.
void x_set_offset(frame *f, int xoff, int yoff, int change_gravity);
// Wait until F's outer position is LEFT, TOP (FUZZY: near it): 50 readings,
// then half a second once.
void x_sync_with_move(frame *f, int left, int top, bool fuzzy);
// Ask the manager for F's wanted fullscreen state, or without one resize F
// to the display while no manager took it.
void x_check_fullscreen(frame *f);
// The terminal's fullscreen hook: x_check_fullscreen for a visible F.
void XTfullscreen_hook(frame *f);
// Registration of the module's symbols.
void syms_of_xterm_wm();

// Window-manager services of X frames (xterm-ewmh.cc).
// Put F's icon at ICON_X, ICON_Y in its window-manager hints.
void x_wm_set_icon_position(frame *f, int icon_x, int icon_y);
// The terminal's set_bitmap_icon hook: give F the icon of the bitmap file
// FILE (a string), anything else the built-in one; true on failure.
bool x_bitmap_icon(frame *f, lisp_object file);
// Give F the text icon ICON_NAME, dropping its bitmap icon; true on failure.
bool x_text_icon(frame *f, const char *icon_name);
// Raise F's outer window when F is visible; lower it (a child frame of a
// parent with scroll bars only below its siblings); the terminal's hook doing either.
void x_raise_frame(frame *f);
void x_lower_frame(frame *f);
void XTframe_raise_lower(frame *f, bool raise_flag);
// The terminal's set_frame_alpha hook: publish F's opacity for its focus
// state on its outer window and the manager's decoration window.
void x_set_frame_alpha(frame *f);
// Choose the window that carries F's _NET_WM_USER_TIME, by what the window
// manager supports.
void x_update_frame_user_time_window(frame *f);
// The handlers of `sticky', `shaded', `skip-taskbar' (sends only when the
// value changes) and `z-group' (nil, `above', `below' or `above-suspended',
// anything else signals "Invalid z-group specification").
void x_set_sticky(frame *f, lisp_object new_value, lisp_object old_value);
void x_set_shaded(frame *f, lisp_object new_value, lisp_object old_value);
void x_set_skip_taskbar(frame *f, lisp_object new_value, lisp_object old_value);
void x_set_z_group(frame *f, lisp_object new_value, lisp_object old_value);
// Registration: the z-group symbols.
void syms_of_xterm_ewmh();

// F's outer position on the screen into *XPTR and *YPTR.
void x_real_positions(frame *f, int *xptr, int *yptr);
// Apply F's wanted fullscreen state to its window.
void x_check_fullscreen(frame *f);
// Choose the window that carries F's _NET_WM_USER_TIME.
void x_update_frame_user_time_window(frame *f);
// Place F's input-method status area; the pre-edit area at X, Y of W.
void xic_set_statusarea(frame *f);
void xic_set_preeditarea(window *w, int x, int y);
// Whether a session manager is connected (non-zero).
int x_session_have_connection();

// The terminal hook: hide (INVISIBLE) or show the pointer over F, with
// XFIXES when the display asks for it, else with a blank pointer shape.
void XTtoggle_invisible_pointer(frame *f, bool invisible);

// A new font-set name list (the caller frees it) built from BASE_NAME: with
// wildcard variants of a full XLFD, else with the default font set; ";"
// separated and ending in ":" when MOTIF, else "," separated.
char *xic_create_fontsetname(const char *base_name, bool motif);

struct window;
// Input contexts of X frames (xterm-xim.cc).  F's input context in the
// style its display's input method and preference give, when the method
// is open and a style needing a font set gets one.
void create_frame_xic(frame *f);
// Destroy F's input context, when it has one, and give up its font set.
void free_frame_xic(frame *f);
// After F's font changed: a new font set for the context's pre-edit and status.
void xic_set_xfontset(frame *f);
// Put the pre-edit spot of W's frame's input context at X, Y of W.
void xic_set_preeditarea(window *w, int x, int y);
// Put the status area of F's input context in F's bottom right corner.
void xic_set_statusarea(frame *f);
// The text-conversion reset: the input context forgets what it was composing.
void x_reset_conversion(frame *f);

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

