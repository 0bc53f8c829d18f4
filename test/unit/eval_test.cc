// The binding stack, non-local exits, signals, handler-bind, the debugger
// entry and the backtrace primitives, seen through their native entry points.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "alloc.h"
#include "data.h"
#include "eval.h"
#include "lisp_test_util.h"
#include "lisp_world.h"

namespace {

std::vector<std::string> trail;  // what unwind actions and handlers did, in order

void note_obj(lisp_object v) { trail.push_back("obj " + repr(v)); }
void note_ptr(void *p) { trail.push_back("ptr " + std::string(static_cast<const char *>(p))); }
void note_int(int i) { trail.push_back("int " + std::to_string(i)); }
void note_intmax(intmax_t i) { trail.push_back("intmax " + std::to_string(i)); }
void note_void() { trail.push_back("void"); }

lisp_object list_of(std::initializer_list<lisp_object> items) {
  lisp_object l = Qnil;
  for (auto it = items.end(); it != items.begin();) l = Fcons(*--it, l);
  return l;
}

class Eval : public ::testing::Test {
 protected:
  void SetUp() override {
    ensure_lisp_world();
    trail.clear();
    depth0 = specpdl_depth();
    handlers0 = current_thread->handlers;
    Vdebug_on_error = Vdebug_on_signal = Vsignal_hook_function = Vinhibit_debugger = Qnil;
    Vdebug_ignored_errors = Vquit_flag = Vinhibit_quit = Vinternal_interpreter_environment = Qnil;
    internal_when_entered_debugger = -1;
    debug_on_quit = false;
    saved_debugger = Vdebugger;
  }
  void TearDown() override {
    // Every test leaves the machine as it found it.
    EXPECT_EQ(specpdl_depth(), depth0);
    EXPECT_EQ(current_thread->handlers, handlers0);
    EXPECT_EQ(current_thread->eval_depth, 0);
    Vdebugger = saved_debugger;
  }
  lisp_object saved_debugger;
  ptrdiff_t depth0;
  handler *handlers0;
};

// ---------------------------------------------------------------------------
// The binding stack.

TEST_F(Eval, EveryKindUnwindsNewestFirstAcrossGrowth) {
  static char text[] = "scratch";
  lisp_object var = make_test_symbol("v");
  XSYMBOL(var)->val.value = make_fixnum(0);
  ptrdiff_t depth = specpdl_depth();
  // Far more entries than the initial 50, so the stack moves while they exist.
  for (int i = 0; i < 30; i++) {
    record_unwind_protect(note_obj, make_fixnum(i));
    record_unwind_protect_ptr(note_ptr, text);
    record_unwind_protect_int(note_int, -i);
    record_unwind_protect_intmax(note_intmax, intmax_t(1) << 40);
    record_unwind_protect_void(note_void);
    record_unwind_protect_array(static_cast<lisp_object *>(xzalloc(3 * sizeof(lisp_object))), 3);
    specbind(var, make_fixnum(i + 1));
    ptrdiff_t placeholder = specpdl_depth();
    record_unwind_protect_nothing();
    if (i % 2) set_unwind_protect(placeholder, note_obj, make_fixnum(100 + i));
  }
  EXPECT_EQ(specpdl_depth(), depth + 30 * 8);
  EXPECT_EQ(XFIXNUM(XSYMBOL(var)->val.value), 30);
  unbind_to(depth, Qnil);
  EXPECT_EQ(XFIXNUM(XSYMBOL(var)->val.value), 0);
  ASSERT_EQ(trail.size(), 30u * 5 + 15);
  // The newest group (i = 29, odd) first: its filled placeholder, then void ... obj.
  std::vector<std::string> newest(trail.begin(), trail.begin() + 6);
  EXPECT_EQ(newest, (std::vector<std::string>{"obj 129", "void", "intmax 1099511627776", "int -29", "ptr scratch",
                                               "obj 29"}));
  EXPECT_EQ(trail.back(), "obj 0");
}

TEST_F(Eval, SavedDepthsStayValidWhenTheStackGrows) {
  ptrdiff_t depth = specpdl_depth();
  ptrdiff_t room = current_thread->specpdl_end - current_thread->specpdl_top;
  std::vector<ptrdiff_t> marks;
  for (ptrdiff_t i = 0; i < room + 5; i++) {
    marks.push_back(specpdl_depth());
    record_unwind_protect(note_obj, make_fixnum(i));
    EXPECT_LT(current_thread->specpdl_top, current_thread->specpdl_end);
  }
  // A saved depth addresses the same entry after the move.
  specpdl_entry *e = specpdl_at(marks[3]);
  EXPECT_EQ(e->kind, specpdl_kind::unwind);
  EXPECT_EQ(XFIXNUM(e->w2.obj), 3);
  clear_unwind_protect(marks[3]);
  unbind_to(marks[10], Qnil);
  EXPECT_EQ(trail.size(), size_t(room + 5 - 10));
  trail.clear();
  unbind_to(depth, Qnil);
  EXPECT_EQ(trail.size(), 9u);  // entry 3 was cleared
}

// An unwind action that itself pushes (and grows the stack) past the slot it
// was popped from must not disturb the entries still to be undone.
void push_many_and_unbind(lisp_object n) {
  ptrdiff_t depth = specpdl_depth();
  for (intmax_t i = 0; i < XFIXNUM(n); i++) record_unwind_protect_void(note_void);
  unbind_to(depth, Qnil);
}

TEST_F(Eval, UnwindActionThatGrowsTheStackMidWay) {
  lisp_object var = make_test_symbol("v");
  ptrdiff_t depth = specpdl_depth();
  specbind(var, make_fixnum(1));
  record_unwind_protect(note_obj, make_fixnum(7));
  specbind(var, make_fixnum(2));
  record_unwind_protect(push_many_and_unbind, make_fixnum(200));
  unbind_to(depth, Qnil);
  EXPECT_EQ(trail.size(), 201u);
  EXPECT_EQ(trail.back(), "obj 7");
  EXPECT_EQ(XSYMBOL(var)->val.value, Qunbound);
}

void signal_in_unwind(lisp_object) { xsignal1(Qerror, build_string("in unwind")); }

TEST_F(Eval, ErrorInsideUnbindLeavesPoppedEntriesPopped) {
  ptrdiff_t depth = specpdl_depth();
  lisp_object err = error_from([&] {
    ptrdiff_t inner = specpdl_depth();
    record_unwind_protect(note_obj, make_fixnum(1));
    record_unwind_protect(signal_in_unwind, Qnil);
    record_unwind_protect(note_obj, make_fixnum(3));
    unbind_to(inner, Qnil);
  });
  EXPECT_EQ(repr(err), "(error \"in unwind\")");
  // 3 ran, the failing entry did not run twice, 1 was run by the handler's unwinding.
  EXPECT_EQ(trail, (std::vector<std::string>{"obj 3", "obj 1"}));
  EXPECT_EQ(specpdl_depth(), depth);
}

void set_quit_flag(lisp_object v) { Vquit_flag = v; }

TEST_F(Eval, QuitFlagSurvivesUnbindTo) {
  struct {
    lisp_object before, set_during, after;
  } cases[] = {
      {Qt, Qnil, Qt},          // pending before: restored after
      {Qnil, Qt, Qt},          // arrived during: stays
      {Qt, Qerror, Qerror},    // both: the newer wins
      {Qnil, Qnil, Qnil},
  };
  for (auto c : cases) {
    ptrdiff_t depth = specpdl_depth();
    lisp_object seen = Qunbound;
    record_unwind_protect(set_quit_flag, c.set_during);
    Vquit_flag = c.before;
    static lisp_object *seen_ptr;
    seen_ptr = &seen;
    record_unwind_protect(+[](lisp_object) { *seen_ptr = Vquit_flag; }, Qnil);
    unbind_to(depth, Qnil);
    EXPECT_EQ(seen, Qnil);  // actions run with quit-flag cleared
    EXPECT_EQ(Vquit_flag, c.after) << repr(c.before) << " " << repr(c.set_during);
    Vquit_flag = Qnil;
  }
}

TEST_F(Eval, SpecbindPlainVoidAndAlias) {
  lisp_object base = make_test_symbol("base"), alias = make_test_symbol("alias");
  set_sym_redirect(XSYMBOL(alias), SYMBOL_VARALIAS);
  XSYMBOL(alias)->val.alias = XSYMBOL(base);
  ptrdiff_t depth = specpdl_depth();
  specbind(alias, make_fixnum(5));  // binds the base
  EXPECT_EQ(XSYMBOL(base)->val.value, make_fixnum(5));
  EXPECT_EQ(specpdl_at(depth)->w1.obj, base);  // never an alias in the entry
  specbind(base, make_fixnum(6));
  unbind_to(depth, Qnil);
  EXPECT_EQ(XSYMBOL(base)->val.value, Qunbound);  // void again
}

TEST_F(Eval, SpecbindForwardedVariables) {
  // An int, a bool and an object cell of the built-in variables.
  ptrdiff_t depth = specpdl_depth();
  intmax_t old_max = max_lisp_eval_depth;
  specbind(Qmax_lisp_eval_depth, make_fixnum(77));
  specbind(Qdebugger_may_continue, Qnil);
  specbind(Qinhibit_debugger, Qt);
  EXPECT_EQ(max_lisp_eval_depth, 77);
  EXPECT_FALSE(debugger_may_continue);
  EXPECT_EQ(Vinhibit_debugger, Qt);
  EXPECT_EQ(find_symbol_value(Qmax_lisp_eval_depth), make_fixnum(77));
  // A bad value for an int cell signals, and the entry still restores.
  lisp_object err = error_from([] { specbind(Qmax_lisp_eval_depth, Qt); });
  EXPECT_EQ(repr(err), "(wrong-type-argument integerp t)");
  unbind_to(depth, Qnil);
  EXPECT_EQ(max_lisp_eval_depth, old_max);
  EXPECT_TRUE(debugger_may_continue);
  EXPECT_EQ(Vinhibit_debugger, Qnil);
}

TEST_F(Eval, BindingAConstantSignals) {
  static lisp_object konst;
  konst = make_test_symbol("konst");
  XSYMBOL(konst)->val.value = konst;
  set_sym_trapped_write(XSYMBOL(konst), SYMBOL_NOWRITE);
  lisp_object err = error_from([] { specbind(konst, make_fixnum(1)); });
  EXPECT_EQ(repr(err), "(setting-constant konst)");
  EXPECT_EQ(XSYMBOL(konst)->val.value, konst);
}

std::vector<std::string> watched;
lisp_object watcher(lisp_object sym, lisp_object newval, lisp_object op, lisp_object where) {
  watched.push_back(repr(list_of({sym, newval, op, where})));
  return Qnil;
}
TEST_SUBR(Swatcher, 4, watcher);

TEST_F(Eval, WatchersAreToldOfLetAndUnlet) {
  lisp_object v = make_test_symbol("w");
  XSYMBOL(v)->val.value = make_fixnum(1);
  XSYMBOL(v)->plist = list_of({Qwatchers, list_of({subr_object(Swatcher)})});
  set_sym_trapped_write(XSYMBOL(v), SYMBOL_TRAPPED_WRITE);
  watched.clear();
  ptrdiff_t depth = specpdl_depth();
  specbind(v, make_fixnum(2));
  EXPECT_EQ(XSYMBOL(v)->val.value, make_fixnum(2));
  unbind_to(depth, Qnil);
  EXPECT_EQ(XSYMBOL(v)->val.value, make_fixnum(1));
  EXPECT_EQ(watched, (std::vector<std::string>{"(w 2 let nil)", "(w 1 unlet nil)"}));
  EXPECT_EQ(sym_trapped_write(XSYMBOL(v)), SYMBOL_TRAPPED_WRITE);
}

TEST_F(Eval, DefaultToplevelValue) {
  lisp_object v = make_test_symbol("tl");
  XSYMBOL(v)->val.value = make_fixnum(1);
  ptrdiff_t depth = specpdl_depth();
  specbind(v, make_fixnum(2));
  specbind(v, make_fixnum(3));
  EXPECT_EQ(Fdefault_toplevel_value(v), make_fixnum(1));
  Fset_default_toplevel_value(v, make_fixnum(10));
  EXPECT_EQ(XSYMBOL(v)->val.value, make_fixnum(3));
  unbind_to(depth, Qnil);
  EXPECT_EQ(XSYMBOL(v)->val.value, make_fixnum(10));

  lisp_object void_var = make_test_symbol("void");
  EXPECT_EQ(repr(error_from([&] { Fdefault_toplevel_value(void_var); })), "(void-variable void)");
  // Void outside, bound inside: still void at top level.
  specbind(void_var, make_fixnum(1));
  EXPECT_EQ(repr(error_from([&] { Fdefault_toplevel_value(void_var); })), "(void-variable void)");
  unbind_to(depth, Qnil);
  Fset_default_toplevel_value(void_var, make_fixnum(4));
  EXPECT_EQ(XSYMBOL(void_var)->val.value, make_fixnum(4));
}

// ---------------------------------------------------------------------------
// catch and throw.

lisp_object throw_arg(lisp_object tag_and_value) {
  record_unwind_protect(note_obj, Qt);
  Fthrow(XCAR(tag_and_value), XCDR(tag_and_value));
  return Qnil;
}
lisp_object catch_inner(lisp_object outer_tag) {
  return internal_catch(make_fixnum(99), throw_arg, Fcons(outer_tag, make_fixnum(5)));
}

TEST_F(Eval, CatchAndThrow) {
  lisp_object tag = make_test_symbol("tag");
  // The inner catch is passed over; its unwind entry runs on the way out.
  EXPECT_EQ(internal_catch(tag, catch_inner, tag), make_fixnum(5));
  EXPECT_EQ(trail, std::vector<std::string>{"obj t"});
  // Returning normally gives the function's value.
  EXPECT_EQ(internal_catch(tag, [](lisp_object x) { return x; }, make_fixnum(3)), make_fixnum(3));
  // No catch: no-catch with the tag and the value.
  EXPECT_EQ(repr(error_from([] { Fthrow(make_fixnum(1), make_fixnum(2)); })), "(no-catch 1 2)");
}

lisp_object catch_all_body(void *tag) {
  Fthrow(*static_cast<lisp_object *>(tag), make_fixnum(2));
  return Qnil;
}
lisp_object catch_all_exit(nonlocal_exit kind, lisp_object value) {
  return Fcons(kind == NONLOCAL_EXIT_THROW ? Qt : Qnil, value);
}

TEST_F(Eval, CatchAllGetsThrowsAndSignalsButNotNilTag) {
  lisp_object tag = make_test_symbol("x");
  EXPECT_EQ(repr(internal_catch_all(catch_all_body, &tag, catch_all_exit)), "(t x . 2)");
  lisp_object nil_tag = Qnil;
  // (throw nil ...) is never caught: it signals no-catch, which the catch-all takes as a signal.
  EXPECT_EQ(repr(internal_catch_all(catch_all_body, &nil_tag, catch_all_exit)), "(nil no-catch nil 2)");
}

handler *seen_handler;
lisp_object note_innermost(lisp_object) {
  seen_handler = current_thread->handlers;
  return Qnil;
}

TEST_F(Eval, HandlerRecordsAreReused) {
  internal_catch(Qt, note_innermost, Qnil);
  handler *first = seen_handler;
  for (int i = 0; i < 3; i++) {
    internal_catch(Qt, note_innermost, Qnil);
    EXPECT_EQ(seen_handler, first);
    internal_condition_case_1(note_innermost, Qnil, Qerror, [](lisp_object e) { return e; });
    EXPECT_EQ(seen_handler, first);
  }
}

// An unwind action that throws replaces the exit in progress.
void throw_to_outer(lisp_object tag) { Fthrow(tag, make_fixnum(2)); }
lisp_object leave_with_cleanup_throw(lisp_object tag) {
  record_unwind_protect(throw_to_outer, tag);
  if (NILP(XSYMBOL(tag)->val.value)) Fthrow(make_fixnum(7), make_fixnum(1));  // to the inner catch
  xsignal1(Qerror, build_string("replaced"));
}
lisp_object catch_seven(lisp_object tag) { return internal_catch(make_fixnum(7), leave_with_cleanup_throw, tag); }

TEST_F(Eval, UnwindProtectCleanupThatThrowsReplacesTheExit) {
  lisp_object tag = make_test_symbol("outer");
  XSYMBOL(tag)->val.value = Qnil;  // leave by throw
  EXPECT_EQ(internal_catch(tag, catch_seven, tag), make_fixnum(2));
  XSYMBOL(tag)->val.value = Qt;  // leave by signal
  lisp_object err = error_from([&] { EXPECT_EQ(internal_catch(tag, catch_seven, tag), make_fixnum(2)); });
  EXPECT_EQ(err, Qnil);
}

// ---------------------------------------------------------------------------
// Signals and error symbols.

TEST_F(Eval, StandardErrorSymbols) {
  struct {
    lisp_object sym;
    const char *conditions, *message;
  } cases[] = {
      {Qerror, "(error)", "error"},
      {Qquit, "(quit)", "Quit"},
      {Qminibuffer_quit, "(minibuffer-quit quit)", "Quit"},
      {Quser_error, "(user-error error)", ""},
      {Qtext_read_only, "(text-read-only buffer-read-only error)", "Text is read-only"},
      {Qsingularity_error, "(singularity-error domain-error arith-error error)", "Arithmetic singularity error"},
      {Qoverflow_error, "(overflow-error range-error arith-error error)", "Arithmetic overflow error"},
      {Qexcessive_lisp_nesting, "(excessive-lisp-nesting recursion-error error)",
       "Lisp nesting exceeds `max-lisp-eval-depth'"},
      {Qno_catch, "(no-catch error)", "No catch for tag"},
  };
  for (auto c : cases) {
    lisp_object plist = XSYMBOL(c.sym)->plist, conditions = Qnil, message = Qnil;
    for (; CONSP(plist); plist = XCDR(XCDR(plist))) {
      if (EQ(XCAR(plist), Qerror_conditions)) conditions = XCAR(XCDR(plist));
      if (EQ(XCAR(plist), Qerror_message)) message = XCAR(XCDR(plist));
    }
    EXPECT_EQ(repr(conditions), c.conditions);
    EXPECT_EQ(repr(message), "\"" + std::string(c.message) + "\"");
  }
}

TEST_F(Eval, SignalForms) {
  lisp_object my_error = make_test_symbol("my-error");
  define_error(my_error, "My error", Qarith_error);
  EXPECT_EQ(repr(error_from([] { Fsignal(Qnil, Qdebug); })), "(error . debug)");
  EXPECT_EQ(repr(error_from([&] { Fsignal(Qnil, list_of({my_error, make_fixnum(1)})); })), "(my-error 1)");
  EXPECT_EQ(repr(error_from([] { xsignal2(Qwrong_type_argument, Qlistp, make_fixnum(3)); })),
            "(wrong-type-argument listp 3)");
  EXPECT_EQ(repr(error_from([] { error("Bad %s: %d", "thing", 42); })), "(error \"Bad thing: 42\")");
  EXPECT_EQ(repr(error_from([] { signal_error("Bad", make_fixnum(1)); })), "(error \"Bad\" 1)");
  EXPECT_EQ(repr(error_from([] { signal_error("Bad", list_of({Qt, Qt})); })), "(error \"Bad\" t t)");
  EXPECT_EQ(repr(error_from([] { overflow_error(); })), "(overflow-error)");
  // A condition-case for a parent condition takes the child.
  lisp_object got = internal_condition_case_1(
      [](lisp_object e) { return Fsignal(e, Qnil); }, my_error, list_of({Qarith_error}),
      [](lisp_object e) { return e; });
  EXPECT_EQ(repr(got), "(my-error)");
}

std::vector<std::string> hooked;
lisp_object hook(lisp_object sym, lisp_object data) {
  hooked.push_back(repr(Fcons(sym, data)));
  return Qnil;
}
TEST_SUBR(Shook, 2, hook);

TEST_F(Eval, SignalHookSeesEverySignalButWholeObjectOnes) {
  lisp_object my_error = make_test_symbol("my-error");
  hooked.clear();
  Vsignal_hook_function = subr_object(Shook);
  error_from([] { xsignal1(Qerror, make_fixnum(1)); });
  error_from([&] { Fsignal(Qnil, list_of({my_error, make_fixnum(1)})); });
  Vsignal_hook_function = Qnil;
  EXPECT_EQ(hooked, std::vector<std::string>{"(error 1)"});
}

lisp_object signal_from_frame(lisp_object) {
  lisp_object fn = make_test_symbol("signaller");
  record_in_backtrace(fn, nullptr, 0);
  lisp_object call[] = {Qsignal, Qerror, Qnil};
  Ffuncall(3, call);
  return Qnil;
}

TEST_F(Eval, SignalingFunctionIsTheFrameBelowSignal) {
  ptrdiff_t depth = specpdl_depth();
  error_from([] { signal_from_frame(Qnil); });
  EXPECT_EQ(repr(Vsignaling_function), "signaller");
  EXPECT_EQ(specpdl_depth(), depth);
}

TEST_F(Eval, ThrowToTopLevelWhenNothingHandlesTheError) {
  lisp_object v = internal_catch(Qtop_level, [](lisp_object) -> lisp_object { xsignal0(Qvoid_function); }, Qnil);
  EXPECT_EQ(v, Qt);
}

TEST_F(Eval, UncaughtErrorWithoutTopLevelStopsTheProgram) {
  ::testing::FLAGS_gtest_death_test_style = "threadsafe";
  EXPECT_EXIT(xsignal2(Qwrong_type_argument, Qlistp, make_fixnum(3)), ::testing::ExitedWithCode(1),
              "rerid: Wrong type argument: listp, 3");
  EXPECT_EXIT(error("Bad %s", "thing"), ::testing::ExitedWithCode(1), "rerid: Bad thing");
}

// ---------------------------------------------------------------------------
// condition-case with the pieces of the form.

lisp_object body_signals(lisp_object sym) {
  if (NILP(sym)) return make_fixnum(5);
  xsignal1(sym, make_fixnum(1));
}
lisp_object clause_var;
// A clause "evaluates" to (FORMS . VALUE-OF-VAR).
lisp_object run_clause(lisp_object forms) {
  lisp_object v = NILP(clause_var) ? Qnil : find_symbol_value(clause_var);
  return Fcons(forms, v);
}

TEST_F(Eval, LispConditionCaseChoosesTheFirstMatchingClause) {
  lisp_object var = make_test_symbol("err");
  clause_var = var;
  lisp_object handlers = list_of({list_of({Qvoid_variable, make_fixnum(10)}),
                                  list_of({list_of({Qarith_error, Qwrong_type_argument}), make_fixnum(20)}),
                                  list_of({Qerror, make_fixnum(30)}), Qnil});
  struct {
    lisp_object signal;
    const char *result;
  } cases[] = {
      {Qvoid_variable, "((10) void-variable 1)"},
      {Qwrong_type_argument, "((20) wrong-type-argument 1)"},
      {Qoverflow_error, "((20) overflow-error 1)"},
      {Qno_catch, "((30) no-catch 1)"},
      {Qnil, "5"},
  };
  for (auto c : cases)
    EXPECT_EQ(repr(internal_lisp_condition_case(var, body_signals, c.signal, handlers, run_clause)), c.result);
  EXPECT_EQ(XSYMBOL(var)->val.value, Qunbound);
}

TEST_F(Eval, LispConditionCaseSuccessClause) {
  lisp_object var = make_test_symbol("val");
  clause_var = var;
  lisp_object success = list_of({QCsuccess, make_fixnum(1)});
  lisp_object both = list_of({list_of({Qerror, make_fixnum(2)}), success});
  EXPECT_EQ(repr(internal_lisp_condition_case(var, body_signals, Qnil, both, run_clause)), "((1) . 5)");
  EXPECT_EQ(repr(internal_lisp_condition_case(var, body_signals, Qerror, both, run_clause)), "((2) error 1)");
  // Only a success clause: catches nothing.
  lisp_object err = error_from([&] {
    internal_lisp_condition_case(var, body_signals, Qerror, list_of({success}), run_clause);
  });
  EXPECT_EQ(repr(err), "(error 1)");
  // VAR nil binds nothing.
  clause_var = Qnil;
  EXPECT_EQ(repr(internal_lisp_condition_case(Qnil, body_signals, Qnil, both, run_clause)), "((1))");
}

TEST_F(Eval, LispConditionCaseBindsLexicallyInALexicalEnvironment) {
  lisp_object var = make_test_symbol("e");
  clause_var = Qnil;
  Vinternal_interpreter_environment = list_of({Qt});
  lisp_object got = internal_lisp_condition_case(
      var, body_signals, Qerror, list_of({list_of({Qerror})}),
      [](lisp_object) { return Vinternal_interpreter_environment; });
  EXPECT_EQ(repr(got), "((e error 1) t)");
  EXPECT_EQ(repr(Vinternal_interpreter_environment), "(t)");
  EXPECT_EQ(XSYMBOL(var)->val.value, Qunbound);  // not bound dynamically
  Vinternal_interpreter_environment = Qnil;
}

TEST_F(Eval, LispConditionCaseRejectsBadForms) {
  EXPECT_EQ(repr(error_from([] {
              internal_lisp_condition_case(make_fixnum(1), body_signals, Qnil, Qnil, run_clause);
            })),
            "(wrong-type-argument symbolp 1)");
  EXPECT_EQ(repr(error_from([] {
              internal_lisp_condition_case(Qnil, body_signals, Qnil, list_of({make_fixnum(3)}), run_clause);
            })),
            "(error \"Invalid condition handler: 3\")");
}

// ---------------------------------------------------------------------------
// handler-bind.

lisp_object other_error;
int handler_calls[2];
lisp_object first_handler(lisp_object err) {
  handler_calls[0]++;
  trail.push_back("first " + repr(err));
  if (!NILP(other_error)) xsignal0(other_error);
  return Qnil;
}
lisp_object second_handler(lisp_object err) {
  handler_calls[1]++;
  trail.push_back("second " + repr(err));
  return Qnil;
}
TEST_SUBR(Sfirst_handler, 1, first_handler);
TEST_SUBR(Ssecond_handler, 1, second_handler);

// BODYFUN: under its own condition-case for OTHER-ERROR, signals arith-error.
lisp_object body_function() {
  return internal_condition_case_1([](lisp_object) -> lisp_object { xsignal0(Qarith_error); }, Qnil,
                                   list_of({other_error}), [](lisp_object) {
                                     trail.push_back("inner condition-case");
                                     return Qnil;
                                   });
}
TEST_SUBR(Sbody_function, 0, body_function);

lisp_object run_handler_bind(lisp_object) {
  lisp_object args[] = {subr_object(Sbody_function), Qerror, subr_object(Sfirst_handler), Qnil, Qt,
                        Qarith_error, subr_object(Ssecond_handler)};
  return Fhandler_bind_1(7, args);
}

TEST_F(Eval, HandlerBindHandlersThatReturnDecline) {
  other_error = Qnil;
  handler_calls[0] = handler_calls[1] = 0;
  lisp_object err = error_from([] { run_handler_bind(Qnil); });
  EXPECT_EQ(repr(err), "(arith-error)");
  EXPECT_EQ(trail, (std::vector<std::string>{"first (arith-error)", "second (arith-error)"}));
}

TEST_F(Eval, HandlerBindHandlerErrorSkipsItsOwnFormAndYoungerHandlers) {
  other_error = make_test_symbol("other-error");
  define_error(other_error, "Other", Qerror);
  lisp_object err = error_from([] { run_handler_bind(Qnil); });
  // Neither the condition-case inside the form nor the second handler saw it.
  EXPECT_EQ(repr(err), "(other-error)");
  EXPECT_EQ(trail, (std::vector<std::string>{"first (arith-error)"}));
  other_error = Qnil;
}

TEST_F(Eval, HandlerBindNeedsPairs) {
  lisp_object args[] = {subr_object(Sbody_function), Qerror};
  EXPECT_EQ(repr(error_from([&] { Fhandler_bind_1(2, args); })),
            "(error \"Trailing CONDITIONS without HANDLER in `handler-bind`\")");
}

// ---------------------------------------------------------------------------
// The debugger entry.

std::vector<std::string> debugger_calls;
lisp_object debugger_result;
lisp_object test_debugger(ptrdiff_t nargs, lisp_object *args) {
  lisp_object l = Qnil;
  for (ptrdiff_t i = nargs; i > 0; i--) l = Fcons(args[i - 1], l);
  debugger_calls.push_back(repr(l) + " inhibit=" + repr(Vinhibit_debugger) +
                           " max=" + std::to_string(max_lisp_eval_depth));
  return debugger_result;
}
TEST_SUBR_MANY(Stest_debugger, test_debugger);

class Debugger : public Eval {
 protected:
  void SetUp() override {
    Eval::SetUp();
    Vdebugger = subr_object(Stest_debugger);
    debugger_calls.clear();
    debugger_result = Qnil;
  }
  // Signal SYM under a native handler for CONDITIONS and reset the entry count.
  void signal_under(lisp_object conditions, lisp_object sym) {
    internal_when_entered_debugger = -1;
    static lisp_object s;
    s = sym;
    internal_condition_case([]() -> lisp_object { xsignal1(s, make_fixnum(1)); }, conditions,
                            [](lisp_object e) { return e; });
  }
};

TEST_F(Debugger, DebugOnErrorDecides) {
  signal_under(Qerror, Qarith_error);
  EXPECT_TRUE(debugger_calls.empty());  // debug-on-error nil
  Vdebug_on_error = Qt;
  signal_under(Qerror, Qarith_error);
  Vdebug_on_error = list_of({Qwrong_type_argument});
  signal_under(Qerror, Qarith_error);  // not listed
  Vdebug_on_error = list_of({Qarith_error});
  signal_under(Qerror, Qoverflow_error);  // a listed parent
  EXPECT_EQ(debugger_calls, (std::vector<std::string>{"(error (arith-error 1)) inhibit=t max=1600",
                                                       "(error (overflow-error 1)) inhibit=t max=1600"}));
  EXPECT_EQ(Vinhibit_debugger, Qnil);
}

TEST_F(Debugger, WhatKeepsTheDebuggerAway) {
  Vdebug_on_error = Qt;
  Vdebug_ignored_errors = list_of({Qarith_error});
  signal_under(Qerror, Qoverflow_error);  // ignored by a condition
  Vdebug_ignored_errors = Qnil;
  Vinhibit_debugger = Qt;
  signal_under(Qerror, Qarith_error);
  Vinhibit_debugger = Qnil;
  // A condition-case with a list clause hides the error, unless debug-on-signal.
  signal_under(list_of({Qarith_error}), Qarith_error);
  EXPECT_TRUE(debugger_calls.empty());
  Vdebug_on_signal = Qt;
  signal_under(list_of({Qarith_error}), Qarith_error);
  EXPECT_EQ(debugger_calls.size(), 1u);
  // Once entered, not again until input events have arrived.
  internal_condition_case([]() -> lisp_object { xsignal0(Qarith_error); }, Qerror, [](lisp_object e) { return e; });
  EXPECT_EQ(debugger_calls.size(), 1u);
}

TEST_F(Debugger, DebugInTheClauseListEntersBeforeTheClause) {
  Vdebug_on_error = Qt;
  clause_var = Qnil;
  lisp_object handlers = list_of({list_of({list_of({Qdebug, Qarith_error}), make_fixnum(1)})});
  lisp_object got = internal_lisp_condition_case(
      Qnil, body_signals, Qarith_error, handlers, [](lisp_object forms) {
        debugger_calls.push_back("clause");
        return forms;
      });
  EXPECT_EQ(repr(got), "(1)");
  ASSERT_EQ(debugger_calls.size(), 2u);
  EXPECT_EQ(debugger_calls[1], "clause");
}

TEST_F(Debugger, QuitIsContinuable) {
  debug_on_quit = true;
  lisp_object v = internal_condition_case([] { return quit(); }, Qnil, [](lisp_object) { return Qt; });
  EXPECT_EQ(v, Qnil);  // the debugger returned, so quit returned
  EXPECT_EQ(debugger_calls, std::vector<std::string>{"(error (quit)) inhibit=t max=1600"});
  debug_on_quit = false;
}

TEST_F(Debugger, EnteringAtTheDepthLimitBorrowsFromTheReserve) {
  struct {
    intmax_t reserve, expected_max;
  } cases[] = {{200, 1700}, {50, 1650}};
  for (auto c : cases) {
    debugger_calls.clear();
    lisp_eval_depth_reserve = c.reserve;
    current_thread->eval_depth = max_lisp_eval_depth;
    call_debugger(list_of({Qt}));
    current_thread->eval_depth = 0;
    ASSERT_EQ(debugger_calls.size(), 1u);
    EXPECT_EQ(debugger_calls[0], "(t) inhibit=t max=" + std::to_string(c.expected_max));
    EXPECT_EQ(max_lisp_eval_depth, 1600);
    EXPECT_EQ(lisp_eval_depth_reserve, c.reserve);
  }
  lisp_eval_depth_reserve = 200;
}

lisp_object mark_own_frame(lisp_object) { return Fbacktrace_debug(make_fixnum(0), Qt, Qnil); }
TEST_SUBR(Smark_own_frame, 1, mark_own_frame);

TEST_F(Debugger, FrameMarkedDebugOnExitCallsTheDebuggerOnReturn) {
  debugger_result = make_fixnum(42);
  lisp_object call[] = {subr_object(Smark_own_frame), Qnil};
  EXPECT_EQ(Ffuncall(2, call), make_fixnum(42));  // the debugger's value replaces it
  ASSERT_EQ(debugger_calls.size(), 1u);
  EXPECT_EQ(debugger_calls[0].substr(0, 8), "(exit t)");
}

// ---------------------------------------------------------------------------
// Quit checks.

TEST_F(Eval, ProbablyQuit) {
  Vquit_flag = Qt;
  EXPECT_EQ(repr(error_from([] { probably_quit(); })), "(quit)");
  EXPECT_EQ(Vquit_flag, Qnil);
  Vquit_flag = Qt;
  Vinhibit_quit = Qt;
  EXPECT_EQ(error_from([] { probably_quit(); }), Qnil);  // deferred
  EXPECT_EQ(Vquit_flag, Qt);
  Vinhibit_quit = Qnil;
  // quit-flag equal to throw-on-input's value throws t to that tag.
  lisp_object tag = make_test_symbol("input-arrived");
  XSYMBOL(Qthrow_on_input)->val.value = tag;
  Vquit_flag = tag;
  EXPECT_EQ(internal_catch(tag, [](lisp_object) { probably_quit(); return Qnil; }, Qnil), Qt);
  XSYMBOL(Qthrow_on_input)->val.value = Qunbound;
  EXPECT_EQ(garbage_collection_inhibited, 0);
}

// ---------------------------------------------------------------------------
// Backtrace primitives.

std::vector<std::string> frames_seen;
lisp_object collect_frame(lisp_object evald, lisp_object func, lisp_object args, lisp_object flags) {
  frames_seen.push_back(repr(list_of({evald, func, args, flags})));
  // Bind many variables meanwhile: the stack grows under the walk.
  ptrdiff_t depth = specpdl_depth();
  lisp_object v = make_test_symbol("tmp");
  for (int i = 0; i < 100; i++) specbind(v, make_fixnum(i));
  return unbind_to(depth, func);
}
TEST_SUBR(Scollect_frame, 4, collect_frame);

class Backtrace : public Eval {
 protected:
  void SetUp() override {
    Eval::SetUp();
    frames_seen.clear();
    f_outer = make_test_symbol("outer");
    f_middle = make_test_symbol("middle");
    f_inner = make_test_symbol("inner");
    // Distinct definitions, so that BASE matches by function.
    for (lisp_object f : {f_outer, f_middle, f_inner}) XSYMBOL(f)->function = list_of({Qlambda, f});
    x = make_test_symbol("x");
    y = make_test_symbol("y");
    unevaluated = list_of({Qt, make_fixnum(9)});
    args[0] = make_fixnum(1);
    args[1] = make_fixnum(2);
    // outer(1 2), then x bound, middle (unevaluated), y bound, inner().
    record_in_backtrace(f_outer, args, 2);
    specbind(x, make_fixnum(10));
    record_in_backtrace(f_middle, &unevaluated, BACKTRACE_UNEVALLED);
    specbind(y, make_fixnum(20));
    record_in_backtrace(f_inner, nullptr, 0);
  }
  void TearDown() override {
    unbind_to(depth0, Qnil);
    Eval::TearDown();
  }
  lisp_object f_outer, f_middle, f_inner, x, y, unevaluated, args[2];
};

TEST_F(Backtrace, MapbacktraceVisitsEveryFrameNewestFirst) {
  Fmapbacktrace(subr_object(Scollect_frame), Qnil);
  EXPECT_EQ(frames_seen, (std::vector<std::string>{"(t inner nil nil)", "(nil middle (t 9) nil)",
                                                    "(t outer (1 2) nil)"}));
  frames_seen.clear();
  Fmapbacktrace(subr_object(Scollect_frame), f_middle);
  EXPECT_EQ(frames_seen.size(), 2u);
}

TEST_F(Backtrace, FrameLookupWithBaseAndOffset) {
  lisp_object collect = subr_object(Scollect_frame);
  struct {
    lisp_object nframes, base;
    const char *func;
  } cases[] = {
      {make_fixnum(0), Qnil, "inner"},
      {make_fixnum(2), Qnil, "outer"},
      {make_fixnum(3), Qnil, "nil"},
      {make_fixnum(0), f_middle, "middle"},
      {make_fixnum(0), Fcons(make_fixnum(1), f_inner), "middle"},
      {make_fixnum(1), Fcons(make_fixnum(1), f_inner), "outer"},
      {make_fixnum(0), make_test_symbol("absent"), "nil"},
  };
  for (auto c : cases) EXPECT_EQ(repr(Fbacktrace_frame__internal(collect, c.nframes, c.base)), c.func);
  EXPECT_EQ(repr(error_from([&] { Fbacktrace_frame__internal(collect, make_fixnum(-1), Qnil); })),
            "(wrong-type-argument wholenump -1)");
}

TEST_F(Backtrace, DebugFlagShowsInFrames) {
  lisp_object collect = subr_object(Scollect_frame);
  EXPECT_EQ(Fbacktrace_debug(make_fixnum(1), Qt, Qnil), Qt);
  Fbacktrace_frame__internal(collect, make_fixnum(1), Qnil);
  EXPECT_EQ(frames_seen.back(), "(nil middle (t 9) (:debug-on-exit t))");
  Fbacktrace_debug(make_fixnum(1), Qnil, Qnil);
  Fbacktrace_frame__internal(collect, make_fixnum(1), Qnil);
  EXPECT_EQ(frames_seen.back(), "(nil middle (t 9) nil)");
  EXPECT_EQ(repr(error_from([] { Fbacktrace_debug(Qt, Qt, Qnil); })), "(wrong-type-argument fixnump t)");
  EXPECT_EQ(repr(error_from([] { Fbacktrace_debug(make_fixnum(-2), Qt, Qnil); })),
            "(wrong-type-argument wholenump -2)");
}

TEST_F(Backtrace, LocalsOfAFrame) {
  specbind(x, make_fixnum(11));  // a newer binding of x, inside inner
  EXPECT_EQ(repr(Fbacktrace__locals(make_fixnum(1), Qnil)), "((y . 20))");
  EXPECT_EQ(repr(Fbacktrace__locals(make_fixnum(2), Qnil)), "((x . 10))");
  EXPECT_EQ(repr(error_from([] { Fbacktrace__locals(make_fixnum(0), Qnil); })),
            "(wrong-type-argument wholenump -1)");
  EXPECT_EQ(repr(error_from([] { Fbacktrace__locals(make_fixnum(3), Qnil); })),
            "(error \"Activation frame not found!\")");
  // The walk put every value back.
  EXPECT_EQ(XSYMBOL(x)->val.value, make_fixnum(11));
  EXPECT_EQ(XSYMBOL(y)->val.value, make_fixnum(20));
}

TEST_F(Backtrace, FramesFromThreadAndTopFunction) {
  lisp_object thread = make_lisp_ptr(&main_thread, Lisp_Vectorlike);
  EXPECT_EQ(repr(Fbacktrace__frames_from_thread(thread)), "((t inner) (nil middle t 9) (t outer 1 2))");
  EXPECT_EQ(repr(error_from([] { Fbacktrace__frames_from_thread(Qt); })), "(wrong-type-argument threadp t)");
  EXPECT_EQ(backtrace_top_function(), f_inner);
  lisp_object fns[4];
  get_backtrace(fns, 4);
  EXPECT_EQ(repr(list_of({fns[0], fns[1], fns[2], fns[3]})), "(inner middle outer nil)");
}

}  // namespace
