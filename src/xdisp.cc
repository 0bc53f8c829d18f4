// Redisplay, at its least: the marks that changes leave for the next
// redisplay (`windows_or_buffers_changed', `update_mode_lines',
// `frame_garbaged'), and the message entry points with their standard-error
// path: on the initial terminal, as in a batch run, a message is a line on
// standard error, after any unfinished line of batch output.

#include "xdisp.h"

#include <cstdio>

#include "alloc.h"
#include "buffer.h"
#include "doprnt.h"
#include "frame.h"
#include "print.h"
#include "rerid.h"
#include "sysdep.h"
#include "terminal.h"
#include "window.h"

int windows_or_buffers_changed;
int update_mode_lines;
bool frame_garbaged;

void redisplay_other_windows() {
  if (windows_or_buffers_changed == 0) windows_or_buffers_changed = 2;
}

void wset_redisplay(window *w) {
  // The selected window is always looked at.
  if (!EQ(make_lisp_window(w), selected_window)) redisplay_other_windows();
  w->needs_redisplay = true;
}

void fset_redisplay(frame *f) {
  redisplay_other_windows();
  f->redisplay = true;
}

void bset_redisplay(buffer *b) {
  buffer *base = b->base_buffer ? b->base_buffer : b;
  int n = base->window_count;
  if (n == 0) return;
  if (n > 1 || !(WINDOW_LIVE_P(selected_window) && XBUFFER(XWINDOW(selected_window)->contents) == b))
    redisplay_other_windows();
  b->text->redisplay = true;
}

void bset_update_mode_line(buffer *b) {
  if (update_mode_lines == 0) update_mode_lines = 2;
  b->text->redisplay = true;
}

void wset_update_mode_line(window *w) {
  w->mode_line_stale = true;
  wset_redisplay(w);
}

// Invisibility of one atom of a value: an element of SPEC eq to it, or a cons
// headed by it (with an ellipsis when its cdr is non-nil).
static int invisible_atom(lisp_object atom, lisp_object spec) {
  for (; CONSP(spec); spec = XCDR(spec)) {
    lisp_object e = XCAR(spec);
    if (EQ(e, atom)) return 1;
    if (CONSP(e) && EQ(XCAR(e), atom)) return NILP(XCDR(e)) ? 1 : 2;
  }
  return 0;
}

int invisible_prop(lisp_object value, lisp_object spec) {
  if (!CONSP(value)) return invisible_atom(value, spec);
  for (; CONSP(value); value = XCDR(value))
    if (int i = invisible_atom(XCAR(value), spec)) return i;
  return 0;
}

void message_to_stderr(lisp_object m) {
  if (noninteractive_need_newline) {
    noninteractive_need_newline = false;
    errputc('\n');
  }
  // Encoding for the locale joins with the coding systems.
  if (STRINGP(m)) errwrite(SSDATA(m), SBYTES(m));
  errputc('\n');
  std::fflush(stderr);
}

void message3_nolog(lisp_object m) {
  // Before the initial frame exists only a batch run has anywhere to write.
  bool initial = FRAMEP(selected_frame) ? XFRAME(selected_frame)->terminal_ == initial_terminal : noninteractive;
  if (initial) message_to_stderr(m);
  // Showing it in the echo area joins with the display of frames.
}

void message3(lisp_object m) {
  // Logging into "*Messages*" joins with the message log.
  message3_nolog(m);
}

void message1(const char *m) { message3(m ? build_unibyte_string(m) : Qnil); }

void vmessage(const char *format, va_list ap) {
  if (!noninteractive || !format) return;
  if (noninteractive_need_newline) {
    noninteractive_need_newline = false;
    errputc('\n');
  }
  char buf[4096];
  va_list copy;
  va_copy(copy, ap);
  int n = std::vsnprintf(buf, sizeof buf, format, copy);
  va_end(copy);
  if (n > 0) errwrite(buf, n < int(sizeof buf) ? n : int(sizeof buf) - 1);
  errputc('\n');
  std::fflush(stderr);
}

void message(const char *format, ...) {
  va_list ap;
  va_start(ap, format);
  vmessage(format, ap);
  va_end(ap);
}
