// Processes over real pipes and children: the record and its primitives,
// the descriptor table and the wait loop, output into filters and buffers,
// and the reporting of a child's state changes to sentinels.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "alloc.h"
#include "buffer.h"
#include "eval.h"
#include "forms.h"
#include "globals.h"
#include "keyboard.h"
#include "lisp_test_util.h"
#include "lisp_world.h"
#include "process.h"
#include "process_world.h"
#include "sysdep.h"
#include "thread.h"

namespace {

// The expected text is the printed value of the form, or "error " and the condition data when the
// form signals.
struct lisp_case {
  const char *form, *expected;
};

// Ends the test program when a test runs for a minute: a wait that never
// ends fails instead of hanging.  It takes no signals.
class watchdog {
 public:
  // A new thread inherits the signal mask of its creator. Blocking all signals around the
  // creation, and restoring the mask after it, leaves signals such as SIGCHLD to the other
  // threads, whose waits they must interrupt.
  watchdog() {
    sigset_t all, old;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, &old);
    thread_ = std::thread([this] {
      // 6000 naps of 10 ms make the minute. Short naps also let the destructor's join return about
      // 10 ms after done_ is set.
      for (int i = 0; i < 6000 && !done_; i++) usleep(10000);
      if (!done_) {
        fputs("process test: a wait did not end\n", stderr);
        // _exit runs no destructors or exit handlers, which might themselves block while the main
        // thread is stuck in its wait.
        _exit(2);
      }
    });
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
  }
  ~watchdog() {
    // Set before the join, which would otherwise last until the minute is over and the program is
    // ended.
    done_ = true;
    thread_.join();
  }

 private:
  std::atomic<bool> done_{false};
  std::thread thread_;
};

class ProcessTest : public ::testing::Test {
 protected:
  // As a member it is started before SetUp and stopped after TearDown, so a wait that hangs in
  // either is caught too. Each test has its own minute.
  watchdog guard;
  void SetUp() override {
    ensure_process_world();
    static bool defined = false;
    // The Lisp definitions outlive a test, so they are made once per program run.
    if (!defined) {
      // NAME MNEMONIC TYPE CHARSETS ASCII DEC-TABLE ENC-TABLE POST PRE DEFAULT UNIBYTE PLIST EOL . TYPE-ARGS
      eval_text("(define-coding-system-internal 'pt-utf-8 117 'utf-8 '(unicode) nil nil nil nil nil nil nil nil"
                " 'unix nil)",
                true);
      eval_text("(define-coding-system-internal 'pt-raw 114 'raw-text nil nil nil nil nil nil nil nil nil 'unix)",
                true);
      // What a unibyte process buffer's output is decoded with.
      eval_text("(define-coding-system-internal 'raw-text 116 'raw-text nil nil nil nil nil nil nil nil nil nil)",
                true);
      // The timer check calls this Lisp function; here it only runs the timer once.
      eval_text("(fset 'timer-event-handler #'(lambda (timer) (setq timer-list (delq timer timer-list))"
                "                                  (apply (aref timer 5) (aref timer 6))))",
                true);
      defined = true;
    }
    // Set again for each test because tests change several of these, such as the read maximum and
    // the error function. The error function collects what is reported in test-errors, and the
    // zero pause keeps a failing filter from delaying the test.
    eval_text("(setq process-error-pause-time 0 delete-exited-processes t fast-read-process-output t"
              " read-process-output-max 65536 process-adaptive-read-buffering nil"
              " process-prioritize-lower-fds nil test-log nil test-errors nil"
              " command-error-function #'(lambda (data context caller)"
              "                           (setq test-errors (cons (list data context) test-errors))))",
              true);
  }
  // Also runs after a failed assertion, so a child started by one test does not live on into the
  // next.
  void TearDown() override { delete_all_test_processes(); }
};

void set_var(const char *name, lisp_object value) { Fset(symbol_named(name), value); }

void check_cases(std::initializer_list<lisp_case> cases) {
  for (auto &c : cases) EXPECT_EQ(value_or_error(c.form), c.expected) << c.form;
}

// Wait (at most about five seconds) until FORM gives non-nil; its value.
std::string wait_for(const char *form) {
  // FORM is pasted in twice and evaluated once per turn and once more at the end, so it must have
  // no side effects. After 100 turns the loop gives up and the last evaluation, normally nil,
  // makes the caller's comparison fail.
  std::string text = std::string("(let ((n 0)) (while (and (null ") + form +
                     ") (< n 100)) (accept-process-output nil 0.05) (setq n (1+ n))) " + form + ")";
  return value_or_error(text.c_str());
}

// A single write is enough for the short texts used here, which fit in an empty pipe. ASSERT
// returns from this helper only, not from the calling test.
void write_all(int fd, const std::string &s) { ASSERT_EQ(write(fd, s.data(), s.size()), ssize_t(s.size())); }

// Wait (at most about five seconds) until no killed child waits to be reaped.
bool wait_reaped() {
  for (int i = 0; i < 100; i++) {
    bool pending = false;
    // An entry still waiting is a cons; reaping replaces it with nil. The list may therefore be
    // non-empty although nothing is pending.
    for (lisp_object tail = deleted_pid_list; CONSP(tail); tail = XCDR(tail)) pending |= CONSP(XCAR(tail));
    if (!pending) return true;
    // Reaping is given its chance by running the wait loop.
    eval_text("(accept-process-output nil 0.05)", true);
  }
  return false;
}

// The system's text for SIG as a status message gives it.
std::string signal_text(int sig) {
  // For SIGKILL, "Killed" becomes "killed" with a newline, the form in which a sentinel receives
  // it. The copy is needed because the text of strsignal must not be modified.
  std::string s = strsignal(sig);
  s[0] = char(tolower(s[0]));
  return s + "\n";
}

// A filter that logs (NAME TEXT) of every chunk, oldest first.
const char *const logging_filter =
    "#'(lambda (p s) (setq test-log (append test-log (list (list (process-name p) s)))))";

// ---------------------------------------------------------------------------
// Records and primitives.

TEST_F(ProcessTest, NamesAreMadeUniqueAndTheListIsNewestFirst) {
  // The first keeps the plain name, and later ones get <1> and <2>. Deleting the middle one below
  // leaves a gap that the next process must fill instead of becoming shell<3>.
  lisp_object a = make_process(build_string("shell"));
  lisp_object b = make_process(build_string("shell"));
  lisp_object c = make_process(build_string("shell"));
  EXPECT_EQ(repr(Fmapcar(symbol_named("process-name"), Fprocess_list())), "(\"shell<2>\" \"shell<1>\" \"shell\")");
  EXPECT_TRUE(EQ(Fget_process(build_string("shell<1>")), b));
  Fdelete_process(b);
  // A freed name is taken again before a higher number.
  lisp_object d = make_process(build_string("shell"));
  EXPECT_EQ(repr(XPROCESS(d)->name), "\"shell<1>\"");
  for (lisp_object p : {a, c, d}) EXPECT_FALSE(NILP(Fmemq(p, Fprocess_list())));
}

TEST_F(ProcessTest, AccessorsAndSettersWithTheirErrors) {
  int w;
  // p is an open pipe process, while r is a bare record without child or descriptors. The cases
  // run in order on these two, so a value set by one case stays for those after it.
  set_var("p", make_test_pipe_process("pipe-one", &w));
  set_var("r", make_process(build_string("bare")));
  // A setter returns its argument and not what is stored: 7 comes back as 7, but the flag reads t.
  // A nil process means the current buffer's, here *scratch*, which has none.
  check_cases({
      {"(list (processp p) (processp 'p) (process-name p) (process-type \"pipe-one\") (process-id p))",
       "(t nil \"pipe-one\" pipe nil)"},
      {"(list (process-filter p) (process-sentinel p) (process-status p) (process-exit-status r))",
       "(internal-default-process-filter internal-default-process-sentinel open 0)"},
      {"(list (eq (process-thread r) main-thread) (process-status r) (process-query-on-exit-flag r))",
       "(t run t)"},
      {"(list (set-process-query-on-exit-flag r nil) (process-query-on-exit-flag r))", "(nil nil)"},
      {"(list (set-process-inherit-coding-system-flag r 7) (process-inherit-coding-system-flag r))", "(7 t)"},
      {"(progn (set-process-plist r '(a 1)) (process-plist r))", "(a 1)"},
      {"(set-process-plist r 'x)", "error (wrong-type-argument listp x)"},
      {"(set-process-thread r 5)", "error (wrong-type-argument threadp 5)"},
      {"(set-process-buffer r 5)", "error (wrong-type-argument bufferp 5)"},
      {"(process-name 5)", "error (wrong-type-argument processp 5)"},
      {"(get-process 5)", "error (wrong-type-argument stringp 5)"},
      {"(list (get-process \"no such\") (eq (get-process p) p))", "(nil t)"},
      {"(process-type \"no such\")", "error (error \"Process no such does not exist\")"},
      {"(process-type nil)", "error (error \"Buffer *scratch* has no process\")"},
      {"(let ((b (get-buffer-create \"dead one\"))) (kill-buffer b) (process-type b))",
       "error (error \"Attempt to get process for a dead buffer\")"},
      {"(process-tty-name r 'bogus)", "error (error \"Unknown stream\" bogus)"},
      {"(list (process-tty-name r) (process-tty-name r 'stdin) (process-tty-name r 'stderr))", "(nil nil nil)"},
      {"(set-process-window-size r 70000 2)", "error (args-out-of-range 70000 0 65535)"},
      {"(set-process-window-size r 20 80)", "nil"},
      {"(process-running-child-p p)", "error (error \"Process pipe-one is not a subprocess\")"},
      {"(list (set-process-filter r nil) (process-filter r) (set-process-sentinel r nil) (process-sentinel r))",
       "(internal-default-process-filter internal-default-process-filter internal-default-process-sentinel "
       "internal-default-process-sentinel)"},
      {"(set-process-coding-system r 'no-such-coding)", "error (coding-system-error no-such-coding)"},
      {"(progn (set-process-coding-system r 'pt-utf-8 'pt-raw) (process-coding-system r))", "(pt-utf-8 . pt-raw)"},
      {"(list (prin1-to-string p) (format \"%s\" p))", "(\"#<process pipe-one>\" \"pipe-one\")"},
      {"(featurep 'make-network-process '(:family local))", "t"},
      {"(car (get 'make-network-process 'subfeatures))", ":reuseaddr"},
  });
  // The contact list of a pipe process follows its setters.
  check_cases({
      {"(let ((b (get-buffer-create \"pipe buffer\"))) (set-process-buffer p b)"
       " (list (eq (get-buffer-process b) p) (eq (marker-buffer (process-mark p)) b) (process-type b)))",
       "(t t pipe)"},
      {"(set-process-filter p 'cons)", "cons"},
      {"(set-process-sentinel p 'cons)", "cons"},
  });
  // The contact list is read from the record itself, to see that the setters updated it along with
  // the separate filter, sentinel and buffer.
  lisp_object contact = XPROCESS(eval_text("p", true))->contact;
  EXPECT_EQ(repr(Fplist_get(contact, symbol_named(":filter"), Qnil)), "cons");
  EXPECT_EQ(repr(Fplist_get(contact, symbol_named(":sentinel"), Qnil)), "cons");
  EXPECT_TRUE(EQ(Fplist_get(contact, symbol_named(":buffer"), Qnil), Fget_buffer(build_string("pipe buffer"))));
  rerid_close(w);
}

TEST_F(ProcessTest, DeletingARunningChildCallsItsSentinelOnceAndReapsIt) {
  lisp_object proc = start_test_process("sleeper", "exec sleep 30");
  // Kept from before the deletion, for asking the kernel about this child at the end.
  pid_t pid = XPROCESS(proc)->pid;
  set_var("p", proc);
  eval_text("(set-process-sentinel p #'(lambda (p m) (setq test-log (cons m test-log))))", true);
  Fdelete_process(proc);
  // No wait comes between the deletion and this check: the sentinel has run, and the process has
  // left the list, by the time Fdelete_process returns.
  EXPECT_EQ(value_or_error("(list test-log (memq p (process-list)) (process-status p))"),
            "((\"" + signal_text(SIGKILL) + "\") nil signal)");
  // The killed child is reaped through the list of deleted pids: no zombie stays.
  EXPECT_TRUE(wait_reaped());
  // -1 with ECHILD means the kernel knows no such child any more. A zombie would give its pid, and
  // a child still running 0.
  EXPECT_EQ(waitpid(pid, nullptr, WNOHANG), -1);
  EXPECT_EQ(errno, ECHILD);
  // Looked at again after the waits: still one message, so reaping did not call the sentinel a
  // second time.
  EXPECT_EQ(value_or_error("test-log"), "(\"" + signal_text(SIGKILL) + "\")");
}

TEST_F(ProcessTest, AKilledChildsTemporaryFileGoesWhenItIsReaped) {
  char name[] = "/tmp/process-test-XXXXXX";
  // mkstemp writes the real name over the X's, so the name must be a writable array.
  int fd = mkstemp(name);
  ASSERT_GE(fd, 0);
  close(fd);
  lisp_object proc = start_test_process("temp", "exec sleep 30");
  pid_t pid = XPROCESS(proc)->pid;
  // Called directly to attach a file name to the kill. The record counts as dead at once, but the
  // file may stay until the child has been reaped.
  record_kill_process(XPROCESS(proc), build_string(name));
  EXPECT_FALSE(XPROCESS(proc)->alive);
  // Ends as soon as the file is gone, or after 100 waits of 0.05 s, about five seconds.
  for (int i = 0; i < 100 && access(name, F_OK) == 0; i++) eval_text("(accept-process-output nil 0.05)", true);
  EXPECT_NE(access(name, F_OK), 0);
  EXPECT_EQ(waitpid(pid, nullptr, WNOHANG), -1);
  // Reaped entries become nil and are dropped by the next record.
  bool all_nil = true;
  for (lisp_object tail = deleted_pid_list; CONSP(tail); tail = XCDR(tail)) all_nil &= NILP(XCAR(tail));
  EXPECT_TRUE(all_nil);
  record_deleted_pid(999999, Qnil);
  EXPECT_EQ(repr(deleted_pid_list), "((999999))");
  // Takes out the pid recorded just above, which this test never started, so that later waits do
  // not look for it.
  deleted_pid_list = Qnil;
}

TEST_F(ProcessTest, KillingABufferEndsItsProcesses) {
  int w;
  lisp_object buf = Fget_buffer_create(build_string("kill me"), Qnil);
  set_var("b", buf);
  // p and c belong to the buffer that is killed; the third process has no such buffer and must
  // still be running at the end.
  set_var("p", make_test_pipe_process("piped", &w, Qnil, buf));
  set_var("c", start_test_process("hung-up", "exec sleep 30", Qnil, buf));
  set_var("other", start_test_process("elsewhere", "exec sleep 30"));
  eval_text("(set-process-sentinel c #'(lambda (p m) (setq test-log (cons m test-log))))", true);
  eval_text("(kill-buffer b)", true);
  // The pipe is deleted at once; the child gets SIGHUP and its end is reported.
  EXPECT_EQ(value_or_error("(memq p (process-list))"), "nil");
  // Unlike the pipe, the child is merely signalled by the kill, so its sentinel runs in a later
  // wait.
  EXPECT_EQ(wait_for("test-log"), "(\"" + signal_text(SIGHUP) + "\")");
  EXPECT_EQ(value_or_error("(list (process-status c) (process-status other))"), "(signal run)");
  rerid_close(w);
}

TEST_F(ProcessTest, AThreadsDeathUnlocksItsProcesses) {
  set_var("p", start_test_process("locked", "exec sleep 30"));
  // The new thread takes the process and then yields until `go` is set. The main thread first
  // yields until it sees that owner; otherwise its accept call could come before the lock. prog1
  // keeps the error while the thread is released and joined, after which the owner must read nil.
  check_cases({
      {"(let* ((go nil) (th (make-thread #'(lambda () (set-process-thread p (current-thread))"
       "                                    (while (null go) (thread-yield))) \"holder\")))"
       "  (while (null (eq (process-thread p) th)) (thread-yield))"
       "  (prog1 (condition-case e (accept-process-output p 0) (error e))"
       "    (setq go t) (thread-join th)))",
       "(error \"Attempt to accept output from process locked locked to thread holder\")"},
      {"(process-thread p)", "nil"},
      {"(accept-process-output p 0)", "nil"},
  });
}

// ---------------------------------------------------------------------------
// The descriptor table.

int callback_runs;
// DATA may be null. Otherwise it points to a cons whose car is set to t, which ends a wait that
// was given that cell.
void count_callback(int fd, void *data) {
  char buf[16];
  (void)!read(fd, buf, sizeof buf);  // one read: the writers write once
  callback_runs++;
  if (data) XSETCAR(*static_cast<lisp_object *>(data), Qt);
}

TEST_F(ProcessTest, RegistrationRaisesAndDeletionLowersTheHighestDescriptor) {
  // Other descriptors may be registered already, so the expected maximum is worked out from this
  // value rather than from the two pipes alone.
  int before = max_desc;
  int a[2], b[2];
  ASSERT_EQ(pipe(a), 0);
  ASSERT_EQ(pipe(b), 0);
  int low = a[0], high = b[1];  // made later, so higher
  add_read_fd(low, count_callback, nullptr);
  add_write_fd(high, count_callback, nullptr);
  EXPECT_EQ(max_desc, std::max(before, high));
  // The whole flag word is compared at each step, so a bit left from the previous registration
  // would show. Plain reading counts as keyboard input, the non-keyboard call drops that bit, the
  // process call adds its own, and the keyboard wait call swaps it back.
  EXPECT_EQ(fd_flags(low), unsigned(FD_READ | FD_KEYBOARD));
  add_non_keyboard_read_fd(low, count_callback, nullptr);
  EXPECT_EQ(fd_flags(low), unsigned(FD_READ));
  add_process_read_fd(low);
  EXPECT_EQ(fd_flags(low), unsigned(FD_READ | FD_PROCESS));
  add_keyboard_wait_descriptor(low);
  EXPECT_EQ(fd_flags(low), unsigned(FD_READ | FD_KEYBOARD));
  add_connecting_fd(high);
  EXPECT_EQ(fd_flags(high), unsigned(FD_WRITE | FD_CONNECTING));
  // Deleting the write side clears the connecting mark as well, and the maximum falls to the next
  // registered descriptor, not merely by one.
  delete_write_fd(high);
  EXPECT_EQ(fd_flags(high), 0u);
  EXPECT_EQ(max_desc, std::max(before, low));
  delete_read_fd(low);
  EXPECT_EQ(max_desc, before);
  for (int fd : {a[0], a[1], b[0], b[1]}) close(fd);
}

TEST_F(ProcessTest, ACallbackOnADescriptorAbove1024RunsWhenItIsWritten) {
  struct rlimit limit;
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &limit), 0);
  // 2000 pipes take 4000 descriptors, and the rest of the 4200 is for those already open.
  if (limit.rlim_cur < 4200) {
    struct rlimit raised = limit;
    // The hard limit is raised when it is too low, and never lowered. Raising it needs privileges,
    // hence the skip on failure.
    raised.rlim_cur = raised.rlim_max = std::max<rlim_t>(limit.rlim_max, 4200);
    if (setrlimit(RLIMIT_NOFILE, &raised) != 0) GTEST_SKIP() << "cannot raise the descriptor limit";
  }
  std::vector<int> fds;
  for (int i = 0; i < 2000; i++) {
    int p[2];
    ASSERT_EQ(pipe(p), 0);
    fds.push_back(p[0]);
    fds.push_back(p[1]);
  }
  int reader = -1, writer = -1;
  // The ends were stored in pairs, the read end at even indexes and its write end right after it.
  for (size_t i = 0; i < fds.size(); i += 2)
    if (fds[i] > 1024) {
      reader = fds[i];
      writer = fds[i + 1];
      break;
    }
  ASSERT_GT(reader, 1024);
  lisp_object cell = Fcons(Qnil, Qnil);
  callback_runs = 0;
  // The table keeps the address of a local variable, so the descriptor must be deleted again
  // before this function returns.
  add_non_keyboard_read_fd(reader, count_callback, &cell);
  // The delay of 20 ms is meant to let the main thread get into its select, so that the write has
  // to wake it.
  std::thread later([writer] {
    usleep(20000);
    (void)!write(writer, "x", 1);
  });
  wait_reading_process_output(5, 0, 0, false, cell, nullptr, 0);
  later.join();
  EXPECT_EQ(callback_runs, 1);
  EXPECT_FALSE(NILP(XCAR(cell)));
  // Taken out of the table before the pipes are closed: a closed descriptor that is still
  // registered makes a wait abort, as a later test shows.
  delete_read_fd(reader);
  for (int fd : fds) close(fd);
}

// The main thread's waits leave a descriptor another thread watches alone,
// and every wait clears its own marks when it ends.
lisp_thread *callback_thread;
// Notes which thread's wait served the descriptor.
void note_thread_callback(int fd, void *) {
  char buf[16];
  (void)!read(fd, buf, sizeof buf);
  callback_thread = current_thread;
}

TEST_F(ProcessTest, TwoThreadsNeverWaitOnOneDescriptor) {
  int p[2];
  ASSERT_EQ(pipe(p), 0);
  fcntl(p[0], F_SETFL, O_NONBLOCK);
  add_non_keyboard_read_fd(p[0], note_thread_callback, nullptr);
  callback_thread = nullptr;
  lisp_object th = eval_text("(make-thread #'(lambda () (accept-process-output nil 0.3)))", true);
  // Yields until the table shows the other thread waiting on the pipe. The bound ends the loop if
  // that never happens, and the assertion after it then fails.
  for (int i = 0; i < 100000 && fd_waiting_thread(p[0]) != XTHREAD(th); i++) Fthread_yield();
  ASSERT_EQ(fd_waiting_thread(p[0]), XTHREAD(th));
  eval_text("(accept-process-output nil 0)", true);
  EXPECT_EQ(fd_waiting_thread(p[0]), XTHREAD(th));  // untouched by the main thread's wait
  // Written after the main thread's wait has ended, so only the wait of the other thread is left
  // to read it.
  write_all(p[1], "x");
  Fthread_join(th);
  EXPECT_EQ(callback_thread, XTHREAD(th));
  EXPECT_EQ(fd_waiting_thread(p[0]), nullptr);
  delete_read_fd(p[0]);
  close(p[0]);
  close(p[1]);
}

int nested_fd;
lisp_thread *mark_inside, *mark_after_nested;
// Runs inside an outer wait and starts a second one. The mark of nested_fd is taken before and
// after the inner wait, while the outer one is still going on; setting the cell then lets the
// outer wait end.
void nested_wait_callback(int fd, void *data) {
  char buf[16];
  (void)!read(fd, buf, sizeof buf);
  mark_inside = fd_waiting_thread(nested_fd);
  wait_reading_process_output(0, -1, 0, false, Qnil, nullptr, 0);
  mark_after_nested = fd_waiting_thread(nested_fd);
  XSETCAR(*static_cast<lisp_object *>(data), Qt);
}

TEST_F(ProcessTest, MarksAreClearedWhenAWaitEndsNestedWaitsIncluded) {
  int p[2], q[2];
  ASSERT_EQ(pipe(p), 0);
  ASSERT_EQ(pipe(q), 0);
  fcntl(p[0], F_SETFL, O_NONBLOCK);
  nested_fd = q[0];
  lisp_object cell = Fcons(Qnil, Qnil);
  add_non_keyboard_read_fd(p[0], nested_wait_callback, &cell);
  // Nothing is ever written to this pipe. It is registered just so that both waits have a second
  // descriptor to mark.
  add_non_keyboard_read_fd(q[0], count_callback, nullptr);
  write_all(p[1], "x");
  mark_inside = mark_after_nested = nullptr;
  wait_reading_process_output(5, 0, 0, false, cell, nullptr, 0);
  // The first mark is the outer wait's. The second is already null because the inner wait, run by
  // the same thread, cleared it on its way out.
  EXPECT_EQ(mark_inside, current_thread);
  EXPECT_EQ(mark_after_nested, nullptr);
  EXPECT_EQ(fd_waiting_thread(p[0]), nullptr);
  EXPECT_EQ(fd_waiting_thread(q[0]), nullptr);
  delete_read_fd(p[0]);
  delete_read_fd(q[0]);
  for (int fd : {p[0], p[1], q[0], q[1]}) close(fd);
}

// ---------------------------------------------------------------------------
// Wait modes.

TEST_F(ProcessTest, TheMinimumWaitReadsWhatIsReadyAndNeverSleeps) {
  int w;
  set_var("p", make_test_pipe_process("ready", &w));
  eval_text((std::string("(set-process-filter p ") + logging_filter + ")").c_str(), true);
  // The two ways of asking for the minimum wait are 0 with -1, and -1 with 0. The result is -1
  // when nothing was read, and otherwise the number of bytes, 3 for "abc".
  EXPECT_EQ(wait_reading_process_output(0, -1, 0, false, Qnil, nullptr, 0), -1);
  write_all(w, "abc");
  EXPECT_EQ(wait_reading_process_output(-1, 0, 0, false, Qnil, nullptr, 0), 3);
  EXPECT_EQ(value_or_error("test-log"), "((\"ready\" \"abc\"))");
  rerid_close(w);
}

TEST_F(ProcessTest, TheForeverWaitReturnsAfterOutputAndOneEmptySleep) {
  lisp_object proc = start_test_process("talker", "echo hi; exec sleep 30");
  set_var("p", proc);
  eval_text((std::string("(set-process-filter p ") + logging_filter + ")").c_str(), true);
  // Zero for both times sets no limit. The wait comes back once "hi" and its newline, 3 bytes,
  // have been read, and not because the child ended: its status is still run.
  EXPECT_EQ(wait_reading_process_output(0, 0, 0, false, Qnil, nullptr, 0), 3);
  EXPECT_EQ(value_or_error("(list test-log (process-status p))"), "(((\"talker\" \"hi\n\")) run)");
}

TEST_F(ProcessTest, ACellSetByAnotherThreadEndsTheWaitAndNoTimerRuns) {
  // The wait watches this cons, which is also reachable from Lisp as test-cell, so that the thread
  // can set its car.
  lisp_object cell = eval_text("(setq test-cell (list nil))", true);
  // Slots 1, 2, 3 and 8 hold the timer's time and slot 5 its function. A time of all zeros is long
  // past, so a wait that looked at timers would run it at once and leave `ran` in test-log.
  eval_text("(setq test-saved-timers timer-list"
            "      timer-list (list (let ((v (make-vector 10 nil)))"
            "                         (aset v 1 0) (aset v 2 0) (aset v 3 0) (aset v 8 0)"
            "                         (aset v 5 #'(lambda () (setq test-log 'ran))) v)))",
            true);
  lisp_object th = eval_text("(make-thread #'(lambda () (setcar test-cell 'set)))", true);
  wait_reading_process_output(5, 0, 0, false, cell, nullptr, 0);
  EXPECT_EQ(value_or_error("(list (car test-cell) test-log)"), "(set nil)");
  Fthread_join(th);
  // The due timer is still in the list and would run in the next wait that checks timers.
  eval_text("(setq timer-list test-saved-timers)", true);
}

TEST_F(ProcessTest, TimersRunDuringAWaitAndCutItsSleep) {
  // The four parts of the time 0.05 s from now go into slots 1, 2, 3 and 8. The wait lasts up to
  // 0.5 s, so the timer comes due in the middle of it. Binding timer-list with let puts the old
  // list back afterwards.
  check_cases({
      {"(let* ((ran nil) (l (time-convert (time-add nil 0.05) 'list))"
       "       (timer-list (list (let ((v (make-vector 10 nil)))"
       "                           (aset v 1 (nth 0 l)) (aset v 2 (nth 1 l)) (aset v 3 (nth 2 l))"
       "                           (aset v 8 (nth 3 l)) (aset v 5 #'(lambda () (setq ran t))) v))))"
       "  (accept-process-output nil 0.5)"
       "  ran)",
       "t"},
  });
}

TEST_F(ProcessTest, AWaitWithQuitInhibitedSaysSoAndStillWaits) {
  // The pause before the output makes the call really block, so a wait that gave up after its
  // warning would not return t.
  set_var("p", start_test_process("inhibited", "sleep 0.1; echo done"));
  ::testing::internal::CaptureStderr();
  std::string result = value_or_error("(let ((inhibit-quit t)) (accept-process-output p))");
  std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(result, "t");
  EXPECT_NE(err.find("Blocking call to accept-process-output with quit inhibited!!"), std::string::npos) << err;
}

// An empty handler and not SIG_IGN: an ignored signal would not interrupt the select at all.
void ignore_signal(int) {}

TEST_F(ProcessTest, AnInterruptedSelectGoesOnWaiting) {
  struct sigaction action = {}, old;
  action.sa_handler = ignore_signal;  // no SA_RESTART: pselect fails with EINTR
  sigaction(SIGUSR2, &action, &old);
  int p[2];
  ASSERT_EQ(pipe(p), 0);
  fcntl(p[0], F_SETFL, O_NONBLOCK);
  lisp_object cell = Fcons(Qnil, Qnil);
  callback_runs = 0;
  add_non_keyboard_read_fd(p[0], count_callback, &cell);
  pthread_t self = pthread_self();
  // The signal comes after about 30 ms, aimed at the waiting thread itself, and the byte after
  // about 60 ms. A wait that ended on the interruption would return before the byte, with no
  // callback run.
  std::thread later([self, p] {
    usleep(30000);
    pthread_kill(self, SIGUSR2);
    usleep(30000);
    (void)!write(p[1], "x", 1);
  });
  wait_reading_process_output(5, 0, 0, false, cell, nullptr, 0);
  later.join();
  EXPECT_EQ(callback_runs, 1);
  delete_read_fd(p[0]);
  close(p[0]);
  close(p[1]);
  sigaction(SIGUSR2, &old, nullptr);
}

TEST_F(ProcessTest, WaitingForUserInputIsSeenByFiltersOnlyUnderAKeyboardWait) {
  int w;
  set_var("p", make_test_pipe_process("asker", &w));
  eval_text("(set-process-filter p #'(lambda (p s) (setq test-log (cons (waiting-for-user-input-p) test-log))))",
            true);
  write_all(w, "a");
  // The -1 asks for a keyboard wait, here for 0.2 s. The filter called for "a" therefore sees t,
  // while the Lisp call below gives nil for "b".
  wait_reading_process_output(0, 200000000, -1, false, Qnil, nullptr, 0);
  write_all(w, "b");
  eval_text("(accept-process-output p 1)", true);
  // The log is built with cons, so the newest answer comes first. The last nil shows that the mark
  // does not outlive the wait.
  EXPECT_EQ(value_or_error("(list test-log (waiting-for-user-input-p))"), "((nil t) nil)");
  rerid_close(w);
}

// A filter that kills another child and lets the signal handler record it.
lisp_object killed_child;
// Waits up to 2 s for the signal handler to note the new status, so the change is sure to fall
// inside the filter call and not after it.
lisp_object kill_other_child() {
  lisp_process *c = XPROCESS(killed_child);
  kill(c->pid, SIGKILL);
  for (int i = 0; i < 2000 && !c->raw_status_new; i++) usleep(1000);
  return Qnil;
}
TEST_SUBR(Skill_other_child, 0, kill_other_child);

TEST_F(ProcessTest, OutputReadBeforeAStateChangeStillCounts) {
  int w;
  set_var("p", make_test_pipe_process("reader", &w));
  killed_child = start_test_process("victim", "exec sleep 30");
  set_var("victim", killed_child);
  set_var("kill-other", subr_object(Skill_other_child));
  eval_text("(set-process-filter p #'(lambda (p s) (funcall kill-other)))", true);
  write_all(w, "x");
  // The wait has read "x" when it finds out about the victim's end. It must still answer t for the
  // output, without the state change wiping that out.
  EXPECT_EQ(value_or_error("(accept-process-output nil 5)"), "t");
  EXPECT_EQ(wait_for("(eq (process-status victim) 'signal)"), "t");
  rerid_close(w);
}

// Four one-byte reads from two processes: served in turn, or the lower descriptor first.
std::string read_order(bool prioritize) {
  set_var("process-prioritize-lower-fds", prioritize ? Qt : Qnil);
  // With one byte per read, the two bytes in each pipe need four waits, and the log shows who was
  // served in each.
  set_var("read-process-output-max", make_fixnum(1));
  int wa, wb;
  lisp_object a = make_test_pipe_process("a", &wa), b = make_test_pipe_process("b", &wb);
  set_var("pa", a);
  set_var("pb", b);
  eval_text("(let ((f #'(lambda (p s) (setq test-log (concat test-log (process-name p))))))"
            "  (set-process-filter pa f) (set-process-filter pb f) (setq test-log \"\"))",
            true);
  write_all(wa, "xx");
  write_all(wb, "yy");
  for (int i = 0; i < 4; i++) wait_reading_process_output(-1, 0, 0, false, Qnil, nullptr, 0);
  rerid_close(wa);
  rerid_close(wb);
  std::string order = value_or_error("test-log");
  // Frees the names for the next call: the log is made of process names, which would otherwise
  // become a<1> and b<1>.
  Fdelete_process(a);
  Fdelete_process(b);
  return order;
}

TEST_F(ProcessTest, ProcessDescriptorsAreServedInTurnUnlessLowerOnesComeFirst) {
  // In turn from the descriptor after the last one read, wherever that was.
  std::string in_turn = read_order(false);
  EXPECT_TRUE(in_turn == "\"abab\"" || in_turn == "\"baba\"") << in_turn;
  EXPECT_EQ(read_order(true), "\"aabb\"");
}

TEST_F(ProcessTest, AcceptProcessOutputArgumentForms) {
  int w;
  set_var("p", make_test_pipe_process("forms", &w));
  // Milliseconds must be a fixnum, and giving them makes the seconds one too: 'x fails fixnump
  // beside 10, where a bad value alone fails numberp. The six calls in the last form find no
  // output and return nil, whether the time is zero, negative or left out.
  check_cases({
      {"(accept-process-output 5)", "error (wrong-type-argument processp 5)"},
      {"(accept-process-output nil \"x\")", "error (wrong-type-argument numberp \"x\")"},
      {"(accept-process-output nil nil \"1\")", "error (wrong-type-argument fixnump \"1\")"},
      {"(accept-process-output nil 'x 10)", "error (wrong-type-argument fixnump x)"},
      {"(list (accept-process-output) (accept-process-output nil 0) (accept-process-output nil -1.0)"
       "      (accept-process-output nil 0 20) (accept-process-output p 0 10 t) (accept-process-output p nil 0 1))",
       "(nil nil nil nil nil nil)"},
  });
  write_all(w, "x");
  check_cases({{"(accept-process-output p 2 nil t)", "t"}});
  rerid_close(w);
}

// A descriptor closed by another thread between building the sets and the
// select makes the select fail; the wait builds its sets again.
lisp_object ebadf_victim;
// Called before the select, but acts just the first time: the victim is then set to nil, so the
// retry meets good sets.
void close_behind_the_loop() {
  if (PROCESSP(ebadf_victim)) {
    // Read before the deletion, since the number is needed afterwards to check that it was closed.
    int fd = XPROCESS(ebadf_victim)->infd;
    Fdelete_process(ebadf_victim);
    ebadf_victim = Qnil;
    // The descriptor number stays invalid in the sets already built.
    EXPECT_EQ(fcntl(fd, F_GETFD), -1);
  }
}

TEST_F(ProcessTest, ASelectOnADescriptorClosedMeanwhileIsRetried) {
  int wv, wk;
  ebadf_victim = make_test_pipe_process("victim", &wv);
  set_var("keeper", make_test_pipe_process("keeper", &wk));
  eval_text((std::string("(set-process-filter keeper ") + logging_filter + ")").c_str(), true);
  // Output is ready before the wait begins, so the failed select must lead to another try and not
  // to a wait that returns empty-handed.
  write_all(wk, "kept");
  wait_before_select_hook = close_behind_the_loop;
  EXPECT_EQ(value_or_error("(accept-process-output nil 1)"), "t");
  // The hook is global and would go on running in the waits of later tests.
  wait_before_select_hook = nullptr;
  EXPECT_EQ(value_or_error("test-log"), "((\"keeper\" \"kept\"))");
  rerid_close(wv);
  rerid_close(wk);
}

TEST_F(ProcessTest, ASelectThatFailsOnFreshSetsAborts) {
  // This style starts the test program anew for the death test instead of going on in a forked
  // copy, which suits a program with a second thread, here the watchdog.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The closed descriptor stays in the table, so building the sets again brings it back and a
  // retry could never succeed; the wait has to abort. If the pipe cannot be made, exit code 3
  // comes without the expected message, and the test fails.
  EXPECT_DEATH(
      {
        int p[2];
        if (pipe(p) != 0) _exit(3);
        add_non_keyboard_read_fd(p[0], count_callback, nullptr);
        close(p[0]);  // behind the table's back: every set holds it
        wait_reading_process_output(1, 0, 0, false, Qnil, nullptr, 0);
      },
      "bad descriptor");
}

// ---------------------------------------------------------------------------
// Output and filters.

TEST_F(ProcessTest, ACharacterSplitAcrossReadsReachesTheFilterWhole) {
  // The two bytes are one UTF-8 character, written 0.2 s apart. The first read has half a
  // character and gives the filter nothing, so the log holds a single entry.
  set_var("p", start_test_process("split", "printf '\\303'; sleep 0.2; printf '\\251x'", symbol_named("pt-utf-8")));
  eval_text((std::string("(set-process-filter p ") + logging_filter + ")").c_str(), true);
  // The exit can be seen before the last output is read.
  EXPECT_EQ(wait_for("(and test-log (eq (process-status p) 'exit))"), "t");
  EXPECT_EQ(value_or_error("(list test-log (process-coding-system p))"),
            "(((\"split\" \"\303\251x\")) (pt-utf-8 . pt-utf-8))");
}

// Output written to a pipe process in CHUNKS, read into a buffer whose state
// SETUP (a form) prepared; the buffer text, point, mark and narrowing after.
std::string insert_output(bool fast, const char *setup, std::initializer_list<const char *> chunks) {
  set_var("fast-read-process-output", fast ? Qt : Qnil);
  lisp_object buf = Fget_buffer_create(build_string("output"), Qnil);
  set_var("b", buf);
  eval_text("(save-current-buffer (set-buffer b) (widen) (setq buffer-read-only nil) (erase-buffer)"
            " (set-buffer-multibyte t) (insert \"abc\"))",
            true);
  int w;
  set_var("p", make_test_pipe_process("out", &w, symbol_named("pt-utf-8"), buf));
  // Position 4 is just after "abc", where the output is to go.
  eval_text("(set-marker (process-mark p) 4 b)", true);
  eval_text((std::string("(save-current-buffer (set-buffer b) ") + setup + ")").c_str(), true);
  for (const char *c : chunks) {
    // Each chunk is read before the next is written, which keeps a character split between two
    // chunks split between two reads.
    write_all(w, c);
    eval_text("(accept-process-output p 1 nil t)", true);
  }
  rerid_close(w);
  // The text is taken with the narrowing lifted for a moment, but point and the bounds as the
  // output left them. This comes before the process is deleted, because its default sentinel would
  // write into the same buffer.
  std::string result = value_or_error(
      "(save-current-buffer (set-buffer b) (prog1 (list (save-restriction (widen) (buffer-string)) (point)"
      " (marker-position (process-mark p)) (point-min) (point-max) buffer-read-only) (widen)))");
  Fdelete_process(eval_text("p", true));
  Fkill_buffer(buf);
  return result;
}

TEST_F(ProcessTest, OutputGoesToTheMarkAndTheBufferKeepsItsState) {
  // "abc" fills positions 1 to 3 and the output has 3 characters, so the mark moves from 4 to 7.
  // Point moves along if it was at the mark and otherwise stays. In the unibyte buffer the last
  // character counts as two bytes, which gives 8.
  const lisp_case cases[] = {
      {"(goto-char 1)", "(\"abcXY\303\251\" 1 7 1 7 nil)"},
      {"(goto-char 4)", "(\"abcXY\303\251\" 7 7 1 7 nil)"},
      {"(progn (goto-char 1) (narrow-to-region 1 2))", "(\"abcXY\303\251\" 1 7 1 2 nil)"},
      {"(progn (goto-char 4) (setq buffer-read-only t))", "(\"abcXY\303\251\" 7 7 1 7 t)"},
      // A unibyte buffer takes the bytes as they come.
      {"(progn (goto-char 4) (set-buffer-multibyte nil))", "(\"abcXY\303\251\" 8 8 1 8 nil)"},
  };
  for (bool fast : {true, false})
    for (const lisp_case &c : cases)
      EXPECT_EQ(insert_output(fast, c.form, {"XY\303", "\251"}), c.expected) << c.form << (fast ? " fast" : "");
}

TEST_F(ProcessTest, ASignallingFilterIsReportedAndTheProcessStillRead) {
  int w;
  set_var("p", make_test_pipe_process("failing", &w));
  // Replaces the fixture's function for this test, to log the context string in order with the
  // chunks. SetUp puts the usual one back.
  eval_text("(setq command-error-function #'(lambda (data context caller)"
            "  (setq test-log (append test-log (list (list 'reported data context))))))",
            true);
  eval_text("(set-process-filter p #'(lambda (p s) (setq test-log (append test-log (list s)))"
            "                               (signal 'error (list \"bad\" s))))",
            true);
  // The second chunk shows that the error did not take the process out of the wait loop or remove
  // its filter.
  for (const char *chunk : {"one", "two"}) {
    write_all(w, chunk);
    eval_text("(accept-process-output p 1 nil t)", true);
  }
  EXPECT_EQ(value_or_error("test-log"),
            "(\"one\" (reported (error \"bad\" \"one\") \"error in process filter: \") \"two\" "
            "(reported (error \"bad\" \"two\") \"error in process filter: \"))");
  rerid_close(w);
}

TEST_F(ProcessTest, AReadMaximumOfOneReadsOneByteAtATime) {
  set_var("read-process-output-max", make_fixnum(1));
  int w;
  set_var("p", make_test_pipe_process("bytes", &w));
  eval_text((std::string("(set-process-filter p ") + logging_filter + ")").c_str(), true);
  write_all(w, "abc");
  // Closing the write end loses nothing: the three bytes stay in the pipe, and end of file follows
  // them.
  rerid_close(w);
  // memq returns the rest of the list from the match on, so either status prints with an opening
  // parenthesis, while a timeout prints nil.
  EXPECT_EQ(wait_for("(memq (process-status p) '(closed exit))").substr(0, 1), "(");
  EXPECT_EQ(value_or_error("(mapcar #'(lambda (e) (car (cdr e))) test-log)"), "(\"a\" \"b\" \"c\")");
}

TEST_F(ProcessTest, AdaptiveReadDelaysRiseAndFallByTheirSteps) {
  set_var("process-adaptive-read-buffering", Qt);
  set_var("read-process-output-max", make_fixnum(256));
  int w;
  lisp_object proc = make_test_pipe_process("adaptive", &w);
  // cons accepts the two arguments of a filter and has no effect, so the output is simply dropped.
  eval_text("(set-process-filter (get-process \"adaptive\") #'cons)", true);
  lisp_process *p = XPROCESS(proc);
  struct step {
    int bytes, delay;
  };
  // Small reads raise the delay to at most 80 ms; full reads lower it.
  const step steps[] = {{10, 20000000},  {10, 40000000},  {255, 60000000}, {1, 80000000},
                        {1, 80000000},   {256, 70000000}, {256, 60000000}, {100, 80000000}};
  for (const step &s : steps) {
    write_all(w, std::string(size_t(s.bytes), 'x'));
    // Reading directly, without the wait loop, avoids sitting out the delays being checked.
    EXPECT_EQ(read_process_output(proc, p->infd), s.bytes);
    EXPECT_EQ(p->read_output_delay, s.delay) << s.bytes;
    EXPECT_TRUE(p->read_output_skip);
  }
  rerid_close(w);
}

TEST_F(ProcessTest, EndOfFileAfterCarriedBytesHandsThemOverOnce) {
  int w;
  lisp_object proc = make_test_pipe_process("carry", &w, symbol_named("pt-utf-8"));
  eval_text((std::string("(set-process-filter (get-process \"carry\") ") + logging_filter + ")").c_str(), true);
  write_all(w, "a\303");
  rerid_close(w);
  int fd = XPROCESS(proc)->infd;
  int results[3];
  // The first read gets 2 bytes and holds back the unfinished one. The second meets end of file
  // and hands that byte over, counting 1. The third has nothing left and returns 0.
  for (int &r : results) r = read_process_output(proc, fd);
  EXPECT_EQ(results[0], 2);
  EXPECT_EQ(results[1], 1);
  EXPECT_EQ(results[2], 0);
  // append with nil turns a string into its character codes. The lone byte arrives as a raw-byte
  // character: 4194048 plus 195 (octal 303) is 4194243.
  EXPECT_EQ(value_or_error("(mapcar #'(lambda (e) (append (car (cdr e)) nil)) test-log)"), "((97) (4194243))");
}

// ---------------------------------------------------------------------------
// Status and sentinels.

TEST_F(ProcessTest, AChildsEndReachesItsSentinelWithItsStatus) {
  struct outcome {
    const char *command;
    // The status text joins three views: the status in the record, process-status, and
    // process-exit-status, which gives the signal number for a killed child.
    std::string message, status;
  };
  const outcome cases[] = {
      {"exit 0", "finished\n", "(exit 0) exit 0"},
      {"exit 3", "exited abnormally with code 3\n", "(exit 3) exit 3"},
      {"kill -9 $$", signal_text(SIGKILL), "(signal 9 nil) signal 9"},
  };
  for (const outcome &c : cases) {
    eval_text("(setq test-log nil)", true);
    set_var("p", start_test_process("ender", c.command));
    // The child may have ended by now. Its sentinel is run from a wait, so setting it this late
    // misses nothing.
    eval_text("(set-process-sentinel p #'(lambda (p m) (setq test-log (cons m test-log))))", true);
    // The self-pipe wakes a wait that would otherwise sleep its ten seconds.
    eval_text("(accept-process-output p 10)", true);
    // The call above may return for the closed output before the end is reported, so the message
    // is waited for separately.
    EXPECT_EQ(wait_for("test-log"), "(\"" + c.message + "\")") << c.command;
    lisp_object p = eval_text("p", true);
    EXPECT_EQ(repr(XPROCESS(p)->status) + " " + repr(Fprocess_status(p)) + " " + repr(Fprocess_exit_status(p)),
              c.status)
        << c.command;
  }
}

TEST_F(ProcessTest, TheSelfPipeWakesAThreadSleepingWithoutTheSignal) {
  // A grandchild keeps the output pipe open: no end of file tells of the exit.
  lisp_object proc = start_test_process("quiet", "sleep 300 & sleep 0.1; exit 0");
  // Saved for the end, when the negated pid signals the whole process group and so gets rid of the
  // grandchild, which outlives its parent.
  pid_t group = XPROCESS(proc)->pid;
  set_var("p", proc);
  // A process is locked to the thread that made it; with the lock taken off, the new thread may
  // wait on it.
  eval_text("(progn (set-process-thread p nil)"
            " (set-process-sentinel p #'(lambda (p m) (setq test-log (cons m test-log)))))",
            true);
  // The thread starts with the child signal blocked, so only the main
  // thread's handler and its byte in the pipe can end the thread's wait.
  sigset_t child, old;
  sigemptyset(&child);
  sigaddset(&child, SIGCHLD);
  pthread_sigmask(SIG_BLOCK, &child, &old);
  lisp_object th = eval_text("(make-thread #'(lambda () (accept-process-output p)))", true);
  // Back before the child ends, so that the main thread can take the signal. The new thread has
  // inherited the blocked mask and keeps it.
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
  EXPECT_EQ(repr(Fthread_join(th)), "nil");
  EXPECT_EQ(value_or_error("(list test-log (process-status p))"), "((\"finished\n\") exit)");
  kill(-group, SIGKILL);
}

TEST_F(ProcessTest, AStoppedChildIsReportedAndRunsAgainWhenContinued) {
  // The shell stops itself. The 0.3 s after it is continued separate "run" from "finished", so the
  // two changes are not merged into one report.
  set_var("p", start_test_process("stopper", "kill -STOP $$; sleep 0.3; exit 0"));
  eval_text("(set-process-sentinel p #'(lambda (p m) (setq test-log (append test-log (list m)))))", true);
  EXPECT_EQ(wait_for("test-log"), "(\"" + signal_text(SIGSTOP) + "\")");
  EXPECT_EQ(value_or_error("(process-status p)"), "stop");
  kill(XPROCESS(eval_text("p", true))->pid, SIGCONT);
  // The third message is waited for, since "run" arrives first.
  EXPECT_EQ(wait_for("(cdr (cdr test-log))"), "(\"finished\n\")");
  EXPECT_EQ(value_or_error("test-log"), "(\"" + signal_text(SIGSTOP) + "\" \"run\" \"finished\n\")");
}

TEST_F(ProcessTest, ExitedProcessesLeaveTheListOnlyWhenAsked) {
  for (bool remove : {false, true}) {
    set_var("delete-exited-processes", remove ? Qt : Qnil);
    eval_text("(setq test-log nil)", true);
    set_var("p", start_test_process("leaver", "exit 0"));
    // The sentinel notes whether its process is still listed while it runs. The answer is wrapped
    // in a list, so that even a nil answer makes test-log non-nil and ends wait_for.
    eval_text("(set-process-sentinel p #'(lambda (p m) (setq test-log (list (and (memq p (process-list)) t)))))",
              true);
    EXPECT_EQ(wait_for("test-log"), remove ? "(nil)" : "(t)") << remove;
    EXPECT_EQ(value_or_error("(list (process-status p) (null (memq p (process-list))))"),
              remove ? "(exit t)" : "(exit nil)");
  }
}

TEST_F(ProcessTest, TheDefaultSentinelWritesAtTheMarkAndKeepsPointBeforeIt) {
  // The message, from its first newline to its last, has 23 characters, so the mark goes from 4 to
  // 27. Point at 2 stays, and point at the mark moves along. The message is also written into a
  // read-only buffer, which is read-only again afterwards.
  const lisp_case cases[] = {
      {"(goto-char 2)", "(\"abc\nProcess told finished\n\" 2 27 nil)"},
      {"(goto-char 4)", "(\"abc\nProcess told finished\n\" 27 27 nil)"},
      {"(progn (goto-char 4) (setq buffer-read-only t))", "(\"abc\nProcess told finished\n\" 27 27 t)"},
  };
  for (const lisp_case &c : cases) {
    lisp_object buf = Fget_buffer_create(build_string("told"), Qnil);
    set_var("b", buf);
    eval_text("(save-current-buffer (set-buffer b) (setq buffer-read-only nil) (erase-buffer) (insert \"abc\"))", true);
    int w;
    set_var("p", make_test_pipe_process("told", &w, Qnil, buf));
    eval_text("(set-marker (process-mark p) 4 b)", true);
    eval_text((std::string("(save-current-buffer (set-buffer b) ") + c.form + ")").c_str(), true);
    // Deleting a pipe process runs its sentinel within the call, so the buffer can be looked at
    // without a wait.
    eval_text("(delete-process p)", true);
    EXPECT_EQ(value_or_error("(save-current-buffer (set-buffer b)"
                             " (list (buffer-string) (point) (marker-position (process-mark p)) buffer-read-only))"),
              c.expected)
        << c.form;
    rerid_close(w);
    Fkill_buffer(buf);
  }
}

}  // namespace
