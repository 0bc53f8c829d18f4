// Least working forms of what the window-manager code calls in modules being
// written beside it: EWMH support and states, the user-time window, XEMBED
// info, the frame's real position, and the window-state events that confirm
// mapping, unmapping and reparenting.
#include <initializer_list>

#include <X11/Xatom.h>

#include "eval.h"
#include "globals.h"
#include "xdisp.h"
#include "xfns.h"
#include "xterm-display.h"

namespace {

// The 32-bit items of PROPERTY of WINDOW when it has TYPE; null otherwise.
// The caller XFrees the result.
unsigned long *read_items(Display *dpy, Window window, Atom property, Atom type, unsigned long *count) {
  Atom actual;
  int format;
  unsigned long after;
  unsigned char *data = nullptr;
  *count = 0;
  x_catch_errors(dpy);
  int status = XGetWindowProperty(dpy, window, property, 0, 65536, False, type, &actual, &format, count, &after,
                                  &data);
  bool failed = x_had_errors_p(dpy);
  x_uncatch_errors();
  if (status != Success || failed || actual != type || format != 32) {
    if (data) XFree(data);
    *count = 0;
    return nullptr;
  }
  return reinterpret_cast<unsigned long *>(data);
}

void make_visible(frame *f) {
  make_frame_visible_1(f, 1);
  f->iconified = false;
  gui_consider_frame_title(make_lisp_frame(f));
  FRAME_X_OUTPUT(f)->has_been_visible = true;
}

}  // namespace

bool x_wm_supports(frame *f, unsigned long want_atom) {
  x_display_info *dpyinfo = FRAME_DISPLAY_INFO(f);
  if (!NILP(Vx_no_window_manager) || dpyinfo->untrusted) return false;
  Display *dpy = dpyinfo->display;
  block_input();
  unsigned long n = 0;
  unsigned long *check = read_items(dpy, dpyinfo->root_window, dpyinfo->atom_net_supporting_wm_check, XA_WINDOW, &n);
  bool found = false;
  if (check && n == 1) {
    unsigned long *atoms = read_items(dpy, dpyinfo->root_window, dpyinfo->atom_net_supported, XA_ATOM, &n);
    for (unsigned long i = 0; atoms && i < n && !found; i++) found = atoms[i] == want_atom;
    if (atoms) XFree(atoms);
  }
  if (check) XFree(check);
  unblock_input();
  return found;
}

void set_wm_state(frame *f, bool add, Atom atom, Atom value) {
  x_display_info *dpyinfo = FRAME_DISPLAY_INFO(f);
  XEvent msg{};
  msg.xclient.type = ClientMessage;
  msg.xclient.window = FRAME_OUTER_WINDOW(f);
  msg.xclient.message_type = dpyinfo->atom_net_wm_state;
  msg.xclient.format = 32;
  msg.xclient.data.l[0] = add ? 1 : 0;
  msg.xclient.data.l[1] = long(atom);
  msg.xclient.data.l[2] = long(value);
  msg.xclient.data.l[3] = 1;
  block_input();
  XSendEvent(dpyinfo->display, dpyinfo->root_window, False, SubstructureRedirectMask | SubstructureNotifyMask, &msg);
  unblock_input();
}

bool x_get_current_wm_state(frame *f, Window window, int *size_state, bool *sticky, bool *shaded) {
  x_display_info *d = FRAME_DISPLAY_INFO(f);
  *size_state = FULLSCREEN_NONE;
  *sticky = *shaded = false;
  block_input();
  unsigned long n = 0;
  unsigned long *atoms = read_items(d->display, window, d->atom_net_wm_state, XA_ATOM, &n);
  bool hidden = atoms ? false : f->iconified;
  for (unsigned long i = 0; i < n; i++) {
    Atom a = atoms[i];
    if (a == d->atom_net_wm_state_hidden)
      hidden = true;
    else if (a == d->atom_net_wm_state_maximized_horz)
      *size_state = *size_state == FULLSCREEN_HEIGHT ? FULLSCREEN_MAXIMIZED : FULLSCREEN_WIDTH;
    else if (a == d->atom_net_wm_state_maximized_vert)
      *size_state = *size_state == FULLSCREEN_WIDTH ? FULLSCREEN_MAXIMIZED : FULLSCREEN_HEIGHT;
    else if (a == d->atom_net_wm_state_fullscreen)
      *size_state = FULLSCREEN_BOTH;
    else if (a == d->atom_net_wm_state_sticky)
      *sticky = true;
    else if (a == d->atom_net_wm_state_shaded)
      *shaded = true;
  }
  if (atoms) XFree(atoms);
  unblock_input();
  return !hidden;
}

void x_update_frame_user_time_window(frame *f) {
  x_frame_output *out = FRAME_X_OUTPUT(f);
  bool supported = NILP(Vx_no_window_manager) && x_wm_supports(f, FRAME_DISPLAY_INFO(f)->atom_net_wm_user_time);
  out->user_time_window = supported ? FRAME_OUTER_WINDOW(f) : None;
}

void xembed_set_info(frame *f, unsigned long flags) {
  x_display_info *dpyinfo = FRAME_DISPLAY_INFO(f);
  long data[2] = {0, long(flags)};
  block_input();
  XChangeProperty(dpyinfo->display, FRAME_OUTER_WINDOW(f), dpyinfo->atom_xembed_info, dpyinfo->atom_xembed_info, 32,
                  PropModeReplace, reinterpret_cast<unsigned char *>(data), 2);
  unblock_input();
}

void x_real_pos_and_offsets(frame *f, int *left_offset_x, int *right_offset_x, int *top_offset_y,
                            int *bottom_offset_y, int *x_pixels_diff, int *y_pixels_diff, int *xptr, int *yptr,
                            int *outer_border) {
  for (int *p : {left_offset_x, right_offset_x, top_offset_y, bottom_offset_y, x_pixels_diff, y_pixels_diff, xptr,
                 yptr, outer_border})
    if (p) *p = 0;
  x_display_info *dpyinfo = FRAME_DISPLAY_INFO(f);
  x_frame_output *out = FRAME_X_OUTPUT(f);
  Display *dpy = dpyinfo->display;
  Window outer = FRAME_OUTER_WINDOW(f);
  Window start = FRAME_PARENT_FRAME_P(f) ? FRAME_X_WINDOW(XFRAME(f->parent_frame)) : out->parent_window;
  if (start == dpyinfo->root_window) start = outer;

  block_input();
  x_catch_errors(dpy);
  // Up to the child of the root: the manager's decoration window, or ours.
  Window top = start;
  for (;;) {
    Window root, parent, *children = nullptr;
    unsigned n = 0;
    if (!XQueryTree(dpy, top, &root, &parent, &children, &n)) break;
    if (children) XFree(children);
    if (parent == root || parent == None) break;
    top = parent;
  }
  Window root;
  int real_x = 0, real_y = 0;
  unsigned width = 0, height = 0, border = 0, depth = 0;
  XGetGeometry(dpy, top, &root, &real_x, &real_y, &width, &height, &border, &depth);
  int win_x = 0, win_y = 0, outer_x = 0, outer_y = 0;
  Window child;
  XTranslateCoordinates(dpy, dpyinfo->root_window, FRAME_X_WINDOW(f), 0, 0, &win_x, &win_y, &child);
  win_x += real_x, win_y += real_y;
  if (outer != FRAME_X_WINDOW(f)) {
    XTranslateCoordinates(dpy, dpyinfo->root_window, outer, 0, 0, &outer_x, &outer_y, &child);
    outer_x += real_x, outer_y += real_y;
  } else {
    outer_x = win_x, outer_y = win_y;
  }
  if (!FRAME_PARENT_FRAME_P(f) && out->parent_window == dpyinfo->root_window) {
    unsigned long n = 0;
    unsigned long *extents = nullptr;
    Atom actual;
    int format;
    unsigned long after;
    unsigned char *data = nullptr;
    if (XGetWindowProperty(dpy, top, dpyinfo->atom_net_frame_extents, 0, 400, False, XA_CARDINAL, &actual, &format,
                           &n, &after, &data) == Success &&
        actual == XA_CARDINAL && format == 32 && n == 4)
      extents = reinterpret_cast<unsigned long *>(data);
    if (extents) {
      outer_x = -int(extents[0]), outer_y = -int(extents[2]);
      real_x -= int(extents[0]), real_y -= int(extents[2]);
    }
    if (data) XFree(data);
  }
  unsigned outer_width = 0, outer_height = 0;
  if (right_offset_x || bottom_offset_y) {
    int ox, oy;
    unsigned ob, od;
    XGetGeometry(dpy, outer, &root, &ox, &oy, &outer_width, &outer_height, &ob, &od);
  }
  bool failed = x_had_errors_p(dpy);
  x_uncatch_errors();
  unblock_input();
  if (failed) return;
  if (x_pixels_diff) *x_pixels_diff = -win_x;
  if (y_pixels_diff) *y_pixels_diff = -win_y;
  if (left_offset_x) *left_offset_x = -outer_x;
  if (top_offset_y) *top_offset_y = -outer_y;
  if (xptr) *xptr = real_x;
  if (yptr) *yptr = real_y;
  if (outer_border) *outer_border = int(border);
  if (right_offset_x) *right_offset_x = outer_x + int(width) - int(outer_width);
  if (bottom_offset_y) *bottom_offset_y = outer_y + int(height) - int(outer_height);
}

void x_real_positions(frame *f, int *xptr, int *yptr) {
  x_real_pos_and_offsets(f, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, xptr, yptr, nullptr);
}

bool x_handle_window_state_event(x_display_info *dpyinfo, const XEvent *event, frame *any, x_event_handling *h) {
  (void)any, (void)h;
  switch (event->type) {
    case MapNotify: {
      frame *f = x_top_window_to_frame(dpyinfo, event->xmap.window);
      if (!f) return false;
      int size_state;
      bool sticky, shaded;
      bool not_hidden = x_get_current_wm_state(f, event->xmap.window, &size_state, &sticky, &shaded);
      if (!FRAME_X_OUTPUT(f)->has_been_visible) x_check_fullscreen(f);
      if (not_hidden || FRAME_X_OUTPUT(f)->explicit_parent) make_visible(f);
      return false;
    }
    case UnmapNotify: {
      frame *f = x_top_window_to_frame(dpyinfo, event->xunmap.window);
      if (!f) return false;
      bool shown = FRAME_VISIBLE_P(f) || f->iconified;
      make_frame_visible_1(f, 0);
      if (shown) f->iconified = true;
      return false;
    }
    case ReparentNotify: {
      frame *f = x_top_window_to_frame(dpyinfo, event->xreparent.window);
      if (!f) return false;
      FRAME_X_OUTPUT(f)->parent_window = event->xreparent.parent;
      if (!FRAME_PARENT_FRAME_P(f)) {
        x_real_positions(f, &f->left_pos, &f->top_pos);
        dpyinfo->wm_type = X_WMTYPE_UNKNOWN;
      }
      return false;
    }
    case PropertyNotify: {
      frame *f = x_top_window_to_frame(dpyinfo, event->xproperty.window);
      if (!f || FRAME_X_OUTPUT(f)->explicit_parent) return false;
      Atom atom = event->xproperty.atom;
      if (atom == dpyinfo->atom_net_wm_state) {
        int size_state;
        bool sticky, shaded;
        bool not_hidden = x_get_current_wm_state(f, event->xproperty.window, &size_state, &sticky, &shaded);
        if (not_hidden && f->iconified) {
          make_visible(f);
        } else if (!not_hidden && !f->iconified) {
          make_frame_visible_1(f, 0);
          f->iconified = true;
        }
      } else if (atom == dpyinfo->atom_wm_state && !FRAME_PARENT_FRAME_P(f)) {
        unsigned long n = 0;
        Atom actual;
        int format;
        unsigned long after;
        unsigned char *data = nullptr;
        x_catch_errors(dpyinfo->display);
        int status = XGetWindowProperty(dpyinfo->display, event->xproperty.window, atom, 0, 2, False,
                                        AnyPropertyType, &actual, &format, &n, &after, &data);
        bool failed = x_had_errors_p(dpyinfo->display);
        x_uncatch_errors();
        if (status == Success && !failed && format == 32 && n == 2) {
          long state = reinterpret_cast<long *>(data)[0];
          if (state == NormalState && f->iconified) {
            make_visible(f);
          } else if (state == IconicState && !x_wm_supports(f, dpyinfo->atom_net_wm_state_hidden)) {
            make_frame_visible_1(f, 0);
            f->iconified = true;
          }
        }
        if (data) XFree(data);
      }
      return false;
    }
    default: return false;
  }
}
