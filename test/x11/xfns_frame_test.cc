// X frames made by `x-create-frame' on the private servers of
// test/x11/with-xvfb, in the built program: the widget tree and
// window-manager properties as xprop and xwininfo see them, names in their
// property types, parameters with their values and errors, and what
// deleting (or abandoning) a frame gives back to the server.
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <cstring>
#include <string>

#include "lisp_test_util.h"
#include "lisp_world.h"

namespace {

// What every script starts with: the display opened, and helpers that
// print labelled values and run a program on it.
const char *const prelude = R"lisp((x-open-connection (getenv-internal "DISPLAY"))
(setq default-frame-alist nil)
(defun show (label value) (princ (format (if (stringp value) "%s=%s\n" "%s=%S\n") label value)))
(defun try (fn) (condition-case err (funcall fn) (error (list 'error err))))
(defun run (program &rest args)
  ;; A round trip: what the program asked of the server is done first.
  (dolist (fr (frame-list)) (if (frame-parameter fr 'window-id) (x-window-property "WM_NAME" fr)))
  (let ((b (get-buffer-create (generate-new-buffer-name " out"))))
    (set-buffer b)
    (apply #'call-process program nil b nil args)
    (prog1 (buffer-string) (kill-buffer b))))
(defun root-children ()
  (let ((text (run "xwininfo" "-root" "-children")))
    (if (string-match "\\([0-9]+\\) child" text)
        (string-to-number (substring text (match-beginning 1) (match-end 1)))
      0)))
(defun outer (f) (frame-parameter f 'outer-window-id))
(defun hex-after (label text)
  (and (string-match (concat label ": \\(0x[0-9a-f]+\\)") text)
       (string-to-number (substring text (+ 2 (match-beginning 1)) (match-end 1)) 16)))
(defun parent-of (id) (hex-after "Parent window id" (run "xwininfo" "-children" "-id" id)))
(defun pixel (f)
  ;; The colour the server shows a few pixels inside the frame's window.
  (let ((text (run "timeout" "10" "import" "-display" (frame-parameter f 'display) "-window" (frame-parameter f 'window-id)
                    "-crop" "1x1+3+3" "txt:-")))
    (and (string-match "#[0-9A-F]+" text) (substring text (match-beginning 0) (match-end 0)))))
)lisp";

// Each test writes a Lisp script, runs the built program on it in batch and searches the output
// for "label=value" lines printed by the prelude's show. Lisp errors are caught by try and printed
// as values, so one script can go through many failing cases. A script sees the server both from
// inside, through frame parameters, and from outside, through programs such as xprop and xwininfo.
// Script, logs and configuration files live in a directory made for the test and removed after it.
class XFrames : public ::testing::Test {
 protected:
  void SetUp() override {
    if (gc_stress) GTEST_SKIP() << "whole-program X runs take minutes under collection stress; the in-process X tests cover this code there";
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no X server (run under test/x11/with-xvfb)";
    // mkdtemp writes the final name over the X's, so this has to be an array that can be changed
    // and not a literal. dir is set only once the directory exists.
    char tmpl[] = "/tmp/xfns-frame.XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir = tmpl;
  }
  void TearDown() override {
    // After a skip dir is still empty and there is nothing to remove.
    if (!dir.empty()) run_command("rm -rf " + dir);
  }
  // The output of the program running BODY after the prelude in batch.
  std::string run(const std::string &body) { return run_rerid("--batch -l " + script(body), true).out; }
  // The script file of BODY after the prelude.
  std::string script(const std::string &body) {
    // The name is fixed, so a second script in the same test replaces the first.
    std::string file = dir + "/script.ol";
    // The stream is a temporary and is closed at the end of this statement, so the file is
    // complete before the program reads it.
    std::ofstream(file) << prelude << body << "\n";
    return file;
  }
  std::string dir;
};

// A plain substring search. Most callers end the part with a newline so that a longer value does
// not match: "foo=1" alone would also be found in "foo=10".
bool has(const std::string &text, const std::string &part) { return text.find(part) != std::string::npos; }

// Sets an environment variable, which the program run inherits, for a scope.
class scoped_env {
 public:
  scoped_env(const char *name, const std::string &value) : name_(name) {
    const char *old = std::getenv(name);
    had_ = old != nullptr;
    // The old value is copied, because the setenv below may overwrite what getenv's pointer refers
    // to.
    if (old) old_ = old;
    setenv(name, value.c_str(), 1);
  }
  ~scoped_env() {
    // A variable that was unset is removed again instead of being left as an empty string, which
    // programs can tell apart.
    if (had_)
      setenv(name_, old_.c_str(), 1);
    else
      unsetenv(name_);
  }

 private:
  // Only the pointer is kept, so the name has to live as long as the object; the callers pass
  // literals.
  const char *name_;
  bool had_;
  std::string old_;
};

TEST_F(XFrames, TheTreeAndWhatTheWindowManagerReads) {
  // The script gives foo twice: the first value must win and the parameter must be listed once.
  // Its own parent-of returns decimal text, since the window ids in frame parameters are decimal
  // strings and are compared with equal.
  std::string out = run(R"lisp(
(setq f (x-create-frame '((name . "hello") (foo . 1) (foo . 2))))
(show "props" (run "xprop" "-id" (outer f)))
(defun parent-of (id)
  (let ((text (run "xwininfo" "-children" "-id" id)))
    (and (string-match "Parent window id: \\(0x[0-9a-f]+\\)" text)
         (number-to-string (string-to-number (substring text (+ 2 (match-beginning 1)) (match-end 1)) 16)))))
(show "tree" (equal (parent-of (parent-of (frame-parameter f 'window-id))) (outer f)))
(show "same" (equal (frame-parameter f 'window-id) (outer f)))
(show "display" (equal (frame-parameter f 'display) (getenv-internal "DISPLAY")))
(show "visibility" (frame-parameter f 'visibility))
(show "foo" (frame-parameter f 'foo))
(show "foos" (let ((n 0)) (dolist (p (frame-parameters f) n) (if (eq (car p) 'foo) (setq n (1+ n))))))
(show "font" (stringp (frame-parameter f 'font)))
)lisp");
  // The frame's name becomes the instance part of the class property, and the class part is fixed.
  EXPECT_TRUE(has(out, "WM_CLASS(STRING) = \"hello\", \"Rerid\"")) << out;
  EXPECT_TRUE(has(out, "WM_PROTOCOLS(ATOM): protocols  WM_DELETE_WINDOW, WM_TAKE_FOCUS, WM_SAVE_YOURSELF, "
                       "_NET_WM_PING"))
      << out;
  EXPECT_TRUE(has(out, "_NET_WM_NAME(UTF8_STRING) = \"hello\"")) << out;
  EXPECT_TRUE(has(out, "Client accepts input or input focus: True")) << out;
  EXPECT_TRUE(has(out, "_NET_WM_PID(CARDINAL) = ")) << out;
  // Shell, pane and frame widget: the frame's own window two levels down.
  EXPECT_TRUE(has(out, "tree=t\n")) << out;
  // window-id names the inner window and outer-window-id the shell's, so the two must differ.
  EXPECT_TRUE(has(out, "same=nil\n")) << out;
  EXPECT_TRUE(has(out, "display=t\n")) << out;
  EXPECT_TRUE(has(out, "visibility=t\n")) << out;
  EXPECT_TRUE(has(out, "foo=1\n")) << out;
  EXPECT_TRUE(has(out, "foos=1\n")) << out;
  EXPECT_TRUE(has(out, "font=t\n")) << out;
}

// Text that fits Latin-1 goes into the classic property as STRING and other text as compound text,
// while the _NET_WM_NAME copy is in UTF-8 in each case. Decoding each property must give back the
// title that was set.
TEST_F(XFrames, NamesGoInThePropertyTypeTheirCharactersNeed) {
  // The Japanese title has 300 characters, 900 bytes in UTF-8, so a property cut short would not
  // compare equal. The parentheses in the pattern for xprop's output are literal, as Lisp regexps
  // write groups with backslashes.
  std::string out = run(R"lisp(
(setq f (x-create-frame '((name . "n"))))
(dolist (row (list (list "ascii" "plain" "STRING" 'latin-1)
                   (list "latin" (string ?c ?a ?f 233) "STRING" 'latin-1)
                   (list "cjk" (make-string 300 #x65e5) "COMPOUND_TEXT" 'compound-text)))
  (let ((title (nth 1 row)))
    (modify-frame-parameters f (list (cons 'title title)))
    (show (concat (car row) "-type")
          (and (string-match (concat "WM_NAME(" (nth 2 row) ")") (run "xprop" "-id" (outer f) "WM_NAME")) t))
    (show (concat (car row) "-utf8")
          (equal (decode-coding-string (x-window-property "_NET_WM_NAME" f "UTF8_STRING" nil nil nil) 'utf-8)
                 title))
    (show (concat (car row) "-classic")
          (equal (decode-coding-string (x-window-property "WM_NAME" f (nth 2 row) nil nil nil) (nth 3 row))
                 title))))
)lisp");
  // The classic property is read back in the type it must have.
  for (const char *row : {"ascii", "latin", "cjk"})
    for (const char *what : {"-utf8", "-classic"})
      EXPECT_TRUE(has(out, std::string(row) + what + "=t\n")) << row << what << "\n" << out;
  EXPECT_TRUE(has(out, "ascii-type=t\n")) << out;
  EXPECT_TRUE(has(out, "latin-type=t\n")) << out;
}

// Each form is evaluated on the same frame and prints its value or its error. The order matters:
// the parent-frame query checks that the two refused settings before it left nothing behind, and
// x-pointer-shape is set back to nil after the form that fails because of it.
TEST_F(XFrames, ParametersTakeTheirValuesOrSignal) {
  std::string out = run(R"lisp(
(setq f (x-create-frame '((name . "params") (background-color . "white"))))
(dolist (form '((modify-frame-parameters f '((background-color . "no-such-colour")))
                (progn (modify-frame-parameters f '((alpha . 50))) (frame-parameter f 'alpha))
                (modify-frame-parameters f '((alpha . 101)))
                (modify-frame-parameters f '((alpha . 1.5)))
                (modify-frame-parameters f '((alpha . foo)))
                (modify-frame-parameters f '((tool-bar-position . left)))
                (modify-frame-parameters f '((parent-frame . 7)))
                (modify-frame-parameters f (list (cons 'parent-frame (nth (1- (length (frame-list))) (frame-list)))))
                (frame-parameter f 'parent-frame)
                (modify-frame-parameters f '((child-frame-border-width . -1)))
                (modify-frame-parameters f '((border-color . 3)))
                (progn (modify-frame-parameters f '((internal-border-width . 4)))
                       (frame-parameter f 'internal-border-width))
                (progn (modify-frame-parameters f '((tool-bar-lines . 1) (tab-bar-lines . 1)))
                       (list (frame-parameter f 'tool-bar-lines) (frame-parameter f 'tab-bar-lines)))
                (progn (modify-frame-parameters f '((tab-bar-lines . 0)))
                       (frame-parameter f 'tab-bar-lines))
                (progn (setq x-pointer-shape 1000)
                       (modify-frame-parameters f '((mouse-color . "red"))))
                (progn (setq x-pointer-shape nil)
                       (modify-frame-parameters f '((mouse-color . "red"))))
                (progn (modify-frame-parameters f '((inhibit-double-buffering . t))) (x-double-buffered-p f))))
  (show "form" (try (lambda () (eval form t)))))
(modify-frame-parameters f '((undecorated . t) (no-accept-focus . t)))
(show "props" (run "xprop" "-id" (outer f)))
)lisp");
  // One entry for each form, in the same order. An integer alpha must lie in 0 to 100 and a
  // floating one in 0.0 to 1.0. The cursor entry stops early because the rest of that message is
  // not checked.
  const char *const results[] = {
      "(error (error \"Undefined color\" \"no-such-colour\"))",
      "50",
      "(error (args-out-of-range 0 100))",
      "(error (args-out-of-range 0.0 1.0))",
      "(error (wrong-type-argument numberp foo))",
      "(error (error \"Tool bar position must be either ‘top’ or ‘bottom’\"))",
      "(error (error \"Invalid ‘parent-frame’ frame parameter\"))",
      "(error (error \"Invalid specification of ‘parent-frame’\"))",
      "nil",
      "(error (error \"Invalid child frame border width\" -1))",
      "(error (wrong-type-argument stringp 3))",
      "4",
      "(1 1)",
      "0",
      "(error (error \"bad text pointer cursor: ",
      "nil",
      "nil",
  };
  // The search moves forward from one "form=" to the next, so that each result is compared with
  // its own form and a missing line cannot be hidden by a later one.
  size_t at = 0;
  for (const char *want : results) {
    at = out.find("form=", at);
    ASSERT_NE(at, std::string::npos) << want << "\n" << out;
    // Steps over the five characters of "form=" to the start of the value.
    at += 5;
    // Only as many characters as the expected text has are compared, so an entry may be a prefix
    // of the line.
    EXPECT_EQ(out.compare(at, strlen(want), want), 0) << want << "\n" << out.substr(at, out.find('\n', at) - at);
  }
  // The second flag says that the decorations field is set, and that field is 0: a frame without a
  // border or title.
  EXPECT_TRUE(has(out, "_MOTIF_WM_HINTS(_MOTIF_WM_HINTS) = 0x2, 0x0, 0x0, 0x0, 0x0")) << out;
  EXPECT_TRUE(has(out, "Client accepts input or input focus: False")) << out;
}

// Each parameter list makes creation fail at a different check. Afterwards the root window must
// have as many children as before and only the frame the program started with may exist.
TEST_F(XFrames, CreationErrorsLeaveNothingBehind) {
  std::string out = run(R"lisp(
(setq before (root-children))
(dolist (parms '(((name . 5))
                 ((parent-id . foo))
                 ((icon-left . 10))
                 ((internal-border-width . -1))))
  (show "error" (try (lambda () (x-create-frame parms)))))
(show "kept" (- (root-children) before))
(show "frames" (length (frame-list)))
)lisp");
  const char *const errors[] = {
      "(error (error \"Invalid frame name--not a string or nil\"))",
      "(error (wrong-type-argument fixnump foo))",
      "(error (error \"Both left and top icon corners of icon must be specified\"))",
      "(error (args-out-of-range -1 0 2147483647))",
  };
  // The messages differ from each other, so finding each one somewhere in the output is enough.
  for (const char *e : errors) EXPECT_TRUE(has(out, std::string("error=") + e + "\n")) << e << "\n" << out;
  EXPECT_TRUE(has(out, "kept=0\n")) << out;
  EXPECT_TRUE(has(out, "frames=1\n")) << out;
}

// Each of the 20 rounds makes and deletes a frame with colours of its own, and no window may
// remain under the root. Closing the display is tried in each round while the frame is alive and
// must be refused; the result of the last try is printed. With the frames gone, closing works and
// the display list is empty.
TEST_F(XFrames, DeletingFramesGivesTheirResourcesBack) {
  std::string out = run(R"lisp(
;; The first frame may make what the display keeps for all its frames.
(delete-frame (x-create-frame '((name . "first"))) t)
(setq before (root-children))
(setq closing nil)
(dotimes (_ 20)
  (let ((f (x-create-frame '((name . "cycle") (mouse-color . "red") (scroll-bar-background . "blue")))))
    (setq closing (try (lambda () (x-close-connection (frame-parameter f 'display)))))
    (delete-frame f t)))
(show "kept" (- (root-children) before))
(show "closing" closing)
(show "closed" (progn (x-close-connection (getenv-internal "DISPLAY")) (x-display-list)))
)lisp");
  EXPECT_TRUE(has(out, "kept=0\n")) << out;
  EXPECT_TRUE(has(out, "closing=(error (error \"Display still has frames on it\"))\n")) << out;
  EXPECT_TRUE(has(out, "closed=nil\n")) << out;
}

// Under a real window manager (the rig's --wm, named by RERID_TEST_WM): the
// manager reparents the shell, and what it reads is still whole and listed once.
TEST_F(XFrames, UnderAWindowManager) {
  const char *wm = std::getenv("RERID_TEST_WM");
  // Without a manager the shells would stay children of the root and the script's wait could only
  // run out.
  if (!wm) GTEST_SKIP() << "no window manager (the rig's --wm entries set RERID_TEST_WM)";
  // Reparenting happens some time after mapping, so the script polls up to 500 times with 0.02
  // seconds between, about 10 seconds, until neither shell has the root as its parent. Then it
  // checks that the frame's own window is still two levels below the shell.
  std::string out = run(R"lisp(
(setq root (hex-after "Window id" (run "xwininfo" "-root")))
(setq f (x-create-frame '((name . "managed"))))
(setq g (x-create-frame '((name . "bare") (undecorated . t))))
(setq tries 0)
(while (and (< tries 500) (or (eql (parent-of (outer f)) root) (eql (parent-of (outer g)) root)))
  (sleep-for 0.02)
  (setq tries (1+ tries)))
(show "managed" (not (or (eql (parent-of (outer f)) root) (eql (parent-of (outer g)) root))))
(show "tree" (eql (parent-of (number-to-string (parent-of (frame-parameter f 'window-id))))
                  (string-to-number (outer f))))
(show "props-f" (run "xprop" "-id" (outer f)))
(show "props-g" (run "xprop" "-id" (outer g)))
)lisp");
  EXPECT_TRUE(has(out, "managed=t\n")) << out;
  EXPECT_TRUE(has(out, "tree=t\n")) << out;
  EXPECT_TRUE(has(out, "WM_CLASS(STRING) = \"managed\", \"Rerid\"")) << out;
  EXPECT_TRUE(has(out, "WM_CLASS(STRING) = \"bare\", \"Rerid\"")) << out;
  // Each protocol once, in the order they were appended, on both frames.
  const std::string protocols =
      "WM_PROTOCOLS(ATOM): protocols  WM_DELETE_WINDOW, WM_TAKE_FOCUS, WM_SAVE_YOURSELF, _NET_WM_PING, "
      "_NET_WM_SYNC_REQUEST\n";
  // The text runs from the property's name to the end of the line, so a protocol listed twice
  // would break the match. Starting the second search one character later makes the other frame
  // supply the second hit.
  size_t first = out.find(protocols);
  ASSERT_NE(first, std::string::npos) << out;
  EXPECT_NE(out.find(protocols, first + 1), std::string::npos) << out;
  EXPECT_TRUE(has(out, "_MOTIF_WM_HINTS(_MOTIF_WM_HINTS) = 0x2, 0x0, 0x0, 0x0, 0x0")) << out;
  // Other managers may ignore the hint, so the extents are checked only for this one.
  if (std::string(wm) == "openbox") {
    // This manager honours the hint: no border or title around the bare frame.
    size_t g_at = out.find("props-g=");
    ASSERT_NE(g_at, std::string::npos) << out;
    // The output is split where the bare frame's properties begin: zero extents must appear after
    // that point, and not before it, where the decorated frame is printed.
    EXPECT_NE(out.find("_NET_FRAME_EXTENTS(CARDINAL) = 0, 0, 0, 0", g_at), std::string::npos) << out;
    EXPECT_EQ(out.substr(0, g_at).find("_NET_FRAME_EXTENTS(CARDINAL) = 0, 0, 0, 0"), std::string::npos) << out;
  }
}

// The colours are read from the screen and not from the frame's parameters, so the test sees what
// reached the window.
TEST_F(XFrames, BackgroundIsWhatTheServerPaints) {
  // Hiding and showing the frame makes the server paint the window afresh; without that the pixel
  // could still be the one from the earlier colour. The image tool prints 16 bits for each
  // channel, so "#ff0000" comes back as #FFFF00000000.
  std::string out = run(R"lisp(
(setq f (x-create-frame '((name . "colours") (background-color . "#ff0000"))))
(defun repaint () (make-frame-invisible f t) (make-frame-visible f))
(show "first" (pixel f))
(show "bad" (try (lambda () (modify-frame-parameters f '((background-color . "no-such-colour"))))))
(repaint)
(show "kept" (pixel f))
(modify-frame-parameters f '((background-color . "#00ff00")))
(repaint)
(show "new" (pixel f))
)lisp");
  EXPECT_TRUE(has(out, "first=#FFFF00000000\n")) << out;
  EXPECT_TRUE(has(out, "bad=(error (error \"Undefined color\" \"no-such-colour\"))\n")) << out;
  // The unknown name leaves the window's background as it was, not white.
  EXPECT_TRUE(has(out, "kept=#FFFF00000000\n")) << out;
  EXPECT_TRUE(has(out, "new=#0000FFFF0000\n")) << out;
}

// The pointer over the frame, as the server draws it: in the mouse colour
// on the background, and in the foreground when the two would be equal.
TEST_F(XFrames, PointerColoursAsTheServerDrawsThem) {
  scoped_env core_cursors("XCURSOR_CORE", "1");  // no themed images, which ignore colours
  // The path of the helper program is put before the script as a Lisp variable. The first piece is
  // made a std::string because two plain literals and a later run-time string could not be joined
  // with + otherwise.
  std::string out = run(std::string("(setq cursor-colours \"") + RERID_SOURCE_DIR "/test/x11/cursor-colours\")\n" +
                        R"lisp(
(setq f (x-create-frame '((name . "pointer") (background-color . "#ff0000") (foreground-color . "#0000ff"))))
(run "xdotool" "mousemove" "--sync" "--window" (frame-parameter f 'window-id) "20" "20")
(dolist (colour '("#00ff00" "#ff0000" "#00ffff"))
  (modify-frame-parameters f (list (cons 'mouse-color colour)))
  (show colour (run cursor-colours)))
(setq x-pointer-shape 1000)
(show "bad-shape" (car (try (lambda () (modify-frame-parameters f '((mouse-color . "#ffff00")))))))
(show "kept" (run cursor-colours))
)lisp");
  // Each value is the pointer's colour followed by its background. A red pointer on the red frame
  // is drawn in the foreground, #0000ff. After the failed shape the pointer is still #00ffff, so
  // an error changes nothing. The helper's output ends in a newline of its own, hence the one here
  // besides the one the loop adds.
  const char *const want[] = {"#00ff00=#00ff00 #ff0000\n", "#ff0000=#0000ff #ff0000\n",
                              "#00ffff=#00ffff #ff0000\n", "bad-shape=error", "kept=#00ffff #ff0000\n"};
  for (const char *w : want) EXPECT_TRUE(has(out, std::string(w) + "\n")) << w << "\n" << out;
}

// Parameters absent from the alist come from the display's resources (the
// extra resource line of the connection); given ones win.
TEST_F(XFrames, ResourcesFillWhatTheAlistLeavesOut) {
  // Resource lines are given when a connection is opened, and the prelude has already opened the
  // main display without any, so a second server is needed.
  if (!std::getenv("RERID_TEST_DISPLAY2")) GTEST_SKIP() << "no second server";
  // The left fringe line is bound to the name "named" and the others apply to any frame. The
  // foreground is given both as a resource and in the alist, so its value shows which of them
  // wins.
  std::string out = run(R"lisp(
(setq other (getenv-internal "RERID_TEST_DISPLAY2"))
(x-open-connection other (concat "*internalBorder: 7\n"
                                 "*background: #ff0000\n"
                                 "*foreground: #0000ff\n"
                                 "named.leftFringe: 3\n"
                                 "*autoRaise: on\n"))
(dolist (row '(("named" internal-border-width background-color foreground-color left-fringe auto-raise)
               ("other" left-fringe)))
  (let ((f (x-create-frame (list (cons 'display other) (cons 'name (car row)) '(foreground-color . "#00ff00")))))
    (dolist (p (cdr row)) (show (format "%s-%s" (car row) p) (frame-parameter f p)))
    (if (equal (car row) "named") (show "pixel" (pixel f)))))
)lisp");
  const char *const want[] = {"named-internal-border-width=7", "named-background-color=#ff0000",
                              "named-foreground-color=#00ff00", "named-left-fringe=3", "named-auto-raise=t",
                              "pixel=#FFFF00000000"};
  for (const char *w : want) EXPECT_TRUE(has(out, std::string(w) + "\n")) << w << "\n" << out;
  // A resource for one frame name must not reach a frame with another name.
  EXPECT_FALSE(has(out, "other-left-fringe=3\n")) << out;
}

// With only the Xft driver and a font configuration that knows no fonts, no
// fallback name opens.
TEST_F(XFrames, NoFontsForTheOnlyDriver) {
  std::string conf = dir + "/fonts.conf";
  // A valid configuration that lists no font directories, so the library finds nothing to offer.
  std::ofstream(conf) << "<?xml version=\"1.0\"?>\n<fontconfig></fontconfig>\n";
  // The setting lasts to the end of the test, which covers the run below, and is then undone for
  // the tests that follow.
  scoped_env fonts("FONTCONFIG_FILE", conf);
  std::string out = run(R"lisp(
(setq before (root-children))
(dolist (parms '(((font-backend . "xft"))
                 ((font-backend . "xft") (font . "monospace-10"))
                 ((icon-top . 3))))
  (show "error" (try (lambda () (x-create-frame (cons '(name . "nofont") parms))))))
(show "kept" (- (root-children) before))
(show "frames" (length (frame-list)))
)lisp");
  const char *const errors[] = {
      "(error (error \"No suitable font was found: fixed\"))",
      "(error (error \"Font ‘monospace-10’ is not defined\"))",
      // The font is settled before the icon corners are looked at.
      "(error (error \"No suitable font was found: fixed\"))",
  };
  size_t at = 0;
  for (const char *e : errors) {
    // The first and third messages are the same, so each search starts where the last one matched.
    // By then the position is at the second message, and the first line cannot be counted again as
    // the third.
    at = out.find(std::string("error=") + e + "\n", at);
    EXPECT_NE(at, std::string::npos) << e << "\n" << out;
    // A search starting at npos would fail as well, so going on would only repeat the failure for
    // the remaining messages.
    if (at == std::string::npos) break;
  }
  EXPECT_TRUE(has(out, "kept=0\n")) << out;
  EXPECT_TRUE(has(out, "frames=1\n")) << out;
}

// A child frame's shell must sit inside the parent's inner window, not its shell. The property
// written by xprop is put on the outer window only: the default lookup finds it, and one that
// names the inner window gets nil.
TEST_F(XFrames, WindowParametersAsTheServerSeesThem) {
  std::string out = run(R"lisp(
(setq p (x-create-frame '((name . "parent"))))
(setq c (x-create-frame `((name . "child") (parent-frame . ,p))))
(show "child-parent" (eql (parent-of (outer c)) (string-to-number (frame-parameter p 'window-id))))
(show "child-param" (eq (frame-parameter c 'parent-frame) p))
(setq o (x-create-frame '((name . "lonely") (override-redirect . t))))
(show "info" (run "xwininfo" "-id" (outer o)))
(show "plain" (run "xwininfo" "-id" (outer p)))
(show "by-name" (eql (hex-after "xwininfo: Window id" (run "xwininfo" "-name" "lonely"))
                     (string-to-number (outer o))))
(call-process "xprop" nil nil nil "-id" (outer o) "-f" "_ONLY_OUTER" "8s" "-set" "_ONLY_OUTER" "outside")
(show "outer-only" (x-window-property "_ONLY_OUTER" o))
(show "inner-asked" (x-window-property "_ONLY_OUTER" o nil (string-to-number (frame-parameter o 'window-id))))
)lisp");
  EXPECT_TRUE(has(out, "child-parent=t\n")) << out;
  EXPECT_TRUE(has(out, "child-param=t\n")) << out;
  size_t plain = out.find("plain=");
  ASSERT_NE(plain, std::string::npos) << out;
  // The report on the override-redirect frame is printed before "plain=" and that on the ordinary
  // frame after it, so cutting the output there ties each answer to its own window.
  EXPECT_TRUE(has(out.substr(0, plain), "Override Redirect State: yes")) << out;
  EXPECT_TRUE(has(out.substr(plain), "Override Redirect State: no")) << out;
  EXPECT_TRUE(has(out, "by-name=t\n")) << out;
  EXPECT_TRUE(has(out, "outer-only=outside\n")) << out;
  EXPECT_TRUE(has(out, "inner-asked=nil\n")) << out;
}

// What the server counts for this client after many frames come and go,
// some of them failing half-way.
TEST_F(XFrames, CyclesLeaveTheServerCountsFlat) {
  // The script finds this client's block in the report by its resource base, the window id with
  // its low 21 bits cleared: an id of 0x400007 gives 0x400000. The frame named keep stays alive
  // throughout and supplies that id. One frame is made and deleted before the first count, so
  // things made once for the display do not look like a leak.
  std::string out = run(R"lisp(
(defun counts (f)
  ;; This client's block in the resource report, found by its id base.
  (let* ((id (string-to-number (outer f)))
         (base (format "res_base      : 0x%x" (- id (% id #x200000))))
         (text (run "xrestop" "-b" "-m" "1")))
    (string-match (regexp-quote base) text)
    (let ((block (substring text (match-end 0))))
      (mapcar (lambda (key)
                (string-match (concat key " *: \\([0-9]+\\)") block)
                (string-to-number (substring block (match-beginning 1) (match-end 1))))
              '("windows" "GCs" "pixmaps" "cursors")))))
(setq keep (x-create-frame '((name . "keep"))))
(delete-frame (x-create-frame '((name . "first"))) t)
(setq before (counts keep))
(dotimes (i 100)
  (try (lambda () (x-create-frame '((name . "broken") (icon-left . 1)))))
  (delete-frame (x-create-frame '((name . "cycle") (mouse-color . "red") (background-color . "blue"))) t))
(show "before" before)
(show "after" (counts keep))
(show "frames" (length (frame-list)))
)lisp");
  size_t b = out.find("before=("), a = out.find("after=(");
  ASSERT_NE(b, std::string::npos) << out;
  ASSERT_NE(a, std::string::npos) << out;
  // Both offsets stop at the opening parenthesis, so the two lists are compared whole. 100 rounds,
  // each with one failed and one finished creation, must leave the four numbers exactly as they
  // were.
  EXPECT_EQ(out.substr(b + 7, out.find('\n', b) - b - 7), out.substr(a + 6, out.find('\n', a) - a - 6)) << out;
  // The two frames are keep and the one the program started with.
  EXPECT_TRUE(has(out, "frames=2\n")) << out;
}

// A frame made after the first two costs at most three round trips (the
// WM_PROTOCOLS read, the pre-map geometry, the check-window read), counted
// by an xtrace proxy between two marks the script sets, and is as good as
// the others: double-buffered, named, with its protocols.
TEST_F(XFrames, FurtherFramesCostFewRoundTrips) {
  // The script and the trace are separate files in the test's directory; the trace is written by
  // the proxy while the program runs.
  std::string log = dir + "/trace.log";
  // The marks are property changes, which need no reply, and the atom is looked up beforehand so
  // that it costs no round trip between them. The outside programs run after the end mark and do
  // not count.
  std::string file = script(R"lisp(
(dotimes (_ 2) (x-create-frame '((name . "warm"))))
(setq mark (car (frame-list)))
(x-window-property "RERID_TEST_MARK" mark)  ; the atom known before the marks
(defun set-mark (what)  ; no reply waited for
  (let ((x-fast-protocol-requests t)) (x-change-window-property "RERID_TEST_MARK" what mark)))
(set-mark "start")
(setq f (x-create-frame '((name . "further"))))
(set-mark "end")
(show "double-buffered" (x-double-buffered-p f))
(show "protocols" (run "xprop" "-id" (outer f) "WM_PROTOCOLS"))
(show "name" (x-window-property "WM_NAME" f))
)lisp");
  // The wrapper script starts the program behind the tracing proxy, so the whole command is built
  // here instead of using run().
  run_result r = run_command(std::string(RERID_SOURCE_DIR) + "/test/x11/round-trips --log " + log + " -- " +
                                 RERID_BUILD_DIR + "/rerid --batch -l " + file,
                             true);
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_TRUE(has(r.out, "double-buffered=t\n")) << r.out;
  EXPECT_TRUE(has(r.out, "WM_DELETE_WINDOW, WM_TAKE_FOCUS, WM_SAVE_YOURSELF, _NET_WM_PING")) << r.out;
  EXPECT_TRUE(has(r.out, "name=further\n")) << r.out;
  // Round trips as round-trips counts them: runs of replies after requests.
  std::string counted = run_command(
      "awk '/ChangeProperty .*\"RERID_TEST_MARK\".* data=.start./ { inside = 1; requested = 0; n = 0; next }"
      " /ChangeProperty .*\"RERID_TEST_MARK\".* data=.end./ { inside = 0; seen = 1 }"
      " !inside { next }"
      " /^[0-9]+:<:[0-9a-f]+: *[0-9]+: .*Request\\(/ { requested = 1; n++; next }"
      " /^[0-9]+:>:[0-9a-f]+: *[0-9]+: Reply to / { if (requested) trips++; requested = 0 }"
      " END { printf \"%d %d %d\\n\", seen, n, trips }' " + log).out;
  // trips starts at a value the count cannot have, and the check on the number of fields read
  // catches an awk run that printed nothing useful.
  int seen = 0, requests = 0, trips = -1;
  // The counting rule is that a reply adds a trip only if a request came since the last one
  // counted. Two requests followed by their two replies are one trip; request, reply, request,
  // reply are two.
  ASSERT_EQ(std::sscanf(counted.c_str(), "%d %d %d", &seen, &requests, &trips), 3) << counted;
  // With the marks not found the count would be 0 and the limit below would pass without testing
  // anything.
  ASSERT_EQ(seen, 1) << "no marks in the trace";
  // Guards the limit in the same way: few requests between the marks would mean that the trace
  // format no longer matches the patterns.
  EXPECT_GT(requests, 20) << "the frame's requests were not traced";
  EXPECT_LE(trips, 3) << counted;
}

// A server of the test's own, which it may kill: its display name and pid.
struct own_server {
  // Stays empty until the server has answered a client, and that is how callers learn whether it
  // started.
  std::string display;
  pid_t pid = -1;
};

own_server start_own_server(const std::string &dir) {
  own_server server;
  std::string fd = dir + "/displayfd";
  // The server picks a free display number itself and writes it to descriptor 3, which goes to the
  // file. Its other streams are redirected so that it does not hold the command's output open, and
  // the shell prints its process id. With -noreset the server does not start over when the
  // xdpyinfo below, its only client, disconnects.
  run_result started =
      run_command("Xvfb -displayfd 3 -nolisten tcp -noreset 3>" + fd + " >/dev/null 2>&1 </dev/null & echo $!");
  // The pid is stored before the wait, so the caller can still kill a server that never became
  // ready.
  server.pid = pid_t(std::atol(started.out.c_str()));
  for (int i = 0; i < 300; i++) {  // up to 30 s on a loaded machine
    std::ifstream in(fd);
    std::string number;
    // The number in the file is not enough: the server counts as started when a client can connect
    // to it. The command's output is then its exit status, "0" and a newline.
    if (in >> number && run_command("xdpyinfo -display :" + number + " >/dev/null 2>&1; echo $?").out == "0\n") {
      server.display = ":" + number;
      break;
    }
    usleep(100000);
  }
  return server;
}

TEST_F(XFrames, LosingOneOfTwoDisplaysDeletesItsFrames) {
  own_server server = start_own_server(dir);
  if (server.display.empty()) {
    // The pid must be positive: kill with 0 signals the caller's own process group and with -1
    // every process it may signal, and unreadable output from the start command gives 0.
    if (server.pid > 0) kill(server.pid, SIGKILL);
    FAIL() << "the test's own X server did not start";
  }
  // The display name and pid are put before the script as Lisp variables, since the script itself
  // kills the server with signal-process.
  std::string out = run("(setq lost \"" + server.display + "\" lost-pid " + std::to_string(server.pid) + ")\n" +
                        R"lisp(
(setq here (getenv-internal "DISPLAY"))
(x-open-connection lost)
(setq a (x-create-frame `((name . "stays") (display . ,here))))
(setq b (x-create-frame `((name . "goes") (display . ,lost))))
(setq b2 (x-create-frame `((name . "goes too") (display . ,lost))))
;; A frame cannot borrow the minibuffer of another display's frame.
(show "borrow" (try (lambda () (x-create-frame `((display . ,here) (minibuffer . ,(minibuffer-window b)))))))
(signal-process lost-pid 'KILL)
;; The next request finds the connection gone.
(show "error" (try (lambda () (x-window-property "WM_NAME" b))))
(show "live" (list (frame-live-p a) (frame-live-p b) (frame-live-p b2)))
(show "displays" (equal (x-display-list) (list here)))
(show "still-works" (stringp (x-window-property "WM_NAME" a)))
)lisp");
  // The script normally kills the server itself; this covers a run that ended before it got that
  // far.
  kill(server.pid, SIGKILL);
  EXPECT_TRUE(has(out, "borrow=(error (error \"Frame and minibuffer must be on the same terminal\"))\n")) << out;
  // With another display left, the loss arrives as an ordinary Lisp error that the script can
  // catch and outlive.
  EXPECT_TRUE(has(out, "error=(error (error \"Connection lost to X server '" + server.display + "'\"))\n")) << out;
  // Both frames of the lost display are deleted, including b2, which no request had touched. A
  // live X frame answers x.
  EXPECT_TRUE(has(out, "live=(x nil nil)\n")) << out;
  EXPECT_TRUE(has(out, "displays=t\n")) << out;
  EXPECT_TRUE(has(out, "still-works=t\n")) << out;
}

// Once start-up has put the only frame on a display, losing that display
// ends the program with status 70 and says why on standard error.
TEST_F(XFrames, LosingTheOnlyDisplayEndsTheProgram) {
  own_server server = start_own_server(dir);
  if (server.display.empty()) {
    if (server.pid > 0) kill(server.pid, SIGKILL);
    FAIL() << "the test's own X server did not start";
  }
  // The script first closes the display opened by the prelude, so that the one about to be lost is
  // the only one. The start-up function then replaces the initial frame, hence one frame and not
  // two.
  std::string file = script("(setq command-line-args (list \"rerid\" \"-d\" \"" + server.display + "\"))\n" +
                            "(setq lost-pid " + std::to_string(server.pid) + ")\n" + R"lisp(
(x-close-connection (getenv-internal "DISPLAY"))
(startup--window-system-frame)
(show "frames" (length (frame-list)))
(signal-process lost-pid 'KILL)
(x-window-property "WM_NAME" (selected-frame))
(show "survived" t)
)lisp");
  // Called directly instead of through run(), because the exit status is needed here as well as
  // the output.
  run_result result = run_rerid("--batch -l " + file);
  kill(server.pid, SIGKILL);
  EXPECT_EQ(result.status, 70) << result.out;
  EXPECT_TRUE(has(result.out, "frames=1\n")) << result.out;
  EXPECT_TRUE(has(result.out, "Connection lost to X server '" + server.display + "'\n")) << result.out;
  // The request after the kill must not return, so the line that follows it in the script is never
  // printed.
  EXPECT_FALSE(has(result.out, "survived")) << result.out;
}

// The start-up opens the display "-d" names with the lines of every "-xrm"
// as resources, and the first frame takes what they say.
TEST_F(XFrames, StartUpGivesTheFirstFrameTheResourceLines) {
  if (!std::getenv("RERID_TEST_DISPLAY2")) GTEST_SKIP() << "no second server";
  // The first two settings only ask for the display name and the resource lines, so "nowhere:0" is
  // never opened. The third gives one resource in the form "-xrm LINE" and one as "--xrm=LINE",
  // and both must take effect on the new frame.
  std::string out = run(R"lisp(
(setq command-line-args (list "rerid" "-d" "nowhere:0"))
(show "named" (startup--display-name))
(setq command-line-args (list "rerid"))
(show "none" (list (startup--resource-lines) (equal (startup--display-name) (getenv-internal "DISPLAY"))))
(setq command-line-args (list "rerid" "-xrm" "*internalBorder: 9" "--xrm=*background: #0000ff"
                              "--display" (getenv-internal "RERID_TEST_DISPLAY2")))
(setq initial (selected-frame))
(startup--window-system-frame)
(show "initial" (frame-live-p initial))
(show "display" (equal (frame-parameter nil 'display) (getenv-internal "RERID_TEST_DISPLAY2")))
(show "border" (frame-parameter nil 'internal-border-width))
(show "background" (frame-parameter nil 'background-color))
(show "pixel" (pixel (selected-frame)))
)lisp");
  // "none" shows the defaults: no resource lines, and the display taken from DISPLAY.
  // "initial=nil" says that the frame the program started with is gone, and the pixel shows that
  // the background resource reached the window as well as the parameter.
  const char *const want[] = {"named=nowhere:0", "none=(nil t)",      "initial=nil",          "display=t",
                              "border=9",        "background=#0000ff", "pixel=#00000000FFFF"};
  for (const char *w : want) EXPECT_TRUE(has(out, std::string(w) + "\n")) << w << "\n" << out;
}

}  // namespace
