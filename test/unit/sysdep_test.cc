// System-dependent services: the wrappers' close-on-exec, EINTR and
// quitting rules, injected write failures, the standard descriptors and the
// exit's write check, the working directory, error lines, child waits, the
// system name; fatal signals, signals of other threads and machine-stack
// overflow; terminal modes on a pseudo-terminal pair and the subshell.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>

#include "alloc.h"
#include "buffer.h"
#include "atimer.h"
#include "child_process.h"
#include "eval.h"
#include "frame.h"
#include "frame_world.h"
#include "keyboard.h"
#include "lisp_test_util.h"
#include "lisp_world.h"
#include "rerid.h"
#include "sysdep.h"
#include "term.h"
#include "terminal.h"
#include "timespec.h"

namespace {

std::string temp_dir() {
  char tmpl[] = "/tmp/sysdep-test-XXXXXX";
  return mkdtemp(tmpl) ? tmpl : "";
}

bool cloexec(int fd) { return (fcntl(fd, F_GETFD) & FD_CLOEXEC) != 0; }

// --- An interval timer whose ticks interrupt a blocked call, and whose
// fifth tick releases it (writes a byte, drains a pipe, opens a reader).
volatile sig_atomic_t ticks;
std::function<void()> *release_action;

void on_tick(int) {
  ticks = ticks + 1;
  if (ticks == 5 && release_action) (*release_action)();
}

struct interrupting_timer {
  struct sigaction old;
  explicit interrupting_timer(std::function<void()> *release) {
    ticks = 0;
    release_action = release;
    struct sigaction sa = {};
    sa.sa_handler = on_tick;  // no SA_RESTART: a blocked call sees EINTR
    sigaction(SIGALRM, &sa, &old);
    struct itimerval it = {{0, 1000}, {0, 1000}};
    setitimer(ITIMER_REAL, &it, nullptr);
  }
  ~interrupting_timer() {
    struct itimerval off = {};
    setitimer(ITIMER_REAL, &off, nullptr);
    sigaction(SIGALRM, &old, nullptr);
    release_action = nullptr;
  }
};

enum blocked_call { BLOCKED_READ, BLOCKED_WRITE, BLOCKED_OPEN };

// Fill the pipe P, leaving its write end blocking and its read end not.
void fill_pipe(int p[2]) {
  static const char chunk[4096] = {};
  fcntl(p[1], F_SETFL, O_NONBLOCK);
  while (write(p[1], chunk, sizeof chunk) > 0) continue;
  fcntl(p[1], F_SETFL, 0);
  fcntl(p[0], F_SETFL, O_NONBLOCK);
}

// From a tick: make room in the pipe, and again five ticks later, until
// the blocked write is done.
void drain_pipe(int fd) {
  char sink[65536];
  (void)!read(fd, sink, sizeof sink);
  ticks = 0;
}

}  // namespace

TEST(Wrappers, CloseOnExecAndAccessModes) {
  std::string dir = temp_dir();
  std::string file = dir + "/f";
  struct {
    const char *what;
    std::function<int()> open;
    int access;
  } cases[] = {
      {"rerid_open", [&] { return rerid_open(file.c_str(), O_WRONLY | O_CREAT, 0600); }, O_WRONLY},
      {"rerid_openat", [&] { return rerid_openat(AT_FDCWD, file.c_str(), O_RDONLY, 0); }, O_RDONLY},
      {"rerid_open_noquit", [&] { return rerid_open_noquit(file.c_str(), O_RDWR); }, O_RDWR},
      {"fopen r", [&] { return fileno(rerid_fopen(file.c_str(), "r")); }, O_RDONLY},
      {"fopen w", [&] { return fileno(rerid_fopen(file.c_str(), "w")); }, O_WRONLY},
      {"fopen a", [&] { return fileno(rerid_fopen(file.c_str(), "a")); }, O_WRONLY | O_APPEND},
      {"fopen r+", [&] { return fileno(rerid_fopen(file.c_str(), "r+")); }, O_RDWR},
      {"fopen ab+", [&] { return fileno(rerid_fopen(file.c_str(), "ab+")); }, O_RDWR | O_APPEND},
  };
  for (auto &c : cases) {
    int fd = c.open();
    ASSERT_GE(fd, 0) << c.what;
    EXPECT_TRUE(cloexec(fd)) << c.what;
    EXPECT_EQ(fcntl(fd, F_GETFL) & (O_ACCMODE | O_APPEND), c.access) << c.what;
  }
  int p[2];
  ASSERT_EQ(rerid_pipe(p), 0);
  EXPECT_TRUE(cloexec(p[0]) && cloexec(p[1]));
  EXPECT_EQ(rerid_fopen((dir + "/missing/x").c_str(), "r"), nullptr);
  EXPECT_EQ(errno, ENOENT);
  // A closed descriptor: the failure is reported, once.
  EXPECT_EQ(rerid_close(p[0]), 0);
  EXPECT_EQ(rerid_close(p[0]), -1);
  EXPECT_EQ(errno, EBADF);
  EXPECT_EQ(std::system(("rm -rf " + dir).c_str()), 0);
}

TEST(WrappersDeathTest, FopenWithAnUnknownModeIsAnInternalError) {
  EXPECT_EXIT(rerid_fopen("/dev/null", "x"), ::testing::KilledBySignal(SIGABRT), "");
}

// Every wrapper retries a call interrupted by a signal; with a quit
// requested, the quitting ones quit between tries and the others finish
// without running any Lisp.
TEST(Wrappers, InterruptedCallsAreRetriedAndOnlyQuittingOnesQuit) {
  ensure_lisp_world();
  std::string dir = temp_dir();
  std::string fifo = dir + "/fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  static char data[200000];
  struct {
    const char *what;
    blocked_call kind;
    bool quitting;
    std::function<ptrdiff_t(int fd)> call;
  } cases[] = {
      {"rerid_read", BLOCKED_READ, false, [](int fd) { char c; return rerid_read(fd, &c, 1); }},
      {"rerid_read_quit", BLOCKED_READ, true, [](int fd) { char c; return rerid_read_quit(fd, &c, 1); }},
      {"rerid_write", BLOCKED_WRITE, false, [](int fd) { return rerid_write(fd, data, sizeof data); }},
      {"rerid_write_sig", BLOCKED_WRITE, false, [](int fd) { return rerid_write_sig(fd, data, sizeof data); }},
      {"rerid_write_quit", BLOCKED_WRITE, true, [](int fd) { return rerid_write_quit(fd, data, sizeof data); }},
      {"rerid_open", BLOCKED_OPEN, true, [&](int) { return ptrdiff_t(rerid_open(fifo.c_str(), O_WRONLY, 0)); }},
      {"rerid_open_noquit", BLOCKED_OPEN, false, [&](int) { return ptrdiff_t(rerid_open_noquit(fifo.c_str(), O_WRONLY)); }},
  };
  for (bool quit_requested : {false, true})
    for (auto &c : cases) {
      SCOPED_TRACE(std::string(c.what) + (quit_requested ? " with a quit requested" : ""));
      int p[2];
      ASSERT_EQ(pipe(p), 0);
      int reader = -1;
      std::function<void()> release;
      switch (c.kind) {
        case BLOCKED_READ:
          release = [&] { (void)!write(p[1], "x", 1); };
          break;
        case BLOCKED_WRITE:
          // Fill the pipe first; the release drains it as the write goes on.
          fill_pipe(p);
          release = [&] { drain_pipe(p[0]); };
          break;
        case BLOCKED_OPEN:
          release = [&] { reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK); };
          break;
      }
      Vquit_flag = quit_requested ? Qt : Qnil;
      Vinhibit_quit = Qnil;
      ptrdiff_t result = -1;
      lisp_object err;
      {
        interrupting_timer timer(&release);
        int fd = c.kind == BLOCKED_READ ? p[0] : p[1];
        err = error_from([&] { result = c.call(fd); });
      }
      if (quit_requested && c.quitting) {
        EXPECT_TRUE(CONSP(err) && EQ(XCAR(err), Qquit)) << repr(err);
      } else {
        EXPECT_TRUE(NILP(err)) << repr(err);
        EXPECT_GT(result, 0);
        if (c.kind == BLOCKED_WRITE) {
          EXPECT_EQ(result, ptrdiff_t(sizeof data));
        }
        // No Lisp ran: the request is still there.
        EXPECT_EQ(NILP(Vquit_flag), !quit_requested);
      }
      if (c.kind == BLOCKED_OPEN && result >= 0) close(int(result));
      if (reader >= 0) close(reader);
      close(p[0]);
      close(p[1]);
    }
  Vquit_flag = Qnil;
  EXPECT_EQ(std::system(("rm -rf " + dir).c_str()), 0);
}

namespace {
bool timer_ran;
void note_timer(atimer *) { timer_ran = true; }
}  // namespace

// After an interruption the signal-running writes do the pending signal
// work (due timers run); the plain write leaves it for later.
TEST(Wrappers, InterruptedWritesAndPendingSignalWork) {
  ensure_lisp_world();
  static char data[200000];
  struct {
    const char *what;
    ptrdiff_t (*write)(int, const void *, ptrdiff_t);
    bool runs_timers;
  } cases[] = {{"rerid_write", rerid_write, false}, {"rerid_write_sig", rerid_write_sig, true},
               {"rerid_write_quit", rerid_write_quit, true}};
  for (auto &c : cases) {
    init_atimer();
    timer_ran = false;
    pending_signals = false;
    start_atimer(ATIMER_ABSOLUTE, timespec_sub(current_timespec(), {1, 0}), note_timer, nullptr);
    for (int i = 0; i < 5000 && !pending_signals; i++) usleep(1000);
    ASSERT_TRUE(pending_signals) << c.what;
    int p[2];
    ASSERT_EQ(pipe(p), 0);
    fill_pipe(p);
    std::function<void()> drain = [&] { drain_pipe(p[0]); };
    ptrdiff_t written;
    {
      interrupting_timer timer(&drain);
      written = c.write(p[1], data, sizeof data);
    }
    EXPECT_EQ(written, ptrdiff_t(sizeof data)) << c.what;
    EXPECT_EQ(timer_ran, c.runs_timers) << c.what;
    EXPECT_EQ(pending_signals, !c.runs_timers) << c.what;
    close(p[0]);
    close(p[1]);
  }
  pending_signals = false;
  turn_on_atimers(false);
}

TEST(Wrappers, InjectedFailures) {
  static const char data[100] = {};
  struct {
    sysdep_injected_fault kind;
    ptrdiff_t written;
    int err;
  } kinds[] = {{INJECT_SHORT_WRITE, 50, 0}, {INJECT_ENOSPC, 0, ENOSPC}, {INJECT_EIO, 0, EIO}};
  for (auto &k : kinds)
    for (auto *w : {rerid_write, rerid_write_sig, rerid_write_quit}) {
      int p[2];
      ASSERT_EQ(pipe(p), 0);
      sysdep_inject_fault(k.kind, 1);
      errno = 0;
      EXPECT_EQ(w(p[1], data, sizeof data), k.written) << k.kind;
      if (k.err) {
        EXPECT_EQ(errno, k.err);
      }
      // One failure was asked for: the next write goes through whole.
      EXPECT_EQ(w(p[1], data, sizeof data), ptrdiff_t(sizeof data));
      char back[200];
      EXPECT_EQ(read(p[0], back, sizeof back), k.written + ptrdiff_t(sizeof data));
      close(p[0]);
      close(p[1]);
    }
  for (auto &k : kinds) {
    if (!k.err) continue;
    int fd = open("/dev/null", O_WRONLY);
    sysdep_inject_fault(k.kind, 2);
    errno = 0;
    EXPECT_EQ(rerid_fsync(fd), -1);
    EXPECT_EQ(errno, k.err);
    EXPECT_EQ(rerid_close(fd), -1);
    EXPECT_EQ(errno, k.err);
    EXPECT_EQ(rerid_close(fd), 0);  // the injection is used up; the descriptor was still open
  }
  sysdep_inject_fault(INJECT_EIO, 0);
}

// A missing standard descriptor is reopened in the direction that makes
// its use fail, so no later open takes its number.
TEST(StandardFdsDeathTest, AClosedStandardDescriptorStaysReserved) {
  for (int fd : {0, 1, 2}) {
    EXPECT_EXIT(
        {
          close(fd);
          init_standard_fds();
          int other = open("/dev/null", O_RDWR);
          char c = 'x';
          bool use_fails = fd == 0 ? read(0, &c, 1) < 0 : write(fd, &c, 1) < 0;
          _exit(other != fd && other > 2 && use_fails ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "")
        << fd;
  }
}

// A write error on standard output at exit is reported and fails the run.
TEST(Program, WriteErrorOnStandardOutputAtExit) {
  std::string line = rerid_path() + ": Write error to standard output: ";
  struct {
    const char *what;
    std::function<void()> setup;
    int status;
    const char *error;
  } cases[] = {
      {"full disk", [] { int f = open("/dev/full", O_WRONLY); dup2(f, 1); }, 1, "No space left on device"},
      {"closed", [] { close(1); }, 1, "Bad file descriptor"},
      {"pipe closed by the reader",
       [] {
         int p[2];
         if (pipe(p) == 0) {
           close(p[0]);
           dup2(p[1], 1);
         }
         signal(SIGPIPE, SIG_IGN);
       },
       1, "Broken pipe"},
      {"a file", [] { int f = open("/dev/null", O_WRONLY); dup2(f, 1); }, 0, nullptr},
  };
  for (auto &c : cases) {
    // Standard error is the test's pipe; standard output is what the case made it.
    child_process p = start_child({rerid_path(), "--batch", "--eval", "(princ \"some output\")"}, [&] {
      int err = dup(2);
      c.setup();
      dup2(err, 2);
    });
    int status = finish_child(p);
    ASSERT_TRUE(WIFEXITED(status)) << c.what;
    EXPECT_EQ(WEXITSTATUS(status), c.status) << c.what;
    EXPECT_EQ(p.text, c.error ? line + c.error + "\n" : "") << c.what;
  }
}

TEST(CurrentDir, PwdWhenItNamesTheDirectoryAndLongNames) {
  ensure_lisp_world();
  char *saved_cwd = getcwd(nullptr, 0);
  const char *saved_pwd = std::getenv("PWD");
  std::string saved_pwd_text = saved_pwd ? saved_pwd : "";
  std::string dir = temp_dir();
  ASSERT_EQ(mkdir((dir + "/real").c_str(), 0700), 0);
  ASSERT_EQ(mkdir((dir + "/other").c_str(), 0700), 0);
  ASSERT_EQ(symlink((dir + "/real").c_str(), (dir + "/link").c_str()), 0);
  // A directory deeper than the first buffer.
  std::string deep = dir;
  std::string part(200, 'd');
  for (int i = 0; i < 8; i++) {
    deep += "/" + part;
    ASSERT_EQ(mkdir(deep.c_str(), 0700), 0);
  }
  ASSERT_GT(deep.size(), 1500u);
  char *real_dir = realpath(dir.c_str(), nullptr);  // what getcwd names
  std::string real = real_dir;
  std::free(real_dir);
  std::string real_deep = real + deep.substr(dir.size());
  struct {
    const char *what;
    std::string cwd;
    bool set_pwd;
    std::string pwd, expected;
  } cases[] = {
      {"PWD a link to it", dir + "/real", true, dir + "/link", dir + "/link"},
      {"PWD another directory", dir + "/real", true, dir + "/other", real + "/real"},
      {"PWD relative", dir + "/real", true, "real", real + "/real"},
      {"PWD unset", dir + "/real", false, "", real + "/real"},
      {"deep, PWD unset", deep, false, "", real_deep},
      {"deep, PWD names it", deep, true, deep, deep},
  };
  for (auto &c : cases) {
    ASSERT_EQ(chdir(c.cwd.c_str()), 0);
    if (c.set_pwd)
      setenv("PWD", c.pwd.c_str(), 1);
    else
      unsetenv("PWD");
    char *got = rerid_get_current_dir_name();
    ASSERT_NE(got, nullptr) << c.what;
    EXPECT_EQ(got, c.expected) << c.what;
    xfree(got);
  }
  ASSERT_EQ(chdir(saved_cwd), 0);
  std::free(saved_cwd);
  if (saved_pwd) setenv("PWD", saved_pwd_text.c_str(), 1);
  EXPECT_EQ(std::system(("rm -rf " + dir).c_str()), 0);
}

TEST(Wrappers, RenameWithoutReplacing) {
  std::string dir = temp_dir();
  std::string a = dir + "/a", b = dir + "/b", c = dir + "/c";
  for (auto *f : {&a, &b}) {
    FILE *fp = std::fopen(f->c_str(), "w");
    std::fputs(f->c_str(), fp);
    std::fclose(fp);
  }
  EXPECT_EQ(rerid_renameat_noreplace(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str()), -1);
  EXPECT_EQ(errno, EEXIST);
  EXPECT_EQ(access(a.c_str(), F_OK), 0);
  EXPECT_EQ(renameat_noreplace(AT_FDCWD, a.c_str(), AT_FDCWD, c.c_str()), 0);
  EXPECT_NE(access(a.c_str(), F_OK), 0);
  EXPECT_EQ(access(c.c_str(), F_OK), 0);
  EXPECT_EQ(std::system(("rm -rf " + dir).c_str()), 0);
}

TEST(ErrorOutput, PerrorLineKeepsErrno) {
  ensure_lisp_world();
  std::string longmsg(6000, 'm');
  for (const std::string &msg : {std::string("Opening output"), longmsg}) {
    int p[2];
    ASSERT_EQ(pipe(p), 0);
    int saved = dup(2);
    dup2(p[1], 2);
    errno = ENOENT;
    rerid_perror(msg.c_str());
    int after = errno;
    dup2(saved, 2);
    close(saved);
    close(p[1]);
    std::string out;
    char buf[4096];
    ssize_t n;
    while ((n = read(p[0], buf, sizeof buf)) > 0) out.append(buf, size_t(n));
    close(p[0]);
    EXPECT_EQ(after, ENOENT);
    EXPECT_EQ(out, "rerid: " + msg + ": No such file or directory\n");
  }
  EXPECT_STREQ(safe_strsignal(SIGTERM), "Terminated");
  EXPECT_STREQ(safe_strsignal(1000), "Unknown signal");
}

TEST(ChildStatus, WaitsAndQuits) {
  ensure_lisp_world();
  pid_t pid = fork_flushed();
  if (pid == 0) _exit(3);
  // A quit request stops an interruptible wait before it starts.
  Vquit_flag = Qt;
  Vinhibit_quit = Qnil;
  int status = 0;
  lisp_object err = error_from([&] { get_child_status(pid, &status, 0, true); });
  EXPECT_TRUE(CONSP(err) && EQ(XCAR(err), Qquit)) << repr(err);
  Vquit_flag = Qt;
  struct timespec clear = {5, 0};
  input_available_clear_time = &clear;
  EXPECT_TRUE(wait_for_termination(pid, &status, false));
  input_available_clear_time = nullptr;
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 3);
  EXPECT_EQ(clear.tv_sec, 0);  // the wait loop is told to return for sentinels
  EXPECT_FALSE(NILP(Vquit_flag));  // the uninterruptible wait ran no Lisp
  Vquit_flag = Qnil;
  EXPECT_EQ(child_status_changed(pid, &status, 0), -1);
  EXPECT_EQ(errno, ECHILD);
}

TEST(Program, SystemName) {
  run_result none = run_rerid("--batch --no-build-details --eval '(prin1 (list system-name (system-name)))'");
  EXPECT_EQ(none.out, "(nil nil)");
  // A host name of its own, in a namespace of its own.
  if (std::system("unshare -u true 2>/dev/null") != 0) GTEST_SKIP() << "no permission to make a UTS namespace";
  run_result named = run_command(
      "unshare -u python3 -c 'import os, socket, sys; socket.sethostname(\"my host\\tname\"); os.execv(sys.argv[1], "
      "sys.argv[1:])' " +
      rerid_path() +
      " --batch --eval '(progn (prin1 (system-name)) (setq system-name \"mine\") (prin1 (system-name)))'");
  EXPECT_EQ(named.out, "\"my-host-name\"\"mine\"");
}

// ---------------------------------------------------------------------------
// Signals.

namespace {

const char *const READY_FORM =
    "(progn (setq kill-rerid-hook (list (lambda () (princ \"hook ran\\n\"))))"
    "  (princ \"ready\\n\" #'external-debugging-output) (while t))";

// Processor ticks PID has used.
long cpu_ticks(pid_t pid) {
  FILE *f = std::fopen(("/proc/" + std::to_string(pid) + "/stat").c_str(), "r");
  if (!f) return -1;
  char buf[1024];
  size_t n = std::fread(buf, 1, sizeof buf - 1, f);
  std::fclose(f);
  buf[n] = '\0';
  const char *p = std::strrchr(buf, ')');
  long utime = 0, stime = 0;
  // Fields after the name: state, then ten numbers, then utime and stime.
  if (p) std::sscanf(p + 2, "%*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %ld %ld", &utime, &stime);
  return utime + stime;
}

// A batch run waiting in a loop, sent SIG once it is spinning there: a
// signal that lands while "ready" is still being printed would run the
// exit inside the standard library's output and write twice.
int signalled_batch_run(const std::vector<int> &sigs, const std::function<void()> &setup, std::string *out,
                        const char *form = READY_FORM) {
  child_process c = start_child({rerid_path(), "--batch", "--eval", form}, setup);
  EXPECT_TRUE(read_until(c, "ready\n"));
  long start = cpu_ticks(c.pid);
  for (int i = 0; i < 30000 && cpu_ticks(c.pid) < start + 3; i++) usleep(1000);
  for (int sig : sigs) kill(c.pid, sig);
  int status = finish_child(c);
  *out = c.text;
  return status;
}

}  // namespace

TEST(Program, FatalSignalsEndABatchRun) {
  struct {
    const char *what;
    std::vector<int> sigs;
    bool ignore_hup;
    bool exited;
    int code;  // the exit status, or the signal that ended it
    bool hook;
  } cases[] = {
      {"SIGHUP", {SIGHUP}, false, true, SIGHUP, true},
      {"SIGINT", {SIGINT}, false, true, SIGINT, true},
      {"SIGTERM", {SIGTERM}, false, true, SIGTERM, true},
      // Pending together, the lower-numbered SIGHUP is taken first: ignored.
      {"SIGHUP ignored from the start", {SIGHUP, SIGTERM}, true, true, SIGTERM, true},
      {"SIGSEGV sent", {SIGSEGV}, false, false, SIGSEGV, false},
      {"SIGABRT", {SIGABRT}, false, false, SIGABRT, false},
      {"SIGQUIT", {SIGQUIT}, false, false, SIGQUIT, false},
  };
  for (auto &c : cases) {
    std::string out;
    int status = signalled_batch_run(
        c.sigs,
        [&] {
          signal(SIGHUP, c.ignore_hup ? SIG_IGN : SIG_DFL);
          signal(SIGINT, SIG_DFL);  // whatever the test itself inherited
        },
        &out);
    if (c.exited) {
      ASSERT_TRUE(WIFEXITED(status)) << c.what;
      EXPECT_EQ(WEXITSTATUS(status), c.code) << c.what;
    } else {
      ASSERT_TRUE(WIFSIGNALED(status)) << c.what;
      EXPECT_EQ(WTERMSIG(status), c.code) << c.what;
    }
    EXPECT_EQ(out, std::string("ready\n") + (c.hook ? "hook ran\n" : "")) << c.what;
    EXPECT_EQ(out.find("Fatal error"), std::string::npos) << c.what;  // no terminal of its own
  }
  // Without the orderly path the signal's default action ends it at once.
  std::string out;
  std::string form = "(progn (setq attempt-orderly-shutdown-on-fatal-signal nil) " + std::string(READY_FORM).substr(7);
  int status = signalled_batch_run({SIGTERM}, {}, &out, form.c_str());
  ASSERT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(WTERMSIG(status), SIGTERM);
  EXPECT_EQ(out, "ready\n");
}

// "Fatal error" is for a terminal the editor owns: a tmux pane.
TEST(Program, FatalErrorLineOnTheOwnedTerminal) {
  // One server per case: a server still exiting from the last kill-server
  // would refuse the next session on the same socket.
  std::string socket = "rerid-sysdep-" + std::to_string(getpid()) + "-";
  struct {
    int sig;
    const char *line;  // expected in the pane, or null for none
    int status;
  } cases[] = {
      {SIGSEGV, "Fatal error 11: Segmentation fault", 139},
      {SIGABRT, "Fatal error 6: Aborted", 134},
      {SIGTERM, nullptr, 15},
  };
  std::string dir = temp_dir();
  std::string script = dir + "/run.sh";
  FILE *f = std::fopen(script.c_str(), "w");
  std::fprintf(f,
               "sh -c 'echo pid=$$; exec %s --batch --eval \"(progn (princ \\\"ready\\\" "
               "(function external-debugging-output)) (while t))\"'\n"
               "echo status=$?\nsleep 60\n",
               rerid_path().c_str());
  std::fclose(f);
  for (auto &c : cases) {
    std::string tmux = "tmux -L " + socket + std::to_string(c.sig) + " ";
    ASSERT_EQ(std::system((tmux + "new-session -d -s t -x 100 -y 20 sh " + script).c_str()), 0);
    std::string pane;
    auto capture = [&] {
      pane = run_command(tmux + "capture-pane -p -t t", true).out;
      return pane;
    };
    for (int i = 0; i < 30000 && capture().find("ready") == std::string::npos; i++) usleep(2000);
    size_t at = pane.find("pid=");
    ASSERT_NE(at, std::string::npos) << pane;
    kill(pid_t(std::atoi(pane.c_str() + at + 4)), c.sig);
    for (int i = 0; i < 30000 && capture().find("status=") == std::string::npos; i++) usleep(2000);
    EXPECT_NE(pane.find("status=" + std::to_string(c.status)), std::string::npos) << pane;
    if (c.line)
      EXPECT_NE(pane.find(c.line), std::string::npos) << pane;
    else
      EXPECT_EQ(pane.find("Fatal error"), std::string::npos) << pane;
    EXPECT_EQ(std::system((tmux + "kill-server").c_str()), 0);
  }
  EXPECT_EQ(std::system(("rm -rf " + dir).c_str()), 0);
}

namespace {

pthread_t handled_on;
volatile sig_atomic_t handled;
void record_thread(int) {
  handled_on = pthread_self();
  handled = 1;
}
void deliver_recorded(int sig) { deliver_process_signal(sig, record_thread); }

// Wait (not timed: bounded only so that a fault fails instead of hanging)
// until SIG is pending for this thread.
bool wait_pending(int sig) {
  for (int i = 0; i < 5000; i++) {
    sigset_t pending;
    sigpending(&pending);
    if (sigismember(&pending, sig)) return true;
    usleep(1000);
  }
  return false;
}

void *raise_on_self(void *sig) {
  sigset_t unblocked;
  sigemptyset(&unblocked);
  sigaddset(&unblocked, int(intptr_t(sig)));
  pthread_sigmask(SIG_UNBLOCK, &unblocked, nullptr);
  pthread_kill(pthread_self(), int(intptr_t(sig)));
  return nullptr;
}

}  // namespace

// A handler that runs on another thread blocks the signal there and passes
// it on; the main thread handles it.
TEST(Signals, AnotherThreadsSignalIsHandledOnTheMainThread) {
  main_thread_id = pthread_self();
  struct sigaction sa, old;
  rerid_sigaction_init(&sa, deliver_recorded);
  sigaction(SIGUSR1, &sa, &old);
  sigset_t blocked, saved;
  sigemptyset(&blocked);
  sigaddset(&blocked, SIGUSR1);
  pthread_sigmask(SIG_BLOCK, &blocked, &saved);
  handled = 0;
  pthread_t other;
  ASSERT_EQ(pthread_create(&other, nullptr, raise_on_self, reinterpret_cast<void *>(intptr_t(SIGUSR1))), 0);
  pthread_join(other, nullptr);
  EXPECT_EQ(handled, 0);  // not on the thread it was sent to
  ASSERT_TRUE(wait_pending(SIGUSR1));
  pthread_sigmask(SIG_SETMASK, &saved, nullptr);  // the pending signal is taken here
  EXPECT_EQ(handled, 1);
  EXPECT_TRUE(pthread_equal(handled_on, pthread_self()));
  sigaction(SIGUSR1, &old, nullptr);
}

// A fault on another thread is passed to the main thread, which ends the
// process while the faulting thread sleeps.
TEST(SignalsDeathTest, AFaultOnAnotherThreadEndsTheProcessFromTheMainThread) {
  ensure_lisp_world();
  EXPECT_EXIT(
      {
        alarm(60);  // a lost signal fails the test instead of hanging it
        init_signals();
        sigset_t blocked;
        sigemptyset(&blocked);
        sigaddset(&blocked, SIGFPE);
        pthread_sigmask(SIG_BLOCK, &blocked, nullptr);
        pthread_t other;
        pthread_create(&other, nullptr, raise_on_self, reinterpret_cast<void *>(intptr_t(SIGFPE)));
        if (!wait_pending(SIGFPE)) _exit(2);
        std::fputs("passed to the main thread\n", stderr);
        pthread_sigmask(SIG_UNBLOCK, &blocked, nullptr);
        _exit(3);
      },
      ::testing::KilledBySignal(SIGFPE), "passed to the main thread");
}

// ---------------------------------------------------------------------------
// Overflow of the machine stack.

namespace {

// Recurse until the stack is gone, recording each frame as evaluation does.
[[gnu::noinline]] int exhaust_stack(int n) {
  volatile char pad[512];
  pad[0] = char(n);
  main_thread.machine_stack_top = const_cast<char *>(pad);
  if (n == INT_MAX) return 0;
  return exhaust_stack(n + 1) + pad[0];
}

void *exhaust_stack_thread(void *) {
  exhaust_stack(0);
  return nullptr;
}

enum overflow_place { ON_MAIN, DURING_COLLECTION, ON_OTHER_THREAD, RECOVERY_OFF };

[[noreturn]] void overflow(overflow_place place) {
  alarm(60);
  init_signals();
  char bottom;
  main_thread.machine_stack_bottom = &bottom;
  attempt_stack_overflow_recovery = place != RECOVERY_OFF;
  if (sigsetjmp(return_to_command_loop, 1)) {
    std::fputs("recovered\n", stderr);
    _exit(0);
  }
  return_to_command_loop_armed = true;
  gc_in_progress = place == DURING_COLLECTION;
  if (place == ON_OTHER_THREAD) {
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, 1 << 20);
    pthread_t other;
    pthread_create(&other, &attr, exhaust_stack_thread, nullptr);
    pthread_join(other, nullptr);
  } else {
    exhaust_stack(0);
  }
  _exit(1);
}

}  // namespace

TEST(StackOverflowDeathTest, RecoveredOnlyOnTheMainThreadOutsideCollections) {
  ensure_lisp_world();
  EXPECT_EXIT(overflow(ON_MAIN), ::testing::ExitedWithCode(0), "recovered");
  for (overflow_place place : {DURING_COLLECTION, ON_OTHER_THREAD, RECOVERY_OFF})
    EXPECT_EXIT(overflow(place), ::testing::KilledBySignal(SIGSEGV), "") << place;
}

// Deep Lisp recursion: the top level is re-entered, and a batch run then
// fails as on an uncaught error.
TEST(Program, DeepRecursionInBatch) {
  // A collection at every safe point makes an overflow inside the collector
  // likely, and that is fatal by design.
#ifdef RERID_GC_STRESS
  GTEST_SKIP() << "collection stress: the overflow may come during a collection";
#endif
  const std::string deep = "(progn (setq max-lisp-eval-depth 10000000) (defun f (n) (1+ (f n))) (f 1))";
  run_result r = run_rerid("--batch --eval '(setq kill-rerid-hook (list (lambda () (princ \"hook ran\"))))' --eval '" +
                           deep + "' --eval '(princ \"not reached\")'");
  EXPECT_EQ(r.status, 255);
  EXPECT_EQ(r.out, "Re-entering top level after machine stack overflow\nhook ran");
  // A recursive edit that has ended left no recovery point behind.
  const std::string leave = "(let ((overriding-local-map (make-sparse-keymap)) (unread-command-events (list (quote f20))))"
                            " (define-key overriding-local-map [f20] (quote exit-recursive-edit)) (recursive-edit))";
  run_result nested = run_rerid("--batch --eval '(progn " + leave + " " + deep + ")'");
  EXPECT_EQ(nested.status, 255);
  EXPECT_EQ(nested.out, "Re-entering top level after machine stack overflow\n");
  child_process c = start_child({rerid_path(), "--batch", "--eval",
                                 "(setq attempt-stack-overflow-recovery nil)", "--eval", deep});
  int status = finish_child(c);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGSEGV) << status << c.text;
}

// ---------------------------------------------------------------------------
// Terminal modes, on a pseudo-terminal pair.

namespace {

struct pty_pair {
  int master = -1, slave = -1;
  pty_pair() {
    master = posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) return;
    slave = open(ptsname(master), O_RDWR | O_NOCTTY);
  }
  ~pty_pair() {
    if (slave >= 0) close(slave);
    if (master >= 0) close(master);
  }
  struct termios modes() const {
    struct termios m;
    tcgetattr(slave, &m);
    return m;
  }
  void set(const struct termios &m) const { tcsetattr(slave, TCSANOW, &m); }
};

// The mode hooks say which ran, and whether on the tty's own terminal object.
std::string hook_log;
terminal *hooked_terminal;
void log_set_modes(terminal *t) { hook_log += t == hooked_terminal ? "set " : "set-elsewhere "; }
void log_reset_modes(terminal *t) { hook_log += t == hooked_terminal ? "reset " : "reset-elsewhere "; }

// A terminal object whose mode hooks write to hook_log.
terminal logging_terminal() {
  terminal t = {};
  t.set_terminal_modes_hook = log_set_modes;
  t.reset_terminal_modes_hook = log_reset_modes;
  return t;
}

bool same_modes(const struct termios &a, const struct termios &b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag && a.c_lflag == b.c_lflag &&
         std::memcmp(a.c_cc, b.c_cc, NCCS) == 0;
}

}  // namespace

TEST(TerminalModes, RawModeAndBack) {
  ensure_lisp_world();
  noninteractive = false;
  if (!dev_tty) dev_tty = xstrdup("/dev/tty");
  // The controlling terminal is the one whose device name is dev_tty's text.
  enum device { pty_slave, controlling, unnamed };
  struct {
    bool flow_control;
    device name;
    int meta;
  } cases[] = {{false, pty_slave, 0}, {true, unnamed, 1}, {false, controlling, 1}, {true, controlling, 0}};
  for (auto &c : cases) {
    SCOPED_TRACE(testing::Message() << "flow " << c.flow_control << " device " << c.name << " meta " << c.meta);
    pty_pair p;
    ASSERT_GE(p.slave, 0);
    struct termios found = p.modes();
    found.c_lflag |= ECHO | ICANON | IEXTEN;
    found.c_lflag &= ~ISIG;
    found.c_iflag |= ISTRIP | INLCR | ICRNL | IXANY;
    found.c_iflag &= ~IGNBRK;
    found.c_oflag |= ONLCR | TAB3;
    found.c_cc[VERASE] = 127;
    for (int cc : {VSUSP, VWERASE, VLNEXT, VREPRINT, VDISCARD, VSWTC, VSTART, VSTOP}) found.c_cc[cc] = 5;
    found.c_cc[VMIN] = 4;
    found.c_cc[VTIME] = 3;
    p.set(found);
    found = p.modes();

    terminal term = logging_terminal();
    hooked_terminal = &term;
    tty t = {};
    t.name = c.name == pty_slave ? xstrdup(ptsname(p.master)) : c.name == controlling ? xstrdup(dev_tty) : nullptr;
    t.input = fdopen(dup(p.slave), "r");
    t.output = fdopen(dup(p.slave), "w");
    t.terminal = &term;
    t.flow_control = c.flow_control;
    t.meta_key = c.meta;
    hook_log.clear();
    init_sys_modes(&t);
    struct termios m = p.modes();
    EXPECT_EQ(m.c_lflag & (ECHO | ICANON | IEXTEN | ISIG), tcflag_t(ISIG));
    EXPECT_EQ(m.c_iflag & (IGNBRK | ISTRIP | INLCR | ICRNL), tcflag_t(IGNBRK));
    EXPECT_EQ(m.c_iflag & (IXON | IXANY), c.flow_control ? tcflag_t(IXON) : tcflag_t(IXANY));
    EXPECT_EQ(m.c_oflag & (ONLCR | TABDLY), 0u);
    if (c.meta) {
      EXPECT_EQ(m.c_cflag & (CSIZE | PARENB), tcflag_t(CS8));
    } else {
      EXPECT_EQ(m.c_cflag, found.c_cflag);
    }
    // Only the controlling terminal can interrupt: elsewhere C-g is a key.
    EXPECT_EQ(m.c_cc[VINTR], c.name == controlling ? 7 : 0);
    EXPECT_EQ(m.c_cc[VQUIT], c.name == controlling ? 7 : 0);
    EXPECT_EQ(m.c_cc[VSTART], c.flow_control ? 17 : 0);
    EXPECT_EQ(m.c_cc[VSTOP], c.flow_control ? 19 : 0);
    EXPECT_EQ(m.c_cc[VMIN], 1);
    EXPECT_EQ(m.c_cc[VTIME], 0);
    for (int cc : {VSUSP, VWERASE, VLNEXT, VREPRINT, VDISCARD, VSWTC}) EXPECT_EQ(m.c_cc[cc], 0) << cc;
    EXPECT_EQ(m.c_cc[VERASE], 127);
    EXPECT_TRUE(EQ(Vtty_erase_char, make_fixnum(127)));
    EXPECT_TRUE(t.term_initted);
    EXPECT_TRUE(tabs_safe_p(p.slave));
    EXPECT_EQ(hook_log, "set ");

    reset_sys_modes(&t);
    EXPECT_TRUE(same_modes(p.modes(), found));
    EXPECT_FALSE(tabs_safe_p(p.slave));
    EXPECT_EQ(hook_log, "set reset ");
    std::fclose(t.input);
    std::fclose(t.output);
    xfree(t.saved_modes);
    xfree(t.name);
  }
  // A suspended terminal (no output) and batch mode are left alone.
  pty_pair p;
  struct termios before = p.modes();
  terminal term = logging_terminal();
  hooked_terminal = &term;
  tty suspended = {};
  suspended.input = fdopen(dup(p.slave), "r");
  suspended.terminal = &term;
  hook_log.clear();
  init_sys_modes(&suspended);
  reset_sys_modes(&suspended);
  EXPECT_TRUE(same_modes(p.modes(), before));
  EXPECT_FALSE(suspended.term_initted);
  EXPECT_EQ(hook_log, "");
  std::fclose(suspended.input);
}

TEST(TerminalModes, SetTtyReportsModesThatDoNotHold) {
  pty_pair p;
  struct termios m = p.modes();
  m.c_lflag ^= ECHO;
  EXPECT_EQ(rerid_set_tty(p.slave, &m, false), 0);
  EXPECT_TRUE(same_modes(p.modes(), m));
  // A pseudo-terminal keeps no parity setting: ten tries cannot make it hold.
  m.c_cflag ^= PARENB;
  errno = EINTR;
  EXPECT_EQ(rerid_set_tty(p.slave, &m, true), -1);
  EXPECT_NE(errno, EINTR);  // callers retry on EINTR
  EXPECT_EQ(rerid_set_tty(-1, &m, false), -1);
  EXPECT_EQ(errno, EBADF);
}

TEST(TerminalModes, SubprocessTerminal) {
  pty_pair p;
  struct termios m = p.modes();
  m.c_iflag |= ISTRIP | IUCLC;
  m.c_oflag |= OLCUC | ONLCR | NL1 | CR2 | TAB2 | BS1 | VT1 | FF1;
  m.c_oflag &= ~OPOST;
  m.c_lflag |= ECHO;
  m.c_lflag &= ~(ICANON | ISIG);
  m.c_cc[VERASE] = 127;
  m.c_cc[VKILL] = 21;
  m.c_cc[VEOF] = 1;
  p.set(m);
  child_setup_tty(p.slave);
  m = p.modes();
  EXPECT_EQ(m.c_iflag & (ISTRIP | IUCLC), 0u);
  EXPECT_EQ(m.c_oflag & (OPOST | OLCUC | ONLCR | NLDLY | CRDLY | TABDLY | BSDLY | VTDLY | FFDLY), tcflag_t(OPOST));
  EXPECT_EQ(m.c_cflag & CSIZE, tcflag_t(CS8));
  EXPECT_EQ(m.c_lflag & (ICANON | ISIG | ECHO), tcflag_t(ICANON | ISIG));
  EXPECT_EQ(m.c_cc[VERASE], 0);
  EXPECT_EQ(m.c_cc[VKILL], 0);
  EXPECT_EQ(m.c_cc[VEOF], 4);
  suppress_echo_on_tty(p.slave);
  EXPECT_EQ(p.modes().c_lflag & (ICANON | ECHO), 0u);
}

TEST(TerminalModes, BaudRateAndWindowSize) {
  ensure_lisp_world();
  pty_pair p;
  int pipefd[2];
  ASSERT_EQ(pipe(pipefd), 0);
  struct {
    bool batch;
    speed_t speed;  // 0: the pipe, not a terminal
    intmax_t baud;
  } cases[] = {{false, B2400, 2400}, {false, B38400, 38400}, {false, B50, 50}, {false, B134, 134},
               {false, B115200, 9600}, {false, 0, 9600}, {true, B2400, 1200}};
  for (auto &c : cases) {
    noninteractive = c.batch;
    if (c.speed) {
      struct termios m = p.modes();
      cfsetospeed(&m, c.speed);
      p.set(m);
    }
    baud_rate = -1;
    init_baud_rate(c.speed ? p.slave : pipefd[0]);
    EXPECT_EQ(baud_rate, c.baud) << c.speed;
  }
  noninteractive = false;
  EXPECT_EQ(set_window_size(p.slave, 33, 101), 0);
  int width, height;
  get_tty_size(p.slave, &width, &height);
  EXPECT_EQ(width, 101);
  EXPECT_EQ(height, 33);
  get_tty_size(pipefd[0], &width, &height);
  EXPECT_EQ(width, 0);
  EXPECT_EQ(height, 0);
  close(pipefd[0]);
  close(pipefd[1]);
}

namespace {

volatile sig_atomic_t subshell_status = -1;
void record_child_status(int, siginfo_t *info, void *) {
  if (info->si_code == CLD_EXITED) subshell_status = info->si_status;
}

void mark_handler(int) {}

}  // namespace

// The subshell's exit status comes from SIGCHLD's information, since the
// editor ignores it; the editor's signal actions are back afterwards.
TEST(Subshell, StatusesAndSignalActions) {
  ensure_lisp_world();
  std::string dir = temp_dir();
  std::string plain = dir + "/plain";
  FILE *f = std::fopen(plain.c_str(), "w");
  std::fputs("not a program\n", f);
  std::fclose(f);
  struct {
    const char *shell;
    int status;
  } cases[] = {{"/nonexistent/shell", 127}, {"true", 0}, {"false", 1}, {plain.c_str(), 126}};
  struct sigaction child = {};
  child.sa_sigaction = record_child_status;
  child.sa_flags = SA_SIGINFO | SA_RESTART;
  sigaction(SIGCHLD, &child, nullptr);
  struct sigaction mark = {};
  mark.sa_handler = mark_handler;
  for (int sig : {SIGINT, SIGQUIT, SIGTERM}) sigaction(sig, &mark, nullptr);
  lisp_object saved_env = Vprocess_environment, saved_dir = BVAR(current_buffer, directory);
  BVAR(current_buffer, directory) = build_string((dir + "/").c_str());  // where the shell starts
  for (auto &c : cases) {
    subshell_status = -1;
    // The shell is the one of the Lisp environment.
    Vprocess_environment = Fcons(build_string((std::string("SHELL=") + c.shell).c_str()), saved_env);
    int err = dup(2), devnull = open("/dev/null", O_WRONLY);
    dup2(devnull, 2);  // the failing cases report on standard error
    sys_subshell();
    dup2(err, 2);
    close(err);
    close(devnull);
    for (int i = 0; i < 5000 && subshell_status < 0; i++) usleep(1000);
    EXPECT_EQ(subshell_status, c.status) << c.shell;
    for (int sig : {SIGINT, SIGQUIT, SIGTERM}) {
      struct sigaction now;
      sigaction(sig, nullptr, &now);
      EXPECT_EQ(now.sa_handler, mark_handler) << c.shell << " " << sig;
    }
  }
  Vprocess_environment = saved_env;
  BVAR(current_buffer, directory) = saved_dir;
  signal(SIGCHLD, SIG_DFL);
  EXPECT_EQ(std::system(("rm -rf " + dir).c_str()), 0);
}

// Input stuffed back for the parent shell reads as if typed.
TEST(TerminalModes, StuffedInputReadsAsTyped) {
  ensure_lisp_world();
  pty_pair p;
  char probe = '\n';
  if (ioctl(p.slave, TIOCSTI, &probe) != 0) GTEST_SKIP() << "the system refuses to push terminal input";
  char buf[64];
  ASSERT_EQ(read(p.slave, buf, sizeof buf), 1);  // the probe's empty line
  tty t = {};
  t.top_frame = Qnil;
  t.input = fdopen(dup(p.slave), "r");
  t.output = fdopen(dup(p.slave), "w");
  // Input is pushed to the selected frame's terminal.
  terminal *term = text_terminal_on(&t, "/dev/test-stuffed");
  frame *sf = XFRAME(selected_frame);
  terminal *shown = sf->terminal_;
  sf->terminal_ = term;
  stuff_buffered_input(build_string("echo stuffed"));
  stuff_buffered_input(Qnil);  // nothing to push
  sf->terminal_ = shown;
  delete_terminal(term);
  std::free(t.name);
  ssize_t n = read(p.slave, buf, sizeof buf);
  EXPECT_EQ(std::string(buf, n > 0 ? size_t(n) : 0), "echo stuffed\n");
  std::fclose(t.input);
  std::fclose(t.output);
}
