// The printer: the printed representation of every Lisp object, the print
// destinations and output helpers, error-message formatting, the binding of
// print settings and the debugging output stream.
#pragma once

#include <cstdio>

#include "object.h"

// A destination here is one prepared by the print primitives: nil (the print
// buffer, inserted into the current buffer when the print finishes), t (the
// echo area, or standard output in batch mode) or a function of one character.

// The top-level print step: reset the label state, label shared structure
// under print-circle, print OBJ (read-back syntax when ESCAPEFLAG).  Signals
// "Apparently circular structure being printed" past 200 levels without
// print-circle, and whatever the destination or print-unreadable-function signal.
void print(lisp_object obj, lisp_object printcharfun, bool escapeflag);
// Print OBJ at the current depth and label state (nested prints use it).
void print_object(lisp_object obj, lisp_object printcharfun, bool escapeflag);
// Record OBJ's shared parts in print-number-table (an eq table made when needed).
void print_preprocess(lisp_object obj);

// Write the representation of X that reads back as X; BUF has room for
// FLOAT_TO_STRING_BUFSIZE bytes.  Returns the length (NUL not counted).
constexpr int FLOAT_TO_STRING_BUFSIZE = 350;
int float_to_string(char *buf, double x);

// Output helpers.  Text is in the internal multibyte form: SIZE characters
// in SIZE_BYTE bytes.  A function destination is called once per character.
void printchar(unsigned ch, lisp_object printcharfun);
void strout(const char *ptr, ptrdiff_t size, ptrdiff_t size_byte, lisp_object printcharfun);
void print_c_string(const char *string, lisp_object printcharfun);
// STRING's characters without escaping (its raw bytes as octal escapes under print-escape-nonascii).
void print_string(lisp_object string, lisp_object printcharfun);
// A backslash and byte C in octal, with 3 digits when C > 63 or DATA[I]
// (I < SIZE) is an octal digit that would otherwise join the escape.
void octalout(unsigned char c, const unsigned char *data, ptrdiff_t i, ptrdiff_t size, lisp_object printcharfun);
// Prepare the destination PRINTCHARFUN (as a primitive receives it), print
// the native string DATA, finish.
void write_string(const char *data, lisp_object printcharfun);
// OBJ is a char-table of purpose display-table with its six extra slots.
bool display_table_p(lisp_object obj);
// Write CH to STREAM (standard output or standard error) through
// standard-display-table when that is a display table.
void printchar_to_stream(unsigned ch, FILE *stream);

// The text of the error object DATA, after CONTEXT (may be null), to STREAM (a
// destination as a primitive receives it); a symbol CALLER is logged as
// "CALLER: ".  Signals circular-list for a circular argument list.
void print_error_message(lisp_object data, lisp_object stream, const char *context, lisp_object caller);

// Bind the print variables named by OVERRIDES: t (every default) or a list of
// t and (KEY . VALUE).  Signals wrong-type-argument (consp or (symbolp nil)).
void print_bind_overrides(lisp_object overrides);
// When OBJ is a fixnum, symbol or string whose printed form with quoting
// under the print variables in force is its plain one (digits, the name, the
// text in quotes with " and \\ escaped; no text properties), store that form's
// size in bytes and characters, write it at DST when it fits in ROOM bytes
// (a caller with less room makes room and calls again), and return true;
// false when only the printer can print it.  Signals nothing.
bool print_plain(lisp_object obj, char *dst, ptrdiff_t room, ptrdiff_t *nbytes, ptrdiff_t *nchars);

// The echo area, as the display code provides it: prepare it for printed
// characters (the flag says whether the text is multibyte, and the buffer it
// makes current receives them), and append text to the message log.  Null
// until a display exists; t then prints to standard output as in batch mode.
struct print_echo_area_hooks {
  void (*setup_echo_area_for_printing)(bool multibyte);
  void (*message_dolog)(const char *text, ptrdiff_t nbytes, bool newline, bool multibyte);
};
extern print_echo_area_hooks print_echo_area;

// The printed forms of windows, frames and terminals, written by their own
// modules: "#<window N on BUFFER>", "#<frame NAME ADDRESS>" ("#<dead frame
// ..." once deleted), "#<terminal ID on NAME>".
void print_window_form(lisp_object window, lisp_object printcharfun);
void print_frame_form(lisp_object frame, lisp_object printcharfun);
void print_terminal_form(lisp_object terminal, lisp_object printcharfun);
// The printed form of a font vector, written by the font module:
// "#<font-object NAME>", or "#<font-spec" / "#<font-entity" and its slots.
void print_font_form(lisp_object font, lisp_object printcharfun, bool escapeflag);

// For a debugger: OBJ through external-debugging-output, then "\r\n" on standard error.
void debug_print(lisp_object obj);

// Call MARK on every Lisp value the printer holds in native memory while a
// print runs: the objects being printed and the pending work of both stacks.
void mark_print(void (*mark)(lisp_object));

extern lisp_object Vprin1_to_string_buffer;  // the work buffer " prin1"
extern bool noninteractive_need_newline;     // batch output left a line unfinished

// Make (or empty) the buffer NAME for temporary output: no locals, no undo,
// the caller's directory; `temp-buffer-setup-hook' runs in it.  Leaves
// `standard-output' bound to it for the caller to unbind.
void temp_output_buffer_setup(lisp_object name);
void syms_of_print();
