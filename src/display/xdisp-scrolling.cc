// Scrolling a window just enough to bring point back into view, as the
// user's scrolling options allow, the common test of whether the cursor's
// row is shown whole or may stay cut off, and what a scroll by screen
// lines can read off a current matrix that is still good.
#include <algorithm>
#include <climits>

#include "buffer.h"
#include "data.h"
#include "dispnew.h"
#include "eval.h"
#include "floatfns.h"
#include "frame.h"
#include "globals.h"
#include "iterator.h"
#include "rerid.h"
#include "window.h"
#include "xdisp.h"

// The derived line counts never exceed this, so that pixel sums stay in range.
static constexpr intmax_t max_scroll_lines = 1000000;

bool row_partly_visible_p(window *w, const glyph_row *row) {
  if (row->height == row->visible_height) return false;
  return row->y < window_header_line_height(w) + window_tab_line_height(w) ||
         row->y + row->height - row->extra_spacing > window_text_bottom_y(w);
}

bool cursor_row_fully_visible_p(window *w, bool force_p, bool current_matrix_p, bool just_test_user_preference_p) {
  lisp_object window = make_lisp_window(w);
  lisp_object preference = buffer_local_value(Qmake_cursor_line_fully_visible, w->contents);
  // A function that signals yields nil from the safe call: the cut-off line is accepted.
  if (FUNCTIONP(preference)) preference = dsafe_call1(preference, window);
  if (NILP(preference)) return true;
  if (just_test_user_preference_p) return false;
  if (w->cursor.vpos < 0) return true;
  glyph_matrix *m = current_matrix_p ? w->current_matrix : w->desired_matrix;
  glyph_row *row = matrix_row(m, w->cursor.vpos);
  if (!row_partly_visible_p(w, row)) return true;
  // A row shorter than the text area can be brought into view whole.
  if (row->height < window_box_height(w)) return false;
  return !(force_p && !w->is_mini_window && w->vscroll == 0 && w->cursor.vpos != 0);
}

// The text area's height for the aggressive fractions: the window less its
// divider, scroll bar and the mode, header and tab lines it shows.
static int scrolling_text_height(window *w) {
  return w->pixel_height - window_bottom_divider_width(w) - window_scroll_bar_area_height(w) -
         current_line_height(w, line_mode) * window_wants_mode_line(w) -
         current_line_height(w, line_header) * window_wants_header_line(w) -
         current_line_height(w, line_tab) * window_wants_tab_line(w);
}

// How far to scroll for a distance DY to point, with AGGRESSIVE the
// fraction option for this direction; 0 or less: do not scroll.
static int scroll_amount(window *w, int dy, int conservativeness, int scroll_max, bool stepping,
                         lisp_object aggressive, int h, int margin) {
  if (conservativeness > 0) return int(std::min<intmax_t>(std::max(dy, h), intmax_t(h) * conservativeness));
  if (stepping) return scroll_max;
  if (!NUMBERP(aggressive)) return 0;
  double a = extract_float(aggressive);
  int height = scrolling_text_height(w);
  double wanted = a * height;
  int k = wanted >= INT_MAX ? INT_MAX : wanted <= INT_MIN ? INT_MIN : int(wanted);
  if (k == 0 && wanted > 0) k = 1;
  // Point must not land in the opposite margin.
  if (k > height - 2 * margin) k = height - 2 * margin;
  return int(std::clamp<intmax_t>(intmax_t(dy) + k, INT_MIN, INT_MAX));
}

// The y of the bottom of IT's line, leaving IT where it was.
static int bottom_y_of_line_at(display_iterator *it) {
  display_iterator saved;
  void *snapshot = save_it(&saved, it);
  int y = line_bottom_y(it);
  restore_it(it, &saved, snapshot);
  return y;
}

// Point is in a before-string of several screen lines at IT: the lines
// from IT down to where the string gives way to buffer text.
static int string_lines_below(display_iterator *it) {
  int y1 = it->current_y;
  for (;;) {
    int vpos = it->vpos;
    move_result r = move_it_in_display_line_to(it, ZV, -1, move_op_pos);
    if (r != move_newline_or_cr || it->current.pos.charpos != PT || it->source == source_buffer) break;
    move_it_to(it, -1, -1, -1, vpos + 1, move_op_vpos);
    if (it->vpos <= vpos) break;
  }
  return it->current_y - y1;
}

// Move IT from the window start down by AMOUNT pixels, line by line when
// the scroll must be exact.
static void move_start_down(display_iterator *it, int amount, int conservativeness, ptrdiff_t start) {
  if (conservativeness <= 100) {
    move_it_vertically(it, amount);
  } else {
    int start_y = bottom_y_of_line_at(it);
    do {
      move_it_by_lines(it, 1);
    } while (it->current.pos.charpos < ZV && bottom_y_of_line_at(it) - start_y < amount);
  }
  if (it->current.pos.charpos == start) move_it_by_lines(it, 1);
}

int try_scrolling(lisp_object window, bool just_this_one_p, int conservativeness, int step, int temp_scroll_step,
                  bool last_line_misfit) {
  (void)just_this_one_p;
  struct window *w = XWINDOW(window);
  text_pos startp = {marker_position(w->start_marker), marker_byte_position(w->start_marker)};
  int h = default_line_pixel_height(w);
  int margin = window_scroll_margin(w, margin_in_pixels);
  int extra_lines = last_line_misfit ? 1 : 0;
  lisp_object up_aggressive = BVAR(current_buffer, scroll_up_aggressively);
  lisp_object down_aggressive = BVAR(current_buffer, scroll_down_aggressively);
  bool stepping = step > 0 || temp_scroll_step;
  intmax_t max_lines = 0;
  if (conservativeness > 100) {
    conservativeness = 101;
    max_lines = 100;
  } else if (stepping || conservativeness > 0) {
    max_lines = std::min<intmax_t>(max_scroll_lines, std::max({step, conservativeness, temp_scroll_step ? 1 : 0}));
  } else if (NUMBERP(up_aggressive) || NUMBERP(down_aggressive)) {
    max_lines = 10;
  }
  int scroll_max = int(std::min<intmax_t>(INT_MAX / 4, max_lines * h));
  int slack = std::max(scroll_max, 10 * h);
  bool scroll_down_p = false;
  display_iterator it;

  for (;;) {
    int dy = 0;
    if (PT > startp.charpos) {
      start_display(&it, w, startp);
      int margin_y = it.last_visible_y - partial_line_height(&it) - margin - extra_lines * h;
      move_it_to(&it, PT, -1, margin_y - 1, -1, move_op_pos | move_op_y);
      if (PT > it.current.pos.charpos) {
        int y0 = line_bottom_y(&it);
        move_it_to(&it, PT, -1, it.last_visible_y + slack, -1, move_op_pos | move_op_y);
        dy = line_bottom_y(&it) - y0;
        if (dy > scroll_max) return 0;
        if (dy > 0) scroll_down_p = true;
      } else if (PT == it.current.pos.charpos && PT < ZV && it.source == source_string && conservativeness > 100 &&
                 it.current_x == 0) {
        dy = string_lines_below(&it);
        if (dy > scroll_max) return 0;
        if (dy > 0) scroll_down_p = true;
      }
    }

    if (scroll_down_p) {
      int amount = scroll_amount(w, dy, conservativeness, scroll_max, stepping, up_aggressive, h, margin);
      if (amount <= 0) return 0;
      start_display(&it, w, startp);
      move_start_down(&it, amount, conservativeness, startp.charpos);
      startp = it.current.pos;
    } else {
      text_pos margin_pos = startp;
      int offset = 0;
      if (margin > 0) {
        start_display(&it, w, startp);
        int y0 = it.current_y;
        move_it_vertically(&it, margin);
        margin_pos = it.current.pos;
        // Near ZV the margin is short; what is missing counts as distance.
        if (it.current.pos.charpos == ZV && it.current_y - y0 < margin) offset = margin - (it.current_y - y0);
      }
      if (PT < margin_pos.charpos) {
        start_display(&it, w, {PT, PT_BYTE});
        int y0 = it.current_y;
        move_it_to(&it, margin_pos.charpos, 0, std::max({it.last_visible_y, scroll_max, 10 * h}), -1,
                   move_op_pos | move_op_x | move_op_y);
        dy = it.current_y - y0;
        if (dy > scroll_max || it.current.pos.charpos < margin_pos.charpos) return 0;
        dy += offset;
        int amount = scroll_amount(w, dy, conservativeness, scroll_max, stepping, down_aggressive, h, margin);
        if (amount <= 0) return 0;
        start_display(&it, w, startp);
        move_it_vertically_backward(&it, amount);
        startp = it.current.pos;
      }
    }

    startp = run_window_scroll_functions(window, startp);
    if (try_window(window, startp, 0) == 0) return -1;
    if (w->cursor.vpos < 0) {
      clear_glyph_matrix(w->desired_matrix);
      return 0;
    }
    check_line_number_base(w, current_buffer);
    if (!cursor_row_fully_visible_p(w, extra_lines <= 1, false, false) &&
        extra_lines < w->desired_matrix->row_count - 1) {
      // Cut off: try again with the bottom margin one line higher.
      clear_glyph_matrix(w->desired_matrix);
      ++extra_lines;
      continue;
    }
    return 1;
  }
}

// --- Reading a scroll off the current matrix -------------------------------------------------

static bool plain_buffer_start(const display_pos &p) {
  return p.overlay_string_index < 0 && p.string_pos.charpos < 0 && p.display_vector_index < 0;
}

// A row shown whole above BOTTOM, in text, laid out left to right from a buffer position.
static bool whole_text_row(const glyph_row *row, int bottom) {
  return row->enabled && !row->mode_line && !row->reversed && !row->starts_mid_char &&
         row->height == row->visible_height && row->y + row->height <= bottom && plain_buffer_start(row->start_pos);
}

// W's first text row when its current matrix still holds what laying W out
// afresh from its start would give: the checks redisplay makes before it
// trusts the matrix, on a text terminal, for text with no properties,
// overlays or fontification that motion could see or run differently.
static glyph_row *trusted_first_row(window *w) {
  frame *f = XFRAME(w->frame);
  if (noninteractive || FRAME_WINDOW_P(f) || f->garbaged || w->is_mini_window || !BUFFERP(w->contents)) return nullptr;
  buffer *b = XBUFFER(w->contents);
  glyph_matrix *m = w->current_matrix;
  if (b != current_buffer || !m || !w->window_end_valid || windows_or_buffers_changed || b->clip_changed ||
      b->prevent_redisplay_optimizations || window_outdated(w) || w->start_forced)
    return nullptr;
  if (m->shown_buffer != b || m->shown_begv != BEGV || m->shown_zv != ZV || m->win_vscroll != 0 || w->vscroll != 0 ||
      w->hscroll != 0 || m->has_tab_line != window_wants_tab_line(w) ||
      m->has_header_line != window_wants_header_line(w) || m->win_height != window_box_height(w) ||
      m->win_width != window_box_width(w, area_text))
    return nullptr;
  if (b->text->intervals || buffer_has_overlays(b) || overlay_arrow_in_current_buffer_p() ||
      !NILP(Vdisplay_line_numbers) || !NILP(symbol_value_or_nil(Qfontification_functions)))
    return nullptr;
  int first = m->has_tab_line + m->has_header_line;
  if (first >= m->row_count) return nullptr;
  glyph_row *row = matrix_row(m, first);
  if (!whole_text_row(row, window_text_bottom_y(w))) return nullptr;
  if (row->start_pos.pos.charpos != marker_position(w->start_marker) ||
      row->start_pos.pos.bytepos != marker_byte_position(w->start_marker))
    return nullptr;
  return row;
}

bool scroll_start_from_current_matrix(window *w, intptr_t from, int n, text_pos *start) {
  glyph_row *row = trusted_first_row(w);
  if (!row || n < 1 || from != row->start_pos.pos.charpos) return false;
  intptr_t from_byte = row->start_pos.pos.bytepos;
  // From a line start motion and layout begin alike; elsewhere motion counts from the line's start.
  if (from > BEGV && FETCH_BYTE(from_byte - 1) != '\n') return false;
  glyph_matrix *m = w->current_matrix;
  glyph_row *end = m->row_array + m->row_count;
  if (n >= end - row) return false;
  int bottom = window_text_bottom_y(w);
  for (glyph_row *r = row; r < row + n; r++) {
    glyph_row *next = r + 1;
    // Rows that follow on from one another up to a row that shows text past them.
    if (r->ends_at_end_of_text || !whole_text_row(next, bottom) ||
        next->start_pos.pos.charpos != r->end_pos.pos.charpos || next->start_pos.pos.charpos <= r->start_pos.pos.charpos)
      return false;
  }
  glyph_row *target = row + n;
  if (target->start_pos.pos.charpos >= ZV) return false;
  *start = target->start_pos.pos;
  return true;
}

bool point_at_current_matrix_start(window *w) {
  glyph_row *row = trusted_first_row(w);
  return row && PT == row->start_pos.pos.charpos && row->shows_text;
}
