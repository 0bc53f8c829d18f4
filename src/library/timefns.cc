// Time values and the calendar: every Lisp time form decoded into an exact
// (TICKS . HZ) fraction, exact arithmetic and comparison, conversions to and
// from the system's records, and formatting, decoding and encoding of times
// under explicit time zones.  Owns the process zone object `local_tz'.

#include "timefns.h"

#include <cerrno>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "alloc.h"
#include "bignum.h"
#include "coding.h"
#include "floatfns.h"
#include "nstrftime.h"
#include "timespec.h"

// Frequencies of the list forms and of timespecs.
constexpr intmax_t MICRO_HZ = 1000000;
// Also the bound on what the four-element list can express exactly. 10^12 is 2^12 * 5^12, so
// frequencies such as 1000 or 1024 divide it, while 3 or 8192 do not.
constexpr intmax_t TRILLION = 1000000000000;

// 2^0 ... 2^1074, the frequencies of decoded floats, made on first use.
static lisp_object flt_radix_power;
// The smallest positive double is 2^-1074, so scales run from 0 to 1074 and need 1075 slots.
constexpr int FLT_RADIX_POWER_SIZE = 1075;

// The zone last installed by set-time-zone-rule or at start-up.
static timezone_t local_tz;

// --- Failures ------------------------------------------------------------------

[[noreturn]] static void invalid_time() { error("Invalid time specification"); }
void time_overflow() { error("Specified time is not representable"); }
[[noreturn]] static void invalid_hz(lisp_object hz) { xsignal2(Qerror, build_string("Invalid time frequency"), hz); }
[[noreturn]] static void invalid_time_zone(lisp_object zone) {
  xsignal2(Qerror, build_string("Invalid time zone specification"), zone);
}

// Turns an errno value into a Lisp error. The cases have no break because the functions they call
// do not return. Callers copy errno straight after the failing call, since freeing a zone in
// between may change it.
void time_error(int err) {
  switch (err) {
    case ENOMEM:
      memory_full(SIZE_MAX);
    case EOVERFLOW:
      time_overflow();
    default:
      invalid_time();
  }
}

// --- Integer helpers -------------------------------------------------------------

static intmax_t floor_div(intmax_t a, intmax_t b) { return a / b - (a % b != 0 && (a % b < 0) != (b < 0)); }
// C++ division truncates toward zero, so floor_div takes one more off when the remainder is
// nonzero and differs in sign from B: -7 by 2 gives -4, and the remainder here is -7 + 8 = 1. For
// positive B the result lies in 0..B-1, which the sub-second code relies on for times before the
// epoch.
static intmax_t floor_mod(intmax_t a, intmax_t b) { return a - floor_div(a, b) * b; }

// N must be a fixnum or a bignum; other objects have to be rejected before the call. On false the
// value does not fit and *OUT must not be used.
static bool integer_to_intmax(lisp_object n, intmax_t *out) {
  if (FIXNUMP(n)) {
    *out = XFIXNUM(n);
    return true;
  }
  return mpz_to_intmax(bignum_val(n), out);
}

// Carry *US and *PS into 0..999999 each, floor-wise; returns the seconds carried.
static intmax_t carry_subseconds(intmax_t *us, intmax_t *ps) {
  *us += floor_div(*ps, MICRO_HZ);
  *ps = floor_mod(*ps, MICRO_HZ);
  // The microseconds are split after the picoseconds, whose carry can push them out of range. US 0
  // and PS -1 first become -1 and 999999, then this step carries -1 second and leaves US at
  // 999999.
  intmax_t carry = floor_div(*us, MICRO_HZ);
  *us = floor_mod(*us, MICRO_HZ);
  return carry;
}

// False for zero, negatives and objects that are not integers. The frequency of a (TICKS . HZ)
// argument passes this test while it is decoded, so later divisions by a decoded hz need no check
// for zero.
static bool positive_integer_p(lisp_object n) {
  return FIXNUMP(n) ? XFIXNUM(n) > 0 : BIGNUMP(n) && mpz_sgn(bignum_val(n)) > 0;
}

static lisp_object integer_add_sub(lisp_object a, lisp_object b, bool subtract) {
  // Fixnums are narrower than intmax_t, so neither the sum nor the difference of two can overflow
  // here.
  if (FIXNUMP(a) && FIXNUMP(b)) return make_int(subtract ? XFIXNUM(a) - XFIXNUM(b) : XFIXNUM(a) + XFIXNUM(b));
  mpz_srcptr za = bignum_integer(mpz[0], a), zb = bignum_integer(mpz[1], b);
  (subtract ? mpz_sub : mpz_add)(mpz[0], za, zb);
  return make_integer_mpz();
}

// --- Conversions to doubles --------------------------------------------------------

double frac_to_double(lisp_object numerator, lisp_object denominator) {
  intmax_t in, id;
  // A quotient that is a whole number needs just one rounding, the one the conversion to double
  // makes itself.
  if (integer_to_intmax(numerator, &in) && integer_to_intmax(denominator, &id) && in % id == 0)
    return double(in / id);
  mpz_srcptr n = bignum_integer(mpz[0], numerator);
  mpz_srcptr d = bignum_integer(mpz[1], denominator);
  // Scale so that the quotient has 53 or 54 bits; the cap keeps subnormal
  // results from being scaled as if they were normal.
  intmax_t scale = intmax_t(mpz_sizeinbase(d, 2)) - intmax_t(mpz_sizeinbase(n, 2)) + DBL_MANT_DIG;
  // Here the quotient would have too many bits. The divisor is scaled up rather than the numerator
  // shifted down, so that no bits are lost and the remainder still decides the rounding correctly.
  // D is then pointed at the scaled copy for the steps below.
  if (scale < 0) {
    rerid_mpz_mul_2exp(mpz[1], d, uintmax_t(-scale));
    d = mpz[1];
  } else {
    // At this cap the last bit of the quotient weighs 2^-1074, the smallest subnormal, so the
    // final scalbn has nothing left to round.
    if (scale > 1074) scale = 1074;
    rerid_mpz_mul_2exp(mpz[0], n, uintmax_t(scale));
    n = mpz[0];
  }
  mpz_ptr q = mpz[2], r = mpz[3];
  // For 1/3 the bit lengths are 1 and 2, so the scale is 2 - 1 + 53 = 54. Then 2^54 / 3 gives the
  // 53-bit quotient 6004799503160661 with remainder 1. Twice the remainder is below 3, so the
  // quotient stands and is scaled back by 2^-54.
  mpz_tdiv_qr(q, r, n, d);
  bool negative = mpz_sgn(n) < 0;
  mpz_abs(q, q);  // round the magnitude; the sign goes back on at the end
  if (mpz_sizeinbase(q, 2) <= DBL_MANT_DIG) {
    // Round half to even: twice the remainder is compared with the divisor, and an exact half goes
    // up only when the quotient is odd.
    mpz_mul_2exp(r, r, 1);
    int cmp = mpz_cmpabs(r, d);
    if (cmp > 0 || (cmp == 0 && mpz_odd_p(q))) mpz_add_ui(q, q, 1);
  } else if (mpz_tstbit(q, 0) && (mpz_tstbit(q, 1) || mpz_sgn(r) != 0)) {
    // 54 bits: the conversion drops the last one, truncating, so round here.
    mpz_add_ui(q, q, 2);
  }
  // mpz_get_d truncates, which is right here because the rounding has already been settled in Q. A
  // magnitude beyond the range of a double comes out as infinity.
  double magnitude = std::scalbn(mpz_get_d(q), -int(scale));
  return negative ? -magnitude : magnitude;
}

// --- Decoding ---------------------------------------------------------------------

static lisp_object power_of_two(int n) {
  // Besides saving work, the cache gives floats of equal scale the same HZ object. The BASE_EQ
  // tests on frequencies compare identity, so they succeed even when 2^N is a bignum.
  lisp_object p = AREF(flt_radix_power, n);
  if (NILP(p)) {
    mpz_set_ui(mpz[0], 0);
    mpz_setbit(mpz[0], mp_bitcnt_t(n));
    p = make_integer_mpz();
    ASET(flt_radix_power, n, p);
  }
  return p;
}

// A finite double as TICKS/2^S with S its binary scale, at least 0.
static lisp_time decode_float_time(double t) {
  // Zero gets the plain frequency 1 and does not go through the scale computation.
  if (t == 0) return {make_fixnum(0), make_fixnum(1)};
  int scale = double_integer_scale(t);
  // A negative scale belongs to a value that is already an integer, so it is raised to 0 and the
  // frequency becomes 1. A value such as 0.75, with scale 2, becomes 3 ticks at frequency 4.
  if (scale < 0) scale = 0;
  eassert(scale < FLT_RADIX_POWER_SIZE);
  return {double_to_integer(std::scalbn(t, scale)), power_of_two(scale)};
}

// Writes through exactly one of the two pointers, preferring RESULT; DRESULT must be valid when
// RESULT is null. FORM is passed through so that decode_lisp_time can return the call directly.
static timeform deliver(timeform form, lisp_object ticks, lisp_object hz, lisp_time *result, double *dresult) {
  if (result)
    *result = {ticks, hz};
  else
    *dresult = frac_to_double(ticks, hz);
  return form;
}

// The ticks of a list form at its frequency HZ (1, 10^6 or 10^12): seconds
// HIGH * 65536 + LOW + CARRY, then FRAC sub-second ticks.
static lisp_object list_form_ticks(lisp_object high, lisp_object low, intmax_t carry, intmax_t hz, intmax_t frac) {
  // The chain stops at the first overflow and the whole sum is then redone in the registers. (1 2
  // 3 4) gives s = 65538 and 65538 * 10^12 + 3000004 ticks. At 10^12 ticks a second, intmax_t
  // covers only about 9.2 million seconds, so present-day picosecond lists take the slower path.
  if (FIXNUMP(high) && FIXNUMP(low)) {
    intmax_t s, t;
    if (!ckd_mul(&s, XFIXNUM(high), intmax_t(65536)) && !ckd_add(&s, s, XFIXNUM(low)) && !ckd_add(&s, s, carry) &&
        !ckd_mul(&t, s, hz) && !ckd_add(&t, t, frac))
      return make_int(t);
  }
  mpz_mul_2exp(mpz[0], bignum_integer(mpz[0], high), 16);
  mpz_add(mpz[0], mpz[0], bignum_integer(mpz[1], low));
  // CARRY can be negative and so goes in through a signed conversion. FRAC can be cast to unsigned
  // below, because carry_subseconds has already made its parts nonnegative.
  mpz_set_intmax(mpz[1], carry);
  mpz_add(mpz[0], mpz[0], mpz[1]);
  mpz_mul_ui(mpz[0], mpz[0], static_cast<unsigned long>(hz));
  mpz_add_ui(mpz[0], mpz[0], static_cast<unsigned long>(frac));
  return make_integer_mpz();
}

// Tells the forms apart by shape alone: nil reads the clock, an integer is whole seconds, then
// come floats, pairs and lists; anything else signals. Pass either RESULT for the exact fraction
// or DRESULT for a rounded double. The returned form lets callers choose a matching output form; a
// plain integer reports TIMEFORM_HI_LO, like a two-element list.
timeform decode_lisp_time(lisp_object specified_time, bool seconds_only, lisp_time *result, double *dresult) {
  if (NILP(specified_time)) {
    struct timespec now = current_timespec();
    return deliver(TIMEFORM_NIL, timespec_ticks(now), make_fixnum(TIMESPEC_HZ), result, dresult);
  }
  if (INTEGERP(specified_time)) return deliver(TIMEFORM_HI_LO, specified_time, make_fixnum(1), result, dresult);
  if (FLOATP(specified_time)) {
    double d = XFLOAT_DATA(specified_time);
    // These checks come before the split on RESULT, so a NaN or infinite float is refused
    // whichever output the caller asked for.
    if (std::isnan(d)) invalid_time();
    if (std::isinf(d)) time_overflow();
    if (!result) {
      *dresult = d;
      return TIMEFORM_FLOAT;
    }
    *result = decode_float_time(d);
    return TIMEFORM_FLOAT;
  }
  if (!CONSP(specified_time)) invalid_time();

  lisp_object high = XCAR(specified_time), low = XCDR(specified_time);
  // The cdr alone decides: a cons there means a list form, anything else must be a positive HZ. (5
  // . 2) is therefore 2.5 seconds, not HIGH 5 and LOW 2.
  if (!CONSP(low)) {  // (TICKS . HZ)
    if (!INTEGERP(high) || !positive_integer_p(low)) invalid_time();
    return deliver(TIMEFORM_TICKS_HZ, high, low, result, dresult);
  }
  lisp_object usec = make_fixnum(0), psec = make_fixnum(0);
  timeform form = TIMEFORM_HI_LO;
  lisp_object tail = XCDR(low);
  low = XCAR(low);
  // With SECONDS_ONLY the tail is neither checked nor carried: (0 5 -1) then counts as 5 seconds,
  // whereas a full decode gives 4.999999.
  if (!seconds_only) {
    if (CONSP(tail)) {
      usec = XCAR(tail);
      form = TIMEFORM_HI_LO_US;
      if (CONSP(XCDR(tail))) {
        psec = XCAR(XCDR(tail));
        form = TIMEFORM_HI_LO_US_PS;
      }
    } else if (!NILP(tail)) {
      // The dotted form (HIGH LOW . USEC).
      usec = tail;
      form = TIMEFORM_HI_LO_US;
    }
  }
  if (!INTEGERP(high) || !INTEGERP(low) || !FIXNUMP(usec) || !FIXNUMP(psec)) invalid_time();
  // Components outside 0..999999 carry into the next larger one.
  intmax_t us = XFIXNUM(usec), ps = XFIXNUM(psec);
  intmax_t carry = carry_subseconds(&us, &ps);
  // The number of elements present sets the frequency, not their values, so (0 1 0) still has
  // microsecond resolution. For (0 1 -1) the carry is -1 and us is 999999, giving (1 - 1) * 10^6 +
  // 999999 ticks.
  intmax_t hz = form == TIMEFORM_HI_LO ? 1 : form == TIMEFORM_HI_LO_US ? MICRO_HZ : TRILLION;
  intmax_t frac = form == TIMEFORM_HI_LO ? 0 : form == TIMEFORM_HI_LO_US ? us : us * MICRO_HZ + ps;
  return deliver(form, list_form_ticks(high, low, carry, hz, frac), make_fixnum(hz), result, dresult);
}

// PFORM may be null when the caller does not care which form was given.
lisp_time lisp_time_struct(lisp_object specified_time, timeform *pform) {
  lisp_time t;
  timeform form = decode_lisp_time(specified_time, false, &t, nullptr);
  if (pform) *pform = form;
  return t;
}

// Asking for the double directly lets a float argument come back unchanged, and other forms are
// rounded once from their exact fraction.
double float_time(lisp_object specified_time) {
  double d;
  decode_lisp_time(specified_time, false, nullptr, &d);
  return d;
}

// --- Frequencies and timespecs ------------------------------------------------------

lisp_object lisp_time_hz_ticks(lisp_time t, lisp_object hz) {
  // An identical frequency needs no validation, since the one in T was already checked or made by
  // the decoder.
  if (BASE_EQ(t.hz, hz)) return t.ticks;
  if (!positive_integer_p(hz)) invalid_hz(hz);
  // Multiplying before dividing keeps the precision, and the division floors: 7/2 at HZ 1000 gives
  // 3500, and -1/3 at HZ 10 gives -4. If the product overflows, the same steps are repeated in the
  // registers.
  if (FIXNUMP(t.ticks) && FIXNUMP(t.hz) && FIXNUMP(hz)) {
    intmax_t product;
    if (!ckd_mul(&product, XFIXNUM(t.ticks), XFIXNUM(hz))) return make_int(floor_div(product, XFIXNUM(t.hz)));
  }
  rerid_mpz_mul(mpz[0], bignum_integer(mpz[0], t.ticks), bignum_integer(mpz[1], hz));
  mpz_fdiv_q(mpz[0], mpz[0], bignum_integer(mpz[1], t.hz));
  return make_integer_mpz();
}

// Whole seconds of T, toward minus infinity.
static lisp_object lisp_time_seconds(lisp_time t) {
  // With a frequency of at least 1 the quotient is no larger in magnitude than the ticks, so it is
  // still a fixnum.
  if (FIXNUMP(t.ticks) && FIXNUMP(t.hz)) return make_fixnum(floor_div(XFIXNUM(t.ticks), XFIXNUM(t.hz)));
  mpz_fdiv_q(mpz[0], bignum_integer(mpz[0], t.ticks), bignum_integer(mpz[1], t.hz));
  return make_integer_mpz();
}

struct timespec lisp_to_timespec(lisp_time t) {
  // A negative tv_nsec is the failure mark. It stays in place when the seconds do not fit time_t,
  // and callers must test it before using the result, as lisp_time_argument does.
  struct timespec result = {0, -1};
  if (FIXNUMP(t.ticks) && BASE_EQ(t.hz, make_fixnum(TIMESPEC_HZ))) {
    result.tv_sec = floor_div(XFIXNUM(t.ticks), TIMESPEC_HZ);
    result.tv_nsec = long(floor_mod(XFIXNUM(t.ticks), TIMESPEC_HZ));
    return result;
  }
  if (FIXNUMP(t.ticks) && BASE_EQ(t.hz, make_fixnum(1))) {
    result.tv_sec = XFIXNUM(t.ticks);
    result.tv_nsec = 0;
    return result;
  }
  // First floor to whole nanoseconds, then split off the seconds, also by flooring, so tv_nsec
  // lies in 0..999999999. For -1/3 the first step gives -333333334 and the second gives -1 second
  // and 666666666 nanoseconds.
  mpz_mul_ui(mpz[0], bignum_integer(mpz[0], t.ticks), TIMESPEC_HZ);
  mpz_fdiv_q(mpz[0], mpz[0], bignum_integer(mpz[1], t.hz));
  unsigned long ns = mpz_fdiv_q_ui(mpz[0], mpz[0], TIMESPEC_HZ);
  intmax_t s;
  static_assert(sizeof(time_t) == sizeof(intmax_t));
  if (mpz_to_intmax(mpz[0], &s)) {
    result.tv_sec = s;
    result.tv_nsec = long(ns);
  }
  return result;
}

struct timespec lisp_time_argument(lisp_object specified_time) {
  struct timespec t = lisp_to_timespec(lisp_time_struct(specified_time, nullptr));
  if (t.tv_nsec < 0) time_overflow();
  return t;
}

// Fractions are floored, so -0.5 yields -1. Decoding with seconds_only skips the sub-second
// elements of a list.
time_t lisp_seconds_argument(lisp_object specified_time) {
  lisp_time t;
  decode_lisp_time(specified_time, true, &t, nullptr);
  intmax_t s;
  if (!integer_to_intmax(lisp_time_seconds(t), &s)) time_overflow();
  return s;
}

lisp_object timespec_ticks(struct timespec t) {
  intmax_t ticks;
  // A nanosecond count in intmax_t overflows for times past roughly 9.2 * 10^9 seconds; those are
  // computed in the registers instead.
  if (!ckd_mul(&ticks, intmax_t(t.tv_sec), intmax_t(TIMESPEC_HZ)) && !ckd_add(&ticks, ticks, intmax_t(t.tv_nsec)))
    return make_int(ticks);
  mpz_set_intmax(mpz[0], t.tv_sec);
  mpz_mul_ui(mpz[0], mpz[0], TIMESPEC_HZ);
  mpz_add_ui(mpz[0], mpz[0], static_cast<unsigned long>(t.tv_nsec));
  return make_integer_mpz();
}

lisp_object timespec_to_lisp(struct timespec t) { return Fcons(timespec_ticks(t), make_fixnum(TIMESPEC_HZ)); }

lisp_object make_lisp_time(struct timespec t) {
  if (!current_time_list) return timespec_to_lisp(t);
  // The arithmetic shift and the mask split negative seconds consistently: -1 becomes HIGH -1 and
  // LOW 65535, and -65536 + 65535 is -1 again. The last element is in picoseconds, hence the
  // factor 1000 on the leftover nanoseconds.
  return list4(make_fixnum(t.tv_sec >> 16), make_fixnum(t.tv_sec & 0xffff), make_fixnum(t.tv_nsec / 1000),
               make_fixnum(t.tv_nsec % 1000 * 1000));
}

bool list4_to_timespec(lisp_object high, lisp_object low, lisp_object usec, lisp_object psec,
                       struct timespec *result) {
  // Bad types and seconds that do not fit are both reported by returning false, with *RESULT left
  // untouched.
  if (!INTEGERP(high) || !INTEGERP(low) || !FIXNUMP(usec) || !FIXNUMP(psec)) return false;
  intmax_t us = XFIXNUM(usec), ps = XFIXNUM(psec);
  intmax_t carry = carry_subseconds(&us, &ps);
  // Seconds in the registers, so that nothing is allocated and nothing signals.
  mpz_mul_2exp(mpz[0], bignum_integer(mpz[0], high), 16);
  mpz_add(mpz[0], mpz[0], bignum_integer(mpz[1], low));
  mpz_set_intmax(mpz[1], carry);
  mpz_add(mpz[0], mpz[0], mpz[1]);
  intmax_t s;
  if (!mpz_to_intmax(mpz[0], &s)) return false;
  result->tv_sec = s;
  // Picoseconds below a whole nanosecond are dropped: us 5 and ps 1999 give 5001 nanoseconds.
  result->tv_nsec = long(us * 1000 + ps / 1000);
  return true;
}

struct timeval make_timeval(struct timespec t) {
  struct timeval tv;
  tv.tv_sec = t.tv_sec;
  tv.tv_usec = t.tv_nsec / 1000;
  // Rounds up, so the result is not earlier than T: 1 second and 999999001 nanoseconds become 2
  // seconds and 0 microseconds. At the largest time_t the carry would overflow, so the value stays
  // at 999999 microseconds.
  if (t.tv_nsec % 1000 != 0) {
    if (tv.tv_usec < 999999)
      tv.tv_usec++;
    else if (tv.tv_sec < std::numeric_limits<time_t>::max()) {
      tv.tv_sec++;
      tv.tv_usec = 0;
    }
  }
  return tv;
}

// --- Output forms -----------------------------------------------------------------

// (HIGH LOW USEC PSEC) for TICKS/HZ, truncated toward minus infinity to a picosecond.
static lisp_object ticks_hz_list4(lisp_object ticks, lisp_object hz) {
  if (FIXNUMP(ticks) && FIXNUMP(hz)) {
    // A fixnum times 10^12 fits easily in 128 bits. Each quotient is lowered by one when its
    // remainder is negative, which floors it. For -1/3, p is -333333333334, s is -1 and r is
    // 666666666666, giving (-1 65535 666666 666666).
    __int128 ps = __int128(XFIXNUM(ticks)) * TRILLION;
    __int128 h = XFIXNUM(hz);
    __int128 p = ps / h - (ps % h < 0);
    __int128 s = p / TRILLION - (p % TRILLION < 0);
    auto r = intmax_t(p - s * TRILLION);
    auto sec = intmax_t(s);  // |s| < 2^62: ticks is a fixnum and hz >= 1
    return list4(make_fixnum(sec >> 16), make_fixnum(sec & 0xffff), make_fixnum(r / MICRO_HZ),
                 make_fixnum(r % MICRO_HZ));
  }
  mpz_mul_ui(mpz[0], bignum_integer(mpz[0], ticks), TRILLION);
  mpz_fdiv_q(mpz[0], mpz[0], bignum_integer(mpz[1], hz));
  auto r = intmax_t(mpz_fdiv_q_ui(mpz[0], mpz[0], TRILLION));
  // LOW has to be read before the shift discards those 16 bits. Both operations floor, so LOW is
  // in 0..65535 for negative seconds too.
  auto low = intmax_t(mpz_fdiv_ui(mpz[0], 65536));
  mpz_fdiv_q_2exp(mpz[0], mpz[0], 16);
  lisp_object high = make_integer_mpz();
  return list4(high, make_fixnum(low), make_fixnum(r / MICRO_HZ), make_fixnum(r % MICRO_HZ));
}

// Does HZ divide 10^12, so that the four-element list is exact?
static bool trillion_factor(lisp_object hz) { return FIXNUMP(hz) && TRILLION % XFIXNUM(hz) == 0; }

// --- Arithmetic and comparison -----------------------------------------------------

static lisp_object time_arith(lisp_object a, lisp_object b, bool subtract) {
  // Besides being quick, this makes nil minus nil exactly zero instead of the gap between two
  // clock readings.
  if (subtract && EQ(a, b)) return make_lisp_time({0, 0});
  timeform aform, bform;
  lisp_time ta = lisp_time_struct(a, &aform), tb = lisp_time_struct(b, &bform);
  lisp_object ticks, hz;
  if (BASE_EQ(ta.hz, tb.hz)) {
    // Equal frequencies are kept without reduction: (1 . 2) plus (1 . 2) is (2 . 2).
    hz = ta.hz;
    ticks = integer_add_sub(ta.ticks, tb.ticks, subtract);
  } else {
    // Over the common frequency lcm (da, db): ticksA * (db/g) +- ticksB * (da/g).
    mpz_srcptr da = bignum_integer(mpz[1], ta.hz), db = bignum_integer(mpz[2], tb.hz);
    // The smaller of the two input frequencies. It is the floor for the reduction below.
    lisp_object hzmin = mpz_cmp(da, db) < 0 ? ta.hz : tb.hz;
    mpz_gcd(mpz[3], da, db);
    mpz_divexact(mpz[4], db, mpz[3]);
    // The order of these steps matters because the registers are reused: mpz[4] holds db/g until
    // this product is formed and then becomes the lcm, while mpz[3] goes from the gcd to da/g. For
    // 1/2 plus 1/3, g is 1, the products are 3 and 2, and the result is 5 over 6.
    rerid_mpz_mul(mpz[0], bignum_integer(mpz[0], ta.ticks), mpz[4]);
    rerid_mpz_mul(mpz[4], mpz[4], da);  // the lcm; db is not read again
    mpz_divexact(mpz[3], da, mpz[3]);
    rerid_mpz_mul(mpz[3], mpz[3], bignum_integer(mpz[1], tb.ticks));  // da is not read again
    (subtract ? mpz_sub : mpz_add)(mpz[0], mpz[0], mpz[3]);
    // Reduce, but never below the finer of the two input frequencies.
    mpz_gcd(mpz[3], mpz[0], mpz[4]);
    if (mpz_cmp_ui(mpz[3], 1) > 0) {
      mpz_divexact(mpz[0], mpz[0], mpz[3]);
      mpz_divexact(mpz[4], mpz[4], mpz[3]);
      mpz_srcptr zmin = bignum_integer(mpz[1], hzmin);
      // If the reduced frequency falls below hzmin, both parts are multiplied by the smallest
      // factor that brings it back up. (1 . 10) plus (18 . 20) is 20/20, which reduces to 1/1 and
      // is then scaled by 10 to (10 . 10).
      if (mpz_cmp(mpz[4], zmin) < 0) {
        mpz_cdiv_q(mpz[3], zmin, mpz[4]);
        mpz_mul(mpz[0], mpz[0], mpz[3]);
        mpz_mul(mpz[4], mpz[4], mpz[3]);
      }
    }
    // make_integer_mpz takes its value from mpz[0], so the ticks are turned into an object first
    // and only then is the frequency swapped into that register.
    ticks = make_integer_mpz();
    mpz_swap(mpz[0], mpz[4]);
    hz = make_integer_mpz();
  }
  // A whole-second result is a plain integer, even while current-time-list is non-nil.
  if (BASE_EQ(hz, make_fixnum(1))) return ticks;
  // A list is returned only if neither argument was a (TICKS . HZ) pair and the list can hold the
  // result exactly. With lists enabled, 0.5 plus 1 is 3 ticks at frequency 2, which becomes (0 1
  // 500000 0).
  if (!current_time_list || aform == TIMEFORM_TICKS_HZ || bform == TIMEFORM_TICKS_HZ || !trillion_factor(hz))
    return Fcons(ticks, hz);
  return ticks_hz_list4(ticks, hz);
}

// Negative, zero or positive as A is before, at or after B.
static int time_cmp(lisp_object a, lisp_object b) {
  // Identical objects are equal without decoding, so nil against nil does not compare two
  // successive clock readings.
  if (EQ(a, b)) return 0;
  if (FIXNUMP(a) && FIXNUMP(b)) return (XFIXNUM(a) > XFIXNUM(b)) - (XFIXNUM(a) < XFIXNUM(b));
  // With the same cdr only the cars can differ. That holds for pairs of one frequency and also for
  // lists sharing a tail, where the cars are the HIGH parts.
  if (CONSP(a) && CONSP(b) && BASE_EQ(XCDR(a), XCDR(b)) && FIXNUMP(XCAR(a)) && FIXNUMP(XCAR(b))) {
    intmax_t x = XFIXNUM(XCAR(a)), y = XFIXNUM(XCAR(b));
    return (x > y) - (x < y);
  }
  lisp_time ta = lisp_time_struct(a, nullptr), tb = lisp_time_struct(b, nullptr);
  if (BASE_EQ(ta.hz, tb.hz)) return mpz_cmp(bignum_integer(mpz[0], ta.ticks), bignum_integer(mpz[1], tb.ticks));
  // Frequencies are positive, so cross-multiplying keeps the order and avoids division: 1/3
  // against 2/5 compares 5 with 6.
  rerid_mpz_mul(mpz[0], bignum_integer(mpz[0], ta.ticks), bignum_integer(mpz[1], tb.hz));
  rerid_mpz_mul(mpz[1], bignum_integer(mpz[1], tb.ticks), bignum_integer(mpz[2], ta.hz));
  return mpz_cmp(mpz[0], mpz[1]);
}

// --- Time primitives ------------------------------------------------------------------

DEFUN("current-time", Fcurrent_time, Scurrent_time, 0, 0, 0,
      "Return the time now, counted in seconds from 1970-01-01 00:00:00 UTC.\n"
      "The form is (HIGH LOW USEC PSEC) while `current-time-list' is non-nil,\n"
      "else (TICKS . HZ) with HZ 1000000000.")
() { return make_lisp_time(current_timespec()); }

// POSIX fixes CLOCKS_PER_SEC at one million, so the value of clock can be used as ticks unchanged.
DEFUN("current-cpu-time", Fcurrent_cpu_time, Scurrent_cpu_time, 0, 0, 0,
      "Return the processor time used by this process, as (TICKS . 1000000).")
() { return Fcons(make_int(intmax_t(clock())), make_fixnum(MICRO_HZ)); }

DEFUN("time-convert", Ftime_convert, Stime_convert, 1, 2, 0,
      "Return the time value TIME as a timestamp of the form FORM.\n"
      "FORM `integer' gives whole seconds (toward minus infinity); `list' gives\n"
      "(HIGH LOW USEC PSEC); t gives (TICKS . HZ) at TIME's own resolution; a\n"
      "positive integer HZ gives (TICKS . HZ); nil is `list' while\n"
      "`current-time-list' is non-nil, else t.")
(lisp_object time, lisp_object form) {
  timeform input_form;
  lisp_time t = lisp_time_struct(time, &input_form);
  if (NILP(form)) form = current_time_list ? Qlist : Qt;
  form = strip_symbol(form);
  if (BASE_EQ(form, Qlist)) return ticks_hz_list4(t.ticks, t.hz);
  if (BASE_EQ(form, Qinteger)) return INTEGERP(time) ? time : lisp_time_seconds(t);
  if (BASE_EQ(form, Qt)) form = t.hz;
  // A pair already at the wanted frequency is returned as the same object, not a copy. Any FORM
  // that is neither a known symbol nor a positive integer reaches lisp_time_hz_ticks below and is
  // refused there.
  if (input_form == TIMEFORM_TICKS_HZ && BASE_EQ(form, XCDR(time))) return time;
  return Fcons(lisp_time_hz_ticks(t, form), form);
}

DEFUN("time-add", Ftime_add, Stime_add, 2, 2, 0,
      "Return the time value A plus the time value B.\n"
      "The result is exact, at a resolution no coarser than either argument's.")
(lisp_object a, lisp_object b) { return time_arith(a, b, false); }

DEFUN("time-subtract", Ftime_subtract, Stime_subtract, 2, 2, 0,
      "Return the time value A minus the time value B.\n"
      "The result is exact; A and B the same object give zero without decoding either.")
(lisp_object a, lisp_object b) { return time_arith(a, b, true); }

DEFUN("time-less-p", Ftime_less_p, Stime_less_p, 2, 2, 0,
      "Return non-nil if the time value A comes before the time value B.")
(lisp_object a, lisp_object b) { return time_cmp(a, b) < 0 ? Qt : Qnil; }

DEFUN("time-equal-p", Ftime_equal_p, Stime_equal_p, 2, 2, 0,
      "Return non-nil if the time values A and B stand for the same time.\n"
      "nil stands for the current time, so it equals no other value.")
(lisp_object a, lisp_object b) {
  if (NILP(a) != NILP(b)) return Qnil;  // without reading the clock
  return time_cmp(a, b) == 0 ? Qt : Qnil;
}

DEFUN("float-time", Ffloat_time, Sfloat_time, 0, 1, 0,
      "Return SPECIFIED-TIME, by default the time now, as a float count of\n"
      "seconds since the epoch, rounded to the nearest float.")
(lisp_object specified_time) {
  return FLOATP(specified_time) ? specified_time : make_float(float_time(specified_time));
}

// --- Zones ------------------------------------------------------------------------------

// Text passed to and read from the C library, in the locale's coding system.
static lisp_object encode_locale_text(lisp_object s) {
  return NILP(Vlocale_coding_system) ? s : code_convert_string_norecord(s, Vlocale_coding_system, true);
}
static lisp_object decode_locale_text(lisp_object s) {
  return NILP(Vlocale_coding_system) ? s : code_convert_string_norecord(s, Vlocale_coding_system, false);
}

// Free TZ unless it is the process zone.
static void xtzfree(timezone_t tz) {
  // tzlookup hands out local_tz itself for a nil zone, so freeing it here would leave the process
  // zone dangling. The null zone that stands for UTC can be passed to tzfree as it is.
  if (tz != local_tz) tzfree(tz);
}

// T broken down in ZONE into *TM; a failure is reported as time_error does.
static void localtime_in_zone(lisp_object zone, time_t t, struct tm *tm) {
  timezone_t tz = tzlookup(zone, false);
  struct tm *ok = localtime_rz(tz, &t, tm);
  // errno is saved before the zone is freed, and the zone is freed before signalling, because
  // time_error does not return and would leak it.
  int err = errno;
  xtzfree(tz);
  if (!ok) time_error(err);
}

// The POSIX offset part ">-1:00:00" of a fixed zone N seconds east of UTC.
static int offset_rule_tail(char *buf, size_t size, intmax_t n) {
  intmax_t a = n < 0 ? -n : n;
  // POSIX rules count offsets as positive to the west, so a zone east of UTC gets the minus sign
  // and a western one gets none.
  return std::snprintf(buf, size, ">%s%jd:%02d:%02d", n < 0 ? "" : "-", a / 3600, int(a % 3600 / 60), int(a % 60));
}

// The rule text of an integer zone N: "<+01>-1:00:00", "<-0530>5:30:00".
static lisp_object integer_zone_rule(intmax_t n) {
  intmax_t a = n < 0 ? -n : n;
  int prec = 2;
  intmax_t numzone = a / 3600;
  // The name shows minutes and seconds only as far as they are needed, and the precision pads it
  // with zeros. 20700 gives numzone 545 at precision 4, so the rule is "<+0545>-5:45:00"; -1800
  // gives "<-0030>0:30:00".
  if (a % 3600 != 0) {
    prec += 2, numzone = 100 * numzone + a % 3600 / 60;
    if (a % 60 != 0) prec += 2, numzone = 100 * numzone + a % 60;
  }
  char buf[100];
  int len = std::snprintf(buf, sizeof buf, "<%+.*jd", prec, n < 0 ? -numzone : numzone);
  len += offset_rule_tail(buf + len, sizeof buf - size_t(len), n);
  return make_unibyte_string(buf, len);
}

// "<ABBR>-1:00:00" for (OFFSET ABBR).
static lisp_object abbr_zone_rule(intmax_t offset, lisp_object abbr) {
  CHECK_STRING(abbr);
  // Encoding comes before the size is computed, since it can change the number of bytes. The
  // closing bracket is the first character of the tail, so only the opening one is counted
  // separately.
  abbr = encode_locale_text(abbr);
  char tail[100];
  int tail_len = offset_rule_tail(tail, sizeof tail, offset);
  lisp_object rule = make_uninit_string(1 + SBYTES(abbr) + tail_len);
  SDATA(rule)[0] = '<';
  std::memcpy(SDATA(rule) + 1, SDATA(abbr), size_t(SBYTES(abbr)));
  std::memcpy(SDATA(rule) + 1 + SBYTES(abbr), tail, size_t(tail_len));
  return rule;
}

timezone_t tzlookup(lisp_object zone, bool settz) {
  // A nil ZONE borrows the process zone and changes nothing, even with SETTZ. Otherwise the caller
  // owns the result and releases it with xtzfree, unless SETTZ made it the process zone.
  if (NILP(zone)) return local_tz;
  const char *zone_string;
  lisp_object rule = Qnil;  // keeps the text alive while it is used
  timezone_t new_tz;
  // UTC is represented by a null timezone_t, so nothing is allocated. The text is still needed for
  // the environment when SETTZ is true.
  if (EQ(zone, Qt) || BASE_EQ(zone, make_fixnum(0))) {
    zone_string = "UTC0";
    new_tz = nullptr;
  } else {
    if (EQ(zone, Qwall))
      zone_string = nullptr;
    else {
      if (STRINGP(zone))
        rule = encode_locale_text(zone);
      else if (FIXNUMP(zone))
        rule = integer_zone_rule(XFIXNUM(zone));
      else if (CONSP(zone) && FIXNUMP(XCAR(zone)) && CONSP(XCDR(zone)))
        rule = abbr_zone_rule(XFIXNUM(XCAR(zone)), XCAR(XCDR(zone)));
      else
        invalid_time_zone(zone);
      zone_string = SSDATA(rule);
    }
    // A null string asks for the system default zone. The null result tested below is therefore a
    // failure, unlike the null used for UTC above.
    new_tz = tzalloc(zone_string);
    if (!new_tz) {
      if (errno == ENOMEM) memory_full(SIZE_MAX);
      invalid_time_zone(zone);
    }
  }
  if (settz) {
    // The environment is edited in place, so this cannot fail once the
    // buffer exists; a failure to grow it is a memory failure.
    if (rerid_setenv_TZ(zone_string) != 0) {
      // The new zone is not installed yet and nobody else holds it, so it has to be released
      // before the signal.
      tzfree(new_tz);
      memory_full(SIZE_MAX);
    }
    // Makes the C library's own time functions follow the changed TZ. After that the new zone is
    // stored before the old one is freed, so local_tz does not point at released memory.
    tzset();
    timezone_t old_tz = local_tz;
    local_tz = new_tz;
    tzfree(old_tz);
  }
  return new_tz;
}

void init_timefns() {
  // An unset TZ selects the system default, while a set one is treated like a string given to
  // set-time-zone-rule. Either way local_tz is installed here.
  const char *tz = std::getenv("TZ");
  tzlookup(tz ? make_unibyte_string(tz, ptrdiff_t(std::strlen(tz))) : Qwall, true);
}

// --- Formatting ------------------------------------------------------------------------

// nstrftime over FORMAT_LEN bytes that may include NULs: each piece is
// expanded on its own and the pieces joined by NULs.  0 with errno set on failure.
static size_t nmemftime(char *s, size_t maxsize, const char *format, size_t format_len, const struct tm *tp,
                        timezone_t tz, int ns) {
  size_t total = 0;
  const char *end = format + format_len;
  for (;;) {
    // A piece may legitimately expand to nothing, so a length of 0 means failure only if errno was
    // set as well. It is cleared before the call for that reason, and the caller's value is put
    // back on success.
    int saved_errno = errno;
    errno = 0;
    size_t len = nstrftime(s, maxsize, format, tp, tz, ns);
    if (len == 0 && errno != 0) return 0;
    errno = saved_errno;
    total += len;
    // strlen stops at an embedded NUL or at the terminator after the last byte, so FORMAT must be
    // terminated even though its length is given. For the three bytes a, NUL, b the loop runs
    // twice and the total is 3.
    format += std::strlen(format);
    if (format >= end) return total;
    format++;  // past the NUL, which nstrftime has already stored after the piece
    total++;
    if (s) {
      // The length returned excludes the terminator that was also stored, so one more byte is used
      // up. With a null S the call only measures, and MAXSIZE stays as it is.
      s += len + 1;
      maxsize -= len + 1;
    }
  }
}

// FORMAT (FORMAT_LEN bytes) expanded for T in ZONE; the broken-down time is left in *TMP.
static lisp_object format_time_string(const char *format, ptrdiff_t format_len, struct timespec t, lisp_object zone,
                                      struct tm *tmp) {
  timezone_t tz = tzlookup(zone, false);
  if (!localtime_rz(tz, &t.tv_sec, tmp)) {
    int err = errno;
    xtzfree(tz);
    time_error(err);
  }
  int ns = int(t.tv_nsec);
  char buffer[4000];
  // Cleared so that an empty result can be told from a failure below.
  errno = 0;
  size_t len = nmemftime(buffer, sizeof buffer, format, size_t(format_len), tmp, tz, ns);
  if (len == 0 && errno != 0) {
    // Only a buffer that was too small is worth another try; anything else
    // (a %s that mktime cannot compute) fails the same way every time.
    if (errno == ERANGE) {
      // Second attempt in two passes: one with no destination to learn the length, then one into a
      // string of exactly that size. The length is checked against the string limit in between,
      // before anything is allocated.
      errno = 0;
      len = nmemftime(nullptr, SIZE_MAX, format, size_t(format_len), tmp, tz, ns);
    }
    if (len == 0 && errno != 0) {
      int err = errno;
      xtzfree(tz);
      time_error(err);
    }
    if (len >= size_t(STRING_BYTES_BOUND)) {
      xtzfree(tz);
      string_overflow();
    }
    lisp_object result = make_uninit_string(intmax_t(len));
    // The extra byte is for the terminating NUL, which lies past the string's own LEN bytes.
    size_t done = nmemftime(SSDATA(result), len + 1, format, size_t(format_len), tmp, tz, ns);
    eassert(done == len);
    (void)done;
    xtzfree(tz);
    return decode_locale_text(result);
  }
  xtzfree(tz);
  return decode_locale_text(make_unibyte_string(buffer, ptrdiff_t(len)));
}

DEFUN("format-time-string", Fformat_time_string, Sformat_time_string, 1, 3, 0,
      "Return the text of the time value TIME in ZONE, laid out by FORMAT-STRING.\n"
      "TIME nil means now.  ZONE nil means the process zone, t or 0 Universal\n"
      "Time, `wall' the system default, a string a TZ rule, an integer a fixed\n"
      "offset in seconds east of UTC, (OFFSET ABBR) such an offset named ABBR.\n"
      "Directives: %Y %C %y %G %g %m %b %B %h %d %e %j %u %w %a %A %U %W %V %q\n"
      "%H %I %k %l %M %S %N %p %P %s %c %x %X %r %R %T %D %F %z %:z %::z %:::z %Z\n"
      "%n %t %%; after the %: flags _ - 0 + ^ #, a width, and E or O.")
(lisp_object format_string, lisp_object timeval, lisp_object zone) {
  struct timespec t = lisp_time_argument(timeval);
  CHECK_STRING(format_string);
  format_string = encode_locale_text(format_string);
  struct tm tm;
  return format_time_string(SSDATA(format_string), SBYTES(format_string), t, zone, &tm);
}

// --- Decoding and encoding -------------------------------------------------------------

DEFUN("decode-time", Fdecode_time, Sdecode_time, 0, 3, 0,
      "Return the calendar fields of the time value TIME in ZONE, as the list\n"
      "(SEC MINUTE HOUR DAY MONTH YEAR DOW DST UTCOFF).\n"
      "TIME nil means now.  With FORM t and a TIME finer than a second, SEC is\n"
      "(TICKS . HZ) at TIME's resolution; otherwise it is an integer.  DST is t,\n"
      "nil, or -1 when unknown; UTCOFF is seconds east of UTC, or nil.")
(lisp_object specified_time, lisp_object zone, lisp_object form) {
  lisp_time lt = lisp_time_struct(specified_time, nullptr);
  // The timespec serves only to get the whole seconds and to detect overflow. The exact fraction
  // is kept in lt, because FORM t needs it at its own frequency.
  struct timespec ts = lisp_to_timespec(lt);
  if (ts.tv_nsec < 0) time_overflow();
  time_t seconds = ts.tv_sec;
  struct tm local_tm, gmt_tm;
  localtime_in_zone(zone, seconds, &local_tm);

  // The offset is the difference between the same instant broken down locally and in UTC. It is
  // nil when the UTC breakdown fails.
  lisp_object utcoff = gmtime_r(&seconds, &gmt_tm) ? make_int(tm_diff(&local_tm, &gmt_tm)) : Qnil;
  lisp_object dst = local_tm.tm_isdst > 0 ? Qt : local_tm.tm_isdst == 0 ? Qnil : make_fixnum(-1);
  lisp_object sec = make_fixnum(local_tm.tm_sec);
  if (EQ(form, Qt) && !BASE_EQ(lt.hz, make_fixnum(1))) {
    // (HZ * SEC + TICKS mod HZ . HZ): the second with TIME's fraction.
    lisp_object hz = lt.hz;
    // For 63.5 seconds given as (127 . 2) in UTC, tm_sec is 3 and 127 mod 2 is 1, so SEC becomes
    // (2 * 3 + 1 . 2), that is (7 . 2).
    if (FIXNUMP(lt.ticks) && FIXNUMP(hz)) {
      intmax_t ticks;
      if (!ckd_mul(&ticks, XFIXNUM(hz), intmax_t(local_tm.tm_sec)) &&
          !ckd_add(&ticks, ticks, floor_mod(XFIXNUM(lt.ticks), XFIXNUM(hz))))
        sec = Fcons(make_int(ticks), hz);
    }
    // SEC is still an integer if the fast path did not apply or overflowed; the same sum is then
    // done in the registers.
    if (!CONSP(sec)) {
      mpz_fdiv_r(mpz[0], bignum_integer(mpz[0], lt.ticks), bignum_integer(mpz[1], hz));
      mpz_addmul_ui(mpz[0], bignum_integer(mpz[1], hz), static_cast<unsigned long>(local_tm.tm_sec));
      sec = Fcons(make_integer_mpz(), hz);
    }
  }
  lisp_object tail = list3(make_fixnum(local_tm.tm_wday), dst, utcoff);
  // The long long constant widens the addition, which could overflow int for a tm_year near
  // INT_MAX.
  tail = Fcons(make_int(local_tm.tm_year + 1900LL), tail);
  tail = Fcons(make_fixnum(local_tm.tm_mon + 1), tail);
  tail = Fcons(make_fixnum(local_tm.tm_mday), tail);
  return Fcons(sec, Fcons(make_fixnum(local_tm.tm_min), Fcons(make_fixnum(local_tm.tm_hour), tail)));
}

// OBJ - OFFSET as a broken-down time field: OBJ must be a fixnum and the
// difference must fit an int.
static int check_tm_member(lisp_object obj, int offset) {
  CHECK_FIXNUM(obj);
  // A fixnum less a small offset cannot overflow intmax_t, so the range test can safely follow the
  // subtraction.
  intmax_t n = XFIXNUM(obj) - offset;
  if (n < INT_MIN || n > INT_MAX) time_overflow();
  return int(n);
}

DEFUN("encode-time", Fencode_time, Sencode_time, 1, MANY, 0,
      "Convert TIME, a list (SEC MINUTE HOUR DAY MONTH YEAR IGNORED DST ZONE), to a time value.\n"
      "Also callable as (encode-time SEC MINUTE HOUR DAY MONTH YEAR &optional ... ZONE),\n"
      "where the last argument is ZONE when there are more than six.  SEC may be\n"
      "any time value; out-of-range fields are normalised.  DST t or nil says\n"
      "whether daylight saving time is in effect; -1 or a ZONE offset leaves it to\n"
      "the zone's rules.")
(ptrdiff_t nargs, lisp_object *args) {
  struct tm tm = {};
  tm.tm_isdst = -1;
  lisp_object zone = Qnil;
  lisp_object secarg, minarg, hourarg, mdayarg, monarg, yeararg;
  if (nargs == 1) {
    lisp_object tail = args[0];
    // Six cells are verified before any is read, so the XCARs below need no checks. Afterwards
    // TAIL is whatever follows YEAR: nil is accepted and leaves DST unknown and ZONE nil,
    // otherwise three more elements are required.
    for (int i = 0; i < 6; i++, tail = XCDR(tail)) CHECK_CONS(tail);
    lisp_object a = args[0];
    secarg = XCAR(a), a = XCDR(a);
    minarg = XCAR(a), a = XCDR(a);
    hourarg = XCAR(a), a = XCDR(a);
    mdayarg = XCAR(a), a = XCDR(a);
    monarg = XCAR(a), a = XCDR(a);
    yeararg = XCAR(a);
    if (!NILP(tail)) {
      CHECK_CONS(tail);  // the day of week, ignored
      tail = XCDR(tail);
      CHECK_CONS(tail);
      lisp_object dstflag = XCAR(tail);
      tail = XCDR(tail);
      CHECK_CONS(tail);
      zone = XCAR(tail);
      // The flag counts only if it is a symbol and ZONE is not a fixed offset. In other cases
      // tm_isdst stays -1 and mktime_z decides.
      if (SYMBOLP(dstflag) && !FIXNUMP(zone) && !CONSP(zone)) tm.tm_isdst = !NILP(dstflag);
    }
  } else if (nargs < 6) {
    xsignal2(Qwrong_number_of_arguments, Qencode_time, make_fixnum(nargs));
  } else {
    // Arguments between YEAR and the last one are ignored in this calling form, DST included.
    if (nargs > 6) zone = args[nargs - 1];
    secarg = args[0], minarg = args[1], hourarg = args[2];
    mdayarg = args[3], monarg = args[4], yeararg = args[5];
  }

  // SEC: whole seconds and the ticks below them, at its own frequency.
  lisp_time lt = lisp_time_struct(secarg, nullptr);
  lisp_object hz = lt.hz, secs, subsecticks;
  if (BASE_EQ(hz, make_fixnum(1))) {
    secs = lt.ticks;
    subsecticks = make_fixnum(0);
  } else if (FIXNUMP(lt.ticks) && FIXNUMP(hz)) {
    // Flooring keeps the leftover ticks nonnegative: a SEC of (-1 . 2) becomes -1 whole second and
    // 1 tick, and the normalisation of the fields then borrows from the minute.
    secs = make_fixnum(floor_div(XFIXNUM(lt.ticks), XFIXNUM(hz)));
    subsecticks = make_fixnum(floor_mod(XFIXNUM(lt.ticks), XFIXNUM(hz)));
  } else {
    mpz_fdiv_qr(mpz[0], mpz[2], bignum_integer(mpz[0], lt.ticks), bignum_integer(mpz[1], hz));
    // Turns the quotient in mpz[0] into an object first; the remainder waits in mpz[2] and is
    // swapped in afterwards.
    secs = make_integer_mpz();
    mpz_swap(mpz[0], mpz[2]);
    subsecticks = make_integer_mpz();
  }
  tm.tm_sec = check_tm_member(secs, 0);
  tm.tm_min = check_tm_member(minarg, 0);
  tm.tm_hour = check_tm_member(hourarg, 0);
  tm.tm_mday = check_tm_member(mdayarg, 0);
  tm.tm_mon = check_tm_member(monarg, 1);
  tm.tm_year = check_tm_member(yeararg, 1900);

  timezone_t tz = tzlookup(zone, false);
  // A returned -1 can also be a valid time, one second before the epoch. The weekday is set to an
  // impossible value instead, which a successful mktime_z replaces with 0..6.
  tm.tm_wday = -1;
  time_t value = mktime_z(tz, &tm);
  int err = errno;
  xtzfree(tz);
  if (tm.tm_wday < 0) time_error(err);

  if (BASE_EQ(hz, make_fixnum(1)))
    return current_time_list ? list2(make_fixnum(value >> 16), make_fixnum(value & 0xffff)) : make_int(value);
  lisp_time whole = {make_int(value), make_fixnum(1)};
  // The whole seconds are brought to SEC's frequency, which is exact because they start at
  // frequency 1, and the leftover ticks are added. The result is thus a pair even while
  // current-time-list is non-nil.
  return Fcons(integer_add_sub(lisp_time_hz_ticks(whole, hz), subsecticks, false), hz);
}

DEFUN("current-time-string", Fcurrent_time_string, Scurrent_time_string, 0, 2, 0,
      "Return the current time, or TIME, as a string like \"Sun Sep 16 01:03:52 1973\" in ZONE.\n"
      "The text is English whatever the locale; the year may have any number of digits.")
(lisp_object specified_time, lisp_object zone) {
  struct tm tm;
  localtime_in_zone(zone, lisp_seconds_argument(specified_time), &tm);
  static const char wday_name[][4] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static const char mon_name[][4] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                     "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  char buf[64];
  // The width of 3 on the day also provides the space after the month. The year is widened before
  // 1900 is added so that a large tm_year cannot overflow int.
  int len = std::snprintf(buf, sizeof buf, "%s %s%3d %02d:%02d:%02d %lld", wday_name[tm.tm_wday], mon_name[tm.tm_mon],
                          tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, tm.tm_year + 1900LL);
  return make_unibyte_string(buf, len);
}

DEFUN("current-time-zone", Fcurrent_time_zone, Scurrent_time_zone, 0, 2, 0,
      "Return the offset and name of the time zone ZONE at TIME, as (OFFSET ABBR).\n"
      "OFFSET is seconds east of UTC (nil when unknown); ABBR is the zone's\n"
      "abbreviation, or a numeric one like \"+05\" or \"-0530\" when it has none.")
(lisp_object specified_time, lisp_object zone) {
  struct timespec value = {lisp_seconds_argument(specified_time), 0};
  struct tm local_tm, gmt_tm;
  // The call also fills local_tm, so the offset computed below belongs to the same instant and
  // zone as the name.
  lisp_object zone_name = format_time_string("%Z", 2, value, zone, &local_tm);
  lisp_object zone_offset = Qnil;
  if (gmtime_r(&value.tv_sec, &gmt_tm)) {
    long offset = tm_diff(&local_tm, &gmt_tm);
    zone_offset = make_int(offset);
    if (SCHARS(zone_name) == 0) {
      long a = offset < 0 ? -offset : offset;
      int min = int(a % 3600 / 60), sec = int(a % 60);
      char buf[64];
      // A precision of 0 prints nothing for a zero value, which drops the unused parts: 18000
      // gives "+05" and 19800 gives "+0530". With seconds present the minutes are kept even if
      // zero, so 18030 gives "+050030".
      int len = std::snprintf(buf, sizeof buf, "%c%.2ld%.*d%.*d", offset < 0 ? '-' : '+', a / 3600,
                              a % 3600 ? 2 : 0, min, sec ? 2 : 0, sec);
      zone_name = make_unibyte_string(buf, len);
    }
  }
  return list2(zone_offset, zone_name);
}

DEFUN("set-time-zone-rule", Fset_time_zone_rule, Sset_time_zone_rule, 1, 1, 0,
      "Make the process zone follow the zone rule TZ.\n"
      "nil means the system default (as `wall' does); otherwise TZ is as the ZONE\n"
      "argument of `format-time-string'.")
(lisp_object tz) {
  // The nil has to be translated, since tzlookup takes nil as the current process zone and would
  // change nothing.
  tzlookup(NILP(tz) ? Qwall : tz, true);
  return Qnil;
}

void syms_of_timefns() {
  DEFSYM(Qlist, "list");
  DEFSYM(Qinteger, "integer");
  DEFSYM(Qwall, "wall");
  DEFSYM(Qencode_time, "encode-time");
  DEFSYM(Qwrong_number_of_arguments, "wrong-number-of-arguments");

  DEFVAR_BOOL("current-time-list", current_time_list,
              "Non-nil means time functions return the (HIGH LOW USEC PSEC) form.\n"
              "nil means they return (TICKS . HZ).");
  current_time_list = true;

  flt_radix_power = make_vector(FLT_RADIX_POWER_SIZE, Qnil);
  // The collector does not see a C++ static by itself; registering it keeps the vector and the
  // cached powers in it alive.
  staticpro(&flt_radix_power);

}
