// Documentation strings: positions of built-in docstrings in the
// documentation-string file, fetching texts by position, and the quoting
// style of help text and messages.
#pragma once

#include "object.h"

// The text a documentation reference POSITION points at: a fixnum is an
// offset into the documentation-string file, (FILE . OFFSET) one into a
// compiled file.  Nil for anything else or when the file does not match the
// offset (stale); an explanatory string when the file cannot be opened.
// UNIBYTE asks for the raw bytes.  Signals file errors on read failures and
// error for a bad offset or a bad escape in the text.
lisp_object get_doc_string(lisp_object position, bool unibyte);
// Load FILE again, or re-scan the documentation-string file when FILE is nil; true.
bool reread_doc_file(lisp_object file);

enum quoting_style { CURVE_QUOTING_STYLE, GRAVE_QUOTING_STYLE, STRAIGHT_QUOTING_STYLE };
// The quoting style help text and messages use now.
quoting_style text_quoting_style();

// DOC with key bindings substituted by the Lisp `substitute-command-keys';
// DOC itself while that function is not defined.  May run Lisp.
lisp_object substitute_command_keys(lisp_object doc);

void syms_of_doc();
