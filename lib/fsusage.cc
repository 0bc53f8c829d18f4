// File-system usage through statvfs, counted in fragments when the file
// system reports them.
#include "fsusage.h"

#include <sys/statvfs.h>

int get_fs_usage(const char *file, const char *, struct fs_usage *fsp) {
  struct statvfs v;
  if (statvfs(file, &v) != 0) return -1;
  fsp->fsu_blocksize = v.f_frsize ? v.f_frsize : v.f_bsize;
  fsp->fsu_blocks = v.f_blocks;
  fsp->fsu_bfree = v.f_bfree;
  fsp->fsu_bavail = v.f_bavail;
  fsp->fsu_bavail_top_bit_set = (uint64_t(v.f_bavail) >> 63) != 0;
  fsp->fsu_files = v.f_files;
  fsp->fsu_ffree = v.f_ffree;
  return 0;
}
