// File-system usage of the file system holding a path, in blocks and file nodes.
#ifndef RERID_LIB_FSUSAGE_H
#define RERID_LIB_FSUSAGE_H

#include <cstdint>

struct fs_usage {
  uint64_t fsu_blocksize;       // size of a block in bytes
  uint64_t fsu_blocks;          // total blocks
  uint64_t fsu_bfree;           // free blocks
  uint64_t fsu_bavail;          // blocks free to unprivileged users
  bool fsu_bavail_top_bit_set;  // fsu_bavail is really a negative count
  uint64_t fsu_files;           // total file nodes
  uint64_t fsu_ffree;           // free file nodes
};

// Fills *FSP for the file system of FILE; DISK is not used. Returns 0, or -1 with errno.
int get_fs_usage(const char *file, const char *disk, struct fs_usage *fsp);

#endif
