// File locks: the lock file that tells other editors that a buffer visiting
// a file has unsaved changes, its reader and the stale-lock rules.
#pragma once

#include "object.h"

struct buffer;

// The largest lock information text; a longer one is not written.
constexpr int MAX_LFINFO = 8192;

// A lock file's text as read, with the positions of its parts.
struct lock_info {
  char *at;     // the last '@'
  char *dot;    // the last '.' after it
  char *colon;  // just after the process id: ':', the bytes EF 80 A2, or the end
  char text[MAX_LFINFO + 1];
};

// Who holds the lock file LFNAME (encoded): 0 none (a stale one was
// removed), -1 another live process here or any process elsewhere, -2 this
// process, or an errno (unreadable, malformed, or the removal failed).  With
// INFO the text read is left there.  May quit while the file changes form.
int current_lock_owner(lock_info *info, const char *lfname);
// Write this process's lock as LFNAME (encoded), replacing one there when
// FORCE; 0 or an errno.
int lock_file_1(const char *lfname, bool force);
// The locking protocol for FILE: the supersession check, then the lock, or
// the question to the user when another holds it.  Errors other than a
// conflict are ignored.
void lock_file(lisp_object file);
// Remove this process's lock of FILE; signals the file error "Unlocking file".
void unlock_file(lisp_object file);
// Unlock the truename of B when it is modified (kill-buffer).
void unlock_buffer(buffer *b);
// Unlock every modified buffer's file (shut-down).
void unlock_all_files();

#ifdef RERID_ENABLE_CHECKING
// Test builds: the next COUNT symbolic links a lock would make fail with ERR.
void filelock_inject_symlink_failure(int err, int count);
#endif

void syms_of_filelock();
