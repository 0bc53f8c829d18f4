// String primitives: comparison, version order, compare-strings, the edit
// distance, search, slicing, the unibyte/multibyte conversions, clearing,
// and the character/byte index translation with its cache.
#include <gtest/gtest.h>

#include <ctime>
#include <string>
#include <vector>

#include "alloc.h"
#include "character.h"
#include "eval.h"
#include "fns.h"
#include "forms.h"
#include "intervals.h"
#include "lisp_test_util.h"
#include "lisp_world.h"
#include "lread.h"

namespace {

// Runs Lisp source through the interpreter and compares the printed value, or the signalled error,
// with expected text. Most checks are tables of form and result pairs handed to one helper; where
// a native entry point takes arguments or keeps state that Lisp cannot show, the test builds a
// string with eval_text and calls the C++ function directly. The tests share a Lisp world prepared
// once for the suite. The last test compares cached index translation with offsets computed by a
// plain walk over the bytes.
struct form_case {
  const char *form, *result;
};

// Errors are matched in the same way as values, as text beginning with "error", so one table can
// mix both. EXPECT_EQ does not stop at a mismatch: the remaining forms still run, and the streamed
// form tells which entry failed.
void check_forms(std::initializer_list<form_case> cases) {
  for (auto &c : cases) EXPECT_EQ(value_or_error(c.form), c.result) << c.form;
}

class Strings : public ::testing::Test {
 protected:
  // GoogleTest calls this once before the first test of the suite, not before each test, so a
  // definition made by one test is not undone here for the next.
  static void SetUpTestSuite() { ensure_lisp_world(); }
};

TEST_F(Strings, EqualityAndOrder) {
  // Version order compares digit runs as numbers, so foo2 precedes foo12 although "2" sorts after
  // "1". The collation entries expect plain code order even with the ignore-case argument set: "a"
  // is 97 and "B" is 66, hence nil. Characters 4194176 to 4194303 stand for raw bytes 128 to 255.
  check_forms({
      {"(list (string-equal 'abc \"abc\") (string-equal \"abc\" (string-to-multibyte \"abc\")) (string-equal \"a\" \"ab\"))",
       "(t t nil)"},
      {"(string-equal 1 \"1\")", "error (wrong-type-argument stringp 1)"},
      {"(string-equal (unibyte-string 233) (string 233))", "nil"},
      {"(list (string-lessp \"abc\" \"abd\") (string-lessp \"ab\" \"abc\") (string-lessp \"\" \"a\")"
       " (string-lessp \"b\" \"a\") (string-lessp 'a 'b) (string-lessp \"a\" \"a\"))",
       "(t t t nil t nil)"},
      // A raw byte sorts after every character.
      {"(list (string-lessp (string 4194303) (string 4194176)) (string-lessp (string 1114111) (string 4194176)))",
       "(nil t)"},
      {"(list (string-collate-lessp \"a\" \"B\" nil t) (string-lessp \"a\" \"B\") (string-collate-equalp \"a\" \"A\" nil t))",
       "(nil nil nil)"},
      {"(list (string-version-lessp \"foo2.png\" \"foo12.png\") (string-version-lessp \"foo12\" \"foo2\")"
       " (string-version-lessp 'a1 'a1))",
       "(t nil nil)"},
      {"(string-version-lessp \"a\" 5)", "error (wrong-type-argument stringp 5)"},
  });
}

TEST_F(Strings, CompareStrings) {
  // upcase comes with the case tables; an ASCII stand-in serves here.
  eval_text("(fset 'upcase #'(lambda (c) (if (and (>= c 97) (<= c 122)) (- c 32) c)))", true);
  // A mismatch yields the count of matching leading characters plus one, negative when the first
  // string is less: "abc" and "abd" share two, giving -3. The count starts at the range, not the
  // string, so "xabz" from 1 against "abc" gives 3. An end past the string is clipped, as with 10
  // here, but an end before the start signals.
  check_forms({
      {"(compare-strings \"abc\" nil nil \"abd\" nil nil)", "-3"},
      {"(compare-strings \"abcd\" nil nil \"abc\" nil nil)", "4"},
      {"(compare-strings \"abc\" nil nil \"abcd\" nil nil)", "-4"},
      {"(compare-strings \"abd\" nil nil \"abc\" nil nil)", "3"},
      {"(compare-strings \"ABC\" 0 10 \"abc\" 0 10 t)", "t"},
      {"(compare-strings \"ABC\" 0 10 \"abc\" 0 10)", "-1"},
      {"(compare-strings \"xabc\" 1 3 \"ab\" nil nil)", "t"},
      {"(compare-strings \"xabz\" 1 nil \"abc\" -3 nil)", "3"},
      // A unibyte byte 0x80-0xFF is compared as the raw byte it stands for.
      {"(list (compare-strings (unibyte-string 233) nil nil (string 4194281) nil nil)"
       " (compare-strings (unibyte-string 233) nil nil (string 233) nil nil))",
       "(t 1)"},
      {"(compare-strings \"abc\" 2 1 \"abc\" nil nil)", "error (args-out-of-range \"abc\" 2 1)"},
      {"(compare-strings \"abc\" 'x nil \"abc\" nil nil)", "error (wrong-type-argument integerp x)"},
      {"(compare-strings 'abc nil nil \"abc\" nil nil)", "error (wrong-type-argument stringp abc)"},
  });
}

TEST_F(Strings, Distance) {
  // The third argument t counts bytes instead of characters. Replacing 945 (two bytes) with 8364
  // (three bytes) is one character edit, but three byte edits: two substitutions and an insertion.
  check_forms({
      {"(list (string-distance \"kitten\" \"sitting\") (string-distance \"\" \"abc\") (string-distance \"abc\" \"\")"
       " (string-distance \"same\" \"same\"))",
       "(3 3 3 0)"},
      {"(list (string-distance (string 97 945) (string 97 8364)) (string-distance (string 97 945) (string 97 8364) t))",
       "(1 3)"},
      // Unibyte bytes compare as the character codes 0-255.
      {"(list (string-distance (unibyte-string 233 97) (string 233 97)) (string-distance (unibyte-string 233) (string 234)))",
       "(0 1)"},
      {"(string-distance \"a\" 'b)", "error (wrong-type-argument stringp b)"},
  });
}

TEST_F(Strings, Search) {
  // A start equal to the length is allowed, and there only the empty needle matches; one past it
  // or a negative start signals. A match found at a byte offset has to be converted back: "b"
  // after 945 lies at byte 2 but is reported as character 1.
  check_forms({
      {"(list (string-search \"b\" \"abcb\" 2) (string-search \"b\" \"abcb\") (string-search \"\" \"abc\" 3)"
       " (string-search \"x\" \"abc\") (string-search \"abcd\" \"abc\") (string-search \"c\" \"abc\" 3))",
       "(3 1 3 nil nil nil)"},
      {"(string-search \"a\" \"abc\" 4)", "error (args-out-of-range 4)"},
      {"(string-search \"a\" \"abc\" -1)", "error (args-out-of-range -1)"},
      {"(string-search \"a\" \"abc\" 'x)", "error (wrong-type-argument fixnump x)"},
      {"(string-search 'a \"abc\")", "error (wrong-type-argument stringp a)"},
      // Indexes are characters; the search itself is over bytes.
      {"(list (string-search (string 946) (string 945 946 946) 2) (string-search \"b\" (string 945 98))"
       " (string-search (string 945) \"xyz\"))",
       "(2 1 nil)"},
      // Raw bytes are not the characters of the same code, either way round.
      {"(list (string-search (unibyte-string 233) (string 233)) (string-search (unibyte-string 233) (string 120 4194281))"
       " (string-search (string 4194281) (unibyte-string 97 233)) (string-search (string 233) (unibyte-string 233)))",
       "(nil 1 1 nil)"},
      {"(string-search (string 233 4194281) (unibyte-string 233 233))", "nil"},
      {"(string-search \"a\" (unibyte-string 200 97))", "1"},
  });
}

TEST_F(Strings, Slicing) {
  // Negative indexes count from the end: -3 and -1 in a string of six mean 3 and 5, giving "de".
  // Properties move with their text, so a range 1 to 3 leaves only the first character of a slice
  // from 2 covered. The forms use copy-sequence so that the property is not put on the literal
  // itself.
  check_forms({
      {"(list (substring \"abcdef\" -3 -1) (substring \"abc\" 1) (substring \"abc\" nil 2) (substring \"abc\" 3))",
       "(\"de\" \"bc\" \"ab\" \"\")"},
      {"(list (substring [1 2 3] 1) (substring [1 2 3] 0 0))", "([2 3] [])"},
      {"(substring \"abc\" 2 1)", "error (args-out-of-range \"abc\" 2 1)"},
      {"(substring \"abc\" -4)", "error (args-out-of-range \"abc\" -4 nil)"},
      {"(substring \"abc\" 1.0)", "error (wrong-type-argument integerp #<other>)"},
      {"(substring '(1 2) 1)", "error (wrong-type-argument arrayp (1 2))"},
      {"(let ((s (substring (string 945 98 946) 1 3))) (list (append s nil) (multibyte-string-p s) (string-bytes s)))",
       "((98 946) t 3)"},
      {"(let ((s (copy-sequence \"abcd\"))) (put-text-property 1 3 'p 1 s)"
       " (let ((r (substring s 2))) (list (text-properties-at 0 r) (text-properties-at 1 r))))",
       "((p 1) nil)"},
      {"(let ((s (copy-sequence \"abcd\"))) (put-text-property 1 3 'p 1 s)"
       " (text-properties-at 0 (substring-no-properties s 1)))",
       "nil"},
      {"(list (substring-no-properties (string 945 98) 1) (string-bytes (string 945 98)))", "(\"b\" 3)"},
      {"(substring-no-properties [1] 0)", "error (wrong-type-argument stringp [1])"},
  });
  lisp_object s = eval_text("(string 945 98 946)", true);
  // Arguments come in pairs, character index then byte index, for the start and then the end. The
  // text is laid out as 945 in bytes 0-1, 98 in byte 2 and 946 in bytes 3-4, so characters 1 to 3
  // are bytes 2 to 5.
  EXPECT_EQ(repr(substring_both(s, 1, 2, 3, 5)), "\"b\xce\xb2\"");
  // The range check reports character positions: end 4 exceeds the length of 3, and the message
  // carries 2 and 4, not the byte arguments 3 and 7.
  EXPECT_TRUE(signals_matching([&] { substring_both(s, 2, 3, 4, 7); }, "args-out-of-range .* 2 4"));
  EXPECT_TRUE(signals_matching([&] { substring_both(Qnil, 0, 0, 0, 0); }, "arrayp"));
}

TEST_F(Strings, UnibyteAndMultibyte) {
  // The conversions differ in what they do with a character that is not a byte. string-to-unibyte
  // signals with its index, string-make-unibyte keeps the low eight bits (945 becomes 177), and
  // string-as-unibyte exposes the internal bytes (233 becomes 195 169). Where nothing needs
  // converting, several return the very same object, which the eq forms pin down;
  // string-to-multibyte still makes a new string from ASCII unibyte text.
  check_forms({
      {"(let* ((s \"abc\") (m (string-to-multibyte s))) (list (multibyte-string-p m) (eq m s) (string-bytes m)))",
       "(t nil 3)"},
      {"(let ((m (string-to-multibyte (unibyte-string 233 97)))) (list (append m nil) (string-bytes m)))",
       "((4194281 97) 3)"},
      {"(let ((m (string 945))) (eq (string-to-multibyte m) m))", "t"},
      {"(string-to-unibyte (string 233))", "error (error \"Cannot convert character at index 0 to unibyte\")"},
      {"(string-to-unibyte (string 97 4194281 945))", "error (error \"Cannot convert character at index 2 to unibyte\")"},
      {"(let ((u (string-to-unibyte (string 97 4194281 4194176 4194303)))) (list (append u nil) (multibyte-string-p u)))",
       "((97 233 128 255) nil)"},
      {"(let ((u (string-make-unibyte (string 233 945 4194281)))) (list (append u nil) (multibyte-string-p u)))",
       "((233 177 233) nil)"},
      {"(let ((u (string-as-unibyte (string 233 4194281)))) (list (append u nil) (multibyte-string-p u)))",
       "((195 169 233) nil)"},
      {"(let ((s \"abc\")) (list (eq (string-make-multibyte s) s) (eq (string-make-unibyte s) s)"
       " (eq (string-as-unibyte s) s) (eq (string-to-unibyte s) s)))",
       "(t t t t)"},
      {"(let ((m (string-make-multibyte (unibyte-string 97 200)))) (list (append m nil) (multibyte-string-p m)))",
       "((97 4194248) t)"},
      // Valid sequences are kept, stray bytes become raw bytes.
      {"(let ((m (string-as-multibyte (unibyte-string 195 169 255 97)))) (list (append m nil) (string-bytes m)))",
       "((233 4194303 97) 5)"},
      {"(let ((m (string 945))) (eq (string-as-multibyte m) m))", "t"},
      {"(string-to-multibyte 5)", "error (wrong-type-argument stringp 5)"},
  });
  // The native forms skip the check.
  lisp_object u = eval_text("(unibyte-string 200)", true);
  // A raw byte from 128 up takes two bytes in multibyte form, so the single byte 200 grows to two.
  EXPECT_EQ(SBYTES(string_to_multibyte(u)), 2);
  lisp_object m = eval_text("(string 945)", true);
  EXPECT_EQ(SREF(string_make_unibyte(m), 0), 945 & 0xFF);
}

TEST_F(Strings, ClearString) {
  // Clearing a multibyte string leaves a unibyte one as long as its former byte count: two Greek
  // letters of two bytes each become four zeros. The empty multibyte string stays multibyte.
  check_forms({
      {"(let ((s (string 945 946))) (list (clear-string s) (multibyte-string-p s) (length s) (append s nil)))",
       "(nil nil 4 (0 0 0 0))"},
      {"(let ((s (copy-sequence \"ab\"))) (clear-string s) (append s nil))", "(0 0)"},
      {"(let ((s (string-to-multibyte \"\"))) (clear-string s) (multibyte-string-p s))", "t"},
      {"(clear-string 'a)", "error (wrong-type-argument stringp a)"},
  });
  // Properties over characters that no longer exist go; the others stay.
  lisp_object s = eval_text("(let ((s (string 945 98))) (put-text-property 0 2 'p 1 s) s)", true);
  Fclear_string(s);
  // The string had two characters in three bytes, so clearing changes its length to 3 and
  // intervals measured for two characters would no longer fit.
  EXPECT_EQ(string_intervals(s), nullptr);
  lisp_object t = eval_text("(let ((s (copy-sequence \"ab\"))) (put-text-property 0 2 'p 1 s) s)", true);
  Fclear_string(t);
  // Here bytes and characters were equal in number, so the length stays 2 and the property still
  // covers index 1.
  EXPECT_EQ(repr(Ftext_properties_at(make_fixnum(1), t)), "(p 1)");
}

// Index translation against a plain walk of the text, from every direction
// the cache can serve: forward, backward, jumping, and after the string changes.
TEST_F(Strings, IndexTranslation) {
  // The five characters take 1, 2, 3, 4 and 2 bytes, so every group of five spans 12 bytes and the
  // 300 characters span 720. Consing reverses the order, which puts the raw byte first.
  lisp_object s = eval_text("(let ((l nil) (i 0)) (while (< i 300) (setq l (cons (nth (% i 5) '(97 945 8364 66368 4194281)) l)"
                            " i (1+ i))) (apply #'string l))",
                            true);
  ASSERT_TRUE(STRINGP(s));
  // One extra slot holds the end position, since an index equal to the length must translate too.
  std::vector<ptrdiff_t> byte_of(size_t(SCHARS(s)) + 1);
  for (ptrdiff_t c = 0, b = 0; c <= SCHARS(s); c++) {
    byte_of[size_t(c)] = b;
    // The guard keeps the walk from reading a head byte past the last character.
    if (c < SCHARS(s)) b += BYTES_BY_CHAR_HEAD(SREF(s, b));
  }
  // Captures by reference, so refilling byte_of later changes what is expected without a new
  // lambda.
  auto check = [&](ptrdiff_t c) {
    EXPECT_EQ(string_char_to_byte(s, c), byte_of[size_t(c)]) << c;
    EXPECT_EQ(string_byte_to_char(s, byte_of[size_t(c)]), c) << c;
  };
  for (ptrdiff_t c = 0; c <= SCHARS(s); c++) check(c);
  for (ptrdiff_t c = SCHARS(s); c >= 0; c--) check(c);
  for (ptrdiff_t c : {150, 3, 297, 149, 151, 0, 300, 77}) check(c);
  lisp_object other = eval_text("(string 945 98 945)", true);
  // Translating another string in between makes the next check on s show that positions remembered
  // for one string are not applied to the other.
  EXPECT_EQ(string_char_to_byte(other, 2), 3);
  check(200);
  // Unibyte and ASCII strings translate as they are.
  lisp_object u = eval_text("(unibyte-string 200 201 202)", true);
  EXPECT_EQ(string_char_to_byte(u, 2), 2);
  EXPECT_EQ(string_byte_to_char(eval_text("(string-to-multibyte \"abc\")", true), 2), 2);
  // aset that changes a character's length moves every later index.
  check(250);
  // Index 10 holds a two-byte raw byte and 'z' takes one, so later offsets drop by one: character
  // 250 moves from byte 600 to 599. The check just before leaves a position near there for the
  // cache to reuse, which would now be stale.
  Faset(s, make_fixnum(10), make_fixnum('z'));
  byte_of.assign(size_t(SCHARS(s)) + 1, 0);
  for (ptrdiff_t c = 0, b = 0; c <= SCHARS(s); c++) {
    byte_of[size_t(c)] = b;
    if (c < SCHARS(s)) b += BYTES_BY_CHAR_HEAD(SREF(s, b));
  }
  check(250);
  // Index 11 is the first one whose offset moves, from 26 to 25.
  check(11);
}

}  // namespace
