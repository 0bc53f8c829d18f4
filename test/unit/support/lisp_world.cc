#include "lisp_world.h"

#include <initializer_list>

#include "alloc.h"
#include "chartab.h"
#include "frame.h"
#include "fringe.h"
#include "lread.h"
#include "rerid.h"

void ensure_lisp_world() {
  static bool done = false;
  if (!done) {
    init_lisp_undumped();
    init_fringe();  // a late initialiser of every start, which tests do not run
    // Without the window Lisp nothing can fit the initial frame's windows
    // below its menu-bar line: the size that waits for it is dropped, or
    // every wait would try.
    if (FRAMEP(selected_frame)) XFRAME(selected_frame)->new_size_pending = false;
    done = true;
  }
}

void load_shipped_lisp(std::initializer_list<const char *> files) {
  ensure_lisp_world();
  static lisp_object loaded = (staticpro(&loaded), Qnil);
  Vload_path = list1(build_string(RERID_SOURCE_DIR "/lisp"));
  for (const char *file : files) {
    lisp_object name = build_string(file);
    if (!NILP(Fmember(name, loaded))) continue;
    Fload(name, Qnil, Qt, Qnil, Qnil);
    loaded = Fcons(name, loaded);
  }
}

lisp_object use_test_width_table() {
  lisp_object saved = Vchar_width_table;
  Vchar_width_table = Fcopy_sequence(saved);
  for (int c : {0x4E00, 0x4E2D}) CHAR_TABLE_SET(Vchar_width_table, c, make_fixnum(2));
  CHAR_TABLE_SET(Vchar_width_table, 0x301, make_fixnum(0));
  return saved;
}

lisp_object generated_property_table(const char *prop, const char *file) {
  Vload_path = list1(build_string(RERID_BUILD_DIR "/lisp"));  // where the generated files lie
  lisp_object sym = intern(prop);
  Vchar_code_property_alist = Fcons(Fcons(sym, build_string(file)), Vchar_code_property_alist);
  return uniprop_table(sym);
}
