// Temporary-name generation: unbiased base-62 digits from the system's random
// device (kept open after first use), with a clock-mixed fallback.
#include "tempname.h"

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Fills the X run of a template with random characters and hands the candidate to a function that
// creates a file or directory, or just checks that the name is free. A taken name leads to another
// candidate, while any other error ends the search. Random values come from a descriptor shared by
// all threads, or from clocks when reading it fails.
const char letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
constexpr uint64_t BASE = 62;
constexpr int DIGITS_PER_VALUE = 10;     // 62^10 < 2^64 < 62^11
constexpr uint64_t BASE_POW = 839299365868340224ull;  // 62^10
// Values at or above this would favour the low digits.
constexpr uint64_t UNBIASED_LIMIT = BASE_POW * (UINT64_MAX / BASE_POW);
constexpr long ATTEMPTS = 62 * 62 * 62;

std::atomic<int> random_fd{-1};

bool read_random(uint64_t *v) {
  int fd = random_fd.load();
  if (fd < 0) {
    fd = open("/dev/urandom", O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    int expected = -1;
    // Only one thread can replace the -1, so a single descriptor is kept; on failure the exchange
    // loads the winner's descriptor into expected.
    if (!random_fd.compare_exchange_strong(expected, fd)) {
      close(fd);  // another thread opened it first
      fd = expected;
    }
  }
  return read(fd, v, sizeof *v) == ssize_t(sizeof *v);
}

uint64_t mix(uint64_t v, uint64_t input) {
  return (2862933555777941757ull * v + 3037000493ull) ^ input;
}

// A fresh unbiased random value; PREV seeds the fallback when the device fails.
uint64_t random_value(uint64_t prev) {
  for (;;) {
    uint64_t v;
    if (!read_random(&v)) {
      struct timespec ts;
      clock_gettime(CLOCK_REALTIME, &ts);
      v = mix(prev, uint64_t(ts.tv_sec));
      v = mix(v, uint64_t(ts.tv_nsec));
      v = mix(v, uint64_t(clock()));
    }
    // The limit is 21 * 62^10, a whole number of ten-digit cycles, so uniform input gives uniform
    // digits; larger values are drawn again.
    if (v < UNBIASED_LIMIT) return v;
    prev = v;
  }
}

int try_file(char *name, void *args) {
  int flags = *static_cast<int *>(args);
  return open(name, (flags & ~O_ACCMODE) | O_RDWR | O_CREAT | O_EXCL, S_IRUSR | S_IWUSR);
}

int try_dir(char *name, void *) { return mkdir(name, S_IRWXU); }

int try_nocreate(char *name, void *) {
  struct stat st;
  // lstat does not follow links, so a dangling symlink counts as taken. EOVERFLOW also means the
  // name exists, only its attributes do not fit in st.
  if (lstat(name, &st) == 0 || errno == EOVERFLOW) {
    errno = EEXIST;
    return -1;
  }
  return errno == ENOENT ? 0 : -1;
}

}  // namespace

int try_tempname(char *tmpl, int suffixlen, void *args, int (*tryfunc)(char *, void *)) {
  int saved_errno = errno;
  size_t len = strlen(tmpl);
  // The length test must precede the memcmp, which would otherwise start before the string. For
  // "abXXXXXX.c" with suffixlen 2, len is 10 and the X run starts at offset 2.
  if (suffixlen < 0 || len < 6 + size_t(suffixlen) ||
      memcmp(tmpl + len - 6 - suffixlen, "XXXXXX", 6) != 0) {
    errno = EINVAL;
    return -1;
  }
  char *xs = tmpl + len - 6 - suffixlen;
  uint64_t v = 0;
  int digits_left = 0;
  for (long attempt = 0; attempt < ATTEMPTS; attempt++) {
    for (int i = 0; i < 6; i++) {
      // A value yields ten digits and a name takes six, so the second name uses the four left over
      // and two from a new value.
      if (digits_left == 0) {
        v = random_value(v);
        digits_left = DIGITS_PER_VALUE;
      }
      xs[i] = letters[v % BASE];
      v /= BASE;
      digits_left--;
    }
    int fd = tryfunc(tmpl, args);
    if (fd >= 0) {
      errno = saved_errno;
      return fd;
    }
    if (errno != EEXIST) return -1;
  }
  errno = EEXIST;
  return -1;
}

int gen_tempname(char *tmpl, int suffixlen, int flags, int kind) {
  static int (*const tryfuncs[])(char *, void *) = {try_file, try_dir, try_nocreate};
  if (kind < GT_FILE || kind > GT_NOCREATE) {
    errno = EINVAL;
    return -1;
  }
  return try_tempname(tmpl, suffixlen, &flags, tryfuncs[kind]);
}
