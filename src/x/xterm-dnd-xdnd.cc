// Drop targets and the XDND side of a drag: the list of top-level client
// windows kept current while a drag runs, finding the window under the
// pointer and the protocol it speaks, and the XDND messages out (with one
// position in flight per target) and the target's answers in.

#include "xterm-dnd.h"

#include <X11/Xatom.h>

#include <climits>
#include <cstdlib>
#include <cstring>

#include "eval.h"
#include "frame.h"
#include "globals.h"
#include "xfns.h"
#include "xterm.h"

namespace {

// A proxied target may answer for its toplevel or for the proxy itself, so
// an awaited status and the finish are taken from either window.
Window status_toplevel;  // toplevel the awaited position was addressed to
Window finish_target;    // window the drop goes (went) to
// The drop's timestamp, kept by x_dnd_drop_on_xdnd_target when it has to wait for a status;
// handle_status passes it on when it sends the delayed drop.
Time pending_drop_time;
// The pending position as it will go on the wire; the header's record says
// that one is pending (type non-zero) and for which target.
XClientMessageEvent pending_message;

// Up to MAX 32-bit items of WDESC's PROPERTY of type TYPE (AnyPropertyType:
// any) into ITEMS; their count, or -1 when the property is absent, of
// another type or format, or could not be read.  Run under an error trap.
long read_property32(Display *dpy, Window wdesc, Atom property, Atom type, long max, unsigned long *items) {
  Atom actual_type = None;
  int actual_format = 0;
  unsigned long n = 0, after = 0;
  unsigned char *data = nullptr;
  int rc = XGetWindowProperty(dpy, wdesc, property, 0, max, False, type, &actual_type, &actual_format, &n, &after,
                              &data);
  // Stays -1 unless the tests below pass, so callers can tell an empty property (0) from one that
  // is absent or of the wrong kind.
  long count = -1;
  // Success alone proves little: for an absent property Xlib also returns Success, with type None
  // and format 0, and for a type mismatch it returns no items. The format test is what rejects an
  // absent property when TYPE is AnyPropertyType.
  if (rc == Success && data && actual_format == 32 && (type == AnyPropertyType || actual_type == type)) {
    count = long(n);
    // Xlib hands 32-bit items over as longs.
    for (unsigned long i = 0; i < n && long(i) < max; i++) items[i] = reinterpret_cast<unsigned long *>(data)[i];
  }
  if (data) XFree(data);
  return count;
}

// Whether WDESC has a WM_STATE of two 32-bit items; the state in *STATE.
bool read_wm_state(x_display_info *dpyinfo, Window wdesc, long *state) {
  Display *dpy = dpyinfo->display;
  unsigned long items[2];
  x_catch_errors(dpy);
  // The read is capped at two items, so a longer property also counts as two and passes.
  long n = read_property32(dpy, wdesc, dpyinfo->atom_wm_state, AnyPropertyType, 2, items);
  bool ok = !x_had_errors_p(dpy) && n == 2;
  x_uncatch_errors_after_check();
  // Written on success only: x_dnd_update_toplevels passes the field of a live record, which keeps
  // its old state when the read fails.
  if (ok && state) *state = long(items[0]);
  return ok;
}

// The Motif style WDESC advertises, with 0 standing for none or unreadable. Callers test the
// result as a truth value.
uint8_t receiver_style(x_display_info *dpyinfo, Window wdesc) {
  xm_drag_receiver_info info;
  return xm_read_drag_receiver_info(dpyinfo, wdesc, &info) == 0 ? info.protocol_style : 0;
}

// XSelectInput replaces this client's whole mask on the window, so MASK must be complete: old bits
// together with new ones. The window belongs to another client and may vanish at any moment, hence
// the ignored errors.
void select_events(x_display_info *dpyinfo, Window wdesc, long mask) {
  x_ignore_errors_for_next_request(dpyinfo, 0);
  XSelectInput(dpyinfo->display, wdesc, mask);
  x_stop_ignoring_errors(dpyinfo);
}

// Give the window of record T back the events its client had chosen.
void restore_events(dnd_toplevel *t) {
  // The display is looked up afresh, and a record whose display is no longer known is passed over
  // without a request.
  if (x_display_info *dpyinfo = x_display_info_for_display(t->display))
    select_events(dpyinfo, t->window, t->previous_event_mask);
}

// Whether WDESC is the outer window of the frame the drag started from. Liveness is tested before
// the frame's window is read.
bool source_outer_window_p(Window wdesc) {
  return x_dnd_frame && FRAME_LIVE_P(x_dnd_frame) && wdesc == FRAME_OUTER_WINDOW(x_dnd_frame);
}

// The window to speak to for toplevel WDESC: its proxy when that speaks
// XDND, else WDESC with its own version.
Window toplevel_target(x_display_info *dpyinfo, Window wdesc, int *proto_out) {
  if (Window proxy = x_dnd_get_window_proxy(dpyinfo, wdesc)) {
    int proto = x_dnd_get_window_proto(dpyinfo, proxy);
    if (proto != -1) {
      *proto_out = proto;
      return proxy;
    }
  }
  *proto_out = x_dnd_get_window_proto(dpyinfo, wdesc);
  // The version may be -1 here while a window is still returned, so a caller has to look at
  // *PROTO_OUT before it sends XDND messages.
  return wdesc;
}

// Counted wide: the extents come from another client's property, any size.
bool in_rect_p(int64_t x, int64_t y, int64_t left, int64_t top, int64_t width, int64_t height) {
  // The right and bottom edges are outside: left 10 and width 5 cover 10 to 14. A width or height
  // of zero or less contains no point.
  return x >= left && x < left + width && y >= top && y < top + height;
}

// Whether X, Y lies on the window manager's decoration around T: inside
// the frame extents but outside the window.
bool in_decoration_p(const dnd_toplevel *t, int x, int y) {
  // For a window at x 100, 200 wide, with extents of 5 on both sides, the outer rectangle runs
  // from 95 to 304: x 97 is decoration, x 100 is the window. With all extents zero the two
  // rectangles coincide and the answer is false.
  int64_t left = int64_t(t->x) - t->frame_extents_left, top = int64_t(t->y) - t->frame_extents_top;
  int64_t width = int64_t(t->width) + t->frame_extents_left + t->frame_extents_right;
  int64_t height = int64_t(t->height) + t->frame_extents_top + t->frame_extents_bottom;
  return in_rect_p(x, y, left, top, width, height) && !in_rect_p(x, y, t->x, t->y, t->width, t->height);
}

// Picks the target from the cached list, which runs from the top down, so the first window
// containing the point hides those below it. Geometry comes from the records without asking the
// server; only proxy and version are read live.
Window target_from_toplevels(x_display_info *dpyinfo, int x, int y, int *proto_out, int *motif_out,
                             Window *toplevel_out, bool *was_frame) {
  dnd_toplevel *chosen = nullptr;
  for (dnd_toplevel *t = x_dnd_toplevels; t && !chosen; t = t->next) {
    // Unmapped or iconified windows cannot be hit, but their records stay listed because a later
    // event can make them eligible again.
    if (t->display != dpyinfo->display || !t->mapped_p || t->wm_state != NormalState) continue;
    if (in_decoration_p(t, x, y)) return None;  // a title bar or border: nothing takes drops there
    if (in_rect_p(x, y, t->x, t->y, t->width, t->height)) chosen = t;
  }
  // Nothing listed lies under the pointer. The root is reported as the toplevel, but a target is
  // returned only when the root names a proxy, since some clients take drops on the desktop that
  // way.
  if (!chosen) {
    Window root = dpyinfo->root_window;
    *toplevel_out = root;
    Window proxy = x_dnd_get_window_proxy(dpyinfo, root);
    int proto = proxy ? x_dnd_get_window_proto(dpyinfo, root) : -1;
    if (proto == -1) return None;
    *proto_out = proto;
    return proxy;
  }
  Window wdesc = chosen->window;
  *toplevel_out = wdesc;
  // One of this program's own frames: *WAS_FRAME tells the caller so, and the version stays at the
  // caller's preset of -1 because no protocol is looked up.
  if (x_top_window_to_frame(dpyinfo, wdesc)) {
    *was_frame = true;
    return wdesc;
  }
  bool no_motif = x_dnd_disable_motif_protocol || (!x_dnd_allow_current_frame && source_outer_window_p(wdesc));
  *motif_out = no_motif ? 0 : chosen->xm_protocol_style;
  return toplevel_target(dpyinfo, wdesc, proto_out);
}

// Finds the target without the list, by walking down from the root through the child under the
// pointer at each level. The walk ends at the first child that is a frame of ours, speaks a
// protocol, has WM_STATE or names a usable proxy; failing that, the deepest window reached is
// asked.
Window target_by_descent(x_display_info *dpyinfo, int x, int y, int *proto_out, int *motif_out, Window *toplevel_out,
                         bool *was_frame) {
  Display *dpy = dpyinfo->display;
  Window root = dpyinfo->root_window, current = root;
  for (;;) {
    Window child = None;
    int cx, cy;
    x_catch_errors(dpy);
    // One request gives both the point relative to CURRENT and the child of CURRENT that contains
    // it. CX and CY are thus in the coordinates of CHILD's parent, as x_get_window_below expects.
    Bool found = XTranslateCoordinates(dpy, root, current, x, y, &cx, &cy, &child);
    bool failed = x_had_errors_p(dpy) || !found;
    x_uncatch_errors_after_check();
    // A window destroyed during the walk is treated like one without children: the search settles
    // for CURRENT.
    if (failed || !child) break;
    if (x_tooltip_window_to_frame(dpyinfo, child, nullptr)) {
      // Our tooltip follows the pointer; the drop goes to what it covers.
      int ix, iy;
      child = x_get_window_below(dpy, child, cx, cy, &ix, &iy);
      if (!child) break;
    }
    if (x_top_window_to_frame(dpyinfo, child)) {
      *was_frame = true;
      *toplevel_out = child;
      return child;
    }
    // WM_STATE marks a client's toplevel. It ends the walk even when no protocol is found, so
    // inner windows of a client that takes no drops are not searched, and the version comes back
    // as -1.
    bool has_state = read_wm_state(dpyinfo, child, nullptr);
    int proto = x_dnd_get_window_proto(dpyinfo, child);
    uint8_t motif = receiver_style(dpyinfo, child);
    if (proto != -1 || motif || has_state) {
      *toplevel_out = child;
      *motif_out = x_dnd_disable_motif_protocol ? 0 : motif;
      // A client toplevel that names a proxy is spoken to through it, as
      // with the toplevel list.
      return toplevel_target(dpyinfo, child, proto_out);
    }
    // A window with no protocol of its own and no WM_STATE may still name a proxy. A proxy without
    // a version is disregarded and the walk goes on inside CHILD.
    if (Window proxy = x_dnd_get_window_proxy(dpyinfo, child)) {
      int proxy_proto = x_dnd_get_window_proto(dpyinfo, proxy);
      if (proxy_proto != -1) {
        *toplevel_out = child;
        *proto_out = proxy_proto;
        return proxy;
      }
    }
    current = child;
  }
  *toplevel_out = current;
  return toplevel_target(dpyinfo, current, proto_out);
}

// TARGET is where the event is delivered, while the message's own window field may name another
// window, the toplevel a proxy stands for. With NoEventMask the server delivers to the client that
// created TARGET, whatever events it has selected.
void send_xdnd_message(x_display_info *dpyinfo, Window target, const XClientMessageEvent &message) {
  XEvent event = {};
  event.xclient = message;
  x_ignore_errors_for_next_request(dpyinfo, 0);
  XSendEvent(dpyinfo->display, target, False, NoEventMask, &event);
  x_stop_ignoring_errors(dpyinfo);
}

// Builds a message without sending it, so that x_dnd_send_position can hold one back. Xlib takes
// 32-bit client message data as longs, hence the long parameters.
XClientMessageEvent xdnd_message(x_display_info *dpyinfo, Window toplevel, Atom type, long l0, long l1, long l2,
                                 long l3, long l4) {
  XClientMessageEvent m = {};
  m.type = ClientMessage;
  m.display = dpyinfo->display;
  m.window = toplevel;
  m.message_type = type;
  m.format = 32;
  m.data.l[0] = l0, m.data.l[1] = l1, m.data.l[2] = l2, m.data.l[3] = l3, m.data.l[4] = l4;
  return m;
}

// Zeroing the record clears its type, which is what marks a position as pending. The contents of
// pending_message then no longer matter.
void forget_pending_position() {
  memset(&x_dnd_pending_send_position, 0, sizeof x_dnd_pending_send_position);
  x_dnd_pending_send_position_button = false;
}

void forget_mouse_rect() {
  x_dnd_mouse_rect_target = None;
  memset(&x_dnd_mouse_rect, 0, sizeof x_dnd_mouse_rect);
}

// Whether WDESC has declared that it needs no positions at X, Y. An empty rectangle holds nothing
// back, and one learnt from another window does not count.
bool in_mouse_rect_p(Window wdesc, int x, int y) {
  const XRectangle &r = x_dnd_mouse_rect;
  return wdesc && x_dnd_mouse_rect_target == wdesc && r.width && r.height && in_rect_p(x, y, r.x, r.y, r.width, r.height);
}

// The action a status grants: its own (version 2 and up), else copying;
// None when it does not accept the drop.
Atom status_action(x_display_info *dpyinfo, const XClientMessageEvent *event, int version) {
  // Bit 0 of the second word is the target's acceptance.
  if (!(event->data.l[1] & 1)) return None;
  return version > 1 ? Atom(event->data.l[4]) : dpyinfo->atom_xdndactioncopy;
}

// The order of the steps matters. The rectangle is taken in first, because it may make the pending
// position needless; the awaited position is settled next; a delayed drop goes last, once no
// position is in flight.
void handle_status(x_display_info *dpyinfo, const XClientMessageEvent *event) {
  Window w = Window(event->data.l[0]);
  unsigned long l1 = event->data.l[1], l2 = event->data.l[2], l3 = event->data.l[3];
  // Bit 1 set means the target wants positions even inside the rectangle, so none is kept then. A
  // status naming a window other than the current toplevel sets no rectangle either.
  if (x_dnd_in_progress && x_dnd_last_protocol_version != -1 && w && w == x_dnd_last_seen_toplevel && !(l1 & 2)) {
    // Position and size are packed two to a word, high half first. The position is signed:
    // 0xFFF60014 gives x -10 and y 20. The size is unsigned.
    x_dnd_mouse_rect.x = int16_t(l2 >> 16 & 0xffff);
    x_dnd_mouse_rect.y = int16_t(l2 & 0xffff);
    x_dnd_mouse_rect.width = uint16_t(l3 >> 16 & 0xffff);
    x_dnd_mouse_rect.height = uint16_t(l3 & 0xffff);
    x_dnd_mouse_rect_target = w;
  } else {
    // A status that gives no usable rectangle cancels the former one; otherwise positions would go
    // on being withheld for it.
    forget_mouse_rect();
  }
  // A late status from a window the pointer has left must not change the action of the present
  // target.
  if (x_dnd_in_progress && w && (w == x_dnd_last_seen_window || w == x_dnd_last_seen_toplevel))
    x_dnd_action = status_action(dpyinfo, event, x_dnd_last_protocol_version);

  if (x_dnd_waiting_for_status_window && w &&
      (w == x_dnd_waiting_for_status_window || w == status_toplevel)) {
    // Nothing was held back, so the next position may be sent at once.
    if (!x_dnd_pending_send_position.type) {
      x_dnd_waiting_for_status_window = None;
    } else if (!x_dnd_pending_send_position_button &&
               in_mouse_rect_p(w, x_dnd_pending_send_position_root_x, x_dnd_pending_send_position_root_y)) {
      // The target said it needs no positions there.
      forget_pending_position();
      x_dnd_waiting_for_status_window = None;
    } else {
      // Taken out before the record is zeroed. x_dnd_waiting_for_status_window is left set,
      // because the position sent here is now the one in flight.
      Window target = x_dnd_pending_send_position.window;
      forget_pending_position();
      send_xdnd_message(dpyinfo, target, pending_message);  // and await its status in turn
    }
  }

  // Reached by a drop that x_dnd_drop_on_xdnd_target put off. If a held position has just been
  // sent above, the window is still being waited for and the drop stays put until the next status.
  if (x_dnd_waiting_for_finish && x_dnd_need_send_drop && !x_dnd_waiting_for_status_window) {
    // Uses the version saved with the drop, and sets the action before x_dnd_send_drop reads it:
    // None there turns the drop into a leave.
    x_dnd_action = status_action(dpyinfo, event, x_dnd_send_drop_proto);
    frame *f = x_dnd_finish_frame;
    x_dnd_need_send_drop = false;
    // The frame may have been deleted during the wait. Then nothing is sent and the wait for a
    // finish ends, as it also does when the target refused and got a leave.
    x_dnd_waiting_for_finish =
        f && FRAME_LIVE_P(f) &&
        x_dnd_send_drop(f, finish_target, x_dnd_pending_finish_target, pending_drop_time, x_dnd_send_drop_proto);
  }
}

void handle_finished(const XClientMessageEvent *event) {
  // Window ids are unique only within a display, so the display is compared before the ids.
  if (!x_dnd_waiting_for_finish || event->display != x_dnd_finish_display) return;
  Window w = Window(event->data.l[0]);
  if (!w || (w != x_dnd_pending_finish_target && w != finish_target)) return;
  x_dnd_waiting_for_finish = false;
  // From version 5 the target reports whether the drop succeeded (bit 0) and the action it
  // performed. For older versions the action granted by the last status stands.
  if (x_dnd_waiting_for_finish_proto >= 5) x_dnd_action = event->data.l[1] & 1 ? Atom(event->data.l[2]) : None;
}

}  // namespace

// ---- The toplevel list ---------------------------------------------------

int x_dnd_compute_toplevels(x_display_info *dpyinfo) {
  // Returns 0 on success and 1 when the window manager's list cannot be read, in which case the
  // list is left as it was. Records are added in front of those already present, so an earlier
  // list has to be freed first.
  Display *dpy = dpyinfo->display;
  Atom type = None;
  int format = 0;
  unsigned long n = 0, after = 0;
  unsigned char *data = nullptr;
  block_input();
  x_catch_errors(dpy);
  int rc = XGetWindowProperty(dpy, dpyinfo->root_window, dpyinfo->atom_net_client_list_stacking, 0, LONG_MAX, False,
                              XA_WINDOW, &type, &format, &n, &after, &data);
  // An empty property of the right type is no failure: it yields no records and returns 0.
  bool failed = x_had_errors_p(dpy) || rc != Success || type != XA_WINDOW || format != 32;
  x_uncatch_errors_after_check();
  if (failed) {
    if (data) XFree(data);
    unblock_input();
    return 1;
  }
  auto *windows = reinterpret_cast<unsigned long *>(data);
  // Bottom to top, each pushed in front: the list runs from the top down.
  for (unsigned long i = 0; i < n; i++) {
    Window w = windows[i];
    // A tooltip that follows the pointer would otherwise be found before the window it covers.
    if (x_tooltip_window_to_frame(dpyinfo, w, nullptr)) continue;
    XWindowAttributes attrs;
    int x = 0, y = 0;
    Window child;
    unsigned long state[2], extents[4] = {0, 0, 0, 0};
    x_catch_errors(dpy);
    // The attributes must come first, since the translation uses their root and border width.
    // Window coordinates start inside the border, so translating minus the border width gives the
    // outer corner: inner origin 50 with border 2 gives 48. A window without WM_STATE is left out.
    bool ok = XGetWindowAttributes(dpy, w, &attrs) &&
              XTranslateCoordinates(dpy, w, attrs.root, -attrs.border_width, -attrs.border_width, &x, &y, &child) &&
              read_property32(dpy, w, dpyinfo->atom_wm_state, AnyPropertyType, 2, state) == 2;
    bool have_extents = ok && read_property32(dpy, w, dpyinfo->atom_net_frame_extents, XA_CARDINAL, 4, extents) == 4;
    // The error check covers the extents read as well, so a window that vanished at any point in
    // the sequence gets no record.
    ok = ok && !x_had_errors_p(dpy);
    x_uncatch_errors_after_check();
    if (!ok) continue;
    // A property shorter than four items may have filled part of the array; all four are reset so
    // that no half-read extents are used.
    if (!have_extents) memset(extents, 0, sizeof extents);
    auto *t = static_cast<dnd_toplevel *>(calloc(1, sizeof(dnd_toplevel)));
    if (!t) continue;
    t->window = w;
    t->display = dpy;
    t->x = x, t->y = y;
    // Both borders are included, to match the outer corner in x and y: width 200 with border 2
    // makes 204.
    t->width = attrs.width + 2 * attrs.border_width;
    t->height = attrs.height + 2 * attrs.border_width;
    // This client's own mask on the window, saved before more is selected below, so that
    // restore_events can put it back.
    t->previous_event_mask = attrs.your_event_mask;
    t->wm_state = long(state[0]);
    t->frame_extents_left = int(extents[0]), t->frame_extents_right = int(extents[1]);
    t->frame_extents_top = int(extents[2]), t->frame_extents_bottom = int(extents[3]);
    t->xm_protocol_style = receiver_style(dpyinfo, w);
    // A window that is mapped under an unmapped ancestor counts as mapped here.
    t->mapped_p = attrs.map_state != IsUnmapped;
    // These two masks bring the map, unmap, configure and property events that
    // x_dnd_update_toplevels feeds on. The bits already selected are kept.
    select_events(dpyinfo, w, attrs.your_event_mask | StructureNotifyMask | PropertyChangeMask);
    t->next = x_dnd_toplevels;
    x_dnd_toplevels = t;
  }
  if (data) XFree(data);
  unblock_input();
  return 0;
}

// Empties the list. Pass false when the connection is gone: the records are then freed without any
// request to the server.
void x_dnd_free_toplevels(bool display_alive) {
  block_input();
  while (dnd_toplevel *t = x_dnd_toplevels) {
    // Unlinked before it is freed, so the head never points at a released record.
    x_dnd_toplevels = t->next;
    if (display_alive) restore_events(t);
    free(t);
  }
  unblock_input();
}

void x_free_dnd_toplevels() {
  if (x_dnd_use_toplevels && x_dnd_toplevels) x_dnd_free_toplevels(true);
}

// Applies one event to the record of its window. True means the window was in the list, even if
// its record has just been removed; false means the event changed nothing here.
bool x_dnd_update_toplevels(x_display_info *dpyinfo, const XEvent *event) {
  if (!x_dnd_use_toplevels) return false;
  Window w;
  switch (event->type) {
    case MapNotify: w = event->xmap.window; break;
    case UnmapNotify: w = event->xunmap.window; break;
    case ConfigureNotify: w = event->xconfigure.window; break;
    case PropertyNotify:
      if (event->xproperty.atom != dpyinfo->atom_wm_state) return false;
      w = event->xproperty.window;
      break;
    default: return false;
  }
  // LINK points at the pointer that leads to the record, so removal works alike for the first and
  // for later ones.
  dnd_toplevel **link = &x_dnd_toplevels;
  while (*link && ((*link)->window != w || (*link)->display != dpyinfo->display)) link = &(*link)->next;
  dnd_toplevel *t = *link;
  if (!t) return false;
  bool drop = false;
  block_input();
  switch (event->type) {
    case MapNotify: t->mapped_p = true; break;
    case UnmapNotify: t->mapped_p = false; break;
    case ConfigureNotify: {
      int bw = event->xconfigure.border_width, x, y;
      Window child;
      x_catch_errors(dpyinfo->display);
      // The position in the event is relative to the parent, which is often a window manager's
      // frame, so the outer corner is asked for in root coordinates.
      bool ok = XTranslateCoordinates(dpyinfo->display, w, dpyinfo->root_window, -bw, -bw, &x, &y, &child);
      ok = ok && !x_had_errors_p(dpyinfo->display);
      x_uncatch_errors_after_check();
      if (ok) {
        t->x = x, t->y = y;
        t->width = event->xconfigure.width + 2 * bw;
        t->height = event->xconfigure.height + 2 * bw;
      } else {
        // The window could not be located, most likely because it is gone, so its record goes too.
        drop = true;
      }
      break;
    }
    case PropertyNotify:
      // Losing WM_STATE means the window has been withdrawn and is no longer a client toplevel.
      if (event->xproperty.state == PropertyDelete)
        drop = true;
      else
        read_wm_state(dpyinfo, w, &t->wm_state);
      break;
  }
  if (drop) {
    *link = t->next;
    // Must come before the free, as it reads the window, display and saved mask from the record.
    restore_events(t);
    free(t);
  }
  unblock_input();
  return true;
}

// ---- Finding the target --------------------------------------------------

Window x_dnd_get_target_window(x_display_info *dpyinfo, int root_x, int root_y, int *proto_out, int *motif_out,
                               Window *toplevel_out, bool *was_frame) {
  *proto_out = -1;
  *motif_out = 0;
  *toplevel_out = None;
  *was_frame = false;
  block_input();
  // Both finders write only what they determine; the presets above stand for the rest. In
  // particular a null target can come with a toplevel, as when the pointer is over a root without
  // a proxy.
  Window target = x_dnd_use_toplevels
                      ? target_from_toplevels(dpyinfo, root_x, root_y, proto_out, motif_out, toplevel_out, was_frame)
                      : target_by_descent(dpyinfo, root_x, root_y, proto_out, motif_out, toplevel_out, was_frame);
  unblock_input();
  return target;
}

Window x_dnd_get_window_proxy(x_display_info *dpyinfo, Window wdesc) {
  Display *dpy = dpyinfo->display;
  // Room for two although one is wanted: a property with more items reads back as 2 and is
  // refused, where a read of one could not tell the difference.
  unsigned long items[2];
  Window proxy = None;
  x_catch_errors(dpy);
  // Exactly one item; a proxy naming a window that is gone is no proxy.
  if (read_property32(dpy, wdesc, dpyinfo->atom_xdndproxy, XA_WINDOW, 2, items) == 1 && items[0] &&
      !x_had_errors_p(dpy)) {
    XWindowAttributes attrs;
    if (XGetWindowAttributes(dpy, items[0], &attrs) && !x_had_errors_p(dpy)) proxy = items[0];
  }
  x_uncatch_errors_after_check();
  return proxy;
}

int x_dnd_get_window_proto(x_display_info *dpyinfo, Window wdesc) {
  // The drag's own source window counts as speaking no XDND unless drops on the current frame are
  // allowed.
  if (!wdesc || (!x_dnd_allow_current_frame && source_outer_window_p(wdesc))) return -1;
  Display *dpy = dpyinfo->display;
  unsigned long version = 0;
  x_catch_errors(dpy);
  long n = read_property32(dpy, wdesc, dpyinfo->atom_xdndaware, XA_ATOM, 1, &version);
  bool ok = !x_had_errors_p(dpy) && n >= 1;
  x_uncatch_errors_after_check();
  // -1 means no XDND at all, while 0 is returned as a version, so callers compare with -1 and not
  // with zero.
  if (!ok) return -1;
  return version > 5 ? 5 : int(version);  // newer targets speak the older versions too
}

// The topmost viewable sibling beneath WINDOW that contains X, Y, or None. X and Y are relative to
// the common parent; *INNER_X and *INNER_Y are relative to the window found and are left untouched
// when there is none.
Window x_get_window_below(Display *dpy, Window window, int x, int y, int *inner_x, int *inner_y) {
  Window root, parent = None, unused, *children = nullptr, below = None;
  unsigned int nchildren = 0;
  block_input();
  x_catch_errors(dpy);
  // The first query serves only to learn the parent; its list of children is dropped at once so
  // that the variable can take the siblings.
  if (XQueryTree(dpy, window, &root, &parent, &children, &nchildren)) {
    if (children) XFree(children);
    children = nullptr;
    if (parent && XQueryTree(dpy, parent, &root, &unused, &children, &nchildren)) {
      // Children come bottom first; walk down from just below WINDOW.
      int i = int(nchildren) - 1;
      while (i >= 0 && children[i] != window) i--;
      // If WINDOW is no longer among the children the index is already negative and nothing is
      // searched.
      for (i--; i >= 0 && !below; i--) {
        XWindowAttributes attrs;
        if (!XGetWindowAttributes(dpy, children[i], &attrs) || attrs.map_state != IsViewable) continue;
        int bw = attrs.border_width;
        // A window's position is that of its border's outer corner, so the size takes in both
        // borders and the inner point has one taken off: x 50 over a sibling at 40 with border 2
        // gives 8.
        if (in_rect_p(x, y, attrs.x, attrs.y, attrs.width + 2 * bw, attrs.height + 2 * bw)) {
          below = children[i];
          *inner_x = x - attrs.x - bw;
          *inner_y = y - attrs.y - bw;
        }
      }
    }
  }
  if (children) XFree(children);
  x_uncatch_errors();
  unblock_input();
  return below;
}

// ---- Messages out --------------------------------------------------------

int x_dnd_send_enter(frame *f, Window target, Window toplevel, int supported) {
  x_display_info *dpyinfo = FRAME_DISPLAY_INFO(f);
  Window source = FRAME_X_WINDOW(f);
  int n = x_dnd_n_targets;
  block_input();
  // The message has room for three types; a longer list is put in a property on the source window,
  // before the message that makes the target look for it. The flag keeps this to one write, so it
  // has to be cleared when the targets change.
  if (n > 3 && !x_dnd_init_type_lists) {
    x_ignore_errors_for_next_request(dpyinfo, 0);
    XChangeProperty(dpyinfo->display, source, dpyinfo->atom_xdndtypelist, XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<unsigned char *>(x_dnd_targets), n);
    x_stop_ignoring_errors(dpyinfo);
    x_dnd_init_type_lists = true;
  }
  int version = supported > 5 ? 5 : supported;
  // The version goes in the top byte and bit 0 says that the property holds the full list: version
  // 5 with four types gives 0x05000001.
  long l1 = long(version) << 24 | (n > 3 ? 1 : 0);
  send_xdnd_message(dpyinfo, target,
                    xdnd_message(dpyinfo, toplevel, dpyinfo->atom_xdndenter, long(source), l1,
                                 n > 0 ? long(x_dnd_targets[0]) : 0, n > 1 ? long(x_dnd_targets[1]) : 0,
                                 n > 2 ? long(x_dnd_targets[2]) : 0));
  unblock_input();
  return 1;
}

int x_dnd_send_position(frame *f, Window target, Window toplevel, int supported, unsigned short root_x,
                        unsigned short root_y, Time timestamp, Atom action, int button, unsigned state) {
  // Only the wheel buttons 4 to 7 can be carried by a position; 0 stands for plain motion. The
  // result is 1 when a message went out and 0 when it was refused, held or found needless.
  if (button && (button < 4 || button > 7)) return 0;
  x_display_info *dpyinfo = FRAME_DISPLAY_INFO(f);
  long l1 = long(state & 0xff);
  // Bit 10 marks a wheel event and bits 8 and 9 hold the button less 4: button 5 adds 0x500.
  if (button) l1 |= 1L << 10 | long(button - 4) << 8;  // the wheel button
  // The root position is packed with x in the high half: 300, 200 becomes 0x012C00C8. Targets
  // below version 3 get no timestamp and those below version 4 no action.
  XClientMessageEvent message =
      xdnd_message(dpyinfo, toplevel, dpyinfo->atom_xdndposition, long(FRAME_X_WINDOW(f)), l1,
                   long(root_x) << 16 | long(root_y), supported >= 3 ? long(timestamp) : 0,
                   supported >= 4 ? long(action) : long(None));
  if (target && target == x_dnd_waiting_for_status_window) {
    // One position in flight per target: this one replaces any waiting.
    pending_message = message;
    XButtonEvent &p = x_dnd_pending_send_position;
    memset(&p, 0, sizeof p);
    // Serves as the mark that a position is pending; handle_status tests it for non-zero.
    p.type = ClientMessage;
    p.display = dpyinfo->display;
    p.window = target;
    p.subwindow = toplevel;
    p.x_root = root_x, p.y_root = root_y;
    p.time = timestamp;
    p.state = state;
    p.button = unsigned(button);
    x_dnd_pending_send_position_button = button != 0;
    x_dnd_pending_send_position_root_x = root_x;
    x_dnd_pending_send_position_root_y = root_y;
    return 0;
  }
  // Wheel events go out even inside the rectangle. The test uses TOPLEVEL because handle_status
  // stores the rectangle under that window.
  if (!button && in_mouse_rect_p(toplevel, root_x, root_y)) return 0;
  block_input();
  send_xdnd_message(dpyinfo, target, message);
  unblock_input();
  // From here until a status arrives, further positions for TARGET are held back. The toplevel is
  // noted too, as a proxied target may answer in its name.
  x_dnd_waiting_for_status_window = target;
  status_toplevel = toplevel;
  return 1;
}

int x_dnd_send_leave(frame *f, Window target, Window toplevel) {
  x_display_info *dpyinfo = FRAME_DISPLAY_INFO(f);
  // The target is being left, so its status is no longer awaited and a held position must not
  // follow the leave.
  x_dnd_waiting_for_status_window = None;
  status_toplevel = None;
  forget_pending_position();
  // A rectangle learnt before must not hold back the positions of a later
  // visit to the same target.
  forget_mouse_rect();
  block_input();
  send_xdnd_message(dpyinfo, target,
                    xdnd_message(dpyinfo, toplevel, dpyinfo->atom_xdndleave, long(FRAME_X_WINDOW(f)), 0, 0, 0, 0));
  unblock_input();
  return 1;
}

// The result is 1 when a drop went out and a finish is to be expected, 0 when a leave was sent
// instead. Callers store it in x_dnd_waiting_for_finish.
int x_dnd_send_drop(frame *f, Window target, Window toplevel, Time timestamp, int supported) {
  x_dnd_need_send_drop = false;  // a drop is sent once, whatever answers follow
  // The target accepts no action, so it is told that the drag has left.
  if (x_dnd_action == None) {
    x_dnd_send_leave(f, target, toplevel);
    return 0;
  }
  x_display_info *dpyinfo = FRAME_DISPLAY_INFO(f);
  block_input();
  send_xdnd_message(dpyinfo, target,
                    xdnd_message(dpyinfo, toplevel, dpyinfo->atom_xdnddrop, long(FRAME_X_WINDOW(f)), 0,
                                 supported >= 1 ? long(timestamp) : 0, 0, 0));
  unblock_input();
  return 1;
}

void x_dnd_drop_on_xdnd_target(frame *f, Time timestamp) {
  Window target = x_dnd_last_seen_window, toplevel = x_dnd_last_seen_toplevel;
  int version = x_dnd_last_protocol_version;
  // What handle_finished compares with is recorded before anything is sent, and it serves the
  // delayed drop as well as the immediate one.
  x_dnd_finish_frame = f;
  x_dnd_finish_display = FRAME_X_DISPLAY(f);
  x_dnd_pending_finish_target = toplevel;
  x_dnd_waiting_for_finish_proto = version;
  finish_target = target;
  if (target && target == x_dnd_waiting_for_status_window) {
    // The target has not answered the last position: drop once it has.
    x_dnd_need_send_drop = true;
    x_dnd_send_drop_proto = version;
    pending_drop_time = timestamp;
    x_dnd_waiting_for_finish = true;
    return;
  }
  x_dnd_waiting_for_finish = x_dnd_send_drop(f, target, toplevel, timestamp, version);
}

// ---- Answers -------------------------------------------------------------

bool x_dnd_handle_xdnd_message(x_display_info *dpyinfo, const XClientMessageEvent *event) {
  bool status = event->message_type == dpyinfo->atom_xdndstatus;
  // Both kinds of answer are reported as handled even when their format is wrong, in which case
  // they are not acted on: the data words are meaningful only in format 32.
  if (!status && event->message_type != dpyinfo->atom_xdndfinished) return false;
  if (event->format == 32) {
    if (status)
      handle_status(dpyinfo, event);
    else
      handle_finished(event);
  }
  return true;
}
