// The byte-code interpreter through hand-assembled code: argument binding,
// the opcodes against the interpreter running the same programs, the fast
// paths' errors, verification of damaged code, handlers, switch, quits,
// deep recursion, the stack statistics and the collector's view of frames.
#include <gtest/gtest.h>

#include "frame_world.h"

#include <cstdio>
#include <string>
#include <vector>

#include "alloc.h"
#include "bc_assembler.h"
#include "buffer.h"
#include "bytecode.h"
#include "data.h"
#include "editfns.h"
#include "eval.h"
#include "fns.h"
#include "insdel.h"
#include "forms.h"
#include "lisp_test_util.h"
#include "lisp_world.h"

namespace {

// The stress build collects at every call: deep recursions are kept short
// there, and allocation counts include the collector's own.
lisp_object fix(intmax_t n) { return make_fixnum(n); }

// Like repr, with numbers beyond fixnums written out.
std::string show(lisp_object obj) {
  if (FLOATP(obj)) {
    char buf[40];
    std::snprintf(buf, sizeof buf, "%g", XFLOAT_DATA(obj));
    return buf;
  }
  if (BIGNUMP(obj)) {
    char *digits = mpz_get_str(nullptr, 10, XBIGNUM(obj)->value);
    std::string s = digits;
    free(digits);
    return s;
  }
  if (CONSP(obj)) {
    std::string s = "(";
    for (bool first = true; CONSP(obj); obj = XCDR(obj), first = false) s += (first ? "" : " ") + show(XCAR(obj));
    if (!NILP(obj)) s += " . " + show(obj);
    return s + ")";
  }
  if (VECTORP(obj)) {
    std::string s = "[";
    for (intptr_t i = 0; i < ASIZE(obj); i++) s += (i ? " " : "") + show(AREF(obj, i));
    return s + "]";
  }
  return repr(obj);
}

// The printed value of calling F with ARGS, or "error " and the error.
std::string call_with(lisp_object f, lisp_object args) {
  lisp_object value = Qnil;
  lisp_object err = error_from([&] { value = apply1(f, args); });
  return NILP(err) ? show(value) : "error " + show(err);
}
std::string call_with(lisp_object f, const char *args = "()") { return call_with(f, form(args)); }

std::string error_of(lisp_object f, const char *args = "()") {
  std::string r = call_with(f, args);
  return r.rfind("error ", 0) == 0 ? r.substr(6) : "returned " + r;
}

const char invalid_object[] = "(error \"Invalid byte-code object\")";

class Bytecode : public ::testing::Test {
 protected:
  void SetUp() override {
    ensure_lisp_world();
    depth0 = specpdl_depth();
    handlers0 = current_thread->handlers;
    fp0 = current_thread->bytecode_state.fp;
  }
  void TearDown() override {
    // The interpreter leaves every stack as it found it, on errors too.
    EXPECT_EQ(specpdl_depth(), depth0);
    EXPECT_EQ(current_thread->handlers, handlers0);
    EXPECT_EQ(current_thread->eval_depth, 0);
    EXPECT_EQ(current_thread->bytecode_state.fp, fp0);
  }
  ptrdiff_t depth0;
  handler *handlers0;
  bc_frame *fp0;
};

// A byte-code closure made from raw parts, as a damaged file could give it.
lisp_object raw_function(lisp_object arglist, const char *code, ptrdiff_t len, lisp_object constants,
                         intmax_t depth) {
  lisp_object args[] = {arglist, make_unibyte_string(code, len), constants, fix(depth)};
  return Fmake_byte_code(4, args);
}

// Text of N lines made by LINE from each index.
template <typename F>
std::string lines(int n, F line) {
  std::string s;
  for (int i = 0; i < n; i++) s += line(i) + "\n";
  return s;
}

// ---------------------------------------------------------------------------
// Entry and argument binding.

TEST_F(Bytecode, ArgumentsAreBoundAsTheArityWordSays) {
  struct arity_case {
    int mandatory, nonrest;
    bool rest;
    const char *args, *stack;
  };
  const arity_case cases[] = {
      // The missing optional and the empty rest list are both nil.
      {1, 2, true, "(a)", "(a nil nil)"},
      {1, 2, true, "(a b)", "(a b nil)"},
      {1, 2, true, "(a b c d)", "(a b (c d))"},
      {0, 0, true, "()", "(nil)"},
      {0, 0, true, "(1 2)", "((1 2))"},
      {2, 2, false, "(1 2)", "(1 2)"},
      {0, 3, false, "(1)", "(1 nil nil)"},
      {2, 2, false, "(1 2 3)", "error (wrong-number-of-arguments (2 . 2) 3)"},
      {2, 2, false, "(1)", "error (wrong-number-of-arguments (2 . 2) 1)"},
      {1, 2, true, "()", "error (wrong-number-of-arguments (1 . 2) 0)"},
  };
  for (const arity_case &c : cases) {
    // Return the whole stack as a list.
    int slots = c.nonrest + c.rest;
    std::string code = "list-n " + std::to_string(slots) + "\nreturn\n";
    lisp_object f = bc_function(bc_arity(c.mandatory, c.nonrest, c.rest), code.c_str());
    EXPECT_EQ(call_with(f, c.args), c.stack) << c.mandatory << " " << c.nonrest << " " << c.rest << " " << c.args;
  }
}

TEST_F(Bytecode, FuncArityReadsTheArityWord) {
  const char *body = "const nil\nreturn";
  EXPECT_EQ(show(Ffunc_arity(bc_function(bc_arity(1, 2, true), body))), "(1 . many)");
  EXPECT_EQ(show(Ffunc_arity(bc_function(bc_arity(2, 2), body))), "(2 . 2)");
  EXPECT_EQ(show(Ffunc_arity(bc_function(bc_arity(0, 3), body))), "(0 . 3)");
}

TEST_F(Bytecode, OldStyleArgumentListsAreBoundDynamically) {
  lisp_object f = bc_function(form("(bc-old-x &optional bc-old-y)"), "varref bc-old-x\nvarref bc-old-y\ncons\nreturn");
  EXPECT_EQ(call_with(f, "(1 2)"), "(1 . 2)");
  EXPECT_EQ(call_with(f, "(1)"), "(1)");
  EXPECT_EQ(call_with(f, "()"), "error (wrong-number-of-arguments #<closure> 0)");
}

// ---------------------------------------------------------------------------
// The same programs interpreted and compiled.

struct differential_case {
  const char *lambda;  // the interpreted function, lexical binding
  int nargs;           // mandatory arguments of the compiled one
  std::string code;
  std::vector<const char *> calls;  // argument lists
};

// Code computing each of OPS (binary unless marked "1:") on the NARGS
// arguments in turn, then returning the list of the results.
std::string each_op(int nargs, std::initializer_list<const char *> ops) {
  std::string code;
  int k = 0;
  for (const char *op : ops) {
    bool unary = op[0] == '1' && op[1] == ':';
    int arity = unary ? 1 : nargs;
    for (int i = 0; i < arity; i++) code += "stack-ref " + std::to_string(k + nargs - 1) + "\n";
    code += std::string(unary ? op + 2 : op) + "\n";
    k++;
  }
  return code + "list-n " + std::to_string(k) + "\nreturn\n";
}

TEST_F(Bytecode, ProgramsGiveWhatTheInterpreterGives) {
  Feval(form("(defvar bc-dyn 0)"), Qnil);
  const differential_case cases[] = {
      {"(lambda (a b) (list (+ a b) (- a b) (* a b) (/ a b) (% a b) (max a b) (min a b) (1+ a) (1- a) (- a)))", 2,
       each_op(2, {"plus", "minus", "mult", "quo", "rem", "max", "min", "1:add1", "1:sub1", "1:negate"}),
       {"(7 2)", "(-7 2)", "(7 -2)", "(2 7)", "(3 3)", "(2305843009213693951 1)", "(-2305843009213693952 -1)",
        "(3037000500 3037000500)", "(1.5 2)", "(2 2.0)", "(7 0)", "(a 1)"}},
      {"(lambda (a b) (list (= a b) (< a b) (> a b) (<= a b) (>= a b) (eq a b) (equal a b)))", 2,
       each_op(2, {"=", "<", ">", "<=", ">=", "eq", "equal"}),
       {"(1 2)", "(2 1)", "(2 2)", "(1.5 1)", "(1 1.0)", "(a a)", "(\"s\" \"s\")", "(a 1)"}},
      {"(lambda (x) (list (symbolp x) (consp x) (stringp x) (listp x) (null x) (numberp x) (integerp x)"
       " (car-safe x) (cdr-safe x)))",
       1,
       each_op(1, {"1:symbolp", "1:consp", "1:stringp", "1:listp", "1:not", "1:numberp", "1:integerp",
                   "1:car-safe", "1:cdr-safe"}),
       {"(a)", "((1 . 2))", "(\"s\")", "(nil)", "(1.5)", "(12)", "(2305843009213693952)"}},
      {"(lambda (x) (list (car x) (cdr x) (length x)))", 1, each_op(1, {"1:car", "1:cdr", "1:length"}),
       {"((1 2))", "(nil)", "((1 . 2))", "(5)", "(\"ab\")"}},
      {"(lambda (n l) (list (nth n l) (nthcdr n l)))", 2, each_op(2, {"nth", "nthcdr"}),
       {"(0 (a b))", "(1 (a b))", "(3 (a b))", "(1 (a . b))", "(128 (a b))", "(-1 (a b))", "(a (a b))"}},
      {"(lambda (a b) (list (memq a b) (member a b) (assq a b) (cons a b) (list a) (list a b) (list a b a)"
       " (list a b a b)))",
       2,
       "stack-ref 1\nstack-ref 1\nmemq\nstack-ref 2\nstack-ref 2\nmember\nstack-ref 3\nstack-ref 3\nassq\n"
           "stack-ref 4\nstack-ref 4\ncons\nstack-ref 5\nlist-1\nstack-ref 6\nstack-ref 6\nlist-2\n"
           "stack-ref 7\nstack-ref 7\nstack-ref 9\nlist-3\nstack-ref 8\nstack-ref 8\nstack-ref 10\n"
           "stack-ref 10\nlist-4\nlist-n 8\nreturn\n",
       {"(a (b a c))", "((1) ((1) 2))", "(k ((j . 1) (k . 2)))", "(a 5)"}},
      {"(lambda (a b) (list (substring a 1 nil) (concat a b) (concat a b a) (concat a b a b) (concat a b a b a)"
       " (concat) (string-equal a b) (string-lessp a b)))",
       2,
       "stack-ref 1\nconst 1\nconst nil\nsubstring\nstack-ref 2\nstack-ref 2\nconcat-2\n"
       "stack-ref 3\nstack-ref 3\nstack-ref 5\nconcat-3\n"
       "stack-ref 4\nstack-ref 4\nstack-ref 6\nstack-ref 6\nconcat-4\n"
       "stack-ref 5\nstack-ref 5\nstack-ref 7\nstack-ref 7\nstack-ref 9\nconcat-n 5\nconcat-n 0\n"
       "stack-ref 7\nstack-ref 7\nstring-equal\nstack-ref 8\nstack-ref 8\nstring-lessp\nlist-n 8\nreturn\n",
       {"(\"ab\" \"cd\")", "(\"ab\" \"ab\")", "(\"\" \"x\")", "(5 \"x\")", "(a b)"}},
      // elt walks lists inline up to 127 cdrs.
      {"(lambda (l n) (list (elt l n) (nreverse (nconc (list n) l))))", 2,
       "stack-ref 1\nstack-ref 1\nelt\nstack-ref 1\nlist-1\nstack-ref 3\nnconc\nnreverse\nlist-2\nreturn\n",
       {"((a b c) 1)", "((a b) 5)", "([x y] 1)", "(((a) b) 200)", "(a 1)", "((a b) -1)"}},
      {"(lambda (v i) (list (aref v i) (aset v i 'x) v))", 2,
       "stack-ref 1\nstack-ref 1\naref\nstack-ref 2\nstack-ref 2\nconst x\naset\nstack-ref 3\nlist-3\nreturn\n",
       {"([1 2] 0)", "([1 2] 1)", "([1 2] 2)", "([1 2] -1)", "([1 2] 1.0)", "(\"abc\" 1)", "((1 2) 0)"}},
      {"(lambda (s v) (list (set s v) (symbol-value s) (fset s v) (symbol-function s) (get s 'bc-prop)))", 2,
       "stack-ref 1\nstack-ref 1\nset\nstack-ref 2\nsymbol-value\nstack-ref 3\nstack-ref 3\nfset\n"
       "stack-ref 4\nsymbol-function\nstack-ref 5\nconst bc-prop\nget\nlist-n 5\nreturn\n",
       {"(bc-diff-sym 5)", "(nil 5)", "(5 5)"}},
      {"(lambda (c v) (list (setcar c v) (setcdr c v) c))", 2,
       "stack-ref 1\nstack-ref 1\nsetcar\nstack-ref 2\nstack-ref 2\nsetcdr\nstack-ref 3\nlist-3\nreturn\n",
       {"((1 . 2) 3)", "(5 3)", "(nil 3)"}},
      // A loop: i counts up in its slot, acc collects.
      {"(lambda (n) (let ((i 0) (acc nil)) (while (< i n) (setq acc (cons i acc)) (setq i (1+ i))) acc))", 1,
       R"(
         const 0
         const nil
       test:
         stack-ref 1
         stack-ref 3
         <
         goto-if-nil done
         stack-ref 1
         stack-ref 1
         cons
         stack-set 1
         stack-ref 1
         add1
         stack-set 2
         goto test
       done:
         return
       )",
       {"(0)", "(5)", "(a)"}},
      {"(lambda (a b) (list (and a b) (or a b) (if a 'yes 'no)))", 2,
       R"(
         stack-ref 1
         goto-if-nil-else-pop and-done
         dup
       and-done:
         stack-ref 2
         goto-if-not-nil-else-pop or-done
         stack-ref 1
       or-done:
         stack-ref 3
         goto-if-not-nil yes
         const no
         goto if-done
       yes:
         const yes
       if-done:
         list-3
         return
       )",
       {"(nil nil)", "(1 nil)", "(nil 2)", "(1 2)"}},
      // Dynamic binding: bind, read, set, unbind; the global value comes back.
      {"(lambda (x) (list (let ((bc-dyn x)) (setq bc-dyn (1+ bc-dyn)) (symbol-value 'bc-dyn)) bc-dyn))", 1,
       R"(
         dup
         varbind bc-dyn
         varref bc-dyn
         add1
         varset bc-dyn
         const bc-dyn
         symbol-value
         unbind 1
         varref bc-dyn
         list-2
         return
       )",
       {"(1)", "(x)"}},
      {"(lambda (x) (catch 'tag (list 1 (throw 'tag x))))", 1,
       R"(
         const tag
         pushcatch caught
         const 1
         const throw
         const tag
         stack-ref 3
         call 2
         list-2
         pophandler
       caught:
         return
       )",
       {"(5)", "((a))"}},
      {"(lambda (x) (condition-case err (car x) (wrong-type-argument (list 'caught err))))", 1,
       R"(
         const (wrong-type-argument)
         pushconditioncase handler
         dup
         car
         pophandler
         return
       handler:
         const caught
         stack-ref 1
         list-2
         return
       )",
       {"((1 2))", "(5)"}},
      {"(lambda (x) (cond ((eq x 'a) 1) ((eq x 'b) 2) ((eq x 'c) 3) (t 0)))", 1,
       R"(
         dup
         jumptable eq a one b two c three
         switch
         const 0
         return
       one:
         const 1
         return
       two:
         const 2
         return
       three:
         const 3
         return
       )",
       {"(a)", "(b)", "(c)", "(d)", "(1)"}},
      // More than five entries, so looked up by hashing; an equal test.
      {"(lambda (x) (cond ((equal x \"a\") 1) ((equal x \"b\") 2) ((equal x \"c\") 3) ((equal x \"d\") 4)"
       " ((equal x \"e\") 5) ((equal x 6) 6) (t 0)))",
       1,
       R"(
         dup
         jumptable equal "a" l1 "b" l2 "c" l3 "d" l4 "e" l5 6 l6
         switch
         const 0
         return
       l1:
         const 1
         return
       l2:
         const 2
         return
       l3:
         const 3
         return
       l4:
         const 4
         return
       l5:
         const 5
         return
       l6:
         const 6
         return
       )",
       {"(\"a\")", "(\"e\")", "(6)", "(\"z\")", "(a)"}},
  };
  for (const differential_case &c : cases) {
    lisp_object interpreted = Feval(form(("#'" + std::string(c.lambda)).c_str()), Qt);
    lisp_object compiled = bc_function(bc_arity(c.nargs, c.nargs), c.code.c_str());
    for (const char *args : c.calls)
      EXPECT_EQ(call_with(compiled, args), call_with(interpreted, args)) << c.lambda << " on " << args;
  }
}

TEST_F(Bytecode, ArithmeticBeyondFixnumsGoesThroughThePrimitives) {
  struct number_case {
    const char *code, *args, *value;
  };
  const number_case cases[] = {
      {"dup\nadd1\nreturn", "(2305843009213693951)", "2305843009213693952"},
      {"dup\nsub1\nreturn", "(-2305843009213693952)", "-2305843009213693953"},
      {"dup\nnegate\nreturn", "(-2305843009213693952)", "2305843009213693952"},
      {"dup\nconst -1\nquo\nreturn", "(-2305843009213693952)", "2305843009213693952"},
      {"dup\ndup\nmult\nreturn", "(3037000500)", "9223372037000250000"},
      {"dup\ndup\nplus\nreturn", "(2305843009213693951)", "4611686018427387902"},
      {"dup\nconst 0\nrem\nreturn", "(5)", "error (arith-error)"},
  };
  for (const number_case &c : cases)
    EXPECT_EQ(call_with(bc_function(bc_arity(1, 1), c.code), c.args), c.value) << c.code;
}

// ---------------------------------------------------------------------------
// Wide operands: one- and two-byte forms of every counted operation.

TEST_F(Bytecode, OneAndTwoByteOperandsReachFarSlotsAndConstants) {
  // 300 distinct constants pushed: indices above 63 use the two-byte push,
  // and slot 299 below the top needs a two-byte stack reference.
  std::string pushes = lines(300, [](int i) { return "const " + std::to_string(i); });
  EXPECT_EQ(call_with(bc_function(bc_arity(0, 0), (pushes + "stack-ref 299\nreturn").c_str())), "0");
  EXPECT_EQ(call_with(bc_function(bc_arity(0, 0), (pushes + "stack-ref 7\nreturn").c_str())), "292");
  EXPECT_EQ(call_with(bc_function(bc_arity(0, 0), (pushes + "const x\nstack-set 300\nstack-ref 299\nreturn").c_str())),
            "x");
  EXPECT_EQ(call_with(bc_function(bc_arity(0, 0), (pushes + "const y\nstack-set 10\nstack-ref 9\nreturn").c_str())),
            "y");
  EXPECT_EQ(call_with(bc_function(bc_arity(0, 0), "const 1\nconst 2\nconst 3\ndiscard-n 2\nreturn")), "1");
  EXPECT_EQ(call_with(bc_function(bc_arity(0, 0), "const 1\nconst 2\nconst 3\ndiscard-n 0x82\nreturn")), "3");

  // Calls of 6 and of 300 arguments.
  std::string six = "const list\n" + lines(6, [](int i) { return "const " + std::to_string(i); }) + "call 6\nreturn";
  EXPECT_EQ(call_with(bc_function(bc_arity(0, 0), six.c_str())), "(0 1 2 3 4 5)");
  std::string many = "const length\nconst list\n" + pushes + "call 300\ncall 1\nreturn";
  EXPECT_EQ(call_with(bc_function(bc_arity(0, 0), many.c_str())), "300");

  // Variables at constant indices 8 (one byte) and 300 (two bytes); 6 and
  // 256 bindings undone by one unbind each.
  for (int index : {8, 300}) {
    std::string fill = lines(index, [](int i) { return "const " + std::to_string(i) + "\ndiscard"; });
    std::string code = fill + "const 41\nvarbind bc-wide\nvarref bc-wide\nadd1\nvarset bc-wide\nvarref bc-wide\n"
                              "unbind 1\nreturn";
    EXPECT_EQ(call_with(bc_function(bc_arity(0, 0), code.c_str())), "42") << index;
    EXPECT_EQ(error_of(Feval(form("#'(lambda () bc-wide)"), Qt)), "(void-variable bc-wide)");
  }
  for (int n : {6, 256}) {
    auto bind = [](int i) { return "const " + std::to_string(i) + "\nvarbind bc-wide-" + std::to_string(i); };
    std::string code = lines(n, bind) +
                       "varref bc-wide-0\nunbind " + std::to_string(n) + "\nreturn";
    EXPECT_EQ(call_with(bc_function(bc_arity(0, 0), code.c_str())), "0") << n;
    EXPECT_EQ(specpdl_depth(), depth0);
  }
}

// ---------------------------------------------------------------------------
// Variables.

TEST_F(Bytecode, VariableAccessFallsBackToTheFullMachinery) {
  EXPECT_EQ(error_of(bc_function(bc_arity(0, 0), "varref bc-never-bound\nreturn")), "(void-variable bc-never-bound)");
  EXPECT_EQ(error_of(bc_function(bc_arity(0, 0), "const 1\nvarset nil\nconst 1\nreturn")), "(setting-constant nil)");
  EXPECT_EQ(error_of(bc_function(bc_arity(0, 0), "const 1\nvarbind t\nunbind 1\nconst 1\nreturn")),
            "(setting-constant t)");
  // A constant that is no symbol is reported, not read as one.
  EXPECT_EQ(error_of(bc_function(bc_arity(0, 0), "varref 5\nreturn")), "(wrong-type-argument symbolp 5)");
  EXPECT_EQ(error_of(bc_function(bc_arity(0, 0), "const 1\nvarset \"s\"\nconst 1\nreturn")),
            "(wrong-type-argument symbolp \"s\")");
  // Aliases and watchers see writes made by compiled code.
  Feval(form("(progn (defvar bc-base 1) (defvaralias 'bc-alias 'bc-base) (setq bc-seen nil)"
             " (add-variable-watcher 'bc-base #'(lambda (s v op w) (setq bc-seen (list s v op)))))"),
        Qnil);
  EXPECT_EQ(call_with(bc_function(bc_arity(0, 0), "const 7\nvarset bc-alias\nvarref bc-alias\nreturn")), "7");
  EXPECT_EQ(show(Fcdr(Fsymbol_value(symbol_named("bc-seen")))), "(7 set)");
}

// ---------------------------------------------------------------------------
// Errors of the fast paths.

lisp_object newest_frame_seen = Qnil;  // (FUNCTION ARGS...) of the frame below the hook's own
lisp_object record_frame(lisp_object, lisp_object) {
  specpdl_entry *e = backtrace_next(backtrace_top());
  newest_frame_seen = Fcons(e->w1.obj, Flist(e->w3.i, e->w2.args));
  return Qnil;
}
TEST_SUBR(Srecord_frame, 2, record_frame);

TEST_F(Bytecode, FastPathErrorsShowThePrimitiveOnTheBacktrace) {
  struct fault_case {
    int nargs;
    const char *code, *args, *error, *frame;
  };
  const fault_case cases[] = {
      {2, "stack-ref 1\nstack-ref 1\nnth\nreturn", "(1 (a . b))", "(wrong-type-argument listp b)", "(nth 1 (a . b))"},
      // The tail that ends the walk is named, where nthcdr would name the list.
      {2, "stack-ref 1\nstack-ref 1\nnth\nreturn", "(2 (a . b))", "(wrong-type-argument listp b)", "(nth 2 (a . b))"},
      {1, "dup\ncar\nreturn", "(5)", "(wrong-type-argument listp 5)", "(car 5)"},
      {1, "dup\ncdr\nreturn", "(\"s\")", "(wrong-type-argument listp \"s\")", "(cdr \"s\")"},
      {2, "stack-ref 1\nstack-ref 1\nelt\nreturn", "((a . b) 3)", "(wrong-type-argument listp b)", "(elt (a . b) 3)"},
      {2, "stack-ref 1\nstack-ref 1\naref\nreturn", "([1 2] 2)", "(args-out-of-range [1 2] 2)", "(aref [1 2] 2)"},
      {2, "stack-ref 1\nstack-ref 1\naref\nreturn", "([1 2] 1.0)", "(wrong-type-argument fixnump 1)",
       "(aref [1 2] 1)"},
      {2, "stack-ref 1\nstack-ref 1\nconst v\naset\nreturn", "([1 2] -1)", "(args-out-of-range [1 2] -1)",
       "(aset [1 2] -1 v)"},
      {2, "stack-ref 1\nstack-ref 1\nsetcar\nreturn", "(5 1)", "(wrong-type-argument consp 5)", "(setcar 5 1)"},
      {2, "stack-ref 1\nstack-ref 1\nsetcdr\nreturn", "(nil 1)", "(wrong-type-argument consp nil)", "(setcdr nil 1)"},
  };
  static bool registered = false;
  if (!registered) staticpro(&newest_frame_seen);
  registered = true;
  lisp_object saved_hook = Vsignal_hook_function;
  Vsignal_hook_function = subr_object(Srecord_frame);
  for (const fault_case &c : cases) {
    newest_frame_seen = Qnil;
    lisp_object f = bc_function(bc_arity(c.nargs, c.nargs), c.code);
    EXPECT_EQ(error_of(f, c.args), c.error) << c.code;
    EXPECT_EQ(show(newest_frame_seen), c.frame) << c.code;
  }
  Vsignal_hook_function = saved_hook;
  newest_frame_seen = Qnil;
}

TEST_F(Bytecode, SetcarOfAPureConsIsRefused) {
  lisp_object cell = purecopy(Fcons(fix(1), fix(2)));
  lisp_object f = bc_function(bc_arity(0, 0), "const $0\nconst 9\nsetcar\nreturn", {cell});
  EXPECT_EQ(error_of(f), "(error \"Attempt to modify read-only object\" (1 . 2))");
}

// ---------------------------------------------------------------------------
// Verification.

TEST_F(Bytecode, UnusedOpcodesSignalWithTheirOffset) {
  lisp_object f = raw_function(Qnil, "\0", 1, make_vector(0, Qnil), 0);
  EXPECT_EQ(error_of(f), "(error \"Invalid byte opcode: op=0, ptr=0\")");
  const int unused[] = {0, 51, 52, 53, 54, 55, 107, 115, 128, 146, 169, 170, 171, 172, 173, 174, 180, 181,
                        184, 185, 186, 187, 188, 189, 190, 191};
  for (int op : unused) {
    std::string code = "const 1\ndiscard\nbyte " + std::to_string(op);
    std::string expected = "(error \"Invalid byte opcode: op=" + std::to_string(op) + ", ptr=2\")";
    EXPECT_EQ(error_of(bc_function(bc_arity(0, 0), code.c_str())), expected);
  }
}

TEST_F(Bytecode, DamagedCodeIsRejectedBeforeItRuns) {
  struct damage {
    const char *why, *code;
    int nonrest = 0;
  };
  // Each program first sets bc-ran, so a run would show.
  const damage cases[] = {
      {"constant index beyond the vector", "byte 195\nreturn\ndepth 2"},
      {"jump past the end", "goto far\nfar:\nbyte 130\nbyte 200\nbyte 0\ndepth 1"},
      {"jump into an operand", "const 1\nlist-n 1\nbyte 130\nbyte 4\nbyte 0\ndepth 1"},
      {"truncated operand", "const 1\nbyte 130\nbyte 0\ndepth 1"},
      {"deeper than declared", "const 1\nconst 2\nplus\nreturn\ndepth 1"},
      {"stack reference below the frame", "stack-ref 2\nreturn\ndepth 3", 1},
      {"pop of an empty stack", "discard\nconst 1\nreturn\ndepth 1"},
      {"falling off the end", "const 1\ndepth 1"},
      {"return with a binding left", "const 1\nvarbind bc-x\nconst 2\nreturn\ndepth 1"},
      {"return under a handler", "const tag\npushcatch l\nconst 1\nreturn\nl:\nreturn\ndepth 1"},
      {"unbinding more than was bound", "unbind 1\nconst 1\nreturn\ndepth 1"},
      {"popping a handler never pushed", "pophandler\nconst 1\nreturn\ndepth 1"},
      {"depths that disagree where paths meet", "dup\ngoto-if-nil l\nconst 1\nl:\nreturn\ndepth 3", 1},
      {"arguments beyond the declared depth", "return\ndepth 1", 2},
      {"a switch target inside an operand", "const 7\nconst $0\nswitch\nconst 1\nlist-n 1\nreturn\ndepth 2"},
  };
  // The jump and the switch go to offset 4 and 7, each the operand of a
  // list-n after the two bytes that set bc-ran.
  lisp_object table = Fmake_hash_table(0, nullptr);
  Fputhash(fix(7), fix(7), table);
  lisp_object ran = symbol_named("bc-ran");
  for (const damage &c : cases) {
    std::string code = "const t\nvarset bc-ran\n" + std::string(c.code);
    Fset(ran, Qnil);
    lisp_object f = bc_function(bc_arity(c.nonrest, c.nonrest), code.c_str(), {table});
    std::vector<std::string> args(size_t(c.nonrest), "1");
    std::string arglist = "(";
    for (const std::string &a : args) arglist += a + " ";
    EXPECT_EQ(error_of(f, (arglist + ")").c_str()), invalid_object) << c.why;
    EXPECT_EQ(Fsymbol_value(ran), Qnil) << c.why;
  }
  // The example of a constant read from an empty vector; an empty code
  // string; an arity word no frame can hold.
  EXPECT_EQ(error_of(raw_function(Qnil, "\300\207", 2, make_vector(0, Qnil), 0)), invalid_object);
  EXPECT_EQ(error_of(raw_function(Qnil, "", 0, make_vector(0, Qnil), 0)), invalid_object);
  EXPECT_EQ(error_of(raw_function(fix(-1), "\300\207", 2, make_vector(1, Qnil), 1)), invalid_object);
}

TEST_F(Bytecode, VerifiedCodeCannotBeChanged) {
  lisp_object code = make_unibyte_string("\300\207", 2);
  lisp_object args[] = {Qnil, code, make_vector(1, fix(42)), fix(1)};
  lisp_object f = Fmake_byte_code(4, args);
  EXPECT_EQ(call_with(f), "42");
  // The code string is the function's own now; changing it could send the
  // verified code anywhere.
  EXPECT_TRUE(signals_matching([&] { Faset(code, fix(0), fix(0301)); }, "Attempt to modify read-only object"));
  EXPECT_TRUE(signals_matching([&] { Ffillarray(code, fix(0)); }, "Attempt to modify read-only object"));
  EXPECT_TRUE(signals_matching([&] { Fclear_string(code); }, "Attempt to modify read-only object"));
  EXPECT_EQ(call_with(f), "42");
  // One code string with constants that do and do not hold its index: each
  // closure gets the verdict of its own.
  lisp_object shared = make_unibyte_string("\301\207", 2);
  lisp_object wide_args[] = {Qnil, shared, make_vector(2, fix(5)), fix(1)};
  lisp_object narrow_args[] = {Qnil, shared, make_vector(1, fix(5)), fix(1)};
  lisp_object wide = Fmake_byte_code(4, wide_args), narrow = Fmake_byte_code(4, narrow_args);
  EXPECT_EQ(call_with(wide), "5");
  EXPECT_EQ(error_of(narrow), invalid_object);
  EXPECT_EQ(call_with(wide), "5");
  // A closure made from a verified prototype runs with its own constants.
  lisp_object g = bc_function(bc_arity(0, 0), "const 0\nreturn");
  lisp_object closure_args[] = {g, fix(99)};
  EXPECT_EQ(call_with(Fmake_closure(2, closure_args)), "99");
  EXPECT_EQ(call_with(g), "0");
}

TEST_F(Bytecode, ReadAndMadeByteCodeObjectsRun) {
  // dup, push 37, plus, return.
  lisp_object good = XCAR(Fread_from_string(build_string("#[257 \"\\211\\302\\\\\\207\" [5 nil 37] 3]"), Qnil, Qnil));
  EXPECT_EQ(call_with(good, "(a)"), "error (wrong-type-argument number-or-marker-p a)");
  EXPECT_EQ(call_with(good, "(5)"), "42");
  lisp_object bad = XCAR(Fread_from_string(build_string("#[0 \"\\301\\207\" [42] 1]"), Qnil, Qnil));
  EXPECT_EQ(error_of(bad), invalid_object);
  EXPECT_EQ(show(Fbyte_code(make_unibyte_string("\300\207", 2), make_vector(1, fix(7)), fix(1))), "7");
  EXPECT_EQ(error_of(Feval(form("#'(lambda () (byte-code 1 [] 0))"), Qt)), "(error \"Invalid byte-code\")");
  EXPECT_EQ(error_of(Feval(form("#'(lambda () (byte-code \"\" [] -1))"), Qt)), "(error \"Invalid byte-code\")");
}

// ---------------------------------------------------------------------------
// Handlers, switch and quits.

TEST_F(Bytecode, HandlersLandInTheFrameThatPushedThem) {
  // g throws (thrown X) to k; f keeps a value below its handler.
  lisp_object g =
      bc_function(bc_arity(1, 1), "const throw\nconst k\nconst thrown\nstack-ref 3\nlist-2\ncall 2\nreturn");
  const char *f_code = R"(
      const before
      const k
      pushcatch land
      const $0
      stack-ref 2
      call 1
      pophandler
    land:
      list-3
      return
  )";
  // Called inline, and through funcall, which starts another activation.
  EXPECT_EQ(call_with(bc_function(bc_arity(1, 1), f_code, {g}), "(5)"), "(5 before (thrown 5))");
  lisp_object via_funcall = bc_function(bc_arity(1, 1), "const funcall\nconst $0\nstack-ref 2\ncall 2\nreturn", {g});
  EXPECT_EQ(call_with(bc_function(bc_arity(1, 1), f_code, {via_funcall}), "(6)"), "(6 before (thrown 6))");

  // The same handler entered a thousand times: count the landings.
  lisp_object counting = bc_function(bc_arity(0, 0), R"(
      const 0
    again:
      dup
      const 1000
      <
      goto-if-nil done
      const k
      pushcatch land
      const $0
      const 1
      call 1
      pophandler
    land:
      discard
      add1
      goto again
    done:
      return
  )", {g});
  EXPECT_EQ(call_with(counting), "1000");

  // A signal that no handler of the code takes leaves every frame behind.
  lisp_object outer = bc_function(bc_arity(0, 0), R"(
      const (arith-error)
      pushconditioncase never
      const $0
      const 5
      call 1
      pophandler
      return
    never:
      return
  )", {bc_function(bc_arity(1, 1), "dup\ncar\nreturn")});
  EXPECT_EQ(error_of(outer), "(wrong-type-argument listp 5)");
}

TEST_F(Bytecode, OldStyleCatchConditionCaseAndUnwindProtect) {
  EXPECT_EQ(call_with(bc_function(bc_arity(0, 0), "const tg\nconst (throw 'tg 7)\ncatch\nreturn")), "7");
  EXPECT_EQ(call_with(bc_function(bc_arity(0, 0),
                                  "const e\nconst (car 5)\nconst ((wrong-type-argument (list 'h e)))\n"
                                  "condition-case\nreturn")),
            "(h (wrong-type-argument listp 5))");
  // A handler that is a function is called; one that is a list of forms is
  // evaluated; both on a throw through them.
  Fset(symbol_named("bc-unwound"), Qnil);
  lisp_object handler = Feval(form("#'(lambda () (setq bc-unwound (cons 'function bc-unwound)))"), Qt);
  lisp_object f = bc_function(bc_arity(0, 0), R"(
      const k
      pushcatch out
      const ((setq bc-unwound (cons 'forms bc-unwound)))
      unwind-protect
      const $0
      unwind-protect
      const throw
      const k
      const 1
      call 2
      unbind 2
      pophandler
    out:
      return
  )", {handler});
  EXPECT_EQ(call_with(f), "1");
  EXPECT_EQ(show(Fsymbol_value(symbol_named("bc-unwound"))), "(forms function)");
}

TEST_F(Bytecode, SwitchJumpsAreCheckedAgainstTheVerifiedCode) {
  // The table is reached through a variable, so only the run can check it.
  lisp_object table = Fmake_hash_table(0, nullptr);
  Fset(symbol_named("bc-table"), table);
  const char *code = R"(
      dup
      varref bc-table
      switch
      const miss
      return
      const 1              ; offset 5: reached by no path
      return
    hit:                   ; offset 7
      const hit
      return
  )";
  lisp_object f = bc_function(bc_arity(1, 1), code);
  EXPECT_EQ(call_with(f, "(a)"), "miss");
  Fputhash(symbol_named("a"), fix(5), table);
  EXPECT_EQ(error_of(f, "(a)"), invalid_object);
  Fputhash(symbol_named("a"), fix(6), table);  // the return at 6 is unreached as well
  EXPECT_EQ(error_of(f, "(a)"), invalid_object);
  Fputhash(symbol_named("a"), symbol_named("b"), table);
  EXPECT_EQ(error_of(f, "(a)"), invalid_object);
  // A target that the code reaches another way, in the same state, is fine.
  lisp_object g = bc_function(bc_arity(1, 1), R"(
      dup
      varref bc-table
      switch
      goto hit
    hit:                   ; offset 6, also reached by the goto
      const hit
      return
  )");
  Fputhash(symbol_named("a"), fix(6), table);
  EXPECT_EQ(call_with(g, "(a)"), "hit");
  EXPECT_EQ(error_of(bc_function(bc_arity(0, 0), "const 1\nconst 2\nswitch\nconst 3\nreturn")),
            "(wrong-type-argument hash-table-p 2)");
}

TEST_F(Bytecode, BackwardJumpsNoticeAQuitWithin255Iterations) {
  Fset(symbol_named("bc-count"), fix(0));
  // The flag is raised inside, where no call can notice it.
  lisp_object f = bc_function(bc_arity(0, 0), R"(
      const t
      varset quit-flag
    loop:
      varref bc-count
      add1
      varset bc-count
      goto loop
  )");
  EXPECT_EQ(error_of(f), "(quit)");
  intmax_t n = XFIXNUM(Fsymbol_value(symbol_named("bc-count")));
  EXPECT_GE(n, 1);
  EXPECT_LE(n, 255);
  EXPECT_EQ(Vquit_flag, Qnil);
}

// A loop that catches the error its own operation signals, N times, counting
// its rounds in bc-count: it lands in its handler every round and never
// calls a function.  It raises quit-flag first when asked.
lisp_object self_catching_loop(int n, bool raise_quit = false) {
  std::string code = std::string(raise_quit ? "const t\nvarset quit-flag\n" : "") + R"(
      const 0
    again:
      dup
      varset bc-count
      dup
      const $0
      <
      goto-if-nil done
      const (error)
      pushconditioncase caught
      const 1
      car
      pophandler
    caught:
      discard
      add1
      goto again
    done:
      return
  )";
  return bc_function(bc_arity(0, 0), code.c_str(), {fix(n)});
}

TEST_F(Bytecode, ALoopThatCatchesItsOwnErrorsCollectsAndQuits) {
  // Each round conses an error object: the loop reaches safe points.
  int n = gc_stress ? 2000 : 100000;
  intmax_t collections = gcs_done;
  EXPECT_EQ(call_with(self_catching_loop(n)), std::to_string(n));
  EXPECT_GT(gcs_done, collections);
  // A quit is no error: it leaves the loop within 255 rounds.
  EXPECT_EQ(error_of(self_catching_loop(100000, true)), "(quit)");
  EXPECT_LE(XFIXNUM(Fsymbol_value(symbol_named("bc-count"))), 256);
  EXPECT_EQ(Vquit_flag, Qnil);
}

// ---------------------------------------------------------------------------
// Calls: no native recursion, no allocation, and the depth limits.

intmax_t probe_stack_address() {
  char here;
  return intmax_t(reinterpret_cast<uintptr_t>(&here) >> 3);
}
lisp_object probe() { return make_fixnum(probe_stack_address()); }
TEST_SUBR(Sprobe, 0, probe);

// (defun r (n) (if (= n 0) (PROBE) (r (1- n)))) through the symbol R,
// with frames of SLOTS slots when given.
lisp_object recursive_function(lisp_object r, lisp_object at_bottom, int slots = 0) {
  std::string depth = slots ? "depth " + std::to_string(slots) : "";
  lisp_object f = bc_function(bc_arity(1, 1), (depth + R"(
      dup
      const 0
      =
      goto-if-nil deeper
      const $1
      call 0
      return
    deeper:
      const $0
      stack-ref 1
      sub1
      call 1
      return
  )").c_str(), {r, at_bottom});
  Ffset(r, f);
  return f;
}

TEST_F(Bytecode, CompiledCallsNeitherRecurseNativelyNorAllocate) {
  lisp_object r = make_test_symbol("bc-r");
  recursive_function(r, subr_object(Sprobe));
  intmax_t saved = max_lisp_eval_depth;
  max_lisp_eval_depth = 100000;
  lisp_object deep_n = fix(gc_stress ? 300 : 5000);
  lisp_object shallow = call1(r, fix(10)), deep = call1(r, deep_n);
  EXPECT_EQ(shallow, deep) << "the machine stack grew with the compiled recursion";
  if (gc_stress) {
    max_lisp_eval_depth = saved;
    return;
  }

  lisp_object before = Fmemory_use_counts(), empty = Fmemory_use_counts();
  call1(r, deep_n);
  lisp_object after = Fmemory_use_counts();
  // Counters of conses, floats, vector slots, symbols, string bytes, intervals, strings.
  for (lisp_object b = before, e = empty, a = after; CONSP(b); b = XCDR(b), e = XCDR(e), a = XCDR(a))
    EXPECT_EQ(XFIXNUM(XCAR(a)) - XFIXNUM(XCAR(e)), XFIXNUM(XCAR(e)) - XFIXNUM(XCAR(b)));
  max_lisp_eval_depth = saved;
}

TEST_F(Bytecode, DeepRecursionEndsInAnErrorNeverACrash) {
  // Frames of 10000 slots fill the stack in a few dozen calls, few enough
  // for a collection at each.
  lisp_object r = make_test_symbol("bc-deep"), small = make_test_symbol("bc-deep-small");
  recursive_function(r, subr_object(Sprobe), gc_stress ? 10000 : 0);
  recursive_function(small, subr_object(Sprobe));
  intmax_t saved = max_lisp_eval_depth;
  max_lisp_eval_depth = 100000000;
  EXPECT_EQ(error_of(r, "(1000000)"), "(error \"Bytecode stack overflow\")");
  // With the depth limit below what the stack holds, the limit speaks first.
  max_lisp_eval_depth = 1000;
  EXPECT_EQ(error_of(small, "(1000000)"), "(excessive-lisp-nesting 1001)");
  max_lisp_eval_depth = saved;
  EXPECT_EQ(call_with(r, "(10)").rfind("error", 0), std::string::npos) << "runs again after the errors";
}

// ---------------------------------------------------------------------------
// Operations of other modules.

TEST_F(Bytecode, BufferOperationsWorkOnTheCurrentBuffer) {
  lisp_object old = Fcurrent_buffer();
  lisp_object buf = Fget_buffer_create(build_string(" *bc-test*"), Qnil);
  Fset_buffer(buf);
  const char *code = R"(
      const "hello"
      insert
      discard
      const " " 
      const "world"
      insert-n 2
      discard
      point
      point-min
      point-max
      const 2
      goto-char
      discard
      const 2
      char-after
      following-char
      preceding-char
      bobp
      eobp
      bolp
      eolp
      const 1
      const 6
      buffer-substring
      const 2
      const 5
      narrow-to-region
      discard
      point-min
      point-max
      widen
      discard
      point-max
      const 1
      const 3
      delete-region
      discard
      point-max
      list-n 15
      return
  )";
  EXPECT_EQ(call_with(bc_function(bc_arity(0, 0), code)),
            "(12 1 12 101 101 104 nil nil nil nil \"hello\" 2 5 12 10)");
  // save-current-buffer: set-buffer inside, the old buffer current after.
  lisp_object other = Fget_buffer_create(build_string(" *bc-other*"), Qnil);
  lisp_object f = bc_function(bc_arity(0, 0), R"(
      save-current-buffer
      const $0
      set-buffer
      discard
      current-buffer
      unbind 1
      current-buffer
      list-2
      return
  )", {other});
  lisp_object seen = Ffuncall(1, &f);
  EXPECT_EQ(XCAR(seen), other);
  EXPECT_EQ(XCAR(XCDR(seen)), buf);
  EXPECT_EQ(Fcurrent_buffer(), buf);
  // The marker operation.
  lisp_object m = Fmake_marker();
  EXPECT_EQ(call_with(bc_function(bc_arity(0, 0), "const $0\nconst 3\nconst nil\nset-marker\nreturn", {m})),
            "#<other>");
  EXPECT_EQ(XMARKER(m)->charpos, 3);
  Fset_buffer(old);
}

// Functions that stand for the primitives of later modules: each returns
// its name and arguments.
TEST_F(Bytecode, OperationsOfLaterModulesCallWhatIsRegistered) {
  struct named_case {
    const char *name, *code, *result;
  };
  const named_case cases[] = {
      {"upcase", "const \"a\"\nupcase", "(upcase \"a\")"},
      {"downcase", "const \"A\"\ndowncase", "(downcase \"A\")"},
      {"current-column", "current-column", "(current-column)"},
      {"indent-to", "const 8\nindent-to", "(indent-to 8 nil)"},
      {"interactive-p", "interactive-p", "(interactive-p)"},
      {"forward-char", "const 2\nforward-char", "(forward-char 2)"},
      {"forward-word", "const 2\nforward-word", "(forward-word 2)"},
      {"forward-line", "const 2\nforward-line", "(forward-line 2)"},
      {"end-of-line", "const 2\nend-of-line", "(end-of-line 2)"},
      {"char-syntax", "const 97\nchar-syntax", "(char-syntax 97)"},
      {"skip-chars-forward", "const \"a-z\"\nconst 9\nskip-chars-forward", "(skip-chars-forward \"a-z\" 9)"},
      {"skip-chars-backward", "const \"a-z\"\nconst 9\nskip-chars-backward", "(skip-chars-backward \"a-z\" 9)"},
      {"match-beginning", "const 1\nmatch-beginning", "(match-beginning 1)"},
      {"match-end", "const 1\nmatch-end", "(match-end 1)"},
  };
  for (const named_case &c : cases) {
    lisp_object sym = symbol_named(c.name), saved = XSYMBOL(sym)->function;
    Ffset(sym, Feval(form(("#'(lambda (&rest args) (cons '" + std::string(c.name) + " args))").c_str()), Qt));
    std::string code = std::string(c.code) + "\nreturn";
    EXPECT_EQ(call_with(bc_function(bc_arity(0, 0), code.c_str())), c.result) << c.code;
    XSYMBOL(sym)->function = saved;
  }
  // save-window-excursion: the layout of before the body is back after it,
  // on a normal exit and on a throw out of the body.
  load_window_lisp();
  lisp_object before = Fwindow_buffer(Qnil);
  lisp_object f = bc_function(bc_arity(0, 0),
                              "const ((progn (set-window-buffer nil (get-buffer-create \"bc-swe\"))"
                              " (buffer-name (window-buffer))))\nsave-window-excursion\nreturn");
  EXPECT_EQ(call_with(f), "\"bc-swe\"");
  EXPECT_TRUE(EQ(Fwindow_buffer(Qnil), before));
  lisp_object g = bc_function(bc_arity(0, 0),
                              "const ((progn (set-window-buffer nil (get-buffer-create \"bc-swe\"))"
                              " (throw 'bc-out (buffer-name (window-buffer)))))\nsave-window-excursion\nreturn");
  Fset(symbol_named("bc-swe-fn"), g);
  EXPECT_EQ(show(Feval(form("(catch 'bc-out (funcall bc-swe-fn))"), Qt)), "\"bc-swe\"");
  EXPECT_TRUE(EQ(Fwindow_buffer(Qnil), before));
  Fset_buffer(before);
}

// The excursion operations restore point, the buffer and the narrowing when
// unbound, and a signal in the setup operation leaves nothing changed.
TEST_F(Bytecode, ExcursionOperationsRestoreWhatTheBodyChanged) {
  lisp_object old = Fcurrent_buffer();
  lisp_object buf = Fget_buffer_create(build_string(" *bc-excursion*"), Qnil);
  lisp_object other = Fget_buffer_create(build_string(" *bc-excursion-other*"), Qnil);
  Fset_buffer(buf);
  insert1(build_string("abcdefghij"));
  Fgoto_char(make_fixnum(3));
  lisp_object f = bc_function(bc_arity(0, 0), R"(
      save-excursion
      const 8
      goto-char
      discard
      save-restriction
      const 5
      const 7
      narrow-to-region
      discard
      const $0
      set-buffer
      discard
      point-min
      point-max
      list-2
      unbind 1
      point-min
      point-max
      point
      list-4
      unbind 1
      point
      point-min
      point-max
      current-buffer
      list-n 5
      return
  )", {buf});
  EXPECT_EQ(call_with(f), "(((5 7) 1 11 7) 3 1 11 #<other>)");
  EXPECT_EQ(Fcurrent_buffer(), buf);
  // Entered in another buffer: save-excursion brings that one back.
  Fset_buffer(other);
  lisp_object g = bc_function(bc_arity(0, 0), "save-excursion\nconst $0\nset-buffer\ndiscard\nunbind 1\ncurrent-buffer\nreturn", {buf});
  EXPECT_EQ(Ffuncall(1, &g), other);
  EXPECT_EQ(error_of(bc_function(bc_arity(0, 0), "const 5\ntemp-output-buffer-setup\nunbind 1\nreturn")),
            "(wrong-type-argument stringp 5)");
  Fset_buffer(old);
}

TEST_F(Bytecode, TempOutputBufferSetupEmptiesTheBufferAndBindsStandardOutput) {
  lisp_object caller = Fcurrent_buffer(), local = symbol_named("bc-temp-local");
  lisp_object buf = Fget_buffer_create(build_string("bc-temp"), Qnil);
  Fset_buffer(buf);
  insert_string("old text");
  Fset(Fmake_local_variable(local), Qt);
  BVAR(current_buffer, read_only) = Qt;
  Fset_buffer(caller);
  lisp_object f = bc_function(bc_arity(0, 0),
                              "const \"bc-temp\"\ntemp-output-buffer-setup\nvarref standard-output\ncons\n"
                              "unbind 1\nreturn");
  lisp_object result = apply1(f, Qnil);
  EXPECT_TRUE(EQ(XCAR(result), buf));
  EXPECT_TRUE(EQ(XCDR(result), buf));
  EXPECT_TRUE(EQ(Fcurrent_buffer(), caller));
  EXPECT_TRUE(EQ(Vstandard_output, Qt));  // the caller's unbind took the binding away
  buffer *b = XBUFFER(buf);
  EXPECT_EQ(BUF_Z(b), 1);
  EXPECT_TRUE(EQ(BVAR(b, undo_list), Qt));
  EXPECT_TRUE(NILP(BVAR(b, read_only)));
  EXPECT_TRUE(NILP(Flocal_variable_p(local, buf)));
  EXPECT_EQ(show(BVAR(b, directory)), show(BVAR(XBUFFER(caller), directory)));
  Fkill_buffer(buf);
}

// ---------------------------------------------------------------------------
// The stack as others see it.

TEST_F(Bytecode, StackStatisticsCountFramesAndRuns) {
  lisp_object stats = symbol_named("internal-stack-stats");
  lisp_object inner = bc_function(bc_arity(0, 0), "const $0\ncall 0\nreturn", {stats});
  lisp_object outer = bc_function(bc_arity(0, 0), "const $0\ncall 0\nreturn", {inner});
  testing::internal::CaptureStderr();
  call0(outer);
  // outer and inner in one run, then the dummy bottom frame.
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "3 stack frames, 2 runs\n");
  testing::internal::CaptureStderr();
  Finternal_stack_stats();
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "1 stack frames, 1 runs\n");
}

// Values that only the byte-code stack holds survive collections, in the
// innermost frame and in the frames of its callers.
TEST_F(Bytecode, TheCollectorMarksEveryFrame) {
  lisp_object gc = symbol_named("garbage-collect");
  Fset(symbol_named("bc-stress"), gc_stress ? Qt : Qnil);
  // Makes garbage after the collection, so that freed cells are reused.
  lisp_object churn = Feval(
      form("#'(lambda () (let ((i 0)) (while (< i (if bc-stress 200 20000)) (cons i i) (setq i (1+ i)))))"), Qt);
  lisp_object inner = bc_function(bc_arity(0, 0), R"(
      const 5
      const 6
      list-2
      const $0
      call 0
      discard
      const $1
      call 0
      discard
      return
  )", {gc, churn});
  lisp_object outer = bc_function(bc_arity(0, 0), R"(
      const 1
      const 2
      const 3
      list-3
      const $0
      call 0
      cons
      return
  )", {inner});
  for (int i = 0; i < 3; i++) EXPECT_EQ(call_with(outer), "((1 2 3) 5 6)");
  EXPECT_EQ(check_heap(nullptr), nullptr);
}

}  // namespace
