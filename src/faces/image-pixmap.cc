// Images on X: the client images the loaders fill, the server pixmaps and
// XRender pictures they are written to, the per-load colour table and the
// background and transparency of an image.
#include "image.h"

#include <cstring>

#include "alloc.h"
#include "eval.h"
#include "face.h"
#include "frame.h"
#include "terminal.h"
#include "xfaces.h"
#include "xfns.h"
#include "image-pixels.h"
#include "xterm-display.h"

namespace {
XImage *as_ximage(void *p) { return static_cast<XImage *>(p); }

// The client image of WIDTH x HEIGHT and DEPTH on F, with its pixel buffer.
XImage *make_x_image(frame *f, int width, int height, int depth) {
  x_display_info *d = FRAME_DISPLAY_INFO(f);
  // Rows are padded to 32, 16 or 8 bits by depth, and the 0 stride lets Xlib work out
  // bytes_per_line: a 1-bit mask 10 pixels wide gets rows of 2 bytes. The data pointer stays null
  // until the size has been checked.
  XImage *ximg = XCreateImage(d->display, d->visual, depth, ZPixmap, 0, nullptr, width, height,
                              depth > 16 ? 32 : depth > 8 ? 16 : 8, 0);
  if (!ximg) {
    image_error("Unable to allocate X image");
    return nullptr;
  }
  if (!x_check_image_size(ximg, width, height)) {
    XDestroyImage(ximg);
    image_error("Image too large (%dx%d)", make_fixnum(width), make_fixnum(height));
    return nullptr;
  }
  // The buffer is not cleared, so whoever fills the image must write each pixel.
  ximg->data = static_cast<char *>(xmalloc(size_t(ximg->bytes_per_line) * height));
  return ximg;
}
}  // namespace

bool x_check_image_size(void *ximage, int width, int height) {
  XImage *ximg = as_ximage(ximage);
  int bitmap_pad = ximg ? ximg->bitmap_pad : 8, depth = ximg ? ximg->depth : 1;
  int64_t bytes_per_line = ximg ? ximg->bytes_per_line : (int64_t(width) + 7) / 8;
  if (width < 0 || height < 0 || depth < 1) return false;
  // Keeps width * depth plus the padding within an int without forming the product: at depth 24
  // and padding 32 the widest admitted image is (2147483647 - 31) / 24 = 89478484 pixels.
  if (width > (2147483647 - (bitmap_pad - 1)) / depth) return false;
  return bytes_per_line <= 0 || height <= 2147483647 / bytes_per_line;
}

// The output pointers are written only on success. The caller then owns both client image and
// pixmap, and the pixmap has no defined contents until image_sync_to_pixmaps uploads the client
// image. A depth of 0 or less means the display's own; masks ask for 1.
bool image_create_x_image_and_pixmap_1(frame *f, int width, int height, int depth, void **ximg,
                                       unsigned long *pixmap, unsigned long *picture) {
  x_display_info *d = FRAME_DISPLAY_INFO(f);
  if (depth <= 0) depth = d->n_planes;
  XImage *x = make_x_image(f, width, height, depth);
  if (!x) return false;
  x_mark_frame_dirty(f);
  Pixmap pix = XCreatePixmap(d->display, FRAME_X_OUTPUT(f)->draw_desc, width, height, depth);
  if (!pix) {
    x_destroy_x_image(x);
    image_error("Unable to create X pixmap");
    return false;
  }
  *ximg = x;
  *pixmap = pix;
  if (picture) *picture = x_create_xrender_picture(f, pix, depth);
  return true;
}

unsigned long x_create_xrender_picture(frame *f, unsigned long drawable, int depth) {
  x_display_info *d = FRAME_DISPLAY_INFO(f);
  if (!d->xrender_supported) return 0;
  if (depth <= 0) depth = d->n_planes;
  int standard;
  switch (depth) {
    case 32: standard = PictStandardARGB32; break;
    case 24: standard = PictStandardRGB24; break;
    case 8: standard = PictStandardA8; break;
    case 4: standard = PictStandardA4; break;
    case 1: standard = PictStandardA1; break;
    default: image_error("Specified image bit depth is not supported by XRender"); return 0;
  }
  XRenderPictFormat *format = XRenderFindStandardFormat(d->display, standard);
  if (!format) return 0;
  XRenderPictureAttributes attrs = {};
  // Samples that a transform takes from beyond the drawable repeat its nearest edge pixel, so a
  // scaled image does not fade out at its borders.
  attrs.repeat = RepeatPad;
  return XRenderCreatePicture(d->display, drawable, format, CPRepeat, &attrs);
}

void x_destroy_x_image(void *ximage) {
  XImage *ximg = as_ximage(ximage);
  if (!ximg) return;
  // The pixels are xmalloc memory and go back through xfree; with data null, XDestroyImage
  // releases just the structure and does not free the buffer a second time.
  xfree(ximg->data);
  ximg->data = nullptr;
  XDestroyImage(ximg);
}

namespace {
void gui_put_x_image(frame *f, XImage *ximg, Pixmap pixmap) {
  Display *dpy = FRAME_X_DISPLAY(f);
  GC gc = XCreateGC(dpy, pixmap, 0, nullptr);
  XPutImage(dpy, pixmap, gc, ximg, 0, 0, 0, 0, ximg->width, ximg->height);
  XFreeGC(dpy, gc);
}
}  // namespace

// The result is borrowed when it is the pending client image and owned by the caller when it was
// fetched from the server. Callers compare it with img->pixmap_ximage or img->mask_ximage and
// destroy only a fetched one.
void *image_get_x_image(frame *f, image *img, bool mask) {
  void *pending = mask ? img->mask_ximage : img->pixmap_ximage;
  if (pending) return pending;
  // After image_set_transform width and height are the displayed size while the pixmap keeps the
  // loaded one, and XGetImage fails on a rectangle that reaches outside the pixmap.
  bool unscaled = mask ? img->mask_picture : img->picture;
  int width = unscaled ? img->unscaled_width : img->width, height = unscaled ? img->unscaled_height : img->height;
  return XGetImage(FRAME_X_DISPLAY(f), mask ? img->mask : img->pixmap, 0, 0, width, height, AllPlanes, ZPixmap);
}

// An uploaded client image is destroyed and its pointer cleared, so a second call does nothing and
// later reads go to the server.
void image_sync_to_pixmaps(frame *f, image *img) {
  if (img->pixmap_ximage) {
    gui_put_x_image(f, as_ximage(img->pixmap_ximage), img->pixmap);
    x_destroy_x_image(img->pixmap_ximage);
    img->pixmap_ximage = nullptr;
  }
  if (img->mask_ximage) {
    gui_put_x_image(f, as_ximage(img->mask_ximage), img->mask);
    x_destroy_x_image(img->mask_ximage);
    img->mask_ximage = nullptr;
  }
}

// Releases what FLAGS names and clears each id or pointer, so a repeated call finds nothing to
// free. Dropping pixels also invalidates the cached background, dropping the mask the cached
// transparency. XRender pictures are not touched; image-transform.cc frees them before it replaces
// a pixmap.
void image_clear_image_1(frame *f, image *img, int flags) {
  auto free_pixmap = reinterpret_cast<void (*)(frame *, unsigned long)>(f->terminal_->free_pixmap_hook);
  if (flags & CLEAR_IMAGE_PIXMAP) {
    if (img->pixmap) {
      if (free_pixmap) free_pixmap(f, img->pixmap);
      img->pixmap = 0;
      img->background_valid = false;
    }
    if (img->pixmap_ximage) {
      x_destroy_x_image(img->pixmap_ximage);
      img->pixmap_ximage = nullptr;
      img->background_valid = false;
    }
  }
  if (flags & CLEAR_IMAGE_MASK) {
    if (img->mask) {
      if (free_pixmap) free_pixmap(f, img->mask);
      img->mask = 0;
      img->transparency_valid = false;
    }
    if (img->mask_ximage) {
      x_destroy_x_image(img->mask_ximage);
      img->mask_ximage = nullptr;
      img->transparency_valid = false;
    }
  }
  if ((flags & CLEAR_IMAGE_COLORS) && img->color_count) {
    x_free_colors(f, img->colors, img->color_count);
    xfree(img->colors);
    img->colors = nullptr;
    img->color_count = 0;
  }
}

void image_clear_image(frame *f, image *img) {
  block_input();
  image_clear_image_1(f, img, CLEAR_IMAGE_PIXMAP | CLEAR_IMAGE_MASK | CLEAR_IMAGE_COLORS);
  unblock_input();
}

// --- The colour table ----------------------------------------------------------------------

namespace {
struct ct_color {
  int red, green, blue;
  unsigned long pixel;
  ct_color *next;
};
constexpr int CT_SIZE = 101;
constexpr int CT_MAX_COLORS = 2147483647;
// One table serves the load in progress. On displays without direct colour lookup_rgb_color
// follows it without a null check, so init_color_table must come first.
ct_color **ct_table;
int ct_colors_allocated;

// The casts keep the shift unsigned, as 65535 << 16 does not fit an int. Red 256 with no green or
// blue gives 16777216 % 101, bucket 5.
unsigned ct_hash(int r, int g, int b) { return ((unsigned(r) << 16) ^ (unsigned(g) << 8) ^ unsigned(b)) % CT_SIZE; }
}  // namespace

void init_color_table() {
  ct_table = static_cast<ct_color **>(xzalloc(CT_SIZE * sizeof *ct_table));
  ct_colors_allocated = 0;
}

void free_color_table() {
  // Error paths may get here before a table was made.
  if (!ct_table) return;
  for (int i = 0; i < CT_SIZE; i++)
    for (ct_color *p = ct_table[i], *next; p; p = next) {
      next = p->next;
      xfree(p);
    }
  xfree(ct_table);
  ct_table = nullptr;
}

unsigned long lookup_rgb_color(frame *f, int r, int g, int b) {
  x_display_info *d = FRAME_DISPLAY_INFO(f);
  // With direct colour the pixel is computed and nothing is allocated, so the table stays empty.
  // Components are 16-bit and only their top bits count: red 0xff00 with 8 bits at offset 16 gives
  // 0xff0000.
  if (d->red_bits > 0) {
    if (f->gamma) {
      XColor c = {};
      c.red = r, c.green = g, c.blue = b;
      gamma_correct(f, &c);
      r = c.red, g = c.green, b = c.blue;
    }
    return (unsigned long)(r >> (16 - d->red_bits)) << d->red_offset |
           (unsigned long)(g >> (16 - d->green_bits)) << d->green_offset |
           (unsigned long)(b >> (16 - d->blue_bits)) << d->blue_offset | d->alpha_mask;
  }
  unsigned h = ct_hash(r, g, b);
  // Entries are keyed by the colour asked for, not the one granted, so a colour is allocated once
  // however many pixels use it. Two requests may share a pixel and still have an entry each, which
  // keeps one release per allocation.
  for (ct_color *p = ct_table[h]; p; p = p->next)
    if (p->red == r && p->green == g && p->blue == b) return p->pixel;
  if (ct_colors_allocated >= CT_MAX_COLORS) return f->foreground_pixel;
  XColor color = {};
  color.red = r, color.green = g, color.blue = b;
  // A failed allocation leaves no entry, so the foreground pixel given instead is not freed as the
  // image's own.
  if (!x_alloc_nearest_color(f, FRAME_DISPLAY_INFO(f)->colormap, &color)) return f->foreground_pixel;
  ct_colors_allocated++;
  auto *p = static_cast<ct_color *>(xmalloc(sizeof(ct_color)));
  *p = {r, g, b, color.pixel, ct_table[h]};
  ct_table[h] = p;
  return color.pixel;
}

unsigned long *colors_in_color_table(int *n) {
  if (!ct_table || ct_colors_allocated == 0) {
    *n = 0;
    return nullptr;
  }
  auto *colors = static_cast<unsigned long *>(xmalloc(size_t(ct_colors_allocated) * sizeof(unsigned long)));
  int j = 0;
  for (int i = 0; i < CT_SIZE; i++)
    for (ct_color *p = ct_table[i]; p; p = p->next) colors[j++] = p->pixel;
  *n = j;
  return colors;
}

void image_take_table_colors(image *img) {
  int n = 0;
  unsigned long *table_colors = colors_in_color_table(&n);
  if (n > 0) {
    // Appends, because image_alloc_image_color may already have put colours in the image.
    img->colors = static_cast<unsigned long *>(
        xrealloc(img->colors, size_t(img->color_count + n) * sizeof(unsigned long)));
    std::memcpy(img->colors + img->color_count, table_colors, size_t(n) * sizeof(unsigned long));
    img->color_count += n;
  }
  xfree(table_colors);
  free_color_table();
}

unsigned long image_alloc_image_color(frame *f, image *img, lisp_object name, unsigned long dflt) {
  auto defined = reinterpret_cast<defined_color_fn>(f->terminal_->defined_color_hook);
  color_record color = {};
  if (!defined || !STRINGP(name) || !defined(f, SSDATA(name), &color, true, false)) return dflt;
  if (img->color_count >= CT_MAX_COLORS) return dflt;
  img->colors = static_cast<unsigned long *>(
      xrealloc(img->colors, size_t(img->color_count + 1) * sizeof(unsigned long)));
  img->colors[img->color_count++] = color.pixel;
  return color.pixel;
}

// --- Background and transparency -----------------------------------------------------------

unsigned long four_corners_best(void *ximage, const int *corners, unsigned long width, unsigned long height) {
  XImage *ximg = as_ximage(ximage);
  unsigned long c[4];
  // A negative bottom corner means that no corners are set. Right and bottom are exclusive, so a
  // box from 0 to 10 is sampled at 0 and 9.
  if (corners && corners[BOT_CORNER] >= 0) {
    c[0] = XGetPixel(ximg, corners[LEFT_CORNER], corners[TOP_CORNER]);
    c[1] = XGetPixel(ximg, corners[RIGHT_CORNER] - 1, corners[TOP_CORNER]);
    c[2] = XGetPixel(ximg, corners[RIGHT_CORNER] - 1, corners[BOT_CORNER] - 1);
    c[3] = XGetPixel(ximg, corners[LEFT_CORNER], corners[BOT_CORNER] - 1);
  } else {
    c[0] = XGetPixel(ximg, 0, 0);
    c[1] = XGetPixel(ximg, width - 1, 0);
    c[2] = XGetPixel(ximg, width - 1, height - 1);
    c[3] = XGetPixel(ximg, 0, height - 1);
  }
  // Each corner votes: 5, 7, 7, 7 gives 7, while the tie 5, 7, 7, 5 gives 5, since a later value
  // needs a strictly higher count.
  int best_count = 0;
  unsigned long best = c[0];
  for (int i = 0; i < 4; i++) {
    int n = 0;
    for (int j = 0; j < 4; j++) n += c[i] == c[j];
    if (n > best_count) best = c[i], best_count = n;  // the first of the most frequent
  }
  return best;
}

unsigned long image_background(image *img, frame *f, void *ximg) {
  // The answer is cached until the pixels are cleared. img->width and img->height must be set
  // before the first call, as they place the corners.
  if (!img->background_valid) {
    void *x = ximg ? ximg : image_get_x_image(f, img, false);
    img->background = four_corners_best(x, img->corners, img->width, img->height);
    if (!ximg && x != img->pixmap_ximage) XDestroyImage(as_ximage(x));
    img->background_valid = true;
  }
  return img->background;
}

bool image_background_transparent(image *img, frame *f, void *mask) {
  if (!img->transparency_valid) {
    if (img->mask || mask) {
      void *x = mask ? mask : image_get_x_image(f, img, true);
      // Mask bits are 0 where the image is see-through, so the background is transparent when 0
      // wins the corner vote.
      img->background_transparent = four_corners_best(x, img->corners, img->width, img->height) == 0;
      if (!mask && x != img->mask_ximage) XDestroyImage(as_ximage(x));
    } else {
      img->background_transparent = false;
    }
    img->transparency_valid = true;
  }
  return img->background_transparent;
}
