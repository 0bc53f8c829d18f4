// Variables (plain, forwarded, per-buffer, buffer-local, aliased, watched),
// function cells with their history, property lists and symbols with position.
#include <gtest/gtest.h>

#include "alloc.h"
#include "buffer.h"
#include "data.h"
#include "eval.h"
#include "fns.h"
#include "keyboard.h"
#include "lisp_test_util.h"
#include "lisp_world.h"
#include "lread.h"

namespace {

lisp_object sym(const char *name) { return intern(name); }
lisp_object str(const char *s) { return build_string(s); }
lisp_object fix(intmax_t n) { return make_fixnum(n); }
lisp_object value(const char *name) { return Fsymbol_value(sym(name)); }
void set(const char *name, lisp_object v) { Fset(sym(name), v); }

// Structural comparison of lists of eq-comparable atoms.
bool same(lisp_object a, lisp_object b) {
  // Walks both lists in step, recursing into the cars, and stops when either runs out.
  for (; CONSP(a) && CONSP(b); a = XCDR(a), b = XCDR(b))
    if (!same(XCAR(a), XCAR(b))) return false;
  // The tails must match as well, so (1 2) against (1 2 3) compares nil with (3) and fails.
  // Strings and bignums count as equal only if they are the same object.
  return a == b;
}

// An existing buffer of that name is returned as it is, with its local values, so each test uses
// names of its own.
lisp_object new_buffer(const char *name) { return Fget_buffer_create(str(name), Qnil); }
bool local_p(const char *name, lisp_object buf) { return !NILP(Flocal_variable_p(sym(name), buf)); }

// Makes a bignum object directly, without turning small values into fixnums. DECIMAL must be a
// valid number outside the fixnum range, as the result of the parse is not looked at.
lisp_object make_bignum(const char *decimal) {
  // None of the slots is declared as a Lisp slot, so the collector does not take the GMP data for
  // Lisp objects.
  auto *b = reinterpret_cast<lisp_bignum *>(allocate_pseudovector(2, 0, 2, PVEC_BIGNUM));
  mpz_init_set_str(b->value, decimal, 10);
  return make_lisp_ptr(b, Lisp_Vectorlike);
}

// Native cells of test variables, registered the way modules register theirs.
intmax_t test_int_cell;
bool test_bool_cell;
lisp_object test_obj_cell;
// Each descriptor pairs a type tag with the address of its cell. The tag selects the union member
// that is read, so the two must agree.
const lisp_fwd test_int_fwd = {FWD_INT, 0, {.intvar = &test_int_cell}};
const lisp_fwd test_bool_fwd = {FWD_BOOL, 0, {.boolvar = &test_bool_cell}};
const lisp_fwd test_obj_fwd = {FWD_OBJ, 0, {.objvar = &test_obj_cell}};
// There is no single cell here: the descriptor holds the offset of a slot within a kboard, and the
// keyboard is chosen at each access.
const lisp_fwd test_kboard_fwd = {FWD_KBOARD_OBJ, int32_t(offsetof(kboard, Vlast_command_)), {}};

// A watcher that records its calls as a list of (SYMBOL NEWVAL OPERATION WHERE).
lisp_object watch_log;
lisp_object Ftest_watcher(lisp_object, lisp_object, lisp_object, lisp_object);
DEFUN("test-watcher", Ftest_watcher, Stest_watcher, 4, 4, 0, "")
(lisp_object symbol, lisp_object newval, lisp_object operation, lisp_object where) {
  // Pushed on the front, so the log reads from the newest call to the oldest.
  watch_log = Fcons(list4(symbol, newval, operation, where), watch_log);
  return Qnil;
}

// A watcher that sets the variable it watches.
int self_setting_calls;
lisp_object Ftest_self_setter(lisp_object, lisp_object, lisp_object, lisp_object);
DEFUN("test-self-setter", Ftest_self_setter, Stest_self_setter, 4, 4, 0, "")
(lisp_object symbol, lisp_object, lisp_object, lisp_object) {
  self_setting_calls++;
  // Stores 99, a value no test sets itself, so that it can be told from the outer write.
  Fset(symbol, fix(99));
  return Qnil;
}

// A defalias-fset-function that records instead of storing.
lisp_object fset_hook_args;
lisp_object Ftest_fset_hook(lisp_object, lisp_object);
DEFUN("test-fset-hook", Ftest_fset_hook, Stest_fset_hook, 2, 2, 0, "")
(lisp_object symbol, lisp_object definition) {
  fset_hook_args = list2(symbol, definition);
  return Qnil;
}

// A watcher that refuses every write.
lisp_object Ftest_refusing_watcher(lisp_object, lisp_object, lisp_object, lisp_object);
// Needs no return value, because xsignal1 leaves by a nonlocal exit.
DEFUN("test-refusing-watcher", Ftest_refusing_watcher, Stest_refusing_watcher, 4, 4, 0, "")
(lisp_object symbol, lisp_object, lisp_object, lisp_object) { xsignal1(Qerror, symbol); }

// All tests share one Lisp world, and symbols keep their values, watchers and localness from test
// to test. Hence the separate dt- names, and the restoring of defaults wherever a test changes a
// built-in variable.
class Data : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    ensure_lisp_world();
    // The suite's setup runs again when the tests are repeated within one process, but the
    // variables and functions may be registered only once.
    static bool registered = false;
    if (registered) return;
    registered = true;
    defvar_int(&test_int_fwd, "test-int-var");
    defvar_bool(&test_bool_fwd, "test-bool-var");
    defvar_lisp(&test_obj_fwd, "test-obj-var");
    defvar_kboard(&test_kboard_fwd, "test-kboard-var");
    test_obj_cell = Qnil;
    for (lisp_subr *s : {&Stest_watcher, &Stest_self_setter, &Stest_fset_hook, &Stest_refusing_watcher}) defsubr(s);
    // The collector does not find native globals by itself. Without this, a list held only by the
    // log could be freed while a test still reads it.
    staticpro(&watch_log);
    staticpro(&fset_hook_args);
  }
  void SetUp() override {
    watch_log = Qnil;
    // Tests leave other buffers current, and what a plain set reaches depends on the current
    // buffer.
    Fset_buffer(str("*scratch*"));
  }
};

TEST_F(Data, PlainValuesAndVoid) {
  set("dt-plain", fix(3));
  EXPECT_EQ(value("dt-plain"), fix(3));
  EXPECT_EQ(Fboundp(sym("dt-plain")), Qt);
  EXPECT_EQ(Fmakunbound(sym("dt-plain")), sym("dt-plain"));
  EXPECT_EQ(Fboundp(sym("dt-plain")), Qnil);
  // The pattern is matched against the printed error, condition name first and data after it.
  EXPECT_TRUE(signals_matching([&] { value("dt-plain"); }, "void-variable dt-plain"));
  EXPECT_TRUE(signals_matching([&] { Fdefault_value(sym("dt-plain")); }, "void-variable"));
  EXPECT_TRUE(signals_matching([&] { Fset(fix(1), fix(2)); }, "wrong-type-argument symbolp 1"));
}

TEST_F(Data, ConstantsAndKeywords) {
  lisp_object kw = sym(":dt-key");
  EXPECT_EQ(value(":dt-key"), kw);  // a keyword evaluates to itself
  // Compared with the symbol's own value, so only a different value raises the error below.
  EXPECT_EQ(Fset(kw, kw), kw);      // setting it to itself is allowed
  EXPECT_TRUE(signals_matching([&] { Fset(kw, fix(1)); }, "setting-constant :dt-key"));
  EXPECT_TRUE(signals_matching([&] { Fset(Qnil, fix(1)); }, "setting-constant nil"));
  EXPECT_TRUE(signals_matching([&] { Fmakunbound(Qt); }, "setting-constant t"));
  EXPECT_TRUE(signals_matching([&] { Fset_default(Qt, Qnil); }, "setting-constant t"));
  // Only the initial obarray makes keywords.
  lisp_object ob = Fobarray_make(Qnil);
  // Same name but another obarray, hence a different symbol, one that starts out as an ordinary
  // variable and can be set.
  lisp_object other = Fintern(str(":dt-key"), ob);
  EXPECT_NE(other, kw);
  Fset(other, fix(5));
  EXPECT_EQ(Fsymbol_value(other), fix(5));
}

TEST_F(Data, IntegerCell) {
  set("test-int-var", fix(42));
  EXPECT_EQ(test_int_cell, 42);
  // Written from the native side: the Lisp value is computed from the cell at each read, so no
  // notification is needed.
  test_int_cell = -7;
  EXPECT_EQ(value("test-int-var"), fix(-7));
  test_int_cell = INTMAX_MAX;  // outside the fixnum range: read back as a bignum
  lisp_object big = value("test-int-var");
  ASSERT_TRUE(BIGNUMP(big));
  EXPECT_EQ(mpz_cmp_si(XBIGNUM(big)->value, INTMAX_MAX), 0);
  set("test-int-var", make_bignum("-9223372036854775808"));
  // The lowest value the cell can hold is accepted, while one above the highest overflows in the
  // next check.
  EXPECT_EQ(test_int_cell, INTMAX_MIN);
  EXPECT_TRUE(signals_matching([&] { set("test-int-var", make_bignum("9223372036854775808")); }, "overflow-error"));
  EXPECT_TRUE(signals_matching([&] { set("test-int-var", str("x")); }, "wrong-type-argument integerp"));
  EXPECT_TRUE(signals_matching([&] { set("test-int-var", make_float(1.0)); }, "wrong-type-argument integerp"));
  // None of the three refused values changed the cell: conversion and checks come before the
  // store.
  EXPECT_EQ(test_int_cell, INTMAX_MIN);
}

TEST_F(Data, BoolAndObjectCells) {
  set("test-bool-var", sym("anything"));
  // Whatever is not nil becomes true, so the symbol that was stored cannot be read back.
  EXPECT_TRUE(test_bool_cell);
  test_bool_cell = false;
  EXPECT_EQ(value("test-bool-var"), Qnil);
  set("test-obj-var", str("abc"));
  EXPECT_TRUE(STRINGP(test_obj_cell));
  test_obj_cell = fix(8);
  EXPECT_EQ(value("test-obj-var"), fix(8));
  EXPECT_EQ(Fboundp(sym("test-obj-var")), Qt);
  EXPECT_EQ(Flocal_variable_p(sym("test-obj-var"), Qnil), Qnil);
}

TEST_F(Data, MakunboundDetachesForwardedVariable) {
  // Runs in a child process, since detaching the variable is permanent and would break the other
  // tests that use it. The child must print its line before it aborts: an abort at the earlier
  // check prints nothing that matches, and the test fails. The cell keeps its 1 while the variable
  // reads 5.
  EXPECT_DEATH(
      {
        test_int_cell = 1;
        Fmakunbound(sym("test-int-var"));
        if (!NILP(Fboundp(sym("test-int-var")))) std::abort();
        set("test-int-var", fix(5));  // now a plain value the native cell never sees
        fprintf(stderr, "cell=%jd value=%jd\n", test_int_cell, XFIXNUM(value("test-int-var")));
        std::abort();
      },
      "cell=1 value=5");
}

TEST_F(Data, KeyboardVariable) {
  set("test-kboard-var", sym("dt-cmd"));
  // The value lives in the slot of the keyboard that is in effect for bindings, not in a cell of
  // the symbol.
  EXPECT_EQ(KVAR(kboard_for_bindings(), Vlast_command), sym("dt-cmd"));
  // For such a variable the default and the current value are one slot, so this is seen by an
  // ordinary read too.
  Fset_default(sym("test-kboard-var"), fix(2));
  EXPECT_EQ(KVAR(kboard_for_bindings(), Vlast_command), fix(2));
  EXPECT_EQ(Fdefault_value(sym("test-kboard-var")), fix(2));
  EXPECT_EQ(Fvariable_binding_locus(sym("test-kboard-var")), Qnil);
  EXPECT_TRUE(signals_matching([&] { Fmake_local_variable(sym("test-kboard-var")); }, "Symbol test-kboard-var may not be buffer-local"));
  EXPECT_TRUE(signals_matching([&] { Fmake_variable_buffer_local(sym("test-kboard-var")); }, "may not be buffer-local"));
}

TEST_F(Data, NewBufferDefaults) {
  lisp_object b = new_buffer("dt-defaults");
  Fset_buffer(b);
  // These values also depend on the other tests putting back each default they change, such as 8
  // for tab-width and 70 for fill-column.
  struct {
    const char *var;
    lisp_object expect;
  } cases[] = {{"tab-width", fix(8)},       {"fill-column", fix(70)},  {"cursor-type", Qt},
               {"buffer-invisibility-spec", Qt}, {"ctl-arrow", Qt},     {"major-mode", sym("fundamental-mode")},
               {"buffer-undo-list", Qnil},  {"left-margin", fix(0)},   {"truncate-lines", Qnil}};
  for (auto &c : cases) EXPECT_EQ(value(c.var), c.expect) << c.var;
  // Strings are compared by content, since identity with a literal made here could never hold.
  EXPECT_STREQ(SSDATA(value("mode-name")), "Fundamental");
  EXPECT_STREQ(SSDATA(value("mode-line-format")), "%-");
  // A name that begins with a space marks an internal buffer, which starts with undo recording
  // turned off, shown by t instead of nil.
  EXPECT_EQ(Fbuffer_local_value(sym("buffer-undo-list"), new_buffer(" dt-internal")), Qt);
}

TEST_F(Data, PerBufferSlotSetAndDefault) {
  // A gets its own value while B keeps following the default, so every step can be checked from
  // both sides.
  lisp_object a = new_buffer("dt-pb-a"), b = new_buffer("dt-pb-b");
  Fset_buffer(a);
  set("tab-width", fix(4));
  EXPECT_TRUE(local_p("tab-width", a));
  EXPECT_FALSE(local_p("tab-width", b));
  // The slot of B still holds the default 8; the set went to the current buffer alone.
  EXPECT_EQ(Fbuffer_local_value(sym("tab-width"), b), fix(8));
  EXPECT_EQ(Fvariable_binding_locus(sym("tab-width")), a);

  // set-default reaches only buffers without their own value, and skips the predicate.
  Fset_default(sym("tab-width"), fix(10));
  EXPECT_EQ(Fbuffer_local_value(sym("tab-width"), b), fix(10));
  EXPECT_EQ(value("tab-width"), fix(4));
  EXPECT_EQ(Fdefault_value(sym("tab-width")), fix(10));

  // Killing copies the default into the slot again, so A reads 10, the default set meanwhile, and
  // not the 8 it began with.
  EXPECT_EQ(Fkill_local_variable(sym("tab-width")), sym("tab-width"));
  EXPECT_EQ(value("tab-width"), fix(10));
  EXPECT_FALSE(local_p("tab-width", a));

  // make-local-variable only marks the slot local.
  Fmake_local_variable(sym("tab-width"));
  EXPECT_TRUE(local_p("tab-width", a));
  EXPECT_EQ(value("tab-width"), fix(10));
  // Puts the shared default back to 8. A stays at 10 because its slot is marked local, although it
  // was never set to a value of its own.
  Fset_default(sym("tab-width"), fix(8));
  EXPECT_EQ(value("tab-width"), fix(10));
  Fkill_local_variable(sym("tab-width"));

  // An always-local slot is local everywhere and has nothing to kill.
  EXPECT_TRUE(local_p("buffer-file-name", b));
  EXPECT_EQ(Flocal_variable_if_set_p(sym("buffer-file-name"), Qnil), Qt);
  Fset_buffer(b);
  set("buffer-file-name", str("/tmp/x"));
  // Has no effect on such a slot: the file name is still there afterwards.
  Fkill_local_variable(sym("buffer-file-name"));
  EXPECT_STREQ(SSDATA(value("buffer-file-name")), "/tmp/x");
  EXPECT_EQ(Fbuffer_local_value(sym("buffer-file-name"), a), Qnil);
}

TEST_F(Data, PerBufferChecks) {
  Fset_buffer(new_buffer("dt-checks"));
  set("overwrite-mode", sym("overwrite-mode-binary"));
  EXPECT_EQ(value("overwrite-mode"), sym("overwrite-mode-binary"));
  set("overwrite-mode", Qnil);  // nil is never checked
  // Anchored at both ends, so that the message and the offending value are checked as the complete
  // error data.
  EXPECT_TRUE(signals_matching([&] { set("overwrite-mode", sym("sideways")); },
                               "^\\(error \"One of nil, overwrite-mode-textual or overwrite-mode-binary should be "
                               "specified\" sideways\\)$"));
  EXPECT_TRUE(signals_matching([&] { set("vertical-scroll-bar", fix(1)); }, "One of nil, t, left or right should be specified"));
  set("scroll-up-aggressively", make_float(0.5));
  EXPECT_EQ(XFLOAT_DATA(value("scroll-up-aggressively")), 0.5);
  EXPECT_TRUE(signals_matching([&] { set("scroll-up-aggressively", make_float(1.5)); }, "\"Value should be from 0.0 to 1.0\""));
  EXPECT_TRUE(signals_matching([&] { set("scroll-up-aggressively", str("x")); }, "Value should be from 0.0 to 1.0"));
  // Integers are accepted as numbers but held to the same range as floats.
  EXPECT_TRUE(signals_matching([&] { set("scroll-down-aggressively", fix(-1)); }, "Value should be from 0.0 to 1.0"));
  EXPECT_TRUE(signals_matching([&] { set("enable-multibyte-characters", Qnil); }, "setting-constant enable-multibyte-characters"));
}

// A refused value must leave the buffer without a value of its own, so that a
// later set-default still reaches it.
TEST_F(Data, RefusedPerBufferValueDoesNotMarkSlotLocal) {
  lisp_object b = new_buffer("dt-refused");
  Fset_buffer(b);
  // The check has to come before the slot is marked local. In the other order the buffer would
  // keep the old value and also stop following the default.
  EXPECT_TRUE(signals_matching([&] { set("overwrite-mode", sym("sideways")); }, "should be specified"));
  EXPECT_FALSE(local_p("overwrite-mode", b));
  Fset_default(sym("overwrite-mode"), sym("overwrite-mode-textual"));
  EXPECT_EQ(value("overwrite-mode"), sym("overwrite-mode-textual"));
  // Restores the default for the tests that follow.
  Fset_default(sym("overwrite-mode"), Qnil);
}

TEST_F(Data, LocalIfSetVariable) {
  lisp_object a = new_buffer("dt-lis-a"), b = new_buffer("dt-lis-b");
  set("dt-lis", fix(1));
  EXPECT_EQ(Fmake_variable_buffer_local(sym("dt-lis")), sym("dt-lis"));
  EXPECT_EQ(Flocal_variable_if_set_p(sym("dt-lis"), Qnil), Qt);
  Fset_buffer(a);
  // Being local if set does not make a binding by itself; only the first set in a buffer does.
  EXPECT_FALSE(local_p("dt-lis", a));
  EXPECT_EQ(Fvariable_binding_locus(sym("dt-lis")), Qnil);
  set("dt-lis", fix(2));  // setting creates a binding in A
  EXPECT_TRUE(local_p("dt-lis", a));
  EXPECT_EQ(Fvariable_binding_locus(sym("dt-lis")), a);
  Fset_buffer(b);
  EXPECT_EQ(value("dt-lis"), fix(1));
  // B has no binding and follows the default to 3, while A keeps its 2 until that binding is
  // killed.
  Fset_default(sym("dt-lis"), fix(3));
  EXPECT_EQ(value("dt-lis"), fix(3));
  EXPECT_EQ(Fbuffer_local_value(sym("dt-lis"), a), fix(2));
  Fset_buffer(a);
  EXPECT_EQ(Fkill_local_variable(sym("dt-lis")), sym("dt-lis"));
  EXPECT_EQ(value("dt-lis"), fix(3));
  // A void plain variable starts with the default nil.
  Fmake_variable_buffer_local(sym("dt-lis-void"));
  // Needed because a buffer without a binding falls back on the default, which would otherwise be
  // void.
  EXPECT_EQ(Fdefault_value(sym("dt-lis-void")), Qnil);
  EXPECT_TRUE(signals_matching([&] { Fmake_variable_buffer_local(Qt); }, "setting-constant t"));
}

TEST_F(Data, MakeLocalVariableOfPlainVariable) {
  lisp_object a = new_buffer("dt-mlv-a"), b = new_buffer("dt-mlv-b");
  set("dt-mlv", fix(1));
  Fset_buffer(a);
  EXPECT_EQ(Fmake_local_variable(sym("dt-mlv")), sym("dt-mlv"));
  EXPECT_TRUE(local_p("dt-mlv", a));
  EXPECT_EQ(value("dt-mlv"), fix(1));  // starts as the default
  set("dt-mlv", fix(2));
  // The set above reached only the binding of A; the default is still 1.
  EXPECT_EQ(Fdefault_value(sym("dt-mlv")), fix(1));
  Fset_buffer(b);
  EXPECT_EQ(value("dt-mlv"), fix(1));
  set("dt-mlv", fix(5));  // not local-if-set: this changes the default
  EXPECT_FALSE(local_p("dt-mlv", b));
  EXPECT_EQ(Fbuffer_local_value(sym("dt-mlv"), a), fix(2));
  // True for A because it already has a binding, so a set there stays local. B has none, and the
  // variable does not create one when set.
  EXPECT_EQ(Flocal_variable_if_set_p(sym("dt-mlv"), a), Qt);
  EXPECT_EQ(Flocal_variable_if_set_p(sym("dt-mlv"), b), Qnil);
  EXPECT_TRUE(signals_matching([&] { Flocal_variable_p(sym("dt-mlv"), fix(1)); }, "wrong-type-argument bufferp 1"));
  EXPECT_TRUE(signals_matching([&] { Fmake_local_variable(Qnil); }, "setting-constant nil"));
}

TEST_F(Data, LocalizedNativeCellFollowsCurrentBuffer) {
  lisp_object a = new_buffer("dt-cell-a"), b = new_buffer("dt-cell-b");
  // Stored before the variable is made local, so that it becomes the default.
  test_obj_cell = sym("global");
  Fset_buffer(a);
  Fmake_local_variable(sym("test-obj-var"));
  set("test-obj-var", sym("in-a"));
  // While A is current, its binding is loaded in the cell, so native code reads the local value
  // without any lookup.
  EXPECT_EQ(test_obj_cell, sym("in-a"));
  Fset_buffer(b);  // the switch alone reloads the cell
  EXPECT_EQ(test_obj_cell, sym("global"));
  Fset_buffer(a);
  EXPECT_EQ(test_obj_cell, sym("in-a"));
  test_obj_cell = sym("native");  // a native store stays with A's binding
  Fset_buffer(b);
  // The native store was saved into the binding of A when its value was swapped out; the default
  // did not pick it up.
  EXPECT_EQ(Fbuffer_local_value(sym("test-obj-var"), a), sym("native"));
  EXPECT_EQ(Fdefault_value(sym("test-obj-var")), sym("global"));
  EXPECT_EQ(Fboundp(sym("test-obj-var")), Qt);
  Fset_buffer(a);
  Fkill_local_variable(sym("test-obj-var"));
  // With the binding gone, the cell must go back to the default at once, without waiting for a
  // buffer switch.
  EXPECT_EQ(test_obj_cell, sym("global"));
}

// Builds ALIAS -> BASE by hand; defvaralias comes with the special forms.
void make_alias(const char *alias, const char *base) {
  // Overwrites whatever the symbol held, so ALIAS must be a name without a value worth keeping.
  lisp_symbol *s = XBARE_SYMBOL(sym(alias));
  // The redirect tells which member of val is in use, so it has to change together with the
  // pointer stored next.
  set_sym_redirect(s, SYMBOL_VARALIAS);
  s->val.alias = XBARE_SYMBOL(sym(base));
}

TEST_F(Data, AliasesReachTheirBase) {
  set("dt-base", fix(1));
  make_alias("dt-alias1", "dt-base");
  make_alias("dt-alias2", "dt-alias1");
  // The chain is followed to its end, across two links here; something that is not a symbol comes
  // back unchanged.
  EXPECT_EQ(Findirect_variable(sym("dt-alias2")), sym("dt-base"));
  EXPECT_EQ(Findirect_variable(fix(4)), fix(4));
  EXPECT_EQ(value("dt-alias2"), fix(1));
  set("dt-alias2", fix(2));
  EXPECT_EQ(value("dt-base"), fix(2));
  lisp_object a = new_buffer("dt-alias-buf");
  Fset_buffer(a);
  // The binding is made for the base and the base is returned, so any name in the chain can be
  // used to test or kill it.
  EXPECT_EQ(Fmake_local_variable(sym("dt-alias1")), sym("dt-base"));
  EXPECT_TRUE(local_p("dt-base", a));
  EXPECT_EQ(Fkill_local_variable(sym("dt-alias2")), sym("dt-base"));
  EXPECT_FALSE(local_p("dt-base", a));
}

TEST_F(Data, WatchersSeeEveryWrite) {
  lisp_object w = sym("test-watcher");
  lisp_object v = sym("dt-watched");
  set("dt-watched", fix(0));
  EXPECT_EQ(Fadd_variable_watcher(v, w), Qnil);
  Fadd_variable_watcher(v, w);  // added once only
  EXPECT_TRUE(same(Fget_variable_watchers(v), list1(w)));

  set("dt-watched", fix(1));
  Fmakunbound(v);
  Fset_default(v, fix(2));
  // Newest first: set-default is logged as a plain set, and makunbound passes nil as the new
  // value. The last argument is nil throughout, as no buffer is involved.
  EXPECT_TRUE(same(watch_log, list3(list4(v, fix(2), Qset, Qnil), list4(v, Qnil, sym("makunbound"), Qnil),
                                    list4(v, fix(1), Qset, Qnil))));
  EXPECT_EQ(value("dt-watched"), fix(2));  // the watcher does not prevent the write

  Fremove_variable_watcher(v, w);
  EXPECT_EQ(Fget_variable_watchers(v), Qnil);
  // Cleared after the removal, so that an entry from the next set could only come from a watcher
  // that is still active.
  watch_log = Qnil;
  set("dt-watched", fix(3));
  EXPECT_EQ(watch_log, Qnil);
  EXPECT_TRUE(signals_matching([&] { Fadd_variable_watcher(Qnil, w); }, "trapping-constant nil"));
}

TEST_F(Data, WatchersOfBufferLocalVariables) {
  lisp_object w = sym("test-watcher");
  lisp_object v = sym("dt-watched-local");
  lisp_object a = new_buffer("dt-watch-a");
  Fmake_variable_buffer_local(v);
  Fadd_variable_watcher(v, w);
  Fset_buffer(a);
  set("dt-watched-local", fix(1));  // local if set: WHERE is the buffer
  // Only the newest entry is compared, so each check concerns the write just before it.
  EXPECT_TRUE(same(XCAR(watch_log), list4(v, fix(1), Qset, a)));
  Fset_default(v, fix(2));  // reported as set, for no buffer
  EXPECT_TRUE(same(XCAR(watch_log), list4(v, fix(2), Qset, Qnil)));
  Fkill_local_variable(v);
  EXPECT_TRUE(same(XCAR(watch_log), list4(v, Qnil, sym("makunbound"), a)));
}

TEST_F(Data, WatchersAndAliases) {
  make_alias("dt-wa1", "dt-wbase");
  make_alias("dt-wa2", "dt-wbase");
  // Added through one alias, yet seen from the other alias and from the base: the watchers are
  // kept on the base.
  Fadd_variable_watcher(sym("dt-wa1"), sym("test-watcher"));
  EXPECT_TRUE(same(Fget_variable_watchers(sym("dt-wa2")), list1(sym("test-watcher"))));
  EXPECT_TRUE(same(Fget_variable_watchers(sym("dt-wbase")), list1(sym("test-watcher"))));
  set("dt-wa2", fix(7));
  ASSERT_TRUE(CONSP(watch_log));
  // The watcher is told the base variable, not the alias the write went through.
  EXPECT_EQ(XCAR(XCAR(watch_log)), sym("dt-wbase"));
}

TEST_F(Data, WatcherSettingItsOwnVariableIsNotCalledAgain) {
  lisp_object v = sym("dt-self");
  Fadd_variable_watcher(v, sym("test-self-setter"));
  self_setting_calls = 0;
  set("dt-self", fix(1));
  EXPECT_EQ(self_setting_calls, 1);
  // The watcher runs before the store: it writes 99, then the outer set writes 1 over it. The
  // inner write does not call the watcher again, which would recurse without end.
  EXPECT_EQ(value("dt-self"), fix(1));  // the triggering write comes last
  set("dt-self", fix(2));
  EXPECT_EQ(self_setting_calls, 2);  // still watched afterwards
}

TEST_F(Data, WatchersSeeLetAndUnlet) {
  lisp_object v = sym("dt-let-watched");
  set("dt-let-watched", fix(1));
  Fadd_variable_watcher(v, sym("test-watcher"));
  // Remembers the depth of the binding stack, so that unbind_to undoes exactly what this test
  // bound.
  ptrdiff_t depth = specpdl_depth();
  specbind(v, fix(2));
  EXPECT_EQ(value("dt-let-watched"), fix(2));
  unbind_to(depth, Qnil);
  EXPECT_EQ(value("dt-let-watched"), fix(1));
  // Binding reports the new value 2 and unbinding the restored value 1, which comes first in the
  // log as the later call.
  EXPECT_TRUE(same(watch_log, list2(list4(v, fix(1), sym("unlet"), Qnil), list4(v, fix(2), sym("let"), Qnil))));
}

TEST_F(Data, FailingWatcherStopsTheWriteAndStaysWatching) {
  lisp_object v = sym("dt-refused-write");
  set("dt-refused-write", fix(1));
  Fadd_variable_watcher(v, sym("test-refusing-watcher"));
  EXPECT_TRUE(signals_matching([&] { set("dt-refused-write", fix(2)); }, "^\\(error dt-refused-write\\)$"));
  // The error left the set before the store, so the old value stands.
  EXPECT_EQ(value("dt-refused-write"), fix(1));
  // Trapping is suspended while a watcher runs. It must be switched on again even after an error,
  // or later writes would go unreported.
  EXPECT_EQ(sym_trapped_write(XSYMBOL(v)), SYMBOL_TRAPPED_WRITE);
}

TEST_F(Data, SettingInsideLetOfTheDefault) {
  lisp_object a = new_buffer("dt-let-a");
  lisp_object v = sym("dt-let-lis");
  set("dt-let-lis", fix(1));
  Fmake_variable_buffer_local(v);
  Fset_buffer(a);
  ptrdiff_t depth = specpdl_depth();
  specbind(v, fix(2));  // A has no binding: this lets the default
  set("dt-let-lis", fix(3));
  // Although the variable is local if set, a set inside a let of its default changes that default.
  // A binding made in A here would survive the let and hide the restored value.
  EXPECT_FALSE(local_p("dt-let-lis", a));
  EXPECT_EQ(Fdefault_value(v), fix(3));
  unbind_to(depth, Qnil);
  EXPECT_EQ(Fdefault_value(v), fix(1));
  // A per-buffer slot behaves the same way.
  specbind(sym("fill-column"), fix(20));
  set("fill-column", fix(30));
  EXPECT_FALSE(local_p("fill-column", a));
  // The set changed the let-bound default to 30, and unbinding then brings back 70 for the default
  // and for the buffer.
  EXPECT_EQ(Fdefault_value(sym("fill-column")), fix(30));
  unbind_to(depth, Qnil);
  EXPECT_EQ(Fdefault_value(sym("fill-column")), fix(70));
  EXPECT_EQ(value("fill-column"), fix(70));
}

// --- Function cells --------------------------------------------------------------

TEST_F(Data, FsetRefusesLoopsAndConstants) {
  EXPECT_TRUE(signals_matching([&] { Ffset(sym("dt-f"), sym("dt-f")); }, "cyclic-function-indirection dt-f"));
  Ffset(sym("dt-b"), sym("dt-a"));
  // The link from dt-b to dt-a exists already, so this one would close a circle. The whole chain
  // is checked, not just the symbol itself.
  EXPECT_TRUE(signals_matching([&] { Ffset(sym("dt-a"), sym("dt-b")); }, "cyclic-function-indirection dt-a"));
  // The cell is still empty: the refusal comes before the store.
  EXPECT_EQ(XSYMBOL(sym("dt-a"))->function, Qnil);
  // Giving nil the definition it already has is allowed, while ffmakunbound refuses nil outright.
  EXPECT_EQ(Ffset(Qnil, Qnil), Qnil);
  EXPECT_TRUE(signals_matching([&] { Ffset(Qnil, fix(1)); }, "setting-constant nil"));
  EXPECT_TRUE(signals_matching([&] { Ffmakunbound(Qt); }, "setting-constant t"));
  EXPECT_TRUE(signals_matching([&] { Ffmakunbound(Qnil); }, "setting-constant nil"));
}

TEST_F(Data, IndirectFunction) {
  Ffset(sym("dt-i1"), sym("dt-i2"));
  EXPECT_EQ(Findirect_function(sym("dt-i1"), Qnil), Qnil);  // the chain ends in a void symbol
  Ffset(sym("dt-i2"), fix(9));
  EXPECT_EQ(Findirect_function(sym("dt-i1"), Qnil), fix(9));
  EXPECT_EQ(Findirect_function(fix(5), Qnil), fix(5));
  EXPECT_EQ(Ffboundp(sym("dt-i1")), Qt);
  // Takes a single step, where indirect-function follows the chain to its end.
  EXPECT_EQ(Fsymbol_function(sym("dt-i1")), sym("dt-i2"));
  EXPECT_EQ(Ffmakunbound(sym("dt-i1")), sym("dt-i1"));
  EXPECT_EQ(Ffboundp(sym("dt-i1")), Qnil);
  EXPECT_TRUE(SUBRP(Fsymbol_function(sym("symbol-value"))));
}

TEST_F(Data, DefaliasRecordsFunctionHistory) {
  lisp_object f = sym("dt-hist");
  lisp_object fa = str("a.ol"), fb = str("b.ol");
  // Small numbers serve as definitions, so that each one can be recognised when it turns up in the
  // history.
  lisp_object d1 = fix(1), d2 = fix(2), d3 = fix(3), d4 = fix(4);
  set("current-load-list", list1(fa));
  EXPECT_EQ(Fdefalias(f, d1, Qnil), f);
  EXPECT_EQ(Fget(f, sym("function-history")), Qnil);  // nothing was replaced
  Fdefalias(f, d2, Qnil);
  lisp_object after_a = Fget(f, sym("function-history"));
  // The history pairs a file with the definition that file replaced: a.ol took the place of 1.
  EXPECT_EQ(XCAR(after_a), fa);
  EXPECT_EQ(XCAR(XCDR(after_a)), d1);
  Fdefalias(f, d3, Qnil);  // the same file again: history unchanged
  // Not even copied: the very same list is still there, and it keeps 1, the definition from before
  // the file, rather than the 2 the file made itself.
  EXPECT_EQ(Fget(f, sym("function-history")), after_a);
  EXPECT_TRUE(same(XCAR(value("current-load-list")), Fcons(sym("defun"), f)));

  set("current-load-list", list1(fb));
  Fdefalias(f, d4, Qnil);  // (b d3 a d1)
  set("current-load-list", list1(fa));
  Fdefalias(f, d1, Qnil);  // a's old entry goes; b now pairs with a's: (a d4 b d1)
  lisp_object h = Fget(f, sym("function-history"));
  // Before the last defalias the history was (b 3 a 1). The entry of a is taken out and its 1
  // passes to b, whose 3 came from a. The current definition 4 is then saved under a in front,
  // which gives (a 4 b 1).
  lisp_object want[] = {fa, d4, fb, d1};
  for (lisp_object w : want) {
    ASSERT_TRUE(CONSP(h));
    EXPECT_EQ(XCAR(h), w);
    h = XCDR(h);
  }
  // Nothing may follow the two pairs; a leftover entry of a would show up here.
  EXPECT_EQ(h, Qnil);
  EXPECT_EQ(Fsymbol_function(f), d1);
}

TEST_F(Data, DefaliasHookAndDocstring) {
  lisp_object f = sym("dt-hooked");
  Ffset(f, fix(1));
  // With this property set, defalias calls the named function instead of storing the definition.
  Fput(f, sym("defalias-fset-function"), sym("test-fset-hook"));
  set("current-load-list", Qnil);
  Fdefalias(f, fix(2), str("Doc."));
  EXPECT_EQ(Fsymbol_function(f), fix(1));  // the hook did the storing
  EXPECT_TRUE(same(fset_hook_args, list2(f, fix(2))));
  lisp_object h = Fget(f, sym("function-history"));
  ASSERT_TRUE(CONSP(h));
  // The history is kept although the hook stored nothing: the replaced definition was 1.
  EXPECT_EQ(XCAR(XCDR(h)), fix(1));
  EXPECT_STREQ(SSDATA(Fget(f, sym("function-documentation"))), "Doc.");
}

// --- Property lists and symbols with position ---------------------------------------

TEST_F(Data, PropertyLists) {
  lisp_object s = sym("dt-props");
  EXPECT_EQ(Fput(s, sym("p"), fix(1)), fix(1));
  Fput(s, sym("q"), fix(2));
  Fput(s, sym("p"), fix(3));
  EXPECT_EQ(Fget(s, sym("p")), fix(3));
  // Putting p a second time replaced its value in place, so p still comes before q.
  EXPECT_TRUE(same(Fsymbol_plist(s), list4(sym("p"), fix(3), sym("q"), fix(2))));
  lisp_object newplist = list2(sym("r"), fix(4));
  EXPECT_EQ(Fsetplist(s, newplist), newplist);
  // The list itself becomes the plist, not a copy, and p is gone along with the old one.
  EXPECT_EQ(Fsymbol_plist(s), newplist);
  EXPECT_EQ(Fget(s, sym("p")), Qnil);
  // overriding-plist-environment wins unless its value is nil.
  set("overriding-plist-environment", list1(Fcons(s, list4(sym("r"), fix(5), sym("n"), Qnil))));
  EXPECT_EQ(Fget(s, sym("r")), fix(5));
  Fsetplist(s, list2(sym("n"), fix(6)));
  // The overriding list does have n, but its nil value counts as absent and the symbol's own plist
  // is asked.
  EXPECT_EQ(Fget(s, sym("n")), fix(6));
  set("overriding-plist-environment", Qnil);
  EXPECT_TRUE(signals_matching([&] { Fget(fix(1), sym("p")); }, "wrong-type-argument symbolp 1"));
}

TEST_F(Data, SymbolsWithPosition) {
  lisp_object x = sym("dt-x");
  lisp_object p = Fposition_symbol(x, fix(17));
  EXPECT_EQ(Fsymbol_with_pos_p(p), Qt);
  EXPECT_EQ(Fbare_symbol_p(p), Qnil);
  EXPECT_EQ(Fbare_symbol(p), x);
  EXPECT_EQ(Fsymbol_with_pos_pos(p), fix(17));
  EXPECT_EQ(Fremove_pos_from_symbol(p), x);
  EXPECT_EQ(Fremove_pos_from_symbol(fix(3)), fix(3));
  // The second argument is a number or another positioned symbol, of which only the position is
  // used: 17 again.
  lisp_object q = Fposition_symbol(sym("dt-y"), p);  // takes P's position
  EXPECT_EQ(Fbare_symbol(q), sym("dt-y"));
  EXPECT_EQ(Fsymbol_with_pos_pos(q), fix(17));
  EXPECT_TRUE(signals_matching([&] { Fposition_symbol(x, str("no")); }, "wrong-type-argument fixnum-or-symbol-with-pos-p \"no\""));
  EXPECT_TRUE(signals_matching([&] { Fbare_symbol(fix(2)); }, "wrong-type-argument \\(symbolp symbol-with-pos-p\\) 2"));
  EXPECT_TRUE(signals_matching([&] { Fsymbol_with_pos_pos(x); }, "wrong-type-argument symbol-with-pos-p dt-x"));

  // Disabled: not a symbol.  Enabled: its bare symbol everywhere.
  EXPECT_FALSE(SYMBOLP(p));
  EXPECT_TRUE(signals_matching([&] { Fsymbol_function(p); }, "wrong-type-argument symbolp"));
  Ffset(x, fix(4));
  set("dt-x", fix(5));
  // This switch is global, so everything from here to where it is turned off treats P as dt-x.
  symbols_with_pos_enabled = true;
  EXPECT_TRUE(EQ(p, x));
  EXPECT_EQ(Fsymbol_function(p), fix(4));
  EXPECT_EQ(Fsymbol_value(p), fix(5));
  Fset(p, fix(6));
  // The predicate still tells the two apart, even though EQ no longer does.
  EXPECT_EQ(Fbare_symbol_p(p), Qnil);
  // Returns the argument it was given, position included, and not the bare symbol it found.
  EXPECT_EQ(Fintern_soft(p, Qnil), p);
  // Must be off again before the test ends, or later tests would run with it on. The value 6 set
  // through P is then read by the plain name, which shows that it went into the bare symbol.
  symbols_with_pos_enabled = false;
  EXPECT_EQ(value("dt-x"), fix(6));
}

}  // namespace
