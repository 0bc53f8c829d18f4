// The echo area's buffers and their wrapper, the message hooks, safe calls
// and what the log keeps of the display's state.
#include <gtest/gtest.h>

#include <string>

#include "alloc.h"
#include "buffer.h"
#include "data.h"
#include "dispnew.h"
#include "editfns.h"
#include "eval.h"
#include "frame.h"
#include "frame_world.h"
#include "insdel.h"
#include "lisp_test_util.h"
#include "lisp_world.h"
#include "lread.h"
#include "message.h"
#include "rerid.h"
#include "terminal.h"
#include "tty_frames.h"
#include "window.h"
#include "xdisp.h"

namespace {

lisp_object eval_text(const char *text) { return Feval(Fcar(Fread_from_string(build_string(text), Qnil, Qnil)), Qt); }

std::string log_text() {
  lisp_object log = Fget_buffer(build_string("*Messages*"));
  if (NILP(log)) return "";
  buffer *old = current_buffer;
  set_buffer_internal_1(XBUFFER(log));
  lisp_object text = make_buffer_string(BEG, Z, false);
  set_buffer_internal_1(old);
  return std::string(SSDATA(text), SBYTES(text));
}

void kill_log() {
  lisp_object log = Fget_buffer(build_string("*Messages*"));
  if (!NILP(log)) Fkill_buffer(log);
}

class EchoArea : public window_world_test {
 protected:
  static void SetUpTestSuite() {
    window_world_test::SetUpTestSuite();
    init_xdisp_messages();
  }
  void SetUp() override {
    window_world_test::SetUp();
    ensure_echo_area_buffers();
    for (int i = 0; i < 2; i++) {
      set_echo_area_buffer_slot(i, Qnil);
      fill(echo_area_buffer_of(i), i == 0 ? "zero" : "one");
    }
    kill_log();
  }
  void TearDown() override {
    Fset(intern("set-message-function"), Qnil);
    Fset(intern("clear-message-function"), Qnil);
    set_echo_area_buffer_slot(0, Qnil);
    set_echo_area_buffer_slot(1, Qnil);
    if (frames) {
      Fselect_window(saved_window, Qt);
      delete frames;
    }
    window_world_test::TearDown();
  }
  static void fill(lisp_object buffer, const char *text) {
    struct buffer *old = current_buffer;
    set_buffer_internal_1(XBUFFER(buffer));
    del_range(BEG, Z);
    insert_string(text);
    set_buffer_internal_1(old);
  }
  // What the wrapper's function saw: the buffer current and its text.
  static lisp_object seen_buffer;
  static std::string seen_text;
  static bool look(intptr_t, lisp_object) {
    seen_buffer = make_lisp_buffer(current_buffer);
    lisp_object text = make_buffer_string(BEG, Z, false);
    seen_text.assign(SSDATA(text), SBYTES(text));
    return true;
  }
  static bool fail(intptr_t, lisp_object) {
    insert_string("partial");
    Vdeactivate_mark = intern("changed-inside");
    windows_or_buffers_changed = 99;
    error("inside the echo area");
  }
  // Make a frame on a text terminal (a pty) selected, as an interactive
  // session has: messages are shown in its mini-window.
  void interactive_frame() {
    frames = new tty_frames;
    frame *f = frames->open("tmux-256color", 80, 25);
    ASSERT_NE(f, nullptr);
    adjust_frame_glyphs(f);
    do_switch_frame(make_lisp_frame(f), false, false, Qt);
  }
  tty_frames *frames = nullptr;
};
lisp_object EchoArea::seen_buffer;
std::string EchoArea::seen_text;

TEST_F(EchoArea, SlotChoice) {
  lisp_object e0 = echo_area_buffer_of(0), e1 = echo_area_buffer_of(1);
  // Each row: slots 0 and 1 before, the selector, the buffer used, its text
  // then, and slot 0 and 1 afterwards.
  struct row {
    lisp_object slot0, slot1;
    int which;
    lisp_object used;
    const char *text;
    lisp_object after0, after1;
  } rows[] = {
      {Qnil, Qnil, 0, e0, "", e0, Qnil},    // an empty slot is filled and cleared
      {Qnil, e0, 0, e1, "", e1, e0},        // sparing the one displayed last
      {e0, Qnil, 0, e0, "zero", e0, Qnil},  // a filled slot keeps its text
      {e1, e1, 0, e1, "one", e1, e1},
      {Qnil, Qnil, 1, e1, "", Qnil, e1},
      {Qnil, e1, 1, e1, "one", Qnil, e1},
      {Qnil, Qnil, -1, e0, "", e0, Qnil},
      {e0, Qnil, -1, e0, "", e0, Qnil},  // a fresh message always starts empty
      {e0, e0, -1, e1, "", e1, e0},      // and never in the buffer displayed last
      {e1, e0, -1, e1, "", e1, e0},
  };
  for (const row &r : rows) {
    SCOPED_TRACE(&r - rows);
    fill(e0, "zero");
    fill(e1, "one");
    set_echo_area_buffer_slot(0, r.slot0);
    set_echo_area_buffer_slot(1, r.slot1);
    struct buffer *before = current_buffer;
    EXPECT_TRUE(with_echo_area_buffer(nullptr, r.which, look, 0, Qnil));
    EXPECT_TRUE(EQ(seen_buffer, r.used));
    EXPECT_EQ(seen_text, r.text);
    EXPECT_TRUE(EQ(echo_area_buffer_slot(0), r.after0));
    EXPECT_TRUE(EQ(echo_area_buffer_slot(1), r.after1));
    EXPECT_EQ(current_buffer, before);
  }
}

TEST_F(EchoArea, EverythingRestoredWhenTheFunctionSignals) {
  lisp_object window = selected_window;
  struct window *w = XWINDOW(window);
  lisp_object shown = w->contents;
  struct buffer *b = XBUFFER(shown);
  set_buffer_internal_1(b);
  insert_string("some text to have positions in");
  set_marker_both(w->point_marker, shown, 5, 5);
  set_marker_both(w->old_point_marker, shown, 7, 7);
  set_marker_both(w->start_marker, shown, 3, 3);
  Vdeactivate_mark = intern("before");
  windows_or_buffers_changed = 0;
  lisp_object err = error_from([&] { with_echo_area_buffer(w, -1, fail, 0, Qnil); });
  EXPECT_FALSE(NILP(err));
  EXPECT_EQ(current_buffer, b);
  EXPECT_TRUE(EQ(Vdeactivate_mark, intern("before")));
  EXPECT_EQ(windows_or_buffers_changed, 0);
  EXPECT_TRUE(EQ(w->contents, shown));
  EXPECT_EQ(marker_position(w->point_marker), 5);
  EXPECT_EQ(marker_position(w->old_point_marker), 7);
  EXPECT_EQ(marker_position(w->start_marker), 3);
  // The echo buffer holds what was written before the error, with undo off.
  set_buffer_internal_1(XBUFFER(echo_area_buffer_slot(0)));
  EXPECT_EQ(std::string(SSDATA(make_buffer_string(BEG, Z, false))), "partial");
  EXPECT_TRUE(EQ(BVAR(current_buffer, undo_list), Qt));
  set_buffer_internal_1(b);
  del_range(BEG, Z);
}

TEST_F(EchoArea, KilledBufferRemade) {
  lisp_object old = echo_area_buffer_of(0);
  set_echo_area_buffer_slot(0, old);
  set_echo_area_buffer_slot(1, old);
  Fkill_buffer(old);
  ensure_echo_area_buffers();
  lisp_object made = echo_area_buffer_of(0);
  EXPECT_FALSE(EQ(made, old));
  EXPECT_TRUE(BUFFER_LIVE_P(XBUFFER(made)));
  EXPECT_EQ(std::string(SSDATA(BVAR(XBUFFER(made), name))), " *Echo Area 0*");
  EXPECT_TRUE(EQ(echo_area_buffer_slot(0), made));
  EXPECT_TRUE(EQ(echo_area_buffer_slot(1), made));
}

TEST_F(EchoArea, CurrentMessageAndTruncation) {
  set_echo_area_buffer_slot(0, echo_area_buffer_of(1));
  EXPECT_EQ(repr(current_message()), "\"one\"");
  fill(echo_area_buffer_of(1), "");
  EXPECT_TRUE(NILP(current_message()));
  EXPECT_TRUE(NILP(echo_area_buffer_slot(0)));  // an empty message is no message
}

TEST_F(EchoArea, SetMessageFunction) {
  interactive_frame();
  bool saved = noninteractive;
  noninteractive = false;
  // Each row: the function's body, the message shown, and whether the log gained an error line.
  struct row {
    const char *function;
    const char *shown;
    bool error_logged;
  } rows[] = {
      {"(lambda (m) (concat \"<\" m \">\"))", "\"<hello>\"", false},
      {"(lambda (m) nil)", "\"hello\"", false},
      {"(lambda (m) t)", "nil", false},
      {"(lambda (m) (error \"hook broke\"))", "\"hello\"", true},
  };
  for (const row &r : rows) {
    SCOPED_TRACE(r.function);
    kill_log();
    clear_message(true, true);
    Fset(intern("set-message-function"), eval_text(r.function));
    message3(build_string("hello"));
    EXPECT_EQ(repr(current_message()), r.shown);
    std::string log = log_text();
    EXPECT_EQ(log.find("hello\n"), 0u) << log;
    EXPECT_EQ(log.find("Error during redisplay: ") != std::string::npos, r.error_logged) << log;
  }
  // Messages alternate between the two buffers once one has been displayed.
  Fset(intern("set-message-function"), Qnil);
  message3_nolog(build_string("first"));
  lisp_object first = echo_area_buffer_slot(0);
  set_echo_area_buffer_slot(1, first);
  message3_nolog(build_string("second"));
  EXPECT_FALSE(EQ(echo_area_buffer_slot(0), first));
  EXPECT_EQ(repr(current_message()), "\"second\"");
  set_echo_area_buffer_slot(0, first);
  EXPECT_EQ(repr(current_message()), "\"first\"");  // the one displayed last is intact
  // inhibit-message keeps a message out of the echo area, which keeps what
  // it showed, but not out of the log.
  specbind(intern("inhibit-message"), Qt);
  message3(build_string("quiet"));
  unbind_to(specpdl_depth() - 1, Qnil);
  EXPECT_EQ(repr(current_message()), "\"first\"");
  EXPECT_NE(log_text().find("quiet\n"), std::string::npos);
  noninteractive = saved;
}

TEST_F(EchoArea, ClearMessageFunction) {
  struct row {
    const char *function;
    bool kept;
  } rows[] = {
      {"(lambda () 'dont-clear-message)", true},
      {"(lambda () nil)", false},
      {"(lambda () (error \"clear broke\"))", false},
  };
  for (const row &r : rows) {
    SCOPED_TRACE(r.function);
    set_echo_area_buffer_slot(0, echo_area_buffer_of(0));
    Fset(intern("clear-message-function"), eval_text(r.function));
    clear_message(true, false);
    EXPECT_EQ(!NILP(echo_area_buffer_slot(0)), r.kept);
  }
}

TEST_F(EchoArea, LogLeavesTheChangeCodeAndCountsArguments) {
  windows_or_buffers_changed = 0;
  // The log is shown in no window: logging changes no cause code.
  add_to_log("100%% of %S and %s", build_string("a"), build_string("b"));
  EXPECT_EQ(windows_or_buffers_changed, 0);
  add_to_log("only %% here");
  EXPECT_EQ(log_text(), "100% of \"a\" and b\nonly % here\n");
}

TEST_F(EchoArea, MessageStack) {
  set_echo_area_buffer_slot(0, echo_area_buffer_of(0));
  EXPECT_TRUE(push_message());
  set_echo_area_buffer_slot(0, Qnil);
  EXPECT_FALSE(push_message());
  pop_message_unwind();
  pop_message_unwind();
  check_message_stack();  // empty again: no abort
  push_message();
  clear_message_stack();
  check_message_stack();
}

TEST_F(EchoArea, CollectionMessages) {
  interactive_frame();
  bool saved = noninteractive;
  noninteractive = false;
  specbind(intern("garbage-collection-messages"), Qt);
  // No message before: the collection's own text stays, unlogged.
  clear_message(true, true);
  garbage_collect();
  EXPECT_EQ(repr(current_message()), "\"Garbage collecting...done\"");
  // A message before comes back afterwards.
  message3_nolog(build_string("editing"));
  garbage_collect();
  EXPECT_EQ(repr(current_message()), "\"editing\"");
  EXPECT_EQ(log_text().find("Garbage collecting"), std::string::npos);
  // Without the variable the message is left alone; the stack is empty either way.
  specbind(intern("garbage-collection-messages"), Qnil);
  clear_message(true, true);
  garbage_collect();
  EXPECT_TRUE(NILP(current_message()));
  unbind_to(specpdl_depth() - 2, Qnil);
  check_message_stack();
  noninteractive = saved;
}

class SafeCalls : public EchoArea {};

lisp_object safe_subr(lisp_object form) { return dsafe_eval(form); }
TEST_SUBR(Sxdisp_test_safe, 1, safe_subr);

TEST_F(SafeCalls, ErrorsLoggedThrowsPassQuitHeld) {
  Fdefalias(intern("xdisp-test--safe"), subr_object(Sxdisp_test_safe), Qnil);
  // Each row: the form, its value through the safe call, and whether one log line was added.
  struct row {
    const char *form;
    const char *value;
    bool logged;
  } rows[] = {
      {"(+ 1 2)", "3", false},
      {"(error \"plain\")", "nil", true},
      {"(signal 'wrong-type-argument '(x))", "nil", true},
      {"(signal 'quit nil)", "nil", true},
      {"(list inhibit-redisplay inhibit-quit)", "(t t)", false},
  };
  for (const row &r : rows) {
    SCOPED_TRACE(r.form);
    kill_log();
    lisp_object form = Fcar(Fread_from_string(build_string(r.form), Qnil, Qnil));
    EXPECT_EQ(repr(dsafe_eval(form)), r.value);
    std::string log = log_text();
    EXPECT_EQ(log.empty(), !r.logged) << log;
    if (r.logged) {
      EXPECT_EQ(log.find("Error during redisplay: (eval "), 0u) << log;
      EXPECT_EQ(log.find('\n'), log.size() - 1) << log;
    }
  }
  // A throw to a catch outside is not intercepted.
  EXPECT_EQ(repr(eval_text("(catch 'out (progn (xdisp-test--safe '(throw 'out 7)) 'caught))")), "7");
  // With evaluation inhibited nothing runs.
  specbind(intern("inhibit-eval-during-redisplay"), Qt);
  EXPECT_TRUE(NILP(dsafe_eval(eval_text("'(setq xdisp-test--ran t)"))));
  unbind_to(specpdl_depth() - 1, Qnil);
  EXPECT_TRUE(NILP(Fboundp(intern("xdisp-test--ran"))));
  // A quit requested inside is held back until the call returns.
  lisp_object value = dsafe_eval(eval_text("'(progn (setq quit-flag t) 'went-on)"));
  EXPECT_EQ(repr(value), "went-on");
  EXPECT_FALSE(NILP(Vquit_flag));
  Vquit_flag = Qnil;
}

TEST_F(SafeCalls, MutedDebuggerRunsBeforeTheLog) {
  eval_text("(fset 'debug-early--muted (lambda (err) (setq xdisp-test--muted (list err (get-buffer \"*Messages*\")))))");
  specbind(intern("backtrace-on-redisplay-error"), Qt);
  EXPECT_TRUE(NILP(dsafe_call1(intern("car"), make_fixnum(1))));
  unbind_to(specpdl_depth() - 1, Qnil);
  EXPECT_EQ(repr(Fsymbol_value(intern("xdisp-test--muted"))), "((wrong-type-argument listp 1) nil)");
  EXPECT_EQ(log_text(), "Error during redisplay: (car 1) signaled (wrong-type-argument listp 1)\n");
}

}  // namespace
