// The tree-sitter binding is not part of this system: its registration
// defines only the primitive that says so, for Lisp code that asks first.

#include "treesit.h"

#include "alloc.h"

DEFUN("treesit-available-p", Ftreesit_available_p, Streesit_available_p, 0, 0, 0,
      "Return non-nil if tree-sitter support is built and loaded.\n"
      "This build has no tree-sitter support: the value is always nil.")
() {
  return Qnil;
}

// Its one primitive is registered with all the others.
void syms_of_treesit() {}
