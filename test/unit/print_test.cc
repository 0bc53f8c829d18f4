// The printer: the printed form of every readable and unreadable type,
// string and symbol escaping, floats, print-length/-level, cycles and the
// depth bound, every destination, OVERRIDES, error messages, and the
// read-back of generated objects once the reader exists.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <cmath>
#include <cstring>
#include <random>
#include <regex>
#include <string>
#include <vector>

#include "alloc.h"
#include "bignum.h"
#include "buffer.h"
#include "character.h"
#include "chartab.h"
#include "data.h"
#include "eval.h"
#include "fns.h"
#include "forms.h"
#include "insdel.h"
#include "intervals.h"
#include "lisp_test_util.h"
#include "lisp_world.h"
#include "lread.h"
#include "print.h"
#include "rerid-module.h"
#include "rerid.h"
#include "thread.h"

namespace {

// Interns in the standard obarray, so two calls with one name give the same symbol and EXPECT_EQ
// can compare symbols by identity. The uninterned helper below makes a new symbol on each call
// instead.
lisp_object sym(const char *name) { return intern(name); }
lisp_object str(const char *s) { return build_string(s); }
lisp_object fix(intmax_t n) { return make_fixnum(n); }
lisp_object uninterned(const char *name) { return Fmake_symbol(str(name)); }
// The length comes from the std::string and not from a terminating zero, and each byte counts as
// one character. Bytes from 0x80 up therefore stay raw bytes.
lisp_object unibyte(const std::string &bytes) { return make_unibyte_string(bytes.data(), ptrdiff_t(bytes.size())); }
// The caller supplies the character count, which must agree with the bytes: "\xC3\xA9" followed by
// "a" is 3 bytes but 2 characters. Nothing here counts them.
lisp_object multibyte(const std::string &bytes, ptrdiff_t nchars) {
  return make_multibyte_string(bytes.data(), nchars, ptrdiff_t(bytes.size()));
}
// Conses from the last item to the first, so each new cell points at a finished tail and the list
// needs no reversal. No items give nil.
lisp_object list_of(std::initializer_list<lisp_object> items) {
  lisp_object list = Qnil;
  for (auto it = std::rbegin(items); it != std::rend(items); ++it) list = Fcons(*it, list);
  return list;
}
// The vector starts out filled with nil, so it is a valid Lisp object before the loop stores the
// items.
lisp_object vector_of(std::initializer_list<lisp_object> items) {
  lisp_object v = make_nil_vector(ptrdiff_t(items.size()));
  ptrdiff_t i = 0;
  for (lisp_object x : items) ASET(v, i++, x);
  return v;
}

// Copies SBYTES bytes, so zero bytes survive, and a multibyte string yields its internal encoding.
// Expected texts in the tests are therefore byte sequences: é is written as \xC3\xA9.
std::string text_of(lisp_object s) { return std::string(SSDATA(s), size_t(SBYTES(s))); }
// The second argument of Fprin1_to_string is the no-escape flag: nil here gives the quoted,
// readable form, and t in princ below gives the plain text. The third, nil, means no overrides.
std::string prin1(lisp_object obj) { return text_of(Fprin1_to_string(obj, Qnil, Qnil)); }
std::string princ(lisp_object obj) { return text_of(Fprin1_to_string(obj, Qt, Qnil)); }

// Set a print variable for one scope, through the binding stack.
struct bound {
  // This initializer runs before either constructor body, so the depth is read before specbind
  // pushes anything. Taken later, unbind_to would stop too early and leave the variable bound.
  ptrdiff_t depth = specpdl_depth();
  bound(const char *var, lisp_object value) { specbind(sym(var), value); }
  // Binds several variables under one recorded depth, so the destructor undoes them together.
  bound(std::initializer_list<std::pair<const char *, lisp_object>> vars) {
    for (auto &[var, value] : vars) specbind(sym(var), value);
  }
  // Unwinds to the recorded depth, which also drops whatever was bound later. Objects of this type
  // must therefore end in the reverse order of their creation, as nested C++ scopes guarantee.
  ~bound() { unbind_to(depth, Qnil); }
};

// Values the test's primitives keep between calls: roots of the collector.
lisp_object unreadable_result, unreadable_args, nested_buffer, echo;

class Print : public ::testing::Test {
 protected:
  // Runs once before the tests of this class, but again on each round when the tests are repeated
  // in one process. The static flag keeps the four globals from being registered as roots a second
  // time.
  static void SetUpTestSuite() {
    ensure_lisp_world();
    static bool registered;
    if (!registered) {
      for (lisp_object *root : {&unreadable_result, &unreadable_args, &nested_buffer, &echo}) staticpro(root);
      registered = true;
    }
  }
  // The depth saved here lets TearDown drop bindings that a test left on the stack, so that a
  // changed print variable cannot alter the output expected by the next test.
  void SetUp() override { depth = specpdl_depth(); }
  void TearDown() override { unbind_to(depth, Qnil); }
  ptrdiff_t depth;
};

// --- Numbers -----------------------------------------------------------------------

TEST_F(Print, Numbers) {
  EXPECT_EQ(prin1(fix(0)), "0");
  EXPECT_EQ(prin1(fix(-42)), "-42");
  // 2305843009213693951 is 2^61 - 1. The bignum two lines below is -2^61 - 1, so both sides of the
  // boundary between the two integer types are printed.
  EXPECT_EQ(prin1(fix(MOST_POSITIVE_FIXNUM)), "2305843009213693951");
  EXPECT_EQ(prin1(make_bignum_str("123456789012345678901234567890", 10)), "123456789012345678901234567890");
  EXPECT_EQ(prin1(make_bignum_str("-2305843009213693953", 10)), "-2305843009213693953");

  double nan_payload;
  uint64_t bits = 0x7FF8000000000000ull | 5;  // quiet NaN, payload 5
  // memcpy moves the bit pattern into the double unchanged. The low bits of a NaN are printed as
  // the number before "e+NaN", so payload 5 gives "5.0e+NaN", and the sign bit shows as a leading
  // minus.
  std::memcpy(&nan_payload, &bits, 8);
  struct {
    double x;
    const char *text;
  } floats[] = {
      {1.0, "1.0"},          {100.0, "100.0"},        {-0.0, "-0.0"},          {0.0, "0.0"},
      {0.1, "0.1"},          {1.5e300, "1.5e+300"},   {1e21, "1e+21"},         {5e-324, "5e-324"},
      {INFINITY, "1.0e+INF"}, {-INFINITY, "-1.0e+INF"}, {std::nan(""), "0.0e+NaN"}, {-std::nan(""), "-0.0e+NaN"},
      {nan_payload, "5.0e+NaN"}, {123456789.125, "123456789.125"},
  };
  // The text is streamed into the failure message because all rows share this one line, and the
  // row that failed could not be told otherwise.
  for (auto &f : floats) EXPECT_EQ(prin1(make_float(f.x)), f.text) << f.text;
}

TEST_F(Print, FloatOutputFormat) {
  // A format of the accepted form is used as given: "%.0f" turns 1.0 into "1" and "%.f" turns 2.5
  // into "2", the tie going to the even digit. "%.3g" of 100.0 gives the digits "100", which get
  // ".0" appended. A rejected format raises no error and falls back: "%5.1f" would pad 1.0 with
  // spaces, yet "1.0" is expected.
  struct {
    const char *format;
    double x;
    const char *text;
  } cases[] = {
      {"%.3f", 1.0, "1.000"},   {"%.0f", 1.0, "1"},       {"%.2e", 1234.5, "1.23e+03"},
      {"%.3g", 100.0, "100.0"},  // digits only: made to read as a float
      {"%.f", 2.5, "2"}, {"%.15g", 0.1, "0.1"},
      // Not of the accepted form: the shortest representation.
      {"%.16g", 0.1, "0.1"},    {"%.0e", 1.0, "1.0"},     {"%d", 1.0, "1.0"},
      {"%.3fx", 1.0, "1.0"},    {"%5.1f", 1.0, "1.0"},    {"%.0g", 3.0, "3.0"},
  };
  for (auto &c : cases) {
    // Declared inside the loop, so each format is unbound before the next is bound and the binding
    // stack does not grow with the table.
    bound b("float-output-format", str(c.format));
    EXPECT_EQ(prin1(make_float(c.x)), c.text) << c.format;
  }
  // A value of the wrong type is ignored rather than signalled, and the shortest representation is
  // used.
  bound b("float-output-format", fix(3));  // not a string
  EXPECT_EQ(prin1(make_float(0.25)), "0.25");
}

TEST_F(Print, IntegersAsCharacters) {
  bound b("print-integers-as-characters", Qt);
  // Without a category table nothing is graphic; the named escapes still apply.
  EXPECT_EQ(prin1(fix('\n')), "?\\n");
  // Newline, space and tab have named escapes that need no table, while 'a' comes out as 97 until
  // the table below calls it a letter.
  EXPECT_EQ(prin1(fix(' ')), "?\\s");
  EXPECT_EQ(prin1(fix('\t')), "?\\t");
  EXPECT_EQ(prin1(fix('a')), "97");

  lisp_object table = Fmake_char_table(Qnil, Qnil);
  char_table_set(table, 'a', fix(2));       // Ll
  char_table_set(table, '(', fix(14));      // Ps
  char_table_set(table, 0x301, fix(6));     // Mn: a combining mark is no base
  char_table_set(table, 0x10FFFF, fix(2));
  // The table is a C variable assigned directly, not through the binding stack, so TearDown would
  // not restore it. The old value has to be put back by hand at the end of the test.
  lisp_object saved = Vunicode_category_table;
  Vunicode_category_table = table;
  EXPECT_EQ(prin1(fix('a')), "?a");
  // An open parenthesis after ? gets a backslash in the readable form only; princ leaves it bare.
  EXPECT_EQ(prin1(fix('(')), "?\\(");
  EXPECT_EQ(princ(fix('(')), "?(");
  // 769 is 0x301 in decimal: the mark is a valid character but falls back to the number. The next
  // line takes the largest Unicode code, whose encoding has four bytes, and -1 shows that a
  // negative integer stays a number.
  EXPECT_EQ(prin1(fix(0x301)), "769");
  EXPECT_EQ(prin1(fix(0x10FFFF)), "?\xF4\x8F\xBF\xBF");
  EXPECT_EQ(prin1(fix(-1)), "-1");
  Vunicode_category_table = saved;
}

// --- Symbols --------------------------------------------------------------------------

TEST_F(Print, SymbolEscapes) {
  // Two rules meet in this table. Special characters get a backslash wherever they stand, as in
  // "a(b)c". A name that would read as a number gets one backslash in front: "1e5" becomes "\1e5",
  // but "1e", "1x" and "1+" are no numbers and stay bare. A question mark is escaped at the start
  // of a name and not at its end.
  struct {
    const char *name;
    const char *escaped;
  } cases[] = {
      {"1", "\\1"},         {"-1.5", "\\-1.5"},     {"?a", "\\?a"},      {"a?", "a?"},
      {"a b", "a\\ b"},     {"+1", "\\+1"},         {"1.", "\\1."},      {".5", "\\.5"},
      {".", "\\."},         {"-", "-"},             {"1e", "1e"},        {"1e5", "\\1e5"},
      {"1.0e+INF", "\\1.0e+INF"}, {"-0.0e+NaN", "\\-0.0e+NaN"}, {"1x", "1x"}, {"1.5.", "1.5."},
      {"a(b)c", "a\\(b\\)c"}, {"x;y", "x\\;y"}, {"#a", "\\#a"},     {"a,b`c", "a\\,b\\`c"},
      {"[v]", "\\[v\\]"},   {"q\"'", "q\\\"\\'"},   {"back\\", "back\\\\"}, {"tab\t", "tab\\\t"},
      {"nb\xC2\xA0sp", "nb\\\xC2\xA0sp"}, {"-foo", "-foo"}, {"1+", "1+"},
  };
  for (auto &c : cases) {
    lisp_object s = Fintern(str(c.name), Qnil);
    EXPECT_EQ(prin1(s), c.escaped) << c.name;
    // princ gives the name back without any backslash, for every row.
    EXPECT_EQ(princ(s), c.name);
  }
  // More digits than any integer may have: still a number's syntax, and no error.
  std::string digits = "1" + std::string(100000, '0');
  EXPECT_EQ(prin1(Fintern(str(digits.c_str()), Qnil)), "\\" + digits);
}

// An empty name would print as nothing, so it has the form "##", interned or not. With
// print-gensym the prefix "#:" already makes the symbol visible and replaces "##". The prefix also
// appears under princ, and interned symbols never get it.
TEST_F(Print, EmptyAndUninternedSymbols) {
  lisp_object empty = uninterned("");
  EXPECT_EQ(prin1(empty), "##");
  EXPECT_EQ(prin1(Fintern(str(""), Qnil)), "##");
  EXPECT_EQ(prin1(uninterned("g")), "g");
  bound b("print-gensym", Qt);
  EXPECT_EQ(prin1(empty), "#:");
  EXPECT_EQ(prin1(uninterned("g")), "#:g");
  EXPECT_EQ(princ(uninterned("g")), "#:g");
  EXPECT_EQ(prin1(sym("interned")), "interned");
}

// --- Strings --------------------------------------------------------------------------

TEST_F(Print, StringEscapes) {
  // By default only the double quote and the backslash are escaped; newline, form feed and control
  // bytes go out as they are. princ adds neither escapes nor the surrounding quotes.
  EXPECT_EQ(prin1(str("a\"b\\c")), "\"a\\\"b\\\\c\"");
  EXPECT_EQ(princ(str("a\"b\\c")), "a\"b\\c");
  EXPECT_EQ(prin1(str("l1\nl2\f")), "\"l1\nl2\f\"");
  {
    bound b("print-escape-newlines", Qt);
    EXPECT_EQ(prin1(str("l1\nl2\f")), "\"l1\\nl2\\f\"");
  }
  EXPECT_EQ(prin1(str("\x01x\x7f")), "\"\x01x\x7f\"");
  {
    bound b("print-escape-control-characters", Qt);
    // Control bytes become octal escapes without leading zeros: 0x01 is \1 and 0x7F is \177.
    EXPECT_EQ(prin1(str("\x01x\x7f")), "\"\\1x\\177\"");
    // The literal is split because a C++ hex escape takes every hex digit after it. In the output,
    // "\17" would read as the single character 15, so byte 1 is padded to \001 before the digit 7.
    EXPECT_EQ(prin1(str("\x01" "7")), "\"\\0017\"");  // an octal digit follows: three digits
    // 0x1B is 33 in octal, and 8 is no octal digit, so the escape ends by itself and needs no
    // padding.
    EXPECT_EQ(prin1(str("\x1b" "8")), "\"\\338\"");
    // print-escape-newlines is not bound here, so the newline is treated as a control character
    // and gets the octal form \12 rather than \n.
    EXPECT_EQ(prin1(str("\n")), "\"\\12\"");
  }
}

TEST_F(Print, NonAsciiStrings) {
  // prin1-to-string prints into a multibyte buffer, which escapes unibyte non-ASCII bytes.
  EXPECT_EQ(prin1(unibyte("a\xE9")), "\"a\\351\"");
  // Raw bytes take two bytes in the internal encoding: 0xE9 is stored as C1 A9. It prints as \351,
  // its octal value, the same as from the unibyte string above.
  lisp_object raw = multibyte("a\xC1\xA9", 2);  // a and the raw byte 0xE9
  EXPECT_EQ(prin1(raw), "\"a\\351\"");
  lisp_object e_acute_a = multibyte("\xC3\xA9" "a", 2);
  EXPECT_EQ(prin1(e_acute_a), "\"\xC3\xA9" "a\"");
  bound b("print-escape-multibyte", Qt);
  EXPECT_EQ(prin1(e_acute_a), "\"\\x00e9\\ a\"");
  EXPECT_EQ(prin1(multibyte("\xC3\xA9z", 2)), "\"\\x00e9z\"");  // z is no hex digit
  // The second escape starts with a backslash, which ends the first one, so adjacent escapes need
  // no separator.
  EXPECT_EQ(prin1(multibyte("\xCE\xB1\xC3\xA9", 2)), "\"\\x03b1\\x00e9\"");
}

TEST_F(Print, StringsWithProperties) {
  lisp_object s = str("ab");
  // The property covers positions 0 to 1 of a two-character string. The rest has no properties,
  // and the printed form leaves such stretches out.
  Fput_text_property(fix(0), fix(1), sym("face"), sym("x"), s);
  EXPECT_EQ(prin1(s), "#(\"ab\" 0 1 (face x))");
  EXPECT_EQ(princ(s), "ab");
  lisp_object t = str("abcd");
  Fput_text_property(fix(1), fix(2), sym("p"), str("v"), t);
  Fput_text_property(fix(3), fix(4), sym("q"), list_of({fix(1), fix(2)}), t);
  // Property values are printed with the same escaping as other objects, so the string v keeps its
  // quotes. The stretches 0 to 1 and 2 to 3 carry nothing and are not listed.
  EXPECT_EQ(prin1(t), "#(\"abcd\" 1 2 (p \"v\") 3 4 (q (1 2)))");
  // A charset property goes unless print-charset-text-property is t.
  lisp_object c = str("xy");
  Fput_text_property(fix(0), fix(2), Qcharset, sym("ascii"), c);
  // With charset as its sole property the string loses the #( ) form altogether. Once face is
  // added, only face is listed and the charset stays hidden.
  EXPECT_EQ(prin1(c), "\"xy\"");
  Fput_text_property(fix(0), fix(1), sym("face"), sym("b"), c);
  EXPECT_EQ(prin1(c), "#(\"xy\" 0 1 (face b))");
  bound b("print-charset-text-property", Qt);
  // With charset shown there are two intervals: the first character has both properties, the
  // second has charset alone.
  EXPECT_EQ(prin1(c), "#(\"xy\" 0 1 (face b charset ascii) 1 2 (charset ascii))");
}

// --- Lists and vectors ------------------------------------------------------------------

TEST_F(Print, ListsAndShorthands) {
  lisp_object a = sym("a"), b = sym("b");
  EXPECT_EQ(prin1(Qnil), "nil");
  EXPECT_EQ(prin1(list_of({a, b})), "(a b)");
  EXPECT_EQ(prin1(Fcons(a, b)), "(a . b)");
  EXPECT_EQ(prin1(Fcons(a, Fcons(b, fix(3)))), "(a b . 3)");
  EXPECT_EQ(prin1(list_of({Qquote, a})), "'a");
  // The shorthand needs a list of exactly two elements. With three elements, or with a dotted pair
  // as on the next line, the symbol is written out.
  EXPECT_EQ(prin1(list_of({Qquote, a, b})), "(quote a b)");
  EXPECT_EQ(prin1(Fcons(Qquote, a)), "(quote . a)");
  EXPECT_EQ(prin1(list_of({Qfunction, sym("f")})), "#'f");
  EXPECT_EQ(prin1(list_of({Qquote, list_of({Qquote, a})})), "''a");
  // Builds the backquote form by hand. The comma forms are shortened here because a backquote
  // encloses them; the same list on its own prints with an escaped comma symbol.
  lisp_object bq = list_of({sym("`"), list_of({a, list_of({sym(","), b}), list_of({sym(",@"), a})})});
  EXPECT_EQ(prin1(bq), "`(a ,b ,@a)");
  EXPECT_EQ(prin1(list_of({sym(","), b})), "(\\, b)");  // no backquote around: the long form
  // Two backquotes enclose two commas, so both commas may be shortened.
  lisp_object nested = list_of({sym("`"), list_of({sym("`"), list_of({sym(","), list_of({sym(","), a})})})});
  EXPECT_EQ(prin1(nested), "``,,a");
  bound q("print-quoted", Qnil);
  EXPECT_EQ(prin1(list_of({Qquote, a})), "(quote a)");
  EXPECT_EQ(prin1(list_of({Qfunction, a})), "(function a)");
}

TEST_F(Print, LengthAndLevel) {
  lisp_object l = list_of({fix(1), fix(2), fix(3)});
  lisp_object v = vector_of({fix(1), fix(2), fix(3)});
  {
    bound b("print-length", fix(2));
    // The dots stand for the elements past the limit. They show up only when something is left
    // out: with a limit of 3 the three-element list prints whole, and a negative limit counts as
    // none.
    EXPECT_EQ(prin1(l), "(1 2 ...)");
    EXPECT_EQ(prin1(v), "[1 2 ...]");
  }
  {
    bound b("print-length", fix(0));
    EXPECT_EQ(prin1(l), "(...)");
    EXPECT_EQ(prin1(v), "[...]");
  }
  {
    bound b("print-length", fix(3));
    EXPECT_EQ(prin1(l), "(1 2 3)");
  }
  {
    bound b("print-length", fix(-1));
    EXPECT_EQ(prin1(l), "(1 2 3)");
  }
  lisp_object deep = list_of({fix(1), list_of({fix(2), list_of({fix(3)})})});
  bound b("print-level", fix(2));
  // The two outer lists use up the limit of 2, so the third list is replaced by dots. In the next
  // line the vector takes one of the two levels and the cut comes one list earlier.
  EXPECT_EQ(prin1(deep), "(1 (2 ...))");
  EXPECT_EQ(prin1(vector_of({deep})), "[(1 ...)]");  // a vector is a level too
}

TEST_F(Print, Vectors) {
  EXPECT_EQ(prin1(make_nil_vector(0)), "[]");
  EXPECT_EQ(prin1(vector_of({fix(1), str("s"), vector_of({sym("x")})})), "[1 \"s\" [x]]");
  lisp_object r = allocate_record(3);
  ASET(r, 0, sym("foo"));
  ASET(r, 1, fix(1));
  ASET(r, 2, fix(2));
  EXPECT_EQ(prin1(r), "#s(foo 1 2)");

  lisp_object bv = Fmake_bool_vector(fix(10), Qnil);
  // Bits are packed from the low end of each byte: bit 0 gives byte 0 the value 0x01, and bit 9 is
  // bit 1 of byte 1, value 0x02. Ten bits thus print as two bytes.
  bool_vector_set(bv, 0, true);
  bool_vector_set(bv, 9, true);
  EXPECT_EQ(prin1(bv), "#&10\"\x01\x02\"");
  {
    bound b("print-escape-control-characters", Qt);
    EXPECT_EQ(prin1(bv), "#&10\"\\1\\2\"");
  }
  EXPECT_EQ(prin1(Fmake_bool_vector(fix(0), Qnil)), "#&0\"\"");
  lisp_object bits = Fmake_bool_vector(fix(24), Qnil);
  // Writes whole bytes so that each kind appears: a plain letter, a quote that needs a backslash,
  // and 0xFF, which prints in octal as \377.
  bool_vector_uchar_data(bits)[0] = 'A';
  bool_vector_uchar_data(bits)[1] = '"';
  bool_vector_uchar_data(bits)[2] = 0xFF;
  EXPECT_EQ(prin1(bits), "#&24\"A\\\"\\377\"");
  bound b("print-length", fix(1));
  // print-length counts the bytes of the printed string and not the bits, so a limit of 1 leaves
  // "A" and the dots, while the size 24 is still shown in full.
  EXPECT_EQ(prin1(bits), "#&24\"A ...\"");
}

TEST_F(Print, CharTables) {
  lisp_object ct = Fmake_char_table(Qnil, Qnil);
  std::string printed = prin1(ct);
  EXPECT_EQ(printed.substr(0, 4), "#^[n");
  EXPECT_EQ(printed.back(), ']');
  // Setting a single character makes the table split down to a leaf, which then appears inside the
  // printed form.
  char_table_set(ct, 'a', fix(7));
  printed = prin1(ct);
  size_t sub = printed.find("#^^[3 0 ");  // the ASCII leaf table
  // An assertion that ends the test, because the next line uses the position as the start of its
  // search for the value 7.
  ASSERT_NE(sub, std::string::npos) << printed;
  EXPECT_NE(printed.find(" 7 ", sub), std::string::npos);
}

// --- Cycles and depth ---------------------------------------------------------------------

TEST_F(Print, CircularListsAreCut) {
  lisp_object a = sym("a"), b = sym("b"), c = sym("c");
  lisp_object l = list_of({a, b, c});
  // Ties the last cdr back to the first cons. The printer writes a b c a b, and the next cell is
  // the c cell again, which stands at index 2 counted from 0: hence ". #2". In the one-element
  // loop the index is 0.
  XSETCDR(XCDR(XCDR(l)), l);
  EXPECT_EQ(prin1(l), "(a b c a b . #2)");
  lisp_object one = list_of({a});
  XSETCDR(one, one);
  EXPECT_EQ(prin1(one), "(a . #0)");
  // A cycle through a car or a vector slot names the depth of the object.
  lisp_object self = list_of({Qnil, b});
  // Here the number after # is a nesting depth and not a position in the list. The object being
  // printed is at depth 0, so its own car shows as #0. The vector below meets itself one list
  // further down and is still #0.
  XSETCAR(self, self);
  EXPECT_EQ(prin1(self), "(#0 b)");
  lisp_object v = vector_of({Qnil, fix(1)});
  ASET(v, 0, list_of({v}));
  EXPECT_EQ(prin1(v), "[(#0) 1]");
}

TEST_F(Print, DeepStructure) {
  // Long lists use no depth; nesting in cars is bounded without print-circle.
  lisp_object long_list = Qnil;
  for (int i = 0; i < 200000; i++) long_list = Fcons(fix(1), long_list);
  // 200000 digits, 199999 spaces and two parentheses make 400001 characters.
  EXPECT_EQ(prin1(long_list).size(), 400001u);

  lisp_object nest = Qnil;
  // 199 lists around nil print normally, giving two parentheses for each and three letters. With
  // two more lists around them the printer signals an error instead.
  for (int i = 0; i < 199; i++) nest = list_of({nest});
  EXPECT_EQ(prin1(nest).size(), 199 * 2 + 3u);
  lisp_object deeper = list_of({list_of({nest})});
  EXPECT_TRUE(signals_matching([&] { prin1(deeper); }, "Apparently circular structure being printed"));
  EXPECT_EQ(prin1(fix(5)), "5");  // the printer recovers

  lisp_object very_deep = Qnil;
  // A million nested vectors must end in the Lisp error. A printer that recursed in C without a
  // bound would exhaust the native stack first.
  for (int i = 0; i < 1000000; i++) very_deep = vector_of({very_deep});
  EXPECT_TRUE(signals_matching([&] { prin1(very_deep); }, "Apparently circular"));
  {
    bound b("print-level", fix(3));  // only lists are cut by level
    EXPECT_EQ(prin1(vector_of({vector_of({list_of({list_of({fix(1)})})})})), "[[(...)]]");
  }
  // print-level replaces the fourth list with dots, so the printer never descends far enough to
  // reach the depth bound, and no error is signalled.
  lisp_object deep_list = Qnil;
  for (int i = 0; i < 1000000; i++) deep_list = list_of({deep_list});
  bound b("print-level", fix(3));
  EXPECT_EQ(prin1(deep_list), "(((...)))");
}

// --- Hash tables and shared structure ------------------------------------------------------

lisp_object hash_table(std::initializer_list<lisp_object> args) {
  // The elements of an initializer list are const, so they are copied into a vector whose storage
  // can be passed as a writable argument array.
  std::vector<lisp_object> v(args);
  return Fmake_hash_table(ptrdiff_t(v.size()), v.data());
}

TEST_F(Print, HashTables) {
  lisp_object h = hash_table({sym(":test"), sym("equal")});
  Fputhash(sym("a"), fix(1), h);
  Fputhash(sym("b"), fix(2), h);
  // Pairs come in the order they were put in. Properties with default values are left out, and so
  // is data for an empty table, which is why the next table prints as a bare "#s(hash-table)".
  EXPECT_EQ(prin1(h), "#s(hash-table test equal data (a 1 b 2))");
  EXPECT_EQ(prin1(hash_table({})), "#s(hash-table)");
  lisp_object weak = hash_table({sym(":weakness"), sym("key"), sym(":test"), sym("eq")});
  EXPECT_EQ(prin1(weak), "#s(hash-table test eq weakness key)");
  EXPECT_EQ(prin1(hash_table({sym(":purecopy"), Qt})), "#s(hash-table purecopy t)");

  lisp_object three = hash_table({});
  for (int i = 1; i <= 3; i++) Fputhash(fix(i), str("v"), three);
  Fremhash(fix(2), three);  // a free entry in the middle is skipped
  EXPECT_EQ(prin1(three), "#s(hash-table data (1 \"v\" 3 \"v\"))");
  bound b("print-length", fix(1));
  // The limit counts key-value pairs and not single items, so one whole pair is printed before the
  // dots.
  EXPECT_EQ(prin1(three), "#s(hash-table data (1 \"v\" ...))");
}

TEST_F(Print, PrintCircleLabelsSharedStructure) {
  bound b("print-circle", Qt);
  lisp_object x = list_of({fix(1)});
  EXPECT_EQ(prin1(list_of({x, x})), "(#1=(1) #1#)");
  EXPECT_EQ(prin1(list_of({x, list_of({fix(2)})})), "((1) (2))");  // nothing shared, no labels

  // The tail is shared from the middle of another list. A label can stand only before a whole
  // object, so the first list must switch to dotted notation at that point: (1 . #1=(2 3)).
  lisp_object tail = list_of({fix(2), fix(3)});
  EXPECT_EQ(prin1(list_of({Fcons(fix(1), tail), tail})), "((1 . #1=(2 3)) #1#)");

  lisp_object circ = list_of({sym("a"), sym("b"), sym("c")});
  XSETCDR(XCDR(XCDR(circ)), circ);
  // With labels the cycle is shown exactly, in place of the position form "#2" that is used
  // without print-circle.
  EXPECT_EQ(prin1(circ), "#1=(a b c . #1#)");
  lisp_object self = list_of({Qnil, sym("b")});
  XSETCAR(self, self);
  EXPECT_EQ(prin1(self), "#1=(#1# b)");

  lisp_object s = str("s");
  // In the list (v x v) the scan enters v first and meets s twice, so s becomes 1. x is met again
  // as the second list element and becomes 2, and v as the third becomes 3. The output then shows
  // #3 first, as v is the outermost.
  lisp_object v = vector_of({s, s, x});
  // Labels are numbered in the order the second occurrences are found.
  EXPECT_EQ(prin1(list_of({v, x, v})), "(#3=[#1=\"s\" #1# #2=(1)] #2# #3#)");
  // Values inside a hash table are scanned too, so x gets its label within the table and is
  // referred to from outside it.
  lisp_object h = hash_table({});
  Fputhash(fix(1), x, h);
  EXPECT_EQ(prin1(list_of({h, x})), "(#s(hash-table data (1 #1=(1))) #1#)");

  lisp_object g = uninterned("g");
  // An uninterned symbol that occurs twice gets no label while print-gensym is nil, since its name
  // is printed without "#:". With print-gensym the label tells the reader that both are one
  // symbol.
  EXPECT_EQ(prin1(list_of({g, g})), "(g g)");
  bound gensym("print-gensym", Qt);
  EXPECT_EQ(prin1(list_of({g, g})), "(#1=#:g #1#)");
}

TEST_F(Print, PrintCircleNumberingAndCallerEntries) {
  // The number table is bound as well, so the direct assignments to Vprint_number_table below are
  // undone when this scope ends.
  bound b({{"print-circle", Qt}, {"print-continuous-numbering", Qt}, {"print-number-table", Qnil}});
  lisp_object x = list_of({fix(1)}), y = list_of({fix(2)});
  EXPECT_EQ(prin1(list_of({x, x})), "(#1=(1) #1#)");
  EXPECT_EQ(prin1(list_of({x})), "(#1#)");  // the label stays defined across prints
  EXPECT_EQ(prin1(list_of({y, y})), "(#2=(2) #2#)");

  // A caller may fill the number table itself. A string stored for an object is written, without
  // quotes, in place of that object.
  lisp_object table = make_hash_table(&hashtest_eq, 0, Weak_None, false);
  uint32_t hash;
  // This lookup is done for its side result, the hash that hash_put needs next; the key is not in
  // the table yet.
  hash_lookup_get_hash(XHASH_TABLE(table), x, &hash);
  hash_put(XHASH_TABLE(table), x, str("<x>"), hash);
  Vprint_number_table = table;
  EXPECT_EQ(prin1(list_of({x, fix(3)})), "(<x> 3)");

  Vprint_number_table = Qnil;
  // Runs the scan without printing. The entry -1 for y marks an object met more than once that has
  // no label number yet; y is the list that occurs twice here.
  Fprint__preprocess(list_of({y, y}));
  EXPECT_EQ(HASH_VALUE(XHASH_TABLE(Vprint_number_table), hash_lookup(XHASH_TABLE(Vprint_number_table), y)), fix(-1));
}

TEST_F(Print, PrintCircleHasNoDepthBound) {
  bound b("print-circle", Qt);
  lisp_object deep = Qnil;
  for (int i = 0; i < 1000000; i++) deep = list_of({deep});
  std::string out = prin1(deep);
  // A million pairs of parentheses plus the three letters of nil make 2000003 characters. Offset
  // 999998 is the second-last opening parenthesis, so seven characters from there show the
  // innermost part.
  EXPECT_EQ(out.size(), 2000003u);
  EXPECT_EQ(out.substr(999998, 7), "((nil))");
  lisp_object quoted = sym("x");
  // Odd i adds a backquote and even i a comma. The last i, 99999, is odd, so the text starts with
  // a backquote and alternates: 100000 marks and the final x.
  for (int i = 0; i < 100000; i++) quoted = list_of({sym(i % 2 ? "`" : ","), quoted});
  out = prin1(quoted);
  EXPECT_EQ(out.size(), 100001u);
  EXPECT_EQ(out.substr(0, 4), "`,`,");
}

// --- Unreadable objects --------------------------------------------------------------------

TEST_F(Print, UnreadableObjects) {
  EXPECT_EQ(prin1(Fmake_marker()), "#<marker in no buffer>");
  lisp_object m = Fmake_marker();
  // The flag is set directly on the marker, which still belongs to no buffer, so both parts of the
  // description appear together.
  XMARKER(m)->flags |= MARKER_INSERTION_TYPE;
  EXPECT_EQ(prin1(m), "#<marker (moves after insertion) in no buffer>");
  lisp_object buf = Fget_buffer_create(str("print-marker-buf"), Qnil);
  lisp_object at = build_marker(XBUFFER(buf), 1, 1);
  EXPECT_EQ(prin1(at), "#<marker at 1 in print-marker-buf>");
  EXPECT_EQ(prin1(buf), "#<buffer print-marker-buf>");
  // princ of a live buffer gives just its name; a killed one has no name left and prints the same
  // under both functions.
  EXPECT_EQ(princ(buf), "print-marker-buf");
  lisp_object dead = Fget_buffer_create(str("print-killed"), Qnil);
  BVAR(XBUFFER(dead), name) = Qnil;  // what killing leaves
  EXPECT_EQ(prin1(dead), "#<killed buffer>");
  EXPECT_EQ(princ(dead), "#<killed buffer>");

  lisp_object swp = build_symbol_with_pos(sym("x"), fix(5));
  EXPECT_EQ(prin1(swp), "#<symbol x at 5>");
  lisp_object broken = build_symbol_with_pos(sym("x"), fix(5));
  // Overwrites the fields with values of the wrong type. The printer must check each before using
  // it and name the bad one, rather than fail on a damaged object while reporting it.
  XSYMBOL_WITH_POS(broken)->sym = fix(1);
  EXPECT_EQ(prin1(broken), "#<symbol NOT A SYMBOL!! at 5>");
  XSYMBOL_WITH_POS(broken)->sym = sym("x");
  XSYMBOL_WITH_POS(broken)->pos = sym("y");
  EXPECT_EQ(prin1(broken), "#<symbol x NOT A POSITION!!>");
  {
    bound b("print-symbols-bare", Qt);
    EXPECT_EQ(prin1(swp), "x");
  }
  EXPECT_EQ(prin1(XSYMBOL(sym("cons"))->function), "#<subr cons>");
  EXPECT_EQ(prin1(XSYMBOL(sym("prin1"))->function), "#<subr prin1>");
  EXPECT_EQ(prin1(make_misc_ptr(reinterpret_cast<void *>(0x1234))), "#<ptr 0x1234>");
  // Compares the first 15 characters, which are fixed, and leaves the pointer text after them
  // open.
  EXPECT_EQ(prin1(make_user_ptr(nullptr, nullptr)).substr(0, 15), "#<user-ptr ptr=");
  lisp_object fin = Fmake_finalizer(sym("cons"));
  EXPECT_EQ(prin1(fin), "#<finalizer>");
  XFINALIZER(fin)->function = Qnil;  // as after it ran
  EXPECT_EQ(prin1(fin), "#<finalizer used>");
  lisp_object ob = Fobarray_make(Qnil);
  EXPECT_EQ(prin1(ob), "#<obarray n=0>");
  // Interning into this obarray raises the count in its printed form from 0 to 1.
  Fintern(str("one"), ob);
  EXPECT_EQ(prin1(ob), "#<obarray n=1>");

  lisp_object db = Fsqlite_open(Qnil);
  // Addresses and the number after :memory: differ between runs, so the form is matched by a
  // pattern.
  EXPECT_TRUE(std::regex_match(prin1(db), std::regex("#<sqlite db=0x[0-9a-f]+ name=:memory:[0-9]+>"))) << prin1(db);
  lisp_object set = Fsqlite_select(db, str("select 1"), Qnil, sym("set"));
  EXPECT_TRUE(std::regex_match(prin1(set), std::regex("#<sqlite db=0x[0-9a-f]+ stmt=0x[0-9a-f]+ name=:memory:[0-9]+>")))
      << prin1(set);
}

// Only the address of this function matters: it goes into the subr field so that the printer has a
// function to describe. Nothing in these tests calls it.
module_value module_function_stand_in(module_environment *, ptrdiff_t, module_value *, void *) { return nullptr; }

// Every pseudovector type the build can make prints without aborting, in its
// own form; the types that remain are those no module of this build makes.
TEST_F(Print, EveryMadePseudovectorTypeHasItsForm) {
  auto eval = [](const char *text) { return eval_text(text, true); };
  // A new table holds no subtable that could be taken out. Storing one character forces a split,
  // after which the first slot holds the subtable that starts at character 0.
  auto sub_char_table = [] {
    lisp_object ct = Fmake_char_table(sym("print-test"), Qnil);
    char_table_set(ct, 'a', fix(1));
    return XCHAR_TABLE(ct)->contents[0];
  };
  // Builds the object directly and sets its fields one by one before tagging the pointer. The data
  // value 0x10 is never followed; the pattern below expects to see it in the output.
  auto module_function = [] {
    auto *f = ALLOCATE_PSEUDOVECTOR(lisp_module_function, minimum_arity, PVEC_MODULE_FUNCTION);
    f->documentation = f->interactive_form = f->command_modes = Qnil;
    f->minimum_arity = f->maximum_arity = 0;
    f->subr = module_function_stand_in;
    f->data = reinterpret_cast<void *>(0x10);
    f->finalizer = nullptr;
    return make_lisp_ptr(f, Lisp_Vectorlike);
  };
  // Each row holds a function and not a finished object, so objects are made one at a time as the
  // loop reaches them. The pattern must match the whole text, which is why brackets and
  // parentheses that stand for themselves are escaped.
  struct {
    pvec_type type;
    std::function<lisp_object()> make;
    const char *pattern;  // the whole printed form, as a regular expression
  } cases[] = {
      {PVEC_NORMAL_VECTOR, [&] { return eval("(vector 1 'a)"); }, R"(\[1 a\])"},
      {PVEC_BIGNUM, [&] { return eval("(expt 2 70)"); }, "1180591620717411303424"},
      {PVEC_MARKER, [&] { return eval("(make-marker)"); }, "#<marker in no buffer>"},
      {PVEC_OVERLAY, [] { return build_overlay(false, false, Qnil); }, "#<overlay in no buffer>"},
      {PVEC_FINALIZER, [&] { return eval("(make-finalizer 'car)"); }, "#<finalizer>"},
      {PVEC_SYMBOL_WITH_POS, [] { return build_symbol_with_pos(sym("x"), fix(5)); }, "#<symbol x at 5>"},
      {PVEC_MISC_PTR, [] { return make_misc_ptr(reinterpret_cast<void *>(0x20)); }, "#<ptr 0x20>"},
      {PVEC_USER_PTR, [] { return make_user_ptr(nullptr, nullptr); }, "#<user-ptr ptr=.* finalizer=.*>"},
      {PVEC_BOOL_VECTOR, [&] { return eval("(make-bool-vector 3 t)"); }, "#&3\"\a\""},
      {PVEC_BUFFER, [&] { return eval("(get-buffer-create \"print-pv\")"); }, "#<buffer print-pv>"},
      {PVEC_HASH_TABLE, [&] { return eval("(make-hash-table)"); }, R"(#s\(hash-table\))"},
      {PVEC_OBARRAY, [&] { return eval("(obarray-make)"); }, "#<obarray n=0>"},
      {PVEC_SUBR, [&] { return eval("(symbol-function 'car)"); }, "#<subr car>"},
      {PVEC_THREAD, [&] { return eval("(current-thread)"); }, "#<thread .+>"},
      {PVEC_MUTEX, [&] { return eval("(make-mutex \"mx\")"); }, "#<mutex mx>"},
      {PVEC_CONDVAR, [&] { return eval("(make-condition-variable (make-mutex) \"cv\")"); }, "#<condvar cv>"},
      {PVEC_MODULE_FUNCTION, module_function, "#<module function (at 0x[0-9a-f]+|[^ ]+) with data 0x10( from .+)?>"},
      {PVEC_SQLITE, [&] { return eval("(sqlite-open)"); }, "#<sqlite db=0x[0-9a-f]+ name=.*>"},
      {PVEC_CLOSURE, [&] { return eval("(make-byte-code 0 \"\" [] 0)"); }, R"(#\[0 "" \[\] 0\])"},
      {PVEC_CHAR_TABLE, [&] { return eval("(make-char-table 'print-test)"); }, R"(#\^\[.*\])"},
      {PVEC_SUB_CHAR_TABLE, sub_char_table, R"(#\^\^\[1 0 .*\])"},
      {PVEC_RECORD, [&] { return eval("(record 'foo 1)"); }, R"(#s\(foo 1\))"},
  };
  // No module of this build makes these.
  const pvec_type never_made[] = {PVEC_FREE,  PVEC_PROCESS, PVEC_FRAME,          PVEC_WINDOW,
                                  PVEC_TERMINAL, PVEC_WINDOW_CONFIGURATION, PVEC_OTHER, PVEC_XWIDGET,
                                  PVEC_XWIDGET_VIEW, PVEC_NATIVE_COMP_UNIT, PVEC_TS_PARSER, PVEC_TS_NODE,
                                  PVEC_TS_COMPILED_QUERY, PVEC_FONT};
  // One flag for each type number, including the maximum, hence the extra element. The types that
  // are not made are ticked off first and each row ticks off its own, so a type listed in both
  // places, or twice in the table, is reported.
  std::vector<bool> covered(PVEC_TAG_MAX + 1);
  for (pvec_type t : never_made) covered[t] = true;
  for (auto &c : cases) {
    lisp_object obj = c.make();
    // Stops the test if the factory made another type, since the checks that follow would then
    // cover the wrong one.
    ASSERT_EQ(PSEUDOVECTOR_TYPE(XVECTORLIKE(obj)), c.type) << c.pattern;
    EXPECT_FALSE(covered[c.type]) << "listed twice: " << c.pattern;
    covered[c.type] = true;
    std::string printed = prin1(obj);
    EXPECT_TRUE(std::regex_match(printed, std::regex(c.pattern))) << printed;
    // The same object inside an error's data, as a batch report prints it.
    std::string in_list = prin1(list_of({sym("wrong-type-argument"), sym("threadp"), obj}));
    EXPECT_EQ(in_list, "(wrong-type-argument threadp " + printed + ")");
  }
  // A type added to the enumeration fails here until it is entered in the table or in the list of
  // types never made.
  for (int t = 0; t <= int(PVEC_TAG_MAX); t++) EXPECT_TRUE(covered[t]) << "pseudovector type " << t << " has no case";
}

// Records what the printer passes and the state at that moment: the object, the escape flag, the
// current value of print-unreadable-function and the current buffer. The answer comes from a
// global that the test sets beforehand.
lisp_object unreadable_fn(lisp_object obj, lisp_object escapeflag) {
  unreadable_args = list_of({obj, escapeflag, Vprint_unreadable_function, Fcurrent_buffer()});
  return unreadable_result;
}
TEST_SUBR(Sunreadable_fn, 2, unreadable_fn);

TEST_F(Print, UnreadableFunction) {
  // Only the printer binds the callback buffer: Lisp cannot name it.
  EXPECT_EQ(Fintern_soft(str("print--unreadable-callback-buffer"), Qnil), Qnil);
  bound b("print-unreadable-function", subr_object(Sunreadable_fn));
  lisp_object m = Fmake_marker();
  // A nil result declines the object, and the printer falls back to its usual #<...> form.
  unreadable_result = Qnil;
  EXPECT_EQ(prin1(list_of({m})), "(#<marker in no buffer>)");
  lisp_object args = unreadable_args;
  EXPECT_EQ(XCAR(args), m);
  EXPECT_EQ(XCAR(XCDR(args)), Qt);
  EXPECT_EQ(XCAR(XCDR(XCDR(args))), Qnil);  // not itself in effect while it runs
  EXPECT_EQ(XCAR(XCDR(XCDR(XCDR(args)))), Fcurrent_buffer());  // the caller's buffer, not the work buffer
  unreadable_result = str("<M \"q\">");
  // A returned string is inserted as it is. Its inner quotes are not escaped even under prin1,
  // since it replaces the whole printed form.
  EXPECT_EQ(prin1(list_of({m, fix(1)})), "(<M \"q\"> 1)");
  EXPECT_EQ(princ(m), "<M \"q\">");
  // The recorded flag is nil after princ and t after prin1, so the function can tell the two
  // apart.
  EXPECT_EQ(XCAR(XCDR(unreadable_args)), Qnil);
  unreadable_result = Qt;
  // A result that is neither nil nor a string prints nothing for the object. The space before the
  // next element remains: "( 1)".
  EXPECT_EQ(prin1(list_of({m, fix(1)})), "( 1)");
  EXPECT_EQ(prin1(fix(1)), "1");  // readable objects never reach it
  // The OVERRIDES key keeps its established spelling.
  lisp_object printed = Fprin1_to_string(m, Qnil, list_of({Fcons(sym("unreadeable-function"), Qnil)}));
  EXPECT_EQ(text_of(printed), "#<marker in no buffer>");
}

// A print from print-unreadable-function into another buffer leaves the
// outer print's pending text and state alone.
lisp_object nested_printer(lisp_object obj, lisp_object) {
  // Starts a second print while the outer one is still in progress. Its text must go to
  // nested_buffer, and the returned string must go to the outer print.
  Fprin1(list_of({sym("inner"), obj == Qnil ? Qnil : fix(7)}), nested_buffer, Qnil);
  return str("<x>");
}
TEST_SUBR(Snested_printer, 2, nested_printer);

TEST_F(Print, PrintInsideUnreadableFunction) {
  nested_buffer = Fget_buffer_create(str("print-nested"), Qnil);
  bound b("print-unreadable-function", subr_object(Snested_printer));
  lisp_object m = Fmake_marker();
  // The marker occurs twice, once directly in the vector and once in a list inside it, so the
  // function runs twice and leaves two copies of "(inner 7)" in the other buffer.
  lisp_object outer = list_of({fix(1), vector_of({m, list_of({m})}), fix(2)});
  EXPECT_EQ(prin1(outer), "(1 [<x> (<x>)] 2)");
  buffer *old = current_buffer;
  set_buffer_internal_1(XBUFFER(nested_buffer));
  // Deletes the whole text and returns it as a string. BEG and Z refer to the current buffer, so
  // the switch before this line and the switch back after it are both needed.
  lisp_object inserted = del_range_2(BEG, BEG_BYTE, Z, Z_BYTE, true);
  set_buffer_internal_1(old);
  EXPECT_EQ(text_of(inserted), "(inner 7)(inner 7)");
}

// --- Destinations --------------------------------------------------------------------------

std::string collected;
// Receives one character code per call and appends its multibyte encoding, so the collected text
// can be compared as bytes. Code 233 is added as C3 A9, though it came from a single raw byte.
lisp_object collect_char(lisp_object c) {
  unsigned char bytes[MAX_MULTIBYTE_LENGTH];
  int len = char_string(unsigned(XFIXNUM(c)), bytes);
  collected.append(reinterpret_cast<char *>(bytes), size_t(len));
  return Qnil;
}
TEST_SUBR(Scollect_char, 1, collect_char);

// Fetches every byte through BUF_BYTE_ADDRESS because the gap may split the text in memory. It
// reads the buffer from start to end without making it current.
std::string buffer_text(lisp_object buf) {
  buffer *b = XBUFFER(buf);
  std::string s;
  for (intptr_t p = BEG_BYTE; p < BUF_Z_BYTE(b); p++) s += char(*BUF_BYTE_ADDRESS(b, p));
  return s;
}

TEST_F(Print, FunctionDestination) {
  lisp_object fn = subr_object(Scollect_char);
  collected.clear();
  Fprin1(list_of({str("\xC3\xA9"), sym("a b")}), fn, Qnil);
  EXPECT_EQ(collected, "(\"\xC3\xA9\" a\\ b)");
  collected.clear();
  Fprinc(unibyte("x\xE9"), fn);
  EXPECT_EQ(collected, "x\xC3\xA9");  // byte 233 comes as the code 233
  collected.clear();
  // print puts a newline before and after the object, so the 1 arrives as "\n1\n"; the code 0x3B1
  // then adds the two bytes CE B1.
  Fprint(fix(1), fn);
  Fwrite_char(fix(0x3B1), fn);
  EXPECT_EQ(collected, "\n1\n\xCE\xB1");
  collected.clear();
  {
    bound b("standard-output", fn);
    Fprin1(sym("via-standard-output"), Qnil, Qnil);
  }
  EXPECT_EQ(collected, "via-standard-output");
  // A function destination cannot be asked whether its output already ends a line, so the ENSURE
  // argument is refused with an error.
  EXPECT_TRUE(signals_matching([&] { Fterpri(fn, Qt); }, "Unsupported function argument"));
  EXPECT_TRUE(signals_matching([&] { Fwrite_char(str("a"), fn); }, "wrong-type-argument fixnump"));
}

// What the collector would mark while a destination function runs, at the
// character 2.
std::vector<lisp_object> marked;
lisp_object mark_at_2(lisp_object c) {
  // The digit 2 occurs once in the output, inside the inner vector. At that moment both the vector
  // and the list around it are half printed. mark_print hands each object it would mark to the
  // callback, which records it.
  if (XFIXNUM(c) == '2') mark_print([](lisp_object obj) { marked.push_back(obj); });
  return Qnil;
}
TEST_SUBR(Smark_at_2, 1, mark_at_2);

TEST_F(Print, PendingWorkIsMarkedWhileLispRuns) {
  lisp_object inner = vector_of({fix(1), fix(2)});
  lisp_object outer = list_of({fix(0), inner, fix(3)});
  auto has = [](lisp_object obj) { return std::find(marked.begin(), marked.end(), obj) != marked.end(); };
  for (lisp_object circle : {Qt, Qnil}) {  // with print-circle only the print stack holds them
    bound b("print-circle", circle);
    marked.clear();
    Fprin1(outer, subr_object(Smark_at_2), Qnil);
    EXPECT_TRUE(has(inner));
    // This cons holds the vector as its car. The printer still needs it to go on to the 3, so it
    // must be marked along with the vector itself.
    EXPECT_TRUE(has(XCDR(outer)));  // the list's current cons
  }
}

TEST_F(Print, BufferAndMarkerDestinations) {
  lisp_object buf = Fget_buffer_create(str("print-dest"), Qnil);
  buffer *old = current_buffer;
  Fprin1(str("a"), buf, Qnil);  // into another buffer: the current one stays
  EXPECT_EQ(current_buffer, old);
  EXPECT_EQ(buffer_text(buf), "\"a\"");
  // The three characters "a" with its quotes move point from 1 to 4, although another buffer is
  // current.
  EXPECT_EQ(XBUFFER(buf)->pt, 4);

  set_buffer_internal_1(XBUFFER(buf));
  Fprinc(str("bcd"), buf);  // "a"bcd, point at 7
  // Character and byte positions may be set to the same number because the text is plain ASCII.
  PT = PT_BYTE = 5;
  lisp_object m = build_marker(XBUFFER(buf), 1, 1);
  // Printing at marker position 1 adds three characters before point, so point moves from 5 to 8
  // and keeps its place in the text. The marker goes from 1 to 4, past what was printed, ready for
  // the next print.
  Fprin1(str("a"), m, Qnil);
  EXPECT_EQ(buffer_text(buf), "\"a\"\"a\"bcd");
  EXPECT_EQ(PT, 8);
  EXPECT_EQ(XMARKER(m)->charpos, 4);
  // Point before the marker stays.
  PT = PT_BYTE = 2;
  Fprinc(str("zz"), m);
  EXPECT_EQ(buffer_text(buf), "\"a\"zz\"a\"bcd");
  EXPECT_EQ(PT, 2);
  EXPECT_EQ(XMARKER(m)->charpos, 6);

  // terpri with ENSURE looks at the character before point.
  PT = PT_BYTE = 1;
  EXPECT_EQ(Fterpri(buf, Qt), Qnil);
  PT = PT_BYTE = Z;
  // The text ends in d, so a newline is added and t returned. The next call finds it and returns
  // nil with nothing added. Without ENSURE a further newline is added regardless, hence two at the
  // end.
  EXPECT_EQ(Fterpri(buf, Qt), Qt);
  EXPECT_EQ(Fterpri(buf, Qt), Qnil);
  EXPECT_EQ(Fterpri(buf, Qnil), Qt);
  EXPECT_EQ(buffer_text(buf), "\"a\"zz\"a\"bcd\n\n");
  set_buffer_internal_1(old);

  lisp_object nowhere = Fmake_marker();
  EXPECT_TRUE(signals_matching([&] { Fprin1(fix(1), nowhere, Qnil); }, "Marker does not point anywhere"));
  lisp_object outside = build_marker(XBUFFER(buf), 1, 1);
  // Sets the position far past the end of the text by hand, to reach the range check with a marker
  // that does have a buffer.
  XMARKER(outside)->charpos = XMARKER(outside)->bytepos = 100;
  EXPECT_TRUE(signals_matching([&] { Fprin1(fix(1), outside, Qnil); },
                               "Marker is outside the accessible part of the buffer"));
  // Both failed prints had a marker destination; the error must not leave its buffer current.
  EXPECT_EQ(current_buffer, old);
}

TEST_F(Print, UnibyteBufferDestination) {
  lisp_object buf = Fget_buffer_create(str("print-unibyte"), Qnil);
  BVAR(XBUFFER(buf), enable_multibyte_characters) = Qnil;
  Fprin1(multibyte("\xC3\xA9", 1), buf, Qnil);  // multibyte text is escaped for a unibyte buffer
  Fprinc(unibyte("\xE9"), buf);              // a raw byte stays one byte
  EXPECT_EQ(buffer_text(buf), "\"\\x00e9\"\xE9");
  // The escaped text with its quotes is 8 bytes and the raw byte one more. Positions start at 1,
  // so the end position is 10.
  EXPECT_EQ(XBUFFER(buf)->text->z, 10);
}

TEST_F(Print, StandardOutputInBatchMode) {
  // This flag sends output for the destination t to stdout. It is a plain C variable, so it is
  // saved and restored by hand.
  bool saved = noninteractive;
  noninteractive = true;
  testing::internal::CaptureStdout();
  Fprin1(list_of({fix(1), str("two")}), Qt, Qnil);
  Fterpri(Qnil, Qnil);
  // The line was just ended, so nothing is added. After "no newline" the same call returns t, and
  // that result is kept and checked once the capture is over.
  EXPECT_EQ(Fterpri(Qt, Qt), Qnil);
  Fprinc(str("no newline"), Qnil);
  lisp_object printed = Fterpri(Qt, Qt);  // princ's text ended without one
  Fwrite_char(fix('x'), Qt);
  {
    bound b("standard-output", Qnil);  // nil goes to t as well
    Fprinc(sym("y"), Qnil);
  }
  // Buffered output must be written out before the capture ends, or it would be absent from the
  // captured text.
  Fflush_standard_output();
  std::string out = testing::internal::GetCapturedStdout();
  noninteractive = saved;
  EXPECT_EQ(printed, Qt);
  EXPECT_EQ(out, "(1 \"two\")\nno newline\nxy");
  // The last output was "xy" without a newline, and the flag records that the line is still open.
  EXPECT_TRUE(noninteractive_need_newline);
}

TEST_F(Print, DebuggingOutput) {
  testing::internal::CaptureStderr();
  Fprin1(list_of({sym("dbg"), str("\xC3\xA9")}), sym("external-debugging-output"), Qnil);
  Fexternal_debugging_output(fix('\n'));
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(err, "(dbg \"\xC3\xA9\")\n");
  testing::internal::CaptureStderr();
  debug_print(list_of({fix(1), sym("x")}));
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "(1 x)\r\n");
  EXPECT_TRUE(signals_matching([] { Fexternal_debugging_output(str("x")); }, "wrong-type-argument fixnump"));
}

TEST_F(Print, RedirectDebuggingOutput) {
  // mkstemp replaces the X characters in place, so the name must be a writable array. The
  // descriptor is closed at once, as only a unique existing file name is needed.
  char name[] = "/tmp/print-test-XXXXXX";
  int fd = mkstemp(name);
  ASSERT_GE(fd, 0);
  close(fd);
  // A nil second argument starts the file afresh, and t appends to it. The calls with a nil file
  // name end each redirection before the file is opened again.
  Fredirect_debugging_output(str(name), Qnil);
  Fprinc(str("to the file"), sym("external-debugging-output"));
  Fredirect_debugging_output(Qnil, Qnil);
  Fredirect_debugging_output(str(name), Qt);
  Fprinc(str(", appended"), sym("external-debugging-output"));
  Fredirect_debugging_output(Qnil, Qnil);
  FILE *f = std::fopen(name, "r");
  char buf[64] = {};
  size_t n = std::fread(buf, 1, sizeof buf - 1, f);
  std::fclose(f);
  unlink(name);
  EXPECT_EQ(std::string(buf, n), "to the file, appended");
  EXPECT_TRUE(signals_matching([] { Fredirect_debugging_output(str("/nonexistent/dir/x"), Qnil); },
                               "^\\(file-missing \"Cannot open debugging output stream\" .*/nonexistent/dir/x\"\\)$"));
}

TEST_F(Print, EchoAreaHooks) {
  // The hooks are plain function pointers, so their lambdas cannot capture anything. The log is
  // static and the echo buffer a global for that reason.
  static std::string log;
  echo = Fget_buffer_create(str(" echo-test"), Qnil);
  print_echo_area_hooks saved = print_echo_area;
  print_echo_area.setup_echo_area_for_printing = [](bool) { set_buffer_internal_1(XBUFFER(echo)); };
  print_echo_area.message_dolog = [](const char *t, ptrdiff_t n, bool, bool) { log.append(t, size_t(n)); };
  bool was = noninteractive;
  noninteractive = false;
  buffer *old = current_buffer;
  Fprin1(list_of({fix(1), str("\xC3\xA9")}), Qt, Qnil);
  // The setup hook made the echo buffer current, so the test switches back itself.
  set_buffer_internal_1(old);
  noninteractive = was;
  print_echo_area = saved;
  // The same text reaches both places: it is inserted into the buffer and passed to the message
  // log.
  EXPECT_EQ(buffer_text(echo), "(1 \"\xC3\xA9\")");
  EXPECT_EQ(log, "(1 \"\xC3\xA9\")");
}

// --- prin1-to-string and OVERRIDES ---------------------------------------------------------

TEST_F(Print, Prin1ToStringForms) {
  lisp_object ascii = Fprin1_to_string(sym("a"), Qnil, Qnil);
  EXPECT_FALSE(STRING_MULTIBYTE(ascii));
  lisp_object non_ascii = Fprin1_to_string(multibyte("\xC3\xA9", 1), Qnil, Qnil);
  EXPECT_TRUE(STRING_MULTIBYTE(non_ascii));
  // Three characters: two quotes and é, which takes two bytes.
  EXPECT_EQ(SCHARS(non_ascii), 3);
  // Compares by identity: an empty result is the shared empty string and not a new one.
  EXPECT_EQ(Fprin1_to_string(str(""), Qt, Qnil), empty_unibyte_string);
  EXPECT_EQ(prin1(str("")), "\"\"");
}

TEST_F(Print, Overrides) {
  lisp_object l = list_of({fix(1), fix(2), fix(3)});
  // Prints the same three-element list with the given overrides, so the cases below differ in that
  // argument alone.
  auto with = [&](lisp_object overrides) { return text_of(Fprin1_to_string(l, Qnil, overrides)); };
  EXPECT_EQ(with(list_of({Fcons(sym("length"), fix(2))})), "(1 2 ...)");
  EXPECT_EQ(prin1(l), "(1 2 3)");  // only for that call
  {
    bound b("print-length", fix(1));
    EXPECT_EQ(with(Qt), "(1 2 3)");  // t binds every default
    // Entries take effect from left to right and the later one wins. The t after the length entry
    // resets the limit to its default, while in the next line the length follows t and stays in
    // effect.
    EXPECT_EQ(with(list_of({Fcons(sym("length"), fix(2)), Qt})), "(1 2 3)");
    EXPECT_EQ(with(list_of({Qt, Fcons(sym("length"), fix(2))})), "(1 2 ...)");
  }
  lisp_object q = list_of({Qquote, sym("x")});
  EXPECT_EQ(text_of(Fprin1_to_string(q, Qnil, list_of({Fcons(sym("quoted"), Qnil)}))), "(quote x)");
  EXPECT_EQ(text_of(Fprin1_to_string(make_float(1.0), Qnil, list_of({Fcons(sym("float-format"), str("%.2f"))}))),
            "1.00");

  // An unknown key is not named in the error: the failure appears as nil not being a symbol.
  EXPECT_TRUE(signals_matching([&] { with(list_of({Fcons(sym("bogus"), fix(1))})); },
                               "^\\(wrong-type-argument symbolp nil\\)$"));
  EXPECT_TRUE(signals_matching([&] { Fprin1(fix(1), subr_object(Scollect_char), fix(5)); },
                               "^\\(wrong-type-argument . consp\\)$"));
  EXPECT_TRUE(signals_matching([&] { with(list_of({fix(5)})); }, "^\\(wrong-type-argument . consp\\)$"));
  // The first entry is valid, but the list ends in 2 instead of nil. The dot in the pattern
  // matches one character, here the offending value.
  EXPECT_TRUE(signals_matching([&] { with(Fcons(Fcons(sym("length"), fix(1)), fix(2))); },
                               "^\\(wrong-type-argument . consp\\)$"));
  lisp_object loop = list_of({Fcons(sym("length"), fix(1))});
  // A list whose cdr is itself would be walked forever, so the cycle must be detected and
  // signalled.
  XSETCDR(loop, loop);
  EXPECT_EQ(CAR_SAFE(error_from([&] { with(loop); })), Qcircular_list);
}

// --- Error messages ----------------------------------------------------------------------------

std::string message_of(lisp_object err) { return text_of(Ferror_message_string(err)); }

TEST_F(Print, ErrorMessages) {
  lisp_object message = str("Just this");
  // With a message string and no further data the very same string object is returned, as the
  // identity comparison shows.
  EXPECT_EQ(Ferror_message_string(list_of({Qerror, message})), message);
  EXPECT_EQ(message_of(list_of({Qerror, str("Foo"), fix(1), str("x")})), "Foo: 1, \"x\"");
  EXPECT_EQ(message_of(list_of({Qerror, str("M"), fix(1), fix(2)})), "M: 1, 2");
  // An empty message also drops the ": " that would follow it.
  EXPECT_EQ(message_of(list_of({Qerror, str(""), fix(1), fix(2)})), "1, 2");
  EXPECT_EQ(message_of(list_of({Qwrong_type_argument, sym("listp"), fix(5)})),
            "Wrong type argument: listp, 5");
  EXPECT_EQ(message_of(list_of({Qargs_out_of_range, str("abc"), fix(7)})), "Args out of range: \"abc\", 7");
  EXPECT_EQ(message_of(list_of({Qvoid_variable, sym("foo")})), "Symbol's value as variable is void: foo");
  // Strings in the data of end-of-file and user-error appear without quotes, whereas those of
  // other errors, like "x" above, are printed readably.
  EXPECT_EQ(message_of(list_of({Qend_of_file, str("in file")})), "End of file during parsing: in file");
  EXPECT_EQ(message_of(list_of({Quser_error, str("plain \"text\"")})), "plain \"text\"");
  EXPECT_EQ(message_of(list_of({sym("peculiar-test-error"), fix(1)})), "peculiar error: 1");
  // The data of a plain error should begin with a message string. The number 3 is none, so the
  // general text is used and the number is not shown.
  EXPECT_EQ(message_of(list_of({Qerror, fix(3)})), "peculiar error");
  EXPECT_EQ(message_of(list_of({Qquit})), "Quit");

  lisp_object file_err = sym("print-test-file-error");
  // The conditions include file-error, which makes the first data string the message. "File
  // trouble" is therefore not used, although the symbol has it as its own message.
  Fput(file_err, Qerror_conditions, list_of({file_err, Qfile_error, Qerror}));
  Fput(file_err, Qerror_message, str("File trouble"));
  EXPECT_EQ(message_of(list_of({file_err, str("Opening input file"), str("No such file"), str("/x")})),
            "Opening input file: No such file, /x");

  lisp_object args = list_of({fix(1), fix(2)});
  // Makes the data after the message circular. Formatting must stop with an error, and the two
  // checks that follow make sure that the work buffer is usable afterwards.
  XSETCDR(XCDR(args), args);
  EXPECT_EQ(CAR_SAFE(error_from([&] { message_of(Fcons(Qerror, Fcons(str("m"), args))); })), Qcircular_list);
  EXPECT_EQ(prin1(fix(1)), "1");  // nothing of the failed message is left in the work buffer
  EXPECT_EQ(message_of(list_of({Qerror, str("M"), fix(3)})), "M: 3");
}

// --- Reading back -------------------------------------------------------------------------------

// Random objects of every readable kind, built from a seed.
struct object_maker {
  std::mt19937_64 rng;
  explicit object_maker(uint64_t seed) : rng(seed) {}
  // Returns a value from 0 to n - 1; n must be positive.
  int below(int n) { return int(rng() % uint64_t(n)); }

  lisp_object atom() {
    // Chosen to need escapes or special forms: names that look like numbers, the empty name, a
    // lone backslash. The count of 12 is repeated where one is picked below, and the 7 floats
    // likewise, so both must change together.
    static const char *const names[] = {"a", "1", "-1.5", "?a", "a?", "a b", "", "x(y)", "\\", "1e5", "nil", "t"};
    static const double floats[] = {0.0, -0.0, 1.5, -2.25e-300, 1e300, INFINITY, -INFINITY};
    switch (below(7)) {
      case 0: return fix(intmax_t(rng() % 2000001) - 1000000);
      case 1: return make_bignum_str(below(2) ? "98765432109876543210987654321" : "-3000000000000000000000", 10);
      case 2: {
        double d = floats[below(7)];
        if (below(4) == 0) {
          // Builds a quiet NaN with a random 20-bit payload, and the next line sets the sign bit,
          // number 63, half of the time. This tests that payload and sign survive printing and
          // reading.
          uint64_t bits = 0x7FF8000000000000ull | (rng() & 0xFFFFF);
          if (below(2)) bits |= uint64_t(1) << 63;
          std::memcpy(&d, &bits, 8);
        }
        return make_float(d);
      }
      case 3: return Fintern(str(names[below(12)]), Qnil);
      case 4: {  // unibyte with raw bytes
        std::string s;
        for (int i = below(6); i > 0; i--) s += char(below(2) ? 'a' + below(26) : 0x80 + below(128));
        return unibyte(s);
      }
      case 5: {  // multibyte, possibly with raw bytes and specials
        std::string s = "\xC3\xA9";  // a raw byte alone would read back as unibyte text
        ptrdiff_t n = 1;
        // Each round adds one character but one to three bytes, so n counts rounds and not the
        // length of s. It starts at 1 for the é already there.
        for (int i = below(6); i > 0; i--, n++) switch (below(5)) {
            case 0: s += "\xC3\xA9"; break;
            case 1: s += "\xE2\x82\xAC"; break;
            case 2: s += "\xC1\x80"; break;  // raw byte 0xC0
            case 3: s += "\"\\"[below(2)]; break;
            default: s += char('a' + below(26));
          }
        return multibyte(s, n);
      }
      default: return str("plain\nline");
    }
  }
  // Ends in an atom at depth 0, and at a third of the higher levels too, so the nesting never
  // exceeds the given depth. Otherwise it makes a vector or list of 0 to 4 elements.
  lisp_object make(int depth) {
    if (depth == 0 || below(3) == 0) return atom();
    int n = below(5);
    if (below(3) == 0) {
      lisp_object v = make_nil_vector(n);
      for (int i = 0; i < n; i++) ASET(v, i, make(depth - 1));
      return v;
    }
    // The list grows from its tail, so starting from an atom instead of nil makes it dotted. With
    // no elements the atom itself is returned.
    lisp_object l = below(4) == 0 ? atom() : Qnil;  // sometimes dotted
    for (int i = 0; i < n; i++) l = Fcons(make(depth - 1), l);
    return l;
  }
};

// The reader and equal are other modules: reached by name when they exist.
bool have(const char *fn) { return !NILP(Ffboundp(sym(fn))); }
// Passes two arguments in every call. For read-from-string the second is nil.
lisp_object call(const char *fn, lisp_object a, lisp_object b = Qnil) {
  lisp_object args[] = {sym(fn), a, b};
  return Ffuncall(3, args);
}

TEST_F(Print, RoundTripThroughTheReader) {
  if (!have("read-from-string") || !have("equal")) GTEST_SKIP() << "no reader yet";
  // The seed alone determines the generator's numbers and is part of the failure message, so a
  // failing object can be built again.
  for (uint64_t seed = 1; seed <= 300; seed++) {
    object_maker maker(seed);
    lisp_object obj = maker.make(4);
    lisp_object text = Fprin1_to_string(obj, Qnil, Qnil);
    // read-from-string returns a pair of the object and the position where reading stopped; the
    // car is the object.
    lisp_object back = XCAR(call("read-from-string", text));
    EXPECT_FALSE(NILP(call("equal", obj, back))) << "seed " << seed << ": " << text_of(text);
  }

  // Under print-circle shared and circular parts come back shared.
  bound b("print-circle", Qt);
  for (uint64_t seed = 1; seed <= 100; seed++) {
    object_maker maker(seed);
    lisp_object x = Fcons(maker.make(3), maker.make(2));
    // The same cons appears as first element, inside a vector and as third element, so its label
    // must work across both kinds of container.
    lisp_object obj = list_of({x, vector_of({x}), x});
    lisp_object text = Fprin1_to_string(obj, Qnil, Qnil);
    lisp_object back = XCAR(call("read-from-string", text));
    lisp_object first = XCAR(back);
    EXPECT_FALSE(NILP(call("equal", x, first))) << text_of(text);
    // Identity and not just equality: reading must give back one shared object, where three equal
    // copies would satisfy the check above.
    EXPECT_EQ(first, XCAR(XCDR(XCDR(back)))) << text_of(text);
    EXPECT_EQ(first, AREF(XCAR(XCDR(back)), 0)) << text_of(text);
  }
  lisp_object cycle = list_of({fix(1), fix(2), fix(3)});
  XSETCDR(XCDR(XCDR(cycle)), cycle);
  lisp_object back = XCAR(call("read-from-string", Fprin1_to_string(cycle, Qnil, Qnil)));
  // Three steps along the cdrs must lead back to the first cons, which shows that the cycle has
  // its original length of three.
  EXPECT_EQ(XCDR(XCDR(XCDR(back))), back);
  EXPECT_EQ(XCAR(XCDR(back)), fix(2));
}

}  // namespace
