// Time values: decoding every accepted Lisp form into an exact fraction of
// seconds, exact arithmetic and comparison, the conversions between Lisp
// times and the system's timespec and timeval records, and the zone lookup
// behind the calendar primitives.
#pragma once

#include <sys/time.h>

#include <ctime>

#include "object.h"
#include "time-zone.h"

// TICKS/HZ seconds: TICKS any integer, HZ a positive integer; not reduced, so
// HZ records the value's resolution.
struct lisp_time {
  lisp_object ticks;
  lisp_object hz;
};

// Which form a time value was written in.  An integer and (HIGH LOW) share a kind.
enum timeform {
  TIMEFORM_INVALID = 0,
  TIMEFORM_HI_LO,        // an integer, or (HIGH LOW)
  TIMEFORM_HI_LO_US,     // (HIGH LOW USEC), (HIGH LOW . USEC)
  TIMEFORM_NIL,          // nil: now
  TIMEFORM_HI_LO_US_PS,  // (HIGH LOW USEC PSEC)
  TIMEFORM_FLOAT,
  TIMEFORM_TICKS_HZ,     // (TICKS . HZ)
};

// Decode SPECIFIED_TIME into *RESULT, or into *DRESULT as a correctly rounded
// double when RESULT is null.  SECONDS_ONLY reads list forms as (HIGH LOW).
// Returns the form; signals "Invalid time specification" for an invalid one and
// "Specified time is not representable" for an infinity.
timeform decode_lisp_time(lisp_object specified_time, bool seconds_only, lisp_time *result, double *dresult);
// The exact pair of SPECIFIED_TIME, its form in *PFORM when PFORM is non-null.
lisp_time lisp_time_struct(lisp_object specified_time, timeform *pform);
// SPECIFIED_TIME rounded toward minus infinity to a nanosecond; signals when
// it does not fit a timespec.
struct timespec lisp_time_argument(lisp_object specified_time);
// Whole seconds of SPECIFIED_TIME (toward minus infinity), list forms read as (HIGH LOW).
time_t lisp_seconds_argument(lisp_object specified_time);

// A new Lisp time in the form `current-time-list' selects.
lisp_object make_lisp_time(struct timespec t);
// (sec * 10^9 + nsec . 1000000000).
lisp_object timespec_to_lisp(struct timespec t);
// The integer sec * 10^9 + nsec.
lisp_object timespec_ticks(struct timespec t);
// True, with *RESULT set, when the four components form a valid time that fits
// a timespec; false otherwise.  Never signals.
bool list4_to_timespec(lisp_object high, lisp_object low, lisp_object usec, lisp_object psec, struct timespec *result);
// T rounded up to a whole microsecond (saturating at the largest time).
struct timeval make_timeval(struct timespec t);
// T as a timespec; tv_nsec is -1 when its seconds do not fit.
struct timespec lisp_to_timespec(lisp_time t);
// The ticks of T at frequency HZ, floor (ticks * HZ / t.hz); signals
// ("Invalid time frequency" HZ) unless HZ is a positive integer.
lisp_object lisp_time_hz_ticks(lisp_time t, lisp_object hz);
// NUMERATOR / DENOMINATOR (a positive integer), rounded to nearest, ties to even.
double frac_to_double(lisp_object numerator, lisp_object denominator);
// The value of `float-time' for SPECIFIED_TIME.
double float_time(lisp_object specified_time);

// Report a C library failure: ENOMEM memory-full, EOVERFLOW "Specified time is
// not representable", anything else "Invalid time specification".
[[noreturn]] void time_error(int err);
[[noreturn]] void time_overflow();

// The zone object of the Lisp zone rule ZONE; with SETTZ it also
// becomes the process zone.  Objects made without SETTZ are freed by the
// caller unless they are the process zone.  Signals for an invalid ZONE.
timezone_t tzlookup(lisp_object zone, bool settz);

// Start-up: install the TZ the program was given (or the system default) as
// the process zone before any other thread exists.
void init_timefns();
void syms_of_timefns();
