// Window-manager services of X frames on a private server, against a
// manager played by a second connection: what it says it supports (and
// forgets when it restarts), the _NET_WM_STATE messages it receives and the
// states it reports, opacity, the user-time window, stacking, icons in
// WM_HINTS and the XEMBED client side.
#include "x_frame.h"

#include "frame_world.h"  // gtest before Xlib

#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "alloc.h"
#include "data.h"
#include "eval.h"
#include "frame.h"
#include "globals.h"
#include "image.h"
#include "keyboard.h"
#include "lisp_test_util.h"
#include "lisp_world.h"
#include "lread.h"
#include "xfns.h"
#include "xterm-display.h"
#include "xterm.h"

namespace {

lisp_object read_form(const char *text) { return Fcar(Fread_from_string(build_string(text), Qnil, Qnil)); }

// The error BODY signals, printed, or "none".
std::string lisp_error_string(const std::function<void()> &body) {
  lisp_object err = error_from(body);
  return NILP(err) ? "none" : repr(err);
}

// One _NET_WM_STATE (or other) client message as the root's listener saw it.
struct root_message {
  Window window;
  Atom type;
  long data[5];
};

class XEwmh : public XTerminalTest {
 protected:
  void SetUp() override {
    XTerminalTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    dpy = dpyinfo->display;
    wm = XOpenDisplay(x_display_name().c_str());
    ASSERT_NE(wm, nullptr);
    root = DefaultRootWindow(wm);
    XSelectInput(wm, root, SubstructureNotifyMask);
    XSync(wm, False);
    f_obj = make_test_x_frame(dpyinfo, true);
    f = XFRAME(f_obj);
    FRAME_X_OUTPUT(f)->parent_window = dpyinfo->root_window;
    saved_no_wm = Vx_no_window_manager;
    saved_limit = Vframe_alpha_lower_limit;
  }
  void TearDown() override {
    if (wm) {
      Vx_no_window_manager = saved_no_wm;
      Vframe_alpha_lower_limit = saved_limit;
      if (faked) {
        XDeleteProperty(wm, root, atom("_NET_SUPPORTING_WM_CHECK"));
        XDeleteProperty(wm, root, atom("_NET_SUPPORTED"));
      }
      XCloseDisplay(wm);
      free_test_x_frame(f_obj);
    }
    XTerminalTest::TearDown();
  }
  Atom atom(const char *name) { return XInternAtom(wm, name, False); }
  // The manager (re)starts: a new check window, and the atoms NAMES supported.
  Window start_manager(const std::vector<const char *> &names) {
    faked = true;
    Window check = XCreateSimpleWindow(wm, root, -10, -10, 1, 1, 0, 0, 0);
    long value = long(check);
    XChangeProperty(wm, root, atom("_NET_SUPPORTING_WM_CHECK"), XA_WINDOW, 32, PropModeReplace,
                    reinterpret_cast<unsigned char *>(&value), 1);
    announce(names);
    return check;
  }
  void announce(const std::vector<const char *> &names) {
    std::vector<long> atoms;
    for (const char *n : names) atoms.push_back(long(atom(n)));
    XChangeProperty(wm, root, atom("_NET_SUPPORTED"), XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<unsigned char *>(atoms.data()), int(atoms.size()));
    XSync(wm, False);
  }
  bool supports(const char *name) { return x_wm_supports_1(dpyinfo, XInternAtom(dpy, name, False)); }
  // The client messages the root's listener has received since the last call.
  std::vector<root_message> messages() {
    XSync(dpy, False);
    XSync(wm, False);
    std::vector<root_message> seen;
    while (XPending(wm)) {
      XEvent e;
      XNextEvent(wm, &e);
      if (e.type != ClientMessage) continue;
      root_message m = {e.xclient.window, e.xclient.message_type, {}};
      for (int i = 0; i < 5; i++) m.data[i] = e.xclient.data.l[i];
      seen.push_back(m);
    }
    return seen;
  }
  // The CARDINAL or WINDOW property PROP of W, or -1 when it has none.
  long cardinal(Window w, const char *prop) {
    XSync(dpy, False);
    Atom type;
    int format;
    unsigned long n, left;
    unsigned char *data = nullptr;
    long value = -1;
    if (XGetWindowProperty(wm, w, atom(prop), 0, 1, False, AnyPropertyType, &type, &format, &n, &left, &data) ==
            Success &&
        data && n == 1)
      value = reinterpret_cast<long *>(data)[0] & 0xffffffffL;
    if (data) XFree(data);
    return value;
  }
  Display *dpy = nullptr, *wm = nullptr;
  Window root = 0;
  lisp_object f_obj = Qnil;
  frame *f = nullptr;
  lisp_object saved_no_wm = Qnil, saved_limit = Qnil;
  bool faked = false;  // the root's manager properties are this test's
};

TEST_F(XEwmh, SupportIsAskedOnceAndAskedAgainAfterARestart) {
  EXPECT_FALSE(supports("_NET_WM_STATE")) << "no manager";
  Window first = start_manager({"_NET_WM_STATE", "_NET_ACTIVE_WINDOW"});
  EXPECT_TRUE(supports("_NET_WM_STATE"));
  EXPECT_TRUE(supports("_NET_ACTIVE_WINDOW"));
  EXPECT_FALSE(supports("_NET_WM_USER_TIME"));
  EXPECT_EQ(dpyinfo->net_supported_window, first);
  // While its check window lives the list is not read again.
  announce({"_NET_WM_USER_TIME"});
  unsigned long before = NextRequest(dpy);
  EXPECT_TRUE(supports("_NET_WM_STATE"));
  EXPECT_FALSE(supports("_NET_WM_USER_TIME"));
  EXPECT_EQ(NextRequest(dpy) - before, 4u) << "two requests per question, both on the check window";

  // A new manager with a new check window: noticed at the next question.
  XDestroyWindow(wm, first);
  Window second = start_manager({"_NET_WM_USER_TIME"});
  EXPECT_TRUE(supports("_NET_WM_USER_TIME"));
  EXPECT_FALSE(supports("_NET_WM_STATE"));
  EXPECT_EQ(dpyinfo->net_supported_window, second);

  // The manager has gone, leaving its check property behind.
  XDestroyWindow(wm, second);
  XSync(wm, False);
  EXPECT_FALSE(supports("_NET_WM_USER_TIME"));
  EXPECT_EQ(dpyinfo->net_supported_window, None);
  EXPECT_EQ(dpyinfo->nr_net_supported_atoms, 0);

  // A list of the wrong type counts as none; no manager, or an untrusted
  // connection, is never asked.
  Window third = start_manager({});
  long bogus = long(atom("_NET_WM_STATE"));
  XChangeProperty(wm, root, atom("_NET_SUPPORTED"), XA_CARDINAL, 32, PropModeReplace,
                  reinterpret_cast<unsigned char *>(&bogus), 1);
  XSync(wm, False);
  EXPECT_FALSE(supports("_NET_WM_STATE"));
  announce({"_NET_WM_STATE"});
  EXPECT_TRUE(supports("_NET_WM_STATE"));
  Vx_no_window_manager = Qt;
  EXPECT_FALSE(supports("_NET_WM_STATE"));
  Vx_no_window_manager = Qnil;
  dpyinfo->untrusted = true;
  EXPECT_FALSE(supports("_NET_WM_STATE"));
  dpyinfo->untrusted = false;
  XDestroyWindow(wm, third);
  XSync(wm, False);
}

// Under the rig's real managers (named by RERID_TEST_WM): openbox speaks
// EWMH, twm does not.
TEST_F(XEwmh, RealManagersAnswerForThemselves) {
  const char *manager = std::getenv("RERID_TEST_WM");
  if (!manager) GTEST_SKIP() << "no window manager (the rig's --wm entries set RERID_TEST_WM)";
  bool ewmh = std::string(manager) == "openbox";
  for (const char *name : {"_NET_WM_STATE", "_NET_WM_STATE_SHADED", "_NET_ACTIVE_WINDOW", "_NET_WM_USER_TIME"})
    EXPECT_EQ(supports(name), ewmh) << name;
  EXPECT_FALSE(supports("_RERID_NOT_AN_EWMH_ATOM"));
  EXPECT_EQ(dpyinfo->net_supported_window != None, ewmh);
  EXPECT_EQ(dpyinfo->net_supported_window, x_get_wm_check_window(dpyinfo));
}

TEST_F(XEwmh, CurrentStateFromTheWindowsAtoms) {
  struct row {
    std::vector<const char *> atoms;  // empty: no property
    bool iconified;
    int size_state;
    bool sticky, shaded, not_hidden;
  } rows[] = {
      {{}, false, 0, false, false, true},
      {{}, true, 0, false, false, false},
      {{"_NET_WM_STATE_MAXIMIZED_HORZ"}, false, 1, false, false, true},
      {{"_NET_WM_STATE_MAXIMIZED_VERT"}, false, 2, false, false, true},
      {{"_NET_WM_STATE_MAXIMIZED_HORZ", "_NET_WM_STATE_MAXIMIZED_VERT"}, false, 4, false, false, true},
      {{"_NET_WM_STATE_MAXIMIZED_VERT", "_NET_WM_STATE_MAXIMIZED_HORZ"}, false, 4, false, false, true},
      {{"_NET_WM_STATE_FULLSCREEN", "_NET_WM_STATE_STICKY"}, false, 3, true, false, true},
      {{"_NET_WM_STATE_SHADED", "_NET_WM_STATE_HIDDEN"}, false, 0, false, true, false},
      // The property says it is shown, whatever the frame thought.
      {{"_NET_WM_STATE_ABOVE"}, true, 0, false, false, true},
  };
  Window w = FRAME_OUTER_WINDOW(f);
  for (const row &r : rows) {
    if (r.atoms.empty()) {
      XDeleteProperty(wm, w, atom("_NET_WM_STATE"));
    } else {
      std::vector<long> atoms;
      for (const char *n : r.atoms) atoms.push_back(long(atom(n)));
      XChangeProperty(wm, w, atom("_NET_WM_STATE"), XA_ATOM, 32, PropModeReplace,
                      reinterpret_cast<unsigned char *>(atoms.data()), int(atoms.size()));
    }
    XSync(wm, False);
    f->iconified = r.iconified;
    int size = -1;
    bool sticky = true, shaded = true;
    bool shown = x_get_current_wm_state(f, w, &size, &sticky, &shaded);
    std::string what = r.atoms.empty() ? "none" : r.atoms[0];
    EXPECT_EQ(size, r.size_state) << what;
    EXPECT_EQ(sticky, r.sticky) << what;
    EXPECT_EQ(shaded, r.shaded) << what;
    EXPECT_EQ(shown, r.not_hidden) << what;
  }
  f->iconified = false;
  // A window that is gone: nothing is read, and nothing breaks.
  int size;
  bool sticky, shaded;
  EXPECT_TRUE(x_get_current_wm_state(f, 0x7ffffff, &size, &sticky, &shaded));
}

TEST_F(XEwmh, StateParametersSendTheirMessagesToTheRoot) {
  Atom state = atom("_NET_WM_STATE"), above = atom("_NET_WM_STATE_ABOVE"), below = atom("_NET_WM_STATE_BELOW");
  using handler = void (*)(frame *, lisp_object, lisp_object);
  struct row {
    handler set;
    const char *value, *old_value;
    std::vector<std::pair<long, Atom>> sent;  // action and atom, in order
  } rows[] = {
      {x_set_sticky, "t", "nil", {{1, atom("_NET_WM_STATE_STICKY")}}},
      {x_set_sticky, "nil", "t", {{0, atom("_NET_WM_STATE_STICKY")}}},
      {x_set_shaded, "t", "nil", {{1, atom("_NET_WM_STATE_SHADED")}}},
      {x_set_skip_taskbar, "t", "nil", {{1, atom("_NET_WM_STATE_SKIP_TASKBAR")}}},
      {x_set_skip_taskbar, "t", "t", {}},
      {x_set_skip_taskbar, "nil", "t", {{0, atom("_NET_WM_STATE_SKIP_TASKBAR")}}},
      {x_set_z_group, "nil", "below", {{0, above}, {0, below}}},
      {x_set_z_group, "above", "nil", {{1, above}, {0, below}}},
      {x_set_z_group, "below", "nil", {{0, above}, {1, below}}},
      {x_set_z_group, "above-suspended", "above", {{0, above}}},
  };
  messages();
  for (const row &r : rows) {
    r.set(f, read_form(r.value), read_form(r.old_value));
    std::vector<root_message> seen = messages();
    ASSERT_EQ(seen.size(), r.sent.size()) << r.value;
    for (size_t i = 0; i < seen.size(); i++) {
      EXPECT_EQ(seen[i].window, FRAME_OUTER_WINDOW(f));
      EXPECT_EQ(seen[i].type, state);
      EXPECT_EQ(seen[i].data[0], r.sent[i].first) << r.value;
      EXPECT_EQ(Atom(seen[i].data[1]), r.sent[i].second) << r.value;
      EXPECT_EQ(seen[i].data[2], 0);
      EXPECT_EQ(seen[i].data[3], 1) << "from a normal application";
    }
    if (r.set == x_set_skip_taskbar) {
      EXPECT_EQ(f->skip_taskbar, std::string(r.value) == "t");
    }
  }
  EXPECT_EQ(f->z_group, unsigned(z_group_above_suspended));
  x_set_z_group(f, read_form("below"), Qnil);
  messages();
  EXPECT_EQ(lisp_error_string([&] { x_set_z_group(f, read_form("sideways"), Qnil); }),
            "(error \"Invalid z-group specification\")");
  EXPECT_TRUE(messages().empty());
  EXPECT_EQ(f->z_group, unsigned(z_group_below));
}

TEST_F(XEwmh, OpacityGoesOnTheFrameAndTheManagersWindow) {
  // The manager's decoration: root > deco > inner > the frame's outer window.
  Window deco = XCreateSimpleWindow(dpy, dpyinfo->root_window, 0, 0, 100, 100, 0, 0, 0);
  Window inner = XCreateSimpleWindow(dpy, deco, 0, 0, 90, 90, 0, 0, 0);
  Window outer = FRAME_OUTER_WINDOW(f);
  XReparentWindow(dpy, outer, inner, 0, 0);
  FRAME_X_OUTPUT(f)->parent_window = inner;
  struct row {
    double active, inactive;
    bool focused;
    const char *limit;
    long opacity;  // -1: nothing set
  } rows[] = {
      {0.5, 0.5, false, "20", 2147483647},
      {0.1, 0.1, false, "20", 858993459},   // the limit in percent
      {0.1, 0.1, false, "0.05", 429496729},  // and as a fraction
      {0.1, 0.1, false, "150", 429496729},   // above 1: ignored
      {0.1, 0.1, false, "foo", 4294967295},  // not a number: the limit is 1
      {0.9, 0.3, true, "20", 3865470565},
      {0.9, 0.3, false, "20", 1288490188},
      {-1.0, -1.0, false, "20", -1},
  };
  for (const row &r : rows) {
    XDeleteProperty(dpy, outer, dpyinfo->atom_net_wm_window_opacity);
    XDeleteProperty(dpy, deco, dpyinfo->atom_net_wm_window_opacity);
    f->alpha[0] = r.active, f->alpha[1] = r.inactive;
    dpyinfo->highlight_frame = r.focused ? f : nullptr;
    Vframe_alpha_lower_limit = read_form(r.limit);
    x_set_frame_alpha(f);
    EXPECT_EQ(cardinal(outer, "_NET_WM_WINDOW_OPACITY"), r.opacity) << r.active << " " << r.limit;
    EXPECT_EQ(cardinal(deco, "_NET_WM_WINDOW_OPACITY"), r.opacity) << r.active << " " << r.limit;
    EXPECT_EQ(cardinal(inner, "_NET_WM_WINDOW_OPACITY"), -1);
  }
  dpyinfo->highlight_frame = nullptr;
  // A frame straight on the root has only its own window to set.
  XReparentWindow(dpy, outer, dpyinfo->root_window, 0, 0);
  FRAME_X_OUTPUT(f)->parent_window = dpyinfo->root_window;
  XDeleteProperty(dpy, deco, dpyinfo->atom_net_wm_window_opacity);
  f->alpha[1] = 0.5;
  x_set_frame_alpha(f);
  EXPECT_EQ(cardinal(outer, "_NET_WM_WINDOW_OPACITY"), 2147483647);
  EXPECT_EQ(cardinal(deco, "_NET_WM_WINDOW_OPACITY"), -1);
  // A decoration that vanished meanwhile costs nothing.
  FRAME_X_OUTPUT(f)->parent_window = inner;
  XDestroyWindow(dpy, deco);
  x_set_frame_alpha(f);
  XSync(dpy, False);
  EXPECT_NE(dpyinfo->display, nullptr);
  FRAME_X_OUTPUT(f)->parent_window = dpyinfo->root_window;
}

// The children of W, bottom first.
std::vector<Window> stacking(Display *dpy, Window w) {
  Window root, parent, *children = nullptr;
  unsigned n = 0;
  std::vector<Window> order;
  if (XQueryTree(dpy, w, &root, &parent, &children, &n))
    for (unsigned i = 0; i < n; i++) order.push_back(children[i]);
  if (children) XFree(children);
  return order;
}

TEST_F(XEwmh, UserTimeWindowFollowsWhatTheManagerSupports) {
  // A frame of its own window, as the keyboard branch finds frames by it.
  lisp_object k_obj = make_test_x_frame(dpyinfo);
  frame *f = XFRAME(k_obj);
  x_frame_output *out = FRAME_X_OUTPUT(f);
  Window outer = FRAME_OUTER_WINDOW(f);
  dpyinfo->input_focus_frame = f;
  Time t = 1000;
  KeyCode key = XKeysymToKeycode(dpy, XK_a);
  auto key_press = [&] {
    XEvent e = {};
    e.xkey.type = KeyPress;
    e.xkey.display = dpy;
    e.xkey.window = FRAME_X_WINDOW(f);
    e.xkey.root = dpyinfo->root_window;
    e.xkey.keycode = key;
    e.xkey.time = ++t;
    e.xkey.same_screen = True;
    int finish = 0;
    block_input();
    handle_one_xevent(dpyinfo, &e, &finish, nullptr);
    unblock_input();
    value_or_error("(discard-input)");
    return long(t);
  };

  Window check = start_manager({"_NET_WM_USER_TIME", "_NET_WM_USER_TIME_WINDOW"});
  x_update_frame_user_time_window(f);
  Window separate = out->user_time_window;
  ASSERT_NE(separate, None);
  ASSERT_NE(separate, outer);
  EXPECT_EQ(cardinal(outer, "_NET_WM_USER_TIME_WINDOW"), long(separate));
  XWindowAttributes attrs;
  ASSERT_EQ(stacking(dpy, FRAME_X_WINDOW(f)), std::vector<Window>{separate}) << "a child of the frame's window";
  ASSERT_TRUE(XGetWindowAttributes(dpy, separate, &attrs));
  EXPECT_EQ(attrs.c_class, InputOnly);
  EXPECT_EQ(attrs.width, 1);
  EXPECT_TRUE(attrs.override_redirect);
  long pressed = key_press();
  EXPECT_EQ(cardinal(separate, "_NET_WM_USER_TIME"), pressed);
  EXPECT_EQ(cardinal(outer, "_NET_WM_USER_TIME"), -1);
  x_update_frame_user_time_window(f);
  EXPECT_EQ(out->user_time_window, separate) << "kept while the manager supports it";

  // A manager with only the property: it goes on the outer window.
  XDestroyWindow(wm, check);
  check = start_manager({"_NET_WM_USER_TIME"});
  x_update_frame_user_time_window(f);
  EXPECT_EQ(out->user_time_window, outer);
  EXPECT_EQ(cardinal(outer, "_NET_WM_USER_TIME_WINDOW"), -1);
  EXPECT_TRUE(stacking(dpy, FRAME_X_WINDOW(f)).empty()) << "the separate window is destroyed";
  pressed = key_press();
  EXPECT_EQ(cardinal(outer, "_NET_WM_USER_TIME"), pressed);

  // None at all: the property goes and no window carries it.
  XDestroyWindow(wm, check);
  XSync(wm, False);
  x_update_frame_user_time_window(f);
  EXPECT_EQ(out->user_time_window, None);
  EXPECT_EQ(cardinal(outer, "_NET_WM_USER_TIME"), -1);
  key_press();
  EXPECT_EQ(cardinal(outer, "_NET_WM_USER_TIME"), -1);
  dpyinfo->input_focus_frame = nullptr;
  free_test_x_frame(k_obj);
}

TEST_F(XEwmh, RaisingAndLoweringFramesAndChildFrames) {
  lisp_object kids[3];
  Window parent_window = FRAME_X_WINDOW(f);
  // A scroll bar of the parent, at the bottom of its children.
  Window bar = XCreateSimpleWindow(dpy, parent_window, 30, 0, 10, 30, 0, 0, 0);
  for (lisp_object &k : kids) {
    k = make_test_x_frame(dpyinfo, true);
    XFRAME(k)->parent_frame = f_obj;
    XReparentWindow(dpy, FRAME_OUTER_WINDOW(XFRAME(k)), parent_window, 0, 0);
    XFRAME(k)->visible = 1;
  }
  Window a = FRAME_OUTER_WINDOW(XFRAME(kids[0])), b = FRAME_OUTER_WINDOW(XFRAME(kids[1])),
         c = FRAME_OUTER_WINDOW(XFRAME(kids[2]));
  XSync(dpy, False);
  auto order = [&] {
    std::vector<Window> all = stacking(dpy, parent_window), ours;
    for (Window w : all)
      if (w == bar || w == a || w == b || w == c) ours.push_back(w);
    return ours;
  };
  ASSERT_EQ(order(), (std::vector<Window>{bar, a, b, c}));
  // With scroll bars the child goes below its siblings only.
  f->vertical_scroll_bar_type = vertical_scroll_bar_right;
  XTframe_raise_lower(XFRAME(kids[2]), false);
  EXPECT_EQ(order(), (std::vector<Window>{bar, c, a, b}));
  XTframe_raise_lower(XFRAME(kids[2]), true);
  EXPECT_EQ(order(), (std::vector<Window>{bar, a, b, c}));
  // Without, it goes to the bottom.
  f->vertical_scroll_bar_type = vertical_scroll_bar_none;
  x_lower_frame(XFRAME(kids[1]));
  EXPECT_EQ(order(), (std::vector<Window>{b, bar, a, c}));
  // An invisible frame is not raised.
  XFRAME(kids[1])->visible = 0;
  x_raise_frame(XFRAME(kids[1]));
  EXPECT_EQ(order(), (std::vector<Window>{b, bar, a, c}));
  for (lisp_object k : kids) {
    XFRAME(k)->parent_frame = Qnil;
    free_test_x_frame(k);
  }
}

// The depth and size of drawable D.
std::string drawable_shape(Display *dpy, Drawable d) {
  Window root;
  int x, y;
  unsigned w, h, border, depth;
  if (!XGetGeometry(dpy, d, &root, &x, &y, &w, &h, &border, &depth)) return "none";
  return std::to_string(w) + "x" + std::to_string(h) + "x" + std::to_string(depth);
}

TEST_F(XEwmh, IconsInTheWindowManagerHints) {
  Window outer = FRAME_OUTER_WINDOW(f);
  auto hints = [&](XWMHints *out) {
    XSync(dpy, False);
    XWMHints *h = XGetWMHints(wm, outer);
    if (!h) return false;
    *out = *h;
    XFree(h);
    return true;
  };
  // The built-in icon: in colour where the visual can show it, else the
  // 50x50 bitmap; one per display, shared by its frames.
  bool colour = dpyinfo->visual_info.c_class == TrueColor || dpyinfo->visual_info.c_class == StaticColor ||
                dpyinfo->visual_info.c_class == StaticGray || dpyinfo->visual_info.colormap_size >= 960;
  ASSERT_FALSE(x_bitmap_icon(f, Qt));
  XWMHints h;
  ASSERT_TRUE(hints(&h));
  ASSERT_TRUE(h.flags & IconPixmapHint);
  ASSERT_TRUE(h.flags & IconMaskHint);
  std::string depth = std::to_string(dpyinfo->n_planes);
  EXPECT_EQ(drawable_shape(wm, h.icon_pixmap), colour ? "48x48x" + depth : "50x50x1");
  EXPECT_EQ(drawable_shape(wm, h.icon_mask), colour ? "48x48x1" : "50x50x1");
  ptrdiff_t id = dpyinfo->icon_bitmap_id;
  EXPECT_EQ(FRAME_X_OUTPUT(f)->icon_bitmap, id);
  lisp_object g_obj = make_test_x_frame(dpyinfo, true);
  frame *g = XFRAME(g_obj);
  ASSERT_FALSE(x_bitmap_icon(g, Qt));
  EXPECT_EQ(FRAME_X_OUTPUT(g)->icon_bitmap, id);
  EXPECT_EQ(dpyinfo->bitmaps[id - 1].refcount, 3) << "the display's and each frame's";

  // A bitmap file, and its position kept when the icon changes.
  x_wm_set_icon_position(f, 17, 23);
  std::string file = "/tmp/ewmh-icon-" + std::to_string(getpid()) + ".xbm";
  FILE *out = fopen(file.c_str(), "w");
  ASSERT_NE(out, nullptr);
  fputs("#define i_width 8\n#define i_height 2\nstatic unsigned char i_bits[] = {\n  0xff, 0x81 };\n", out);
  fclose(out);
  ASSERT_FALSE(x_bitmap_icon(f, build_string(file.c_str())));
  remove(file.c_str());
  ASSERT_TRUE(hints(&h));
  EXPECT_EQ(drawable_shape(wm, h.icon_pixmap), "8x2x1");
  EXPECT_TRUE(h.flags & IconPositionHint);
  EXPECT_EQ(h.icon_x, 17);
  EXPECT_EQ(h.icon_y, 23);
  EXPECT_TRUE(h.flags & InputHint) << "the shell's own hints stay";
  EXPECT_EQ(dpyinfo->bitmaps[id - 1].refcount, 2) << "F gave the built-in one up";
  // A file that cannot be read: no pixmap, yet no failure.
  EXPECT_FALSE(x_bitmap_icon(f, build_string("/nonexistent/icon.xbm")));
  EXPECT_EQ(FRAME_X_OUTPUT(f)->icon_bitmap, -1);

  // The text icon replaces G's bitmap.
  ASSERT_FALSE(x_text_icon(g, "notes"));
  XSync(dpy, False);
  XTextProperty text;
  ASSERT_TRUE(XGetWMIconName(wm, FRAME_OUTER_WINDOW(g), &text));
  EXPECT_EQ(std::string(reinterpret_cast<char *>(text.value), text.nitems), "notes");
  EXPECT_EQ(text.encoding, XA_STRING);
  XFree(text.value);
  EXPECT_EQ(FRAME_X_OUTPUT(g)->icon_bitmap, 0);
  EXPECT_EQ(dpyinfo->bitmaps[id - 1].refcount, 1);
  free_test_x_frame(g_obj);

  // A frame whose window is gone fails both.
  Window saved = FRAME_X_OUTPUT(f)->window_desc;
  FRAME_X_OUTPUT(f)->window_desc = 0;
  EXPECT_TRUE(x_bitmap_icon(f, Qt));
  EXPECT_TRUE(x_text_icon(f, "x"));
  FRAME_X_OUTPUT(f)->window_desc = saved;
}

TEST_F(XEwmh, EmbeddingIntoAnotherClientsWindow) {
  Window embedder = XCreateSimpleWindow(wm, root, 0, 0, 200, 200, 0, 0, 0);
  XSync(wm, False);
  x_frame_output *out = FRAME_X_OUTPUT(f);
  out->parent_window = embedder;
  ASSERT_TRUE(x_embed_frame(dpyinfo, f));
  XSync(dpy, False);
  Window r, parent, *children = nullptr;
  unsigned n;
  ASSERT_TRUE(XQueryTree(wm, FRAME_OUTER_WINDOW(f), &r, &parent, &children, &n));
  if (children) XFree(children);
  EXPECT_EQ(parent, embedder);

  for (unsigned long flags : {1ul, 0ul}) {
    xembed_set_info(f, flags);
    XSync(dpy, False);
    Atom type;
    int format;
    unsigned long items, left;
    unsigned char *data = nullptr;
    ASSERT_EQ(XGetWindowProperty(wm, FRAME_OUTER_WINDOW(f), atom("_XEMBED_INFO"), 0, 8, False, AnyPropertyType,
                                 &type, &format, &items, &left, &data),
              Success);
    EXPECT_EQ(type, atom("_XEMBED_INFO"));
    EXPECT_EQ(format, 32);
    ASSERT_EQ(items, 2u);
    EXPECT_EQ(reinterpret_cast<long *>(data)[0], 0) << "protocol version";
    EXPECT_EQ(reinterpret_cast<long *>(data)[1], long(flags));
    XFree(data);
  }

  // The embedder's creator, and only it, hears the request for the focus.
  xembed_request_focus(f, 4321);
  xembed_send_message(f, 5, 7, 1, 2, 3);
  XSync(dpy, False);
  XSync(wm, False);
  std::vector<std::vector<long>> heard;
  while (XPending(wm)) {
    XEvent e;
    XNextEvent(wm, &e);
    if (e.type == ClientMessage && e.xclient.window == embedder && e.xclient.message_type == atom("_XEMBED"))
      heard.push_back({e.xclient.data.l[0], e.xclient.data.l[1], e.xclient.data.l[2], e.xclient.data.l[3],
                       e.xclient.data.l[4]});
  }
  EXPECT_EQ(heard, (std::vector<std::vector<long>>{{4321, 3, 0, 0, 0}, {5, 7, 1, 2, 3}}));

  // An embedder that is gone: messages are dropped, embedding fails.
  XReparentWindow(dpy, FRAME_OUTER_WINDOW(f), dpyinfo->root_window, 0, 0);
  XSync(dpy, False);  // out before the embedder takes its children with it
  XDestroyWindow(wm, embedder);
  XSync(wm, False);
  xembed_request_focus(f, 1);
  EXPECT_FALSE(x_embed_frame(dpyinfo, f));
  XSync(dpy, False);
  EXPECT_NE(dpyinfo->display, nullptr);
  out->parent_window = dpyinfo->root_window;
}

TEST_F(XEwmh, FocusStealingModesAskTheManagerToActivate) {
  Window check = start_manager({"_NET_ACTIVE_WINDOW"});
  f->visible = 1;
  XMapRaised(dpy, FRAME_OUTER_WINDOW(f));
  XSync(dpy, False);
  Atom active = atom("_NET_ACTIVE_WINDOW");
  lisp_object saved = Vx_allow_focus_stealing;
  struct row {
    const char *mode;
    bool sent;
    long source;
  } rows[] = {{"nil", true, 1}, {"imitate-pager", true, 2}, {"newer-time", true, 1}, {"raise-and-focus", false, 0}};
  messages();
  for (const row &r : rows) {
    Vx_allow_focus_stealing = read_form(r.mode);
    dpyinfo->last_user_time = 77;
    x_focus_frame(f, false);
    std::vector<root_message> seen;
    for (const root_message &m : messages())
      if (m.type == active) seen.push_back(m);
    ASSERT_EQ(seen.size(), r.sent ? 1u : 0u) << r.mode;
    if (r.sent) {
      EXPECT_EQ(seen[0].window, FRAME_OUTER_WINDOW(f));
      EXPECT_EQ(seen[0].data[0], r.source) << r.mode;
      if (std::string(r.mode) == "newer-time")
        EXPECT_GT(seen[0].data[1], 77) << "the server's time now";
      else
        EXPECT_EQ(seen[0].data[1], 77) << r.mode;
    } else {
      Window focus;
      int revert;
      XGetInputFocus(dpy, &focus, &revert);
      EXPECT_EQ(focus, FRAME_OUTER_WINDOW(f)) << r.mode;
    }
  }
  // No manager to ask: the input focus is set directly, and nothing sent.
  Vx_allow_focus_stealing = Qnil;
  XDestroyWindow(wm, check);
  XSetInputFocus(dpy, PointerRoot, RevertToParent, CurrentTime);
  XSync(wm, False);
  XSync(dpy, False);  // the focus change done before the time is read
  dpyinfo->last_user_time = x_get_server_time(f);  // later than that focus change
  x_focus_frame(f, false);
  EXPECT_TRUE(messages().empty());
  Window focus;
  int revert;
  XGetInputFocus(dpy, &focus, &revert);
  EXPECT_EQ(focus, FRAME_OUTER_WINDOW(f));
  Vx_allow_focus_stealing = saved;
  f->visible = 0;
}

}  // namespace
