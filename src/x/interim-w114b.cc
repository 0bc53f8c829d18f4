// Interim bodies of drawing functions built elsewhere in this round: plain
// Xlib requests on the frame's drawable, no alpha, no clip records; boxes
// and images are not drawn.  The interface slots other modules fill get
// file-local bodies here, set at start, so that redisplay can run: the
// filled box cursor is drawn, rows are cleared and moved, the back buffer
// is shown on each flush, nothing else.

#include "xterm-display.h"

#include <X11/extensions/Xdbe.h>

#include "dispnew.h"
#include "window.h"
#include "xdisp.h"

namespace {

// Puts pixels on a frame through core X requests and hooks the file-local functions into
// x_redisplay_interface while static objects are initialised, so redisplay reaches them through
// that table. Drawing goes to the frame's draw_desc, and the functions that issue a drawing
// request then call x_mark_frame_dirty. interim_flush_display later swaps the buffers if
// need_buffer_flip is set and sends the queued requests. The x_ functions at the end are called
// directly, as interim_clear_frame_area does here.
void interim_clear_frame_area(frame *f, int x, int y, int width, int height) {
  x_clear_rectangle(f, FRAME_X_OUTPUT(f)->normal_gc, x, y, width, height, true);
}

void interim_scroll_run(window *w, run *r) {
  frame *f = XFRAME(w->frame);
  int x, y, width, height;
  window_box(w, area_any, &x, &y, &width, &height);
  // The run's positions count from the window's top, while the copy needs frame coordinates. With
  // a top edge of 40, current_y 100 and desired_y 60, rows move from y 140 to y 100. Source and
  // target may overlap, which XCopyArea handles.
  int from_y = window_frame_top_edge(w) + r->current_y, to_y = window_frame_top_edge(w) + r->desired_y;
  XCopyArea(FRAME_X_DISPLAY(f), FRAME_X_OUTPUT(f)->draw_desc, FRAME_X_OUTPUT(f)->draw_desc,
            FRAME_X_OUTPUT(f)->normal_gc, x, from_y, unsigned(width), unsigned(r->height), x, to_y);
  x_mark_frame_dirty(f);
}

void interim_shift_glyphs_for_insert(frame *f, int x, int y, int width, int height, int shift_by) {
  // With x 80, width 200 and shift_by 16, columns 80 to 279 land on 96 to 295; columns 80 to 95
  // keep their old pixels until the inserted glyphs are drawn.
  XCopyArea(FRAME_X_DISPLAY(f), FRAME_X_OUTPUT(f)->draw_desc, FRAME_X_OUTPUT(f)->draw_desc,
            FRAME_X_OUTPUT(f)->normal_gc, x, y, unsigned(width), unsigned(height), x + shift_by, y);
  x_mark_frame_dirty(f);
}

void interim_draw_window_cursor(window *w, glyph_row *row, int, int, int cursor_type, int cursor_width, bool on_p,
                                bool) {
  if (!on_p) return;
  w->phys_cursor_type = cursor_type;
  w->phys_cursor_width = cursor_width;
  w->cursor_drawn = true;
  if (cursor_type == filled_box_cursor) draw_phys_cursor_glyph(w, row, DRAW_CURSOR);
}

// The back buffer is shown whenever drawing went into it.
void interim_flush_display(frame *f) {
  x_frame_output *out = FRAME_X_OUTPUT(f);
  if (out->need_buffer_flip) {
    XdbeSwapInfo info = {out->window_desc, XdbeCopied};
    // XdbeCopied leaves the back buffer's contents in place after the swap. Redisplay redraws just
    // what changed, so it relies on the rest still being there.
    XdbeSwapBuffers(FRAME_X_DISPLAY(f), &info, 1);
    out->need_buffer_flip = false;
  }
  XFlush(FRAME_X_DISPLAY(f));
}

void interim_after_update_window_line(window *, glyph_row *) {}
void interim_draw_fringe_bitmap(window *, glyph_row *, draw_fringe_bitmap_params *) {}
void interim_define_frame_cursor(frame *, lisp_object) {}
void interim_draw_vertical_window_border(window *, int, int, int) {}
void interim_draw_window_divider(window *, int, int, int, int) {}

// The constant exists for its initialiser, which runs the lambda once at start. Slots that are not
// assigned here keep what they held.
[[maybe_unused]] const bool interim_slots_set = [] {
  redisplay_interface &rif = x_redisplay_interface;
  rif.scroll_run = interim_scroll_run;
  rif.flush_display = interim_flush_display;
  rif.after_update_window_line = interim_after_update_window_line;
  rif.draw_fringe_bitmap = interim_draw_fringe_bitmap;
  rif.define_frame_cursor = interim_define_frame_cursor;
  rif.clear_frame_area = interim_clear_frame_area;
  rif.draw_window_cursor = interim_draw_window_cursor;
  rif.draw_vertical_window_border = interim_draw_vertical_window_border;
  rif.draw_window_divider = interim_draw_window_divider;
  rif.shift_glyphs_for_insert = interim_shift_glyphs_for_insert;
  return true;
}();

}  // namespace

void x_set_clip_rectangles(frame *f, GC gc, XRectangle *rectangles, int n) {
  // The origin is 0,0, so the rectangles are in drawable coordinates, and Unsorted promises
  // nothing about their order. With n at 0 the GC draws nothing at all until the clip is changed
  // or reset.
  XSetClipRectangles(FRAME_X_DISPLAY(f), gc, 0, 0, rectangles, n, Unsorted);
}

void x_reset_clip_rectangles(frame *f, GC gc) { XSetClipMask(FRAME_X_DISPLAY(f), gc, None); }

void x_fill_rectangle(frame *f, GC gc, int x, int y, int width, int height, bool) {
  // Without this test a width of -1 would turn into 4294967295 in the unsigned cast.
  if (width <= 0 || height <= 0) return;
  XFillRectangle(FRAME_X_DISPLAY(f), FRAME_X_OUTPUT(f)->draw_desc, gc, x, y, unsigned(width), unsigned(height));
  x_mark_frame_dirty(f);
}

void x_clear_rectangle(frame *f, GC gc, int x, int y, int width, int height, bool) {
  if (width <= 0 || height <= 0) return;
  Display *dpy = FRAME_X_DISPLAY(f);
  XGCValues values;
  XGetGCValues(dpy, gc, GCForeground | GCBackground, &values);
  // The area is filled in the GC's background colour by lending it to the foreground. The GC
  // belongs to the caller, so the old foreground must be put back after the fill, or later text
  // drawn with it would be invisible.
  XSetForeground(dpy, gc, values.background);
  XFillRectangle(dpy, FRAME_X_OUTPUT(f)->draw_desc, gc, x, y, unsigned(width), unsigned(height));
  XSetForeground(dpy, gc, values.foreground);
  x_mark_frame_dirty(f);
}

void x_draw_rectangle(frame *f, GC gc, int x, int y, int width, int height) {
  // Zero passes here, unlike in the fills: an outline of width 9 covers ten columns, x to x+9, so
  // width 0 is still a visible line.
  if (width < 0 || height < 0) return;
  XDrawRectangle(FRAME_X_DISPLAY(f), FRAME_X_OUTPUT(f)->draw_desc, gc, x, y, unsigned(width), unsigned(height));
  x_mark_frame_dirty(f);
}

void x_draw_glyph_string_box(glyph_string *) {}

void x_draw_image_glyph_string(glyph_string *) {}
