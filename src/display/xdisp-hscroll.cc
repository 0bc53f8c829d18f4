// Automatic horizontal scrolling of windows whose cursor left the visible
// part of a truncated line, and the reports to a terminal's scroll bars of
// which part of the buffer (or of the widest line) a window shows.
#include <climits>
#include <cmath>

#include "bidi.h"
#include "buffer.h"
#include "dispnew.h"
#include "frame.h"
#include "globals.h"
#include "iterator.h"
#include "terminal.h"
#include "window.h"
#include "xdisp.h"

using scroll_bar_hook = void (*)(window *w, int portion, int whole, int position);

static bool message_shown_p() { return !NILP(echo_area_buffer_slot(0)); }

// Reports positions as character counts from the start of the accessible region. The hook still
// runs for a mini-window that is skipped below, with three zeros.
void set_vertical_scroll_bar(window *w) {
  buffer *b = XBUFFER(w->contents);
  int64_t start = 0, end = 0, whole = 0;
  if (!w->is_mini_window || (EQ(make_lisp_window(w), minibuf_window) && !message_shown_p())) {
    whole = BUF_ZV(b) - BUF_BEGV(b);
    start = marker_position(w->start_marker) - BUF_BEGV(b);
    // window_end_pos counts back from the end of the buffer. With Z = 1001, BEGV = 1 and a
    // distance of 400, the end is 600.
    end = BUF_Z(b) - w->window_end_pos - BUF_BEGV(b);
    // Without a valid window end the recorded distance is stale: measure it.
    if (!w->window_end_valid && !b->long_line_optimizations) {
      buffer *old = current_buffer;
      // The iterator and the plain Z below work on the current buffer, so W's buffer must be
      // current until the measurement is done.
      set_buffer_internal_1(b);
      display_iterator it;
      text_pos pos = {marker_position(w->start_marker), marker_byte_position(w->start_marker)};
      start_display(&it, w, pos);
      move_it_to(&it, -1, it.last_visible_x, window_box_height(w), -1, move_op_x | move_op_y);
      // The recorded distance cancels out: Z - old - BEGV, less (Z - charpos) - old, leaves
      // charpos - BEGV, the freshly measured end.
      end -= (Z - it.current.pos.charpos) - w->window_end_pos;
      set_buffer_internal_1(old);
    }
    // Keeps the report consistent when the positions disagree, for example when the start lies
    // outside the accessible region: the portion is not negative and the whole is no smaller than
    // the portion.
    if (end < start) end = start;
    if (whole < end - start) whole = end - start;
  }
  terminal *t = XFRAME(w->frame)->terminal_;
  if (t && t->set_vertical_scroll_bar_hook)
    reinterpret_cast<scroll_bar_hook>(t->set_vertical_scroll_bar_hook)(w, int(end - start), int(whole), int(start));
}

// Same report in pixels, for the widest line among those shown. A mini-window without a bottom
// scroll bar reports zeros.
void set_horizontal_scroll_bar(window *w) {
  int64_t start = 0, portion = 0, whole = 0;
  if (!w->is_mini_window || EQ(w->horizontal_scroll_bar_type, Qbottom)) {
    buffer *old = current_buffer;
    buffer *b = XBUFFER(w->contents);
    if (b != current_buffer) set_buffer_internal_1(b);
    display_iterator it;
    text_pos pos = {marker_position(w->start_marker), marker_byte_position(w->start_marker)};
    start_display(&it, w, pos);
    // Removes the right edge, so that lines are measured at full width instead of being cut at the
    // window.
    it.last_visible_x = INT_MAX;
    whole = move_it_to(&it, -1, INT_MAX, window_box_height(w), -1, move_op_x | move_op_y);
    frame *f = XFRAME(w->frame);
    start = w->hscroll * f->column_width;
    int64_t end = start + window_box_width(w, area_text);
    portion = end - start;
    // A window scrolled past its widest line still has to fit in the whole. With hscroll 50,
    // 8-pixel columns, a 640-pixel text area and a widest line of 700, the end is 1040 and the
    // whole grows to 1040.
    if (whole < end) whole = end;
    // Right-to-left text scrolls from the other end, so the start is mirrored: whole 2000 and end
    // 1040 give 960.
    if (it.bidi_p && it.paragraph_embedding == R2L) start = whole - end;
    if (current_buffer != old) set_buffer_internal_1(old);
  }
  w->hscroll_whole = whole;
  terminal *t = XFRAME(w->frame)->terminal_;
  if (t && t->set_horizontal_scroll_bar_hook)
    reinterpret_cast<scroll_bar_hook>(t->set_horizontal_scroll_bar_hook)(w, int(portion), int(whole), int(start));
}

// `hscroll-step' read once per pass: a fraction of the text width, a number
// of columns, or neither.
struct hscroll_step {
  // At most one of the two is true. When both are false the cursor is centred, or put near the
  // right edge at a line end.
  bool relative, absolute;
  double fraction;
  int columns;
};

static hscroll_step read_hscroll_step() {
  hscroll_step s = {false, false, 0, 0};
  if (FLOATP(Vhscroll_step)) {
    s.fraction = XFLOAT_DATA(Vhscroll_step);
    // A negative or NaN fraction fails this test and so counts as no step.
    s.relative = s.fraction >= 0;
  } else if (FIXNUMP(Vhscroll_step) && XFIXNUM(Vhscroll_step) <= INT_MAX && XFIXNUM(Vhscroll_step) >= INT_MIN) {
    // A step of 0 columns (the default) means no step: the cursor goes to the middle.
    s.columns = XFIXNUM(Vhscroll_step) < 0 ? 0 : int(XFIXNUM(Vhscroll_step));
    s.absolute = s.columns > 0;
  }
  return s;
}

// The row W's cursor is on: from the desired matrix when laid out there, else the current one.
static glyph_row *hscroll_cursor_row(window *w) {
  auto pick = [w](glyph_matrix *m) {
    int text_rows = m->row_count - (window_wants_mode_line(w) ? 1 : 0);
    // A cursor row at or beyond the mode line is replaced by the last text row, keeping the index
    // inside the matrix.
    return w->cursor.vpos < text_rows ? matrix_row(m, w->cursor.vpos) : matrix_row(m, text_rows > 0 ? text_rows - 1 : 0);
  };
  glyph_row *row = pick(w->desired_matrix);
  return row->enabled ? row : pick(w->current_matrix);
}

// Pixels the line-number field takes at the near end of ROW.
static int line_number_offset(window *w, glyph_row *row) {
  if (NILP(Fbuffer_local_value(Qdisplay_line_numbers, w->contents))) return 0;
  int x = 0, n = row->area_used[area_text];
  glyph *g = row->areas[area_text];
  for (int i = 0; i < n; i++) {
    // A reversed row begins at its right end, so its glyphs are walked from the last one
    // backwards.
    glyph *gl = row->reversed ? g + n - 1 - i : g + i;
    // Line-number glyphs come from no buffer or string and have a negative position; the first
    // glyph that differs ends the field.
    if (!NILP(gl->source) || gl->position >= 0) break;
    x += gl->pixel_width;
  }
  // On a text terminal the left truncation mark fills one column, which must not count as part of
  // the field.
  if (row->truncated_left && !FRAME_WINDOW_P(XFRAME(w->frame))) x -= 1;
  return x;
}

// The value as an int, saturated: a huge step must not wrap the scroll.
static int saturate_int(double v) {
  // NaN fails every comparison and would be undefined to convert, so it is caught here and becomes
  // 0.
  if (!(v > INT_MIN)) return std::isnan(v) ? 0 : INT_MIN;
  return v < INT_MAX ? int(v) : INT_MAX;
}

// Where point is, in pixels from the start of ROW's line laid out without a right edge.
static int point_x_in_line(window *w, glyph_row *row, bool hscl, bool *at_eol) {
  buffer *old = current_buffer;
  buffer *b = XBUFFER(w->contents);
  set_buffer_internal_1(b);
  // The selected window's live point is the buffer's; its marker may lag behind. The clamping
  // below covers a marker left outside a narrowed region.
  int64_t pt = EQ(make_lisp_window(w), selected_window) ? PT : marker_position(w->point_marker);
  if (pt < BEGV) pt = BEGV;
  if (pt > ZV) pt = ZV;
  frame *f = XFRAME(w->frame);
  display_iterator it;
  for (int back = 0; back < 2; back++) {
    int64_t target = pt - back;
    init_to_row_start(&it, w, row);
    if (hscl) it.first_visible_x = window_hscroll_limited(w, f) * f->column_width;
    it.last_visible_x = 10000000;
    int64_t n = target - it.current.pos.charpos;
    // Walking a huge line would be too slow, so the iterator jumps and the width is estimated as
    // one default column per character skipped.
    if (b->long_line_optimizations && n > large_hscroll_threshold) {
      fast_move_it_horizontally(&it, n);
      it.current_x = saturate_int(double(it.current_x) + double(n) * f->column_width);
    } else {
      move_it_in_display_line_to(&it, target, -1, move_op_pos);
    }
    // On a display string the string's width already counts; measure up to the character before.
    if (back == 0 && it.source == source_string && pt > 1) continue;
    break;
  }
  *at_eol = it.kind == element_char && (it.ch == '\n' || (it.ch == '\r' && it.selective));
  set_buffer_internal_1(old);
  return it.current_x;
}

// Decides whether W must scroll and stores the new hscroll. True means that W has to be laid out
// again.
static bool hscroll_leaf(window *w, const hscroll_step &step) {
  frame *f = XFRAME(w->frame);
  if (w->cursor.vpos < 0) return false;
  if (EQ(make_lisp_window(w), echo_area_window) && message_shown_p()) return false;
  glyph_row *row = hscroll_cursor_row(w);
  bool r2l = row->reversed, hscl = hscrolling_current_line_p(w);
  int x_offset = line_number_offset(w, row);
  int col = f->column_width > 0 ? f->column_width : 1;
  int width = window_box_width(w, area_text);
  // The margin is bounded in columns and multiplied as a double, so an extreme setting cannot
  // overflow.
  int64_t margin_cols = hscroll_margin < 0 ? 0 : hscroll_margin > 1000000 ? 1000000 : hscroll_margin;
  int margin = saturate_int(double(margin_cols) * col);
  lisp_object mode = Fbuffer_local_value(Qauto_hscroll_mode, w->contents);

  buffer *b = XBUFFER(w->contents);
  bool selected = EQ(make_lisp_window(w), selected_window);
  int64_t wpoint = selected ? BUF_PT(b) : marker_position(w->point_marker);
  // A suspension lasts until point moves, which is detected against the position stored by the
  // previous pass.
  if (w->auto_hscroll_suspended && wpoint != marker_position(w->old_point_marker)) {
    w->auto_hscroll_suspended = false;
    if (w->min_hscroll == 0 && w->hscroll > 0 && EQ(mode, Qcurrent_line)) {
      f->garbaged = true;
      frame_garbaged = true;
    }
  }
  // Must follow the comparison above, and precedes the early return below so that point is tracked
  // even while scrolling is suspended or off.
  set_marker_both(w->old_point_marker, w->contents, wpoint,
                  selected ? BUF_PT_BYTE(b) : marker_byte_position(w->point_marker));

  if (NILP(mode) || w->auto_hscroll_suspended || row->start_pos.pos.charpos < 1) return false;
  int cx = w->cursor.x;
  bool far_edge = r2l ? cx <= margin : cx >= width - margin;
  bool scroll;
  if (!r2l)
    scroll = (w->hscroll && cx <= margin + x_offset) || (row->enabled && row->truncated_right && far_edge);
  else
    scroll = (row->enabled && row->truncated_right && far_edge) || (w->hscroll && cx >= width - margin - x_offset);
  // In current-line mode, also covers a cursor line that is displayed unscrolled although the
  // window has a scroll beyond its minimum.
  scroll = scroll || (hscl && w->hscroll != w->min_hscroll && !row->truncated_left);
  if (!scroll) return false;

  bool at_eol = false;
  double x = point_x_in_line(w, row, hscl, &at_eol);
  double wanted;
  // WANTED is the x at which the cursor should land. With width 640, 8-pixel columns and x = 1000,
  // centring wants 320 and scrolls (1000 - 320) / 8 = 85 columns; at a line end it wants 608 and
  // scrolls 49.
  if (!step.relative && !step.absolute)
    wanted = at_eol ? width - 4.0 * col : width / 2.0;
  else if (far_edge)
    wanted = step.relative ? width * (1 - step.fraction) - margin : width - double(step.columns) * col - margin;
  else
    wanted = step.relative ? width * step.fraction + margin + x_offset : double(step.columns) * col + margin + x_offset;
  double cols = x - wanted > 0 ? (x - wanted) / col : 0;
  int64_t hscroll = saturate_int(std::floor(cols));
  if (hscroll < w->min_hscroll) hscroll = w->min_hscroll;
  // An unchanged scroll needs no new layout, except in current-line mode when the cursor changed
  // rows: the new row must then be drawn with that same scroll.
  if (hscroll == w->hscroll && !(hscl && w->last_cursor_vpos != w->cursor.vpos)) return false;
  b->prevent_redisplay_optimizations = true;
  w->hscroll = hscroll;
  return true;
}

// Visits the siblings of WINDOW and, recursively, their children. Results are combined with |=,
// which does not short-circuit, so later windows are still updated after one has changed.
static bool hscroll_window_tree(lisp_object window) {
  hscroll_step step = read_hscroll_step();
  bool changed = false;
  for (; WINDOWP(window); window = XWINDOW(window)->next_sibling) {
    struct window *w = XWINDOW(window);
    if (WINDOWP(w->contents))
      changed |= hscroll_window_tree(w->contents);
    else
      changed |= hscroll_leaf(w, step);
  }
  return changed;
}

bool hscroll_windows(lisp_object window) {
  bool changed = hscroll_window_tree(window);
  // The desired rows were laid out with the old scroll values, so they are discarded; on true the
  // caller has to lay out again.
  if (changed) clear_desired_matrices(XFRAME(XWINDOW(window)->frame));
  return changed;
}
