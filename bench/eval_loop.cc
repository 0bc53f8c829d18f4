// Benchmark: the interpreter on a recursive fib and a counting while loop,
// each under lexical and dynamic binding, and a loop written with `when',
// `push' and `dolist' next to the same loop expanded by hand.  Prints the
// best processor time of three runs per program; the script beside it runs
// the same programs in other interpreters, timed the same way.
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <string>

#include "alloc.h"
#include "eval.h"
#include "forms.h"
#include "lread.h"
#include "rerid.h"

namespace {

double cpu_seconds() {
  timespec ts;
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

// Zero the dead stack below the caller: words an earlier run left there
// would otherwise keep its garbage alive through the conservative scan.
[[gnu::noinline]] void wipe_stack() {
  volatile char junk[64 * 1024];
  for (size_t i = 0; i < sizeof junk; i++) junk[i] = 0;
}

// Each run starts from a clean stack and a fresh collection, so that no run
// is charged for marking what an earlier one left.
double seconds_of(const char *text, bool lexical, lisp_object *value) {
  lisp_object f = form(text);
  double best = 1e30;
  for (int run = 0; run < 3; run++) {
    wipe_stack();
    garbage_collect();
    double start = cpu_seconds();
    *value = Feval(f, lexical ? Qt : Qnil);
    double spent = cpu_seconds() - start;
    if (spent < best) best = spent;
  }
  return best;
}

// The macro loop and its expansion by hand; %ld is the iteration count.
const char macro_loop[] =
    "(defalias 'bench-macros\n"
    "  #'(lambda (n)\n"
    "      (let ((i 0) (acc nil) (sum 0))\n"
    "        (while (< i n)\n"
    "          (when (= (% i 3) 0) (push i acc))\n"
    "          (dolist (x '(1 2)) (setq sum (+ sum x)))\n"
    "          (setq i (1+ i)))\n"
    "        (+ sum (length acc)))))\n";
const char plain_loop[] =
    "(defalias 'bench-plain\n"
    "  #'(lambda (n)\n"
    "      (let ((i 0) (acc nil) (sum 0))\n"
    "        (while (< i n)\n"
    "          (if (= (% i 3) 0) (progn (setq acc (cons i acc))))\n"
    "          (let ((tail '(1 2)))\n"
    "            (while tail\n"
    "              (let ((x (car tail)))\n"
    "                (setq sum (+ sum x))\n"
    "                (setq tail (cdr tail)))))\n"
    "          (setq i (1+ i)))\n"
    "        (+ sum (length acc)))))\n";

// Load TEXT as a file, the way loaded code is evaluated (macro calls
// expanded once, as the file is read).
void load_text(const char *text) {
  char name[] = "/tmp/bench-eval-XXXXXX.ol";
  int fd = mkstemps(name, 3);
  if (fd < 0 || write(fd, text, std::strlen(text)) != ssize_t(std::strlen(text))) std::abort();
  close(fd);
  Fload(build_string(name), Qnil, Qt, Qt, Qnil);
  unlink(name);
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
  // The macro loop: loaded (expanded once), evaluated as read (expanded at
  // every evaluation), and written without macros.  The macros come from
  // the Lisp start-up files, expander first.
  for (const char *file : {"/lisp/macroexp.ol", "/lisp/base.ol"})
    Fload(build_string((std::string(RERID_SOURCE_DIR) + file).c_str()), Qnil, Qt, Qt, Qnil);
  const char cookie[] = ";; -*- lexical-binding: t -*-\n";
  load_text((std::string(cookie) + macro_loop + plain_loop).c_str());
  char call[64];
  long macro_n = loop_n / 10;
  lisp_object value;
  std::snprintf(call, sizeof call, "(bench-macros %ld)", macro_n);
  double eager_s = seconds_of(call, true, &value);
  intmax_t eager_value = XFIXNUM(value);
  std::snprintf(call, sizeof call, "(bench-plain %ld)", macro_n);
  double plain_s = seconds_of(call, true, &value);
  intmax_t plain_value = XFIXNUM(value);
  Feval(XCAR(Fread_from_string(build_string(macro_loop), Qnil, Qnil)), Qt);
  std::snprintf(call, sizeof call, "(bench-macros %ld)", macro_n);
  double lazy_s = seconds_of(call, true, &value);
  std::printf("macros loaded %.3f %jd evaluated %.3f %jd plain %.3f %jd\n", eager_s, eager_value, lazy_s,
              XFIXNUM(value), plain_s, plain_value);
  return 0;
}
