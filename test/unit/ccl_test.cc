// The conversion machine from native code: the quit check and its message,
// failure messages that must fit, resumption for room writing each value once,
// and a run suspended inside a call surviving another run.
#include <gtest/gtest.h>

#include <initializer_list>
#include <string>

#include "alloc.h"
#include "ccl.h"
#include "globals.h"
#include "lisp_world.h"
#include "lread.h"

lisp_object Fregister_ccl_program(lisp_object name, lisp_object ccl_prog);

namespace {

constexpr long op(int code, int reg, long operand) { return code | (reg << 5) | (operand << 8); }

lisp_object program(std::initializer_list<long> words) {
  lisp_object v = make_nil_vector(ptrdiff_t(words.size()));
  ptrdiff_t i = 0;
  for (long w : words) ASET(v, i++, make_fixnum(w));
  return v;
}

struct run {
  ccl_program state;
  explicit run(lisp_object prog) {
    ensure_lisp_world();
    memset(static_cast<void *>(&state), 0, sizeof state);
    state.program = Qnil;
    for (ccl_call_frame &f : state.stack) f.program = Qnil;
    EXPECT_TRUE(setup_ccl_program(&state, prog));
  }
  // Runs over INPUT with ROOM elements of output; what was written.
  std::string go(const std::string &input, int room) {
    int src[64], dst[64];
    for (size_t i = 0; i < input.size(); i++) src[i] = (unsigned char)input[i];
    ccl_driver(&state, src, dst, int(input.size()), room, Qnil);
    std::string out;
    for (int i = 0; i < state.produced; i++) out += char(dst[i]);
    return out;
  }
};

TEST(Ccl, QuitStopsALoopWithItsMessage) {
  ensure_lisp_world();
  lisp_object loop = program({1, 0, op(4, 0, -1)});
  for (bool silent : {false, true}) {
    run r(loop);
    r.state.silent_quit = silent;
    Vquit_flag = Qt;
    std::string out = r.go("", 64);
    Vquit_flag = Qnil;
    EXPECT_EQ(r.state.status, ccl_quit);
    EXPECT_EQ(out, silent ? "" : "\nCCL: Quitted.");
    EXPECT_EQ(r.state.pc, 2);
  }
  // With quitting inhibited the request waits.
  run r(program({1, 0, op(20, 0, 'a'), 22}));
  Vquit_flag = Qt;
  Vinhibit_quit = Qt;
  EXPECT_EQ(r.go("", 64), "a");
  Vinhibit_quit = Qnil;
  Vquit_flag = Qnil;
  EXPECT_EQ(r.state.status, ccl_done);
}

TEST(Ccl, FailureMessageOnlyWhenItFits) {
  ensure_lisp_world();
  const std::string message = "\nCCL: Invalid command 4 (ccl_code = 6404) at 3.";
  struct {
    int room;
    std::string want;
  } rows[] = {{64, "a" + message}, {int(message.size()) + 1, "a" + message}, {int(message.size()), "a"}, {1, "a"}};
  for (auto &row : rows) {
    run r(program({1, 0, op(20, 0, 'a'), op(4, 0, 100), 22}));
    EXPECT_EQ(r.go("xyz", row.room), row.want) << row.room;
    EXPECT_EQ(r.state.status, ccl_bad_instruction);
    EXPECT_EQ(r.state.consumed, 3);  // an invalid instruction with output consumes the rest
  }
}

TEST(Ccl, ResumptionWritesEachValueOnce) {
  ensure_lisp_world();
  // A constant, a three-element string that needs its whole room, a constant.
  run r(program({1, 0, op(20, 0, 'a'), op(10, 0, 2), 3, ('x' << 16) | ('y' << 8) | 'z', op(20, 0, 'b'), 22}));
  std::string out;
  for (int i = 0; i < 20; i++) {
    out += r.go("", i < 2 ? 1 : 3);
    if (r.state.status == ccl_done) break;
    EXPECT_EQ(r.state.status, ccl_need_room);
  }
  EXPECT_EQ(out, "axyzb");
  // A read without input stops; more input resumes the same read.
  run copy(program({1, 5, op(12, 0, 0), op(7, 0, -1), op(12, 0, -2), 22}));
  std::string got = copy.go("ab", 8);
  EXPECT_EQ(copy.state.status, ccl_need_source);
  got += copy.go("cd", 8);
  copy.state.at_last_block = true;
  got += copy.go("", 8);
  EXPECT_EQ(got, "abcd");
  EXPECT_EQ(copy.state.status, ccl_done);
}

TEST(Ccl, SuspendedCallSurvivesAnotherRun) {
  ensure_lisp_world();
  // The subprogram reads a byte and writes it; the caller writes Z after it.
  lisp_object sub = program({1, 0, op(12, 0, 0), op(6, 0, 0), 22});
  long idx = XFIXNUM(Fregister_ccl_program(intern("ccl-unit-sub"), sub));
  lisp_object main = program({1, 0, op(19, 0, idx), op(20, 0, 'Z'), 22});
  run first(main), second(program({1, 0, op(19, 0, idx), 22}));
  EXPECT_EQ(first.go("", 8), "");
  EXPECT_EQ(first.state.status, ccl_need_source);
  EXPECT_EQ(first.state.call_depth, 1);
  EXPECT_EQ(second.go("q", 8), "q");
  EXPECT_EQ(first.go("x", 8), "xZ");
  EXPECT_EQ(first.state.status, ccl_done);
}

}  // namespace
