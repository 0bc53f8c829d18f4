// System-dependent services: the random-number generator, the C library's
// `random' seeded from the system's entropy or from given bytes, its 31-bit
// draws combined into fixnum-wide and 64-bit values; the memory figures
// behind `memory-info'.

#include "sysdep.h"

#include <fcntl.h>
#include <sys/random.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <ctime>

#include "alloc.h"
#include "buffer.h"
#include "eval.h"
#include "fileio.h"

int rerid_open_noquit(const char *file, int oflags) {
  int fd;
  do fd = open(file, oflags | O_CLOEXEC);
  while (fd < 0 && errno == EINTR);
  return fd;
}

void init_random() {
  uint32_t seed;
  if (getrandom(&seed, sizeof seed, 0) != ssize_t(sizeof seed)) {
    timespec t;
    clock_gettime(CLOCK_REALTIME, &t);
    seed = uint32_t(t.tv_sec ^ t.tv_nsec ^ getpid());
  }
  srandom(seed);
}

void seed_random(const void *data, ptrdiff_t length) {
  uint32_t seed = 0;
  auto *s = reinterpret_cast<unsigned char *>(&seed);
  auto *d = static_cast<const unsigned char *>(data);
  for (ptrdiff_t i = 0; i < length; i++) s[i % 4] ^= d[i];  // byte by byte as the seed lies in memory
  srandom(seed);
}

uint64_t get_random() {
  uint64_t a = uint64_t(random()), b = uint64_t(random());
  uint64_t v = b ^ (a << 31) ^ (a >> 33);
  v ^= v >> 2;
  return v & ((uint64_t(1) << 62) - 1);
}

uint64_t get_random_ulong() {
  uint64_t v = 0;
  for (int i = 0; i < 3; i++) v = uint64_t(random()) ^ (v << 31) ^ (v >> 33);
  return v;
}

DEFUN("memory-info", Fmemory_info, Smemory_info, 0, 0, 0,
      "Return a list of (TOTAL-RAM FREE-RAM TOTAL-SWAP FREE-SWAP), in kilobytes.\n"
      "A file-name handler of `default-directory' (for a remote directory)\n"
      "answers for its own system; otherwise the value is nil, as this build\n"
      "reads no memory figures of the local system.")
() {
  lisp_object dir = BVAR(current_buffer, directory);
  lisp_object handler = STRINGP(dir) ? Ffind_file_name_handler(dir, Qmemory_info) : Qnil;
  return NILP(handler) ? Qnil : call1(handler, Qmemory_info);
}

void syms_of_sysdep() {
  DEFSYM(Qmemory_info, "memory-info");
}
