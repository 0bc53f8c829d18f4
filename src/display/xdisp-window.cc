// Laying out a whole window from a start into its desired matrix, with the
// window end it records, and the services that choose or check a start:
// moving it to a display-line start, refusing hidden text, running
// `window-scroll-functions', and measuring the cut-off last line.
#include <cstdlib>

#include "bidi.h"
#include "buffer.h"
#include "dispnew.h"
#include "eval.h"
#include "frame.h"
#include "globals.h"
#include "iterator.h"
#include "keyboard.h"
#include "window.h"
#include "xdisp.h"

// Whether the cursor of W, just laid out from START, sits inside a scroll margin.
static bool cursor_in_scroll_margin_p(window *w, text_pos start) {
  int bottom_margin = window_scroll_margin(w, margin_in_pixels);
  int top_margin = bottom_margin + window_header_line_height(w) + window_tab_line_height(w);
  display_iterator it;
  start_display(&it, w, start);
  int y = w->cursor.y;
  // At BEGV nothing lies above to scroll into view, so the top margin may hold the cursor.
  if (y >= 0 && y < top_margin && start.charpos > BEGV) return true;
  return y >= it.last_visible_y - partial_line_height(&it) - bottom_margin;
}

static void restore_display_working(int old) { display_working_on_window_p = old; }
static void unshelve_walk_cache(void *snapshot) { bidi_unshelve_cache(snapshot, false); }

void record_window_walk(window *w) {
  record_unwind_protect(set_buffer_if_live, Fcurrent_buffer());
  if (XBUFFER(w->contents) != current_buffer) set_buffer_internal_1(XBUFFER(w->contents));
  record_unwind_protect_int(restore_display_working, display_working_on_window_p);
  display_working_on_window_p = true;
  record_unwind_protect_ptr(unshelve_walk_cache, bidi_shelve_cache());
}

int try_window(lisp_object window, text_pos pos, int flags) {
  struct window *w = XWINDOW(window);
  frame *f = XFRAME(w->frame);
  int old_cursor_vpos = w->cursor.vpos;
  set_marker_both(w->start_marker, w->contents, pos.charpos, pos.bytepos);
  w->cursor.vpos = -1;
  overlay_arrow_seen = false;

  display_iterator it;
  start_display(&it, w, pos);
  if (it.glyph_row) it.glyph_row->reversed = false;
  glyph_row *last_text_row = nullptr;
  while (it.current_y < it.last_visible_y) {
    int rows_scale = w->rows_scale, cols_scale = w->cols_scale;
    if (display_line(&it, old_cursor_vpos)) last_text_row = it.glyph_row - 1;
    // The matrices must grow first, unless the caller copes with a font
    // change that left the scales alone.
    if (f->fonts_changed && !((flags & 2) && rows_scale == w->rows_scale && cols_scale == w->cols_scale)) return 0;
  }
  int64_t end_charpos = it.current.pos.charpos;

  if ((flags & 1) && w->vscroll == 0 && !w->is_mini_window && cursor_in_scroll_margin_p(w, pos)) {
    w->cursor.vpos = -1;
    clear_glyph_matrix(w->desired_matrix);
    return -1;
  }

  // The previous display reached the end of the text; now it does not, so
  // the position the mode line shows changed.
  if (w->window_end_pos <= 0 && Z != end_charpos) w->mode_line_stale = true;

  if (last_text_row) {
    adjust_window_ends(w, last_text_row, false);
  } else {
    w->window_end_pos = Z - ZV;
    w->window_end_bytepos = Z_BYTE - ZV_BYTE;
    w->window_end_vpos = 0;
  }
  // Valid only once the update has put this layout on the screen.
  w->window_end_valid = false;
  return 1;
}

int partial_line_height(display_iterator *it_origin) {
  // Moving to ZV could walk one enormous truncated line.
  if (XBUFFER(it_origin->window->contents)->long_line_optimizations && it_origin->line_wrap == wrap_truncate)
    return 0;
  display_iterator it;
  void *snapshot = save_it(&it, it_origin);
  move_it_to(&it, ZV, -1, it.last_visible_y, -1, move_op_pos | move_op_y);
  int height = 0;
  if (it.kind == element_eob) {
    int visible = it.last_visible_y - it.current_y;
    if (visible < it.ascent + it.descent) height = visible;
  } else {
    int last_y = it.current_y;
    move_it_by_lines(&it, 1);
    if (it.current_y > it.last_visible_y) height = it.last_visible_y - last_y;
  }
  bidi_unshelve_cache(snapshot, false);
  return height;
}

bool compute_window_start_on_continuation_line(window *w) {
  text_pos start = {marker_position(w->start_marker), marker_byte_position(w->start_marker)};
  if (start.charpos > ZV) start = {ZV, ZV_BYTE};
  if (start.charpos <= BEGV || FETCH_BYTE(start.bytepos - 1) == '\n') return false;

  int first_vpos = int(window_wants_tab_line(w)) + int(window_wants_header_line(w));
  glyph_matrix *m = w->desired_matrix;
  glyph_row *row = m && m->row_array && first_vpos < m->row_count ? matrix_row(m, first_vpos) : nullptr;
  display_iterator it;
  init_iterator(&it, w, start.charpos, start.bytepos, row, DEFAULT_FACE_ID);
  reseat_at_previous_visible_line_start(&it);
  text_pos line_start = it.current.pos;
  // Too far into a long line to search it screen line by screen line.
  if (line_start.charpos > PT || start.charpos - line_start.charpos >= int64_t(w->total_lines) * w->total_cols)
    return false;

  int64_t min_distance = 10000000;
  text_pos nearest = line_start, last_before_point = line_start;
  for (;;) {
    int64_t distance = std::llabs(it.current.pos.charpos - start.charpos);
    if (distance >= min_distance) break;  // moving away from the old start again
    min_distance = distance;
    nearest = it.current.pos;
    if (nearest.charpos <= PT) last_before_point = nearest;
    if (it.line_wrap == wrap_word) {
      int op = move_op_pos | move_op_x | move_op_y;
      move_it_to(&it, ZV, it.last_visible_x, it.current_y, -1, op);
      move_it_to(&it, ZV, 0, it.current_y + it.max_ascent + it.max_descent, -1, op);
    } else {
      move_it_by_lines(&it, 1);
    }
  }
  if (nearest.charpos > PT) nearest = last_before_point;
  set_marker_both(w->start_marker, w->contents, nearest.charpos, nearest.bytepos);
  return true;
}

bool window_start_acceptable_p(lisp_object window, ptrdiff_t startp) {
  if (!make_window_start_visible) return true;
  struct window *w = XWINDOW(window);
  buffer *b = XBUFFER(w->contents);
  lisp_object pos = make_fixnum(startp);
  lisp_object invisible = Fget_char_property(pos, Qinvisible, window);
  lisp_object spec = BVAR(b, invisibility_spec);
  if (EQ(spec, Qt) ? !NILP(invisible) : invisible_prop(invisible, spec) != 0) return false;
  lisp_object display = Fget_char_property(pos, Qdisplay, window);
  if (NILP(display)) return true;
  text_pos where = {startp, buf_charpos_to_bytepos(b, startp)};
  return handle_display_spec(nullptr, display, Qnil, Qnil, &where, startp, FRAME_WINDOW_P(XFRAME(w->frame))) <= 0;
}

text_pos run_window_scroll_functions(lisp_object window, text_pos startp) {
  struct window *w = XWINDOW(window);
  set_marker_both(w->start_marker, w->contents, startp.charpos, startp.bytepos);
  if (NILP(Vwindow_scroll_functions)) return startp;
  safe_run_hooks_2(Qwindow_scroll_functions, window, make_fixnum(startp.charpos));
  // A hook may have moved the start, or left another buffer current.
  startp = {marker_position(w->start_marker), marker_byte_position(w->start_marker)};
  if (current_buffer != XBUFFER(w->contents)) set_buffer_internal_1(XBUFFER(w->contents));
  return startp;
}
