// Benchmark: the interpreter on a recursive fib and a counting while loop,
// each under lexical and dynamic binding.  Prints the best processor time of
// three runs per program; the script beside it runs the same programs in
// other interpreters, timed the same way.
#include <time.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "eval.h"
#include "forms.h"
#include "rerid.h"

namespace {

double cpu_seconds() {
  timespec ts;
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

double seconds_of(const char *text, bool lexical, lisp_object *value) {
  lisp_object f = form(text);
  double best = 1e30;
  for (int run = 0; run < 3; run++) {
    double start = cpu_seconds();
    *value = Feval(f, lexical ? Qt : Qnil);
    double spent = cpu_seconds() - start;
    if (spent < best) best = spent;
  }
  return best;
}

}  // namespace

int main(int argc, char **argv) {
  long fib_n = argc > 1 ? std::atol(argv[1]) : 27;
  long loop_n = argc > 2 ? std::atol(argv[2]) : 10000000;
  init_lisp_undumped();
  char fib_call[64], loop[160];
  std::snprintf(fib_call, sizeof fib_call, "(bench-fib %ld)", fib_n);
  std::snprintf(loop, sizeof loop, "(let ((i 0)) (while (< i %ld) (setq i (1+ i))) i)", loop_n);
  for (bool lexical : {true, false}) {
    Feval(form("(defalias 'bench-fib #'(lambda (n) (if (< n 2) n (+ (bench-fib (- n 1)) (bench-fib (- n 2))))))"),
          lexical ? Qt : Qnil);
    lisp_object value;
    double fib_s = seconds_of(fib_call, lexical, &value);
    intmax_t fib_value = XFIXNUM(value);
    double loop_s = seconds_of(loop, lexical, &value);
    std::printf("%s fib %.3f %jd loop %.3f %jd\n", lexical ? "lexical" : "dynamic", fib_s, fib_value, loop_s,
                XFIXNUM(value));
  }
  return 0;
}
