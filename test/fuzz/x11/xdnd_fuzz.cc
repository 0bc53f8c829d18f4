// libFuzzer target for a drag's XDND side against what other clients say:
// the bytes are steps of a drag from an X frame over windows of our own
// making, whose XdndAware, XdndProxy, Motif receiver, WM_STATE and frame
// extents properties (and the root's stacking list) the bytes write in any
// type, format and length; pointer motions and buttons, the toplevel list
// computed and kept current from events, and XdndStatus, XdndFinished and
// other client messages to the source with any window and data.  After
// every step the drag's record holds together: a position is pending only
// while a status is awaited, the awaited and current targets are windows
// that exist here, the version is one both sides speak.  It needs an X
// server, so fuzz-run runs it under test/x11/with-xvfb; by hand:
//   test/x11/with-xvfb -- build-fuzz/xdnd_fuzz -timeout=20 "$(mktemp -d)" test/fuzz/x11/xdnd_corpus
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iterator>

// The test library before the X headers, whose macros would break it.
#include "x_frame.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include "alloc.h"
#include "eval.h"
#include "frame.h"
#include "../fuzz_support.h"
#include "globals.h"
#include "keyboard.h"
#include "lisp_world.h"
#include "minibuf.h"
#include "xfns.h"
#include "xterm-display.h"
#include "xterm-dnd.h"

namespace {

// The program takes the alarm signal for its timers: -timeout cannot fire.
fuzz_watchdog *watchdog;

x_display_info *dpyinfo;
Display *dpy;
frame *f;
Atom targets[2];
// Four toplevels in a 2 x 2 grid, a child of the first, an unmapped window
// for proxies, and the root.
constexpr int NWINDOWS = 7;
Window windows[NWINDOWS];
Atom properties[6];

void reset_session() {
  x_dnd_in_progress = x_dnd_waiting_for_finish = false;
  x_dnd_frame = x_dnd_finish_frame = nullptr;
  x_dnd_finish_display = nullptr;
  x_dnd_pending_finish_target = None;
  x_dnd_waiting_for_finish_proto = 0;
  x_dnd_wanted_action = x_dnd_action = None;
  x_dnd_last_seen_window = x_dnd_last_seen_toplevel = None;
  x_dnd_last_protocol_version = -1;
  x_dnd_last_motif_style = 0;
  x_dnd_last_window_is_frame = x_dnd_allow_current_frame = false;
  x_dnd_use_toplevels = x_dnd_init_type_lists = false;
  x_dnd_waiting_for_status_window = None;
  x_dnd_pending_send_position = XButtonEvent{};
  x_dnd_pending_send_position_button = false;
  x_dnd_mouse_rect = XRectangle{};
  x_dnd_mouse_rect_target = None;
  x_dnd_need_send_drop = false;
  x_dnd_send_drop_proto = 0;
  x_dnd_return_frame = 0;
  x_dnd_return_frame_object = nullptr;
}

// A fresh drag from F offering two targets, copying.
void start_drag() {
  reset_session();
  x_dnd_frame = f;
  x_dnd_in_progress = true;
  x_dnd_targets = targets;
  x_dnd_n_targets = 2;
  x_dnd_wanted_action = dpyinfo->atom_xdndactioncopy;
  x_dnd_recursion_depth = command_loop_level + minibuf_level;
}

Window pick_window(fuzz_bytes &in) {
  unsigned k = in.take() % (NWINDOWS + 3);
  if (k < NWINDOWS) return windows[k];
  if (k == NWINDOWS) return FRAME_X_WINDOW(f);
  if (k == NWINDOWS + 1) return None;
  return Window(in.take32() & 0x1fffffff);
}

bool known_window(Window w) {
  if (w == None || w == FRAME_X_WINDOW(f) || w == FRAME_OUTER_WINDOW(f)) return true;
  for (Window k : windows)
    if (w == k) return true;
  return false;
}

void set_property(fuzz_bytes &in) {
  Window w = windows[in.take() % NWINDOWS];
  Atom property = properties[in.take() % std::size(properties)];
  const Atom types[] = {XA_ATOM, XA_WINDOW, XA_CARDINAL, property, XA_STRING};
  Atom type = types[in.take() % std::size(types)];
  const int formats[] = {32, 32, 16, 8};
  int format = formats[in.take() % 4];
  unsigned n = in.take() % 6;
  long items[6];
  for (unsigned i = 0; i < n; i++) {
    unsigned how = in.take() % 4;
    items[i] = how == 0 ? long(in.take() % 8) : how == 1 ? long(pick_window(in)) : long(in.take32());
  }
  // Xlib takes 16- and 8-bit items packed as shorts and chars.
  unsigned char packed[6 * sizeof(long)];
  for (unsigned i = 0; i < n; i++) {
    if (format == 16) reinterpret_cast<short *>(packed)[i] = short(items[i]);
    if (format == 8) packed[i] = static_cast<unsigned char>(items[i]);
  }
  x_catch_errors(dpy);
  XChangeProperty(dpy, w, property, type, format, PropModeReplace,
                  format == 32 ? reinterpret_cast<unsigned char *>(items) : packed, int(n));
  XSync(dpy, False);
  x_uncatch_errors();
}

void client_message(fuzz_bytes &in) {
  XEvent e{};
  e.xclient.type = ClientMessage;
  e.xclient.display = dpy;
  e.xclient.window = FRAME_X_WINDOW(f);
  const Atom types[] = {dpyinfo->atom_xdndstatus, dpyinfo->atom_xdndfinished, dpyinfo->atom_xdndenter,
                        dpyinfo->atom_motif_drag_and_drop_message, XA_STRING};
  e.xclient.message_type = types[in.take() % std::size(types)];
  const int formats[] = {32, 32, 32, 16, 8};
  e.xclient.format = formats[in.take() % std::size(formats)];
  e.xclient.data.l[0] = long(pick_window(in));
  for (int i = 1; i < 5; i++) {
    unsigned how = in.take() % 4;
    e.xclient.data.l[i] = how == 0   ? long(in.take() & 3)
                          : how == 1 ? long(pick_window(in))
                          : how == 2 ? long(dpyinfo->atom_xdndactioncopy + (in.take() % 4))
                                     : long(in.take32());
  }
  x_dnd_handle_event(dpyinfo, &e);
}

void pointer_event(fuzz_bytes &in) {
  XEvent e{};
  unsigned kind = in.take() % 4;
  int x = int(in.take()) * 2, y = int(in.take()) * 2;
  if (kind < 2) {
    e.xmotion.type = MotionNotify;
    e.xmotion.display = dpy;
    e.xmotion.x_root = x, e.xmotion.y_root = y;
    e.xmotion.same_screen = in.take() % 8 != 0;
  } else {
    e.xbutton.type = kind == 2 ? ButtonPress : ButtonRelease;
    e.xbutton.display = dpy;
    e.xbutton.x_root = x, e.xbutton.y_root = y;
    e.xbutton.button = 1 + in.take() % 7;
    e.xbutton.state = (in.take() & 0x1f) << 8;
    e.xbutton.same_screen = True;
  }
  x_dnd_handle_event(dpyinfo, &e);
}

void toplevel_event(fuzz_bytes &in) {
  XEvent e{};
  const int types[] = {PropertyNotify, ConfigureNotify, MapNotify, UnmapNotify, ReparentNotify};
  e.type = types[in.take() % std::size(types)];
  e.xany.display = dpy;
  e.xany.window = pick_window(in);
  if (e.type == PropertyNotify) e.xproperty.atom = properties[in.take() % std::size(properties)];
  if (e.type == ConfigureNotify) {
    e.xconfigure.window = e.xany.window;
    e.xconfigure.x = int(in.take()) * 4 - 200, e.xconfigure.y = int(in.take()) * 4 - 200;
    e.xconfigure.width = int(in.take()) + 1, e.xconfigure.height = int(in.take()) + 1;
  }
  x_dnd_update_toplevels(dpyinfo, &e);
}

void check(bool ok, const char *what) {
  if (ok) return;
  std::fprintf(stderr, "xdnd_fuzz: %s\n", what);
  std::abort();
}

void check_record() {
  check(!x_dnd_pending_send_position.type || x_dnd_waiting_for_status_window != None,
        "a position is pending while no status is awaited");
  check(known_window(x_dnd_waiting_for_status_window), "a status is awaited from a window that is not here");
  check(known_window(x_dnd_last_seen_window) && known_window(x_dnd_last_seen_toplevel),
        "the current target is a window that is not here");
  check(x_dnd_last_protocol_version >= -1 && x_dnd_last_protocol_version <= 5, "a version neither side speaks");
  check(known_window(x_dnd_mouse_rect_target), "the target's rectangle belongs to a window that is not here");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  watchdog = new fuzz_watchdog(20);
  ensure_lisp_world();
  dpyinfo = open_x_terminal();
  if (!dpyinfo) {
    std::fprintf(stderr, "xdnd_fuzz: no X display (run it under test/x11/with-xvfb)\n");
    std::exit(2);
  }
  dpy = dpyinfo->display;
  f = XFRAME(make_test_x_frame(dpyinfo));
  XMoveResizeWindow(dpy, FRAME_OUTER_WINDOW(f), 300, 300, 100, 100);
  XMapRaised(dpy, FRAME_OUTER_WINDOW(f));
  targets[0] = XInternAtom(dpy, "text/plain", False);
  targets[1] = XInternAtom(dpy, "UTF8_STRING", False);
  for (int i = 0; i < 4; i++) {
    windows[i] = XCreateSimpleWindow(dpy, dpyinfo->root_window, 20 + 260 * (i % 2), 20 + 260 * (i / 2), 200, 200, 0,
                                     0, 0);
    XMapWindow(dpy, windows[i]);
  }
  windows[4] = XCreateSimpleWindow(dpy, windows[0], 50, 50, 60, 60, 0, 0, 0);
  XMapWindow(dpy, windows[4]);
  windows[5] = XCreateSimpleWindow(dpy, dpyinfo->root_window, 0, 0, 10, 10, 0, 0, 0);
  windows[6] = dpyinfo->root_window;
  const char *names[] = {"XdndAware", "XdndProxy", "_MOTIF_DRAG_RECEIVER_INFO", "WM_STATE", "_NET_FRAME_EXTENTS",
                         "_NET_CLIENT_LIST_STACKING"};
  for (size_t i = 0; i < std::size(names); i++) properties[i] = XInternAtom(dpy, names[i], False);
  XSync(dpy, False);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  watchdog->start();
  fuzz_bytes in{data, data + size};
  start_drag();
  for (int steps = 0; steps < 64 && in.p < in.end; steps++) {
    switch (in.take() % 8) {
      case 0:
      case 1: set_property(in); break;
      case 2:
      case 3: pointer_event(in); break;
      case 4:
      case 5: client_message(in); break;
      case 6:
        x_dnd_use_toplevels = in.take() & 1;
        if (x_dnd_use_toplevels && x_dnd_compute_toplevels(dpyinfo)) {
          x_dnd_free_toplevels(true);
          x_dnd_use_toplevels = false;
        }
        break;
      default: toplevel_event(in); break;
    }
    check_record();
    // A drop ended the drag, or motion left for another screen: start again.
    if (!x_dnd_in_progress && !x_dnd_waiting_for_finish) start_drag();
  }
  x_dnd_free_toplevels(true);
  reset_session();
  x_dnd_targets = nullptr;
  x_dnd_n_targets = 0;
  for (Window w : windows)
    for (Atom p : properties) XDeleteProperty(dpy, w, p);
  // What the drag sent to our own windows came back to this connection.
  XSync(dpy, True);
  static unsigned inputs;
  if (++inputs % 64 == 0) garbage_collect();
  watchdog->stop();
  return 0;
}
