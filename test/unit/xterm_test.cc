// Losing and closing X displays, on private Xvfb servers the tests start
// and kill: a broken connection or an untrapped protocol error ends its own
// display with a Lisp error of its text while another display goes on, in
// this process and in a batch editor; the last display's loss ends the
// program with status 70 and the message (and the handlers in force) on
// standard error.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "alloc.h"
#include "child_process.h"
#include "eval.h"
#include "frame.h"
#include "globals.h"
#include "lisp_test_util.h"
#include "lisp_world.h"
#include "lread.h"
#include "terminal.h"
#include "x_frame.h"
#include "xfns.h"
#include "xterm-display.h"
#include "xvfb_server.h"

namespace {

std::string error_text(lisp_object err) {
  return CONSP(err) && CONSP(XCDR(err)) && STRINGP(XCAR(XCDR(err))) ? SSDATA(XCAR(XCDR(err))) : repr(err);
}

bool listed(x_display_info *d) {
  for (x_display_info *e = x_display_list; e; e = e->next)
    if (e == d) return true;
  return false;
}

// A window that no longer exists on DPY.
Window dead_window(Display *dpy) {
  Window w = XCreateSimpleWindow(dpy, DefaultRootWindow(dpy), 0, 0, 1, 1, 0, 0, 0);
  XDestroyWindow(dpy, w);
  XSync(dpy, False);
  return w;
}

class XLoss : public ::testing::Test {
 protected:
  void SetUp() override {
    ensure_lisp_world();
    a = start_xvfb();
    b = start_xvfb();
    if (a.name.empty() || b.name.empty()) GTEST_SKIP() << "Xvfb could not be started";
    first_before = x_display_list;
  }
  void TearDown() override {
    while (x_display_list && x_display_list != first_before) x_delete_terminal(x_display_list->terminal_);
    stop_xvfb(a);
    stop_xvfb(b);
  }
  xvfb_server a, b;
  x_display_info *first_before = nullptr;
};

TEST_F(XLoss, BrokenConnectionEndsOnlyItsDisplay) {
  x_display_info *da = open_x_terminal(a.name), *db = open_x_terminal(b.name);
  ASSERT_TRUE(da && db);
  lisp_object fa = make_test_x_frame(da), fb = make_test_x_frame(db);
  terminal *tb = db->terminal_;
  // Something in the caches that the deletion frees.
  color_record c{};
  EXPECT_TRUE(x_defined_color(XFRAME(fb), "DarkSlateBlue", &c, false, false));
  EXPECT_FALSE(x_defined_color(XFRAME(fb), "no-such-colour", &c, false, false));
  Display *dpy = db->display;
  stop_xvfb(b);
  lisp_object err = error_from([&] { XSync(dpy, False); });
  EXPECT_EQ(error_text(err), "Connection lost to X server '" + b.name + "'");
  EXPECT_FALSE(listed(db));
  EXPECT_EQ(tb->name, nullptr);
  EXPECT_FALSE(FRAME_LIVE_P(XFRAME(fb)));
  EXPECT_TRUE(FRAME_LIVE_P(XFRAME(fa)));
  EXPECT_TRUE(FRAME_LIVE_P(XFRAME(selected_frame)));
  EXPECT_EQ(interrupt_input_blocked, 0);
  // The other display goes on.
  EXPECT_EQ(x_display_list, da);
  XSync(da->display, False);
  EXPECT_EQ(repr(Fx_display_list()).find(b.name), std::string::npos);
  EXPECT_TRUE(x_defined_color(XFRAME(fa), "DarkSlateBlue", &c, false, false));
  free_test_x_frame(fb);
  free_test_x_frame(fa);
}

TEST_F(XLoss, UntrappedProtocolErrorEndsOnlyItsDisplay) {
  x_display_info *da = open_x_terminal(a.name), *db = open_x_terminal(b.name);
  ASSERT_TRUE(da && db);
  lisp_object fb = make_test_x_frame(db);
  Display *dpy = db->display;
  Window dead = dead_window(dpy);
  lisp_object err = error_from([&] {
    XMapWindow(dpy, dead);
    XSync(dpy, False);
  });
  EXPECT_EQ(error_text(err).rfind("X protocol error: BadWindow (invalid Window parameter) on protocol request 8\n"
                                  "Serial no: ",
                                  0),
            0u)
      << error_text(err);
  EXPECT_FALSE(listed(db));
  EXPECT_FALSE(FRAME_LIVE_P(XFRAME(fb)));
  EXPECT_EQ(x_error_message_count, 0);
  EXPECT_EQ(x_display_list, da);
  XSync(da->display, False);
  free_test_x_frame(fb);
}

TEST_F(XLoss, ClosingADisplayWhoseServerDiedReportsTheLoss) {
  x_display_info *da = open_x_terminal(a.name), *db = open_x_terminal(b.name);
  ASSERT_TRUE(da && db);
  terminal *tb = db->terminal_;
  Fset(intern("xt-lost"), make_lisp_terminal(tb));
  stop_xvfb(b);
  lisp_object err = error_from([&] { Fx_close_connection(make_lisp_terminal(tb)); });
  EXPECT_EQ(error_text(err), "Connection lost to X server '" + b.name + "'");
  EXPECT_FALSE(listed(db));
  EXPECT_EQ(tb->name, nullptr);
  EXPECT_EQ(x_display_list, da);
}

// A batch editor on both servers; the test kills the second one while the
// editor waits for a line on its standard input.  The dead display is asked
// about through its terminal: a parallel test may start a server under the
// freed display number, so a name could reach a live display again.
TEST_F(XLoss, BatchEditorGoesOnWithTheOtherDisplay) {
  std::string script =
      "(let ((a \"" + a.name + "\") (b \"" + b.name + "\") tb)"
      "  (x-open-connection a) (x-open-connection b)"
      "  (let ((l (terminal-list)))"
      "    (while l (if (equal (terminal-name (car l)) b) (setq tb (car l))) (setq l (cdr l))))"
      "  (princ (format \"open %S\\n\" (x-display-list)))"
      "  (read-string \"\")"
      "  (princ (format \"lost: %s\\n\" (condition-case e (x-close-connection b) (error (car (cdr e))))))"
      "  (princ (format \"left %S %s %S\\n\" (x-display-list) (x-display-planes a)"
      "                 (condition-case e (x-display-planes tb) (error (car e)))))"
      "  (x-close-connection a)"
      "  (princ (format \"none %S\\n\" (x-display-list))))";
  int to[2], from[2];
  ASSERT_EQ(pipe(to), 0);
  ASSERT_EQ(pipe(from), 0);
  std::string program = rerid_path();
  pid_t pid = fork_flushed();
  if (pid == 0) {
    dup2(to[0], 0);
    dup2(from[1], 1);
    dup2(from[1], 2);
    close(to[0]), close(to[1]), close(from[0]), close(from[1]);
    execl(program.c_str(), program.c_str(), "--batch", "--eval", script.c_str(), static_cast<char *>(nullptr));
    _exit(127);
  }
  close(to[0]), close(from[1]);
  std::string out;
  char ch;
  while (out.find("open") == std::string::npos || out.back() != '\n') {
    if (read(from[0], &ch, 1) != 1) break;
    out += ch;
  }
  ASSERT_EQ(out, "open (\"" + a.name + "\" \"" + b.name + "\")\n");
  stop_xvfb(b);
  ASSERT_EQ(write(to[1], "go\n", 3), 3);
  close(to[1]);
  while (read(from[0], &ch, 1) == 1) out += ch;
  close(from[0]);
  int status;
  waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << out;
  // The dead terminal answers with an error.
  EXPECT_EQ(out, "open (\"" + a.name + "\" \"" + b.name + "\")\nlost: Connection lost to X server '" + b.name +
                     "'\nleft (\"" + a.name + "\") 24 wrong-type-argument\nnone nil\n");
}

struct child_result {
  int status;
  std::string err;
};

// BODY in a child whose only terminal is a display of SERVER, standard
// error read back: the loss of that display ends the program.
child_result last_display_child(const std::string &server, const std::string &other,
                                void (*body)(x_display_info *, x_display_info *)) {
  int err[2];
  if (pipe(err) != 0) return {-1, ""};
  pid_t pid = fork_flushed();
  if (pid == 0) {
    dup2(err[1], 2);
    close(err[0]), close(err[1]);
    x_display_info *d = open_x_terminal(server);
    x_display_info *o = other.empty() ? nullptr : open_x_terminal(other);
    if (!d) _exit(99);
    // Nothing else to run on: this display's terminal alone.
    terminal_list = d->terminal_;
    d->terminal_->next_terminal = nullptr;
    error_from([&] { body(d, o); });
    _exit(0);
  }
  close(err[1]);
  child_result r{-1, ""};
  char buf[512];
  ssize_t n;
  while ((n = read(err[0], buf, sizeof buf)) > 0) r.err.append(buf, size_t(n));
  close(err[0]);
  int status;
  waitpid(pid, &status, 0);
  if (WIFEXITED(status)) r.status = WEXITSTATUS(status);
  return r;
}

TEST_F(XLoss, LosingTheLastDisplayEndsTheProgram) {
  child_result r = last_display_child(b.name, "", [](x_display_info *d, x_display_info *) {
    shutdown(ConnectionNumber(d->display), SHUT_RDWR);
    XSync(d->display, False);
  });
  EXPECT_EQ(r.status, 70);
  EXPECT_EQ(r.err, "Connection lost to X server '" + b.name + "'\n");

  // A protocol error lists the ranges and traps in force.
  r = last_display_child(b.name, a.name, [](x_display_info *d, x_display_info *o) {
    Window dead = dead_window(d->display);
    x_ignore_errors_for_next_request(d, 0);
    XNoOp(d->display);
    x_stop_ignoring_errors(d);
    fprintf(stderr, "range %lu\n", XNextRequest(d->display) - 1);
    x_catch_errors(o->display);
    fprintf(stderr, "trap %lu\n", XNextRequest(o->display));
    XMapWindow(d->display, dead);
    XSync(d->display, False);
  });
  EXPECT_EQ(r.status, 70) << r.err;
  unsigned long range = 0, trap = 0;
  ASSERT_EQ(sscanf(r.err.c_str(), "range %lu\ntrap %lu\n", &range, &trap), 2) << r.err;
  size_t handlers = r.err.find("\n\nX error handlers currently installed:\n");
  ASSERT_NE(handlers, std::string::npos) << r.err;
  EXPECT_NE(r.err.find("X protocol error: BadWindow (invalid Window parameter) on protocol request 8\n"),
            std::string::npos);
  EXPECT_EQ(r.err.substr(handlers + 2), "X error handlers currently installed:\nIgnoring errors between " +
                                            std::to_string(range) + " to " + std::to_string(range) +
                                            "\nTrapping errors from " + std::to_string(trap) + "\n");
}

}  // namespace
