// Signal-driven timers: native callbacks run at given times, with no Lisp
// involved.  One system timer delivering SIGALRM is programmed for the
// earliest; its handler only sets pending_signals, and the callbacks run at
// the next safe point (do_pending_atimers from process_pending_signals).
#pragma once

#include <signal.h>

#include <ctime>

enum atimer_type { ATIMER_ABSOLUTE, ATIMER_RELATIVE, ATIMER_CONTINUOUS };

struct atimer;
using atimer_callback = void (*)(atimer *);

struct atimer {
  atimer_type type;
  struct timespec expiration;  // when it is due next
  struct timespec interval;    // continuous timers' period; zero otherwise
  atimer_callback fn;
  void *client_data;
  atimer *next;
};

// At every start: the system timer, empty lists, the SIGALRM handler.
void init_atimer();
// Start a timer: at TIME (absolute), after TIME (relative), or every TIME
// (continuous).  The record is a handle for cancel_atimer and
// stop_other_atimers only; a one-shot timer's handle dies once it ran or
// was cancelled.
atimer *start_atimer(atimer_type type, struct timespec time, atimer_callback fn, void *client_data);
// Cancel an active or stopped timer; anything else is ignored.
void cancel_atimer(atimer *timer);
// Keep only TIMER (when active) running; the others wait for run_all_atimers.
void stop_other_atimers(atimer *timer);
// Bring the stopped timers back, in expiration order.
void run_all_atimers();
// Arm (true) or disarm (false) the system timer.
void turn_on_atimers(bool on);
// Run every timer that is due, at a safe point.
void do_pending_atimers();
// Block SIGALRM and SIGINT in this thread, saving the old mask; restore it.
void block_atimers(sigset_t *oldset);
void unblock_atimers(const sigset_t *oldset);
