// The search's shortcuts (a literal every match holds, looked for before a
// start is tried; loops that need no failure point per character; literal
// alternatives picked by their first byte) against the same engine with
// them switched off: every match of tables of patterns and generated ones,
// over ASCII, multibyte and unibyte text, folded or not, in two pieces,
// forward and backward, within bounds.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "alloc.h"
#include "buffer.h"
#include "chartab.h"
#include "insdel.h"
#include "lisp_world.h"
#include "regex-rerid.h"
#include "syntax.h"

namespace {

struct mode {
  bool pattern_mb, text_mb, fold, posix;
};

const mode modes[] = {
    {false, false, false, false}, {true, true, false, false}, {true, true, true, false},
    {false, false, true, false},  {true, false, false, false}, {false, true, false, false},
    {true, true, false, true},
};

// A's to Z's folded, and two non-ASCII characters folded onto ASCII (the
// Kelvin sign onto k) and onto each other, so that translation can make a
// byte match that the pattern does not show.
lisp_object fold_table() {
  // The root is the static itself, which outlives every collection.
  static lisp_object table = Qnil;
  if (NILP(table)) {
    table = Fmake_char_table(Qnil, Qnil);
    staticpro(&table);
    for (int c = 'A'; c <= 'Z'; c++) CHAR_TABLE_SET(table, c, make_fixnum(c + 32));
    CHAR_TABLE_SET(table, 0x212A, make_fixnum('k'));
    CHAR_TABLE_SET(table, 0xC9, make_fixnum(0xE9));
  }
  return table;
}

struct bounds {
  ptrdiff_t split, start, range, stop;  // split -1: one piece
};

// The outcome of one search: "none", "overflow", or the spans of the match
// and its groups.
std::string search_once(const std::string &re, const std::string &text, const mode &m, bool optimize,
                        const bounds &b, std::string *error = nullptr) {
  compiled_pattern cp{};
  char fastmap[256];
  cp.fastmap = fastmap;
  cp.pattern_multibyte = m.pattern_mb;
  cp.translate = m.fold ? fold_table() : Qnil;
  if (const char *e = rpl_re_compile_pattern(re.data(), ptrdiff_t(re.size()), m.posix, nullptr, &cp)) {
    if (error) *error = e;
    xfree(cp.code);
    return "error";
  }
  cp.text_multibyte = m.text_mb;
  search_regs regs{0, nullptr, nullptr};
  rpl_re_set_registers(&cp, &regs, 0, nullptr, nullptr);
  bool saved = rerid_re_optimize;
  rerid_re_optimize = optimize;
  ptrdiff_t n = ptrdiff_t(text.size());
  ptrdiff_t at = b.split < 0 ? rpl_re_search_2(&cp, nullptr, 0, text.data(), n, b.start, b.range, &regs, b.stop)
                             : rpl_re_search_2(&cp, text.data(), b.split, text.data() + b.split, n - b.split,
                                               b.start, b.range, &regs, b.stop);
  rerid_re_optimize = saved;
  std::string out = at == -1 ? "none" : at == -2 ? "overflow" : "";
  for (ptrdiff_t i = 0; at >= 0 && i <= cp.pattern_groups; i++)
    out += (i ? " " : "") + (regs.group_start[i] < 0 ? std::string("-")
                                                     : std::to_string(regs.group_start[i]) + "-" +
                                                           std::to_string(regs.group_end[i]));
  xfree(regs.group_start);
  xfree(regs.group_end);
  xfree(cp.code);
  return out;
}

// Whether O starts a character of TEXT in form M.
bool char_start(const std::string &text, ptrdiff_t o, const mode &m) {
  return !m.text_mb || o >= ptrdiff_t(text.size()) || (text[size_t(o)] & 0xC0) != 0x80;
}

// The bounds a search of TEXT is put through: the whole text forward and
// backward, from starts inside it, short ranges, an early stop, and the
// same again with the text split in two.
std::vector<bounds> bounds_for(const std::string &text, const mode &m) {
  ptrdiff_t n = ptrdiff_t(text.size());
  std::vector<ptrdiff_t> splits{-1, n};
  std::vector<ptrdiff_t> starts{0, n};
  for (ptrdiff_t o = 1; o < n; o += 1 + n / 3)
    if (char_start(text, o, m)) starts.push_back(o);
  for (ptrdiff_t o = n / 2; o < n; o++)
    if (char_start(text, o, m)) {
      splits.push_back(o);
      break;
    }
  // Callers end ranges and stops on character starts.
  auto on_char = [&](ptrdiff_t o) {
    while (!char_start(text, o, m)) o++;
    return o;
  };
  std::vector<bounds> out;
  for (ptrdiff_t split : splits)
    for (ptrdiff_t s : starts) {
      ptrdiff_t mid = on_char(s + (n - s) / 2);
      out.push_back({split, s, n - s, n});
      out.push_back({split, s, -s, n});
      out.push_back({split, s, mid - s, n});
      out.push_back({split, s, n - s, mid});
      out.push_back({split, s, 0, n});
    }
  return out;
}

// Every outcome differs nowhere between the two engines; an overflow of the
// plain engine may have been avoided.  Returns the number of matches seen.
int compare(const std::string &re, const std::string &text, const mode &m) {
  int matches = 0;
  for (const bounds &b : bounds_for(text, m)) {
    std::string plain = search_once(re, text, m, false, b), fast = search_once(re, text, m, true, b);
    if (plain == "overflow") continue;
    matches += plain != "none";
    EXPECT_EQ(fast, plain) << "pattern " << re << " on \"" << text << "\" (pattern mb " << m.pattern_mb
                           << ", text mb " << m.text_mb << ", fold " << m.fold << ", posix " << m.posix
                           << ") split " << b.split << " start " << b.start << " range " << b.range << " stop "
                           << b.stop;
    if (fast != plain) return matches;
  }
  return matches;
}

class RegexShortcut : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ensure_lisp_world(); }
  void SetUp() override { re_match_object = Qt; }
};

const char *const table_patterns[] = {
    "thunder", "ing", "[a-z]+ing\\b", "[a-z]*ing", "[a-z]+ing", "\\w+ing", "[[:alpha:]]+ing", "[^a-z ]+ing",
    "\\b\\([a-z]+\\) \\1\\b", "\\([a-z]+\\) \\1", "x+x+y", "\\(x+x+\\)y", "\\(x+x+\\)+y", "\\(x+x+\\)\\{1,2\\}y",
    "x\\{2,\\}y", "\\(a\\|b\\)*c", "quartz\\|zephyr\\|banana", "the\\|then\\|hen", "\\(foo\\|bar\\)baz",
    "\\(?:foo\\|fo\\)o", "ab\\|a\\|", "[^ ]+ z", ".*é", ".+ng", "[é-ü]+s", "中\\|文", "中文\\|文", "[0-9]+\\.",
    "a.*b.*c", "\\(?:ab\\)+c", "\\_<foo", "^[a-z]+ing", "[a-z]+ing$", "[a-z]+\\'", "\\`[a-z]+ing", "[a-z]+\\=ing",
    "[a-z]+ \\(?:the\\|[a-z]\\)", "k+ing", "K", "é+s", "[[:space:]]*ing", "\\sw+ing", "[a-z]*?ing",
    "\\([a-z]\\)\\1\\1", "\\(an\\)\\{2,\\}", "[a-z]+\\(ing\\|ed\\)\\>", "[^x]*y", "\\(?:[a-z]+ \\)+z",
    "q[a-z]*z\\|z[a-z]*r", "ba\\(na\\)*", "\\(ba\\)?na", "[a-z]\\{2,3\\}ing", "a\\{0,2\\}ing", "\\(x*\\)*y",
    "[a-z]+king\\b", "\\(a*\\)*king",
    // Alternatives told apart by the byte a start holds: first bytes shared
    // or not, under groups, folded, multibyte, empty, with sets, anchors,
    // back references and loops after them.
    "quartz\\|zephyr\\|banana\\|pencil\\|orange\\|kingdom\\|silver\\|letter", "th\\|the\\|then\\|ba\\|x",
    "\\(?:king\\|K\\|thing\\)s?", "\\(kin\\|th\\)\\(g\\|e\\)", "café\\|über\\|中文\\|naïve", "é\\|e\\|ü",
    "the\\|\\|ing", "\\|the", "\\(?:\\|a\\)b", "\\(a\\|b\\)\\1", "\\(th\\|x\\)e\\1", "^the\\|ing$",
    "\\bthe\\|\\`a\\|ing\\'", "[tk]ing\\|.x\\|[^a-z]y", "x?y", "k?ing", "\\(?:th\\|e\\)+n", "\\(a\\|b\\)+c",
    "\\(?:the\\|xx\\)\\{2\\}", "\xc0\xa9\\|\xc1\x80z\\|ing",
};

const char *const table_texts[] = {
    "walking thing ring ing xxxxy xxx y",
    "the the then hen fooba foobaz barbaz fooo",
    "café caféing naïve über 中文 中 文 étés ééés",
    "quartz zephyr banana bananana nana ba\nthe lazy dog 1999. 20240 and",
    "Kingdom KING \xe2\x84\xaaing ÉTÉS Thunder thunder",
    "aaab abc aabbc xyxxy\nxxxxxxxxxy anan ananan",
    "",
    "ing",
    "\xc0\xa9ing \xc1\x80z",
    "walking wal\xe2\x84\xaaing WALKING aaa\xe2\x84\xaaING",
    "Then THE thethe xxthexx ab a b aab bba \xe2\x84\xaaINGS kings Café CAFÉ Über über naïve 中文\n",
};

// The table through every mode whose text is multibyte (or unibyte).
void compare_tables(bool text_multibyte) {
  int matches = 0, compared = 0;
  for (const char *re : table_patterns)
    for (const char *text : table_texts)
      for (const mode &m : modes) {
        if (m.text_mb != text_multibyte) continue;
        std::string t = text;
        // Bytes of 128 and up in unibyte text are raw bytes; multibyte text
        // is always in the internal form.
        std::string e;
        if (search_once(re, "", m, false, {-1, 0, 0, 0}, &e) == "error") {
          ADD_FAILURE() << re << ": " << e;
          continue;
        }
        matches += compare(re, t, m);
        compared++;
      }
  EXPECT_GT(matches, compared);  // a table that never matches proves little
}

TEST_F(RegexShortcut, TablesAgreeWithThePlainEngineInMultibyteText) { compare_tables(true); }
TEST_F(RegexShortcut, TablesAgreeWithThePlainEngineInUnibyteText) { compare_tables(false); }

// Every match in turn, as a search loop sees them: forward from the end of
// the last one, and backward from just before its start.
// With the compiled pattern CP, which keeps what it learns for later calls.
std::string all_matches_with(compiled_pattern &cp, const std::string &text, const mode &m, bool optimize,
                             bool backward) {
  search_regs regs{0, nullptr, nullptr};
  rpl_re_set_registers(&cp, &regs, 0, nullptr, nullptr);
  bool saved = rerid_re_optimize;
  rerid_re_optimize = optimize;
  ptrdiff_t n = ptrdiff_t(text.size()), pos = backward ? n : 0;
  std::string out;
  for (int guard = 0; guard <= n + 1; guard++) {
    ptrdiff_t at = rpl_re_search(&cp, text.data(), n, pos, backward ? -pos : n - pos, &regs);
    if (at < 0) {
      out += at == -2 ? "overflow" : "";
      break;
    }
    ptrdiff_t end = regs.group_end[0];
    out += std::to_string(at) + "-" + std::to_string(end) + " ";
    if (backward) {
      if (at == 0) break;
      pos = at - 1;
      while (!char_start(text, pos, m)) pos--;
    } else {
      pos = end > at ? end : end + 1;
      while (pos < n && !char_start(text, pos, m)) pos++;
      if (pos > n) break;
    }
  }
  rerid_re_optimize = saved;
  xfree(regs.group_start);
  xfree(regs.group_end);
  return out;
}

// A compiled pattern with its fastmap, freed with it.
struct kept_pattern {
  compiled_pattern cp{};
  char fastmap[256];
  kept_pattern(const std::string &re, const mode &m) {
    cp.fastmap = fastmap;
    cp.pattern_multibyte = m.pattern_mb;
    cp.translate = m.fold ? fold_table() : Qnil;
    EXPECT_EQ(rpl_re_compile_pattern(re.data(), ptrdiff_t(re.size()), m.posix, nullptr, &cp), nullptr) << re;
    cp.text_multibyte = m.text_mb;
  }
  ~kept_pattern() { xfree(cp.code); }
};

std::string all_matches(const std::string &re, const std::string &text, const mode &m, bool optimize,
                        bool backward) {
  kept_pattern k(re, m);
  return all_matches_with(k.cp, text, m, optimize, backward);
}

// Patterns and texts made of the pieces the shortcuts look at: literal
// words, sets and loops over them, groups with back references, word and
// line assertions, alternatives of words.
struct generator {
  std::mt19937 rng{76};
  int groups = 0;
  int pick(int n) { return int(rng() % unsigned(n)); }

  std::string atom(int depth) {
    static const char *const atoms[] = {
        "a", "b", "ing", "the", "x", "y", "é", "中", "[a-z]", "[^ ]", "[ab]", "[^a-z]", "[é-ü]", ".", "\\w", "\\W",
        "[[:alpha:]]", "[0-9]", " ", "K", "\\sw", "[xy]"};
    int k = pick(depth < 2 ? 30 : 24);
    if (k < 22) return atoms[k];
    if (k < 24) {
      static const char *const asserts[] = {"\\b", "\\<", "\\>", "^", "$", "\\B", "\\_<", "\\`"};
      return asserts[pick(8)];
    }
    if (k == 24 && groups > 0) return "\\" + std::to_string(1 + pick(groups));
    if (k < 27) {
      std::string alt = atom(depth + 1);
      for (int i = pick(4); i >= 0; i--) alt += "\\|" + word();
      return "\\(?:" + alt + "\\)";
    }
    bool capture = groups < 9;
    std::string inner = sequence(depth + 1);
    if (!capture) return "\\(?:" + inner + "\\)";
    groups++;
    return "\\(" + inner + "\\)";
  }
  std::string word() {
    static const char *const words[] = {"the", "then", "ing", "king", "thing", "foo", "fo", "中文", "é", "xx"};
    return words[pick(10)];
  }
  std::string quantified(int depth) {
    std::string a = atom(depth);
    static const char *const ops[] = {"*", "+", "?", "*?", "+?", "\\{1,2\\}", "\\{2,\\}", "\\{0,3\\}"};
    return pick(2) ? a : a + ops[pick(8)];
  }
  std::string sequence(int depth) {
    std::string s;
    for (int i = 1 + pick(4); i > 0; i--) s += quantified(depth);
    return s;
  }
  std::string pattern() {
    groups = 0;
    std::string p = sequence(0);
    if (pick(4) == 0) p += "\\|" + sequence(0);
    return p;
  }
  std::string text() {
    static const char *const pieces[] = {"the ", "thing", "ing ", "xxx", "y", "é", "中文 ", "king ", "K", "\n",
                                         "ab", "ba ", "1999 ", "então ", "fo", "o ", "\xe2\x84\xaa"};
    std::string t;
    for (int i = pick(12); i > 0; i--) t += pieces[pick(17)];
    return t;
  }
};

TEST_F(RegexShortcut, GeneratedPatternsFindTheSameMatches) {
  generator g;
  int compared = 0, matched = 0, failures = 0;
  for (int i = 0; i < 1500 && failures < 5; i++) {
    std::string re = g.pattern();
    const mode &m = modes[size_t(g.pick(int(sizeof modes / sizeof *modes)))];
    std::string e;
    if (search_once(re, "", m, false, {-1, 0, 0, 0}, &e) == "error") continue;  // e.g. a back reference too soon
    for (int j = 0; j < 4; j++) {
      std::string text = g.text();
      for (bool backward : {false, true}) {
        std::string plain = all_matches(re, text, m, false, backward);
        if (plain.find("overflow") != std::string::npos) continue;
        std::string fast = all_matches(re, text, m, true, backward);
        compared++;
        matched += !plain.empty();
        if (fast != plain) {
          failures++;
          ADD_FAILURE() << "pattern " << re << " on \"" << text << "\" (pattern mb " << m.pattern_mb << ", text mb "
                        << m.text_mb << ", fold " << m.fold << ", posix " << m.posix << ", "
                        << (backward ? "backward" : "forward") << "): plain " << plain << ", shortcuts " << fast;
        }
      }
    }
  }
  EXPECT_GT(matched, compared / 4);
  EXPECT_LT(matched, compared - compared / 10);
}

const char *const edge_patterns[] = {"\\b\\([a-z]+\\) \\1\\b", "\\<[a-z]+", "\\_<[a-z]+", "\\bx", "\\b[a-z-]+"};

// Changes to the current buffer's syntax between searches, each seen by a
// pattern kept from the searches before.
void change_syntax(int step) {
  switch (step) {
    case 1: Fmodify_syntax_entry(make_fixnum('-'), build_string("w"), Qnil); break;
    case 2: Fset_syntax_table(Fcopy_syntax_table(Qnil)); break;
    case 3:
      Fmodify_syntax_entry(make_fixnum('_'), build_string("w"), Qnil);
      Fmodify_syntax_entry(make_fixnum('a'), build_string("."), Qnil);
      break;
    case 4:
      // The table let go and collected: a new one may take its address.
      Fset_syntax_table(Fstandard_syntax_table());
      Fgarbage_collect();
      Fset_syntax_table(Fcopy_syntax_table(Qnil));
      break;
    case 5: Fmodify_syntax_entry(make_fixnum('0'), build_string("_"), Qnil); break;
  }
}

TEST_F(RegexShortcut, AKeptPatternFollowsSyntaxChangesBetweenSearches) {
  Fset_buffer(Fget_buffer_create(build_string("regex-shortcut-syntax"), Qnil));
  Fset_syntax_table(Fcopy_syntax_table(Qnil));
  const std::string texts[] = {"foo-bar bar-bar x-x and and-and ab_ab ab x0x x0 0x the the-the",
                               "é-x x-x 中文-中文 ab-ab ab"};
  for (const mode &m : {modes[0], modes[1]}) {
    std::vector<kept_pattern *> kept;
    for (const char *re : edge_patterns) kept.push_back(new kept_pattern(re, m));
    int differing = 0;
    std::vector<std::string> first;
    for (int step = 0; step <= 5; step++) {
      change_syntax(step);
      for (size_t i = 0; i < kept.size(); i++)
        for (const std::string &text : texts)
          for (bool backward : {false, true}) {
            std::string fast = all_matches_with(kept[i]->cp, text, m, true, backward);
            EXPECT_EQ(fast, all_matches(edge_patterns[i], text, m, false, backward))
                << edge_patterns[i] << " on \"" << text << "\" after change " << step;
            if (step == 0) first.push_back(fast);
            else differing += fast != first[(i * 2 + size_t(&text - texts)) * 2 + backward];
          }
    }
    EXPECT_GT(differing, 0);  // the changes do change matches
    for (kept_pattern *k : kept) delete k;
  }
}

// A kept pattern under a translation table that changes between searches,
// and searched in text of either form in turn: the alternatives it passes
// by for a byte follow the table as it is now.  The patterns may match the
// empty string, so that every start is tried, however the table folds.
TEST_F(RegexShortcut, AKeptPatternFollowsTranslationChangesBetweenSearches) {
  lisp_object table = Fmake_char_table(Qnil, Qnil);
  staticpro(&table);
  const char *const patterns[] = {"quartz\\|zephyr\\|[qz]ip\\|x*", "\\(quartz\\|zip\\)\\|zephyr\\|.y\\|"};
  const std::string text = "Quartz ZEPHYR zip Zip QIP qy Qy zephyr quartz";
  // Each step maps a letter, or unmaps it (the first changes nothing).  A
  // letter of the compiled pattern mapped to é still matches itself in
  // unibyte text, where é is no byte, and no more in multibyte text.
  const struct {
    int from, to;
  } steps[] = {{'x', 'x'}, {'Q', 'q'}, {'Z', 'z'}, {'Q', 'Q'}, {'I', 'i'}, {'P', 'p'},
               {'Y', 'y'}, {'Z', 'Z'}, {'q', 0xE9}, {'z', 0xE9}, {'q', 'q'}};
  for (const char *re : patterns)
    for (const mode &m : {modes[0], modes[1]}) {
      compiled_pattern cp{};
      char fastmap[256];
      cp.fastmap = fastmap;
      cp.pattern_multibyte = m.pattern_mb;
      cp.translate = table;
      ASSERT_EQ(rpl_re_compile_pattern(re, ptrdiff_t(strlen(re)), false, nullptr, &cp), nullptr) << re;
      int differing = 0;
      std::string before;
      for (auto &st : steps) {
        CHAR_TABLE_SET(table, st.from, st.from == st.to ? Qnil : make_fixnum(st.to));
        for (bool text_mb : {m.text_mb, !m.text_mb, m.text_mb}) {
          cp.text_multibyte = text_mb;
          mode tm = m;
          tm.text_mb = text_mb;
          for (bool backward : {false, true}) {
            std::string fast = all_matches_with(cp, text, tm, true, backward);
            EXPECT_EQ(fast, all_matches_with(cp, text, tm, false, backward))
                << re << " after mapping " << st.from << " to " << st.to << ", text mb " << text_mb
                << (backward ? ", backward" : "");
            if (!backward && text_mb == m.text_mb) {
              differing += !before.empty() && fast != before;
              before = fast;
            }
          }
        }
      }
      EXPECT_GT(differing, 3) << re;  // the changes do change matches
      for (auto &st : steps) CHAR_TABLE_SET(table, st.from, Qnil);
      xfree(cp.code);
    }
}

// Buffer text whose `syntax-table' properties make a word of what the
// buffer's table does not, read only while parse-sexp-lookup-properties is set.
TEST_F(RegexShortcut, SyntaxPropertiesAgreeWithThePlainEngine) {
  Fset_buffer(Fget_buffer_create(build_string("regex-shortcut-props"), Qnil));
  Fset_syntax_table(Fcopy_syntax_table(Qnil));
  insert_string("ab-cd ab-cd ef ef x-x x-y");
  set_point(10);
  insert_string("-");  // the gap splits the text
  Fput_text_property(make_fixnum(3), make_fixnum(4), Qsyntax_table, Fcons(make_fixnum(2), Qnil), Qnil);
  Fput_text_property(make_fixnum(22), make_fixnum(23), Qsyntax_table, Fcons(make_fixnum(2), Qnil), Qnil);
  re_match_object = Qnil;
  syntax_propertize__done = 1000;
  auto buffer_matches = [](compiled_pattern &cp, bool optimize) {
    search_regs regs{0, nullptr, nullptr};
    cp.text_multibyte = true;
    rpl_re_set_registers(&cp, &regs, 0, nullptr, nullptr);
    const char *s1 = reinterpret_cast<const char *>(BEG_ADDR());
    ptrdiff_t size1 = GPT_BYTE - BEG_BYTE, size2 = Z_BYTE - GPT_BYTE, n = size1 + size2;
    const char *s2 = reinterpret_cast<const char *>(GPT_ADDR() + GAP_SIZE);
    bool saved = rerid_re_optimize;
    rerid_re_optimize = optimize;
    std::string out;
    for (ptrdiff_t pos = 0; pos <= n;) {
      ptrdiff_t at = rpl_re_search_2(&cp, s1, size1, s2, size2, pos, n - pos, &regs, n);
      if (at < 0) break;
      out += std::to_string(at) + "-" + std::to_string(regs.group_end[0]) + " ";
      pos = regs.group_end[0] > at ? regs.group_end[0] : regs.group_end[0] + 1;
    }
    rerid_re_optimize = saved;
    xfree(regs.group_start);
    xfree(regs.group_end);
    return out;
  };
  mode m{true, true, false, false};
  std::vector<kept_pattern *> kept;
  for (const char *re : edge_patterns) kept.push_back(new kept_pattern(re, m));
  std::string with[std::size(edge_patterns)], without[std::size(edge_patterns)];
  for (bool props : {false, true, false}) {
    parse_sexp_lookup_properties = props;
    for (size_t i = 0; i < kept.size(); i++) {
      kept_pattern fresh(edge_patterns[i], m);
      std::string fast = buffer_matches(kept[i]->cp, true);
      EXPECT_EQ(fast, buffer_matches(fresh.cp, false)) << edge_patterns[i] << " properties " << props;
      (props ? with : without)[i] = fast;
    }
  }
  parse_sexp_lookup_properties = false;
  int differing = 0;
  for (size_t i = 0; i < kept.size(); i++) differing += with[i] != without[i];
  EXPECT_GT(differing, 0);
  for (kept_pattern *k : kept) delete k;
}

// What the shortcuts are for: a catastrophic nest of loops on text without
// the letter every match needs ends at once, where the plain engine runs out
// of failure points.
TEST_F(RegexShortcut, AnAbsentLiteralEndsTheSearchBeforeBacktracking) {
  ptrdiff_t saved = rerid_re_max_failures;
  rerid_re_max_failures = 1000;
  std::string text(10000, 'x');
  mode m{false, false, false, false};
  struct {
    const char *re, *needed;
  } cases[] = {{"\\(x+x+\\)+y", "y"}, {"\\(x+x+\\)\\{1,2\\}y", "y"}, {"x*\\(x*\\)*z", "z"}};
  for (auto &c : cases) {
    bounds b{-1, 0, ptrdiff_t(text.size()), ptrdiff_t(text.size())};
    EXPECT_EQ(search_once(c.re, text, m, false, b), "overflow") << c.re;
    EXPECT_EQ(search_once(c.re, text, m, true, b), "none") << c.re;
    // With the letter there, the match is tried as before.
    std::string with = text + c.needed;
    bounds all{-1, 0, ptrdiff_t(with.size()), ptrdiff_t(with.size())};
    EXPECT_EQ(search_once(c.re, with, m, true, all), search_once(c.re, with, m, false, all)) << c.re;
  }
  rerid_re_max_failures = saved;
}

}  // namespace
