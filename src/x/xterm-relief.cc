// Boxes, reliefs and image glyphs on X frames: the box of a glyph string's
// face, the three-dimensional relief rectangle with the frame's light and
// dark shadow GCs (owned here, cached per background), and the drawing of
// image glyph strings with their masks, margins, cursor outline and relief.

#include <algorithm>
#include <climits>
#include <cstdlib>

#include "dispnew.h"
#include "face.h"
#include "globals.h"
#include "image.h"
#include "window.h"
#include "xdisp.h"
#include "xfaces.h"
#include "xfns.h"
#include "xterm-display.h"

static_assert(sizeof(glyph_string_rect) == sizeof(XRectangle), "clip rectangles are handed to Xlib as they are");

namespace {

XRectangle xrect(const glyph_string_rect &r) {
  XRectangle x;
  x.x = r.x, x.y = r.y, x.width = r.width, x.height = r.height;
  return x;
}

// S's first clip rectangle.
XRectangle string_clip_rect(glyph_string *s) {
  glyph_string_rect r;
  get_glyph_string_clip_rect(s, &r);
  return xrect(r);
}

GC string_gc(const glyph_string *s) { return static_cast<GC>(s->gc); }

// Coordinates that Xlib's 16-bit requests carry without wrapping, with room
// for the one pixel the line ends add.
constexpr long coord_limit = 30000;
bool fits(long v) { return v > -coord_limit && v < coord_limit; }

// Fill X, Y, W x H cut to CLIP, so that huge reliefs never wrap in the request.
void fill_clipped(frame *f, GC gc, long x, long y, long w, long h, const XRectangle *clip) {
  long x0 = std::max(x, long(clip->x)), y0 = std::max(y, long(clip->y));
  long x1 = std::min(x + w, long(clip->x) + clip->width), y1 = std::min(y + h, long(clip->y) + clip->height);
  if (x1 <= x0 || y1 <= y0) return;
  x_fill_rectangle(f, gc, int(x0), int(y0), int(x1 - x0), int(y1 - y0), false);
}

// A point of a polygon being clipped.
struct fpoint {
  double x, y;
};

// Keep the part of the N points of P on the inner side of one clip line:
// coordinate AXIS (0: x, 1: y) at least (SIGN 1) or at most (SIGN -1) V.
int clip_polygon_side(const fpoint *p, int n, fpoint *out, int axis, int sign, double v) {
  auto coord = [axis](const fpoint &q) { return axis ? q.y : q.x; };
  auto inside = [&](const fpoint &q) { return sign > 0 ? coord(q) >= v : coord(q) <= v; };
  int m = 0;
  for (int i = 0; i < n; i++) {
    const fpoint &a = p[i], &b = p[(i + 1) % n];
    bool ina = inside(a), inb = inside(b);
    if (ina) out[m++] = a;
    if (ina != inb) {
      double t = (v - coord(a)) / (coord(b) - coord(a));
      out[m++] = {a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t};
    }
  }
  return m;
}

// Fill the triangle A, B, C.  One far outside the 16-bit range is first cut
// to CLIP (grown by a pixel) and filled as a fan of smaller triangles.
void fill_triangle(frame *f, GC gc, long ax, long ay, long bx, long by, long cx, long cy, const XRectangle *clip) {
  if (fits(ax) && fits(ay) && fits(bx) && fits(by) && fits(cx) && fits(cy)) {
    x_fill_triangle(f, gc, {short(ax), short(ay)}, {short(bx), short(by)}, {short(cx), short(cy)});
    return;
  }
  fpoint a[16] = {{double(ax), double(ay)}, {double(bx), double(by)}, {double(cx), double(cy)}}, b[16];
  int n = 3;
  n = clip_polygon_side(a, n, b, 0, 1, clip->x - 1.0);
  n = clip_polygon_side(b, n, a, 0, -1, clip->x + clip->width + 1.0);
  n = clip_polygon_side(a, n, b, 1, 1, clip->y - 1.0);
  n = clip_polygon_side(b, n, a, 1, -1, clip->y + clip->height + 1.0);
  auto pt = [](const fpoint &q) {
    XPoint x;
    x.x = short(q.x < 0 ? q.x - 0.5 : q.x + 0.5), x.y = short(q.y < 0 ? q.y - 0.5 : q.y + 0.5);
    return x;
  };
  for (int i = 1; i + 1 < n; i++) x_fill_triangle(f, gc, pt(a[0]), pt(a[i]), pt(a[i + 1]));
}

// A one-pixel line of GC from X0, Y0 to X1, Y1 (horizontal or vertical,
// the far end excluded), cut to CLIP grown by a pixel.
void draw_line(frame *f, GC gc, long x0, long y0, long x1, long y1, const XRectangle *clip) {
  long lox = clip->x - 1, hix = long(clip->x) + clip->width + 1;
  long loy = clip->y - 1, hiy = long(clip->y) + clip->height + 1;
  if (y0 == y1 && (y0 < loy || y0 > hiy)) return;
  if (x0 == x1 && (x0 < lox || x0 > hix)) return;
  x0 = std::clamp(x0, lox, hix), x1 = std::clamp(x1, lox, hix);
  y0 = std::clamp(y0, loy, hiy), y1 = std::clamp(y1, loy, hiy);
  XDrawLine(FRAME_X_DISPLAY(f), FRAME_X_OUTPUT(f)->draw_desc, gc, int(x0), int(y0), int(x1), int(y1));
}

// The glyph whose right box line closes S.
glyph *right_box_glyph(glyph_string *s) {
  glyph *first = s->first_glyph;
  if (s->cmp || first->kind == image_glyph) return first;
  if (first->kind == composition_glyph && first->code.cmp.automatic) {
    // The rest of the same composition on the row belongs to this box.
    glyph *end = s->row->areas[s->area] + s->row->area_used[s->area];
    glyph *g = first;
    while (g < end && g->kind == composition_glyph && g->code.cmp.automatic && int64_t(g->code.cmp.id) == s->cmp_id &&
           g->slice.cmp.last < s->cmp_to)
      g++;
    return g > first ? g - 1 : first;
  }
  return first + std::max(s->nchars, 1) - 1;
}

// The origin of S's image slice: on the frame, or inside the pixmap the
// string is assembled in (IN_PIXMAP).
void image_origin(glyph_string *s, bool in_pixmap, int *x, int *y) {
  image *img = s->img;
  face *fc = s->face;
  int box_hwidth = std::max(fc->box_vertical_width, 0);
  *x = in_pixmap ? 0 : s->x;
  if (fc->box != FACE_NO_BOX && s->first_glyph->box_left_edge && s->slice.x == 0) *x += box_hwidth;
  if (s->slice.x == 0) *x += img->horizontal_margin;
  glyph_slice slice = {s->slice.x, s->slice.y, s->slice.width, s->slice.height};
  *y = s->ybase - image_ascent(img, fc, &slice);
  if (in_pixmap) *y -= s->y;
  if (s->slice.y == 0) *y += img->vertical_margin;
}

// A button margin of `tool-bar-button-margin' or `tab-bar-button-margin',
// held to a range no pixel arithmetic overflows in.
int margin_value(lisp_object v) {
  intmax_t n = XFIXNUM(v);
  return int(std::clamp<intmax_t>(n, -1000000, 1000000));
}

// Fill the masked string's pixmap P (S's background width x height) with
// S's background.
void fill_image_pixmap(glyph_string *s, Pixmap p) {
  frame *f = s->f;
  x_display_info *dpyinfo = FRAME_DISPLAY_INFO(f);
  Display *dpy = dpyinfo->display;
  GC gc = string_gc(s);
  unsigned w = unsigned(s->background_width), h = unsigned(s->height);
  if (s->stippled_p) {
    // The stipple stays aligned with the frame's, as if drawn in place.
    XSetFillStyle(dpy, gc, FillOpaqueStippled);
    XSetTSOrigin(dpy, gc, -s->x, -s->y);
    XFillRectangle(dpy, p, gc, 0, 0, w, h);
    XSetFillStyle(dpy, gc, FillSolid);
    XSetTSOrigin(dpy, gc, 0, 0);
  } else if (dpyinfo->alpha_bits && f->alpha_background != 1.0 &&
             (dpyinfo->xrender_major > 0 || dpyinfo->xrender_minor >= 2) && dpyinfo->render_format) {
    // A translucent frame: the pixmap takes the background's alpha too.
    XRenderPictureAttributes attrs = {};
    Picture pict = XRenderCreatePicture(dpy, p, dpyinfo->render_format, 0, &attrs);
    XRenderColor color;
    x_xrender_color_from_gc_background(f, gc, &color, true);
    XRenderFillRectangle(dpy, PictOpSrc, pict, &color, 0, 0, w, h);
    XRenderFreePicture(dpy, pict);
  } else {
    XGCValues v;
    XGetGCValues(dpy, gc, GCForeground | GCBackground, &v);
    XSetForeground(dpy, gc, v.background);
    XFillRectangle(dpy, p, gc, 0, 0, w, h);
    XSetForeground(dpy, gc, v.foreground);
  }
}

// Give S's GC the image's mask as its clip, placed at the image's origin.
void clip_to_image_mask(glyph_string *s, int x, int y) {
  XGCValues v;
  v.clip_mask = s->img->mask;
  v.clip_x_origin = x - s->slice.x;
  v.clip_y_origin = y - s->slice.y;
  v.function = GXcopy;
  XChangeGC(FRAME_X_DISPLAY(s->f), string_gc(s), GCClipMask | GCClipXOrigin | GCClipYOrigin | GCFunction, &v);
}

// The image of S straight onto the frame: its slice where the string's
// clip lets it show, the cursor outline, or an outline for a missing image.
void draw_image_foreground(glyph_string *s) {
  frame *f = s->f;
  image *img = s->img;
  GC gc = string_gc(s);
  int x, y;
  image_origin(s, false, &x, &y);
  if (!img->pixmap) {
    x_draw_rectangle(f, gc, x, y, s->slice.width - 1, s->slice.height - 1);
    return;
  }
  if (img->mask) clip_to_image_mask(s, x, y);
  glyph_string_rect clip, image_rect, r;
  get_glyph_string_clip_rect(s, &clip);
  image_rect.x = int16_t(x), image_rect.y = int16_t(y);
  image_rect.width = uint16_t(std::max<int>(s->slice.width, 0)), image_rect.height = uint16_t(std::max<int>(s->slice.height, 0));
  if (gui_intersect_rectangles(&clip, &image_rect, &r) && r.width > 0 && r.height > 0) {
    x_xr_ensure_picture(f);
    x_composite_image(s, FRAME_X_OUTPUT(f)->draw_desc, FRAME_X_OUTPUT(f)->picture, s->slice.x + r.x - x,
                      s->slice.y + r.y - y, r.x, r.y, r.width, r.height);
  }
  if (img->mask) {
    x_set_glyph_string_clipping(s);  // the mask must not clip what follows
  } else if (s->hl == DRAW_CURSOR) {
    // A cursor on an image is its outline, around the relief.
    int relief = std::abs(img->relief);
    x_draw_rectangle(f, gc, x - relief, y - relief, s->slice.width + relief * 2 - 1,
                     s->slice.height + relief * 2 - 1);
  }
}

// The relief around S's image: its own, or a tool-bar or tab-bar button's
// while the mouse is over or presses it.
void draw_image_relief(glyph_string *s) {
  image *img = s->img;
  face *fc = s->face;
  int x, y;
  image_origin(s, false, &x, &y);
  int thick;
  bool raised_p;
  if (s->hl == DRAW_IMAGE_RAISED || s->hl == DRAW_IMAGE_SUNKEN) {
    intmax_t v = fc->id == TAB_BAR_FACE_ID ? tab_bar_button_relief : tool_bar_button_relief;
    thick = v < 0 ? 1 : v > 1000000 ? 1000000 : int(v);
    raised_p = s->hl == DRAW_IMAGE_RAISED;
  } else {
    thick = std::abs(img->relief);
    raised_p = img->relief > 0;
  }
  int x1 = x + s->slice.width - 1, y1 = y + s->slice.height - 1;
  int extra_x = 0, extra_y = 0;
  if (fc->id == TAB_BAR_FACE_ID || fc->id == TOOL_BAR_FACE_ID) {
    bool tab = fc->id == TAB_BAR_FACE_ID;
    lisp_object m = tab ? Vtab_bar_button_margin : Vtool_bar_button_margin;
    int less = tab ? thick : 0;  // a tab's margin includes its relief
    if (CONSP(m) && FIXNUMP(XCAR(m)) && FIXNUMP(XCDR(m))) {
      extra_x = margin_value(XCAR(m)) - less;
      extra_y = margin_value(XCDR(m)) - less;
    } else if (FIXNUMP(m)) {
      extra_x = extra_y = margin_value(m) - less;
    }
  }
  bool top_p = false, bot_p = false, left_p = false, right_p = false;
  if (s->slice.x == 0) x -= thick + extra_x, left_p = true;
  if (s->slice.y == 0) y -= thick + extra_y, top_p = true;
  if (s->slice.x + s->slice.width == img->width) x1 += thick + extra_x, right_p = true;
  if (s->slice.y + s->slice.height == img->height) y1 += thick + extra_y, bot_p = true;
  x_setup_relief_colors(s);
  XRectangle clip = string_clip_rect(s);
  x_draw_relief_rect(s->f, x, y, x1, y1, thick, thick, raised_p, top_p, bot_p, left_p, right_p, &clip);
}

}  // namespace

// ---------------------------------------------------------------------------
// Relief colours.

void x_setup_relief_color(frame *f, GC *gc, unsigned long *pixel, double factor, int delta,
                          unsigned long default_pixel) {
  x_frame_output *out = FRAME_X_OUTPUT(f);
  x_display_info *dpyinfo = FRAME_DISPLAY_INFO(f);
  Display *dpy = dpyinfo->display;
  if (*gc && *pixel != static_cast<unsigned long>(-1)) {
    x_free_colors(f, pixel, 1);
    *pixel = static_cast<unsigned long>(-1);
  }
  XGCValues v;
  v.foreground = default_pixel;
  unsigned long derived = out->relief_background;
  if (dpyinfo->n_planes != 1 && x_alloc_lighter_color(f, dpy, FRAME_X_COLORMAP(f), &derived, factor, delta)) {
    v.foreground = derived;
    *pixel = derived;
  }
  v.line_width = 1;
  v.graphics_exposures = False;
  unsigned long mask = GCForeground | GCLineWidth | GCGraphicsExposures;
  if (*gc) {
    XChangeGC(dpy, *gc, mask, &v);
  } else {
    v.stipple = dpyinfo->gray;
    *gc = XCreateGC(dpy, out->draw_desc, mask | GCStipple, &v);
  }
}

void x_setup_relief_colors(glyph_string *s) {
  frame *f = s->f;
  x_frame_output *out = FRAME_X_OUTPUT(f);
  unsigned long color;
  if (s->face->box_color_for_shadows) {
    color = s->face->box_color;
  } else if (s->first_glyph->kind == image_glyph && s->img && s->img->pixmap && !s->img->background_transparent) {
    color = s->img->background;
  } else {
    XGCValues v;
    XGetGCValues(FRAME_X_DISPLAY(f), string_gc(s), GCBackground, &v);
    color = v.background;
  }
  if (out->white_relief_gc && color == out->relief_background) return;
  out->relief_background = color;
  Screen *screen = FRAME_DISPLAY_INFO(f)->screen;
  x_setup_relief_color(f, &out->white_relief_gc, &out->white_relief_pixel, 1.2, 0x8000, WhitePixelOfScreen(screen));
  x_setup_relief_color(f, &out->black_relief_gc, &out->black_relief_pixel, 0.6, 0x4000, BlackPixelOfScreen(screen));
}

// ---------------------------------------------------------------------------
// Relief rectangles and boxes.

void x_draw_relief_rect(frame *f, int left_x, int top_y, int right_x, int bottom_y, int hwidth, int vwidth,
                        bool raised_p, bool top_p, bool bot_p, bool left_p, bool right_p, XRectangle *clip_rect) {
  x_frame_output *out = FRAME_X_OUTPUT(f);
  GC light = out->white_relief_gc, dark = out->black_relief_gc;
  GC top_gc = raised_p ? light : dark, bottom_gc = raised_p ? dark : light;
  x_set_clip_rectangles(f, light, clip_rect, 1);
  x_set_clip_rectangles(f, dark, clip_rect, 1);
  // Long arithmetic throughout: a button relief may be a million pixels.
  long l = left_x, t = top_y, r = right_x, b = bottom_y, h = hwidth, v = vwidth;
  if (top_p) fill_clipped(f, top_gc, l, t, r - l + 1, h, clip_rect);
  if (left_p) fill_clipped(f, top_gc, l, t, v, b - t + 1, clip_rect);
  if (bot_p) fill_clipped(f, bottom_gc, l, b - h + 1, r - l + 1, h, clip_rect);
  if (right_p) fill_clipped(f, bottom_gc, r - v + 1, t, v, b - t + 1, clip_rect);
  // The diagonals where the light and dark sides meet.
  if (left_p && bot_p) fill_triangle(f, top_gc, l, b - h, l + v, b - h, l, b, clip_rect);
  if (top_p && right_p) fill_triangle(f, top_gc, r - v, t, r, t, r - v, t + h, clip_rect);
  if (top_p && bot_p && left_p && right_p && h > 1 && v > 1) {
    if (fits(l) && fits(t) && fits(r) && fits(b)) {
      x_draw_rectangle(f, dark, left_x, top_y, right_x - left_x, bottom_y - top_y);
    } else {
      draw_line(f, dark, l, t, r + 1, t, clip_rect);
      draw_line(f, dark, l, b, r + 1, b, clip_rect);
      draw_line(f, dark, l, t, l, b + 1, clip_rect);
      draw_line(f, dark, r, t, r, b + 1, clip_rect);
    }
  } else {
    if (top_p && h > 1) draw_line(f, dark, l, t, r + 1, t, clip_rect);
    if (bot_p && h > 1) draw_line(f, dark, l, b, r + 1, b, clip_rect);
    if (left_p && v > 1) draw_line(f, dark, l, t, l, b + 1, clip_rect);
    if (right_p && v > 1) draw_line(f, dark, r, t, r, b + 1, clip_rect);
  }
  if (h > 1 && v > 1) {
    // Round the outline's corners off with the frame's background.
    GC normal = out->normal_gc;
    if (left_p && top_p && x_inside_rect_p(clip_rect, 1, left_x, top_y))
      x_clear_point(f, normal, left_x, top_y, true);
    if (left_p && bot_p && x_inside_rect_p(clip_rect, 1, left_x, bottom_y))
      x_clear_point(f, normal, left_x, bottom_y, true);
    if (right_p && top_p && x_inside_rect_p(clip_rect, 1, right_x, top_y))
      x_clear_point(f, normal, right_x, top_y, true);
    if (right_p && bot_p && x_inside_rect_p(clip_rect, 1, right_x, bottom_y))
      x_clear_point(f, normal, right_x, bottom_y, true);
  }
  x_reset_clip_rectangles(f, light);
  x_reset_clip_rectangles(f, dark);
}

void x_draw_glyph_string_box(glyph_string *s) {
  frame *f = s->f;
  window *w = s->w;
  face *fc = s->face;
  int last_x = s->row->full_width && !w->is_pseudo_window
                   ? FRAME_INTERNAL_BORDER_WIDTH(f) + w->pixel_left + w->pixel_width
                   : window_box_right(w, glyph_row_area(s->area));
  glyph *last_glyph = right_box_glyph(s);
  int vwidth = std::abs(fc->box_vertical_width), hwidth = std::abs(fc->box_horizontal_width);
  int left_x = s->x;
  int right_x = s->row->full_width && s->extends_to_end_of_line ? last_x - 1
                                                                : std::min(last_x, s->x + s->background_width) - 1;
  int top_y = s->y, bottom_y = top_y + s->height - 1;
  // A highlighted run is one box: its sides close only at the run's ends.
  bool mouse = s->hl == DRAW_MOUSE_FACE;
  bool left_p = s->first_glyph->box_left_edge || (mouse && (!s->prev || s->prev->hl != DRAW_MOUSE_FACE));
  bool right_p = last_glyph->box_right_edge || (mouse && (!s->next || s->next->hl != DRAW_MOUSE_FACE));
  XRectangle clip = string_clip_rect(s);
  if (fc->box == FACE_SIMPLE_BOX) {
    Display *dpy = FRAME_X_DISPLAY(f);
    GC gc = string_gc(s);
    XGCValues v;
    XGetGCValues(dpy, gc, GCForeground, &v);
    XSetForeground(dpy, gc, fc->box_color);
    x_set_clip_rectangles(f, gc, &clip, 1);
    x_fill_rectangle(f, gc, left_x, top_y, right_x - left_x + 1, hwidth, false);
    if (left_p) x_fill_rectangle(f, gc, left_x, top_y, vwidth, s->height, false);
    x_fill_rectangle(f, gc, left_x, top_y + s->height - hwidth, right_x - left_x + 1, hwidth, false);
    if (right_p) x_fill_rectangle(f, gc, right_x - vwidth + 1, top_y, vwidth, s->height, false);
    XSetForeground(dpy, gc, v.foreground);
    x_reset_clip_rectangles(f, gc);
  } else {
    x_setup_relief_colors(s);
    x_draw_relief_rect(f, left_x, top_y, right_x, bottom_y, hwidth, vwidth, fc->box == FACE_RAISED_BOX, true, true,
                       left_p, right_p, &clip);
  }
}

// ---------------------------------------------------------------------------
// Image glyph strings.

void x_composite_image(glyph_string *s, Drawable dest, XID destination, int src_x, int src_y, int dst_x, int dst_y,
                       int width, int height) {
  x_display_info *dpyinfo = FRAME_DISPLAY_INFO(s->f);
  Display *dpy = dpyinfo->display;
  image *img = s->img;
  // On a colormap visual an image's picture holds no colours of its own
  // (only its depth's alpha format exists), so it is copied there.
  if (img->picture && dpyinfo->render_format && dpyinfo->render_format->type == PictTypeDirect) {
    Picture target = destination;
    if (target == None) {
      XRenderPictureAttributes attrs = {};
      target = XRenderCreatePicture(dpy, dest, dpyinfo->render_format, 0, &attrs);
    }
    int op = img->mask_picture ? PictOpOver : PictOpSrc;
    XRenderComposite(dpy, op, img->picture, img->mask_picture, target, src_x, src_y, src_x, src_y, dst_x, dst_y,
                     unsigned(width), unsigned(height));
    if (target != destination) XRenderFreePicture(dpy, target);
    return;
  }
  XCopyArea(dpy, img->pixmap, dest, string_gc(s), src_x, src_y, unsigned(width), unsigned(height), dst_x, dst_y);
}

void x_draw_image_glyph_string(glyph_string *s) {
  frame *f = s->f;
  x_display_info *dpyinfo = FRAME_DISPLAY_INFO(f);
  Display *dpy = dpyinfo->display;
  image *img = s->img;
  face *fc = s->face;
  int box_hwidth = std::max(fc->box_vertical_width, 0), box_vwidth = std::max(fc->box_horizontal_width, 0);
  int height = s->height;
  if (s->slice.y == 0) height -= box_vwidth;
  if (s->slice.y + s->slice.height >= img->height) height -= box_vwidth;
  s->stippled_p = fc->stipple != 0;
  Pixmap pixmap = None;
  if (height > s->slice.height || img->horizontal_margin || img->vertical_margin || img->mask || !img->pixmap ||
      s->width != s->background_width) {
    if (s->stippled_p) s->row->stippled = true;
    if (img->mask && s->background_width > 0 && s->height > 0) {
      // Background and masked image meet in a pixmap that reaches the
      // frame in one copy, so the background never shows alone.
      pixmap = XCreatePixmap(dpy, FRAME_X_OUTPUT(f)->draw_desc, unsigned(s->background_width), unsigned(s->height),
                             unsigned(dpyinfo->n_planes));
      x_reset_clip_rectangles(f, string_gc(s));
      fill_image_pixmap(s, pixmap);
    } else {
      int x = s->x, y = s->y, width = s->background_width;
      if (s->first_glyph->box_left_edge && s->slice.x == 0) x += box_hwidth, width -= box_hwidth;
      if (s->slice.y == 0) y += box_vwidth;
      x_draw_glyph_string_bg_rect(s, x, y, width, height);
    }
    s->background_filled_p = true;
  }
  if (pixmap != None) {
    int x, y;
    image_origin(s, true, &x, &y);
    GC gc = string_gc(s);
    clip_to_image_mask(s, x, y);
    x_composite_image(s, pixmap, None, s->slice.x, s->slice.y, x, y, s->slice.width, s->slice.height);
    XSetClipMask(dpy, gc, None);
    x_set_glyph_string_clipping(s);
    XCopyArea(dpy, pixmap, FRAME_X_OUTPUT(f)->draw_desc, gc, 0, 0, unsigned(s->background_width),
              unsigned(s->height), s->x, s->y);
    XFreePixmap(dpy, pixmap);
  } else {
    draw_image_foreground(s);
  }
  if (img->relief || s->hl == DRAW_IMAGE_RAISED || s->hl == DRAW_IMAGE_SUNKEN) draw_image_relief(s);
}
