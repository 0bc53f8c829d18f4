// The JSON reader and writer: value mapping both ways, the configuration
// keywords, every error condition with its position data, the depth limits,
// big numbers, and reading a buffer across its gap.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "alloc.h"
#include "bignum.h"
#include "buffer.h"
#include "character.h"
#include "eval.h"
#include "fns.h"
#include "insdel.h"
#include "lisp_test_util.h"
#include "lisp_world.h"
#include "lread.h"

namespace {

// Feeds JSON text to the reader and Lisp values to the writer, and compares the outcome mostly in
// printed form, so that a single string covers a whole nested value. Small wrappers build the
// argument vectors and turn a signalled error into its printed text, or "ok" if there was none.
// The string tests need only an initialized Lisp world; the buffer tests also make a new buffer
// current before each test, because the functions under test work at point in the current buffer.
lisp_object sym(const char *s) { return intern(s); }
lisp_object uni(const std::string &s) { return make_unibyte_string(s.data(), ptrdiff_t(s.size())); }
// The length comes from the string object, not from a terminator, so embedded null bytes survive.
std::string bytes(lisp_object s) { return std::string(SSDATA(s), size_t(SBYTES(s))); }
// A multibyte string from UTF-8 text of Unicode characters.
lisp_object utf8(const std::string &s) {
  ptrdiff_t n = 0;
  // Counts the bytes that are not of the form 10xxxxxx, which gives one per character: the two
  // bytes of é, c3 a9, count once.
  for (unsigned char c : s) n += (c & 0xc0) != 0x80;
  return make_multibyte_string(s.data(), n, ptrdiff_t(s.size()));
}

// The text is always passed as a multibyte string; tests of malformed UTF-8 have to call the
// reader with a unibyte one instead.
lisp_object parse(const std::string &text, std::initializer_list<lisp_object> args = {}) {
  return call_many(Fjson_parse_string, utf8(text), args);
}
std::string serialize(lisp_object obj, std::initializer_list<lisp_object> args = {}) {
  return bytes(call_many(Fjson_serialize, obj, args));
}
// The printed error object of parsing TEXT, or "ok".
std::string parse_error(const std::string &text, std::initializer_list<lisp_object> args = {}) {
  lisp_object err = error_from([&] { parse(text, args); });
  return NILP(err) ? "ok" : repr(err);
}
std::string serialize_error(lisp_object obj) {
  lisp_object err = error_from([&] { serialize(obj); });
  return NILP(err) ? "ok" : repr(err);
}
// The default is a symbol of its own, so an absent key cannot be confused with one whose value is
// nil.
lisp_object gethash(lisp_object table, const char *key) { return Fgethash(utf8(key), table, sym("missing")); }

class Json : public ::testing::Test {
 protected:
  // The buffer suite inherits this and runs it again, so the call has to tolerate being repeated
  // in one process.
  static void SetUpTestSuite() { ensure_lisp_world(); }
};

TEST_F(Json, ParseScalarsAndArrays) {
  EXPECT_EQ(repr(parse("[1, \"a\", true, null, false]")), "[1 \"a\" t :null :false]");
  EXPECT_EQ(repr(parse("[1, \"a\", true, null, false]", {sym(":array-type"), sym("list"), sym(":null-object"), Qnil})),
            "(1 \"a\" t nil :false)");
  lisp_object f = parse("[2.5]");
  ASSERT_TRUE(VECTORP(f) && ASIZE(f) == 1 && FLOATP(AREF(f, 0)));
  EXPECT_EQ(XFLOAT_DATA(AREF(f, 0)), 2.5);
  EXPECT_EQ(repr(parse("[]")), "[]");
  EXPECT_EQ(repr(parse("[]", {sym(":array-type"), sym("list")})), "nil");
  EXPECT_EQ(repr(parse(" \n[[ ],[[1]]]\t")), "[[] [[1]]]");
  EXPECT_EQ(repr(parse("false", {sym(":false-object"), sym("no")})), "no");
  // Without a fraction or exponent the text reads as an integer, which has no negative zero. The
  // exponent in 1e2 makes that one a float.
  EXPECT_EQ(repr(parse("-0")), "0");
  EXPECT_EQ(XFLOAT_DATA(parse("1e2")), 100.0);
  // The first occurrence of a keyword wins.
  EXPECT_EQ(repr(parse("null", {sym(":null-object"), sym("a"), sym(":null-object"), sym("b")})), "a");
  // The surrogate pair d83d de00 combines into the single character U+1F600. The result is é, that
  // character, a slash, a newline and a null: 5 characters in 2 + 4 + 1 + 1 + 1 = 9 bytes.
  lisp_object s = parse("\"\\u00e9\\ud83d\\ude00\\/\\n\\u0000\"");
  ASSERT_TRUE(STRINGP(s));
  EXPECT_TRUE(STRING_MULTIBYTE(s));
  EXPECT_EQ(SCHARS(s), 5);
  EXPECT_EQ(bytes(s), std::string("\xc3\xa9\xf0\x9f\x98\x80/\n", 8) + std::string(1, '\0'));
  lisp_object raw = parse("\"\xc3\xa9x\"");
  EXPECT_EQ(SCHARS(raw), 2);
}

TEST_F(Json, ParseObjects) {
  // In a hash table the later duplicate replaces the earlier one, leaving 2 entries, whereas the
  // alist and plist forms below keep both pairs in text order.
  lisp_object h = parse("{\"a\": 1, \"b\": {}, \"a\": 2}");
  ASSERT_TRUE(HASH_TABLE_P(h));
  EXPECT_EQ(XHASH_TABLE(h)->count, 2);
  EXPECT_EQ(repr(gethash(h, "a")), "2");
  EXPECT_TRUE(HASH_TABLE_P(gethash(h, "b")));
  EXPECT_EQ(repr(parse("{\"a\": 1, \"a\": 2}", {sym(":object-type"), sym("alist")})), "((a . 1) (a . 2))");
  EXPECT_EQ(repr(parse("{\"a\": 1, \"a\": 2}", {sym(":object-type"), sym("plist")})), "(:a 1 :a 2)");
  EXPECT_EQ(repr(parse("{}", {sym(":object-type"), sym("plist")})), "nil");
  lisp_object al = parse("{\"k\": [{\"x\": null}]}", {sym(":object-type"), sym("alist")});
  EXPECT_EQ(repr(al), "((k . [((x . :null))]))");
  EXPECT_TRUE(EQ(XCAR(XCAR(al)), sym("k")));  // interned
}

TEST_F(Json, ParseErrors) {
  struct {
    const char *text, *error;
  } cases[] = {
      {"1 2", "(json-trailing-content 1 2 2)"},
      {"[1,]", "(json-parse-error 1 4 4)"},
      {"", "(json-end-of-file 1 0 0)"},
      {"[1,\n 2", "(json-end-of-file 2 2 6)"},
      {"\"\\ud800\"", "json-invalid-surrogate-error"},
      {"\"\\udc00\"", "json-invalid-surrogate-error"},
      {"\"\\ud800\\u0041\"", "json-invalid-surrogate-error"},
      {"tru", "(json-parse-error 1 3 3)"},
      {"trux", "json-parse-error"},
      {"truex", "json-parse-error"},
      {"nul1", "json-parse-error"},
      {"1e400", "json-number-out-of-range-error"},
      {"-", "json-end-of-file"},
      {"-a", "json-parse-error"},
      {"1.", "json-parse-error"},
      {"1e+", "json-parse-error"},
      {"01", "json-trailing-content"},
      {"[01]", "json-parse-error"},
      {"\"\\x\"", "json-escape-sequence-error"},
      {"\"\\u12g4\"", "json-escape-sequence-error"},
      {"\"a\x01\"", "json-parse-error"},
      {"{1:2}", "json-parse-error"},
      {"{\"a\" 1}", "json-parse-error"},
      {"{\"a\":1,}", "json-parse-error"},
      {"{\"a\":1 \"b\":2}", "json-parse-error"},
      {"x", "json-parse-error"},
  };
  // The match is by substring. A leading zero ends the number at once, so "01" leaves trailing
  // content at top level, but inside an array the 1 stands where a comma or bracket is due and is
  // a plain parse error.
  for (auto &c : cases) EXPECT_NE(parse_error(c.text).find(c.error), std::string::npos) << c.text << ": " << parse_error(c.text);
  // Invalid UTF-8: an overlong form, a bare continuation, an encoded surrogate, beyond U+10FFFF.
  for (const char *bad : {"\"\xc0\x80\"", "\"\x80\"", "\"\xed\xa0\x80\"", "\"\xf4\x90\x80\x80\"", "\"\xc3x\""}) {
    lisp_object err = error_from([&] {
      // A unibyte string hands over the bytes as they are, so it is the reader that has to reject
      // them.
      lisp_object s = uni(bad);
      Fjson_parse_string(1, &s);
    });
    EXPECT_EQ(repr(CAR_SAFE(err)), "json-utf8-decode-error") << bad;
  }
  // The keyword arguments are checked even though the text itself is valid: a keyword without a
  // value fails as a malformed plist.
  EXPECT_NE(parse_error("1", {sym(":object-type")}).find("plistp"), std::string::npos);
  EXPECT_NE(parse_error("1", {sym(":object-type"), sym("vector")}).find("One of hash-table, alist or plist"),
            std::string::npos)
      << parse_error("1", {sym(":object-type"), sym("vector")});
  EXPECT_NE(parse_error("1", {sym(":bogus"), Qt}).find(":object-type"), std::string::npos);
  EXPECT_TRUE(signals_matching([] { lisp_object x = make_fixnum(1); Fjson_parse_string(1, &x); }, "stringp"));
  // The conditions' parents.
  lisp_object err = error_from([] { parse("1 2"); });
  // The list runs from the specific condition to the general one, so a handler for
  // json-parse-error or json-error also catches trailing content.
  lisp_object conds = Fget(XCAR(err), sym("error-conditions"));
  EXPECT_EQ(repr(conds), "(json-trailing-content json-parse-error json-error error)");
}

TEST_F(Json, Numbers) {
  struct {
    const char *text, *value;
  } cases[] = {
      {"2305843009213693951", "2305843009213693951"},  {"-2305843009213693952", "-2305843009213693952"},
      {"9223372036854775807", "9223372036854775807"},  {"9223372036854775808", "9223372036854775808"},
      {"-9223372036854775808", "-9223372036854775808"}, {"-9223372036854775809", "-9223372036854775809"},
      {"18446744073709551616", "18446744073709551616"}, {"123456789012345678901234567890", "123456789012345678901234567890"},
      {"-123456789012345678901234567890", "-123456789012345678901234567890"},
  };
  // The values lie on both sides of the fixnum limit and of the signed and unsigned 64-bit limits,
  // where a conversion through a machine word would wrap or lose digits. Writing each one back
  // must reproduce the text.
  for (auto &c : cases) {
    lisp_object v = parse(c.text);
    EXPECT_TRUE(INTEGERP(v)) << c.text;
    EXPECT_EQ(serialize(v), c.value);
  }
  // The largest fixnum is 2^61 - 1, so the next integer up must already be a bignum, although it
  // would still fit a 64-bit word.
  EXPECT_TRUE(FIXNUMP(parse("2305843009213693951")));
  EXPECT_TRUE(BIGNUMP(parse("2305843009213693952")));
  EXPECT_TRUE(BIGNUMP(parse("9223372036854775808")));
  EXPECT_TRUE(BIGNUMP(parse("-9223372036854775808")));
  // Underflow quietly gives zero, unlike the overflowing 1e400, which signals an error.
  lisp_object tiny = parse("1e-400");
  ASSERT_TRUE(FLOATP(tiny));
  EXPECT_EQ(XFLOAT_DATA(tiny), 0.0);
  EXPECT_EQ(XFLOAT_DATA(parse("-2.5E-3")), -2.5e-3);
}

// DEPTH containers around the value 1 (an empty innermost container costs no depth).
std::string nested(int depth, const char *open, const char *close) {
  // For example, depth 2 with brackets gives "[[1]]".
  std::string s;
  for (int i = 0; i < depth; i++) s += open;
  s += "1";
  for (int i = 0; i < depth; i++) s += close;
  return s;
}

TEST_F(Json, DepthLimits) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the sanitizer's larger frames overflow the stack before 10000 levels";
#endif
  // The reader accepts exactly 10000 levels and refuses one more, whichever container is nested
  // and whatever type it is read into.
  EXPECT_EQ(parse_error(nested(10000, "[", "]")), "ok");
  EXPECT_NE(parse_error(nested(10001, "[", "]")).find("json-object-too-deep"), std::string::npos);
  EXPECT_EQ(parse_error(nested(10000, "{\"a\":", "}")), "ok");
  EXPECT_NE(parse_error(nested(10001, "{\"a\":", "}")).find("json-object-too-deep"), std::string::npos);
  EXPECT_EQ(parse_error(nested(10000, "[", "]"), {sym(":array-type"), sym("list")}), "ok");
  // The empty innermost vector is one of the DEPTH levels, so the loop adds depth - 1 around it.
  // Unlike the reader, the writer counts that empty vector too: 51 levels fail.
  auto vector_nest = [](int depth) {
    lisp_object v = make_vector(0, Qnil);
    for (int i = 1; i < depth; i++) v = make_vector(1, v);
    return v;
  };
  EXPECT_EQ(serialize_error(vector_nest(50)), "ok");
  EXPECT_NE(serialize_error(vector_nest(51)).find("Maximum JSON serialization depth exceeded"), std::string::npos);
  lisp_object al = Fcons(Fcons(sym("a"), make_fixnum(1)), Qnil);
  // Adds 50 levels around the first alist, 51 in all, one past the writer's limit.
  for (int i = 1; i < 51; i++) al = Fcons(Fcons(sym("a"), al), Qnil);
  EXPECT_NE(serialize_error(al).find("Maximum JSON serialization depth"), std::string::npos);
}

TEST_F(Json, Serialize) {
  auto fx = [](intmax_t n) { return make_fixnum(n); };
  // When writing, the first occurrence of a key wins and later ones are dropped, the reverse of
  // reading into a hash table.
  EXPECT_EQ(serialize(list2(Fcons(sym("a"), fx(1)), Fcons(sym("a"), fx(2)))), "{\"a\":1}");
  EXPECT_EQ(serialize(list4(sym(":a"), fx(1), sym(":b"), fx(2))), "{\"a\":1,\"b\":2}");
  EXPECT_EQ(serialize(list4(sym(":a"), fx(1), sym(":a"), fx(2))), "{\"a\":1}");
  // Plist keys lose their leading colon, but a key that is nothing but a colon keeps it, as the
  // name would otherwise be empty. Alist keys, on the next line, are written unchanged.
  EXPECT_EQ(serialize(list2(sym(":"), fx(1))), "{\":\":1}");
  EXPECT_EQ(serialize(list2(Fcons(sym(":k"), fx(1)), Fcons(sym("b"), Qnil))), "{\":k\":1,\"b\":{}}");
  EXPECT_EQ(serialize(Qnil), "{}");
  lisp_object vec = make_vector(2, fx(1));
  ASET(vec, 1, build_string("x"));
  EXPECT_EQ(serialize(vec), "[1,\"x\"]");
  // The configured false object is tried before the built-in meaning of t, so t comes out as false
  // here.
  EXPECT_EQ(serialize(make_vector(3, Qt), {sym(":false-object"), Qt}), "[false,false,false]");
  lisp_object words = make_vector(3, Qt);
  ASET(words, 1, sym(":null"));
  ASET(words, 2, sym(":false"));
  EXPECT_EQ(serialize(words), "[true,null,false]");
  // The fraction is written even for a whole value, so that it reads back as a float and not as an
  // integer.
  EXPECT_EQ(serialize(make_float(1.0)), "1.0");
  EXPECT_EQ(serialize(make_float(0.1)), "0.1");
  EXPECT_EQ(serialize(make_float(-1e300)), "-1e+300");
  EXPECT_NE(serialize_error(make_float(INFINITY)).find("JSON does not allow Inf or NaN"), std::string::npos);
  EXPECT_NE(serialize_error(make_float(NAN)).find("Inf or NaN"), std::string::npos);
  EXPECT_EQ(serialize(build_string("a\"\\\b\t\n\f\r\x01\x1f/")), "\"a\\\"\\\\\\b\\t\\n\\f\\r\\u0001\\u001F/\"");
  EXPECT_EQ(serialize(utf8("\xc3\xa9")), "\"\xc3\xa9\"");
  EXPECT_EQ(serialize(utf8("\xf0\x9f\x98\x80")), "\"\xf0\x9f\x98\x80\"");
  lisp_object x = utf8("x");
  // The writer returns UTF-8 bytes in a unibyte string even when its input was multibyte.
  EXPECT_FALSE(STRING_MULTIBYTE(Fjson_serialize(1, &x)));
  lisp_object h = make_hash_table(&hashtest_equal, 4, Weak_None, false);
  Fputhash(build_string("one"), fx(1), h);
  Fputhash(build_string("two"), vec, h);
  // The expected text depends on the table being walked in insertion order.
  EXPECT_EQ(serialize(h), "{\"one\":1,\"two\":[1,\"x\"]}");
  // Round trip.
  EXPECT_EQ(serialize(parse("{\"a\":[1,2.5,\"\xc3\xa9\",true,null,false,{}]}")),
            "{\"a\":[1,2.5,\"\xc3\xa9\",true,null,false,{}]}");
}

TEST_F(Json, SerializeErrors) {
  struct {
    lisp_object obj;
    const char *error;
  } cases[] = {
      {uni("\xe9"), "json-value-p"},
      {make_multibyte_string("\xc1\xa9", 1, 2), "json-value-p"},  // a raw-byte character
      {sym("foo"), "json-value-p"},
      {list2(Fcons(build_string("k"), Qt), Qt), "symbolp"},
      {list2(Fcons(sym("k"), Qt), Qt), "consp"},
      {list1(sym(":a")), "consp"},
      {Fcons(Fcons(sym("k"), Qt), make_fixnum(3)), "listp"},
  };
  // The first element decides how a list is read. After a cons the rest must be conses with symbol
  // keys, which is why a bare t fails as consp and a string key as symbolp. A plist key without a
  // value also fails as consp, and a dotted tail as listp.
  for (auto &c : cases) EXPECT_NE(serialize_error(c.obj).find(c.error), std::string::npos) << serialize_error(c.obj);
  lisp_object h = make_hash_table(&hashtest_equal, 4, Weak_None, false);
  // Hash table keys must be strings, so a symbol that would do in an alist is refused here.
  Fputhash(sym("k"), Qt, h);
  EXPECT_NE(serialize_error(h).find("stringp"), std::string::npos);
  lisp_object circ = list2(sym(":a"), make_fixnum(1));
  // The second cons now points back to the first. Since the repeated key :a would be dropped each
  // time round, the walk has to notice the cycle itself to come to an end.
  XSETCDR(XCDR(circ), circ);
  EXPECT_EQ(repr(CAR_SAFE(error_from([&] { serialize(circ); }))), "circular-list");  // the data is circular
  lisp_object odd[] = {Qt, sym(":null-object")};
  EXPECT_TRUE(signals_matching([&] { Fjson_serialize(2, odd); }, "plistp"));
  // The container type keywords belong to the reader; the writer takes just the null and false
  // objects, and its message names only those.
  lisp_object bad[] = {Qt, sym(":object-type"), sym("alist")};
  EXPECT_TRUE(signals_matching([&] { Fjson_serialize(3, bad); }, "One of :null-object or :false-object"));
}

class JsonBuffer : public Json {
 protected:
  void SetUp() override {
    // The counter lives across tests, so each one gets a buffer name not used before in this suite
    // and starts with empty text.
    static int serial;
    std::string name = "json-" + std::to_string(serial++);
    set_buffer_internal_1(XBUFFER(Fget_buffer_create(build_string(name.c_str()), Qnil)));
  }
  static void insert_str(lisp_object s) { Finsert(1, &s); }
};

TEST_F(JsonBuffer, ParseBufferMovesPoint) {
  insert_str(build_string("  {} tail"));
  Fgoto_char(make_fixnum(1));
  lisp_object v = Fjson_parse_buffer(0, nullptr);
  ASSERT_TRUE(HASH_TABLE_P(v));
  EXPECT_EQ(XHASH_TABLE(v)->count, 0);
  // Two spaces and two braces take point from 1 to 5. The text that follows is no error here,
  // unlike in a string, and it is what makes the second call fail.
  EXPECT_EQ(XFIXNUM(Fpoint()), 5);
  // Errors leave point alone.
  EXPECT_TRUE(signals_matching([] { Fjson_parse_buffer(0, nullptr); }, "json-parse-error"));
  EXPECT_EQ(XFIXNUM(Fpoint()), 5);
}

TEST_F(JsonBuffer, ParseAcrossGap) {
  insert_str(utf8("x[\"\xc3\xa9\xc3\xa9\", 12345] y"));
  // Put the gap inside the string's é (between its characters) and in the number.
  for (intptr_t gap : {4, 5, 9, 11, 16}) {
    // The gap needs its character and byte positions to agree: after the first é, position 5 is
    // byte 6.
    move_gap_both(gap, CHAR_TO_BYTE(gap));
    // Point goes back to the opening bracket on each round, because the previous parse left it
    // behind the closing one.
    temp_set_point_both(current_buffer, 2, 2);
    lisp_object v = Fjson_parse_buffer(0, nullptr);
    EXPECT_EQ(repr(v), "[\"\xc3\xa9\xc3\xa9\" 12345]") << gap;
    EXPECT_EQ(PT, 15) << gap;
    // The closing bracket is character 14, so point ends at 15. Each é takes one extra byte, which
    // puts the byte position at 17.
    EXPECT_EQ(PT_BYTE, 17) << gap;
  }
}

TEST_F(JsonBuffer, Insert) {
  insert_str(build_string("ab"));
  Fgoto_char(make_fixnum(2));
  // The keyword makes the symbol nada stand for null; a bare symbol would otherwise be rejected as
  // no JSON value.
  lisp_object args[] = {list2(Fcons(sym("k"), utf8("\xc3\xa9")), Fcons(sym("n"), sym("nada"))), sym(":null-object"),
                        sym("nada")};
  Fjson_insert(3, args);
  EXPECT_EQ(bytes(Fbuffer_string()), "a{\"k\":\"\xc3\xa9\",\"n\":null}b");
  EXPECT_EQ(XFIXNUM(Fpoint()), 2 + 18);  // the JSON text has 18 characters, 19 bytes
  EXPECT_EQ(PT_BYTE, 2 + 19);
  // Z is one past the last character: the 2 original characters and the 18 inserted ones give 21.
  EXPECT_EQ(Z, 21);
  EXPECT_EQ(buffer_text_fault(current_buffer), nullptr);
  // A failing serialization inserts nothing.
  lisp_object bad = make_float(NAN);
  EXPECT_TRUE(signals_matching([&] { Fjson_insert(1, &bad); }, "Inf or NaN"));
  EXPECT_EQ(Z, 21);
}

}  // namespace
