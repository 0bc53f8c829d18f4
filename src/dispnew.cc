// Screen update, at its least: glyph matrices and frame size changes as
// frames and windows call them.

#include "dispnew.h"

#include "floatfns.h"
#include "frame.h"
#include "globals.h"
#include "process.h"
#include "timespec.h"
#include "window.h"

// ---- Stand-in until the dispnew module exists: a frame without a display has no matrices ----
void adjust_frame_glyphs(frame *f) { (void)f; }
void clear_glyph_matrix(glyph_matrix *m) { (void)m; }
void free_window_matrices(window *w) { (void)w; }
// ---- End of stand-in ----

static bool delayed_size_change;  // some frame has a pending size

void change_frame_size(frame *f, int new_width, int new_height, bool pretend, bool delay, bool safe) {
  (void)pretend, (void)safe;
  // ---- Stand-in until the dispnew module exists: only the delayed path ----
  (void)delay;
  // ---- End of stand-in ----
  f->new_width = new_width;
  f->new_height = new_height;
  f->new_size_pending = true;
  delayed_size_change = true;
}

// ---- Stand-in until the dispnew module exists: sleep-for at its least, a wait in the wait loop ----
DEFUN("sleep-for", Fsleep_for, Ssleep_for, 1, 2, 0,
      "Wait SECONDS (a number) plus MILLISECONDS, reading process output and running timers meanwhile.")
(lisp_object seconds, lisp_object milliseconds) {
  CHECK_NUMBER(seconds);
  double duration = extract_float(seconds);
  if (!NILP(milliseconds)) {
    CHECK_FIXNUM(milliseconds);
    duration += double(XFIXNUM(milliseconds)) / 1000.0;
  }
  if (!(duration > 0)) return Qnil;
  struct timespec end = timespec_add(current_timespec(), dtotimespec(duration));
  for (;;) {
    struct timespec left = timespec_sub(end, current_timespec());
    if (left.tv_sec < 0 || (left.tv_sec == 0 && left.tv_nsec == 0)) break;
    wait_reading_process_output(left.tv_sec, int(left.tv_nsec), 0, false, Qnil, nullptr, 0);
  }
  return Qnil;
}
// ---- End of stand-in ----
