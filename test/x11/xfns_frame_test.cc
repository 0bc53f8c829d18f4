// X frames made by `x-create-frame' on the private servers of
// test/x11/with-xvfb, in the built program: the widget tree and
// window-manager properties as xprop and xwininfo see them, names in their
// property types, parameters with their values and errors, and what
// deleting (or abandoning) a frame gives back to the server.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <cstring>
#include <string>

#include "lisp_test_util.h"

namespace {

// What every script starts with: the display opened, and helpers that
// print labelled values and run a program on it.
const char *const prelude = R"lisp((startup--latin-script)
(x-open-connection (getenv-internal "DISPLAY"))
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
)lisp";

class XFrames : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no X server (run under test/x11/with-xvfb)";
    char tmpl[] = "/tmp/xfns-frame.XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir = tmpl;
  }
  void TearDown() override {
    if (!dir.empty()) run_command("rm -rf " + dir);
  }
  // The output of the program running BODY after the prelude in batch.
  std::string run(const std::string &body) {
    std::string file = dir + "/script.ol";
    std::ofstream(file) << prelude << body << "\n";
    return run_rerid("--batch -l " + file, true).out;
  }
  std::string dir;
};

bool has(const std::string &text, const std::string &part) { return text.find(part) != std::string::npos; }

TEST_F(XFrames, TheTreeAndWhatTheWindowManagerReads) {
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
  EXPECT_TRUE(has(out, "WM_CLASS(STRING) = \"hello\", \"Rerid\"")) << out;
  EXPECT_TRUE(has(out, "WM_PROTOCOLS(ATOM): protocols  WM_DELETE_WINDOW, WM_TAKE_FOCUS, WM_SAVE_YOURSELF, "
                       "_NET_WM_PING"))
      << out;
  EXPECT_TRUE(has(out, "_NET_WM_NAME(UTF8_STRING) = \"hello\"")) << out;
  EXPECT_TRUE(has(out, "Client accepts input or input focus: True")) << out;
  EXPECT_TRUE(has(out, "_NET_WM_PID(CARDINAL) = ")) << out;
  // Shell, pane and frame widget: the frame's own window two levels down.
  EXPECT_TRUE(has(out, "tree=t\n")) << out;
  EXPECT_TRUE(has(out, "same=nil\n")) << out;
  EXPECT_TRUE(has(out, "display=t\n")) << out;
  EXPECT_TRUE(has(out, "visibility=t\n")) << out;
  EXPECT_TRUE(has(out, "foo=1\n")) << out;
  EXPECT_TRUE(has(out, "foos=1\n")) << out;
  EXPECT_TRUE(has(out, "font=t\n")) << out;
}

TEST_F(XFrames, NamesGoInThePropertyTypeTheirCharactersNeed) {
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
  const char *const results[] = {
      "(error (error \"Undefined color\" \"no-such-colour\"))",
      "50",
      "(error (args-out-of-range 0 100))",
      "(error (args-out-of-range 0.0 1.0))",
      "(error (wrong-type-argument numberp foo))",
      "(error (error \"Tool bar position must be either ‘top’ or ‘bottom’\"))",
      "(error (error \"Invalid ‘parent-frame’ frame parameter\"))",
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
  size_t at = 0;
  for (const char *want : results) {
    at = out.find("form=", at);
    ASSERT_NE(at, std::string::npos) << want << "\n" << out;
    at += 5;
    EXPECT_EQ(out.compare(at, strlen(want), want), 0) << want << "\n" << out.substr(at, out.find('\n', at) - at);
  }
  EXPECT_TRUE(has(out, "_MOTIF_WM_HINTS(_MOTIF_WM_HINTS) = 0x2, 0x0, 0x0, 0x0, 0x0")) << out;
  EXPECT_TRUE(has(out, "Client accepts input or input focus: False")) << out;
}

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
  for (const char *e : errors) EXPECT_TRUE(has(out, std::string("error=") + e + "\n")) << e << "\n" << out;
  EXPECT_TRUE(has(out, "kept=0\n")) << out;
  EXPECT_TRUE(has(out, "frames=1\n")) << out;
}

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

}  // namespace
