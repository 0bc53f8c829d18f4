// Keyboards and input, the rest of the terminal side: keystroke echo,
// quitting and interrupts, the terminal input modes, suspension, user
// signals and help echo.

#include "keyboard.h"
#include "keyboard-internal.h"
#include "macros.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <sys/select.h>

#include <cerrno>
#include <cmath>
#include <initializer_list>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "alloc.h"
#include "buffer.h"
#include "atimer.h"
#include "bignum.h"
#include "character.h"
#include "chartab.h"
#include "data.h"
#include "eval.h"
#include "fileio.h"
#include "fns.h"
#include "floatfns.h"
#include "coding.h"
#include "dispnew.h"
#include "frame.h"
#include "keymap.h"
#include "lread.h"
#include "message.h"
#include "minibuf.h"
#include "undo.h"
#include "intervals.h"
#include "pdumper.h"
#include "print.h"
#include "process.h"
#include "rerid.h"
#include "sysdep.h"
#include "terminal.h"
#include "thread.h"
#include "timefns.h"
#include "timespec.h"
#include "window.h"
#include "term.h"

// ---------------------------------------------------------------------------
// Keystroke echo, quitting and interrupts, the terminal input modes,
// suspension and user signals.  The echo text lives in the current keyboard;
// signal handlers here touch only flags, counts and constant symbols.

bool echoing;
lisp_object echo_message_buffer;
kboard *echo_kboard;
static int force_quit_count;  // quit requests in a row while quit-flag stayed set

bool echo_keystrokes_p() {
  return FLOATP(Vecho_keystrokes) ? XFLOAT_DATA(Vecho_keystrokes) > 0
                                  : FIXNUMP(Vecho_keystrokes) && XFIXNUM(Vecho_keystrokes) > 0;
}

// The hint after a first key that asks for help, with its keys in the key face.
static lisp_object help_char_hint() {
  static const char text[] = " (Type ? for further options, C-q for quick help)";
  lisp_object hint = make_string(text, sizeof text - 1);
  Fput_text_property(make_fixnum(7), make_fixnum(8), Qface, Qhelp_key_binding, hint);
  Fput_text_property(make_fixnum(30), make_fixnum(33), Qface, Qhelp_key_binding, hint);
  return hint;
}

void echo_add_key(lisp_object c) {
  kboard *kb = current_kboard;
  lisp_object echo = kb->echo_text;
  bool first = !STRINGP(echo) || SCHARS(echo) == 0;
  if (CONSP(c)) c = XCAR(c);
  lisp_object text = empty_unibyte_string;
  if (FIXNUMP(c)) {
    char buf[32];
    char *end = push_key_description(unsigned(XFIXNUM(c)), buf);
    text = make_specified_string(buf, multibyte_chars_in_text(reinterpret_cast<unsigned char *>(buf), end - buf),
                                 end - buf, true);
  } else if (SYMBOLP(c)) {
    text = string_to_multibyte(SYMBOL_NAME(c));
  }
  if (!first) text = concat2(build_string(" "), text);
  if (first && help_char_p(c)) text = concat2(text, help_char_hint());
  kb->echo_text = STRINGP(echo) ? concat2(echo, text) : text;
}

void echo_dash() {
  kboard *kb = current_kboard;
  lisp_object echo = kb->echo_text;
  if (!STRINGP(echo)) return;
  ptrdiff_t n = SCHARS(echo);
  if (!kb->immediate_echo && n == 0) return;
  if (STRINGP(kb->echo_prompt_text) && SCHARS(kb->echo_prompt_text) == n) return;  // only the prompt
  if (n >= 2) {
    lisp_object last = Faref(echo, make_fixnum(n - 1)), before = Faref(echo, make_fixnum(n - 2));
    if (XFIXNUM(last) == '-' && XFIXNUM(before) != ' ') return;                          // dashed already
    if (echo_keystrokes_help && XFIXNUM(last) == ')' && XFIXNUM(before) == 'p') return;  // hinted already
  }
  echo = concat2(echo, build_string("-"));
  if (echo_keystrokes_help) echo = call1(Qhelp__append_keystrokes_help, echo);
  kb->echo_text = echo;
  echo_now();
}

static bool mouse_movement_event_p(lisp_object event) {
  return CONSP(event) && SYMBOLP(XCAR(event)) && EQ(Fget(XCAR(event), Qevent_kind), Qmouse_movement);
}

void echo_update() {
  kboard *kb = current_kboard;
  if (!kb->immediate_echo) return;
  lisp_object prefix = call0(Qinternal_echo_keystrokes_prefix);
  lisp_object prompt = kb->echo_prompt_text;
  kb->echo_text = NILP(prompt) ? prefix : NILP(prefix) ? prompt : concat2(prompt, prefix);
  for (ptrdiff_t i = 0; i < this_command_key_count; i++) {
    lisp_object key = AREF(this_command_keys, i);
    if (!mouse_movement_event_p(key)) echo_add_key(key);
  }
  echo_now();
}

void echo_now() {
  kboard *kb = current_kboard;
  if (!kb->immediate_echo) {
    kb->immediate_echo = true;
    echo_update();
    echo_dash();  // the dash invites more keys
  }
  echoing = true;
  message3_nolog(kb->echo_text);
  echoing = false;
  echo_message_buffer = current_echo_area_buffer();
  echo_kboard = kb;
  if (current_thread->waiting_for_input && !NILP(Vquit_flag)) quit_throw_to_read_char(false);
}

ptrdiff_t echo_length() {
  lisp_object echo = current_kboard->echo_text;
  return STRINGP(echo) ? SCHARS(echo) : 0;
}

void echo_truncate(ptrdiff_t nchars) {
  lisp_object echo = current_kboard->echo_text;
  if (STRINGP(echo) && SCHARS(echo) > nchars)
    current_kboard->echo_text = Fsubstring(echo, make_fixnum(0), make_fixnum(nchars));
  truncate_echo_area(nchars);
}

void cancel_echoing() {
  current_kboard->immediate_echo = false;
  current_kboard->echo_prompt_text = Qnil;
  current_kboard->echo_text = Qnil;
  ok_to_echo_at_next_pause = nullptr;
  echo_kboard = nullptr;
  echo_message_buffer = Qnil;
}

// The controlling terminal, when one is open.
static terminal *controlling_terminal() { return get_named_terminal(dev_tty); }

// Discard what is left of the answer line on standard input.
static void drop_rest_of_line(int c) {
  while (c != '\n' && c >= 0) c = read_stdin();
}

// A second quit while the first is still pending: the user may be stuck, so
// talk to them on the standard streams, which work while Lisp is wedged.
static void emergency_escape(bool in_signal_handler) {
  if (!in_signal_handler) {
    sigset_t blocked;
    sigemptyset(&blocked);
    sigaddset(&blocked, SIGINT);
    pthread_sigmask(SIG_BLOCK, &blocked, nullptr);
    std::fflush(stdout);
  }
  reset_all_sys_modes();
  sys_suspend();
  write_stdout("Rerid is resuming after an emergency escape.\n");
  if (!gc_in_progress) {
    write_stdout("Auto-save? (y or n) ");
    int c = read_stdin();
    if (c == 'y' || c == 'Y') {
      Fdo_auto_save(Qt, Qnil);
      write_stdout("Auto-save done\n");
    }
    drop_rest_of_line(c);
  } else {
    Vinhibit_quit = Qnil;
    write_stdout("Garbage collection in progress; cannot auto-save now\r\n"
                 "but will instead do a real quit after garbage collection ends\r\n");
  }
  write_stdout("Abort (and dump core)? (y or n) ");
  int c = read_stdin();
  if (c == 'y' || c == 'Y') rerid_abort();
  drop_rest_of_line(c);
  write_stdout("Continuing...\n");
  init_all_sys_modes();
}

void handle_interrupt(bool in_signal_handler) {
  cancel_echoing();
  if (!NILP(Vquit_flag) && controlling_terminal()) {
    emergency_escape(in_signal_handler);
  } else {
    force_quit_count = NILP(Vquit_flag) ? 1 : force_quit_count + 1;
    if (force_quit_count == 3) Vinhibit_quit = Qnil;  // three in a row break through
    Vquit_flag = Qt;
  }
  sigset_t empty;
  sigemptyset(&empty);
  pthread_sigmask(SIG_SETMASK, &empty, nullptr);
  if (in_signal_handler) maybe_reacquire_global_lock();
  if (current_thread->waiting_for_input && !echoing) quit_throw_to_read_char(in_signal_handler);
}

// SIGINT or SIGQUIT on the main thread.  Without a controlling terminal no
// person can answer, so the request is an orderly exit at the next check.
static void handle_interrupt_signal(int) {
  terminal *t = controlling_terminal();
  if (!t) {
    Vquit_flag = Qkill_rerid;
    return;
  }
  internal_last_event_frame = tty_top_frame(t);
  handle_interrupt(true);
}

void deliver_interrupt_signal(int sig) { deliver_process_signal(sig, handle_interrupt_signal); }

// User signals, newest first; made at start-up, so handlers only count.
struct user_signal_info {
  int sig;
  char *name;
  volatile sig_atomic_t npending;  // arrivals not yet queued as events
  user_signal_info *next;
};
static user_signal_info *user_signals;

static user_signal_info *find_user_signal(int sig) {
  for (user_signal_info *p = user_signals; p; p = p->next)
    if (p->sig == sig) return p;
  return nullptr;
}

static void handle_user_signal(int sig) {
  user_signal_info *p = find_user_signal(sig);
  if (!p) return;
  if (SYMBOLP(Vdebug_on_event) && std::strcmp(SSDATA(SYMBOL_NAME(Vdebug_on_event)), p->name) == 0) {
    debug_on_next_call = true;
    debug_on_quit = true;
    Vquit_flag = Qt;
    Vinhibit_quit = Qnil;
    return;
  }
  p->npending = p->npending + 1;
  if (input_available_clear_time) *input_available_clear_time = {0, 0};  // the wait returns at once
}

static void deliver_user_signal(int sig) { deliver_process_signal(sig, handle_user_signal); }

void add_user_signal(int sig, const char *name) {
  if (find_user_signal(sig)) return;
  user_signal_info *p = static_cast<user_signal_info *>(xmalloc(sizeof *p));
  p->sig = sig;
  p->name = xstrdup(name);
  p->npending = 0;
  p->next = user_signals;
  user_signals = p;
  struct sigaction action;
  rerid_sigaction_init(&action, deliver_user_signal);
  sigaction(sig, &action, nullptr);
}

void store_user_signal_events() {
  for (user_signal_info *p = user_signals; p; p = p->next) {
    // Nothing arrived: no need to block the signal (an arrival after this
    // test is counted for the next call, and wakes the wait at once).
    if (p->npending == 0) continue;
    // The signal waits while the count is taken, so no arrival is lost.
    sigset_t blocked, old;
    sigemptyset(&blocked);
    sigaddset(&blocked, p->sig);
    pthread_sigmask(SIG_BLOCK, &blocked, &old);
    int pending = p->npending;
    p->npending = 0;
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
    for (int i = 0; i < pending; i++) {
      input_event event;
      clear_input_event(&event);
      event.kind = user_signal;
      event.code = uint32_t(p->sig);
      event.frame_or_window = selected_frame;
      kbd_buffer_store_event(&event);
    }
  }
}

lisp_object find_user_signal_name(int sig) {
  user_signal_info *p = find_user_signal(sig);
  if (!p || !p->name) rerid_abort(__FILE__, __LINE__, "user signal without a record");
  return intern_c_string(p->name);
}

// Run CHANGE on T's settings with the terminal in its own modes meanwhile,
// so that the editor's modes are made afresh from the new settings.
template <typename F>
static void with_modes_reset(tty *t, F change) {
  reset_sys_modes(t);
  change();
  init_sys_modes(t);
}

DEFUN("set-input-interrupt-mode", Fset_input_interrupt_mode, Sset_input_interrupt_mode, 1, 1, 0,
      "Ask for interrupt-driven keyboard input when INTERRUPT is non-nil.\n"
      "Keyboard input is always polled in this program, so INTERRUPT has no\n"
      "effect; the function exists for `set-input-mode'.  Return nil.")
(lisp_object interrupt) {
  (void)interrupt;
  return Qnil;
}

DEFUN("set-output-flow-control", Fset_output_flow_control, Sset_output_flow_control, 1, 2, 0,
      "Turn output flow control (C-s stops output, C-q restarts it) on or off.\n"
      "FLOW non-nil turns it on for TERMINAL, a terminal or a frame (nil: the\n"
      "selected frame's); then C-s and C-q cannot be typed as keys.  Only text\n"
      "terminals are affected.  Return nil.  See `current-input-mode'.")
(lisp_object flow, lisp_object terminal_object) {
  tty *t = decode_tty_terminal(terminal_object);
  if (t && tty_flow_control(t) != !NILP(flow)) with_modes_reset(t, [&] { tty_set_flow_control(t, !NILP(flow)); });
  return Qnil;
}

DEFUN("set-input-meta-mode", Fset_input_meta_mode, Sset_input_meta_mode, 1, 2, 0,
      "Say what the eighth bit of bytes typed on TERMINAL means.\n"
      "META nil: it is parity and is dropped.  META t: it is the Meta\n"
      "modifier.  META `encoded': the bytes are decoded first and the bit is\n"
      "then taken for Meta.  Anything else: the byte is kept whole as part of\n"
      "the character.  TERMINAL is a terminal or a frame (nil: the selected\n"
      "frame's); only text terminals are affected.  Return nil.")
(lisp_object meta, lisp_object terminal_object) {
  tty *t = decode_tty_terminal(terminal_object);
  if (!t) return Qnil;
  int mode = NILP(meta) ? 0 : EQ(meta, Qt) ? 1 : EQ(meta, Qencoded) ? 3 : 2;
  if (tty_meta_mode(t) != mode) with_modes_reset(t, [&] { tty_set_meta_mode(t, mode); });
  return Qnil;
}

DEFUN("set-quit-char", Fset_quit_char, Sset_quit_char, 1, 1, 0,
      "Make QUIT, a character code from 0 to 256, the character that quits.\n"
      "It has an effect only when the controlling terminal is open; there the\n"
      "code keeps seven bits unless the terminal passes the eighth.  Return nil.\n"
      "See `current-input-mode'.")
(lisp_object quit) {
  terminal *ct = controlling_terminal();
  if (!ct) return Qnil;
  if (!FIXNUMP(quit) || XFIXNUM(quit) < 0 || XFIXNUM(quit) > 0400)
    error("QUIT must be an ASCII character");
  tty *t = static_cast<tty *>(ct->display_info);
  // A terminal that strips the eighth bit could never send it.
  auto set = [&] { quit_char = int(XFIXNUM(quit) & (t && tty_meta_mode(t) != 0 ? 0377 : 0177)); };
  if (t)
    with_modes_reset(t, set);
  else
    set();
  return Qnil;
}

DEFUN("set-input-mode", Fset_input_mode, Sset_input_mode, 3, 4, 0,
      "Set the keyboard input modes in one call.\n"
      "INTERRUPT goes to `set-input-interrupt-mode', FLOW to\n"
      "`set-output-flow-control' and META to `set-input-meta-mode', for the\n"
      "selected frame's terminal; QUIT, when non-nil, to `set-quit-char'.\n"
      "Return nil.  `current-input-mode' returns the same four values.")
(lisp_object interrupt, lisp_object flow, lisp_object meta, lisp_object quit) {
  Fset_input_interrupt_mode(interrupt);
  Fset_output_flow_control(flow, Qnil);
  Fset_input_meta_mode(meta, Qnil);
  if (!NILP(quit)) Fset_quit_char(quit);
  return Qnil;
}

DEFUN("current-input-mode", Fcurrent_input_mode, Scurrent_input_mode, 0, 0, 0,
      "Return the keyboard input modes as (INTERRUPT FLOW META QUIT).\n"
      "INTERRUPT is non-nil for interrupt-driven input (never here).  On a\n"
      "text terminal FLOW is t when output flow control is on, and META is t\n"
      "(the eighth bit is Meta), `encoded' (Meta after decoding), nil (the bit\n"
      "is parity) or 0 (the bit belongs to the character); on other frames\n"
      "FLOW is nil and META t.  QUIT is the character that quits.  The values\n"
      "are the arguments `set-input-mode' takes.")
() {
  lisp_object flow = Qnil, meta = Qt;
  tty *t = decode_tty_terminal(Qnil);
  if (t) {
    int mode = tty_meta_mode(t);
    flow = tty_flow_control(t) ? Qt : Qnil;
    meta = mode == 0 ? Qnil : mode == 1 ? Qt : mode == 3 ? Qencoded : make_fixnum(0);
  }
  return list4(interrupt_input ? Qt : Qnil, flow, meta, make_fixnum(quit_char));
}

static int count_text_terminals() {
  int n = 0;
  for (terminal *t = terminal_list; t; t = t->next_terminal)
    if (terminal_is_text(t) && t->name) n++;
  return n;
}

// The size of the terminal T reads from, in *WIDTH and *HEIGHT.
static void text_terminal_size(tty *t, int *width, int *height) {
  int fd = tty_input_fd(t);
  if (fd >= 0)
    get_tty_size(fd, width, height);
  else
    *width = *height = 0;
}

DEFUN("suspend-rerid", Fsuspend_rerid, Ssuspend_rerid, 0, 1, "",
      "Stop this program and give the terminal back to the shell that started it.\n"
      "When the program is continued, it takes the terminal again.  With\n"
      "`cannot-suspend' non-nil a subshell runs instead, and the program goes\n"
      "on when it exits.  STUFFSTRING, a string, is handed to the shell as\n"
      "typed input, followed by any keys not yet read.\n"
      "\n"
      "`suspend-hook' runs before, `suspend-resume-hook' after.  Refused while\n"
      "other text terminals are open.")
(lisp_object stuffstring) {
  if (count_text_terminals() > 1)
    error("There are other tty frames open; close them before suspending Rerid");
  if (!NILP(stuffstring)) CHECK_STRING(stuffstring);
  // Only a text terminal can hand the keyboard back to a shell.
  tty *t = FRAMEP(selected_frame) && FRAME_LIVE_P(XFRAME(selected_frame)) ? decode_tty_terminal(Qnil) : nullptr;
  if (!t) error("The selected frame is not on a text terminal");
  run_hook(Qsuspend_hook);
  int old_width, old_height;
  text_terminal_size(t, &old_width, &old_height);
  reset_all_sys_modes();
  ptrdiff_t count = specpdl_depth();
  record_unwind_protect_void(init_all_sys_modes);
  stuff_buffered_input(stuffstring);
  if (cannot_suspend)
    sys_subshell();
  else
    sys_suspend();
  unbind_to(count, Qnil);
  int width, height;
  text_terminal_size(t, &width, &height);
  if (width != old_width || height != old_height)
    change_frame_size(XFRAME(selected_frame), width, height, false, false, false);
  run_hook(Qsuspend_resume_hook);
  return Qnil;
}

DEFUN("internal-handle-focus-in", Finternal_handle_focus_in, Sinternal_handle_focus_in, 1, 1, 0,
      "Note that EVENT, a (focus-in FRAME ...) event, gave FRAME the focus.\n"
      "A frame other than the selected one and the last event's, or one\n"
      "arriving while a frame switch is held back, makes the next key read\n"
      "a switch to FRAME.")
(lisp_object event) {
  if (!CONSP(event) || !EQ(XCAR(event), Qfocus_in) || !CONSP(XCDR(event)) || !FRAMEP(XCAR(XCDR(event))))
    error("invalid focus-in event");
  lisp_object frame = XCAR(XCDR(event));
  if ((!EQ(frame, internal_last_event_frame) && !EQ(frame, selected_frame)) || !NILP(unread_switch_frame))
    unread_switch_frame = list2(Qswitch_frame, frame);
  internal_last_event_frame = frame;
  return Qnil;
}

void syms_of_keyboard_echo_and_quit() {
  echo_message_buffer = Qnil;
  staticpro(&echo_message_buffer);
  DEFSYM(Qinternal_echo_keystrokes_prefix, "internal-echo-keystrokes-prefix");
  DEFSYM(Qhelp__append_keystrokes_help, "help--append-keystrokes-help");
  DEFSYM(Qhelp_key_binding, "help-key-binding");
  DEFSYM(Qface, "face");
  DEFSYM(Qencoded, "encoded");
  DEFSYM(Qsuspend_hook, "suspend-hook");
  DEFSYM(Qsuspend_resume_hook, "suspend-resume-hook");
  DEFVAR_LISP("suspend-hook", Vsuspend_hook, "Functions `suspend-rerid' runs, without arguments, before stopping.");
  Vsuspend_hook = Qnil;
  DEFVAR_LISP("suspend-resume-hook", Vsuspend_resume_hook,
              "Functions `suspend-rerid' runs, without arguments, once continued.");
  Vsuspend_resume_hook = Qnil;
}

// ---------------------------------------------------------------------------
// Help echo.

bool help_echo_showing_p;

lisp_object help_echo_substitute_command_keys(lisp_object help) {
  if (STRINGP(help) && SCHARS(help) > 0 &&
      !NILP(Fget_text_property(make_fixnum(0), Qhelp_echo_inhibit_substitution, help)))
    return help;
  return call1(Qsubstitute_command_keys, help);
}

void show_help_echo(lisp_object help, lisp_object window, lisp_object object, lisp_object pos) {
  if (!NILP(help) && !STRINGP(help)) {
    if (FUNCTIONP(help)) {
      lisp_object args[] = {help, window, object, pos};
      help = safe_funcall(4, args);
    } else
      help = safe_eval(help);
    if (!STRINGP(help)) return;
  }
  if (!noninteractive && STRINGP(help)) {
    // The fix-up may clear a frame's mouse-moved flag that the reader still needs.
    frame *f = some_mouse_moved();
    help = call1(Qmouse_fixup_help_message, help);
    if (f) f->mouse_moved = true;
  }
  if (STRINGP(help) || NILP(help)) {
    if (!NILP(Vshow_help_function)) call1(Vshow_help_function, help_echo_substitute_command_keys(help));
    help_echo_showing_p = STRINGP(help);
  }
}

void gen_help_event(lisp_object help, lisp_object frame, lisp_object window, lisp_object object, ptrdiff_t pos) {
  input_event event;
  clear_input_event(&event);
  event.kind = help_echo;
  event.frame_or_window = frame;
  event.arg = object;
  event.x = WINDOWP(window) ? window : frame;
  event.y = help;
  event.timestamp = uint64_t(pos);
  event.device = Qt;
  kbd_buffer_store_event(&event);
}

void kbd_buffer_store_help_event(lisp_object frame, lisp_object help) {
  input_event event;
  clear_input_event(&event);
  event.kind = help_echo;
  event.frame_or_window = frame;
  event.arg = Qnil;
  event.x = Qnil;
  event.y = help;
  event.device = Qt;
  kbd_buffer_store_event(&event);
}

void user_error(const char *msg) { xsignal1(Quser_error, build_string(msg)); }
