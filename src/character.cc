// The internal multibyte text representation.

#include "character.h"

// Length of the valid sequence at P (strict: raw-byte pairs are not valid), or 0.
static int strict_sequence_length(const unsigned char *p, const unsigned char *end) {
  unsigned char c = p[0];
  if (c < 0x80) return 1;
  auto trail = [&](int k) { return p + k < end && (p[k] & 0xC0) == 0x80; };
  if (c >= 0xC2 && c <= 0xDF) return trail(1) ? 2 : 0;
  if (c >= 0xE0 && c <= 0xEF) return trail(1) && trail(2) && (c != 0xE0 || p[1] >= 0xA0) ? 3 : 0;
  if (c >= 0xF0 && c <= 0xF7) return trail(1) && trail(2) && trail(3) && (c != 0xF0 || p[1] >= 0x90) ? 4 : 0;
  if (c == 0xF8 && p + 4 < end && p[1] >= 0x88 && p[1] <= 0x8F && trail(2) && trail(3) && trail(4))
    return (p[1] == 0x8F && p[2] == 0xBF && p[3] == 0xBF && p[4] > 0xBF) ? 0 : 5;
  return 0;
}

void parse_str_as_multibyte(const unsigned char *str, ptrdiff_t len, ptrdiff_t *nchars, ptrdiff_t *nbytes) {
  const unsigned char *end = str + len;
  ptrdiff_t chars = 0, bytes = 0;
  while (str < end) {
    int n = strict_sequence_length(str, end);
    if (n) {
      str += n;
      bytes += n;
    } else {
      str++;
      bytes += 2;  // a raw byte takes two bytes in multibyte text
    }
    chars++;
  }
  *nchars = chars;
  *nbytes = bytes;
}
