// Messages: the message entry points and their standard-error path.  With
// no frames yet, every message goes where a batch run's messages go: a
// line on standard error, after any unfinished line of batch output.

#include "xdisp.h"

#include <cstdio>

#include "alloc.h"
#include "doprnt.h"
#include "print.h"
#include "rerid.h"
#include "sysdep.h"

// Invisibility of one atom of a value: an element of SPEC eq to it, or a cons
// headed by it (with an ellipsis when its cdr is non-nil).
static int invisible_atom(lisp_object atom, lisp_object spec) {
  for (; CONSP(spec); spec = XCDR(spec)) {
    lisp_object e = XCAR(spec);
    if (EQ(e, atom)) return 1;
    if (CONSP(e) && EQ(XCAR(e), atom)) return NILP(XCDR(e)) ? 1 : 2;
  }
  return 0;
}

int invisible_prop(lisp_object value, lisp_object spec) {
  if (!CONSP(value)) return invisible_atom(value, spec);
  for (; CONSP(value); value = XCDR(value))
    if (int i = invisible_atom(XCAR(value), spec)) return i;
  return 0;
}

void message_to_stderr(lisp_object m) {
  if (noninteractive_need_newline) {
    noninteractive_need_newline = false;
    errputc('\n');
  }
  // Encoding for the locale joins with the coding systems.
  if (STRINGP(m)) errwrite(SSDATA(m), SBYTES(m));
  errputc('\n');
  std::fflush(stderr);
}

void message3_nolog(lisp_object m) {
  // ---- Stand-in until the frame module exists: every frame is on the initial terminal ----
  message_to_stderr(m);
  // ---- End of stand-in ------------------------------------------------------
}

void message3(lisp_object m) {
  // Logging into "*Messages*" joins with the message log.
  message3_nolog(m);
}

void message1(const char *m) { message3(m ? build_unibyte_string(m) : Qnil); }

void vmessage(const char *format, va_list ap) {
  if (!noninteractive || !format) return;
  if (noninteractive_need_newline) {
    noninteractive_need_newline = false;
    errputc('\n');
  }
  char buf[4096];
  va_list copy;
  va_copy(copy, ap);
  int n = std::vsnprintf(buf, sizeof buf, format, copy);
  va_end(copy);
  if (n > 0) errwrite(buf, n < int(sizeof buf) ? n : int(sizeof buf) - 1);
  errputc('\n');
  std::fflush(stderr);
}

void message(const char *format, ...) {
  va_list ap;
  va_start(ap, format);
  vmessage(format, ap);
  va_end(ap);
}
