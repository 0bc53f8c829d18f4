// The charset-list, Shift-JIS and Big5 codecs over the shipped coding
// systems: iconv(3) agrees on every character of each repertoire in both
// directions, and decoding in blocks of every size equals decoding whole.
#include <gtest/gtest.h>
#include <iconv.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "alloc.h"
#include "charset.h"
#include "coding.h"
#include "coding_util.h"
#include "lisp_test_util.h"
#include "lisp_world.h"
#include "lread.h"

namespace {

void load_shipped_codings() {
  Vload_path = list1(build_string(RERID_SOURCE_DIR "/lisp"));
  Vcharset_map_path = list1(build_string(RERID_BUILD_DIR "/etc/charsets"));
  for (const char *file : {"macroexp", "base", "charsets", "codings"}) Fload(build_string(file), Qnil, Qt, Qnil, Qnil);
}

class CodingCharset : public ::testing::Test {
 protected:
  void SetUp() override {
    ensure_lisp_world();
    static bool loaded = false;
    if (!loaded) {
      loaded = true;
      ASSERT_TRUE(NILP(error_from(load_shipped_codings))) << repr(error_from(load_shipped_codings));
    }
  }
};

// The character iconv decodes BYTES to, or -1 when it refuses them.
int iconv_char(const char *from, const bytes &in) {
  iconv_t cd = iconv_open("UTF-32LE", from);
  EXPECT_NE(cd, iconv_t(-1)) << from;
  char out[16];
  char *ip = const_cast<char *>(in.data()), *op = out;
  size_t il = in.size(), ol = sizeof out;
  size_t r = iconv(cd, &ip, &il, &op, &ol);
  // Converters that combine characters hold the last one back until flushed.
  if (r != size_t(-1)) r = iconv(cd, nullptr, nullptr, &op, &ol);
  iconv_close(cd);
  if (r == size_t(-1) || il != 0 || op - out != 4) return -1;
  const unsigned char *u = reinterpret_cast<unsigned char *>(out);
  return u[0] | u[1] << 8 | u[2] << 16 | u[3] << 24;
}

// Every character of CHARSET's code space (for which MAPPED holds).
std::vector<int> repertoire(const char *name, bool (*keep)(int) = nullptr) {
  charset *cs = check_charset_get_charset(intern(name));
  std::vector<int> out;
  for (uint32_t code = cs->min_code; code <= cs->max_code; code++) {
    if (code_point_to_index(cs, code) < 0) continue;
    int c = decode_char(cs, code);
    if (c >= 0 && (!keep || keep(c))) out.push_back(c);
  }
  return out;
}

// Our bytes for TEXT are iconv's, and iconv's bytes decode to TEXT.
void agree_on(const char *ours, const char *theirs, const std::vector<int> &text) {
  bytes expected = iconv_bytes(theirs, text);
  EXPECT_EQ(encode_to_bytes(ours, string_of(text)), expected) << ours;
  EXPECT_EQ(decode_whole(ours, expected), text) << ours;
}

// The repertoire in order, then random text over it with line ends.
void agree_on_repertoire(const char *ours, const char *theirs, const std::vector<int> &chars) {
  agree_on(ours, theirs, chars);
  std::mt19937 rng(39);
  std::vector<int> text;
  for (int i = 0; i < 3000; i++) text.push_back(i % 40 == 39 ? '\n' : chars[rng() % chars.size()]);
  agree_on(ours, theirs, text);
}

// glibc's Shift_JIS reads 0x5C and 0x7E as JIS X 0201 roman; ours as ASCII.
bool sjis_ascii(int c) { return c != 0x5C && c != 0x7E; }

TEST_F(CodingCharset, ShiftJisAndBig5AgreeWithIconv) {
  std::vector<int> sjis = repertoire("ascii", sjis_ascii), kana = repertoire("jisx0201-katakana"),
                   kanji = repertoire("jisx0208");
  ASSERT_EQ(kana.size(), 63u);
  ASSERT_GT(kanji.size(), 6800u);
  sjis.insert(sjis.end(), kana.begin(), kana.end());
  sjis.insert(sjis.end(), kanji.begin(), kanji.end());
  agree_on_repertoire("shift_jis", "SHIFT_JIS", sjis);

  std::vector<int> big5 = repertoire("ascii"), hanzi = repertoire("big5");
  ASSERT_GT(hanzi.size(), 13000u);
  big5.insert(big5.end(), hanzi.begin(), hanzi.end());
  agree_on_repertoire("big5", "BIG5", big5);
}

// The ISO-2022 forms agree with iconv over each repertoire, in order and
// at random with line ends.  Our 7-bit form writes ASCII as JIS X 0201
// Roman and JIS X 0208 as its 1978 edition, which iconv reads otherwise:
// there iconv's bytes decode to the text and ours come back to it.
std::vector<int> repertoires(std::initializer_list<const char *> names) {
  std::vector<int> all;
  for (const char *n : names) {
    std::vector<int> r = repertoire(n);
    all.insert(all.end(), r.begin(), r.end());
  }
  return all;
}

TEST_F(CodingCharset, Iso2022FormsAgreeWithIconv) {
  agree_on_repertoire("euc-jp-unix", "EUC-JP", repertoires({"ascii", "jisx0201-katakana", "jisx0208", "jisx0212"}));
  agree_on_repertoire("euc-kr-unix", "EUC-KR", repertoires({"ascii", "ksc5601"}));
  agree_on_repertoire("euc-cn-unix", "EUC-CN", repertoires({"ascii", "gb2312"}));

  std::vector<int> jp = repertoires({"ascii", "jisx0208"});
  std::mt19937 rng(39);
  std::vector<int> text;
  for (int i = 0; i < 3000; i++) text.push_back(i % 40 == 39 ? '\n' : jp[rng() % jp.size()]);
  for (const std::vector<int> *t : {&jp, &text}) {
    EXPECT_EQ(decode_whole("iso-2022-jp-unix", iconv_bytes("ISO-2022-JP", *t)), *t);
    EXPECT_EQ(decode_whole("iso-2022-jp-unix", encode_to_bytes("iso-2022-jp-unix", string_of(*t))), *t);
  }
}

// Inside embedded UTF-8 an ESC waits for the two bytes that may end the
// stretch; at the end of the text it is a plain byte, and the call ends.
TEST_F(CodingCharset, EmbeddedUtf8EscapeAtTheEnd) {
  coding_system c = setup("compound-text-unix");
  decoded d = decode_native(c, "\x1B%Ga\x1B", false);
  EXPECT_EQ(d.chars, (std::vector<int>{0x1B, '%', 'G', 'a'}));
  EXPECT_EQ(d.carryover, "\x1B");
  EXPECT_EQ(d.result, result_insufficient_source);
  EXPECT_EQ(decode_whole("compound-text-unix", "\x1B%Ga\x1B"), (std::vector<int>{0x1B, '%', 'G', 'a', 0x1B}));
}

// Each byte of an 8-bit set decodes as iconv decodes it, and back; a byte
// iconv refuses is a raw byte.
TEST_F(CodingCharset, EightBitSetsAgreeWithIconv) {
  const char *sets[][2] = {
      {"iso-latin-1", "ISO-8859-1"}, {"iso-8859-2", "ISO-8859-2"},   {"iso-8859-3", "ISO-8859-3"},
      {"iso-8859-4", "ISO-8859-4"},  {"iso-8859-5", "ISO-8859-5"},   {"iso-8859-6", "ISO-8859-6"},
      {"iso-8859-7", "ISO-8859-7"},  {"iso-8859-8", "ISO-8859-8"},   {"iso-8859-9", "ISO-8859-9"},
      {"iso-8859-10", "ISO-8859-10"}, {"iso-8859-11", "ISO-8859-11"}, {"iso-8859-13", "ISO-8859-13"},
      {"iso-8859-14", "ISO-8859-14"}, {"iso-8859-15", "ISO-8859-15"}, {"iso-8859-16", "ISO-8859-16"},
      {"koi8-r", "KOI8-R"},          {"windows-1250", "CP1250"},     {"windows-1251", "CP1251"},
      {"windows-1252", "CP1252"},    {"windows-1253", "CP1253"},     {"windows-1254", "CP1254"},
      {"windows-1255", "CP1255"},    {"windows-1256", "CP1256"},     {"windows-1257", "CP1257"},
      {"windows-1258", "CP1258"},
  };
  for (auto &s : sets) {
    SCOPED_TRACE(s[0]);
    std::string name = std::string(s[0]) + "-unix";  // a lone CR stays a CR
    std::vector<int> valid;
    bytes valid_bytes;
    for (int b = 0; b < 256; b++) {
      bytes one(1, char(b));
      int want = iconv_char(s[1], one);
      std::vector<int> got = decode_whole(name.c_str(), one);
      if (want < 0) {
        EXPECT_EQ(got, std::vector<int>{R(b)}) << b;
        continue;
      }
      EXPECT_EQ(got, std::vector<int>{want}) << b;
      valid.push_back(want);
      valid_bytes += one;
    }
    EXPECT_EQ(encode_to_bytes(name.c_str(), string_of(valid)), valid_bytes);
    EXPECT_EQ(decode_whole(name.c_str(), valid_bytes), valid);
  }
}

// Decoding in blocks of 1 to 32 bytes gives what decoding the whole gives:
// pairs cut by a block end wait in the carryover.
TEST_F(CodingCharset, BlockSweepEqualsWhole) {
  const struct {
    const char *name;
    bytes in;
  } inputs[] = {
      {"shift_jis-unix", "a\x88\x9F\x82\xA0\xB1\x81\x7F\x80\xA0\xFD\x81\x40\xE0\x40z\x88"},
      {"shift_jis-dos", "\x88\x9F\r\n\r\r\n\x82"},
      {"big5-unix", "\xA4\x40x\xA4\x7F\xA4\xA0\x80\xFF\xA4"},
      {"koi8-r-unix", "\xC1\xD6 plain \xFF"},
      {"rerid-vomb-unix", "a\x92\xB0\xA1\x82\xC1\x80\xF2\xA4\xA2" "ABc\x80\xA0\xC1\xA0\xC2Z\x9A\xA5"},
      {"iso-2022-jp-unix", "\x1B$B0l;z\x1B(Ba\x1B$(D0l\x1B(Jx\x0Ey\x1B"},
      {"euc-jp-unix", "a\xB0\xA1\x8E\xB1\x8F\xB0\xA1\xB0" "A\x8E"},
      {"compound-text-unix", "\x1B-A\xE9\x1B%/1\x80\x83" "a\xE9" "c\xE9\x1B%G\xC3\xA9\x1B%@\xE9\x1B"},
      {"iso-2022-7bit-unix", "\x1B" "0AB\x1B" "1c\x1B" "0xy\x1B" "1\x1B" "0z"},
      {"rerid-vomb-unix", "\x80\xFF\xA0\xC1\xA0\xB2\xB0\xA1Z\x80\xF3\xA8\xA2" "A!!B" "xy\x80\xF2\xA5"},
  };
  for (auto &in : inputs) {
    std::vector<int> whole = decode_whole(in.name, in.in);
    for (size_t k = 1; k <= 32; k++) EXPECT_EQ(decode_in_blocks(in.name, in.in, k), whole) << in.name << " / " << k;
  }
}

// A composition announcing more entries than the carried state holds,
// arriving a few bytes at a time: each block's charbuf holds what is
// carried, and once the composition outgrows it, it is finished as text
// (its header back as bytes, its components as characters).
TEST_F(CodingCharset, LongLegacyCompositionInSmallBlocks) {
  bytes in = bytes("\x80\xF4") + char(0xA0 + 84) + char(0xA0 + 15) + bytes(80, 'a') + bytes(15, 'Z') + "end";
  std::vector<int> whole = decode_whole("rerid-vomb-unix", in);
  EXPECT_EQ(whole, std::vector<int>(decode_whole("rerid-vomb-unix", bytes(15, 'Z') + "end")));
  for (size_t k = 1; k <= 32; k++) {
    std::vector<int> got = decode_in_blocks("rerid-vomb-unix", in, k);
    ASSERT_GE(got.size(), 98u) << k;
    EXPECT_EQ(got[0], R(0x80)) << k;
    EXPECT_EQ(std::vector<int>(got.end() - 18, got.end()), whole) << k;
    EXPECT_EQ(std::count(got.begin(), got.end(), 'a'), 80) << k;
  }
}

// A block ending after a lead byte leaves it for the next block.
TEST_F(CodingCharset, CutPairWaits) {
  const char *rows[][2] = {{"shift_jis", "\x88"}, {"big5", "\xA4"}};
  for (auto &r : rows) {
    coding_system c = setup(r[0]);
    decoded d = decode_native(c, bytes("a") + r[1], false);
    EXPECT_EQ(d.chars, std::vector<int>{'a'}) << r[0];
    EXPECT_EQ(d.carryover, r[1]) << r[0];
    EXPECT_EQ(d.result, result_insufficient_source) << r[0];
  }
}

}  // namespace
