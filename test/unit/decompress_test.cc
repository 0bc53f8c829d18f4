// The zlib binding as Lisp sees it: gzip and zlib data of many sizes and
// kinds decompressed in place, concatenated members (made here and by the
// gzip program), truncated and corrupt input with and without ALLOW-PARTIAL,
// the restoring of the buffer on failure and quit, and the argument checks.
#include <gtest/gtest.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "alloc.h"
#include "buffer.h"
#include "editfns.h"
#include "eval.h"
#include "insdel.h"
#include "lisp_test_util.h"
#include "lisp_world.h"
#include "lread.h"

namespace {

// zlib reads the format from the window size: 16 added to it means a gzip wrapper, the plain value
// a zlib wrapper, and a negative value bare deflate data with no header or trailer. RAW serves
// only as input that the decompressor has to leave alone.
constexpr int GZIP = MAX_WBITS + 16, ZLIB = MAX_WBITS, RAW = -MAX_WBITS;

// DATA compressed by zlib into the format WINDOW_BITS selects.
std::string compress(const std::string &data, int window_bits) {
  z_stream s = {};
  EXPECT_EQ(deflateInit2(&s, Z_BEST_COMPRESSION, Z_DEFLATED, window_bits, 8, Z_DEFAULT_STRATEGY), Z_OK);
  // The bound covers the whole stream, wrapper included, so it is asked for after deflateInit2.
  // With that much room a single deflate call with Z_FINISH reaches Z_STREAM_END.
  std::string out(deflateBound(&s, uLong(data.size())), '\0');
  s.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(data.data()));
  s.avail_in = uInt(data.size());
  s.next_out = reinterpret_cast<Bytef *>(out.data());
  s.avail_out = uInt(out.size());
  EXPECT_EQ(deflate(&s, Z_FINISH), Z_STREAM_END);
  // Without this cut, the unused zero bytes would follow the stream into the region and count as
  // further input.
  out.resize(s.total_out);
  deflateEnd(&s);
  return out;
}

// Text that compresses well, and bytes that do not.
std::string text_data(size_t n) {
  std::string s;
  // The loop may overshoot by part of a line, and the resize then cuts to exactly N bytes: for N =
  // 3 one line is added and "lin" remains.
  for (size_t i = 0; s.size() < n; i++) s += "line " + std::to_string(i % 977) + " of the sample\n";
  s.resize(n);
  return s;
}

std::string random_data(size_t n) {
  std::string s(n, '\0');
  // Seeding from N gives the same bytes in every run, so a failure can be repeated. The generator
  // wraps modulo 2^64, and the top byte is taken because the low bits of such a generator repeat
  // after short periods.
  uint64_t x = 0x9e3779b97f4a7c15u + n;
  for (char &c : s) {
    x = x * 6364136223846793005u + 1442695040888963407u;
    c = char(x >> 56);
  }
  return s;
}

class DecompressTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ensure_lisp_world(); }
  void SetUp() override {
    // The counter gives each test a buffer name of its own, so no test inherits the text or
    // narrowing of an earlier one.
    static int serial;
    std::string name = "decompress-" + std::to_string(serial++);
    buffer *b = XBUFFER(Fget_buffer_create(build_string(name.c_str()), Qnil));
    // In a unibyte buffer character and byte positions agree, which lets the tests compute
    // positions from string sizes.
    BVAR(b, enable_multibyte_characters) = Qnil;  // still empty, so nothing to convert
    set_buffer_internal_1(b);
  }
  // A quit flag left set by one test would interrupt the next.
  void TearDown() override { Vquit_flag = Qnil; }

  // The buffer holds "<<" DATA ">>" with point at 1; the result of
  // decompressing DATA.
  lisp_object decompress(const std::string &data, lisp_object allow_partial = Qnil) {
    fill("<<" + data + ">>");
    Fgoto_char(make_fixnum(1));
    // Positions start at 1, so "<<" fills 1 and 2 and DATA begins at 3. The end is exclusive: 20
    // bytes of DATA give the region 3 to 23, and empty DATA gives 3 to 3.
    return Fzlib_decompress_region(make_fixnum(3), make_fixnum(3 + intptr_t(data.size())), allow_partial);
  }
  static void fill(const std::string &bytes) {
    del_range(BEG, Z);
    // The size is passed twice, as characters and as bytes, which is right only while the buffer
    // is unibyte.
    insert_1_both(bytes.data(), intptr_t(bytes.size()), intptr_t(bytes.size()), false, true, false);
  }
  static std::string contents() {
    std::string s;
    for (intptr_t p = BEG_BYTE; p < Z_BYTE; p++) s += char(FETCH_BYTE(p));
    return s;
  }
};

TEST_F(DecompressTest, ManySizesAndBothFormats) {
  // Size 0 is not an empty region: the compressed form still has its header and trailer.
  const size_t sizes[] = {0, 1, 3, 16383, 16384, 16385, 50000, 300000, 1 << 20};
  for (int format : {GZIP, ZLIB})
    for (size_t n : sizes)
      for (bool random : {false, true}) {
        std::string data = random ? random_data(n) : text_data(n);
        SCOPED_TRACE(std::to_string(n) + (random ? " random" : " text") + (format == GZIP ? " gzip" : " zlib"));
        EXPECT_TRUE(EQ(decompress(compress(data, format)), Qt));
        // Comparing inside EXPECT_TRUE keeps up to a megabyte of binary data out of a failure
        // message.
        EXPECT_TRUE(contents() == "<<" + data + ">>");
        EXPECT_EQ(PT, 1);
      }
}

TEST_F(DecompressTest, PointIsRestoredAndClippedToTheText) {
  std::string data = random_data(100000), packed = compress(data, GZIP);  // a little longer than DATA
  fill(packed);
  // The random data grows when packed, so point starts beyond where the output will end and must
  // come back as the new Z, 100001.
  Fgoto_char(make_fixnum(Z));
  EXPECT_TRUE(EQ(Fzlib_decompress_region(make_fixnum(Z), make_fixnum(1), Qnil), Qt));  // reversed bounds
  EXPECT_TRUE(contents() == data);
  EXPECT_EQ(PT, Z);

  fill("abc" + compress("xyz", ZLIB));
  Fgoto_char(make_fixnum(2));
  EXPECT_TRUE(EQ(Fzlib_decompress_region(make_fixnum(4), make_fixnum(Z), Qnil), Qt));
  EXPECT_EQ(contents(), "abcxyz");
  EXPECT_EQ(PT, 2);
}

// The composition before the region is checked once the output is in place.
TEST_F(DecompressTest, CompositionBeforeTheRegionIsChecked) {
  value_or_error("(fset 'decompress-test--fix #'(lambda (from to) (setq decompress-test--calls (list from to))))");
  // Binding the variable first makes a function that never ran show up as nil instead of a void
  // variable error.
  value_or_error("(setq decompress-test--calls nil)");
  fill("ab" + compress("xyz", ZLIB));
  // The composition covers "ab", positions 1 to 3, and so ends exactly where the region begins.
  // Its last argument is the function that records the bounds it is called with.
  Fcompose_region_internal(make_fixnum(1), make_fixnum(3), Qnil, intern("decompress-test--fix"));
  EXPECT_TRUE(EQ(Fzlib_decompress_region(make_fixnum(3), make_fixnum(Z), Qnil), Qt));
  EXPECT_EQ(contents(), "abxyz");
  EXPECT_EQ(value_or_error("decompress-test--calls"), "(1 3)");
}

TEST_F(DecompressTest, EveryMemberIsDecompressed) {
  std::string big = text_data(200000);
  // The empty member in the middle adds no output, yet the members after it must still be decoded.
  std::string members = compress("hello ", GZIP) + compress("", GZIP) + compress("world\n", GZIP) + compress(big, GZIP);
  EXPECT_TRUE(EQ(decompress(members), Qt));
  EXPECT_TRUE(contents() == "<<hello world\n" + big + ">>");

  EXPECT_TRUE(EQ(decompress(compress("zlib ", ZLIB) + compress("streams", ZLIB)), Qt));
  EXPECT_EQ(contents(), "<<zlib streams>>");
}

TEST_F(DecompressTest, AFileOfTwoMembersWrittenByGzip) {
  // mkdtemp writes the final name over the X's, so this has to be a writable array.
  char dir[] = "/tmp/decompress-test-XXXXXX";
  ASSERT_TRUE(mkdtemp(dir));
  std::string d = dir, first = text_data(70000), second = random_data(40000);
  // The temporary stream closes at the end of the statement, so the file is complete before gzip
  // reads it.
  std::ofstream(d + "/a") << first;
  std::ofstream(d + "/b") << second;
  std::string cmd = "cd " + d + " && gzip -c a > f.gz && gzip -c b >> f.gz";
  if (std::system(cmd.c_str()) != 0) GTEST_SKIP() << "the gzip program is not available";
  std::stringstream file;
  file << std::ifstream(d + "/f.gz", std::ios::binary).rdbuf();
  std::system(("rm -rf " + d).c_str());

  EXPECT_TRUE(EQ(decompress(file.str()), Qt));
  EXPECT_TRUE(contents() == "<<" + first + second + ">>");
}

TEST_F(DecompressTest, TruncatedInput) {
  for (const std::string &data : {std::string("abc"), text_data(100000)}) {
    std::string packed = compress(data, GZIP);
    // A gzip trailer is 8 bytes, so cutting 4 loses no data but hides the end of the stream. For
    // "abc" the stream is 23 bytes (header 10, data 5, trailer 8); cutting 11 leaves 2 bytes of
    // data, enough for the "a".
    for (size_t cut : {size_t(4), packed.size() / 2}) {
      std::string truncated = packed.substr(0, packed.size() - cut);
      SCOPED_TRACE(std::to_string(data.size()) + " cut by " + std::to_string(cut));
      // Without ALLOW-PARTIAL nothing changes.
      EXPECT_TRUE(NILP(decompress(truncated)));
      EXPECT_TRUE(contents() == "<<" + truncated + ">>");
      EXPECT_EQ(PT, 1);
      // With it, what was decoded stays; every input byte was consumed.
      EXPECT_EQ(repr(decompress(truncated, Qt)), "0");
      std::string got = contents();
      // A shorter result would make the size minus 4 below wrap around.
      ASSERT_GE(got.size(), 4u);
      std::string decoded = got.substr(2, got.size() - 4);
      EXPECT_TRUE(got.substr(0, 2) == "<<" && got.substr(got.size() - 2) == ">>");
      EXPECT_TRUE(data.compare(0, decoded.size(), decoded) == 0) << "not a prefix of the data";
      if (cut == 4)
        EXPECT_EQ(decoded, data);  // only the trailer was missing
      else
        EXPECT_GT(decoded.size(), 0u);
    }
  }
}

TEST_F(DecompressTest, InputThatIsNotDecodedStays) {
  // The second tail starts with the gzip magic bytes but is no valid header, so it must stay
  // whole, magic included.
  struct {
    std::string input, kept;  // kept with ALLOW-PARTIAL: decoded output, then the undecoded rest
  } cases[] = {
      {compress("abc", GZIP) + "garbage", "abcgarbage"},
      {compress("one", GZIP) + compress("two", GZIP) + "\x1f\x8b junk", "onetwo\x1f\x8b junk"},
      {"plain text", "plain text"},
      {compress("raw deflate has no header", RAW), compress("raw deflate has no header", RAW)},
  };
  for (auto &c : cases) {
    SCOPED_TRACE(c.kept);
    EXPECT_TRUE(NILP(decompress(c.input)));
    EXPECT_TRUE(contents() == "<<" + c.input + ">>");
    lisp_object left = decompress(c.input, Qt);
    ASSERT_TRUE(FIXNUMP(left));
    EXPECT_TRUE(contents() == "<<" + c.kept + ">>");
    // The returned number counts the undecoded bytes, so that many bytes at the end of the kept
    // text and of the input must agree. In the first case a count of 7 selects "garbage" in both.
    EXPECT_EQ(c.kept.substr(c.kept.size() - size_t(XFIXNUM(left))),
              c.input.substr(c.input.size() - size_t(XFIXNUM(left))));
    EXPECT_EQ(PT, 1);
  }
  // Corruption inside a member: the input from where zlib stopped stays after the output.
  std::string packed = compress(text_data(100000), GZIP);
  // Inverting 8 bytes in the middle leaves the header intact, so decoding starts normally and
  // fails partway.
  for (size_t i = packed.size() / 2; i < packed.size() / 2 + 8; i++) packed[i] = char(~packed[i]);
  EXPECT_TRUE(NILP(decompress(packed)));
  lisp_object left = decompress(packed, Qt);
  ASSERT_TRUE(FIXNUMP(left));
  EXPECT_GT(XFIXNUM(left), 0);
  // Damaged data may still decode to something before zlib notices, so the output itself is not
  // predicted; only the undecoded tail and the closing ">>" are compared.
  std::string got = contents(), rest = packed.substr(packed.size() - size_t(XFIXNUM(left))) + ">>";
  ASSERT_GT(got.size(), rest.size());
  EXPECT_TRUE(got.compare(got.size() - rest.size(), rest.size(), rest) == 0);

  EXPECT_TRUE(NILP(decompress("")));
  EXPECT_EQ(repr(decompress("", Qt)), "0");
  EXPECT_EQ(contents(), "<<>>");
}

TEST_F(DecompressTest, QuitRestoresTheBuffer) {
  std::string packed = compress(text_data(100000), GZIP);
  fill(packed);  // the gap already at the region's end, so only decompression can quit
  Fgoto_char(make_fixnum(5));
  // The flag is set after the buffer is ready, as anything that checks for a quit from here on
  // would signal.
  Vquit_flag = Qt;
  lisp_object err = error_from([&] { Fzlib_decompress_region(make_fixnum(1), make_fixnum(Z), Qnil); });
  EXPECT_EQ(repr(err), "(quit)");
  EXPECT_TRUE(contents() == packed);
  EXPECT_EQ(PT, 5);
}

TEST_F(DecompressTest, ArgumentChecks) {
  fill("abc");
  EXPECT_TRUE(signals_matching([] { Fzlib_decompress_region(make_fixnum(0), make_fixnum(2), Qnil); },
                               "^\\(args-out-of-range "));
  // Position 1 still exists in the buffer but is now outside the accessible part, and that alone
  // must make it out of range.
  Fnarrow_to_region(make_fixnum(2), make_fixnum(3));
  EXPECT_TRUE(signals_matching([] { Fzlib_decompress_region(make_fixnum(1), make_fixnum(3), Qnil); },
                               "^\\(args-out-of-range "));
  Fwiden();

  // This buffer skips the unibyte setting made in SetUp. Its text is plain ASCII and 1 to 3 is a
  // valid range, so it is the buffer's multibyte state that gets rejected, not its contents or the
  // bounds.
  set_buffer_internal_1(XBUFFER(Fget_buffer_create(build_string("decompress-multibyte"), Qnil)));
  insert1(build_string("text"));
  EXPECT_TRUE(signals_matching([] { Fzlib_decompress_region(make_fixnum(1), make_fixnum(3), Qnil); },
                               "^\\(error \"This function can be called only in unibyte buffers\"\\)"));
  EXPECT_TRUE(EQ(Fzlib_available_p(), Qt));
}

}  // namespace
