// The tagged word and the fixed layouts.
#include <gtest/gtest.h>

#include "alloc.h"
#include "lisp_world.h"

// A built-in symbol's word is its byte distance from the start of the built-in symbol table, so
// nil is 0 and the next two follow at steps of 48. No Lisp world is needed to check them.
TEST(Object, FixedSymbolWords) {
  EXPECT_EQ(XLI(Qnil), 0u);
  EXPECT_EQ(XLI(Qt), 48u);
  EXPECT_EQ(XLI(Qunbound), 96u);
  EXPECT_TRUE(NILP(Qnil));
  EXPECT_EQ(XTYPE(Qt), Lisp_Symbol);
}

TEST(Object, FixnumTagsAndRange) {
  struct {
    intmax_t n;
  } cases[] = {{0}, {1}, {-1}, {MOST_POSITIVE_FIXNUM}, {MOST_NEGATIVE_FIXNUM}, {12345678901234}};
  for (auto c : cases) {
    lisp_object o = make_fixnum(c.n);
    EXPECT_TRUE(FIXNUMP(o)) << c.n;
    EXPECT_EQ(XFIXNUM(o), c.n);
    // Fixnums own two type tags, so either is accepted; that leaves 62 bits for the signed value,
    // hence the maximum of 2^61 - 1 below.
    EXPECT_TRUE(XTYPE(o) == Lisp_Int0 || XTYPE(o) == Lisp_Int1);
  }
  EXPECT_EQ(MOST_POSITIVE_FIXNUM, 0x1fffffffffffffff);
  // The sum is 2^61, which still fits intmax_t, so the addition itself cannot overflow.
  EXPECT_TRUE(FIXNUM_OVERFLOW_P(MOST_POSITIVE_FIXNUM + 1));
  EXPECT_FALSE(FIXNUM_OVERFLOW_P(MOST_NEGATIVE_FIXNUM));
}

TEST(Object, PseudovectorTypeTest) {
  vectorlike_header h{pseudovector_header(PVEC_RECORD, 3, 0)};
  EXPECT_TRUE(PSEUDOVECTOR_TYPEP(&h, PVEC_RECORD));
  EXPECT_FALSE(PSEUDOVECTOR_TYPEP(&h, PVEC_CLOSURE));
  // The documented mask test.
  EXPECT_EQ(uint64_t(h.size) & 0x400000003f000000u, 0x4000000000000000u + uint64_t(PVEC_RECORD) * (1u << 24));
  // A bare size of 5 lacks the pseudovector flag, bit 62, so the test fails whatever type is asked
  // for.
  vectorlike_header plain{5};
  EXPECT_FALSE(PSEUDOVECTOR_TYPEP(&plain, PVEC_NORMAL_VECTOR));
}

TEST(Object, BuiltinSymbolsNamed) {
  // Names are read through the symbol objects, unlike the constant words above, so the world is
  // set up first.
  ensure_lisp_world();
  EXPECT_STREQ(SSDATA(SYMBOL_NAME(Qnil)), "nil");
  EXPECT_STREQ(SSDATA(SYMBOL_NAME(Qt)), "t");
  EXPECT_STREQ(SSDATA(SYMBOL_NAME(Qerror)), "error");
  EXPECT_STREQ(SSDATA(SYMBOL_NAME(Qlambda)), "lambda");
}
