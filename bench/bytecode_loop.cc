// Benchmark: hand-assembled byte code for a recursive fib and a counting
// loop, next to the same programs run by the interpreter (lexical binding).
// Prints the best processor time of three runs per program; the script
// beside it runs the same programs in Lua, timed the same way.
#include <time.h>

#include <cstdio>
#include <cstdlib>

#include "bc_assembler.h"
#include "eval.h"
#include "forms.h"
#include "rerid.h"

namespace {

double cpu_seconds() {
  timespec ts;
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

// The best of three calls of F with ARG; the value in *VALUE.
double best_call(lisp_object f, lisp_object arg, lisp_object *value) {
  double best = 1e30;
  for (int run = 0; run < 3; run++) {
    double start = cpu_seconds();
    *value = call1(f, arg);
    double spent = cpu_seconds() - start;
    if (spent < best) best = spent;
  }
  return best;
}

// (defun fib (n) (if (< n 2) n (+ (fib (- n 1)) (fib (- n 2))))), with n in
// its stack slot and fib called through its symbol.
const char fib_code[] = R"(
    dup
    const 2
    <
    goto-if-nil recurse
    return
  recurse:
    const $0
    stack-ref 1
    sub1
    call 1
    const $0
    stack-ref 2
    const 2
    minus
    call 1
    plus
    return
)";

// (let ((i 0)) (while (< i n) (setq i (1+ i))) i), i in a stack slot.
const char loop_code[] = R"(
    const 0
  test:
    dup
    stack-ref 2
    <
    goto-if-nil done
    add1
    goto test
  done:
    return
)";

}  // namespace

int main(int argc, char **argv) {
  long fib_n = argc > 1 ? std::atol(argv[1]) : 27;
  long loop_n = argc > 2 ? std::atol(argv[2]) : 10000000;
  init_lisp_undumped();
  lisp_object fib = symbol_named("bench-bc-fib"), ifib = symbol_named("bench-fib");
  Ffset(fib, bc_function(bc_arity(1, 1), fib_code, {fib}));
  Feval(form("(defalias 'bench-fib #'(lambda (n) (if (< n 2) n (+ (bench-fib (- n 1)) (bench-fib (- n 2))))))"), Qt);
  lisp_object loop = bc_function(bc_arity(1, 1), loop_code);
  lisp_object iloop = Feval(form("#'(lambda (n) (let ((i 0)) (while (< i n) (setq i (1+ i))) i))"), Qt);

  lisp_object v1, v2, v3, v4;
  double bc_fib = best_call(fib, make_fixnum(fib_n), &v1);
  double in_fib = best_call(ifib, make_fixnum(fib_n), &v2);
  double bc_loop = best_call(loop, make_fixnum(loop_n), &v3);
  double in_loop = best_call(iloop, make_fixnum(loop_n), &v4);
  std::printf("bytecode fib %.4f %jd loop %.4f %jd\n", bc_fib, XFIXNUM(v1), bc_loop, XFIXNUM(v3));
  std::printf("interpreted fib %.4f %jd loop %.4f %jd\n", in_fib, XFIXNUM(v2), in_loop, XFIXNUM(v4));
  return 0;
}
