// Drags without a drop protocol on private servers, with the session's
// state set as a running drag would have it: motion over and drops on our
// own frames, the emulated middle-click paste (against another client and
// a real xterm), the tooltip that follows the pointer over two monitors,
// the drag ending when its display is lost or deleted, and frames a drag
// keeps from deletion.
#include "x_frame.h"

#include "frame_world.h"  // gtest before Xlib

#include <X11/Xatom.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "alloc.h"
#include "child_process.h"
#include "dispnew.h"
#include "eval.h"
#include "fns.h"
#include "frame.h"
#include "globals.h"
#include "keyboard.h"
#include "lisp_test_util.h"
#include "lisp_world.h"
#include "lread.h"
#include "terminal.h"
#include "xfns.h"
#include "xselect.h"
#include "xterm-display.h"
#include "xterm-dnd.h"
#include "xvfb_server.h"

namespace {

// Forget every drag a test set up.
void reset_drag_state() {
  // Both flags and the frame pointers go together, because the drag tests set them together and a
  // leftover pointer could name a frame the next test has freed.
  x_dnd_in_progress = x_dnd_waiting_for_finish = false;
  x_dnd_frame = x_dnd_finish_frame = nullptr;
  x_dnd_finish_display = nullptr;
  x_dnd_last_seen_window = x_dnd_last_seen_toplevel = 0;
  x_dnd_last_protocol_version = -1;
  x_dnd_last_motif_style = 0;
  x_dnd_motif_setup_p = false;
  x_dnd_allow_current_frame = false;
  x_dnd_action = None;
  x_dnd_action_symbol = Qnil;
  x_dnd_movement_frame = x_dnd_wheel_frame = x_dnd_return_frame_object = nullptr;
  x_dnd_run_unsupported_drop_function = false;
  x_dnd_unsupported_drop_data = Qnil;
  x_dnd_update_tooltip = false;
  x_dnd_monitors = Qnil;
  x_dnd_last_tooltip_valid = false;
  x_dnd_use_toplevels = false;
  x_dnd_waiting_for_motif_finish = 0;
  x_dnd_waiting_for_motif_finish_display = nullptr;
  // Ownership of the target array lies with this global. It is freed and then cleared with its
  // count, so the next set_targets, which frees whatever the pointer holds, does not free the same
  // array twice.
  xfree(x_dnd_targets);
  x_dnd_targets = nullptr;
  x_dnd_n_targets = 0;
}

// The drag's targets, interned on DPYINFO.
void set_targets(x_display_info *dpyinfo, std::initializer_list<const char *> names) {
  // The previous list is replaced, not extended. The array holds exactly as many atoms as names
  // were given, and the count must match it because the pointer carries no length.
  xfree(x_dnd_targets);
  x_dnd_n_targets = int(names.size());
  x_dnd_targets = static_cast<Atom *>(xmalloc(sizeof(Atom) * names.size()));
  int i = 0;
  // False makes the server create an atom that does not exist yet, so a target name no client has
  // used still gets a real atom.
  for (const char *name : names) x_dnd_targets[i++] = XInternAtom(dpyinfo->display, name, False);
}

lisp_object eval_text(const char *text) {
  // Reading returns a cons of the object and the end position, so Fcar takes the object; text
  // after the first form is not evaluated. The Qt argument to Feval selects lexical binding.
  return Feval(Fcar(Fread_from_string(build_string(text), Qnil, Qnil)), Qt);
}

// Every drag-n-drop event in the ring; the others are dropped.
std::vector<input_event> drop_events() {
  // Fetching empties the whole ring, so a second call finds only what was stored since. TearDown
  // relies on this to clear events and ignores the result.
  std::vector<input_event> found;
  input_event e;
  while (kbd_buffer_fetch(&e))
    if (e.kind == drag_n_drop) found.push_back(e);
  return found;
}

// The button events another client's window got, as "press 2 T+1 x,y root x,y".
std::string button_events(Display *peer) {
  // This round trip brings in what the server had already queued for the peer. The sender must
  // sync its own connection first, or its clicks may still sit in its output buffer and be missed
  // here.
  XSync(peer, False);
  std::string seen;
  // XPending is checked before each XNextEvent, which would otherwise block forever on an empty
  // queue.
  while (XPending(peer)) {
    XEvent e;
    XNextEvent(peer, &e);
    if (e.type != ButtonPress && e.type != ButtonRelease) continue;
    const XButtonEvent &b = e.xbutton;
    char line[160];
    // The last three fields tell a synthetic click from a real one's details: a click sent with
    // XSendEvent reads "sent 1". Each event ends in a semicolon, so two events join into one
    // comparable string.
    snprintf(line, sizeof line, "%s %u %lu %d,%d %d,%d state %u sub %lu same %d sent %d;",
             e.type == ButtonPress ? "press" : "release", b.button, b.time, b.x, b.y, b.x_root, b.y_root, b.state,
             b.subwindow, b.same_screen, b.send_event);
    seen += line;
  }
  return seen;
}

// Fixture with two frames of the program on one display: source plays the frame a drag started
// from, other a frame to drop on. A second connection, peer, is opened when a test first wants a
// foreign window. The frames' fixed root positions are what the tests subtract to get expected
// frame coordinates.
class XDndDrop : public XTerminalTest {
 protected:
  void SetUp() override {
    XTerminalTest::SetUp();
    // A skip or fatal failure in the base SetUp does not stop this function by itself. Returning
    // here leaves dpy null, and TearDown takes that as the sign that nothing below was created.
    if (IsSkipped() || HasFatalFailure()) return;
    load_shipped_lisp({"macroexp", "base", "windows"});
    dpy = dpyinfo->display;
    // These origins are repeated as literals in the tests: 100, 50 for source and 300, 300 for
    // other. Changing them here changes every expected coordinate there.
    source = make_frame_at(100, 50);
    other = make_frame_at(300, 300);
    set_targets(dpyinfo, {"text/plain", "UTF8_STRING"});
    x_dnd_wanted_action = dpyinfo->atom_xdndactioncopy;
    // The emulated drop sets this variable to dont-save, so its value is kept for TearDown to put
    // back.
    saved_deactivate = Vdeactivate_mark;
  }
  void TearDown() override {
    if (dpy) {
      // The ring is emptied while both frames still exist, since stored drop events refer to them.
      drop_events();
      reset_drag_state();
      Vx_dnd_native_test_function = Qnil;
      x_dnd_use_unsupported_drop = true;
      Vdeactivate_mark = saved_deactivate;
      // The emulated drop stores its time here, while the no-click test expects 0, so the value
      // must not leak from one test into the next.
      dpyinfo->pending_dnd_time = 0;
      // Closing the connection also destroys the windows peer_window made, so tests do not destroy
      // them themselves.
      if (peer) XCloseDisplay(peer);
      free_test_x_frame(other);
      free_test_x_frame(source);
    }
    XTerminalTest::TearDown();
  }
  // A mapped 640x480 frame whose window is at X, Y of the root.
  lisp_object make_frame_at(int x, int y) {
    lisp_object fr = make_test_x_frame(dpyinfo);
    frame *f = XFRAME(fr);
    // With 8 by 16 pixel cells, 640x480 pixels make 80 columns and 30 lines. The sizes are set by
    // hand before change_frame_size and are the same ones later given to the X window.
    f->column_width = 8, f->line_height = 16;
    f->native_width = 640, f->native_height = 480;
    change_frame_size(f, 640, 480, false, false, false);
    realize_test_x_frame_faces(fr);  // positions are read off the frame's text
    XMoveResizeWindow(dpy, FRAME_X_WINDOW(f), x, y, 640, 480);
    XMapWindow(dpy, FRAME_X_WINDOW(f));
    // Waits until the server has placed and mapped the window, so other connections and later
    // coordinate lookups see it at X, Y.
    XSync(dpy, False);
    return fr;
  }
  // A mapped window of another client at X, Y that hears its buttons.
  Window peer_window(int x, int y, int width, int height) {
    // One connection serves every window of a test, so button_events(peer) reports the clicks of
    // all of them in one string.
    if (!peer) peer = XOpenDisplay(x_display_name().c_str());
    Window w = XCreateSimpleWindow(peer, DefaultRootWindow(peer), x, y, width, height, 0, 0, 0);
    XSelectInput(peer, w, ButtonPressMask | ButtonReleaseMask);
    XMapRaised(peer, w);
    // The window must exist on the server before the program's own connection names it. Requests
    // on two connections have no order between them without this round trip.
    XSync(peer, False);
    return w;
  }
  // Sets the two variables that mark a drag as running from the source frame; the protocol, action
  // and window state are left to the test.
  void start_drag() {
    x_dnd_in_progress = true;
    x_dnd_frame = XFRAME(source);
  }
  // The local record of SELECTION owned by the source frame with VALUE.
  lisp_object own(lisp_object selection, const char *value, Time time = 0) {
    x_own_selection(selection, build_string(value), source, Qnil, time);
    // Returns the very record in the terminal's alist, not a copy, which lets tests check by EQ
    // that the same object travels into events and drop data. Its elements 1, 2 and 4 are read
    // later as the value, the time and the data used for a paste.
    return assq_no_quit(selection, dpyinfo->terminal_->selection_alist);
  }
  Display *dpy = nullptr, *peer = nullptr;
  lisp_object source = Qnil, other = Qnil, saved_deactivate = Qnil;
};

TEST_F(XDndDrop, MotionOverAFrameIsReportedInItsCoordinates) {
  start_drag();
  // The point is given in root coordinates and stored relative to the frame: 330 - 300 = 30 and
  // 345 - 300 = 45.
  x_dnd_note_self_position(dpyinfo, FRAME_OUTER_WINDOW(XFRAME(other)), 330, 345);
  EXPECT_EQ(x_dnd_movement_frame, XFRAME(other));
  EXPECT_EQ(x_dnd_movement_x, 30);
  EXPECT_EQ(x_dnd_movement_y, 45);
  // A window that is no frame's reports nothing.
  x_dnd_movement_frame = nullptr;
  x_dnd_note_self_position(dpyinfo, peer_window(900, 900, 20, 20), 905, 905);
  EXPECT_EQ(x_dnd_movement_frame, nullptr);
}

TEST_F(XDndDrop, DropsOnOwnFramesBecomeEventsWhenTheTestFunctionGivesASymbol) {
  lisp_object record = own(QXdndSelection, "dragged");
  eval_text("(fset 'rerid-dnd-test (lambda (posn action) (setq rerid-dnd-seen (list posn action)) rerid-dnd-answer))");
  struct {
    const char *name;
    bool on_source, allow_current, no_function;
    const char *answer;  // what the test function returns
    bool event;
  } cases[] = {
      {"the source frame itself", true, false, false, "'copied", false},
      {"the source frame, allowed", true, true, false, "'copied", true},
      {"another frame", false, false, false, "'copied", true},
      {"an answer that is no symbol", false, false, false, "\"copied\"", false},
      {"no test function", false, false, true, "'copied", false},
  };
  for (auto &c : cases) {
    SCOPED_TRACE(c.name);
    start_drag();
    x_dnd_action_symbol = Qnil;
    // Starts as move, unlike the wanted action, so that the later checks can show both that the
    // action passed on is the wanted copy and that this variable was reset to None.
    x_dnd_action = dpyinfo->atom_xdndactionmove;
    x_dnd_allow_current_frame = c.allow_current;
    Vx_dnd_native_test_function = c.no_function ? Qnil : intern("rerid-dnd-test");
    // Cleared for each case: the function stores a non-nil list, so a non-nil value afterwards
    // proves a call in this case.
    Fset(intern("rerid-dnd-seen"), Qnil);
    Fset(intern("rerid-dnd-answer"), eval_text(c.answer));
    lisp_object target = c.on_source ? source : other;
    int left = c.on_source ? 100 : 300, top = c.on_source ? 50 : 300;
    // The offsets 12 and 34 are added to the frame's origin, giving root 112, 84 for source and
    // 312, 334 for other. Either way the event must read 12, 34.
    x_dnd_note_self_drop(dpyinfo, FRAME_OUTER_WINDOW(XFRAME(target)), left + 12, top + 34, 5678);

    bool called = !NILP(Fsymbol_value(intern("rerid-dnd-seen")));
    // Only two things keep the function from being called: dropping on the source frame without
    // permission, or having no function. An answer that is no symbol is a different outcome, with
    // a call but no event.
    bool refused = (c.on_source && !c.allow_current) || c.no_function;
    EXPECT_EQ(called, !refused);
    if (called) {
      EXPECT_TRUE(!NILP(Fequal(Fsymbol_value(intern("rerid-dnd-seen")),
                               list2(Fposn_at_x_y(make_fixnum(12), make_fixnum(34), target, Qnil),
                                     intern("XdndActionCopy")))))
          << repr(Fsymbol_value(intern("rerid-dnd-seen")));
      // The answer is stored as it came, even the string "copied" that produces no event. The
      // event therefore depends on the answer's type and not on whether something was stored.
      EXPECT_TRUE(!NILP(Fequal(x_dnd_action_symbol, Fsymbol_value(intern("rerid-dnd-answer")))));
      EXPECT_EQ(x_dnd_action, None);
    } else {
      EXPECT_TRUE(NILP(x_dnd_action_symbol));
    }
    std::vector<input_event> events = drop_events();
    ASSERT_EQ(events.size(), c.event ? 1u : 0u);
    if (!c.event) continue;
    const input_event &e = events[0];
    EXPECT_TRUE(EQ(e.frame_or_window, target));
    EXPECT_EQ(repr(e.x) + " " + repr(e.y), "12 34");
    EXPECT_EQ(e.timestamp, 5678u);
    // The event's argument is the selection name, the action, the local record, then one symbol
    // per target in the order set_targets gave them.
    EXPECT_TRUE(!NILP(Fequal(e.arg, list5(QXdndSelection, intern("XdndActionCopy"), record, intern("text/plain"),
                                          intern("UTF8_STRING")))))
        << repr(e.arg);
    // Equal contents are not enough here: the event must carry the selection's own record.
    EXPECT_TRUE(EQ(Fnth(make_fixnum(2), e.arg), record));
  }
  // The event reads as a drag-n-drop event of that frame.
  x_dnd_allow_current_frame = false;
  Vx_dnd_native_test_function = intern("rerid-dnd-test");
  Fset(intern("rerid-dnd-answer"), intern("copied"));
  x_dnd_note_self_drop(dpyinfo, FRAME_OUTER_WINDOW(XFRAME(other)), 305, 306, 1);
  EXPECT_EQ(kbd_buffer_nr_stored(), 1);
}

TEST_F(XDndDrop, ADropWithoutAProtocolIsRecordedForTheLoop) {
  lisp_object record = own(QXdndSelection, "dragged");
  start_drag();
  Window w = peer_window(900, 700, 50, 50);
  // Nothing is clicked at this point. The call stores the window, time and data, and marks the
  // drag as awaiting its finish; the test checks those stored values.
  x_dnd_send_unsupported_drop(dpyinfo, w, 910, 720, 4242);
  EXPECT_TRUE(x_dnd_run_unsupported_drop_function);
  EXPECT_TRUE(x_dnd_waiting_for_finish);
  EXPECT_EQ(x_dnd_finish_display, dpy);
  EXPECT_EQ(x_dnd_unsupported_drop_window, w);
  EXPECT_EQ(x_dnd_unsupported_drop_time, 4242u);
  // The record is the list's first element and is compared by EQ below, so the printed form is
  // taken from the rest: target names, action, then the root position.
  EXPECT_EQ(repr(Fcdr(x_dnd_unsupported_drop_data)), "((\"text/plain\" \"UTF8_STRING\") XdndActionCopy 910 720)");
  EXPECT_TRUE(EQ(Fcar(x_dnd_unsupported_drop_data), record));
}

TEST_F(XDndDrop, TheEmulatedDropReownsPrimaryAndClicksButtonTwo) {
  lisp_object dnd = own(QXdndSelection, "dragged");
  // PRIMARY gets a value of its own that differs from the dragged one, so the checks below can
  // tell which of the two a paste would use.
  own(QPRIMARY, "primary");
  Window w = peer_window(1000, 800, 100, 100);
  // A real server time is needed because ownership of PRIMARY is claimed with it; the server
  // ignores a claim older than the current owner's or later than its own clock.
  Time t = x_get_server_time(XFRAME(source));
  x_dnd_finish_frame = XFRAME(source);
  x_dnd_do_unsupported_drop(dpyinfo, source, Fcopy_sequence(dnd), Qnil, w, 1050, 840, t);
  // Pushes the sent events to the server before the peer looks for them.
  XSync(dpy, False);

  char expect[400];
  // The window's origin is 1000, 800, so root 1050, 840 becomes 50, 40 inside it. Press and
  // release carry t + 1 and t + 2, just after the ownership time t, so a paste requested at the
  // click's time finds PRIMARY already owned.
  snprintf(expect, sizeof expect,
           "press 2 %lu 50,40 1050,840 state 0 sub 0 same 1 sent 1;release 2 %lu 50,40 1050,840 state 0 sub 0 same 1 "
           "sent 1;",
           t + 1, t + 2);
  EXPECT_EQ(button_events(peer), expect);
  EXPECT_EQ(XGetSelectionOwner(dpy, XA_PRIMARY), FRAME_X_WINDOW(XFRAME(source)));
  lisp_object primary = assq_no_quit(QPRIMARY, dpyinfo->terminal_->selection_alist);
  // Its own value stays; the paste's requests are answered from the dragged data.
  EXPECT_EQ(repr(Fnth(make_fixnum(1), primary)), "\"primary\"");
  EXPECT_EQ(repr(Fnth(make_fixnum(4), primary)), "\"dragged\"");
  EXPECT_EQ(repr(Fnth(make_fixnum(2), primary)), std::to_string(t));
  EXPECT_EQ(dpyinfo->pending_dnd_time, t);
  EXPECT_TRUE(EQ(Vdeactivate_mark, intern("dont-save")));
  EXPECT_TRUE(EQ(x_dnd_action_symbol, intern("XdndActionPrivate")));
}

TEST_F(XDndDrop, NoClickWhenPrimaryCannotBeHadOrTheEmulationIsOff) {
  // PRIMARY is not claimed in this test, so the last check in the loop can demand that the source
  // frame does not own it.
  lisp_object dnd = own(QXdndSelection, "dragged");
  Window w = peer_window(1000, 800, 100, 100);
  struct {
    const char *name;
    bool emulation, value, peer_holds_primary;
  } cases[] = {
      {"x-dnd-use-unsupported-drop nil", false, true, false},
      {"no local selection", true, false, false},
      {"another client holds PRIMARY from a later time", true, true, true},
  };
  for (auto &c : cases) {
    SCOPED_TRACE(c.name);
    Time t = x_get_server_time(XFRAME(source));
    if (c.peer_holds_primary) {
      // The peer's claim takes the server's present time. It stays owner afterwards, so a case
      // placed after this one would start with PRIMARY already taken.
      XSetSelectionOwner(peer, XA_PRIMARY, w, CurrentTime);
      XSync(peer, False);
    }
    x_dnd_use_unsupported_drop = c.emulation;
    x_dnd_action_symbol = Qnil;
    // Earlier than any ownership the peer took.
    x_dnd_do_unsupported_drop(dpyinfo, source, c.value ? Fcopy_sequence(dnd) : Qnil, Qnil, w, 1050, 840, t - 1000);
    XSync(dpy, False);
    // The peer's queue must be empty after each case, which also means no click from one case can
    // be counted in the next.
    EXPECT_EQ(button_events(peer), "");
    EXPECT_EQ(dpyinfo->pending_dnd_time, 0u);
    EXPECT_TRUE(NILP(x_dnd_action_symbol));
    EXPECT_NE(XGetSelectionOwner(dpy, XA_PRIMARY), FRAME_X_WINDOW(XFRAME(source)));
  }
}

// Serve the selection requests DPYINFO has received.
void serve_selection_requests(x_display_info *dpyinfo) {
  // Reading the socket turns X events into entries in the keyboard ring; the requests are then
  // answered one by one from there. Other kinds of event fetched on the way are dropped.
  XTread_socket(dpyinfo->terminal_, nullptr);
  input_event e;
  while (kbd_buffer_fetch(&e))
    if (e.kind == selection_request) {
      selection_input_event s = selection_event_of(&e);
      x_handle_selection_event(&s);
    }
}

std::string file_text(const std::string &path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  // A file that does not exist yet gives an empty string rather than an error, so callers can poll
  // before the writer has created it.
  return s.str();
}

TEST_F(XDndDrop, AnXtermPastesTheDraggedText) {
  if (system("command -v xterm >/dev/null 2>&1") != 0) GTEST_SKIP() << "no xterm (scripts/install-deps)";
  // A writable array, because mkdtemp puts the final name over the X's in place.
  char dir[] = "/tmp/rerid-dnd-XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  std::string out = std::string(dir) + "/pasted";
  pid_t pid = fork_flushed();
  if (pid == 0) {
    setenv("LC_ALL", "C.UTF-8", 1);
    // By default xterm ignores events sent by other clients, so the emulated click needs
    // allowSendEvents. The geometry puts the window at 1000, 800, which places the probe and drop
    // point 1020, 820 inside it.
    execlp("xterm", "xterm", "-geometry", "30x5+1000+800", "-xrm", "XTerm*allowSendEvents: true", "-e", "sh", "-c",
           ("exec cat > " + out).c_str(), static_cast<char *>(nullptr));
    // Reached only when xterm could not be started. _exit leaves the child without running the
    // test program's own exit handlers.
    _exit(127);
  }
  // It is ready once the deepest window at the point hears both buttons.
  peer = XOpenDisplay(x_display_name().c_str());
  ASSERT_NE(peer, nullptr);
  bool up = false;
  // Up to 400 tries 50 ms apart, about 20 seconds.
  for (int i = 0; i < 400 && !up; i++) {
    Window root = DefaultRootWindow(peer), w = root, next = root;
    int x, y;
    // Each step asks which child of w holds the point and descends into it, starting at the root.
    // When there is no child left, w is the deepest window there.
    while (next != None) {
      w = next;
      if (!XTranslateCoordinates(peer, root, w, 1020, 820, &x, &y, &next)) break;
    }
    XWindowAttributes attrs;
    long both = ButtonPressMask | ButtonReleaseMask;
    // Finding the root itself means that nothing is mapped at the point yet. The mask checked is
    // the union over all clients, so the terminal's own selection for button events shows up in
    // this connection's query.
    up = w != root && XGetWindowAttributes(peer, w, &attrs) && (attrs.all_event_masks & both) == both;
    if (!up) usleep(50000);
  }
  ASSERT_TRUE(up) << "xterm did not map its window";

  // The converter returns the type and the data as a cons. A request for UTF8_STRING is answered
  // with that type and the others with STRING, whatever target was asked for.
  eval_text("(fset 'rerid-dnd-convert (lambda (_selection type value)"
            " (cons (if (eq type 'UTF8_STRING) 'UTF8_STRING 'STRING) value)))");
  lisp_object saved_converters = Vselection_converter_alist;
  Vselection_converter_alist = eval_text(
      "'((UTF8_STRING . rerid-dnd-convert) (STRING . rerid-dnd-convert) (TEXT . rerid-dnd-convert)"
      " (COMPOUND_TEXT . rerid-dnd-convert))");
  // The ending newline matters: the terminal hands its input to cat by lines, so unfinished text
  // would not reach the file. PRIMARY's different text would show up there if the wrong data were
  // served.
  lisp_object dnd = own(QXdndSelection, "dragged text\n");
  own(QPRIMARY, "primary text\n");
  Time t = x_get_server_time(XFRAME(source));
  // The target window is passed as 0, unlike in the click test, so the root point alone says where
  // the drop goes.
  x_dnd_do_unsupported_drop(dpyinfo, source, Fcopy_sequence(dnd), Qnil, 0, 1020, 820, t);
  EXPECT_TRUE(EQ(x_dnd_action_symbol, intern("XdndActionPrivate")));
  // Serve its requests until the text has gone through cat.
  for (int i = 0; i < 400 && file_text(out) != "dragged text\n"; i++) {
    // The terminal asks this process for the text, so merely sleeping would stall the paste; the
    // requests have to be served while waiting.
    serve_selection_requests(dpyinfo);
    usleep(50000);
  }
  EXPECT_EQ(file_text(out), "dragged text\n");
  Vselection_converter_alist = saved_converters;
  kill(pid, SIGTERM);
  // Reaps the child so it does not stay a zombie, and ends its use of the file before the
  // directory is removed. The file goes first because rmdir needs an empty directory.
  waitpid(pid, nullptr, 0);
  unlink(out.c_str());
  rmdir(dir);
}

TEST_F(XDndDrop, TheTooltipFollowsThePointerOnItsMonitor) {
  // A screen of 2560 x 1024 split into two monitors side by side.
  if (x_display_pixel_width(dpyinfo) != 2560) GTEST_SKIP() << "needs the rig's --size 2560x1024";
  ASSERT_EQ(system("xrandr --setmonitor left 1280/325x1024/260+0+0 screen >/dev/null 2>&1 && "
                   "xrandr --setmonitor right 1280/325x1024/260+1280+0 none >/dev/null 2>&1"),
            0);
  lisp_object monitors = Fx_display_monitor_attributes_list(make_lisp_terminal(dpyinfo->terminal_));
  ASSERT_EQ(XFIXNUM(Flength(monitors)), 2) << repr(monitors);

  lisp_object tip = make_test_x_frame(dpyinfo);
  frame *tf = XFRAME(tip);
  tf->tooltip = true;
  tf->visible = 1;
  // The size enters every expected position below: 100 wide and 40 high.
  tf->native_width = 100, tf->native_height = 40;
  // The tooltip globals are borrowed for this test and put back before its frame is freed.
  lisp_object saved_frame = tip_frame, saved_dx = tip_dx, saved_dy = tip_dy;
  Window saved_window = tip_window;
  tip_frame = tip;
  tip_window = FRAME_X_WINDOW(tf);
  start_drag();
  x_dnd_update_tooltip = true;

  auto position = [&] {
    Window root;
    int x, y;
    unsigned w, h, b, d;
    XGetGeometry(dpy, tip_window, &root, &x, &y, &w, &h, &b, &d);
    return std::to_string(x) + "," + std::to_string(y);
  };
  // Beside the pointer means adding the offsets: 100 + 5, 100 - 10. At y 1020 the bottom would be
  // 1020 - 10 + 40 = 1050, past 1024, so it goes above: 1020 - (40 - 10) = 990. At x 1250 the
  // right edge would be 1355, past 1280, so it goes left: 1250 - (100 + 5) = 1145. Without
  // monitors the limit is 2560, and 1255 stays.
  struct {
    const char *name;
    int dx, dy, root_x, root_y;
    bool monitors;
    const char *expect;
  } cases[] = {
      {"beside the pointer", 5, -10, 100, 100, true, "105,90"},
      {"above it near the bottom", 5, -10, 100, 1020, true, "105,990"},
      {"at the top near the top", 5, -10, 100, 5, true, "105,0"},
      {"left of it at the right edge", 5, -10, 1250, 100, true, "1145,90"},
      {"beside it on the second monitor", 5, -10, 1400, 500, true, "1405,490"},
      {"above it on the second monitor", 5, -10, 1400, 1000, true, "1405,970"},
      {"left of it at the second's right edge", 5, -10, 2500, 100, true, "2395,90"},
      {"at the second's left bound, not 0", -20, -10, 1290, 100, true, "1280,90"},
      {"at the first's left bound", -20, -10, 10, 100, true, "0,90"},
      {"no room beside it: the left bound", 1200, -10, 1400, 100, true, "1280,90"},
      {"not on a known monitor: the screen", 5, -10, 1250, 100, false, "1255,90"},
  };
  for (auto &c : cases) {
    SCOPED_TRACE(c.name);
    tip_dx = make_fixnum(c.dx), tip_dy = make_fixnum(c.dy);
    x_dnd_monitors = c.monitors ? monitors : Qnil;
    x_dnd_update_tooltip_position(c.root_x, c.root_y);
    XSync(dpy, False);
    EXPECT_EQ(position(), c.expect);
  }

  // Moved only when the place changes: a window moved meanwhile stays.
  x_dnd_monitors = monitors;
  tip_dx = make_fixnum(5), tip_dy = make_fixnum(-10);
  x_dnd_update_tooltip_position(100, 100);
  // Moves the window without the tooltip code knowing. The second call computes 105, 90 again,
  // equal to the place it remembers, and so sends no move; the window staying at 7, 7 shows that.
  XMoveWindow(dpy, tip_window, 7, 7);
  x_dnd_update_tooltip_position(100, 100);
  XSync(dpy, False);
  EXPECT_EQ(position(), "7,7");
  EXPECT_TRUE(x_dnd_last_tooltip_valid);
  EXPECT_EQ(x_dnd_last_tooltip_x, 105);
  EXPECT_EQ(x_dnd_last_tooltip_y, 90);

  // Nothing without FOLLOW-TOOLTIP, a visible tooltip or offsets.
  struct {
    const char *name;
    // A plain function pointer, so the lambdas cannot capture anything and reach the state through
    // globals; hence tip_frame and not the local tf.
    void (*spoil)();
  } idle[] = {
      {"no FOLLOW-TOOLTIP", [] { x_dnd_update_tooltip = false; }},
      {"a hidden tooltip", [] { XFRAME(tip_frame)->visible = 0; }},
      {"offsets not fixnums", [] { tip_dx = Qnil; }},
      {"no drag", [] { x_dnd_in_progress = false; }},
  };
  for (auto &c : idle) {
    SCOPED_TRACE(c.name);
    // Every condition is made good again before one is spoiled, so each case tests a single cause.
    x_dnd_update_tooltip = true, x_dnd_in_progress = true, tf->visible = 1;
    tip_dx = make_fixnum(5);
    // Forgetting the last place rules out the unchanged-position check as the reason the window
    // stays. With the conditions met, 600, 600 would have moved it to 605, 590.
    x_dnd_last_tooltip_valid = false;
    c.spoil();
    x_dnd_update_tooltip_position(600, 600);
    XSync(dpy, False);
    EXPECT_EQ(position(), "7,7");
  }

  tip_frame = saved_frame, tip_dx = saved_dx, tip_dy = saved_dy, tip_window = saved_window;
  free_test_x_frame(tip);
}

TEST_F(XDndDrop, TheDragsFramesCannotBeDeleted) {
  // A frame is refused only when its flag and its role agree: the drag frame while a drag runs, or
  // the finish frame while a drop is awaited. The third case has the role without the flag, the
  // fourth both flags without the role.
  struct {
    const char *name;
    bool in_progress, waiting;
    bool source_is_drag, source_is_finish;
    bool refused;
  } cases[] = {
      {"the source frame of a running drag", true, false, true, false, true},
      {"the finish frame of an awaited drop", false, true, false, true, true},
      {"a finish frame no drop awaits", false, false, false, true, false},
      {"another frame than the drag's", true, true, false, false, false},
  };
  for (auto &c : cases) {
    SCOPED_TRACE(c.name);
    lisp_object victim = make_frame_at(10, 10);
    x_dnd_in_progress = c.in_progress, x_dnd_waiting_for_finish = c.waiting;
    x_dnd_frame = c.source_is_drag ? XFRAME(victim) : XFRAME(source);
    x_dnd_finish_frame = c.source_is_finish ? XFRAME(victim) : XFRAME(source);
    // The forcing argument is passed and the refusal must still come; error_from gives nil when no
    // error was raised.
    lisp_object err = error_from([&] { Fdelete_frame(victim, Qt); });
    if (c.refused) {
      EXPECT_EQ(repr(err), "(error \"Attempt to delete the drop source frame\")");
      EXPECT_TRUE(FRAME_LIVE_P(XFRAME(victim)));
    } else {
      EXPECT_TRUE(NILP(err)) << repr(err);
      EXPECT_FALSE(FRAME_LIVE_P(XFRAME(victim)));
    }
    // Deleting without Lisp, as a lost display does, is never refused.
    free_test_x_frame(victim);
    EXPECT_FALSE(FRAME_LIVE_P(XFRAME(victim)));
    // The drag variables still point at the victim, so they are cleared before the next case makes
    // another frame.
    reset_drag_state();
  }
}

// Connection loss during a drag, on servers of the test's own.
class XDndLoss : public ::testing::Test {
 protected:
  void SetUp() override {
    ensure_lisp_world();
    // Two servers, so a test can break or delete the display on B and check that the one on A goes
    // on working.
    a = start_xvfb();
    b = start_xvfb();
    if (a.name.empty() || b.name.empty()) GTEST_SKIP() << "Xvfb could not be started";
    // Remembers the head of the display list. New displays are put in front of it, so TearDown
    // deletes terminals from the head until it meets this one again, whether or not a test already
    // lost B's.
    first_before = x_display_list;
    da = open_x_terminal(a.name);
    db = open_x_terminal(b.name);
    ASSERT_TRUE(da && db);
    fa = make_test_x_frame(da);
    fb = make_test_x_frame(db);
  }
  void TearDown() override {
    // Cleared first, so no drag state refers to the frames and displays removed below.
    reset_drag_state();
    if (peer) XCloseDisplay(peer);
    free_test_x_frame(fb);
    free_test_x_frame(fa);
    while (x_display_list && x_display_list != first_before) x_delete_terminal(x_display_list->terminal_);
    stop_xvfb(a);
    stop_xvfb(b);
  }
  // A drag from FB over a target window of another client on B, with a
  // toplevel list in use that names it.
  Window drag_over_peer_target() {
    peer = XOpenDisplay(b.name.c_str());
    Window target = XCreateSimpleWindow(peer, DefaultRootWindow(peer), 0, 0, 10, 10, 0, 0, 0);
    // Its destruction, which follows every goodbye, tells the peer that all came.
    source_window = FRAME_X_WINDOW(XFRAME(fb));
    // Asks for the DestroyNotify of the program's window on the peer's connection, which
    // client_messages uses as its end mark. It has to be selected before the frame goes away.
    XSelectInput(peer, source_window, StructureNotifyMask);
    XSync(peer, False);
    x_dnd_in_progress = true;
    x_dnd_frame = XFRAME(fb);
    x_dnd_last_seen_window = x_dnd_last_seen_toplevel = target;
    x_dnd_movement_frame = x_dnd_wheel_frame = x_dnd_return_frame_object = XFRAME(fb);
    x_dnd_use_toplevels = true;
    // Handed over to the drag code, which frees the list when the drag ends; the test keeps no
    // pointer to it. Zeroed memory leaves the next link null, a list of one.
    auto *t = static_cast<dnd_toplevel *>(xzalloc(sizeof(dnd_toplevel)));
    t->window = target;
    t->display = db->display;
    x_dnd_toplevels = t;
    return target;
  }
  void expect_no_drag_state() {
    EXPECT_FALSE(x_dnd_in_progress);
    EXPECT_FALSE(x_dnd_waiting_for_finish);
    EXPECT_EQ(x_dnd_frame, nullptr);
    EXPECT_EQ(x_dnd_last_seen_window, 0u);
    EXPECT_EQ(x_dnd_last_seen_toplevel, 0u);
    EXPECT_EQ(x_dnd_toplevels, nullptr);
    EXPECT_EQ(x_dnd_movement_frame, nullptr);
    EXPECT_EQ(x_dnd_wheel_frame, nullptr);
    EXPECT_EQ(x_dnd_return_frame_object, nullptr);
  }
  // The client messages PEER's windows got before the source frame's window
  // went, as "TYPE/FORMAT: data".
  std::string client_messages() {
    std::string seen;
    // Only polls that find nothing are counted, 400 of 25 ms, so the wait is bounded at about 10
    // seconds of silence. Running out returns what was seen instead of failing.
    for (int waited = 0; waited < 400;) {
      if (!XPending(peer)) {
        usleep(25000), waited++;
        continue;
      }
      XEvent e;
      XNextEvent(peer, &e);
      if (e.type == DestroyNotify && e.xdestroywindow.window == source_window) break;
      if (e.type != ClientMessage) continue;
      char *name = XGetAtomName(peer, e.xclient.message_type);
      seen += std::string(name) + "/" + std::to_string(e.xclient.format) + ":";
      XFree(name);
      char word[24];
      if (e.xclient.format == 32) {
        snprintf(word, sizeof word, " w%lu", e.xclient.window);
        seen += word;
        // Format 32 prints the window the message names and its five longs; the other branch
        // prints the 20 data bytes in hex.
        for (long l : e.xclient.data.l) seen += " " + std::to_string(l);
      } else {
        for (char c : e.xclient.data.b) {
          // Without the cast to an unsigned byte, values from 80 up would be sign-extended on
          // platforms with signed char and print as eight digits.
          snprintf(word, sizeof word, " %02x", unsigned(uint8_t(c)));
          seen += word;
        }
      }
      seen += ";";
    }
    return seen;
  }
  // B closed for a protocol error, as the error handler closes it.
  lisp_object protocol_error_on_b() {
    // Read out first, because closing the connection deletes the display record that db points to.
    Display *dpy = db->display;
    return error_from([&] { x_connection_closed(dpy, "X protocol error: BadWindow (invalid Window parameter)", false); });
  }
  xvfb_server a, b;
  x_display_info *first_before = nullptr, *da = nullptr, *db = nullptr;
  lisp_object fa = Qnil, fb = Qnil;
  Display *peer = nullptr;
  Window source_window = None;
};

TEST_F(XDndLoss, ABrokenConnectionEndsTheDragAndTalksNoMoreToIt) {
  drag_over_peer_target();
  x_dnd_last_protocol_version = 5;
  // Closed while the server still runs: XCloseDisplay talks to the server, so doing it later would
  // raise an I/O error on the peer's connection too.
  XCloseDisplay(peer);
  peer = nullptr;
  Display *dpy = db->display;
  stop_xvfb(b);
  // The sync is what notices the dead socket. The error names the server, whose name is still in b
  // after it was stopped.
  lisp_object err = error_from([&] { XSync(dpy, False); });
  EXPECT_EQ(repr(err), "(error \"Connection lost to X server '" + b.name + "'\")");
  expect_no_drag_state();
  EXPECT_FALSE(FRAME_LIVE_P(XFRAME(fb)));
  // The other display goes on.
  EXPECT_EQ(x_display_list, da);
  XSync(da->display, False);
  EXPECT_TRUE(FRAME_LIVE_P(XFRAME(fa)));
}

TEST_F(XDndLoss, AProtocolErrorSaysGoodbyeToAnXdndTarget) {
  Window target = drag_over_peer_target();
  x_dnd_last_protocol_version = 5;
  // Taken before the error, since the frame loses its window when the connection is closed.
  Window source = FRAME_X_WINDOW(XFRAME(fb));
  lisp_object err = protocol_error_on_b();
  // Searching backwards from position 0 can match only at the start, so this tests a prefix and
  // leaves the rest of the message open.
  EXPECT_EQ(repr(err).rfind("(error \"X protocol error: BadWindow", 0), 0u) << repr(err);
  expect_no_drag_state();
  EXPECT_EQ(client_messages(), "XdndLeave/32: w" + std::to_string(target) + " " + std::to_string(source) +
                                   " 0 0 0 0;");
}

TEST_F(XDndLoss, AnUntrappedErrorMidDragEndsIt) {
  Window target = drag_over_peer_target();
  x_dnd_last_protocol_version = 5;
  Window source = FRAME_X_WINDOW(XFRAME(fb));
  Display *dpy = db->display;
  Window dead = XCreateSimpleWindow(dpy, DefaultRootWindow(dpy), 0, 0, 1, 1, 0, 0, 0);
  XDestroyWindow(dpy, dead);
  lisp_object err = error_from([&] {
    // The window was destroyed just before, so mapping it makes the server report BadWindow. The
    // sync makes that error arrive inside error_from rather than at some later request.
    XMapWindow(dpy, dead);
    XSync(dpy, False);
  });
  EXPECT_EQ(repr(err).rfind("(error \"X protocol error: BadWindow", 0), 0u) << repr(err);
  expect_no_drag_state();
  EXPECT_FALSE(FRAME_LIVE_P(XFRAME(fb)));
  EXPECT_EQ(x_display_list, da);
  // The goodbye, sent from inside Xlib's error upcall, still arrives.
  EXPECT_EQ(client_messages(), "XdndLeave/32: w" + std::to_string(target) + " " + std::to_string(source) +
                                   " 0 0 0 0;");
}

TEST_F(XDndLoss, AProtocolErrorCancelsAMotifDrop) {
  struct {
    int style;
    bool set_up;
    bool messages;
  } cases[] = {{2, true, true}, {5, true, true}, {1, true, false}, {3, true, false}, {2, false, false}};
  Window source = FRAME_X_WINDOW(XFRAME(fb));
  for (auto &c : cases) {
    SCOPED_TRACE("style " + std::to_string(c.style) + (c.set_up ? " set up" : " not set up"));
    drag_over_peer_target();
    // With no Xdnd version the target is not treated as an Xdnd one, so the Motif style decides
    // what is sent.
    x_dnd_last_protocol_version = -1;
    x_dnd_last_motif_style = c.style;
    x_dnd_motif_setup_p = c.set_up;
    x_dnd_motif_atom = XInternAtom(db->display, "_RERID_ATOM_1", False);
    db->motif_drag_atom = x_dnd_motif_atom;  // the set-up claims both
    x_dnd_motif_operations = 3;  // move and copy offered
    x_dnd_wanted_action = db->atom_xdndactioncopy;
    // Four different bytes, so the expected 04 03 02 01 shows the byte order as well as the value.
    db->last_user_time = 0x01020304;
    lisp_object err = protocol_error_on_b();
    EXPECT_FALSE(NILP(err));
    expect_no_drag_state();
    char expect[400] = "";
    if (c.messages) {
      // Leave, then the drop start: 'l' order, flags copy | status 3 | offered 3 | cancelled.
      uint8_t s[4], atom[4];
      uint32_t sv = uint32_t(source), av = uint32_t(x_dnd_motif_atom);
      memcpy(s, &sv, 4), memcpy(atom, &av, 4);
      // Both messages are 20 bytes. The flags are 2 | 3 << 4 | 3 << 8 | 2 << 12 = 0x2332, sent low
      // byte first as 32 23. The coordinates are zero, then follow the atom and the source window.
      snprintf(expect, sizeof expect,
               "_MOTIF_DRAG_AND_DROP_MESSAGE/8: 01 6c 00 00 04 03 02 01 %02x %02x %02x %02x 00 00 00 00 00 00 00 "
               "00;_MOTIF_DRAG_AND_DROP_MESSAGE/8: 05 6c 32 23 04 03 02 01 00 00 00 00 %02x %02x %02x %02x %02x "
               "%02x %02x %02x;",
               s[0], s[1], s[2], s[3], atom[0], atom[1], atom[2], atom[3], s[0], s[1], s[2], s[3]);
    }
    // An empty expectation is also meaningful, because the reading goes on until the source
    // window's destruction, which comes after any goodbye.
    EXPECT_EQ(client_messages(), expect);
    // B again, with a new frame, for the next case.
    XCloseDisplay(peer);
    peer = nullptr;
    // Server B is still running; only the connection to it was closed. The new frame has a new
    // window, so source must be read again for the next expected message.
    db = open_x_terminal(b.name);
    ASSERT_NE(db, nullptr);
    fb = make_test_x_frame(db);
    source = FRAME_X_WINDOW(XFRAME(fb));
  }
}

TEST_F(XDndLoss, DeletingTheDragsTerminalEndsTheDrag) {
  // An unprotocolled drop from B awaiting the loop, its source frame gone.
  x_dnd_waiting_for_finish = true;
  x_dnd_finish_display = db->display;
  x_dnd_waiting_for_motif_finish = 1;
  x_dnd_waiting_for_motif_finish_display = db;
  x_dnd_use_toplevels = true;
  auto *t = static_cast<dnd_toplevel *>(xzalloc(sizeof(dnd_toplevel)));
  t->display = db->display;
  x_dnd_toplevels = t;
  // With the frame already gone, the drag is tied to B only through the finish display, the Motif
  // display and the toplevel list, and deleting the terminal has to find it by those.
  free_test_x_frame(fb);
  x_delete_terminal(db->terminal_);
  expect_no_drag_state();
  EXPECT_EQ(x_dnd_waiting_for_motif_finish, 0);
  EXPECT_EQ(x_dnd_waiting_for_motif_finish_display, nullptr);

  // A drag elsewhere is left alone.
  x_dnd_in_progress = true;
  x_dnd_frame = XFRAME(fa);
  // A fresh connection to B, while the drag belongs to the frame on A. Deleting its terminal must
  // leave both the flag and the frame pointer as they were.
  x_display_info *dc = open_x_terminal(b.name);
  ASSERT_NE(dc, nullptr);
  x_delete_terminal(dc->terminal_);
  EXPECT_TRUE(x_dnd_in_progress);
  EXPECT_EQ(x_dnd_frame, XFRAME(fa));
}

}  // namespace
