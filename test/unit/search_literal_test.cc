// Literal search against the regexp engine: random texts, patterns, gap
// positions, counts, bounds and directions, with and without case folding,
// in multibyte and unibyte buffers.  The case table mixes letters whose
// equivalents differ only in their last byte (searched with Boyer-Moore)
// with letters whose equivalents differ more (the simple search), so both
// literal paths meet the same oracle.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "alloc.h"
#include "buffer.h"
#include "character.h"
#include "eval.h"
#include "insdel.h"
#include "lisp_test_util.h"
#include "lisp_world.h"
#include "search.h"

namespace {

class SearchLiteral : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ensure_lisp_world(); }
  void SetUp() override {
    old = Fcurrent_buffer();
    buf = Fget_buffer_create(build_string(" search-literal"), Qnil);
    Fset_buffer(buf);
    saved_fold = Vcase_fold_search;
  }
  void TearDown() override {
    Vcase_fold_search = saved_fold;
    Vsearch_spaces_regexp = Qnil;
    Fset_buffer(old);
    Fkill_buffer(buf);
  }
  lisp_object old, buf, saved_fold;
};

// Case pairs: é/É share all but the last byte; σ/Σ/ς do not; k/K/the
// Kelvin sign mix one-byte and three-byte forms.
void install_case_table() {
  ASSERT_EQ(value_or_error("(let ((table (copy-sequence (standard-case-table))))"
                           "  (set-char-table-extra-slot table 0 nil)"
                           "  (set-char-table-extra-slot table 1 nil)"
                           "  (set-char-table-extra-slot table 2 nil)"
                           "  (aset table 201 233) (aset table 233 233)"
                           "  (aset table 931 963) (aset table 963 963)"
                           "  (aset table 962 963)"
                           "  (aset table 8490 107)"
                           "  (set-case-table table) t)"),
            "t");
}

std::string encode(int c) {
  unsigned char b[MAX_MULTIBYTE_LENGTH];
  return std::string(reinterpret_cast<char *>(b), size_t(CHAR_STRING(c, b)));
}

// Point, the result and the match data after SEARCH (a search command
// called with PATTERN, BOUND, NOERROR t and COUNT) from START.  A counted
// search that fails part way leaves match data that differ by path: only
// successes show them.
std::string outcome(lisp_object (*search)(lisp_object, lisp_object, lisp_object, lisp_object), lisp_object pattern,
                    intptr_t start, lisp_object bound, intptr_t count) {
  Fset_match_data(Qnil, Qnil);
  Fgoto_char(make_fixnum(start));
  lisp_object found = search(pattern, bound, Qt, make_fixnum(count));
  lisp_object data = NILP(found) ? Qnil : Fdelq(Fcurrent_buffer(), Fmatch_data(Qt, Qnil, Qnil));
  return repr(found) + " at " + std::to_string(PT) + " " + repr(data);
}

void compare_paths(bool multibyte, const std::vector<int> &alphabet, int rounds, unsigned seed) {
  std::mt19937 rng(seed);
  auto pick = [&](int n) { return int(rng() % unsigned(n)); };
  Fset_buffer_multibyte(multibyte ? Qt : Qnil);
  for (int round = 0; round < rounds; round++) {
    del_range(BEG, Z);
    std::vector<int> text;
    int len = pick(40);
    for (int i = 0; i < len; i++) text.push_back(alphabet[size_t(pick(int(alphabet.size())))]);
    std::string bytes;
    for (int c : text) bytes += multibyte ? encode(c) : std::string(1, char(c));
    insert(bytes.data(), intptr_t(bytes.size()));
    intptr_t gap = BEG + pick(int(Z - BEG) + 1);
    move_gap_both(gap, CHAR_TO_BYTE(gap));
    // Half the patterns are taken from the text, so that matches are common.
    std::string pat;
    int plen = 1 + pick(4);
    int from = len > plen && pick(2) ? pick(len - plen + 1) : -1;
    for (int i = 0; i < plen; i++) {
      int c = from >= 0 ? text[size_t(from + i)] : alphabet[size_t(pick(int(alphabet.size())))];
      pat += multibyte ? encode(c) : std::string(1, char(c));
    }
    lisp_object pattern = multibyte ? build_string(pat.c_str()) : make_unibyte_string(pat.data(), ptrdiff_t(pat.size()));
    Vcase_fold_search = pick(2) ? Qt : Qnil;
    bool forward = pick(2);
    intptr_t start = BEG + pick(int(Z - BEG) + 1);
    intptr_t count = 1 + pick(3);
    lisp_object bound = Qnil;
    if (pick(2)) bound = make_fixnum(forward ? start + pick(int(Z - start) + 1) : BEG + pick(int(start - BEG) + 1));
    auto literal = forward ? Fsearch_forward : Fsearch_backward;
    auto regexp = forward ? Fre_search_forward : Fre_search_backward;
    std::string by_literal = outcome(literal, pattern, start, bound, count);
    // A non-nil `search-spaces-regexp' sends even trivial patterns to the engine.
    Vsearch_spaces_regexp = build_string("  ");
    std::string by_engine = outcome(regexp, Fregexp_quote(pattern), start, bound, count);
    Vsearch_spaces_regexp = Qnil;
    ASSERT_EQ(by_literal, by_engine) << "round " << round << (forward ? " forward" : " backward") << " count " << count
                                     << " from " << start << " bound " << repr(bound) << " fold "
                                     << repr(Vcase_fold_search) << " gap " << gap << " pattern " << repr(pattern)
                                     << " text " << repr(Fbuffer_string());
  }
}

TEST_F(SearchLiteral, MultibyteLiteralSearchesAgreeWithTheEngine) {
  install_case_table();
  compare_paths(true, {'a', 'b', 'A', 'B', 'k', 'K', 0x212a, 0xe9, 0xc9, 0xe8, 0x3c3, 0x3a3, 0x3c2, 0x4e2d}, 1500,
                20261227);
}

TEST_F(SearchLiteral, UnibyteLiteralSearchesAgreeWithTheEngine) {
  install_case_table();
  compare_paths(false, {'a', 'b', 'A', 'B', 0x80, 0xff}, 1500, 7);
}

// In unibyte text a byte is looked up as the character of its code, so the
// case table folds bytes above 127 too (with the simple search, as their
// equivalents are no ASCII).
TEST_F(SearchLiteral, UnibyteBytesFoldThroughTheCaseTable) {
  install_case_table();
  Fset_buffer_multibyte(Qnil);
  insert("x\xc9t\xc9 \xe9t\xe9", 8);
  const char pattern[] = "\xe9T\xe9";
  Vcase_fold_search = Qt;
  EXPECT_EQ(outcome(Fsearch_forward, make_unibyte_string(pattern, 3), BEG, Qnil, 1), "5 at 5 (2 5)");
  EXPECT_EQ(outcome(Fsearch_backward, make_unibyte_string(pattern, 3), Z, Qnil, 2), "2 at 2 (2 5)");
  Vcase_fold_search = Qnil;
  EXPECT_EQ(outcome(Fsearch_forward, make_unibyte_string(pattern, 3), BEG, Qnil, 1), "nil at 1 nil");
}

// Long texts cross more than one clump of the Boyer-Moore scan and the gap.
TEST_F(SearchLiteral, LongTextsAcrossClumpsAndTheGap) {
  install_case_table();
  std::string text;
  for (int i = 0; i < 30000; i++) text += "abcd efgh "[i % 10];
  text += "NEEDLE";
  for (int i = 0; i < 30000; i++) text += "ijkl mnop "[i % 10];
  insert(text.data(), intptr_t(text.size()));
  intptr_t needle = 30001;
  struct long_case {
    const char *pattern;
    bool fold;
    intptr_t gap;
    const char *want;
  };
  const long_case cases[] = {
      {"needle", true, BEG, "30007 at 30007 (30001 30007)"},
      {"needle", true, needle + 3, "30007 at 30007 (30001 30007)"},
      {"needle", false, needle + 3, "nil at 1 nil"},
      {"NEEDLE", false, needle + 3, "30007 at 30007 (30001 30007)"},
      {"e nee", true, 20000, "nil at 1 nil"},
      {"h NEED", true, needle - 1, "30005 at 30005 (29999 30005)"},
  };
  for (const long_case &c : cases) {
    move_gap_both(c.gap, CHAR_TO_BYTE(c.gap));
    Vcase_fold_search = c.fold ? Qt : Qnil;
    EXPECT_EQ(outcome(Fsearch_forward, build_string(c.pattern), BEG, Qnil, 1), c.want) << c.pattern << " gap " << c.gap;
  }
  Vcase_fold_search = Qt;
  EXPECT_EQ(outcome(Fsearch_backward, build_string("needle"), Z, Qnil, 1), "30001 at 30001 (30001 30007)");
}

}  // namespace
