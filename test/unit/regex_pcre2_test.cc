// The regular-expression engine against PCRE2 on generated patterns of the
// syntax both share (literals, any-character, bracket sets, greedy and lazy
// loops, intervals, groups, alternation, back references, line anchors) over
// generated texts: the same match, span and groups.  The seed is fixed, so a
// failure names a pattern and text that reproduce it.
#include <gtest/gtest.h>

// Each round builds one random pattern in both syntaxes at once, then several short texts, and
// runs both engines on each pair. Building recurses from alternation through branch and quantified
// to atom, which returns to alternation for a group; every step extends both spellings together
// and tracks whether the result can be empty. The two runners reduce their engine's answer to the
// same string form, so the test just compares strings. All choices draw on one random sequence, so
// adding, dropping or reordering a draw changes the patterns and texts after it.
#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <random>
#include <string>
#include <vector>

#include "alloc.h"
#include "lisp_world.h"
#include "regex-rerid.h"

namespace {

// One pattern in the two syntaxes.
struct piece {
  std::string ours, theirs;
  bool nullable;  // may match the empty string
};

// Patterns whose loops never repeat an empty match: what an empty
// iteration records is where engines may rightly differ.
struct generator {
  std::mt19937 rng{53};
  int groups = 0;
  // Numbers of the groups whose closing parenthesis is already written, the only ones a back
  // reference may name.
  std::vector<int> closed;

  int pick(int n) { return int(rng() % unsigned(n)); }

  piece atom(int depth) {
    static const char *const sets[] = {"[ab]", "[^a]", "[a-c]", "[bc]", "[^bc]", "[^\n]"};
    // From depth 3 on the group cases drop out, which ends the recursion: groups nest at most
    // three deep.
    int k = pick(depth < 3 ? 10 : 7);
    if (k < 4) {
      std::string c(1, "abc"[pick(3)]);
      return {c, c, false};
    }
    if (k == 4) return {".", ".", false};
    if (k == 5) {
      std::string s = sets[pick(6)];
      return {s, s, false};
    }
    if (k == 6) {
      if (closed.empty()) return {"b", "b", false};
      std::string n = std::to_string(closed[size_t(pick(int(closed.size())))]);
      // Counts as nullable because the group it names may have matched nothing, so quantified puts
      // no loop on it.
      return {"\\" + n, "\\" + n, true};
    }
    bool capture = groups < 9 && pick(3) != 0;
    // The number is taken before the inside is generated, since groups count by opening
    // parenthesis, but it joins closed only afterwards. With one group inside another, the outer
    // is 1, the inner 2, and closed becomes 2, 1.
    int number = capture ? ++groups : 0;
    piece inner = alternation(depth + 1);
    if (capture) closed.push_back(number);
    return {(capture ? "\\(" : "\\(?:") + inner.ours + "\\)", (capture ? "(" : "(?:") + inner.theirs + ")",
            inner.nullable};
  }

  piece quantified(int depth) {
    piece a = atom(depth);
    if (a.nullable || pick(5) < 3) return a;
    static const char *const ops[] = {"*", "+", "?", "*?", "+?", "??"};
    int k = pick(9);
    if (k < 6) return {a.ours + ops[k], a.theirs + ops[k], ops[k][0] != '+'};
    // n is above m, so the exact form repeats at least once. With m 0 and n 2 the bodies are
    // "0,2", "2" and "0,", and only the exact one cannot be empty.
    int m = pick(3), n = m + 1 + pick(2);
    std::string body = k == 6 ? std::to_string(m) + "," + std::to_string(n)
                       : k == 7 ? std::to_string(n)
                                : std::to_string(m) + ",";
    return {a.ours + "\\{" + body + "\\}", a.theirs + "{" + body + "}", m == 0 && k != 7};
  }

  piece branch(int depth) {
    piece b{"", "", true};
    if (pick(8) == 0) b = {"^", "^", true};
    for (int i = 1 + pick(3); i > 0; i--) {
      piece q = quantified(depth);
      // A sequence can be empty only if each part can, hence the starting value of true.
      b = {b.ours + q.ours, b.theirs + q.theirs, b.nullable && q.nullable};
    }
    if (pick(8) == 0) b = {b.ours + "$", b.theirs + "$", b.nullable};
    return b;
  }

  piece alternation(int depth) {
    piece a = branch(depth);
    for (int i = pick(4) == 0 ? 1 + pick(2) : 0; i > 0; i--) {
      piece b = branch(depth);
      a = {a.ours + "\\|" + b.ours, a.theirs + "|" + b.theirs, a.nullable || b.nullable};
    }
    return a;
  }

  piece pattern() {
    groups = 0;
    closed.clear();
    return alternation(0);
  }

  std::string text() {
    std::string t;
    for (int n = pick(16); n > 0; n--) t += "aabbc\n"[pick(6)];
    return t;
  }
};

// "start-end" of the match and each group ("-" unset), or "none".
std::string ours(const std::string &re, const std::string &text, std::string *error) {
  compiled_pattern cp{};
  char fastmap[256];
  cp.fastmap = fastmap;
  if (const char *e = rpl_re_compile_pattern(re.data(), ptrdiff_t(re.size()), false, nullptr, &cp)) {
    *error = e;
    xfree(cp.code);
    return "";
  }
  cp.text_multibyte = false;
  search_regs regs{0, nullptr, nullptr};
  rpl_re_set_registers(&cp, &regs, 0, nullptr, nullptr);
  ptrdiff_t n = ptrdiff_t(text.size());
  ptrdiff_t at = rpl_re_search(&cp, text.data(), n, 0, n, &regs);
  std::string out = "none";
  if (at >= 0) {
    out.clear();
    // Slot 0 is the whole match, so the loop includes the group count itself. "\(a\)\|\(b\)" on
    // "b" gives "0-1 - 0-1".
    for (ptrdiff_t i = 0; i <= cp.pattern_groups; i++) {
      if (i) out += " ";
      out += regs.group_start[i] < 0 ? "-"
                                     : std::to_string(regs.group_start[i]) + "-" + std::to_string(regs.group_end[i]);
    }
  }
  xfree(regs.group_start);
  xfree(regs.group_end);
  xfree(cp.code);
  return out;
}

std::string theirs(const std::string &re, const std::string &text, std::string *error) {
  int code;
  PCRE2_SIZE offset;
  pcre2_compile_context *cc = pcre2_compile_context_create(nullptr);
  // PCRE2's default newline is chosen when the library is built; setting it keeps the anchors and
  // "." tied to "\n".
  pcre2_set_newline(cc, PCRE2_NEWLINE_LF);
  // Without PCRE2_ALT_CIRCUMFLEX, a multiline "^" would not match after a newline that ends the
  // text.
  pcre2_code *p = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(re.data()), re.size(),
                                PCRE2_MULTILINE | PCRE2_ALT_CIRCUMFLEX, &code, &offset, cc);
  pcre2_compile_context_free(cc);
  if (!p) {
    PCRE2_UCHAR msg[256];
    pcre2_get_error_message(code, msg, sizeof msg);
    *error = reinterpret_cast<char *>(msg);
    return "";
  }
  uint32_t groups;
  pcre2_pattern_info(p, PCRE2_INFO_CAPTURECOUNT, &groups);
  pcre2_match_data *md = pcre2_match_data_create_from_pattern(p, nullptr);
  int rc = pcre2_match(p, reinterpret_cast<PCRE2_SPTR>(text.data()), text.size(), 0, 0, md, nullptr);
  std::string out = "none";
  if (rc >= 0) {
    PCRE2_SIZE *ov = pcre2_get_ovector_pointer(md);
    out.clear();
    for (uint32_t i = 0; i <= groups; i++) {
      if (i) out += " ";
      // rc is one more than the highest group set, so "(a)|(b)" on "a" gives 2 and group 2 prints
      // as "-".
      bool set = int(i) < rc && ov[2 * i] != PCRE2_UNSET;
      out += set ? std::to_string(ov[2 * i]) + "-" + std::to_string(ov[2 * i + 1]) : "-";
    }
  } else if (rc != PCRE2_ERROR_NOMATCH) {
    *error = "match error " + std::to_string(rc);
  }
  pcre2_match_data_free(md);
  pcre2_code_free(p);
  return out;
}

TEST(RegexPcre2, AgreesOnGeneratedPatterns) {
  ensure_lisp_world();
  re_match_object = Qt;
  generator g;
  int compared = 0, matched = 0, failures = 0;
  // The failure limit is tested between patterns, so a run can report up to 15.
  for (int i = 0; i < 3000 && failures < 10; i++) {
    piece p = g.pattern();
    for (int j = 0; j < 6; j++) {
      std::string text = g.text(), e1, e2;
      std::string a = ours(p.ours, text, &e1), b = theirs(p.theirs, text, &e2);
      // A runner that fails returns an empty string, and two of those would compare equal, so
      // errors are checked first.
      ASSERT_EQ(e1, "") << p.ours;
      ASSERT_EQ(e2, "") << p.theirs;
      compared++;
      matched += b != "none";
      if (a != b) {
        failures++;
        ADD_FAILURE() << "pattern " << p.ours << " (" << p.theirs << ") on \"" << text << "\": ours " << a
                      << ", PCRE2 " << b;
      }
    }
  }
  // The generator must exercise both outcomes, or the comparison proves little.
  EXPECT_GT(matched, compared / 4);
  // Over the full 18000 comparisons, matches must number more than 4500 and fewer than 16200.
  EXPECT_LT(matched, compared - compared / 10);
}

}  // namespace
