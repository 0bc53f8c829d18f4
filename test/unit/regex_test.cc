// The regular-expression engine through its native entry points: the code
// the compiler emits and its messages, matches and registers over one- and
// two-piece text, the search driver's anchors and directions, translation,
// syntax and category operators, failure-stack exhaustion and hostile patterns
// on a small machine stack, and a quit reaching a runaway match.
#include <gtest/gtest.h>

#include <pthread.h>

#include <string>
#include <vector>

#include "alloc.h"
#include "atimer.h"
#include "buffer.h"
#include "category.h"
#include "character.h"
#include "chartab.h"
#include "eval.h"
#include "insdel.h"
#include "forms.h"
#include "lisp_test_util.h"
#include "lisp_world.h"
#include "regex-rerid.h"
#include "regex_disasm.h"
#include "syntax.h"
#include "timespec.h"

namespace {

struct pattern {
  compiled_pattern cp{};
  char fastmap[256];
  const char *err = nullptr;
  pattern(const std::string &re, bool multibyte = false, bool posix = false, lisp_object translate = Qnil,
          const char *ws = nullptr, bool use_fastmap = true) {
    cp.translate = translate;
    cp.pattern_multibyte = multibyte;
    cp.fastmap = use_fastmap ? fastmap : nullptr;
    err = rpl_re_compile_pattern(re.data(), ptrdiff_t(re.size()), posix, ws, &cp);
  }
  ~pattern() { xfree(cp.code); }
};

// "start-end" of the match and each group ("-" for unset), or "none".
std::string outcome(ptrdiff_t at, const search_regs &regs, ptrdiff_t groups) {
  if (at == -1) return "none";
  if (at == -2) return "overflow";
  std::string s;
  for (ptrdiff_t i = 0; i <= groups && i < regs.group_count; i++) {
    if (i) s += " ";
    s += regs.group_start[i] < 0 ? "-" : std::to_string(regs.group_start[i]) + "-" + std::to_string(regs.group_end[i]);
  }
  return s;
}

struct registers {
  search_regs r{0, nullptr, nullptr};
  ~registers() {
    xfree(r.group_start);
    xfree(r.group_end);
  }
};

// Search TEXT forward from 0, the text split at SPLIT (-1: one piece).
std::string search(pattern &p, const std::string &text, bool multibyte = false, ptrdiff_t split = -1) {
  registers regs;
  p.cp.text_multibyte = multibyte;
  rpl_re_set_registers(&p.cp, &regs.r, 0, nullptr, nullptr);
  ptrdiff_t n = ptrdiff_t(text.size());
  ptrdiff_t at = split < 0 ? rpl_re_search(&p.cp, text.data(), n, 0, n, &regs.r)
                           : rpl_re_search_2(&p.cp, text.data(), split, text.data() + split, n - split, 0, n,
                                             &regs.r, n);
  return outcome(at, regs.r, p.cp.pattern_groups);
}

class Regex : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ensure_lisp_world(); }
  void SetUp() override { re_match_object = Qt; }
};

// --- The compiler -----------------------------------------------------------------------------

TEST_F(Regex, CompilesTheExpectedCode) {
  struct {
    const char *re;
    bool posix;
    const char *code;
  } cases[] = {
      {"ab*", false, "0 exactn \"a\"\n3 fail_jump_smart @12\n6 exactn \"b\"\n9 jump @3\n12 accept\n"},
      {"*a", false, "0 exactn \"*a\"\n4 accept\n"},
      {"\\(*\\)", false, "0 open_group 1\n2 exactn \"*\"\n5 close_group 1\n7 accept\n"},
      {"a\\|*", false, "0 fail_jump @9\n3 exactn \"a\"\n6 jump @12\n9 exactn \"*\"\n12 accept\n"},
      {"^*", false, "0 line_start\n1 exactn \"*\"\n4 accept\n"},
      {"\\`*", false, "0 text_start\n1 exactn \"*\"\n4 accept\n"},
      {"a\\{\\}", false, "0 accept\n"},
      {"a\\{,\\}", false, "0 fail_jump_loop @9\n3 exactn \"a\"\n6 jump @0\n9 accept\n"},
      {"a\\{1\\}", false, "0 exactn \"a\"\n3 accept\n"},
      {"a\\{3\\}", false,
       "0 set_counter @21 2\n5 set_counter @13 3\n10 repeat_at_least @23 3\n15 exactn \"a\"\n"
       "18 jump_counted @10 2\n23 accept\n"},
      {"a\\{2,5\\}", false,
       "0 set_counter @21 4\n5 set_counter @13 2\n10 repeat_at_least @23 2\n15 exactn \"a\"\n"
       "18 jump_counted @10 4\n23 accept\n"},
      {"[a]", false, "0 in_set len=13\n15 accept\n"},
      {"[^a]", false, "0 not_in_set len=13\n15 accept\n"},
      {"a+", false, "0 exactn \"a\"\n3 fail_jump_smart @12\n6 exactn \"a\"\n9 jump @3\n12 accept\n"},
      {"\\(a*\\)*", false,
       "0 fail_jump_loop @19\n3 open_group 1\n5 fail_jump_smart @14\n8 exactn \"a\"\n11 jump @5\n"
       "14 close_group 1\n16 jump @0\n19 accept\n"},
      {"a*?", false, "0 jump @6\n3 exactn \"a\"\n6 fail_jump @3\n9 accept\n"},
      {"a??", false, "0 fail_jump @6\n3 jump @9\n6 exactn \"a\"\n9 accept\n"},
      {"a?", false, "0 fail_jump @6\n3 exactn \"a\"\n6 accept\n"},
      {"\\(?:a\\)\\(?3:b\\)\\3", false,
       "0 exactn \"a\"\n3 open_group 3\n5 exactn \"b\"\n8 close_group 3\n10 backref 3\n12 accept\n"},
      {"a$\\|^b", true, "0 fail_jump @10\n3 exactn \"a\"\n6 line_end\n7 jump @14\n10 line_start\n11 exactn \"b\"\n"},
      {"a$b", true, "0 exactn \"a$b\"\n"},
      {"\\sw\\S-\\c.\\=\\_<\\_>", false,
       "0 has_syntax 2\n2 lacks_syntax 0\n4 has_category 46\n6 at_point\n7 symbol_start\n8 symbol_end\n"
       "9 accept\n"},
  };
  for (auto &c : cases) {
    pattern p(c.re, false, c.posix);
    ASSERT_EQ(p.err, nullptr) << c.re;
    std::string code = disassemble_pattern(&p.cp);
    EXPECT_EQ(code, c.code) << c.re;
  }
}

TEST_F(Regex, LongLiteralsSplitAndSetsDropTrailingBytes) {
  pattern p(std::string(300, 'x'));
  ASSERT_EQ(p.err, nullptr);
  EXPECT_EQ(p.cp.code[0], exactn);
  EXPECT_EQ(p.cp.code[1], 251);
  EXPECT_EQ(p.cp.code[2 + 251], exactn);
  EXPECT_EQ(p.cp.code[3 + 251], 49);
  EXPECT_EQ(p.cp.code[p.cp.code_used - 1], accept);
  EXPECT_EQ(p.cp.code_used, 2 + 251 + 2 + 49 + 1);

  // Sets of ASCII with no class never carry a range table, multibyte pattern or not.
  for (bool mb : {false, true}) {
    pattern s("[a-z0-9_]", mb);
    EXPECT_EQ(s.cp.code[1] & 0x80, 0);
  }
  pattern cls("[[:alpha:]]", true);
  EXPECT_EQ(disassemble_pattern(&cls.cp), "0 in_set len=16 classes=0x40 ranges=0\n22 accept\n");
  pattern mb("[é-ü]", true);
  EXPECT_NE(mb.cp.code[1] & 0x80, 0);
}

TEST_F(Regex, ReportsEachCompileError) {
  struct {
    const char *re;
    const char *msg;
  } cases[] = {
      {"\\(?x:a\\)", "Invalid regular expression"},
      {"\\(?0:a\\)", "Invalid regular expression"},
      {"\\(?1:\\(?1:a\\)\\)", "Invalid regular expression"},
      {"\\_a", "Invalid regular expression"},
      {"[[:nope:]]", "Invalid character class name"},
      {"a\\", "Trailing backslash"},
      {"a\\{2\\", "Trailing backslash"},
      {"\\(a\\1\\)", "Invalid back reference"},
      {"\\(a\\)\\2", "Invalid back reference"},
      {"[abc", "Unmatched [ or [^"},
      {"[[:alpha:]", "Unmatched [ or [^"},
      {"\\(a", "Unmatched ( or \\("},
      {"a\\{2", "Unmatched \\{"},
      {"a\\{", "Unmatched \\{"},
      {"a\\{3,2\\}", "Invalid content of \\{\\}"},
      {"a\\{2x", "Invalid content of \\{\\}"},
      {"a\\{2\\)", "Invalid content of \\{\\}"},
      {"a\\{65536\\}", "Invalid content of \\{\\}"},
      {"\\(?", "Premature end of regular expression"},
      {"\\s", "Premature end of regular expression"},
      {"\\c", "Premature end of regular expression"},
      {"\\_", "Premature end of regular expression"},
      {"\\(?12", "Premature end of regular expression"},
      {"[a-", "Premature end of regular expression"},
      {"\\(?99999999999:a\\)", "Regular expression too big"},
      {"a\\)", "Unmatched ) or \\)"},
  };
  for (auto &c : cases) {
    pattern p(c.re);
    ASSERT_NE(p.err, nullptr) << c.re;
    EXPECT_STREQ(p.err, c.msg) << c.re;
  }
  std::string deep;
  for (int i = 0; i < 1000; i++) deep += "\\(";
  EXPECT_STREQ(pattern(deep).err, "Unmatched ( or \\(");
  std::string big;
  for (int i = 0; i < 3000; i++) big += "[a-z]\\|";
  EXPECT_STREQ(pattern(big + "b").err, "Regular expression too big");
}

// Growing its memory may signal memory-full out of the compiler; the open
// groups or the range pairs it holds then go with the signal (the leak check
// of the sanitizer pass sees them), and the record compiles again after.
TEST_F(Regex, AllocationFailureSignalsOutOfTheCompiler) {
  std::string in_groups = "\\(\\(?:" + std::string(3000, 'a') + "\\)\\)";
  std::string ranges = "\\([";
  for (int i = 0; i < 400; i++) {
    unsigned char s[MAX_MULTIBYTE_LENGTH];
    ranges.append(reinterpret_cast<char *>(s), size_t(CHAR_STRING(0x4e00 + 2 * i, s)));  // no two adjacent
  }
  ranges += "]\\)";
  for (auto [re, multibyte] : {std::pair{in_groups, false}, {ranges, true}}) {
    compiled_pattern cp{};
    cp.pattern_multibyte = multibyte;
    alloc_inject_failure(1, 2048);
    EXPECT_TRUE(signals_matching(
        [&] { rpl_re_compile_pattern(re.data(), ptrdiff_t(re.size()), false, nullptr, &cp); }, "Memory exhausted"))
        << multibyte;
    alloc_inject_failure(0, 0);
    EXPECT_EQ(rpl_re_compile_pattern(re.data(), ptrdiff_t(re.size()), false, nullptr, &cp), nullptr) << multibyte;
    xfree(cp.code);
  }
}

TEST_F(Regex, GroupNumbersAndWhitespace) {
  pattern two("\\(?2:a\\)\\1\\2");
  ASSERT_EQ(two.err, nullptr);
  EXPECT_EQ(two.cp.pattern_groups, 2);
  // An explicit number beyond what is recorded: registers stay small and it reads unmatched.
  pattern huge("\\(?2000000000:a\\)\\(b\\)");
  ASSERT_EQ(huge.err, nullptr);
  EXPECT_EQ(huge.cp.pattern_groups, 255);
  EXPECT_EQ(search(huge, "ab").substr(0, 3), "0-2");
  pattern ws("a  b", false, false, Qnil, "[ \t]+");
  ASSERT_EQ(ws.err, nullptr);
  EXPECT_EQ(search(ws, "xa \t b"), "1-6");
  EXPECT_EQ(search(ws, "ab"), "none");
  pattern star("a *b", false, false, Qnil, "[ \t]+");
  EXPECT_EQ(search(star, "ab"), "0-2");
  EXPECT_EQ(search(star, "a\tb"), "none");
}

// --- Matching ---------------------------------------------------------------------------------

struct match_case {
  const char *re, *text, *expect;
};

void check_table(const std::vector<match_case> &cases, bool multibyte, bool posix = false) {
  for (auto &c : cases) {
    pattern p(c.re, multibyte, posix);
    ASSERT_EQ(p.err, nullptr) << c.re;
    std::string text = c.text;
    EXPECT_EQ(search(p, text, multibyte), c.expect) << c.re << " on " << text;
    for (ptrdiff_t split = 0; split <= ptrdiff_t(text.size()); split++) {
      if (multibyte && split < ptrdiff_t(text.size()) && (text[size_t(split)] & 0xc0) == 0x80) continue;
      pattern q(c.re, multibyte, posix);
      EXPECT_EQ(search(q, text, multibyte, split), c.expect) << c.re << " on " << text << " split " << split;
    }
  }
}

TEST_F(Regex, MatchesOverOneAndTwoPieces) {
  check_table(
      {
          {"", "", "0-0"},
          {"a*a", "aaa", "0-3"},
          {"b+", "aabbbc", "2-5"},
          {"x*", "aaa", "0-0"},
          {"a.c", "abc a\nc", "0-3"},
          {"a.c", "a\ncabc", "3-6"},
          {"[0-9]+", "ab123c", "2-5"},
          {"[^a-c]+", "abcxyzab", "3-6"},
          {"[]a]+", "x]a]", "1-4"},
          {"[a-]+", "x-a-", "1-4"},
          {"[z-a]", "za-", "none"},
          {"a*?b", "aaab", "0-4"},
          {"a+?", "aaa", "0-1"},
          {"a??b", "ab", "0-2"},
          {"\\(a\\|b\\)*c", "ababc", "0-5 3-4"},
          {"\\(a?\\)*b", "b", "0-1 0-0"},
          {"\\(x?\\)*y", "zzy", "2-3 2-2"},
          {"\\(ab\\)\\1", "xababab", "1-5 1-3"},
          {"\\(a*\\)b\\1", "aabaa", "0-5 0-2"},
          {"\\(a*\\)b\\1c", "bc", "0-2 0-0"},
          {"\\(?:a\\|\\(b\\)\\)\\1", "a", "none"},
          {"\\(a\\)\\|b", "b", "0-1 -"},
          {"a\\|ab", "ab", "0-1"},
          {"a\\{2,3\\}", "aaaa", "0-3"},
          {"a\\{2\\}", "a", "none"},
          {"\\(ab\\)\\{2,\\}", "abababx", "0-6 4-6"},
          {"x\\(a\\|b\\)\\{0,2\\}y", "xaby xy", "0-4 2-3"},
          {"^b", "ab\nb", "3-4"},
          {"a$", "a\nba", "0-1"},
          {"b$", "ab\nb", "1-2"},
          {"\\`a", "ba", "none"},
          {"a\\'", "aba", "2-3"},
          {"\\bfoo\\b", "afoo foo", "5-8"},
          {"\\Boo", "oo foo", "4-6"},
          {"\\<b", "ab b", "3-4"},
          {"a\\>", "ab a", "3-4"},
          {"\\w+", "  word!", "2-6"},
          {"\\W", "ab-", "2-3"},
          {"\\s-+", "a \t b", "1-4"},
          {"\\_<x-y\\_>", "ax-y x-y", "5-8"},
          {"\\(\\(a\\)\\|b\\)+", "ab", "0-2 1-2 0-1"},
      },
      false);
}

TEST_F(Regex, PosixTakesTheLongestMatch) {
  check_table(
      {
          {"a\\|ab", "ab", "0-2"},
          {"\\(a\\|ab\\)\\(c\\|bcd\\)", "abcd", "0-4 0-1 1-4"},
          {"x*", "xxx", "0-3"},
          {"a", "ba", "1-2"},
      },
      false, true);
}

TEST_F(Regex, MultibyteTextAndRawBytes) {
  check_table(
      {
          {"é+", "aéé", "1-5"},
          {".", "éa", "0-2"},
          {"[à-ü]+", "xéü", "1-5"},
          {"[^a]", "aé", "1-3"},
          {"\\(é\\)\\1", "éé", "0-4 0-2"},
          {"[[:nonascii:]]+", "aé中b", "1-6"},
          {"[[:nonascii:][:digit:]]+", "a1é中", "1-7"},
          {"中\\b", "中a", "none"},
      },
      true);
  // A raw byte in unibyte text matches the raw-byte character of a multibyte pattern.
  pattern raw("\xC0\x80", true);
  EXPECT_EQ(search(raw, "a\x80", false), "1-2");
  pattern rawset("[\xC0\x80-\xC0\xBF]+", true);
  EXPECT_EQ(search(rawset, "a\x80\xBFz", false), "1-3");
  // A unibyte pattern's byte 128 or more stays a byte.
  pattern ub("\xE9+");
  EXPECT_EQ(search(ub, "a\xE9\xE9", false), "1-3");
  pattern ubm("\xE9+");
  EXPECT_EQ(search(ubm, "a\xC1\xA9", true), "1-3");  // the same byte as multibyte text holds it
  pattern mbu("\xC0\xA9", true);
  EXPECT_EQ(search(mbu, "a\xA9", false), "1-2");
  // Searching multibyte text never starts inside a character.
  pattern tail("[\x80-\xBF]");
  EXPECT_EQ(search(tail, "é", true), "none");
}

TEST_F(Regex, TranslateTablesFoldLiteralsRangesAndClasses) {
  lisp_object fold = Fmake_char_table(Qnil, Qnil);
  for (int c = 'A'; c <= 'Z'; c++) CHAR_TABLE_SET(fold, c, make_fixnum(c + 32));
  CHAR_TABLE_SET(fold, 0xC9, make_fixnum(0xE9));  // É to é
  struct {
    const char *re, *text, *expect;
    bool mb;
  } cases[] = {
      {"hello", "say HeLLo", "4-9", false},
      {"[a-c]+", "xABCa", "1-5", false},
      {"[A-C]+", "xabc", "1-4", false},
      {"\\(ab\\)\\1", "abAB", "0-4 0-2", false},
      {"é", "É", "0-2", true},
      {"[é]", "É", "0-2", true},
      {"[[:upper:]]+", "-xaBc", "1-5", false},
  };
  for (auto &c : cases) {
    pattern p(c.re, c.mb, false, fold);
    ASSERT_EQ(p.err, nullptr) << c.re;
    EXPECT_EQ(search(p, c.text, c.mb), c.expect) << c.re << " on " << c.text;
  }
}

TEST_F(Regex, SearchDriverDirectionsAndAnchors) {
  pattern p("ab");
  p.cp.text_multibyte = false;
  std::string t = "abxab";
  ptrdiff_t n = ptrdiff_t(t.size());
  struct {
    ptrdiff_t start, range, expect;
  } cases[] = {
      {0, 5, 0}, {1, 4, 3}, {4, -4, 3}, {2, -2, 0}, {2, -1, -1}, {3, 0, 3}, {6, 0, -1}, {-1, 5, -1}, {4, 9, -1},
  };
  for (auto &c : cases)
    EXPECT_EQ(rpl_re_search(&p.cp, t.data(), n, c.start, c.range, nullptr), c.expect) << c.start << "," << c.range;

  pattern ts("\\`a");
  EXPECT_EQ(rpl_re_search(&ts.cp, "aa", 2, 0, 2, nullptr), 0);
  EXPECT_EQ(rpl_re_search(&ts.cp, "aa", 2, 1, 1, nullptr), -1);
  pattern ls("^a");
  EXPECT_EQ(rpl_re_search(&ls.cp, "ba\na", 4, 0, 4, nullptr), 3);
  EXPECT_EQ(rpl_re_search(&ls.cp, "ba\na", 4, 3, -3, nullptr), 3);
  // Stop inside the first piece: the second is never read.
  pattern abc("abc");
  EXPECT_EQ(rpl_re_search_2(&abc.cp, "xab", 3, "c", 1, 0, 4, nullptr, 3), -1);
  EXPECT_EQ(rpl_re_search_2(&abc.cp, "xab", 3, "c", 1, 0, 4, nullptr, 4), 1);
  // The match itself at one position.
  pattern m("a+");
  EXPECT_EQ(rpl_re_match_2(&m.cp, "ba", 2, "a", 1, 1, nullptr, 3), 2);
  EXPECT_EQ(rpl_re_match_2(&m.cp, "ba", 2, "a", 1, 0, nullptr, 3), -1);
  // The fastmap holds the bytes a match can start with, and only those.
  pattern fm("foo\\|b[a-c]");
  ASSERT_EQ(rpl_re_search(&fm.cp, "xbcfoo", 6, 0, 6, nullptr), 1);
  std::string starts;
  for (int b = 0; b < 256; b++)
    if (fm.fastmap[b]) starts += char(b);
  EXPECT_EQ(starts, "bf");
  EXPECT_FALSE(fm.cp.may_match_empty);
  pattern em("a*");
  ASSERT_EQ(rpl_re_search(&em.cp, "xa", 2, 0, 2, nullptr), 0);
  EXPECT_TRUE(em.cp.may_match_empty);
  // Without a fastmap the same answers.
  pattern nf("b+", false, false, Qnil, nullptr, false);
  EXPECT_EQ(search(nf, "aabb"), "2-4");
}

// Random texts of PIECES, each split once (between characters, as a buffer's
// gap lies), searched for each of RES plain and through FOLD: the search
// with the fastmap must agree with the one trying every position.
template <size_t NR, size_t NP>
void expect_skips_agree(const char *const (&res)[NR], const char *const (&pieces)[NP], bool multibyte,
                        lisp_object fold, uint32_t seed, int rounds) {
  auto next = [&] { return seed = seed * 1103515245u + 12345u, (seed >> 16) & 0x7fff; };
  for (int round = 0; round < rounds; round++) {
    std::string text;
    for (int i = int(next() % (round % 2 ? 12 : 48)); i > 0; i--) text += pieces[next() % NP];
    std::vector<ptrdiff_t> heads{-1};
    for (size_t i = 0; i <= text.size(); i++)
      if (!multibyte || i == text.size() || (static_cast<unsigned char>(text[i]) & 0xC0) != 0x80)
        heads.push_back(ptrdiff_t(i));
    ptrdiff_t split = heads[next() % heads.size()];
    for (const char *re : res)
      for (bool folded : {false, true}) {
        lisp_object tr = folded ? fold : Qnil;
        pattern with(re, multibyte, false, tr), without(re, multibyte, false, tr, nullptr, false);
        ASSERT_EQ(with.err, nullptr) << re;
        EXPECT_EQ(search(with, text, multibyte, split), search(without, text, multibyte, split))
            << re << " on \"" << text << "\" split " << split << (folded ? " folded" : "");
      }
  }
}

lisp_object ascii_fold_table() {
  lisp_object fold = Fmake_char_table(Qnil, Qnil);
  for (int c = 'A'; c <= 'Z'; c++) CHAR_TABLE_SET(fold, c, make_fixnum(c + 32));
  return fold;
}

// The driver skips ahead by the fastmap (by memchr for a single byte, by a
// vector compare of up to four runs of lead bytes or a table of them
// otherwise, by memmem for opening literals, through groups, and to each
// line's start for anchored patterns); trying every position must give the
// same answer, also across the gap, in multibyte text and with a translate
// table.
TEST_F(Regex, FastmapSkipAgreesWithTryingEveryPosition) {
  lisp_object fold = ascii_fold_table();
  CHAR_TABLE_SET(fold, 0xC9, make_fixnum(0xE9));  // É to é
  CHAR_TABLE_SET(fold, 0x100, make_fixnum('a'));   // Ā to a: ā shares Ā's lead byte, not its translation's
  const char *const res[] = {"a", "b", "bé", "é", "[bé]x", "x\\|é", "日", "[a-c]+z", "^é", "é\\|日本",
                             "ab", "a\\(b\\)c", "\\(日本\\)x", "bxé", "^ab", "^\\(x\\|é\\)", "[0-9b]",
                             "z\\|c\\|x\\|B", "[a-cxz]\\{2\\}", "ā\\|z"};
  const char *const pieces[] = {"a", "b", "x", "é", "É", "B", "日", "本", "\n", "z", "c", "ā", "Ā", "ab", "abc", "7"};
  expect_skips_agree(res, pieces, true, fold, 12345, 300);
}

TEST_F(Regex, FastmapSkipAgreesOnUnibyteText) {
  const char *const res[] = {"ab", "a\\(b\\)c", "\xE9x", "[\xE9" "b]", "^ab", "b\\|x", "\xE9\\|z\\|c", "x\xE9\xE9"};
  const char *const pieces[] = {"a", "b", "x", "\xE9", "\xC9", "B", "\n", "z", "c", "ab", "A"};
  expect_skips_agree(res, pieces, false, ascii_fold_table(), 777, 200);
}

// What a pattern keeps between searches about the bytes that may start a
// match must follow changes to the translation and to the text's form.
TEST_F(Regex, LeadBytesFollowTranslationAndTextForm) {
  lisp_object fold = Fmake_char_table(Qnil, Qnil);
  pattern p("q", true, false, fold);
  std::string text = "aaaaaaaaaaaaaaaaaaaaQaaaaaaaaaaaaaaaaaaaaaaaaq";
  EXPECT_EQ(search(p, text, true), "45-46");
  CHAR_TABLE_SET(fold, 'Q', make_fixnum('q'));
  EXPECT_EQ(search(p, text, true), "20-21");
  CHAR_TABLE_SET(fold, 'Q', Qnil);
  EXPECT_EQ(search(p, text, true), "45-46");
  // Characters judged one by one are told apart, however many share a slot.
  CHAR_TABLE_SET(fold, 0x100, make_fixnum('q'));  // Ā to q
  std::string wide;
  for (int c = 0x4E00; c < 0x4F00; c++) {
    unsigned char buf[MAX_MULTIBYTE_LENGTH];
    wide.append(reinterpret_cast<char *>(buf), size_t(CHAR_STRING(c, buf)));
  }
  EXPECT_EQ(search(p, wide + "Āq", true), "768-770");
  // The matcher's own translations, with no search around it.
  pattern m("q", true, false, fold);
  m.cp.text_multibyte = true;
  auto match_q = [&] { return rpl_re_match_2(&m.cp, nullptr, 0, "Q", 1, 0, nullptr, 1); };
  EXPECT_EQ(match_q(), -1);
  CHAR_TABLE_SET(fold, 'Q', make_fixnum('q'));
  EXPECT_EQ(match_q(), 1);
  CHAR_TABLE_SET(fold, 'Q', Qnil);
  EXPECT_EQ(match_q(), -1);
  // A byte of é is a match of its own in unibyte text, inside é in multibyte.
  pattern r("\xA9", false);
  std::string bytes = "aaaaaaaaaaaaaaaaaaaa\xC3\xA9";
  EXPECT_EQ(search(r, bytes, false), "21-22");
  EXPECT_EQ(search(r, bytes, true), "none");
  EXPECT_EQ(search(r, bytes, false), "21-22");
}

// The last position a search may start at, and literals across the two
// pieces, with and without the fastmap.
TEST_F(Regex, BoundedSearchesFindMatchesAtTheirLastStart) {
  struct {
    const char *re, *text;
    ptrdiff_t split, range, at;
  } cases[] = {
      {"ab", "xxxxxxab", -1, 6, 6},       {"ab", "xxxxxxab", -1, 5, -1},     {"a\\(b\\)", "xxxxxxab", 7, 6, 6},
      {"abc", "xxxxxxabc", 7, 6, 6},      {"abc", "xxxxxxabc", 8, 5, -1},    {"^ab", "xx\nab", -1, 3, 3},
      {"^ab", "xx\nab", -1, 2, -1},      {"^ab", "xx\nab", 2, 3, 3},        {"[bc]", "aaaaaaaaaaaaaaaaaaaac", -1, 20, 20},
      {"[bc]", "aaaaaaaaaaaaaaaaaaaac", 10, 19, -1},
  };
  for (const auto &c : cases)
    for (bool fast : {true, false}) {
      pattern p(c.re, false, false, Qnil, nullptr, fast);
      p.cp.text_multibyte = false;
      ptrdiff_t n = ptrdiff_t(strlen(c.text));
      ptrdiff_t at = c.split < 0 ? rpl_re_search(&p.cp, c.text, n, 0, c.range, nullptr)
                                 : rpl_re_search_2(&p.cp, c.text, c.split, c.text + c.split, n - c.split, 0, c.range,
                                                   nullptr, n);
      EXPECT_EQ(at, c.at) << c.re << " in \"" << c.text << "\" split " << c.split << " range " << c.range
                          << (fast ? "" : " without fastmap");
    }
}

TEST_F(Regex, RegistersAreSizedAndPadded) {
  pattern p("\\(a\\)\\(b\\)?\\(c\\)");
  p.cp.text_multibyte = false;
  std::vector<ptrdiff_t> starts(40, 7), ends(40, 7);
  search_regs regs;
  rpl_re_set_registers(&p.cp, &regs, 40, starts.data(), ends.data());
  ASSERT_EQ(rpl_re_search(&p.cp, "xac", 3, 0, 3, &regs), 1);
  EXPECT_EQ(regs.group_count, 40);
  EXPECT_EQ(starts[0], 1);
  EXPECT_EQ(ends[0], 3);
  EXPECT_EQ(starts[2], -1);
  for (int i = 4; i < 40; i++) EXPECT_EQ(starts[i], -1) << i;
  registers fresh;
  rpl_re_set_registers(&p.cp, &fresh.r, 0, nullptr, nullptr);
  ASSERT_EQ(rpl_re_search(&p.cp, "abc", 3, 0, 3, &fresh.r), 0);
  EXPECT_EQ(fresh.r.group_count, 30);
}

TEST_F(Regex, AtPointOnlyInTheCurrentBuffer) {
  Fset_buffer(Fget_buffer_create(build_string("regex-point"), Qnil));
  insert_string("abcabc");
  set_point(5);  // before the second b
  std::string t = "abcabc";
  pattern p("\\=b");
  re_match_object = Qnil;
  EXPECT_EQ(rpl_re_search(&p.cp, t.data(), 6, 0, 6, nullptr), 4);
  pattern q("b\\=");
  EXPECT_EQ(rpl_re_search(&q.cp, t.data(), 6, 0, 6, nullptr), -1);
  pattern r("a\\=");
  EXPECT_EQ(rpl_re_search(&r.cp, t.data(), 6, 0, 6, nullptr), 3);
  re_match_object = build_string("abcabc");
  pattern s("a\\=");
  EXPECT_EQ(rpl_re_search(&s.cp, t.data(), 6, 0, 6, nullptr), -1);
  pattern u("\\=b");
  EXPECT_EQ(rpl_re_search(&u.cp, t.data(), 6, 0, 6, nullptr), -1);
}

TEST_F(Regex, FailureStackExhaustionGivesMinusTwo) {
  // Without the shortcuts: the search would see at once that no c follows.
  rerid_re_optimize = false;
  ptrdiff_t saved = rerid_re_max_failures;
  rerid_re_max_failures = 100;
  pattern p("\\(a\\|b\\)*c");
  std::string t(5000, 'a');
  p.cp.text_multibyte = false;
  EXPECT_EQ(rpl_re_search(&p.cp, t.data(), ptrdiff_t(t.size()), 0, 0, nullptr), -2);
  rerid_re_max_failures = saved;
  pattern q("\\(a\\|b\\)*c");
  q.cp.text_multibyte = false;
  EXPECT_EQ(rpl_re_search(&q.cp, t.data(), ptrdiff_t(t.size()), 0, 0, nullptr), -1);
  rerid_re_optimize = true;
}

// Search the current buffer's accessible text, both sides of its gap.
std::string buffer_search(pattern &p) {
  registers regs;
  p.cp.text_multibyte = true;
  rpl_re_set_registers(&p.cp, &regs.r, 0, nullptr, nullptr);
  const char *s1 = reinterpret_cast<const char *>(BEG_ADDR());
  ptrdiff_t size1 = GPT_BYTE - BEG_BYTE, size2 = Z_BYTE - GPT_BYTE;
  const char *s2 = reinterpret_cast<const char *>(GPT_ADDR() + GAP_SIZE);
  ptrdiff_t at = rpl_re_search_2(&p.cp, s1, size1, s2, size2, 0, size1 + size2, &regs.r, size1 + size2);
  return outcome(at, regs.r, p.cp.pattern_groups);
}

TEST_F(Regex, SyntaxPropertiesAndLoopRewriting) {
  Fset_buffer(Fget_buffer_create(build_string("regex-syntax"), Qnil));
  insert_string("ab-d ef");
  set_point(4);
  insert_string("c");  // the gap now splits the text inside the word
  Fput_text_property(make_fixnum(3), make_fixnum(4), Qsyntax_table, form("(2)"), Qnil);
  re_match_object = Qnil;
  pattern plain("\\w+\\>");
  EXPECT_EQ(buffer_search(plain), "0-2");
  parse_sexp_lookup_properties = true;
  syntax_propertize__done = 1000;
  pattern prop("\\w+\\>");
  EXPECT_EQ(buffer_search(prop), "0-5");
  parse_sexp_lookup_properties = false;

  // A greedy loop that what follows cannot share becomes a loop that never gives back.
  pattern excl("a*b");
  ASSERT_EQ(search(excl, "aac aab"), "4-7");
  EXPECT_EQ(disassemble_pattern(&excl.cp), "0 fail_jump_keep_pos @9\n3 exactn \"a\"\n6 jump @3\n9 exactn \"b\"\n12 accept\n");
  pattern shared("a*a");
  ASSERT_EQ(search(shared, "aaa"), "0-3");
  EXPECT_EQ(shared.cp.code[0], fail_jump);
}

// Which greedy loops run without giving back: after one search the loop's
// first operation has rewritten itself, and the match is the one the
// backtracking form finds (a loop wrongly judged exclusive misses it).
TEST_F(Regex, ExclusiveLoopsNeverGiveBack) {
  lisp_object table = Fmake_category_table();
  Fdefine_category(make_fixnum('V'), build_string("vowel"), table);
  Fmodify_category_entry(make_fixnum('a'), make_fixnum('V'), table, Qnil);
  Fset_buffer(Fget_buffer_create(build_string("regex-exclusive"), Qnil));
  Fset_category_table(table);
  struct {
    const char *re, *text, *expect;
    bool keep, mb = false, posix = false;
  } cases[] = {
      {"a*b", "aab", "0-3", true},
      {"a*a", "aaa", "0-3", false},
      {"xa*", "xaa", "0-3", true},
      {"xa*", "xaa", "0-3", false, false, true},  // no accept follows a POSIX pattern
      {"a*\\(?:^b\\)", "aab", "none", true},  // the assertion decides nothing, the b does
      {"a*\\(?:^\\)", "aa", "0-0", false},
      {"a*\\`", "a", "0-0", false},
      {"a*$", "aa\n", "0-2", true},
      {"\n*$", "\n\n", "0-2", false},
      {"a*\\'", "aa", "0-2", true},
      {"a*\\b", "aa-", "0-2", false},
      {"[ab]*[^abc]", "abd", "0-3", true},
      {"[ab]*[^a]", "abb", "0-3", false},
      {"[ab]*c", "abc", "0-3", true},
      {"[ab]*b", "abb", "0-3", false},
      {"a*[bc]", "aac", "0-3", true},
      {"a*[a-c]", "aaa", "0-3", false},
      {"[ab]*[cd]", "bad", "0-3", true},
      {"[ab]*[bd]", "abb", "0-3", false},
      {"[^ab]*a", "xya", "0-3", true},
      {"[^ab]*[ab]", "xyb", "0-3", true},
      {"[^a]*[ab]", "xbb", "0-3", false},
      {"[^a]*\\(?:b\\|c\\)", "bcb", "0-3", false},
      {"[^b]*[[:alpha:]]", "xx", "0-2", false},
      {".*\n", "ab\n", "0-3", true},
      {".*a", "aaa", "0-3", false},
      {"\\w*\\>", "ab c", "0-2", true},
      {"\\W*\\<", "-- a", "0-3", true},
      {"\\W*\\>", "--", "none", false},
      {"\\w*\\_>", "ab c", "0-2", true},
      {"\\W*\\_<", " -x", "0-1", false},  // giving back the - starts a symbol
      {"\\S_*\\_<", "ab", "0-0", false},
      {"\\sw*\\s-", "ab c", "0-3", false},
      {"\\S-*\\s-", "ab c", "0-3", true},
      {"\\cV*\\CV", "aab", "0-3", true},
      {"\\cV*\\cV", "aaa", "0-3", false},
      {"\\CV*\\cV", "bba", "0-3", true},
      {"a*\\(b\\|c\\)", "aac", "0-3 2-3", true},
      {"a*\\(b\\|a\\)", "aaa", "0-3 2-3", false},
      {"a*\\(?:b\\|\\)", "aa", "0-2", true},
      {"a*\\(?:\\b\\|\\)c", "aac", "0-3", true},
      {"\\(a*\\)b", "aab", "0-3 0-2", true},
      {"\\(b\\)a*\\1", "baab", "0-4 0-1", false},
      {"\\(?:a*b\\)*a", "abba", "0-4", true},
      {"é*è", "ééè", "0-6", true, true},
      {"é*é", "ééé", "0-6", false, true},
      {"[é-ë]*[a-z]", "éêx", "0-5", true, true},
      {"[a-z]*[é-ë]", "xé", "0-3", false, true},  // a range table reaches past the bitmap
  };
  for (auto &c : cases) {
    pattern p(c.re, c.mb, c.posix);
    ASSERT_EQ(p.err, nullptr) << c.re;
    EXPECT_EQ(search(p, c.text, c.mb), c.expect) << c.re << " on " << c.text;
    std::string code = disassemble_pattern(&p.cp);
    EXPECT_EQ(code.find("fail_jump_smart"), std::string::npos) << c.re << "\n" << code;
    EXPECT_EQ(code.find("fail_jump_keep_pos") != std::string::npos, c.keep) << c.re << "\n" << code;
  }
  // A multibyte pattern's raw byte, in a set and after it, over unibyte text.
  pattern raw("[\xC0\x80-\xC1\xBF]*\xC1\xA9", true);
  EXPECT_EQ(search(raw, "\xE9\xE9", false), "0-2");
  EXPECT_EQ(disassemble_pattern(&raw.cp).find("fail_jump_keep_pos"), std::string::npos);
}

// The fastmap holds what a match may start with, and no usable fastmap
// exists where the start cannot be told.
TEST_F(Regex, FastmapsOfFirstOperations) {
  struct {
    const char *re, *text, *expect, *starts;  // starts null: no usable fastmap
    bool mb = false;
  } cases[] = {
      {"[ab]", "xb", "1-2", "ab"},
      {"a\\{2,\\}b", "xaab", "1-4", "a"},
      {"a\\{0,2\\}b", "xab", "1-3", "ab"},
      {"\\(?:a\\{2\\}\\)\\{2\\}", "xaaaa", "1-5", "a"},
      {"x*\\(y\\|z\\)", "wz", "1-2 1-2", "xyz"},
      {"\\(\\)\\1b", "ab", "1-2 1-1", "b"},
      {"\\`a\\|b", "cb", "1-2", "ab"},
      {"\\bfoo", "a foo", "2-5", "f"},
      {".", "\na", "1-2", nullptr},
      {"\\sw", "-a", "1-2", nullptr},
      {"a*", "b", "0-0", nullptr},
  };
  for (auto &c : cases) {
    pattern p(c.re, c.mb);
    ASSERT_EQ(p.err, nullptr) << c.re;
    EXPECT_EQ(search(p, c.text, c.mb), c.expect) << c.re;
    if (!c.starts) {
      EXPECT_TRUE(p.cp.may_match_empty) << c.re;
      continue;
    }
    std::string starts;
    for (int b = 0; b < 256; b++)
      if (p.fastmap[b]) starts += char(b);
    EXPECT_FALSE(p.cp.may_match_empty) << c.re;
    EXPECT_EQ(starts, c.starts) << c.re;
  }
  // A negated set starts with every byte but its own, lead bytes included.
  pattern neg("[^a]");
  ASSERT_EQ(search(neg, "ab"), "1-2");
  for (int b = 0; b < 256; b++) EXPECT_EQ(neg.fastmap[b] != 0, b != 'a') << b;
  // A range of non-ASCII characters starts with the lead bytes of its ends.
  pattern range("[à-ü]", true);
  ASSERT_EQ(search(range, "aé", true), "1-3");
  EXPECT_TRUE(range.fastmap[0xC3]);
  EXPECT_FALSE(range.fastmap[0xE4]);
  // A class reaches every multibyte character: all lead bytes.
  pattern cls("[[:nonascii:]]", true);
  ASSERT_EQ(search(cls, "-中", true), "1-4");
  for (int b = 0; b < 256; b++) EXPECT_EQ(cls.fastmap[b] != 0, b >= 0xC0 && b <= 0xF8) << b;
}

// Category operators over unibyte and multibyte text, through the fastmap
// and without it.  A byte from 128 up in unibyte text is a raw byte, whose
// categories are not those of the Latin character of the same code.
TEST_F(Regex, CategoryOperators) {
  lisp_object table = Fmake_category_table();
  for (int k : {'V', 'H'}) Fdefine_category(make_fixnum(k), build_string("test"), table);
  for (int c : {int('a'), int('e'), int('o'), 0xB5}) Fmodify_category_entry(make_fixnum(c), make_fixnum('V'), table, Qnil);
  Fmodify_category_entry(Fcons(make_fixnum(0x4E00), make_fixnum(0x4E0F)), make_fixnum('H'), table, Qnil);
  Fset_buffer(Fget_buffer_create(build_string("regex-category"), Qnil));
  Fset_category_table(table);
  struct {
    const char *re, *text, *expect;
    bool mb;
  } cases[] = {
      {"\\cV+", "xyaeb", "2-4", false},
      {"\\CV+", "aexyo", "2-4", false},
      {"\\cV\\CV\\cV", "aaxoe", "1-4", false},
      {"b\\cV", "bxbo", "2-4", false},
      {"\\cV", "\xB5", "none", false},
      {"\\CV", "a\xB5", "1-2", false},
      {"\\cV", "xµ", "1-3", true},
      {"\\CV", "aµ", "none", true},
      {"\\cH+", "a一丁x", "1-7", true},
      {"\\CH\\cH", "一x丁", "3-7", true},
      {"[a-z]\\cH", "一a丁", "3-7", true},
      {"\\c~", "a", "none", false},  // no character has an undefined category
      {"\\C~", "a", "0-1", false},
  };
  for (auto &c : cases)
    for (bool use_fastmap : {true, false}) {
      pattern p(c.re, c.mb, false, Qnil, nullptr, use_fastmap);
      ASSERT_EQ(p.err, nullptr) << c.re;
      EXPECT_EQ(search(p, c.text, c.mb), c.expect) << c.re << " on " << c.text << " fastmap " << use_fastmap;
    }
}

// Hostile patterns in a thread with a 256 KiB stack.
void *hostile(void *out) {
  auto *ok = static_cast<bool *>(out);
  std::string alts;
  for (int i = 0; i < 2000; i++) alts += "w" + std::to_string(i) + "\\|";
  alts += "zz";
  std::string nest;
  for (int i = 0; i < 200; i++) nest += "\\(?:a*";
  for (int i = 0; i < 200; i++) nest += "\\)*";
  std::string text(20000, 'a');
  text += "w1999";
  compiled_pattern cp{};
  char fastmap[256];
  cp.fastmap = fastmap;
  bool good = !rpl_re_compile_pattern(alts.data(), ptrdiff_t(alts.size()), false, nullptr, &cp);
  good = good && rpl_re_search(&cp, text.data(), ptrdiff_t(text.size()), 0, ptrdiff_t(text.size()), nullptr) ==
                     ptrdiff_t(text.size()) - 5;
  compiled_pattern np{};
  good = good && !rpl_re_compile_pattern(nest.data(), ptrdiff_t(nest.size()), false, nullptr, &np);
  good = good && rpl_re_search(&np, text.data(), 2000, 0, 0, nullptr) == 0;
  xfree(cp.code);
  xfree(np.code);
  *ok = good;
  return nullptr;
}

TEST_F(Regex, HostilePatternsStayOnASmallStack) {
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, 256 * 1024);
  pthread_t th;
  bool ok = false;
  ASSERT_EQ(pthread_create(&th, &attr, hostile, &ok), 0);
  pthread_join(th, nullptr);
  pthread_attr_destroy(&attr);
  EXPECT_TRUE(ok);
}

// --- Quitting ---------------------------------------------------------------------------------

void request_quit(atimer *) { Vquit_flag = Qt; }

// Each of these runs for many seconds unless a quit stops it: the matcher
// must act on a quit requested from a timer signal while it backtracks.
// (A set ends the pattern: a literal there would tell the search at once
// that no match can hold it.)
TEST_F(Regex, QuitFromATimerEndsARunawayMatch) {
  init_atimer();
  const char *forms[] = {
      R"((string-match "\\(a*\\)*[bc]" (make-string 27 97)))",
      R"((save-current-buffer (set-buffer (get-buffer-create " runaway")) (erase-buffer)
           (insert (make-string 27 97)) (goto-char 1) (re-search-forward "\\(a*\\)*[bc]" nil t)))",
  };
  for (const char *form : forms) {
    Vquit_flag = Qnil;  // a quit the last form ignored must not stop this one early
    start_atimer(ATIMER_RELATIVE, {0, 50'000'000}, request_quit, nullptr);
    struct timespec start = current_timespec();
    std::string result = value_or_error(form);
    struct timespec took = timespec_sub(current_timespec(), start);
    EXPECT_EQ(result, "error (quit)") << form;
    EXPECT_LT(took.tv_sec, 3) << form;
  }
  turn_on_atimers(false);
}

}  // namespace
