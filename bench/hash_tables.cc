// Benchmark: inserts and lookups in Lisp hash tables (fixnum keys in an
// `eql' table, string keys in an `equal' table) next to std::unordered_map
// doing the same work in the same run, and the cost of sxhash-equal on a
// short and a 1 MB string.  Prints ns per operation and the ratios.  Then
// the same inserts and lookups from byte-code loops calling puthash and
// gethash, printed as "bytecode" rows for the script to set beside Python.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unordered_map>
#include <vector>

#include "alloc.h"
#include "bc_assembler.h"
#include "eval.h"
#include "fns.h"
#include "lread.h"
#include "rerid.h"

namespace {

template <typename F>
double ns_per_op(long n, F body) {
  auto start = std::chrono::steady_clock::now();
  body();
  auto end = std::chrono::steady_clock::now();
  return std::chrono::duration<double, std::nano>(end - start).count() / double(n);
}

// Lookups change nothing, so each side runs three times, taking turns so
// that both see the same load of the machine; the best of each counts.
template <typename F, typename G>
void best_of_alternating(long n, F rerid, G peer, double *rerid_ns, double *peer_ns) {
  *rerid_ns = *peer_ns = 1e30;
  for (int run = 0; run < 3; run++) {
    *rerid_ns = std::min(*rerid_ns, ns_per_op(n, rerid));
    *peer_ns = std::min(*peer_ns, ns_per_op(n, peer));
  }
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

// (dotimes (i (length keys)) (puthash (aref keys i) i table)), with KEYS
// and TABLE the arguments.
const char put_loop[] = R"(
    const 0
  test:
    dup
    stack-ref 3
    length
    <
    goto-if-nil done
    const puthash
    stack-ref 3
    stack-ref 2
    aref
    stack-ref 2
    stack-ref 4
    call 3
    discard
    add1
    goto test
  done:
    return
)";

// The number of I for which (gethash (aref keys i) table) is non-nil.
const char get_loop[] = R"(
    const 0
    const 0
  test:
    dup
    stack-ref 4
    length
    <
    goto-if-nil done
    const gethash
    stack-ref 4
    stack-ref 2
    aref
    stack-ref 4
    call 2
    goto-if-nil next
    stack-ref 1
    add1
    stack-set 2
  next:
    add1
    goto test
  done:
    discard
    return
)";

double ns_per_call(long n, lisp_object f, lisp_object keys, lisp_object table, lisp_object *value) {
  return ns_per_op(n, [&] { *value = call2(f, keys, table); });
}

}  // namespace

int main(int argc, char **argv) {
  long n = argc > 1 ? std::atol(argv[1]) : 1000000;
  init_lisp_undumped();
  std::vector<int64_t> keys = random_keys(n);
  long found = 0;

  // From byte code, first, while the heap holds only what these loops use:
  // growth charges the collector, whose passes mark the whole heap.  The
  // keys come from Lisp vectors, string lookups again through fresh copies.
  lisp_object put = bc_function(bc_arity(2, 2), put_loop);
  lisp_object get = bc_function(bc_arity(2, 2), get_loop);
  staticpro(&put);
  staticpro(&get);
  lisp_object fixkeys = make_vector(n, Qnil), strkeys = Qnil, strcopies = Qnil;
  staticpro(&fixkeys);
  staticpro(&strkeys);
  staticpro(&strcopies);
  for (long i = 0; i < n; i++) ASET(fixkeys, i, make_fixnum(keys[size_t(i)]));
  lisp_object eql_args[] = {QCtest, Qeql}, equal_args[] = {QCtest, Qequal};
  lisp_object bc_fixtab = Fmake_hash_table(2, eql_args), bc_strtab = Fmake_hash_table(2, equal_args);
  staticpro(&bc_fixtab);
  staticpro(&bc_strtab);
  lisp_object v;
  double bc_fix_put = ns_per_call(n, put, fixkeys, bc_fixtab, &v);
  double bc_fix_get = ns_per_call(n, get, fixkeys, bc_fixtab, &v);
  found += XFIXNUM(v);
  bc_fixtab = fixkeys = Qnil;
  strkeys = make_vector(n, Qnil);
  strcopies = make_vector(n, Qnil);
  for (long i = 0; i < n; i++) {
    char k[32];
    int len = std::snprintf(k, sizeof k, "key-%lld", static_cast<long long>(keys[size_t(i)]));
    ASET(strkeys, i, make_unibyte_string(k, len));
    ASET(strcopies, i, make_unibyte_string(k, len));
  }
  double bc_str_put = ns_per_call(n, put, strkeys, bc_strtab, &v);
  double bc_str_get = ns_per_call(n, get, strcopies, bc_strtab, &v);
  found += XFIXNUM(v);
  bc_strtab = strkeys = strcopies = Qnil;

  // Short keys "k0" ... "kN-1", which differ in their middle bytes, looked
  // up through fresh copies in rounds, for the script to set beside Python
  // doing the same.
  constexpr int short_rounds = 5;
  lisp_object shortkeys = make_vector(n, Qnil), shortcopies = make_vector(n, Qnil);
  lisp_object bc_shorttab = Fmake_hash_table(2, equal_args);
  staticpro(&shortkeys);
  staticpro(&shortcopies);
  staticpro(&bc_shorttab);
  for (long i = 0; i < n; i++) {
    char k[32];
    int len = std::snprintf(k, sizeof k, "k%ld", i);
    ASET(shortkeys, i, make_unibyte_string(k, len));
    ASET(shortcopies, i, make_unibyte_string(k, len));
  }
  call2(put, shortkeys, bc_shorttab);
  double short_get[short_rounds];
  for (double &ns : short_get) {
    ns = ns_per_call(n, get, shortcopies, bc_shorttab, &v);
    if (XFIXNUM(v) != n) std::abort();
  }
  shortkeys = shortcopies = bc_shorttab = Qnil;

  // Fixnum keys.
  lisp_object fixtab = Fmake_hash_table(2, eql_args);
  double lisp_fix_put = ns_per_op(n, [&] {
    for (long i = 0; i < n; i++) Fputhash(make_fixnum(keys[size_t(i)]), make_fixnum(i), fixtab);
  });
  auto lisp_fix_lookups = [&] {
    for (long i = 0; i < n; i++) found += !NILP(Fgethash(make_fixnum(keys[size_t(i)]), fixtab, Qnil));
  };
  std::unordered_map<int64_t, int64_t> fixmap;
  double std_fix_put = ns_per_op(n, [&] {
    for (long i = 0; i < n; i++) fixmap.emplace(keys[size_t(i)], i);
  });
  auto std_fix_lookups = [&] {
    for (long i = 0; i < n; i++) found += fixmap.count(keys[size_t(i)]);
  };
  double lisp_fix_get, std_fix_get;
  best_of_alternating(n, lisp_fix_lookups, std_fix_lookups, &lisp_fix_get, &std_fix_get);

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
  lisp_object strtab = Fmake_hash_table(2, equal_args);
  double lisp_str_put = ns_per_op(n, [&] {
    for (long i = 0; i < n; i++) Fputhash(AREF(key_table, i), make_fixnum(i), strtab);
  });
  auto lisp_str_lookups = [&] {
    for (long i = 0; i < n; i++) found += !NILP(Fgethash(AREF(key_table, n + i), strtab, Qnil));
  };
  std::unordered_map<std::string, int64_t> strmap;
  double std_str_put = ns_per_op(n, [&] {
    for (long i = 0; i < n; i++) strmap.emplace(skeys[size_t(i)], i);
  });
  auto std_str_lookups = [&] {
    for (long i = 0; i < n; i++) found += strmap.count(skeys_copy[size_t(i)]);
  };
  double lisp_str_get, std_str_get;
  best_of_alternating(n, lisp_str_lookups, std_str_lookups, &lisp_str_get, &std_str_get);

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

  std::printf("keys %ld (found %ld of %ld, checksum %llu)\n", n, found, 14 * n,
              static_cast<unsigned long long>(sum & 0xff));
  report("fixnum keys: insert", lisp_fix_put, std_fix_put);
  report("fixnum keys: lookup", lisp_fix_get, std_fix_get);
  report("string keys: insert", lisp_str_put, std_str_put);
  report("string keys: lookup", lisp_str_get, std_str_get);
  std::printf("%-28s 10 bytes %7.1f ns/op   1 MB %7.1f ns/op   ratio %.2f\n", "sxhash-equal of a string", hash_short,
              hash_long, hash_long / hash_short);
  std::printf("bytecode fixnum puthash %.1f gethash %.1f string puthash %.1f gethash %.1f ns/op\n", bc_fix_put,
              bc_fix_get, bc_str_put, bc_str_get);
  std::printf("short-keys gethash ns/op");
  for (double ns : short_get) std::printf(" %.1f", ns);
  std::printf("\n");
  return 0;
}
