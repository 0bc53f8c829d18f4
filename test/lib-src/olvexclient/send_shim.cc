// Preloaded into olvexclient by its cases: makes send take at most
// SEND_SHIM_CHUNK bytes a call, fail once with EINTR (SEND_SHIM_EINTR) or always
// with an errno (SEND_SHIM_ERRNO), and logs each call to SEND_SHIM_LOG.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {
using send_fn = ssize_t (*)(int, const void *, size_t, int);
bool interrupted;

void log_call(size_t asked, ssize_t got) {
  const char *path = getenv("SEND_SHIM_LOG");
  if (!path) return;
  int fd = open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return;
  char line[64];
  int n = snprintf(line, sizeof line, "%zu %zd\n", asked, got);
  if (write(fd, line, size_t(n)) < 0) {
  }
  close(fd);
}
}  // namespace

extern "C" ssize_t send(int fd, const void *buf, size_t len, int flags) {
  static send_fn real = reinterpret_cast<send_fn>(dlsym(RTLD_NEXT, "send"));
  const char *chunk = getenv("SEND_SHIM_CHUNK"), *fail = getenv("SEND_SHIM_ERRNO");
  ssize_t r;
  if (fail) {
    errno = atoi(fail);
    r = -1;
  } else if (getenv("SEND_SHIM_EINTR") && !interrupted) {
    interrupted = true;
    errno = EINTR;
    r = -1;
  } else {
    size_t n = len;
    if (chunk && size_t(atoi(chunk)) < n) n = size_t(atoi(chunk));
    r = real(fd, buf, n, flags);
  }
  int e = errno;
  log_call(len, r);
  errno = e;
  return r;
}
