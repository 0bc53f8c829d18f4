// The thread record: the per-thread state of the Lisp machine (binding stack,
// handler list, evaluation depth, current buffer).  Until Lisp threads exist
// there is one record, the static `main_thread', and `current_thread' is it.
#pragma once

#include "object.h"
#include "systhread.h"

#include <setjmp.h>
#include <signal.h>

#include <cstdint>
#include <cstring>

struct handler;
struct specpdl_entry;
struct bc_frame;

// A thread's byte-code stack: the innermost frame and the bounds of its area.
struct bc_thread_state {
  bc_frame *fp;
  char *stack;
  char *stack_end;
};

// Match data: for each group where it started and ended, -1 for a group that
// took no part.  Character positions outside a running match, byte offsets
// inside one.  The arrays are xmalloc'ed and only ever grow; the search
// module fills them.
struct search_regs {
  ptrdiff_t group_count;
  ptrdiff_t *group_start;
  ptrdiff_t *group_end;
};

// Pseudovector type 22: eight Lisp slots, then native fields; the byte-code
// stack state comes last.  LAST_SEARCH_OBJECT is what the match data were
// made in (nil: none; t: a string or integers; else the buffer).
struct lisp_thread {
  vectorlike_header header;
  lisp_object last_search_object, saved_last_search_object;
  lisp_object name, function, result;
  lisp_object pending_signal, pending_data;
  lisp_object blocker;

  void *machine_stack_bottom;
  void *machine_stack_top;  // upper bound of the conservative scan
  void *unused_word;

  handler *handlers;          // innermost handler; never null while Lisp runs
  handler *handler_sentinel;  // bottom record, the head of the free chain

  // Binding stack: one spare entry lies just below specpdl_base.
  specpdl_entry *specpdl_base;
  specpdl_entry *specpdl_end;
  specpdl_entry *specpdl_top;

  intmax_t eval_depth;
  buffer *current_buffer;
  search_regs match_data, saved_match_data;  // live, and set aside by asynchronous code
  bool waiting_for_input;  // signalling then is an internal error

  sys_thread_t system_thread;
  sys_cond_t exit_condition;   // broadcast when the thread ends
  sys_cond_t *wait_condition;  // what it waits on; thread-signal broadcasts it
  char *locale_name;           // the name for the system, or null
  int32_t lock_released;       // non-zero while waiting without the global lock
  int32_t waiting_for_user_input;  // read_kbd of its innermost wait, 0 when not waiting
  lisp_thread *next;           // in all_threads
  // Where a quit typed while read_char waits lands (armed only around its waits).
  jmp_buf getcjmp;
  bool getcjmp_armed;

  bc_thread_state bytecode_state;
};

extern lisp_thread main_thread;
extern lisp_thread *current_thread;
extern lisp_thread *all_threads;  // newest first; the main thread last

// Pseudovector type 23: a recursive mutex owned by one Lisp thread.
struct lisp_mutex {
  vectorlike_header header;
  lisp_object name;
  lisp_thread *owner;  // null when free
  int32_t count;       // recursion depth, 0 when free
  sys_cond_t condition;  // waiters for the mutex, always with the global lock
};

// Pseudovector type 24.
struct lisp_condvar {
  vectorlike_header header;
  lisp_object mutex_object, name;
  sys_cond_t condition;
};

inline bool MUTEXP(lisp_object o) { return PSEUDOVECTORP(o, PVEC_MUTEX); }
inline lisp_mutex *XMUTEX(lisp_object o) { return reinterpret_cast<lisp_mutex *>(XVECTORLIKE(o)); }
inline bool CONDVARP(lisp_object o) { return PSEUDOVECTORP(o, PVEC_CONDVAR); }
inline lisp_condvar *XCONDVAR(lisp_object o) { return reinterpret_cast<lisp_condvar *>(XVECTORLIKE(o)); }

void init_threads();  // at every start: the global lock taken by the main thread
void syms_of_threads();
// Take the global lock for SELF and switch to it (bindings, buffer, pending signal).
void acquire_global_lock(lisp_thread *self);
void post_acquire_global_lock(lisp_thread *self);
// For the interrupt handler: make the main thread current, taking the lock
// back when it had released it in thread_select.
void maybe_reacquire_global_lock();
// A set of descriptors 0 .. 65535: the system's fd_set stops at 1024.
struct rerid_fd_set {
  uint64_t bits[65536 / 64];
};
inline void fdset_zero(rerid_fd_set *s) { std::memset(s->bits, 0, sizeof s->bits); }
inline void fdset_add(rerid_fd_set *s, int fd) { s->bits[fd >> 6] |= uint64_t(1) << (fd & 63); }
inline void fdset_remove(rerid_fd_set *s, int fd) { s->bits[fd >> 6] &= ~(uint64_t(1) << (fd & 63)); }
inline bool fdset_member(const rerid_fd_set *s, int fd) { return (s->bits[fd >> 6] >> (fd & 63)) & 1; }
// Call FUNCTION (pselect over such sets) with the arguments while the global
// lock is released; returns its result with the lock held and this thread current.
using select_function = int (*)(int, rerid_fd_set *, rerid_fd_set *, rerid_fd_set *, const struct timespec *,
                                const sigset_t *);
int thread_select(select_function function, int max_fd, rerid_fd_set *read_set, rerid_fd_set *write_set,
                  rerid_fd_set *error_set, const struct timespec *timeout, const sigset_t *signal_mask);
bool in_current_thread();  // the calling system thread runs Lisp now
bool main_thread_p(const lisp_thread *t);
bool thread_check_current_buffer(buffer *b);  // another thread has B current

inline bool THREADP(lisp_object o) { return PSEUDOVECTORP(o, PVEC_THREAD); }
inline lisp_thread *XTHREAD(lisp_object o) { return reinterpret_cast<lisp_thread *>(XVECTORLIKE(o)); }
