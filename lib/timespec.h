// Timespec arithmetic that saturates instead of overflowing, conversion from
// seconds as a double, and the real-time clock.
#ifndef RERID_LIB_TIMESPEC_H
#define RERID_LIB_TIMESPEC_H

#include <ctime>

constexpr long TIMESPEC_HZ = 1000000000;  // nanoseconds per second

// Seconds X as a timespec: truncated seconds, nanoseconds rounded up, then
// normalised; NaN and values not above the minimum time give (min, 0), values
// not below 2^63 give (max, 999999999).
struct timespec dtotimespec(double x);
// A + B and A - B of normalised timespecs, saturated at (max, 999999999) and (min, 0).
struct timespec timespec_add(struct timespec a, struct timespec b);
struct timespec timespec_sub(struct timespec a, struct timespec b);
// Stores the real-time clock in *TS.
void gettime(struct timespec *ts);
// The real-time clock.
struct timespec current_timespec();

#endif
