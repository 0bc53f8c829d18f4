// The string hash, membership, association and deletion by eq, property
// lists, lengths and indexing, equality, and features.
#include <gtest/gtest.h>

#include "alloc.h"
#include "fns.h"
#include "forms.h"
#include "lisp_test_util.h"
#include "lisp_world.h"
#include "lread.h"

namespace {

// Checks the hash, list, equality and feature functions in two ways: by calling the C++ functions
// on objects built in the test, and by evaluating tables of Lisp forms and comparing the printed
// value or error. The hash tests use no Lisp objects and run as plain tests. The others share a
// fixture that prepares the Lisp world once for the suite, before a symbol is interned. Variables
// set there, such as fns-cyc, therefore stay set after the test that made them.
lisp_object sym(const char *name) { return intern(name); }
lisp_object fix(intmax_t n) { return make_fixnum(n); }

// Rotates left by four bits, so the top four return at the bottom instead of being lost. The
// expected hashes start from the length put through this: "a" gives rotl4(1) + 97 = 16 + 97 = 113.
uint64_t rotl4(uint64_t h) { return (h << 4) | (h >> 60); }

TEST(Fns, HashStringShort) {
  EXPECT_EQ(hash_string("", 0), 0u);
  EXPECT_EQ(hash_string("a", 1), rotl4(1) + 'a');
  uint32_t abcd;
  // The bytes are loaded in the machine's own order, so the expected hash is computed here rather
  // than written as a constant.
  std::memcpy(&abcd, "abcd", 4);
  EXPECT_EQ(hash_string("abcd", 4), rotl4(4) + abcd);
  uint16_t ef;
  std::memcpy(&ef, "ef", 2);
  // Seven bytes are taken as 4, 2 and 1, each part pushing the earlier ones up. Together they fill
  // 56 bits, so no byte is shifted out.
  uint64_t t = ((uint64_t(abcd) << 16) + ef) << 8 | 'g';
  EXPECT_EQ(hash_string("abcdefg", 7), rotl4(7) + t);
}

TEST(Fns, HashStringSamplesLongStrings) {
  uint64_t w;
  std::memcpy(&w, "12345678", 8);
  // With eight bytes the first sampled word is also the last eight bytes, so the same word is
  // mixed in twice.
  EXPECT_EQ(hash_string("12345678", 8), rotl4(rotl4(8) + w) + w);
  // 100 bytes: words at 0, 12, ..., 84 and the last 8 bytes are sampled.
  char text[100];
  for (int i = 0; i < 100; i++) text[i] = char('a' + i % 26);
  // The samples cover bytes 0-7, 12-19 and so on to 84-91, then 92-99, leaving gaps of four such
  // as 8-11.
  uint64_t h = hash_string(text, 100);
  text[10] ^= 1;  // between samples
  EXPECT_EQ(hash_string(text, 100), h);
  text[10] ^= 1;
  // 13 lies inside the second sample, 91 ends the word at 84 and 99 ends the text. Each flip is
  // undone, so the text differs from the one behind h by a single byte.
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
  // The result is the tail starting at the first match, not the element, and the later second
  // match plays no part.
  EXPECT_EQ(Fmemq(sym("a"), list), XCDR(list));
  EXPECT_EQ(Fmemq(sym("z"), list), Qnil);
  EXPECT_TRUE(signals_matching([&] { Fmemq(sym("z"), Fcons(fix(1), fix(2))); }, "wrong-type-argument listp \\(1 . 2\\)\\)|listp"));

  lisp_object alist = list3(fix(7), Fcons(sym("k"), fix(1)), Fcons(sym("k"), fix(2)));
  EXPECT_EQ(Fassq(sym("k"), alist), XCAR(XCDR(alist)));  // non-conses are skipped
  EXPECT_EQ(assq_no_quit(sym("k"), alist), XCAR(XCDR(alist)));
  EXPECT_EQ(Fassq(sym("q"), alist), Qnil);

  lisp_object l2 = list4(sym("a"), fix(1), sym("a"), fix(2));
  // The head itself matches, so the result starts at a later cell. A caller has to use the
  // returned list, not the old variable.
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
    // Closes the ring: for length 3 the cells run 0, 1, 2 and back to 0. Length 1 is a cell that
    // is its own cdr.
    XSETCDR(last, head);
    tail_walk walk{head};
    int steps = 0;
    // The bound makes a detector that misses the cycle fail instead of looping forever. For length
    // 1 it allows at most 11 steps without detection.
    for (lisp_object tail = XCDR(head); !walk.step(tail); tail = XCDR(tail)) ASSERT_LT(++steps, 4 * len + 8) << len;
    lisp_object err = error_from([&] { Fmemq(sym("absent"), head); });
    ASSERT_TRUE(CONSP(err));
    EXPECT_EQ(XCAR(err), Qcircular_list);
    lisp_object err2 = error_from([&] { Fdelq(sym("absent"), head); });  // not printed: it never ends
    ASSERT_TRUE(CONSP(err2));
    EXPECT_EQ(XCAR(err2), Qcircular_list);
    // An element held by the last cell must still be found before the cycle check signals.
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
  // The lookup stops at the matching key, so the dotted end behind it is not reached.
  EXPECT_EQ(plist_get(Fcons(a, Fcons(fix(1), sym("x"))), a), fix(1));
  EXPECT_EQ(plist_get(fix(5), a), Qnil);

  // Putting into nil has no cell to change and makes a new list, so the result must be kept. The
  // later calls return p itself.
  lisp_object p = plist_put(Qnil, a, fix(1));
  EXPECT_EQ(XCAR(p), a);
  EXPECT_EQ(XCAR(XCDR(p)), fix(1));
  EXPECT_EQ(plist_put(p, b, fix(2)), p);  // appended in place
  EXPECT_EQ(plist_get(p, b), fix(2));
  EXPECT_EQ(plist_put(p, a, fix(3)), p);
  EXPECT_EQ(plist_get(p, a), fix(3));
  // c is absent, so the walk runs on to b, which has no value. The error carries the whole list,
  // not the bad tail.
  EXPECT_TRUE(signals_matching([&] { plist_put(list3(a, fix(1), b), c, fix(3)); }, "wrong-type-argument plistp \\(a 1 b\\)"));

  lisp_object q = list3(a, fix(1), b);
  // A last key without a value still counts as a member, which the nil from plist_get cannot show.
  EXPECT_EQ(XCAR(plist_member(q, b)), b);
  EXPECT_EQ(plist_member(q, c), Qnil);
  EXPECT_TRUE(signals_matching([&] { plist_member(Fcons(a, fix(1)), c); }, "plistp"));
}

TEST_F(Lists, PlistPrimitivesWithPredicate) {
  // Same text but two objects, so a lookup by eq tells them apart.
  lisp_object s1 = build_string("x"), s2 = build_string("x");
  lisp_object plist = list2(s1, fix(1));
  EXPECT_EQ(Fplist_get(plist, s2, Qnil), Qnil);  // eq by default
  EXPECT_EQ(Fplist_get(plist, s1, Qnil), fix(1));
  EXPECT_EQ(Fplist_get(plist, s2, sym("eq")), Qnil);
  // A primitive predicate is called with (KEY PROP).
  lisp_object k = sym("k"), memq = sym("memq");
  lisp_object kv = list2(k, fix(9));
  // This only works with the key as first argument: (memq 'k '(k)) is non-nil, so the wrapped
  // symbol finds the bare one.
  EXPECT_EQ(Fplist_get(kv, list1(k), memq), fix(9));
  EXPECT_EQ(Fplist_get(kv, list1(sym("other")), memq), Qnil);
  EXPECT_EQ(Fplist_member(kv, list1(k), memq), kv);
  // The predicate's match makes this an overwrite of the existing value, not an appended pair.
  EXPECT_EQ(Fplist_put(kv, list1(k), fix(5), memq), kv);
  EXPECT_EQ(XCAR(XCDR(kv)), fix(5));
}

// Errors differ in what they report: length names the bad tail, nthcdr the whole list. (nth 1 '(a
// . b)) gets past nthcdr, which yields b, and fails on taking its car.
TEST_F(Lists, LengthsAndIndexing) {
  struct {
    const char *form, *result;
  } cases[] = {
      {"(list (length nil) (length '(1 2 3)) (length \"ab\") (length (string 945 98)) (length [1 2])"
       "      (length (make-bool-vector 70 nil)) (length (record 'r 1 2)) (length (make-char-table 'x)))",
       "(0 3 2 2 2 70 3 4194303)"},
      {"(length '(1 2 . 3))", "error (wrong-type-argument listp 3)"},
      {"(length 5)", "error (wrong-type-argument sequencep 5)"},
      {"(let ((l (list 1 2))) (setcdr (cdr l) l) (condition-case nil (length l) (circular-list 'circular)))",
       "circular"},
      {"(nthcdr 5 '(1 2))", "nil"},
      {"(nthcdr 2 '(1 . 2))", "error (wrong-type-argument listp (1 . 2))"},
      {"(nthcdr -3 '(1 2))", "(1 2)"},
      {"(nthcdr 1 '(1 2))", "(2)"},
      {"(nthcdr 'a '(1 2))", "error (wrong-type-argument integerp a)"},
      {"(length (nthcdr 200 (make-list 300 'x)))", "100"},
      {"(nthcdr 200 (make-list 3 'x))", "nil"},
      {"(nth 1 '(a b c))", "b"},
      {"(nth 7 '(a b c))", "nil"},
      {"(nth 1 '(a . b))", "error (wrong-type-argument listp b)"},
  };
  for (auto &c : cases) EXPECT_EQ(value_or_error(c.form), c.result) << c.form;
}

TEST_F(Lists, NthcdrWrapsAroundACycle) {
  // (0 1 2 3 1 2 3 ...): element K >= 1 is 1 + (K - 1) mod 3, however large K is.
  eval_text("(progn (setq fns-cyc (list 0 1 2 3)) (setcdr (nthcdr 3 fns-cyc) (cdr fns-cyc)))", true);
  // 2^70 does not fit in 64 bits and could not be counted down cell by cell. For 1000001 the rule
  // gives 1 + 1000000 mod 3 = 2.
  for (const char *n : {"1000001", "1000000", "999999", "(expt 2 70)", "(+ (expt 2 70) 1)"}) {
    std::string expected = value_or_error((std::string("(1+ (% (1- ") + n + ") 3))").c_str());
    // Only the car is compared, since the tail is circular and has no finite printed form.
    EXPECT_EQ(value_or_error((std::string("(car (nthcdr ") + n + " fns-cyc))").c_str()), expected) << n;
  }
}

TEST_F(Lists, EqualAndEql) {
  struct {
    const char *form, *result;
  } cases[] = {
      {"(list (eql 0.0 -0.0) (equal 0.0 -0.0) (eql 1.0 1) (eql 1.5 1.5) (eql (expt 2 70) (expt 2 70)))",
       "(nil nil nil t t)"},
      {"(list (equal '(1 (2 \"x\") [3]) '(1 (2 \"x\") [3])) (equal '(1 2) '(1 2 3)) (equal '(1 . 2) '(1 . 2)))",
       "(t nil t)"},
      // An all-ASCII unibyte string equals the multibyte one of the same text.
      {"(list (equal \"ab\" (string 97 98)) (equal (string 945) (string 946)) (equal \"a\" \"ab\"))", "(t nil nil)"},
      {"(list (equal (bool-vector t nil) (bool-vector t nil)) (equal (bool-vector t) (bool-vector nil)))", "(t nil)"},
      {"(list (equal (record 'r 1) (record 'r 1)) (equal (record 'r 1) (record 'r 2)) (equal [1] (record 1)))",
       "(t nil nil)"},
      {"(list (equal (make-marker) (make-marker)) (equal #'car #'car) (equal (get-buffer-create \"a\") (get-buffer-create \"b\")))",
       "(t t nil)"},
      {"(let ((c (make-char-table 'x))) (aset c 945 1) (list (equal c (let ((d (make-char-table 'x))) (aset d 945 1) d))"
       "  (equal c (make-char-table 'x))))",
       "(t nil)"},
      {"(list (member \"b\" '(\"a\" \"b\" c)) (member 'c '(\"a\" c)) (member 5 '(1 . 2)))",
       "error (wrong-type-argument listp (1 . 2))"},
      {"(list (member \"b\" '(\"a\" \"b\" c)) (member 'c '(\"a\" c)) (floatp (car (member 1.0 '(1 1.0)))))",
       "((\"b\" c) (c) t)"},
  };
  for (auto &c : cases) EXPECT_EQ(value_or_error(c.form), c.result) << c.form;
}

TEST_F(Lists, EqualOnCyclicStructuresDeeperThanTenStops) {
  // Two vectors that contain themselves: the remembered pairs end the comparison.
  EXPECT_EQ(value_or_error("(let ((a (vector 1 nil)) (b (vector 1 nil))) (aset a 1 a) (aset b 1 b) (equal a b))"), "t");
  // The first slots differ, 1 against 2, so the cycle must not hide a real difference.
  EXPECT_EQ(value_or_error("(let ((a (vector 1 nil)) (b (vector 2 nil))) (aset a 1 a) (aset b 1 b) (equal a b))"),
            "nil");
  // A list spine that is circular signals.
  EXPECT_EQ(value_or_error("(let ((a (list 1 1)) (b (list 1 1))) (setcdr (cdr a) a) (setcdr (cdr b) b)"
                           "  (condition-case nil (equal a b) (circular-list 'circular)))"),
            "circular");
  // Deep but finite nesting compares; beyond 200 levels it is an error.
  EXPECT_EQ(value_or_error("(let ((a nil) (b nil) (i 0)) (while (< i 150) (setq a (list a) b (list b) i (1+ i))) (equal a b))"),
            "t");
  // Each round wraps the list once more, giving 300 levels. The limit turns deep recursion into an
  // ordinary Lisp error.
  EXPECT_EQ(value_or_error("(let ((a nil) (b nil) (i 0)) (while (< i 300) (setq a (list a) b (list b) i (1+ i))) (equal a b))"),
            "error (error \"Stack overflow in equal\")");
}

TEST_F(Lists, FeaturesAndProvide) {
  eval_text("(setq after-load-alist (list (list 'fns-feat #'(lambda () (setq fns-after-load t)))) fns-after-load nil)",
            true);
  // The rows depend on their order: fns-feat must be missing before the first provide and present
  // after it. List arguments are evaluated left to right, so the t beside the provide call shows
  // that the after-load function ran before provide returned.
  struct {
    const char *form, *result;
  } cases[] = {
      {"(featurep 'rerid)", "t"},
      {"(featurep 'fns-feat)", "nil"},
      {"(list (provide 'fns-feat '(sub)) fns-after-load)", "(fns-feat t)"},
      {"(list (featurep 'fns-feat) (featurep 'fns-feat 'sub) (featurep 'fns-feat 'other))", "(t t nil)"},
      {"(progn (provide 'fns-feat) (length (memq 'fns-feat features)) (car features))", "fns-feat"},
      {"(provide 5)", "error (wrong-type-argument symbolp 5)"},
      {"(provide 'x 5)", "error (wrong-type-argument listp 5)"},
      {"(featurep \"rerid\")", "error (wrong-type-argument symbolp \"rerid\")"},
      // features is lexically bindable.
      {"(special-variable-p 'features)", "nil"},
  };
  for (auto &c : cases) EXPECT_EQ(value_or_error(c.form), c.result) << c.form;
}

}  // namespace
