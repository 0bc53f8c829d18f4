// Redisplay of a window after an edit that left its start alone: the rows
// above the first change are kept, the changed lines are laid out, and the
// rows below the last change are moved (on the screen by one scroll, in the
// current matrix by rotation) to where they now belong.
#include <algorithm>
#include <cstdlib>

#include "buffer.h"
#include "dispnew.h"
#include "eval.h"
#include "frame.h"
#include "globals.h"
#include "iterator.h"
#include "lread.h"
#include "term.h"
#include "terminal.h"
#include "window.h"
#include "xdisp.h"

static int row_bottom(const glyph_row *row) { return row->y + row->height; }
static int64_t row_start(const glyph_row *row) { return row->start_pos.pos.charpos; }
static int64_t row_end(const glyph_row *row) { return row->end_pos.pos.charpos; }

// The index of the first text row of M (after a tab line and a header line).
static int first_text_index(glyph_matrix *m) { return int(m->has_tab_line) + int(m->has_header_line); }
// One past the last text row of W's matrix M.
static int bottom_text_index(window *w, glyph_matrix *m) {
  return m->row_count - (window_wants_mode_line(w) ? 1 : 0);
}

// The last current row at the top that no change reached, or null.
static glyph_row *find_last_unchanged_at_beg_row(window *w) {
  glyph_matrix *m = w->current_matrix;
  int64_t first_changed = 1 + current_buffer->text->beg_unchanged;
  int yb = window_text_bottom_y(w);
  glyph_row *found = nullptr;
  for (int i = first_text_index(m); i < bottom_text_index(w, m); i++) {
    glyph_row *row = matrix_row(m, i);
    if (!row->enabled || !row->shows_text || row_start(row) >= first_changed) break;
    // A row ending right at the change may still grow into the next line.
    if (row_end(row) <= first_changed && !row->ends_at_end_of_text &&
        !(row_end(row) == first_changed && (row->continued || row->exact_width)) && row_end(row) <= ZV)
      found = row;
    if (row_bottom(row) >= yb) break;
  }
  return found;
}

// Whether the terminal and buffer settings let the changed rows alone be redone.
static bool changed_region_applicable_p(window *w) {
  frame *f = XFRAME(w->frame);
  buffer *b = current_buffer;
  if (w->is_mini_window || windows_or_buffers_changed || f->cursor_type_changed) return false;
  if (w->last_overlay_modified != b->text->overlay_modiff || b->clip_changed || b->prevent_redisplay_optimizations)
    return false;
  if (!FRAME_WINDOW_P(f)) {
    tty *t = frame_tty(f);
    if (!t || !t->can_ins_del_lines || w->total_cols != XWINDOW(f->root_window)->total_cols) return false;
  }
  if (PT < marker_position(w->start_marker) || w->last_modified == 0 || w->hscroll != 0 || !w->window_end_valid)
    return false;
  if (!NILP(Vshow_trailing_whitespace) || overlay_arrows_changed_p(false)) return false;
  if (!NILP(BVAR(b, word_wrap))) return false;
  if (!NILP(BVAR(b, bidi_display_reordering)) && NILP(BVAR(b, bidi_paragraph_direction))) return false;
  if (!NILP(BVAR(b, line_spacing))) return false;
  if (EQ(Vdisplay_line_numbers, Qrelative) || EQ(Vdisplay_line_numbers, Qvisual)) return false;
  if (!NILP(Vdisplay_line_numbers) &&
      NILP(call3(intern("internal-lisp-face-equal-p"), Qline_number, Qline_number_current_line, w->frame)))
    return false;
  return !composition_break_at_point;
}

// Keep the unchanged lengths within what the gap proves unchanged.
static void clip_unchanged_lengths() {
  buffer_text *t = current_buffer->text;
  if (t->modiff <= t->save_modiff && t->beg_unchanged + t->end_unchanged <= Z_BYTE) return;
  if (GPT - 1 < t->beg_unchanged) t->beg_unchanged = GPT - 1;
  if (Z - GPT < t->end_unchanged) t->end_unchanged = Z - GPT;
}

// Put the cursor on the current row showing point from FROM (to END, null: all).
static bool cursor_from_current(window *w, int64_t pos, glyph_row *from, glyph_row *end, ptrdiff_t delta,
                                ptrdiff_t delta_bytes, int dy, int dvpos) {
  glyph_row *row = row_containing_pos(w, pos, from, end, dy);
  return row && set_cursor_from_row(w, row, w->current_matrix, delta, delta_bytes, dy, dvpos);
}

// Results 1 and 2: only positions shift, or everything changed lies below the window.
static int try_shortcuts(window *w, text_pos start, glyph_row *r, glyph_row *r0) {
  int64_t first_changed = 1 + current_buffer->text->beg_unchanged, last_changed = Z - current_buffer->text->end_unchanged;
  bool partly_visible_end = row_bottom(r) > window_text_bottom_y(w);
  if (r->shows_text && ((last_changed < start.charpos && start.charpos == BEGV) ||
                        (last_changed < start.charpos - 1 && FETCH_BYTE(start.bytepos - 1) == '\n'))) {
    int64_t delta = Z - (row_end(r) + w->window_end_pos);
    int64_t delta_bytes = Z_BYTE - (r->end_pos.pos.bytepos + w->window_end_bytepos);
    if (PT >= row_end(r) + delta) return 0;
    if (start.charpos == row_start(r0) + delta && start.bytepos == r0->start_pos.pos.bytepos + delta_bytes &&
        !(PT >= row_start(r) + delta && partly_visible_end)) {
      glyph_matrix *m = w->current_matrix;
      if (delta || delta_bytes)
        increment_matrix_positions(m, int(r0 - m->row_array), bottom_text_index(w, m), delta, delta_bytes);
      cursor_from_current(w, PT, r0, nullptr, 0, 0, 0, 0);
      return 1;
    }
  }
  if (first_changed >= row_end(r) && (w->current_matrix->shown_zv > row_end(r) || first_changed == last_changed)) {
    if (PT >= row_end(r)) return 0;
    if (start.charpos == row_start(r0) && start.bytepos == r0->start_pos.pos.bytepos &&
        !(PT >= row_start(r) && partly_visible_end)) {
      w->window_end_pos = Z - row_end(r);
      w->window_end_bytepos = Z_BYTE - r->end_pos.pos.bytepos;
      cursor_from_current(w, PT, r0, nullptr, 0, 0, 0, 0);
      return 2;
    }
  }
  return -2;  // go on with the general case
}

// The first current row at the bottom that the change left as it was, with
// the stop position where layout meets it; delta as the buffer changed.
// *AT_EDGE, when given, receives a row just above it that starts exactly
// where the change ends (null when none qualifies): such a row is unchanged
// too when its line still starts there, which only the layout can tell.
static glyph_row *find_first_unchanged_at_end_row(window *w, glyph_row *r, int64_t *delta, int64_t *delta_bytes,
                                                   int64_t *stop, glyph_row **at_edge = nullptr) {
  glyph_matrix *m = w->current_matrix;
  if (at_edge) *at_edge = nullptr;
  if (w->window_end_pos >= current_buffer->text->end_unchanged || !r->shows_text) return nullptr;
  *delta = Z - (row_end(r) + w->window_end_pos);
  *delta_bytes = Z_BYTE - (r->end_pos.pos.bytepos + w->window_end_bytepos);
  int64_t last_unchanged = Z - current_buffer->text->end_unchanged + 1 - *delta;
  glyph_row *first = matrix_row(m, first_text_index(m)), *found = nullptr;
  glyph_row *row = r;
  for (; row > first && row->enabled && row->shows_text && row_start(row) >= last_unchanged; row--) found = row;
  int last_visible_y = window_text_bottom_y(w);
  if (at_edge && row > first && row->enabled && row->shows_text && row_start(row) == last_unchanged - 1 &&
      row->continuation_width == 0 && row_bottom(row) < last_visible_y) {
    // The character before it is now the one before the change: a line
    // still starts there only after a newline.
    int64_t pos = row_start(row) + *delta;
    if (pos == BEGV || (pos > BEGV && FETCH_BYTE(row->start_pos.pos.bytepos + *delta_bytes - 1) == '\n'))
      *at_edge = row;
  }
  if (!found) return nullptr;
  while (found->continuation_width > 0 && found->shows_text && row_bottom(found) < last_visible_y &&
         found + 1 < matrix_row(m, bottom_text_index(w, m)))
    found++;
  if (!found->shows_text || row_bottom(found) >= last_visible_y) return nullptr;
  *stop = row_start(found) + *delta;
  return found;
}

// Whether layout at IT starts a new line where current row ROW, shifted by
// DELTA, starts: then ROW is what layout would make there.
static bool layout_meets_row(const display_iterator &it, const glyph_row *row, int64_t delta) {
  const display_pos &p = row->start_pos;
  return it.current.pos.charpos == row_start(row) + delta && it.continuation_lines_width == 0 &&
         it.current.overlay_string_index == p.overlay_string_index &&
         it.current.string_pos.charpos == p.string_pos.charpos &&
         it.current.display_vector_index == p.display_vector_index;
}

// Move the screen lines below the change by DVPOS rows (DY pixels) with one scroll.
static void scroll_unchanged_rows(window *w, int u_index, int dvpos, int dy, run *rn) {
  frame *f = XFRAME(w->frame);
  update_begin(f);
  if (FRAME_WINDOW_P(f)) {
    gui_scroll_window_run(w, rn);
  } else {
    int from = w->top_line + u_index;
    int end = w->top_line + int(window_wants_tab_line(w)) + int(window_wants_header_line(w)) +
              (w->total_lines - int(window_wants_mode_line(w)) - int(window_wants_tab_line(w)) -
               int(window_wants_header_line(w)));
    tty *t = frame_tty(f);
    // Two line operations over the whole screen may cost less than setting
    // a region and giving it back, and they keep the cursor known.
    bool region = t->can_scroll_region && !tty_line_pair_cheaper(f, from, end, dvpos);
    if (region || !t->can_scroll_region) set_terminal_window(f, end);
    if (dvpos > 0) {
      if (!region) ins_del_lines(f, end - dvpos, -dvpos);
      ins_del_lines(f, from, dvpos);
    } else {
      ins_del_lines(f, from + dvpos, dvpos);
      if (!region) ins_del_lines(f, end + dvpos, -dvpos);
    }
    if (region || !t->can_scroll_region) set_terminal_window(f, 0);
  }
  update_end(f);
  (void)dy;
}

// The current matrix after the scroll: rows U..BOTTOM moved by DVPOS rows and
// DY pixels; SCROLLED: the screen's lines were moved, opening lines.
static void shift_current_rows(window *w, int u, int dvpos, int dy, int64_t delta, int64_t delta_bytes,
                               bool scrolled) {
  glyph_matrix *m = w->current_matrix;
  frame *f = XFRAME(w->frame);
  int bottom = bottom_text_index(w, m);
  if (dvpos < 0) {
    rotate_matrix(m, u + dvpos, bottom, dvpos);
    clear_glyph_matrix_rows(m, bottom + dvpos, bottom);
  } else if (dvpos > 0) {
    rotate_matrix(m, u, bottom, dvpos);
    clear_glyph_matrix_rows(m, u, u + dvpos);
  }
  if (!FRAME_WINDOW_P(f) && dvpos) {
    // The frame rows under the window share the window rows' glyphs: move them alike.
    glyph_matrix *fm = f->current_matrix;
    int top = w->top_line;
    if (dvpos < 0)
      rotate_matrix(fm, top + u + dvpos, top + bottom, dvpos);
    else
      rotate_matrix(fm, top + u, top + bottom, dvpos);
    for (int i = 0; i < bottom; i++) {
      glyph_row *wr = matrix_row(m, i), *fr = matrix_row(fm, top + i);
      if (!wr->enabled) fr->enabled = false;
    }
    if (scrolled) {
      int opened = dvpos < 0 ? top + bottom + dvpos : top + u;
      note_opened_lines(f, opened, opened + std::abs(dvpos));
    }
  }
  if (delta || delta_bytes) increment_matrix_positions(m, u + dvpos, bottom, delta, delta_bytes);
  if (dy) shift_glyph_matrix(w, m, u + dvpos, bottom, dy);
}

// Lay out the rows uncovered at the bottom after rows moved up.
static glyph_row *fill_uncovered_rows(window *w, int dvpos, int dy) {
  frame *f = XFRAME(w->frame);
  glyph_matrix *m = w->current_matrix;
  int e = w->window_end_vpos + dvpos;
  if (e < 0) e = 0;
  glyph_row *row = matrix_row(m, e);
  display_iterator it;
  int last_visible_y = window_text_bottom_y(w);
  if (row_bottom(row) - dy >= last_visible_y) {
    if (!init_to_row_start(&it, w, row)) return nullptr;
    it.vpos = e;
    it.current_y = row->y;
  } else {
    if (!init_to_row_end(&it, w, row)) return nullptr;
    it.vpos = e + 1;
    it.current_y = row_bottom(row);
    row = matrix_row(m, e + 1);
  }
  it.continuation_lines_width = row->continuation_width;
  it.current_x = it.wrap_prefix_width = it.hpos = 0;
  it.glyph_row = matrix_row(w->desired_matrix, it.vpos);
  glyph_row *last = nullptr;
  while (it.current_y < it.last_visible_y && !f->fonts_changed) {
    matrix_row(m, it.vpos)->enabled = false;
    if (display_line(&it, w->cursor.vpos)) last = it.glyph_row - 1;
  }
  return last;
}

int try_window_changed_region(window *w) {
  frame *f = XFRAME(w->frame);
  if (!changed_region_applicable_p(w)) return 0;
  clip_unchanged_lengths();
  glyph_matrix *cm = w->current_matrix, *dm = w->desired_matrix;
  text_pos start = {marker_position(w->start_marker), marker_byte_position(w->start_marker)};
  glyph_row *r = matrix_row(cm, w->window_end_vpos), *r0 = matrix_row(cm, first_text_index(cm));
  int rc = try_shortcuts(w, start, r, r0);
  if (rc != -2) return rc;

  int64_t first_changed = 1 + current_buffer->text->beg_unchanged, last_changed = Z - current_buffer->text->end_unchanged;
  if ((first_changed <= start.charpos && start.charpos <= last_changed) || start.charpos != row_start(r0) ||
      start.bytepos != r0->start_pos.pos.bytepos || row_start(r) == row_end(r))
    return 0;

  display_iterator it;
  text_pos start_pos;
  glyph_row *beg_row = find_last_unchanged_at_beg_row(w);
  if (beg_row) {
    while ((beg_row->ends_mid_char || beg_row->newline_from_string) && beg_row > cm->row_array) beg_row--;
    if (beg_row->ends_mid_char || !init_to_row_end(&it, w, beg_row)) return 0;
    if (it.stack_depth > 1 && it.source == source_image && it.image_id == -1) return 0;
    start_pos = it.current.pos;
    it.vpos = int(beg_row - cm->row_array) + 1;
    it.glyph_row = matrix_row(dm, it.vpos);
    it.current_y = row_bottom(beg_row);
  } else {
    start_display(&it, w, start);
    it.vpos = it.first_vpos;
    start_pos = it.current.pos;
  }
  if (!w->window_end_valid) return 0;

  int64_t delta = 0, delta_bytes = 0, stop = 0;
  // On a text terminal every byte of a rewritten row counts; a window
  // system keeps the rule of moving rows from the one after the edge.
  glyph_row *at_edge = nullptr;
  glyph_row *end_row = find_first_unchanged_at_end_row(w, r, &delta, &delta_bytes, &stop,
                                                       FRAME_WINDOW_P(f) ? nullptr : &at_edge);
  if (!end_row && !beg_row && !at_edge) return 0;

  // The changed lines.
  w->cursor.vpos = -1;
  overlay_arrow_seen = false;
  if (it.current_y < it.last_visible_y && it.glyph_row) it.glyph_row->reversed = false;
  glyph_row *last_text_row = nullptr;
  auto lay_out_to = [&](glyph_row *until, int64_t until_pos) {
    while (it.current_y < it.last_visible_y && !f->fonts_changed && (!until || it.current.pos.charpos < until_pos))
      if (display_line(&it, -1)) last_text_row = it.glyph_row - 1;
  };
  // A row starting right at the change's end saves moving the rows from the
  // one after it and rewriting it; it is taken only where layout meets it.
  if (at_edge) {
    lay_out_to(at_edge, row_start(at_edge) + delta);
    if (!f->fonts_changed && it.current_y < it.last_visible_y && layout_meets_row(it, at_edge, delta))
      end_row = at_edge, stop = row_start(at_edge) + delta;
    else if (!end_row && !beg_row && !f->fonts_changed) {
      // Nothing kept at either end: a layout of the whole window is not this strategy's.
      clear_glyph_matrix(dm);
      return -1;
    }
  }
  if (!at_edge || end_row != at_edge) lay_out_to(end_row, stop);
  if (f->fonts_changed) return -1;
  if (!w->window_end_valid) {
    clear_glyph_matrix(dm);
    return -1;
  }

  int dvpos = 0, dy = 0;
  run rn = {};
  if (end_row && it.current_y < it.last_visible_y) {
    dvpos = it.vpos - int(end_row - cm->row_array);
    dy = it.current_y - end_row->y;
    rn.current_y = end_row->y;
    rn.desired_y = end_row->y + dy;
    rn.height = it.last_visible_y - std::max(rn.current_y, rn.desired_y);
    rn.current_vpos = int(end_row - cm->row_array);
    rn.desired_vpos = rn.current_vpos + dvpos;
    rn.nrows = rn.height > 0 ? (bottom_text_index(w, cm) - std::max(rn.current_vpos, rn.desired_vpos)) : 0;
  } else {
    delta = delta_bytes = 0;
    end_row = nullptr;
  }

  // The cursor: in the kept rows above, or in the moved rows below.
  if (w->cursor.vpos < 0) {
    if (PT < start_pos.charpos && beg_row)
      cursor_from_current(w, PT, r0, beg_row + 1, 0, 0, 0, 0);
    else if (end_row)
      cursor_from_current(w, PT - delta, end_row, nullptr, delta, delta_bytes, dy, dvpos);
    if (w->cursor.vpos < 0) {
      clear_glyph_matrix(dm);
      return -1;
    }
  }

  // The scroll margins must still hold the cursor.
  int top = window_scroll_margin(w, margin_in_pixels) + current_line_height(w, line_header) * window_wants_header_line(w) +
            current_line_height(w, line_tab) * window_wants_tab_line(w);
  int k = cursor_row_fully_visible_p(w, false, true, true)
              ? 1
              : matrix_row(dm, w->cursor.vpos)->height + window_scroll_margin(w, margin_in_pixels);
  if ((w->cursor.y < top && start.charpos > BEGV) || w->cursor.y + k > it.last_visible_y) {
    w->cursor.vpos = -1;
    clear_glyph_matrix(dm);
    return -1;
  }

  bool scrolled = dy && rn.height;
  if (scrolled) scroll_unchanged_rows(w, int(end_row - cm->row_array), dvpos, dy, &rn);
  glyph_row *last_text_row_at_end = nullptr;
  if (end_row) {
    int u = int(end_row - cm->row_array);
    shift_current_rows(w, u, dvpos, dy, delta, delta_bytes, scrolled);
    end_row = matrix_row(cm, u + dvpos);
    if (end_row->y >= it.last_visible_y || !end_row->shows_text) end_row = nullptr;
  }
  if (dy < 0) last_text_row_at_end = fill_uncovered_rows(w, dvpos, dy);

  // The window end.
  if (end_row && !last_text_row_at_end) {
    glyph_row *last = nullptr;
    for (glyph_row *row = end_row; row < matrix_row(cm, bottom_text_index(w, cm)) && row->enabled && row->shows_text;
         row++) {
      last = row;
      if (row_bottom(row) >= it.last_visible_y) break;
    }
    adjust_window_ends(w, last, true);
  } else if (last_text_row_at_end) {
    adjust_window_ends(w, last_text_row_at_end, false);
  } else if (last_text_row) {
    adjust_window_ends(w, last_text_row, false);
  } else {
    for (int i = std::min(w->window_end_vpos, bottom_text_index(w, cm) - 1); i >= 0; i--) {
      glyph_row *d = matrix_row(dm, i), *c = matrix_row(cm, i);
      glyph_row *row = d->enabled ? d : c;
      if (row->enabled && row->shows_text) {
        w->window_end_vpos = i;
        w->window_end_pos = Z - row_end(row);
        w->window_end_bytepos = Z_BYTE - row->end_pos.pos.bytepos;
        break;
      }
    }
  }
  w->window_end_valid = false;
  dm->no_row_scrolling = true;
  return 3;
}
