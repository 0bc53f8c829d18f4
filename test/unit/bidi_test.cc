// Bidirectional reordering: class lookup with overrides, mirrors and
// brackets, reading elements of strings and buffers, paragraph direction,
// level resolution, the visual walk and its cache, and conformance with the
// Unicode character test file.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <random>

#include <string>
#include <vector>

#include "alloc.h"
#include "bidi.h"
#include "buffer.h"
#include "character.h"
#include "chartab.h"
#include "data.h"
#include "insdel.h"
#include "lisp_world.h"
#include "lread.h"
#include "region-cache.h"
#include "xdisp.h"

#include <fribidi.h>

namespace {

class Bidi : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    ensure_lisp_world();
    ASSERT_TRUE(CHAR_TABLE_P(generated_property_table("bidi-class", "uni-bidi.ol")));
    ASSERT_TRUE(CHAR_TABLE_P(generated_property_table("mirroring", "uni-mirrored.ol")));
    ASSERT_TRUE(CHAR_TABLE_P(generated_property_table("bracket-type", "uni-brackets.ol")));
    bidi_initialize();
  }
};

// Encodes code points in the internal multibyte form.
std::string utf8(std::u32string_view text) {
  std::string out;
  for (char32_t c : text) {
    unsigned char buf[MAX_MULTIBYTE_LENGTH];
    out.append(reinterpret_cast<char *>(buf), size_t(CHAR_STRING(int(c), buf)));
  }
  return out;
}

bidi_it string_iterator(lisp_object s) {
  bidi_it it{};
  it.string_source.lisp_string = s;
  it.string_source.length = SCHARS(s);
  it.string_source.unibyte = !STRING_MULTIBYTE(s);
  it.level_stack[0].level = 0;
  bidi_init_it(0, 0, false, &it);
  return it;
}

lisp_object multibyte(std::u32string_view text) {
  std::string bytes = utf8(text);
  return make_multibyte_string(bytes.data(), ptrdiff_t(text.size()), ptrdiff_t(bytes.size()));
}

TEST_F(Bidi, ClassesOverridesAndCategories) {
  struct row {
    int ch;
    bidi_type plain;
    bidi_category category;
  } rows[] = {
      {'A', STRONG_L, STRONG},      {0x5D0, STRONG_R, STRONG},   {0x627, STRONG_AL, STRONG},
      {'7', WEAK_EN, WEAK},         {0x661, WEAK_AN, WEAK},      {0x200B, WEAK_BN, WEAK},
      {'\n', NEUTRAL_B, NEUTRAL},   {0x2029, NEUTRAL_B, NEUTRAL}, {'\t', NEUTRAL_S, NEUTRAL},
      {' ', NEUTRAL_WS, NEUTRAL},   {'!', NEUTRAL_ON, NEUTRAL},  {'+', WEAK_ES, WEAK},
      {'$', WEAK_ET, WEAK},         {',', WEAK_CS, WEAK},        {0x301, WEAK_NSM, WEAK},
      {0x202A, LRE, EXPLICIT_BC},   {0x202D, LRO, EXPLICIT_BC},  {0x202B, RLE, EXPLICIT_BC},
      {0x202E, RLO, EXPLICIT_BC},   {0x202C, PDF, EXPLICIT_BC},  {0x2066, LRI, EXPLICIT_BC},
      {0x2067, RLI, EXPLICIT_BC},   {0x2068, FSI, EXPLICIT_BC},  {0x2069, PDI, EXPLICIT_BC},
      {-1, NEUTRAL_B, NEUTRAL},     {0x10FFFD, STRONG_L, STRONG}, {0x110000, STRONG_L, STRONG},
      {0x3FFF80, STRONG_L, STRONG}, {0x3FFFFF, STRONG_L, STRONG},  // beyond Unicode, raw bytes
  };
  for (const row &r : rows) {
    SCOPED_TRACE(r.ch);
    EXPECT_EQ(bidi_get_type(r.ch, 0), r.plain);
    EXPECT_EQ(bidi_get_category(r.plain), r.category);
    // Overrides change every class but BN, B and the controls.
    bool fixed = r.plain == WEAK_BN || r.plain == NEUTRAL_B || bidi_get_category(r.plain) == EXPLICIT_BC;
    EXPECT_EQ(bidi_get_type(r.ch, 1), fixed ? r.plain : STRONG_L);
    EXPECT_EQ(bidi_get_type(r.ch, 2), fixed ? r.plain : STRONG_R);
    EXPECT_EQ(bidi_explicit_dir_char(r.ch), r.plain >= LRE && r.plain <= PDF);
    EXPECT_EQ(bidi_isolate_fmt_char(r.plain), r.plain >= LRI && r.plain <= PDI);
  }
  EXPECT_EQ(bidi_get_category(BIDI_UNKNOWN), UNKNOWN_BC);
  // The ASCII fast path agrees with the general lookup.
  lisp_object classes = uniprop_table(intern("bidi-class"));
  lisp_object mirrors = uniprop_table(intern("mirroring"));
  for (int c = 0; c < 128; c++) {
    EXPECT_EQ(bidi_get_type(c, 0), XFIXNUM(get_unicode_property(classes, c))) << c;
    lisp_object m = get_unicode_property(mirrors, c);
    EXPECT_EQ(bidi_mirror_char(c), FIXNUMP(m) && XFIXNUM(m) > 0 ? XFIXNUM(m) : c) << c;
  }
}

// Classes come from a memo of the basic plane: it agrees with the table
// everywhere and follows a change of the table at once.
TEST_F(Bidi, ClassMemoFollowsTheTable) {
  lisp_object classes = uniprop_table(intern("bidi-class"));
  for (int c = 0; c < 0x11000; c++) ASSERT_EQ(bidi_get_type(c, 0), XFIXNUM(get_unicode_property(classes, c))) << c;
  struct change {
    int ch;
    bidi_type to;
  } changes[] = {{'a', STRONG_R}, {0x5D0, STRONG_L}, {0xFFFF, WEAK_EN}, {0x10000, STRONG_AL}};
  for (const change &k : changes) {
    SCOPED_TRACE(k.ch);
    lisp_object old = CHAR_TABLE_REF(classes, k.ch);
    bidi_type before = bidi_get_type(k.ch, 0);
    ASSERT_NE(before, k.to);
    Fset_char_table_range(classes, make_fixnum(k.ch), make_fixnum(k.to));
    EXPECT_EQ(bidi_get_type(k.ch, 0), k.to);
    EXPECT_EQ(bidi_get_type(k.ch + 1, 0), XFIXNUM(get_unicode_property(classes, k.ch + 1)));
    Fset_char_table_range(classes, make_fixnum(k.ch), old);
    EXPECT_EQ(bidi_get_type(k.ch, 0), before);
  }
  // Bracket types are kept the same way.
  lisp_object brackets = uniprop_table(intern("bracket-type"));
  auto bracket_in_table = [&](int c) {
    lisp_object v = get_unicode_property(brackets, c);
    return FIXNUMP(v) && (XFIXNUM(v) == 2 || XFIXNUM(v) == 3) ? int(XFIXNUM(v)) : 1;
  };
  for (int c = 0; c < 0x11000; c++) ASSERT_EQ(bidi_paired_bracket_type(c), bracket_in_table(c)) << c;
  for (int ch : {int('<'), 0x5D0, 0x10000}) {
    SCOPED_TRACE(ch);
    lisp_object old = CHAR_TABLE_REF(brackets, ch);
    ASSERT_EQ(bidi_paired_bracket_type(ch), 1);
    Fset_char_table_range(brackets, make_fixnum(ch), make_fixnum(2));
    EXPECT_EQ(bidi_paired_bracket_type(ch), 2);
    Fset_char_table_range(brackets, make_fixnum(ch), old);
    EXPECT_EQ(bidi_paired_bracket_type(ch), 1);
  }
}

TEST_F(Bidi, MirrorsAndBrackets) {
  struct row {
    int ch, mirror, bracket;
  } rows[] = {{'(', ')', 2}, {')', '(', 3}, {'[', ']', 2}, {'}', '{', 3}, {'<', '>', 1},
              {'A', 'A', 1}, {0x2329, 0x232A, 2}, {0x232A, 0x2329, 3}, {0x5D0, 0x5D0, 1}, {-1, -1, 1}};
  for (const row &r : rows) {
    SCOPED_TRACE(r.ch);
    EXPECT_EQ(bidi_mirror_char(r.ch), r.mirror);
    EXPECT_EQ(bidi_paired_bracket_type(r.ch), r.bracket);
  }
  Vbidi_inhibit_bpa = Qt;
  for (const row &r : rows) EXPECT_EQ(bidi_paired_bracket_type(r.ch), 1) << r.ch;
  Vbidi_inhibit_bpa = Qnil;
}

TEST_F(Bidi, FetchReadsStringsAndSkipsIsolates) {
  lisp_object s = multibyte(U"a\u05D0\u2066b\u2068c\u2069\u2069z");
  bidi_it it = string_iterator(s);
  int64_t disp = -1, nb, nc;
  int kind = 0;
  EXPECT_EQ(bidi_fetch_char(1, 1, &disp, &kind, &it.string_source, nullptr, false, &nb, &nc), 0x5D0);
  EXPECT_EQ(nb, 2);
  EXPECT_EQ(nc, 1);
  // The LRI at 2 swallows the nested FSI..PDI and stops at its own PDI at 7.
  EXPECT_EQ(bidi_fetch_char_skip_isolates(2, 3, &disp, &kind, &it.string_source, nullptr, false, &nb, &nc),
            0x2069);
  EXPECT_EQ(nc, 6);
  EXPECT_EQ(nb, 3 + 1 + 3 + 1 + 3 + 3);
  EXPECT_EQ(bidi_fetch_char(9, 17, &disp, &kind, &it.string_source, nullptr, false, &nb, &nc), -1);
  EXPECT_EQ(nc, 1);
  // An unclosed isolate ends at the end of the text.
  lisp_object open = multibyte(U"\u2067ab");
  bidi_it it2 = string_iterator(open);
  EXPECT_EQ(bidi_fetch_char_skip_isolates(0, 0, &disp, &kind, &it2.string_source, nullptr, false, &nb, &nc), -1);
  // A unibyte string reads a high byte as a raw-byte character.
  lisp_object uni = make_unibyte_string("x\xE9", 2);
  bidi_it it3 = string_iterator(uni);
  EXPECT_EQ(bidi_fetch_char(1, 1, &disp, &kind, &it3.string_source, nullptr, false, &nb, &nc), 0x3FFFE9);
  EXPECT_EQ(nb, 1);
}

// Characters of every length of the internal form, at the edges of each
// length, and raw bytes (whose two-byte form has its own leads).
const std::u32string every_length = U"a\u007F\u0080\u00E9\u05D0\u07FF\u0800\u20AC\uFFFD\U00010000\U0001F600\U0010FFFF" +
                                    std::u32string{char32_t(0x3FFF7F), char32_t(0x3FFF80), char32_t(0x3FFFE9)} + U" z";

// Walks IT over TEXT, which it reads, and checks that each element is the
// character at its position, with that character's byte position and length.
void expect_walk_reads(bidi_it it, std::u32string_view text, int64_t first_charpos) {
  std::vector<int64_t> byte_of{0};
  for (char32_t c : text) {
    unsigned char buf[MAX_MULTIBYTE_LENGTH];
    byte_of.push_back(byte_of.back() + CHAR_STRING(int(c), buf));
  }
  int64_t first_byte = it.bytepos;
  size_t seen = 0;
  for (bidi_dir dir : {L2R, R2L}) {
    bidi_paragraph_init(dir, &it, false);
    while (seen <= 4 * text.size()) {
      bidi_move_to_visually_next(&it);
      if (it.ch == -1) break;
      size_t k = size_t(it.charpos - first_charpos);
      ASSERT_LT(k, text.size());
      EXPECT_EQ(it.ch, int(text[k])) << "at " << k;
      EXPECT_EQ(it.bytepos - first_byte, byte_of[k]) << "at " << k;
      EXPECT_EQ(it.nbytes, byte_of[k + 1] - byte_of[k]) << "at " << k;
      seen++;
    }
    bidi_init_it(first_charpos, first_byte, false, &it);
  }
  EXPECT_EQ(seen, 2 * text.size());
}

TEST_F(Bidi, WalkReadsCharactersOfEveryLength) {
  expect_walk_reads(string_iterator(multibyte(every_length)), every_length, 0);
}

TEST_F(Bidi, DisplayPropertyIsOneElement) {
  // A string, and a space, replacing characters 1..3 of the text.
  for (auto [spec, ch] : {std::pair{"\"X\"", 0xFFFC}, std::pair{"(space :width 2)", 0x2029}}) {
    lisp_object s = multibyte(U"a\u05D0\u05D1b");
    lisp_object value = Fcar(Fread_from_string(build_string(spec), Qnil, Qnil));
    Fput_text_property(make_fixnum(1), make_fixnum(3), Qdisplay, value, s);
    bidi_it it = string_iterator(s);
    int64_t nb, nc;
    EXPECT_EQ(bidi_fetch_char(0, 0, &it.display_string_pos, &it.display_string_kind, &it.string_source, nullptr,
                              false, &nb, &nc), 'a');
    EXPECT_EQ(it.display_string_pos, 1);  // found at once for the next element
    EXPECT_EQ(bidi_fetch_char(1, 1, &it.display_string_pos, &it.display_string_kind, &it.string_source, nullptr,
                              false, &nb, &nc), ch) << spec;
    EXPECT_EQ(nc, 2);
    EXPECT_EQ(nb, 4);
    EXPECT_EQ(bidi_fetch_char(3, 5, &it.display_string_pos, &it.display_string_kind, &it.string_source, nullptr,
                              false, &nb, &nc), 'b');
    // The Hebrew under the property is never seen: the paragraph is left to right.
    bidi_init_it(0, 0, false, &it);
    bidi_paragraph_init(NEUTRAL_DIR, &it, false);
    EXPECT_EQ(it.paragraph_direction, L2R);
    // A string shown by a display property has its own properties ignored.
    it = string_iterator(s);
    it.string_source.from_display_string = true;
    EXPECT_EQ(bidi_fetch_char(1, 1, &it.display_string_pos, &it.display_string_kind, &it.string_source, nullptr,
                              false, &nb, &nc), 0x5D0);
  }
}

TEST_F(Bidi, StringParagraphDirection) {
  struct row {
    std::u32string text;
    bidi_dir dir;
  } rows[] = {
      {U"", L2R},
      {U"abc \u05D0", L2R},
      {U"  \u05D0abc", R2L},
      {U"12 \u0627", R2L},           // digits are not strong
      {U"12 \u0661", L2R},           // nor are Arabic-Indic ones: no strong character at all
      {U"\u2067\u05D0\u2069a", L2R},  // an isolate's contents never decide
      {U"\u2066a\u2069\u05D0", R2L},
      {U"\u2068\u2066a\u2069\u2069!", L2R},
      {U"!\n\u05D0", R2L},  // one paragraph in a string
      {U"\u202Ba", L2R},     // embeddings do not isolate
  };
  for (const row &r : rows) {
    lisp_object s = multibyte(r.text);
    bidi_it it = string_iterator(s);
    bidi_paragraph_init(NEUTRAL_DIR, &it, false);
    EXPECT_EQ(it.paragraph_direction, r.dir) << SDATA(s);
    EXPECT_EQ(it.level_stack[0].level, r.dir == R2L ? 1u : 0u);
    EXPECT_EQ(it.level, r.dir == R2L ? 1 : 0);
    EXPECT_EQ(it.sos_type, r.dir == R2L ? STRONG_R : STRONG_L);
    EXPECT_FALSE(it.at_new_paragraph);
    // A given direction wins over the text.
    bidi_init_it(0, 0, false, &it);
    bidi_paragraph_init(r.text.empty() ? L2R : R2L, &it, false);
    EXPECT_EQ(it.paragraph_direction, r.text.empty() ? L2R : R2L);
  }
}

// The explicit level of every element of TEXT, in a paragraph of direction DIR.
std::vector<int> explicit_levels(std::u32string_view text, bidi_dir dir, bidi_it *out = nullptr) {
  bidi_it it = string_iterator(multibyte(text));
  bidi_paragraph_init(dir, &it, false);
  std::vector<int> levels;
  while (true) {
    int level = bidi_resolve_explicit(&it);
    if (it.ch == -1) break;
    levels.push_back(level);
  }
  if (out) *out = it;
  return levels;
}

TEST_F(Bidi, ExplicitLevelsAndIsolates) {
  struct row {
    std::u32string text;
    bidi_dir dir;
    std::vector<int> levels;
  } rows[] = {
      {U"a\u202Bb\u202Cc", L2R, {0, 1, 1, 1, 0}},         // the PDF's pop waits for the next element
      {U"a\u202Db\u202Cc", R2L, {1, 2, 2, 2, 1}},
      {U"a\u2067b\u2069c", L2R, {0, 0, 1, 0, 0}},         // initiator and PDI keep the outer level
      {U"\u2068\u05D0\u2069", L2R, {0, 1, 0}},             // FSI with a right-to-left first strong
      {U"\u2068a\u2069", R2L, {1, 2, 1}},
      {U"\u2068\u2066\u05D0\u2069b\u2069", L2R, {0, 2, 4, 2, 2, 0}},  // the nested isolate is skipped
      {U"\u2067\u202Aa\u2069b", L2R, {0, 2, 2, 0, 0}},   // PDI closes the embedding inside
      {U"\u2067\u202Cx\u2069", L2R, {0, 1, 1, 0}},        // PDF never pops an isolate
      {U"\u202Cx\u2069y", L2R, {0, 0, 0, 0}},             // unmatched PDF and PDI
      {U"\u202Ba\nb", L2R, {1, 1, 0, 0}},                  // B ends every embedding
  };
  for (const row &r : rows) {
    SCOPED_TRACE(SDATA(multibyte(r.text)));
    EXPECT_EQ(explicit_levels(r.text, r.dir), r.levels);
  }
}

TEST_F(Bidi, ExplicitLevelOverflow) {
  // N openers, a letter, N closers, a letter: the letter inside stops at 125
  // and the overflow is unwound by the matching closers.
  struct row {
    char32_t open, close;
    int n, inner;
  } rows[] = {{0x202B, 0x202C, 1, 1},    {0x202B, 0x202C, 63, 125},  {0x202B, 0x202C, 64, 125},
              {0x202B, 0x202C, 130, 125}, {0x202A, 0x202C, 62, 124},  {0x202A, 0x202C, 63, 124},
              {0x2067, 0x2069, 63, 125}, {0x2067, 0x2069, 200, 125}, {0x2066, 0x2069, 70, 124}};
  for (const row &r : rows) {
    SCOPED_TRACE(r.n);
    std::u32string text(size_t(r.n), r.open);
    text += U'x';
    text += std::u32string(size_t(r.n), r.close);
    text += U'y';
    bidi_it it;
    std::vector<int> levels = explicit_levels(text, L2R, &it);
    EXPECT_EQ(levels[size_t(r.n)], r.inner);
    EXPECT_EQ(levels.back(), 0);
    EXPECT_EQ(it.stack_top, 0);
    EXPECT_EQ(it.overflow_embeddings + it.overflow_isolates, 0);
    EXPECT_EQ(it.isolate_depth, 0);
  }
  // Alternating openers climb one level at a time to 125.
  std::u32string climb;
  for (int i = 0; i < 130; i++) climb += i % 2 ? U'\u202A' : U'\u202B';
  climb += U'x';
  EXPECT_EQ(explicit_levels(climb, L2R).back(), 125);
}

TEST_F(Bidi, WeakTypes) {
  constexpr bidi_type L = STRONG_L, R = STRONG_R, EN = WEAK_EN, AN = WEAK_AN, ON = NEUTRAL_ON, WS = NEUTRAL_WS,
                      BN = WEAK_BN;
  struct row {
    std::u32string text;
    bidi_dir dir;
    std::vector<bidi_type> types;
  } rows[] = {
      {U"1+2", R2L, {EN, EN, EN}},                 // W4
      {U"1+2", L2R, {L, L, L}},                    // W7 with sos L
      {U"1++2", R2L, {EN, ON, ON, EN}},
      {U"1,2,", R2L, {EN, EN, EN, ON}},
      {U"$$1", R2L, {EN, EN, EN}},                 // W5 looking ahead
      {U"1$$", R2L, {EN, EN, EN}},                 // W5 looking back
      {U"$ 1", R2L, {ON, WS, EN}},
      {U"\u06271", R2L, {R, AN}},                  // W2, W3
      {U"\u06271,2", R2L, {R, AN, AN, AN}},
      {U"\u0627$1", R2L, {R, ON, AN}},
      {U"\u0661,\u0661", R2L, {AN, AN, AN}},
      {U"\u0661,1", R2L, {AN, ON, EN}},
      {U"\u05D0\u0301", L2R, {R, R}},              // W1
      {U"\u0301a", R2L, {R, L}},                   // W1 at the start takes sos
      {U"!\u0301", L2R, {ON, ON}},
      {U"a\u2067b\u2069\u0301", R2L, {L, RLI, L, PDI, ON}},  // NSM after PDI
      {U"\u05D01", L2R, {R, EN}},
      {U"\u202E1a!", L2R, {BN, R, R, R}},           // override
  };
  for (const row &r : rows) {
    SCOPED_TRACE(SDATA(multibyte(r.text)));
    bidi_it it = string_iterator(multibyte(r.text));
    bidi_paragraph_init(r.dir, &it, false);
    std::vector<bidi_type> types;
    while (true) {
      bidi_type t = bidi_resolve_weak(&it);
      if (it.ch == -1) break;
      types.push_back(t);
    }
    EXPECT_EQ(types, r.types);
  }
}

// Resolved levels of every element of TEXT in logical order; -1 for the
// elements the display removes (embedding controls and BN).
std::vector<int> resolved_levels(std::u32string_view text, bidi_dir dir, int *paragraph_level = nullptr) {
  bidi_it it = string_iterator(multibyte(text));
  bidi_paragraph_init(dir, &it, false);
  if (paragraph_level) *paragraph_level = it.level_stack[0].level;
  std::vector<int> levels;
  while (true) {
    int level = bidi_level_of_next_char(&it);
    if (it.ch == -1) break;
    bidi_type c = bidi_get_type(it.ch, 0);
    levels.push_back(c == WEAK_BN || (c >= LRE && c <= PDF) ? -1 : level);
  }
  return levels;
}

TEST_F(Bidi, ResolvedLevels) {
  struct row {
    std::u32string text;
    bidi_dir dir;
    int paragraph;
    std::vector<int> levels;
  } rows[] = {
      {U"ab \u05D0\u05D1 cd", L2R, 0, {0, 0, 0, 1, 1, 0, 0, 0}},
      {U"\u05D0 ab \u05D1", NEUTRAL_DIR, 1, {1, 1, 2, 2, 1, 1}},     // N1 and N2
      {U"\u05D0 12 \u05D1", L2R, 0, {1, 1, 2, 2, 1, 1}},             // numbers count as R for neutrals
      {U"a 12 b", R2L, 1, {2, 2, 2, 2, 2, 2}},                         // W7 makes the digits L
      {U"\u0627 1,2", NEUTRAL_DIR, 1, {1, 1, 2, 2, 2}},                // AN with CS between
      {U"a\u202Bb\u202Cc", L2R, 0, {0, -1, 2, -1, 0}},
      {U"a \u2067b\u2069 c", L2R, 0, {0, 0, 0, 2, 0, 0, 0}},         // the isolate is one neutral
      {U"\u05D0 \u2066b\u2069 \u05D1", L2R, 0, {1, 1, 1, 2, 1, 1, 1}},
      {U"\u05D0\tb  ", R2L, 1, {1, 1, 2, 1, 1}},                      // L1: S and trailing whitespace
      {U"a\u202Eb c\u202Cd", L2R, 0, {0, -1, 1, 1, 1, -1, 0}},        // override
      {U"", L2R, 0, {}},
  };
  for (const row &r : rows) {
    SCOPED_TRACE(SDATA(multibyte(r.text)));
    int paragraph;
    EXPECT_EQ(resolved_levels(r.text, r.dir, &paragraph), r.levels);
    EXPECT_EQ(paragraph, r.paragraph);
  }
  EXPECT_EQ(bidi_resolve_neutral_1(WEAK_EN, STRONG_R, 0), STRONG_R);
  EXPECT_EQ(bidi_resolve_neutral_1(STRONG_L, WEAK_AN, 0), STRONG_L);
  EXPECT_EQ(bidi_resolve_neutral_1(STRONG_L, WEAK_AN, 1), STRONG_R);
}

TEST_F(Bidi, InitResetsTheIterator) {
  bidi_it it = string_iterator(multibyte(U"\u05D0b"));
  bidi_paragraph_init(NEUTRAL_DIR, &it, false);
  it.charpos = it.bytepos = 1;
  it.bracket_pair_end = 7;
  it.display_string_kind = 1;
  bidi_init_it(-1, -1, true, &it);
  EXPECT_EQ(it.charpos, 1);  // negative positions leave them alone
  EXPECT_EQ(it.nchars, -1);
  EXPECT_EQ(it.level, 1);  // the old base level
  EXPECT_TRUE(it.at_first_element && it.at_new_paragraph && it.on_window_frame);
  EXPECT_EQ(it.bracket_pair_end, -1);
  EXPECT_EQ(it.display_string_kind, 0);
  EXPECT_EQ(it.sos_type, STRONG_L);
  EXPECT_EQ(it.neutral_run_successor.charpos, -1);
}

class BidiBuffer : public Bidi {
 protected:
  void SetUp() override {
    old = Fcurrent_buffer();
    static int serial;
    std::string name = " bidi-" + std::to_string(serial++);
    Fset_buffer(Fget_buffer_create(build_string(name.c_str()), Qnil));
  }
  void TearDown() override {
    lisp_object b = Fcurrent_buffer();
    Fset_buffer(old);
    Fkill_buffer(b);
  }
  static bidi_it buffer_iterator(int64_t pos) {
    bidi_it it{};
    it.string_source.lisp_string = Qnil;
    bidi_init_it(pos, CHAR_TO_BYTE(pos), false, &it);
    return it;
  }
  lisp_object old;
};

TEST_F(BidiBuffer, DirectionFromBufferText) {
  std::string text = utf8(U"!! \u05D0\u05D1 abc\nxyz");
  insert_string(text.c_str());
  bidi_it it = buffer_iterator(5);
  EXPECT_EQ(bidi_fetch_char(4, CHAR_TO_BYTE(4), &it.display_string_pos, &it.display_string_kind,
                            &it.string_source, nullptr, false, &it.nbytes, &it.nchars),
            0x5D0);
  EXPECT_EQ(it.nbytes, 2);
  bidi_paragraph_init(NEUTRAL_DIR, &it, false);
  EXPECT_EQ(it.paragraph_direction, R2L);
  EXPECT_GE(bidi_nsearch_for_strong(), 4);
  // Starting on the newline that ends a line starts the search after it.
  it = buffer_iterator(10);
  EXPECT_EQ(FETCH_CHAR(CHAR_TO_BYTE(10)), '\n');
  bidi_paragraph_init(NEUTRAL_DIR, &it, false);
  EXPECT_EQ(it.paragraph_direction, R2L);  // the lines before are the same paragraph
  // An empty buffer is left to right.
  del_range(BEG, Z);
  it = buffer_iterator(1);
  bidi_paragraph_init(NEUTRAL_DIR, &it, true);
  EXPECT_EQ(it.paragraph_direction, L2R);
}

TEST_F(BidiBuffer, ParagraphsEndAtSeparatorLines) {
  // abc, a blank line, a right-to-left line, a blank line, a line of digits.
  std::string text = utf8(U"abc\n\n\u05D0\u05D1\n\n12\n");
  insert_string(text.c_str());
  auto at_end = [](int64_t pos) { return bidi_at_paragraph_end(pos, CHAR_TO_BYTE(pos)); };
  EXPECT_EQ(at_end(5), 0);   // the blank line separates
  EXPECT_EQ(at_end(1), -2);  // an ordinary line neither separates nor starts
  // Each paragraph finds its own direction; its start is after the blank line.
  bidi_it it = buffer_iterator(7);
  EXPECT_EQ(bidi_find_paragraph_start(7, CHAR_TO_BYTE(7)), CHAR_TO_BYTE(5));
  bidi_paragraph_init(NEUTRAL_DIR, &it, false);
  EXPECT_EQ(it.paragraph_direction, R2L);
  it = buffer_iterator(2);
  bidi_paragraph_init(NEUTRAL_DIR, &it, false);
  EXPECT_EQ(it.paragraph_direction, L2R);
  // The digits have no strong character: left to right by default, the
  // earlier paragraph's direction with NO_DEFAULT_P.
  struct {
    bool no_default;
    bidi_dir want;
  } digits[] = {{false, L2R}, {true, R2L}};
  for (auto &c : digits) {
    it = buffer_iterator(10);
    bidi_paragraph_init(NEUTRAL_DIR, &it, c.no_default);
    EXPECT_EQ(it.paragraph_direction, c.want) << c.no_default;
  }
  // A buffer-local separator replaces the default one: a match gives its length.
  Fset(intern("bidi-paragraph-separate-re"), build_string("ab"));
  EXPECT_EQ(at_end(1), 2);
  EXPECT_EQ(at_end(5), -1);  // the blank line still matches the start regexp
}

TEST_F(BidiBuffer, NoStrongCharacter) {
  insert_string("12 !! 34");
  for (bool no_default : {false, true}) {
    bidi_it it = buffer_iterator(3);
    bidi_paragraph_init(NEUTRAL_DIR, &it, no_default);
    EXPECT_EQ(it.paragraph_direction, L2R);  // at BEGV there is no earlier paragraph
  }
}

TEST_F(BidiBuffer, AParagraphSetUpDuringAWalkForgetsTheOldLevels) {
  // The display iterator sets a paragraph up afresh where the walk crosses
  // into it without delivering a newline (one that a display property
  // covers).  What the walk cached was resolved at the old base level:
  // taken as the new paragraph's, a run would be looked for that never ends
  // (at the end of the text) or the text after it come out of order.
  struct {
    std::u32string text;
    int steps;  // into the right-to-left paragraph
    std::vector<std::pair<int64_t, int>> rest;  // position and level
  } cases[] = {
      // Stopped on b at the far end of a left-to-right run: all of it cached.
      {U"\u0628 ab", 3, {}},
      {U"\u0628 ab \u062C cd", 3, {{5, 0}, {6, 1}, {7, 0}, {8, 0}, {9, 0}}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.text.size());
    del_range(BEG, Z);
    insert_string(utf8(c.text).c_str());
    bidi_it it = buffer_iterator(1);
    bidi_paragraph_init(NEUTRAL_DIR, &it, true);
    ASSERT_EQ(it.paragraph_direction, R2L);
    for (int i = 0; i < c.steps; i++) bidi_move_to_visually_next(&it);
    ASSERT_EQ(it.charpos, 4);
    ASSERT_EQ(it.level, 2);
    ASSERT_GT(bidi_cache_status().used, bidi_cache_status().start);
    bidi_paragraph_init(L2R, &it, true);
    ASSERT_EQ(bidi_cache_status().used, bidi_cache_status().start) << "the segment still holds the old levels";
    std::vector<std::pair<int64_t, int>> rest;
    for (int guard = 0; guard < 20; guard++) {
      bidi_move_to_visually_next(&it);
      if (it.ch == -1) break;
      rest.push_back({it.charpos, it.level});
    }
    EXPECT_EQ(it.ch, -1);
    EXPECT_EQ(it.level, 0);
    EXPECT_EQ(rest, c.rest);
  }
}

TEST_F(BidiBuffer, ParagraphCacheFollowsCacheLongScans) {
  for (int i = 0; i < 40; i++) insert_string("line of text\n");
  insert_string("\u05D0");
  int64_t last = Z - 1;
  BVAR(current_buffer, cache_long_scans) = Qt;
  EXPECT_EQ(bidi_find_paragraph_start(last, CHAR_TO_BYTE(last)), BEGV_BYTE);
  region_cache *cache = current_buffer->bidi_paragraph_cache;
  ASSERT_NE(cache, nullptr);
  intptr_t start;
  EXPECT_EQ(region_cache_backward(current_buffer, cache, last, &start), 1);  // the stretch is known
  EXPECT_EQ(start, BEGV);
  EXPECT_EQ(region_cache_fault(cache), nullptr);
  // From inside the known stretch the answer comes from the cache.
  int64_t mid = 14 * 20 + 1;
  EXPECT_EQ(bidi_find_paragraph_start(mid, CHAR_TO_BYTE(mid)), BEGV_BYTE);
  BVAR(current_buffer, cache_long_scans) = Qnil;
  EXPECT_EQ(bidi_find_paragraph_start(last, CHAR_TO_BYTE(last)), BEGV_BYTE);
  EXPECT_EQ(current_buffer->bidi_paragraph_cache, nullptr);  // freed when the setting is off
}

}  // namespace

namespace {

// One element delivered by the visual walk.
struct delivered {
  int64_t charpos;
  int level;
};

// Walks TEXT in visual order as the display iterator would, up to the end of
// the text; *PARAGRAPH gets the base level.
std::vector<delivered> visual_walk(lisp_object text, bidi_dir dir, int *paragraph = nullptr) {
  bidi_it it = string_iterator(text);
  bidi_paragraph_init(dir, &it, false);
  if (paragraph) *paragraph = it.level_stack[0].level;
  std::vector<delivered> out;
  for (int64_t guard = 0; guard <= 4 * SCHARS(text) + 4; guard++) {
    bidi_move_to_visually_next(&it);
    if (it.ch == -1) return out;
    out.push_back({it.charpos, it.level});
  }
  ADD_FAILURE() << "the walk does not end";
  return out;
}

}  // namespace

namespace {

std::vector<std::string> split(const std::string &s, char sep) {
  std::vector<std::string> out;
  size_t start = 0;
  while (true) {
    size_t e = s.find(sep, start);
    out.push_back(s.substr(start, e == std::string::npos ? e : e - start));
    if (e == std::string::npos) return out;
    start = e + 1;
  }
}


bool embedding_initiator(char32_t c) { return c == 0x202A || c == 0x202B || c == 0x202D || c == 0x202E; }

// Where this system's rules differ from the reference algorithm on purpose.
struct exception_rule {
  const char *rule;
  bool (*applies)(const std::u32string &text);
};
const exception_rule exception_rules[] = {
    // An embedding that holds nothing but controls (or runs to the end of
    // the text) still makes a level run of its own, and a PDF ends the level
    // run even when another embedding resumes the same level at once: the
    // popped level sets a new sos, and an embedding's rise ends a bracket
    // search.  The reference removes such controls first.
    {"a PDF closing an embedding resets sos; an embedding's rise ends the bracket search",
     [](const std::u32string &t) {
       auto skip_bn = [&t](size_t j) {
         while (j < t.size() && (t[j] == 0x200B || embedding_initiator(t[j]))) j++;
         return j;
       };
       for (size_t i = 0; i < t.size(); i++) {
         if (embedding_initiator(t[i])) {
           size_t j = skip_bn(i + 1);
           if (j == t.size() || t[j] == 0x202C) return true;
         } else if (t[i] == 0x202C) {
           size_t j = i + 1;
           while (j < t.size() && (t[j] == 0x200B || t[j] == 0x202C)) j++;
           if (j < t.size() && embedding_initiator(t[j])) return true;
         }
       }
       return false;
     }},
    // Past an isolate left open to the end of the paragraph, the
    // initiator's eos comes from the isolate's last level (the paragraph
    // end's sos), where the reference compares with the paragraph level.
    {"the paragraph end sets the eos of an isolate initiator without its PDI",
     [](const std::u32string &t) {
       int open = 0;
       for (char32_t c : t) {
         if (c >= 0x2066 && c <= 0x2068) open++;
         if (c == 0x2069 && open > 0) open--;
       }
       return open > 0;
     }},
    // Neutrals that end an isolate take as eos the outer context restored
    // at its PDI, where the reference takes the direction of the higher of
    // the two levels.
    {"a PDI gives the neutrals before it the outer context as eos",
     [](const std::u32string &t) {
       for (size_t i = 1; i < t.size(); i++) {
         if (t[i] != 0x2069) continue;
         size_t j = i;
         while (j > 0 && bidi_get_type(int(t[j - 1]), 0) == WEAK_BN) j--;
         if (j > 0 && bidi_get_category(bidi_get_type(int(t[j - 1]), 0)) != STRONG) return true;
       }
       return false;
     }},
    // W4 and W5 look at the class of the character before, so a number,
    // separator or terminator followed by a mark is not joined as W1 would
    // have it.
    {"W4 and W5 test the neighbour's class, not its W1 type",
     [](const std::u32string &t) {
       for (size_t i = 1; i < t.size(); i++) {
         if (bidi_get_type(int(t[i]), 0) != WEAK_NSM) continue;
         size_t j = i;
         while (j > 0 && bidi_get_type(int(t[j - 1]), 0) == WEAK_BN) j--;
         if (j == 0) continue;
         bidi_type before = bidi_get_type(int(t[j - 1]), 0);
         if (before == WEAK_EN || before == WEAK_AN || before == WEAK_ET || before == WEAK_ES || before == WEAK_CS)
           return true;
       }
       return false;
     }},
    // The bracket-pair stack holds 977 entries, so deeper nesting than the
    // reference's 63 is still paired.
    {"the bracket-pair stack holds 977 entries",
     [](const std::u32string &t) {
       int depth = 0, deepest = 0;
       for (char32_t c : t) {
         if (c == '(' || c == '[' || c == '{') deepest = std::max(deepest, ++depth);
         if (c == ')' || c == ']' || c == '}') depth--;
       }
       return deepest > 63;
     }},
};

TEST_F(Bidi, ConformanceOverCharacterTestFile) {
  std::ifstream in("/usr/share/unicode/BidiCharacterTest.txt");
  ASSERT_TRUE(in) << "the unicode-data package is missing";
  std::string line;
  int passed = 0, excepted = 0, failed = 0;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::vector<std::string> f = split(line, ';');
    ASSERT_EQ(f.size(), 5u) << line;
    std::u32string text;
    for (const std::string &cp : split(f[0], ' ')) text.push_back(char32_t(std::stoul(cp, nullptr, 16)));
    bidi_dir dir = f[1] == "0" ? L2R : f[1] == "1" ? R2L : NEUTRAL_DIR;
    std::vector<std::string> want_levels = split(f[3], ' ');
    std::vector<int> want_order;
    if (!f[4].empty())
      for (const std::string &i : split(f[4], ' ')) want_order.push_back(std::stoi(i));
    int paragraph;
    std::vector<delivered> got = visual_walk(multibyte(text), dir, &paragraph);
    std::vector<int> order;
    bool ok = paragraph == std::stoi(f[2]) && got.size() == text.size();
    for (const delivered &d : got) {
      if (!ok) break;
      const std::string &w = want_levels[size_t(d.charpos)];
      if (w == "x") continue;
      ok = std::stoi(w) == d.level;
      order.push_back(int(d.charpos));
    }
    if (paragraph == 1) std::reverse(order.begin(), order.end());  // delivered from the right edge
    ok = ok && order == want_order;
    const exception_rule *excuse = nullptr;
    for (const exception_rule &r : exception_rules)
      if (!ok && r.applies(text)) excuse = &r;
    if (ok) {
      passed++;
    } else if (excuse) {
      excepted++;
    } else if (++failed <= 20) {
      std::string got_s;
      for (const delivered &d : got) got_s += std::to_string(d.charpos) + ":" + std::to_string(d.level) + " ";
      ADD_FAILURE() << line << "\n  got paragraph " << paragraph << ": " << got_s;
    }
  }
  std::printf("%d passed, %d by an exception rule, %d failed\n", passed, excepted, failed);
  EXPECT_EQ(failed, 0);
  EXPECT_GT(passed, 90000);
}

}  // namespace

namespace {

TEST_F(Bidi, PairedBrackets) {
  // A closing bracket after the pair's R content is R only when it is paired.
  struct row {
    std::u32string_view text;
    std::vector<int> levels;
  } rows[] = {
      {U"\u05D0(\u05D1)c", {1, 1, 1, 1, 0}},
      {U"\u05D0\u2329\u05D1\u3009c", {1, 1, 1, 1, 0}},  // the angle brackets are one pair
      {U"\u05D0\u3008\u05D1\u232Ac", {1, 1, 1, 1, 0}},
      {U"\u05D0(\u05D1]c", {1, 1, 1, 0, 0}},            // no pair
      {U"a(\u05D1)\u05D2", {0, 0, 1, 0, 1}},            // N0: context L beats the R inside
      {U"x (y) z", {0, 0, 0, 0, 0, 0, 0}},
      {U"\u05D0 [a (\u05D1) b] \u05D2", {1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 1}},
  };
  for (const row &r : rows) {
    SCOPED_TRACE(SDATA(multibyte(r.text)));
    EXPECT_EQ(resolved_levels(r.text, L2R), r.levels);
  }
  Vbidi_inhibit_bpa = Qt;
  EXPECT_EQ(resolved_levels(U"\u05D0(\u05D1)c", L2R), (std::vector<int>{1, 1, 1, 0, 0}));
  Vbidi_inhibit_bpa = Qnil;
}

TEST_F(Bidi, BracketStackLimit) {
  // Past 977 open brackets the extra ones are not pushed, so the outermost
  // closer is left unpaired and falls to the paragraph's direction.
  for (int n : {977, 978}) {
    SCOPED_TRACE(n);
    std::u32string text = U"\u05D0" + std::u32string(size_t(n), U'(') + U"\u05D1" + std::u32string(size_t(n), U')') + U"c";
    std::vector<int> levels = resolved_levels(text, L2R);
    ASSERT_EQ(levels.size(), text.size());
    EXPECT_EQ(levels[text.size() - 2], n == 977 ? 1 : 0);
    EXPECT_EQ(levels[text.size() - 3], 1);
  }
}

TEST_F(Bidi, VisualOrder) {
  struct row {
    std::u32string_view text;
    bidi_dir dir;
    std::vector<int64_t> order;  // without the embedding controls
  } rows[] = {
      {U"abc \u05D3\u05D4\u05D5 ghi", L2R, {0, 1, 2, 3, 6, 5, 4, 7, 8, 9, 10}},
      {U"\u05D0bc\u05D1", R2L, {0, 2, 1, 3}},
      // L inside R inside L: the innermost run reads forward again.
      {U"ab \u202B\u05D0\u05D1 cd \u05D2\u05D3\u202C ef", L2R, {0, 1, 2, 11, 10, 9, 7, 8, 6, 5, 4, 13, 14, 15}},
      {U"a1\u05D0 23", R2L, {1, 0, 2, 3, 5, 4}},  // from the right edge
      // The search for the bracket's pair stops at the newline and caches it
      // with its level; the run of "ab" still ends at the Arabic letter.
      {U"(ab\u0628\n", R2L, {0, 2, 1, 3, 4}},
      {U"", L2R, {}},
  };
  for (const row &r : rows) {
    lisp_object text = multibyte(r.text);
    SCOPED_TRACE(SDATA(text));
    std::vector<int64_t> got;
    for (const delivered &d : visual_walk(text, r.dir))
      if (!(r.text[size_t(d.charpos)] >= 0x202A && r.text[size_t(d.charpos)] <= 0x202E)) got.push_back(d.charpos);
    EXPECT_EQ(got, r.order);
  }
}

TEST_F(Bidi, LeftToRightTextLeavesTheCacheEmpty) {
  bidi_it it = string_iterator(multibyte(U"plain (text) 42, x"));
  bidi_paragraph_init(L2R, &it, false);
  int64_t expect = 0;
  while (true) {
    bidi_move_to_visually_next(&it);
    if (it.ch == -1) break;
    EXPECT_EQ(it.charpos, expect++);
    EXPECT_EQ(bidi_cache_status().used, 0);
  }
}

TEST_F(Bidi, LevelStartOfTheRunBeingWalked) {
  bidi_it it = string_iterator(multibyte(U"ab \u05D0\u05D1\u05D2 cd"));
  bidi_paragraph_init(L2R, &it, false);
  for (int i = 0; i < 4; i++) bidi_move_to_visually_next(&it);
  EXPECT_EQ(it.charpos, 5);  // the jump lands on the run's far end
  EXPECT_EQ(bidi_level_start(1), 3);
  bidi_init_it(0, 0, false, &it);
  EXPECT_EQ(bidi_level_start(1), -1);
}

TEST_F(Bidi, FirstOverriddenCharacter) {
  struct row {
    std::u32string_view text;
    bidi_dir dir;
    int64_t hit;
  } rows[] = {
      {U"abc", L2R, 3},
      {U"a\u202Ebc\u202C", L2R, 2},           // L shown as R
      {U"\u05D0\u202D\u05D1\u202C", R2L, 2},  // R shown as L
      {U"a\u202Bb", L2R, 2},                  // L raised into an embedding
      {U"12\u202B34", L2R, 3},                // a number in an embedding
      {U"\u05D0\u202B\u05D1", R2L, 2},
      {U"\u05D0 \u05D1", R2L, 3},
      {U"!\u202B\u202B!", L2R, 3},        // a neutral two levels up
      {U"a\n\u202Eb", L2R, 4},                // the search ends at the newline
  };
  for (const row &r : rows) {
    SCOPED_TRACE(SDATA(multibyte(r.text)));
    bidi_it it = string_iterator(multibyte(r.text));
    bidi_paragraph_init(r.dir, &it, false);
    EXPECT_EQ(bidi_find_first_overridden(&it), r.hit);
  }
}

std::string dump() {
  testing::internal::CaptureStderr();
  bidi_dump_cached_states();
  return testing::internal::GetCapturedStderr();
}

TEST_F(Bidi, DumpOfTheCache) {
  bidi_it it = string_iterator(multibyte(U"a\u202Ebc\u202Cd"));
  bidi_paragraph_init(L2R, &it, false);
  EXPECT_EQ(dump(), "The cache is empty.\n");
  bidi_move_to_visually_next(&it);
  bidi_move_to_visually_next(&it);
  // The override's controls print as the low byte of their code.
  EXPECT_EQ(dump(),
            "Total of  6 states in cache:\n"
            "ch   a . b c , d\n"
            "lvl  0 1 1 1 1 0\n"
            "pos  0 1 2 3 4 5\n");
  bidi_init_it(0, 0, false, &it);
  bidi_push_it(&it);
  EXPECT_EQ(dump().substr(0, 29), "Total of  1 state in cache:\nc");
  bidi_pop_it(&it);
}

// Delivers the rest of IT's text in visual order.
std::vector<int64_t> rest_of_walk(bidi_it *it) {
  std::vector<int64_t> out;
  while (true) {
    bidi_move_to_visually_next(it);
    if (it->ch == -1) return out;
    out.push_back(it->charpos);
  }
}

// Walks into the middle of a reversed run, where the cache holds what is
// still to be shown.
bidi_it walk_into_a_run(lisp_object text, int steps) {
  bidi_it it = string_iterator(text);
  bidi_paragraph_init(L2R, &it, false);
  for (int i = 0; i < steps; i++) bidi_move_to_visually_next(&it);
  return it;
}

// What an undisturbed walk delivers after STEPS steps.
std::vector<int64_t> rest_after(lisp_object text, int steps) {
  bidi_it it = walk_into_a_run(text, steps);
  return rest_of_walk(&it);
}

TEST_F(Bidi, NestedSegmentRestoresTheOuterIteration) {
  lisp_object outer = multibyte(U"ab \u05D0\u05D1 (\u05D2) cd");
  std::vector<int64_t> undisturbed = rest_after(outer, 5);
  bidi_it it = walk_into_a_run(outer, 5);
  bidi_it before = it;
  std::string cached = dump();
  bidi_push_it(&it);
  EXPECT_EQ(bidi_cache_status().open_segments, 1);
  EXPECT_EQ(bidi_cache_status().max_elts, 100000);
  // A display string iterated with the same record.
  lisp_object inner = multibyte(U"\u05D3x\u05D4 y");
  it.string_source.lisp_string = inner;
  it.string_source.length = SCHARS(inner);
  bidi_init_it(0, 0, false, &it);
  bidi_paragraph_init(R2L, &it, false);
  EXPECT_EQ(rest_of_walk(&it), (std::vector<int64_t>{0, 1, 2, 3, 4}));
  bidi_pop_it(&it);
  EXPECT_EQ(memcmp(&it, &before, sizeof it), 0);
  EXPECT_EQ(dump(), cached);
  EXPECT_EQ(bidi_cache_status().open_segments, 0);
  EXPECT_EQ(bidi_cache_status().max_elts, 50000);
  EXPECT_EQ(rest_of_walk(&it), undisturbed);
}

TEST_F(Bidi, ShelvedCacheComesBackWhole) {
  lisp_object text = multibyte(U"ab \u05D0\u05D1 12 \u05D2 cd");
  std::vector<int64_t> undisturbed = rest_after(text, 5);
  bidi_it it = walk_into_a_run(text, 5);
  std::string cached = dump();
  ptrdiff_t states = bidi_cache_status().used;
  ASSERT_GT(states, 1);
  void *snapshot = bidi_shelve_cache();
  ASSERT_NE(snapshot, nullptr);
  // Beside the states: their count, each segment's start and last used index,
  // the depth, and the open segment's start, last used index and limit.
  EXPECT_EQ(bidi_cache_status().shelved_bytes, states * ptrdiff_t(sizeof(bidi_it)) + 8 + 2 * 5 * 8 + 4 + 3 * 8);
  // A temporary iteration over other text disturbs the cache.
  bidi_it temp = walk_into_a_run(multibyte(U"\u05D3\u05D4\u05D5 z"), 2);
  (void)temp;
  EXPECT_NE(dump(), cached);
  bidi_unshelve_cache(snapshot, false);
  EXPECT_EQ(bidi_cache_status().shelved_bytes, 0);
  EXPECT_EQ(dump(), cached);
  EXPECT_EQ(rest_of_walk(&it), undisturbed);
  // Freeing only leaves the cache as it is; unshelving nothing empties it.
  it = walk_into_a_run(text, 5);
  cached = dump();
  bidi_unshelve_cache(bidi_shelve_cache(), true);
  EXPECT_EQ(bidi_cache_status().shelved_bytes, 0);
  EXPECT_EQ(dump(), cached);
  bidi_unshelve_cache(nullptr, false);
  EXPECT_EQ(dump(), "The cache is empty.\n");
  bidi_init_it(0, 0, false, &it);
  EXPECT_EQ(bidi_shelve_cache(), nullptr);
}

TEST_F(Bidi, LongEmbeddedLineStaysWithinTheCacheLimit) {
  // A megabyte of left-to-right text embedded in a right-to-left paragraph:
  // every character comes out once, though the cache cannot hold the run.
  const size_t n = 1 << 20;
  std::u32string text = U"\u05D0\u202A";
  text.append(n, U'a');
  text += U"\u202C\u05D1";
  bidi_it it = string_iterator(multibyte(text));
  bidi_paragraph_init(NEUTRAL_DIR, &it, false);
  EXPECT_EQ(it.paragraph_direction, R2L);
  std::vector<bool> seen(text.size());
  ptrdiff_t largest = 0;
  size_t count = 0;
  while (true) {
    bidi_move_to_visually_next(&it);
    if (it.ch == -1) break;
    ASSERT_LT(size_t(it.charpos), text.size());
    ASSERT_FALSE(seen[size_t(it.charpos)]) << it.charpos;
    seen[size_t(it.charpos)] = true;
    count++;
    largest = std::max(largest, bidi_cache_status().size);
    ASSERT_LE(count, text.size());
  }
  EXPECT_EQ(count, text.size());
  EXPECT_LE(largest, 50000);
  EXPECT_GT(largest, 200);
  std::printf("cache at its largest: %td states, %td bytes\n", largest, largest * ptrdiff_t(sizeof(bidi_it)));
  bidi_init_it(0, 0, false, &it);
  EXPECT_EQ(bidi_cache_status().size, 200);
}

}  // namespace

namespace {

// Levels and visual order (left to right) of TEXT by fribidi, explicit
// controls left out; *PARAGRAPH gets the base level.
void fribidi_reference(const std::u32string &text, bidi_dir dir, std::vector<int> *levels, std::vector<int> *order,
                       int *paragraph) {
  FriBidiStrIndex n = FriBidiStrIndex(text.size());
  std::vector<FriBidiChar> str(text.begin(), text.end());
  std::vector<FriBidiCharType> types(text.size());
  std::vector<FriBidiBracketType> brackets(text.size());
  std::vector<FriBidiLevel> lv(text.size());
  std::vector<FriBidiStrIndex> map(text.size());
  fribidi_get_bidi_types(str.data(), n, types.data());
  fribidi_get_bracket_types(str.data(), n, types.data(), brackets.data());
  FriBidiParType base = dir == L2R ? FRIBIDI_PAR_LTR : dir == R2L ? FRIBIDI_PAR_RTL : FRIBIDI_PAR_ON;
  ASSERT_NE(fribidi_get_par_embedding_levels_ex(types.data(), brackets.data(), n, &base, lv.data()), 0);
  for (FriBidiStrIndex i = 0; i < n; i++) map[size_t(i)] = i;
  ASSERT_NE(fribidi_reorder_line(0, types.data(), n, 0, base, lv.data(), nullptr, map.data()), 0);
  *paragraph = FRIBIDI_IS_RTL(base) ? 1 : 0;
  levels->assign(lv.begin(), lv.end());
  order->clear();
  for (FriBidiStrIndex i : map)
    if (!FRIBIDI_IS_EXPLICIT_OR_BN(types[size_t(i)])) order->push_back(int(i));
}

bool removed_by_x9(char32_t c) {
  bidi_type t = bidi_get_type(int(c), 0);
  return t == WEAK_BN || (t >= LRE && t <= PDF);
}

// Rule L2 over LEVELS (one per character), then the characters X9 removes
// left out: the left-to-right order.
std::vector<int> reorder(const std::u32string &text, std::vector<int> levels) {
  std::vector<int> order(text.size());
  for (size_t i = 0; i < order.size(); i++) order[i] = int(i);
  int highest = 0, lowest_odd = 127;
  for (int l : levels) {
    highest = std::max(highest, l);
    if (l & 1) lowest_odd = std::min(lowest_odd, l);
  }
  for (int level = highest; level >= lowest_odd && level > 0; level--)
    for (size_t i = 0; i < order.size();) {
      if (levels[i] < level) {
        i++;
        continue;
      }
      size_t j = i;
      while (j < order.size() && levels[j] >= level) j++;
      std::reverse(order.begin() + ptrdiff_t(i), order.begin() + ptrdiff_t(j));
      std::reverse(levels.begin() + ptrdiff_t(i), levels.begin() + ptrdiff_t(j));
      i = j;
    }
  std::vector<int> out;
  for (int i : order)
    if (!removed_by_x9(text[size_t(i)])) out.push_back(i);
  return out;
}

// Compares the walk with fribidi over ROUNDS random strings of ALPHABET;
// returns how many differ outside the exception rules.
int cross_check(const std::u32string &alphabet, int rounds) {
  std::mt19937 rng(67);
  int agreed = 0, excepted = 0, failed = 0;
  for (int round = 0; round < rounds; round++) {
    std::u32string text;
    size_t len = 1 + rng() % 24;
    for (size_t i = 0; i < len; i++) text += alphabet[rng() % alphabet.size()];
    bidi_dir dir = bidi_dir(round % 3);
    std::vector<int> want_levels, want_order;
    int want_paragraph = -1;
    fribidi_reference(text, dir, &want_levels, &want_order, &want_paragraph);
    int paragraph;
    std::vector<delivered> got = visual_walk(multibyte(text), dir, &paragraph);
    bool levels_agree = paragraph == want_paragraph && got.size() == text.size();
    std::vector<int> order, got_levels(text.size());
    for (const delivered &d : got) {
      if (!levels_agree) break;
      got_levels[size_t(d.charpos)] = d.level;
      if (removed_by_x9(text[size_t(d.charpos)])) continue;
      levels_agree = d.level == want_levels[size_t(d.charpos)];
      order.push_back(int(d.charpos));
    }
    if (paragraph == 1) std::reverse(order.begin(), order.end());
    bool ok = levels_agree && order == want_order;
    bool excused = false;
    for (const exception_rule &r : exception_rules) excused = excused || (!ok && r.applies(text));
    // The controls X9 removes keep the level of their embedding rather than
    // taking the preceding character's, so they may split a run in two: the
    // order is then L2 over those levels.
    excused = excused || (!ok && levels_agree && order == reorder(text, got_levels));
    if (ok) {
      agreed++;
    } else if (excused) {
      excepted++;
    } else if (++failed <= 10) {
      std::string codes, lv, got_s;
      for (char32_t c : text) codes += std::to_string(unsigned(c)) + " ";
      for (int l : want_levels) lv += std::to_string(l) + " ";
      for (const delivered &d : got) got_s += std::to_string(d.charpos) + ":" + std::to_string(d.level) + " ";
      ADD_FAILURE() << "dir " << dir << " text " << codes << "\n  fribidi levels " << lv << "\n  got " << got_s;
    }
  }
  std::printf("%d agree with fribidi, %d by an exception rule, %d differ\n", agreed, excepted, failed);
  return failed;
}

// Long-stable characters of every class the walk treats differently.
const std::u32string cross_check_alphabet =
    U"abcxyz\u05D0\u05D1\u05D2\u05E9\u0627\u0628\u062C\u0645"
    U"0123456789\u0660\u0661\u0669\u06F1"
    U" \t,.:+-$%#/!?\"*"
    U"()[]{}"
    U"\u2066\u2067\u2068\u2069\u0301\u200B";
const std::u32string embedding_controls = U"\u202A\u202B\u202C\u202D\u202E";

TEST_F(Bidi, AgreesWithFribidiOnRandomText) { EXPECT_EQ(cross_check(cross_check_alphabet, 20000), 0); }

TEST_F(Bidi, AgreesWithFribidiOnRandomTextWithEmbeddings) {
  EXPECT_EQ(cross_check(cross_check_alphabet + embedding_controls, 20000), 0);
}

// Everything a step delivers, the context it carries to the next step,
// what it leaves cached and how far it last searched for a strong character.
struct step_record {
  int64_t charpos, bytepos, nchars, nbytes;
  int ch, level, resolved, weak, cls;
  ptrdiff_t cached;
  int64_t strong_search;
  int64_t context_pos[5];
  int context_type[5], context_class[5];
  int64_t bracket_end, number_pos;
  int bracket_type, number_type, sos, stack_top;
  bool operator==(const step_record &) const = default;
};

step_record record_step(const bidi_it &it) {
  step_record r{it.charpos, it.bytepos, it.nchars, it.nbytes, it.ch, it.level, it.resolved_type, it.weak_type,
                it.char_class, bidi_cache_status().used, bidi_nsearch_for_strong()};
  const bidi_char_info *context[5] = {&it.prev_char, &it.last_strong_char, &it.neutral_run_successor,
                                      &it.neutral_run_predecessor, &it.ws_run_successor};
  for (int k = 0; k < 5; k++) {
    r.context_pos[k] = context[k]->charpos;
    r.context_type[k] = context[k]->type;
    r.context_class[k] = context[k]->char_class;
  }
  r.bracket_end = it.bracket_pair_end;
  r.number_pos = it.next_number_pos;
  r.bracket_type = it.bracket_resolved_type;
  r.number_type = it.next_number_type;
  r.sos = it.sos_type;
  r.stack_top = it.stack_top;
  return r;
}

std::vector<step_record> recorded_walk(lisp_object text, bidi_dir dir, bool general) {
  bidi_it it = string_iterator(text);
  bidi_paragraph_init(dir, &it, false);
  std::vector<step_record> out;
  bidi_set_short_steps(!general);
  for (int64_t guard = 0; guard <= 4 * SCHARS(text) + 4; guard++) {
    // Forgetting where the next display property is makes the step look it
    // up again, which keeps its first fetch off the short path.
    if (general) it.display_string_pos = -1;
    bidi_move_to_visually_next(&it);
    out.push_back(record_step(it));
    if (it.ch == -1) break;
  }
  bidi_set_short_steps(true);
  return out;
}

TEST_F(Bidi, ShortStepsAgreeWithTheGeneralStep) {
  // Runs of one script make the short step common; the rest of the alphabet
  // puts every kind of element before and after it, and newlines start new
  // paragraphs.
  const std::u32string alphabet = cross_check_alphabet + embedding_controls + U"abcdefgh\u05D3\u05D4\u0633\u0634\n";
  std::mt19937 rng(4);
  int differ = 0;
  for (int round = 0; round < 3000; round++) {
    std::u32string text;
    size_t len = 1 + rng() % 40;
    while (text.size() < len) text += std::u32string(1 + rng() % 4, alphabet[rng() % alphabet.size()]);
    lisp_object s = multibyte(text);
    bidi_dir dir = bidi_dir(round % 3);
    std::vector<step_record> quick = recorded_walk(s, dir, false);
    std::vector<step_record> general = recorded_walk(s, dir, true);
    if (quick != general && ++differ <= 5) {
      std::string codes;
      for (char32_t c : text) codes += std::to_string(unsigned(c)) + " ";
      ADD_FAILURE() << "dir " << dir << " text " << codes;
    }
  }
  EXPECT_EQ(differ, 0);
}

TEST_F(Bidi, DigitsAndLineStartsTakeTheShortStepOnlyWhereItAgrees) {
  // European digits of a left-to-right paragraph become L while no strong
  // character other than L comes before them; each text puts something
  // just before, after or between them that changes that, or a newline
  // before them that starts the next paragraph.
  const std::u32string texts[] = {
      U"ab12 cd",           U"12ab",          U"\u05D0 12",           U"\u0627 12",        U"ab\u05D012",
      U"ab 12\u05D0",      U"1.5\u05D0 3",   U"a\n12\u05D0",          U"\u05D0\n12 ab",     U"a\u202B12\u202Cb 3",
      U"a\u200B12",        U"a\u0301 12",    U"a $12 \u0661\u0662",   U"a\u2067b12\u2069 34", U"\n\n12",
      U"x\u00B2\u00B3 4",   U"\u202D\u05D012\u202C3", U"\u0627\u0301 12", U"(12)\u05D0",     U"a\n\u05D0 12\nb 34",
      // After a right-to-left embedding the run starts with sos R.
      U"\u202Bx\u202C12",   U"\u202Ex\u202C12 a", U"\u202B\u05D0\u202C 12", U"\u2067\u05D0\u2069 12",
      // Brackets that take L around right-to-left text end a run at the base
      // level, but the last strong type before the digits is still R or AL.
      U"yy{\u0627#!}]0",     U"a(\u05D0)1",        U"a(\u0627) 12",
  };
  for (const std::u32string &text : texts)
    for (bidi_dir dir : {NEUTRAL_DIR, L2R, R2L}) {
      lisp_object s = multibyte(text);
      EXPECT_EQ(recorded_walk(s, dir, false), recorded_walk(s, dir, true)) << "text " << utf8(text) << " dir " << dir;
    }
}

// Right-to-left runs inside left-to-right text and the reverse, the text
// the walk shows backward from its cache: each text puts next to a run, or
// between runs, something that keeps a step of the run, or the look-ahead
// of a neutral, off the short path.
const std::u32string mixed_texts[] = {
    U"abc \u05D0\u05D1\u05D2 def", U"\u05D0\u05D1 abc \u05D2\u05D3", U"abc \u05D0\u05D1 12 \u05D2 def",
    U"\u05D0\u05D1 12.5 \u05D2", U"abc \u0627\u0628 \u0661\u0662 \u062A def", U"\u0627 12 \u0628",
    U"abc (\u05D0\u05D1) def", U"\u05D0 [abc] \u05D1", U"a(\u05D1)c", U"\u05D0 (a) (\u05D1) b",
    U"\u05D0\u05D1, \u05D2\u05D3 - abc . \u0627\u0628!", U"abc  \u05D0\u05D1  \u05D2  def",
    // After the neutral: an override, an isolate, an embedding, a mark, a
    // joiner, a number, the end of the text.
    U"\u05D0 \u202Eabc def\u202C x", U"\u202D\u05D0\u05D1 \u05D2\u202C x", U"\u05D0 \u2066abc\u2069 \u05D1",
    U"\u05D0 \u2067b\u2069 c", U"\u05D0 \u202Bx\u202C \u05D1", U"\u05D0 \u0301\u05D1", U"\u05D0 \u200D\u05D1",
    U"\u05D0 \u200B\u05D1 a", U"\u05D0 1\u05D1", U"abc \u05D0 ", U"\u05D0\u05D1 \t\u05D2 a",
    // Runs nested in runs, shown backward from their cached states.
    U"abc \u05D0\u05D1 de 12 \u05D2\u05D3 fg", U"\u05D0 abc \u05D1 def \u05D2", U"\u202B\u05D0 ab \u202Acd \u05D1\u202C\u202C e",
    U"\u2067\u05D0 ab\u2069 \u05D1 c", U"\u05D0\u05D1\n\u05D2 abc\n\u05D3", U"x \u05D0\u05D1\n\nab \u05D2",
};

TEST_F(Bidi, MixedRunsTakeTheShortStepsOnlyWhereTheyAgree) {
  for (const std::u32string &text : mixed_texts)
    for (bidi_dir dir : {NEUTRAL_DIR, L2R, R2L}) {
      lisp_object s = multibyte(text);
      EXPECT_EQ(recorded_walk(s, dir, false), recorded_walk(s, dir, true)) << "text " << utf8(text) << " dir " << dir;
    }
  // A display property over part of a run ends the short steps before it.
  lisp_object s = multibyte(U"abc \u05D0\u05D1 \u05D2\u05D3\u05D4 def");
  Fput_text_property(make_fixnum(6), make_fixnum(9), Qdisplay, build_string("X"), s);
  for (bidi_dir dir : {NEUTRAL_DIR, L2R, R2L}) EXPECT_EQ(recorded_walk(s, dir, false), recorded_walk(s, dir, true));
  // Unibyte text has no right-to-left character, but its neutrals and
  // numbers take the same steps.
  static const char unibyte_text[] = "ab (1.5) \xE9\xE8, 7 c";
  lisp_object uni = make_unibyte_string(unibyte_text, sizeof unibyte_text - 1);
  for (bidi_dir dir : {NEUTRAL_DIR, L2R, R2L}) EXPECT_EQ(recorded_walk(uni, dir, false), recorded_walk(uni, dir, true));
}

TEST_F(Bidi, RunLongerThanTheCacheTakesTheShortStepsOnlyWhereTheyAgree) {
  // The cache fills inside the run, which is then shown in the parts it
  // could hold.
  std::u32string run;
  while (run.size() < 51000) run += U"\u05D0\u05D1\u05D2 \u05D3\u05D4, ";
  lisp_object s = multibyte(U"ab " + run + U" cd");
  EXPECT_EQ(recorded_walk(s, L2R, false), recorded_walk(s, L2R, true));
}

TEST_F(Bidi, NeutralsAndArabicDigitsTakeTheShortStepsOnlyWhereTheyAgree) {
  // Spaces, tabs and neutrals that are no brackets, inside runs and in the
  // look-ahead of a neutral, and Arabic digits next to what the weak rules
  // read them by: separators, terminators, marks, European digits, controls.
  const std::u32string texts[] = {
      U"a \u05D0 ! \u05D1 - \u05D2 b",     U"\u05D0\t\u05D1 a\tb \u05D2",       U"a \u05D0 \t \u05D1 b",
      U"\u05D0 !? \u05D1 a !? b",          U"a \u05D0 -(\u05D1)- b",           U"\u05D0 a . ( b ) \u05D1",
      U"a \u0661\u0662 b",                 U"\u0627 \u0661,\u0662 \u0628",     U"\u05D0 \u0661.\u0662 a",
      U"a $\u0661 \u0662% b",              U"\u0627\u0661\u0301 12",           U"a \u0661 12 \u0662 b",
      U"\u0661\u0662 abc",                 U"\u05D0 \u0661\u200B\u0662 a",     U"a \u202B\u0661 \u0662\u202C b",
      U"\u2067\u0661 !\u2069 a",           U"\u202Ea \u0661 !\u202C b",        U"\u05D0 ! ",
      U"a ! \u05D0\u05D1 !",               U"\u0627\u0628, \u0661 - \u0628",   U"a \u05D0 \u00A0 \u05D1 b",
      // European digits with separators and terminators, in runs of either
      // direction and after Arabic letters.
      U"\u05D0 1+2 %3 a",                  U"a \u05D0 1,5 $ \u05D1",           U"\u0627 1.5% 2 a",
      U"\u05D0 (1) [\u05D1] 2\u0301 b",    U"a 1 \u05D0 2\u200B3 b",            U"\u05D0#1 \u0627-2 a",
  };
  for (bool inhibit : {false, true}) {
    // Without pairing, brackets are neutrals like the others.
    Vbidi_inhibit_bpa = inhibit ? Qt : Qnil;
    for (const std::u32string &text : texts)
      for (bidi_dir dir : {NEUTRAL_DIR, L2R, R2L}) {
        lisp_object s = multibyte(text);
        EXPECT_EQ(recorded_walk(s, dir, false), recorded_walk(s, dir, true))
            << "text " << utf8(text) << " dir " << dir << " inhibit " << inhibit;
      }
  }
  Vbidi_inhibit_bpa = Qnil;
}

}  // namespace

namespace {

TEST_F(BidiBuffer, WalkReadsCharactersOfEveryLength) {
  insert_string(utf8(every_length).c_str());
  expect_walk_reads(buffer_iterator(BEGV), every_length, BEGV);
}

TEST_F(BidiBuffer, WalkOverLinesOfBufferText) {
  // Each line's runs come out reversed where they are right to left; a
  // newline followed by ordinary text is no new paragraph, the last one,
  // followed by the empty line at the end of the text, is.
  std::string text = utf8(U"ab \u05D0\u05D1\ncd \u05D2\u05D3 ef\n");
  insert_string(text.c_str());
  bidi_it it = buffer_iterator(BEGV);
  bidi_paragraph_init(NEUTRAL_DIR, &it, false);
  EXPECT_EQ(it.paragraph_direction, L2R);
  std::vector<int64_t> got;
  while (true) {
    bidi_move_to_visually_next(&it);
    if (it.ch == -1) break;
    got.push_back(it.charpos);
    EXPECT_EQ(it.at_new_paragraph, it.charpos == 15) << it.charpos;
    ASSERT_LE(got.size(), size_t(Z));
  }
  EXPECT_EQ(got, (std::vector<int64_t>{1, 2, 3, 5, 4, 6, 7, 8, 9, 11, 10, 12, 13, 14, 15}));
}

}  // namespace

namespace {

struct buffer_step {
  step_record step;
  bool new_paragraph;
  int64_t separator_end;
  int direction;
  bool operator==(const buffer_step &) const = default;
};

// The whole buffer walked as the display does it, a paragraph set up where
// the walk says one starts; GENERAL keeps every step off the short paths.
std::vector<buffer_step> buffer_walk(bool general) {
  bidi_it it{};
  it.string_source.lisp_string = Qnil;
  bidi_init_it(BEGV, BEGV_BYTE, false, &it);
  bidi_paragraph_init(NEUTRAL_DIR, &it, true);
  std::vector<buffer_step> out;
  bidi_set_short_steps(!general);
  for (int64_t guard = 0; guard <= 4 * (ZV - BEGV) + 4; guard++) {
    if (it.at_new_paragraph) bidi_paragraph_init(NEUTRAL_DIR, &it, true);
    if (general) it.display_string_pos = -1;
    bidi_move_to_visually_next(&it);
    out.push_back({record_step(it), bool(it.at_new_paragraph), it.paragraph_separator_end, it.paragraph_direction});
    if (it.ch == -1) break;
  }
  bidi_set_short_steps(true);
  return out;
}

TEST_F(BidiBuffer, MixedRunsInBufferTextTakeTheShortStepsOnlyWhereTheyAgree) {
  // The same texts as lines of a buffer, read from its text rather than a
  // string's, with paragraphs set up where the walk finds them.
  std::u32string lines;
  for (const std::u32string &text : mixed_texts) lines += text + U"\n";
  insert_string(utf8(lines).c_str());
  EXPECT_EQ(buffer_walk(false), buffer_walk(true));
}

TEST_F(BidiBuffer, LinesOfTextNeedNoParagraphPatternMatch) {
  // A line that starts with text is no paragraph boundary under the default
  // patterns, so no pattern is matched there; the same patterns set in the
  // buffer (other strings, so matched every time) must give the same
  // answers, and the walk over the lines must be the general one's.
  const char *texts[] = {
      "line 12 of text\n\nnext 3\n \t\n\f\nx\n",
      "a\n\tb 7\n \n\f x\n\n\n12",
      "\xD7\x90 1\n\n22 b\n33\n",
      "\n",
      " ",
      "ab 12\n\f",
  };
  for (const char *text : texts)
    for (bool multibyte : {true, false}) {
      SCOPED_TRACE(std::string(text) + (multibyte ? " multibyte" : " unibyte"));
      Fset_buffer_multibyte(Qt);
      del_range(BEG, Z);
      Fkill_local_variable(intern("bidi-paragraph-start-re"));
      Fkill_local_variable(intern("bidi-paragraph-separate-re"));
      insert_string(text);
      Fset_buffer_multibyte(multibyte ? Qt : Qnil);
      std::vector<buffer_step> quick = buffer_walk(false), general = buffer_walk(true);
      EXPECT_EQ(quick, general);
      std::vector<std::pair<int64_t, int64_t>> defaults, matched;
      auto answers = [](std::vector<std::pair<int64_t, int64_t>> *out) {
        for (int64_t pos = BEGV; pos <= ZV; pos++)
          if (pos == BEGV || FETCH_BYTE(CHAR_TO_BYTE(pos) - 1) == '\n')
            out->push_back({bidi_at_paragraph_end(pos, CHAR_TO_BYTE(pos)),
                            pos < ZV ? bidi_find_paragraph_start(pos, CHAR_TO_BYTE(pos)) : -9});
      };
      answers(&defaults);
      Fset(Fmake_local_variable(intern("bidi-paragraph-start-re")), build_string("^\\(\f\\|[ \t]*\\)$"));
      Fset(Fmake_local_variable(intern("bidi-paragraph-separate-re")), build_string("^[ \t\f]*$"));
      answers(&matched);
      EXPECT_EQ(defaults, matched);
      EXPECT_EQ(buffer_walk(false), quick);
    }
}

}  // namespace
