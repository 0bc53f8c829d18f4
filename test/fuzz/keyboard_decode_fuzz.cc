// libFuzzer target for assembling a text terminal's bytes into characters:
// the first byte picks the meta mode and the coding system, the rest are
// fed one at a time as the reader feeds them.  Every result must be a
// character code with at most the meta bit, and no more bytes than the most
// may ever be held.  `make check' runs it for a few seconds (`make fuzz-run').
#include <cstdint>
#include <cstdlib>

#include "alloc.h"
#include "coding.h"
#include "eval.h"
#include "keyboard.h"
#include "lread.h"
#include "rerid.h"

static const char *const definitions[] = {
    "(define-coding-system-internal 'fz-u8 ?u 'utf-8 '(unicode) nil nil nil nil nil nil nil nil nil nil)",
    "(define-coding-system-internal 'fz-raw ?r 'raw-text nil nil nil nil nil nil nil nil nil nil)",
    "(define-coding-system-internal 'fz-u16 ?u 'utf-16 '(unicode) nil nil nil nil nil nil nil nil nil nil 'big)",
};
static const char *const names[] = {"fz-u8", "fz-raw", "fz-u16"};

static void define_all() {
  for (const char *text : definitions) Feval(XCAR(Fread_from_string(build_string(text), Qnil, Qnil)), Qt);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static bool ready = (init_lisp_undumped(), Vpurify_flag = Qnil, define_all(), true);
  (void)ready;
  if (size == 0) return 0;
  int meta_mode = data[0] & 3;
  coding_system c{};
  setup_coding_system(intern(names[(data[0] >> 2) % 3]), &c);
  lisp_object events[TTY_DECODE_MAX_EVENTS];
  int n = 0;
  for (size_t k = 1; k < size; k++) {
    events[n++] = make_fixnum(data[k]);
    int held;
    if (!tty_decode_keystrokes(&c, meta_mode, events, &n, &held)) {
      if (n >= TTY_DECODE_MAX_EVENTS) std::abort();
      continue;
    }
    if (n < 0 || held < 0 || n + held > TTY_DECODE_MAX_EVENTS) std::abort();
    for (int i = 0; i < n; i++) {
      intmax_t e = XFIXNUM(events[i]);
      if ((e & ~intmax_t(meta_modifier)) > MAX_CHAR || e < 0) std::abort();
    }
    for (int i = 0; i < held; i++) events[i] = events[n + i];
    n = held;
  }
  return 0;
}
