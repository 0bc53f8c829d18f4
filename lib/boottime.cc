// Boot time: the last boot record of the login records when there is one,
// else the "btime" line of /proc/stat. The first answer is kept.
#include "boottime.h"

#include <cstdio>
#include <cstring>
#include <utmpx.h>

namespace {

bool from_login_records(struct timespec *p) {
  struct timespec found = {0, 0};
  setutxent();
  while (const struct utmpx *u = getutxent())
    if (u->ut_type == BOOT_TIME)
      found = {time_t(u->ut_tv.tv_sec), long(u->ut_tv.tv_usec) * 1000};  // the last one wins
  endutxent();
  if (found.tv_sec == 0) return false;
  *p = found;
  return true;
}

bool from_proc_stat(struct timespec *p) {
  FILE *f = fopen("/proc/stat", "re");
  if (!f) return false;
  char line[256];
  bool ok = false;
  while (!ok && fgets(line, sizeof line, f)) {
    long long secs;
    if (strncmp(line, "btime ", 6) == 0 && sscanf(line + 6, "%lld", &secs) == 1 && secs > 0) {
      *p = {time_t(secs), 0};
      ok = true;
    }
  }
  fclose(f);
  return ok;
}

struct boot_time {
  bool known;
  struct timespec when;
};

boot_time compute() {
  boot_time b = {false, {0, 0}};
  b.known = from_login_records(&b.when) || from_proc_stat(&b.when);
  return b;
}

}  // namespace

int get_boot_time(struct timespec *p) {
  static const boot_time cached = compute();
  if (!cached.known) return -1;
  *p = cached.when;
  return 0;
}
