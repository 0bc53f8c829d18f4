// Messages: the entry points the whole program uses to show a message.
// Only their standard-error path exists until frames can be displayed: in
// batch mode, and on the initial terminal, a message is a line on
// standard error.
#pragma once

#include <cstdarg>

#include "object.h"

// printf-like message (null: clear the echo area).
void message(const char *format, ...) __attribute__((format(printf, 1, 2)));
void vmessage(const char *format, va_list ap);
// The C string M as a message (null: clear).
void message1(const char *m);
// Show the Lisp string M (nil: clear), logging it; message3_nolog does not log.
void message3(lisp_object m);
void message3_nolog(lisp_object m);
// M (a string, or nil) and a newline on standard error.
void message_to_stderr(lisp_object m);

// How an `invisible' VALUE hides text under the list SPEC: 0 visible,
// 1 invisible, 2 invisible with an ellipsis.
int invisible_prop(lisp_object value, lisp_object spec);
