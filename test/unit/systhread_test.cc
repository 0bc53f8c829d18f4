// The system-thread wrappers: a created thread runs detached with a large
// enough stack, and a condition wait hands the mutex over and back.
#include <gtest/gtest.h>

#include "systhread.h"

namespace {

// Once the thread runs, stage is touched only under mutex: 0 at first, 1 or -1 from the worker, 2
// from the test, 3 from the worker.
struct handoff {
  sys_mutex_t mutex;
  sys_cond_t cond;
  int stage = 0;
  size_t stack_size = 0;
  sys_thread_t self{};
};

void *worker(void *arg) {
  auto *h = static_cast<handoff *>(arg);
  pthread_attr_t attr;
  // Queries the running thread itself, so the test checks the attributes it really got.
  pthread_getattr_np(pthread_self(), &attr);
  size_t size = 0;
  pthread_attr_getstacksize(&attr, &size);
  int detach = 0;
  pthread_attr_getdetachstate(&attr, &detach);
  pthread_attr_destroy(&attr);
  sys_mutex_lock(&h->mutex);
  h->stack_size = size;
  h->self = sys_thread_self();
  h->stage = detach == PTHREAD_CREATE_DETACHED ? 1 : -1;
  sys_cond_broadcast(&h->cond);
  while (h->stage != 2) sys_cond_wait(&h->cond, &h->mutex);
  h->stage = 3;
  sys_cond_signal(&h->cond);
  sys_mutex_unlock(&h->mutex);
  return nullptr;
}

TEST(SysThreadTest, CreatedThreadIsDetachedWithABigStackAndHandsOff) {
  handoff h;
  sys_mutex_init(&h.mutex);
  sys_cond_init(&h.cond);
  sys_thread_t id;
  ASSERT_TRUE(sys_thread_create(&id, worker, &h));
  sys_mutex_lock(&h.mutex);
  while (h.stage == 0) sys_cond_wait(&h.cond, &h.mutex);
  // A stage of -1 also ends the wait above, so a joinable thread fails here instead of hanging the
  // test.
  EXPECT_EQ(h.stage, 1) << "not detached";
  EXPECT_GE(h.stack_size, size_t(8388608));
  EXPECT_TRUE(sys_thread_equal(h.self, id));
  EXPECT_FALSE(sys_thread_equal(sys_thread_self(), id));
  // The worker can move stage from 2 to 3 only while the wait below has released the mutex.
  h.stage = 2;
  sys_cond_broadcast(&h.cond);
  while (h.stage != 3) sys_cond_wait(&h.cond, &h.mutex);
  sys_mutex_unlock(&h.mutex);
  sys_thread_yield();
  sys_cond_destroy(&h.cond);
}

}  // namespace
