// Primitive data operations: type predicates, accessors, the variable
// machinery (value cells, forwarding, buffer-local bindings, watchers).
#pragma once

#include "object.h"

struct kboard;

// The kind of a variable write.
enum bind_flag { SET_INTERNAL_SET = 0, SET_INTERNAL_BIND = 1, SET_INTERNAL_UNBIND = 2, SET_INTERNAL_THREAD_SWITCH = 3 };

// Current value of SYMBOL as seen from the current buffer and keyboard; Qunbound when void.
lisp_object find_symbol_value(lisp_object symbol);
// Write NEWVAL (may be Qunbound); WHERE is a buffer or nil for the current buffer.
void set_internal(lisp_object symbol, lisp_object newval, lisp_object where, bind_flag bindflag);
// Write the default value; KB null means kboard_for_bindings().
void set_default_internal(lisp_object symbol, lisp_object value, bind_flag bindflag, kboard *kb);
// Default value of SYMBOL; Qunbound when void.
lisp_object default_value(lisp_object symbol);
// Run SYMBOL's watchers for a write of NEWVAL by OPERATION (set, let, unlet, makunbound, defvaralias).
void notify_variable_watchers(lisp_object symbol, lisp_object newval, lisp_object operation, lisp_object where);

void syms_of_data();
