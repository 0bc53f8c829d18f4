// The TLS module: this build links no TLS library; the primitive and the
// version variable tell Lisp so, and connections are never encrypted here.
#include "krutls.h"

#include "object.h"
#include "globals.h"

DEFUN("krutls-available-p", Fkrutls_available_p, Skrutls_available_p, 0, 0, 0,
      "Return nil: this build has no TLS library.")
() { return Qnil; }

void syms_of_krutls() {
  DEFVAR_LISP("libkrutls-version", Vlibkrutls_version, "The version of the TLS library in use, or -1 for none.");
  Vlibkrutls_version = make_fixnum(-1);
}
