// Case-insensitive comparison that folds only the ASCII letters, whatever the locale.
#ifndef RERID_LIB_C_STRCASE_H
#define RERID_LIB_C_STRCASE_H

#include <cstddef>

// Compare NUL-terminated S1 and S2 (at most N bytes for c_strncasecmp) with A-Z
// folded to a-z; return the difference of the first differing folded bytes as
// unsigned values, 0 when equal.
int c_strcasecmp(const char *s1, const char *s2);
int c_strncasecmp(const char *s1, const char *s2, size_t n);

#endif
