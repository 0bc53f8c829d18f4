// Floating-point primitives: elementary functions (IEEE results, never domain
// errors), conversion to float, exponent and mantissa, float rounding, and
// floor/ceiling/round/truncate dividing exactly for any mix of number types.

#include "floatfns.h"

#include <cfloat>
#include <cmath>

#include "alloc.h"
#include "bignum.h"
#include "eval.h"

// Gives the double value of Lisp numbers and divides any mix of fixnum, bignum and float with a
// single rounding. The elementary functions hand a C library function to apply_math, the float
// roundings to round_float, and floor, ceiling, round and truncate each hand rounding_driver a
// matching set for doubles, GMP integers and machine integers. The driver divides two fixnums
// directly and otherwise scales both operands to integers in the shared mpz registers. Those
// registers are scratch space, so each result is made into a Lisp integer before anything else can
// use them.
double extract_float(lisp_object x) {
  CHECK_NUMBER(x);
  if (FLOATP(x)) return XFLOAT_DATA(x);
  if (FIXNUMP(x)) return double(XFIXNUM(x));
  return bignum_to_double(x);
}

static void check_float(lisp_object x) { CHECK_TYPE(FLOATP(x), Qfloatp, x); }

static lisp_object apply_math(double (*fn)(double), lisp_object arg) { return make_float(fn(extract_float(arg))); }

DEFUN("acos", Facos, Sacos, 1, 1, 0, "Return the arc cosine of ARG, in radians.")
(lisp_object arg) { return apply_math(std::acos, arg); }

DEFUN("asin", Fasin, Sasin, 1, 1, 0, "Return the arc sine of ARG, in radians.")
(lisp_object arg) { return apply_math(std::asin, arg); }

DEFUN("atan", Fatan, Satan, 1, 2, 0,
      "Return the arc tangent of Y, in radians.\n"
      "With X as well, return the angle in radians from the x-axis to the\n"
      "point (X, Y).")
(lisp_object y, lisp_object x) {
  if (NILP(x)) return apply_math(std::atan, y);
  double d1 = extract_float(y), d2 = extract_float(x);
  return make_float(std::atan2(d1, d2));
}

DEFUN("cos", Fcos, Scos, 1, 1, 0, "Return the cosine of ARG, an angle in radians.")
(lisp_object arg) { return apply_math(std::cos, arg); }

DEFUN("sin", Fsin, Ssin, 1, 1, 0, "Return the sine of ARG, an angle in radians.")
(lisp_object arg) { return apply_math(std::sin, arg); }

DEFUN("tan", Ftan, Stan, 1, 1, 0, "Return the tangent of ARG, an angle in radians.")
(lisp_object arg) { return apply_math(std::tan, arg); }

DEFUN("exp", Fexp, Sexp, 1, 1, 0, "Return e raised to the power ARG.")
(lisp_object arg) { return apply_math(std::exp, arg); }

DEFUN("sqrt", Fsqrt, Ssqrt, 1, 1, 0, "Return the square root of ARG, as a float.")
(lisp_object arg) { return apply_math(std::sqrt, arg); }

DEFUN("log", Flog, Slog, 1, 2, 0,
      "Return the natural logarithm of ARG, or its logarithm to BASE when given.")
(lisp_object arg, lisp_object base) {
  double d = extract_float(arg);
  if (NILP(base)) return make_float(std::log(d));
  double b = extract_float(base);
  // The dedicated functions are exact where log (d) / log (b) would round.
  if (b == 10.0) return make_float(std::log10(d));
  if (b == 2.0) return make_float(std::log2(d));
  return make_float(std::log(d) / std::log(b));
}

DEFUN("expt", Fexpt, Sexpt, 2, 2, 0,
      "Return ARG1 raised to the power ARG2.\n"
      "The result is an exact integer when both are integers and ARG2 is not\n"
      "negative, else a float.")
(lisp_object arg1, lisp_object arg2) {
  CHECK_NUMBER(arg1);
  CHECK_NUMBER(arg2);
  // An exact result needs an integer base and an exponent of zero or more. (expt 2 10) goes to
  // expt_integer, while (expt 2 -1) falls through to pow and gives 0.5.
  if (INTEGERP(arg1) && (FIXNUMP(arg2) ? XFIXNUM(arg2) >= 0 : BIGNUMP(arg2) && mpz_sgn(bignum_val(arg2)) > 0))
    return expt_integer(arg1, arg2);
  return make_float(std::pow(extract_float(arg1), extract_float(arg2)));
}

DEFUN("float", Ffloat, Sfloat, 1, 1, 0, "Return ARG as a float; a float is returned as it is.")
(lisp_object arg) {
  CHECK_NUMBER(arg);
  return FLOATP(arg) ? arg : make_float(extract_float(arg));
}

DEFUN("abs", Fabs, Sabs, 1, 1, 0, "Return the absolute value of the number ARG.")
(lisp_object arg) {
  CHECK_NUMBER(arg);
  // The fixnum range reaches one further below zero than above it, so the negated lowest fixnum is
  // no fixnum. That is why the result goes through make_int and not make_fixnum.
  if (FIXNUMP(arg)) return XFIXNUM(arg) < 0 ? make_int(-XFIXNUM(arg)) : arg;
  // Testing the sign bit instead of comparing with zero also catches -0.0 and a NaN with its sign
  // set. A float whose sign is clear is returned as the same object.
  if (FLOATP(arg)) return std::signbit(XFLOAT_DATA(arg)) ? make_float(std::fabs(XFLOAT_DATA(arg))) : arg;
  if (mpz_sgn(bignum_val(arg)) > 0) return arg;
  mpz_neg(mpz[0], bignum_val(arg));
  return make_integer_mpz();
}

DEFUN("logb", Flogb, Slogb, 1, 1, 0,
      "Return the binary exponent of ARG as an integer: floor (log2 |ARG|).\n"
      "The value is -infinity (a float) when ARG is zero.")
(lisp_object arg) {
  if (FIXNUMP(arg)) {
    intmax_t n = XFIXNUM(arg);
    if (n == 0) return make_float(-HUGE_VAL);
    // The position of the highest set bit: 10 is binary 1010, has 60 leading zeros in 64 bits, and
    // gives 3. Zero had to be answered above, because __builtin_clzll is undefined for it.
    return make_fixnum(63 - __builtin_clzll(uint64_t(n < 0 ? -n : n)));
  }
  // mpz_sizeinbase ignores the sign and is exact for base 2, so one less than the bit length is
  // the exponent of the magnitude.
  if (BIGNUMP(arg)) return make_fixnum(intmax_t(mpz_sizeinbase(bignum_val(arg), 2)) - 1);
  CHECK_NUMBER(arg);
  double f = XFLOAT_DATA(arg);
  if (f == 0) return make_float(-HUGE_VAL);
  if (std::isinf(f)) return f < 0 ? make_float(HUGE_VAL) : arg;
  if (std::isnan(f)) return arg;
  int e;
  std::frexp(f, &e);  // true exponents for subnormals too
  // frexp keeps its significand from 0.5 up to 1, which puts its exponent one above the floor of
  // the logarithm: 8.0 is 0.5 * 2^4, so e is 4 and the result 3.
  return make_fixnum(e - 1);
}

DEFUN("frexp", Ffrexp, Sfrexp, 1, 1, 0,
      "Split the float X into a significand and a power of two.\n"
      "Return (SGNFCAND . EXP) with X = SGNFCAND * 2^EXP, the magnitude of\n"
      "SGNFCAND being at least 0.5 and below 1.0 unless X is zero.")
(lisp_object x) {
  int e;
  double significand = std::frexp(extract_float(x), &e);
  return Fcons(make_float(significand), make_fixnum(e));
}

DEFUN("ldexp", Fldexp, Sldexp, 2, 2, 0,
      "Return SGNFCAND times 2 to the integer power EXPONENT, as a float.")
(lisp_object sgnfcand, lisp_object exponent) {
  CHECK_FIXNUM(exponent);
  intmax_t e = XFIXNUM(exponent);
  // A plain cast could wrap a huge exponent into a small one. Clamped to the int range, it still
  // drives ldexp to infinity or to zero.
  int clamped = e < INT_MIN ? INT_MIN : e > INT_MAX ? INT_MAX : int(e);
  return make_float(std::ldexp(extract_float(sgnfcand), clamped));
}

DEFUN("copysign", Fcopysign, Scopysign, 2, 2, 0,
      "Return X1 with the sign of X2; both must be floats.")
(lisp_object x1, lisp_object x2) {
  check_float(x1);
  check_float(x2);
  double f1 = XFLOAT_DATA(x1), f2 = XFLOAT_DATA(x2);
  return std::signbit(f1) == std::signbit(f2) ? x1 : make_float(-f1);
}

DEFUN("isnan", Fisnan, Sisnan, 1, 1, 0, "Return t if the float X is a NaN, else nil.")
(lisp_object x) {
  check_float(x);
  return std::isnan(XFLOAT_DATA(x)) ? Qt : Qnil;
}

static lisp_object round_float(double (*fn)(double), lisp_object arg) {
  check_float(arg);
  return make_float(fn(XFLOAT_DATA(arg)));
}

DEFUN("ffloor", Fffloor, Sffloor, 1, 1, 0,
      "Round the float ARG down to a whole number, returned as a float.")
(lisp_object arg) { return round_float(std::floor, arg); }

DEFUN("fceiling", Ffceiling, Sfceiling, 1, 1, 0,
      "Round the float ARG up to a whole number, returned as a float.")
(lisp_object arg) { return round_float(std::ceil, arg); }

DEFUN("fround", Ffround, Sfround, 1, 1, 0,
      "Round the float ARG to the nearest whole number, returned as a float.\n"
      "A value halfway between two goes to the even one.")
(lisp_object arg) { return round_float(std::rint, arg); }

DEFUN("ftruncate", Fftruncate, Sftruncate, 1, 1, 0,
      "Round the float ARG toward zero to a whole number, returned as a float.")
(lisp_object arg) { return round_float(std::trunc, arg); }

lisp_object fmod_float(lisp_object x, lisp_object y) {
  double f1 = extract_float(x), f2 = extract_float(y);
  double f = std::fmod(f1, f2);  // NaN for a zero Y
  // fmod gives the remainder the sign of X, and adding Y moves it to the sign of Y: for -7 and 3
  // it returns -1, which becomes 2. A zero remainder is left alone, since adding Y would turn it
  // into Y.
  if (f != 0 && (f < 0) != (f2 < 0)) f += f2;
  return make_float(f);
}

// --- Integer rounding with exact division ------------------------------------------

int double_integer_scale(double d) {
  // A NaN ranks one above an infinity, and both rank above the largest finite scale.
  // rounding_driver can thus answer 0 for a finite number over an infinity, while a NaN goes on to
  // the overflow error in rescale_for_division.
  if (std::isnan(d)) return DBL_MANT_DIG - DBL_MIN_EXP + 2;
  if (std::isinf(d)) return DBL_MANT_DIG - DBL_MIN_EXP + 1;
  int exponent = std::ilogb(d);
  if (d == 0 || exponent < DBL_MIN_EXP - 1) return DBL_MANT_DIG - DBL_MIN_EXP;  // zero, subnormal: 1074
  // The scale moves the lowest bit of the 53-bit significand to the units place. 0.5 has exponent
  // -1 and gives 53; 2^60 gives -8, a division by 2^8 that loses nothing.
  return DBL_MANT_DIG - 1 - exponent;
}

// N as a GMP integer multiplied by 2^SCALE: a float exactly through its own
// scale NSCALE, in TMP when it had to be built.
static mpz_srcptr rescale_for_division(lisp_object n, mpz_ptr tmp, int nscale, int scale) {
  mpz_srcptr z;
  if (FLOATP(n)) {
    if (nscale > DBL_MANT_DIG - DBL_MIN_EXP) overflow_error();  // infinite or NaN
    // The scaled value stays below 2^53 in magnitude, so scalbn cannot overflow here and mpz_set_d
    // takes the whole of it.
    mpz_set_d(tmp, std::scalbn(XFLOAT_DATA(n), nscale));                // exact: an integer now
    z = tmp;
  } else {
    z = bignum_integer(tmp, n);
  }
  // Brings N from its own scale up to the common one, which must not be smaller. For 3 divided by
  // 0.5 the common scale is 53: 3 becomes 3 * 2^53, 0.5 is already 2^52, and the quotient is 6.
  if (nscale < scale) {
    rerid_mpz_mul_2exp(tmp, z, uintmax_t(scale - nscale));
    z = tmp;
  }
  return z;
}

using double_round_fn = double (*)(double);
using bignum_divide_fn = void (*)(mpz_ptr, mpz_srcptr, mpz_srcptr);
using fixnum_divide_fn = intmax_t (*)(intmax_t, intmax_t);

static lisp_object rounding_driver(lisp_object n, lisp_object d, double_round_fn double_round,
                                   bignum_divide_fn bignum_divide, fixnum_divide_fn fixnum_divide) {
  CHECK_NUMBER(n);
  if (NILP(d)) {
    if (!FLOATP(n)) return n;
    double f = XFLOAT_DATA(n);
    // truncate passes no function for doubles and leaves dropping the fraction to
    // double_to_integer; the other three hand it a value that is already whole.
    return double_to_integer(double_round ? double_round(f) : f);
  }
  CHECK_NUMBER(d);
  // Integer division by zero is undefined in C++ and a fault in GMP, so a zero divisor, -0.0
  // included, signals arith-error before either kind of division is reached.
  if (FIXNUMP(d) ? XFIXNUM(d) == 0 : FLOATP(d) && XFLOAT_DATA(d) == 0) xsignal0(Qarith_error);
  // The lowest fixnum divided by -1 lies one past the fixnum range, hence make_int for the
  // quotient.
  if (FIXNUMP(n) && FIXNUMP(d)) return make_int(fixnum_divide(XFIXNUM(n), XFIXNUM(d)));

  // Scale both to integers by one power of two, so that the integer quotient
  // is the exact real quotient.
  int nscale = FLOATP(n) ? double_integer_scale(XFLOAT_DATA(n)) : 0;
  int dscale = FLOATP(d) ? double_integer_scale(XFLOAT_DATA(d)) : 0;
  const int infinite_scale = DBL_MANT_DIG - DBL_MIN_EXP + 1;
  if (nscale < dscale && dscale == infinite_scale) return make_fixnum(0);  // finite / infinite
  int scale = nscale < dscale ? dscale : nscale;
  // The numerator may live in mpz[0] and the denominator in mpz[1], so the two calls need
  // different registers. The quotient then overwrites mpz[0], which GMP allows for an operand, and
  // rounddiv_q takes mpz[2] and mpz[3] as scratch.
  mpz_srcptr num = rescale_for_division(n, mpz[0], nscale, scale);
  mpz_srcptr den = rescale_for_division(d, mpz[1], dscale, scale);
  bignum_divide(mpz[0], num, den);
  return make_integer_mpz();
}

// A/B rounded down, up and toward zero.
static intmax_t floor2(intmax_t a, intmax_t b) {
  intmax_t q = a / b, r = a % b;
  // C++ division drops the fraction toward zero, so a quotient that is negative and inexact must
  // go one down: -7 / 2 gives q = -3 and r = -1, and the result is -4.
  return q - (r != 0 && (r < 0) != (b < 0));
}

static intmax_t ceiling2(intmax_t a, intmax_t b) {
  intmax_t q = a / b, r = a % b;
  // The mirror of floor2: an inexact positive quotient goes one up. 7 / 2 gives 3 and becomes 4,
  // while -7 / 2 stays at -3.
  return q + (r != 0 && (r < 0) == (b < 0));
}

static intmax_t truncate2(intmax_t a, intmax_t b) { return a / b; }

// Nearest integer to A/B, ties to even.
static intmax_t round2(intmax_t a, intmax_t b) {
  intmax_t q = a / b, r = a % b;
  intmax_t abs_r = r < 0 ? -r : r, abs_b = b < 0 ? -b : b;
  // Keeps q when the remainder is under half of the divisor, or exactly half with q even. For 5 /
  // 2, 2 - 1 >= 1 + 0 holds and 2 stays; for 7 / 2, 1 >= 1 + 1 fails and 3 becomes 4. Comparing
  // the gap with |r| avoids doubling |r|.
  if (abs_b - abs_r >= abs_r + (q & 1)) return q;
  // The remainder has the sign of the dividend, so equal signs of r and b mean a positive
  // quotient. The step goes away from zero: -7 / 2 moves from -3 to -4.
  return (b < 0) == (r < 0) ? q + 1 : q - 1;
}

// The same rule as round2 on GMP integers; Q may be the register N lives in.
static void rounddiv_q(mpz_ptr q, mpz_srcptr n, mpz_srcptr d) {
  mpz_ptr r = mpz[2], gap = mpz[3];
  // Q may be the register of N, so N must not be read after this call. The sign comparison below
  // likewise has to come before mpz_abs wipes the sign of the remainder.
  mpz_tdiv_qr(q, r, n, d);
  bool same_sign = (mpz_sgn(r) < 0) == (mpz_sgn(d) < 0);
  mpz_abs(r, r);
  mpz_abs(gap, d);
  mpz_sub(gap, gap, r);  // |d| - |r|
  int c = mpz_cmp(gap, r);
  if (c < 0 || (c == 0 && mpz_odd_p(q))) {
    if (same_sign)
      mpz_add_ui(q, q, 1);
    else
      mpz_sub_ui(q, q, 1);
  }
}

DEFUN("floor", Ffloor, Sfloor, 1, 2, 0,
      "Round ARG down to an integer; with DIVISOR, round ARG/DIVISOR down.")
(lisp_object arg, lisp_object divisor) { return rounding_driver(arg, divisor, std::floor, mpz_fdiv_q, floor2); }

DEFUN("ceiling", Fceiling, Sceiling, 1, 2, 0,
      "Round ARG up to an integer; with DIVISOR, round ARG/DIVISOR up.")
(lisp_object arg, lisp_object divisor) { return rounding_driver(arg, divisor, std::ceil, mpz_cdiv_q, ceiling2); }

DEFUN("round", Fround, Sround, 1, 2, 0,
      "Round ARG, or ARG/DIVISOR when DIVISOR is given, to the nearest integer.\n"
      "A value halfway between two goes to the even one.")
(lisp_object arg, lisp_object divisor) { return rounding_driver(arg, divisor, std::rint, rounddiv_q, round2); }

DEFUN("truncate", Ftruncate, Struncate, 1, 2, 0,
      "Round ARG, or ARG/DIVISOR when DIVISOR is given, toward zero to an integer.")
(lisp_object arg, lisp_object divisor) { return rounding_driver(arg, divisor, nullptr, mpz_tdiv_q, truncate2); }

void syms_of_floatfns() {
  DEFSYM(Qfloatp, "floatp");
  DEFSYM(Qnumberp, "numberp");
  DEFSYM(Qfixnump, "fixnump");
  DEFSYM(Qarith_error, "arith-error");
  DEFSYM(Qoverflow_error, "overflow-error");

}
