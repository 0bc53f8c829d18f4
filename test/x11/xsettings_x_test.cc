// Desktop settings on the rig's server: xsettingsd publishes them before the
// display opens (applied silently) and again on SIGHUP (events and the
// resolution rule); a manager of test/x11/xsettings-manager replaces it
// and publishes cut-short, empty and over-long properties.  One display
// stays open for the whole binary: it is the first, which reports font names.
#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xft/Xft.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "alloc.h"
#include "child_process.h"
#include "eval.h"
#include "forms.h"
#include "globals.h"
#include "keyboard.h"
#include "lisp_test_util.h"
#include "lisp_world.h"
#include "x_frame.h"
#include "xsettings.h"
#include "xterm-display.h"

namespace {

// The suite's scratch directory, which holds xsettingsd.conf. It stays empty when mkdtemp fails,
// and the teardown then has nothing to remove.
std::string work_dir;
// Positive while a daemon is running. stop_xsettingsd puts -1 back, so the teardown can call it
// again after a test has already stopped the daemon.
pid_t xsettingsd_pid = -1;
// Opened by the first test and kept for the ones after it, which therefore depend on running in
// order within one process. The last test deletes the terminal and clears this.
x_display_info *settings_dpyinfo;

void write_config(const std::string &text) {
  // The temporary stream closes at the end of the statement, so the whole text is on disk before a
  // caller starts the daemon or signals it.
  std::ofstream(work_dir + "/xsettingsd.conf") << text;
}

// The owner of the settings selection, seen from a connection of its own.
Window current_owner() {
  // A separate connection lets this work before the display under test is open, and leaves that
  // display's event queue alone. On screen 0 the selection is _XSETTINGS_S0.
  Display *probe = XOpenDisplay(nullptr);
  if (!probe) return None;
  char name[32];
  snprintf(name, sizeof name, "_XSETTINGS_S%d", DefaultScreen(probe));
  Window w = XGetSelectionOwner(probe, XInternAtom(probe, name, False));
  XCloseDisplay(probe);
  return w;
}

bool start_xsettingsd() {
  std::string conf = work_dir + "/xsettingsd.conf";
  xsettingsd_pid = fork_flushed();
  if (xsettingsd_pid == 0) {
    // The daemon's output is thrown away. If the exec fails, _exit ends the child without running
    // the exit handlers it inherited from the test binary.
    int null = open("/dev/null", O_WRONLY);
    dup2(null, 1), dup2(null, 2);
    execlp("xsettingsd", "xsettingsd", "-c", conf.c_str(), static_cast<char *>(nullptr));
    _exit(127);
  }
  // Owning the selection is the sign that the daemon is ready. The sleeps add up to about 5
  // seconds (500 times 10 ms); a daemon that could not be executed uses up the whole wait and
  // gives false.
  for (int i = 0; i < 500 && current_owner() == None; i++) usleep(10000);
  return current_owner() != None;
}

void stop_xsettingsd() {
  if (xsettingsd_pid <= 0) return;
  kill(xsettingsd_pid, SIGTERM);
  // Reaping the child also means that its X connection is gone, so the selection has no owner from
  // here on.
  waitpid(xsettingsd_pid, nullptr, 0);
  xsettingsd_pid = -1;
}

// Hand the display's pending events to the settings code, waiting a while
// for one it handles; the number it handled.
int pump(x_display_info *dpyinfo, int wanted = 1) {
  // The sleeps come to at most 4 seconds (400 times 10 ms). Each round empties the whole queue
  // even after enough events were handled, so the result can exceed WANTED; callers that compare
  // with 1 thus notice a duplicate that is already queued. Events the settings code does not
  // handle are dropped.
  int handled = 0;
  for (int i = 0; i < 400 && handled < wanted; i++) {
    XSync(dpyinfo->display, False);
    while (XPending(dpyinfo->display)) {
      XEvent e;
      XNextEvent(dpyinfo->display, &e);
      if (xft_settings_event(dpyinfo, &e)) handled++;
    }
    if (handled < wanted) usleep(10000);
  }
  return handled;
}

// The queued events, as `read-event' gives them.
std::vector<std::string> queued_events() {
  // Reading removes the events, so the next check starts from an empty buffer. It relies on SetUp
  // having unbound config-changed-event in special-event-map; otherwise read-event would run the
  // event instead of returning it.
  std::vector<std::string> events;
  while (kbd_buffer_nr_stored() > 0) events.push_back(value_or_error("(read-event nil nil 0.01)"));
  return events;
}

// What Xft now gives a pattern on the display.
struct xft_now {
  // FcPatternGet calls leave their output alone when the pattern lacks the value, so these
  // starting values must differ from what the tests expect: true against the configured 0, -1 and
  // 0 against a real order and resolution.
  FcBool antialias = FcTrue;
  int rgba = -1;
  double dpi = 0;
};
xft_now xft_defaults(x_display_info *dpyinfo) {
  // XftDefaultSubstitute fills in only what a pattern lacks, so an empty one comes back with the
  // display's own defaults.
  FcPattern *pat = FcPatternCreate();
  XftDefaultSubstitute(dpyinfo->display, DefaultScreen(dpyinfo->display), pat);
  xft_now now;
  FcPatternGetBool(pat, FC_ANTIALIAS, 0, &now.antialias);
  FcPatternGetInteger(pat, FC_RGBA, 0, &now.rgba);
  FcPatternGetDouble(pat, FC_DPI, 0, &now.dpi);
  FcPatternDestroy(pat);
  return now;
}

std::string config(double dpi, const char *font, const char *style) {
  char text[300];
  // Xft/DPI is counted in 1024ths of a dot per inch: 96 is written as 98304. The rounding moves
  // the value by less than 0.0005, well inside the 0.01 the tests allow.
  snprintf(text, sizeof text,
           "Xft/Antialias 0\nXft/RGBA \"bgr\"\nXft/DPI %ld\nGtk/FontName \"%s\"\nGtk/ToolbarStyle \"%s\"\n",
           lround(dpi * 1024), font, style);
  return text;
}

// Send xsettingsd the signal that rereads its file, and wait for its new property.
void reload(const std::string &text) {
  write_config(text);
  kill(xsettingsd_pid, SIGHUP);
  // A failed ASSERT leaves only this helper; the calling test carries on with its own checks.
  ASSERT_EQ(pump(settings_dpyinfo), 1);
}

class XSettings : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // mkdtemp writes the final name over the X's, so this has to be a writable array and not a
    // pointer to a literal.
    char tmpl[] = "/tmp/xsettings-test.XXXXXX";
    if (mkdtemp(tmpl)) work_dir = tmpl;
  }
  static void TearDownTestSuite() {
    stop_xsettingsd();
    if (!work_dir.empty()) run_command("rm -rf '" + work_dir + "'");
  }
  void SetUp() override {
    ensure_lisp_world();
    if (x_display_name().empty()) GTEST_SKIP() << "no X server (run under test/x11/with-xvfb)";
    // The config-changed events are read as they come, not run.
    eval_text("(define-key special-event-map [config-changed-event] nil)", true);
  }
};

// The desktop's resolution as Xft computes it before any manager speaks.
double server_dpi;

TEST_F(XSettings, OpeningAppliesTheManagersSettingsSilently) {
  // An earlier display would have taken the role of the first one, and the silent opening could no
  // longer be observed.
  ASSERT_EQ(x_display_list, nullptr) << "the first display of the binary must be this one";
  {
    Display *probe = XOpenDisplay(nullptr);
    ASSERT_NE(probe, nullptr);
    // Pixels per millimetre times 25.4 gives dots per inch: 768 pixels over 203 mm is about 96.1.
    server_dpi = DisplayHeight(probe, 0) * 25.4 / DisplayHeightMM(probe, 0);
    XCloseDisplay(probe);
  }
  // The extra 10 keeps the manager's resolution apart from the server's own, so the checks below
  // cannot pass on the default. The manager has to own the selection before the terminal opens.
  write_config(config(server_dpi + 10, "Sans 10", "both-horiz"));
  ASSERT_TRUE(start_xsettingsd());
  EXPECT_EQ(repr(Vxft_settings), "\"\"");
  settings_dpyinfo = open_x_terminal();
  ASSERT_NE(settings_dpyinfo, nullptr);
  EXPECT_NE(settings_dpyinfo->xsettings_window, Window(None));
  EXPECT_EQ(settings_dpyinfo->xsettings_window, current_owner());
  EXPECT_EQ(kbd_buffer_nr_stored(), 0);

  xft_now now = xft_defaults(settings_dpyinfo);
  EXPECT_FALSE(now.antialias);
  EXPECT_EQ(now.rgba, FC_RGBA_BGR);
  EXPECT_NEAR(now.dpi, server_dpi + 10, 0.01);
  EXPECT_NEAR(settings_dpyinfo->dpi_x, server_dpi + 10, 0.01);
  EXPECT_NEAR(settings_dpyinfo->dpi_y, server_dpi + 10, 0.01);
  std::string described = SSDATA(Vxft_settings);
  // Searching backwards from position 0 can match only at the start, so this is a prefix test.
  EXPECT_EQ(described.rfind("Antialias: 0, Hinting: ", 0), 0u) << described;
  EXPECT_NE(described.find(", RGBA: " + std::to_string(FC_RGBA_BGR) + ", "), std::string::npos) << described;

  EXPECT_STREQ(xsettings_get_system_normal_font(), "Sans 10");
  // The configuration names a Gtk/FontName and nothing else about fonts, so the other getter stays
  // null, which Lisp sees as nil.
  EXPECT_EQ(xsettings_get_system_font(), nullptr);
  EXPECT_EQ(value_or_error("(list (font-get-system-normal-font) (font-get-system-font))"), "(\"Sans 10\" nil)");
  EXPECT_EQ(value_or_error("(featurep 'dynamic-setting)"), "t");
  EXPECT_EQ(value_or_error("(featurep 'font-render-setting)"), "t");
}

TEST_F(XSettings, ToolBarStyleComesFromTheVariableThenTheDesktop) {
  ASSERT_NE(settings_dpyinfo, nullptr);
  // The desktop's answer, both-horiz, is still the one published for the first test. It shows
  // through for nil and for the unknown symbol; the other rows must echo the variable.
  struct row {
    const char *variable, *expected;
  } rows[] = {
      {"nil", "both-horiz"},  {"'text", "text"},           {"'image", "image"},
      {"'both", "both"},      {"'text-image-horiz", "text-image-horiz"},
      {"'bogus", "both-horiz"},  // not a style: the desktop's
  };
  for (const row &r : rows) {
    SCOPED_TRACE(r.variable);
    EXPECT_EQ(value_or_error((std::string("(let ((tool-bar-style ") + r.variable + ")) (tool-bar-get-system-style))").c_str()),
              r.expected);
  }
}

TEST_F(XSettings, ReloadsSendEventsForWhatChanged) {
  ASSERT_NE(settings_dpyinfo, nullptr);
  std::string name = "\"" + x_display_name() + "\"";
  double base = server_dpi + 10;

  // The same file again: a new property, nothing new in it.
  reload(config(base, "Sans 10", "both-horiz"));
  // reload has already counted the new property as handled, so handling one and queueing an event
  // are separate things.
  EXPECT_TRUE(queued_events().empty());

  // Within two dots per inch of what Xft has: not a change.
  reload(config(base + 1.5, "Sans 10", "both-horiz"));
  EXPECT_TRUE(queued_events().empty());
  // The ignored value is not stored either: the display keeps the old resolution, and the next
  // reload is compared with that, a step of 6 and not 4.5.
  EXPECT_NEAR(settings_dpyinfo->dpi_x, base, 0.01);
  EXPECT_NEAR(xft_defaults(settings_dpyinfo).dpi, base, 0.01);

  reload(config(base + 6, "Sans 10", "both-horiz"));
  // Comparing the whole list also rules out events for the font and the style, which were
  // published again unchanged.
  EXPECT_EQ(queued_events(), std::vector<std::string>{"(config-changed-event font-render " + name + ")"});
  EXPECT_NEAR(settings_dpyinfo->dpi_x, base + 6, 0.01);
  EXPECT_NEAR(settings_dpyinfo->dpi_y, base + 6, 0.01);
  EXPECT_NEAR(xft_defaults(settings_dpyinfo).dpi, base + 6, 0.01);
  char dpi_text[40];
  // The description shows the value after its trip through 1024ths: 102.1 becomes 104550, which
  // reads back as 102.099609.
  snprintf(dpi_text, sizeof dpi_text, "DPI: %f", lround((base + 6) * 1024) / 1024.0);
  EXPECT_NE(std::string(SSDATA(Vxft_settings)).find(dpi_text), std::string::npos) << SSDATA(Vxft_settings);

  reload(config(base + 6, "Serif 12", "both-horiz"));
  EXPECT_EQ(queued_events(), std::vector<std::string>{"(config-changed-event font-name " + name + ")"});
  EXPECT_EQ(value_or_error("(font-get-system-normal-font)"), "\"Serif 12\"");

  reload(config(base + 6, "Serif 12", "text"));
  EXPECT_EQ(queued_events(), std::vector<std::string>{"(config-changed-event tool-bar-style " + name + ")"});
  EXPECT_EQ(value_or_error("(let ((tool-bar-style nil)) (tool-bar-get-system-style))"), "text");
}

// ---- Managers of the test script ----

std::string hex(const std::vector<unsigned char> &bytes) {
  std::string s;
  char two[3];
  // Two digits and the terminator fill the buffer exactly. The bytes are unsigned, so 0xff prints
  // as ff and not as a sign-extended int. {1, 0, 12} gives 01000c.
  for (unsigned char b : bytes) snprintf(two, sizeof two, "%02x", b), s += two;
  return s;
}

// A little-endian property of string settings.
std::vector<unsigned char> property(uint32_t count, const std::vector<std::pair<std::string, std::string>> &strings) {
  // Byte order 0 (little-endian), three unused bytes, then serial 1. With the count that follows,
  // the header is 12 bytes.
  std::vector<unsigned char> b = {0, 0, 0, 0, 1, 0, 0, 0};
  auto card32 = [&](uint32_t v) {
    for (int i = 0; i < 4; i++) b.push_back(uint8_t(v >> (8 * i)));
  };
  // Pads to a multiple of 4 from the start of the property, which works because each string begins
  // on such a boundary. "First 9" takes 7 bytes and one zero, while its length field still says 7.
  auto padded = [&](const std::string &s) {
    b.insert(b.end(), s.begin(), s.end());
    while (b.size() % 4) b.push_back(0);
  };
  // COUNT is written as given and need not match STRINGS, which lets a test announce no settings
  // and still send one.
  card32(count);
  for (const auto &[name, value] : strings) {
    // Type 1 is a string. The name's length goes low byte first: 12 for Gtk/FontName is 0c 00.
    b.insert(b.end(), {1, 0, uint8_t(name.size()), uint8_t(name.size() >> 8)});
    padded(name);
    card32(1);
    card32(uint32_t(value.size()));
    padded(value);
  }
  return b;
}

x_peer start_manager() {
  x_peer peer;
  int to[2], from[2];
  // The default peer reports the failure; callers check for a positive pid, which catches a failed
  // fork too.
  if (pipe(to) != 0 || pipe(from) != 0) return peer;
  std::string script = std::string(RERID_SOURCE_DIR) + "/test/x11/xsettings-manager";
  pid_t pid = fork_flushed();
  if (pid == 0) {
    dup2(to[0], 0), dup2(from[1], 1);
    // The child must drop its copy of to[1], or it would hold its own input open and never see the
    // end of it when the test closes the pipe.
    close(to[0]), close(to[1]), close(from[0]), close(from[1]);
    execl("/usr/bin/python3", "python3", script.c_str(), static_cast<char *>(nullptr));
    _exit(127);
  }
  close(to[0]), close(from[1]);
  peer.pid = pid, peer.in = to[1], peer.out = from[0];
  return peer;
}

TEST_F(XSettings, ALaterManagerIsFoundThroughItsAnnouncement) {
  ASSERT_NE(settings_dpyinfo, nullptr);
  std::string name = "\"" + x_display_name() + "\"";
  stop_xsettingsd();
  EXPECT_EQ(pump(settings_dpyinfo), 1);  // its window's destruction
  EXPECT_EQ(settings_dpyinfo->xsettings_window, Window(None));
  EXPECT_TRUE(queued_events().empty());

  x_peer manager = start_manager();
  ASSERT_GT(manager.pid, 0);
  // Owned before it has any settings: found, nothing to read yet.
  std::string id = x_peer_command(manager, "own");
  EXPECT_EQ(pump(settings_dpyinfo), 1);
  // The manager answers "own" with its window's id in decimal.
  EXPECT_EQ(std::to_string(settings_dpyinfo->xsettings_window), id);
  EXPECT_TRUE(queued_events().empty());

  // The rows run in order against one manager, so a property that is not accepted must leave the
  // font of the row before. The short one has 11 bytes, one less than the header. A null font is
  // checked after the loop.
  struct row {
    const char *what;
    std::string command;
    std::vector<std::string> events;
    const char *font;
  } rows[] = {
      {"a first font", "set " + hex(property(1, {{"Gtk/FontName", "Later 12"}})),
       {"(config-changed-event font-name " + name + ")"}, "Later 12"},
      {"empty", "set", {}, "Later 12"},
      {"shorter than a header", "set 0000000001000000010000", {}, "Later 12"},
      {"announcing no settings", "set " + hex(property(0, {{"Gtk/FontName", "None 1"}})), {}, "Later 12"},
      {"of another type", "set-typed STRING " + hex(property(1, {{"Gtk/FontName", "Typed 1"}})), {}, "Later 12"},
      {"cut in its second setting", "set " + hex([] {
         // The full property has 76 bytes: a header of 12 and two settings of 32. Cutting 6 leaves
         // 70, which ends inside the second value's length field at 68 to 71. The first setting
         // still counts, and no style event may follow.
         auto b = property(2, {{"Gtk/FontName", "First 9"}, {"Gtk/ToolbarStyle", "text"}});
         b.resize(b.size() - 6);
         return b;
       }()),
       {"(config-changed-event font-name " + name + ")"}, "First 9"},
      {"an over-long font name", "set " + hex(property(1, {{"Gtk/FontName", std::string(200, 'L')}})),
       {"(config-changed-event font-name " + name + ")"}, nullptr},
  };
  for (row &r : rows) {
    SCOPED_TRACE(r.what);
    EXPECT_EQ(x_peer_command(manager, r.command), "ok");
    // Even a property with unusable contents is handled as a settings event; only the events
    // queued for Lisp differ.
    EXPECT_EQ(pump(settings_dpyinfo), 1);
    EXPECT_EQ(queued_events(), r.events);
    if (r.font) {
      EXPECT_STREQ(xsettings_get_system_normal_font(), r.font);
    }
  }
  // The 200 letters come back as the first 127.
  EXPECT_EQ(std::string(xsettings_get_system_normal_font()), std::string(127, 'L'));
  stop_x_peer(manager);
  EXPECT_EQ(pump(settings_dpyinfo), 1);
  EXPECT_EQ(settings_dpyinfo->xsettings_window, Window(None));
}

TEST_F(XSettings, ADisplayOpenedAfterTheFirstClosedReportsFontNames) {
  ASSERT_NE(settings_dpyinfo, nullptr);
  x_delete_terminal(settings_dpyinfo->terminal_);
  settings_dpyinfo = nullptr;
  // With the list empty again, the next display to open is once more the first.
  ASSERT_EQ(x_display_list, nullptr);
  x_peer manager = start_manager();
  ASSERT_GT(manager.pid, 0);
  x_peer_command(manager, "own");
  // Published before the terminal opens, so this font is picked up during opening, without an
  // event; the change to "Again 10" below is the one that must be reported.
  x_peer_command(manager, "set " + hex(property(1, {{"Gtk/FontName", "Again 9"}})));
  x_display_info *next = open_x_terminal();
  ASSERT_NE(next, nullptr);
  EXPECT_STREQ(xsettings_get_system_normal_font(), "Again 9");
  EXPECT_TRUE(queued_events().empty());
  x_peer_command(manager, "set " + hex(property(1, {{"Gtk/FontName", "Again 10"}})));
  EXPECT_EQ(pump(next), 1);
  EXPECT_EQ(queued_events(), std::vector<std::string>{"(config-changed-event font-name \"" + x_display_name() + "\")"});
  stop_x_peer(manager);
  x_delete_terminal(next->terminal_);
}

}  // namespace
