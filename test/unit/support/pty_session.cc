/*
 * Forks the program onto a new pseudo-terminal and talks to it through the master descriptor.
 * Everything read is appended to screen_bytes and never removed, so the waiting functions search
 * or measure that growing string. All reading goes through read_some, which waits a bounded time,
 * and the callers keep their own deadlines. A session starts with start_on_pty and ends with
 * pty_finish, which reaps the child and closes the master.
 */
#include "pty_session.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

#include "child_process.h"

namespace {

using clock_type = std::chrono::steady_clock;

double seconds_since(clock_type::time_point start) {
  return std::chrono::duration<double>(clock_type::now() - start).count();
}

// Read what is there within MILLISECONDS; false once the terminal is closed.
bool read_some(pty_session &s, int milliseconds) {
  pollfd p = {s.master, POLLIN, 0};
  // A timeout or a failed poll also counts as still open, so the caller must limit how long it
  // repeats this.
  if (poll(&p, 1, milliseconds) <= 0) return true;
  char buf[4096];
  ssize_t n = read(s.master, buf, sizeof buf);
  if (n <= 0) return false;  // EIO: the last holder of the terminal is gone
  s.screen_bytes.append(buf, size_t(n));
  return true;
}

}  // namespace

pty_session start_on_pty(const pty_options &o) {
  pty_session s;
  std::string program = rerid_path();
  // These pointers lead into program and args, which therefore have to stay unchanged until execv.
  std::vector<char *> argv{program.data()};
  std::vector<std::string> args = o.args;
  for (auto &a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  struct winsize size = {};
  size.ws_row = (unsigned short)o.rows;
  size.ws_col = (unsigned short)o.cols;
  std::fflush(nullptr);  // the child would write what is pending again
  s.pid = forkpty(&s.master, nullptr, nullptr, &size);
  if (s.pid == 0) {
    for (const auto &e : o.env) {
      // For "TERM=dumb" eq is 4: the name is the first four characters and the value starts at
      // offset 5.
      size_t eq = e.find('=');
      if (eq == std::string::npos)
        unsetenv(e.c_str());
      else
        setenv(e.substr(0, eq).c_str(), e.c_str() + eq + 1, 1);
    }
    if (!o.stderr_file.empty()) {
      int fd = open(o.stderr_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      dup2(fd, 2);
    }
    if (o.stdin_null) dup2(open("/dev/null", O_RDONLY), 0);
    execv(argv[0], argv.data());
    _exit(126);
  }
  return s;
}

bool pty_read_until(pty_session &s, const std::string &text, double seconds) {
  auto start = clock_type::now();
  // The search covers all output since the start, so text sent before this call matches at once.
  while (s.screen_bytes.find(text) == std::string::npos) {
    if (seconds_since(start) > seconds || !read_some(s, 50)) return s.screen_bytes.find(text) != std::string::npos;
  }
  return true;
}

void pty_read_until_quiet(pty_session &s) {
  size_t seen;
  do {
    seen = s.screen_bytes.size();
    // Text that is not expected turns this into a plain half-second read; a closed terminal
    // returns early with the size unchanged, which ends the loop.
    pty_read_until(s, "\x01 never sent", 0.5);
  } while (s.screen_bytes.size() != seen);
}

std::string pty_output_for(pty_session &s, const std::string &key, const std::string &want) {
  pty_read_until_quiet(s);
  size_t before = s.screen_bytes.size();
  pty_type(s, key);
  // 120 turns of half a second make up the minute.
  for (int i = 0; i < 120; i++) {
    std::string got = s.screen_bytes.substr(before);
    if (want.empty() ? !got.empty() : got.find(want) != std::string::npos) break;
    pty_read_until(s, "\x01 never sent", 0.5);
  }
  pty_read_until_quiet(s);
  return s.screen_bytes.substr(before);
}

void pty_type(pty_session &s, const std::string &bytes) {
  if (write(s.master, bytes.data(), bytes.size()) < 0) std::perror("pty_type");
}

void pty_resize(pty_session &s, int rows, int cols) {
  struct winsize size = {};
  size.ws_row = (unsigned short)rows;
  size.ws_col = (unsigned short)cols;
  ioctl(s.master, TIOCSWINSZ, &size);
}

int pty_finish(pty_session &s, double seconds) {
  auto start = clock_type::now();
  bool killed = false;
  while (read_some(s, 50)) {
    if (!killed && seconds_since(start) > seconds) {
      kill(s.pid, SIGKILL);
      killed = true;
    }
    int status;
    // The program may exit while a child of its own keeps the terminal open.
    if (waitpid(s.pid, &status, WNOHANG) == s.pid) {
      // The program is reaped, but its last output may still be unread; this drains it until the
      // terminal closes or the deadline passes.
      while (read_some(s, 50) && seconds_since(start) < seconds) {
      }
      close(s.master);
      return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
  }
  // The terminal closed before the program was reaped, so wait for it here; death by a signal,
  // such as the SIGKILL above, gives -1.
  int status = 0;
  waitpid(s.pid, &status, 0);
  close(s.master);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A file that cannot be opened reads as empty, so file_gets can poll for one not yet created.
std::string read_file(const std::string &file) {
  std::ifstream in(file, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

bool file_gets(const std::string &file, const std::string &text, double seconds, std::string *contents) {
  auto start = clock_type::now();
  for (;;) {
    *contents = read_file(file);
    if (contents->find(text) != std::string::npos) return true;
    if (seconds_since(start) > seconds) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}
