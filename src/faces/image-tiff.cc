// The TIFF loader: libtiff reads one page (`:index') of a file or string
// as an RGBA raster into a client image, and the page count of a file of
// several pages goes into the image's data.
#include "image.h"

#include <fcntl.h>
#include <tiffio.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "alloc.h"
#include "coding.h"
#include "eval.h"
#include "frame.h"
#include "image-pixels.h"
#include "message.h"
#include "sysdep.h"
#include "xterm-display.h"

namespace {

// The bytes of a :data string being read.
struct tiff_memory_source {
  const unsigned char *bytes;
  // index stays between 0 and len: reads are clipped to what is left and seeks beyond the end are
  // refused, so len - index is not negative.
  tmsize_t len, index;
};

tmsize_t tiff_read_from_memory(thandle_t data, void *buf, tmsize_t size) {
  auto *src = static_cast<tiff_memory_source *>(data);
  // A request past the end is cut short: 20 bytes asked for at index 90 of 100 give 10, and at the
  // end 0.
  tmsize_t n = size < src->len - src->index ? size : src->len - src->index;
  if (n <= 0) return 0;
  std::memcpy(buf, src->bytes + src->index, size_t(n));
  src->index += n;
  return n;
}

tmsize_t tiff_write_from_memory(thandle_t, void *, tmsize_t) { return -1; }

toff_t tiff_seek_in_memory(thandle_t data, toff_t off, int whence) {
  auto *src = static_cast<tiff_memory_source *>(data);
  // Offsets are unsigned: one beyond the data (or a wrapped negative) is refused.
  uint64_t base;
  switch (whence) {
    case SEEK_SET: base = 0; break;
    case SEEK_CUR: base = uint64_t(src->index); break;
    case SEEK_END: base = uint64_t(src->len); break;
    default: return toff_t(-1);
  }
  uint64_t idx = base + off;
  // With base 10 an offset of -4 arrives as 2^64 - 4 and the sum wraps to 6, below base, so it is
  // refused. An index equal to len is allowed and makes the next read return 0.
  if (idx < base || idx > uint64_t(src->len)) return toff_t(-1);
  src->index = tmsize_t(idx);
  return idx;
}

int tiff_close_memory(thandle_t) { return 0; }
// 0 means that nothing is mapped, which makes libtiff use the read and seek callbacks.
int tiff_mmap_memory(thandle_t, void **, toff_t *) { return 0; }
void tiff_unmap_memory(thandle_t, void *, toff_t) {}
toff_t tiff_size_of_memory(thandle_t data) { return toff_t(static_cast<tiff_memory_source *>(data)->len); }

void tiff_handler(const char *log_format, const char *title, const char *format, va_list ap) {
  char buf[4000];
  int len = vsnprintf(buf, sizeof buf, format, ap);
  if (len < 0) buf[0] = '\0';
  image_error(log_format, build_string(title ? title : ""), build_string(buf));
}

void tiff_error_handler(const char *title, const char *format, va_list ap) {
  tiff_handler("TIFF error: %s %s", title, format, ap);
}

void tiff_warning_handler(const char *title, const char *format, va_list ap) {
  tiff_handler("TIFF warning: %s %s", title, format, ap);
}

// libtiff's own allocation bound: a raster of the largest admitted image,
// with room for its strips.
TIFFOpenOptions *tiff_open_options(frame *f) {
  int w, h;
  if (!image_max_size(f, &w, &h)) return nullptr;
  TIFFOpenOptions *opts = TIFFOpenOptionsAlloc();
  // Doubles keep the product from overflowing before it is clamped: 1000 x 1000 gives 8000000 +
  // 16777216 bytes.
  double bound = 8.0 * double(w) * double(h) + double(16 << 20);
  TIFFOpenOptionsSetMaxSingleMemAlloc(opts, bound >= double(PTRDIFF_MAX / 2) ? PTRDIFF_MAX / 2 : tmsize_t(bound));
  return opts;
}

void free_block(void *p) { xfree(p); }
void close_tiff(void *tiff) { TIFFClose(static_cast<TIFF *>(tiff)); }

}  // namespace

bool tiff_load(frame *f, image *img) {
  // The handlers are global to libtiff, not tied to one open file.
  TIFFSetErrorHandler(tiff_error_handler);
  TIFFSetWarningHandler(tiff_warning_handler);
  lisp_object data = image_spec_value(img->spec, QCdata);
  TIFF *tiff;
  tiff_memory_source src = {};
  // What is recorded after this depth is undone by unbind_to, last entry first: the raster is
  // freed, then the TIFF closed, then the string's copy freed. The copy must outlast the TIFF,
  // which reads it through src.
  ptrdiff_t count = specpdl_depth();
  TIFFOpenOptions *opts = tiff_open_options(f);
  if (NILP(data)) {
    lisp_object file = image_spec_value(img->spec, QCfile);
    lisp_object found = STRINGP(file) ? image_find_image_file(file) : Qnil;
    if (NILP(found)) {
      image_error("Cannot find image file `%s'", file);
      if (opts) TIFFOpenOptionsFree(opts);
      return false;
    }
    lisp_object encoded = encode_file_name(found);
    // A file that opens but that the library refuses is a damaged image,
    // not one that cannot be opened.
    int fd = rerid_open_noquit(SSDATA(encoded), O_RDONLY);
    tiff = fd < 0 ? nullptr : TIFFFdOpenExt(fd, SSDATA(encoded), "r", opts);
    if (fd < 0) {
      image_error("Cannot open `%s'", found);
    } else if (!tiff) {
      // On success the descriptor belongs to the TIFF and TIFFClose closes it; only a refused open
      // leaves it to this function.
      rerid_close(fd);
      image_error("Error reading TIFF image `%s'", img->spec);
    }
  } else {
    if (!STRINGP(data)) {
      image_error("Invalid image data `%s'", data);
      if (opts) TIFFOpenOptionsFree(opts);
      return false;
    }
    // libtiff reads a copy: the error handlers log, and logging allocates.
    auto *copy = static_cast<unsigned char *>(xmalloc(size_t(SBYTES(data)) + 1));
    std::memcpy(copy, SDATA(data), size_t(SBYTES(data)));
    record_unwind_protect_ptr(free_block, copy);
    src = {copy, tmsize_t(SBYTES(data)), 0};
    tiff = TIFFClientOpenExt("memory_source", "r", &src, tiff_read_from_memory, tiff_write_from_memory,
                             tiff_seek_in_memory, tiff_close_memory, tiff_size_of_memory, tiff_mmap_memory,
                             tiff_unmap_memory, opts);
    if (!tiff) image_error("Cannot open memory source for `%s'", img->spec);
  }
  if (opts) TIFFOpenOptionsFree(opts);
  if (!tiff) {
    unbind_to(count, Qnil);
    return false;
  }
  record_unwind_protect_ptr(close_tiff, tiff);
  auto fail = [&]() {
    unbind_to(count, Qnil);
    return false;
  };

  lisp_object index = image_spec_value(img->spec, QCindex);
  if (FIXNUMP(index)) {
    int64_t ino = XFIXNUM(index);
    // Pages count from 0, and without an integer index the first is read. The range is checked
    // before the cast, which could turn 4294967296 into page 0.
    if (ino < 0 || ino > 65535 || !TIFFSetDirectory(tiff, tdir_t(ino))) {
      image_error("Invalid image number `%s' in image `%s'", index, img->spec);
      return fail();
    }
  }
  // A missing tag leaves its variable untouched, hence the zeros.
  uint32_t width = 0, height = 0;
  TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &width);
  TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &height);
  if (width > 2147483647 || height > 2147483647 || !check_image_size(f, int(width), int(height))) {
    image_size_error();
    return fail();
  }
  void *ximage;
  // Bounds width * height * 4 so that the size of the raster below cannot overflow.
  if (uint64_t(height) > uint64_t(PTRDIFF_MAX) / 4 / width ||
      !image_create_x_image_and_pixmap_1(f, int(width), int(height), 0, &ximage, &img->pixmap, &img->picture))
    return fail();
  // From here img holds the client image, so image_clear_image can release it together with the
  // pixmap if the read fails.
  img->pixmap_ximage = ximage;
  auto *raster = static_cast<uint32_t *>(xmalloc(size_t(width) * height * sizeof(uint32_t)));
  record_unwind_protect_ptr(free_block, raster);
  // The last argument 0 asks libtiff to go on past read errors instead of stopping at the first.
  int ok = TIFFReadRGBAImage(tiff, width, height, raster, 0);
  // One linear walk of the directory chain, whatever page was read.
  tdir_t pages = TIFFNumberOfDirectories(tiff);
  // A file of three pages puts `count' and 3 at the front of the list, even when reading the page
  // itself failed.
  if (pages > 1) img->lisp_data = Fcons(Qcount, Fcons(make_fixnum(pages), img->lisp_data));
  if (!ok) {
    image_error("Error reading TIFF image `%s'", img->spec);
    image_clear_image(f, img);
    return fail();
  }

  init_color_table();
  pixel_writer out(static_cast<XImage *>(ximage));
  for (uint32_t y = 0; y < height; y++) {
    const uint32_t *row = raster + size_t(y) * width;
    // The raster's first row is the image's bottom one.
    int iy = int(height - 1 - y);
    for (uint32_t x = 0; x < width; x++) {
      uint32_t rgba = row[x];
      // 8-bit samples become the high byte of 16-bit components, 0xff giving 0xff00. Alpha is not
      // used and no mask is made.
      out.put(int(x), iy, lookup_rgb_color(f, int(TIFFGetR(rgba)) << 8, int(TIFFGetG(rgba)) << 8, int(TIFFGetB(rgba)) << 8));
    }
  }
  img->colors = colors_in_color_table(&img->color_count);
  free_color_table();
  // image_background places the corners by these sizes, so they are set before it is called.
  img->width = int(width);
  img->height = int(height);
  bool has_background;
  image_spec_value(img->spec, QCbackground, &has_background);
  if (!has_background) image_background(img, f, ximage);
  // The client image stays pending in img->pixmap_ximage, where later steps can read it without
  // asking the server.
  unbind_to(count, Qnil);
  return true;
}
