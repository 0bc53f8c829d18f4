// Conversion from native code: the drivers' charbuf, carryover and line
// ends, the UTF and raw-text codecs on byte tables, decoding in blocks
// against decoding whole, file reading from the gap, the UTF-8 string
// routines, and a cross-check of the UTF codecs against iconv(3).
#include <gtest/gtest.h>
#include <iconv.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "alloc.h"
#include "buffer.h"
#include "character.h"
#include "coding.h"
#include "coding_util.h"
#include "insdel.h"
#include "lisp_test_util.h"
#include "lisp_world.h"
#include "lread.h"

namespace {

void define(const char *form) { ASSERT_EQ(value_or_error(form), "nil") << form; }

void ensure_fixtures() {
  static bool done = false;
  if (done) return;
  done = true;
  // NAME MNEMONIC TYPE CHARSETS ASCII DEC-TABLE ENC-TABLE POST PRE DEFAULT UNIBYTE PLIST EOL . TYPE-ARGS
  define("(define-coding-system-internal 'utf-8 117 'utf-8 '(unicode) nil nil nil nil nil nil nil nil nil nil)");
  define("(define-coding-system-internal 'cv-raw 114 'raw-text nil nil nil nil nil nil nil nil nil nil)");
  define("(define-coding-system-internal 'cv-u8 117 'utf-8 '(unicode) nil nil nil nil nil nil nil nil nil nil)");
  define("(define-coding-system-internal 'cv-u8-sig 117 'utf-8 '(unicode) nil nil nil nil nil nil nil nil nil t)");
  define("(define-coding-system-internal 'cv-u16le 117 'utf-16 '(unicode) nil nil nil nil nil 65533 nil nil nil"
         " nil 'little)");
  define("(define-coding-system-internal 'cv-u16be 117 'utf-16 '(unicode) nil nil nil nil nil 65533 nil nil nil"
         " nil 'big)");
  define("(define-coding-system-internal 'cv-u16le-sig 117 'utf-16 '(unicode) nil nil nil nil nil 65533 nil nil"
         " nil t 'little)");
  define("(define-coding-system-internal 'cv-u16be-sig 117 'utf-16 '(unicode) nil nil nil nil nil 65533 nil nil"
         " nil t 'big)");
  // A decoding table turning the pair a b into X, and one mapping c to the pair y z.
  define("(progn (setq cv-table (make-char-table 'translation-table))"
         " (aset cv-table 97 '(([97 98] . 88))) (aset cv-table 99 [121 122])"
         " (set-char-table-extra-slot cv-table 1 2) nil)");
  define("(define-coding-system-internal 'cv-u8-tr 117 'utf-8 '(unicode) nil cv-table cv-table nil nil nil nil"
         " nil nil nil)");
  // An empty translation table keeps every character but takes the codec's
  // own path, where the bare coding systems copy what needs no change.
  define("(progn (setq cv-empty (make-char-table 'translation-table)) nil)");
  define("(define-coding-system-internal 'cv-u8-id 117 'utf-8 '(unicode) nil cv-empty cv-empty nil nil nil nil"
         " nil nil nil)");
  define("(define-coding-system-internal 'cv-u8-sig-id 117 'utf-8 '(unicode) nil cv-empty cv-empty nil nil nil"
         " nil nil nil t)");
}

class CodingConvert : public ::testing::Test {
 protected:
  void SetUp() override {
    ensure_lisp_world();
    ensure_fixtures();
  }
};


TEST_F(CodingConvert, Utf8DecodingTable) {
  struct row {
    const char *name;
    bytes in;
    std::vector<int> out;
  } rows[] = {
      {"cv-u8", "\xEF\xBB\xBF" "A", {0xFEFF, 'A'}},
      {"cv-u8-sig", "\xEF\xBB\xBF" "A", {'A'}},
      {"cv-u8-sig", "\xEF\xBB" "A", {R(0xEF), R(0xBB), 'A'}},
      {"cv-u8", bytes("\xC0\x80" "A"), {R(0xC0), R(0x80), 'A'}},
      {"cv-u8", "\xE0\x80\x80", {R(0xE0), R(0x80), R(0x80)}},
      {"cv-u8", "\xF0\x80\x80\x80", {R(0xF0), R(0x80), R(0x80), R(0x80)}},
      {"cv-u8", "\xED\xA0\x80" "A", {R(0xED), R(0xA0), R(0x80), 'A'}},
      {"cv-u8", "\xF4\x90\x80\x80", {0x110000}},
      {"cv-u8", "\xF0\x9F\x98\x80", {0x1F600}},
      {"cv-u8", "\xF8\x88\x80\x80\x80", {0x200000}},
      {"cv-u8", "\xF8\x8F\xBF\xBD\xBF", {0x3FFF7F}},
      // Raw-byte codes in the five-byte form would lose four bytes: each byte stays.
      {"cv-u8", "\xF8\x8F\xBF\xBE\x80", {R(0xF8), R(0x8F), R(0xBF), R(0xBE), R(0x80)}},
      {"cv-u8", "\xF8\x8F\xBF\xBF\xBF", {R(0xF8), R(0x8F), R(0xBF), R(0xBF), R(0xBF)}},
      {"cv-u8", "\x80\x80\x80\x80\x80" "A", {R(0x80), R(0x80), R(0x80), R(0x80), R(0x80), 'A'}},
      {"cv-u8", "\xC3" "A", {R(0xC3), 'A'}},
      // A block ending inside a unit: at the last block the tail is raw bytes.
      {"cv-u8", "a\xE3\x81", {'a', R(0xE3), R(0x81)}},
      {"cv-u8", "\xC0\x80\x80", {R(0xC0), R(0x80), R(0x80)}},
  };
  for (auto &r : rows) EXPECT_EQ(decode_whole(r.name, r.in), r.out) << r.name << " " << r.in.size();
}

TEST_F(CodingConvert, Utf16DecodingTable) {
  struct row {
    const char *name;
    bytes in;
    std::vector<int> out;
  } rows[] = {
      {"cv-u16be", bytes("\xD8\x3D\xDE\x00", 4), {0x1F600}},
      {"cv-u16be", bytes("\xD8\x3D\x00\x41", 4), {0xD8, 0x3D, 'A'}},
      {"cv-u16be", bytes("\xDC\x00", 2), {0xDC00}},
      {"cv-u16le-sig", bytes("\xFF\xFE\x41\x00", 4), {'A'}},
      {"cv-u16le-sig", bytes("\xFE\xFF\x41\x00", 4), {0xFFFE, 'A'}},
      {"cv-u16be-sig", bytes("\xFE\xFF\x00\x41", 4), {'A'}},
      // A high surrogate ending the text keeps its two bytes.
      {"cv-u16be", bytes("\x00\x41\xD8\x3D", 4), {'A', 0xD8, 0x3D}},
      {"cv-u16le", bytes("\x41\x00\x3D\xD8", 4), {'A', 0x3D, 0xD8}},
      // An odd byte at the end is a raw byte; the waiting unit comes first.
      {"cv-u16be", bytes("\xD8\x3D\xFF", 3), {0xD8, 0x3D, R(0xFF)}},
  };
  for (auto &r : rows) EXPECT_EQ(decode_whole(r.name, r.in), r.out) << r.name;
}

TEST_F(CodingConvert, CarryoverAndInsufficientSource) {
  struct row {
    const char *name;
    bytes in;
    std::vector<int> out;
    bytes carry;
  } rows[] = {
      {"cv-u8", "ab\xE3\x81", {'a', 'b'}, "\xE3\x81"},
      {"cv-u8-sig", "\xE3", {}, "\xE3"},
      {"cv-u8", "\xC0\x80\x80", {R(0xC0)}, "\x80\x80"},
      {"cv-u8-dos", "a\r", {'a'}, "\r"},
      {"cv-raw-dos", "a\r", {'a'}, "\r"},
      {"cv-u16be", bytes("\x00\x41\x00", 3), {'A'}, bytes("\x00", 1)},
      {"cv-u16be-dos", bytes("\x00\x0D", 2), {}, bytes("\x00\x0D", 2)},
  };
  for (auto &r : rows) {
    coding_system c = setup(r.name);
    decoded d = decode_native(c, r.in, false);
    EXPECT_EQ(d.chars, r.out) << r.name;
    EXPECT_EQ(d.carryover, r.carry) << r.name;
    EXPECT_EQ(d.result, result_insufficient_source) << r.name << " " << r.in.size();
  }
  // Without dos a CR at the end is produced at once.
  coding_system c = setup("cv-u8-unix");
  decoded d = decode_native(c, "a\r", false);
  EXPECT_EQ(d.chars, (std::vector<int>{'a', '\r'}));
  EXPECT_TRUE(d.carryover.empty());
}

TEST_F(CodingConvert, CharbufSize) {
  coding_system c = setup("cv-u8");
  EXPECT_EQ(decode_native(c, bytes(10, 'x'), true).charbuf_size, 26);
  c = setup("cv-u8");
  decoded big = decode_native(c, bytes(1000000, 'x'), true);
  EXPECT_EQ(big.charbuf_size, 16384);
  EXPECT_EQ(big.chars.size(), 1000000u);
}

// Decoding in blocks, each led by the carryover of the one before, gives
// what decoding the whole text gives.
TEST_F(CodingConvert, BlockSweepEqualsWhole) {
  const struct {
    const char *name;
    bytes in;
  } inputs[] = {
      {"cv-u8-unix", "plain \xC3\xA9t\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80 end"},
      {"cv-u8-unix", "broken \xC3 \xE2\x82 \xF0\x9F\x98 \xC0\x80 \xED\xA0\x80 \x80\x80\x80\x80\x80 \xF8\x88\x80\x80\x80"},
      {"cv-u8-sig-unix", "\xEF\xBB\xBFsigned \xC3\xA9"},
      {"cv-u16le-unix", bytes("A\0\x3D\xD8\x00\xDE" "B\0\x00\xD8" "C\0\x00\xDC", 14)},
      {"cv-u16be-sig-dos", bytes("\xFE\xFF\x00" "A\xD8\x3D\xDE\x00\x00\x0D\x00\x0A", 12)},
      {"cv-raw-unix", "raw \x80\xFF bytes"},
  };
  for (auto &in : inputs) {
    std::vector<int> whole = decode_whole(in.name, in.in);
    for (size_t k = 1; k <= 64; k++) {
      std::vector<int> got = decode_in_blocks(in.name, in.in, k);
      EXPECT_EQ(got, whole) << in.name << " in blocks of " << k;
    }
  }
}

// A buffer of its own for decoding into; current on return.
lisp_object fresh_buffer(const char *name, bool multibyte = true) {
  lisp_object b = Fget_buffer_create(build_string(name), Qt);
  set_buffer_internal_1(XBUFFER(b));
  if (Z > BEG) del_range_2(BEG, BEG_BYTE, Z, Z_BYTE, false);
  BVAR(current_buffer, enable_multibyte_characters) = multibyte ? Qt : Qnil;
  BVAR(current_buffer, undo_list) = Qt;
  return b;
}

std::vector<int> buffer_chars() {
  move_gap_both(Z, Z_BYTE);
  return chars_of(BEG_ADDR(), Z_BYTE - BEG_BYTE);
}

// Decodes SRC at the end of the current buffer.
void decode_into_buffer(coding_system &c, const bytes &src, bool last) {
  temp_set_point_both(current_buffer, Z, Z_BYTE);
  c.source_object = Qnil;
  c.source_data = reinterpret_cast<const unsigned char *>(src.data());
  c.source_bytes = c.source_chars = intptr_t(src.size());
  c.source_pos = c.source_pos_byte = 0;
  c.source_multibyte = 0;
  c.destination_object = Fcurrent_buffer();
  c.destination_pos = PT;
  c.destination_pos_byte = PT_BYTE;
  if (last)
    c.mode |= last_block;
  else
    c.mode &= ~last_block;
  decode_coding(&c);
}

TEST_F(CodingConvert, LineEndsIntoBuffer) {
  struct row {
    const char *name;
    bytes in;
    std::vector<int> out;
    const char *finally;  // the coding system after an undecided end-of-line type
  } rows[] = {
      {"cv-u8", "a\r\nb\rc", {'a', '\n', 'b', '\r', 'c'}, "cv-u8-dos"},
      {"cv-u8", "a\rb\rc", {'a', '\n', 'b', '\n', 'c'}, "cv-u8-mac"},
      {"cv-u8", "a\nb\r\n", {'a', '\n', 'b', '\r', '\n'}, "cv-u8-unix"},
      {"cv-u8", "abc", {'a', 'b', 'c'}, "cv-u8"},
      {"cv-u8-mac", "a\rb\r", {'a', '\n', 'b', '\n'}, "cv-u8-mac"},
      {"cv-u8-dos", "x\r\n\xC3\xA9\r\n\r", {'x', '\n', 0xE9, '\n', '\r'}, "cv-u8-dos"},
      {"cv-u16le-dos", bytes("a\0\r\0\n\0", 6), {'a', '\n'}, "cv-u16le-dos"},
      {"cv-raw", "a\r\nb", {'a', '\n', 'b'}, "cv-raw-dos"},
  };
  for (auto &r : rows) {
    fresh_buffer(" *cv-eol*");
    coding_system c = setup(r.name);
    decode_into_buffer(c, r.in, true);
    EXPECT_EQ(buffer_chars(), r.out) << r.name;
    EXPECT_EQ(c.produced_chars, intptr_t(r.out.size())) << r.name;
    EXPECT_EQ(name_of_id(c.id), r.finally) << r.name;
  }
}

// A pair cut by the decoder's block inside one conversion is still joined;
// at the end of the text its first half stays as it is.
TEST_F(CodingConvert, TranslationPairAcrossBlocks) {
  bytes src(20000, '.');
  src[16383] = 'a';  // the last element of the first charbuf
  src[16384] = 'b';
  src[19999] = 'a';
  src[100] = 'c';
  std::vector<int> want(src.begin(), src.end());
  want[16383] = 'X';
  want.erase(want.begin() + 16384);
  want[100] = 'y';
  want.insert(want.begin() + 101, 'z');
  fresh_buffer(" *cv-tr*");
  coding_system c = setup("cv-u8-tr");
  decode_into_buffer(c, src, true);
  EXPECT_EQ(buffer_chars(), want);
}

// UTF-8 text copied a run at a time gives what the codec gives character by
// character: valid runs, every kind of invalid or five-byte unit, a unit or
// CR cut by the end, runs crossing the decoder's block and its 256-byte handover.
TEST_F(CodingConvert, Utf8CopiedRunsAgreeWithTheCodec) {
  std::vector<bytes> inputs = {
      "", "abcdefg", "abcdefgh", "abcdefghi", "plain \xC3\xA9t\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80 end",
      "\xF4\x8F\xBF\xBF \xF4\x90\x80\x80 \xF7\xBF\xBF\xBF \xDF\xBF \xEF\xBF\xBF",
      "\xC0\x80 \xC1\xBF \xE0\x80\x80 \xE0\x9F\xBF \xED\xA0\x80 \xED\xBF\xBF",
      "\xF0\x80\x80\x80 \xF0\x8F\xBF\xBF \xF8\x88\x80\x80\x80 \xFB\xBF\xBF\xBF\xBF \xFF\xFE \x80\xBF",
      "\xC3", "ab\xE2\x82", "\xC3\xA9\xF0\x9F\x98", "a\xC3z", "a\xE2\x82z", "a\r", "a\r\nb\r\n\r", "\xEF\xBB\xBF" "bom",
      "\xEF\xBB",
  };
  // Long texts: a bad byte at offsets around the handover and every 300 bytes.
  for (size_t bad : {255u, 256u, 257u, 300u}) {
    bytes t;
    for (size_t i = 0; t.size() < 40000; i++) t += i % 7 ? "text \xC3\xA9 " : "\xE6\xBC\xA2\n";
    for (size_t at = bad; at < t.size(); at += 300) t[at] = '\xFF';
    inputs.push_back(t);
  }
  bytes cut(16383, 'x');
  inputs.push_back(cut + "\xC3\xA9" + cut);
  const char *pairs[][2] = {{"cv-u8-unix", "cv-u8-id-unix"}, {"cv-u8-dos", "cv-u8-id-dos"},
                            {"cv-u8-mac", "cv-u8-id-mac"}, {"cv-u8-sig-unix", "cv-u8-sig-id-unix"}};
  for (auto &in : inputs) {
    for (auto &pair : pairs) {
      SCOPED_TRACE(std::string(pair[0]) + " on " + std::to_string(in.size()) + " bytes: " + in.substr(0, 24));
      EXPECT_EQ(decode_whole(pair[0], in), decode_whole(pair[1], in));
      coding_system fast = setup(pair[0]), slow = setup(pair[1]);
      decoded f = decode_native(fast, in, false), g = decode_native(slow, in, false);
      EXPECT_EQ(f.chars, g.chars);
      EXPECT_EQ(f.carryover, g.carryover);
      EXPECT_EQ(f.result, g.result);
      std::vector<int> into[2];
      for (int i = 0; i < 2; i++) {
        fresh_buffer(" *cv-copy*");
        coding_system c = setup(pair[i]);
        decode_into_buffer(c, in, true);
        into[i] = buffer_chars();
        EXPECT_EQ(c.produced_chars, intptr_t(into[i].size()));
      }
      EXPECT_EQ(into[0], into[1]);
      if (in.size() < 100) {
        for (size_t k : {1u, 2u, 3u, 7u})
          EXPECT_EQ(decode_in_blocks(pair[0], in, k), decode_in_blocks(pair[1], in, k)) << "blocks of " << k;
      }
    }
  }
  // Encoding: raw bytes become their byte, everything else keeps its bytes.
  std::vector<std::vector<int>> texts = {
      {}, {'a'}, {R(0x80)}, {R(0xFF), 'a', R(0xC0)}, {0xE9, 0x20AC, 0x1F600, 0x10FFFF, 0x110000, 0x3FFF7F},
      {'a', 'b', 'c', 'd', 'e', 'f', 'g', R(0xC1), 'h', 'i', 'j', 'k', 'l', 'm', 'n', 'o', R(0x90)},
  };
  std::vector<int> long_text;
  for (int i = 0; i < 30000; i++) long_text.push_back(i % 11 == 0 ? R(0x80 + i % 128) : i % 5 ? 'a' + i % 26 : 0x3B1 + i % 20);
  texts.push_back(long_text);
  for (auto &t : texts)
    for (auto &pair : pairs)
      EXPECT_EQ(encode_to_bytes(pair[0], string_of(t)), encode_to_bytes(pair[1], string_of(t)))
          << pair[0] << " on " << t.size() << " characters";
}

TEST_F(CodingConvert, EncodingTable) {
  struct row {
    const char *name;
    std::vector<int> in;
    bytes out;
  } rows[] = {
      {"cv-u8", {R(0xC8)}, "\xC8"},
      {"cv-u8", {0x1F600}, "\xF0\x9F\x98\x80"},
      {"cv-u8", {0x200000}, "\xF8\x88\x80\x80\x80"},
      {"cv-u8-sig", {'A'}, "\xEF\xBB\xBF" "A"},
      {"cv-u8-dos", {'x', '\n', 'y'}, "x\r\ny"},
      {"cv-u8-mac", {'x', '\n', 'y'}, "x\ry"},
      {"cv-u16be", {0x10000}, bytes("\xD8\x00\xDC\x00", 4)},
      {"cv-u16be", {R(0xC8), 0x110000}, bytes("\xFF\xFD\xFF\xFD", 4)},
      {"cv-u16le-sig", {'A'}, bytes("\xFF\xFE" "A\0", 4)},
      {"cv-u16be-sig", {'A'}, bytes("\xFE\xFF\0" "A", 4)},
      {"cv-raw", {R(0xE9), 0xE9, 'a'}, "\xE9\xC3\xA9" "a"},
      {"cv-u8-tr", {'c', 'a', 'b', 'a'}, "yzXa"},
  };
  for (auto &r : rows) EXPECT_EQ(encode_to_bytes(r.name, string_of(r.in)), r.out) << r.name;
  // A unibyte source: raw text sees bytes; UTF-8 sees valid sequences whole.
  lisp_object uni = make_unibyte_string("\xC3\xA9\xFF", 3);
  EXPECT_EQ(encode_to_bytes("cv-raw", uni), bytes("\xC3\xA9\xFF"));
  EXPECT_EQ(encode_to_bytes("cv-u16be", uni), bytes("\x00\xE9\xFF\xFD", 4));
}

// The multibyte-destination rules: raw bytes as themselves, other bytes as raw bytes.
TEST_F(CodingConvert, EncodingIntoMultibyteBuffer) {
  lisp_object dst = fresh_buffer(" *cv-mb*");
  coding_system c = setup("cv-u8");
  c.mode |= last_block;
  lisp_object s = string_of({'a', 0xE9, R(0x90)});
  encode_coding_object(&c, s, 0, 0, SCHARS(s), SBYTES(s), dst);
  set_buffer_internal_1(XBUFFER(dst));
  EXPECT_EQ(buffer_chars(), (std::vector<int>{'a', R(0xC3), R(0xA9), R(0x90)}));
  EXPECT_EQ(c.produced_chars, 4);
}

TEST_F(CodingConvert, MultibyteSourceDecoding) {
  // Characters where bytes are expected pass through and mark the source invalid.
  bytes mixed = "a\xC3\xA9\xC1\xBF" "b";  // a, U+00E9, raw byte 0xFF, b
  coding_system c = setup("cv-u8");
  decoded d = decode_native(c, mixed, true, true);
  EXPECT_EQ(d.chars, (std::vector<int>{'a', 0xE9, R(0xFF), 'b'}));
  EXPECT_EQ(d.result, result_invalid_source);
  EXPECT_EQ(decode_whole("cv-raw", mixed, true), (std::vector<int>{'a', 0xE9, R(0xFF), 'b'}));
}

// Iconv's bytes for the same text, and its text back from them.

TEST_F(CodingConvert, AgreesWithIconv) {
  std::mt19937 rng(38);
  std::vector<int> text;
  for (int i = 0; i < 4000; i++) {
    int plane = int(rng() % 17), c;
    do c = (plane << 16) | int(rng() % 0x10000);
    while ((c >= 0xD800 && c <= 0xDFFF) || c == 0xFEFF || c == 0xFFFE);
    text.push_back(i % 3 == 0 ? int(rng() % 0x80) : c);
  }
  lisp_object s = string_of(text);
  const struct {
    const char *ours, *theirs, *mark;
  } rows[] = {
      {"cv-u8", "UTF-8", ""},
      {"cv-u16le", "UTF-16LE", ""},
      {"cv-u16be", "UTF-16BE", ""},
      {"cv-u16le-sig", "UTF-16LE", "\xFF\xFE"},
      {"cv-u16be-sig", "UTF-16BE", "\xFE\xFF"},
  };
  for (auto &r : rows) {
    bytes expected = bytes(r.mark) + iconv_bytes(r.theirs, text);
    EXPECT_EQ(encode_to_bytes(r.ours, s), expected) << r.ours;
    EXPECT_EQ(decode_whole(r.ours, expected), text) << r.ours;
  }
}

// File reading: bytes at the gap's end decoded in place, on the fast paths or not.
struct gap_case {
  const char *name;
  bytes in;
  std::vector<int> out;
  const char *finally;
};

void decode_gap(coding_system &c, const bytes &in) {
  move_gap_both(PT, PT_BYTE);  // where file reading puts it
  make_gap(intptr_t(in.size()) + 16);
  std::memcpy(GAP_END_ADDR() - in.size(), in.data(), in.size());
  decode_coding_gap(&c, intptr_t(in.size()));
}

TEST_F(CodingConvert, DecodeFromGap) {
  gap_case rows[] = {
      {"cv-u8", "plain ascii\n", {}, "cv-u8-unix"},
      {"cv-u8", "dos\r\nlines\r\n", {'d', 'o', 's', '\n', 'l', 'i', 'n', 'e', 's', '\n'}, "cv-u8-dos"},
      {"cv-u8", "mac\rline\xC3\xA9\r", {'m', 'a', 'c', '\n', 'l', 'i', 'n', 'e', 0xE9, '\n'}, "cv-u8-mac"},
      {"cv-u8-sig", "\xEF\xBB\xBF\xC3\xA9", {0xE9}, "cv-u8-sig"},
      {"cv-u8", "\xEF\xBB\xBF\xC3\xA9", {0xFEFF, 0xE9}, "cv-u8"},
      {"cv-u8", "bad \xC3(", {'b', 'a', 'd', ' ', R(0xC3), '('}, "cv-u8"},
      {"cv-u16le", bytes("h\0i\0\r\0\n\0", 8), {'h', 'i', '\n'}, "cv-u16le-dos"},
      {"cv-u16be", bytes("\0h\xD8\x3D\xDE\x00", 6), {'h', 0x1F600}, "cv-u16be"},
  };
  for (auto &r : rows) {
    std::vector<int> want = r.out.empty() ? std::vector<int>(r.in.begin(), r.in.end()) : r.out;
    fresh_buffer(" *cv-gap*");
    insert_string("<>");
    temp_set_point_both(current_buffer, 2, 2);
    lisp_object before = Fcopy_marker(make_fixnum(2), Qnil), after = Fcopy_marker(make_fixnum(2), Qt);
    coding_system c = setup(r.name);
    decode_gap(c, r.in);
    std::vector<int> all = buffer_chars();
    std::vector<int> expect = {'<'};
    expect.insert(expect.end(), want.begin(), want.end());
    expect.push_back('>');
    EXPECT_EQ(all, expect) << r.name << " " << r.in.size();
    EXPECT_EQ(c.produced_chars, intptr_t(want.size())) << r.name;
    EXPECT_EQ(PT, 2) << r.name;
    EXPECT_EQ(marker_position(before), 2) << r.name;
    EXPECT_EQ(marker_position(after), 2 + intptr_t(want.size())) << r.name;
    EXPECT_EQ(name_of_id(c.id), r.finally) << r.name;
    EXPECT_EQ(buffer_text_fault(current_buffer), nullptr) << r.name;
  }
  // The general path inserts in blocks and grows the gap in place.
  fresh_buffer(" *cv-gap*");
  bytes big, big_lf;
  for (int i = 0; i < 30000; i++) {
    big += i % 7 ? "\xE2\x82\xAC" : "\r\n";
    big_lf += i % 7 ? "\xE2\x82\xAC" : "\n";
  }
  coding_system c = setup("cv-u16le");
  bytes wide = iconv_bytes("UTF-16LE", decode_whole("cv-u8", big));
  decode_gap(c, wide);
  EXPECT_EQ(buffer_chars(), decode_whole("cv-u8-unix", big_lf));
  EXPECT_EQ(name_of_id(c.id), "cv-u16le-dos");
  EXPECT_EQ(buffer_text_fault(current_buffer), nullptr);
}

TEST_F(CodingConvert, StringUtf8Routines) {
  lisp_object q_ignored = intern("ignored");
  // Encoding.
  lisp_object ascii = build_string("plain");
  EXPECT_TRUE(EQ(encode_string_utf_8(ascii, Qnil, true, Qnil, Qnil), ascii));
  lisp_object with_ff = string_of({'a', R(0xFF), 'b'});
  struct enc_row {
    lisp_object in, h8, hover;
    const char *out;  // null: nil
  } enc[] = {
      {with_ff, Qt, Qt, "a\xFF" "b"},
      {with_ff, q_ignored, Qt, "ab"},
      {with_ff, Qnil, Qt, nullptr},
      {with_ff, make_fixnum('?'), Qt, "a?b"},
      {string_of({0x110000, 'z'}), Qt, make_fixnum(0xE9), "\xC3\xA9z"},
      {string_of({0x110000, 'z'}), Qt, q_ignored, "z"},
      {string_of({0x200000}), Qt, Qt, "\xF8\x88\x80\x80\x80"},
      {string_of({0x200000}), Qt, Qnil, nullptr},
  };
  for (auto &r : enc) {
    lisp_object got = encode_string_utf_8(r.in, Qnil, false, r.h8, r.hover);
    if (!r.out) {
      EXPECT_TRUE(NILP(got));
      continue;
    }
    ASSERT_TRUE(STRINGP(got));
    EXPECT_EQ(bytes(SSDATA(got), size_t(SBYTES(got))), r.out);
  }
  // Decoding.
  struct dec_row {
    bytes in;
    lisp_object h8, hover;
    bool is_nil;
    std::vector<int> out;
  } dec[] = {
      {"a\xFF" "b", Qt, Qt, false, {'a', R(0xFF), 'b'}},
      {"a\xFF" "b", q_ignored, Qt, false, {'a', 'b'}},
      {"a\xFF" "b", Qnil, Qt, true, {}},
      {"a\xFF" "b", build_string("<>"), Qt, false, {'a', '<', '>', 'b'}},
      {"\xF4\x90\x80\x80", Qt, Qt, false, {0x110000}},
      {"\xF4\x90\x80\x80", Qt, make_fixnum('?'), false, {'?'}},
      {"\xF4\x90\x80\x80", Qt, Qnil, true, {}},
      // Broken and overlong sequences: one raw byte each, the next byte afresh.
      {"\xC3" "A", Qt, Qt, false, {R(0xC3), 'A'}},
      {"\xE0\x80\x80", Qt, Qt, false, {R(0xE0), R(0x80), R(0x80)}},
      {"\xF0\x80\x80\x80z", Qt, Qt, false, {R(0xF0), R(0x80), R(0x80), R(0x80), 'z'}},
      {"\xE2\x82", Qt, Qt, false, {R(0xE2), R(0x82)}},
  };
  for (auto &r : dec) {
    lisp_object got = decode_string_utf_8(Qnil, r.in.data(), intptr_t(r.in.size()), Qnil, false, r.h8, r.hover);
    if (r.is_nil) {
      EXPECT_TRUE(NILP(got)) << r.in;
      continue;
    }
    ASSERT_TRUE(STRINGP(got) && STRING_MULTIBYTE(got)) << r.in;
    EXPECT_EQ(chars_of(SDATA(got), SBYTES(got)), r.out) << r.in;
    EXPECT_EQ(SCHARS(got), intptr_t(r.out.size())) << r.in;
  }
  lisp_object uni = make_unibyte_string("\xC3\xA9", 2);
  EXPECT_TRUE(EQ(decode_string_utf_8(uni, nullptr, 0, Qnil, true, Qt, Qt), uni));
  lisp_object made = make_string_from_utf8("\xC3\xA9\xFF", 3);
  EXPECT_EQ(chars_of(SDATA(made), SBYTES(made)), (std::vector<int>{0xE9, R(0xFF)}));
  // Into a buffer at its point.
  lisp_object b = fresh_buffer(" *cv-utf8*");
  insert_string("[]");
  temp_set_point_both(current_buffer, 2, 2);
  set_buffer_internal_1(XBUFFER(fresh_buffer(" *cv-other*")));
  lisp_object n = decode_string_utf_8(Qnil, "\xC3\xA9x", 3, b, false, Qt, Qt);
  EXPECT_TRUE(EQ(n, make_fixnum(2)));
  set_buffer_internal_1(XBUFFER(b));
  EXPECT_EQ(buffer_chars(), (std::vector<int>{'[', 0xE9, 'x', ']'}));
  EXPECT_TRUE(utf8_string_p(make_unibyte_string("\xC3\xA9", 2)));
  EXPECT_FALSE(utf8_string_p(make_unibyte_string("\xC3(", 2)));
}

TEST_F(CodingConvert, FileNames) {
  lisp_object *fn = &Vfile_name_coding_system, *dflt = &Vdefault_file_name_coding_system;
  lisp_object saved[] = {*fn, *dflt};
  auto filenamep = [](lisp_object name) {
    return signals_matching([&] { encode_file_name(name); }, "^\\(wrong-type-argument filenamep ");
  };
  *fn = *dflt = Qnil;
  lisp_object plain = string_of({'d', 0xE9});
  EXPECT_TRUE(EQ(encode_file_name(plain), plain));
  EXPECT_TRUE(EQ(decode_file_name(plain), plain));
  // A NUL would end the name early on every path.
  EXPECT_TRUE(filenamep(make_unibyte_string("a\0b", 3)));
  EXPECT_TRUE(filenamep(string_of({'a', 0, 0xE9})));
  *dflt = intern("cv-u16le");
  EXPECT_TRUE(filenamep(string_of({0xE9})));  // UTF-16 bytes hold NULs
  EXPECT_FALSE(filenamep(build_string("a")));  // a unibyte name is used as it is
  *fn = intern("cv-u8");
  lisp_object encoded = encode_file_name(plain);
  EXPECT_EQ(bytes(SSDATA(encoded), size_t(SBYTES(encoded))), "d\xC3\xA9");
  EXPECT_FALSE(STRING_MULTIBYTE(encoded));
  lisp_object decoded = decode_file_name(make_unibyte_string("d\xC3\xA9\xFF", 4));
  EXPECT_EQ(chars_of(SDATA(decoded), SBYTES(decoded)), (std::vector<int>{'d', 0xE9, R(0xFF)}));
  *fn = saved[0];
  *dflt = saved[1];
}

}  // namespace
