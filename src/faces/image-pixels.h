// What the raster loaders share: writing pixels into the X client images
// they fill, and keeping the colours a load allocated with its image.
#pragma once

#include "image.h"
#include "xterm-display.h"

// Pixels go straight into 32-bit client images in the host's byte order;
// other layouts go through Xlib.
struct pixel_writer {
  XImage *ximg;
  bool direct;
  explicit pixel_writer(XImage *x)
      : ximg(x),
        direct(x->bits_per_pixel == 32 && x->byte_order == (__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__ ? LSBFirst : MSBFirst)) {}
  void put(int x, int y, unsigned long pixel) {
    if (direct)
      reinterpret_cast<uint32_t *>(ximg->data + ptrdiff_t(y) * ximg->bytes_per_line)[x] = uint32_t(pixel);
    else
      XPutPixel(ximg, x, y, pixel);
  }
};

// Move the colours of the colour table into IMG, which releases them, and
// free the table.
void image_take_table_colors(image *img);
