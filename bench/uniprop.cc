// Benchmark: warm lookups in the bidi-class and general-category property
// tables through the native char-table lookup, beside ICU's u_charDirection
// and u_charType on the same code points in the same run; then what it costs
// to expand a compressed block on first touch, and a whole table's memory.
#include <unicode/uchar.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "alloc.h"
#include "character.h"
#include "chartab.h"
#include "lisp_world.h"
#include "rerid.h"
#include "support.h"

namespace {

// Code points: uniformly random assigned-or-not, or text that is mostly ASCII.
std::vector<int> code_points(long n, bool ascii_heavy) {
  std::vector<int> out(static_cast<size_t>(n));
  uint64_t x = 0x9E3779B97F4A7C15u;
  for (long i = 0; i < n; i++) {
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    out[size_t(i)] = ascii_heavy ? (x % 10 ? int(32 + x % 95) : int(0x80 + (x >> 8) % 0x3000))
                                 : int((x >> 3) % (MAX_UNICODE_CHAR + 1));
  }
  return out;
}

// How many depth-2 slots of TABLE satisfy PRED.
long count_depth2_slots(lisp_object table, bool (*pred)(lisp_object)) {
  long n = 0;
  for (lisp_object d1 : XCHAR_TABLE(table)->contents) {
    if (!SUB_CHAR_TABLE_P(d1)) continue;
    for (int i = 0; i < 16; i++) {
      lisp_object d2 = XSUB_CHAR_TABLE(d1)->contents[i];
      if (!SUB_CHAR_TABLE_P(d2)) continue;
      for (int k = 0; k < 32; k++) n += pred(XSUB_CHAR_TABLE(d2)->contents[k]);
    }
  }
  return n;
}

template <typename F>
double ns_per_lookup(const std::vector<int> &cps, F lookup) {
  long sum = 0;
  auto a = std::chrono::steady_clock::now();
  for (int c : cps) sum += lookup(c);
  auto b = std::chrono::steady_clock::now();
  if (sum == 42) std::puts("");  // keeps the loop
  return seconds(a, b) * 1e9 / double(cps.size());
}

}  // namespace

int main(int argc, char **argv) {
  long n = argc > 1 ? std::atol(argv[1]) : 10000000;
  init_lisp_undumped();
  lisp_object bidi = load_table("bidi-class", "uni-bidi.ol");
  lisp_object gc = load_table("general-category", "uni-category.ol");

  // First touch: every block expanded once, timed, and what it took of memory.
  lisp_object fresh = load_table("bidi-class", "uni-bidi.ol");
  long leaves = count_depth2_slots(fresh, STRINGP);
  auto a = std::chrono::steady_clock::now();
  for (int c = 0; c <= MAX_UNICODE_CHAR; c += 128) char_table_ref(fresh, c);
  auto b = std::chrono::steady_clock::now();
  double expand_ms = seconds(a, b) * 1e3;
  long expanded = count_depth2_slots(fresh, SUB_CHAR_TABLE_P);
  std::printf("== first touch: bidi-class has %ld compressed blocks; expanding every one took %.2f ms\n"
              "   (%.2f us a block); the expanded table holds %ld depth-3 tables, %ld KB\n",
              leaves, expand_ms, expand_ms * 1e3 / double(leaves ? leaves : 1), expanded,
              expanded * long(sizeof(lisp_sub_char_table) + 128 * sizeof(lisp_object)) / 1024);

  for (bool ascii : {false, true}) {
    std::vector<int> cps = code_points(n, ascii);
    for (int c : cps) CHAR_TABLE_REF(bidi, c), CHAR_TABLE_REF(gc, c);  // warm: every touched block expanded
    double ours_b = ns_per_lookup(cps, [&](int c) { return long(XFIXNUM(CHAR_TABLE_REF(bidi, c))); });
    double icu_b = ns_per_lookup(cps, [](int c) { return long(u_charDirection(c)); });
    double ours_g = ns_per_lookup(cps, [&](int c) { return long(XFIXNUM(CHAR_TABLE_REF(gc, c))); });
    double icu_g = ns_per_lookup(cps, [](int c) { return long(u_charType(c)); });
    const char *what = ascii ? "mostly ASCII" : "random code points";
    std::printf("== %ld lookups, %s\n", n, what);
    std::printf("   bidi-class        %6.2f ns   u_charDirection %6.2f ns   ratio %5.2f\n", ours_b, icu_b, ours_b / icu_b);
    std::printf("   general-category  %6.2f ns   u_charType      %6.2f ns   ratio %5.2f\n", ours_g, icu_g, ours_g / icu_g);
  }
  return 0;
}
