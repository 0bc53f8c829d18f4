// Cursor placement in glyph rows: which glyph of a laid-out row shows point
// (rows may be reordered, hold strings without buffer positions, or skip
// characters that produce no glyph), whether a row may take the cursor for a
// position at its end, and which row of a matrix shows a buffer position.
// Then the cursor on window-system screens: which shape each window shows,
// the record of the cursor on the screen, and drawing and erasing it.
#include <algorithm>
#include <cstdlib>

#include "buffer.h"
#include "dispnew.h"
#include "eval.h"
#include "fns.h"
#include "frame.h"
#include "fringe.h"
#include "globals.h"
#include "image.h"
#include "minibuf.h"
#include "terminal.h"
#include "window.h"
#include "xdisp.h"
#include "xterm-display.h"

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

// --- The cursor on window-system screens ---------------------------------------------------

text_cursor_kind get_specified_cursor_type(lisp_object arg, int *width) {
  if (NILP(arg)) return no_cursor;
  if (EQ(arg, Qbox)) return filled_box_cursor;
  if (EQ(arg, Qhollow)) return hollow_box_cursor;
  if (EQ(arg, Qbar)) {
    *width = 2;
    return bar_cursor;
  }
  if (EQ(arg, Qhbar)) {
    *width = 2;
    return hbar_cursor;
  }
  if (CONSP(arg) && FIXNUMP(XCDR(arg)) && XFIXNUM(XCDR(arg)) >= 0 && XFIXNUM(XCDR(arg)) <= INT32_MAX) {
    *width = int(XFIXNUM(XCDR(arg)));
    lisp_object kind = XCAR(arg);
    if (EQ(kind, Qbox)) return filled_box_cursor;  // the width is then an image-size threshold
    if (EQ(kind, Qbar)) return bar_cursor;
    if (EQ(kind, Qhbar)) return hbar_cursor;
  }
  return hollow_box_cursor;
}

namespace {

// The entry of `blink-cursor-alist' for VALUE: a malformed alist finds
// nothing rather than signalling in the middle of drawing.
lisp_object blink_entry(lisp_object value) {
  lisp_object tail = Vblink_cursor_alist;
  for (int n = 0; CONSP(tail) && n < 10000; tail = XCDR(tail), n++)
    if (CONSP(XCAR(tail)) && equal_no_quit(XCAR(XCAR(tail)), value)) return XCAR(tail);
  return Qnil;
}

x_display_info *x_display_of(const frame *f) {
  terminal *t = f->terminal_;
  return t && t->type == terminal_x_window ? static_cast<x_display_info *>(t->display_info) : nullptr;
}

// Whether F is the frame its display shows as having the focus; without a
// display record the selected frame has it.
bool frame_highlighted_p(frame *f) {
  if (x_display_info *d = x_display_of(f)) return d->highlight_frame == f;
  return FRAMEP(selected_frame) && XFRAME(selected_frame) == f;
}

// Whether an image glyph turns a filled box hollow: an image spec without
// a mask, or one larger than the (box . SIZE) threshold.
bool image_wants_hollow_box(frame *f, const glyph *g, lisp_object buffer_type, int width) {
  image_cache *c = f->image_cache_;
  if (!c || g->code.img_id < 0 || g->code.img_id >= c->used) return false;
  image *img = c->images[g->code.img_id];
  if (!img || !CONSP(img->spec) || !EQ(XCAR(img->spec), Qimage)) return false;
  if (!img->mask) return true;
  return CONSP(buffer_type) && img->width > std::max(width, int(f->column_width)) &&
         img->height > std::max(width, int(f->line_height));
}

// The cursor W shows on G (may be null): its type, *WIDTH and whether it is
// the active cursor (*ACTIVE).
text_cursor_kind window_cursor_type(window *w, glyph *g, int *width, bool *active) {
  frame *f = XFRAME(w->frame);
  buffer *b = XBUFFER(w->contents);
  lisp_object buffer_type = BVAR(b, cursor_type);
  lisp_object window = make_lisp_window(w);
  text_cursor_kind type;
  *active = true;
  bool not_selected = false;

  lisp_object mini = f->minibuffer_window;
  if (cursor_in_echo_area && WINDOWP(mini) && XFRAME(XWINDOW(mini)->frame) == f && EQ(mini, echo_area_window)) {
    if (EQ(window, mini)) {
      if (!EQ(w->cursor_type, Qt)) return get_specified_cursor_type(w->cursor_type, width);
      if (EQ(buffer_type, Qt) || NILP(buffer_type)) {
        *width = f->cursor_width;
        return text_cursor_kind(f->desired_cursor);
      }
      return get_specified_cursor_type(buffer_type, width);
    }
    *active = false;
    not_selected = true;
  } else if (!EQ(window, f->selected_window) || !frame_highlighted_p(f)) {
    *active = false;
    if (w->is_mini_window && (minibuf_level == 0 || is_minibuffer(0, w->contents))) return no_cursor;
    not_selected = true;
  }

  if (EQ(w->cursor_type, Qt)) {
    if (NILP(buffer_type)) return no_cursor;
    if (EQ(buffer_type, Qt)) {
      type = text_cursor_kind(f->desired_cursor);
      *width = f->cursor_width;
    } else {
      type = get_specified_cursor_type(buffer_type, width);
    }
  } else {
    type = get_specified_cursor_type(w->cursor_type, width);
  }

  if (not_selected) {
    lisp_object alt = BVAR(b, cursor_in_non_selected_windows);
    if (!EQ(alt, Qt)) return get_specified_cursor_type(alt, width);
    if (type == filled_box_cursor) return hollow_box_cursor;
    if (type == bar_cursor && *width > 1) --*width;
    return type;
  }

  if (w->cursor_blinked_off) {
    lisp_object entry = blink_entry(buffer_type);
    if (!NILP(entry)) return get_specified_cursor_type(XCDR(entry), width);
    if (f->blink_off_cursor == default_cursor) return no_cursor;
    *width = f->blink_off_cursor_width;
    return text_cursor_kind(f->blink_off_cursor);
  }

  if (g && g->kind == image_glyph) {
    if (type != filled_box_cursor && type != no_cursor) return hollow_box_cursor;
    if (type == filled_box_cursor && image_wants_hollow_box(f, g, buffer_type, *width)) return hollow_box_cursor;
  }
  return type;
}

// HPOS inside ROW, or -1 when the cursor lies outside the row's glyphs
// (before a reversed row, past the end of a left-to-right one).
int cursor_hpos_in_row(const glyph_row *row, int hpos) {
  int used = row->area_used[area_text];
  if (row->reversed) {
    if (hpos < 0) return -1;
    return hpos >= used ? used - 1 : hpos;
  }
  if (hpos >= used) return -1;
  return hpos < 0 ? 0 : hpos;
}

}  // namespace

// Visible, or an X window the server did not last report as fully
// covered: a window manager may show a frame that it calls hidden.
bool frame_shown_p(const frame *f) {
  if (FRAME_VISIBLE_P(f)) return true;
  return x_display_of(f) && f->output_data && FRAME_X_OUTPUT(f)->visibility_state != VisibilityFullyObscured;
}

void set_frame_cursor_types(frame *f, lisp_object arg) {
  int width = 1;
  f->desired_cursor = get_specified_cursor_type(arg, &width);
  f->cursor_width = width;
  lisp_object entry = blink_entry(arg);
  if (!NILP(entry)) {
    f->blink_off_cursor = get_specified_cursor_type(XCDR(entry), &width);
    f->blink_off_cursor_width = width;
  } else {
    f->blink_off_cursor = default_cursor;
  }
  f->cursor_type_changed = true;
}

void get_phys_cursor_geometry(window *w, glyph_row *row, glyph *g, int *xp, int *yp, int *heightp) {
  frame *f = XFRAME(w->frame);
  int wd = g->pixel_width, cx = w->phys_cursor.x;
  if (cx < 0) wd += cx, cx = 0;
  if (g->kind == stretch_glyph && !x_stretch_cursor) wd = std::min(int(f->column_width), wd);
  w->phys_cursor_width = wd;

  int cy = w->phys_cursor.y, ascent = row->ascent;
  if (!row->ends_at_end_of_text && g->ascent > row->ascent) {
    cy -= g->ascent - row->ascent;
    ascent = g->ascent;
  }
  int h0 = std::min(int(f->line_height), int(row->visible_height));
  int h = std::min(std::max(h0, ascent + g->descent), int(row->height));
  h0 = std::min(h0, ascent + g->descent);

  int top = (window_wants_tab_line(w) ? current_line_height(w, line_tab) : 0) +
            (window_wants_header_line(w) ? current_line_height(w, line_header) : 0);
  if (cy < top) {
    h = std::max(h - (top - cy) + 1, h0);
    cy = top - 1;
  } else {
    int limit = window_text_bottom_y(w) - h0;
    if (cy > limit) h += cy - limit, cy = limit;
  }
  *xp = window_box_left(w, area_text) + cx;
  *yp = cy + window_frame_top_edge(w);
  *heightp = h;
}

void draw_phys_cursor_glyph(window *w, glyph_row *row, int mode) {
  int hpos = cursor_hpos_in_row(row, w->phys_cursor.hpos);
  if (hpos < 0) return;
  bool on = w->cursor_drawn;
  int x1 = draw_glyphs(w, w->phys_cursor.x, row, area_text, hpos, hpos + 1, mode, 0);
  w->cursor_drawn = on;  // drawing over the cursor marked it off
  if (mode == DRAW_CURSOR) {
    w->phys_cursor_width = x1 - w->phys_cursor.x;
  } else if (mode == draw_normal_text && row->overlapped) {
    w->phys_cursor_width = x1 - w->phys_cursor.x;
    // Neighbours whose ink reaches into this row lost it with the redraw.
    glyph_matrix *m = w->current_matrix;
    if (row > m->row_array) {
      glyph_row *above = row - 1;
      if (above->physical_height - above->physical_ascent > above->height - above->ascent)
        gui_fix_overlapping_area(w, above, area_text, overlaps_erased_cursor);
    }
    if (row->y + row->height < window_text_bottom_y(w) && row + 1 < m->row_array + m->row_count) {
      glyph_row *below = row + 1;
      if (below->physical_ascent > below->ascent)
        gui_fix_overlapping_area(w, below, area_text, overlaps_erased_cursor);
    }
  }
}

void erase_phys_cursor(window *w) {
  frame *f = XFRAME(w->frame);
  glyph_matrix *m = w->current_matrix;
  int vpos = w->phys_cursor.vpos;
  redisplay_interface *rif = frame_rif(f);
  if (w->phys_cursor_type != no_cursor && m && vpos >= 0 && vpos < m->row_count && matrix_row(m, vpos)->enabled) {
    glyph_row *row = matrix_row(m, vpos);
    row->visible_height = std::min(int(row->visible_height), window_text_bottom_y(w) - row->y);
    if (row->visible_height <= 0) goto done;
    if (row->cursor_in_fringe) {
      row->cursor_in_fringe = false;
      draw_fringe_bitmap(w, row, row->reversed);
      goto done;
    }
    int hpos = cursor_hpos_in_row(row, w->phys_cursor.hpos);
    if (hpos < 0) goto done;

    mouse_highlight_info *hl = frame_mouse_highlight(f);
    bool mouse_here = hl && !NILP(hl->window) && coords_in_mouse_face_p(w, hpos, vpos) && hpos >= 0 &&
                      hpos < row->area_used[area_text];
    if (FRAME_WINDOW_P(f) && mouse_here) {
      // The highlight is drawn whole again, the cursor's glyph with it.
      w->cursor_drawn = false;
      w->phys_cursor_type = no_cursor;
      show_mouse_face(hl, draw_mouse_face);
      return;
    }
    if (w->phys_cursor_type == hollow_box_cursor) {
      glyph *g = get_phys_cursor_glyph(w);
      if (!g) goto done;
      int width = g->pixel_width, cx = w->phys_cursor.x;
      if (cx < 0) width += cx, cx = 0;
      width = std::min(width, window_box_width(w, area_text) - cx);
      if (width > 0 && rif && rif->clear_frame_area) {
        int top = std::max({int(row->y), window_tab_line_height(w), window_header_line_height(w)});
        rif->clear_frame_area(f, window_box_left(w, area_text) + cx, top + window_frame_top_edge(w), width,
                              row->visible_height);
      }
    }
    draw_phys_cursor_glyph(w, row, mouse_here ? draw_mouse_face : draw_normal_text);
  }
done:
  w->cursor_drawn = false;
  w->phys_cursor_type = no_cursor;
}

void display_and_set_cursor(window *w, bool on, int hpos, int vpos, int x, int y) {
  frame *f = XFRAME(w->frame);
  glyph_matrix *m = w->current_matrix;
  if (!frame_shown_p(f) || !m || vpos >= m->row_count || hpos >= m->dim_width || vpos < 0) return;
  if (!on && !w->cursor_drawn) return;
  glyph_row *row = matrix_row(m, vpos);
  if (!row->enabled) {
    w->cursor_drawn = false;
    return;
  }
  if (f->garbaged) {
    if (on) w->phys_cursor = {x, row->y, hpos, vpos};
    return;
  }
  glyph *g = hpos >= 0 && hpos < row->area_used[area_text] ? row->areas[area_text] + hpos : nullptr;
  int width = 0;
  bool active;
  text_cursor_kind type = window_cursor_type(w, g, &width, &active);

  if (w->cursor_drawn &&
      (!on || w->phys_cursor.x != x || w->phys_cursor.y != y || hpos < 0 || type != w->phys_cursor_type ||
       ((type == bar_cursor || type == hbar_cursor) && width != w->phys_cursor_width)))
    erase_phys_cursor(w);

  if (on) {
    w->phys_cursor_ascent = row->ascent;
    w->phys_cursor_height = row->height;
    w->phys_cursor = {x, row->y, hpos, vpos};
  }
  redisplay_interface *rif = frame_rif(f);
  if (row->y + row->height > 0 && rif && rif->draw_window_cursor)
    rif->draw_window_cursor(w, row, x, y, type, width, on, active);
}

void update_window_cursor(window *w, bool on) {
  glyph_matrix *m = w->current_matrix;
  if (!m) return;
  int vpos = w->phys_cursor.vpos, hpos = w->phys_cursor.hpos;
  if (vpos >= m->row_count || hpos >= m->dim_width) return;
  if (vpos >= 0) {
    glyph_row *row = matrix_row(m, vpos);
    int used = row->area_used[area_text];
    if (!row->reversed && hpos < 0) hpos = 0;
    if (row->reversed && hpos >= used) hpos = used - 1;
  }
  block_input();
  display_and_set_cursor(w, on, hpos, vpos, w->phys_cursor.x, w->phys_cursor.y);
  unblock_input();
}

void update_cursor_in_window_tree(window *w, bool on) {
  for (; w; w = WINDOWP(w->next_sibling) ? XWINDOW(w->next_sibling) : nullptr) {
    if (WINDOWP(w->contents))
      update_cursor_in_window_tree(XWINDOW(w->contents), on);
    else
      update_window_cursor(w, on);
  }
}

void gui_update_cursor(frame *f, bool on) { update_cursor_in_window_tree(XWINDOW(f->root_window), on); }

void gui_clear_cursor(window *w) {
  if (frame_shown_p(XFRAME(w->frame)) && w->cursor_drawn) update_window_cursor(w, false);
}
