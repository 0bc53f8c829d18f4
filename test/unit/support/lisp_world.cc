#include "lisp_world.h"

#include "alloc.h"
#include "chartab.h"
#include "lread.h"
#include "rerid.h"

void ensure_lisp_world() {
  static bool done = false;
  if (!done) {
    init_lisp_undumped();
    done = true;
  }
}

lisp_object generated_property_table(const char *prop, const char *file) {
  Vload_path = list1(build_string(RERID_BUILD_DIR "/lisp"));  // where the generated files lie
  lisp_object sym = intern(prop);
  Vchar_code_property_alist = Fcons(Fcons(sym, build_string(file)), Vchar_code_property_alist);
  return uniprop_table(sym);
}
