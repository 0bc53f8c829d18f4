// The cheapest window redisplay: when only point moved since the window was
// last shown whole, find point's row in the current matrix and put the
// cursor there, unless that row is in a scroll margin or cut off.
#include "buffer.h"
#include "dispnew.h"
#include "frame.h"
#include "globals.h"
#include "intervals.h"
#include "window.h"
#include "xdisp.h"

static ptrdiff_t row_start_charpos(const glyph_row *r) { return r->min_pos.charpos; }
static ptrdiff_t row_end_charpos(const glyph_row *r) { return r->max_pos.charpos; }
static int row_bottom(const glyph_row *r) { return r->y + r->height; }
static bool continuation_p(const glyph_row *r) { return r->continuation_width > 0; }

static bool row_starts_mid_char_p(const glyph_row *r) {
  return r->start_pos.display_vector_index > 0 || r->starts_mid_char ||
         (r->start_pos.overlay_string_index >= 0 && r->start_pos.string_pos.charpos > 0);
}

static bool row_ends_mid_char_p(const glyph_row *r) {
  return r->end_pos.display_vector_index > 0 || r->end_pos.overlay_string_index >= 0 || r->ends_mid_char;
}

// Point at the very end of R, where the row shows no character of it.
static bool ends_before_point_p(const glyph_row *r, ptrdiff_t pt) {
  return pt == row_end_charpos(r) && !r->ends_at_end_of_text && !row_ends_mid_char_p(r);
}

// The strategy applies only when nothing but point can have changed what the window shows.
static bool cursor_movement_applicable_p(lisp_object window, text_pos startp) {
  struct window *w = XWINDOW(window);
  frame *f = XFRAME(w->frame);
  if (PT < startp.charpos || current_buffer->clip_changed || update_mode_lines || windows_or_buffers_changed ||
      f->cursor_type_changed || !NILP(Vshow_trailing_whitespace))
    return false;
  if (EQ(Vdisplay_line_numbers, Qrelative) || EQ(Vdisplay_line_numbers, Qvisual)) return false;
  // The current line's number would change face as the cursor leaves it.
  if (!NILP(Vdisplay_line_numbers) && NILP(Finternal_lisp_face_equal_p(Qline_number, Qline_number_current_line, w->frame)))
    return false;
  return !EQ(window, minibuf_window) && !overlay_arrow_in_current_buffer_p();
}

// Whether point's text is hidden under the buffer's invisibility spec.
static bool point_invisible_p() {
  lisp_object prop = get_char_property_and_overlay(make_fixnum(PT), Qinvisible, Qnil, nullptr);
  lisp_object spec = BVAR(current_buffer, invisibility_spec);
  return EQ(spec, Qt) ? !NILP(prop) : invisible_prop(prop, spec) != 0;
}

// Whether the glyph the cursor was put on shows point itself.
static bool cursor_glyph_shows_point_p(window *w, glyph_row *row) {
  if (w->cursor.hpos < 0 || w->cursor.hpos >= row->area_used[area_text]) return false;
  const glyph *g = row->areas[area_text] + w->cursor.hpos;
  if (BUFFERP(g->source)) return g->position == PT;
  if (!NILP(g->source)) return false;
  return g->position == PT || (g->position == 0 && row_end_charpos(row) - 1 == PT);
}

// Reordered text: point may be shown by any row of its continued line.
// ROW is where the search starts.
static int cursor_in_reordered_line(window *w, glyph_row *row, int last_y) {
  glyph_matrix *m = w->current_matrix;
  bool invisible = point_invisible_p(), placed = false;
  for (;;) {
    if ((invisible || row_start_charpos(row) <= PT) && PT <= row_end_charpos(row) && cursor_row_p(row)) {
      placed = set_cursor_from_row(w, row, m, 0, 0, 0, 0) || placed;
      if (placed) {
        glyph_row *cursor_row = matrix_row(m, w->cursor.vpos);
        if (cursor_row->ends_at_end_of_text || cursor_glyph_shows_point_p(w, cursor_row) || invisible) return 0;
      }
    }
    if (row_bottom(row) == last_y) break;
    if (++row > matrix_row(m, m->row_count - 1)) return 2;
    if (!(((continuation_p(row) || row->continued) && row_bottom(row) <= last_y) ||
          (row_start_charpos(row) == PT && row_bottom(row) < last_y)))
      break;
  }
  return placed && !continuation_p(row) && !row->continued ? 0 : 2;
}

int try_cursor_movement(lisp_object window, text_pos startp, int *step_request) {
  struct window *w = XWINDOW(window);
  if (!cursor_movement_applicable_p(window, startp)) return 1;
  glyph_matrix *m = w->current_matrix;
  int margin = window_scroll_margin(w, margin_in_pixels);
  int top_margin = margin + window_tab_line_height(w) + window_header_line_height(w);
  int last_y = window_text_bottom_y(w) - margin;
  if (w->last_cursor_vpos < 0 || w->last_cursor_vpos >= m->row_count) return 2;
  glyph_row *row = matrix_row(m, w->last_cursor_vpos);
  if (row->tab_line) ++row;
  if (row->mode_line) ++row;
  if (!row->enabled) return 2;
  glyph_row *first = matrix_row(m, (window_wants_tab_line(w) ? 1 : 0) + (window_wants_header_line(w) ? 1 : 0));
  glyph_row *last_row = matrix_row(m, m->row_count - 1);
  bool scroll_p = false, moved = PT != w->last_point;
  int rc = moved ? 1 : 0;
  // Too far down: past the bottom margin, or point beyond the row, or
  // point ending a row that is the margin's last.
  auto beyond_bottom_p = [&](const glyph_row *r) {
    return row_bottom(r) > last_y || PT > row_end_charpos(r) || (row_bottom(r) == last_y && ends_before_point_p(r, PT));
  };

  if (PT > w->last_point) {
    while (row_end_charpos(row) < PT && row_bottom(row) < last_y && row < last_row) ++row;
    // Point ending a row that the next one starts with belongs to the next one.
    while (row_bottom(row) < last_y && row_end_charpos(row) == PT && row < last_row &&
           row_start_charpos(row + 1) >= PT && !cursor_row_p(row))
      ++row;
    scroll_p = beyond_bottom_p(row);
  } else if (PT < w->last_point) {
    glyph_row *row0 = row;
    // Stops one before the matrix at most, which the next step mends.
    while (row >= m->row_array && !row->mode_line &&
           (row_start_charpos(row) > PT ||
            (row_start_charpos(row) == PT &&
             (row_starts_mid_char_p(row) || (row > m->row_array && (row - 1)->newline_from_string)))) &&
           (row->y > top_margin || startp.charpos == BEGV))
      --row;
    bool outside = row < m->row_array || row->mode_line || !(row_start_charpos(row) <= PT && PT <= row_end_charpos(row));
    if (outside && row0->continued) {
      // Rows of reordered text can go down in position.
      row = row0;
      while (row_start_charpos(row) > PT && row_bottom(row) < last_y && row < last_row) ++row;
    }
    if (row < first || row->mode_line) row = first;
    while (row_bottom(row) < last_y && row_end_charpos(row) == PT && row < last_row && !cursor_row_p(row)) ++row;
    scroll_p = (row->y < top_margin && startp.charpos != BEGV) || beyond_bottom_p(row);
  }

  bool reordering = !NILP(BVAR(current_buffer, bidi_display_reordering));
  if ((PT < row_start_charpos(row) && (row == first || row_end_charpos(row - 1) == row_start_charpos(row))) ||
      PT > row_end_charpos(row))
    return 2;
  if (moved && reordering) {
    while (continuation_p(row)) {
      if (row == first) {
        rc = 2;
        break;
      }
      --row;
    }
  }
  if (rc != 0 && row_partly_visible_p(w, row) && !row->mode_line && !cursor_row_fully_visible_p(w, true, true, true)) {
    if (ends_before_point_p(row, PT)) return 2;
    if (row->height > window_box_height(w)) {
      *step_request = 1;
      return 2;
    }
    set_cursor_from_row(w, row, m, 0, 0, 0, 0);
    return cursor_row_fully_visible_p(w, false, true, false) ? 0 : 2;
  }
  if (scroll_p) return 2;
  if (rc != 0 && reordering) return cursor_in_reordered_line(w, row, last_y);

  bool placed;
  for (;;) {
    placed = set_cursor_from_row(w, row, m, 0, 0, 0, 0);
    if (placed) break;
    glyph_row *next = row + 1;
    if (next > last_row || !(row_bottom(next) < last_y && row_start_charpos(next) == PT && cursor_row_p(next)))
      break;
    row = next;
  }
  return placed ? 0 : rc;
}
