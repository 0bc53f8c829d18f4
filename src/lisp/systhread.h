// The few POSIX-thread operations the Lisp threads use, behind names of
// their own.  Initialisation failures abort; the other results are ignored.
#pragma once

#include <pthread.h>

using sys_mutex_t = pthread_mutex_t;
using sys_cond_t = pthread_cond_t;
using sys_thread_t = pthread_t;

void sys_mutex_init(sys_mutex_t *mutex);  // default attributes; aborts on failure
void sys_mutex_lock(sys_mutex_t *mutex);
void sys_mutex_unlock(sys_mutex_t *mutex);
void sys_cond_init(sys_cond_t *cond);  // aborts on failure
void sys_cond_wait(sys_cond_t *cond, sys_mutex_t *mutex);
void sys_cond_signal(sys_cond_t *cond);
void sys_cond_broadcast(sys_cond_t *cond);
void sys_cond_destroy(sys_cond_t *cond);
sys_thread_t sys_thread_self();
bool sys_thread_equal(sys_thread_t a, sys_thread_t b);
// A detached thread running FUNCTION(ARGUMENT) on a stack of at least 8 MiB; false when none was made.
bool sys_thread_create(sys_thread_t *id, void *(*function)(void *), void *argument);
void sys_thread_set_name(const char *name);  // nothing on this platform
void sys_thread_yield();
