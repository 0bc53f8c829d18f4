// The evaluator: function calling, the binding stack, non-local exits and
// signals.
#pragma once

#include "object.h"

// Raise ERROR_SYMBOL with DATA; never returns.
[[noreturn]] lisp_object Fsignal_noreturn(lisp_object error_symbol, lisp_object data);

void syms_of_eval();
