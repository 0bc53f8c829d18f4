// Benchmark: 10^5 put-text-property calls on random ranges of a 10 MB buffer,
// then 10^6 get-text-property and next-single-property-change lookups, next
// to the yardstick of the same run: an interval map doing the same updates
// and lookups.  Prints the times and the ratios.
#include <boost/icl/interval_map.hpp>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "alloc.h"
#include "buffer.h"
#include "insdel.h"
#include "intervals.h"
#include "rerid.h"

namespace {

using clock_type = std::chrono::steady_clock;
double ms_since(clock_type::time_point start) {
  return std::chrono::duration<double, std::milli>(clock_type::now() - start).count();
}

// Volatile, so the compiler must keep each store and cannot drop the lookup loops whose results
// are otherwise unused.
volatile intptr_t sink;

// One property change over the half-open range from start up to but not including end.
struct update {
  intptr_t start, end;
  int value;
};

}  // namespace

int main(int argc, char **argv) {
  size_t megabytes = argc > 1 ? size_t(std::atol(argv[1])) : 10;
  const int updates = 100000, lookups = 1000000;
  init_lisp_undumped();
  Fset_buffer(Fget_buffer_create(build_string("textprop"), Qnil));
  // An undo list of t turns undo recording off; set before the insertion, it keeps both that and
  // the timed property changes from being recorded.
  BVAR(current_buffer, undo_list) = Qt;
  std::string text(megabytes << 20, 'x');
  insert(text.data(), intptr_t(text.size()));
  intptr_t z = Z;
  std::mt19937_64 rng(42);
  std::vector<update> ups(updates);
  for (auto &u : ups) {
    // The start is at most z - 1, so at least one character follows it and clipping the end to z
    // never leaves an empty range. With start z - 5 and a length of 300, the end becomes z and 5
    // characters are covered.
    u.start = BEG + intptr_t(rng() % uint64_t(z - BEG));
    u.end = u.start + 1 + intptr_t(rng() % 2000);
    if (u.end > z) u.end = z;
    u.value = int(rng() % 8);
  }
  std::vector<intptr_t> at(lookups);
  // Positions are drawn before any timing, so both sides look up the same ones and the generator's
  // cost stays out of the spans.
  for (auto &p : at) p = BEG + intptr_t(rng() % uint64_t(z - BEG));
  lisp_object prop = Fintern(build_string("bench-prop"), Qnil);
  lisp_object values[8];
  for (int v = 0; v < 8; v++) values[v] = make_fixnum(v);

  // The yardstick: the same ranges overwritten, then point and next-change lookups.
  boost::icl::interval_map<intptr_t, int> map;
  auto t0 = clock_type::now();
  // set overwrites what a range held, as putting a property does. The values are shifted to 1 to 8
  // because this map's default traits do not store segments whose value is 0.
  for (auto &u : ups) map.set(std::make_pair(boost::icl::interval<intptr_t>::right_open(u.start, u.end), u.value + 1));
  double map_put = ms_since(t0);
  t0 = clock_type::now();
  for (intptr_t p : at) {
    auto it = map.find(p);
    // 0 stands for a position no update covered, which the shift by one keeps distinct from a
    // stored value.
    sink = it == map.end() ? 0 : it->second;
  }
  double map_get = ms_since(t0);
  t0 = clock_type::now();
  for (intptr_t p : at) {
    // Segments that overlap the one-position key compare as equivalent to it, so upper_bound
    // passes the segment holding p and gives the first one starting after p. With none left, the
    // end of the text is the answer.
    auto it = map.upper_bound(boost::icl::interval<intptr_t>::right_open(p, p + 1));
    sink = it == map.end() ? z : boost::icl::first(it->first);
  }
  double map_next = ms_since(t0);

  t0 = clock_type::now();
  // The updates run in the same order as for the map, since where ranges overlap the later one
  // wins.
  for (auto &u : ups) Fput_text_property(make_fixnum(u.start), make_fixnum(u.end), prop, values[u.value], Qnil);
  double put = ms_since(t0);
  t0 = clock_type::now();
  for (intptr_t p : at) sink = intptr_t(Fget_text_property(make_fixnum(p), prop, Qnil).i);
  double get = ms_since(t0);
  t0 = clock_type::now();
  // Storing the raw object word avoids decoding the result, so a nil needs no separate case.
  for (intptr_t p : at) sink = intptr_t(Fnext_single_property_change(make_fixnum(p), prop, Qnil, Qnil).i);
  double next = ms_since(t0);

  std::printf("== textprop: %zu MB buffer, %d updates, %d lookups each\n", megabytes, updates, lookups);
  std::printf("%-28s %12s %12s %8s\n", "operation", "rerid ms", "map ms", "ratio");
  // A ratio above 1 means the buffer operation took longer than the map.
  std::printf("%-28s %12.1f %12.1f %8.2f\n", "put-text-property", put, map_put, put / map_put);
  std::printf("%-28s %12.1f %12.1f %8.2f\n", "get-text-property", get, map_get, get / map_get);
  std::printf("%-28s %12.1f %12.1f %8.2f\n", "next-single-property-change", next, map_next, next / map_next);
  return 0;
}
