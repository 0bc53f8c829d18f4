// The syntax scan state from native code: the valid range over runs of
// intervals, the set-up at the buffer's edges, the logic errors, the matcher's
// set-up over strings; the named classes; unibyte buffers; the byte-code
// operations that reach the syntax primitives through their symbols.
#include <gtest/gtest.h>

#include <string>

#include "alloc.h"
#include "bc_assembler.h"
#include "buffer.h"
#include "eval.h"
#include "forms.h"
#include "insdel.h"
#include "lisp_test_util.h"
#include "lisp_world.h"
#include "syntax.h"

namespace {

lisp_object fix(intmax_t n) { return make_fixnum(n); }

class Syntax : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ensure_lisp_world(); }
  void SetUp() override {
    static int serial;
    Fset_buffer(Fget_buffer_create(build_string(("syntax-" + std::to_string(serial++)).c_str()), Qnil));
  }
  void TearDown() override { parse_sexp_lookup_properties = false; }
  // Insert TEXT, and make every character from FROM on (1-based) its own
  // interval carrying `syntax-table' VALUE (and a distinct `face').  Lookup
  // is on, with properties known to be set everywhere.
  void intervals(const char *text, intptr_t from, lisp_object value) {
    insert_string(text);
    parse_sexp_lookup_properties = true;
    syntax_propertize__done = 1000;
    for (intptr_t p = from; p < ZV; p++) {
      Fput_text_property(fix(p), fix(p + 1), Qsyntax_table, value, Qnil);
      Fput_text_property(fix(p), fix(p + 1), symbol_named("face"), fix(p), Qnil);
    }
  }
};

TEST_F(Syntax, ValidRangeCoversTenMoreEqualIntervals) {
  lisp_object punct = form("(1)");
  intervals("abcdefghijklmnop", 2, punct);  // position 1 bare, 2..16 one interval each
  // Each row: where a forward scan sets up, and the valid range it gets.
  struct row {
    intptr_t from, valid_from, valid_to;
    bool entry;
  } rows[] = {
      {1, 1, 2, false},   // the bare interval ends where the property starts
      {2, 2, 13, true},   // the starting interval and ten more
      {5, 5, 16, true},
      {8, 8, 18, true},   // reaching the last interval: one past the end
  };
  for (const row &r : rows) {
    SETUP_SYNTAX_TABLE(r.from, 1);
    EXPECT_EQ(gl_state.valid_from, r.valid_from) << r.from;
    EXPECT_EQ(gl_state.valid_to, r.valid_to) << r.from;
    EXPECT_EQ(gl_state.use_property_entry, r.entry) << r.from;
  }
  // Stepping on: the second update takes the range to the end.
  SETUP_SYNTAX_TABLE(2, 1);
  UPDATE_SYNTAX_TABLE_FORWARD(13);
  EXPECT_EQ(gl_state.valid_from, 2);
  EXPECT_EQ(gl_state.valid_to, 18);
  EXPECT_EQ(SYNTAX('a'), SYNTAX_PUNCTUATION);
  // Backward from the end: ten more intervals back.
  SETUP_SYNTAX_TABLE(17, -1);
  EXPECT_EQ(gl_state.valid_from, 6);
  EXPECT_EQ(gl_state.valid_to, 17);
  UPDATE_SYNTAX_TABLE_BACKWARD(5);
  EXPECT_EQ(gl_state.valid_from, 2);
  UPDATE_SYNTAX_TABLE_BACKWARD(1);
  EXPECT_FALSE(gl_state.use_property_entry);
  EXPECT_EQ(gl_state.valid_from, 1);
  EXPECT_EQ(SYNTAX('a'), SYNTAX_WORD);
}

TEST_F(Syntax, TwelveIntervalsOfOneValueTakeTwoUpdates) {
  // Twelve intervals of one value after a bare start, then bare text.
  insert_string("xabcdefghijklyz");
  parse_sexp_lookup_properties = true;
  syntax_propertize__done = 1000;
  lisp_object punct = form("(1)");
  for (intptr_t p = 2; p < 14; p++) {
    Fput_text_property(fix(p), fix(p + 1), Qsyntax_table, punct, Qnil);
    Fput_text_property(fix(p), fix(p + 1), symbol_named("face"), fix(p), Qnil);
  }
  SETUP_SYNTAX_TABLE(2, 1);
  EXPECT_EQ(gl_state.valid_to, 13);  // the end of the eleventh interval
  UPDATE_SYNTAX_TABLE_FORWARD(13);
  EXPECT_EQ(gl_state.valid_from, 2);
  EXPECT_EQ(gl_state.valid_to, 14);
  EXPECT_TRUE(gl_state.use_property_entry);
  UPDATE_SYNTAX_TABLE_FORWARD(14);
  EXPECT_FALSE(gl_state.use_property_entry);
  EXPECT_EQ(gl_state.valid_to, ZV + 1);
}

TEST_F(Syntax, ValidRangeStopsWherePropertiesAreKnown) {
  intervals("abcdefghijklmnop", 2, form("(1)"));
  syntax_propertize__done = 6;
  SETUP_SYNTAX_TABLE(2, 1);
  EXPECT_EQ(gl_state.valid_to, 6);
  EXPECT_TRUE(gl_state.valid_to_truncated);
  // Once properties are known further (a nested scan ran the hook), the
  // next update takes the state up again from there.
  syntax_propertize__done = 1000;
  UPDATE_SYNTAX_TABLE_FORWARD(6);
  EXPECT_FALSE(gl_state.valid_to_truncated);
  EXPECT_EQ(gl_state.valid_from, 6);
  EXPECT_EQ(gl_state.valid_to, 18);  // ten more reach the last interval
  EXPECT_TRUE(gl_state.use_property_entry);
}

TEST_F(Syntax, SetUpAtTheEdgesAndWithoutLookup) {
  intervals("abcdef", 1, form("(1)"));
  SETUP_SYNTAX_TABLE(1, -1);  // nothing before the start: no lookup
  EXPECT_FALSE(gl_state.use_property_entry);
  EXPECT_EQ(gl_state.valid_from, 1);
  EXPECT_EQ(gl_state.valid_to, ZV + 1);
  parse_sexp_lookup_properties = false;
  SETUP_SYNTAX_TABLE(3, 1);
  EXPECT_FALSE(gl_state.use_property_entry);
  EXPECT_EQ(gl_state.valid_from, 1);
  EXPECT_EQ(gl_state.valid_to, ZV + 1);
  EXPECT_TRUE(EQ(gl_state.current_table, BVAR(current_buffer, syntax_table)));
}

TEST_F(Syntax, LogicErrors) {
  intervals("abcdefghijklmnopqrstuvwxyz", 2, form("(1)"));
  struct row {
    intptr_t setup_from, setup_count, pos, count;
    const char *message;
  } rows[] = {
      {14, 1, 2, 1, "Error in syntax_table logic for intervals <-"},
      {4, -1, 10, -1, "Error in syntax_table logic for intervals ->"},
  };
  for (const row &r : rows) {
    SETUP_SYNTAX_TABLE(r.setup_from, r.setup_count);
    EXPECT_TRUE(signals_matching([&] { update_syntax_table(r.pos, r.count, false, Qnil); }, r.message)) << r.message;
  }
  gl_state.forward_interval = nullptr;
  EXPECT_TRUE(signals_matching([&] { update_syntax_table(3, 1, false, Qnil); },
                               "Error in syntax_table logic for to-the-end intervals"));
}

TEST_F(Syntax, MatcherSetUpOverStringsAndPlainText) {
  parse_sexp_lookup_properties = true;
  lisp_object s = build_string("ab(cd");
  Fput_text_property(fix(2), fix(3), Qsyntax_table, form("(2)"), s);
  RE_SETUP_SYNTAX_TABLE_FOR_OBJECT(s, 2);
  EXPECT_TRUE(gl_state.use_property_entry);
  EXPECT_EQ(SYNTAX('('), SYNTAX_WORD);
  EXPECT_EQ(gl_state.valid_from, 2);
  EXPECT_EQ(gl_state.valid_to, 3);
  RE_SETUP_SYNTAX_TABLE_FOR_OBJECT(s, 0);
  EXPECT_FALSE(gl_state.use_property_entry);
  EXPECT_EQ(gl_state.valid_to, 2);
  RE_SETUP_SYNTAX_TABLE_FOR_OBJECT(Qt, 5);
  EXPECT_EQ(gl_state.valid_from, 0);
  EXPECT_EQ(gl_state.valid_to, INTPTR_MAX);
}

TEST_F(Syntax, NamedClasses) {
  struct row {
    const char *text;
    int result;
    ptrdiff_t consumed;
  } rows[] = {
      {"[:alpha:]x", RECC_ALPHA, 9}, {"[:alpha:]", RECC_ALPHA, 9}, {"[:alhpa:]x", RECC_ERROR, 9},
      {"[::]x", RECC_ERROR, 4},      {"[:alpha", -1, 0},           {"[alpha:]", -1, 0},
      {"[:a", -1, 0},                {"[:word:]", RECC_WORD, 8},   {"[:unibyte:]", RECC_UNIBYTE, 11},
      {"[:x]:]", RECC_ERROR, 6},     {"[:space:][:digit:]", RECC_SPACE, 9},
  };
  for (const row &r : rows) {
    const unsigned char *start = reinterpret_cast<const unsigned char *>(r.text), *p = start;
    EXPECT_EQ(re_wctype_parse(&p, ptrdiff_t(strlen(r.text))), r.result) << r.text;
    EXPECT_EQ(p - start, r.consumed) << r.text;
  }
  // Each row: a class, characters in it, characters not in it.
  struct member_row {
    int cc;
    std::initializer_list<int> in, out;
  } members[] = {
      {RECC_ALNUM, {'a', '7'}, {'-', ' '}},
      {RECC_ALPHA, {'Z', 'a'}, {'1', '_'}},
      {RECC_WORD, {'a', '$', 0xe9}, {' ', '-', '('}},
      {RECC_GRAPH, {'!', 0xa1, 0xff}, {' ', 0xa0, 0x80}},
      {RECC_PRINT, {' ', 0xa0, 0xff}, {'\n', 0x7f, 0x9f}},
      {RECC_LOWER, {'a', 'z'}, {'A', '1', 0xe9}},
      {RECC_UPPER, {'A', 'Z'}, {'a', '1'}},
      {RECC_PUNCT, {'!', '-', '~'}, {'a', '1', ' ', 0xe9, 0x2014}},
      {RECC_CNTRL, {0, '\t', 31}, {' ', 127}},
      {RECC_DIGIT, {'0', '9'}, {'a', 0x661}},
      {RECC_XDIGIT, {'0', 'f', 'F'}, {'g', 0xff10}},
      {RECC_BLANK, {' ', '\t'}, {'\n', 'a'}},
      {RECC_SPACE, {' ', '\n', '\t'}, {'a', '.'}},
      {RECC_MULTIBYTE, {256, 0x4e00}, {255, 'a'}},
      {RECC_NONASCII, {128, 0xe9}, {127}},
      {RECC_ASCII, {0, 127}, {128}},
      {RECC_UNIBYTE, {0, 255}, {256}},
      {RECC_ERROR, {}, {'a', ' '}},
  };
  for (const member_row &m : members) {
    for (int c : m.in) EXPECT_TRUE(re_iswctype(c, m.cc)) << m.cc << " " << c;
    for (int c : m.out) EXPECT_FALSE(re_iswctype(c, m.cc)) << m.cc << " " << c;
  }
}

TEST_F(Syntax, UnibyteBuffers) {
  BVAR(current_buffer, enable_multibyte_characters) = Qnil;
  const char bytes[] = "ab\xe9\xe9 c";
  insert_1_both(bytes, 6, 6, false, true, false);
  parse_sexp_lookup_properties = false;
  // Codes 128-255 are raw bytes to char-syntax, which the standard table makes words.
  lisp_object table = Fcopy_syntax_table(Qnil);
  Fmodify_syntax_entry(fix(0xe9), build_string("."), table);
  Fset_syntax_table(table);
  EXPECT_EQ(XFIXNUM(Fchar_syntax(fix(0xe9))), 'w');
  Fmodify_syntax_entry(fix(0x3fffe9), build_string("."), table);
  EXPECT_EQ(XFIXNUM(Fchar_syntax(fix(0xe9))), '.');
  // Syntax skipping reads the byte itself; character skipping a unibyte set.
  Fgoto_char(fix(1));
  EXPECT_EQ(XFIXNUM(Fskip_syntax_forward(build_string("w"), Qnil)), 2);
  EXPECT_EQ(XFIXNUM(Fskip_syntax_forward(build_string("."), Qnil)), 2);
  Fgoto_char(fix(1));
  EXPECT_EQ(XFIXNUM(Fskip_chars_forward(make_unibyte_string("a-z\xe9", 4), Qnil)), 4);
  Fgoto_char(fix(1));
  lisp_object raw_byte[] = {fix('a'), fix('b'), fix(0x3fffe9)};
  EXPECT_EQ(XFIXNUM(Fskip_chars_forward(Fstring(3, raw_byte), Qnil)), 4);
  Fgoto_char(fix(1));
  EXPECT_EQ(XFIXNUM(Fskip_chars_forward(build_string("ab\u00e9"), Qnil)), 2);
  // Word motion sees the raw bytes as characters of their own.
  Fgoto_char(fix(1));
  EXPECT_TRUE(EQ(Fforward_word(fix(1)), Qt));
  EXPECT_EQ(PT, 3);
}

TEST_F(Syntax, ByteCodeReachesThePrimitives) {
  insert_string("foo bar-baz");
  Fgoto_char(fix(1));
  lisp_object one_arg = bc_arity(1, 1), two_args = bc_arity(2, 2);
  auto call1f = [](lisp_object f, lisp_object a) {
    lisp_object args[] = {f, a};
    return Ffuncall(2, args);
  };
  lisp_object char_syntax = bc_function(one_arg, "stack-ref 0\nchar-syntax\nreturn");
  EXPECT_EQ(XFIXNUM(call1f(char_syntax, fix('-'))), '_');
  EXPECT_EQ(XFIXNUM(call1f(char_syntax, fix('\n'))), ' ');
  lisp_object forward_word = bc_function(one_arg, "stack-ref 0\nforward-word\nreturn");
  EXPECT_TRUE(EQ(call1f(forward_word, fix(2)), Qt));
  EXPECT_EQ(PT, 8);
  lisp_object skip_back = bc_function(two_args, "stack-ref 1\nstack-ref 1\nskip-chars-backward\nreturn");
  lisp_object skip_forward = bc_function(two_args, "stack-ref 1\nstack-ref 1\nskip-chars-forward\nreturn");
  lisp_object args[] = {skip_back, build_string("a-z "), Qnil};
  EXPECT_EQ(XFIXNUM(Ffuncall(3, args)), -7);
  args[0] = skip_forward;
  args[1] = build_string("^-");
  args[2] = fix(5);
  EXPECT_EQ(XFIXNUM(Ffuncall(3, args)), 4);
  EXPECT_EQ(PT, 5);
  // The operations go through the function cells.
  lisp_object saved = Fsymbol_function(Qchar_syntax);
  Ffset(Qchar_syntax, symbol_named("identity"));
  EXPECT_EQ(XFIXNUM(call1f(char_syntax, fix('-'))), '-');
  Ffset(Qchar_syntax, saved);
}

}  // namespace
