// Saturating timespec arithmetic and the clock. Sums and differences are
// computed in 128 bits so that a carry never hides an overflow.
#include "timespec.h"

#include <cmath>
#include <limits>

namespace {

constexpr time_t TIME_MAX = std::numeric_limits<time_t>::max();
constexpr time_t TIME_MIN = std::numeric_limits<time_t>::min();

struct timespec saturate(__int128 s, long ns) {
  if (s > TIME_MAX) return {TIME_MAX, TIMESPEC_HZ - 1};
  if (s < TIME_MIN) return {TIME_MIN, 0};
  return {time_t(s), ns};
}

}  // namespace

struct timespec dtotimespec(double x) {
  static_assert(sizeof(time_t) == 8, "the bounds below assume a 64-bit time_t");
  if (!(x > double(TIME_MIN))) return {TIME_MIN, 0};
  if (!(x < 0x1p63)) return {TIME_MAX, TIMESPEC_HZ - 1};
  time_t s = time_t(x);  // toward zero
  long ns = long(std::ceil((x - double(s)) * TIMESPEC_HZ));
  if (ns < 0) {
    ns += TIMESPEC_HZ;
    s--;  // x above the minimum keeps s above it
  } else if (ns >= TIMESPEC_HZ) {
    ns -= TIMESPEC_HZ;
    s++;  // x below 2^63 keeps s well below the maximum
  }
  return {s, ns};
}

struct timespec timespec_add(struct timespec a, struct timespec b) {
  long ns = a.tv_nsec + b.tv_nsec;
  int carry = ns >= TIMESPEC_HZ;
  return saturate(__int128(a.tv_sec) + b.tv_sec + carry, ns - carry * TIMESPEC_HZ);
}

struct timespec timespec_sub(struct timespec a, struct timespec b) {
  long ns = a.tv_nsec - b.tv_nsec;
  int borrow = ns < 0;
  return saturate(__int128(a.tv_sec) - b.tv_sec - borrow, ns + borrow * TIMESPEC_HZ);
}

void gettime(struct timespec *ts) { clock_gettime(CLOCK_REALTIME, ts); }

struct timespec current_timespec() {
  struct timespec ts;
  gettime(&ts);
  return ts;
}
