// Keymaps: the lists that bind events to commands.  For now only the test
// of what is a keymap.
#pragma once

#include "object.h"

// The keymap OBJECT is (a list headed by `keymap') or names (a symbol whose
// function is one); else nil, or wrong-type-argument keymapp when
// ERROR_IF_NOT_KEYMAP.
lisp_object get_keymap(lisp_object object, bool error_if_not_keymap, bool autoload);

void syms_of_keymap();
