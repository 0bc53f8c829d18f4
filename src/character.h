// The internal multibyte text representation: encoding and decoding of
// characters, validity checks, counting and conversions between unibyte and
// multibyte text.
#pragma once

#include "object.h"

// Store the characters and bytes BYTES..BYTES+NBYTES would have as multibyte
// text (invalid sequences counting as raw bytes).
void parse_str_as_multibyte(const unsigned char *str, ptrdiff_t len, ptrdiff_t *nchars, ptrdiff_t *nbytes);
