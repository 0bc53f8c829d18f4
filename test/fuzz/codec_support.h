// Shared by the codec fuzz targets: the entry's body, the check that a
// multibyte string is valid internal text, and decoding a source in two
// blocks with the first block's carryover in front of the second.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "alloc.h"
#include "character.h"
#include "coding.h"
#include "eval.h"
#include "rerid.h"

// The whole of a multibyte string is valid internal text of its length.
inline void check_internal(lisp_object s) {
  if (!STRINGP(s) || !STRING_MULTIBYTE(s)) return;
  const unsigned char *p = SDATA(s), *end = p + SBYTES(s);
  intptr_t chars = 0;
  while (p < end) {
    int len = multibyte_length(p, end, true, true);
    if (len == 0) std::abort();
    p += len;
    chars++;
  }
  if (chars != SCHARS(s)) std::abort();
}

// Decodes SIZE bytes at INPUT with CS cut at CUT: the first block, then its
// carryover joined to (at most 4096 bytes of) the rest as the last block.
inline void decode_in_two_blocks(lisp_object cs, const uint8_t *input, size_t size, size_t cut) {
  coding_system c;
  std::memset(&c, 0, sizeof c);
  setup_coding_system(cs, &c);
  c.destination_data = static_cast<unsigned char *>(xmalloc(1));
  c.destination_bytes = 1;
  c.source_object = Qnil;
  c.source_data = input;
  c.source_bytes = c.source_chars = intptr_t(cut);
  decode_coding_object(&c, Qnil, 0, 0, intptr_t(cut), intptr_t(cut), Qnil);
  xfree(c.destination_data);
  unsigned char joined[64 + 4096];
  size_t rest = size - cut < 4096 ? size - cut : 4096;
  std::memcpy(joined, c.carryover, size_t(c.carryover_bytes));
  std::memcpy(joined + c.carryover_bytes, input + cut, rest);
  c.mode |= last_block;
  c.destination_data = static_cast<unsigned char *>(xmalloc(1));
  c.destination_bytes = 1;
  c.source_data = joined;
  intptr_t n = intptr_t(c.carryover_bytes + rest);
  decode_coding_object(&c, Qnil, 0, 0, n, n, Qnil);
  xfree(c.destination_data);
}

// The input of the current run: its first byte chooses, the rest is the text.
inline const uint8_t *input;
inline size_t input_size;
inline int choice;

inline lisp_object ignore_codec_error(lisp_object) { return Qnil; }

// The entry's body: the world made once with DEFINE_ALL, then RUN on DATA
// under a handler that ignores Lisp errors, and a collection every 64 inputs.
inline int run_codec_input(const uint8_t *data, size_t size, void (*define_all)(), lisp_object (*run)(lisp_object)) {
  static bool ready = (init_lisp_undumped(), Vpurify_flag = Qnil, define_all(), true);
  (void)ready;
  if (size == 0) return 0;
  choice = data[0];
  input = data + 1;
  input_size = size - 1;
  internal_condition_case_1(run, Qnil, Qt, ignore_codec_error);
  static unsigned inputs;
  if (++inputs % 64 == 0) garbage_collect();
  return 0;
}
