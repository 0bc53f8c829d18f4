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
// Put a visible F's outer window on top of its siblings.
void x_raise_frame(frame *f);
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

// The event loop, window lookup and keyboard: only X modules, which include
// Xlib before this header, see these.
#ifdef _X11_XLIB_H_
#include "keyboard.h"

struct x_display_info;
struct terminal;

// The frame of DPYINFO whose hourglass window, frame widget's window (a
// tooltip's plain window) or icon window is WDESC; null for none or None.
frame *x_window_to_frame(x_display_info *dpyinfo, Window wdesc);
// The same over every window of a frame: shell, pane, frame widget, menu
// bar and its pop-ups, hourglass; a widgetless frame's plain window.
frame *x_any_window_to_frame(x_display_info *dpyinfo, Window wdesc);
// The frame whose outer window (the shell's, else its plain window) is WDESC.
frame *x_top_window_to_frame(x_display_info *dpyinfo, Window wdesc);
// The tooltip frame of DPYINFO whose window is WDESC; *UNRELATED (when
// given) is set to false: other clients' tooltips are not recognised.
frame *x_tooltip_window_to_frame(x_display_info *dpyinfo, Window wdesc, bool *unrelated);

// ---- Stand-in until Input methods, text conversion, XSETTINGS and session management: only Xlib's own filter sees events ----
// Whether the input method consumed EVENT, read from DPYINFO.
bool x_filter_event(x_display_info *dpyinfo, XEvent *event);
// ---- End of stand-in ----

// The X terminals' read_socket hook: handle every pending event of T's
// display; returns the number of input events queued.
int XTread_socket(terminal *t, input_event *hold_quit);
// Handle EVENT read from DPYINFO with input blocked (aborts otherwise);
// *FINISH gets 0, 1 (stop reading) or 2 (kept from the toolkit).  Returns
// the number of input events queued.
int handle_one_xevent(x_display_info *dpyinfo, const XEvent *event, int *finish, input_event *hold_quit);
// Handle EVENT of DISPLAY for a loop that reads events itself; the finish
// code, 0 for a display that is not ours.
int x_dispatch_event(XEvent *event, Display *display);
// Wait until the event loop sees an event of EVENT_TYPE for F, at most
// `x-wait-for-event-timeout' seconds (not a float: no wait).
void x_wait_for_event(frame *f, int event_type);
// The keep-alive walk no longer visits DPYINFO, which is being deleted.
void x_forget_noop_display(x_display_info *dpyinfo);

// A key press clears this server time, before which a click only focuses.
extern Time ignore_next_mouse_click_timeout;
// A help event with text was queued since start: only then does leaving a
// frame queue the one that clears it.
extern bool any_help_event_p;

// What one event's handling builds up; handle_one_xevent finishes it.
struct x_event_handling {
  input_event inev;        // the pending input event; kind 0: none
  int finish;              // the finish code (0, 1, 2)
  int do_help;             // > 0: make a help event afterwards; < 0: clear the help echo
  frame *f;                // the handler's frame, for the help event (may be null)
  input_event *hold_quit;
};

// Dispatch branches of the mouse and focus code: true when the event is
// kept from the toolkit, false when it goes on to it.
bool x_handle_button_event(x_display_info *dpyinfo, const XEvent *event, frame *any, x_event_handling *h);
bool x_handle_motion_event(x_display_info *dpyinfo, const XEvent *event, frame *any, x_event_handling *h);
bool x_handle_crossing_event(x_display_info *dpyinfo, const XEvent *event, frame *any, x_event_handling *h);
bool x_handle_focus_event(x_display_info *dpyinfo, const XEvent *event, frame *any, x_event_handling *h);
// Record TIME as the user's last interaction with DPYINFO (SEND_EVENT: from
// a synthetic event); SET_PROPERTY also tells the window manager.
void x_display_set_last_user_time(x_display_info *dpyinfo, Time time, bool send_event, bool set_property);

// Keyboard (xterm-keyboard.cc).

// Recompute DPYINFO's five modifier masks from its Xkb map or core mapping.
void x_find_modifier_meanings(x_display_info *dpyinfo);
// The masks from a core keyboard mapping: SYMS holds SYMS_PER_CODE keysyms
// for each keycode from MIN_CODE to MAX_CODE, null when it could not be read
// (then Meta is Mod1 and Super Mod2).  MODMAP is only read.
void x_modifier_meanings_from_core_map(x_display_info *dpyinfo, const KeySym *syms, int min_code, int max_code,
                                       int syms_per_code, const XModifierKeymap *modmap);
// Editor modifier bits for the X modifier STATE, and back.
int x_x_to_rerid_modifiers(x_display_info *dpyinfo, int state);
int x_rerid_to_x_modifiers(x_display_info *dpyinfo, intmax_t modifiers);
// (HYPER SUPER ALT SHIFT-LOCK META) masks as fixnums, computed first when
// the display has no keyboard description yet.
lisp_object x_get_keyboard_modifiers(x_display_info *dpyinfo);
// The KeyPress branch: turn EVENT into at most one key event in H for the
// frame ANY; true when the key is kept from the toolkit.
bool x_handle_key_press(x_display_info *dpyinfo, const XEvent *event, frame *any, x_event_handling *h);
// MappingNotify and the Xkb keyboard notifications.
void x_handle_mapping_notify(x_display_info *dpyinfo, const XEvent *event);
void x_handle_xkb_event(x_display_info *dpyinfo, const XEvent *event);
// Free what the last key translation took from the heap.
void x_release_key_buffer();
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

