// The core list library: walks of cdr chains, membership and association,
// property lists, and the string hash used by obarrays and hash tables.
#pragma once

#include "object.h"

// Brent's cycle detection over a cdr chain: a reference tail is moved to the
// current tail after 2 steps, then 4 more, 8 more ..., and compared otherwise.
struct tail_walk {
  lisp_object ref;
  intmax_t left = 2, interval = 2;
  // Advance to TAIL; true when TAIL closes a cycle.
  bool step(lisp_object tail) {
    if (--left == 0) {
      interval *= 2;
      left = interval;
      ref = tail;
      return false;
    }
    return BASE_EQ(tail, ref);
  }
};

// Signal circular-list with the tail TAIL.
[[noreturn]] void circular_list(lisp_object tail);

// The checked walk: a cycle signals circular-list.
#define FOR_EACH_TAIL(tail)                                 \
  for (tail_walk tail##_walk_{tail}; CONSP(tail);          \
       tail = XCDR(tail), tail##_walk_.step(tail) ? circular_list(tail) : (void)0)
// The safe walk: a cycle ends the walk quietly (TAIL becomes nil).
#define FOR_EACH_TAIL_SAFE(tail)                            \
  for (tail_walk tail##_walk_{tail}; CONSP(tail);          \
       tail = XCDR(tail), tail##_walk_.step(tail) ? (void)(tail = Qnil) : (void)0)

// 64-bit hash of LEN bytes at PTR: short strings whole, long ones sampled.
uint64_t hash_string(const char *ptr, ptrdiff_t len);

// assq over a proper LIST with a plain walk; never signals.
lisp_object assq_no_quit(lisp_object key, lisp_object list);
// The value after the first key eq to PROP in PLIST, or nil; never signals.
lisp_object plist_get(lisp_object plist, lisp_object prop);
// Set PROP's value in PLIST to VAL (appending when absent); returns the plist. Signals plistp.
lisp_object plist_put(lisp_object plist, lisp_object prop, lisp_object val);
// The tail of PLIST starting with the key PROP, or nil. Signals plistp.
lisp_object plist_member(lisp_object plist, lisp_object prop);

void syms_of_fns();
