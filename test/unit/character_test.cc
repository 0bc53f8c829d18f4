// The internal multibyte form: codec, validity checks, conversions, modifier
// folding, the character primitives and display widths.
#include <gtest/gtest.h>
#include <wchar.h>

#include <array>
#include <clocale>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "alloc.h"
#include "character.h"
#include "buffer.h"
#include "chartab.h"
#include "insdel.h"
#include "lisp_test_util.h"
#include "lisp_world.h"

namespace {

using bytes = std::vector<unsigned char>;

bytes encode(unsigned c) {
  unsigned char buf[MAX_MULTIBYTE_LENGTH];
  int n = char_string(c, buf);
  return bytes(buf, buf + n);
}

bytes string_bytes(lisp_object s) { return bytes(SDATA(s), SDATA(s) + SBYTES(s)); }

class Character : public ::testing::Test {
 protected:
  void SetUp() override { ensure_lisp_world(); }
};

// Every code round-trips through both encoders and the decoder, the head byte
// predicts the length, and the result passes the internal check (the strict one
// exactly when it is not a raw byte).
TEST_F(Character, EveryCodeRoundTrips) {
  for (int c = 0; c <= MAX_CHAR; c++) {
    unsigned char buf[MAX_MULTIBYTE_LENGTH + 1], buf2[MAX_MULTIBYTE_LENGTH];
    int n = CHAR_STRING(c, buf);
    int len = 0;
    int back = string_char_and_length(buf, &len);
    bool ok = n == CHAR_BYTES(c) && char_string(c, buf2) == n && std::memcmp(buf, buf2, n) == 0 && back == c &&
              len == n && BYTES_BY_CHAR_HEAD(buf[0]) == n && CHAR_HEAD_P(buf[0]) &&
              multibyte_length(buf, buf + n, true, true) == n &&
              multibyte_length(buf, buf + n, true, false) == (CHAR_BYTE8_P(c) ? 0 : n);
    for (int i = 1; i < n; i++) ok = ok && !CHAR_HEAD_P(buf[i]);
    if (!ok) {
      ADD_FAILURE() << "character " << std::hex << c << " encodes to " << n << " bytes, decodes to " << back;
      break;
    }
  }
}

TEST_F(Character, ByteFormsAtTheBoundaries) {
  struct {
    unsigned c;
    bytes form;
  } cases[] = {
      {0x00, {0x00}},
      {0x7F, {0x7F}},
      {0x80, {0xC2, 0x80}},
      {0x7FF, {0xDF, 0xBF}},
      {0x800, {0xE0, 0xA0, 0x80}},
      {0xD800, {0xED, 0xA0, 0x80}},  // surrogates are encoded like any other code
      {0xFFFF, {0xEF, 0xBF, 0xBF}},
      {0x10000, {0xF0, 0x90, 0x80, 0x80}},
      {0x10FFFF, {0xF4, 0x8F, 0xBF, 0xBF}},
      {0x1FFFFF, {0xF7, 0xBF, 0xBF, 0xBF}},
      {0x200000, {0xF8, 0x88, 0x80, 0x80, 0x80}},
      {0x3FFF7F, {0xF8, 0x8F, 0xBF, 0xBD, 0xBF}},
      {0x3FFF80, {0xC0, 0x80}},
      {0x3FFFBF, {0xC0, 0xBF}},
      {0x3FFFC0, {0xC1, 0x80}},
      {0x3FFFFF, {0xC1, 0xBF}},
  };
  for (auto &k : cases) EXPECT_EQ(encode(k.c), k.form) << std::hex << k.c;
  EXPECT_EQ(MAX_CHAR, 0x3FFFFF);
  EXPECT_EQ(BYTE8_TO_CHAR(0xC8), 0x3FFFC8);
  EXPECT_EQ(CHAR_TO_BYTE8(0x3FFFC8), 0xC8);
  EXPECT_EQ(CHAR_TO_BYTE8(0x3B1), 0xB1);  // other characters keep their low 8 bits
}

TEST_F(Character, EncoderFoldsAndDropsModifiers) {
  EXPECT_EQ(encode(CHAR_CTL | 'a'), bytes{0x01});
  EXPECT_EQ(encode(CHAR_SHIFT | 'b'), bytes{'B'});
  EXPECT_EQ(encode(CHAR_SHIFT | 0x3B1), (bytes{0xCE, 0xB1}));  // nothing to fold: bits just dropped
  EXPECT_EQ(encode(0x8000000 | 'x'), bytes{'x'});              // meta
  EXPECT_EQ(encode(0x400000), bytes{0});  // bit 22 is a modifier, not part of a code above MAX_CHAR
}

TEST_F(Character, EncoderRejectsCodesAboveMaxChar) {
  unsigned char buf[MAX_MULTIBYTE_LENGTH];
  EXPECT_DEATH(char_string(0x10000000, buf), "Invalid character: 10000000");
  EXPECT_DEATH(char_string(0x10000000 | CHAR_CTL | 'a', buf), "Invalid character: 10000061");
  EXPECT_DEATH(CHAR_STRING(-1, buf), "Invalid character: f03fffff");  // modifier bits dropped first
}

// The two checks side by side.  Lengths: 0 means no valid sequence at the start.
TEST_F(Character, StrictAndInternalValidity) {
  struct {
    bytes text;
    int strict, internal;
  } cases[] = {
      {{'a'}, 1, 1},
      {{0xC0, 0x80}, 0, 2},  // raw-byte pairs: internal form only
      {{0xC1, 0xBF}, 0, 2},
      {{0xC0, 'a'}, 0, 0},
      {{0xC2, 0x80}, 2, 2},
      {{0x80, 0x80}, 0, 0},  // a trailing byte leads nothing
      {{0xBF}, 0, 0},
      {{0xC2}, 0, 0},  // truncated at the end of the text
      {{0xE1, 0x80}, 0, 0},
      {{0xF1, 0x80, 0x80}, 0, 0},
      {{0xF8, 0x88, 0x80, 0x80}, 0, 0},
      {{0xE0, 0x80, 0x80}, 0, 0},  // overlong 3-byte forms
      {{0xE0, 0x9F, 0xBF}, 0, 0},
      {{0xE0, 0xA0, 0x80}, 3, 3},
      {{0xED, 0xBF, 0xBF}, 3, 3},
      {{0xE1, 0xC0, 0x80}, 0, 0},
      {{0xF0, 0x80, 0x80, 0x80}, 0, 0},  // overlong 4-byte forms
      {{0xF0, 0x8F, 0xBF, 0xBF}, 0, 0},
      {{0xF0, 0x90, 0x80, 0x80}, 4, 4},
      {{0xF7, 0xBF, 0xBF, 0xBF}, 4, 4},
      {{0xF8, 0x87, 0xBF, 0xBF, 0xBF}, 0, 0},  // overlong 5-byte form
      {{0xF8, 0x88, 0x80, 0x80, 0x80}, 5, 5},
      {{0xF8, 0x8F, 0xBF, 0xBD, 0xBF}, 5, 5},  // MAX_5_BYTE_CHAR, the last one
      {{0xF8, 0x8F, 0xBF, 0xBE, 0x80}, 0, 0},  // would be a raw byte
      {{0xF8, 0x8F, 0xBF, 0xBF, 0xBF}, 0, 0},
      {{0xF8, 0x8E, 0xBF, 0xBF, 0xBF}, 5, 5},
      {{0xF8, 0x90, 0x80, 0x80, 0x80}, 0, 0},  // above MAX_CHAR
      {{0xF9, 0x88, 0x80, 0x80, 0x80}, 0, 0},
      {{0xFF, 0x80, 0x80, 0x80, 0x80}, 0, 0},
  };
  for (auto &k : cases) {
    const unsigned char *p = k.text.data(), *end = p + k.text.size();
    EXPECT_EQ(multibyte_length(p, end, true, false), k.strict) << testing::PrintToString(k.text);
    EXPECT_EQ(multibyte_length(p, end, true, true), k.internal) << testing::PrintToString(k.text);
    // The unchecked form (room for 5 bytes guaranteed) agrees on complete sequences.
    bytes padded = k.text;
    padded.resize(k.text.size() + MAX_MULTIBYTE_LENGTH, 'z');
    if (k.internal) {
      EXPECT_EQ(multibyte_length(padded.data(), nullptr, false, true), k.internal);
    }
  }
}

// parse_str_as_multibyte predicts exactly what str_as_multibyte does in place.
TEST_F(Character, ArbitraryBytesAsMultibyte) {
  struct {
    bytes in;
    ptrdiff_t chars;
    bytes out;
  } cases[] = {
      {{}, 0, {}},
      {{'a', 'b'}, 2, {'a', 'b'}},
      {{0xCE, 0xBB, 'x'}, 2, {0xCE, 0xBB, 'x'}},
      {{0xC0, 0x80}, 2, {0xC1, 0x80, 0xC0, 0x80}},  // a pair already present is escaped again
      {{0xFF}, 1, {0xC1, 0xBF}},
      {{'a', 0x80, 'b'}, 3, {'a', 0xC0, 0x80, 'b'}},
      {{'a', 0xE1, 0x80}, 3, {'a', 0xC1, 0xA1, 0xC0, 0x80}},  // truncated at the end
      {{0xE1, 0x80, 0x80, 0x80}, 2, {0xE1, 0x80, 0x80, 0xC0, 0x80}},
      // Long enough for the unchecked path before and after the fault.
      {{'a', 'b', 'c', 'd', 'e', 'f', 0xF0, 0x90, 0x80, 0x80, 0x92, 'g', 'h', 'i', 'j', 'k', 'l', 0xC2},
       15,
       {'a', 'b', 'c', 'd', 'e', 'f', 0xF0, 0x90, 0x80, 0x80, 0xC0, 0x92, 'g', 'h', 'i', 'j', 'k', 'l', 0xC1,
        0x82}},
      {{0x80, 0x81, 0x82, 0x83, 0x84, 0x85, 0xF8, 0x8F, 0xBF, 0xBD, 0xBF},
       7,
       {0xC0, 0x80, 0xC0, 0x81, 0xC0, 0x82, 0xC0, 0x83, 0xC0, 0x84, 0xC0, 0x85, 0xF8, 0x8F, 0xBF, 0xBD, 0xBF}},
  };
  for (auto &k : cases) {
    ptrdiff_t chars = -1, nbytes = -1;
    parse_str_as_multibyte(k.in.data(), k.in.size(), &chars, &nbytes);
    EXPECT_EQ(chars, k.chars) << testing::PrintToString(k.in);
    EXPECT_EQ(nbytes, ptrdiff_t(k.out.size())) << testing::PrintToString(k.in);

    bytes buf = k.in;
    buf.resize(nbytes + 1, 0xEE);  // one spare byte must stay untouched
    ptrdiff_t conv_chars = -1;
    ptrdiff_t n = str_as_multibyte(buf.data(), nbytes, k.in.size(), &conv_chars);
    EXPECT_EQ(n, nbytes);
    EXPECT_EQ(conv_chars, k.chars);
    EXPECT_EQ(bytes(buf.begin(), buf.begin() + n), k.out) << testing::PrintToString(k.in);
    EXPECT_EQ(buf[nbytes], 0xEE);
    EXPECT_EQ(multibyte_chars_in_text(buf.data(), n), k.chars);  // the result is valid internal text
  }
  unsigned char ok[] = {'a', 0xC2, 0x80};
  EXPECT_EQ(str_as_multibyte(ok, 3, 3, nullptr), 3);
}

TEST_F(Character, CountingInternalText) {
  unsigned char text[] = {'a', 0xC0, 0x80, 0xCE, 0xBB, 0xE2, 0x82, 0xAC, 0xF0, 0x9F, 0x98, 0x80,
                          0xF8, 0x8F, 0xBF, 0xBD, 0xBF, 0xC1, 0xBF};
  EXPECT_EQ(multibyte_chars_in_text(text, sizeof text), 7);
  EXPECT_EQ(multibyte_chars_in_text(text, 0), 0);
}

TEST_F(Character, MalformedInternalTextIsFatal) {
  static const unsigned char stray[] = {'a', 0x80, 'b'};
  static const unsigned char truncated[] = {'a', 0xE2, 0x82};
  static const unsigned char past_limit[] = {0xF8, 0x8F, 0xBF, 0xBE, 0x80};
  EXPECT_DEATH(multibyte_chars_in_text(stray, sizeof stray), "malformed multibyte text");
  EXPECT_DEATH(multibyte_chars_in_text(truncated, sizeof truncated), "malformed multibyte text");
  EXPECT_DEATH(multibyte_chars_in_text(past_limit, sizeof past_limit), "malformed multibyte text");
}

TEST_F(Character, UnibyteToMultibyte) {
  const unsigned char src[] = {'a', 0x80, 0xFF, 'z', 0xC3};
  EXPECT_EQ(count_size_as_multibyte(src, sizeof src), 8);
  EXPECT_EQ(count_size_as_multibyte(src, 0), 0);
  EXPECT_EQ(count_size_as_multibyte(src, -3), -3);
  const bytes expected = {'a', 0xC0, 0x80, 0xC1, 0xBF, 'z', 0xC1, 0x83};
  unsigned char dst[16];
  EXPECT_EQ(str_to_multibyte(dst, src, sizeof src), 8);
  EXPECT_EQ(bytes(dst, dst + 8), expected);
  std::memset(dst, 0, sizeof dst);
  EXPECT_EQ(copy_text(src, dst, sizeof src, false, true), 8);
  EXPECT_EQ(bytes(dst, dst + 8), expected);
}

TEST_F(Character, MultibyteToUnibyte) {
  // a, raw 0x80, lambda (keeps 0xBB), raw 0xFF, U+20AC (keeps 0xAC), 0x3FFF7F (keeps 0x7F)
  const unsigned char src[] = {'a', 0xC0, 0x80, 0xCE, 0xBB, 0xC1, 0xBF, 0xE2, 0x82, 0xAC, 0xF8, 0x8F, 0xBF, 0xBD, 0xBF};
  unsigned char dst[16];
  EXPECT_EQ(copy_text(src, dst, sizeof src, true, false), 6);
  EXPECT_EQ(bytes(dst, dst + 6), (bytes{'a', 0x80, 0xBB, 0xFF, 0xAC, 0x7F}));

  // In place only the raw-byte pairs shrink; other sequences stay whole.
  unsigned char buf[sizeof src];
  std::memcpy(buf, src, sizeof src);
  ptrdiff_t n = str_as_unibyte(buf, sizeof buf);
  EXPECT_EQ(bytes(buf, buf + n),
            (bytes{'a', 0x80, 0xCE, 0xBB, 0xFF, 0xE2, 0x82, 0xAC, 0xF8, 0x8F, 0xBF, 0xBD, 0xBF}));

  // Same-form copies are plain copies.
  EXPECT_EQ(copy_text(src, dst, 5, true, true), 5);
  EXPECT_EQ(bytes(dst, dst + 5), bytes(src, src + 5));
}

TEST_F(Character, StrAsUnibyteStaysInsideMalformedText) {
  unsigned char buf[] = {0xC0, 0x80, 0xE2, 0x82, 0xEE};  // the head 0xE2 claims 3 bytes, 2 remain
  ptrdiff_t n = str_as_unibyte(buf, 4);
  EXPECT_EQ(bytes(buf, buf + n), (bytes{0x80, 0xE2, 0x82}));
}

TEST_F(Character, ModifierResolution) {
  struct {
    intmax_t in, out;
  } cases[] = {
      {CHAR_SHIFT | 'a', 'A'},
      {CHAR_SHIFT | 'A', 'A'},
      {CHAR_SHIFT | ' ', ' '},
      {CHAR_SHIFT | 0x09, 0x09},
      {CHAR_SHIFT | '1', CHAR_SHIFT | '1'},  // no ASCII equivalent
      {CHAR_CTL | '?', 0x7F},
      {CHAR_CTL | ' ', 0},
      {CHAR_CTL | 'a', 1},
      {CHAR_CTL | 'A', 1},
      {CHAR_CTL | 'z', 0x1A},
      {CHAR_CTL | '@', 0},
      {CHAR_CTL | '[', 0x1B},
      {CHAR_CTL | '_', 0x1F},
      {CHAR_CTL | '1', CHAR_CTL | '1'},
      {CHAR_CTL | CHAR_SHIFT | 'a', 1},  // shift first (A), then control
      {CHAR_CTL | CHAR_SHIFT | '?', CHAR_SHIFT | 0x7F},
      {0x8000000 | CHAR_CTL | 'a', 0x8000000 | 1},  // other modifiers are kept
      {CHAR_SHIFT | 0x3B1, CHAR_SHIFT | 0x3B1},      // a non-ASCII base keeps its bits
      {CHAR_CTL | 0x80, CHAR_CTL | 0x80},
      {'a', 'a'},
  };
  for (auto &k : cases) {
    EXPECT_EQ(char_resolve_modifier_mask(k.in), k.out) << std::hex << k.in;
    EXPECT_EQ(XFIXNUM(Fchar_resolve_modifiers(make_fixnum(k.in))), k.out) << std::hex << k.in;
  }
  // No truncation of wide fixnums.
  intmax_t wide = (intmax_t(1) << 40) | CHAR_SHIFT | 'a';
  EXPECT_EQ(XFIXNUM(Fchar_resolve_modifiers(make_fixnum(wide))), wide);
  EXPECT_TRUE(signals_matching([&] { Fchar_resolve_modifiers(Qt); }, "\\(wrong-type-argument fixnump t\\)"));
}

TEST_F(Character, EscapeByte8) {
  lisp_object uni = make_unibyte_string("a\xff" "b\x80", 4);
  lisp_object esc = string_escape_byte8(uni);
  EXPECT_FALSE(STRING_MULTIBYTE(esc));
  EXPECT_EQ(std::string(SSDATA(esc), SBYTES(esc)), "a\\377b\\200");
  EXPECT_EQ(SCHARS(esc), 10);

  // Raw byte 0xFF, lambda, raw byte 0x80: only the raw bytes are escaped.
  const char multi[] = "\xc1\xbf\xce\xbb\xc0\x80";
  lisp_object m = make_multibyte_string(multi, 3, 6);
  esc = string_escape_byte8(m);
  EXPECT_TRUE(STRING_MULTIBYTE(esc));
  EXPECT_EQ(SCHARS(esc), 3 + 3 * 2);
  EXPECT_EQ(SBYTES(esc), 6 + 2 * 2);
  EXPECT_EQ(std::string(SSDATA(esc), SBYTES(esc)), "\\377\xce\xbb\\200");

  lisp_object plain = make_unibyte_string("abc", 3);
  EXPECT_EQ(string_escape_byte8(plain), plain);
  lisp_object lambda = make_multibyte_string("\xce\xbb", 1, 2);
  EXPECT_EQ(string_escape_byte8(lambda), lambda);
}

TEST_F(Character, CharacterPrimitives) {
  EXPECT_EQ(XFIXNUM(Fmax_char(Qnil)), 4194303);
  EXPECT_EQ(XFIXNUM(Fmax_char(Qt)), 1114111);
  EXPECT_EQ(Fcharacterp(make_fixnum(4194303), Qnil), Qt);
  EXPECT_EQ(Fcharacterp(make_fixnum(0), Qt), Qt);
  EXPECT_EQ(Fcharacterp(make_fixnum(4194304), Qnil), Qnil);
  EXPECT_EQ(Fcharacterp(make_fixnum(-1), Qnil), Qnil);
  EXPECT_EQ(Fcharacterp(Qt, Qnil), Qnil);

  EXPECT_EQ(XFIXNUM(Funibyte_char_to_multibyte(make_fixnum('a'))), 'a');
  EXPECT_EQ(XFIXNUM(Funibyte_char_to_multibyte(make_fixnum(200))), 200 + 0x3FFF00);
  EXPECT_EQ(XFIXNUM(Fmultibyte_char_to_unibyte(make_fixnum(200 + 0x3FFF00))), 200);
  EXPECT_EQ(XFIXNUM(Fmultibyte_char_to_unibyte(make_fixnum(200))), 200);
  EXPECT_EQ(XFIXNUM(Fmultibyte_char_to_unibyte(make_fixnum(955))), -1);
  EXPECT_EQ(XFIXNUM(Fmultibyte_char_to_unibyte(make_fixnum(0x3FFF7F))), -1);
  EXPECT_EQ(XFIXNUM(Fmultibyte_char_to_unibyte(make_fixnum(0x3FFF80))), 0x80);

  EXPECT_DEATH(Funibyte_char_to_multibyte(make_fixnum(256)), "Not a unibyte character: 256");
  EXPECT_TRUE(signals_matching([&] { Funibyte_char_to_multibyte(make_fixnum(-1)); }, "\\(wrong-type-argument characterp -1\\)"));
  EXPECT_TRUE(signals_matching([&] { Fmultibyte_char_to_unibyte(make_fixnum(0x400000)); }, "\\(wrong-type-argument characterp 4194304\\)"));
}

TEST_F(Character, StringPrimitives) {
  lisp_object s = Fstring(0, nullptr);
  EXPECT_FALSE(STRING_MULTIBYTE(s));
  EXPECT_EQ(SCHARS(s), 0);

  lisp_object ab[] = {make_fixnum('a'), make_fixnum('b')};
  s = Fstring(2, ab);
  EXPECT_FALSE(STRING_MULTIBYTE(s));
  EXPECT_EQ(std::string(SSDATA(s), SBYTES(s)), "ab");

  lisp_object alambda[] = {make_fixnum('a'), make_fixnum(955)};
  s = Fstring(2, alambda);
  EXPECT_TRUE(STRING_MULTIBYTE(s));
  EXPECT_EQ(SCHARS(s), 2);
  EXPECT_EQ(string_bytes(s), (bytes{'a', 0xCE, 0xBB}));

  lisp_object wide[] = {make_fixnum(0x3FFF80), make_fixnum(0x10000), make_fixnum(0x3FFF7F), make_fixnum(0x800)};
  s = Fstring(4, wide);
  EXPECT_TRUE(STRING_MULTIBYTE(s));
  EXPECT_EQ(SCHARS(s), 4);
  EXPECT_EQ(string_bytes(s),
            (bytes{0xC0, 0x80, 0xF0, 0x90, 0x80, 0x80, 0xF8, 0x8F, 0xBF, 0xBD, 0xBF, 0xE0, 0xA0, 0x80}));

  lisp_object raw[] = {make_fixnum(0), make_fixnum(0x80), make_fixnum(255)};
  s = Funibyte_string(3, raw);
  EXPECT_FALSE(STRING_MULTIBYTE(s));
  EXPECT_EQ(string_bytes(s), (bytes{0, 0x80, 0xFF}));
  EXPECT_EQ(SCHARS(Funibyte_string(0, nullptr)), 0);

  lisp_object bad_char[] = {make_fixnum('a'), make_fixnum(-5)};
  EXPECT_TRUE(signals_matching([&] { Fstring(2, bad_char); }, "\\(wrong-type-argument characterp -5\\)"));
  lisp_object big_byte[] = {make_fixnum(256)};
  EXPECT_TRUE(signals_matching([&] { Funibyte_string(1, big_byte); }, "\\(args-out-of-range 256 0 255\\)"));
  lisp_object not_int[] = {Qt};
  EXPECT_TRUE(signals_matching([&] { Funibyte_string(1, not_int); }, "\\(wrong-type-argument integerp t\\)"));
}

TEST_F(Character, BuiltInVariables) {
  ASSERT_TRUE(VECTORP(Vtranslation_table_vector));
  ASSERT_EQ(ASIZE(Vtranslation_table_vector), 16);
  for (int i = 0; i < 16; i++) EXPECT_EQ(AREF(Vtranslation_table_vector, i), Qnil);
  EXPECT_EQ(Vscript_representative_chars, Qnil);
  EXPECT_EQ(Vunicode_category_table, Qnil);
}

}  // namespace

// The class tests by general-category code, as the categories' table says.
TEST(CharacterClasses, FollowTheCategoryCodes) {
  ensure_lisp_world();
  lisp_object saved = Vunicode_category_table;
  lisp_object table = Fmake_char_table(Qnil, Qnil);
  Vunicode_category_table = table;
  auto in = [](int code, std::initializer_list<int> codes) {
    for (int c : codes)
      if (c == code) return true;
    return false;
  };
  for (int code = 1; code <= 30; code++) {
    char_table_set(table, 0x4000, make_fixnum(code));
    char_table_set(table, 'x', make_fixnum(code));  // through the ascii cache too
    for (int c : {0x4000, int('x')}) {
      EXPECT_EQ(alphabeticp(c), (code >= 1 && code <= 8) || code == 10) << code;
      EXPECT_EQ(alphanumericp(c), code >= 1 && code <= 10) << code;
      EXPECT_EQ(graphicp(c), !in(code, {23, 24, 25, 26, 28, 30})) << code;
      EXPECT_EQ(printablep(c), !in(code, {26, 28, 30})) << code;
      EXPECT_EQ(graphic_base_p(c), !in(code, {6, 7, 8, 23, 24, 25, 26, 27, 28, 30})) << code;
      EXPECT_EQ(blankp(c), code == 23) << code;
    }
  }
  // Anything but a category code, and no table at all, make every test false.
  for (lisp_object v : {Qnil, make_fixnum(0), make_fixnum(31), build_string("Lu")}) {
    char_table_set(table, 'x', v);
    EXPECT_FALSE(alphabeticp('x') || alphanumericp('x') || graphicp('x') || printablep('x') || graphic_base_p('x') ||
                 blankp('x'));
  }
  char_table_set(table, 'x', make_fixnum(2));
  Vunicode_category_table = Qnil;
  EXPECT_FALSE(alphabeticp('x') || alphanumericp('x') || graphicp('x') || printablep('x') || graphic_base_p('x') ||
               blankp('x'));
  Vunicode_category_table = saved;
}

TEST(CharacterTranslation, TablesListsAndAnythingElse) {
  ensure_lisp_world();
  lisp_object a_to_b = Fmake_char_table(Qnil, Qnil);
  char_table_set(a_to_b, 'a', make_fixnum('b'));
  char_table_set(a_to_b, 'z', build_string("not a character"));
  lisp_object b_to_c = Fmake_char_table(Qnil, Qnil);
  char_table_set(b_to_c, 'b', make_fixnum('c'));
  EXPECT_EQ(translate_char(a_to_b, 'a'), 'b');
  EXPECT_EQ(translate_char(a_to_b, 'q'), 'q');
  EXPECT_EQ(translate_char(a_to_b, 'z'), 'z');
  EXPECT_EQ(translate_char(list2(a_to_b, b_to_c), 'a'), 'c');
  EXPECT_EQ(translate_char(list2(b_to_c, a_to_b), 'a'), 'b');
  EXPECT_EQ(translate_char(make_fixnum(3), 'a'), 'a');
  EXPECT_EQ(translate_char(Qnil, 'a'), 'a');
}

// get-byte in a unibyte buffer gives the byte at a position, with the range checked.
TEST(CharacterGetByte, UnibyteBuffer) {
  ensure_lisp_world();
  lisp_object old = Fcurrent_buffer();
  lisp_object b = Fget_buffer_create(build_string(" get-byte-unibyte"), Qnil);
  Fset_buffer(b);
  BVAR(current_buffer, enable_multibyte_characters) = Qnil;
  insert("a\310z", 3);
  EXPECT_EQ(Fget_byte(make_fixnum(1), Qnil), make_fixnum('a'));
  EXPECT_EQ(Fget_byte(make_fixnum(2), Qnil), make_fixnum(200));
  Fgoto_char(make_fixnum(1));
  EXPECT_EQ(Fget_byte(Qnil, Qnil), make_fixnum('a'));
  EXPECT_TRUE(signals_matching([] { Fget_byte(make_fixnum(4), Qnil); }, "\\(args-out-of-range 4 1 4\\)"));
  Fset_buffer(old);
}

// --- Display widths ------------------------------------------------------------------------

namespace {

// Ranges LO..HI and the field after them, from a data file of the Unicode
// character database ("LO..HI ; VALUE" or "CODE ; VALUE").
template <typename F>
void ucd_ranges(const std::string &file, F visit) {
  std::ifstream in("/usr/share/unicode/" + file);
  EXPECT_TRUE(in) << file;
  for (std::string line; std::getline(in, line);) {
    line = line.substr(0, line.find('#'));
    size_t semi = line.find(';');
    if (semi == std::string::npos) continue;
    std::string code = line.substr(0, semi), value = line.substr(semi + 1);
    value.erase(0, value.find_first_not_of(' '));
    value.erase(value.find_last_not_of(' ') + 1);
    size_t dots = code.find("..");
    long lo = std::stol(code, nullptr, 16), hi = dots == std::string::npos ? lo : std::stol(code.substr(dots + 2), nullptr, 16);
    visit(int(lo), int(hi), value);
  }
}

// The general category of every code point (Cn where UnicodeData.txt has none).
std::vector<std::string> general_categories() {
  std::vector<std::string> cat(MAX_UNICODE_CHAR + 1, "Cn");
  std::ifstream in("/usr/share/unicode/UnicodeData.txt");
  int first = -1;
  for (std::string line; std::getline(in, line);) {
    std::vector<std::string> f;
    std::stringstream ss(line);
    for (std::string x; std::getline(ss, x, ';');) f.push_back(x);
    int c = int(std::stol(f[0], nullptr, 16));
    if (f[1].find(", First>") != std::string::npos) {
      first = c;
      continue;
    }
    for (int k = f[1].find(", Last>") != std::string::npos ? first : c; k <= c; k++) cat[size_t(k)] = f[2];
  }
  return cat;
}

}  // namespace

// The width table start-up Lisp fills gives what the C library's wcwidth
// gives for the wide characters and the non-spacing and enclosing marks of
// Unicode 14.0, the newest version both know.
TEST(CharacterWidth, WidthTableAgreesWithTheCLibrary) {
  run_result r = run_rerid(
      "--batch --eval '(map-char-table (lambda (k v) (unless (eq v 1) (prin1 (if (consp k) (car k) k)) (princ \" \")"
      " (prin1 (if (consp k) (cdr k) k)) (princ \" \") (prin1 v) (terpri))) char-width-table)'",
      true);
  ASSERT_EQ(r.status, 0);
  std::vector<int> width(MAX_UNICODE_CHAR + 1, 1);
  std::stringstream out(r.out);
  for (long lo, hi, w; out >> lo >> hi >> w;)
    for (long c = lo; c <= std::min<long>(hi, MAX_UNICODE_CHAR); c++) width[size_t(c)] = int(w);

  std::vector<bool> assigned(MAX_UNICODE_CHAR + 1);
  ucd_ranges("DerivedAge.txt", [&](int lo, int hi, const std::string &age) {
    int major = std::stoi(age), minor = std::stoi(age.substr(age.find('.') + 1));
    if (major < 14 || (major == 14 && minor == 0))
      for (int c = lo; c <= hi; c++) assigned[size_t(c)] = true;
  });
  std::vector<std::string> eaw(MAX_UNICODE_CHAR + 1, "N");
  ucd_ranges("EastAsianWidth.txt", [&](int lo, int hi, const std::string &w) {
    for (int c = lo; c <= hi; c++) eaw[size_t(c)] = w;
  });
  std::vector<std::string> cat = general_categories();

  ASSERT_TRUE(setlocale(LC_CTYPE, "C.UTF-8"));
  int wide = 0, zero = 0;
  for (int c = 0; c <= MAX_UNICODE_CHAR; c++) {
    if (!assigned[size_t(c)]) continue;
    const std::string &g = cat[size_t(c)];
    if (g == "Mn" || g == "Me") {
      zero++;
      EXPECT_EQ(width[size_t(c)], 0) << std::hex << c;
      EXPECT_EQ(wcwidth(wchar_t(c)), 0) << std::hex << c;
    } else if ((eaw[size_t(c)] == "W" || eaw[size_t(c)] == "F") && g[0] != 'M' && g != "Cf") {
      wide++;
      EXPECT_EQ(width[size_t(c)], 2) << std::hex << c;
      EXPECT_EQ(wcwidth(wchar_t(c)), 2) << std::hex << c;
    }
  }
  setlocale(LC_CTYPE, "C");
  // The data really was read: both sets are large.
  EXPECT_GT(wide, 90000);
  EXPECT_GT(zero, 1500);
}

using Width = TestWidthTable;

// PRECISION stops before the unit that would pass it and reports what was used.
TEST_F(Width, PrecisionStopsBeforeTheUnitThatPassesIt) {
  // a (1) U+4E00 (2, 3 bytes) U+301 (0, 2 bytes) control-A (4 without ctl-arrow) b (1)
  const char text[] = "a\xE4\xB8\x80\xCC\x81\x01" "b";
  ptrdiff_t len = ptrdiff_t(sizeof text - 1);
  lisp_object old_ctl = BVAR(current_buffer, ctl_arrow);
  BVAR(current_buffer, ctl_arrow) = Qnil;
  struct {
    ptrdiff_t precision, width, nchars, nbytes;
  } cases[] = {
      {1, 1, 1, 1}, {2, 1, 1, 1}, {3, 3, 3, 6}, {6, 3, 3, 6}, {7, 7, 4, 7}, {8, 8, 5, 8}, {100, 8, 5, 8},
  };
  lisp_object str = make_multibyte_string(text, 5, len);
  for (auto c : cases) {
    ptrdiff_t nchars = -1, nbytes = -1;
    EXPECT_EQ(c_string_width(reinterpret_cast<const unsigned char *>(text), len, c.precision, &nchars, &nbytes),
              c.width)
        << c.precision;
    EXPECT_EQ(nchars, c.nchars) << c.precision;
    EXPECT_EQ(nbytes, c.nbytes) << c.precision;
    nchars = nbytes = -1;
    EXPECT_EQ(lisp_string_width(str, 0, 5, c.precision, &nchars, &nbytes, false), c.width) << c.precision;
    EXPECT_EQ(nchars, c.nchars) << c.precision;
    EXPECT_EQ(nbytes, c.nbytes) << c.precision;
  }
  EXPECT_EQ(strwidth(text, len), 8);
  // From the middle: U+301 control-A with room for 3 columns stops after the mark.
  ptrdiff_t nchars, nbytes;
  EXPECT_EQ(lisp_string_width(str, 2, 5, 3, &nchars, &nbytes, false), 0);
  EXPECT_EQ(nchars, 1);
  EXPECT_EQ(nbytes, 2);
  BVAR(current_buffer, ctl_arrow) = old_ctl;
}

// The width of a width-2 character then a width-4 one with PRECISION 5.
TEST_F(Width, PrecisionWithWideThenEscapedCharacter) {
  lisp_object str = Fstring(2, std::array{make_fixnum(0x4E00), make_fixnum(0x85)}.data());
  ptrdiff_t nchars, nbytes;
  EXPECT_EQ(lisp_string_width(str, 0, 2, 5, &nchars, &nbytes, false), 2);
  EXPECT_EQ(nchars, 1);
  EXPECT_EQ(nbytes, 3);
}

// Native text that is not valid internal form is read a byte at a time.
TEST_F(Width, StrayBytesCountAsRawBytes) {
  EXPECT_EQ(strwidth("\x80" "a", 2), 5);
  EXPECT_EQ(strwidth("\xE4\xB8", 2), 8);  // a sequence cut short
  EXPECT_EQ(strwidth("", 0), 0);
}
