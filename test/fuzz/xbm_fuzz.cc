// libFuzzer target for the XBM text parser, whose input comes from files and
// from :data strings: arbitrary bytes are parsed as an XBM text, header
// only and whole, with `max-image-size' at 64 pixels so that no input may
// allocate rows for more.  Every row the parse returns must lie within the
// size it reports.  `make check' only compiles it; run it as read_fuzz.cc
// says, with xbm_fuzz.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "alloc.h"
#include "eval.h"
#include "globals.h"
#include "image.h"
#include "rerid.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static bool ready = (init_lisp_undumped(), Vpurify_flag = Qnil, Vmax_image_size = make_fixnum(64), true);
  (void)ready;
  const unsigned char *end = data + size;
  int w, h;
  bool header = xbm_read_bitmap_data(nullptr, data, end, &w, &h, nullptr, true);
  char *bits = nullptr;
  bool whole = xbm_read_bitmap_data(nullptr, data, end, &w, &h, &bits, true);
  if (whole && (!header || !bits || w < 1 || h < 1 || w > 64 || h > 64)) abort();
  if (bits) {
    // Touch every byte of the rows so that the sanitizer sees a short buffer.
    volatile unsigned sum = 0;
    for (int i = 0; i < (w + 7) / 8 * h; i++) sum = sum + (unsigned char)bits[i];
    xfree(bits);
  }
  return 0;
}
