// Test support: Lisp forms written as text, for the tests and benchmarks that
// run before the reader exists.  A tiny reader of lists, dotted pairs,
// vectors, integers, floats, strings, symbols, 'quote and #'function.
#pragma once

#include "object.h"

// The symbol named NAME in the initial obarray.
lisp_object symbol_named(const char *name);
// The one form written in TEXT; aborts on malformed text.
lisp_object form(const char *text);
// Evaluate TEXT (one form) with lexical binding when LEXICAL.
lisp_object eval_text(const char *text, bool lexical);
