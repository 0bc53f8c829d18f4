// libFuzzer target for the /proc stat-record parser behind the process
// attributes: arbitrary bytes, in a block of their exact size so that a read
// past the end is caught.  An accepted record's name must lie within it,
// between a '(' and the last ')'.  `make check' runs it for a
// few seconds (`make fuzz-run'); run it as ./proc_stat_fuzz -max_len=512.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "sysdep.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  char *buf = static_cast<char *>(std::malloc(size ? size : 1));
  if (size) std::memcpy(buf, data, size);
  proc_stat_fields f;
  if (parse_proc_stat(buf, ptrdiff_t(size), &f)) {
    if (f.comm <= buf || f.comm_len < 0 || f.comm + f.comm_len >= buf + size) std::abort();
    if (f.comm[-1] != '(' || f.comm[f.comm_len] != ')') std::abort();
    if (std::memchr(f.comm + f.comm_len + 1, ')', size_t(buf + size - (f.comm + f.comm_len + 1)))) std::abort();
  }
  std::free(buf);
  return 0;
}
