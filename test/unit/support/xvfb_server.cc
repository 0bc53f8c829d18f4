// Starts Xvfb with -displayfd, so the server picks a free display and says
// which once it accepts connections; -noreset, or it refuses connections
// while it resets after each last client leaves.

#include "xvfb_server.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>

#include "child_process.h"
#include "lisp_test_util.h"
#include "lisp_world.h"
#include "xterm-display.h"

namespace {
// In a server or proxy child: it must not outlive the test (a test that
// signals past its guard, or crashes, leaves it behind) nor hold the test's
// output open, or the test runner waits on it for ever.
void detach_helper_child(pid_t parent) {
  prctl(PR_SET_PDEATHSIG, SIGTERM);
  if (getppid() != parent) _exit(127);
  int null = open("/dev/null", O_RDWR);
  if (null >= 0) {
    for (int fd = 0; fd <= 2; fd++) dup2(null, fd);
    if (null > 2) close(null);
  }
}

// Whether a Unix socket at PATH is listening: the file is made by bind(),
// before listen(), and a connection in between is refused.
bool socket_listening(const std::string &path) {
  std::ifstream table("/proc/net/unix");
  std::string line;
  while (std::getline(table, line)) {
    if (line.size() <= path.size() || line.compare(line.size() - path.size(), path.size(), path) != 0) continue;
    if (line[line.size() - path.size() - 1] != ' ') continue;
    unsigned long flags = 0;
    if (std::sscanf(line.c_str(), "%*s %*s %*s %lx", &flags) == 1 && (flags & 0x10000)) return true;
  }
  return false;
}
}  // namespace

xvfb_server start_xvfb(const std::string &extra) {
  xvfb_server server;
  int fds[2];
  if (pipe(fds) != 0) return server;
  pid_t parent = getpid();
  pid_t pid = fork_flushed();
  if (pid == 0) {
    close(fds[0]);
    detach_helper_child(parent);
    std::string cmd = "exec Xvfb -displayfd " + std::to_string(fds[1]) + " -nolisten tcp -noreset " + extra;
    execl("/bin/sh", "sh", "-c", cmd.c_str(), static_cast<char *>(nullptr));
    _exit(127);
  }
  close(fds[1]);
  std::string number;
  char c;
  while (read(fds[0], &c, 1) == 1 && c != '\n') number += c;
  close(fds[0]);
  server.pid = pid;
  if (number.empty()) {
    stop_xvfb(server);
    return server;
  }
  server.name = ":" + number;
  return server;
}

namespace {
void kill_and_reap(pid_t &pid) {
  if (pid <= 0) return;
  kill(pid, SIGTERM);
  waitpid(pid, nullptr, 0);
  pid = -1;
}
}  // namespace

void stop_xvfb(xvfb_server &server) { kill_and_reap(server.pid); }

std::string run_on_display(const xvfb_server &server, const std::string &cmd) {
  return run_command("DISPLAY=" + server.name + " " + cmd, true).out;
}

x_display_info *open_test_display(const std::string &name) {
  Display *dpy = XOpenDisplay(name.c_str());
  if (!dpy) return nullptr;
  auto *dpyinfo = static_cast<x_display_info *>(calloc(1, sizeof(x_display_info)));
  dpyinfo->display = dpy;
  dpyinfo->screen = DefaultScreenOfDisplay(dpy);
  dpyinfo->next_failable_request = dpyinfo->failable_requests;
  dpyinfo->next = x_display_list;
  x_display_list = dpyinfo;
  XSetErrorHandler(x_error_handler);
  XSetIOErrorHandler(x_io_error_quitter);
  return dpyinfo;
}

void close_test_display(x_display_info *dpyinfo) {
  for (x_display_info **p = &x_display_list; *p; p = &(*p)->next)
    if (*p == dpyinfo) {
      *p = dpyinfo->next;
      break;
    }
  XCloseDisplay(dpyinfo->display);
  free(dpyinfo);
}

xtrace_proxy start_xtrace(const xvfb_server &server) {
  xtrace_proxy proxy;
  // The number is held by a lock file made exclusively, as servers make
  // theirs, so that no server or other proxy started meanwhile takes it.
  int number = 300 + getpid() % 400;
  for (; number < 1000; number++) {
    std::string socket = "/tmp/.X11-unix/X" + std::to_string(number);
    std::string lock = "/tmp/.X" + std::to_string(number) + "-lock";
    if (access(socket.c_str(), F_OK) == 0) continue;
    int fd = open(lock.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0444);
    if (fd < 0) continue;
    std::string pid_text = std::to_string(getpid()) + "\n";
    if (write(fd, pid_text.data(), pid_text.size()) < 0) {
      // An empty lock still holds the number.
    }
    close(fd);
    break;
  }
  proxy.name = ":" + std::to_string(number);
  proxy.log = "/tmp/rerid-xtrace-" + std::to_string(getpid()) + "-" + std::to_string(number) + ".log";
  pid_t parent = getpid();
  pid_t pid = fork_flushed();
  if (pid == 0) {
    detach_helper_child(parent);
    execlp("xtrace", "xtrace", "-n", "-k", "-d", server.name.c_str(), "-D", proxy.name.c_str(), "-o",
           proxy.log.c_str(), static_cast<char *>(nullptr));
    _exit(127);
  }
  proxy.pid = pid;
  std::string socket = "/tmp/.X11-unix/X" + std::to_string(number);
  for (int i = 0; i < 3000 && !socket_listening(socket); i++) usleep(10000);
  if (!socket_listening(socket)) {
    stop_xtrace(proxy);
    proxy.name.clear();
  }
  return proxy;
}

scoped_xtrace::scoped_xtrace(const std::string &server_name) {
  xvfb_server server;
  server.name = server_name;
  static_cast<xtrace_proxy &>(*this) = start_xtrace(server);
}

void stop_xtrace(xtrace_proxy &proxy) {
  if (proxy.pid <= 0) return;
  kill_and_reap(proxy.pid);
  if (!getenv("RERID_KEEP_XTRACE")) unlink(proxy.log.c_str());
  if (!proxy.name.empty()) {
    unlink(("/tmp/.X11-unix/X" + proxy.name.substr(1)).c_str());
    unlink(("/tmp/.X" + proxy.name.substr(1) + "-lock").c_str());
  }
}

int count_requests(const xtrace_proxy &proxy, const std::string &text) {
  std::ifstream log(proxy.log);
  std::string line;
  int n = 0;
  while (std::getline(log, line)) n += line.find("Request(") != std::string::npos && line.find(text) != std::string::npos;
  return n;
}

int count_round_trips(const xtrace_proxy &proxy) {
  FILE *f = fopen(proxy.log.c_str(), "r");
  if (!f) return -1;
  int trips = 0;
  unsigned last_request = 0;
  char line[8192];
  unsigned seq;
  char dir;
  while (fgets(line, sizeof line, f)) {
    // "NNN:<:SEQ: ... Request(" is sent by the client, "NNN:>:SEQ:... Reply to"
    // comes back.  Replies to earlier requests may arrive while later ones
    // are still sent; the client waited only when the reply is to the last
    // request it sent.
    if (sscanf(line, "%*x:%c:%x:", &dir, &seq) != 2) continue;
    if (dir == '<' && strstr(line, "Request("))
      last_request = seq;
    else if (dir == '>' && strstr(line, "Reply to") && seq == last_request)
      trips++;
  }
  fclose(f);
  return trips;
}

xvfb_server XServerTest::server;

void XServerTest::SetUpTestSuite() {
  ensure_lisp_world();
  server = start_xvfb();
}

void XServerTest::TearDownTestSuite() { stop_xvfb(server); }

void XServerTest::SetUp() {
  if (server.name.empty()) GTEST_SKIP() << "Xvfb could not be started";
  info = open_test_display(server.name);
  ASSERT_NE(info, nullptr);
}

void XServerTest::TearDown() {
  if (info) close_test_display(info);
  info = nullptr;
}
