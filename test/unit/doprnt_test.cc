// Message formatting: the directive table, padding by display columns,
// truncation that keeps characters whole, the quoting styles and the growing
// buffers.
#include <gtest/gtest.h>
#include <malloc.h>

#include <string>

#include "alloc.h"
#include "chartab.h"
#include "doprnt.h"
#include "eval.h"
#include "lisp_test_util.h"
#include "lisp_world.h"

namespace {

struct formatted {
  std::string text;  // the buffer's bytes up to BUFSIZE - 1
  ptrdiff_t length;  // doprnt's result
};

formatted format_in(ptrdiff_t bufsize, const char *format, ...) {
  char buf[4096];
  std::memset(buf, 'X', sizeof buf);
  va_list ap;
  va_start(ap, format);
  ptrdiff_t n = doprnt(buf, bufsize, format, nullptr, ap);
  va_end(ap);
  EXPECT_EQ(buf[n], 0);
  return {std::string(buf, bufsize - 1), n};
}

std::string fmt(const char *format, ...) {
  char buf[4096];
  va_list ap;
  va_start(ap, format);
  ptrdiff_t n = doprnt(buf, sizeof buf, format, nullptr, ap);
  va_end(ap);
  return std::string(buf, n);
}

// The error message a call signals, or "" when it returns.
std::string error_message(const std::function<void()> &body) {
  lisp_object err = error_from(body);
  if (!CONSP(err) || !CONSP(XCDR(err)) || !STRINGP(XCAR(XCDR(err)))) return repr(err);
  return SSDATA(XCAR(XCDR(err)));
}

class Doprnt : public ::testing::Test {
 protected:
  void SetUp() override {
    ensure_lisp_world();
    Vtext_quoting_style = Qgrave;
  }
  void TearDown() override { Vtext_quoting_style = Qnil; }
};

TEST_F(Doprnt, Numbers) {
  EXPECT_EQ(fmt("%d|%5d|%-5d|%05d|%+d|% d", 42, 42, 42, 42, 42, 42), "42|   42|42   |00042|+42| 42");
  EXPECT_EQ(fmt("%.3d|%x|%o|%lx", 7, 255u, 8u, 0xfffffffffUL), "007|ff|10|fffffffff");
  EXPECT_EQ(fmt("%ld %d", 1L << 40, -5), "1099511627776 -5");  // %ld reads 64 bits, %d 32
  EXPECT_EQ(fmt("%td", ptrdiff_t(-1) << 40), "-1099511627776");
  EXPECT_EQ(fmt("%.2f|%e|%g", 3.14159, 1e10, 0.5), "3.14|1.000000e+10|0.5");
  EXPECT_EQ(fmt("100%%"), "100%");
  EXPECT_EQ(fmt("%5%"), "%");
}

TEST_F(Doprnt, StringsAndCharactersPadByColumns) {
  lisp_object saved = use_test_width_table();
  const char *wide = "\xE4\xB8\xAD";  // one two-column character
  EXPECT_EQ(fmt("[%-10s]", "a\xE4\xB8\xAD" "e\xCC\x81"), "[a\xE4\xB8\xAD" "e\xCC\x81      ]");
  EXPECT_EQ(fmt("[%5s]", wide), "[   " + std::string(wide) + "]");
  EXPECT_EQ(fmt("[%-5s]", wide), "[" + std::string(wide) + "   ]");
  EXPECT_EQ(fmt("[%.3s]", "abcdef"), "[abcdef]");  // precision ignored
  EXPECT_EQ(fmt("[%S]", "x"), "[x]");
  EXPECT_EQ(fmt("%c%c", 'A', 955), "A\xCE\xBB");
  EXPECT_EQ(fmt("[%3c]", 0x4E2D), "[ " + std::string(wide) + "]");
  EXPECT_EQ(fmt("%c", 0x1F600), "\xF0\x9F\x98\x80");
  EXPECT_EQ(fmt("%c", 0x3FFF80), "\xC0\x80");  // a raw byte
  EXPECT_EQ(fmt("[%5c]", 0x3FFF80), "[ \xC0\x80]");  // shown as four columns
  Vchar_width_table = saved;
}

TEST_F(Doprnt, InvalidDirectives) {
  struct {
    const char *format, *message;
  } cases[] = {
      {"a %i b", "Invalid format operation %i b"},
      {"%u", "Invalid format operation %u"},
      {"%lld", "Invalid format operation %lld"},  // one size letter only
      {"end %", "Invalid format operation %"},
      {"%2147483648d", "Format width or precision too large"},
      {"%.99999999999f", "Format width or precision too large"},
  };
  for (auto c : cases) EXPECT_EQ(error_message([&] { fmt(c.format, 1); }), c.message) << c.format;
  EXPECT_EQ(fmt("%2147483647s", "") .size(), 4095u);  // the largest width is accepted
}

TEST_F(Doprnt, TruncationKeepsCharactersWhole) {
  Vtext_quoting_style = Qcurve;
  formatted a = format_in(4, "ab`");
  EXPECT_EQ(a.length, 3);
  EXPECT_EQ(a.text, std::string("ab\0", 3));
  // a + e-acute + a three-byte character in 5 bytes: the last one does not fit.
  formatted b = format_in(5, "%s", "a\xC3\xA9\xE4\xB8\xAD");
  EXPECT_EQ(b.length, 4);
  EXPECT_EQ(std::string(b.text.c_str()), "a\xC3\xA9");
  // A character that ends exactly at the limit is kept.
  formatted c = format_in(4, "%s!", "a\xC3\xA9");
  EXPECT_EQ(c.length, 3);
  EXPECT_EQ(std::string(c.text.c_str()), "a\xC3\xA9");
  formatted d = format_in(3, "x\xE4\xB8\xAD");  // multibyte literal text
  EXPECT_EQ(std::string(d.text.c_str()), "x");
  formatted e = format_in(6, "%d", 1234567);
  EXPECT_EQ(e.length, 5);
  EXPECT_EQ(e.text, "12345");
  formatted f = format_in(6, "%-8s|", "ab");  // padding stops at the end too
  EXPECT_EQ(f.text, "ab   ");
  formatted g = format_in(1, "anything");
  EXPECT_EQ(g.length, 0);
}

TEST_F(Doprnt, QuotingStyles) {
  struct {
    lisp_object style;
    const char *expected;
  } cases[] = {
      {Qcurve, "\xE2\x80\x98x\xE2\x80\x99"},
      {Qstraight, "'x'"},
      {Qgrave, "`x'"},
  };
  for (auto c : cases) {
    Vtext_quoting_style = c.style;
    EXPECT_EQ(fmt("`%s'", "x"), c.expected) << repr(c.style);
    // Quotes inside an argument are the argument's business.
    EXPECT_EQ(fmt("%s", "`y'"), "`y'");
  }
  Vtext_quoting_style = Qnil;
  internal__text_quoting_flag = false;
  EXPECT_EQ(text_quoting_style(), GRAVE_QUOTING_STYLE);
  internal__text_quoting_flag = true;
  EXPECT_EQ(text_quoting_style(), CURVE_QUOTING_STYLE);
  internal__text_quoting_flag = false;
}

TEST_F(Doprnt, FormatRangeWithoutNul) {
  const char range[] = {'<', '%', 'd', '>', '%', 'i'};
  char buf[32];
  auto call = [&](const char *format, const char *end, ...) {
    va_list ap;
    va_start(ap, end);
    ptrdiff_t n = doprnt(buf, sizeof buf, format, end, ap);
    va_end(ap);
    return std::string(buf, n);
  };
  EXPECT_EQ(call(range, range + 4, 7), "<7>");  // the %i past the end is never read
}

TEST_F(Doprnt, WideConversionsUseTheHeapAndReleaseIt) {
  EXPECT_EQ(fmt("%500d", 1).size(), 500u);
  EXPECT_EQ(fmt("%.600f", 1.0).size(), 602u);
  ptrdiff_t depth = specpdl_depth();
  // A signal after a heap-sized conversion frees the scratch through its
  // unwind entry: many such errors leave the heap where it was.
  auto in_use = [] {
    struct mallinfo2 m = mallinfo2();
    return m.uordblks + m.hblkhd;
  };
  fmt("%100000d%i", 1);  // warm up
  size_t before = in_use();
  for (int i = 0; i < 500; i++) error_from([] { fmt("%100000d%i", 1); });
  size_t after = in_use();
  EXPECT_LT(after, before + 5 * 1000 * 1000);  // 500 leaks would be 50 MB
  EXPECT_EQ(specpdl_depth(), depth);
}

TEST_F(Doprnt, GrowingBuffer) {
  char initial[10];
  char *buf = initial;
  ptrdiff_t size = sizeof initial;
  std::string message(100, 'm');
  ptrdiff_t n = exprintf(&buf, &size, initial, 1 << 20, "%s", message.c_str());
  EXPECT_EQ(n, 100);
  EXPECT_NE(buf, initial);
  EXPECT_GT(size, 100);
  EXPECT_EQ(std::string(buf, n), message);
  xfree(buf);
  // Beyond the maximum: memory-full.
  buf = initial;
  size = sizeof initial;
  lisp_object err = error_from([&] { exprintf(&buf, &size, initial, 50, "%s", message.c_str()); });
  EXPECT_TRUE(CONSP(err));
  if (buf != initial) xfree(buf);
  char big[64];
  EXPECT_EQ(esprintf(big, "%s-%d", "ok", 1), 4);
  EXPECT_STREQ(big, "ok-1");
}

TEST_F(Doprnt, ErrorMessagesAreFormattedAndQuoted) {
  Vtext_quoting_style = Qcurve;
  EXPECT_EQ(error_message([] { error("Can't find `%s' (%d)", "x", 3); }),
            "Can\xE2\x80\x99t find \xE2\x80\x98x\xE2\x80\x99 (3)");
  // A message longer than the stack buffer of the error formatter.
  std::string long_arg(6000, 'z');
  const char *p = long_arg.c_str();
  EXPECT_EQ(error_message([&] { error("%s!", p); }), long_arg + "!");
}

}  // namespace
