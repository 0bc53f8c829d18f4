// Drags started by the built program on the rig's server: the pointer
// driven by xdotool from a press on the source frame, drop targets played by
// test/x11/xdnd-target (python3-xlib) that log the XDND messages they get, and
// the program's own frames as targets.  Under openbox the toplevels come
// from the stacking list, under twm from the window tree.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "lisp_test_util.h"
#include "lisp_world.h"

namespace {

// Every script begins with this text, and `run` puts the test's own forms after it. `drag` takes
// the selection again for each drag, presses button 1 in `src`, and leaves the moves to a
// background shell. That shell's first 0.3 s of sleep lets `x-begin-drag` start before the pointer
// moves. The `mouseup` after it frees the button even when a quit, an error or a returned frame
// ended the drag. `try` turns quits and errors into lists, so `show` can print them and the script
// goes on.
const char *const prelude = R"lisp((x-open-connection (getenv-internal "DISPLAY"))
(setq default-frame-alist '((menu-bar-lines . 0)))
(defun show (label value) (princ (format (if (stringp value) "%s=%s\n" "%s=%S\n") label value)))
(defun try (fn) (condition-case err (funcall fn) (quit (list 'quit)) (error (list 'error err))))
(setq selection-converter-alist
      `((UTF8_STRING . ,(lambda (_s _t v) (cons 'UTF8_STRING (encode-coding-string v 'utf-8))))
        (STRING . ,(lambda (_s _t v) (cons 'STRING v)))))
(defun settle () (dotimes (_ 3) (input-pending-p) (sleep-for 0.02)))
(defun inside (f)
  ;; A root point 20 pixels into F's text area.
  (let ((e (frame-edges f 'inner-edges))) (list (+ 20 (nth 0 e)) (+ 20 (nth 1 e)))))
(setq src (x-create-frame '((name . "src") (left . 0) (top . 0) (width . 40) (height . 10))))
(x-window-property "WM_NAME" src)
(select-frame src)
(defun drag (moves &rest args)
  "Press button 1 in the source frame, run the shell command MOVES meanwhile, and drag."
  (settle)
  (x-own-selection-internal 'XdndSelection "dragged text" src)
  (x-focus-frame src)
  (let ((at (inside src)))
    (call-process "xdotool" nil nil nil "mousemove" (format "%d" (car at)) (format "%d" (nth 1 at))
                  "mousedown" "1"))
  (make-process :name "moves" :command (list "sh" "-c" (concat "sleep 0.3; " moves)) :noquery t)
  (prog1 (try (lambda () (apply #'x-begin-drag '("UTF8_STRING" "STRING" "TEXT" "text/plain") args)))
    (call-process "xdotool" nil nil nil "mouseup" "1")))
)lisp";

// A plain substring test: a part that ends in "\n" pins the end of a logged line, but not its
// start.
bool has(const std::string &text, const std::string &part) { return text.find(part) != std::string::npos; }

int count(const std::string &text, const std::string &part) {
  int n = 0;
  // The search resumes one character after the start of the last match, so overlapping matches
  // count too: "aa" is found twice in "aaa".
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) n++;
  return n;
}

// xdotool steps through POINTS (x, y pairs), a tenth of a second apart.
std::string moves(const std::vector<std::pair<int, int>> &points, const std::string &end = "") {
  std::string s;
  // The point (300, 30) gives "xdotool mousemove 300 30; sleep 0.1; ". The closing "; " lets
  // `end`, or the result of another call, follow directly.
  for (auto [x, y] : points) s += "xdotool mousemove " + std::to_string(x) + " " + std::to_string(y) + "; sleep 0.1; ";
  // The callers paste this text inside a quoted Lisp string, so neither the points nor `end` may
  // bring in a double quote or a backslash.
  return s + end;
}

// One drop target process and the file that takes its output. A `pid` of -1 means there is no
// process to stop.
struct target {
  pid_t pid = -1;
  std::string log;
  int x = 0, y = 0;  // the root position of its inside
};

// The fixture for all the drags. A test calls `start` for a target, builds shell commands from the
// position it reported, hands them to `run` inside a Lisp script, and then compares the printed
// "label=value" lines with the target's log.
class XDnd : public ::testing::Test {
 protected:
  void SetUp() override {
    if (gc_stress) GTEST_SKIP() << "whole-program X runs take minutes under collection stress; the in-process X tests cover this code there";
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no X server (run under test/x11/with-xvfb)";
    // A writable array and not a pointer to the literal, because mkdtemp writes the final name
    // over the X's.
    char tmpl[] = "/tmp/xterm-dnd.XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    // Set only once the directory exists. After a skip or a failed mkdtemp it stays empty, which
    // `TearDown` tests for.
    dir = tmpl;
  }
  void TearDown() override {
    // The targets write their logs into `dir`, so they are stopped before it is removed. Those a
    // test has already stopped are passed over by `stop`.
    for (target &t : targets) stop(t);
    // GoogleTest calls `TearDown` after a skipped `SetUp` as well, and then there is no directory
    // to remove.
    if (!dir.empty()) run_command("rm -rf " + dir);
  }
  std::string run(const std::string &body) {
    std::string file = dir + "/script.ol";
    // Each call writes the file anew and starts a new process, so no Lisp setting or frame carries
    // over from one `run` to the next within a test.
    std::ofstream(file) << prelude << body << "\n";
    // A drag nothing ends would wait for ever: the run has a bound.
    return run_command(std::string("timeout 60 ") + RERID_BUILD_DIR + "/rerid --batch -l " + file, true).out;
  }
  // Start a drop target at X, Y of size W x H with the peer's ARGS.
  target &start(int x, int y, int w, int h, const std::vector<std::string> &args = {}) {
    target t;
    // The number is the count of targets before this one is added, so the logs are target0.log,
    // target1.log and so on, also after earlier targets were stopped.
    t.log = dir + "/target" + std::to_string(targets.size()) + ".log";
    t.pid = fork();
    if (t.pid == 0) {
      std::string script = std::string(RERID_SOURCE_DIR) + "/test/x11/xdnd-target";
      // The child's standard output becomes the log file, and stays so across execv. The child
      // leaves by `_exit`, so it does not run the test program's exit handlers or flush its copied
      // buffers.
      if (!freopen(t.log.c_str(), "w", stdout)) _exit(127);
      std::vector<std::string> all = {"python3", script, std::to_string(x), std::to_string(y), std::to_string(w),
                                      std::to_string(h)};
      all.insert(all.end(), args.begin(), args.end());
      std::vector<char *> argv;
      // The pointers lead into the strings of `all`, which must therefore not be changed or
      // resized between here and execv.
      for (std::string &a : all) argv.push_back(a.data());
      argv.push_back(nullptr);
      execv("/usr/bin/python3", argv.data());
      // Reached only if execv failed, since a successful one does not return. Without it the child
      // would carry on as a second test runner.
      _exit(127);
    }
    targets.push_back(t);
    // The caller gets a reference into the vector, so that `stop` clears the stored `pid`. A
    // further `start` may move the elements, so a test has to be done with the earlier reference
    // by then.
    target &r = targets.back();
    // The log is read again every 20 ms, up to 500 times, so the wait lasts about ten seconds at
    // most.
    for (int i = 0; i < 500 && !has(log_of(r), "ready "); i++)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    std::istringstream ready(log_of(r).substr(log_of(r).find("ready ")));
    std::string word, window;
    // The line reads "ready", a window, then x and y. The window is read only to get past it. The
    // tests aim at the reported x and y and not at the ones asked for, as a window manager may
    // place the inside elsewhere.
    ready >> word >> window >> r.x >> r.y;
    EXPECT_TRUE(has(log_of(r), "ready ")) << log_of(r);
    return r;
  }
  void stop(target &t) {
    // The guard matters: kill with -1 would signal every process the user may signal, and with 0
    // the whole process group.
    if (t.pid <= 0) return;
    kill(t.pid, SIGTERM);
    // Reaps the child, so no zombie stays behind. Setting `pid` to -1 afterwards makes a second
    // call do nothing.
    waitpid(t.pid, nullptr, 0);
    t.pid = -1;
  }
  std::string log_of(const target &t) {
    std::ifstream in(t.log);
    std::stringstream s;
    // The file is opened and read in full at each call, so the text is as fresh as the target's
    // last flush. A file that does not exist yet gives an empty string, which lets `start` poll at
    // once.
    s << in.rdbuf();
    return s.str();
  }
  // The target's log once the drag is over and its answers are sent.
  std::string settled_log(target &t) {
    // The target is a separate process and may still be writing when the program has exited, so
    // the log gets 300 ms to fill up.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    return log_of(t);
  }
  std::string dir;
  std::vector<target> targets;
};

// Null when the variable is unset, which the test that needs a manager takes as its reason to
// skip.
const char *window_manager() { return std::getenv("RERID_TEST_WM"); }

// ---------------------------------------------------------------------------
// Without a window manager.

TEST_F(XDnd, StartUpErrors) {
  // The order of the forms counts. The first call must come before anything owns XdndSelection,
  // and the later ones need it owned. The preserve setting keeps it owned across the failing
  // calls, which "owned-still" checks. Hiding the frame comes last, as it changes `src` for
  // whatever follows.
  std::string out = run(R"lisp(
(setq x-dnd-preserve-selection-data t)
(show "no-selection" (try (lambda () (x-begin-drag '("STRING") nil src))))
(x-own-selection-internal 'XdndSelection "text" src)
(show "not-strings" (try (lambda () (x-begin-drag '(1) nil src))))
(show "too-many" (try (lambda () (x-begin-drag (make-list 2049 "A") nil src))))
(show "bad-action" (try (lambda () (x-begin-drag '("STRING") 12 src))))
(show "bad-choice" (try (lambda () (x-begin-drag '("STRING") '((foo . "x")) src))))
(show "not-a-cons" (try (lambda () (x-begin-drag '("STRING") '(XdndActionCopy) src))))
(show "circular" (car (try (lambda () (let ((l (list "A" "B"))) (setcdr (cdr l) l) (x-begin-drag l nil src))))))
(show "owned-still" (x-selection-owner-p 'XdndSelection))
(make-frame-invisible src t)
(show "invisible" (try (lambda () (x-begin-drag '("STRING") nil src))))
)lisp");
  EXPECT_TRUE(has(out, "no-selection=(error (error \"No local value for XdndSelection\"))\n")) << out;
  EXPECT_TRUE(has(out, "not-strings=(error (wrong-type-argument stringp 1))\n")) << out;
  EXPECT_TRUE(has(out, "too-many=(error (error \"Too many targets\"))\n")) << out;
  EXPECT_TRUE(has(out, "bad-action=(error (error \"Invalid drag-and-drop action\" 12))\n")) << out;
  EXPECT_TRUE(has(out, "bad-choice=(error (error \"Invalid drag-and-drop action\" (foo . \"x\")))\n")) << out;
  EXPECT_TRUE(has(out, "not-a-cons=(error (wrong-type-argument consp XdndActionCopy))\n")) << out;
  // Only the error symbol is compared, so the circular list itself never has to be printed.
  EXPECT_TRUE(has(out, "circular=error\n")) << out;
  EXPECT_TRUE(has(out, "owned-still=t\n")) << out;
  EXPECT_TRUE(has(out, "invisible=(error (error \"Frame must be visible\"))\n")) << out;
}

TEST_F(XDnd, DropOnAVersion5TargetFetchesTheSelectionAndReturnsTheAction) {
  // The 0.15 s before each status is longer than the 0.1 s between two moves, so the pointer moves
  // on while an answer is still owed.
  target &t = start(600, 0, 300, 200, {"--status-delay", "0.15"});
  // The first point lies left of the target, so the drag enters it from outside. The 0.3 s before
  // the release covers the target's 0.15 s delay, so the last status is in when the button goes
  // up.
  std::string drive = moves({{300, 30}, {t.x + 20, t.y + 20}, {t.x + 30, t.y + 30}, {t.x + 40, t.y + 40},
                             {t.x + 50, t.y + 50}},
                            "sleep 0.3; xdotool mouseup 1");
  std::string out = run("(show \"result\" (drag \"" + drive + "\"))\n"
                        "(show \"owned-after\" (x-selection-owner-p 'XdndSelection))");
  std::string log = settled_log(t);
  EXPECT_TRUE(has(out, "result=XdndActionCopy\n")) << out << log;
  // More than three targets: bit 0, and the whole list in XdndTypeList.
  EXPECT_TRUE(has(log, "enter 5 1 UTF8_STRING STRING TEXT\n")) << log;
  EXPECT_TRUE(has(log, "typelist 4 UTF8_STRING STRING TEXT text/plain\n")) << log;
  EXPECT_TRUE(has(log, "position ")) << log;
  // The answers are slow: no position is sent before the last is answered.
  EXPECT_FALSE(has(log, "overlap")) << log;
  EXPECT_EQ(count(log, "drop "), 1) << log;
  EXPECT_TRUE(has(log, "data dragged text\n")) << log;
  EXPECT_TRUE(has(log, "finished XdndActionCopy\n")) << log;
  // A drop closes the exchange by itself; a leave as well would tell the target that the drag had
  // gone away.
  EXPECT_FALSE(has(log, "leave")) << log;
  // The selection goes with the drag.
  EXPECT_TRUE(has(out, "owned-after=nil\n")) << out;
}

TEST_F(XDnd, VersionsProxiesAndTheNoMotionRectangle) {
  // The options for the target, and the start of the "enter" line they must lead to, which holds
  // the version the source chose to speak.
  struct {
    std::vector<std::string> args;
    const char *enter;
  } cases[] = {
      {{"--version", "3"}, "enter 3 1 "},
      {{"--version", "7"}, "enter 5 1 "},  // spoken to as 5
      {{"--proxy"}, "enter 5 1 "},
      {{"--rect"}, "enter 5 1 "},
  };
  for (auto &c : cases) {
    // Each target opens at the same place, so the one before has to be stopped at the end of its
    // round or the two windows would overlap.
    target &t = start(600, 0, 300, 200, c.args);
    std::string drive = moves({{300, 30}, {t.x + 20, t.y + 20}, {t.x + 30, t.y + 30}, {t.x + 40, t.y + 40}},
                              "sleep 0.2; xdotool mouseup 1");
    std::string out = run("(show \"result\" (drag \"" + drive + "\"))");
    std::string log = settled_log(t);
    std::string label = c.args[0];
    EXPECT_TRUE(has(out, "result=XdndActionCopy\n")) << label << out << log;
    EXPECT_TRUE(has(log, c.enter)) << label << log;
    EXPECT_TRUE(has(log, "data dragged text\n")) << label << log;
    EXPECT_TRUE(has(log, "finished XdndActionCopy\n")) << label << log;
    if (c.args[0] == "--rect") {  // inside the rectangle nothing more is sent
      EXPECT_EQ(count(log, "position "), 1) << log;
    } else {
      // The pointer stops at three points inside the target. The test asks for two positions,
      // enough to show that reports go on after the first answer.
      EXPECT_GE(count(log, "position "), 2) << label << log;
    }
    if (c.args[0] == "--proxy") {
      // `t.x` is a root coordinate, so this checks that the positions are given in root terms:
      // with the inside at 600 the line starts "position 620".
      EXPECT_TRUE(has(log, "position " + std::to_string(t.x + 20))) << log;
    }
    stop(t);
  }
}

TEST_F(XDnd, ADropNothingAcceptedOnlyLeaves) {
  target &t = start(600, 0, 300, 200, {"--never-accept"});
  std::string drive = moves({{300, 30}, {t.x + 20, t.y + 20}, {t.x + 30, t.y + 30}}, "sleep 0.2; xdotool mouseup 1");
  std::string out = run("(show \"result\" (drag \"" + drive + "\"))");
  std::string log = settled_log(t);
  EXPECT_TRUE(has(out, "result=nil\n")) << out << log;
  // The target did answer, with a refusal, so the nil result comes from that and not from a target
  // that stayed silent.
  EXPECT_TRUE(has(log, "status 0\n")) << log;
  EXPECT_TRUE(has(log, "leave\n")) << log;
  EXPECT_FALSE(has(log, "drop")) << log;
}

TEST_F(XDnd, AStatusAfterTheDropDoesNotDropTwice) {
  target &t = start(600, 0, 300, 200, {"--late-status"});
  std::string drive = moves({{300, 30}, {t.x + 20, t.y + 20}, {t.x + 30, t.y + 30}}, "sleep 0.2; xdotool mouseup 1");
  std::string out = run("(show \"result\" (drag \"" + drive + "\"))");
  std::string log = settled_log(t);
  EXPECT_TRUE(has(out, "result=XdndActionCopy\n")) << out << log;
  // The late status is one more accepting answer, arriving while the source waits for the finish.
  // It must not set off another drop, so the exact count is what matters here.
  EXPECT_EQ(count(log, "drop "), 1) << log;
  EXPECT_TRUE(has(log, "finished XdndActionCopy\n")) << log;
}

TEST_F(XDnd, DropsOnAWindowWithoutAProtocol) {
  // The Lisp function takes the drop: it gets its arguments and nothing is sent.
  target &t = start(600, 0, 300, 200, {"--plain"});
  std::string drive = moves({{300, 30}, {t.x + 20, t.y + 20}, {t.x + 30, t.y + 30}}, "sleep 0.2; xdotool mouseup 1");
  // The function's return value becomes the result of the drag, hence "taken". The raw string
  // stops inside the open quote of the `drag` argument, and the text after `drive` closes it.
  std::string out = run(R"lisp((setq x-dnd-unsupported-drop-function
      (lambda (targets x y action window frame time local)
        (show "args" (list targets (and (numberp x) (numberp y)) action (integerp window) (eq frame src)
                           (integerp time) (car local) (nth 1 local)))
        'taken))
(show "result" (drag ")lisp" + drive + "\"))");
  std::string log = settled_log(t);
  EXPECT_TRUE(has(out, "args=((\"UTF8_STRING\" \"STRING\" \"TEXT\" \"text/plain\") t XdndActionCopy t t t "
                       "XdndSelection \"dragged text\")\n"))
      << out;
  EXPECT_TRUE(has(out, "result=taken\n")) << out << log;
  EXPECT_FALSE(has(log, "button")) << log;

  // Declined: the middle-click is emulated at T+1 and T+2 and pastes the dragged text.
  target &u = start(600, 300, 300, 200, {"--plain"});
  drive = moves({{300, 30}, {u.x + 20, u.y + 20}, {u.x + 30, u.y + 30}}, "sleep 0.2; xdotool mouseup 1");
  // PRIMARY is given a text of its own first, so that the paste shows which one the target
  // received. The closing `settle` and sleep keep the program alive and handling events, as it
  // must still answer the target's request for the selection.
  out = run(R"lisp((setq x-dnd-unsupported-drop-function (lambda (&rest _) nil))
(x-own-selection-internal 'PRIMARY "primary's own" src)
(show "result" (drag ")lisp" + drive + "\"))\n(settle)(sleep-for 0.3)(settle)");
  log = settled_log(u);
  EXPECT_TRUE(has(out, "result=XdndActionPrivate\n")) << out << log;
  std::istringstream lines(log);
  std::string line;
  std::vector<long> times;
  while (std::getline(lines, line))
    if (line.rfind("button ", 0) == 0) {
      // A line holds "button", a kind, the button number, the time and the sent flag, in that
      // order.
      std::istringstream words(line);
      std::string b, kind;
      int button, sent;
      long time;
      words >> b >> kind >> button >> time >> sent;
      EXPECT_EQ(button, 2) << line;
      // The flag is 1 for an event made by a client and not by the server, so a real click of the
      // pointer would not pass.
      EXPECT_EQ(sent, 1) << line;
      times.push_back(time);
    }
  // An assertion that stops the test, because the next line indexes both entries.
  ASSERT_EQ(times.size(), 2u) << log;
  // The test cannot know the time of the drop itself, so it checks only that the second event
  // comes one tick after the first.
  EXPECT_EQ(times[1], times[0] + 1) << log;
  EXPECT_TRUE(has(log, "paste dragged text\n")) << log;
}

TEST_F(XDnd, MotifReceiversGetTheMotifProtocol) {
  for (bool fail : {false, true}) {
    std::vector<std::string> args = {"--motif", "2"};
    if (fail) args.push_back("--motif-fail");
    target &t = start(600, fail ? 300 : 0, 300, 200, args);
    std::string drive = moves({{300, 30}, {t.x + 20, t.y + 20}, {t.x + 30, t.y + 30}}, "sleep 0.2; xdotool mouseup 1");
    std::string out = run("(show \"result\" (drag \"" + drive + "\"))");
    std::string log = settled_log(t);
    size_t enter = log.find("xm enter"), motion = log.find("xm motion 2,3,2,0"), leave = log.find("xm leave"),
           drop = log.find("xm drop 2,3,2,0");
    // These must stop the test: `npos` is the largest `size_t`, so a drop that was never logged
    // would still satisfy `leave < drop` below.
    ASSERT_NE(enter, std::string::npos) << log;
    ASSERT_NE(motion, std::string::npos) << log;
    ASSERT_NE(leave, std::string::npos) << log;
    ASSERT_NE(drop, std::string::npos) << log;
    // Here a leave comes before the drop, unlike in the XDND exchange, where a successful drop is
    // sent without one.
    EXPECT_TRUE(enter < motion && motion < leave && leave < drop) << log;
    // Holds in both rounds: the failing target also fetches the data and only then reports
    // failure, which turns the result into nil.
    EXPECT_TRUE(has(log, "data dragged text\n")) << log;
    EXPECT_TRUE(has(log, fail ? "transfer XmTRANSFER_FAILURE\n" : "transfer XmTRANSFER_SUCCESS\n")) << log;
    EXPECT_TRUE(has(out, fail ? "result=nil\n" : "result=XdndActionCopy\n")) << out << log;
    stop(t);
  }
}

TEST_F(XDnd, QuittingLeavesTheTargetAndSignalsQuit) {
  target &t = start(600, 0, 300, 200);
  // The button is not released here, so only the key can end the drag. It reaches the program
  // because `drag` gave `src` the focus.
  std::string drive = moves({{300, 30}, {t.x + 20, t.y + 20}, {t.x + 30, t.y + 30}}, "xdotool key ctrl+g");
  // The second call presses no button. With `'now` it returns the frame under the pointer, which
  // is why the pointer is put back inside `src` first. The selection is taken anew because the
  // first drag gave it up.
  std::string out = run("(show \"result\" (drag \"" + drive + "\"))\n"
                        "(show \"again\" (progn (settle) (x-own-selection-internal 'XdndSelection \"x\" src)"
                        " (apply #'call-process \"xdotool\" nil nil nil \"mousemove\""
                        " (mapcar (lambda (n) (format \"%d\" n)) (inside src)))"
                        " (eq (x-begin-drag '(\"STRING\") nil src 'now) src)))");
  std::string log = settled_log(t);
  EXPECT_TRUE(has(out, "result=(quit)\n")) << out << log;
  EXPECT_TRUE(has(log, "enter 5 1 ")) << log;
  EXPECT_TRUE(has(log, "leave\n")) << log;
  EXPECT_FALSE(has(log, "drop")) << log;
  // Nothing of the drag is left: another one starts.
  EXPECT_TRUE(has(out, "again=t\n")) << out;
}

// ---------------------------------------------------------------------------
// Our own frames.

TEST_F(XDnd, OwnFramesGetMotionReportsDropsAndReturns) {
  // Two frames of one program, so the drop arrives as a Lisp event and not through a target's log.
  // The "event" loop makes up to 50 tries of at most 0.05 s each, to read past whatever else is
  // queued before drag-n-drop. The movement function runs many times, so "reports" keeps one copy
  // of each different entry.
  std::string out = run(R"lisp(
(setq other (x-create-frame '((name . "other") (left . 500) (top . 0) (width . 40) (height . 10))))
(x-window-property "WM_NAME" other)
(setq reports nil)
(setq x-dnd-movement-function
      (lambda (fr pos) (push (list (frame-parameter fr 'name) (eq (car pos) (frame-selected-window fr))) reports)))
(setq tested nil)
(setq x-dnd-native-test-function (lambda (pos action) (setq tested (list (windowp (car pos)) action)) 'private))
(defun into-other (&optional end)
  (let ((at (inside other)))
    (format "xdotool mousemove 300 30; sleep 0.1; xdotool mousemove %d %d; sleep 0.1; xdotool mousemove %d %d; sleep 0.2; %s"
            (car at) (nth 1 at) (+ 10 (car at)) (+ 10 (nth 1 at)) (or end "xdotool mouseup 1"))))
(show "dropped" (drag (into-other)))
(show "reports" (let ((seen nil)) (dolist (r reports) (unless (member r seen) (push r seen))) seen))
(show "tested" tested)
(show "event" (let ((ev nil) (n 0))
  (while (and (< n 50) (not (eq (car-safe ev) 'drag-n-drop)))
    (setq ev (and (input-pending-p) (read-event nil nil 0.05))) (setq n (1+ n)))
  (and (consp ev) (list (car ev) (eq (car (nth 1 ev)) (frame-selected-window other))
                        (car (nth 2 ev))))))
(setq x-dnd-native-test-function (lambda (_pos _action) 7))
(show "not-a-symbol" (drag (into-other)))
(show "no-event" (progn (settle) (input-pending-p)))
(setq x-dnd-movement-function nil)
(show "returned" (eq (drag (into-other "sleep 0.3") nil src t) other))
(show "now" (progn (settle) (x-own-selection-internal 'XdndSelection "x" src)
  (let ((at (inside src)))
    (call-process "xdotool" nil nil nil "mousemove" (format "%d" (car at)) (format "%d" (nth 1 at))))
  (list (eq (x-begin-drag '("STRING") nil src 'now) src)
        (progn (x-own-selection-internal 'XdndSelection "x" other) (eq (x-begin-drag '("STRING") nil other 'now) src)))))
)lisp");
  EXPECT_TRUE(has(out, "dropped=private\n")) << out;
  // Only the other frame is reported: the source is not a target.
  EXPECT_TRUE(has(out, "reports=((\"other\" t))\n")) << out;
  EXPECT_TRUE(has(out, "tested=(t XdndActionCopy)\n")) << out;
  EXPECT_TRUE(has(out, "event=(drag-n-drop t XdndSelection)\n")) << out;
  // A value that is not a symbol is still handed back as the result, but no drag-n-drop event is
  // queued for it, as "no-event" shows.
  EXPECT_TRUE(has(out, "not-a-symbol=7\n")) << out;
  EXPECT_TRUE(has(out, "no-event=nil\n")) << out;
  // With the return-frame argument t the drag ends on reaching the other frame. The moves
  // therefore end in a sleep and not in a release.
  EXPECT_TRUE(has(out, "returned=t\n")) << out;
  // The second call names `other` as the source while the pointer is over `src`, and still gives
  // `src`: the answer depends on the pointer and not on the source.
  EXPECT_TRUE(has(out, "now=(t t)\n")) << out;
}

TEST_F(XDnd, WheelClicksAreReportedAndAnErrorInACallbackEndsTheDrag) {
  // The failing movement function is set only after the wheel part, as it would end that drag too.
  // Its own drag has no release in the moves, so the error alone can end it.
  std::string out = run(R"lisp(
(setq other (x-create-frame '((name . "other") (left . 500) (top . 0) (width . 40) (height . 10))))
(x-window-property "WM_NAME" other)
(defun over-other (end)
  (let ((at (inside other)))
    (format "xdotool mousemove 300 30; sleep 0.1; xdotool mousemove %d %d; sleep 0.2; %s"
            (car at) (nth 1 at) end)))
(setq wheel nil)
(setq x-dnd-wheel-function
      (lambda (pos button state _time) (push (list (eq (car pos) (frame-selected-window other)) button state) wheel)))
(show "wheel-result" (drag (over-other "xdotool click 4; sleep 0.2; xdotool mouseup 1")))
(show "wheel" wheel)
(setq x-dnd-movement-function (lambda (_fr _pos) (signal (quote error) (list "Callback failed"))))
(show "error" (drag (over-other "sleep 0.5")))
(show "after" (progn (settle) (x-own-selection-internal 'XdndSelection "x" src)
  (apply #'call-process "xdotool" nil nil nil "mousemove" (mapcar (lambda (n) (format "%d" n)) (inside src)))
  (eq (x-begin-drag '("STRING") nil src 'now) src)))
)lisp");
  EXPECT_TRUE(has(out, "wheel-result=nil\n")) << out;
  // Button 4 with button 1 still held (its mask, 256): the release of 4 drops nothing.
  EXPECT_TRUE(has(out, "wheel=((t 4 256))\n")) << out;
  EXPECT_TRUE(has(out, "error=(error (error \"Callback failed\"))\n")) << out;
  // A new call works after the error, so the failed drag left no state behind that would block it.
  EXPECT_TRUE(has(out, "after=t\n")) << out;
}

// ---------------------------------------------------------------------------
// Under window managers.

TEST_F(XDnd, TitleBarsHaveNoTargetUnderAManager) {
  const char *wm = window_manager();
  if (!wm) GTEST_SKIP() << "for the rig's --wm runs";
  // The y of 100 leaves room above the window for a title bar, where the first two points lie,
  // eight pixels above the inside.
  target &t = start(600, 100, 300, 200);
  // The title bar, then the inside, then the title bar again.
  std::string drive = moves({{t.x + 40, t.y - 8}, {t.x + 42, t.y - 8}}) + "cat " + t.log + " > " + dir +
                      "/at-title; " + moves({{t.x + 40, t.y + 40}, {t.x + 45, t.y + 45}}) +
                      "sleep 0.2; xdotool mouseup 1";
  std::string out = run("(show \"result\" (drag \"" + drive + "\"))\n"
                        "(show \"stacking\" (and (x-window-property \"_NET_CLIENT_LIST_STACKING\" nil \"WINDOW\" 0 nil t) t))");
  std::string log = settled_log(t);
  std::ifstream at_title(dir + "/at-title");
  std::stringstream before;
  before << at_title.rdbuf();
  EXPECT_FALSE(has(before.str(), "enter")) << wm << before.str();
  EXPECT_TRUE(has(log, "enter 5 1 ")) << wm << log;
  EXPECT_TRUE(has(log, "finished XdndActionCopy\n")) << wm << log;
  EXPECT_TRUE(has(out, "result=XdndActionCopy\n")) << wm << out << log;
  // openbox lists its clients by stacking; twm leaves the tree to walk.
  EXPECT_TRUE(has(out, std::string("stacking=") + (std::string(wm) == "openbox" ? "t" : "nil"))) << out;
}

}  // namespace
