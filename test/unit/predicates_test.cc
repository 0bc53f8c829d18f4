// Type predicates and the basic data primitives: type names of every kind of
// object, car and cdr, aref and aset over every array (strings widening and
// resizing included), the bool-vector operations and the function queries.
#include <gtest/gtest.h>

#include <string>

#include "alloc.h"
#include "data.h"
#include "eval.h"
#include "forms.h"
#include "lisp_test_util.h"
#include "lisp_world.h"

namespace {

// The expected strings in the tables below show the two outcomes: the printed value, or the word
// error followed by the printed condition, as in "error (wrong-type-argument listp 1)". One string
// comparison therefore covers both success and failure. The form is evaluated with lexical binding
// unless a caller passes false.
std::string run(const char *text, bool lexical = true) { return value_or_error(text, lexical); }

// The text of a string's bytes, to see its internal form.
std::string bytes_of(lisp_object s) { return std::string(SSDATA(s), size_t(SBYTES(s))); }

class Predicates : public ::testing::Test {
 protected:
  // GoogleTest builds a new fixture object for each test and calls this before the body, so it
  // runs many times in one process. The fixture keeps no state of its own.
  void SetUp() override { ensure_lisp_world(); }
};

TEST_F(Predicates, TypeNamesOfEveryKindOfObject) {
  // Each row pairs one object with the names the two queries must print. They agree for many kinds
  // and part where cl-type-of is finer: 1 is an integer to type-of but a fixnum to cl-type-of, and
  // the function of car is a subr to one and a primitive-function to the other.
  struct {
    lisp_object object;
    const char *type_of, *cl_type_of;
  } cases[] = {
      {Qnil, "symbol", "null"},
      {Qt, "symbol", "boolean"},
      {symbol_named("foo"), "symbol", "symbol"},
      {make_fixnum(1), "integer", "fixnum"},
      {eval_text("(expt 2 70)", true), "integer", "bignum"},
      {make_float(1.5), "float", "float"},
      {Fcons(Qnil, Qnil), "cons", "cons"},
      {build_string("s"), "string", "string"},
      {eval_text("[1 2]", true), "vector", "vector"},
      {eval_text("(make-bool-vector 3 t)", true), "bool-vector", "bool-vector"},
      {eval_text("(make-char-table 'foo)", true), "char-table", "char-table"},
      {eval_text("(record 'my-type 1)", true), "my-type", "my-type"},
      // A record whose type slot is itself a record names the type in its slot 1.
      {eval_text("(record (record 'class 'named-type) 1)", true), "named-type", "named-type"},
      {eval_text("(make-marker)", true), "marker", "marker"},
      {eval_text("(get-buffer-create \"pred-buffer\")", true), "buffer", "buffer"},
      {eval_text("(obarray-make)", true), "obarray", "obarray"},
      {eval_text("(symbol-function 'car)", true), "subr", "primitive-function"},
      {eval_text("(symbol-function 'if)", true), "subr", "special-form"},
      {eval_text("#'(lambda (x) x)", true), "interpreted-function", "interpreted-function"},
      {eval_text("(make-byte-code nil \"\\300\\207\" [1] 1)", true), "byte-code-function", "byte-code-function"},
      {eval_text("(make-finalizer #'car)", true), "finalizer", "finalizer"},
      {make_user_ptr(nullptr, nullptr), "user-ptr", "user-ptr"},
      {build_overlay(false, false, Qnil), "overlay", "overlay"},
      {make_lisp_ptr(&main_thread, Lisp_Vectorlike), "thread", "thread"},
  };
  for (auto &c : cases) {
    // Both queries return a symbol, so the comparison is made on its printed name. The object
    // after << is printed only when the check fails, to tell which row it was.
    EXPECT_EQ(repr(Ftype_of(c.object)), c.type_of) << repr(c.object);
    EXPECT_EQ(repr(Fcl_type_of(c.object)), c.cl_type_of) << repr(c.object);
  }
  // A symbol with position is a symbol only while they are enabled.
  lisp_object swp = eval_text("(position-symbol 'foo 5)", true);
  // While the flag is off, the wrapper made from foo and position 5 reports its own type to both
  // queries.
  EXPECT_EQ(repr(Fcl_type_of(swp)), "symbol-with-pos");
  EXPECT_EQ(repr(Ftype_of(swp)), "symbol-with-pos");
  // This flag is global and outlives the test, so it has to be cleared again below. The checks in
  // between are EXPECT, not ASSERT: a failing one carries on and the reset is still reached.
  symbols_with_pos_enabled = true;
  EXPECT_EQ(repr(Ftype_of(swp)), "symbol");
  // With the flag on, eq looks through the wrapper to the bare foo and the position plays no part.
  // With it off, the same two objects are different.
  EXPECT_EQ(Feq(swp, symbol_named("foo")), Qt);
  symbols_with_pos_enabled = false;
  EXPECT_EQ(Feq(swp, symbol_named("foo")), Qnil);
}

TEST_F(Predicates, PredicatesAcrossKinds) {
  struct {
    const char *predicate;
    // Answers are matched by position, so this order has to stay the same as the argument list in
    // the loop below. For integer-or-marker-p, places 2, 3, 4 and 12 are t: the two fixnums, the
    // bignum and the marker.
    const char *answers;  // on: nil 1 -1 (expt 2 70) 1.0 "a" (string 945) (1) [1] :k 'k (make-marker) (make-bool-vector 1 nil)
  } cases[] = {
      {"null", "(t nil nil nil nil nil nil nil nil nil nil nil nil)"},
      {"consp", "(nil nil nil nil nil nil nil t nil nil nil nil nil)"},
      {"atom", "(t t t t t t t nil t t t t t)"},
      {"listp", "(t nil nil nil nil nil nil t nil nil nil nil nil)"},
      {"nlistp", "(nil t t t t t t nil t t t t t)"},
      {"symbolp", "(t nil nil nil nil nil nil nil nil t t nil nil)"},
      {"keywordp", "(nil nil nil nil nil nil nil nil nil t nil nil nil)"},
      {"stringp", "(nil nil nil nil nil t t nil nil nil nil nil nil)"},
      {"multibyte-string-p", "(nil nil nil nil nil nil t nil nil nil nil nil nil)"},
      {"char-or-string-p", "(nil t nil nil nil t t nil nil nil nil nil nil)"},
      {"integerp", "(nil t t t nil nil nil nil nil nil nil nil nil)"},
      {"natnump", "(nil t nil t nil nil nil nil nil nil nil nil nil)"},
      {"floatp", "(nil nil nil nil t nil nil nil nil nil nil nil nil)"},
      {"numberp", "(nil t t t t nil nil nil nil nil nil nil nil)"},
      {"integer-or-marker-p", "(nil t t t nil nil nil nil nil nil nil t nil)"},
      {"number-or-marker-p", "(nil t t t t nil nil nil nil nil nil t nil)"},
      {"vectorp", "(nil nil nil nil nil nil nil nil t nil nil nil nil)"},
      {"arrayp", "(nil nil nil nil nil t t nil t nil nil nil t)"},
      {"sequencep", "(t nil nil nil nil t t t t nil nil nil t)"},
      {"bool-vector-p", "(nil nil nil nil nil nil nil nil nil nil nil nil t)"},
      {"markerp", "(nil nil nil nil nil nil nil nil nil nil nil t nil)"},
  };
  // One form is built per predicate, such as (list (null nil) (null 1) ...), and evaluated once. A
  // predicate that signalled on one argument would replace the whole row with an error text
  // instead of spoiling a single place.
  for (auto &c : cases) {
    std::string text = "(list";
    // The arguments are source text that gets evaluated, which is why the list (1) and the symbol
    // k carry a quote while the vector and the keyword need none.
    for (const char *arg : {"nil", "1", "-1", "(expt 2 70)", "1.0", "\"a\"", "(string 945)", "'(1)", "[1]", ":k", "'k",
                            "(make-marker)", "(make-bool-vector 1 nil)"})
      text += std::string(" (") + c.predicate + " " + arg + ")";
    text += ")";
    EXPECT_EQ(run(text.c_str()), c.answers) << c.predicate;
  }
  // A leading colon is not enough to make a keyword: the uninterned :a is refused and the interned
  // one accepted.
  EXPECT_EQ(run("(list (keywordp (make-symbol \":a\")) (keywordp (intern \":a\")))"), "(nil t)");
  // The symbol car is not itself a subr; the object in its function cell is.
  EXPECT_EQ(run("(list (subrp 'car) (subrp (symbol-function 'car)) (closurep #'(lambda ())) (closurep 'car))"),
            "(nil t t nil)");
  EXPECT_EQ(run("(list (interpreted-function-p #'(lambda ())) (byte-code-function-p #'(lambda ()))"
                "      (native-comp-function-p (symbol-function 'car)) (recordp (record 'r)) (char-table-p [1]))"),
            "(t nil nil t nil)");
}

TEST_F(Predicates, ConsAccessors) {
  EXPECT_EQ(run("(list (car nil) (cdr nil) (car '(1 . 2)) (cdr '(1 . 2)) (car-safe 5) (cdr-safe '(1 . 2)))"),
            "(nil nil 1 2 nil 2)");
  // The error names listp, not consp, because car and cdr accept nil as well as a cons.
  EXPECT_EQ(run("(car 1)"), "error (wrong-type-argument listp 1)");
  EXPECT_EQ(run("(cdr \"x\")"), "error (wrong-type-argument listp \"x\")");
  // The setters return the new value, giving 3 and 4. The third element is the same cell, seen
  // after both changes.
  EXPECT_EQ(run("(let ((c (cons 1 2))) (list (setcar c 3) (setcdr c 4) c))"), "(3 4 (3 . 4))");
  // Here nil is refused with consp: reading the car of nil is allowed, but there is no cell to
  // write to.
  EXPECT_EQ(run("(setcar nil 1)"), "error (wrong-type-argument consp nil)");
  // Pure storage is read-only.
  static lisp_object pure;
  // A static local can be used in a lambda with an empty capture list. Assigning it apart from its
  // declaration gives it a new value each time the test body runs.
  pure = pure_cons(make_fixnum(1), make_fixnum(2));
  EXPECT_EQ(repr(error_from([] { Fsetcar(pure, Qnil); })),
            "(error \"Attempt to modify read-only object\" (1 . 2))");
  EXPECT_EQ(repr(error_from([] { Fsetcdr(pure, Qnil); })),
            "(error \"Attempt to modify read-only object\" (1 . 2))");
  // Checked after both refused writes, so that an error raised only after storing would show here.
  EXPECT_EQ(repr(pure), "(1 . 2)");
}

TEST_F(Predicates, ArefOverEveryArray) {
  struct {
    // Indexes count characters, not bytes: in (string 97 945 98) the middle character takes two
    // bytes, yet index 2 still gives 98. The error rows fix which check answers: -1 is out of
    // range for a vector, but for a char-table the index is itself a character, so -1 fails
    // characterp. An interpreted function can be read by aref but not written by aset.
    const char *form, *result;
  } cases[] = {
      {"(aref \"abc\" 1)", "98"},
      {"(aref \"abc\" 3)", "error (args-out-of-range \"abc\" 3)"},
      {"(aref [1 2] -1)", "error (args-out-of-range [1 2] -1)"},
      {"(aref [1 2] 1)", "2"},
      {"(aref [1 2] 'a)", "error (wrong-type-argument fixnump a)"},
      {"(aref (string 97 945 98) 1)", "945"},
      {"(aref (string 97 945 98) 2)", "98"},
      {"(aref (unibyte-string 200) 0)", "200"},
      {"(aref (bool-vector t nil) 0)", "t"},
      {"(aref (bool-vector t nil) 1)", "nil"},
      {"(aref (bool-vector t nil) 2)", "error (args-out-of-range #<other> 2)"},
      {"(let ((ct (make-char-table 'x 5))) (aset ct 97 1) (list (aref ct 97) (aref ct 98) (aref ct 945)))",
       "(1 5 5)"},
      {"(aref (make-char-table 'x) -1)", "error (wrong-type-argument characterp -1)"},
      {"(aref (record 'r 7) 1)", "7"},
      {"(aref (record 'r 7) 2)", "error (args-out-of-range #<other> 2)"},
      {"(aref #'(lambda (x) x) 0)", "(x)"},
      {"(aref '(1) 0)", "error (wrong-type-argument arrayp (1))"},
      {"(aset #'(lambda (x) x) 0 1)", "error (wrong-type-argument arrayp #<closure>)"},
      {"(let ((v (vector 1 2))) (list (aset v 0 'a) v))", "(a [a 2])"},
      {"(aset (vector 1) 1 0)", "error (args-out-of-range [1] 1)"},
      {"(let ((r (record 'r 1))) (aset r 1 2) (aref r 1))", "2"},
      {"(let ((b (make-bool-vector 3 nil))) (aset b 2 'yes) (list (aref b 2) (aref b 1)))", "(t nil)"},
      {"(let ((ct (make-char-table 'x))) (aset ct 945 'alpha) (aref ct 945))", "alpha"},
      {"(aset (make-char-table 'x) -1 1)", "error (wrong-type-argument characterp -1)"},
      {"(aset (make-char-table 'x) 'a 1)", "error (wrong-type-argument fixnump a)"},
      {"(aset (make-string 3 97) 0 -1)", "error (wrong-type-argument characterp -1)"},
      {"(aset 5 0 1)", "error (wrong-type-argument arrayp 5)"},
  };
  for (auto &c : cases) EXPECT_EQ(run(c.form), c.result) << c.form;
}

TEST_F(Predicates, AsetOfAWiderCharacterIntoAString) {
  // A unibyte ASCII string becomes multibyte to take a character above 255.
  lisp_object s = make_unibyte_string("abc", 3);
  // aset returns the element it stored, not the string.
  EXPECT_EQ(Faset(s, make_fixnum(0), make_fixnum(945)), make_fixnum(945));
  EXPECT_TRUE(STRING_MULTIBYTE(s));
  EXPECT_EQ(SCHARS(s), 3);
  // 945 encodes as the two bytes ce b1, so three characters now take four bytes. The literal is
  // split because b and c are hex digits and would otherwise be read as part of the escape.
  EXPECT_EQ(bytes_of(s), "\xce\xb1" "bc");
  // The null byte after the text has to follow the new end when the string grows.
  EXPECT_EQ(SDATA(s)[SBYTES(s)], 0);
  // A unibyte string holding a byte of 128 or more cannot, and is unchanged.
  static lisp_object raw;
  raw = make_unibyte_string("a\xc8z", 3);
  // The index 0 is valid here, and the error data names the character 945 that could not be
  // stored.
  EXPECT_EQ(repr(error_from([] { Faset(raw, make_fixnum(0), make_fixnum(945)); })),
            "(args-out-of-range \"a\xc8z\" 945)");
  EXPECT_FALSE(STRING_MULTIBYTE(raw));
  EXPECT_EQ(bytes_of(raw), "a\xc8z");
  // Any unibyte string takes a byte.
  Faset(raw, make_fixnum(0), make_fixnum(233));
  // 233 is e9 and fits in one byte, so the string stays unibyte with its length unchanged.
  EXPECT_EQ(bytes_of(raw), "\xe9\xc8z");
  EXPECT_FALSE(STRING_MULTIBYTE(raw));

  // In a multibyte string a longer or shorter character moves the rest of the text.
  lisp_object m = eval_text("(string 97 98 99 100)", true);
  Faset(m, make_fixnum(1), make_fixnum(0x20ac));  // three bytes over one
  // The string grows from four bytes to six, and c and d must move up by two without being
  // overwritten.
  EXPECT_EQ(bytes_of(m), "a\xe2\x82\xac" "cd");
  EXPECT_EQ(SCHARS(m), 4);
  EXPECT_EQ(Flength(m), make_fixnum(4));
  // Index 2 now lies at byte offset 4, after one byte for a and three for the new character.
  EXPECT_EQ(Faref(m, make_fixnum(2)), make_fixnum('c'));
  Faset(m, make_fixnum(1), make_fixnum('x'));  // and back
  EXPECT_EQ(bytes_of(m), "axcd");
  EXPECT_EQ(SBYTES(m), 4);
  Faset(m, make_fixnum(3), make_fixnum(0x10000));  // four bytes at the end
  EXPECT_EQ(bytes_of(m), "axc\xf0\x90\x80\x80");
  // Replacing the last character takes the text from four bytes to seven, and the terminator must
  // move with it.
  EXPECT_EQ(SDATA(m)[SBYTES(m)], 0);
  EXPECT_EQ(Faref(m, make_fixnum(3)), make_fixnum(0x10000));
  // Constant strings are refused.
  static lisp_object name;
  // The string used is a symbol's own name. Index 0 and the letter E are both acceptable in
  // themselves, so the refusal comes from the string being read-only.
  name = SYMBOL_NAME(Qerror);
  EXPECT_EQ(repr(error_from([] { Faset(name, make_fixnum(0), make_fixnum('E')); })),
            "(error \"Attempt to modify read-only object\" \"error\")");
}

TEST_F(Predicates, BoolVectorSetOperations) {
  struct {
    // A length error lists the length of each vector passed, the destination included: 1 1 2 when
    // only the destination differs. Three empty vectors give nil, since the destination cannot
    // change.
    const char *form, *result;
  } cases[] = {
      {"(bool-vector-union (bool-vector t nil nil) (bool-vector nil nil t))", "(t nil t)"},
      {"(bool-vector-intersection (bool-vector t t nil) (bool-vector nil t t))", "(nil t nil)"},
      {"(bool-vector-exclusive-or (bool-vector t t nil) (bool-vector nil t t))", "(t nil t)"},
      {"(bool-vector-set-difference (bool-vector t t nil) (bool-vector nil t t))", "(t nil nil)"},
      {"(bool-vector-not (bool-vector t nil t))", "(nil t nil)"},
      // Into a destination: nil when it already held the result, else the destination.
      {"(let ((c (bool-vector t nil t))) (list (bool-vector-union (bool-vector t nil nil) (bool-vector nil nil t) c)))",
       "(nil)"},
      {"(let ((c (bool-vector nil nil nil))) (eq c (bool-vector-union (bool-vector t nil nil) (bool-vector nil nil t) c)))",
       "t"},
      {"(bool-vector-union (bool-vector) (bool-vector) (bool-vector))", "nil"},
      {"(bool-vector-union (bool-vector t) (bool-vector t nil))", "error (wrong-length-argument 1 2)"},
      {"(bool-vector-union (bool-vector t) (bool-vector t) (bool-vector t t))", "error (wrong-length-argument 1 1 2)"},
      {"(bool-vector-union [t] (bool-vector t))", "error (wrong-type-argument bool-vector-p [t])"},
      {"(bool-vector-not (bool-vector t) (bool-vector t t))", "error (wrong-length-argument 1 2)"},
      {"(list (bool-vector-subsetp (bool-vector t nil) (bool-vector t t)) (bool-vector-subsetp (bool-vector t t) "
       "(bool-vector t nil)) (bool-vector-subsetp (bool-vector) (bool-vector)))",
       "(t nil t)"},
  };
  // Results as lists of the elements, so that the bits show.
  for (auto &c : cases) {
    // When evaluation signals, the assignment in the lambda never happens and this stays nil; the
    // error is then looked at first.
    lisp_object value = Qnil;
    lisp_object err = error_from([&] { value = eval_text(c.form, true); });
    std::string got;
    if (!NILP(err))
      got = "error " + repr(err);
    else if (BOOL_VECTOR_P(value)) {
      // repr prints a bool-vector as #<other>, which would hide its contents, so the bits are
      // spelled out here. An empty one would give ().
      got = "(";
      for (intptr_t i = 0; i < bool_vector_size(value); i++)
        got += std::string(i ? " " : "") + (bool_vector_bitref(value, i) ? "t" : "nil");
      got += ")";
    } else
      got = repr(value);
    EXPECT_EQ(got, c.result) << c.form;
  }
}

TEST_F(Predicates, BoolVectorCountsAcrossWords) {
  // 130 bits: elements 60..69 and 128 set; the last word is partial.
  lisp_object v = Fmake_bool_vector(make_fixnum(130), Qnil);
  // With 64-bit words this run crosses a boundary: 60 to 63 are in the first word and 64 to 69 in
  // the second. Bit 128 is in the third, where only two bits are in use.
  for (int i = 60; i < 70; i++) bool_vector_set(v, i, true);
  bool_vector_set(v, 128, true);
  EXPECT_EQ(Fbool_vector_count_population(v), make_fixnum(11));
  struct {
    int start;
    lisp_object value;
    // The count starts at the given index and stops at the first differing bit or at the end. From
    // 70, the nil run covers 70 to 127, which is 58. From 129 it is 1, as bits beyond the size are
    // not counted. A start equal to the size, 130, is allowed and gives 0.
    intmax_t count;
  } cases[] = {
      {0, Qnil, 60}, {60, Qt, 10}, {62, Qt, 8}, {70, Qnil, 58}, {128, Qt, 1}, {129, Qnil, 1}, {129, Qt, 0},
      {130, Qt, 0},  {130, Qnil, 0}, {0, Qt, 0},
  };
  for (auto &c : cases)
    EXPECT_EQ(Fbool_vector_count_consecutive(v, c.value, make_fixnum(c.start)), make_fixnum(c.count))
        << c.start << " " << repr(c.value);
  static lisp_object vec;
  vec = v;
  // One past the size is the first start refused as out of range; a negative one fails the type
  // check instead.
  EXPECT_EQ(repr(error_from([] { Fbool_vector_count_consecutive(vec, Qt, make_fixnum(131)); })),
            "(args-out-of-range #<other> 131)");
  EXPECT_EQ(repr(error_from([] { Fbool_vector_count_consecutive(vec, Qt, make_fixnum(-1)); })),
            "(wrong-type-argument wholenump -1)");
  // The complement keeps the bits past the end clear.
  lisp_object n = Fbool_vector_not(v, Qnil);
  EXPECT_EQ(Fbool_vector_count_population(n), make_fixnum(130 - 11));
  // Word 2 holds only elements 128 and 129, in its two lowest bits, so shifting those away must
  // leave zero.
  EXPECT_EQ(XBOOL_VECTOR(n)->data[2] >> 2, 0u);
}

TEST_F(Predicates, FunctionQueries) {
  // These definitions have to exist before the table below is run. They cover a function object
  // and a plain quoted lambda list, an alias whose interactive form comes from a symbol property,
  // a property on a symbol with no function, and an autoload whose last argument is a list of
  // modes.
  eval_text("(progn (defalias 'pred-cmd #'(lambda () \"Doc.\" (interactive \"p\" pred-mode) 1))"
            "       (defalias 'pred-cmd2 '(lambda () (interactive \"P\" pred-mode other-mode) 2))"
            "       (defalias 'pred-plain #'(lambda () 3))"
            "       (put 'pred-prop 'interactive-form '(interactive \"x\"))"
            "       (defalias 'pred-prop 'pred-plain)"
            "       (put 'pred-unbound-prop 'interactive-form '(interactive \"x\"))"
            "       (autoload 'pred-auto \"file\" nil '(auto-mode)))",
            true);
  struct {
    // interactive-form drops the modes that follow the argument string, and command-modes returns
    // just those: pred-cmd gives (interactive "p") from one and (pred-mode) from the other. In an
    // arity, many marks a rest argument and unevalled a special form.
    const char *form, *result;
  } cases[] = {
      {"(subr-arity (symbol-function 'cons))", "(2 . 2)"},
      {"(subr-arity (symbol-function 'list))", "(0 . many)"},
      {"(subr-arity (symbol-function 'if))", "(2 . unevalled)"},
      {"(subr-arity 'cons)", "error (wrong-type-argument subrp cons)"},
      {"(subr-name (symbol-function 'car-safe))", "\"car-safe\""},
      {"(list (subr-type (symbol-function 'car)) (subr-native-lambda-list (symbol-function 'car)))", "(nil t)"},
      {"(interactive-form 'pred-cmd)", "(interactive \"p\")"},
      {"(interactive-form 'pred-cmd2)", "(interactive \"P\")"},
      {"(interactive-form '(lambda () (interactive \"r\")))", "(interactive \"r\")"},
      {"(interactive-form 'pred-plain)", "nil"},
      {"(interactive-form 'pred-prop)", "(interactive \"x\")"},
      {"(interactive-form 'pred-unbound-prop)", "nil"},  // no function: the property is not asked
      {"(interactive-form 'make-local-variable)", "(interactive \"vMake Local Variable: \")"},
      {"(interactive-form 'car)", "nil"},
      {"(interactive-form 'pred-none)", "nil"},
      {"(command-modes 'pred-cmd)", "(pred-mode)"},
      {"(command-modes 'pred-cmd2)", "(pred-mode other-mode)"},
      {"(command-modes 'pred-plain)", "nil"},
      {"(command-modes 'pred-auto)", "(auto-mode)"},
      {"(byteorder)", "108"},
  };
  for (auto &c : cases) EXPECT_EQ(run(c.form), c.result) << c.form;
}

TEST_F(Predicates, FixnumLimitsAreConstants) {
  // The limits are 2^61 - 1 and -2^61, the range of a 62-bit signed integer.
  EXPECT_EQ(run("(list most-positive-fixnum most-negative-fixnum)"), "(2305843009213693951 -2305843009213693952)");
  EXPECT_EQ(run("(setq most-positive-fixnum 1)"), "error (setting-constant most-positive-fixnum)");
}

}  // namespace
