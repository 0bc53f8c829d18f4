// Keyboards and input: the keyboard records and which one is current, the
// ring of raw input events with its store rule and the terminals' read
// hooks, input blocking and the signal work done at safe points, modifiers
// and event symbols, start-up, and the registration of the whole module.
// The other parts are keyboard-menu, -timers, -events, -read, -loop, -quit.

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
#include "term.h"
#include "terminal.h"
#include "thread.h"
#include "timefns.h"
#include "timespec.h"
#include "window.h"
#include "textconv.h"
#include "xterm.h"

// Carries input from the terminals to the key reader. gobble_input calls the read hook of each
// terminal, the hooks store events in a fixed ring through kbd_buffer_store_buffered_event, and
// kbd_buffer_fetch takes them out in order; a quit character is acted on at once instead of being
// queued. The pending tests look at the ring, selection requests, mouse motion and the queues of
// the keyboard records, and cache their answer in input_pending. Keyboard records form a list,
// with current_kboard and single_kboard deciding whose input counts. Event symbols are split and
// built with their modifiers, and the results are cached as symbol properties. syms_of_keyboard
// must run before init_keyboard, which resets the initial keyboard that the former allocates.
kboard *all_kboards;
kboard *initial_kboard;
kboard *current_kboard;
// While true, input is taken from current_kboard alone: any_kboard_has_data ignores the other
// queues, and a quit typed elsewhere is put aside on its own keyboard.
bool single_kboard;

// Saved keyboards of push_kboard, newest first.
struct kboard_stack_entry {
  // The keyboard that was current before the push. It may have been freed by the time of the pop,
  // so pop_kboard looks for it among the terminals before using it.
  struct kboard *kboard;
  kboard_stack_entry *next;
};
static kboard_stack_entry *kboard_stack;

// Falls back to the initial keyboard rather than aborting, unlike selected_frame_kboard, because
// variable bindings are needed before there is a live frame.
kboard *kboard_for_bindings() {
  if (FRAMEP(selected_frame) && FRAME_LIVE_P(XFRAME(selected_frame))) return FRAME_KBOARD(XFRAME(selected_frame));
  return initial_kboard;  // before the initial frame exists
}

// Nesting of recursive edits: -1 until the first one is entered.
intmax_t command_loop_level = -1;

struct timespec *input_available_clear_time;
// The value is what make_ctrl_char gives for g: 0147 with the bits 0140 cleared is 7.
int quit_char = 7;
sigjmp_buf return_to_command_loop;
bool return_to_command_loop_armed;
// The last answer of get_input_pending. A true value is reused by the detect functions without
// another look, so code that empties the ring has to reset it.
bool input_pending;
bool input_was_pending;
lisp_object internal_last_event_frame;
const bool interrupt_input = false;
lisp_object virtual_core_pointer_name, virtual_core_keyboard_name;
lisp_object unread_switch_frame;  // a switch-frame event put back by the key reader

// "Back to top level" and the note that the top level is re-entered after
// a machine-stack overflow.
lisp_object regular_top_level_message, recover_top_level_message;

// ---- Keyboards --------------------------------------------------------------------

// Every Lisp slot of KB, for initialisation and marking.
template <typename F>
static void for_each_kboard_slot(kboard *kb, F f) {
  // A Lisp slot added to the record must be added here too. Otherwise init_kboard leaves it
  // holding raw memory from xmalloc, and mark_kboards does not keep its value alive.
  for (lisp_object *slot : {&kb->Voverriding_terminal_local_map_, &kb->Vlast_command_, &kb->Vreal_last_command_,
                            &kb->Vkeyboard_translate_table_, &kb->Vlast_repeatable_command_, &kb->Vprefix_arg_,
                            &kb->Vlast_prefix_arg_, &kb->event_queue, &kb->Vdefining_kbd_macro_,
                            &kb->Vlast_kbd_macro_, &kb->Vsystem_key_alist_, &kb->system_key_cache,
                            &kb->Vwindow_system_, &kb->Vlocal_function_key_map_, &kb->Vinput_decode_map_,
                            &kb->Vdefault_minibuffer_frame_, &kb->echo_text, &kb->echo_prompt_text})
    f(slot);
}

// Fills the record but leaves its next link alone, so it can also be used on a keyboard already in
// the list. An old macro buffer has to be freed beforehand, since its pointer is overwritten here.
static void init_kboard(kboard *kb, lisp_object window_system) {
  for_each_kboard_slot(kb, [](lisp_object *slot) { *slot = Qnil; });
  KVAR(kb, Vwindow_system) = window_system;
  KVAR(kb, Vinput_decode_map) = list1(Qkeymap);
  KVAR(kb, Vlocal_function_key_map) = list1(Qkeymap);
  // The shared map becomes the parent, so a binding put there later is seen by the keyboards
  // without being copied. Vfunction_key_map must already hold a keymap.
  Fset_keymap_parent(KVAR(kb, Vlocal_function_key_map), Vfunction_key_map);
  kb->macro_buffer = kb->macro_fill = kb->macro_end = nullptr;
  kb->macro_capacity = 0;
  kb->terminal_count = 0;
  kb->event_queue_has_data = false;
  kb->immediate_echo = false;
}

kboard *allocate_kboard(lisp_object window_system) {
  kboard *kb = static_cast<kboard *>(xmalloc(sizeof *kb));
  init_kboard(kb, window_system);
  // The record joins the list only once it is filled, so a walk of all_kboards does not meet unset
  // slots.
  kb->next = all_kboards;
  all_kboards = kb;
  return kb;
}

static kboard *selected_frame_kboard() {
  if (!FRAMEP(selected_frame) || !FRAME_LIVE_P(XFRAME(selected_frame)) || !FRAME_KBOARD(XFRAME(selected_frame)))
    rerid_abort(__FILE__, __LINE__, "the selected frame has no keyboard");
  return FRAME_KBOARD(XFRAME(selected_frame));
}

void delete_kboard(kboard *kb) {
  // Walks the links rather than the records, so removing the first keyboard needs no case of its
  // own.
  kboard **kbp = &all_kboards;
  while (*kbp != kb) {
    if (!*kbp) rerid_abort(__FILE__, __LINE__, "deleting a keyboard not on the list");
    kbp = &(*kbp)->next;
  }
  *kbp = kb->next;
  // If the deleted keyboard was current, the one of the selected frame takes over and the lock is
  // dropped. That frame must therefore have been moved to another keyboard already, which the
  // abort below checks.
  if (current_kboard == kb && FRAMEP(selected_frame) && FRAME_LIVE_P(XFRAME(selected_frame))) {
    current_kboard = FRAME_KBOARD(XFRAME(selected_frame));
    single_kboard = false;
    if (current_kboard == kb) rerid_abort(__FILE__, __LINE__, "the selected frame is on a deleted keyboard");
  }
  // Bindings of its variables, on every thread, must not write into it later.
  for (lisp_thread *t = all_threads; t; t = t->next)
    for (specpdl_entry *e = t->specpdl_base; e < t->specpdl_top; e++)
      if (e->kind == specpdl_kind::let && e->w3.kb == kb) e->w3.kb = nullptr;
  // The record owns its macro buffer, so both are freed together.
  xfree(kb->macro_buffer);
  xfree(kb);
}

// Saves the current keyboard, not KB, and makes KB current. Calls must be paired with pop_kboard,
// last in first out.
void push_kboard(kboard *kb) {
  auto *p = static_cast<kboard_stack_entry *>(xmalloc(sizeof(kboard_stack_entry)));
  p->next = kboard_stack;
  p->kboard = current_kboard;
  kboard_stack = p;
  current_kboard = kb;
}

void pop_kboard() {
  kboard_stack_entry *p = kboard_stack;
  bool found = false;
  // The saved pointer is only compared, not followed, until a terminal is found that still uses
  // it, because delete_kboard may have freed the record since the push.
  for (terminal *t = terminal_list; t; t = t->next_terminal)
    if (t->kboard_ == p->kboard) {
      current_kboard = p->kboard;
      found = true;
      break;
    }
  if (!found) {
    // Its terminal went away meanwhile.
    current_kboard = selected_frame_kboard();
    single_kboard = false;
  }
  kboard_stack = p->next;
  xfree(p);
}

// Unwind handler of temporarily_switch_to_single_kboard. The push happened only if the lock was
// already held, so the pop is made only in that case.
static void restore_kboard_configuration(int was_locked) {
  single_kboard = was_locked;
  if (was_locked) {
    kboard *prev = current_kboard;
    pop_kboard();
    // pop_kboard clears the lock when the saved terminal is gone, and then a different keyboard is
    // expected. With the lock still on, a change means that pushes and pops got out of step.
    if (single_kboard && current_kboard != prev)
      rerid_abort(__FILE__, __LINE__, "the locked keyboard changed");
  }
}

// Locks input to the keyboard of F, or to the current one if F is null, until the caller unwinds.
// If a lock is held already, an F on another keyboard is an error. If not, current_kboard moves to
// that of F, and the unwinding restores only the lock, not the earlier keyboard.
void temporarily_switch_to_single_kboard(frame *f) {
  bool was_locked = single_kboard;
  if (was_locked) {
    if (f && FRAME_KBOARD(f) != current_kboard)
      error("Terminal %d is locked, cannot read from it", int(f->terminal_->id));
    push_kboard(current_kboard);
  } else if (f)
    current_kboard = FRAME_KBOARD(f);
  single_kboard = true;
  record_unwind_protect_int(restore_kboard_configuration, was_locked);
}

// Losing a keyboard other than the current one leaves the lock as it is.
void not_single_kboard_state(kboard *kb) {
  if (kb == current_kboard) single_kboard = false;
}

// ---- The input ring ---------------------------------------------------------------

static input_event kbd_buffer[KBD_BUFFER_SIZE];
// Equal pointers mean an empty ring. The store side stops one slot short of the fetch pointer, as
// a full ring would otherwise look empty, so at most KBD_BUFFER_SIZE - 1 events fit.
input_event *kbd_fetch_ptr = kbd_buffer;
input_event *kbd_store_ptr = kbd_buffer;

void (*x_handle_selection_event_hook)(const input_event *event);
bool (*x_detect_pending_selection_requests_hook)();
void (*x_handle_pending_selection_requests_hook)();

input_event *next_kbd_event(input_event *ptr) {
  return ptr == kbd_buffer + KBD_BUFFER_SIZE - 1 ? kbd_buffer : ptr + 1;
}

int kbd_buffer_nr_stored() {
  // The difference is negative once the store pointer has wrapped. In a ring of 8 with fetch at 6
  // and store at 2, it is -4, and adding 8 gives the 4 slots 6, 7, 0 and 1. Cancelled slots are
  // counted as well.
  ptrdiff_t n = kbd_store_ptr - kbd_fetch_ptr;
  return int(n < 0 ? n + KBD_BUFFER_SIZE : n);
}

// The slot N places after the fetch pointer, 0 being the next to be read. N is not compared with
// the number stored, so the caller must keep it below kbd_buffer_nr_stored.
input_event *kbd_buffer_queued(int n) {
  ptrdiff_t i = (kbd_fetch_ptr - kbd_buffer) + n;
  return kbd_buffer + i % KBD_BUFFER_SIZE;
}

// These two kinds are treated apart throughout: they belong to no keyboard, their fields are not
// marked as Lisp objects, and process_special_events takes them out of the ring early.
static bool selection_event_p(const input_event *e) {
  return e->kind == selection_request || e->kind == selection_clear;
}

int make_ctrl_char(int c) {
  if (c >= 0200) return c | ctrl_modifier;  // modifier bits or a non-ASCII code
  int upper = c & ~0177;
  c &= 0177;
  // Codes from @ to _ become control codes: @ gives 0, and A gives 1 with the shift bit added to
  // keep it distinct from a, which gives plain 1. Other printing characters have no control code
  // and get the control bit instead, as ? does. A code below space is already a control code and
  // stays as it is.
  if (c >= 0100 && c < 0140) {
    int oc = c;
    c &= ~0140;
    if (oc >= 'A' && oc <= 'Z') c |= shift_modifier;
  } else if (c >= 'a' && c <= 'z')
    c &= ~0140;
  else if (c >= ' ')
    c |= ctrl_modifier;
  return c | (upper & ~ctrl_modifier);
}

// ---- Storing, pending and reading input ---------------------------------------

void keys_of_keyboard() {
  static const char *const bindings[][2] = {
      {"delete-frame", "handle-delete-frame"},      {"ns-put-working-text", "ns-put-working-text"},
      {"ns-unput-working-text", "ns-unput-working-text"}, {"iconify-frame", "ignore"},
      {"make-frame-visible", "ignore"},             {"save-session", "handle-save-session"},
      {"thread-event", "thread-handle-event"},      {"config-changed-event", "ignore"},
      {"focus-in", "handle-focus-in"},              {"focus-out", "handle-focus-out"},
      {"move-frame", "handle-move-frame"}};
  // Vspecial_event_map must already hold a keymap, which syms_of_keyboard gives it.
  for (const auto &b : bindings) initial_define_lispy_key(Vspecial_event_map, b[0], b[1]);
}

// The frame of EVENT: a window's frame, or the car of a cons.
lisp_object event_frame(const input_event *event) {
  // The cons is opened first, so a window in its car is still turned into its frame. The result
  // may be something other than a frame, or a dead one, and callers have to test for that.
  lisp_object obj = event->frame_or_window;
  if (CONSP(obj)) obj = XCAR(obj);
  if (WINDOWP(obj)) obj = XWINDOW(obj)->frame;
  return obj;
}

// Null is an ordinary answer here: selection events, events without a frame and events of a dead
// frame have no keyboard.
kboard *event_to_kboard(const input_event *event) {
  if (selection_event_p(event)) return nullptr;
  lisp_object obj = event_frame(event);
  if (!FRAMEP(obj)) return nullptr;
  frame *f = XFRAME(obj);
  return FRAME_LIVE_P(f) ? FRAME_KBOARD(f) : nullptr;
}

// The symbol of `while-no-input-ignore-events' naming KIND, or nil.
static lisp_object ignorable_kind_symbol(int kind) {
  // Only the kinds listed here can be ignored. Anything else yields nil, which is_ignored_event
  // takes as not ignorable whatever the user variable holds.
  switch (kind) {
    case selection_request: return Qselection_request;
    case iconify: return Qiconify_frame;
    case deiconify: return Qmake_frame_visible;
    case help_echo: return Qhelp_echo;
    case focus_in: return Qfocus_in;
    case focus_out: return Qfocus_out;
    default: return Qnil;
  }
}

static bool is_ignored_event(const input_event *event) {
  lisp_object sym = ignorable_kind_symbol(event->kind);
  return !NILP(sym) && !NILP(Fmemq(sym, Vwhile_no_input_ignore_events));
}

// A quit character typed while another keyboard is locked waits on its own
// keyboard, and that keyboard's queued events are cancelled.
static void queue_quit_on_locked_out_kboard(kboard *kb, const input_event *event, int c) {
  // The queue is replaced, not extended: whatever waited there is dropped, and the reader gets a
  // switch to the event's frame followed by the quit character.
  kb->event_queue = list2(list2(Qswitch_frame, event_frame(event)), make_fixnum(c));
  kb->event_queue_has_data = true;
  for (input_event *sp = kbd_fetch_ptr; sp != kbd_store_ptr; sp = next_kbd_event(sp))
    if (event_to_kboard(sp) == kb) {
      // The slots stay in the ring as empty events, because closing the gaps would mean moving the
      // others. Readers skip them, and clearing the Lisp fields lets their objects be collected.
      sp->kind = no_event;
      sp->frame_or_window = sp->arg = Qnil;
    }
}

// Stores EVENT in the ring, except for a quit character, which has three ways out: the queue of
// its own locked-out keyboard, HOLD_QUIT if given, or handle_interrupt at once.
void kbd_buffer_store_buffered_event(const input_event *event, input_event *hold_quit) {
  if (event->kind == no_event) rerid_abort(__FILE__, __LINE__, "storing an empty event");
  // Once a quit is held, whatever the same read delivers after it is thrown away.
  if (hold_quit && hold_quit->kind != no_event) return;
  if (event->kind == ascii_keystroke) {
    // The character is rebuilt so that both ways of sending a quit match: a raw 7, and the letter
    // g with the control modifier, which make_ctrl_char turns into 7. Meta and the like are kept
    // in, so the same key with Meta is no quit.
    int c = event->code & 0377;
    if (event->modifiers & ctrl_modifier) c = make_ctrl_char(c);
    c |= int(event->modifiers & (meta_modifier | alt_modifier | hyper_modifier | super_modifier));
    if (c == quit_char) {
      kboard *kb = event_to_kboard(event);
      if (single_kboard && kb && kb != current_kboard) {
        queue_quit_on_locked_out_kboard(kb, event, c);
        return;
      }
      // A read hook is still running when it passes HOLD_QUIT, so the interrupt waits until
      // gobble_input stores the held event after the hook has returned.
      if (hold_quit) {
        *hold_quit = *event;
        return;
      }
      lisp_object f = event_frame(event);
      // A frame may hand its keyboard focus to another, and then the event is credited to that
      // one.
      if (FRAMEP(f) && FRAMEP(XFRAME(f)->focus_frame)) f = XFRAME(f)->focus_frame;
      internal_last_event_frame = f;
      Vlast_event_frame = f;
      handle_interrupt(false);
      return;
    }
  }
  // If advancing would reach the fetch pointer the ring is full, and the new event is dropped
  // while the older ones stay.
  input_event *next = next_kbd_event(kbd_store_ptr);
  if (next != kbd_fetch_ptr) {
    *kbd_store_ptr = *event;
    kbd_store_ptr = next;
    // Input is put on hold above half full and let go by kbd_buffer_fetch below a quarter, so a
    // level hovering around one mark does not switch it back and forth. Testing the hold first
    // makes sure that stop_polling is called once per hold, to be matched by one start_polling.
    if (kbd_buffer_nr_stored() > KBD_BUFFER_SIZE / 2 && !kbd_on_hold_p()) {
      hold_keyboard_input();
      stop_polling();
    }
  }
  // A dropped event still interrupts `while-no-input'.
  if (!NILP(Vthrow_on_input) && !is_ignored_event(event)) Vquit_flag = Vthrow_on_input;
}

void kbd_buffer_store_event(const input_event *event) { kbd_buffer_store_buffered_event(event, nullptr); }

// Copies the oldest real event to *EVENT and returns true, or returns false and leaves *EVENT
// untouched if only cancelled slots were left. It does not wait.
bool kbd_buffer_fetch(input_event *event) {
  while (kbd_fetch_ptr != kbd_store_ptr) {
    input_event *e = kbd_fetch_ptr;
    kbd_fetch_ptr = next_kbd_event(kbd_fetch_ptr);
    if (e->kind == no_event) continue;
    *event = *e;
    // The count is taken after the slot was released, so this event is no longer part of it.
    if (kbd_on_hold_p() && kbd_buffer_nr_stored() < KBD_BUFFER_SIZE / 4) {
      unhold_keyboard_input();
      start_polling();
    }
    return true;
  }
  return false;
}

// Moves the fetch pointer over cancelled slots for good, so a true answer means that a real event
// is next.
bool kbd_buffer_events_waiting() {
  while (kbd_fetch_ptr != kbd_store_ptr && kbd_fetch_ptr->kind == no_event)
    kbd_fetch_ptr = next_kbd_event(kbd_fetch_ptr);
  return kbd_fetch_ptr != kbd_store_ptr;
}

// The test relies on the event kinds from mouse_click to horizontal_scroll_bar_click being
// declared side by side. A kind put between them would be discarded too.
void discard_mouse_events() {
  for (input_event *sp = kbd_fetch_ptr; sp != kbd_store_ptr; sp = next_kbd_event(sp))
    if (sp->kind >= mouse_click && sp->kind <= horizontal_scroll_bar_click) sp->kind = no_event;
}

static bool any_kboard_has_data() {
  if (single_kboard) return current_kboard->event_queue_has_data;
  for (kboard *kb = all_kboards; kb; kb = kb->next)
    if (kb->event_queue_has_data) return true;
  return false;
}

bool readable_events(int flags) {
  // Timers go first, since what they run may itself add input, which the tests below then see.
  if (flags & READABLE_EVENTS_DO_TIMERS_NOW) timer_check();
  if (kbd_fetch_ptr != kbd_store_ptr) {
    // Without a filter a ring that is not empty is answer enough, and its slots are not looked at.
    if (!(flags & (READABLE_EVENTS_FILTER_EVENTS | READABLE_EVENTS_IGNORE_SQUEEZABLES))) return true;
    for (input_event *e = kbd_fetch_ptr; e != kbd_store_ptr; e = next_kbd_event(e)) {
      if (e->kind == no_event) continue;
      // The user option chooses the rule: the list in while-no-input-ignore-events when it is on,
      // otherwise just the two focus kinds.
      bool ignorable = input_pending_p_filter_events ? is_ignored_event(e)
                                                             : e->kind == focus_in || e->kind == focus_out;
      bool squeezable = (e->kind == scroll_bar_click || e->kind == horizontal_scroll_bar_click) &&
                        e->part == 2 && e->modifiers == 0;
      if ((!(flags & READABLE_EVENTS_FILTER_EVENTS) || !ignorable) &&
          (!(flags & READABLE_EVENTS_IGNORE_SQUEEZABLES) || !squeezable))
        return true;
    }
  }
  // The hook pointers may be null, in which case there are no selection requests to ask about.
  if (x_detect_pending_selection_requests_hook && x_detect_pending_selection_requests_hook()) return true;
  if (detect_conversion_events()) return true;
  // Mouse motion counts as squeezable, so a caller that ignores squeezable events does not see it.
  if (!(flags & READABLE_EVENTS_IGNORE_SQUEEZABLES) && some_mouse_moved()) return true;
  return any_kboard_has_data();
}

bool get_input_pending(int flags) {
  // A pending quit counts as input, so that waiting code returns and lets it take effect.
  if (!NILP(Vquit_flag)) return input_pending = true;
  input_pending = readable_events(flags);
  if (!input_pending) {
    // The terminals are read only if nothing was found yet, which spares system calls while events
    // are queued. The second test uses the same flags, so with the timer flag set timers may be
    // checked twice.
    gobble_input();
    input_pending = !NILP(Vquit_flag) || readable_events(flags);
  }
  return input_pending;
}

// A cached true is believed, while a cached false leads to a fresh look.
bool detect_input_pending() { return input_pending || get_input_pending(0); }

bool detect_input_pending_ignore_squeezables() {
  return input_pending || get_input_pending(READABLE_EVENTS_IGNORE_SQUEEZABLES);
}

// With input already known to be pending, no timers are run and so nothing is redisplayed.
bool detect_input_pending_run_timers(bool do_display) {
  unsigned old_timers_run = timers_run;
  if (!input_pending) get_input_pending(READABLE_EVENTS_DO_TIMERS_NOW);
  if (old_timers_run != timers_run && do_display) redisplay_preserve_echo_area(8);
  return input_pending;
}

void swallow_events(bool do_display) {
  process_special_events();
  unsigned old_timers_run = timers_run;
  get_input_pending(READABLE_EVENTS_DO_TIMERS_NOW);
  // Waiting input suppresses the redisplay.
  if (!input_pending && timers_run != old_timers_run && do_display) redisplay_preserve_echo_area(7);
}

// Events put back by Lisp live in these variables, not in the ring, so readable_events does not
// see them.
bool requeued_command_events_pending_p() { return CONSP(Vunread_command_events); }

bool requeued_events_pending_p() {
  return requeued_command_events_pending_p() || !NILP(Vunread_post_input_method_events) ||
         !NILP(Vunread_input_method_events);
}

// Takes selection events out of the middle of the ring and hands them to the hook, keeping the
// others in order.
void process_special_events() {
  for (input_event *event = kbd_fetch_ptr; event != kbd_store_ptr; event = next_kbd_event(event)) {
    if (!selection_event_p(event)) continue;
    input_event copy = *event;
    // Close the gap: every slot from the fetch end moves one towards EVENT.
    if (event >= kbd_fetch_ptr) {
      // With A, B and the selection event in slots 3, 4 and 5, A and B move to 4 and 5 and the
      // fetch pointer goes to 4. EVENT then holds B, which was looked at already, so the loop can
      // go on from there.
      std::memmove(kbd_fetch_ptr + 1, kbd_fetch_ptr, size_t(event - kbd_fetch_ptr) * sizeof *event);
    } else {
      // The stretch wraps round the end, so it moves in three steps, nearest to EVENT first: the
      // slots at the start move up, the last slot goes to slot 0, and the tail moves up into the
      // place left free. In another order a slot would be overwritten before it was copied.
      std::memmove(kbd_buffer + 1, kbd_buffer, size_t(event - kbd_buffer) * sizeof *event);
      kbd_buffer[0] = kbd_buffer[KBD_BUFFER_SIZE - 1];
      std::memmove(kbd_fetch_ptr + 1, kbd_fetch_ptr,
                   size_t(kbd_buffer + KBD_BUFFER_SIZE - 1 - kbd_fetch_ptr) * sizeof *event);
    }
    kbd_fetch_ptr = next_kbd_event(kbd_fetch_ptr);
    // The event taken out may have been the only one, so the cached answer is worked out again
    // before the handler runs.
    input_pending = readable_events(0);
    // The slot is gone before the handler runs, so a nested swallow cannot see it.
    if (x_handle_selection_event_hook) x_handle_selection_event_hook(&copy);
  }
}

// Passes STUFF and a newline, if it is a string, and then the queued keystrokes to stuff_char.
// Other queued events are lost, as the ring is empty afterwards.
void stuff_buffered_input(lisp_object stuff) {
  if (STRINGP(stuff)) {
    for (ptrdiff_t i = 0; i < SBYTES(stuff); i++) stuff_char(char(SREF(stuff, i)));
    stuff_char('\n');
  }
  for (; kbd_fetch_ptr != kbd_store_ptr; kbd_fetch_ptr = next_kbd_event(kbd_fetch_ptr)) {
    if (kbd_fetch_ptr->kind == ascii_keystroke) stuff_char(char(kbd_fetch_ptr->code));
    kbd_fetch_ptr->kind = no_event;
  }
  input_pending = false;
}

void set_waiting_for_input(struct timespec *time) {
  // The wait is announced before the quit flag is tested, so a quit flagged before the wait began
  // is still caught here and does not sleep through it.
  input_available_clear_time = time;
  current_thread->waiting_for_input = true;
  // Outside read_char's waits a pending quit waits for the next safe point,
  // where inhibit-quit is honoured.
  if (!NILP(Vquit_flag) && current_thread->getcjmp_armed) quit_throw_to_read_char(false);
}

void clear_waiting_for_input() {
  current_thread->waiting_for_input = false;
  input_available_clear_time = nullptr;
}

// Returns the byte as 0 to 255, so that -1 can stand for end of file as well as for a failed read.
int read_stdin() {
  unsigned char c;
  return read(STDIN_FILENO, &c, 1) == 1 ? c : -1;
}

void write_stdout(const char *text) {
  size_t n = std::strlen(text);
  while (n > 0) {
    // A write may take only part of the text, so the loop goes on from where it stopped. An
    // interrupted call is repeated, and after another error the rest is silently given up.
    ssize_t w = write(STDOUT_FILENO, text, n);
    if (w <= 0) {
      if (w < 0 && errno == EINTR) continue;
      return;
    }
    text += w;
    n -= size_t(w);
  }
}

// Returns the number of bytes read, 0 if there is nothing to do, -1 after an error that may pass,
// and -2 when the terminal is to be given up. gobble_input acts on these values and calls again as
// long as bytes come.
int tty_read_avail_input(terminal *t, input_event *hold_quit) {
  // One slot of the ring always stays empty, so it is not counted as free.
  int free_slots = KBD_BUFFER_SIZE - 1 - kbd_buffer_nr_stored();
  if (kbd_on_hold_p() || free_slots <= 0 || !t->name) return 0;
  if (!terminal_is_text(t)) rerid_abort(__FILE__, __LINE__, "a text read hook on another terminal");
  tty *tty_rec = static_cast<tty *>(t->display_info);
  int fd = tty_rec ? tty_input_fd(tty_rec) : -1;
  if (fd < 0 || keyboard_descriptor_idle_p(fd)) return 0;
  int waiting;
  // The descriptor can no longer be asked how much is waiting. That is taken as a lost terminal,
  // except in batch use.
  if (ioctl(fd, FIONREAD, &waiting) != 0) return noninteractive ? 0 : -2;
  if (waiting <= 0) return 0;
  unsigned char cbuf[KBD_BUFFER_SIZE - 1];
  // No more is read than the ring can take, so the remainder stays with the terminal instead of
  // being dropped by the store function.
  int want = waiting < free_slots ? waiting : free_slots;
  ptrdiff_t nread = rerid_read(fd, cbuf, want);
  if (nread < 0) return errno == EIO ? -2 : -1;
  if (nread == 0) return 0;
  int meta = tty_meta_mode(tty_rec);
  lisp_object top = tty_top_frame(t);
  for (ptrdiff_t i = 0; i < nread; i++) {
    input_event buf;
    clear_input_event(&buf);
    buf.kind = ascii_keystroke;
    buf.device = Qt;
    unsigned b = cbuf[i];
    // In mode 1 the eighth bit means Meta: byte 0xE1 becomes a with the meta modifier. In mode 0
    // the bit is just cleared, giving plain a, and in higher modes the code stays 0xE1.
    if (meta == 1 && (b & 0x80)) buf.modifiers = meta_modifier;
    if (meta < 2) b &= ~0x80u;
    buf.code = b;
    buf.frame_or_window = top;
    buf.arg = Qnil;
    kbd_buffer_store_buffered_event(&buf, hold_quit);
    // The rest of this read is discarded after a quit.
    if (int(buf.code) == quit_char) break;
  }
  // The full count is returned even if a quit cut the loop short, because those bytes have left
  // the terminal.
  return int(nread);
}

// Reads from the terminals into the ring until they have no more to give. The result is the total
// read, or -1 if an error occurred and nothing was read at all.
int gobble_input() {
  int nread = 0;
  bool err = false;
  store_user_signal_events();
  terminal *next;
  for (terminal *t = terminal_list; t; t = next) {
    next = t->next_terminal;  // the hook may delete T
    if (!t->read_socket_hook) continue;
    // While input is blocked the hooks must not run. Raising the flag again makes the work happen
    // at a later safe point.
    if (input_blocked_p()) {
      pending_signals = true;
      break;
    }
    // Each terminal has its own held quit, so a quit on one does not discard the events of the
    // next.
    input_event hold_quit;
    clear_input_event(&hold_quit);
    hold_quit.device = Qt;
    auto hook = reinterpret_cast<int (*)(terminal *, input_event *)>(t->read_socket_hook);
    int n = 0, nr;
    while ((nr = hook(t, &hold_quit)) > 0) n += nr;
    if (nr == -1)
      err = true;
    else if (nr == -2) {
      // When the only terminal is gone there is no one left to talk to, so the program ends as on
      // a hangup. Otherwise just this terminal is deleted, and the loop goes on with the link
      // saved earlier.
      if (terminal_list == t && !t->next_terminal) terminate_due_to_signal(SIGHUP, 10);
      Fdelete_terminal(make_lisp_terminal(t), Qnoolisp);
    }
    if (nr == 0) {  // typing has stopped: a pointer hidden by it shows again
      lisp_object tail, frame;
      FOR_EACH_FRAME(tail, frame) if (XFRAME(frame)->terminal_ == t) frame_make_pointer_visible(XFRAME(frame));
    }
    // Stored without a place to hold it, the quit now takes effect, as the hook has finished its
    // work.
    if (hold_quit.kind != no_event) kbd_buffer_store_event(&hold_quit);
    nread += n;
  }
  return nread == 0 && err ? -1 : nread;
}

void swallow_terminal_events(bool do_display) {
  // Nobody may be fetching the ring during such a wait (batch use, a long
  // command): its events must not keep window-manager and selection events
  // unread until the next poll.  An empty ring is read by the test below.
  if (!kbd_on_hold_p() && readable_events(0)) gobble_input();
  // The ring itself is not consumed here: swallow_events handles selection events and timers and
  // leaves keystrokes for whoever reads next.
  if (detect_input_pending()) swallow_events(do_display);
}

bool terminal_input_queued_p() { return x_events_queued_p(); }

void process_pending_signals() {
  // Cleared before the work, not after, so that a request raised meanwhile is kept. That includes
  // the one gobble_input makes itself when it finds input blocked.
  pending_signals = false;
  while (gobble_input() > 0) continue;
  do_pending_atimers();
}

DEFUN("input-pending-p", Finput_pending_p, Sinput_pending_p, 0, 1, 0,
      "Return t if input may be waiting to be read, nil if certainly none is.\n"
      "CHECK-TIMERS non-nil first runs the timers that are due.")
(lisp_object check_timers) {
  // Events put back by Lisp settle the matter without a look at the terminals.
  if (requeued_events_pending_p()) return Qt;
  process_special_events();
  return get_input_pending(READABLE_EVENTS_FILTER_EVENTS | (NILP(check_timers) ? 0 : READABLE_EVENTS_DO_TIMERS_NOW))
             ? Qt
             : Qnil;
}

DEFUN("discard-input", Fdiscard_input, Sdiscard_input, 0, 0, 0,
      "Throw away the input not read yet, and stop defining a keyboard macro.")
() {
  // A macro under definition would lack the input thrown away here, so its definition is ended
  // first.
  if (!NILP(KVAR(current_kboard, Vdefining_kbd_macro))) {
    Fcancel_kbd_macro_events();
    end_kbd_macro();
  }
  Vunread_command_events = Qnil;
  discard_tty_input();
  // Empties the ring by moving the fetch pointer up. The slots keep their old contents, which
  // mark_kboards no longer visits.
  kbd_fetch_ptr = kbd_store_ptr;
  input_pending = false;
  return Qnil;
}

// ---- Modifiers and event symbols ------------------------------------------------

// Names of the modifier bits by bit number; slots 6-21 are the character code.
static const char *const modifier_names[28] = {
    "up", "down", "drag", "click", "double", "triple", nullptr, nullptr, nullptr, nullptr,
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    nullptr, nullptr, "alt", "super", "hyper", "shift", "control", "meta"};
static lisp_object modifier_symbols;  // the interned symbols of modifier_names

// The modifier bits of SYMBOL's name prefixes; *MODIFIER_END gets the byte
// where the base name starts.
static int parse_modifiers_uncached(lisp_object symbol, ptrdiff_t *modifier_end) {
  lisp_object name = SYMBOL_NAME(symbol);
  const unsigned char *p = SDATA(name);
  ptrdiff_t len = SBYTES(name), i = 0;
  int bits = 0;
  // ROOM is the length of the word plus one for the dash after it. The result is the index just
  // past the word, and 0 means no match, which cannot be mistaken for an index as the words are
  // not empty.
  auto word_at = [&](const char *word, ptrdiff_t room) {
    ptrdiff_t n = ptrdiff_t(std::strlen(word));
    return i + room <= len && std::memcmp(p + i, word, size_t(n)) == 0 ? i + n : ptrdiff_t(0);
  };
  // The loop stops before the last byte, so a name of one letter such as C is a base and not a
  // modifier.
  while (i < len - 1) {
    int this_mod = 0;
    ptrdiff_t this_end = 0;
    switch (p[i]) {
      case 'A': this_mod = alt_modifier; this_end = i + 1; break;
      case 'C': this_mod = ctrl_modifier; this_end = i + 1; break;
      case 'H': this_mod = hyper_modifier; this_end = i + 1; break;
      case 'M': this_mod = meta_modifier; this_end = i + 1; break;
      case 'S': this_mod = shift_modifier; this_end = i + 1; break;
      case 's': this_mod = super_modifier; this_end = i + 1; break;
      case 'd':
        if ((this_end = word_at("drag", 5))) this_mod = drag_modifier;
        else if ((this_end = word_at("down", 5))) this_mod = down_modifier;
        else if ((this_end = word_at("double", 7))) this_mod = double_modifier;
        break;
      case 't':
        if ((this_end = word_at("triple", 7))) this_mod = triple_modifier;
        break;
      case 'u':
        if ((this_end = word_at("up", 3))) this_mod = up_modifier;
        break;
      default: break;
    }
    // A letter counts only with a dash right after it, so Meta is a base name while M-x has a
    // prefix. For C-M-mouse-1 the index goes 0, 2, 4, and the base mouse-1 then adds the click
    // bit.
    if (!this_mod || this_end >= len || p[this_end] != '-') break;  // not a prefix: the base starts here
    bits |= this_mod;
    i = this_end + 1;
  }
  // A plain mouse button or wheel event is a click.
  if (!(bits & (down_modifier | drag_modifier | double_modifier | triple_modifier)) && len - i == 7 &&
      std::memcmp(p + i, "mouse-", 6) == 0 && p[i + 6] >= '0' && p[i + 6] <= '9')
    bits |= click_modifier;
  // Unlike for the buttons, the down and drag bits do not prevent the click bit here, and whatever
  // follows the dash may be of any length.
  if (!(bits & (double_modifier | triple_modifier)) && len - i > 6 && std::memcmp(p + i, "wheel-", 6) == 0)
    bits |= click_modifier;
  *modifier_end = i;
  return bits;
}

// The symbol named by BASE's name with the prefixes of MODIFIERS, interned.
static lisp_object apply_modifiers_uncached(int modifiers, lisp_object base) {
  // The order of this table fixes the one spelling of a combination, whatever order it was typed
  // in. Click has no entry, so it does not show in the name.
  static const struct { int bit; const char *prefix; } order[] = {
      {alt_modifier, "A-"},     {ctrl_modifier, "C-"},       {hyper_modifier, "H-"},
      {meta_modifier, "M-"},    {shift_modifier, "S-"},      {super_modifier, "s-"},
      {double_modifier, "double-"}, {triple_modifier, "triple-"}, {up_modifier, "up-"},
      {down_modifier, "down-"}, {drag_modifier, "drag-"}};
  // All the prefixes together take 39 bytes, so the array has room for any combination. A longer
  // table needs a new sum.
  char prefix[64];
  ptrdiff_t n = 0;
  for (const auto &o : order)
    if (modifiers & o.bit) {
      size_t l = std::strlen(o.prefix);
      std::memcpy(prefix + n, o.prefix, l);
      n += ptrdiff_t(l);
    }
  lisp_object name = SYMBOL_NAME(base);
  // The name may hold NUL bytes: it is joined as a Lisp string, not a C string.
  lisp_object new_name = concat2(make_unibyte_string(prefix, n), name);
  return Fintern(new_name, Qnil);
}

// The modifier symbols of BITS, highest bit first.
static lisp_object lispy_modifier_list(int bits) {
  lisp_object list = Qnil;
  // Consing from the lowest bit upwards leaves the highest in front.
  for (int i = 0; i < 28; i++)
    if ((bits & (1 << i)) && !NILP(AREF(modifier_symbols, i))) list = Fcons(AREF(modifier_symbols, i), list);
  return list;
}

// Returns a list of base and modifier bits, or nil for something that is neither a number nor a
// symbol. For a symbol the result is kept as a property, so a name is taken apart once and later
// calls share the same list, which callers must not change.
lisp_object parse_modifiers(lisp_object event) {
  if (FIXNUMP(event)) return list2(make_fixnum(XFIXNUM(event) & MAX_CHAR), make_fixnum(XFIXNUM(event) & CHAR_MODIFIER_MASK));
  if (!SYMBOLP(event)) return Qnil;
  lisp_object cached = Fget(event, Qevent_symbol_element_mask);
  if (CONSP(cached)) return cached;
  ptrdiff_t end;
  int bits = parse_modifiers_uncached(event, &end);
  // The prefixes are ASCII, so the byte offset is a character offset too.
  lisp_object base = Fintern(Fsubstring(SYMBOL_NAME(event), make_fixnum(end), Qnil), Qnil);
  lisp_object mask = list2(base, make_fixnum(bits));
  // Two forms are stored: the base with the bits as a number for this module, and the base
  // followed by modifier symbols, which internal-event-symbol-parse-modifiers returns to Lisp.
  Fput(event, Qevent_symbol_element_mask, mask);
  Fput(event, Qevent_symbol_elements, Fcons(base, lispy_modifier_list(bits)));
  return mask;
}

// Numbers just get the bits added. For a symbol, the combined symbols are kept in an alist on the
// base, keyed by the bits without click, so each combination is built once per base.
lisp_object apply_modifiers(int bits, lisp_object base) {
  if (FIXNUMP(base)) return make_fixnum(XFIXNUM(base) | bits);
  int key = bits & ~click_modifier;  // a click is the absence of the others
  lisp_object cache = Fget(base, Qmodifier_cache);
  lisp_object entry = assq_no_quit(make_fixnum(key), cache);
  lisp_object symbol;
  if (CONSP(entry)) {
    symbol = XCDR(entry);
  } else {
    symbol = apply_modifiers_uncached(key, base);
    Fput(base, Qmodifier_cache, Fcons(Fcons(make_fixnum(key), symbol), cache));
  }
  // A new symbol such as C-mouse-1 takes over the event kind of its base, so that it is handled
  // alike. A kind set on it earlier is left alone.
  if (NILP(Fget(symbol, Qevent_kind))) {
    lisp_object kind = Fget(base, Qevent_kind);
    if (!NILP(kind)) Fput(symbol, Qevent_kind, kind);
  }
  return symbol;
}

int parse_solitary_modifier(lisp_object symbol) {
  if (!SYMBOLP(symbol)) return 0;
  static const struct { const char *name; int bit; } names[] = {
      {"A", alt_modifier},       {"alt", alt_modifier},         {"C", ctrl_modifier},
      {"ctrl", ctrl_modifier},   {"control", ctrl_modifier},    {"H", hyper_modifier},
      {"hyper", hyper_modifier}, {"M", meta_modifier},          {"meta", meta_modifier},
      {"S", shift_modifier},     {"shift", shift_modifier},     {"s", super_modifier},
      {"super", super_modifier}, {"click", click_modifier},     {"drag", drag_modifier},
      {"down", down_modifier},   {"double", double_modifier},   {"triple", triple_modifier},
      {"up", up_modifier}};
  // The whole name must match, unlike in the prefix parser. Lengths are compared first, because a
  // Lisp name may hold NUL bytes and has to be compared by count.
  lisp_object name = SYMBOL_NAME(symbol);
  for (const auto &n : names)
    if (SBYTES(name) == ptrdiff_t(std::strlen(n.name)) && std::memcmp(SDATA(name), n.name, size_t(SBYTES(name))) == 0)
      return n.bit;
  return 0;
}

// Parsing and rebuilding gives the canonical spelling: M-C-f comes back as C-M-f. The argument
// must be a symbol or a number, since other values parse to nil.
lisp_object reorder_modifiers(lisp_object symbol) {
  lisp_object parsed = parse_modifiers(symbol);
  return apply_modifiers(int(XFIXNUM(XCAR(XCDR(parsed)))), XCAR(parsed));
}

// Gives the event symbol for code INDEX with MODIFIERS. The plain symbol is looked up in *CACHE
// and, when missing, named from the alist, the stem, or the table, with the keysym name and key-N
// as fallbacks. An index outside the table yields nil.
lisp_object modify_event_symbol(ptrdiff_t index, int modifiers, lisp_object kind, lisp_object name_alist_or_stem,
                                const char *const *name_table, lisp_object *cache, ptrdiff_t table_size) {
  if (index < 0 || index >= table_size) return Qnil;
  lisp_object key = make_fixnum(index & 0xFFFFFF);
  lisp_object value;
  // A cache that is already an alist stays one and is searched by key. Otherwise it is a vector
  // indexed by code, and one of another size is thrown away and rebuilt.
  if (CONSP(*cache)) {
    value = Fcdr(assq_no_quit(key, *cache));
  } else {
    if (!VECTORP(*cache) || ASIZE(*cache) != table_size) *cache = make_vector(table_size, Qnil);
    value = AREF(*cache, index);
  }
  if (NILP(value)) {
    if (CONSP(name_alist_or_stem)) {
      value = Fcdr(assq_no_quit(key, name_alist_or_stem));
    } else if (STRINGP(name_alist_or_stem)) {
      char suffix[32];
      // Numbering starts at 1 in the name: index 0 with the stem mouse gives mouse-1.
      int n = std::snprintf(suffix, sizeof suffix, "-%td", (index & 0xFFFFFF) + 1);
      value = Fintern(concat2(name_alist_or_stem, make_unibyte_string(suffix, n)), Qnil);
    } else if (name_table && name_table[index]) {
      value = intern(name_table[index]);
    }
    if (NILP(value)) {
      if (const char *keysym = get_keysym_name(index)) {
        value = intern(keysym);
      } else {
        char buf[32];
        value = intern((std::snprintf(buf, sizeof buf, "key-%td", index), buf));
      }
    }
    if (!VECTORP(*cache)) *cache = Fcons(Fcons(key, value), *cache);
    else ASET(*cache, index, value);
    apply_modifiers(modifiers & click_modifier, value);  // fills the caches of the plain symbol
    // The kind goes on the plain symbol before the modifiers are applied below, since
    // apply_modifiers copies it from there.
    Fput(value, Qevent_kind, kind);
  }
  return apply_modifiers(modifiers, value);
}

// Tells a list describing an event, such as (control f), from one that starts with a part of the
// window or help-echo. Its elements must be numbers or symbols only.
bool korva_event_type_list_p(lisp_object object) {
  if (!CONSP(object) || NILP(Fproper_list_p(object))) return false;  // a cycle or a dotted end
  lisp_object head = XCAR(object);
  for (lisp_object bar : {Qhelp_echo, Qvertical_line, Qmode_line, Qtab_line, Qheader_line})
    if (EQ(head, bar)) return false;
  for (lisp_object tail = object; CONSP(tail); tail = XCDR(tail))
    if (!(FIXNUMP(XCAR(tail)) || SYMBOLP(XCAR(tail)))) return false;
  return true;
}

DEFUN("event-convert-list", Fevent_convert_list, Sevent_convert_list, 1, 1, 0,
      "Return the event type that EVENT-DESC describes.\n"
      "EVENT-DESC is a list of modifier names (control, meta, hyper, super, shift,\n"
      "alt, drag, down, double or triple) ending with one base event, a character\n"
      "or a symbol.")
(lisp_object event_desc) {
  lisp_object base = Qnil;
  int bits = 0;
  lisp_object rest = event_desc;
  FOR_EACH_TAIL_SAFE(rest) {
    lisp_object elt = XCAR(rest);
    // A modifier name in last place is taken as the base, so (control up) means the up key with
    // control and not two modifiers.
    int this_mod = SYMBOLP(elt) && CONSP(XCDR(rest)) ? parse_solitary_modifier(elt) : 0;
    if (this_mod) {
      bits |= this_mod;
    } else if (!NILP(base)) {
      error("Two bases given in one event");
    } else {
      base = elt;
    }
  }
  // A symbol of one character stands for that character, so (control a) is treated as a number and
  // gives 1.
  if (SYMBOLP(base) && SCHARS(SYMBOL_NAME(base)) == 1) base = Faref(SYMBOL_NAME(base), make_fixnum(0));
  if (FIXNUMP(base)) {
    intmax_t c = XFIXNUM(base);
    // Shift is absorbed into an upper-case ASCII letter: (shift a) gives A. With control as well,
    // make_ctrl_char sees A and returns 1 with the shift bit.
    if ((bits & shift_modifier) && c >= 'a' && c <= 'z') {
      c -= 'a' - 'A';
      bits &= ~shift_modifier;
    }
    // The control bit is removed from BITS, because make_ctrl_char has already accounted for it,
    // by a control code where one exists and by the bit itself elsewhere.
    if (bits & ctrl_modifier) return make_fixnum(make_ctrl_char(int(c)) | (bits & ~ctrl_modifier));
    return make_fixnum(c | bits);
  }
  if (SYMBOLP(base) && !NILP(base)) return apply_modifiers(bits, base);
  // Reached when no base was found, as with an empty list, and when it is neither a character nor
  // a symbol.
  error("Invalid base event");
}

DEFUN("internal-event-symbol-parse-modifiers", Finternal_event_symbol_parse_modifiers,
      Sinternal_event_symbol_parse_modifiers, 1, 1, 0,
      "For internal use: split the event symbol SYMBOL into base and modifiers.")
(lisp_object symbol) {
  // Called for its side effect: it stores the property that is read next.
  parse_modifiers(symbol);
  return Fget(symbol, Qevent_symbol_elements);
}

// ---- Start-up and marking ---------------------------------------------------------

void mark_kboards() {
  for (kboard *kb = all_kboards; kb; kb = kb->next) {
    // Only the part up to macro_fill holds events. A keyboard that never recorded a macro has a
    // null buffer, which ends the loop at once.
    for (lisp_object *p = kb->macro_buffer; p && p < kb->macro_fill; p++) mark_object(*p);
    for_each_kboard_slot(kb, [](lisp_object *slot) { mark_object(*slot); });
  }
  // Slots outside the stretch from fetch to store are stale and are not kept alive.
  for (input_event *e = kbd_fetch_ptr; e != kbd_store_ptr; e = next_kbd_event(e)) {
    if (selection_event_p(e)) continue;
    mark_object(e->x);
    mark_object(e->y);
    mark_object(e->frame_or_window);
    mark_object(e->arg);
    mark_object(e->device);
  }
}

void init_keyboard() {
  command_loop_level = -1;
  quit_char = 7;
  Vunread_command_events = Qnil;
  timer_stop_idle();
  kbd_fetch_ptr = kbd_store_ptr = kbd_buffer;
  Vtrack_mouse = Qnil;
  input_pending = false;
  interrupt_input_blocked = 0;
  pending_signals = false;
  virtual_core_pointer_name = build_string("Virtual core pointer");
  virtual_core_keyboard_name = build_string("Virtual core keyboard");
  Vlast_event_device = Qnil;
  internal_last_event_frame = Qnil;
  Vlast_event_frame = Qnil;
  current_kboard = initial_kboard;
  // Freed first, as init_kboard sets the pointer to null. The record stays in the list, so
  // pointers to the initial keyboard remain good, and its window system changes from t to nil.
  xfree(current_kboard->macro_buffer);
  init_kboard(current_kboard, Qnil);
  // In batch use the two signals keep the handling they had before.
  if (!noninteractive) {
    struct sigaction action;
    rerid_sigaction_init(&action, deliver_interrupt_signal);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGQUIT, &action, nullptr);
  }
  // A signal mask is inherited from the parent process, and a blocked SIGINT would never arrive,
  // so the mask is emptied.
  sigset_t empty;
  sigemptyset(&empty);
  pthread_sigmask(SIG_SETMASK, &empty, nullptr);
  // With no timer on record start_polling has to make one, and with the count at 1 its decrement
  // brings it to 0, which turns polling on.
  poll_timer = nullptr;
  poll_suppress_count = 1;
  start_polling();
}

// Input state a dump may hold is reset in a process started from it; every
// start gets the initial keyboard, the evaluator's keyboard hooks and the
// collector's marking hook.
static void syms_of_keyboard_for_pdumper() {
  kbd_hooks = {kboard_for_bindings, process_pending_signals, set_poll_suppress_count};
  // True only in a process started from a dump. In a fresh one syms_of_keyboard has just set up
  // these variables.
  if (dump_public.start != 0) {
    pending_funcalls = unread_switch_frame = internal_last_event_frame = Qnil;
    Vlast_command_event = Vlast_nonmenu_event = Vlast_input_event = Qnil;
    Vunread_command_events = Vunread_post_input_method_events = Vunread_input_method_events = Qnil;
    Vthis_command = Vreal_this_command = Vthis_command_keys_shift_translated = Vthis_original_command = Qnil;
    Vlast_event_frame = Vdelayed_warnings_list = Qnil;
    num_input_keys = num_nonmacro_input_events = 0;
  }
  // The list starts afresh, so the initial keyboard allocated next is its only member.
  all_kboards = nullptr;
  initial_kboard = allocate_kboard(Qt);
  current_kboard = initial_kboard;
  set_gc_mark_hook(GC_MARK_KBOARDS, mark_kboards);
}

void syms_of_keyboard() {
  // These variables live outside the Lisp heap. Registering their addresses makes the collector
  // treat what they refer to as in use.
  pending_funcalls = Qnil;
  staticpro(&pending_funcalls);
  for (lisp_object *p : {&internal_last_event_frame, &unread_switch_frame, &poll_timer_time,
                         &virtual_core_pointer_name, &virtual_core_keyboard_name}) {
    *p = Qnil;
    staticpro(p);
  }
  DEFSYM(Qkeymap, "keymap");
  DEFSYM(Qmodifier_cache, "modifier-cache");
  DEFSYM(Qevent_symbol_element_mask, "event-symbol-element-mask");
  DEFSYM(Qvertical_line, "vertical-line");
  DEFSYM(Qmode_line, "mode-line");
  DEFSYM(Qtab_line, "tab-line");
  DEFSYM(Qheader_line, "header-line");
  DEFSYM(Qinhibit_redisplay, "inhibit-redisplay");
  // parse_modifiers skips bits whose slot is nil, so the vector is made full of nil and only the
  // named bits are filled in.
  modifier_symbols = make_vector(28, Qnil);
  staticpro(&modifier_symbols);
  for (int i = 0; i < 28; i++)
    if (modifier_names[i]) ASET(modifier_symbols, i, intern_c_string(modifier_names[i]));
  DEFSYM(Qswitch_frame, "switch-frame");
  DEFSYM(Qselection_request, "selection-request");
  DEFSYM(Qiconify_frame, "iconify-frame");
  DEFSYM(Qmake_frame_visible, "make-frame-visible");
  DEFSYM(Qhelp_echo, "help-echo");
  DEFSYM(Qhelp_echo_inhibit_substitution, "help-echo-inhibit-substitution");
  DEFSYM(Qmouse_fixup_help_message, "mouse-fixup-help-message");
  DEFSYM(Qsubstitute_command_keys, "substitute-command-keys");
  DEFSYM(Qlong_line_optimizations_in_command_hooks, "long-line-optimizations-in-command-hooks");
  DEFSYM(Qinhibit_quit, "inhibit-quit");
  DEFSYM(Quser_error, "user-error");
  DEFSYM(Qfocus_in, "focus-in");
  DEFSYM(Qfocus_out, "focus-out");
  DEFSYM(Qapply, "apply");
  DEFSYM(Qinhibit_quit, "inhibit-quit");
  DEFSYM(Qdeactivate_mark, "deactivate-mark");
  DEFSYM(Qpolling_period, "polling-period");
  DEFSYM(Qtimer_event_handler, "timer-event-handler");
  DEFSYM(Qinternal_timer_start_idle, "internal-timer-start-idle");
  DEFSYM(Qevent_kind, "event-kind");
  DEFSYM(Qevent_symbol_elements, "event-symbol-elements");
  DEFSYM(Qinput_method_exit_on_first_char, "input-method-exit-on-first-char");
  DEFSYM(Qinput_method_use_echo_area, "input-method-use-echo-area");
  Fset(Qinput_method_exit_on_first_char, Qnil);
  Fset(Qinput_method_use_echo_area, Qnil);

  DEFSYM(Qmouse_movement, "mouse-movement");
  DEFSYM(Qscroll_bar_movement, "scroll-bar-movement");
  DEFSYM(Qmove_frame, "move-frame");
  DEFSYM(Qdelete_frame, "delete-frame");
  DEFSYM(Qselect_window, "select-window");
  DEFSYM(Qtouchscreen_begin, "touchscreen-begin");
  DEFSYM(Qtouchscreen_end, "touchscreen-end");
  DEFSYM(Qtouchscreen, "touchscreen");
  // Each pair is an event symbol and the kind it is handled as: scroll-bar movement counts as
  // mouse movement, selecting a window as switching frames, and both touchscreen events share one
  // kind.
  const lisp_object heads[][2] = {
      {Qmouse_movement, Qmouse_movement}, {Qscroll_bar_movement, Qmouse_movement},
      {Qswitch_frame, Qswitch_frame},     {Qfocus_in, Qfocus_in},
      {Qfocus_out, Qfocus_out},           {Qmove_frame, Qmove_frame},
      {Qdelete_frame, Qdelete_frame},     {Qiconify_frame, Qiconify_frame},
      {Qmake_frame_visible, Qmake_frame_visible}, {Qselect_window, Qswitch_frame},
      {Qtouchscreen_begin, Qtouchscreen}, {Qtouchscreen_end, Qtouchscreen},
  };
  for (const auto &h : heads) {
    Fput(h[0], Qevent_kind, h[1]);
    // These events have no modifiers, so each is its own single element.
    Fput(h[0], Qevent_symbol_elements, list1(h[0]));
  }

  DEFSYM(Qexit, "exit");
  DEFSYM(Qtop_level, "top-level");
  DEFSYM(Qquit, "quit");
  DEFSYM(Qerror_conditions, "error-conditions");
  DEFSYM(Qstandard_output, "standard-output");
  DEFSYM(Qstandard_input, "standard-input");
  DEFSYM(Qdebug_early__handler, "debug-early--handler");
  DEFSYM(Qexternal_debugging_output, "external-debugging-output");
  DEFSYM(Qcommand_error_default_function, "command-error-default-function");

  // The number is the length of the text without the closing NUL and must be changed along with
  // it.
  regular_top_level_message = make_pure_c_string("Back to top level", 17);
  staticpro(&regular_top_level_message);
  recover_top_level_message = make_pure_c_string("Re-entering top level after machine stack overflow", 50);
  staticpro(&recover_top_level_message);
  DEFVAR_LISP("internal--top-level-message", Vinternal__top_level_message,
              "Text that `normal-top-level' shows once startup is over.");
  Vinternal__top_level_message = regular_top_level_message;

  DEFVAR_BOOL("attempt-stack-overflow-recovery", attempt_stack_overflow_recovery,
              "When non-nil, an overflow of the machine stack is caught and reported as an\n"
              "error, which usually keeps modified buffers but may leave the program in\n"
              "a bad state.  When nil, it is a fatal error like a crash.");
  attempt_stack_overflow_recovery = true;
  DEFVAR_BOOL("attempt-orderly-shutdown-on-fatal-signal", attempt_orderly_shutdown_on_fatal_signal,
              "When non-nil (the default), a fatal signal such as a crash first tries\n"
              "to auto-save modified buffers and clean up before exiting.  This happens\n"
              "only on the main thread.");
  attempt_orderly_shutdown_on_fatal_signal = true;
  DEFVAR_LISP("tty-erase-char", Vtty_erase_char, "The character the terminal settings use to erase one character.");
  Vtty_erase_char = Qnil;

  DEFVAR_LISP("top-level", Vtop_level, "Form evaluated to start up the program.");
  Vtop_level = Qnil;
  DEFVAR_LISP("command-error-function", Vcommand_error_function,
              "Function that reports an error no handler caught.\n"
              "It gets the error data (SIGNAL . DATA), a context string to put before the\n"
              "text, and the function that signalled.");
  Vcommand_error_function = Qcommand_error_default_function;

  DEFVAR_LISP("last-command-event", Vlast_command_event, "The event that ended the key sequence of the latest command.");
  DEFVAR_LISP("last-nonmenu-event", Vlast_nonmenu_event, "The latest input event of a command that did not come from a mouse menu.");
  DEFVAR_LISP("last-input-event", Vlast_input_event, "The input event read most recently.");
  DEFVAR_LISP("unread-command-events", Vunread_command_events, "Events to read before any real input, first element first.");
  DEFVAR_LISP("unread-post-input-method-events", Vunread_post_input_method_events,
              "Events to read before any real input, already past the input method.");
  DEFVAR_LISP("unread-input-method-events", Vunread_input_method_events,
              "Events to read before any real input, still to go to the input method.");
  DEFVAR_LISP("meta-prefix-char", Vmeta_prefix_char, "The character code that, typed before a key, stands for the Meta modifier.");
  Vmeta_prefix_char = make_fixnum(27);
  // A variable defined this way has its value in the keyboard record, so it changes with the
  // current keyboard. Its slot is also in for_each_kboard_slot.
  DEFVAR_KBOARD("last-command", Vlast_command, "The command that ran before the current one.");
  DEFVAR_KBOARD("real-last-command", Vreal_last_command, "Like `last-command', but set only by the command loop.");
  DEFVAR_KBOARD("last-repeatable-command", Vlast_repeatable_command,
                "The latest command that can be repeated.");
  DEFVAR_LISP("this-command", Vthis_command, "The command running now.");
  DEFVAR_LISP("real-this-command", Vreal_this_command, "Like `this-command', but set only by the command loop.");
  DEFVAR_LISP("current-minibuffer-command", Vcurrent_minibuffer_command,
              "Like `this-command', but kept per minibuffer level.");
  DEFVAR_LISP("this-command-keys-shift-translated", Vthis_command_keys_shift_translated,
              "Non-nil when the keys of this command were found only by dropping shift.");
  DEFVAR_LISP("this-original-command", Vthis_original_command,
              "The command the current keys were bound to before any remapping.");
  DEFVAR_INT("auto-save-interval", auto_save_interval, "How many input events come between two auto-saves.");
  auto_save_interval = 300;
  DEFVAR_BOOL("auto-save-no-message", auto_save_no_message, "When non-nil, auto-saving shows no message.");
  DEFVAR_LISP("auto-save-timeout", Vauto_save_timeout, "Seconds without input after which an auto-save happens.");
  Vauto_save_timeout = make_fixnum(30);
  DEFVAR_LISP("echo-keystrokes", Vecho_keystrokes, "Seconds to wait before a partly typed key sequence is echoed; 0 means never.");
  Vecho_keystrokes = make_fixnum(1);
  DEFVAR_BOOL("echo-keystrokes-help", echo_keystrokes_help, "When non-nil, a hint about help is added to the echo of a prefix key.");
  echo_keystrokes_help = true;
  DEFVAR_LISP("polling-period", Vpolling_period, "Seconds between checks for input while Lisp code runs.");
  // start_polling compares this with the value its timer was made for, so a new setting takes
  // effect at the next start.
  Vpolling_period = make_float(2.0);
  DEFVAR_LISP("double-click-time", Vdouble_click_time, "Longest time between two clicks that still makes a double click.");
  Vdouble_click_time = make_fixnum(500);
  DEFVAR_INT("double-click-fuzz", double_click_fuzz, "Farthest the mouse may move between two clicks that make a double click.");
  double_click_fuzz = 3;
  DEFVAR_INT("num-input-keys", num_input_keys, "Count of complete key sequences read so far.");
  DEFVAR_INT("num-nonmacro-input-events", num_nonmacro_input_events,
             "Count of input events read from the keyboard (not from macros) so far.");
  DEFVAR_LISP("last-event-frame", Vlast_event_frame, "Frame the latest input event came from.");
  DEFVAR_LISP("last-event-device", Vlast_event_device, "Name of the input device the latest input event came from.");
  DEFVAR_LISP("help-char", Vhelp_char, "The character that asks for help.");
  // This is control-h: make_ctrl_char turns h, 0150, into 010, which is 8.
  Vhelp_char = make_fixnum(8);
  DEFVAR_LISP("help-event-list", Vhelp_event_list, "Other input events that ask for help, like `help-char'.");
  DEFVAR_LISP("help-form", Vhelp_form, "When non-nil, a form evaluated to give help when `help-char' is read.");
  DEFVAR_LISP("prefix-help-command", Vprefix_help_command,
              "Command run when `help-char' is typed after a prefix key.");
  DEFVAR_KBOARD("keyboard-translate-table", Vkeyboard_translate_table,
                "Table mapping the characters typed on this keyboard to others, or nil.");
  DEFVAR_BOOL("cannot-suspend", cannot_suspend, "When non-nil, suspending runs a subshell instead of stopping the program.");
  DEFVAR_BOOL("menu-prompting", menu_prompting, "When non-nil, keymaps with a prompt may be read through a menu.");
  menu_prompting = true;
  DEFVAR_LISP("menu-prompt-more-char", Vmenu_prompt_more_char,
              "The character that shows the next line of a menu prompt.");
  Vmenu_prompt_more_char = make_fixnum(' ');
  DEFVAR_INT("extra-keyboard-modifiers", extra_keyboard_modifiers,
             "Modifier bits added to every character read from the keyboard.");
  DEFVAR_LISP("deactivate-mark", Vdeactivate_mark, "When set non-nil by a command, the mark is deactivated after it.");
  // Setting the variable affects only the buffer current at the time, and run_timer puts its value
  // back so that a timer does not deactivate the mark.
  Fmake_variable_buffer_local(Qdeactivate_mark);
  DEFVAR_LISP("pre-command-hook", Vpre_command_hook, "Functions called before every command.");
  DEFVAR_LISP("post-command-hook", Vpost_command_hook, "Functions called after every command.");
  DEFVAR_BOOL("korva--menu-grab-keyboard", korva__menu_grab_keyboard,
              "When non-nil, menus take hold of the keyboard while they are shown.");
  korva__menu_grab_keyboard = true;
  DEFVAR_LISP("menu-bar-final-items", Vmenu_bar_final_items, "Menu bar items that are put after all the others.");
  DEFVAR_LISP("tab-bar-separator-image-expression", Vtab_bar_separator_image_expression,
              "Form whose value is the image used between tab-bar items.");
  DEFVAR_LISP("tool-bar-separator-image-expression", Vtool_bar_separator_image_expression,
              "Form whose value is the image used between tool-bar items.");
  DEFVAR_KBOARD("overriding-terminal-local-map", Voverriding_terminal_local_map,
                "Keymap of this terminal that comes before every other keymap.");
  DEFVAR_LISP("overriding-local-map", Voverriding_local_map, "Keymap that, when non-nil, is used in place of the local keymaps.");
  DEFVAR_LISP("overriding-local-map-menu-flag", Voverriding_local_map_menu_flag,
              "When non-nil, `overriding-local-map' also decides the menu bar.");
  DEFVAR_LISP("special-event-map", Vspecial_event_map, "Keymap for events handled as soon as they are read, outside any command.");
  Vspecial_event_map = list1(Qkeymap);
  DEFVAR_LISP("track-mouse", Vtrack_mouse, "When non-nil, moving the mouse produces motion events.");
  DEFVAR_KBOARD("system-key-alist", Vsystem_key_alist, "Alist from the window system's own key codes to key symbols.");
  DEFVAR_LISP("function-key-map", Vfunction_key_map, "Keymap that every `local-function-key-map' has as its parent.");
  // Has to be a keymap before the initial keyboard is allocated at the end, since init_kboard
  // makes it the parent of a new map.
  Vfunction_key_map = list1(Qkeymap);
  DEFVAR_KBOARD("local-function-key-map", Vlocal_function_key_map,
                "Keymap of translations applied to key sequences as they are read, for\n"
                "those not bound as they are.");
  DEFVAR_KBOARD("input-decode-map", Vinput_decode_map,
                "Keymap that turns the escape sequences a terminal sends into events.");
  DEFVAR_LISP("key-translation-map", Vkey_translation_map, "Keymap of translations applied to key sequences even when bound.");
  Vkey_translation_map = list1(Qkeymap);
  DEFVAR_LISP("delayed-warnings-list", Vdelayed_warnings_list, "Warnings to show once the current command is done.");
  DEFVAR_LISP("timer-list", Vtimer_list, "Pending timers that run at a given time, soonest first.");
  DEFVAR_LISP("timer-idle-list", Vtimer_idle_list, "Pending timers that run after some idle time, shortest first.");
  DEFVAR_LISP("input-method-function", Vinput_method_function, "When non-nil, the function through which the current input method reads.");
  // With the function list, an event comes back as a list of just itself, so input passes through
  // unchanged when no input method is active.
  Vinput_method_function = Qlist;
  DEFVAR_LISP("input-method-previous-message", Vinput_method_previous_message,
              "The echo area text in place when `input-method-function' was called.");
  DEFVAR_LISP("show-help-function", Vshow_help_function, "When non-nil, the function that shows help texts.");
  DEFVAR_LISP("disable-point-adjustment", Vdisable_point_adjustment,
              "When set non-nil by a command, point is not adjusted after it.");
  DEFVAR_LISP("global-disable-point-adjustment", Vglobal_disable_point_adjustment,
              "When non-nil, point is never adjusted after commands.");
  DEFVAR_LISP("minibuffer-message-timeout", Vminibuffer_message_timeout,
              "Seconds a message stays in the echo area while the minibuffer is active.");
  Vminibuffer_message_timeout = make_fixnum(2);
  DEFVAR_LISP("throw-on-input", Vthrow_on_input, "When non-nil, input arriving throws to this symbol.");
  DEFVAR_LISP("enable-disabled-menus-and-buttons", Venable_disabled_menus_and_buttons,
              "When non-nil, disabled menu entries and buttons work all the same.");
  DEFVAR_LISP("select-active-regions", Vselect_active_regions,
              "When non-nil, setting the mark also makes the region the primary selection.");
  Vselect_active_regions = Qt;
  DEFVAR_LISP("saved-region-selection", Vsaved_region_selection, "The text of the active region as it was before the buffer was changed.");
  DEFVAR_LISP("selection-inhibit-update-commands", Vselection_inhibit_update_commands,
              "Commands after which the selection is left as it is.");
  DEFSYM(Qhandle_switch_frame, "handle-switch-frame");
  DEFSYM(Qhandle_select_window, "handle-select-window");
  Vselection_inhibit_update_commands = list2(Qhandle_switch_frame, Qhandle_select_window);
  DEFVAR_LISP("debug-on-event", Vdebug_on_event, "Event that, when received, enters the debugger.");
  DEFSYM(Qsigusr2, "sigusr2");
  Vdebug_on_event = Qsigusr2;
  DEFVAR_LISP("while-no-input-ignore-events", Vwhile_no_input_ignore_events,
              "Events that do not interrupt `while-no-input'.");
  DEFSYM(Qthread_event, "thread-event");
  DEFSYM(Qconfig_changed_event, "config-changed-event");
  {
    lisp_object ignored[] = {Qthread_event,  Qselect_window,      Qhelp_echo,  Qmove_frame,
                             Qiconify_frame, Qmake_frame_visible, Qfocus_in,   Qfocus_out,
                             Qconfig_changed_event, Qselection_request};
    // The count must agree with the array above. is_ignored_event looks up the symbol of an event
    // in this list before deciding whether new input sets the quit flag.
    Vwhile_no_input_ignore_events = Flist(10, ignored);
  }
  DEFVAR_BOOL("translate-upper-case-key-bindings", translate_upper_case_key_bindings,
              "When non-nil, an unbound upper-case key is looked up in lower case.");
  translate_upper_case_key_bindings = true;
  DEFVAR_BOOL("input-pending-p-filter-events", input_pending_p_filter_events,
              "When non-nil, `input-pending-p' does not count some kinds of events.");
  // Selects the rule used in readable_events when its filter flag is given.
  input_pending_p_filter_events = true;
  DEFVAR_BOOL("mwheel-coalesce-scroll-events", mwheel_coalesce_scroll_events,
              "When non-nil, wheel events are sent only once they scroll at least a line.");
  mwheel_coalesce_scroll_events = true;
  DEFVAR_LISP("display-monitors-changed-functions", Vdisplay_monitors_changed_functions,
              "Functions called when the set of monitors changes.");
  DEFVAR_BOOL("inhibit--record-char", inhibit_record_char, "When non-nil, input events are not recorded.");
  DEFVAR_BOOL("record-all-keys", record_all_keys, "When non-nil, input events are recorded even while `inhibit--record-char' is set.");
  DEFVAR_LISP("post-select-region-hook", Vpost_select_region_hook,
              "Functions called once the region has been made the selection.");
  DEFVAR_BOOL("disable-inhibit-text-conversion", disable_inhibit_text_conversion,
              "When non-nil, `read-key-sequence' leaves text conversion on.");
  DEFVAR_LISP("current-key-remap-sequence", Vcurrent_key_remap_sequence,
              "The key sequence being remapped now, or nil.");

  // A variable defined from here is special, which forces dynamic binding. Clearing the mark lets
  // lexically scoped Lisp code use the name for a local variable.
  set_sym_declared_special(XSYMBOL(Qtop_level), false);
  DEFSYM(Qecho_area_clear_hook, "echo-area-clear-hook");
  Fset(Qecho_area_clear_hook, Qnil);
  syms_of_keyboard_events();
  syms_of_keyboard_menu_items();
  syms_of_keyboard_loop();
  syms_of_keyboard_read_char();
  syms_of_keyboard_keys();
  syms_of_keyboard_echo_and_quit();
  // Comes last, because allocating the initial keyboard uses the keymap symbol and the function
  // key map set up above. It runs now and again after a dump is loaded.
  pdumper_do_now_and_after_load(syms_of_keyboard_for_pdumper);
}
