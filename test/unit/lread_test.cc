// The reader module: syntax rows read from text into the expected
// object or the expected error, numbers and escapes, labels, the input
// streams (strings, functions, files) and the lexical-binding cookie; then
// obarrays: sizing and growth, interning, lookup, removal, shorthands,
// old-style vector obarrays and the initial obarray of built-in symbols.
// The syntax of lists, radix integers and character literals is tested from
// Lisp, in test/lisp/lread_test.ol.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "alloc.h"
#include "bignum.h"
#include "buffer.h"
#include "character.h"
#include "chartab.h"
#include "data.h"
#include "eval.h"
#include "fns.h"
#include "intervals.h"
#include "lisp_test_util.h"
#include "lisp_world.h"
#include "lread.h"
#include "number_text.h"

namespace {

lisp_object fix(intmax_t n) { return make_fixnum(n); }

// --- A compact, unambiguous printed form for comparisons ------------------------

std::string shown(lisp_object obj);

// Builds the quoted form of a string with the prefix m when it is multibyte, so that two strings
// with the same characters but different representations never compare equal. A unibyte string is
// walked byte by byte and a multibyte one by whole characters. A byte 0x80 comes out as \200 in a
// unibyte string and as \x80 in a multibyte one.
std::string show_string_text(lisp_object s) {
  std::string out = STRING_MULTIBYTE(s) ? "m\"" : "\"";
  const unsigned char *p = SDATA(s), *end = p + SBYTES(s);
  char buf[24];
  while (p < end) {
    int c, len = 1;
    if (STRING_MULTIBYTE(s))
      c = string_char_and_length(p, &len);
    else
      c = *p;
    p += len;
    if (CHAR_BYTE8_P(c)) {
      std::snprintf(buf, sizeof buf, "\\x%02x", CHAR_TO_BYTE8(c));
      out += buf;
    } else if (c == '"' || c == '\\') {
      out += '\\';
      out += char(c);
    } else if (c < 32 || c == 127 || (c >= 128 && !STRING_MULTIBYTE(s))) {
      std::snprintf(buf, sizeof buf, "\\%o", c);
      out += buf;
    } else if (c >= 128) {
      std::snprintf(buf, sizeof buf, "\\u{%x}", c);
      out += buf;
    } else {
      out += char(c);
    }
  }
  return out + "\"";
}

// Callback for traverse_intervals, with ARG pointing at the std::string being built. It appends
// the start, the end and the property list of one interval; stretches without properties are
// passed over, so "abcd" with gaps between its properties prints just the covered ranges.
void show_props(interval *i, void *arg) {
  auto *out = static_cast<std::string *>(arg);
  if (NILP(i->plist)) return;
  *out += " " + std::to_string(i->position) + " " + std::to_string(i->position + INTERVAL_LENGTH(i)) + " " +
          shown(i->plist);
}

// The #(...) form is used when the string has an interval tree at all. Plain strings keep the
// shorter quoted form, which lets a case tell "no properties" from "properties were attached".
std::string show_string(lisp_object s) {
  if (!string_intervals(s)) return show_string_text(s);
  std::string out = "#(" + show_string_text(s);
  traverse_intervals(string_intervals(s), 0, show_props, &out);
  return out + ")";
}

// Prints N slots separated by single spaces between OPEN and CLOSE, going back through shown for
// each slot. That recursion has no limit, so a vector or record that holds itself must not be
// printed; such objects are compared by identity in the tests below.
std::string show_slots(const char *open, const lisp_object *slots, ptrdiff_t n, const char *close) {
  std::string s = open;
  for (ptrdiff_t i = 0; i < n; i++) s += (i ? " " : "") + shown(slots[i]);
  return s + close;
}

std::string show_symbol(lisp_object sym) {
  lisp_object name = SYMBOL_NAME(sym);
  std::string s(SSDATA(name), SBYTES(name));
  ptrdiff_t len;
  std::string prefix = sym_interned(XBARE_SYMBOL(sym)) == SYMBOL_UNINTERNED ? "#:" : "";
  if (s.empty()) return prefix.empty() ? "##" : prefix;
  // Names that would read as numbers are shown quoted, as they are written.
  if (!NILP(string_to_number(s.c_str(), 10, &len)) && len == ptrdiff_t(s.size())) return prefix + "\\" + s;
  return prefix + s;
}

// Turns an object into text by testing its type, calling itself for the parts. Bare symbols are
// tested before symbols with positions, which print as name@position. Whatever has no branch here
// becomes #<other>, so two such objects cannot be told apart by their text.
std::string shown(lisp_object obj) {
  if (BARE_SYMBOL_P(obj)) return show_symbol(obj);
  if (SYMBOL_WITH_POS_P(obj))
    return show_symbol(XSYMBOL_WITH_POS(obj)->sym) + "@" + std::to_string(XFIXNUM(XSYMBOL_WITH_POS(obj)->pos));
  if (FIXNUMP(obj)) return std::to_string(XFIXNUM(obj));
  if (BIGNUMP(obj)) return SSDATA(bignum_to_string(obj, 10));
  if (FLOATP(obj)) return show_double(XFLOAT_DATA(obj));
  if (STRINGP(obj)) return show_string(obj);
  if (CONSP(obj)) {
    std::string s = "(";
    int n = 0;
    for (bool first = true; CONSP(obj); obj = XCDR(obj), first = false) {
      // Stops a list that is circular through its cdr: after 50 elements the text ends in " ...)".
      // Circularity through the car is not caught here and would recurse without end.
      if (++n > 50) return s + " ...)";
      s += (first ? "" : " ") + shown(XCAR(obj));
    }
    // After the loop OBJ is the final cdr. Anything but nil there is a dotted tail, so (a . b)
    // prints as "(a . b)" and (a) as "(a)".
    if (!NILP(obj)) s += " . " + shown(obj);
    return s + ")";
  }
  if (VECTORP(obj)) return show_slots("[", XVECTOR(obj)->contents, ASIZE(obj), "]");
  if (RECORDP(obj)) return show_slots("#s(", XVECTOR(obj)->contents, PVSIZE(obj), ")");
  if (CLOSUREP(obj)) return show_slots("#[", XVECTOR(obj)->contents, PVSIZE(obj), "]");
  if (BOOL_VECTOR_P(obj)) {
    // The bits are printed in index order, lowest bit of the first byte first. For #&10"\1\2" the
    // first byte sets bit 0 and the second sets bit 8 + 1 = 9, giving 1000000001.
    std::string s = "#&" + std::to_string(bool_vector_size(obj)) + ":";
    for (intptr_t i = 0; i < bool_vector_size(obj); i++) s += bool_vector_bitref(obj, i) ? '1' : '0';
    return s;
  }
  if (CHAR_TABLE_P(obj)) return "#<char-table>";
  // Only the depth and first character are printed, which is enough to recognize a sub-table; its
  // slots must be checked through the table accessors.
  if (SUB_CHAR_TABLE_P(obj)) {
    lisp_sub_char_table *t = XSUB_CHAR_TABLE(obj);
    return "#^^[" + std::to_string(t->depth) + " " + std::to_string(t->min_char) + " ...]";
  }
  return "#<other>";
}

// The object read from TEXT, or "ERR " and the error object.
std::string read_text(lisp_object string) {
  // The object is the car of the result of Fread_from_string; the end index in the cdr is dropped.
  // Text left after the first object therefore goes unnoticed here, as in "foo(bar", which gives
  // foo.
  std::string result;
  lisp_object err = error_from([&] { result = shown(XCAR(Fread_from_string(string, Qnil, Qnil))); });
  return NILP(err) ? result : "ERR " + shown(err);
}
std::string read_text(const char *text) { return read_text(build_string(text)); }
// Works like read_text on a stream that keeps its own position, so repeated calls on one buffer
// give the successive objects in it.
std::string read_text_from(lisp_object stream) {
  std::string result;
  lisp_object err = error_from([&] { result = shown(Fread(stream)); });
  return NILP(err) ? result : "ERR " + shown(err);
}

// Gives the object itself, for checks of identity or type. Errors are not caught here, so a text
// that is expected to fail has to be read inside signals_matching or through read_text.
lisp_object read_obj(const char *text) { return XCAR(Fread_from_string(build_string(text), Qnil, Qnil)); }

// Each nil brings its own leading space, so the result can be appended directly to a first slot:
// "x" + nils(127) makes 128 slots.
std::string nils(int n) {
  std::string s;
  for (int i = 0; i < n; i++) s += " nil";
  return s;
}

// One line of a syntax table: the text to read and what read_text must return for it, in the
// notation of shown or starting with "ERR ".
struct read_case {
  const char *text;
  const char *expected;
};

void check_cases(const read_case *cases, size_t n) {
  for (size_t i = 0; i < n; i++) EXPECT_EQ(read_text(cases[i].text), cases[i].expected) << "reading " << cases[i].text;
}
// The count comes from sizeof, so the argument must be the array itself; a pointer to its first
// element would give a wrong number.
#define CHECK_CASES(cases) check_cases(cases, sizeof cases / sizeof cases[0])

// --- Test primitives -------------------------------------------------------------

lisp_object names_seen;  // the names char-from-name was asked for
// Stands in for the Lisp function char-from-name. Each requested name is pushed on names_seen, so
// the newest comes first. The name NESTED starts a second read while the outer one is in progress,
// SURROGATE answers with a code that the reader has to refuse, and other names give 0x263A, which
// is 9786.
lisp_object test_char_from_name(lisp_object name, lisp_object) {
  names_seen = Fcons(name, names_seen);
  if (std::strcmp(SSDATA(name), "NESTED") == 0) {
    // A name lookup that reads: the outer read must go on undisturbed.
    lisp_object inner = Fread_from_string(build_string("#1=(#1# . 66)"), Qnil, Qnil);
    // The inner text is a cons whose car is the cons itself and whose cdr is 66. Taking the car
    // and then the cdr gives 66 only if the inner label was resolved.
    return XCDR(XCAR(inner));
  }
  if (std::strcmp(SSDATA(name), "SURROGATE") == 0) return fix(0xD800);
  return fix(0x263A);
}
TEST_SUBR(Stest_char_from_name, 2, test_char_from_name);

// A function stream over a C string; pushing back moves back one character.
const char *fn_text;
// Index of the next character to deliver. It is never reset by the stream, so a test sets it
// together with fn_text.
ptrdiff_t fn_pos;
lisp_object fn_result;  // when non-nil, what the stream returns instead of a character
// Follows the protocol of function streams: without arguments it delivers the next character, or
// nil at the end of the text without moving; with one argument it takes that character back. The
// expectation checks that the reader returns exactly the character it was given last.
lisp_object test_stream(ptrdiff_t nargs, lisp_object *args) {
  if (nargs == 1) {
    EXPECT_EQ(XFIXNUM(args[0]), fn_text[fn_pos - 1]);
    fn_pos--;
    return Qnil;
  }
  // This answer does not depend on the text and leaves fn_pos where it is, so it is repeated on
  // each call until the test sets fn_result back to nil.
  if (!NILP(fn_result)) return fn_result;
  if (!fn_text[fn_pos]) return Qnil;
  // The cast keeps bytes above 127 from becoming negative numbers, which are not character codes.
  return fix(static_cast<unsigned char>(fn_text[fn_pos++]));
}
TEST_SUBR_MANY(Stest_stream, test_stream);

class Reader : public ::testing::Test {
 protected:
  // The fixtures derived from Reader inherit this function, so it runs once per suite in the same
  // process. The static flag keeps the variables from being registered with the collector
  // repeatedly.
  static void SetUpTestSuite() {
    ensure_lisp_world();
    static bool done = false;
    if (!done) {
      done = true;
      // Both variables are C++ globals that hold Lisp objects. Registering their addresses makes
      // them roots, so what they refer to survives a collection during a test.
      staticpro(&names_seen);
      staticpro(&fn_result);
      Ffset(intern("char-from-name"), subr_object(Stest_char_from_name));
    }
  }
  void SetUp() override {
    names_seen = Qnil;
    // Some tests leave these variables changed: Labels ends with read-circle nil, and the
    // character literal test leaves the number 1 in the list variable. Setting them here makes the
    // tests independent of their order.
    Vread_circle = Qt;
    Vlread__unescaped_character_literals = Qnil;
  }
};

// --- read-from-string bounds -----------------------------------------------------------

TEST_F(Reader, ReadFromStringIndexAndBounds) {
  // The cdr of the result is the index after the object. The symbol is at index 2, so the result
  // is 3: the blank that ended the symbol is not counted as read.
  lisp_object r = Fread_from_string(build_string("  x  "), Qnil, Qnil);
  EXPECT_EQ(shown(r), "(x . 3)");
  EXPECT_EQ(shown(Fread_from_string(build_string("(a) b"), Qnil, Qnil)), "((a) . 3)");
  EXPECT_EQ(shown(Fread_from_string(build_string("abc def"), fix(4), Qnil)), "(def . 7)");
  // Negative indices count from the end. With 7 characters, -3 becomes 4 and -1 becomes 6, so the
  // text read is "de" and the end index 6 refers to the whole string.
  EXPECT_EQ(shown(Fread_from_string(build_string("abc def"), fix(-3), fix(-1))), "(de . 6)");
  // Indices are in characters, not bytes. Starting at 1 skips the two bytes of the first accented
  // letter, and the end index is 3 although five bytes lie before it.
  EXPECT_EQ(shown(Fread_from_string(build_string("\xc3\xa9t\xc3\xa9 x"), fix(1), Qnil)), "(t\xc3\xa9 . 3)");
  EXPECT_EQ(read_text(build_string("abc")), "abc");
  EXPECT_TRUE(signals_matching([] { Fread_from_string(build_string("abc"), fix(2), fix(1)); },
                               "args-out-of-range \"abc\" 2 1"));
  EXPECT_TRUE(signals_matching([] { Fread_from_string(build_string("abc"), fix(0), fix(4)); },
                               "args-out-of-range \"abc\" 0 4"));
  EXPECT_TRUE(signals_matching([] { Fread_from_string(build_string("abc"), build_string("x"), Qnil); },
                               "wrong-type-argument integerp"));
  EXPECT_TRUE(signals_matching([] { Fread_from_string(fix(1), Qnil, Qnil); }, "wrong-type-argument stringp 1"));
  // END limits the text: the symbol stops there.
  EXPECT_EQ(shown(Fread_from_string(build_string("abcdef"), Qnil, fix(3))), "(abc . 3)");
}

// --- Symbols and numbers ---------------------------------------------------------------

TEST_F(Reader, NumbersAndSymbols) {
  // A token is a number only if the whole of it has number syntax: 1. is an integer, while 1+, 1e
  // and 1.5. are symbols. The #: rows check that an empty uninterned name is accepted and that a
  // closing parenthesis ends it, and #$ is nil because no file is being loaded.
  const read_case cases[] = {
      {"1.", "1"},
      {"+1", "1"},
      {"-1", "-1"},
      {"1+", "1+"},
      {".5", "0.5"},
      {"-.5", "-0.5"},
      {"1e3", "1000.0"},
      {"1.5e-3", "0.0015"},
      {"1e", "1e"},
      {"1.0e+INF", "inf"},
      {"-4.0e+INF", "-inf"},
      {"0.0e+NaN", "nan"},
      {"-0.0", "-0.0"},
      {"2305843009213693951", "2305843009213693951"},
      {"-2305843009213693952", "-2305843009213693952"},
      {"123456789012345678901234567890", "123456789012345678901234567890"},
      {"-123456789012345678901234567890", "-123456789012345678901234567890"},
      {"+18446744073709551616", "18446744073709551616"},
      {"\\1", "\\1"},
      {"a\\ b", "a b"},
      {"a\\(b", "a(b"},
      {"\\", "ERR (end-of-file)"},
      {"-", "-"},
      {"+", "+"},
      {"1.5.", "1.5."},
      {"foo(bar", "foo"},
      {"##", "##"},
      {"#:1", "#:\\1"},
      {"#:foo", "#:foo"},
      {"#:", "#:"},
      {"#:)", "#:"},
      {"#_foo", "foo"},
      {"#_", "##"},
      {"#$", "nil"},
  };
  CHECK_CASES(cases);
  // Fixnums run from -2^61 to 2^61 - 1. These four reads sit on both sides of each limit, where
  // one step further must give a bignum. The printed text could not show the difference.
  EXPECT_TRUE(FIXNUMP(read_obj("2305843009213693951")));
  EXPECT_TRUE(BIGNUMP(read_obj("2305843009213693952")));
  EXPECT_TRUE(FIXNUMP(read_obj("-2305843009213693952")));
  EXPECT_TRUE(BIGNUMP(read_obj("-2305843009213693953")));
  EXPECT_EQ(read_obj("foo"), intern("foo"));
  // A name written with #: makes a fresh symbol, which is never the interned one of that name even
  // though both print alike apart from the prefix.
  EXPECT_NE(read_obj("#:foo"), intern("foo"));
  EXPECT_EQ(read_obj("##"), read_obj("#_"));
  // An integer beyond integer-width is an overflow, not a symbol.
  std::string huge(30000, '9');
  EXPECT_TRUE(signals_matching([&] { read_obj(huge.c_str()); }, "^\\(overflow-error"));
}

// string_to_number reads the longest numeric prefix and stores its length: "1e+" gives 1 with
// length 1, because an exponent without digits is not part of the number. In the other bases a
// final dot is consumed too, so "ff." has length 3. The length can be positive even when the
// result is nil, as for "e5", so callers must look at both, as show_symbol does.
TEST_F(Reader, StringToNumber) {
  struct {
    const char *text;
    int base;
    const char *value;
    ptrdiff_t len;
  } cases[] = {
      {"1e5", 10, "100000.0", 3},       {"1.0e+INF", 10, "inf", 8}, {"1x", 10, "1", 1},
      {"1.", 10, "1", 2},                {"ff.", 16, "255", 3},           {"FFx", 16, "255", 2},
      {"1e+", 10, "1", 1},               {"-0", 10, "0", 2},              {"+.5e1", 10, "5.0", 5},
      {"2305843009213693952", 10, "2305843009213693952", 19},
      {"99999999999999999999x", 10, "99999999999999999999", 20},
      {"", 10, "nil", 0},                {".", 10, "nil", 1},             {"e5", 10, "nil", 2},
      {"z", 36, "35", 1},                {"2", 2, "nil", 0},
  };
  for (auto &c : cases) {
    // Starting from -1, which no case expects, exposes a call that returns without storing a
    // length.
    ptrdiff_t len = -1;
    EXPECT_EQ(shown(string_to_number(c.text, c.base, &len)), c.value) << c.text;
    EXPECT_EQ(len, c.len) << c.text;
  }
  lisp_object nan = string_to_number("-0.0e+NaN", 10, nullptr);
  // NaNs do not compare equal to anything, themselves included, so the kind and the sign are
  // tested separately.
  EXPECT_TRUE(std::isnan(XFLOAT_DATA(nan)) && std::signbit(XFLOAT_DATA(nan)));
  // The NaN's low mantissa bits come from the leading integer.
  double d = XFLOAT_DATA(string_to_number("5.0e+NaN", 10, nullptr));
  uint64_t bits;
  std::memcpy(&bits, &d, sizeof bits);
  // The quiet NaN pattern 0x7FF8000000000000 with the leading integer 5 in its low bits. The bits
  // are compared as an integer because comparing the doubles would always fail.
  EXPECT_EQ(bits, 0x7FF8000000000005u);
  EXPECT_TRUE(BIGNUMP(string_to_number("2305843009213693952", 10, nullptr)));
  EXPECT_TRUE(FIXNUMP(string_to_number("-2305843009213693952", 10, nullptr)));
  EXPECT_EQ(digit_to_number('7', 8), 7);
  // Two different failures: -1 means a digit that is too large for the base, such as 8 in base 8,
  // and -2 a character that is no digit in any base. Letters count in either case, so Z and z are
  // both 35.
  EXPECT_EQ(digit_to_number('8', 8), -1);
  EXPECT_EQ(digit_to_number('Z', 36), 35);
  EXPECT_EQ(digit_to_number('-', 36), -2);
}

TEST_F(Reader, Shorthands) {
  // Each element pairs a short prefix with its replacement, so s-foo is interned as long-foo. The
  // #_ prefix switches the replacement off for one symbol.
  Vread_symbol_shorthands = list1(Fcons(build_string("s-"), build_string("long-")));
  EXPECT_EQ(read_obj("s-foo"), intern("long-foo"));
  EXPECT_EQ(read_obj("#_s-foo"), intern("s-foo"));
  Vread_symbol_shorthands = list1(Fcons(build_string("-"), build_string("minus-")));
  EXPECT_EQ(read_obj("-"), intern("-"));  // names of only ^*+-/<=>_| keep their spelling
  EXPECT_EQ(read_obj("-x"), intern("minus-x"));
  // SetUp does not reset this variable, so leaving it set would change the symbols read by later
  // tests.
  Vread_symbol_shorthands = Qnil;
}

// Positions are character indices into the string, counted from 0: bc starts at 4 after two
// blanks, and for #:e the position 17 is that of the name, not of the prefix. The symbol nil, the
// quote made from the apostrophe, and symbols inside vectors, records and string properties stay
// bare.
TEST_F(Reader, SymbolPositions) {
  lisp_object obj = Fread_positioning_symbols(build_string("(a  bc [d] nil #:e 'f)"));
  EXPECT_EQ(shown(obj), "(a@1 bc@4 [d] nil #:e@17 (quote f@20))");
  EXPECT_EQ(shown(Fread_positioning_symbols(build_string("#s(r x)"))), "#s(r x)");
  EXPECT_EQ(shown(Fread_positioning_symbols(build_string("#(\"s\" 0 1 (p v))"))), "#(\"s\" 0 1 (p v))");
  lisp_object circ = Fread_positioning_symbols(build_string("#1=(a #1#)"));
  // Only the first element is printed, since the list contains itself through a car and shown
  // would not end. The next check uses identity for the same reason.
  EXPECT_EQ(shown(XCAR(circ)), "a@4");
  EXPECT_EQ(XCAR(XCDR(circ)), circ);
}

// --- Characters and strings -----------------------------------------------------------

TEST_F(Reader, UnescapedCharacterLiterals) {
  // Literals that want a backslash are remembered once each.
  read_obj("(?( ?( ?\\) ?])");
  // The list has the newest character first: 93 for the closing bracket, then 40 for the opening
  // parenthesis, which is written twice but stored once. The escaped 41 is absent.
  EXPECT_EQ(shown(Vlread__unescaped_character_literals), "(93 40)");
  Vlread__unescaped_character_literals = fix(1);
  EXPECT_TRUE(signals_matching([] { read_obj("?("); }, "wrong-type-argument listp 1"));
}

TEST_F(Reader, CharacterNames) {
  // Names of the form U+HEX are converted by the reader itself and must be valid code points that
  // are not surrogates, with nothing but hex digits after the plus. Other names go to the function
  // installed by the fixture, and its answer is checked in the same way, which the SURROGATE row
  // shows.
  const read_case cases[] = {
      {"?\\N{U+1F600}", "128512"},
      {"?\\N{ smiling  face\t}", "9786"},
      {"?\\N{}", "ERR (invalid-read-syntax \"Empty character name\")"},
      {"?\\Nx", "ERR (invalid-read-syntax \"Expected opening brace after \\\\N\")"},
      {"?\\N{\xc3\xa9}", "ERR (invalid-read-syntax \"Invalid character U+00E9 in character name\")"},
      {"?\\N{U+D800}", "ERR (invalid-read-syntax \"\\\\N{U+D800}\")"},
      {"?\\N{U+110000}", "ERR (invalid-read-syntax \"\\\\N{U+110000}\")"},
      {"?\\N{U+41x}", "ERR (invalid-read-syntax \"\\\\N{U+41x}\")"},
      {"?\\N{U+-41}", "ERR (invalid-read-syntax \"\\\\N{U+-41}\")"},
      {"?\\N{SURROGATE}", "ERR (invalid-read-syntax \"\\\\N{SURROGATE}\")"},
      {"?\\N{U+41", "ERR (end-of-file)"},
      {"\"\\N{U+E9}\"", "m\"\\u{e9}\""},
  };
  CHECK_CASES(cases);
  // Every run of whitespace reaches the lookup as one space.
  EXPECT_EQ(shown(names_seen), "(\"SURROGATE\" \" smiling face \")");
  std::string long_name = "?\\N{" + std::string(201, 'A') + "}";
  EXPECT_EQ(read_text(long_name.c_str()), "ERR (invalid-read-syntax \"Character name too long\")");
  // A name of 200 characters is the longest accepted. It reaches the lookup function and gets its
  // default answer, 9786.
  std::string max_name = "?\\N{" + std::string(200, 'A') + "}";
  EXPECT_EQ(read_text(max_name.c_str()), "9786");
}

TEST_F(Reader, StringLiterals) {
  const read_case cases[] = {
      {"\"abc\"", "\"abc\""},
      {"\"\\x80\"", "\"\\200\""},
      {"\"\\x80\xc3\xa9\"", "m\"\\x80\\u{e9}\""},
      {"\"\\M-a\"", "\"\\341\""},
      {"\"\\C-a\"", "\"\\1\""},
      {"\"\\^@\"", "\"\\0\""},
      {"\"\\C- \"", "\"\\0\""},
      {"\"\\S-a\"", "\"A\""},
      {"\"\\M-\\C-b\"", "\"\\202\""},
      {"\"\\C-%\"", "ERR (invalid-read-syntax \"Invalid modifier in string\")"},
      {"\"\\H-a\"", "ERR (invalid-read-syntax \"Invalid modifier in string\")"},
      {"\"\\S-1\"", "ERR (invalid-read-syntax \"Invalid modifier in string\")"},
      {"\"\\M-\\u00e9\"", "ERR (invalid-read-syntax \"Invalid modifier in string\")"},
      {"\"\\u00e9\"", "m\"\\u{e9}\""},
      {"\"\\U000000e9\"", "m\"\\u{e9}\""},
      {"\"\\u12\"", "ERR (error \"Non-hex character used for Unicode escape: \\\" (34)\")"},
      {"\"\\U00110000\"", "ERR (error \"Non-Unicode character: 0x110000\")"},
      {"\"a\\\nb\\ c\"", "\"abc\""},
      {"\"\\s\\d\"", "\" \\177\""},
      {"\"\\\"q\\\\\"", "\"\\\"q\\\\\""},
      {"\"\\101\\x41\\u0041\"", "\"AAA\""},
      {"\"\\x41\\ b\"", "\"Ab\""},
      {"\"abc", "ERR (end-of-file)"},
      {"\"\\", "ERR (end-of-file)"},
      {"\"\\x3fff80\"", "\"\\200\""},
  };
  CHECK_CASES(cases);
  // A long literal outgrows the stack buffer.
  std::string long_text = "\"" + std::string(5000, 'x') + "\"";
  EXPECT_EQ(SCHARS(read_obj(long_text.c_str())), 5000);
  // A unibyte stream's bytes are the characters 0 to 255.
  EXPECT_EQ(read_text(make_unibyte_string("\"\xe9\"", 3)), "m\"\\u{e9}\"");
}

TEST_F(Reader, StringsWithProperties) {
  // After the string come groups of start, end and property list. With no group the result is an
  // ordinary string, an incomplete group is refused, and a range past the end of the string is
  // reported by its bounds.
  const read_case cases[] = {
      {"#(\"abc\" 0 1 (face bold))", "#(\"abc\" 0 1 (face bold))"},
      {"#(\"abcd\" 0 1 (a 1) 2 4 (b 2))", "#(\"abcd\" 0 1 (a 1) 2 4 (b 2))"},
      {"#(\"abc\")", "\"abc\""},
      {"#(\"abc\" 0 1)", "ERR (invalid-read-syntax \"Invalid string property list\")"},
      {"#(1 0 1 (a b))", "ERR (invalid-read-syntax \"#\")"},
      {"#()", "ERR (invalid-read-syntax \"#\")"},
      {"#(\"abc\" 0 9 (a b))", "ERR (args-out-of-range 0 9)"},
      {"#(\"abc\" 0 1 (face bold)", "ERR (end-of-file)"},
  };
  CHECK_CASES(cases);
}

// --- Vectors, records, bool-vectors, byte code -------------------------------------------

TEST_F(Reader, VectorLikeObjects) {
  // The bool-vector string must hold just enough bytes for the stated size: 9 bits need two, so
  // "a" is too short, and for 3 bits "ab" is too long. For 8 bits a second byte is tolerated and
  // ignored. The letter a is 97, binary 01100001, which reads 10000110 with the lowest bit first.
  // Byte-code rows vary one slot at a time: argument list, code, constants, stack depth, and the
  // total number of slots.
  const read_case cases[] = {
      {"[]", "[]"},
      {"[a [b] (c)]", "[a [b] (c)]"},
      {"#s(foo 1 2)", "#s(foo 1 2)"},
      {"#s(foo)", "#s(foo)"},
      {"#s()", "ERR (invalid-read-syntax \"#s\")"},
      {"#sx", "ERR (invalid-read-syntax \"#sx\")"},
      {"#s", "ERR (invalid-read-syntax \"#s\")"},
      {"#s(a]", "ERR (invalid-read-syntax \"]\")"},
      {"#&5\"\\37\"", "#&5:11111"},
      {"#&5\"\\377\"", "#&5:11111"},
      {"#&10\"\\1\\2\"", "#&10:1000000001"},
      {"#&8\"a\"", "#&8:10000110"},
      {"#&8\"ab\"", "#&8:10000110"},
      {"#&0\"\"", "#&0:"},
      {"#&3\"ab\"", "ERR (invalid-read-syntax \"#&...\")"},
      {"#&9\"a\"", "ERR (invalid-read-syntax \"#&...\")"},
      {"#&1\"\xc3\xa9\"", "ERR (invalid-read-syntax \"#&...\")"},
      {"#&x", "ERR (invalid-read-syntax \"#&\")"},
      {"#&99999999999999999999\"\"", "ERR (invalid-read-syntax \"#&\")"},
      {"#[(x) \"\\300\" [a] 2]", "#[(x) \"\\300\" [a] 2]"},
      {"#[257 \"\\300\" [a] 2 \"doc\" nil]", "#[257 \"\\300\" [a] 2 \"doc\" nil]"},
      {"#[(x) ((+ x 1)) nil]", "#[(x) ((+ x 1)) nil]"},
      {"#[(x) ((+ x 1)) ((y . 1))]", "#[(x) ((+ x 1)) ((y . 1))]"},
      {"#[1 2]", "ERR (invalid-read-syntax \"Invalid byte-code object\")"},
      {"#[(x) \"\" [] -1]", "ERR (invalid-read-syntax \"Invalid byte-code object\")"},
      {"#[(x) \"\" []]", "ERR (invalid-read-syntax \"Invalid byte-code object\")"},
      {"#[x \"\" [] 0]", "ERR (invalid-read-syntax \"Invalid byte-code object\")"},
      {"#[nil \"\" [] 0 nil nil nil]", "ERR (invalid-read-syntax \"Invalid byte-code object\")"},
      {"#[(x) ((+ x 1)) 5]", "ERR (invalid-read-syntax \"Invalid byte-code object\")"},
      {"#[(x) \"\" [] 0)", "ERR (invalid-read-syntax \")\")"},
  };
  CHECK_CASES(cases);
  // A compiled function's code is unibyte and pinned.
  lisp_object f = read_obj("#[nil \"\\x80\xc3\xa9\" [] 0]");
  lisp_object code = AREF(f, CLOSURE_CODE);
  EXPECT_FALSE(STRING_MULTIBYTE(code));
  EXPECT_EQ(XSTRING(code)->size_byte, STRING_UNIBYTE_PINNED);
  // The literal mixes a raw byte with an accented letter, so it is multibyte when first read. As
  // code it becomes the raw byte 0x80 followed by the two bytes of the letter, three in all.
  EXPECT_EQ(SBYTES(code), 3);
  EXPECT_EQ(SREF(code, 0), 0x80);
}

TEST_F(Reader, HashTables) {
  lisp_object t = read_obj("#s(hash-table test equal data (\"a\" 1 b 2))");
  ASSERT_TRUE(HASH_TABLE_P(t));
  EXPECT_EQ(XHASH_TABLE(t)->test, &hashtest_equal);
  EXPECT_EQ(XHASH_TABLE(t)->count, 2);
  // The key looked up is a newly built string, so it is found only because the table compares with
  // equal.
  EXPECT_EQ(shown(Fgethash(build_string("a"), t, Qnil)), "1");
  EXPECT_EQ(shown(Fgethash(intern("b"), t, Qnil)), "2");
  lisp_object empty = read_obj("#s(hash-table)");
  // Without a test in the text the table uses eql, not equal.
  EXPECT_EQ(XHASH_TABLE(empty)->test, &hashtest_eql);
  EXPECT_EQ(XHASH_TABLE(empty)->count, 0);
  lisp_object weak = read_obj("#s(hash-table size 10 test eq weakness key purecopy t data (k v k w))");
  EXPECT_EQ(XHASH_TABLE(weak)->test, &hashtest_eq);
  EXPECT_EQ(hash_weakness(XHASH_TABLE(weak)), Weak_Key);
  EXPECT_TRUE(hash_purecopy(XHASH_TABLE(weak)));
  EXPECT_EQ(XHASH_TABLE(weak)->count, 1);  // a later pair wins
  EXPECT_EQ(shown(Fgethash(intern("k"), weak, Qnil)), "w");
  EXPECT_TRUE(signals_matching([] { read_obj("#s(hash-table test foo)"); }, "Invalid hash table test"));
  // A table keyed by the labelled object that holds it finds it again.
  lisp_object v = read_obj("#1=[#s(hash-table test eq data (#1# x k #1#))]");
  // An eq table files a key by its identity. The lookup with the finished vector works only if the
  // entry was made under that vector and not under whatever stood for #1# while the text was being
  // read.
  lisp_object table = AREF(v, 0);
  EXPECT_EQ(XHASH_TABLE(table)->count, 2);
  EXPECT_EQ(shown(Fgethash(v, table, Qnil)), "x");
  EXPECT_EQ(Fgethash(intern("k"), table, Qnil), v);
  lisp_object l = read_obj("#1=(a #s(hash-table test eq data (k #1#)))");
  EXPECT_EQ(Fgethash(intern("k"), XCAR(XCDR(l)), Qnil), l);
}

TEST_F(Reader, HashTableDataErrors) {
  // The data must be a proper list of even length. The dotted row has a complete first pair, so
  // the faulty tail is found even after valid entries.
  const read_case cases[] = {
      {"#s(hash-table data (a))", "ERR (error \"Hash table data length is odd\")"},
      {"#s(hash-table test eq data x)", "ERR (error \"Hash table data is not a list\")"},
      {"#s(hash-table data (a 1 . b))", "ERR (wrong-type-argument listp (a 1 . b))"},
  };
  CHECK_CASES(cases);
}

// --- Char-tables ----------------------------------------------------------------------------

// The printed form of a char-table with DEFAULT, ASCII and top slots TOP
// (64 values separated by spaces), plus EXTRA.
std::string char_table_text(const std::string &ascii, const std::string &top, const std::string &extra = "") {
  // The slots in order are the default, the parent, the purpose, the ASCII slot, then 64 top slots
  // for 65536 characters each. EXTRA is appended without a separator, so it needs its own leading
  // space, as in " e1 e2".
  return "#^[nil nil test " + ascii + " " + top + extra + "]";
}
// SLOTS must fill the table for its depth: 16 slots at depth 1, 32 at depth 2 and 128 at depth 3.
// One slot covers 4096, 128 and 1 characters respectively, and MIN_CHAR is the first character
// covered.
std::string sub_table_text(int depth, int min_char, const std::string &slots) {
  return "#^^[" + std::to_string(depth) + " " + std::to_string(min_char) + " " + slots + "]";
}

TEST_F(Reader, CharTables) {
  // The tables are nested from the inside out, each one as slot 0 of the next. Character 0 is then
  // found by taking slot 0 at every level, ending at x.
  std::string depth3 = sub_table_text(3, 0, "x" + nils(127));
  std::string depth2 = sub_table_text(2, 0, depth3 + nils(31));
  std::string depth1 = sub_table_text(1, 0, depth2 + nils(15));
  // A sound table: ?\0 maps to x through three sub-tables, 65536 to y.
  lisp_object t = read_obj(char_table_text("nil", depth1 + " y" + nils(62)).c_str());
  ASSERT_TRUE(CHAR_TABLE_P(t));
  EXPECT_EQ(shown(char_table_ref(t, 0)), "x");
  EXPECT_EQ(shown(char_table_ref(t, 1)), "nil");
  EXPECT_EQ(shown(char_table_ref(t, 65536)), "y");
  // The ascii slot is the table's own depth-3 table whatever the text said.
  EXPECT_EQ(shown(CHAR_TABLE_REF(t, 0)), "x");
  // Setting goes through the fast macro and reading through the general lookup. The value appears
  // in both because the ASCII slot refers to the same depth-3 table and is not a copy.
  CHAR_TABLE_SET(t, 5, intern("z"));
  EXPECT_EQ(shown(char_table_ref(t, 5)), "z");
  // The text claims an ASCII table full of w, but the tree below the first top slot says x. The
  // tree must win, or the fast and the general lookup would disagree.
  lisp_object stale = read_obj(char_table_text(sub_table_text(3, 0, "w" + nils(127)), depth1 + nils(63)).c_str());
  EXPECT_EQ(shown(CHAR_TABLE_REF(stale, 0)), "x");
  // Extra slots.
  lisp_object ex = read_obj(char_table_text("nil", "a" + nils(63), " e1 e2").c_str());
  EXPECT_EQ(CHAR_TABLE_EXTRA_SLOTS(XCHAR_TABLE(ex)), 2);

  std::string bad = "ERR (invalid-read-syntax \"Invalid char-table\")";
  std::string bad_size = "ERR (invalid-read-syntax \"Invalid size char-table\")";
  // One top slot is missing: 63 instead of 64. The next check has them all but adds eleven extra
  // slots, which is too many.
  EXPECT_EQ(read_text(("#^[nil nil test nil" + nils(63) + "]").c_str()), bad_size);
  EXPECT_EQ(read_text(char_table_text("nil", "a" + nils(63), nils(11)).c_str()), bad_size);
  // Sub-tables of the wrong depth or first character, at the top or deeper,
  // or in the ascii slot, or a parent that is no char-table.
  EXPECT_EQ(read_text(char_table_text("nil", depth2 + nils(63)).c_str()), bad);
  // The sub-table itself is well formed with first character 0, but it stands in the second top
  // slot, where the characters start at 65536.
  EXPECT_EQ(read_text(char_table_text("nil", "nil " + depth1 + nils(62)).c_str()), bad);
  EXPECT_EQ(read_text(char_table_text("nil", sub_table_text(1, 0, depth3 + nils(15)) + nils(63)).c_str()), bad);
  // Here the outer two levels are correct and a depth-1 table sits where depth 3 belongs, so the
  // check has to descend the whole tree.
  EXPECT_EQ(read_text(char_table_text("nil", sub_table_text(1, 0, sub_table_text(2, 0, depth1 + nils(31)) +
                                                                      nils(15)) +
                                                 nils(63))
                          .c_str()),
            bad);
  EXPECT_EQ(read_text(char_table_text(depth2, "a" + nils(63)).c_str()), bad);
  EXPECT_EQ(read_text(("#^[nil x test nil" + nils(64) + "]").c_str()), bad);
  EXPECT_EQ(read_text(("#^[nil nil test nil" + nils(63) + ")").c_str()), "ERR (invalid-read-syntax \")\")");
  EXPECT_EQ(read_text("#^x"), "ERR (invalid-read-syntax \"#^x\")");
  EXPECT_EQ(read_text("#^"), "ERR (invalid-read-syntax \"#^\")");
  EXPECT_EQ(read_text("#^^x"), "ERR (invalid-read-syntax \"#^^\")");
}

TEST_F(Reader, CharTableReferencesFilledInLater) {
  // #1# stands in a sub-table slot while the char-table is checked; the
  // depth-2 table it turns into does not belong there (a depth-3 one does).
  std::string wrong = "#1=" + sub_table_text(2, 0, "#^[nil nil t nil " +
                                                       sub_table_text(1, 0, sub_table_text(2, 0, "#1#" + nils(31)) +
                                                                                nils(15)) +
                                                       nils(63) + "]" + nils(31));
  EXPECT_EQ(read_text(wrong.c_str()), "ERR (invalid-read-syntax \"Invalid char-table\")");
  // The ascii slot as written is not kept, so a reference there is harmless.
  std::string in_ascii = "#1=" + sub_table_text(2, 0, "#^[nil nil t #1#" + nils(64) + "]" + nils(31));
  lisp_object holder = read_obj(in_ascii.c_str());
  // The text has nil in all top slots, so the ASCII slot is worked out as nil and the written
  // reference to the enclosing sub-table leaves no trace.
  EXPECT_TRUE(NILP(XCHAR_TABLE(XSUB_CHAR_TABLE(holder)->contents[0])->ascii));
  // A depth-1 table for the first 65536 characters does belong in top slot
  // 0, and the ascii cache follows what was filled in.
  std::string self = "#1=" + sub_table_text(1, 0, sub_table_text(2, 0, sub_table_text(3, 0, "q" + nils(127)) +
                                                                           nils(31)) +
                                                      " #^[nil nil t nil #1#" + nils(63) + "]" + nils(14));
  lisp_object sub = read_obj(self.c_str());
  // Slot 0 of the labelled table leads to q, and slot 1 holds the char-table that refers back to
  // the label. Both share one tree once the label is resolved.
  lisp_object ct = XSUB_CHAR_TABLE(sub)->contents[1];
  ASSERT_TRUE(CHAR_TABLE_P(ct));
  EXPECT_EQ(XCHAR_TABLE(ct)->contents[0], sub);
  EXPECT_EQ(shown(CHAR_TABLE_REF(ct, 0)), "q");
  // Character 200 belongs to the second depth-2 slot, which covers 128 to 255 and is nil. Looking
  // it up shows that the filled-in tree can also be walked by the general lookup.
  EXPECT_EQ(shown(char_table_ref(ct, 200)), "nil");
}

TEST_F(Reader, SubCharTableErrors) {
  // The header is checked first: at least a depth and a first character, then a depth from 1 to 3.
  // The last row has a good header but two slots where depth 3 needs 128.
  const read_case cases[] = {
      {"#^^[1]", "ERR (error \"Invalid size of sub-char-table\")"},
      {"#^^[]", "ERR (error \"Invalid size of sub-char-table\")"},
      {"#^^[4 0]", "ERR (error \"Invalid depth in sub-char-table\")"},
      {"#^^[x 0]", "ERR (error \"Invalid depth in sub-char-table\")"},
      {"#^^[3 0 1 2]", "ERR (error \"Invalid size in sub-char-table\")"},
  };
  CHECK_CASES(cases);
  EXPECT_EQ(read_text(sub_table_text(3, -1, nils(128)).c_str()),
            "ERR (error \"Invalid minimum character in sub-char-table\")");
  // 0x400000 is one past the largest character code, 0x3FFFFF.
  EXPECT_EQ(read_text(sub_table_text(3, 0x400000, nils(128)).c_str()),
            "ERR (error \"Invalid minimum character in sub-char-table\")");
  EXPECT_EQ(read_text(sub_table_text(1, 0, nils(16)).c_str()), "#^^[1 0 ...]");
}

// --- Labels -------------------------------------------------------------------------------

TEST_F(Reader, Labels) {
  // These objects contain themselves, so most results are compared by identity instead of being
  // printed. The cases place references in each kind of container: cdr, vector, nested label,
  // record, string property and closure.
  lisp_object l = read_obj("#1=(a . #1#)");
  EXPECT_EQ(XCDR(l), l);
  lisp_object shared = read_obj("(#1=(a) #1# #1#)");
  EXPECT_EQ(XCAR(shared), XCAR(XCDR(shared)));
  lisp_object v = read_obj("#1=[a #1# (b . #1#)]");
  EXPECT_EQ(AREF(v, 1), v);
  EXPECT_EQ(XCDR(AREF(v, 2)), v);
  // The inner label is used inside its own vector, next to a reference to the outer list that is
  // still incomplete, and again after the vector is closed. All three references must lead to the
  // final objects.
  lisp_object nested = read_obj("#1=(x #2=[#1# #2#] #2#)");
  lisp_object v2 = XCAR(XCDR(nested));
  EXPECT_EQ(AREF(v2, 0), nested);
  EXPECT_EQ(AREF(v2, 1), v2);
  EXPECT_EQ(XCAR(XCDR(XCDR(nested))), v2);
  lisp_object rec = read_obj("#1=#s(r #1# \"s\" #(\"p\" 0 1 (k #1#)))");
  EXPECT_EQ(AREF(rec, 1), rec);
  // The property list is (k RECORD), so its second element is the record. It hangs on the string's
  // interval tree and not in a slot of the record, and references there must be replaced too.
  lisp_object props = string_intervals(AREF(rec, 3))->plist;
  EXPECT_EQ(XCAR(XCDR(props)), rec);
  // The code slot is a list, which makes this an interpreted function; the reference sits inside
  // that list, not directly in a slot.
  lisp_object clo = read_obj("#1=#[(x) (#1#) nil]");
  EXPECT_EQ(XCAR(AREF(clo, CLOSURE_CODE)), clo);
  EXPECT_EQ(shown(read_obj("(#1=5 #1# #2=\"s\" #2#)")), "(5 5 \"s\" \"s\")");
  // A label may be defined again; references take the newest object.
  EXPECT_EQ(shown(read_obj("(#1=a #1=b #1#)")), "(a b b)");
  // A label must be followed by an object other than a reference to itself, and its number has to
  // fit a fixnum: 2305843009213693952 is one too large. The last row is no error but a label on an
  // object without parts to search.
  const read_case errors[] = {
      {"#1=#1#", "ERR (invalid-read-syntax \"nonsensical self-reference\")"},
      {"#2#", "ERR (invalid-read-syntax \"#2#\")"},
      {"#1=", "ERR (end-of-file)"},
      {"(#1=)", "ERR (invalid-read-syntax \")\")"},
      {"#12x", "ERR (invalid-read-syntax \"#12x\")"},
      {"#12", "ERR (invalid-read-syntax \"#12\")"},
      {"#2305843009213693952=a", "ERR (invalid-read-syntax \"#2305843009213693952=\")"},
      {"#1=#&1\"\\1\"", "#&1:1"},
  };
  CHECK_CASES(errors);
  // Labels belong to one read.
  EXPECT_EQ(read_text("#1#"), "ERR (invalid-read-syntax \"#1#\")");
  // With read-circle nil neither the definition nor the reference form is accepted. The next SetUp
  // turns it on again.
  Vread_circle = Qnil;
  EXPECT_EQ(read_text("#1=a"), "ERR (invalid-read-syntax \"#1=\")");
  EXPECT_EQ(read_text("#1#"), "ERR (invalid-read-syntax \"#1#\")");
}

TEST_F(Reader, SubstitutePrimitive) {
  // The placeholder is recognized by identity, so a fresh cons serves well: nothing else can be
  // the same object. It is put both directly into the vector and deeper in a list to check that
  // the walk reaches it at each level.
  lisp_object ph = Fcons(Qnil, Qnil);
  lisp_object obj = Fcons(intern("a"), Fcons(ph, Qnil));
  lisp_object elems[] = {ph, obj};
  obj = Fvector(2, elems);
  Flread__substitute_object_in_subtree(obj, ph, Qt);
  EXPECT_EQ(AREF(obj, 0), obj);
  EXPECT_EQ(XCAR(XCDR(AREF(obj, 1))), obj);
  // The object to search may not be the placeholder itself, since there would be no container in
  // which to replace it.
  EXPECT_TRUE(signals_matching([&] { Flread__substitute_object_in_subtree(ph, ph, Qt); },
                               "error \"Unexpected mutation error in reader\""));
  lisp_object marker = Fmake_marker();
  lisp_object odd = list1(marker);
  EXPECT_TRUE(signals_matching([&] { Flread__substitute_object_in_subtree(odd, ph, Qt); },
                               "wrong-type-argument sequencep"));
  // Circular data is entered once when every object is taken as completed.
  lisp_object circ = Fcons(ph, Qnil);
  // The cdr is the cons itself, so a walk that does not remember visited objects would go round
  // forever. Afterwards the car also refers to the cons.
  XSETCDR(circ, circ);
  Flread__substitute_object_in_subtree(circ, ph, Qt);
  EXPECT_EQ(XCAR(circ), circ);
}

TEST_F(Reader, NestedReadKeepsOuterState) {
  // The name lookup reads a labelled list of its own from another string.
  lisp_object r = Fread_from_string(build_string("#1=(a ?\\N{NESTED} #1# b)"), Qnil, Qnil);
  lisp_object obj = XCAR(r);
  EXPECT_EQ(shown(XCAR(XCDR(obj))), "66");
  EXPECT_EQ(XCAR(XCDR(XCDR(obj))), obj);
  EXPECT_EQ(shown(XCAR(XCDR(XCDR(XCDR(obj))))), "b");
  // The text is 24 characters long, so the outer read ended at its own closing parenthesis. The
  // inner read uses the same position variables for another string, and they must be restored when
  // it returns.
  EXPECT_EQ(XFIXNUM(XCDR(r)), 24);
}

// --- Skipping ---------------------------------------------------------------------------------

TEST_F(Reader, SkippedText) {
  // In the first row the count 5 covers the blank, abc and the \037 that ends the skipped text.
  // The form #@00 skips the rest of the input, which gives nil at top level but is an end of file
  // inside an open list. A count of 0 skips nothing, and one that does not fit is a syntax error.
  const read_case cases[] = {
      {"#@5 abc\037x", "x"},
      {"#@3 ab\037 (y)", "(y)"},
      {"#@00 anything (at all", "nil"},
      {"(a #@00 b", "ERR (end-of-file)"},
      {"#@0x", "x"},
      {"#@99999999999999999999 x", "ERR (invalid-read-syntax \"#@\")"},
  };
  CHECK_CASES(cases);
}

// --- Deep nesting reads without recursion --------------------------------------------------

TEST_F(Reader, DeepNesting) {
  // Deep enough that a reader using a C stack frame per level would be likely to overflow the
  // stack. The results are walked with loops here, because shown recurses and has the same
  // limitation.
  const int depth = 200000;
  std::string text(depth, '(');
  text += std::string(depth, ')');
  lisp_object obj = read_obj(text.c_str());
  int n = 0;
  while (CONSP(obj)) {
    obj = XCAR(obj);
    n++;
  }
  // The innermost pair of parentheses reads as nil, not as a cons, so the walk meets one cons
  // fewer than there are parentheses.
  EXPECT_EQ(n, depth - 1);
  std::string vectors = std::string(depth, '[') + std::string(depth, ']');
  EXPECT_TRUE(VECTORP(read_obj(vectors.c_str())));
  std::string quotes = std::string(depth, '\'') + "a";
  EXPECT_TRUE(CONSP(read_obj(quotes.c_str())));
  std::string labelled = "#1=" + std::string(depth, '(') + "#1#" + std::string(depth, ')');
  EXPECT_TRUE(CONSP(read_obj(labelled.c_str())));
  std::string vlabelled = "#1=" + std::string(depth, '[') + "#1#" + std::string(depth, ']');
  lisp_object v = read_obj(vlabelled.c_str());
  lisp_object inner = v;
  // DEPTH - 1 steps lead from the outermost vector to the innermost one, whose single slot must be
  // the outermost vector again. This shows that replacing the label also reaches the full depth.
  for (int i = 1; i < depth; i++) inner = AREF(inner, 0);
  EXPECT_EQ(AREF(inner, 0), v);
  // An error deep inside leaves nothing behind for the next read.
  std::string broken = std::string(1000, '(') + "]";
  EXPECT_EQ(read_text(broken.c_str()), "ERR (invalid-read-syntax \"]\")");
  EXPECT_EQ(read_text("(a b)"), "(a b)");
}

// --- Function streams ---------------------------------------------------------------------------

TEST_F(Reader, FunctionStream) {
  lisp_object stream = subr_object(Stest_stream);
  fn_text = "(a \"b\" ?c . 5) rest";
  fn_pos = 0;
  fn_result = Qnil;
  // The stream keeps its position between the two reads. The second object ends at the end of the
  // text, which must finish a symbol and is an error only when no object has begun.
  EXPECT_EQ(shown(Fread(stream)), "(a \"b\" 99 . 5)");
  EXPECT_EQ(shown(Fread(stream)), "rest");
  EXPECT_TRUE(signals_matching([&] { Fread(stream); }, "^\\(end-of-file\\)$"));
  // A result that is no character code is refused, not taken as one.
  fn_result = make_float(1.5);
  EXPECT_TRUE(signals_matching([&] { Fread(stream); }, "wrong-type-argument fixnump #<other>"));
  fn_result = build_string("x");
  EXPECT_TRUE(signals_matching([&] { Fread(stream); }, "wrong-type-argument fixnump \"x\""));
  fn_result = fix(-5);
  EXPECT_TRUE(signals_matching([&] { Fread(stream); }, "wrong-type-argument characterp -5"));
  // The value is a fixnum but far above any character code. Its low 32 bits are zero, so it must
  // be checked before being narrowed to an int, where it would pass for the character 0.
  fn_result = fix(intmax_t(1) << 40);
  EXPECT_TRUE(signals_matching([&] { Fread(stream); }, "wrong-type-argument characterp"));
  fn_result = Qnil;
  // Standard input is the default stream.
  fn_text = "x";
  fn_pos = 0;
  // A nil stream argument means the value of standard-input, which is set here and put back to t
  // after the read.
  Vstandard_input = stream;
  EXPECT_EQ(shown(Fread(Qnil)), "x");
  Vstandard_input = Qt;
}

// --- Buffer and marker streams --------------------------------------------------------------

class BufferStream : public Reader {
 protected:
  // The buffer under test and the one that was current before, which TearDown makes current again.
  lisp_object buf = Qnil, saved = Qnil;
  // The buffer is found by name, so it is the same one in each test and may hold text from the
  // last. It is widened before the deletion because point-min and point-max describe only the
  // accessible portion; text outside a leftover narrowing would stay.
  void SetUp() override {
    Reader::SetUp();
    saved = Fcurrent_buffer();
    buf = Fget_buffer_create(build_string(" *reader test*"), Qnil);
    Fset_buffer(buf);
    Fwiden();
    Fdelete_region(Fpoint_min(), Fpoint_max());
  }
  void TearDown() override { Fset_buffer(saved); }
  // Inserting leaves point after the new text, so it is moved back to 1, where the next read is to
  // start. This assumes the buffer is empty, as SetUp leaves it.
  void insert_text(const char *text) {
    lisp_object s = build_string(text);
    Finsert(1, &s);
    Fgoto_char(fix(1));
  }
};

TEST_F(BufferStream, ReadsFromPoint) {
  insert_text("foo (bar . 1) \"\xc3\xa9\" x");
  EXPECT_EQ(shown(Fread(buf)), "foo");
  // Buffer positions start at 1, so point is 4 right after the three letters. The blank that ended
  // the symbol has been given back.
  EXPECT_EQ(shown(Fpoint()), "4");
  EXPECT_EQ(shown(Fread(buf)), "(bar . 1)");
  EXPECT_EQ(shown(Fread(buf)), "m\"\\u{e9}\"");
  // Point moves by characters: the accented letter at position 16 counts once although it takes
  // two bytes, so point is 18 after the closing quote.
  EXPECT_EQ(shown(Fpoint()), "18");
  EXPECT_EQ(shown(Fread_positioning_symbols(buf)), "x@19");
  EXPECT_TRUE(signals_matching([&] { Fread(buf); }, "^\\(end-of-file\\)$"));
  // The accessible portion bounds the text read.
  Fgoto_char(fix(1));
  Fnarrow_to_region(fix(1), fix(3));
  EXPECT_EQ(shown(Fread(buf)), "fo");
  Fwiden();
}

TEST_F(BufferStream, ErrorsCarryLineAndColumn) {
  insert_text("(a\nb ]");
  EXPECT_EQ(read_text_from(buf), "ERR (invalid-read-syntax \"]\" 2 3)");
  EXPECT_EQ(shown(Fpoint()), "7");
  Fdelete_region(Fpoint_min(), Fpoint_max());
  insert_text("x\n\ty\n\t ?ab");
  EXPECT_EQ(read_text_from(buf), "x");
  EXPECT_EQ(read_text_from(buf), "y");
  // The tab reaches column 8, the blank 9, the question mark 10 and the letter a 11. The b that
  // showed the literal to be wrong has been pushed back and is not counted.
  EXPECT_EQ(read_text_from(buf), "ERR (invalid-read-syntax \"?\" 3 11)");
}

TEST_F(BufferStream, ReadsAnotherBufferAndMarkers) {
  insert_text("one two");
  lisp_object other = Fget_buffer_create(build_string(" *reader other*"), Qnil);
  Fset_buffer(other);
  EXPECT_EQ(shown(Fread(buf)), "one");
  // Another buffer is current during the read, so its point must not move; the position is looked
  // up in the buffer structure of the stream instead.
  EXPECT_EQ(XBUFFER(buf)->pt, 4);
  Fset_buffer(buf);
  lisp_object m = Fcopy_marker(fix(4), Qnil);
  // A marker stream advances the marker and leaves the buffer's point alone, which is still 4 from
  // the earlier read although the marker has gone on to 8.
  EXPECT_EQ(shown(Fread(m)), "two");
  EXPECT_EQ(shown(Fmarker_position(m)), "8");
  EXPECT_TRUE(signals_matching([&] { Fread(m); }, "end-of-file"));
  EXPECT_EQ(shown(Fmarker_position(m)), "8");  // at the end it does not move
  EXPECT_EQ(shown(Fpoint()), "4");
  Fset_marker(m, Qnil, Qnil);
  EXPECT_TRUE(signals_matching([&] { Fread(m); }, "Marker does not point anywhere"));
}

TEST_F(BufferStream, UnibyteBufferGivesRawBytes) {
  // The flag is switched directly while the buffer is empty, so no text has to be converted. It is
  // restored at the end because later tests get the same buffer.
  XBUFFER(buf)->enable_multibyte_characters_ = Qnil;
  lisp_object s = make_unibyte_string("\"\310\" a\310", 6);
  Finsert(1, &s);
  Fgoto_char(fix(1));
  lisp_object str = Fread(buf);
  // The byte stays a raw byte and the string unibyte. The same kind of byte from a unibyte string
  // stream would have become a character from 128 to 255 in a multibyte string.
  EXPECT_EQ(shown(str), "\"\\310\"");
  lisp_object sym = Fread(buf);
  EXPECT_EQ(shown(SYMBOL_NAME(sym)), "\"a\\310\"");  // a unibyte stream's name is unibyte
  EXPECT_EQ(shown(Fpoint()), "7");
  XBUFFER(buf)->enable_multibyte_characters_ = Qt;
}

// The second argument of Feval asks for lexical binding, so the lambda keeps its variables l and
// back between calls. Called with a character it stores it; called without one it returns the
// stored character first and then goes on through the list, giving nil once the list is empty.
TEST_F(Reader, LispFunctionStream) {
  // A closure over the text left and the character pushed back.
  lisp_object stream = Feval(read_obj("(let ((l (list ?\\( ?a ?\\s ?b ?\\))) (back nil))"
                                      "  #'(lambda (&optional c)"
                                      "    (if c (setq back c)"
                                      "      (if back (prog1 back (setq back nil))"
                                      "        (prog1 (car l) (setq l (cdr l)))))))"),
                             Qt);
  EXPECT_EQ(shown(Fread(stream)), "(a b)");
  EXPECT_TRUE(signals_matching([&] { Fread(stream); }, "^\\(end-of-file\\)$"));
}

// --- File streams ----------------------------------------------------------------------------

class FileStream : public Reader {
 protected:
  // The file record that the reader uses while a test runs, and the value of the global infile to
  // restore afterwards.
  struct infile record = {};
  struct infile *previous = nullptr;
  // Puts BYTES into a temporary file and makes it the current input. A test may call this
  // repeatedly: the earlier file is closed and infile restored first, since otherwise previous
  // would be set to this very record and the outer value lost.
  void open(const std::string &bytes) {
    if (infile == &record) close_infile_unwind(previous);
    FILE *f = std::tmpfile();
    ASSERT_NE(f, nullptr);
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    // The file was just written, so its position is at the end; without this the reader would see
    // an empty file.
    std::rewind(f);
    record = {f, 0, {0}};
    previous = infile;
    infile = &record;
    // Drops a character that an earlier stream may have left pushed back, which would otherwise be
    // read as the first one of this file.
    unread_char = -1;
  }
  void TearDown() override {
    // The record is a member of the fixture and disappears with it, so infile must not go on
    // pointing at it after the test.
    if (infile == &record) close_infile_unwind(previous);
  }
  // Reads to the end of the file and lists the character codes in decimal, each followed by a
  // blank. A negative value marks the end.
  std::string chars() {
    std::string s;
    for (int c; (c = readchar(Qget_file_char, nullptr)) >= 0;) s += std::to_string(c) + " ";
    return s;
  }
};

TEST_F(FileStream, DecodesTheInternalForm) {
  open("a\xc3\xa9\xc3 \xe2\x82\xac\xf0\x9f\x98\x80\x80\xe2\x82");
  // é, then a lead byte cut short by a space, €, an emoji, a stray trailing
  // byte, and a sequence cut off by the end of the file.
  EXPECT_EQ(chars(), "97 233 4194243 32 8364 128512 4194176 4194274 4194178 ");
}

TEST_F(FileStream, RefusesSequencesThatAreNotCharacters) {
  // Overlong forms and leads beyond the internal form give raw bytes, byte by byte.
  open("\xe0\x80\x80\xff\x80\x80\x80\x80\xc0\x80");
  // The ten bytes give nine characters. The final pair 0xC0 0x80 is the internal two-byte form of
  // the raw byte 0x80 and so counts as one character, 4194176, while the other bytes each become a
  // character of their own.
  EXPECT_EQ(chars(), "4194272 4194176 4194176 4194303 4194176 4194176 4194176 4194176 4194176 ");
}

TEST_F(FileStream, ReadsObjects) {
  open("(a \"\xc3\xa9\" . b) ?\xc3\xa9 #@4 xy\037z");
  // The three reads continue in the same file. The last one skips the four bytes after the count,
  // which are the blank, xy and \037, and returns what follows.
  EXPECT_EQ(shown(read_internal_start(Qget_file_char, Qnil, Qnil, false)), "(a m\"\\u{e9}\" . b)");
  EXPECT_EQ(shown(read_internal_start(Qget_file_char, Qnil, Qnil, false)), "233");
  EXPECT_EQ(shown(read_internal_start(Qget_file_char, Qnil, Qnil, false)), "z");
}

TEST_F(FileStream, PushesBackTwoCharacters) {
  open("#\xc3\xa9 tail");
  // The check for a first line starting with #! reads two characters before it finds that there is
  // none. Both must be given back, the second being one that takes two bytes in the file.
  EXPECT_EQ(lisp_file_lexical_cookie(Qget_file_char), 0);
  EXPECT_EQ(chars(), "35 233 32 116 97 105 108 ");
}

TEST_F(FileStream, SkipsBytesAndKeepsDocStrings) {
  open("#@4 xy\037z");
  EXPECT_EQ(shown(read_internal_start(Qget_file_char, Qnil, Qnil, false)), "z");
  // While documentation strings are forced, the skipped text is kept and
  // (FILE . POS) of the file being loaded reads as the string there.
  open("#@5 doc\037x #@8 a\001\001b\001_\037(#$ . 4) (#$ . -14) (#$ . 40) (nil . 4)");
  // The numbers in the text are byte offsets: doc begins at 4 and the second skipped text at 14.
  // Offsets are matched without their sign, so -14 finds it too.
  lisp_object file = build_string("/tmp/f.olc");
  Fset(intern("load-file-name"), file);
  Fset(intern("load-force-doc-strings"), Qt);
  EXPECT_EQ(shown(read_internal_start(Qget_file_char, Qnil, Qnil, false)), "x");
  EXPECT_EQ(shown(read_internal_start(Qget_file_char, Qnil, Qnil, false)), "\"doc\"");
  // In kept text \001 is an escape: doubled it stands for itself, and followed by an underscore it
  // stands for \037. The seven-byte text therefore comes back as a, \1, b and \37.
  EXPECT_EQ(shown(read_internal_start(Qget_file_char, Qnil, Qnil, false)), "\"a\\1b\\37\"");
  // No kept text covers offset 40, so the pair stays an ordinary cons, with #$ replaced by the
  // file name. The pair after it has no file name in its car and is left alone as well.
  EXPECT_EQ(shown(read_internal_start(Qget_file_char, Qnil, Qnil, false)), "(\"/tmp/f.olc\" . 40)");
  EXPECT_EQ(shown(read_internal_start(Qget_file_char, Qnil, Qnil, false)), "(nil . 4)");
  // A count beyond the end of the file keeps only what the file holds.
  open("#@999999999999 abc");
  // Allocation failures are injected during this read. The expected result is still a plain end of
  // file, so the memory asked for must follow the few bytes in the file and not the huge count.
  alloc_inject_failure(1, 1 << 20);
  EXPECT_TRUE(signals_matching([] { read_internal_start(Qget_file_char, Qnil, Qnil, false); }, "^\\(end-of-file\\)$"));
  alloc_inject_failure(0, 0);
  // These variables are outside what the fixture resets, so they are cleared here, and the kept
  // texts are released.
  Fset(intern("load-file-name"), Qnil);
  Fset(intern("load-force-doc-strings"), Qnil);
  free_saved_strings();
}

TEST_F(FileStream, LexicalCookie) {
  // The result is 2 for a cookie with the value t, 1 for one with nil and 0 when there is none.
  // REST is what must remain unread: a comment line is consumed with its newline whatever it says,
  // a #! line is passed over to look at the second line, and anything else is left untouched.
  struct {
    const char *text;
    int result;
    const char *rest;
  } cases[] = {
      {";; -*- lexical-binding: t -*-\nX", 2, "X"},
      {";; -*- lexical-binding: nil -*-\nX", 1, "X"},
      {";; -*- mode: lisp; lexical-binding: nil -*-\nX", 1, "X"},
      {";; -*- lexical-binding:nil-*-\nX", 1, "X"},
      {";; -*- lexical-binding: nil -*- more\nX", 1, "X"},
      {";; -*- lexical-binding: nil", 1, ""},
      {";; -*- mode: lisp -*-\nX", 0, "X"},
      {";; no marker\nX", 0, "X"},
      {";; -x- -*- lexical-binding: t -*-\nX", 2, "X"},
      {";; --*- lexical-binding: t -*-\nX", 0, "X"},
      {"#!/usr/bin/rerid\n;; -*- lexical-binding: t -*-\nX", 2, "X"},
      {"#!/usr/bin/rerid\nX", 0, "X"},
      {"X;; -*- lexical-binding: t -*-", 0, "X;; -*- lexical-binding: t -*-"},
      {"#x", 0, "#x"},
  };
  for (auto &c : cases) {
    lisp_object s = build_string(c.text);
    // lisp_file_lexical_cookie reads straight from the string stream, so the position and limit
    // that Fread_from_string would set up have to be set by hand.
    read_from_string_index = read_from_string_index_byte = 0;
    read_from_string_limit = SCHARS(s);
    EXPECT_EQ(lisp_file_lexical_cookie(s), c.result) << c.text;
    EXPECT_EQ(std::string(c.text + read_from_string_index_byte), c.rest) << c.text;
  }
  open(";; -*- lexical-binding: t -*-\n(x)");
  EXPECT_EQ(lisp_file_lexical_cookie(Qget_file_char), 2);
  EXPECT_EQ(shown(read_internal_start(Qget_file_char, Qnil, Qnil, false)), "(x)");
}

// --- Obarrays ---------------------------------------------------------------------

lisp_object str(const char *s) { return build_string(s); }

// The buckets come back as a list with one element per bucket, empty ones included as nil, so its
// length is the size of the table and not the number of symbols.
ptrdiff_t bucket_count(lisp_object obarray) { return list_length(Finternal__obarray_buckets(obarray)); }

lisp_object seen;
lisp_object Ftest_note_symbol(lisp_object);
// A Lisp-callable function for mapatoms that records its argument. The list grows at the front, so
// it holds the symbols in the reverse of the order visited.
DEFUN("test-note-symbol", Ftest_note_symbol, Stest_note_symbol, 1, 1, 0, "")
(lisp_object symbol) {
  seen = Fcons(symbol, seen);
  return Qnil;
}

class Obarray : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    ensure_lisp_world();
    // Keeps the registration from being done again when the suite is run repeatedly in one
    // process.
    static bool registered = false;
    if (!registered) {
      registered = true;
      defsubr(&Stest_note_symbol);
      staticpro(&seen);
    }
  }
};

TEST_F(Obarray, MakeSizes) {
  // The table size is the smallest power of two greater than the requested size: 3 gives 4, but 4
  // gives 8 and 0 gives 1. Without a size there are 8 buckets.
  struct {
    lisp_object size;
    ptrdiff_t buckets;
  } cases[] = {{Qnil, 8}, {fix(0), 1}, {fix(1), 2}, {fix(2), 4}, {fix(3), 4}, {fix(4), 8}, {fix(7), 8}, {fix(8), 16}};
  for (auto &c : cases) EXPECT_EQ(bucket_count(Fobarray_make(c.size)), c.buckets);
  lisp_object fresh = Finternal__obarray_buckets(Fobarray_make(Qnil));
  for (lisp_object t = fresh; CONSP(t); t = XCDR(t)) EXPECT_EQ(XCAR(t), Qnil);
  EXPECT_TRUE(signals_matching([&] { Fobarray_make(fix(-1)); }, "wrong-type-argument wholenump -1"));
  EXPECT_TRUE(signals_matching([&] { Fobarray_make(fix(intmax_t(1) << 31)); }, "args-out-of-range 2147483648"));
  EXPECT_EQ(Fobarrayp(Fobarray_make(Qnil)), Qt);
  EXPECT_EQ(Fobarrayp(make_vector(3, fix(0))), Qnil);
}

TEST_F(Obarray, GrowsPastOneSymbolPerBucket) {
  lisp_object ob = Fobarray_make(fix(0));
  const char *names[] = {"a", "b", "c", "d", "e"};
  // The table doubles when the symbols outnumber the buckets: the second symbol makes 2, the third
  // 4, the fourth still fits, and the fifth makes 8.
  ptrdiff_t expect[] = {1, 2, 4, 4, 8};
  for (int i = 0; i < 5; i++) {
    Fintern(str(names[i]), ob);
    EXPECT_EQ(bucket_count(ob), expect[i]) << names[i];
    EXPECT_EQ(XOBARRAY(ob)->count, uint32_t(i + 1));
  }
  // Growing moves the symbols to new buckets, so each one is looked up again by name to see that
  // none was lost.
  for (const char *n : names) EXPECT_NE(Fintern_soft(str(n), ob), Qnil) << n;
}

TEST_F(Obarray, InternLookupAndMapping) {
  lisp_object ob = Fobarray_make(fix(3));
  lisp_object name = str("lr-sym");
  lisp_object saved_purify = Vpurify_flag;
  Vpurify_flag = Qnil;  // while purifying, names are pure copies
  lisp_object s = Fintern(name, ob);
  Vpurify_flag = saved_purify;
  EXPECT_EQ(SYMBOL_NAME(s), name);  // the very string, not a copy
  SSDATA(name)[0] = 'L';            // so changing it renames the symbol
  EXPECT_STREQ(SSDATA(SYMBOL_NAME(s)), "Lr-sym");
  EXPECT_EQ(sym_interned(XSYMBOL(s)), SYMBOL_INTERNED);
  // The original spelling is restored before the next lookup. The symbol was filed under the hash
  // of that name, and changing the string does not move it to another bucket.
  SSDATA(name)[0] = 'l';
  EXPECT_EQ(Fintern(str("lr-sym"), ob), s);
  EXPECT_EQ(Fintern_soft(str("lr-sym"), ob), s);
  EXPECT_EQ(Fintern_soft(str("lr-sym2"), ob), Qnil);
  EXPECT_EQ(Fintern_soft(s, Qnil), Qnil);  // a symbol is found only in its own obarray

  for (int i = 0; i < 40; i++) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "m%d", i);
    Fintern(str(buf), ob);
  }
  seen = Qnil;
  Fmapatoms(intern("test-note-symbol"), ob);
  // The 40 symbols made in the loop and lr-sym.
  EXPECT_EQ(list_length(seen), 41);
  // mapatoms walks the buckets in order and each chain from its head.
  lisp_object order = Qnil;
  for (lisp_object b = Finternal__obarray_buckets(ob); CONSP(b); b = XCDR(b))
    for (lisp_object c = XCAR(b); CONSP(c); c = XCDR(c)) order = Fcons(XCAR(c), order);
  for (lisp_object a = seen, b = order; CONSP(a); a = XCDR(a), b = XCDR(b)) EXPECT_EQ(XCAR(a), XCAR(b));
  EXPECT_TRUE(signals_matching([&] { Fintern(fix(1), ob); }, "wrong-type-argument stringp 1"));
  EXPECT_TRUE(signals_matching([&] { Fintern_soft(fix(1), ob); }, "wrong-type-argument stringp 1"));
}

TEST_F(Obarray, Unintern) {
  lisp_object ob = Fobarray_make(fix(0));  // one bucket: every symbol in one chain
  lisp_object a = Fintern(str("ua"), ob), b = Fintern(str("ub"), ob), c = Fintern(str("uc"), ob);
  lisp_object impostor = Fmake_symbol(str("ub"));
  // Given a symbol, unintern removes it only if that very symbol is in the obarray. Given a
  // string, as further down, it removes whichever symbol has the name.
  EXPECT_EQ(Funintern(impostor, ob), Qnil);  // same name, different symbol
  EXPECT_EQ(Fintern_soft(str("ub"), ob), b);
  EXPECT_EQ(Funintern(b, ob), Qt);
  EXPECT_EQ(sym_interned(XSYMBOL(b)), SYMBOL_UNINTERNED);
  EXPECT_EQ(Fintern_soft(str("ub"), ob), Qnil);
  EXPECT_EQ(Funintern(str("ua"), ob), Qt);  // by name, whatever symbol it is
  EXPECT_EQ(Funintern(str("ua"), ob), Qnil);
  EXPECT_EQ(Fintern_soft(str("uc"), ob), c);
  EXPECT_EQ(Funintern(c, ob), Qt);
  EXPECT_EQ(XOBARRAY(ob)->count, 0u);
  EXPECT_EQ(sym_interned(XSYMBOL(a)), SYMBOL_UNINTERNED);
}

TEST_F(Obarray, ClearKeepsInternedState) {
  // A size of 20 gives 32 buckets at first; clearing goes back to the default of 8. The symbols
  // dropped this way keep their interned mark, unlike those removed by unintern.
  lisp_object ob = Fobarray_make(fix(20));
  lisp_object s = Fintern(str("clr"), ob);
  EXPECT_EQ(Fobarray_clear(ob), Qnil);
  EXPECT_EQ(Fintern_soft(str("clr"), ob), Qnil);
  EXPECT_EQ(sym_interned(XSYMBOL(s)), SYMBOL_INTERNED);
  EXPECT_EQ(bucket_count(ob), 8);
  EXPECT_TRUE(signals_matching([&] { Fobarray_clear(make_vector(1, fix(0))); }, "wrong-type-argument obarrayp"));
}

TEST_F(Obarray, OldStyleVector) {
  // In an old-style vector the 0 in the first slot means that nothing has been interned yet. The
  // first intern puts a real obarray there, and later calls on the vector use it. Any other number
  // in that slot is refused.
  lisp_object v = make_vector(5, fix(0));
  lisp_object s = Fintern(str("vec-sym"), v);
  ASSERT_TRUE(OBARRAYP(AREF(v, 0)));
  EXPECT_EQ(Fintern_soft(str("vec-sym"), AREF(v, 0)), s);
  EXPECT_EQ(Fintern_soft(str("vec-sym"), v), s);
  EXPECT_TRUE(signals_matching([&] { Fintern(str("x"), make_vector(2, fix(1))); }, "wrong-type-argument obarrayp"));
  EXPECT_TRUE(signals_matching([&] { Fintern(str("x"), fix(5)); }, "wrong-type-argument obarrayp 5"));
}

TEST_F(Obarray, Shorthands) {
  lisp_object ob = Fobarray_make(Qnil);
  lisp_object plain = Fintern(str("s-x"), ob);  // made while no shorthand applies
  Vread_symbol_shorthands = list2(fix(3), Fcons(str("s-"), str("long-")));  // junk elements are skipped
  lisp_object s = Fintern(str("s-x"), ob);
  EXPECT_STREQ(SSDATA(SYMBOL_NAME(s)), "long-x");
  EXPECT_TRUE(STRING_MULTIBYTE(SYMBOL_NAME(s)));
  // A string is expanded before the lookup, so "s-x" now finds long-x even though a symbol spelled
  // s-x exists. That older symbol can still be reached by passing the symbol itself, and it
  // remains after the string "s-x" is uninterned.
  EXPECT_EQ(Fintern_soft(str("s-x"), ob), s);
  EXPECT_EQ(Fintern_soft(plain, ob), plain);  // a symbol is looked up by its own name
  lisp_object tx = Fintern(str("t-x"), ob);  // no shorthand applies
  EXPECT_STREQ(SSDATA(SYMBOL_NAME(tx)), "t-x");
  EXPECT_EQ(Funintern(str("s-x"), ob), Qt);  // removes long-x
  EXPECT_EQ(Fintern_soft(plain, ob), plain);
  Vread_symbol_shorthands = Qnil;
  EXPECT_EQ(Fintern_soft(str("long-x"), ob), Qnil);
}

TEST_F(Obarray, InitialObarrayAndKeywords) {
  EXPECT_EQ(Vobarray, initial_obarray);
  EXPECT_EQ(Fintern_soft(str("nil"), Qnil), Qnil);
  EXPECT_EQ(Fintern_soft(str("error"), Qnil), Qerror);
  EXPECT_EQ(Fintern(str("lambda"), Qnil), Qlambda);
  EXPECT_NE(Fintern(str("unbound"), Qnil), Qunbound);  // the marker is never interned
  EXPECT_EQ(sym_interned(XSYMBOL(Qt)), SYMBOL_INTERNED_IN_INITIAL_OBARRAY);
  EXPECT_EQ(sym_trapped_write(XSYMBOL(Qt)), SYMBOL_NOWRITE);

  lisp_object kw = Fintern(str(":lr-kw"), Qnil);
  lisp_symbol *k = XSYMBOL(kw);
  // In the initial obarray a name that starts with a colon becomes a keyword: its value is itself,
  // it cannot be set, and it counts as special. In any other obarray the same name is an ordinary
  // unbound symbol.
  EXPECT_EQ(k->val.value, kw);
  EXPECT_EQ(sym_trapped_write(k), SYMBOL_NOWRITE);
  EXPECT_TRUE(sym_declared_special(k));
  lisp_object other = Fintern(str(":lr-kw"), Fobarray_make(Qnil));
  EXPECT_EQ(sym_trapped_write(XSYMBOL(other)), SYMBOL_UNTRAPPED_WRITE);
  EXPECT_EQ(XSYMBOL(other)->val.value, Qunbound);
}

TEST_F(Obarray, Registration) {
  lisp_object cons = Fintern_soft(str("cons"), Qnil);
  ASSERT_TRUE(SUBRP(XSYMBOL(cons)->function));
  // Checks both ways of the link for a built-in function: the symbol's function cell holds the
  // primitive, and the primitive knows its Lisp name.
  EXPECT_STREQ(XSUBR(XSYMBOL(cons)->function)->symbol_name, "cons");
  lisp_symbol *v = XSYMBOL(Fintern_soft(str("symbols-with-pos-enabled"), Qnil));
  // Built-in variables live in C++ variables. Their symbol holds a forwarding record with the kind
  // of the variable, and reading the symbol's value goes through it, as the last check does for
  // obarray.
  EXPECT_EQ(sym_redirect(v), SYMBOL_FORWARDED);
  EXPECT_TRUE(sym_declared_special(v));
  EXPECT_EQ(v->val.fwd->kind, FWD_BOOL);
  EXPECT_EQ(sym_redirect(XSYMBOL(intern("obarray"))), SYMBOL_FORWARDED);
  EXPECT_EQ(Fsymbol_value(intern("obarray")), initial_obarray);
}

// --- Definitions made after start-up ------------------------------------------------

// Standard output of the shell command CMD.
std::string output_of(const std::string &cmd) {
  FILE *p = popen(cmd.c_str(), "r");
  if (!p) return "popen failed";
  std::string out;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  pclose(p);
  return out;
}

// What -l and --eval define after start-up belongs to the file loaded, or to
// no file: not to loadup.ol, and not inside its load.  The same whether the
// world came from the dump or was built at this start by loading loadup.ol
// (a copy of the program with no dump beside it).
class StartUp : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the generated name over the X characters, so tmpl must be a writable array,
    // and it is copied to dir only afterwards.
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir = tmpl;
    file = dir + "/defs.ol";
    FILE *f = std::fopen(file.c_str(), "w");
    ASSERT_NE(f, nullptr);
    // The file defines the function that --eval will redefine, and records the load state as seen
    // during its own load for the later comparison.
    std::fputs("(defun lread-test-g () 'file)\n(setq lread-test-seen (list load-in-progress load-file-name))\n", f);
    std::fclose(f);
  }
  void TearDown() override { EXPECT_EQ(std::system(("rm -rf " + dir).c_str()), 0); }
  // Each element is a fact to hold: the load state at top level, the file
  // recorded for the redefinition (nil) and its history's length, the load
  // of defs.ol as seen inside it and in its history entry, and whether any
  // history entry holds a definition made by --eval.
  void expect_later_definitions_apart(const std::string &program) {
    // This Lisp text is passed to the shell inside single quotes, so it spells out (quote x) where
    // an apostrophe would end the argument.
    const char *eval =
        "(progn (defun lread-test-g () (quote eval)) (defun lread-test-h () (quote eval))"
        " (let ((hist (get (quote lread-test-g) (quote function-history))) (claimed nil))"
        "  (dolist (e load-history) (if (member (quote (defun . lread-test-h)) e) (setq claimed t)))"
        "  (prin1 (list load-in-progress load-file-name (car hist) (length hist) (car lread-test-seen)"
        "   (and (member (quote (defun . lread-test-g)) (assoc (car (cdr lread-test-seen)) load-history)) t)"
        "   claimed))))";
    std::string out = output_of(program + " --batch -l " + file + " --eval '" + eval + "' 2>/dev/null");
    // The output must match exactly. The 2 is the length of the function history, one pair for the
    // definition that --eval replaced, and the final nil says that no history entry claims the
    // function defined by --eval.
    EXPECT_EQ(out, "(nil nil nil 2 t t nil)") << program;
  }
  char tmpl[32] = "/tmp/lread-startup-XXXXXX";
  std::string dir, file;
};

TEST_F(StartUp, LaterDefinitionsComeFromTheirOwnFileOrNone) { expect_later_definitions_apart(RERID_BUILD_DIR "/rerid"); }

TEST_F(StartUp, LaterDefinitionsComeFromTheirOwnFileOrNoneUndumped) {
#ifdef RERID_GC_STRESS
  GTEST_SKIP() << "one start without a dump takes this case's whole budget under collection stress";
#endif
  // The copy goes into the new directory, which holds only the Lisp file, so the program finds no
  // dump beside it and has to build its world at this start.
  ASSERT_EQ(std::system(("cp " RERID_BUILD_DIR "/rerid " + dir + "/rerid").c_str()), 0);
  expect_later_definitions_apart(dir + "/rerid");
}

}  // namespace
