// Window state on a private server: crafted exposure, mapping, configure,
// property and client-message events given to the event handler for real
// frame windows, the input events it queues, the frame state it leaves and
// what it sends back to the server.
#include "x_frame.h"

#include "frame_world.h"  // gtest before Xlib

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/sync.h>

#include <string>
#include <vector>

#include "alloc.h"
#include "eval.h"
#include "frame.h"
#include "globals.h"
#include "keyboard.h"
#include "lisp_test_util.h"
#include "lisp_world.h"
#include "lread.h"
#include "rerid.h"
#include "xdisp.h"
#include "xfaces.h"
#include "xfns.h"
#include "xterm-display.h"
#include "xterm.h"

namespace {

// Runs crafted X events against two 40 by 30 frames, a and b, on one display. A test sets the
// frame fields and server properties an event refers to, hands the event to handle(), which runs
// the whole event handler, or to done(), which asks only the window-state branch, and then reads
// the frame state and the keyboard buffer through queued(). That buffer and the display record
// keep their contents from one case to the next, so the loops put fields back to a known start and
// discard input between cases.
class XState : public XTerminalTest {
 protected:
  void SetUp() override {
    XTerminalTest::SetUp();
    // A skip or fatal failure in the base SetUp returns only from that function, so it has to be
    // looked for here. Leaving now keeps a null, which TearDown uses to tell that no frames were
    // made.
    if (IsSkipped() || HasFatalFailure()) return;
    dpy = dpyinfo->display;
    // Frames being shown have their titles worked out and encoded.
    Vcharset_map_path = list1(build_string(RERID_BUILD_DIR "/etc/charsets"));
    load_shipped_lisp({"macroexp", "base", "charsets", "codings"});
    // Goes through the addresses of the members, so that the new frames are stored in a_obj and
    // b_obj themselves and not in copies.
    for (lisp_object *fr : {&a_obj, &b_obj}) {
      *fr = make_test_x_frame(dpyinfo);
      frame *f = XFRAME(*fr);
      // With this flag off, the opacity handling leaves both alphas as they are, as the end of
      // OpacityPropertyBecomesAlpha checks. The tests that expect alpha to change need it on.
      FRAME_X_OUTPUT(f)->alpha_identical = true;
      // The same size as in most crafted configure events below, so those report a move or a state
      // and no resize. The opaque-region test also expects these numbers back as "0 0 40 30".
      f->native_width = 40, f->native_height = 30;
      f->alpha[0] = f->alpha[1] = 1.0;
      f->column_width = 8, f->line_height = 16;
      realize_test_x_frame_faces(*fr);  // a title is worked out when a frame is shown
    }
    a = XFRAME(a_obj), b = XFRAME(b_obj);
    // Making the frames may have queued input. The tests compare the complete queue, so it has to
    // start empty.
    Fdiscard_input();
    saved_lax = Vx_set_frame_visibility_more_laxly;
  }
  void TearDown() override {
    // Null when SetUp stopped early: then neither the frames nor saved_lax were set, and only the
    // base class has something to undo.
    if (a) {
      Vx_set_frame_visibility_more_laxly = saved_lax;
      Fdiscard_input();
      for (lisp_object fr : {a_obj, b_obj}) {
        // The faces go first, while the frame they belong to still exists.
        free_frame_faces(XFRAME(fr));
        free_test_x_frame(fr);
      }
    }
    XTerminalTest::TearDown();
  }

  // Give EVENT to the handler as the read loop does; the finish code.
  int handle(XEvent &event) {
    // The tests below see 0 for a delete request, 1 for scroll-bar and embedder messages, and 2
    // for events kept from the toolkit, such as NoExpose. The event is taken by reference because
    // the handler may rewrite it: merging moves changes its position, which the caller then reads.
    int finish = 0;
    block_input();
    handle_one_xevent(dpyinfo, &event, &finish, nullptr);
    unblock_input();
    return finish;
  }
  // The branch's own verdict on EVENT: true for done.
  bool done(const XEvent &event) {
    // Built afresh for each call and thrown away at the end. An input event the branch leaves in
    // it never reaches the keyboard buffer, so a test can call done() and then handle() on one
    // event and still find a single queued entry. Changes the branch makes to the frame itself do
    // stay.
    x_event_handling h;
    clear_input_event(&h.inev);
    h.inev.arg = Qnil;
    h.finish = 0, h.do_help = 0, h.f = nullptr, h.hold_quit = nullptr;
    frame *any = x_any_window_to_frame(dpyinfo, event.xany.window);
    block_input();
    bool result = x_handle_window_state_event(dpyinfo, &event, any, &h);
    unblock_input();
    return result;
  }
  // The kinds and frames of the queued input events, as "kind:frame" with
  // frames named a and b.
  std::string queued() {
    // Reads the buffer without removing anything, so callers discard the input themselves before
    // the next case. An event that names neither frame, such as a click carrying a window, shows
    // as "-". An empty buffer gives an empty string.
    std::string out;
    for (int i = 0; i < kbd_buffer_nr_stored(); i++) {
      input_event *e = kbd_buffer_queued(i);
      std::string who = EQ(e->frame_or_window, a_obj) ? "a" : EQ(e->frame_or_window, b_obj) ? "b" : "-";
      out += (out.empty() ? "" : " ") + std::to_string(e->kind) + ":" + who;
    }
    return out;
  }
  // Spells one event the way queued() does, so that expected values can be written with the event
  // names and not their numbers.
  static std::string kind(int k, const char *who) { return std::to_string(k) + ":" + who; }

  XEvent any_event(int type, Window w) {
    // Zeroing the whole union leaves send_event false and unset coordinates at 0, so a test fills
    // in only the members its event needs.
    XEvent e = {};
    e.xany.type = type;
    e.xany.display = dpy;
    e.xany.window = w;
    return e;
  }
  XEvent configure(Window w, int x, int y, int width, int height) {
    XEvent e = any_event(ConfigureNotify, w);  // the event's window, which is also
    e.xconfigure.window = w;                   // the configured one
    e.xconfigure.x = x, e.xconfigure.y = y, e.xconfigure.width = width, e.xconfigure.height = height;
    return e;
  }
  XEvent message(Window w, Atom type, std::initializer_list<long> data) {
    XEvent e = any_event(ClientMessage, w);
    e.xclient.message_type = type;
    e.xclient.format = 32;
    // A format 32 message holds five longs, so DATA may have at most five items. Those not given
    // stay 0.
    int i = 0;
    for (long l : data) e.xclient.data.l[i++] = l;
    return e;
  }
  XEvent property(Window w, Atom atom, int state = PropertyNewValue) {
    XEvent e = any_event(PropertyNotify, w);
    e.xproperty.atom = atom;
    e.xproperty.state = state;
    return e;
  }
  void set_net_wm_state(frame *f, std::vector<Atom> atoms) {
    // Xlib takes 32-bit property items as an array of longs, which is what Atom is, so the
    // vector's storage can be passed as it stands. An empty vector leaves the property present
    // with no items; it does not delete it.
    XChangeProperty(dpy, FRAME_OUTER_WINDOW(f), dpyinfo->atom_net_wm_state, XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<unsigned char *>(atoms.data()), int(atoms.size()));
    XSync(dpy, False);
  }
  std::string params(frame *f) {
    // The order is fullscreen, sticky, shaded, so a shaded and maximized frame reads "(maximized
    // nil t)".
    return repr(list3(get_frame_param(f, Qfullscreen), get_frame_param(f, Qsticky), get_frame_param(f, Qshaded)));
  }

  Display *dpy = nullptr;
  lisp_object a_obj = Qnil, b_obj = Qnil, saved_lax = Qnil;
  frame *a = nullptr, *b = nullptr;
};

TEST_F(XState, ExposingAHiddenFrameGarbagesIt) {
  struct {
    const char *lax;
    unsigned visible;
  } cases[] = {{"nil", 0}, {"expose", 1}, {"t", 1}, {"other", 0}};
  for (auto &c : cases) {
    // Each case starts from a hidden, iconified and undamaged frame, so that every value checked
    // below has to come from this exposure. Only "expose" and "t" let the exposure itself mark the
    // frame visible; the redraw is asked for in all four cases.
    a->visible = 0, a->garbaged = false, a->iconified = true;
    FRAME_X_OUTPUT(a)->has_been_visible = false;
    frame_garbaged = false;
    Vx_set_frame_visibility_more_laxly = intern(c.lax);
    XEvent e = any_event(Expose, FRAME_X_WINDOW(a));
    e.xexpose.width = 10, e.xexpose.height = 10;
    EXPECT_TRUE(done(e)) << c.lax;
    EXPECT_EQ(a->visible, c.visible) << c.lax;
    EXPECT_EQ(a->iconified, c.visible == 0) << c.lax;
    EXPECT_TRUE(a->garbaged) << c.lax;
    EXPECT_TRUE(frame_garbaged) << c.lax;
    EXPECT_TRUE(FRAME_X_OUTPUT(a)->has_been_visible) << c.lax;
  }
  // A shown frame waiting for its full redraw takes the exposure as done.
  a->visible = 1, a->garbaged = true;
  EXPECT_TRUE(done(any_event(Expose, FRAME_X_WINDOW(a))));
  // A window of no frame goes to the toolkit, and NoExpose never does.
  EXPECT_FALSE(done(any_event(Expose, dpyinfo->root_window)));
  XEvent none = any_event(NoExpose, FRAME_X_WINDOW(a));
  EXPECT_EQ(handle(none), 2);
}

TEST_F(XState, MovesOfOneSizeMergeIntoTheLast) {
  Window w = FRAME_X_WINDOW(a), other = FRAME_X_WINDOW(b);
  struct {
    std::vector<XEvent> after;  // queued behind the handled one, in order
    int merged_x;               // the position the handled event ends with
    size_t left;                // events still queued
  } cases[] = {
      {{configure(w, 2, 0, 40, 30), configure(w, 3, 0, 40, 30)}, 3, 0},
      {{configure(w, 2, 0, 40, 30), configure(w, 3, 0, 41, 30), configure(w, 4, 0, 40, 30)}, 2, 2},
      {{configure(w, 2, 0, 40, 31)}, 1, 1},
      {{configure(other, 2, 0, 40, 30), configure(w, 3, 0, 40, 30)}, 1, 2},
      {{}, 1, 0},
  };
  for (auto &c : cases) {
    // A true second argument throws away the events already queued, which would otherwise stand
    // between the handled event and the ones put back.
    XSync(dpy, True);  // nothing else in the queue
    // XPutBackEvent pushes onto the head of the queue, so going backwards leaves the events in the
    // order the table lists them.
    for (auto it = c.after.rbegin(); it != c.after.rend(); ++it) XPutBackEvent(dpy, &*it);
    // Starts at x 1 with size 40 by 30. In the second case the queued x 2 has that size and is
    // merged, x 3 is 41 wide and ends the merging, and x 4 stays behind it although its size fits
    // again: the event ends at 2 with two left. An event of another window at the head stops the
    // merging in the same way.
    XEvent e = configure(w, 1, 0, 40, 30);
    handle(e);
    EXPECT_EQ(e.xconfigure.x, c.merged_x);
    // QueuedAlready counts what Xlib holds without reading the connection.
    EXPECT_EQ(size_t(XEventsQueued(dpy, QueuedAlready)), c.left) << c.merged_x;
    if (c.left) {
      XEvent next;
      XPeekEvent(dpy, &next);
      // The survivors are the tail of the list, so the first one's index is the size less the
      // number left. With three queued and two left that is index 1, the event with x 3.
      const XEvent &want = c.after[c.after.size() - c.left];
      EXPECT_EQ(next.xconfigure.window, want.xconfigure.window);
      EXPECT_EQ(next.xconfigure.x, want.xconfigure.x);
    }
  }
  // Some cases leave crafted events in the queue; they are dropped so that nothing handles them
  // later.
  XSync(dpy, True);
}

TEST_F(XState, RootResizesQueueOneMonitorsChangedEvent) {
  int w = dpyinfo->screen_width, h = dpyinfo->screen_height;
  lisp_object term = make_lisp_terminal(dpyinfo->terminal_);
  // Counts only events that carry this display's terminal as their argument, so other input in the
  // buffer does not disturb the result.
  auto monitor_events = [&] {
    int n = 0;
    for (int i = 0; i < kbd_buffer_nr_stored(); i++) {
      input_event *e = kbd_buffer_queued(i);
      n += e->kind == monitors_changed && EQ(e->arg, term);
    }
    return n;
  };
  // The size already on record is no change, so nothing may be queued.
  XEvent same = configure(dpyinfo->root_window, 0, 0, w, h);
  same.xany.send_event = True;
  handle(same);
  EXPECT_EQ(monitor_events(), 0);
  // The widths are w+10, w+20 and w+20 again. The recorded width follows each step, but the first
  // event is still unread, so the count stays at 1. The repeated 20 is also no change at all.
  for (int grow : {10, 20, 20}) {
    XEvent e = configure(dpyinfo->root_window, 0, 0, w + grow, h);
    e.xany.send_event = True;
    handle(e);
    EXPECT_EQ(monitor_events(), 1);
    EXPECT_EQ(dpyinfo->screen_width, w + grow);
  }
  // Empties the buffer, so that the event counted next can only come from the return to the old
  // size.
  Fdiscard_input();
  XEvent back = configure(dpyinfo->root_window, 0, 0, w, h);
  handle(back);
  EXPECT_EQ(monitor_events(), 1);  // read once, a later change is news again
  EXPECT_EQ(dpyinfo->screen_width, w);
  EXPECT_EQ(dpyinfo->screen_height, h);
}

TEST_F(XState, ConfigureAndStatePropertiesSetTheStateParameters) {
  Atom horz = dpyinfo->atom_net_wm_state_maximized_horz, vert = dpyinfo->atom_net_wm_state_maximized_vert;
  Atom full = dpyinfo->atom_net_wm_state_fullscreen, sticky = dpyinfo->atom_net_wm_state_sticky;
  Atom shaded = dpyinfo->atom_net_wm_state_shaded;
  struct {
    std::vector<Atom> atoms;
    const char *want;
  } cases[] = {
      {{}, "(nil nil nil)"},
      {{horz}, "(fullwidth nil nil)"},
      {{vert}, "(fullheight nil nil)"},
      {{vert, horz}, "(maximized nil nil)"},
      {{full, sticky}, "(fullboth t nil)"},
      {{shaded, horz, vert}, "(maximized nil t)"},
  };
  a->visible = 1;
  // Neither kind of event carries the states themselves; the handler has to read them back from
  // the window's property. Running the same table through both routes holds them to the same
  // answer.
  for (bool by_configure : {false, true})
    for (auto &c : cases) {
      set_net_wm_state(a, c.atoms);
      XEvent e = by_configure ? configure(FRAME_X_WINDOW(a), 0, 0, 40, 30)
                              : property(FRAME_X_WINDOW(a), dpyinfo->atom_net_wm_state);
      handle(e);
      EXPECT_EQ(params(a), c.want) << (by_configure ? "configure " : "property ") << c.want;
    }
  // A 1x1 configuration of a hidden frame is no news of its state.
  a->visible = 0;
  // The loops above may have left events, and the check below wants an empty queue.
  Fdiscard_input();
  set_net_wm_state(a, {full});
  XEvent tiny = configure(FRAME_X_WINDOW(a), 0, 0, 1, 1);
  handle(tiny);
  // Still the result of the last table row. Had the property been read, the fullscreen atom would
  // have given "(fullboth nil nil)".
  EXPECT_EQ(params(a), "(maximized nil t)");
  EXPECT_EQ(queued(), "");
}

TEST_F(XState, TheManagersHiddenStateIconifiesAndShows) {
  Atom hidden = dpyinfo->atom_net_wm_state_hidden;
  // The four combinations of what the frame believes and what the manager says. An event is queued
  // only where the two disagree, and afterwards the frame agrees with the manager.
  struct {
    bool iconified, hidden;
    std::string events;
    unsigned visible;
  } cases[] = {
      {true, false, kind(deiconify, "a"), 1},
      {false, true, kind(iconify, "a"), 0},
      {false, false, "", 1},
      {true, true, "", 0},
  };
  for (auto &c : cases) {
    a->iconified = c.iconified, a->visible = !c.iconified;
    set_net_wm_state(a, c.hidden ? std::vector<Atom>{hidden} : std::vector<Atom>{});
    XEvent e = property(FRAME_X_WINDOW(a), dpyinfo->atom_net_wm_state);
    handle(e);
    EXPECT_EQ(queued(), c.events) << c.iconified << c.hidden;
    EXPECT_EQ(a->visible, c.visible) << c.iconified << c.hidden;
    EXPECT_EQ(a->iconified, c.visible == 0) << c.iconified << c.hidden;
    Fdiscard_input();
  }
}

TEST_F(XState, MappingAndUnmappingFollowTheManager) {
  // Unmapped: iconified when it was shown (or already iconified), quietly
  // hidden otherwise.
  struct {
    unsigned visible;
    bool iconified;
    std::string events;
  } unmaps[] = {{1, false, kind(iconify, "a")}, {0, true, kind(iconify, "a")}, {0, false, ""}};
  for (auto &c : unmaps) {
    a->visible = c.visible, a->iconified = c.iconified;
    XEvent e = any_event(UnmapNotify, FRAME_X_WINDOW(a));
    e.xunmap.window = FRAME_X_WINDOW(a);
    EXPECT_FALSE(done(e));
    // done() has already changed these fields while its event was thrown away. Without putting
    // them back, handle() would start from an unmapped frame and the shown case would be lost.
    a->visible = c.visible, a->iconified = c.iconified;
    handle(e);
    EXPECT_EQ(queued(), c.events) << c.visible << c.iconified;
    EXPECT_EQ(a->visible, 0u);
    // The frame ends up iconified in exactly the cases that queue an iconify event.
    EXPECT_EQ(a->iconified, !c.events.empty());
    Fdiscard_input();
  }
  // Mapped: shown unless the manager still hides it; deiconified when it was iconified.
  struct {
    bool iconified, hidden;
    std::string events;
    unsigned visible;
  } maps[] = {{true, false, kind(deiconify, "a"), 1}, {false, false, "", 1}, {true, true, "", 0}};
  for (auto &c : maps) {
    a->iconified = c.iconified, a->visible = 0;
    // Written before the map event because the handler consults it: a mapped frame that the
    // manager still calls hidden must stay iconified and queue nothing.
    set_net_wm_state(a, c.hidden ? std::vector<Atom>{dpyinfo->atom_net_wm_state_hidden} : std::vector<Atom>{});
    XEvent e = any_event(MapNotify, FRAME_X_WINDOW(a));
    e.xmap.window = FRAME_X_WINDOW(a);
    handle(e);
    EXPECT_EQ(queued(), c.events) << c.iconified << c.hidden;
    EXPECT_EQ(a->visible, c.visible) << c.iconified << c.hidden;
    // The flag is not reset between the cases, so it is required only after a case that shows the
    // frame. Where c.visible is 0 both sides are the same value.
    EXPECT_EQ(FRAME_X_OUTPUT(a)->has_been_visible, c.visible == 1 || FRAME_X_OUTPUT(a)->has_been_visible);
    Fdiscard_input();
  }
}

TEST_F(XState, OpacityPropertyBecomesAlpha) {
  Window w = FRAME_X_WINDOW(a);
  Atom opacity = dpyinfo->atom_net_wm_window_opacity;
  // The value is a fraction of 0xFFFFFFFF. 0x7FFFFFFF gives 2147483647 / 4294967295, about 1.2e-10
  // short of one half and so within the 1e-9 allowed below. A property of type CARDINAL or WINDOW
  // is read; the STRING and INTEGER rows count as no opacity and leave the frame opaque.
  struct {
    Atom type;
    int format;
    unsigned long value;
    const char *alpha;  // the parameter; nil: fully opaque
  } cases[] = {
      {XA_CARDINAL, 32, 0x7FFFFFFF, "0.5"},
      {XA_CARDINAL, 32, 0xFFFFFFFF, "1.0"},
      {XA_WINDOW, 32, 0, "0.0"},
      {XA_STRING, 8, 0x41, "nil"},
      {XA_INTEGER, 32, 0x7FFFFFFF, "nil"},
  };
  for (auto &c : cases) {
    unsigned char bytes[sizeof(long)] = {};
    long item = long(c.value);
    // Xlib reads format 32 items from longs and format 8 items from single bytes, so each format
    // needs its own buffer.
    unsigned char *data = c.format == 32 ? reinterpret_cast<unsigned char *>(&item) : bytes;
    bytes[0] = 0x41;
    XChangeProperty(dpy, w, opacity, c.type, c.format, PropModeReplace, data, 1);
    XSync(dpy, False);
    // A value that no row expects, so that a handler which did nothing would be noticed.
    a->alpha[0] = a->alpha[1] = 0.25;
    XEvent e = property(w, opacity);
    handle(e);
    lisp_object alpha = get_frame_param(a, Qalpha);
    if (std::string(c.alpha) == "nil") {
      EXPECT_TRUE(NILP(alpha)) << repr(alpha);
      EXPECT_EQ(a->alpha[0], 1.0);
    } else {
      // Has to stop the test on failure, since XFLOAT_DATA below may only be used on a float.
      ASSERT_TRUE(FLOATP(alpha)) << c.alpha << " " << repr(alpha);
      EXPECT_NEAR(XFLOAT_DATA(alpha), std::stod(c.alpha), 1e-9);
      EXPECT_NEAR(a->alpha[0], std::stod(c.alpha), 1e-9);
      EXPECT_EQ(a->alpha[0], a->alpha[1]);
    }
  }
  // Deleting it makes the frame opaque; frames whose two alphas differ keep theirs.
  XDeleteProperty(dpy, w, opacity);
  a->alpha[0] = a->alpha[1] = 0.25;
  XEvent gone = property(w, opacity, PropertyDelete);
  handle(gone);
  EXPECT_TRUE(NILP(get_frame_param(a, Qalpha)));
  EXPECT_EQ(a->alpha[1], 1.0);
  FRAME_X_OUTPUT(a)->alpha_identical = false;
  a->alpha[0] = 0.25, a->alpha[1] = 0.75;
  handle(gone);
  EXPECT_EQ(a->alpha[0], 0.25);
  EXPECT_EQ(a->alpha[1], 0.75);
}

TEST_F(XState, WindowManagerProtocols) {
  Window w = FRAME_X_WINDOW(a);
  Atom protocols = dpyinfo->atom_wm_protocols;
  // Delete: an event for the frame's window, the toolkit's for any other.
  XEvent del = message(w, protocols, {long(dpyinfo->atom_wm_delete_window), 4242});
  EXPECT_TRUE(done(del));
  // done() has just thrown its own event away, so exactly one delete event is expected in the
  // queue after this call.
  EXPECT_EQ(handle(del), 0);
  ASSERT_EQ(queued(), kind(delete_window, "a"));
  // The second data item of a protocol message is its time, which becomes the event's timestamp.
  EXPECT_EQ(kbd_buffer_queued(0)->timestamp, 4242u);
  Fdiscard_input();
  XEvent stray = message(dpyinfo->root_window, protocols, {long(dpyinfo->atom_wm_delete_window), 1});
  EXPECT_FALSE(done(stray));
  EXPECT_EQ(queued(), "");
  // Take focus: the user time, which a client's message only moves forward.
  dpyinfo->last_user_time = 1000;
  XEvent focus = message(w, protocols, {long(dpyinfo->atom_wm_take_focus), 5000});
  EXPECT_TRUE(done(focus));
  EXPECT_EQ(dpyinfo->last_user_time, 5000u);
  // The interpreter's and the resource editor's messages need a frame's window.
  EXPECT_FALSE(done(message(dpyinfo->root_window, dpyinfo->atom_done, {0, 1})));
  EXPECT_FALSE(done(message(dpyinfo->root_window, dpyinfo->atom_editres, {})));
  // Unknown protocols and configure denials are ours and ignored.
  EXPECT_TRUE(done(message(w, protocols, {long(dpyinfo->atom_wm_state), 0})));
  EXPECT_TRUE(done(message(w, dpyinfo->atom_wm_configure_denied, {})));
  // Moved: the position the message gives.
  XEvent moved = message(w, dpyinfo->atom_wm_moved, {});
  // This message carries its position as 16-bit items, so the shorts of the union are filled. The
  // negative y checks that the sign survives.
  moved.xclient.format = 16;
  moved.xclient.data.s[0] = 123, moved.xclient.data.s[1] = -45;
  EXPECT_TRUE(done(moved));
  EXPECT_EQ(a->left_pos, 123);
  EXPECT_EQ(a->top_pos, -45);
}

TEST_F(XState, PingIsAnsweredThroughTheRoot) {
  // Another client listening on the root sees the answer.
  Display *listener = XOpenDisplay(x_display_name().c_str());
  ASSERT_NE(listener, nullptr);
  Window root = DefaultRootWindow(listener);
  // The root's substructure mask decides who gets the answer. The selection has to be at the
  // server before the ping is handled, hence the XSync, or the answer would go by unseen.
  XSelectInput(listener, root, SubstructureNotifyMask);
  XSync(listener, False);
  XEvent ping = message(FRAME_X_WINDOW(a), dpyinfo->atom_wm_protocols, {long(dpyinfo->atom_net_wm_ping), 777,
                                                                         long(FRAME_X_WINDOW(a))});
  EXPECT_EQ(handle(ping), 2);
  // The order matters: this sends the answer out to the server, and the XSync on the listener then
  // brings it into the listener's queue. Only after both can the check below, which does not wait,
  // rely on finding it.
  XSync(dpy, False);
  XEvent got;
  bool seen = false;
  XSync(listener, False);
  // Other client messages may arrive on the root, so the loop goes on until one fits. The answer
  // is the ping with its window changed to the root, while the time 777 and the frame's window in
  // the data are unchanged.
  while (!seen && XCheckTypedEvent(listener, ClientMessage, &got))
    seen = got.xclient.window == root && got.xclient.data.l[1] == 777 &&
           got.xclient.data.l[2] == long(FRAME_X_WINDOW(a));
  EXPECT_TRUE(seen);
  XCloseDisplay(listener);
}

TEST_F(XState, SaveYourselfGivesTheSelectedFrameTheCommandLine) {
  char arg0[] = "rerid", arg1[] = "--no-splash";
  char *argv[] = {arg0, arg1, nullptr};
  char **saved_argv = initial_argv;
  int saved_argc = initial_argc;
  // These globals now point at arrays on this function's stack, so they must be restored before it
  // returns.
  initial_argv = argv, initial_argc = 2;
  lisp_object saved_selected = selected_frame;
  selected_frame = a_obj;
  // Reads the command property as text, with each terminating zero byte shown as a bar: two
  // arguments give "rerid|--no-splash|". A missing property gives "absent", which keeps it apart
  // from one that exists but is empty, the answer expected from the frame that is not selected.
  auto command = [&](frame *f) {
    Atom type;
    int format;
    unsigned long n, after;
    unsigned char *data = nullptr;
    XGetWindowProperty(dpy, FRAME_OUTER_WINDOW(f), XA_WM_COMMAND, 0, 100, False, AnyPropertyType, &type, &format,
                       &n, &after, &data);
    std::string s = type == None ? "absent" : std::string(reinterpret_cast<char *>(data), n);
    if (data) XFree(data);
    for (char &c : s)
      if (c == 0) c = '|';
    return s;
  };
  for (frame *f : {a, b}) {
    XEvent e = message(FRAME_OUTER_WINDOW(f), dpyinfo->atom_wm_protocols, {long(dpyinfo->atom_wm_save_yourself), 0});
    EXPECT_TRUE(done(e));
  }
  XSync(dpy, False);
  EXPECT_EQ(command(a), "rerid|--no-splash|");
  EXPECT_EQ(command(b), "");
  selected_frame = saved_selected;
  initial_argv = saved_argv, initial_argc = saved_argc;
}

TEST_F(XState, SyncRequestsReachTheCounters) {
  if (!dpyinfo->xsync_supported) GTEST_SKIP() << "no XSync";
  x_frame_output *out = FRAME_X_OUTPUT(a);
  XSyncValue zero;
  XSyncIntToValue(&zero, 0);
  out->basic_frame_counter = XSyncCreateCounter(dpy, zero);
  // The items after the time are the low half, the high half and the choice of counter, where 0
  // means the basic one. Low 77 and high 3 make 3 * 4294967296 + 77 = 12884901965.
  XEvent basic = message(FRAME_X_WINDOW(a), dpyinfo->atom_wm_protocols,
                         {long(dpyinfo->atom_net_wm_sync_request), 0, 77, 3, 0});
  EXPECT_EQ(handle(basic), 2);
  EXPECT_TRUE(out->basic_value_pending);
  EXPECT_EQ(out->pending_basic_counter_value, (int64_t(3) << 32) + 77);
  // The request is only noted when it arrives. The counter gets the value once the frame is up to
  // date, which tells the manager that the redraw is finished.
  XTframe_up_to_date(a);
  XSyncValue v;
  ASSERT_TRUE(XSyncQueryCounter(dpy, out->basic_frame_counter, &v));
  EXPECT_EQ(XSyncValueHigh32(v), 3);
  EXPECT_EQ(XSyncValueLow32(v), 77u);
  // The low half has its top bit set, so it must be added as an unsigned number: 4294967296 +
  // 4294967294 = 8589934590. Taken as a signed 32-bit value it would be -2 and the sum would come
  // out too small.
  XEvent extended = message(FRAME_X_WINDOW(a), dpyinfo->atom_wm_protocols,
                            {long(dpyinfo->atom_net_wm_sync_request), 0, long(0xfffffffeUL), 1, 1});
  EXPECT_EQ(handle(extended), 2);
  EXPECT_TRUE(out->extended_value_pending);
  EXPECT_EQ(out->pending_extended_counter_value, (int64_t(1) << 32) + 0xfffffffe);
  XSyncDestroyCounter(dpy, out->basic_frame_counter);
  // The counter is gone from the server, so its number and the pending value are cleared to keep
  // the frame's later cleanup from using them.
  out->basic_frame_counter = 0;
  out->extended_value_pending = false;
}

TEST_F(XState, HourglassMessagesReachTheirFrame) {
  x_frame_output *out = FRAME_X_OUTPUT(a);
  for (bool shown : {true, false, true}) {
    x_send_hourglass_message(a, shown);
    XSync(dpy, False);
    // Unlike the crafted events, this message really travels through the server. XSync brings it
    // into the queue, and the read loop then delivers it.
    XTread_socket(dpyinfo->terminal_, nullptr);
    EXPECT_EQ(out->hourglass_shown, shown);
    EXPECT_FALSE(FRAME_X_OUTPUT(b)->hourglass_shown);
  }
}

TEST_F(XState, ScrollBarAndEmbedderMessages) {
  // A scroll bar's message becomes a click of the window it protected, in turn.
  lisp_object window = a->root_window;
  Window w = FRAME_X_WINDOW(a);
  for (Atom type : {dpyinfo->atom_rerid_scrollbar, dpyinfo->atom_rerid_horizontal_scrollbar}) {
    // Plays the sender's part: sending a scroll-bar message also queues its window here. The
    // window items of the crafted message are 0, so the click can get its window only from this
    // queue.
    dpyinfo->protected_windows[dpyinfo->n_protected_windows++] = window;
    // The last three items are the part, the portion and the whole, which come out as the click's
    // part 3, x 40 and y 200.
    XEvent bar = message(w, type, {0, 0, 3, 40, 200});
    EXPECT_EQ(handle(bar), 1);
    ASSERT_EQ(kbd_buffer_nr_stored(), 1);
    input_event *e = kbd_buffer_queued(0);
    EXPECT_EQ(e->kind, type == dpyinfo->atom_rerid_scrollbar ? scroll_bar_click : horizontal_scroll_bar_click);
    EXPECT_TRUE(EQ(e->frame_or_window, window));
    EXPECT_EQ(e->part, 3);
    EXPECT_EQ(repr(list2(e->x, e->y)), "(40 200)");
    Fdiscard_input();
  }
  // The two messages above used up the two queued windows.
  XEvent late = message(w, dpyinfo->atom_rerid_scrollbar, {0, 0, 3, 40, 200});
  EXPECT_EQ(handle(late), 1);  // none is waiting: no event
  EXPECT_EQ(queued(), "");
  // The embedder's focus messages move the focus; its others do nothing.
  struct {
    long message;
    std::string events;
  } embeds[] = {{4, kind(focus_in, "a")}, {5, kind(focus_out, "a")}, {1, ""}};
  for (auto &c : embeds) {
    XEvent e = message(w, dpyinfo->atom_xembed, {0, c.message, 0, 0, 0});
    EXPECT_EQ(handle(e), 1);
    EXPECT_EQ(queued(), c.events) << c.message;
    Fdiscard_input();
  }
}

TEST_F(XState, ReparentingEndsEmbeddingAndForgetsTheManager) {
  x_frame_output *out = FRAME_X_OUTPUT(a);
  Window embedder = XCreateSimpleWindow(dpy, dpyinfo->root_window, 0, 0, 10, 10, 0, 0, 0);
  long info[2] = {0, 1};
  XChangeProperty(dpy, FRAME_OUTER_WINDOW(a), dpyinfo->atom_xembed_info, dpyinfo->atom_xembed_info, 32,
                  PropModeReplace, reinterpret_cast<unsigned char *>(info), 2);
  out->parent_window = embedder, out->explicit_parent = true;
  // Values other than the cleared ones, so that the checks below can see that reparenting reset
  // them.
  dpyinfo->wm_type = 2, dpyinfo->net_supported_window = embedder;
  // The embedder had it unmapped: the frame counts as hidden until shown
  // on its own, without waiting for the map here.
  make_frame_visible_1(a, 0);
  bool saved_lax_positioning = x_lax_frame_positioning;
  x_lax_frame_positioning = true;
  // No window is really reparented here. The event names the root as the new parent, and that is
  // what ends the embedding.
  XEvent e = any_event(ReparentNotify, FRAME_OUTER_WINDOW(a));
  e.xreparent.window = FRAME_OUTER_WINDOW(a);
  e.xreparent.parent = dpyinfo->root_window;
  handle(e);
  x_lax_frame_positioning = saved_lax_positioning;
  XSync(dpy, False);
  EXPECT_FALSE(out->explicit_parent);
  EXPECT_EQ(out->parent_window, dpyinfo->root_window);
  EXPECT_EQ(dpyinfo->wm_type, 0);
  EXPECT_EQ(dpyinfo->net_supported_window, Window(None));
  Atom type = None;
  int format;
  unsigned long n, after;
  unsigned char *data = nullptr;
  XGetWindowProperty(dpy, FRAME_OUTER_WINDOW(a), dpyinfo->atom_xembed_info, 0, 2, False, AnyPropertyType, &type,
                     &format, &n, &after, &data);
  if (data) XFree(data);
  // The server reports type None for a property that does not exist, so this says that the
  // embedding information was deleted.
  EXPECT_EQ(type, Atom(None));
  XWindowAttributes attrs;
  XGetWindowAttributes(dpy, FRAME_OUTER_WINDOW(a), &attrs);
  EXPECT_NE(attrs.map_state, IsUnmapped);  // shown on its own
  // The manager's check window going away is forgotten; others are not.
  dpyinfo->net_supported_window = embedder;
  XEvent other = any_event(DestroyNotify, FRAME_X_WINDOW(b));
  other.xdestroywindow.window = FRAME_X_WINDOW(b);
  EXPECT_TRUE(done(other));
  EXPECT_EQ(dpyinfo->net_supported_window, embedder);
  XEvent gone = any_event(DestroyNotify, embedder);
  gone.xdestroywindow.window = embedder;
  EXPECT_TRUE(done(gone));
  EXPECT_EQ(dpyinfo->net_supported_window, Window(None));
  XDestroyWindow(dpy, embedder);
}

TEST_F(XState, WmStatePropertyIconifiesAndShows) {
  // Without a manager that announces the hidden state, WM_STATE alone says
  // whether the frame is iconic.
  Window w = FRAME_X_WINDOW(a);
  // WM_STATE counts only as a format 32 property with both of its items: the rows with one item or
  // with format 8 change nothing, although their value says iconic. An embedded frame and a child
  // frame ignore a well-formed one.
  struct {
    long state;
    int format, items;
    bool iconified;
    const char *why;  // blank: a top-level frame; else what keeps it out
    std::string events;
    bool iconified_after;
  } cases[] = {
      {NormalState, 32, 2, true, "", kind(deiconify, "a"), false},
      {NormalState, 32, 2, false, "", "", false},
      {IconicState, 32, 2, false, "", kind(iconify, "a"), true},
      {IconicState, 32, 1, false, "", "", false},
      {IconicState, 8, 2, false, "", "", false},
      {IconicState, 32, 2, false, "embedded", "", false},
      {IconicState, 32, 2, false, "child", "", false},
      {NormalState, 32, 2, true, "child", "", true},
  };
  for (auto &c : cases) {
    std::string why = c.why;
    long data[2] = {c.state, 0};
    char bytes[2] = {char(c.state), 0};
    XChangeProperty(dpy, w, dpyinfo->atom_wm_state, dpyinfo->atom_wm_state, c.format, PropModeReplace,
                    c.format == 32 ? reinterpret_cast<unsigned char *>(data) : reinterpret_cast<unsigned char *>(bytes),
                    c.items);
    XSync(dpy, False);
    a->iconified = c.iconified, a->visible = !c.iconified;
    FRAME_X_OUTPUT(a)->explicit_parent = why == "embedded";
    a->parent_frame = why == "child" ? b_obj : Qnil;
    XEvent e = property(w, dpyinfo->atom_wm_state);
    EXPECT_FALSE(done(e));
    // done() may have changed the state already, so the row's start is set again before the full
    // handler runs.
    a->iconified = c.iconified, a->visible = !c.iconified;
    Fdiscard_input();
    handle(e);
    std::string label = std::to_string(c.state) + " " + std::to_string(c.format) + " " + why;
    EXPECT_EQ(queued(), c.events) << label;
    EXPECT_EQ(a->iconified, c.iconified_after) << label;
    EXPECT_EQ(a->visible, c.iconified_after ? 0u : 1u) << label;
    Fdiscard_input();
  }
  a->parent_frame = Qnil;
  FRAME_X_OUTPUT(a)->explicit_parent = false;
}

TEST_F(XState, MappingSetsTheOpaqueRegionWhenTheVisualHasAlpha) {
  Window w = FRAME_X_WINDOW(a);
  // Gives the region's numbers as text. "absent" means there is no property, while an empty string
  // means one without rectangles, which tells the manager that no part of the window is opaque.
  auto region = [&] {
    Atom type = None;
    int format;
    unsigned long n, after;
    unsigned char *data = nullptr;
    XGetWindowProperty(dpy, w, dpyinfo->atom_net_wm_opaque_region, 0, 16, False, AnyPropertyType, &type, &format,
                       &n, &after, &data);
    std::string out = type == None ? "absent" : "";
    for (unsigned long i = 0; i < n; i++) out += (i ? " " : "") + std::to_string(reinterpret_cast<long *>(data)[i]);
    if (data) XFree(data);
    return out;
  };
  int saved_bits = dpyinfo->alpha_bits;
  double saved_background = a->alpha_background;
  // The order of the rows matters, since the property stays on the window between them. The first
  // must come before something has been written; the third shows that a translucent background
  // empties the region left by the second, and the fourth that it can be set again.
  struct {
    int alpha_bits;
    double background;
    const char *want;
  } cases[] = {{0, 1.0, "absent"}, {8, 1.0, "0 0 40 30"}, {8, 0.5, ""}, {8, 1.0, "0 0 40 30"}};
  for (auto &c : cases) {
    dpyinfo->alpha_bits = c.alpha_bits;
    a->alpha_background = c.background;
    XEvent e = any_event(MapNotify, w);
    e.xmap.window = w;
    handle(e);
    XSync(dpy, False);
    EXPECT_EQ(region(), c.want) << c.alpha_bits << " " << c.background;
  }
  dpyinfo->alpha_bits = saved_bits;
  a->alpha_background = saved_background;
}

TEST_F(XState, ConfigureReadsThePositionAndQueuesMoves) {
  Window w = FRAME_X_WINDOW(a);
  a->visible = 1;
  // The real window is moved as well, so that the server and the crafted event give the same
  // position.
  XMoveWindow(dpy, w, 7, 9);
  XSync(dpy, False);
  XEvent moved = configure(w, 7, 9, 40, 30);
  handle(moved);
  EXPECT_EQ(queued(), kind(move_frame, "a"));
  EXPECT_EQ(a->left_pos, 7);
  EXPECT_EQ(a->top_pos, 9);
  Fdiscard_input();
  XEvent again = configure(w, 7, 9, 40, 30);
  handle(again);
  EXPECT_EQ(queued(), "");  // where it was: no news
  // A child frame's position is in its parent's window.
  Window bw = FRAME_X_WINDOW(b);
  XMoveWindow(dpy, bw, 100, 100);
  // The parent stands at 100,100, so the child is at 111,113 on the screen. The checks want 11,13,
  // the position inside the parent.
  XReparentWindow(dpy, w, bw, 11, 13);
  XSync(dpy, False);
  a->parent_frame = b_obj;
  XEvent child = configure(w, 11, 13, 40, 30);
  handle(child);
  EXPECT_EQ(a->left_pos, 11);
  EXPECT_EQ(a->top_pos, 13);
  EXPECT_EQ(queued(), kind(move_frame, "a"));
  Fdiscard_input();
  // Puts the frame back on the root in both the frame record and the server's window tree, so that
  // the two agree when the frames are freed.
  a->parent_frame = Qnil;
  XReparentWindow(dpy, w, dpyinfo->root_window, 0, 0);
  XSync(dpy, False);
  // A tooltip takes the new size and is redrawn whole; it never queues moves.
  b->tooltip = true, b->visible = 1, b->garbaged = false;
  XEvent tip = configure(bw, 100, 100, 50, 60);
  handle(tip);
  EXPECT_TRUE(b->garbaged);
  EXPECT_EQ(b->native_width, 50);
  EXPECT_EQ(b->native_height, 60);
  EXPECT_EQ(queued(), "");
  b->garbaged = false;
  handle(tip);
  EXPECT_FALSE(b->garbaged);  // the same size again
  b->tooltip = false;
}

TEST_F(XState, ExposureOfAShownFrameAndVisibility) {
  Window w = FRAME_X_WINDOW(a);
  a->visible = 1, a->garbaged = false;
  // A frame without a frame widget redraws the rectangle itself.
  XEvent e = any_event(Expose, w);
  e.xexpose.width = 10, e.xexpose.height = 10;
  EXPECT_TRUE(done(e));
  XEvent g = any_event(GraphicsExpose, w);
  g.xgraphicsexpose.drawable = w;
  g.xgraphicsexpose.width = 10, g.xgraphicsexpose.height = 10;
  EXPECT_TRUE(done(g));
  // The drawable lies where other events keep their window, so this also changes which frame
  // done() looks up. The root belongs to no frame, and the event is left for others.
  g.xgraphicsexpose.drawable = dpyinfo->root_window;
  EXPECT_FALSE(done(g));
  for (int state : {VisibilityFullyObscured, VisibilityPartiallyObscured, VisibilityUnobscured}) {
    XEvent v = any_event(VisibilityNotify, w);
    v.xvisibility.state = state;
    EXPECT_FALSE(done(v));
    EXPECT_EQ(FRAME_X_OUTPUT(a)->visibility_state, state);
  }
  // The tooltip's window going away is forgotten.
  tip_window = FRAME_X_WINDOW(b);
  XEvent unmap = any_event(UnmapNotify, tip_window);
  unmap.xunmap.window = tip_window;
  handle(unmap);
  EXPECT_EQ(tip_window, Window(None));
}

// The compositor peer, on DISPLAY.
x_peer start_compositor() { return start_x_peer_script("compositor-peer"); }

TEST_F(XState, FrameDrawnMessagesThroughTheReadLoop) {
  x_peer peer = start_compositor();
  if (peer.pid < 0) GTEST_SKIP() << "the compositor peer did not start";
  x_frame_output *out = FRAME_X_OUTPUT(a);
  dpyinfo->server_time_monotonic = true;
  // The frame stops waiting only if both halves match its counter: low 8 with high 2 is 2 *
  // 4294967296 + 8, while low 8 with high 0 is just 8 and leaves it waiting.
  struct {
    int64_t counter;         // the frame's value when the message comes
    uint32_t clow, chigh;    // the value the message names
    bool still_waiting;
  } cases[] = {
      {(int64_t(2) << 32) + 8, 8, 2, false},
      {(int64_t(2) << 32) + 8, 8, 0, true},
      {12, 12, 0, false},
      {12, 16, 0, true},
  };
  for (auto &c : cases) {
    out->current_extended_counter_value = c.counter;
    out->waiting_for_frame_drawn = true;
    out->frame_drawn_timed_out = true;
    // The peer's message gives 1500 as the time of drawing, so the duration must come out as 1500
    // - 1000 = 500. Starting it at -1 shows that it was set anew. The duration and the timeout
    // flag are updated even when the counter value does not match.
    out->frame_start_time = 1000;
    out->last_frame_duration = -1;
    ASSERT_EQ(x_peer_command(peer, "drawn " + std::to_string(FRAME_OUTER_WINDOW(a)) + " 1500 0 " +
                                       std::to_string(c.clow) + " " + std::to_string(c.chigh)),
              "ok");
    // Brings the messages that have reached the server into Xlib's queue, from which the read loop
    // on the next line takes them.
    XSync(dpy, False);
    XTread_socket(dpyinfo->terminal_, nullptr);
    EXPECT_EQ(out->waiting_for_frame_drawn, c.still_waiting) << c.clow << " " << c.chigh;
    EXPECT_FALSE(out->frame_drawn_timed_out);
    EXPECT_EQ(out->last_frame_duration, 500);
  }
  // Another frame's message leaves this one's wait alone.
  out->waiting_for_frame_drawn = true;
  // The message below names the value 0, so the counter would match and only the window tells the
  // frames apart.
  out->current_extended_counter_value = 0;
  ASSERT_EQ(x_peer_command(peer, "drawn " + std::to_string(FRAME_OUTER_WINDOW(b)) + " 1500 0 0 0"), "ok");
  XSync(dpy, False);
  XTread_socket(dpyinfo->terminal_, nullptr);
  EXPECT_TRUE(out->waiting_for_frame_drawn);
  out->waiting_for_frame_drawn = false;
  stop_x_peer(peer);
}

}  // namespace
