// Screen update, at its least: glyph matrices and frame size changes as
// frames and windows call them, and the start-up choice of the first display.

#include "dispnew.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "data.h"
#include "eval.h"
#include "floatfns.h"
#include "frame.h"
#include "globals.h"
#include "process.h"
#include "rerid.h"
#include "timespec.h"
#include "window.h"

// ---- Stand-in until Glyph matrices, frame matrices, frame size changes and window box geometry: a frame without a display has no matrices ----
void adjust_frame_glyphs(frame *f) { (void)f; }
void clear_glyph_matrix(glyph_matrix *m) { (void)m; }
void free_window_matrices(window *w) { (void)w; }
void free_glyphs(frame *f) { (void)f; }
// ---- End of stand-in ----

static bool delayed_size_change;  // some frame has a pending size

void change_frame_size(frame *f, int new_width, int new_height, bool pretend, bool delay, bool safe) {
  (void)pretend, (void)safe;
  // ---- Stand-in until Glyph matrices, frame matrices, frame size changes and window box geometry: only the delayed path ----
  (void)delay;
  // ---- End of stand-in ----
  f->new_width = new_width;
  f->new_height = new_height;
  f->new_size_pending = true;
  delayed_size_change = true;
}

// ---- Stand-in until Glyph matrices, frame matrices, frame size changes and window box geometry: pending sizes wait for the next change ----
void do_pending_window_change(bool safe) { (void)safe; }
// ---- End of stand-in ----

void init_faces_initial() {
  lisp_object frame = selected_frame;
  if (!FRAMEP(frame) || !FRAME_LIVE_P(XFRAME(frame))) rerid_abort(__FILE__, __LINE__, "no live initial frame");
  // The text-terminal codes of the terminal's own default colours.
  XFRAME(frame)->foreground_pixel = uint64_t(-2);
  XFRAME(frame)->background_pixel = uint64_t(-3);
  // ---- Stand-in until Colours and realized faces: a missing set-up function is skipped ----
  if (NILP(Ffboundp(Qtty_set_up_initial_frame_faces))) return;
  // ---- End of stand-in ----
  call0(Qtty_set_up_initial_frame_faces);
}

void init_display() {
  bool from_dump = gflags & GFLAGS_LOADED_FROM_DUMP;
  if (noninteractive) {
    if (from_dump) init_faces_initial();
    return;
  }
  // A daemon opens no terminal; its clients bring their own.
  if (daemon_type != 0) {
    if (from_dump) init_faces_initial();
    return;
  }
  if (!isatty(STDIN_FILENO)) fatal("standard input is not a tty");
  if (!std::getenv("TERM")) {
    std::fputs(inhibit_window_system ? "Please set the environment variable TERM; see 'tset'.\n"
                                     : "Please set the environment variable DISPLAY or TERM; see 'tset'.\n",
               stderr);
    std::exit(1);
  }
  // ---- Stand-in until Text-terminal output, the line-scrolling cost model, the frame update and display start-up: no text terminal can be opened ----
  std::fputs("rerid: interactive use needs a terminal, which this build cannot drive yet; use --batch\n", stderr);
  std::exit(1);
  // ---- End of stand-in ----
}

void syms_of_display() {
  DEFSYM(Qtty_set_up_initial_frame_faces, "tty-set-up-initial-frame-faces");
  DEFVAR_INT("baud-rate", baud_rate, "The output baud rate of the terminal.");
  baud_rate = 1200;  // until a terminal reports its speed (init_baud_rate)
}

// ---- Stand-in until Text-terminal output, the line-scrolling cost model, the frame update and display start-up: sleep-for at its least, a wait in the wait loop ----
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
