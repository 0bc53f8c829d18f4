// Floating-point primitives: integer rounding with divisors of every type
// (exact, ties to even), float rounding, expt, log with a base, logb, abs,
// the IEEE results of out-of-domain arguments, and the type errors.
#include <gtest/gtest.h>

#include <cmath>

#include "alloc.h"
#include "bignum.h"
#include "floatfns.h"
#include "lisp_world.h"
#include "number_text.h"

namespace {

// Runs the numeric primitives on operands written as text and compares the printed results, so one
// table row can mix fixnums, bignums and floats. The constants below wrap each primitive as a
// many_fn; check_cases and calln pass the operand texts through it, while num and show turn text
// into an object and back for direct calls. In expected texts the prefix "big" marks a bignum, so
// a row checks the representation of an integer as well as its value. Every test needs the Lisp
// world to exist first, which the fixture's setup provides. EXPECT_SIGNALS compares the printed
// error with its data.
class Floats : public ::testing::Test {
 protected:
  void SetUp() override { ensure_lisp_world(); }
};

// These accept one or two operands through the same wrapper, so a row may leave out the divisor.
const many_fn floor_ = OPTIONAL_SECOND(Ffloor), ceiling = OPTIONAL_SECOND(Fceiling), round_ = OPTIONAL_SECOND(Fround),
              truncate = OPTIONAL_SECOND(Ftruncate);
const many_fn ffloor = ONE_ARG(Fffloor), fceiling = ONE_ARG(Ffceiling), fround = ONE_ARG(Ffround),
              ftruncate = ONE_ARG(Fftruncate);
// Two kinds are mixed here: log_ and atan_ may be called with one operand, the others need both.
const many_fn expt = TWO_ARGS(Fexpt), log_ = OPTIONAL_SECOND(Flog), atan_ = OPTIONAL_SECOND(Fatan),
              ldexp_ = TWO_ARGS(Fldexp), copysign_ = TWO_ARGS(Fcopysign), mod = TWO_ARGS(Fmod);
const many_fn abs_ = ONE_ARG(Fabs), float_ = ONE_ARG(Ffloat), logb_ = ONE_ARG(Flogb), frexp_ = ONE_ARG(Ffrexp),
              sqrt_ = ONE_ARG(Fsqrt), exp_ = ONE_ARG(Fexp), sin_ = ONE_ARG(Fsin), cos_ = ONE_ARG(Fcos),
              tan_ = ONE_ARG(Ftan), asin_ = ONE_ARG(Fasin), acos_ = ONE_ARG(Facos), isnan_ = ONE_ARG(Fisnan);

TEST_F(Floats, FixnumDivisionRoundsEachWay) {
  // -7/2 is -3.5, so floor gives -4, ceiling and truncate -3, and round takes the even neighbour
  // -4. Fixnums run from -2^61 to 2^61-1, so -2^61 divided by -1 is the one fixnum quotient that
  // must become a bignum.
  check_cases({
      {"floor", floor_, {"-7", "2"}, "-4"},
      {"ceiling", ceiling, {"-7", "2"}, "-3"},
      {"truncate", truncate, {"-7", "2"}, "-3"},
      {"round", round_, {"-7", "2"}, "-4"},
      {"round", round_, {"5", "2"}, "2"},
      {"round", round_, {"7", "2"}, "4"},
      {"round", round_, {"-5", "2"}, "-2"},
      {"round", round_, {"7", "-2"}, "-4"},
      {"round", round_, {"8", "3"}, "3"},
      {"floor", floor_, {"7", "-2"}, "-4"},
      {"ceiling", ceiling, {"7", "2"}, "4"},
      {"ceiling", ceiling, {"-8", "2"}, "-4"},
      {"floor", floor_, {"-2^61", "-1"}, "big 2305843009213693952"},
      {"truncate", truncate, {"-2^61", "-1"}, "big 2305843009213693952"},
  });
}

TEST_F(Floats, OneArgumentRoundsFloatsAndPassesIntegers) {
  // Integers come back unchanged, even 2^70, while a float as large as 1e20 has to turn into a
  // bignum. The ceiling of -0.5 is the integer 0, which has no sign to keep.
  check_cases({
      {"round", round_, {"2.5"}, "2"},
      {"round", round_, {"3.5"}, "4"},
      {"round", round_, {"-2.5"}, "-2"},
      {"floor", floor_, {"-0.5"}, "-1"},
      {"ceiling", ceiling, {"-0.5"}, "0"},
      {"truncate", truncate, {"-1.5"}, "-1"},
      {"floor", floor_, {"1e20"}, "big 100000000000000000000"},
      {"floor", floor_, {"2^70"}, "big 1180591620717411303424"},
      {"round", round_, {"-7"}, "-7"},
  });
}

TEST_F(Floats, DivisionIsExactForEveryMixOfTypes) {
  // Going through doubles would fail here: 2^70+1 would round to 2^70, and 2^71+1 over -2^70 would
  // give -2 where the exact floor is -3. 1e-320 is stored as 2024 times the smallest subnormal,
  // hence 2024 and not the 2000 that the decimal texts suggest. A finite number over an infinity
  // counts as zero, so floor of -5 over inf is 0, yet -1.0 over 2^70 is a real negative fraction
  // and floors to -1.
  check_cases({
      {"floor", floor_, {"7.5", "2"}, "3"},
      {"round", round_, {"5.0", "2"}, "2"},
      {"round", round_, {"7", "2.0"}, "4"},
      {"ceiling", ceiling, {"7", "2.5"}, "3"},
      {"floor", floor_, {"-7", "2.5"}, "-3"},
      {"truncate", truncate, {"-7.5", "-2.5"}, "3"},
      // 2^70 / 3 = 393530540239137101141.33...
      {"floor", floor_, {"-2^70", "3"}, "big -393530540239137101142"},
      {"ceiling", ceiling, {"2^70", "3"}, "big 393530540239137101142"},
      {"round", round_, {"2^70", "3"}, "big 393530540239137101141"},
      {"truncate", truncate, {"-2^70", "3"}, "big -393530540239137101141"},
      // Halves go to the even neighbour.
      {"round", round_, {"2^70+1", "2"}, "big 590295810358705651712"},
      {"round", round_, {"2^70+3", "2"}, "big 590295810358705651714"},
      {"round", round_, {"-2^70-1", "2"}, "big -590295810358705651712"},
      {"round", round_, {"-2^70-3", "2"}, "big -590295810358705651714"},
      {"round", round_, {"-2^70-3", "-2"}, "big 590295810358705651714"},
      {"floor", floor_, {"2^71", "-2^70"}, "-2"},
      {"floor", floor_, {"2^71+1", "-2^70"}, "-3"},
      {"round", round_, {"5", "2^70"}, "0"},
      {"floor", floor_, {"1.0", "2^70"}, "0"},
      {"floor", floor_, {"-1.0", "2^70"}, "-1"},
      {"ceiling", ceiling, {"1.0", "2^70"}, "1"},
      {"round", round_, {"2^70", "0.5"}, "big 2361183241434822606848"},
      // Subnormals: the smallest one over twice it is exactly one half.
      {"floor", floor_, {"5e-324", "1e-323"}, "0"},
      {"round", round_, {"5e-324", "1e-323"}, "0"},
      {"ceiling", ceiling, {"5e-324", "1e-323"}, "1"},
      {"round", round_, {"1.5e-323", "1e-323"}, "2"},
      {"floor", floor_, {"1e-320", "5e-324"}, "2024"},
      {"floor", floor_, {"5", "inf"}, "0"},
      {"floor", floor_, {"-5", "inf"}, "0"},
      {"ceiling", ceiling, {"5", "-inf"}, "0"},
  });
}

TEST_F(Floats, LargeFloatDividendIsNotRoundedFirst) {
  for (unsigned long divisor : {3ul, 7ul}) {
    // The exact integer value of 1e300, divided by DIVISOR.
    mpz_set_d(mpz[0], 1e300);
    // The division rounds down, as Ffloor does. The quotient must stay in mpz[0], because
    // make_integer_mpz takes no argument and builds its result from there.
    mpz_fdiv_q_ui(mpz[0], mpz[0], divisor);
    std::string exact = show(make_integer_mpz());
    lisp_object d = make_fixnum(intmax_t(divisor));
    EXPECT_EQ(show(Ffloor(num("1e300"), d)), exact) << divisor;
    // Without this check the test could pass even if the primitive divided as doubles and then
    // rounded. No such difference is claimed for 3.
    if (divisor == 7) {  // here the quotient of doubles is off
      EXPECT_NE(show(double_to_integer(std::floor(1e300 / 7))), exact);
    }
  }
}

TEST_F(Floats, RoundingSignalsForZeroDivisorsAndNonFiniteValues) {
  // Zero divisors of either type and either sign give arith-error. An infinite dividend or a NaN
  // gives overflow-error, also when both operands are infinite.
  EXPECT_SIGNALS(calln(floor_, {"5", "0"}), "(arith-error)");
  EXPECT_SIGNALS(calln(floor_, {"5", "0.0"}), "(arith-error)");
  EXPECT_SIGNALS(calln(round_, {"2^70", "-0.0"}), "(arith-error)");
  EXPECT_SIGNALS(calln(ceiling, {"1.5", "0"}), "(arith-error)");
  EXPECT_SIGNALS(calln(floor_, {"inf"}), "(overflow-error)");
  EXPECT_SIGNALS(calln(floor_, {"nan"}), "(overflow-error)");
  EXPECT_SIGNALS(calln(truncate, {"-inf"}), "(overflow-error)");
  EXPECT_SIGNALS(calln(floor_, {"inf", "2"}), "(overflow-error)");
  EXPECT_SIGNALS(calln(floor_, {"2", "nan"}), "(overflow-error)");
  EXPECT_SIGNALS(calln(floor_, {"inf", "inf"}), "(overflow-error)");
  EXPECT_SIGNALS(Fround(Qerror, Qnil), "(wrong-type-argument numberp error)");
  EXPECT_SIGNALS(Ffloor(make_fixnum(1), Qerror), "(wrong-type-argument numberp error)");
}

TEST_F(Floats, FloatRoundingToFloats) {
  // The result stays a float and keeps its sign: fceiling of -0.5 is -0.0, where ceiling gives the
  // integer 0.
  check_cases({
      {"ffloor", ffloor, {"-1.5"}, "-2.0"},
      {"fceiling", fceiling, {"-1.5"}, "-1.0"},
      {"fround", fround, {"2.5"}, "2.0"},
      {"fround", fround, {"-2.5"}, "-2.0"},
      {"fround", fround, {"3.5"}, "4.0"},
      {"ftruncate", ftruncate, {"-1.5"}, "-1.0"},
      {"fceiling", fceiling, {"-0.5"}, "-0.0"},
  });
  // Integers are refused here, fixnum or bignum, although the integer-valued roundings accept
  // them.
  EXPECT_SIGNALS(Fffloor(make_fixnum(1)), "(wrong-type-argument floatp 1)");
  EXPECT_SIGNALS(Ffround(num("2^70")), "(wrong-type-argument floatp big 1180591620717411303424)");
}

TEST_F(Floats, ExptStaysExactOnlyForNonNegativeIntegerPowers) {
  // A negative or float exponent gives a float, even with integer operands. Bases 0, 1 and -1 have
  // small results for any exponent, so a bignum exponent must work for them; for -1 only its
  // parity counts, giving 1 for 2^70 and -1 for 2^70+1. 2^61 is just past the fixnums, while
  // (-2)^61 is the lowest fixnum and prints without "big".
  check_cases({
      {"expt", expt, {"2", "-1"}, "0.5"},
      {"expt", expt, {"2", "10"}, "1024"},
      {"expt", expt, {"2.0", "10"}, "1024.0"},
      {"expt", expt, {"2", "0"}, "1"},
      {"expt", expt, {"0", "0"}, "1"},
      {"expt", expt, {"0", "5"}, "0"},
      {"expt", expt, {"0", "2^70"}, "0"},
      {"expt", expt, {"1", "2^70"}, "1"},
      {"expt", expt, {"-1", "2^70"}, "1"},
      {"expt", expt, {"-1", "2^70+1"}, "-1"},
      {"expt", expt, {"-2", "3"}, "-8"},
      {"expt", expt, {"2", "61"}, "big 2305843009213693952"},
      {"expt", expt, {"-2", "61"}, "-2305843009213693952"},
      {"expt", expt, {"-3", "41"}, "big -36472996377170786403"},
      {"expt", expt, {"2^70", "2"}, "big 1393796574908163946345982392040522594123776"},
      {"expt", expt, {"4", "0.5"}, "2.0"},
      {"expt", expt, {"2^70", "-1"}, "8.470329472543003e-22"},
  });
  // Three sizes of exponent must end in the same error: 2^70 exceeds 64 bits, 2^62 is a bignum
  // that fits in 64 bits, and 100000 is an ordinary fixnum.
  EXPECT_SIGNALS(calln(expt, {"2", "2^70"}), "(overflow-error)");
  EXPECT_SIGNALS(calln(expt, {"2", "2^62"}), "(overflow-error)");
  EXPECT_SIGNALS(calln(expt, {"2", "100000"}), "(overflow-error)");  // beyond integer-width
  EXPECT_SIGNALS(Fexpt(Qerror, make_fixnum(1)), "(wrong-type-argument numberp error)");
}

TEST_F(Floats, LogarithmsWithABase) {
  // Bignums are converted to double first: 2^1000 still fits, but 2^1100 exceeds the largest
  // double and becomes infinity, as does its logarithm.
  check_cases({
      {"log", log_, {"1"}, "0.0"},
      {"log", log_, {"8", "2"}, "3.0"},
      {"log", log_, {"8", "2.0"}, "3.0"},
      // log (1000) / log (10) would be 2.9999999999999996.
      {"log", log_, {"1000", "10"}, "3.0"},
      {"log", log_, {"1e-300", "10.0"}, "-300.0"},
      {"log", log_, {"2^1000", "2"}, "1000.0"},
      {"log", log_, {"0"}, "-inf"},
      {"log", log_, {"2^1100"}, "inf"},
  });
  // Base 3 gets a tolerance, unlike the exact results expected for bases 2 and 10.
  EXPECT_NEAR(XFLOAT_DATA(calln(log_, {"81", "3"})), 4.0, 1e-15);
  // A NaN's printed form can carry a sign that the math library does not fix, so the value is
  // tested instead of its text.
  EXPECT_TRUE(std::isnan(XFLOAT_DATA(calln(log_, {"-1"}))));
}

TEST_F(Floats, ElementaryFunctionsGiveIEEEResults) {
  // Overflow gives inf and no error, as for exp of 1000. With two operands atan takes y before x:
  // 0 and -1 give pi, -1 and 0 give minus half pi.
  check_cases({
      {"sqrt", sqrt_, {"4"}, "2.0"},
      {"sqrt", sqrt_, {"2^70"}, "34359738368.0"},
      {"exp", exp_, {"0"}, "1.0"},
      {"exp", exp_, {"1000"}, "inf"},
      {"sin", sin_, {"0"}, "0.0"},
      {"cos", cos_, {"0"}, "1.0"},
      {"tan", tan_, {"-0.0"}, "-0.0"},
      {"asin", asin_, {"1"}, "1.5707963267948966"},
      {"acos", acos_, {"-1"}, "3.141592653589793"},
      {"atan", atan_, {"1"}, "0.7853981633974483"},
      {"atan", atan_, {"1", "1"}, "0.7853981633974483"},
      {"atan", atan_, {"0", "-1"}, "3.141592653589793"},
      {"atan", atan_, {"-1", "0"}, "-1.5707963267948966"},
  });
  EXPECT_TRUE(std::isnan(XFLOAT_DATA(calln(sqrt_, {"-1"}))));
  EXPECT_TRUE(std::isnan(XFLOAT_DATA(calln(acos_, {"2"}))));
  EXPECT_SIGNALS(Fsin(Qerror), "(wrong-type-argument numberp error)");
  EXPECT_SIGNALS(Fatan(make_fixnum(1), Qt), "(wrong-type-argument numberp t)");
}

TEST_F(Floats, AbsAndFloatReturnTheArgumentWhenNothingChanges) {
  check_cases({
      {"abs", abs_, {"-5"}, "5"},
      {"abs", abs_, {"-0.0"}, "0.0"},
      {"abs", abs_, {"-nan"}, "nan"},
      {"abs", abs_, {"-2^61"}, "big 2305843009213693952"},
      {"abs", abs_, {"-2^70"}, "big 1180591620717411303424"},
      {"float", float_, {"3"}, "3.0"},
      {"float", float_, {"2^64-1"}, "1.8446744073709552e+19"},
  });
  for (const char *same : {"1.5", "0.0", "nan", "2^70", "7"}) {
    lisp_object x = num(same);
    // This compares objects, not numbers: the argument itself must come back without a new
    // allocation, which is also why "nan" can pass.
    EXPECT_EQ(Fabs(x), x) << same;
  }
  lisp_object f = num("1.5");
  EXPECT_EQ(Ffloat(f), f);
  EXPECT_SIGNALS(Fabs(Qerror), "(wrong-type-argument numberp error)");
  EXPECT_SIGNALS(Ffloat(Qerror), "(wrong-type-argument numberp error)");
}

TEST_F(Floats, BinaryExponents) {
  // For finite nonzero input logb is the integer floor of the base-2 logarithm of the magnitude.
  // 1.0e-320 is 2024 * 2^-1074, and 2024 lies between 2^10 and 2^11, so the result is 10 - 1074 =
  // -1064. The ldexp exponents 2^61-1 and -2^61 do not fit an int; cut to 32 bits they would
  // become -1 and 0, giving 0.5 and 1.0 in place of inf and 0.0.
  check_cases({
      {"logb", logb_, {"0"}, "-inf"},
      {"logb", logb_, {"0.0"}, "-inf"},
      {"logb", logb_, {"-0.0"}, "-inf"},
      {"logb", logb_, {"8"}, "3"},
      {"logb", logb_, {"-8"}, "3"},
      {"logb", logb_, {"7"}, "2"},
      {"logb", logb_, {"-2^61"}, "61"},
      {"logb", logb_, {"2^70"}, "70"},
      {"logb", logb_, {"-2^70-1"}, "70"},
      {"logb", logb_, {"10.5"}, "3"},
      {"logb", logb_, {"1.0e-320"}, "-1064"},
      {"logb", logb_, {"-inf"}, "inf"},
      {"frexp", frexp_, {"8.0"}, "(0.5 . 4)"},
      {"frexp", frexp_, {"-3"}, "(-0.75 . 2)"},
      {"frexp", frexp_, {"0"}, "(0.0 . 0)"},
      {"ldexp", ldexp_, {"1.0", "10"}, "1024.0"},
      {"ldexp", ldexp_, {"3", "-1"}, "1.5"},
      {"ldexp", ldexp_, {"1.0", "2^61-1"}, "inf"},
      {"ldexp", ldexp_, {"1.0", "-2^61"}, "0.0"},
  });
  for (const char *same : {"inf", "nan"}) {
    lisp_object x = num(same);
    EXPECT_EQ(Flogb(x), x) << same;
  }
  EXPECT_SIGNALS(Flogb(Qerror), "(wrong-type-argument numberp error)");
  EXPECT_SIGNALS(Fldexp(num("1.0"), num("1.0")), "(wrong-type-argument fixnump 1.0)");
  EXPECT_SIGNALS(Fldexp(num("1.0"), num("2^70")), "(wrong-type-argument fixnump big 1180591620717411303424)");
}

TEST_F(Floats, SignsAndNaNs) {
  // The result of mod takes the sign of the divisor: 5.5 leaves 1.5 over 2, and adding -2 gives
  // -0.5.
  check_cases({
      {"copysign", copysign_, {"1.0", "-0.0"}, "-1.0"},
      {"copysign", copysign_, {"-nan", "1.0"}, "nan"},
      {"isnan", isnan_, {"nan"}, "t"},
      {"isnan", isnan_, {"-nan"}, "t"},
      {"isnan", isnan_, {"inf"}, "nil"},
      {"mod", mod, {"5.5", "-2"}, "-0.5"},
      {"mod", mod, {"-5.5", "2"}, "0.5"},
      {"mod", mod, {"2^70", "3.0"}, "1.0"},
  });
  lisp_object one = num("1.0");
  // When the signs already agree, the first argument itself is returned.
  EXPECT_EQ(Fcopysign(one, num("2.0")), one);
  EXPECT_SIGNALS(Fcopysign(make_fixnum(1), num("2.0")), "(wrong-type-argument floatp 1)");
  EXPECT_SIGNALS(Fcopysign(one, make_fixnum(2)), "(wrong-type-argument floatp 2)");
  EXPECT_SIGNALS(Fisnan(make_fixnum(1)), "(wrong-type-argument floatp 1)");
}

TEST_F(Floats, IntegerScaleOfDoubles) {
  struct {
    double d;
    int scale;
  } cases[] = {
      {1.0, 52},   {-1.5, 52},      {0x1p53, -1},     {1e300, -944},    {0.0, 1074},
      {-0.0, 1074}, {5e-324, 1074}, {0x1p-1022, 1074}, {HUGE_VAL, 1075}, {NAN, 1076},
  };
  // For finite values, d times 2^scale is an integer, with 2^-scale the spacing of doubles at d.
  // 1.0 has 52 fraction bits, so 52; 1e300 is a multiple of 2^944, so -944. Zeros and subnormals
  // share the finite maximum 1074, which leaves 1075 for infinity and 1076 for NaN.
  for (auto c : cases) EXPECT_EQ(double_integer_scale(c.d), c.scale) << c.d;
}

TEST_F(Floats, ExtractFloatConvertsEveryNumber) {
  EXPECT_EQ(extract_float(make_fixnum(-3)), -3.0);
  // 2^64-1 needs 64 significant bits, so conversion rounds it up to 2^64.
  EXPECT_EQ(extract_float(num("2^64-1")), 0x1p64);
  EXPECT_EQ(extract_float(num("0.25")), 0.25);
  EXPECT_SIGNALS(extract_float(Qerror), "(wrong-type-argument numberp error)");
}

}  // namespace
