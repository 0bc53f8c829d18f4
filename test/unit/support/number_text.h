// Test support for the number modules: numbers written as text, results shown
// as text that tells fixnums, bignums and floats apart, tables of primitive
// calls, and the check that a form signals a given error.
#pragma once

#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

#include "object.h"

// "N" and "[-]2^K[+-N]" ("-2^61-1" is -(2^61) - 1) give integers (fixnums when they fit); text with ".", "e",
// "inf" or "nan" gives a float ("-nan" has the sign bit set).
lisp_object num(const char *text);
// Fixnums as digits, bignums as "big DIGITS", floats as "2.0" when integral
// and below 1e17, else with the shortest exact digits ("0.5", "1e+300",
// "inf", "-nan"); symbols by name, "strings", and lists "(A B . C)".
std::string show(lisp_object x);
// A float as show gives it.
std::string show_double(double d);

using many_fn = lisp_object (*)(ptrdiff_t, lisp_object *);
lisp_object call(many_fn f, std::initializer_list<lisp_object> args);
// The same with every argument written as text for num.
lisp_object calln(many_fn f, std::initializer_list<const char *> args);
lisp_object call_texts(many_fn f, const std::vector<const char *> &args);

// Adapters giving fixed-arity primitives the (nargs, args) shape of the tables.
#define ONE_ARG(f) [](ptrdiff_t, lisp_object *a) { return f(a[0]); }
#define TWO_ARGS(f) [](ptrdiff_t, lisp_object *a) { return f(a[0], a[1]); }
#define OPTIONAL_SECOND(f) [](ptrdiff_t n, lisp_object *a) { return f(a[0], n > 1 ? a[1] : Qnil); }

// One row of a table: WHAT names the primitive in failure messages; the
// result of FN on ARGS must show as EXPECTED.
struct number_case {
  const char *what;
  many_fn fn;
  std::vector<const char *> args;
  const char *expected;
};
void check_cases(const std::vector<number_case> &cases);

// STMT must signal the error object shown as EXPECTED ("(arith-error)").
#define EXPECT_SIGNALS(stmt, expected) EXPECT_EQ(shown_error([&] { (void)(stmt); }), expected)
// The error object BODY signals as show gives it, or "no error".
std::string shown_error(const std::function<void()> &body);
