// Mode strings: the type letter, then owner, group and others' permissions,
// with the set-user-ID, set-group-ID and sticky bits in the execute places.
#include "filemode.h"

static char ftypelet(mode_t m) {
  if (S_ISREG(m)) return '-';
  if (S_ISDIR(m)) return 'd';
  if (S_ISBLK(m)) return 'b';
  if (S_ISCHR(m)) return 'c';
  if (S_ISLNK(m)) return 'l';
  if (S_ISFIFO(m)) return 'p';
  if (S_ISSOCK(m)) return 's';
#ifdef S_ISDOOR
  if (S_ISDOOR(m)) return 'D';
#endif
#ifdef S_ISPORT
  if (S_ISPORT(m)) return 'P';
#endif
  return '?';
}

// The execute place: the special bit shows as lower case over execute, else upper case.
static char exec_char(mode_t m, mode_t exec_bit, mode_t special_bit, char special) {
  if (m & special_bit) return (m & exec_bit) ? special : char(special - 'a' + 'A');
  return (m & exec_bit) ? 'x' : '-';
}

void strmode(mode_t m, char *str) {
  str[0] = ftypelet(m);
  str[1] = m & S_IRUSR ? 'r' : '-';
  str[2] = m & S_IWUSR ? 'w' : '-';
  str[3] = exec_char(m, S_IXUSR, S_ISUID, 's');
  str[4] = m & S_IRGRP ? 'r' : '-';
  str[5] = m & S_IWGRP ? 'w' : '-';
  str[6] = exec_char(m, S_IXGRP, S_ISGID, 's');
  str[7] = m & S_IROTH ? 'r' : '-';
  str[8] = m & S_IWOTH ? 'w' : '-';
  str[9] = exec_char(m, S_IXOTH, S_ISVTX, 't');
  str[10] = ' ';
  str[11] = '\0';
}

void filemodestring(const struct stat *st, char *str) { strmode(st->st_mode, str); }
