// The command loop's error reports while a keyboard macro runs: the
// iteration named in the context, and whether the macro goes on.
#include <gtest/gtest.h>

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

}  // namespace
