// Lisp threads as Lisp sees them: results and errors of threads, bindings
// swapped on every switch, recursive mutexes, condition variables, signals
// delivered to waiting threads, and the errors of misuse.
#include <gtest/gtest.h>

#include "forms.h"
#include "lisp_test_util.h"
#include "thread.h"
#include "lisp_world.h"
#include "rerid.h"

namespace {

// The fixture has no teardown, so a Lisp variable that one row sets keeps its value for the rows
// and tests that follow in the same process.
class ThreadTest : public ::testing::Test {
 protected:
  void SetUp() override { ensure_lisp_world(); }
};

struct lisp_case {
  const char *form, *expected;
};

// Rows run in order in one Lisp world, so a row may lean on what an earlier one defined. Both
// values and errors are compared as text. EXPECT_EQ lets the remaining rows run after a mismatch,
// and the failing form is printed with it.
void check_cases(std::initializer_list<lisp_case> cases) {
  for (auto &c : cases) EXPECT_EQ(value_or_error(c.form), c.expected) << c.form;
}

TEST_F(ThreadTest, ThreadsRunTheirFunctionAndEnd) {
  // In the row with (car 1), the first (thread-last-error t) discards any error left by earlier
  // forms. The second returns the new error and clears it, which is why the third gives nil.
  // Joining a finished thread a second time gives its result again.
  check_cases({
      {"(thread-join (make-thread #'(lambda () (cons 1 2)) \"pair\"))", "(1 . 2)"},
      {"(let ((th (make-thread #'(lambda () 'done)))) (thread-join th) (list (thread-join th) (thread-live-p th) "
       "(memq th (all-threads)) (thread-name th)))",
       "(done nil nil nil)"},
      {"(let ((th (make-thread #'(lambda () nil) \"named\"))) (thread-join th) (thread-name th))", "\"named\""},
      {"(eq (car (all-threads)) main-thread)", "t"},
      {"(eq (current-thread) main-thread)", "t"},
      {"(thread-join (make-thread #'(lambda () (eq (current-thread) main-thread))))", "nil"},
      // An error ends the thread: join gives nil, the error is kept.
      {"(progn (thread-last-error t) (list (thread-join (make-thread #'(lambda () (car 1))))"
       " (thread-last-error t) (thread-last-error)))",
       "(nil (wrong-type-argument listp 1) nil)"},
      {"(make-thread #'ignore 'x)", "error (wrong-type-argument stringp x)"},
      {"(thread-join (current-thread))", "error (error \"Cannot join current thread\")"},
      {"(thread-join 1)", "error (wrong-type-argument threadp 1)"},
      {"(featurep 'threads)", "t"},
  });
}

TEST_F(ThreadTest, DynamicBindingsAreSwappedOnEachSwitch) {
  // The first row's defvar makes thread-test-v a special variable with a global value, and the
  // later rows read it, so that row has to stay first. In the second row main holds m while the
  // thread binds inner and blocks on the lock. Main then reads global, and the thread reads inner
  // once it resumes with the mutex.
  check_cases({
      {"(progn (defvar thread-test-v 'global) (let ((thread-test-v 'main))"
       " (list (thread-join (make-thread #'(lambda () thread-test-v))) thread-test-v)))",
       "(global main)"},
      // The thread's own binding is undone while main runs, and back for it.
      {"(let* ((m (make-mutex)) (seen nil)"
       "       (th (make-thread #'(lambda () (let ((thread-test-v 'inner)) (mutex-lock m)"
       "                                      (setq seen thread-test-v))))))"
       "  (mutex-lock m) (thread-yield) (thread-yield)"
       "  (let ((outside thread-test-v)) (mutex-unlock m) (thread-join th) (list outside seen)))",
       "(global inner)"},
      // A global setq is seen by every thread.
      {"(progn (thread-join (make-thread #'(lambda () (setq thread-test-v 'changed)))) thread-test-v)",
       "changed"},
  });
}

TEST_F(ThreadTest, MutexesAreRecursiveAndOwned) {
  // The first row locks m twice. One unlock leaves a level held, so the other thread's unlock is
  // refused; the second unlock frees the mutex, and only then can a new thread take it and return
  // took.
  check_cases({
      {"(let ((m (make-mutex \"m\"))) (mutex-lock m) (mutex-lock m) (mutex-unlock m)"
       "  (list (mutex-name m)"
       "        (thread-join (make-thread #'(lambda () (condition-case e (mutex-unlock m) (error e)))))"
       "        (progn (mutex-unlock m) (thread-join (make-thread #'(lambda () (mutex-lock m) 'took))))))",
       "(\"m\" (error \"Cannot unlock mutex owned by another thread\") took)"},
      {"(mutex-unlock (make-mutex))", "error (error \"Cannot unlock mutex owned by another thread\")"},
      {"(mutex-lock 'x)", "error (wrong-type-argument mutexp x)"},
  });
}

TEST_F(ThreadTest, ConditionVariablesHandTheMutexOver) {
  // Main spins until thread--blocker is the condition variable, so the notify cannot come before
  // the wait and be lost. That main can then lock m shows that the waiting thread gave the mutex
  // up. The waiter tests box in a loop, so a wakeup without a value would just send it back to
  // waiting.
  check_cases({
      {"(let* ((m (make-mutex)) (c (make-condition-variable m \"c\")) (box nil)"
       "       (th (make-thread #'(lambda () (mutex-lock m) (while (null box) (condition-wait c))"
       "                              (mutex-unlock m) box))))"
       "  (while (null (eq (thread--blocker th) c)) (thread-yield))"
       "  (mutex-lock m) (setq box 'ready) (condition-notify c t) (mutex-unlock m)"
       "  (list (thread-join th) (condition-name c) (eq (condition-mutex c) m)))",
       "(ready \"c\" t)"},
      {"(let ((c (make-condition-variable (make-mutex)))) (condition-notify c))",
       "error (error \"Condition variable's mutex is not held by current thread\")"},
      {"(condition-wait (make-condition-variable (make-mutex)))",
       "error (error \"Condition variable's mutex is not held by current thread\")"},
      {"(make-condition-variable 1)", "error (wrong-type-argument mutexp 1)"},
  });
}

TEST_F(ThreadTest, SignalsInterruptWaits) {
  // Each thread has to be blocked before it is signalled, hence the yield loops on
  // thread--blocker. In the first row main keeps m throughout, and its last mutex-unlock returning
  // nil proves that the interrupted thread did not take it. In the second row main joins without
  // yielding after the signal, so the error is still pending at that moment; the second join then
  // finds the thread ended by it and gives nil.
  check_cases({
      // Blocked in mutex-lock: the thread signals without taking the mutex.
      {"(let* ((m (make-mutex)) (th (progn (mutex-lock m) (make-thread #'(lambda () (mutex-lock m) 'took)))))"
       "  (while (null (eq (thread--blocker th) m)) (thread-yield))"
       "  (thread-signal th 'error '(\"stop\")) (while (thread-live-p th) (thread-yield))"
       "  (list (thread-join th) (thread-last-error t) (eq (mutex-unlock m) nil)))",
       "(nil (error \"stop\") t)"},
      // A signal still pending for the joined thread is raised in the joiner.
      {"(let* ((m (make-mutex)) (th (progn (mutex-lock m) (make-thread #'(lambda () (mutex-lock m) 'took)))))"
       "  (while (null (eq (thread--blocker th) m)) (thread-yield))"
       "  (thread-signal th 'error '(\"passed on\"))"
       "  (list (condition-case e (thread-join th) (error e)) (mutex-unlock m) (thread-join th)))",
       "((error \"passed on\") nil nil)"},
      // Blocked in condition-wait.
      {"(let* ((m (make-mutex)) (c (make-condition-variable m))"
       "       (th (make-thread #'(lambda () (mutex-lock m) (condition-wait c) 'woke))))"
       "  (while (null (eq (thread--blocker th) c)) (thread-yield))"
       "  (thread-signal th 'error '(\"wake\")) (while (thread-live-p th) (thread-yield))"
       "  (list (thread-join th) (thread-last-error t)))",
       "(nil (error \"wake\"))"},
      {"(thread-signal (current-thread) 'error '(\"self\"))", "error (error \"self\")"},
  });
}

// The counting loop sets waiting back to 0 on each pass, so it ends only when a single pass finds
// all four threads blocked on m. Only then does main collect. A list whose cells were lost would
// not print as (a b c) after the join.
TEST_F(ThreadTest, EveryThreadsStackIsScanned) {
  // Each waiting thread holds fresh conses only in its own frames while main collects.
  check_cases({
      {"(let* ((m (make-mutex)) (ths nil) (n 0) (waiting 0) (results nil))"
       "  (mutex-lock m)"
       "  (while (< n 4) (setq n (1+ n))"
       "    (setq ths (cons (make-thread #'(lambda () (let ((mine (list 'a 'b 'c))) (mutex-lock m)"
       "                                                  (mutex-unlock m) mine))) ths)))"
       "  (while (< waiting 4) (thread-yield) (setq waiting 0)"
       "    (let ((tail ths)) (while tail (if (eq (thread--blocker (car tail)) m) (setq waiting (1+ waiting)))"
       "                        (setq tail (cdr tail)))))"
       "  (garbage-collect) (garbage-collect) (mutex-unlock m)"
       "  (while ths (setq results (cons (thread-join (car ths)) results) ths (cdr ths)))"
       "  results)",
       "((a b c) (a b c) (a b c) (a b c))"},
  });
}

TEST_F(ThreadTest, OthersRunWhileAThreadSelects) {
  // The thread can only run while main waits in the select without the lock.
  lisp_object th = eval_text("(setq thread-test-th (make-thread #'(lambda () 'ran)))", true);
  // Creating the thread does not run it: main has held the lock since then, so it must still be
  // alive and unstarted here.
  ASSERT_EQ(value_or_error("(thread-live-p thread-test-th)"), "t");
  // The bound of 100 rounds of 10 ms makes a thread that is not scheduled fail the test after
  // about a second instead of hanging it.
  for (int i = 0; i < 100 && value_or_error("(thread-live-p thread-test-th)") == "t"; i++) {
    struct timespec pause = {0, 10000000};
    // The lambda captures nothing, so it converts to a plain function pointer. It drops the three
    // descriptor sets and keeps the timeout and mask, which turns the select into a pure sleep; a
    // return of 0 means the timeout ran out.
    select_function sleep_only = [](int n, rerid_fd_set *, rerid_fd_set *, rerid_fd_set *, const struct timespec *t,
                                    const sigset_t *mask) { return pselect(n, nullptr, nullptr, nullptr, t, mask); };
    EXPECT_EQ(thread_select(sleep_only, 0, nullptr, nullptr, nullptr, &pause, nullptr), 0);
  }
  EXPECT_EQ(value_or_error("(thread-join thread-test-th)"), "ran");
  // The result is compared as an object, not as text: both sides are the symbol ran, which reads
  // as the same object each time.
  EXPECT_EQ(XTHREAD(th)->result, eval_text("'ran", true));
}

// A batch main thread reads standard input, not the input ring: the signal
// is raised when it next takes the lock.
TEST_F(ThreadTest, ASignalForABatchMainThreadArrivesWhenItTakesTheLock) {
  bool saved = noninteractive;
  // The flag is global, so it is put back below. A failed row does not leave the function early,
  // so the restoring line is still reached.
  noninteractive = true;
  check_cases({
      {"(condition-case e (thread-join (make-thread #'(lambda () (thread-signal main-thread 'error '(\"to main\"))"
       "                                                          'sent)))"
       "  (error (list 'caught e)))",
       "(caught (error \"to main\"))"},
  });
  noninteractive = saved;
}

// Otherwise it comes through the input queue, where the event reader raises it.
TEST_F(ThreadTest, ASignalForAnInteractiveMainThreadArrivesAsAnInputEvent) {
  // The Lisp files are loaded before noninteractive is cleared, so loading runs under the old
  // setting.
  load_shipped_lisp({"macroexp", "base", "timers", "commands", "input"});
  bool saved = noninteractive;
  noninteractive = false;
  // Unlike the batch case, the join returns sent undisturbed. The signal waits as one pending
  // input event, read-event raises it as arith-error with the data (7), and afterwards the queue
  // is empty again.
  check_cases({
      {"(thread-join (make-thread #'(lambda () (thread-signal main-thread 'arith-error '(7)) 'sent)))", "sent"},
      {"(input-pending-p)", "t"},
      {"(condition-case e (read-event) (arith-error (list 'caught e)))", "(caught (arith-error 7))"},
      {"(input-pending-p)", "nil"},
  });
  noninteractive = saved;
}

}  // namespace
