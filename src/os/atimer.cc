// Signal-driven timers: the active list sorted by expiration, the timers set
// aside while only one runs, the records kept for reuse, and the one system
// timer behind them.  Every list change happens with SIGALRM blocked, so the
// handler never sees a list half-changed; it only sets pending_signals.

#include "atimer.h"

#include <sys/time.h>
#include <unistd.h>

#include <cstring>

#include "alloc.h"
#include "eval.h"
#include "sysdep.h"
#include "timefns.h"
#include "timespec.h"

static atimer *atimers;          // active, by ascending expiration
static atimer *stopped_atimers;  // set aside by stop_other_atimers
static atimer *free_atimers;     // records for reuse, freed only by a second init_atimer
static timer_t alarm_timer;
static bool alarm_timer_ok;
// What the system timer was last programmed for, while it is (cleared by
// the alarm itself): programming it again for the same time is skipped,
// since the polling and the wait loop ask for it at every wake.
static volatile sig_atomic_t alarm_armed;
static struct timespec alarm_armed_for;
static bool itimer_armed;  // setitimer stood in for the POSIX timer

static bool timespec_before(struct timespec a, struct timespec b) {
  return a.tv_sec < b.tv_sec || (a.tv_sec == b.tv_sec && a.tv_nsec < b.tv_nsec);
}

void block_atimers(sigset_t *oldset) {
  sigset_t blocked;
  sigemptyset(&blocked);
  sigaddset(&blocked, SIGALRM);
  sigaddset(&blocked, SIGINT);
  pthread_sigmask(SIG_BLOCK, &blocked, oldset);
}

void unblock_atimers(const sigset_t *oldset) { pthread_sigmask(SIG_SETMASK, oldset, nullptr); }

// Program the system timer for the first active timer.
static void set_alarm() {
  if (!atimers) return;
  struct timespec when = atimers->expiration;
  if (alarm_timer_ok) {
    if (alarm_armed && alarm_armed_for.tv_sec == when.tv_sec && alarm_armed_for.tv_nsec == when.tv_nsec) return;
    struct itimerspec spec = {};
    spec.it_value = when;
    alarm_armed = 0;
    if (timer_settime(alarm_timer, TIMER_ABSTIME, &spec, nullptr) == 0) {
      alarm_armed_for = when;
      alarm_armed = 1;
      return;
    }
  }
  struct timespec now = current_timespec();
  if (!timespec_before(now, when)) {
    raise(SIGALRM);
    return;
  }
  struct itimerval it = {};
  it.it_value = make_timeval(timespec_sub(when, now));
  setitimer(ITIMER_REAL, &it, nullptr);
  itimer_armed = true;
}

// Insert before the first timer due at the same time or later: the newest
// of equal timers runs first.
static void schedule_atimer(atimer *t) {
  atimer **p = &atimers;
  while (*p && timespec_before((*p)->expiration, t->expiration)) p = &(*p)->next;
  t->next = *p;
  *p = t;
}

atimer *start_atimer(atimer_type type, struct timespec time, atimer_callback fn, void *client_data) {
  sigset_t oldset;
  block_atimers(&oldset);
  atimer *t = free_atimers;
  if (t)
    free_atimers = t->next;
  else
    t = static_cast<atimer *>(xmalloc(sizeof *t));
  std::memset(t, 0, sizeof *t);
  t->type = type;
  t->fn = fn;
  t->client_data = client_data;
  switch (type) {
    case ATIMER_ABSOLUTE:
      t->expiration = time;
      break;
    case ATIMER_RELATIVE:
      t->expiration = timespec_add(current_timespec(), time);
      break;
    case ATIMER_CONTINUOUS:
      t->expiration = timespec_add(current_timespec(), time);
      t->interval = time;
      break;
  }
  schedule_atimer(t);
  unblock_atimers(&oldset);
  set_alarm();
  return t;
}

// Unlink T from *LIST; true when it was there.
static bool unlink_atimer(atimer **list, atimer *t) {
  for (atimer **p = list; *p; p = &(*p)->next)
    if (*p == t) {
      *p = t->next;
      return true;
    }
  return false;
}

void cancel_atimer(atimer *timer) {
  sigset_t oldset;
  block_atimers(&oldset);
  if (unlink_atimer(&atimers, timer) || unlink_atimer(&stopped_atimers, timer)) {
    timer->next = free_atimers;
    free_atimers = timer;
  }
  unblock_atimers(&oldset);
}

void stop_other_atimers(atimer *timer) {
  sigset_t oldset;
  block_atimers(&oldset);
  if (timer && !unlink_atimer(&atimers, timer)) timer = nullptr;
  if (atimers) {
    atimer *last = atimers;
    while (last->next) last = last->next;
    last->next = stopped_atimers;
    stopped_atimers = atimers;
  }
  atimers = timer;
  if (timer) timer->next = nullptr;
  unblock_atimers(&oldset);
}

void run_all_atimers() {
  if (!stopped_atimers) return;
  sigset_t oldset;
  block_atimers(&oldset);
  atimer *was_active = atimers;
  atimers = stopped_atimers;
  stopped_atimers = nullptr;
  while (was_active) {
    atimer *next = was_active->next;
    schedule_atimer(was_active);
    was_active = next;
  }
  // With no timer kept no alarm is programmed, and the restored timers
  // would wait for good.
  set_alarm();
  unblock_atimers(&oldset);
}

void turn_on_atimers(bool on) {
  if (on) {
    set_alarm();
    return;
  }
  // Nothing programmed, nothing to disarm.
  if (!alarm_armed && !itimer_armed) return;
  alarm_armed = 0;
  itimer_armed = false;
  if (alarm_timer_ok) {
    struct itimerspec off = {};
    timer_settime(alarm_timer, 0, &off, nullptr);
  }
  alarm(0);
}

void do_pending_atimers() {
  if (!atimers) return;
  sigset_t oldset;
  block_atimers(&oldset);
  struct timespec now = current_timespec();
  while (atimers && !timespec_before(now, atimers->expiration)) {
    atimer *t = atimers;
    atimers = t->next;
    t->fn(t);
    if (t->type == ATIMER_CONTINUOUS) {
      // From the time of this run, so a late run does not burst to catch up.
      t->expiration = timespec_add(now, t->interval);
      schedule_atimer(t);
    } else {
      t->next = free_atimers;
      free_atimers = t;
    }
  }
  set_alarm();
  unblock_atimers(&oldset);
}

static void handle_alarm_signal(int) {
  alarm_armed = 0;
  pending_signals = true;
}
static void deliver_alarm_signal(int sig) { deliver_process_signal(sig, handle_alarm_signal); }

static void free_atimer_list(atimer *list) {
  while (atimer *t = list) {
    list = t->next;
    xfree(t);
  }
}

void init_atimer() {
  // A second start in one process (the unit tests make them) first gives
  // back what the lists and the system timer hold.
  free_atimer_list(atimers);
  free_atimer_list(stopped_atimers);
  free_atimer_list(free_atimers);
  if (alarm_timer_ok) timer_delete(alarm_timer);
  struct sigevent ev = {};
  ev.sigev_notify = SIGEV_SIGNAL;
  ev.sigev_signo = SIGALRM;
  alarm_timer_ok = timer_create(CLOCK_REALTIME, &ev, &alarm_timer) == 0;
  alarm_armed = 0;
  itimer_armed = false;
  atimers = stopped_atimers = free_atimers = nullptr;
  struct sigaction action;
  rerid_sigaction_init(&action, deliver_alarm_signal);
  sigaction(SIGALRM, &action, nullptr);
}
