// Quitting and interrupts, the input-mode primitives, user signals and
// suspension.  A controlling terminal is a text terminal named "/dev/tty"
// over a pseudo-terminal pair; whatever stops the process runs in a child
// in a process group of its own, watched and continued by the test.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "alloc.h"
#include "atimer.h"
#include "child_process.h"
#include "data.h"
#include "eval.h"
#include "forms.h"
#include "frame.h"
#include "frame_world.h"
#include "keyboard.h"
#include "lisp_test_util.h"
#include "lisp_world.h"
#include "lread.h"
#include "rerid.h"
#include "sysdep.h"
#include "terminal.h"
#include "thread.h"
#include "tty_world.h"

namespace {

// Every queued event, emptying the ring.
std::vector<input_event> drain() {
  std::vector<input_event> out;
  input_event e;
  while (kbd_buffer_fetch(&e)) out.push_back(e);
  return out;
}

void store_key(uint32_t code) {
  input_event e;
  clear_input_event(&e);
  e.kind = ascii_keystroke;
  e.code = code;
  e.device = Qt;
  kbd_buffer_store_event(&e);
}

// Run the handler installed for SIG as a signal would.
void raise_with(int sig, void (*handler)(int)) {
  struct sigaction action, old;
  rerid_sigaction_init(&action, handler);
  sigaction(sig, &action, &old);
  raise(sig);
  sigaction(sig, &old, nullptr);
}

class Quit : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    ensure_lisp_world();
    load_shipped_lisp({"macroexp", "base"});  // lambda, for the hooks
    static bool started = false;
    if (!started) {
      init_atimer();
      init_keyboard();
      dev_tty = xstrdup("/dev/tty");
      started = true;
    }
  }
  void SetUp() override {
    drain();
    Vquit_flag = Vinhibit_quit = Qnil;
    saved_frames = Vframe_list;
    saved_selected = selected_frame;
  }
  void TearDown() override {
    drain();
    Vquit_flag = Vinhibit_quit = Qnil;
    quit_char = 7;
    internal_last_event_frame = Qnil;
    selected_frame = saved_selected;
    Vframe_list = saved_frames;
  }
  lisp_object saved_frames, saved_selected;
};

// A controlling terminal, its tty record on a pseudo-terminal and its frame.
class ControllingTty : public Quit {
 protected:
  void SetUp() override {
    Quit::SetUp();
    pty = open_pty_pair();
    ASSERT_GE(pty.master, 0);
    rec = make_test_tty(pty.slave, 0);
    t = text_terminal_on(rec, "/dev/tty");
    top = live_frame(true, t);
  }
  void TearDown() override {
    delete_terminal(t);
    free_test_tty(rec);
    close(pty.master);
    close(pty.slave);
    Quit::TearDown();
  }
  // Everything the child wrote on the terminal so far.
  std::string terminal_output() const {
    std::string out;
    char buf[512];
    while (poll_in(0)) {
      ssize_t n = read(pty.master, buf, sizeof buf);
      if (n <= 0) break;
      out.append(buf, size_t(n));
    }
    return out;
  }
  bool poll_in(int timeout_ms) const {
    struct pollfd p = {pty.master, POLLIN, 0};
    return poll(&p, 1, timeout_ms) > 0;
  }
  // Fork a child that runs BODY in a process group of its own (so that it
  // stops only itself) with its standard streams on the terminal, and wait
  // until it stops or ends; the status.
  pid_t start_stopping_child(void (*body)(ControllingTty *), int *status) {
    pid_t child = fork_flushed();
    if (child == 0) {
      setpgid(0, 0);
      // Off the terminal the suite may run from, as under the test runner:
      // a shell the child starts would find it and stop, not in the foreground.
      int own = open("/dev/tty", O_RDWR | O_NOCTTY);
      if (own >= 0) {
        ioctl(own, TIOCNOTTY);
        close(own);
      }
      signal(SIGTSTP, SIG_DFL);
      dup2(pty.slave, 0);
      dup2(pty.slave, 1);
      struct rlimit no_core = {0, 0};
      setrlimit(RLIMIT_CORE, &no_core);
      attempt_orderly_shutdown_on_fatal_signal = false;
      body(this);
      _exit(0);
    }
    waitpid(child, status, WUNTRACED);
    return child;
  }
  // Continue the stopped CHILD and wait for its end.
  static int continue_child(pid_t child) {
    kill(child, SIGCONT);
    int status;
    waitpid(child, &status, 0);
    return status;
  }

 public:
  pty_pair pty;
  tty *rec = nullptr;
  terminal *t = nullptr;
  lisp_object top;
};

// ---- Quit requests ----------------------------------------------------------------

TEST_F(Quit, ThirdQuitInARowBreaksThroughInhibitQuit) {
  struct step {
    bool acted_on;  // the evaluator took the previous quit first
    bool inhibit_before;
    const char *inhibit_after;
  } steps[] = {
      {false, true, "t"}, {false, true, "t"}, {false, true, "nil"},  // the third breaks through
      {false, true, "t"},                                             // the fourth is an ordinary one
      {true, true, "t"},  {false, true, "t"}, {false, true, "nil"},   // counting starts again
  };
  int i = 0;
  for (const step &s : steps) {
    SCOPED_TRACE(i++);
    if (s.acted_on) Vquit_flag = Qnil;
    Vinhibit_quit = s.inhibit_before ? Qt : Qnil;
    current_kboard->echo_text = build_string("C-x-");
    handle_interrupt(false);
    EXPECT_EQ(repr(Vquit_flag), "t");
    EXPECT_EQ(repr(Vinhibit_quit), s.inhibit_after);
    EXPECT_EQ(repr(current_kboard->echo_text), "nil");  // the echo is cancelled
  }
}

TEST_F(Quit, QuitWhileWaitingForInputIsThrownToTheReader) {
  // No reader is armed here, so the throw arrives as an ordinary quit.
  current_thread->waiting_for_input = true;
  EXPECT_EQ(repr(error_from([] { handle_interrupt(false); })), "(quit)");
  EXPECT_FALSE(current_thread->waiting_for_input);
  EXPECT_EQ(repr(Vquit_flag), "nil");
  // Showing the echo is the other place a pending quit is thrown.
  current_kboard->immediate_echo = true;
  current_kboard->echo_text = build_string("C-x-");
  current_thread->waiting_for_input = true;
  Vquit_flag = Qt;
  EXPECT_EQ(repr(error_from([] { echo_now(); })), "(quit)");
  EXPECT_FALSE(current_thread->waiting_for_input);
  cancel_echoing();
  // A quit that is not waited for stays pending for the evaluator.
  EXPECT_EQ(repr(error_from([] { handle_interrupt(false); })), "nil");
  EXPECT_EQ(repr(Vquit_flag), "t");
}

TEST_F(Quit, InterruptWithoutAControllingTerminalAsksForAnOrderlyExit) {
  raise_with(SIGINT, deliver_interrupt_signal);
  EXPECT_EQ(repr(Vquit_flag), "kill-rerid");
  Vquit_flag = Qnil;
  raise_with(SIGQUIT, deliver_interrupt_signal);
  EXPECT_EQ(repr(Vquit_flag), "kill-rerid");
}

TEST_F(ControllingTty, InterruptQuitsOnTheTerminalsFrame) {
  raise_with(SIGINT, deliver_interrupt_signal);
  EXPECT_EQ(repr(Vquit_flag), "t");
  EXPECT_EQ(internal_last_event_frame, top);
}

TEST_F(Quit, SetQuitCharWithoutAControllingTerminalDoesNothing) {
  EXPECT_EQ(value_or_error("(list (set-quit-char 1) (set-quit-char 300) (set-quit-char 'x))"), "(nil nil nil)");
  EXPECT_EQ(quit_char, 7);
  EXPECT_EQ(value_or_error("(current-input-mode)"), "(nil nil t 7)");
}

TEST_F(ControllingTty, SetQuitCharRangeAndMasking) {
  const char *const bad = "error (error \"QUIT must be an ASCII character\")";
  struct row {
    int meta;
    const char *arg;
    const char *result;
    int quit;
  } rows[] = {
      {0, "300", bad, 7}, {0, "-1", bad, 7},  {0, "97", "nil", 'a'}, {0, "'x", bad, 7},
      {0, "1.0", bad, 7}, {0, "200", "nil", 72}, {1, "200", "nil", 200}, {2, "200", "nil", 200},
      {0, "256", "nil", 0}, {1, "256", "nil", 0},
  };
  for (const row &r : rows) {
    SCOPED_TRACE(testing::Message() << r.arg << " meta " << r.meta);
    quit_char = 7;
    set_test_tty_meta(rec, r.meta);
    EXPECT_EQ(value_or_error((std::string("(set-quit-char ") + r.arg + ")").c_str()), r.result);
    EXPECT_EQ(quit_char, r.quit);
  }
  // The ring quits on the new character; the old one is an ordinary key.
  quit_char = 1;
  store_key(7);
  EXPECT_EQ(repr(Vquit_flag), "nil");
  store_key(1);
  EXPECT_EQ(repr(Vquit_flag), "t");
  std::vector<input_event> queued = drain();
  ASSERT_EQ(queued.size(), 1u);
  EXPECT_EQ(queued[0].code, 7u);
}

// ---- Input modes ------------------------------------------------------------------

TEST_F(ControllingTty, InputModesOfTheSelectedTextTerminal) {
  selected_frame = top;
  struct row {
    const char *set;
    const char *mode;
  } rows[] = {
      {"(set-input-meta-mode 'encoded)", "(nil nil encoded 7)"},
      {"(set-input-meta-mode t)", "(nil nil t 7)"},
      {"(set-input-meta-mode 'other)", "(nil nil 0 7)"},
      {"(set-input-meta-mode nil)", "(nil nil nil 7)"},
      {"(set-output-flow-control t)", "(nil t nil 7)"},
      {"(set-output-flow-control nil)", "(nil nil nil 7)"},
      {"(set-input-interrupt-mode t)", "(nil nil nil 7)"},  // input is always polled
      {"(set-input-mode t t 'encoded 1)", "(nil t encoded 1)"},
      {"(set-input-mode nil nil t)", "(nil nil t 1)"},  // no QUIT keeps the quit character
      {"(set-input-meta-mode 'encoded (selected-frame))", "(nil nil encoded 1)"},
  };
  for (const row &r : rows) {
    SCOPED_TRACE(r.set);
    EXPECT_EQ(value_or_error(r.set), "nil");
    EXPECT_EQ(value_or_error("(current-input-mode)"), r.mode);
  }
  EXPECT_EQ(tty_meta_mode(rec), 3);
  // Another terminal's modes are not the text terminal's to change.
  selected_frame = saved_selected;
  EXPECT_EQ(value_or_error("(list (set-input-meta-mode nil) (set-output-flow-control t) (current-input-mode))"),
            "(nil nil (nil nil t 1))");
  EXPECT_EQ(tty_meta_mode(rec), 3);
  EXPECT_FALSE(tty_flow_control(rec));
}

// ---- User signals -----------------------------------------------------------------

TEST_F(Quit, UserSignalsBecomeEvents) {
  add_user_signal(SIGUSR1, "sigusr1");
  add_user_signal(SIGUSR2, "sigusr2");
  add_user_signal(SIGUSR1, "renamed");  // a second registration is ignored
  struct sigaction installed;
  sigaction(SIGUSR1, nullptr, &installed);
  lisp_object saved_event = Vdebug_on_event;
  Vdebug_on_event = intern("sigusr2");
  struct timespec wait_left = {5, 0};
  input_available_clear_time = &wait_left;
  raise_with(SIGUSR1, installed.sa_handler);
  raise_with(SIGUSR1, installed.sa_handler);
  input_available_clear_time = nullptr;
  EXPECT_EQ(wait_left.tv_sec, 0);  // the wait loop returns at once
  EXPECT_EQ(wait_left.tv_nsec, 0);
  EXPECT_EQ(repr(Vquit_flag), "nil");
  gobble_input();
  std::vector<input_event> got = drain();
  ASSERT_EQ(got.size(), 2u);
  for (input_event &e : got) {
    EXPECT_EQ(e.kind, user_signal);
    EXPECT_EQ(e.code, uint32_t(SIGUSR1));
    EXPECT_EQ(e.frame_or_window, selected_frame);
    EXPECT_EQ(repr(e.device), "nil");
    EXPECT_EQ(repr(make_lispy_event(&e)), "sigusr1");
  }
  gobble_input();
  EXPECT_TRUE(drain().empty());  // each arrival is queued once
  Vdebug_on_event = saved_event;
}

TEST_F(Quit, DebugOnEventEntersTheDebuggerInstead) {
  add_user_signal(SIGUSR1, "sigusr1");
  struct sigaction installed;
  sigaction(SIGUSR1, nullptr, &installed);
  lisp_object saved_event = Vdebug_on_event;
  Vdebug_on_event = intern("sigusr1");
  Vinhibit_quit = Qt;
  raise_with(SIGUSR1, installed.sa_handler);
  EXPECT_TRUE(debug_on_next_call);
  EXPECT_TRUE(debug_on_quit);
  EXPECT_EQ(repr(Vquit_flag), "t");
  EXPECT_EQ(repr(Vinhibit_quit), "nil");
  gobble_input();
  EXPECT_TRUE(drain().empty());
  debug_on_next_call = debug_on_quit = false;
  Vdebug_on_event = saved_event;
}

// ---- Focus ------------------------------------------------------------------------

TEST_F(Quit, FocusInNotesTheFrame) {
  const char *const bad = "error (error \"invalid focus-in event\")";
  struct row {
    const char *form, *want;
  } rows[] = {
      {"(internal-handle-focus-in 'focus-in)", bad},
      {"(internal-handle-focus-in '(focus-out nil))", bad},
      {"(internal-handle-focus-in '(focus-in 3))", bad},
      {"(internal-handle-focus-in (list 'focus-in (selected-frame)))", "nil"},
  };
  for (const row &r : rows) EXPECT_EQ(value_or_error(r.form), r.want) << r.form;
  EXPECT_EQ(internal_last_event_frame, selected_frame);
  // A frame neither selected nor the last event's makes the next key a switch to it.
  lisp_object other = live_frame(true);
  struct {
    lisp_object last_event_frame, held, focused;
    bool switches;
  } cases[] = {
      {selected_frame, Qnil, other, true},
      {other, Qnil, other, false},
      {Qnil, Qnil, selected_frame, false},
      {selected_frame, list2(intern("switch-frame"), other), selected_frame, true},  // a held switch is replaced
  };
  for (auto &c : cases) {
    internal_last_event_frame = c.last_event_frame;
    unread_switch_frame = c.held;
    EXPECT_EQ(repr(Finternal_handle_focus_in(list2(intern("focus-in"), c.focused))), "nil");
    EXPECT_EQ(internal_last_event_frame, c.focused);
    if (c.switches) {
      ASSERT_EQ(repr(Flength(unread_switch_frame)), "2");
      EXPECT_EQ(repr(XCAR(unread_switch_frame)), "switch-frame");
      EXPECT_EQ(XCAR(XCDR(unread_switch_frame)), c.focused);
    } else {
      EXPECT_EQ(repr(unread_switch_frame), "nil");
    }
  }
  unread_switch_frame = Qnil;
}

// ---- A daemon without a terminal -------------------------------------------------

TEST(DaemonSignals, DaemonWaitingInReadEventTakesInterruptsAndUserSignals) {
  const std::string up = "(princ \"up\\n\" 'external-debugging-output)";
  const std::string show_event = "(princ (format \"%S\\n\" (read-event)) 'external-debugging-output)";
  struct row {
    int sig;
    std::string forms;
    std::string out;  // the whole output, or with a debugger a line of it
    int exit_status;
  } rows[] = {
      // No person can answer a quit, so the interrupt ends the program in order.
      {SIGINT, up + show_event, "up\n", 0},
      {SIGUSR1, up + show_event + "(kill-rerid 3)", "up\nsigusr1\n", 3},
      // The signal asks for the debugger and a quit instead of an event.  When
      // the debugger runs depends on where the signal finds the reader, so
      // only the flags it leaves are checked.
      {SIGUSR1,
       "(setq debug-on-event 'sigusr1 debugger (lambda (&rest args) (princ (format \"debugger %S\\n\" args) "
       "'external-debugging-output)))"
       "(condition-case nil (progn " +
           up + show_event + ") (quit nil))"
                             "(princ (format \"quit %S %S\\n\" debug-on-quit quit-flag) 'external-debugging-output)"
                             "(kill-rerid 4)",
       "quit t nil\n", 4},
  };
  for (const row &r : rows) {
    SCOPED_TRACE(r.out);
    child_process c = start_child({rerid_path(), "--fg-daemon", "--eval", "(progn " + r.forms + ")"});
    ASSERT_TRUE(read_until(c, "up\n")) << c.text;
    kill(c.pid, r.sig);
    int status = finish_child(c);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == r.exit_status) << status << "\n" << c.text;
    if (r.exit_status == 4) {
      EXPECT_NE(c.text.find("\n" + r.out), std::string::npos) << c.text;
      EXPECT_EQ(c.text.find("sigusr1"), std::string::npos) << c.text;
    } else {
      EXPECT_EQ(c.text, r.out);
    }
  }
}

// ---- The emergency escape ---------------------------------------------------------

TEST_F(ControllingTty, SecondQuitOffersTheEmergencyEscape) {
  const std::string resumed = "Rerid is resuming after an emergency escape.\n";
  const std::string gc_note =
      "Garbage collection in progress; cannot auto-save now\r\n"
      "but will instead do a real quit after garbage collection ends\r\n";
  struct row {
    bool in_gc;
    const char *answers;
    std::string shown;
    int end_signal;  // 0: the child went on and exited normally
  } rows[] = {
      {false, "n\nn\n", resumed + "Auto-save? (y or n) Abort (and dump core)? (y or n) Continuing...\n", 0},
      {false, "Yes\nnot now\n",
       resumed + "Auto-save? (y or n) Auto-save done\nAbort (and dump core)? (y or n) Continuing...\n", 0},
      {false, "n\nY\n", resumed + "Auto-save? (y or n) Abort (and dump core)? (y or n) ", SIGABRT},
      {true, "n\n", resumed + gc_note + "Abort (and dump core)? (y or n) Continuing...\n", 0},
  };
  for (const row &r : rows) {
    SCOPED_TRACE(r.answers);
    static bool in_gc;
    in_gc = r.in_gc;
    int status;
    pid_t child = start_stopping_child(
        [](ControllingTty *) {
          gc_in_progress = in_gc;
          Vinhibit_quit = Qt;
          Vquit_flag = Qt;  // the first quit is still pending
          handle_interrupt(false);
          // The escape leaves the pending quit alone; only a collection drops inhibit-quit.
          _exit(EQ(Vquit_flag, Qt) ? (NILP(Vinhibit_quit) ? 2 : 3) : 1);
        },
        &status);
    ASSERT_TRUE(WIFSTOPPED(status)) << status;
    EXPECT_EQ(terminal_output(), "");  // nothing is asked before the user resumes
    ASSERT_EQ(write(pty.master, r.answers, strlen(r.answers)), ssize_t(strlen(r.answers)));
    status = continue_child(child);
    EXPECT_EQ(terminal_output(), r.shown);
    if (r.end_signal) {
      EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == r.end_signal) << status;
    } else {
      ASSERT_TRUE(WIFEXITED(status)) << status;
      EXPECT_EQ(WEXITSTATUS(status), r.in_gc ? 2 : 3);
    }
    tcflush(pty.slave, TCIOFLUSH);
  }
}

// ---- Suspension -------------------------------------------------------------------

TEST_F(ControllingTty, SuspendResetsTheModesAndFollowsANewSize) {
  struct termios cooked;
  tcgetattr(pty.slave, &cooked);
  cooked.c_lflag |= ECHO | ICANON;
  tcsetattr(pty.slave, TCSANOW, &cooked);
  set_window_size(pty.master, 24, 80);
  int report[2];
  ASSERT_EQ(pipe(report), 0);
  static int report_fd;
  report_fd = report[1];
  selected_frame = top;
  load_shipped_lisp({"base", "windows"});  // the new size resizes the windows
  int status;
  pid_t child = start_stopping_child(
      [](ControllingTty *world) {
        noninteractive = false;
        open_test_tty_output(world->rec, world->pty.slave);
        init_sys_modes(world->rec);
        eval_text("(setq seen nil suspend-hook (list (lambda () (setq seen (cons 'suspend seen))))"
                  " suspend-resume-hook (list (lambda () (setq seen (cons 'resume seen)))))",
                  true);
        Fsuspend_rerid(Qnil);
        struct termios now;
        tcgetattr(world->pty.slave, &now);
        frame *f = XFRAME(selected_frame);
        std::string line = repr(eval_text("seen", true)) + (now.c_lflag & (ECHO | ICANON) ? " cooked" : " raw") +
                           (f->new_size_pending ? " pending" : "") + " " + std::to_string(f->native_width) + "x" +
                           std::to_string(f->native_height);
        write(report_fd, line.data(), line.size());
      },
      &status);
  close(report[1]);
  ASSERT_TRUE(WIFSTOPPED(status)) << status;
  struct termios stopped;
  tcgetattr(pty.slave, &stopped);
  EXPECT_EQ(stopped.c_lflag & (ECHO | ICANON), tcflag_t(ECHO | ICANON));  // the shell's modes while stopped
  set_window_size(pty.master, 30, 100);
  status = continue_child(child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  char buf[256];
  ssize_t n = read(report[0], buf, sizeof buf);
  close(report[0]);
  EXPECT_EQ(std::string(buf, size_t(n > 0 ? n : 0)), "(resume suspend) raw 100x30");
}

TEST_F(ControllingTty, SuspendWithCannotSuspendRunsASubshell) {
  selected_frame = top;
  const char command[] = "echo subshell-ran; exit\n";  // waiting for the shell on the terminal
  ASSERT_EQ(write(pty.master, command, sizeof command - 1), ssize_t(sizeof command - 1));
  int status;
  start_stopping_child(
      [](ControllingTty *) {
        eval_text("(setq default-directory \"/\" cannot-suspend t process-environment '(\"SHELL=/bin/sh\")"
                  " seen nil suspend-hook (list (lambda () (setq seen (cons 'suspend seen))))"
                  " suspend-resume-hook (list (lambda () (setq seen (cons 'resume seen)))))",
                  true);
        bool ok = NILP(Fsuspend_rerid(Qnil)) && repr(eval_text("seen", true)) == "(resume suspend)";
        _exit(ok ? 0 : 1);
      },
      &status);
  ASSERT_TRUE(WIFEXITED(status)) << status;  // it never stopped
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_NE(terminal_output().find("subshell-ran"), std::string::npos);
}

TEST_F(ControllingTty, SuspendRefusals) {
  eval_text("(setq seen nil suspend-hook (list (lambda () (setq seen (cons 'suspend seen)))))", true);
  selected_frame = top;
  EXPECT_EQ(value_or_error("(suspend-rerid 5)"), "error (wrong-type-argument stringp 5)");
  terminal *other = test_terminal(terminal_termcap, strdup("/dev/other"));
  EXPECT_EQ(value_or_error("(suspend-rerid)"),
            "error (error \"There are other tty frames open; close them before suspending Rerid\")");
  delete_terminal(other);
  selected_frame = saved_selected;
  EXPECT_EQ(value_or_error("(suspend-rerid)"), "error (error \"The selected frame is not on a text terminal\")");
  EXPECT_EQ(repr(eval_text("seen", true)), "nil");  // no refusal ran the hook
  eval_text("(setq suspend-hook nil)", true);
}

}  // namespace
