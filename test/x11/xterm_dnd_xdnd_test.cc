// Drop targets and XDND messages of a drag, on the rig's server, against the
// python3-xlib targets of test/x11/xdnd-peer (which logs the messages they
// receive): the target under a point by the tree descent and by the
// toplevel list (frame extents, stacking, mapped and window states, our own
// frames, proxies good and bad, versions), the list kept current from
// events, and the messages out with their pacing and the answers in.  The
// test sets the session's globals where a running drag would.
#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include <X11/Xatom.h>

#include "lisp_world.h"
#include "x_frame.h"
#include "xfns.h"
#include "xterm-display.h"
#include "xterm-dnd.h"

namespace {

std::vector<unsigned long> numbers(const std::string &text) {
  std::vector<unsigned long> v;
  std::istringstream in(text);
  unsigned long n;
  while (in >> n) v.push_back(n);
  return v;
}

struct found {
  Window window, toplevel;
  int proto, motif;
  bool frame;
};

void reset_session() {
  x_dnd_in_progress = x_dnd_waiting_for_finish = false;
  x_dnd_frame = x_dnd_finish_frame = nullptr;
  x_dnd_finish_display = nullptr;
  x_dnd_pending_finish_target = None;
  x_dnd_waiting_for_finish_proto = 0;
  x_dnd_targets = nullptr;
  x_dnd_n_targets = 0;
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
  x_dnd_disable_motif_protocol = false;
}

class Xdnd : public XTerminalTest {
 protected:
  void SetUp() override {
    XTerminalTest::SetUp();
    if (IsSkipped() || !dpyinfo) return;
    dpy = dpyinfo->display;
    peer = start_x_peer_script("xdnd-peer");
    ASSERT_GE(peer.pid, 0);
    source = make_test_x_frame(dpyinfo);
    f = XFRAME(source);
    reset_session();
    x_dnd_frame = f;
    x_dnd_in_progress = true;
    set_targets({"text/plain", "UTF8_STRING"});
    copy = dpyinfo->atom_xdndactioncopy;
    x_dnd_wanted_action = copy;
  }
  void TearDown() override {
    if (dpyinfo) {
      x_dnd_free_toplevels(true);
      reset_session();
      stop_x_peer(peer);
      XDeleteProperty(dpy, dpyinfo->root_window, dpyinfo->atom_net_client_list_stacking);
      XDeleteProperty(dpy, dpyinfo->root_window, dpyinfo->atom_xdndproxy);
      XDeleteProperty(dpy, dpyinfo->root_window, dpyinfo->atom_xdndaware);
      XSync(dpy, False);
      free_test_x_frame(source);
    }
    XTerminalTest::TearDown();
  }

  void set_targets(std::initializer_list<const char *> names) {
    targets.clear();
    for (const char *n : names) targets.push_back(XInternAtom(dpy, n, False));
    x_dnd_targets = targets.data();
    x_dnd_n_targets = int(targets.size());
  }
  std::string peer_says(const std::string &command) { return x_peer_command(peer, command); }
  // A target window of the peer (its proxy in *PROXY when asked for).
  Window target(const std::string &args, Window *proxy = nullptr) {
    std::vector<unsigned long> ids = numbers(peer_says("target " + args));
    EXPECT_FALSE(ids.empty()) << args;
    if (proxy) *proxy = ids.size() > 1 ? ids[1] : None;
    return ids.empty() ? None : ids[0];
  }
  std::string log() {
    XSync(dpy, False);
    return peer_says("log");
  }
  found at(int x, int y) {
    found r;
    r.window = x_dnd_get_target_window(dpyinfo, x, y, &r.proto, &r.motif, &r.toplevel, &r.frame);
    return r;
  }
  // Make WINDOW, of version VERSION, the drag's current target.
  void current(Window window, Window toplevel, int version) {
    x_dnd_last_seen_window = window;
    x_dnd_last_seen_toplevel = toplevel;
    x_dnd_last_protocol_version = version;
  }
  // Have the peer send MESSAGE ("status L0 L1 L2 L3 ACTION" or "finished L0
  // L1 ACTION") to the source window and hand it to the drag as the event
  // loop would.
  void answer(const std::string &message) {
    ASSERT_EQ(peer_says(message.substr(0, message.find(' ')) + " " + std::to_string(FRAME_X_WINDOW(f)) +
                        message.substr(message.find(' '))),
              "ok");
    XEvent event;
    ASSERT_TRUE(next_event(ClientMessage, FRAME_X_WINDOW(f), &event)) << message;
    EXPECT_TRUE(x_dnd_handle_xdnd_message(dpyinfo, &event.xclient));
  }
  bool next_event(int type, Window window, XEvent *event) {
    struct want {
      int type;
      Window window;
    } w = {type, window};
    auto match = [](Display *, XEvent *e, XPointer p) -> Bool {
      auto *w = reinterpret_cast<want *>(p);
      return e->type == w->type && e->xany.window == w->window;
    };
    return !x_if_event(dpy, event, match, reinterpret_cast<XPointer>(&w), timespec{5, 0});
  }
  std::string atom_number(const char *name) { return std::to_string(XInternAtom(dpy, name, False)); }
  std::string src() { return std::to_string(FRAME_X_WINDOW(f)); }
  void map_source_at(int x, int y) {
    XMoveWindow(dpy, FRAME_X_WINDOW(f), x, y);
    XMapRaised(dpy, FRAME_X_WINDOW(f));
    XSync(dpy, False);
  }
  dnd_toplevel *record(Window w) {
    for (dnd_toplevel *t = x_dnd_toplevels; t; t = t->next)
      if (t->window == w) return t;
    return nullptr;
  }

  Display *dpy = nullptr;
  x_peer peer;
  lisp_object source = Qnil;
  frame *f = nullptr;
  std::vector<Atom> targets;
  Atom copy = None;
};

std::string str(unsigned long n) { return std::to_string(n); }
std::string xy(int x, int y) { return str((unsigned long)x << 16 | unsigned(y)); }

// Without the toplevel list: down the tree from the root.
TEST_F(Xdnd, TreeDescentFindsVersionsProxiesAndOwnFrames) {
  Window proxied_proxy, state_proxy;
  Window v5 = target("100 100 100 80 aware=5"), v3 = target("250 100 100 80 aware=3");
  Window v7 = target("400 100 100 80 aware=7");
  Window proxied = target("100 250 100 80 aware=5 proxy", &proxied_proxy);
  Window bad = target("250 250 100 80 aware=4 badproxy"), plain = target("400 250 100 80");
  Window with_state = target("550 250 100 80 aware=2 proxy state=1", &state_proxy);
  Window motif = target("550 100 100 80 state=1 motif=2");
  map_source_at(700, 100);
  struct {
    int x, y;
    Window window, toplevel;
    int proto, motif;
    bool frame;
  } cases[] = {
      {150, 140, v5, v5, 5, 0, false},
      {300, 140, v3, v3, 3, 0, false},
      {450, 140, v7, v7, 5, 0, false},  // newer versions are spoken as 5
      {150, 290, proxied_proxy, proxied, 5, 0, false},
      {300, 290, bad, bad, 4, 0, false},  // a proxy naming no window is ignored
      {450, 290, plain, plain, -1, 0, false},
      {600, 290, state_proxy, with_state, 2, 0, false},
      {600, 140, motif, motif, -1, 2, false},
      {710, 110, FRAME_X_WINDOW(f), FRAME_X_WINDOW(f), -1, 0, true},
      {50, 900, dpyinfo->root_window, dpyinfo->root_window, -1, 0, false},
  };
  for (auto &c : cases) {
    found r = at(c.x, c.y);
    EXPECT_EQ(r.window, c.window) << c.x << "," << c.y;
    EXPECT_EQ(r.toplevel, c.toplevel) << c.x << "," << c.y;
    EXPECT_EQ(r.proto, c.proto) << c.x << "," << c.y;
    EXPECT_EQ(r.motif, c.motif) << c.x << "," << c.y;
    EXPECT_EQ(r.frame, c.frame) << c.x << "," << c.y;
  }
  // Our tooltip over a target: the drop goes to what it covers.
  lisp_object tip = make_test_x_frame(dpyinfo);
  XFRAME(tip)->tooltip = true;
  Window tip_window = FRAME_X_WINDOW(XFRAME(tip));
  XMoveWindow(dpy, tip_window, 120, 120);
  XMapRaised(dpy, tip_window);
  XSync(dpy, False);
  found under_tip = at(130, 130);
  EXPECT_EQ(under_tip.window, v5);
  EXPECT_EQ(under_tip.proto, 5);
  XFRAME(tip)->tooltip = false;
  free_test_x_frame(tip);

  x_dnd_disable_motif_protocol = true;
  EXPECT_EQ(at(600, 140).motif, 0);
  // The source frame's outer window speaks no XDND unless it may be a target.
  long five = 5;
  XChangeProperty(dpy, FRAME_X_WINDOW(f), dpyinfo->atom_xdndaware, XA_ATOM, 32, PropModeReplace,
                  reinterpret_cast<unsigned char *>(&five), 1);
  EXPECT_EQ(x_dnd_get_window_proto(dpyinfo, FRAME_X_WINDOW(f)), -1);
  x_dnd_allow_current_frame = true;
  EXPECT_EQ(x_dnd_get_window_proto(dpyinfo, FRAME_X_WINDOW(f)), 5);
  EXPECT_EQ(x_dnd_get_window_proto(dpyinfo, None), -1);
  EXPECT_EQ(x_dnd_get_window_proxy(dpyinfo, proxied), proxied_proxy);
  EXPECT_EQ(x_dnd_get_window_proxy(dpyinfo, bad), None);
}

TEST_F(Xdnd, WindowBelowSkipsTheGivenWindowAndUnmappedOnes) {
  Window low = target("100 500 200 200 aware=5"), hidden = target("120 520 100 100 unmapped");
  Window high = target("110 510 150 150");
  (void)hidden;
  int x = -1, y = -1;
  EXPECT_EQ(x_get_window_below(dpy, high, 150, 550, &x, &y), low);
  EXPECT_EQ(x, 50);
  EXPECT_EQ(y, 50);
  EXPECT_EQ(x_get_window_below(dpy, high, 290, 690, &x, &y), low);
  EXPECT_EQ(x_get_window_below(dpy, high, 310, 690, &x, &y), None);  // beside LOW
  EXPECT_EQ(x_get_window_below(dpy, low, 150, 550, &x, &y), None);   // nothing under LOW
}

// Frame extents are another client's numbers, of any size: ones reaching
// past the int range make the decoration cover the screen, and no sum of
// them overflows.
TEST_F(Xdnd, HugeFrameExtentsCoverTheScreen) {
  Window big = target("100 100 100 100 aware=5 state=1 extents=2000000000,2000000000,2000000000,2000000000");
  ASSERT_EQ(peer_says("stacking " + str(big)), "ok");
  ASSERT_EQ(x_dnd_compute_toplevels(dpyinfo), 0);
  x_dnd_use_toplevels = true;
  EXPECT_EQ(at(150, 150).window, big);
  EXPECT_EQ(at(50, 50).window, None);  // on its decoration
  EXPECT_EQ(at(1200, 900).window, None);
}

// A stand-in manager's _NET_CLIENT_LIST_STACKING, WM_STATE and frame extents.
TEST_F(Xdnd, ToplevelListFromTheStackingList) {
  Window low = target("100 100 300 200 aware=5 state=1");
  Window high = target("200 150 200 150 aware=3 state=1 extents=2,2,20,2");
  Window iconic = target("600 100 100 100 aware=5 state=3");
  Window unmapped = target("600 300 100 100 aware=5 state=1 unmapped");
  map_source_at(800, 100);
  long normal[2] = {NormalState, 0};
  XChangeProperty(dpy, FRAME_X_WINDOW(f), dpyinfo->atom_wm_state, dpyinfo->atom_wm_state, 32, PropModeReplace,
                  reinterpret_cast<unsigned char *>(normal), 2);
  // Our tooltips are no toplevels, whatever the list says.
  lisp_object tip = make_test_x_frame(dpyinfo);
  XFRAME(tip)->tooltip = true;
  Window tip_window = FRAME_X_WINDOW(XFRAME(tip));
  XChangeProperty(dpy, tip_window, dpyinfo->atom_wm_state, dpyinfo->atom_wm_state, 32, PropModeReplace,
                  reinterpret_cast<unsigned char *>(normal), 2);
  XSync(dpy, False);
  EXPECT_EQ(x_dnd_compute_toplevels(dpyinfo), 1);  // no stacking list yet
  ASSERT_EQ(peer_says("stacking " + str(low) + " " + str(high) + " " + str(iconic) + " " + str(unmapped) + " " +
                      str(FRAME_X_WINDOW(f)) + " " + str(tip_window)),
            "ok");
  ASSERT_EQ(x_dnd_compute_toplevels(dpyinfo), 0);
  x_dnd_use_toplevels = true;

  std::vector<Window> order;
  for (dnd_toplevel *t = x_dnd_toplevels; t; t = t->next) order.push_back(t->window);
  EXPECT_EQ(order, (std::vector<Window>{FRAME_X_WINDOW(f), unmapped, iconic, high, low}));
  XFRAME(tip)->tooltip = false;
  free_test_x_frame(tip);
  dnd_toplevel *h = record(high);
  ASSERT_NE(h, nullptr);
  EXPECT_EQ((std::vector<int>{h->x, h->y, h->width, h->height, h->frame_extents_left, h->frame_extents_right,
                              h->frame_extents_top, h->frame_extents_bottom}),
            (std::vector<int>{200, 150, 200, 150, 2, 2, 20, 2}));
  EXPECT_TRUE(h->mapped_p);
  EXPECT_FALSE(record(unmapped)->mapped_p);
  EXPECT_EQ(record(iconic)->wm_state, IconicState);
  EXPECT_EQ(h->previous_event_mask, 0);
  XWindowAttributes attrs;
  XGetWindowAttributes(dpy, high, &attrs);
  EXPECT_EQ(attrs.your_event_mask, StructureNotifyMask | PropertyChangeMask);

  Window root = dpyinfo->root_window;
  struct {
    int x, y;
    Window window, toplevel;
    int proto;
    bool frame;
  } cases[] = {
      {300, 140, None, None, -1, false},  // HIGH's title bar
      {300, 130, None, None, -1, false},  // its top edge
      {198, 200, None, None, -1, false},  // its left border
      {300, 301, None, None, -1, false},  // its bottom border
      {250, 200, high, high, 3, false},
      {120, 120, low, low, 5, false},
      {650, 150, None, root, -1, false},  // iconic windows take nothing
      {650, 350, None, root, -1, false},  // nor unmapped ones
      {810, 110, FRAME_X_WINDOW(f), FRAME_X_WINDOW(f), -1, true},
  };
  for (auto &c : cases) {
    found r = at(c.x, c.y);
    EXPECT_EQ(r.window, c.window) << c.x << "," << c.y;
    EXPECT_EQ(r.toplevel, c.toplevel) << c.x << "," << c.y;
    EXPECT_EQ(r.proto, c.proto) << c.x << "," << c.y;
    EXPECT_EQ(r.frame, c.frame) << c.x << "," << c.y;
  }
  // A root with a proxy and a version of its own takes drops through it.
  Window proxy_of_root;
  target("900 900 10 10 aware=5 proxy", &proxy_of_root);
  long version = 5;
  XChangeProperty(dpy, root, dpyinfo->atom_xdndproxy, XA_WINDOW, 32, PropModeReplace,
                  reinterpret_cast<unsigned char *>(&proxy_of_root), 1);
  XChangeProperty(dpy, root, dpyinfo->atom_xdndaware, XA_ATOM, 32, PropModeReplace,
                  reinterpret_cast<unsigned char *>(&version), 1);
  found r = at(650, 150);
  EXPECT_EQ(r.window, proxy_of_root);
  EXPECT_EQ(r.proto, 5);

  x_dnd_free_toplevels(true);
  EXPECT_EQ(x_dnd_toplevels, nullptr);
  XGetWindowAttributes(dpy, high, &attrs);
  EXPECT_EQ(attrs.your_event_mask, 0);
}

TEST_F(Xdnd, ToplevelListFollowsMapUnmapConfigureAndState) {
  Window w = target("100 100 200 200 aware=5 state=1");
  ASSERT_EQ(peer_says("stacking " + str(w)), "ok");
  ASSERT_EQ(x_dnd_compute_toplevels(dpyinfo), 0);
  x_dnd_use_toplevels = true;
  EXPECT_EQ(at(150, 150).window, w);
  struct {
    std::string command;
    int event;
    int x, y;
    Window expected;
  } steps[] = {
      {"unmap", UnmapNotify, 150, 150, None},
      {"map", MapNotify, 150, 150, w},
      {"move 500 500", ConfigureNotify, 150, 150, None},
      {"", 0, 550, 550, w},
      {"nostate", PropertyNotify, 550, 550, None},
  };
  for (auto &s : steps) {
    if (!s.command.empty()) {
      std::string verb = s.command.substr(0, s.command.find(' '));
      std::string rest = s.command.find(' ') == std::string::npos ? "" : s.command.substr(s.command.find(' '));
      ASSERT_EQ(peer_says(verb + " " + str(w) + rest), "ok");
      XEvent event;
      ASSERT_TRUE(next_event(s.event, w, &event)) << s.command;
      EXPECT_TRUE(x_dnd_update_toplevels(dpyinfo, &event)) << s.command;
    }
    EXPECT_EQ(at(s.x, s.y).window, s.expected) << s.command << " " << s.x << "," << s.y;
  }
  EXPECT_EQ(x_dnd_toplevels, nullptr);  // a withdrawn window leaves the list
  // Events of other windows and properties change nothing.
  XEvent other = {};
  other.xmap.type = MapNotify;
  other.xmap.window = w;
  EXPECT_FALSE(x_dnd_update_toplevels(dpyinfo, &other));
  other.xproperty.type = PropertyNotify;
  other.xproperty.atom = dpyinfo->atom_net_wm_state;
  EXPECT_FALSE(x_dnd_update_toplevels(dpyinfo, &other));
}

TEST_F(Xdnd, EnterNamesTheTargetsAndTheVersion) {
  Window v5 = target("100 100 100 80 aware=5"), v3 = target("250 100 100 80 aware=3");
  Window v7 = target("400 100 100 80 aware=7");
  found r = at(450, 140);
  ASSERT_EQ(r.window, v7);
  EXPECT_EQ(x_dnd_send_enter(f, r.window, r.toplevel, r.proto), 1);
  EXPECT_EQ(log(), "XdndEnter main " + str(v7) + " " + src() + " " + str(5ul << 24) + " " + atom_number("text/plain") +
                       " " + atom_number("UTF8_STRING") + " 0");
  x_dnd_send_enter(f, v3, v3, 3);
  EXPECT_EQ(numbers(log().substr(std::string("XdndEnter main ").size()))[2], 3ul << 24);

  set_targets({"a/1", "a/2", "a/3", "a/4", "a/5", "a/6"});
  x_dnd_send_enter(f, v5, v5, 5);
  EXPECT_EQ(log(), "XdndEnter main " + str(v5) + " " + src() + " " + str(5ul << 24 | 1) + " " + atom_number("a/1") +
                       " " + atom_number("a/2") + " " + atom_number("a/3"));
  EXPECT_TRUE(x_dnd_init_type_lists);
  Atom type;
  int format;
  unsigned long n, after;
  unsigned char *data = nullptr;
  XGetWindowProperty(dpy, FRAME_X_WINDOW(f), dpyinfo->atom_xdndtypelist, 0, 100, False, XA_ATOM, &type, &format, &n,
                     &after, &data);
  ASSERT_EQ(n, 6ul);
  for (int i = 0; i < 6; i++) EXPECT_EQ(reinterpret_cast<unsigned long *>(data)[i], targets[size_t(i)]);
  XFree(data);
  // Written once in a drag.
  XDeleteProperty(dpy, FRAME_X_WINDOW(f), dpyinfo->atom_xdndtypelist);
  x_dnd_send_enter(f, v5, v5, 5);
  XGetWindowProperty(dpy, FRAME_X_WINDOW(f), dpyinfo->atom_xdndtypelist, 0, 100, False, XA_ATOM, &type, &format, &n,
                     &after, &data);
  EXPECT_EQ(type, None);
  if (data) XFree(data);
}

TEST_F(Xdnd, OnePositionInFlightTheLaterKept) {
  Window w = target("100 100 100 80 aware=5");
  current(w, w, 5);
  std::string head = "XdndPosition main " + str(w) + " " + src() + " ";
  EXPECT_EQ(x_dnd_send_position(f, w, w, 5, 10, 20, 100, copy, 0, 0), 1);
  EXPECT_EQ(x_dnd_send_position(f, w, w, 5, 30, 40, 101, copy, 0, 0), 0);
  EXPECT_EQ(x_dnd_send_position(f, w, w, 5, 50, 60, 102, copy, 0, 4), 0);
  EXPECT_EQ(log(), head + "0 " + xy(10, 20) + " 100 " + str(copy));
  EXPECT_EQ(x_dnd_pending_send_position_root_x, 50);
  answer("status " + str(w) + " 1 0 0 XdndActionCopy");
  EXPECT_EQ(x_dnd_action, copy);
  EXPECT_EQ(log(), head + "4 " + xy(50, 60) + " 102 " + str(copy));
  EXPECT_EQ(x_dnd_waiting_for_status_window, w);  // for the one just sent
  answer("status " + str(w) + " 0 0 0 None");
  EXPECT_EQ(x_dnd_waiting_for_status_window, None);
  EXPECT_EQ(x_dnd_action, None);
  EXPECT_EQ(log(), "");

  // Wheel buttons 4 to 7 ride on the position; other buttons send nothing.
  EXPECT_EQ(x_dnd_send_position(f, w, w, 5, 10, 20, 103, copy, 1, 0), 0);
  EXPECT_EQ(x_dnd_send_position(f, w, w, 5, 10, 20, 103, copy, 5, 0x4), 1);
  EXPECT_EQ(log(), head + str(0x504) + " " + xy(10, 20) + " 103 " + str(copy));

  // Older versions get no time (before 3) and no action (before 4).
  struct {
    int version;
    std::string time, action;
  } versions[] = {{2, "0", "0"}, {3, "104", "0"}, {4, "104", str(copy)}};
  for (auto &v : versions) {
    Window t = target("300 300 10 10 aware=" + std::to_string(v.version));
    EXPECT_EQ(x_dnd_send_position(f, t, t, v.version, 1, 2, 104, copy, 0, 0), 1);
    EXPECT_EQ(log(), "XdndPosition main " + str(t) + " " + src() + " 0 " + xy(1, 2) + " " + v.time + " " + v.action);
  }
}

TEST_F(Xdnd, NoMotionRectangle) {
  Window w = target("100 100 100 80 aware=5");
  current(w, w, 5);
  std::string rect = xy(100, 100) + " " + xy(50, 50);
  x_dnd_send_position(f, w, w, 5, 10, 10, 1, copy, 0, 0);
  answer("status " + str(w) + " 1 " + rect + " XdndActionCopy");
  EXPECT_EQ(x_dnd_mouse_rect_target, w);
  log();
  EXPECT_EQ(x_dnd_send_position(f, w, w, 5, 120, 120, 2, copy, 0, 0), 0);  // inside: nothing
  EXPECT_EQ(x_dnd_send_position(f, w, w, 5, 149, 149, 2, copy, 0, 0), 0);
  EXPECT_EQ(log(), "");
  EXPECT_EQ(x_dnd_send_position(f, w, w, 5, 120, 120, 2, copy, 4, 0), 1);  // a wheel click still goes
  answer("status " + str(w) + " 1 " + rect + " XdndActionCopy");
  EXPECT_EQ(x_dnd_send_position(f, w, w, 5, 150, 120, 3, copy, 0, 0), 1);  // just outside
  // A pending position inside the rectangle is dropped when the status comes.
  EXPECT_EQ(x_dnd_send_position(f, w, w, 5, 130, 130, 4, copy, 0, 0), 0);
  answer("status " + str(w) + " 1 " + rect + " XdndActionCopy");
  EXPECT_EQ(x_dnd_waiting_for_status_window, None);
  EXPECT_EQ(log(), "XdndPosition main " + str(w) + " " + src() + " " + str(0x400) + " " + xy(120, 120) + " 2 " +
                       str(copy) + " | XdndPosition main " + str(w) + " " + src() + " 0 " + xy(150, 120) + " 3 " +
                       str(copy));
  // Bit 1 asks for positions everywhere; x and y are signed.
  answer("status " + str(w) + " 3 " + rect + " XdndActionCopy");
  EXPECT_EQ(x_dnd_mouse_rect_target, None);
  EXPECT_EQ(x_dnd_send_position(f, w, w, 5, 120, 120, 5, copy, 0, 0), 1);
  answer("status " + str(w) + " 1 " + str(0xfff6ul << 16 | 5) + " " + xy(20, 30) + " XdndActionCopy");
  EXPECT_EQ(x_dnd_mouse_rect.x, -10);
  EXPECT_EQ(x_dnd_mouse_rect.y, 5);
  EXPECT_EQ(x_dnd_mouse_rect.width, 20);
  EXPECT_EQ(x_dnd_mouse_rect.height, 30);
  // Leaving forgets it, so that a later visit gets its positions.
  x_dnd_send_leave(f, w, w);
  EXPECT_EQ(x_dnd_send_position(f, w, w, 5, 0, 10, 6, copy, 0, 0), 1);
}

TEST_F(Xdnd, DropWithoutAcceptanceSendsLeave) {
  Window w = target("100 100 100 80 aware=5");
  current(w, w, 5);
  x_dnd_send_position(f, w, w, 5, 10, 10, 1, copy, 0, 0);
  log();
  // Dropped while the status is awaited: the drop waits for it.
  x_dnd_in_progress = false;
  x_dnd_drop_on_xdnd_target(f, 50);
  EXPECT_TRUE(x_dnd_need_send_drop);
  EXPECT_TRUE(x_dnd_waiting_for_finish);
  current(None, None, -1);
  EXPECT_EQ(log(), "");
  answer("status " + str(w) + " 0 0 0 None");
  EXPECT_EQ(log(), "XdndLeave main " + str(w) + " " + src() + " 0 0 0 0");
  EXPECT_FALSE(x_dnd_waiting_for_finish);
  EXPECT_FALSE(x_dnd_need_send_drop);
  // Dropped with nothing awaited and nothing accepted: left at once.
  x_dnd_in_progress = true;
  current(w, w, 5);
  x_dnd_action = None;
  x_dnd_drop_on_xdnd_target(f, 51);
  EXPECT_FALSE(x_dnd_waiting_for_finish);
  EXPECT_EQ(log(), "XdndLeave main " + str(w) + " " + src() + " 0 0 0 0");
}

TEST_F(Xdnd, DropOnTheStatusThenFinishedOnce) {
  Window w = target("100 100 100 80 aware=5"), other = target("300 100 100 80 aware=5");
  Atom move = dpyinfo->atom_xdndactionmove, link = dpyinfo->atom_xdndactionlink;
  current(w, w, 5);
  x_dnd_send_position(f, w, w, 5, 10, 10, 1, copy, 0, 0);
  x_dnd_in_progress = false;
  x_dnd_drop_on_xdnd_target(f, 60);
  current(None, None, -1);
  answer("status " + str(w) + " 1 0 0 XdndActionMove");
  EXPECT_EQ(x_dnd_action, move);
  EXPECT_TRUE(x_dnd_waiting_for_finish);
  EXPECT_EQ(x_dnd_pending_finish_target, w);
  std::string drop = "XdndDrop main " + str(w) + " " + src() + " 0 60 0 0";
  EXPECT_EQ(log(), "XdndPosition main " + str(w) + " " + src() + " 0 " + xy(10, 10) + " 1 " + str(copy) + " | " + drop);
  // A status after the drop drops nothing more.
  answer("status " + str(w) + " 1 0 0 XdndActionMove");
  EXPECT_EQ(log(), "");
  // The finish from another window does not end the wait; the target's does.
  answer("finished " + str(other) + " 1 XdndActionCopy");
  EXPECT_TRUE(x_dnd_waiting_for_finish);
  answer("finished " + str(w) + " 1 XdndActionLink");
  EXPECT_FALSE(x_dnd_waiting_for_finish);
  EXPECT_EQ(x_dnd_action, link);

  // Accepted before the drop: sent at once; a version-5 finish without
  // success leaves no action, an older one keeps the accepted action.
  struct {
    int version;
    std::string drop_time;
    Atom accepted, after_finish;
  } cases[] = {{5, "70", move, None}, {4, "70", move, move}, {1, "70", copy, copy}};
  for (auto &c : cases) {
    Window t = target("500 100 10 10 aware=" + std::to_string(c.version));
    x_dnd_in_progress = true;
    x_dnd_frame = f;
    current(t, t, c.version);
    x_dnd_send_position(f, t, t, c.version, 10, 10, 1, copy, 0, 0);
    answer("status " + str(t) + " 1 0 0 XdndActionMove");
    EXPECT_EQ(x_dnd_action, c.accepted) << c.version;
    log();
    x_dnd_in_progress = false;
    x_dnd_drop_on_xdnd_target(f, 70);
    EXPECT_TRUE(x_dnd_waiting_for_finish);
    EXPECT_FALSE(x_dnd_need_send_drop);
    EXPECT_EQ(log(), "XdndDrop main " + str(t) + " " + src() + " 0 " + c.drop_time + " 0 0") << c.version;
    answer("finished " + str(t) + " 0 XdndActionCopy");
    EXPECT_FALSE(x_dnd_waiting_for_finish);
    EXPECT_EQ(x_dnd_action, c.after_finish) << c.version;
  }
}

// Messages for a proxied target go to the proxy, addressed to the toplevel,
// and its answers may name either.
TEST_F(Xdnd, ProxiedTargetIsSpokenToThroughTheProxy) {
  Window proxy;
  Window w = target("100 100 100 80 aware=5 proxy", &proxy);
  found r = at(150, 140);
  ASSERT_EQ(r.window, proxy);
  current(r.window, r.toplevel, r.proto);
  x_dnd_send_enter(f, r.window, r.toplevel, r.proto);
  x_dnd_send_position(f, r.window, r.toplevel, r.proto, 150, 140, 1, copy, 0, 0);
  answer("status " + str(w) + " 1 0 0 XdndActionCopy");
  EXPECT_EQ(x_dnd_waiting_for_status_window, None);
  EXPECT_EQ(x_dnd_action, copy);
  x_dnd_in_progress = false;
  x_dnd_drop_on_xdnd_target(f, 9);
  std::string log_text = log();
  EXPECT_NE(log_text.find("XdndEnter proxy " + str(w)), std::string::npos) << log_text;
  EXPECT_NE(log_text.find("XdndPosition proxy " + str(w)), std::string::npos) << log_text;
  EXPECT_NE(log_text.find("XdndDrop proxy " + str(w) + " " + src() + " 0 9"), std::string::npos) << log_text;
  EXPECT_EQ(log_text.find("main"), std::string::npos) << log_text;
  answer("finished " + str(proxy) + " 1 XdndActionCopy");
  EXPECT_FALSE(x_dnd_waiting_for_finish);
}

// Under the window managers the rig runs (RERID_TEST_WM): openbox's
// stacking list with its frame extents, and twm, which lists nothing, by
// the tree descent through its frames.
TEST_F(Xdnd, UnderAWindowManager) {
  const char *wm = std::getenv("RERID_TEST_WM");
  if (!wm) GTEST_SKIP() << "runs under a window manager (RERID_TEST_WM)";
  Window w = target("300 300 200 150 aware=5 managed");
  std::vector<unsigned long> g = numbers(peer_says("geometry " + str(w)));
  ASSERT_EQ(g.size(), 8u);
  int x = int(g[0]), y = int(g[1]), top = int(g[6]);
  bool stacking = x_wm_supports_1(dpyinfo, dpyinfo->atom_net_client_list_stacking);
  EXPECT_EQ(stacking, std::string(wm) == "openbox");
  x_dnd_use_toplevels = stacking;
  if (stacking) {
    ASSERT_EQ(x_dnd_compute_toplevels(dpyinfo), 0);
    dnd_toplevel *t = record(w);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->x, x);
    EXPECT_EQ(t->y, y);
    EXPECT_EQ(t->wm_state, NormalState);
    ASSERT_GT(top, 1);
    found title = at(x + 100, y - top / 2);
    EXPECT_EQ(title.window, None);
    EXPECT_EQ(title.toplevel, None);
  }
  // Just above the window: the manager's decoration, no target.
  found above = at(x + 100, y - 5);
  EXPECT_NE(above.window, w);
  EXPECT_EQ(above.proto, -1);
  found body = at(x + 100, y + 75);
  EXPECT_EQ(body.window, w);
  EXPECT_EQ(body.toplevel, w);
  EXPECT_EQ(body.proto, 5);
  EXPECT_FALSE(body.frame);
}

}  // namespace
