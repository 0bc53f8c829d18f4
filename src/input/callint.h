// Interactive argument reading: what other modules call of it.
#pragma once

#include "object.h"

// Signal unless the current buffer's mark is set in it ("The mark is not set
// now", with ", so there is no region" when FOR_REGION), and `mark-inactive'
// when transient-mark-mode wants an active mark and it is not.
void check_mark(bool for_region);
// (quote VALUE) for a cons or a symbol other than nil and t; VALUE otherwise.
lisp_object quotify_arg(lisp_object value);
// The file name read by `read-file-name' with the current argument's prompt.
lisp_object read_file_name(lisp_object default_filename, lisp_object mustmatch, lisp_object initial,
                           lisp_object predicate);
void syms_of_callint();
