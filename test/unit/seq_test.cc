// Lists and other sequences: bounded lengths, indexing, membership and
// association, deletion, reversal, copying, joining, mapping and filling,
// the native list helpers, and the feature, property-list and system
// primitives that live beside them.
#include <gtest/gtest.h>

#include <array>
#include <clocale>
#include <cstring>
#include <string>

#include "alloc.h"
#include "bignum.h"
#include "buffer.h"
#include "chartab.h"
#include "editfns.h"
#include "eval.h"
#include "fns.h"
#include "forms.h"
#include "insdel.h"
#include "lisp_test_util.h"
#include "lisp_world.h"
#include "lread.h"
#include "rerid.h"
#include "sysdep.h"

namespace {

// One row of a table: Lisp source text and the exact text its value must print as. A signalled
// error shows as "error" and its data, as in "error (wrong-type-argument listp 2)". Values such as
// floats, bignums and records print as #<other>, so a row that returns one shows little more than
// that something came back; wrap it in a predicate or take it apart to test its contents.
struct form_case {
  const char *form, *result;
};

// Evaluates the rows from first to last in the same Lisp world, so a row may depend on variables
// and buffers left by an earlier one. Keep the order when adding rows.
void check_forms(std::initializer_list<form_case> cases) {
  // A failed row does not end the loop, so the rows after it still run, perhaps on state it did
  // not set up. The form's text is added to the message because the source line is the same for
  // the whole table.
  for (auto &c : cases) EXPECT_EQ(value_or_error(c.form), c.result) << c.form;
}

lisp_object fix(intmax_t n) { return make_fixnum(n); }

// The fixture has no per-test set-up or tear-down. Variables, properties and function cells that a
// test changes stay changed for later tests in the process, so a test sets what it reads and puts
// back by hand what others rely on.
class Seq : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ensure_lisp_world(); }
};

TEST_F(Seq, BoundedLengthsAndSafeWalks) {
  // The third cons is made to point back at the first, giving 1 2 3 1 2 3 and so on without end.
  eval_text("(progn (setq seq-cyc (list 1 2 3)) (setcdr (cdr (cdr seq-cyc)) seq-cyc))", true);
  // A length comparison need not reach the end of the list. For (length> seq-cyc 7) eight conses
  // are enough to answer t, and (length< '(1 . 2) 5) accepts a dotted tail. The bound 4294967296
  // is 2^32, which would become 0 if it were cut to 32 bits and turn the first answer to nil.
  check_forms({
      {"(safe-length '(1 2 . 3))", "2"},
      {"(safe-length 'a)", "0"},
      {"(< 2 (safe-length seq-cyc) 10)", "t"},
      {"(list (proper-list-p '(1 2 . 3)) (proper-list-p nil) (proper-list-p '(a b)) (proper-list-p seq-cyc)"
       " (proper-list-p [1]))",
       "(nil 0 2 nil nil)"},
      {"(list (length< '(1 2) 3) (length< '(1 2) 2) (length> '(1 2) 1) (length> '(1 2) 2)"
       " (length= '(1 2) 2) (length= '(1 2) 3) (length= '(1 2) -1) (length= nil 0))",
       "(t nil t nil t nil nil t)"},
      {"(list (length< '(1) 4294967296) (length> '(1) -5) (length< '(1 . 2) 5))", "(t t t)"},
      {"(list (length< \"abc\" 4) (length= [1 2] 2) (length> (make-bool-vector 3 t) 2))", "(t t t)"},
      {"(length< '(1) 'a)", "error (wrong-type-argument fixnump a)"},
      {"(length< 5 1)", "error (wrong-type-argument sequencep 5)"},
      // A short bound stops even on a cycle; a long one meets it.
      {"(list (length< seq-cyc 100) (length> seq-cyc 7) (length= seq-cyc 50))", "(nil t nil)"},
      {"(condition-case e (length< seq-cyc 100000) (circular-list 'circular))", "circular"},
  });
}

TEST_F(Seq, IndexingAndTaking) {
  // A list index past the end gives nil where a vector signals. Counts may be bignums: 2^70 takes
  // the whole list and its negative takes nothing. A dotted tail matters only if the count reaches
  // it, so taking 1 from (1 . 2) works and taking 3 signals. The error data differ: take reports
  // the tail 2, ntake the whole list. ntake cuts the list it is given, which is why l itself
  // prints as (1 2) afterwards.
  check_forms({
      {"(list (elt '(1 2) 1) (elt '(1 2) 5) (elt [1 2] 0) (elt \"ab\" 1) (elt (bool-vector nil t) 1))",
       "(2 nil 1 98 t)"},
      {"(elt [1 2] 5)", "error (args-out-of-range [1 2] 5)"},
      {"(elt (record 'r 1) 0)", "error (wrong-type-argument sequencep #<other>)"},
      {"(elt 'a 0)", "error (wrong-type-argument sequencep a)"},
      {"(let* ((l (list 1 2 3)) (r (take 2 l))) (list r (eq r l) l))", "((1 2) nil (1 2 3))"},
      {"(list (take 0 '(1)) (take -1 '(1)) (take 5 '(1 2)) (take 3 nil) (take (expt 2 70) '(a b)))",
       "(nil nil (1 2) nil (a b))"},
      {"(take (- (expt 2 70)) '(a))", "nil"},
      {"(take 3 '(1 . 2))", "error (wrong-type-argument listp 2)"},
      {"(take 1 '(1 . 2))", "(1)"},
      {"(take 2 'x)", "error (wrong-type-argument listp x)"},
      {"(take 'a '(1))", "error (wrong-type-argument integerp a)"},
      {"(let* ((l (list 1 2 3)) (r (ntake 2 l))) (list (eq r l) l))", "(t (1 2))"},
      {"(let* ((l (list 1 2 3))) (list (eq (ntake 5 l) l) (eq (ntake 3 l) l) l))", "(t t (1 2 3))"},
      {"(list (ntake 0 (list 1)) (ntake -2 (list 1)))", "(nil nil)"},
      {"(ntake 3 (cons 1 2))", "error (wrong-type-argument listp (1 . 2))"},
      {"(ntake 1 (cons 1 2))", "(1)"},
  });
}

// A huge count on a circular list can be interrupted: the walks poll for quit.
TEST_F(Seq, HugeCountsOnCyclesQuit) {
  // Two conses, the second of which is then linked back to the first, so a walk over them has no
  // end to find.
  lisp_object cyc = list2(fix(1), fix(2));
  XSETCDR(XCDR(cyc), cyc);
  // 2^70 is beyond the fixnum range, so the functions get a bignum count. No walk could count that
  // far, which leaves the quit as the way out.
  lisp_object huge = eval_text("(expt 2 70)", true);
  for (auto f : {Fntake, Ftake}) {
    // The flag is set before the call, so the quit is already pending when the walk begins, and
    // set again for the second function. It is cleared before anything else runs, so that no later
    // evaluation in the process sees it.
    Vquit_flag = Qt;
    lisp_object err = error_from([&] { f(huge, cyc); });
    Vquit_flag = Qnil;
    EXPECT_EQ(repr(err), "(quit)");
  }
}

TEST_F(Seq, MembershipAndAssociation) {
  // The lambda in the table pushes its calls onto this list, so it has to start empty.
  eval_text("(setq seq-calls nil)", true);
  // memq compares identity, so two separately read 1.0 objects do not match, while memql compares
  // floats and bignums by value. Elements that are not conses, like x, are skipped by assoc and
  // rassq. In the test-function row the key is 2: (> 1 2) fails and (> 3 2) succeeds, and since
  // calls are pushed on the front, the later one, (3 2), prints first.
  check_forms({
      {"(memql 1.0 '(1 1.0))", "(#<other>)"},
      {"(list (memq 1.0 (list 1.0)) (memql (expt 2 70) (list 1 (expt 2 70) 3)) (memql 'b '(a b)))",
       "(nil (#<other> 3) (b))"},
      {"(memql 1.5 '(1 . 2))", "error (wrong-type-argument listp (1 . 2))"},
      {"(assoc \"b\" '((\"a\" . 1) x (\"b\" . 2)))", "(\"b\" . 2)"},
      // TESTFN is called as (TESTFN CAR KEY), element by element.
      {"(list (assoc 2 '((1 . a) (3 . b)) #'(lambda (k key) (setq seq-calls (cons (list k key) seq-calls)) (> k key)))"
       " seq-calls)",
       "((3 . b) ((3 2) (1 2)))"},
      {"(list (assoc 'k '((k . 1))) (assoc 5 '((4 . a) (5 . b))) (assoc \"z\" '((\"a\"))))", "((k . 1) (5 . b) nil)"},
      {"(assoc \"z\" '((\"a\") . 5))", "error (wrong-type-argument listp ((\"a\") . 5))"},
      {"(list (rassq 'b '((1 . a) x (2 . b))) (rassoc \"v\" '((1 . \"w\") (2 . \"v\"))) (rassoc 3 '((a . 3))))",
       "((2 . b) (2 . \"v\") (a . 3))"},
      {"(rassq 1 '((a . 2) . z))", "error (wrong-type-argument listp ((a . 2) . z))"},
  });
  // The native forms never signal on improper lists.
  lisp_object a = intern("a"), pair = Fcons(a, fix(1));
  // The list is 0, then the pair (a . 1), then back to the start. It holds a non-cons element and
  // has no end.
  lisp_object cyc = list2(fix(0), pair);
  XSETCDR(XCDR(cyc), cyc);
  EXPECT_EQ(assq_no_signal(a, cyc), pair);
  // An absent key on a cycle must give nil; a plain walk to the end of the list would hang here.
  EXPECT_EQ(assq_no_signal(intern("b"), cyc), Qnil);
  // The list ends in the fixnum 1 rather than nil, and the walk stops there quietly.
  EXPECT_EQ(assq_no_signal(a, Fcons(fix(0), fix(1))), Qnil);
  lisp_object key = build_string("k"), entry = Fcons(build_string("k"), fix(2));
  // The key and the entry's car are different string objects with equal text, so the match is by
  // contents. The element 3 is passed over.
  EXPECT_EQ(assoc_no_quit(key, list2(fix(3), entry)), entry);
}

TEST_F(Seq, Deletion) {
  // On vectors and strings delete returns a new object, or the argument itself if nothing matched.
  // String elements are characters, so 97 removes each "a" of "banana" while the string "x"
  // matches nothing. Empty results share one unibyte string, even from different calls. On lists
  // the conses are relinked in place: in (1 2 3 . 4) the leading 1 is already dropped when the bad
  // tail is met, so the error shows (2 3 . 4).
  check_forms({
      {"(let* ((v (vector 1 2 3 2)) (r (delete 2 v))) (list r v))", "([1 3] [1 2 3 2])"},
      {"(let ((v (vector 1 2))) (eq (delete 5 v) v))", "t"},
      {"(list (delete 97 \"banana\") (multibyte-string-p (delete 97 \"banana\")))", "(\"bnn\" nil)"},
      {"(let ((s \"xyz\")) (list (eq (delete \"x\" s) s) (eq (delete 113 s) s)))", "(t t)"},
      {"(list (delete 945 (string 945 98 945)) (multibyte-string-p (delete 945 (string 945 98 945))))",
       "(\"b\" t)"},
      {"(let ((e (delete 97 \"aa\"))) (list e (multibyte-string-p e) (eq e (delete 98 \"b\"))))", "(\"\" nil t)"},
      {"(let ((l (list \"a\" \"b\" \"a\" \"c\"))) (delete \"a\" l))", "(\"b\" \"c\")"},
      {"(list (delete 1 nil) (delq 'a (list 'a 'a)))", "(nil nil)"},
      {"(delete 1 (cons 1 (cons 2 (cons 3 4))))", "error (wrong-type-argument listp (2 3 . 4))"},
      {"(delq 1 (cons 1 2))", "error (wrong-type-argument listp 2)"},
      {"(delete 1 'x)", "error (wrong-type-argument sequencep x)"},
  });
}

TEST_F(Seq, Reversal) {
  // This test has a cycle of its own because nreverse relinks conses before it notices that it is
  // back at the start. The list is not usable as a plain cycle afterwards.
  eval_text("(progn (setq seq-cyc2 (list 1 2 3)) (setcdr (cdr (cdr seq-cyc2)) seq-cyc2))", true);
  // After nreverse the variable still holds the old first cons, now the last, so l prints as (1).
  // That also explains the dotted-list error: its datum is the original head, whose cdr was
  // already set to nil. Vectors and bool-vectors are reversed in place, but a string comes back as
  // a new object. The multibyte row has characters of 2, 1 and 3 bytes, so 6 bytes must survive
  // with their order inside each character intact.
  check_forms({
      {"(let ((l (list 1 2 3))) (list (reverse l) l))", "((3 2 1) (1 2 3))"},
      {"(list (reverse nil) (reverse [1 2 3]) (append (reverse (bool-vector t t nil)) nil))",
       "(nil [3 2 1] (nil t t))"},
      {"(reverse '(1 2 . 3))", "error (wrong-type-argument listp 3)"},
      {"(reverse 'x)", "error (wrong-type-argument sequencep x)"},
      // An all-ASCII multibyte string reverses into a unibyte one.
      {"(let ((r (reverse (string-to-multibyte \"abc\")))) (list r (multibyte-string-p r)))", "(\"cba\" nil)"},
      {"(let ((r (reverse (string 945 98 8364)))) (list (append r nil) (multibyte-string-p r) (string-bytes r)))",
       "((8364 98 945) t 6)"},
      {"(let* ((s (unibyte-string 200 1)) (r (reverse s))) (list (append r nil) (multibyte-string-p r)))",
       "((1 200) nil)"},
      {"(let* ((l (list 1 2 3)) (r (nreverse l))) (list r l))", "((3 2 1) (1))"},
      {"(let* ((s \"abc\") (r (nreverse s))) (list r s (eq r s)))", "(\"cba\" \"abc\" nil)"},
      {"(let ((v (vector 1 2 3 4))) (list (eq (nreverse v) v) v))", "(t [4 3 2 1])"},
      {"(let ((b (bool-vector t nil nil))) (nreverse b) (append b nil))", "(nil nil t)"},
      {"(condition-case e (nreverse seq-cyc2) (circular-list (eq (car (cdr e)) seq-cyc2)))", "t"},
      {"(nreverse (cons 1 (cons 2 (cons 3 4))))", "error (wrong-type-argument listp (1))"},
      {"(nreverse (record 'r))", "error (wrong-type-argument arrayp #<other>)"},
  });
}

TEST_F(Seq, Copying) {
  // The copy is shallow: the inner list (2) is shared, while writes to top-level slots stay apart.
  // copy-alist goes one level deeper and copies the pairs, so setcdr on the copy leaves (1 . 2) in
  // the original. Text properties are copied as well, so changing the source string to italic
  // afterwards leaves the copy bold.
  check_forms({
      {"(let* ((l (list 1 (list 2))) (c (copy-sequence l))) (list c (eq c l) (eq (nth 1 c) (nth 1 l))))",
       "((1 (2)) nil t)"},
      {"(copy-sequence '(1 . 2))", "error (wrong-type-argument listp 2)"},
      {"(let* ((v (vector 1 2)) (c (copy-sequence v))) (aset c 0 9) (list v c))", "([1 2] [9 2])"},
      {"(let* ((b (bool-vector t nil t)) (c (copy-sequence b))) (aset c 0 nil) (list (append b nil) (append c nil)))",
       "((t nil t) (nil nil t))"},
      {"(let* ((r (record 'r 1)) (c (copy-sequence r))) (aset c 1 2) (list (aref r 1) (aref c 1) (type-of c)))",
       "(1 2 r)"},
      {"(let* ((ct (make-char-table 'x)) (c (progn (aset ct 945 'a) (copy-sequence ct))))"
       " (aset c 945 'b) (list (aref ct 945) (aref c 945)))",
       "(a b)"},
      {"(let* ((s (string 945 98)) (c (copy-sequence s))) (list c (eq c s) (multibyte-string-p c)))",
       "(\"\xce\xb1" "b\" nil t)"},
      {"(copy-sequence (symbol-function 'car))", "error (wrong-type-argument sequencep #<subr car>)"},
      {"(let* ((s (copy-sequence \"ab\")) (c (progn (put-text-property 0 1 'face 'bold s) (copy-sequence s))))"
       " (put-text-property 0 1 'face 'italic s) (list (text-properties-at 0 c) (text-properties-at 1 c)))",
       "((face bold) nil)"},
      {"(let* ((a (list (cons 1 2) 'x)) (c (copy-alist a)))"
       " (setcdr (car c) 9) (list a c (eq (nth 1 a) (nth 1 c))))",
       "(((1 . 2) x) ((1 . 9) x) t)"},
      {"(copy-alist [1])", "error (wrong-type-argument listp [1])"},
  });
}

TEST_F(Seq, Joining) {
  // nconc overwrites the last cdr of the lists before the final one, so the 9 in (1 . 9) is lost,
  // and nil arguments are skipped. append reuses its last argument as the tail, whatever its type.
  // When concat mixes unibyte and multibyte strings, byte 128 becomes the raw-byte character
  // 4194176 (0x3FFF80); it and character 233 take 2 bytes each, hence 4.
  check_forms({
      {"(nconc nil '(1) nil '(2))", "(1 2)"},
      {"(let ((a (list 1)) (b (list 2))) (list (eq (nconc a nil b) a) a))", "(t (1 2))"},
      {"(nconc (cons 1 9) '(2))", "(1 2)"},
      {"(nconc 2 '(1))", "error (wrong-type-argument consp 2)"},
      {"(list (nconc (list 1) 2) (nconc) (nconc nil nil) (nconc nil 'x))", "((1 . 2) nil nil x)"},
      {"(append '(1) \"ab\" [3] (bool-vector t nil) 'tail)", "(1 97 98 3 t nil . tail)"},
      {"(let ((x (list 1))) (list (append) (eq (append x) x) (append nil nil) (append \"\" 5)))", "(nil t nil 5)"},
      {"(append (string 945) nil)", "(945)"},
      {"(append '(1 . 2) nil)", "error (wrong-type-argument listp 2)"},
      {"(append (record 'r) nil)", "error (wrong-type-argument sequencep #<other>)"},
      {"(vconcat '(1 2) \"a\" [3] (bool-vector nil) nil)", "[1 2 97 3 nil]"},
      {"(vconcat)", "[]"},
      {"(vconcat 5)", "error (wrong-type-argument sequencep 5)"},
      {"(let ((r (concat \"a\" '(98) [99]))) (list r (multibyte-string-p r)))", "(\"abc\" nil)"},
      {"(let ((r (concat (unibyte-string 128) (string 233))))"
       " (list (length r) (aref r 0) (aref r 1) (multibyte-string-p r) (string-bytes r)))",
       "(2 4194176 233 t 4)"},
      // Raw-byte characters alone keep the result unibyte.
      {"(let ((r (concat (list 4194176 97)))) (list (multibyte-string-p r) (append r nil)))", "(nil (128 97))"},
      {"(let ((r (concat '(945) \"x\"))) (list (multibyte-string-p r) (append r nil)))", "(t (945 120))"},
      {"(list (concat) (multibyte-string-p (concat)) (concat nil \"\" nil))", "(\"\" nil \"\")"},
      {"(concat '(a))", "error (wrong-type-argument characterp a)"},
      {"(concat [-1])", "error (wrong-type-argument characterp -1)"},
      {"(concat (bool-vector t))", "error (wrong-type-argument sequencep #<other>)"},
      {"(concat 'a)", "error (wrong-type-argument sequencep a)"},
      // Properties land at each string's place in the result.
      {"(let ((a (copy-sequence \"ab\")) (b (copy-sequence \"cd\")))"
       " (put-text-property 1 2 'p 1 a) (put-text-property 0 1 'q 2 b)"
       " (let ((r (concat a \"-\" b))) (list (text-properties-at 0 r) (text-properties-at 1 r)"
       "  (text-properties-at 2 r) (text-properties-at 3 r) (text-properties-at 4 r))))",
       "(nil (p 1) nil (q 2) nil)"},
  });
  lisp_object a = build_string("x"), b = build_string("y");
  EXPECT_EQ(repr(concat2(a, b)), "\"xy\"");
  EXPECT_EQ(repr(concat3(a, b, a)), "\"xyx\"");
  lisp_object l = list1(fix(1));
  // nconc2 returns its first argument and links the second list onto its last cons, so l itself
  // has grown to two elements.
  EXPECT_EQ(nconc2(l, list1(fix(2))), l);
  EXPECT_EQ(repr(l), "(1 2)");
}

TEST_F(Seq, AdjacentCompositionsStaySeparate) {
  // The same composition value on two strings joined end to end must not
  // become one run: the second string's values are copied first.
  lisp_object value = list1(fix(1));
  lisp_object s1 = Fcopy_sequence(build_string("a")), s2 = Fcopy_sequence(build_string("b"));
  lisp_object comp = intern("composition");
  // Both strings get the very same cons as their value, not two equal ones. That sharing is what
  // would let the two runs merge in the joined string.
  Fput_text_property(fix(0), fix(1), comp, value, s1);
  Fput_text_property(fix(0), fix(1), comp, value, s2);
  lisp_object r = concat2(s1, s2);
  lisp_object v0 = Fget_text_property(fix(0), comp, r), v1 = Fget_text_property(fix(1), comp, r);
  EXPECT_EQ(repr(v0), "(1)");
  EXPECT_EQ(repr(v1), "(1)");
  // The values print alike, so the identity check is the one that shows that the second run got a
  // fresh object.
  EXPECT_FALSE(BASE_EQ(v0, v1));
}

TEST_F(Seq, Mapping) {
  // seq-count counts the calls made by the dotted-list row. seq-cut is a fresh list because one
  // row's function cuts it while mapcar is walking it.
  eval_text("(setq seq-count 0 seq-cut (list 1 2 3 4))", true);
  // In the seq-cut row the length 4 is known before the first call; that call then drops the other
  // three conses, and the result must hold one element, not four with garbage at the end. mapcan
  // joins results with nconc, so nil results vanish. mapconcat accepts any mix of strings, lists
  // and vectors of characters: "x", (121), [122] with separator (45) give "x-y-z".
  check_forms({
      {"(mapcar #'1+ '(1 2 3))", "(2 3 4)"},
      {"(list (mapcar #'1+ [1 2]) (mapcar #'identity \"ab\") (mapcar #'identity (string 945))"
       " (mapcar #'null (bool-vector t nil)) (mapcar #'1+ nil))",
       "((2 3) (97 98) (945) (nil t) nil)"},
      {"(let ((v [1 2])) (eq (mapc #'1+ v) v))", "t"},
      {"(mapcan #'(lambda (x) (list x x)) '(1 2))", "(1 1 2 2)"},
      {"(mapcan #'(lambda (x) nil) '(1 2))", "nil"},
      // The length is taken first: nothing is called for a dotted list.
      {"(list (condition-case e (mapc #'(lambda (x) (setq seq-count (1+ seq-count))) '(1 2 . 3)) (error e))"
       " seq-count)",
       "((wrong-type-argument listp 3) 0)"},
      {"(mapcar #'identity (make-char-table 'x))", "error (wrong-type-argument listp #<other>)"},
      {"(mapcar #'identity (record 'r 1))", "error (wrong-type-argument sequencep #<other>)"},
      {"(mapconcat #'identity (record 'r \"a\") \"\")", "error (wrong-type-argument sequencep #<other>)"},
      // A function that cuts the list short after the first call.
      {"(mapcar #'(lambda (x) (setcdr seq-cut nil) x) seq-cut)", "(1)"},
      {"(mapconcat #'identity '(\"a\" \"b\") \", \")", "\"a, b\""},
      {"(list (mapconcat #'identity '(\"a\" \"b\") \"\") (mapconcat #'identity '(\"a\" \"b\")))", "(\"ab\" \"ab\")"},
      {"(let ((r (mapconcat #'identity nil \",\"))) (list r (multibyte-string-p r)))", "(\"\" nil)"},
      {"(mapconcat #'identity [\"x\" (121) [122]] '(45))", "\"x-y-z\""},
      {"(mapconcat #'(lambda (c) (list c c)) \"ab\" \".\")", "\"aa.bb\""},
      {"(mapconcat #'identity '(1) \",\")", "error (wrong-type-argument sequencep 1)"},
  });
}

TEST_F(Seq, Filling) {
  // A multibyte string can be filled only if the total byte length stays the same. Two 2-byte
  // characters take 4 bytes: 947 fits, while 8364 would need 6. A unibyte string takes 233 as a
  // single byte. The fill value is checked even for an empty string, so 300000000 signals there
  // too. 4194303 (0x3FFFFF) is the raw-byte character for 0xFF and is stored as that byte.
  check_forms({
      {"(let ((v (vector 1 2))) (list (eq (fillarray v 'x) v) v))", "(t [x x])"},
      {"(let ((b (make-bool-vector 10 nil))) (fillarray b 5) (append b nil))", "(t t t t t t t t t t)"},
      {"(let ((s (make-string 3 97))) (fillarray s 233) (list (append s nil) (multibyte-string-p s)))",
       "((233 233 233) nil)"},
      {"(let ((s (string 945 946))) (fillarray s 8364) s)", "error (error \"Attempt to change byte length of a string\")"},
      {"(let ((s (string 945 946))) (fillarray s 947) (append s nil))", "(947 947)"},
      {"(let ((s (string-to-multibyte \"abc\"))) (fillarray s 233) s)",
       "error (error \"Attempt to change byte length of a string\")"},
      {"(let ((s (string-to-multibyte \"ab\"))) (fillarray s 120) (list s (multibyte-string-p s)))", "(\"xx\" t)"},
      {"(fillarray \"\" 300000000)", "error (wrong-type-argument characterp 300000000)"},
      {"(list (fillarray \"\" 97) (fillarray (make-string 2 97) 4194303))", "(\"\" \"\xff\xff\")"},
      {"(fillarray '(1) 2)", "error (wrong-type-argument arrayp (1))"},
  });
  // A char-table's ASCII lookups see the fill, not what was stored before it.
  lisp_object ct = Fmake_char_table(intern("x"), Qnil);
  // One ASCII and one non-ASCII character are set first, so the table holds individual entries
  // below its top level that the fill has to replace.
  CHAR_TABLE_SET(ct, 'A', intern("old"));
  char_table_set(ct, 0x3B1, intern("old"));
  Ffillarray(ct, intern("new"));
  EXPECT_EQ(CHAR_TABLE_REF(ct, 'A'), intern("new"));
  EXPECT_EQ(char_table_ref(ct, 0x3B1), intern("new"));
  // This character was not set individually, so it checks that the fill reaches the end of the
  // range.
  EXPECT_EQ(char_table_ref(ct, MAX_CHAR), intern("new"));
}

// A strict order for merge_c: equal numbers give false. It does no type check, so the lists must
// hold fixnums.
bool fixnum_less(lisp_object a, lisp_object b) { return XFIXNUM(a) < XFIXNUM(b); }

TEST_F(Seq, NativeListHelpers) {
  lisp_object l1 = list3(fix(1), fix(4), fix(6)), l2 = list3(fix(2), fix(3), fix(7));
  lisp_object m = merge(l1, l2, intern("<"));
  EXPECT_EQ(repr(m), "(1 2 3 4 6 7)");
  // 1 is the smallest head, so the merged list begins with l1's own first cons. Afterwards l1
  // names the whole result, and l2 names the part that starts at 2.
  EXPECT_EQ(m, l1);  // the conses are relinked, not copied
  EXPECT_EQ(repr(merge(Qnil, list1(fix(5)), intern("<"))), "(5)");
  lisp_object m2 = merge_c(list2(fix(5), fix(8)), list2(fix(1), fix(9)), fixnum_less);
  EXPECT_EQ(repr(m2), "(1 5 8 9)");
  // Equal heads: the second list's head goes first unless the predicate says otherwise.
  EXPECT_EQ(repr(merge_c(list1(fix(1)), list1(fix(1)), fixnum_less)), "(1 1)");

  // The temporary array lives until the end of this full expression, long enough for Fvector to
  // read the elements from it.
  lisp_object v = Fvector(3, std::array<lisp_object, 3>{fix(1), fix(2), fix(3)}.data());
  lisp_object g = larger_vector(v, 1, -1);
  ASSERT_EQ(ASIZE(g), 4);  // at least INCR_MIN, here more than half of 3
  EXPECT_EQ(repr(g), "[1 2 3 nil]");
  // The size grows by half or by the requested minimum, whichever is larger: 100 + max(1, 50) =
  // 150. In the next line the minimum wins: 100 + 80 = 180. A last argument of -1 means no upper
  // limit.
  EXPECT_EQ(ASIZE(larger_vector(make_nil_vector(100), 1, -1)), 150);
  EXPECT_EQ(ASIZE(larger_vector(make_nil_vector(100), 80, -1)), 180);
  // Growth by 50 would give 150, so the limit of 120 cuts it to 20, which still covers the minimum
  // of 1.
  EXPECT_EQ(ASIZE(larger_vector(make_nil_vector(100), 1, 120)), 120);
  // Here the limit leaves room for 20 more elements but 30 are required, so the call signals
  // instead of returning a vector that is too small.
  EXPECT_TRUE(signals_matching([&] { larger_vector(make_nil_vector(100), 30, 120); }, "Memory exhausted"));

  // Zero is a valid argument. The result is at least as large as the argument and is free of small
  // factors, as the next checks show.
  EXPECT_EQ(next_almost_prime(0), 1);
  EXPECT_EQ(next_almost_prime(9), 11);
  EXPECT_EQ(next_almost_prime(20), 23);
  // 119 is 7 * 17 and 120 is even, so both are passed over. 121 is 11 * 11 and still accepted:
  // only small divisors are tried, so callers must not count on a true prime.
  EXPECT_EQ(next_almost_prime(119), 121);
}

TEST_F(Seq, PropertyListsAndWidgets) {
  eval_text("(progn (setplist 'seq-foo '(p 2 q 3)) (setq overriding-plist-environment nil)"
            " (put 'seq-base 'widget-type '(seq-root :b 2)) (put 'seq-root 'widget-type '(nil :c 3)))",
            true);
  // An override of nil does not hide the symbol's own value: q is nil in the environment, so get
  // falls back to 3. widget-get climbs through widget-type: seq-base leads to (seq-root :b 2),
  // which leads to (nil :c 3), where the nil type ends the search, so :d gives nil. widget-apply
  // passes the widget itself before the other arguments, as the printed (w :f list) shows.
  check_forms({
      {"(list (plist-get '(a 1 b) 'b) (plist-get '(a 1 . x) 'a) (plist-get '(\"x\" 1) \"x\" #'equal))", "(nil 1 1)"},
      {"(list (plist-put nil 'a 1) (let ((l (list 'a 1))) (list (eq (plist-put l 'b 2) l) l)))",
       "((a 1) (t (a 1 b 2)))"},
      {"(plist-put (list 'a 1 'b) 'c 3)", "error (wrong-type-argument plistp (a 1 b))"},
      {"(list (plist-member '(a 1 b) 'b) (plist-member '(a 1 b) 'c))", "((b) nil)"},
      {"(plist-member '(a . 1) 'c)", "error (wrong-type-argument plistp (a . 1))"},
      {"(let ((overriding-plist-environment '((seq-foo p 1 q nil)))) (list (get 'seq-foo 'p) (get 'seq-foo 'q)))",
       "(1 3)"},
      {"(get 5 'p)", "error (wrong-type-argument symbolp 5)"},
      {"(list (widget-get '(w :a 1) :a) (widget-get '(seq-base :a 1) :b) (widget-get '(seq-base) :c)"
       " (widget-get '(seq-base) :d) (widget-get nil :a))",
       "(1 2 3 nil nil)"},
      {"(let ((w (list 'w))) (list (widget-put w :a 5) w))", "(5 (w :a 5))"},
      {"(widget-put 'w :a 5)", "error (wrong-type-argument consp w)"},
      {"(widget-get '(w :a . 1) :a)", "error (wrong-type-argument listp 1)"},
      {"(widget-apply (list 'w :f #'list) :f 1 2)", "((w :f list) 1 2)"},
  });
}

TEST_F(Seq, Require) {
  // A stand-in for `load' records its calls and does what the test's file
  // would do.  Like a real load it makes strings, keeps some and drops the
  // rest, so that a collection inside it moves string data.
  eval_text("(progn (setq seq-loads nil seq-load-action nil load-history nil)"
            " (fset 'load #'(lambda (file &optional noerror nomessage nosuffix mustsuffix)"
            "   (setq seq-loads (cons (list file noerror nomessage nosuffix mustsuffix) seq-loads))"
            "   (let ((n 0)) (setq seq-kept nil)"
            "     (while (< n 8) (setq n (1+ n) seq-kept (cons (make-string 300 107) seq-kept)) (make-string 40 100)))"
            "   (funcall seq-load-action file noerror))))",
            true);
  // The rows depend on each other through seq-loads, seq-load-action and load-history. Without a
  // file name, require passes the feature's name and a true last argument to load; with one, that
  // argument is nil. The wording of the "not provided" error depends on load-history: the file is
  // named if there is an entry, so the later rows set it back to nil.
  check_forms({
      {"(require 'rerid)", "rerid"},
      {"seq-loads", "nil"},
      {"(progn (setq seq-load-action #'(lambda (f n) (provide 'seq-feat-a) t)) (list (require 'seq-feat-a) seq-loads))",
       "(seq-feat-a ((\"seq-feat-a\" nil t nil t)))"},
      {"(progn (setq seq-loads nil) (require 'seq-feat-a) seq-loads)", "nil"},
      {"(progn (setq seq-load-action #'(lambda (f n) (provide 'seq-feat-b) t))"
       " (require 'seq-feat-b \"/lib/b.ol\" 'noerr) (car seq-loads))",
       "(\"/lib/b.ol\" noerr t nil nil)"},
      {"(progn (setq seq-load-action #'(lambda (f n) nil)) (require 'seq-nonexistent nil t))", "nil"},
      {"(progn (setq seq-load-action #'(lambda (f n) t)) (require 'seq-unprovided))",
       "error (error \"Required feature `seq-unprovided' was not provided\")"},
      {"(progn (setq load-history '((\"/lib/u.ol\" x))) (require 'seq-unprovided))",
       "error (error \"Loading file /lib/u.ol failed to provide feature `seq-unprovided'\")"},
      // The feature's name is made (not pure) after data that dies, so the
      // collection during the load moves it: the message still names it.
      {"(progn (setq seq-junk (make-string 600 106))"
       "  (let ((purify-flag nil)) (setq seq-moved (intern (concat \"seq-moved-\" \"feature\")))) nil)",
       "nil"},
      {"(progn (setq seq-junk nil load-history nil seq-load-action #'(lambda (f n) (garbage-collect) t))"
       "  (require seq-moved))",
       "error (error \"Required feature `seq-moved-feature' was not provided\")"},
      // The file requires its own feature again and again: the fifth nested
      // require signals, four being in progress.
      {"(progn (setq load-history nil seq-depth 0 seq-load-action"
       "   #'(lambda (f n) (setq seq-depth (1+ seq-depth)) (require 'seq-loop)))"
       " (list (condition-case e (require 'seq-loop) (error (car (cdr e)))) seq-depth))",
       "(\"Recursive `require' for feature `seq-loop'\" 4)"},
      // The nesting list was restored: a fresh require starts from zero.
      {"(progn (setq seq-depth 0 seq-load-action"
       "   #'(lambda (f n) (setq seq-depth (1+ seq-depth)) (if (< seq-depth 4) (require 'seq-nest) (provide 'seq-nest)) t))"
       " (list (require 'seq-nest) seq-depth))",
       "(seq-nest 4)"},
      {"(require \"x\")", "error (wrong-type-argument symbolp \"x\")"},
  });
  // While a dump is prepared a missing feature is an error, reported once.
  unsigned char saved = gflags;
  // This flag puts the running process in the state of preparing a dump. It is global, so the
  // saved value must be put back before the test ends.
  gflags |= GFLAGS_DUMPING;
  EXPECT_EQ(value_or_error("(require 'seq-at-dump)"), "error (error \"(require seq-at-dump) while preparing to dump\")");
  // The failed require has switched dumping off, so a second missing feature would not be reported
  // in the same way.
  EXPECT_FALSE(will_dump_p());
  EXPECT_EQ(value_or_error("(require 'rerid)"), "rerid");
  // Both flags are set from the saved value because the error above has already cleared the
  // dumping one. With the bootstrap flag present, require goes on to call load.
  gflags = saved | GFLAGS_DUMPING | GFLAGS_DUMPING_BOOTSTRAP;  // the bootstrap build loads what it needs
  EXPECT_EQ(value_or_error("(progn (setq seq-load-action #'(lambda (f n) (provide 'seq-boot) t)) (require 'seq-boot))"),
            "seq-boot");
  gflags = saved;
}

TEST_F(Seq, YesOrNoP) {
  // The minibuffer, case conversion and the echo area come later; stand-ins
  // answer from a list and record what was shown.
  eval_text("(progn (setq seq-answers nil seq-prompts nil seq-shown nil last-input-event nil use-short-answers nil)"
            " (fset 'read-from-minibuffer #'(lambda (prompt &rest args)"
            "   (setq seq-prompts (cons (list prompt (nth 3 args)) seq-prompts))"
            "   (prog1 (car seq-answers) (setq seq-answers (cdr seq-answers)))))"
            " (fset 'downcase #'(lambda (s) (mapconcat #'(lambda (c) (list (if (and (>= c 65) (<= c 90)) (+ c 32) c)))"
            "                                         s \"\")))"
            " (fset 'ding #'(lambda (&rest _) (setq seq-shown (cons 'ding seq-shown))))"
            " (fset 'discard-input #'(lambda () nil))"
            " (fset 'message #'(lambda (m) (setq seq-shown (cons m seq-shown))))"
            " (fset 'sleep-for #'(lambda (s) (setq seq-shown (cons s seq-shown))))"
            " (fset 'y-or-n-p #'(lambda (p) (list 'short p))))",
            true);
  // A space is put before "(yes or no)" unless the prompt already ends in one, so "Delete? " and
  // "Delete?" read the same. Recorded prompts are newest first. The second item of each record is
  // (nth 3 args), the fifth argument of read-from-minibuffer, which names the history. In the
  // refused-answer row the 2 in seq-shown is the pause passed to sleep-for. With short answers the
  // prompt is handed on unchanged.
  check_forms({
      {"(progn (setq seq-answers '(\"yes\")) (list (yes-or-no-p \"Delete? \") (car (car seq-prompts))))",
       "(t \"Delete? (yes or no) \")"},
      {"(progn (setq seq-answers '(\"no\")) (list (yes-or-no-p \"Delete?\") (car (car seq-prompts))))",
       "(nil \"Delete? (yes or no) \")"},
      {"(progn (setq seq-answers '(\"YES\")) (yes-or-no-p \"\"))", "t"},
      {"(progn (setq seq-prompts nil) (setq seq-answers '(\"Yes\")) (list (yes-or-no-p \"Q\") seq-prompts))",
       "(t ((\"Q (yes or no) \" yes-or-no-p-history)))"},
      // A refused answer: beep, explain, pause, ask again.
      {"(progn (setq seq-answers '(\"y\" \"no\") seq-prompts nil seq-shown nil)"
       " (list (yes-or-no-p \"Q\") (length seq-prompts) (reverse seq-shown)))",
       "(nil 2 (ding \"Please answer yes or no.\" 2))"},
      {"(let ((use-short-answers t)) (yes-or-no-p \"Q \"))", "(short \"Q \")"},
      {"(yes-or-no-p 'q)", "error (wrong-type-argument stringp q)"},
  });
  // The binding covers just the call, and the prompt is checked from the record in the next line.
  // The text changes what is shown, not what is accepted: "yes" is still the answer given.
  EXPECT_EQ(value_or_error("(progn (setq seq-answers '(\"yes\")) (let ((yes-or-no-prompt \"[y/n] \")) (yes-or-no-p \"Go\")))"), "t");
  EXPECT_EQ(value_or_error("(car (car seq-prompts))"), "\"Go [y/n] \"");
  // The native entry calls whatever `yes-or-no-p' is now.
  lisp_object original = XSYMBOL(intern("yes-or-no-p"))->function;
  // The replacement returns a recognizable list instead of t or nil. Getting that list back from
  // the native call shows that it went through the symbol's function cell.
  eval_text("(fset 'yes-or-no-p #'(lambda (p) (list 'asked p)))", true);
  EXPECT_EQ(repr(do_yes_or_no_p(build_string("x"))), "(asked \"x\")");
  // The function cell is shared by the whole process, so the original is put back for later
  // callers.
  Ffset(intern("yes-or-no-p"), original);
}

TEST_F(Seq, SystemQueries) {
  lisp_object l = Fload_average(Qnil);
  // A system may supply fewer than three averages, so just the upper bound is checked and the
  // loops below accept any length.
  EXPECT_LE(XFIXNUM(Flength(l)), 3);
  // Without an argument the averages are nonnegative integers; with t, as in the next loop, they
  // are floats.
  for (lisp_object t = l; CONSP(t); t = XCDR(t)) EXPECT_TRUE(FIXNATP(XCAR(t)));
  for (lisp_object t = Fload_average(Qt); CONSP(t); t = XCDR(t)) EXPECT_TRUE(FLOATP(XCAR(t)));
  EXPECT_TRUE(STRINGP(Flocale_info(intern("codeset"))));
  lisp_object days = Flocale_info(intern("days")), months = Flocale_info(intern("months"));
  ASSERT_TRUE(VECTORP(days));
  ASSERT_TRUE(VECTORP(months));
  EXPECT_EQ(ASIZE(days), 7);
  EXPECT_EQ(ASIZE(months), 12);
  EXPECT_EQ(repr(AREF(days, 0)), "\"Sunday\"");  // the tests run in the C locale
  EXPECT_EQ(repr(AREF(months, 11)), "\"December\"");
  EXPECT_EQ(Flocale_info(intern("paper")), Qnil);
  EXPECT_EQ(Fidentity(fix(7)), fix(7));
  // The names come from the locale system-time-locale names, applied on demand.
  std::string before = setlocale(LC_TIME, nullptr);
  // The machine running the tests must have the C.utf8 locale installed, since the check below
  // expects exactly this name to be in force.
  Fset(intern("system-time-locale"), build_string("C.utf8"));
  EXPECT_EQ(repr(AREF(Flocale_info(intern("months")), 0)), "\"January\"");
  EXPECT_STREQ(setlocale(LC_TIME, nullptr), "C.utf8");
  Fset(intern("system-time-locale"), Qnil);
  // Setting the variable does not touch the C library's locale by itself. This query makes the
  // change to nil take effect while the variable is being consulted.
  Flocale_info(intern("days"));
  // Restores the process-wide setting for later tests. The old name was kept in a std::string
  // because later setlocale calls may overwrite the storage the first one returned.
  setlocale(LC_TIME, before.c_str());
}

TEST_F(Seq, LineNumbers) {
  eval_text("(progn (set-buffer (get-buffer-create \"seq-lines\"))"
            " (let ((i 1)) (while (<= i 20) (insert \"line\" 10) (setq i (1+ i)))))",
            true);
  // Line 10 starts at 1 + 9 * 5.
  check_forms({
      {"(list (line-number-at-pos 1) (line-number-at-pos 46) (line-number-at-pos 101) (line-number-at-pos))",
       "(1 10 21 21)"},
      {"(progn (narrow-to-region 46 101) (list (line-number-at-pos (point-min)) (line-number-at-pos (point-min) t)"
       " (line-number-at-pos 1) (line-number-at-pos 1 t) (line-number-at-pos 60)))",
       "(1 10 1 1 3)"},
      {"(line-number-at-pos 102)", "error (args-out-of-range 102 1 101)"},
      {"(line-number-at-pos 0)", "error (args-out-of-range 0 1 101)"},
      {"(line-number-at-pos 'a)", "error (wrong-type-argument fixnump a)"},
      {"(progn (widen) (line-number-at-pos (copy-marker 51)))", "11"},
      {"(line-number-at-pos (make-marker))", "error (error \"Marker does not point anywhere\")"},
  });
  // A marker into another buffer gives its character position here.
  eval_text("(progn (setq seq-m (progn (set-buffer (get-buffer-create \"seq-other\")) (insert \"abcdefghijklmnopq\")"
            " (copy-marker 12))) (set-buffer \"seq-lines\"))",
            true);
  // The marker's position 12 is used in the current buffer, not in the one it points into: two
  // full lines end before it (2 * 5 = 10 characters), so the answer is 3.
  EXPECT_EQ(value_or_error("(line-number-at-pos seq-m)"), "3");
  // Multibyte lines, counted again through the newline cache after edits above and below.
  ASSERT_EQ(value_or_error("(progn (set-buffer (get-buffer-create \"seq-mb-lines\"))"
                           " (insert \"\xC3\xA9\n\xC3\xBC\n\xE2\x82\xAC\nz\") (buffer-size))"),
            "7");
  check_forms({
      {"(list (line-number-at-pos 5) (line-number-at-pos 7) (line-number-at-pos))", "(3 4 4)"},
      {"(progn (setq cache-long-scans t) (list (line-number-at-pos 7) (line-number-at-pos 3)))", "(4 2)"},
      {"(progn (goto-char 3) (insert \"a\nb\n\") (list (line-number-at-pos 9) (line-number-at-pos 3)))", "(5 2)"},
      {"(progn (delete-region 1 5) (list (line-number-at-pos 1) (line-number-at-pos 5) (line-number-at-pos)))",
       "(1 3 2)"},
  });
}

TEST_F(Seq, BufferLineStatistics) {
  // Refills one reused buffer, moves the gap if gap_char is positive, and returns the line count
  // and longest line as a list followed by the mean. The mean is formatted apart because repr
  // shows a float as #<other>.
  auto stats = [](const char *text, intptr_t gap_char) {
    eval_text("(set-buffer (get-buffer-create \"seq-stats\"))", true);
    // Widening comes first so that the deletion reaches the whole text. Point ends at the start,
    // where the new text goes in.
    eval_text("(progn (widen) (delete-region (point-min) (point-max)))", true);
    insert1(make_string(text, ptrdiff_t(std::strlen(text))));
    if (gap_char > 0) move_gap_both(gap_char, CHAR_TO_BYTE(gap_char));
    lisp_object s = Fbuffer_line_statistics(Qnil);
    return repr(list2(XCAR(s), Fcar(XCDR(s)))) + " " + std::to_string(XFLOAT_DATA(Fcar(XCDR(XCDR(s)))));
  };
  // Lines of 1, 2 and 3 characters: three lines, the longest 3, the mean 6 / 3 = 2. The last line
  // counts although no newline ends it.
  EXPECT_EQ(stats("a\nbb\nccc", 0), "(3 3) 2.000000");
  // A final newline ends its line and does not begin another empty one, so this is one line, not
  // two.
  EXPECT_EQ(stats("a\n", 0), "(1 1) 1.000000");
  // With no lines the mean is 0 rather than the result of a division by zero.
  EXPECT_EQ(stats("", 0), "(0 0) 0.000000");
  EXPECT_EQ(stats("\n\n", 0), "(2 0) 0.000000");
  // Wherever the gap is, inside a line or at a newline, the figures agree.
  for (intptr_t gap : {1, 2, 3, 4, 5, 6, 8, 9, 10, 11})
    EXPECT_EQ(stats("ab\ncdef\ngh", gap), "(3 4) 2.666667") << gap;
  // The buffer still holds the three-line text of the loop's last pass, this time found by name.
  EXPECT_EQ(value_or_error("(car (buffer-line-statistics \"seq-stats\"))"), "3");
  EXPECT_EQ(value_or_error("(buffer-line-statistics \"seq-no-such-buffer\")"),
            "error (error \"No buffer named seq-no-such-buffer\")");
}

TEST_F(Seq, ObjectIntervals) {
  // Stretches without properties are listed with nil if the string has properties elsewhere, so
  // the ranges cover all of "abcd". A string with no properties at all gives nil, not one range
  // with nil.
  check_forms({
      {"(let ((s (copy-sequence \"ab\"))) (put-text-property 0 2 'face 'bold s) (object-intervals s))",
       "((0 2 (face bold)))"},
      {"(let ((s (copy-sequence \"abcd\"))) (put-text-property 1 2 'p 1 s) (object-intervals s))",
       "((0 1 nil) (1 2 (p 1)) (2 4 nil))"},
      {"(list (object-intervals \"plain\") (object-intervals (get-buffer-create \"seq-oi\")))", "(nil nil)"},
      {"(object-intervals 5)", "error (wrong-type-argument buffer-or-string-p 5)"},
  });
}

TEST_F(Seq, RandomNumbers) {
  // Zero is the sole value below the limit 1, so the answer is fixed whatever the generator
  // yields.
  for (int i = 0; i < 50; i++) EXPECT_EQ(Frandom(fix(1)), fix(0));
  EXPECT_EQ(value_or_error("(random 0)"), "error (args-out-of-range 0)");
  EXPECT_EQ(value_or_error("(random -5)"), "error (args-out-of-range -5)");
  // The offending bignum prints as #<other>, so just the first 24 characters, up to the end of the
  // error symbol, are compared.
  EXPECT_EQ(value_or_error("(random (- (expt 2 70)))").substr(0, 24), "error (args-out-of-range");
  EXPECT_EQ(value_or_error("(let ((a (random \"seed\")) (b (random \"seed\"))) (= a b))"), "t");
  // Seeding with the same string must also repeat the numbers drawn afterwards, not just the value
  // the seeding call returns.
  EXPECT_EQ(value_or_error("(let ((a (progn (random \"seed\") (random 1000))) (b (progn (random \"seed\") (random 1000))))"
                           " (= a b))"),
            "t");
  EXPECT_TRUE(FIXNUMP(Frandom(Qt)));
  // Every residue of a small limit turns up; none falls outside.
  int seen[7] = {};
  for (int i = 0; i < 2000; i++) {
    intmax_t r = XFIXNUM(Frandom(fix(7)));
    // This has to be an ASSERT placed before the increment: it leaves the test on a bad value,
    // which would otherwise index outside seen.
    ASSERT_TRUE(r >= 0 && r < 7);
    seen[r]++;
  }
  // About 2000 / 7 = 286 draws are expected for each residue. The bound of 150 is far enough below
  // that chance alone will not fail the test.
  for (int k : seen) EXPECT_GT(k, 150);
  // Fixnums without a limit use every bit, the sign included.
  bool negative = false, positive = false;
  for (int i = 0; i < 200; i++) {
    intmax_t r = XFIXNUM(Frandom(Qnil));
    negative |= r < 0;
    positive |= r > 0;
  }
  EXPECT_TRUE(negative && positive);
}

TEST_F(Seq, RandomBignumsStayBelowTheLimit) {
  // 2^64 + 5 (a top limb of 1), 2^128 - 1 (a top limb of all ones) and 3 * 2^100.
  for (const char *limit : {"(+ (expt 2 64) 5)", "(1- (expt 2 128))", "(* 3 (expt 2 100))"}) {
    lisp_object lim = eval_text(limit, true);
    ASSERT_TRUE(BIGNUMP(lim));
    bool big = false;
    for (int i = 0; i < 300; i++) {
      lisp_object r = Frandom(lim);
      // The result may be a fixnum or a bignum, so the range is checked with value_cmp, which
      // handles both, instead of with native integers.
      ASSERT_EQ(value_cmp(r, make_fixnum(0), 10) >= 0 && value_cmp(r, lim, 10) < 0, true) << limit;
      big |= BIGNUMP(r);
    }
    // Small results are legal, so a single fixnum proves nothing. That all 300 are fixnums would
    // mean the upper part of the limit is being ignored.
    EXPECT_TRUE(big) << limit;
  }
  // Below 2^64 + 2^63 a third of the draws have a top limb equal to the
  // limit's, and their low limbs stay below its low limb.
  lisp_object lim = eval_text("(+ (expt 2 64) (expt 2 63))", true), two64 = eval_text("(expt 2 64)", true);
  int above = 0;
  for (int i = 0; i < 600; i++) {
    lisp_object r = Frandom(lim);
    ASSERT_LT(value_cmp(r, lim, 10), 0);
    // Counts the draws from 2^64 up to the limit. Their share is 2^63 / (2^64 + 2^63) = 1/3, so
    // about 200 of 600 are expected, and the bounds below allow 80 either way. A generator that
    // favours one value of the top limb would fall outside them.
    above += value_cmp(r, two64, 10) >= 0;
  }
  EXPECT_GT(above, 120);
  EXPECT_LT(above, 280);
}

TEST_F(Seq, RandomWordsUseAllBits) {
  uint64_t any = 0, all = ~uint64_t(0);
  for (int i = 0; i < 1000; i++) {
    uint64_t r = get_random();
    // The word has 62 random bits and the two above them stay zero.
    ASSERT_LT(r, uint64_t(1) << 62);
    // The two masks work together: a bit missing from "any" was zero in all draws, and a bit left
    // in "all" was one in all draws. With 1000 draws, either means a stuck bit.
    any |= r;
    all &= r;
  }
  EXPECT_EQ(any, (uint64_t(1) << 62) - 1);
  EXPECT_EQ(all, 0u);
  // The same three bytes are given as seed twice, so the first number drawn after each seeding
  // must be equal.
  seed_random("abc", 3);
  uint64_t first = get_random_ulong();
  seed_random("abc", 3);
  EXPECT_EQ(get_random_ulong(), first);
}

}  // namespace
