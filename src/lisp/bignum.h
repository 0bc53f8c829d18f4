// Lisp integers of any size: the bignum record and its invariants, the shared
// GMP registers, conversions between Lisp integers, native integers, doubles
// and text, and the integer arithmetic and exact comparisons behind + - * / ...
#pragma once

#include "object.h"

// Five temporaries shared by integer and time arithmetic.  mpz[0] is the
// result register (make_integer_mpz reads it), mpz[1] holds a fixnum operand
// of a bignum operation; the others are scratch for multi-step operations.
extern mpz_t mpz[5];

// --- Start-up and the collector --------------------------------------------
void init_bignum();                      // integer-width := 65536, GMP memory hooks, registers
void free_bignum_limbs(lisp_bignum *b);  // the sweep's clean-up of a dead bignum
void syms_of_bignum();

// --- Construction and normalisation -----------------------------------------
// The Lisp integer equal to mpz[0] (a fixnum when it fits); the register's
// digits move into the new bignum.  Signals overflow-error beyond integer-width.
lisp_object make_integer_mpz();
// A bignum taking over mpz[0], whose magnitude has BITS bits; overflow-error
// when BITS exceeds max (integer-width, 128).
lisp_object make_bignum_bits(size_t bits);
lisp_object make_bignum();                      // make_bignum_bits with mpz[0]'s own width
lisp_object make_bigint(intmax_t n);            // always a bignum: for N outside fixnum range
lisp_object make_biguint(uintmax_t n);          // always a bignum
lisp_object make_neg_biguint(uintmax_t n);      // always a bignum equal to -N
lisp_object make_bignum_str(const char *num, int base);  // always a bignum: digits in BASE
lisp_object double_to_integer(double d);        // truncated toward zero; overflow-error for NaN, infinities

inline lisp_object make_int(intmax_t n) { return FIXNUM_OVERFLOW_P(n) ? make_bigint(n) : make_fixnum(n); }
inline lisp_object make_uint(uintmax_t n) {
  return n <= uintmax_t(MOST_POSITIVE_FIXNUM) ? make_fixnum(intmax_t(n)) : make_biguint(n);
}

void mpz_set_intmax_slow(mpz_ptr z, intmax_t v);
void mpz_set_uintmax_slow(mpz_ptr z, uintmax_t v);
inline void mpz_set_intmax(mpz_ptr z, intmax_t v) {
  if constexpr (sizeof(long) >= sizeof(intmax_t))
    mpz_set_si(z, long(v));
  else
    mpz_set_intmax_slow(z, v);
}
inline void mpz_set_uintmax(mpz_ptr z, uintmax_t v) {
  if constexpr (sizeof(unsigned long) >= sizeof(uintmax_t))
    mpz_set_ui(z, static_cast<unsigned long>(v));
  else
    mpz_set_uintmax_slow(z, v);
}

inline mpz_srcptr bignum_val(lisp_object b) { return XBIGNUM(b)->value; }
// The GMP integer of the Lisp integer I: a bignum's own, or TMP loaded with a fixnum.
inline mpz_srcptr bignum_integer(mpz_ptr tmp, lisp_object i) {
  if (FIXNUMP(i)) {
    mpz_set_intmax(tmp, XFIXNUM(i));
    return tmp;
  }
  return bignum_val(i);
}

// --- Conversion out ---------------------------------------------------------
bool mpz_to_intmax(mpz_srcptr z, intmax_t *out);    // true when Z fits a signed 64-bit integer
bool mpz_to_uintmax(mpz_srcptr z, uintmax_t *out);  // true when 0 <= Z < 2^64
intmax_t bignum_to_intmax(lisp_object b);           // the value, or 0 when it does not fit
uintmax_t bignum_to_uintmax(lisp_object b);         // the value, or 0 when negative or too large
double mpz_get_d_rounded(mpz_srcptr z);             // nearest double (infinity beyond the range)
double bignum_to_double(lisp_object b);
ptrdiff_t bignum_bufsize(lisp_object b, int base);  // bytes bignum_to_c_string may need, NUL included
// Digits of B in |BASE| (upper-case letters for a negative BASE), "-" when
// negative, NUL-terminated; returns the length before the NUL.
ptrdiff_t bignum_to_c_string(char *buf, ptrdiff_t size, lisp_object b, int base);
lisp_object bignum_to_string(lisp_object b, int base);  // the same text as a new unibyte string
// Write N's decimal digits ending just before END; returns where they start.
char *fixnum_to_string(intmax_t n, char *buffer, char *end);

// --- Argument checks and native conversions ------------------------------------
// X's value when X is an integer within LO..HI; wrong-type-argument integerp,
// else args-out-of-range (X LO HI).
intmax_t check_integer_range(lisp_object x, intmax_t lo, intmax_t hi);
uintmax_t check_uinteger_max(lisp_object x, uintmax_t max);  // 0..MAX; data (X 0 MAX)
int check_int_nonnegative(lisp_object x);  // negatives give 0; above INT_MAX args-out-of-range
// Native value of an integer, integral float or cons (HI MID . LO) / (HI . LO)
// / (HI LO); `error' "Not an in-range integer, ..." when not one or out of range.
uintmax_t cons_to_unsigned(lisp_object c, uintmax_t max);
intmax_t cons_to_signed(lisp_object c, intmax_t min, intmax_t max);
// A marker gives its position; numbers pass; else wrong-type-argument
// number-or-marker-p (integer-or-marker-p for the integer check, which refuses floats).
lisp_object check_number_coerce_marker(lisp_object x);
lisp_object check_integer_coerce_marker(lisp_object x);

// --- GMP operations that refuse, with overflow-error, sizes GMP would abort on
// and results wider than twice the widest bignum (see integer-width) ---------
void rerid_mpz_mul(mpz_ptr r, mpz_srcptr a, mpz_srcptr b);
void rerid_mpz_mul_2exp(mpz_ptr r, mpz_srcptr a, uintmax_t n);
void rerid_mpz_pow_ui(mpz_ptr r, mpz_srcptr a, uintmax_t n);

// --- Arithmetic used by other modules ----------------------------------------
enum arith_comparison {
  ARITH_EQUAL = 0,
  ARITH_NOTEQUAL = 1,
  ARITH_LESS = 2,
  ARITH_GRTR = 3,
  ARITH_LESS_OR_EQUAL = 4,
  ARITH_GRTR_OR_EQUAL = 5,
};
// t or nil: the exact order of two numbers or markers; a NaN is unordered.
lisp_object arithcompare(lisp_object a, lisp_object b, arith_comparison comparison);
// X to the power Y, for an integer X and a non-negative integer Y.
lisp_object expt_integer(lisp_object x, lisp_object y);
// A uniformly distributed integer in 0 .. LIMIT - 1 for a positive bignum LIMIT.
lisp_object get_random_bignum(lisp_object limit);
