// Reading a symbolic link's text into a buffer that grows as needed, with a
// caller-chosen allocator.
#ifndef RERID_LIB_CAREADLINKAT_H
#define RERID_LIB_CAREADLINKAT_H

#include <cstddef>
#include <sys/types.h>

// A memory allocator; REALLOCATE and DIE may be null. DIE is called with the
// size of a request that failed.
struct allocator {
  void *(*allocate)(size_t);
  void *(*reallocate)(void *, size_t);
  void (*free)(void *);
  void (*die)(size_t);
};

// The C library's malloc, realloc and free.
extern const struct allocator stdlib_allocator;

// Reads the link FILENAME relative to directory FD with PREADLINKAT (which acts
// as readlinkat), into BUFFER of BUFFER_SIZE bytes when that is large enough,
// else into memory from ALLOC (null: stdlib_allocator). Returns the
// NUL-terminated text, or null with errno (ENAMETOOLONG, ENOMEM or the read's).
char *careadlinkat(int fd, const char *filename, char *buffer, size_t buffer_size,
                   const struct allocator *alloc,
                   ssize_t (*preadlinkat)(int, const char *, char *, size_t));

#endif
