// The message entry points: text for the echo area, or standard error in
// batch runs, and the redisplay that shows it.  Redisplay defines them; they
// are declared here, low, because the Lisp machine reports through them and
// includes no display header.
#pragma once

#include <cstdarg>
#include <cstddef>

#include "object.h"

// printf-like message (null: clear the echo area).
void message(const char *format, ...) __attribute__((format(printf, 1, 2)));
void vmessage(const char *format, va_list ap);
// The C string M as a message (null: clear).
void message1(const char *m);
// Show the Lisp string M (nil: clear), logging it.
void message3(lisp_object m);
// message3 without logging.
void message3_nolog(lisp_object m);
// The message shown in the echo area, or nil (always nil on the initial terminal).
lisp_object current_message();
// M (a string, or nil) and a newline on standard error.
void message_to_stderr(lisp_object m);
// FORMAT with its one %s replaced by STRING (which must be a string) as a
// message: logged when LOG.  Batch runs write it to standard error.
void message_with_string(const char *format, lisp_object string, bool log);

// Clear the echo area's message (CURRENT_P) and forget the last one shown (LAST_DISPLAYED_P).
void clear_message(bool current_p, bool last_displayed_p);
// The message stack: push_message saves the echo-area message (true when it
// was a string), restore_message shows the newest saved one again, and
// pop_message_unwind, the unwind entry that goes with push_message, drops it.
bool push_message();
void restore_message();
void pop_message_unwind();
// After a collection: the newest saved message again when SAVED (it was a
// string) or a minibuffer is active, else the text M.
void restore_message_or_show(bool saved, const char *m);
// Show the echo-area message again after process output may have covered it.
void update_echo_area();
// Start a new line in "*Messages*" when the last one is unfinished.
void message_log_maybe_newline();
// The buffer of the echo area's message, or nil.
lisp_object current_echo_area_buffer();
// Cut the echo area's message to its first NCHARS characters.
void truncate_echo_area(ptrdiff_t nchars);

// Redisplay what changed, keeping the echo area; REASON says who asked.
void redisplay_preserve_echo_area(int reason);
// Redisplay what changed; the command loop calls it before it waits.
void redisplay();

// Append NBYTES of TEXT to the message log; NEWLINE ends the line, folding
// repeats and trimming the log to `message-log-max' lines.
void message_dolog(const char *text, ptrdiff_t nbytes, bool newline, bool multibyte);
// Log FORMAT (a format-message format) with one Lisp argument per % other
// than %%, not shown in the echo area.
void add_to_log(const char *format, ...);
void vadd_to_log(const char *format, va_list ap);
// The message stack must be empty at an orderly exit (aborts otherwise);
// a fatal exit drops it.
void check_message_stack();
void clear_message_stack();
// message1 without logging.
void message1_nolog(const char *m);
