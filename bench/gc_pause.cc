// Benchmark: the collection pause against the size of the live heap (conses
// and strings, half the bytes each), next to a native walk that reads the
// same objects in the same run; and the cons rate with collections at safe
// points next to malloc of the same size.  Prints ms, ms per MB and ratios.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "alloc.h"
#include "rerid.h"

namespace {

using clock_type = std::chrono::steady_clock;
double ms_since(clock_type::time_point start) {
  return std::chrono::duration<double, std::milli>(clock_type::now() - start).count();
}

constexpr ptrdiff_t STRING_BYTES = 64;
lisp_object live_root;
volatile long walk_sink;  // keeps the walk from being optimised away

// A list whose cars alternate between fixnums and 64-byte strings, so that
// about half of MEGABYTES is conses and half strings.
void build_live_heap(long megabytes) {
  const ptrdiff_t string_cost = 32 + 8 + STRING_BYTES + 8;  // record and data entry
  long bytes = megabytes << 20, conses = 0, strings = 0;
  char text[STRING_BYTES];
  for (ptrdiff_t i = 0; i < STRING_BYTES; i++) text[i] = char('a' + i % 26);
  lisp_object list = Qnil;
  while (conses * 16 + strings * string_cost < bytes) {
    bool with_string = strings * string_cost < conses * 16;
    list = Fcons(with_string ? make_unibyte_string(text, STRING_BYTES) : make_fixnum(conses), list);
    conses++;
    strings += with_string;
  }
  live_root = list;
}

// The yardstick: visit every cons and read every string's bytes.
__attribute__((noinline)) long native_walk(lisp_object list) {
  long sum = 0;
  for (; CONSP(list); list = XCDR(list)) {
    lisp_object x = XCAR(list);
    if (STRINGP(x))
      for (ptrdiff_t i = 0; i < SBYTES(x); i++) sum += SREF(x, i);
    else
      sum += XFIXNUM(x);
  }
  return sum;
}

double best_of(int runs, double (*f)()) {
  double best = 1e300;
  for (int i = 0; i < runs; i++) {
    double t = f();
    if (t < best) best = t;
  }
  return best;
}

}  // namespace

int main(int argc, char **argv) {
  std::vector<long> sizes;
  for (int i = 1; i < argc; i++) sizes.push_back(std::atol(argv[i]));
  if (sizes.empty()) sizes = {10, 100, 500};
  init_lisp_undumped();
  staticpro(&live_root);

  std::printf("%8s %12s %10s %12s %10s %8s\n", "live MB", "pause ms", "ms/MB", "walk ms", "walk/MB", "ratio");
  for (long mb : sizes) {
    build_live_heap(mb);
    garbage_collect();  // the garbage of building goes first
    double pause = best_of(3, [] {
      auto start = clock_type::now();
      garbage_collect();
      return ms_since(start);
    });
    double walk = best_of(3, [] {
      auto start = clock_type::now();
      walk_sink = native_walk(live_root);
      return ms_since(start);
    });
    double live_mb = double(total_bytes_of_live_objects()) / (1 << 20);
    std::printf("%8.0f %12.2f %10.4f %12.2f %10.4f %8.1f\n", live_mb, pause, pause / live_mb, walk, walk / live_mb,
                pause / walk);
    live_root = Qnil;
  }
  garbage_collect();

  // Cons rate: 10^7 conses of garbage, collecting at the safe point as the
  // evaluator does, against malloc and free of 16 bytes.
  constexpr long N = 10000000;
  intmax_t gcs = gcs_done;
  auto start = clock_type::now();
  for (long i = 0; i < N; i++) {
    Fcons(make_fixnum(i), Qnil);
    if (consing_until_gc < 0) maybe_garbage_collect();
  }
  double cons_ms = ms_since(start);
  start = clock_type::now();
  for (long i = 0; i < N; i++) {
    void *volatile p = std::malloc(16);
    std::free(p);
  }
  double malloc_ms = ms_since(start);
  std::printf("cons rate: %.1f M/s (%jd collections); malloc+free of 16 bytes: %.1f M/s; ratio %.2f\n",
              N / cons_ms / 1e3, gcs_done - gcs, N / malloc_ms / 1e3, cons_ms / malloc_ms);
  return 0;
}
