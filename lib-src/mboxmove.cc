// mboxmove: moves the mail of an inbox (a spool file or any mailbox file)
// into a new file under the inbox's lock, so that a delivery agent writing
// the inbox loses nothing.  Set-group privileges, when installed with them,
// are held only around the spool locking and the copy through files already
// open.

#include <maillock.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>

namespace {

constexpr const char *SPOOL_DIR = "/var/mail/";
constexpr int STALE_LOCK_SECONDS = 300;
constexpr int LOCK_RENEW_SECONDS = 60;
// Copy block: large enough that the copy costs what the fsync after it
// costs, not a system call pair per kilobyte.
constexpr size_t BLOCK = 1 << 17;

gid_t real_gid, priv_gid;
long retry_ms = 1000;           // between tries of a lock file; see main
char *lock_file;                // the lock file this run made, removed on every fatal error
const char *partial_destfile;   // destfile while it may still be incomplete
bool mail_locked;               // the spool lock is held

// Runs with the real group id, so that a lock file or destfile in a
// directory only the privileged group may write is never touched.
void as_user() { setregid(gid_t(-1), real_gid); }

void release_locks() {
  if (mail_locked) {
    mailunlock();
    mail_locked = false;
  }
  if (lock_file) {
    as_user();
    unlink(lock_file);
    std::free(lock_file);
    lock_file = nullptr;
  }
}

// Prints "mboxmove: " and the message, undoes what an unfinished run left and exits 1.
[[noreturn]] void fatal(const char *format, ...) {
  std::fputs("mboxmove: ", stderr);
  va_list ap;
  va_start(ap, format);
  std::vfprintf(stderr, format, ap);
  va_end(ap);
  std::fputc('\n', stderr);
  if (partial_destfile) {
    as_user();
    unlink(partial_destfile);
  }
  release_locks();
  std::exit(1);
}

[[noreturn]] void file_error(const char *name) { fatal("%s for %s", std::strerror(errno), name); }

char *concat(const char *a, size_t alen, const char *b) {
  size_t blen = std::strlen(b);
  char *s = static_cast<char *>(std::malloc(alen + blen + 1));
  if (!s)
    fatal("virtual memory exhausted");
  std::memcpy(s, a, alen);
  std::memcpy(s + alen, b, blen + 1);
  return s;
}

// The inbox is a spool file when its directory is the spool directory itself.
bool is_spool_file(const char *inbox) {
  const char *slash = std::strrchr(inbox, '/');
  struct stat spool, dir;
  if (!slash || stat(SPOOL_DIR, &spool) != 0)
    return false;
  char *dirpart = concat(inbox, size_t(slash + 1 - inbox), "");
  bool same = stat(dirpart, &dir) == 0 && dir.st_dev == spool.st_dev && dir.st_ino == spool.st_ino;
  std::free(dirpart);
  return same;
}

void drop_privileges() {
  if (setregid(gid_t(-1), real_gid) != 0)
    fatal("Failed to drop privileges");
}

void regain_privileges() {
  if (setregid(gid_t(-1), priv_gid) != 0)
    fatal("Failed to regain privileges");
}

// Takes INBOX.lock by linking a fresh, uniquely named file to it; waits
// retry_ms between tries and removes a lock older than five minutes once.
void lock_with_file(const char *inbox) {
  char *name = concat(inbox, std::strlen(inbox), ".lock");
  const char *slash = std::strrchr(inbox, '/');
  char *tmpl = concat(inbox, slash ? size_t(slash + 1 - inbox) : 0, "OXXXXXX");
  char *temp = concat(tmpl, std::strlen(tmpl), "");
  bool stale_removed = false;
  drop_privileges();
  for (;;) {
    std::strcpy(temp, tmpl);
    int fd = mkostemp(temp, 0);
    if (fd < 0) {
      int err = errno;
      std::fputs("mboxmove: error while creating what would become the lock file\n", stderr);
      errno = err;
      file_error(tmpl);
    }
    close(fd);
    if (link(temp, name) == 0) {
      unlink(temp);
      lock_file = name;
      break;
    }
    int err = errno;
    unlink(temp);
    if (err != EEXIST) {
      errno = err;
      file_error(name);
    }
    struct timespec pause = {retry_ms / 1000, retry_ms % 1000 * 1000000};
    nanosleep(&pause, nullptr);
    struct stat st;
    if (!stale_removed && stat(name, &st) == 0 && st.st_ctime + STALE_LOCK_SECONDS < std::time(nullptr))
      stale_removed = unlink(name) == 0 || errno == ENOENT;
  }
  std::free(tmpl);
  std::free(temp);
  regain_privileges();
}

void write_all(int fd, const char *buf, size_t n, const char *name) {
  while (n > 0) {
    ssize_t w = write(fd, buf, n);
    if (w < 0) {
      if (errno == EINTR)
        continue;
      file_error(name);
    }
    buf += w;
    n -= size_t(w);
  }
}

// The child: copies INBOX into DESTFILE under the spool lock and empties it.
[[noreturn]] void move_mail(const char *inbox, const char *destfile, bool spool, bool preserve) {
  if (setuid(getuid()) != 0)
    fatal("Failed to drop privileges");
  drop_privileges();
  int in = open(inbox, O_RDONLY);
  if (in < 0)
    file_error(inbox);
  mode_t mask = umask(0);
  umask(mask & 0377);  // the owner may always read what it receives
  int out = open(destfile, O_WRONLY | O_CREAT | O_EXCL, 0666);
  if (out < 0)
    file_error(destfile);
  partial_destfile = destfile;
  regain_privileges();

  time_t locked_at = 0;
  if (spool) {
    const char *user = std::strrchr(inbox, '/') + 1;
    errno = 0;
    if (maillock(user, 1) > 0) {
      if (errno == 0)
        errno = EAGAIN;
      file_error(inbox);
    }
    mail_locked = true;
    locked_at = std::time(nullptr);
  }

  // Until the end of the inbox: a short read is not the end.
  static char buf[BLOCK];
  for (;;) {
    ssize_t n = read(in, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR)
        continue;
      file_error(inbox);
    }
    if (n == 0)
      break;
    write_all(out, buf, size_t(n), destfile);
    if (spool && size_t(n) == sizeof buf && std::time(nullptr) - locked_at > LOCK_RENEW_SECONDS) {
      touchlock();
      locked_at = std::time(nullptr);
    }
  }
  if (fsync(out) != 0 && errno != EINVAL)
    file_error(destfile);
  drop_privileges();
  if (close(out) != 0)
    file_error(destfile);
  close(in);

  if (!preserve) {
    partial_destfile = nullptr;  // complete and on disk: kept whatever follows
    int fd = creat(inbox, 0600);
    if (fd < 0 || close(fd) != 0)
      file_error(inbox);
  }
  regain_privileges();
  if (spool) {
    mailunlock();
    mail_locked = false;
  }
  std::exit(0);
}

}  // namespace

int main(int argc, char **argv) {
  real_gid = getgid();
  priv_gid = getegid();
  // The tests wait for a lock in milliseconds, not seconds; a privileged
  // run takes no timing from its caller.
  const char *retry = std::getenv("MBOXMOVE_TEST_RETRY_MS");
  if (retry && real_gid == priv_gid) {
    char *end;
    long ms = std::strtol(retry, &end, 10);
    if (end != retry && !*end && ms >= 0 && ms <= 1000)
      retry_ms = ms;
  }

  bool preserve = false;
  int c;
  while ((c = getopt(argc, argv, "+p")) != -1) {
    if (c == 'p')
      preserve = true;
    else
      return 1;  // getopt has said what was wrong
  }
  if (argc - optind != 2) {
    std::fprintf(stderr, "Usage: mboxmove [-p] inbox destfile%s\n", "");
    return 1;
  }
  const char *inbox = argv[optind];
  const char *destfile = argv[optind + 1];
  if (!*destfile)
    fatal("Destination file name is empty");

  bool spool = is_spool_file(inbox);
  if (!spool)
    lock_with_file(inbox);

  std::signal(SIGCHLD, SIG_DFL);
  pid_t child = fork();
  if (child < 0)
    fatal("Error in fork; %s", std::strerror(errno));
  if (child == 0)
    move_mail(inbox, destfile, spool, preserve);

  int status;
  while (waitpid(child, &status, 0) < 0) {
    if (errno != EINTR)
      fatal("Error in waitpid; %s", std::strerror(errno));
  }
  if (WIFSIGNALED(status)) {
    release_locks();  // the child could not
    return 1;
  }
  if (WEXITSTATUS(status) != 0)
    return WEXITSTATUS(status);  // the child removed the lock file itself
  release_locks();
  return 0;
}
