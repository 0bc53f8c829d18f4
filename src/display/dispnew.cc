// Screen update: the start-up choice of the first display, the timed waits,
// the bell, the terminal transcript and raw output, the frame-and-buffer
// change detector and the display variables; matrices are
// dispnew-matrix.cc's, frame matrices and size changes dispnew-frame.cc's.

#include "dispnew.h"

#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "alloc.h"
#include "bignum.h"
#include "buffer.h"
#include "coding.h"
#include "data.h"
#include "eval.h"
#include "fileio.h"
#include "floatfns.h"
#include "frame.h"
#include "globals.h"
#include "keyboard.h"
#include "pdumper.h"
#include "process.h"
#include "rerid.h"
#include "sysdep.h"
#include "term.h"
#include "terminal.h"
#include "timespec.h"
#include "window.h"
#include "xdisp.h"

// Gives the initial frame its terminal-default colours, then lets Lisp build its faces.
// init_display calls it at once for a batch run or a daemon started from a dump, and as its last
// step once a text terminal has been opened. The selected frame must be live already, or the
// program aborts.
void init_faces_initial() {
  lisp_object frame = selected_frame;
  if (!FRAMEP(frame) || !FRAME_LIVE_P(XFRAME(frame))) rerid_abort(__FILE__, __LINE__, "no live initial frame");
  // The text-terminal codes of the terminal's own default colours.
  XFRAME(frame)->foreground_pixel = uint64_t(-2);
  XFRAME(frame)->background_pixel = uint64_t(-3);
  call0(Qtty_set_up_initial_frame_faces);
}

// A SIGWINCH from the terminal then reaches deliver_window_change_signal. The old action is not
// kept, so nothing here can restore it.
static void install_window_change_handler() {
  struct sigaction action;
  rerid_sigaction_init(&action, deliver_window_change_signal);
  sigaction(SIGWINCH, &action, nullptr);
}

// Whether the first frame goes to a window system: true when it does (the
// Lisp start-up makes it); an unreachable DISPLAY falls back to the terminal.
static bool choose_window_system() {
  // This test comes before the command-line display, so an inhibited window system wins even when
  // a display was named.
  if (inhibit_window_system) return false;
  // A display named on the command line is accepted without being tried; opening it, and any
  // failure to do so, is left to the Lisp start-up.
  if (display_arg) {
    Vinitial_window_system = Qx;
    return true;
  }
  const char *display = std::getenv("DISPLAY");
  // An empty DISPLAY counts as unset, and neither case prints a message.
  if (!display || !*display) return false;
  // DISPLAY is really opened as a test, since a stale value would otherwise leave the user with no
  // frame at all.
  if (x_display_ok(display)) {
    Vinitial_window_system = Qx;
    return true;
  }
  std::fprintf(stderr, "Display %s unavailable, simulating -nw\n", display);
  // Later code sees the fallback through this flag. With an unreachable DISPLAY and no TERM, for
  // example, init_display then asks for TERM only, not for DISPLAY or TERM.
  inhibit_window_system = true;
  return false;
}

// The initial frame leaves the initial terminal for T, which goes away with
// its last frame.
static void move_initial_frame(terminal *t) {
  frame *f = XFRAME(selected_frame);
  terminal *initial = initial_terminal;
  // The reference counts below are right only if the frame still belongs to the initial terminal,
  // so any other state aborts.
  if (!initial || f->terminal_ != initial) rerid_abort(__FILE__, __LINE__, "the initial frame left its terminal");
  f->output_method = t->type;
  f->terminal_ = t;
  // The new terminal is counted before the old one is let go, so the frame belongs to a counted
  // terminal throughout.
  t->reference_count++;
  if (terminal_is_text(t)) create_tty_output(f);
  tty *tt = static_cast<tty *>(t->display_info);
  tt->top_frame = selected_frame;
  // The size goes in only after the frame points at its new terminal and has its tty output. The
  // three flags mean a real change, not delayed, and not safe during redisplay, so it applies at
  // once unless redisplay is running.
  change_frame_size(f, tt->Wcm.cols, tt->Wcm.rows, false, false, false);
  // Dropping the old reference comes last. If this frame was the only one there, the count goes
  // from 1 to 0 and the initial terminal is deleted.
  if (--initial->reference_count == 0) initial->delete_terminal_hook(initial);
}

// Runs once at start-up and leaves by the first case that fits: batch, daemon, window system, text
// terminal. The steps before each return are therefore all that case gets; a batch run, for
// instance, gets neither the blank glyph nor the size-change handler.
void init_display() {
  bool from_dump = gflags & GFLAGS_LOADED_FROM_DUMP;
  if (noninteractive) {
    if (from_dump) init_faces_initial();
    return;
  }
  // Made before any display is chosen, because glyph rows are filled with copies of this blank.
  space_glyph = make_space_glyph();
  inverse_video = false;
  cursor_in_echo_area = false;
  Vinitial_window_system = Qnil;
  // A dumping run keeps no handler in the image it writes.
  if (!will_dump_p()) install_window_change_handler();
  // A daemon opens no terminal; its clients bring their own.
  if (daemon_type != 0) {
    // A daemon returns before the terminal code, so its initial frame has to get colours and faces
    // here.
    if (from_dump) init_faces_initial();
    return;
  }
  if (choose_window_system()) return;

  // The text terminal is driven through standard input, so a pipe or a file there ends the program
  // before any terminal mode is touched.
  if (!isatty(STDIN_FILENO)) fatal("standard input is not a tty");
  const char *terminal_type = std::getenv("TERM");
  if (!terminal_type) {
    // DISPLAY is suggested only when a window system would have been allowed; after an inhibited
    // or failed one, setting TERM is the only remedy named.
    std::fputs(inhibit_window_system ? "Please set the environment variable TERM; see 'tset'.\n"
                                     : "Please set the environment variable DISPLAY or TERM; see 'tset'.\n",
               stderr);
    std::exit(1);
  }
  init_foreground_group();
  terminal *t = init_tty(nullptr, terminal_type, true);
  tty *tt = static_cast<tty *>(t->display_info);
  // Each row of a frame matrix holds the columns and two more.  Refused
  // before the frame takes the size: its matrices could not be had.  The
  // terminal is in the editor's modes by now; the shell gets it back as it was.
  int width = tt->Wcm.cols, height = tt->Wcm.rows, area;
  // The checked operations return true on overflow. An 80x24 screen gives 80 + 2 = 82 and then 82
  // * 24 = 1968, which fits; only a product beyond the range of int is refused.
  if (ckd_add(&area, width, 2) || ckd_mul(&area, area, height)) {
    reset_sys_modes(tt);
    fatal("screen size %dx%d too big", width, height);
  }
  move_initial_frame(t);

  lisp_object first = selected_frame;
  // Set after the move, since Ftty_type asks about the terminal the frame is on now.
  Fmodify_frame_parameters(first, list1(Fcons(Qtty_type, Ftty_type(first))));
  Fmodify_frame_parameters(first, list1(Fcons(Qtty, tt->name ? build_string(tt->name) : Qnil)));
  // The parameter changes go through general frame code, so the frame is checked once more before
  // its costs are worked out.
  if (!FRAME_LIVE_P(XFRAME(first))) rerid_abort(__FILE__, __LINE__, "the initial frame died");
  calculate_costs(XFRAME(first));
  if (initialized && NILP(Vinitial_window_system)) init_faces_initial();
}

// The vector used by frame-or-buffer-changed-p when no variable is given. It lives outside the
// Lisp heap's own references, so syms_of_display must staticpro it.
static lisp_object frame_and_buffer_state;

// Registered to run at once and again after a dump is loaded, so a window system recorded in the
// image does not carry over into the new process.
static void syms_of_display_for_pdumper() { Vinitial_window_system = Qnil; }

void syms_of_display() {
  DEFSYM(Qtty_set_up_initial_frame_faces, "tty-set-up-initial-frame-faces");
  DEFSYM(Qchange_frame_size, "change_frame_size");
  DEFSYM(Qtab_bar_position, "tab-bar-position");
  DEFSYM(Qtty, "tty");
  DEFSYM(Qtty_type, "tty-type");
  DEFSYM(Qlambda, "lambda");
  DEFVAR_INT("baud-rate", baud_rate, "Output speed of the terminal, in bits per second.\n"
                                     "Redisplay weighs padding and the cost of redrawing by it.");
  baud_rate = 1200;  // until a terminal reports its speed (init_baud_rate)
  DEFVAR_BOOL("inverse-video", inverse_video, "Non-nil shows whole frames with foreground and background swapped.");
  DEFVAR_BOOL("visible-bell", visible_bell,
              "Non-nil makes the bell flash the frame instead of sounding, where it can.");
  DEFVAR_BOOL("no-redraw-on-reenter", no_redraw_on_reenter,
              "Non-nil skips the full redraw of a frame on resuming from suspension.\n"
              "Set it when the terminal keeps its screen contents while Rerid is stopped.");
  DEFVAR_LISP("initial-window-system", Vinitial_window_system,
              "Window system of the first frame: `x', or nil for a text terminal.");
  DEFVAR_KBOARD("window-system", Vwindow_system,
                "Window system of the selected frame: `x', or nil for a text terminal.");
  DEFVAR_BOOL("cursor-in-echo-area", cursor_in_echo_area,
              "Non-nil puts the cursor at the end of the echo area message, if any.");
  DEFVAR_BOOL("mouse-prefer-closest-glyph", mouse_prefer_closest_glyph,
              "Non-nil makes mouse positions name the glyph whose edge is nearest the click.\n"
              "When nil, the glyph under the click is named.");
  DEFVAR_LISP("glyph-table", Vglyph_table,
              "Vector mapping glyph codes to their terminal output, or nil.\n"
              "An element is a string to send for that code, or nil to send the\n"
              "code as a character.");
  DEFVAR_LISP("standard-display-table", Vstandard_display_table,
              "Display table used when a buffer or window has none.\n"
              "Also applies to standard output and standard error.");
  DEFVAR_BOOL("redisplay-dont-pause", redisplay_dont_pause,
              "When nil, a display update stops early if input arrives.");
  redisplay_dont_pause = true;
  DEFVAR_LISP("x-show-tooltip-timeout", Vx_show_tooltip_timeout,
              "Seconds a tooltip from `x-show-tip' stays up when no timeout is given.");
  Vx_show_tooltip_timeout = make_fixnum(5);
  DEFVAR_LISP("tab-bar-position", Vtab_bar_position,
              "Where the tab bar goes relative to the tool bar.\n"
              "t puts it below the tool bar, nil above.");
  staticpro(&frame_and_buffer_state);
  // No slot holds a frame yet, so the first comparison against this vector fails and the first
  // call reports a change.
  frame_and_buffer_state = make_vector(20, Qlambda);
  pdumper_do_now_and_after_load(syms_of_display_for_pdumper);
}

// TIMEOUT as a wait of *SEC seconds and *NSEC nanoseconds (both 0: until
// input); false when it asks for no wait at all.
static bool sit_for_span(lisp_object timeout, intmax_t *sec, int *nsec) {
  *sec = 0, *nsec = 0;
  // Zero and negative numbers give false here, so a zero timeout is never passed on as the pair 0,
  // 0, which would mean waiting for input without limit.
  if (FIXNUMP(timeout)) {
    *sec = XFIXNUM(timeout);
    return *sec > 0;
  }
  if (BIGNUMP(timeout)) {  // beyond the range, the sign decides
    // A value too large for intmax_t becomes INTMAX_MAX seconds, and one too far below zero
    // becomes -1, which the next line turns into no wait.
    if (!mpz_to_intmax(bignum_val(timeout), sec)) *sec = mpz_sgn(bignum_val(timeout)) < 0 ? -1 : INTMAX_MAX;
    return *sec > 0;
  }
  if (FLOATP(timeout)) {
    double d = XFLOAT_DATA(timeout);
    // Written as a negated comparison so that a NaN, for which d > 0 is false, also means no wait.
    if (!(d > 0)) return false;
    struct timespec t = dtotimespec(d);
    *sec = t.tv_sec, *nsec = int(t.tv_nsec);
    // A timeout of 0.25 gives 0 seconds and 250000000 nanoseconds, so both parts must be looked at
    // before saying there is nothing to wait for.
    return *sec > 0 || *nsec > 0;
  }
  if (EQ(timeout, Qt)) return true;
  wrong_type_argument(Qnumberp, timeout);
}

// Pending input is looked for before the wait and again after it, and either finding gives nil. A
// timeout that asks for no wait gives t, but only after events were handled, due timers ran and
// any immediate redisplay was done.
lisp_object sit_for(lisp_object timeout, bool reading, int display_option) {
  bool do_display = display_option > 0;
  swallow_events(do_display);
  // This call also runs timers that are due, so it has to happen even when the timeout turns out
  // to be zero.
  if (detect_input_pending_run_timers(do_display) || !NILP(Vexecuting_kbd_macro)) return Qnil;
  if (display_option > 1) redisplay_preserve_echo_area(2);
  intmax_t sec;
  int nsec;
  if (!sit_for_span(timeout, &sec, &nsec)) return Qt;
  lisp_object window_buffer = XWINDOW(selected_window)->contents;
  // Noted before the wait, because only a caller that was in the window's buffer should be moved
  // along with the window afterwards.
  bool curbuf_eq_winbuf = BUFFERP(window_buffer) && XBUFFER(window_buffer) == current_buffer;
  int got = wait_reading_process_output(sec, nsec, reading ? -1 : 1, do_display, Qnil, nullptr, 0);
  // A command run by the wait may have shown another buffer in the window.
  window_buffer = XWINDOW(selected_window)->contents;
  if (reading && curbuf_eq_winbuf && BUFFERP(window_buffer)) set_buffer_internal_1(XBUFFER(window_buffer));
  // A positive result or input that is pending by now counts as an interruption, even if the time
  // also ran out.
  return got > 0 || detect_input_pending() ? Qnil : Qt;
}

// BEL on standard output, where a batch run's bell goes.
static void batch_bell() {
  std::putchar('\a');
  std::fflush(stdout);
}

// Batch mode is tested first, so a macro in a batch run gets the BEL and goes on. Otherwise a
// running macro is ended by user_error, which does not return to the caller.
void bitch_at_user() {
  if (noninteractive)
    batch_bell();
  else if (!NILP(Vexecuting_kbd_macro))
    user_error("Keyboard macro terminated by a command ringing the bell");
  else if (FRAMEP(selected_frame))
    ring_bell(XFRAME(selected_frame));
}

DEFUN("ding", Fding, Sding, 0, 1, 0,
      "Ring the bell (or flash, see `visible-bell').\n"
      "With ARG nil, a keyboard macro that is running is ended too.")
(lisp_object arg) {
  // Only the nil case goes through bitch_at_user and can end a macro; a non-nil ARG rings by the
  // same two routes but skips the macro test.
  if (NILP(arg))
    bitch_at_user();
  else if (noninteractive)
    batch_bell();
  else if (FRAMEP(selected_frame))
    ring_bell(XFRAME(selected_frame));
  return Qnil;
}

DEFUN("sleep-for", Fsleep_for, Ssleep_for, 1, 2, 0,
      "Wait SECONDS seconds, plus MILLISECONDS milliseconds if given, without redisplay.\n"
      "SECONDS may be a float.  Input does not cut the wait short; process\n"
      "output is still read and timers still run.")
(lisp_object seconds, lisp_object milliseconds) {
  CHECK_NUMBER(seconds);
  double duration = extract_float(seconds);
  if (!NILP(milliseconds)) {
    CHECK_FIXNUM(milliseconds);
    // The two arguments add up, so 1.5 seconds and 250 milliseconds wait 1.75 seconds. Negative
    // milliseconds shorten the wait, and a total of zero or less returns at once.
    duration += double(XFIXNUM(milliseconds)) / 1000.0;
  }
  if (!(duration > 0)) return Qnil;
  // The end is fixed once. Each wait may return early, for example on process output, and the loop
  // then waits only for what is left.
  struct timespec end = timespec_add(current_timespec(), dtotimespec(duration));
  for (;;) {
    struct timespec left = timespec_sub(end, current_timespec());
    // A passed end shows as negative seconds even for a fraction: 0.3 seconds late is -1 seconds
    // and 700000000 nanoseconds. Exactly zero must also stop the loop, since 0, 0 would ask for a
    // wait without limit.
    if (left.tv_sec < 0 || (left.tv_sec == 0 && left.tv_nsec == 0)) break;
    wait_reading_process_output(left.tv_sec, int(left.tv_nsec), 0, false, Qnil, nullptr, 0);
  }
  return Qnil;
}

// ---- The terminal transcript and raw output --------------------------------------------------

DEFUN("open-termscript", Fopen_termscript, Sopen_termscript, 1, 1, "FOpen termscript file: ",
      "Copy all later output of the selected frame's terminal to FILE.\n"
      "FILE nil closes the current copy, if any.")
(lisp_object file) {
  frame *f = decode_live_frame(Qnil);
  if (!FRAME_TERMCAP_P(f)) error("Current frame is not on a tty device");
  tty *t = frame_tty(f);
  if (t->termscript) {
    // Input stays blocked until the pointer is cleared, so no handler can write to a stream that
    // is already closed.
    block_input();
    std::fclose(t->termscript);
    t->termscript = nullptr;
    unblock_input();
  }
  if (NILP(file)) return Qnil;
  file = Fexpand_file_name(file, Qnil);
  // Mode "w" empties an existing file. If opening fails the pointer stays null, so copying is off
  // when the error is signalled, and the earlier transcript is already closed.
  t->termscript = rerid_fopen(SSDATA(encode_file_name(file)), "w");
  if (!t->termscript) report_file_error("Opening termscript", file);
  return Qnil;
}

DEFUN("send-string-to-terminal", Fsend_string_to_terminal, Ssend_string_to_terminal, 1, 2, 0,
      "Write STRING's bytes to TERMINAL unchanged.\n"
      "TERMINAL is a terminal, a frame, or nil for the selected frame's\n"
      "terminal; it must be a text terminal.  In batch mode with TERMINAL nil\n"
      "the bytes go to standard output.")
(lisp_object string, lisp_object terminal_) {
  terminal *t = decode_live_terminal(terminal_);
  CHECK_STRING(string);
  FILE *out = stdout;
  // No input handler may write to the terminal between the copies.
  block_input();
  // The initial terminal has no tty record to look into, so its output stays on stdout and no
  // transcript copy is made.
  if (t->type != terminal_initial) {
    if (!terminal_is_text(t)) {
      // error leaves by a non-local exit, so input has to be unblocked first or it would stay
      // blocked; the suspended case below does the same.
      unblock_input();
      error("Device %d is not a termcap terminal device", int(t->id));
    }
    tty *tt = static_cast<tty *>(t->display_info);
    if (!tt->output) {
      unblock_input();
      error("Terminal is currently suspended");
    }
    if (tt->termscript) {
      // The length is the string's byte count, so embedded null bytes are written too. Flushing at
      // once keeps the transcript in step with the screen.
      std::fwrite(SDATA(string), 1, size_t(SBYTES(string)), tt->termscript);
      std::fflush(tt->termscript);
    }
    out = tt->output;
  }
  std::fwrite(SDATA(string), 1, size_t(SBYTES(string)), out);
  std::fflush(out);
  unblock_input();
  return Qnil;
}

// ---- Change detection, redraws and the cursor switch ----------------------------------------

static bool space_named_p(lisp_object buf) {
  lisp_object name = BVAR(XBUFFER(buf), name);
  return SBYTES(name) > 0 && SREF(name, 0) == ' ';
}

// Whether STATE's slots record the frames and buffers as they are now.
static bool frame_and_buffer_state_matches(lisp_object state) {
  intptr_t n = ASIZE(state), i = 0;
  lisp_object tail, frame;
  FOR_EACH_FRAME(tail, frame) {
    // The room left is tested before the slots are read, because STATE may be a shorter vector
    // from a user's variable.
    if (n - i < 2 || !EQ(AREF(state, i), frame) || !EQ(AREF(state, i + 1), XFRAME(frame)->name)) return false;
    i += 2;
  }
  for (tail = Vbuffer_alist; CONSP(tail); tail = XCDR(tail)) {
    lisp_object buf = XCDR(XCAR(tail));
    if (space_named_p(buf)) continue;
    if (n - i < 3 || !EQ(AREF(state, i), buf) || !EQ(AREF(state, i + 1), BVAR(XBUFFER(buf), read_only)) ||
        !EQ(AREF(state, i + 2), Fbuffer_modified_p(buf)))
      return false;
    i += 3;
  }
  // A buffer that was last in the list and was killed leaves its slots behind.
  return i < n && EQ(AREF(state, i), Qlambda);
}

DEFUN("frame-or-buffer-changed-p", Fframe_or_buffer_changed_p, Sframe_or_buffer_changed_p, 0, 1, 0,
      "Return non-nil if frames or buffers changed since the last call.\n"
      "VARIABLE names a variable holding the state vector to compare with and\n"
      "update; buffers whose names begin with a space are left out, and each\n"
      "buffer's read-only and modified flags count.  VARIABLE nil uses an\n"
      "internal vector meant for Rerid itself.")
(lisp_object variable) {
  lisp_object state;
  if (NILP(variable)) {
    state = frame_and_buffer_state;
  } else {
    CHECK_SYMBOL(variable);
    // The variable may hold anything: a value that is not a vector counts as changed and is
    // replaced below.
    state = Fsymbol_value(variable);
  }
  if (VECTORP(state) && frame_and_buffer_state_matches(state)) return Qnil;

  // Starts at 1 for the lambda that must follow the last entry; without it a full vector would
  // never match.
  intptr_t needed = 1, frames = 0, buffers = 0;
  lisp_object tail, frame;
  FOR_EACH_FRAME(tail, frame) frames++;
  for (tail = Vbuffer_alist; CONSP(tail); tail = XCDR(tail)) buffers++;
  // Buffers with a leading space are counted too, so this is an upper bound. One frame and two
  // buffers give 1 + 2 + 6 = 9, though only 5 slots are filled if one buffer is internal.
  needed += 2 * frames + 3 * buffers;
  // Grown when too small, shrunk when far too big.
  if (!VECTORP(state) || ASIZE(state) < needed || needed + 20 < ASIZE(state) / 2) {
    // The 20 spare slots let a few more buffers appear without a new vector. With 9 needed the new
    // size is 29, and a vector is replaced as too big only from 60 slots on, where half its size
    // exceeds 29.
    state = make_vector(needed + 20, Qlambda);
    if (NILP(variable))
      frame_and_buffer_state = state;
    else
      Fset(variable, state);
  }
  intptr_t i = 0;
  FOR_EACH_FRAME(tail, frame) {
    ASET(state, i++, frame);
    ASET(state, i++, XFRAME(frame)->name);
  }
  for (tail = Vbuffer_alist; CONSP(tail); tail = XCDR(tail)) {
    lisp_object buf = XCDR(XCAR(tail));
    if (space_named_p(buf)) continue;
    ASET(state, i++, buf);
    ASET(state, i++, BVAR(XBUFFER(buf), read_only));
    ASET(state, i++, Fbuffer_modified_p(buf));
  }
  // Wiping the whole tail removes entries of frames and buffers that are gone, which would
  // otherwise fail the next comparison and keep those objects alive.
  for (; i < ASIZE(state); i++) ASET(state, i, Qlambda);
  return Qt;
}

DEFUN("redisplay", Fredisplay, Sredisplay, 0, 1, 0,
      "Bring the screen up to date now, keeping the echo area's message.\n"
      "Unless FORCE is non-nil or `redisplay-dont-pause' is, pending input\n"
      "skips it.  Returns t when redisplay ran, nil otherwise.")
(lisp_object force) {
  swallow_events(true);
  // The input check stands first so that due timers run even with FORCE. A running keyboard macro
  // prevents redisplay whatever FORCE is.
  if ((detect_input_pending_run_timers(true) && NILP(force) && !redisplay_dont_pause) ||
      !NILP(Vexecuting_kbd_macro))
    return Qnil;
  ptrdiff_t count = specpdl_depth();
  // Bound rather than set, so unbind_to, or a non-local exit out of redisplay, puts the user's
  // value back.
  if (!NILP(force) && !redisplay_dont_pause) specbind(Qredisplay_dont_pause, Qt);
  redisplay_preserve_echo_area(2);
  return unbind_to(count, Qt);
}

DEFUN("redraw-frame", Fredraw_frame, Sredraw_frame, 0, 1, 0,
      "Clear FRAME and draw its contents again from scratch.\n"
      "FRAME nil means the selected frame.")
(lisp_object frame) {
  redraw_frame(decode_live_frame(frame));
  return Qnil;
}

DEFUN("redraw-display", Fredraw_display, Sredraw_display, 0, 0, "",
      "Clear every visible frame and draw it again.")
() {
  lisp_object tail, frame;
  FOR_EACH_FRAME(tail, frame) {
    // Frames not shown are passed over, as there is no screen content of theirs to redraw.
    if (frame_shown_p(XFRAME(frame))) redraw_frame(XFRAME(frame));
  }
  return Qnil;
}

// A request made while redisplay runs is dropped, not saved for later, and the return value is nil
// either way.
DEFUN("internal-show-cursor", Finternal_show_cursor, Sinternal_show_cursor, 2, 2, 0,
      "Make WINDOW show a cursor at the next redisplay if SHOW is non-nil.\n"
      "SHOW nil hides it.  WINDOW nil means the selected window.")
(lisp_object window, lisp_object show) {
  // Redisplay reads the flag while it runs; a change then would tear its view.
  if (!redisplaying_p) decode_any_window(window)->cursor_blinked_off = NILP(show);
  return Qnil;
}

DEFUN("internal-show-cursor-p", Finternal_show_cursor_p, Sinternal_show_cursor_p, 0, 1, 0,
      "Return non-nil if WINDOW will show a cursor at the next redisplay.\n"
      "WINDOW nil means the selected window.")
(lisp_object window) {
  return decode_any_window(window)->cursor_blinked_off ? Qnil : Qt;
}

DEFUN("display--update-for-mouse-movement", Fdisplay__update_for_mouse_movement,
      Sdisplay__update_for_mouse_movement, 2, 2, 0,
      "Bring the display up to date after a mouse motion seen by Lisp.\n"
      "Call it when Lisp notices the mouse moved, whatever `track-mouse' is;\n"
      "it updates mouse highlighting and help echo.")
(lisp_object mouse_x, lisp_object mouse_y) {
  CHECK_FIXNUM(mouse_x);
  CHECK_FIXNUM(mouse_y);
  // The result, which tells whether the help text changed, is not needed here: the help event is
  // queued by the call itself.
  update_mouse_position(XFRAME(selected_frame), int(XFIXNUM(mouse_x)), int(XFIXNUM(mouse_y)));
  return Qnil;
}
