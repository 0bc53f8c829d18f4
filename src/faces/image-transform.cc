// What an image's description asks after it is loaded: masks (heuristic or
// removed), conversions (the disabled look and edge detection), and the
// displayed size, rotation and flip as an XRender transform of its pictures.
#include "image.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "alloc.h"
#include "eval.h"
#include "floatfns.h"
#include "fns.h"
#include "frame.h"
#include "message.h"
#include "terminal.h"
#include "xterm-display.h"

namespace {

// Upper left neighbour minus lower right one: flat areas give 0 and end up as the bare colour
// adjustment.
const int laplace_matrix[9] = {1, 0, 0, 0, 0, 0, 0, 0, -1};
// The weights add up to 0, so flat areas cancel here too; their absolute values add up to 8, the
// divisor image_detect_edges uses.
const int emboss_matrix[9] = {2, -1, 0, -1, 0, 1, 0, 1, -2};

XImage *as_ximage(void *p) { return static_cast<XImage *>(p); }

// The pictures are not the cache's to free when a pixmap is replaced here.
void free_picture(frame *f, unsigned long *picture) {
  if (*picture) XRenderFreePicture(FRAME_X_DISPLAY(f), *picture);
  *picture = 0;
}

// N truncated toward zero into the int range; not-a-number is 0.
int saturating_int(lisp_object n) {
  if (FIXNUMP(n)) {
    intmax_t v = XFIXNUM(n);
    return v > INT_MAX ? INT_MAX : v < INT_MIN ? INT_MIN : int(v);
  }
  double d = extract_float(n);
  if (std::isnan(d)) return 0;
  return d >= double(INT_MAX) ? INT_MAX : d <= double(INT_MIN) ? INT_MIN : int(d);
}

// Weights 2, 3 and 1 over 6: pure red 65535 gives 21845, and white stays 65535.
int intensity(const XColor &c) { return (2 * c.red + 3 * c.green + c.blue) / 6; }

// The pixels of IMG in rows, with their components when RGB_P.
XColor *image_to_rerid_colors(frame *f, image *img, bool rgb_p) {
  // Width and height must still be the loaded size, as they are before image_set_transform. The
  // caller owns the returned array.
  int w = img->width, h = img->height;
  XColor *colors = static_cast<XColor *>(xnmalloc(ptrdiff_t(w) * h, sizeof(XColor)));
  XImage *ximg = as_ximage(image_get_x_image(f, img, false));
  auto query = reinterpret_cast<void (*)(frame *, XColor *, int)>(f->terminal_->query_colors_hook);
  for (int y = 0; y < h; y++) {
    XColor *row = colors + ptrdiff_t(y) * w;
    for (int x = 0; x < w; x++) {
      row[x] = {};
      row[x].pixel = ximg ? XGetPixel(ximg, x, y) : 0;
    }
    if (rgb_p && query) query(f, row, w);
  }
  if (ximg && ximg != img->pixmap_ximage) XDestroyImage(ximg);
  return colors;
}

// Replace IMG's pixels by COLORS (freed here), as a pending client image.
void image_from_rerid_colors(frame *f, image *img, XColor *colors) {
  init_color_table();
  // The pixels were read into COLORS beforehand, so the old pixmap can go. image_clear_image_1
  // leaves pictures alone, so this one is freed here first. The mask is kept.
  free_picture(f, &img->picture);
  image_clear_image_1(f, img, CLEAR_IMAGE_PIXMAP | CLEAR_IMAGE_COLORS);
  void *x;
  if (image_create_x_image_and_pixmap_1(f, img->width, img->height, 0, &x, &img->pixmap, &img->picture)) {
    XImage *ximg = as_ximage(x);
    for (int y = 0; y < img->height; y++)
      for (int xx = 0; xx < img->width; xx++) {
        const XColor &c = colors[ptrdiff_t(y) * img->width + xx];
        XPutPixel(ximg, xx, y, lookup_rgb_color(f, c.red, c.green, c.blue));
      }
    img->pixmap_ximage = ximg;
    int n = 0;
    img->colors = colors_in_color_table(&n);
    img->color_count = n;
  }
  xfree(colors);
  free_color_table();
}

// The disabled look: grey levels between 30000 and 50535 where the display
// has them, a cross where it has not or when asked for.
void image_disable_image(frame *f, image *img) {
  x_display_info *d = FRAME_DISPLAY_INFO(f);
  if (d->n_planes >= 2) {
    XColor *colors = image_to_rerid_colors(f, img, true);
    for (ptrdiff_t i = 0, n = ptrdiff_t(img->width) * img->height; i < n; i++) {
      // Black gives 30000 and white 20535 + 30000 = 50535. The largest product, 20535 * 65535,
      // still fits an int.
      int level = (65535 - 45000) * intensity(colors[i]) / 65535 + 30000;
      colors[i].red = colors[i].green = colors[i].blue = (unsigned short)level;
    }
    image_from_rerid_colors(f, img, colors);
  }
  if (d->n_planes < 2 || cross_disabled_images) {
    // The cross is drawn on the server pixmaps, so pending pixels must be uploaded first or they
    // would later overwrite it.
    image_sync_to_pixmaps(f, img);
    if (img->pixmap)
      image_pixmap_draw_cross(f, img->pixmap, 0, 0, img->width, img->height, BlackPixelOfScreen(d->screen));
    if (img->mask)
      image_pixmap_draw_cross(f, img->mask, 0, 0, img->width, img->height, WhitePixelOfScreen(d->screen));
  }
}

// The nine numbers of KERNEL (a list or a vector) into OUT; how many were read.
int read_kernel(lisp_object kernel, int *out) {
  // Reading stops at the first element that is not a number, and a vector shorter than 9 gives 0.
  // Elements after the ninth are ignored. postprocess_image converts only when the count is 9.
  int n = 0;
  if (CONSP(kernel)) {
    for (lisp_object tail = kernel; CONSP(tail) && n < 9 && NUMBERP(XCAR(tail)); tail = XCDR(tail))
      out[n++] = saturating_int(XCAR(tail));
  } else if (VECTORP(kernel) && ASIZE(kernel) >= 9) {
    for (; n < 9 && NUMBERP(AREF(kernel, n)); n++) out[n] = saturating_int(AREF(kernel, n));
  }
  return n;
}

}  // namespace

void image_pixmap_draw_cross(frame *f, unsigned long pixmap, int x, int y, int width, int height,
                             unsigned long pixel) {
  Display *dpy = FRAME_X_DISPLAY(f);
  GC gc = XCreateGC(dpy, pixmap, 0, nullptr);
  XSetForeground(dpy, gc, pixel);
  XDrawLine(dpy, pixmap, gc, x, y, x + width - 1, y + height - 1);
  XDrawLine(dpy, pixmap, gc, x, y + height - 1, x + width - 1, y);
  XFreeGC(dpy, gc);
}

void image_detect_edges(frame *f, image *img, const int *matrix, int color_adjust) {
  int w = img->width, h = img->height;
  XColor *colors = image_to_rerid_colors(f, img, true);
  int64_t sum = 0;
  // Dividing by the sum of the absolute weights keeps each weighted mean within -65535..65535
  // before the adjustment.
  for (int i = 0; i < 9; i++) sum += std::llabs(int64_t(matrix[i]));
  if (sum == 0) sum = 1;  // an all-zero kernel leaves the adjustment alone
  // Results go to a second array because later pixels still need their neighbours' original
  // values.
  XColor *out = static_cast<XColor *>(xnmalloc(ptrdiff_t(w) * h, sizeof(XColor)));
  for (int y = 0; y < h; y++)
    for (int x = 0; x < w; x++) {
      XColor *p = &out[ptrdiff_t(y) * w + x];
      *p = {};
      if (x == 0 || y == 0 || x == w - 1 || y == h - 1) {
        p->red = p->green = p->blue = 32767;  // the frame has no full neighbourhood
        continue;
      }
      int64_t r = 0, g = 0, b = 0;
      for (int dy = -1, i = 0; dy <= 1; dy++)
        for (int dx = -1; dx <= 1; dx++, i++) {
          if (!matrix[i]) continue;
          const XColor &c = colors[ptrdiff_t(y + dy) * w + (x + dx)];
          r += int64_t(matrix[i]) * c.red, g += int64_t(matrix[i]) * c.green, b += int64_t(matrix[i]) * c.blue;
        }
      XColor t = {};
      // The sum keeps its low 16 bits, so it wraps rather than saturates: with the laplace matrix,
      // white against black gives 32767 + 45000 = 77767, stored as 12231.
      t.red = (unsigned short)((r / sum + color_adjust) & 0xffff);
      t.green = (unsigned short)((g / sum + color_adjust) & 0xffff);
      t.blue = (unsigned short)((b / sum + color_adjust) & 0xffff);
      p->red = p->green = p->blue = (unsigned short)intensity(t);
    }
  xfree(colors);
  image_from_rerid_colors(f, img, out);
}

void image_build_heuristic_mask(frame *f, image *img, lisp_object how) {
  int w = img->width, h = img->height;
  free_picture(f, &img->mask_picture);
  if (img->mask || img->mask_ximage) image_clear_image_1(f, img, CLEAR_IMAGE_MASK);
  void *mask;
  if (!image_create_x_image_and_pixmap_1(f, w, h, 1, &mask, &img->mask, &img->mask_picture)) return;
  XImage *mask_img = as_ximage(mask);
  XImage *ximg = as_ximage(image_get_x_image(f, img, false));
  if (!ximg) {
    x_destroy_x_image(mask_img);
    image_clear_image_1(f, img, CLEAR_IMAGE_MASK);
    free_picture(f, &img->mask_picture);
    return;
  }

  unsigned long bg;
  intmax_t rgb[3];
  int n = 0;
  // Counting to 4 tells a list of exactly three from a longer one. Anything but a non-negative
  // integer becomes -1, which rules the list out as a colour.
  for (lisp_object tail = how; CONSP(tail) && n < 4; tail = XCDR(tail), n++)
    if (n < 3) rgb[n] = FIXNATP(XCAR(tail)) ? XFIXNUM(XCAR(tail)) : -1;
  bool explicit_colour = n == 3 && CONSP(how) && NILP(Fnthcdr(make_fixnum(3), how)) && rgb[0] >= 0 && rgb[1] >= 0 &&
                         rgb[2] >= 0;
  if (explicit_colour) {
    char name[32];
    // Each component becomes four hex digits: (65535 0 0) gives #ffff00000000.
    snprintf(name, sizeof name, "#%04x%04x%04x", unsigned(rgb[0] & 0xffff), unsigned(rgb[1] & 0xffff),
             unsigned(rgb[2] & 0xffff));
    bg = image_alloc_image_color(f, img, build_string(name), 0);
  } else {
    bg = four_corners_best(ximg, img->corners, unsigned(w), unsigned(h));
  }
  // The mask is 1 where a pixel differs from the background and 0 where it matches exactly; a
  // nearly equal colour counts as image.
  for (int y = 0; y < h; y++)
    for (int x = 0; x < w; x++) XPutPixel(mask_img, x, y, XGetPixel(ximg, x, y) != bg);
  // The client image is passed along because the mask's pixmap has not been filled yet.
  image_background_transparent(img, f, mask_img);
  img->mask_ximage = mask_img;
  if (ximg != img->pixmap_ximage) XDestroyImage(ximg);
}

void postprocess_image(frame *f, image *img) {
  if (!img->pixmap) return;
  // Pixels are read back at the size they were loaded at.
  img->unscaled_width = img->width, img->unscaled_height = img->height;
  lisp_object spec = img->spec;
  lisp_object heuristic = image_spec_value(spec, QCheuristic_mask);
  // The mask is settled before any conversion, since a conversion changes the pixels the heuristic
  // compares. The heuristic mask property wins over the plain mask one.
  if (!NILP(heuristic)) {
    image_build_heuristic_mask(f, img, heuristic);
  } else {
    bool found;
    lisp_object mask = image_spec_value(spec, QCmask, &found);
    if (EQ(mask, Qheuristic)) {
      image_build_heuristic_mask(f, img, Qt);
    } else if (CONSP(mask) && EQ(XCAR(mask), Qheuristic)) {
      lisp_object rest = XCDR(mask);
      // (heuristic (R G B)) passes the inner list on; with (heuristic) alone rest is nil and the
      // corners decide.
      image_build_heuristic_mask(f, img, CONSP(rest) ? XCAR(rest) : rest);
    } else if (NILP(mask) && found && (img->mask || img->mask_ximage)) {
      // An explicit nil removes the mask the loader made; without the property it stays.
      free_picture(f, &img->mask_picture);
      image_clear_image_1(f, img, CLEAR_IMAGE_MASK);
    }
  }

  lisp_object conversion = image_spec_value(spec, QCconversion);
  if (EQ(conversion, Qdisabled)) {
    image_disable_image(f, img);
  } else if (EQ(conversion, Qlaplace)) {
    image_detect_edges(f, img, laplace_matrix, 45000);
  } else if (EQ(conversion, Qemboss)) {
    image_detect_edges(f, img, emboss_matrix, 32767);
  } else if (CONSP(conversion) && EQ(XCAR(conversion), Qedge_detection) && CONSP(XCDR(conversion))) {
    lisp_object plist = XCDR(conversion);
    lisp_object adjust = plist_get(plist, QCcolor_adjustment);
    int kernel[9];
    int n = read_kernel(plist_get(plist, QCmatrix), kernel);
    if (NILP(adjust)) adjust = make_fixnum(32767);
    if (n == 9 && NUMBERP(adjust)) image_detect_edges(f, img, kernel, saturating_int(adjust));
  }
}

// --- The transform ---------------------------------------------------------------------------

int scale_image_size(int size, int divisor, double multiplier) {
  if (divisor == 0) return INT_MAX;
  // A width of 100 for an image of 400 x 300 gives the height 100 * 300 / 400 = 75. Fractions are
  // rounded up below, so 100 / 3 gives 34.
  double q = double(size) * multiplier / divisor;
  // The negated test also catches not-a-number.
  if (!(q < double(INT_MAX))) return INT_MAX;
  if (q <= double(INT_MIN)) return INT_MIN;  // converted to int only within its range
  return int(std::ceil(q));
}

// -1 stands for no usable value, so 0 remains a real size. (2 . em) with a font size of 16 gives
// 32.
int image_get_dimension(image *img, lisp_object key) {
  lisp_object value = image_spec_value(img->spec, key);
  if (FIXNATP(value)) return XFIXNUM(value) > INT_MAX ? INT_MAX : int(XFIXNUM(value));
  if (CONSP(value) && NUMBERP(XCAR(value))) {
    lisp_object unit = XCDR(value);
    int base = EQ(unit, Qem) ? img->face_font_size
               : EQ(unit, Qch) ? img->face_font_height
               : EQ(unit, Qcw) ? img->face_font_width
                               : -1;
    if (base < 0) return -1;
    int pixels = scale_image_size(base, 1, extract_float(XCAR(value)));
    return pixels < 0 ? -1 : pixels;
  }
  return -1;
}

// RESULT must not be A or B, as it is written while they are still being read.
void matrix3x3_mult(const double a[3][3], const double b[3][3], double result[3][3]) {
  for (int i = 0; i < 3; i++)
    for (int j = 0; j < 3; j++) {
      double sum = 0;
      for (int k = 0; k < 3; k++) sum += a[i][k] * b[k][j];
      result[i][j] = sum;
    }
}

namespace {
// The scale `:scale' asks for, with `default' following `image-scaling-factor'.
double image_scale(frame *f, image *img) {
  lisp_object scale = image_spec_value(img->spec, QCscale);
  if (NUMBERP(scale)) {
    double v = extract_float(scale);
    // A negative scale or not-a-number falls back to 1.
    return v >= 0 ? v : 1;
  }
  if (!EQ(scale, Qdefault)) return 1;
  lisp_object factor = Vimage_scaling_factor;
  if (NUMBERP(factor)) return extract_float(factor);
  if (!EQ(factor, Qauto)) image_error("Invalid `image-scaling-factor': %s", factor);
  // A factor that is no number follows the column width, 15 giving 1.5 and anything up to 10
  // giving 1; the dependency notes that on the image.
  img->dependencies = Fcons(Qauto, img->dependencies);
  return f->column_width > 10 ? double(float(f->column_width) / 10.0f) : 1;
}

XFixed to_fixed(double v) {
  // XFixed is 16.16 fixed point: 1.5 becomes 98304. The range is tested before the cast, as in
  // saturating_int.
  double scaled = v * 65536;
  if (!(scaled == scaled)) return 0;
  return scaled >= double(INT32_MAX) ? INT32_MAX : scaled <= double(INT32_MIN) ? INT32_MIN : XFixed(scaled);
}

void set_picture_transform(Display *dpy, unsigned long picture, const XTransform *xform, bool smooth) {
  if (!picture) return;
  XRenderSetPictureFilter(dpy, picture, smooth ? FilterBest : FilterNearest, nullptr, 0);
  XRenderSetPictureTransform(dpy, picture, const_cast<XTransform *>(xform));
}
}  // namespace

void image_set_transform(frame *f, image *img) {
  if (!img->picture) return;
  // The loaded size is saved before width and height take the displayed one. A second call without
  // a reload would take the displayed size for the loaded one.
  img->unscaled_width = img->width, img->unscaled_height = img->height;
  int w = img->width, h = img->height;
  double scale = image_scale(f, img);

  // A given width or height is multiplied by the scale; a limit is looked up just for a side that
  // was not given.
  int dw = image_get_dimension(img, QCwidth), dh = image_get_dimension(img, QCheight);
  int maxw = -1, maxh = -1;
  if (dw >= 0)
    dw = scale_image_size(dw, 1, scale);
  else
    maxw = image_get_dimension(img, QCmax_width);
  if (dh >= 0)
    dh = scale_image_size(dh, 1, scale);
  else
    maxh = image_get_dimension(img, QCmax_height);
  if (dw < 0 || dh < 0) {
    if (dw >= 0)
      dh = scale_image_size(dw, w, h);
    else if (dh >= 0)
      dw = scale_image_size(dh, h, w);
    else
      dw = scale_image_size(w, 1, scale), dh = scale_image_size(h, 1, scale);
    // Each limit recomputes the other side from the aspect ratio: 400 x 300 with limits 200 and
    // 100 goes to 200 x 150, then to 134 x 100.
    if (maxw >= 0 && maxw < dw) dw = maxw, dh = scale_image_size(dw, w, h);
    if (maxh >= 0 && maxh < dh) dh = maxh, dw = scale_image_size(dh, h, w);
  }
  // A size of 0 (or below, from a negative scale) would divide the matrix by zero.
  if (dw < 1) dw = 1;
  if (dh < 1) dh = 1;

  double rotation = 0;
  bool found;
  lisp_object rot = image_spec_value(img->spec, QCrotation, &found);
  if (found) {
    // Lisp's mod takes the sign of the divisor, so -90 becomes 270.
    if (NUMBERP(rot))
      rotation = extract_float(Fmod(rot, make_fixnum(360)));
    else
      image_error("Invalid image `:rotation' parameter");
  }
  bool flip = !NILP(image_spec_value(img->spec, QCflip));
  // Shrinking either side is smoothed even when not asked for, enlarging only on request.
  bool smooth = !NILP(image_spec_value(img->spec, QCtransform_smoothing)) || dw < w || dh < h;

  // XRender transforms go from displayed to source coordinates, so 400 pixels shown as 200 need
  // the factor 2. The matrices here act on row vectors, with translations in the third row.
  double m[3][3] = {{double(w) / dw, 0, 0}, {0, double(h) / dh, 0}, {0, 0, 1}};
  img->width = dw, img->height = dh;
  if (rotation != 0 || flip) {
    double c, s;
    int nw = dw, nh = dh;
    bool supported = true;
    if (rotation == 0)
      c = 1, s = 0;
    else if (rotation == 90)
      c = 0, s = 1, nw = dh, nh = dw;
    else if (rotation == 180)
      c = -1, s = 0;
    else if (rotation == 270)
      c = 0, s = -1, nw = dh, nh = dw;
    else {
      // The scaling in m stays; rotation and flip are both left out.
      image_error("No native support for rotation by %g degrees", make_float(rotation));
      supported = false;
      c = 1, s = 0;
    }
    if (supported) {
      // From the last product back, a displayed point is moved so that the centre is the origin,
      // mirrored if asked, rotated, moved to the centre of the unrotated box and scaled to the
      // source. With 200 x 100 turned by 90, (0, 0) becomes (-50, -100), then (-100, 50), then (0,
      // 100), the lower left corner of the box.
      double t[3][3] = {{1, 0, 0}, {0, 1, 0}, {dw * 0.5, dh * 0.5, 1}}, u[3][3], v[3][3];
      matrix3x3_mult(t, m, u);
      double r[3][3] = {{c, -s, 0}, {s, c, 0}, {0, 0, 1}};
      matrix3x3_mult(r, u, v);
      double t2[3][3] = {{flip ? -1.0 : 1.0, 0, 0}, {0, 1, 0}, {nw * (flip ? 0.5 : -0.5), nh * -0.5, 1}};
      matrix3x3_mult(t2, v, m);
      img->width = nw, img->height = nh;
    }
  }

  XTransform xform;
  // XRender works on column vectors, so the matrix is transposed.
  for (int i = 0; i < 3; i++)
    for (int j = 0; j < 3; j++) xform.matrix[i][j] = to_fixed(m[j][i]);
  Display *dpy = FRAME_X_DISPLAY(f);
  set_picture_transform(dpy, img->picture, &xform, smooth);
  // The mask gets the same transform, or it would no longer line up with the pixels.
  set_picture_transform(dpy, img->mask_picture, &xform, smooth);
}
