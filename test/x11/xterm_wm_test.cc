// Frames under window managers, in the built program on the rig's server:
// mapping that waits for the server, withdrawing and iconifying as the
// manager records them (WM_STATE), moves that land exactly where asked
// under openbox and twm, child frames and lax positioning, and the
// fullscreen states asked of an EWMH manager or done by resizing without one,
// and frames moved back when shown again where the manager left them.
// The stand-in managers are test/x11/wm-peer (python3-xlib).
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "lisp_test_util.h"
#include "lisp_world.h"

namespace {

const char *const prelude = R"lisp((x-open-connection (getenv-internal "DISPLAY"))
;; No menu bar: the outer window is the frame's text area and borders.
(setq default-frame-alist '((menu-bar-lines . 0)))
(setq x-wait-for-event-timeout 5.0)
(defun show (label value) (princ (format (if (stringp value) "%s=%s\n" "%s=%S\n") label value)))
(defun try (fn) (condition-case err (funcall fn) (error (list 'error err))))
(defun run (program &rest args)
  (let ((b (get-buffer-create (generate-new-buffer-name " out"))))
    (set-buffer b)
    (apply #'call-process program nil b nil args)
    (prog1 (buffer-string) (kill-buffer b))))
(defun number-after (label text)
  (and (string-match (concat label ": *\\(-?[0-9]+\\)") text)
       (string-to-number (substring text (match-beginning 1) (match-end 1)))))
(defun hex-after (label text)
  (and (string-match (concat label ": \\(0x[0-9a-f]+\\)") text)
       (string-to-number (substring text (+ 2 (match-beginning 1)) (match-end 1)) 16)))
(defun outer (f) (frame-parameter f 'outer-window-id))
(setq root (hex-after "Window id" (run "xwininfo" "-root")))
(defun parent-of (id) (hex-after "Parent window id" (run "xwininfo" "-children" "-id" (format "%s" id))))
(defun top-of (f)
  ;; The child of the root holding F: the manager's frame, or F's own window.
  (let ((w (string-to-number (outer f))) p)
    (while (not (eql (setq p (parent-of w)) root)) (setq w p))
    w))
(defun box (id)
  ;; (LEFT TOP RIGHT BOTTOM) of window ID on the screen: its corner, and
  ;; right and bottom without its border, as frame edges count them.
  (let* ((text (run "xwininfo" "-id" (format "%s" id)))
         (x (number-after "Absolute upper-left X" text)) (y (number-after "Absolute upper-left Y" text)))
    (list x y (+ x (number-after "Width" text)) (+ y (number-after "Height" text)))))
(defun settle () (dotimes (_ 3) (input-pending-p) (sleep-for 0.02)))
(defun wait-for (fn)
  (let ((n 0)) (while (and (< n 300) (not (funcall fn))) (settle) (setq n (1+ n))) (funcall fn)))
(defun managed-p (f) (not (eql (parent-of (outer f)) root)))
(defun wm-state (f)
  (let ((text (run "xprop" "-id" (outer f) "WM_STATE")))
    (if (string-match "window state: \\([A-Za-z]+\\)" text)
        (substring text (match-beginning 1) (match-end 1))
      "none")))
)lisp";

// A plain substring search, so the newline that ends most expected parts is what pins down the
// value: "born=1280\n" does not match a longer number. Leaving out the label, as in "=nil\n",
// finds a nil under any label.
bool has(const std::string &text, const std::string &part) { return text.find(part) != std::string::npos; }

class XWm : public ::testing::Test {
 protected:
  void SetUp() override {
    if (gc_stress) GTEST_SKIP() << "whole-program X runs take minutes under collection stress; the in-process X tests cover this code there";
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no X server (run under test/x11/with-xvfb)";
    // mkdtemp writes the final name over the X's, so this has to be a writable array and not a
    // pointer to a literal.
    char tmpl[] = "/tmp/xterm-wm.XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    // Set only once the directory exists; an empty dir tells TearDown that there is nothing to
    // remove.
    dir = tmpl;
  }
  // The peer goes first, since its output file lies in the directory that is removed next.
  void TearDown() override {
    stop_peer();
    if (!dir.empty()) run_command("rm -rf " + dir);
  }
  // The same file name is used each time, so a script must have finished before the next one is
  // written. The temporary stream is closed at the end of its statement, which puts the whole text
  // on disk before the path is handed to the program.
  std::string script(const std::string &body) {
    std::string file = dir + "/script.ol";
    std::ofstream(file) << prelude << body << "\n";
    return file;
  }
  // The exit status is dropped here. A script that stops halfway shows itself by the labels
  // missing from its output, which is why the expectations print the output when they fail.
  std::string run(const std::string &body) { return run_rerid("--batch -l " + script(body), true).out; }
  // Start test/x11/wm-peer in MODE and wait until it holds the root.
  void start_peer(const std::string &mode) {
    // Set before the fork, so that parent and child agree on the file: the child redirects its
    // stdout there and the parent polls it.
    peer_out = dir + "/peer.out";
    peer = fork();
    ASSERT_GE(peer, 0);
    // The child leaves by exec or _exit alone, so it never returns into the test runner or runs
    // its exit handlers. Redirecting stdout before the exec is enough, because the new program
    // inherits the descriptor.
    if (peer == 0) {
      std::string script = std::string(RERID_SOURCE_DIR) + "/test/x11/wm-peer";
      if (!freopen(peer_out.c_str(), "w", stdout)) _exit(127);
      execl("/usr/bin/python3", "python3", script.c_str(), mode.c_str(), static_cast<char *>(nullptr));
      _exit(127);
    }
    // Up to 500 rounds of 20 ms, about 10 seconds. Until the child has created the file
    // peer_output gives an empty string, which simply counts as not ready yet.
    for (int i = 0; i < 500 && !has(peer_output(), "ready\n"); i++)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_TRUE(has(peer_output(), "ready\n")) << peer_output();
  }
  // Wait for the peer to end by itself (at most a while), then its output.
  std::string finish_peer() {
    // Polls for about 10 seconds at most. A peer that ended is reaped here and forgotten by
    // setting peer to -1, so that stop_peer cannot signal a process id that may since belong to
    // another process; one that is still running is terminated by stop_peer.
    for (int i = 0; i < 500 && peer > 0; i++) {
      if (waitpid(peer, nullptr, WNOHANG) == peer) peer = -1;
      else std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    stop_peer();
    return peer_output();
  }
  // The guard matters beyond repeated calls: kill with -1, the value for no peer or a failed fork,
  // would signal every process the user may signal. Waiting after the signal reaps the child and
  // makes sure that it has stopped writing before its output is read or its directory removed.
  void stop_peer() {
    if (peer <= 0) return;
    kill(peer, SIGTERM);
    waitpid(peer, nullptr, 0);
    peer = -1;
  }
  // Reads the file afresh from the start on each call, so it can be used while the peer is still
  // writing. A file that does not exist yet gives an empty string.
  std::string peer_output() {
    std::ifstream in(peer_out);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  // The number of requests named by the alternatives REQUESTS (grep's \|)
  // that BODY makes between its marks, through an xtrace proxy.
  int traced_requests(const std::string &name, const std::string &body, const std::string &requests) {
    std::string log = dir + "/" + name + ".log";
    // The frame f is created before BODY, so the requests of its creation fall outside the marks
    // as long as BODY sets the opening mark itself.
    std::string file = script(std::string("(setq f (x-create-frame '((name . \"traced\"))))\n") + body);
    run_result r = run_command(std::string(RERID_SOURCE_DIR) + "/test/x11/round-trips --log " + log + " -- " +
                                   RERID_BUILD_DIR + "/rerid --batch -l " + file,
                               true);
    // A run that failed could leave a log without the wanted requests, and the count of 0 would
    // look like a good answer to tests that expect none; the status check tells the two apart.
    EXPECT_EQ(r.status, 0) << r.out;
    // sed keeps the lines from the opening to the closing mark, and grep -c counts the matching
    // ones, printing 0 when there are none. In these basic regular expressions plain parentheses
    // are literal, as in Request(12), while the escaped ones group the alternatives.
    return std::atoi(run_command("sed -n '/RERID_MARK_BEGIN/,/RERID_MARK_END/p' " + log +
                                 " | grep -c 'Request([0-9]*): \\(" + requests + "\\)'")
                         .out.c_str());
  }
  std::string dir, peer_out;
  // A positive value is a child still to be reaped; -1 means that there is none.
  pid_t peer = -1;
};

// Null when the variable is unset, so callers test the pointer before they build a string from it.
const char *window_manager() { return std::getenv("RERID_TEST_WM"); }

// ---------------------------------------------------------------------------
// Without a window manager.

TEST_F(XWm, MappingWaitsForTheServerUnlessLax) {
  // The lax-at-once line must be computed right after the frame is shown, before anything reads
  // events. The wait-for that follows does read them, in up to 300 rounds of three 0.02 second
  // sleeps, at least 18 seconds in all before it gives up, and it returns the value of one last
  // call.
  std::string out = run(R"lisp(
(setq f (x-create-frame '((name . "shown"))))
(show "created" (frame-visible-p f))
(make-frame-invisible f t)
(show "withdrawn" (frame-visible-p f))
(show "mapped-after-withdraw" (string-match "IsUnMapped" (run "xwininfo" "-id" (outer f))))
(show "hints" (run "xprop" "-id" (outer f) "WM_NORMAL_HINTS"))
(make-frame-visible f)
(show "shown" (frame-visible-p f))
(setq x-lax-frame-positioning t)
(make-frame-invisible f t)
(make-frame-visible f)
(show "lax-at-once" (frame-visible-p f))
(show "lax-later" (wait-for (lambda () (frame-visible-p f))))
(show "again" (progn (make-frame-visible f) (frame-visible-p f)))
)lisp");
  // Each answer is the server's: the map was waited for, and without the
  // wait the frame is not visible until its MapNotify is read.
  EXPECT_TRUE(has(out, "created=t\n")) << out;
  EXPECT_TRUE(has(out, "withdrawn=nil\n")) << out;
  // string-match gives a position when xwininfo reports the window unmapped and nil when it does
  // not, so the test is for anything but nil.
  EXPECT_FALSE(has(out, "mapped-after-withdraw=nil\n")) << out;
  // xprop's wording for the user position flag in the size hints. Managers commonly place a window
  // themselves unless this flag is set, so it has to be there before the frame is shown again.
  EXPECT_TRUE(has(out, "user specified location")) << out;
  EXPECT_TRUE(has(out, "shown=t\n")) << out;
  EXPECT_TRUE(has(out, "lax-at-once=nil\n")) << out;
  EXPECT_TRUE(has(out, "lax-later=t\n")) << out;
  EXPECT_TRUE(has(out, "again=t\n")) << out;
}

// The child's window lies inside the parent's, so it is measured by its position relative to that
// window, while the parent is measured on the screen. A position such as (- 40) counts from the
// right or bottom edge, and (- 0) is flush with it.
TEST_F(XWm, ChildFramesMoveAtOnceAndNegativePositionsCountFromTheEdges) {
  std::string out = run(R"lisp(
(setq f (x-create-frame '((name . "parent") (left . 10) (top . 10) (width . 60) (height . 20))))
(setq c (x-create-frame `((name . "child") (parent-frame . ,f) (left . 5) (top . 5) (width . 10) (height . 4))))
(show "child-visible" (frame-visible-p c))
(defun relative (id) (let ((text (run "xwininfo" "-id" id)))
  (list (number-after "Relative upper-left X" text) (number-after "Relative upper-left Y" text))))
(set-frame-position c 30 20)
(show "child-at" (relative (outer c)))
(modify-frame-parameters c '((left . (- 0)) (top . (- 0))))
(show "child-corner" (let ((r (relative (outer c))))
  (list (+ (car r) (frame-native-width c)) (+ (nth 1 r) (frame-native-height c))
        (frame-native-width f) (frame-native-height f))))
(modify-frame-parameters f '((left . (- 0)) (top . (- 0))))
(show "corner" (let ((b (box (top-of f)))) (list (nth 2 b) (nth 3 b))))
(modify-frame-parameters f '((left . (- 40)) (top . (- 30))))
(show "inset" (let ((b (box (top-of f)))) (list (nth 2 b) (nth 3 b))))
(set-frame-position f 100 80)
(show "moved" (let ((b (box (top-of f)))) (list (nth 0 b) (nth 1 b))))
)lisp");
  EXPECT_TRUE(has(out, "child-visible=t\n")) << out;
  EXPECT_TRUE(has(out, "child-at=(30 20)\n")) << out;
  // Flush with the parent's right and bottom edges (no border on the child).
  size_t at = out.find("child-corner=(");
  // The sizes in pixels depend on the font, so no fixed text can be expected here. The four
  // numbers are read back instead: the child's left plus its width, its top plus its height, then
  // the parent's width and height.
  ASSERT_NE(at, std::string::npos) << out;
  int cx, cy, pw, ph;
  ASSERT_EQ(sscanf(out.c_str() + at, "child-corner=(%d %d %d %d)", &cx, &cy, &pw, &ph), 4) << out;
  EXPECT_EQ(cx, pw) << out;
  EXPECT_EQ(cy, ph) << out;
  // The tests take a screen of 1280 by 1024 for granted. Flush with the edges the right and bottom
  // are those very numbers; 40 and 30 in from them they are 1280 - 40 = 1240 and 1024 - 30 = 994.
  EXPECT_TRUE(has(out, "corner=(1280 1024)\n")) << out;
  EXPECT_TRUE(has(out, "inset=(1240 994)\n")) << out;
  EXPECT_TRUE(has(out, "moved=(100 80)\n")) << out;
}

TEST_F(XWm, FullscreenWithoutAManagerResizesToTheDisplay) {
  // Sizes are read from the window and not from the frame. The parameter goes back to nil between
  // the two states, so that fullheight does not start from a window that already fills the screen.
  std::string out = run(R"lisp(
(setq f (x-create-frame '((name . "full") (width . 40) (height . 10))))
(defun size () (let ((b (box (outer f)))) (list (- (nth 2 b) (nth 0 b)) (- (nth 3 b) (nth 1 b)))))
(setq before (size))
(modify-frame-parameters f '((fullscreen . fullboth)))
(show "both" (size))
(show "both-param" (frame-parameter f 'fullscreen))
(modify-frame-parameters f '((fullscreen . nil)))
(modify-frame-parameters f '((fullscreen . fullheight)))
(show "height" (equal (size) (list 1280 1024)))
(show "height-tall" (nth 1 (size)))
(setq g (x-create-frame '((name . "born-full") (fullscreen . fullwidth) (width . 40) (height . 10))))
(show "born" (let ((b (box (outer g)))) (- (nth 2 b) (nth 0 b))))
)lisp");
  EXPECT_TRUE(has(out, "both=(1280 1024)\n")) << out;
  EXPECT_TRUE(has(out, "both-param=fullboth\n")) << out;
  EXPECT_TRUE(has(out, "height-tall=1024\n")) << out;
  // A fullscreen parameter given at creation wins over the width of 40 columns asked beside it:
  // right minus left is the whole 1280.
  EXPECT_TRUE(has(out, "born=1280\n")) << out;
}

// Reading a property named after the mark puts that name into the trace, where traced_requests
// looks for it. Both marks refer to f, which traced_requests defines ahead of the body.
const char *const mark_begin = "(x-window-property \"RERID_MARK_BEGIN\" f)\n";
const char *const mark_end = "(x-window-property \"RERID_MARK_END\" f)\n";

// With lax positioning nothing waits for the manager: no position readings
// (QueryTree, GetGeometry) and no XSync (GetInputFocus) between the marks.
TEST_F(XWm, LaxPositioningNeitherSyncsNorReadsPositions) {
  if (run_command("command -v xtrace").status != 0) GTEST_SKIP() << "no xtrace";
  // Both runs do the same four things and differ in the one variable, which is set before the
  // opening mark. The two names keep their logs apart.
  auto trace = [&](bool lax) {
    return traced_requests(lax ? "lax" : "strict",
                           std::string("(setq x-lax-frame-positioning ") + (lax ? "t" : "nil") + ")\n" + mark_begin +
                               "(set-frame-position f 50 60)\n"
                               "(set-frame-size f 300 200 t)\n"
                               "(make-frame-invisible f t)\n"
                               "(make-frame-visible f)\n" +
                               mark_end,
                           "QueryTree\\|GetGeometry\\|GetInputFocus");
  };
  EXPECT_EQ(trace(true), 0);
  // The strict run is also the control: it shows that the pattern does match these requests in a
  // trace, so the 0 above means that none were sent.
  EXPECT_GT(trace(false), 0);
}

// Showing a frame that is already shown sends no map and no move, and so
// reads no position; showing a withdrawn one maps it and reads where the
// window came back, to move it back if it strayed.
TEST_F(XWm, ShowingAVisibleFrameAsksNothingOfTheServer) {
  if (run_command("command -v xtrace").status != 0) GTEST_SKIP() << "no xtrace";
  // The text starts with its own opening mark, so putting the hiding in front of it leaves those
  // requests uncounted, and just the showing is measured.
  std::string shown = std::string(mark_begin) + "(make-frame-visible f)\n" + mark_end;
  std::string withdrawn = "(make-frame-invisible f t)\n" + shown;
  EXPECT_EQ(traced_requests("shown", shown, "MapWindow\\|ConfigureWindow\\|QueryTree\\|GetGeometry"), 0);
  // Exactly one map is allowed, while the number of position readings is left open as long as
  // there is at least one. Each count is a new run of the program with a new frame.
  EXPECT_EQ(traced_requests("withdrawn-map", withdrawn, "MapWindow"), 1);
  EXPECT_GE(traced_requests("withdrawn-geometry", withdrawn, "GetGeometry"), 1);
}

// A hidden frame takes a new size at once, since no ConfigureNotify will
// come to tell it; shown again, its window has that size.
TEST_F(XWm, AHiddenFrameTakesANewSizeAtOnce) {
  // The last argument of set-frame-size makes 333 and 222 pixels of text area. The window can be
  // larger than that, so the native size is noted while the frame is hidden and compared with the
  // window once it is shown.
  std::string out = run(R"lisp(
(setq f (x-create-frame '((name . "hidden") (width . 40) (height . 10))))
(make-frame-invisible f t)
(set-frame-size f 333 222 t)
(show "at-once" (list (frame-text-width f) (frame-text-height f)))
(setq native (list (frame-native-width f) (frame-native-height f)))
(make-frame-visible f)
(show "window" (let ((b (box (outer f)))) (equal native (list (- (nth 2 b) (nth 0 b)) (- (nth 3 b) (nth 1 b))))))
)lisp");
  EXPECT_TRUE(has(out, "at-once=(333 222)\n")) << out;
  EXPECT_TRUE(has(out, "window=t\n")) << out;
}

// ---------------------------------------------------------------------------
// Stand-in managers.

TEST_F(XWm, AManagerThatNeverMapsIsWaitedForOnlySoLong) {
  // The manager has to be there first: the server then passes map requests to it instead of
  // mapping the window. The script cuts the prelude's timeout of 5 seconds to 0.3, because both
  // creating the frame and showing it again wait for a map that never comes.
  start_peer("never-map");
  std::string out = run(R"lisp(
(setq x-wait-for-event-timeout 0.3)
(setq f (x-create-frame '((name . "unmapped"))))
(show "created" (frame-visible-p f))
(show "again" (progn (make-frame-visible f) (frame-visible-p f)))
(show "server" (if (string-match "IsUnMapped" (run "xwininfo" "-id" (outer f))) 'unmapped 'mapped))
)lisp");
  EXPECT_TRUE(has(out, "created=nil\n")) << out;
  EXPECT_TRUE(has(out, "again=nil\n")) << out;
  EXPECT_TRUE(has(out, "server=unmapped\n")) << out;
  // Shows that the request did reach the manager, so the frame stayed unmapped by the manager's
  // doing and not for want of asking.
  EXPECT_TRUE(has(peer_output(), "map-request\n")) << peer_output();
}

// A frame shown again where the manager did not leave it is moved back to
// its position; with lax positioning it stays where the manager put it.
TEST_F(XWm, AFrameShownAgainIsMovedBackUnlessLax) {
  start_peer("misplace");
  // The stray function hides the frame and waits until its window stands at (0, 0), so that
  // showing it again starts from a known wrong place. It is needed a second time because the first
  // showing moved the window back to (200, 150).
  std::string out = run(R"lisp(
(setq f (x-create-frame '((name . "strays") (width . 40) (height . 10))))
(defun corner () (let ((b (box (outer f)))) (list (nth 0 b) (nth 1 b))))
(set-frame-position f 200 150)
(show "placed" (corner))
(defun stray ()
  (make-frame-invisible f t)
  (wait-for (lambda () (equal (corner) '(0 0)))))
(show "strayed" (stray))
(make-frame-visible f)
(show "back" (wait-for (lambda () (equal (corner) '(200 150)))))
(show "strayed-again" (stray))
(setq x-lax-frame-positioning t)
(make-frame-visible f)
(show "shown" (wait-for (lambda () (frame-visible-p f))))
(settle)
(show "lax" (corner))
)lisp");
  EXPECT_TRUE(has(out, "placed=(200 150)\n")) << out;
  EXPECT_TRUE(has(out, "strayed=t\n")) << out;
  EXPECT_TRUE(has(out, "back=t\n")) << out;
  EXPECT_TRUE(has(out, "strayed-again=t\n")) << out;
  EXPECT_TRUE(has(out, "shown=t\n")) << out;
  // The corner is read after settle has given events time to arrive; read at once, it could be (0
  // 0) merely because a move back had not happened yet.
  EXPECT_TRUE(has(out, "lax=(0 0)\n")) << out;
}

// The messages for each wanted state (fullscreen parameter) from each
// current one (the window's _NET_WM_STATE), with and without
// x-frame-normalize-before-maximize.  The peer numbers nothing: each case
// starts with the map request of showing the frame again and the "state"
// line of setting its current state.
TEST_F(XWm, FullscreenStatesAreAskedOfAnEwmhManager) {
  // One case each: CURRENT is a list of short names that the script turns into atoms, and MESSAGES
  // is the exact text the peer should log. In EWMH terms "msg 0" removes and "msg 1" adds up to
  // two states, with 0 for an unused second one. From "MH MV" to fullwidth, for example,
  // normalizing removes both and adds MH again, while without it MH stays and one message takes
  // away the rest.
  struct row {
    const char *wanted, *current;
    bool normalize;
    const char *messages;
  } rows[] = {
      {"nil", "FS", false, "msg 0 _NET_WM_STATE_FULLSCREEN 0\n"},
      {"nil", "MH MV", false, "msg 0 _NET_WM_STATE_MAXIMIZED_HORZ _NET_WM_STATE_MAXIMIZED_VERT\n"},
      {"fullwidth", "MH MV", true,
       "msg 0 _NET_WM_STATE_MAXIMIZED_HORZ _NET_WM_STATE_MAXIMIZED_VERT\nmsg 1 _NET_WM_STATE_MAXIMIZED_HORZ 0\n"},
      {"fullwidth", "MH MV", false, "msg 0 _NET_WM_STATE_FULLSCREEN _NET_WM_STATE_MAXIMIZED_VERT\n"},
      {"fullwidth", "MV", false,
       "msg 0 _NET_WM_STATE_FULLSCREEN _NET_WM_STATE_MAXIMIZED_VERT\nmsg 1 _NET_WM_STATE_MAXIMIZED_HORZ 0\n"},
      {"fullwidth", "FS", true,
       "msg 0 _NET_WM_STATE_FULLSCREEN _NET_WM_STATE_MAXIMIZED_VERT\nmsg 1 _NET_WM_STATE_MAXIMIZED_HORZ 0\n"},
      {"fullwidth", "", false, "msg 1 _NET_WM_STATE_MAXIMIZED_HORZ 0\n"},
      {"fullwidth", "MH", false, ""},
      {"fullheight", "MH MV", true,
       "msg 0 _NET_WM_STATE_MAXIMIZED_HORZ _NET_WM_STATE_MAXIMIZED_VERT\nmsg 1 _NET_WM_STATE_MAXIMIZED_VERT 0\n"},
      {"fullheight", "MH", false,
       "msg 0 _NET_WM_STATE_FULLSCREEN _NET_WM_STATE_MAXIMIZED_HORZ\nmsg 1 _NET_WM_STATE_MAXIMIZED_VERT 0\n"},
      {"fullheight", "MH MV", false, "msg 0 _NET_WM_STATE_FULLSCREEN _NET_WM_STATE_MAXIMIZED_HORZ\n"},
      {"fullheight", "", false, "msg 1 _NET_WM_STATE_MAXIMIZED_VERT 0\n"},
      {"fullboth", "MH MV", false, "msg 1 _NET_WM_STATE_FULLSCREEN 0\n"},
      {"fullboth", "", true, "msg 1 _NET_WM_STATE_FULLSCREEN 0\n"},
      {"maximized", "FS", true, "msg 0 _NET_WM_STATE_FULLSCREEN 0\nmsg 1 _NET_WM_STATE_MAXIMIZED_HORZ "
                                "_NET_WM_STATE_MAXIMIZED_VERT\n"},
      {"maximized", "MH", true, "msg 0 _NET_WM_STATE_MAXIMIZED_HORZ 0\nmsg 1 _NET_WM_STATE_MAXIMIZED_HORZ "
                                "_NET_WM_STATE_MAXIMIZED_VERT\n"},
      {"maximized", "MV", true, "msg 0 _NET_WM_STATE_MAXIMIZED_VERT 0\nmsg 1 _NET_WM_STATE_MAXIMIZED_HORZ "
                                "_NET_WM_STATE_MAXIMIZED_VERT\n"},
      {"maximized", "FS", false, "msg 0 _NET_WM_STATE_FULLSCREEN 0\n"},
      {"maximized", "MV", false, "msg 1 _NET_WM_STATE_MAXIMIZED_HORZ 0\n"},
      {"maximized", "MH", false, "msg 1 _NET_WM_STATE_MAXIMIZED_VERT 0\n"},
      {"maximized", "", false, "msg 1 _NET_WM_STATE_MAXIMIZED_HORZ _NET_WM_STATE_MAXIMIZED_VERT\n"},
      {"maximized", "MH MV", false, ""},
  };
  // The order inside case fixes the order of the log: showing the frame gives "map-request",
  // writing the property gives "state", and setting the parameter gives the messages. The property
  // is written after the frame is shown, so the last step finds the wanted current state.
  std::string body = R"lisp(
(setq f (x-create-frame '((name . "states"))))
(defun atoms (names)
  (mapcar (lambda (a) (cdr (assq a '((FS . "_NET_WM_STATE_FULLSCREEN") (MH . "_NET_WM_STATE_MAXIMIZED_HORZ")
                                     (MV . "_NET_WM_STATE_MAXIMIZED_VERT")))))
          names))
(defun case (wanted current normalize)
  (setq x-frame-normalize-before-maximize normalize)
  ;; A hidden frame asks nothing: the parameter changes quietly, so that
  ;; setting it again below always reaches the manager.
  (make-frame-invisible f t)
  (modify-frame-parameters f '((fullscreen . other)))
  (make-frame-visible f)
  (x-change-window-property "_NET_WM_STATE" (or (atoms current) "") f "ATOM" 32 t)
  (modify-frame-parameters f (list (cons 'fullscreen wanted))))
)lisp";
  // The third row, for example, becomes (case 'fullwidth '(MH MV) t).
  for (const row &r : rows)
    body += std::string("(case '") + r.wanted + " '(" + r.current + ") " + (r.normalize ? "t" : "nil") + ")\n";
  body += "(x-change-window-property \"RERID_TEST_END\" \"\" f nil 8 t)\n(show \"done\" t)\n";
  start_peer("ewmh");
  std::string out = run(body);
  // Stops here when the script broke off, so that its own error is reported and not a long
  // mismatch between logs.
  ASSERT_TRUE(has(out, "done=t\n")) << out;
  // The log is taken after the peer has ended, since a reading made earlier might miss its last
  // lines.
  std::string log = finish_peer();
  // Each case's messages follow its "state" line, up to the next one.
  // Creation sets the frame's z-group, nil: both stacking states removed.
  std::string expected = "ready\nmap-request\nmsg 0 _NET_WM_STATE_ABOVE 0\nmsg 0 _NET_WM_STATE_BELOW 0\n";
  // Runs over the same table in the same order as the loop that built the script, so a new row
  // needs no other change.
  for (const row &r : rows) expected += std::string("map-request\nstate\n") + r.messages;
  expected += "end\n";
  // The whole log is compared, so a message too many fails as well; that is what tests the rows
  // whose messages are empty.
  EXPECT_EQ(log, expected);
}

// ---------------------------------------------------------------------------
// Under the rig's window manager (RERID_TEST_WM).

TEST_F(XWm, IconifyingAndWithdrawingAsTheManagerRecordsThem) {
  if (!window_manager()) GTEST_SKIP() << "no window manager";
  // The manager acts in its own time, so its records are polled with wait-for. A frame counts as
  // managed once its parent is no longer the root. frame-visible-p answers t, icon or nil, and the
  // comparisons with t keep an icon from passing as visible.
  std::string out = run(R"lisp(
(setq f (x-create-frame '((name . "icons"))))
(show "managed" (wait-for (lambda () (and (managed-p f) (equal (wm-state f) "Normal")))))
(iconify-frame f)
(show "iconified" (frame-visible-p f))
(show "iconic" (wait-for (lambda () (equal (wm-state f) "Iconic"))))
(show "still-icon" (progn (settle) (frame-visible-p f)))
(make-frame-visible f)
(show "normal" (wait-for (lambda () (equal (wm-state f) "Normal"))))
(show "visible" (wait-for (lambda () (eq (frame-visible-p f) t))))
(when (equal (getenv-internal "RERID_TEST_WM") "openbox")
  ;; The manager shows it again when asked by another client.
  (iconify-frame f)
  (wait-for (lambda () (equal (wm-state f) "Iconic")))
  (run "wmctrl" "-i" "-a" (outer f))
  (show "by-manager" (wait-for (lambda () (eq (frame-visible-p f) t)))))
(make-frame-invisible f t)
(show "withdrawn" (wait-for (lambda () (member (wm-state f) '("Withdrawn" "none")))))
(show "invisible" (frame-visible-p f))
(setq g (x-create-frame '((name . "born-icon") (visibility . icon))))
(show "born-hints" (run "xprop" "-id" (outer g) "WM_HINTS"))
(show "born-iconic" (wait-for (lambda () (equal (wm-state g) "Iconic"))))
(show "born-state" (frame-visible-p g))
)lisp");
  EXPECT_TRUE(has(out, "managed=t\n")) << out;
  EXPECT_TRUE(has(out, "iconified=icon\n")) << out;
  EXPECT_TRUE(has(out, "iconic=t\n")) << out;
  EXPECT_TRUE(has(out, "still-icon=icon\n")) << out;
  EXPECT_TRUE(has(out, "normal=t\n")) << out;
  EXPECT_TRUE(has(out, "visible=t\n")) << out;
  // The script prints this label under openbox alone, so the expectation has the same condition.
  if (std::string(window_manager()) == "openbox") {
    EXPECT_TRUE(has(out, "by-manager=t\n")) << out;
  }
  // member returns the rest of the list from the match on, not t, so the test is that the label
  // was printed and its value is not nil.
  EXPECT_TRUE(has(out, "withdrawn=")) << out;
  EXPECT_FALSE(has(out, "withdrawn=nil\n")) << out;
  EXPECT_TRUE(has(out, "invisible=nil\n")) << out;
  // xprop's wording for the initial state in WM_HINTS, by which a manager learns to start the
  // window as an icon.
  EXPECT_TRUE(has(out, "Initial state is Iconic State.")) << out;
  EXPECT_TRUE(has(out, "born-iconic=t\n")) << out;
  EXPECT_TRUE(has(out, "born-state=icon\n")) << out;
}

// The first move teaches where the manager puts a moved window; later ones
// land exactly, decorations included, a withdrawn frame comes back where it
// was, and positions from the edges land flush with them.
TEST_F(XWm, MovesLandExactlyWhereAsked) {
  if (!window_manager()) GTEST_SKIP() << "no window manager";
  // Here corner measures the window directly below the root, which is the manager's frame with its
  // decorations, and not the program's own window. The first move is printed but not checked,
  // because where it lands depends on the manager.
  std::string out = run(R"lisp(
(setq f (x-create-frame '((name . "moves") (width . 40) (height . 10))))
(show "managed" (wait-for (lambda () (and (managed-p f) (frame-visible-p f)))))
(defun corner () (let ((b (box (top-of f)))) (list (nth 0 b) (nth 1 b))))
(set-frame-position f 300 200)
(show "first" (corner))
(set-frame-position f 120 90)
(show "second" (corner))
(set-frame-position f 400 333)
(show "third" (corner))
(make-frame-invisible f t)
(wait-for (lambda () (member (wm-state f) '("Withdrawn" "none"))))
(make-frame-visible f)
(show "shown-again" (progn (settle) (corner)))
(modify-frame-parameters f '((left . (- 0)) (top . (- 0))))
(show "edges" (let ((b (box (top-of f)))) (list (nth 2 b) (nth 3 b))))
)lisp");
  EXPECT_TRUE(has(out, "managed=t\n")) << out;
  EXPECT_TRUE(has(out, "second=(120 90)\n")) << out;
  EXPECT_TRUE(has(out, "third=(400 333)\n")) << out;
  // The frame is shown again after the manager has recorded the withdrawal, so this covers a
  // window that is managed anew and still returns to the place of the third move.
  EXPECT_TRUE(has(out, "shown-again=(400 333)\n")) << out;
  EXPECT_TRUE(has(out, "edges=(1280 1024)\n")) << out;
}

// Without EWMH a manager that reparented the frame decides its size alone.
TEST_F(XWm, FullscreenUnderAManagerWithoutEwmhDoesNothing) {
  const char *wm = window_manager();
  // The null test comes first, because a string cannot be built from a null pointer.
  if (!wm || std::string(wm) != "twm") GTEST_SKIP() << "needs twm";
  std::string out = run(R"lisp(
(setq f (x-create-frame '((name . "plain") (width . 40) (height . 10))))
(show "managed" (wait-for (lambda () (and (managed-p f) (frame-visible-p f)))))
(setq before (list (frame-native-width f) (frame-native-height f)))
(modify-frame-parameters f '((fullscreen . fullboth)))
(settle)
(show "kept" (equal before (list (frame-native-width f) (frame-native-height f))))
(show "states" (run "xprop" "-id" (outer f) "_NET_WM_STATE"))
)lisp");
  EXPECT_TRUE(has(out, "managed=t\n")) << out;
  EXPECT_TRUE(has(out, "kept=t\n")) << out;
  // xprop's answer for a property that is absent: the request left no state behind on the window,
  // besides leaving its size alone.
  EXPECT_TRUE(has(out, "_NET_WM_STATE:  not found.")) << out;
}

// The states openbox records for each request, one after another.
TEST_F(XWm, OpenboxTakesTheStatesAsked) {
  const char *wm = window_manager();
  if (!wm || std::string(wm) != "openbox") GTEST_SKIP() << "needs openbox";
  // The states function looks for the names in a fixed order, so its list can be compared with
  // equal whatever order openbox stores them in. The requests build on each other: going from
  // fullwidth to fullheight has to drop one direction and add the other.
  std::string out = run(R"lisp(
(setq f (x-create-frame '((name . "openbox-states") (width . 40) (height . 10))))
(show "managed" (wait-for (lambda () (and (managed-p f) (frame-visible-p f)))))
(defun states ()
  (let ((text (run "xprop" "-id" (outer f) "_NET_WM_STATE")) (found nil))
    (dolist (s '("FULLSCREEN" "MAXIMIZED_HORZ" "MAXIMIZED_VERT") (nreverse found))
      (if (string-match (concat "_NET_WM_STATE_" s) text) (push s found)))))
(defun ask (value expected)
  (modify-frame-parameters f (list (cons 'fullscreen value)))
  (show (format "%s" value) (wait-for (lambda () (equal (states) expected))))
  (settle))
(ask 'fullboth '("FULLSCREEN"))
(ask nil nil)
(ask 'maximized '("MAXIMIZED_HORZ" "MAXIMIZED_VERT"))
(ask 'fullwidth '("MAXIMIZED_HORZ"))
(ask 'fullheight '("MAXIMIZED_VERT"))
(ask nil nil)
)lisp");
  EXPECT_TRUE(has(out, "managed=t\n")) << out;
  for (const char *state : {"fullboth", "nil", "maximized", "fullwidth", "fullheight"})
    EXPECT_TRUE(has(out, std::string(state) + "=t\n")) << state << "\n" << out;
  // nil is asked for twice under the same label, so one success would satisfy the loop above. This
  // check catches the other one failing, which prints "nil=nil".
  EXPECT_FALSE(has(out, "=nil\n")) << out;
}

}  // namespace
