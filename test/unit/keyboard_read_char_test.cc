// read_char over events in the input ring: special events, help echo, bar
// clicks split into prefix and click, the quit jump while waiting; and the
// idle auto-save wait.
#include <gtest/gtest.h>

#include <string>

#include "alloc.h"
#include "atimer.h"
#include "data.h"
#include "eval.h"
#include "globals.h"
#include "forms.h"
#include "frame.h"
#include "frame_world.h"
#include "key_input.h"
#include "keyboard.h"
#include "lisp_test_util.h"
#include "lisp_world.h"
#include "rerid.h"
#include "thread.h"
#include "timespec.h"
#include "window.h"

namespace {

TEST(IdleAutoSave, TheWaitGrowsWithTheBufferSize) {
  // With a timeout of 4 the wait is the delay itself: 4 below 51200 bytes,
  // one more from each threshold on.
  struct row {
    ptrdiff_t size;
    intmax_t want;
  } rows[] = {{0, 4},        {51199, 4},     {51200, 5},     {68095, 5},     {68096, 6},    {90624, 7},
              {120832, 8},   {161024, 9},    {214528, 10},   {285952, 11},   {381184, 12},  {508160, 13},
              {677376, 14},  {903168, 15},   {1204223, 15},  {1204224, 16}};
  for (const row &r : rows) EXPECT_EQ(idle_auto_save_wait(r.size, 4), r.want) << r.size;
  // 100 KiB waits 7 quarters of the timeout, truncated.
  EXPECT_EQ(idle_auto_save_wait(100 * 1024, 30), 52);
  EXPECT_EQ(idle_auto_save_wait(0, 30), 30);
  // A huge timeout is capped so that the product cannot overflow.
  intmax_t huge = idle_auto_save_wait(1 << 30, MOST_POSITIVE_FIXNUM);
  EXPECT_GT(huge, MOST_POSITIVE_FIXNUM / 2);
  EXPECT_LE(huge, MOST_POSITIVE_FIXNUM);
}

std::string show(lisp_object obj) {
  lisp_object text = Fprin1_to_string(obj, Qnil, Qnil);
  return std::string(SSDATA(text), size_t(SBYTES(text)));
}

class ReadCharRing : public window_world_test {
 protected:
  static void SetUpTestSuite() {
    ensure_lisp_world();
    ensure_atimer();  // the reader polls the keyboard by a timer signal
    // The fixture lives on the heap, where the collector does not look.
    static bool protected_once;
    if (!protected_once) {
      staticpro(&saved_map);
      staticpro(&saved_help);
      protected_once = true;
    }
  }
  void SetUp() override {
    window_world_test::SetUp();
    load_shipped_lisp({"macroexp", "base", "timers", "commands", "input"});
    saved_batch = noninteractive;
    noninteractive = false;  // events come from the ring alone, never from standard input
    saved_map = Vspecial_event_map;
    saved_help = Vshow_help_function;
    Vspecial_event_map = Fcopy_keymap(Vspecial_event_map);
    Fdiscard_input();
  }
  void TearDown() override {
    noninteractive = saved_batch;
    Vspecial_event_map = saved_map;
    Vshow_help_function = saved_help;
    Vquit_flag = Vinhibit_quit = Vthrow_on_input = Qnil;
    Fdiscard_input();
    window_world_test::TearDown();
  }
  void key(int c) { store_ascii_key(c, selected_frame); }
  // The next event, or nil when none comes within a tenth of a second.
  lisp_object next() {
    struct timespec deadline = timespec_add(current_timespec(), dtotimespec(0.1));
    return read_char(-1, Qnil, Qnil, nullptr, &deadline);
  }
  bool saved_batch;
  static inline lisp_object saved_map, saved_help;
};

TEST_F(ReadCharRing, SpecialEventsRunTheirBindingAndAreNotReturned) {
  eval_text("(progn (setq rc-ran nil)"
            " (define-key special-event-map [115] (lambda () (interactive) (setq rc-ran (cons last-input-event rc-ran)))))",
            true);
  key('s');
  key('x');
  EXPECT_EQ(show(next()), "120");
  EXPECT_EQ(show(eval_text("rc-ran", true)), "(115)");
  EXPECT_EQ(show(Vlast_input_event), "120");
  // A binding that changes the current buffer makes the reader start over (-2).
  eval_text("(define-key special-event-map [98] (lambda () (interactive) (set-buffer (get-buffer-create \" rc-other\"))))",
            true);
  lisp_object before = Fcurrent_buffer();
  key('b');
  EXPECT_EQ(show(next()), "-2");
  Fset_buffer(before);
}

TEST_F(ReadCharRing, HelpEchoIsShownNotReturned) {
  eval_text("(progn (setq rc-shown nil) (defalias 'mouse-fixup-help-message #'identity))", true);
  Vshow_help_function = eval_text("(lambda (h) (setq rc-shown (cons h rc-shown)))", true);
  lisp_object help = eval_text("(propertize \"the tip\" 'help-echo-inhibit-substitution t)", true);
  gen_help_event(help, selected_frame, Qnil, Qnil, 0);
  key('y');
  EXPECT_EQ(show(next()), "121");
  EXPECT_EQ(show(eval_text("(mapcar #'substring-no-properties rc-shown)", true)), "(\"the tip\")");
}

TEST_F(ReadCharRing, ABarClickComesAsThePrefixThenTheClick) {
  for (int kind : {int(tab_bar), int(tool_bar)}) {
    const char *bar = kind == tab_bar ? "tab-bar" : "tool-bar";
    input_event e;
    clear_input_event(&e);
    e.kind = uint16_t(kind);
    e.frame_or_window = selected_frame;
    e.arg = symbol_named("rc-item");
    e.device = Qt;
    kbd_buffer_store_event(&e);
    bool used_menu = false;
    struct timespec deadline = timespec_add(current_timespec(), dtotimespec(0.1));
    lisp_object prefix = read_char(-1, Qnil, Qnil, &used_menu, &deadline);
    EXPECT_EQ(show(prefix), bar);
    // The click follows, its area written as a list.
    ASSERT_TRUE(CONSP(Vunread_command_events));
    lisp_object click = read_char(-1, Qnil, Qnil, &used_menu, &deadline);
    EXPECT_EQ(show(click), "(rc-item (" + show(selected_frame) + " (" + bar + ")))");
    // Both went to the lossage once, prefix first.
    lisp_object keys = Frecent_keys(Qnil);
    ptrdiff_t n = ASIZE(keys);
    ASSERT_GE(n, 2);
    EXPECT_EQ(show(AREF(keys, n - 2)), bar);
    EXPECT_EQ(show(AREF(keys, n - 1)), show(click));
  }
}

TEST_F(ReadCharRing, AMenuBarClickArrivingWhileWaitingIsSplitToo) {
  // A click pushed back while the reader waits (here by a pending call the
  // timer check runs) is read as input: menu-bar first, then the click.
  pending_funcalls = eval_text(
      "(list (list 'set 'unread-command-events (list (list 'mouse-1 (list (selected-window) 'menu-bar"
      " '(3 . 0) 0)))))",
      true);
  struct timespec deadline = timespec_add(current_timespec(), dtotimespec(0.1));
  EXPECT_EQ(show(read_char(1, Qnil, Qnil, nullptr, &deadline)), "menu-bar");
  lisp_object click = read_char(1, Qnil, Qnil, nullptr, &deadline);
  EXPECT_EQ(show(Fcar(click)), "mouse-1");
  EXPECT_EQ(show(Fnth(make_fixnum(1), Fnth(make_fixnum(1), click))), "(menu-bar)");
}

TEST_F(ReadCharRing, AQuitWhileWaitingIsTheQuitCharacter) {
  // Quitting is inhibited, so that only the reader's wait sees quit-flag:
  // it comes back as the quit character, once.
  Vinhibit_quit = Qt;
  Vquit_flag = Qt;
  EXPECT_EQ(show(next()), "7");
  EXPECT_EQ(show(Vquit_flag), "nil");
  EXPECT_FALSE(current_thread->getcjmp_armed);
  // With nothing typed the deadline ends the wait.
  EXPECT_EQ(show(next()), "nil");
}

TEST_F(ReadCharRing, QuitFlagKillReridEndsTheEditor) {
  // What an interrupt leaves when nobody can answer a quit: the waiting reader ends the editor.
  EXPECT_EXIT(
      {
        Vinhibit_quit = Qt;
        Vquit_flag = Qkill_rerid;
        next();
        std::_Exit(9);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST_F(ReadCharRing, ADeadlineIsNotOutlastedByTheIdleAutoSave) {
  // Keys read since the last auto-save make the idle reader wait to
  // auto-save; a read with a deadline still ends at it (a wait for the
  // auto-save would be auto-save-timeout seconds).
  record_auto_save();
  record_char(make_fixnum('k'));
  lisp_object saved_timeout = Vauto_save_timeout;
  Vauto_save_timeout = make_fixnum(3600);
  lisp_object c = next();
  Vauto_save_timeout = saved_timeout;
  EXPECT_EQ(show(c), "nil");
}

TEST_F(ReadCharRing, AutoSavingByCountWaitsForMoreThanTwentyEvents) {
  // auto-save-interval 10 is raised to the minimum of 20; the auto-save
  // (seen by its hook) comes while the reader waits with nothing typed.
  eval_text("(progn (setq rc-saves 0) (setq auto-save-hook (list (lambda () (setq rc-saves (1+ rc-saves))))))",
            true);
  intmax_t saved_interval = auto_save_interval;
  auto_save_interval = 10;
  record_auto_save();
  auto read_keys = [&](int n) {
    for (int i = 0; i < n; i++) {
      key('a');
      read_char(1, Qnil, Qnil, nullptr, nullptr);
    }
  };
  auto wait_idle = [&]() {
    struct timespec deadline = timespec_add(current_timespec(), dtotimespec(0.01));
    read_char(1, Qnil, Qnil, nullptr, &deadline);
    return show(eval_text("rc-saves", true));
  };
  read_keys(20);
  std::string saves = wait_idle();  // 20 since the last: not yet
  read_keys(1);
  saves += wait_idle();  // 21: saved
  saves += wait_idle();  // none since
  auto_save_interval = saved_interval;
  eval_text("(setq auto-save-hook nil)", true);
  EXPECT_EQ(saves, "011");
}

lisp_object throw_quit() { quit_throw_to_read_char(false); }
lisp_object caught(lisp_object err) { return err; }

TEST_F(ReadCharRing, AQuitOutsideTheWaitsIsAnOrdinaryQuit) {
  ASSERT_FALSE(current_thread->getcjmp_armed);
  Vquit_flag = Qt;
  Vunread_command_events = list1(make_fixnum('u'));
  EXPECT_EQ(show(internal_condition_case(throw_quit, Qt, caught)), "(quit)");
  EXPECT_EQ(show(Vquit_flag), "nil");
  EXPECT_EQ(show(Vunread_command_events), "nil");
}

// An interactive main thread gets another thread's signal through its
// input: a daemon waiting in read-event raises it there.
TEST(ThreadSignal, ADaemonWaitingForAnEventGetsAnotherThreadsSignal) {
  run_result r = run_rerid(
      "--fg-daemon --eval '(progn"
      " (make-thread (lambda () (sleep-for 0.05) (thread-signal main-thread (quote arith-error) (list 5))))"
      " (princ (format \"%S\\n\" (condition-case e (read-event) (arith-error (list (quote caught) e))))"
      "        (quote external-debugging-output))"
      " (kill-rerid 0))' </dev/null");
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.out.find("(caught (arith-error 5))\n"), std::string::npos) << r.out;
}

}  // namespace
