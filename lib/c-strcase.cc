// ASCII-only case folding for comparisons whose result must not depend on the locale.
#include "c-strcase.h"

static unsigned char c_tolower(unsigned char c) { return c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c; }

int c_strncasecmp(const char *s1, const char *s2, size_t n) {
  if (s1 == s2) return 0;
  auto *p1 = reinterpret_cast<const unsigned char *>(s1);
  auto *p2 = reinterpret_cast<const unsigned char *>(s2);
  for (; n > 0; n--, p1++, p2++) {
    unsigned char c1 = c_tolower(*p1), c2 = c_tolower(*p2);
    if (c1 != c2 || c1 == '\0') return c1 - c2;
  }
  return 0;
}

int c_strcasecmp(const char *s1, const char *s2) { return c_strncasecmp(s1, s2, size_t(-1)); }
