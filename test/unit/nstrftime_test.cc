// The time formatter and the time-zone objects: directive tables, flags and
// widths, offsets, failures, and agreement with the C library's own
// localtime_r and strftime wherever the two must agree.
#include <gtest/gtest.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <string>

#include "nstrftime.h"
#include "time-zone.h"

namespace {

// A zone for RULE, or the UTC object for a null RULE; freed at scope end.
struct zone {
  timezone_t tz;
  explicit zone(const char *rule) : tz(rule ? tzalloc(rule) : nullptr) {}
  ~zone() { tzfree(tz); }
};

struct tm broken_down(time_t t, timezone_t tz) {
  struct tm tm;
  EXPECT_NE(localtime_rz(tz, &t, &tm), nullptr) << t;
  return tm;
}

std::string format(const char *fmt, const struct tm &tm, timezone_t tz, int ns = 0) {
  size_t n = nstrftime(nullptr, SIZE_MAX, fmt, &tm, tz, ns);
  std::string out(n + 1, '\0');
  EXPECT_EQ(nstrftime(out.data(), out.size(), fmt, &tm, tz, ns), n) << fmt;
  out.resize(n);
  return out;
}

std::string format_at(const char *fmt, time_t t, const char *rule, int ns = 0) {
  zone z(rule);
  return format(fmt, broken_down(t, z.tz), z.tz, ns);
}

// Seconds since the epoch of a UTC calendar date.
time_t utc(long long year, int mon, int mday, int hour = 0, int min = 0, int sec = 0) {
  struct tm tm = {};
  tm.tm_year = int(year - 1900);
  tm.tm_mon = mon - 1;
  tm.tm_mday = mday;
  tm.tm_hour = hour;
  tm.tm_min = min;
  tm.tm_sec = sec;
  return timegm(&tm);
}

// Install RULE as the process zone (null: TZ unset).
void set_process_zone(const char *rule) {
  ASSERT_EQ(rerid_setenv_TZ(rule), 0);
  tzset();
}

struct format_case {
  const char *format;
  time_t t;
  const char *rule;  // null: UTC
  int ns;
  const char *expected;
};

TEST(Nstrftime, DirectiveTable) {
  const time_t y12345 = utc(12345, 1, 1), y_minus1 = utc(-1, 7, 4), y_minus123 = utc(-123, 1, 1);
  const format_case cases[] = {
      {"%Y-%m-%d %H:%M:%S", 0, nullptr, 0, "1970-01-01 00:00:00"},
      {"%-d %_H %^a %#Z", 0, nullptr, 0, "1  0 THU gmt"},
      {"%a %A %b %h %B %p %P", 0, nullptr, 0, "Thu Thursday Jan Jan January AM am"},
      {"%^B %#B %#a %#p %^P %^Z", 0, nullptr, 0, "JANUARY JANUARY THU am am GMT"},
      {"%c|%x|%X|%r", 0, nullptr, 0, "Thu Jan  1 00:00:00 1970|01/01/70|00:00:00|12:00:00 AM"},
      {"%D %R %T %F", utc(2024, 2, 29, 13, 5, 9), nullptr, 0, "02/29/24 13:05 13:05:09 2024-02-29"},
      {"%e|%k|%l|%I|%j|%q|%u|%w|%C|%y", utc(2024, 12, 5, 0, 7), nullptr, 0, " 5| 0|12|12|340|4|4|4|20|24"},
      {"%n%t%%", 0, nullptr, 0, "\n\t%"},
      {"%s %10s %_5s", -1, nullptr, 0, "-1 -000000001    -1"},
      {"%s", 1700000000, "EST5EDT,M3.2.0,M11.1.0", 0, "1700000000"},
      // Widths and pads.
      {"%10Y|%_10Y|%-m|%_5d|%3e|%05e|%-e|%10A|%010A", 0, nullptr, 0,
       "0000001970|      1970|1|    1|  1|00001|1|  Thursday|00Thursday"},
      {"%+Y|%+6Y|%+4Y|%10D|%_12F|%12F|%+12F|%-F", 0, nullptr, 0,
       "1970|+01970|1970|  01/01/70|  1970-01-01|001970-01-01|+01970-01-01|1970-01-01"},
      {"%Y|%+Y|%F|%C|%y|%G", y12345, nullptr, 0, "12345|+12345|+12345-01-01|123|45|12345"},
      {"%Y|%C|%y|%_6Y|%06Y", y_minus1, nullptr, 0, "-0001|-00|01|    -1|-00001"},
      {"%Y|%C|%y", y_minus123, nullptr, 0, "-0123|-01|23"},
      {"%99999999999999d", 0, nullptr, 0, nullptr},  // saturates; checked below by length only
      // Offsets, including negative half hours and seconds.
      {"%z %:z %::z %:::z", 0, "<-0530>5:30", 0, "-0530 -05:30 -05:30:00 -05:30"},
      {"%z %:z %::z %:::z", 0, "<-0330>3:30", 0, "-0330 -03:30 -03:30:00 -03:30"},
      {"%z %:::z %Z", 0, "<+0545>-5:45", 0, "+0545 +05:45 +0545"},
      {"%z %::z %:::z", 0, "<+013015>-1:30:15", 0, "+0130 +01:30:15 +01:30:15"},
      {"%z %:z %:::z %Z", 0, nullptr, 0, "+0000 +00:00 +00 GMT"},
      {"%z %:::z", 0, "<+01>-1", 0, "+0100 +01"},
      {"%z %Z", 0, "<-00>0", 0, "-0000 -00"},
      {"%8z|%_8z|%-z", 0, "<-0330>3:30", 0, "-0000330|   -0330|-0330"},
      {"%Z %z", utc(2023, 7, 1), "NST3:30NDT,M3.2.0,M11.1.0", 0, "NDT -0230"},
      {"%Z %z", utc(2023, 1, 1), "NST3:30NDT,M3.2.0,M11.1.0", 0, "NST -0330"},
      // Nanoseconds.
      {"%N|%3N|%-N|%_6N", 0, nullptr, 1500000, "001500000|001|0015|0015  "},
      {"%N|%-N|%3N|%1N", 0, nullptr, 0, "000000000|0|000|0"},
      {"%3N|%12N|%-12N|%_12N", 0, nullptr, 999999999, "999|999999999000|999999999|999999999   "},
      {"%6N|%-6N", 0, nullptr, 120000000, "120000|12"},
      // Directives copied as written.
      {"%Q|%Ed|%OY|%Ea|%Oc|%5Q|%:a|%::::z|%_%d|%E%%", 0, nullptr, 0, "%Q|%Ed|%OY|%Ea|%Oc|  %5Q|%:a|%::::z|%_01|%E%"},
      {"abc%", 0, nullptr, 0, "abc%"},
      {"abc%5", 0, nullptr, 0, "abc   %5"},
      {"%EY %Ey %EC %Od %Ob %Ec", 0, nullptr, 0, "1970 70 19 01 Jan Thu Jan  1 00:00:00 1970"},
  };
  for (const format_case &c : cases) {
    if (!c.expected) continue;
    EXPECT_EQ(format_at(c.format, c.t, c.rule, c.ns), c.expected) << c.format << " at " << c.t;
  }
  struct tm tm = broken_down(0, nullptr);
  EXPECT_EQ(nstrftime(nullptr, SIZE_MAX, "%99999999999999d", &tm, nullptr, 0), size_t(INT_MAX));
}

// Sub-formats inherit the case flag and pass the year pad only to year fields.
TEST(Nstrftime, SubformatsInheritFlags) {
  zone utc0(nullptr);
  struct tm tm = broken_down(utc(2005, 3, 7, 4, 5, 6), utc0.tz);
  EXPECT_EQ(format("%_D|%^R|%_T|%_F|%-F", tm, nullptr), "03/07/ 5|04:05|04:05:06|2005-03-07|2005-03-07");
}

TEST(Nstrftime, BufferLimitsAndErrors) {
  struct tm tm = broken_down(0, nullptr);
  char buf[32];
  const char *fmt = "%Y-%m-%d";  // 10 bytes
  errno = 1234;
  EXPECT_EQ(nstrftime(buf, 11, fmt, &tm, nullptr, 0), 10u);
  EXPECT_EQ(errno, 1234) << "success leaves errno alone";
  EXPECT_STREQ(buf, "1970-01-01");
  for (size_t size : {0, 1, 5, 10}) {
    errno = 0;
    EXPECT_EQ(nstrftime(buf, size, fmt, &tm, nullptr, 0), 0u) << size;
    EXPECT_EQ(errno, ERANGE) << size;
  }
  // An empty result is a success with length 0 and errno untouched.
  errno = 0;
  EXPECT_EQ(nstrftime(buf, sizeof buf, "", &tm, nullptr, 0), 0u);
  EXPECT_EQ(errno, 0);
  EXPECT_EQ(nstrftime(buf, sizeof buf, "%Z", &tm, zone("<>0").tz, 0), 0u);

  // %s of a record mktime cannot convert fails with EOVERFLOW, whatever the room.
  struct tm huge = tm;
  huge.tm_year = INT_MAX;
  huge.tm_mon = INT_MAX;
  errno = 0;
  EXPECT_EQ(nstrftime(buf, sizeof buf, "%s", &huge, nullptr, 0), 0u);
  EXPECT_EQ(errno, EOVERFLOW);
  errno = 0;
  EXPECT_EQ(nstrftime(nullptr, SIZE_MAX, "x%s", &huge, nullptr, 0), 0u);
  EXPECT_EQ(errno, EOVERFLOW);
  // %z of such a record outputs nothing, and a negative DST flag too.
  EXPECT_EQ(format("[%z]", huge, zone("EST5").tz), "[]");
  struct tm unknown = tm;
  unknown.tm_isdst = -1;
  EXPECT_EQ(format("[%z][%Z]", unknown, zone("EST5").tz), "[][]");
}

// The ISO week fields and the week counts, day by day across many year
// boundaries, against the C library.
TEST(Nstrftime, WeekFieldsAgreeWithCLibrary) {
  const char *fmt = "%G %g %V %U %W %j %u %w %a";
  for (time_t t = utc(1995, 12, 1); t < utc(2034, 2, 1); t += 86400 + 3607) {
    struct tm tm;
    gmtime_r(&t, &tm);
    char want[100];
    strftime(want, sizeof want, fmt, &tm);
    ASSERT_EQ(format(fmt, tm, nullptr), want) << t;
  }
}

// Across instants from year 1000 to 9999 and zones with and without DST,
// with half-hour and negative offsets, our conversion and formatting agree
// with localtime_r and strftime run under the same TZ.
TEST(Nstrftime, SweepAgreesWithCLibrary) {
  const char *rules[] = {
      "UTC0",
      "EST5EDT,M3.2.0,M11.1.0",
      "NST3:30NDT,M3.2.0,M11.1.0",
      "<-0330>3:30",
      "IST-5:30",
      "<+0545>-5:45",
      "NZST-12NZDT,M9.5.0,M4.1.0/3",
      "CET-1CEST,M3.5.0,M10.5.0/3",
  };
  const char *fmt =
      "%a %A %b %B %h %C %d %e %H %I %j %k %l %m %M %p %P %S %u %U %V %W %w %G %g %y %Y "
      "%D %R %T %r %c %x %X %F %s %z %Z %n%t%% "
      "%_d %-d %0e %^a %#a %#Z %^p %#p %10Y %_10Y %-j %_j %5H %-H %^B";
  const time_t lo = utc(1000, 1, 2), hi = utc(9999, 12, 1);
  const time_t step = (hi - lo) / 3000 + 4093;
  for (const char *rule : rules) {
    zone z(rule);
    auto check = [&](time_t t) {
      set_process_zone(rule);
      struct tm want_tm;
      ASSERT_NE(localtime_r(&t, &want_tm), nullptr);
      char want[512];
      ASSERT_GT(strftime(want, sizeof want, fmt, &want_tm), 0u);
      set_process_zone("<+07>-7");  // ours must switch zones to get it right
      struct tm tm;
      ASSERT_NE(localtime_rz(z.tz, &t, &tm), nullptr);
      ASSERT_EQ(tm.tm_gmtoff, want_tm.tm_gmtoff) << rule << " " << t;
      struct tm gtm;
      gmtime_r(&t, &gtm);
      ASSERT_EQ(tm_diff(&tm, &gtm), want_tm.tm_gmtoff) << rule << " " << t;
      ASSERT_EQ(format(fmt, tm, z.tz), want) << rule << " " << t;
      ASSERT_STREQ(rerid_getenv_TZ(), "<+07>-7") << "the process zone is put back";
    };
    for (time_t t = lo; t < hi; t += step) check(t);
    // Dense around the present, where DST rules bite: both sides of each change.
    for (time_t t = utc(2023, 1, 1); t < utc(2025, 1, 1); t += 7 * 3600 + 17 * 60 + 11) check(t);
  }
  set_process_zone(nullptr);
}

TEST(TimeZone, LocaltimeAndMktimeInverse) {
  const char *rules[] = {"EST5EDT,M3.2.0,M11.1.0", "<-0330>3:30", "NZST-12NZDT,M9.5.0,M4.1.0/3", nullptr};
  for (const char *rule : rules) {
    zone z(rule);
    for (time_t t = utc(1901, 1, 1); t < utc(2100, 1, 1); t += 86400 * 37 + 3 * 3600 + 1) {
      struct tm tm = broken_down(t, z.tz);
      struct tm copy = tm;
      copy.tm_wday = -1;
      ASSERT_EQ(mktime_z(z.tz, &copy), t) << (rule ? rule : "UTC");
      ASSERT_EQ(copy.tm_wday, tm.tm_wday);
    }
  }
  // Out-of-range fields are normalised into the record.
  zone est("EST5");
  struct tm tm = {};
  tm.tm_year = 70;
  tm.tm_mon = 0;
  tm.tm_mday = 32;
  tm.tm_hour = 24;
  tm.tm_isdst = -1;
  EXPECT_EQ(mktime_z(est.tz, &tm), utc(1970, 2, 2, 5));
  EXPECT_EQ(tm.tm_mday, 2);
  EXPECT_EQ(tm.tm_mon, 1);
  EXPECT_EQ(tm.tm_hour, 0);
  EXPECT_STREQ(tz_abbreviation(est.tz, 0), "EST");
}

TEST(TimeZone, FailuresLeaveTheRecordAndReportErrno) {
  zone est("EST5");
  struct tm tm = {};
  tm.tm_year = INT_MAX;
  tm.tm_mon = INT_MAX;
  tm.tm_wday = -7;
  struct tm before = tm;
  for (timezone_t tz : {est.tz, static_cast<timezone_t>(nullptr)}) {
    errno = 0;
    EXPECT_EQ(mktime_z(tz, &tm), time_t(-1));
    EXPECT_EQ(errno, EOVERFLOW);
    EXPECT_EQ(tm.tm_wday, before.tm_wday);
    EXPECT_EQ(tm.tm_mon, before.tm_mon);
  }
  // -1 itself is a valid answer.
  struct tm last = broken_down(-1, est.tz);
  EXPECT_EQ(mktime_z(est.tz, &last), time_t(-1));
  // A year beyond int does not break down.
  time_t far = INT64_MAX;
  struct tm out;
  errno = 0;
  EXPECT_EQ(localtime_rz(est.tz, &far, &out), nullptr);
  EXPECT_EQ(errno, EOVERFLOW);
}

// Abbreviations are copied into the zone object, survive later switches, and
// spill into chained records when the first one is full.
TEST(TimeZone, AbbreviationsAreKeptInTheObject) {
  std::string long_std(100, 'S'), long_dst(90, 'D');
  std::string rule = "<" + long_std + ">5<" + long_dst + ">,M3.2.0,M11.1.0";
  zone z(rule.c_str());
  struct tm winter = broken_down(utc(2023, 1, 15), z.tz);
  struct tm summer = broken_down(utc(2023, 7, 15), z.tz);
  set_process_zone("UTC0");
  zone other("JST-9");
  broken_down(0, other.tz);
  EXPECT_EQ(std::string(tz_abbreviation(z.tz, winter.tm_isdst)), long_std);
  EXPECT_EQ(std::string(tz_abbreviation(z.tz, summer.tm_isdst)), long_dst);
  EXPECT_EQ(format("%Z", winter, z.tz), long_std);
  EXPECT_EQ(format("%Z|%z", summer, z.tz), long_dst + "|-0400");
  // Seen again: found, not stored twice (the object would keep growing).
  for (int i = 0; i < 50; i++) broken_down(utc(2023, 1 + i % 12, 3), z.tz);
  EXPECT_EQ(std::string(tz_abbreviation(z.tz, 1)), long_dst);
  EXPECT_STREQ(tz_abbreviation(other.tz, 0), "JST");
  EXPECT_STREQ(tz_abbreviation(other.tz, -1), "");
  EXPECT_STREQ(tz_abbreviation(nullptr, 0), "GMT");
  zone fresh("EST5");
  EXPECT_STREQ(tz_abbreviation(fresh.tz, 0), "") << "nothing recorded yet";
  set_process_zone(nullptr);
}

TEST(TimeZone, EnvironmentEntry) {
  set_process_zone("UTC0");
  EXPECT_STREQ(getenv("TZ"), "UTC0");
  EXPECT_STREQ(rerid_getenv_TZ(), "UTC0");
  set_process_zone(nullptr);
  EXPECT_EQ(getenv("TZ"), nullptr);
  EXPECT_EQ(rerid_getenv_TZ(), nullptr);
  // A longer rule takes a new buffer; a shorter one reuses it.
  std::string longer = "<" + std::string(200, 'X') + ">3";
  set_process_zone(longer.c_str());
  EXPECT_EQ(std::string(getenv("TZ")), longer);
  set_process_zone("JST-9");
  EXPECT_STREQ(getenv("TZ"), "JST-9");
  EXPECT_EQ(timezone, -9 * 3600) << "tzset ran";
  // A zone without a rule is the system default, TZ unset; switching to it
  // and back restores the rule.
  zone wall(nullptr);
  wall.tz = tzalloc(nullptr);
  struct tm tm;
  time_t t = 0;
  ASSERT_NE(localtime_rz(wall.tz, &t, &tm), nullptr);
  EXPECT_STREQ(rerid_getenv_TZ(), "JST-9");
  set_process_zone(nullptr);
  zone jst("JST-9");
  ASSERT_NE(localtime_rz(jst.tz, &t, &tm), nullptr);
  EXPECT_EQ(tm.tm_hour, 9);
  EXPECT_EQ(getenv("TZ"), nullptr) << "TZ is unset again";
  // The marker converts in the process zone as it is.
  set_process_zone("JST-9");
  ASSERT_NE(localtime_rz(LOCAL_TZ_MARKER, &t, &tm), nullptr);
  EXPECT_EQ(tm.tm_hour, 9);
  tzfree(LOCAL_TZ_MARKER);
  set_process_zone(nullptr);
}

TEST(TimeZone, TmDiffCountsGregorianDays) {
  struct span {
    long long y1;
    int m1, d1;
    long long y2;
    int m2, d2;
  } spans[] = {{2024, 3, 1, 2024, 2, 28}, {2000, 3, 1, 1900, 3, 1}, {2100, 1, 1, 2099, 12, 31},
               {1, 1, 1, 0, 12, 31},       {0, 3, 1, -1, 3, 1},       {-400, 1, 1, -401, 1, 1},
               {-101, 1, 1, -100, 1, 1},   {1970, 1, 1, 1969, 12, 31}};
  for (const span &s : spans) {
    time_t a = utc(s.y1, s.m1, s.d1, 13, 4, 5), b = utc(s.y2, s.m2, s.d2, 1, 59, 58);
    struct tm ta, tb;
    gmtime_r(&a, &ta);
    gmtime_r(&b, &tb);
    EXPECT_EQ(tm_diff(&ta, &tb), a - b) << s.y1 << " vs " << s.y2;
    EXPECT_EQ(tm_diff(&tb, &ta), b - a);
  }
}

}  // namespace
