// Test support: a private Xvfb server on a free display, started by the test
// and killed by its pid when the test is done with it.
#pragma once

#include <sys/types.h>

#include <gtest/gtest.h>

#include <string>

struct xvfb_server {
  pid_t pid = -1;
  std::string name;  // ":N"
};

// Start Xvfb with EXTRA arguments (such as "-screen 0 640x480x8"); an empty
// name when it could not be started.
xvfb_server start_xvfb(const std::string &extra = "");
void stop_xvfb(xvfb_server &server);
// Run the shell command CMD with DISPLAY set to SERVER's; its standard output.
std::string run_on_display(const xvfb_server &server, const std::string &cmd);

struct x_display_info;
// Open a connection to NAME as a display record on x_display_list, with
// the error handlers installed; null when it cannot be opened.
x_display_info *open_test_display(const std::string &name);
// Unlink DPYINFO from the list, close its connection and free it.
void close_test_display(x_display_info *dpyinfo);

// An xtrace proxy in front of a server: clients connecting to NAME are
// logged to LOG.
struct xtrace_proxy {
  pid_t pid = -1;
  std::string name, log;
};
// A proxy for SERVER on a free display; an empty name when none started.
xtrace_proxy start_xtrace(const xvfb_server &server);
// Stop the proxy once its clients have gone, and remove its log.
void stop_xtrace(xtrace_proxy &proxy);
// A proxy for the server named SERVER_NAME that stops when it goes, also
// when a failing assertion ends a test early; an empty name when none started.
struct scoped_xtrace : xtrace_proxy {
  explicit scoped_xtrace(const std::string &server_name);
  ~scoped_xtrace() { stop_xtrace(*this); }
  scoped_xtrace(const scoped_xtrace &) = delete;
  scoped_xtrace &operator=(const scoped_xtrace &) = delete;
};
// The requests in PROXY's log whose line holds TEXT (say "): CopyArea" or
// "LookupColor"); the client must have synced for its last ones to show.
int count_requests(const xtrace_proxy &proxy, const std::string &text);
// The round trips the log shows: each time the client had a reply to the
// last request it sent, however many requests it pipelined before it.
int count_round_trips(const xtrace_proxy &proxy);

// A fixture with one private server per test binary and, for each test, a
// display record on it (`info`) on x_display_list.
class XServerTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite();
  static void TearDownTestSuite();
  void SetUp() override;
  void TearDown() override;
  static xvfb_server server;
  x_display_info *info = nullptr;
};
