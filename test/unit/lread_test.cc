// Obarrays: sizing and growth, interning, lookup, removal, shorthands,
// old-style vector obarrays and the initial obarray of built-in symbols.
#include <gtest/gtest.h>

#include "alloc.h"
#include "data.h"
#include "lisp_test_util.h"
#include "lisp_world.h"
#include "lread.h"

namespace {

lisp_object str(const char *s) { return build_string(s); }
lisp_object fix(intmax_t n) { return make_fixnum(n); }

ptrdiff_t list_length(lisp_object list) {
  ptrdiff_t n = 0;
  for (; CONSP(list); list = XCDR(list)) n++;
  return n;
}
ptrdiff_t bucket_count(lisp_object obarray) { return list_length(Finternal__obarray_buckets(obarray)); }

lisp_object seen;
lisp_object Ftest_note_symbol(lisp_object);
DEFUN("test-note-symbol", Ftest_note_symbol, Stest_note_symbol, 1, 1, 0, "")
(lisp_object symbol) {
  seen = Fcons(symbol, seen);
  return Qnil;
}

class Obarray : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    ensure_lisp_world();
    static bool registered = false;
    if (!registered) {
      registered = true;
      defsubr(&Stest_note_symbol);
      staticpro(&seen);
    }
  }
};

TEST_F(Obarray, MakeSizes) {
  struct {
    lisp_object size;
    ptrdiff_t buckets;
  } cases[] = {{Qnil, 8}, {fix(0), 1}, {fix(1), 2}, {fix(2), 4}, {fix(3), 4}, {fix(4), 8}, {fix(7), 8}, {fix(8), 16}};
  for (auto &c : cases) EXPECT_EQ(bucket_count(Fobarray_make(c.size)), c.buckets);
  lisp_object fresh = Finternal__obarray_buckets(Fobarray_make(Qnil));
  for (lisp_object t = fresh; CONSP(t); t = XCDR(t)) EXPECT_EQ(XCAR(t), Qnil);
  EXPECT_TRUE(signals_matching([&] { Fobarray_make(fix(-1)); }, "wrong-type-argument wholenump -1"));
  EXPECT_TRUE(signals_matching([&] { Fobarray_make(fix(intmax_t(1) << 31)); }, "args-out-of-range 2147483648"));
  EXPECT_EQ(Fobarrayp(Fobarray_make(Qnil)), Qt);
  EXPECT_EQ(Fobarrayp(make_vector(3, fix(0))), Qnil);
}

TEST_F(Obarray, GrowsPastOneSymbolPerBucket) {
  lisp_object ob = Fobarray_make(fix(0));
  const char *names[] = {"a", "b", "c", "d", "e"};
  ptrdiff_t expect[] = {1, 2, 4, 4, 8};
  for (int i = 0; i < 5; i++) {
    Fintern(str(names[i]), ob);
    EXPECT_EQ(bucket_count(ob), expect[i]) << names[i];
    EXPECT_EQ(XOBARRAY(ob)->count, uint32_t(i + 1));
  }
  for (const char *n : names) EXPECT_NE(Fintern_soft(str(n), ob), Qnil) << n;
}

TEST_F(Obarray, InternLookupAndMapping) {
  lisp_object ob = Fobarray_make(fix(3));
  lisp_object name = str("lr-sym");
  lisp_object saved_purify = Vpurify_flag;
  Vpurify_flag = Qnil;  // while purifying, names are pure copies
  lisp_object s = Fintern(name, ob);
  Vpurify_flag = saved_purify;
  EXPECT_EQ(SYMBOL_NAME(s), name);  // the very string, not a copy
  SSDATA(name)[0] = 'L';            // so changing it renames the symbol
  EXPECT_STREQ(SSDATA(SYMBOL_NAME(s)), "Lr-sym");
  EXPECT_EQ(sym_interned(XSYMBOL(s)), SYMBOL_INTERNED);
  SSDATA(name)[0] = 'l';
  EXPECT_EQ(Fintern(str("lr-sym"), ob), s);
  EXPECT_EQ(Fintern_soft(str("lr-sym"), ob), s);
  EXPECT_EQ(Fintern_soft(str("lr-sym2"), ob), Qnil);
  EXPECT_EQ(Fintern_soft(s, Qnil), Qnil);  // a symbol is found only in its own obarray

  for (int i = 0; i < 40; i++) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "m%d", i);
    Fintern(str(buf), ob);
  }
  seen = Qnil;
  Fmapatoms(intern("test-note-symbol"), ob);
  EXPECT_EQ(list_length(seen), 41);
  // mapatoms walks the buckets in order and each chain from its head.
  lisp_object order = Qnil;
  for (lisp_object b = Finternal__obarray_buckets(ob); CONSP(b); b = XCDR(b))
    for (lisp_object c = XCAR(b); CONSP(c); c = XCDR(c)) order = Fcons(XCAR(c), order);
  for (lisp_object a = seen, b = order; CONSP(a); a = XCDR(a), b = XCDR(b)) EXPECT_EQ(XCAR(a), XCAR(b));
  EXPECT_TRUE(signals_matching([&] { Fintern(fix(1), ob); }, "wrong-type-argument stringp 1"));
  EXPECT_TRUE(signals_matching([&] { Fintern_soft(fix(1), ob); }, "wrong-type-argument stringp 1"));
}

TEST_F(Obarray, Unintern) {
  lisp_object ob = Fobarray_make(fix(0));  // one bucket: every symbol in one chain
  lisp_object a = Fintern(str("ua"), ob), b = Fintern(str("ub"), ob), c = Fintern(str("uc"), ob);
  lisp_object impostor = Fmake_symbol(str("ub"));
  EXPECT_EQ(Funintern(impostor, ob), Qnil);  // same name, different symbol
  EXPECT_EQ(Fintern_soft(str("ub"), ob), b);
  EXPECT_EQ(Funintern(b, ob), Qt);
  EXPECT_EQ(sym_interned(XSYMBOL(b)), SYMBOL_UNINTERNED);
  EXPECT_EQ(Fintern_soft(str("ub"), ob), Qnil);
  EXPECT_EQ(Funintern(str("ua"), ob), Qt);  // by name, whatever symbol it is
  EXPECT_EQ(Funintern(str("ua"), ob), Qnil);
  EXPECT_EQ(Fintern_soft(str("uc"), ob), c);
  EXPECT_EQ(Funintern(c, ob), Qt);
  EXPECT_EQ(XOBARRAY(ob)->count, 0u);
  EXPECT_EQ(sym_interned(XSYMBOL(a)), SYMBOL_UNINTERNED);
}

TEST_F(Obarray, ClearKeepsInternedState) {
  lisp_object ob = Fobarray_make(fix(20));
  lisp_object s = Fintern(str("clr"), ob);
  EXPECT_EQ(Fobarray_clear(ob), Qnil);
  EXPECT_EQ(Fintern_soft(str("clr"), ob), Qnil);
  EXPECT_EQ(sym_interned(XSYMBOL(s)), SYMBOL_INTERNED);
  EXPECT_EQ(bucket_count(ob), 8);
  EXPECT_TRUE(signals_matching([&] { Fobarray_clear(make_vector(1, fix(0))); }, "wrong-type-argument obarrayp"));
}

TEST_F(Obarray, OldStyleVector) {
  lisp_object v = make_vector(5, fix(0));
  lisp_object s = Fintern(str("vec-sym"), v);
  ASSERT_TRUE(OBARRAYP(AREF(v, 0)));
  EXPECT_EQ(Fintern_soft(str("vec-sym"), AREF(v, 0)), s);
  EXPECT_EQ(Fintern_soft(str("vec-sym"), v), s);
  EXPECT_TRUE(signals_matching([&] { Fintern(str("x"), make_vector(2, fix(1))); }, "wrong-type-argument obarrayp"));
  EXPECT_TRUE(signals_matching([&] { Fintern(str("x"), fix(5)); }, "wrong-type-argument obarrayp 5"));
}

TEST_F(Obarray, Shorthands) {
  lisp_object ob = Fobarray_make(Qnil);
  lisp_object plain = Fintern(str("s-x"), ob);  // made while no shorthand applies
  Vread_symbol_shorthands = list2(fix(3), Fcons(str("s-"), str("long-")));  // junk elements are skipped
  lisp_object s = Fintern(str("s-x"), ob);
  EXPECT_STREQ(SSDATA(SYMBOL_NAME(s)), "long-x");
  EXPECT_TRUE(STRING_MULTIBYTE(SYMBOL_NAME(s)));
  EXPECT_EQ(Fintern_soft(str("s-x"), ob), s);
  EXPECT_EQ(Fintern_soft(plain, ob), plain);  // a symbol is looked up by its own name
  lisp_object tx = Fintern(str("t-x"), ob);  // no shorthand applies
  EXPECT_STREQ(SSDATA(SYMBOL_NAME(tx)), "t-x");
  EXPECT_EQ(Funintern(str("s-x"), ob), Qt);  // removes long-x
  EXPECT_EQ(Fintern_soft(plain, ob), plain);
  Vread_symbol_shorthands = Qnil;
  EXPECT_EQ(Fintern_soft(str("long-x"), ob), Qnil);
}

TEST_F(Obarray, InitialObarrayAndKeywords) {
  EXPECT_EQ(Vobarray, initial_obarray);
  EXPECT_EQ(Fintern_soft(str("nil"), Qnil), Qnil);
  EXPECT_EQ(Fintern_soft(str("error"), Qnil), Qerror);
  EXPECT_EQ(Fintern(str("lambda"), Qnil), Qlambda);
  EXPECT_NE(Fintern(str("unbound"), Qnil), Qunbound);  // the marker is never interned
  EXPECT_EQ(sym_interned(XSYMBOL(Qt)), SYMBOL_INTERNED_IN_INITIAL_OBARRAY);
  EXPECT_EQ(sym_trapped_write(XSYMBOL(Qt)), SYMBOL_NOWRITE);

  lisp_object kw = Fintern(str(":lr-kw"), Qnil);
  lisp_symbol *k = XSYMBOL(kw);
  EXPECT_EQ(k->val.value, kw);
  EXPECT_EQ(sym_trapped_write(k), SYMBOL_NOWRITE);
  EXPECT_TRUE(sym_declared_special(k));
  lisp_object other = Fintern(str(":lr-kw"), Fobarray_make(Qnil));
  EXPECT_EQ(sym_trapped_write(XSYMBOL(other)), SYMBOL_UNTRAPPED_WRITE);
  EXPECT_EQ(XSYMBOL(other)->val.value, Qunbound);
}

TEST_F(Obarray, Registration) {
  lisp_object cons = Fintern_soft(str("cons"), Qnil);
  ASSERT_TRUE(SUBRP(XSYMBOL(cons)->function));
  EXPECT_STREQ(XSUBR(XSYMBOL(cons)->function)->symbol_name, "cons");
  lisp_symbol *v = XSYMBOL(Fintern_soft(str("symbols-with-pos-enabled"), Qnil));
  EXPECT_EQ(sym_redirect(v), SYMBOL_FORWARDED);
  EXPECT_TRUE(sym_declared_special(v));
  EXPECT_EQ(v->val.fwd->kind, FWD_BOOL);
  EXPECT_EQ(sym_redirect(XSYMBOL(intern("obarray"))), SYMBOL_FORWARDED);
  EXPECT_EQ(Fsymbol_value(intern("obarray")), initial_obarray);
}

}  // namespace
