// The smaller window-manager services of X frames: whether the manager
// supports an EWMH feature (cached per display), _NET_WM_STATE and the
// parameters built on it, opacity, the user-time window, stacking, icons,
// and the client side of XEMBED.

#include "xterm-display.h"

#include <X11/Shell.h>
#include <X11/Xatom.h>

#include <cstring>

#include "eval.h"
#include "frame.h"
#include "globals.h"
#include "image.h"
#include "keyboard.h"
#include "xfns.h"
#include "xterm.h"

namespace {

// The built-in icons: a page of text in a ring, its cursor in orange.  The
// colour one for displays that can show it, the bitmap for any other.
const char *icon_xpm[] = {
    "48 48 5 1",
    ". c None",
    "o c #2E6B8A",
    "p c #F4F1E8",
    "t c #3A3A3A",
    "c c #D9822B",
    "................................................",
    "......................oooo......................",
    ".................oooooooooooooo.................",
    "...............oooooooooooooooooo...............",
    ".............oooooooooooooooooooooo.............",
    "...........oooooooooooooooooooooooooo...........",
    "..........oooooooooppppppppppooooooooo..........",
    ".........oooooooppppppppppppppppooooooo.........",
    "........ooooooppppppppppppppppppppoooooo........",
    ".......ooooooppppppppppppppppppppppoooooo.......",
    "......ooooooppppppppppppppppppppppppoooooo......",
    ".....ooooooppppppppppppppppppppppppppoooooo.....",
    ".....oooooppppppppppppppppppppppppppppooooo.....",
    "....oooooppppppppppppppppppppppppppppppooooo....",
    "....ooooppppptttttttttttttttttttttppppppoooo....",
    "...oooooppppptttttttttttttttttttttppppppooooo...",
    "...oooopppppptttttttttttttttttttttpppppppoooo...",
    "..ooooopppppptttttttttttttttttttttpppppppooooo..",
    "..oooooppppppppppppppppppppppppppppppppppooooo..",
    "..ooooppppppppppppppppppppppppppppppppppppoooo..",
    "..ooooppppppppppppppppppppppppppppppppppppoooo..",
    "..ooooppppppppppppppppppppppppppppppppppppoooo..",
    ".oooooppppppptttttttttttttttttppppppppppppooooo.",
    ".oooooppppppptttttttttttttttttppppppppppppooooo.",
    ".oooooppppppptttttttttttttttttppppppppppppooooo.",
    ".oooooppppppptttttttttttttttttppppppppppppooooo.",
    "..ooooppppppppppppppppppppppppppppppppppppoooo..",
    "..ooooppppppppppppppppppppppppppppppppppppoooo..",
    "..ooooppppppppppppppppppppppppppppppppppppoooo..",
    "..ooooopppppppppppppppppppppccpppppppppppooooo..",
    "..ooooopppppptttttttttttttppccpppppppppppooooo..",
    "...oooopppppptttttttttttttppccpppppppppppoooo...",
    "...oooooppppptttttttttttttppccppppppppppooooo...",
    "....ooooppppptttttttttttttppccppppppppppoooo....",
    "....ooooopppppppppppppppppppccpppppppppooooo....",
    ".....oooooppppppppppppppppppccppppppppooooo.....",
    ".....ooooooppppppppppppppppppppppppppoooooo.....",
    "......ooooooppppppppppppppppppppppppoooooo......",
    ".......ooooooppppppppppppppppppppppoooooo.......",
    "........ooooooppppppppppppppppppppoooooo........",
    ".........oooooooppppppppppppppppooooooo.........",
    "..........oooooooooppppppppppooooooooo..........",
    "...........oooooooooooooooooooooooooo...........",
    ".............oooooooooooooooooooooo.............",
    "...............oooooooooooooooooo...............",
    ".................oooooooooooooo.................",
    "......................oooo......................",
    "................................................",
};

// Each row starts on a fresh byte, as in the XBM layout, so the length of this table depends on
// the size given below it and the two must change together.
const unsigned char icon_bits[] = {
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x00, 0xfc, 0xff, 0x00, 0x00, 0x00, 0x00, 0x00, 0xff, 0xff, 0x03, 0x00, 0x00,
    0x00, 0xc0, 0xff, 0xff, 0x0f, 0x00, 0x00, 0x00, 0xf0, 0xff, 0xff, 0x3f, 0x00, 0x00,
    0x00, 0xf8, 0x1f, 0xe0, 0x7f, 0x00, 0x00, 0x00, 0xfe, 0x03, 0x00, 0xff, 0x01, 0x00,
    0x00, 0xff, 0x00, 0x00, 0xfc, 0x03, 0x00, 0x80, 0x3f, 0x00, 0x00, 0xf0, 0x07, 0x00,
    0x80, 0x1f, 0x00, 0x00, 0xe0, 0x07, 0x00, 0xc0, 0x0f, 0x00, 0x00, 0xc0, 0x0f, 0x00,
    0xe0, 0x07, 0x00, 0x00, 0x80, 0x1f, 0x00, 0xe0, 0x03, 0x00, 0x00, 0x00, 0x1f, 0x00,
    0xf0, 0x01, 0x00, 0x00, 0x00, 0x3e, 0x00, 0xf0, 0xc1, 0xff, 0xff, 0x07, 0x3e, 0x00,
    0xf8, 0xc0, 0xff, 0xff, 0x07, 0x7c, 0x00, 0xf8, 0xc0, 0xff, 0xff, 0x07, 0x7c, 0x00,
    0x7c, 0x00, 0x00, 0x00, 0x00, 0xf8, 0x00, 0x7c, 0x00, 0x00, 0x00, 0x00, 0xf8, 0x00,
    0x7c, 0x00, 0x00, 0x00, 0x00, 0xf8, 0x00, 0x3c, 0x00, 0x00, 0x00, 0x00, 0xf0, 0x00,
    0x3c, 0x00, 0x00, 0x00, 0x00, 0xf0, 0x00, 0x3c, 0xc0, 0xff, 0x7f, 0x00, 0xf0, 0x00,
    0x3c, 0xc0, 0xff, 0x7f, 0x00, 0xf0, 0x00, 0x3c, 0xc0, 0xff, 0x7f, 0x00, 0xf0, 0x00,
    0x3c, 0xc0, 0xff, 0x7f, 0x00, 0xf0, 0x00, 0x3c, 0x00, 0x00, 0x00, 0x00, 0xf0, 0x00,
    0x3c, 0x00, 0x00, 0x00, 0x00, 0xf0, 0x00, 0x7c, 0x00, 0x00, 0x00, 0x00, 0xf8, 0x00,
    0x7c, 0x00, 0x00, 0xe0, 0x00, 0xf8, 0x00, 0x7c, 0x00, 0x00, 0xe0, 0x00, 0xf8, 0x00,
    0xf8, 0xc0, 0xff, 0xe7, 0x00, 0x7c, 0x00, 0xf8, 0xc0, 0xff, 0xe7, 0x00, 0x7c, 0x00,
    0xf0, 0xc1, 0xff, 0xe7, 0x00, 0x3e, 0x00, 0xf0, 0x01, 0x00, 0xe0, 0x00, 0x3e, 0x00,
    0xe0, 0x03, 0x00, 0xe0, 0x00, 0x1f, 0x00, 0xe0, 0x07, 0x00, 0x00, 0x80, 0x1f, 0x00,
    0xc0, 0x0f, 0x00, 0x00, 0xc0, 0x0f, 0x00, 0x80, 0x1f, 0x00, 0x00, 0xe0, 0x07, 0x00,
    0x80, 0x3f, 0x00, 0x00, 0xf0, 0x07, 0x00, 0x00, 0xff, 0x00, 0x00, 0xfc, 0x03, 0x00,
    0x00, 0xfe, 0x03, 0x00, 0xff, 0x01, 0x00, 0x00, 0xf8, 0x1f, 0xe0, 0x7f, 0x00, 0x00,
    0x00, 0xf0, 0xff, 0xff, 0x3f, 0x00, 0x00, 0x00, 0xc0, 0xff, 0xff, 0x0f, 0x00, 0x00,
    0x00, 0x00, 0xff, 0xff, 0x03, 0x00, 0x00, 0x00, 0x00, 0xfc, 0xff, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
};
// Used for both width and height. A row of 50 pixels is padded to 7 whole bytes, so 50 rows need
// 50 * 7 = 350 bytes of icon_bits; a larger value here would read past the table.
constexpr int icon_bits_size = 50;

// XEMBED messages this side sends.
constexpr int XEMBED_REQUEST_FOCUS = 3;

x_frame_output *output(frame *f) { return FRAME_X_OUTPUT(f); }

// Read property PROP of WINDOW as up to MAX_ITEMS items of TYPE: the items
// (XFree them) or null when the read failed or gave another type.
unsigned char *read_property(Display *dpy, Window window, Atom prop, Atom type, long max_items,
                             unsigned long *nitems, int *format) {
  Atom actual_type;
  unsigned long bytes_after;
  unsigned char *data = nullptr;
  *nitems = 0;
  // The length is counted in 32-bit units, which for format 32 is the same as the number of items.
  // The items of such a property come back as an array of C longs, 8 bytes each on a 64-bit
  // system, which is why callers cast the result to Atom or unsigned long pointers.
  int rc = XGetWindowProperty(dpy, window, prop, 0, max_items, False, type, &actual_type, format, nitems,
                              &bytes_after, &data);
  // A property that doesn't exist is no failure to Xlib: the call gives Success with the type
  // None, and this test turns that into null too. With a wrong type Xlib may still have allocated
  // a buffer, so it is freed here, because the caller never sees it.
  if (rc != Success || actual_type != type) {
    if (rc == Success && data) XFree(data);
    *nitems = 0;
    return nullptr;
  }
  // Xlib allocates a byte more than the data needs, so an empty property of the right type gives a
  // non-null pointer with *nitems at 0. Callers can therefore tell "empty" from "absent", and
  // x_get_current_wm_state relies on that.
  return data;
}

void forget_supported_atoms(x_display_info *dpyinfo) {
  // The array was allocated by Xlib, so XFree must release it. The three fields are reset
  // together: a window id left behind would make x_wm_supports_1 take the emptied cache for a
  // valid one and find no feature supported.
  if (dpyinfo->net_supported_atoms) XFree(dpyinfo->net_supported_atoms);
  dpyinfo->net_supported_atoms = nullptr;
  dpyinfo->nr_net_supported_atoms = 0;
  dpyinfo->net_supported_window = None;
}

// The check window of DPYINFO's manager when it still exists, else None;
// a cached window that has gone is forgotten and the root asked again.
Window live_check_window(x_display_info *dpyinfo) {
  Window wmcheck = dpyinfo->net_supported_window;
  // While a frame is being made, a root found without a check window is
  // watched for its PropertyNotify instead of being asked again.
  if (wmcheck == None && dpyinfo->wm_check_absent && dpyinfo->frames_being_made > 0) return None;
  // Nothing is cached yet, or the cache was dropped. A missing check window is remembered only
  // while a frame is being made; outside that time the root is asked on each call, so a manager
  // started later is noticed.
  if (wmcheck == None) {
    wmcheck = x_get_wm_check_window(dpyinfo);
    dpyinfo->wm_check_absent = wmcheck == None && dpyinfo->frames_being_made > 0;
  }
  // The id on the root can outlive its window, for instance after a manager has crashed, so
  // neither a cached id nor a fresh one is believed before the server confirms it.
  if (wmcheck != None && x_special_window_exists_p(dpyinfo, wmcheck)) return wmcheck;
  // With nothing cached, the id that just failed came from the root itself, and asking again would
  // bring the same answer.
  if (dpyinfo->net_supported_window == None) return None;
  // The cached manager is gone. Its atoms are dropped before the second look, so that a
  // successor's window id, even one that reuses the old number, doesn't match the cache and
  // x_wm_supports_1 reads the new manager's list.
  forget_supported_atoms(dpyinfo);
  wmcheck = x_get_wm_check_window(dpyinfo);
  return wmcheck != None && x_special_window_exists_p(dpyinfo, wmcheck) ? wmcheck : None;
}

// Read the root's _NET_SUPPORTED into the cache for WMCHECK; false when it
// cannot be had.
bool cache_supported_atoms(x_display_info *dpyinfo, Window wmcheck) {
  // The old list goes first, so each failure below leaves an empty cache with no window and the
  // next query tries again.
  forget_supported_atoms(dpyinfo);
  unsigned long n;
  int format;
  unsigned char *data = read_property(dpyinfo->display, dpyinfo->root_window, dpyinfo->atom_net_supported,
                                      XA_ATOM, 65536, &n, &format);
  // The caller, x_wm_supports_1, has already begun catching errors; this only looks at what the
  // read produced. Data that arrived along with an error is not kept.
  if (x_had_errors_p(dpyinfo->display)) {
    if (data) XFree(data);
    return false;
  }
  if (!data) return false;
  // The cache takes over the buffer without copying it; forget_supported_atoms frees it. The cast
  // works because format 32 items are longs and an Atom is an unsigned long.
  dpyinfo->net_supported_atoms = reinterpret_cast<Atom *>(data);
  dpyinfo->nr_net_supported_atoms = int(n);
  // The cache counts as valid for a manager once its window stands here, so this is set only after
  // the list has been stored.
  dpyinfo->net_supported_window = wmcheck;
  return true;
}

// The lowest opacity `frame-alpha-lower-limit' allows, as a fraction.
double alpha_lower_limit() {
  // An integer is a percentage and a float is already a fraction: 20 and 0.2 both give 0.2. For a
  // value of another type the result is 1.0, which makes x_set_frame_alpha raise each translucent
  // frame to fully opaque.
  lisp_object limit = Vframe_alpha_lower_limit;
  if (FLOATP(limit)) return XFLOAT_DATA(limit);
  if (FIXNUMP(limit)) return double(XFIXNUM(limit)) / 100.0;
  return 1.0;
}

// The window of the manager's decoration holding F's outer window: the
// ancestor of F's parent window whose parent is the root; None when a query fails.
Window manager_frame_window(Display *dpy, Window start) {
  // The walk goes up one parent at a time. Under a manager that nests several decoration windows
  // it passes them all and stops at the outermost, the one that is a direct child of the root.
  Window w = start;
  while (true) {
    Window root, parent, *children = nullptr;
    unsigned int n;
    // A window destroyed during the walk makes the query fail. The caller is ignoring X errors
    // meanwhile, so that ends the search with None instead of reaching the error handler.
    if (!XQueryTree(dpy, w, &root, &parent, &children, &n)) return None;
    // Only the parent is wanted, but Xlib allocates the list of children at each step, so it has
    // to be freed at each step.
    if (children) XFree(children);
    if (parent == root) return w;
    w = parent;
  }
}

void set_opacity(Display *dpy, Window w, Atom atom, unsigned long opacity) {
  // Xlib reads format 32 data as C longs whatever their width, so the value is put in a long
  // first. Passing the address of a 32-bit integer would make it read 8 bytes on a 64-bit system.
  long value = long(opacity);
  XChangeProperty(dpy, w, atom, XA_CARDINAL, 32, PropModeReplace, reinterpret_cast<unsigned char *>(&value), 1);
}

bool shows_scroll_bars(frame *f) {
  return f->vertical_scroll_bar_type != vertical_scroll_bar_none || f->horizontal_scroll_bars;
}

// Restack F directly below each other frame of its parent frame, so that a
// child frame never goes below its parent's scroll bars.
void x_lower_frame_1(frame *f) {
  // The request is repeated for each sibling found. XRestackWindows leaves the first window of the
  // array where it is and puts the second below it, so F must be the second.
  Display *dpy = FRAME_X_DISPLAY(f);
  lisp_object tail, frame_obj;
  FOR_EACH_FRAME(tail, frame_obj) {
    frame *sibling = XFRAME(frame_obj);
    // Restacking works only between windows with the same X parent; the server answers BadMatch
    // otherwise. Frames of another parent, frames not on X and frames without a window yet are
    // therefore passed over.
    if (sibling == f || !FRAME_X_P(sibling) || !EQ(sibling->parent_frame, f->parent_frame) ||
        !FRAME_X_WINDOW(sibling))
      continue;
    Window windows[2] = {FRAME_OUTER_WINDOW(sibling), FRAME_OUTER_WINDOW(f)};
    XRestackWindows(dpy, windows, 2);
  }
}

// F's icon bitmap, when it has one, goes back to the display's table.
void release_icon_bitmap(frame *f) {
  // Ids of 0 and below stand for "no bitmap". Setting the field to 0 afterwards makes a second
  // release do nothing, so one frame can't give the same reference back twice.
  if (output(f)->icon_bitmap > 0) image_destroy_bitmap(f, output(f)->icon_bitmap);
  output(f)->icon_bitmap = 0;
}

// Whether DPYINFO can show the colour icon: a fixed visual, or room in the colormap.
bool colour_icon_fits(x_display_info *dpyinfo) {
  // On the three classes named here the colour icon is tried whatever the size of the colormap.
  // The other classes must offer at least 960 entries, so a PseudoColor visual with 256 gets the
  // bitmap.
  int c_class = dpyinfo->visual_info.c_class;
  return c_class == TrueColor || c_class == StaticColor || c_class == StaticGray ||
         dpyinfo->visual_info.colormap_size >= 960;
}

// The display's default icon, made on first use: its id, or -1.
ptrdiff_t default_icon(frame *f) {
  x_display_info *dpyinfo = FRAME_DISPLAY_INFO(f);
  // Later frames of the display share the bitmap made for the first one. A negative id means that
  // none has been made yet.
  if (dpyinfo->icon_bitmap_id >= 0) return dpyinfo->icon_bitmap_id;
  ptrdiff_t id = -1;
  // The bitmap below serves in two cases: the colours don't fit, which leaves id at -1, or making
  // the pixmap from the XPM data failed.
  if (colour_icon_fits(dpyinfo)) id = x_create_bitmap_from_xpm_data(f, icon_xpm);
  if (id < 0) {
    id = image_create_bitmap_from_data(f, reinterpret_cast<const char *>(icon_bits), icon_bits_size,
                                       icon_bits_size);
    if (id < 0) return -1;
    x_create_bitmap_mask(f, id);
  }
  // Only a success is recorded, so after a failure the next frame that wants an icon tries again.
  // The id belongs to the display; x_bitmap_icon takes a reference of its own for each frame that
  // uses it.
  dpyinfo->icon_bitmap_id = id;
  return id;
}

}  // namespace

// --- Window-manager support --------------------------------------------------------------------

bool x_special_window_exists_p(x_display_info *dpyinfo, Window window) {
  Display *dpy = dpyinfo->display;
  block_input();
  x_catch_errors(dpy);
  // Selecting events on a window that doesn't exist raises BadWindow, and that is the test. It
  // also has a lasting effect: this client gets StructureNotify events for the window, such as its
  // destruction. The call replaces any mask this client had there, so it must not be used on a
  // window whose other events are needed.
  XSelectInput(dpy, window, StructureNotifyMask);
  // The error has to be looked at before catching ends, because the answer is taken from the
  // errors caught since x_catch_errors.
  bool exists = !x_had_errors_p(dpy);
  x_uncatch_errors_after_check();
  unblock_input();
  return exists;
}

// Reads the id that a manager leaves on the root window, or gives None when there is none. It
// doesn't check that the window still exists, and it catches no X errors itself: live_check_window
// does the first, and x_wm_supports_1 catches errors around both.
Window x_get_wm_check_window(x_display_info *dpyinfo) {
  Atom type;
  int format;
  unsigned long nitems, bytes_after;
  unsigned char *data = nullptr;
  int rc = XGetWindowProperty(dpyinfo->display, dpyinfo->root_window, dpyinfo->atom_net_supporting_wm_check, 0, 1,
                              False, XA_WINDOW, &type, &format, &nitems, &bytes_after, &data);
  Window result = None;
  // Each condition guards the read of data[0]. An absent property gives Success with type None and
  // no items, and a property of another type or format would not hold a window id.
  if (rc == Success && type == XA_WINDOW && format == 32 && nitems == 1 && data)
    result = Window(reinterpret_cast<unsigned long *>(data)[0]);
  if (rc == Success && data) XFree(data);
  return result;
}

// Answers from the cached list when it can. Even then the manager's check window is tested on the
// server, so a call costs a round trip and a manager that was replaced is noticed at the next
// question.
bool x_wm_supports_1(x_display_info *dpyinfo, Atom want_atom) {
  // Answered without any request to the server. Callers need no test of their own for these two
  // cases: they see a manager that supports nothing.
  if (!NILP(Vx_no_window_manager) || dpyinfo->untrusted) return false;
  Display *dpy = dpyinfo->display;
  block_input();
  x_catch_errors(dpy);
  Window wmcheck = live_check_window(dpyinfo);
  // When the live window is the one the cache was filled for, the list is used as it stands. Any
  // other window makes cache_supported_atoms read the root again, and if that fails the answer is
  // false.
  bool known = wmcheck != None && (wmcheck == dpyinfo->net_supported_window || cache_supported_atoms(dpyinfo, wmcheck));
  bool found = false;
  for (int i = 0; known && !found && i < dpyinfo->nr_net_supported_atoms; i++)
    found = dpyinfo->net_supported_atoms[i] == want_atom;
  x_uncatch_errors();
  unblock_input();
  return found;
}

// Support belongs to the display, not the frame: F only tells which display to ask.
bool x_wm_supports(frame *f, Atom want_atom) { return x_wm_supports_1(FRAME_DISPLAY_INFO(f), want_atom); }

// Makes a window that is never seen and serves only to carry properties. The caller owns it and
// must destroy it, as x_update_frame_user_time_window does.
Window x_create_special_window(x_display_info *dpyinfo, Window parent_window) {
  XSetWindowAttributes attrs = {};
  // Override-redirect keeps the window manager from decorating or placing the window. An InputOnly
  // window must have border width 0 and depth 0, which is what CopyFromParent stands for; other
  // values give BadMatch.
  attrs.override_redirect = True;
  return XCreateWindow(dpyinfo->display, parent_window, -1, -1, 1, 1, 0, CopyFromParent, InputOnly,
                       CopyFromParent, CWOverrideRedirect, &attrs);
}

// --- _NET_WM_STATE ------------------------------------------------------------------------------

void set_wm_state(frame *f, bool add, Atom atom, Atom value) {
  // This only asks. The message goes to the root window, where the manager picks it up, and the
  // manager changes _NET_WM_STATE if it agrees. The property is unchanged when this returns, so a
  // caller that reads it at once still sees the old state.
  x_display_info *dpyinfo = FRAME_DISPLAY_INFO(f);
  XEvent msg = {};
  msg.xclient.type = ClientMessage;
  msg.xclient.window = FRAME_OUTER_WINDOW(f);
  msg.xclient.message_type = dpyinfo->atom_net_wm_state;
  msg.xclient.format = 32;
  // EWMH defines 1 as add and 0 as remove. Naming the wanted result, rather than toggling, makes a
  // repeated request harmless.
  msg.xclient.data.l[0] = add ? 1 : 0;
  msg.xclient.data.l[1] = long(atom);
  // One message can carry two states, which lets both directions of maximizing change in one step.
  // The setters below pass None, as they change one state at a time.
  msg.xclient.data.l[2] = long(value);
  msg.xclient.data.l[3] = 1;  // from a normal application
  block_input();
  // The manager is the client that selected substructure redirection on the root, so this mask is
  // what makes the message reach it.
  XSendEvent(dpyinfo->display, dpyinfo->root_window, False, SubstructureRedirectMask | SubstructureNotifyMask, &msg);
  unblock_input();
}

// Reports what the manager has put in _NET_WM_STATE. The result is false when the window is
// hidden. *size_state is 0 for normal, 1 for full width, 2 for full height, 3 for fullscreen and 4
// for both directions maximized.
bool x_get_current_wm_state(frame *f, Window window, int *size_state, bool *sticky, bool *shaded) {
  x_display_info *dpyinfo = FRAME_DISPLAY_INFO(f);
  Display *dpy = dpyinfo->display;
  *size_state = 0, *sticky = false, *shaded = false;
  block_input();
  x_frame_output *out = FRAME_X_OUTPUT(f);
  // A frame being made knows its new window's state, until a PropertyNotify says otherwise.
  bool outer = window == FRAME_OUTER_WINDOW(f);
  unsigned long n = 0;
  unsigned char *data = nullptr;
  // Only the outer window can skip the read: wm_state_known_absent says nothing about another
  // window passed in. Skipping saves a round trip and leaves data null, just as an absent property
  // would.
  if (!outer || !out->wm_state_known_absent) {
    x_catch_errors(dpy);
    int format;
    data = read_property(dpy, window, dpyinfo->atom_net_wm_state, XA_ATOM, 65536, &n, &format);
    if (x_had_errors_p(dpy) && data) {
      XFree(data);
      data = nullptr;
    }
    x_uncatch_errors_after_check();
  }
  // Without the property the frame's own iconified flag decides. With it, even when empty, the
  // manager's word counts and the window is hidden only if the list says so.
  bool hidden = data ? false : f->iconified;
  const Atom *atoms = reinterpret_cast<const Atom *>(data);
  // The two maximized atoms may come in either order, and the second one found turns the value
  // into 4: horizontal then vertical goes 0, 1, 4, and vertical then horizontal goes 0, 2, 4.
  for (unsigned long i = 0; data && i < n; i++) {
    Atom a = atoms[i];
    if (a == dpyinfo->atom_net_wm_state_hidden)
      hidden = true;
    else if (a == dpyinfo->atom_net_wm_state_maximized_horz)
      *size_state = *size_state == 2 ? 4 : 1;
    else if (a == dpyinfo->atom_net_wm_state_maximized_vert)
      *size_state = *size_state == 1 ? 4 : 2;
    else if (a == dpyinfo->atom_net_wm_state_fullscreen)
      *size_state = 3;
    else if (a == dpyinfo->atom_net_wm_state_sticky)
      *sticky = true;
    else if (a == dpyinfo->atom_net_wm_state_shaded)
      *shaded = true;
  }
  if (data) XFree(data);
  unblock_input();
  return !hidden;
}

// The request is sent even when the value hasn't changed, since the manager may have changed the
// state on its own meanwhile. Nothing is recorded in the frame.
void x_set_sticky(frame *f, lisp_object new_value, lisp_object old_value) {
  (void)old_value;
  set_wm_state(f, !NILP(new_value), FRAME_DISPLAY_INFO(f)->atom_net_wm_state_sticky, None);
}

void x_set_shaded(frame *f, lisp_object new_value, lisp_object old_value) {
  (void)old_value;
  set_wm_state(f, !NILP(new_value), FRAME_DISPLAY_INFO(f)->atom_net_wm_state_shaded, None);
}

// Unlike the sticky and shaded setters, this one sends nothing for an unchanged value, and it
// records the value in the frame at once, without waiting for the manager.
void x_set_skip_taskbar(frame *f, lisp_object new_value, lisp_object old_value) {
  if (EQ(new_value, old_value)) return;
  set_wm_state(f, !NILP(new_value), FRAME_DISPLAY_INFO(f)->atom_net_wm_state_skip_taskbar, None);
  f->skip_taskbar = !NILP(new_value);
}

// Above and below exclude each other, so choosing one also removes the other, and nil removes
// both. The frame records the group that was asked for, not what the manager made of it.
void x_set_z_group(frame *f, lisp_object new_value, lisp_object old_value) {
  (void)old_value;
  x_display_info *dpyinfo = FRAME_DISPLAY_INFO(f);
  Atom above = dpyinfo->atom_net_wm_state_above, below = dpyinfo->atom_net_wm_state_below;
  if (NILP(new_value)) {
    set_wm_state(f, false, above, None);
    set_wm_state(f, false, below, None);
    f->z_group = z_group_none;
  } else if (EQ(new_value, Qabove)) {
    set_wm_state(f, true, above, None);
    set_wm_state(f, false, below, None);
    f->z_group = z_group_above;
  } else if (EQ(new_value, Qbelow)) {
    set_wm_state(f, false, above, None);
    set_wm_state(f, true, below, None);
    f->z_group = z_group_below;
  } else if (EQ(new_value, Qabove_suspended)) {
    // Suspending takes the frame out of the manager's above group but keeps that fact in z_group,
    // so it can be told apart from a frame that never was in the group.
    set_wm_state(f, false, above, None);
    f->z_group = z_group_above_suspended;
  } else {
    // The error leaves the function before any message is sent, so a bad value changes neither the
    // window nor z_group.
    error("Invalid z-group specification");
  }
}

// --- Opacity and user time ------------------------------------------------------------------------

void x_set_frame_alpha(frame *f) {
  x_display_info *dpyinfo = FRAME_DISPLAY_INFO(f);
  Display *dpy = dpyinfo->display;
  // The first entry is for the highlighted frame and the second for the rest. Callers that move
  // the highlight must therefore update highlight_frame before they call this.
  double alpha = dpyinfo->highlight_frame == f ? f->alpha[0] : f->alpha[1];
  // A negative value means that no opacity was asked for; the property is then left as it is.
  if (alpha < 0.0) return;
  // The limit applies only up to 1.0; a larger one is ignored. With a limit of 20, that is 0.2, an
  // alpha of 0.1 becomes 0.2, while with a limit of 150 it stays 0.1.
  double limit = alpha_lower_limit();
  if (alpha > 1.0)
    alpha = 1.0;
  else if (alpha < limit && limit <= 1.0)
    alpha = limit;
  // The fraction is spread over the full 32-bit range and cut to an integer: 1.0 gives 4294967295,
  // and 0.5 gives 2147483647.
  unsigned long opacity = static_cast<unsigned long>(alpha * 4294967295.0);
  x_frame_output *out = output(f);
  block_input();
  // The windows touched below can vanish at any time, the manager's frame above all, since it
  // belongs to another client. Losing an opacity change is harmless, so errors are dropped.
  x_ignore_errors_for_next_request(dpyinfo, 0);
  // Under a manager that reparents, the frame sits inside a decoration window, and that outermost
  // window is the one a compositor sees. It gets the same value as the frame. Child frames are
  // left out because their parent is another frame.
  if (!FRAME_PARENT_FRAME_P(f) && out->parent_window != dpyinfo->root_window && out->parent_window != None) {
    Window manager = manager_frame_window(dpy, out->parent_window);
    if (manager != None) set_opacity(dpy, manager, dpyinfo->atom_net_wm_window_opacity, opacity);
  }
  set_opacity(dpy, FRAME_OUTER_WINDOW(f), dpyinfo->atom_net_wm_window_opacity, opacity);
  x_stop_ignoring_errors(dpyinfo);
  unblock_input();
}

void x_update_frame_user_time_window(frame *f) {
  x_display_info *dpyinfo = FRAME_DISPLAY_INFO(f);
  Display *dpy = dpyinfo->display;
  x_frame_output *out = output(f);
  Window outer = FRAME_OUTER_WINDOW(f);
  block_input();
  // Three cases follow: no user time at all, a separate window for it, or the outer window itself.
  // In each, user_time_window ends as the window x_display_set_last_user_time writes to, or None
  // to make it write nothing.
  if (!NILP(Vx_no_window_manager) || !x_wm_supports(f, dpyinfo->atom_net_wm_user_time)) {
    if (out->user_time_window == outer || out->user_time_window == None) {
      XDeleteProperty(dpy, outer, dpyinfo->atom_net_wm_user_time);
    } else {
      // A separate window was in use. Besides destroying it, the pointer to it on the outer window
      // must go, or the manager would follow an id that no longer exists.
      XDestroyWindow(dpy, out->user_time_window);
      XDeleteProperty(dpy, outer, dpyinfo->atom_net_wm_user_time_window);
    }
    out->user_time_window = None;
  } else if (x_wm_supports(f, dpyinfo->atom_net_wm_user_time_window)) {
    // A frame that already has its own window keeps it, so calling this again after a change of
    // manager creates no second one.
    if (out->user_time_window == None || out->user_time_window == outer) {
      out->user_time_window = x_create_special_window(dpyinfo, out->window_desc);
      // The time moves to the new window, so the old copy on the outer window is removed;
      // otherwise it would stay there with a value that nobody updates.
      XDeleteProperty(dpy, outer, dpyinfo->atom_net_wm_user_time);
      long value = long(out->user_time_window);
      XChangeProperty(dpy, outer, dpyinfo->atom_net_wm_user_time_window, XA_WINDOW, 32, PropModeReplace,
                      reinterpret_cast<unsigned char *>(&value), 1);
    }
  } else {
    // The manager knows the user time but not a separate window for it. Any such window from
    // before is taken down, and the time then goes on the outer window itself.
    if (out->user_time_window != None && out->user_time_window != outer) {
      XDestroyWindow(dpy, out->user_time_window);
      XDeleteProperty(dpy, outer, dpyinfo->atom_net_wm_user_time_window);
    }
    out->user_time_window = outer;
  }
  unblock_input();
}

// --- Stacking -------------------------------------------------------------------------------------

void x_raise_frame(frame *f) {
  block_input();
  // A frame that isn't visible is left alone. x_lower_frame has no such test and lowers any frame.
  if (FRAME_VISIBLE_P(f)) {
    XRaiseWindow(FRAME_X_DISPLAY(f), FRAME_OUTER_WINDOW(f));
    // Xlib buffers requests; without the flush the change could wait until the next time events
    // are read.
    XFlush(FRAME_X_DISPLAY(f));
  }
  unblock_input();
}

void x_lower_frame(frame *f) {
  block_input();
  // XLowerWindow would put a child frame at the very bottom of its parent's windows, and there the
  // parent's scroll bars, which are windows too, could cover it. Only then is the slower
  // restacking among siblings needed.
  if (FRAME_PARENT_FRAME_P(f) && shows_scroll_bars(XFRAME(f->parent_frame)))
    x_lower_frame_1(f);
  else
    XLowerWindow(FRAME_X_DISPLAY(f), FRAME_OUTER_WINDOW(f));
  XFlush(FRAME_X_DISPLAY(f));
  unblock_input();
}

void XTframe_raise_lower(frame *f, bool raise_flag) {
  if (raise_flag)
    x_raise_frame(f);
  else
    x_lower_frame(f);
}

// --- Icons ----------------------------------------------------------------------------------------

bool x_bitmap_icon(frame *f, lisp_object file) {
  x_frame_output *out = output(f);
  if (!FRAME_X_WINDOW(f)) return true;
  // The old bitmap goes before the new one is known, so when the default icon can't be made the
  // frame is left without one, and its field is 0.
  release_icon_bitmap(f);
  ptrdiff_t id;
  if (STRINGP(file)) {
    id = image_create_bitmap_from_file(f, file);
    x_create_bitmap_mask(f, id);
  } else {
    id = default_icon(f);
    if (id < 0) return true;
    // The default icon is shared between frames. Without a reference for this frame, the later
    // release_icon_bitmap would give back one that it never took.
    image_reference_bitmap(f, id);
  }
  if (id > 0) {
    Pixmap pixmap = image_bitmap_pixmap(f, id), mask = x_bitmap_mask(f, id);
    // The hints are kept in the frame as well, so that a later XSetWMHints of the whole structure,
    // as in x_wm_set_icon_position, carries the icon along with the position.
    out->wm_hints.icon_pixmap = pixmap;
    out->wm_hints.icon_mask = mask;
    out->wm_hints.flags |= IconPixmapHint | IconMaskHint;
    // With a shell widget, Xt owns the window's hints and writes them from its own resources, so
    // it must be told about the pixmap and the mask.
    if (out->shell_widget) {
      XtVaSetValues(out->shell_widget, XtNiconPixmap, pixmap, nullptr);
      XtVaSetValues(out->shell_widget, XtNiconMask, mask, nullptr);
    }
  }
  out->icon_bitmap = long(id);
  return false;
}

bool x_text_icon(frame *f, const char *icon_name) {
  if (!FRAME_X_WINDOW(f)) return true;
  XTextProperty text;
  // XTextProperty has no const field, hence the cast. The name is sent as STRING, which is
  // Latin-1, and no conversion takes place here.
  text.value = reinterpret_cast<unsigned char *>(const_cast<char *>(icon_name));
  text.encoding = XA_STRING;
  text.format = 8;
  text.nitems = strlen(icon_name);
  XSetWMIconName(FRAME_X_DISPLAY(f), FRAME_OUTER_WINDOW(f), &text);
  // A frame shows either a text icon or a bitmap, so the bitmap's reference is given up once the
  // name is set.
  release_icon_bitmap(f);
  return false;
}

void x_wm_set_icon_position(frame *f, int icon_x, int icon_y) {
  x_frame_output *out = output(f);
  // The flag is added to those already set, because XSetWMHints replaces the whole property and an
  // icon recorded earlier has to be sent again with it.
  out->wm_hints.flags |= IconPositionHint;
  out->wm_hints.icon_x = icon_x;
  out->wm_hints.icon_y = icon_y;
  block_input();
  if (out->shell_widget)
    // The shell writes its hints again whenever its icon changes: it must hold the position too.
    XtVaSetValues(out->shell_widget, XtNiconX, icon_x, XtNiconY, icon_y, nullptr);
  else
    XSetWMHints(FRAME_X_DISPLAY(f), FRAME_OUTER_WINDOW(f), &out->wm_hints);
  unblock_input();
}

// --- XEMBED ---------------------------------------------------------------------------------------

void xembed_set_info(frame *f, unsigned long flags) {
  x_display_info *dpyinfo = FRAME_DISPLAY_INFO(f);
  // Two longs, as Xlib wants for format 32. The whole property is replaced on each call, so FLAGS
  // must hold every flag that is to stay set, not only the changed ones.
  long data[2] = {0, long(flags)};  // protocol version 0
  block_input();
  XChangeProperty(dpyinfo->display, FRAME_OUTER_WINDOW(f), dpyinfo->atom_xembed_info, dpyinfo->atom_xembed_info, 32,
                  PropModeReplace, reinterpret_cast<unsigned char *>(data), 2);
  unblock_input();
}

void xembed_send_message(frame *f, Time t, int message, long detail, long data1, long data2) {
  x_display_info *dpyinfo = FRAME_DISPLAY_INFO(f);
  // For an embedded frame the parent window is the embedder, so parent_window must be set before
  // any message is sent.
  Window embedder = output(f)->parent_window;
  XEvent event = {};
  event.xclient.type = ClientMessage;
  event.xclient.window = embedder;
  event.xclient.message_type = dpyinfo->atom_xembed;
  event.xclient.format = 32;
  // The five slots follow the XEMBED layout: time, message code, detail and two values whose
  // meaning depends on the message.
  event.xclient.data.l[0] = long(t);
  event.xclient.data.l[1] = message;
  event.xclient.data.l[2] = detail;
  event.xclient.data.l[3] = data1;
  event.xclient.data.l[4] = data2;
  block_input();
  // Only the embedder's creator gets it; an embedder that is gone costs nothing.
  x_ignore_errors_for_next_request(dpyinfo, 0);
  XSendEvent(dpyinfo->display, embedder, False, NoEventMask, &event);
  x_stop_ignoring_errors(dpyinfo);
  unblock_input();
}

// This only asks the embedder. The focus arrives later, as an XEMBED message that
// x_detect_focus_change turns into a focus change.
void xembed_request_focus(frame *f, Time t) { xembed_send_message(f, t, XEMBED_REQUEST_FOCUS, 0, 0, 0); }

// Moves F's outer window into the embedder, at its top left corner. The caller must have stored
// the embedder in parent_window; false means that the server refused, for instance because the
// window is gone.
bool x_embed_frame(x_display_info *dpyinfo, frame *f) {
  Display *dpy = dpyinfo->display;
  block_input();
  x_catch_errors(dpy);
  XReparentWindow(dpy, FRAME_OUTER_WINDOW(f), output(f)->parent_window, 0, 0);
  bool ok = !x_had_errors_p(dpy);
  x_uncatch_errors_after_check();
  unblock_input();
  return ok;
}

void syms_of_xterm_ewmh() {
  DEFSYM(Qbelow, "below");
  DEFSYM(Qabove_suspended, "above-suspended");
}
