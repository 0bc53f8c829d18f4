// Opening a network client on the first of several addresses that works:
// an address that refuses is passed over for the next, with a blocking
// connect and with a non-blocking one.  All on loopback, without names to
// resolve.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

#include "alloc.h"
#include "forms.h"
#include "lisp_test_util.h"
#include "lisp_world.h"
#include "process.h"
#include "process_world.h"

namespace {

// A TCP socket bound to FAMILY's loopback address on a fresh port (in
// *PORT), listening when LISTEN: without, a connect to it is refused.
// -1 when the family has no loopback here.
int loopback_socket(int family, bool listen_too, int *port) {
  int s = socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (s < 0) return -1;
  sockaddr_storage ss = {};
  socklen_t len;
  if (family == AF_INET) {
    auto *in = reinterpret_cast<sockaddr_in *>(&ss);
    in->sin_family = AF_INET;
    in->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    len = sizeof *in;
  } else {
    auto *in6 = reinterpret_cast<sockaddr_in6 *>(&ss);
    in6->sin6_family = AF_INET6;
    in6->sin6_addr = in6addr_loopback;
    len = sizeof *in6;
  }
  if (bind(s, reinterpret_cast<sockaddr *>(&ss), len) != 0 || (listen_too && listen(s, 4) != 0) ||
      getsockname(s, reinterpret_cast<sockaddr *>(&ss), &len) != 0) {
    close(s);
    return -1;
  }
  // The port sits at the same place in both families.
  *port = ntohs(reinterpret_cast<sockaddr_in *>(&ss)->sin_port);
  return s;
}

// The address vector of FAMILY's loopback address and PORT, as the process
// primitives write it.
std::string loopback_vector(int family, int port) {
  return (family == AF_INET ? "[127 0 0 1 " : "[0 0 0 0 0 0 0 1 ") + std::to_string(port) + "]";
}

// A connection waiting on listening socket S, accepted; -1 after 5 s without.
int accept_within(int s) {
  pollfd p = {s, POLLIN, 0};
  return poll(&p, 1, 5000) == 1 ? accept(s, nullptr, nullptr) : -1;
}

class Connect : public ::testing::Test {
 protected:
  int template_listener = -1, refuser = -1, live = -1;
  int template_port = 0, refused_port = 0, live_port = 0;
  void SetUp() override {
    ensure_process_world();
    template_listener = loopback_socket(AF_INET, true, &template_port);
    refuser = loopback_socket(AF_INET, false, &refused_port);
    ASSERT_GE(template_listener, 0);
    ASSERT_GE(refuser, 0);
  }
  void TearDown() override {
    delete_all_test_processes();
    for (int fd : {template_listener, refuser, live})
      if (fd >= 0) close(fd);
  }

  // A client process NOWAIT or not, made by make-network-process on a
  // connection of its own and then taken off it, as a non-blocking connect
  // that failed is before its next address is tried; then handed the
  // refusing address and the live one of FAMILY.
  void connect_with_fallback(int family, bool nowait) {
    std::string make = "(processp (setq fb (make-network-process :name \"fb\" :remote " +
                       loopback_vector(AF_INET, template_port) + (nowait ? " :nowait t)))" : ")))");
    ASSERT_EQ(value_or_error(make.c_str()), "t");
    lisp_object proc = Fsymbol_value(symbol_named("fb"));
    int first = accept_within(template_listener);
    if (first >= 0) close(first);
    deactivate_process(proc);
    std::string addresses = "(list (cons 0 " + loopback_vector(AF_INET, refused_port) + ") (cons 0 " +
                            loopback_vector(family, live_port) + "))";
    lisp_object addrinfos = eval_text(addresses.c_str(), true);
    EXPECT_EQ(repr(error_from([&] { connect_network_socket(proc, addrinfos, Qnil); })), "nil");
  }

  // Once the client is open (a non-blocking one learns of the refusal in
  // the wait loop), its peer is the live address, which has the connection
  // and receives what the client sends.
  void expect_connected_to_live(int family) {
    EXPECT_EQ(value_or_error("(let ((n 0)) (while (and (< n 500) (null (eq (process-status fb) 'open)))"
                             " (accept-process-output nil 0.01) (setq n (1+ n))) (process-status fb))"),
              "open");
    EXPECT_EQ(value_or_error("(process-contact fb :remote)"), loopback_vector(family, live_port));
    int server_end = accept_within(live);
    ASSERT_GE(server_end, 0) << "no connection reached the live address";
    EXPECT_EQ(value_or_error("(process-send-string fb \"over\")"), "nil");
    char buf[8] = {};
    pollfd p = {server_end, POLLIN, 0};
    EXPECT_EQ(poll(&p, 1, 5000), 1);
    ssize_t n = read(server_end, buf, sizeof buf);
    EXPECT_EQ(std::string(buf, size_t(n > 0 ? n : 0)), "over");
    close(server_end);
  }

  void check_fallback(int family) {
    for (bool nowait : {false, true}) {
      SCOPED_TRACE(nowait ? "non-blocking" : "blocking");
      live = loopback_socket(family, true, &live_port);
      ASSERT_GE(live, 0);
      connect_with_fallback(family, nowait);
      expect_connected_to_live(family);
      delete_all_test_processes();
      close(live);
      live = -1;
    }
  }
};

TEST_F(Connect, ARefusedAddressFallsBackToTheNextOfTheSameFamily) { check_fallback(AF_INET); }

TEST_F(Connect, ARefusedAddressFallsBackToTheNextOfAnotherFamily) {
  int port;
  int probe = loopback_socket(AF_INET6, false, &port);
  if (probe < 0) GTEST_SKIP() << "no IPv6 loopback address here";
  close(probe);
  check_fallback(AF_INET6);
}

}  // namespace
