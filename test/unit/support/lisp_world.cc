#include "lisp_world.h"

#include "rerid.h"

void ensure_lisp_world() {
  static bool done = false;
  if (!done) {
    init_lisp_undumped();
    done = true;
  }
}
