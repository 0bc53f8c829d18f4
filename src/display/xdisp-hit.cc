// Hit-testing services of the mouse code: frame pixels to character cells,
// the rectangle within which motion needs no new event, the pointer shape
// named by a pointer symbol, and the busy pointer.
#include <algorithm>

#include "atimer.h"
#include "dispnew.h"
#include "eval.h"
#include "frame.h"
#include "globals.h"
#include "terminal.h"
#include "timespec.h"
#include "window.h"
#include "xdisp.h"

// Floor division for a positive divisor.
static int floor_div(int a, int b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }

// A on the grid of STEP counted from ORIGIN.
static int snap(int a, int origin, int step) { return origin + floor_div(a - origin, step) * step; }

// Converts pixels on window-system frames. On other frames X and Y go out unchanged as column and
// row, unclamped, and BOUNDS is left unwritten.
void pixel_to_glyph_coords(frame *f, int x, int y, int *col, int *row, mouse_rectangle *bounds, bool noclip) {
  if (FRAME_WINDOW_P(f)) {
    int cw = std::max(f->column_width, 1), lh = std::max(f->line_height, 1);
    int border = FRAME_INTERNAL_BORDER_WIDTH(f);
    // Integer division truncates towards zero, so negative coordinates are biased first. With cw 8
    // and no border, x = -1 becomes -8 and lands in column -1 instead of sharing column 0 with x =
    // 1.
    if (x < 0) x -= cw - 1;
    if (y < 0) y -= lh - 1;
    int c = (x - border) / cw;
    int top = frame_top_margin_height(f);
    if (y >= top) y = y < top + border ? y - (top + border - lh + 1) : y - border;
    int r = y / lh;
    if (bounds) {
      // The origin puts back the border that the division removed. With a top margin of 2 rows of
      // 16 pixels and a border of 4, y = 40 becomes 36, row 2, whose rectangle starts at 2 * 16 +
      // 4 = 36. Rows inside the top margin get no vertical border added. BOUNDS describes the cell
      // before clamping.
      bounds->x = int16_t(border + c * cw);
      bounds->y = int16_t(r * lh + (r >= frame_top_margin(f) ? border : 0));
      bounds->width = uint16_t(cw - 1);
      bounds->height = uint16_t(lh - 1);
    }
    x = c, y = r;
    if (!noclip) {
      // The upper limits are inclusive, so a clipped result can equal total_cols or total_lines,
      // one past the last zero-based cell.
      x = std::clamp(x, 0, int(f->total_cols));
      y = std::clamp(y, 0, int(f->total_lines));
    }
  }
  *col = x, *row = y;
}

static void store_rect(mouse_rectangle *rect, int x, int y, int width, int height) {
  rect->x = int16_t(x), rect->y = int16_t(y), rect->width = uint16_t(width), rect->height = uint16_t(height);
}

// The window's own setting decides; t defers to the frame's side.
static bool scroll_bar_on_left(const window *w) {
  return EQ(w->vertical_scroll_bar_type, Qleft) ||
         (EQ(w->vertical_scroll_bar_type, Qt) && XFRAME(w->frame)->vertical_scroll_bar_type == vertical_scroll_bar_left);
}

// The rectangle of the window part under frame pixel GX, GY of F, in frame
// pixels; false when it is the grid cell of WIDTH x HEIGHT (set here) that
// the caller computes.  An image glyph gives the empty rectangle.
static bool part_rectangle(frame *f, int gx, int gy, int *x, int *y, int *width, int *height) {
  window_hit_part part = hit_nothing;
  lisp_object win = window_from_coordinates(f, gx, gy, &part, false, false, false);
  // A window whose matrices are not made yet has no rows to snap to.
  if (!f->glyphs_initialized || NILP(win) || !XWINDOW(win)->current_matrix ||
      XWINDOW(win)->current_matrix->row_count == 0) {
    *width = std::max(frame_smallest_char_width(f), 1);
    *height = std::max(frame_smallest_font_height(f), 1);
    // WIDTH and HEIGHT are at least 1 here because the caller divides by them.
    return false;
  }
  window *w = XWINDOW(win);
  int cw = std::max(f->column_width, 1), lh = std::max(f->line_height, 1);
  *width = cw, *height = lh;
  // Converting frame pixel (0, 0) yields the negated window origin. A window at (100, 40) gives
  // (-100, -40), hence edges 100 and 40, which are added back at the end to return to frame
  // pixels.
  int ox = 0, oy = 0;
  frame_to_window_pixel_xy(w, &ox, &oy);
  int left_edge = -ox, top_edge = -oy;
  int rx = window_relative_x_coord(w, part, gx), ry = gy - top_edge;
  glyph_matrix *m = w->current_matrix;
  int first = int(m->has_tab_line) + int(m->has_header_line);
  glyph_row *r = nullptr;
  // Finds the first row whose bottom lies below RY. The first disabled row ends the search since
  // its geometry is stale; R then stays null and the grid is used instead.
  for (int i = first; i < m->row_count; i++) {
    glyph_row *row = matrix_row(m, i);
    if (!row->enabled) break;
    if (row->y + row->height > ry) {
      r = row;
      break;
    }
  }
  int text_bottom = window_text_bottom_y(w);
  // Clips the height at the end of the text area. A 20-pixel row at 390 with the text ending at
  // 400 reports 10, so the rectangle does not reach into the mode line.
  auto limit_height = [&](int top) { *height = std::min(*height, std::max(0, text_bottom - top)); };
  bool line = part == hit_mode_line || part == hit_header_line || part == hit_tab_line;
  switch (part) {
    case hit_text: case hit_left_margin: case hit_right_margin: case hit_mode_line: case hit_header_line:
    case hit_tab_line: {
      glyph_row_area area = part == hit_left_margin    ? area_left_margin
                            : part == hit_right_margin ? area_right_margin
                                                       : area_text;
      // A pseudo window is handled like a mode line: glyphs come from the text area, with no area
      // offset and no clipping at the text bottom.
      if (w->is_pseudo_window) area = area_text, line = true;
      if (part == hit_mode_line) r = matrix_row(m, m->row_count - 1);
      else if (part == hit_tab_line) r = matrix_row(m, 0);
      else if (part == hit_header_line) r = matrix_row(m, m->has_tab_line ? 1 : 0);
      if (r && r->y <= ry) {
        *height = r->height;
        int gx0 = r->x;
        glyph *g = r->areas[area], *e = g + r->area_used[area];
        // Stops at the glyph covering RX. With widths 8, 8, 16 from 0, RX = 20 passes two glyphs
        // and gives start 16, width 16.
        for (; g < e && gx0 + g->pixel_width <= rx; g++) gx0 += g->pixel_width;
        if (g < e) {
          if (g->kind == image_glyph) {
            *x = *y = *width = *height = 0;
            return true;
          }
          *width = g->pixel_width;
          rx = gx0;
        } else {
          // Past the last glyph, the column grid continues from where the glyphs end. With that
          // end at 100 and cw 8, RX = 117 snaps to 116.
          rx = snap(rx, gx0, cw);
        }
        ry = r->y;
        if (!line) {
          // Up to here RX counted from the left of the hit area; the offset makes it relative to
          // the window, as the other parts already are.
          rx += window_box_left_offset(w, area);
          limit_height(r->y);
        }
      } else {
        // No row covers the point, so both axes fall back to the default cell grid, anchored at
        // the found row if there is one.
        rx = snap(rx, 0, cw);
        ry = snap(ry, r ? r->y : 0, lh);
        if (!line) {
          rx += window_box_left_offset(w, area);
          limit_height(ry);
        }
      }
      break;
    }
    case hit_left_fringe: case hit_right_fringe: case hit_vertical_border: case hit_vertical_scroll_bar: {
      int lf = window_fringe_width(w, true), rf = window_fringe_width(w, false);
      int left_margin_end = window_box_left_offset(w, area_left_margin) + window_box_width(w, area_left_margin);
      int right_margin_end = window_box_left_offset(w, area_right_margin) + window_box_width(w, area_right_margin);
      if (part == hit_left_fringe) {
        rx = w->fringes_outside_margins ? window_box_left_offset(w, area_left_margin) - lf : left_margin_end;
        *width = lf;
      } else if (part == hit_right_fringe) {
        rx = w->fringes_outside_margins ? right_margin_end : window_box_right_offset(w, area_text);
        *width = rf;
        // With neither divider nor scroll bar and a neighbour to the right, the last column
        // belongs to the vertical border, so the fringe gives it up. In an 800-pixel window with
        // cw 8, a fringe of 20 at 780 shrinks to 12 and ends at 792, where the border rectangle
        // starts.
        if (window_right_divider_width(w) == 0 && window_scroll_bar_area_width(w) == 0 && !window_rightmost_p(w))
          *width = rx < w->pixel_width - cw ? rf - cw : w->pixel_width - rx;
      } else if (part == hit_vertical_border) {
        rx = w->pixel_width - cw;
      } else {
        rx = scroll_bar_on_left(w) ? 0 : right_margin_end + (w->fringes_outside_margins ? rf : 0);
        *width = window_scroll_bar_area_width(w);
      }
      if (r && r->y <= ry) ry = r->y, *height = r->height;
      else ry = snap(ry, r ? r->y : 0, lh);
      break;
    }
    // The right divider stops above the bottom divider, which spans the full width, so the two
    // rectangles do not overlap in the corner.
    case hit_right_divider:
      rx = w->pixel_width - window_right_divider_width(w), *width = window_right_divider_width(w);
      ry = 0, *height = w->pixel_height - window_bottom_divider_width(w);
      break;
    case hit_bottom_divider:
      rx = 0, *width = w->pixel_width;
      ry = w->pixel_height - window_bottom_divider_width(w), *height = window_bottom_divider_width(w);
      break;
    // X and Y are unset, but WIDTH and HEIGHT already hold the default cell the caller needs.
    default: return false;
  }
  *x = rx + left_edge, *y = ry + top_edge;
  return true;
}

void remember_mouse_glyph(frame *f, int gx, int gy, mouse_rectangle *rect) {
  if (mouse_fine_grained_tracking) return store_rect(rect, gx, gy, 1, 1);
  int x, y, width = 1, height = 1;
  // With pixelwise resizing the call is skipped, WIDTH and HEIGHT stay 1 and the arithmetic below
  // returns the pixel itself. Otherwise false means a snap to the cell grid: gx = -3 with width 8
  // becomes -10, then -8.
  if (window_resize_pixelwise || !part_rectangle(f, gx, gy, &x, &y, &width, &height)) {
    x = gx < 0 ? gx - (width - 1) : gx, y = gy < 0 ? gy - (height - 1) : gy;
    x = x / width * width, y = y / height * height;
  } else if (width == 0 && height == 0) {
    return store_rect(rect, 0, 0, 0, 0);
  }
  // Splits the glyph so that crossing its middle counts as leaving the rectangle. For x = 80 and
  // width 10, gx = 87 selects the half starting at 85.
  if (mouse_prefer_closest_glyph) {
    width /= 2;
    if (x + width < gx) x += width;
  }
  store_rect(rect, x, y, width, height);
}

// --- The pointer ---

void define_frame_cursor1(frame *f, lisp_object cursor, lisp_object pointer) {
  if (!FRAME_WINDOW_P(f)) return;
  // During a drag the pointer shape stays as it is, whatever glyph lies below.
  if (EQ(Vtrack_mouse, Qdragging) || EQ(Vtrack_mouse, Qdropping) || EQ(Vtrack_mouse, Qdrag_source)) return;
  if (!NILP(pointer)) {
    // Holds the symbols' addresses, so their values are read at each call rather than frozen when
    // the array is initialized. A non-nil POINTER overrides CURSOR, and an unknown one gives the
    // arrow.
    static const lisp_object *const named[] = {&Qhand, &Qtext, &Qhdrag, &Qnhdrag, &Qvdrag, &Qhourglass, &Qmodeline};
    cursor = Qarrow;
    for (const lisp_object *s : named)
      if (EQ(pointer, *s)) cursor = *s;
  }
  redisplay_interface *rif = frame_rif(f);
  if (!NILP(cursor) && rif && rif->define_frame_cursor) rif->define_frame_cursor(f, cursor);
}

// --- The busy pointer ---

static atimer *hourglass_atimer;
// With hourglass_atimer this forms the state: a non-null timer means waiting for the delay, true
// here means shown, and neither means idle.
bool hourglass_shown_p;

// Call the interface's show (SHOW) or hide operation for every live
// window-system frame that has one, input blocked.
static void hourglass_on_frames(bool show) {
  block_input();
  lisp_object tail, frame;
  FOR_EACH_FRAME(tail, frame) {
    struct frame *f = XFRAME(frame);
    redisplay_interface *rif = frame_rif(f);
    if (!FRAME_LIVE_P(f) || !FRAME_WINDOW_P(f) || !rif) continue;
    if (show && rif->show_hourglass) rif->show_hourglass(f);
    if (!show && rif->hide_hourglass) rif->hide_hourglass(f);
  }
  hourglass_shown_p = show;
  unblock_input();
}

void show_hourglass(atimer *timer) {
  (void)timer;
  // The timer has fired, so the handle is dropped first; otherwise cancel_hourglass would later
  // cancel a spent timer.
  hourglass_atimer = nullptr;
  if (!hourglass_shown_p) hourglass_on_frames(true);
}

// Positive integers, capped at INT32_MAX seconds, and positive floats are taken as given. Zero,
// negative and non-numeric values give one second.
struct timespec hourglass_delay_time() {
  lisp_object d = Vhourglass_delay;
  if (FIXNUMP(d) && XFIXNUM(d) > 0) return timespec{time_t(std::min<int64_t>(XFIXNUM(d), INT32_MAX)), 0};
  if (FLOATP(d) && XFLOAT_DATA(d) > 0) return dtotimespec(XFLOAT_DATA(d));
  return timespec{1, 0};
}

void start_hourglass() {
  // Keeps at most one timer pending, and hides a pointer still shown so that the delay starts
  // afresh.
  cancel_hourglass();
  hourglass_atimer = start_atimer(ATIMER_RELATIVE, hourglass_delay_time(), show_hourglass, nullptr);
}

void cancel_hourglass() {
  if (hourglass_atimer) {
    cancel_atimer(hourglass_atimer);
    hourglass_atimer = nullptr;
  }
  if (hourglass_shown_p) hourglass_on_frames(false);
}

// True during the delay alone: false again once the pointer is shown or the timer cancelled.
bool hourglass_pending_p() { return hourglass_atimer != nullptr; }

void syms_of_xdisp_hit() {
  DEFSYM(Qhdrag, "hdrag");
  DEFSYM(Qnhdrag, "nhdrag");
  DEFSYM(Qvdrag, "vdrag");
  DEFSYM(Qhourglass, "hourglass");
  DEFSYM(Qmodeline, "modeline");
  DEFSYM(Qdragging, "dragging");
  DEFSYM(Qdropping, "dropping");
}
