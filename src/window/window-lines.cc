// Placing text on chosen screen lines of the selected window (`recenter',
// `move-to-window-line') and asking what the last redisplay put on each
// line: line heights, line ends, visibility of a position, the end of a
// window laid out afresh and the glyph under the physical cursor.
#include <algorithm>
#include <climits>

#include "alloc.h"
#include "buffer.h"
#include "composite.h"
#include "dispnew.h"
#include "eval.h"
#include "frame.h"
#include "globals.h"
#include "indent.h"
#include "iterator.h"
#include "rerid.h"
#include "window.h"
#include "xdisp.h"

// The lower bound is INT_MIN + 1 so that a clamped number can still be negated in an int, as
// recenter_start_by_pixels does with a line counted from the bottom.
static int clamp_to_int(intmax_t n) { return int(std::clamp<intmax_t>(n, INT_MIN + 1, INT_MAX)); }

// W's start within the accessible portion of its buffer, which is current.
static text_pos clipped_start(window *w) {
  // Character and byte position are replaced as a pair, so the result can go straight to
  // start_display. Only the returned copy is clipped; the marker itself keeps its position.
  text_pos start = {marker_position(w->start_marker), marker_byte_position(w->start_marker)};
  if (start.charpos < BEGV) return {BEGV, BEGV_BYTE};
  if (start.charpos > ZV) return {ZV, ZV_BYTE};
  return start;
}

// Lays the window out from its start over the height of its text box and counts lines, blank space
// below the text included. The buffer of W must be current, because clipped_start compares with
// BEGV and ZV.
int displayed_window_lines(window *w) {
  int height = window_box_height(w);
  ptrdiff_t count = specpdl_depth();
  record_window_walk(w);
  text_pos start = clipped_start(w);
  display_iterator it;
  start_display(&it, w, start);
  move_it_vertically(&it, height);
  int bottom = line_bottom_y(&it);
  int lines = it.vpos;
  // At least 1, since the blank space below is divided by it.
  int line_height = std::max(1, int(XFRAME(w->frame)->line_height));
  // Blank space is counted in default frame lines, rounded up: height 110, bottom 80 and line
  // height 20 leave 30 pixels, and (30 + 19) / 20 gives 2 lines. A last line that ends exactly at
  // the box height adds one; a last line cut off by the window's bottom adds nothing.
  if (bottom < height)
    lines += (height - bottom + line_height - 1) / line_height;  // the empty lines below the text
  else if (bottom == height)
    lines++;
  unbind_to(count, Qnil);
  return lines;
}

// The start that puts point's line on screen line LINE (negative: from the
// bottom; CENTER: the middle) measured in pixels; false when a line from
// the bottom finds no room.
static bool recenter_start_by_pixels(window *w, bool center, int line, int margin, int text_lines,
                                     text_pos *start) {
  frame *f = XFRAME(w->frame);
  int box_height = window_box_height(w);
  display_iterator it;
  text_pos pt = {PT, PT_BYTE};
  // The line found half a box height above point becomes the start, which leaves point's line near
  // the middle whatever the heights of the lines between.
  if (center) {
    start_display(&it, w, pt);
    move_it_vertically_backward(&it, box_height / 2);
  } else if (line < 0) {
    // N is how many lines, point's own included, must fit from point's line down to the bottom.
    // With a margin of 2 and 40 text lines, LINE -1 gives 3 and LINE -50 gives 38, so both margins
    // are respected.
    int k = -line;
    int n = k < margin + 1 ? margin + 1 : std::min(k, text_lines - margin);
    start_display(&it, w, pt);
    // Moving by zero lines goes to the start of point's screen line. Y and vpos are then zeroed,
    // so that both are measured from the top of that line.
    move_it_by_lines(&it, 0);
    it.current_y = 0;
    it.vpos = 0;
    move_it_by_lines(&it, n);
    int h;
    // After N full lines, current_y is exactly their height. If the text ended earlier, the
    // iterator still stands on the last line, so that line's bottom is used and vpos is raised to
    // count it.
    if (it.vpos == n) {
      h = box_height - it.current_y;
    } else {
      h = box_height - line_bottom_y(&it);
      it.vpos++;
    }
    int ignored_spacing;
    // H is the room left above point's line. Lines missing after the end of the text are charged
    // at the default height: with N 5 and only 3 lines found, two more are taken off.
    if (it.vpos < n) {
      h -= (n - it.vpos) * (f->line_height + it.extra_line_spacing);  // lines the text does not reach
      ignored_spacing = it.extra_line_spacing;
    } else {
      ignored_spacing = it.max_extra_line_spacing;
    }
    // The lines wanted below point fill the box already. The caller then leaves the window as it
    // was.
    if (h <= 0) return false;
    start_display(&it, w, pt);
    it.current_y = 0;
    move_it_vertically_backward(&it, h);
    // Some slack for line spacing, so that a start that is too high only by that spacing is not
    // pushed down a line by the loop below.
    h += ignored_spacing;
    // Backing up stops at a line start at least H above; come down to the last one that fits.
    while (-it.current_y > h && it.kind != element_eob) move_it_by_lines(&it, 1);
  } else {
    int n = line < margin ? margin : std::min(line, text_lines - margin - 1);
    start_display(&it, w, pt);
    move_it_by_lines(&it, 0);
    if (n > 0) {
      it.current_y = 0;
      it.vpos = 0;
      move_it_by_lines(&it, -n);
    }
  }
  *start = it.current.pos;
  return true;
}

// Drop what a full redraw must recompute: composition layouts, the bars'
// sizes, and the frame's screen.
static void recenter_redraw(frame *f) {
  for (ptrdiff_t i = 0; i < n_compositions; i++)
    if (composition_table[i]) composition_table[i]->font = nullptr;
  f->minimize_tab_bar_window_p = true;
  f->minimize_tool_bar_window_p = true;
  Fredraw_frame(make_lisp_frame(f));
  frame_garbaged = true;
  f->redisplay = true;
  f->garbaged = true;
}

DEFUN("recenter", Frecenter, Srecenter, 0, 2, "P\np",
      "Scroll the selected window so that point's line shows on screen line ARG.\n"
      "ARG nil or a plain prefix: the middle line; a number counts from the top,\n"
      "a negative one from the bottom (-1 is the last line).  The scroll margin\n"
      "keeps the line away from the edges.  Non-nil REDRAW with ARG nil also\n"
      "redraws the frame when `recenter-redisplay' asks for it.")
(lisp_object arg, lisp_object redraw) {
  // The work has two parts: find a start position, by pixels or by whole lines, then store it in
  // the window together with the flags that redisplay reads. Point itself does not move.
  window *w = XWINDOW(selected_window);
  buffer *buf = XBUFFER(w->contents);
  // The texts stand as they are: error would curve their quotes.
  if (buf != current_buffer)
    xsignal1(Qerror, build_string("`recenter'ing a window that does not display current-buffer."));
  buf->display_error_modiff = 0;

  bool center = false;
  int line = 0;
  if (NILP(arg)) {
    frame *f = XFRAME(w->frame);
    if (!NILP(redraw) && !NILP(Vrecenter_redisplay) &&
        (!EQ(Vrecenter_redisplay, Qtty) || !NILP(Ftty_type(w->frame))))
      recenter_redraw(f);
    center = true;
  } else if (CONSP(arg)) {
    // A plain prefix centres without redrawing, even when REDRAW is non-nil, because the redraw is
    // tied to a nil ARG.
    center = true;
  } else {
    arg = Fprefix_numeric_value(arg);
    CHECK_FIXNUM(arg);
    line = clamp_to_int(XFIXNUM(arg));
  }

  int margin = window_scroll_margin(w, margin_in_lines);
  int text_lines = window_internal_height(w);
  text_pos start;
  // Measuring in pixels is done only on a frame that has a real display and in a buffer without
  // the long-line shortcuts. Otherwise vmotion counts lines instead.
  if (XFRAME(w->frame)->output_method != output_initial && !buf->long_line_optimizations) {
    ptrdiff_t count = specpdl_depth();
    record_window_walk(w);
    bool room = recenter_start_by_pixels(w, center, line, margin, text_lines, &start);
    unbind_to(count, Qnil);
    // Returning here leaves the start marker and all the flags below untouched.
    if (!room) return Qnil;
  } else {
    // The target row is clamped to stay out of the margins: with 40 text lines and a margin of 2,
    // LINE -1 means row 39, which becomes 37. The start is then that many lines above point.
    int target = center ? text_lines / 2 : line < 0 ? text_lines + line : line;
    int n = target < margin ? margin : std::min(target, text_lines - margin - 1);
    motion_position *m = vmotion(PT, PT_BYTE, -n, w);
    start = {m->bufpos, m->bytepos};
  }

  // A start marker alone is not enough: a leftover vertical scroll would shift the line just
  // placed, and the recorded window end belongs to the old start.
  set_marker_both(w->start_marker, w->contents, start.charpos, start.bytepos);
  w->vscroll = 0;
  w->keep_vscroll = false;
  w->window_end_valid = false;
  w->start_suggested = true;  // redisplay may still choose another start if point leaves the window
  // The test for BEGV_BYTE comes first, so that no byte before the accessible portion is fetched.
  w->start_at_line_start = start.bytepos == BEGV_BYTE || FETCH_BYTE(start.bytepos - 1) == '\n';
  wset_redisplay(w);
  return Qnil;
}

DEFUN("move-to-window-line", Fmove_to_window_line, Smove_to_window_line, 1, 1, "P",
      "Move point to screen line ARG of the selected window, as it is displayed.\n"
      "nil: the middle line; a negative ARG counts from the bottom, the empty\n"
      "lines below the text included.  Returns the number of lines moved.")
(lisp_object arg) {
  window *w = XWINDOW(selected_window);
  if (XBUFFER(w->contents) != current_buffer)
    xsignal1(Qerror, build_string("move-to-window-line called from unrelated buffer"));
  int text_lines = window_internal_height(w);
  intptr_t start = marker_position(w->start_marker);
  // Narrowing can leave the start outside the accessible portion. A new one is then chosen half a
  // window above point and forced. Both branches end with point at the window's start, which the
  // final motion counts from.
  if (start < BEGV || start > ZV) {
    Fvertical_motion(make_fixnum(-(text_lines / 2)), selected_window, Qnil);
    set_marker_both(w->start_marker, w->contents, PT, PT_BYTE);
    // Fbolp looks at point, which stands at the new start here.
    w->start_at_line_start = !NILP(Fbolp());
    w->start_forced = true;
    w->keep_vscroll = false;
  } else {
    Fgoto_char(w->start_marker);
  }
  int lines = displayed_window_lines(w);
  intmax_t line;
  if (NILP(arg)) {
    line = lines / 2;
  } else {
    line = XFIXNUM(Fprefix_numeric_value(arg));
    if (line < 0) line += lines;
  }
  if (w->vscroll != 0) line++;  // the partly shown first line does not count
  return Fvertical_motion(make_fixnum(line), selected_window, Qnil);
}

// --- Reading the current matrix ---

// Whether W's current matrix can be trusted to show its buffer as it is.
static bool window_matrix_current_p(window *w) {
  // Callers must get true from here before they index rows, since the matrix and its row array are
  // tested too. Contents that are not a buffer signal an error instead of giving false.
  if (noninteractive || w->is_pseudo_window) return false;
  CHECK_BUFFER(w->contents);
  buffer *b = XBUFFER(w->contents);
  return w->window_end_valid && !windows_or_buffers_changed && !b->clip_changed &&
         !b->prevent_redisplay_optimizations && !window_outdated(w) && w->current_matrix &&
         w->current_matrix->row_array;
}

// The visible height, row number, y and pixels cut off below of ROW.
static lisp_object row_line_height(const glyph_row *row, int vpos, int max_y) {
  // A row at y 90 of height 20 with MAX_Y 100 has 10 pixels cut off and 10 visible. A row at y -5
  // loses those 5 at the top: its visible height is 15 and the cut at the bottom is 0.
  int crop = std::max(0, row->y + row->height - max_y);
  return list4i(row->height + std::min(0, row->y) - crop, vpos, row->y, crop);
}

// Tab line and header line occupy the first rows of the matrix when present, so the text begins at
// row 0, 1 or 2.
static int first_text_row(window *w) { return int(window_wants_tab_line(w)) + int(window_wants_header_line(w)); }

DEFUN("window-line-height", Fwindow_line_height, Swindow_line_height, 0, 2, 0,
      "Return (HEIGHT VPOS YPOS OFFBOT) of screen line LINE of WINDOW, as last\n"
      "displayed: the visible height, the line's number, its top y and the\n"
      "pixels cut off at the bottom.  LINE nil is the cursor's line; a negative\n"
      "LINE counts from the last line; `mode-line', `header-line' and `tab-line'\n"
      "name those lines.  nil when the display is not up to date.")
(lisp_object line, lisp_object window) {
  struct window *w = decode_live_window(window);
  if (!window_matrix_current_p(w)) return Qnil;
  glyph_matrix *m = w->current_matrix;
  int rows = m->row_count;
  if (NILP(line)) {
    int i = w->cursor.vpos;
    if (i < 0 || i >= rows || !matrix_row(m, i)->enabled) return Qnil;
    return row_line_height(matrix_row(m, i), i, window_text_bottom_y(w));
  }
  if (EQ(line, Qtab_line) || EQ(line, Qheader_line)) {
    bool tab = EQ(line, Qtab_line);
    if (!(tab ? window_wants_tab_line(w) : window_wants_header_line(w))) return Qnil;
    // The tab line, if there is one, takes row 0 and moves the header line to row 1.
    int i = !tab && window_wants_tab_line(w) ? 1 : 0;
    if (i >= rows || !matrix_row(m, i)->enabled) return Qnil;
    return list4i(matrix_row(m, i)->height, 0, 0, 0);
  }
  if (EQ(line, Qmode_line)) {
    if (rows == 0 || !matrix_row(m, rows - 1)->enabled) return Qnil;
    int y = (window_wants_tab_line(w) ? window_tab_line_height(w) : 0) +
            (window_wants_header_line(w) ? window_header_line_height(w) : 0) + window_text_bottom_y(w);
    return list4i(matrix_row(m, rows - 1)->height, 0, y, 0);
  }
  CHECK_FIXNUM(line);
  intmax_t n = XFIXNUM(line);
  int max_y = window_text_bottom_y(w);
  int first = first_text_row(w);
  // The mode line is the last row of the matrix and must not be taken for a text line.
  int bound = window_wants_mode_line(w) ? rows - 1 : rows;
  int r = first, i = 0;
  while ((n < 0 || i < n) && r < bound && matrix_row(m, r)->enabled &&
         matrix_row(m, r)->y + matrix_row(m, r)->height < max_y)
    r++, i++;
  if (r >= bound || !matrix_row(m, r)->enabled) return Qnil;
  n++;
  if (n < 0) {
    if (-n > i) return Qnil;
    r += int(n);
    i += int(n);
  }
  return row_line_height(matrix_row(m, r), i, max_y);
}

// An optional row index: DEFAULT when nil, else an integer 0..ROWS.
static int row_index_arg(lisp_object x, int rows, int fallback) {
  if (NILP(x)) return fallback;
  CHECK_INTEGER(x);
  // CHECK_INTEGER also lets bignums through, so FIXNUMP is tested before the value is read. ROWS
  // itself is accepted, which is why the caller's loop also checks against the row count.
  if (!FIXNUMP(x) || XFIXNUM(x) < 0 || XFIXNUM(x) > rows) args_out_of_range(x, make_fixnum(rows));
  return int(XFIXNUM(x));
}

DEFUN("window-lines-pixel-dimensions", Fwindow_lines_pixel_dimensions, Swindow_lines_pixel_dimensions, 0, 6,
      0,
      "Return (X . Y) for each line of WINDOW as last displayed, from row FIRST\n"
      "to row LAST: X the pixel width of the line's text and Y the bottom of\n"
      "the line.  BODY measures within the text area; INVERSE gives the width\n"
      "left over instead; LEFT measures from the first glyph's right edge.\n"
      "nil when the display is not up to date.")
(lisp_object window, lisp_object first, lisp_object last, lisp_object body, lisp_object inverse,
 lisp_object left) {
  struct window *w = decode_live_window(window);
  int tab = window_tab_line_height(w), header = window_header_line_height(w);
  int max_y = NILP(body) ? w->pixel_height : window_text_bottom_y(w);
  int width = NILP(body) ? w->pixel_width : window_body_width(w, window_body_in_pixels);
  int subtract = NILP(body) ? 0 : tab + header;
  if (!window_matrix_current_p(w)) return Qnil;
  glyph_matrix *m = w->current_matrix;
  int rows = m->row_count;
  int from = row_index_arg(first, rows, NILP(body) ? 0 : first_text_row(w));
  // The mode line is the last row, so a body measurement ends one row earlier when the window has
  // one.
  int last_default = NILP(body) ? rows - 1 : (window_wants_mode_line(w) ? rows - 2 : rows - 1);
  int to = row_index_arg(last, rows, last_default);
  lisp_object result = Qnil;
  for (int r = from; r <= to && r < rows; r++) {
    glyph_row *row = matrix_row(m, r);
    // The walk ends at the first row that is not in use or whose bottom reaches the limit, so the
    // result may hold fewer lines than were asked for.
    if (!row->enabled || row->y + row->height >= max_y) break;
    int x;
    if (NILP(left)) {
      x = NILP(inverse) ? row->pixel_width : width - row->pixel_width;
    } else {
      // An empty row has no first glyph, and its width then counts as 0.
      int g = row->area_used[area_text] > 0 ? row->areas[area_text][0].pixel_width : 0;
      x = NILP(inverse) ? width - g : g;
    }
    // Pairs are pushed on the front and the list is reversed at the end. For a body measurement, Y
    // loses the height of the tab and header lines.
    result = Fcons(Fcons(make_fixnum(x), make_fixnum(row->y + row->height - subtract)), result);
  }
  return Fnreverse(result);
}

DEFUN("pos-visible-in-window-p", Fpos_visible_in_window_p, Spos_visible_in_window_p, 0, 3, 0,
      "Return non-nil when position POS shows in WINDOW laid out from its start.\n"
      "POS nil is the window's point, t the end of the last displayed line.\n"
      "Without PARTIALLY, t for a fully shown position; with it, (X Y) for\n"
      "one and (X Y RTOP RBOT ROWH VPOS) for one on a partly shown line.")
(lisp_object pos, lisp_object window, lisp_object partially) {
  struct window *w = decode_live_window(window);
  buffer *buf = XBUFFER(w->contents);
  intptr_t top = marker_position(w->start_marker);
  intptr_t charpos;
  if (EQ(pos, Qt)) {
    // Stands for the end of the last displayed line; it skips the range test, which a real
    // position must pass.
    charpos = -1;
  } else {
    charpos = NILP(pos) ? XFIXNUM(window_point(w)) : fix_position(pos);
    // Positions before the start or past the accessible end are answered without any layout.
    if (charpos < top || charpos > BUF_ZV(buf)) return Qnil;
  }
  if (top < BUF_BEGV(buf) || top > BUF_ZV(buf)) return Qnil;
  int x = 0, y = 0, rtop = 0, rbot = 0, rowh = 0, vpos = 0;
  ptrdiff_t count = specpdl_depth();
  record_window_walk(w);
  bool visible = pos_visible_p(w, charpos, &x, &y, &rtop, &rbot, &rowh, &vpos);
  unbind_to(count, Qnil);
  if (!visible) return Qnil;
  bool fully = rtop == 0 && rbot == 0;
  if (NILP(partially)) return fully ? Qt : Qnil;
  // A fully shown position gives just (X Y). With RBOT 8 the list grows to six elements, and
  // without PARTIALLY the same position gives nil.
  lisp_object rest = fully ? Qnil : list4i(rtop, rbot, rowh, vpos);
  return Fcons(make_fixnum(x), Fcons(make_fixnum(y), rest));
}

// Finds the end of the window from a fresh layout and not from the recorded end, so the matrix
// need not be up to date. The buffer of W must be current.
int64_t window_end_by_layout(window *w) {
  ptrdiff_t count = specpdl_depth();
  record_window_walk(w);
  text_pos start = clipped_start(w);
  display_iterator it;
  start_display(&it, w, start);
  move_it_vertically(&it, window_box_height(w));
  // Layout that stopped above the bottom is still on the last line it reached, so the end moves
  // past that line's end.
  if (it.current_y < it.last_visible_y) move_it_past_eol(&it);
  int64_t end = it.current.pos.charpos;
  unbind_to(count, Qnil);
  return end;
}

// The result points into the window's current matrix and is no copy, so it holds only as long as
// that matrix does. Null means that no glyph lies under the cursor.
glyph *get_phys_cursor_glyph(window *w) {
  glyph_matrix *m = w->current_matrix;
  int vpos = w->phys_cursor.vpos;
  if (!m || vpos < 0 || vpos >= m->row_count) return nullptr;
  glyph_row *row = matrix_row(m, vpos);
  if (!row->enabled) return nullptr;
  int hpos = w->phys_cursor.hpos;
  int used = row->area_used[area_text];
  if (w->hscroll != 0) {
    // Horizontal scrolling can leave the cursor just outside the row's glyphs.
    if (!row->reversed && hpos < 0) hpos = 0;
    // For an empty row this gives -1, which the last test turns into null.
    if (row->reversed && hpos >= used) hpos = used - 1;
  }
  return hpos >= 0 && hpos < used ? row->areas[area_text] + hpos : nullptr;
}
