// PostScript images: an empty pixmap of the size `:pt-width' and
// `:pt-height' give, which an external interpreter started from Lisp draws
// into; when it reports, its colours are recorded and the image finished.
#include "image.h"

#include <cstdio>

#include "alloc.h"
#include "eval.h"
#include "frame.h"
#include "process.h"
#include "xterm-display.h"

bool gs_load(frame *f, image *img) {
  x_display_info *d = FRAME_DISPLAY_INFO(f);
  lisp_object pt_width = image_spec_value(img->spec, QCpt_width);
  lisp_object pt_height = image_spec_value(img->spec, QCpt_height);
  double w = FIXNUMP(pt_width) ? double(XFIXNUM(pt_width)) / 72.0 * FRAME_RES_X(f) : 0;
  double h = FIXNUMP(pt_height) ? double(XFIXNUM(pt_height)) / 72.0 * FRAME_RES_Y(f) : 0;
  if (!(w <= 2147483647 && h <= 2147483647 && check_image_size(f, int(w), int(h)))) {
    image_size_error();
    return false;
  }
  img->width = int(w);
  img->height = int(h);
  if (x_check_image_size(nullptr, img->width, img->height)) {
    block_input();
    img->pixmap = XCreatePixmap(d->display, FRAME_X_OUTPUT(f)->draw_desc, unsigned(img->width),
                                unsigned(img->height), unsigned(d->n_planes));
    unblock_input();
  }
  if (!img->pixmap) {
    image_error("Unable to create pixmap for `%s'", img->spec);
    return false;
  }
  lisp_object loader = image_spec_value(img->spec, QCloader);
  if (NILP(loader)) loader = Qgs_load_image;
  char buf[64];
  // The frame's window, not its drawable: the interpreter reads the window's
  // properties and sends it its report, which a back buffer cannot take.
  lisp_object window_and_pixmap =
      make_formatted_string(buf, "%lu %lu", (unsigned long)FRAME_X_OUTPUT(f)->window_desc, img->pixmap);
  lisp_object pixel_colors =
      make_formatted_string(buf, "%lu %lu", (unsigned long)f->foreground_pixel, (unsigned long)f->background_pixel);
  img->lisp_data = call(loader, make_lisp_frame(f), img->spec, make_fixnum(img->width), make_fixnum(img->height),
                        window_and_pixmap, pixel_colors);
  return PROCESSP(img->lisp_data);
}

namespace {

lisp_object kill_interpreter(lisp_object process) { return call(Qkill_process, process); }
lisp_object signal_interpreter(lisp_object process) { return Fkill_process(process, Qnil); }
lisp_object ignore_error(lisp_object) { return Qnil; }

// A pixel value of the drawing and whether it is already recorded.
struct gs_color {
  unsigned long pixel;
  gs_color *next;
};
constexpr int GS_COLOR_BUCKETS = 101;

// Keep a hold on every colour the interpreter's drawing uses, so that they
// stay allocated after it exits and are released with the image.
void gs_record_colors(frame *f, image *img) {
  auto *ximg = static_cast<XImage *>(image_get_x_image(f, img, false));
  if (!ximg) {
    image_error("Cannot get X image of `%s'; colors will not be freed", img->spec);
    return;
  }
  gs_color *table[GS_COLOR_BUCKETS] = {};
  unsigned long *colors = nullptr;
  int n = 0, allocated = 0;
  for (int y = 0; y < img->height; y++)
    for (int x = 0; x < img->width; x++) {
      unsigned long pixel = XGetPixel(ximg, x, y);
      gs_color **bucket = &table[pixel % GS_COLOR_BUCKETS];
      gs_color *p = *bucket;
      while (p && p->pixel != pixel) p = p->next;
      if (p) continue;
      p = static_cast<gs_color *>(xmalloc(sizeof(gs_color)));
      *p = {pixel, *bucket};
      *bucket = p;
      XColor c = {};
      c.pixel = pixel;
      x_query_colors(f, &c, 1);
      if (n >= 2147483647 || !x_alloc_nearest_color(f, FRAME_DISPLAY_INFO(f)->colormap, &c)) continue;
      if (n == allocated) {
        allocated = allocated ? 2 * allocated : 16;
        colors = static_cast<unsigned long *>(xrealloc(colors, size_t(allocated) * sizeof *colors));
      }
      colors[n++] = pixel;
    }
  for (gs_color *head : table)
    for (gs_color *p = head, *next; p; p = next) next = p->next, xfree(p);
  XDestroyImage(ximg);
  xfree(img->colors);
  img->colors = colors;
  img->color_count = n;
}

}  // namespace

void x_kill_gs_process(unsigned long pixmap, frame *f) {
  image_cache *c = f->image_cache_;
  if (!c) return;
  image *img = nullptr;
  for (int64_t i = 0; i < c->used && !img; i++)
    if (c->images[i] && c->images[i]->pixmap == pixmap) img = c->images[i];
  if (!img) return;
  // Nil once the interpreter has reported: kill-process of nil would kill
  // the current buffer's process.
  // One that has already exited (on an error of its own) is not an error here.
  if (PROCESSP(img->lisp_data)) internal_condition_case_1(kill_interpreter, img->lisp_data, Qerror, ignore_error);
  img->lisp_data = Qnil;
  x_display_info *d = FRAME_DISPLAY_INFO(f);
  int cls = d->visual->c_class;
  if (cls != TrueColor && cls != StaticGray && cls != StaticColor) {
    block_input();
    gs_record_colors(f, img);
    unblock_input();
  }
  block_input();
  postprocess_image(f, img);
  unblock_input();
}

void gs_end_interpreter(image *img) {
  // Without Lisp: images are freed during redisplay too.  One that has
  // already exited is not an error.
  if (PROCESSP(img->lisp_data)) internal_condition_case_1(signal_interpreter, img->lisp_data, Qerror, ignore_error);
  img->lisp_data = Qnil;
}
