// Base64 encoding and decoding of strings and regions, and the message-digest
// primitives over strings, buffer regions, random bytes and whole buffers.
#include <gtest/gtest.h>

#include <string>

#include "alloc.h"
#include "buffer.h"
#include "character.h"
#include "eval.h"
#include "fns.h"
#include "insdel.h"
#include "lisp_test_util.h"
#include "lisp_world.h"
#include "lread.h"

namespace {

// The explicit length keeps zero bytes in the data, which the round trip over all 256 byte values
// needs because its first byte is zero.
lisp_object uni(const std::string &s) { return make_unibyte_string(s.data(), ptrdiff_t(s.size())); }
// Copies by byte count, not character count, so a multibyte string comes back as its internal
// encoding.
std::string bytes(lisp_object s) { return std::string(SSDATA(s), size_t(SBYTES(s))); }
// Builds a string of exactly one character. The character count is given as 1 and the byte count
// as whatever CHAR_STRING wrote, so the result is multibyte even for a raw-byte character.
lisp_object multi_char(int c) {
  unsigned char buf[MAX_MULTIBYTE_LENGTH];
  int len = CHAR_STRING(c, buf);
  return make_multibyte_string(reinterpret_cast<const char *>(buf), 1, len);
}

// Every test starts with an empty buffer of its own as the current buffer, so the literal
// positions in the tests count from 1.
class Base64 : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ensure_lisp_world(); }
  void SetUp() override {
    // Fget_buffer_create returns an existing buffer when the name is taken, so the counter must
    // outlive each fixture object; otherwise a test would find an earlier test's text.
    static int serial;
    std::string name = "base64-" + std::to_string(serial++);
    buf = Fget_buffer_create(build_string(name.c_str()), Qnil);
    set_buffer_internal_1(XBUFFER(buf));
  }
  lisp_object buf;
};

// Finsert takes a count and an array, and the address of the by-value parameter serves as an array
// of one. Point ends up after the inserted text.
void insert_str(lisp_object s) { Finsert(1, &s); }
// Reads only the accessible portion, so a narrowed buffer would give shortened text.
std::string buffer_text() { return bytes(Fbuffer_string()); }

TEST_F(Base64, EncodeStrings) {
  struct {
    // Each input is a C string, so it cannot hold a zero byte. As an example, ff fe splits into
    // the six-bit values 63, 63 and 56, which are '/', '/' and '4', and one '=' fills the group.
    const char *in, *out;
  } cases[] = {{"", ""}, {"a", "YQ=="}, {"ab", "YWI="}, {"abc", "YWJj"}, {"\xff\xfe", "//4="}};
  for (auto &c : cases) {
    lisp_object out = Fbase64_encode_string(uni(c.in), Qnil);
    EXPECT_EQ(bytes(out), c.out) << c.in;
    EXPECT_FALSE(STRING_MULTIBYTE(out));
  }
  // The second argument differs between the two encoders: here it drops the padding, while in
  // Fbase64_encode_string it turns off line breaks.
  EXPECT_EQ(bytes(Fbase64url_encode_string(uni("a"), Qt)), "YQ");
  EXPECT_EQ(bytes(Fbase64url_encode_string(uni("\xff\xfe"), Qnil)), "__4=");
  EXPECT_EQ(bytes(Fbase64_encode_string(uni("\xe9"), Qnil)), "6Q==");
  // A raw-byte character of a multibyte string is its byte.
  EXPECT_EQ(bytes(Fbase64_encode_string(multi_char(BYTE8_TO_CHAR(0xe9)), Qnil)), "6Q==");
  // The same number as a real character, not a raw byte, has no single-byte value to encode, so it
  // signals.
  EXPECT_TRUE(signals_matching([] { Fbase64_encode_string(multi_char(0xe9), Qnil); },
                               "Multibyte character in data for base64 encoding"));
  EXPECT_TRUE(signals_matching([] { Fbase64_encode_string(make_fixnum(1), Qnil); }, "stringp"));
}

TEST_F(Base64, LineBreaks) {
  // 57 bytes are 19 groups of three, which give 19 * 4 = 76 characters: exactly one full line,
  // with no break after it.
  std::string e57 = bytes(Fbase64_encode_string(uni(std::string(57, 'x')), Qnil));
  EXPECT_EQ(e57.size(), 76u);
  EXPECT_EQ(e57.find('\n'), std::string::npos);
  std::string e58 = bytes(Fbase64_encode_string(uni(std::string(58, 'x')), Qnil));
  EXPECT_EQ(e58.find('\n'), 76u);
  // One full line, the newline, and a padded group of four for the 58th byte.
  EXPECT_EQ(e58.size(), 76u + 1 + 4);
  std::string big = bytes(Fbase64_encode_string(uni(std::string(57 * 3, 'x')), Qnil));
  EXPECT_EQ(big.size(), 76u * 3 + 2);  // no newline at the end
  EXPECT_EQ(bytes(Fbase64_encode_string(uni(std::string(58, 'x')), Qt)).find('\n'), std::string::npos);
  // The url variant does not wrap even at 136 characters, and its Qnil here only keeps the
  // padding.
  EXPECT_EQ(bytes(Fbase64url_encode_string(uni(std::string(100, 'x')), Qnil)).find('\n'), std::string::npos);
  // Round trip through the broken lines.
  std::string all;
  // 256 bytes encode to 344 characters, so the text spans five lines and the decoder has to skip
  // four newlines.
  for (int i = 0; i < 256; i++) all += char(i);
  EXPECT_EQ(bytes(Fbase64_decode_string(Fbase64_encode_string(uni(all), Qnil), Qnil, Qnil)), all);
}

TEST_F(Base64, DecodeStrings) {
  struct {
    const char *in;
    // With url set, '-' and '_' replace '+' and '/' and the padding may be missing; with ignore
    // set, characters outside the alphabet are skipped. So "_w" decodes as 63 and 48, whose first
    // eight bits are ff, but fails in the plain alphabet.
    bool url, ignore;
    const char *out;  // null: signals
  } cases[] = {
      {"YQ==", false, false, "a"},  {"YQ", false, false, nullptr}, {"YQ", true, false, "a"},
      {"Y Q = =", false, false, "a"}, {"YQ=x", false, false, nullptr}, {"Y!Q==", false, false, nullptr},
      {"Y!Q==", false, true, "a"},  {"_w", true, false, "\xff"},     {"_w", false, false, nullptr},
      {"", false, false, ""},       {"Y", false, false, nullptr},    {"YWJj\nYWJj", false, false, "abcabc"},
      {"YWI=", false, false, "ab"}, {"YWI", true, false, "ab"},      {"YQ=", false, false, nullptr},
  };
  for (auto &c : cases) {
    lisp_object in = uni(c.in);
    lisp_object url = c.url ? Qt : Qnil, ign = c.ignore ? Qt : Qnil;
    if (c.out) {
      lisp_object out = Qnil;
      // The result is stored from inside the lambda, so out stays nil if decoding signals; the
      // STRINGP test below then avoids reading bytes from a non-string.
      EXPECT_TRUE(NILP(error_from([&] { out = Fbase64_decode_string(in, url, ign); }))) << c.in;
      if (STRINGP(out)) {
        EXPECT_EQ(bytes(out), c.out) << c.in;
        EXPECT_FALSE(STRING_MULTIBYTE(out));
      }
    } else {
      EXPECT_TRUE(signals_matching([&] { Fbase64_decode_string(in, url, ign); }, "Invalid base64 data")) << c.in;
    }
  }
}

// Strings of bytes take whole-group paths; multibyte strings with raw bytes
// go character by character.  Both give the same text for every length
// around the line and group boundaries, and decoding gives the bytes back
// however whitespace and stray characters fall between or inside groups.
TEST_F(Base64, GroupPathsAgreeWithTheCharacterPath) {
  // Lines break after 57, 114 and 171 input bytes, so 175 passes three boundaries and meets every
  // remainder modulo 3 on the way.
  for (int n = 0; n <= 175; n++) {
    std::string data;
    // 37 is odd, so the values do not repeat within 256 steps. The first byte is 200, so any
    // non-empty input has at least one non-ASCII byte.
    for (int i = 0; i < n; i++) data += char(200 + i * 37);
    lisp_object raw = Fstring_to_multibyte(uni(data));
    // Confirms that the second input really is multibyte with raw bytes: each byte from 200 up
    // takes more than one byte internally. Without this, both encodings below could take the same
    // path.
    ASSERT_TRUE(n == 0 || SCHARS(raw) != SBYTES(raw));
    for (bool no_break : {false, true}) {
      std::string fast = bytes(Fbase64_encode_string(uni(data), no_break ? Qt : Qnil));
      EXPECT_EQ(fast, bytes(Fbase64_encode_string(raw, no_break ? Qt : Qnil))) << n;
      EXPECT_EQ(bytes(Fbase64_decode_string(uni(fast), Qnil, Qnil)), data) << n;
      // Whitespace anywhere and CR LF line ends.
      std::string spaced;
      // A space goes before indexes 2, 7, 12, 17 and so on. Stepping by five through groups of
      // four puts it at offsets 2, 3, 0 and 1 in turn.
      for (size_t i = 0; i < fast.size(); i++) spaced += (i % 5 == 2 ? " " : "") + std::string(1, fast[i]);
      EXPECT_EQ(bytes(Fbase64_decode_string(uni(spaced), Qnil, Qnil)), data) << n;
      std::string crlf;
      for (char c : fast) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
      EXPECT_EQ(bytes(Fbase64_decode_string(uni(crlf), Qnil, Qnil)), data) << n;
    }
    for (bool pad : {false, true}) {
      std::string url = bytes(Fbase64url_encode_string(uni(data), pad ? Qnil : Qt));
      EXPECT_EQ(url, bytes(Fbase64url_encode_string(raw, pad ? Qnil : Qt))) << n;
      // The url decoder must accept both forms, with and without padding.
      EXPECT_EQ(bytes(Fbase64_decode_string(uni(url), Qt, Qnil)), data) << n;
    }
    // A stray character inside a group: refused, or skipped with IGNORE-INVALID.
    std::string text = bytes(Fbase64_encode_string(uni(data), Qt));
    // Near the start, in the middle, and just after the first character of the last group, where
    // padding may follow. A text of a single group uses 0 for the last of these.
    for (size_t at : {size_t(1), text.size() / 2, text.size() > 4 ? text.size() - 3 : 0}) {
      // Must come before the substr calls: the empty text has no position 1, and substr would
      // throw.
      if (n == 0) break;
      std::string bad = text.substr(0, at) + "!" + text.substr(at);
      EXPECT_TRUE(signals_matching([&] { Fbase64_decode_string(uni(bad), Qnil, Qnil); }, "Invalid base64 data"))
          << n << " at " << at;
      EXPECT_EQ(bytes(Fbase64_decode_string(uni(bad), Qnil, Qt)), data) << n << " at " << at;
    }
  }
  // A group of a region in a buffer of bytes, and a region of ASCII text in
  // a multibyte buffer, take the group paths too.
  insert_str(build_string("abcdefghij"));
  // The end position is exclusive, so 1 to 11 covers all ten characters. The return value is the
  // new length: four groups, 16 characters.
  EXPECT_EQ(XFIXNUM(Fbase64_encode_region(make_fixnum(1), make_fixnum(11), Qnil)), 16);
  EXPECT_EQ(buffer_text(), "YWJjZGVmZ2hpag==");
}

TEST_F(Base64, EncodeRegionMovesPoint) {
  insert_str(build_string("xxabcyy"));
  // Point after the region moves with the longer text.
  Fgoto_char(make_fixnum(8));
  // "abc" grows from three characters to four, so point moves from 8 to 9.
  EXPECT_EQ(XFIXNUM(Fbase64_encode_region(make_fixnum(3), make_fixnum(6), Qnil)), 4);
  EXPECT_EQ(buffer_text(), "xxYWJjyy");
  EXPECT_EQ(XFIXNUM(Fpoint()), 9);
  // Point inside the region goes to its start.
  Fgoto_char(make_fixnum(5));
  EXPECT_EQ(XFIXNUM(Fbase64_decode_region(make_fixnum(3), make_fixnum(7), Qnil, Qnil)), 3);
  EXPECT_EQ(buffer_text(), "xxabcyy");
  EXPECT_EQ(XFIXNUM(Fpoint()), 3);
  // Point before stays; url variant without padding.
  Fgoto_char(make_fixnum(2));
  // Positions 3 to 5 hold only "ab", which becomes the unpadded "YWI"; the "c" after it is left
  // alone.
  EXPECT_EQ(XFIXNUM(Fbase64url_encode_region(make_fixnum(3), make_fixnum(5), Qt)), 3);
  EXPECT_EQ(buffer_text(), "xxYWIcyy");
  EXPECT_EQ(XFIXNUM(Fpoint()), 2);
}

TEST_F(Base64, RegionFailuresLeaveBuffer) {
  insert_str(build_string("ab\xc3\xa9YQ"));  // a multibyte é
  std::string before = buffer_text();
  // The é is at position 3, after two characters that could be encoded, so a partial replacement
  // would show up in the final comparison.
  EXPECT_TRUE(signals_matching([] { Fbase64_encode_region(make_fixnum(1), make_fixnum(4), Qnil); },
                               "Multibyte character"));
  EXPECT_TRUE(signals_matching([] { Fbase64_decode_region(make_fixnum(1), make_fixnum(6), Qnil, Qnil); },
                               "Invalid base64 data"));
  EXPECT_EQ(buffer_text(), before);
}

TEST_F(Base64, DecodeRegionRawByteInMultibyteBuffer) {
  insert_str(build_string("gA=="));
  // "gA==" is the values 32 and 0, giving the single byte 0x80. In a multibyte buffer it is stored
  // as one raw-byte character taking two bytes, so the character and byte sizes below differ.
  EXPECT_EQ(XFIXNUM(Fbase64_decode_region(make_fixnum(1), make_fixnum(5), Qnil, Qnil)), 1);
  EXPECT_EQ(Z - BEG, 1);
  EXPECT_EQ(Z_BYTE - BEG_BYTE, 2);
  EXPECT_EQ(FETCH_CHAR(BEG_BYTE), BYTE8_TO_CHAR(0x80));
  // Point was at 5, the end of the region, so it follows the end of the shorter text to 2.
  EXPECT_EQ(XFIXNUM(Fpoint()), 2);
}

TEST_F(Base64, SecureHash) {
  EXPECT_EQ(repr(Fsecure_hash_algorithms()), "(md5 sha1 sha224 sha256 sha384 sha512)");
  lisp_object abc = build_string("abc");
  struct {
    const char *alg, *hex;
  } cases[] = {
      {"md5", "900150983cd24fb0d6963f7d28e17f72"},
      {"sha1", "a9993e364706816aba3e25717850c26c9cd0d89d"},
      {"sha224", "23097d223405d8228642a477bda255b32aadbce4bda0b3f7e36c9da7"},
      {"sha256", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"sha384", "cb00753f45a35e8bb5a03d699ac65007272c32ab0eded1631a8b605a43ff5bed8086072ba1e7cc2358baeca134c825a7"},
      {"sha512", "ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a2192992a274fc1a836ba3c23a3feebbd"
                 "454d4423643ce80e2a9ac94fa54ca49f"},
  };
  for (auto &c : cases) EXPECT_EQ(bytes(Fsecure_hash(intern(c.alg), abc, Qnil, Qnil, Qnil)), c.hex) << c.alg;
  // The last argument asks for the raw digest: 32 bytes instead of 64 hex digits, with a first
  // byte equal to the leading "ba" of the hex form.
  lisp_object bin = Fsecure_hash(intern("sha256"), abc, Qnil, Qnil, Qt);
  EXPECT_EQ(SBYTES(bin), 32);
  EXPECT_FALSE(STRING_MULTIBYTE(bin));
  EXPECT_EQ(SREF(bin, 0), 0xba);
  // md5 of "bc" via the substring range, and negative indices.
  std::string bc = bytes(Fmd5(build_string("bc"), Qnil, Qnil, Qnil, Qnil));
  EXPECT_EQ(bytes(Fmd5(build_string("abcdef"), make_fixnum(1), make_fixnum(3), Qnil, Qnil)), bc);
  // Negative indices count from the end of the six characters: -5 becomes 1 and -3 becomes 3, the
  // same range as above.
  EXPECT_EQ(bytes(Fmd5(build_string("abcdef"), make_fixnum(-5), make_fixnum(-3), Qnil, Qnil)), bc);
  EXPECT_TRUE(signals_matching([] { Fmd5(build_string("abc"), make_fixnum(2), make_fixnum(5), Qnil, Qnil); },
                               "args-out-of-range"));
}

TEST_F(Base64, SecureHashErrorsAndText) {
  EXPECT_TRUE(signals_matching([] { Fsecure_hash(intern("md4"), build_string("x"), Qnil, Qnil, Qnil); },
                               "Invalid algorithm arg: md4"));
  EXPECT_TRUE(signals_matching([] { Fmd5(make_fixnum(42), Qnil, Qnil, Qnil, Qnil); },
                               "\"Invalid object argument\" 42"));
  EXPECT_TRUE(signals_matching([] { Fmd5(Qnil, Qnil, Qnil, Qnil, Qnil); }, "\"Invalid object argument\" \"nil\""));
  EXPECT_TRUE(signals_matching([] { Fsecure_hash(intern("md5"), intern("iv-auto"), Qnil, Qnil, Qnil); },
                               "Without a length"));
  // For iv-auto the start argument is the number of random bytes to hash. The 32 checked below is
  // the hex length of an MD5 digest and does not depend on that 16.
  lisp_object r1 = Fsecure_hash(intern("md5"), intern("iv-auto"), make_fixnum(16), Qnil, Qnil);
  lisp_object r2 = Fsecure_hash(intern("md5"), intern("iv-auto"), make_fixnum(16), Qnil, Qnil);
  EXPECT_EQ(SBYTES(r1), 32);
  EXPECT_NE(bytes(r1), bytes(r2));
  // A multibyte é hashes as its UTF-8 bytes; an unknown coding system signals
  // unless NOERROR, which hashes the raw text.
  lisp_object e = multi_char(0xe9);
  std::string utf8 = bytes(Fmd5(uni("\xc3\xa9"), Qnil, Qnil, Qnil, Qnil));
  EXPECT_EQ(bytes(Fmd5(e, Qnil, Qnil, Qnil, Qnil)), utf8);
  EXPECT_TRUE(signals_matching([&] { Fmd5(e, Qnil, Qnil, intern("no-such-coding"), Qnil); },
                               "coding-system-error no-such-coding"));
  // The last argument is NOERROR. The internal bytes of é are already c3 a9, so hashing the raw
  // text gives the same digest.
  EXPECT_EQ(bytes(Fmd5(e, Qnil, Qnil, intern("no-such-coding"), Qt)), utf8);
  // A raw-byte character hashes as its byte.
  EXPECT_EQ(bytes(Fmd5(multi_char(BYTE8_TO_CHAR(0xe9)), Qnil, Qnil, Qnil, Qnil)),
            bytes(Fmd5(uni("\xe9"), Qnil, Qnil, Qnil, Qnil)));
}

TEST_F(Base64, HashesOfBuffers) {
  const std::string empty_sha1 = "da39a3ee5e6b4b0d3255bfef95601890afd80709";
  EXPECT_EQ(bytes(Fbuffer_hash(Qnil)), empty_sha1);
  insert_str(build_string("xxabcyy"));
  // The gap in the middle of the text must not matter.
  Fgoto_char(make_fixnum(4));
  insert_str(build_string(""));
  // Splits the text into "xxa" and "bcyy" around the gap. Character and byte positions are equal
  // because the text is ASCII.
  move_gap_both(4, 4);
  std::string whole = bytes(Fbuffer_hash(Qnil));
  EXPECT_EQ(whole, bytes(Fsecure_hash(intern("sha1"), build_string("xxabcyy"), Qnil, Qnil, Qnil)));
  Fnarrow_to_region(make_fixnum(3), make_fixnum(6));
  // The buffer is now narrowed to "abc", yet the hash is unchanged: Fbuffer_hash covers the whole
  // text, and accepts a buffer name.
  EXPECT_EQ(bytes(Fbuffer_hash(Fbuffer_name(buf))), whole);
  // secure-hash of a buffer is over its accessible portion by default.
  EXPECT_EQ(bytes(Fsecure_hash(intern("md5"), buf, Qnil, Qnil, Qnil)),
            bytes(Fmd5(build_string("abc"), Qnil, Qnil, Qnil, Qnil)));
  // Bounds in reverse order are swapped, so 5 and 4 select the "b" at position 4.
  EXPECT_EQ(bytes(Fmd5(buf, make_fixnum(5), make_fixnum(4), Qnil, Qnil)),
            bytes(Fmd5(build_string("b"), Qnil, Qnil, Qnil, Qnil)));
  // Position 1 exists in the buffer but lies before the accessible portion, which starts at 3.
  EXPECT_TRUE(signals_matching([&] { Fmd5(buf, make_fixnum(1), make_fixnum(4), Qnil, Qnil); }, "args-out-of-range"));
  Fwiden();
  EXPECT_TRUE(signals_matching([] { Fbuffer_hash(build_string("no such buffer here")); }, "No buffer named"));
}

}  // namespace
