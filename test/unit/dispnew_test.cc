// Screen update's waits and bells as their callers see them: sit_for's
// timeouts and early returns, and where the bell goes in batch mode, inside a
// keyboard macro and otherwise.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>

#include "alloc.h"
#include "dispnew.h"
#include "forms.h"
#include "lisp_test_util.h"
#include "lisp_world.h"
#include "rerid.h"

namespace {

// Times sit_for and checks what it returns, then checks whether ringing the bell prints, signals
// an error or does neither. The tests change two globals, noninteractive and Vexecuting_kbd_macro;
// the fixture saves both before each test and puts them back afterwards, so no setting reaches the
// next test. Bell cases go through ring, which turns output and error into two strings to compare
// with a table.
class Dispnew : public ::testing::Test {
 protected:
  void SetUp() override {
    ensure_lisp_world();
    saved_batch = noninteractive;
    saved_macro = Vexecuting_kbd_macro;
  }
  void TearDown() override {
    noninteractive = saved_batch;
    Vexecuting_kbd_macro = saved_macro;
  }
  bool saved_batch;
  lisp_object saved_macro;
};

// The steady clock doesn't jump when the system time is set, so the bounds below hold.
double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// What BODY printed on standard output, and the error it signalled (nil: none).
struct bell_outcome {
  std::string out;
  std::string error;
};
bell_outcome ring(const std::function<void()> &body) {
  testing::internal::CaptureStdout();
  // error_from hands a signalled error back as a value, so control returns here and the capture
  // begun above is ended.
  lisp_object err = error_from(body);
  return {testing::internal::GetCapturedStdout(), repr(err)};
}

TEST_F(Dispnew, SitForTimeoutsThatAskForNoWait) {
  struct timeout_case {
    const char *timeout, *result;
  } cases[] = {
      {"0", "t"},
      {"-1", "t"},
      {"0.0", "t"},
      {"-2.5", "t"},
      {"(- (expt 2 70))", "t"},  // a bignum below the range still means no wait
      {"'soon", "error (wrong-type-argument numberp soon)"},
      {"\"1\"", "error (wrong-type-argument numberp \"1\")"},
  };
  auto start = std::chrono::steady_clock::now();
  for (const auto &c : cases) {
    // Evaluated outside error_from, so only an error from sit_for itself counts as the result.
    lisp_object timeout = eval_text(c.timeout, true);
    lisp_object value = Qnil;
    lisp_object err = error_from([&] { value = sit_for(timeout, false, 0); });
    EXPECT_EQ(NILP(err) ? repr(value) : "error " + repr(err), c.result) << c.timeout;
  }
  // One bound covers the whole table: a single case that waited a second would break it.
  EXPECT_LT(seconds_since(start), 1.0);
}

TEST_F(Dispnew, SitForWaitsTheWholeTimeout) {
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(sit_for(make_float(0.2), false, 0), Qt);
  // Only a lower bound, since a busy machine may wake late.
  EXPECT_GE(seconds_since(start), 0.2);
  start = std::chrono::steady_clock::now();
  EXPECT_EQ(sit_for(make_fixnum(1), true, 0), Qt);
  EXPECT_GE(seconds_since(start), 1.0);
}

TEST_F(Dispnew, SitForReturnsAtOnceWhileAMacroRuns) {
  Vexecuting_kbd_macro = build_string("abc");
  auto start = std::chrono::steady_clock::now();
  // The result nil tells this early return from a wait that ran out, which gives t. Five seconds
  // against a bound of one leaves room for a slow machine.
  EXPECT_EQ(sit_for(make_fixnum(5), true, 0), Qnil);
  EXPECT_LT(seconds_since(start), 1.0);
}

TEST_F(Dispnew, TheBellInBatchModeInsideAMacroAndOtherwise) {
  const char *macro_error = "(user-error \"Keyboard macro terminated by a command ringing the bell\")";
  // Batch mode wins over a macro: with both set the bell is still printed and nothing is
  // signalled.
  struct bell_case {
    bool batch, macro;
    std::function<void()> body;
    const char *what;
    bell_outcome expected;
  } cases[] = {
      {true, false, [] { bitch_at_user(); }, "bitch_at_user in batch", {"\a", "nil"}},
      {true, true, [] { bitch_at_user(); }, "bitch_at_user in batch in a macro", {"\a", "nil"}},
      {true, true, [] { Fding(Qt); }, "ding t in batch", {"\a", "nil"}},
      {false, true, [] { bitch_at_user(); }, "bitch_at_user in a macro", {"", macro_error}},
      {false, true, [] { Fding(Qnil); }, "ding nil in a macro", {"", macro_error}},
      {false, true, [] { Fding(Qt); }, "ding t in a macro", {"", "nil"}},
      {false, false, [] { bitch_at_user(); }, "bitch_at_user on a terminal with no bell", {"", "nil"}},
  };
  for (const auto &c : cases) {
    noninteractive = c.batch;
    // Both globals are set afresh for each row, so the order of rows doesn't matter.
    Vexecuting_kbd_macro = c.macro ? build_string("abc") : Qnil;
    bell_outcome got = ring(c.body);
    EXPECT_EQ(got.out, c.expected.out) << c.what;
    EXPECT_EQ(got.error, c.expected.error) << c.what;
  }
}

}  // namespace
