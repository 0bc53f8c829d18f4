// Benchmark: `sort' of 10^6 fixnums in a vector (random, already sorted,
// reversed, and random with a :key function) next to std::stable_sort of the
// same values in the same run, and once with a Lisp predicate through
// funcall.  Prints ms per sort and the ratios.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

#include "alloc.h"
#include "fns.h"
#include "lread.h"
#include "rerid.h"

namespace {

template <typename F>
double ms(F body) {
  auto start = std::chrono::steady_clock::now();
  body();
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

lisp_object vec;  // the vector being sorted, a root while Lisp runs

void report(const char *what, double rerid_ms, double std_ms) {
  std::printf("%-34s rerid %8.1f ms   std::stable_sort %7.1f ms   ratio %5.2f\n", what, rerid_ms, std_ms,
              rerid_ms / std_ms);
}

// One row: the Lisp sort of DATA with the keyword arguments KW against
// std::stable_sort of the same numbers by LESS.
template <typename L>
void row(const char *what, const std::vector<int64_t> &data, std::initializer_list<lisp_object> kw, L less) {
  for (size_t i = 0; i < data.size(); i++) ASET(vec, ptrdiff_t(i), make_fixnum(data[i]));
  std::vector<lisp_object> args{vec};
  args.insert(args.end(), kw);
  args.push_back(QCin_place);
  args.push_back(Qt);
  double lisp_ms = ms([&] { Fsort(ptrdiff_t(args.size()), args.data()); });
  std::vector<int64_t> copy = data;
  double std_ms = ms([&] { std::stable_sort(copy.begin(), copy.end(), less); });
  for (size_t i = 0; i < copy.size(); i++)
    if (XFIXNUM(AREF(vec, ptrdiff_t(i))) != copy[i]) {
      std::printf("%s: results differ at %zu\n", what, i);
      std::exit(1);
    }
  report(what, lisp_ms, std_ms);
}

}  // namespace

int main(int argc, char **argv) {
  long n = argc > 1 ? std::atol(argv[1]) : 1000000;
  init_lisp_undumped();
  vec = make_nil_vector(n);
  staticpro(&vec);

  std::mt19937_64 rng(12345);
  std::vector<int64_t> random(static_cast<size_t>(n)), sorted(static_cast<size_t>(n)), reversed(static_cast<size_t>(n));
  for (long i = 0; i < n; i++) {
    random[size_t(i)] = int64_t(rng() >> 4);  // fixnum-sized
    sorted[size_t(i)] = i;
    reversed[size_t(i)] = n - i;
  }
  auto less = [](int64_t a, int64_t b) { return a < b; };
  auto negated_less = [](int64_t a, int64_t b) { return -a < -b; };

  std::printf("%ld fixnums in a vector, sorted in place\n", n);
  row("random (value<)", random, {}, less);
  row("sorted (value<)", sorted, {}, less);
  row("reversed (value<)", reversed, {}, less);
  row("random, :key #'- (value<)", random, {QCkey, intern("-")}, negated_less);
  row("random, :lessp #'< (funcall)", random, {QClessp, intern("<")}, less);
  return 0;
}
