// Interim bodies of the drawing primitives and glyph-string clipping that
// the relief and image drawing calls, doing the least: plain Xlib requests
// on the frame's drawable, with no alpha and no XRender clip.

#include "dispnew.h"
#include "xdisp.h"
#include "xterm-display.h"

void x_set_clip_rectangles(frame *f, GC gc, XRectangle *rectangles, int n) {
  XSetClipRectangles(FRAME_X_DISPLAY(f), gc, 0, 0, rectangles, n, Unsorted);
}

void x_reset_clip_rectangles(frame *f, GC gc) { XSetClipMask(FRAME_X_DISPLAY(f), gc, None); }

void x_fill_rectangle(frame *f, GC gc, int x, int y, int width, int height, bool respect_alpha_background) {
  (void)respect_alpha_background;
  if (width <= 0 || height <= 0) return;
  XFillRectangle(FRAME_X_DISPLAY(f), FRAME_X_OUTPUT(f)->draw_desc, gc, x, y, unsigned(width), unsigned(height));
}

void x_clear_point(frame *f, GC gc, int x, int y, bool respect_alpha_background) {
  (void)respect_alpha_background;
  Display *dpy = FRAME_X_DISPLAY(f);
  XGCValues v;
  XGetGCValues(dpy, gc, GCForeground | GCBackground, &v);
  XSetForeground(dpy, gc, v.background);
  XDrawPoint(dpy, FRAME_X_OUTPUT(f)->draw_desc, gc, x, y);
  XSetForeground(dpy, gc, v.foreground);
}

void x_draw_rectangle(frame *f, GC gc, int x, int y, int width, int height) {
  XDrawRectangle(FRAME_X_DISPLAY(f), FRAME_X_OUTPUT(f)->draw_desc, gc, x, y, unsigned(width), unsigned(height));
}

void x_fill_triangle(frame *f, GC gc, XPoint point1, XPoint point2, XPoint point3) {
  XPoint points[] = {point1, point2, point3};
  XFillPolygon(FRAME_X_DISPLAY(f), FRAME_X_OUTPUT(f)->draw_desc, gc, points, 3, Convex, CoordModeOrigin);
}

bool x_inside_rect_p(XRectangle *rects, int nrects, int x, int y) {
  for (int i = 0; i < nrects; i++)
    if (x >= rects[i].x && y >= rects[i].y && x < rects[i].x + rects[i].width && y < rects[i].y + rects[i].height)
      return true;
  return false;
}

void x_draw_glyph_string_bg_rect(glyph_string *s, int x, int y, int w, int h) {
  Display *dpy = FRAME_X_DISPLAY(s->f);
  GC gc = static_cast<GC>(s->gc);
  if (s->stippled_p) {
    XSetFillStyle(dpy, gc, FillOpaqueStippled);
    x_fill_rectangle(s->f, gc, x, y, w, h, true);
    XSetFillStyle(dpy, gc, FillSolid);
    return;
  }
  XGCValues v;
  XGetGCValues(dpy, gc, GCForeground | GCBackground, &v);
  XSetForeground(dpy, gc, v.background);
  x_fill_rectangle(s->f, gc, x, y, w, h, true);
  XSetForeground(dpy, gc, v.foreground);
}

void x_set_glyph_string_clipping(glyph_string *s) {
  glyph_string_rect r[2];
  int n = get_glyph_string_clip_rects(s, r, 2);
  if (n > 0) x_set_clip_rectangles(s->f, static_cast<GC>(s->gc), reinterpret_cast<XRectangle *>(r), n);
  s->num_clips = n;
  for (int i = 0; i < n; i++) s->clip[i] = r[i];
}
