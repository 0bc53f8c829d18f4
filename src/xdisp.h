// Redisplay, at its least: the change flags and cause codes that windows,
// frames and buffers set for the next redisplay to read; and the message
// entry points the whole program uses, of which only the standard-error
// path exists until frames can be displayed.
#pragma once

#include <cstdarg>

#include "object.h"

struct buffer;
struct window;
struct frame;

extern int windows_or_buffers_changed;  // 0 none, 2 flagged objects only, else a cause code
extern int update_mode_lines;           // the same for mode lines and titles
extern bool frame_garbaged;             // some frame must be redrawn completely

// windows_or_buffers_changed := 2 when it is 0.
void redisplay_other_windows();
void wset_redisplay(window *w);
void fset_redisplay(frame *f);
void wset_update_mode_line(window *w);
void bset_redisplay(buffer *b);
void bset_update_mode_line(buffer *b);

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
