// Signal-driven timers: the order they run in, continuous timers' next
// expiration, stopping all but one and bringing them back, cancelling, and
// the safe points that run them (unblocking input, the evaluator's quit
// check).  Order and counts are asserted, never durations.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <utility>
#include <vector>

#include "alloc.h"
#include "atimer.h"
#include "eval.h"
#include "keyboard.h"
#include "lisp_world.h"
#include "lread.h"
#include "timespec.h"

namespace {

std::string ran;  // the names of the callbacks, in the order they ran

void record(atimer *t) { ran += static_cast<const char *>(t->client_data); }

struct timespec seconds_ago(long s) { return timespec_sub(current_timespec(), {s, 0}); }
struct timespec in_seconds(long s) { return timespec_add(current_timespec(), {s, 0}); }

// Wait until the alarm has set pending_signals.  Bounded only so that a lost
// alarm fails the test instead of hanging it.
bool alarm_arrives() {
  for (int i = 0; i < 5000 && !pending_signals; i++) usleep(1000);
  return pending_signals;
}

class Atimers : public ::testing::Test {
 protected:
  void SetUp() override {
    ensure_lisp_world();
    init_atimer();
    pending_signals = false;
    interrupt_input_blocked = 0;
    ran.clear();
  }
  void TearDown() override { turn_on_atimers(false); }
};

}  // namespace

TEST_F(Atimers, ZeroSecondTimerFiresAtTheNextSafePoint) {
  start_atimer(ATIMER_RELATIVE, {0, 0}, record, const_cast<char *>("z"));
  ASSERT_TRUE(alarm_arrives());
  EXPECT_EQ(ran, "");  // the handler only asks; nothing runs in it
  process_pending_signals();
  EXPECT_EQ(ran, "z");
  EXPECT_FALSE(pending_signals);
  process_pending_signals();
  EXPECT_EQ(ran, "z");  // a one-shot timer runs once
}

TEST_F(Atimers, RunOrder) {
  struct timespec now = current_timespec();
  struct {
    const char *what;
    std::vector<std::pair<struct timespec, const char *>> timers;  // in the order started
    const char *order;
  } cases[] = {
      {"by expiration", {{timespec_sub(now, {1, 0}), "b"}, {timespec_sub(now, {2, 0}), "a"}}, "ab"},
      {"equal expirations, newest first", {{timespec_sub(now, {1, 0}), "a"}, {timespec_sub(now, {1, 0}), "b"},
                                           {timespec_sub(now, {1, 0}), "c"}}, "cba"},
      {"not yet due stay", {{timespec_sub(now, {1, 0}), "a"}, {timespec_add(now, {100, 0}), "later"}}, "a"},
  };
  for (auto &c : cases) {
    SetUp();
    for (auto &[when, name] : c.timers) start_atimer(ATIMER_ABSOLUTE, when, record, const_cast<char *>(name));
    do_pending_atimers();
    EXPECT_EQ(ran, c.order) << c.what;
  }
}

TEST_F(Atimers, LateContinuousTimerIsDueOneIntervalAfterItsRun) {
  // Due after a millisecond, run much later: once, then due again one
  // interval after the run began, not after its old expiration.
  atimer *t = start_atimer(ATIMER_CONTINUOUS, {0, 1000000}, record, const_cast<char *>("c"));
  usleep(30000);
  struct timespec before_run = current_timespec();
  do_pending_atimers();
  EXPECT_EQ(ran, "c");
  struct timespec earliest_next = timespec_add(before_run, {0, 1000000});
  EXPECT_FALSE(t->expiration.tv_sec < earliest_next.tv_sec ||
               (t->expiration.tv_sec == earliest_next.tv_sec && t->expiration.tv_nsec < earliest_next.tv_nsec));
  EXPECT_EQ(t->interval.tv_nsec, 1000000);
  cancel_atimer(t);
}

TEST_F(Atimers, CancellingAndCallbacksThatStartTimers) {
  atimer *a = start_atimer(ATIMER_ABSOLUTE, seconds_ago(2), record, const_cast<char *>("a"));
  start_atimer(ATIMER_ABSOLUTE, seconds_ago(1), record, const_cast<char *>("b"));
  cancel_atimer(a);
  cancel_atimer(a);  // in neither list now: nothing changes
  // A callback may start another timer; one already due runs in the same pass.
  start_atimer(ATIMER_ABSOLUTE, seconds_ago(3), [](atimer *) {
    ran += "s";
    start_atimer(ATIMER_ABSOLUTE, seconds_ago(1), record, const_cast<char *>("n"));
  }, nullptr);
  do_pending_atimers();
  EXPECT_EQ(ran, "sbn");
  // A stopped timer can be cancelled too.
  atimer *x = start_atimer(ATIMER_ABSOLUTE, seconds_ago(1), record, const_cast<char *>("x"));
  stop_other_atimers(nullptr);
  cancel_atimer(x);
  run_all_atimers();
  do_pending_atimers();
  EXPECT_EQ(ran, "sbn");
}

// Only the kept timer runs while the others are stopped; all come back in
// expiration order, and the alarm is programmed for them even when no
// timer was kept.
TEST_F(Atimers, StopOthersAndRunAll) {
  for (bool keep : {true, false}) {
    SetUp();
    start_atimer(ATIMER_ABSOLUTE, seconds_ago(2), record, const_cast<char *>("b"));
    start_atimer(ATIMER_ABSOLUTE, seconds_ago(3), record, const_cast<char *>("a"));
    atimer *kept = start_atimer(ATIMER_ABSOLUTE, in_seconds(100), record, const_cast<char *>("k"));
    stop_other_atimers(keep ? kept : nullptr);
    do_pending_atimers();
    EXPECT_EQ(ran, "") << keep;
    turn_on_atimers(false);
    pending_signals = false;
    run_all_atimers();
    ASSERT_TRUE(alarm_arrives()) << keep;
    process_pending_signals();
    EXPECT_EQ(ran, "ab") << keep;
    cancel_atimer(kept);
    // A stopped timer given to keep is not active: it counts as none.
    ran.clear();
    atimer *c = start_atimer(ATIMER_ABSOLUTE, seconds_ago(1), record, const_cast<char *>("c"));
    start_atimer(ATIMER_ABSOLUTE, seconds_ago(2), record, const_cast<char *>("d"));
    stop_other_atimers(nullptr);
    stop_other_atimers(c);
    do_pending_atimers();
    EXPECT_EQ(ran, "") << keep;
    run_all_atimers();
    do_pending_atimers();
    EXPECT_EQ(ran, "dc") << keep;
  }
}

// Signal work waits while input is blocked and runs when the blocking ends,
// or at the evaluator's next quit check.
TEST_F(Atimers, SafePoints) {
  start_atimer(ATIMER_RELATIVE, {0, 0}, record, const_cast<char *>("u"));
  block_input();
  block_input();
  ASSERT_TRUE(alarm_arrives());
  unblock_input();
  EXPECT_EQ(ran, "");
  unblock_input();
  EXPECT_EQ(ran, "u");
  EXPECT_FALSE(pending_signals);

  start_atimer(ATIMER_RELATIVE, {0, 0}, record, const_cast<char *>("e"));
  ASSERT_TRUE(alarm_arrives());
  Feval(Fcar(Fread_from_string(build_string("(let ((i 0)) (while (< i 3) (setq i (1+ i))))"), Qnil, Qnil)), Qt);
  EXPECT_EQ(ran, "ue");
}
