// The widget library on a private server of test/x11/with-xvfb, as a small
// Xt program of its own uses it (no editor frames): dialogs as xwininfo,
// xprop and screenshots show them, clicked and closed from outside by
// xdotool and a python3-xlib peer; instances Xt destroyed; only real
// changes reaching the widgets; the Xt tree walks.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <functional>
#include <regex>
#include <string>
#include <vector>

#include <X11/IntrinsicP.h>
#include <X11/Shell.h>
#include <X11/StringDefs.h>
#include <X11/Xaw/Box.h>
#include <X11/Xaw/Command.h>
#include <X11/Xaw/Dialog.h>
#include <X11/Xaw/Form.h>
#include <X11/Xaw/Label.h>
#include <X11/Xaw/Paned.h>
#include <X11/Xft/Xft.h>

#include "child_process.h"
#include "kwlib-Xaw.h"
#include "kwlib-utils.h"
#include "kwlib.h"
#include "lisp_test_util.h"
#include "widget_trees.h"
#include "xt_session.h"

namespace {

std::string shell_output(const std::string &cmd) { return run_command(cmd, true).out; }

// The number after LABEL in xwininfo's report of window WIN.
int xwininfo_field(Window win, const char *label) {
  // Each call runs xwininfo afresh, so the number is the server's present view. The first match of
  // the label counts and atoi skips the blanks after it. A missing label gives -99999, which no
  // test takes for a coordinate or size.
  std::string out = shell_output("xwininfo -id " + window_hex(win));
  size_t at = out.find(label);
  return at == std::string::npos ? -99999 : std::atoi(out.c_str() + at + std::strlen(label));
}

// One run of the selection callback. still_registered says whether kwlib knew the id while the
// callback ran, which tells "called, then destroyed" from "destroyed, then called".
struct selection {
  kw_id id;
  intptr_t call_data;
  bool still_registered;
};
std::vector<selection> selections;
// Looks the id up at call time; asked later by the test, the answer could differ because the
// dialog may be gone by then.
void record_selection(Widget, kw_id id, XtPointer call_data) {
  selections.push_back({id, reinterpret_cast<intptr_t>(call_data), kw_get_widget_info(id) != nullptr});
}

// The connection and the toplevel are opened once and shared by all the tests here, while dialogs
// belong to one test and are swept away in TearDown. Without a display dpy stays null, and that
// one pointer decides whether tests are skipped.
class KwlibX : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (!std::getenv("DISPLAY")) return;
    session = open_xt_session("kwtest");
    dpy = session.dpy;
    if (!dpy) return;
    // Tests look at windows that may be gone already.
    XSetErrorHandler([](Display *, XErrorEvent *e) {
      // Xlib's default handler would end the whole program. Here a BadWindow is let through and
      // every other X error is counted as a failure of the running test.
      if (e->error_code != BadWindow) ADD_FAILURE() << "X error " << int(e->error_code);
      return 0;
    });
    // The tests rely on this size: the centring test computes with 600 and 400.
    toplevel = XtVaAppCreateShell("kwtest", "Rerid", applicationShellWidgetClass, dpy, XtNx, 100, XtNy, 80,
                                  XtNwidth, 600, XtNheight, 400, nullptr);
    XtRealizeWidget(toplevel);
    wait_for([] { return viewable(XtWindow(toplevel)); });
  }
  void SetUp() override {
    // GoogleTest still calls TearDown after a skip in SetUp, hence the same check of dpy there.
    if (!dpy) GTEST_SKIP() << "no X server (run under test/x11/with-xvfb)";
    selections.clear();
    // The resource database lives as long as the display, so a font set by an earlier test would
    // otherwise carry over into this one.
    set_dialog_font("fixed");
  }
  void TearDown() override {
    if (!dpy) return;
    // Takes the ids with it, also those whose widgets Xt has destroyed already; settling
    // afterwards keeps left-over events out of the next test.
    kw_destroy_everything();
    settle();
  }

  static bool viewable(Window w) { return window_viewable(dpy, w); }
  static bool wait_for(const std::function<bool()> &cond) { return xt_wait_for(session, cond); }
  static void settle() { xt_settle(session); }
  static void set_dialog_font(const char *name) {
    // The database of the display is not null, so Xrm changes it in place and dialogs made
    // afterwards find the new font. Set it before make_dialog: it does not reach back into a
    // dialog that is already up.
    XrmDatabase db = XtDatabase(dpy);
    XrmPutStringResource(&db, "*dialog.font", name);
  }

  // A dialog of TYPE with MESSAGE and BUTTONS buttons "Button N" (call data
  // 100 + N), made, updated and popped up as the menu code does it.
  Widget make_dialog(const char *type, const char *message, int buttons) {
    // Ids count up from 1001 and are not used again, which keeps them clear of the fixed 77 and 78
    // that tests give to panes.
    kw_id id = ++last_id;
    std::vector<widget_value *> kids = {trees.item("message", {}, message)};
    for (int i = 1; i <= buttons; i++) {
      // The items are given bare c_str() pointers, so the strings are stored in the fixture before
      // the items are made.
      names.push_back("button" + std::to_string(i));
      labels.push_back("Button " + std::to_string(i));
      kids.push_back(trees.item(names.back().c_str(), {}, labels.back().c_str(), 100 + i));
    }
    widget_value *root = trees.item(type, kids);
    Widget dialog =
        kw_create_widget(type, "dialog", id, root, toplevel, true, nullptr, record_selection, nullptr, nullptr);
    EXPECT_NE(dialog, nullptr);
    // The same tree again, right after creation, so an update that changes nothing is part of
    // making every dialog.
    kw_modify_all_widgets(id, root->contents, true);
    kw_pop_up_all_widgets(id);
    // XtWindow is None until the shell is realised, so the first half of the condition keeps
    // viewable from being asked about no window.
    EXPECT_TRUE(wait_for([&] { return XtIsRealized(XtParent(dialog)) && viewable(XtWindow(XtParent(dialog))); }));
    settle();
    return dialog;
  }
  // A top-level shell of its own, never realised, for widgets outside the dialogs.
  static Widget scratch_shell() {
    return XtVaAppCreateShell("scratch", "Rerid", applicationShellWidgetClass, dpy, XtNwidth, 50, XtNheight, 50,
                              nullptr);
  }
  static Widget button(Widget dialog, int n) {
    // Gives null when there is no such button; tests use this to show that a dialog has no button
    // beyond the last.
    return XtNameToWidget(dialog, ("button" + std::to_string(n)).c_str());
  }
  // The root coordinates of the middle of W.
  static void middle(Widget w, int *x, int *y) {
    Window child;
    // Goes by the widget's own size and lets the server add the offsets of all windows above it,
    // so the result holds wherever the dialog was placed.
    XTranslateCoordinates(dpy, XtWindow(w), DefaultRootWindow(dpy), w->core.width / 2, w->core.height / 2, x, y,
                          &child);
  }
  static void click(Widget w) {
    int x, y;
    middle(w, &x, &y);
    // --sync makes xdotool wait for the pointer to arrive before it clicks. The events come from
    // another client, so their effect shows only once the test runs its event loop: follow a click
    // with wait_for.
    shell_output("xdotool mousemove --sync " + std::to_string(x) + " " + std::to_string(y) + " click 1");
  }
  // A python3-xlib client sends a WM_PROTOCOLS message with PROTOCOL to WIN.
  static void send_protocol(Window win, const char *protocol) {
    // The window id is parsed with base 0, which accepts the 0x form. With an event mask of 0 the
    // server delivers the message to the client that created the window, here this program. The
    // final sync makes sure the server has the request before the script ends.
    std::string script =
        "import sys\n"
        "from Xlib import X, display\n"
        "from Xlib.protocol import event\n"
        "d = display.Display()\n"
        "w = d.create_resource_object('window', int(sys.argv[1], 0))\n"
        "e = event.ClientMessage(window=w, client_type=d.intern_atom('WM_PROTOCOLS'),\n"
        "    data=(32, [d.intern_atom(sys.argv[2]), X.CurrentTime, 0, 0, 0]))\n"
        "w.send_event(e, event_mask=0)\n"
        "d.sync()\n";
    // "python3 -" reads the script from the pipe; the words after the dash become sys.argv[1] and
    // sys.argv[2].
    FILE *p = popen(("/usr/bin/python3 - " + window_hex(win) + " " + protocol).c_str(), "w");
    ASSERT_NE(p, nullptr);
    std::fputs(script.c_str(), p);
    // pclose waits for the script to end, so the event has been sent by the time this returns.
    ASSERT_EQ(pclose(p), 0);
  }

  static xt_session session;
  static Display *dpy;
  static Widget toplevel;
  static kw_id last_id;
  widget_trees trees;
  // A deque because push_back leaves the elements already there in place: c_str() pointers held by
  // earlier items stay valid. A vector could move short strings and leave those pointers dangling.
  // The first dialog of a test has its strings at index 0 and up.
  std::deque<std::string> names, labels;
};
xt_session KwlibX::session;
Display *KwlibX::dpy;
Widget KwlibX::toplevel;
kw_id KwlibX::last_id = 1000;

// The frame geometry xwininfo -tree gives a child window: x, y, width, height.
struct geometry {
  int x, y, width, height;
};
// Reads the first WxH+X+Y on the window's line, which is relative to the parent; the absolute
// position comes later on the line. "62x17+4+30" gives x 4, y 30, width 62, height 17. A window
// not in the tree gives -1 for everything.
geometry tree_geometry(const std::string &tree, Window win) {
  geometry g = {-1, -1, -1, -1};
  // The blank after the id keeps a short id from matching the start of a longer one.
  size_t at = tree.find(window_hex(win) + " ");
  if (at == std::string::npos) return g;
  std::string line = tree.substr(at, tree.find('\n', at) - at);
  std::smatch m;
  if (std::regex_search(line, m, std::regex("(\\d+)x(\\d+)\\+(-?\\d+)\\+(-?\\d+)")))
    g = {std::stoi(m[3]), std::stoi(m[4]), std::stoi(m[1]), std::stoi(m[2])};
  return g;
}

TEST_F(KwlibX, AQuestionWithTwoButtonsLeftAndOneRight) {
  Widget dialog = make_dialog("Q3BR1", "Save the file?", 3);
  Widget shell = XtParent(dialog);
  EXPECT_STREQ(XtName(dialog), "Q3BR1");
  EXPECT_TRUE(XtIsTransientShell(shell));
  // The shell is looked up in the tree of the root window because its line there shows title,
  // instance name and class together.
  std::string roots = shell_output("xwininfo -root -tree");
  size_t at = roots.find(window_hex(XtWindow(shell)) + " ");
  ASSERT_NE(at, std::string::npos) << roots;
  std::string line = roots.substr(at, roots.find('\n', at) - at);
  EXPECT_NE(line.find("\"Question\": (\"dialog\" \"Rerid\")"), std::string::npos) << line;
  std::string transient = shell_output("xprop -id " + window_hex(XtWindow(shell)) + " WM_TRANSIENT_FOR");
  EXPECT_NE(transient.find(window_hex(XtWindow(toplevel))), std::string::npos) << transient;

  // The buttons, as the server has their windows inside the dialog.
  std::string tree = shell_output("xwininfo -tree -id " + window_hex(XtWindow(dialog)));
  // Index 0 stays unused so that g[n] belongs to button n.
  geometry g[4];
  // XtVaGetValues stores a value of the resource's own size through the pointer, so the variable
  // has to be a Dimension; an int would be filled only in part.
  Dimension border = 0;
  XtVaGetValues(button(dialog, 1), XtNborderWidth, &border, nullptr);
  for (int i = 1; i <= 3; i++) {
    ASSERT_NE(button(dialog, i), nullptr) << i;
    g[i] = tree_geometry(tree, XtWindow(button(dialog, i)));
    ASSERT_GE(g[i].width, 1) << tree;
    EXPECT_EQ(g[i].y, g[1].y);
  }
  EXPECT_EQ(button(dialog, 4), nullptr);
  int distance = 0;
  XtVaGetValues(dialog, XtNdefaultDistance, &distance, nullptr);
  // The server's x is the outer corner and its width leaves the border out, hence two borders per
  // button. With x 4, width 62, border 1 and distance 4 the next button is at 4 + 62 + 2 + 4 = 72.
  EXPECT_EQ(g[2].x, g[1].x + g[1].width + 2 * border + distance);
  // Thirty pixels instead of the default distance set the right-hand group apart from the
  // left-hand one.
  EXPECT_EQ(g[3].x, g[2].x + g[2].width + 2 * border + 30);

  // Chained: widened by 100 pixels, the right button follows the right edge.
  XtVaSetValues(shell, XtNwidth, shell->core.width + 100, nullptr);
  ASSERT_TRUE(wait_for([&] { return tree_geometry(shell_output("xwininfo -tree -id " + window_hex(XtWindow(dialog))),
                                                  XtWindow(button(dialog, 3))).x == g[3].x + 100; }));
  // Read again once the third button has moved, so the first two are checked in the finished
  // layout and not in a half-done one.
  tree = shell_output("xwininfo -tree -id " + window_hex(XtWindow(dialog)));
  EXPECT_EQ(tree_geometry(tree, XtWindow(button(dialog, 1))).x, g[1].x);
  EXPECT_EQ(tree_geometry(tree, XtWindow(button(dialog, 2))).x, g[2].x);
}

TEST_F(KwlibX, ADialogIsCentredAndClosableByTheWindowManager) {
  Widget dialog = make_dialog("Q3BR1", "Centred?", 3);
  Window shell = XtWindow(XtParent(dialog));
  std::string protocols = shell_output("xprop -id " + window_hex(shell) + " WM_PROTOCOLS");
  EXPECT_NE(protocols.find("WM_DELETE_WINDOW"), std::string::npos) << protocols;
  int width = xwininfo_field(shell, "Width:"), height = xwininfo_field(shell, "Height:");
  int x = xwininfo_field(shell, "Absolute upper-left X:"), y = xwininfo_field(shell, "Absolute upper-left Y:");
  Window top = XtWindow(toplevel);
  int top_x = xwininfo_field(top, "Absolute upper-left X:"), top_y = xwininfo_field(top, "Absolute upper-left Y:");
  // The dialog must be smaller than the toplevel for the sums below to be plain offsets. A dialog
  // of 200 by 100 would be expected 200 to the right of the toplevel's corner and 150 below it.
  ASSERT_LT(width, 600);
  ASSERT_LT(height, 400);
  EXPECT_EQ(x, top_x + (600 - width) / 2);
  EXPECT_EQ(y, top_y + (400 - height) / 2);
}

TEST_F(KwlibX, AClickRunsTheSelectionCallbackWithTheCallData) {
  Widget dialog = make_dialog("Q3BR1", "Which?", 3);
  kw_id id = kw_get_widget_id(dialog);
  click(button(dialog, 2));
  ASSERT_TRUE(wait_for([] { return !selections.empty(); }));
  EXPECT_EQ(selections[0].id, id);
  EXPECT_EQ(selections[0].call_data, 102);
  EXPECT_TRUE(selections[0].still_registered);  // closing it is the caller's business
  // A second click on the same dialog is possible because choosing a button does not take it down
  // by itself.
  click(button(dialog, 3));
  ASSERT_TRUE(wait_for([] { return selections.size() == 2; }));
  EXPECT_EQ(selections[1].call_data, 103);
  kw_destroy_all_widgets(id);

  // As the menu code does it: the callback itself ends the dialog.
  set_dialog_font("DejaVu Sans-10");
  dialog = make_dialog("Q2BR1", "Ended from inside?", 2);
  id = kw_get_widget_id(dialog);
  // Replaces the callback given at creation. It has no captures, so it converts to the plain
  // function pointer kwlib stores. Recording comes first because record_selection looks the id up,
  // and the next call removes it.
  kw_get_widget_info(id)->selection_cb = [](Widget, kw_id chosen, XtPointer call_data) {
    record_selection(nullptr, chosen, call_data);
    kw_destroy_all_widgets(chosen);
  };
  // Fetched before the click: afterwards the widget is gone and only the window id can still be
  // asked about.
  Window shell = XtWindow(XtParent(dialog));
  click(button(dialog, 1));
  ASSERT_TRUE(wait_for([] { return selections.size() == 3; }));
  EXPECT_EQ(selections[2].call_data, 101);
  EXPECT_EQ(kw_get_widget_info(id), nullptr);
  EXPECT_TRUE(wait_for([&] { return !viewable(shell); }));
}

TEST_F(KwlibX, EscapeAndTheWindowManagersCloseGiveMinusOne) {
  // Escape typed over the dialog.
  Widget dialog = make_dialog("Q3BR1", "Escape?", 3);
  kw_id id = kw_get_widget_id(dialog);
  int x, y;
  middle(dialog, &x, &y);
  shell_output("xdotool mousemove --sync " + std::to_string(x) + " " + std::to_string(y) + " key Escape");
  ASSERT_TRUE(wait_for([] { return !selections.empty(); }));
  EXPECT_EQ(selections[0].id, id);
  EXPECT_EQ(selections[0].call_data, -1);
  // With Escape the callback runs first, while the id is known, and the dialog is destroyed after
  // it. A click on a button, in contrast, leaves the dialog up.
  EXPECT_TRUE(selections[0].still_registered);
  EXPECT_EQ(kw_get_widget_info(id), nullptr);

  // The window manager's protocol from another client; other protocols close nothing.
  selections.clear();
  dialog = make_dialog("Q3BR1", "Closed?", 3);
  id = kw_get_widget_id(dialog);
  Window shell = XtWindow(XtParent(dialog));
  // The negative case comes first, on the same dialog: it must survive this message for the next
  // one to have something to close.
  send_protocol(shell, "WM_TAKE_FOCUS");
  settle();
  EXPECT_TRUE(selections.empty());
  EXPECT_NE(kw_get_widget_info(id), nullptr);
  send_protocol(shell, "WM_DELETE_WINDOW");
  ASSERT_TRUE(wait_for([] { return !selections.empty(); }));
  EXPECT_EQ(selections[0].call_data, -1);
  EXPECT_EQ(kw_get_widget_info(id), nullptr);
  // Either outcome will do: the window no longer exists, where the call fails with a BadWindow
  // that the error handler lets pass, or it exists but is not shown.
  EXPECT_TRUE(wait_for([&] {
    XWindowAttributes a;
    return !XGetWindowAttributes(dpy, shell, &a) || a.map_state != IsViewable;
  }));
}

// The share of dark pixels in a screenshot of W's window taken by import.
double dark_share(Widget w) {
  // Written as binary PPM to standard output: a short text header, then three bytes per pixel.
  std::string ppm = shell_output("import -window " + window_hex(XtWindow(w)) + " -depth 8 ppm:-");
  int width = 0, height = 0, max = 0, offset = 0;
  // %n stores how many characters were read and is not counted in sscanf's result, so a full
  // header gives 3. Any failure returns -1, which callers cannot mistake for a share from 0 to 1.
  if (std::sscanf(ppm.c_str(), "P6 %d %d %d%n", &width, &height, &max, &offset) != 3 || width <= 0) return -1;
  // Exactly one whitespace byte follows the maximum in the header, hence the + 1.
  const unsigned char *pixels = reinterpret_cast<const unsigned char *>(ppm.data()) + offset + 1;
  // A picture cut short is refused here, before the loop would read past its end.
  if (ppm.size() < size_t(offset + 1 + 3 * width * height)) return -1;
  int dark = 0;
  // A pixel is dark when its three channels sum to less than half of the greatest sum. For a
  // maximum of 255 the limit is 765 / 2 = 382: (100, 100, 100) is dark, (200, 200, 0) with 400 is
  // not.
  for (int i = 0; i < width * height; i++)
    dark += pixels[3 * i] + pixels[3 * i + 1] + pixels[3 * i + 2] < 3 * max / 2;
  return double(dark) / (width * height);
}

TEST_F(KwlibX, AnXftDialogFontDrawsLabelAndButtonsIntoPixmaps) {
  set_dialog_font("DejaVu Sans 12");  // the blank before the size becomes a dash
  Widget dialog = make_dialog("Q3BR1", "Save the file?\nIt was changed since.", 3);
  widget_instance *instance = kw_get_widget_instance(dialog);
  ASSERT_NE(instance, nullptr);
  ASSERT_NE(instance->xft_data, nullptr);
  // The array holds the label first, then the buttons in order, and ends with an entry whose
  // widget is null.
  xaw_xft_data *entries = instance->xft_data;
  FcChar8 *family = nullptr;
  ASSERT_EQ(FcPatternGetString(entries[0].font->pattern, FC_FAMILY, 0, &family), FcResultMatch);
  EXPECT_STREQ(reinterpret_cast<char *>(family), "DejaVu Sans");
  // The test opens the font itself and measures the texts independently of the numbers kwlib
  // worked out.
  XftFont *font = XftFontOpenName(dpy, DefaultScreen(dpy), "DejaVu Sans-12");
  // xOff is how far the pen moves, not the width of the inked pixels, so blanks and side bearings
  // count.
  auto advance = [&](const char *text) {
    XGlyphInfo extents;
    XftTextExtentsUtf8(dpy, font, reinterpret_cast<const FcChar8 *>(text), int(std::strlen(text)), &extents);
    return int(extents.xOff);
  };
  // Expected pixmap sizes: the text plus 10 pixels each way for the label and plus 6 for a button.
  // The label is as wide as its wider line and two lines high. With a font height of 15 the label
  // is 10 + 2 * 15 = 40 high and a button 6 + 15 = 21.
  struct expected {
    Widget widget;
    int width, height;
  } cases[] = {
      {XtNameToWidget(dialog, "label"),
       10 + std::max(advance("Save the file?"), advance("It was changed since.")), 10 + 2 * font->height},
      {button(dialog, 1), 6 + advance("Button 1"), 6 + font->height},
      {button(dialog, 2), 6 + advance("Button 2"), 6 + font->height},
      {button(dialog, 3), 6 + advance("Button 3"), 6 + font->height},
  };
  for (int i = 0; i < 4; i++) {
    SCOPED_TRACE(i);
    ASSERT_NE(cases[i].widget, nullptr);
    EXPECT_EQ(entries[i].widget, cases[i].widget);
    Pixmap shown = None;
    XtVaGetValues(cases[i].widget, XtNbitmap, &shown, nullptr);
    ASSERT_NE(shown, None);
    // The widget must show the very pixmap recorded in its entry, not one of equal size.
    EXPECT_EQ(shown, entries[i].pixmap);
    Window root;
    int x, y;
    unsigned width, height, bw, depth;
    ASSERT_TRUE(XGetGeometry(dpy, shown, &root, &x, &y, &width, &height, &bw, &depth));
    EXPECT_EQ(int(width), cases[i].width);
    EXPECT_EQ(int(height), cases[i].height);
    // The pixmap has the depth of the screen; a one-bit bitmap would fail here.
    EXPECT_EQ(int(depth), DefaultDepth(dpy, DefaultScreen(dpy)));
  }
  EXPECT_EQ(entries[4].widget, nullptr);
  XftFontClose(dpy, font);

  // Pressed, the button is drawn inverse; released, it is chosen.
  Widget b2 = button(dialog, 2);
  // At rest a button is dark text on a light ground, so less than half is dark; drawn inverse, the
  // share passes one half.
  double before = dark_share(b2);
  EXPECT_LT(before, 0.5);
  int x, y;
  middle(b2, &x, &y);
  shell_output("xdotool mousemove --sync " + std::to_string(x) + " " + std::to_string(y) + " mousedown 1");
  Dimension mark = 0;
  // The corner percentage serves as the mark of a pressed button: 1 while it is held, 0 after
  // release. Waiting for it shows that the press has arrived, and settling after that lets the
  // redraw finish before the screenshot.
  ASSERT_TRUE(wait_for([&] {
    XtVaGetValues(b2, XtNcornerRoundPercent, &mark, nullptr);
    return mark == 1;
  }));
  settle();
  EXPECT_GT(dark_share(b2), 0.5);
  shell_output("xdotool mouseup 1");
  ASSERT_TRUE(wait_for([] { return !selections.empty(); }));
  EXPECT_EQ(selections[0].call_data, 102);
  XtVaGetValues(b2, XtNcornerRoundPercent, &mark, nullptr);
  EXPECT_EQ(mark, 0);
  settle();
  EXPECT_LT(dark_share(b2), 0.5);
}

TEST_F(KwlibX, ACoreDialogFontMeansNoXft) {
  set_dialog_font("fixed");
  Widget dialog = make_dialog("Q3BR1", "Plain?", 3);
  EXPECT_EQ(kw_get_widget_instance(dialog)->xft_data, nullptr);
  for (int i = 1; i <= 3; i++) {
    // Starts as something other than None, so the check fails if the resource is not read at all.
    Pixmap shown = 1;
    XtVaGetValues(button(dialog, i), XtNbitmap, &shown, nullptr);
    EXPECT_EQ(shown, None) << i;
  }
  // Pressed, the Athena look: no mark, and the click still chooses.
  Widget b1 = button(dialog, 1);
  int x, y;
  middle(b1, &x, &y);
  shell_output("xdotool mousemove --sync " + std::to_string(x) + " " + std::to_string(y) + " mousedown 1");
  settle();
  Dimension mark = 7;
  XtVaGetValues(b1, XtNcornerRoundPercent, &mark, nullptr);
  // Without Xft the corner percentage is just the button's own setting. Only 1 is ruled out, the
  // value that marks a pressed Xft button.
  EXPECT_NE(mark, 1);
  shell_output("xdotool mouseup 1");
  ASSERT_TRUE(wait_for([] { return !selections.empty(); }));
  EXPECT_EQ(selections[0].call_data, 101);
}

TEST_F(KwlibX, DialogLayoutsByName) {
  // The digit before B is the number of buttons and the one after R says how many stand on the
  // right: Q5BR2 has 5 - 2 = 3 on the left. Q2B, with no R part, is expected to split one and one.
  // Letters may be of either case.
  struct layout_case {
    const char *type, *title;
    int left, right;
  } cases[] = {
      {"I3BR2", "Information", 1, 2},
      {"Q5BR2", "Question", 3, 2},
      {"e1br1", "Error", 0, 1},
      {"Q2B", "Question", 1, 1},
      {"I4BR0", "Information", 4, 0},
  };
  for (const layout_case &c : cases) {
    SCOPED_TRACE(c.type);
    Widget dialog = make_dialog(c.type, "Layout", c.left + c.right);
    char *title = nullptr;
    XtVaGetValues(XtParent(dialog), XtNtitle, &title, nullptr);
    EXPECT_STREQ(title, c.title);
    int distance = 0;
    XtVaGetValues(dialog, XtNdefaultDistance, &distance, nullptr);
    for (int i = 1; i <= c.left + c.right; i++) {
      Widget b = button(dialog, i);
      ASSERT_NE(b, nullptr) << i;
      // Starting values that no button is expected to have, so a resource left unread cannot pass.
      XtEdgeType left = XawRubber, right = XawRubber;
      int gap = -1;
      Widget from = nullptr;
      XtVaGetValues(b, XtNleft, &left, XtNright, &right, XtNhorizDistance, &gap, XtNfromHoriz, &from, nullptr);
      // Both edges of a button are chained to the same side, so it moves with that side and keeps
      // its width when the dialog is resized.
      XtEdgeType side = i > c.left ? XawChainRight : XawChainLeft;
      EXPECT_EQ(left, side) << i;
      EXPECT_EQ(right, side) << i;
      // The wide gap belongs to the first button on the right, also when nothing stands to its
      // left: for e1br1 that is button 1. I4BR0 has no right group, so i never reaches 5 and all
      // four gaps are the default distance.
      EXPECT_EQ(gap, i == c.left + 1 ? 30 : distance) << i;
      // The buttons form one chain across both groups, each placed from the one before it.
      EXPECT_EQ(from, i == 1 ? nullptr : button(dialog, i - 1)) << i;
    }
    EXPECT_EQ(button(dialog, c.left + c.right + 1), nullptr);
    // Each dialog goes before the next is made, so its title and buttons are looked at alone.
    kw_destroy_all_widgets(kw_get_widget_id(dialog));
    settle();
  }
}

// In a child of its own connection: making a widget of TYPE; its output and wait status.
child_result make_in_child(const char *type) {
  return run_in_child([type] {
    // An X connection must not be used by two processes at once, so the child opens its own and
    // leaves the test's stream of requests alone.
    xt_session own = open_xt_session("kwchild");
    // An exit status of its own: a child without a server can be mistaken neither for the expected
    // abort nor for success.
    if (!own.dpy) _exit(3);
    Widget top = XtVaAppCreateShell("kwchild", "Rerid", applicationShellWidgetClass, own.dpy, XtNwidth, 10,
                                    XtNheight, 10, nullptr);
    XtRealizeWidget(top);
    widget_trees t;
    widget_value *root = t.item(type, {t.item("message", {}, "?"), t.item("button1", {}, "Yes")});
    kw_create_widget(type, "dialog", 7, root, top, true, nullptr, nullptr, nullptr, nullptr);
    // Reached only if kw_create_widget returns, so its absence from the output shows that the
    // program stopped inside that call.
    std::printf("made\n");
  });
}

TEST_F(KwlibX, ANameOutsideThePatternStopsTheProgram) {
  // Names that miss the pattern in different places: Q3BR12 has a digit too many, X3BR1 another
  // first letter, Q3 no B.
  const char *outside[] = {"Q3BR12", "X3BR1", "Q3CR1", "Q3BX", "QxB", "Q3BT1", "Q3BRx", "", "dialog", "Q3"};
  for (const char *type : outside) {
    SCOPED_TRACE(type);
    auto [out, status] = make_in_child(type);
    // Compared as a whole, so the message has to be the only output and "made" must not follow it.
    EXPECT_EQ(out, std::string("No creation function for widget type ") + type + "\n");
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGABRT) << status;
  }
  // Names of the pattern that no dialog is made for: a text field, a list, a radio box, too few buttons.
  for (const char *type : {"P1B", "L2BR1", "Q2BT", "Q1BR2"}) {
    SCOPED_TRACE(type);
    auto [out, status] = make_in_child(type);
    // These names get past the pattern and are refused later, with another message. Q1BR2 asks for
    // two buttons on the right out of one, which would leave 1 - 2 = -1 for the left.
    EXPECT_NE(out.find(std::string("no dialog of this kind can be made: ") + type), std::string::npos) << out;
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGABRT) << status;
  }
  // The counterpart to the refusals: the same child program runs to its end with a name that is
  // accepted.
  auto [out, status] = make_in_child("q1b");  // either case
  EXPECT_EQ(out, "made\n");
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

TEST_F(KwlibX, AnInstanceXtDestroyedIsKeptButGivesNoWidget) {
  Widget dialog = make_dialog("Q2BR1", "Gone?", 2);
  kw_id id = kw_get_widget_id(dialog);
  // Destroyed through Xt and not through kwlib, as happens when a parent goes. The instance record
  // must notice and drop its pointer.
  XtDestroyWidget(XtParent(dialog));
  settle();
  widget_info *info = kw_get_widget_info(id);
  ASSERT_NE(info, nullptr);
  ASSERT_NE(info->instances, nullptr);
  EXPECT_EQ(info->instances->widget, nullptr);
  // The dead instance still stands for this parent and kind, so the request finds it and returns
  // null where a new widget might be expected.
  EXPECT_EQ(kw_make_widget(id, toplevel, true), nullptr);
  EXPECT_EQ(info->instances->next, nullptr);  // not made again
  EXPECT_EQ(kw_get_widget(id, toplevel, true), nullptr);
  // From here to the update the calls have no result to check; the point is that they get through
  // an instance without a widget.
  kw_popup_menu(kw_make_widget(id, toplevel, true), nullptr);
  kw_pop_up_all_widgets(id);
  widget_trees t;
  widget_value *changed = t.item("button1", {}, "Changed", 1);
  kw_modify_all_widgets(id, changed, true);  // skips the instance
  // No instance holds this widget any more, so it has no id, and 0 is the answer for that.
  EXPECT_EQ(kw_get_widget_id(dialog), 0u);
  kw_destroy_all_widgets(id);
  EXPECT_EQ(kw_get_widget_info(id), nullptr);
}

TEST_F(KwlibX, OnlyRealChangesReachTheWidgets) {
  Widget dialog = make_dialog("Q3BR1", "Changes?", 3);
  kw_id id = kw_get_widget_id(dialog);
  // Reads the label from the widget itself, not from kwlib's values, since the two are made to
  // differ below.
  auto label_of = [&](int n) {
    char *label = nullptr;
    XtVaGetValues(button(dialog, n), XtNlabel, &label, nullptr);
    return std::string(label ? label : "");
  };
  EXPECT_EQ(label_of(2), "Button 2");
  // Labels changed behind kwlib's back show whether it updated a button.
  for (int n = 1; n <= 3; n++) XtVaSetValues(button(dialog, n), XtNlabel, "tampered", nullptr);
  // New items with the same names, labels and call data: the comparison must go by content, as the
  // objects themselves are different ones.
  widget_trees same;
  std::vector<widget_value *> kids;
  for (int n = 1; n <= 3; n++)
    kids.push_back(same.item(names[size_t(n - 1)].c_str(), {}, labels[size_t(n - 1)].c_str(), 100 + n));
  widget_value *buttons = same.list(kids);
  EXPECT_FALSE(kw_modify_all_widgets(id, buttons, true));
  for (int n = 1; n <= 3; n++) EXPECT_EQ(label_of(n), "tampered") << n;
  kids[1]->value = const_cast<char *>("Second");
  kids[2]->enabled = false;
  // Button 2 differs in its text and button 3 only in being disabled.
  kw_modify_all_widgets(id, buttons, true);
  EXPECT_EQ(label_of(1), "tampered");
  EXPECT_EQ(label_of(2), "Second");
  // Disabling alone rewrites the whole button, label included, so the tampered text is gone here
  // too, while the unchanged button 1 keeps it.
  EXPECT_EQ(label_of(3), "Button 3");
  EXPECT_FALSE(XtIsSensitive(button(dialog, 3)));
  EXPECT_TRUE(XtIsSensitive(button(dialog, 2)));

  // Popped down, the shell is unmapped; the last instance destroyed takes the id with it.
  Window shell = XtWindow(XtParent(dialog));
  kw_pop_down_all_widgets(id);
  EXPECT_TRUE(wait_for([&] { return !viewable(shell); }));
  kw_destroy_widget(dialog);
  EXPECT_EQ(kw_get_widget_info(id), nullptr);
  settle();
  XWindowAttributes a;
  XSync(dpy, False);
  EXPECT_FALSE(XGetWindowAttributes(dpy, shell, &a) && a.map_state == IsViewable);
}

TEST_F(KwlibX, AChangeInOneInstanceReachesTheOthers) {
  Widget dialog = make_dialog("Q3BR1", "Twice", 3);
  kw_id id = kw_get_widget_id(dialog);
  Widget other_shell = scratch_shell();
  XtRealizeWidget(other_shell);
  // The same id under another parent gives a second instance, with widgets of its own built from
  // the one shared description.
  Widget other = kw_make_widget(id, other_shell, true);
  ASSERT_NE(other, nullptr);
  ASSERT_NE(other, dialog);
  EXPECT_EQ(kw_get_widget(id, other_shell, true), other);
  // Parent and id are not enough to find an instance: the pop-up flag has to match as well.
  EXPECT_EQ(kw_get_widget(id, other_shell, false), nullptr);
  char *label = nullptr;
  XtVaGetValues(button(other, 2), XtNlabel, &label, nullptr);
  EXPECT_STREQ(label, "Button 2");  // made from the registered values
  // Both buttons are spoiled so that, after the click on button 2 in the first dialog, it shows
  // which of them kwlib has written to.
  XtVaSetValues(button(other, 2), XtNlabel, "tampered", nullptr);
  XtVaSetValues(button(other, 1), XtNlabel, "tampered", nullptr);
  // Values can be read back while the description has instances.
  EXPECT_TRUE(kw_get_some_values(id, kw_get_widget_info(id)->val));
  EXPECT_EQ(kw_get_all_values(id), kw_get_widget_info(id)->val);
  EXPECT_EQ(kw_get_widget_value_for_widget(kw_get_widget_instance(dialog), button(dialog, 2)),
            value_at(kw_get_widget_info(id)->val, "button2"));

  click(button(dialog, 2));
  ASSERT_TRUE(wait_for([] { return !selections.empty(); }));
  // The flag must be down again after the other instance has been updated.
  EXPECT_FALSE(kwlib_updating);
  XtVaGetValues(button(other, 2), XtNlabel, &label, nullptr);
  EXPECT_STREQ(label, "Button 2");  // the chosen value was set into the other instance
  XtVaGetValues(button(other, 1), XtNlabel, &label, nullptr);
  EXPECT_STREQ(label, "tampered");  // and only that one

  // Pop-ups go, with every instance; a pane that is no pop-up stays.
  widget_trees t;
  Widget pane = kw_create_widget("main", "pane", 78, t.item("pane"), other_shell, false, nullptr, nullptr,
                                 nullptr, nullptr);
  kw_destroy_all_pop_ups();
  EXPECT_EQ(kw_get_widget_info(id), nullptr);
  EXPECT_EQ(kw_get_widget_id(pane), 78u);
  // The scratch shell was made by the test and not by kwlib, so the sweep in TearDown does not
  // cover it; the pane goes with it.
  XtDestroyWidget(other_shell);
}

TEST_F(KwlibX, TheMainPaneAndBusyLook) {
  widget_trees t;
  Widget shell = scratch_shell();
  Widget pane =
      kw_create_widget("MAIN", "pane", 77, t.item("pane"), shell, false, nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(pane, nullptr);
  EXPECT_TRUE(XtIsSubclass(pane, panedWidgetClass));
  EXPECT_STREQ(XtName(pane), "pane");
  EXPECT_EQ(XtParent(pane), shell);
  EXPECT_FALSE(XtIsManaged(pane));
  EXPECT_EQ(pane->core.border_width, 0);
  EXPECT_FALSE(kw_xaw_widget_p(pane));
  // Asking again with the same parent and kind returns the existing pane.
  EXPECT_EQ(kw_make_widget(77, shell, false), pane);  // one instance per parent and kind
  EXPECT_EQ(kw_get_widget_id(pane), 77u);
  kw_refigure_widget(pane, false);
  kw_refigure_widget(pane, true);
  // kwlib never destroys the pane; its shell's end reaches the instance.
  XtDestroyWidget(shell);
  // The description outlives its widget, as with a dialog destroyed through Xt; the sweep in
  // TearDown removes it.
  EXPECT_EQ(kw_get_widget_info(77)->instances->widget, nullptr);

  // Busy: the "*sheet" descendant's colours swap, once.
  Widget dialog = make_dialog("I1BR1", "Busy", 1);
  // Made by the test and added to the dialog: kw_show_busy finds it by name, not through the
  // dialog's description.
  Widget sheet = XtVaCreateManagedWidget("sheet", labelWidgetClass, dialog, nullptr);
  Pixel fg = 0, bg = 0, fg2 = 0, bg2 = 0;
  XtVaGetValues(sheet, XtNforeground, &fg, XtNbackground, &bg, nullptr);
  // With equal colours a swap could not be seen and the checks below would prove nothing.
  ASSERT_NE(fg, bg);
  kw_show_busy(dialog, true);
  kw_show_busy(dialog, true);  // already busy: no second swap
  XtVaGetValues(sheet, XtNforeground, &fg2, XtNbackground, &bg2, nullptr);
  EXPECT_EQ(fg2, bg);
  EXPECT_EQ(bg2, fg);
  EXPECT_TRUE(kw_get_widget_info(kw_get_widget_id(dialog))->busy);
  // One call ends the busy look although it was asked for twice: the state is a flag, not a count.
  kw_show_busy(dialog, false);
  XtVaGetValues(sheet, XtNforeground, &fg2, XtNbackground, &bg2, nullptr);
  EXPECT_EQ(fg2, fg);
  EXPECT_EQ(bg2, bg);
  EXPECT_FALSE(kw_get_widget_info(kw_get_widget_id(dialog))->busy);
  EXPECT_EQ(kw_raise_all_pop_up_widgets(), dialog);
  EXPECT_TRUE(kw_window_is_in_menubar(XtWindow(dialog), dialog));
  EXPECT_FALSE(kw_window_is_in_menubar(XtWindow(dialog), nullptr));
  // The neighbouring id is not the dialog's window, so the answer must be no.
  EXPECT_FALSE(kw_window_is_in_menubar(XtWindow(dialog) + 1, dialog));
}

// The walks over a small tree: a Form holding a Box of two Labels, a Label
// and a second Box of one Label.
TEST_F(KwlibX, TreeWalks) {
  Widget shell = scratch_shell();
  // The form itself is left unmanaged and unrealised; the walks need only the widget tree, not
  // windows.
  Widget form = XtVaCreateWidget("form", formWidgetClass, shell, nullptr);
  Widget box = XtVaCreateManagedWidget("box", boxWidgetClass, form, nullptr);
  Widget a = XtVaCreateManagedWidget("a", labelWidgetClass, box, nullptr);
  XtVaCreateManagedWidget("b", labelWidgetClass, box, nullptr);
  Widget c = XtVaCreateManagedWidget("c", labelWidgetClass, form, nullptr);
  Widget box2 = XtVaCreateManagedWidget("box2", boxWidgetClass, form, nullptr);
  XtVaCreateManagedWidget("d", labelWidgetClass, box2, nullptr);
  std::vector<std::string> seen;
  // The walks take plain functions, so the lambda captures nothing and receives its vector through
  // the argument.
  auto note = [](Widget w, XtPointer arg) { static_cast<std::vector<std::string> *>(arg)->push_back(XtName(w)); };
  XtApplyToWidgets(form, note, &seen);
  EXPECT_EQ(seen, (std::vector<std::string>{"a", "b", "box", "c", "d", "box2"}));  // children before parents
  seen.clear();
  XtApplyToWidgets(a, note, &seen);  // not a composite
  EXPECT_TRUE(seen.empty());

  std::vector<std::string> order;
  auto until = [](Widget w, XtPointer arg) -> void * {
    static_cast<std::vector<std::string> *>(arg)->push_back(XtName(w));
    return std::strcmp(XtName(w), "c") == 0 ? w : nullptr;
  };
  // The first result that is not null ends the walk and is returned, so box2 and d are never
  // visited. The order also differs from the walk above: here a parent comes before its children.
  EXPECT_EQ(XtApplyUntilToWidgets(form, until, &order), c);
  EXPECT_EQ(order, (std::vector<std::string>{"box", "a", "b", "c"}));  // a child, then inside it; stops at c
  EXPECT_EQ(XtApplyUntilToWidgets(c, until, &order), nullptr);

  // Starts at a wrong number to show that the count is written, also as 0 for a widget that has no
  // children.
  unsigned int count = 99;
  Widget *kids = XtCompositeChildren(form, &count);
  ASSERT_EQ(count, 3u);
  EXPECT_EQ(kids[0], box);
  EXPECT_EQ(kids[1], c);
  EXPECT_EQ(kids[2], box2);
  // The array is a copy that belongs to the caller and has to be given back with XtFree.
  XtFree(reinterpret_cast<char *>(kids));
  EXPECT_EQ(XtCompositeChildren(c, &count), nullptr);
  EXPECT_EQ(count, 0u);

  // PROC may destroy what it is given: the walk goes on over its copy.
  XtApplyToWidgets(box, [](Widget w, XtPointer) { XtDestroyWidget(w); }, nullptr);
  // Outside event dispatch XtDestroyWidget finishes at once, so the box's own list shrinks while
  // the walk is running; a walk over that list itself would skip children.
  EXPECT_EQ(reinterpret_cast<CompositeWidget>(box)->composite.num_children, 0u);
  EXPECT_FALSE(XtWidgetBeingDestroyedP(form));
  XtDestroyWidget(shell);
}

TEST_F(KwlibX, ARefreshRunsTheExposeMethodWithoutClearing) {
  Widget dialog = make_dialog("Q1BR1", "Refresh", 1);
  Widget label = XtNameToWidget(dialog, "label");
  XtVaSetValues(label, XtNforeground, WhitePixel(dpy, DefaultScreen(dpy)), nullptr);
  // The new colour causes a redraw of its own. It has to be over before the black is painted, or
  // it would draw on top of it.
  settle();
  // Black painted over the window behind Xt's back: a refresh that cleared
  // would give white, one that drew nothing would leave it all black.
  GC gc = XCreateGC(dpy, XtWindow(label), 0, nullptr);
  XSetForeground(dpy, gc, BlackPixel(dpy, DefaultScreen(dpy)));
  XFillRectangle(dpy, XtWindow(label), gc, 0, 0, label->core.width, label->core.height);
  XFreeGC(dpy, gc);
  // Xlib buffers requests, and the screenshot is taken by another client. Without the sync that
  // client could still see the window as it was before the painting.
  XSync(dpy, False);
  EXPECT_EQ(dark_share(label), 1.0);
  XtNoClearRefreshWidget(label);
  XSync(dpy, False);
  double after = dark_share(label);
  // White text now stands on the black: some pixels have turned light, but the ground around the
  // letters is still dark.
  EXPECT_GT(after, 0.5);
  EXPECT_LT(after, 1.0);
}

}  // namespace
