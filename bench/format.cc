// Benchmark: the format engine beside snprintf with the same directives in
// the same run: short formats (the result string's allocation included on
// our side), a bignum, a 1 MB string and a 20000-digit fraction.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "alloc.h"
#include "bignum.h"
#include "editfns.h"
#include "rerid.h"
#include "support.h"

namespace {

struct workload {
  const char *name;
  const char *format;  // the same directive for both sides
  lisp_object arg;
  // The yardstick's call: snprintf into BUF (of SIZE bytes) with the same value.
  int (*c_call)(char *buf, size_t size);
  int rounds;
};

const char *long_text;  // the 1 MB string for snprintf's %s
char bignum_text[64];   // snprintf prints the bignum's digits with %s: it has no bignums

double time_ours(const workload &w, long *sink) {
  lisp_object args[2] = {build_string(w.format), w.arg};
  auto a = std::chrono::steady_clock::now();
  for (int i = 0; i < w.rounds; i++) *sink += SBYTES(styled_format(2, args, false));
  return seconds(a, std::chrono::steady_clock::now()) / w.rounds;
}

double time_libc(const workload &w, std::vector<char> &buf, long *sink) {
  auto a = std::chrono::steady_clock::now();
  for (int i = 0; i < w.rounds; i++) {
    // The yardstick makes its result too: a heap copy of the text.
    int n = w.c_call(buf.data(), buf.size());
    char *copy = static_cast<char *>(std::malloc(size_t(n) + 1));
    std::memcpy(copy, buf.data(), size_t(n) + 1);
    *sink += n + copy[0];
    std::free(copy);
  }
  return seconds(a, std::chrono::steady_clock::now()) / w.rounds;
}

}  // namespace

int main(int argc, char **argv) {
  int scale = argc > 1 ? std::atoi(argv[1]) : 1;
  init_lisp_undumped();
  std::string text(1 << 20, 'x');
  long_text = text.c_str();
  lisp_object big = Fexpt(make_fixnum(3), make_fixnum(40));
  bignum_to_c_string(bignum_text, sizeof bignum_text, big, 10);
  std::vector<workload> loads = {
      {"(warm-up)", "%d", make_fixnum(1), [](char *b, size_t s) { return std::snprintf(b, s, "%ld", 1L); },
       200000 * scale},
      {"%d", "%d", make_fixnum(123456), [](char *b, size_t s) { return std::snprintf(b, s, "%ld", 123456L); },
       200000 * scale},
      {"%s", "<%s>", build_string("hello"), [](char *b, size_t s) { return std::snprintf(b, s, "<%s>", "hello"); },
       200000 * scale},
      {"%x negative", "%x", make_fixnum(-255),
       [](char *b, size_t s) { return std::snprintf(b, s, "-%lx", 255UL); }, 200000 * scale},
      {"%.3f", "%.3f", make_float(3.14159), [](char *b, size_t s) { return std::snprintf(b, s, "%.3f", 3.14159); },
       200000 * scale},
      {"bignum %d", "%d", big, [](char *b, size_t s) { return std::snprintf(b, s, "%s", bignum_text); },
       100000 * scale},
      {"1 MB %s", "<%s>", make_unibyte_string(text.data(), ptrdiff_t(text.size())),
       [](char *b, size_t s) { return std::snprintf(b, s, "<%s>", long_text); }, 50 * scale},
      {"%.20000f", "%.20000f", make_float(1.0 / 3),
       // The C library writes every digit itself.
       [](char *b, size_t s) { return std::snprintf(b, s, "%.20000f", 1.0 / 3); }, 2000 * scale},
  };
  std::vector<char> buf((1 << 20) + 64);
  long sink = 0;
  std::printf("== styled_format beside snprintf (per call, the result's allocation included)\n");
  for (const auto &w : loads) {
    if (w.name[0] == '(') {
      time_ours(w, &sink);
      time_libc(w, buf, &sink);
      continue;
    }
    double best_ours = 1e9, best_libc = 1e9;
    for (int r = 0; r < 3; r++) {
      garbage_collect();  // the native loop reaches no safe point of its own
      best_ours = std::min(best_ours, time_ours(w, &sink));
      best_libc = std::min(best_libc, time_libc(w, buf, &sink));
    }
    std::printf("   %-12s format %10.3f us   snprintf %10.3f us   ratio %5.2f\n", w.name, best_ours * 1e6,
                best_libc * 1e6, best_ours / best_libc);
  }
  if (sink == 42) std::puts("");
  return 0;
}
