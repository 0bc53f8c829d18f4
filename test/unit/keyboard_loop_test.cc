// The command loop's error reports while a keyboard macro runs (the
// iteration named in the context, and whether the macro goes on), and a
// daemon's loop serving events across overflows of the machine stack.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>

#include <string>

#include "child_process.h"

#include "alloc.h"
#include "eval.h"
#include "forms.h"
#include "frame_world.h"
#include "keyboard.h"
#include "macros.h"
#include "lisp_test_util.h"
#include "lisp_world.h"

namespace {

class KeyboardLoop : public window_world_test {
 protected:
  static void SetUpTestSuite() {
    window_world_test::SetUpTestSuite();
    load_shipped_lisp({"macroexp", "base", "commands"});
  }
  void SetUp() override {
    window_world_test::SetUp();
    eval_text("(setq kl-contexts nil"
              "      command-error-function (lambda (data context signal)"
              "                               (setq kl-contexts (cons (list (car data) context) kl-contexts)))"
              "      overriding-local-map (make-sparse-keymap))",
              true);
    eval_text("(define-key overriding-local-map [f3] (lambda () (interactive) (signal 'error '(\"Boom\"))))", true);
    eval_text("(define-key overriding-local-map [f4] (lambda () (interactive) (signal 'minibuffer-quit nil)))", true);
    eval_text("(define-key overriding-local-map [f20] (lambda () (interactive) (throw 'kl-done t)))", true);
  }
  void TearDown() override {
    executing_kbd_macro = Qnil;
    eval_text("(setq overriding-local-map nil command-error-function 'command-error-default-function)", true);
    window_world_test::TearDown();
  }
  // Run KEY then the leaving key through the loop; the contexts reported.
  static std::string run_loop(const char *key) {
    Vunread_command_events = list2(symbol_named(key), symbol_named("f20"));
    internal_catch(symbol_named("kl-done"), [](lisp_object) { return command_loop_2(Qerror); }, Qnil);
    return repr(Fsymbol_value(symbol_named("kl-contexts")));
  }
};

TEST_F(KeyboardLoop, ErrorInAMacroNamesItsIteration) {
  struct row {
    intmax_t iteration;
    const char *context;
  } rows[] = {{1, "((error \"After 1 kbd macro iteration: \"))"},
              {3, "((error \"After 3 kbd macro iterations: \"))"}};
  for (const row &r : rows) {
    eval_text("(setq kl-contexts nil)", true);
    executing_kbd_macro = build_string("macro");
    executing_kbd_macro_iterations = r.iteration;
    EXPECT_EQ(run_loop("f3"), r.context) << r.iteration;
    EXPECT_TRUE(NILP(executing_kbd_macro)) << "an error stops the macro";
  }
}

TEST_F(KeyboardLoop, MinibufferQuitLeavesTheMacroRunning) {
  lisp_object macro = build_string("macro");
  executing_kbd_macro = macro;
  executing_kbd_macro_iterations = 2;
  EXPECT_EQ(run_loop("f4"), "((minibuffer-quit \"After 2 kbd macro iterations: \"))");
  EXPECT_TRUE(EQ(executing_kbd_macro, macro));
}

TEST_F(KeyboardLoop, NoMacroNoContext) {
  executing_kbd_macro = Qnil;
  EXPECT_EQ(run_loop("f3"), "((error \"\"))");
}

// A daemon runs the command its global map binds to a user signal; the
// commands of the second and third overflow the machine stack, and each time
// the loop is back at its top level serving the next signal; the fourth
// signals an error, which is reported without ending the daemon.
TEST(DaemonLoop, UserSignalCommandsAcrossStackOverflows) {
  // A collection at every safe point makes an overflow inside the collector
  // likely, and that is fatal by design.
#ifdef RERID_GC_STRESS
  GTEST_SKIP() << "collection stress: the overflow may come during a collection";
#endif
  const std::string forms =
      "(progn (defalias 'kl-deep (lambda (n) (1+ (kl-deep n))))"
      " (define-key global-map [sigusr1]"
      "  (lambda () (interactive) (setq kl-n (1+ (if (boundp 'kl-n) kl-n 0)))"
      "   (princ (format \"usr1 %d at depth %d\n\" kl-n (recursion-depth)) 'external-debugging-output)"
      "   (cond ((memq kl-n '(2 3)) (setq max-lisp-eval-depth 10000000) (kl-deep 1))"
      "         ((= kl-n 4) (signal 'error '(\"Boom\")))"
      "         ((= kl-n 5)"
      "          (set-buffer \"*Messages*\")"
      "          (if (string-match \"Boom\" (buffer-string)) (princ \"Boom\" 'external-debugging-output))"
      "          (kill-rerid 7)))))"
      " (princ \"up\n\" 'external-debugging-output))";
  child_process c = start_child({rerid_path(), "--fg-daemon", "--eval", forms});
  std::string shown = "up\n";
  ASSERT_TRUE(read_until(c, shown)) << c.text;
  for (int i = 1; i <= 5; i++) {
    kill(c.pid, SIGUSR1);
    shown += "usr1 " + std::to_string(i) + " at depth 0\n";
    // The next signal is sent only once the loop is back at its top level.
    if (i == 2 || i == 3) shown += "Re-entering top level after machine stack overflow\n";
    if (i < 5) {
      ASSERT_TRUE(read_until(c, shown)) << c.text;
    }
  }
  int status = finish_child(c);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 7) << status << "\n" << c.text;
  // Outside batch runs the report goes to the echo area and the log.
  size_t report = c.text.find("Boom");
  ASSERT_NE(report, std::string::npos) << c.text;
  EXPECT_EQ(c.text.erase(report, 4), shown);
}

}  // namespace
