// Benchmark: inserts and lookups in Lisp hash tables (fixnum keys in an
// `eql' table, string keys in an `equal' table) next to std::unordered_map
// doing the same work in the same run, and the cost of sxhash-equal on a
// short and a 1 MB string.  Prints ns per operation and the ratios.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unordered_map>
#include <vector>

#include "alloc.h"
#include "fns.h"
#include "rerid.h"

namespace {

template <typename F>
double ns_per_op(long n, F body) {
  auto start = std::chrono::steady_clock::now();
  body();
  auto end = std::chrono::steady_clock::now();
  return std::chrono::duration<double, std::nano>(end - start).count() / double(n);
}

// Distinct pseudo-random fixnum-sized keys, the same for both sides.
std::vector<int64_t> random_keys(long n) {
  std::vector<int64_t> keys(static_cast<size_t>(n));
  uint64_t x = 0x9E3779B97F4A7C15u;
  for (long i = 0; i < n; i++) {
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    keys[size_t(i)] = int64_t(x >> 4) ^ i;  // 60 bits, distinct with high probability
  }
  return keys;
}

lisp_object key_table;  // keeps the Lisp key strings reachable

void report(const char *what, double rerid_ns, double std_ns) {
  std::printf("%-28s rerid %7.1f ns/op   std::unordered_map %7.1f ns/op   ratio %.2f\n", what, rerid_ns, std_ns,
              rerid_ns / std_ns);
}

}  // namespace

int main(int argc, char **argv) {
  long n = argc > 1 ? std::atol(argv[1]) : 1000000;
  init_lisp_undumped();
  std::vector<int64_t> keys = random_keys(n);
  long found = 0;

  // Fixnum keys.
  lisp_object eql_args[] = {QCtest, Qeql};
  lisp_object fixtab = Fmake_hash_table(2, eql_args);
  double lisp_fix_put = ns_per_op(n, [&] {
    for (long i = 0; i < n; i++) Fputhash(make_fixnum(keys[size_t(i)]), make_fixnum(i), fixtab);
  });
  double lisp_fix_get = ns_per_op(n, [&] {
    for (long i = 0; i < n; i++) found += !NILP(Fgethash(make_fixnum(keys[size_t(i)]), fixtab, Qnil));
  });
  std::unordered_map<int64_t, int64_t> fixmap;
  double std_fix_put = ns_per_op(n, [&] {
    for (long i = 0; i < n; i++) fixmap.emplace(keys[size_t(i)], i);
  });
  double std_fix_get = ns_per_op(n, [&] {
    for (long i = 0; i < n; i++) found += fixmap.count(keys[size_t(i)]);
  });

  // String keys: lookups use fresh copies, so both sides compare contents.
  key_table = make_vector(2 * n, Qnil);
  staticpro(&key_table);
  std::vector<std::string> skeys(static_cast<size_t>(n));
  for (long i = 0; i < n; i++) {
    skeys[size_t(i)] = "key-" + std::to_string(keys[size_t(i)]);
    const std::string &s = skeys[size_t(i)];
    ASET(key_table, i, make_unibyte_string(s.data(), ptrdiff_t(s.size())));
    ASET(key_table, n + i, make_unibyte_string(s.data(), ptrdiff_t(s.size())));
  }
  std::vector<std::string> skeys_copy = skeys;
  lisp_object equal_args[] = {QCtest, Qequal};
  lisp_object strtab = Fmake_hash_table(2, equal_args);
  double lisp_str_put = ns_per_op(n, [&] {
    for (long i = 0; i < n; i++) Fputhash(AREF(key_table, i), make_fixnum(i), strtab);
  });
  double lisp_str_get = ns_per_op(n, [&] {
    for (long i = 0; i < n; i++) found += !NILP(Fgethash(AREF(key_table, n + i), strtab, Qnil));
  });
  std::unordered_map<std::string, int64_t> strmap;
  double std_str_put = ns_per_op(n, [&] {
    for (long i = 0; i < n; i++) strmap.emplace(skeys[size_t(i)], i);
  });
  double std_str_get = ns_per_op(n, [&] {
    for (long i = 0; i < n; i++) found += strmap.count(skeys_copy[size_t(i)]);
  });

  // The structural hash samples long strings: a 1 MB string costs what a short one does.
  std::string big(1 << 20, 'x');
  lisp_object short_string = make_unibyte_string("0123456789", 10);
  lisp_object long_string = make_unibyte_string(big.data(), ptrdiff_t(big.size()));
  uint64_t sum = 0;
  double hash_short = ns_per_op(n, [&] {
    for (long i = 0; i < n; i++) sum += XLI(Fsxhash_equal(short_string)) + uint64_t(i);
  });
  double hash_long = ns_per_op(n, [&] {
    for (long i = 0; i < n; i++) sum += XLI(Fsxhash_equal(long_string)) + uint64_t(i);
  });

  std::printf("keys %ld (found %ld of %ld, checksum %llu)\n", n, found, 4 * n,
              static_cast<unsigned long long>(sum & 0xff));
  report("fixnum keys: insert", lisp_fix_put, std_fix_put);
  report("fixnum keys: lookup", lisp_fix_get, std_fix_get);
  report("string keys: insert", lisp_str_put, std_str_put);
  report("string keys: lookup", lisp_str_get, std_str_get);
  std::printf("%-28s 10 bytes %7.1f ns/op   1 MB %7.1f ns/op   ratio %.2f\n", "sxhash-equal of a string", hash_short,
              hash_long, hash_long / hash_short);
  return 0;
}
