// Case conversion of characters, strings, buffer regions and words, from the
// current buffer's case tables refined by the Unicode special casings.
#pragma once

#include "object.h"

// Order matters: the actions below CASING_CAPITALIZE use no title-case tables.
enum casing_action { CASING_UP, CASING_DOWN, CASING_CAPITALIZE, CASING_UPCASE_INITIALS };

// OBJECT (a character, possibly with modifier bits, or a string) cased by
// ACTION: the object itself when nothing changes for a character or an empty
// string, else a new object.  Signals wrong-type-argument char-or-string-p.
lisp_object casify_object(casing_action action, lisp_object object);
// Case START..END of the current buffer in place (or through replacement
// where lengths change), as one undo deletion and insertion; returns the
// region's end after conversion.  Signals what validate_region and the
// change protocol signal.
intptr_t casify_region(casing_action action, lisp_object start, lisp_object end);

void syms_of_casefiddle();
