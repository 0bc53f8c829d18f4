// Interim drawing primitives for the scrolling, border, fringe and bell code
// until the X drawing module joins: plain Xlib requests on the frame's
// drawable, with no XRender translucency and no recorded clips.

#include "xterm-display.h"

#include "dispnew.h"
#include "frame.h"
#include "keyboard.h"
#include "window.h"
#include "xdisp.h"
#include "xfns.h"

void x_fill_rectangle(frame *f, GC gc, int x, int y, int width, int height, bool respect_alpha_background) {
  (void)respect_alpha_background;
  if (width <= 0 || height <= 0) return;
  XFillRectangle(FRAME_X_DISPLAY(f), FRAME_X_OUTPUT(f)->draw_desc, gc, x, y, unsigned(width), unsigned(height));
  x_mark_frame_dirty(f);
}

void x_clear_rectangle(frame *f, GC gc, int x, int y, int width, int height, bool respect_alpha_background) {
  (void)respect_alpha_background;
  if (width <= 0 || height <= 0) return;
  Display *dpy = FRAME_X_DISPLAY(f);
  XGCValues saved;
  XGetGCValues(dpy, gc, GCForeground | GCBackground, &saved);
  XSetForeground(dpy, gc, saved.background);
  XFillRectangle(dpy, FRAME_X_OUTPUT(f)->draw_desc, gc, x, y, unsigned(width), unsigned(height));
  XSetForeground(dpy, gc, saved.foreground);
  x_mark_frame_dirty(f);
}

void x_clear_area(frame *f, int x, int y, int width, int height) {
  if (width <= 0 || height <= 0) return;
  x_frame_output *out = FRAME_X_OUTPUT(f);
  Display *dpy = FRAME_X_DISPLAY(f);
  if (out->draw_desc == out->window_desc) {
    XClearArea(dpy, out->window_desc, x, y, unsigned(width), unsigned(height), False);
    return;
  }
  // A back buffer has no window background: paint the frame's.
  XGCValues values;
  values.foreground = f->background_pixel;
  GC gc = XCreateGC(dpy, out->draw_desc, GCForeground, &values);
  XFillRectangle(dpy, out->draw_desc, gc, x, y, unsigned(width), unsigned(height));
  XFreeGC(dpy, gc);
  x_mark_frame_dirty(f);
}

void x_flush(frame *f) {
  if (f) {
    if (FRAME_X_DISPLAY(f)) XFlush(FRAME_X_DISPLAY(f));
    return;
  }
  for (x_display_info *d = x_display_list; d; d = d->next)
    if (d->display) XFlush(d->display);
}

void x_reset_clip_rectangles(frame *f, GC gc) { XSetClipMask(FRAME_X_DISPLAY(f), gc, None); }

void x_clip_to_row(window *w, glyph_row *row, glyph_row_area area, GC gc) {
  frame *f = XFRAME(w->frame);
  int window_x, window_y, window_width;
  window_box(w, area, &window_x, &window_y, &window_width, nullptr);
  XRectangle r;
  r.x = short(window_x);
  int y = window_frame_top_edge(w) + (row->y > 0 ? row->y : 0);
  r.y = short(y > window_y ? y : window_y);
  r.width = (unsigned short)(window_width);
  r.height = (unsigned short)(row->visible_height);
  XSetClipRectangles(FRAME_X_DISPLAY(f), gc, 0, 0, &r, 1, Unsorted);
}
