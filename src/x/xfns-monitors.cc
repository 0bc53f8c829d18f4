// Where things are on an X screen: the monitors of a display and the frames
// on each, a frame's edges with the window manager's decorations, the
// pointer's absolute position, the stacking order of frames and coordinate
// translation between windows.

#include <algorithm>
#include <climits>
#include <cstring>
#include <initializer_list>

#include <X11/Xatom.h>
#include <X11/extensions/Xinerama.h>

#include "alloc.h"
#include "bignum.h"
#include "eval.h"
#include "fns.h"
#include "frame.h"
#include "globals.h"
#include "xfns.h"
#include "xterm-display.h"
#include "xterm.h"

// --- Work area and monitors ----------------------------------------------------------------

bool x_get_net_workarea(x_display_info *dpyinfo, XRectangle *rect) {
  Display *dpy = dpyinfo->display;
  Atom type;
  int format;
  unsigned long nitems, after;
  unsigned char *data = nullptr;
  bool ok = false;
  block_input();
  // One error trap covers both property reads. Each read frees its own buffer, so there is no
  // early return between here and the matching x_uncatch_errors and unblock_input.
  x_catch_errors(dpy);
  int rc = XGetWindowProperty(dpy, dpyinfo->root_window, dpyinfo->atom_net_current_desktop, 0, 1, False,
                              XA_CARDINAL, &type, &format, &nitems, &after, &data);
  long desktop = -1;
  // A missing property still gives Success, with type None and no items, so the return code alone
  // proves nothing. Format 32 data arrives from Xlib as an array of C longs, even where a long has
  // 64 bits, hence the cast.
  if (rc == Success && !x_had_errors_p(dpy) && type == XA_CARDINAL && format == 32 && nitems == 1)
    desktop = reinterpret_cast<long *>(data)[0];
  if (data) XFree(data);
  // Cleared so that the free after the second read cannot release this first buffer again. A
  // desktop still at -1 skips the second read, and the result is false.
  data = nullptr;
  if (desktop >= 0) {
    // The property holds four values for each desktop, and the offset counts 32-bit units: desktop
    // 2 starts at unit 8. A property too short for this desktop yields fewer than four items and
    // is refused below.
    rc = XGetWindowProperty(dpy, dpyinfo->root_window, dpyinfo->atom_net_workarea, desktop * 4, 4, False,
                            XA_CARDINAL, &type, &format, &nitems, &after, &data);
    if (rc == Success && !x_had_errors_p(dpy) && type == XA_CARDINAL && format == 32 && nitems == 4) {
      long *values = reinterpret_cast<long *>(data);
      // RECT is written only here, after all checks have passed, so a caller may read it only when
      // the result is true.
      rect->x = short(values[0]);
      rect->y = short(values[1]);
      rect->width = static_cast<unsigned short>(values[2]);
      rect->height = static_cast<unsigned short>(values[3]);
      ok = true;
    }
    if (data) XFree(data);
  }
  x_uncatch_errors();
  unblock_input();
  return ok;
}

namespace {

// The sums are done in long because the fields are too narrow for them. A monitor 1920x1080 at 0,0
// and a rectangle 300x200 at 1900,100 share x 1900..1920 and y 100..300, which gives 20 * 200 =
// 4000. Rectangles that merely touch give 0.
long overlap_area(const monitor_rect &m, int x, int y, int width, int height) {
  long left = std::max<long>(m.x, x), right = std::min<long>(long(m.x) + m.width, long(x) + width);
  long top = std::max<long>(m.y, y), bottom = std::min<long>(long(m.y) + m.height, long(y) + height);
  return right > left && bottom > top ? (right - left) * (bottom - top) : 0;
}

// The gap between the spans A0..A1 and B0..B1 along one axis, 0 when they meet.
long axis_gap(long a0, long a1, long b0, long b1) {
  // Spans 0..100 and 150..200 give 50. Spans that share just an end point fall through to 0.
  if (a1 < b0) return b0 - a1;  // A wholly before B
  if (a0 > b1) return a0 - b1;  // wholly after
  return 0;
}

// The monitor frame F is on: the largest overlap, else the nearest by
// edge-to-edge distance, else the first.
int monitor_of_frame(const frame *f, const monitor_info *monitors, int n) {
  // With a single monitor the index is known without looking at any geometry, even a zero width.
  if (n == 1) return 0;
  // The frame's rectangle in the fields a monitor description has.
  int16_t fx = int16_t(f->left_pos), fy = int16_t(f->top_pos);
  uint16_t fw = uint16_t(f->native_width), fh = uint16_t(f->native_height);
  int best = -1, nearest = -1;
  long best_area = 0, nearest_distance = 0;
  for (int i = 0; i < n; i++) {
    const monitor_rect &m = monitors[i].geom;
    // A monitor of zero width can be neither the best nor the nearest. If all of them are skipped,
    // the function still returns index 0, so the caller can use the result as a vector index
    // whenever N is positive.
    if (m.width == 0) continue;
    long area = overlap_area(m, fx, fy, fw, fh);
    // The comparison is strict, so a frame split evenly between two monitors goes to the earlier
    // one, and an overlap of 0 never counts as a match.
    if (area > best_area) {
      best_area = area;
      best = i;
    }
    // Distances matter only until some monitor overlaps the frame. A nearest one noted earlier is
    // then ignored, because the return prefers best.
    if (best < 0) {
      long dx = axis_gap(fx, long(fx) + fw, m.x, long(m.x) + m.width);
      long dy = axis_gap(fy, long(fy) + fh, m.y, long(m.y) + m.height);
      // The squared distance is enough for comparing, so no root is taken: gaps of 30 and 40
      // pixels give 2500.
      long distance = dx * dx + dy * dy;
      if (nearest < 0 || distance < nearest_distance) {
        nearest_distance = distance;
        nearest = i;
      }
    }
  }
  return best >= 0 ? best : nearest >= 0 ? nearest : 0;
}

}  // namespace

// Sorts the display's frames into a vector with one list per monitor, indexed like MONITORS, and
// passes both to make_monitor_attribute_list. Tooltip frames and frames of other displays are left
// out. MONITORS stays the caller's to free.
lisp_object x_make_monitor_attribute_list(monitor_info *monitors, int n, int primary, x_display_info *dpyinfo,
                                          const char *source) {
  lisp_object frames = make_vector(n, Qnil);
  lisp_object tail, frame;
  FOR_EACH_FRAME (tail, frame) {
    struct frame *f = XFRAME(frame);
    if (!FRAME_X_P(f) || !f->output_data || FRAME_DISPLAY_INFO(f) != dpyinfo || f->tooltip) continue;
    int i = monitor_of_frame(f, monitors, n);
    // Consing at the front puts the frames of each monitor in the reverse of the order in which
    // FOR_EACH_FRAME visits them.
    ASET(frames, i, Fcons(frame, AREF(frames, i)));
  }
  return make_monitor_attribute_list(monitors, n, primary, frames, source);
}

namespace {

monitor_rect rect_of(const XRectangle &r) { return {r.x, r.y, r.width, r.height}; }

// The intersection of A and B in *OUT; false when they do not overlap.
bool intersect(const monitor_rect &a, const monitor_rect &b, monitor_rect *out) {
  // The corner is the larger of two field values and the size is no larger than either input's, so
  // the casts back to the narrow fields below lose nothing. OUT is left untouched when the result
  // is false.
  long left = std::max<long>(a.x, b.x), right = std::min<long>(long(a.x) + a.width, long(b.x) + b.width);
  long top = std::max<long>(a.y, b.y), bottom = std::min<long>(long(a.y) + a.height, long(b.y) + b.height);
  if (right <= left || bottom <= top) return false;
  *out = {int16_t(left), int16_t(top), uint16_t(right - left), uint16_t(bottom - top)};
  return true;
}

// Nil means that Xinerama has no answer, and x_get_monitor_attributes then describes the whole
// screen as one monitor.
lisp_object xinerama_monitor_attributes(x_display_info *dpyinfo) {
  Display *dpy = dpyinfo->display;
  if (!dpyinfo->xinerama_supported || !XineramaIsActive(dpy)) return Qnil;
  int n = 0;
  XineramaScreenInfo *screens = XineramaQueryScreens(dpy, &n);
  // An array that came back with a count of zero still has to be freed.
  if (!screens || n <= 0) {
    if (screens) XFree(screens);
    return Qnil;
  }
  // Xinerama reports no physical sizes, so each monitor gets its share of the whole screen's
  // millimetres. For a screen 3840 pixels and 1016 mm wide, a monitor of 1920 pixels comes out as
  // 508 mm. The 0.5 added below rounds to the nearest millimetre.
  double mm_w = double(WidthMMOfScreen(dpyinfo->screen)) / x_display_pixel_width(dpyinfo);
  double mm_h = double(HeightMMOfScreen(dpyinfo->screen)) / x_display_pixel_height(dpyinfo);
  // The memory starts zeroed, so a field that the loop does not set, such as the name, stays null.
  auto *monitors = static_cast<monitor_info *>(xzalloc(sizeof(monitor_info) * size_t(n)));
  for (int i = 0; i < n; i++) {
    monitor_info &m = monitors[i];
    m.geom = {screens[i].x_org, screens[i].y_org, uint16_t(screens[i].width), uint16_t(screens[i].height)};
    // The full geometry stands in as the work area. Only the first monitor's can be replaced
    // below.
    m.work = m.geom;
    m.mm_width = int32_t(m.geom.width * mm_w + 0.5);
    m.mm_height = int32_t(m.geom.height * mm_h + 0.5);
  }
  XFree(screens);
  // Only the desktop's work area is known, and only as the first monitor's.
  XRectangle workarea;
  monitor_rect work;
  // The order of the tests matters: workarea is filled in only when the first call succeeds. With
  // a first monitor of 1920x1080 at 0,0 and a desktop area of 3840x1053 at 0,27, the result is
  // 1920x1053 at 0,27. Without an overlap the monitor keeps its full geometry.
  if (x_get_net_workarea(dpyinfo, &workarea) && intersect(monitors[0].geom, rect_of(workarea), &work))
    monitors[0].work = work;
  // A signal from the list builder would leak the array; it signals only
  // when memory runs out.
  lisp_object attributes = x_make_monitor_attribute_list(monitors, n, 0, dpyinfo, "Xinerama");
  free_monitors(monitors, n);
  return attributes;
}

}  // namespace

// Tries Xinerama first and otherwise builds one monitor as large as the screen, so that callers
// have an entry to work with in either case.
lisp_object x_get_monitor_attributes(x_display_info *dpyinfo) {
  lisp_object attributes = xinerama_monitor_attributes(dpyinfo);
  if (!NILP(attributes)) return attributes;
  monitor_info monitor = {};
  monitor.geom = {0, 0, uint16_t(x_display_pixel_width(dpyinfo)), uint16_t(x_display_pixel_height(dpyinfo))};
  monitor.mm_width = WidthMMOfScreen(dpyinfo->screen);
  monitor.mm_height = HeightMMOfScreen(dpyinfo->screen);
  monitor.name = xstrdup("combined screen");
  XRectangle workarea;
  monitor.work = x_get_net_workarea(dpyinfo, &workarea) ? rect_of(workarea) : monitor.geom;
  attributes = x_make_monitor_attribute_list(&monitor, 1, 0, dpyinfo, "fallback");
  // The monitor itself lives on the stack and only its name was allocated, so the name alone is
  // freed here, once the list has been built.
  xfree(monitor.name);
  return attributes;
}

DEFUN("x-display-monitor-attributes-list", Fx_display_monitor_attributes_list,
      Sx_display_monitor_attributes_list, 0, 1, 0,
      "Return a list of the attributes of the monitors of the X display TERMINAL.\n"
      "Each element is an alist with the keys `geometry' and `workarea' (each a\n"
      "list X Y WIDTH HEIGHT in pixels), `mm-size' (WIDTH HEIGHT in millimetres),\n"
      "`frames' (the frames mostly on that monitor), `source' (where the answer\n"
      "came from) and, when known, `name'.  The primary monitor comes first.\n"
      "TERMINAL may be a terminal, a frame or a display name; nil means the\n"
      "selected frame's display.")
(lisp_object terminal) {
  // The argument is checked before input is blocked, so an error signalled for a bad TERMINAL
  // cannot leave input blocked.
  x_display_info *dpyinfo = check_x_display_info(terminal);
  block_input();
  lisp_object attributes = x_get_monitor_attributes(dpyinfo);
  unblock_input();
  return attributes;
}

void xkw_monitor_dimensions_at_pos(Display *dpy, Screen *screen, int src_x, int src_y, int *x, int *y, int *width,
                                   int *height) {
  *x = *y = 0;
  *width = WidthOfScreen(screen);
  *height = HeightOfScreen(screen);
  // The outputs already describe the whole screen, and they keep those values when the display is
  // not a known one or no work area contains the point.
  x_display_info *dpyinfo = x_display_info_for_display(dpy);
  if (!dpyinfo) return;
  block_input();
  lisp_object monitors = x_get_monitor_attributes(dpyinfo);
  unblock_input();
  for (lisp_object tail = monitors; CONSP(tail); tail = XCDR(tail)) {
    // What is matched and returned is the work area, not the full geometry. With an area starting
    // at y 27, a point at y 10 does not match that monitor.
    lisp_object area = Fcdr(Fassq(Qworkarea, XCAR(tail)));
    if (!CONSP(area)) continue;
    intmax_t ax = XFIXNUM(Fnth(make_fixnum(0), area)), ay = XFIXNUM(Fnth(make_fixnum(1), area));
    intmax_t aw = XFIXNUM(Fnth(make_fixnum(2), area)), ah = XFIXNUM(Fnth(make_fixnum(3), area));
    // The right and bottom edges are exclusive, so a point on the border of two adjoining areas
    // belongs to just one: x 1920 is outside an area 0..1920 and inside one that starts at 1920.
    if (src_x >= ax && src_x < ax + aw && src_y >= ay && src_y < ay + ah) {
      *x = int(ax), *y = int(ay), *width = int(aw), *height = int(ah);
      return;
    }
  }
}

// --- Frame edges -------------------------------------------------------------------------

void x_real_pos_and_offsets(frame *f, int *left_offset_x, int *right_offset_x, int *top_offset_y,
                            int *bottom_offset_y, int *x_pixels_diff, int *y_pixels_diff, int *xptr, int *yptr,
                            int *outer_border) {
  // Any output pointer may be null when the caller does not want that value. The rest are zeroed
  // first, so a failure further down leaves zeros and not garbage.
  for (int *p : {left_offset_x, right_offset_x, top_offset_y, bottom_offset_y, x_pixels_diff, y_pixels_diff, xptr,
                 yptr, outer_border})
    if (p) *p = 0;
  x_frame_output *out = FRAME_X_OUTPUT(f);
  x_display_info *dpyinfo = FRAME_DISPLAY_INFO(f);
  Display *dpy = dpyinfo->display;
  Window root = dpyinfo->root_window;
  bool child_frame = FRAME_PARENT_FRAME_P(f);
  // For a child frame the walk starts at its parent frame's window, so it ends at the top-level
  // window that holds them both. A parent_window equal to the root means that nothing encloses the
  // frame, and its own outer window is used.
  Window win = child_frame ? FRAME_X_WINDOW(XFRAME(f->parent_frame)) : out->parent_window;
  if (win == root) win = FRAME_OUTER_WINDOW(f);

  block_input();
  x_catch_errors(dpy);
  bool failed = false;
  // Up to the window just below the root: the manager's decoration window,
  // or the frame's own when it was not reparented.
  for (;;) {
    Window wm_root, parent, *children = nullptr;
    unsigned int n;
    // The children are not needed, but Xlib allocates the list, so it is freed on each round. An
    // error, for example because a window vanished during the walk, ends the loop with failed set.
    bool ok = XQueryTree(dpy, win, &wm_root, &parent, &children, &n) && !x_had_errors_p(dpy);
    if (children) XFree(children);
    if (!ok) {
      failed = true;
      break;
    }
    // Stops with win just below the root. Parent None means that win is the root itself, which has
    // nothing above it.
    if (parent == root || parent == None) break;
    win = parent;
  }

  int real_x = 0, real_y = 0, rel_x = 0, rel_y = 0, outer_x = 0, outer_y = 0;
  unsigned int wm_width = 0, wm_height = 0, border = 0, depth;
  if (!failed) {
    Window wm_root, child;
    // Win is a child of the root here, so its position within its parent is also its position on
    // the screen.
    XGetGeometry(dpy, win, &wm_root, &real_x, &real_y, &wm_width, &wm_height, &border, &depth);
    // Translating the root's origin gives the frame window's screen position negated. With the
    // frame window at 105,130 and the manager's at 100,100 this is -105,-130, and adding the
    // manager's corner leaves -5,-30. The sign is turned round when the results are stored, giving
    // 5 and 30.
    XTranslateCoordinates(dpy, root, FRAME_X_WINDOW(f), 0, 0, &rel_x, &rel_y, &child);
    rel_x += real_x, rel_y += real_y;  // the manager window's corner in the frame window's terms
    // With a shell widget the outer window may differ from the window the frame draws in, and the
    // decorations are measured from the outer one. Otherwise the two corners are the same.
    if (out->shell_widget && FRAME_OUTER_WINDOW(f) != FRAME_X_WINDOW(f)) {
      XTranslateCoordinates(dpy, root, FRAME_OUTER_WINDOW(f), 0, 0, &outer_x, &outer_y, &child);
      outer_x += real_x, outer_y += real_y;
    } else {
      outer_x = rel_x, outer_y = rel_y;
    }
    // One check covers all the geometry requests above. It has to come before their values are
    // used for the extents.
    failed = x_had_errors_p(dpy);
  }

  if (!failed && !child_frame && out->parent_window == root) {
    // A manager that does not reparent may still draw decorations around
    // the window and say how wide they are.
    Atom type;
    int format;
    unsigned long nitems, after;
    unsigned char *data = nullptr;
    if (XGetWindowProperty(dpy, win, dpyinfo->atom_net_frame_extents, 0, 400, False, XA_CARDINAL, &type, &format,
                           &nitems, &after, &data) == Success &&
        !x_had_errors_p(dpy) && type == XA_CARDINAL && format == 32 && nitems == 4) {
      long *extents = reinterpret_cast<long *>(data);
      // The four values are left, right, top and bottom. For extents 4, 4, 24, 4 around an 800x600
      // window at 100,100, outer_x and outer_y become -4 and -24, the outer corner moves to 96,76
      // and the size grows to 808x628.
      outer_x = -int(extents[0]);
      outer_y = -int(extents[2]);
      real_x -= int(extents[0]);
      real_y -= int(extents[2]);
      // The decorations widen what the manager shows around the window:
      // the window's own width alone would make the right and bottom
      // offsets come out as minus the left and top extents.
      wm_width += unsigned(extents[0] + extents[1]);
      wm_height += unsigned(extents[2] + extents[3]);
    }
    if (data) XFree(data);
  }

  unsigned int outer_width = 0, outer_height = 0;
  // This request is needed only for the right and bottom offsets, so x_real_positions, which
  // passes null for both, does without it.
  if (!failed && (right_offset_x || bottom_offset_y)) {
    Window wm_root;
    int ox, oy;
    unsigned int obw, odepth;
    XGetGeometry(dpy, FRAME_OUTER_WINDOW(f), &wm_root, &ox, &oy, &outer_width, &outer_height, &obw, &odepth);
  }
  // The errors have to be looked at before the trap is removed, and the trap is removed on the
  // failure path too.
  failed = failed || x_had_errors_p(dpy);
  x_uncatch_errors();
  unblock_input();
  if (failed) return;

  if (x_pixels_diff) *x_pixels_diff = -rel_x;
  if (y_pixels_diff) *y_pixels_diff = -rel_y;
  if (left_offset_x) *left_offset_x = -outer_x;
  if (top_offset_y) *top_offset_y = -outer_y;
  if (xptr) *xptr = real_x;
  if (yptr) *yptr = real_y;
  if (outer_border) *outer_border = int(border);
  // The right decoration is what is left of the manager's width after the left offset and the
  // outer window. In the example above that is -4 + 808 - 800 = 4, and for the bottom -24 + 628 -
  // 600 = 4.
  if (right_offset_x) *right_offset_x = outer_x + int(wm_width) - int(outer_width);
  if (bottom_offset_y) *bottom_offset_y = outer_y + int(wm_height) - int(outer_height);
}

// Handles the case where the window's own corner X, Y is already the frame's outer corner, which
// takes no request to the server. On false the outputs are untouched, and the caller must find the
// position another way.
bool x_root_child_position(frame *f, int x, int y, int *xptr, int *yptr) {
  x_frame_output *out = FRAME_X_OUTPUT(f);
  if (FRAME_PARENT_FRAME_P(f) || out->parent_window != FRAME_DISPLAY_INFO(f)->root_window ||
      !out->frame_extents_known)
    return false;
  *xptr = x;  // no decorations: the outer corner is the frame's
  *yptr = y;
  return true;
}

void x_real_positions(frame *f, int *xptr, int *yptr) {
  x_frame_output *out = FRAME_X_OUTPUT(f);
  // Until it is first mapped no manager has taken the window from the
  // root, so its own geometry is the whole answer.
  if (!out->asked_for_visible && !out->has_been_visible && x_root_child_position(f, 0, 0, xptr, yptr)) {
    // The call with 0, 0 in the condition only tests whether the shortcut applies. The zeros it
    // stored are replaced by the coordinates read here.
    Display *dpy = FRAME_X_DISPLAY(f);
    Window root;
    int x, y;
    unsigned width, height, border, depth;
    block_input();
    x_catch_errors(dpy);
    bool ok = XGetGeometry(dpy, FRAME_OUTER_WINDOW(f), &root, &x, &y, &width, &height, &border, &depth) &&
              !x_had_errors_p(dpy);
    x_uncatch_errors_after_check();
    unblock_input();
    // If the window could not be queried, control falls through to the full walk, which sets both
    // outputs again.
    if (ok) {
      x_root_child_position(f, x, y, xptr, yptr);
      return;
    }
  }
  x_real_pos_and_offsets(f, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, xptr, yptr, nullptr);
}

namespace {

// F's edges of ATTRIBUTE (outer-edges, native-edges, inner-edges), or with
// nil the alist of its geometry; nil when F is no X frame with a window.
lisp_object frame_geometry(lisp_object frame, lisp_object attribute) {
  struct frame *f = decode_live_frame(frame);
  if (!FRAME_X_P(f) || !f->output_data || !FRAME_X_WINDOW(f)) return Qnil;
  x_display_info *dpyinfo = FRAME_DISPLAY_INFO(f);
  x_frame_output *out = FRAME_X_OUTPUT(f);
  bool child_frame = FRAME_PARENT_FRAME_P(f);

  int left_off = 0, right_off = 0, top_off = 0, bottom_off = 0, outer_left = 0, outer_top = 0;
  Window root;
  int x = 0, y = 0;
  unsigned int native_width = 0, native_height = 0, border = 0, depth;
  block_input();
  x_catch_errors(dpyinfo->display);
  // The sizes start at zero because Xlib leaves them alone when the request fails. For a child
  // frame x and y are relative to the parent window; for other frames they are not used.
  XGetGeometry(dpyinfo->display, FRAME_OUTER_WINDOW(f), &root, &x, &y, &native_width, &native_height, &border,
               &depth);
  x_uncatch_errors();
  unblock_input();
  // Child frames skip the walk and keep offsets of 0, since the manager does not decorate them.
  // Their outer edges are worked out from the X border instead.
  if (!child_frame)
    x_real_pos_and_offsets(f, &left_off, &right_off, &top_off, &bottom_off, nullptr, nullptr, &outer_left,
                           &outer_top, nullptr);

  int native_left, native_top, native_right, native_bottom, outer_right, outer_bottom, internal_border;
  int bw = int(border), nw = int(native_width), nh = int(native_height);
  if (child_frame) {
    // The recursion climbs through nested child frames until it reaches one that has no parent
    // frame, which turns parent-relative coordinates into screen ones. With parent edges starting
    // at 200,150, a child at 10,20 with a border of 1 and a width of 300 has its outer left at
    // 210, native left at 211, native right at 511 and outer right at 512.
    lisp_object parent_edges = frame_geometry(f->parent_frame, Qnative_edges);
    if (CONSP(parent_edges)) {
      x += int(XFIXNUM(XCAR(parent_edges)));
      y += int(XFIXNUM(XCAR(XCDR(parent_edges))));
    }
    outer_left = x, outer_top = y;
    native_left = x + bw, native_top = y + bw;
    native_right = x + nw + bw, native_bottom = y + nh + bw;
    outer_right = x + nw + 2 * bw, outer_bottom = y + nh + 2 * bw;
    // A negative child frame border width means that none is set, and the general internal border
    // applies.
    internal_border = f->child_frame_border_width >= 0 ? f->child_frame_border_width : f->internal_border_width;
  } else {
    // Works inwards from the outer corner and then outwards again: 96 + 4 gives a native left of
    // 100, a width of 800 gives a native right of 900, and a right offset of 4 gives an outer
    // right of 904.
    native_left = outer_left + left_off, native_top = outer_top + top_off;
    native_right = native_left + nw, native_bottom = native_top + nh;
    outer_right = native_right + right_off, outer_bottom = native_bottom + bottom_off;
    internal_border = f->internal_border_width;
  }
  int menu_bar_height = out->menu_bar_height;
  int tab_bar_height = f->tab_bar_height, tool_bar_height = f->tool_bar_height;
  // A bar without height has no width either. One that is shown spans the native width less the
  // internal border on both sides.
  int tab_bar_width = tab_bar_height ? nw - 2 * internal_border : 0;
  int tool_bar_width = tool_bar_height ? nw - 2 * internal_border : 0;

  auto edges = [](int left, int top, int right, int bottom) {
    return list4(make_fixnum(left), make_fixnum(top), make_fixnum(right), make_fixnum(bottom));
  };
  if (EQ(attribute, Qouter_edges)) return edges(outer_left, outer_top, outer_right, outer_bottom);
  if (EQ(attribute, Qinner_edges)) {
    // What lies above the windows is added up: menu bar, internal border, tab bar, and the tool
    // bar when it is at the top. A tool bar at the bottom is taken off the lower edge instead.
    int top = native_top + menu_bar_height + internal_border + tab_bar_height +
              (EQ(f->tool_bar_position, Qtop) ? tool_bar_height : 0);
    int bottom = native_bottom - internal_border - (EQ(f->tool_bar_position, Qbottom) ? tool_bar_height : 0);
    return edges(native_left + internal_border, top, native_right - internal_border, bottom);
  }
  // Any other attribute that is not nil gives the native edges, whose top lies below the menu bar.
  // The recursive call for a parent frame gets this same top. Only nil goes on to the alist.
  if (!NILP(attribute)) return edges(native_left, native_top + menu_bar_height, native_right, native_bottom);

  // The title bar's height is taken as the top decoration less a border as thick as the bottom
  // one: 24 - 4 = 20. For a child frame both offsets are 0, and so is the title bar.
  lisp_object alist[] = {
      Fcons(Qouter_position, Fcons(make_fixnum(outer_left), make_fixnum(outer_top))),
      Fcons(Qouter_size, Fcons(make_fixnum(outer_right - outer_left), make_fixnum(outer_bottom - outer_top))),
      Fcons(Qexternal_border_size, Fcons(make_fixnum(right_off), make_fixnum(bottom_off))),
      Fcons(Qouter_border_width, make_fixnum(bw)),
      Fcons(Qtitle_bar_size, Fcons(make_fixnum(0), make_fixnum(top_off - bottom_off))),
      Fcons(Qmenu_bar_external, Qt),
      Fcons(Qmenu_bar_size, Fcons(make_fixnum(menu_bar_height ? nw : 0), make_fixnum(menu_bar_height))),
      Fcons(Qtab_bar_size, Fcons(make_fixnum(tab_bar_width), make_fixnum(tab_bar_height))),
      Fcons(Qtool_bar_external, Qnil),
      Fcons(Qtool_bar_position, f->tool_bar_position),
      Fcons(Qtool_bar_size, Fcons(make_fixnum(tool_bar_width), make_fixnum(tool_bar_height))),
      Fcons(Qinternal_border_width, make_fixnum(internal_border)),
  };
  return Flist(int(sizeof alist / sizeof alist[0]), alist);
}

}  // namespace

DEFUN("x-frame-geometry", Fx_frame_geometry, Sx_frame_geometry, 0, 1, 0,
      "Return the geometry of FRAME (nil: the selected frame) as an alist.\n"
      "Its entries: `outer-position' (LEFT . TOP) and `outer-size' (WIDTH .\n"
      "HEIGHT) of the frame with its decorations; `external-border-size',\n"
      "`outer-border-width', `title-bar-size', `menu-bar-external',\n"
      "`menu-bar-size', `tab-bar-size', `tool-bar-external', `tool-bar-position',\n"
      "`tool-bar-size' and `internal-border-width'.  Nil when FRAME is not an X\n"
      "frame with a window.")
(lisp_object frame) {
  return frame_geometry(frame, Qnil);
}

DEFUN("x-frame-edges", Fx_frame_edges, Sx_frame_edges, 0, 2, 0,
      "Return the edges of FRAME (nil: the selected frame) as a list (LEFT TOP\n"
      "RIGHT BOTTOM) of pixels on the screen.  TYPE `outer-edges' counts the\n"
      "window manager's decorations, `inner-edges' only the area the windows\n"
      "use; anything else gives the native edges, those of the frame's own\n"
      "window below any external menu bar.  Nil when FRAME is not an X frame\n"
      "with a window.")
(lisp_object frame, lisp_object type) {
  // Every other TYPE, nil included, becomes Qnative_edges. Passing nil through would make
  // frame_geometry return the alist instead of four edges.
  return frame_geometry(frame, EQ(type, Qouter_edges) || EQ(type, Qinner_edges) ? type : Qnative_edges);
}

// --- The pointer -----------------------------------------------------------------------------

void x_relative_mouse_position(frame *f, int *x, int *y) {
  x_display_info *dpyinfo = FRAME_DISPLAY_INFO(f);
  Window root, child;
  int root_x = 0, root_y = 0, win_x, win_y;
  unsigned int mask;
  block_input();
  // The pointer is read relative to the root and then translated, so the answer also holds while
  // it is outside the frame. With the pointer at 150,90 and the frame's window at 200,100 the
  // result is -50,-10.
  x_query_pointer(dpyinfo->display, dpyinfo->root_window, &root, &child, &root_x, &root_y, &win_x, &win_y, &mask);
  *x = *y = 0;
  XTranslateCoordinates(dpyinfo->display, dpyinfo->root_window, FRAME_X_WINDOW(f), root_x, root_y, x, y, &child);
  unblock_input();
}

DEFUN("x-mouse-absolute-pixel-position", Fx_mouse_absolute_pixel_position, Sx_mouse_absolute_pixel_position, 0,
      0, 0,
      "Return the pointer's position (X . Y) on the screen of the selected frame,\n"
      "or nil when that frame is not an X frame.")
() {
  struct frame *f = XFRAME(selected_frame);
  if (!FRAME_X_P(f) || !f->output_data) return Qnil;
  x_display_info *dpyinfo = FRAME_DISPLAY_INFO(f);
  Window root, child;
  int root_x = 0, root_y = 0, win_x, win_y;
  unsigned int mask;
  block_input();
  // The coordinates relative to the root are the ones returned. The window queried is the root, so
  // no translation is needed.
  x_query_pointer(dpyinfo->display, dpyinfo->root_window, &root, &child, &root_x, &root_y, &win_x, &win_y, &mask);
  unblock_input();
  return Fcons(make_fixnum(root_x), make_fixnum(root_y));
}

DEFUN("x-set-mouse-absolute-pixel-position", Fx_set_mouse_absolute_pixel_position,
      Sx_set_mouse_absolute_pixel_position, 2, 2, 0,
      "Move the pointer to X, Y on the screen of the selected frame, and return\n"
      "nil.  Nothing happens when that frame is not an X frame.")
(lisp_object x, lisp_object y) {
  // Both numbers are checked before the frame is looked at, so a bad argument is reported even
  // when the selected frame is not an X frame. The range is that of the int parameters of
  // XWarpPointer.
  int xval = check_integer_range(x, INT_MIN, INT_MAX);
  int yval = check_integer_range(y, INT_MIN, INT_MAX);
  struct frame *f = XFRAME(selected_frame);
  if (!FRAME_X_P(f) || !f->output_data) return Qnil;
  x_display_info *dpyinfo = FRAME_DISPLAY_INFO(f);
  block_input();
  // With no source window the move happens wherever the pointer is, and the root as destination
  // makes the coordinates absolute. The flush sends the request now; otherwise it could wait in
  // Xlib's output buffer.
  XWarpPointer(dpyinfo->display, None, dpyinfo->root_window, 0, 0, 0, 0, xval, yval);
  XFlush(dpyinfo->display);
  unblock_input();
  return Qnil;
}

// --- Stacking -------------------------------------------------------------------------------

namespace {

// The frame of DPYINFO whose outer window is WINDOW (or, with PARENT_TOO,
// whose parent window is); null when none.
struct frame *frame_of_window(x_display_info *dpyinfo, Window window, bool parent_too) {
  lisp_object tail, frame;
  FOR_EACH_FRAME (tail, frame) {
    struct frame *f = XFRAME(frame);
    if (!FRAME_X_P(f) || !f->output_data || FRAME_DISPLAY_INFO(f) != dpyinfo || f->tooltip) continue;
    // With PARENT_TOO a window that encloses the frame's outer window, such as a manager's
    // decoration, also counts as the frame. The tree walk needs this, because there the root's
    // children may be decorations and not the frames' own windows.
    if (FRAME_OUTER_WINDOW(f) == window || (parent_too && FRAME_X_OUTPUT(f)->parent_window == window)) return f;
  }
  return nullptr;
}

// The frames of the children of WINDOW, topmost first.
lisp_object frames_of_children(x_display_info *dpyinfo, Window window) {
  Window root, parent, *children = nullptr;
  unsigned int n = 0;
  lisp_object frames = Qnil;
  block_input();
  x_catch_errors(dpyinfo->display);
  bool ok = XQueryTree(dpyinfo->display, window, &root, &parent, &children, &n) && !x_had_errors_p(dpyinfo->display);
  x_uncatch_errors();
  if (ok) {
    // Consing at the front turns the server's order round: children A, B, C from the bottom up
    // give the list C, B, A. Windows that belong to no frame are passed over.
    for (unsigned int i = 0; i < n; i++)  // bottom to top
      if (struct frame *f = frame_of_window(dpyinfo, children[i], true)) frames = Fcons(make_lisp_frame(f), frames);
  }
  if (children) XFree(children);
  unblock_input();
  return frames;
}

// The frames of the manager's stacking list, topmost first; nil when it
// cannot be read as a list of windows.
lisp_object frames_of_stacking_list(x_display_info *dpyinfo) {
  Atom type;
  int format;
  unsigned long nitems, after;
  unsigned char *data = nullptr;
  lisp_object frames = Qnil;
  block_input();
  x_catch_errors(dpyinfo->display);
  int rc = XGetWindowProperty(dpyinfo->display, dpyinfo->root_window, dpyinfo->atom_net_client_list_stacking, 0,
                              0x1fffffff, False, XA_WINDOW, &type, &format, &nitems, &after, &data);
  // A property that is not set has type None and fails this test, so the result is nil, the same
  // as for a list that names none of our frames.
  bool ok = rc == Success && !x_had_errors_p(dpyinfo->display) && format == 32 && type == XA_WINDOW;
  x_uncatch_errors();
  if (ok) {
    auto *windows = reinterpret_cast<Window *>(data);
    // This list also runs from bottom to top, so consing reverses it. It names the clients' own
    // windows and not the decorations, which is why the parent window is not compared.
    for (unsigned long i = 0; i < nitems; i++)
      if (struct frame *f = frame_of_window(dpyinfo, windows[i], false)) frames = Fcons(make_lisp_frame(f), frames);
  }
  if (data) XFree(data);
  unblock_input();
  return frames;
}

}  // namespace

DEFUN("x-frame-list-z-order", Fx_frame_list_z_order, Sx_frame_list_z_order, 0, 1, 0,
      "Return the frames of the X display TERMINAL in their stacking order, the\n"
      "topmost first.  When TERMINAL is a live frame, its child frames are\n"
      "listed instead.  Nil when the window manager's list cannot be read.")
(lisp_object terminal) {
  x_display_info *dpyinfo = check_x_display_info(terminal);
  if (FRAMEP(terminal) && FRAME_LIVE_P(XFRAME(terminal))) {
    // A live frame as TERMINAL asks for the windows inside it, that is, its child frames. For any
    // other TERMINAL the whole display is listed.
    Window window = FRAME_X_WINDOW(XFRAME(terminal));
    if (window != dpyinfo->root_window) return frames_of_children(dpyinfo, window);
  }
  // The manager's own list is preferred when it is supported. Otherwise the children of the root
  // are read, where a decorated frame is recognised by its parent window.
  if (x_wm_supports_1(dpyinfo, dpyinfo->atom_net_client_list_stacking)) return frames_of_stacking_list(dpyinfo);
  return frames_of_children(dpyinfo, dpyinfo->root_window);
}

DEFUN("x-frame-restack", Fx_frame_restack, Sx_frame_restack, 2, 3, 0,
      "Put FRAME1 right above FRAME2 in the stacking order, or right below it\n"
      "when ABOVE is nil.  Both must be live X frames on one display.  Return t.")
(lisp_object frame1, lisp_object frame2, lisp_object above) {
  struct frame *f1 = decode_live_frame(frame1), *f2 = decode_live_frame(frame2);
  if (!FRAME_X_P(f1) || !FRAME_X_P(f2) || !f1->output_data || !f2->output_data || !FRAME_OUTER_WINDOW(f1) ||
      !FRAME_OUTER_WINDOW(f2) || FRAME_DISPLAY_INFO(f1) != FRAME_DISPLAY_INFO(f2))
    error("Cannot restack frames");
  x_display_info *dpyinfo = FRAME_DISPLAY_INFO(f1);
  XWindowChanges changes;
  changes.sibling = FRAME_OUTER_WINDOW(f2);
  changes.stack_mode = NILP(above) ? Below : Above;
  block_input();
  // Once a manager has put the frames into its own windows, the two outer windows are no longer
  // siblings, and a plain configure request would fail. This call then sends the request to the
  // root window for the manager to carry out.
  XReconfigureWMWindow(dpyinfo->display, FRAME_OUTER_WINDOW(f1), XScreenNumberOfScreen(dpyinfo->screen),
                       CWSibling | CWStackMode, &changes);
  XFlush(dpyinfo->display);
  unblock_input();
  return Qt;
}

// --- Coordinate translation ----------------------------------------------------------------

DEFUN("x-translate-coordinates", Fx_translate_coordinates, Sx_translate_coordinates, 0, 6, 0,
      "Translate SOURCE-X, SOURCE-Y (fixnums, 0 by default) of the window SOURCE\n"
      "into the coordinates of the window DEST on the X display TERMINAL.\n"
      "SOURCE defaults to the window of the frame TERMINAL names (or of the\n"
      "selected frame), 0 meaning the root window; DEST defaults to the root\n"
      "window.  Return (X Y CHILD), CHILD being the child of DEST holding the\n"
      "point, or nil; nil when the two windows are on different screens.\n"
      "REQUIRE-CHILD non-nil always asks the server, so that CHILD is known.")
(lisp_object terminal, lisp_object source, lisp_object dest, lisp_object source_x, lisp_object source_y,
 lisp_object require_child) {
  x_display_info *dpyinfo = check_x_display_info(terminal);
  int sx = 0, sy = 0;
  if (!NILP(source_x)) {
    CHECK_FIXNUM(source_x);
    sx = int(XFIXNUM(source_x));
  }
  if (!NILP(source_y)) {
    CHECK_FIXNUM(source_y);
    sy = int(XFIXNUM(source_y));
  }
  Window source_window;
  if (!NILP(source)) {
    // Window ids are 32-bit values, which may be too large for a fixnum, so cons_to_unsigned does
    // the conversion with that limit.
    source_window = Window(cons_to_unsigned(source, 0xffffffff));
  } else {
    struct frame *f = FRAMEP(terminal) ? XFRAME(terminal) : XFRAME(selected_frame);
    if (FRAME_LIVE_P(f) && FRAME_X_P(f) && f->output_data && FRAME_DISPLAY_INFO(f) == dpyinfo) {
      // x_handle_translate_coordinates gets the first chance to answer, and nil from it means that
      // the server has to be asked. REQUIRE-CHILD skips this step.
      if (NILP(require_child)) {
        lisp_object cached = x_handle_translate_coordinates(f, dest, sx, sy);
        if (!NILP(cached)) return cached;
      }
      source_window = FRAME_X_WINDOW(f);
    } else {
      source_window = dpyinfo->root_window;
    }
  }
  // Zero stands for the root window in both SOURCE and DEST. The replacement comes after the
  // conversion, so an explicit 0 is covered as well.
  if (source_window == 0) source_window = dpyinfo->root_window;
  Window dest_window = NILP(dest) ? dpyinfo->root_window : Window(cons_to_unsigned(dest, 0xffffffff));
  if (dest_window == 0) dest_window = dpyinfo->root_window;

  int dx = 0, dy = 0;
  Window child = None;
  block_input();
  x_catch_errors(dpyinfo->display);
  // Xlib returns false both for windows on different screens and for a failed request. The error
  // check therefore comes before the result is tested, so that nil stands only for different
  // screens.
  bool same_screen =
      XTranslateCoordinates(dpyinfo->display, source_window, dest_window, sx, sy, &dx, &dy, &child);
  x_check_errors(dpyinfo->display, "Couldn't translate coordinates: %s");
  x_uncatch_errors();
  unblock_input();
  if (!same_screen) return Qnil;
  // CHILD goes through make_uint because a window id need not fit in a fixnum, and None becomes
  // nil.
  return list3(make_fixnum(dx), make_fixnum(dy), child == None ? Qnil : make_uint(child));
}

// These symbols must exist before the functions above run: frame_geometry compares its attribute
// with them by identity and uses them as alist keys, and xkw_monitor_dimensions_at_pos looks up
// Qworkarea in each monitor's alist.
void syms_of_xfns_monitors() {
  DEFSYM(Qouter_edges, "outer-edges");
  DEFSYM(Qnative_edges, "native-edges");
  DEFSYM(Qinner_edges, "inner-edges");
  DEFSYM(Qouter_position, "outer-position");
  DEFSYM(Qouter_size, "outer-size");
  DEFSYM(Qexternal_border_size, "external-border-size");
  DEFSYM(Qouter_border_width, "outer-border-width");
  DEFSYM(Qtitle_bar_size, "title-bar-size");
  DEFSYM(Qmenu_bar_external, "menu-bar-external");
  DEFSYM(Qmenu_bar_size, "menu-bar-size");
  DEFSYM(Qtab_bar_size, "tab-bar-size");
  DEFSYM(Qtool_bar_external, "tool-bar-external");
  DEFSYM(Qtool_bar_size, "tool-bar-size");
  DEFSYM(Qworkarea, "workarea");
}
