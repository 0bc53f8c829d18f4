// Processor count from sysconf, with the OpenMP environment overrides read
// only for the overridable query.
#include "nproc.h"

#include <climits>
#include <cstdlib>
#include <unistd.h>

namespace {

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

// Blanks, a decimal number, blanks, then the end or ","; anything else is 0 (absent).
unsigned long parse_omp(const char *s) {
  if (!s) return 0;
  while (is_blank(*s)) s++;
  if (*s < '0' || *s > '9') return 0;
  unsigned long v = 0;
  for (; *s >= '0' && *s <= '9'; s++) {
    unsigned d = unsigned(*s - '0');
    v = v > (ULONG_MAX - d) / 10 ? ULONG_MAX : v * 10 + d;  // saturate rather than wrap
  }
  while (is_blank(*s)) s++;
  return *s == '\0' || *s == ',' ? v : 0;
}

}  // namespace

unsigned long num_processors(enum nproc_query query) {
  unsigned long limit = 0;
  if (query == NPROC_CURRENT_OVERRIDABLE) {
    unsigned long threads = parse_omp(getenv("OMP_NUM_THREADS"));
    limit = parse_omp(getenv("OMP_THREAD_LIMIT"));
    if (threads != 0) return limit != 0 && threads > limit ? limit : threads;
    query = NPROC_CURRENT;
  }
  long n = sysconf(query == NPROC_ALL ? _SC_NPROCESSORS_CONF : _SC_NPROCESSORS_ONLN);
  unsigned long count = n < 1 ? 1 : (unsigned long)n;
  return limit != 0 && count > limit ? limit : count;
}
