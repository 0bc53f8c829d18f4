// Keyboards and input, the timers: Lisp timers and idle time, and the
// polling of the keyboard while a command runs.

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
#include "keymap.h"
#include "lread.h"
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

// ---- Lisp timers and idle time ----------------------------------------------------

unsigned timers_run;
// A negative nanosecond count, which timespec_valid tests for, means that no idle period is
// running.
struct timespec timer_idleness_start_time = {0, -1};
struct timespec timer_last_idleness_start_time;
lisp_object pending_funcalls;

static bool timespec_valid(struct timespec t) { return t.tv_nsec >= 0; }
int timespec_cmp(struct timespec a, struct timespec b) {
  return a.tv_sec != b.tv_sec ? (a.tv_sec < b.tv_sec ? -1 : 1)
                              : (a.tv_nsec < b.tv_nsec ? -1 : a.tv_nsec > b.tv_nsec);
}

// A timer is a vector of ten slots, with its time in slots 1, 2, 3 and 8. Slot 0 must be nil:
// run_timer sets it to t, so a timer already started is refused here and passed over by later
// walks.
bool decode_timer(lisp_object timer, struct timespec *result) {
  if (!VECTORP(timer) || ASIZE(timer) != 10 || !NILP(AREF(timer, 0)) || !FIXNUMP(AREF(timer, 2))) return false;
  return list4_to_timespec(AREF(timer, 1), AREF(timer, 2), AREF(timer, 3), AREF(timer, 8), result);
}

void timer_start_idle() {
  if (timespec_valid(timer_idleness_start_time)) return;
  timer_idleness_start_time = timer_last_idleness_start_time = current_timespec();
  call0(Qinternal_timer_start_idle);
}

// The copy in timer_last_idleness_start_time is kept, which lets timer_resume_idle go on with the
// same idle period instead of starting one from zero.
void timer_stop_idle() { timer_idleness_start_time = {0, -1}; }

void timer_resume_idle() {
  if (!timespec_valid(timer_idleness_start_time)) timer_idleness_start_time = timer_last_idleness_start_time;
}

static void run_pending_funcalls() {
  while (CONSP(pending_funcalls)) {
    lisp_object call_ = XCAR(pending_funcalls);
    // The entry, a function consed onto its argument list, leaves the queue before the call. A
    // function that queues more calls, or checks timers itself, therefore cannot meet its own
    // entry again.
    pending_funcalls = XCDR(pending_funcalls);
    lisp_object args[] = {Qapply, XCAR(call_), XCDR(call_)};
    safe_funcall(3, args);
  }
}

// Where a walk of one timer list stands: the head's due time against NOW.
struct timer_walk {
  lisp_object list;
  struct timespec diff;  // invalid when the list is exhausted
  bool ripe;
};

// Drops entries from the front until decode_timer accepts one, then stores the distance to NOW as
// a positive span whichever side it lies on. With NOW at 12 s, a timer due at 10 s is ripe with
// diff 2 s, and one due at 15 s is unripe with diff 3 s. Due exactly now counts as ripe.
static void timer_walk_head(timer_walk *w, struct timespec now) {
  w->diff = {0, -1};
  w->ripe = false;
  struct timespec due;
  while (CONSP(w->list) && !decode_timer(XCAR(w->list), &due)) w->list = XCDR(w->list);
  if (!CONSP(w->list)) return;
  w->ripe = timespec_cmp(due, now) <= 0;
  w->diff = w->ripe ? timespec_sub(now, due) : timespec_sub(due, now);
}

static void run_timer(lisp_object timer) {
  ptrdiff_t count = specpdl_depth();
  lisp_object old_deactivate_mark = Vdeactivate_mark;
  // Copied lists share the timer vectors, so this mark is also seen through the copies that
  // timer_check holds.
  ASET(timer, 0, Qt);
  specbind(Qinhibit_quit, Qt);
  call1(Qtimer_event_handler, timer);
  Vdeactivate_mark = old_deactivate_mark;
  // Callers in keyboard.cc compare this count before and after a check to learn whether a
  // redisplay is called for.
  timers_run++;
  unbind_to(count, Qnil);
}

// One pass over the copies: run the most urgent ripe timer, or say how long
// until the next is due.  RAN tells which happened.
static struct timespec timer_check_2(lisp_object timers, lisp_object idle_timers, bool *ran) {
  *ran = false;
  if (!CONSP(timers) && !CONSP(idle_timers)) return {0, -1};
  struct timespec now = current_timespec();
  // Ordinary timers are measured against the clock, idle timers against the length of the idle
  // period so far.
  struct timespec idle_now =
      timespec_valid(timer_idleness_start_time) ? timespec_sub(now, timer_idleness_start_time) : timespec{0, 0};
  timer_walk t{timers, {}, false}, i{idle_timers, {}, false};
  timer_walk_head(&t, now);
  timer_walk_head(&i, idle_now);
  if (!timespec_valid(t.diff) && !timespec_valid(i.diff)) return {0, -1};
  // A ripe timer beats an unripe one. If both are ripe the longer overdue wins: ordinary 3 s late
  // against idle 1 s late picks the ordinary one. If neither is, the sooner wins. An exact tie
  // goes to the idle timer.
  bool take_ordinary =
      timespec_valid(t.diff) &&
      (!timespec_valid(i.diff) || (t.ripe && !i.ripe) ||
       (t.ripe == i.ripe && (t.ripe ? timespec_cmp(i.diff, t.diff) < 0 : timespec_cmp(t.diff, i.diff) < 0)));
  timer_walk &chosen = take_ordinary ? t : i;
  if (!chosen.ripe) return chosen.diff;
  lisp_object timer = XCAR(chosen.list);
  if (NILP(AREF(timer, 0))) {
    run_timer(timer);
    *ran = true;
  }
  return {0, 0};
}

// Runs ripe timers one by one, then returns the wait until the next is due, or an invalid time
// when none is left. Queued calls are run before each pass, so those queued by a handler come
// before the next timer.
struct timespec timer_check() {
  ptrdiff_t count = specpdl_depth();
  // With quitting inhibited, a quit cannot leave this stretch halfway and keep input blocked.
  specbind(Qinhibit_quit, Qt);
  block_input();
  // Copies, so that a timer re-added by a handler waits for the next check.
  // The signal-driven timers stay on meanwhile: their alarm only sets a
  // flag, and switching the system timer off and on again cost three
  // system calls at every wake of an idle session.
  lisp_object timers = Fcopy_sequence(Vtimer_list);
  lisp_object idle_timers = timespec_valid(timer_idleness_start_time) ? Fcopy_sequence(Vtimer_idle_list) : Qnil;
  unblock_input();
  unbind_to(count, Qnil);
  for (;;) {
    run_pending_funcalls();
    bool ran;
    struct timespec next = timer_check_2(timers, idle_timers, &ran);
    if (!ran) return next;
  }
}

DEFUN("current-idle-time", Fcurrent_idle_time, Scurrent_idle_time, 0, 0, 0,
      "Return how long input has been awaited, as a Lisp timestamp like those\n"
      "of `current-time'; nil when the program is not idle.")
() {
  if (!timespec_valid(timer_idleness_start_time)) return Qnil;
  return make_lisp_time(timespec_sub(current_timespec(), timer_idleness_start_time));
}

// ---- Polling ----------------------------------------------------------------------

atimer *poll_timer;
lisp_object poll_timer_time;

// Only raises the flag; the reading itself is done by process_pending_signals.
static void poll_for_input(atimer *) {
  if (poll_suppress_count == 0) pending_signals = true;
}

// Undoes one stop_polling. The count nests, and polling takes effect only when it is back at 0.
// The timer is replaced only if the period differs from the one it was made with.
void start_polling() {
  turn_on_atimers(true);
  if (NUMBERP(Vpolling_period) && (!poll_timer || NILP(Fequal(Vpolling_period, poll_timer_time)))) {
    double period = FLOATP(Vpolling_period) ? XFLOAT_DATA(Vpolling_period) : double(XFIXNUM(Vpolling_period));
    struct timespec interval = dtotimespec(period);
    if (poll_timer) cancel_atimer(poll_timer);
    poll_timer = start_atimer(ATIMER_CONTINUOUS, interval, poll_for_input, nullptr);
    poll_timer_time = Vpolling_period;
  }
  poll_suppress_count--;
}

void stop_polling() { poll_suppress_count++; }

void poll_input_while_busy() {
  static struct timespec last;
  if (poll_suppress_count != 0) return;
  struct timespec now = current_timespec();
  // Raises the flag at most once in 50 ms, however often it is called.
  if (timespec_cmp(timespec_sub(now, last), {0, 50000000}) < 0) return;
  last = now;
  pending_signals = true;
}

void set_poll_suppress_count(int count) {
  if (count != 0 && poll_suppress_count == 0)
    stop_polling();
  else if (count == 0 && poll_suppress_count != 0) {
    // start_polling lowers the count by just one, so it is first set to 1. Going from 3 to 0 thus
    // runs 3, 1, 0.
    poll_suppress_count = 1;
    start_polling();
  }
  poll_suppress_count = count;
}

// Binds the period to the larger of its value and SECONDS: 2.0 with 10 gives 10, 2.0 with 1 stays
// 2.0. The binding lasts until the caller unwinds it. The stop and start around it cancel out in
// the count, and the start rebuilds the timer if the period changed.
void bind_polling_period(int seconds) {
  lisp_object period = Vpolling_period;
  lisp_object bound;
  if (FIXNUMP(period))
    bound = make_fixnum(XFIXNUM(period) > seconds ? XFIXNUM(period) : seconds);
  else if (FLOATP(period))
    bound = seconds > XFLOAT_DATA(period) ? make_fixnum(seconds) : period;
  else
    return;
  stop_other_atimers(poll_timer);
  stop_polling();
  specbind(Qpolling_period, bound);
  start_polling();
}
