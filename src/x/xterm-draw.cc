// The X back end's drawing primitives: fills, clears, outlines and clip
// rectangles on a frame's drawable, and the XRender path that paints
// translucent backgrounds.  Owns the clip records kept on GCs.

#include <cstdlib>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xrender.h>

#include "eval.h"
#include "font.h"
#include "frame.h"
#include "xterm-display.h"

namespace {

// Free routine of a GC's clip record, run by Xlib when it frees the GC.
int x_gc_free_ext_data_private(XExtData *extension) {
  free(extension->private_data);
  extension->private_data = nullptr;
  return 0;
}

// Whether DPYINFO's XRender is at least MAJOR.MINOR.
bool xrender_at_least(const x_display_info *dpyinfo, int minor) {
  // The major number asked for is fixed at 0, so callers pass only the minor. With minor 10,
  // version 0.9 fails while 0.11 and 1.0 both pass.
  return dpyinfo->xrender_supported && (dpyinfo->xrender_major > 0 || dpyinfo->xrender_minor >= minor);
}

// Whether drawing on F may go through XRender with F's translucent background.
bool alpha_rendering_p(frame *f, bool respect_alpha_background) {
  x_display_info *dpyinfo = FRAME_DISPLAY_INFO(f);
  // These tests come before the picture is asked for, so a frame that fails one of them is drawn
  // with core requests and gets no picture here.
  if (!respect_alpha_background || f->alpha_background == 1.0 || !dpyinfo->alpha_bits || !xrender_at_least(dpyinfo, 2))
    return false;
  x_xr_ensure_picture(f);
  // The picture can still be None here, when the display has no render format. Callers then fall
  // back to core drawing, so a true result also guarantees a picture to draw on.
  return FRAME_X_OUTPUT(f)->picture != None;
}

// The XRender colour of PIXEL on F: opaque, or with F's background alpha
// and premultiplied by it.
void xrender_color_of_pixel(frame *f, unsigned long pixel, XRenderColor *color, bool apply_alpha_background) {
  XColor xc = {};
  xc.pixel = pixel;
  x_query_colors(f, &xc, 1);
  double alpha_background = f->alpha_background;
  // The clamp must come before the conversion to unsigned below, which is undefined for a negative
  // or NaN double. It also keeps the product within 16 bits.
  if (!(alpha_background >= 0.0)) alpha_background = 0.0;  // NaN too
  if (alpha_background > 1.0) alpha_background = 1.0;
  // The fraction is truncated: a background alpha of 0.5 gives 32767.
  unsigned alpha = apply_alpha_background ? unsigned(65535 * alpha_background) : 65535;
  color->alpha = static_cast<unsigned short>(alpha);
  if (alpha == 65535) {
    color->red = xc.red, color->green = xc.green, color->blue = xc.blue;
  } else {
    // XRender expects colour channels already multiplied by alpha. The product needs unsigned
    // arithmetic: 65535 * 65535 is 4294836225, which fits 32 unsigned bits but overflows a signed
    // int. Full red at alpha 32767 comes out as 32767.
    color->red = static_cast<unsigned short>(unsigned(xc.red) * alpha / 65535);
    color->green = static_cast<unsigned short>(unsigned(xc.green) * alpha / 65535);
    color->blue = static_cast<unsigned short>(unsigned(xc.blue) * alpha / 65535);
  }
}

// Fill a rectangle of F's picture with GC's stipple in its foreground on
// its background, both translucent.
void xrender_fill_stippled(frame *f, GC gc, Pixmap stipple, int x, int y, unsigned width, unsigned height) {
  Display *dpy = FRAME_X_DISPLAY(f);
  Picture target = FRAME_X_OUTPUT(f)->picture;
  XRenderColor foreground, background;
  x_xrender_color_from_gc_background(f, gc, &background, true);
  x_xrender_color_from_gc_foreground(f, gc, &foreground, true);
  XRenderPictureAttributes attrs = {};
  attrs.repeat = RepeatNormal;
  // The one-bit stipple serves as a repeating mask, so a small pattern covers a rectangle of any
  // size.
  Picture mask = XRenderCreatePicture(dpy, stipple, XRenderFindStandardFormat(dpy, PictStandardA1), CPRepeat, &attrs);
  // The background goes down first and with PictOpSrc, which replaces the old pixels, alpha
  // included. The foreground is then blended over it only where the stipple has set bits.
  XRenderFillRectangle(dpy, PictOpSrc, target, &background, x, y, width, height);
  Picture fill = XRenderCreateSolidFill(dpy, &foreground);
  // The mask offset equals the target position, which ties the pattern to the drawable's origin
  // and not to the rectangle. With an 8-pixel stipple, a fill at x 10 starts at pattern column 2,
  // so neighbouring fills join without a seam.
  XRenderComposite(dpy, PictOpOver, fill, mask, target, 0, 0, x, y, x, y, width, height);
  // Both pictures can be freed at once, because the server handles requests in order and has done
  // the composite by then.
  XRenderFreePicture(dpy, fill);
  XRenderFreePicture(dpy, mask);
}

}  // namespace

// --- Clip records -------------------------------------------------------------------------

x_gc_ext_data *x_gc_get_ext_data(frame *f, GC gc, bool create_p) {
  XExtCodes *codes = FRAME_DISPLAY_INFO(f)->ext_codes;
  if (!codes) return nullptr;  // a connection opened without reserving a number keeps no records
  XEDataObject object;
  object.gc = gc;
  int number = codes->extension;
  XExtData **head = XEHeadOfExtensionList(object);
  if (XExtData *found = XFindOnExtensionList(head, number)) return reinterpret_cast<x_gc_ext_data *>(found->private_data);
  // Null tells a caller that only wants to read or reset that nothing was ever recorded for this
  // GC.
  if (!create_p) return nullptr;
  // Xlib frees the node and calls the free routine for the record.
  auto *node = static_cast<XExtData *>(calloc(1, sizeof(XExtData)));
  auto *record = static_cast<x_gc_ext_data *>(calloc(1, sizeof(x_gc_ext_data)));
  // Either allocation may have failed alone. Freeing null does nothing, so both are released
  // without asking which one it was.
  if (!node || !record) {
    free(node);
    free(record);
    return nullptr;
  }
  node->number = number;
  node->private_data = reinterpret_cast<XPointer>(record);
  node->free_private = x_gc_free_ext_data_private;
  // From here the GC's extension list owns node and record, so callers must not free the result.
  // The record starts zeroed, which means no clip rectangles.
  XAddToExtensionList(head, node);
  return record;
}

// Sets the clip twice: on the GC for core drawing, and in the GC's record for XRender, since a
// picture does not follow a GC's clip. x_xr_apply_ext_clip later copies the record to the frame's
// picture.
void x_set_clip_rectangles(frame *f, GC gc, XRectangle *rectangles, int n) {
  eassert(n >= 0 && n <= 2);
  XSetClipRectangles(FRAME_X_DISPLAY(f), gc, 0, 0, rectangles, n, Unsorted);
  if (x_gc_ext_data *record = x_gc_get_ext_data(f, gc, true)) {
    record->n_clip_rectangles = n < 2 ? n : 2;
    for (int i = 0; i < record->n_clip_rectangles; i++) record->clip_rectangles[i] = rectangles[i];
  }
}

void x_reset_clip_rectangles(frame *f, GC gc) {
  XSetClipMask(FRAME_X_DISPLAY(f), gc, None);
  // No record is created just to be emptied. Zeroing the count is enough, as the stored rectangles
  // are read only up to it.
  if (x_gc_ext_data *record = x_gc_get_ext_data(f, gc, false)) record->n_clip_rectangles = 0;
}

// --- XRender pictures ---------------------------------------------------------------------

void x_xr_ensure_picture(frame *f) {
  x_frame_output *out = FRAME_X_OUTPUT(f);
  x_display_info *dpyinfo = FRAME_DISPLAY_INFO(f);
  // An existing picture is kept, so calling this before each draw is cheap. Without a render
  // format the picture stays None, which callers have to check.
  if (out->picture != None || !dpyinfo->render_format) return;
  XRenderPictureAttributes attrs = {};
  attrs.clip_mask = None;
  // The raw drawable: making a picture draws nothing.
  out->picture = XRenderCreatePicture(dpyinfo->display, out->draw_desc, dpyinfo->render_format, CPClipMask, &attrs);
}

// The frame's picture must already exist. With no recorded rectangles its clip is left as it is,
// which relies on the previous draw having ended with x_xr_reset_ext_clip.
void x_xr_apply_ext_clip(frame *f, GC gc) {
  x_gc_ext_data *record = x_gc_get_ext_data(f, gc, true);
  if (!record || record->n_clip_rectangles == 0) return;
  XRenderSetPictureClipRectangles(FRAME_X_DISPLAY(f), FRAME_X_OUTPUT(f)->picture, 0, 0, record->clip_rectangles,
                                  record->n_clip_rectangles);
}

// The picture is shared by all drawing on the frame, whatever the GC, so a clip left behind would
// cut off the next draw made with another GC.
void x_xr_reset_ext_clip(frame *f) {
  XRenderPictureAttributes attrs = {};
  attrs.clip_mask = None;
  XRenderChangePicture(FRAME_X_DISPLAY(f), FRAME_X_OUTPUT(f)->picture, CPClipMask, &attrs);
}

void x_xrender_color_from_gc_foreground(frame *f, GC gc, XRenderColor *color, bool apply_alpha_background) {
  XGCValues values;
  // Xlib answers this from its own copy of the GC, without a round trip to the server.
  XGetGCValues(FRAME_X_DISPLAY(f), gc, GCForeground, &values);
  xrender_color_of_pixel(f, values.foreground, color, apply_alpha_background);
}

void x_xrender_color_from_gc_background(frame *f, GC gc, XRenderColor *color, bool apply_alpha_background) {
  XGCValues values;
  XGetGCValues(FRAME_X_DISPLAY(f), gc, GCBackground, &values);
  xrender_color_of_pixel(f, values.background, color, apply_alpha_background);
}

// --- Primitives ---------------------------------------------------------------------------

void x_fill_rectangle(frame *f, GC gc, int x, int y, int width, int height, bool respect_alpha_background) {
  Display *dpy = FRAME_X_DISPLAY(f);
  x_frame_output *out = FRAME_X_OUTPUT(f);
  if (alpha_rendering_p(f, respect_alpha_background)) {
    x_xr_apply_ext_clip(f, gc);
    XGCValues values;
    XGetGCValues(dpy, gc, GCFillStyle | GCStipple, &values);
    // Solid fill pictures, which the stippled path needs, came with XRender 0.10. Below that the
    // rectangle gets the plain foreground colour.
    if (values.fill_style == FillOpaqueStippled && xrender_at_least(FRAME_DISPLAY_INFO(f), 10)) {
      xrender_fill_stippled(f, gc, values.stipple, x, y, unsigned(width), unsigned(height));
    } else {
      XRenderColor color;
      x_xrender_color_from_gc_foreground(f, gc, &color, true);
      XRenderFillRectangle(dpy, PictOpSrc, out->picture, &color, x, y, unsigned(width), unsigned(height));
    }
    x_xr_reset_ext_clip(f);
    x_mark_frame_dirty(f);
    return;
  }
  x_mark_frame_dirty(f);
  XFillRectangle(dpy, out->draw_desc, gc, x, y, unsigned(width), unsigned(height));
}

namespace {

// Fill a rectangle of F's picture with GC's background at F's alpha,
// clipped as GC is.
void xrender_fill_background(frame *f, GC gc, int x, int y, int width, int height) {
  x_xr_apply_ext_clip(f, gc);
  XRenderColor color;
  x_xrender_color_from_gc_background(f, gc, &color, true);
  // PictOpSrc replaces pixels and does not blend, so clearing the same area repeatedly does not
  // build up opacity.
  XRenderFillRectangle(FRAME_X_DISPLAY(f), PictOpSrc, FRAME_X_OUTPUT(f)->picture, &color, x, y, unsigned(width),
                       unsigned(height));
  x_xr_reset_ext_clip(f);
  x_mark_frame_dirty(f);
}

}  // namespace

void x_clear_rectangle(frame *f, GC gc, int x, int y, int width, int height, bool respect_alpha_background) {
  Display *dpy = FRAME_X_DISPLAY(f);
  x_frame_output *out = FRAME_X_OUTPUT(f);
  if (alpha_rendering_p(f, respect_alpha_background)) {
    xrender_fill_background(f, gc, x, y, width, height);
    return;
  }
  XGCValues values;
  XGetGCValues(dpy, gc, GCForeground | GCBackground, &values);
  // A core fill paints with the GC's foreground, so the background colour is lent to it for one
  // request and the old value restored after. The GC's clip still applies.
  XSetForeground(dpy, gc, values.background);
  x_mark_frame_dirty(f);
  XFillRectangle(dpy, out->draw_desc, gc, x, y, unsigned(width), unsigned(height));
  XSetForeground(dpy, gc, values.foreground);
}

void x_clear_area(frame *f, int x, int y, int width, int height) {
  Display *dpy = FRAME_X_DISPLAY(f);
  x_frame_output *out = FRAME_X_OUTPUT(f);
  // XClearArea works only on a window, so it is ruled out when drawing goes to another drawable.
  // It also reads a zero width or height as reaching to the window's edge, whereas a rectangle
  // fill of that size paints nothing.
  if (f->alpha_background == 1.0 && out->draw_desc == out->window_desc) {
    XClearArea(dpy, out->window_desc, x, y, unsigned(width), unsigned(height), False);
    return;
  }
  // The picture is made only where it will be used, so that opaque frames
  // never send an XRender request.
  if (alpha_rendering_p(f, true)) {
    xrender_fill_background(f, out->normal_gc, x, y, width, height);
    return;
  }
  x_mark_frame_dirty(f);
  XFillRectangle(dpy, out->draw_desc, out->reverse_gc, x, y, unsigned(width), unsigned(height));
}

void x_clear_point(frame *f, GC gc, int x, int y, bool respect_alpha_background) {
  // A single translucent point is a 1 by 1 rectangle, and x_clear_rectangle falls back to core
  // drawing by itself if XRender cannot be used.
  if (respect_alpha_background && f->alpha_background != 1.0) {
    x_clear_rectangle(f, gc, x, y, 1, 1, true);
    return;
  }
  Display *dpy = FRAME_X_DISPLAY(f);
  XGCValues values;
  XGetGCValues(dpy, gc, GCForeground | GCBackground, &values);
  XSetForeground(dpy, gc, values.background);
  x_mark_frame_dirty(f);
  XDrawPoint(dpy, FRAME_X_OUTPUT(f)->draw_desc, gc, x, y);
  XSetForeground(dpy, gc, values.foreground);
}

// The outline spans one pixel more than the size given: with a thin line, x 5 and width 10 touch
// columns 5 to 15.
void x_draw_rectangle(frame *f, GC gc, int x, int y, int width, int height) {
  x_mark_frame_dirty(f);
  XDrawRectangle(FRAME_X_DISPLAY(f), FRAME_X_OUTPUT(f)->draw_desc, gc, x, y, unsigned(width), unsigned(height));
}

void x_fill_triangle(frame *f, GC gc, XPoint point1, XPoint point2, XPoint point3) {
  XPoint points[] = {point1, point2, point3};
  x_mark_frame_dirty(f);
  // A triangle is always convex, and saying so lets the server use a simpler fill. The points are
  // absolute positions in the drawable, not steps from one to the next.
  XFillPolygon(FRAME_X_DISPLAY(f), FRAME_X_OUTPUT(f)->draw_desc, gc, points, 3, Convex, CoordModeOrigin);
}

bool x_inside_rect_p(XRectangle *rects, int nrects, int x, int y) {
  for (int i = 0; i < nrects; i++) {
    const XRectangle &r = rects[i];
    // The right and bottom edges are exclusive: x 10 with width 5 holds columns 10 to 14. A
    // zero-sized rectangle holds no point.
    if (x >= r.x && y >= r.y && x < r.x + int(r.width) && y < r.y + int(r.height)) return true;
  }
  return false;
}

void x_drop_xrender_surfaces(frame *f) {
  font_drop_xrender_surfaces(f);
  x_frame_output *out = FRAME_X_OUTPUT(f);
  // A picture is bound to the drawable it was made for. One on a separate drawable is freed and
  // set to None so that x_xr_ensure_picture makes a new one for the current draw_desc; one on the
  // window itself is kept.
  if (out->draw_desc != out->window_desc && out->picture != None) {
    XRenderFreePicture(FRAME_X_DISPLAY(f), out->picture);
    out->picture = None;
  }
}

void x_free_pixmap(frame *f, unsigned long pixmap) {
  // Zero stands for no pixmap, and sending it to the server would raise a protocol error. The
  // caller's own copy of the ID is not cleared.
  if (pixmap) XFreePixmap(FRAME_X_DISPLAY(f), pixmap);
}
