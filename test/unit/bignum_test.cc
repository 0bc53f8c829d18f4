// Integer arithmetic: fixnum/bignum normalisation at the boundaries, float
// contagion, division and remainder signs, shifts and bitwise operations,
// exact comparisons across types, conversions and argument checks.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <vector>

#include "alloc.h"
#include "bignum.h"
#include "eval.h"
#include "floatfns.h"
#include "lisp_world.h"
#include "number_text.h"

namespace {

// Checks integer and float arithmetic through tables of cases and through direct calls. A row
// gives a label, a function, its arguments as text and the expected result as text, where the
// prefix "big " marks a bignum, so representation is tested along with value. Fixnums run from
// -2^61 to 2^61-1, and many cases sit on those edges or on the 64-bit ones. Errors are compared by
// their printed signal data. The tests share process-wide state, namely the integer width limit,
// the GMP register mpz[0] and the allocation counter, so a test that changes the width limit has
// to put it back.
class Numbers : public ::testing::Test {
 protected:
  void SetUp() override { ensure_lisp_world(); }
};

// The adapters give functions of fixed arity the (count, argument vector) signature of many_fn, so
// that they fit the same tables as Fplus and its kin.
const many_fn add1 = ONE_ARG(Fadd1), sub1 = ONE_ARG(Fsub1), lognot = ONE_ARG(Flognot),
              logcount = ONE_ARG(Flogcount);
const many_fn rem = TWO_ARGS(Frem), mod = TWO_ARGS(Fmod), ash = TWO_ARGS(Fash), neq = TWO_ARGS(Fneq);

// It prints as "error", which is the last word in the expected signal data of the tests that pass
// it.
lisp_object sym_x() { return Qerror; }  // any non-number

// No buffer module exists yet: a marker record that claims some buffer.
alignas(8) char some_buffer[8];
// Builds a marker record by hand. Character and byte position are set equal, as they are in text
// of one-byte characters.
lisp_object make_test_marker(bool points_somewhere, intptr_t charpos) {
  auto *m = ALLOCATE_PSEUDOVECTOR(lisp_marker, buf, PVEC_MARKER);
  // The array is only eight bytes long, so its address can serve as a non-null mark but must not
  // be read as a buffer. A null pointer is what makes a marker point nowhere.
  m->buf = points_somewhere ? reinterpret_cast<buffer *>(some_buffer) : nullptr;
  m->flags = 0;
  m->next = nullptr;
  m->charpos = m->bytepos = charpos;
  return make_lisp_ptr(m, Lisp_Vectorlike);
}

TEST_F(Numbers, SumsAndDifferencesCrossTheFixnumBoundaryBothWays) {
  // A sum has to be normalised in both directions: 2^61-1 plus 1 becomes a bignum, and 2^61 plus
  // -1 comes back as a fixnum. In 1 + 2^70 - 2^70 only the running total is big, and the result is
  // the fixnum 1. Minus with one argument negates, and for 0.0 that must be a true negation:
  // computing 0 - 0.0 would give 0.0 instead of -0.0.
  check_cases({
      {"+", Fplus, {}, "0"},
      {"+", Fplus, {"5"}, "5"},
      {"+", Fplus, {"2^61-1", "1"}, "big 2305843009213693952"},
      {"+", Fplus, {"2^61", "-1"}, "2305843009213693951"},
      {"+", Fplus, {"-2^61", "-1"}, "big -2305843009213693953"},
      {"+", Fplus, {"1", "2^70", "-2^70"}, "1"},
      // 4 (2^61 - 1) still fits 64 bits; the fifth addend overflows natively.
      {"+", Fplus, {"2^61-1", "2^61-1", "2^61-1", "2^61-1", "2^61-1"}, "big 11529215046068469755"},
      {"+", Fplus, {"2^63-1", "1"}, "big 9223372036854775808"},
      {"+", Fplus, {"1", "2", "3.5"}, "6.5"},
      {"+", Fplus, {"2^70", "1", "0.5"}, "1.1805916207174113e+21"},
      {"-", Fminus, {}, "0"},
      {"-", Fminus, {"5"}, "-5"},
      {"-", Fminus, {"-2^61"}, "big 2305843009213693952"},
      {"-", Fminus, {"2^61"}, "-2305843009213693952"},
      {"-", Fminus, {"1.5"}, "-1.5"},
      {"-", Fminus, {"0.0"}, "-0.0"},
      {"-", Fminus, {"10", "1", "2"}, "7"},
      {"-", Fminus, {"-2^61", "1"}, "big -2305843009213693953"},
      {"-", Fminus, {"-2^63", "1"}, "big -9223372036854775809"},
      {"-", Fminus, {"2^61", "1"}, "2305843009213693951"},
      {"1+", add1, {"2^61-1"}, "big 2305843009213693952"},
      {"1+", add1, {"-2^61-1"}, "-2305843009213693952"},
      {"1+", add1, {"1.5"}, "2.5"},
      {"1-", sub1, {"-2^61"}, "big -2305843009213693953"},
      {"1-", sub1, {"2^61"}, "2305843009213693951"},
      {"1-", sub1, {"0.5"}, "-0.5"},
  });
}

TEST_F(Numbers, ProductsOverflowIntoBignumsAndFallBack) {
  // 3037000500 squared is 9223372037000250000, just above 2^63-1, so it catches a product that
  // wraps in 64 bits. 2^30 * 2^30 = 2^60 stays a fixnum, while -2^61 * -1 = 2^61 is one past the
  // largest. 2^40 * 2^40 * 0 passes through 2^80 and must still end as the fixnum 0.
  check_cases({
      {"*", Ftimes, {}, "1"},
      {"*", Ftimes, {"7"}, "7"},
      {"*", Ftimes, {"3037000500", "3037000500"}, "big 9223372037000250000"},
      {"*", Ftimes, {"2^62", "4"}, "big 18446744073709551616"},
      {"*", Ftimes, {"2^30", "2^30"}, "1152921504606846976"},
      {"*", Ftimes, {"-2^61", "-1"}, "big 2305843009213693952"},
      {"*", Ftimes, {"2^40", "2^40", "0"}, "0"},
      {"*", Ftimes, {"2^40", "2^40", "-1"}, "big -1208925819614629174706176"},
      {"*", Ftimes, {"2", "0.5"}, "1.0"},
      {"*", Ftimes, {"2^70", "0.0"}, "0.0"},
  });
}

TEST_F(Numbers, QuotientsTruncateUntilAFloatIsSeen) {
  // A float in a later place makes the whole division a float one from the start: 7 / 2 / 2.0 is
  // 3.5 / 2.0 = 1.75, whereas truncating first would give 3 / 2.0 = 1.5. Integer quotients round
  // toward zero. -2^63 / -1 is 2^63, which a signed 64-bit division cannot represent. A single
  // argument is the divisor of 1, so 2 gives 0 and 2.0 gives 0.5.
  check_cases({
      {"/", Fquo, {"7", "2"}, "3"},
      {"/", Fquo, {"-7", "2"}, "-3"},
      {"/", Fquo, {"7", "-2"}, "-3"},
      {"/", Fquo, {"7", "2.0"}, "3.5"},
      {"/", Fquo, {"7.0", "2"}, "3.5"},
      {"/", Fquo, {"7", "2", "2.0"}, "1.75"},
      {"/", Fquo, {"2^70", "2", "2.0"}, "2.9514790517935283e+20"},
      {"/", Fquo, {"5", "0.0"}, "inf"},
      {"/", Fquo, {"-5", "0.0"}, "-inf"},
      {"/", Fquo, {"-2^61", "-1"}, "big 2305843009213693952"},
      {"/", Fquo, {"-2^63", "-1"}, "big 9223372036854775808"},
      {"/", Fquo, {"2^70", "2^68"}, "4"},
      {"/", Fquo, {"2^70", "-3"}, "big -393530540239137101141"},
      {"/", Fquo, {"5", "2^70"}, "0"},
      {"/", Fquo, {"1"}, "1"},
      {"/", Fquo, {"-1"}, "-1"},
      {"/", Fquo, {"2"}, "0"},
      {"/", Fquo, {"2.0"}, "0.5"},
      {"/", Fquo, {"2^70"}, "0"},
  });
}

TEST_F(Numbers, DivisionByIntegerZeroSignals) {
  // With one argument this is 1 / 0, so the only argument needs the zero check too.
  EXPECT_SIGNALS(calln(Fquo, {"0"}), "(arith-error)");
  EXPECT_SIGNALS(calln(Fquo, {"5", "0"}), "(arith-error)");
  EXPECT_SIGNALS(calln(Fquo, {"2^70", "0"}), "(arith-error)");
  // The running quotient goes 1, 0, 0, 0 before the last divisor is reached, so this is 0 / 0. A
  // quotient that is already zero must not skip the check.
  EXPECT_SIGNALS(calln(Fquo, {"2^61-1", "2^61-1", "2^61-1", "2^61-1", "2^61-1", "0"}), "(arith-error)");
}

TEST_F(Numbers, RemaindersTakeTheSignOfDividendOrDivisor) {
  // % truncates and mod floors: -7 = -3 * 2 - 1 gives -1, while -7 = -4 * 2 + 1 gives 1. When the
  // remainder is not zero and its sign differs from the divisor's, mod adds the divisor, so 2^70+1
  // by -2^61 is 1 - 2^61, a fixnum again. A zero remainder must stay as it is, as -8 by 2 and 2^70
  // by -2^61 show.
  check_cases({
      {"%", rem, {"-7", "2"}, "-1"},
      {"%", rem, {"7", "-2"}, "1"},
      {"mod", mod, {"-7", "2"}, "1"},
      {"mod", mod, {"7", "-2"}, "-1"},
      {"mod", mod, {"-8", "2"}, "0"},
      {"mod", mod, {"-7.5", "2"}, "0.5"},
      // 2^70 = 1 (mod 3).
      {"%", rem, {"-2^70", "3"}, "-1"},
      {"mod", mod, {"-2^70", "3"}, "2"},
      {"mod", mod, {"2^70+1", "-2^61"}, "-2305843009213693951"},
      {"mod", mod, {"2^70", "-2^61"}, "0"},
      {"%", rem, {"5", "2^70"}, "5"},
      {"%", rem, {"-2^71-3", "2^70"}, "-3"},
      {"mod", mod, {"-5", "2^70"}, "big 1180591620717411303419"},
      {"mod", mod, {"5", "-2^70"}, "big -1180591620717411303419"},
      {"mod", mod, {"2^70+3", "-2^70"}, "big -1180591620717411303421"},
  });
  // A float zero divisor yields NaN, unlike the integer zero in the next check, which signals.
  EXPECT_TRUE(std::isnan(XFLOAT_DATA(Fmod(num("5"), num("0.0")))));
  EXPECT_SIGNALS(Fmod(num("5"), num("0")), "(arith-error)");
  EXPECT_SIGNALS(Frem(num("2^70"), num("0")), "(arith-error)");
  // % refuses floats, though mod takes them: -7.5 mod 2 is 0.5 in the table above.
  EXPECT_SIGNALS(Frem(num("1.0"), num("2")), "(wrong-type-argument integer-or-marker-p 1.0)");
}

TEST_F(Numbers, BitwiseOperationsOnFixnumsAndBignums) {
  // Negative numbers act as two's complement with endless sign bits. -2^70 has bit 70 and those
  // above it set, so its logand with 2^70+5 keeps just bit 70. For a negative number logcount
  // counts the zero bits: -256 ends in eight of them and gives 8. With no arguments the result is
  // the operation's identity, -1 for logand and 0 for the other two.
  check_cases({
      {"logand", Flogand, {}, "-1"},
      {"logior", Flogior, {}, "0"},
      {"logxor", Flogxor, {}, "0"},
      {"logand", Flogand, {"12", "10"}, "8"},
      {"logior", Flogior, {"12", "10"}, "14"},
      {"logxor", Flogxor, {"12", "10"}, "6"},
      {"logand", Flogand, {"-2^70", "2^70+5"}, "big 1180591620717411303424"},
      {"logand", Flogand, {"2^70+5", "7"}, "5"},
      {"logior", Flogior, {"-1", "2^70"}, "-1"},
      {"logxor", Flogxor, {"2^70", "2^70", "7"}, "7"},
      {"logxor", Flogxor, {"2^62", "2^61"}, "big 6917529027641081856"},
      {"lognot", lognot, {"0"}, "-1"},
      {"lognot", lognot, {"2^61-1"}, "-2305843009213693952"},
      {"lognot", lognot, {"2^70"}, "big -1180591620717411303425"},
      {"logcount", logcount, {"-1"}, "0"},
      {"logcount", logcount, {"255"}, "8"},
      {"logcount", logcount, {"-256"}, "8"},
      {"logcount", logcount, {"2^61-1"}, "61"},
      {"logcount", logcount, {"2^70-1"}, "70"},
      {"logcount", logcount, {"-2^70"}, "70"},
  });
  // Two predicates are told apart here: a non-number is reported under number-or-marker-p, a float
  // under integer-or-marker-p. The float is tried after a fixnum, after a bignum and in first
  // place.
  EXPECT_SIGNALS(call(Flogand, {make_fixnum(1), sym_x()}), "(wrong-type-argument number-or-marker-p error)");
  EXPECT_SIGNALS(calln(Flogand, {"1", "2.0"}), "(wrong-type-argument integer-or-marker-p 2.0)");
  EXPECT_SIGNALS(calln(Flogior, {"2^70", "2.0"}), "(wrong-type-argument integer-or-marker-p 2.0)");
  EXPECT_SIGNALS(calln(Flogxor, {"2.0", "1"}), "(wrong-type-argument integer-or-marker-p 2.0)");
  EXPECT_SIGNALS(Flognot(num("1.0")), "(wrong-type-argument integerp 1.0)");
  EXPECT_SIGNALS(Flogcount(sym_x()), "(wrong-type-argument integerp error)");
}

TEST_F(Numbers, ShiftsRoundTowardMinusInfinity) {
  // A right shift is a floor division: -5 by one place is -2.5, which becomes -3 and not -2. Once
  // the bits have run out, the result is 0 or -1 by sign, even when the count is itself a bignum.
  // Zero shifted left remains 0 however large the count. 1 shifted by 60 is still a fixnum, by 61
  // no longer.
  check_cases({
      {"ash", ash, {"5", "0"}, "5"},
      {"ash", ash, {"1", "-1"}, "0"},
      {"ash", ash, {"-1", "-1"}, "-1"},
      {"ash", ash, {"-5", "-1"}, "-3"},
      {"ash", ash, {"5", "-64"}, "0"},
      {"ash", ash, {"-5", "-1000"}, "-1"},
      {"ash", ash, {"1", "60"}, "1152921504606846976"},
      {"ash", ash, {"1", "61"}, "big 2305843009213693952"},
      {"ash", ash, {"1", "70"}, "big 1180591620717411303424"},
      {"ash", ash, {"-3", "70"}, "big -3541774862152233910272"},
      {"ash", ash, {"2^70", "-69"}, "2"},
      {"ash", ash, {"-2^70-1", "-70"}, "-2"},
      {"ash", ash, {"0", "2^70"}, "0"},
      {"ash", ash, {"0", "2^60"}, "0"},
      {"ash", ash, {"5", "-2^70"}, "0"},
      {"ash", ash, {"-2^70", "-2^70"}, "-1"},
  });
  // A non-zero number shifted this far left has no representable result. The count is a bignum
  // here and a fixnum in the next check, and both end in the same error.
  EXPECT_SIGNALS(Fash(num("1"), num("2^70")), "(overflow-error)");
  EXPECT_SIGNALS(Fash(num("1"), num("2^40")), "(overflow-error)");
  EXPECT_SIGNALS(Fash(num("1.0"), num("1")), "(wrong-type-argument integerp 1.0)");
  EXPECT_SIGNALS(Fash(num("1"), num("1.0")), "(wrong-type-argument integerp 1.0)");
}

TEST_F(Numbers, IntegerWidthLimitsOnlyBeyond128Bits) {
  EXPECT_EQ(integer_width, 65536);
  // The result would need 65537 bits, one more than the width allows.
  EXPECT_SIGNALS(Fash(num("1"), num("65536")), "(overflow-error)");
  // The limit is a global that other tests in the process read, so it is saved here and restored
  // at the end.
  intmax_t saved = integer_width;
  integer_width = 64;
  // Despite a width of 64, a result of 128 bits is accepted and one of 129 is refused: smaller
  // settings do not lower the limit below 128 bits.
  EXPECT_EQ(show(Fash(num("1"), num("127"))), "big 170141183460469231731687303715884105728");
  EXPECT_SIGNALS(Fash(num("1"), num("128")), "(overflow-error)");
  EXPECT_SIGNALS(Fash(num("1"), num("200")), "(overflow-error)");
  integer_width = -1;  // read as unsigned: no limit
  lisp_object big = Fash(num("1"), num("70000"));
  // 2^70000 has 70001 binary digits, well over the default width.
  EXPECT_EQ(mpz_sizeinbase(bignum_val(big), 2), 70001u);
  integer_width = saved;
}

// In the child of a death test every native request of 10000 bytes or more
// fails: a result wider than twice the widest bignum (and so too wide for
// such a request) is refused by its size before GMP runs, and a failure
// inside GMP ends the program.
using NumbersDeathTest = Numbers;
TEST_F(NumbersDeathTest, ResultSizesAreBoundedBeforeGmpAllocates) {
  // Both operands are made in the parent, before allocations start to fail. A * A has 75001 bits,
  // about 9400 bytes, which stays under the 10000-byte threshold. Times C it would have 140001
  // bits, more than twice 65536, so the chain is refused even though the final factor 0 would make
  // the product 0. The shift by 100000 further down lies between the two limits: 12500 bytes are
  // within the size bound but too many for the failing allocator.
  lisp_object a = Fash(num("1"), num("37500")), c = Fash(num("1"), num("65000"));
  struct {
    const char *what;
    std::function<lisp_object()> compute;
  } refused[] = {
      {"a shift", [] { return Fash(num("1"), num("200000")); }},
      {"a power", [] { return expt_integer(num("3"), num("200000")); }},
      // A * A fits in the room left; times C it would not.
      {"a chain of products", [a, c] { return call(Ftimes, {a, a, c, make_fixnum(0)}); }},
  };
  // The child writes the error it caught to stderr, where EXPECT_EXIT matches it against the
  // pattern. std::_Exit then ends the child without running destructors or exit handlers.
  for (auto &c : refused)
    EXPECT_EXIT(
        {
          alloc_inject_failure(1, 10000);
          std::fprintf(stderr, "%s\n", shown_error([&] { c.compute(); }).c_str());
          std::_Exit(0);
        },
        ::testing::ExitedWithCode(0), "^\\(overflow-error\\)")
        << c.what;
  // A result within the bounds that GMP cannot get room for is fatal.
  EXPECT_EXIT(
      {
        alloc_inject_failure(1, 10000);
        Fash(num("1"), num("100000"));
      },
      ::testing::ExitedWithCode(1), "^rerid: memory exhausted");
}

TEST_F(Numbers, ComparisonsAreExactAcrossTypes) {
  // 9007199254740993 is 2^53 + 1 and rounds to 2^53 as a double; likewise 2^61-1 rounds to 2^61
  // and 2^63-1 to 2^63. Comparing after conversion would therefore call unequal numbers equal.
  // With a NaN the ordered comparisons and = are false and only /= is true, also against a bignum.
  // Longer calls compare neighbours: 1 < 3 < 2 fails at its second pair.
  check_cases({
      // The fixnum converts to the same double, yet the numbers differ.
      {"=", Feqlsign, {"9007199254740993", "9007199254740992.0"}, "nil"},
      {">", Fgtr, {"9007199254740993", "9007199254740992.0"}, "t"},
      {"<", Flss, {"9007199254740992.0", "9007199254740993"}, "t"},
      {"=", Feqlsign, {"2^61-1", "2305843009213693952.0"}, "nil"},
      {"<", Flss, {"2^61-1", "2305843009213693952.0"}, "t"},
      {"=", Feqlsign, {"2^63", "9223372036854775808.0"}, "t"},
      {"=", Feqlsign, {"2^63-1", "9223372036854775808.0"}, "nil"},
      {"<", Flss, {"2^63-1", "9223372036854775808.0"}, "t"},
      {">", Fgtr, {"9223372036854775808.0", "2^63-1"}, "t"},
      {"=", Feqlsign, {"1", "1.0"}, "t"},
      {"=", Feqlsign, {"0", "-0.0"}, "t"},
      {"<", Flss, {"2^70", "inf"}, "t"},
      {">", Fgtr, {"-2^70", "-inf"}, "t"},
      {"<", Flss, {"2^61-1", "inf"}, "t"},
      {"=", Feqlsign, {"inf", "inf"}, "t"},
      {"<", Flss, {"-2^70", "5"}, "t"},
      {">", Fgtr, {"2^70", "5"}, "t"},
      {"<", Flss, {"5", "-2^70"}, "nil"},
      {"<", Flss, {"2^70", "2^71"}, "t"},
      {"=", Feqlsign, {"2^70", "2^70"}, "t"},
      {"<", Flss, {"1", "nan"}, "nil"},
      {">", Fgtr, {"nan", "1"}, "nil"},
      {"<=", Fleq, {"1", "nan"}, "nil"},
      {">=", Fgeq, {"nan", "nan"}, "nil"},
      {"=", Feqlsign, {"nan", "nan"}, "nil"},
      {"=", Feqlsign, {"2^70", "nan"}, "nil"},
      {"<=", Fleq, {"nan", "2^70"}, "nil"},
      {"/=", neq, {"nan", "1"}, "t"},
      {"/=", neq, {"2^70", "nan"}, "t"},
      {"/=", neq, {"1", "1.0"}, "nil"},
      {"/=", neq, {"1", "2"}, "t"},
      {"<", Flss, {"1", "2", "3"}, "t"},
      {"<", Flss, {"1", "3", "2"}, "nil"},
      {"<=", Fleq, {"1", "1", "2"}, "t"},
      {">=", Fgeq, {"3", "3", "1"}, "t"},
      {">", Fgtr, {"3", "2", "2"}, "nil"},
      {">", Fgtr, {"3", "2"}, "t"},
      {"<=", Fleq, {"3", "2"}, "nil"},
  });
}

TEST_F(Numbers, ComparisonChecksArgumentsOnlyUntilTheFirstFalsePair) {
  // A lone argument has no pair to compare, so the answer is t and its type is not checked.
  EXPECT_EQ(call(Feqlsign, {sym_x()}), Qt);
  // 3 < 2 is false, so the call returns before it reaches the symbol. In the next check 1 < 2
  // holds and the symbol is reached.
  EXPECT_EQ(call(Flss, {make_fixnum(1), make_fixnum(3), make_fixnum(2), sym_x()}), Qnil);
  EXPECT_SIGNALS(call(Flss, {make_fixnum(1), make_fixnum(2), sym_x()}),
                 "(wrong-type-argument number-or-marker-p error)");
  EXPECT_SIGNALS(call(Feqlsign, {make_fixnum(1), sym_x()}), "(wrong-type-argument number-or-marker-p error)");
}

TEST_F(Numbers, MaxAndMinKeepTheEarlierTieAndPropagateNaN) {
  // The winning argument is returned in its own type, without float contagion: max of 2 and 2.0 is
  // the integer 2 because it comes first, and min of 2.0 and 2 is 2.0 for the same reason. A NaN
  // stays the result once met, so the 3 after it does not replace it.
  check_cases({
      {"max", Fmax, {"3"}, "3"},
      {"max", Fmax, {"1", "2.0"}, "2.0"},
      {"max", Fmax, {"2", "2.0"}, "2"},
      {"min", Fmin, {"2.0", "2"}, "2.0"},
      {"max", Fmax, {"1", "nan", "3"}, "nan"},
      {"min", Fmin, {"1", "nan", "3"}, "nan"},
      {"max", Fmax, {"nan", "1", "3"}, "nan"},
      {"max", Fmax, {"2^70", "5"}, "big 1180591620717411303424"},
      {"min", Fmin, {"2^70", "5", "-1.5"}, "-1.5"},
      {"min", Fmin, {"-2^70", "-1.0e30"}, "-1e+30"},
  });
}

TEST_F(Numbers, MarkersCountAsTheirPositions) {
  lisp_object m = make_test_marker(true, 5);
  EXPECT_EQ(show(call(Fplus, {m})), "5");
  EXPECT_EQ(show(call(Fplus, {m, make_fixnum(1)})), "6");
  EXPECT_EQ(show(call(Fminus, {make_fixnum(1), m})), "-4");
  EXPECT_EQ(show(call(Fmax, {m, make_fixnum(2)})), "5");  // a number, never the marker
  EXPECT_EQ(call(Flss, {make_fixnum(4), m}), Qt);
  EXPECT_EQ(call(Feqlsign, {m, num("5.0")}), Qt);
  EXPECT_EQ(show(call(Flogand, {m, make_fixnum(4)})), "4");
  EXPECT_EQ(show(Frem(m, make_fixnum(3))), "2");
  EXPECT_EQ(show(Fadd1(m)), "6");
  lisp_object nowhere = make_test_marker(false, 0);
  EXPECT_SIGNALS(call(Fplus, {make_fixnum(1), nowhere}), "(error \"Marker does not point anywhere\")");
}

TEST_F(Numbers, NonNumbersSignalWhenReached) {
  // The symbol follows a fixnum here, a bignum and a float in the next two checks, so the type
  // check is tried with the running value in each of these forms.
  EXPECT_SIGNALS(call(Fplus, {make_fixnum(1), sym_x()}), "(wrong-type-argument number-or-marker-p error)");
  EXPECT_SIGNALS(call(Ftimes, {num("2^70"), sym_x()}), "(wrong-type-argument number-or-marker-p error)");
  EXPECT_SIGNALS(call(Fquo, {num("1.0"), sym_x()}), "(wrong-type-argument number-or-marker-p error)");
  EXPECT_SIGNALS(call(Fminus, {sym_x()}), "(wrong-type-argument number-or-marker-p error)");
  EXPECT_SIGNALS(Fadd1(sym_x()), "(wrong-type-argument number-or-marker-p error)");
}

TEST_F(Numbers, FixnumArithmeticAllocatesNothing) {
  struct {
    many_fn fn;
    std::vector<const char *> args;
  } cases[] = {
      {Fplus, {"2^61-1", "-5", "3"}},     {Fminus, {"-2^61", "-1"}},   {Ftimes, {"2^30", "2^30"}},
      {Fquo, {"2^61-1", "7"}},            {Flogand, {"-1", "255"}},    {Flss, {"1", "2"}},
      {Feqlsign, {"1", "1", "1"}},        {Fmax, {"3", "-2^61", "7"}}, {add1, {"2^61-2"}},
      {mod, {"-7", "2"}},                 {ash, {"1", "60"}},          {ash, {"-1", "-70"}},
  };
  for (const auto &c : cases) {
    std::vector<lisp_object> args;
    // The arguments are made before the counter is read, since parsing a number may itself
    // allocate.
    for (const char *a : c.args) args.push_back(num(a));
    intmax_t before = consing_until_gc;
    // The function is called directly on the ready vector, so that what the counter shows is the
    // operation's own allocation.
    c.fn(ptrdiff_t(args.size()), args.data());
    EXPECT_EQ(consing_until_gc, before) << c.args[0];
  }
  // The probe itself sees a bignum being made.
  intmax_t before = consing_until_gc;
  // 2^61 needs a bignum, so the counter has to drop. Without this check a counter that never moved
  // would let the loop above pass.
  calln(Fplus, {"2^61-1", "1"});
  EXPECT_LT(consing_until_gc, before);
}

TEST_F(Numbers, NormalisationMovesTheRegisterIntoTheBignum) {
  // make_integer_mpz takes its input from the shared register mpz[0], so a value has to be stored
  // there before each call.
  mpz_ui_pow_ui(mpz[0], 2, 100);
  lisp_object b = make_integer_mpz();
  // The register is zero afterwards: the number was moved into the new bignum, not copied.
  EXPECT_EQ(mpz_sgn(mpz[0]), 0);
  EXPECT_EQ(show(b), "big 1267650600228229401496703205376");
  // The lowest fixnum must come back as a fixnum, and the value one below it as a bignum.
  mpz_set_si(mpz[0], MOST_NEGATIVE_FIXNUM);
  EXPECT_EQ(show(make_integer_mpz()), "-2305843009213693952");
  mpz_set_si(mpz[0], MOST_NEGATIVE_FIXNUM - 1);
  EXPECT_EQ(show(make_integer_mpz()), "big -2305843009213693953");
}

TEST_F(Numbers, ConstructorsFromNativeValues) {
  EXPECT_EQ(show(make_int(MOST_POSITIVE_FIXNUM)), "2305843009213693951");
  EXPECT_EQ(show(make_int(MOST_POSITIVE_FIXNUM + 1)), "big 2305843009213693952");
  EXPECT_EQ(show(make_int(INTMAX_MIN)), "big -9223372036854775808");
  EXPECT_EQ(show(make_uint(UINTMAX_MAX)), "big 18446744073709551615");
  EXPECT_EQ(show(make_uint(uintmax_t(MOST_POSITIVE_FIXNUM))), "2305843009213693951");
  EXPECT_EQ(show(make_bigint(INTMAX_MAX)), "big 9223372036854775807");
  // The argument is the magnitude and the result its negative, which reaches below INTMAX_MIN.
  EXPECT_EQ(show(make_neg_biguint(UINTMAX_MAX)), "big -18446744073709551615");
  EXPECT_EQ(show(make_bignum_str("-123456789012345678901234567890", 10)), "big -123456789012345678901234567890");
  EXPECT_EQ(show(make_bignum_str("ffffffffffffffffff", 16)), "big 4722366482869645213695");

  mpz_t z;
  mpz_init(z);
  // INTMAX_MIN is the delicate value, because its magnitude does not fit intmax_t and a plain
  // negation would overflow.
  for (intmax_t v : {INTMAX_MIN, intmax_t(-1), intmax_t(0), INTMAX_MAX}) {
    mpz_set_intmax_slow(z, v);
    intmax_t back;
    EXPECT_TRUE(mpz_to_intmax(z, &back));
    EXPECT_EQ(back, v);
  }
  mpz_set_uintmax_slow(z, UINTMAX_MAX);
  uintmax_t u;
  EXPECT_TRUE(mpz_to_uintmax(z, &u));
  EXPECT_EQ(u, UINTMAX_MAX);
  // z still holds UINTMAX_MAX, so this also shows that setting zero leaves nothing of the old
  // value behind.
  mpz_set_uintmax_slow(z, 0);
  EXPECT_EQ(mpz_sgn(z), 0);
  mpz_clear(z);
}

TEST_F(Numbers, NativeConversionsReportWhatDoesNotFit) {
  EXPECT_EQ(bignum_to_intmax(num("-2^63")), INTMAX_MIN);
  EXPECT_EQ(bignum_to_intmax(num("2^63-1")), INTMAX_MAX);
  // 0 is the answer for a value that does not fit. It is not ambiguous for a normalised bignum,
  // since the number 0 is a fixnum.
  EXPECT_EQ(bignum_to_intmax(num("2^63")), 0);
  EXPECT_EQ(bignum_to_intmax(num("-2^63-1")), 0);
  EXPECT_EQ(bignum_to_uintmax(num("2^64-1")), UINTMAX_MAX);
  EXPECT_EQ(bignum_to_uintmax(num("2^64")), 0u);
  // The magnitude would fit 64 bits; the sign is what rules it out for the unsigned conversion.
  EXPECT_EQ(bignum_to_uintmax(num("-2^62")), 0u);
}

TEST_F(Numbers, DoublesFromBignumsRoundToNearestEven) {
  // Doubles just above 2^70 lie 2^18 = 262144 apart, so 131072 is half a step and one more tips
  // the result upward. 393216 is one and a half steps and goes to the second, even one. From
  // 2^1024 on, the value is beyond the finite doubles and becomes an infinity of the same sign.
  struct {
    const char *n;
    double d;
  } cases[] = {
      {"2^64-1", 0x1p64},  // truncation would give 2^64 - 2048
      {"-2^64+1", -0x1p64},
      {"2^70+131072", 0x1p70},  // exactly halfway: to the even neighbour
      {"2^70+131073", 0x1p70 + 0x1p18},
      {"2^70+393216", 0x1p70 + 0x1p19},  // halfway between odd and even: up
      {"2^1023", 0x1p1023},
      {"2^1024", HUGE_VAL},
      {"-2^1100", -HUGE_VAL},
  };
  for (auto c : cases) EXPECT_EQ(bignum_to_double(num(c.n)), c.d) << c.n;

  // Text longer than the 16 KiB stack buffer.
  mpz_ui_pow_ui(mpz[0], 10, 19000);
  // 10^19000 has 19001 digits, a 1 and then zeros, so length, first and last character can be
  // checked without a second conversion.
  lisp_object huge = make_integer_mpz();
  ptrdiff_t depth = specpdl_depth();
  EXPECT_EQ(bignum_to_double(huge), HUGE_VAL);
  lisp_object text = bignum_to_string(huge, 10);
  EXPECT_EQ(specpdl_depth(), depth);  // the heap scratch was released
  EXPECT_EQ(SCHARS(text), 19001);
  EXPECT_EQ(SSDATA(text)[0], '1');
  EXPECT_EQ(SSDATA(text)[19000], '0');
}

TEST_F(Numbers, DoubleToIntegerTruncates) {
  // Fractions are dropped toward zero, so -2.5 gives -2. The result is normalised as well: -2^61
  // is a fixnum, while 2^61 is a bignum. The values used are exact as doubles, 1e20 included, so
  // the expected digits are exact too.
  struct {
    double d;
    const char *expected;
  } cases[] = {
      {-2.5, "-2"},
      {2.9, "2"},
      {-0x1p61, "-2305843009213693952"},
      {0x1p61, "big 2305843009213693952"},
      {-0x1p61 - 1024, "big -2305843009213694976"},
      {1e20, "big 100000000000000000000"},
  };
  for (auto c : cases) EXPECT_EQ(show(double_to_integer(c.d)), c.expected) << c.d;
  // NaN and the infinities have no integer part to return, so they signal.
  EXPECT_SIGNALS(double_to_integer(NAN), "(overflow-error)");
  EXPECT_SIGNALS(double_to_integer(-HUGE_VAL), "(overflow-error)");
}

TEST_F(Numbers, TextOfIntegers) {
  lisp_object b = num("2^70+10");
  char buf[64];
  // The calls below write into buf, so the test must stop here if the size needed is larger.
  ASSERT_LE(bignum_bufsize(b, 16), ptrdiff_t(sizeof buf));
  // The return value is the length without the terminating null; for -2^70 below it is 22 digits
  // and the sign, 23.
  EXPECT_EQ(bignum_to_c_string(buf, sizeof buf, b, 16), 18);
  EXPECT_STREQ(buf, "40000000000000000a");
  // A negative base asks for upper-case digits.
  bignum_to_c_string(buf, sizeof buf, b, -16);
  EXPECT_STREQ(buf, "40000000000000000A");
  lisp_object n = num("-2^70");
  EXPECT_EQ(bignum_to_c_string(buf, sizeof buf, n, 10), 23);
  EXPECT_STREQ(buf, "-1180591620717411303424");
  lisp_object s = bignum_to_string(n, 10);
  EXPECT_FALSE(STRING_MULTIBYTE(s));
  EXPECT_STREQ(SSDATA(s), "-1180591620717411303424");

  for (intmax_t v : {intmax_t(0), intmax_t(-1), intmax_t(42), MOST_NEGATIVE_FIXNUM, MOST_POSITIVE_FIXNUM}) {
    char digits[32];
    // The digits are written backward from end, and the returned pointer is where the text starts.
    // The terminator must already be in place at end for the result to read as a C string.
    char *end = digits + sizeof digits - 1;
    *end = 0;
    EXPECT_EQ(std::string(fixnum_to_string(v, digits, end)), std::to_string(v));
  }
}

TEST_F(Numbers, RangeChecks) {
  // The bounds are inclusive, and a value outside them is reported together with both. They become
  // Lisp integers for that, so INTMAX_MAX appears as a bignum in the signal data below.
  EXPECT_EQ(check_integer_range(make_fixnum(5), 0, 10), 5);
  EXPECT_EQ(check_integer_range(num("-2^63"), INTMAX_MIN, 0), INTMAX_MIN);
  EXPECT_SIGNALS(check_integer_range(make_fixnum(11), 0, 10), "(args-out-of-range 11 0 10)");
  EXPECT_SIGNALS(check_integer_range(num("2^63"), 0, INTMAX_MAX),
                 "(args-out-of-range big 9223372036854775808 0 big 9223372036854775807)");
  EXPECT_SIGNALS(check_integer_range(num("1.0"), 0, 10), "(wrong-type-argument integerp 1.0)");
  EXPECT_EQ(check_uinteger_max(num("2^64-1"), UINTMAX_MAX), UINTMAX_MAX);
  EXPECT_SIGNALS(check_uinteger_max(make_fixnum(-1), 10), "(args-out-of-range -1 0 10)");
  // Negative values are raised to 0, bignums included, whereas a value above INT_MAX signals.
  EXPECT_EQ(check_int_nonnegative(make_fixnum(-5)), 0);
  EXPECT_EQ(check_int_nonnegative(num("-2^70")), 0);
  EXPECT_EQ(check_int_nonnegative(make_fixnum(INT_MAX)), INT_MAX);
  EXPECT_SIGNALS(check_int_nonnegative(num("2^31")), "(args-out-of-range 2147483648 0 2147483647)");
}

// The same error answers a wrong type, a fraction, a wrong sign and a value out of range.
#define NOT_IN_RANGE "(error \"Not an in-range integer, integral float, or cons of integers\")"

TEST_F(Numbers, ConsesAndFloatsAsNativeIntegers) {
  auto cons3 = [](intmax_t hi, intmax_t mid, intmax_t lo) {
    return Fcons(make_fixnum(hi), Fcons(make_fixnum(mid), make_fixnum(lo)));
  };
  // The three-part form (HI MID . LO) stands for HI * 2^40 + MID * 2^16 + LO, with 24 bits for MID
  // and 16 for LO.
  EXPECT_EQ(cons_to_unsigned(cons3(1, 2, 3), UINTMAX_MAX), (uintmax_t(1) << 40) + (2 << 16) + 3);
  EXPECT_EQ(cons_to_unsigned(cons3((1 << 24) - 1, (1 << 24) - 1, 65535), UINTMAX_MAX), UINTMAX_MAX);
  // The two-part form (HI . LO) stands for HI * 2^16 + LO, so a 48-bit HI fills the 64 bits. A
  // proper list (HI LO) reads the same: 1 and 2 give 65538 both ways below.
  EXPECT_EQ(cons_to_unsigned(Fcons(make_fixnum((intmax_t(1) << 48) - 1), make_fixnum(65535)), UINTMAX_MAX),
            UINTMAX_MAX);
  EXPECT_EQ(cons_to_unsigned(Fcons(make_fixnum(1), make_fixnum(2)), UINTMAX_MAX), 65538u);
  EXPECT_EQ(cons_to_unsigned(list2(make_fixnum(1), make_fixnum(2)), UINTMAX_MAX), 65538u);
  // A middle part of 2^24 does not fit the three-part form; the two-part
  // form then finds no fixnum low part.
  EXPECT_SIGNALS(cons_to_unsigned(cons3(1, 1 << 24, 0), UINTMAX_MAX), NOT_IN_RANGE);
  EXPECT_EQ(cons_to_unsigned(num("3.0"), 10), 3u);
  EXPECT_EQ(cons_to_unsigned(num("2^64-1"), UINTMAX_MAX), UINTMAX_MAX);
  EXPECT_SIGNALS(cons_to_unsigned(num("3.5"), 10), NOT_IN_RANGE);
  EXPECT_SIGNALS(cons_to_unsigned(num("-1.0"), 10), NOT_IN_RANGE);
  // This float is exactly 2^64, one past UINTMAX_MAX, and must not be let in because the limit
  // rounds to the same double.
  EXPECT_SIGNALS(cons_to_unsigned(num("18446744073709551616.0"), UINTMAX_MAX), NOT_IN_RANGE);
  EXPECT_SIGNALS(cons_to_unsigned(make_fixnum(11), 10), NOT_IN_RANGE);
  EXPECT_SIGNALS(cons_to_unsigned(make_fixnum(-1), 10), NOT_IN_RANGE);

  // Only the high part carries the sign: -1 with zero lower parts is -2^40. The next two checks
  // reach the ends of the range, where -2^23 * 2^40 is INTMAX_MIN.
  EXPECT_EQ(cons_to_signed(cons3(-1, 0, 0), INTMAX_MIN, INTMAX_MAX), -(intmax_t(1) << 40));
  EXPECT_EQ(cons_to_signed(cons3(-(1 << 23), 0, 0), INTMAX_MIN, INTMAX_MAX), INTMAX_MIN);
  EXPECT_EQ(cons_to_signed(cons3((1 << 23) - 1, (1 << 24) - 1, 65535), INTMAX_MIN, INTMAX_MAX), INTMAX_MAX);
  EXPECT_EQ(cons_to_signed(Fcons(make_fixnum(-1), make_fixnum(0)), INTMAX_MIN, INTMAX_MAX), -65536);
  EXPECT_EQ(cons_to_signed(list2(make_fixnum(-(intmax_t(1) << 47)), make_fixnum(0)), INTMAX_MIN, INTMAX_MAX),
            INTMAX_MIN);
  // HI = 2^23 is beyond the three-part form, so (HI 1 . 5) reads as (HI 1).
  EXPECT_EQ(cons_to_signed(cons3(1 << 23, 1, 5), INTMAX_MIN, INTMAX_MAX), (intmax_t(1) << 39) + 1);
  EXPECT_EQ(cons_to_signed(num("-9223372036854775808.0"), INTMAX_MIN, INTMAX_MAX), INTMAX_MIN);
  EXPECT_EQ(cons_to_signed(num("-2^63"), INTMAX_MIN, INTMAX_MAX), INTMAX_MIN);
  // 2^63 is one past INTMAX_MAX, while -2^63 two checks earlier is exactly INTMAX_MIN and is
  // accepted.
  EXPECT_SIGNALS(cons_to_signed(num("9223372036854775808.0"), INTMAX_MIN, INTMAX_MAX), NOT_IN_RANGE);
  EXPECT_SIGNALS(cons_to_signed(make_fixnum(-6), -5, 5), NOT_IN_RANGE);
  EXPECT_SIGNALS(cons_to_signed(sym_x(), -5, 5), NOT_IN_RANGE);
}

}  // namespace
