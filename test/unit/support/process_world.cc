// Test support: process records over real pipes and forked children.
#include "process_world.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cstdlib>

#include "alloc.h"
#include "buffer.h"
#include "child_process.h"
#include "globals.h"
#include "lisp_world.h"
#include "process.h"
#include "sysdep.h"

// The Lisp world is ensured on every call but init_process_rerid runs on the first only, so each
// creator can begin with this.
void ensure_process_world() {
  static bool done = false;
  ensure_lisp_world();
  if (!done) {
    init_process_rerid(-1);
    done = true;
  }
}

// What a creator does once the descriptors exist.
static void attach(lisp_object proc, lisp_object type, int infd, int outfd, lisp_object coding, lisp_object buffer) {
  lisp_process *p = XPROCESS(proc);
  p->type = type;
  p->infd = infd;
  p->outfd = outfd;
  p->open_fd[2] = infd;
  p->open_fd[1] = outfd;
  p->decode_coding_system = coding;
  p->encode_coding_system = coding;
  lisp_object adaptive = Vprocess_adaptive_read_buffering;
  // Nil gives 0, t gives 1 and any other value 2.
  p->adaptive_read_buffering = NILP(adaptive) ? 0 : EQ(adaptive, Qt) ? 1 : 2;
  // Reading an empty pipe then fails at once instead of blocking the caller.
  fcntl(infd, F_SETFL, O_NONBLOCK);
  chan_process[infd] = proc;
  add_process_read_fd(infd);
  Fset_process_buffer(proc, buffer);
  setup_process_coding_systems(proc);
}

lisp_object start_test_process(const char *name, const char *command, lisp_object coding, lisp_object buffer) {
  ensure_process_world();
  child_signal_init();
  int to_child[2], from_child[2];
  if (rerid_pipe(to_child) != 0 || rerid_pipe(from_child) != 0) std::abort();
  lisp_object proc = make_process(build_string(name));
  sigset_t oldset;
  // Held back until the record is filled in: a command that exits at once could otherwise be
  // reported while pid and chan_process are still unset.
  block_child_signal(&oldset);
  pid_t pid = fork_flushed();
  if (pid == 0) {
    setpgid(0, 0);
    dup2(to_child[0], 0);
    dup2(from_child[1], 1);
    // The mask set before the fork survives exec too, so without this the shell would run with the
    // child signal blocked.
    sigset_t none;
    sigemptyset(&none);
    pthread_sigmask(SIG_SETMASK, &none, nullptr);
    execl("/bin/sh", "sh", "-c", command, static_cast<char *>(nullptr));
    // Reached only when exec fails; _exit skips the exit handlers inherited from the test.
    _exit(127);
  }
  setpgid(pid, pid);  // both sides, so the group exists before any signal
  lisp_process *p = XPROCESS(proc);
  p->pid = pid;
  p->alive = true;
  // While the parent itself held from_child[1], reading from_child[0] would never reach end of
  // file.
  rerid_close(to_child[0]);
  rerid_close(from_child[1]);
  p->command = list3(build_string("sh"), build_string("-c"), build_string(command));
  // Registered before the child signal can tell of an exit, which unregisters.
  attach(proc, Qreal, from_child[0], to_child[1], coding, buffer);
  unblock_child_signal(&oldset);
  return proc;
}

lisp_object make_test_pipe_process(const char *name, int *write_end, lisp_object coding, lisp_object buffer) {
  ensure_process_world();
  int fds[2];
  if (rerid_pipe(fds) != 0) std::abort();
  lisp_object proc = make_process(build_string(name));
  // The pipe's second descriptor pair is unused: the test writes to FDS[1].
  int unused[2];
  if (rerid_pipe(unused) != 0) std::abort();
  rerid_close(unused[0]);
  // The record's output descriptor is the writing end of a second pipe whose reading end is
  // already closed.
  attach(proc, Qpipe, fds[0], unused[1], coding, buffer);
  *write_end = fds[1];
  return proc;
}

void delete_all_test_processes() {
  while (CONSP(Vprocess_alist)) Fdelete_process(XCDR(XCAR(Vprocess_alist)));
}
