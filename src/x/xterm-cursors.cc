// Text cursors and pointer shapes on X frames: the box, bar and horizontal
// bar cursors the display engine places, the cursor in the fringe, and the
// mouse pointer's shape and hiding.
#include "xterm-display.h"

#include <X11/extensions/Xfixes.h>

#include <algorithm>

#include "dispnew.h"
#include "eval.h"
#include "face.h"
#include "fringe.h"
#include "globals.h"
#include "pdumper.h"
#include "window.h"
#include "xdisp.h"
#include "xfns.h"

namespace {

// The only glyph kind value that no glyph is made with; its glyphs take no bar.
constexpr unsigned reserved_glyph_kind = 5;

// The display's scratch cursor GC with VALUES of MASK, made on F's drawing
// surface when the display has none yet.
GC scratch_cursor_gc(frame *f, unsigned long mask, XGCValues *values) {
  x_display_info *dpyinfo = FRAME_DISPLAY_INFO(f);
  if (dpyinfo->scratch_cursor_gc)
    XChangeGC(dpyinfo->display, dpyinfo->scratch_cursor_gc, mask, values);
  else
    dpyinfo->scratch_cursor_gc = XCreateGC(dpyinfo->display, FRAME_X_OUTPUT(f)->draw_desc, mask, values);
  return dpyinfo->scratch_cursor_gc;
}

bool right_to_left_p(const glyph *g) { return (g->bidi_level & 1) != 0; }

void draw_hollow_cursor(window *w, glyph_row *row) {
  frame *f = XFRAME(w->frame);
  glyph *cursor_glyph = get_phys_cursor_glyph(w);
  if (!cursor_glyph) return;
  int x, y, h;
  get_phys_cursor_geometry(w, row, cursor_glyph, &x, &y, &h);
  int wd = w->phys_cursor_width - 1;

  XGCValues values;
  values.foreground = FRAME_X_OUTPUT(f)->cursor_pixel;
  values.line_width = 1;
  GC gc = scratch_cursor_gc(f, GCForeground | GCLineWidth, &values);

  // On right-to-left text the box hugs the glyph's right edge.
  if (right_to_left_p(cursor_glyph) && cursor_glyph->pixel_width > wd) {
    x += cursor_glyph->pixel_width - wd;
    if (wd > 0) wd -= 1;
  }
  if (wd < 0) return;  // the glyph is scrolled out of sight: a negative size would cover the screen
  x_clip_to_row(w, row, area_text, gc);
  x_draw_rectangle(f, gc, x, y, wd, h - 1);
  x_reset_clip_rectangles(f, gc);
}

// The X cursor of F that the pointer symbol CURSOR names; 0 when F has none.
Cursor frame_cursor_for(frame *f, lisp_object cursor) {
  x_frame_output *out = FRAME_X_OUTPUT(f);
  struct {
    lisp_object name;
    Cursor x_frame_output::*field;
  } const shapes[] = {
      {Qtext, &x_frame_output::text_cursor},
      {Qhand, &x_frame_output::hand_cursor},
      {Qhdrag, &x_frame_output::horizontal_drag_cursor},
      {Qnhdrag, &x_frame_output::vertical_drag_cursor},
      {Qhourglass, &x_frame_output::hourglass_cursor},
      {Qmodeline, &x_frame_output::modeline_cursor},
      {Qleft_edge, &x_frame_output::left_edge_cursor},
      {Qtop_left_corner, &x_frame_output::top_left_corner_cursor},
      {Qtop_edge, &x_frame_output::top_edge_cursor},
      {Qtop_right_corner, &x_frame_output::top_right_corner_cursor},
      {Qright_edge, &x_frame_output::right_edge_cursor},
      {Qbottom_right_corner, &x_frame_output::bottom_right_corner_cursor},
      {Qbottom_edge, &x_frame_output::bottom_edge_cursor},
      {Qbottom_left_corner, &x_frame_output::bottom_left_corner_cursor},
  };
  if (EQ(cursor, Qvdrag)) return FRAME_DISPLAY_INFO(f)->v_scroll_bar_cursor;
  for (auto &s : shapes)
    if (EQ(cursor, s.name)) return out->*s.field;
  return out->nontext_cursor;  // `arrow' and anything unknown
}

bool xfixes_can_hide_p(const x_display_info *dpyinfo) {
  return dpyinfo->xfixes_supported && dpyinfo->xfixes_major >= 4;
}

}  // namespace

void x_clip_to_row(window *w, glyph_row *row, glyph_row_area area, GC gc, XRectangle *rect_return) {
  frame *f = XFRAME(w->frame);
  int box_x, box_y, box_width;
  window_box(w, area, &box_x, &box_y, &box_width, nullptr);
  int y = std::max(0, int(row->y)) + window_frame_top_edge(w);
  XRectangle clip;
  clip.x = short(box_x);
  clip.y = short(std::max(y, box_y));
  clip.width = (unsigned short)std::max(0, box_width);
  clip.height = (unsigned short)std::max(0, int(row->visible_height));
  x_set_clip_rectangles(f, gc, &clip, 1);
  if (rect_return) *rect_return = clip;
}

void x_draw_bar_cursor(window *w, glyph_row *row, int width, text_cursor_kind kind) {
  frame *f = XFRAME(w->frame);
  glyph *cursor_glyph = get_phys_cursor_glyph(w);
  if (!cursor_glyph || cursor_glyph->kind == reserved_glyph_kind) return;
  if (cursor_glyph->kind == image_glyph) {
    // A bar would hide in an image; the whole image takes the cursor colours.
    draw_phys_cursor_glyph(w, matrix_row(w->current_matrix, w->phys_cursor.vpos), DRAW_CURSOR);
    return;
  }
  // A bar in the cursor colour would vanish on a face whose background is it.
  unsigned long pixel = FRAME_X_OUTPUT(f)->cursor_pixel;
  face *fc = FACE_FROM_ID_OR_NULL(f, int(cursor_glyph->face_id));
  if (fc && fc->background == pixel) pixel = fc->foreground;
  XGCValues values;
  values.foreground = values.background = pixel;
  values.line_width = 1;
  values.graphics_exposures = False;
  GC gc = scratch_cursor_gc(f, GCForeground | GCBackground | GCLineWidth | GCGraphicsExposures, &values);
  x_clip_to_row(w, row, area_text, gc);

  int x = window_box_left(w, area_text) + w->phys_cursor.x;
  int top = window_frame_top_edge(w);
  if (kind == bar_cursor) {
    if (width < 0) width = f->cursor_width;
    width = std::min(int(cursor_glyph->pixel_width), width);
    w->phys_cursor_width = width;
    if (right_to_left_p(cursor_glyph)) x += cursor_glyph->pixel_width - width;
    x_fill_rectangle(f, gc, x, top + w->phys_cursor.y, width, row->height, false);
  } else {
    int thickness = width < 0 ? int(row->height) : std::min(int(row->height), width);
    int dummy_x, dummy_y, dummy_h;
    get_phys_cursor_geometry(w, row, cursor_glyph, &dummy_x, &dummy_y, &dummy_h);  // sets the cursor width
    if (right_to_left_p(cursor_glyph) && cursor_glyph->pixel_width > w->phys_cursor_width - 1)
      x += cursor_glyph->pixel_width - w->phys_cursor_width + 1;
    // Nothing of the glyph in sight: a negative width would cover the screen.
    if (w->phys_cursor_width - 1 > 0)
      x_fill_rectangle(f, gc, x, top + w->phys_cursor.y + row->height - thickness, w->phys_cursor_width - 1,
                       thickness, false);
  }
  x_reset_clip_rectangles(f, gc);
}

// The cursor of kind CURSOR_TYPE over W's cursor glyph in ROW.
static void draw_cursor_of_kind(window *w, glyph_row *row, int cursor_type, int cursor_width) {
  switch (cursor_type) {
    case hollow_box_cursor:
      draw_hollow_cursor(w, row);
      break;
    case filled_box_cursor:
      draw_phys_cursor_glyph(w, row, DRAW_CURSOR);
      break;
    case bar_cursor:
    case hbar_cursor:
      x_draw_bar_cursor(w, row, cursor_width, text_cursor_kind(cursor_type));
      break;
    case no_cursor:
      w->phys_cursor_width = 0;
      break;
    default:
      rerid_abort(__FILE__, __LINE__, "unknown text cursor kind");
  }
}

void x_draw_window_cursor(window *w, glyph_row *row, int x, int y, int cursor_type, int cursor_width, bool on_p,
                          bool active_p) {
  (void)active_p;
  if (!on_p) return;
  w->phys_cursor_type = cursor_type;
  w->cursor_drawn = true;
  // Past the glyphs of a row that fills the window exactly there is no
  // room for the cursor but the fringe on the row's end.
  int hpos = w->phys_cursor.hpos;
  if (row->exact_width && (row->reversed ? hpos < 0 : hpos >= row->area_used[area_text])) {
    row->cursor_in_fringe = true;
    draw_fringe_bitmap(w, row, row->reversed);
  } else {
    draw_cursor_of_kind(w, row, cursor_type, cursor_width);
  }
  // The input method's pre-edit follows the cursor of the window typed in.
  if (EQ(make_lisp_window(w), XFRAME(w->frame)->selected_window)) xic_set_preeditarea(w, x, y);
}

void x_define_frame_cursor(frame *f, lisp_object cursor) {
  x_frame_output *out = FRAME_X_OUTPUT(f);
  Cursor c = frame_cursor_for(f, cursor);
  if (!c) return;  // not made: the pointer keeps its shape
  block_input();
  if (!f->pointer_invisible && out->current_cursor != c) XDefineCursor(FRAME_X_DISPLAY(f), FRAME_X_WINDOW(f), c);
  out->current_cursor = c;
  unblock_input();
}

void xfixes_toggle_visible_pointer(frame *f, bool invisible) {
  Display *dpy = FRAME_X_DISPLAY(f);
  if (invisible) {
    XFixesHideCursor(dpy, FRAME_X_WINDOW(f));
  } else {
    XFixesShowCursor(dpy, FRAME_X_WINDOW(f));
    // A shape chosen while hidden was only remembered.
    if (FRAME_X_OUTPUT(f)->current_cursor) XDefineCursor(dpy, FRAME_X_WINDOW(f), FRAME_X_OUTPUT(f)->current_cursor);
  }
  f->pointer_invisible = invisible;
}

void XTtoggle_invisible_pointer(frame *f, bool invisible) {
  x_display_info *dpyinfo = FRAME_DISPLAY_INFO(f);
  Display *dpy = dpyinfo->display;
  x_frame_output *out = FRAME_X_OUTPUT(f);
  block_input();
  if (dpyinfo->xfixes_pointer_blanking && xfixes_can_hide_p(dpyinfo)) {
    xfixes_toggle_visible_pointer(f, invisible);
  } else {
    if (!dpyinfo->invisible_cursor) dpyinfo->invisible_cursor = make_invisible_cursor(dpyinfo);
    if (dpyinfo->invisible_cursor) {
      XDefineCursor(dpy, FRAME_X_WINDOW(f), invisible ? dpyinfo->invisible_cursor : out->current_cursor);
      f->pointer_invisible = invisible;
    } else if (xfixes_can_hide_p(dpyinfo)) {
      dpyinfo->xfixes_pointer_blanking = true;  // for good: no blank shape can be had
      xfixes_toggle_visible_pointer(f, invisible);
    } else {
      XDefineCursor(dpy, FRAME_X_WINDOW(f), out->current_cursor);
      f->pointer_invisible = false;
    }
  }
  unblock_input();
}

void syms_of_xterm_cursors() {
  DEFSYM(Qleft_edge, "left-edge");
  DEFSYM(Qtop_left_corner, "top-left-corner");
  DEFSYM(Qtop_edge, "top-edge");
  DEFSYM(Qtop_right_corner, "top-right-corner");
  DEFSYM(Qright_edge, "right-edge");
  DEFSYM(Qbottom_right_corner, "bottom-right-corner");
  DEFSYM(Qbottom_edge, "bottom-edge");
  DEFSYM(Qbottom_left_corner, "bottom-left-corner");
  pdumper_do_now_and_after_load([] {
    x_redisplay_interface.define_frame_cursor = x_define_frame_cursor;
    x_redisplay_interface.draw_window_cursor = x_draw_window_cursor;
  });
}
