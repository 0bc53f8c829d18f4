// Version-aware ordering of file names: embedded numbers compare by value,
// dot-files sort first, and file-name suffixes are compared last.
#ifndef RERID_LIB_FILEVERCMP_H
#define RERID_LIB_FILEVERCMP_H

#include <cstddef>

// Compares A and B in version order; ALEN and BLEN are their lengths, or -1 when
// NUL-terminated. Returns negative, 0 or positive.
int filenvercmp(const char *a, ptrdiff_t alen, const char *b, ptrdiff_t blen);
// filenvercmp of two NUL-terminated names.
int filevercmp(const char *a, const char *b);

#endif
