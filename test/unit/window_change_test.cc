// The window change hooks, run as redisplay runs them: once per cycle, from
// the record of the previous run, per window with buffer-local values and
// per frame with default values.
#include <gtest/gtest.h>

#include "alloc.h"
#include "buffer.h"
#include "eval.h"
#include "frame.h"
#include "frame_world.h"
#include "lisp_test_util.h"
#include "lisp_world.h"
#include "lread.h"
#include "window.h"

namespace {

class WindowChange : public window_world_test {
 protected:
  static void SetUpTestSuite() {
    window_world_test::SetUpTestSuite();
    Fload(build_string(RERID_SOURCE_DIR "/test/lisp/fixtures/window-helpers.ol"), Qnil, Qt, Qnil, Qt);
  }
  void SetUp() override {
    window_world_test::SetUp();
    frame *f = XFRAME(selected_frame);
    f->can_set_window_size = f->after_make_frame = true;
    run("(progn (setq wc-log nil) (window-test-reset)"
        " (setq wc-a (selected-window) wc-b (window-test-split wc-a 10 'below)))");
    cycle();
  }
  void TearDown() override {
    run("(progn (dolist (h '(window-buffer-change-functions window-size-change-functions"
        " window-selection-change-functions window-state-change-functions window-configuration-change-hook))"
        " (kill-local-variable h) (set-default h nil))"
        " (setq window-state-change-hook nil) (window-test-reset))");
    cycle();
    window_world_test::TearDown();
  }
  static std::string run(const char *text) { return value_or_error(text); }
  // One redisplay cycle's run, then the log in call order, emptied.
  static std::string cycle() {
    lisp_object err = error_from([] { run_window_change_functions(); });
    std::string log = run("(prog1 (reverse wc-log) (setq wc-log nil))");
    return NILP(err) ? log : "error " + repr(err) + " " + log;
  }
};

// Functions that log their tag with the window as a or b, or the frame as f.
const char *const loggers =
    "(progn (defun wc-name (x) (cond ((eq x wc-a) 'a) ((eq x wc-b) 'b) ((eq x (and (boundp 'wc-c) wc-c)) 'c) ((framep x) 'f) (t x)))"
    "(defun wc-logger (tag) (lambda (x) (push (list tag (wc-name x)) wc-log))))";

TEST_F(WindowChange, SplittingAWindow) {
  run(loggers);
  run("(progn (set-default 'window-size-change-functions (list (wc-logger 'size)))"
      " (set-default 'window-buffer-change-functions (list (wc-logger 'buffer)))"
      " (set (make-local-variable 'window-size-change-functions) (list t (wc-logger 'local-size)))"
      " (set (make-local-variable 'window-buffer-change-functions) (list (wc-logger 'local-buffer)))"
      " (set-default 'window-configuration-change-hook (list (lambda () (push 'config wc-log)))))");
  EXPECT_EQ(cycle(), "nil") << "nothing changed since the record";
  // A new window: a buffer change by its stamp, sizes of both and of the frame.
  run("(setq wc-c (window-test-split wc-b 5 'below))");
  EXPECT_EQ(cycle(), "((local-size b) (local-buffer c) (local-size c) (buffer f) (size f) config)");
}

TEST_F(WindowChange, SelectionAndState) {
  run(loggers);
  run("(progn (set (make-local-variable 'window-selection-change-functions) (list (wc-logger 'local-sel)))"
      " (set-default 'window-selection-change-functions (list (wc-logger 'sel)))"
      " (set-default 'window-state-change-functions (list (wc-logger 'state)))"
      " (set-default 'window-size-change-functions (list (wc-logger 'size)))"
      " (setq window-state-change-hook (list (lambda () (push 'state-hook wc-log)))))");
  run("(select-window wc-b)");
  EXPECT_EQ(cycle(), "((local-sel a) (local-sel b) (sel f) (state f) state-hook)");
  EXPECT_EQ(cycle(), "nil");
  // The flag of set-frame-window-state-change: the frame's state functions only.
  XFRAME(selected_frame)->window_state_change = true;
  EXPECT_EQ(cycle(), "((state f) state-hook)");
  // A buffer shown in B: its local state functions run with B.
  run("(progn (set-window-buffer wc-b (get-buffer-create \"wc-other\"))"
      " (set-buffer \"wc-other\") (set (make-local-variable 'window-state-change-functions) (list (wc-logger 'local-state)))"
      " (set-buffer \"*scratch*\"))");
  EXPECT_EQ(cycle(), "((local-state b) (size f) (state f) state-hook)");
  run("(progn (set-window-buffer wc-b \"*scratch*\") (kill-buffer \"wc-other\"))");
}

TEST_F(WindowChange, ErrorsAndTheRecord) {
  run(loggers);
  // A signalling function does not stop the next one; a state hook function
  // that signals is dropped from the hook.
  run("(progn (set-default 'window-buffer-change-functions"
      " (list (lambda (_) (signal 'error (list \"Boom\"))) (wc-logger 'buffer)))"
      " (setq window-state-change-hook (list (lambda () (signal 'error (list \"Bang\"))) (lambda () (push 'hook wc-log)))))");
  run("(set-window-buffer wc-b (get-buffer-create \"wc-err\"))");
  EXPECT_EQ(cycle(), "((buffer f) hook)");
  EXPECT_EQ(run("(length window-state-change-hook)"), "1");
  // The configuration hook propagates its error, yet the record is taken:
  // the next cycle sees no change.
  run("(set-default 'window-configuration-change-hook (list (lambda () (push 'config wc-log) (signal 'error (list \"Crash\")))))");
  run("(delete-window wc-b)");
  EXPECT_EQ(cycle(), "error (error \"Crash\") ((buffer f) config)");
  EXPECT_EQ(cycle(), "nil");
  // Run directly, the hook runs its local values with their windows selected.
  run("(progn (set-default 'window-configuration-change-hook nil)"
      " (set (make-local-variable 'window-configuration-change-hook)"
      " (list (lambda () (push (list 'local (wc-name (selected-window))) wc-log)))))");
  EXPECT_EQ(run("(run-window-configuration-change-hook)"), "nil");
  EXPECT_EQ(cycle(), "((local a))");
  run("(kill-buffer \"wc-err\")");
}

}  // namespace
