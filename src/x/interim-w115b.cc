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
