// Benchmark: the cost of the native non-local exits (catch + throw and
// condition-case + signal, no Lisp evaluated) next to a bare setjmp/longjmp
// pair measured in the same run.  Prints ns per operation and the ratios.
#include <setjmp.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "alloc.h"
#include "eval.h"
#include "rerid.h"

namespace {

lisp_object tag, conditions;

lisp_object thrower(lisp_object value) {
  Fthrow(tag, value);
  return Qnil;
}
lisp_object signaller() { xsignal0(Qarith_error); }
lisp_object take_error(lisp_object err) { return err; }

__attribute__((noinline)) void jump_back(jmp_buf *jb) { _longjmp(*jb, 1); }

template <typename F>
double ns_per_op(long n, F body) {
  auto start = std::chrono::steady_clock::now();
  for (long i = 0; i < n; i++) body();
  auto end = std::chrono::steady_clock::now();
  return std::chrono::duration<double, std::nano>(end - start).count() / double(n);
}

}  // namespace

int main(int argc, char **argv) {
  long n = argc > 1 ? std::atol(argv[1]) : 2000000;
  init_lisp_undumped();
  tag = Qt;
  conditions = list1(Qarith_error);
  staticpro(&conditions);

  static jmp_buf jb;
  double c_pair = ns_per_op(n, [] {
    if (!_setjmp(jb)) jump_back(&jb);
  });
  double catch_throw = ns_per_op(n, [] { internal_catch(tag, thrower, make_fixnum(1)); });
  double case_signal = ns_per_op(n, [] { internal_condition_case(signaller, conditions, take_error); });

  std::printf("iterations            %ld\n", n);
  std::printf("setjmp/longjmp pair   %8.1f ns/op\n", c_pair);
  std::printf("catch + throw         %8.1f ns/op   ratio %.1f\n", catch_throw, catch_throw / c_pair);
  std::printf("condition-case+signal %8.1f ns/op   ratio %.1f\n", case_signal, case_signal / c_pair);
  return 0;
}
