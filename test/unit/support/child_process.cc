/*
 * Forks children with output and error joined in one pipe, and collects what they write and how
 * they end. Both ways of starting one lead to finish_child, which drains the pipe through
 * read_some and then reaps the process; read_until may read part of the output before that.
 */
#include "child_process.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

pid_t fork_flushed() {
  std::fflush(nullptr);
  return fork();
}

child_result run_in_child(const std::function<void()> &body) {
  child_process c;
  int fds[2];
  if (pipe(fds) != 0) return {"pipe failed", -1};
  c.pid = fork_flushed();
  if (c.pid == 0) {
    dup2(fds[1], 1);
    dup2(fds[1], 2);
    close(fds[0]);
    close(fds[1]);
    rlimit none = {0, 0};
    setrlimit(RLIMIT_CORE, &none);
    body();
    std::fflush(nullptr);
    _exit(0);
  }
  // While the parent holds a write end, read never reports the end of the output and finish_child
  // would hang.
  close(fds[1]);
  c.out = fds[0];
  int status = finish_child(c);
  return {c.text, status};
}

child_process start_child(const std::vector<std::string> &argv, const std::function<void()> &setup) {
  child_process c;
  int fds[2];
  // The pipe's own descriptors close at the exec; the copies dup2 makes on 1 and 2 stay open.
  if (pipe2(fds, O_CLOEXEC) != 0) return c;
  std::vector<char *> args;
  for (const auto &a : argv) args.push_back(const_cast<char *>(a.c_str()));
  args.push_back(nullptr);
  c.pid = fork_flushed();
  if (c.pid == 0) {
    int in = open("/dev/null", O_RDONLY);
    dup2(in, 0);
    dup2(fds[1], 1);
    dup2(fds[1], 2);
    if (setup) setup();
    execv(args[0], args.data());
    _exit(126);
  }
  close(fds[1]);
  c.out = fds[0];
  return c;
}

static bool read_some(child_process &c) {
  char buf[4096];
  ssize_t n;
  do n = read(c.out, buf, sizeof buf);
  while (n < 0 && errno == EINTR);
  if (n <= 0) return false;
  c.text.append(buf, size_t(n));
  return true;
}

bool read_until(child_process &c, const std::string &text) {
  while (c.text.find(text) == std::string::npos)
    if (!read_some(c)) return false;
  return true;
}

// Reads before waiting, since a child blocked on a full pipe would never exit.
int finish_child(child_process &c) {
  while (c.out >= 0 && read_some(c)) continue;
  if (c.out >= 0) close(c.out);
  c.out = -1;
  int status = 0;
  while (waitpid(c.pid, &status, 0) < 0 && errno == EINTR) continue;
  return status;
}

std::string rerid_path() { return RERID_BUILD_DIR "/rerid"; }
