// The libxml2 binding: HTML and XML text of the current buffer parsed into a
// Lisp DOM tree.  The primitives are reached through Lisp.
#pragma once

// Release libxml2's global parser state; run once at shut-down.
void xml_cleanup_parser();

void syms_of_xml();
