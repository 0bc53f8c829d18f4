// libFuzzer target for the XSETTINGS reader: any client may own the settings
// selection and put arbitrary bytes in its property.  The reader must stay
// inside the bytes, stop after seven recognised settings, and leave its
// strings terminated.  `make check' only compiles it (`make fuzz-build');
// `scripts/fuzz-run BUILD-DIR' runs it from xsettings_corpus.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "xsettings.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  // A copy of exactly SIZE bytes, so that the sanitizer sees any overread.
  auto *copy = static_cast<unsigned char *>(malloc(size ? size : 1));
  if (size) memcpy(copy, data, size);
  xsettings_values v;
  int seen = xsettings_parse(copy, size, &v);
  if (seen < 0 || seen > XSETTINGS_MAX_SEEN || seen != v.seen) abort();
  if (memchr(v.font_name, 0, sizeof v.font_name) == nullptr) abort();
  if (memchr(v.tool_bar_style, 0, sizeof v.tool_bar_style) == nullptr) abort();
  if (seen == 0 && v.have != 0) abort();
  free(copy);
  return 0;
}
