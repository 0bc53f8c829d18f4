// Running the conversion drivers from native code: set-up records, decoding
// into native memory (one block or the whole text), encoding a string, and
// iconv(3) as the yardstick.
#pragma once

#include <string>
#include <vector>

#include "character.h"
#include "coding.h"

using bytes = std::string;

coding_system setup(const char *name);
std::string name_of_id(intptr_t id);
// The characters of NBYTES bytes of internal text; a malformed sequence fails the test.
std::vector<int> chars_of(const unsigned char *p, intptr_t nbytes);

struct decoded {
  std::vector<int> chars;
  int result;
  bytes carryover;
  intptr_t charbuf_size;
};

// Decodes SRC with C into native memory; LAST marks the text's end.
decoded decode_native(coding_system &c, const bytes &src, bool last, bool src_multibyte = false);
std::vector<int> decode_whole(const char *name, const bytes &src, bool src_multibyte = false);
// Decoding SRC in blocks of K bytes, each led by the carryover of the one before.
std::vector<int> decode_in_blocks(const char *name, const bytes &src, size_t k);

constexpr int R(int b) { return BYTE8_OFFSET + b; }  // the raw-byte character of B

// A multibyte string of the characters CHARS.
lisp_object string_of(const std::vector<int> &chars);
bytes encode_to_bytes(const char *name, lisp_object string);
// CHARS in iconv's encoding TO; a character it cannot convert fails the test.
bytes iconv_bytes(const char *to, const std::vector<int> &chars);
