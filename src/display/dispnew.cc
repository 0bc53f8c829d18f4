// Screen update, at its least: the start-up choice of the first display, the
// waits and bells; matrices are dispnew-matrix.cc's, frame matrices and size
// changes dispnew-frame.cc's.

#include "dispnew.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "bignum.h"
#include "buffer.h"
#include "data.h"
#include "eval.h"
#include "floatfns.h"
#include "frame.h"
#include "globals.h"
#include "keyboard.h"
#include "process.h"
#include "rerid.h"
#include "terminal.h"
#include "timespec.h"
#include "window.h"
#include "xdisp.h"

// ---- Stand-in until Mouse highlight, hit-testing, window coordinates, bar clicks, image maps and the hourglass: no buffer position, string or object under a point ----
static constexpr posn_text nothing_there = {Qnil, 0, Qnil, Qnil, -1, -1, -1, -1, -1, -1};
posn_text buffer_posn_from_coords(window *w, int x, int y) {
  (void)w, (void)x, (void)y;
  return nothing_there;
}
posn_text mode_line_string(window *w, window_hit_part part, int x, int y) {
  (void)w, (void)part, (void)x, (void)y;
  return nothing_there;
}
posn_text marginal_area_string(window *w, window_hit_part part, int x, int y) {
  (void)w, (void)part, (void)x, (void)y;
  return nothing_there;
}
// ---- End of stand-in ----

void init_faces_initial() {
  lisp_object frame = selected_frame;
  if (!FRAMEP(frame) || !FRAME_LIVE_P(XFRAME(frame))) rerid_abort(__FILE__, __LINE__, "no live initial frame");
  // The text-terminal codes of the terminal's own default colours.
  XFRAME(frame)->foreground_pixel = uint64_t(-2);
  XFRAME(frame)->background_pixel = uint64_t(-3);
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
  DEFSYM(Qchange_frame_size, "change_frame_size");
  DEFSYM(Qtab_bar_position, "tab-bar-position");
  DEFVAR_LISP("glyph-table", Vglyph_table,
              "Table defining how to output a glyph code to the frame.\n"
              "If not nil, this is a vector indexed by glyph code to define the glyph.\n"
              "Each element can be a string, whose characters are sent to the terminal,\n"
              "or nil, meaning the glyph code is output as the character itself.");
  Vglyph_table = Qnil;
  DEFVAR_INT("baud-rate", baud_rate, "The output baud rate of the terminal.");
  baud_rate = 1200;  // until a terminal reports its speed (init_baud_rate)
}

// TIMEOUT as a wait of *SEC seconds and *NSEC nanoseconds (both 0: until
// input); false when it asks for no wait at all.
static bool sit_for_span(lisp_object timeout, intmax_t *sec, int *nsec) {
  *sec = 0, *nsec = 0;
  if (FIXNUMP(timeout)) {
    *sec = XFIXNUM(timeout);
    return *sec > 0;
  }
  if (BIGNUMP(timeout)) {  // beyond the range, the sign decides
    if (!mpz_to_intmax(bignum_val(timeout), sec)) *sec = mpz_sgn(bignum_val(timeout)) < 0 ? -1 : INTMAX_MAX;
    return *sec > 0;
  }
  if (FLOATP(timeout)) {
    double d = XFLOAT_DATA(timeout);
    if (!(d > 0)) return false;
    struct timespec t = dtotimespec(d);
    *sec = t.tv_sec, *nsec = int(t.tv_nsec);
    return *sec > 0 || *nsec > 0;
  }
  if (EQ(timeout, Qt)) return true;
  wrong_type_argument(Qnumberp, timeout);
}

lisp_object sit_for(lisp_object timeout, bool reading, int display_option) {
  bool do_display = display_option > 0;
  swallow_events(do_display);
  if (detect_input_pending_run_timers(do_display) || !NILP(Vexecuting_kbd_macro)) return Qnil;
  if (display_option > 1) redisplay_preserve_echo_area(2);
  intmax_t sec;
  int nsec;
  if (!sit_for_span(timeout, &sec, &nsec)) return Qt;
  lisp_object window_buffer = XWINDOW(selected_window)->contents;
  bool curbuf_eq_winbuf = BUFFERP(window_buffer) && XBUFFER(window_buffer) == current_buffer;
  int got = wait_reading_process_output(sec, nsec, reading ? -1 : 1, do_display, Qnil, nullptr, 0);
  // A command run by the wait may have shown another buffer in the window.
  window_buffer = XWINDOW(selected_window)->contents;
  if (reading && curbuf_eq_winbuf && BUFFERP(window_buffer)) set_buffer_internal_1(XBUFFER(window_buffer));
  return got > 0 || detect_input_pending() ? Qnil : Qt;
}

// BEL on standard output, where a batch run's bell goes.
static void batch_bell() {
  std::putchar('\a');
  std::fflush(stdout);
}

void bitch_at_user() {
  if (noninteractive)
    batch_bell();
  else if (!NILP(Vexecuting_kbd_macro))
    user_error("Keyboard macro terminated by a command ringing the bell");
  else if (FRAMEP(selected_frame))
    ring_bell(XFRAME(selected_frame));
}

// ---- Stand-in until Text-terminal output, the line-scrolling cost model, the frame update and display start-up: the bell of `ding', not yet a primitive ----
lisp_object Fding(lisp_object arg) {
  if (NILP(arg))
    bitch_at_user();
  else if (noninteractive)
    batch_bell();
  else if (FRAMEP(selected_frame))
    ring_bell(XFRAME(selected_frame));
  return Qnil;
}
// ---- End of stand-in ----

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
