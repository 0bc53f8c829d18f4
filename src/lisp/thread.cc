// Lisp threads: system threads of which only the holder of `global_lock'
// runs Lisp, the switch that swaps bindings and buffer on taking the lock,
// and Lisp's recursive mutexes and condition variables.
#include "thread.h"

#include <cstdlib>
#include <cstring>

#include "alloc.h"
#include "pdumper.h"
#include "buffer.h"
#include "bytecode.h"
#include "data.h"
#include "eval.h"
#include "fns.h"
#include "keyboard.h"
#include "globals.h"
#include "process.h"
#include "rerid.h"
#include "search.h"

// Here current_buffer is the thread record's field, not the running buffer.
#undef current_buffer

// Lets Lisp threads take turns under one process-wide mutex. A thread about to block gives the
// mutex up, either directly or by sleeping on a condition variable with it, and runs
// post_acquire_global_lock once it holds it again. That step makes the thread current, swaps
// bindings and buffer, and raises a signal another thread left for it. The thread list, the Lisp
// mutexes and the condition variables are ordinary data guarded by this same lock, so their code
// needs no atomics. init_threads must come first, because it leaves the lock held by the main
// thread.
static sys_mutex_t global_lock;
// Linked through `next' with the newest thread at the head. The main thread is the initial element
// and so stays at the tail.
lisp_thread *all_threads = &main_thread;
static lisp_object last_thread_error;

static lisp_object thread_object(lisp_thread *t) { return make_lisp_ptr(t, Lisp_Vectorlike); }
// The binding stack doubles as the life flag: make-thread allocates it before the system thread
// starts, and run_thread nulls it before announcing the exit.
static bool thread_alive_p(const lisp_thread *t) { return t->specpdl_base != nullptr; }

// ---------------------------------------------------------------------------
// The switch.

void post_acquire_global_lock(lisp_thread *self) {
  // The caller already holds the lock. current_thread still names whoever ran Lisp last, so if
  // nobody else ran in the meantime it equals SELF and the swap is skipped.
  lisp_thread *previous = current_thread;
  current_thread = self;  // first: errors below belong to SELF
  if (previous != self) {
    // Null after a thread has ended: run_thread has then freed its binding stack, and there is
    // nothing to take down.
    if (previous)
      specpdl_unrewind(previous->specpdl_top, previous->specpdl_top - previous->specpdl_base, true);
    // The sign of the distance gives the direction. With three entries on each stack, the outgoing
    // thread passes 3 and the incoming one -3. The outgoing bindings must go first, since both
    // threads may bind the same variable.
    specpdl_unrewind(self->specpdl_top, -(self->specpdl_top - self->specpdl_base), true);
    if (self->current_buffer) set_buffer_internal_2(self->current_buffer);
  }
  // A thread without handlers yet keeps the signal for its next acquisition.
  if (!NILP(self->pending_signal) && self->handlers) {
    // Copied and cleared before the call because Fsignal leaves by a non-local exit. Clearing
    // afterwards would never happen, and the same signal would be raised at each later
    // acquisition.
    lisp_object symbol = self->pending_signal, data = self->pending_data;
    self->pending_signal = self->pending_data = Qnil;
    Fsignal(symbol, data);
  }
}

// May leave by a signal instead of returning, and the lock is then still held.
void acquire_global_lock(lisp_thread *self) {
  sys_mutex_lock(&global_lock);
  post_acquire_global_lock(self);
}

static void release_global_lock() { sys_mutex_unlock(&global_lock); }

// The counterpart of the flag set in select_callback. Code running on the main thread while the
// select function is active can take the lock back early here, and clearing the flag tells
// select_callback not to take it again.
void maybe_reacquire_global_lock() {
  if (main_thread.lock_released) {
    acquire_global_lock(&main_thread);
    main_thread.lock_released = 0;
  }
}

namespace {
// Carries the arguments through the single pointer a callback receives, and brings the result
// back.
struct select_args {
  select_function function;
  int max_fd;
  rerid_fd_set *read_set, *write_set, *error_set;
  const struct timespec *timeout;
  const sigset_t *signal_mask;
  int result;
};
}  // namespace

static void select_callback(void *arg) {
  auto *a = static_cast<select_args *>(arg);
  // Saved while the lock is held, because once it is released current_thread belongs to whichever
  // thread takes it next.
  lisp_thread *self = current_thread;
  self->lock_released = 1;
  release_global_lock();
  a->result = a->function(a->max_fd, a->read_set, a->write_set, a->error_set, a->timeout, a->signal_mask);
  // The flag is tested again since maybe_reacquire_global_lock may have taken the lock during the
  // call. Locking the default, non-recursive mutex a second time would hang the thread.
  if (self->lock_released) {
    acquire_global_lock(self);
    self->lock_released = 0;
  }
}

// Other Lisp threads can run while FUNCTION blocks, so callers must expect changed Lisp state on
// return. A signal pending for this thread is raised here, and then no result is returned.
int thread_select(select_function function, int max_fd, rerid_fd_set *read_set, rerid_fd_set *write_set,
                  rerid_fd_set *error_set, const struct timespec *timeout, const sigset_t *signal_mask) {
  // The interrupt signal is to be blocked around the flag once the
  // keyboard's interrupt handler can take the lock for the main thread.
  select_args a = {function, max_fd, read_set, write_set, error_set, timeout, signal_mask, 0};
  flush_stack_call_func1(select_callback, &a);
  return a.result;
}

// False on every system thread between the end of one Lisp thread and the next acquisition, when
// current_thread is null.
bool in_current_thread() { return current_thread && sys_thread_equal(current_thread->system_thread, sys_thread_self()); }
bool main_thread_p(const lisp_thread *t) { return t == &main_thread; }

bool thread_check_current_buffer(buffer *b) {
  for (lisp_thread *t = all_threads; t; t = t->next)
    if (t != current_thread && t->current_buffer == b) return true;
  return false;
}

// ---------------------------------------------------------------------------
// Threads.

static lisp_object invoke_thread_function() {
  ptrdiff_t count = specpdl_depth();
  lisp_object f = current_thread->function;
  // The count of 1 includes the function itself, so it is called with no arguments. If it exits by
  // an error the assignment is skipped, and `result' keeps the value from the zeroed allocation.
  current_thread->result = Ffuncall(1, &f);
  return unbind_to(count, Qnil);
}

static lisp_object record_thread_error(lisp_object error_object) {
  last_thread_error = error_object;
  return Qnil;
}

// Body of each system thread made by make-thread. It sets up the stack bounds and handlers, calls
// the Lisp function, and then tears down its own state while still holding the global lock, so
// other Lisp threads see the thread either alive or fully ended.
static void *run_thread(void *arg) {
  auto *self = static_cast<lisp_thread *>(arg);
  void *volatile stack_position = nullptr;
  // The address of a local marks where this thread's machine stack begins. Both bounds start
  // there.
  self->machine_stack_top = self->machine_stack_bottom = const_cast<void **>(&stack_position);
  self->system_thread = sys_thread_self();
  if (self->locale_name) sys_thread_set_name(self->locale_name);
  // From here on current_thread is this thread, which the handler set-up and
  // invoke_thread_function rely on.
  acquire_global_lock(self);

  // The handler sentinel doubles as the bottom catch, as for the main thread.
  handler *s = static_cast<handler *>(xzalloc(sizeof(handler)));
  self->handler_sentinel = s;
  // Pointing at itself makes the push below hand back this same record instead of allocating
  // another.
  s->next_free = s;
  self->handlers = s;
  handler *bottom = push_handler(Qunbound, HANDLER_CATCH);
  // Cuts the links that lead from the record back to itself. The freeing loop below follows
  // next_free until null and would otherwise never end.
  bottom->next_free = nullptr;
  bottom->next = nullptr;

  // Qt catches every error, so a failing function still continues into the clean-up below, with
  // its error kept in last_thread_error.
  internal_condition_case(invoke_thread_function, Qt, record_thread_error);
  update_processes_for_thread_death(self);

  xfree(self->specpdl_base - 1);  // the spare entry below the base
  // This is what makes thread_alive_p false. It has to precede the broadcast, because a joiner
  // tests it again on waking and would go back to sleep.
  self->specpdl_base = self->specpdl_end = self->specpdl_top = nullptr;
  // The chain holds handler records in use as well as those kept for reuse. The link is read
  // before its record is freed.
  for (handler *c = self->handler_sentinel; c;) {
    handler *next = c->next_free;
    if (c == self->handler_sentinel)
      xfree(c);
    else
      std::free(c);  // pushed handlers come from malloc
    c = next;
  }
  self->handlers = self->handler_sentinel = nullptr;
  xfree(self->locale_name);
  self->locale_name = nullptr;

  // Tells the next thread to take the lock that there are no bindings to unwind. Joiners woken by
  // the broadcast still cannot proceed until the lock is released below.
  current_thread = nullptr;
  sys_cond_broadcast(&self->exit_condition);
  // P addresses the link itself, so the head and a middle element are removed the same way.
  for (lisp_thread **p = &all_threads; *p; p = &(*p)->next)
    if (*p == self) {
      *p = self->next;
      break;
    }
  // Comes last: once the lock is free another thread may collect the record, so nothing after this
  // touches SELF.
  release_global_lock();
  return nullptr;
}

DEFUN("make-thread", Fmake_thread, Smake_thread, 1, 2, 0,
      "Start a new thread that calls FUNCTION with no arguments; return it.\n"
      "NAME, a string, names the thread.")
(lisp_object function, lisp_object name) {
  if (!NILP(name)) CHECK_STRING(name);
  // Zeroing leaves `handlers' and `wait_condition' null, which post_acquire_global_lock and
  // thread-signal test before the thread has run.
  auto *t = ALLOCATE_ZEROED_PSEUDOVECTOR(lisp_thread, machine_stack_bottom, PVEC_THREAD);
  t->function = function;
  t->name = name;
  t->current_buffer = current_thread->current_buffer;
  const ptrdiff_t size = 50;
  // One entry more than the usable size: of 51 entries, block[0] is the spare, the base is block +
  // 1 and the end is block + 51. Freeing must therefore start from base - 1.
  auto *block = static_cast<specpdl_entry *>(xmalloc((size + 1) * sizeof(specpdl_entry)));
  t->specpdl_base = t->specpdl_top = block + 1;
  t->specpdl_end = t->specpdl_base + size;
  sys_cond_init(&t->exit_condition);
  init_bc_thread(&t->bytecode_state);
  if (!NILP(name)) {
    // Names reach the system as they are; there is no locale coding yet.
    t->locale_name = static_cast<char *>(xmalloc(size_t(SBYTES(name)) + 1));
    // The extra byte copies the terminating null, so "abc" takes 4 bytes. run_thread reads this
    // copy before it holds the global lock, when it must not touch Lisp objects.
    std::memcpy(t->locale_name, SSDATA(name), size_t(SBYTES(name)) + 1);
  }
  t->next = all_threads;
  all_threads = t;
  // Not kept, since run_thread records its own identity. The creator holds the global lock, so the
  // new thread waits in acquire_global_lock until the creator gives it up.
  sys_thread_t id;
  if (!sys_thread_create(&id, run_thread, t)) {
    // The lock was held throughout, so T is still the head and popping it undoes the insertion.
    // Nulling the stack pointers makes the object count as ended. Its exit condition and bytecode
    // state are left to finalize_one_thread.
    all_threads = t->next;
    xfree(block);
    xfree(t->locale_name);
    t->locale_name = nullptr;
    t->specpdl_base = t->specpdl_end = t->specpdl_top = nullptr;
    error("Could not start a new thread");
  }
  return thread_object(t);
}

DEFUN("current-thread", Fcurrent_thread, Scurrent_thread, 0, 0, 0, "Return the running thread.")
() { return thread_object(current_thread); }

static lisp_thread *check_thread(lisp_object thread) {
  CHECK_TYPE(THREADP(thread), Qthreadp, thread);
  return XTHREAD(thread);
}

DEFUN("thread-name", Fthread_name, Sthread_name, 1, 1, 0, "Return the name of THREAD, or nil.")
(lisp_object thread) { return check_thread(thread)->name; }

DEFUN("thread-live-p", Fthread_live_p, Sthread_live_p, 1, 1, 0, "Return t if THREAD has not ended.")
(lisp_object thread) { return thread_alive_p(check_thread(thread)) ? Qt : Qnil; }

DEFUN("thread--blocker", Fthread__blocker, Sthread__blocker, 1, 1, 0,
      "Return the mutex, condition variable or thread THREAD waits on, or nil.")
(lisp_object thread) { return check_thread(thread)->blocker; }

DEFUN("all-threads", Fall_threads, Sall_threads, 0, 0, 0,
      "Return the live threads: the main thread first, then in order of creation.")
() {
  // Consing at the front reverses the newest-first list: C, B, main becomes (main B C).
  lisp_object list = Qnil;
  for (lisp_thread *t = all_threads; t; t = t->next)
    if (thread_alive_p(t)) list = Fcons(thread_object(t), list);
  return list;
}

static void yield_callback(void *) {
  lisp_thread *self = current_thread;
  // The lock must be released before yielding, or no other Lisp thread could use the turn.
  release_global_lock();
  sys_thread_yield();
  acquire_global_lock(self);
}

DEFUN("thread-yield", Fthread_yield, Sthread_yield, 0, 0, 0, "Let other threads run.")
() {
  flush_stack_call_func1(yield_callback, nullptr);
  return Qnil;
}

// Runs as an unwind action, so the blocker is reset even when a signal ends the wait.
static void clear_blocker() { current_thread->blocker = Qnil; }

static void join_callback(void *arg) {
  lisp_thread *self = current_thread, *other = static_cast<lisp_thread *>(arg);
  // Published so that thread-signal can find the condition this thread sleeps on and wake it.
  self->wait_condition = &other->exit_condition;
  // The wait gives up the global lock while asleep. The loop covers wake-ups without cause, and a
  // signal pending for the waiter ends it early even though OTHER is still alive.
  while (thread_alive_p(other) && NILP(self->pending_signal))
    sys_cond_wait(&other->exit_condition, &global_lock);
  self->wait_condition = nullptr;
  // Other threads ran during the wait, so this thread's bindings and buffer must be restored. It
  // also raises the signal that cut the wait short.
  post_acquire_global_lock(self);
}

DEFUN("thread-join", Fthread_join, Sthread_join, 1, 1, 0,
      "Wait until THREAD has ended; return its result.\n"
      "A signal pending for THREAD is raised here instead.")
(lisp_object thread) {
  lisp_thread *t = check_thread(thread);
  if (t == current_thread) error("Cannot join current thread");
  // Read before waiting, because THREAD clears these slots when it takes the signal itself. A
  // signal sent to it during the wait is not seen here.
  lisp_object error_symbol = t->pending_signal, data = t->pending_data;
  // A thread that has already ended needs no wait, and its stored result is returned at once.
  if (thread_alive_p(t)) {
    ptrdiff_t count = specpdl_depth();
    current_thread->blocker = thread;
    record_unwind_protect_void(clear_blocker);
    flush_stack_call_func1(join_callback, t);
    unbind_to(count, Qnil);
  }
  if (!NILP(error_symbol)) Fsignal(error_symbol, data);
  return t->result;
}

DEFUN("thread-signal", Fthread_signal, Sthread_signal, 3, 3, 0,
      "Make THREAD signal ERROR-SYMBOL with DATA.")
(lisp_object thread, lisp_object error_symbol, lisp_object data) {
  lisp_thread *t = check_thread(thread);
  // Raised on the spot; Fsignal does not return, so nothing is left pending.
  if (t == current_thread) Fsignal(error_symbol, data);
  // The main thread of an interactive session takes it from its input, where
  // the command loop raises it.  A batch session reads standard input, not
  // the input ring, so there it is raised when the main thread next takes
  // the lock, as for any other thread.
  if (t == &main_thread && !noninteractive) {
    input_event event;
    clear_input_event(&event);
    event.kind = thread_event;
    event.frame_or_window = Qnil;
    event.arg = list3(thread_object(current_thread), error_symbol, data);
    event.device = Qt;
    kbd_buffer_store_event(&event);
    return Qnil;
  }
  // There is one slot per thread, so a second signal sent before the first is taken replaces it.
  t->pending_signal = error_symbol;
  t->pending_data = data;
  // Several threads may sleep on the same condition, and waking just one could miss the target.
  // With a null wait_condition the target notices the signal at its next post_acquire_global_lock.
  if (t->wait_condition) sys_cond_broadcast(t->wait_condition);
  return Qnil;
}

DEFUN("thread-last-error", Fthread_last_error, Sthread_last_error, 0, 1, 0,
      "Return the error object of the last thread that ended by an error.\n"
      "With CLEANUP non-nil, forget it afterwards.")
(lisp_object cleanup) {
  lisp_object e = last_thread_error;
  if (!NILP(cleanup)) last_thread_error = Qnil;
  return e;
}

// ---------------------------------------------------------------------------
// Mutexes and condition variables.

// Whether the global lock may have been released (the caller then runs
// post_acquire_global_lock).  With NEW_COUNT 0 a pending signal abandons the wait.
static bool lisp_mutex_lock_for_thread(lisp_mutex *m, lisp_thread *t, int32_t new_count) {
  if (!m->owner) {
    m->owner = t;
    // NEW_COUNT 0 is an ordinary lock and gives depth 1. A value such as 3 restores the depth
    // saved by lisp_mutex_release.
    m->count = new_count ? new_count : 1;
    return false;
  }
  if (m->owner == t) {
    // A repeated lock by the owner only deepens the count, so two locks need two unlocks.
    m->count++;
    return false;
  }
  t->wait_condition = &m->condition;
  while (m->owner) {
    // Only an ordinary lock gives way to a signal. A thread returning from condition-wait passes a
    // non-zero count and keeps waiting, because it must own the mutex again before the signal is
    // raised.
    if (new_count == 0 && !NILP(t->pending_signal)) {
      t->wait_condition = nullptr;
      return true;
    }
    sys_cond_wait(&m->condition, &global_lock);
  }
  t->wait_condition = nullptr;
  // The mutex became free but a signal arrived as well: it is left unowned, and the caller's
  // post_acquire_global_lock raises the signal.
  if (new_count == 0 && !NILP(t->pending_signal)) return true;
  m->owner = t;
  m->count = new_count ? new_count : 1;
  return true;
}

// Releases M completely; returns the count it had.
static int32_t lisp_mutex_release(lisp_mutex *m) {
  // The count is handed back so that the caller can restore the same depth later. Waiters woken
  // here cannot run until the caller gives up the global lock.
  int32_t count = m->count;
  m->count = 0;
  m->owner = nullptr;
  sys_cond_broadcast(&m->condition);
  return count;
}

static lisp_mutex *check_mutex(lisp_object mutex) {
  CHECK_TYPE(MUTEXP(mutex), Qmutexp, mutex);
  return XMUTEX(mutex);
}

static lisp_condvar *check_condvar(lisp_object cond) {
  CHECK_TYPE(CONDVARP(cond), Qcondition_variable_p, cond);
  return XCONDVAR(cond);
}

DEFUN("make-mutex", Fmake_mutex, Smake_mutex, 0, 1, 0, "Return a new mutex named NAME (a string or nil).")
(lisp_object name) {
  if (!NILP(name)) CHECK_STRING(name);
  auto *m = ALLOCATE_PSEUDOVECTOR(lisp_mutex, owner, PVEC_MUTEX);
  m->name = name;
  // A null owner alone means the mutex is free; locking does not look at the count.
  m->owner = nullptr;
  m->count = 0;
  sys_cond_init(&m->condition);
  return make_lisp_ptr(m, Lisp_Vectorlike);
}

DEFUN("mutex-name", Fmutex_name, Smutex_name, 1, 1, 0, "Return the name of MUTEX.")
(lisp_object mutex) { return check_mutex(mutex)->name; }

static void mutex_lock_callback(void *arg) {
  lisp_thread *self = current_thread;
  // A false result means the global lock was never given up, so no switch is needed.
  if (lisp_mutex_lock_for_thread(static_cast<lisp_mutex *>(arg), self, 0)) post_acquire_global_lock(self);
}

DEFUN("mutex-lock", Fmutex_lock, Smutex_lock, 1, 1, 0,
      "Acquire MUTEX, waiting while another thread owns it.  A thread may lock\n"
      "a mutex it owns again; each lock needs its unlock.")
(lisp_object mutex) {
  lisp_mutex *m = check_mutex(mutex);
  ptrdiff_t count = specpdl_depth();
  current_thread->blocker = mutex;
  record_unwind_protect_void(clear_blocker);
  flush_stack_call_func1(mutex_lock_callback, m);
  return unbind_to(count, Qnil);
}

DEFUN("mutex-unlock", Fmutex_unlock, Smutex_unlock, 1, 1, 0, "Release one level of MUTEX.")
(lisp_object mutex) {
  lisp_mutex *m = check_mutex(mutex);
  // Also rejects a mutex nobody owns, since a null owner differs from the current thread.
  if (m->owner != current_thread) error("Cannot unlock mutex owned by another thread");
  // With depth 2 the first unlock leaves 1 and keeps ownership; the second reaches 0, frees the
  // mutex and wakes the waiters.
  if (--m->count == 0) {
    m->owner = nullptr;
    sys_cond_broadcast(&m->condition);
    // The global lock was not given up, so this switches nothing. It only raises a pending signal,
    // after the mutex has been freed.
    post_acquire_global_lock(current_thread);
  }
  return Qnil;
}

DEFUN("make-condition-variable", Fmake_condition_variable, Smake_condition_variable, 1, 2, 0,
      "Return a new condition variable tied to MUTEX, named NAME.")
(lisp_object mutex, lisp_object name) {
  check_mutex(mutex);
  if (!NILP(name)) CHECK_STRING(name);
  auto *c = ALLOCATE_PSEUDOVECTOR(lisp_condvar, condition, PVEC_CONDVAR);
  c->mutex_object = mutex;
  c->name = name;
  sys_cond_init(&c->condition);
  return make_lisp_ptr(c, Lisp_Vectorlike);
}

DEFUN("condition-mutex", Fcondition_mutex, Scondition_mutex, 1, 1, 0, "Return the mutex of COND.")
(lisp_object cond) { return check_condvar(cond)->mutex_object; }

DEFUN("condition-name", Fcondition_name, Scondition_name, 1, 1, 0, "Return the name of COND.")
(lisp_object cond) { return check_condvar(cond)->name; }

// Precondition of both waiting and notifying: the callbacks release the mutex completely, which is
// valid only for its owner.
static lisp_mutex *check_condvar_mutex_held(lisp_condvar *c) {
  lisp_mutex *m = XMUTEX(c->mutex_object);
  if (m->owner != current_thread) error("Condition variable's mutex is not held by current thread");
  return m;
}

static void condition_wait_callback(void *arg) {
  auto *c = static_cast<lisp_condvar *>(arg);
  lisp_thread *self = current_thread;
  lisp_mutex *m = XMUTEX(c->mutex_object);
  self->blocker = make_lisp_ptr(c, Lisp_Vectorlike);
  // No notification can slip in between this release and the sleep: a notifier needs the global
  // lock, which is given up only inside sys_cond_wait. The full depth is released, so a mutex
  // locked twice does not stay held.
  int32_t count = lisp_mutex_release(m);
  if (NILP(self->pending_signal)) {
    self->wait_condition = &c->condition;
    // A single wait, not a loop, so any wake-up ends it, including one from thread-signal. Lisp
    // callers have to test their own condition again.
    sys_cond_wait(&c->condition, &global_lock);
    self->wait_condition = nullptr;
  }
  self->blocker = Qnil;
  // COUNT is at least 1, so this waits even with a signal pending. The signal raised by the next
  // call then finds the mutex held, as an enclosing unlock form expects.
  lisp_mutex_lock_for_thread(m, self, count);
  post_acquire_global_lock(self);
}

DEFUN("condition-wait", Fcondition_wait, Scondition_wait, 1, 1, 0,
      "Release the mutex of COND, wait for a notification, and take the mutex back.")
(lisp_object cond) {
  lisp_condvar *c = check_condvar(cond);
  check_condvar_mutex_held(c);
  flush_stack_call_func1(condition_wait_callback, c);
  return Qnil;
}

namespace {
struct notify_args {
  lisp_condvar *cond;
  bool all;
};
}  // namespace

static void condition_notify_callback(void *arg) {
  auto *n = static_cast<notify_args *>(arg);
  lisp_thread *self = current_thread;
  lisp_mutex *m = XMUTEX(n->cond->mutex_object);
  // The global lock stays held up to the relock below, so the mutex is still free there and is
  // regained at once at its old depth. A woken thread competes for it only after this thread gives
  // up the global lock.
  int32_t count = lisp_mutex_release(m);
  if (n->all)
    sys_cond_broadcast(&n->cond->condition);
  else
    sys_cond_signal(&n->cond->condition);
  lisp_mutex_lock_for_thread(m, self, count);
  post_acquire_global_lock(self);
}

DEFUN("condition-notify", Fcondition_notify, Scondition_notify, 1, 2, 0,
      "Wake one thread waiting on COND, or all of them when ALL is non-nil.")
(lisp_object cond, lisp_object all) {
  lisp_condvar *c = check_condvar(cond);
  check_condvar_mutex_held(c);
  notify_args n = {c, !NILP(all)};
  flush_stack_call_func1(condition_notify_callback, &n);
  return Qnil;
}

// ---------------------------------------------------------------------------
// Collector hooks and start-up.

static void finalize_one_thread(vectorlike_header *h) {
  auto *t = reinterpret_cast<lisp_thread *>(h);
  sys_cond_destroy(&t->exit_condition);
  free_bc_thread(&t->bytecode_state);
  free_thread_search_regs(t);
}

static void finalize_one_mutex(vectorlike_header *h) { sys_cond_destroy(&reinterpret_cast<lisp_mutex *>(h)->condition); }

static void finalize_one_condvar(vectorlike_header *h) {
  sys_cond_destroy(&reinterpret_cast<lisp_condvar *>(h)->condition);
}

void init_threads() {
  static bool done = false;
  // A second pass would lock the mutex this thread already holds and hang.
  if (done) return;
  done = true;
  sys_cond_init(&main_thread.exit_condition);
  sys_mutex_init(&global_lock);
  // Kept locked on return, so the main thread owns the Lisp state before another thread can exist.
  sys_mutex_lock(&global_lock);
  current_thread = &main_thread;
  main_thread.system_thread = sys_thread_self();
  init_bc_thread(&main_thread.bytecode_state);
}

void syms_of_threads() {
  DEFSYM(Qthreadp, "threadp");
  DEFSYM(Qmutexp, "mutexp");
  DEFSYM(Qcondition_variable_p, "condition-variable-p");
  DEFSYM(Qthreads, "threads");
  last_thread_error = Qnil;
  // The variable lives outside the Lisp heap, so the collector must be told of it to keep the
  // error object alive.
  staticpro(&last_thread_error);
  pdumper_do_now_and_after_load([] {
    set_pseudovector_gc_hooks(PVEC_THREAD, nullptr, finalize_one_thread);
    set_pseudovector_gc_hooks(PVEC_MUTEX, nullptr, finalize_one_mutex);
    set_pseudovector_gc_hooks(PVEC_CONDVAR, nullptr, finalize_one_condvar);
  });
  DEFVAR_LISP("main-thread", Vmain_thread, "The thread the editor started in.");
  Vmain_thread = thread_object(&main_thread);
  Fprovide(Qthreads, Qnil);
}
