// Time-zone objects and the TZ switching behind them.  The C library knows one
// zone at a time, the one TZ names, so every conversion under another zone
// installs that zone's rule, converts, and puts the previous rule back.

#include "time-zone.h"

#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <cstring>

// One allocation: the rule (when set), then every abbreviation seen, each
// NUL-terminated, the list closed by an empty string.  Abbreviations that no
// longer fit go into a chained record whose first string is the abbreviation.
struct tm_zone {
  tm_zone *next;
  const char *tzname_copy[2];  // into this chain's text
  size_t size;                 // bytes available in abbrs
  bool tz_is_set;              // names a TZ rule; false for TZ unset
  char abbrs[];
};

static constexpr size_t ZONE_RECORD_MIN = 128;

static timezone_t zone_record(const char *text, bool is_rule) {
  size_t text_size = text ? std::strlen(text) + 1 : 0;
  size_t size = text_size + 1;  // room for the text and the list's end
  if (size < ZONE_RECORD_MIN - offsetof(tm_zone, abbrs)) size = ZONE_RECORD_MIN - offsetof(tm_zone, abbrs);
  auto *tz = static_cast<timezone_t>(std::malloc(offsetof(tm_zone, abbrs) + size));
  if (!tz) {
    errno = ENOMEM;
    return nullptr;
  }
  tz->next = nullptr;
  tz->tzname_copy[0] = tz->tzname_copy[1] = nullptr;
  tz->size = size;
  tz->tz_is_set = is_rule;
  if (text) std::memcpy(tz->abbrs, text, text_size);
  tz->abbrs[text_size] = '\0';
  return tz;
}

timezone_t tzalloc(const char *name) { return zone_record(name, name != nullptr); }

void tzfree(timezone_t tz) {
  if (tz == LOCAL_TZ_MARKER) return;
  while (tz) {
    timezone_t next = tz->next;
    std::free(tz);
    tz = next;
  }
}

// First abbreviation of a record: after the rule when there is one.
static char *abbr_list(timezone_t tz) {
  return tz->tz_is_set ? tz->abbrs + std::strlen(tz->abbrs) + 1 : tz->abbrs;
}

static bool inside_chain(timezone_t tz, const char *p) {
  for (; tz; tz = tz->next)
    if (tz->abbrs <= p && p < tz->abbrs + tz->size) return true;
  return false;
}

// Keep the C library's abbreviation for TM's DST flag in TZ, so the name
// outlives the next TZ switch.  False only when memory runs out.
static bool save_abbr(timezone_t tz, const struct tm *tm) {
  if (tm->tm_isdst < 0) return true;
  int idx = tm->tm_isdst != 0;
  const char *zone = tzname[idx];
  if (!zone || !*zone) {
    tz->tzname_copy[idx] = nullptr;
    return true;
  }
  if (inside_chain(tz, zone)) {
    tz->tzname_copy[idx] = zone;
    return true;
  }
  timezone_t last = tz;
  char *end = nullptr;
  for (timezone_t r = tz; r; r = r->next) {
    for (char *p = abbr_list(r); *p; p += std::strlen(p) + 1)
      if (std::strcmp(p, zone) == 0) {
        tz->tzname_copy[idx] = p;
        return true;
      }
    last = r;
  }
  end = abbr_list(last);
  while (*end) end += std::strlen(end) + 1;
  size_t zone_size = std::strlen(zone) + 1;
  if (end + zone_size < last->abbrs + last->size) {  // the list's closing NUL must still fit
    std::memcpy(end, zone, zone_size);
    end[zone_size] = '\0';
  } else {
    timezone_t more = zone_record(zone, false);
    if (!more) return false;
    last->next = more;
    end = more->abbrs;
  }
  tz->tzname_copy[idx] = end;
  return true;
}

const char *tz_abbreviation(timezone_t tz, int isdst) {
  if (!tz) return "GMT";
  if (isdst < 0) return "";
  if (tz == LOCAL_TZ_MARKER) {
    const char *name = tzname[isdst != 0];
    return name ? name : "";
  }
  const char *copy = tz->tzname_copy[isdst != 0];
  return copy ? copy : "";
}

// --- The environment entry ---------------------------------------------------

// "TZ=rule", given to the environment once; "tZ=" leaves TZ undefined without
// removing the entry.  Replaced only by a larger buffer, and the old one is
// never freed, because another thread may be reading the environment.
static char *tzvalbuf;
static size_t tzvalbufsize;

int rerid_setenv_TZ(const char *rule) {
  size_t rulelen = rule ? std::strlen(rule) : 0;
  bool new_buffer = tzvalbufsize < rulelen + 4;
  if (new_buffer) {
    size_t size = rulelen + 4 < 64 ? 64 : rulelen + 4;
    char *buf = static_cast<char *>(std::malloc(size));
    if (!buf) {
      errno = ENOMEM;
      return -1;
    }
    tzvalbuf = buf;
    tzvalbufsize = size;
  }
  std::memcpy(tzvalbuf, "TZ=", 3);
  std::memcpy(tzvalbuf + 3, rule ? rule : "", rulelen + 1);
  // A new entry is put in while it reads "TZ=", so that it replaces any TZ the
  // program was started with even when the rule is to be unset.
  if (new_buffer && putenv(tzvalbuf) != 0) return -1;
  if (!rule) tzvalbuf[0] = 't';
  return 0;
}

const char *rerid_getenv_TZ() {
  if (!tzvalbuf) return std::getenv("TZ");  // nothing installed yet: the inherited value
  return tzvalbuf[0] == 'T' ? tzvalbuf + 3 : nullptr;
}

// --- Switching ---------------------------------------------------------------

static bool install_rule(timezone_t tz) {
  if (rerid_setenv_TZ(tz->tz_is_set ? tz->abbrs : nullptr) != 0) return false;
  tzset();
  return true;
}

// Make TZ the C library's zone.  *OLD gets what to restore: the marker when
// nothing had to change, else a zone object for the previous TZ value.
static bool set_tz(timezone_t tz, timezone_t *old) {
  *old = LOCAL_TZ_MARKER;
  if (tz == LOCAL_TZ_MARKER) return true;
  const char *env_tz = rerid_getenv_TZ();
  if (env_tz ? tz->tz_is_set && std::strcmp(tz->abbrs, env_tz) == 0 : !tz->tz_is_set) return true;
  timezone_t prev = tzalloc(env_tz);
  if (!prev) return false;
  if (!install_rule(tz)) {
    int err = errno;
    tzfree(prev);
    errno = err;
    return false;
  }
  *old = prev;
  return true;
}

// Put back what set_tz saved and free it; errno is kept from the conversion
// unless the restoring itself fails.
static bool revert_tz(timezone_t old) {
  if (old == LOCAL_TZ_MARKER) return true;
  int err = errno;
  bool ok = install_rule(old);
  if (!ok) err = errno;
  tzfree(old);
  errno = err;
  return ok;
}

struct tm *localtime_rz(timezone_t tz, const time_t *t, struct tm *tm) {
  if (!tz) return gmtime_r(t, tm);
  timezone_t old;
  if (!set_tz(tz, &old)) return nullptr;
  bool ok = localtime_r(t, tm) && (tz == LOCAL_TZ_MARKER || save_abbr(tz, tm));
  if (!revert_tz(old)) return nullptr;
  return ok ? tm : nullptr;
}

time_t mktime_z(timezone_t tz, struct tm *tm) {
  struct tm copy = {};
  copy.tm_sec = tm->tm_sec;
  copy.tm_min = tm->tm_min;
  copy.tm_hour = tm->tm_hour;
  copy.tm_mday = tm->tm_mday;
  copy.tm_mon = tm->tm_mon;
  copy.tm_year = tm->tm_year;
  copy.tm_isdst = tz ? tm->tm_isdst : 0;
  copy.tm_yday = -1;  // still negative afterwards means failure: -1 is also a valid time
  if (!tz) {
    time_t t = timegm(&copy);
    if (copy.tm_yday < 0) return -1;
    *tm = copy;
    return t;
  }
  timezone_t old;
  if (!set_tz(tz, &old)) return -1;
  time_t t = mktime(&copy);
  bool ok = copy.tm_yday >= 0 && (tz == LOCAL_TZ_MARKER || save_abbr(tz, &copy));
  if (!revert_tz(old) || !ok) return -1;
  *tm = copy;
  return t;
}

// --- Offsets -----------------------------------------------------------------

static long long floor_div(long long a, long long b) { return a / b - (a % b < 0); }

// Leap days in the years 1 .. Y (Gregorian, proleptic; Y may be negative).
static long long leap_days_through(long long y) { return floor_div(y, 4) - floor_div(y, 100) + floor_div(y, 400); }

long tm_diff(const struct tm *a, const struct tm *b) {
  long long ya = a->tm_year + 1900LL, yb = b->tm_year + 1900LL;
  long long days = 365 * (ya - yb) + (leap_days_through(ya - 1) - leap_days_through(yb - 1)) +
                   (a->tm_yday - b->tm_yday);
  long long hours = 24 * days + (a->tm_hour - b->tm_hour);
  long long minutes = 60 * hours + (a->tm_min - b->tm_min);
  return long(60 * minutes + (a->tm_sec - b->tm_sec));
}
