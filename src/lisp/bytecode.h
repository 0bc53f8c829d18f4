// The byte-code interpreter: running compiled closures, the per-thread
// byte-code stack their frames live on, and the arity word of compiled
// functions.  The opcode table is the contract with compiled files.
#pragma once

#include "object.h"
#include "thread.h"

// Run the byte-code closure FUN with the NARGS values at ARGS bound as the
// arity word ARGS_TEMPLATE says (0 for an old-style argument list, which the
// caller has bound already); returns the function's value.  Signals
// "Invalid byte-code object" when FUN's code fails verification,
// wrong-number-of-arguments, "Bytecode stack overflow", and whatever the
// code signals.
lisp_object exec_byte_code(lisp_object fun, intmax_t args_template, ptrdiff_t nargs, lisp_object *args);

// (MIN . MAX) of the arity word ARITY (a fixnum); MAX is `many' with &rest.
lisp_object get_byte_code_arity(lisp_object arity);

// Give STATE its 4 MiB stack area with the dummy bottom frame; memory-full
// when the area cannot be had.  The thread module calls it for every thread.
void init_bc_thread(bc_thread_state *state);
// Drop every frame of STATE (the evaluator starts afresh).
void reset_bc_thread(bc_thread_state *state);
// Release STATE's area (the thread has ended).
void free_bc_thread(bc_thread_state *state);
// For the collector: mark the functions and values on THREAD's byte-code
// stack.  Every collection calls it, before anything is swept.
void mark_bytecode(lisp_thread *thread);

// Call F with no arguments: the unwind action of a function handler of the
// unwind-protect operation.
void bcall0(lisp_object f);

// Start-up: the collector hook (every start, after init_threads), the
// primitives and symbols (undumped start).
void init_bytecode();
void syms_of_bytecode();
