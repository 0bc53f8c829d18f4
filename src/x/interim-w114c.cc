// Interim bodies of drawing primitives that the cursor code calls: plain
// core requests on the frame's drawing surface.
#include "xterm-display.h"

void x_set_clip_rectangles(frame *f, GC gc, XRectangle *rectangles, int n) {
  XSetClipRectangles(FRAME_X_DISPLAY(f), gc, 0, 0, rectangles, n, Unsorted);
}

void x_reset_clip_rectangles(frame *f, GC gc) { XSetClipMask(FRAME_X_DISPLAY(f), gc, None); }

void x_fill_rectangle(frame *f, GC gc, int x, int y, int width, int height, bool respect_alpha_background) {
  (void)respect_alpha_background;
  XFillRectangle(FRAME_X_DISPLAY(f), FRAME_X_OUTPUT(f)->draw_desc, gc, x, y, unsigned(width), unsigned(height));
}

void x_draw_rectangle(frame *f, GC gc, int x, int y, int width, int height) {
  XDrawRectangle(FRAME_X_DISPLAY(f), FRAME_X_OUTPUT(f)->draw_desc, gc, x, y, unsigned(width), unsigned(height));
}
