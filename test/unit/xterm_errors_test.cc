// Error traps and failable request ranges against requests that really fail
// on a private X server: a window that was destroyed, a font that is not.

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "alloc.h"
#include "child_process.h"
#include "lisp_test_util.h"
#include "lisp_world.h"
#include "xterm-display.h"
#include "xvfb_server.h"

namespace {

class XErrors : public XServerTest {
 protected:
  void SetUp() override {
    XServerTest::SetUp();
    if (!info) return;
    dpy = info->display;
    Window w = XCreateSimpleWindow(dpy, DefaultRootWindow(dpy), 0, 0, 10, 10, 0, 0, 0);
    XDestroyWindow(dpy, w);
    XSync(dpy, False);
    dead = w;
  }
  void TearDown() override {
    if (!info) return;
    EXPECT_EQ(x_error_message_count, 0) << "a trap was left pushed";
    x_unwind_errors_to(0);
    XServerTest::TearDown();
  }
  // A request the server refuses with BadWindow.
  void fail() { XMapWindow(dpy, dead); }
  // A request that succeeds and has no reply.
  void succeed() { XNoOp(dpy); }
  int ring_size() { return info->next_failable_request - info->failable_requests; }

  Display *dpy = nullptr;
  Window dead = 0;
};

TEST_F(XErrors, TrapRecordsTheLatestErrorUntilCleared) {
  x_catch_errors(dpy);
  EXPECT_EQ(x_error_message_count, 1);
  succeed();
  EXPECT_FALSE(x_had_errors_p(dpy));
  fail();
  EXPECT_TRUE(x_had_errors_p(dpy));
  EXPECT_NE(std::string(x_error_message->message).find("BadWindow"), std::string::npos) << x_error_message->message;
  x_clear_errors(dpy);
  EXPECT_FALSE(x_had_errors_p(dpy));
  x_uncatch_errors();
  EXPECT_EQ(x_error_message, nullptr);
}

// A test syncs only when a request may still owe an error to the trap.
TEST_F(XErrors, TrapTestsSyncOnlyWhenRequestsAreOutstanding) {
  struct {
    const char *what;
    bool request_before_test;
    bool sync_first;
    bool expect_sync;
  } cases[] = {
      {"no request since the push", false, false, false},
      {"a request not yet answered", true, false, true},
      {"every request already answered", true, true, false},
  };
  for (auto &c : cases) {
    SCOPED_TRACE(c.what);
    XSync(dpy, False);
    x_catch_errors(dpy);
    if (c.request_before_test) succeed();
    if (c.sync_first) XSync(dpy, False);
    unsigned long before = XNextRequest(dpy);
    x_had_errors_p(dpy);
    EXPECT_EQ(XNextRequest(dpy) != before, c.expect_sync);
    x_uncatch_errors_after_check();
  }
}

void count_calls(Display *, XErrorEvent *event, char *message, void *data) {
  auto *seen = static_cast<std::vector<std::string> *>(data);
  seen->push_back(std::to_string(event->error_code) + " " + message);
}

TEST_F(XErrors, TrapHandlerSeesEachError) {
  std::vector<std::string> seen;
  x_catch_errors_with_handler(dpy, count_calls, &seen);
  fail();
  succeed();
  fail();
  x_uncatch_errors();  // syncs: the requests are still outstanding
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].rfind(std::to_string(BadWindow) + " BadWindow", 0), 0u) << seen[0];
}

TEST_F(XErrors, CheckErrorsSignalsAndTheUnwindingPopsTheTraps) {
  x_catch_errors(dpy);  // outside the handler: it survives the signal
  EXPECT_TRUE(signals_matching(
      [&] {
        x_catch_errors(dpy);
        x_catch_errors(dpy);
        fail();
        x_check_errors(dpy, "Could not map: %s");
      },
      "^\\(error \"Could not map: BadWindow"));
  EXPECT_EQ(x_error_message_count, 1);
  EXPECT_FALSE(x_had_errors_p(dpy));
  x_uncatch_errors();
  // No error: the check returns and the trap stays.
  x_catch_errors(dpy);
  succeed();
  EXPECT_TRUE(NILP(error_from([&] { x_check_errors(dpy, "%s"); })));
  EXPECT_EQ(x_error_message_count, 1);
  x_uncatch_errors();
}

TEST_F(XErrors, InnerTrapOfAnotherDisplayLeavesTheOuterOneItsErrors) {
  x_display_info *other = open_test_display(server.name);
  ASSERT_NE(other, nullptr);
  x_catch_errors(dpy);
  x_catch_errors(other->display);
  fail();
  XSync(dpy, False);
  EXPECT_EQ(x_error_message->message, nullptr);
  ASSERT_NE(x_error_message->next->message, nullptr);
  EXPECT_FALSE(x_had_errors_p(other->display));
  x_uncatch_errors();
  EXPECT_TRUE(x_had_errors_p(dpy));
  x_uncatch_errors();
  close_test_display(other);
}

TEST_F(XErrors, ClosedDisplaysTrapIsPoppedWithoutRequests) {
  x_display_info *other = open_test_display(server.name);
  ASSERT_NE(other, nullptr);
  Display *other_dpy = other->display;
  x_catch_errors(other_dpy);
  succeed();
  XNoOp(other_dpy);
  // Gone from the list as a closed display is, but still usable to count.
  x_display_list = other->next;
  other->next = nullptr;
  unsigned long before = XNextRequest(other_dpy);
  x_uncatch_errors();
  EXPECT_EQ(XNextRequest(other_dpy), before);
  EXPECT_EQ(x_error_message_count, 0);
  other->next = x_display_list;
  x_display_list = other;
  close_test_display(other);
}

// Each range is a run of requests, 'f' failing and 's' succeeding.
TEST_F(XErrors, ErrorsInRangesAreDroppedAndAnErrorOnALastRequestDropsOlderRanges) {
  struct {
    std::vector<std::string> ranges;
    int ring_after_sync;
  } cases[] = {
      {{"s", "s"}, 2},   // nothing failed: both stay until cleaned
      {{"s", "fs"}, 2},  // an error inside a range changes nothing
      {{"s", "sf"}, 1},  // an error on the last request drops the older range
      {{"s", "f", "s"}, 2},
      {{"f"}, 1},
  };
  for (auto &c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.ranges));
    XSync(dpy, False);
    x_clean_failable_requests(info);
    ASSERT_EQ(ring_size(), 0);
    for (const std::string &range : c.ranges) {
      x_ignore_errors_for_next_request(info, 0);
      for (char r : range) r == 'f' ? fail() : succeed();
      x_stop_ignoring_errors(info);
    }
    XSync(dpy, False);  // an error no range held would end the test program
    EXPECT_EQ(ring_size(), c.ring_after_sync);
    x_clean_failable_requests(info);
    EXPECT_EQ(ring_size(), 0);
  }
}

TEST_F(XErrors, ErrorInsideAnOpenRangeIsDropped) {
  x_ignore_errors_for_next_request(info, 0);
  fail();
  XSync(dpy, False);
  EXPECT_EQ(info->failable_requests[0].end, 0u);
  x_stop_ignoring_errors(info);
  XSync(dpy, False);
  x_clean_failable_requests(info);
  EXPECT_EQ(ring_size(), 0);
}

// A watched range answers whether it failed, waiting for the server only
// when no reply to a later request has shown it done.
TEST_F(XErrors, WatchedRequestsAnswerWithoutASyncAfterALaterReply) {
  struct {
    const char *what;
    const char *watched;  // requests of the watch: f fails, s succeeds
    bool later_reply;     // a request with a reply before the question
    bool failed;
    bool sync;
  } cases[] = {
      {"a failure, answered by a later reply", "f", true, true, false},
      {"a success, answered by a later reply", "s", true, false, false},
      {"a failure, nothing answered yet", "f", false, true, true},
      {"a success, nothing answered yet", "s", false, false, true},
      {"a failure among successes", "sfs", true, true, false},
  };
  for (auto &c : cases) {
    SCOPED_TRACE(c.what);
    XSync(dpy, False);
    x_watch_next_requests(info);
    for (const char *r = c.watched; *r; r++) *r == 'f' ? fail() : succeed();
    x_stop_watching_requests(info);
    if (c.later_reply) {
      Window focus;
      int revert;
      XGetInputFocus(dpy, &focus, &revert);
    }
    unsigned long before = XNextRequest(dpy);
    EXPECT_EQ(x_watched_requests_failed(info), c.failed);
    EXPECT_EQ(XNextRequest(dpy) != before, c.sync);
    EXPECT_EQ(ring_size(), 0) << "the answered range stays in the ring";
  }
}

// Only the watched range's own errors count, and a watch that is replaced
// before anyone asks still has its errors dropped.
TEST_F(XErrors, WatchCountsItsOwnErrorsOnly) {
  XSync(dpy, False);
  x_watch_next_requests(info);
  fail();
  x_stop_watching_requests(info);
  x_watch_next_requests(info);
  succeed();
  x_stop_watching_requests(info);
  x_ignore_errors_for_next_request(info, 0);
  fail();  // after the watch, in a range of its own
  x_stop_ignoring_errors(info);
  EXPECT_FALSE(x_watched_requests_failed(info));
  XSync(dpy, False);  // an error no range held would end the test program
  x_clean_failable_requests(info);
  EXPECT_EQ(ring_size(), 0);
}

TEST_F(XErrors, RangeBeyondAFullRingCostsOneSync) {
  XSync(dpy, False);
  for (int i = 0; i < N_FAILABLE_REQUESTS; i++) {
    unsigned long before = XNextRequest(dpy);
    x_ignore_errors_for_next_request(info, 0);
    EXPECT_EQ(XNextRequest(dpy), before) << "range " << i << " made a request of its own";
    i % 2 ? fail() : succeed();
    x_stop_ignoring_errors(info);
  }
  ASSERT_EQ(ring_size(), N_FAILABLE_REQUESTS);
  unsigned long before = XNextRequest(dpy);
  x_ignore_errors_for_next_request(info, 0);
  EXPECT_EQ(XNextRequest(dpy), before + 1);  // the sync's one request
  EXPECT_EQ(ring_size(), 1);
  fail();
  x_stop_ignoring_errors(info);
  XSync(dpy, False);
}

// Serials compare on their low 32 bits across wrap-around.
TEST_F(XErrors, RangesMatchSerialsAcrossWrapAround) {
  struct {
    unsigned long start, end, serial;
    bool dropped;
  } cases[] = {
      {100, 200, 150, true},
      {100, 200, 99, false},
      {100, 200, 201, false},
      {0xfffffff0, 0x10, 0xffffffff, true},
      {0xfffffff0, 0x10, 0x5, true},
      {0xfffffff0, 0x10, 0x10, true},
      {0xfffffff0, 0x10, 0x11, false},
      {0xfffffff0, 0x10, 0xffffffef, false},
      {0xfffffff0, 0, 0x3, true},  // open
      {0x1fffffff0, 0x200000010, 0x200000005, true},
  };
  for (auto &c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.start << "-" << c.end << " " << c.serial);
    info->failable_requests[0] = failable_request{c.start, c.end, 0};
    info->next_failable_request = info->failable_requests + 1;
    // A trap catches what the ring does not.
    x_catch_errors(dpy);
    x_error_message->first_request = c.serial;
    XErrorEvent event{};
    event.type = 0;
    event.display = dpy;
    event.serial = c.serial;
    event.error_code = BadWindow;
    x_error_handler(dpy, &event);
    EXPECT_EQ(x_error_message->message == nullptr, c.dropped);
    x_uncatch_errors_after_check();
    info->next_failable_request = info->failable_requests;
  }
}

TEST_F(XErrors, LispRequestsCheckOrDropByTheFastVariable) {
  for (bool fast : {false, true}) {
    SCOPED_TRACE(fast);
    Vx_fast_protocol_requests = fast ? Qt : Qnil;
    lisp_object err = error_from([&] {
      x_catch_errors_for_lisp(info);
      fail();
      x_check_errors_for_lisp(info, "Property change failed: %s");
      x_uncatch_errors_for_lisp(info);
    });
    EXPECT_EQ(NILP(err), fast) << repr(err);
    EXPECT_EQ(ring_size(), fast ? 1 : 0);
    XSync(dpy, False);
    x_clean_failable_requests(info);
  }
  Vx_fast_protocol_requests = Qnil;
}

struct child_result {
  int status;  // exit status, -1 when killed
  std::string text;  // standard error
};

// BODY run in a child on a display opened as a terminal, which then syncs.
// A connection that ended gives the Lisp error's message on standard
// error and the status 70; 71 when the error left the display open.
child_result in_child(const std::string &display, void (*body)(x_display_info *, Window), Window dead) {
  int out[2];
  if (pipe(out) != 0) return {-1, "pipe failed"};
  pid_t pid = fork_flushed();
  if (pid == 0) {
    dup2(out[1], 2);
    close(out[0]);
    x_display_list = nullptr;  // the fixture's bare records are no terminals' displays
    x_display_info *child = x_term_init(build_string(display.c_str()), nullptr, "rerid");
    if (!child) _exit(99);
    Display *dpy = child->display;
    lisp_object err = error_from([&] {
      body(child, dead);
      XSync(child->display, False);
    });
    if (NILP(err)) _exit(0);
    fprintf(stderr, "%s\n", CONSP(XCDR(err)) && STRINGP(XCAR(XCDR(err))) ? SSDATA(XCAR(XCDR(err))) : "?");
    _exit(x_display_info_for_display(dpy) ? 71 : 70);
  }
  close(out[1]);
  child_result r{-1, ""};
  char buf[512];
  ssize_t n;
  while ((n = read(out[0], buf, sizeof buf)) > 0) r.text.append(buf, n);
  close(out[0]);
  int status;
  waitpid(pid, &status, 0);
  if (WIFEXITED(status)) r.status = WEXITSTATUS(status);
  return r;
}

// An error outside every trap and range ends the connection with a Lisp
// error of its text, but BadName.
TEST_F(XErrors, UntrappedErrorsEndTheConnectionButBadName) {
  struct {
    const char *what;
    void (*request)(x_display_info *, Window);
    int status;
    const char *text;
  } cases[] = {
      {"BadName", [](x_display_info *d, Window) { XLoadFont(d->display, "-no-such-font-at-all-*"); }, 0, ""},
      {"BadWindow", [](x_display_info *d, Window w) { XMapWindow(d->display, w); }, 70,
       "X protocol error: BadWindow (invalid Window parameter) on protocol request 8\nSerial no: "},
      {"connection broken", [](x_display_info *d, Window) { shutdown(ConnectionNumber(d->display), SHUT_RDWR); },
       70, "Connection lost to X server '"},
  };
  for (auto &c : cases) {
    SCOPED_TRACE(c.what);
    child_result r = in_child(server.name, c.request, dead);
    EXPECT_EQ(r.status, c.status) << r.text;
    EXPECT_EQ(r.text.rfind(c.text, 0), 0u) << r.text;
  }
  EXPECT_EQ(in_child(server.name,
                [](x_display_info *d, Window) { shutdown(ConnectionNumber(d->display), SHUT_RDWR); }, dead)
                .text,
            "Connection lost to X server '" + server.name + "'\n");
}

TEST_F(XErrors, ProtocolErrorMessageNamesTheFailingRequest) {
  child_result r = in_child(server.name,
      [](x_display_info *d, Window w) {
        fprintf(stderr, "%lu\n", XNextRequest(d->display));
        XMapWindow(d->display, w);
      },
      dead);
  size_t nl = r.text.find('\n');
  ASSERT_NE(nl, std::string::npos) << r.text;
  char dead_hex[32];
  snprintf(dead_hex, sizeof dead_hex, "0x%lx", dead);
  ASSERT_TRUE(STRINGP(Vreport_rerid_bug_address));
  std::string expected = "X protocol error: BadWindow (invalid Window parameter) on protocol request 8\nSerial no: " +
                         r.text.substr(0, nl) + "\nFailing resource ID (if any): " + dead_hex +
                         "\nMinor code: 0\nThis is a bug!  Please report this to " +
                         SSDATA(Vreport_rerid_bug_address) + "!\n\n";
  EXPECT_EQ(r.text.substr(nl + 1), expected);
}

}  // namespace
