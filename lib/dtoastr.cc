// Shortest round-tripping double text by trying the few precisions that can
// matter; not a digit-generation algorithm, so 0.0001 stays "0.0001".
#include "dtoastr.h"

#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>

int dtoastr(char *buf, size_t bufsize, int flags, int width, double x) {
  char format[12];
  char *f = format;
  *f++ = '%';
  if (flags & DTOASTR_LEFT_JUSTIFY) *f++ = '-';
  if (flags & DTOASTR_ALWAYS_SIGNED) *f++ = '+';
  if (flags & DTOASTR_SPACE_POSITIVE) *f++ = ' ';
  if (flags & DTOASTR_ZERO_PAD) *f++ = '0';
  *f++ = '*';
  *f++ = '.';
  *f++ = '*';
  *f++ = (flags & DTOASTR_UPPER_CASE) ? 'G' : 'g';
  *f = '\0';

  // Below the smallest normal double fewer digits can identify the value.
  int prec = std::fabs(x) < DBL_MIN ? 1 : DBL_DIG;
  for (;; prec++) {
    int n = snprintf(buf, bufsize, format, width, prec, x);
    if (n < 0 || prec >= DBL_DECIMAL_DIG) return n;
    if (size_t(n) < bufsize && strtod(buf, nullptr) == x) return n;
  }
}
