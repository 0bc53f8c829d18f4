// The start-up choice of the first display, as a person starting the program
// on a terminal sees it: each refusal with its words and exit status, the
// initial frame moved onto the terminal, a window-size change taken at the
// next wait, and the display primitives that need a real terminal (the
// Lisp checks of test/lisp/tty/ run on one).
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "child_process.h"
#include "lisp_test_util.h"
#include "pty_session.h"

namespace {

const std::string not_defined_tail =
    " is not defined.\r\n"
    "If that is not the actual type of terminal you have,\r\n"
    "use the Bourne shell command 'TERM=...; export TERM' (C-shell:\r\n"
    "'setenv TERM ...') to specify the correct type.  It may be necessary\r\n"
    "to do 'unset TERMINFO' (C-shell: 'unsetenv TERMINFO') as well.\r\n";
const std::string not_powerful_tail =
    "\" is not powerful enough to run Rerid.\r\n"
    "It lacks the ability to position the cursor.\r\n"
    "If that is not the actual type of terminal you have,\r\n"
    "use the Bourne shell command 'TERM=...; export TERM' (C-shell:\r\n"
    "'setenv TERM ...') to specify the correct type.  It may be necessary\r\n"
    "to do 'unset TERMINFO' (C-shell: 'unsetenv TERMINFO') as well.\r\n";

// A private file name for this test process.
std::string scratch(const char *what) {
  return std::string(::testing::TempDir()) + "rerid-start-" + std::to_string(getpid()) + "-" + what;
}

// Print FORM's value on standard error, then end with status 0.
std::string report_and_exit(const std::string &form) {
  return "(progn (prin1 " + form + " #'external-debugging-output) (kill-rerid 0))";
}

// Run FORM on an 80x24 xterm; once it has said READY on standard error, ACT
// on the terminal.  What it said in all, once it ended with status 0.
std::string said_around(const char *name, const std::string &form, const std::string &ready,
                        void (*act)(pty_session &)) {
  std::string err = scratch(name);
  pty_session s = start_on_pty({{"--eval", form}, {"TERM=xterm", "DISPLAY"}, 24, 80, err});
  if (s.pid <= 0) return "no terminal";
  std::string seen;
  if (file_gets(err, ready, 30, &seen)) act(s);
  int status = pty_finish(s, 60);
  seen = read_file(err);
  unlink(err.c_str());
  return status == 0 ? seen : "status " + std::to_string(status) + ": " + seen;
}

TEST(DisplayStart, EachRefusalWithItsWordsAndStatus) {
  struct refusal {
    const char *what;
    pty_options options;
    std::string out;
  } cases[] = {
      {"standard input not a tty", {{}, {"TERM=xterm", "DISPLAY"}, 24, 80, "", true},
       "rerid: standard input is not a tty\r\n"},
      {"TERM unset, a window system allowed", {{}, {"TERM", "DISPLAY"}},
       "Please set the environment variable DISPLAY or TERM; see 'tset'.\r\n"},
      {"TERM unset with -nw", {{"-nw"}, {"TERM", "DISPLAY=:0"}},
       "Please set the environment variable TERM; see 'tset'.\r\n"},
      {"an unknown type", {{"-nw"}, {"TERM=rerid-no-such-terminal"}},
       "rerid: Terminal type rerid-no-such-terminal" + not_defined_tail},
      {"a type that cannot move the cursor", {{"-nw"}, {"TERM=dumb"}},
       "rerid: Terminal type \"dumb" + not_powerful_tail},
      {"a screen of two rows", {{"-nw"}, {"TERM=xterm"}, 2, 80}, "rerid: Screen size 80x2 is too small\r\n"},
      {"a screen of two columns", {{"-nw"}, {"TERM=xterm"}, 24, 2}, "rerid: Screen size 2x24 is too small\r\n"},
  };
  for (auto &c : cases) {
    pty_session s = start_on_pty(c.options);
    ASSERT_GT(s.pid, 0) << c.what;
    EXPECT_EQ(pty_finish(s, 60), 1) << c.what;
    EXPECT_EQ(s.screen_bytes, c.out) << c.what;
  }
}

// A screen whose frame matrix would not fit 32 bits is refused before the
// frame takes its size; the terminal is the editor's by then.
TEST(DisplayStart, AScreenTooBigIsRefused) {
  pty_session s = start_on_pty({{"-nw"}, {"TERM=xterm", "DISPLAY"}, 65535, 65535});
  ASSERT_GT(s.pid, 0);
  EXPECT_EQ(pty_finish(s, 60), 1);
  // Cooked again by then, so the newline reaches the screen as CR LF.
  const std::string said = "rerid: screen size 65535x65535 too big\r\n";
  ASSERT_GE(s.screen_bytes.size(), said.size()) << s.screen_bytes;
  EXPECT_EQ(s.screen_bytes.substr(s.screen_bytes.size() - said.size()), said) << s.screen_bytes;
  // The shell gets the terminal back: xterm's screen switched in is switched out.
  size_t entered = s.screen_bytes.rfind("\x1b[?1049h");
  ASSERT_NE(entered, std::string::npos) << s.screen_bytes;
  EXPECT_NE(s.screen_bytes.find("\x1b[?1049l", entered), std::string::npos) << s.screen_bytes;
}

// The first frame takes the terminal's size and type; the initial terminal
// is gone, and no window system is chosen.  A display that cannot be opened
// is reported and the terminal used instead.
TEST(DisplayStart, TheInitialFrameMovesOntoTheTerminal) {
  const std::string form = report_and_exit(
      "(list (frame-width) (frame-height) (frame-parameter nil 'tty-type) (frame-parameter nil 'tty)"
      " (length (terminal-list)) (terminal-name) (frame-terminal) (terminal-live-p (frame-terminal))"
      " initial-window-system window-system (tty-type) (frame-parameter nil 'name))");
  struct start {
    const char *term, *display;
    int rows, cols;
    std::string warning, seen;
  } cases[] = {
      {"xterm-256color", nullptr, 30, 100, "",
       "(100 29 \"xterm-256color\" \"/dev/tty\" 1 \"/dev/tty\" #<terminal 1 on /dev/tty> t nil nil"
       " \"xterm-256color\" \"F1\")"},
      {"vt100", ":97", 24, 80, "Display :97 unavailable, simulating -nw\n",
       "(80 23 \"vt100\" \"/dev/tty\" 1 \"/dev/tty\" #<terminal 1 on /dev/tty> t nil nil \"vt100\" \"F1\")"},
  };
  for (auto &c : cases) {
    std::string err = scratch("err");
    pty_options o{{"--eval", form}, {std::string("TERM=") + c.term}, c.rows, c.cols, err};
    o.env.push_back(c.display ? std::string("DISPLAY=") + c.display : "DISPLAY");
    pty_session s = start_on_pty(o);
    ASSERT_GT(s.pid, 0);
    EXPECT_EQ(pty_finish(s, 60), 0) << c.term;
    EXPECT_EQ(read_file(err), c.warning + c.seen) << c.term;
    unlink(err.c_str());
  }
}

// A new size reaches the frame when the program next waits, not in the
// signal handler.
TEST(DisplayStart, WindowSizeChangeResizesTheFrameAtTheNextWait) {
  const std::string form =
      "(progn (prin1 (list (frame-width) (frame-height)) #'external-debugging-output)"
      " (terpri #'external-debugging-output)"
      " (let ((n 0)) (while (and (< n 400) (= (frame-width) 80)) (read-event nil nil 0.05) (setq n (1+ n))))"
      " (prin1 (list (frame-width) (frame-height)) #'external-debugging-output) (kill-rerid 0))";
  EXPECT_EQ(said_around("winch", form, "(80 23)\n", [](pty_session &s) { pty_resize(s, 20, 90); }),
            "(80 23)\n(90 19)");
}


// The Lisp checks that need a text terminal, run by the harness on one.
TEST(DisplayPrimitives, LispChecksOnATextTerminal) {
  std::string err = scratch("lisp");
  const std::string dir = RERID_SOURCE_DIR "/test/";
  pty_session s = start_on_pty({{"-l", dir + "harness.ol", "--eval",
                                 "(setq standard-output #'external-debugging-output)", "--eval",
                                 "(harness-load \"" + dir + "lisp/tty/dispnew_tty_test.ol\")", "-f", "harness-report"},
                                {"TERM=xterm-256color", "DISPLAY"}, 24, 80, err});
  ASSERT_GT(s.pid, 0);
  EXPECT_EQ(pty_finish(s, 60), 0);
  std::string report = read_file(err);
  EXPECT_NE(report.find(" passed, 0 failed"), std::string::npos) << report;
  unlink(err.c_str());
}


// From its opening on, the transcript holds each byte the terminal got: raw
// output, the screen cleared by each redraw, the bell, and the modes reset
// at the exit.
TEST(DisplayPrimitives, TermscriptHoldsEachByteTheTerminalGot) {
  std::string script = scratch("termscript");
  const std::string form = "(progn (open-termscript \"" + script +
                           "\") (send-string-to-terminal \"<from-here>\") (redraw-frame) (ding t) (redraw-display)"
                           " (send-string-to-terminal \"\\e[7m<to-here>\\e[0m\") (kill-rerid 0))";
  pty_session s = start_on_pty({{"--eval", form}, {"TERM=xterm", "DISPLAY"}});
  ASSERT_GT(s.pid, 0);
  EXPECT_EQ(pty_finish(s, 60), 0);
  size_t from = s.screen_bytes.find("<from-here>");
  ASSERT_NE(from, std::string::npos) << s.screen_bytes;
  std::string recorded = read_file(script);
  EXPECT_EQ(recorded, s.screen_bytes.substr(from));
  size_t to = recorded.find("\033[7m<to-here>\033[0m");
  ASSERT_NE(to, std::string::npos) << recorded;
  const std::string clear = "\033[H\033[2J";  // xterm's
  EXPECT_EQ(recorded.substr(0, to), "<from-here>" + clear + "\a" + clear);
  unlink(script.c_str());
}

// Input that arrives does not end sleep-for, and stays pending.
TEST(DisplayPrimitives, SleepForIsNotEndedByInput) {
  const std::string form =
      "(progn (princ \"sleeping\\n\" #'external-debugging-output)"
      " (let ((start (float-time))) (sleep-for 1 500)"
      " (prin1 (list (>= (- (float-time) start) 1.5) (input-pending-p)) #'external-debugging-output))"
      " (kill-rerid 0))";
  EXPECT_EQ(said_around("sleep", form, "sleeping\n", [](pty_session &s) { pty_type(s, "x"); }), "sleeping\n(t t)");
}


// A shell in a pane of a private tmux server, gone with the object.
class shell_pane {
 public:
  explicit shell_pane(const char *name)
      : tmux_("tmux -L rerid-" + std::string(name) + "-" + std::to_string(getpid()) + " -f /dev/null ") {
    std::string start = tmux_ + "new-session -d -s t -x 100 -y 20 \"env -u DISPLAY PS1='$ ' bash --norc --noprofile -i\"";
    ok_ = std::system(start.c_str()) == 0 && wait_for("$", 30);  // the pane drops the trailing space
  }
  ~shell_pane() { (void)!std::system((tmux_ + "kill-server 2>/dev/null").c_str()); }
  bool ok() const { return ok_; }
  std::string capture() { return run_command(tmux_ + "capture-pane -p -t t", true).out; }
  bool wait_for(const std::string &text, double seconds) {
    for (int i = 0; i < int(seconds * 50); i++, usleep(20000))
      if (capture().find(text) != std::string::npos) return true;
    return false;
  }
  // Type the byte HEX (two hex digits) as it is.
  void byte(const char *hex) { (void)!std::system((tmux_ + "send-keys -t t -H " + hex).c_str()); }
  // Type LINE and Enter.
  void enter(const std::string &line) {
    std::string quoted;
    for (char c : line) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    (void)!std::system((tmux_ + "send-keys -t t -l '" + quoted + "'").c_str());
    (void)!std::system((tmux_ + "send-keys -t t Enter").c_str());
  }

 private:
  std::string tmux_;
  bool ok_;
};

// The string is typed for the shell the editor was started from, which runs it.
TEST(DisplayInTmux, KillReridWithAStringReachesTheShell) {
  shell_pane pane("kill-string");
  ASSERT_TRUE(pane.ok()) << pane.capture();
  pane.enter(rerid_path() + " --eval '(kill-rerid \"echo stuffed-$((6*7))\")'");
  EXPECT_TRUE(pane.wait_for("stuffed-42", 30)) << pane.capture();
}

// Suspended, the editor gives the terminal back to the shell; brought back
// with fg, it goes on where it stopped.
TEST(DisplayInTmux, SuspendReridAndBack) {
  shell_pane pane("suspend");
  ASSERT_TRUE(pane.ok()) << pane.capture();
  pane.enter(rerid_path() + " --eval '(progn (suspend-rerid) (kill-rerid (+ 2 3)))'");
  ASSERT_TRUE(pane.wait_for("Stopped", 30)) << pane.capture();
  std::string stopped = pane.capture();
  EXPECT_EQ(stopped.find("status="), std::string::npos);
  pane.enter("fg; echo status=$?");
  EXPECT_TRUE(pane.wait_for("status=5", 30)) << pane.capture();
}


// A second quit while the first is pending, with quitting inhibited, gives
// the terminal back to the shell; brought back, the editor asks on the
// terminal whether to auto-save and whether to abort.
TEST(DisplayInTmux, EmergencyEscape) {
  shell_pane pane("escape");
  ASSERT_TRUE(pane.ok()) << pane.capture();
  pane.enter("ulimit -c 0; " + rerid_path() +
             " --eval '(let ((inhibit-quit t)) (princ (upcase \"busy\") (function external-debugging-output)) (while t))'");
  // Not the typed command line: the editor's own word.
  ASSERT_TRUE(pane.wait_for("BUSY", 30)) << pane.capture();
  // Two quits that arrive at once are one signal: quit until the escape comes.
  bool stopped = false;
  for (int i = 0; i < 60 && !stopped; i++) {
    pane.byte("07");
    stopped = pane.wait_for("Stopped", 0.5);
  }
  ASSERT_TRUE(stopped) << pane.capture();
  pane.enter("fg; echo status=$?");
  ASSERT_TRUE(pane.wait_for("Rerid is resuming after an emergency escape.", 30)) << pane.capture();
  ASSERT_TRUE(pane.wait_for("Auto-save? (y or n)", 30)) << pane.capture();
  pane.enter("n");
  ASSERT_TRUE(pane.wait_for("Abort (and dump core)? (y or n)", 30)) << pane.capture();
  pane.enter("y");
  EXPECT_TRUE(pane.wait_for("status=134", 30)) << pane.capture();
}

}  // namespace
