// X displays from Lisp, on the private servers of test/x11/with-xvfb: the
// server and screen queries against what xdpyinfo reports, the display
// designators, opening and closing connections with their errors and the
// visualClass resource, the fatal texts of MUST-SUCCEED (in children), the
// keyboard's BackSpace and Delete, and window properties read back with
// xprop, on the root, on a test frame's window and on another client's.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <poll.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <X11/Xatom.h>

#include "alloc.h"
#include "child_process.h"
#include "eval.h"
#include "frame.h"
#include "globals.h"
#include "lisp_test_util.h"
#include "lisp_world.h"
#include "lread.h"
#include "terminal.h"
#include "x_frame.h"
#include "xfns.h"
#include "xterm-display.h"

namespace {

// The name under which the base fixture's server is reached. Tests pass it back to Lisp as a
// string designator.
std::string display_name() { return x_display_name(); }

std::string shell_output(const std::string &cmd) { return run_command(cmd, true).out; }

// The text after LABEL on its line of TEXT, trimmed.
std::string field(const std::string &text, const std::string &label) {
  // The first match anywhere in TEXT wins, so a caller that wants a later entry must cut TEXT
  // first. A missing label gives "", the same as a label with nothing after it.
  size_t at = text.find(label);
  if (at == std::string::npos) return "";
  at += label.size();
  size_t end = text.find('\n', at);
  // On a last line without a newline END is npos, and substr clamps the huge count to the rest of
  // the text. Only leading blanks are removed below; a value of nothing but blanks becomes empty,
  // since erase is then given npos.
  std::string v = text.substr(at, end - at);
  v.erase(0, v.find_first_not_of(" \t"));
  return v;
}

// S as the Lisp printer would show it, for comparing with what ev returns. A quote or backslash
// gets a backslash before it, so the three characters a"b come out as "a\"b" with the outer
// quotes.
std::string lisp_string(const std::string &s) {
  std::string out = "\"";
  for (char c : s) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

// Lisp read and evaluated, printed.
const auto ev = read_value_or_error;

// Every test opens the display it uses and closes what it opened.
class XFns : public XTerminalTest {
 protected:
  // The display list is printed before the base class opens its display, so that TearDown can
  // demand the same text once everything is closed. When no display came up, dpyinfo stays null
  // and the Lisp variables xt-display (a name) and xt-terminal (a terminal object) are not set for
  // this test.
  void SetUp() override {
    ensure_lisp_world();
    list_before = repr(Fx_display_list());
    XTerminalTest::SetUp();
    if (!dpyinfo) return;
    Fset(intern("xt-display"), build_string(display_name().c_str()));
    Fset(intern("xt-terminal"), make_lisp_terminal(dpyinfo->terminal_));
  }
  // Frames go first, while the connection their windows live on is still open; the base class then
  // closes up. The list is compared last, so a display that a test opened and that outlives the
  // base TearDown is reported as a failure here.
  void TearDown() override {
    if (!dpyinfo) return;
    for (lisp_object f : frames) free_test_x_frame(f);
    XTerminalTest::TearDown();
    EXPECT_EQ(repr(Fx_display_list()), list_before);
  }
  // Makes a test frame on D and records it in frames. TearDown frees it, so a test must not free
  // it as well. SHELL is passed on to ask for a frame whose outer window differs from its own.
  lisp_object frame_on(x_display_info *d, bool shell = false) {
    lisp_object f = make_test_x_frame(d, shell);
    frames.push_back(f);
    return f;
  }
  std::string list_before;
  std::vector<lisp_object> frames;
};

// Takes one xdpyinfo report of the same server as the expected answers and compares each Lisp
// query with the matching field. Nothing about the server's size, depth or visual is fixed here,
// so the test follows whatever screen the private server was started with.
TEST_F(XFns, QueriesAnswerWhatXdpyinfoReports) {
  std::string info = shell_output("xdpyinfo");
  ASSERT_FALSE(info.empty());
  // Calls the query named FN with the display's name, so each answer also passes through the
  // lookup of a display by its name.
  auto q = [](const char *fn) { return ev((std::string("(") + fn + " xt-display)").c_str()); };
  EXPECT_EQ(q("x-server-vendor"), lisp_string(field(info, "vendor string:")));
  std::string version = field(info, "version number:");
  // The protocol version is split at its dot and joined with the release number: version 11.0 with
  // release R is expected as (11 0 R).
  EXPECT_EQ(q("x-server-version"), "(" + version.substr(0, version.find('.')) + " " +
                                       version.substr(version.find('.') + 1) + " " +
                                       field(info, "vendor release number:") + ")");
  EXPECT_EQ(q("x-display-screens"), field(info, "number of screens:"));
  int w = 0, h = 0, wmm = 0, hmm = 0;
  // All four numbers must be read before the comparisons below mean anything, hence the assertion
  // that sscanf filled four.
  ASSERT_EQ(sscanf(field(info, "dimensions:").c_str(), "%dx%d pixels (%dx%d millimeters)", &w, &h, &wmm, &hmm), 4);
  EXPECT_EQ(q("x-display-pixel-width"), std::to_string(w));
  EXPECT_EQ(q("x-display-pixel-height"), std::to_string(h));
  EXPECT_EQ(q("x-display-mm-width"), std::to_string(wmm));
  EXPECT_EQ(q("x-display-mm-height"), std::to_string(hmm));
  int depth = atoi(field(info, "depth of root window:").c_str());
  EXPECT_EQ(q("x-display-planes"), std::to_string(depth));
  std::string options = field(info, "options:");
  // Two spellings are recognised and anything else counts as "always". The order does not matter,
  // as neither of the two texts contains the other.
  const char *backing = options.find("backing-store NO") != std::string::npos     ? "not-useful"
                        : options.find("backing-store WHEN MAPPED") != std::string::npos ? "when-mapped"
                                                                                    : "always";
  EXPECT_EQ(q("x-display-backing-store"), backing);
  EXPECT_EQ(q("x-display-save-under"), options.find("save-unders YES") != std::string::npos ? "t" : "nil");
  // The default visual's entry: its class and colormap size.
  std::string id = field(info, "default visual id:");
  // The blanks in the label are those xdpyinfo prints. Cutting the report at the default visual's
  // entry makes field find that visual's class and colormap size, because it takes the first match
  // and other visuals may be listed earlier.
  size_t entry = info.find("visual id:    " + id);
  ASSERT_NE(entry, std::string::npos);
  std::string visual = info.substr(entry);
  std::string cls = field(visual, "class:");
  struct {
    const char *x, *lisp;
    bool color;
  } classes[] = {{"StaticGray", "static-gray", false}, {"GrayScale", "gray-scale", false},
                 {"StaticColor", "static-color", true}, {"PseudoColor", "pseudo-color", true},
                 {"TrueColor", "true-color", true},     {"DirectColor", "direct-color", true}};
  // Guards the loop below: a class name missing from the table would otherwise skip both
  // comparisons and let the test pass.
  bool found = false;
  for (auto &c : classes) {
    if (cls != c.x) continue;
    found = true;
    EXPECT_EQ(q("x-display-visual-class"), c.lisp);
    // Colour needs both a colour class and more than two planes. A TrueColor screen of depth 24
    // gives t, a GrayScale one of depth 8 gives nil.
    EXPECT_EQ(q("xw-display-color-p"), c.color && depth > 2 ? "t" : "nil");
  }
  EXPECT_TRUE(found) << cls;
  EXPECT_EQ(q("x-display-grayscale-p"), depth > 1 ? "t" : "nil");
  // For the two classes with separate red, green and blue parts the count is a power of two of the
  // depth, capped at 24 bits: depth 24 and depth 32 both give 16777216. For the other classes it
  // is the number of colormap entries in the report.
  std::string cells = cls == "TrueColor" || cls == "DirectColor"
                          ? std::to_string(1L << (depth > 24 ? 24 : depth))
                          : field(visual, "available colormap entries:");
  EXPECT_EQ(q("x-display-color-cells"), cells);
  // The core limit of the connection, not the one big requests raise.
  Display *probe = XOpenDisplay(display_name().c_str());
  ASSERT_NE(probe, nullptr);
  // A fresh connection supplies the expected figure, so it does not depend on anything done to the
  // fixture's own connection.
  EXPECT_EQ(q("x-server-max-request-size"), std::to_string(XMaxRequestSize(probe)));
  XCloseDisplay(probe);
  EXPECT_EQ(q("x-server-input-extension-version"), "nil");
}

TEST_F(XFns, QueriesRefuseValuesOutsideTheKnownOnes) {
  // The fields are changed in the live display structure and put back after each check. The checks
  // are EXPECTs, which carry on after a failure, so the restoring lines still run and TearDown
  // meets the real values.
  int saved_class = dpyinfo->visual_info.c_class;
  // X numbers its visual classes from StaticGray, 0, to DirectColor, 5, so 6 is the first value
  // that matches none.
  dpyinfo->visual_info.c_class = 6;
  EXPECT_EQ(ev("(x-display-visual-class xt-terminal)"),
            "error (error \"Display has an unknown visual class\")");
  dpyinfo->visual_info.c_class = saved_class;
  int saved_store = dpyinfo->screen->backing_store;
  // The backing-store values end with Always, 2, so 3 is the first unknown one. The screen
  // structure belongs to Xlib and is shared by everything using this connection.
  dpyinfo->screen->backing_store = 3;
  EXPECT_EQ(ev("(x-display-backing-store xt-terminal)"),
            "error (error \"Strange value for BackingStore parameter of screen\")");
  dpyinfo->screen->backing_store = saved_store;
  // Depth rules of the colour questions, whatever the server's visual.
  struct {
    // The rows sit on both sides of each limit. StaticColor with 2 planes is gray but not colour,
    // with 3 planes it is both. GrayScale with 8 planes has depth enough and still is not colour,
    // because of its class.
    int planes, cls;
    const char *color, *gray;
  } cases[] = {{1, StaticGray, "nil", "nil"}, {2, StaticColor, "nil", "t"}, {3, StaticColor, "t", "t"},
               {8, GrayScale, "nil", "t"},    {8, PseudoColor, "t", "t"},   {24, DirectColor, "t", "t"}};
  int saved_planes = dpyinfo->n_planes;
  for (auto &c : cases) {
    dpyinfo->n_planes = c.planes;
    dpyinfo->visual_info.c_class = c.cls;
    EXPECT_EQ(ev("(xw-display-color-p xt-terminal)"), c.color) << c.planes << " " << c.cls;
    EXPECT_EQ(ev("(x-display-grayscale-p xt-terminal)"), c.gray) << c.planes << " " << c.cls;
  }
  dpyinfo->n_planes = saved_planes;
  dpyinfo->visual_info.c_class = saved_class;
}

// Tries each kind of designator: terminal, frame, display name and nil, then the values that must
// be refused. The forms in the error table rely on the selected frame being the ordinary non-X
// one.
TEST_F(XFns, DesignatorsResolveToTheirDisplay) {
  lisp_object fr = frame_on(dpyinfo);
  ASSERT_NE(initial_terminal, nullptr);
  lisp_object initial = make_lisp_terminal(initial_terminal);
  Fset(intern("xt-frame"), fr);
  Fset(intern("xt-initial"), initial);
  EXPECT_EQ(check_x_display_info(make_lisp_terminal(dpyinfo->terminal_)), dpyinfo);
  EXPECT_EQ(check_x_display_info(fr), dpyinfo);
  EXPECT_EQ(check_x_display_info(build_string(display_name().c_str())), dpyinfo);
  // Nil: the newest display while the selected frame is no X frame, else its.
  EXPECT_FALSE(FRAME_X_P(XFRAME(selected_frame)));
  EXPECT_EQ(check_x_display_info(Qnil), x_display_list);
  // The suffix names the same server and screen under a different string, which gives a second
  // connection beside the fixture's.
  std::string screen0 = display_name() + ".0";
  x_display_info *newer = open_x_terminal(screen0);
  ASSERT_NE(newer, nullptr);
  EXPECT_EQ(check_x_display_info(Qnil), newer);
  lisp_object saved_selected = selected_frame;
  // Set directly, without the Lisp command for selecting a frame. Now nil must follow this frame
  // to the older display, although a newer one heads the list.
  selected_frame = fr;
  EXPECT_EQ(check_x_display_info(Qnil), dpyinfo);
  // Needed before the error table: one of its forms passes (selected-frame) and expects that frame
  // not to be an X frame.
  selected_frame = saved_selected;

  struct {
    const char *form, *result;
  } errors[] = {
      {"(x-display-planes xt-initial)",
       "error (error \"Terminal 0 is not an X display\")"},
      {"(x-display-planes (selected-frame))", "error (error \"Window system frame should be used\")"},
      {"(x-display-planes 'nothing)", "error (wrong-type-argument frame-live-p nothing)"},
      {"(x-display-planes 7)", "error (wrong-type-argument frame-live-p 7)"},
  };
  // A value that is neither a terminal nor a string ends up in the check for a live frame, which
  // is why a symbol and a number both report frame-live-p.
  for (auto &e : errors) EXPECT_EQ(ev(e.form), e.result) << e.form;
  EXPECT_EQ(ev("(terminal-live-p xt-initial)"), "t");

  x_display_info *saved_list = x_display_list;
  // Hides the open displays for one call, so that nil finds none. The list must be put back, or
  // TearDown could not find the display it has to close.
  x_display_list = nullptr;
  EXPECT_EQ(ev("(x-display-planes)"), "error (error \"X windows are not in use or not initialized\")");
  x_display_list = saved_list;
}

TEST_F(XFns, ANameOfNoOpenDisplayOpensIt) {
  const char *other = std::getenv("RERID_TEST_DISPLAY2");
  if (!other) GTEST_SKIP() << "no second server";
  lisp_object saved_name = Vx_resource_name, saved_invocation = Vinvocation_name;
  // Two different names are set, so the check below can tell which one was used. Opening must
  // replace "chosen" by the invocation name, with its space and its dot each turned into an
  // underscore.
  Vx_resource_name = build_string("chosen");
  Vinvocation_name = build_string("my editor.2");
  Fset(intern("xt-other"), build_string(other));
  EXPECT_EQ(ev("(x-display-planes xt-other)"), "24");
  ASSERT_NE(x_display_info_for_name(build_string(other)), nullptr);
  EXPECT_EQ(x_display_list, x_display_info_for_name(build_string(other)));
  // Opening names the program by its invocation, made a valid resource name.
  EXPECT_EQ(repr(Vx_resource_name), "\"my_editor_2\"");
  // Remembers the head of the list. A second connection would be put in front of it, so an
  // unchanged head after the same call shows that the open display was reused.
  x_display_info *newest = x_display_list;
  EXPECT_EQ(ev("(x-display-planes xt-other)"), "24");
  EXPECT_EQ(x_display_list, newest);  // found by name, not opened again
  Vx_resource_name = saved_name;
  Vinvocation_name = saved_invocation;
}

TEST_F(XFns, DisplayListRunsOldestFirstAndClosingEndsATerminalOnce) {
  const char *other = std::getenv("RERID_TEST_DISPLAY2");
  if (!other) GTEST_SKIP() << "no second server";
  Fset(intern("xt-other"), build_string(other));
  std::string before = ev("(x-display-list)");
  EXPECT_EQ(ev("(x-open-connection xt-other)"), "nil");
  std::string after = ev("(x-display-list)");
  // Builds the expected text by dropping the closing parenthesis and appending the new name:
  // (":1") becomes (":1" ":2"). This holds because the Lisp list puts the newest display last.
  EXPECT_EQ(after, before.substr(0, before.size() - 1) + " " + lisp_string(other) + ")");
  EXPECT_EQ(ev("(car (nthcdr (1- (length (x-display-list))) (x-display-list)))"), lisp_string(other));
  // The native list runs the other way from the Lisp one, newest first, so its head is the display
  // just opened.
  terminal *t = x_display_list->terminal_;
  // The terminal object is made and stored in a Lisp variable before the close, so the dead
  // terminal can still be handed to the calls further down.
  lisp_object term = make_lisp_terminal(t);
  Fset(intern("xt-closing"), term);
  int terminals = int(XFIXNUM(Flength(Fterminal_list())));
  EXPECT_EQ(ev("(x-close-connection xt-closing)"), "nil");
  EXPECT_EQ(ev("(x-display-list)"), before);
  EXPECT_EQ(XFIXNUM(Flength(Fterminal_list())), terminals - 1);
  EXPECT_EQ(ev("(terminal-live-p xt-closing)"), "nil");
  // Deleting the dead terminal again does nothing, natively or from Lisp.
  x_delete_terminal(t);
  EXPECT_EQ(ev("(delete-terminal xt-closing)"), "nil");
  // Unlike delete-terminal, which quietly returns nil for a dead terminal, closing the connection
  // insists on a live one. The printer used by the tests shows the terminal as #<other>.
  EXPECT_EQ(ev("(x-close-connection xt-closing)"), "error (wrong-type-argument terminal-live-p #<other>)");
  EXPECT_EQ(ev("(x-display-list)"), before);
}

TEST_F(XFns, SynchronizeTurnsWaitingForEachRequestOnAndOff) {
  // A synchronous connection has Xlib's after-function installed.
  auto synchronous = [&] {
    // XSetAfterFunction returns the function it replaces, so the current one is read by clearing
    // it and then put straight back. No request is made in between, so the connection behaves as
    // before.
    auto after = XSetAfterFunction(dpyinfo->display, nullptr);
    XSetAfterFunction(dpyinfo->display, after);
    return after != nullptr;
  };
  EXPECT_FALSE(synchronous());
  EXPECT_EQ(ev("(x-synchronize t xt-terminal)"), "nil");
  EXPECT_TRUE(synchronous());
  EXPECT_EQ(ev("(x-synchronize nil xt-display)"), "nil");
  EXPECT_FALSE(synchronous());
}

TEST_F(XFns, DisplayWithFramesCannotBeClosed) {
  // Raising the count by hand is enough to make the display look used, without creating a frame.
  // It has to be lowered again so that TearDown can close the display.
  dpyinfo->reference_count++;
  EXPECT_EQ(ev("(x-close-connection xt-terminal)"), "error (error \"Display still has frames on it\")");
  dpyinfo->reference_count--;
  EXPECT_EQ(x_display_list, dpyinfo);
}

// A display number no server listens on.
std::string unused_display() {
  // Tries the numbers from 900 upwards and takes the first without an entry in the socket
  // directory: if X900 is absent, the result is ":900".
  for (int n = 900;; n++) {
    struct stat st;
    if (stat(("/tmp/.X11-unix/X" + std::to_string(n)).c_str(), &st) != 0) return ":" + std::to_string(n);
  }
}

// Each form must fail and leave both the display list and the number of terminals as they were, so
// a half-made terminal left by a failed opening would show. The last form reaches the opening code
// through a plain query, since an unknown name is opened on demand.
TEST_F(XFns, OpeningChecksItsArgumentsAndReportsWhatFailed) {
  std::string bad = unused_display();
  Fset(intern("xt-bad"), build_string(bad.c_str()));
  struct {
    const char *form, *result;
  } cases[] = {
      {"(x-open-connection 5)", "error (wrong-type-argument stringp 5)"},
      {"(x-open-connection xt-display 'resources)", "error (wrong-type-argument stringp resources)"},
      {"(x-open-connection xt-bad)", nullptr},
      {"(x-display-planes xt-bad)", nullptr},
  };
  std::string message = "error (error \"Display " + bad + " can't be opened\")";
  std::string open = repr(Fx_display_list());
  int terminals = int(XFIXNUM(Flength(Fterminal_list())));
  for (auto &c : cases) {
    // A null result in the table stands for the "can't be opened" message, which contains a
    // display number known only at run time.
    EXPECT_EQ(ev(c.form), c.result ? c.result : message) << c.form;
    EXPECT_EQ(repr(Fx_display_list()), open) << c.form;
    EXPECT_EQ(XFIXNUM(Flength(Fterminal_list())), terminals) << c.form;
  }
}

TEST_F(XFns, VisualClassResourceChoosesTheVisual) {
  bool argb = false;
  {
    XVisualInfo v;
    // Whether the server has a 32-bit TrueColor visual. Rows that need a visual this server lacks
    // are skipped in the loop, while the refused rows have no needs and run everywhere.
    argb = XMatchVisualInfo(dpyinfo->display, DefaultScreen(dpyinfo->display), 32, TrueColor, &v);
  }
  bool truecolor24 = dpyinfo->visual_info.c_class == TrueColor && dpyinfo->n_planes == 24;
  bool pseudo8 = dpyinfo->visual_info.c_class == PseudoColor && dpyinfo->n_planes == 8;
  struct {
    const char *value;
    int planes;  // 0: refused
    bool needs_argb, needs_24, needs_8;
    int cls;
  } cases[] = {
      {"TrueColor-32", 32, true, false, false, TrueColor},    {"truecolor-32", 32, true, false, false, TrueColor},
      {"TRUECOLOR-24", 24, false, true, false, TrueColor},    {"TrueColor-24", 24, false, true, false, TrueColor},
      {"pseudoColor-8", 8, false, false, true, PseudoColor},  {"TrueColor", 0, false, false, false, 0},
      {"Bogus-8", 0, false, false, false, 0},                 {"PseudoColor-7", 0, false, false, false, 0},
      {"-24", 0, false, false, false, 0},
  };
  for (auto &c : cases) {
    if ((c.needs_argb && !argb) || (c.needs_24 && !truecolor24) || (c.needs_8 && !pseudo8)) continue;
    SCOPED_TRACE(c.value);
    std::string before = repr(Fx_display_list());
    int terminals = int(XFIXNUM(Flength(Fterminal_list())));
    // The specification is passed as a resource line in the second argument. The accepted rows
    // vary the case of the class name, which must not matter; the refused ones lack a depth, lack
    // a class, or name a pair that cannot be matched.
    std::string line = std::string("rerid.visualClass: ") + c.value;
    Fset(intern("xt-xrm"), build_string(line.c_str()));
    std::string got = ev("(x-open-connection xt-display xt-xrm)");
    if (c.planes) {
      EXPECT_EQ(got, "nil");
      // Has to stop the test, not just report: the code below deletes the terminal at the head of
      // the list, and without a new display that would be the fixture's own.
      ASSERT_NE(x_display_list, dpyinfo);
      x_display_info *d = x_display_list;
      EXPECT_EQ(d->n_planes, c.planes);
      EXPECT_EQ(d->visual_info.c_class, c.cls);
      // Without an argument the query goes to the newest display, as the selected frame is not an
      // X frame.
      EXPECT_EQ(ev("(x-display-planes)"), std::to_string(c.planes));
      if (c.planes == 32) {
        // With 32 planes there are bits left over beside red, green and blue, and these form the
        // alpha mask. A colormap belongs to one visual, so a visual other than the screen's
        // default cannot use the default colormap.
        EXPECT_GT(d->alpha_bits, 0);
        EXPECT_NE(d->alpha_mask, 0ul);
        EXPECT_NE(d->colormap, DefaultColormapOfScreen(d->screen));  // the visual's own
      }
      // Closing here makes the fixture's display the head of the list again, which the check at
      // the top of the next accepted row depends on.
      x_delete_terminal(d->terminal_);
    } else {
      EXPECT_EQ(got, std::string("error (error \"Invalid visual specification '") + c.value + "'\")");
      EXPECT_EQ(repr(Fx_display_list()), before);
      EXPECT_EQ(XFIXNUM(Flength(Fterminal_list())), terminals);
    }
  }
}

// The program's fatal text when MUST-SUCCEED meets a bad visual.
TEST_F(XFns, MustSucceedMakesAFailedVisualFatal) {
  // Run in a child because the expected outcome ends the process. The second form exits with 5, so
  // status 1 shows that the program died in the first form and did not go on.
  run_result r = run_rerid("--batch --eval '(x-open-connection (getenv-internal \"DISPLAY\") "
                           "\"rerid.visualClass: NoSuchClass-3\" t)' --eval '(kill-rerid 5)'");
  EXPECT_EQ(r.status, 1) << r.out;
  EXPECT_NE(r.out.find("rerid: Invalid visual specification 'NoSuchClass-3'\n"), std::string::npos) << r.out;
  // Without it the error is an ordinary one.
  r = run_rerid("--batch --eval '(progn (condition-case e (x-open-connection (getenv-internal \"DISPLAY\") "
                "\"rerid.visualClass: NoSuchClass-3\") (error (princ (car (cdr e))))) (kill-rerid 5))'");
  EXPECT_EQ(r.status, 5) << r.out;
  // The whole output is compared here, so the message must appear once, without the program's name
  // in front and with nothing else printed.
  EXPECT_EQ(r.out, "Invalid visual specification 'NoSuchClass-3'");
}

// A listener on a free display number that hands its first connection to
// the real server and refuses every later one: the reachability test of an
// opening passes, and the toolkit's own opening fails.
struct one_connection_display {
  // PID is the relay process, which the caller has to end and reap. An empty name means that no
  // listener could be set up.
  pid_t pid = -1;
  std::string name, socket_path;
};

// Binds a socket in the X socket directory, then forks a child that accepts one client and copies
// bytes between it and REAL. The socket is listening before the fork, so a client may connect as
// soon as this returns: the kernel queues it until the child accepts.
one_connection_display start_one_connection_display(const std::string &real) {
  one_connection_display d;
  // The process number spreads the starting point over 500 to 799, so test programs running side
  // by side tend to try different numbers. Process 12345, for example, starts at 545.
  int n = 500 + getpid() % 300;
  for (;; n++) {
    std::string path = "/tmp/.X11-unix/X" + std::to_string(n);
    struct stat st;
    // Both the socket and the lock file must be absent, since a server can leave or hold either
    // one.
    if (stat(path.c_str(), &st) != 0 && stat(("/tmp/.X" + std::to_string(n) + "-lock").c_str(), &st) != 0) {
      d.socket_path = path;
      break;
    }
  }
  d.name = ":" + std::to_string(n);
  int listener = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  snprintf(addr.sun_path, sizeof addr.sun_path, "%s", d.socket_path.c_str());
  if (bind(listener, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0 || listen(listener, 4) != 0) {
    close(listener);
    d.name.clear();
    return d;
  }
  // Takes the number between the colon and the dot, so ":99.0" gives 99. Without a dot the count
  // is huge and substr clamps it, so ":99" gives 99 too. The name must start with the colon, with
  // no host before it.
  std::string real_path = "/tmp/.X11-unix/X" + real.substr(1, real.find('.') - 1);
  pid_t pid = fork_flushed();
  if (pid == 0) {
    int client = accept(listener, nullptr, nullptr);
    close(listener);  // later connections are refused
    int server = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un to{};
    to.sun_family = AF_UNIX;
    snprintf(to.sun_path, sizeof to.sun_path, "%s", real_path.c_str());
    if (client < 0 || connect(server, reinterpret_cast<sockaddr *>(&to), sizeof to) != 0) _exit(1);
    // Waits on both sides at once, because either the client or the server may speak first. What
    // is read from one descriptor is written to the other, fds[1 - i].
    pollfd fds[2] = {{client, POLLIN, 0}, {server, POLLIN, 0}};
    char buf[4096];
    while (poll(fds, 2, -1) > 0) {
      for (int i = 0; i < 2; i++) {
        // A hang-up is read as well: any bytes still waiting are passed on first, and the end then
        // shows as a read of zero, which ends the relay.
        if (!(fds[i].revents & (POLLIN | POLLHUP))) continue;
        ssize_t got = read(fds[i].fd, buf, sizeof buf);
        if (got <= 0 || write(fds[1 - i].fd, buf, size_t(got)) != got) _exit(0);
      }
    }
    _exit(0);
  }
  // The parent's copy must go too. A socket keeps listening while any process holds it open, so
  // later connections would wait in the queue and not be refused.
  close(listener);
  d.pid = pid;
  return d;
}

TEST_F(XFns, MustSucceedMakesAFailedConnectionFatal) {
  one_connection_display once = start_one_connection_display(display_name());
  if (once.name.empty()) GTEST_SKIP() << "no free display number";
  run_result r = run_rerid("--batch --eval '(x-open-connection \"" + once.name + "\" nil t)' --eval '(kill-rerid 5)'");
  kill(once.pid, SIGTERM);
  waitpid(once.pid, nullptr, 0);
  EXPECT_EQ(r.status, 1) << r.out;
  std::string text = "rerid: Cannot connect to X server " + once.name +
                     ".\nCheck the DISPLAY environment variable or use `-d'.\n"
                     "Also use the `xauth' program to verify that you have the proper\n"
                     "authorization information needed to connect the X server.\n"
                     "An insecure way to solve the problem may be to use `xhost'.\n";
  // Searched for and not compared whole, as the child may print other text around the message.
  EXPECT_NE(r.out.find(text), std::string::npos) << r.out;

  // The first relay has used up its one connection, so the second run needs a display of its own.
  once = start_one_connection_display(display_name());
  r = run_rerid("--batch --eval '(progn (condition-case e (x-open-connection \"" + once.name +
                "\") (error (princ (car (cdr e))))) (kill-rerid 5))'");
  kill(once.pid, SIGTERM);
  waitpid(once.pid, nullptr, 0);
  unlink(once.socket_path.c_str());
  EXPECT_EQ(r.status, 5) << r.out;
  EXPECT_EQ(r.out, "Cannot connect to X server " + once.name);
}

TEST_F(XFns, BackspaceAndDeleteKeys) {
  lisp_object fr = frame_on(dpyinfo);
  Fset(intern("xt-frame"), fr);
  if (!dpyinfo->supports_xkb) GTEST_SKIP() << "no keyboard extension";
  EXPECT_EQ(ev("(x-backspace-delete-keys-p xt-frame)"), "t");
  // The keysyms move: a display opened afterwards sees BackSpace elsewhere.
  ASSERT_EQ(run_command("xmodmap -e 'keysym BackSpace = F20'").status, 0);
  x_display_info *moved = open_x_terminal();
  lisp_object moved_frame = frame_on(moved);
  Fset(intern("xt-moved"), moved_frame);
  EXPECT_EQ(ev("(x-backspace-delete-keys-p xt-moved)"), "nil");
  // Gives the key its BackSpace back for whatever uses this server next. The check above is an
  // EXPECT, so this line runs even when it fails.
  run_command("xmodmap -e 'keysym F20 = BackSpace'");
  // Without the extension or a description of the keys it cannot be told.
  XkbDescPtr saved = dpyinfo->xkb_desc;
  // The description is only hidden, and the saved pointer is put back below. The answer "lambda"
  // stands for "cannot be told", apart from t and nil; the missing description and the missing
  // extension are tried one at a time.
  dpyinfo->xkb_desc = nullptr;
  EXPECT_EQ(ev("(x-backspace-delete-keys-p xt-frame)"), "lambda");
  dpyinfo->xkb_desc = saved;
  dpyinfo->supports_xkb = false;
  EXPECT_EQ(ev("(x-backspace-delete-keys-p xt-frame)"), "lambda");
  dpyinfo->supports_xkb = true;
  EXPECT_EQ(ev("(x-backspace-delete-keys-p (selected-frame))"),
            "error (error \"Window system frame should be used\")");
}

// ---------------------------------------------------------------------------
// Window properties.

class XProperties : public XFns {
 protected:
  // The base class comes first, as the frame needs its display; without one there is nothing to
  // add. The window id is kept as hexadecimal text for the xprop commands, while the Lisp forms in
  // the tests use the decimal number.
  void SetUp() override {
    XFns::SetUp();
    if (!dpyinfo) return;
    fr = frame_on(dpyinfo);
    Fset(intern("xt-frame"), fr);
    char id[32];
    snprintf(id, sizeof id, "0x%lx", FRAME_X_WINDOW(XFRAME(fr)));
    frame_window = id;
  }
  // What xprop says of PROP on the window (the root when empty), read with FORMAT.
  std::string xprop(const std::string &window, const char *prop, const char *format = nullptr) {
    std::string cmd = "xprop " + (window.empty() ? std::string("-root") : "-id " + window);
    // The format tells xprop how to split and print a property it has no built-in knowledge of,
    // and must come before the property's name on the command line.
    if (format) cmd += std::string(" -f ") + prop + " " + format;
    // Error output is joined in, so a complaint from xprop appears in the failed comparison and
    // does not vanish.
    std::string out = shell_output(cmd + " " + prop + " 2>&1");
    while (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
  }
  lisp_object fr;
  std::string frame_window;
};

TEST_F(XProperties, WrittenPropertiesReadBackWithXprop) {
  // A cons holds the high and low 16 bits: (1 . 2) is 65536 + 2 = 65538, and (1 . -1) is 65536 +
  // 65535 = 131071. The bytes 1 0 2 0 255 255 in format 16 are read in the machine's order, giving
  // 1, 2, 65535 on a little-endian one.
  struct {
    const char *form;   // run with the window id W (0: the root)
    const char *xprop_format;
    const char *seen;   // what xprop prints after the property's name
  } cases[] = {
      {"(x-change-window-property \"RERID_T\" \"hello\" xt-frame nil nil nil W)", nullptr, "(STRING) = \"hello\""},
      {"(x-change-window-property \"RERID_T\" (unibyte-string 99 97 102 233) xt-frame \"UTF8_STRING\" 8 nil W)", "8c",
       "(UTF8_STRING) = 99, 97, 102, 233"},
      {"(x-change-window-property \"RERID_T\" (unibyte-string 1 0 2 0 255 255) xt-frame \"CARDINAL\" 16 nil W)", "16c",
       "(CARDINAL) = 1, 2, 65535"},
      {"(x-change-window-property \"RERID_T\" '(1 2 -1) xt-frame \"INTEGER\" 32 nil W)", "32i",
       "(INTEGER) = 1, 2, -1"},
      {"(x-change-window-property \"RERID_T\" '(7 (1 . 2) (1 . -1) 2.0) xt-frame \"CARDINAL\" 32 nil W)", "32c",
       "(CARDINAL) = 7, 65538, 131071, 2"},
      {"(x-change-window-property \"RERID_T\" '(\"PRIMARY\" \"RERID_NEW_ATOM\") xt-frame \"ATOM\" 32 nil W)",
       "32a", "(ATOM) = PRIMARY, RERID_NEW_ATOM"},
      {"(x-change-window-property \"RERID_T\" '(-128 255 0 65) xt-frame \"CARDINAL\" 8 nil W)", "8c",
       "(CARDINAL) = 128, 255, 0, 65"},
      {"(x-change-window-property \"RERID_T\" '(-32768 65535 #xffff8000 #xffffffff) xt-frame \"CARDINAL\" 16 nil W)",
       "16c", "(CARDINAL) = 32768, 65535, 32768, 65535"},
  };
  // Runs the whole table twice, once on the root by the id 0 and once on the frame's window by its
  // decimal id.
  for (const char *w : {"0", "own"}) {
    std::string window = std::string(w) == "0" ? "" : frame_window;
    std::string id = std::string(w) == "0" ? "0" : std::to_string(FRAME_X_WINDOW(XFRAME(fr)));
    for (auto &c : cases) {
      std::string form = c.form;
      // Searching from the end finds the placeholder that closes the form, so "nil W)" becomes
      // "nil 0)" for the root.
      form.replace(form.rfind(" W)"), 3, " " + id + ")");
      SCOPED_TRACE(form);
      std::string value = ev(form.c_str());
      // ev returns a signalled error as text starting with "error"; rfind from position 0 tests
      // just that prefix.
      EXPECT_EQ(value.rfind("error", 0), std::string::npos) << value;
      EXPECT_EQ(xprop(window, "RERID_T", c.xprop_format), std::string("RERID_T") + c.seen);
    }
    // nil window id: the frame's own window.
    if (std::string(w) == "own") {
      ev("(x-change-window-property \"RERID_OWN\" \"mine\" xt-frame)");
      EXPECT_EQ(xprop(frame_window, "RERID_OWN"), "RERID_OWN(STRING) = \"mine\"");
    }
  }
}

TEST_F(XProperties, ReadingGivesStringsItemsAndAttributes) {
  std::string win = std::to_string(FRAME_X_WINDOW(XFRAME(fr)));
  // The properties are set by xprop, a separate client, so that reading is tested apart from the
  // Lisp function that writes.
  ASSERT_EQ(run_command("xprop -id " + frame_window + " -f RERID_S 8s -set RERID_S 'abc'").status, 0);
  ASSERT_EQ(run_command("xprop -id " + frame_window + " -f RERID_C 32c -set RERID_C '1,4294967295'").status, 0);
  ASSERT_EQ(run_command("xprop -id " + frame_window + " -f RERID_I 32i -set RERID_I '-1'").status, 0);
  ASSERT_EQ(run_command("xprop -id " + frame_window + " -f RERID_H 16c -set RERID_H '3,65535'").status, 0);
  ASSERT_EQ(run_command("xprop -id " + frame_window + " -f RERID_A 32a -set RERID_A 'PRIMARY'").status, 0);
  ev("(x-change-window-property \"RERID_AA\" '(\"PRIMARY\" \"SECONDARY\") xt-frame \"ATOM\" 32)");
  Atom cardinal = XA_CARDINAL, atom = XA_ATOM, string = XA_STRING;
  struct {
    // As a string, a 32-bit item is four bytes, even where Xlib keeps it in a longer word: 1 and
    // 4294967295 give 1 0 0 0 255 255 255 255 on a little-endian machine. As a vector, a single
    // item is returned bare, so -1 and not [-1]. A property of another type gives "", a missing
    // one nil. Attributes are type, format and item count: "abc" has format 8 and count 3.
    std::string form, result;
  } cases[] = {
      {"(x-window-property \"RERID_S\" xt-frame)", "\"abc\""},
      {"(x-window-property \"RERID_S\" xt-frame \"AnyPropertyType\")", "\"abc\""},
      {"(x-window-property \"RERID_S\" xt-frame \"CARDINAL\")", "\"\""},  // of another type: no items
      {"(append (x-window-property \"RERID_C\" xt-frame \"CARDINAL\") nil)", "(1 0 0 0 255 255 255 255)"},
      {"(multibyte-string-p (x-window-property \"RERID_S\" xt-frame))", "nil"},
      {"(x-window-property \"RERID_C\" xt-frame \"CARDINAL\" nil nil t)", "[1 4294967295]"},
      {"(x-window-property \"RERID_I\" xt-frame \"INTEGER\" nil nil t)", "-1"},
      {"(x-window-property \"RERID_H\" xt-frame \"CARDINAL\" nil nil t)", "[3 65535]"},
      {"(x-window-property \"RERID_A\" xt-frame \"ATOM\" nil nil t)", "PRIMARY"},
      {"(x-window-property \"RERID_AA\" xt-frame \"AnyPropertyType\" nil nil t)", "[PRIMARY SECONDARY]"},
      {"(x-window-property \"RERID_S\" xt-frame nil " + win + " nil t)", "\"abc\""},
      {"(x-window-property \"RERID_MISSING\" xt-frame)", "nil"},
      {"(x-window-property \"RERID_S\" xt-frame nil 0)", "nil"},  // on the root it is not
      {"(x-window-property-attributes \"RERID_S\" xt-frame)", "[" + std::to_string(string) + " 8 3]"},
      {"(x-window-property-attributes \"RERID_C\" xt-frame)", "[" + std::to_string(cardinal) + " 32 2]"},
      {"(x-window-property-attributes \"RERID_H\" xt-frame " + win + ")", "[" + std::to_string(cardinal) + " 16 2]"},
      {"(x-window-property-attributes \"RERID_AA\" xt-frame)", "[" + std::to_string(atom) + " 32 2]"},
      {"(x-window-property-attributes \"RERID_MISSING\" xt-frame)", "nil"},
      {"(x-get-atom-name " + std::to_string(cardinal) + " xt-frame)", "\"CARDINAL\""},
      {"(x-get-atom-name 0 xt-frame)", "\"\""},
      {"(x-get-atom-name 99999999 xt-frame)", "\"\""},
  };
  // None of these forms asks for deletion, so the properties are still there for the checks that
  // follow.
  for (auto &c : cases) EXPECT_EQ(ev(c.form.c_str()), c.result) << c.form;
  // DELETE-P takes the property away once read.
  EXPECT_EQ(ev("(x-window-property \"RERID_S\" xt-frame nil nil t)"), "\"abc\"");
  EXPECT_EQ(xprop(frame_window, "RERID_S"), "RERID_S:  not found.");
  EXPECT_EQ(ev("(x-delete-window-property \"RERID_C\" xt-frame)"), "\"RERID_C\"");
  EXPECT_EQ(xprop(frame_window, "RERID_C"), "RERID_C:  not found.");
  EXPECT_EQ(ev(("(x-delete-window-property \"RERID_H\" xt-frame " + win + ")").c_str()), "\"RERID_H\"");
  EXPECT_EQ(xprop(frame_window, "RERID_H"), "RERID_H:  not found.");
}

TEST_F(XProperties, AnotherClientsWindow) {
  x_peer peer = start_x_peer();
  if (peer.pid < 0) GTEST_SKIP() << "python3-xlib is missing";
  std::string id = x_peer_command(peer, "window");
  ASSERT_FALSE(id.empty());
  char hex[32];
  snprintf(hex, sizeof hex, "0x%lx", strtoul(id.c_str(), nullptr, 10));
  unsigned long w = strtoul(id.c_str(), nullptr, 10);
  // The same window id as two 16-bit halves: 0x400001 becomes (64 . 1). The three calls below name
  // the window by integer, by cons and by a float with no fraction, and must all reach it.
  std::string as_cons = "(" + std::to_string(w >> 16) + " . " + std::to_string(w & 0xffff) + ")";
  EXPECT_EQ(ev(("(x-change-window-property \"RERID_PEER\" \"theirs\" xt-frame nil nil nil " + id + ")").c_str()),
            "\"theirs\"");
  EXPECT_EQ(xprop(hex, "RERID_PEER"), "RERID_PEER(STRING) = \"theirs\"");
  EXPECT_EQ(ev(("(x-window-property \"RERID_PEER\" xt-frame nil '" + as_cons + ")").c_str()),
            "\"theirs\"");
  EXPECT_EQ(ev(("(x-window-property \"RERID_PEER\" xt-frame nil " + id + ".0)").c_str()), "\"theirs\"");
  stop_x_peer(peer);
}

TEST_F(XProperties, OuterWindowHoldsWhatTheFrameWindowLacks) {
  lisp_object shelled = frame_on(dpyinfo, true);
  Fset(intern("xt-shelled"), shelled);
  frame *f = XFRAME(shelled);
  // Without two distinct windows the checks below could not tell which one answered.
  ASSERT_NE(FRAME_OUTER_WINDOW(f), FRAME_X_WINDOW(f));
  EXPECT_EQ(ev("(x-change-window-property \"RERID_OUTER\" \"shell\" xt-shelled nil nil t)"), "\"shell\"");
  char outer[32];
  snprintf(outer, sizeof outer, "0x%lx", FRAME_OUTER_WINDOW(f));
  EXPECT_EQ(xprop(outer, "RERID_OUTER"), "RERID_OUTER(STRING) = \"shell\"");
  std::string own = std::to_string(FRAME_X_WINDOW(f));
  // With no window given, the frame's own window is asked first and the outer one serves when it
  // lacks the property. The next check names the frame's window explicitly, and then there is no
  // such fallback.
  EXPECT_EQ(ev("(x-window-property \"RERID_OUTER\" xt-shelled)"), "\"shell\"");
  EXPECT_EQ(ev(("(x-window-property \"RERID_OUTER\" xt-shelled nil " + own + ")").c_str()), "nil");
  EXPECT_EQ(ev("(x-window-property-attributes \"RERID_OUTER\" xt-shelled)"),
            "[" + std::to_string(XA_STRING) + " 8 5]");
  EXPECT_EQ(ev(("(x-window-property-attributes \"RERID_OUTER\" xt-shelled " + own + ")").c_str()),
            "nil");
}

TEST_F(XProperties, BadArgumentsAndWindowsSignal) {
  char dead[32];
  // Creating and destroying a window yields an id of the right form that names nothing, so the
  // server answers BadWindow.
  Window w = XCreateSimpleWindow(dpyinfo->display, dpyinfo->root_window, 0, 0, 1, 1, 0, 0, 0);
  XDestroyWindow(dpyinfo->display, w);
  XSync(dpyinfo->display, False);
  snprintf(dead, sizeof dead, "%lu", w);
  std::string d = dead;
  struct {
    // The length errors come from the string's size: six bytes do not divide into 32-bit items,
    // nor three into 16-bit ones. Bad list items are refused also inside a cons, as in (2 . foo).
    std::string form, result;
  } cases[] = {
      {"(x-change-window-property \"P\" \"abc\" xt-frame nil 12)", "error (error \"FORMAT must be one of 8, 16 or 32\")"},
      {"(x-change-window-property \"P\" \"abc\" xt-frame nil \"8\")", "error (wrong-type-argument fixnump \"8\")"},
      {"(x-change-window-property 'P \"abc\" xt-frame)", "error (wrong-type-argument stringp P)"},
      {"(x-change-window-property \"P\" 'abc xt-frame)", "error (wrong-type-argument stringp abc)"},
      {"(x-change-window-property \"P\" \"abcdef\" xt-frame nil 32)",
       "error (error \"VALUE must contain an integral number of octets for FORMAT\")"},
      {"(x-change-window-property \"P\" \"abc\" xt-frame nil 16)",
       "error (error \"VALUE must contain an integral number of octets for FORMAT\")"},
      {"(x-change-window-property \"P\" '(1 foo) xt-frame nil 32)",
       "error (error \"Bad data in VALUE, must be number, string or cons\")"},
      {"(x-change-window-property \"P\" '(1 (2 . foo)) xt-frame nil 32)",
       "error (error \"Bad data in VALUE, must be number, string or cons\")"},
      {"(x-change-window-property \"P\" \"abc\" xt-frame nil nil nil " + d + ")",
       "error (error \"Couldn't change window property: BadWindow (invalid Window parameter)\")"},
      {"(x-delete-window-property \"P\" xt-frame " + d + ")",
       "error (error \"Couldn't delete window property: BadWindow (invalid Window parameter)\")"},
      {"(x-window-property \"P\" xt-frame nil " + d + ")",
       "error (error \"Can't retrieve window property: BadWindow (invalid Window parameter)\")"},
      {"(x-window-property-attributes \"P\" xt-frame " + d + ")",
       "error (error \"Can't retrieve window property: BadWindow (invalid Window parameter)\")"},
      {"(x-window-property \"P\" xt-frame nil 'window)",
       "error (error \"Not an in-range integer, integral float, or cons of integers\")"},
      {"(x-window-property \"P\" xt-frame nil 1.5)",
       "error (error \"Not an in-range integer, integral float, or cons of integers\")"},
      {"(x-window-property \"P\" (selected-frame))", "error (error \"Window system frame should be used\")"},
  };
  for (auto &c : cases) EXPECT_EQ(ev(c.form.c_str()), c.result) << c.form;
  EXPECT_EQ(x_error_message_count, 0) << "a trap was left pushed";
  // With fast requests the failure is dropped, without a round trip.
  Vx_fast_protocol_requests = Qt;
  // The call returns its value as if it had worked, since nobody waits for the server's answer.
  EXPECT_EQ(ev(("(x-change-window-property \"P\" \"abc\" xt-frame nil nil nil " + d + ")").c_str()),
            "\"abc\"");
  // Brings the server's BadWindow answer in now, while fast requests are still on, so that it is
  // dropped here and cannot surface in a later call.
  XSync(dpyinfo->display, False);
  Vx_fast_protocol_requests = Qnil;
  EXPECT_EQ(x_display_list, dpyinfo);
}

// The item ranges of formats 8 and 16: signed and unsigned values of the
// format, and the 32-bit forms of negative ones.
TEST_F(XProperties, ItemsOutsideTheirFormatsRangeAreRefused) {
  // Each limit is tried on both sides. In format 8, #xffffff80 is -128 written in 32 bits and
  // passes, while #xffffff7f is -129 and fails. Conses are joined before the check: (0 . 200) is
  // 200 and fits, (1 . 2) is 65538 and does not, (-1 . -1) is -65536 + 65535 = -1.
  struct {
    const char *value;
    int format;
    bool ok;
  } cases[] = {
      {"-129", 8, false},       {"-128", 8, true},        {"255", 8, true},         {"256", 8, false},
      {"#xffffff7f", 8, false}, {"#xffffff80", 8, true},  {"#xffffffff", 8, true},  {"-1", 8, true},
      {"-32769", 16, false},    {"-32768", 16, true},     {"65535", 16, true},      {"65536", 16, false},
      {"#xffff7fff", 16, false}, {"#xffff8000", 16, true}, {"#xffffffff", 16, true}, {"-2147483648", 32, true},
      {"4294967295", 32, true}, {"4294967296", 32, false}, {"-2147483649", 32, false},
      {"(1 . 2)", 8, false},     {"(0 . 200)", 8, true},   {"(-1 . -1)", 16, true},  {"(0 . -1)", 16, true},
  };
  for (auto &c : cases) {
    // The value is put inside a quoted one-item list, so that a cons is taken as an item and not
    // as the list itself. The id 0 writes to the root.
    std::string form = std::string("(x-change-window-property \"RERID_R\" '(") + c.value + ") xt-frame \"CARDINAL\" " +
                       std::to_string(c.format) + " nil 0)";
    std::string got = ev(form.c_str());
    if (c.ok) {
      EXPECT_EQ(got.rfind("error", 0), std::string::npos) << form << " gave " << got;
    } else if (c.format == 32) {
      // In format 32 the value already fails when it is converted to an integer, hence the general
      // message; the narrower formats have a range check of their own, which names the C type.
      EXPECT_NE(got.find("Not an in-range integer"), std::string::npos) << form << " gave " << got;
    } else {
      EXPECT_EQ(got, c.format == 8 ? "error (error \"Out of `char' range\")" : "error (error \"Out of `short' range\")")
          << form;
    }
  }
  // What is stored is the value's low bits.
  ev("(x-change-window-property \"RERID_R\" '(-128 #xffffff80 255) xt-frame \"CARDINAL\" 8 nil 0)");
  // -128 and #xffffff80 both end in the byte 0x80, so both are stored as 128.
  EXPECT_EQ(xprop("", "RERID_R", "8c"), "RERID_R(CARDINAL) = 128, 128, 255");
  ev("(x-change-window-property \"RERID_R\" '(-1 #xffff8000 65535) xt-frame \"CARDINAL\" 16 nil 0)");
  // The same with 16 bits: -1 keeps 0xffff, which is 65535, and #xffff8000 keeps 0x8000, which is
  // 32768.
  EXPECT_EQ(xprop("", "RERID_R", "16c"), "RERID_R(CARDINAL) = 65535, 32768, 65535");
}

}  // namespace
