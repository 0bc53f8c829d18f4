// The time formatter.  Numeric fields are produced here, so that widths, flags,
// negative years and the offset forms behave the same everywhere; names and
// locale-dependent layouts (%a, %b, %c, %x, %p, ...) come from the C library.

#include "nstrftime.h"

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstring>

namespace {

enum letter_case { CASE_KEEP, CASE_UPPER, CASE_LOWER };

// Where the text goes: P null only counts.  MAXSIZE leaves room for the NUL.
struct sink {
  char *p;
  size_t maxsize;
  size_t len;
};

// One directive's flags: PAD is 0 (the default), '_', '-', '0' or '+'.
struct field {
  char pad;
  int width;  // -1 when none was given
  letter_case lcase;
};

bool reserve(sink &o, size_t n) {
  if (n >= o.maxsize - o.len) {
    errno = ERANGE;
    return false;
  }
  return true;
}

void fill(sink &o, char c, size_t n) {
  if (o.p) std::memset(o.p + o.len, c, n);
  o.len += n;
}

void copy_cased(sink &o, const char *text, size_t n, letter_case lcase) {
  if (o.p) {
    char *d = o.p + o.len;
    for (size_t k = 0; k < n; k++) {
      auto c = static_cast<unsigned char>(text[k]);
      d[k] = char(lcase == CASE_UPPER ? std::toupper(c) : lcase == CASE_LOWER ? std::tolower(c) : c);
    }
  }
  o.len += n;
}

// TEXT padded on the left to the field's width: spaces, or zeros with "0" and "+".
bool put_text(sink &o, const field &d, const char *text, size_t n) {
  size_t w = d.pad == '-' || d.width < 0 ? 0 : size_t(d.width);
  size_t padding = n < w ? w - n : 0;
  if (!reserve(o, n + padding)) return false;
  fill(o, d.pad == '0' || d.pad == '+' ? '0' : ' ', padding);
  copy_cased(o, text, n, d.lcase);
  return true;
}

// A number: SIGN (0 for none) and DIGITS, padded to WIDTH (the whole field,
// sign included).  Zeros go after the sign, spaces with "_" before it.
bool put_signed(sink &o, char pad, int width, char sign, const char *digits, size_t n) {
  size_t used = n + (sign != 0);
  size_t padding = pad == '-' || width < 0 || size_t(width) <= used ? 0 : size_t(width) - used;
  if (!reserve(o, used + padding)) return false;
  if (pad == '_') fill(o, ' ', padding);
  if (sign) fill(o, sign, 1);
  if (pad != '_') fill(o, '0', padding);
  copy_cased(o, digits, n, CASE_KEEP);
  return true;
}

// Decimal digits of V at the end of BUF; returns where they start.
char *digits_of(unsigned long long v, char *end) {
  do *--end = char('0' + v % 10);
  while ((v /= 10) != 0);
  return end;
}

// Days in year Y (proleptic Gregorian).
long long year_length(long long y) {
  bool leap = y % 4 == 0 && (y % 100 != 0 || y % 400 == 0);
  return leap ? 366 : 365;
}

// Day of the year (0-based) on which week 1 of the ISO year starts, given the
// Monday-based weekday of that year's January 1st.  May be negative.
int iso_week1_start(int jan1_mday) { return jan1_mday <= 3 ? -jan1_mday : 7 - jan1_mday; }

// ISO 8601 week-based year and week of *TP.
void iso_week(const struct tm *tp, long long *year, int *week) {
  long long y = tp->tm_year + 1900LL;
  int yday = tp->tm_yday;
  int mday = (tp->tm_wday + 6) % 7;  // 0 = Monday
  int jan1 = ((mday - yday) % 7 + 7) % 7;
  int days = yday - iso_week1_start(jan1);
  if (days < 0) {  // in the last week of the previous ISO year
    long long len = year_length(y - 1);
    int prev_jan1 = int(((jan1 - len) % 7 + 7) % 7);
    days = int(yday + len) - iso_week1_start(prev_jan1);
    y--;
  } else {
    long long len = year_length(y);
    int next_jan1 = int((jan1 + len) % 7);
    int next_days = int(yday - len) - iso_week1_start(next_jan1);
    if (next_days >= 0) {
      days = next_days;
      y++;
    }
  }
  *year = y;
  *week = days / 7 + 1;
}

struct context {
  const struct tm *tp;
  timezone_t tz;
  int ns;
};

bool expand(sink &o, const char *format, const context &cx, bool upcase, char yr_spec, int first_width);

// A directive handed to the C library: " %" MODIFIER LETTER, the space telling
// an empty result from a failure.
bool put_underlying(sink &o, const field &d, const context &cx, char modifier, char letter) {
  char fmt[5] = {' ', '%', modifier ? modifier : letter, modifier ? letter : '\0', '\0'};
  char buf[1024];
  size_t n = strftime(buf, sizeof buf, fmt, cx.tp);
  if (n == 0) return true;
  const char *text = buf + 1;
  n--;
  if (letter == 'c') {
    // A trailing zone name would be the C library's zone, not ours: drop it.
    const char *space = static_cast<const char *>(memrchr(text, ' ', n));
    if (space && space > text) {
      const char *word = space + 1;
      size_t wlen = size_t(text + n - word);
      bool letter_seen = false;
      for (size_t k = 0; k < wlen; k++) letter_seen |= std::isalpha(static_cast<unsigned char>(word[k])) != 0;
      if (wlen >= 3 && letter_seen) n = size_t(space - text);
    }
  }
  return put_text(o, d, text, n);
}

// A numeric field of NATURAL digits.  With the O modifier and a non-negative
// value the C library supplies it.  Year-like fields get the year pad and
// may carry "+".
struct number {
  int natural;
  bool negative;
  unsigned long long magnitude;
  char default_pad;
  bool yearish;
};

bool put_number(sink &o, field d, const context &cx, char modifier, char letter, char yr_spec, number n) {
  if (modifier == 'O' && !n.negative) return put_underlying(o, d, cx, modifier, letter);
  char pad = d.pad;
  if (n.yearish && !pad) pad = yr_spec;
  if (!pad) pad = n.default_pad;
  char sign = n.negative ? '-' : 0;
  if (n.yearish && pad == '+' && !sign &&
      (n.magnitude > (n.natural == 2 ? 99u : 9999u) || (d.width >= 0 && n.natural < d.width)))
    sign = '+';
  // The natural width counts digits only; a given width is the whole field.
  int width = d.width >= 0 ? d.width : n.natural + (sign != 0);
  char buf[24];
  char *end = buf + sizeof buf;
  char *start = digits_of(n.magnitude, end);
  return put_signed(o, pad, width, sign, start, size_t(end - start));
}

unsigned long long magnitude(long long v) { return v < 0 ? 0 - (unsigned long long)v : (unsigned long long)v; }

number plain(int natural, long long v, char default_pad = '0') {
  return number{natural, v < 0, magnitude(v), default_pad, false};
}
number yearish(int natural, bool negative, unsigned long long mag) { return number{natural, negative, mag, '0', true}; }

// The numeric fields read straight from the record; false for other letters.
bool plain_field(char letter, const struct tm *tp, number *n) {
  int h12 = tp->tm_hour % 12 == 0 ? 12 : tp->tm_hour % 12;
  switch (letter) {
    case 'd': *n = plain(2, tp->tm_mday); return true;
    case 'e': *n = plain(2, tp->tm_mday, '_'); return true;
    case 'H': *n = plain(2, tp->tm_hour); return true;
    case 'k': *n = plain(2, tp->tm_hour, '_'); return true;
    case 'I': *n = plain(2, h12); return true;
    case 'l': *n = plain(2, h12, '_'); return true;
    case 'j': *n = plain(3, tp->tm_yday + 1LL); return true;
    case 'm': *n = plain(2, tp->tm_mon + 1LL); return true;
    case 'M': *n = plain(2, tp->tm_min); return true;
    case 'S': *n = plain(2, tp->tm_sec); return true;
    case 'q': *n = plain(1, tp->tm_mon / 3 + 1); return true;
    case 'u': *n = plain(1, (tp->tm_wday + 6) % 7 + 1); return true;
    case 'w': *n = plain(1, tp->tm_wday); return true;
    case 'U': *n = plain(2, (tp->tm_yday - tp->tm_wday + 7) / 7); return true;
    case 'W': *n = plain(2, (tp->tm_yday - (tp->tm_wday + 6) % 7 + 7) / 7); return true;
    default: return false;
  }
}

// %z and friends: COLONS 0 "+hhmm", 1 "+hh:mm", 2 "+hh:mm:ss", 3 the shortest exact.
bool put_offset(sink &o, const field &d, const context &cx, int colons) {
  const struct tm *tp = cx.tp;
  if (tp->tm_isdst < 0) return true;
  long diff = 0;
  if (cx.tz) {
    struct tm ltm = *tp;
    ltm.tm_yday = -1;
    time_t lt = mktime_z(cx.tz, &ltm);
    struct tm gtm;
    if (ltm.tm_yday < 0 || !gmtime_r(&lt, &gtm)) return true;
    diff = tm_diff(&ltm, &gtm);
  }
  bool negative = diff < 0 || (diff == 0 && *tz_abbreviation(cx.tz, tp->tm_isdst) == '-');
  unsigned long adiff = diff < 0 ? 0 - (unsigned long)diff : (unsigned long)diff;
  unsigned long hh = adiff / 3600, mm = adiff / 60 % 60, ss = adiff % 60;
  int parts = colons == 3 ? (ss ? 3 : mm ? 2 : 1) : colons == 2 ? 3 : 2;
  char buf[40];
  char *end = buf + sizeof buf;
  char *start = end;
  if (parts == 3) {
    *--start = char('0' + ss % 10), *--start = char('0' + ss / 10);
    if (colons) *--start = ':';
  }
  if (parts >= 2) {
    *--start = char('0' + mm % 10), *--start = char('0' + mm / 10);
    if (colons) *--start = ':';
  }
  start = digits_of(hh, start);
  if (hh < 10) *--start = '0';
  size_t n = size_t(end - start);
  int width = d.width >= 0 ? d.width : int(n) + 1;
  return put_signed(o, d.pad ? d.pad : '0', width, negative ? '-' : '+', start, n);
}

// %N: the first WIDTH digits of the 9-digit fraction, trailing zeros dropped
// and padded back on the right.
bool put_nanoseconds(sink &o, const field &d, int ns) {
  int width = d.width > 0 ? d.width : 9;
  char digits[9];
  for (int k = 8, v = ns; k >= 0; k--, v /= 10) digits[k] = char('0' + v % 10);
  int n = width < 9 ? width : 9;
  while (n > 1 && digits[n - 1] == '0') n--;
  size_t padding = d.pad == '-' || width <= n ? 0 : size_t(width - n);
  if (!reserve(o, size_t(n) + padding)) return false;
  copy_cased(o, digits, size_t(n), CASE_KEEP);
  fill(o, d.pad == '_' ? ' ' : '0', padding);
  return true;
}

// A sub-format expanded with this directive's case and year pad, its first
// field given FIRST_WIDTH, and the whole padded to the directive's width.
bool put_subformat(sink &o, const field &d, const context &cx, const char *subfmt, int first_width) {
  sink measure{nullptr, SIZE_MAX, 0};
  if (!expand(measure, subfmt, cx, d.lcase == CASE_UPPER, d.pad, first_width)) return false;
  size_t w = d.pad == '-' || d.width < 0 ? 0 : size_t(d.width);
  size_t padding = measure.len < w ? w - measure.len : 0;
  if (!reserve(o, measure.len + padding)) return false;
  fill(o, d.pad == '0' || d.pad == '+' ? '0' : ' ', padding);
  sink inner{o.p ? o.p + o.len : nullptr, o.maxsize - o.len, 0};
  if (!expand(inner, subfmt, cx, d.lcase == CASE_UPPER, d.pad, first_width)) return false;
  o.len += inner.len;
  return true;
}

// Does LETTER refuse MODIFIER?  Those are copied literally.
bool rejects(char letter, char modifier) {
  if (!modifier) return false;
  switch (letter) {
    case 'a': case 'A': case 'D': case 'F':
      return true;
    case 'b': case 'h': case 'B': case 'd': case 'e': case 'G': case 'g': case 'H': case 'I': case 'j':
    case 'k': case 'l': case 'm': case 'M': case 'N': case 'S': case 'U': case 'W': case 'V': case 'w':
      return modifier == 'E';
    case 'c': case 'x': case 'X': case 'Y':
      return modifier == 'O';
    default:
      return false;
  }
}

bool expand(sink &o, const char *format, const context &cx, bool upcase, char yr_spec, int first_width) {
  const struct tm *tp = cx.tp;
  int pending_width = first_width;
  for (const char *f = format; *f; f++, pending_width = -1) {
    if (*f != '%') {
      field lit{0, pending_width, CASE_KEEP};
      if (!put_text(o, lit, f, 1)) return false;
      continue;
    }
    const char *percent = f;
    field d{0, pending_width, upcase ? CASE_UPPER : CASE_KEEP};
    bool swap_case = false;
    for (;; f++) {
      char c = f[1];
      if (c == '_' || c == '-' || c == '0' || c == '+') d.pad = c;
      else if (c == '^') d.lcase = CASE_UPPER;
      else if (c == '#') swap_case = true;
      else break;
    }
    f++;
    if (*f >= '0' && *f <= '9') {
      int w = 0;
      for (; *f >= '0' && *f <= '9'; f++) w = w > (INT_MAX - (*f - '0')) / 10 ? INT_MAX : w * 10 + (*f - '0');
      d.width = w;
    }
    char modifier = 0;
    if (*f == 'E' || *f == 'O') modifier = *f++;
    char letter = *f;

    int colons = 0;
    if (letter == ':') {
      while (f[colons] == ':') colons++;
      if (f[colons] == 'z') f += colons, letter = 'z';
    }
    bool bad = rejects(letter, modifier) || (letter == 'z' && colons > 3) ||
               (letter == '%' && f != percent + 1);
    long long full_year = tp->tm_year + 1900LL;
    bool ok = true;
    if (!bad) switch (letter) {
        case '%':
          ok = put_text(o, d, "%", 1);
          break;
        case 'a': case 'A': case 'b': case 'h': case 'B':
          if (swap_case) d.lcase = CASE_UPPER;
          ok = put_underlying(o, d, cx, modifier, letter == 'h' ? 'b' : letter);
          break;
        case 'p':
          if (swap_case) d.lcase = CASE_LOWER;
          ok = put_underlying(o, d, cx, modifier, 'p');
          break;
        case 'P':
          d.lcase = CASE_LOWER;
          ok = put_underlying(o, d, cx, modifier, 'p');
          break;
        case 'c': case 'x': case 'X': case 'r':
          ok = put_underlying(o, d, cx, modifier, letter);
          break;
        case 'C':
          if (modifier == 'E') {
            ok = put_underlying(o, d, cx, modifier, letter);
          } else {
            ok = put_number(o, d, cx, modifier, letter, yr_spec,
                            yearish(2, full_year < 0, magnitude(full_year / 100)));  // toward zero
          }
          break;
        case 'y':
          if (modifier == 'E') {
            ok = put_underlying(o, d, cx, modifier, letter);
          } else {
            ok = put_number(o, d, cx, modifier, letter, yr_spec, yearish(2, false, magnitude(full_year) % 100));
          }
          break;
        case 'Y':
          if (modifier == 'E') {
            ok = put_underlying(o, d, cx, modifier, letter);
          } else {
            ok = put_number(o, d, cx, modifier, letter, yr_spec, yearish(4, full_year < 0, magnitude(full_year)));
          }
          break;
        case 'G': case 'g': {
          long long iso_year;
          int week;
          iso_week(tp, &iso_year, &week);
          unsigned long long mag = magnitude(iso_year);
          ok = letter == 'G' ? put_number(o, d, cx, modifier, letter, yr_spec, yearish(4, iso_year < 0, mag))
                             : put_number(o, d, cx, modifier, letter, yr_spec, yearish(2, false, mag % 100));
          break;
        }
        case 'V': {
          long long iso_year;
          int week;
          iso_week(tp, &iso_year, &week);
          ok = put_number(o, d, cx, modifier, letter, yr_spec, plain(2, week));
          break;
        }
        case 'n':
          ok = put_text(o, d, "\n", 1);
          break;
        case 't':
          ok = put_text(o, d, "\t", 1);
          break;
        case 'N':
          ok = put_nanoseconds(o, d, cx.ns);
          break;
        case 'D':
          ok = put_subformat(o, d, cx, "%m/%d/%y", -1);
          break;
        case 'R':
          ok = put_subformat(o, d, cx, "%H:%M", -1);
          break;
        case 'T':
          ok = put_subformat(o, d, cx, "%H:%M:%S", -1);
          break;
        case 'F':
          if (!d.pad && d.width < 0) {
            field f4 = d;
            f4.pad = '+';
            ok = put_subformat(o, f4, cx, "%Y-%m-%d", 4);
          } else {
            ok = put_subformat(o, d, cx, "%Y-%m-%d", d.width - 6 < 0 ? 0 : d.width - 6);
          }
          break;
        case 's': {
          struct tm ltm = *tp;
          ltm.tm_yday = -1;
          time_t t = mktime_z(cx.tz, &ltm);
          if (ltm.tm_yday < 0) {
            errno = EOVERFLOW;
            return false;
          }
          ok = put_number(o, d, cx, 0, letter, yr_spec, plain(1, (long long)t));
          break;
        }
        case 'z':
          ok = put_offset(o, d, cx, colons);
          break;
        case 'Z': {
          if (swap_case) d.lcase = CASE_LOWER;
          const char *zone = tz_abbreviation(cx.tz, tp->tm_isdst);
          ok = put_text(o, d, zone, std::strlen(zone));
          break;
        }
        default: {
          number n;
          if (plain_field(letter, tp, &n))
            ok = put_number(o, d, cx, modifier, letter, yr_spec, n);
          else
            bad = true;
          break;
        }
      }
    if (bad) {
      // Copied as written.  A "%" or the format's end that stopped the
      // directive begins anew (or ends) after the copy.
      if (letter == '%' || letter == '\0') f--;
      ok = put_text(o, d, percent, size_t(f - percent + 1));
    }
    if (!ok) return false;
  }
  return true;
}

}  // namespace

size_t nstrftime(char *s, size_t maxsize, const char *format, const struct tm *tp, timezone_t tz, int ns) {
  int saved_errno = errno;
  sink o{s, s ? maxsize : SIZE_MAX, 0};
  context cx{tp, tz, ns};
  if (!expand(o, format, cx, false, 0, -1)) return 0;
  if (s) {
    if (o.len >= maxsize) {
      errno = ERANGE;
      return 0;
    }
    s[o.len] = '\0';
  }
  errno = saved_errno;
  return o.len;
}
