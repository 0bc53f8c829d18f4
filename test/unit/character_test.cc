// The internal multibyte form: codec, validity checks, conversions, modifier
// folding and the character primitives.
#include <gtest/gtest.h>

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
