// Growing-buffer link reading: a full buffer may mean truncated text, so the
// read is repeated in a buffer twice as large until the text fits.
#include "careadlinkat.h"

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>

const struct allocator stdlib_allocator = {malloc, realloc, free, nullptr};

char *careadlinkat(int fd, const char *filename, char *buffer, size_t buffer_size,
                   const struct allocator *alloc,
                   ssize_t (*preadlinkat)(int, const char *, char *, size_t)) {
  auto read_link = [&](char *buf, size_t size) {
    return preadlinkat(fd, filename, buf, size < SSIZE_MAX ? size : SSIZE_MAX);
  };
  char stack_buf[1024];
  if (!alloc) alloc = &stdlib_allocator;
  size_t size = buffer ? buffer_size : sizeof stack_buf;
  size_t failed;  // size of the allocation that failed

  // First into the caller's buffer or the stack; the text stays there only
  // when the caller supplied the buffer.
  char *first = buffer ? buffer : stack_buf;
  ssize_t r = read_link(first, size);
  if (r < 0) return nullptr;
  if (size_t(r) < size) {
    first[r] = '\0';
    if (buffer) return buffer;
    char *b = static_cast<char *>(alloc->allocate(size_t(r) + 1));
    if (b) return static_cast<char *>(memcpy(b, stack_buf, size_t(r) + 1));
    failed = size_t(r) + 1;
  } else {
    // A full buffer may hold truncated text: read again into one twice as large.
    for (;;) {
      if (size > SSIZE_MAX / 2) {
        errno = ENAMETOOLONG;
        return nullptr;
      }
      size = 2 * size + 1;
      char *buf = static_cast<char *>(alloc->allocate(size));
      if (!buf) {
        failed = size;
        break;
      }
      r = read_link(buf, size);
      if (r < 0) {
        int e = errno;
        alloc->free(buf);
        errno = e;
        return nullptr;
      }
      if (size_t(r) < size) {
        buf[r] = '\0';
        if (size_t(r) + 1 < size && alloc->reallocate) {
          char *b = static_cast<char *>(alloc->reallocate(buf, size_t(r) + 1));
          if (b) buf = b;  // keeping the larger block is no error
        }
        return buf;
      }
      alloc->free(buf);
    }
  }
  if (alloc->die) alloc->die(failed);
  errno = ENOMEM;
  return nullptr;
}
