// Parsing and showing numbers for the number tests, and their table runner.
#include "number_text.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "alloc.h"
#include "bignum.h"
#include "lisp_test_util.h"

// Integers are built in the shared scratch number mpz[0], which the next call overwrites. The
// words nan and inf are matched before the search for "." or "e", and only the exponent after "^"
// is read, the base being taken as 2.
lisp_object num(const char *text) {
  bool neg = text[0] == '-';
  const char *body = neg ? text + 1 : text;
  if (std::strcmp(body, "nan") == 0) return make_float(neg ? -NAN : NAN);
  if (std::strcmp(body, "inf") == 0) return make_float(neg ? -INFINITY : INFINITY);
  if (std::strpbrk(text, ".e")) return make_float(std::strtod(text, nullptr));
  if (const char *caret = std::strchr(text, '^')) {
    char *rest;
    unsigned long k = std::strtoul(caret + 1, &rest, 10);
    mpz_ui_pow_ui(mpz[0], 2, k);
    // The sign applies to the power alone, before the adjustment: "-2^61-1" becomes -(2^61), then
    // REST "-1" takes one more away. An empty REST adjusts by 0.
    if (neg) mpz_neg(mpz[0], mpz[0]);
    long adjust = std::strtol(rest, nullptr, 10);
    if (adjust < 0)
      mpz_sub_ui(mpz[0], mpz[0], -adjust);
    else
      mpz_add_ui(mpz[0], mpz[0], adjust);
  } else {
    mpz_set_str(mpz[0], text, 10);
  }
  return make_integer_mpz();
}

// The sign of a NaN is read with signbit, since comparing a NaN with 0 is always false. Negative
// zero passes the integral test and shows as "-0.0".
std::string show_double(double d) {
  if (std::isnan(d)) return std::signbit(d) ? "-nan" : "nan";
  if (std::isinf(d)) return d < 0 ? "-inf" : "inf";
  char buf[40];
  if (d == std::trunc(d) && std::fabs(d) < 1e17) {
    std::snprintf(buf, sizeof buf, "%.1f", d);
    return buf;
  }
  // Digits are added until the text reads back as the same double: 0.5 stops at one digit, and 17
  // are enough for any double.
  for (int prec = 1; prec <= 17; prec++) {
    std::snprintf(buf, sizeof buf, "%.*g", prec, d);
    if (std::strtod(buf, nullptr) == d) break;
  }
  return buf;
}

std::string show(lisp_object x) {
  if (FIXNUMP(x)) return std::to_string(XFIXNUM(x));
  if (BIGNUMP(x)) {
    // The buffer is sized for the longest case, then cut to the length written.
    std::string s(bignum_bufsize(x, 10), '\0');
    s.resize(bignum_to_c_string(s.data(), s.size(), x, 10));
    return "big " + s;
  }
  if (FLOATP(x)) return show_double(XFLOAT_DATA(x));
  if (SYMBOLP(x)) return SSDATA(SYMBOL_NAME(x));
  if (STRINGP(x)) return "\"" + std::string(SSDATA(x), SBYTES(x)) + "\"";
  if (CONSP(x)) {
    std::string s = "(";
    for (bool first = true; CONSP(x); x = XCDR(x), first = false) s += (first ? "" : " ") + show(XCAR(x));
    if (!NILP(x)) s += " . " + show(x);
    return s + ")";
  }
  return "#<other>";
}

lisp_object call(many_fn f, std::initializer_list<lisp_object> args) { return call_many(f, args); }

// No vector is made of an initializer list here: F may signal.
template <typename Texts>
static lisp_object call_with_texts(many_fn f, const Texts &args) {
  // ARGS may hold at most 16 texts. Each number is a finished object before the next num reuses
  // the scratch integer.
  lisp_object v[16];
  ptrdiff_t n = 0;
  for (const char *a : args) v[n++] = num(a);
  return f(n, v);
}

lisp_object call_texts(many_fn f, const std::vector<const char *> &args) { return call_with_texts(f, args); }

lisp_object calln(many_fn f, std::initializer_list<const char *> args) { return call_with_texts(f, args); }

// The label repeats the argument texts, so a failure names its row; later rows still run.
void check_cases(const std::vector<number_case> &cases) {
  for (const auto &c : cases) {
    std::string label = c.what;
    for (const char *a : c.args) label += std::string(" ") + a;
    EXPECT_EQ(show(call_texts(c.fn, c.args)), c.expected) << "(" << label << ")";
  }
}

// Uses show rather than repr, so bignums and floats in the error data stay distinguishable.
std::string shown_error(const std::function<void()> &body) {
  lisp_object err = error_from(body);
  return NILP(err) ? "no error" : show(err);
}
