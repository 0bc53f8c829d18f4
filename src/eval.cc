// The evaluator: function calling, the binding stack, handlers and signals.

#include "eval.h"

#include <cstdio>
#include <cstdlib>

#include "alloc.h"

// Until handlers exist a signal is fatal: it names the error and aborts.
static void print_briefly(lisp_object obj) {
  if (BARE_SYMBOL_P(obj))
    std::fprintf(stderr, "%s", SSDATA(SYMBOL_NAME(obj)));
  else if (FIXNUMP(obj))
    std::fprintf(stderr, "%jd", XFIXNUM(obj));
  else if (STRINGP(obj))
    std::fprintf(stderr, "\"%s\"", SSDATA(obj));
  else if (CONSP(obj)) {
    std::fputc('(', stderr);
    for (bool first = true; CONSP(obj); obj = XCDR(obj), first = false) {
      if (!first) std::fputc(' ', stderr);
      print_briefly(XCAR(obj));
    }
    std::fputc(')', stderr);
  } else
    std::fprintf(stderr, "#<object %#jx>", uintmax_t(obj.i));
}

lisp_object Fsignal_noreturn(lisp_object error_symbol, lisp_object data) {
  std::fputs("rerid: unhandled signal: ", stderr);
  print_briefly(error_symbol);
  std::fputc(' ', stderr);
  print_briefly(data);
  std::fputc('\n', stderr);
  std::abort();
}

void xsignal(lisp_object error_symbol, lisp_object data) { Fsignal_noreturn(error_symbol, data); }
void xsignal0(lisp_object error_symbol) { xsignal(error_symbol, Qnil); }
void xsignal1(lisp_object error_symbol, lisp_object arg) { xsignal(error_symbol, list1(arg)); }
void xsignal2(lisp_object error_symbol, lisp_object a1, lisp_object a2) { xsignal(error_symbol, list2(a1, a2)); }
void xsignal3(lisp_object error_symbol, lisp_object a1, lisp_object a2, lisp_object a3) {
  xsignal(error_symbol, list3(a1, a2, a3));
}
void verror(const char *format, va_list ap) {
  char buf[4000];
  std::vsnprintf(buf, sizeof buf, format, ap);
  xsignal1(Qerror, build_string(buf));
}
void error(const char *format, ...) {
  va_list ap;
  va_start(ap, format);
  verror(format, ap);
}

void syms_of_eval() {}
