// Interim bodies of the glyph-string background and clipping the relief
// and image drawing calls (removed when the glyph-string module lands).

#include "dispnew.h"
#include "xdisp.h"
#include "xterm-display.h"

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
