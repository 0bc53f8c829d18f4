// Keyboards and input, the reading: one event at a time (read_char) with the
// work done while waiting, the recording of keys (lossage ring, dribble
// file), and key sequences with their translation maps and command keys.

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
#include "thread.h"
#include "timefns.h"
#include "timespec.h"
#include "window.h"
#include "textconv.h"
#include "xdisp.h"

// ---------------------------------------------------------------------------
// Reading one event (read_char): pushed-back events, keyboard macros and the
// keyboard, with what happens while the editor waits; and the recording of
// every event read from the user (lossage ring, dribble file).

lisp_object recent_keys;
// The slot the next event goes into, from 0 to lossage_limit - 1, wrapping to 0. Once the ring is
// full this slot also holds the oldest entry, which is where Frecent_keys starts its walk.
int recent_keys_index;
// How many ring slots hold entries. It stops growing at lossage_limit, and a value below that
// limit tells readers that the entries start at slot 0.
int total_keys;
// The number of slots in recent_keys. The index arithmetic wraps by this number and not by the
// vector's own size, so the two must change together, as resize_lossage does.
int lossage_limit = 300;
// read_char adds one for each event it processes, including events replayed from a macro or pushed
// back. num_nonmacro_input_events, counted in record_char, leaves out the replayed ones.
uintmax_t num_input_events;
// The value num_nonmacro_input_events had at the last auto-save, so the difference between the two
// is the number of events typed since then.
intmax_t last_auto_save;
// The keyboard whose latest event allows its keys to be echoed after a pause. read_char sets it
// for events other than mouse movements, and delayed_echo_p compares it with the owner of the
// present echo.
kboard *ok_to_echo_at_next_pause;
// The size of the buffer that was current when the selected window was last not a minibuffer
// window. It keeps the auto-save delay tied to that text while the user is in the minibuffer.
static ptrdiff_t last_non_minibuf_size;
// A stack kept as a list, with one window configuration for each help form now on display, the
// innermost first. A nil element means that the windows are to stay as they are when that form
// ends.
static lisp_object help_form_saved_window_configs;
// The open log of typed events, or null when none is kept. record_char tests it on each event.
static FILE *dribble;

// The range lossage-size accepts for a new ring size. The lower bound leaves ample room for
// thin_out, which looks three entries back, and the upper one fits in an int, the type of the
// ring's counters.
constexpr int MIN_LOSSAGE_SIZE = 100, MAX_LOSSAGE_SIZE = 33554431;

// A message is stored for the echo area (its buffer may be empty).
bool echo_area_shows_something() { return !NILP(echo_area_buffer_slot(0)); }

// jmp_buf is an array type, so it can't be assigned and has to be copied as bytes. As a parameter
// it decays to a pointer, which is why the size is taken from the type and not from the variable.
void save_getcjmp(jmp_buf buffer) { std::memcpy(buffer, current_thread->getcjmp, sizeof(jmp_buf)); }
void restore_getcjmp(jmp_buf buffer) { std::memcpy(current_thread->getcjmp, buffer, sizeof(jmp_buf)); }

// What a wait saved of the outer keyboard jump buffer, restored when it ends
// either way; kept off the stack, which an unwinding signal abandons.
struct saved_getcjmp {
  jmp_buf buffer;
  // Whether the outer buffer was a valid jump target. It has to be restored with the bytes, since
  // quit_throw_to_read_char decides by that flag whether it may jump at all.
  bool armed;
};

// Runs from the binding stack, both when the caller unbinds after a normal wait and when a quit
// unwinds past it. It frees the record, so each install_getcjmp is matched by exactly one call.
static void restore_outer_getcjmp(void *p) {
  saved_getcjmp *saved = static_cast<saved_getcjmp *>(p);
  restore_getcjmp(saved->buffer);
  current_thread->getcjmp_armed = saved->armed;
  xfree(saved);
}

// Install LOCAL as the thread's keyboard jump buffer until the caller unbinds.
static void install_getcjmp(jmp_buf local) {
  // The outer buffer is saved and its restoration registered before LOCAL replaces it, so the
  // thread can always get back to the outer target. LOCAL must already be filled by _setjmp, and
  // the function that did so must still be running when the caller unbinds, because a jump into a
  // function that has returned is undefined.
  saved_getcjmp *saved = static_cast<saved_getcjmp *>(xmalloc(sizeof *saved));
  save_getcjmp(saved->buffer);
  saved->armed = current_thread->getcjmp_armed;
  record_unwind_protect_ptr(restore_outer_getcjmp, saved);
  restore_getcjmp(local);
  current_thread->getcjmp_armed = true;
}

// Ends a wait because of a quit and doesn't return to its caller. It drops the pending input state
// and the pushed-back events, then jumps to the _setjmp in read_char_wait, which turns the quit
// into an event. The kill request is honoured only outside a signal handler.
void quit_throw_to_read_char(bool from_signal) {
  if (!from_signal && EQ(Vquit_flag, Qkill_rerid)) Fkill_rerid(Qnil, Qnil);
  clear_waiting_for_input();
  input_pending = false;
  Vunread_command_events = Qnil;
  // The selected frame must be the one the last event came from before the jump, because
  // deliver_quit takes both the event's frame and its keyboard from selected_frame.
  if (FRAMEP(internal_last_event_frame) && !EQ(internal_last_event_frame, selected_frame))
    do_switch_frame(list2(Qswitch_frame, internal_last_event_frame), false, false, Qnil);
  // No read_char waits here: the quit is an ordinary one.
  if (!current_thread->getcjmp_armed) {
    // The flag is cleared first because the signal now carries the quit. If it stayed set, the
    // same quit would be noticed a second time.
    Vquit_flag = Qnil;
    xsignal0(Qquit);
  }
  _longjmp(current_thread->getcjmp, 1);
}

// Events are compared by identity, so a character or symbol matches but a freshly made list event
// does not. read_key_sequence therefore passes the event's head and not the whole event.
bool help_char_p(lisp_object c) {
  if (EQ(c, Vhelp_char)) return true;
  lisp_object tail = Vhelp_event_list;
  FOR_EACH_TAIL_SAFE(tail) {
    if (EQ(c, XCAR(tail))) return true;
  }
  return false;
}

static void read_char_help_form_unwind() {
  // The entry is popped before the configuration is restored, so the stack keeps step with the
  // nesting of help forms even if the restoring signals an error.
  lisp_object config = XCAR(help_form_saved_window_configs);
  help_form_saved_window_configs = XCDR(help_form_saved_window_configs);
  if (!NILP(config)) Fset_window_configuration(config, Qnil, Qnil);
}

// The `event-kind' of EVENT's head symbol, nil when it has none.
static lisp_object event_kind_of(lisp_object event) {
  lisp_object head = CONSP(event) ? XCAR(event) : event;
  return SYMBOLP(head) ? Fget(head, Qevent_kind) : Qnil;
}

static bool bar_area_p(lisp_object x) { return EQ(x, Qmenu_bar) || EQ(x, Qtab_bar) || EQ(x, Qtool_bar); }

// A one-element list of a symbol or fixnum stands for that element.
static lisp_object unwrap_single(lisp_object c) {
  // For example (97) becomes 97, while a click such as (mouse-1 POSITION) has a second element and
  // is returned unchanged.
  if (CONSP(c) && NILP(XCDR(c)) && (SYMBOLP(XCAR(c)) || FIXNUMP(XCAR(c)))) return XCAR(c);
  return c;
}

// Pop the front of unread-command-events with its (t . E) and (no-record . E)
// forms; *FROM_UNREAD and *NO_RECORD tell how it counts.
static lisp_object pop_unread_command_event(bool *from_unread, bool *no_record) {
  // The list must not be empty. *FROM_UNREAD is set on every call, but *NO_RECORD is only ever set
  // to true, so the caller has to clear it beforehand.
  lisp_object c = XCAR(Vunread_command_events);
  Vunread_command_events = XCDR(Vunread_command_events);
  *from_unread = true;
  if (CONSP(c) && EQ(XCAR(c), Qt)) {
    *from_unread = false;  // new input, as if typed
    return XCDR(c);
  }
  if (CONSP(c) && EQ(XCAR(c), Qno_record)) {
    *no_record = true;
    return XCDR(c);
  }
  return c;
}

// Returns the seconds to idle before an auto-save, as delay quarters of TIMEOUT. For 100000
// characters s starts at 391 and shrinks through 294, 221, 166, 125, 94 and 71 to 54, which makes
// delay 7, so a timeout of 30 gives 7 * 30 / 4 = 52 seconds. Small buffers get a delay of 4, which
// is the plain timeout.
intmax_t idle_auto_save_wait(ptrdiff_t buffer_size, intmax_t timeout) {
  intmax_t s = (buffer_size >> 8) + 1, delay = 0;
  while (s > 64) {  // one more quarter for each growth by about a third
    delay++;
    s -= s >> 2;
  }
  if (delay < 4) delay = 4;
  // Dividing before multiplying keeps this bound itself from overflowing. With TIMEOUT held to it,
  // delay * timeout / 4 can't exceed the largest fixnum, as the caller's make_fixnum needs.
  intmax_t most = MOST_POSITIVE_FIXNUM / delay * 4;
  if (timeout > most) timeout = most;
  return delay * timeout / 4;
}

static void auto_save_now() {
  Fdo_auto_save(auto_save_no_message ? Qt : Qnil, Qnil);
  redisplay();
}

// Steps of idling with no event yet: auto-save after a pause that grows with
// the buffer, then collect while nothing is pending.  A read that must end
// by END_TIME does not wait for the auto-save, which would outlast it.
static void idle_auto_save_and_collect(int read_mode, const struct timespec *end_time) {
  if (!XWINDOW(selected_window)->is_mini_window) last_non_minibuf_size = Z - BEG;
  // Nothing is waited for unless something was typed since the last auto-save, so an idle editor
  // doesn't save again and again. Read modes 0 and -2 skip the step as well.
  if (read_mode != 0 && read_mode != -2 && !end_time && num_nonmacro_input_events > last_auto_save &&
      FIXNUMP(Vauto_save_timeout) && XFIXNUM(Vauto_save_timeout) > 0) {
    lisp_object wait = make_fixnum(idle_auto_save_wait(last_non_minibuf_size, XFIXNUM(Vauto_save_timeout)));
    // A non-nil result means the whole pause went by without input. Code that ran during the pause
    // may still have pushed events back, and those are served before any saving.
    if (!NILP(sit_for(wait, true, 1)) && !CONSP(Vunread_command_events)) auto_save_now();
  }
  // Collection can take noticeable time, so it is done here only when no input waits and the
  // allocation allowance is already used up.
  if (!detect_input_pending_run_timers(false) && consing_until_gc < 0) maybe_garbage_collect();
}

// Keyboard translation of fixnum C through the current keyboard's table.
static lisp_object translate_keyboard_char(lisp_object c) {
  // The table may be a string, a vector or a char-table. The range is checked for each kind first,
  // since Faref signals an error for an index outside it. Negative codes and codes past the end
  // come back unchanged, as does a character whose entry is nil, and the result is not looked up a
  // second time.
  lisp_object table = KVAR(current_kboard, Vkeyboard_translate_table);
  intmax_t n = XFIXNUM(c);
  bool applies = (STRINGP(table) && n >= 0 && n < SCHARS(table)) ||
                 (VECTORP(table) && n >= 0 && n < ASIZE(table)) ||
                 (CHAR_TABLE_P(table) && n >= 0 && n <= MAX_CHAR);
  if (!applies) return c;
  lisp_object d = Faref(table, c);
  return NILP(d) ? c : d;
}

// A click on a bar comes as the bar's prefix key, then the click with its
// area written (AREA): SECOND_EVENT gets the click unless END_TIME is given.
static lisp_object split_bar_click(lisp_object c, const struct timespec *end_time, lisp_object *second_event) {
  // A click (mouse-1 (WINDOW tool-bar ...)) yields the event tool-bar now, and the click itself is
  // pushed back to be read next. Anything without a position, or whose area is not a bar, passes
  // through untouched.
  if (!CONSP(c) || !CONSP(XCDR(c))) return c;
  lisp_object posn = XCAR(XCDR(c));
  if (!CONSP(posn) || !CONSP(XCDR(posn)) || !bar_area_p(XCAR(XCDR(posn)))) return c;
  lisp_object area = XCAR(XCDR(posn));
  // Wrapping the area in a list marks the click as already split. bar_area_p compares with bare
  // symbols, so when the click is read again it isn't split again, and read_key_sequence takes a
  // list here as the sign that a prefix came before it. This changes the event in place.
  XSETCAR(XCDR(posn), list1(area));
  if (!end_time) {
    *second_event = c;
    Vunread_command_events = Fcons(c, Vunread_command_events);
  } else {
    // A timed read neither records the click nor adds it to the command keys. The (t . CLICK) form
    // makes the later read treat it as new input, so both are done then.
    Vunread_command_events = Fcons(Fcons(Qt, c), Vunread_command_events);
  }
  return area;
}

static void clear_echo_area_for(lisp_object c) {
  // These events are reports from the window system or from the editor and not keys, so a message
  // stays readable when the mouse moves over something or the focus changes.
  if (CONSP(c) && (EQ(XCAR(c), Qhelp_echo) || EQ(XCAR(c), Qswitch_frame) || EQ(XCAR(c), Qselect_window))) return;
  if (echo_area_shows_something()) {
    // The hook runs while the message still exists. With no message on display, the branch below
    // still calls clear_message if clear-message-function is set.
    safe_run_hooks(Qecho_area_clear_hook);
    clear_message(true, false);
  } else if (!NILP(Vclear_message_function)) {
    clear_message(true, false);
  }
}

// Pass printing character C to the input method: its first event, or nil
// when it gave none (the message it replaced shows again).
static lisp_object run_input_method(lisp_object c, lisp_object map, lisp_object saved_echo_message) {
  ptrdiff_t count = specpdl_depth();
  kboard *kb = current_kboard;
  bool saved_immediate_echo = kb->immediate_echo;
  lisp_object saved_echo_string = kb->echo_text, saved_echo_prompt = kb->echo_prompt_text;
  kboard *saved_ok_to_echo = ok_to_echo_at_next_pause;
  ptrdiff_t key_count = this_command_key_count, key_start = this_single_command_key_start;
  // The keys are copied and the counts zeroed because the input method may read events of its own,
  // which land in the same this_command_keys vector. They are copied back below, so the keys the
  // method read don't appear as part of the command.
  lisp_object keys = key_count > 0 ? Fvector(key_count, XVECTOR(this_command_keys)->contents) : Qnil;
  this_command_key_count = this_single_command_key_start = 0;
  if (echo_area_shows_something()) safe_run_hooks(Qecho_area_clear_hook);
  clear_message(true, false);
  echo_truncate(0);
  // When MAP is not a keymap, no key sequence is being read here, so the input method is told that
  // it may use the echo area.
  if (NILP(Fkeymapp(map))) specbind(Qinput_method_use_echo_area, Qt);
  lisp_object r = call1(Vinput_method_function, c);
  unbind_to(count, Qnil);
  this_command_key_count = key_count;
  this_single_command_key_start = key_start;
  if (key_count > ASIZE(this_command_keys)) this_command_keys = larger_vector(this_command_keys, key_count, -1);
  for (ptrdiff_t i = 0; i < key_count; i++) ASET(this_command_keys, i, AREF(keys, i));
  // The order matters: the saved echo text, prompt and pause permission are put back after
  // cancel_echoing, so that whatever it resets doesn't last. Only then is the echo drawn again,
  // and only if it was immediate before.
  cancel_echoing();
  ok_to_echo_at_next_pause = saved_ok_to_echo;
  kb->echo_text = saved_echo_string;
  kb->echo_prompt_text = saved_echo_prompt;
  if (saved_immediate_echo) {
    kb->immediate_echo = true;
    echo_now();
  }
  if (!CONSP(r)) {
    if (!NILP(saved_echo_message)) message_with_string("%s", saved_echo_message, false);
    return Qnil;
  }
  // An input method can return several events. The first is the result, and the rest go in front
  // of the events already waiting, which keeps them in the order given. read_char takes them from
  // that list without passing them to the input method again.
  Vunread_post_input_method_events = nconc2(XCDR(r), Vunread_post_input_method_events);
  return XCAR(r);
}

// Show the help form, then read the event that ends the display; SPC means
// read one more.
static lisp_object read_char_help_form(lisp_object c) {
  ptrdiff_t count = specpdl_depth();
  // The configuration is pushed before its unwind function is registered, so the function always
  // finds an entry to pop. Because this is a stack, a help form opened while another is showing
  // restores only its own windows.
  help_form_saved_window_configs = Fcons(Fcurrent_window_configuration(Qnil), help_form_saved_window_configs);
  record_unwind_protect_void(read_char_help_form_unwind);
  call0(Qhelp_form_show);
  cancel_echoing();
  // read_char returns a buffer to tell that the current buffer changed during the wait. That is no
  // key of the user's, so the loop reads on.
  do c = read_char(0, Qnil, Qnil, nullptr, nullptr);
  while (BUFFERP(c));
  // A click refers to the windows as they are now, and putting the old layout back would make its
  // position meaningless. Setting the entry to nil keeps the stack depth right while the unwind
  // function leaves the windows alone.
  if (EQ(event_kind_of(c), Qmouse_click)) XSETCAR(help_form_saved_window_configs, Qnil);  // keep the windows
  unbind_to(count, Qnil);
  redisplay();
  if (EQ(c, make_fixnum(' '))) {
    cancel_echoing();
    do c = read_char(0, Qnil, Qnil, nullptr, nullptr);
    while (BUFFERP(c));
  }
  return c;
}

// Redisplay before waiting, unless input is already pending.
static void redisplay_before_waiting(int read_mode) {
  // Pending events that are handled internally are dealt with first, so that they don't prevent
  // the display below.
  if (input_pending || detect_input_pending_run_timers(false)) swallow_events(false);
  for (;;) {
    // With redisplay_dont_pause set, input that has only just become pending still gets one
    // display. If it was already pending at the previous test, or when the last read_char ended,
    // the display is skipped so that fast typing doesn't fall behind.
    if (input_pending && (input_was_pending || !redisplay_dont_pause)) break;
    input_was_pending = input_pending;
    if (help_echo_showing_p && !EQ(selected_window, minibuf_window))
      redisplay_preserve_echo_area(5);
    else
      redisplay();
    // Input that arrived during the display may be of the kind swallow_events consumes, and that
    // can change the screen. The loop therefore goes round again, and it ends only when nothing is
    // pending or the test above gives up.
    if (!detect_input_pending()) break;
    swallow_events(false);
  }
  (void)read_mode;  // the echo is never lost: no display replaces it yet
}

// Should the keys typed so far be echoed after a pause?
static bool delayed_echo_p(const struct timespec *end_time) {
  if (minibuf_level != 0 || end_time || current_kboard->immediate_echo || noninteractive ||
      !echo_keystrokes_p())
    return false;
  // With no keys typed there is normally nothing to echo, but the Lisp function may report a
  // prefix, such as a prefix argument, that is worth showing.
  if (this_command_key_count == 0) {
    if (NILP(Ffboundp(Qinternal_echo_keystrokes_prefix)) || NILP(call0(Qinternal_echo_keystrokes_prefix)))
      return false;
  }
  // A message on display is not overwritten. The exception is an echo area that already belongs to
  // the keyboard allowed to echo, or one without an owner while some keyboard has that permission.
  return !echo_area_shows_something() || (echo_kboard && echo_kboard == ok_to_echo_at_next_pause) ||
         (!echo_kboard && ok_to_echo_at_next_pause);
}

// The next event of a kboard queue: another keyboard's input waiting there.
static lisp_object pop_kboard_queue() {
  // The queue must hold at least one event, since callers test event_queue_has_data first. That
  // flag is kept in step with the list: it is cleared here with the last element and set wherever
  // an event is queued.
  kboard *kb = current_kboard;
  if (!CONSP(kb->event_queue)) rerid_abort(__FILE__, __LINE__, "a keyboard queue that is not a list");
  lisp_object c = XCAR(kb->event_queue);
  kb->event_queue = XCDR(kb->event_queue);
  if (NILP(kb->event_queue)) kb->event_queue_has_data = false;
  input_pending = readable_events(0);
  // A switch-frame event changes which frame the following events belong to.
  // requeue_interrupted_sequence puts one in front of the keys it gives back, so those keys are
  // credited to their own frame again.
  if (CONSP(c) && EQ(event_kind_of(c), Qswitch_frame)) internal_last_event_frame = XCAR(XCDR(c));
  Vlast_event_frame = internal_last_event_frame;
  return c;
}

// The quit character typed while waiting goes to the keyboard of the
// selected frame: *C is it (nil for a `while-no-input' quit); false when
// that keyboard is another one, made current.
static bool deliver_quit(lisp_object *c) {
  *c = EQ(Vquit_flag, Vthrow_on_input) ? Qnil : make_fixnum(quit_char);
  internal_last_event_frame = Vlast_event_frame = selected_frame;
  if (!NILP(Vinhibit_quit)) Vquit_flag = Qnil;  // delivered once, as an event
  kboard *kb = FRAME_KBOARD(XFRAME(selected_frame));
  if (kb == current_kboard) return true;
  if (single_kboard) rerid_abort(__FILE__, __LINE__, "a quit for another keyboard while input is locked");
  // The quit is appended at the tail, so the input that keyboard has already received is read
  // first. The keyboard is then made current, and the caller returns -2 so that reading starts
  // over with it.
  lisp_object last = kb->event_queue;
  if (!CONSP(last)) {
    kb->event_queue = list1(*c);
  } else {
    while (CONSP(XCDR(last))) last = XCDR(last);
    if (!NILP(XCDR(last))) rerid_abort(__FILE__, __LINE__, "a keyboard queue that is not a list");
    XSETCDR(last, list1(*c));
  }
  kb->event_queue_has_data = true;
  current_kboard = kb;
  return false;
}

// Run special event C's binding in special-event-map: false when it has none.
static bool run_special_event(lisp_object c, const struct timespec *end_time, bool *buffer_changed) {
  ptrdiff_t count = specpdl_depth();
  // quit-flag is bound only around the keymap lookup. It is unbound again before the command runs,
  // so a quit can still interrupt the command.
  specbind(Qquit_flag, Qnil);  // the lookup is not interrupted
  lisp_object binding = access_keymap(get_keymap(Vspecial_event_map, false, false), c, true, false, true);
  unbind_to(count, Qnil);
  if (NILP(binding)) return false;
  // The buffer is compared before and after the command. If it changed, read_char returns -2, and
  // read_key_sequence starts over with the keymaps of the new buffer; otherwise read_char goes on
  // waiting.
  lisp_object prev_buffer = Fcurrent_buffer();
  Vlast_input_event = c;
  lisp_object args[] = {Qcommand_execute, binding, Qnil, Fvector(1, &c), Qt};
  Ffuncall(5, args);
  // Events of the kinds in this list don't count as the user being active, so the interrupted idle
  // period continues and idle timers don't start from zero.
  if (CONSP(c) && !NILP(Fmemq(XCAR(c), Vwhile_no_input_ignore_events)) && !end_time) timer_resume_idle();
  *buffer_changed = !EQ(prev_buffer, Fcurrent_buffer());
  return true;
}

// What one read_char call carries across its waits; kept in memory, which a
// quit's jump back leaves intact.
struct read_char_state {
  // The event found so far, or nil while there is none. A fixnum of -2 tells the reader of key
  // sequences to begin again.
  lisp_object c;
  // True when the event is in the ring already or came marked no-record, so that read_char doesn't
  // record it at the end.
  bool already_recorded;
  // True between stop_polling and the start_polling that matches it. The various ways out test it,
  // so the two calls stay paired.
  bool stopped_polling;
};

enum wait_outcome { wait_got_event, wait_exit, wait_return };

// The waiting steps of read_char: idle work, then the next event of the
// keyboard queues or the main queue.  wait_got_event: ST->c is an event to
// process; wait_exit: ST->c is the result; wait_return: return ST->c as it is.
static wait_outcome read_char_wait(int read_mode, lisp_object map, lisp_object previous_event,
                                   bool *used_mouse_menu, const struct timespec *end_time, kboard *entry_kboard,
                                   read_char_state *st) {
  jmp_buf local_getcjmp;
  ptrdiff_t jmpcount = specpdl_depth();
  // A quit lands here, but only while one of the three install_getcjmp calls below is in force:
  // the echo pause, the idle work and the blocking read. Values that must outlive the jump are
  // kept in *ST, because locals changed after _setjmp are indeterminate afterwards.
  if (_setjmp(local_getcjmp)) {
    // _longjmp doesn't restore the signal mask. If the quit came from a handler, its signal would
    // stay blocked from now on, so the mask is emptied by hand.
    sigset_t empty;
    sigemptyset(&empty);
    pthread_sigmask(SIG_SETMASK, &empty, nullptr);
    // Drops whatever the interrupted step had bound, including the record that gives the thread
    // its outer jump buffer back.
    unbind_to(jmpcount, Qnil);
    if (!deliver_quit(&st->c)) {
      if (st->stopped_polling) start_polling();
      st->c = make_fixnum(-2);
      return wait_return;
    }
    goto got_event;
  }
  // A read with a deadline is part of some running command and not the user being idle, so it
  // leaves the idle timers alone here and wherever else END_TIME is tested.
  if (!end_time) timer_start_idle();
  if (delayed_echo_p(end_time)) {
    // After a mouse event the keys are echoed at once. After a key they are echoed only if
    // echo-keystrokes seconds go by with no input and no event pushed back.
    if (CONSP(previous_event)) {
      echo_now();
    } else {
      ptrdiff_t count = specpdl_depth();
      install_getcjmp(local_getcjmp);
      lisp_object waited = sit_for(Vecho_keystrokes, true, 1);
      unbind_to(count, Qnil);
      if (!NILP(waited) && !CONSP(Vunread_command_events)) echo_now();
    }
  }
  // Auto-save by amount typed. The interval counts as at least 20, so a setting of 10 saves once
  // more than 20 events have come, and a setting of 300 once more than 300 have.
  if (read_mode != 0 && read_mode != -2 && auto_save_interval > 0 &&
      num_nonmacro_input_events - last_auto_save > (auto_save_interval > 20 ? auto_save_interval : 20) &&
      !detect_input_pending_run_timers(false))
    auto_save_now();
  // When the last event was a mouse click and MAP is a prefix keymap, the rest of the sequence is
  // chosen from a menu. The bar areas are excluded. The choice is returned as the result, so
  // read_char doesn't record it or look it up as a special event.
  if (!NILP(Fkeymapp(map)) && NILP(Vexecuting_kbd_macro) && !noninteractive && CONSP(previous_event) &&
      !bar_area_p(XCAR(previous_event)) && !CONSP(Vunread_command_events)) {
    st->c = read_char_x_menu_prompt(map, previous_event, used_mouse_menu);
    if (!end_time) timer_stop_idle();
    return wait_exit;
  }
  if (NILP(Vexecuting_kbd_macro) && !noninteractive) {
    ptrdiff_t count = specpdl_depth();
    install_getcjmp(local_getcjmp);
    idle_auto_save_and_collect(read_mode, end_time);
    unbind_to(count, Qnil);
  }
  // Timers and hooks run during the idle work and may have switched keyboards. MAP belongs to the
  // old keyboard, so -2 sends the caller back to the beginning.
  if (current_kboard != entry_kboard) {
    st->c = make_fixnum(-2);
    return wait_return;
  }
  // The idle work may also have pushed events back after read_char looked at the list. What would
  // mark such an event as reread is ignored, so read_char treats it as newly typed.
  if (CONSP(Vunread_command_events)) {
    bool ignored, no_record = false;
    st->c = pop_unread_command_event(&ignored, &no_record);
    if (no_record) st->already_recorded = true;
  }
  if (NILP(st->c) && current_kboard->event_queue_has_data) st->c = pop_kboard_queue();
  // Unless input is locked to one keyboard, another keyboard with waiting events takes over. Its
  // event isn't taken here, since the caller must first choose that keyboard's keymaps.
  if (NILP(st->c) && !single_kboard) {
    for (kboard *kb = all_kboards; kb; kb = kb->next)
      if (kb->event_queue_has_data) {
        current_kboard = kb;
        st->c = make_fixnum(-2);
        return wait_return;
      }
  }
  for (;;) {
    if (!st->stopped_polling) {
      stop_polling();
      st->stopped_polling = true;
    }
    if (NILP(st->c)) {
      ptrdiff_t count = specpdl_depth();
      install_getcjmp(local_getcjmp);
      st->c = read_decoded_main_event(end_time, previous_event, used_mouse_menu);
      unbind_to(count, Qnil);
      // A nil event after the deadline is a timeout, and nil becomes the result of read_char.
      // Without this exit the loop would go on waiting.
      if (NILP(st->c) && deadline_passed(end_time)) return wait_exit;
      if (EQ(st->c, make_fixnum(-2))) return wait_exit;
      // Events can arrive wrapped: (t . E) stands for plain E, and (no-record . E) for E without
      // an entry in the ring.
      if (CONSP(st->c) && EQ(XCAR(st->c), Qt)) {
        st->c = XCDR(st->c);
      } else if (CONSP(st->c) && EQ(XCAR(st->c), Qno_record)) {
        st->c = XCDR(st->c);
        st->already_recorded = true;
      }
    }
  got_event:
    if (!end_time) timer_stop_idle();
    if (st->stopped_polling) {
      start_polling();
      st->stopped_polling = false;
    }
    // A buffer object reports that the current buffer changed and is returned without being
    // recorded or translated. A nil here means the input was consumed internally, so the screen is
    // brought up to date and the loop waits again.
    if (!NILP(st->c)) return BUFFERP(st->c) ? wait_exit : wait_got_event;
    if (read_mode >= 0 && !input_pending && !detect_input_pending_run_timers(false)) redisplay();
  }
}

// True for codes 32 to 255 except 127, so 97 qualifies but 13 does not. A character carrying a
// modifier bit above that range, such as meta, is excluded as well, which keeps key commands away
// from the input method.
static bool printing_byte_p(lisp_object c) {
  return FIXNUMP(c) && XFIXNUM(c) >= 32 && XFIXNUM(c) < 256 && XFIXNUM(c) != 127;
}

// Returns the next event, trying the sources in this order: events an input method gave,
// unread-command-events, unread-input-method-events, the running keyboard macro, a frame switch
// put off earlier, and last a real wait. The result can also be nil for a timeout, a buffer when
// the current buffer changed, or -2 when the caller must start its key sequence over. Each source
// jumps to the label that fits how much processing its events still need.
lisp_object read_char(int read_mode, lisp_object map, lisp_object previous_event, bool *used_mouse_menu,
                      const struct timespec *end_time) {
  kboard *const entry_kboard = current_kboard;
  read_char_state st{Qnil, false, false};
  lisp_object second_event, saved_echo_message = Qnil;
  bool from_unread;

// Reached again after an event that was fully handled here, such as a special event or a
// help-echo, so the data of that event has to be cleared before the sources are tried anew.
retry:
  st.already_recorded = false;
  second_event = Qnil;
  st.c = Qnil;
  // These events have been through the input method, so the jump goes past both that call and the
  // recording. Passing them in again could feed the method its own output.
  if (CONSP(Vunread_post_input_method_events)) {
    st.c = unwrap_single(XCAR(Vunread_post_input_method_events));
    Vunread_post_input_method_events = XCDR(Vunread_post_input_method_events);
    from_unread = true;
    goto reread_for_input_method_no;
  }
  from_unread = false;
  Vlast_event_device = Qnil;
  if (CONSP(Vunread_command_events)) {
    bool no_record = false;
    st.c = pop_unread_command_event(&from_unread, &no_record);
    if (no_record) st.already_recorded = true;
    bool disabled = false;
    // An event of the form (E . disabled) is reduced to E, and the caller is told, as for a bar
    // area, that it came from a menu.
    if (CONSP(st.c) && EQ(XCDR(st.c), Qdisabled) && (SYMBOLP(XCAR(st.c)) || FIXNUMP(XCAR(st.c)))) {
      st.c = XCAR(st.c);
      disabled = true;
    }
    if (used_mouse_menu && (bar_area_p(st.c) || disabled)) *used_mouse_menu = true;
    goto reread_for_input_method_yes;
  }
  if (CONSP(Vunread_input_method_events)) {
    st.c = unwrap_single(XCAR(Vunread_input_method_events));
    Vunread_input_method_events = XCDR(Vunread_input_method_events);
    from_unread = true;
    goto reread_for_input_method_yes;
  }
  if (!NILP(Vexecuting_kbd_macro) && !at_end_of_macro_p()) {
    internal_last_event_frame = Vlast_event_frame = Qmacro;
    lisp_object macro = Vexecuting_kbd_macro;
    intmax_t index = executing_kbd_macro_index;
    st.c = Faref(macro, make_fixnum(index));
    // In a string macro a byte from 128 to 255 stands for a meta character. For example 225 loses
    // its top bit to become 97 and gets the meta modifier, giving M-a.
    if (STRINGP(macro) && XFIXNUM(st.c) >= 128 && XFIXNUM(st.c) < 256)
      st.c = make_fixnum((XFIXNUM(st.c) & ~0x80) | meta_modifier);
    executing_kbd_macro_index = index + 1;
    goto reread_for_input_method_yes;
  }
  // Stored by read_key_sequence when a frame switch arrived in the middle of a sequence. It is
  // cleared before use so that it is delivered only once.
  if (!NILP(unread_switch_frame)) {
    st.c = unread_switch_frame;
    unread_switch_frame = Qnil;
    goto reread_for_input_method_no;  // echoed and added to the keys again
  }
  if (read_mode >= 0) redisplay_before_waiting(read_mode);
  // An echo left by another keyboard, or text that may not be continued at this point, is removed.
  // Otherwise a dash is added to show that more keys are expected.
  if (echo_area_shows_something() && (echo_kboard != current_kboard || !ok_to_echo_at_next_pause))
    cancel_echoing();
  else
    echo_dash();
  // The counterpart for the keyboard of the menu in read_char_wait: the previous event was a key
  // and MAP is a keymap, so its menu can be offered in the echo area. A nil result means no choice
  // was made, and the normal wait follows.
  if (!NILP(Fkeymapp(map)) && NILP(Vexecuting_kbd_macro) && !noninteractive && !NILP(previous_event) &&
      !CONSP(previous_event) && !CONSP(Vunread_command_events) && !detect_input_pending_run_timers(false)) {
    st.c = read_char_echo_area_menu(read_mode, map);
    if (EQ(st.c, make_fixnum(-2))) return st.c;
    if (!NILP(st.c)) goto exit;
  }
  switch (read_char_wait(read_mode, map, previous_event, used_mouse_menu, end_time, entry_kboard, &st)) {
    case wait_return: return st.c;
    case wait_exit: goto exit;
    case wait_got_event: break;
  }
  {
    bool buffer_changed = false;
    // Special events are looked up before translation and recording, so they reach neither the
    // ring nor the keys of the command.
    if (run_special_event(st.c, end_time, &buffer_changed)) {
      if (!buffer_changed) goto retry;
      st.c = make_fixnum(-2);
      goto exit;
    }
  }
  if (FIXNUMP(st.c)) {
    // -1 is a marker and not a character, so it is returned before translation and recording can
    // touch it.
    if (XFIXNUM(st.c) == -1) goto exit;
    st.c = translate_keyboard_char(st.c);
  }
  // Translation comes first, so the ring and the dribble file hold the translated character. A
  // split click is then recorded as two events, the bar's prefix and the click itself.
  st.c = split_bar_click(st.c, end_time, &second_event);
  record_char(st.c);
  st.already_recorded = true;
  if (!NILP(second_event)) record_char(second_event);
  // The message is fetched here because the next step erases it. run_input_method shows it again
  // if the input method produces no event.
  if (printing_byte_p(st.c) && !NILP(Vinput_method_function))
    Vinput_method_previous_message = saved_echo_message = Fcurrent_message();
  clear_echo_area_for(st.c);

reread_for_input_method_yes:
  // Only the first key of a sequence goes to the input method, which is what a nil previous event
  // tells. After a prefix key the following letters are taken literally. A nil result means the
  // method swallowed the character, so reading begins again.
  if (printing_byte_p(st.c) && NILP(previous_event) && !NILP(Vinput_method_function)) {
    st.c = run_input_method(st.c, map, saved_echo_message);
    if (NILP(st.c)) goto retry;
  }
  // Catches the events that skipped the wait, such as pushed-back ones and those of a macro.
  // record_char itself leaves macro events out of the ring.
  if (!st.already_recorded) {
    record_char(st.c);
    st.already_recorded = true;
  }

reread_for_input_method_no:
  // Help text under the mouse is shown at once and never returned to the caller. Moving over it
  // isn't activity either, so the idle period continues.
  if (CONSP(st.c) && EQ(XCAR(st.c), Qhelp_echo)) {
    lisp_object rest = XCDR(st.c);  // (FRAME HELP WINDOW OBJECT POS)
    show_help_echo(Fnth(make_fixnum(1), rest), Fnth(make_fixnum(2), rest), Fnth(make_fixnum(3), rest),
                   Fnth(make_fixnum(4), rest));
    if (!end_time) timer_resume_idle();
    goto retry;
  }
  // A reread event is normally among the command's keys already, so it is added only when that
  // list is empty. Mouse movements are added but don't give permission to echo at the next pause.
  if ((!from_unread || this_command_key_count == 0) && !end_time) {
    if (!(CONSP(st.c) && EQ(event_kind_of(st.c), Qmouse_movement))) ok_to_echo_at_next_pause = current_kboard;
    add_command_key(st.c);
    if (!NILP(second_event)) add_command_key(second_event);
    echo_update();
  }
  Vlast_input_event = st.c;
  num_input_events++;
  // Tested after the event has been counted and stored. The event that ends the help display takes
  // the place of the help character as the result.
  if (!NILP(Vhelp_form) && help_char_p(st.c)) st.c = read_char_help_form(st.c);

exit:
  if (st.stopped_polling) start_polling();
  input_was_pending = input_pending;
  return st.c;
}

// ---- Key recording ------------------------------------------------------------------

// Empty the lossage ring.
static void clear_recent_keys() {
  // The slots are set to nil and not merely skipped, so the ring no longer keeps the old events
  // alive for the garbage collector.
  for (ptrdiff_t i = 0; i < ASIZE(recent_keys); i++) ASET(recent_keys, i, Qnil);
  total_keys = 0;
  recent_keys_index = 0;
}

// The ring entry N places before the next slot (1 is the newest).
static lisp_object recent_key(int n) {
  // With 300 slots and a next slot of 2, N = 3 gives -1, which wraps to slot 299. A slot that was
  // never filled gives nil, which none of the tests in thin_out takes for an event.
  int i = recent_keys_index - n;
  while (i < 0) i += lossage_limit;
  return AREF(recent_keys, i);
}

static bool event_headed_by(lisp_object e, lisp_object head) { return CONSP(e) && EQ(XCAR(e), head); }

// The help text of help-echo event E.
static lisp_object help_echo_text(lisp_object e) { return Fcar_safe(Fcdr_safe(XCDR(e))); }

// Help texts are compared by identity. Two separate strings with the same characters therefore
// count as different help.
static bool same_help_echo(lisp_object e, lisp_object help) {
  return event_headed_by(e, Qhelp_echo) && EQ(help_echo_text(e), help);
}

// How a help-echo or mouse-movement event C enters the ring: 1 not at all
// (a movement may replace the newest), -N takes N entries back out, 0 as a
// new entry.
static int thin_out(lisp_object c) {
  lisp_object ev1 = recent_key(1), ev2 = recent_key(2), ev3 = recent_key(3);
  if (event_headed_by(c, Qhelp_echo)) {
    lisp_object help = help_echo_text(c);
    // Help that is not a string, such as the nil that ends a display, is not worth an entry, and
    // neither is the same help shown twice running.
    if (!STRINGP(help) || same_help_echo(ev1, help)) return 1;
    // The movements between two showings of one help go too.
    if (event_headed_by(ev1, Qmouse_movement) && same_help_echo(ev2, help)) return -1;
    // With help H and two movements as the newest entries, another H gives -2: both movements are
    // taken out and the new H is not stored, because the older H is then the newest entry again.
    if (event_headed_by(ev1, Qmouse_movement) && event_headed_by(ev2, Qmouse_movement) && same_help_echo(ev3, help))
      return -2;
    return 0;
  }
  if (event_headed_by(c, Qmouse_movement)) {
    // Of a run of movements in one window only the first and the latest stay.
    lisp_object window = Fcar_safe(Fcar_safe(XCDR(c)));
    auto in_window = [&](lisp_object e) {
      return event_headed_by(e, Qmouse_movement) && EQ(Fcar_safe(Fcar_safe(XCDR(e))), window);
    };
    // If the two newest entries are movements in the same window, C replaces the newest one in its
    // slot. Movements m1, m2 and m3 thus leave m1 and m3, so a long drag can't push the typed keys
    // out of the ring.
    if (in_window(ev1) && in_window(ev2)) {
      int i = recent_keys_index - 1;
      if (i < 0) i += lossage_limit;
      ASET(recent_keys, i, c);
      return 1;
    }
  }
  return 0;
}

static void dribble_event(lisp_object c) {
  // Input handling is held off so that it can't run in the middle of the stdio calls. Codes below
  // 256 are written as single bytes, others in hexadecimal, so 256 appears as 0x100 after a blank.
  // Symbols and list events show only their head, as in <mouse-1>.
  block_input();
  if (FIXNUMP(c)) {
    if (XFIXNUM(c) >= 0 && XFIXNUM(c) < 256)
      putc(int(XFIXNUM(c)), dribble);
    else
      std::fprintf(dribble, " 0x%jx", uintmax_t(XFIXNUM(c)));  // a blank, then hexadecimal
  } else {
    lisp_object head = CONSP(c) ? XCAR(c) : c;
    if (SYMBOLP(head)) {
      lisp_object name = SYMBOL_NAME(head);
      putc('<', dribble);
      fwrite(SDATA(name), 1, size_t(SBYTES(name)), dribble);
      putc('>', dribble);
    }
  }
  // Flushing after each event keeps the file complete up to the last key, even if the editor ends
  // abruptly.
  fflush(dribble);
  unblock_input();
}

void record_char(lisp_object c) {
  // The recording of one event: into the macro being defined, then the ring, the event count and
  // the log. Help and mouse movements stay out of macros and pass through thin_out first.
  if (inhibit_record_char && !record_all_keys) return;
  int recorded = 0;
  if (event_headed_by(c, Qhelp_echo) || event_headed_by(c, Qmouse_movement))
    recorded = thin_out(c);
  else if (NILP(Vexecuting_kbd_macro))
    store_kbd_macro_char(c);
  // Leaving here means replayed events don't reach the store below, don't count towards the
  // auto-save interval and aren't logged.
  if (!NILP(Vexecuting_kbd_macro)) return;  // replayed, not typed
  if (recorded == 0) {
    if (total_keys < lossage_limit) total_keys++;
    // A list event is copied because others may change it in place later, and the ring should show
    // it as it was typed. Only the outer list is copied, not the position inside it.
    ASET(recent_keys, recent_keys_index, CONSP(c) ? Fcopy_sequence(c) : c);
    if (++recent_keys_index >= lossage_limit) recent_keys_index = 0;
  } else {
    // For the result 1 the loop doesn't run at all. For -1 or -2 the index steps back over that
    // many slots, wrapping below 0 to the last one, and empties each.
    for (int n = -recorded; n > 0 && total_keys > 0; n--) {
      if (total_keys < lossage_limit) total_keys--;
      if (--recent_keys_index < 0) recent_keys_index = lossage_limit - 1;
      ASET(recent_keys, recent_keys_index, Qnil);
    }
  }
  num_nonmacro_input_events++;
  if (dribble) dribble_event(c);
}

// Makes the current event count the new starting point, so the tests against auto-save-interval
// and for idle saving begin from zero.
void record_auto_save() { last_auto_save = num_nonmacro_input_events; }

DEFUN("recent-keys", Frecent_keys, Srecent_keys, 0, 1, 0,
      "Return a vector of the latest input events, those from keyboard macros\n"
      "left out.  With INCLUDE-CMDS non-nil the commands run are included too,\n"
      "as elements (nil . COMMAND).")
(lisp_object include_cmds) {
  if (total_keys == 0) return make_vector(0, Qnil);
  // Below the limit the entries lie in order from slot 0, and since nothing has to be filtered out
  // they can be copied in one piece.
  if (!NILP(include_cmds) && total_keys < lossage_limit)
    return Fvector(total_keys, XVECTOR(recent_keys)->contents);
  lisp_object es = Qnil;
  int i = total_keys < lossage_limit ? 0 : recent_keys_index;
  // In a full ring the start and the end are the same slot, so the test has to come after the
  // first step; the loop then visits each slot once. The list is built newest first and reversed
  // afterwards.
  do {
    lisp_object e = AREF(recent_keys, i);
    // An entry with nil as its head stands for a command that was run and not for an event.
    if (!NILP(include_cmds) || !(CONSP(e) && NILP(XCAR(e)))) es = Fcons(e, es);
    if (++i >= lossage_limit) i = 0;
  } while (i != recent_keys_index);
  es = Fnreverse(es);
  return Fvconcat(1, &es);
}

// Keep the last entries of the ring in a new one of N slots.
static void resize_lossage(int n) {
  // KEEP is the smaller of the entries present and the new size. Going from a full 300 to 100
  // keeps the newest 100 in slots 0 to 99, and the next slot is 100 % 100 = 0, which holds the
  // oldest. Going to 400 instead keeps all 300 and continues at slot 300.
  int keep = n > lossage_limit ? total_keys : total_keys < n ? total_keys : n;
  lisp_object v = make_vector(n, Qnil);
  // recent_key still reads the old ring, so the index and lossage_limit may be changed only after
  // this copy.
  for (int k = 0; k < keep; k++) ASET(v, keep - 1 - k, recent_key(k + 1));
  recent_keys = v;
  total_keys = keep;
  recent_keys_index = keep % n;
  lossage_limit = n;
}

DEFUN("lossage-size", Flossage_size, Slossage_size, 0, 1,
      "(list (read-number \"Set maximum keystrokes to: \" (lossage-size)))",
      "Return how many recent keystrokes are kept for `recent-keys'.\n"
      "With ARG non-nil, first make ARG the new count.")
(lisp_object arg) {
  if (NILP(arg)) return make_fixnum(lossage_limit);
  if (!FIXNATP(arg)) user_error("Value must be a positive integer");
  intmax_t n = XFIXNUM(arg);
  if (n == lossage_limit) return arg;
  if (n < MIN_LOSSAGE_SIZE) {
    lisp_object args[] = {build_string("Value must be >= %d"), make_fixnum(MIN_LOSSAGE_SIZE)};
    xsignal1(Quser_error, Fformat(2, args));
  }
  if (n > MAX_LOSSAGE_SIZE) {
    lisp_object args[] = {build_string("Value must be <= %d"), make_fixnum(MAX_LOSSAGE_SIZE)};
    xsignal1(Quser_error, Fformat(2, args));
  }
  // The two range checks above are what make the conversion to int lossless.
  resize_lossage(int(n));
  return arg;
}

DEFUN("open-dribble-file", Fopen_dribble_file, Sopen_dribble_file, 1, 1, "FOpen dribble file: ",
      "Log every input event from now on to FILE, closing any earlier log first.\n"
      "FILE nil only closes the log.")
(lisp_object file) {
  if (dribble) {
    block_input();
    fclose(dribble);
    unblock_input();
    // The pointer is cleared right after closing, so if the new file can't be opened, record_char
    // finds no log and writes nowhere.
    dribble = nullptr;
  }
  if (NILP(file)) return Qnil;
  file = Fexpand_file_name(file, Qnil);
  lisp_object encoded = encode_file_name(file);
  // O_EXCL makes the open fail if the name exists, so the log is always a newly created file, and
  // mode 0600 lets only its owner read what was typed.
  const int flags = O_WRONLY | O_CREAT | O_EXCL;
  int fd = rerid_open(SSDATA(encoded), flags, 0600);
  // An existing file is removed and the open tried once more. ENOENT from unlink means that the
  // file vanished in between, which serves as well.
  if (fd < 0 && errno == EEXIST && (unlink(SSDATA(encoded)) == 0 || errno == ENOENT))
    fd = rerid_open(SSDATA(encoded), flags, 0600);
  FILE *stream = fd < 0 ? nullptr : fdopen(fd, "w");
  if (!stream) {
    // close may overwrite errno, so the cause of the failure is kept for the error report. The
    // descriptor is still open here if it was fdopen that failed.
    int err = errno;
    if (fd >= 0) close(fd);
    errno = err;
    report_file_error("Opening dribble", file);
  }
  dribble = stream;
  return Qnil;
}

void syms_of_keyboard_read_char() {
  // The ring gets exactly lossage_limit slots, as the index arithmetic requires. staticpro
  // registers the variable with the garbage collector, since no Lisp object refers to it.
  recent_keys = make_vector(lossage_limit, Qnil);
  staticpro(&recent_keys);
  help_form_saved_window_configs = Qnil;
  staticpro(&help_form_saved_window_configs);
  DEFSYM(Qno_record, "no-record");
  DEFSYM(Qdisabled, "disabled");
  DEFSYM(Qmacro, "macro");
  DEFSYM(Qhelp_form_show, "help-form-show");
  DEFSYM(Qcommand_execute, "command-execute");
  DEFSYM(Qinternal_echo_keystrokes_prefix, "internal-echo-keystrokes-prefix");
  DEFSYM(Qquit_flag, "quit-flag");
}

// ---- Reading key sequences and the command keys ------------------------------------
// read_key_sequence turns the events of read_char into one key sequence and
// its binding, looked up in the active keymaps while input-decode-map,
// local-function-key-map and key-translation-map rewrite the sequence behind
// the lookup.  The keys of the current command are kept here too.

lisp_object this_command_keys;
// How many slots of this_command_keys are in use. The vector is usually longer, and what lies
// beyond this count is left over from earlier commands.
ptrdiff_t this_command_key_count;
// The index in this_command_keys at which the current key sequence begins, after the keys that
// gave a prefix argument.
ptrdiff_t this_single_command_key_start;
lisp_object read_key_sequence_cmd;
lisp_object read_key_sequence_remapped;
bool reading_key_sequence;
// The events of the current key sequence exactly as read_char gave them.
static lisp_object raw_keybuf;
// read_key_sequence only adds to this count, so whoever starts a new command has to reset it, as
// init_raw_keybuf_count and read_key_sequence_vs do.
int raw_keybuf_count;

void add_command_key(lisp_object key) {
  if (this_command_key_count >= ASIZE(this_command_keys))
    this_command_keys = larger_vector(this_command_keys, 1, -1);
  ASET(this_command_keys, this_command_key_count, key);
  this_command_key_count++;
}

// Conses are copied: a translation function that edits an event in place
// must not change the record of what was typed.
static void add_raw_key(lisp_object key) {
  if (raw_keybuf_count >= ASIZE(raw_keybuf)) raw_keybuf = larger_vector(raw_keybuf, 1, -1);
  ASET(raw_keybuf, raw_keybuf_count, CONSP(key) ? Fcopy_sequence(key) : key);
  raw_keybuf_count++;
}

void init_raw_keybuf_count() { raw_keybuf_count = 0; }

static lisp_object event_head(lisp_object event) { return CONSP(event) ? XCAR(event) : event; }

static lisp_object event_head_kind(lisp_object event) {
  lisp_object head = event_head(event);
  return SYMBOLP(head) ? Fget(head, Qevent_kind) : Qnil;
}

// Where a mouse or touch event happened; nil for other events.
static lisp_object event_start(lisp_object event) {
  // Most mouse events hold the position as their second element. The two touchscreen events hold a
  // pair there, with the position in its cdr.
  if (!CONSP(event)) return Qnil;
  lisp_object second = CONSP(XCDR(event)) ? XCAR(XCDR(event)) : Qnil;
  if (EQ(XCAR(event), Qtouchscreen_begin) || EQ(XCAR(event), Qtouchscreen_end))
    return CONSP(second) ? XCDR(second) : Qnil;
  return second;
}

static lisp_object posn_area(lisp_object posn) {
  // The result is nil for a click in the text, a symbol for another area, and a list once the area
  // has been turned into a prefix key.
  return CONSP(posn) && CONSP(XCDR(posn)) ? XCAR(XCDR(posn)) : Qnil;
}

static lisp_object follow_key(lisp_object keymap, lisp_object key) {
  return access_keymap(get_keymap(keymap, false, true), key, true, false, true);
}

static bool test_undefined(lisp_object binding) {
  // A command counts as undefined not only when it has no binding but also when it is remapped to
  // undefined. Function-key translation may then still replace the key.
  return NILP(binding) || EQ(binding, Qundefined) ||
         (SYMBOLP(binding) && EQ(Fcommand_remapping(binding, Qnil, Qnil), Qundefined));
}

// The keymaps a sequence starting with FIRST (then SECOND) is looked up in:
// those of the click's position, or of the click behind a fake prefix.
static lisp_object active_maps(lisp_object first, lisp_object second) {
  // A click on the mode line is read as mode-line and then the click. When such a sequence is
  // replayed, FIRST is only a symbol, so the position is taken from SECOND. The maps are returned
  // as one keymap holding them all, so a single lookup searches them in order.
  lisp_object position = Qnil;
  if (CONSP(first))
    position = event_start(first);
  else if (SYMBOLP(first) && !NILP(first) && CONSP(second) && EQ(posn_area(event_start(second)), first))
    position = event_start(second);
  return Fcons(Qkeymap, Fcurrent_active_maps(Qt, position));
}

static int downcase_char(int c) {
  lisp_object down = CHAR_TABLE_REF(BVAR(current_buffer, downcase_table), c);
  return FIXNATP(down) ? int(XFIXNUM(down)) : c;
}

// One translation map's position in the key buffer: events before START
// are settled; those from START to END are a prefix MAP was reached by.
struct keyremap_state {
  // PARENT is the whole translation map and MAP the part reached by the events matched so far.
  // With nothing matched, START equals END and MAP is PARENT.
  lisp_object parent, map;
  int start, end;
};

static void keyremap_reset(keyremap_state *s, int pos) {
  s->start = s->end = pos;
  s->map = s->parent;
}

// Move STATE one event on.  When DOIT and the map gives a replacement,
// write it over the events it matched (INPUT is the length in use), set
// *DIFF to the change of length and return true.
static bool keyremap_step(lisp_object *keybuf, keyremap_state *state, int input, bool doit, int *diff,
                          lisp_object prompt) {
  // Only one event is consumed in each call, and the caller loops until the state has caught up.
  // If PARENT is not a keymap, NEXT stays nil and the state simply moves past the event.
  lisp_object key = keybuf[state->end++];
  lisp_object next = Qnil;
  if (!NILP(get_keymap(state->parent, false, false))) {
    next = access_keymap(state->map, key, true, false, true);
    // A symbol may name a keymap or key array that is still to be loaded, so its definition is
    // loaded before NEXT is judged.
    if (SYMBOLP(next) && !NILP(next) && !NILP(Ffboundp(next))) {
      lisp_object def = XSYMBOL(next)->function;
      if (ARRAYP(def) || !NILP(get_keymap(def, false, false))) next = Fautoload_do_load(def, next, Qnil);
    }
    // A function computes the replacement. It can read the matched events from
    // current-key-remap-sequence, and nil means that it declines. FUN keeps the function for the
    // error message, because NEXT is overwritten by the result.
    if (doit && FUNCTIONP(next)) {
      ptrdiff_t count = specpdl_depth();
      lisp_object fun = next;
      specbind(Qcurrent_key_remap_sequence, Fvector(state->end - state->start, keybuf + state->start));
      next = call1(fun, prompt);
      unbind_to(count, Qnil);
      if (!NILP(next) && !VECTORP(next) && !STRINGP(next))
        xsignal2(Qerror, build_string("Function returns invalid key sequence"), fun);
    }
  }
  if ((VECTORP(next) || STRINGP(next)) && doit) {
    int len = int(XFIXNUM(Flength(next)));
    *diff = len - (state->end - state->start);
    // This keeps the new length below KEY_SEQUENCE_MAX, so the shifting below can't write past the
    // buffer.
    if (*diff >= KEY_SEQUENCE_MAX - input) error("Key sequence too long");
    // The events behind the match move first, from the left when the text shrinks and from the
    // right when it grows, so none is overwritten before it is copied. With 5 events and a match
    // from 1 to 3 replaced by one event, the change is -1: events 3 and 4 move to 2 and 3, and
    // matching resumes at 2.
    if (*diff < 0)
      for (int i = state->end; i < input; i++) keybuf[i + *diff] = keybuf[i];
    else if (*diff > 0)
      for (int i = input - 1; i >= state->end; i--) keybuf[i + *diff] = keybuf[i];
    for (int i = 0; i < len; i++) keybuf[state->start + i] = Faref(next, make_fixnum(i));
    state->start = state->end = state->end + *diff;
    state->map = state->parent;
    return true;
  }
  // If NEXT is a prefix, the match goes on with the next event. If not, matching starts again one
  // event after the old start, so a translation that begins inside the failed match is still
  // found.
  state->map = get_keymap(next, false, true);
  if (!CONSP(state->map)) keyremap_reset(state, state->start + 1);
  return false;
}

static void restore_reading_key_sequence(int was) {
  // The flag is restored before the postponed buffers are looked at, and that happens only when
  // the outermost read ends.
  reading_key_sequence = was;
  if (!was) check_postponed_buffers();
}

// Only the addresses are compared and KB is never dereferenced, so the question can be asked about
// a keyboard that was deleted during a wait.
static bool kboard_live_p(kboard *kb) {
  for (kboard *k = all_kboards; k; k = k->next)
    if (k == kb) return true;
  return false;
}

// Another keyboard got input while KB's sequence was half read: KB's events
// go back to its queue, behind a switch to FRAME, to be read again later.
// The new value of the mock-input count.
static int requeue_interrupted_sequence(kboard *kb, lisp_object frame, lisp_object *keybuf, int t,
                                        lisp_object delayed, lisp_object key) {
  // Elements are added at the front from last to first. With keys A and B, a delayed switch D and
  // an older queue Q, the result is a switch to FRAME, then A, B, D and Q, so the keys are read
  // again in their first order.
  lisp_object queue = kb->event_queue;
  if (!NILP(delayed)) queue = Fcons(delayed, queue);
  for (int i = t - 1; i >= 0; i--) queue = Fcons(keybuf[i], queue);
  int mock = 0;
  if (CONSP(queue) && !EQ(event_head_kind(XCAR(queue)), Qswitch_frame))
    queue = Fcons(list2(Qswitch_frame, frame), queue);
  else if (NILP(queue) && FIXNUMP(key) && XFIXNUM(key) != -2) {
    // Nothing has to be given back, so a real KEY becomes the start of the new sequence for the
    // keyboard that is now current. The returned count of 1 makes read_key_sequence take it from
    // the buffer.
    keybuf[0] = key;
    mock = 1;
  }
  kb->event_queue = queue;
  if (CONSP(queue)) kb->event_queue_has_data = true;
  return mock;
}

// True, for the caller to remember that it is done.
static bool disable_text_conversion_until_unwind() {
  disable_text_conversion();
  record_unwind_protect_void(resume_text_conversion);
  return true;
}

static bool interactive_reading() { return !noninteractive && NILP(Vexecuting_kbd_macro); }

static void make_selected_window_buffer_current() {
  if (!FRAME_LIVE_P(XFRAME(selected_frame))) Fkill_rerid(Qnil, Qnil);
  lisp_object b = XWINDOW(selected_window)->contents;
  if (BUFFERP(b) && XBUFFER(b) != current_buffer) Fset_buffer(b);
}

// The modifiers a mouse event may lose, one after the other, when it has no binding.
constexpr int reducing_modifiers = up_modifier | down_modifier | drag_modifier | double_modifier | triple_modifier;

// Fills KEYBUF, which must have KEY_SEQUENCE_MAX slots, and returns the number of events, 0 at the
// end of a macro, or -1 for a dismissed menu. The command is left in read_key_sequence_cmd.
// Whenever a translation, a change of buffer or a fallback alters the sequence, the code jumps
// back and looks it up from the start, taking the first mock_input events from KEYBUF instead of
// reading them.
int read_key_sequence(lisp_object *keybuf, lisp_object prompt, bool dont_downcase_last, bool can_return_switch_frame,
                      bool fix_current_buffer, bool prevent_redisplay, bool disable_text_conversion_p) {
  ptrdiff_t count = specpdl_depth();
  // t counts the events looked up so far, and mock_input those in KEYBUF that are to be replayed.
  // first_unbound is the first position at which the lookup failed. original_uppercase_position
  // stays -1 until a character has been tried in lower case.
  int t = 0, mock_input = 0, first_unbound, last_real_key_start = 0, original_uppercase_position = -1;
  ptrdiff_t echo_start = 0, local_echo_start = 0, keys_start, keys_local_start;
  keyremap_state decode, fkey, keytran;
  // fake_prefixed_keys lists the clicks that already got their area as a prefix. It is compared by
  // identity, and without it a replayed click would be given the prefix again each time.
  lisp_object delayed_switch_frame = Qnil, original_uppercase = Qnil, fake_prefixed_keys = Qnil;
  lisp_object first_event, second_event, current_binding = Qnil, new_binding, key = Qnil;
  bool shift_translated = false, text_conversion_disabled = false, used_mouse_menu = false;
  bool binding_is_command = true;  // false when the loop was left with the command already chosen
  // Remembers for each position whether the event came from a menu, so that a replay treats it as
  // the first reading did.
  bool used_menu_at[KEY_SEQUENCE_MAX] = {};
  buffer *starting_buffer;

  if (interactive_reading()) {
    if (!NILP(prompt)) {
      current_kboard->echo_prompt_text = prompt;
      current_kboard->immediate_echo = false;
      echo_now();
      if (!echo_keystrokes_p()) current_kboard->immediate_echo = false;
    } else {
      lisp_object cursor = find_symbol_value(Qcursor_in_echo_area);
      if (!BASE_EQ(cursor, Qunbound) && !NILP(cursor) && echo_keystrokes_p()) echo_dash();
    }
    echo_start = echo_length();
  }
  keys_start = this_command_key_count;
  this_single_command_key_start = keys_start;
  record_unwind_protect_int(restore_reading_key_sequence, reading_key_sequence);
  reading_key_sequence = true;

replay_entire_sequence:
  // The decoding and function-key maps belong to a keyboard, so they are fetched again when
  // another one becomes current. The delayed frame switch is dropped too, since it has gone back
  // to the old keyboard's queue with the keys.
  decode.map = decode.parent = KVAR(current_kboard, Vinput_decode_map);
  fkey.map = fkey.parent = KVAR(current_kboard, Vlocal_function_key_map);
  keytran.map = keytran.parent = Vkey_translation_map;
  decode.start = decode.end = fkey.start = fkey.end = keytran.start = keytran.end = 0;
  delayed_switch_frame = Qnil;

replay_sequence:
  // From here the events are looked up anew, but the three translation states keep their
  // positions, so parts already translated aren't translated twice.
  starting_buffer = current_buffer;
  first_unbound = KEY_SEQUENCE_MAX + 1;
  // The first events decide which keymaps are active, and on a replay they are known already. On a
  // first reading they are nil, and the maps are chosen again once the first event arrives.
  first_event = mock_input > 0 ? keybuf[0] : Qnil;
  second_event = mock_input > 1 ? keybuf[1] : Qnil;
  current_binding = active_maps(first_event, second_event);
  t = 0;
  Vlast_nonmenu_event = Qnil;
  // Replayed events are added to the command's keys again, so the count has to go back first or
  // they would appear twice.
  this_command_key_count = keys_start;
  if (interactive_reading() && mock_input > 0) echo_truncate(echo_start);
  if (disable_text_conversion_p && !text_conversion_disabled)
    text_conversion_disabled = disable_text_conversion_until_unwind();

  // A keymap binding is a prefix; nil may still be translated.
  while (!NILP(get_keymap(current_binding, false, false)) || (NILP(current_binding) && keytran.start < t)) {
    // A prefix up to FIRST_UNBOUND that is unbound and needs no translation is dropped.
    if (first_unbound < keytran.start) {
      // With first_unbound 1, keytran.start 2 and t = 3, the shift is 2: events 0 and 1 are
      // dropped, event 2 moves to position 0, and mock_input becomes 1. The translation states
      // move back by the same amount.
      int shift = first_unbound + 1;
      for (int i = shift; i < t; i++) {
        keybuf[i - shift] = keybuf[i];
        used_menu_at[i - shift] = used_menu_at[i];
      }
      mock_input = t - shift;
      for (keyremap_state *s : {&decode, &fkey, &keytran}) keyremap_reset(s, s->start - shift);
      goto replay_sequence;
    }
    if (t >= KEY_SEQUENCE_MAX) error("Key sequence too long");
    if (interactive_reading()) local_echo_start = echo_length();
    keys_local_start = this_command_key_count;

    // A function key in the sequence means it is a command, not text.
    if (!text_conversion_disabled && t > 0 && !disable_inhibit_text_conversion) {
      for (int i = 0; i < t && i < 10; i++)
        if (FIXNUMP(keybuf[i]) || (SYMBOLP(keybuf[i]) && EQ(Fget(keybuf[i], Qevent_kind), Qfunction_key))) {
          text_conversion_disabled = disable_text_conversion_until_unwind();
          break;
        }
    }

  replay_key:
    if (interactive_reading() && t < mock_input) echo_truncate(local_echo_start);
    // A jump to this label repeats only the present key, so the echo and the key count return to
    // what they were when this position was reached, and the earlier keys stay.
    this_command_key_count = keys_local_start;
    last_real_key_start = t;

    if (t < mock_input) {
      key = keybuf[t];
      add_command_key(key);
      if (current_kboard->immediate_echo) {
        current_kboard->immediate_echo = false;
        echo_now();
      }
      used_mouse_menu = used_menu_at[t];
    } else {
      // The macro ended in the middle of a sequence and nothing else is queued. The result is 0
      // events, and read_key_sequence_cmd keeps its old value.
      if (!NILP(Vexecuting_kbd_macro) && at_end_of_macro_p() && !requeued_events_pending_p()) {
        t = 0;
        binding_is_command = false;
        goto done;
      }
      kboard *interrupted_kboard = current_kboard;
      lisp_object interrupted_frame = selected_frame;
      if (!FRAME_LIVE_P(XFRAME(interrupted_frame)))
        rerid_abort(__FILE__, __LINE__, "reading a key sequence on a dead frame");
      used_mouse_menu = false;
      // The last event is passed as nil for the first key, which is what lets read_char offer that
      // key to the input method.
      key = read_char(prevent_redisplay ? -2 : NILP(prompt) ? 1 : 0, current_binding, Vlast_nonmenu_event,
                      &used_mouse_menu, nullptr);
      used_menu_at[t] = used_mouse_menu;

      if (EQ(key, make_fixnum(-2)) || current_kboard != interrupted_kboard) {
        // The keyboard may have been deleted during the wait, and its queue may be touched only if
        // it is still in the list.
        if (kboard_live_p(interrupted_kboard))
          mock_input = requeue_interrupted_sequence(interrupted_kboard, interrupted_frame, keybuf, t,
                                                    delayed_switch_frame, key);
        else
          mock_input = 0;
        goto replay_entire_sequence;
      }
      if (EQ(key, Qt)) {
        unbind_to(count, Qnil);
        return -1;
      }
      if (BUFFERP(key)) {  // the current buffer changed while waiting
        timer_resume_idle();
        mock_input = t;
        if (fix_current_buffer) make_selected_window_buffer_current();
        goto replay_sequence;
      }
      // The quit character was typed after the buffer had changed. It is kept as a key, and the
      // whole sequence is looked up again in the keymaps of the new buffer.
      if (FIXNUMP(key) && XFIXNUM(key) == quit_char && current_buffer != starting_buffer) {
        add_raw_key(key);
        keybuf[t++] = key;
        mock_input = t;
        Vquit_flag = Qnil;
        goto replay_sequence;
      }
      // Here the quit character is a key to be looked up like others, so the flag it set must not
      // cause a quit as well.
      Vquit_flag = Qnil;
      if (CONSP(key) && EQ(event_head_kind(key), Qswitch_frame) && (t > 0 || !can_return_switch_frame)) {
        delayed_switch_frame = key;  // put off to the end of the sequence
        goto replay_key;
      }
      if (NILP(first_event)) {
        first_event = key;
        if (fix_current_buffer) make_selected_window_buffer_current();
        current_binding = active_maps(first_event, Qnil);
      }
      add_raw_key(key);
    }

    // Clicks: a click in another window's buffer is read with that
    // buffer's keymaps; one outside the text gets its area as a prefix.
    if (CONSP(key)) {
      lisp_object kind = event_head_kind(key);
      if (EQ(kind, Qmouse_click) || EQ(kind, Qtouchscreen)) {
        lisp_object posn = event_start(key);
        lisp_object window = CONSP(posn) ? XCAR(posn) : Qnil;
        lisp_object area = posn_area(posn);
        bool faked = !NILP(Fmemq(key, fake_prefixed_keys));
        // The event before this click is its area prefix, so the real key began one position
        // earlier. The code that drops an unbound click uses this to remove both.
        if ((CONSP(area) || faked) && t > 0) last_real_key_start = t - 1;
        if (last_real_key_start == 0 && WINDOWP(window) && BUFFERP(XWINDOW(window)->contents) &&
            XBUFFER(XWINDOW(window)->contents) != current_buffer) {
          keybuf[t] = key;
          mock_input = t + 1;
          // The old buffer is put back when the function unbinds its stack at the end. Until then
          // the clicked window's buffer is current, and the replay uses its keymaps.
          record_unwind_protect(set_buffer_if_live, Fcurrent_buffer());
          if (!FRAME_LIVE_P(XFRAME(selected_frame))) Fkill_rerid(Qnil, Qnil);
          Fset_buffer(XWINDOW(window)->contents);
          goto replay_sequence;
        }
        if (SYMBOLP(area) && !NILP(area) && !faked) {
          if (KEY_SEQUENCE_MAX - t <= 1) error("Key sequence too long");
          // A click on the mode line takes two positions, the symbol mode-line and then the click.
          // mock_input covers both, and the jump looks up the symbol first.
          keybuf[t] = area;
          keybuf[t + 1] = key;
          used_menu_at[t + 1] = used_menu_at[t];
          mock_input = t + 2;
          fake_prefixed_keys = Fcons(key, fake_prefixed_keys);
          goto replay_key;
        }
      } else if (CONSP(XCDR(key)) && CONSP(XCAR(XCDR(key))) && CONSP(XCDR(XCAR(XCDR(key))))) {
        lisp_object posn = XCAR(XCDR(key));
        lisp_object area = XCAR(XCDR(posn));
        if ((EQ(area, Qmenu_bar) || EQ(area, Qtab_bar) || EQ(area, Qtool_bar)) && t >= mock_input) {
          if (KEY_SEQUENCE_MAX - t <= 1) error("Key sequence too long");
          keybuf[t] = area;
          keybuf[t + 1] = key;
          used_menu_at[t + 1] = used_menu_at[t];
          // As in split_bar_click, the list marks the area as already handled, so the replay does
          // not insert the prefix a second time.
          XSETCAR(XCDR(posn), list1(area));
          mock_input = t + 2;
          goto replay_sequence;
        }
        if (CONSP(area) && last_real_key_start == t && t > 0) last_real_key_start = t - 1;
      }
    }

    new_binding = follow_key(current_binding, key);
    if (!NILP(new_binding)) {
      // A bound event moves the mark beyond itself, and an unbound one pulls it down to its own
      // position. It therefore ends up at the earliest event where the lookup failed.
      first_unbound = std::max(t + 1, first_unbound);
    } else {
      first_unbound = std::min(t, first_unbound);
      lisp_object head = event_head(key);
      lisp_object breakdown = SYMBOLP(head) ? parse_modifiers(head) : Qnil;
      int modifiers = CONSP(breakdown) ? int(XFIXNUM(XCAR(XCDR(breakdown)))) : 0;
      // An unbound double or drag falls back to the plain click; an
      // unbound down or up event is dropped.
      while (modifiers & reducing_modifiers) {
        // One step at a time, triple-mouse-1 is tried as double-mouse-1 and then as mouse-1, and
        // the first form with a binding replaces the event. The exclusive or clears triple and
        // sets double in one go.
        if (modifiers & triple_modifier)
          modifiers ^= triple_modifier | double_modifier;
        else if (modifiers & double_modifier)
          modifiers &= ~double_modifier;
        else if (modifiers & drag_modifier)
          modifiers &= ~drag_modifier;
        else {
          // A down or up event without a binding is about to vanish, so each translation state
          // that has passed it is moved back. No later state in this list is further along than an
          // earlier one, so the loop can stop at the first that hasn't reached it.
          for (keyremap_state *s : {&decode, &fkey, &keytran}) {
            if (s->end <= last_real_key_start) break;
            keyremap_reset(s, std::min(last_real_key_start, s->start));
          }
          // Without an area prefix the next event is simply read into the same position. With one,
          // the sequence is replayed only up to the prefix, which drops both.
          if (t == last_real_key_start) {
            mock_input = 0;
            goto replay_key;
          }
          mock_input = last_real_key_start;
          goto replay_sequence;
        }
        lisp_object new_head = apply_modifiers(modifiers, XCAR(breakdown));
        lisp_object new_click = CONSP(key) ? list2(new_head, event_start(key)) : new_head;
        new_binding = follow_key(current_binding, new_click);
        if (!NILP(new_binding)) {
          key = new_click;
          break;
        }
      }
    }

    current_binding = new_binding;
    keybuf[t] = key;
    t++;
    if (!used_mouse_menu) Vlast_nonmenu_event = key;
    // The present sequence makes up the last t of the command's keys, so whatever comes before it
    // belongs to a prefix argument. The bound keeps the index from going negative.
    this_single_command_key_start = std::max<ptrdiff_t>(this_command_key_count - t, 0);

    while (decode.end < t) {
      // The length in use includes replayed events that haven't been looked up yet, since a
      // replacement has to move those as well.
      int diff, input = std::max(t, mock_input);
      if (keyremap_step(keybuf, &decode, input, true, &diff, prompt)) {
        mock_input = diff + input;
        goto replay_sequence;
      }
    }

    // A function-key translation applies only to an unbound last event.
    if (!NILP(current_binding) && NILP(get_keymap(current_binding, false, false)) &&
        !test_undefined(current_binding) && decode.start >= t) {
      // The sequence has a real binding, so the function-key map must not touch it, and its state
      // moves past all events.
      if (fkey.start < t) keyremap_reset(&fkey, t);
    } else {
      while (fkey.end < decode.start) {
        int diff, input = std::max(t, mock_input);
        // The replacement is made only if the match ends at the last event read and the sequence
        // is undefined so far. A key that has a binding of its own thus wins over its translation.
        bool doit = fkey.end + 1 == t && test_undefined(current_binding);
        if (keyremap_step(keybuf, &fkey, input, doit, &diff, prompt)) {
          mock_input = diff + input;
          // decode runs ahead of fkey, so its positions shift with the events behind the
          // replacement. The loop below does the same for both states ahead of keytran.
          decode.start += diff;
          decode.end += diff;
          goto replay_sequence;
        }
      }
    }

    while (keytran.end < fkey.start) {
      int diff, input = std::max(t, mock_input);
      if (keyremap_step(keybuf, &keytran, input, true, &diff, prompt)) {
        mock_input = diff + input;
        for (keyremap_state *s : {&decode, &fkey}) {
          s->start += diff;
          s->end += diff;
        }
        goto replay_sequence;
      }
    }

    // An unbound upper-case or shifted character tries its plain form.
    if (NILP(current_binding) && keytran.start >= t && FIXNUMP(key) && translate_upper_case_key_bindings) {
      // For example an unbound A (65) is tried as a (97), with its other modifiers kept. A set
      // shift bit is removed instead, without changing the letter. The original stays in
      // original_uppercase in case it has to be returned.
      intmax_t k = XFIXNUM(key);
      int ch = int(k & ~intmax_t(CHAR_MODIFIER_MASK));
      lisp_object new_key = Qnil;
      if (k & shift_modifier)
        new_key = make_fixnum(k & ~intmax_t(shift_modifier));
      else if (CHARACTERP(make_fixnum(ch)) && downcase_char(ch) != ch)
        new_key = make_fixnum(downcase_char(ch) | (k & CHAR_MODIFIER_MASK));
      if (!NILP(new_key)) {
        original_uppercase = key;
        original_uppercase_position = t - 1;
        keybuf[t - 1] = new_key;
        mock_input = std::max(t, mock_input);
        shift_translated = true;
        goto replay_sequence;
      }
    }

    // The help character after a prefix that doesn't bind it runs prefix-help-command. The flag
    // keeps the code at the end from replacing that command with the nil binding.
    if (NILP(current_binding) && help_char_p(event_head(key)) && t > 1) {
      read_key_sequence_cmd = Vprefix_help_command;
      binding_is_command = false;
      goto done;
    }

    // The same for shifted function keys, which the other maps see again.
    if (NILP(current_binding) && keytran.start >= t) {
      lisp_object breakdown = parse_modifiers(key);
      int modifiers = CONSP(breakdown) ? int(XFIXNUM(XCAR(XCDR(breakdown)))) : 0;
      int ch = FIXNUMP(key) ? int(XFIXNUM(key) & ~intmax_t(CHAR_MODIFIER_MASK)) : 0;
      bool upper = FIXNUMP(key) && CHARACTERP(make_fixnum(ch)) && downcase_char(ch) != ch;
      if (translate_upper_case_key_bindings && ((modifiers & shift_modifier) || upper)) {
        lisp_object new_key = (modifiers & shift_modifier)
                                  ? apply_modifiers(modifiers & ~shift_modifier, XCAR(breakdown))
                                  : make_fixnum(downcase_char(ch) | modifiers);
        original_uppercase = key;
        original_uppercase_position = t - 1;
        keybuf[t - 1] = new_key;
        mock_input = std::max(t, mock_input);
        keyremap_reset(&fkey, 0);
        keyremap_reset(&keytran, 0);
        shift_translated = true;
        goto replay_sequence;
      }
    }
  }

done:
  if (binding_is_command) read_key_sequence_cmd = current_binding;
  // Remapped before unwinding, in the keymaps of the buffer read in.
  read_key_sequence_remapped =
      SYMBOLP(read_key_sequence_cmd) ? Fcommand_remapping(read_key_sequence_cmd, Qnil, Qnil) : Qnil;
  // read_char delivers this event on its next call, after the sequence that was being typed when
  // the frame changed.
  unread_switch_frame = delayed_switch_frame;
  unbind_to(count, Qnil);

  // Only the last key gets its upper-case or shifted form back, either on request or because the
  // plain form was not bound either. No shift translation is reported then.
  if (t > 0 && original_uppercase_position == t - 1 && (dont_downcase_last || NILP(current_binding))) {
    keybuf[t - 1] = original_uppercase;
    shift_translated = false;
  }
  if (shift_translated) Vthis_command_keys_shift_translated = Qt;
  // A sequence made longer by expansion or translation is returned whole.
  while (t < mock_input) add_command_key(keybuf[t++]);
  echo_update();
  return t;
}

lisp_object read_menu_command() {
  ptrdiff_t count = specpdl_depth();
  // Echoing is turned off for the read, so choosing from a menu doesn't show its keys.
  specbind(Qecho_keystrokes, make_fixnum(0));
  lisp_object keybuf[KEY_SEQUENCE_MAX];
  int i = read_key_sequence(keybuf, Qnil, false, true, true, true, false);
  unbind_to(count, Qnil);
  if (!FRAME_LIVE_P(XFRAME(selected_frame))) Fkill_rerid(Qnil, Qnil);
  // Both an empty sequence and a dismissed menu are reported as t, which tells them apart from a
  // nil binding.
  return i == 0 || i == -1 ? Qt : read_key_sequence_cmd;
}

static lisp_object read_key_sequence_vs(lisp_object prompt, lisp_object continue_echo, lisp_object dont_downcase_last,
                                        lisp_object can_return_switch_frame, lisp_object cmd_loop,
                                        lisp_object disable_text_conversion_p, bool allow_string) {
  if (!NILP(prompt)) CHECK_STRING(prompt);
  maybe_quit();
  ptrdiff_t count = specpdl_depth();
  specbind(Qinput_method_exit_on_first_char, NILP(cmd_loop) ? Qt : Qnil);
  specbind(Qinput_method_use_echo_area, NILP(cmd_loop) ? Qt : Qnil);
  // Without CONTINUE-ECHO the command's keys start afresh. With it the new keys are added after
  // those of the previous sequence.
  if (NILP(continue_echo)) {
    this_command_key_count = 0;
    this_single_command_key_start = 0;
  }
  if (!NILP(symbol_value_or_nil(Qdisplay_hourglass))) cancel_hourglass();
  raw_keybuf_count = 0;
  lisp_object keybuf[KEY_SEQUENCE_MAX];
  int i = read_key_sequence(keybuf, prompt, !NILP(dont_downcase_last), !NILP(can_return_switch_frame), false, false,
                            !NILP(disable_text_conversion_p));
  if (i == -1) {  // a dismissed menu quits
    // Setting the flag and checking it at once turns the dismissal into a quit. If quitting is
    // inhibited, the code goes on and returns an empty sequence.
    Vquit_flag = Qt;
    maybe_quit();
    i = 0;
  }
  // The result is built from KEYBUF as an argument, so it exists before the bindings are undone.
  return unbind_to(count, allow_string ? make_event_array(i, keybuf) : Fvector(i, keybuf));
}

DEFUN("read-key-sequence", Fread_key_sequence, Sread_key_sequence, 1, 6, 0,
      "Read keys until they form a complete key sequence in the active keymaps,\n"
      "and return it.  PROMPT, when non-nil, is shown first.  CONTINUE-ECHO\n"
      "non-nil echoes the keys after those of the previous key.\n"
      "DONT-DOWNCASE-LAST non-nil keeps an unbound upper-case or shifted last key\n"
      "as it is instead of looking it up in lower-case or unshifted form.\n"
      "CAN-RETURN-SWITCH-FRAME non-nil lets a switch-frame event read first be\n"
      "returned.  CMD-LOOP non-nil says the command loop is reading.\n"
      "DISABLE-TEXT-CONVERSION non-nil turns text conversion off meanwhile.\n"
      "The value is a string when every event is a character that fits in\n"
      "one, else a vector.")
(lisp_object prompt, lisp_object continue_echo, lisp_object dont_downcase_last, lisp_object can_return_switch_frame,
 lisp_object cmd_loop, lisp_object disable_text_conversion_p) {
  return read_key_sequence_vs(prompt, continue_echo, dont_downcase_last, can_return_switch_frame, cmd_loop,
                              disable_text_conversion_p, true);
}

DEFUN("read-key-sequence-vector", Fread_key_sequence_vector, Sread_key_sequence_vector, 1, 6, 0,
      "As `read-key-sequence', but the value is a vector in every case.")
(lisp_object prompt, lisp_object continue_echo, lisp_object dont_downcase_last, lisp_object can_return_switch_frame,
 lisp_object cmd_loop, lisp_object disable_text_conversion_p) {
  return read_key_sequence_vs(prompt, continue_echo, dont_downcase_last, can_return_switch_frame, cmd_loop,
                              disable_text_conversion_p, false);
}

DEFUN("this-command-keys", Fthis_command_keys, Sthis_command_keys, 0, 0, 0,
      "Return the keys that ran the current command, as a string or a vector.")
() {
  return make_event_array(this_command_key_count, XVECTOR(this_command_keys)->contents);
}

DEFUN("this-command-keys-vector", Fthis_command_keys_vector, Sthis_command_keys_vector, 0, 0, 0,
      "Return the keys that ran the current command, as a vector.")
() {
  return Fvector(this_command_key_count, XVECTOR(this_command_keys)->contents);
}

DEFUN("this-single-command-keys", Fthis_single_command_keys, Sthis_single_command_keys, 0, 0, 0,
      "Return the keys that ran the current command, as a vector, without\n"
      "those that gave its prefix argument.")
() {
  // clear-this-command-keys sets the count to 0 but leaves the start index alone, so the
  // difference can be negative and is held at 0.
  ptrdiff_t n = std::max<ptrdiff_t>(this_command_key_count - this_single_command_key_start, 0);
  return Fvector(n, XVECTOR(this_command_keys)->contents + this_single_command_key_start);
}

DEFUN("this-single-command-raw-keys", Fthis_single_command_raw_keys, Sthis_single_command_raw_keys, 0, 0, 0,
      "Return, as a vector, the events read for the current command's key\n"
      "sequence before any translation was applied to them.")
() {
  return Fvector(raw_keybuf_count, XVECTOR(raw_keybuf)->contents);
}

DEFUN("clear-this-command-keys", Fclear_this_command_keys, Sclear_this_command_keys, 0, 1, 0,
      "Forget the keys `this-command-keys' would return.  The record of recent\n"
      "input events is emptied too, unless KEEP-RECORD is non-nil.")
(lisp_object keep_record) {
  this_command_key_count = 0;
  if (NILP(keep_record)) clear_recent_keys();
  return Qnil;
}

DEFUN("set--this-command-keys", Fset__this_command_keys, Sset__this_command_keys, 1, 1, 0,
      "Make KEYS, a string, what `this-command-keys' returns.")
(lisp_object keys) {
  CHECK_STRING(keys);
  this_command_key_count = 0;
  this_single_command_key_start = 0;
  ptrdiff_t n = SCHARS(keys);
  for (ptrdiff_t i = 0; i < n; i++) {
    // Only the first character gets this treatment: 248 is the code of x, 120, plus 128. The same
    // code further on is stored as it is.
    intmax_t c = XFIXNUM(Faref(keys, make_fixnum(i)));
    // The meta-x byte stands for M-x.
    add_command_key(make_fixnum(i == 0 && c == 248 ? ('x' | meta_modifier) : c));
  }
  return Qnil;
}

void syms_of_keyboard_keys() {
  // The initial size is no limit, since add_command_key enlarges the vector as needed.
  this_command_keys = make_vector(40, Qnil);
  staticpro(&this_command_keys);
  raw_keybuf = make_vector(KEY_SEQUENCE_MAX, Qnil);
  staticpro(&raw_keybuf);
  read_key_sequence_cmd = read_key_sequence_remapped = Qnil;
  staticpro(&read_key_sequence_cmd);
  staticpro(&read_key_sequence_remapped);
  DEFSYM(Qundefined, "undefined");
  DEFSYM(Qcursor_in_echo_area, "cursor-in-echo-area");
  DEFSYM(Qecho_keystrokes, "echo-keystrokes");
  DEFSYM(Qcurrent_key_remap_sequence, "current-key-remap-sequence");
}
