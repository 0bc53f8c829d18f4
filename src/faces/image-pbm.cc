// The portable bitmap, grey map and pixel map loader (P1 to P6), from a file
// or a unibyte string, into a pending client image and its pixmap.
#include "image.h"

#include <algorithm>
#include <cstring>

#include "alloc.h"
#include "eval.h"
#include "face.h"
#include "frame.h"
#include "image-pixels.h"
#include "xterm-display.h"

namespace {

// The next byte at *S, skipping comments ('#' to the end of the line); -1 at END.
int pbm_next_char(const unsigned char **s, const unsigned char *end) {
  while (*s < end) {
    int c = *(*s)++;
    if (c != '#') return c;
    while (*s < end) {
      c = *(*s)++;
      if (c == '\n' || c == '\r') break;
    }
  }
  return -1;
}

bool pbm_space_p(int c) { return (c >= 9 && c <= 13) || c == ' '; }

// A decimal number after white space and comments; -1 when missing.  A
// number beyond the int range is taken as missing too, so the size check
// refuses it instead of a wrapped value getting through.
int pbm_scan_number(const unsigned char **s, const unsigned char *end) {
  int c;
  while ((c = pbm_next_char(s, end)) != -1 && pbm_space_p(c)) continue;
  if (c < '0' || c > '9') return -1;
  int64_t val = 0;
  bool overflow = false;
  for (;;) {
    val = val * 10 + (c - '0');
    if (val > 2147483647) overflow = true, val = 2147483647;
    c = pbm_next_char(s, end);
    if (c < '0' || c > '9') break;  // the byte that ends the number is consumed
  }
  return overflow ? -1 : int(val);
}

// One raw sample: a byte, or two most significant first.
int pbm_scan_index(const unsigned char **s, bool two_byte) {
  int c = *(*s)++;
  if (two_byte) c = (c << 8) | *(*s)++;
  return c;
}

// WIDTH x HEIGHT pixels into OUT, each the value of the next call of PIXEL,
// rows top to bottom.
template <typename Next> void pbm_write_pixels(pixel_writer &out, int width, int height, Next pixel) {
  for (int y = 0; y < height; y++) {
    if (out.direct) {
      auto *dst = reinterpret_cast<uint32_t *>(out.ximg->data + ptrdiff_t(y) * out.ximg->bytes_per_line);
      for (int x = 0; x < width; x++) dst[x] = uint32_t(pixel());
    } else {
      for (int x = 0; x < width; x++) out.put(x, y, pixel());
    }
  }
}

// Raw grey and pixel maps, WIDTH x HEIGHT pixels at P (their size checked)
// of one-byte samples or, TWO, two-byte ones; each pixel as lookup_rgb_color
// gives it.  A grey's pixel is looked up once per sample value, at its first
// use, so colours are allocated in the order the general path allocates
// them.  A colour's is put together from its three samples when the
// visual's pixels are bit fields and no gamma applies: from per-sample tables
// for one byte, by the same shifts for two.  False, having written nothing,
// for the other visuals' pixel maps.
template <bool TWO>
bool pbm_load_raw(frame *f, const unsigned char *p, int width, int height, int kind, int max_color,
                  const int *scale, pixel_writer &out) {
  auto sample = [max_color](int v) { return v > max_color ? max_color : v; };
  auto next = [&p]() {
    int v = TWO ? p[0] << 8 | p[1] : p[0];
    p += TWO ? 2 : 1;
    return v;
  };
  constexpr int levels = TWO ? 65536 : 256;
  if (kind == 5) {
    // Each level's pixel, UNKNOWN until its first use (an X pixel has 32
    // bits); for two-byte samples the table is far too big for the stack.
    static_assert(sizeof(unsigned long) > 4);
    constexpr unsigned long unknown = ~0ul;
    unsigned long small_grey[TWO ? 1 : levels];
    auto *grey = TWO ? static_cast<unsigned long *>(xmalloc(levels * sizeof(unsigned long))) : small_grey;
    std::fill_n(grey, levels, unknown);
    pbm_write_pixels(out, width, height, [&]() {
      int v = next();
      if (grey[v] == unknown) {
        int s = scale[sample(v)];
        grey[v] = lookup_rgb_color(f, s, s, s);
      }
      return grey[v];
    });
    if (TWO) xfree(grey);
    return true;
  }
  x_display_info *d = FRAME_DISPLAY_INFO(f);
  if (d->red_bits <= 0 || f->gamma) return false;
  auto channel = [](int s, int bits, int offset) { return (unsigned long)(s >> (16 - bits)) << offset; };
  int red_bits = d->red_bits, green_bits = d->green_bits, blue_bits = d->blue_bits;
  int red_offset = d->red_offset, green_offset = d->green_offset, blue_offset = d->blue_offset;
  unsigned long alpha = d->alpha_mask;
  if (TWO) {
    pbm_write_pixels(out, width, height, [&]() {
      int r = next(), g = next(), b = next();
      return channel(scale[sample(r)], red_bits, red_offset) | channel(scale[sample(g)], green_bits, green_offset) |
             channel(scale[sample(b)], blue_bits, blue_offset) | alpha;
    });
    return true;
  }
  unsigned long red[256], green[256], blue[256];
  for (int v = 0; v < 256; v++) {
    int s = scale[sample(v)];
    red[v] = channel(s, red_bits, red_offset);
    green[v] = channel(s, green_bits, green_offset);
    blue[v] = channel(s, blue_bits, blue_offset);
  }
  pbm_write_pixels(out, width, height, [&]() {
    int r = next(), g = next(), b = next();
    return red[r] | green[g] | blue[b] | alpha;
  });
  return true;
}

// The image's failure after its client image was made: nothing is kept.
bool pbm_fail(frame *f, image *img, XImage *ximg, const char *message) {
  x_destroy_x_image(ximg);
  img->pixmap_ximage = nullptr;
  free_color_table();
  image_clear_image(f, img);
  image_error(message, img->spec);
  return false;
}

bool pbm_load_from(frame *f, image *img, const unsigned char *p, const unsigned char *end) {
  if (end - p < 2 || p[0] != 'P' || p[1] < '1' || p[1] > '6') {
    image_error("Not a PBM image: `%s'", img->spec);
    return false;
  }
  int kind = p[1] - '0';
  p += 2;
  bool raw = kind >= 4, mono = kind == 1 || kind == 4;
  int width = pbm_scan_number(&p, end);
  int height = pbm_scan_number(&p, end);
  int max_color = 1;
  if (!mono) {
    max_color = pbm_scan_number(&p, end);
    // A maximum of 0 would make every sample a division by zero.
    if (max_color <= 0 || max_color > 65535) {
      image_error("Unsupported maximum PBM color value");
      return false;
    }
  }
  if (!check_image_size(f, width, height)) {
    image_size_error();
    return false;
  }
  void *ximage;
  if (!image_create_x_image_and_pixmap_1(f, width, height, 0, &ximage, &img->pixmap, &img->picture)) return false;
  XImage *ximg = static_cast<XImage *>(ximage);
  img->pixmap_ximage = ximg;
  pixel_writer out(ximg);
  init_color_table();

  if (mono) {
    // The spec was validated against the PBM table: only the colours are read.
    unsigned long fg = img->face_foreground, bg = img->face_background;
    lisp_object fgv = image_spec_value(img->spec, QCforeground), bgv = image_spec_value(img->spec, QCbackground);
    if (STRINGP(fgv)) fg = image_alloc_image_color(f, img, fgv, fg);
    if (STRINGP(bgv)) {
      bg = image_alloc_image_color(f, img, bgv, bg);
      img->background = bg;
      img->background_valid = true;
    }
    if (raw) {
      // Each row is whole bytes, the first pixel in the top bit.
      uint64_t row_bytes = (uint64_t(width) + 7) / 8;
      if (uint64_t(end - p) < row_bytes * uint64_t(height))
        return pbm_fail(f, img, ximg, "Invalid image size in image `%s'");
      for (int y = 0; y < height; y++, p += row_bytes) {
        if (out.direct) {
          auto *dst = reinterpret_cast<uint32_t *>(ximg->data + ptrdiff_t(y) * ximg->bytes_per_line);
          for (int x = 0; x < width; x++) dst[x] = uint32_t((p[x >> 3] & (0x80 >> (x & 7))) ? fg : bg);
        } else {
          for (int x = 0; x < width; x++) out.put(x, y, (p[x >> 3] & (0x80 >> (x & 7))) ? fg : bg);
        }
      }
    }
    for (int y = 0; y < height && !raw; y++)
      for (int x = 0; x < width; x++) {
        int c;
        while ((c = pbm_next_char(&p, end)) != -1 && pbm_space_p(c)) continue;
        out.put(x, y, c == '1' ? fg : bg);
      }
  } else {
    bool two = max_color > 255;
    if (raw) {
      // 64 bits: the dimensions are each up to the int range.
      uint64_t need = uint64_t(width) * uint64_t(height) * (two ? 2 : 1) * (kind == 6 ? 3 : 1);
      if (uint64_t(end - p) < need) return pbm_fail(f, img, ximg, "Invalid image size in image `%s'");
    }
    // Each sample's 16-bit value, computed once: the division is the cost of the loop.
    auto *scale = static_cast<int *>(xmalloc((size_t(max_color) + 1) * sizeof(int)));
    for (int s = 0; s <= max_color; s++) scale[s] = int(s * 65535.0 / max_color);
    bool bad = false;
    bool done = raw && (two ? pbm_load_raw<true>(f, p, width, height, kind, max_color, scale, out)
                            : pbm_load_raw<false>(f, p, width, height, kind, max_color, scale, out));
    for (int y = 0; y < height && !bad && !done; y++)
      for (int x = 0; x < width; x++) {
        int r, g, b;
        if (kind == 5)
          r = g = b = pbm_scan_index(&p, two);
        else if (kind == 6)
          r = pbm_scan_index(&p, two), g = pbm_scan_index(&p, two), b = pbm_scan_index(&p, two);
        else if (kind == 2)
          r = g = b = pbm_scan_number(&p, end);
        else
          r = pbm_scan_number(&p, end), g = pbm_scan_number(&p, end), b = pbm_scan_number(&p, end);
        if (r < 0 || g < 0 || b < 0) {
          bad = true;
          break;
        }
        // A plain sample above the maximum counts as the maximum.
        if (r > max_color) r = max_color;
        if (g > max_color) g = max_color;
        if (b > max_color) b = max_color;
        out.put(x, y, lookup_rgb_color(f, scale[r], scale[g], scale[b]));
      }
    xfree(scale);
    if (bad) return pbm_fail(f, img, ximg, "Invalid pixel value in image `%s'");
  }
  // The colours of :foreground and :background stay beside the table's.
  image_take_table_colors(img);
  img->width = width;
  img->height = height;
  bool has_background;
  image_spec_value(img->spec, QCbackground, &has_background);
  if (!has_background) image_background(img, f, ximg);
  return true;
}

void free_contents(void *p) { xfree(p); }

}  // namespace

bool pbm_load(frame *f, image *img) {
  lisp_object file = image_spec_value(img->spec, QCfile);
  if (STRINGP(file)) {
    ptrdiff_t size;
    char *contents = slurp_image(file, &size, "PBM");
    if (!contents) return false;
    ptrdiff_t count = specpdl_depth();
    record_unwind_protect_ptr(free_contents, contents);
    auto *p = reinterpret_cast<const unsigned char *>(contents);
    bool ok = pbm_load_from(f, img, p, p + size);
    unbind_to(count, Qnil);
    return ok;
  }
  lisp_object data = image_spec_value(img->spec, QCdata);
  if (!STRINGP(data)) {
    image_error("Invalid image data `%s'", data);
    return false;
  }
  // The loader may allocate Lisp objects: it reads a copy of the bytes.
  ptrdiff_t n = SBYTES(data);
  auto *copy = static_cast<unsigned char *>(xmalloc(n + 1));
  memcpy(copy, SDATA(data), n);
  ptrdiff_t count = specpdl_depth();
  record_unwind_protect_ptr(free_contents, copy);
  bool ok = pbm_load_from(f, img, copy, copy + n);
  unbind_to(count, Qnil);
  return ok;
}
