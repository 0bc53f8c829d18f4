// The time formatter: strftime-style directives with nanoseconds, an explicit
// time zone, padding and case flags, field widths and the %:z offset family.
#ifndef RERID_LIB_NSTRFTIME_H
#define RERID_LIB_NSTRFTIME_H

#include <cstddef>
#include <ctime>

#include "time-zone.h"

// Expand FORMAT for *TP (broken down in zone TZ) with NS nanoseconds into S,
// which holds MAXSIZE bytes, and NUL-terminate it.  Returns the length without
// the NUL.  With S null only the length is computed.  Failure returns 0 with
// errno set: ERANGE when the result does not fit, EOVERFLOW when %s cannot be
// computed.  On success errno is left as it was.
size_t nstrftime(char *s, size_t maxsize, const char *format, const struct tm *tp, timezone_t tz, int ns);

#endif
