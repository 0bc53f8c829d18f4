// The dynamic-module runtime as the rest of the Lisp machine sees it: calling
// module functions, their fields, and the collector's and unwinder's hooks.
#pragma once

#include "object.h"
#include "rerid-module-api.h"

// Pseudovector type 25, made only by the environment's make_function.
struct lisp_module_function {
  vectorlike_header header;
  lisp_object documentation;     // a string or nil
  lisp_object interactive_form;  // nil or (interactive ...)
  lisp_object command_modes;
  int64_t minimum_arity, maximum_arity;  // maximum RERID_ARITY_MANY: any number
  module_function_ptr subr;
  void *data;
  module_finalizer finalizer;
};

inline bool MODULE_FUNCTIONP(lisp_object o) { return PSEUDOVECTORP(o, PVEC_MODULE_FUNCTION); }
inline lisp_module_function *XMODULE_FUNCTION(lisp_object o) {
  return reinterpret_cast<lisp_module_function *>(XVECTORLIKE(o));
}

// Call FUNCTION with NARGS values; signals wrong-number-of-arguments or what the module left pending.
lisp_object funcall_module(lisp_object function, ptrdiff_t nargs, lisp_object *args);
lisp_object module_function_arity(lisp_object function);  // (MIN . MAX), MAX `many' when variadic
lisp_object module_function_documentation(const lisp_module_function *f);
lisp_object module_function_interactive_form(const lisp_module_function *f);
lisp_object module_function_command_modes(const lisp_module_function *f);
module_function_ptr module_function_address(const lisp_module_function *f);
void *module_function_data(const lisp_module_function *f);
void module_finalize_function(const lisp_module_function *f);  // runs the finalizer, if any

// Binding-stack entries of the module kinds: marking and unwinding.
void mark_module_environment(void *environment);
void finalize_environment_unwind(void *environment);  // frees the extra value blocks
void finalize_runtime_unwind(void *runtime);

void init_module_assertions(bool enable);
void syms_of_module();
