// Version order of file names: the Debian version-comparison rule applied to
// the names without their suffixes, with the whole names as the tie-breaker.
#include "filevercmp.h"

#include <cstring>

namespace {

bool is_digit(unsigned char c) { return c >= '0' && c <= '9'; }
bool is_alpha(unsigned char c) { return (c | 0x20) >= 'a' && (c | 0x20) <= 'z'; }

// Length of S without its suffix: the longest tail of groups "." letter-or-"~"
// followed by letters, digits and "~". The first byte never belongs to it.
size_t prefix_length(const unsigned char *s, size_t len) {
  size_t start = len;  // start of the candidate tail, len when none
  bool after_dot = false;
  for (size_t i = 1; i < len; i++) {
    unsigned char c = s[i];
    if (after_dot) {
      after_dot = false;
      if (is_alpha(c) || c == '~') continue;
      start = len;  // the dot before C starts no group; C may still start one
    } else if (start != len && (is_alpha(c) || is_digit(c) || c == '~')) {
      continue;
    } else if (start != len && c != '.') {
      start = len;
    }
    if (c == '.') {
      after_dot = true;
      if (start == len) start = i;
    }
  }
  return after_dot ? len : start;  // a trailing "." ends no group
}

// Weight of a non-digit byte, or of the end of the string at I == LEN.
int order(const unsigned char *s, size_t i, size_t len) {
  if (i == len) return -1;
  unsigned char c = s[i];
  if (is_digit(c)) return 0;
  if (is_alpha(c)) return c;
  if (c == '~') return -2;
  return c + 256;
}

int verrevcmp(const unsigned char *a, size_t alen, const unsigned char *b, size_t blen) {
  size_t i = 0, j = 0;
  while (i < alen || j < blen) {
    while ((i < alen && !is_digit(a[i])) || (j < blen && !is_digit(b[j]))) {
      int d = order(a, i, alen) - order(b, j, blen);
      if (d) return d;
      i += i < alen;
      j += j < blen;
    }
    while (i < alen && a[i] == '0') i++;
    while (j < blen && b[j] == '0') j++;
    int first_diff = 0;
    for (; i < alen && j < blen && is_digit(a[i]) && is_digit(b[j]); i++, j++)
      if (!first_diff) first_diff = a[i] - b[j];
    bool a_more = i < alen && is_digit(a[i]);
    bool b_more = j < blen && is_digit(b[j]);
    if (a_more != b_more) return a_more ? 1 : -1;  // the longer number is greater
    if (first_diff) return first_diff;
  }
  return 0;
}

}  // namespace

int filenvercmp(const char *a, ptrdiff_t alen, const char *b, ptrdiff_t blen) {
  auto *ua = reinterpret_cast<const unsigned char *>(a);
  auto *ub = reinterpret_cast<const unsigned char *>(b);
  size_t al = alen < 0 ? strlen(a) : size_t(alen);
  size_t bl = blen < 0 ? strlen(b) : size_t(blen);

  if (al == 0 || bl == 0) return (al != 0) - (bl != 0);

  // "." first, then "..", then the other dot-names, then everything else.
  auto dot_rank = [](const unsigned char *s, size_t n) {
    if (s[0] != '.') return 3;
    if (n == 1) return 0;
    if (n == 2 && s[1] == '.') return 1;
    return 2;
  };
  int ra = dot_rank(ua, al), rb = dot_rank(ub, bl);
  if (ra != rb || ra < 2) return ra - rb;

  size_t ap = prefix_length(ua, al), bp = prefix_length(ub, bl);
  int r = verrevcmp(ua, ap, ub, bp);
  if (r != 0 || (ap == al && bp == bl)) return r;
  return verrevcmp(ua, al, ub, bl);
}

int filevercmp(const char *a, const char *b) { return filenvercmp(a, -1, b, -1); }
