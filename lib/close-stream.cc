// Checked close of a stdio stream: an earlier error or a failing final flush
// makes the close fail, so no lost output goes unnoticed.
#include "close-stream.h"

#include <cerrno>
#include <stdio_ext.h>

int close_stream(FILE *stream) {
  bool some_pending = __fpending(stream) != 0;
  bool prev_fail = ferror(stream) != 0;
  bool fclose_fail = fclose(stream) != 0;
  // EBADF with nothing to write: the descriptor was closed before we started.
  if (prev_fail || (fclose_fail && (some_pending || errno != EBADF))) {
    if (!fclose_fail) errno = 0;
    return -1;
  }
  return 0;
}
