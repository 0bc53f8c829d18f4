// The evaluator as Lisp sees it: argument binding, funcall and apply, eval
// with lexical environments, the depth limit, the special forms, variable
// definitions, macros, autoloading with its undo, and the hook runners.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "alloc.h"
#include "data.h"
#include "eval.h"
#include "forms.h"
#include "lisp_test_util.h"
#include "lisp_world.h"

namespace {

// Evaluates text in the chosen binding mode and gives back one string: the printed value, or
// "error" followed by the condition and its data. A test can therefore compare normal results and
// signals in the same way. Lexical binding is the default.
std::string run(const char *text, bool lexical = true) { return value_or_error(text, lexical); }

// One form with the text expected from each mode. Both results are spelled out even when they are
// equal, so a row shows at once whether the binding mode matters to it.
struct eval_case {
  const char *form, *lexical, *dynamic;  // expected results under each binding mode
};

// Shared fixture that guards the evaluator's global state. Every form a test runs, including those
// that signal or throw, has to unwind completely, or TearDown reports the test that leaked. Symbol
// values and function cells are not reset here, so tests use their own ev- names and put back the
// shared variables they change.
class Evaluator : public ::testing::Test {
 protected:
  // The Lisp world has to exist before the thread's state is read. The binding stack depth and the
  // handler chain are recorded as they stand, since they need not be empty at this point.
  void SetUp() override {
    ensure_lisp_world();
    depth0 = specpdl_depth();
    handlers0 = current_thread->handlers;
  }
  void TearDown() override {
    // Every test leaves the machine as it found it.
    EXPECT_EQ(specpdl_depth(), depth0);
    // A different pointer here means a catch or condition-case left its handler pushed, or popped
    // one too many.
    EXPECT_EQ(current_thread->handlers, handlers0);
    // Unlike the two checks above, these three compare with fixed values: between top-level
    // evaluations the depth is zero, no lexical environment is installed and no autoload is being
    // recorded.
    EXPECT_EQ(current_thread->eval_depth, 0);
    EXPECT_EQ(Vinternal_interpreter_environment, Qnil);
    EXPECT_EQ(Vautoload_queue, Qnil);
  }
  // Runs each form twice, lexically and then dynamically, in the same world. Side effects of the
  // first run are visible to the second, so a form listed here must give its expected result when
  // repeated. The checks are EXPECTs, so one failing row does not hide the rows after it, and the
  // form is printed to identify it.
  void check_cases(std::initializer_list<eval_case> cases) {
    for (const auto &c : cases) {
      EXPECT_EQ(run(c.form, true), c.lexical) << c.form << " (lexical)";
      EXPECT_EQ(run(c.form, false), c.dynamic) << c.form << " (dynamic)";
    }
  }
  // Binding stack depth on entry to the test, which TearDown expects to find again.
  ptrdiff_t depth0;
  // Innermost handler on entry. It is only compared with, never followed.
  handler *handlers0;
};

// ---------------------------------------------------------------------------
// Calling functions.

TEST_F(Evaluator, ArgumentBindingAndItsErrors) {
  // The number in wrong-number-of-arguments is how many arguments were passed, not how many were
  // wanted: calling (a) with none reports 0 and with two reports 2. A malformed lambda list is
  // still accepted by #' and signals invalid-function only when the closure is called. That covers
  // &rest without a variable, a repeated &optional, &optional after &rest, a dotted tail and a
  // parameter that is not a symbol.
  check_cases({
      {"(funcall #'(lambda (&optional a &rest b) b) 1 2 3)", "(2 3)", "(2 3)"},
      {"(funcall #'(lambda (a &optional b c) (list a b c)) 1 2)", "(1 2 nil)", "(1 2 nil)"},
      {"(funcall #'(lambda (&rest r) r))", "nil", "nil"},
      {"(funcall #'(lambda (a) a))", "error (wrong-number-of-arguments #<closure> 0)",
       "error (wrong-number-of-arguments #<closure> 0)"},
      {"(funcall #'(lambda (a) a) 1 2)", "error (wrong-number-of-arguments #<closure> 2)",
       "error (wrong-number-of-arguments #<closure> 2)"},
      {"(funcall #'(lambda (&rest) nil))", "error (invalid-function #<closure>)", "error (invalid-function #<closure>)"},
      {"(funcall #'(lambda (&optional &optional a) a))", "error (invalid-function #<closure>)",
       "error (invalid-function #<closure>)"},
      {"(funcall #'(lambda (&rest a &optional b) a))", "error (invalid-function #<closure>)",
       "error (invalid-function #<closure>)"},
      {"(funcall #'(lambda (a . b) a) 1)", "error (invalid-function #<closure>)", "error (invalid-function #<closure>)"},
      {"(funcall #'(lambda (1) 1) 1)", "error (invalid-function #<closure>)", "error (invalid-function #<closure>)"},
      // A lambda list called as such binds dynamically and reports itself.
      {"(funcall '(lambda (x) (symbol-value 'x)) 5)", "5", "5"},
      {"(funcall '(lambda (x) x))", "error (wrong-number-of-arguments (lambda (x) x) 0)",
       "error (wrong-number-of-arguments (lambda (x) x) 0)"},
      {"(funcall '(lambda))", "error (invalid-function (lambda))", "error (invalid-function (lambda))"},
      {"((lambda (x y) (cons y x)) 1 2)", "(2 . 1)", "(2 . 1)"},
  });
}

TEST_F(Evaluator, PrimitivesThroughEvalAndFuncall) {
  // An undefined symbol, or nil, in function position signals void-function, while an object that
  // can't be a function, such as 1 or a special form given to funcall, signals invalid-function.
  // The ten-argument sums, 1 to 10 making 55, go through both eval and funcall because each passes
  // arguments to a primitive on its own path.
  check_cases({
      // eval reports the form's head, funcall the primitive itself.
      {"(cons 1)", "error (wrong-number-of-arguments cons 1)", "error (wrong-number-of-arguments cons 1)"},
      {"(cons 1 2 3)", "error (wrong-number-of-arguments cons 3)", "error (wrong-number-of-arguments cons 3)"},
      {"(funcall 'cons 1)", "error (wrong-number-of-arguments #<subr cons> 1)",
       "error (wrong-number-of-arguments #<subr cons> 1)"},
      // Missing optional arguments are nil; many-argument primitives get them all.
      {"(nth 1 '(a b))", "b", "b"},
      {"(+ 1 2 3 4 5 6 7 8 9 10)", "55", "55"},
      {"(funcall '+ 1 2 3 4 5 6 7 8 9 10)", "55", "55"},
      // Special forms are not functions.
      {"(funcall 'if t 1 2)", "error (invalid-function #<subr if>)", "error (invalid-function #<subr if>)"},
      {"(apply 'quote '(1))", "error (invalid-function #<subr quote>)", "error (invalid-function #<subr quote>)"},
      {"(no-such-function 1)", "error (void-function no-such-function)", "error (void-function no-such-function)"},
      {"(funcall nil)", "error (void-function nil)", "error (void-function nil)"},
      {"(nil)", "error (void-function nil)", "error (void-function nil)"},
      {"(1 2)", "error (invalid-function 1)", "error (invalid-function 1)"},
      {"(funcall '(1 . 2))", "error (invalid-function (1 . 2))", "error (invalid-function (1 . 2))"},
      {"(cons 1 . 2)", "error (wrong-type-argument listp 2)", "error (wrong-type-argument listp 2)"},
  });
}

TEST_F(Evaluator, ApplySpreadsItsLastArgument) {
  // Only the last argument is spread: 1 and 2 are passed as they are, then 3 and 4 from the list,
  // giving 10. With a single argument the function itself is also the last argument, so (apply '+)
  // complains that + is not a list. A nil last argument adds nothing, hence the sum 0.
  check_cases({
      {"(apply '+ 1 2 '(3 4))", "10", "10"},
      {"(apply '+ nil)", "0", "0"},
      {"(apply '+ '(5))", "5", "5"},
      {"(apply '+)", "error (wrong-type-argument listp +)", "error (wrong-type-argument listp +)"},
      {"(apply 'cons 1 '(2))", "(1 . 2)", "(1 . 2)"},
      // Fewer arguments than a primitive's maximum: the rest are nil.
      {"(apply 'nth '(0 (a)))", "a", "a"},
      {"(apply 'make-interpreted-closure '(nil (1) nil))", "#<closure>", "#<closure>"},
      {"(apply #'(lambda (&rest r) r) 1 '(2 3))", "(1 2 3)", "(1 2 3)"},
      {"(apply '+ 1 2)", "error (wrong-type-argument listp 2)", "error (wrong-type-argument listp 2)"},
  });
}

TEST_F(Evaluator, EvalWithALexicalEnvironment) {
  // The global value 7 differs from each value placed in the environments below, so a result of 7
  // shows that the lookup went to the symbol instead of a lexical pair.
  Fset(symbol_named("ev-x"), make_fixnum(7));
  // The second argument to eval is an alist used directly as the lexical environment, and its pair
  // hides the global 7.
  EXPECT_EQ(run("(eval 'ev-x '((ev-x . 1)))"), "1");
  EXPECT_EQ(run("(eval 'ev-x t)"), "7");    // nothing lexical: the dynamic value
  EXPECT_EQ(run("(eval 'ev-x nil)"), "7");
  // setq finds the pair in the alist and changes it there. The check of ev-x that follows proves
  // the global value was not touched.
  EXPECT_EQ(run("(eval '(setq ev-x 2) '((ev-x . 1)))"), "2");
  EXPECT_EQ(run("ev-x"), "7");               // the lexical pair took the assignment
  // The closure captures the environment given to eval, so calling it finds 3.
  EXPECT_EQ(run("(eval '(funcall #'(lambda () ev-x)) '((ev-x . 3)))"), "3");
  EXPECT_EQ(run("(eval 'ev-unbound-y t)"), "error (void-variable ev-unbound-y)");
  // Lisp cannot reach the environment by name: the name gives another symbol.
  EXPECT_EQ(run("(let ((ev-x 1)) (boundp 'internal-interpreter-environment))"), "nil");
  // Interning the name yields an ordinary symbol distinct from the one the evaluator uses. That is
  // why boundp above answers nil even though a lexical environment is in force.
  EXPECT_NE(symbol_named("internal-interpreter-environment"), Qinternal_interpreter_environment);
}

TEST_F(Evaluator, ClosuresCaptureUnderLexicalBindingOnly) {
  // When the closure is called, the binding of n in force around the call is 10, but the one
  // captured where the closure was made is 1. The result 1 shows that the captured environment
  // wins.
  EXPECT_EQ(run("(let ((n 10)) (funcall (let ((n 1)) #'(lambda () n))))", true), "1");
  // Under dynamic binding the closure has no environment and binds dynamically.
  EXPECT_EQ(run("(funcall (let ((n 1)) #'(lambda () n)))", false), "error (void-variable n)");
  // symbol-value looks at the symbol itself and never at a lexical environment, so this function
  // sees p only when the caller's lambda bound it dynamically. The next two checks run the same
  // call in both modes, giving 5 and then a void variable.
  Ffset(symbol_named("ev-read-p"), eval_text("#'(lambda () (symbol-value 'p))", false));
  EXPECT_EQ(run("(funcall #'(lambda (p) (ev-read-p)) 5)", false), "5");
  EXPECT_EQ(run("(funcall #'(lambda (p) (ev-read-p)) 5)", true), "error (void-variable p)");
  lisp_object dyn = eval_text("(function (lambda (x) x))", false);
  // The constants slot holds the captured environment, and nil there marks a closure that binds
  // its parameters dynamically.
  EXPECT_EQ(AREF(dyn, CLOSURE_CONSTANTS), Qnil);
  lisp_object lex = eval_text("(function (lambda (x) x))", true);
  // A lexical closure made outside any binding still needs a non-nil environment to be told from a
  // dynamic one, so the empty environment is the list (t).
  EXPECT_EQ(repr(AREF(lex, CLOSURE_CONSTANTS)), "(t)");
}

// A closure is only as long as its last used slot requires: 3 slots without documentation or
// interactive form, 5 with documentation, 6 with an interactive form. In the last case a skipped
// documentation slot is present and holds nil. An empty body is stored as (nil), so there is
// always a form to evaluate.
TEST_F(Evaluator, FunctionMakesClosuresWithDocumentationAndInteractiveSlots) {
  struct {
    const char *form;
    int slots;
    // A null doc or interactive means the closure is too short to have that slot, so the loop
    // below must not read it. The string "nil" means the slot exists and holds nil.
    const char *body, *doc, *interactive;
  } cases[] = {
      {"#'(lambda () \"doc\")", 3, "(\"doc\")", nullptr, nullptr},  // a lone string is the value
      {"#'(lambda () \"doc\" 1)", 5, "(1)", "\"doc\"", nullptr},
      {"#'(lambda () (:documentation (cons 'a 'b)) 1)", 5, "(1)", "(a . b)", nullptr},
      {"#'(lambda ())", 3, "(nil)", nullptr, nullptr},
      {"#'(lambda () (interactive))", 6, "(nil)", "nil", "nil"},
      {"#'(lambda () \"d\" (interactive \"p\") 2)", 6, "(2)", "\"d\"", "\"p\""},
      {"#'(lambda () (interactive \"p\" foo-mode) 2)", 6, "(2)", "nil", "[\"p\" (foo-mode)]"},
  };
  for (auto &c : cases) {
    lisp_object f = eval_text(c.form, true);
    // This is an ASSERT because the slot reads below are only valid on a closure; anything else
    // ends the test here.
    ASSERT_TRUE(CLOSUREP(f)) << c.form;
    EXPECT_EQ(PVSIZE(f), c.slots) << c.form;
    EXPECT_EQ(repr(AREF(f, CLOSURE_CODE)), c.body) << c.form;
    if (c.doc) {
      EXPECT_EQ(repr(AREF(f, CLOSURE_DOC_STRING)), c.doc) << c.form;
    }
    if (c.interactive) {
      EXPECT_EQ(repr(AREF(f, CLOSURE_INTERACTIVE)), c.interactive) << c.form;
    }
  }
  EXPECT_EQ(run("(function a b)"), "error (wrong-number-of-arguments function 2)");
  EXPECT_EQ(run("(function 5)"), "5");
  // The body must be a non-empty list, and the interactive form in the following check must be a
  // proper one, since its cdr is taken apart to fill the slot.
  EXPECT_EQ(run("(make-interpreted-closure nil 1 nil)"), "error (wrong-type-argument consp 1)");
  EXPECT_EQ(run("(make-interpreted-closure nil '(1) nil nil '(interactive . 2))"),
            "error (wrong-type-argument listp 2)");
}

TEST_F(Evaluator, InternalMakeInterpretedClosureFunctionIsAskedInLexicalScopes) {
  lisp_object saved = Vinternal_make_interpreted_closure_function;
  Vinternal_make_interpreted_closure_function = eval_text("#'(lambda (&rest parts) (cons 'made parts))", true);
  EXPECT_EQ(run("(let ((v 1)) #'(lambda (a) \"d\" a))", true), "(made (a) (a) ((v . 1) t) \"d\" nil)");
  EXPECT_EQ(run("#'(lambda (a) a)", false), "#<closure>");  // dynamic: not asked
  // Without this, later lexical lambdas would evaluate to lists beginning with made instead of
  // closures.
  Vinternal_make_interpreted_closure_function = saved;
}

TEST_F(Evaluator, FunctionpAndFuncArity) {
  // Defines one function of each kind to be classified: an ordinary closure, a function autoload,
  // a macro autoload and a macro. The fifth argument to autoload is what separates the two
  // autoloads.
  eval_text("(progn (defalias 'ev-fn #'(lambda (a &optional b &rest c) a))"
            "       (autoload 'ev-auto-fn \"ev-file\")"
            "       (autoload 'ev-auto-macro \"ev-file\" nil nil 'macro)"
            "       (defalias 'ev-macro (cons 'macro #'(lambda (x) x))))",
            true);
  // functionp answers from the autoload object alone, t for the function and nil for the macro,
  // without loading ev-file. For arity, one required parameter followed by &rest gives (1 . many),
  // whatever optional ones lie between. A macro reports the arity of its expander, and a special
  // form has unevalled as its maximum.
  check_cases({
      {"(list (functionp 'car) (functionp 'if) (functionp 'ev-fn) (functionp 'ev-auto-fn)"
       "      (functionp 'ev-auto-macro) (functionp 'ev-macro) (functionp 'ev-void) (functionp '(lambda)))",
       "(t nil t t nil nil nil t)", "(t nil t t nil nil nil t)"},
      {"(func-arity 'ev-fn)", "(1 . many)", "(1 . many)"},
      {"(func-arity '(lambda (a b &optional c)))", "(2 . 3)", "(2 . 3)"},
      {"(func-arity 'cons)", "(2 . 2)", "(2 . 2)"},
      {"(func-arity 'if)", "(2 . unevalled)", "(2 . unevalled)"},
      {"(func-arity 'ev-macro)", "(1 . 1)", "(1 . 1)"},
      {"(func-arity 'ev-void)", "error (void-function ev-void)", "error (void-function ev-void)"},
      {"(func-arity 5)", "error (invalid-function 5)", "error (invalid-function 5)"},
      {"(func-arity '(lambda (a . b)))", "error (invalid-function (lambda (a . b)))",
       "error (invalid-function (lambda (a . b)))"},
  });
}

TEST_F(Evaluator, CommandpByKind) {
  // The fourth argument to autoload declares ev-auto-cmd interactive, so commandp can say t
  // without loading "f". ev-cmd-prop is an alias of a function that is not a command and carries
  // an interactive-form property, the one case where commandp signals instead of answering.
  eval_text("(progn (defalias 'ev-cmd #'(lambda () (interactive) 1))"
            "       (defalias 'ev-plain #'(lambda () 1))"
            "       (autoload 'ev-auto-cmd \"f\" nil t)"
            "       (put 'ev-cmd-prop 'interactive-form '(interactive))"
            "       (defalias 'ev-cmd-prop 'ev-plain))",
            true);
  // Strings and vectors count as commands because they can be keyboard macros, and a non-nil
  // second argument excludes them, which turns "keys" from t to nil.
  check_cases({
      {"(list (commandp 'ev-cmd) (commandp 'ev-plain) (commandp 'ev-auto-cmd) (commandp 'car)"
       "      (commandp 'make-local-variable))",
       "(t nil t nil t)", "(t nil t nil t)"},
      {"(list (commandp \"keys\") (commandp \"keys\" t) (commandp [1 2]) (commandp 'ev-none))", "(t nil t nil)",
       "(t nil t nil)"},
      {"(list (commandp '(lambda () (interactive))) (commandp '(lambda () 1)) (commandp '(closure)))",
       "(t nil nil)", "(t nil nil)"},
      {"(commandp 'ev-cmd-prop)", "error (error \"Found an 'interactive-form' property!\")",
       "error (error \"Found an 'interactive-form' property!\")"},
  });
}

TEST_F(Evaluator, DepthLimitIsRaisedToTheFloorThenSignals) {
  // The limit is a global shared with all other tests, so it is saved here and put back before the
  // deeper recursion at the end.
  intmax_t saved = max_lisp_eval_depth;
  eval_text("(defalias 'ev-deep #'(lambda () (ev-deep)))", true);
  // Ten is below the floor. The evaluator raises it to 100 when the limit is first exceeded, and
  // recursion goes on until depth 101 is signalled.
  max_lisp_eval_depth = 10;
  EXPECT_EQ(run("(ev-deep)"), "error (excessive-lisp-nesting 101)");
  // The raised limit is written back to the variable, so the funcall variant below starts with 100
  // already in force.
  EXPECT_EQ(max_lisp_eval_depth, 100);
  // Through funcall too; each level counts the form and the call.
  eval_text("(defalias 'ev-deep-call #'(lambda () (funcall 'ev-deep-call)))", true);
  EXPECT_EQ(run("(ev-deep-call)"), "error (excessive-lisp-nesting 101)");
  max_lisp_eval_depth = saved;
  // Within the limit nothing happens.
  eval_text("(defalias 'ev-count #'(lambda (n) (if (= n 0) 'done (ev-count (- n 1)))))", true);
  // This recurses 500 calls deep, which would fail with the limit still at 100. The restore above
  // has to come first.
  EXPECT_EQ(run("(ev-count 500)"), "done");
}

// ---------------------------------------------------------------------------
// Special forms.

TEST_F(Evaluator, SpecialFormEdgeCases) {
  // A cond clause without a body returns its test value, and if treats everything after the second
  // argument as the else body, so (if nil 1 2 3) gives 3. In the first while loop setq works pair
  // by pair: s adds the already incremented i, making 1+2+3+4+5 = 15, where the old values would
  // have made 10. while itself returns nil.
  check_cases({
      {"(cond (5))", "5", "5"},
      {"(cond)", "nil", "nil"},
      {"(cond (nil 1) ((cons 1 2) 3 4))", "4", "4"},
      {"(cond 5)", "error (wrong-type-argument listp 5)", "error (wrong-type-argument listp 5)"},
      {"(and)", "t", "t"},
      {"(and 1 nil 2)", "nil", "nil"},
      {"(and 1 2)", "2", "2"},
      {"(or)", "nil", "nil"},
      {"(or nil 3 4)", "3", "3"},
      {"(if nil 1 2 3)", "3", "3"},
      {"(if 1 2)", "2", "2"},
      {"(if nil 2)", "nil", "nil"},
      {"(if 1)", "error (wrong-number-of-arguments if 1)", "error (wrong-number-of-arguments if 1)"},
      {"(progn)", "nil", "nil"},
      {"(prog1 1 2 3)", "1", "1"},
      {"(quote a b)", "error (wrong-number-of-arguments quote 2)", "error (wrong-number-of-arguments quote 2)"},
      {"(setq)", "nil", "nil"},
      {"(let ((i 0) (s 0)) (while (< i 5) (setq i (1+ i) s (+ s i))) s)", "15", "15"},
      {"(let ((i 0)) (list (while (< i 3) (setq i (1+ i))) i))", "(nil 3)", "(nil 3)"},
  });
}

TEST_F(Evaluator, SetqWithAnOddCountAssignsTheCompletePairsFirst) {
  lisp_object a = symbol_named("ev-a"), b = symbol_named("ev-b");
  Fset(a, Qnil);
  Fset(b, Qnil);
  // The argument count is not checked up front. The pair ev-a 1 is assigned before the lone ev-b
  // is found, and the error reports all 3 arguments. The next check relies on ev-a having become
  // 1.
  EXPECT_EQ(run("(setq ev-a 1 ev-b)"), "error (wrong-number-of-arguments setq 3)");
  EXPECT_EQ(repr(Fsymbol_value(a)), "1");
  EXPECT_EQ(run("(setq ev-a 2 ev-b 3)"), "3");
  EXPECT_EQ(repr(Fsymbol_value(b)), "3");
  // ev-a has only a plain global value and is not special, so the let binds it lexically and the
  // assignment of 9 stays inside. The global keeps the 2 from the earlier setq.
  EXPECT_EQ(run("(let ((ev-a 0)) (setq ev-a 9) ev-a)"), "9");
  EXPECT_EQ(repr(Fsymbol_value(a)), "2");  // the lexical binding took it
}

TEST_F(Evaluator, LetBindingOrderAndErrors) {
  // The global 100 makes evaluation order visible. let evaluates all value forms before binding
  // anything, so y sees 100; let* binds as it goes, so y sees 1.
  Fset(symbol_named("ev-outer"), make_fixnum(100));
  // The rows that signal include some where let* has already bound x, so that binding has to be
  // undone on the way out. A dotted binding list is reported whole, not just by its tail.
  check_cases({
      {"(let ((ev-outer 1) (y ev-outer)) y)", "100", "100"},
      {"(let* ((ev-outer 1) (y ev-outer)) y)", "1", "1"},
      {"(let (a (b) (c 3)) (list a b c))", "(nil nil 3)", "(nil nil 3)"},
      {"(let ((x 1 2)) x)", "error (error \"`let' bindings can have only one value-form\" x 1 2)",
       "error (error \"`let' bindings can have only one value-form\" x 1 2)"},
      {"(let* ((x 1 2)) x)", "error (error \"`let' bindings can have only one value-form\" x 1 2)",
       "error (error \"`let' bindings can have only one value-form\" x 1 2)"},
      {"(let ((1 2)) nil)", "error (wrong-type-argument symbolp 1)", "error (wrong-type-argument symbolp 1)"},
      {"(let* ((x 1) . 5) x)", "error (wrong-type-argument listp ((x 1) . 5))",
       "error (wrong-type-argument listp ((x 1) . 5))"},
      {"(let 5 1)", "error (wrong-type-argument listp 5)", "error (wrong-type-argument listp 5)"},
  });
  // None of the bindings made above, in either mode, may remain after the forms finish.
  EXPECT_EQ(run("ev-outer"), "100");
  // A special variable is always bound dynamically, even in a lexical scope.
  eval_text("(defvar ev-special 1)", true);
  // The reader is a separate function, so it can see a caller's binding only if that binding is
  // dynamic. Results of 2 and 3 instead of 1 show that both let and let* honour the special mark
  // under lexical binding.
  Ffset(symbol_named("ev-read-special"), eval_text("#'(lambda () ev-special)", true));
  EXPECT_EQ(run("(let ((ev-special 2)) (ev-read-special))", true), "2");
  EXPECT_EQ(run("(let* ((ev-special 3)) (ev-read-special))", true), "3");
}

TEST_F(Evaluator, CatchUnwindProtectAndConditionCase) {
  // Each way out of unwind-protect, by throw, by normal return and by error, is tried in both
  // modes. The cleanup stores a different symbol each time, so a value left by an earlier step
  // can't pass for a fresh one.
  for (bool lexical : {true, false}) {
    Fset(symbol_named("ev-cleaned"), Qnil);
    EXPECT_EQ(run("(catch 'outer (unwind-protect (throw 'outer 1) (setq ev-cleaned 'thrown)))", lexical), "1");
    EXPECT_EQ(run("ev-cleaned"), "thrown");
    EXPECT_EQ(run("(unwind-protect 5 (setq ev-cleaned 'normal))", lexical), "5");
    EXPECT_EQ(run("ev-cleaned"), "normal");
    EXPECT_EQ(run("(unwind-protect (car 1) (setq ev-cleaned 'signalled))", lexical),
              "error (wrong-type-argument listp 1)");
    EXPECT_EQ(run("ev-cleaned"), "signalled");
  }
  // The handler variable holds the whole error, condition symbol first, so (cdr e) for (car 1) is
  // (listp 1). With :success it holds the value of the body instead. In the last row the closure
  // runs after condition-case has returned: a captured e still gives wrong-type-argument, while a
  // dynamic e is already unbound.
  check_cases({
      {"(catch 'tag (throw 'tag 1) 2)", "1", "1"},
      {"(catch 'tag 2)", "2", "2"},
      {"(condition-case e (signal 'arith-error '(1)) (error (list 'caught e)))", "(caught (arith-error 1))",
       "(caught (arith-error 1))"},
      {"(condition-case e (car 1) (wrong-type-argument (cdr e)))", "(listp 1)", "(listp 1)"},
      {"(condition-case e 5 (:success (list 'ok e)))", "(ok 5)", "(ok 5)"},
      {"(condition-case nil (car 1) (error 'handled))", "handled", "handled"},
      // The error variable is captured lexically in a lexical scope.
      {"(funcall (condition-case e (car 1) (error #'(lambda () (car e)))))", "wrong-type-argument",
       "error (void-variable e)"},
  });
}

TEST_F(Evaluator, BacktraceEvalSeesTheBindingsOfItsFrame) {
  // Three values of ev-bt are stacked, global 0, outer let 1 and inner let 2, so each result tells
  // which bindings were in force for the chosen frame.
  Fset(symbol_named("ev-bt"), make_fixnum(0));
  // Frame 0 from backtrace-eval is its own call; frame 1 the let that bound 2.
  EXPECT_EQ(run("(let ((ev-bt 1)) (let ((ev-bt 2)) (backtrace-eval 'ev-bt 0 'backtrace-eval)))", false), "2");
  EXPECT_EQ(run("(let ((ev-bt 1)) (let ((ev-bt 2)) (backtrace-eval 'ev-bt 1 'backtrace-eval)))", false), "1");
  // The call to list adds a frame of its own, so the inner let moves from frame 1 to frame 2. Its
  // frame sees 1, as it was entered before 2 was bound. The second element is still 2, proving
  // that the bindings rewound for the lookup are put back afterwards.
  EXPECT_EQ(run("(let ((ev-bt 1)) (let ((ev-bt 2)) (list (backtrace-eval 'ev-bt 2 'backtrace-eval) ev-bt)))", false),
            "(1 2)");
  // An index beyond the end of the stack signals an error instead of using the outermost frame.
  EXPECT_EQ(run("(backtrace-eval 'ev-bt 10000)", false), "error (error \"Activation frame not found!\")");
}

// ---------------------------------------------------------------------------
// Variable definitions.

TEST_F(Evaluator, DefvarWithoutValueIsDynamicOnlyInItsScope) {
  // This function refers to ev-dv freely, so it finds a value only while some caller has bound the
  // variable dynamically.
  Ffset(symbol_named("ev-read-dv"), eval_text("#'(lambda () ev-dv)", true));
  // Without a value, defvar only notes in the current lexical environment that ev-dv is dynamic.
  // The let after it therefore binds where the reader can see it.
  EXPECT_EQ(run("(progn (defvar ev-dv) (let ((ev-dv 1)) (ev-read-dv)))", true), "1");
  // The note went away with the previous evaluation, so the same let is lexical again and the
  // reader finds nothing. The symbol was never marked special globally, as the next check
  // confirms.
  EXPECT_EQ(run("(let ((ev-dv 2)) (ev-read-dv))", true), "error (void-variable ev-dv)");
  EXPECT_EQ(run("(special-variable-p 'ev-dv)"), "nil");
  // Inside a function body that binds the environment it lasts as long as the body.
  EXPECT_EQ(run("(list (funcall #'(lambda (p) (defvar ev-dv) (let ((ev-dv 3)) (ev-read-dv))) 0)"
                "      (condition-case nil (let ((ev-dv 4)) (ev-read-dv)) (void-variable 'lexical)))",
                true),
            "(3 lexical)");
  // Under dynamic binding it does nothing.
  EXPECT_EQ(run("(progn (defvar ev-dv) (let ((ev-dv 5)) (ev-read-dv)))", false), "5");
}

TEST_F(Evaluator, DefvarAndTheTopLevelValue) {
  // Only let-bound: the value lands at top level and shows after the let.
  EXPECT_EQ(run("(list (let ((ev-tl 1)) (defvar ev-tl 5) ev-tl) ev-tl)", false), "(1 5)");
  // A defvar with a value, unlike the form without one, marks the variable special everywhere.
  EXPECT_EQ(run("(special-variable-p 'ev-tl)"), "t");
  // A global value stays.
  EXPECT_EQ(run("(progn (setq ev-tl2 3) (defvar ev-tl2 5 \"Doc.\") (list ev-tl2 (get 'ev-tl2 'variable-documentation)))"),
            "(3 \"Doc.\")");
  EXPECT_EQ(run("(defvar ev-tl3 1 \"a\" 2)"), "error (error \"Too many arguments\")");
  EXPECT_EQ(run("(defvar 5)"), "error (wrong-type-argument symbolp 5)");
  // defvar-1 is an ordinary function: its arguments are evaluated before the call, so it receives
  // the pair (1 . 2) and not the form.
  EXPECT_EQ(run("(progn (defvar-1 'ev-tl4 (cons 1 2) nil) ev-tl4)"), "(1 . 2)");
  // A second defconst replaces the value, where defvar would keep it, and the variable is marked
  // as a risky local variable.
  EXPECT_EQ(run("(progn (defconst ev-c 1) (defconst ev-c 2 \"Doc\") (list ev-c (get 'ev-c 'risky-local-variable)))"),
            "(2 t)");
  EXPECT_EQ(run("(defconst ev-c2 1 \"d\" 3)"), "error (error \"Too many arguments\")");
}

TEST_F(Evaluator, DefiningAVariableDynamicInsideALexicalBindingOfIt) {
  // The inner let puts ev-other in front of ev-lx in the environment, so the check has to search
  // beyond the newest binding. Making ev-lx special here would leave one variable bound lexically
  // and treated as dynamic.
  EXPECT_EQ(run("(let ((ev-lx 1)) (let ((ev-other 2)) (internal--define-uninitialized-variable 'ev-lx)))", true),
            "error (error \"Defining as dynamic an already lexical var\" ev-lx)");
  // The refusal comes before any change, so the symbol is still not special.
  EXPECT_EQ(run("(special-variable-p 'ev-lx)"), "nil");
  EXPECT_EQ(run("(internal--define-uninitialized-variable 5)"), "error (wrong-type-argument symbolp 5)");
  EXPECT_EQ(run("(progn (internal--define-uninitialized-variable 'ev-lx2) (special-variable-p 'ev-lx2))"), "t");
  EXPECT_EQ(run("(progn (internal-make-var-non-special 'ev-lx2) (special-variable-p 'ev-lx2))"), "nil");
}

// Text of each warning sent through record_warning. It outlives a single test, so a test clears it
// before use.
std::vector<std::string> warnings;
// Stands in for display-warning, storing the type and the message as printed, with a space
// between.
lisp_object record_warning(lisp_object type, lisp_object message) {
  warnings.push_back(repr(type) + " " + repr(message));
  return Qnil;
}
TEST_SUBR(Srecord_warning, 2, record_warning);
// Returns the format string and its arguments as a list without formatting them, so a test can
// compare each part of the message.
lisp_object plain_format(ptrdiff_t nargs, lisp_object *args) { return Flist(nargs, args); }
TEST_SUBR_MANY(Splain_format, plain_format);

TEST_F(Evaluator, DefvaraliasRefusesCyclesConstantsBuiltinsAndLetBoundVariables) {
  // Assigning through the alias changes the base: 4 stored in ev-al-a is read from ev-al-b. The
  // next check depends on this alias, since pointing ev-al-b back at ev-al-a would close a loop.
  EXPECT_EQ(run("(progn (defvaralias 'ev-al-a 'ev-al-b) (setq ev-al-a 4) ev-al-b)"), "4");
  EXPECT_EQ(run("(defvaralias 'ev-al-b 'ev-al-a)"), "error (cyclic-variable-indirection ev-al-a)");
  EXPECT_EQ(run("(defvaralias 'ev-al-c 'ev-al-c)"), "error (cyclic-variable-indirection ev-al-c)");
  EXPECT_EQ(run("(defvaralias nil 'ev-al-b)"), "error (error \"Cannot make a constant an alias: nil\")");
  EXPECT_EQ(run("(defvaralias 'debug-on-error 'ev-al-b)"),
            "error (error \"Cannot make a built-in variable an alias: debug-on-error\")");
  // Dynamic mode is needed for the let to bind the symbol itself. A lexical binding would live
  // only in the environment and not stand in the way of the alias.
  EXPECT_EQ(run("(let ((ev-al-d 1)) (defvaralias 'ev-al-d 'ev-al-e))", false),
            "error (error \"Don't know how to make a let-bound variable an alias: ev-al-d\")");
  // Creating an alias marks both names special, the base included.
  EXPECT_EQ(run("(list (special-variable-p 'ev-al-a) (special-variable-p 'ev-al-b))"), "(t t)");
  // A void base takes the alias's value.
  EXPECT_EQ(run("(progn (setq ev-al-f 8) (defvaralias 'ev-al-f 'ev-al-g \"Doc\") ev-al-g)"), "8");
}

TEST_F(Evaluator, DefvaraliasOfAVariableWithAnotherValueWarnsAndKeepsTheBase) {
  lisp_object warn = symbol_named("display-warning"), fmt = symbol_named("format-message");
  // These cells are filled for this test only; defvaralias calls both functions when it is about
  // to discard a value.
  Ffset(warn, subr_object(Srecord_warning));
  Ffset(fmt, subr_object(Splain_format));
  warnings.clear();
  // Both variables have values that differ, 1 in the new alias and 2 in the base. The base's 2
  // survives, and the 1 is lost with a warning that names both symbols.
  EXPECT_EQ(run("(progn (setq ev-w-new 1 ev-w-base 2) (defvaralias 'ev-w-new 'ev-w-base) ev-w-new)"), "2");
  EXPECT_EQ(warnings, std::vector<std::string>{"(defvaralias losing-value ev-w-new) "
                                               "(\"Overwriting value of `%s' by aliasing to `%s'\" ev-w-new ev-w-base)"});
  // Makes the two functions void again, so that later tests don't add to the warnings list through
  // them.
  Ffset(warn, Qnil);
  Ffset(fmt, Qnil);
}

// ---------------------------------------------------------------------------
// Macros.

TEST_F(Evaluator, MacroCallsAreExpandedOnEveryEvaluationInTheirScope) {
  Fset(symbol_named("macroexp--dynvars"), Qnil);  // the loader's variable, void until it exists
  // Every expansion increments ev-expansions and stores what the expander sees in ev-seen: the
  // binding mode and the list of locally dynamic variables. The expander refers to
  // macroexp--dynvars, so that variable must already have a value.
  eval_text("(progn (setq ev-expansions 0)"
            "       (defalias 'ev-m (cons 'macro #'(lambda (x)"
            "         (setq ev-expansions (1+ ev-expansions) ev-seen (list lexical-binding macroexp--dynvars))"
            "         (list 'quote x)))))",
            false);
  EXPECT_EQ(run("(list (ev-m a) (ev-m b))", true), "(a b)");
  // Two macro calls in one form give two expansions. The count is read before the calls further
  // down increase it.
  EXPECT_EQ(run("ev-expansions"), "2");
  // In lexical mode the expander sees lexical-binding as t and an environment with no local
  // declarations, (t). The dynamic call below gives nil for both.
  EXPECT_EQ(run("ev-seen"), "(t (t))");
  EXPECT_EQ(run("(ev-m c)", false), "c");
  EXPECT_EQ(run("ev-seen"), "(nil nil)");
  // Variables made dynamic locally are passed on to the expander.
  EXPECT_EQ(run("(progn (defvar ev-local-dyn) (ev-m d) (car (cdr ev-seen)))", true), "(t ev-local-dyn)");
}

TEST_F(Evaluator, Macroexpand) {
  // ev-to-twice expands into a call to another macro, and ev-alias-of-macro reaches its macro
  // through a second symbol. Both need more than one step to resolve.
  eval_text("(progn (defalias 'ev-twice (cons 'macro #'(lambda (x) (list 'progn x x))))"
            "       (defalias 'ev-to-twice (cons 'macro #'(lambda (x) (list 'ev-twice x))))"
            "       (defalias 'ev-alias-of-macro 'ev-twice))",
            true);
  // Expansion repeats until the head is no longer a macro: (ev-to-twice 1) becomes (ev-twice 1)
  // and then (progn 1 1). The environment is consulted at every step, so the entry (ev-twice),
  // whose expander is nil, stops the same chain after the first step. An entry with an expander
  // works for a name that has no global definition.
  check_cases({
      {"(macroexpand '(ev-to-twice 1))", "(progn 1 1)", "(progn 1 1)"},
      {"(macroexpand '(ev-alias-of-macro 1))", "(progn 1 1)", "(progn 1 1)"},
      {"(macroexpand '(car 1))", "(car 1)", "(car 1)"},
      {"(macroexpand 5)", "5", "5"},
      // An environment entry with a nil expander shadows the macro.
      {"(macroexpand '(ev-twice 1) '((ev-twice)))", "(ev-twice 1)", "(ev-twice 1)"},
      {"(macroexpand '(ev-to-twice 1) '((ev-twice)))", "(ev-twice 1)", "(ev-twice 1)"},
      {"(macroexpand '(ev-local 2) (list (cons 'ev-local #'(lambda (x) (list 'quote x)))))", "(quote 2)",
       "(quote 2)"},
  });
}

// ---------------------------------------------------------------------------
// Autoloading.

// A stand-in for the loader: defines what the "file" asks for, then fails
// when told to.  Its arguments are those of (load FILE NOERROR ...).
std::vector<std::string> loads;
lisp_object fake_load(lisp_object file, lisp_object noerror, lisp_object nomessage, lisp_object nosuffix,
                      lisp_object mustsuffix) {
  // The call is recorded before the contents are evaluated, so a load that then signals is still
  // counted.
  loads.push_back(repr(list5(file, noerror, nomessage, nosuffix, mustsuffix)));
  // An error in the contents passes straight through to whoever asked for the load, which is how
  // the failing case below is produced.
  return eval_text(SSDATA(Fsymbol_value(symbol_named("ev-file-contents"))), true);
}
TEST_SUBR(Sfake_load, 5, fake_load);

// Adds a replaced load function to the Evaluator fixture, so that autoloads evaluate text chosen
// by the test. file_contents has to be called before the form that triggers the load.
class Autoload : public Evaluator {
 protected:
  // The base SetUp comes first because symbol_named needs the Lisp world it prepares.
  void SetUp() override {
    Evaluator::SetUp();
    load = symbol_named("load");
    // The function cell is read directly, so whatever it holds, nil included, can be put back
    // unchanged.
    saved_load = XSYMBOL(load)->function;
    Ffset(load, subr_object(Sfake_load));
    loads.clear();
  }
  // Restores load before the base checks run, so it is back in place even when those checks report
  // a failure.
  void TearDown() override {
    Ffset(load, saved_load);
    Evaluator::TearDown();
  }
  void file_contents(const char *text) { Fset(symbol_named("ev-file-contents"), build_string(text)); }
  lisp_object load, saved_load;
};

TEST_F(Autoload, CallingAnAutoloadLoadsItsFileAndRetries) {
  file_contents("(defalias 'ev-af #'(lambda (x) (list 'loaded x)))");
  EXPECT_EQ(run("(autoload 'ev-af \"ev-file\")"), "ev-af");
  // Until the first call the function cell holds only a list headed by autoload, and nothing has
  // been loaded.
  EXPECT_EQ(run("(car (symbol-function 'ev-af))"), "autoload");
  // The call loads the file, which replaces the autoload object, and then goes ahead with the new
  // definition. The funcall after it finds the real function at once.
  EXPECT_EQ(run("(ev-af 1)"), "(loaded 1)");
  EXPECT_EQ(run("(funcall 'ev-af 2)"), "(loaded 2)");
  // Two calls produced a single load. The arguments show that a missing file is an error (noerror
  // nil), messages are suppressed and a suffix is required.
  EXPECT_EQ(loads, std::vector<std::string>{"(\"ev-file\" nil t nil t)"});
  // A definition other than an autoload is left alone.
  EXPECT_EQ(run("(autoload 'ev-af \"other\")"), "nil");
  // The file name is type-checked before the existing definition is looked at; otherwise this
  // would return nil like the call above.
  EXPECT_EQ(run("(autoload 'ev-af 5)"), "error (wrong-type-argument stringp 5)");
}

TEST_F(Autoload, AFailedLoadUndoesItsDefinitionsAndFeatures) {
  // The contents redefine the function and provide a feature before signalling, so there is
  // something to undo in both places.
  file_contents("(progn (defalias 'ev-af2 #'(lambda () 'half-loaded)) (provide 'ev-feature)"
                "       (signal 'error '(\"load failed\")))");
  eval_text("(autoload 'ev-af2 \"ev-file2\")", true);
  EXPECT_EQ(run("(ev-af2)"), "error (error \"load failed\")");
  // The half-made definition is gone and the autoload is back, which also lets the next call try
  // the load again.
  EXPECT_EQ(run("(car (symbol-function 'ev-af2))"), "autoload");
  EXPECT_EQ(run("(featurep 'ev-feature)"), "nil");
  // Undoing restores the earlier feature list and does not empty it: a feature present before the
  // load stays.
  EXPECT_EQ(run("(featurep 'rerid)"), "t");
  // A file that loads without defining the function.
  file_contents("(provide 'ev-feature-2)");
  // This load finishes normally, and the error comes afterwards, when the function turns out still
  // to be an autoload.
  EXPECT_EQ(run("(ev-af2)"), "error (error \"Autoloading file ev-file2 failed to define function ev-af2\")");
  // Since the load itself completed, its definitions and features are kept even though the call
  // failed.
  EXPECT_EQ(run("(featurep 'ev-feature-2)"), "t");
}

TEST_F(Autoload, MacroAutoloadsAndMacroexpand) {
  file_contents("(defalias 'ev-am (cons 'macro #'(lambda (x) (list 'quote (list x x)))))");
  eval_text("(progn (autoload 'ev-am \"ev-mfile\" nil nil 'macro) (autoload 'ev-af3 \"ev-ffile\"))", true);
  // macroexpand loads macro autoloads only.
  EXPECT_EQ(run("(macroexpand '(ev-af3 1))"), "(ev-af3 1)");
  // Expanding a form whose head is a function autoload returned the form as it was, without a
  // load.
  EXPECT_TRUE(loads.empty());
  EXPECT_EQ(run("(macroexpand '(ev-am 1))"), "(quote (1 1))");
  EXPECT_EQ(run("(ev-am 2)"), "(2 2)");
  // macroexpand caused the only load; evaluating (ev-am 2) then used the macro already defined.
  EXPECT_EQ(loads, std::vector<std::string>{"(\"ev-mfile\" nil t nil t)"});
  // autoload-do-load of something that is not an autoload returns it.
  EXPECT_EQ(run("(autoload-do-load '(lambda) 'x)"), "(lambda)");
  // The name argument is checked before anything is loaded.
  EXPECT_EQ(run("(autoload-do-load '(autoload \"f\") 5)"), "error (wrong-type-argument symbolp 5)");
}

// ---------------------------------------------------------------------------
// Hooks.

TEST_F(Evaluator, HookRunners) {
  // Each function puts its tag and arguments on the front of ev-calls, so the lists below read
  // newest first. The return values nil, two and three decide where the stopping runners end:
  // until-success at ev-h2, until-failure already at ev-h1. The wrapped runner calls the wrapper
  // instead of the hook functions, so only w entries appear, and it stops at the first non-nil
  // answer.
  eval_text("(progn (setq ev-calls nil)"
            "  (defalias 'ev-h1 #'(lambda (&rest a) (setq ev-calls (cons (cons 'h1 a) ev-calls)) nil))"
            "  (defalias 'ev-h2 #'(lambda (&rest a) (setq ev-calls (cons (cons 'h2 a) ev-calls)) 'two))"
            "  (defalias 'ev-h3 #'(lambda (&rest a) (setq ev-calls (cons (cons 'h3 a) ev-calls)) 'three))"
            "  (setq ev-hook '(ev-h1 ev-h2 ev-h3)))",
            true);
  struct {
    const char *form, *value, *calls;
  } cases[] = {
      {"(run-hooks 'ev-hook 'ev-void-hook)", "nil", "((h3) (h2) (h1))"},
      {"(run-hook-with-args 'ev-hook 1)", "nil", "((h3 1) (h2 1) (h1 1))"},
      {"(run-hook-with-args-until-success 'ev-hook 1)", "two", "((h2 1) (h1 1))"},
      {"(run-hook-with-args-until-failure 'ev-hook 1)", "nil", "((h1 1))"},
      {"(run-hook-wrapped 'ev-hook #'(lambda (f x) (setq ev-calls (cons (list 'w f x) ev-calls)) (eq f 'ev-h2)) 7)",
       "t", "((w ev-h2 7) (w ev-h1 7))"},
      // A single function as the value, lambda included.
      {"(let ((ev-hook 'ev-h3)) (run-hook-with-args-until-success 'ev-hook 2))", "three", "((h3 2))"},
      {"(let ((ev-hook #'(lambda () (setq ev-calls 'lambda)))) (run-hooks 'ev-hook))", "nil", "lambda"},
      {"(let ((ev-hook '(ev-h2 ev-h3))) (run-hook-with-args-until-failure 'ev-hook))", "t", "((h3) (h2))"},
  };
  for (auto &c : cases) {
    // Each case starts with an empty record; otherwise the calls of earlier cases would show up in
    // its list.
    eval_text("(setq ev-calls nil)", true);
    // Dynamic mode is required for the cases that let-bind ev-hook. The runners are given the
    // symbol and read its value, and ev-hook is not special, so a lexical binding would go
    // unnoticed.
    EXPECT_EQ(run(c.form, false), c.value) << c.form;
    EXPECT_EQ(run("ev-calls"), c.calls) << c.form;
  }
}

TEST_F(Evaluator, BufferLocalHookRunsTheGlobalFunctionsAtT) {
  // The setup below switches to another buffer, which TearDown does not check, so the current one
  // is remembered here.
  lisp_object saved_buffer = Fcurrent_buffer();
  eval_text("(progn (setq ev-calls nil)"
            "  (defalias 'ev-f #'(lambda () (setq ev-calls (cons 'f ev-calls))))"
            "  (defalias 'ev-g #'(lambda () (setq ev-calls (cons 'g ev-calls))))"
            "  (defalias 'ev-g1 #'(lambda () (setq ev-calls (cons 'g1 ev-calls))))"
            "  (defalias 'ev-g2 #'(lambda () (setq ev-calls (cons 'g2 ev-calls))))"
            "  (set-buffer (get-buffer-create \"ev-hooks\"))"
            "  (set-default 'ev-local-hook '(ev-g1 t ev-g2))"
            "  (set (make-local-variable 'ev-local-hook) '(ev-f t ev-g)))",
            true);
  // Read from the right, the calls were f, then g1 and g2 in place of the t, then g. The global
  // functions run at the position of the t, not before or after the local ones.
  EXPECT_EQ(run("(progn (run-hooks 'ev-local-hook) ev-calls)"), "(g g2 g1 f)");
  // A global value that is a single function is called once for the t.
  eval_text("(progn (setq ev-calls nil) (set-default 'ev-local-hook 'ev-g1))", true);
  EXPECT_EQ(run("(progn (run-hooks 'ev-local-hook) ev-calls)"), "(g g1 f)");
  // Later tests should not run inside ev-hooks, where the local hook value is in effect.
  Fset_buffer(saved_buffer);
}

}  // namespace
