// Start-up and exit: the command line, the initialisation order of the Lisp
// world and the program's fatal-error exit.

#include "rerid.h"

#include <cstdio>
#include <cstdlib>

#include "alloc.h"
#include "bignum.h"
#include "buffer.h"
#include "character.h"
#include "chartab.h"
#include "data.h"
#include "doprnt.h"
#include "editfns.h"
#include "eval.h"
#include "floatfns.h"
#include "fns.h"
#include "insdel.h"
#include "intervals.h"
#include "keyboard.h"
#include "lread.h"
#include "sqlite.h"
#include "timefns.h"

// Ends through abort, which raises SIGABRT and skips atexit handlers, whereas fatal leaves by exit
// with status 1.
void rerid_abort(const char *file, int line, const char *what) {
  std::fprintf(stderr, "rerid: internal error at %s:%d: %s\n", file, line, what);
  std::abort();
}

// Callers pass the message without a trailing newline, since one is added here. exit still runs
// atexit handlers and flushes stdio.
void fatal(const char *format, ...) {
  va_list ap;
  va_start(ap, format);
  std::fputs("rerid: ", stderr);
  std::vfprintf(stderr, format, ap);
  std::fputc('\n', stderr);
  va_end(ap);
  std::exit(1);
}

void init_lisp_undumped() {
  init_alloc_once();
  init_bignum();
  init_obarray_once();
  init_eval_once();
  init_buffer_once();
  // Registration can allocate Lisp objects, as syms_of_pdumper does with make_unibyte_string, so
  // the one-time set-up above has to come first.
  syms_of_alloc();
  syms_of_data();
  syms_of_bignum();
  syms_of_floatfns();
  syms_of_eval();
  syms_of_doprnt();
  syms_of_fns();
  syms_of_lread();
  syms_of_keyboard();
  syms_of_buffer();
  syms_of_character();
  syms_of_chartab();
  syms_of_textprop();
  syms_of_timefns();
  syms_of_insdel();
  syms_of_marker();
  syms_of_editfns();
  syms_of_sqlite();
  init_eval();
  init_timefns();
  // Set last, once every step above has run; pdumper_load likewise sets it only after its late
  // hooks.
  initialized = true;
}

int rerid_main(int argc, char **argv) {
  // The flag counts at any position, so "rerid x --version" prints the version and returns before
  // any Lisp set-up; other arguments are ignored.
  for (int i = 1; i < argc; i++) {
    if (std::strcmp(argv[i], "--version") == 0) {
      std::puts("rerid 0.1");
      return 0;
    }
  }
  init_lisp_undumped();
  std::fprintf(stderr, "rerid: the Lisp world is built (%d built-in symbols); nothing more runs yet\n",
               NUM_BUILTIN_SYMBOLS);
  return 0;
}
