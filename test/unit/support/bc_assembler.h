// Test support: a small assembler of byte code, for tests and benchmarks
// that need compiled functions before any compiler exists.  It encodes the
// opcode table on its own, so that it checks the interpreter rather than
// repeating it.
//
// A program is text, one instruction per line; ';' starts a comment.
//   NAME:                     a label
//   OP                        an operation without operand (car, plus, return ...)
//   OP N                      stack-ref, call, unbind, list-n, concat-n,
//                             insert-n, discard-n, stack-set: a count
//   OP LABEL                  goto, goto-if-nil, goto-if-not-nil,
//                             goto-if-nil-else-pop, goto-if-not-nil-else-pop,
//                             pushcatch, pushconditioncase
//   varref|varset|varbind SYMBOL
//   const FORM                push a constant; $N is the Nth of OBJECTS
//   jumptable TEST KEY LABEL ...   push a switch table (TEST eq, eql or equal)
//   byte N                    a raw byte, for damaged code
//   depth N                   declare the maximum depth instead of computing it
// Constants are shared by identity; the short, one- and two-byte forms are
// chosen by operand.  Malformed programs abort: they are mistakes of a test.
// Assembly runs no Lisp, so the collector never runs while it holds values.
#pragma once

#include <initializer_list>

#include "object.h"

struct bc_program {
  lisp_object code;       // unibyte string
  lisp_object constants;  // vector
  intmax_t depth;         // the deepest any path goes, or the declared depth
};

bc_program bc_assemble(const char *text, std::initializer_list<lisp_object> objects = {});

// The arity word of MANDATORY arguments, NONREST positional ones in all,
// and &rest when REST.
lisp_object bc_arity(int mandatory, int nonrest, bool rest = false);

// (make-byte-code ARGLIST CODE CONSTANTS DEPTH) of the assembled TEXT.
lisp_object bc_function(lisp_object arglist, const char *text, std::initializer_list<lisp_object> objects = {});
