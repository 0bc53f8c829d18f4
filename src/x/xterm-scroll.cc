// The X frame operations redisplay needs besides glyph strings: scrolling
// window lines by copying pixels, shifting glyphs for an insertion,
// clearing, the internal border, window borders and dividers, and fringe
// bitmaps.  Owns the corresponding slots of the X redisplay interface.

#include "xterm-display.h"

#include "dispnew.h"
#include "fringe.h"
#include "frame.h"
#include "eval.h"
#include "globals.h"
#include "pdumper.h"
#include "window.h"
#include "xdisp.h"
#include "xfaces.h"
#include "xfns.h"

namespace {

Drawable frame_drawable(frame *f) { return FRAME_X_OUTPUT(f)->draw_desc; }
GC normal_gc(frame *f) { return FRAME_X_OUTPUT(f)->normal_gc; }

// Window rows count y from the window's top edge, while drawing calls take frame coordinates.
// Every row or run position in here goes through this first.
int frame_y_of(window *w, int y) { return window_frame_top_edge(w) + y; }

// The realized basic face FACE_ID of F after remapping, or null.
face *basic_face(frame *f, int face_id) {
  return FACE_FROM_ID_OR_NULL(f, lookup_basic_face(nullptr, f, face_id));
}

// The face that paints F's internal border: a child frame's own, else the
// internal-border face; null when not realized.
face *border_face(frame *f) {
  return basic_face(f, FRAME_PARENT_FRAME_P(f) ? CHILD_FRAME_BORDER_FACE_ID : INTERNAL_BORDER_FACE_ID);
}

struct border_strip {
  int x, y, width, height;
};

// Paint the N STRIPS of F's internal border in FC's background, or clear
// them to the frame's when there is no such face.
void paint_border_strips(frame *f, face *fc, const border_strip *strips, int n, bool respect_alpha_background) {
  // The frame's normal GC is borrowed for the fill: its foreground becomes the face's background,
  // and the frame's own foreground is put back after the last strip. An early return between the
  // two would leave the border colour in the GC.
  if (fc) {
    Display *dpy = FRAME_X_DISPLAY(f);
    GC gc = normal_gc(f);
    XSetForeground(dpy, gc, fc->background);
    for (int i = 0; i < n; i++)
      x_fill_rectangle(f, gc, strips[i].x, strips[i].y, strips[i].width, strips[i].height, respect_alpha_background);
    XSetForeground(dpy, gc, f->foreground_pixel);
  } else {
    for (int i = 0; i < n; i++) x_clear_area(f, strips[i].x, strips[i].y, strips[i].width, strips[i].height);
  }
}

// Falls back to the frame's foreground when the face is not realized, so a divider can be painted
// in any case.
unsigned long divider_colour(frame *f, int face_id) {
  face *fc = basic_face(f, face_id);
  return fc ? fc->foreground : f->foreground_pixel;
}

}  // namespace

// Moves the run's pixels within the frame's drawable from its current to its desired position,
// over the full width of the window's box. XCopyArea copes with overlapping source and
// destination, so one copy serves both scroll directions.
void x_scroll_run(window *w, run *r) {
  frame *f = XFRAME(w->frame);
  int x, y, width, height;
  window_box(w, area_any, &x, &y, &width, &height);
  int bottom = y + height;
  int from = frame_y_of(w, r->current_y), to = frame_y_of(w, r->desired_y);
  int run_height = r->height;
  // Whichever of source and destination lies lower decides the cut. With from 100, to 160, a
  // height of 50 and bottom 200, the copy would end at 210, so the height becomes 40.
  int lower = from > to ? from : to;
  if (lower + run_height > bottom) run_height = bottom - lower;  // the mode line stays where it is
  block_input();
  // The cursor has to go before the copy, or its image would be carried along to the new position.
  gui_clear_cursor(w);
  // The cut above can leave a zero or negative height when the run starts at or below the bottom.
  // The casts to unsigned would turn a negative one into a huge size.
  if (run_height > 0 && width > 0) {
    XCopyArea(FRAME_X_DISPLAY(f), frame_drawable(f), frame_drawable(f), normal_gc(f), x, from, unsigned(width),
              unsigned(run_height), x, to);
    x_mark_frame_dirty(f);
  }
  unblock_input();
}

void x_shift_glyphs_for_insert(frame *f, int x, int y, int width, int height, int shift) {
  if (width <= 0 || height <= 0) return;
  XCopyArea(FRAME_X_DISPLAY(f), frame_drawable(f), frame_drawable(f), normal_gc(f), x, y, unsigned(width),
            unsigned(height), x + shift, y);
  x_mark_frame_dirty(f);
}

void x_clear_frame(frame *f) {
  mark_window_cursors_off(XWINDOW(f->root_window));
  block_input();
  font_drop_xrender_surfaces(f);
  x_frame_output *out = FRAME_X_OUTPUT(f);
  // XClearWindow works on windows only and paints the window's own background. It therefore serves
  // just for an opaque frame drawn straight to its window; with a separate drawable or a
  // translucent background the whole native area is cleared through x_clear_area.
  if (f->alpha_background == 1.0 && out->draw_desc == out->window_desc)
    XClearWindow(FRAME_X_DISPLAY(f), out->window_desc);
  else
    x_clear_area(f, 0, 0, f->native_width, f->native_height);
  unblock_input();
}

void x_clear_frame_area(frame *f, int x, int y, int width, int height) { x_clear_area(f, x, y, width, height); }

void x_clear_under_internal_border(frame *f) {
  int border = FRAME_INTERNAL_BORDER_WIDTH(f);
  if (border <= 0) return;
  int width = f->native_width, height = f->native_height;
  int top = frame_top_margin_height(f);
  int bottom = EQ(f->tool_bar_position, Qbottom) ? f->tool_bar_height : 0;
  // The top strip starts below the top margin and the bottom one ends above a tool bar placed at
  // the bottom: with height 600, a 30-pixel tool bar and a border of 4, it starts at 566. The side
  // strips run the full height and overlap the others at the corners, which does no harm as all
  // have one colour.
  border_strip strips[] = {{0, top, width, border},
                           {0, 0, border, height},
                           {width - border, 0, border, height},
                           {0, height - bottom - border, width, border}};
  block_input();
  paint_border_strips(f, border_face(f), strips, 4, false);
  unblock_input();
}

void x_after_update_window_line(window *w, glyph_row *desired_row) {
  frame *f = XFRAME(w->frame);
  // This comes before the early return below, because the fringes need redrawing whether or not
  // the border does.
  if (!desired_row->mode_line && !w->is_pseudo_window) desired_row->fringe_redraw = true;
  int border = FRAME_INTERNAL_BORDER_WIDTH(f);
  int height = desired_row->visible_height;
  if (!windows_or_buffers_changed || !desired_row->full_width || border == 0 || height <= 0) return;
  // Full-width rows (a deleted window's mode line) may have left pixels in
  // the internal border.
  int y = frame_y_of(w, desired_row->y > 0 ? desired_row->y : 0);
  int right = f->native_width - border;
  border_strip strips[] = {{0, y, border, height}, {right, y, border, height}};
  block_input();
  paint_border_strips(f, border_face(f), strips, 2, true);
  unblock_input();
}

void x_draw_vertical_window_border(window *w, int x, int y0, int y1) {
  frame *f = XFRAME(w->frame);
  face *fc = basic_face(f, VERTICAL_BORDER_FACE_ID);
  if (fc) XSetForeground(FRAME_X_DISPLAY(f), normal_gc(f), fc->foreground);
  XDrawLine(FRAME_X_DISPLAY(f), frame_drawable(f), normal_gc(f), x, y0, x, y1);
  // Drawing done with a bare Xlib call has to be reported by hand, as the copies in x_scroll_run
  // and x_shift_glyphs_for_insert are.
  x_mark_frame_dirty(f);
}

void x_draw_window_divider(window *w, int x0, int x1, int y0, int y1) {
  frame *f = XFRAME(w->frame);
  Display *dpy = FRAME_X_DISPLAY(f);
  GC gc = normal_gc(f);
  unsigned long middle = divider_colour(f, WINDOW_DIVIDER_FACE_ID);
  unsigned long first = divider_colour(f, WINDOW_DIVIDER_FIRST_PIXEL_FACE_ID);
  unsigned long last = divider_colour(f, WINDOW_DIVIDER_LAST_PIXEL_FACE_ID);
  int width = x1 - x0, height = y1 - y0;
  // The far edges x1 and y1 are excluded. A vertical divider from 100 to 106 gets its first colour
  // at 100, the middle one at 101 to 104 and the last at 105. Below three pixels there is no room
  // for both edge lines and a middle, so a thin or square divider is filled with the middle colour
  // alone.
  if (height > width && width >= 3) {
    XSetForeground(dpy, gc, first);
    x_fill_rectangle(f, gc, x0, y0, 1, height, false);
    XSetForeground(dpy, gc, middle);
    x_fill_rectangle(f, gc, x0 + 1, y0, width - 2, height, false);
    XSetForeground(dpy, gc, last);
    x_fill_rectangle(f, gc, x1 - 1, y0, 1, height, false);
  } else if (width > height && height >= 3) {
    XSetForeground(dpy, gc, first);
    x_fill_rectangle(f, gc, x0, y0, width, 1, false);
    XSetForeground(dpy, gc, middle);
    x_fill_rectangle(f, gc, x0, y0 + 1, width, height - 2, false);
    XSetForeground(dpy, gc, last);
    x_fill_rectangle(f, gc, x0, y1 - 1, width, 1, false);
  } else {
    XSetForeground(dpy, gc, middle);
    x_fill_rectangle(f, gc, x0, y0, width, height, false);
  }
}

namespace {

// Paint the fringe strip P asks to clear before its bitmap.
void draw_fringe_background(frame *f, glyph_row *row, draw_fringe_bitmap_params *p) {
  face *fc = p->face;
  Display *dpy = FRAME_X_DISPLAY(f);
  if (!fc->gc) prepare_face_on_display(f, fc);
  GC face_gc = static_cast<GC>(fc->gc);
  if (!face_gc) return;
  // Opaque stippling paints both of the GC's colours, so no clearing is needed first. The fill
  // style must return to solid because the GC belongs to the face and is used for its other
  // drawing.
  if (fc->stipple) {
    XSetFillStyle(dpy, face_gc, FillOpaqueStippled);
    x_fill_rectangle(f, face_gc, p->bx, p->by, p->nx, p->ny, true);
    XSetFillStyle(dpy, face_gc, FillSolid);
    row->stippled = true;
  } else {
    XSetBackground(dpy, face_gc, fc->background);
    x_clear_rectangle(f, face_gc, p->bx, p->by, p->nx, p->ny, true);
    XSetForeground(dpy, face_gc, fc->foreground);
  }
}

// The bitmap's background pixel: translucent as F's background is.
unsigned long fringe_background_pixel(frame *f, face *fc) {
  x_display_info *dpyinfo = FRAME_DISPLAY_INFO(f);
  if (!dpyinfo->alpha_bits || !(f->alpha_background < 1.0)) return fc->background;
  // Premultiplying needs the colour's components, so the pixel is first looked up. An opaque
  // frame, or a visual without alpha bits, has already returned the plain pixel.
  XColor colour = {};
  colour.pixel = fc->background;
  x_query_colors(f, &colour, 1);
  return x_premultiply_pixel(dpyinfo, &colour, f->alpha_background);
}

void draw_fringe_bits(frame *f, draw_fringe_bitmap_params *p, const XRectangle &clip) {
  glyph_string_rect bitmap = {short(p->x), short(p->y), (unsigned short)(p->wd), (unsigned short)(p->h)};
  glyph_string_rect clip_rect = {clip.x, clip.y, clip.width, clip.height};
  glyph_string_rect part;
  if (!gui_intersect_rectangles(&bitmap, &clip_rect, &part) || part.width == 0 || part.height == 0) return;
  // Offset of the visible part inside the bitmap. A 12-row bitmap at y 95 under a clip starting at
  // 100 gives src_y 5 and 7 rows to copy.
  int src_x = part.x - p->x, src_y = part.y - p->y;

  x_display_info *dpyinfo = FRAME_DISPLAY_INFO(f);
  x_frame_output *out = FRAME_X_OUTPUT(f);
  Display *dpy = dpyinfo->display;
  GC gc = out->normal_gc;
  face *fc = p->face;
  // Rows take one byte up to a width of 8 and two beyond it, matching the byte padding Xlib
  // expects of bitmap data. Skipping 3 rows of a 10-pixel-wide bitmap thus advances 6 bytes.
  char *bits = reinterpret_cast<char *>(p->bits) + p->dh * (p->wd > 8 ? 2 : 1);
  unsigned long background = fringe_background_pixel(f, fc);
  unsigned long foreground = fc->foreground;
  if (p->cursor_p) foreground = p->overlay_p ? fc->background : out->cursor_pixel;

  // The pixmap already holds both colours at the frame's depth, so it can be copied as it is;
  // XCopyArea demands equal depths.
  Pixmap pixmap = XCreatePixmapFromBitmapData(dpy, out->draw_desc, bits, unsigned(p->wd), unsigned(p->h), foreground,
                                              background, unsigned(dpyinfo->n_planes));
  Picture picture = None;
  if (dpyinfo->render_format) {
    x_xr_ensure_picture(f);
    if (out->picture != None) {
      XRenderPictureAttributes attrs = {};
      picture = XRenderCreatePicture(dpy, pixmap, dpyinfo->render_format, 0, &attrs);
    }
  }
  Pixmap mask = None;
  if (p->overlay_p) {
    // The same bits serve as a one-plane mask: only set bits reach the frame, and what lies under
    // the clear ones stays.
    mask = XCreateBitmapFromData(dpy, dpyinfo->root_window, bits, unsigned(p->wd), unsigned(p->h));
    // XRender ignores the clip of a core GC, so the mask goes on the destination picture or on the
    // GC, depending on which path will draw.
    if (picture != None) {
      XRenderPictureAttributes attrs = {};
      attrs.clip_mask = mask;
      attrs.clip_x_origin = p->x;
      attrs.clip_y_origin = p->y;
      XRenderChangePicture(dpy, out->picture, CPClipMask | CPClipXOrigin | CPClipYOrigin, &attrs);
    } else {
      // This replaces the row clip the caller set on the GC. Nothing spills out of the row, since
      // the copy covers only the part already cut to that clip.
      XSetClipMask(dpy, gc, mask);
      XSetClipOrigin(dpy, gc, p->x, p->y);
    }
  }
  if (picture != None) {
    // The GC's clip would replace an overlay's mask on the picture; the
    // composite covers only the visible part anyway.
    if (!p->overlay_p) x_xr_apply_ext_clip(f, gc);
    XRenderComposite(dpy, PictOpSrc, picture, None, out->picture, src_x, src_y, 0, 0, part.x, part.y, part.width,
                     part.height);
    x_xr_reset_ext_clip(f);
    XRenderFreePicture(dpy, picture);
  } else {
    XCopyArea(dpy, pixmap, out->draw_desc, gc, src_x, src_y, part.width, part.height, part.x, part.y);
  }
  XFreePixmap(dpy, pixmap);
  if (p->overlay_p) {
    // The normal GC is shared, and with the mask left on it later drawing would show only through
    // this bitmap's bits.
    XSetClipMask(dpy, gc, None);
    XFreePixmap(dpy, mask);
  }
  x_mark_frame_dirty(f);
}

}  // namespace

void x_draw_fringe_bitmap(window *w, glyph_row *row, draw_fringe_bitmap_params *p) {
  frame *f = XFRAME(w->frame);
  GC gc = normal_gc(f);
  XRectangle clip;
  x_clip_to_row(w, row, area_any, gc, &clip);
  // A negative bx means there is no strip to clear. An overlay skips the clearing too, as it has
  // to keep what is already drawn beneath it.
  if (p->bx >= 0 && !p->overlay_p) draw_fringe_background(f, row, p);
  // Bitmap 0 stands for none: the call then only clears the strip.
  if (p->which != 0) draw_fringe_bits(f, p, clip);
  x_reset_clip_rectangles(f, gc);
}

void x_delete_glyphs(frame *f, int n) {
  (void)f, (void)n;
  rerid_abort(__FILE__, __LINE__, "deleting glyphs on an X frame");
}

void x_ins_del_lines(frame *f, int vpos, int n) {
  (void)f, (void)vpos, (void)n;
  rerid_abort(__FILE__, __LINE__, "inserting or deleting lines on an X frame");
}

void syms_of_xterm_scroll() {
  // The slots hold function addresses, which a loaded dump cannot be relied on to keep valid, so
  // they are filled now and again after each load.
  pdumper_do_now_and_after_load([] {
    redisplay_interface &rif = x_redisplay_interface;
    rif.scroll_run = x_scroll_run;
    rif.after_update_window_line = x_after_update_window_line;
    rif.draw_fringe_bitmap = x_draw_fringe_bitmap;
    rif.clear_frame_area = x_clear_frame_area;
    rif.clear_under_internal_border = x_clear_under_internal_border;
    rif.draw_vertical_window_border = x_draw_vertical_window_border;
    rif.draw_window_divider = x_draw_window_divider;
    rif.shift_glyphs_for_insert = x_shift_glyphs_for_insert;
  });
}
