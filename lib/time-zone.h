// Time-zone objects: a TZ rule plus the abbreviations seen under it, and the
// conversions that run the C library under such a rule by switching the TZ
// environment variable around each call.  Owns the process's TZ entry.
#ifndef RERID_LIB_TIME_ZONE_H
#define RERID_LIB_TIME_ZONE_H

#include <ctime>

struct tm_zone;
typedef tm_zone *timezone_t;

// The null zone is Universal Time; this marker is "the process zone as it is
// now" and is never dereferenced or freed.
#define LOCAL_TZ_MARKER (reinterpret_cast<timezone_t>(1))

// A new zone object for the TZ rule NAME (null: TZ unset, the system default);
// null with errno ENOMEM when memory runs out.
timezone_t tzalloc(const char *name);
// Free TZ's chain; null and the marker are accepted and ignored.
void tzfree(timezone_t tz);

// *T broken down in TZ into *TM, remembering the abbreviation in TZ; TM, or null
// with errno set (EOVERFLOW when the year does not fit, ENOMEM).
struct tm *localtime_rz(timezone_t tz, const time_t *t, struct tm *tm);
// The seconds for *TM's calendar fields in TZ, copying the normalised record
// back into *TM on success; -1 on failure, leaving *TM as it was.
time_t mktime_z(timezone_t tz, struct tm *tm);

// The abbreviation TZ recorded for daylight-saving flag ISDST: "GMT" for the
// null zone, "" when ISDST is negative or nothing was recorded.
const char *tz_abbreviation(timezone_t tz, int isdst);

// Make TZ read RULE, or leave it undefined when RULE is null; 0, or -1 with
// errno ENOMEM.  The caller calls tzset.
int rerid_setenv_TZ(const char *rule);
// The rule TZ now holds, or null when it is undefined.
const char *rerid_getenv_TZ();

// A - B in seconds for two broken-down times close to each other.
long tm_diff(const struct tm *a, const struct tm *b);

#endif
