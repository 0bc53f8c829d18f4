// Message formatting for native code: a restricted printf into a bounded
// buffer that keeps multibyte characters whole, pads by display columns and
// turns ` and ' of the format into the quotes text-quoting-style asks for.
#pragma once

#include <cstdarg>

#include "doc.h"  // the quoting style
#include "object.h"

// Format into BUFFER of BUFSIZE (>= 1) bytes, always NUL-terminated; FORMAT
// ends at FORMAT_END, or at its NUL when that is null.  Returns the bytes
// stored before the NUL: BUFSIZE - 1 means the output may have been cut.
// Signals error for an invalid directive or a width above 2147483647.
ptrdiff_t doprnt(char *buffer, ptrdiff_t bufsize, const char *format, const char *format_end, va_list ap);
// doprnt into a buffer the caller knows to be large enough.
ptrdiff_t esprintf(char *buffer, const char *format, ...);
// Format into *BUF_REF of *BUFSIZE_REF bytes, growing it on the heap (up to
// BUFSIZE_MAX, else memory-full) until the text fits; a grown buffer replaces
// *BUF_REF (NONHEAP_BUFFER is never freed) and the caller frees it.
ptrdiff_t evxprintf(char **buf_ref, ptrdiff_t *bufsize_ref, char *nonheap_buffer, ptrdiff_t bufsize_max,
                    const char *format, va_list ap);
ptrdiff_t exprintf(char **buf_ref, ptrdiff_t *bufsize_ref, char *nonheap_buffer, ptrdiff_t bufsize_max,
                   const char *format, ...);
// Read decimal digits at TEXT into *VALUE (0 when none); returns the position
// after them.  Signals error "Format width or precision too large" past INT_MAX.
const char *parse_format_integer(const char *text, int *value);

