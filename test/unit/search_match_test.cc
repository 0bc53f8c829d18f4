// Match data seen from native callers: saving and restoring around
// asynchronous code, following replace_range, the byte-code operations that
// read them; and the pattern matches other modules make without touching them.
#include <gtest/gtest.h>

#include <string>

#include "alloc.h"
#include "bc_assembler.h"
#include "buffer.h"
#include "eval.h"
#include "forms.h"
#include "insdel.h"
#include "lisp_test_util.h"
#include "lisp_world.h"
#include "search.h"

namespace {

class SearchMatch : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ensure_lisp_world(); }
  void SetUp() override {
    old = Fcurrent_buffer();
    buf = Fget_buffer_create(build_string(" search-match"), Qnil);
    Fset_buffer(buf);
    del_range(BEG, Z);
    Fset_match_data(Qnil, Qnil);
  }
  void TearDown() override {
    running_asynch_code = false;
    restore_search_regs();
    Fset_buffer(old);
  }
  static std::string match_data() { return repr(Fmatch_data(Qt, Qnil, Qnil)); }
  static std::string eval(const char *text) { return value_or_error(text); }
  lisp_object old, buf;
};

TEST_F(SearchMatch, AsynchronousCodeLeavesTheUsersMatchData) {
  insert_string("alpha beta gamma");
  eval("(string-match \"b\\\\(c\\\\)\" \"abcd\")");
  ASSERT_EQ(match_data(), "(1 3 2 3)");
  // A filter's searches and set-match-data save the data the first time only.
  running_asynch_code = true;
  eval("(progn (goto-char 1) (re-search-forward \"be\\\\(t\\\\)a\"))");
  EXPECT_EQ(match_data(), "(7 11 9 10 #<other>)");
  eval("(string-match \"m+\" \"gamma\")");
  eval("(set-match-data '(1 2))");
  EXPECT_EQ(match_data(), "(1 2)");
  running_asynch_code = false;
  restore_search_regs();
  EXPECT_EQ(match_data(), "(1 3 2 3)");
  // Nothing saved: restoring changes nothing.
  restore_search_regs();
  EXPECT_EQ(match_data(), "(1 3 2 3)");
  // Outside asynchronous code, searches simply overwrite them.
  eval("(string-match \"p\" \"alpha\")");
  restore_search_regs();
  EXPECT_EQ(match_data(), "(2 3)");
}

TEST_F(SearchMatch, ReplaceRangeKeepsTheMatchDataInStep) {
  struct edit_case {
    intptr_t from, to;
    const char *text, *after;
  };
  // The buffer holds "hello world wide"; the match is "world" with group (or).
  const edit_case cases[] = {
      {1, 6, "HI", "(4 9 5 7 #<other>)"},            // before the match
      {13, 17, "narrow", "(7 12 8 10 #<other>)"},     // after it
      {8, 10, "OOOO", "(7 14 8 12 #<other>)"},        // the group itself
      {5, 9, "", "(5 8 5 6 #<other>)"},               // across its start
      {10, 14, "xyz", "(7 10 8 10 #<other>)"},        // across its end
  };
  for (const edit_case &c : cases) {
    del_range(BEG, Z);
    insert_string("hello world wide");
    eval("(progn (goto-char 1) (re-search-forward \"w\\\\(or\\\\)ld\"))");
    replace_range(c.from, c.to, build_string(c.text), true, false, true, true, false);
    EXPECT_EQ(match_data(), c.after) << c.from << ".." << c.to << " " << c.text;
  }
  // Without the flag the data stay where they were.
  del_range(BEG, Z);
  insert_string("hello world wide");
  eval("(progn (goto-char 1) (re-search-forward \"world\"))");
  replace_range(1, 6, build_string("HI"), true, false, true, false, false);
  EXPECT_EQ(match_data(), "(7 12 #<other>)");
}

TEST_F(SearchMatch, ByteCodeReadsTheMatchData) {
  lisp_object f = bc_function(bc_arity(1, 1), "stack-ref 0\nmatch-beginning\nstack-ref 1\nmatch-end\nlist-2\nreturn");
  eval("(string-match \"\\\\(b\\\\)\\\\(x\\\\)?c\" \"abc\")");
  lisp_object args[] = {f, make_fixnum(0)};
  EXPECT_EQ(repr(Ffuncall(2, args)), "(1 3)");
  args[1] = make_fixnum(2);
  EXPECT_EQ(repr(Ffuncall(2, args)), "(nil nil)");
  args[1] = make_fixnum(-1);
  EXPECT_TRUE(signals_matching([&] { Ffuncall(2, args); }, "args-out-of-range -1 0"));
}

TEST_F(SearchMatch, FastMatchesLeaveTheMatchDataAlone) {
  eval("(string-match \"q\" \"xq\")");
  struct match_case {
    const char *regexp, *string;
    ptrdiff_t result;
  };
  const match_case cases[] = {
      {"b+", "abbc", 1}, {"\\`b", "abbc", -1}, {"c\\'", "abbc", 3},
      // A byte index, not a character index.
      {"z", "\xc3\xa9z", 2}, {"B", "abc", -1},
  };
  for (const match_case &c : cases) {
    lisp_object s = build_string(c.string);
    EXPECT_EQ(fast_string_match_internal(build_string(c.regexp), s, Qnil), c.result) << c.regexp << " " << c.string;
    EXPECT_EQ(fast_c_string_match_internal(build_string(c.regexp), c.string, ptrdiff_t(std::strlen(c.string)), Qnil),
              c.result)
        << c.regexp;
  }
  // A translate table folds case when asked.
  EXPECT_EQ(fast_string_match_internal(build_string("B"), build_string("abc"), BVAR(current_buffer, canon_table)), 1);
  // Overflow is reported, not signalled (a c at the end, so the search cannot
  // tell without matching that no match exists).
  lisp_object long_string = build_string((std::string(400000, 'a') + "c").c_str());
  EXPECT_EQ(fast_string_match_internal(build_string("\\(?:a\\|b\\)*c"), long_string, Qnil), -2);

  insert_string("one two three");
  lisp_object two = build_string("t[a-z]+");
  EXPECT_EQ(fast_looking_at(two, 5, -1, Z, -1, Qnil), 3);
  EXPECT_EQ(fast_looking_at(two, 5, -1, 7, -1, Qnil), 2);  // stopped by the limit
  EXPECT_EQ(fast_looking_at(two, 4, -1, Z, -1, Qnil), -1);
  lisp_object str = build_string("xx three");
  EXPECT_EQ(fast_looking_at(two, 3, -1, 8, -1, str), 5);
  EXPECT_EQ(fast_looking_at(two, 3, 3, 5, 5, str), 2);
  EXPECT_EQ(match_data(), "(1 2)");
}

}  // namespace
