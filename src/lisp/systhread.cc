// POSIX-thread wrappers for the Lisp threads: mutexes, condition variables
// and detached system threads with a stack large enough for deep evaluation.
#include "systhread.h"

#include <sched.h>

#include <cstdio>
#include <cstring>

#include "object.h"

// A thread that deep Lisp recursion runs in needs the main thread's room.
constexpr size_t thread_stack_size = 8388608;

// FORMAT must hold exactly one %s, which receives the text for CODE. The pthread calls return
// their error number instead of setting errno, so the callers pass that result in.
[[noreturn]] static void init_failed(const char *format, int code) {
  std::fprintf(stderr, format, std::strerror(code));
  rerid_abort(__FILE__, __LINE__, "system thread primitive");
}

void sys_mutex_init(sys_mutex_t *mutex) {
  if (int code = pthread_mutex_init(mutex, nullptr)) init_failed("\npthread_mutex_init failed: %s\n", code);
}

void sys_mutex_lock(sys_mutex_t *mutex) { pthread_mutex_lock(mutex); }
void sys_mutex_unlock(sys_mutex_t *mutex) { pthread_mutex_unlock(mutex); }

void sys_cond_init(sys_cond_t *cond) {
  if (int code = pthread_cond_init(cond, nullptr)) init_failed("\npthread_cond_init failed: %s\n", code);
}

// The caller must hold MUTEX. It is released while the thread sleeps and held again on return, and
// POSIX allows a return without any signal.
void sys_cond_wait(sys_cond_t *cond, sys_mutex_t *mutex) { pthread_cond_wait(cond, mutex); }
void sys_cond_signal(sys_cond_t *cond) { pthread_cond_signal(cond); }
void sys_cond_broadcast(sys_cond_t *cond) { pthread_cond_broadcast(cond); }
void sys_cond_destroy(sys_cond_t *cond) { pthread_cond_destroy(cond); }

sys_thread_t sys_thread_self() { return pthread_self(); }
bool sys_thread_equal(sys_thread_t a, sys_thread_t b) { return pthread_equal(a, b) != 0; }

// Nobody can pthread_join a detached thread, so its end has to be announced by other means, as
// run_thread does with exit_condition.
bool sys_thread_create(sys_thread_t *id, void *(*function)(void *), void *argument) {
  pthread_attr_t attr;
  if (pthread_attr_init(&attr) != 0) return false;
  size_t stack_size;
  bool made = false;
  // The checks run left to right and stop at the first failure. A default stack of 2 MiB is raised
  // to 8388608 bytes, while one of 16 MiB is kept. Whatever fails, control still reaches the
  // destroy call with `made' false.
  if (pthread_attr_getstacksize(&attr, &stack_size) == 0 &&
      (stack_size >= thread_stack_size || pthread_attr_setstacksize(&attr, thread_stack_size) == 0) &&
      pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED) == 0)
    made = pthread_create(id, &attr, function, argument) == 0;
  pthread_attr_destroy(&attr);
  return made;
}

void sys_thread_set_name(const char *) {}

void sys_thread_yield() { sched_yield(); }
