// Reading other clients' selections with input blocked (the waits then read
// X events themselves), and client messages of registered drag-and-drop
// types turned into input events, against the private server of
// test/x11/with-xvfb and owners of test/x11/xselect-get-owner.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>

#include <cstring>
#include <string>

#include <X11/Xatom.h>

#include "alloc.h"
#include "child_process.h"
#include "eval.h"
#include "frame.h"
#include "globals.h"
#include "keyboard.h"
#include "lisp_test_util.h"
#include "lisp_world.h"
#include "lread.h"
#include "x_frame.h"
#include "xselect.h"
#include "xterm-display.h"
#include "xvfb_server.h"

namespace {

// Gives each test a frame on the private display and, when it asks for one, a child process that
// owns SECONDARY. The test process only makes requests, so every reply has to cross the X server
// from another client.
class XSelectGet : public XTerminalTest {
 protected:
  void SetUp() override {
    XTerminalTest::SetUp();
    // With no display there is no frame to make and fr stays nil, which TearDown checks before
    // freeing. Tests that use the fixture's display assert dpyinfo first.
    if (!dpyinfo) return;
    fr = make_test_x_frame(dpyinfo);
    saved_timeout = x_selection_timeout;
  }
  void TearDown() override {
    x_selection_timeout = saved_timeout;
    // Tests that start no owner must not reach kill: a pid of 0 or -1 would signal the whole
    // process group, or every process this one may signal.
    if (owner.pid > 0) {
      kill(owner.pid, SIGKILL);
      finish_child(owner);
    }
    // The frame's window lives on the fixture's display, so it is freed before the base class
    // tears down.
    if (!NILP(fr)) free_test_x_frame(fr);
    XTerminalTest::TearDown();
  }
  // Start an owner of SECONDARY answering by MODE and wait until it owns it.
  bool start_owner(const std::vector<std::string> &mode) {
    std::vector<std::string> argv = {"/usr/bin/python3", std::string(RERID_SOURCE_DIR) + "/test/x11/xselect-get-owner",
                                     "SECONDARY"};
    // The mode words follow SECONDARY as separate arguments, so {"incr", "3", "abc", "defgh"}
    // gives the script four more.
    argv.insert(argv.end(), mode.begin(), mode.end());
    owner = start_child(argv);
    return owner.pid > 0 && read_until(owner, "ready");
  }
  // The value or the error of a request made with input blocked.
  std::string blocked_request() {
    // Stays nil if the request returns nil, so a refused selection prints as "nil", while a
    // signalled error is told apart by its "error " prefix.
    lisp_object v = Qnil;
    // An error leaves the lambda before unblock_input runs. Putting the saved level back
    // afterwards keeps input from staying blocked for the next request or test.
    int level = interrupt_input_blocked;
    lisp_object err = error_from([&] {
      block_input();
      v = x_get_foreign_selection(QSECONDARY, QSTRING, Qnil, XFRAME(fr));
      unblock_input();
    });
    interrupt_input_blocked = level;
    return NILP(err) ? repr(v) : "error " + repr(err);
  }
  lisp_object fr = Qnil;
  intmax_t saved_timeout = 0;
  child_process owner;
};

TEST_F(XSelectGet, BlockedInputReadsTheReplyAndItsChunksItself) {
  ASSERT_NE(dpyinfo, nullptr);
  ASSERT_TRUE(start_owner({"incr", "3", "abc", "defgh"}));
  x_selection_timeout = 5000;
  // The two chunks, "abc" and "defgh", must come back joined in order as one string.
  EXPECT_EQ(blocked_request(), "\"abcdefgh\"");
}

TEST_F(XSelectGet, BlockedInputWithNoTimeLimitLooksOnceThenTimesOut) {
  ASSERT_NE(dpyinfo, nullptr);
  ASSERT_TRUE(start_owner({"silent"}));
  // With a zero limit and an owner that never answers, the request must still end in the timeout
  // error rather than wait forever. The second round checks that a nonzero limit ends the same
  // way.
  x_selection_timeout = 0;
  EXPECT_EQ(blocked_request(), "error (error \"Timed out waiting for reply from selection owner\")");
  x_selection_timeout = 200;
  EXPECT_EQ(blocked_request(), "error (error \"Timed out waiting for reply from selection owner\")");
}

TEST_F(XSelectGet, ARefusalIsNil) {
  ASSERT_NE(dpyinfo, nullptr);
  ASSERT_TRUE(start_owner({"refuse"}));
  x_selection_timeout = 5000;
  EXPECT_EQ(blocked_request(), "nil");
}

// A client message of TYPE in FORMAT whose items are a, b, c ... or 1, 2, 3 ...
XClientMessageEvent message(x_display_info *dpyinfo, lisp_object fr, Atom type, int format) {
  XClientMessageEvent e;
  // Zeroes the whole event, so fields not set below and data for a format other than 8, 16 or 32
  // have defined contents.
  memset(&e, 0, sizeof e);
  e.type = ClientMessage;
  e.display = dpyinfo->display;
  e.window = FRAME_X_OUTPUT(XFRAME(fr))->window_desc;
  e.message_type = type;
  e.format = format;
  // The data is a union of 20 bytes, 10 shorts or 5 longs. The extra bounds on i keep the 16 and
  // 32 cases inside their arrays.
  for (int i = 0; i < 20; i++) {
    if (format == 8) e.data.b[i] = char('a' + i);
    if (format == 16 && i < 10) e.data.s[i] = short(i + 1);
    if (format == 32 && i < 5) e.data.l[i] = i + 1;
  }
  return e;
}

TEST_F(XSelectGet, RegisteredClientMessagesBecomeDropEvents) {
  ASSERT_NE(dpyinfo, nullptr);
  Fx_register_dnd_atom(build_string("RERID_DND_TEST"), fr);
  Fx_register_dnd_atom(build_string("RERID_DND_TEST"), fr);  // once only
  Atom type = XInternAtom(dpyinfo->display, "RERID_DND_TEST", False);
  int registered = 0;
  // Adds one for each entry equal to the atom, so a second registration that appended a duplicate
  // would give 2.
  for (ptrdiff_t i = 0; i < dpyinfo->dnd_atoms_length; i++) registered += dpyinfo->dnd_atoms[i] == type;
  EXPECT_EQ(registered, 1);

  Window child;
  int root_x, root_y;
  // Turns the point (5, 7) of the frame's window into root coordinates. The handler gets those and
  // has to map them back, hence the "5 7" expected of the event wherever the window lies.
  XTranslateCoordinates(dpyinfo->display, FRAME_X_OUTPUT(XFRAME(fr))->window_desc, dpyinfo->root_window, 5, 7,
                        &root_x, &root_y, &child);
  struct {
    int format;
    std::string data;
  } cases[] = {
      {8, "\"abcdefghijklmnopqrst\""},
      {16, "[1 2 3 4 5 6 7 8 9 10]"},
      {32, "[1 2 3 4 5]"},
  };
  for (auto &c : cases) {
    XClientMessageEvent e = message(dpyinfo, fr, type, c.format);
    input_event ev;
    clear_input_event(&ev);
    ev.arg = Qnil;
    ASSERT_EQ(x_handle_dnd_message(XFRAME(fr), &e, dpyinfo, &ev, true, root_x, root_y), 1) << c.format;
    EXPECT_EQ(ev.kind, drag_n_drop);
    EXPECT_TRUE(EQ(ev.frame_or_window, fr));
    EXPECT_EQ(repr(ev.x) + " " + repr(ev.y), "5 7");
    // The AREF calls below need a vector of type name, frame, format and data, so the test stops
    // here if there is none.
    ASSERT_TRUE(VECTORP(ev.arg));
    EXPECT_EQ(repr(AREF(ev.arg, 0)), "\"RERID_DND_TEST\"");
    EXPECT_TRUE(EQ(AREF(ev.arg, 1), fr));
    EXPECT_EQ(repr(AREF(ev.arg, 2)), std::to_string(c.format));
    EXPECT_EQ(repr(AREF(ev.arg, 3)), c.data) << c.format;
  }
}

TEST_F(XSelectGet, OtherClientMessagesMakeNoEvent) {
  ASSERT_NE(dpyinfo, nullptr);
  Fx_register_dnd_atom(build_string("RERID_DND_ODD"), fr);
  Atom registered = XInternAtom(dpyinfo->display, "RERID_DND_ODD", False);
  Atom unregistered = XInternAtom(dpyinfo->display, "RERID_DND_UNREGISTERED", False);
  struct {
    Atom type;
    int format;
  } cases[] = {{unregistered, 32}, {registered, 0}, {registered, 7}, {registered, 64}};
  // Each case has a single reason to be turned down: the first has a usable format but an
  // unregistered type, the others a registered type with a format that is not 8, 16 or 32.
  for (auto &c : cases) {
    XClientMessageEvent e = message(dpyinfo, fr, c.type, 32);
    // The message is built as format 32 and only then relabelled, so the payload is the same in
    // all cases.
    e.format = c.format;
    input_event ev;
    clear_input_event(&ev);
    ev.arg = Qnil;
    EXPECT_EQ(x_handle_dnd_message(XFRAME(fr), &e, dpyinfo, &ev, false, 0, 0), 0) << c.format;
    EXPECT_EQ(ev.kind, no_event);
  }
}

TEST_F(XSelectGet, TrackedOwnersFollowXFixesNotifications) {
  ASSERT_NE(dpyinfo, nullptr);
  ASSERT_TRUE(dpyinfo->xfixes_supported);
  ASSERT_NE(dpyinfo->selection_tracking_window, Window(None));
  // The all-ones window means "not tracked", as distinct from None, which means tracked but
  // without an owner.
  EXPECT_EQ(x_find_selection_owner(dpyinfo, XA_PRIMARY), Window(0xffffffff));  // not tracked
  EXPECT_EQ(x_find_selection_owner(dpyinfo, dpyinfo->atom_clipboard), Window(None));
  Window own = FRAME_X_OUTPUT(XFRAME(fr))->window_desc;
  XSetSelectionOwner(dpyinfo->display, dpyinfo->atom_clipboard, own, CurrentTime);
  // The round trip makes the server carry out the owner change and deliver its notification before
  // XPending is asked; otherwise the loop could find nothing.
  XSync(dpyinfo->display, False);
  int seen = 0;
  block_input();
  while (XPending(dpyinfo->display) > 0) {
    XEvent e;
    XNextEvent(dpyinfo->display, &e);
    seen += x_handle_xfixes_selection_event(dpyinfo, &e);
  }
  unblock_input();
  EXPECT_EQ(seen, 1);
  EXPECT_EQ(x_find_selection_owner(dpyinfo, dpyinfo->atom_clipboard), own);
  XSetSelectionOwner(dpyinfo->display, dpyinfo->atom_clipboard, None, CurrentTime);
  XSync(dpyinfo->display, False);
}

TEST_F(XSelectGet, ATrackedSelectionIsAnsweredWithoutARequest) {
  // A second connection to the same server runs through the proxy, so its requests can be counted
  // while the fixture's own connection plays the other client.
  scoped_xtrace proxy(x_display_name());
  if (proxy.name.empty()) GTEST_SKIP() << "xtrace could not be started";
  x_display_info *traced = open_x_terminal(proxy.name);
  ASSERT_NE(traced, nullptr);
  ASSERT_TRUE(traced->xfixes_supported);
  lisp_object traced_frame = make_test_x_frame(traced);
  lisp_object exists = intern("x-selection-exists-p");
  // The requests the traced connection makes for one call, the closing sync
  // left out, and the answer.
  auto ask = [&](lisp_object selection, int *requests) {
    XSync(traced->display, False);
    int before = count_requests(proxy, "");
    lisp_object answer = call2(exists, selection, traced_frame);
    // This sync is itself a request and also pushes out whatever the call left buffered. For
    // PRIMARY the count grows by 2, and taking off 1 leaves the single request of the call.
    XSync(traced->display, False);
    *requests = count_requests(proxy, "") - before - 1;
    return answer;
  };
  // The traced connection takes the owner changes XFixes reports.
  auto take_notifications = [&] {
    // The order matters: the first sync makes the server process the owner change, the second then
    // brings the resulting notification to the traced connection. Swapped, the loop could run
    // before the event exists.
    XSync(dpyinfo->display, False);
    XSync(traced->display, False);
    block_input();
    while (XPending(traced->display) > 0) {
      XEvent e;
      XNextEvent(traced->display, &e);
      x_handle_xfixes_selection_event(traced, &e);
    }
    unblock_input();
  };
  int requests = -1;
  // PRIMARY is not tracked: asking costs a request, which the proxy sees.
  ask(QPRIMARY, &requests);
  EXPECT_EQ(requests, 1);
  EXPECT_TRUE(NILP(ask(QCLIPBOARD, &requests)));
  EXPECT_EQ(requests, 0);
  // Another client takes CLIPBOARD, then gives it up.
  XSetSelectionOwner(dpyinfo->display, dpyinfo->atom_clipboard, FRAME_X_OUTPUT(XFRAME(fr))->window_desc, CurrentTime);
  take_notifications();
  EXPECT_TRUE(EQ(ask(QCLIPBOARD, &requests), Qt));
  EXPECT_EQ(requests, 0);
  XSetSelectionOwner(dpyinfo->display, dpyinfo->atom_clipboard, None, CurrentTime);
  take_notifications();
  EXPECT_TRUE(NILP(ask(QCLIPBOARD, &requests)));
  EXPECT_EQ(requests, 0);
  // The frame belongs to the traced terminal, so it goes first.
  free_test_x_frame(traced_frame);
  x_delete_terminal(traced->terminal_);
}

TEST_F(XSelectGet, PropertiesAreReadWholeInPiecesOfTheQuantum) {
  ASSERT_NE(dpyinfo, nullptr);
  Display *dpy = dpyinfo->display;
  Window w = FRAME_X_OUTPUT(XFRAME(fr))->window_desc;
  Atom prop = XInternAtom(dpy, "RERID_BIG", False);
  // Larger than one piece: a property read in one request would be cut.
  ptrdiff_t n = selection_quantum(dpyinfo) + selection_quantum(dpyinfo) / 4 + 3;
  std::string big(size_t(n), '\0');
  // The i / 4096 term shifts the 26-letter cycle at every 4096 bytes, so a piece lost, repeated or
  // out of place shows up in the comparison. Byte 4096 is 'v', where the plain cycle would give
  // 'u'.
  for (ptrdiff_t i = 0; i < n; i++) big[size_t(i)] = char('a' + (i * 7 + i / 4096) % 26);
  // Appended in pieces that fit a request.
  XDeleteProperty(dpy, w, prop);
  // Each append carries at most 4 MiB and the last one the remainder: 5 MiB would go as 4 and 1.
  // The property is deleted beforehand because appending would keep old contents.
  for (ptrdiff_t at = 0; at < n; at += 1 << 22) {
    ptrdiff_t len = n - at < (1 << 22) ? n - at : 1 << 22;
    XChangeProperty(dpy, w, prop, XA_STRING, 8, PropModeAppend,
                    reinterpret_cast<const unsigned char *>(big.data()) + at, int(len));
  }
  XSync(dpy, False);
  unsigned char *data = nullptr;
  ptrdiff_t bytes = 0;
  Atom type;
  int format;
  unsigned long items;
  x_get_window_property(dpy, w, prop, &data, &bytes, &type, &format, &items);
  ASSERT_NE(data, nullptr);
  EXPECT_EQ(bytes, n);
  EXPECT_EQ(type, Atom(XA_STRING));
  EXPECT_EQ(format, 8);
  EXPECT_TRUE(memcmp(data, big.data(), size_t(n)) == 0);
  // A zero byte follows the data and is not counted in bytes.
  EXPECT_EQ(data[n], 0);
  xfree(data);

  // 32-bit items come packed, four bytes each.
  long longs[] = {1, long(0xffffffff), 7};
  // Xlib takes format 32 items as an array of long, even where long has eight bytes. The three
  // items must therefore read back as 12 bytes, not 24.
  XChangeProperty(dpy, w, prop, XA_CARDINAL, 32, PropModeReplace, reinterpret_cast<unsigned char *>(longs), 3);
  XSync(dpy, False);
  x_get_window_property(dpy, w, prop, &data, &bytes, &type, &format, &items);
  ASSERT_NE(data, nullptr);
  uint32_t want[] = {1, 0xffffffff, 7};
  EXPECT_EQ(bytes, 12);
  EXPECT_EQ(items, 3u);
  EXPECT_TRUE(memcmp(data, want, 12) == 0);
  xfree(data);

  // A missing property is no data.
  XDeleteProperty(dpy, w, prop);
  x_get_window_property(dpy, w, prop, &data, &bytes, &type, &format, &items);
  // Until this call data still held the pointer freed above, so a null here can only have been
  // stored by the call.
  EXPECT_EQ(data, nullptr);
  EXPECT_EQ(type, Atom(None));
}

}  // namespace
