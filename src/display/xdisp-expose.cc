// Repainting uncovered parts of window-system frames from the current
// matrices, without new layout, and the lines drawn between windows: the
// one-pixel vertical border and the right and bottom dividers.
#include <algorithm>

#include "buffer.h"
#include "dispnew.h"
#include "eval.h"
#include "frame.h"
#include "fringe.h"
#include "terminal.h"
#include "window.h"
#include "xdisp.h"

namespace {

bool frame_garbaged_p(window *w) { return XFRAME(w->frame)->garbaged; }

bool row_has_glyphs(const glyph_row *row, int area) { return row->area_used[area] > 0; }

// Whether W's physical cursor lies in R (window pixels).
bool phys_cursor_in_rect_p(window *w, const glyph_string_rect *r) {
  // The caller must already know that current_matrix is non-null. A cursor shown in the fringe
  // gets a box built from its row and the right fringe width. Otherwise the box comes from the
  // glyph under the cursor, and with no such glyph the answer is false.
  glyph_matrix *m = w->current_matrix;
  int vpos = w->phys_cursor.vpos;
  glyph_string_rect cursor{};
  if (vpos >= 0 && vpos < m->row_count && matrix_row(m, vpos)->enabled && matrix_row(m, vpos)->cursor_in_fringe) {
    glyph_row *row = matrix_row(m, vpos);
    int x = window_box_right_offset(w, w->fringes_outside_margins ? area_right_margin : area_text);
    cursor = {int16_t(x), int16_t(row->y), uint16_t(std::max(0, window_fringe_width(w, false))),
              uint16_t(std::max(0, int(row->height)))};
  } else if (glyph *g = get_phys_cursor_glyph(w)) {
    // phys_cursor.x counts from the left edge of the text area while the rectangle counts from the
    // window's edge, so the area's offset is added before the two are compared.
    cursor = {int16_t(window_box_left_offset(w, area_text) + w->phys_cursor.x), int16_t(w->phys_cursor.y),
              uint16_t(std::max(0, int(g->pixel_width))), uint16_t(std::max(0, int(w->phys_cursor_height)))};
  } else {
    return false;
  }
  glyph_string_rect common;
  return gui_intersect_rectangles(&cursor, r, &common);
}

// Whether pixel rows Y0..Y1 (exclusive) meet R's rows.
bool rows_meet(int y0, int y1, const glyph_string_rect *r) {
  // With R covering rows 10 to 30, a row at 0..10 only touches it and does not count, while a row
  // at 0..50 that encloses R is caught by the third test, since 10 lies within 0..50.
  int top = r->y, bottom = r->y + r->height;
  return (y0 >= top && y0 < bottom) || (y1 > top && y1 < bottom) || (top >= y0 && top < y1) ||
         (bottom > y0 && bottom < y1);
}

}  // namespace

void expose_area(window *w, glyph_row *row, const glyph_string_rect *r, glyph_row_area area) {
  glyph *first = row->areas[area];
  glyph *end = first + row->area_used[area];
  if (area == area_text && row->face_to_edge) {
    // The face reaches the window edge: drawing only part would leave the rest unpainted.
    draw_glyphs(w, row->x, row, area, 0, row->area_used[area], draw_normal_text, 0);
    return;
  }
  int start_x = window_box_left_offset(w, area);
  // Only the text area adds row->x, the offset of its first glyph; margin glyphs start exactly at
  // their area's left edge.
  int x = start_x + (area == area_text ? row->x : 0);
  while (first < end && x + first->pixel_width < r->x) x += first++->pixel_width;
  // Glyphs are drawn whole, so the range widens to glyph boundaries. With 8-pixel glyphs starting
  // at 0 and an r covering x 20 to 30, the first loop skips two glyphs and stops at x = 16, and
  // the second takes glyphs 2 and 3. The drawing position is then made relative to the area by
  // subtracting start_x.
  glyph *last = first;
  int first_x = x;
  while (last < end && x < r->x + r->width) x += last++->pixel_width;
  if (last > first)
    draw_glyphs(w, first_x - start_x, row, area, int(first - row->areas[area]), int(last - row->areas[area]),
                draw_normal_text, 0);
}

bool expose_line(window *w, glyph_row *row, const glyph_string_rect *r) {
  // Mode lines and pseudo windows are drawn in full from x = 0 using the text area alone, with no
  // margins or fringe bitmaps.
  if (row->mode_line || w->is_pseudo_window) {
    draw_glyphs(w, 0, row, area_text, 0, row->area_used[area_text], draw_normal_text, 0);
  } else {
    for (glyph_row_area area : {area_left_margin, area_text, area_right_margin})
      if (row_has_glyphs(row, area)) expose_area(w, row, r, area);
    draw_row_fringe_bitmaps(w, row);
  }
  // The row was just painted as normal text, so a true result tells callers that mouse
  // highlighting on it was lost and has to be put back.
  return row->mouse_face;
}

bool expose_window(window *w, const glyph_string_rect *fr) {
  frame *f = XFRAME(w->frame);
  glyph_matrix *m = w->current_matrix;
  if (!m) return false;
  if (w->needs_screen_update) {
    // The current matrix is half updated: a full redisplay draws the truth.
    frame_garbaged = true;
    redisplay_other_windows();
    f->redisplay = f->garbaged = true;
    return false;
  }
  const int left = window_frame_left_edge(w), top = window_frame_top_edge(w);
  glyph_string_rect wr = {int16_t(left), int16_t(top), uint16_t(w->pixel_width), uint16_t(w->pixel_height)};
  glyph_string_rect common;
  if (!gui_intersect_rectangles(fr, &wr, &common)) return false;
  glyph_string_rect r = common;
  r.x = int16_t(r.x - left), r.y = int16_t(r.y - top);
  // Two coordinate systems are in use from here: the clip stays relative to the frame, while r is
  // relative to the window, like the row positions it is compared with.
  glyph_row::clip_rect clip = {common.x, common.y, common.width, common.height};
  const int yb = window_text_bottom_y(w);
  const int bottom = r.y + r.height;

  bool cursor_cleared = false;
  if (!w->is_pseudo_window) {
    // The cursor is erased before any row is repainted and drawn again as the last step, once
    // everything beneath it is in place.
    cursor_cleared = phys_cursor_in_rect_p(w, &r);
    if (cursor_cleared) gui_clear_cursor(w);
  }
  // Sampled after the clearing above, so the test at the end also notices a cursor outside r that
  // is lost while rows are drawn, for instance when expose_area repaints a whole face_to_edge row.
  const bool cursor_was_on = w->cursor_drawn;

  buffer *old = current_buffer;
  // Row drawing runs with the window's own buffer current. The old one is restored right after the
  // loop, so an early return must not be added in between.
  if (!w->is_pseudo_window) set_buffer_internal_1(XBUFFER(w->contents));
  bool overwritten = false;
  glyph_row *first_overlapping = nullptr, *last_overlapping = nullptr;
  glyph_row *row = m->row_array, *rows_end = m->row_array + m->row_count;
  for (; row < rows_end && row->enabled; ++row) {
    int y0 = row->y, y1 = y0 + row->height;
    if (rows_meet(y0, y1, &r)) {
      if (row->overlapping && !row->mode_line) {
        if (!first_overlapping) first_overlapping = row;
        last_overlapping = row;
      }
      // clip points at a local variable, so it has to be reset before this function returns or the
      // row would keep a dangling pointer.
      row->clip = &clip;
      if (expose_line(w, row, &r)) overwritten = true;
      row->clip = nullptr;
    } else if (row->overlapping) {
      // Its ink may reach into the rectangle from above or below.
      bool reaches = y0 < r.y ? y0 + row->physical_height > r.y : y0 + row->ascent - row->physical_ascent < bottom;
      if (reaches) {
        if (!first_overlapping) first_overlapping = row;
        last_overlapping = row;
      }
    }
    if (y1 >= yb) break;
  }
  if (!w->is_pseudo_window) set_buffer_internal_1(old);

  if (window_wants_mode_line(w) && m->row_count > 0) {
    // The mode line is the matrix's last row, and the loop above normally ends at the text bottom
    // before getting there, so it is exposed separately.
    glyph_row *mode = matrix_row(m, m->row_count - 1);
    if (mode->enabled && mode->y < bottom && expose_line(w, mode, &r)) overwritten = true;
  }
  if (w->is_pseudo_window) return overwritten;

  if (first_overlapping) {
    // This pass waits until the rows are painted, because drawing a row can cover ink that a
    // neighbour extends into it. The range may include rows that do not overlap, and those are
    // skipped.
    for (row = first_overlapping; row <= last_overlapping; ++row) {
      if (!row->overlapping) continue;
      row->clip = &clip;
      for (glyph_row_area area : {area_left_margin, area_text, area_right_margin})
        if (row_has_glyphs(row, area)) gui_fix_overlapping_area(w, row, area, overlaps_both);
      row->clip = nullptr;
    }
  }
  if (!window_rightmost_p(w) && f->right_divider_width != 0)
    gui_draw_right_divider(w);
  else
    gui_draw_vertical_border(w);
  if (window_bottom_divider_width(w) != 0) gui_draw_bottom_divider(w);
  if (cursor_cleared || (cursor_was_on && !w->cursor_drawn)) update_window_cursor(w, true);
  return overwritten;
}

bool expose_window_tree(window *w, const glyph_string_rect *r) {
  bool overwritten = false;
  // The garbaged flag is tested again for each sibling because expose_window can set it on this
  // frame; the remaining windows are then left to the coming full redisplay.
  while (w && !frame_garbaged_p(w)) {
    if (WINDOWP(w->contents))
      overwritten |= expose_window_tree(XWINDOW(w->contents), r);
    else
      overwritten |= expose_window(w, r);
    w = WINDOWP(w->next_sibling) ? XWINDOW(w->next_sibling) : nullptr;
  }
  return overwritten;
}

void expose_frame(frame *f, int x, int y, int width, int height) {
  if (f->garbaged) return;
  face_cache *c = f->face_cache_;
  // Without the basic faces realized, there is nothing to draw text with yet.
  if (!c || c->by_id_used < BASIC_FACE_ID_SENTINEL) return;
  glyph_string_rect r;
  // A zero width or height asks for the whole frame: a call with width 0 and height 20 repaints
  // the full text_width by text_height, ignoring x and y.
  if (width != 0 && height != 0)
    r = {int16_t(x), int16_t(y), uint16_t(width), uint16_t(height)};
  else
    r = {0, 0, uint16_t(f->text_width), uint16_t(f->text_height)};
  bool overwritten = expose_window_tree(XWINDOW(f->root_window), &r);
  if (WINDOWP(f->tab_bar_window)) overwritten |= expose_window(XWINDOW(f->tab_bar_window), &r);
  if (WINDOWP(f->tool_bar_window)) overwritten |= expose_window(XWINDOW(f->tool_bar_window), &r);
  if (overwritten && !f->garbaged) {
    mouse_highlight_info *hl = frame_mouse_highlight(f);
    if (hl && hl->mouse_frame == f) {
      // The mouse position is copied first, so that clearing the highlight cannot disturb the
      // values used to work it out again.
      int mx = hl->mouse_x, my = hl->mouse_y;
      clear_mouse_face(hl);
      note_mouse_highlight(f, mx, my);
    }
  }
}

// --- Borders and dividers ---

void gui_draw_vertical_border(window *w) {
  frame *f = XFRAME(w->frame);
  // Scroll bars or right dividers already separate the windows, so the thin line is drawn only on
  // frames with neither.
  if (f->vertical_scroll_bar_type != vertical_scroll_bar_none || f->right_divider_width != 0) return;
  redisplay_interface *rif = frame_rif(f);
  if (!rif || !rif->draw_vertical_window_border) return;
  const bool no_left_fringe = window_fringe_width(w, true) == 0;
  if (!window_rightmost_p(w) && (w->is_pseudo_window || !EQ(w->vertical_scroll_bar_type, Qright))) {
    int x, y, width, height;
    window_box(w, area_any, &x, &y, &width, &height);
    // Without a left fringe the line moves one pixel left. For a box at x = 100 that is 80 wide,
    // it lands on column 179 instead of 180. The end row passed below is inclusive, hence the
    // height minus one.
    int x1 = x + width - (no_left_fringe ? 1 : 0);
    rif->draw_vertical_window_border(w, x1, y, y + height - 1);
  }
  bool left_bar = !w->is_pseudo_window &&
                  (EQ(w->vertical_scroll_bar_type, Qleft) ||
                   (EQ(w->vertical_scroll_bar_type, Qt) && f->vertical_scroll_bar_type == vertical_scroll_bar_left));
  // The left edge is drawn as well as the right, so exposing a single window restores the borders
  // on both of its sides.
  if (w->pixel_left != 0 && !left_bar) {
    int x, y, height;
    window_box(w, area_any, &x, &y, nullptr, &height);
    int x0 = x - (no_left_fringe ? 1 : 0);
    rif->draw_vertical_window_border(w, x0, y, y + height - 1);
  }
}

void gui_draw_right_divider(window *w) {
  frame *f = XFRAME(w->frame);
  const int width = f->right_divider_width;
  if (w->is_mini_window || w->is_pseudo_window || window_rightmost_p(w) || width == 0) return;
  redisplay_interface *rif = frame_rif(f);
  if (!rif || !rif->draw_window_divider) return;
  int x1 = window_frame_left_edge(w) + w->pixel_width, x0 = x1 - width;
  int y0 = window_frame_top_edge(w), y1 = y0 + w->pixel_height;
  // Stop above a bottom divider that runs under the next window too.
  int bottom = window_bottom_divider_width(w);
  // In a side-by-side row, a window with a next sibling gives the corner to the bottom divider:
  // with a top of 0, a height of 400 and a 4-pixel bottom divider, the right divider ends at 396.
  if (bottom != 0 && WINDOWP(w->parent) && XWINDOW(w->parent)->is_horizontal_combination &&
      !NILP(w->next_sibling))
    y1 -= bottom;
  rif->draw_window_divider(w, x0, x1, y0, y1);
}

void draw_window_fringes_and_right_edge(window *w) {
  // The right edge is redrawn only when draw_window_fringes reports true.
  if (!draw_window_fringes(w, true)) return;
  if (!window_rightmost_p(w) && XFRAME(w->frame)->right_divider_width > 0)
    gui_draw_right_divider(w);
  else
    gui_draw_vertical_border(w);
}

void gui_draw_bottom_divider(window *w) {
  frame *f = XFRAME(w->frame);
  const int height = window_bottom_divider_width(w);
  if (w->is_mini_window || w->is_pseudo_window || height == 0) return;
  redisplay_interface *rif = frame_rif(f);
  if (!rif || !rif->draw_window_divider) return;
  int x0 = window_frame_left_edge(w), x1 = x0 + w->pixel_width;
  int y1 = window_frame_top_edge(w) + w->pixel_height, y0 = y1 - height;
  if (!window_rightmost_p(w) && f->right_divider_width != 0 && WINDOWP(w->parent) &&
      WINDOWP(XWINDOW(w->parent)->contents)) {
    // Leave the corner to the right divider that runs down beside it.
    window *p = XWINDOW(w->parent);
    // The corner is given up in two cases: W has a sibling below it in a vertical stack, or W ends
    // a side-by-side row that itself has a sibling below. With x0 = 0, a width of 200 and a
    // 6-pixel right divider, the bottom divider then stops at 194.
    bool stacked_with_next = !p->is_horizontal_combination && !NILP(w->next_sibling);
    bool last_of_row_above = p->is_horizontal_combination && NILP(w->next_sibling) && WINDOWP(p->parent) &&
                             !XWINDOW(p->parent)->is_horizontal_combination && !NILP(p->next_sibling);
    if (stacked_with_next || last_of_row_above) x1 -= f->right_divider_width;
  }
  rif->draw_window_divider(w, x0, x1, y0, y1);
}
