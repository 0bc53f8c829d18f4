// The XBM text parser without a display: the scanner's tokens (numbers in
// every base, character literals, overflow, identifiers, comments, the
// final byte) and the bitmap rows of both array forms.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "alloc.h"
#include "image.h"
#include "lisp_world.h"

namespace {

// The tokens of TEXT up to the end: N<value>, O (overflow), I<name>, C<char>.
std::string tokens(const std::string &text) {
  auto *s = reinterpret_cast<const unsigned char *>(text.data()), *end = s + text.size();
  std::string out;
  char name[XBM_NAME_SIZE];
  for (int n = 0; n < 20; n++) {
    int value = -1;
    int t = xbm_scan(&s, end, name, &value);
    if (t == 0) return out + ".";
    if (t == XBM_TK_NUMBER)
      out += "N" + std::to_string(value) + " ";
    else if (t == XBM_TK_OVERFLOW)
      out += "O ";
    else if (t == XBM_TK_IDENT)
      out += "I" + std::string(name) + " ";
    else
      out += "C" + std::string(1, char(t)) + " ";
  }
  return out + "...";
}

TEST(XbmScan, Tokens) {
  struct {
    const char *text, *want;
  } cases[] = {
      {"0x1F 0XaB ", "N31 N171 ."},
      {"017 255 0 ", "N15 N255 N0 ."},
      {"0x 0x,", "N0 N0 ."},   // the comma is the last byte
      {"09 ", "N0 N9 ."},       // 9 is no octal digit
      {"0xg ", "N0 Ig ."},
      {"2147483647 2147483648 0x80000000 ", "N2147483647 O O ."},
      {"'\\x41' '\\x' '\\x7fffffffff' ", "N65 N0 O ."},
      {"'a' 1 ", "."},          // a plain letter ends the input
      {"'\\x41", "."},          // input ends inside the literal
      {"foo_bar1 _x[", "Ifoo_bar1 I_x ."},
      {"/* c * / */ 5 /**/,;", "N5 C, ."},
      {"/* never closed ", "."},
      {"/ 5 ", "C/ N5 ."},
      {"#define", "C# Idefine ."},
      {"5", "."},
      {"12", "N12 ."},
      {" \t\n\r\f\v{", "."},
      {"{}=", "C{ C} ."},
  };
  for (auto &c : cases) EXPECT_EQ(tokens(c.text), c.want) << c.text;
  // The NUL case needs its bytes, not a C string.
  EXPECT_EQ(tokens(std::string("/* nul \0 */ 5 ", 14)), ".");
  // A long identifier is split after 1023 characters.
  EXPECT_EQ(tokens(std::string(1030, 'a') + " "), "I" + std::string(1023, 'a') + " Iaaaaaaa .");
}

std::string hex(const char *data, int n) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (int i = 0; i < n; i++) {
    out += digits[(data[i] >> 4) & 15];
    out += digits[data[i] & 15];
  }
  return out;
}

TEST(XbmRead, BothArrayFormsAndTheirFailures) {
  ensure_lisp_world();
  const std::string h16x2 = "#define foo_width 16\n#define foo_height 2\n";
  struct {
    std::string text;
    int w, h;
    const char *bits;  // null: fails
  } cases[] = {
      {h16x2 + "static unsigned char foo_bits[] = {\n 0x01, 0x80, 0xff, 0x00 };\n", 16, 2, "0180ff00"},
      {h16x2 + "static char foo_bits[] = { 0x01, 0x80, 0xff, 0x00 };\n", 16, 2, "0180ff00"},
      {h16x2 + "static short foo_bits[] = { 0x8001, 0x00ff };\n", 16, 2, "0180ff00"},
      // Width 8: each 16-bit value gives one byte, its low half.
      {"#define f_width 8\n#define f_height 2\nstatic short f_bits[] = { 0x1201, 0x34ff };\n", 8, 2, "01ff"},
      // Width 20: two values a row, the second's padding byte dropped.
      {"#define f_width 20\n#define f_height 1\nstatic short f_bits[] = { 0x0201, 0x0903 };\n", 20, 1, "010203"},
      // Width 12 needs no padding byte: both halves of the value are kept.
      {"#define f_width 12\n#define f_height 1\nstatic short f_bits[] = { 0x0201 };\n", 12, 1, "0102"},
      {h16x2 + "static unsigned char b[] = { '\\x01', '\\x80', 0377, 0 };\n", 16, 2, "0180ff00"},
      {h16x2 + "static unsigned char b[] = { 1, 128, 255, 0x };\n", 16, 2, "0180ff00"},
      // Hot spots and defines without an underscore.
      {"#define width 8\n#define x_hot 3\n#define height 1\nstatic char b[] = {0x0f};\n", 8, 1, "0f"},
      // The last value's separator is the last byte: it is no token.
      {"#define a_width 8\n#define a_height 1\nstatic char b[] = {0x01}", 8, 1, nullptr},
      {"#define a_width 8\n#define a_height 1\nstatic char b[] = {0x01,}", 8, 1, "01"},
      {"#define a_width 8\n#define a_height 1\nstatic char b[] = {0x01}\n", 8, 1, "01"},
      {h16x2 + "static unsigned char b[] = { 'a', 0, 0, 0 };\n", 16, 2, nullptr},
      {h16x2 + "static unsigned char b[] = { 0x01, 0x80 };\n", 16, 2, nullptr},       // too few values
      {h16x2 + "static unsigned char b[] = { 0x01 0x80, 0, 0 };\n", 16, 2, nullptr},  // no separator
      {h16x2 + "static int b[] = { 1, 2, 3, 4 };\n", 16, 2, nullptr},
      {h16x2 + "static unsigned short b[] = { 1, 2 };\n", 16, 2, nullptr},
      {h16x2 + "unsigned char b[] = { 1, 2, 3, 4 };\n", 16, 2, nullptr},
      {h16x2 + "static char b[4] = { 1, 2, 3, 4 };\n", 16, 2, nullptr},
      {h16x2 + "static char b[] = { 2147483648, 2, 3, 4 };\n", 16, 2, nullptr},
      {"#define a_width 2147483648\n#define a_height 1\nstatic char b[] = {0};\n", -1, -1, nullptr},
      {"static char b[] = { 1 };\n", -1, -1, nullptr},  // no size
  };
  for (auto &c : cases) {
    auto *s = reinterpret_cast<const unsigned char *>(c.text.data());
    int w = 0, h = 0;
    char *data = nullptr;
    bool ok = xbm_read_bitmap_data(nullptr, s, s + c.text.size(), &w, &h, &data, true);
    EXPECT_EQ(ok, c.bits != nullptr) << c.text;
    if (ok && c.bits) {
      EXPECT_EQ(w, c.w) << c.text;
      EXPECT_EQ(h, c.h) << c.text;
      EXPECT_EQ(hex(data, int(std::string(c.bits).size() / 2)), c.bits) << c.text;
    }
    xfree(data);
  }
}

TEST(XbmRead, HeaderAloneIsTheFormatTest) {
  ensure_lisp_world();
  struct {
    const char *text;
    bool ok;
  } cases[] = {
      {"#define i_width 4\n#define i_height 4\n", true},
      {"#define i_width 4\n#define i_height 4\nanything at all", true},
      {"#define i_width 4\n", false},
      {"#defin i_width 4\n#define i_height 4\n", false},
      {"#define i_width 0x\n#define i_height 4\n", false},  // a size of 0 is refused
      {"#define i_width x\n#define i_height 4\n", false},
      {"P1\n1 1\n1\n", false},
  };
  for (auto &c : cases) {
    auto *s = reinterpret_cast<const unsigned char *>(c.text);
    int w, h;
    EXPECT_EQ(xbm_read_bitmap_data(nullptr, s, s + strlen(c.text), &w, &h, nullptr, true), c.ok) << c.text;
    EXPECT_EQ(xbm_file_p(build_string(c.text)), c.ok) << c.text;
  }
  EXPECT_FALSE(xbm_file_p(make_fixnum(1)));
}

}  // namespace
