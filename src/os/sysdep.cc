// System-dependent services: the system-call wrappers (close-on-exec, EINTR
// retried, quitting only where marked), the standard descriptors and the
// error stream, signal set-up and delivery to the main thread with
// stack-overflow recovery, the child-status wait, terminal modes and the
// subshell, the random-number generator, the system name, the run time and
// the memory figures.

#include "sysdep.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/ioctl.h>
#include <sys/random.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <initializer_list>
#include <iterator>

#include "alloc.h"
#include "callproc.h"
#include "bignum.h"
#include "atimer.h"
#include "buffer.h"
#include "boottime.h"
#include "close-stream.h"
#include "dirfns.h"
#include "eval.h"
#include "fileio.h"
#include "keyboard.h"
#include "rerid.h"
#include "term.h"
#include "terminal.h"
#include "thread.h"
#include "timefns.h"
#include "timespec.h"

#ifdef __SANITIZE_ADDRESS__
#include <sanitizer/lsan_interface.h>
#endif

// ---------------------------------------------------------------------------
// Random numbers.

void init_random() {
  // The clock is the fallback when the kernel gives anything but the full four bytes. Mixing in
  // the process id keeps two processes started at the same instant from sharing a seed.
  uint32_t seed;
  if (getrandom(&seed, sizeof seed, 0) != ssize_t(sizeof seed)) {
    timespec t;
    clock_gettime(CLOCK_REALTIME, &t);
    seed = uint32_t(t.tv_sec ^ t.tv_nsec ^ getpid());
  }
  srandom(seed);
}

// The data is folded into four bytes, so the same data gives the same sequence of random numbers.
// For "abcde" the first seed byte is 'a' ^ 'e' = 0x61 ^ 0x65 = 0x04. Empty data seeds with 0.
void seed_random(const void *data, ptrdiff_t length) {
  uint32_t seed = 0;
  auto *s = reinterpret_cast<unsigned char *>(&seed);
  auto *d = static_cast<const unsigned char *>(data);
  for (ptrdiff_t i = 0; i < length; i++) s[i % 4] ^= d[i];  // byte by byte as the seed lies in memory
  srandom(seed);
}

// random() gives 31 bits a call, so A shifted up by 31 and B below it fill bits 0 to 61. The final
// shift mixes high bits into low ones, and the mask keeps the result in 0 to 2^62-1.
uint64_t get_random() {
  uint64_t a = uint64_t(random()), b = uint64_t(random());
  uint64_t v = b ^ (a << 31) ^ (a >> 33);
  v ^= v >> 2;
  return v & ((uint64_t(1) << 62) - 1);
}

// Two rounds would fill just 62 of the 64 bits, hence three. The two shifts together rotate V left
// by 31, so the bits pushed out at the top come back at the bottom instead of being lost.
uint64_t get_random_ulong() {
  uint64_t v = 0;
  for (int i = 0; i < 3; i++) v = uint64_t(random()) ^ (v << 31) ^ (v >> 33);
  return v;
}

// ---------------------------------------------------------------------------
// Descriptor wrappers.

#ifdef RERID_ENABLE_CHECKING
static sysdep_injected_fault injected_kind;
// How many more calls are to fail; zero or less means no fault is pending.
static int injected_count;

void sysdep_inject_fault(sysdep_injected_fault kind, int count) {
  injected_kind = kind;
  injected_count = count;
}

// Should this call fail as injected?  Sets errno for the error kinds.
static bool injected_fault(bool short_count_possible) {
  // A short write makes no sense for close or fsync: such calls neither fail nor use up the count,
  // which waits for the next write.
  if (injected_count <= 0 || (injected_kind == INJECT_SHORT_WRITE && !short_count_possible)) return false;
  injected_count--;
  if (injected_kind != INJECT_SHORT_WRITE) errno = injected_kind == INJECT_ENOSPC ? ENOSPC : EIO;
  return true;
}
#else
static bool injected_fault(bool) { return false; }
#endif

// No descriptor is held while maybe_quit runs, so nothing leaks if it leaves by a quit. O_CLOEXEC
// goes in with the open itself, which leaves no moment when a child started by another thread
// could inherit the descriptor.
int rerid_open(const char *file, int oflags, int mode) {
  int fd;
  while ((fd = open(file, oflags | O_CLOEXEC, mode)) < 0 && errno == EINTR) maybe_quit();
  return fd;
}

// Relative names resolve against the working directory, which is all that rerid_open can do; any
// other DIRFD breaks the precondition asserted here.
int rerid_openat(int dirfd, const char *file, int oflags, int mode) {
  eassert(dirfd == AT_FDCWD);
  (void)dirfd;
  return rerid_open(file, oflags, mode);
}

// For callers that must not quit, such as force_open during start-up: an interrupted open is
// simply tried again.
int rerid_open_noquit(const char *file, int oflags, int mode) {
  int fd;
  do fd = open(file, oflags | O_CLOEXEC, mode);
  while (fd < 0 && errno == EINTR);
  return fd;
}

// Opening goes through rerid_open to get close-on-exec and the EINTR retry, so the stdio mode is
// translated to flags by hand. "w+" becomes O_RDWR | O_CREAT | O_TRUNC: the plus replaces the
// access mode and keeps the rest. An empty or unknown mode aborts.
FILE *rerid_fopen(const char *file, const char *mode) {
  int oflags;
  switch (mode[0]) {
    case 'r': oflags = O_RDONLY; break;
    case 'w': oflags = O_WRONLY | O_CREAT | O_TRUNC; break;
    case 'a': oflags = O_WRONLY | O_CREAT | O_APPEND; break;
    default: rerid_abort();
  }
  if (std::strchr(mode + 1, '+')) oflags = (oflags & ~O_ACCMODE) | O_RDWR;
  int fd = rerid_open(file, oflags, 0666);
  if (fd < 0) return nullptr;
  FILE *fp = fdopen(fd, mode);
  if (!fp) {
    // The caller wants the reason fdopen failed, which closing the descriptor could overwrite.
    int err = errno;
    rerid_close(fd);
    errno = err;
  }
  return fp;
}

FILE *rerid_fdopen(int fd, const char *mode) { return fdopen(fd, mode); }

// Both ends get close-on-exec in the same call that makes them, so a fork in another thread cannot
// slip in between.
int rerid_pipe(int fd[2]) { return pipe2(fd, O_CLOEXEC); }

int rerid_close(int fd) {
  if (injected_fault(false)) return -1;
  int r = close(fd);
  // The descriptor is gone after EINTR on this system; closing again could
  // close one another thread just opened.
  if (r < 0 && (errno == EINTR || errno == EINPROGRESS)) return 0;
  return r;
}

// A short count, or 0 at end of file, is returned as it comes; a caller that needs more must loop
// itself.
ptrdiff_t rerid_read(int fd, void *buf, ptrdiff_t nbyte) {
  ssize_t n;
  do n = read(fd, buf, size_t(nbyte));
  while (n < 0 && errno == EINTR);
  return n;
}

// The quit check comes before the first read too, so a loop of successful reads, as in
// read_whole_file, can still be interrupted. FD and the buffer must therefore be covered by unwind
// entries in the caller.
ptrdiff_t rerid_read_quit(int fd, void *buf, ptrdiff_t nbyte) {
  ssize_t n;
  do {
    maybe_quit();
    n = read(fd, buf, size_t(nbyte));
  } while (n < 0 && errno == EINTR);
  return n;
}

namespace {

// What a full write does after EINTR before it tries again.
enum write_interruptibility { WRITE_UNINTERRUPTIBLE, WRITE_RUN_SIGNALS, WRITE_MAY_QUIT };

// The largest multiple of 2^18 that a signed 32-bit count holds.
constexpr ptrdiff_t MAX_RW_COUNT = 0x7FFC0000;

// Returns the number of bytes written, never -1: a count below NBYTE is the sign of failure, with
// the reason in errno. If 6 of 10 bytes go out and the next write fails with EIO, the result is 6.
// A NBYTE of 0 returns 0 without a system call.
ptrdiff_t full_write(int fd, const void *data, ptrdiff_t nbyte, write_interruptibility how) {
  auto *p = static_cast<const char *>(data);
  ptrdiff_t written = 0;
  while (nbyte > 0) {
    if (injected_fault(true)) {
#ifdef RERID_ENABLE_CHECKING
      if (injected_kind == INJECT_SHORT_WRITE) {
        // Half of what is left really goes out, so the caller meets a file holding part of its
        // data: with 10 bytes left, 5 are written.
        ssize_t n = write(fd, p, size_t(nbyte / 2));
        return written + (n > 0 ? n : 0);
      }
#endif
      break;
    }
    // A longer request is split, and the loop sends the rest: 3221225472 bytes go out as
    // 2147221504 and then 1074003968, if no write falls short.
    ssize_t n = write(fd, p, size_t(nbyte < MAX_RW_COUNT ? nbyte : MAX_RW_COUNT));
    if (n < 0) {
      if (errno != EINTR) break;
      // WRITE_MAY_QUIT does both steps, WRITE_RUN_SIGNALS just the second. The write then resumes
      // at P, so bytes already sent are not repeated.
      if (how == WRITE_MAY_QUIT) maybe_quit();
      if (how != WRITE_UNINTERRUPTIBLE && pending_signals) process_pending_signals();
      continue;
    }
    p += n;
    nbyte -= n;
    written += n;
  }
  return written;
}

}  // namespace

// Neither quits nor runs pending signal work, which lets rerid_perror use it during start-up and
// exit.
ptrdiff_t rerid_write(int fd, const void *buf, ptrdiff_t nbyte) { return full_write(fd, buf, nbyte, WRITE_UNINTERRUPTIBLE); }
ptrdiff_t rerid_write_sig(int fd, const void *buf, ptrdiff_t nbyte) { return full_write(fd, buf, nbyte, WRITE_RUN_SIGNALS); }
ptrdiff_t rerid_write_quit(int fd, const void *buf, ptrdiff_t nbyte) { return full_write(fd, buf, nbyte, WRITE_MAY_QUIT); }

int rerid_fstatat(int dirfd, const char *file, struct stat *st, int flags) {
  int r;
  while ((r = fstatat(dirfd, file, st, flags)) < 0 && errno == EINTR) maybe_quit();
  return r;
}

int sys_fstat(int fd, struct stat *st) { return fstat(fd, st); }
int sys_faccessat(int dirfd, const char *file, int mode, int flags) { return faccessat(dirfd, file, mode, flags); }
int rerid_fchmodat(int dirfd, const char *file, mode_t mode, int flags) { return fchmodat(dirfd, file, mode, flags); }
int rerid_unlink(const char *file) { return unlink(file); }
int rerid_symlink(const char *target, const char *linkname) { return symlink(target, linkname); }
int rerid_rmdir(const char *dir) { return rmdir(dir); }
int rerid_mkdir(const char *dir, mode_t mode) { return mkdir(dir, mode); }
int rerid_rename(const char *from, const char *to) { return rename(from, to); }

// The kernel checks for an existing DST and renames in one step, failing with EEXIST, so no file
// made in between can be overwritten.
int rerid_renameat_noreplace(int srcfd, const char *src, int dstfd, const char *dst) {
  int r = renameat2(srcfd, src, dstfd, dst, RENAME_NOREPLACE);
  // A file system without the flag says EINVAL: callers fall back on ENOSYS.
  if (r < 0 && errno == EINVAL) errno = ENOSYS;
  return r;
}

int renameat_noreplace(int srcfd, const char *src, int dstfd, const char *dst) {
  return rerid_renameat_noreplace(srcfd, src, dstfd, dst);
}

int rerid_fsync(int fd) {
  if (injected_fault(false)) return -1;
  int r;
  do r = fsync(fd);
  while (r < 0 && errno == EINTR);
  return r;
}

// Returns only on failure, and then the error number itself rather than -1; on success the process
// image has been replaced.
int rerid_exec_file(const char *program, char *const *argv, char *const *envp) {
  execve(program, argv, envp);
  return errno;
}

// ---------------------------------------------------------------------------
// Standard descriptors and error output.

static FILE *buferr;

// Keep FD taken: a closed one is opened on /dev/null with OFLAGS.
static void force_open(int fd, int oflags) {
  // Duplicating a descriptor onto itself changes nothing and fails with EBADF when it is closed,
  // so this is purely a test. Any other outcome leaves FD alone.
  if (dup2(fd, fd) >= 0 || errno != EBADF) return;
  int n = rerid_open_noquit("/dev/null", oflags);
  // open gives the lowest free number, which is normally FD because the descriptors are handled in
  // the order 0, 1, 2. Otherwise the new one is moved to FD and the extra copy closed.
  if (n < 0 || (n != fd && (dup2(n, fd) != fd || rerid_close(n) != 0))) {
    rerid_perror("/dev/null");
    _exit(1);
  }
}

// Must run before other files are opened. With descriptor 1 closed, the next file opened would get
// number 1 and receive whatever the program prints to standard output.
void init_standard_fds() {
  // The wrong directions on purpose: a missing standard input cannot be
  // read, a missing standard output cannot be written.
  force_open(STDIN_FILENO, O_WRONLY);
  force_open(STDOUT_FILENO, O_RDONLY);
  force_open(STDERR_FILENO, O_RDONLY);
  // A second stream on descriptor 2, buffered by line, so that text put out one character at a
  // time by errputc leaves as whole lines. If it stays null, errputc and errwrite use stderr
  // instead.
  buferr = fdopen(STDERR_FILENO, "w");
  if (buferr) setvbuf(buferr, nullptr, _IOLBF, 0);
}

void close_output_streams() {
#ifdef __SANITIZE_ADDRESS__
  // The leak checker reports on standard error, which is closed below.
  __lsan_do_leak_check();
#endif
  // Standard output is closed first, while standard error still works and can carry the message
  // about lost output.
  if (close_stream(stdout) != 0) {
    rerid_perror("Write error to standard output");
    _exit(1);
  }
  // There is no message here, since the stream that failed is the one that would carry it; the
  // exit status alone tells.
  if (buferr && fflush(buferr) != 0) {
    std::fclose(stderr);
    _exit(1);
  }
  // The flush above reports only what was still waiting; ferror also catches a write that failed
  // earlier. It is read before closing stderr closes the descriptor that buferr shares.
  bool buferr_failed = buferr && ferror(buferr);
  if (close_stream(stderr) != 0 || buferr_failed) _exit(1);
}

// stderr and buferr share a descriptor but not a buffer, so stderr is flushed first to keep the
// text in the order it was written.
void errputc(int c) {
  std::fflush(stderr);
  std::fputc(c, buferr ? buferr : stderr);
}

void errwrite(const char *data, ptrdiff_t length) {
  std::fflush(stderr);
  std::fwrite(data, 1, size_t(length), buferr ? buferr : stderr);
}

// The locale is brought up to date first so that the message comes out in the language now set.
// ERRNUM is passed by value, so a caller's error number survives whatever the locale change does
// to errno.
const char *rerid_strerror(int errnum) {
  synchronize_system_messages_locale();
  return std::strerror(errnum);
}

// Unlike strsignal, sigdescr_np neither translates nor uses a shared buffer, so it can be used
// inside a signal handler; it gives null for a number it does not know.
const char *safe_strsignal(int sig) {
  const char *d = sigdescr_np(sig);
  return d ? d : "Unknown signal";
}

void rerid_perror(const char *message) {
  // Taken before anything else, as the locale work in rerid_strerror may change errno, and put
  // back at the end so that callers can still examine it.
  int err = errno;
  const char *command = initial_argc > 0 && initial_argv && initial_argv[0] ? initial_argv[0] : "rerid";
  const char *text = rerid_strerror(err);
  char buf[5120];
  // snprintf returns the length the whole text needs, so 5120 or more means it was cut, the last
  // byte being kept for the terminator. A message that fits goes out in one call, which keeps it
  // whole among other output; a longer one goes in pieces.
  int n = std::snprintf(buf, sizeof buf, "%s: %s: %s\n", command, message, text);
  if (n >= 0 && n < int(sizeof buf))
    rerid_write(STDERR_FILENO, buf, n);
  else
    for (const char *piece : {command, ": ", message, ": ", text, "\n"})
      rerid_write(STDERR_FILENO, piece, ptrdiff_t(std::strlen(piece)));
  errno = err;
}

// PWD is preferred because it keeps symbolic links as the user followed them, but it may be stale,
// so it counts only when it has the same inode and device as ".". The result is allocated and
// belongs to the caller; null comes with errno set.
char *rerid_get_current_dir_name() {
  const char *pwd = std::getenv("PWD");
  struct stat dotstat, pwdstat;
  if (pwd && pwd[0] == '/' && rerid_fstatat(AT_FDCWD, pwd, &pwdstat, 0) == 0 &&
      rerid_fstatat(AT_FDCWD, ".", &dotstat, 0) == 0 && dotstat.st_ino == pwdstat.st_ino &&
      dotstat.st_dev == pwdstat.st_dev)
    return xstrdup(pwd);
  // Grow the buffer until the name fits: a deep directory is still a directory.
  ptrdiff_t size = 1024;
  // The size runs 1024, 2048, 4096 and so on while getcwd answers ERANGE; any other error ends the
  // search with that errno.
  char *buf = static_cast<char *>(xmalloc(size_t(size)));
  while (!getcwd(buf, size_t(size))) {
    int err = errno;
    xfree(buf);
    if (err != ERANGE) {
      errno = err;
      return nullptr;
    }
    size *= 2;
    buf = static_cast<char *>(xmalloc(size_t(size)));
  }
  if (buf[0] == '(') {  // an unreachable directory, as the kernel reports it
    xfree(buf);
    errno = ENOENT;
    return nullptr;
  }
  return buf;
}

void init_system_name() {
  // Without build details the host name stays out of the Lisp world altogether.
  if (!build_details) {
    Vsystem_name = Qnil;
    return;
  }
  ptrdiff_t size = 256;
  char *name = static_cast<char *>(xmalloc(size_t(size)));
  for (;;) {
    // gethostname may leave a cut name without a terminator, so the last byte is set here and not
    // offered to it. A string that fills all 255 offered bytes may have been cut and is fetched
    // again with 512. A failed call gives the empty name.
    name[size - 1] = '\0';
    if (gethostname(name, size_t(size - 1)) != 0) name[0] = '\0';
    if (ptrdiff_t(std::strlen(name)) < size - 1) break;
    xfree(name);
    size *= 2;
    name = static_cast<char *>(xmalloc(size_t(size)));
  }
  for (char *p = name; *p; p++)
    if (*p == ' ' || *p == '\t') *p = '-';
  ptrdiff_t len = ptrdiff_t(std::strlen(name));
  // An unchanged name keeps the string object already there instead of allocating an equal one.
  if (!(STRINGP(Vsystem_name) && SBYTES(Vsystem_name) == len && std::memcmp(SDATA(Vsystem_name), name, size_t(len)) == 0))
    Vsystem_name = make_string(name, len);
  xfree(name);
}

// Input is never signal-driven on this system.
void init_sigio() {}
void request_sigio() {}
void unrequest_sigio() {}

// ---------------------------------------------------------------------------
// Signals.

pthread_t main_thread_id = pthread_self();  // until init_signals records it again
static sigset_t empty_mask;
// For signals aimed at the whole process, which can land on any thread: deliver_fatal_signal
// passes them to the main thread.
static struct sigaction process_fatal_action;
// For faults a thread raises by its own instruction: after passing the signal on, that thread must
// not run further.
static struct sigaction thread_fatal_action;
static struct sigaction old_sigsegv_handler;
// The SIGSEGV handler's own stack, for when the overflow used up the thread's.
static char sigsegv_stack[65536];

// The mode decides both the mask and the flags, so noninteractive must be settled before an action
// is built.
void rerid_sigaction_init(struct sigaction *action, void (*handler)(int)) {
  sigemptyset(&action->sa_mask);
  // The program's handlers never interrupt one another.
  for (int sig : {SIGALRM, SIGCHLD, SIGPROF, SIGWINCH}) sigaddset(&action->sa_mask, sig);
  if (!noninteractive) {
    sigaddset(&action->sa_mask, SIGINT);
    sigaddset(&action->sa_mask, SIGQUIT);
  }
  action->sa_handler = handler;
  // An interactive session leaves out SA_RESTART so that a blocked system call returns EINTR, and
  // loops such as the one in rerid_open get to maybe_quit. In batch mode the call just resumes.
  action->sa_flags = noninteractive ? SA_RESTART : 0;
}

// HANDLER runs on the main thread only. On another thread the signal is blocked and sent on, which
// enters the same handler again on the main thread and takes the first branch. errno is restored
// because the interrupted code may be about to read it.
void deliver_process_signal(int sig, void (*handler)(int)) {
  int old_errno = errno;
  if (pthread_equal(pthread_self(), main_thread_id)) {
    handler(sig);
  } else {
    sigset_t blocked;
    sigemptyset(&blocked);
    sigaddset(&blocked, sig);
    pthread_sigmask(SIG_BLOCK, &blocked, nullptr);
    pthread_kill(main_thread_id, sig);
  }
  errno = old_errno;
}

static void handle_fatal_signal(int sig) { terminate_due_to_signal(sig, 40); }
static void deliver_fatal_signal(int sig) { deliver_process_signal(sig, handle_fatal_signal); }

// handle_fatal_signal does not return, so everything after the test is for other threads. SIG is
// switched to process_fatal_action before it is sent on, so the main thread treats it as an
// ordinary fatal signal and starts the exit.
void deliver_fatal_thread_signal(int sig) {
  if (pthread_equal(pthread_self(), main_thread_id)) handle_fatal_signal(sig);
  // The main thread does the orderly exit; this one waits to be ended.
  sigaction(sig, &process_fatal_action, nullptr);
  pthread_kill(main_thread_id, sig);
  // sigsuspend returns after each handled signal, hence the loop. Returning from here would run
  // the faulting instruction again.
  for (;;) sigsuspend(&empty_mask);
}

// A batch job started under nohup has SIGHUP ignored and so survives a hangup. An interactive
// session takes the signal over whatever it inherited.
static void maybe_fatal_sig(int sig) {
  if (noninteractive) {
    struct sigaction old;
    if (sigaction(sig, nullptr, &old) == 0 && old.sa_handler == SIG_IGN) return;
  }
  sigaction(sig, &process_fatal_action, nullptr);
}

// Does ADDR lie in the guard area just past the known part of the main
// thread's stack?  The known part divided by 256 is taken as its size.
static bool stack_overflow_address_p(const char *addr) {
  auto *bottom = static_cast<const char *>(main_thread.machine_stack_bottom);
  auto *top = static_cast<const char *>(main_thread.machine_stack_top);
  // The bounds are null until they are recorded, and then no address can be judged.
  if (!bottom || !top) return false;
  if (bottom < top) return top <= addr && addr - top < (top - bottom) / 256;
  // For a stack that grows downwards. With 1048576 bytes between bottom and top, the guard area is
  // taken as 4096 bytes: TOP itself down to 4095 bytes below it.
  return addr <= top && top - addr < (bottom - top) / 256;
}

// Recovery jumps back to the command loop and needs all of these conditions. The jump buffer
// belongs to the main thread's stack and must be set, and a jump out of a garbage collection would
// leave the heap half processed. Any fault that fails a test ends the program.
static void handle_sigsegv(int sig, siginfo_t *info, void *) {
  // A kill(2) of SIGSEGV has no fault address; only a fault can be recovered.
  if (!gc_in_progress && pthread_equal(pthread_self(), main_thread_id) && attempt_stack_overflow_recovery &&
      return_to_command_loop_armed && info && info->si_code > 0 && info->si_addr &&
      stack_overflow_address_p(static_cast<const char *>(info->si_addr)))
    siglongjmp(return_to_command_loop, 1);
  deliver_fatal_thread_signal(sig);
}

// The handler runs on sigsegv_stack, since an overflowed stack has no room for its frame.
// sigaltstack holds for the calling thread, so this must run on the main thread. On false,
// init_signals installs the plain fatal action for SIGSEGV.
static bool init_sigsegv() {
  stack_t ss = {};
  ss.ss_sp = sigsegv_stack;
  ss.ss_size = sizeof sigsegv_stack;
  if (sigaltstack(&ss, nullptr) != 0) return false;
  struct sigaction sa = {};
  sigfillset(&sa.sa_mask);
  sa.sa_sigaction = handle_sigsegv;
  sa.sa_flags = SA_SIGINFO | SA_ONSTACK | (noninteractive ? SA_RESTART : 0);
  return sigaction(SIGSEGV, &sa, &old_sigsegv_handler) == 0;
}

// The empty mask, the main thread's id and both actions are filled in before any handler is
// installed, because a signal can arrive right after the first sigaction and its handler uses
// them.
void init_signals() {
  sigemptyset(&empty_mask);
  main_thread_id = pthread_self();

  process_fatal_action = {};
  // With every signal blocked in the handler, no other handler can cut into the exit once it has
  // begun.
  sigfillset(&process_fatal_action.sa_mask);
  process_fatal_action.sa_handler = deliver_fatal_signal;
  process_fatal_action.sa_flags = noninteractive ? SA_RESTART : 0;
  thread_fatal_action = process_fatal_action;
  thread_fatal_action.sa_handler = deliver_fatal_thread_signal;

  // A batch job started with these ignored keeps ignoring them.
  maybe_fatal_sig(SIGHUP);
  maybe_fatal_sig(SIGINT);
  // Interactively, a write to a pipe with no reader then fails with EPIPE instead of killing the
  // editor. A batch job keeps the action it inherited.
  if (!noninteractive) signal(SIGPIPE, SIG_IGN);
  sigaction(SIGQUIT, &process_fatal_action, nullptr);
  // These come from the instruction a thread has just run, so they need the action that keeps the
  // thread from going on.
  for (int sig : {SIGILL, SIGTRAP, SIGFPE}) sigaction(sig, &thread_fatal_action, nullptr);
  add_user_signal(SIGUSR1, "sigusr1");
  add_user_signal(SIGUSR2, "sigusr2");
  for (int sig : {SIGABRT, SIGBUS}) sigaction(sig, &thread_fatal_action, nullptr);
  if (!init_sigsegv()) sigaction(SIGSEGV, &thread_fatal_action, nullptr);
  sigaction(SIGSYS, &thread_fatal_action, nullptr);
  sigaction(SIGTERM, &process_fatal_action, nullptr);
  signal(SIGPROF, SIG_IGN);  // until the profiler claims it
  for (int sig : {SIGVTALRM, SIGXCPU, SIGXFSZ}) sigaction(sig, &process_fatal_action, nullptr);
}

void rerid_abort() { terminate_due_to_signal(SIGABRT, 40); }

// No frames are captured in this build, so there is nothing to report.
void rerid_backtrace(int) {}

// Adds to the current mask and stores the old one in OLDSET. The matching restore puts back the
// whole old mask, so a signal that was blocked beforehand stays blocked, and nested pairs work
// when undone in reverse order.
static void block_signals(std::initializer_list<int> sigs, sigset_t *oldset) {
  sigset_t blocked;
  sigemptyset(&blocked);
  for (int sig : sigs) sigaddset(&blocked, sig);
  pthread_sigmask(SIG_BLOCK, &blocked, oldset);
}

void restore_signal_mask(const sigset_t *oldset) { pthread_sigmask(SIG_SETMASK, oldset, nullptr); }
void block_child_signal(sigset_t *oldset) { block_signals({SIGCHLD, SIGINT}, oldset); }
void unblock_child_signal(const sigset_t *oldset) { restore_signal_mask(oldset); }
void block_interrupt_signal(sigset_t *oldset) { block_signals({SIGINT}, oldset); }
void block_tty_out_signal(sigset_t *oldset) { block_signals({SIGTTOU}, oldset); }
void unblock_tty_out_signal(const sigset_t *oldset) { restore_signal_mask(oldset); }

// Returns the child's id on a change of state, 0 when WNOHANG is in OPTIONS and nothing has
// changed, and -1 with errno for errors such as ECHILD. With INTERRUPTIBLE the quit check comes
// before each wait, so the child may still be running when a quit leaves this function.
pid_t get_child_status(pid_t child, int *status, int options, bool interruptible) {
  pid_t pid;
  for (;;) {
    if (interruptible) maybe_quit();
    pid = waitpid(child, status, options);
    if (pid >= 0) break;
    if (errno != EINTR) return -1;
  }
  // The wait loop returns at once to run sentinels.
  if (pid > 0 && status && input_available_clear_time) *input_available_clear_time = {0, 0};
  return pid;
}

// False means that waitpid failed, for instance because the child was already waited for; *STATUS
// then holds nothing useful.
bool wait_for_termination(pid_t child, int *status, bool interruptible) {
  return get_child_status(child, status, 0, interruptible) >= 0;
}

// A poll that neither blocks nor quits: 0 means the child exists but has nothing new to report.
pid_t child_status_changed(pid_t child, int *status, int options) {
  return get_child_status(child, status, options | WNOHANG, false);
}

// ---------------------------------------------------------------------------
// Terminal modes.

// The process group the editor was started in when it is not its leader.
static pid_t inherited_pgroup;

int rerid_get_tty(int fd, struct termios *settings) {
  // Zeroing first gives defined contents even when tcgetattr fails, which several callers do not
  // test for.
  std::memset(settings, 0, sizeof *settings);
  return tcgetattr(fd, settings);
}

// The parts of the modes the kernel keeps: the flag words and the control
// characters (the speeds ride in the control word).
static bool same_modes(const struct termios *a, const struct termios *b) {
  return a->c_iflag == b->c_iflag && a->c_oflag == b->c_oflag && a->c_cflag == b->c_cflag &&
         a->c_lflag == b->c_lflag && std::memcmp(a->c_cc, b->c_cc, NCCS) == 0;
}

// tcsetattr reports success when it could make any of the changes, so the modes are read back and
// compared before this function does so. With FLUSHP unread input is thrown away; either way
// pending output is sent first. An interrupted call uses up one of the ten tries.
int rerid_set_tty(int fd, const struct termios *settings, bool flushp) {
  for (int i = 0; i < 10; i++) {
    if (tcsetattr(fd, flushp ? TCSAFLUSH : TCSADRAIN, settings) < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    struct termios now;
    rerid_get_tty(fd, &now);
    if (same_modes(&now, settings)) return 0;
  }
  // Ten tries and the modes never held: say so, with an error that callers
  // retrying on EINTR do not mistake for an interruption.
  errno = EINVAL;
  return -1;
}

static int tty_fd(FILE *stream) { return fileno(stream); }

// Saves the terminal's modes and switches to those the editor needs; reset_sys_modes is the
// counterpart that puts them back. Batch mode leaves the terminal alone.
void init_sys_modes(tty *t) {
  Vtty_erase_char = Qnil;
  if (noninteractive || !t->output) return;
  int in = tty_fd(t->input);
  // An editor that does not lead its process group makes one of its own and puts it in the
  // foreground, so signals typed at the terminal do not also hit the processes it was started
  // with.
  if (inherited_pgroup && setpgid(0, 0) == 0) tcsetpgrp_without_stopping(tty_fd(t->output), getpid());

  // The block is allocated once but refilled on each call, so changes the user made to the
  // terminal during a suspension are the ones restored next time.
  if (!t->saved_modes) t->saved_modes = static_cast<struct termios *>(xmalloc(sizeof(struct termios)));
  rerid_get_tty(in, t->saved_modes);
  struct termios m = *t->saved_modes;
  Vtty_erase_char = make_fixnum(m.c_cc[VERASE]);

  // Without ICANON bytes arrive as they are typed instead of line by line. ISIG stays on so that
  // the quit character set below can raise SIGINT.
  m.c_lflag &= ~(ECHO | ICANON | IEXTEN);
  m.c_lflag |= ISIG;
  m.c_iflag |= IGNBRK;
  // Without ICRNL a carriage return arrives as 13 and not as 10, which keeps C-m and C-j apart;
  // without ISTRIP the eighth bit survives.
  m.c_iflag &= ~(ISTRIP | INLCR | ICRNL);
  if (t->flow_control) {
    m.c_iflag |= IXON;
    // Only the start character resumes stopped output, not whatever key is typed next.
    m.c_iflag &= ~IXANY;
  } else {
    m.c_iflag &= ~IXON;
  }
  // Cursor movement relies on the bytes arriving as sent: a newline must not gain a carriage
  // return, nor a tab be turned into spaces.
  m.c_oflag &= ~(ONLCR | TABDLY);
  if (t->meta_key) {
    // The meta modifier travels in the eighth bit, which needs eight data bits and no parity bit.
    m.c_cflag |= CS8;
    m.c_cflag &= ~PARENB;
  }
  // Only the controlling terminal can deliver SIGINT to this process.
  bool controlling = t->name && dev_tty && std::strcmp(t->name, dev_tty) == 0;
  // A zero turns the character off on Linux, so on any other terminal the quit character comes in
  // as ordinary input.
  m.c_cc[VINTR] = controlling ? cc_t(quit_char) : 0;
  m.c_cc[VQUIT] = controlling ? cc_t(quit_char) : 0;
  // A read returns as soon as one byte is there and waits without a time limit until then.
  m.c_cc[VMIN] = 1;
  m.c_cc[VTIME] = 0;
  // With these off, keys usually bound to them, such as C-z, C-w and C-v, reach the editor as
  // input.
  for (int c : {VSWTC, VSUSP, VREPRINT, VDISCARD, VWERASE, VLNEXT}) m.c_cc[c] = 0;
  m.c_cc[VSTART] = t->flow_control ? 17 : 0;
  m.c_cc[VSTOP] = t->flow_control ? 19 : 0;
  rerid_set_tty(in, &m, false);

  if (!t->flow_control) tcflow(tty_fd(t->output), TCOON);  // output may have been left stopped

  // Full buffering sends a screen update in large writes rather than line by line; a size of 0
  // stands for 1024.
  setvbuf(t->output, nullptr, _IOFBF, size_t(t->output_buffer_size ? t->output_buffer_size : 1024));
  if (t->terminal && t->terminal->set_terminal_modes_hook) t->terminal->set_terminal_modes_hook(t->terminal);
  // Redrawing the frames shown on T joins when frames exist.
  t->term_initted = true;
}

// The order matters: the last line is cleared and the terminal's own reset done while the editor's
// modes still hold, and the output is drained before they change, so no byte is sent under the
// wrong modes. A terminal that was never set up is left alone.
void reset_sys_modes(tty *t) {
  if (noninteractive) {
    std::fflush(stdout);
    return;
  }
  if (!t->term_initted || !t->output) return;
  tty_clear_last_line(t);
  std::fflush(t->output);
  if (t->terminal && t->terminal->reset_terminal_modes_hook) t->terminal->reset_terminal_modes_hook(t->terminal);
  int out = tty_fd(t->output), in = tty_fd(t->input);
  while (tcdrain(out) < 0 && errno == EINTR) continue;
  // The non-blocking flag belongs to the open file, which the parent shell may share; left set, it
  // could make the shell's own reads fail with EAGAIN.
  int fl = fcntl(in, F_GETFL);
  if (fl >= 0) fcntl(in, F_SETFL, fl & ~O_NONBLOCK);
  // This ends even if the modes never hold, because rerid_set_tty then reports EINVAL and not
  // EINTR.
  if (t->saved_modes)
    while (rerid_set_tty(in, t->saved_modes, false) < 0 && errno == EINTR) continue;
  // Undoes the change of group made in init_sys_modes, so the original group has the terminal
  // again; nothing to do when the editor was its own leader.
  if (inherited_pgroup && setpgid(0, inherited_pgroup) == 0) tcsetpgrp_without_stopping(out, inherited_pgroup);
}

void init_all_sys_modes() {
  for (tty *t = tty_list; t; t = t->next) init_sys_modes(t);
}

void reset_all_sys_modes() {
  for (tty *t = tty_list; t; t = t->next) reset_sys_modes(t);
}

void init_baud_rate(int fd) {
  if (noninteractive) {
    baud_rate = 1200;
    return;
  }
  static const int speeds[] = {1200, 50, 75, 110, 134, 150, 200, 300, 600, 1200, 1800, 2400, 4800, 9600, 19200, 38400};
  struct termios m = {};
  m.c_cflag = B9600;  // what a failed read leaves
  tcgetattr(fd, &m);
  speed_t code = cfgetospeed(&m);
  // The table is indexed by the speed code in the classic Linux numbering, where B9600 is 13 and
  // speeds[13] is 9600. Code 0, a hung-up line, counts as 1200; codes past the table, as for
  // 115200, count as 9600.
  baud_rate = code < std::size(speeds) ? speeds[code] : 9600;
}

// TAB3 means the terminal driver replaces tabs with spaces, so a tab sent to move the cursor would
// erase what it passes over.
bool tabs_safe_p(int fd) {
  struct termios m;
  rerid_get_tty(fd, &m);
  return (m.c_oflag & TABDLY) != TAB3;
}

// The previous modes are not saved here; a caller that wants them back must read them first.
void suppress_echo_on_tty(int fd) {
  struct termios m;
  rerid_get_tty(fd, &m);
  m.c_lflag &= ~(ECHO | ICANON);
  rerid_set_tty(fd, &m, false);
}

// Both are 0 when the size cannot be read, and a terminal may itself report 0, so callers must
// treat 0 as unknown.
void get_tty_size(int fd, int *widthp, int *heightp) {
  struct winsize size;
  if (ioctl(fd, TIOCGWINSZ, &size) < 0) {
    *widthp = *heightp = 0;
    return;
  }
  *widthp = size.ws_col;
  *heightp = size.ws_row;
}

// The pixel sizes stay 0. When the size really changes, the kernel sends SIGWINCH to the
// terminal's foreground group.
int set_window_size(int fd, int height, int width) {
  struct winsize size = {};
  size.ws_row = (unsigned short)height;
  size.ws_col = (unsigned short)width;
  return ioctl(fd, TIOCSWINSZ, &size);
}

// Suits a terminal whose other end is a program and not a person. Echo is off so that text sent to
// the child does not come back mixed with its output, and ONLCR is off so that its newlines do not
// gain carriage returns. Erase and kill are disabled, so those bytes pass as data, while C-d still
// marks end of file.
void child_setup_tty(int fd) {
  struct termios m;
  rerid_get_tty(fd, &m);
  m.c_iflag &= ~(ISTRIP | IUCLC);
  m.c_oflag |= OPOST;
  m.c_oflag &= ~(OLCUC | ONLCR | NLDLY | CRDLY | TABDLY | BSDLY | VTDLY | FFDLY);
  m.c_cflag |= CS8;
  m.c_lflag |= ICANON | ISIG;
  m.c_lflag &= ~ECHO;
  m.c_cc[VERASE] = 0;
  m.c_cc[VKILL] = 0;
  m.c_cc[VEOF] = 4;  // C-d
  rerid_set_tty(fd, &m, false);
}

void discard_tty_input() {
  if (noninteractive) return;
  for (tty *t = tty_list; t; t = t->next)
    if (t->input) {
      struct termios m;
      rerid_get_tty(tty_fd(t->input), &m);
      rerid_set_tty(tty_fd(t->input), &m, false);
    }
}

// Must run before init_sys_modes, whose setpgid changes the group. Process 500 in group 480
// records 480; process 500 in group 500 records 0, which means there is nothing to switch.
void init_foreground_group() {
  pid_t pgrp = getpgrp();
  inherited_pgroup = getpid() == pgrp ? 0 : pgrp;
}

// A process outside the foreground group that calls tcsetpgrp gets SIGTTOU, which would stop it by
// default. While that signal is blocked the call goes through.
void tcsetpgrp_without_stopping(int fd, pid_t pgid) {
  block_input();
  sigset_t oldset;
  block_tty_out_signal(&oldset);
  tcsetpgrp(fd, pgid);
  unblock_tty_out_signal(&oldset);
  unblock_input();
}

// Process 0 means the whole process group, so a wrapper that started the editor in its own group
// stops along with it.
void sys_suspend() { kill(0, SIGTSTP); }

void sys_subshell() {
  char *dir = xstrdup(SSDATA(get_current_directory(true)));  // taken before forking
  const char *shell = egetenv("SHELL");
  if (!shell) shell = "sh";
  // After vfork the child borrows the parent's memory until it calls exec or _exit. That is why
  // the directory and shell name are prepared beforehand, and why the child leaves by _exit, which
  // skips the parent's exit handlers and stdio buffers.
  pid_t pid = vfork();
  if (pid < 0) {
    xfree(dir);
    error("Can't spawn subshell");
  }
  if (pid == 0) {
    if (dir && chdir(dir) != 0) {
      rerid_perror(dir);
      _exit(125);
    }
    execlp(shell, shell, static_cast<char *>(nullptr));
    int err = errno;
    rerid_perror(shell);
    // The usual shell convention: 127 for a command that was not found, 126 for one that could not
    // be run.
    _exit(err == ENOENT ? 127 : 126);
  }
  xfree(dir);
  // The shell owns the terminal meanwhile: its interrupts are not ours.
  struct sigaction ignore, old_int, old_quit, old_term;
  // Done after the vfork because an ignored signal stays ignored across exec: set earlier, the
  // shell would start with C-c disabled.
  rerid_sigaction_init(&ignore, SIG_IGN);
  sigaction(SIGINT, &ignore, &old_int);
  sigaction(SIGQUIT, &ignore, &old_quit);
  sigaction(SIGTERM, &ignore, &old_term);
  int status;
  // A wait that could quit might leave the three signals ignored for good, as the restoring calls
  // below would be skipped.
  wait_for_termination(pid, &status, false);
  sigaction(SIGINT, &old_int, nullptr);
  sigaction(SIGQUIT, &old_quit, nullptr);
  sigaction(SIGTERM, &old_term, nullptr);
}

int tty_input_fd(const tty *t) { return t->input ? fileno(t->input) : -1; }
int tty_meta_mode(const tty *t) { return t->meta_key; }
void tty_set_meta_mode(tty *t, int mode) { t->meta_key = mode; }
bool tty_flow_control(const tty *t) { return t->flow_control; }
void tty_set_flow_control(tty *t, bool on) { t->flow_control = on; }

void stuff_char(char c) {
  tty *t = selected_frame_tty();
  if (t && t->input) ioctl(tty_fd(t->input), TIOCSTI, &c);  // may be refused: then nothing is pushed
}

void setup_pty(int) {}

// ---------------------------------------------------------------------------
// Primitives.

DEFUN("get-internal-run-time", Fget_internal_run_time, Sget_internal_run_time, 0, 0, 0,
      "Return the processor time the editor has used so far, user plus system,\n"
      "as a time value.")
() {
  struct rusage usage;
  if (getrusage(RUSAGE_SELF, &usage) < 0) xsignal0(Qerror);
  intmax_t usec = (intmax_t(usage.ru_utime.tv_sec) + usage.ru_stime.tv_sec) * 1000000 + usage.ru_utime.tv_usec +
                  usage.ru_stime.tv_usec;
  // A count of ticks paired with its rate keeps the value exact: 1.2 s of user time plus 0.3 s of
  // system time gives (1500000 . 1000000).
  return Ftime_convert(Fcons(make_int(usec), make_fixnum(1000000)), Qnil);
}

// ---------------------------------------------------------------------------
// System processes, read from /proc.

namespace {

// The next decimal number in [*P, END) after blanks, signed when SIGNED_OK.
bool next_number(const char **p, const char *end, bool signed_ok, intmax_t *value, uintmax_t *uvalue) {
  // *P moves only on success. From " -5 12" a signed read gives -5 and leaves *P at " 12". The
  // number must end at a blank, a newline or END, so "12x" fails, as do overflow and a minus sign
  // in an unsigned read.
  const char *q = *p;
  while (q < end && *q == ' ') q++;
  bool negative = signed_ok && q < end && *q == '-';
  if (negative) q++;
  if (q == end || *q < '0' || *q > '9') return false;
  uintmax_t n = 0;
  for (; q < end && *q >= '0' && *q <= '9'; q++)
    if (__builtin_mul_overflow(n, 10u, &n) || __builtin_add_overflow(n, uintmax_t(*q - '0'), &n)) return false;
  if (q < end && *q != ' ' && *q != '\n') return false;
  if (signed_ok) {
    // One more is allowed on the negative side, as INTMAX_MIN is one further from zero than
    // INTMAX_MAX.
    if (n > uintmax_t(INTMAX_MAX) + negative) return false;
    *value = negative ? intmax_t(0 - n) : intmax_t(n);
  } else
    *uvalue = n;
  *p = q;
  return true;
}

}  // namespace

// A command name may itself hold blanks and parentheses, so it runs from the first '(' to the last
// ')': "7 (a) b) S 1 ..." gives the name "a) b" and state S. comm points into BUF without a
// terminator, so BUF must outlive F. On false, F may be partly filled.
bool parse_proc_stat(const char *buf, ptrdiff_t len, proc_stat_fields *f) {
  const char *end = buf + len;
  const char *open = static_cast<const char *>(std::memchr(buf, '(', size_t(len)));
  if (!open) return false;
  const char *close = end;
  while (close > open + 1 && close[-1] != ')') close--;
  if (close == open + 1) return false;
  close--;  // at the last ')'
  f->comm = open + 1;
  f->comm_len = close - open - 1;
  const char *p = close + 1;
  // After the name there must be a blank, the state letter and at least one more byte.
  if (end - p < 3 || p[0] != ' ' || p[1] == ' ' || p[1] == '\n') return false;
  f->state = p[1];
  p += 2;
  // Field numbers as the kernel documents them; the state is field 3.
  intmax_t s;
  uintmax_t u;
  for (int field = 4; field <= 24; field++) {
    // The times and the memory size are read unsigned to use the full range; the others may be
    // negative, as nice values are. Fields that are not stored must still parse, or the numbering
    // would slip.
    bool is_unsigned = (field >= 14 && field <= 17) || field == 22 || field == 23;
    if (!next_number(&p, end, !is_unsigned, &s, &u)) return false;
    switch (field) {
      case 4: f->ppid = s; break;
      case 5: f->pgrp = s; break;
      case 6: f->session = s; break;
      case 14: f->utime = u; break;
      case 15: f->stime = u; break;
      case 16: f->cutime = u; break;
      case 17: f->cstime = u; break;
      case 18: f->priority = s; break;
      case 19: f->nice = s; break;
      case 20: f->num_threads = s; break;
      case 22: f->starttime = u; break;
      case 23: f->vsize = u; break;
      case 24: f->rss = s; break;
    }
  }
  return true;
}

namespace {

// Nil means the local system is to answer, which is also the case when the buffer's directory is
// not a string.
lisp_object default_directory_handler(lisp_object operation) {
  lisp_object dir = BVAR(current_buffer, directory);
  return STRINGP(dir) ? Ffind_file_name_handler(dir, operation) : Qnil;
}

void free_unwind(void *p) { xfree(p); }

// The whole of the file NAME in a buffer freed by an unwind entry, its
// length in *LEN; null when it cannot be opened or read.
char *read_whole_file(const char *name, ptrdiff_t *len) {
  // Files in /proc report a size of 0, so the contents are read until a read returns nothing. From
  // the open on, unwind entries cover the descriptor and the buffer, since each read may quit.
  int fd = rerid_open(name, O_RDONLY, 0);
  if (fd < 0) return nullptr;
  ptrdiff_t count = specpdl_depth();
  record_unwind_protect_int(close_file_unwind, fd);
  ptrdiff_t size = 4096, used = 0;
  char *buf = static_cast<char *>(xmalloc(size));
  ptrdiff_t buf_entry = specpdl_depth();
  record_unwind_protect_ptr(free_unwind, buf);
  for (;;) {
    if (used == size) {
      // Growing may move the block, so the unwind entry must follow it, or a later quit would free
      // the old address.
      buf = static_cast<char *>(xpalloc(buf, &size, 1, -1, 1));
      set_unwind_protect_ptr(buf_entry, free_unwind, buf);
    }
    ptrdiff_t n = rerid_read_quit(fd, buf + used, size - used);
    if (n < 0) {
      unbind_to(count, Qnil);
      return nullptr;
    }
    if (n == 0) break;
    used += n;
  }
  // The buffer's entry is disarmed so that unwinding closes the file but spares the buffer, which
  // is then registered again above COUNT. The caller frees it with its own unbind_to; a null
  // result leaves no entry behind.
  clear_unwind_protect(buf_entry);
  unbind_to(count, Qnil);  // closes the file
  record_unwind_protect_ptr(free_unwind, buf);
  *len = used;
  return buf;
}

// Clock ticks as a Lisp time value.
lisp_object ticks_to_time(uintmax_t ticks, long hz) {
  // With 100 ticks a second, 12345 ticks are 123 s and 45 * 10000000 = 450000000 ns.
  return make_lisp_time(timespec{time_t(ticks / uintmax_t(hz)), long(ticks % uintmax_t(hz)) * (1000000000L / hz)});
}

double timespec_seconds(timespec t) { return double(t.tv_sec) + t.tv_nsec / 1e9; }

// The figure of the line starting with KEY (say "MemTotal:") in the /proc
// file NAME, in KiB, or 0 when there is none.
uintmax_t kib_field(const char *name, const char *key) {
  ptrdiff_t count = specpdl_depth(), len, keylen = ptrdiff_t(std::strlen(key));
  char *info = read_whole_file(name, &len);
  uintmax_t kib = 0;
  // For a file that could not be read, LINE and END are both null, the loop does not run and the
  // result is 0.
  for (const char *line = info, *end = info + (info ? len : 0); line < end;) {
    const char *eol = static_cast<const char *>(std::memchr(line, '\n', size_t(end - line)));
    if (!eol) eol = end;
    intmax_t unused;
    const char *p = line + keylen;
    // The length test comes first so that the comparison stays inside the line.
    if (eol - line > keylen && std::memcmp(line, key, size_t(keylen)) == 0) {
      const char *digits_end = p;
      while (digits_end < eol && (*digits_end == ' ' || *digits_end == '\t')) digits_end++;
      // Tabs are skipped here because next_number passes over blanks alone. For "VmRSS:\t  5120
      // kB" the range ends after the last digit, so the unit is not seen and the result is 5120.
      p = digits_end;
      while (digits_end < eol && *digits_end >= '0' && *digits_end <= '9') digits_end++;
      if (!next_number(&p, digits_end, false, &unused, &kib)) kib = 0;
      break;
    }
    line = eol + 1;
  }
  unbind_to(count, Qnil);
  return kib;
}

// The pairs read from /proc/PID/stat and cmdline, pushed onto ATTRS.
lisp_object add_stat_attributes(lisp_object attrs, const char *procdir) {
  char name[64];
  std::snprintf(name, sizeof name, "%s/stat", procdir);
  ptrdiff_t count = specpdl_depth(), len;
  // The record has to stay allocated until the command name is decoded near the end, as f.comm
  // points into it; the unbind_to at each return frees it. If the process has ended in the
  // meantime, ATTRS comes back unchanged.
  char *record = read_whole_file(name, &len);
  proc_stat_fields f;
  if (!record || !parse_proc_stat(record, len, &f)) return unbind_to(count, attrs);
  long hz = sysconf(_SC_CLK_TCK);
  if (hz <= 0) hz = 100;
  long page_kib = sysconf(_SC_PAGESIZE) / 1024;
  uintmax_t cpu = f.utime + f.stime;
  timespec boot = {0, 0}, now;
  get_boot_time(&boot);
  clock_gettime(CLOCK_REALTIME, &now);
  // The start time is counted in ticks since boot: with boot at 1000 s and 100 ticks a second, 250
  // ticks mean 1002.5 s.
  timespec start = timespec_add(boot, timespec{time_t(f.starttime / uintmax_t(hz)),
                                               long(f.starttime % uintmax_t(hz)) * (1000000000L / hz)});
  double elapsed = timespec_seconds(now) - timespec_seconds(start);
  // An average over the life of the process, not its present load: 500 ticks at 100 a second are 5
  // s, over 50 s that is 10 percent. Several threads can take it above 100. A start that is not in
  // the past gives 0.
  double pcpu = elapsed > 0 ? 100.0 * (double(cpu) / double(hz)) / elapsed : 0.0;
  // The status file's figure is exact; the stat record's may lag behind.
  std::snprintf(name, sizeof name, "%s/status", procdir);
  uintmax_t rss_kib = kib_field(name, "VmRSS:");
  // When the status file gives no figure, the count of pages is used: 300 pages of 4 KiB make
  // 1200.
  if (rss_kib == 0 && f.rss > 0) rss_kib = uintmax_t(f.rss) * uintmax_t(page_kib);
  uintmax_t memory = kib_field("/proc/meminfo", "MemTotal:");
  double pmem = memory ? 100.0 * double(rss_kib) / double(memory) : 0.0;

  // Each pair goes on the front, so the finished list runs in the reverse of this order, with the
  // user and group pairs at its end.
  attrs = Fcons(Fcons(Qppid, make_int(f.ppid)), attrs);
  attrs = Fcons(Fcons(Qpgrp, make_int(f.pgrp)), attrs);
  attrs = Fcons(Fcons(Qsess, make_int(f.session)), attrs);
  attrs = Fcons(Fcons(Qstate, make_unibyte_string(&f.state, 1)), attrs);
  attrs = Fcons(Fcons(Qtime, ticks_to_time(cpu, hz)), attrs);
  attrs = Fcons(Fcons(Qctime, ticks_to_time(f.cutime + f.cstime, hz)), attrs);
  attrs = Fcons(Fcons(Qpri, make_int(f.priority)), attrs);
  attrs = Fcons(Fcons(Qnice, make_int(f.nice)), attrs);
  attrs = Fcons(Fcons(Qthcount, make_int(f.num_threads)), attrs);
  attrs = Fcons(Fcons(Qstart, make_lisp_time(start)), attrs);
  attrs = Fcons(Fcons(Qvsize, make_uint(f.vsize / 1024)), attrs);
  attrs = Fcons(Fcons(Qrss, make_uint(rss_kib)), attrs);
  attrs = Fcons(Fcons(Qpcpu, make_float(pcpu)), attrs);
  attrs = Fcons(Fcons(Qpmem, make_float(pmem)), attrs);
  attrs = Fcons(Fcons(Qcomm, decode_system_text(f.comm, f.comm_len)), attrs);

  std::snprintf(name, sizeof name, "%s/cmdline", procdir);
  // Arguments are separated by null bytes: "ls\0-l\0" becomes "ls -l". A process with an empty
  // command line, such as a kernel thread, gets no args key.
  char *args = read_whole_file(name, &len);
  if (args) {
    while (len > 0 && args[len - 1] == 0) len--;  // the terminator of the last argument
    for (ptrdiff_t i = 0; i < len; i++)
      if (args[i] == 0) args[i] = ' ';
    if (len > 0) attrs = Fcons(Fcons(Qargs, decode_system_text(args, len)), attrs);
  }
  return unbind_to(count, attrs);
}

}  // namespace

lisp_object list_system_processes() {
  lisp_object list = directory_files_internal(build_string("/proc"), Qnil, build_string("[0-9]+"), Qt, false,
                                              Qnil, Qnil);
  // Each name is replaced by its number in the same cons, and the reversal reuses those conses
  // too, so no second list is built.
  for (lisp_object tail = list; CONSP(tail); tail = XCDR(tail)) XSETCAR(tail, Fstring_to_number(XCAR(tail), Qnil));
  return Fnreverse(list);  // the listing is in reverse directory order
}

lisp_object system_process_attributes(lisp_object pid) {
  if (!NUMBERP(pid)) wrong_type_argument(Qnumberp, pid);
  // A bignum lies outside the range by its nature, since INT32_MAX fits a fixnum. A float passes
  // this test and is left to cons_to_signed.
  if (BIGNUMP(pid) || (FIXNUMP(pid) && (XFIXNUM(pid) < 0 || XFIXNUM(pid) > INT32_MAX)))
    args_out_of_range_3(pid, make_fixnum(0), make_fixnum(INT32_MAX));
  intmax_t proc_id = cons_to_signed(pid, 0, INT32_MAX);
  char procdir[32];
  std::snprintf(procdir, sizeof procdir, "/proc/%jd", proc_id);
  struct stat st;
  // No directory means no such process. Otherwise its owner and group serve as the euid and egid,
  // and the names are left out when the lookup finds none.
  if (stat(procdir, &st) != 0) return Qnil;

  lisp_object attrs = Fcons(Fcons(Qeuid, make_uint(st.st_uid)), Qnil);
  lisp_object user = user_name_of(st.st_uid);
  if (!NILP(user)) attrs = Fcons(Fcons(Quser, user), attrs);
  attrs = Fcons(Fcons(Qegid, make_uint(st.st_gid)), attrs);
  lisp_object group = group_name_of(st.st_gid);
  if (!NILP(group)) attrs = Fcons(Fcons(Qgroup, group), attrs);
  return add_stat_attributes(attrs, procdir);
}

DEFUN("list-system-processes", Flist_system_processes, Slist_system_processes, 0, 0, 0,
      "Return the process ids of the running processes, or nil when they cannot\n"
      "be listed.  A handler of a remote `default-directory' answers for its\n"
      "host.  See `process-attributes'.")
() {
  lisp_object handler = default_directory_handler(Qlist_system_processes);
  return NILP(handler) ? list_system_processes() : call(handler, Qlist_system_processes);
}

DEFUN("process-attributes", Fprocess_attributes, Sprocess_attributes, 1, 1, 0,
      "Return an alist of (KEY . VALUE) attributes of the process whose id is\n"
      "PID, or nil when the system gives none.  A handler of a remote\n"
      "`default-directory' answers for its host.\n"
      "The keys are euid, user, egid, group, comm, state, ppid, pgrp, sess,\n"
      "pri, nice, thcount, start, vsize, rss, time, ctime, pcpu, pmem and args;\n"
      "a key is missing when the system does not give its value.  euid and egid\n"
      "are numbers, user, group, comm and args strings, state a one-letter\n"
      "string, time (user plus system processor time), ctime (the same of the\n"
      "process's waited-for children) and start time values, vsize and rss\n"
      "sizes in KiB, pcpu and pmem percentages.")
(lisp_object pid) {
  lisp_object handler = default_directory_handler(Qprocess_attributes);
  return NILP(handler) ? system_process_attributes(pid) : call(handler, Qprocess_attributes, pid);
}

DEFUN("memory-info", Fmemory_info, Smemory_info, 0, 0, 0,
      "Return a list of (TOTAL-RAM FREE-RAM TOTAL-SWAP FREE-SWAP), in kilobytes.\n"
      "A file-name handler of `default-directory' (for a remote directory)\n"
      "answers for its own system; otherwise the value is nil, as this build\n"
      "reads no memory figures of the local system.")
() {
  lisp_object handler = default_directory_handler(Qmemory_info);
  return NILP(handler) ? Qnil : call1(handler, Qmemory_info);
}

void syms_of_sysdep() {
  DEFSYM(Qmemory_info, "memory-info");
  DEFSYM(Qlist_system_processes, "list-system-processes");
  DEFSYM(Qprocess_attributes, "process-attributes");
  DEFSYM(Qnumberp, "numberp");
  DEFSYM(Qeuid, "euid");
  DEFSYM(Quser, "user");
  DEFSYM(Qegid, "egid");
  DEFSYM(Qgroup, "group");
  DEFSYM(Qppid, "ppid");
  DEFSYM(Qpgrp, "pgrp");
  DEFSYM(Qsess, "sess");
  DEFSYM(Qstate, "state");
  DEFSYM(Qtime, "time");
  DEFSYM(Qctime, "ctime");
  DEFSYM(Qpri, "pri");
  DEFSYM(Qnice, "nice");
  DEFSYM(Qthcount, "thcount");
  DEFSYM(Qstart, "start");
  DEFSYM(Qvsize, "vsize");
  DEFSYM(Qrss, "rss");
  DEFSYM(Qpcpu, "pcpu");
  DEFSYM(Qpmem, "pmem");
  DEFSYM(Qcomm, "comm");
  DEFSYM(Qargs, "args");
}
