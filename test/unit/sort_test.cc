// The `sort' primitive and its engine: both calling forms and their
// keywords, stability, descending order, key functions, agreement with
// std::stable_sort, the comparison count on ordered input, and the state a
// signalling predicate leaves behind.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <map>
#include <random>
#include <vector>

#include "alloc.h"
#include "eval.h"
#include "fns.h"
#include "forms.h"
#include "lisp_test_util.h"
#include "lisp_world.h"
#include "lread.h"

namespace {

// Sizes for sorts that call Lisp: fewer and smaller when every call
// collects, but still past the inline temporaries (127 keys, 256 to merge).
std::vector<size_t> sizes(std::vector<size_t> plain, std::vector<size_t> stressed) {
  // The choice is made at run time from gc_stress, so a test must hold for both of its lists and
  // may not count on one particular size being run.
  return gc_stress ? stressed : plain;
}

lisp_object fix(intmax_t n) { return make_fixnum(n); }

// Predicates made by the test: fixnum order, counting the calls, signalling
// once the count reaches fail_at (when positive).
long calls, fail_at;
// The count goes up before it is compared, so fail_at = 1 makes the first call signal, and fail_at
// = 0 does not fire, since the count is at least 1 by then. The key function below uses the same
// two variables, so in a sort with both functions the key calls and the comparisons run on one
// count.
lisp_object counting_less(lisp_object a, lisp_object b) {
  if (++calls == fail_at) xsignal1(Qerror, build_string("predicate gave up"));
  return XFIXNUM(a) < XFIXNUM(b) ? Qt : Qnil;
}
TEST_SUBR(counting_less_subr, 2, counting_less);
// Keys: the car of a pair, counted the same way.
lisp_object counting_car(lisp_object x) {
  if (++calls == fail_at) xsignal1(Qerror, build_string("key gave up"));
  return XCAR(x);
}
TEST_SUBR(counting_car_subr, 1, counting_car);

class Sort : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ensure_lisp_world(); }
  // Both counters are globals, and some tests end with fail_at still set. Without this reset a
  // later test could have its predicate signal part way through.
  void SetUp() override {
    calls = 0;
    fail_at = 0;
  }
};

// Builds a new vector at each call, so a sort in place cannot disturb the C++ input that the test
// compares with afterwards.
lisp_object vector_of(const std::vector<intmax_t> &v) {
  lisp_object r = make_nil_vector(ptrdiff_t(v.size()));
  for (size_t i = 0; i < v.size(); i++) ASET(r, ptrdiff_t(i), fix(v[i]));
  return r;
}

// Accepts either kind of sequence, whose elements must be fixnums. The list walk stops at the
// first tail that is not a cons, so nil gives an empty result, and a list that lost cells shows up
// as a shorter vector in the comparison.
std::vector<intmax_t> ints_of(lisp_object seq) {
  std::vector<intmax_t> r;
  if (VECTORP(seq))
    for (ptrdiff_t i = 0; i < ASIZE(seq); i++) r.push_back(XFIXNUM(AREF(seq, i)));
  else
    for (; CONSP(seq); seq = XCDR(seq)) r.push_back(XFIXNUM(XCAR(seq)));
  return r;
}

lisp_object sort_call(std::initializer_list<lisp_object> args) { return call_many(Fsort, args); }

// Inputs of several shapes: random, few distinct values, ascending,
// descending, sawtooth, and ascending with a little noise.
std::vector<intmax_t> shaped(int shape, size_t n, std::mt19937_64 &rng) {
  // The generator is passed by reference and the random shapes advance it, so the data of one call
  // depends on the calls before it. Reordering or dropping calls in a test changes the inputs that
  // follow.
  std::vector<intmax_t> v(n);
  for (size_t i = 0; i < n; i++) switch (shape) {
      case 0: v[i] = intmax_t(rng() % 1000000); break;
      case 1: v[i] = intmax_t(rng() % 4); break;
      case 2: v[i] = intmax_t(i); break;
      // Runs from n down to 1 with no two values equal, so it is strictly descending.
      case 3: v[i] = intmax_t(n - i); break;
      // Gives ascending runs of 37: with n = 100 they are 0 to 36, 0 to 36 and 0 to 25, which
      // leaves runs to be merged.
      case 4: v[i] = intmax_t(i % 37); break;
      // About one element in sixteen is moved by -50 to +49, so the input is nearly ordered but
      // its runs break at odd places. Early elements can become negative.
      default: v[i] = intmax_t(i) + (rng() % 16 == 0 ? intmax_t(rng() % 100) - 50 : 0); break;
    }
  return v;
}

TEST_F(Sort, OldFormSortsInPlace) {
  // sort-first keeps hold of the original first cell. As sort-l is not assigned again after the
  // sort, reading (1 2 3) through it shows that the cell which held 3 now holds 1: the order of
  // the cells stays and their contents move.
  eval_text("(setq sort-l (list 3 1 2) sort-first sort-l)", true);
  EXPECT_EQ(value_or_error("(list (eq (sort sort-l #'<) sort-first) sort-l)"), "(t (1 2 3))");
  EXPECT_EQ(value_or_error("(let ((v (vector 3 1 2))) (list (eq (sort v #'<) v) v))"), "(t [1 2 3])");
  // nil as the predicate means value<, still in place.
  EXPECT_EQ(value_or_error("(let ((v (vector \"b\" \"a\"))) (sort v nil) v)"), "[\"a\" \"b\"]");
}

TEST_F(Sort, KeywordForm) {
  // Some rows fix less obvious rules. A repeated keyword takes its last value: with :key #'car and
  // then :key #'cdr the pairs are ordered by 8 and 9, not by 1 and 2. Two arguments mean the old
  // form even when the second is a keyword, so a lone :key is taken as the predicate. That passes
  // for one element, where nothing is compared, and fails as a void function for two.
  struct {
    const char *form, *result;
  } cases[] = {
      {"(let* ((l (list 3 1 2)) (r (sort l :lessp #'<))) (list r l (eq r l)))", "((1 2 3) (3 1 2) nil)"},
      {"(let* ((l (list 3 1 2)) (r (sort l :lessp #'< :in-place t))) (list r (eq r l)))", "((1 2 3) t)"},
      {"(let* ((v (vector 3 1 2)) (r (sort v))) (list r v (eq r v)))", "([1 2 3] [3 1 2] nil)"},
      {"(sort (vector '(1 . a) '(0 . b) '(1 . c)) :key #'car :reverse t)", "[(1 . a) (1 . c) (0 . b)]"},
      {"(sort (list '(1 . a) '(0 . b) '(1 . c) '(0 . d)) :key #'car)", "((0 . b) (0 . d) (1 . a) (1 . c))"},
      {"(sort (vector '(1 . 9) '(2 . 8)) :key #'car :lessp #'< :key #'cdr)", "[(2 . 8) (1 . 9)]"},
      {"(sort (list 1 2 3) :reverse t :reverse nil)", "(1 2 3)"},
      {"(sort (list \"b\" 'a \"c\") :key #'identity :lessp 'value<)", "error (type-mismatch a \"b\")"},
      {"(sort '(b c a) :lessp #'string<)", "error (void-function string<)"},
      {"(sort '(b c a) :lessp #'string-lessp)", "(a b c)"},
      {"(sort '(1 2) :bogus 1)", "error (error \"Invalid keyword argument\" :bogus)"},
      {"(sort '(1 2) :key #'car :lessp)", "error (error \"Invalid argument list\")"},
      {"(sort (list 1) :key)", "(1)"},
      {"(sort (list 2 1) :key)", "error (void-function :key)"},
      {"(sort \"abc\" #'<)", "error (wrong-type-argument list-or-vector-p \"abc\")"},
      {"(sort (record 'r 2 1))", "error (wrong-type-argument list-or-vector-p #<other>)"},
      {"(sort '(2 1 . 0))", "error (wrong-type-argument listp 0)"},
      {"(list (sort nil) (sort nil #'<) (sort []) (sort (vector 5)))", "(nil nil [] [5])"},
      {"(let* ((l (list 5)) (r (sort l))) (list r (eq r l) (eq (sort l #'<) l)))", "((5) nil t)"},
  };
  // value_or_error turns a signal into text starting with "error", so results and errors can share
  // one table and one comparison.
  for (auto &c : cases) EXPECT_EQ(value_or_error(c.form), c.result) << c.form;
}

TEST_F(Sort, AgreesWithStableSort) {
  std::mt19937_64 rng(42);
  lisp_object pred = subr_object(counting_less_subr);
  std::vector<size_t> with_lisp = sizes({40000}, {2, 65, 300, 1500});
  // The sizes sit on both sides of several powers of two, such as 63, 64, 65 and 511, 512, 513,
  // where an error of one in a run length or a buffer bound would show.
  for (size_t n : {0, 1, 2, 3, 31, 32, 63, 64, 65, 127, 128, 200, 300, 511, 512, 513, 1000, 1500, 2047, 2048, 2049,
                   5000, 40000})
    for (int shape = 0; shape < 6; shape++) {
      // Equal integers cannot be told apart, so this comparison checks the order and the contents
      // but not stability, which needs elements that carry their position.
      std::vector<intmax_t> in = shaped(shape, n, rng), expected = in;
      std::stable_sort(expected.begin(), expected.end());
      EXPECT_EQ(ints_of(sort_call({vector_of(in)})), expected) << n << " shape " << shape;
      // With gc_stress the sorts that call Lisp run just for shape 0 at sizes 2, 65, 300 and 1500.
      // The sort without a predicate has been checked by this point for the skipped combinations
      // too. Without gc_stress nothing is skipped.
      if (gc_stress ? shape != 0 || std::find(with_lisp.begin(), with_lisp.end(), n) == with_lisp.end() : false)
        continue;
      EXPECT_EQ(ints_of(sort_call({vector_of(in), QClessp, pred})), expected) << n << " shape " << shape;
      // Appending nil after the vector makes append copy its elements into a fresh proper list,
      // which gives the list form of the same input.
      lisp_object list = Fappend(2, std::array<lisp_object, 2>{vector_of(in), Qnil}.data());
      EXPECT_EQ(ints_of(sort_call({list, QClessp, pred})), expected) << n << " shape " << shape;
      std::vector<intmax_t> descending = in;
      std::stable_sort(descending.begin(), descending.end(), std::greater<intmax_t>());
      EXPECT_EQ(ints_of(sort_call({vector_of(in), QCreverse, Qt})), descending) << n << " shape " << shape;
    }
}

// Pairs (KEY . POSITION) sorted by key: equal keys must keep their order,
// with the keys computed once per element, in the small inline and the large
// heap arrangement of the keys.
TEST_F(Sort, KeysMoveTheirElementsStably) {
  std::mt19937_64 rng(7);
  lisp_object key = subr_object(counting_car_subr), pred = subr_object(counting_less_subr);
  for (size_t n : sizes({2, 50, 127, 128, 129, 700, 3000, 20000}, {2, 127, 129, 700}))
    for (bool reverse : {false, true}) {
      lisp_object v = make_nil_vector(ptrdiff_t(n));
      std::vector<std::pair<intmax_t, intmax_t>> expected;
      for (size_t i = 0; i < n; i++) {
        // Leaves about four elements for each key, so ties are plentiful: n = 50 draws from 13
        // keys, and n = 2 has the single key 0, which makes both elements equal.
        intmax_t k = intmax_t(rng() % (n / 4 + 1));
        ASET(v, ptrdiff_t(i), Fcons(fix(k), fix(intmax_t(i))));
        expected.push_back({k, intmax_t(i)});
      }
      // With reverse the keys go down but ties still keep their original order. Sorting upwards
      // and then turning the result round would put the ties backwards and fail here.
      std::stable_sort(expected.begin(), expected.end(), [&](auto &a, auto &b) {
        return reverse ? a.first > b.first : a.first < b.first;
      });
      calls = 0;
      // No Lisp predicate is passed, so the counter sees key calls and nothing else.
      sort_call({v, QCkey, key, QCin_place, Qt, QCreverse, reverse ? Qt : Qnil});
      long key_calls = calls;
      EXPECT_EQ(key_calls, long(n)) << "one key per element";
      bool same = true;
      for (size_t i = 0; i < n; i++) {
        lisp_object e = AREF(v, ptrdiff_t(i));
        // Differences are gathered in one flag, so a broken sort reports once per size instead of
        // once per element.
        same &= XFIXNUM(XCAR(e)) == expected[i].first && XFIXNUM(XCDR(e)) == expected[i].second;
      }
      EXPECT_TRUE(same) << n << (reverse ? " reversed" : "");
      // With a Lisp predicate on the keys as well.
      lisp_object w = Fcopy_sequence(v);
      // The engine is called directly, with the key given as a symbol. Its input is a copy of the
      // sorted vector, so expected is sorted again from that same order. After a reversed pass
      // this turns descending keys into ascending ones and must still keep the ties in place.
      tim_sort(pred, intern("car"), XVECTOR(w)->contents, ASIZE(w), false);
      std::stable_sort(expected.begin(), expected.end(), [](auto &a, auto &b) { return a.first < b.first; });
      same = true;
      // Positions are unique, so comparing them is enough to identify the pairs.
      for (size_t i = 0; i < n; i++) same &= XFIXNUM(XCDR(AREF(w, ptrdiff_t(i)))) == expected[i].second;
      EXPECT_TRUE(same) << n;
    }
}

TEST_F(Sort, OrderedInputTakesOneComparisonPerElement) {
  lisp_object pred = subr_object(counting_less_subr);
  for (size_t size : sizes({2, 10, 1000, 100000}, {2, 10, 1000})) {
    intmax_t n = intmax_t(size);
    // The descending input has no ties, so it can be turned round without harm to stability. The
    // flat one holds equal values throughout, for which the predicate answers nil, and must still
    // count as a single ordered run.
    std::vector<intmax_t> up(static_cast<size_t>(n)), down(static_cast<size_t>(n)), flat(static_cast<size_t>(n), 5);
    for (intmax_t i = 0; i < n; i++) up[size_t(i)] = i, down[size_t(i)] = n - i;
    for (auto *in : {&up, &down, &flat}) {
      calls = 0;
      lisp_object v = vector_of(*in);
      // Two arguments select the old form, which sorts in place, so v itself holds the result read
      // below.
      Fsort(2, std::array<lisp_object, 2>{v, pred}.data());
      // One comparison for each pair of neighbours: 10 elements take 9. A single extra probe would
      // break the equality.
      EXPECT_EQ(calls, n - 1) << n;
      std::vector<intmax_t> out = ints_of(v);
      EXPECT_TRUE(std::is_sorted(out.begin(), out.end()));
    }
  }
}

// A predicate or key function that signals part way leaves the sequence a
// permutation of its elements, frees what the sort took, and leaves the
// binding stack as it was.
TEST_F(Sort, SignallingFunctionsLeaveAPermutation) {
  std::mt19937_64 rng(3);
  lisp_object pred = subr_object(counting_less_subr), key = subr_object(counting_car_subr);
  for (size_t n : sizes({20, 127, 300, 1000, 3000, 20000}, {20, 300, 700})) {
    std::vector<intmax_t> in = shaped(0, n, rng);
    std::vector<intmax_t> sorted = in;
    std::sort(sorted.begin(), sorted.end());
    calls = 0;
    fail_at = 0;
    // A trial run without failure finds how many comparisons this input takes. The failure points
    // are derived from that total, which relies on the sort making the same comparisons for the
    // same input.
    sort_call({vector_of(in), QClessp, pred});
    long total = calls;
    std::vector<long> points = {1L, 2L, total / 7, total / 3, total / 2, total - total / 5, total - 1};
    if (gc_stress) points = {total / 3, total - 1};
    for (long at : points) {
      // A point of 0 would not fire at all, and the check for a signal would then fail.
      if (at < 1) continue;
      // Without keys, in a vector and in a list.
      for (bool list : {false, true}) {
        lisp_object seq = vector_of(in);
        if (list) seq = Fappend(2, std::array<lisp_object, 2>{seq, Qnil}.data());
        calls = 0;
        fail_at = at;
        // The depth is read before the signal and compared after it has been caught, so a binding
        // or cleanup entry that the sort left behind would show as a difference.
        ptrdiff_t depth = specpdl_depth();
        EXPECT_TRUE(signals_matching([&] { sort_call({seq, QClessp, pred, QCin_place, Qt}); }, "predicate gave up"))
            << n << " " << at;
        EXPECT_EQ(specpdl_depth(), depth);
        std::vector<intmax_t> after = ints_of(seq);
        // Sorting what is left removes the order from the comparison, so a lost or doubled element
        // is what makes it differ.
        std::sort(after.begin(), after.end());
        EXPECT_EQ(after, sorted) << n << " at " << at << (list ? " list" : "");
      }
      // With keys: the elements (pairs) must all be there once.
      lisp_object v = make_nil_vector(ptrdiff_t(n));
      for (size_t i = 0; i < n; i++) ASET(v, ptrdiff_t(i), Fcons(fix(in[i]), fix(intmax_t(i))));
      calls = 0;
      // The keys are the same integers in the same order as in the trial run, so the chosen
      // comparison is reached here as well.
      fail_at = long(n) + at;  // past the key calls, in the comparisons
      EXPECT_TRUE(signals_matching([&] { tim_sort(pred, key, XVECTOR(v)->contents, ptrdiff_t(n), false); },
                                   "predicate gave up"));
      std::vector<bool> seen(n);
      bool once = true;
      for (size_t i = 0; i < n; i++) {
        size_t pos = size_t(XFIXNUM(XCDR(AREF(v, ptrdiff_t(i)))));
        // With n elements and n possible positions, the absence of a repeat also proves that none
        // is missing.
        once &= !seen[pos];
        seen[pos] = true;
      }
      EXPECT_TRUE(once) << n << " keyed, at " << at;
    }
    // A key function failing while the keys are computed.
    lisp_object v = make_nil_vector(ptrdiff_t(n));
    for (size_t i = 0; i < n; i++) ASET(v, ptrdiff_t(i), Fcons(fix(in[i]), fix(intmax_t(i))));
    calls = 0;
    // Falls half way through the key calls, before a comparison is made: with n = 20 it is the
    // eleventh key.
    fail_at = long(n) / 2 + 1;
    ptrdiff_t depth = specpdl_depth();
    EXPECT_TRUE(signals_matching([&] { sort_call({v, QCkey, key, QCin_place, Qt, QCreverse, Qt}); }, "key gave up"));
    EXPECT_EQ(specpdl_depth(), depth);
  }
}

TEST_F(Sort, NonInPlaceSortsLeaveTheArgumentAlone) {
  lisp_object pred = subr_object(counting_less_subr);
  std::vector<intmax_t> in;
  // 7919 has no factor in common with 1000, so this yields each of 0 to 999 once in a scrambled
  // order: 0, 919, 838 and so on.
  for (int i = 0; i < 1000; i++) in.push_back((i * 7919) % 1000);
  lisp_object v = vector_of(in);
  // The failure comes well after the 999 comparisons of one pass over neighbours, so the sort has
  // had work to do by then. The value stays in force for the list below, where just the count is
  // reset.
  fail_at = 2000;
  EXPECT_TRUE(signals_matching([&] { sort_call({v, QClessp, pred}); }, "gave up"));
  EXPECT_EQ(ints_of(v), in);
  lisp_object l = Fappend(2, std::array<lisp_object, 2>{v, Qnil}.data());
  calls = 0;
  EXPECT_TRUE(signals_matching([&] { sort_call({l, QClessp, pred}); }, "gave up"));
  EXPECT_EQ(ints_of(l), in);
}

TEST_F(Sort, InconsistentPredicatesLoseNothing) {
  // A predicate that answers at random is no order, but nothing is lost.
  eval_text("(fset 'sort-coin #'(lambda (a b) (= 0 (random 2))))", true);
  for (size_t size : sizes({10, 100, 1000, 4000}, {10, 100, 300})) {
    int n = int(size);
    std::vector<intmax_t> in(static_cast<size_t>(n));
    // The input is already ascending, so the sorted remains can be compared with it directly.
    for (int i = 0; i < n; i++) in[size_t(i)] = i;
    lisp_object v = vector_of(in);
    sort_call({v, QClessp, intern("sort-coin"), QCin_place, Qt});
    std::vector<intmax_t> after = ints_of(v);
    std::sort(after.begin(), after.end());
    EXPECT_EQ(after, in) << n;
  }
}

TEST_F(Sort, ResolvingFunctions) {
  EXPECT_TRUE(SUBRP(resolve_fun(intern("car"))));
  lisp_object plain = subr_object(counting_less_subr);
  EXPECT_EQ(resolve_fun(plain), plain);
  lisp_object alias = intern("sort-alias-of-car");
  Ffset(alias, intern("car"));
  // The alias leads to car and from there to its function, so the whole chain of symbols is
  // followed, not just its first link.
  EXPECT_EQ(resolve_fun(alias), XSYMBOL(intern("car"))->function);
  lisp_object lazy = intern("sort-autoloaded");
  Ffset(lazy, list2(intern("autoload"), build_string("somefile")));
  EXPECT_EQ(resolve_fun(lazy), lazy);  // funcall does the autoloading
  lisp_object unbound = intern("sort-no-such-function");
  // An unbound symbol comes back as itself, so a later call through it can still name the symbol
  // in its error.
  EXPECT_EQ(resolve_fun(unbound), unbound);

  lisp_object a[] = {fix(3), fix(1), fix(2)};
  // The end is exclusive, as with standard iterators: 3 1 2 becomes 2 1 3 and the middle element
  // stays.
  reverse_slice(a, a + 3);
  EXPECT_EQ(a[0], fix(2));
  EXPECT_EQ(a[2], fix(3));
}

}  // namespace
