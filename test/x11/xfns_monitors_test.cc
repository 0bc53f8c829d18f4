// Frame offsets under a window manager's decoration windows, the pointer
// relative to a frame, and the work area the menu widget asks for at a
// point, on a private server.
#include "x_frame.h"

#include "frame_world.h"  // gtest before Xlib

#include <X11/Xatom.h>

#include "eval.h"
#include "frame.h"
#include "lisp_world.h"
#include "xfns.h"
#include "xterm-display.h"

namespace {

class XMonitors : public XTerminalTest {
 protected:
  void SetUp() override {
    XTerminalTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    dpy = dpyinfo->display;
    root = dpyinfo->root_window;
    frame_obj = make_test_x_frame(dpyinfo);
    f = XFRAME(frame_obj);
    FRAME_X_OUTPUT(f)->parent_window = root;
  }
  void TearDown() override {
    if (f) {
      XDeleteProperty(dpy, root, dpyinfo->atom_net_workarea);
      XDeleteProperty(dpy, root, dpyinfo->atom_net_current_desktop);
      free_test_x_frame(frame_obj);
    }
    XTerminalTest::TearDown();
  }
  // A mapped plain window at X, Y of PARENT.
  Window decoration(Window parent, int x, int y, unsigned width, unsigned height) {
    Window w = XCreateSimpleWindow(dpy, parent, x, y, width, height, 0, 0, 0);
    XMapWindow(dpy, w);
    return w;
  }
  void set_cardinals(Atom prop, const long *values, int n) {
    XChangeProperty(dpy, root, prop, XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char *>(values), n);
    XSync(dpy, False);
  }
  Display *dpy = nullptr;
  Window root = 0;
  lisp_object frame_obj = Qnil;
  frame *f = nullptr;
};

struct offsets {
  int left, right, top, bottom, x_diff, y_diff, x, y, border;
};

offsets offsets_of(frame *f) {
  offsets o;
  x_real_pos_and_offsets(f, &o.left, &o.right, &o.top, &o.bottom, &o.x_diff, &o.y_diff, &o.x, &o.y, &o.border);
  return o;
}

TEST_F(XMonitors, OffsetsFromTheManagersOutermostWindow) {
  // The frame's 40 x 30 window at 5, 25 of a 60 x 80 decoration at 40, 50.
  Window inner = decoration(root, 40, 50, 60, 80);
  XReparentWindow(dpy, FRAME_X_WINDOW(f), inner, 5, 25);
  XMapWindow(dpy, FRAME_X_WINDOW(f));
  XSync(dpy, False);
  FRAME_X_OUTPUT(f)->parent_window = inner;
  offsets o = offsets_of(f);
  EXPECT_EQ(o.x, 40);
  EXPECT_EQ(o.y, 50);
  EXPECT_EQ(o.x_diff, 5);
  EXPECT_EQ(o.y_diff, 25);
  EXPECT_EQ(o.left, 5);
  EXPECT_EQ(o.top, 25);
  EXPECT_EQ(o.right, 60 - 40 - 5);
  EXPECT_EQ(o.bottom, 80 - 30 - 25);
  EXPECT_EQ(o.border, 0);

  // Two levels of decoration: the one below the root counts.
  Window outer = decoration(root, 10, 12, 100, 120);
  XReparentWindow(dpy, inner, outer, 30, 38);
  XSetWindowBorderWidth(dpy, outer, 2);
  XSync(dpy, False);
  o = offsets_of(f);
  EXPECT_EQ(o.x, 10);
  EXPECT_EQ(o.y, 12);
  EXPECT_EQ(o.x_diff, 2 + 30 + 5);
  EXPECT_EQ(o.y_diff, 2 + 38 + 25);
  EXPECT_EQ(o.right, -(2 + 30 + 5) + 100 - 40);
  EXPECT_EQ(o.border, 2);
  int x = -1, y = -1;
  x_real_positions(f, &x, &y);
  EXPECT_EQ(x, 10);
  EXPECT_EQ(y, 12);

  // The pointer, relative to the frame's window at 10 + 2 + 30 + 5, 12 + 2 + 38 + 25.
  XWarpPointer(dpy, None, root, 0, 0, 0, 0, 60, 90);
  XSync(dpy, False);
  x_relative_mouse_position(f, &x, &y);
  EXPECT_EQ(x, 60 - 47);
  EXPECT_EQ(y, 90 - 77);

  // A manager window gone from the server: nothing is known.
  XReparentWindow(dpy, FRAME_X_WINDOW(f), root, 0, 0);
  XDestroyWindow(dpy, outer);
  XSync(dpy, False);
  FRAME_X_OUTPUT(f)->parent_window = inner;
  o = offsets_of(f);
  for (int v : {o.left, o.right, o.top, o.bottom, o.x_diff, o.y_diff, o.x, o.y, o.border}) EXPECT_EQ(v, 0);
  FRAME_X_OUTPUT(f)->parent_window = root;
}

TEST_F(XMonitors, WorkAreaAtAPointForTheMenuWidget) {
  int width = WidthOfScreen(dpyinfo->screen), height = HeightOfScreen(dpyinfo->screen);
  struct {
    bool workarea;
    int px, py;
    int x, y, w, h;
  } cases[] = {
      {false, 50, 50, 0, 0, width, height},
      {true, 50, 50, 10, 20, 1000, 900},
      {true, 10, 20, 10, 20, 1000, 900},
      {true, 1009, 919, 10, 20, 1000, 900},
      {true, 1010, 50, 0, 0, width, height},  // right and bottom edges excluded
      {true, 5, 5, 0, 0, width, height},
  };
  long desktop = 1;
  long areas[8] = {0, 0, width, height, 10, 20, 1000, 900};
  for (auto &c : cases) {
    if (c.workarea) {
      set_cardinals(dpyinfo->atom_net_current_desktop, &desktop, 1);
      set_cardinals(dpyinfo->atom_net_workarea, areas, 8);
    } else {
      XDeleteProperty(dpy, root, dpyinfo->atom_net_workarea);
      XSync(dpy, False);
    }
    int x = -1, y = -1, w = -1, h = -1;
    xkw_monitor_dimensions_at_pos(dpy, dpyinfo->screen, c.px, c.py, &x, &y, &w, &h);
    EXPECT_EQ(x, c.x) << c.px << "," << c.py;
    EXPECT_EQ(y, c.y) << c.px << "," << c.py;
    EXPECT_EQ(w, c.w) << c.px << "," << c.py;
    EXPECT_EQ(h, c.h) << c.px << "," << c.py;
  }
}

}  // namespace
