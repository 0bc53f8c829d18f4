// Opening X displays as terminals, on the private servers of test/x11/with-xvfb:
// the display record against what xdpyinfo reports, the unreachable
// display's error, the keyboard shared by one server's displays, the quit
// keysym and resolution rules, the resources read at opening, and the
// collector's marking of open displays.  Displays are never closed here, so
// each case opens its own connections and compares counts before and after.
#include <gtest/gtest.h>

#include <X11/Intrinsic.h>
#include <X11/Shell.h>
#include <X11/StringDefs.h>

#include <sys/stat.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "alloc.h"
#include "dispnew.h"
#include "eval.h"
#include "forms.h"
#include "frame.h"
#include "globals.h"
#include "keyboard.h"
#include "lisp_test_util.h"
#include "lisp_world.h"
#include "terminal.h"
#include "xterm-display.h"

namespace {

const char *display_name() { return std::getenv("DISPLAY"); }

// Keeps only the text of the run. The exit status is dropped, so a command that failed shows up as
// text in which the later searches find nothing.
std::string command_output(const std::string &cmd) {
  run_result r = run_command(cmd, true);
  return r.out;
}

// Whether `xdpyinfo -queryExtensions' lists extension NAME.
bool server_lists_extension(const std::string &listing, const char *name) {
  // The spaces on both sides make this a match on the whole name: "RENDER" is not found in a line
  // holding "    XRENDER  ".
  return listing.find(std::string("    ") + name + "  ") != std::string::npos;
}

// Fixture for the cases that need a live server. The cases written with plain TEST work on names,
// lists and numbers alone and run without one.
class XDisplay : public ::testing::Test {
 protected:
  void SetUp() override {
    ensure_lisp_world();
    // A skip in SetUp keeps the test body from running, so the bodies may use display_name()
    // without checking it for null.
    if (!display_name()) GTEST_SKIP() << "no X server (run under test/x11/with-xvfb)";
  }
  // Opens NAME (DISPLAY when null) with XRM as the resource line.
  x_display_info *open(const char *name = nullptr, const char *xrm = nullptr) {
    // A null xrm is passed on as it is, meaning no extra resources. The last argument is the name
    // that resource lines must start with, as in "rerid.useXIM: off".
    lisp_object n = build_string(name ? name : display_name());
    return x_term_init(n, xrm, "rerid");
  }
};

// First, so that its displays are the first of their servers.
TEST_F(XDisplay, DisplaysOfOneServerShareTheKeyboard) {
  // The stub below replaces a global function definition, so the old one is kept here and put back
  // at the end of the case.
  lisp_object saved = Fsymbol_function(Qvendor_specific_keysyms);
  // Records the vendor it is asked about and whether the new terminal is on the list meanwhile.
  eval_text("(progn (defvar x-test-vendor nil) (defvar x-test-terminals nil)"
            " (fset 'vendor-specific-keysyms"
            "   #'(lambda (v) (setq x-test-vendor v x-test-terminals (length (terminal-list))) '((1 . 2)))))",
            true);
  // Counted before opening. The stub records the length of the terminal list at the moment it is
  // called, so equality with this count shows that the new terminal was not yet listed then.
  lisp_object before = Flength(Fterminal_list());
  x_display_info *a = open();
  ASSERT_NE(a, nullptr);
  kboard *kb = a->terminal_->kboard_;
  lisp_object vendor = eval_text("x-test-vendor", true);
  bool shared_earlier = false;
  // The new record heads the list, so the walk starts behind it and looks for an older display
  // with the same keyboard. If there is one, the vendor function need not have been called for
  // this opening, and the first-display checks are passed over.
  for (x_display_info *d = a->next; d; d = d->next) shared_earlier |= d->terminal_->kboard_ == kb;
  if (!shared_earlier) {
    // A first display of this server: its own keyboard, from the vendor's keys.
    EXPECT_EQ(kb->terminal_count, 1);
    EXPECT_STREQ(SSDATA(vendor), ServerVendor(a->display));
    EXPECT_TRUE(EQ(eval_text("x-test-terminals", true), before));
    EXPECT_EQ(repr(kb->Vsystem_key_alist_), "((1 . 2))");
    EXPECT_NE(current_kboard, initial_kboard);
  }
  // Compared as a difference, since the count is above 1 when earlier displays already share this
  // keyboard.
  int count = kb->terminal_count;
  // The same server under another spelling: ":7" becomes ":7.0". Sharing must therefore come from
  // comparing servers, not from equal strings.
  std::string screen0 = std::string(display_name()) + ".0";
  x_display_info *b = open(screen0.c_str());
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->terminal_->kboard_, kb);
  EXPECT_EQ(kb->terminal_count, count + 1);

  // The second server is optional. The exact count of 1 below holds only while no earlier case has
  // opened that server, which is one reason this case has to stay first.
  const char *other = std::getenv("RERID_TEST_DISPLAY2");
  if (other) {
    x_display_info *c = open(other);
    ASSERT_NE(c, nullptr);
    EXPECT_NE(c->terminal_->kboard_, kb);
    EXPECT_EQ(c->terminal_->kboard_->terminal_count, 1);
    EXPECT_EQ(kb->terminal_count, count + 1);
  }
  Ffset(Qvendor_specific_keysyms, saved);
}

TEST_F(XDisplay, RecordDescribesTheConnection) {
  // Serials grow by one from the head of the list, which is the newest display. With an empty list
  // the first display gets serial 1.
  int serial_before = x_display_list ? x_display_list->serial : 0;
  terminal *terminals_before = terminal_list;
  x_display_info *d = open();
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(x_display_list, d);
  EXPECT_EQ(d->serial, serial_before + 1);
  EXPECT_EQ(d->connection, ConnectionNumber(d->display));
  // The font cache is a cons with the display name in its car and the cached entries, none as yet,
  // in its cdr. The collection case further down hangs a string on that cdr.
  EXPECT_STREQ(SSDATA(XCAR(d->fonts.font_cache)), display_name());
  EXPECT_TRUE(NILP(XCDR(d->fonts.font_cache)));
  EXPECT_EQ(d->fonts.smallest_char_width, 1);
  EXPECT_EQ(d->fonts.smallest_font_height, 1);
  // The terminal and the record point at each other; it heads terminal_list.
  ASSERT_NE(d->terminal_, nullptr);
  EXPECT_EQ(terminal_list, d->terminal_);
  EXPECT_EQ(d->terminal_->next_terminal, terminals_before);
  EXPECT_EQ(d->terminal_->type, unsigned(terminal_x_window));
  EXPECT_EQ(d->terminal_->display_info, d);
  EXPECT_STREQ(d->terminal_->name, display_name());
  // Both lookups lead from the Xlib connection back to this very record, even though other records
  // may be open on the same server.
  EXPECT_EQ(x_display_info_for_display(d->display), d);
  EXPECT_EQ(x_dpyinfo(d->display), d);
  Display *dpy = d->display;

  int scr = DefaultScreen(dpy);
  EXPECT_EQ(d->screen, DefaultScreenOfDisplay(dpy));
  EXPECT_EQ(d->visual, DefaultVisual(dpy, scr));
  EXPECT_EQ(d->visual_info.visualid, XVisualIDFromVisual(DefaultVisual(dpy, scr)));
  EXPECT_EQ(d->n_planes, DefaultDepth(dpy, scr));
  EXPECT_EQ(d->root_window, RootWindow(dpy, scr));
  EXPECT_EQ(d->icon_bitmap_id, -1);
  EXPECT_EQ(d->mouse_highlight.first_row, -1);
  EXPECT_NE(d->gray, Pixmap(0));
  EXPECT_NE(d->invisible_cursor, Cursor(0));
  EXPECT_NE(d->v_scroll_bar_cursor, Cursor(0));
  EXPECT_EQ(d->protected_windows_max, 256);
  // Glyph numbers in an X font have 16 bits, so 65536 is the first that cannot name one. It yields
  // the invisible cursor, while 68 gives a cursor of its own.
  EXPECT_EQ(x_create_font_cursor(d, 65536), d->invisible_cursor);
  EXPECT_NE(x_create_font_cursor(d, 68), d->invisible_cursor);
  // The table's atoms were interned while it opened.
  EXPECT_EQ(d->atom_wm_protocols, XInternAtom(dpy, "WM_PROTOCOLS", True));
  EXPECT_EQ(d->atom_alt, XInternAtom(dpy, "Alt", True));
  EXPECT_NE(d->atom_alt, Atom(0));
  // The next free slot is the start of the array: no failable request is pending after opening.
  EXPECT_EQ(d->next_failable_request, d->failable_requests);
  std::string id = "KRU Rerid";
  // The host part appears only when the system name is a string; otherwise the id is the bare "KRU
  // Rerid".
  if (STRINGP(Vsystem_name)) id += std::string(" at ") + SSDATA(Vsystem_name);
  EXPECT_EQ(d->id_name, id);

  // The resolution xdpyinfo reports, rounded as it prints it.
  std::string info = command_output("xdpyinfo");
  int rx = 0, ry = 0;
  size_t at = info.find("resolution:");
  ASSERT_NE(at, std::string::npos);
  ASSERT_EQ(std::sscanf(info.c_str() + at, "resolution: %dx%d dots per inch", &rx, &ry), 2);
  // The record holds fractional values and xdpyinfo prints whole ones, so 100.04 in the record has
  // to match a printed 100.
  EXPECT_EQ(int(std::lround(d->dpi_x)), rx);
  EXPECT_EQ(int(std::lround(d->dpi_y)), ry);
  if (d->visual_info.c_class == TrueColor) {
    // Rebuilds each mask from its width and shift: 8 bits at offset 16 give (256 - 1) << 16, or
    // 0xff0000.
    EXPECT_EQ(((1ul << d->red_bits) - 1) << d->red_offset, d->visual->red_mask);
    EXPECT_EQ(((1ul << d->green_bits) - 1) << d->green_offset, d->visual->green_mask);
    EXPECT_EQ(((1ul << d->blue_bits) - 1) << d->blue_offset, d->visual->blue_mask);
  }

  std::string ext = command_output("xdpyinfo -queryExtensions");
  struct {
    const char *name;
    bool flag;
  } flags[] = {
      {"XINERAMA", d->xinerama_supported}, {"RENDER", d->xrender_supported}, {"SYNC", d->xsync_supported},
      {"DOUBLE-BUFFER", d->supports_xdbe}, {"XKEYBOARD", d->supports_xkb}, {"XFIXES", d->xfixes_supported},
  };
  // Checked both ways: a flag must be set when the server lists the extension and clear when it
  // does not.
  for (auto &f : flags) EXPECT_EQ(f.flag, server_lists_extension(ext, f.name)) << f.name;
  // The server lists the extension even when it was started without it.
  if (const char *want = std::getenv("RERID_TEST_XINERAMA"); want && *want == '1') {
    EXPECT_TRUE(d->xinerama_supported);
  }
  if (d->xrender_supported) {
    EXPECT_NE(d->render_format, nullptr);
  }
  if (d->supports_xkb) {
    EXPECT_NE(d->xkb_desc, nullptr);
  }
  EXPECT_TRUE(display_available());
}

// A display number no server listens on.
std::string unused_display() {
  // Looks for the first number without a socket file: if /tmp/.X11-unix/X900 is absent the answer
  // is ":900", otherwise 901 is tried, and so on.
  for (int n = 900;; n++) {
    std::string sock = "/tmp/.X11-unix/X" + std::to_string(n);
    struct stat st;
    if (stat(sock.c_str(), &st) != 0) return ":" + std::to_string(n);
  }
}

TEST_F(XDisplay, UnreachableDisplaySignalsAndMakesNothing) {
  std::string name = unused_display();
  // A successful opening puts its record and its terminal at the head of these two lists, so
  // unchanged heads show that the failed one left nothing behind.
  x_display_info *list = x_display_list;
  terminal *terminals = terminal_list;
  lisp_object err = error_from([&] { open(name.c_str()); });
  ASSERT_TRUE(CONSP(err));
  EXPECT_EQ(repr(err), "(error \"Display " + name + " can't be opened\")");
  EXPECT_EQ(x_display_list, list);
  EXPECT_EQ(terminal_list, terminals);
  EXPECT_FALSE(x_display_ok(name.c_str()));
  EXPECT_TRUE(x_display_ok(display_name()));
}

// Works on names alone. The local host, in its short or full form or as "unix", and the screen
// number are ignored: ":0.0" and "host.example.org:0.1" both come down to display 0 here. Display
// numbers compare as text, so ":0" and ":01" differ. Foreign hosts keep their domain, so "a.b:0"
// is not "a.c:0". An empty name matches nothing, not even itself.
TEST(SameXServer, NormalisedNamesCompare) {
  ensure_lisp_world();
  lisp_object saved = Vsystem_name;
  // The expected results depend on this name, as it decides which hosts count as local. The old
  // value goes back at the end because other cases read the variable.
  Vsystem_name = build_string("host.example.org");
  struct {
    const char *a, *b;
    bool same;
  } cases[] = {
      {"unix:0", ":0.0", true},
      {":0.0", "host.example.org:0.1", true},
      {"host:0", ":0", true},
      {":0", ":0", true},
      {":0", ":0.1", true},
      {":0.1", ":0", true},
      {"host.example.org:0", "host.example.org:1", false},
      {":0", ":1", false},
      {":0", ":01", false},
      {"other:0", "host:0", false},
      {"", "", false},
      {"", ":0", false},
      {"a.b:0", "a.c:0", false},
      {"remote:0", "remote:0.2", true},
  };
  for (auto &c : cases) EXPECT_EQ(same_x_server(c.a, c.b), c.same) << c.a << " / " << c.b;
  Vsystem_name = saved;
}

// An entry counts only if it is a pair of a string equal to the vendor and a number; others are
// passed over, and no match gives 0. A dotted tail ends the walk, and so must a loop. In the list
// of 1, 2 and 4 whose tail leads back to the second cell, the walk meets V with 1, V with 2 and W
// with 4, then repeats, so the answer stays 2.
TEST(QuitKeysym, LaterEntriesWinAndOddListsEnd) {
  ensure_lisp_world();
  lisp_object saved = Vx_quit_keysym;
  struct {
    const char *list;
    KeySym keysym;
  } cases[] = {
      {"nil", 0},
      {"'((\"V\" . 5))", 5},
      {"'((\"V\" . 5) (\"V\" . 7))", 7},
      {"'((\"W\" . 5))", 0},
      {"'((\"V\" . 5) (\"W\" . 6))", 5},
      {"'(3 (\"V\" . 5) (\"V\" . \"x\") (V . 8) (\"V\"))", 5},
      {"'((\"V\" . 3) . 4)", 3},
      {"(let ((l (list '(\"V\" . 9)))) (setcdr l l) l)", 9},
      {"(let ((l (list '(\"V\" . 1) '(\"V\" . 2) '(\"W\" . 4)))) (setcdr (nthcdr 2 l) (cdr l)) l)", 2},
      {"(let ((l (list '(\"W\" . 1) '(\"V\" . 2) '(\"W\" . 4) '(\"W\" . 5)))) (setcdr (nthcdr 3 l) l) l)", 2},
  };
  for (auto &c : cases) {
    Vx_quit_keysym = eval_text(c.list, true);
    // A failure prints the source text of the list, since the value itself may be circular.
    EXPECT_EQ(x_vendor_quit_keysym("V"), c.keysym) << c.list;
  }
  Vx_quit_keysym = saved;
}

TEST_F(XDisplay, QuitKeysymOfTheServersVendor) {
  Display *probe = XOpenDisplay(display_name());
  ASSERT_NE(probe, nullptr);
  // Copied into a string before the probe closes, because the vendor text belongs to the Xlib
  // connection.
  std::string vendor = ServerVendor(probe);
  XCloseDisplay(probe);
  lisp_object saved = Vx_quit_keysym;
  // The list has to be in place before opening, which is when the record takes its quit keysym;
  // hence the separate probe for the vendor. The second entry comes later in the list but names
  // another vendor, so it must not win.
  Vx_quit_keysym = list2(Fcons(build_string(vendor.c_str()), make_fixnum(0xff1b)),
                         Fcons(build_string("someone else"), make_fixnum(0x71)));
  x_display_info *d = open();
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->quit_keysym, KeySym(0xff1b));
  Vx_quit_keysym = saved;
}

// A usable resource value sets both axes; "0", "0.5" and "lots" are ignored. Without one, each
// axis is pixels times 25.4 over millimetres: 1280 * 25.4 / 325 is about 100.04. An axis whose
// size is zero or negative falls back to 100 by itself, leaving the other axis computed.
TEST(DpiRule, ResourceOrScreenSize) {
  struct {
    const char *xft;
    int wpx, wmm, hpx, hmm;
    double x, y;
  } cases[] = {
      {nullptr, 1280, 325, 1024, 260, 1280 * 25.4 / 325, 1024 * 25.4 / 260},
      {"96", 1280, 325, 1024, 260, 96, 96},
      {"120.5", 1280, 325, 1024, 260, 120.5, 120.5},
      {"0", 1280, 325, 1024, 260, 1280 * 25.4 / 325, 1024 * 25.4 / 260},
      {"0.5", 1280, 325, 1024, 260, 1280 * 25.4 / 325, 1024 * 25.4 / 260},
      {"lots", 1280, 325, 1024, 260, 1280 * 25.4 / 325, 1024 * 25.4 / 260},
      {nullptr, 1280, 0, 1024, 260, 100, 1024 * 25.4 / 260},
      {nullptr, 1280, 325, 1024, 0, 1280 * 25.4 / 325, 100},
      {nullptr, 1280, -3, 1024, -1, 100, 100},
      {"0", 800, 0, 600, 0, 100, 100},
  };
  for (auto &c : cases) {
    double x = 0, y = 0;
    x_dpi_rule(c.xft, c.wpx, c.wmm, c.hpx, c.hmm, &x, &y);
    EXPECT_DOUBLE_EQ(x, c.x) << (c.xft ? c.xft : "no resource") << " " << c.wmm << "x" << c.hmm;
    EXPECT_DOUBLE_EQ(y, c.y) << (c.xft ? c.xft : "no resource") << " " << c.wmm << "x" << c.hmm;
  }
}

TEST_F(XDisplay, XftDpiFromTheServersResources) {
  // The resource is stored on the server, so it must be merged before the display opens and reads
  // it.
  ASSERT_EQ(run_command("echo 'Xft.dpi: 144' | xrdb -merge").status, 0);
  x_display_info *d = open();
  // Removed right after opening and ahead of the assertions, so that a failure here does not leave
  // the setting to later displays. This clears all the resources stored on the server, not just
  // the one merged above.
  run_command("xrdb -remove");
  ASSERT_NE(d, nullptr);
  EXPECT_DOUBLE_EQ(d->dpi_x, 144);
  EXPECT_DOUBLE_EQ(d->dpi_y, 144);
}

// The offset is the number of zero bits below the mask and the width is the run of ones: 0x7e0 is
// 11111100000 in binary, so 6 bits at offset 5.
TEST(ChannelMasks, BitsAndOffset) {
  struct {
    unsigned long mask;
    int bits, offset;
  } cases[] = {{0xff0000, 8, 16}, {0xff00, 8, 8}, {0xff, 8, 0}, {0xf800, 5, 11}, {0x7e0, 6, 5},
               {0x1, 1, 0},       {0x80000000ul, 1, 31}, {0x3ff00000, 10, 20}};
  for (auto &c : cases) {
    // Started at -1, which no row expects, so an output left unwritten is caught.
    int bits = -1, offset = -1;
    get_bits_and_offset(c.mask, &bits, &offset);
    EXPECT_EQ(bits, c.bits) << std::hex << c.mask;
    EXPECT_EQ(offset, c.offset) << std::hex << c.mask;
  }
}

// Each row opens a fresh display with one resource line, the first with none. A style of 0 stands
// for no preference, and an unknown word such as "sideways" gives the same.
TEST_F(XDisplay, ResourcesReadAtOpening) {
  struct {
    const char *xrm;
    bool synchronous, use_xim, xsync_off;  // the toolkit also reads synchronous, so only "on" forms are told
    XIMStyle style;
  } cases[] = {
      {nullptr, false, true, false, 0},
      {"rerid.synchronous: true", true, true, false, 0},
      {"rerid.synchronous: on", true, true, false, 0},
      {"rerid.useXIM: off", false, false, false, 0},
      {"rerid.useXIM: false", false, false, false, 0},
      {"rerid.synchronizeResize: off", false, true, true, 0},
      {"rerid.inputStyle: offthespot", false, true, false, XIMPreeditArea | XIMStatusArea},
      {"rerid.inputStyle: overthespot", false, true, false, XIMPreeditPosition | XIMStatusNothing},
      {"rerid.inputStyle: callback", false, true, false, XIMPreeditCallbacks | XIMStatusNothing},
      {"rerid.inputStyle: root", false, true, false, XIMPreeditNothing | XIMStatusNothing},
      {"rerid.inputStyle: sideways", false, true, false, 0},
  };
  for (auto &c : cases) {
    x_display_info *d = open(nullptr, c.xrm);
    ASSERT_NE(d, nullptr) << c.xrm;
    const char *what = c.xrm ? c.xrm : "none";
    // A synchronous connection has an after-function installed.
    auto after = XSetAfterFunction(d->display, nullptr);
    if (c.synchronous) {
      EXPECT_NE(after, nullptr) << what;
    }
    EXPECT_EQ(d->use_xim, c.use_xim) << what;
    // Only the off form is checked: without it the flag depends on whether the server has the
    // extension.
    if (c.xsync_off) {
      EXPECT_FALSE(d->xsync_supported) << what;
    }
    EXPECT_EQ(d->preferred_xim_style, c.style) << what;
  }
}

TEST_F(XDisplay, PrivateColormapOnPseudoColor) {
  x_display_info *plain = open();
  ASSERT_NE(plain, nullptr);
  x_display_info *priv = open(nullptr, "rerid.privateColormap: on");
  ASSERT_NE(priv, nullptr);
  // A colormap is an id on the server, so the default read through one connection can be compared
  // with the record of another connection to the same server.
  Colormap def = DefaultColormapOfScreen(priv->screen);
  EXPECT_EQ(plain->colormap, def);
  // Only a PseudoColor visual gets a colormap of its own; with any other class the resource
  // changes nothing.
  if (priv->visual_info.c_class == PseudoColor)
    EXPECT_NE(priv->colormap, def);
  else
    EXPECT_EQ(priv->colormap, def);
}

TEST_F(XDisplay, OpenDisplaysSurviveCollection) {
  const char *other = std::getenv("RERID_TEST_DISPLAY2");
  x_display_info *a = open();
  // Uses the second server when there is one, so that marking is tried across servers; otherwise
  // both records are connections to the same server.
  x_display_info *b = open(other ? other : nullptr);
  ASSERT_TRUE(a && b);
  // Only the records hold these: the collector must reach them through the open displays.
  Fsetcdr(a->fonts.font_cache, list1(Fmake_string(make_fixnum(3), make_fixnum('a'), Qnil)));
  // A fresh record has no protected windows, so this string lands in slot 0, where it is read back
  // below. The count has to go up with it for the slot to be in use.
  a->protected_windows[a->n_protected_windows++] = Fmake_string(make_fixnum(2), make_fixnum('w'), Qnil);
  b->xim_coding = Fmake_string(make_fixnum(4), make_fixnum('c'), Qnil);
  // Each round allocates objects that are dropped at once and then collects, so that memory
  // wrongly freed can be reused and the strings checked below would no longer read the same.
  for (int i = 0; i < 3; i++) {
    Fcons(Fmake_vector(make_fixnum(1000), Qnil), Qnil);
    Fgarbage_collect();
  }
  EXPECT_STREQ(SSDATA(XCAR(a->fonts.font_cache)), display_name());
  EXPECT_STREQ(SSDATA(XCAR(b->fonts.font_cache)), other ? other : display_name());
  EXPECT_EQ(repr(XCDR(a->fonts.font_cache)), "(\"aaa\")");
  EXPECT_EQ(repr(a->protected_windows[0]), "\"ww\"");
  EXPECT_EQ(repr(b->xim_coding), "\"cccc\"");
  // The display stays open after this case, so the strings planted in its record are taken out
  // again.
  a->n_protected_windows = 0;
  Fsetcdr(a->fonts.font_cache, Qnil);
}

// Converted cursors are cached past their display's closing, keyed by the
// display; one opened later at the same address must not be given the
// closed connection's cursors.
TEST_F(XDisplay, CursorConversionsBelongToTheirConnection) {
  x_display_info *d = open();
  ASSERT_NE(d, nullptr);
  Widget shell = XtAppCreateShell("cursors", "Rerid", applicationShellWidgetClass, d->display, nullptr, 0);
  auto convert = [&] {
    // A writable array, because XrmValue holds a plain char pointer. Its size of 10 includes the
    // closing NUL.
    char name[] = "right_ptr";
    XrmValue from{sizeof name, name}, to{0, nullptr};
    EXPECT_TRUE(XtConvertAndStore(shell, XtRString, &from, XtRCursor, &to));
    // With a null address passed in, Xt points it at storage of its own that a later conversion
    // may reuse, so the cursor is copied out at once.
    return to.addr ? *reinterpret_cast<Cursor *>(to.addr) : None;
  };
  Cursor first = convert();
  EXPECT_NE(first, None);
  EXPECT_EQ(convert(), first);  // one connection converts once
  int serial = d->serial;
  // The Display pointer stays the same and only the serial changes, so a different cursor below
  // shows that the serial takes part in the cache key.
  d->serial = serial + 1000;  // a later record at the same address
  Cursor later = convert();
  // Put back before the checks, as the record stays on the list and the next opening counts on
  // from its serial.
  d->serial = serial;
  EXPECT_NE(later, None);
  EXPECT_NE(later, first);
  XtDestroyWidget(shell);
}

TEST(ModifierValue, SymbolsCarryTheirBits) {
  ensure_lisp_world();
  load_shipped_lisp({"macroexp", "base", "input"});
  // The five values are distinct single bits, 26, 22, 24, 27 and 23 in the order asked, so they
  // can be combined in one number without clashing.
  EXPECT_EQ(value_or_error("(mapcar #'(lambda (s) (get s 'modifier-value)) '(ctrl alt hyper meta super))"),
            "(67108864 4194304 16777216 134217728 8388608)");
  // The timeout is compared inside Lisp and comes back as t, which keeps the check free of how a
  // float is printed.
  EXPECT_EQ(value_or_error("(list x-toolkit-scroll-bars (= x-wait-for-event-timeout 0.1) x-color-cache-bucket-size"
                           " x-allow-focus-stealing x-fast-selection-list (hash-table-test x-keysym-table))"),
            "(xaw t 128 newer-time (CLIPBOARD) eql)");
  // A vendor without special keys gets an empty list, not an error.
  EXPECT_EQ(value_or_error("(vendor-specific-keysyms \"The X.Org Foundation\")"), "nil");
}

}  // namespace
