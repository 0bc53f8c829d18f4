// The compiled-pattern cache seen through its consistency view: the order of
// use and which entry a new pattern takes, what the key holds, entries left
// free by failed compilations and by syntax-table changes, and the
// collector trimming the code areas.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "alloc.h"
#include "buffer.h"
#include "eval.h"
#include "lisp_test_util.h"
#include "lisp_world.h"
#include "search.h"

namespace {

class SearchCache : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ensure_lisp_world(); }
  void SetUp() override {
    Vsearch_spaces_regexp = Qnil;
    // Twenty throw-away patterns push out whatever earlier tests left.
    for (int i = 0; i < 20; i++) compile(("flush" + std::to_string(i)).c_str());
  }
  void TearDown() override { Vsearch_spaces_regexp = Qnil; }
  // Compile PATTERN into the cache by matching with it.
  static void compile(const char *pattern, lisp_object translate = Qnil) {
    fast_string_match_internal(build_string(pattern), build_string("subject"), translate);
  }
  static std::vector<regexp_cache_view> entries() {
    regexp_cache_view v[20];
    int n = regexp_cache_entries(v, 20);
    return std::vector<regexp_cache_view>(v, v + n);
  }
  // The patterns held, most recently used first; "-" for a free entry.
  static std::string patterns(int first = 0, int count = 20) {
    std::string s;
    std::vector<regexp_cache_view> e = entries();
    for (int i = first; i < first + count && i < int(e.size()); i++)
      s += (i > first ? " " : "") + (STRINGP(e[size_t(i)].pattern) ? std::string(SSDATA(e[size_t(i)].pattern)) : "-");
    return s;
  }
  static int holding(const char *pattern) {
    int n = 0;
    for (const regexp_cache_view &e : entries())
      if (STRINGP(e.pattern) && std::string(SSDATA(e.pattern)) == pattern) n++;
    return n;
  }
  static int free_entries() {
    int n = 0;
    for (const regexp_cache_view &e : entries()) n += NILP(e.pattern);
    return n;
  }
};

TEST_F(SearchCache, TheLeastRecentlyUsedIdleEntryIsReused) {
  ASSERT_EQ(entries().size(), 20u);
  for (int i = 0; i < 20; i++) compile(("p" + std::to_string(i)).c_str());
  EXPECT_EQ(patterns(0, 3), "p19 p18 p17");
  EXPECT_EQ(patterns(19, 1), "p0");
  // Using p0 again moves it to the front without compiling it anew.
  compile("p0");
  EXPECT_EQ(patterns(0, 2), "p0 p19");
  EXPECT_EQ(holding("p0"), 1);
  // The 21st pattern takes p1's entry, now the least recently used.
  compile("p20");
  EXPECT_EQ(patterns(0, 2), "p20 p0");
  EXPECT_EQ(holding("p1"), 0);
  EXPECT_EQ(patterns(19, 1), "p2");
}

TEST_F(SearchCache, TheKeyHoldsTranslationPosixAndTheSpaceRegexp) {
  lisp_object canon = BVAR(current_buffer, canon_table);
  compile("a b");
  compile("a b");
  EXPECT_EQ(holding("a b"), 1);
  compile("a b", canon);
  EXPECT_EQ(holding("a b"), 2);
  value_or_error("(posix-string-match \"a b\" \"x\")");
  Vsearch_spaces_regexp = build_string(" +");
  compile("a b");
  EXPECT_EQ(holding("a b"), 4) << "nil, the canonicalisation table, POSIX, a space regexp";
  compile("a b");
  EXPECT_EQ(holding("a b"), 4);
  std::vector<regexp_cache_view> e = entries();
  EXPECT_EQ(repr(e[0].space_regexp), "\" +\"");
  EXPECT_EQ(e[1].posix, true);
  EXPECT_TRUE(EQ(e[2].translate, canon));
}

TEST_F(SearchCache, AFailedCompilationLeavesItsEntryFree) {
  int before = free_entries();
  EXPECT_EQ(value_or_error("(string-match \"\\\\(a\" \"a\")"), "error (invalid-regexp \"Unmatched ( or \\(\")");
  EXPECT_EQ(free_entries(), before + 1);
  EXPECT_EQ(holding("\\(a"), 0);
  // The free entry is the first one a new pattern takes.
  compile("next");
  EXPECT_EQ(free_entries(), before);
}

TEST_F(SearchCache, SyntaxTableChangesFreeOnlyPatternsCompiledAgainstOne) {
  compile("[[:space:]]x");
  compile("\\s-x");
  compile("[[:word:]]x");
  compile("plain");
  EXPECT_EQ(value_or_error("(progn (modify-syntax-entry 95 \"_\") t)"), "t");
  EXPECT_EQ(holding("[[:space:]]x"), 0);
  EXPECT_EQ(holding("[[:word:]]x"), 0);
  EXPECT_EQ(holding("\\s-x"), 1) << "the syntax operators read the table while matching";
  EXPECT_EQ(holding("plain"), 1);
}

TEST_F(SearchCache, TheCollectorTrimsIdleCodeAreas) {
  compile("a*b\\(c\\|d\\)+[[:alpha:]]");
  Fgarbage_collect();
  for (const regexp_cache_view &e : entries()) {
    EXPECT_FALSE(e.in_use);
    EXPECT_EQ(e.code_allocated, e.code_used > 0 ? e.code_used : 1) << repr(e.pattern);
  }
  // A trimmed area grows again for a longer pattern.
  compile("a long pattern, longer than the one that trimmed area held: \\(x\\|y\\|z\\)+ and more");
  EXPECT_GT(entries()[0].code_used, 60);
}

}  // namespace
