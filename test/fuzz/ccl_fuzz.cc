// libFuzzer target for the conversion machine: random program vectors with a
// valid header run by `ccl-execute-on-string' over random strings, unibyte and
// multibyte, with and without CONTINUE.  The machine has no instruction limit,
// so an interval timer requests a quit after a bounded time; every run must
// end, and under ASan no word outside the program may be read.  `make check'
// runs it for a few seconds (`make fuzz-run'); run it as read_fuzz.cc says, with ccl_fuzz.
#include <sys/time.h>

#include <csignal>
#include <cstdint>
#include <cstring>

#include "alloc.h"
#include "ccl.h"
#include "eval.h"
#include "globals.h"
#include "lread.h"
#include "rerid.h"

static const uint8_t *input;
static size_t input_size;

static void request_quit(int) { Vquit_flag = Qt; }

static void arm(long usec) {
  itimerval t{};
  t.it_value.tv_usec = usec;
  setitimer(ITIMER_REAL, &t, nullptr);
}

// Layout: flags byte, word count, words (4 bytes each, opcode-heavy), then the text.
static lisp_object run(lisp_object) {
  int flags = input[0];
  size_t nwords = 3 + input[1] % 61, pos = 2;
  lisp_object prog = make_nil_vector(ptrdiff_t(nwords));
  ASET(prog, 0, make_fixnum(flags & 3));
  for (size_t i = 2; i < nwords; i++) {
    uint32_t w = 0;
    for (int k = 0; k < 4; k++) w = (w << 8) | (pos < input_size ? input[pos++] : 0);
    // Mostly small operands, so that jumps land inside the vector now and then.
    int32_t word = (w & 0x80000000u) ? int32_t(w << 4) >> 4 : int32_t(w & 0x1F) | int32_t((w >> 5) & 0x3FF) << 5;
    if (w & 0x40000000u) word = int32_t(int8_t(w >> 16)) << 8 | int32_t(w & 0xFF);
    ASET(prog, ptrdiff_t(i), make_fixnum(word));
  }
  ASET(prog, 1, make_fixnum(2 + (pos < input_size ? input[pos] : 0) % (nwords - 2)));
  lisp_object text = make_unibyte_string(reinterpret_cast<const char *>(input + pos), ptrdiff_t(input_size - pos));
  if (flags & 4) text = Fstring_to_multibyte(text);
  lisp_object status = make_vector(9, Qnil);
  Fccl_execute_on_string(prog, status, text, (flags & 8) ? Qt : Qnil, (flags & 16) ? Qt : Qnil);
  if (flags & 8) Fccl_execute_on_string(prog, status, text, Qnil, (flags & 16) ? Qt : Qnil);
  lisp_object regs = make_vector(8, make_fixnum(flags));
  Fccl_execute(prog, regs);
  return Qnil;
}

static lisp_object ignore_error(lisp_object) { return Qnil; }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static bool ready = (init_lisp_undumped(), Vpurify_flag = Qnil, signal(SIGALRM, request_quit), true);
  (void)ready;
  if (size < 2) return 0;
  input = data;
  input_size = size;
  Vinhibit_quit = Qnil;
  arm(20000);
  internal_condition_case_1(run, Qnil, Qt, ignore_error);
  arm(0);
  Vquit_flag = Qnil;
  static unsigned inputs;
  if (++inputs % 64 == 0) garbage_collect();
  return 0;
}
