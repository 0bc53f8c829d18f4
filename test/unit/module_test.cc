// The dynamic-module runtime as Lisp sees it: each way loading can fail,
// calls of module functions with their arity checks, value blocks, global
// references, pending signals and throws in both directions, and assertions.
#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "alloc.h"
#include "forms.h"
#include "lisp_test_util.h"
#include "lisp_world.h"
#include "rerid-module.h"

namespace {

std::string fixture(const char *name) { return std::string(MODULE_FIXTURE_DIR "/") + name + ".so"; }

// The printed result of (module-load "FILE") wrapped in WRAP's %s, e.g. "(catch 'x %s)".
std::string load(const std::string &file, const char *wrap = "%s") {
  std::string call = "(module-load \"" + file + "\")", text = wrap;
  text.replace(text.find("%s"), 2, call);
  return value_or_error(text.c_str());
}

class ModuleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ensure_lisp_world();
    static bool loaded = false;
    if (!loaded) {
      ASSERT_EQ(load(fixture("module-ok")), "t");
      loaded = true;
    }
  }
};

TEST_F(ModuleTest, LoadFailuresSayWhichStepFailed) {
  std::string not_a_library = RERID_SOURCE_DIR "/CMakeLists.txt";
  std::string opened = load(not_a_library);
  // The linker's own text names the file.
  EXPECT_EQ(opened.rfind("error (module-open-failed \"" + not_a_library + "\" \"", 0), 0u) << opened;
  EXPECT_NE(opened.find(not_a_library + ":"), std::string::npos) << opened;
  EXPECT_EQ(load("/nonexistent/none.so").rfind("error (module-open-failed \"/nonexistent/none.so\" \"", 0), 0u);

  std::string no_init = fixture("module-no-init");
  EXPECT_EQ(load(no_init), "error (missing-module-init-function \"" + no_init + "\")");
  // A non-zero result wins over the signal the initialisation left pending.
  std::string fails = fixture("module-init-fails");
  EXPECT_EQ(load(fails), "error (module-init-failed \"" + fails + "\" 3)");
  EXPECT_EQ(load(fixture("module-init-signals")), "error (error \"init-signal\")");
  EXPECT_EQ(load(fixture("module-init-throws"), "(catch 'modt-tag %s)"), "42");
  EXPECT_EQ(value_or_error("(module-load 'x)"), "error (wrong-type-argument stringp x)");
  // Every load failure is a module-load-failed.
  EXPECT_EQ(load(no_init, "(condition-case nil %s (module-load-failed 'caught))"), "caught");
}

TEST_F(ModuleTest, CallsCheckArityBeforeModuleCodeRuns) {
  struct {
    const char *form, *expected;
  } cases[] = {
      {"(modt-first 'a 'b)", "a"},
      {"(funcall 'modt-first 1 2)", "1"},
      {"(modt-count 1)", "1"},
      {"(apply 'modt-count 1 2 '(3 4))", "4"},
      {"(func-arity 'modt-first)", "(2 . 2)"},
      {"(func-arity 'modt-count)", "(1 . many)"},
      {"(functionp (symbol-function 'modt-count))", "t"},
      {"(module-function-p (symbol-function 'modt-count))", "t"},
      {"(native-comp-available-p)", "nil"},
  };
  for (auto &c : cases) EXPECT_EQ(value_or_error(c.form), c.expected) << c.form;
  EXPECT_TRUE(signals_matching([] { eval_text("(modt-first 1)", true); }, "^\\(wrong-number-of-arguments .* 1\\)$"));
  EXPECT_TRUE(signals_matching([] { eval_text("(modt-first 1 2 3)", true); }, "^\\(wrong-number-of-arguments .* 3\\)$"));
  EXPECT_TRUE(signals_matching([] { eval_text("(modt-count)", true); }, "^\\(wrong-number-of-arguments .* 0\\)$"));
}

// A module function prints by its native symbol when the linker knows it,
// else by its address.
TEST_F(ModuleTest, FunctionsPrint) {
  std::string printed = value_or_error("(prin1-to-string (symbol-function 'modt-first))");
  EXPECT_TRUE(std::regex_match(printed, std::regex(R"("#<module function (at 0x[0-9a-f]+|\S+ from \S+module-ok\.so)>")")))
      << printed;
}

TEST_F(ModuleTest, ValuesSpillIntoExtraBlocks) {
  // The initial block holds 511 values (one argument plus 510 made); the
  // next value needs a block of its own, and every handle must read back.
  for (int n : {509, 510, 511, 1021, 1022, 4000})
    EXPECT_EQ(value_or_error(("(modt-sum " + std::to_string(n) + ")").c_str()), std::to_string(n * (n + 1) / 2))
        << n;
}

TEST_F(ModuleTest, GlobalReferencesAreCountedAndKeepTheirValue) {
  EXPECT_EQ(value_or_error("(modt-keep (list 1 2))"), "t");
  EXPECT_EQ(value_or_error("(modt-release)"), "nil");
  EXPECT_EQ(value_or_error("(progn (garbage-collect) (modt-kept))"), "(1 2)");
  EXPECT_EQ(value_or_error("(modt-release)"), "nil");
  // Freeing a value with no reference left does nothing.
  EXPECT_EQ(value_or_error("(modt-release)"), "nil");
}

TEST_F(ModuleTest, NonLocalExitsCrossTheBoundaryBothWays) {
  struct {
    const char *form, *expected;
  } cases[] = {
      {"(modt-fail)", "error (error \"boom\")"},
      {"(catch 'tag (modt-throw 'tag 5))", "5"},
      {"(modt-guard #'(lambda () (car 1)))", "(caught wrong-type-argument listp 1)"},
      {"(modt-guard #'(lambda () (signal 'quit nil)))", "(caught quit)"},
      {"(catch 'outer (modt-guard #'(lambda () (throw 'outer 9))))", "9"},
      {"(modt-guard #'(lambda () 7))", "7"},
      {"(modt-guard #'(lambda () (modt-fail)))", "(caught error \"boom\")"},
  };
  for (auto &c : cases) EXPECT_EQ(value_or_error(c.form), c.expected) << c.form;
}

TEST_F(ModuleTest, AssertionsCatchAStaleHandle) {
  EXPECT_DEATH(
      {
        init_module_assertions(true);
        if (value_or_error("(modt-first 1 2)") != "1") std::abort();
        eval_text("(modt-keep (list 1))", true);
        eval_text("(modt-release)", true);
        eval_text("(modt-release)", true);
        eval_text("(modt-kept)", true);
      },
      "Rerid module assertion: Rerid value not found in [0-9]+ values of 1 environments");
}

}  // namespace
