// The string hash, membership, association and deletion by eq, and
// property lists.
#include <gtest/gtest.h>

#include "alloc.h"
#include "fns.h"
#include "lisp_test_util.h"
#include "lisp_world.h"
#include "lread.h"

namespace {

lisp_object sym(const char *name) { return intern(name); }
lisp_object fix(intmax_t n) { return make_fixnum(n); }

uint64_t rotl4(uint64_t h) { return (h << 4) | (h >> 60); }

TEST(Fns, HashStringShort) {
  EXPECT_EQ(hash_string("", 0), 0u);
  EXPECT_EQ(hash_string("a", 1), rotl4(1) + 'a');
  uint32_t abcd;
  std::memcpy(&abcd, "abcd", 4);
  EXPECT_EQ(hash_string("abcd", 4), rotl4(4) + abcd);
  uint16_t ef;
  std::memcpy(&ef, "ef", 2);
  uint64_t t = ((uint64_t(abcd) << 16) + ef) << 8 | 'g';
  EXPECT_EQ(hash_string("abcdefg", 7), rotl4(7) + t);
}

TEST(Fns, HashStringSamplesLongStrings) {
  uint64_t w;
  std::memcpy(&w, "12345678", 8);
  EXPECT_EQ(hash_string("12345678", 8), rotl4(rotl4(8) + w) + w);
  // 100 bytes: words at 0, 12, ..., 84 and the last 8 bytes are sampled.
  char text[100];
  for (int i = 0; i < 100; i++) text[i] = char('a' + i % 26);
  uint64_t h = hash_string(text, 100);
  text[10] ^= 1;  // between samples
  EXPECT_EQ(hash_string(text, 100), h);
  text[10] ^= 1;
  for (int pos : {0, 13, 91, 99}) {
    text[pos] ^= 1;
    EXPECT_NE(hash_string(text, 100), h) << pos;
    text[pos] ^= 1;
  }
}

class Lists : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ensure_lisp_world(); }
};

TEST_F(Lists, MemqAssqDelq) {
  lisp_object list = list4(fix(1), sym("a"), fix(2), sym("a"));
  EXPECT_EQ(Fmemq(sym("a"), list), XCDR(list));
  EXPECT_EQ(Fmemq(sym("z"), list), Qnil);
  EXPECT_TRUE(signals_matching([&] { Fmemq(sym("z"), Fcons(fix(1), fix(2))); }, "wrong-type-argument listp \\(1 . 2\\)\\)|listp"));

  lisp_object alist = list3(fix(7), Fcons(sym("k"), fix(1)), Fcons(sym("k"), fix(2)));
  EXPECT_EQ(Fassq(sym("k"), alist), XCAR(XCDR(alist)));  // non-conses are skipped
  EXPECT_EQ(assq_no_quit(sym("k"), alist), XCAR(XCDR(alist)));
  EXPECT_EQ(Fassq(sym("q"), alist), Qnil);

  lisp_object l2 = list4(sym("a"), fix(1), sym("a"), fix(2));
  lisp_object r = Fdelq(sym("a"), l2);
  ASSERT_TRUE(CONSP(r));
  EXPECT_EQ(XCAR(r), fix(1));
  EXPECT_EQ(XCAR(XCDR(r)), fix(2));
  EXPECT_EQ(XCDR(XCDR(r)), Qnil);
  EXPECT_EQ(Fdelq(sym("a"), list2(sym("a"), sym("a"))), Qnil);
}

// The checked walk signals circular-list with a tail of the cycle.
TEST_F(Lists, CyclesAreDetected) {
  for (int len : {1, 2, 3, 7, 30, 100}) {
    lisp_object head = list1(fix(0)), last = head;
    for (int i = 1; i < len; i++) {
      XSETCDR(last, list1(fix(i)));
      last = XCDR(last);
    }
    XSETCDR(last, head);
    tail_walk walk{head};
    int steps = 0;
    for (lisp_object tail = XCDR(head); !walk.step(tail); tail = XCDR(tail)) ASSERT_LT(++steps, 4 * len + 8) << len;
    lisp_object err = error_from([&] { Fmemq(sym("absent"), head); });
    ASSERT_TRUE(CONSP(err));
    EXPECT_EQ(XCAR(err), Qcircular_list);
    lisp_object err2 = error_from([&] { Fdelq(sym("absent"), head); });  // not printed: it never ends
    ASSERT_TRUE(CONSP(err2));
    EXPECT_EQ(XCAR(err2), Qcircular_list);
    EXPECT_EQ(Fmemq(fix(len - 1), head), last);
    EXPECT_EQ(plist_get(head, sym("absent")), Qnil);  // the safe walk just stops
  }
  // A proper list never looks circular.
  lisp_object list = Qnil;
  for (int i = 0; i < 50; i++) list = Fcons(fix(i), list);
  tail_walk walk{list};
  for (lisp_object tail = XCDR(list); CONSP(tail); tail = XCDR(tail)) EXPECT_FALSE(walk.step(tail));
}

TEST_F(Lists, PropertyLists) {
  lisp_object a = sym("a"), b = sym("b"), c = sym("c");
  EXPECT_EQ(plist_get(list3(a, fix(1), b), b), Qnil);  // odd count: no error
  EXPECT_EQ(plist_get(Fcons(a, Fcons(fix(1), sym("x"))), a), fix(1));
  EXPECT_EQ(plist_get(fix(5), a), Qnil);

  lisp_object p = plist_put(Qnil, a, fix(1));
  EXPECT_EQ(XCAR(p), a);
  EXPECT_EQ(XCAR(XCDR(p)), fix(1));
  EXPECT_EQ(plist_put(p, b, fix(2)), p);  // appended in place
  EXPECT_EQ(plist_get(p, b), fix(2));
  EXPECT_EQ(plist_put(p, a, fix(3)), p);
  EXPECT_EQ(plist_get(p, a), fix(3));
  EXPECT_TRUE(signals_matching([&] { plist_put(list3(a, fix(1), b), c, fix(3)); }, "wrong-type-argument plistp \\(a 1 b\\)"));

  lisp_object q = list3(a, fix(1), b);
  EXPECT_EQ(XCAR(plist_member(q, b)), b);
  EXPECT_EQ(plist_member(q, c), Qnil);
  EXPECT_TRUE(signals_matching([&] { plist_member(Fcons(a, fix(1)), c); }, "plistp"));
}

TEST_F(Lists, PlistPrimitivesWithPredicate) {
  lisp_object s1 = build_string("x"), s2 = build_string("x");
  lisp_object plist = list2(s1, fix(1));
  EXPECT_EQ(Fplist_get(plist, s2, Qnil), Qnil);  // eq by default
  EXPECT_EQ(Fplist_get(plist, s1, Qnil), fix(1));
  EXPECT_EQ(Fplist_get(plist, s2, sym("eq")), Qnil);
  // A primitive predicate is called with (KEY PROP).
  lisp_object k = sym("k"), memq = sym("memq");
  lisp_object kv = list2(k, fix(9));
  EXPECT_EQ(Fplist_get(kv, list1(k), memq), fix(9));
  EXPECT_EQ(Fplist_get(kv, list1(sym("other")), memq), Qnil);
  EXPECT_EQ(Fplist_member(kv, list1(k), memq), kv);
  EXPECT_EQ(Fplist_put(kv, list1(k), fix(5), memq), kv);
  EXPECT_EQ(XCAR(XCDR(kv)), fix(5));
}

}  // namespace
