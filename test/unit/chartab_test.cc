// Char-tables: lookup and store across the trie levels, ranges, the ascii
// cache, defaults and parents, extra slots, traversal, shrinking, copying and
// the shape check the reader relies on.  Errors are checked by the object
// they signal; internal errors, and errors nothing catches, are death tests.
#include <gtest/gtest.h>

#include <unicode/uchar.h>

#include <algorithm>
#include <map>
#include <random>
#include <vector>

#include "alloc.h"
#include "character.h"
#include "chartab.h"
#include "lisp_test_util.h"
#include "lisp_world.h"

namespace {

// A fresh uninterned symbol whose property list is PLIST.
lisp_object test_symbol(lisp_object plist) {
  // A symbol of its own for each table, so one test's property list cannot affect another's.
  lisp_object sym = Fmake_symbol(build_string("chartab-test-purpose"));
  XBARE_SYMBOL(sym)->plist = plist;
  return sym;
}
// The purpose symbol's property list decides how many extra slots a table gets.
lisp_object purpose_with_extras(lisp_object n) { return test_symbol(list2(Qchar_table_extra_slots, n)); }

lisp_object ct_range(int from, int to) { return Fcons(make_fixnum(from), make_fixnum(to)); }

// The runs map_char_table reports, copied at call time (its cons is reused).
struct seen_run {
  // FROM and TO are inclusive. KEY_IS_CHAR records whether the callback was given a bare character
  // or a cons, so the comparison of runs checks the form of the key as well.
  int from, to;
  lisp_object value;
  bool key_is_char;
  bool operator==(const seen_run &) const = default;
};
// Points at the local vector of runs_of and is valid only while that traversal runs, so collect
// must not be used outside it.
std::vector<seen_run> *seen;
// The key object itself, not a copy, kept so that a test can tell whether two traversals used the
// same cons.
lisp_object last_key;
// A single character arrives as a fixnum and a longer run as a cons. The bounds are copied out at
// once, because the next run overwrites them.
void collect(lisp_object, lisp_object key, lisp_object value) {
  if (FIXNUMP(key))
    seen->push_back({int(XFIXNUM(key)), int(XFIXNUM(key)), value, true});
  else
    seen->push_back({int(XFIXNUM(XCAR(key))), int(XFIXNUM(XCDR(key))), value, false});
  last_key = key;
}
// Runs a full traversal and returns its runs in the order reported, so comparing two results
// checks order as well as content.
std::vector<seen_run> runs_of(lisp_object table) {
  std::vector<seen_run> out;
  seen = &out;
  map_char_table(collect, Qnil, table, Qnil);
  return out;
}

class CharTable : public ::testing::Test {
 protected:
  void SetUp() override { ensure_lisp_world(); }
  // A table with no extra slots, no default and nil for all characters.
  lisp_object plain() { return Fmake_char_table(test_symbol(Qnil), Qnil); }
};
using CharTableDeathTest = CharTable;

// Characters next to every level boundary that matters.
const int boundary_chars[] = {0,       1,       64,      65,      126,      127,      128,      129,     255,
                              4095,    4096,    4097,    8191,    65535,    65536,    65537,    0x10FFFF,
                              0x110000, 0x3FFF7F, 0x3FFF80, MAX_CHAR - 1, MAX_CHAR};

TEST_F(CharTable, NewTableAnswersInitEverywhere) {
  lisp_object v = build_string("v");
  lisp_object p = purpose_with_extras(make_fixnum(3));
  lisp_object t = Fmake_char_table(p, v);
  for (int c : boundary_chars) {
    // Reads through the general walk down the trie and then through the macro with its ASCII
    // shortcut; the two paths have to agree on both sides of 128.
    EXPECT_EQ(char_table_ref(t, c), v) << c;
    EXPECT_EQ(CHAR_TABLE_REF(t, c), v) << c;
  }
  // A nil range asks for the table's default, which the initial value fills too, as it does the
  // extra slots.
  EXPECT_EQ(Fchar_table_range(t, Qnil), v);
  for (int i = 0; i < 3; i++) EXPECT_EQ(Fchar_table_extra_slot(t, make_fixnum(i)), v);
  EXPECT_EQ(Fchar_table_parent(t), Qnil);
  EXPECT_EQ(Fchar_table_subtype(t), p);
  EXPECT_EQ(CHAR_TABLE_EXTRA_SLOTS(XCHAR_TABLE(t)), 3);
}

TEST_F(CharTable, ExtraSlotCountComesFromThePurpose) {
  struct {
    lisp_object property;
    int count;
  } cases[] = {{Qnil, 0}, {make_fixnum(0), 0}, {make_fixnum(5), 5}, {make_fixnum(10), 10}};
  for (auto c : cases) {
    lisp_object t = Fmake_char_table(purpose_with_extras(c.property), Qnil);
    EXPECT_EQ(CHAR_TABLE_EXTRA_SLOTS(XCHAR_TABLE(t)), c.count);
    // Four fixed slots (default, parent, purpose, ASCII cache) and 64 top-level slots make 68; the
    // extra slots follow.
    EXPECT_EQ(PVSIZE(t), 68 + c.count);
    for (int i = 0; i < c.count; i++) {
      lisp_object v = make_fixnum(100 + i);
      EXPECT_EQ(Fset_char_table_extra_slot(t, make_fixnum(i), v), v);
    }
    // Read back only after all slots are written, so two indices sharing a slot would show.
    for (int i = 0; i < c.count; i++) EXPECT_EQ(Fchar_table_extra_slot(t, make_fixnum(i)), make_fixnum(100 + i));
  }
}

TEST_F(CharTableDeathTest, BadPurposesAndExtraSlotIndices) {
  // Ten extra slots are the most allowed, so 11 is out of range. A negative or non-numeric count
  // fails the type check instead and signals a different error.
  EXPECT_TRUE(signals_matching([&] { Fmake_char_table(purpose_with_extras(make_fixnum(11)), Qnil); }, "\\(args-out-of-range 11 nil\\)"));
  EXPECT_TRUE(signals_matching([&] { Fmake_char_table(purpose_with_extras(make_fixnum(-1)), Qnil); }, "\\(wrong-type-argument wholenump -1\\)"));
  EXPECT_TRUE(signals_matching([&] { Fmake_char_table(purpose_with_extras(build_string("x")), Qnil); }, "\\(wrong-type-argument wholenump"));
  EXPECT_TRUE(signals_matching([&] { Fmake_char_table(make_fixnum(3), Qnil); }, "\\(wrong-type-argument symbolp 3\\)"));
  lisp_object t = Fmake_char_table(purpose_with_extras(make_fixnum(10)), Qnil);
  // With ten slots the valid indices are 0 to 9, so 10 is the first one outside.
  EXPECT_TRUE(signals_matching([&] { Fchar_table_extra_slot(t, make_fixnum(10)); }, "\\(args-out-of-range .* 10\\)"));
  EXPECT_TRUE(signals_matching([&] { Fset_char_table_extra_slot(t, make_fixnum(-1), Qt); }, "\\(args-out-of-range .* -1\\)"));
  EXPECT_TRUE(signals_matching([&] { Fchar_table_extra_slot(t, Qt); }, "\\(wrong-type-argument fixnump t\\)"));
  EXPECT_TRUE(signals_matching([&] { Fchar_table_extra_slot(make_fixnum(1), make_fixnum(0)); }, "\\(wrong-type-argument char-table-p 1\\)"));
}

// Setting one character of a filled table splits exactly the blocks above it.
TEST_F(CharTable, OneStoreSplitsTheBlocksAboveIt) {
  // The filled table starts with t in all 64 top slots and no sub-tables, so those found
  // afterwards come from the one store.
  lisp_object t = Fmake_char_table(test_symbol(Qnil), Qt);
  lisp_object x = make_fixnum(42);
  char_table_set(t, 65, x);
  lisp_char_table *ct = XCHAR_TABLE(t);
  // Each level narrows the block: a top slot covers 65536 characters, a depth-1 slot 4096, a
  // depth-2 slot 128 and a depth-3 slot one. Character 65 is thus in slot 0 three times and then
  // in slot 65.
  lisp_object s1 = ct->contents[0];
  ASSERT_TRUE(SUB_CHAR_TABLE_P(s1));
  EXPECT_EQ(XSUB_CHAR_TABLE(s1)->depth, 1);
  EXPECT_EQ(PVSIZE(s1), 1 + 16);
  lisp_object s2 = XSUB_CHAR_TABLE(s1)->contents[0];
  ASSERT_TRUE(SUB_CHAR_TABLE_P(s2));
  EXPECT_EQ(XSUB_CHAR_TABLE(s2)->depth, 2);
  lisp_object s3 = XSUB_CHAR_TABLE(s2)->contents[0];
  ASSERT_TRUE(SUB_CHAR_TABLE_P(s3));
  EXPECT_EQ(XSUB_CHAR_TABLE(s3)->depth, 3);
  EXPECT_EQ(XSUB_CHAR_TABLE(s3)->min_char, 0);
  // The cache refers to the leaf for characters 0 to 127 itself, so a store in that leaf is seen
  // through it without further work.
  EXPECT_EQ(ct->ascii, s3);
  // The old value has to be spread over the new leaf and over the neighbours at each level; a slot
  // left nil would lose the value of a whole block.
  for (int i = 0; i < 128; i++) EXPECT_EQ(XSUB_CHAR_TABLE(s3)->contents[i], i == 65 ? x : Qt) << i;
  for (int i = 1; i < 32; i++) EXPECT_EQ(XSUB_CHAR_TABLE(s2)->contents[i], Qt);
  for (int i = 1; i < 16; i++) EXPECT_EQ(XSUB_CHAR_TABLE(s1)->contents[i], Qt);
  for (int i = 1; i < 64; i++) EXPECT_EQ(ct->contents[i], Qt);
}

// A naive per-character model against which random stores are checked.
class Model {
 public:
  // Holds one byte for each character, an index into the list of values, so NVALUES can be at most
  // 256. Index 0 is nil. The others are fixnums, which can be compared by identity and are not
  // heap objects the collector has to keep alive.
  explicit Model(int nvalues) : ids_(MAX_CHAR + 1, 0) {
    values_.push_back(Qnil);
    for (int i = 1; i < nvalues; i++) values_.push_back(make_fixnum(i * 1000));
  }
  lisp_object value(int id) const { return values_[id]; }
  lisp_object at(int c) const { return values_[ids_[c]]; }
  // Both ends are inclusive, hence the + 1 on the end iterator.
  void set(int from, int to, int id) {
    std::fill(ids_.begin() + from, ids_.begin() + to + 1, uint8_t(id));
  }
  // Scans back while the index stays the same. Different indices have different values, so this is
  // also the start of the run of identical values, nil included.
  int run_start(int c) const {
    while (c > 0 && ids_[c - 1] == ids_[c]) c--;
    return c;
  }
  int run_end(int c) const {
    while (c < MAX_CHAR && ids_[c + 1] == ids_[c]) c++;
    return c;
  }
  // Maximal runs of non-nil values.
  std::vector<seen_run> runs() const {
    std::vector<seen_run> out;
    for (int c = 0; c <= MAX_CHAR;) {
      int e = run_end(c);
      if (ids_[c]) out.push_back({c, e, at(c), c == e});
      c = e + 1;
    }
    return out;
  }

 private:
  std::vector<uint8_t> ids_;
  std::vector<lisp_object> values_;
};

// Picks a multiple of one of the block sizes and moves it by -1, 0 or 1, so 4095, 4096 and 4097
// are all likely. About one pick in four comes from the fixed list instead. Clamping handles the
// results just outside the range, such as 0 - 1.
int near_boundary(std::mt19937 &rng) {
  static const int units[] = {1, 128, 4096, 65536};
  int unit = units[rng() % 4];
  int c = int(rng() % (MAX_CHAR / unit + 1)) * unit + int(rng() % 3) - 1;
  if (rng() % 4 == 0) c = boundary_chars[rng() % std::size(boundary_chars)];
  return std::clamp(c, 0, MAX_CHAR);
}

void expect_matches(lisp_object t, const Model &m, const std::vector<int> &probes) {
  // Compares the cached entry with one worked out afresh from the trie, so a store that forgets to
  // refresh the cache is caught even if the values still agree.
  EXPECT_EQ(XCHAR_TABLE(t)->ascii, char_table_ascii(t)) << "stale ascii cache";
  // ASCII goes through the macro and its cache, while the probes go through the full walk.
  for (int c = 0; c < 128; c++) ASSERT_EQ(CHAR_TABLE_REF(t, c), m.at(c)) << c;
  for (int c : probes) ASSERT_EQ(char_table_ref(t, c), m.at(c)) << c;
}

void expect_matches_everywhere(lisp_object t, const Model &m) {
  for (int c = 0; c <= MAX_CHAR; c++)
    if (char_table_ref(t, c) != m.at(c)) FAIL() << "character " << c;
  EXPECT_EQ(runs_of(t), m.runs());
}

TEST_F(CharTable, RandomStoresMatchAModel) {
  // A fixed seed, so a failure comes back when the test is run again.
  std::mt19937 rng(20240611);
  lisp_object t = plain();
  Model m(6);
  std::vector<int> probes(std::begin(boundary_chars), std::end(boundary_chars));
  for (int op = 0; op < 400; op++) {
    int id = int(rng() % 6);
    lisp_object v = m.value(id);
    // Two times out of three the ends are unrelated and the range may cross many blocks; otherwise
    // it is shorter than 300 characters.
    int a = near_boundary(rng), b = rng() % 3 ? near_boundary(rng) : a + int(rng() % 300);
    // Limiting B and swapping the ends guarantee a <= b, which the model's fill needs.
    b = std::min(b, MAX_CHAR);
    if (a > b) std::swap(a, b);
    // Takes the four ways of storing in turn, the single stores using just the lower end.
    switch (op % 4) {
      case 0: char_table_set(t, a, v); m.set(a, a, id); break;
      case 1: CHAR_TABLE_SET(t, a, v); m.set(a, a, id); break;
      case 2: char_table_set_range(t, a, b, v); m.set(a, b, id); break;
      case 3: Fset_char_table_range(t, ct_range(a, b), v); m.set(a, b, id); break;
    }
    // The ends of every past store and their outer neighbours stay in the list, so damage done by
    // a later store to an earlier one is noticed.
    probes.push_back(a);
    probes.push_back(b);
    if (a > 0) probes.push_back(a - 1);
    if (b < MAX_CHAR) probes.push_back(b + 1);
    expect_matches(t, m, probes);
    // A fatal assertion in the helper returns only from the helper, so the loop has to stop
    // itself.
    if (HasFatalFailure()) return;
  }
  expect_matches_everywhere(t, m);

  // The widest run around C, clipped to the bounds asked for.
  for (int c : probes) {
    // -1 on both sides asks for no limit, so the result is the whole run as the model sees it.
    int from = -1, to = -1;
    EXPECT_EQ(char_table_ref_and_range(t, c, &from, &to), m.at(c));
    EXPECT_EQ(from, m.run_start(c)) << c;
    EXPECT_EQ(to, m.run_end(c)) << c;
    // The bounds lie on either side of C, up to 4999 characters away, and the answer has to be
    // their overlap with the run.
    int lo = std::max(0, c - int(rng() % 5000)), hi = std::min(MAX_CHAR, c + int(rng() % 5000));
    from = lo, to = hi;
    char_table_ref_and_range(t, c, &from, &to);
    EXPECT_EQ(from, std::max(lo, m.run_start(c))) << c;
    EXPECT_EQ(to, std::min(hi, m.run_end(c))) << c;
  }

  // Shrinking and copying keep every value.
  lisp_object copy = copy_char_table(t);
  Foptimize_char_table(t, Qnil);
  expect_matches(t, m, probes);
  expect_matches_everywhere(t, m);
  expect_matches_everywhere(copy, m);
}

TEST_F(CharTable, RangeStoresSpanningSubTables) {
  struct {
    // Ranges inside one leaf, across a leaf boundary, across top blocks, over a whole block and up
    // to both ends of the character range.
    int from, to;
  } cases[] = {{0, 127}, {100, 200}, {127, 128}, {4000, 70000}, {65535, 65536}, {1, MAX_CHAR - 1}, {0, MAX_CHAR},
               {0x10000, 0x1FFFF}, {MAX_CHAR - 200, MAX_CHAR}};
  for (auto c : cases) {
    // A non-nil fill, so characters outside the range must keep 1 when their block is split.
    lisp_object t = Fmake_char_table(test_symbol(Qnil), make_fixnum(1));
    lisp_object v = make_fixnum(2);
    char_table_set_range(t, c.from, c.to, v);
    for (int ch : boundary_chars) EXPECT_EQ(char_table_ref(t, ch), c.from <= ch && ch <= c.to ? v : make_fixnum(1)) << ch;
    // The two ends and their outer neighbours, where an error of one shows first. The neighbours
    // of 0 and MAX_CHAR fall outside the range and are skipped.
    for (int ch : {c.from - 1, c.from, c.to, c.to + 1}) {
      if (0 <= ch && ch <= MAX_CHAR) {
        EXPECT_EQ(char_table_ref(t, ch), c.from <= ch && ch <= c.to ? v : make_fixnum(1)) << c.from << ".." << c.to;
      }
    }
    EXPECT_EQ(XCHAR_TABLE(t)->ascii, char_table_ascii(t));
  }
  // A whole 65536-block is written in its top slot, with no sub-table.
  lisp_object t = plain();
  // 0x10000 to 0x1FFFF is exactly the block of top slot 1, so there is no reason to split it.
  char_table_set_range(t, 0x10000, 0x1FFFF, Qt);
  EXPECT_EQ(XCHAR_TABLE(t)->contents[1], Qt);
}

TEST_F(CharTable, DefaultAndParentFallback) {
  lisp_object parent = plain(), grand = plain(), child = plain();
  lisp_object x = make_fixnum(7), g = make_fixnum(8), d = make_fixnum(9);
  // The chain is child, parent, grand. The child itself is empty, so its answers below come from
  // the others.
  Fset_char_table_parent(child, parent);
  Fset_char_table_parent(parent, grand);
  char_table_set(parent, 65, x);
  char_table_set(parent, 0x3000, x);
  // The values are stored for characters 0 to MAX_CHAR and not as the default, so this also shows
  // that a parent's own entries are found.
  Fset_char_table_range(grand, ct_range(0, MAX_CHAR), g);
  EXPECT_EQ(Fchar_table_range(child, make_fixnum(65)), x);
  EXPECT_EQ(CHAR_TABLE_REF(child, 65), x);
  EXPECT_EQ(char_table_ref(child, 0x3000), x);
  EXPECT_EQ(CHAR_TABLE_REF(child, 66), g);  // through two parents
  EXPECT_EQ(char_table_ref(child, 0x3001), g);
  // A cons range applies the default but never the parents.
  EXPECT_EQ(Fchar_table_range(child, ct_range(65, 66)), Qnil);
  // A nil range sets the default. Once it is not nil, lookup stops there and no longer reaches the
  // parents, so character 65 gives 9 and not the parent's 7.
  Fset_char_table_range(child, Qnil, d);
  EXPECT_EQ(Fchar_table_range(child, Qnil), d);
  EXPECT_EQ(CHAR_TABLE_REF(child, 65), d);
  EXPECT_EQ(char_table_ref(child, 0x3000), d);
  EXPECT_EQ(Fchar_table_range(child, ct_range(65, 66)), d);
  EXPECT_EQ(Fchar_table_parent(child), parent);
}

TEST_F(CharTableDeathTest, ParentCyclesAreRefused) {
  lisp_object a = plain(), b = plain(), c = plain();
  // Builds the chain a, b, c. Making a the parent of c would close it, and the check has to follow
  // the whole chain to notice.
  Fset_char_table_parent(a, b);
  Fset_char_table_parent(b, c);
  // A death test runs its statement in a child process, so the tables here are unchanged
  // afterwards.
  EXPECT_DEATH(Fset_char_table_parent(a, a), "Attempt to make a chartable be its own parent");
  EXPECT_DEATH(Fset_char_table_parent(c, a), "Attempt to make a chartable be its own parent");
  EXPECT_TRUE(signals_matching([&] { Fset_char_table_parent(a, make_fixnum(3)); }, "\\(wrong-type-argument char-table-p 3\\)"));
  // With the link from a to b cut, c can take a as its parent, and the chain becomes b, c, a.
  EXPECT_EQ(Fset_char_table_parent(a, Qnil), Qnil);
  EXPECT_EQ(Fset_char_table_parent(c, a), a);  // allowed once the chain is cut
}

TEST_F(CharTable, SetRangeWithTAndReversedRanges) {
  lisp_object d = make_fixnum(5), v = make_fixnum(6);
  lisp_object t = plain();
  Fset_char_table_range(t, Qnil, d);
  char_table_set(t, 65, make_fixnum(1));
  // A range of t covers all characters but leaves the default alone, which is why 5 is still there
  // afterwards.
  EXPECT_EQ(Fset_char_table_range(t, Qt, v), v);
  EXPECT_EQ(Fchar_table_range(t, Qnil), d);
  for (int c : boundary_chars) EXPECT_EQ(CHAR_TABLE_REF(t, c), v) << c;
  // The leaf made by the earlier store is gone, so the cache has to change from a sub-table to the
  // plain value.
  EXPECT_EQ(XCHAR_TABLE(t)->ascii, v);

  lisp_object u = plain();
  char_table_set(u, 150, make_fixnum(1));
  // With its start after its end the range is empty: nothing is stored, and 150, which lies
  // between the two numbers, keeps its value.
  Fset_char_table_range(u, ct_range(200, 100), make_fixnum(2));
  for (int c = 0; c < 400; c++) EXPECT_EQ(char_table_ref(u, c), c == 150 ? make_fixnum(1) : Qnil) << c;
}

TEST_F(CharTableDeathTest, BadRangesAndValues) {
  lisp_object t = plain();
  EXPECT_DEATH(Fchar_table_range(t, Qt), "Invalid RANGE argument to `char-table-range'");
  // A fixnum past MAX_CHAR is not a character, so it is treated as an unknown kind of range.
  EXPECT_DEATH(Fchar_table_range(t, make_fixnum(MAX_CHAR + 1)), "Invalid RANGE argument to `char-table-range'");
  EXPECT_DEATH(Fset_char_table_range(t, build_string("a"), Qt), "Invalid RANGE argument to `set-char-table-range'");
  // The ends of a cons are checked one by one and signal an ordinary Lisp error, unlike a range of
  // the wrong kind.
  EXPECT_TRUE(signals_matching([&] { Fchar_table_range(t, Fcons(make_fixnum(1), Qt)); }, "\\(wrong-type-argument characterp t\\)"));
  EXPECT_TRUE(signals_matching([&] { Fset_char_table_range(t, Fcons(make_fixnum(-1), make_fixnum(5)), Qt); }, "\\(wrong-type-argument characterp -1\\)"));
  EXPECT_TRUE(signals_matching([&] { Fchar_table_range(Qnil, Qnil); }, "\\(wrong-type-argument char-table-p nil\\)"));
  // A sub-char-table given as a value would be taken for part of the trie.
  char_table_set(t, 65, Qt);
  // The store has split the ASCII block, so the cache now supplies a real sub-table to misuse.
  lisp_object sub = XCHAR_TABLE(t)->ascii;
  ASSERT_TRUE(SUB_CHAR_TABLE_P(sub));
  EXPECT_DEATH(char_table_set(t, 0x5000, sub), "sub-char-table cannot be a value");
  EXPECT_DEATH(CHAR_TABLE_SET(t, 66, sub), "sub-char-table cannot be a value");
  EXPECT_DEATH(Fset_char_table_range(t, Qt, sub), "sub-char-table cannot be a value");
  EXPECT_DEATH(Fmake_char_table(test_symbol(Qnil), sub), "sub-char-table cannot be a value");
}

TEST_F(CharTable, OptimizeFoldsUniformBlocks) {
  lisp_object t = plain();
  // Characters 4096 to 8191 are exactly one depth-2 table of 32 leaves. Single stores never fold
  // anything, so the sub-table is still there before the call.
  for (int c = 4096; c < 8192; c++) char_table_set(t, c, make_fixnum(3));
  lisp_object s1 = XCHAR_TABLE(t)->contents[0];
  ASSERT_TRUE(SUB_CHAR_TABLE_P(XSUB_CHAR_TABLE(s1)->contents[1]));
  EXPECT_EQ(Foptimize_char_table(t, Qnil), Qnil);
  EXPECT_EQ(XSUB_CHAR_TABLE(s1)->contents[1], make_fixnum(3));
  // Folding goes only as far up as the slots agree, and the depth-1 table keeps its identity.
  EXPECT_EQ(XCHAR_TABLE(t)->contents[0], s1);  // its other blocks are nil, not 3
  EXPECT_EQ(char_table_ref(t, 5000), make_fixnum(3));

  // Distinct but equal strings fold under the default test only.
  auto stringy = [this] {
    lisp_object u = plain();
    for (int c = 4096; c < 8192; c++) char_table_set(u, c, build_string("s"));
    return u;
  };
  lisp_object by_eq = stringy(), by_equal = stringy();
  // With eq the strings all differ and the block stays split. With nil the test is equal, and any
  // one of them can stand for the whole block.
  Foptimize_char_table(by_eq, Qeq);
  Foptimize_char_table(by_equal, Qnil);
  EXPECT_TRUE(SUB_CHAR_TABLE_P(XSUB_CHAR_TABLE(XCHAR_TABLE(by_eq)->contents[0])->contents[1]));
  lisp_object folded = XSUB_CHAR_TABLE(XCHAR_TABLE(by_equal)->contents[0])->contents[1];
  ASSERT_TRUE(STRINGP(folded));
  EXPECT_STREQ(SSDATA(folded), "s");

  // Folding the ASCII block leaves a plain value in the cache.
  lisp_object a = plain();
  for (int c = 0; c < 128; c++) CHAR_TABLE_SET(a, c, Qt);
  ASSERT_TRUE(SUB_CHAR_TABLE_P(XCHAR_TABLE(a)->ascii));
  Foptimize_char_table(a, Qnil);
  // The leaf has been replaced by its value in the level above. A cache not refreshed would still
  // refer to the discarded leaf.
  EXPECT_EQ(XCHAR_TABLE(a)->ascii, Qt);
  EXPECT_EQ(CHAR_TABLE_REF(a, 10), Qt);
  // Character 128 begins the next leaf, which was never filled, so the fold must stop at 127.
  EXPECT_EQ(CHAR_TABLE_REF(a, 128), Qnil);

  // A whole top block folds into its slot; the top level itself never does.
  lisp_object w = plain();
  Fset_char_table_range(w, Qt, make_fixnum(1));
  // 0x20005 lies in top slot 2. The first store splits that slot through all levels and the second
  // makes it uniform again, so there are three levels to fold.
  char_table_set(w, 0x20005, make_fixnum(2));
  char_table_set(w, 0x20005, make_fixnum(1));
  Foptimize_char_table(w, Qnil);
  EXPECT_EQ(XCHAR_TABLE(w)->contents[2], make_fixnum(1));
  EXPECT_TRUE(CHAR_TABLE_P(w));
}

TEST_F(CharTable, MapReportsRunsOfEqValues) {
  lisp_object a = build_string("A"), b = build_string("B");
  lisp_object t = plain();
  char_table_set_range(t, 10, 20, a);
  // Character 21 follows the range directly but has another value, so it forms a run of its own
  // with a bare key.
  char_table_set(t, 21, b);
  std::vector<seen_run> expected = {{10, 20, a, false}, {21, 21, b, true}};
  EXPECT_EQ(runs_of(t), expected);

  // Equal but distinct values are separate runs.
  lisp_object u = plain();
  // Each call makes a new string, so neighbours are equal in content but not identical.
  for (int c = 10; c <= 12; c++) char_table_set(u, c, build_string("A"));
  std::vector<seen_run> got = runs_of(u);
  ASSERT_EQ(got.size(), 3u);
  for (int i = 0; i < 3; i++) EXPECT_EQ(got[i].from, 10 + i);

  // One cons is handed out and rewritten in place.
  lisp_object v = plain();
  char_table_set_range(v, 100, 200, a);
  // Two separate runs in one traversal, so the one cons has to be filled twice and ends up holding
  // the second.
  char_table_set_range(v, 0x30000, 0x3FFFF, b);
  got = runs_of(v);
  ASSERT_EQ(got.size(), 2u);
  // Kept from the first traversal to compare with the next one's key.
  lisp_object first_key = last_key;
  EXPECT_EQ(got[1].from, 0x30000);
  EXPECT_EQ(got[1].to, 0x3FFFF);
  runs_of(v);
  EXPECT_NE(last_key, first_key);  // a fresh cons per traversal
  EXPECT_EQ(XFIXNUM(XCAR(last_key)), 0x30000);
}

TEST_F(CharTable, MapFillsGapsFromTheDefaultAndParents) {
  lisp_object p = make_fixnum(1), q = make_fixnum(2), d = make_fixnum(3);
  lisp_object parent = plain(), child = plain();
  char_table_set_range(parent, 0, 127, p);
  Fset_char_table_parent(child, parent);
  char_table_set(child, 65, q);
  // The child has a value at 65 alone; the characters around it come from the parent, and the
  // parent's run is cut in two there.
  std::vector<seen_run> expected = {{0, 64, p, false}, {65, 65, q, true}, {66, 127, p, false}};
  EXPECT_EQ(runs_of(child), expected);

  // A run continues across the seam between the parent's and own values.
  char_table_set_range(child, 128, 300, p);
  // The stored value is the same object as the parent's, so 66..127 from the parent and 128..300
  // from the child make one run.
  expected = {{0, 64, p, false}, {65, 65, q, true}, {66, 300, p, false}};
  EXPECT_EQ(runs_of(child), expected);

  // A default hides the parent.
  Fset_char_table_range(child, Qnil, d);
  // The default also answers beyond the stored range, so the last run reaches MAX_CHAR, while the
  // parent's characters 0 to 127 now show the default.
  expected = {{0, 64, d, false}, {65, 65, q, true}, {66, 127, d, false}, {128, 300, p, false}, {301, MAX_CHAR, d, false}};
  EXPECT_EQ(runs_of(child), expected);
}

// Random tables with a default and a parent chain: lookups and traversal
// see the leaf, else the default, else the parent's value.
TEST_F(CharTable, RandomParentChainsMatchAModel) {
  std::mt19937 rng(7);
  for (int round = 0; round < 3; round++) {
    lisp_object grand = plain(), parent = plain(), child = plain();
    Fset_char_table_parent(parent, grand);
    Fset_char_table_parent(child, parent);
    // The three models use the same fixnums for the same indices, so values from different tables
    // can join into one run.
    Model mg(4), mp(4), mc(4);
    lisp_object tables[] = {grand, parent, child};
    Model *models[] = {&mg, &mp, &mc};
    for (int op = 0; op < 60; op++) {
      int k = int(rng() % 3), id = int(rng() % 4);
      // Up to 70000 characters, more than one top block, so some stores fill a slot whole and
      // split its neighbours.
      int a = near_boundary(rng), b = std::min(MAX_CHAR, a + int(rng() % 70000));
      char_table_set_range(tables[k], a, b, models[k]->value(id));
      models[k]->set(a, b, id);
    }
    // Only the middle round gives the parent a default, which then keeps lookups from reaching the
    // grandparent.
    lisp_object parent_default = round == 1 ? mp.value(2) : Qnil;
    Fset_char_table_range(parent, Qnil, parent_default);
    // The rule written out for one character: the child's own value, then the parent's, then the
    // parent's default or, without one, the grandparent's.
    auto effective = [&](int c) {
      if (!NILP(mc.at(c))) return mc.at(c);
      if (!NILP(parent_default)) return NILP(mp.at(c)) ? parent_default : mp.at(c);
      return NILP(mp.at(c)) ? mg.at(c) : mp.at(c);
    };
    std::vector<seen_run> expected;
    for (int c = 0; c <= MAX_CHAR; c++) {
      lisp_object v = effective(c);
      if (c < 128) {
        ASSERT_EQ(CHAR_TABLE_REF(child, c), v) << c;
      }
      if (char_table_ref(child, c) != v) FAIL() << "character " << c;
      if (NILP(v)) continue;
      // Extends the last run if it ended one character earlier with the identical value. A nil in
      // between breaks the adjacency, so equal values across a gap stay apart.
      if (!expected.empty() && expected.back().to == c - 1 && expected.back().value == v)
        expected.back().to = c, expected.back().key_is_char = false;
      else
        expected.push_back({c, c, v, true});
    }
    EXPECT_EQ(runs_of(child), expected) << "round " << round;
  }
}

TEST_F(CharTable, CopiesAreIndependentButShareExtras) {
  // A heap object, so that comparing it by identity shows whether the copy shares it or holds a
  // duplicate.
  lisp_object extra = Fcons(Qt, Qt);
  lisp_object t = Fmake_char_table(purpose_with_extras(make_fixnum(2)), Qnil);
  Fset_char_table_extra_slot(t, make_fixnum(1), extra);
  char_table_set(t, 65, make_fixnum(1));
  char_table_set(t, 0x12345, make_fixnum(2));
  Fset_char_table_range(t, Qnil, make_fixnum(9));
  lisp_object c = copy_char_table(t);
  EXPECT_EQ(Fchar_table_extra_slot(c, make_fixnum(1)), extra);
  EXPECT_EQ(Fchar_table_range(c, Qnil), make_fixnum(9));
  EXPECT_EQ(Fchar_table_subtype(c), Fchar_table_subtype(t));
  EXPECT_EQ(CHAR_TABLE_REF(c, 65), make_fixnum(1));
  EXPECT_EQ(char_table_ref(c, 0x12345), make_fixnum(2));
  // The sub-tables have to be duplicated, or a store in the copy would change the original.
  EXPECT_NE(XCHAR_TABLE(c)->contents[0], XCHAR_TABLE(t)->contents[0]);
  // The copy's cache must refer to its own leaf. Copied unchanged, it would still lead to the
  // original's, and an ASCII store would go there.
  EXPECT_EQ(XCHAR_TABLE(c)->ascii, char_table_ascii(c));

  CHAR_TABLE_SET(c, 65, make_fixnum(3));  // through the copy's own ascii cache
  char_table_set(c, 0x12345, make_fixnum(4));
  char_table_set_range(c, 0x12000, 0x12100, make_fixnum(5));
  EXPECT_EQ(CHAR_TABLE_REF(t, 65), make_fixnum(1));
  EXPECT_EQ(char_table_ref(t, 0x12345), make_fixnum(2));
  // The original has nothing stored here and still answers with its default, while the copy has
  // the new range.
  EXPECT_EQ(char_table_ref(t, 0x12050), make_fixnum(9));
  EXPECT_EQ(char_table_ref(c, 0x12050), make_fixnum(5));
}

// The reader turns a vector into a char-table only when its shape is sound.
TEST_F(CharTable, ShapeCheckForTablesReadFromText) {
  // Copies the slots of a table into an ordinary vector. The sub-tables are the same objects, so
  // changes made inside them affect the source table too.
  auto vector_of = [](lisp_object table) {
    lisp_object v = make_vector(PVSIZE(table), Qnil);
    for (int i = 0; i < PVSIZE(table); i++) ASET(v, i, XVECTOR(table)->contents[i]);
    return v;
  };
  // Has as much for the check to go through as possible: ten extra slots, sub-tables in top slots
  // 0 and 1, and a parent.
  auto sample = [this] {
    lisp_object t = Fmake_char_table(purpose_with_extras(make_fixnum(10)), Qnil);
    char_table_set(t, 65, Qt);
    char_table_set(t, 0x12345, Qt);
    Fset_char_table_parent(t, plain());
    return t;
  };
  lisp_object good = sample();
  EXPECT_TRUE(char_table_vector_valid_p(vector_of(good)));
  EXPECT_TRUE(char_table_vector_valid_p(vector_of(plain())));
  EXPECT_FALSE(char_table_vector_valid_p(good));  // already a char-table, not a vector

  struct {
    const char *what;
    // In the vector, slot 1 is the parent, slot 3 the ASCII cache and slots 4 to 67 the top level,
    // so slot 4 + 1 belongs to the characters from 0x10000.
    void (*spoil)(lisp_object vector);
  } cases[] = {
      {"67 slots", [](lisp_object v) { XVECTOR(v)->header.size = 67; }},
      {"parent not a char-table", [](lisp_object v) { ASET(v, 1, make_fixnum(1)); }},
      {"ascii a depth-1 table", [](lisp_object v) { ASET(v, 3, AREF(v, 4)); }},
      {"depth-1 table at the wrong position", [](lisp_object v) { ASET(v, 4 + 1, AREF(v, 4)); }},
      {"depth-2 table in a top slot",
       [](lisp_object v) { ASET(v, 4, XSUB_CHAR_TABLE(AREF(v, 4))->contents[0]); }},
      {"depth-3 table holding a sub-table",
       [](lisp_object v) {
         // The leaf is put into itself. The check has to refuse a sub-table inside a leaf without
         // descending into it.
         lisp_object s3 = AREF(v, 3);
         XSUB_CHAR_TABLE(s3)->contents[5] = s3;
       }},
      {"wrong first character",
       [](lisp_object v) { XSUB_CHAR_TABLE(AREF(v, 4 + 1))->min_char = 0x10080; }},
  };
  for (auto c : cases) {
    // A fresh table for each case, because some cases write into the sub-tables. It has to pass
    // before it is spoiled, so the refusal is due to that one change.
    lisp_object v = vector_of(copy_char_table(sample()));
    ASSERT_TRUE(char_table_vector_valid_p(v)) << c.what;
    c.spoil(v);
    EXPECT_FALSE(char_table_vector_valid_p(v)) << c.what;
  }
  // 68 slots and the ten extra ones at most make 78, so 79 is one too many.
  lisp_object big = make_vector(79, Qnil);
  EXPECT_FALSE(char_table_vector_valid_p(big));
}

}  // namespace

// --- Unicode property tables ------------------------------------------------------

// A property table read from its printed form, whose block of characters
// 128*BLOCK .. 128*BLOCK+127 (BLOCK < 32: inside the first depth-2 table) is
// the compressed leaf LEAF, every other character nil.
lisp_object table_with_leaf(int block, const std::string &leaf) {
  // Default, parent, purpose and cache come first, then the first top slot with a depth-1 table
  // from character 0 that opens with a depth-2 table from 0. The cache is written as nil even for
  // block 0, so the reader has to set it.
  std::string text = "#^[nil nil char-code-property-table nil #^^[1 0 #^^[2 0";
  for (int i = 0; i < 32; i++) {
    if (i != block) {
      text += " nil";
      continue;
    }
    text += " \"";
    for (unsigned char b : leaf) {
      char buf[8];
      // Every byte becomes a three-digit octal escape, so quotes, backslashes and control bytes
      // need no special case and a digit that follows is not taken into the number.
      std::snprintf(buf, sizeof buf, "\\%03o", b);
      text += buf;
    }
    text += "\"";
  }
  text += "]";
  // The first slot of the depth-1 and of the top level is already written, so 15 and 63 nils
  // complete them. The five nils at the very end are the extra slots.
  for (int i = 1; i < 16; i++) text += " nil";
  text += "]";
  for (int i = 1; i < 64; i++) text += " nil";
  text += " nil nil nil nil nil]";
  // The read returns the object paired with the position where it stopped, hence the Fcar.
  lisp_object table = Fcar(Fread_from_string(build_string(text.c_str()), Qnil, Qnil));
  EXPECT_TRUE(uniprop_table_p(table));
  return table;
}

// The internal form of the characters CODES, as leaves hold them.
std::string chars(std::initializer_list<int> codes) {
  std::string out;
  for (int c : codes) {
    unsigned char buf[8];
    // Small numbers take one byte, while those from 128 up, such as 130, take several.
    out.append(reinterpret_cast<char *>(buf), size_t(char_string(unsigned(c), buf)));
  }
  return out;
}

TEST_F(CharTable, CompressedLeavesExpandByTheirForm) {
  struct {
    const char *what;
    std::string leaf;
    // After byte 1 come the first slot and then one value per slot, 0 meaning nil. After byte 2
    // come values, each perhaps followed by a count coded as 128 + n: 3, 130, 9 gives 3 twice and
    // 9 once. In that form 0 is stored as the number 0.
    std::vector<std::pair<int, int>> fixnums;  // (slot, value); every other slot nil
  } cases[] = {
      {"plain from 65", "\1" + chars({65, 5, 0, 7}), {{65, 5}, {67, 7}}},
      {"plain past slot 127", "\1" + chars({126, 1, 2, 3, 4}), {{126, 1}, {127, 2}}},
      {"plain from a slot beyond the block", "\1" + chars({128, 5}), {}},
      {"runs with a count", "\2" + chars({3, 130, 9}), {{0, 3}, {1, 3}, {2, 9}}},
      {"an empty run", "\2" + chars({4, 128, 6}), {{0, 6}}},
      {"a run of value 0", "\2" + chars({0, 129, 200, 130}), {{0, 0}, {1, 200}, {2, 200}}},
      {"runs cut at the block's end", "\2" + chars({5, 228, 6, 228}), {}},
      {"a sequence cut off by the end", "\1" + chars({10, 3}) + "\xe0", {{10, 3}}},
  };
  for (auto &c : cases) {
    // Block 0 is read through the ASCII cache and block 7, characters 896 to 1023, through the
    // ordinary walk.
    for (int block : {0, 7}) {
      lisp_object t = table_with_leaf(block, c.leaf);
      std::vector<lisp_object> want(128, Qnil);
      // This case fills all 128 slots and is computed here: 228 - 128 = 100 fives, and then the
      // 100 sixes are cut to the 28 slots left.
      if (std::string(c.what) == "runs cut at the block's end")
        for (int i = 0; i < 128; i++) want[size_t(i)] = make_fixnum(i < 100 ? 5 : 6);
      for (auto [slot, v] : c.fixnums) want[size_t(slot)] = make_fixnum(v);
      for (int i = 0; i < 128; i++)
        EXPECT_EQ(CHAR_TABLE_REF(t, block * 128 + i), want[size_t(i)]) << c.what << " block " << block << " slot " << i;
    }
  }
}

// A generated property table, loaded afresh from its file.
lisp_object fresh_property_table(const char *prop, const char *file) {
  // Loaded anew each time, since lookups expand the compressed leaves in place and a used table
  // would no longer test that step.
  lisp_object t = generated_property_table(prop, file);
  EXPECT_TRUE(CHAR_TABLE_P(t)) << file;
  return t;
}

// Every block expanded by looking each character up.
void expand_everything(lisp_object t) {
  // The results are not needed; looking a character up is what expands its block.
  for (int c = 0; c <= MAX_UNICODE_CHAR; c++) char_table_ref(t, c);
}

TEST_F(CharTable, PropertyTableAnswersAsItsExpandedCopy) {
  lisp_object lazy = fresh_property_table("bidi-class", "uni-bidi.ol");
  lisp_object full = fresh_property_table("bidi-class", "uni-bidi.ol");
  expand_everything(full);
  // Traversal of a compressed table expands as it goes and sees the same runs.
  EXPECT_EQ(runs_of(fresh_property_table("bidi-class", "uni-bidi.ol")), runs_of(full));
  std::mt19937 rng(4);
  for (int i = 0; i < 2000; i++) {
    int c = int(rng() % (MAX_UNICODE_CHAR + 1));
    // -1 asks for the full run, which may extend over blocks of the lazy table that are still
    // compressed.
    int f1 = -1, t1 = -1, f2 = -1, t2 = -1;
    EXPECT_EQ(char_table_ref_and_range(lazy, c, &f1, &t1), char_table_ref_and_range(full, c, &f2, &t2)) << c;
    EXPECT_EQ(f1, f2) << c;
    EXPECT_EQ(t1, t2) << c;
  }
  // A step of 97 is less than the 128 characters of a leaf, so each leaf is visited, at changing
  // slots.
  for (int c = 0; c <= MAX_UNICODE_CHAR; c += 97) EXPECT_EQ(char_table_ref(lazy, c), char_table_ref(full, c)) << c;

  // Stores inside a compressed block keep the other characters of the block.
  lisp_object stored = fresh_property_table("bidi-class", "uni-bidi.ol");
  // The first store is in the leaf 0x580..0x5FF and the second in 0x600..0x67F. Both leaves are
  // still compressed, so they have to be expanded before the write or their other values would be
  // lost.
  Fput_unicode_property_internal(stored, make_fixnum(0x5D5), make_fixnum(1));
  char_table_set_range(stored, 0x640, 0x64F, make_fixnum(9));
  // Covers exactly the two leaves that were written to.
  for (int c = 0x580; c < 0x680; c++) {
    lisp_object want = c == 0x5D5 ? make_fixnum(1) : (c >= 0x640 && c <= 0x64F) ? make_fixnum(9) : char_table_ref(full, c);
    EXPECT_EQ(char_table_ref(stored, c), want) << c;
  }
}

// The version of the character database the tables were made from.
std::string database_version() {
  // If the file cannot be opened the line stays empty and the result is "unknown", which then
  // fails the version check of the caller.
  std::FILE *f = std::fopen("/usr/share/unicode/extracted/DerivedBidiClass.txt", "r");
  char line[200] = "";
  if (f) {
    if (!std::fgets(line, sizeof line, f)) line[0] = 0;
    std::fclose(f);
  }
  std::string s = line;  // "# DerivedBidiClass-15.0.0.txt"
  size_t dash = s.find('-'), dot = s.rfind(".txt");
  // Takes the text between the first dash and the last ".txt", here 15.0.0.
  return dash == std::string::npos || dot == std::string::npos ? "unknown" : s.substr(dash + 1, dot - dash - 1);
}

// Every code point's properties agree with ICU's, both made from one version of Unicode.
TEST_F(CharTable, PropertyTablesAgreeWithIcu) {
  UVersionInfo v;
  u_getUnicodeVersion(v);
  char icu_version[U_MAX_VERSION_STRING_LENGTH];
  u_versionToString(v, icu_version);
  std::string ours = database_version(), theirs = icu_version;
  if (theirs.size() < ours.size()) theirs += ".0";  // ICU may omit a last ".0"
  // Four characters are the major and minor number, as in "15.0". With different versions the
  // comparisons below would report characters that changed between them and not faults in the
  // tables.
  ASSERT_EQ(ours.substr(0, 4), theirs.substr(0, 4)) << "the tables are made from Unicode " << ours
                                                    << ", ICU's data is Unicode " << icu_version;

  // The order matters: the tables store a position in this list, counted from 1, so 1 is "Lu" and
  // 30 is "Cn". The list of classes works the same way.
  static const char *const categories[] = {"Lu", "Ll", "Lt", "Lm", "Lo", "Mn", "Mc", "Me", "Nd", "Nl",
                                           "No", "Pc", "Pd", "Ps", "Pe", "Pi", "Pf", "Po", "Sm", "Sc",
                                           "Sk", "So", "Zs", "Zl", "Zp", "Cc", "Cf", "Cs", "Co", "Cn"};
  static const char *const classes[] = {"L",   "R",   "EN",  "AN",  "BN",  "B",   "AL", "LRE", "LRO", "RLE", "RLO", "PDF",
                                        "LRI", "RLI", "FSI", "PDI", "ES",  "ET",  "CS", "NSM", "S",   "WS",  "ON"};
  lisp_object gc = fresh_property_table("general-category", "uni-category.ol");
  lisp_object bidi = fresh_property_table("bidi-class", "uni-bidi.ol");
  lisp_object mirror = fresh_property_table("mirroring", "uni-mirrored.ol");
  lisp_object brackets = fresh_property_table("bracket-type", "uni-brackets.ol");
  lisp_object lower = fresh_property_table("lowercase", "uni-lowercase.ol");
  lisp_object upper = fresh_property_table("uppercase", "uni-uppercase.ol");
  lisp_object title = fresh_property_table("titlecase", "uni-titlecase.ol");
  lisp_object names = fresh_property_table("name", "uni-name.ol");

  auto name_of = [](lisp_object table, int c, const char *const *list, int n) -> std::string {
    lisp_object x = get_unicode_property(table, c);
    // Anything outside 1..N, nil included, becomes "?", which equals no ICU name and so counts as
    // a mismatch without reading past the list.
    return RANGED_FIXNUMP(1, x, n) ? list[XFIXNUM(x) - 1] : "?";
  };
  auto mapped = [](lisp_object table, int c) {
    lisp_object x = get_unicode_property(table, c);
    // A character without a mapping has no number in the table, while ICU returns the character
    // itself, so the character is used for both.
    return FIXNUMP(x) ? int(XFIXNUM(x)) : c;
  };
  int names_checked = 0;
  std::map<std::string, int> mismatches;
  auto differ = [&](const char *what, int c, const std::string &got, const std::string &want) {
    // Counts per property and prints the first three, so one wrong table does not hide the others.
    if (mismatches[what]++ < 3) ADD_FAILURE() << what << " of U+" << std::hex << c << ": " << got << ", ICU " << want;
  };
  for (int c = 0; c <= MAX_UNICODE_CHAR; c++) {
    std::string cat = u_getPropertyValueName(UCHAR_GENERAL_CATEGORY, u_charType(c), U_SHORT_PROPERTY_NAME);
    if (name_of(gc, c, categories, 30) != cat) differ("category", c, name_of(gc, c, categories, 30), cat);
    std::string cls = u_getPropertyValueName(UCHAR_BIDI_CLASS, u_charDirection(c), U_SHORT_PROPERTY_NAME);
    if (name_of(bidi, c, classes, 23) != cls) differ("bidi class", c, name_of(bidi, c, classes, 23), cls);
    if (mapped(mirror, c) != int(u_charMirror(c)))
      differ("mirror", c, std::to_string(mapped(mirror, c)), std::to_string(u_charMirror(c)));
    lisp_object bt = get_unicode_property(brackets, c);
    // ICU numbers these 0 for none, 1 for open and 2 for close, and the table stores them one
    // higher.
    int icu_bt = u_getIntPropertyValue(c, UCHAR_BIDI_PAIRED_BRACKET_TYPE);
    if (!FIXNUMP(bt) || XFIXNUM(bt) - 1 != icu_bt) differ("bracket type", c, repr(bt), std::to_string(icu_bt));
    if (mapped(lower, c) != int(u_tolower(c))) differ("lower case", c, std::to_string(mapped(lower, c)), std::to_string(u_tolower(c)));
    if (mapped(upper, c) != int(u_toupper(c))) differ("upper case", c, std::to_string(mapped(upper, c)), std::to_string(u_toupper(c)));
    if (mapped(title, c) != int(u_totitle(c))) differ("title case", c, std::to_string(mapped(title, c)), std::to_string(u_totitle(c)));
    lisp_object name = get_unicode_property(names, c);
    // Names are compared only where the table has a string; a character without one is passed
    // over.
    if (STRINGP(name)) {
      char buf[256];
      UErrorCode err = U_ZERO_ERROR;
      u_charName(c, U_UNICODE_CHAR_NAME, buf, sizeof buf, &err);
      std::string ours_name(reinterpret_cast<const char *>(SDATA(name)), size_t(SBYTES(name)));
      if (U_FAILURE(err) || ours_name != buf) differ("name", c, ours_name, buf);
      names_checked++;
    }
  }
  // Ensures that the name comparison really took place, as a table without any strings would
  // otherwise pass.
  EXPECT_GT(names_checked, 30000);
}
