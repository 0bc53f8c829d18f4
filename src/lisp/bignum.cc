// Lisp integers of any size: bignum objects and the shared GMP registers,
// conversions in and out, the arithmetic driver with its fixnum fast path,
// remainders, shifts, bitwise operations and exact comparisons across types.

#include "bignum.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "alloc.h"
#include "pdumper.h"
#include "eval.h"
#include "floatfns.h"
#include "sysdep.h"

mpz_t mpz[5];

// GMP's allocation goes through ours, but no signal may leave GMP's frames:
// exhaustion there ends the program.  Every result's size is bounded before
// GMP is called (gmp_result_bits_max), so a failure is real exhaustion.
static void *xmalloc_for_gmp(size_t size) { return xmalloc_or_die(size); }
static void *xrealloc_for_gmp(void *ptr, size_t, size_t new_size) { return xrealloc_or_die(ptr, new_size); }
static void xfree_for_gmp(void *ptr, size_t) { xfree(ptr); }

// GMP's allocator and the registers belong to the process, dumped or not.
static void init_bignum_for_pdumper() {
  mp_set_memory_functions(xmalloc_for_gmp, xrealloc_for_gmp, xfree_for_gmp);
  for (auto &z : mpz) mpz_init(z);
}

void init_bignum() {
  integer_width = 65536;
  pdumper_do_now_and_after_load(init_bignum_for_pdumper);
}

void free_bignum_limbs(lisp_bignum *b) { mpz_clear(b->value); }

// --- Construction --------------------------------------------------------------

// The widest bignum, in bits.  A negative integer-width, read as unsigned,
// sets no limit.
static uintmax_t bignum_bits_max() { return uintmax_t(integer_width) < 128 ? 128 : uintmax_t(integer_width); }

lisp_object make_bignum_bits(size_t bits) {
  if (bits > bignum_bits_max()) overflow_error();
  lisp_bignum *b = ALLOCATE_PSEUDOVECTOR(lisp_bignum, value, PVEC_BIGNUM);
  mpz_init(b->value);
  mpz_swap(b->value, mpz[0]);  // the digits move; the register is left a fresh zero
  return make_lisp_ptr(b, Lisp_Vectorlike);
}

lisp_object make_bignum() { return make_bignum_bits(mpz_sizeinbase(mpz[0], 2)); }

lisp_object make_integer_mpz() {
  size_t bits = mpz_sizeinbase(mpz[0], 2);
  if (bits <= size_t(FIXNUM_BITS)) {
    intmax_t v = mpz_get_si(mpz[0]);  // fewer than 63 bits: exact
    if (!FIXNUM_OVERFLOW_P(v)) return make_fixnum(v);
  }
  return make_bignum_bits(bits);
}

lisp_object make_bigint(intmax_t n) {
  mpz_set_intmax(mpz[0], n);
  return make_bignum();
}

lisp_object make_biguint(uintmax_t n) {
  mpz_set_uintmax(mpz[0], n);
  return make_bignum();
}

lisp_object make_neg_biguint(uintmax_t n) {
  mpz_set_uintmax(mpz[0], n);
  mpz_neg(mpz[0], mpz[0]);
  return make_bignum();
}

lisp_object make_bignum_str(const char *num, int base) {
  int status = mpz_set_str(mpz[0], num, base);
  eassert(status == 0);
  (void)status;
  return make_bignum();
}

lisp_object double_to_integer(double d) {
  if (!std::isfinite(d)) overflow_error();
  // No double lies strictly between -2^61 - 1 and -2^61, so this range is exact.
  if (-0x1p61 <= d && d < 0x1p61) return make_fixnum(intmax_t(d));
  mpz_set_d(mpz[0], d);
  return make_integer_mpz();
}

void mpz_set_intmax_slow(mpz_ptr z, intmax_t v) {
  bool neg = v < 0;
  uintmax_t mag = neg ? -uintmax_t(v) : uintmax_t(v);
  mp_limb_t *d = mpz_limbs_write(z, 1);
  d[0] = mag;
  mpz_limbs_finish(z, neg ? -1 : 1);  // strips the limb again when it is zero
}

void mpz_set_uintmax_slow(mpz_ptr z, uintmax_t v) {
  mp_limb_t *d = mpz_limbs_write(z, 1);
  d[0] = v;
  mpz_limbs_finish(z, 1);
}

// --- Conversion out -------------------------------------------------------------

bool mpz_to_intmax(mpz_srcptr z, intmax_t *out) {
  static_assert(sizeof(long) == sizeof(intmax_t));
  if (!mpz_fits_slong_p(z)) return false;
  *out = mpz_get_si(z);
  return true;
}

bool mpz_to_uintmax(mpz_srcptr z, uintmax_t *out) {
  static_assert(sizeof(unsigned long) == sizeof(uintmax_t));
  if (!mpz_fits_ulong_p(z)) return false;
  *out = mpz_get_ui(z);
  return true;
}

intmax_t bignum_to_intmax(lisp_object b) {
  intmax_t v;
  return mpz_to_intmax(bignum_val(b), &v) ? v : 0;
}

uintmax_t bignum_to_uintmax(lisp_object b) {
  uintmax_t v;
  return mpz_to_uintmax(bignum_val(b), &v) ? v : 0;
}

double mpz_get_d_rounded(mpz_srcptr z) {
  // mpz_get_d truncates, which is exact only up to the 53 bits of a double;
  // beyond that the decimal text rounds correctly through strtod.
  if (mpz_sizeinbase(z, 2) <= 53) return mpz_get_d(z);
  USE_SAFE_ALLOCA;
  char *buf = static_cast<char *>(SAFE_ALLOCA(mpz_sizeinbase(z, 10) + 2));
  mpz_get_str(buf, 10, z);
  double d = std::strtod(buf, nullptr);
  SAFE_FREE();
  return d;
}

double bignum_to_double(lisp_object b) { return mpz_get_d_rounded(bignum_val(b)); }

ptrdiff_t bignum_bufsize(lisp_object b, int base) { return mpz_sizeinbase(bignum_val(b), std::abs(base)) + 2; }

ptrdiff_t bignum_to_c_string(char *buf, ptrdiff_t size, lisp_object b, int base) {
  eassert(bignum_bufsize(b, base) <= size);
  (void)size;
  mpz_get_str(buf, base, bignum_val(b));
  return std::strlen(buf);  // sizeinbase may overestimate by one digit
}

lisp_object bignum_to_string(lisp_object b, int base) {
  ptrdiff_t size = bignum_bufsize(b, base);
  USE_SAFE_ALLOCA;
  char *buf = static_cast<char *>(SAFE_ALLOCA(size));
  ptrdiff_t len = bignum_to_c_string(buf, size, b, base);
  lisp_object s = make_unibyte_string(buf, len);
  SAFE_FREE();
  return s;
}

char *fixnum_to_string(intmax_t n, char *buffer, char *end) {
  // Two digits a division: half the chain of dependent divisions.
  static constexpr char pairs[] =
      "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
      "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
      "8081828384858687888990919293949596979899";
  uintmax_t u = n < 0 ? -uintmax_t(n) : uintmax_t(n);
  char *p = end;
  for (; u >= 100; u /= 100) {
    p -= 2;
    std::memcpy(p, pairs + 2 * (u % 100), 2);
  }
  if (u >= 10) {
    p -= 2;
    std::memcpy(p, pairs + 2 * u, 2);
  } else {
    *--p = char('0' + u);
  }
  if (n < 0) *--p = '-';
  eassert(buffer <= p);
  (void)buffer;
  return p;
}

// --- Argument checks ---------------------------------------------------------

intmax_t check_integer_range(lisp_object x, intmax_t lo, intmax_t hi) {
  CHECK_INTEGER(x);
  intmax_t v = FIXNUMP(x) ? XFIXNUM(x) : bignum_to_intmax(x);  // 0: a bignum too wide
  if ((FIXNUMP(x) || v != 0) && lo <= v && v <= hi) return v;
  args_out_of_range_3(x, make_int(lo), make_int(hi));
}

uintmax_t check_uinteger_max(lisp_object x, uintmax_t max) {
  CHECK_INTEGER(x);
  uintmax_t v = FIXNUMP(x) ? (XFIXNUM(x) < 0 ? 0 : uintmax_t(XFIXNUM(x))) : bignum_to_uintmax(x);
  bool fits = FIXNUMP(x) ? XFIXNUM(x) >= 0 : v != 0;
  if (fits && v <= max) return v;
  args_out_of_range_3(x, make_fixnum(0), make_uint(max));
}

int check_int_nonnegative(lisp_object x) {
  CHECK_INTEGER(x);
  if (FIXNUMP(x) ? XFIXNUM(x) < 0 : mpz_sgn(bignum_val(x)) < 0) return 0;
  if (FIXNUMP(x) && XFIXNUM(x) <= INT_MAX) return int(XFIXNUM(x));
  args_out_of_range_3(x, make_fixnum(0), make_fixnum(INT_MAX));
}

[[noreturn]] static void not_an_in_range_integer() {
  error("Not an in-range integer, integral float, or cons of integers");
}

// The (HI MID . LO) and (HI . LO) / (HI LO) forms: true and *VAL set when C
// has one of them with HI in HI3_LO..HI3_HI or HI2_LO..HI2_HI respectively.
// The sum is formed modulo 2^64, which gives the two's complement of a
// negative HI as well as unsigned values above INTMAX_MAX.
static bool cons_parts(lisp_object c, intmax_t hi3_lo, intmax_t hi3_hi, intmax_t hi2_lo, intmax_t hi2_hi,
                       uintmax_t *val) {
  if (!CONSP(c) || !FIXNUMP(XCAR(c))) return false;
  intmax_t hi = XFIXNUM(XCAR(c));
  lisp_object rest = XCDR(c);
  if (hi3_lo <= hi && hi <= hi3_hi && CONSP(rest) && RANGED_FIXNUMP(0, XCAR(rest), (1 << 24) - 1) &&
      RANGED_FIXNUMP(0, XCDR(rest), (1 << 16) - 1)) {
    *val = (uintmax_t(hi) << 40) + (XUFIXNUM(XCAR(rest)) << 16) + XUFIXNUM(XCDR(rest));
    return true;
  }
  lisp_object lo = CONSP(rest) ? XCAR(rest) : rest;
  if (hi2_lo <= hi && hi <= hi2_hi && RANGED_FIXNUMP(0, lo, (1 << 16) - 1)) {
    *val = (uintmax_t(hi) << 16) + XUFIXNUM(lo);
    return true;
  }
  return false;
}

uintmax_t cons_to_unsigned(lisp_object c, uintmax_t max) {
  bool valid = false;
  uintmax_t val = 0;
  if (FIXNUMP(c)) {
    valid = XFIXNUM(c) >= 0;
    val = uintmax_t(XFIXNUM(c));
  } else if (FLOATP(c)) {
    double d = XFLOAT_DATA(c);
    if (0 <= d && d < 0x1p64) {  // integral, and within MAX below
      val = uintmax_t(d);
      valid = double(val) == d;
    }
  } else if (BIGNUMP(c)) {
    valid = mpz_to_uintmax(bignum_val(c), &val);
  } else {
    valid = cons_parts(c, 0, (1 << 24) - 1, 0, (intmax_t(1) << 48) - 1, &val);
  }
  if (!valid || val > max) not_an_in_range_integer();
  return val;
}

intmax_t cons_to_signed(lisp_object c, intmax_t min, intmax_t max) {
  bool valid = false;
  intmax_t val = 0;
  if (FIXNUMP(c)) {
    valid = true;
    val = XFIXNUM(c);
  } else if (FLOATP(c)) {
    double d = XFLOAT_DATA(c);
    if (-0x1p63 <= d && d < 0x1p63) {
      val = intmax_t(d);
      valid = double(val) == d;
    }
  } else if (BIGNUMP(c)) {
    valid = mpz_to_intmax(bignum_val(c), &val);
  } else {
    uintmax_t bits;
    valid = cons_parts(c, -(1 << 23), (1 << 23) - 1, -(intmax_t(1) << 47), (intmax_t(1) << 47) - 1, &bits);
    val = intmax_t(bits);
  }
  if (!valid || val < min || val > max) not_an_in_range_integer();
  return val;
}

// Reads the marker record directly until the marker module provides
// marker_position: a marker with no buffer points nowhere.
static lisp_object marker_position_value(lisp_object m) {
  const lisp_marker *p = XMARKER(m);
  if (!p->buf) error("Marker does not point anywhere");
  return make_fixnum(p->charpos);
}

lisp_object check_number_coerce_marker(lisp_object x) {
  if (MARKERP(x)) return marker_position_value(x);
  CHECK_TYPE(NUMBERP(x), Qnumber_or_marker_p, x);
  return x;
}

lisp_object check_integer_coerce_marker(lisp_object x) {
  if (MARKERP(x)) return marker_position_value(x);
  CHECK_TYPE(INTEGERP(x), Qinteger_or_marker_p, x);
  return x;
}

// --- Guarded GMP operations ------------------------------------------------------

enum : size_t { GMP_LIMB_COUNT_MAX = 2147483647 };

// The widest result the guarded operations let GMP make, in bits: the
// product of two of the widest bignums, with room for the scaling of exact
// float division.  A result refused here would be refused as a Lisp object
// too, except as an intermediate of a chain of products.
static uintmax_t gmp_result_bits_max() {
  uintmax_t bound;
  if (ckd_mul(&bound, bignum_bits_max(), uintmax_t(2)) || ckd_add(&bound, bound, uintmax_t(4096))) return UINTMAX_MAX;
  return bound;
}

void rerid_mpz_mul(mpz_ptr r, mpz_srcptr a, mpz_srcptr b) {
  if (mpz_size(a) + mpz_size(b) > GMP_LIMB_COUNT_MAX) overflow_error();
  // A product of non-zero factors has at least this many bits.
  if (mpz_sgn(a) != 0 && mpz_sgn(b) != 0 && mpz_sizeinbase(a, 2) + mpz_sizeinbase(b, 2) - 1 > gmp_result_bits_max())
    overflow_error();
  mpz_mul(r, a, b);
}

void rerid_mpz_mul_2exp(mpz_ptr r, mpz_srcptr a, uintmax_t n) {
  // Zero stays zero however far it is shifted, and GMP allocates nothing for it.
  if (mpz_sgn(a) == 0) {
    mpz_set_ui(r, 0);
    return;
  }
  if (mpz_size(a) + n / GMP_NUMB_BITS > GMP_LIMB_COUNT_MAX - 1) overflow_error();
  uintmax_t bits;
  if (ckd_add(&bits, uintmax_t(mpz_sizeinbase(a, 2)), n) || bits > gmp_result_bits_max()) overflow_error();
  mpz_mul_2exp(r, a, n);
}

void rerid_mpz_pow_ui(mpz_ptr r, mpz_srcptr a, uintmax_t n) {
  uintmax_t limbs;
  if (ckd_mul(&limbs, uintmax_t(mpz_size(a)), n) || limbs > GMP_LIMB_COUNT_MAX - 5) overflow_error();
  // |A| >= 2^(B-1) with B its bit count, so |A|^N has more than N(B-1) bits.
  uintmax_t bits, b = mpz_sizeinbase(a, 2);
  if (mpz_cmpabs_ui(a, 1) > 0 &&
      (ckd_mul(&bits, n, b - 1) || ckd_add(&bits, bits, uintmax_t(1)) || bits > gmp_result_bits_max()))
    overflow_error();
  mpz_pow_ui(r, a, n);
}

lisp_object expt_integer(lisp_object x, lisp_object y) {
  eassert(INTEGERP(x) && INTEGERP(y) && (FIXNUMP(y) ? XFIXNUM(y) >= 0 : mpz_sgn(bignum_val(y)) > 0));
  if (x == make_fixnum(1)) return x;
  if (x == make_fixnum(0)) return make_fixnum(y == make_fixnum(0));
  if (x == make_fixnum(-1)) {
    bool odd = FIXNUMP(y) ? XFIXNUM(y) & 1 : mpz_odd_p(bignum_val(y));
    return make_fixnum(odd ? -1 : 1);
  }
  uintmax_t exp;
  if (FIXNUMP(y))
    exp = uintmax_t(XFIXNUM(y));
  else if (!mpz_to_uintmax(bignum_val(y), &exp))
    overflow_error();
  rerid_mpz_pow_ui(mpz[0], bignum_integer(mpz[0], x), exp);
  return make_integer_mpz();
}

// --- Random integers ----------------------------------------------------------------

lisp_object get_random_bignum(lisp_object limit) {
  mpz_srcptr lim = bignum_val(limit);
  size_t n = mpz_size(lim);
  mp_limb_t top = mpz_getlimbn(lim, n - 1);
  // Below a wider LIMIT the top limb may equal LIMIT's: its bound is one more
  // (wrapping to 0, any word, when the top limb is all ones).
  mp_limb_t bound = n > 1 ? top + 1 : top;
  mp_limb_t incomplete = bound ? (0 - bound) % bound : 0;  // 2^64 mod BOUND
  mp_limb_t *limbs = mpz_limbs_write(mpz[0], mp_size_t(n));
  for (;;) {
    mp_limb_t w;
    do w = get_random_ulong();
    while (incomplete && w > GMP_NUMB_MAX - incomplete);  // the incomplete last block of multiples
    limbs[n - 1] = bound ? w % bound : w;
    bool prefix_equal = limbs[n - 1] == top;
    bool restart = false;
    for (size_t i = n - 1; i-- > 0 && !restart;) {
      limbs[i] = get_random_ulong();
      if (prefix_equal) {
        mp_limb_t l = mpz_getlimbn(lim, mp_size_t(i));
        restart = limbs[i] > l;
        prefix_equal = limbs[i] == l;
      }
    }
    if (!restart && !prefix_equal) break;  // below LIMIT
  }
  mpz_limbs_finish(mpz[0], mp_size_t(n));
  return make_integer_mpz();
}

// --- The arithmetic driver ---------------------------------------------------------

enum arithop { Aadd, Asub, Amult, Adiv, Alogand, Alogior, Alogxor };

static bool bitwise_op(arithop op) { return op >= Alogand; }

// From ARGNUM on, in doubles; ACCUM is the result of the arguments before it.
static lisp_object float_arith_driver(arithop op, ptrdiff_t nargs, lisp_object *args, ptrdiff_t argnum,
                                      double accum) {
  eassert(!bitwise_op(op));  // callers refuse a float for them first
  for (; argnum < nargs; argnum++) {
    double n = extract_float(check_number_coerce_marker(args[argnum]));
    switch (op) {
      case Aadd: accum += n; break;
      case Asub: accum -= n; break;
      case Amult: accum *= n; break;
      case Adiv: accum /= n; break;  // IEEE: a zero divisor gives an infinity or NaN
      default: rerid_unreachable();
    }
  }
  return make_float(accum);
}

// From ARGNUM on, in GMP integers; the accumulator is in mpz[0] and NEXT is
// ARGS[ARGNUM] already coerced.
static lisp_object bignum_arith_driver(arithop op, ptrdiff_t nargs, lisp_object *args, ptrdiff_t argnum,
                                       lisp_object next) {
  for (;;) {
    if (FLOATP(next)) {
      if (bitwise_op(op)) wrong_type_argument(Qinteger_or_marker_p, next);
      return float_arith_driver(op, nargs, args, argnum, mpz_get_d_rounded(mpz[0]));
    }
    mpz_srcptr b = bignum_integer(mpz[1], next);
    switch (op) {
      case Aadd: mpz_add(mpz[0], mpz[0], b); break;
      case Asub: mpz_sub(mpz[0], mpz[0], b); break;
      case Amult: rerid_mpz_mul(mpz[0], mpz[0], b); break;
      case Adiv:
        if (mpz_sgn(b) == 0) xsignal0(Qarith_error);
        mpz_tdiv_q(mpz[0], mpz[0], b);
        break;
      case Alogand: mpz_and(mpz[0], mpz[0], b); break;
      case Alogior: mpz_ior(mpz[0], mpz[0], b); break;
      case Alogxor: mpz_xor(mpz[0], mpz[0], b); break;
    }
    if (++argnum == nargs) return make_integer_mpz();
    next = check_number_coerce_marker(args[argnum]);
  }
}

// Combine FIRST (ARGS[0], coerced) with ARGS[1..NARGS-1].  Native 64-bit
// arithmetic while it lasts, bignums after an overflow, doubles from the
// first float on.
static lisp_object arith_driver(arithop op, ptrdiff_t nargs, lisp_object *args, lisp_object first) {
  eassert(nargs >= 2);
  if (FLOATP(first)) return float_arith_driver(op, nargs, args, 1, XFLOAT_DATA(first));
  if (BIGNUMP(first)) {
    mpz_set(mpz[0], bignum_val(first));
    return bignum_arith_driver(op, nargs, args, 1, check_number_coerce_marker(args[1]));
  }
  intmax_t accum = XFIXNUM(first);
  for (ptrdiff_t argnum = 1; argnum < nargs; argnum++) {
    lisp_object next = check_number_coerce_marker(args[argnum]);
    if (FLOATP(next)) {
      if (bitwise_op(op)) wrong_type_argument(Qinteger_or_marker_p, next);
      return float_arith_driver(op, nargs, args, argnum, double(accum));
    }
    intmax_t n = FIXNUMP(next) ? XFIXNUM(next) : bignum_to_intmax(next);
    bool overflow = n == 0 && BIGNUMP(next);  // a bignum wider than 64 bits
    intmax_t r = 0;
    if (!overflow) switch (op) {
        case Aadd: overflow = ckd_add(&r, accum, n); break;
        case Asub: overflow = ckd_sub(&r, accum, n); break;
        case Amult: overflow = ckd_mul(&r, accum, n); break;
        case Adiv:
          if (n == 0) xsignal0(Qarith_error);
          overflow = accum == INTMAX_MIN && n == -1;
          if (!overflow) r = accum / n;
          break;
        case Alogand: r = accum & n; break;
        case Alogior: r = accum | n; break;
        case Alogxor: r = accum ^ n; break;
      }
    if (overflow) {
      mpz_set_intmax(mpz[0], accum);  // the value before the failed step
      return bignum_arith_driver(op, nargs, args, argnum, next);
    }
    accum = r;
  }
  return make_int(accum);
}

DEFUN("+", Fplus, Splus, 0, MANY, 0,
      "Add the arguments, numbers or markers, and return the sum (0 for none).\n"
      "usage: (+ &rest NUMBERS-OR-MARKERS)")
(ptrdiff_t nargs, lisp_object *args) {
  if (nargs == 0) return make_fixnum(0);
  lisp_object a = check_number_coerce_marker(args[0]);
  return nargs == 1 ? a : arith_driver(Aadd, nargs, args, a);
}

DEFUN("-", Fminus, Sminus, 0, MANY, 0,
      "Subtract the other arguments from the first and return the result.\n"
      "A single argument is negated.  Markers count as their positions.\n"
      "usage: (- &optional NUMBER-OR-MARKER &rest MORE-NUMBERS-OR-MARKERS)")
(ptrdiff_t nargs, lisp_object *args) {
  if (nargs == 0) return make_fixnum(0);
  lisp_object a = check_number_coerce_marker(args[0]);
  if (nargs > 1) return arith_driver(Asub, nargs, args, a);
  if (FIXNUMP(a)) return make_int(-XFIXNUM(a));
  if (FLOATP(a)) return make_float(-XFLOAT_DATA(a));
  mpz_neg(mpz[0], bignum_val(a));
  return make_integer_mpz();
}

DEFUN("*", Ftimes, Stimes, 0, MANY, 0,
      "Multiply the arguments, numbers or markers, and return the product (1 for none).\n"
      "usage: (* &rest NUMBERS-OR-MARKERS)")
(ptrdiff_t nargs, lisp_object *args) {
  if (nargs == 0) return make_fixnum(1);
  lisp_object a = check_number_coerce_marker(args[0]);
  return nargs == 1 ? a : arith_driver(Amult, nargs, args, a);
}

DEFUN("/", Fquo, Squo, 1, MANY, 0,
      "Divide NUMBER by each of DIVISORS in turn and return the quotient.\n"
      "With no DIVISORS, return 1 divided by NUMBER.  Markers count as their\n"
      "positions.\n"
      "usage: (/ NUMBER &rest DIVISORS)")
(ptrdiff_t nargs, lisp_object *args) {
  lisp_object a = check_number_coerce_marker(args[0]);
  if (nargs == 1) {
    if (FLOATP(a)) return make_float(1.0 / XFLOAT_DATA(a));
    if (BIGNUMP(a)) return make_fixnum(0);
    intmax_t n = XFIXNUM(a);
    if (n == 0) xsignal0(Qarith_error);
    return make_fixnum(n == 1 || n == -1 ? n : 0);
  }
  // A float anywhere after the divisor means no integer division may
  // truncate before it is reached.
  for (ptrdiff_t argnum = 2; argnum < nargs; argnum++)
    if (FLOATP(args[argnum])) return float_arith_driver(Adiv, nargs, args, 1, extract_float(a));
  return arith_driver(Adiv, nargs, args, a);
}

// The remainder of NUM by DEN truncating (sign of NUM), or flooring (sign of
// DEN) when MODULO.
static lisp_object integer_remainder(lisp_object num, lisp_object den, bool modulo) {
  if (FIXNUMP(den)) {
    intmax_t d = XFIXNUM(den);
    if (d == 0) xsignal0(Qarith_error);
    intmax_t r;
    if (FIXNUMP(num))
      r = XFIXNUM(num) % d;
    else {
      unsigned long abs_d = d < 0 ? -static_cast<unsigned long>(d) : static_cast<unsigned long>(d);
      r = intmax_t(mpz_tdiv_ui(bignum_val(num), abs_d));  // the remainder's magnitude
      if (mpz_sgn(bignum_val(num)) < 0) r = -r;
    }
    if (modulo && r != 0 && (r < 0) != (d < 0)) r += d;
    return make_fixnum(r);
  }
  mpz_srcptr d = bignum_val(den);
  mpz_tdiv_r(mpz[0], bignum_integer(mpz[0], num), d);
  if (modulo) {
    int sr = mpz_sgn(mpz[0]);
    if (sr != 0 && (sr < 0) != (mpz_sgn(d) < 0)) mpz_add(mpz[0], mpz[0], d);
  }
  return make_integer_mpz();
}

DEFUN("%", Frem, Srem, 2, 2, 0,
      "Return the remainder of the integer division of X by Y.\n"
      "X and Y are integers or markers.")
(lisp_object x, lisp_object y) {
  x = check_integer_coerce_marker(x);
  y = check_integer_coerce_marker(y);
  return integer_remainder(x, y, false);
}

DEFUN("mod", Fmod, Smod, 2, 2, 0,
      "Return X modulo Y: a value between 0 and Y, not equal to Y.\n"
      "X and Y are numbers or markers.")
(lisp_object x, lisp_object y) {
  x = check_number_coerce_marker(x);
  y = check_number_coerce_marker(y);
  if (FLOATP(x) || FLOATP(y)) return fmod_float(x, y);
  return integer_remainder(x, y, true);
}

DEFUN("1+", Fadd1, Sadd1, 1, 1, 0,
      "Return NUMBER plus one; a marker counts as its position.")
(lisp_object number) {
  number = check_number_coerce_marker(number);
  if (FIXNUMP(number)) return make_int(XFIXNUM(number) + 1);
  if (FLOATP(number)) return make_float(XFLOAT_DATA(number) + 1);
  mpz_add_ui(mpz[0], bignum_val(number), 1);
  return make_integer_mpz();
}

DEFUN("1-", Fsub1, Ssub1, 1, 1, 0,
      "Return NUMBER minus one; a marker counts as its position.")
(lisp_object number) {
  number = check_number_coerce_marker(number);
  if (FIXNUMP(number)) return make_int(XFIXNUM(number) - 1);
  if (FLOATP(number)) return make_float(XFLOAT_DATA(number) - 1);
  mpz_sub_ui(mpz[0], bignum_val(number), 1);
  return make_integer_mpz();
}

// The bitwise primitives take integers from the first argument on.
static lisp_object bitwise_driver(arithop op, ptrdiff_t nargs, lisp_object *args, intmax_t identity) {
  if (nargs == 0) return make_fixnum(identity);
  lisp_object a = check_integer_coerce_marker(args[0]);
  return nargs == 1 ? a : arith_driver(op, nargs, args, a);
}

DEFUN("logand", Flogand, Slogand, 0, MANY, 0,
      "Return the bitwise and of the arguments, integers or markers.\n"
      "usage: (logand &rest INTS-OR-MARKERS)")
(ptrdiff_t nargs, lisp_object *args) { return bitwise_driver(Alogand, nargs, args, -1); }

DEFUN("logior", Flogior, Slogior, 0, MANY, 0,
      "Return the bitwise inclusive or of the arguments, integers or markers.\n"
      "usage: (logior &rest INTS-OR-MARKERS)")
(ptrdiff_t nargs, lisp_object *args) { return bitwise_driver(Alogior, nargs, args, 0); }

DEFUN("logxor", Flogxor, Slogxor, 0, MANY, 0,
      "Return the bitwise exclusive or of the arguments, integers or markers.\n"
      "usage: (logxor &rest INTS-OR-MARKERS)")
(ptrdiff_t nargs, lisp_object *args) { return bitwise_driver(Alogxor, nargs, args, 0); }

DEFUN("lognot", Flognot, Slognot, 1, 1, 0, "Return the integer NUMBER with every bit flipped.")
(lisp_object number) {
  CHECK_INTEGER(number);
  if (FIXNUMP(number)) return make_fixnum(-1 - XFIXNUM(number));
  mpz_com(mpz[0], bignum_val(number));
  return make_integer_mpz();
}

DEFUN("logcount", Flogcount, Slogcount, 1, 1, 0,
      "Return how many bits of VALUE are 1 in two's complement, or, for a\n"
      "negative VALUE, how many are 0.")
(lisp_object value) {
  CHECK_INTEGER(value);
  if (FIXNUMP(value)) {
    intmax_t v = XFIXNUM(value);
    return make_fixnum(__builtin_popcountll(uint64_t(v < 0 ? ~v : v)));
  }
  mpz_srcptr z = bignum_val(value);
  if (mpz_sgn(z) < 0) {
    mpz_com(mpz[0], z);
    z = mpz[0];
  }
  return make_fixnum(intmax_t(mpz_popcount(z)));
}

DEFUN("ash", Fash, Sash, 2, 2, 0,
      "Shift the integer VALUE left by COUNT bits, or right when COUNT is\n"
      "negative.  The result is VALUE times 2 to the power COUNT, rounded down.")
(lisp_object value, lisp_object count) {
  CHECK_INTEGER(value);
  CHECK_INTEGER(count);
  if (BIGNUMP(count)) {
    if (value == make_fixnum(0)) return value;
    if (mpz_sgn(bignum_val(count)) > 0) overflow_error();
    bool neg = FIXNUMP(value) ? XFIXNUM(value) < 0 : mpz_sgn(bignum_val(value)) < 0;
    return make_fixnum(neg ? -1 : 0);
  }
  intmax_t shift = XFIXNUM(count);
  if (shift == 0) return value;
  if (shift < 0) {
    if (FIXNUMP(value)) return make_fixnum(XFIXNUM(value) >> (shift <= -63 ? 63 : -shift));
    mpz_fdiv_q_2exp(mpz[0], bignum_val(value), mp_bitcnt_t(-shift));  // rounds toward minus infinity
    return make_integer_mpz();
  }
  rerid_mpz_mul_2exp(mpz[0], bignum_integer(mpz[0], value), uintmax_t(shift));
  return make_integer_mpz();
}

// --- Comparison ------------------------------------------------------------------

static int sign_of(intmax_t x) { return (x > 0) - (x < 0); }

// IEEE order: -1, 0 or 1 for X below, equal to or above Y; 2 when unordered.
static int compare_doubles(double x, double y) { return x < y ? -1 : x > y ? 1 : x == y ? 0 : 2; }

static int compare_integer_float(lisp_object i, double f) {
  if (std::isnan(f)) return 2;
  if (BIGNUMP(i)) return sign_of(mpz_cmp_d(bignum_val(i), f));
  intmax_t n = XFIXNUM(i);
  int c = compare_doubles(double(n), f);
  // Rounding the fixnum may have made the two equal; the float is then
  // integral and within 64 bits, so compare exactly.
  return c != 0 ? c : sign_of(n - intmax_t(f));
}

// -1, 0 or 1 for A below, equal to or above B; 2 when unordered (a NaN).
static int compare_numbers(lisp_object a, lisp_object b) {
  if (FIXNUMP(a) && FIXNUMP(b)) return sign_of(XFIXNUM(a) - XFIXNUM(b));  // no overflow within 62 bits
  if (FLOATP(a) && FLOATP(b)) return compare_doubles(XFLOAT_DATA(a), XFLOAT_DATA(b));
  if (FLOATP(b)) return compare_integer_float(a, XFLOAT_DATA(b));
  if (FLOATP(a)) {
    int c = compare_integer_float(b, XFLOAT_DATA(a));
    return c == 2 ? c : -c;
  }
  // Every bignum lies outside the fixnum range, so against a fixnum its sign decides.
  if (FIXNUMP(a)) return -mpz_sgn(bignum_val(b));
  if (FIXNUMP(b)) return mpz_sgn(bignum_val(a));
  return sign_of(mpz_cmp(bignum_val(a), bignum_val(b)));
}

lisp_object arithcompare(lisp_object a, lisp_object b, arith_comparison comparison) {
  a = check_number_coerce_marker(a);
  b = check_number_coerce_marker(b);
  int c = compare_numbers(a, b);
  bool r = false;
  switch (comparison) {
    case ARITH_EQUAL: r = c == 0; break;
    case ARITH_NOTEQUAL: r = c != 0; break;
    case ARITH_LESS: r = c == -1; break;
    case ARITH_GRTR: r = c == 1; break;
    case ARITH_LESS_OR_EQUAL: r = c == -1 || c == 0; break;
    case ARITH_GRTR_OR_EQUAL: r = c == 1 || c == 0; break;
  }
  return r ? Qt : Qnil;
}

// Every adjacent pair in order; the first false pair ends it, unchecked
// arguments after it included.
static lisp_object arithcompare_driver(ptrdiff_t nargs, lisp_object *args, arith_comparison comparison) {
  for (ptrdiff_t i = 1; i < nargs; i++)
    if (NILP(arithcompare(args[i - 1], args[i], comparison))) return Qnil;
  return Qt;
}

// The direct path for two fixnums, else the general driver.
static lisp_object ordered_driver(ptrdiff_t nargs, lisp_object *args, arith_comparison comparison) {
  if (nargs == 2 && FIXNUMP(args[0]) && FIXNUMP(args[1])) {
    intmax_t a = XFIXNUM(args[0]), b = XFIXNUM(args[1]);
    bool r = comparison == ARITH_LESS ? a < b : comparison == ARITH_GRTR ? a > b
             : comparison == ARITH_LESS_OR_EQUAL ? a <= b : a >= b;
    return r ? Qt : Qnil;
  }
  return arithcompare_driver(nargs, args, comparison);
}

DEFUN("=", Feqlsign, Seqlsign, 1, MANY, 0,
      "Return t if all the arguments, numbers or markers, have the same value.\n"
      "usage: (= NUMBER-OR-MARKER &rest NUMBERS-OR-MARKERS)")
(ptrdiff_t nargs, lisp_object *args) { return arithcompare_driver(nargs, args, ARITH_EQUAL); }

DEFUN("<", Flss, Slss, 1, MANY, 0,
      "Return t if every argument, a number or marker, is below the one after it.\n"
      "usage: (< NUMBER-OR-MARKER &rest NUMBERS-OR-MARKERS)")
(ptrdiff_t nargs, lisp_object *args) { return ordered_driver(nargs, args, ARITH_LESS); }

DEFUN(">", Fgtr, Sgtr, 1, MANY, 0,
      "Return t if every argument, a number or marker, is above the one after it.\n"
      "usage: (> NUMBER-OR-MARKER &rest NUMBERS-OR-MARKERS)")
(ptrdiff_t nargs, lisp_object *args) { return ordered_driver(nargs, args, ARITH_GRTR); }

DEFUN("<=", Fleq, Sleq, 1, MANY, 0,
      "Return t if no argument, a number or marker, is above the one after it.\n"
      "usage: (<= NUMBER-OR-MARKER &rest NUMBERS-OR-MARKERS)")
(ptrdiff_t nargs, lisp_object *args) { return ordered_driver(nargs, args, ARITH_LESS_OR_EQUAL); }

DEFUN(">=", Fgeq, Sgeq, 1, MANY, 0,
      "Return t if no argument, a number or marker, is below the one after it.\n"
      "usage: (>= NUMBER-OR-MARKER &rest NUMBERS-OR-MARKERS)")
(ptrdiff_t nargs, lisp_object *args) { return ordered_driver(nargs, args, ARITH_GRTR_OR_EQUAL); }

DEFUN("/=", Fneq, Sneq, 2, 2, 0, "Return t if NUM1 and NUM2, numbers or markers, differ in value.")
(lisp_object num1, lisp_object num2) { return arithcompare(num1, num2, ARITH_NOTEQUAL); }

// The running result is replaced by an argument that compares strictly
// beyond it; a NaN argument that does not replace it wins at once.
static lisp_object minmax_driver(ptrdiff_t nargs, lisp_object *args, arith_comparison comparison) {
  lisp_object accum = check_number_coerce_marker(args[0]);
  for (ptrdiff_t argnum = 1; argnum < nargs; argnum++) {
    lisp_object val = check_number_coerce_marker(args[argnum]);
    if (!NILP(arithcompare(val, accum, comparison)))
      accum = val;
    else if (FLOATP(val) && std::isnan(XFLOAT_DATA(val)))
      return val;
  }
  return accum;
}

DEFUN("max", Fmax, Smax, 1, MANY, 0,
      "Return the greatest argument, each a number or marker, as a number.\n"
      "usage: (max NUMBER-OR-MARKER &rest NUMBERS-OR-MARKERS)")
(ptrdiff_t nargs, lisp_object *args) { return minmax_driver(nargs, args, ARITH_GRTR); }

DEFUN("min", Fmin, Smin, 1, MANY, 0,
      "Return the least argument, each a number or marker, as a number.\n"
      "usage: (min NUMBER-OR-MARKER &rest NUMBERS-OR-MARKERS)")
(ptrdiff_t nargs, lisp_object *args) { return minmax_driver(nargs, args, ARITH_LESS); }

void syms_of_bignum() {
  DEFSYM(Qarith_error, "arith-error");
  DEFSYM(Qoverflow_error, "overflow-error");
  DEFSYM(Qnumber_or_marker_p, "number-or-marker-p");
  DEFSYM(Qinteger_or_marker_p, "integer-or-marker-p");
  DEFSYM(Qintegerp, "integerp");

  DEFVAR_INT("integer-width", integer_width,
             "Bit count N that bounds integer arithmetic: a result whose absolute\n"
             "value is below 2**N is fine, a larger one signals a range error.\n"
             "N is a natural number.");

}
