// Cursor placement in glyph rows: which glyph of a laid-out row shows point
// (rows may be reordered, hold strings without buffer positions, or skip
// characters that produce no glyph), whether a row may take the cursor for a
// position at its end, and which row of a matrix shows a buffer position.
#include <cstdlib>

#include "buffer.h"
#include "dispnew.h"
#include "frame.h"
#include "globals.h"
#include "window.h"
#include "xdisp.h"

static bool string_cursor_prop_p(const glyph *g) {
  return !NILP(Fget_text_property(make_fixnum(g->position), Qcursor, g->source));
}

bool row_for_charpos_p(glyph_row *row, ptrdiff_t charpos) {
  if (charpos != row->end_pos.pos.charpos && charpos != row->max_pos.charpos) return true;
  if (row->end_pos.string_pos.charpos >= 0) {
    if (row->continued) return true;
    glyph *beg = row->areas[area_text];
    glyph *g = beg + row->area_used[area_text] - 1;
    while (g >= beg && !STRINGP(g->source)) --g;
    if (g < beg) return false;
    lisp_object str = g->source;
    lisp_object prop = Fget_char_property(make_fixnum(charpos), Qdisplay, Qnil);
    if (!NILP(prop) && display_prop_string_p(prop, str)) return true;
    // A newline from a before- or after-string takes the cursor only when the string asks.
    for (; g >= beg && EQ(g->source, str); --g)
      if (string_cursor_prop_p(g)) return true;
    return false;
  }
  if (row->end_pos.display_vector_index > 0 || row->end_pos.overlay_string_index >= 0 || row->ends_mid_char)
    return !row->ends_in_ellipsis && row->continued;
  return row->ends_at_end_of_text;
}

bool cursor_row_p(glyph_row *row) { return row_for_charpos_p(row, PT); }

// The width of the text-area glyphs of ROW before G, plus the row's x.
static int x_before(const glyph_row *row, const glyph *g) {
  int x = row->x;
  for (const glyph *p = row->areas[area_text]; p < g; ++p) x += p->pixel_width;
  return x;
}

// The last glyph of the whole of ROW: the right margin's when it has any.
static glyph *last_glyph_of_row(glyph_row *row) {
  if (row->area_used[area_right_margin] > 0)
    return row->areas[area_right_margin] + row->area_used[area_right_margin] - 1;
  return row->areas[area_text] + row->area_used[area_text] - 1;
}

// Whether a cursor already placed on OLD (at glyph OLD_G) beats glyph G of
// the new row for point PT; STRING_FROM_TEXT_PROP: G is from a display string.
static bool earlier_cursor_wins(const glyph_row *old, int hpos, const glyph *g, int64_t pt,
                                bool string_from_text_prop) {
  if (hpos < 0 || hpos >= old->area_used[area_text]) return false;
  const glyph *old_g = old->areas[area_text] + hpos;
  if (BUFFERP(old_g->source)) {
    if (old_g->position == pt) return true;
    if (BUFFERP(g->source) && std::llabs(old_g->position - pt) < std::llabs(g->position - pt)) return true;
  } else if (STRINGP(old_g->source)) {
    if (string_cursor_prop_p(old_g)) return true;
    if (string_from_text_prop && EQ(old_g->source, g->source)) return true;
  }
  return NILP(g->source) && g->position != pt;
}

bool set_cursor_from_row(window *w, glyph_row *row, glyph_matrix *matrix, ptrdiff_t delta, ptrdiff_t delta_bytes,
                         int dy, int dvpos) {
  if (row->mode_line || row->tab_line) return false;
  glyph *const area = row->areas[area_text];
  glyph *const area_end_g = area + row->area_used[area_text];
  const bool rev = row->reversed;
  const int step = rev ? -1 : 1;
  const int64_t pt = PT - delta;
  const int64_t row_min = row->min_pos.charpos + delta, row_max = row->max_pos.charpos + delta;
  int64_t pos_before = row_min, pos_after = row_max;
  int64_t bpos_max = pos_before, bpos_min = pos_after;
  glyph *g, *end, *cursor = nullptr;
  int x = 0;
  bool recompute_x = false;  // the cursor glyph was not reached by the scan that sums x
  bool string_seen = false, avoid_match = false, exact = false, ellipsis = false;
  bool string_from_text_prop = false;

  // Trim display-made glyphs (truncation marks, cursor space, face extension) off both ends.
  if (!rev) {
    g = area, end = area_end_g, x = row->x;
    if (row->shows_text) {
      for (; g < end && NILP(g->source) && g->position < 0; ++g) x += g->pixel_width;
      while (end > g && NILP(end[-1].source) && end[-1].position <= 0) --end;
    }
  } else {
    g = area_end_g - 1, end = area - 1;
    if (row->shows_text) {
      while (g > end && NILP(g->source) && g->position < 0) --g;
      while (end + 1 < g && NILP(end[1].source) && end[1].position <= 0) ++end;
      x = x_before(row, g) - row->x;
    } else if (g >= area) {
      // An empty last line of a right-to-left paragraph: its last glyph, but
      // not the border column a text terminal draws between windows.
      cursor = g;
      if (!FRAME_WINDOW_P(XFRAME(w->frame)) && !window_rightmost_p(w) && cursor == last_glyph_of_row(row) &&
          cursor > area)
        --cursor;
      recompute_x = true;
    }
  }
  glyph *const scan_start = g;
  glyph *glyph_before = g - step, *glyph_after = end;
  auto in_scan = [&](const glyph *p) { return rev ? p > end : p < end; };

  // Step 1: buffer order is not glyph order, so keep the nearest glyphs on
  // each side of point while looking for an exact match.
  if (!cursor) {
    for (; in_scan(g) && !NILP(g->source); g += step) {
      if (BUFFERP(g->source)) {
        int64_t pos = g->position;
        if (pos > bpos_max) bpos_max = pos;
        if (pos < bpos_min) bpos_min = pos;
        if (!g->no_cursor) {
          if (pos == pt) {
            exact = true;
            break;
          }
          if (pos < pt && (pos > pos_before || glyph_before == scan_start - step)) glyph_before = g, pos_before = pos;
          if (pos > pt && (pos < pos_after || glyph_after == end)) glyph_after = g, pos_after = pos;
        } else if (pos == pt) {
          avoid_match = true;
        }
      } else if (STRINGP(g->source) && (rev || !g->no_cursor)) {
        string_seen = true;
        lisp_object prop = Fget_text_property(make_fixnum(g->position), Qcursor, g->source);
        if (!NILP(prop)) {
          int64_t at = string_buffer_position_lim(g->source, pos_before, pos_after, false);
          if (at > 0 && at >= pos_before && at > bpos_max) bpos_max = at;
          // A fixnum N: the string stands for the N positions after the text before it.
          if (FIXNUMP(prop) && pt >= bpos_max && pt <= bpos_max + XFIXNUM(prop)) {
            cursor = g;
            break;
          }
        }
      }
      if (rev) {
        if (g - 1 >= area) x -= g[-1].pixel_width;
      } else {
        x += g->pixel_width;
      }
    }
  }
  glyph *const stop = g;

  // Step 2: no glyph shows point itself.
  if (!cursor && !exact) {
    bool empty_line = in_scan(stop) && NILP(stop->source) && stop->position > 0 && !row->continued &&
                      !row->truncated_right;
    if (row->ends_in_ellipsis && pos_after == row_max && in_scan(stop - step) && stop - step != scan_start - step) {
      // Point is in the invisible text the ellipsis stands for: go past the ellipsis glyphs.
      g = stop;
      int64_t ellipsis_pos = g[-step].position;
      if (!rev) {
        while (g > area && g[-1].position == ellipsis_pos) --g, x -= g->pixel_width;
        x += g->pixel_width, ++g;
      } else {
        while (g < area_end_g - 1 && g[1].position == ellipsis_pos) ++g, x += g->pixel_width;
        x -= g->pixel_width, --g;
      }
      cursor = g, ellipsis = true;
    } else if (avoid_match) {
      cursor = glyph_after;
    } else if (string_seen) {
      glyph *range_end = glyph_after;
      if (row->newline_from_string) range_end = end, pos_after = row_max;
      int64_t start = pos_before;
      int64_t lim = pos_after + (pos_after == row_max ? 1 : 0);  // the property may cover the newline
      auto in_range = [&](const glyph *p) { return rev ? p > range_end : p < range_end; };
      for (g = glyph_before + step; in_range(g);) {
        if (!STRINGP(g->source) || g->no_cursor) {
          g += step;
          continue;
        }
        lisp_object str = g->source;
        int64_t at = string_buffer_position_lim(str, start, lim, false);
        bool here = at > 0 && (at == pt || (at > pt && at < pos_after));
        if (at == 0 || here) {
          // Its glyphs may be reordered: a display string shows the cursor on its first character.
          int64_t least = -1;
          for (glyph *p = g; in_range(p) && EQ(p->source, str); p += step) {
            if (string_cursor_prop_p(p)) {
              cursor = p, string_from_text_prop = at > 0;
              goto found;
            }
            if (at > 0 && (least < 0 || p->position < least)) least = p->position, cursor = p;
          }
          if (at > 0) string_from_text_prop = true;
          if (here) break;
        }
        if (at > 0) start = at + 1;  // earlier copies of the same string are not found again
        while (in_range(g) && EQ(g->source, str)) g += step;
      }
      if (!cursor && stop == end && row->continued) {
        glyph *last = end - step;
        if (last >= area && last < area_end_g && STRINGP(last->source)) return false;  // the next row shows it
      }
    found:;
    } else if (row->truncated_left && pt < bpos_min) {
      cursor = glyph_before;
    } else if ((row->truncated_right && pt > bpos_max) || (!empty_line && in_scan(glyph_after))) {
      cursor = glyph_after;
    }
    if (cursor && !ellipsis) recompute_x = true;
  }

  // Step 5: the glyph where the scan stopped, or the first of a row made only of strings.
  if (!cursor) {
    cursor = stop;
    bool first_ok = rev ? scan_start >= area : scan_start < area_end_g;
    if (stop == end && pos_before == pos_after && first_ok && STRINGP(scan_start->source))
      cursor = scan_start, recompute_x = true;
  }
  // The sentinels one past either end of a reversed row's scan are no glyphs.
  if (cursor < area) cursor = area;
  if (rev && cursor >= area_end_g && area_end_g > area) cursor = area_end_g - 1, recompute_x = true;
  // A row truncated on the right fills the window: past its truncation mark
  // is past the window's edge.
  if (!rev && row->truncated_right && cursor >= area_end_g && area_end_g > area)
    cursor = area_end_g - 1, recompute_x = true;
  if (recompute_x) x = x_before(row, cursor);

  // Step 6: a row laid out earlier may show point as well.
  if (w->cursor.vpos >= 0 && w->cursor.vpos < matrix->row_count) {
    glyph_row *old = matrix_row(matrix, w->cursor.vpos);
    if (old != row && old->min_pos.charpos <= pt && pt <= old->max_pos.charpos && cursor_row_p(old)) {
      if (cursor >= area_end_g) return false;
      if (earlier_cursor_wins(old, w->cursor.hpos, cursor, pt, string_from_text_prop)) return false;
      bool exact_here = (BUFFERP(cursor->source) && cursor->position == pt) ||
                        (!row->continued && NILP(cursor->source) && cursor->position == 0 &&
                         pt == row->end_pos.pos.charpos - 1);
      if (!exact_here && old->max_pos.charpos - old->min_pos.charpos < row->max_pos.charpos - row->min_pos.charpos)
        return false;
    }
  }

  // Step 7: record it, and the line for the selected window's fast path.
  w->cursor.hpos = int32_t(cursor - area);
  w->cursor.x = x;
  w->cursor.vpos = int32_t(row - matrix->row_array) + dvpos;
  w->cursor.y = row->y + dy;
  if (w == XWINDOW(selected_window)) {
    if (!row->continued && row->continuation_width == 0 && row->x == 0) {
      buffer *b = XBUFFER(w->contents);
      this_line_buffer = w->contents;
      this_line_start_pos = {row->min_pos.charpos + delta, row->min_pos.bytepos + delta_bytes};
      this_line_end_pos = {BUF_Z(b) - (row->max_pos.charpos + delta), BUF_Z_BYTE(b) - (row->max_pos.bytepos + delta_bytes)};
      this_line_y = w->cursor.y;
      this_line_pixel_height = row->height;
      this_line_vpos = w->cursor.vpos;
      this_line_start_x = 0;
    } else {
      this_line_start_pos.charpos = 0;
    }
  }
  return true;
}

glyph_row *row_containing_pos(window *w, ptrdiff_t charpos, glyph_row *start, glyph_row *end, int dy) {
  buffer *b = XBUFFER(w->contents);
  int64_t mindif = (b == current_buffer ? ZV : BUF_ZV(b)) + 1;
  int last_y = window_text_bottom_y(w) - dy;
  glyph_row *row = start, *best = nullptr;
  if (row->tab_line) ++row;
  if (row->mode_line) ++row;
  if ((end && row >= end) || !row->enabled) return nullptr;
  for (;; ++row) {
    if ((end && row >= end) || !row->enabled || row->y + row->height > last_y) return nullptr;
    bool inside = charpos >= row->min_pos.charpos && charpos <= row->max_pos.charpos &&
                  (charpos < row->max_pos.charpos || row_for_charpos_p(row, charpos));
    if (inside) {
      // Without reordering the first row showing the position is the one;
      // with it, a continued line may show it on any row: the nearest glyph wins.
      if (NILP(BVAR(b, bidi_display_reordering)) || (!best && !row->continued)) return row;
      const glyph *g = row->areas[area_text], *e = g + row->area_used[area_text];
      for (; g < e; ++g) {
        if (STRINGP(g->source) || g->position <= 0) continue;
        if (g->position == charpos) return row;
        int64_t d = std::llabs(g->position - charpos);
        if (d < mindif) mindif = d, best = row;
      }
    } else if (best && !row->continued) {
      return best;
    }
  }
}

// ---- Stand-in until Window updates on window systems: row scrolling, matrix reuse, exposure and cursors: the frame keeps the type in its parameter and notes the change ----
void set_frame_cursor_types(frame *f, lisp_object arg) {
  (void)arg;
  f->cursor_type_changed = true;
}
// ---- End of stand-in ----

// ---- Stand-in until Window updates on window systems (cursors and exposure): the cursor is recorded where asked but not drawn; borders and dividers are not drawn ----
void display_and_set_cursor(window *w, bool on, int hpos, int vpos, int x, int y) {
  (void)y;
  glyph_matrix *m = w->current_matrix;
  if (!m || vpos < 0 || vpos >= m->row_count || hpos >= m->dim_width) return;
  if (!on && !w->cursor_drawn) return;
  glyph_row *row = matrix_row(m, vpos);
  if (!row->enabled) {
    w->cursor_drawn = false;
    return;
  }
  if (on) {
    w->phys_cursor_ascent = row->ascent;
    w->phys_cursor_height = row->height;
    w->phys_cursor = {x, row->y, hpos, vpos};
  }
  w->cursor_drawn = on;
}
void gui_draw_vertical_border(window *w) { (void)w; }
void gui_draw_right_divider(window *w) { (void)w; }
// ---- End of stand-in ----
