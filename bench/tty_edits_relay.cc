// The pty reader of the text-terminal editing benchmark: runs a program on a
// pseudo-terminal of its own (posix_openpt) the size of the terminal it is
// itself run in, passes keys to it and its output back, and for each burst
// of keys logs the bytes the program wrote until it fell quiet and the time
// from the first key to the last byte.  With TTY_EDITS_BYTES naming a
// directory, the bytes of step N also go to the file N there, to be read.
// usage: LOG PROGRAM ARGS...
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>

using steady = std::chrono::steady_clock;
constexpr int quiet_ms = 60;  // no output for this long ends a step

static void write_all(int fd, const char *p, ssize_t n) {
  while (n > 0) {
    ssize_t w = write(fd, p, size_t(n));
    if (w <= 0) return;
    p += w, n -= w;
  }
}

int main(int argc, char **argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s LOG PROGRAM ARGS...\n", argv[0]);
    return 2;
  }
  FILE *log = std::fopen(argv[1], "w");
  int master = posix_openpt(O_RDWR | O_NOCTTY);
  if (!log || master < 0 || grantpt(master) || unlockpt(master)) return 1;
  struct winsize ws = {};
  ioctl(0, TIOCGWINSZ, &ws);
  ioctl(master, TIOCSWINSZ, &ws);
  const char *slave_name = ptsname(master);
  pid_t child = fork();
  if (child == 0) {
    // The editor must not hold the master: while it does, the terminal is
    // never hung up and the editor outlives the relay.
    close(master);
    close(fileno(log));
    setsid();
    int slave = open(slave_name, O_RDWR);
    ioctl(slave, TIOCSCTTY, 0);
    dup2(slave, 0), dup2(slave, 1), dup2(slave, 2);
    if (slave > 2) close(slave);
    execvp(argv[2], argv + 2);
    _exit(127);
  }
  struct termios raw;
  tcgetattr(0, &raw);
  cfmakeraw(&raw);
  tcsetattr(0, TCSANOW, &raw);

  // The start-up screen is the first step.
  bool in_step = true;
  long bytes = 0;
  const char *dump_dir = std::getenv("TTY_EDITS_BYTES");
  int step = 0;
  FILE *dump = nullptr;
  auto open_dump = [&] {
    if (dump) std::fclose(dump);
    dump = dump_dir ? std::fopen((std::string(dump_dir) + "/" + std::to_string(step++)).c_str(), "w") : nullptr;
  };
  open_dump();
  steady::time_point first = steady::now(), last = first;
  char buf[65536];
  for (;;) {
    struct pollfd fds[2] = {{0, POLLIN, 0}, {master, POLLIN, 0}};
    int n = poll(fds, 2, in_step ? quiet_ms : -1);
    if (n < 0) break;
    if (n == 0) {  // quiet: the step is over
      double us = std::chrono::duration<double, std::micro>(last - first).count();
      std::fprintf(log, "%ld\t%.0f\n", bytes, bytes ? us : 0.0);
      std::fflush(log);
      in_step = false;
      continue;
    }
    if (fds[0].revents & POLLIN) {
      ssize_t r = read(0, buf, sizeof buf);
      if (r <= 0) break;
      if (!in_step) in_step = true, bytes = 0, first = last = steady::now(), open_dump();
      write_all(master, buf, r);
    }
    if (fds[1].revents & (POLLIN | POLLHUP)) {
      ssize_t r = read(master, buf, sizeof buf);
      if (r <= 0) break;
      bytes += r;
      last = steady::now();
      if (dump) std::fwrite(buf, 1, size_t(r), dump), std::fflush(dump);
      write_all(1, buf, r);
    }
  }
  kill(child, SIGTERM);
  return 0;
}
