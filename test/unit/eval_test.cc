// The evaluator: the binding stack, non-local exits, signals, handler-bind,
// the debugger entry and the backtrace primitives through their native entry
// points; then as Lisp sees it: argument binding, funcall and apply, eval with
// lexical environments, the depth limit, the special forms, variable
// definitions, macros, autoloading with its undo, and the hook runners.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "alloc.h"
#include "buffer.h"
#include "data.h"
#include "eval.h"
#include "forms.h"
#include "insdel.h"
#include "lisp_test_util.h"
#include "lisp_world.h"

namespace {

std::vector<std::string> trail;  // what unwind actions and handlers did, in order

// One recorder for each signature of unwind function used below. The tag in front of the value
// lets the trail show the order across kinds: note_int(-29) leaves "int -29".
void note_obj(lisp_object v) { trail.push_back("obj " + repr(v)); }
void note_ptr(void *p) { trail.push_back("ptr " + std::string(static_cast<const char *>(p))); }
void note_int(int i) { trail.push_back("int " + std::to_string(i)); }
void note_intmax(intmax_t i) { trail.push_back("intmax " + std::to_string(i)); }
void note_void() { trail.push_back("void"); }

// Conses from the last item to the first, because Fcons adds at the front. No items give nil.
lisp_object list_of(std::initializer_list<lisp_object> items) {
  lisp_object l = Qnil;
  for (auto it = items.end(); it != items.begin();) l = Fcons(*--it, l);
  return l;
}

// SetUp clears the global switches that steer signals, the debugger and quitting, and notes the
// binding-stack depth and the innermost handler. TearDown requires both unchanged, so a test has
// to undo whatever it pushed, also when it left a function by a signal or a throw.
class Eval : public ::testing::Test {
 protected:
  void SetUp() override {
    ensure_lisp_world();
    trail.clear();
    depth0 = specpdl_depth();
    // A different pointer in TearDown means that a catch or condition-case left its record linked
    // after it ended.
    handlers0 = current_thread->handlers;
    Vdebug_on_error = Vdebug_on_signal = Vsignal_hook_function = Vinhibit_debugger = Qnil;
    Vdebug_ignored_errors = Vquit_flag = Vinhibit_quit = Vinternal_interpreter_environment = Qnil;
    // Forgets the last entry into the debugger. With an entry still noted, it would stay away
    // until new input arrives.
    internal_when_entered_debugger = -1;
    debug_on_quit = false;
    // The Debugger fixture puts another function in place after this runs, so the value is kept
    // here and TearDown puts it back.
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

// Two buffers with text, the first current at point 3.
struct two_buffers {
  lisp_object outer, a, b;
  two_buffers() {
    outer = Fcurrent_buffer();
    a = Fget_buffer_create(build_string("ev-a"), Qnil);
    b = Fget_buffer_create(build_string("ev-b"), Qnil);
    // The first buffer comes last in the loop and so ends up current; the move to 3 below happens
    // in it.
    for (lisp_object buf : {b, a}) {
      Fset_buffer(buf);
      // The buffers are found by name and survive from test to test, so text goes in just when the
      // end position is still 1, that is, when the buffer is empty.
      if (BUF_Z(current_buffer) == 1) insert_string("0123456789");
    }
    Fgoto_char(make_fixnum(3));
  }
  ~two_buffers() { Fset_buffer(outer); }
};

TEST_F(Eval, AnExcursionComesBackToItsBufferAndPoint) {
  two_buffers t;
  ptrdiff_t depth = specpdl_depth();
  record_unwind_protect_excursion();
  // Fetched while the entry is still on the stack. After unbind_to the slot may be reused, but
  // this variable still leads to the marker, whose buffer must then be null.
  lisp_object saved = specpdl_at(depth)->w1.obj;
  Fgoto_char(make_fixnum(7));
  Fset_buffer(t.b);
  unbind_to(depth, Qnil);
  EXPECT_TRUE(EQ(Fcurrent_buffer(), t.a));
  EXPECT_EQ(PT, 3);
  EXPECT_EQ(XMARKER(saved)->buf, nullptr);  // its marker no longer costs edits
  // A buffer killed meanwhile is not come back to.
  lisp_object doomed = Fget_buffer_create(build_string("ev-doomed"), Qnil);
  Fset_buffer(doomed);
  record_unwind_protect_excursion();
  // The excursion was recorded in the doomed buffer. Leaving it first means that, after the kill,
  // unwinding has to keep the second buffer current rather than return to a dead one.
  Fset_buffer(t.b);
  Fkill_buffer(doomed);
  unbind_to(depth, Qnil);
  EXPECT_TRUE(EQ(Fcurrent_buffer(), t.b));
}

TEST_F(Eval, RewindingSwapsBufferSwitchesAndExcursionsUnlessVariablesOnly) {
  two_buffers t;
  ptrdiff_t depth = specpdl_depth();
  // The entry holds the buffer to go back to. Rewinding by 1 swaps it with the current buffer and
  // rewinding by -1 swaps them again, so after the pair the entry holds the first buffer once more
  // and unbind_to still ends there.
  record_unwind_protect(set_buffer_if_live, t.a);  // as save-current-buffer in A
  Fset_buffer(t.b);
  specpdl_unrewind(current_thread->specpdl_top, 1, true);
  EXPECT_TRUE(EQ(Fcurrent_buffer(), t.b));  // variables only: the buffer stays
  specpdl_unrewind(current_thread->specpdl_top, 1, false);
  EXPECT_TRUE(EQ(Fcurrent_buffer(), t.a));
  specpdl_unrewind(current_thread->specpdl_top, -1, false);
  EXPECT_TRUE(EQ(Fcurrent_buffer(), t.b));
  unbind_to(depth, Qnil);
  EXPECT_TRUE(EQ(Fcurrent_buffer(), t.a));

  record_unwind_protect_excursion();  // in A at 3
  // The excursion saved 3, and point moves to 9 before the switch. Rewinding must show 3, not 9,
  // in the first buffer; stepping forward must bring back the second buffer at 5, the place it was
  // left at.
  Fgoto_char(make_fixnum(9));
  Fset_buffer(t.b);
  Fgoto_char(make_fixnum(5));
  specpdl_unrewind(current_thread->specpdl_top, 1, false);
  EXPECT_TRUE(EQ(Fcurrent_buffer(), t.a));
  EXPECT_EQ(PT, 3);
  specpdl_unrewind(current_thread->specpdl_top, -1, false);
  EXPECT_TRUE(EQ(Fcurrent_buffer(), t.b));
  EXPECT_EQ(PT, 5);
  unbind_to(depth, Qnil);
  EXPECT_TRUE(EQ(Fcurrent_buffer(), t.a));
  EXPECT_EQ(PT, 3);
}

std::vector<std::string> muted;
// Keeps the format unexpanded next to the printed arguments, which is why the expected log lines
// contain a literal %S.
void record_muted(const char *format, lisp_object a, lisp_object b) {
  muted.push_back(std::string(format) + " " + repr(a) + " " + repr(b));
}

TEST_F(Eval, SafeFuncallMutesAndLogsErrors) {
  muted.clear();
  add_to_log_function = record_muted;
  lisp_object ok[] = {symbol_named("car"), form("(x y)")};
  EXPECT_EQ(repr(safe_funcall(2, ok)), "x");
  // (car 1) signals, so the call gives nil and one log line. The successful calls add none: of the
  // four calls below and above, two fail, which makes the size 2.
  lisp_object bad[] = {symbol_named("car"), make_fixnum(1)};
  EXPECT_TRUE(NILP(safe_funcall(2, bad)));
  EXPECT_TRUE(NILP(safe_eval(form("(signal 'error '(\"x\"))"))));
  // Evaluates the variable inside the call, which shows that redisplay is inhibited while the
  // muted code runs.
  EXPECT_EQ(repr(safe_eval(form("(list inhibit-redisplay)"))), "(t)");
  // The log function is global, so it is taken out again before the checks; errors muted in later
  // tests must not reach this vector.
  add_to_log_function = nullptr;
  ASSERT_EQ(muted.size(), 2u);
  EXPECT_EQ(muted[0], "Error muted by safe_call: %S signaled %S (car 1) (wrong-type-argument listp 1)");
  EXPECT_EQ(muted[1], "Error muted by safe_call: %S signaled %S (eval (signal (quote error) (quote (\"x\"))) t) (error \"x\")");
}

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
    // This entry adds nothing to the trail. The slots come zeroed from xzalloc, so the array has
    // defined contents from the moment it is on the stack.
    record_unwind_protect_array(static_cast<lisp_object *>(xzalloc(3 * sizeof(lisp_object))), 3);
    specbind(var, make_fixnum(i + 1));
    // The placeholder is addressed by its depth, not by a pointer, because later pushes may move
    // the whole stack.
    ptrdiff_t placeholder = specpdl_depth();
    record_unwind_protect_nothing();
    if (i % 2) set_unwind_protect(placeholder, note_obj, make_fixnum(100 + i));
  }
  EXPECT_EQ(specpdl_depth(), depth + 30 * 8);
  EXPECT_EQ(XFIXNUM(XSYMBOL(var)->val.value), 30);
  unbind_to(depth, Qnil);
  EXPECT_EQ(XFIXNUM(XSYMBOL(var)->val.value), 0);
  // Five recorders in each of 30 rounds make 150 lines, and the 15 odd rounds add one each for
  // their filled placeholder: 165. Arrays, variable bindings and empty placeholders leave no line.
  ASSERT_EQ(trail.size(), 30u * 5 + 15);
  // The newest group (i = 29, odd) first: its filled placeholder, then void ... obj.
  std::vector<std::string> newest(trail.begin(), trail.begin() + 6);
  EXPECT_EQ(newest, (std::vector<std::string>{"obj 129", "void", "intmax 1099511627776", "int -29", "ptr scratch",
                                               "obj 29"}));
  // The very first push is the last to be undone, and round 0 is even, so no placeholder line
  // belongs to it.
  EXPECT_EQ(trail.back(), "obj 0");
}

TEST_F(Eval, SavedDepthsStayValidWhenTheStackGrows) {
  ptrdiff_t depth = specpdl_depth();
  // The number of free slots. Pushing five more than that forces the stack to grow at least once,
  // whatever its size was when the test began.
  ptrdiff_t room = current_thread->specpdl_end - current_thread->specpdl_top;
  std::vector<ptrdiff_t> marks;
  for (ptrdiff_t i = 0; i < room + 5; i++) {
    marks.push_back(specpdl_depth());
    record_unwind_protect(note_obj, make_fixnum(i));
    // After a push there is still a free slot: the top may not reach the end, also right after the
    // stack was full and had to grow.
    EXPECT_LT(current_thread->specpdl_top, current_thread->specpdl_end);
  }
  // A saved depth addresses the same entry after the move.
  specpdl_entry *e = specpdl_at(marks[3]);
  EXPECT_EQ(e->kind, specpdl_kind::unwind);
  EXPECT_EQ(XFIXNUM(e->w2.obj), 3);
  // Turns the entry into one that does nothing but keeps its slot, so the depths saved after it
  // stay right.
  clear_unwind_protect(marks[3]);
  unbind_to(marks[10], Qnil);
  // Entries 0 to 9 stay, so of the room + 5 pushed, room + 5 - 10 have run.
  EXPECT_EQ(trail.size(), size_t(room + 5 - 10));
  trail.clear();
  unbind_to(depth, Qnil);
  EXPECT_EQ(trail.size(), 9u);  // entry 3 was cleared
}

// An unwind action that itself pushes (and grows the stack) past the slot it
// was popped from must not disturb the entries still to be undone.
void push_many_and_unbind(lisp_object n) {
  // Works on top of whatever is still to be undone and returns the stack to the depth it found, so
  // the outer unbind_to can go on from there.
  ptrdiff_t depth = specpdl_depth();
  for (intmax_t i = 0; i < XFIXNUM(n); i++) record_unwind_protect_void(note_void);
  unbind_to(depth, Qnil);
}

TEST_F(Eval, UnwindActionThatGrowsTheStackMidWay) {
  // The symbol starts out void, so after both bindings are undone its value must be unbound, not
  // 1.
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

// An unwind action that itself signals, to leave unbind_to in the middle of its work.
void signal_in_unwind(lisp_object) { xsignal1(Qerror, build_string("in unwind")); }

TEST_F(Eval, ErrorInsideUnbindLeavesPoppedEntriesPopped) {
  ptrdiff_t depth = specpdl_depth();
  lisp_object err = error_from([&] {
    ptrdiff_t inner = specpdl_depth();
    record_unwind_protect(note_obj, make_fixnum(1));
    // An entry has to be off the stack before its action runs. If this one were still there when
    // it signals, the handler's unwinding would run it again.
    record_unwind_protect(signal_in_unwind, Qnil);
    record_unwind_protect(note_obj, make_fixnum(3));
    unbind_to(inner, Qnil);
  });
  EXPECT_EQ(repr(err), "(error \"in unwind\")");
  // 3 ran, the failing entry did not run twice, 1 was run by the handler's unwinding.
  EXPECT_EQ(trail, (std::vector<std::string>{"obj 3", "obj 1"}));
  EXPECT_EQ(specpdl_depth(), depth);
}

// An unwind action that changes quit-flag, as a quit arriving during the unwinding would.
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
    // Recorded before the probe below and therefore run after it: the probe sees the flag as
    // unbind_to cleared it, then this action sets the new value.
    record_unwind_protect(set_quit_flag, c.set_during);
    Vquit_flag = c.before;
    // The probe has to be a plain function pointer, which a lambda with captures cannot become, so
    // it reaches the local variable through a static pointer.
    static lisp_object *seen_ptr;
    seen_ptr = &seen;
    record_unwind_protect(+[](lisp_object) { *seen_ptr = Vquit_flag; }, Qnil);
    unbind_to(depth, Qnil);
    EXPECT_EQ(seen, Qnil);  // actions run with quit-flag cleared
    EXPECT_EQ(Vquit_flag, c.after) << repr(c.before) << " " << repr(c.set_during);
    // A flag left at t would count as pending in the next round and make a later quit check
    // signal.
    Vquit_flag = Qnil;
  }
}

TEST_F(Eval, SpecbindPlainVoidAndAlias) {
  lisp_object base = make_test_symbol("base"), alias = make_test_symbol("alias");
  // Makes the second symbol an alias by hand: the redirect kind says how to read the value slot,
  // and the slot then points to the base symbol.
  set_sym_redirect(XSYMBOL(alias), SYMBOL_VARALIAS);
  XSYMBOL(alias)->val.alias = XSYMBOL(base);
  ptrdiff_t depth = specpdl_depth();
  specbind(alias, make_fixnum(5));  // binds the base
  EXPECT_EQ(XSYMBOL(base)->val.value, make_fixnum(5));
  EXPECT_EQ(specpdl_at(depth)->w1.obj, base);  // never an alias in the entry
  // The second binding goes through the base itself. Undoing both must make the base void again,
  // since the entry made through the alias saved the base's unbound value.
  specbind(base, make_fixnum(6));
  unbind_to(depth, Qnil);
  EXPECT_EQ(XSYMBOL(base)->val.value, Qunbound);  // void again
}

TEST_F(Eval, SpecbindForwardedVariables) {
  // An int, a bool and an object cell of the built-in variables.
  ptrdiff_t depth = specpdl_depth();
  intmax_t old_max = max_lisp_eval_depth;
  // The built-in variables live in native cells, and the symbols forward to them. Binding the
  // symbol changes the cell itself: 77 in the integer, false for nil in the boolean, the object as
  // it is.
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
  // The failed binding in between must not spoil the saved value: after unwinding, the limit is
  // the one read at the start, neither 77 nor t.
  EXPECT_EQ(max_lisp_eval_depth, old_max);
  EXPECT_TRUE(debugger_may_continue);
  EXPECT_EQ(Vinhibit_debugger, Qnil);
}

TEST_F(Eval, BindingAConstantSignals) {
  static lisp_object konst;
  konst = make_test_symbol("konst");
  // The value is written straight into the symbol, and the write mark is set afterwards. From then
  // on a binding is refused, and the value must be the same after the failed attempt.
  XSYMBOL(konst)->val.value = konst;
  set_sym_trapped_write(XSYMBOL(konst), SYMBOL_NOWRITE);
  lisp_object err = error_from([] { specbind(konst, make_fixnum(1)); });
  EXPECT_EQ(repr(err), "(setting-constant konst)");
  EXPECT_EQ(XSYMBOL(konst)->val.value, konst);
}

std::vector<std::string> watched;
// Records its four arguments as one list: the symbol, the new value, the operation and the place.
lisp_object watcher(lisp_object sym, lisp_object newval, lisp_object op, lisp_object where) {
  watched.push_back(repr(list_of({sym, newval, op, where})));
  return Qnil;
}
// Wraps the native function as a Lisp function object with the given number of arguments, so that
// Lisp code and funcall can call it.
TEST_SUBR(Swatcher, 4, watcher);

TEST_F(Eval, WatchersAreToldOfLetAndUnlet) {
  lisp_object v = make_test_symbol("w");
  XSYMBOL(v)->val.value = make_fixnum(1);
  // The watchers are a list under a property of the symbol. The trapped-write mark below is needed
  // as well, because it is what makes a write look for them.
  XSYMBOL(v)->plist = list_of({Qwatchers, list_of({subr_object(Swatcher)})});
  set_sym_trapped_write(XSYMBOL(v), SYMBOL_TRAPPED_WRITE);
  watched.clear();
  ptrdiff_t depth = specpdl_depth();
  specbind(v, make_fixnum(2));
  EXPECT_EQ(XSYMBOL(v)->val.value, make_fixnum(2));
  unbind_to(depth, Qnil);
  EXPECT_EQ(XSYMBOL(v)->val.value, make_fixnum(1));
  // The watcher hears the value about to be in force: 2 when the binding is made, 1 when the old
  // value comes back. The place is nil because no buffer is involved.
  EXPECT_EQ(watched, (std::vector<std::string>{"(w 2 let nil)", "(w 1 unlet nil)"}));
  EXPECT_EQ(sym_trapped_write(XSYMBOL(v)), SYMBOL_TRAPPED_WRITE);
}

TEST_F(Eval, DefaultToplevelValue) {
  lisp_object v = make_test_symbol("tl");
  XSYMBOL(v)->val.value = make_fixnum(1);
  ptrdiff_t depth = specpdl_depth();
  specbind(v, make_fixnum(2));
  specbind(v, make_fixnum(3));
  // The value below the bindings is the one saved by the oldest of them: the entry for 2 holds 1,
  // the entry for 3 holds 2.
  EXPECT_EQ(Fdefault_toplevel_value(v), make_fixnum(1));
  // Writes into that oldest entry, not into the symbol. The current value stays 3, and 10 appears
  // once both bindings are undone.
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
  // With no binding in force there is no entry to change, so the value goes into the symbol at
  // once.
  Fset_default_toplevel_value(void_var, make_fixnum(4));
  EXPECT_EQ(XSYMBOL(void_var)->val.value, make_fixnum(4));
}

// ---------------------------------------------------------------------------
// catch and throw.

lisp_object throw_arg(lisp_object tag_and_value) {
  // The entry proves that the throw unwinds the stack on its way out: "obj t" appears in the trail
  // though no code here pops it. Control leaves at Fthrow.
  record_unwind_protect(note_obj, Qt);
  Fthrow(XCAR(tag_and_value), XCDR(tag_and_value));
  return Qnil;
}
// Puts a catch for 99 between the throw and its target. Had it taken the throw by mistake, the
// value would still be 5, but its tag does not match and it has to be passed over.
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
  // The body receives a plain pointer, so the tag is passed by address. The caller's variable must
  // live until the catch is left.
  Fthrow(*static_cast<lisp_object *>(tag), make_fixnum(2));
  return Qnil;
}
// Shows how the body was left in the head of the result: t for a throw, nil for a signal. The
// value follows, a (tag . value) pair for a throw and the error object for a signal.
lisp_object catch_all_exit(nonlocal_exit kind, lisp_object value) {
  return Fcons(kind == NONLOCAL_EXIT_THROW ? Qt : Qnil, value);
}

TEST_F(Eval, CatchAllGetsThrowsAndSignalsButNotNilTag) {
  // A throw of 2 to x arrives as (x . 2), so the whole prints as (t x . 2).
  lisp_object tag = make_test_symbol("x");
  EXPECT_EQ(repr(internal_catch_all(catch_all_body, &tag, catch_all_exit)), "(t x . 2)");
  lisp_object nil_tag = Qnil;
  // (throw nil ...) is never caught: it signals no-catch, which the catch-all takes as a signal.
  EXPECT_EQ(repr(internal_catch_all(catch_all_body, &nil_tag, catch_all_exit)), "(nil no-catch nil 2)");
}

handler *seen_handler;
// Runs as the body, so the innermost handler at this moment is the record that the surrounding
// catch or condition-case has just set up.
lisp_object note_innermost(lisp_object) {
  seen_handler = current_thread->handlers;
  return Qnil;
}

TEST_F(Eval, HandlerRecordsAreReused) {
  internal_catch(Qt, note_innermost, Qnil);
  // The record used by the first catch. Later handlers at the same nesting depth must get the same
  // pointer, be they catches or condition-cases; a new one each time would show as another
  // address.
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
// The value of the tag symbol picks the way out: nil throws 1 to the catch for 7, anything else
// signals an error. In both cases the cleanup recorded first throws 2 to the outer tag while that
// exit is under way.
lisp_object leave_with_cleanup_throw(lisp_object tag) {
  record_unwind_protect(throw_to_outer, tag);
  if (NILP(XSYMBOL(tag)->val.value)) Fthrow(make_fixnum(7), make_fixnum(1));  // to the inner catch
  xsignal1(Qerror, build_string("replaced"));
}
lisp_object catch_seven(lisp_object tag) { return internal_catch(make_fixnum(7), leave_with_cleanup_throw, tag); }

TEST_F(Eval, UnwindProtectCleanupThatThrowsReplacesTheExit) {
  lisp_object tag = make_test_symbol("outer");
  XSYMBOL(tag)->val.value = Qnil;  // leave by throw
  // Without the replacement the inner catch would return 1 and the outer one would pass that on.
  // The 2 shows that the cleanup's throw won.
  EXPECT_EQ(internal_catch(tag, catch_seven, tag), make_fixnum(2));
  XSYMBOL(tag)->val.value = Qt;  // leave by signal
  // error_from gives nil if nothing reaches it, so the signal was dropped for good when the
  // cleanup threw, and the outer catch returned normally.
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
    // A property list alternates names and values, hence two steps at a time. The conditions start
    // with the error symbol itself, followed by its ancestors, and handlers are matched against
    // that list.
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
  // Makes the new symbol a child of arith-error, which the last check here depends on: a handler
  // for arith-error must take my-error.
  define_error(my_error, "My error", Qarith_error);
  // With nil as the symbol the data is taken as the complete error object. Here it is not a cons,
  // so error is put in front; the next line passes a proper object, which goes through unchanged.
  EXPECT_EQ(repr(error_from([] { Fsignal(Qnil, Qdebug); })), "(error . debug)");
  EXPECT_EQ(repr(error_from([&] { Fsignal(Qnil, list_of({my_error, make_fixnum(1)})); })), "(my-error 1)");
  EXPECT_EQ(repr(error_from([] { xsignal2(Qwrong_type_argument, Qlistp, make_fixnum(3)); })),
            "(wrong-type-argument listp 3)");
  EXPECT_EQ(repr(error_from([] { error("Bad %s: %d", "thing", 42); })), "(error \"Bad thing: 42\")");
  // Data that is no list is wrapped in one, so 1 gives ("Bad" 1), while the list in the next line
  // is spliced in as it stands.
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
// Joins symbol and data again, so a recorded line looks like the error object itself.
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
  // Switched off before the checks. The list then holds one line, from the first signal: the
  // second one passed nil as the symbol and a whole object, and the hook is not called for that
  // form.
  Vsignal_hook_function = Qnil;
  EXPECT_EQ(hooked, std::vector<std::string>{"(error 1)"});
}

lisp_object signal_from_frame(lisp_object) {
  lisp_object fn = make_test_symbol("signaller");
  // Adds a frame for a function that does not run, just below the real call of signal made through
  // Ffuncall. Nothing here takes the frame off; the handler's unwinding does.
  record_in_backtrace(fn, nullptr, 0);
  lisp_object call[] = {Qsignal, Qerror, Qnil};
  Ffuncall(3, call);
  return Qnil;
}

TEST_F(Eval, SignalingFunctionIsTheFrameBelowSignal) {
  ptrdiff_t depth = specpdl_depth();
  error_from([] { signal_from_frame(Qnil); });
  // The innermost frame is that of signal itself, which would tell nothing, so the function
  // recorded is the one below it.
  EXPECT_EQ(repr(Vsignaling_function), "signaller");
  EXPECT_EQ(specpdl_depth(), depth);
}

TEST_F(Eval, ThrowToTopLevelWhenNothingHandlesTheError) {
  // There is no condition-case here, just a catch for top-level. An unhandled error ends up as a
  // throw to that tag with the value t.
  lisp_object v = internal_catch(Qtop_level, [](lisp_object) -> lisp_object { xsignal0(Qvoid_function); }, Qnil);
  EXPECT_EQ(v, Qt);
}

TEST_F(Eval, UncaughtErrorWithoutTopLevelStopsTheProgram) {
  ::testing::FLAGS_gtest_death_test_style = "threadsafe";
  // The exit runs in a child process, so ending the program does not end the test run. Standard
  // error is matched as a regular expression, which is why the brackets of the vector below are
  // escaped.
  EXPECT_EXIT(xsignal2(Qwrong_type_argument, Qlistp, make_fixnum(3)), ::testing::ExitedWithCode(1),
              "rerid: Wrong type argument: listp, 3");
  EXPECT_EXIT(error("Bad %s", "thing"), ::testing::ExitedWithCode(1), "rerid: Bad thing");
  // The data is printed as the printer prints it.
  EXPECT_EXIT(xsignal2(Qwrong_type_argument, Qlistp, make_vector(2, make_float(0.5))), ::testing::ExitedWithCode(1),
              "rerid: Wrong type argument: listp, \\[0.5 0.5\\]");
}

// ---------------------------------------------------------------------------
// condition-case with the pieces of the form.

lisp_object body_signals(lisp_object sym) {
  // Doubles as the normal and the failing body: nil returns 5, while an error symbol SYM signals
  // (SYM 1).
  if (NILP(sym)) return make_fixnum(5);
  xsignal1(sym, make_fixnum(1));
}
lisp_object clause_var;
// A clause "evaluates" to (FORMS . VALUE-OF-VAR).
lisp_object run_clause(lisp_object forms) {
  // Reads the variable while the clause runs, so the result shows the clause that was chosen and
  // what the variable was bound to at that time.
  lisp_object v = NILP(clause_var) ? Qnil : find_symbol_value(clause_var);
  return Fcons(forms, v);
}

TEST_F(Eval, LispConditionCaseChoosesTheFirstMatchingClause) {
  lisp_object var = make_test_symbol("err");
  clause_var = var;
  // The order of clauses matters: overflow-error has both arith-error and error among its
  // conditions and has to stop at 20, the first clause that fits. no-catch has just error and
  // falls through to 30. The empty clause at the end is accepted and matches nothing.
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
  // The binding of the variable ends with the clause, so the symbol is void again.
  EXPECT_EQ(XSYMBOL(var)->val.value, Qunbound);
}

TEST_F(Eval, LispConditionCaseSuccessClause) {
  lisp_object var = make_test_symbol("val");
  clause_var = var;
  // A clause marked as the success clause runs when the body returns, with the variable bound to
  // the body's value: 5 gives ((1) . 5). On an error it is passed over, and the clause for error
  // runs instead.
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
  // A non-nil environment stands for lexical binding, and a lone t is such an environment without
  // variables. The clause must then find the variable in front of it, as the pair (e error 1).
  Vinternal_interpreter_environment = list_of({Qt});
  lisp_object got = internal_lisp_condition_case(
      var, body_signals, Qerror, list_of({list_of({Qerror})}),
      [](lisp_object) { return Vinternal_interpreter_environment; });
  EXPECT_EQ(repr(got), "((e error 1) t)");
  // The extended environment was in force for the clause alone.
  EXPECT_EQ(repr(Vinternal_interpreter_environment), "(t)");
  EXPECT_EQ(XSYMBOL(var)->val.value, Qunbound);  // not bound dynamically
  Vinternal_interpreter_environment = Qnil;
}

TEST_F(Eval, LispConditionCaseRejectsBadForms) {
  // In both calls the body would simply return 5, so an error can come from nowhere but the check
  // of the form: first a variable that is no symbol, then a clause that is no list.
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
// Notes the error it is given. With other_error set it leaves by a signal of its own; otherwise it
// returns, which means that it declines.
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
  // The inner condition-case listens for other_error alone. With other_error nil it matches
  // nothing and arith-error passes through; with it set, the test can tell whether an error raised
  // by a handler is seen inside the form.
  return internal_condition_case_1([](lisp_object) -> lisp_object { xsignal0(Qarith_error); }, Qnil,
                                   list_of({other_error}), [](lisp_object) {
                                     trail.push_back("inner condition-case");
                                     return Qnil;
                                   });
}
TEST_SUBR(Sbody_function, 0, body_function);

lisp_object run_handler_bind(lisp_object) {
  // The body comes first, then conditions and handlers in pairs, seven arguments for three pairs.
  // The middle pair has nil as its conditions, so it matches no error and its handler t, which is
  // no function, is not called.
  lisp_object args[] = {subr_object(Sbody_function), Qerror, subr_object(Sfirst_handler), Qnil, Qt,
                        Qarith_error, subr_object(Ssecond_handler)};
  return Fhandler_bind_1(7, args);
}

TEST_F(Eval, HandlerBindHandlersThatReturnDecline) {
  other_error = Qnil;
  handler_calls[0] = handler_calls[1] = 0;
  lisp_object err = error_from([] { run_handler_bind(Qnil); });
  // Both handlers returned, so the search went on past the form and the original arith-error
  // reached error_from.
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
  // The handlers share this variable, so it goes back to nil, the value that makes first_handler
  // decline.
  other_error = Qnil;
}

TEST_F(Eval, HandlerBindNeedsPairs) {
  // One argument after the body is a set of conditions without a handler. The call is refused for
  // its count, with no handler involved.
  lisp_object args[] = {subr_object(Sbody_function), Qerror};
  EXPECT_EQ(repr(error_from([&] { Fhandler_bind_1(2, args); })),
            "(error \"Trailing CONDITIONS without HANDLER in `handler-bind`\")");
}

// ---------------------------------------------------------------------------
// The debugger entry.

std::vector<std::string> debugger_calls;
lisp_object debugger_result;
// Records the arguments together with the state the debugger is called in, inhibit-debugger and
// the depth limit, and then returns whatever the test put into debugger_result.
lisp_object test_debugger(ptrdiff_t nargs, lisp_object *args) {
  lisp_object l = Qnil;
  for (ptrdiff_t i = nargs; i > 0; i--) l = Fcons(args[i - 1], l);
  debugger_calls.push_back(repr(l) + " inhibit=" + repr(Vinhibit_debugger) +
                           " max=" + std::to_string(max_lisp_eval_depth));
  return debugger_result;
}
TEST_SUBR_MANY(Stest_debugger, test_debugger);

// Installs the recording function as the debugger after the base SetUp has saved the real one, so
// that the base TearDown can put that back.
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
    // Without this a second signal in the same test would find the debugger already entered and
    // skip it. Tests that want that effect set up the handler themselves.
    internal_when_entered_debugger = -1;
    // The body is a function without arguments or captures, so the symbol reaches it through a
    // static variable, set anew on each call.
    static lisp_object s;
    s = sym;
    internal_condition_case([]() -> lisp_object { xsignal1(s, make_fixnum(1)); }, conditions,
                            [](lisp_object e) { return e; });
  }
};

TEST_F(Debugger, DebugOnErrorDecides) {
  signal_under(Qerror, Qarith_error);
  EXPECT_TRUE(debugger_calls.empty());  // debug-on-error nil
  // Four signals in this test give two entries: t takes arith-error, and a list naming arith-error
  // takes its child overflow-error. The nil value and the list without a matching condition give
  // none.
  Vdebug_on_error = Qt;
  signal_under(Qerror, Qarith_error);
  Vdebug_on_error = list_of({Qwrong_type_argument});
  signal_under(Qerror, Qarith_error);  // not listed
  Vdebug_on_error = list_of({Qarith_error});
  signal_under(Qerror, Qoverflow_error);  // a listed parent
  EXPECT_EQ(debugger_calls, (std::vector<std::string>{"(error (arith-error 1)) inhibit=t max=1600",
                                                       "(error (overflow-error 1)) inhibit=t max=1600"}));
  // The debugger runs with inhibit-debugger bound to t, as the recorded lines show, and the old
  // nil is back once it returns.
  EXPECT_EQ(Vinhibit_debugger, Qnil);
}

TEST_F(Debugger, IgnoredErrorsMatchTheirMessageAsRegexps) {
  // Strings among the ignored errors are matched against the error message. The second pattern
  // fits "Arithmetic error: 1", so the debugger stays away although debug-on-error is t.
  Vdebug_on_error = Qt;
  // The message of (arith-error 1) is "Arithmetic error: 1".
  Vdebug_ignored_errors = list_of({build_string("^Nothing"), build_string("^Arith[a-z]* error: 1$")});
  signal_under(Qerror, Qarith_error);
  EXPECT_TRUE(debugger_calls.empty());
  // Neither pattern fits now: the first begins in lower case where the message has a capital, and
  // the second asks for 2 where the message ends in 1.
  Vdebug_ignored_errors = list_of({build_string("arithmetic"), build_string("error: 2")});  // case counts
  signal_under(Qerror, Qarith_error);
  EXPECT_EQ(debugger_calls.size(), 1u);
  Vdebug_ignored_errors = Qnil;
}

TEST_F(Debugger, WhatKeepsTheDebuggerAway) {
  Vdebug_on_error = Qt;
  // overflow-error is not named here, but its parent is, and that is enough for it to be ignored.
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
  // The same signal under the same list clause as before, now with debug-on-signal set, gives the
  // first entry of this test.
  signal_under(list_of({Qarith_error}), Qarith_error);
  EXPECT_EQ(debugger_calls.size(), 1u);
  // Once entered, not again until input events have arrived.
  internal_condition_case([]() -> lisp_object { xsignal0(Qarith_error); }, Qerror, [](lisp_object e) { return e; });
  // This signal went through internal_condition_case directly, not through signal_under, so the
  // note of the earlier entry stood and the count stays 1.
  EXPECT_EQ(debugger_calls.size(), 1u);
}

TEST_F(Debugger, DebugInTheClauseListEntersBeforeTheClause) {
  Vdebug_on_error = Qt;
  clause_var = Qnil;
  // One clause whose condition list contains debug next to arith-error. Such a list would
  // otherwise hide the error from the debugger, as the test above shows; debug in it lets the
  // debugger in first.
  lisp_object handlers = list_of({list_of({list_of({Qdebug, Qarith_error}), make_fixnum(1)})});
  lisp_object got = internal_lisp_condition_case(
      Qnil, body_signals, Qarith_error, handlers, [](lisp_object forms) {
        debugger_calls.push_back("clause");
        return forms;
      });
  EXPECT_EQ(repr(got), "(1)");
  // The clause writes into the same list as the debugger, so the two entries give the order:
  // debugger first, clause second.
  ASSERT_EQ(debugger_calls.size(), 2u);
  EXPECT_EQ(debugger_calls[1], "clause");
}

TEST_F(Debugger, QuitIsContinuable) {
  debug_on_quit = true;
  // The two outcomes have different values: the handler would give t, while a quit that returns
  // normally gives nil. The nil shows that execution went on after the debugger returned.
  lisp_object v = internal_condition_case([] { return quit(); }, Qnil, [](lisp_object) { return Qt; });
  EXPECT_EQ(v, Qnil);  // the debugger returned, so quit returned
  EXPECT_EQ(debugger_calls, std::vector<std::string>{"(error (quit)) inhibit=t max=1600"});
  debug_on_quit = false;
}

TEST_F(Debugger, EnteringAtTheDepthLimitBorrowsFromTheReserve) {
  struct {
    // At a depth of 1600 the debugger is given 100 more levels if the reserve has them: 200 gives
    // a limit of 1700, while 50 can add no more than itself, 1650. Both the limit and the reserve
    // must be back afterwards.
    intmax_t reserve, expected_max;
  } cases[] = {{200, 1700}, {50, 1650}};
  for (auto c : cases) {
    debugger_calls.clear();
    lisp_eval_depth_reserve = c.reserve;
    // Puts the depth at the limit by hand instead of nesting that many calls. It has to be set
    // back to 0 below, because TearDown checks it.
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

// Frame 0 is the call of this very function, so it marks itself. It returns t, the value that
// Fbacktrace_debug gives back.
lisp_object mark_own_frame(lisp_object) { return Fbacktrace_debug(make_fixnum(0), Qt, Qnil); }
TEST_SUBR(Smark_own_frame, 1, mark_own_frame);

TEST_F(Debugger, FrameMarkedDebugOnExitCallsTheDebuggerOnReturn) {
  debugger_result = make_fixnum(42);
  lisp_object call[] = {subr_object(Smark_own_frame), Qnil};
  // The marked frame calls the debugger with exit and the value about to be returned, t. What the
  // debugger returns, 42, becomes the value of the call.
  EXPECT_EQ(Ffuncall(2, call), make_fixnum(42));  // the debugger's value replaces it
  ASSERT_EQ(debugger_calls.size(), 1u);
  // Compares the first eight characters, the printed arguments, and leaves out the state recorded
  // behind them.
  EXPECT_EQ(debugger_calls[0].substr(0, 8), "(exit t)");
}

// ---------------------------------------------------------------------------
// Quit checks.

TEST_F(Eval, ProbablyQuit) {
  Vquit_flag = Qt;
  EXPECT_EQ(repr(error_from([] { probably_quit(); })), "(quit)");
  // Taking the quit clears the flag; otherwise the next check would quit a second time for the
  // same request.
  EXPECT_EQ(Vquit_flag, Qnil);
  Vquit_flag = Qt;
  // With quitting inhibited the check returns and leaves the flag at t, so the request is still
  // pending when the inhibition ends.
  Vinhibit_quit = Qt;
  EXPECT_EQ(error_from([] { probably_quit(); }), Qnil);  // deferred
  EXPECT_EQ(Vquit_flag, Qt);
  Vinhibit_quit = Qnil;
  // quit-flag equal to throw-on-input's value throws t to that tag.
  lisp_object tag = make_test_symbol("input-arrived");
  // From here on a flag equal to this tag means that input arrived, not that the user quit, so the
  // check throws instead of signaling.
  Fset(Qthrow_on_input, tag);
  Vquit_flag = tag;
  EXPECT_EQ(internal_catch(tag, [](lisp_object) { probably_quit(); return Qnil; }, Qnil), Qt);
  Fset(Qthrow_on_input, Qnil);
  EXPECT_EQ(garbage_collection_inhibited, 0);
}

// ---------------------------------------------------------------------------
// Backtrace primitives.

std::vector<std::string> frames_seen;
// Records the four values passed for a frame and returns the function, so a lookup shows in its
// own result which frame it found.
lisp_object collect_frame(lisp_object evald, lisp_object func, lisp_object args, lisp_object flags) {
  frames_seen.push_back(repr(list_of({evald, func, args, flags})));
  // Bind many variables meanwhile: the stack grows under the walk.
  ptrdiff_t depth = specpdl_depth();
  lisp_object v = make_test_symbol("tmp");
  for (int i = 0; i < 100; i++) specbind(v, make_fixnum(i));
  // Undoes the hundred bindings and hands FUNC through as the result.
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
    // Kept in a member, as args is: the frames are given pointers to these, so they must live as
    // long as the frames do, beyond the end of SetUp.
    unevaluated = list_of({Qt, make_fixnum(9)});
    args[0] = make_fixnum(1);
    args[1] = make_fixnum(2);
    // outer(1 2), then x bound, middle (unevaluated), y bound, inner().
    record_in_backtrace(f_outer, args, 2);
    specbind(x, make_fixnum(10));
    // An unevaluated frame holds one list of argument forms, hence the pointer to a single object
    // and the special count instead of a number of arguments.
    record_in_backtrace(f_middle, &unevaluated, BACKTRACE_UNEVALLED);
    specbind(y, make_fixnum(20));
    record_in_backtrace(f_inner, nullptr, 0);
  }
  void TearDown() override {
    // The frames and bindings of SetUp go first, since the base TearDown requires the depth noted
    // at the start.
    unbind_to(depth0, Qnil);
    Eval::TearDown();
  }
  lisp_object f_outer, f_middle, f_inner, x, y, unevaluated, args[2];
};

TEST_F(Backtrace, MapbacktraceVisitsEveryFrameNewestFirst) {
  Fmapbacktrace(subr_object(Scollect_frame), Qnil);
  // The first value tells whether the arguments are evaluated: t with the values (1 2) for outer,
  // nil with the forms (t 9) for middle.
  EXPECT_EQ(frames_seen, (std::vector<std::string>{"(t inner nil nil)", "(nil middle (t 9) nil)",
                                                    "(t outer (1 2) nil)"}));
  frames_seen.clear();
  Fmapbacktrace(subr_object(Scollect_frame), f_middle);
  // The walk starts at the base itself and includes it: middle and outer.
  EXPECT_EQ(frames_seen.size(), 2u);
}

TEST_F(Backtrace, FrameLookupWithBaseAndOffset) {
  lisp_object collect = subr_object(Scollect_frame);
  // Counting starts at the newest frame or at the base. A base of the form (1 . inner) starts one
  // frame below inner, at middle, so 1 more is outer. Beyond the last frame, or with a base that
  // is not on the stack, the result is nil.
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
  // Frame 1 is middle. The call returns the flag it was given, and the flag then shows in the
  // fourth value of that frame until it is cleared.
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
  // The locals of a frame are the variables bound between it and the next newer frame: y for
  // middle, x for outer.
  EXPECT_EQ(repr(Fbacktrace__locals(make_fixnum(1), Qnil)), "((y . 20))");
  // Outer's x is 10 although 11 is in force now. To find the 10, the walk has to undo the newer
  // binding for a moment, and the checks at the end make sure that it is redone.
  EXPECT_EQ(repr(Fbacktrace__locals(make_fixnum(2), Qnil)), "((x . 10))");
  // Frame 0 has no newer frame to stop at. The function looks for frame N - 1, so the error names
  // -1.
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
  // A frame is the evaluated mark, the function and then the arguments as one list, so (nil middle
  // t 9) stands for middle with the forms (t 9).
  EXPECT_EQ(repr(Fbacktrace__frames_from_thread(thread)), "((t inner) (nil middle t 9) (t outer 1 2))");
  EXPECT_EQ(repr(error_from([] { Fbacktrace__frames_from_thread(Qt); })), "(wrong-type-argument threadp t)");
  EXPECT_EQ(backtrace_top_function(), f_inner);
  // One slot more than there are frames, to show that the rest of the array is filled with nil.
  lisp_object fns[4];
  get_backtrace(fns, 4);
  EXPECT_EQ(repr(list_of({fns[0], fns[1], fns[2], fns[3]})), "(inner middle outer nil)");
}

// ===========================================================================
// The evaluator as Lisp sees it.

std::string run(const char *text, bool lexical = true) { return value_or_error(text, lexical); }

struct eval_case {
  const char *form, *lexical, *dynamic;  // expected results under each binding mode
};

// Adds two checks for the tests that run Lisp text: neither a lexical environment nor an autoload
// in progress may be left over, also after the many forms here that end in an error.
class Evaluator : public Eval {
 protected:
  void TearDown() override {
    EXPECT_EQ(Vinternal_interpreter_environment, Qnil);
    EXPECT_EQ(Vautoload_queue, Qnil);
    Eval::TearDown();
  }
  // Runs a form under lexical and then under dynamic binding, in this order and in the same world,
  // so a form that sets something is seen by its second run.
  void check_cases(std::initializer_list<eval_case> cases) {
    for (const auto &c : cases) {
      EXPECT_EQ(run(c.form, true), c.lexical) << c.form << " (lexical)";
      EXPECT_EQ(run(c.form, false), c.dynamic) << c.form << " (dynamic)";
    }
  }
};

// ---------------------------------------------------------------------------
// Calling functions.

TEST_F(Evaluator, ArgumentBindingAndItsErrors) {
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

TEST_F(Evaluator, EvalWithALexicalEnvironment) {
  // The global value 7 tells the two places apart: where an environment has a pair for the
  // variable, its value must be seen, and otherwise 7.
  Fset(symbol_named("ev-x"), make_fixnum(7));
  EXPECT_EQ(run("(eval 'ev-x '((ev-x . 1)))"), "1");
  EXPECT_EQ(run("(eval 'ev-x t)"), "7");    // nothing lexical: the dynamic value
  EXPECT_EQ(run("(eval 'ev-x nil)"), "7");
  // The assignment changes the pair in the environment, so the form gives 2 while the global value
  // checked next is still 7.
  EXPECT_EQ(run("(eval '(setq ev-x 2) '((ev-x . 1)))"), "2");
  EXPECT_EQ(run("ev-x"), "7");               // the lexical pair took the assignment
  EXPECT_EQ(run("(eval '(funcall #'(lambda () ev-x)) '((ev-x . 3)))"), "3");
  EXPECT_EQ(run("(eval 'ev-unbound-y t)"), "error (void-variable ev-unbound-y)");
  // Lisp cannot reach the environment by name: the name gives another symbol.
  EXPECT_EQ(run("(let ((ev-x 1)) (boundp 'internal-interpreter-environment))"), "nil");
  EXPECT_NE(symbol_named("internal-interpreter-environment"), Qinternal_interpreter_environment);
}

TEST_F(Evaluator, ClosuresCaptureUnderLexicalBindingOnly) {
  // The function is called where n is 10 but was made where n was 1, and under lexical binding it
  // keeps the latter.
  EXPECT_EQ(run("(let ((n 10)) (funcall (let ((n 1)) #'(lambda () n))))", true), "1");
  // Under dynamic binding the closure has no environment and binds dynamically.
  EXPECT_EQ(run("(funcall (let ((n 1)) #'(lambda () n)))", false), "error (void-variable n)");
  // Reads p by its symbol, which finds dynamic bindings alone: 5 if the caller binds p
  // dynamically, a void variable if the caller's p is lexical.
  Ffset(symbol_named("ev-read-p"), eval_text("#'(lambda () (symbol-value 'p))", false));
  EXPECT_EQ(run("(funcall #'(lambda (p) (ev-read-p)) 5)", false), "5");
  EXPECT_EQ(run("(funcall #'(lambda (p) (ev-read-p)) 5)", true), "error (void-variable p)");
  lisp_object dyn = eval_text("(function (lambda (x) x))", false);
  // This slot holds the captured environment: nil marks a closure made under dynamic binding, (t)
  // one made lexically with no variables around it.
  EXPECT_EQ(AREF(dyn, CLOSURE_CONSTANTS), Qnil);
  lisp_object lex = eval_text("(function (lambda (x) x))", true);
  EXPECT_EQ(repr(AREF(lex, CLOSURE_CONSTANTS)), "(t)");
}

TEST_F(Evaluator, FunctionMakesClosuresWithDocumentationAndInteractiveSlots) {
  // The closure is just as long as its parts need: 3 slots without documentation, 5 with it, 6
  // with an interactive form, where missing documentation shows as nil. An empty body becomes
  // (nil), and modes after the interactive spec make the slot a vector.
  struct {
    const char *form;
    int slots;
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
    ASSERT_TRUE(CLOSUREP(f)) << c.form;
    EXPECT_EQ(PVSIZE(f), c.slots) << c.form;
    EXPECT_EQ(repr(AREF(f, CLOSURE_CODE)), c.body) << c.form;
    // A null entry in the table means that the closure is too short to have the slot, so it must
    // not be read.
    if (c.doc) {
      EXPECT_EQ(repr(AREF(f, CLOSURE_DOC_STRING)), c.doc) << c.form;
    }
    if (c.interactive) {
      EXPECT_EQ(repr(AREF(f, CLOSURE_INTERACTIVE)), c.interactive) << c.form;
    }
  }
  EXPECT_EQ(run("(function a b)"), "error (wrong-number-of-arguments function 2)");
  // What is not a lambda form comes back unchanged.
  EXPECT_EQ(run("(function 5)"), "5");
  EXPECT_EQ(run("(make-interpreted-closure nil 1 nil)"), "error (wrong-type-argument consp 1)");
  EXPECT_EQ(run("(make-interpreted-closure nil '(1) nil nil '(interactive . 2))"),
            "error (wrong-type-argument listp 2)");
}

TEST_F(Evaluator, InternalMakeInterpretedClosureFunctionIsAskedInLexicalScopes) {
  lisp_object saved = Vinternal_make_interpreted_closure_function;
  // Returns its arguments as a list headed by made, so the result shows what is passed: the
  // argument list, the body, the environment, the documentation and the interactive form.
  Vinternal_make_interpreted_closure_function = eval_text("#'(lambda (&rest parts) (cons 'made parts))", true);
  EXPECT_EQ(run("(let ((v 1)) #'(lambda (a) \"d\" a))", true), "(made (a) (a) ((v . 1) t) \"d\" nil)");
  EXPECT_EQ(run("#'(lambda (a) a)", false), "#<closure>");  // dynamic: not asked
  // The variable is global, and a leftover function would turn each lambda of the later tests into
  // a list.
  Vinternal_make_interpreted_closure_function = saved;
}

TEST_F(Evaluator, FunctionpAndFuncArity) {
  // The names are defined once and used in both binding modes. The autoloads are judged by their
  // recorded kind, without loading: the plain one counts as a function, the macro one does not.
  eval_text("(progn (defalias 'ev-fn #'(lambda (a &optional b &rest c) a))"
            "       (autoload 'ev-auto-fn \"ev-file\")"
            "       (autoload 'ev-auto-macro \"ev-file\" nil nil 'macro)"
            "       (defalias 'ev-macro (cons 'macro #'(lambda (x) x))))",
            true);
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
  // The last name is an alias of a plain function and has an interactive-form property. That
  // combination is reported as an error instead of being answered with t or nil.
  eval_text("(progn (defalias 'ev-cmd #'(lambda () (interactive) 1))"
            "       (defalias 'ev-plain #'(lambda () 1))"
            "       (autoload 'ev-auto-cmd \"f\" nil t)"
            "       (put 'ev-cmd-prop 'interactive-form '(interactive))"
            "       (defalias 'ev-cmd-prop 'ev-plain))",
            true);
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
  intmax_t saved = max_lisp_eval_depth;
  eval_text("(defalias 'ev-deep #'(lambda () (ev-deep)))", true);
  // Far below the floor. The limit is raised to 100 when it is reached, and the call that makes
  // the depth 101 signals.
  max_lisp_eval_depth = 10;
  EXPECT_EQ(run("(ev-deep)"), "error (excessive-lisp-nesting 101)");
  EXPECT_EQ(max_lisp_eval_depth, 100);
  // Through funcall too; each level counts the form and the call.
  eval_text("(defalias 'ev-deep-call #'(lambda () (funcall 'ev-deep-call)))", true);
  EXPECT_EQ(run("(ev-deep-call)"), "error (excessive-lisp-nesting 101)");
  // The limit is global and the 500 nested calls below need far more than 100.
  max_lisp_eval_depth = saved;
  // Within the limit nothing happens.
  eval_text("(defalias 'ev-count #'(lambda (n) (if (= n 0) 'done (ev-count (- n 1)))))", true);
  EXPECT_EQ(run("(ev-count 500)"), "done");
}

// ---------------------------------------------------------------------------
// Special forms.

TEST_F(Evaluator, SetqWithAnOddCountAssignsTheCompletePairsFirst) {
  lisp_object a = symbol_named("ev-a"), b = symbol_named("ev-b");
  Fset(a, Qnil);
  Fset(b, Qnil);
  // The first pair is assigned before the missing value is noticed, so ev-a is 1 afterwards. The
  // error counts the arguments, 3.
  EXPECT_EQ(run("(setq ev-a 1 ev-b)"), "error (wrong-number-of-arguments setq 3)");
  EXPECT_EQ(repr(Fsymbol_value(a)), "1");
  EXPECT_EQ(run("(setq ev-a 2 ev-b 3)"), "3");
  EXPECT_EQ(repr(Fsymbol_value(b)), "3");
  EXPECT_EQ(run("(let ((ev-a 0)) (setq ev-a 9) ev-a)"), "9");
  EXPECT_EQ(repr(Fsymbol_value(a)), "2");  // the lexical binding took it
}

TEST_F(Evaluator, BacktraceEvalSeesTheBindingsOfItsFrame) {
  Fset(symbol_named("ev-bt"), make_fixnum(0));
  // Frame 0 from backtrace-eval is its own call; frame 1 the let that bound 2.
  EXPECT_EQ(run("(let ((ev-bt 1)) (let ((ev-bt 2)) (backtrace-eval 'ev-bt 0 'backtrace-eval)))", false), "2");
  EXPECT_EQ(run("(let ((ev-bt 1)) (let ((ev-bt 2)) (backtrace-eval 'ev-bt 1 'backtrace-eval)))", false), "1");
  // The call of list adds a frame, so the value 1 is found at frame 2 here. The second element
  // shows that ev-bt is 2 again once the form was evaluated.
  EXPECT_EQ(run("(let ((ev-bt 1)) (let ((ev-bt 2)) (list (backtrace-eval 'ev-bt 2 'backtrace-eval) ev-bt)))", false),
            "(1 2)");
  EXPECT_EQ(run("(backtrace-eval 'ev-bt 10000)", false), "error (error \"Activation frame not found!\")");
}

// ---------------------------------------------------------------------------
// Variable definitions.

TEST_F(Evaluator, DefvarWithoutValueIsDynamicOnlyInItsScope) {
  // A function made elsewhere that reads the variable freely. It finds the dynamic value alone, so
  // it tells whether a let in the caller was dynamic or lexical.
  Ffset(symbol_named("ev-read-dv"), eval_text("#'(lambda () ev-dv)", true));
  EXPECT_EQ(run("(progn (defvar ev-dv) (let ((ev-dv 1)) (ev-read-dv)))", true), "1");
  // A new evaluation starts without the earlier local declaration, so this let is lexical and the
  // reader finds nothing.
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
  // Giving a value marks the variable special for good, unlike the form without one tested above.
  EXPECT_EQ(run("(special-variable-p 'ev-tl)"), "t");
  // A global value stays.
  EXPECT_EQ(run("(progn (setq ev-tl2 3) (defvar ev-tl2 5 \"Doc.\") (list ev-tl2 (get 'ev-tl2 'variable-documentation)))"),
            "(3 \"Doc.\")");
  EXPECT_EQ(run("(defvar ev-tl3 1 \"a\" 2)"), "error (error \"Too many arguments\")");
  EXPECT_EQ(run("(defvar 5)"), "error (wrong-type-argument symbolp 5)");
  // The function behind the special form takes its arguments evaluated, so (cons 1 2) is already a
  // pair when it gets there.
  EXPECT_EQ(run("(progn (defvar-1 'ev-tl4 (cons 1 2) nil) ev-tl4)"), "(1 . 2)");
  // A second defconst replaces the value, where a second defvar would keep the first one.
  EXPECT_EQ(run("(progn (defconst ev-c 1) (defconst ev-c 2 \"Doc\") (list ev-c (get 'ev-c 'risky-local-variable)))"),
            "(2 t)");
  EXPECT_EQ(run("(defconst ev-c2 1 \"d\" 3)"), "error (error \"Too many arguments\")");
}

TEST_F(Evaluator, DefiningAVariableDynamicInsideALexicalBindingOfIt) {
  // The binding of ev-lx is not the innermost: ev-other lies in front of it, so the check has to
  // search the whole environment.
  EXPECT_EQ(run("(let ((ev-lx 1)) (let ((ev-other 2)) (internal--define-uninitialized-variable 'ev-lx)))", true),
            "error (error \"Defining as dynamic an already lexical var\" ev-lx)");
  EXPECT_EQ(run("(special-variable-p 'ev-lx)"), "nil");
  EXPECT_EQ(run("(internal--define-uninitialized-variable 5)"), "error (wrong-type-argument symbolp 5)");
  EXPECT_EQ(run("(progn (internal--define-uninitialized-variable 'ev-lx2) (special-variable-p 'ev-lx2))"), "t");
  EXPECT_EQ(run("(progn (internal-make-var-non-special 'ev-lx2) (special-variable-p 'ev-lx2))"), "nil");
}

std::vector<std::string> warnings;
lisp_object record_warning(lisp_object type, lisp_object message) {
  warnings.push_back(repr(type) + " " + repr(message));
  return Qnil;
}
TEST_SUBR(Srecord_warning, 2, record_warning);
// Returns its arguments as a list without formatting them, so the recorded warning shows the
// format and both names separately.
lisp_object plain_format(ptrdiff_t nargs, lisp_object *args) { return Flist(nargs, args); }
TEST_SUBR_MANY(Splain_format, plain_format);

TEST_F(Evaluator, DefvaraliasRefusesCyclesConstantsBuiltinsAndLetBoundVariables) {
  // Setting the alias writes the base, hence 4 read through the other name. Linking the base back
  // to the alias is refused next, because following the names would not end.
  EXPECT_EQ(run("(progn (defvaralias 'ev-al-a 'ev-al-b) (setq ev-al-a 4) ev-al-b)"), "4");
  EXPECT_EQ(run("(defvaralias 'ev-al-b 'ev-al-a)"), "error (cyclic-variable-indirection ev-al-a)");
  EXPECT_EQ(run("(defvaralias 'ev-al-c 'ev-al-c)"), "error (cyclic-variable-indirection ev-al-c)");
  EXPECT_EQ(run("(defvaralias nil 'ev-al-b)"), "error (error \"Cannot make a constant an alias: nil\")");
  EXPECT_EQ(run("(defvaralias 'debug-on-error 'ev-al-b)"),
            "error (error \"Cannot make a built-in variable an alias: debug-on-error\")");
  EXPECT_EQ(run("(let ((ev-al-d 1)) (defvaralias 'ev-al-d 'ev-al-e))", false),
            "error (error \"Don't know how to make a let-bound variable an alias: ev-al-d\")");
  EXPECT_EQ(run("(list (special-variable-p 'ev-al-a) (special-variable-p 'ev-al-b))"), "(t t)");
  // A void base takes the alias's value.
  EXPECT_EQ(run("(progn (setq ev-al-f 8) (defvaralias 'ev-al-f 'ev-al-g \"Doc\") ev-al-g)"), "8");
}

TEST_F(Evaluator, DefvaraliasOfAVariableWithAnotherValueWarnsAndKeepsTheBase) {
  lisp_object warn = symbol_named("display-warning"), fmt = symbol_named("format-message");
  // Both functions are given definitions for this test so that the warning can be recorded, and
  // are set back to nil at its end.
  Ffset(warn, subr_object(Srecord_warning));
  Ffset(fmt, subr_object(Splain_format));
  warnings.clear();
  // The two variables hold different values, 1 and 2. The base's value wins, and the alias's 1 is
  // lost, which is what the warning reports.
  EXPECT_EQ(run("(progn (setq ev-w-new 1 ev-w-base 2) (defvaralias 'ev-w-new 'ev-w-base) ev-w-new)"), "2");
  EXPECT_EQ(warnings, std::vector<std::string>{"(defvaralias losing-value ev-w-new) "
                                               "(\"Overwriting value of `%s' by aliasing to `%s'\" ev-w-new ev-w-base)"});
  Ffset(warn, Qnil);
  Ffset(fmt, Qnil);
}

TEST_F(Evaluator, DefvaraliasNamesTheAliasAfterTheWarningMovedStrings) {
  // The warning runs Lisp that collects; the alias's name (not pure, made
  // after data that dies) moves meanwhile, and the let-bound refusal after
  // the warning must still name it.
  eval_text("(progn (fset 'format-message #'(lambda (&rest args) \"overwriting\"))"
            " (fset 'display-warning #'(lambda (&rest args)"
            "   (setq ev-kept (list (make-string 300 107) (make-string 300 107))) (garbage-collect)))"
            " (setq ev-dropped (make-string 600 106) ev-mv-base 2)"
            " (let ((purify-flag nil)) (setq ev-mv-alias (intern (concat \"ev-mv-\" \"alias\"))))"
            " (setq ev-dropped nil))",
            true);
  // The symbol is made at run time, so the form has to be built around it. Its let gives the alias
  // 1 where the base has 2, which brings up the warning and its collection; the refusal follows.
  // The binding has to be dynamic for the variable to count as let-bound.
  EXPECT_EQ(run("(eval (list 'let (list (list ev-mv-alias 1)) (list 'defvaralias (list 'quote ev-mv-alias) ''ev-mv-base)))",
                false),
            "error (error \"Don't know how to make a let-bound variable an alias: ev-mv-alias\")");
  Ffset(symbol_named("display-warning"), Qnil);
  Ffset(symbol_named("format-message"), Qnil);
}

// ---------------------------------------------------------------------------
// Macros.

TEST_F(Evaluator, MacroCallsAreExpandedOnEveryEvaluationInTheirScope) {
  Fset(symbol_named("macroexp--dynvars"), Qnil);  // the loader's variable, void until it exists
  eval_text("(progn (setq ev-expansions 0)"
            "       (defalias 'ev-m (cons 'macro #'(lambda (x)"
            "         (setq ev-expansions (1+ ev-expansions) ev-seen (list lexical-binding macroexp--dynvars))"
            "         (list 'quote x)))))",
            false);
  // The two calls are expanded one after the other, which the counter read next shows as 2. The
  // result (a b) comes from the quoted arguments.
  EXPECT_EQ(run("(list (ev-m a) (ev-m b))", true), "(a b)");
  EXPECT_EQ(run("ev-expansions"), "2");
  EXPECT_EQ(run("ev-seen"), "(t (t))");
  EXPECT_EQ(run("(ev-m c)", false), "c");
  // Under dynamic binding the expander sees nil for both variables, so it can tell the mode of the
  // code it expands.
  EXPECT_EQ(run("ev-seen"), "(nil nil)");
  // Variables made dynamic locally are passed on to the expander.
  EXPECT_EQ(run("(progn (defvar ev-local-dyn) (ev-m d) (car (cdr ev-seen)))", true), "(t ev-local-dyn)");
}

TEST_F(Evaluator, Macroexpand) {
  // Expansion goes on until the head is no longer a macro: ev-to-twice gives a call of ev-twice,
  // and that gives (progn 1 1). A symbol that leads to a macro by its definition is followed too.
  eval_text("(progn (defalias 'ev-twice (cons 'macro #'(lambda (x) (list 'progn x x))))"
            "       (defalias 'ev-to-twice (cons 'macro #'(lambda (x) (list 'ev-twice x))))"
            "       (defalias 'ev-alias-of-macro 'ev-twice))",
            true);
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
// when told to.  Its arguments are those of (load FILE NOERROR ...).  Like a
// real load it makes strings and drops them, so that string data moves.
std::vector<std::string> loads;
lisp_object fake_load(lisp_object file, lisp_object noerror, lisp_object nomessage, lisp_object nosuffix,
                      lisp_object mustsuffix) {
  // Notes how the loader was called, so a test can check both the arguments and the number of
  // loads.
  loads.push_back(repr(list5(file, noerror, nomessage, nosuffix, mustsuffix)));
  for (int i = 0; i < 8; i++) Fmake_string(make_fixnum(100), make_fixnum('l'), Qnil);
  return eval_text(SSDATA(Fsymbol_value(symbol_named("ev-file-contents"))), true);
}
TEST_SUBR(Sfake_load, 5, fake_load);

// Puts the recording loader into the function cell of load, where the evaluator looks for it, and
// puts the old definition back before the base checks run. A test sets the text to be "loaded"
// with file_contents.
class Autoload : public Evaluator {
 protected:
  void SetUp() override {
    Evaluator::SetUp();
    load = symbol_named("load");
    saved_load = XSYMBOL(load)->function;
    Ffset(load, subr_object(Sfake_load));
    loads.clear();
  }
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
  EXPECT_EQ(run("(car (symbol-function 'ev-af))"), "autoload");
  EXPECT_EQ(run("(ev-af 1)"), "(loaded 1)");
  EXPECT_EQ(run("(funcall 'ev-af 2)"), "(loaded 2)");
  // Loaded once for two calls: the first call replaced the autoload with the real function, and
  // the second found that.
  EXPECT_EQ(loads, std::vector<std::string>{"(\"ev-file\" nil t nil t)"});
  // A definition other than an autoload is left alone.
  EXPECT_EQ(run("(autoload 'ev-af \"other\")"), "nil");
  // The type of the file name is checked although ev-af has a real definition by now, for which
  // the line above simply gave nil.
  EXPECT_EQ(run("(autoload 'ev-af 5)"), "error (wrong-type-argument stringp 5)");
}

TEST_F(Autoload, AFailedLoadUndoesItsDefinitionsAndFeatures) {
  // The text defines the function and provides the feature before it fails, so both have to be
  // taken back, and the autoload must be in place again for another attempt.
  file_contents("(progn (defalias 'ev-af2 #'(lambda () 'half-loaded)) (provide 'ev-feature)"
                "       (signal 'error '(\"load failed\")))");
  eval_text("(autoload 'ev-af2 \"ev-file2\")", true);
  EXPECT_EQ(run("(ev-af2)"), "error (error \"load failed\")");
  EXPECT_EQ(run("(car (symbol-function 'ev-af2))"), "autoload");
  EXPECT_EQ(run("(featurep 'ev-feature)"), "nil");
  EXPECT_EQ(run("(featurep 'rerid)"), "t");
  // A file that loads without defining the function.
  file_contents("(provide 'ev-feature-2)");
  EXPECT_EQ(run("(ev-af2)"), "error (error \"Autoloading file ev-file2 failed to define function ev-af2\")");
  // This load ended normally, so its feature stays, even though the call failed because the
  // function was not defined.
  EXPECT_EQ(run("(featurep 'ev-feature-2)"), "t");
}

TEST_F(Autoload, MacroAutoloadsAndMacroexpand) {
  file_contents("(defalias 'ev-am (cons 'macro #'(lambda (x) (list 'quote (list x x)))))");
  eval_text("(progn (autoload 'ev-am \"ev-mfile\" nil nil 'macro) (autoload 'ev-af3 \"ev-ffile\"))", true);
  // macroexpand loads macro autoloads only.
  EXPECT_EQ(run("(macroexpand '(ev-af3 1))"), "(ev-af3 1)");
  // The function autoload was left alone by macroexpand, so nothing has been loaded yet.
  EXPECT_TRUE(loads.empty());
  EXPECT_EQ(run("(macroexpand '(ev-am 1))"), "(quote (1 1))");
  EXPECT_EQ(run("(ev-am 2)"), "(2 2)");
  // One load for both uses: macroexpand replaced the autoload with the macro, and the direct call
  // found it there.
  EXPECT_EQ(loads, std::vector<std::string>{"(\"ev-mfile\" nil t nil t)"});
  // autoload-do-load of something that is not an autoload returns it.
  EXPECT_EQ(run("(autoload-do-load '(lambda) 'x)"), "(lambda)");
  EXPECT_EQ(run("(autoload-do-load '(autoload \"f\") 5)"), "error (wrong-type-argument symbolp 5)");
}

// ---------------------------------------------------------------------------
// Hooks.

TEST_F(Evaluator, HookRunners) {
  eval_text("(progn (setq ev-calls nil)"
            "  (defalias 'ev-h1 #'(lambda (&rest a) (setq ev-calls (cons (cons 'h1 a) ev-calls)) nil))"
            "  (defalias 'ev-h2 #'(lambda (&rest a) (setq ev-calls (cons (cons 'h2 a) ev-calls)) 'two))"
            "  (defalias 'ev-h3 #'(lambda (&rest a) (setq ev-calls (cons (cons 'h3 a) ev-calls)) 'three))"
            "  (setq ev-hook '(ev-h1 ev-h2 ev-h3)))",
            true);
  // ev-calls is consed at the front, so the calls read newest first. ev-h1 returns nil, which ends
  // until-failure at once, and ev-h2 returns two, which ends until-success before ev-h3. The
  // wrapper stops at the function for which it returns non-nil.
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
    eval_text("(setq ev-calls nil)", true);
    // Run under dynamic binding, because the runners look up the hook by its symbol and would not
    // see a lexical let of ev-hook.
    EXPECT_EQ(run(c.form, false), c.value) << c.form;
    EXPECT_EQ(run("ev-calls"), c.calls) << c.form;
  }
}

TEST_F(Evaluator, BufferLocalHookRunsTheGlobalFunctionsAtT) {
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
  // Read from the right: ev-f, then the global functions ev-g1 and ev-g2 in place of the local t,
  // then ev-g. The t inside the global list is passed over and does not start it again.
  EXPECT_EQ(run("(progn (run-hooks 'ev-local-hook) ev-calls)"), "(g g2 g1 f)");
  // A global value that is a single function is called once for the t.
  eval_text("(progn (setq ev-calls nil) (set-default 'ev-local-hook 'ev-g1))", true);
  EXPECT_EQ(run("(progn (run-hooks 'ev-local-hook) ev-calls)"), "(g g1 f)");
  // The setup text switched to the buffer with the local hook, and the switch lasts until it is
  // undone here.
  Fset_buffer(saved_buffer);
}

}  // namespace

// The delayed message shows only when the function outlasts the timeout;
// leaving the function by a throw cancels it.  Standard error comes out
// before the buffered standard output.
TEST(Program, DelayedMessage) {
  // Keeps the program busy for 0.15 seconds, well past the timeout of 0.02. In the last two cases
  // it runs after the function was left, so a message that was not cancelled would have time to
  // appear.
  const std::string busy = "(let ((end (+ (float-time) 0.15))) (while (< (float-time) end)))";
  struct {
    std::string form;
    const char *out;
  } cases[] = {
      {"(prin1 (funcall-with-delayed-message 0.02 \"slow\" (lambda () " + busy + " (quote done))))", "slow\ndone"},
      {"(prin1 (funcall-with-delayed-message 100 \"never\" (lambda () (quote done))))", "done"},
      {"(progn (prin1 (catch (quote x) (funcall-with-delayed-message 0.02 \"thrown\" (lambda () (throw (quote x) "
       "(quote done)))))) " + busy + ")",
       "done"},
      {"(progn (prin1 (condition-case nil (funcall-with-delayed-message 0.02 \"failed\" (lambda () (error \"x\"))) "
       "(error (quote done)))) " + busy + ")",
       "done"},
  };
  for (auto &c : cases) {
    // The form stands between single quotes for the shell, which is why the cases write (quote x)
    // in full.
    run_result r = run_rerid("--batch --eval '" + c.form + "'");
    EXPECT_EQ(r.status, 0) << c.form;
    EXPECT_EQ(r.out, c.out) << c.form;
  }
}

// Every handler remembers the input-blocking depth, and leaving through it
// restores that depth.
TEST_F(Eval, NonLocalExitRestoresInputBlocking) {
  // Starts at 1, not 0, so that restoring the depth can be told from clearing it: the body raises
  // it to 3, and after the error it must be 1.
  interrupt_input_blocked = 1;
  lisp_object err = error_from([] {
    block_input();
    block_input();
    error("leaving");
  });
  EXPECT_TRUE(CONSP(err));
  EXPECT_EQ(interrupt_input_blocked, 1);
  interrupt_input_blocked = 0;
}

TEST(EvalDeathTest, UnblockingInputBelowZeroIsAnInternalError) {
  ensure_lisp_world();
  EXPECT_EXIT(
      {
        interrupt_input_blocked = 0;
        unblock_input();
      },
      ::testing::KilledBySignal(SIGABRT), "");
}
