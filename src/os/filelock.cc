// File locks.  A lock file names its owner as USER@HOST.PID:BOOT, stored as
// the target of a symbolic link or, where links are refused, as the text of
// a small regular file.  No table of locks is kept: ownership is read back
// from the lock file each time and judged by host, process and boot time.

#include "filelock.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cinttypes>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "alloc.h"
#include "boottime.h"
#include "buffer.h"
#include "coding.h"
#include "eval.h"
#include "fileio.h"
#include "rerid.h"
#include "sysdep.h"

namespace {

#ifdef RERID_ENABLE_CHECKING
int injected_symlink_errno, injected_symlink_count;
#endif

int make_lock_symlink(const char *target, const char *lfname) {
#ifdef RERID_ENABLE_CHECKING
  if (injected_symlink_count > 0) {
    injected_symlink_count--;
    errno = injected_symlink_errno;
    return -1;
  }
#endif
  return rerid_symlink(target, lfname);
}

// The boot time a lock records: none while a dump is prepared or when the
// system does not say.
intmax_t current_boot_time() {
  if (will_dump_p()) return 0;
  struct timespec boot;
  return get_boot_time(&boot) == 0 ? intmax_t(boot.tv_sec) : 0;
}

// The host as a lock records it: "@" would make the text ambiguous.
lisp_object host_for_lock(lisp_object host) {
  if (!NILP(Ffboundp(Qstring_replace))) {
    // The callers hold the bytes of Lisp strings (the lock's name, the
    // user's): no collection may move them while the Lisp runs.
    ptrdiff_t count = inhibit_garbage_collection();
    return unbind_to(count, call3(Qstring_replace, build_string("@"), build_string("-"), host));
  }
  lisp_object copy = Fcopy_sequence(host);
  for (ptrdiff_t i = 0; i < SBYTES(copy); i++)
    if (SDATA(copy)[i] == '@') SDATA(copy)[i] = '-';
  return copy;
}

// The lock file of FILE (encoded), or nil when it is to have none.
lisp_object make_lock_file_name(lisp_object file) {
  lisp_object name = call1(Qmake_lock_file_name, Fexpand_file_name(file, Qnil));
  if (NILP(name)) return Qnil;
  CHECK_STRING(name);
  return encode_file_name(name);
}

int create_lock_file(const char *lfname, const char *text, bool force) {
  if (make_lock_symlink(text, lfname) == 0) return 0;
  int err = errno;
  if (err == EEXIST && force) {
    rerid_unlink(lfname);
    if (make_lock_symlink(text, lfname) == 0) return 0;
    err = errno;
  }
  if (err != EPERM && err != ENOSYS && err != ENAMETOOLONG) return err;

  // The regular-file form: written whole under a fresh name, then moved.
  const char *slash = std::strrchr(lfname, '/');
  size_t dirlen = slash ? size_t(slash + 1 - lfname) : 0;
  char nonce[PATH_MAX + 16];
  if (dirlen + 15 > sizeof nonce) return ENAMETOOLONG;
  std::memcpy(nonce, lfname, dirlen);
  std::strcpy(nonce + dirlen, ".#-reridXXXXXX");
  int fd = mkostemp(nonce, O_CLOEXEC);
  if (fd < 0) return errno;
  ptrdiff_t len = ptrdiff_t(std::strlen(text));
  err = 0;
  if (rerid_write(fd, text, len) != len || fchmod(fd, 0644) != 0) err = errno;
  if (rerid_close(fd) != 0 && err == 0) err = errno;
  if (err == 0) {
    if (force) {
      err = rerid_rename(nonce, lfname) == 0 ? 0 : errno;
    } else if (renameat_noreplace(AT_FDCWD, nonce, AT_FDCWD, lfname) == 0) {
      err = 0;
    } else if (errno != ENOSYS) {
      err = errno;
    } else if (link(nonce, lfname) == 0) {
      return rerid_unlink(nonce) == 0 || errno == ENOENT ? 0 : errno;
    } else if (errno != ENOSYS && errno != EPERM) {
      err = errno;
    } else {
      // No atomic way: look, then rename (two editors may both win here).
      struct stat st;
      if (lstat(lfname, &st) == 0 || errno == EOVERFLOW) err = EEXIST;
      else if (errno == ENOENT) err = rerid_rename(nonce, lfname) == 0 ? 0 : errno;
      else err = errno;
    }
  }
  if (err != 0) rerid_unlink(nonce);
  return err;
}

// Read the lock text of LFNAME into INFO->text: its length, or -1 with errno.
ptrdiff_t read_lock_text(lock_info *info, const char *lfname) {
  for (;;) {
    ptrdiff_t n = readlinkat(AT_FDCWD, lfname, info->text, MAX_LFINFO + 1);
    if (n >= 0 || errno != EINVAL) return n;
    int fd = rerid_open_noquit(lfname, O_RDONLY | O_NOFOLLOW | O_NOCTTY);
    if (fd >= 0) {
      ptrdiff_t total = 0;
      while (total < MAX_LFINFO + 1) {
        ptrdiff_t k = rerid_read(fd, info->text + total, MAX_LFINFO + 1 - total);
        if (k < 0) {
          int err = errno;
          rerid_close(fd);
          errno = err;
          return -1;
        }
        if (k == 0) break;
        total += k;
      }
      rerid_close(fd);
      return total;
    }
    if (errno != ELOOP) return -1;
    // It became a link meanwhile: read it as one.
    maybe_quit();
  }
}

// Digits of a signed decimal at *P (an optional '-', then at least one
// digit); *P moves past them.  False when there are none.  A value that
// overflows becomes OVERFLOW_VALUE.
bool parse_signed(const char **p, intmax_t overflow_value, intmax_t *value) {
  const char *s = *p;
  bool negative = *s == '-';
  if (negative) s++;
  if (*s < '0' || *s > '9') return false;
  intmax_t v = 0;
  bool overflow = false;
  for (; *s >= '0' && *s <= '9'; s++) {
    int digit = *s - '0';
    if (__builtin_mul_overflow(v, 10, &v) || __builtin_add_overflow(v, negative ? -digit : digit, &v))
      overflow = true;
  }
  *value = overflow ? overflow_value : v;
  *p = s;
  return true;
}

bool process_exists(intmax_t pid) { return 0 < pid && pid <= INT_MAX && (kill(pid_t(pid), 0) == 0 || errno == EPERM); }

}  // namespace

int lock_file_1(const char *lfname, bool force) {
  lisp_object user = Fuser_login_name(Qnil);
  lisp_object host = Vsystem_name;
  const char *user_text = STRINGP(user) ? SSDATA(user) : "";
  lisp_object host_string = STRINGP(host) ? host_for_lock(host) : Qnil;
  const char *host_text = STRINGP(host_string) ? SSDATA(host_string) : "";
  intmax_t pid = getpid(), boot = current_boot_time();
  char text[MAX_LFINFO + 1];
  int len = boot ? std::snprintf(text, sizeof text, "%s@%s.%" PRIdMAX ":%" PRIdMAX, user_text, host_text, pid, boot)
                 : std::snprintf(text, sizeof text, "%s@%s.%" PRIdMAX, user_text, host_text, pid);
  if (len < 0 || len > MAX_LFINFO) return ENAMETOOLONG;
  return create_lock_file(lfname, text, force);
}

int current_lock_owner(lock_info *info, const char *lfname) {
  lock_info local;
  if (!info) info = &local;
  ptrdiff_t n = read_lock_text(info, lfname);
  if (n < 0) return errno == ENOENT || errno == ENOTDIR ? 0 : errno;
  if (n > MAX_LFINFO) return ENAMETOOLONG;
  char *text = info->text;
  text[n] = 0;
  info->at = static_cast<char *>(memrchr(text, '@', size_t(n)));
  if (!info->at) return EINVAL;
  info->dot = static_cast<char *>(memrchr(info->at, '.', size_t(text + n - info->at)));
  if (!info->dot) return EINVAL;

  const char *p = info->dot + 1;
  intmax_t pid, boot = 0;
  if (!parse_signed(&p, -1, &pid)) return EINVAL;
  info->colon = const_cast<char *>(p);
  if (*p) {
    if (*p == ':') p++;
    else if (std::memcmp(p, "\xef\x80\xa2", 3) == 0) p += 3;  // U+F022 where ':' is not allowed
    else return EINVAL;
    if (!parse_signed(&p, INTMAX_MAX, &boot) || *p) return EINVAL;
  }

  // Locks of other hosts are never judged stale.  A nil host name is the
  // empty one a lock of this process records.
  lisp_object host = Vsystem_name;
  if (!NILP(host) && !STRINGP(host)) return -1;
  lisp_object ours = STRINGP(host) ? host_for_lock(host) : empty_unibyte_string;
  ptrdiff_t hostlen = info->dot - (info->at + 1);
  if (!STRINGP(ours) || SBYTES(ours) != hostlen || std::memcmp(SDATA(ours), info->at + 1, size_t(hostlen)) != 0)
    return -1;
  if (pid == getpid()) return -2;
  if (process_exists(pid)) {
    // A process that lived through no reboot still holds it; when this
    // process does not know the boot time it cannot tell, so the lock stays.
    intmax_t current = current_boot_time();
    if (boot == 0 || current == 0 || (boot - current <= 1 && current - boot <= 1)) return -1;
  }
  return rerid_unlink(lfname) == 0 ? 0 : errno;
}

void lock_file(lisp_object fn) {
  if (will_dump_p()) return;
  lisp_object lfname = Qnil;
  if (create_lockfiles) {
    lfname = make_lock_file_name(fn);
    if (NILP(lfname)) return;
  }
  lisp_object subject = Fget_truename_buffer(fn);
  if (!NILP(subject) && NILP(Fverify_visited_file_modtime(subject)) && !NILP(Ffile_exists_p(fn)) &&
      !(!NILP(lfname) && current_lock_owner(nullptr, SSDATA(lfname)) == -2))
    call1(Quserlock__ask_user_about_supersession_threat, fn);
  if (NILP(lfname)) return;

  lock_info info;
  int err;
  while ((err = lock_file_1(SSDATA(lfname), false)) == EEXIST) {
    err = current_lock_owner(&info, SSDATA(lfname));
    if (err == -2) return;
    if (err != 0) break;
  }
  if (err != -1) return;
  // USER@HOST (pid PID): the boot time is of no interest to the user.
  char owner[MAX_LFINFO + 32];
  ptrdiff_t head = info.dot - info.text, pidlen = info.colon - (info.dot + 1);
  int len = std::snprintf(owner, sizeof owner, "%.*s (pid %.*s)", int(head), info.text, int(pidlen), info.dot + 1);
  lisp_object attack = call2(Qask_user_about_lock, fn, make_string(owner, len));
  if (!NILP(attack)) lock_file_1(SSDATA(lfname), true);
}

void unlock_file(lisp_object fn) {
  lisp_object lfname = make_lock_file_name(fn);
  if (NILP(lfname)) return;
  int err = current_lock_owner(nullptr, SSDATA(lfname));
  if (err == -2) err = rerid_unlink(SSDATA(lfname)) == 0 || errno == ENOENT ? 0 : errno;
  if (err > 0) report_file_errno("Unlocking file", fn, err);
}

namespace {

lisp_object unlock_file_body(lisp_object fn) {
  unlock_file(fn);
  return Qnil;
}

lisp_object unlock_file_handle_error(lisp_object err) {
  call1(Quserlock__handle_unlock_error, err);
  return Qnil;
}

bool buffer_modified_since_saved(const buffer *b) { return b->text->save_modiff < BUF_MODIFF(b); }

}  // namespace

void unlock_buffer(buffer *b) {
  if (buffer_modified_since_saved(b) && STRINGP(BVAR(b, file_truename))) Funlock_file(BVAR(b, file_truename));
}

void unlock_all_files() {
  for (lisp_object tail = Vbuffer_alist; CONSP(tail); tail = XCDR(tail)) {
    buffer *b = XBUFFER(XCDR(XCAR(tail)));
    if (STRINGP(BVAR(b, file_truename)) && buffer_modified_since_saved(b)) Funlock_file(BVAR(b, file_truename));
  }
}

#ifdef RERID_ENABLE_CHECKING
void filelock_inject_symlink_failure(int err, int count) {
  injected_symlink_errno = err;
  injected_symlink_count = count;
}
#endif

DEFUN("lock-file", Flock_file, Slock_file, 1, 1, 0,
      "Take the lock of FILE for this session.  With `create-lockfiles' nil,\n"
      "only check whether FILE changed on disk since it was visited.  When\n"
      "another session holds the lock, `ask-user-about-lock' decides.")
(lisp_object file) {
  CHECK_STRING(file);
  lisp_object handler = Ffind_file_name_handler(file, Qlock_file);
  if (!NILP(handler)) return call2(handler, Qlock_file, file);
  lock_file(file);
  return Qnil;
}

DEFUN("unlock-file", Funlock_file, Sunlock_file, 1, 1, 0,
      "Unlock FILE: remove this process's lock of it.\n"
      "A file error is passed to `userlock--handle-unlock-error' instead of\n"
      "being signaled.")
(lisp_object file) {
  CHECK_STRING(file);
  lisp_object handler = Ffind_file_name_handler(file, Qunlock_file);
  if (!NILP(handler)) {
    call2(handler, Qunlock_file, file);
    return Qnil;
  }
  internal_condition_case_1(unlock_file_body, file, list1(Qfile_error), unlock_file_handle_error);
  return Qnil;
}

DEFUN("lock-buffer", Flock_buffer, Slock_buffer, 0, 1, 0,
      "Lock FILE (default: the current buffer's visited file) if the current\n"
      "buffer is modified; do nothing when there is no file.")
(lisp_object file) {
  if (NILP(file)) file = BVAR(current_buffer, file_truename);
  else CHECK_STRING(file);
  if (buffer_modified_since_saved(current_buffer) && !NILP(file)) Flock_file(file);
  return Qnil;
}

DEFUN("unlock-buffer", Funlock_buffer, Sunlock_buffer, 0, 0, 0,
      "Unlock the current buffer's visited file, if the buffer is modified (an\n"
      "unmodified buffer holds no lock).")
() {
  if (buffer_modified_since_saved(current_buffer) && STRINGP(BVAR(current_buffer, file_truename)))
    Funlock_file(BVAR(current_buffer, file_truename));
  return Qnil;
}

DEFUN("file-locked-p", Ffile_locked_p, Sfile_locked_p, 1, 1, 0,
      "Return nil if FILENAME is not locked, t if this session holds its lock,\n"
      "or the name of the user holding it.")
(lisp_object filename) {
  lisp_object handler = Ffind_file_name_handler(filename, Qfile_locked_p);
  if (!NILP(handler)) return call2(handler, Qfile_locked_p, filename);
  lisp_object lfname = make_lock_file_name(filename);
  if (NILP(lfname)) return Qnil;
  lock_info info;
  int owner = current_lock_owner(&info, SSDATA(lfname));
  if (owner == 0) return Qnil;
  if (owner == -2) return Qt;
  if (owner == -1) return make_string(info.text, info.at - info.text);
  report_file_errno("Testing file lock", filename, owner);
}

void syms_of_filelock() {
  DEFSYM(Qmake_lock_file_name, "make-lock-file-name");
  DEFSYM(Qask_user_about_lock, "ask-user-about-lock");
  DEFSYM(Quserlock__ask_user_about_supersession_threat, "userlock--ask-user-about-supersession-threat");
  DEFSYM(Quserlock__handle_unlock_error, "userlock--handle-unlock-error");
  DEFSYM(Qstring_replace, "string-replace");
  DEFSYM(Qlock_file, "lock-file");
  DEFSYM(Qunlock_file, "unlock-file");
  DEFSYM(Qfile_locked_p, "file-locked-p");

  DEFVAR_LISP("temporary-file-directory", Vtemporary_file_directory,
              "Directory in which temporary files are made.");
  Vtemporary_file_directory = Qnil;
  DEFVAR_BOOL("create-lockfiles", create_lockfiles,
              "Non-nil means visited files being changed get lock files, named by\n"
              "`make-lock-file-name', to warn other sessions.  See `lock-buffer'.");
  create_lockfiles = true;
}
