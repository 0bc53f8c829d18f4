// Primitive data operations: type predicates, accessors, the variable
// machinery (value cells, forwarding, buffer-local bindings, watchers) and
// the function cell.
#pragma once

#include "object.h"

struct kboard;
struct buffer;

// The kind of a variable write.
enum bind_flag { SET_INTERNAL_SET = 0, SET_INTERNAL_BIND = 1, SET_INTERNAL_UNBIND = 2, SET_INTERNAL_THREAD_SWITCH = 3 };

// Current value of SYMBOL as seen from the current buffer and keyboard; Qunbound when void.
lisp_object find_symbol_value(lisp_object symbol);
// The same with nil for a void variable, for variables another module defines.
lisp_object symbol_value_or_nil(lisp_object symbol);
// Write NEWVAL (may be Qunbound); WHERE is a buffer or nil for the current buffer.
void set_internal(lisp_object symbol, lisp_object newval, lisp_object where, bind_flag bindflag);
// Write the default value; KB null means kboard_for_bindings().
void set_default_internal(lisp_object symbol, lisp_object value, bind_flag bindflag, kboard *kb);
// Default value of SYMBOL; Qunbound when void.
lisp_object default_value(lisp_object symbol);
// Run SYMBOL's watchers for a write of NEWVAL by OPERATION (set, let, unlet, makunbound, defvaralias).
void notify_variable_watchers(lisp_object symbol, lisp_object newval, lisp_object operation, lisp_object where);

// The symbol at the end of S's alias chain.
inline lisp_symbol *indirect_variable(lisp_symbol *s) {
  while (sym_redirect(s) == SYMBOL_VARALIAS) s = s->val.alias;
  return s;
}
// The Lisp value of a forwarded variable's native cell.
lisp_object do_symval_forwarding(const lisp_fwd *fwd);
// Store NEWVAL into FWD's native cell; BUF (null: current) receives a per-buffer
// write.  Signals for values the cell cannot hold.
void store_symval_forwarding(const lisp_fwd *fwd, lisp_object newval, buffer *buf);
// Load the current buffer's binding of the localized symbol S.
void swap_in_symval_forwarding(lisp_symbol *s, lisp_buffer_local_value *blv);
// Load the default binding of the localized symbol S.
void swap_in_global_binding(lisp_symbol *s);
// A new binding record for S: forwarded (FWD's cell gives the default) or of VALUE.
lisp_buffer_local_value *make_blv(lisp_symbol *s, const lisp_fwd *fwd, lisp_object value);
// Set SYMBOL's write trap; a constant symbol signals trapping-constant.
void set_symbol_trapped_write(lisp_object symbol, symbol_trapped_write state);
// Mark SYMBOL watched again (the unwind action of a watcher call).
void restore_symbol_trapped_write(lisp_object symbol);
// Give ALIAS the write trap of BASE when ALIAS's chain ends at BASE.
void harmonize_variable_watchers(lisp_object alias, lisp_object base);
// Signal error "One of A, B or C should be specified" with VALUE.
[[noreturn]] void wrong_choice(lisp_object choices, lisp_object value);

// Follow function cells from OBJECT to the first non-symbol; nil for a void symbol.
lisp_object indirect_function(lisp_object object);
// Define SYMBOL as DEFINITION, recording load and function history; returns SYMBOL.
lisp_object defalias(lisp_object symbol, lisp_object definition);

// Signal wrong-length-argument with the bit counts of the bool-vectors A1, A2 and A3 (when non-nil).
[[noreturn]] void wrong_length_argument(lisp_object a1, lisp_object a2, lisp_object a3);
// Signal error ("Attempt to modify read-only object" OBJ).
[[noreturn]] void pure_write_error(lisp_object obj);
// Is DOC a documentation reference: a fixnum, a string or (STRING . FIXNUM)?
bool valid_docstring_p(lisp_object doc);

void syms_of_data();
