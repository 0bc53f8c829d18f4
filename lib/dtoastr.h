// The shortest "%g" text of a double that reads back as the same double,
// trying precisions 15, 16 and 17 (from 1 for subnormals and zero).
#ifndef RERID_LIB_DTOASTR_H
#define RERID_LIB_DTOASTR_H

#include <cstddef>

enum {
  DTOASTR_LEFT_JUSTIFY = 1,    // "-"
  DTOASTR_ALWAYS_SIGNED = 2,   // "+"
  DTOASTR_SPACE_POSITIVE = 4,  // " "
  DTOASTR_ZERO_PAD = 8,        // "0"
  DTOASTR_UPPER_CASE = 16      // "G" in place of "g"
};

// Formats X into BUF of BUFSIZE bytes with the FLAGS above and the field WIDTH.
// Returns the length of the text as snprintf reports it (the text is cut when
// that is not below BUFSIZE), or a negative value on error.
int dtoastr(char *buf, size_t bufsize, int flags, int width, double x);

#endif
