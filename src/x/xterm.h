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
// Show or hide the pointer over F.
void XTtoggle_invisible_pointer(frame *f, bool invisible);
// Whether F's window manager says it supports the protocol ATOM.
bool x_wm_supports(frame *f, unsigned long atom);
// Raise or lower F's outer window; apply F's `alpha' to its window.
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

// A font-set name list built from the XLFD BASE_NAME (";"-separated and
// ending in ":" when MOTIF); BASE_NAME itself may come back, else the
// caller frees the new list.
char *xic_create_fontsetname(const char *base_name, bool motif);

// Every start: the environment the toolkit wants.
void init_xterm();
// Registration: the error-trap stack starts empty, the module's variables.
void syms_of_xterm();
void syms_of_xterm_mouse();
void syms_of_xterm_focus();
// Registration of the display, colour and window-property primitives, and of
// the selection module's symbols.
void syms_of_xfns();
void syms_of_xselect();
// Registration of the core X font back end, which also runs after a dump is loaded.
void syms_of_xfont();
// Registration of the Xft font back end and its variables.
void syms_of_xftfont();


// ---------------------------------------------------------------------------
// The event handlers, for X modules (which include Xlib first).
#ifdef _X11_XLIB_H_
#include "keyboard.h"

struct x_display_info;
struct window;

// What one event's handling builds up; handle_one_xevent finishes it.
struct x_event_handling {
  input_event inev;  // the pending input event; kind 0: none
  int finish;        // the finish code (0, 1, 2)
  int do_help;       // > 0: make a help event afterwards; < 0: clear the help echo
  frame *f;          // the handler's frame, for the help event (may be null)
  input_event *hold_quit;
};

// Window lookups (xterm-events.cc): the frame of DPYINFO whose X window,
// any of its windows, menu bar or top-level window WDESC is; null when none.
frame *x_window_to_frame(x_display_info *dpyinfo, Window wdesc);
frame *x_any_window_to_frame(x_display_info *dpyinfo, Window wdesc);
frame *x_menubar_window_to_frame(x_display_info *dpyinfo, XEvent *event);
frame *x_top_window_to_frame(x_display_info *dpyinfo, Window wdesc);
// Handle one EVENT of DPYINFO with input blocked; the number of input
// events queued, the finish code in *FINISH.
int handle_one_xevent(x_display_info *dpyinfo, const XEvent *event, int *finish, input_event *hold_quit);
// Editor modifier bits of the X modifier STATE (xterm-keyboard.cc).
int x_x_to_rerid_modifiers(x_display_info *dpyinfo, int state);

// Show F's back buffer when something was drawn on it (xterm-update.cc).
void x_flush_dirty_back_buffer_on(frame *f);

// ---- Stand-in until Toolkit scroll bars and tooltips: no window is a scroll bar ----
// Whether WINDOW_ID is a toolkit scroll bar of DPYINFO; then *WINDOW is its
// Lisp window, *LENGTH its length along its axis, its handle from *START to
// *END, and *HORIZONTAL its orientation.
bool x_scroll_bar_of_window(x_display_info *dpyinfo, Window window_id, lisp_object *window, int *length, int *start,
                            int *end, bool *horizontal);
// ---- End of stand-in ----

// The event loop's state the mouse and focus branches share (xterm-events.cc).
extern bool any_help_event_p;
extern XComposeStatus compose_status;
extern lisp_object last_mouse_window;
extern Time ignore_next_mouse_click_timeout;
extern x_display_info *mouse_click_timeout_display;

// --- The mouse (xterm-mouse.cc) ---
// The dispatch branches of ButtonPress/ButtonRelease, MotionNotify and
// EnterNotify/LeaveNotify for EVENT on DPYINFO (ANY: the frame of its
// window, or null); they fill H.  True when the event is done (kept from the
// toolkit), false when the toolkit gets it too.
bool x_handle_button_event(x_display_info *dpyinfo, const XEvent *event, frame *any, x_event_handling *h);
bool x_handle_motion_event(x_display_info *dpyinfo, const XEvent *event, frame *any, x_event_handling *h);
bool x_handle_crossing_event(x_display_info *dpyinfo, const XEvent *event, frame *any, x_event_handling *h);
// The frame pointer events of WDESC go to: the grab frame while a button is
// held, else WDESC's frame unless a tooltip; null when none.
frame *mouse_or_wdesc_frame(x_display_info *dpyinfo, Window wdesc);
// Fill *RESULT with the click (or wheel) event of EVENT on F; NO_WHEEL
// ignores `mouse-wheel-buttons'.  Returns nil.
lisp_object x_construct_mouse_click(input_event *result, const XButtonEvent *event, frame *f, bool no_wheel);
// Record pointer motion EVENT (a MotionNotify or a crossing) on F; true
// when it must be reported as movement.
bool x_note_mouse_movement(frame *f, const XEvent *event, lisp_object device);
// The X terminals' mouse_position hook.
void XTmouse_position(frame **fp, int insist, lisp_object *bar_window, int *part, lisp_object *x, lisp_object *y,
                      uint64_t *timestamp);
// Root coordinates to F's window, through F's root-offset cache; 0, 0 when
// the server cannot translate.
void x_translate_coordinates(frame *f, int root_x, int root_y, int *x_out, int *y_out);
// F's window coordinates to root coordinates.
void x_translate_coordinates_to_root(frame *f, int x, int y, int *x_out, int *y_out);
// (X Y nil) from F's cache when DEST_WINDOW is None and the cache is valid, else nil.
lisp_object x_handle_translate_coordinates(frame *f, lisp_object dest_window, int source_x, int source_y);
// XQueryPointer on DPY.
Bool x_query_pointer(Display *dpy, Window w, Window *root_return, Window *child_return, int *root_x_return,
                     int *root_y_return, int *win_x_return, int *win_y_return, unsigned int *mask_return);
// The terminals' toolkit_position hook: whether frame pixel X, Y of F lies
// on its toolkit menu bar (no toolkit tool bar exists).
void x_toolkit_position(frame *f, int x, int y, bool *menu_bar_p, bool *tool_bar_p);
// A Control-click EVENT on a toolkit scroll bar of Lisp window WINDOW as
// input event *IE: LENGTH the bar's length along its axis, its handle from
// START to END.
void x_scroll_bar_click(const XButtonEvent *event, lisp_object window, int length, int start, int end,
                        bool horizontal, x_display_info *dpyinfo, input_event *ie);

// --- Focus and user time (xterm-focus.cc) ---
bool x_handle_focus_event(x_display_info *dpyinfo, const XEvent *event, frame *any, x_event_handling *h);
// Interpret crossing, focus or XEMBED EVENT for F (nothing when F is null).
void x_detect_focus_change(x_display_info *dpyinfo, frame *f, const XEvent *event, input_event *bufp);
// A focus-in (FocusIn) or focus-out (FocusOut) TYPE of kind STATE (1
// implicit, 2 explicit) for F.
void x_focus_changed(int type, int state, x_display_info *dpyinfo, frame *f, input_event *bufp);
// Make F (or null) DPYINFO's focus frame.
void x_new_focus_frame(x_display_info *dpyinfo, frame *f);
// Redraw the border of the frame that is drawn as focused.
void x_frame_rehighlight(x_display_info *dpyinfo);
// The terminals' hooks: rehighlight F's display, its focus frame or nil,
// and give F the focus.
void XTframe_rehighlight(frame *f);
lisp_object x_get_focus_frame(frame *f);
void x_focus_frame(frame *f, bool noactivate);
// XSetInputFocus of WINDOW at TIME, its errors ignored.
void x_set_input_focus(x_display_info *dpyinfo, Window window, Time time);
// Record TIME as the last user time; a synthetic (SEND_EVENT) time only
// moves it forward; SET_PROPERTY updates the focus frame's user-time property.
void x_display_set_last_user_time(x_display_info *dpyinfo, Time time, bool send_event, bool set_property);
void x_set_last_user_time_from_lisp(x_display_info *dpyinfo, Time time);
// The server's current time, waited for when its clock is not ours.
Time x_get_server_time(frame *f);
// XIfEvent predicate: the PropertyNotify of window ARG[0] and atom ARG[1].
Bool server_timestamp_predicate(Display *display, XEvent *xevent, XPointer arg);
#endif
