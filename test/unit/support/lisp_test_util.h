// Test support: uninterned symbols, primitives made by the test, a compact
// printed form of values, and running a body under a catch-everything handler.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <initializer_list>
#include <string>

#include "object.h"

// A fresh uninterned symbol named NAME (void, no properties).
lisp_object make_test_symbol(const char *name);
// The object of a primitive record made by the test.
lisp_object subr_object(lisp_subr &subr);
#define TEST_SUBR_HEADER {PSEUDOVECTOR_FLAG | (intptr_t(PVEC_SUBR) << PSEUDOVECTOR_AREA_BITS)}
// A primitive with MAXARGS (0..8) fixed arguments, or any number (MANY).
#define TEST_SUBR(var, maxargs, fn) \
  lisp_subr var = {TEST_SUBR_HEADER, {.a##maxargs = fn}, 0, maxargs, #var, nullptr, {0}, 0}
#define TEST_SUBR_MANY(var, fn) lisp_subr var = {TEST_SUBR_HEADER, {.aMANY = fn}, 0, MANY, #var, nullptr, {0}, 0}

// The output and exit status (-1 when killed by a signal) of a program run.
struct run_result {
  std::string out;
  int status;
};
// The shell command CMD: its standard output, followed by its standard error
// unless STDERR_APART, which leaves standard error to the test's own.
run_result run_command(const std::string &cmd, bool stderr_apart = false);
// The built program with ARGS, as run_command runs it.
run_result run_rerid(const std::string &args, bool stderr_apart = false);

// Printed form: symbols by name, fixnums, "strings", (lists . dotted), [vectors],
// #<subr NAME>, #<closure>.
std::string repr(lisp_object obj);

// The MANY-argument primitive F on FIRST (when given) and ARGS, at most 16
// in all, passed in a stack array: a signal out of F leaves nothing behind.
lisp_object call_many(lisp_object (*f)(ptrdiff_t, lisp_object *), std::initializer_list<lisp_object> args);
lisp_object call_many(lisp_object (*f)(ptrdiff_t, lisp_object *), lisp_object first,
                      std::initializer_list<lisp_object> args);

// Run BODY under a handler for every error; the error object, or nil when
// BODY returned.  BODY must own nothing with a destructor across a signal.
lisp_object error_from(const std::function<void()> &body);
// Success when BODY signals an error whose printed object REGEX matches.
::testing::AssertionResult signals_matching(const std::function<void()> &body, const char *regex);
// The printed value of the form written in TEXT, evaluated with lexical
// binding when LEXICAL, or "error " and the printed error object.
std::string value_or_error(const char *text, bool lexical = true);
// The same with the Lisp reader itself (every read syntax), lexically, and
// the curly apostrophes of messages made plain.
std::string read_value_or_error(const std::string &text);

// A fixture that boots the Lisp world and gives each test the width table
// of use_test_width_table, put back afterwards.
class TestWidthTable : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  lisp_object saved_width_table;
};
