// Keymaps: lists headed by `keymap' binding events to commands.  This file
// owns the test of what is a keymap.

#include "keymap.h"

#include "data.h"

static bool keymap_list_p(lisp_object o) { return CONSP(o) && EQ(XCAR(o), Qkeymap); }

lisp_object get_keymap(lisp_object object, bool error_if_not_keymap, bool autoload) {
  (void)autoload;  // keymap autoloads join with the rest of the keymap module
  if (!NILP(object)) {
    if (keymap_list_p(object)) return object;
    lisp_object definition = indirect_function(object);
    if (keymap_list_p(definition)) return definition;
  }
  if (error_if_not_keymap) wrong_type_argument(Qkeymapp, object);
  return Qnil;
}

void syms_of_keymap() { DEFSYM(Qkeymapp, "keymapp"); }
