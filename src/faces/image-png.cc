// The PNG loader: libpng decodes a file or a string into a client image,
// blended onto a background unless the file's transparency is all or
// nothing, which gives a 1-bit mask instead.
#include "image.h"

#include <png.h>

#include <climits>
#include <cstdio>
#include <cstring>

#include "alloc.h"
#include "coding.h"
#include "eval.h"
#include "face.h"
#include "frame.h"
#include "image-pixels.h"
#include "terminal.h"
#include "xterm-display.h"

namespace {

// The bytes of a :data string being read.
struct png_memory_source {
  const unsigned char *bytes;
  size_t len, index;
};

// What the error path must release; on the caller's stack, so that its
// fields are in memory when libpng jumps back.
struct png_load_context {
  png_structp png;
  png_infop info, end_info;
  FILE *fp;
  png_byte *pixels;
  png_byte **rows;
};

void my_png_error(png_structp png, png_const_charp message) {
  image_error("PNG error: %s", build_string(message));
  png_longjmp(png, 1);
}

void my_png_warning(png_structp, png_const_charp message) { image_error("PNG warning: %s", build_string(message)); }

void png_read_from_memory(png_structp png, png_bytep data, size_t length) {
  auto *src = static_cast<png_memory_source *>(png_get_io_ptr(png));
  if (length > src->len - src->index) png_error(png, "Read error");
  std::memcpy(data, src->bytes + src->index, length);
  src->index += length;
}

void png_read_from_file(png_structp png, png_bytep data, size_t length) {
  auto *fp = static_cast<FILE *>(png_get_io_ptr(png));
  if (std::fread(data, 1, length, fp) < length) png_error(png, "Read error");
}

// The background to blend partial transparency onto: :background when the
// display knows it, else the frame's.  False when :background names no colour.
bool png_background(frame *f, image *img, XColor *bg) {
  lisp_object spec_bg = image_spec_value(img->spec, QCbackground);
  if (STRINGP(spec_bg)) {
    auto defined = reinterpret_cast<defined_color_fn>(f->terminal_->defined_color_hook);
    color_record c = {};
    if (!defined || !defined(f, SSDATA(spec_bg), &c, false, false)) return false;
    bg->red = c.red, bg->green = c.green, bg->blue = c.blue;
    return true;
  }
  auto query = reinterpret_cast<void (*)(frame *, XColor *)>(f->terminal_->query_frame_background_color_hook);
  if (!query) return false;
  query(f, bg);
  return true;
}

// The limits libpng applies itself, so that no chunk or row buffer grows
// past what `max-image-size' admits.
void png_set_limits(frame *f, png_structp png) {
  int max_w, max_h;
  if (!image_max_size(f, &max_w, &max_h)) return;
  png_set_user_limits(png, png_uint_32(max_w > 0 ? max_w : 1), png_uint_32(max_h > 0 ? max_h : 1));
  // Room for a row of 16-bit RGBA pixels, at least libpng's own default.
  uint64_t chunk = uint64_t(max_w) * 8 + (8 << 20);
  png_set_chunk_malloc_max(png, chunk > SIZE_MAX / 2 ? SIZE_MAX / 2 : size_t(chunk));
}

// Release what CTX holds; used after a libpng error too.
void png_release(png_load_context *ctx) {
  if (ctx->png) png_destroy_read_struct(&ctx->png, ctx->info ? &ctx->info : nullptr, ctx->end_info ? &ctx->end_info : nullptr);
  ctx->png = nullptr, ctx->info = ctx->end_info = nullptr;
  xfree(ctx->pixels), ctx->pixels = nullptr;
  xfree(ctx->rows), ctx->rows = nullptr;
  if (ctx->fp) std::fclose(ctx->fp), ctx->fp = nullptr;
}

bool png_load_body(frame *f, image *img, png_load_context *c, png_memory_source *src) {
  c->png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, my_png_error, my_png_warning);
  if (c->png) c->info = png_create_info_struct(c->png);
  if (c->info) c->end_info = png_create_info_struct(c->png);
  if (!c->end_info) {
    png_release(c);
    return false;
  }
  // Everything the code below makes is in C (in memory, not registers) when libpng jumps back.
  if (setjmp(png_jmpbuf(c->png))) {
    auto *ximg = static_cast<XImage *>(img->pixmap_ximage);
    png_release(c);
    if (ximg) {
      x_destroy_x_image(ximg);
      img->pixmap_ximage = nullptr;
    }
    free_color_table();
    image_clear_image(f, img);
    return false;
  }
  png_structp png = c->png;
  png_infop info = c->info;
  if (src)
    png_set_read_fn(png, src, png_read_from_memory);
  else
    png_set_read_fn(png, c->fp, png_read_from_file);
  png_set_sig_bytes(png, 8);
  png_set_limits(f, png);
  png_read_info(png, info);
  png_uint_32 width, height;
  int bit_depth, color_type, interlace;
  png_get_IHDR(png, info, &width, &height, &bit_depth, &color_type, &interlace, nullptr, nullptr);
  if (width > INT_MAX || height > INT_MAX || !check_image_size(f, int(width), int(height))) {
    image_size_error();
    png_longjmp(png, 1);
  }
  void *ximage;
  if (!image_create_x_image_and_pixmap_1(f, int(width), int(height), 0, &ximage, &img->pixmap, &img->picture))
    png_longjmp(png, 1);
  img->pixmap_ximage = ximage;

  // All or nothing: a mask; anything in between: blended onto a background.
  bool transparent = false;
  png_bytep trans_alpha;
  int num_trans;
  png_color_16p trans_color;
  if (png_get_tRNS(png, info, &trans_alpha, &num_trans, &trans_color)) {
    transparent = true;
    for (int i = 0; trans_alpha && i < num_trans; i++)
      if (trans_alpha[i] != 0 && trans_alpha[i] != 255) transparent = false;
  }
  if (bit_depth == 16) png_set_strip_16(png);
  png_set_expand(png);
  if (color_type == PNG_COLOR_TYPE_GRAY || color_type == PNG_COLOR_TYPE_GRAY_ALPHA) png_set_gray_to_rgb(png);
  XColor bg = {};
  if (!transparent && png_background(f, img, &bg)) {
    // 8 bits a channel whatever the file's depth: a 16-bit file is stripped
    // after compositing, and the library widens the background for that itself.
    int shift = 8;
    png_color_16 background = {};
    background.red = png_uint_16(bg.red >> shift);
    background.green = png_uint_16(bg.green >> shift);
    background.blue = png_uint_16(bg.blue >> shift);
    background.gray = background.green;
    png_set_background(png, &background, PNG_BACKGROUND_GAMMA_SCREEN, 0, 1.0);
  }
  png_set_interlace_handling(png);
  png_read_update_info(png, info);
  int channels = png_get_channels(png, info);
  size_t row_bytes = png_get_rowbytes(png, info);
  if (row_bytes > PTRDIFF_MAX / height) memory_full(SIZE_MAX);
  c->pixels = static_cast<png_byte *>(xmalloc(row_bytes * height));
  c->rows = static_cast<png_byte **>(xmalloc(height * sizeof(png_byte *)));
  for (png_uint_32 y = 0; y < height; y++) c->rows[y] = c->pixels + y * row_bytes;
  png_read_image(png, c->rows);
  png_read_end(png, c->end_info);
  if (c->fp) std::fclose(c->fp), c->fp = nullptr;

  XImage *mask_img = nullptr;
  if (channels == 4 && transparent) {
    void *m;
    if (!image_create_x_image_and_pixmap_1(f, int(width), int(height), 1, &m, &img->mask, &img->mask_picture)) {
      x_destroy_x_image(img->pixmap_ximage);
      img->pixmap_ximage = nullptr;
      image_clear_image_1(f, img, CLEAR_IMAGE_PIXMAP);
      png_longjmp(png, 1);
    }
    mask_img = static_cast<XImage *>(m);
    img->mask_ximage = mask_img;
  }

  init_color_table();
  pixel_writer out(static_cast<XImage *>(img->pixmap_ximage));
  for (png_uint_32 y = 0; y < height; y++) {
    const png_byte *p = c->rows[y];
    for (png_uint_32 x = 0; x < width; x++, p += channels) {
      out.put(int(x), int(y), lookup_rgb_color(f, p[0] << 8, p[1] << 8, p[2] << 8));
      if (channels == 4 && mask_img) XPutPixel(mask_img, int(x), int(y), p[3] ? 1 : 0);
    }
  }

  bool has_background;
  image_spec_value(img->spec, QCbackground, &has_background);
  png_color_16p file_bg;
  if (!has_background && png_get_bKGD(png, info, &file_bg)) {
    // The chunk is in the file's bit depth: 8-bit values are widened like the pixels.
    int shift = bit_depth == 16 ? 0 : 8;
    img->background = lookup_rgb_color(f, file_bg->red << shift, file_bg->green << shift, file_bg->blue << shift);
    img->background_valid = true;
  }
  img->colors = colors_in_color_table(&img->color_count);
  free_color_table();
  png_release(c);
  img->width = int(width);
  img->height = int(height);
  image_background(img, f, img->pixmap_ximage);
  if (mask_img) image_background_transparent(img, f, mask_img);
  return true;
}

void png_release_entry(void *ctx) { png_release(static_cast<png_load_context *>(ctx)); }
void free_block(void *p) { xfree(p); }

}  // namespace

bool png_load(frame *f, image *img) {
  png_load_context ctx = {};
  png_memory_source src = {};
  lisp_object data = image_spec_value(img->spec, QCdata);
  unsigned char *copy = nullptr;
  if (!NILP(data)) {
    if (!STRINGP(data)) {
      image_error("Invalid image data `%s'", data);
      return false;
    }
    if (SBYTES(data) < 8 || png_sig_cmp(SDATA(data), 0, 8)) {
      image_error("Not a PNG image: `%s'", img->spec);
      return false;
    }
    // libpng reads a copy: it runs no Lisp, but the error path logs.
    copy = static_cast<unsigned char *>(xmalloc(size_t(SBYTES(data))));
    std::memcpy(copy, SDATA(data), size_t(SBYTES(data)));
    src = {copy, size_t(SBYTES(data)), 8};
  } else {
    lisp_object found;
    ctx.fp = image_open_stream(img->spec, &found, "Cannot open image file `%s'");
    if (!ctx.fp) return false;
    unsigned char sig[8];
    if (std::fread(sig, 1, 8, ctx.fp) != 8 || png_sig_cmp(sig, 0, 8)) {
      std::fclose(ctx.fp);
      image_error("Not a PNG file: `%s'", found);
      return false;
    }
  }
  // A signal (memory_full) leaves through the entries, a libpng error through the jump point.
  ptrdiff_t count = specpdl_depth();
  if (copy) record_unwind_protect_ptr(free_block, copy);
  record_unwind_protect_ptr(png_release_entry, &ctx);
  bool ok = png_load_body(f, img, &ctx, copy ? &src : nullptr);
  unbind_to(count, Qnil);
  return ok;
}
