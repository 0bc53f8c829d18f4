// X selections: the selections this program owns on each display, requests
// for them and the hand-off to a clipboard manager, and the conversions
// between Lisp values and X property data that selections, window
// properties and client messages share.
#pragma once

#include "object.h"
#include "keyboard.h"
#include "xterm-display.h"

struct frame;

// Hand the clipboard to the clipboard manager before FRAME is deleted; errors are caught.
void x_clipboard_manager_save_frame(lisp_object frame);
// Drop the selections the deleted frame F owned, re-owning the preserved
// ones on another frame of its display.
void x_clear_frame_selections(frame *f);
// A selection request or clear as it sits in an input-ring slot (kind
// selection_request or selection_clear).  A null DPYINFO makes it do nothing.
struct selection_input_event {
  uint16_t kind;
  x_display_info *dpyinfo;
  Window requestor;  // None for a clear
  Atom selection, target, property;
  Time time;
};
static_assert(sizeof(selection_input_event) <= sizeof(input_event));
// The selection event in ring slot E, and E holding S.
selection_input_event selection_event_of(const input_event *e);
void set_selection_event(input_event *e, const selection_input_event *s);

// Own selection NAME for FRAME with VALUE (and DND_DATA for emulated drops)
// at TIME, 0 meaning the display's last user time; returns NAME.
lisp_object x_own_selection(lisp_object name, lisp_object value, lisp_object frame, lisp_object dnd_data, Time time);
// The local record of SELECTION on DPYINFO converted for TARGET (LOCAL_VALUE
// when given instead); nil when there is none or no converter.  Signals
// for data a converter should not return.
// DPYINFO's local record of selection NAME, or nil when it owns none.
lisp_object x_local_selection(lisp_object name, x_display_info *dpyinfo);
lisp_object x_get_local_selection(lisp_object selection, lisp_object target, bool local_request,
                                  x_display_info *dpyinfo, lisp_object local_value, bool need_alternate);
// Convert SELECTION for TARGET into PROPERTY for the request being served.
bool x_convert_selection(lisp_object selection, lisp_object target, Atom property, x_display_info *dpyinfo,
                         bool use_alternate);
// The largest value in bytes sent in one piece: what one request carries.
ptrdiff_t selection_quantum(x_display_info *dpyinfo);
// Serve a request or a loss of ownership.
void x_handle_selection_event(const selection_input_event *event);
// Every PropertyNotify: waits for incoming data first, then outgoing chunks.
void x_handle_property_notify(const XPropertyEvent *event);
// Cancel every outgoing transfer of DPYINFO.
void x_remove_selection_transfers(x_display_info *dpyinfo);
// Forget what DPYINFO's deletion leaves behind: its deferred requests, its
// selection events in the input ring and its transfers.
void x_forget_display_selections(x_display_info *dpyinfo);
// While a menu, dialog or drag is up, requests are queued instead of served:
// each deferral is matched by one release, the last of which serves them.
void x_defer_selection_requests();
void x_release_selection_requests_and_flush();
// Serve (newest first) and free the deferred requests.
void x_handle_pending_selection_requests();
bool x_detect_pending_selection_requests();
void x_push_selection_request(const selection_input_event *event);
// The collector's hook: the strings of transfers and of requests being served.
void mark_xselect();
// The frame selection requests of OBJECT use (nil, a terminal or a frame), or null.
frame *frame_for_x_selection(lisp_object object);
// The ownership time of SELECTION on DPYINFO, or nil.
lisp_object x_timestamp_for_selection(x_display_info *dpyinfo, lisp_object selection);
// The X event loop's selection branches: SelectionClear and SelectionRequest
// become input events (or wait while requests are deferred), SelectionNotify
// ends a wait.  True when the event is handled.
bool x_handle_selection_x_event(x_display_info *dpyinfo, const XEvent *event, frame *any, x_event_handling *h);

// Clipboard manager (x_clipboard_manager_save_all is in rerid.h).
// Whether the selection named NAME moves to another frame when its frame goes.
bool x_should_preserve_selection(lisp_object name);
// Re-own the LOST records of DPYINFO on another of its frames than FRAME,
// or run the loss hook for each.
void x_preserve_selections(x_display_info *dpyinfo, lisp_object lost, lisp_object frame);

// Requesting selections from other clients.
// True when a wait for incoming property data took EVENT.
bool x_handle_property_wait(const XPropertyEvent *event);
void x_handle_selection_notify(const XSelectionEvent *event);
// The tracked owner of SELECTION, or 0xFFFFFFFF when it is not tracked.
Window x_find_selection_owner(x_display_info *dpyinfo, Atom selection);
// PROPERTY of WINDOW as Lisp data; in MULTIPLE mode not deleted, INCR not
// followed and silent when missing.
lisp_object x_get_window_property_as_lisp_data(x_display_info *dpyinfo, Window window, Atom property,
                                               lisp_object target_type, Atom selection_atom, bool for_multiple);

// One converted value, ready to be written to a property.
struct selection_data {
  unsigned char *data;  // xmalloc'ed items: bytes, shorts, or one long per 32-bit item; or null
  lisp_object string;   // a string whose bytes are the items (SIZE -1), else nil
  ptrdiff_t size;       // items, or -1 for the bytes of STRING
  int format;           // 8, 16 or 32
  Atom type, property;
  selection_data *next;
};
// The size of DATA in protocol bytes (four per 32-bit item); -1 on overflow.
ptrdiff_t selection_data_size(const selection_data *data);
// The item at OFFSET in memory, with the number of items from there in
// *REMAINING; null when OFFSET is at or past the end.
unsigned char *selection_data_for_offset(selection_data *data, ptrdiff_t offset, ptrdiff_t *remaining);

// The atom of symbol SYM on DPYINFO; the table's names cost no request,
// others are interned.
Atom symbol_to_x_atom(x_display_info *dpyinfo, lisp_object sym);
// The symbol of ATOM, nil for None or for a name that cannot be had.
// Without DPYINFO (or its connection) only the predefined atoms are named.
lisp_object x_atom_to_symbol(x_display_info *dpyinfo, Atom atom);
// The number of elements of LIST when each is a number, a string or a cons
// of two numbers, else -1.
ptrdiff_t x_check_property_data(lisp_object list);
// Store at most NELEMENTS_MAX items of LIST in RET as FORMAT-bit items
// (32-bit ones as longs); strings become atoms.  Signals for a value out of
// the format's range.  Returns the number stored.
ptrdiff_t x_fill_property_data(x_display_info *dpyinfo, lisp_object list, void *ret, ptrdiff_t nelements_max,
                               int format);
// The Lisp value of SIZE items of FORMAT bits (32-bit ones packed) of TYPE.
lisp_object x_property_data_to_lisp(frame *f, const unsigned char *data, Atom type, int format,
                                    unsigned long size);
// The Lisp value of SIZE bytes of FORMAT-bit property data of TYPE; only
// whole items within SIZE are read.
lisp_object selection_data_to_lisp_data(x_display_info *dpyinfo, const unsigned char *data, ptrdiff_t size,
                                        Atom type, int format);
// STR, a unibyte string holding 8-bit property data of TYPE, made the text
// such data reads as: marked over all of it with the `foreign-selection' kind.
lisp_object selection_text_of_string(x_display_info *dpyinfo, lisp_object str, Atom type);
// Fill CS from OBJ: DATA, (TYPE . DATA) or (TYPE DATA).  Signals for data
// that cannot be written.
void lisp_data_to_selection_data(x_display_info *dpyinfo, lisp_object obj, selection_data *cs);
// OBJ with (N . M) pairs of a 0 or -1 N made numbers, and one-element vectors their element.
lisp_object clean_local_selection_data(lisp_object obj);

// Requesting selections of other clients.

// SELECTION-SYMBOL converted to TARGET-TYPE (a symbol, or a cons whose car
// is one) by its owner, asked from frame F at TIME-STAMP (nil: the last user
// time).  Nil when refused or F is dead; signals on a time-out.
lisp_object x_get_foreign_selection(lisp_object selection_symbol, lisp_object target_type, lisp_object time_stamp,
                                    frame *f);
// The whole of WINDOW's PROPERTY, not deleted: *DATA_RET a xmalloc'ed copy
// (32-bit items packed, a zero byte after) of *BYTES_RET bytes, or null for
// no data, which a window that is gone or an atom the server lacks also
// gives (the reads are failable requests).  Signals memory-full for a
// property beyond any string.
void x_get_window_property(Display *display, Window window, Atom property, unsigned char **data_ret,
                           ptrdiff_t *bytes_ret, Atom *actual_type_ret, int *actual_format_ret,
                           unsigned long *actual_size_ret);
// The Lisp value of a reply in WINDOW's PROPERTY, following INCR and
// deleting the property, except in FOR_MULTIPLE mode.  Nil for no data,
// after a message naming the cause.
lisp_object x_get_window_property_as_lisp_data(x_display_info *dpyinfo, Window window, Atom property,
                                               lisp_object target_type, Atom selection_atom, bool for_multiple);
// Read X events of every display until CELL's car is non-nil or the time
// has passed; zero handles what is pending once.  Input must be blocked.
void x_wait_for_cell_change(lisp_object cell, intmax_t seconds, intmax_t nanoseconds);

