// Test support shared by the unit tests that run Lisp-level behaviour.
#include "lisp_test_util.h"

#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <regex>

#include "alloc.h"
#include "eval.h"
#include "forms.h"
#include "lisp_world.h"

// From the symbol blocks, so that the collector sees it like any other.
lisp_object make_test_symbol(const char *name) { return Fmake_symbol(build_string(name)); }

// The object points at the caller's own record, which must outlive it.
lisp_object subr_object(lisp_subr &subr) { return make_lisp_ptr(&subr, Lisp_Vectorlike); }

// FIRST may be null, and then ARGS start at slot 0. The bound is checked before ARGS are copied,
// so a 17th argument aborts instead of overrunning the array.
static lisp_object call_with(lisp_object (*f)(ptrdiff_t, lisp_object *), const lisp_object *first,
                             std::initializer_list<lisp_object> args) {
  lisp_object v[16];
  ptrdiff_t n = 0;
  if (first) v[n++] = *first;
  if (n + args.size() > std::size(v)) std::abort();
  for (lisp_object a : args) v[n++] = a;
  return f(n, v);
}

lisp_object call_many(lisp_object (*f)(ptrdiff_t, lisp_object *), std::initializer_list<lisp_object> args) {
  return call_with(f, nullptr, args);
}

lisp_object call_many(lisp_object (*f)(ptrdiff_t, lisp_object *), lisp_object first,
                      std::initializer_list<lisp_object> args) {
  return call_with(f, &first, args);
}

// Symbols are tested before conses, so nil prints by its name. Lists and vectors recurse, so OBJ
// must not be circular.
std::string repr(lisp_object obj) {
  if (SYMBOLP(obj)) return SSDATA(SYMBOL_NAME(obj));
  if (FIXNUMP(obj)) return std::to_string(XFIXNUM(obj));
  if (STRINGP(obj)) return "\"" + std::string(SSDATA(obj), SBYTES(obj)) + "\"";
  if (CONSP(obj)) {
    std::string s = "(";
    // For (1 2 . 3) the loop writes "(1 2" and stops at the fixnum 3, which is then added as " .
    // 3".
    for (bool first = true; CONSP(obj); obj = XCDR(obj), first = false) s += (first ? "" : " ") + repr(XCAR(obj));
    if (!NILP(obj)) s += " . " + repr(obj);
    return s + ")";
  }
  if (SUBRP(obj)) return std::string("#<subr ") + XSUBR(obj)->symbol_name + ">";
  if (CLOSUREP(obj)) return "#<closure>";
  if (VECTORP(obj)) {
    std::string s = "[";
    for (intptr_t i = 0; i < ASIZE(obj); i++) s += (i ? " " : "") + repr(AREF(obj, i));
    return s + "]";
  }
  return "#<other>";
}

// The handler call takes a plain function, so the body reaches run_current_body through this
// pointer.
static const std::function<void()> *current_body;
static lisp_object run_current_body(lisp_object) {
  (*current_body)();
  return Qnil;
}
// What this returns becomes the result of the handler call, so a signal yields its error object
// where a normal return yields nil.
static lisp_object error_object_of(lisp_object err) { return err; }

// Only BODY's address is kept, for the length of the call. The previous pointer is put back on
// both ways out, so a body may itself call error_from.
lisp_object error_from(const std::function<void()> &body) {
  const std::function<void()> *outer = current_body;
  current_body = &body;
  lisp_object result = internal_condition_case_1(run_current_body, Qnil, Qt, error_object_of);
  current_body = outer;
  return result;
}

::testing::AssertionResult signals_matching(const std::function<void()> &body, const char *regex) {
  lisp_object err = error_from(body);
  if (NILP(err)) return ::testing::AssertionFailure() << "returned without signalling";
  // The string and the regex are built only after the handler call is over, so no signal from BODY
  // can jump past their destructors.
  std::string printed = repr(err);
  if (std::regex_search(printed, std::regex(regex))) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "signalled " << printed << ", expected /" << regex << "/";
}

// VALUE lives outside the lambda and the printing waits until error_from is back, so a signal
// crosses no std::string made here.
std::string value_or_error(const char *text, bool lexical) {
  lisp_object value = Qnil;
  lisp_object err = error_from([&] { value = eval_text(text, lexical); });
  return NILP(err) ? repr(value) : "error " + repr(err);
}

std::string read_value_or_error(const std::string &text) {
  lisp_object value = Qnil;
  lisp_object err = error_from([&] {
    // The reader returns the object consed to the end position, hence the car; text after the
    // first form is not evaluated.
    lisp_object form = Fcar(Fread_from_string(build_string(text.c_str()), Qnil, Qnil));
    value = Feval(form, Qt);
  });
  std::string out = NILP(err) ? repr(value) : "error " + repr(err);
  // The curly apostrophe is three bytes in UTF-8. Its one-byte replacement never matches again, so
  // the loop ends.
  for (size_t at; (at = out.find("\xe2\x80\x99")) != std::string::npos;) out.replace(at, 3, "'");
  return out;
}

// The pipe is read to its end before pclose waits, so a program with much output does not block on
// a full pipe. Status -1 also stands for a failed popen.
run_result run_command(const std::string &cmd, bool stderr_apart) {
  FILE *p = popen((stderr_apart ? cmd : cmd + " 2>&1").c_str(), "r");
  if (!p) return {"popen failed", -1};
  std::string out;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  int st = pclose(p);
  return {out, WIFEXITED(st) ? WEXITSTATUS(st) : -1};
}

// ARGS are pasted into a shell command, so any quoting they need is the caller's.
run_result run_rerid(const std::string &args, bool stderr_apart) {
  return run_command(std::string(RERID_BUILD_DIR) + "/rerid " + args, stderr_apart);
}

// The world comes first, because the test table is a copy of the one it sets up.
void TestWidthTable::SetUp() {
  ensure_lisp_world();
  saved_width_table = use_test_width_table();
}
void TestWidthTable::TearDown() { Vchar_width_table = saved_width_table; }
