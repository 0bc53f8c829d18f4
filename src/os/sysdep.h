// System-dependent services: the system-call wrappers every descriptor goes
// through, the standard descriptors and error output, signal set-up and
// delivery to the main thread, the child-status wait, terminal modes and the
// subshell, the random-number source, the system name and memory figures.
#pragma once

#include <signal.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <termios.h>

#include <cstddef>
#include <cstdint>

#include "object.h"

// --- Random numbers -----------------------------------------------------------
// Reseed from the system's entropy, falling back to the time and process id.
void init_random();
// Reseed from LENGTH bytes at DATA: the same bytes always give the same sequence.
void seed_random(const void *data, ptrdiff_t length);
// A random value uniformly distributed over 0 .. 2^62 - 1.
uint64_t get_random();
// A random 64-bit value.
uint64_t get_random_ulong();

// --- Descriptor wrappers ----------------------------------------------------------
// Every descriptor opened here is close-on-exec and every EINTR is retried.
// A *quitting* wrapper may signal `quit' (through probably_quit) between
// tries; the others never run Lisp, so signal handlers and fatal paths may
// use them.  Failures come back as -1 (or a short count) with errno.

// open(2) + O_CLOEXEC; quitting.
int rerid_open(const char *file, int oflags, int mode);
// The same relative to DIRFD (only ever the current directory).
int rerid_openat(int dirfd, const char *file, int oflags, int mode);
// open(2) + O_CLOEXEC; never quits.
int rerid_open_noquit(const char *file, int oflags, int mode = 0);
// fopen through rerid_open: "r", "w" or "a" first, "+" anywhere after for
// read-write; any other first letter is an internal error.  Null on failure.
FILE *rerid_fopen(const char *file, const char *mode);
FILE *rerid_fdopen(int fd, const char *mode);
// pipe2 with O_CLOEXEC.
int rerid_pipe(int fd[2]);
// close(2); EINTR and EINPROGRESS count as closed.  0 or -1.
int rerid_close(int fd);
// read(2), retried on EINTR; never quits.
ptrdiff_t rerid_read(int fd, void *buf, ptrdiff_t nbyte);
// read(2); quitting, the check made before every attempt.
ptrdiff_t rerid_read_quit(int fd, void *buf, ptrdiff_t nbyte);
// Full writes: the count written, short only on error.  rerid_write never
// runs Lisp; rerid_write_sig runs pending native signal work after EINTR;
// rerid_write_quit may also quit.
ptrdiff_t rerid_write(int fd, const void *buf, ptrdiff_t nbyte);
ptrdiff_t rerid_write_sig(int fd, const void *buf, ptrdiff_t nbyte);
ptrdiff_t rerid_write_quit(int fd, const void *buf, ptrdiff_t nbyte);
// fstatat(2); quitting.  0 or the failing result.
int rerid_fstatat(int dirfd, const char *file, struct stat *st, int flags);
int sys_fstat(int fd, struct stat *st);
int sys_faccessat(int dirfd, const char *file, int mode, int flags);
int rerid_fchmodat(int dirfd, const char *file, mode_t mode, int flags);
// The plain calls; no retry.
int rerid_unlink(const char *file);
int rerid_symlink(const char *target, const char *linkname);
int rerid_rmdir(const char *dir);
int rerid_mkdir(const char *dir, mode_t mode);
int rerid_rename(const char *from, const char *to);
// Rename without replacing an existing TO: -1 with EEXIST when it exists;
// ENOSYS where the file system cannot say, so callers fall back.
int rerid_renameat_noreplace(int srcfd, const char *src, int dstfd, const char *dst);
int renameat_noreplace(int srcfd, const char *src, int dstfd, const char *dst);
// fsync(2), retried on EINTR.
int rerid_fsync(int fd);
// execve; returns errno when it returns at all.
int rerid_exec_file(const char *program, char *const *argv, char *const *envp);

#ifdef RERID_ENABLE_CHECKING
// Test builds: the next COUNT calls of the write wrappers, rerid_fsync or
// rerid_close fail as KIND says (a short count of half the bytes, ENOSPC or
// EIO); COUNT 0 ends the injection.
enum sysdep_injected_fault { INJECT_SHORT_WRITE, INJECT_ENOSPC, INJECT_EIO };
void sysdep_inject_fault(sysdep_injected_fault kind, int count);
#endif

// --- Standard descriptors and error output -------------------------------------------
// Keep descriptors 0, 1 and 2 taken: a closed one is reopened on /dev/null
// in the direction that makes any use of it fail.  Exits 1 when it cannot.
void init_standard_fds();
// Flush and close standard output and error at exit: a write error on
// standard output is reported and exits 1.  Registered with atexit.
void close_output_streams();
// Write to the line-buffered error stream (or stderr when it was not made).
void errputc(int c);
void errwrite(const char *data, ptrdiff_t length);
// "argv0: MESSAGE: error text\n" on descriptor 2; errno is kept.
void rerid_perror(const char *message);
const char *rerid_strerror(int errnum);
// The description of signal SIG, or "Unknown signal".
const char *safe_strsignal(int sig);
// The working directory, freshly xmalloc'd (PWD when it names it), or null
// with errno.
char *rerid_get_current_dir_name();
// Set `system-name' from the host name, blanks made dashes (nil without
// build details); an equal string already there is kept.
void init_system_name();
void init_sigio();
void request_sigio();
void unrequest_sigio();

// --- Signals ---------------------------------------------------------------
extern pthread_t main_thread_id;
// Install the fatal-signal actions; once, after the daemon fork.
void init_signals();
// Fill ACTION for a non-fatal HANDLER: the program's usual mask and flags.
void rerid_sigaction_init(struct sigaction *action, void (*handler)(int));
// The body of every asynchronous handler: run HANDLER on the main thread,
// else block SIG here and pass it to the main thread.  errno is kept.
void deliver_process_signal(int sig, void (*handler)(int));
// For synchronous faults: on another thread the main thread is told and
// this thread sleeps for good.
void deliver_fatal_thread_signal(int sig);
// Report captured backtrace frames (none are captured in this build).
void rerid_backtrace(int backtrace_limit);
// Mask helpers: each blocks in the calling thread and saves the old mask.
void block_child_signal(sigset_t *oldset);
void unblock_child_signal(const sigset_t *oldset);
void block_interrupt_signal(sigset_t *oldset);
void restore_signal_mask(const sigset_t *oldset);
void block_tty_out_signal(sigset_t *oldset);
void unblock_tty_out_signal(const sigset_t *oldset);
// waitpid until not interrupted; when INTERRUPTIBLE a pending quit or
// signal is acted on (may quit) before each try.  The waitpid result.
pid_t get_child_status(pid_t child, int *status, int options, bool interruptible);
bool wait_for_termination(pid_t child, int *status, bool interruptible);
pid_t child_status_changed(pid_t child, int *status, int options);

// --- Terminal modes ----------------------------------------------------------------
struct tty;
int rerid_get_tty(int fd, struct termios *settings);
// tcsetattr (TCSAFLUSH when FLUSHP, else TCSADRAIN) until the kernel keeps
// the modes, at most 10 tries: 0 when they held, -1 otherwise.
int rerid_set_tty(int fd, const struct termios *settings, bool flushp);
// Put TTY into the editor's raw mode, and back into the modes found.
void init_sys_modes(tty *tty_out);
void reset_sys_modes(tty *tty_out);
void init_all_sys_modes();
void reset_all_sys_modes();
// Set `baud-rate' from FD's output speed (1200 in batch mode).
void init_baud_rate(int fd);
bool tabs_safe_p(int fd);
void suppress_echo_on_tty(int fd);
void get_tty_size(int fd, int *widthp, int *heightp);
int set_window_size(int fd, int height, int width);
// The modes of a subprocess's pseudo-terminal.
void child_setup_tty(int fd);
void discard_tty_input();
void init_foreground_group();
void tcsetpgrp_without_stopping(int fd, pid_t pgid);
void sys_suspend();
// Run a shell and wait for it, the interrupt and termination signals
// ignored meanwhile.
void sys_subshell();
// Push C into the selected terminal's input; nothing when refused.
void stuff_char(char c);
// TTY's input descriptor, or -1 while it has no input stream; its meta mode
// (0: the eighth bit is parity, 1: it is meta, 2 and above: it is data).
int tty_input_fd(const tty *t);
int tty_meta_mode(const tty *t);
// Set the meta mode or the flow-control flag; the caller resets and sets the modes around.
void tty_set_meta_mode(tty *t, int mode);
bool tty_flow_control(const tty *t);
void tty_set_flow_control(tty *t, bool on);
void setup_pty(int fd);

// --- System processes -------------------------------------------------------------
// The fields of a /proc/PID/stat record the process attributes use.
struct proc_stat_fields {
  const char *comm;  // the command name, within the parsed buffer
  ptrdiff_t comm_len;
  char state;
  intmax_t ppid, pgrp, session, priority, nice, num_threads, rss;  // rss in pages
  uintmax_t utime, stime, cutime, cstime, starttime;               // clock ticks
  uintmax_t vsize;                                                 // bytes
};
// Parse the LEN bytes at BUF (no terminating NUL needed) as a stat record:
// false unless every field above was found.  The name lies between the
// first "(" and the last ")" and may hold anything.
bool parse_proc_stat(const char *buf, ptrdiff_t len, proc_stat_fields *f);
// The ids of the system's processes, in the order /proc lists them.
lisp_object list_system_processes();
// The association list of PID's attributes, or nil when there is no such
// process; only its owners when its record cannot be read.
lisp_object system_process_attributes(lisp_object pid);

// Registers `get-internal-run-time', `memory-info', `list-system-processes'
// and `process-attributes'.
void syms_of_sysdep();
