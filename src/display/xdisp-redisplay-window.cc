// Window redisplay: the decision procedure that brings one leaf window's
// desired matrix up to date, from the cheapest strategy (only the cursor
// moves) to recentering point, then its mode lines, bars and scroll bars.

#include <algorithm>
#include <climits>

#include "alloc.h"
#include "buffer.h"
#include "chartab.h"
#include "data.h"
#include "dispnew.h"
#include "eval.h"
#include "floatfns.h"
#include "fringe.h"
#include "frame.h"
#include "globals.h"
#include "indent.h"
#include "intervals.h"
#include "iterator.h"
#include "keyboard.h"
#include "minibuf.h"
#include "region-cache.h"
#include "rerid.h"
#include "search.h"
#include "terminal.h"
#include "window.h"
#include "xdisp.h"

// The first row of W's desired matrix that shows text (after its tab and header lines).
static glyph_row *first_text_row(window *w) {
  // When wanted, the tab line takes row 0 and the header line the row after it, so with both
  // wanted the text starts at row 2, and with neither at row 0.
  return matrix_row(w->desired_matrix, (window_wants_tab_line(w) ? 1 : 0) + (window_wants_header_line(w) ? 1 : 0));
}

static int row_bottom_y(const glyph_row *row) { return row->y + row->height; }

// Whether the text at POS is hidden by its `invisible' property as W sees it.
static bool invisible_at_p(lisp_object window, ptrdiff_t pos) {
  // With a spec of t, a non-nil property is enough to hide the text. With another spec,
  // invisible_prop decides from the property's value, so a non-nil property can still leave the
  // text visible.
  lisp_object prop = get_char_property_and_overlay(make_fixnum(pos), Qinvisible, window, nullptr);
  lisp_object spec = BVAR(current_buffer, invisibility_spec);
  return EQ(spec, Qt) ? !NILP(prop) : invisible_prop(prop, spec) != 0;
}

// Where the stretch of invisible text at POS ends.
static ptrdiff_t invisible_end(ptrdiff_t pos) {
  lisp_object end = Fnext_single_char_property_change(make_fixnum(pos), Qinvisible, Qnil, Qnil);
  return FIXNUMP(end) ? XFIXNUM(end) : ZV;
}

// The hook gets a list holding this one window. It is Lisp code and may mark the window or buffer
// for redisplay, which move_point_into_forced_window checks for after the call.
static void call_pre_redisplay_for(lisp_object window) {
  lisp_object args[] = {Vpre_redisplay_function, list1(window)};
  dsafe__call(true, backtrace_on_redisplay_error ? funcall_with_backtraces : Ffuncall, 2, args);
}

static void set_start_marker(window *w, text_pos pos) {
  set_marker_both(w->start_marker, Qnil, pos.charpos, pos.bytepos);
}

static text_pos start_marker_pos(window *w) {
  return {marker_position(w->start_marker), marker_byte_position(w->start_marker)};
}

// Long-line detection: does some line of the accessible text pass the threshold?
static void detect_long_lines(buffer *b) {
  // Once the flag is set the buffer is not scanned again, and nothing here clears it. The scan
  // walks the accessible text, so it waits for more than 8 modification ticks since
  // unchanged_modified or for a change of narrowing: a difference of 8 is skipped, 9 is scanned.
  if (!FIXNUMP(Vlong_line_threshold) || b->long_line_optimizations) return;
  if (!(b->text->chars_modiff - b->text->unchanged_modified > 8 || b->clip_changed)) return;
  intptr_t threshold = XFIXNUM(Vlong_line_threshold), longest = 0;
  intptr_t cur = BEGV, cur_byte = BEGV_BYTE;
  for (;;) {
    intptr_t counted = 0, next_byte;
    // A count of 0 means no newline was left, so this is the last line. Its length is still
    // compared before the loop ends, which lets a single unterminated line set the flag. The scan
    // also stops at the first line over the threshold, as longer ones would not alter the answer.
    intptr_t next = find_newline1(cur, cur_byte, ZV, ZV_BYTE, 1, &counted, &next_byte, true);
    intptr_t len = next - cur;
    if (len > longest) longest = len;
    if (counted == 0 || longest > threshold) break;
    cur = next, cur_byte = next_byte;
  }
  if (longest > threshold) b->long_line_optimizations = true;
}

// The width-run cache counts widths by the display table it was made for.
static void check_width_run_cache(buffer *b) {
  // An indirect buffer has its cache looked up on its base buffer, whose text it shares, while the
  // width table compared and rebuilt is that of the buffer itself.
  buffer *base = b->base_buffer ? b->base_buffer : b;
  if (!b->width_run_cache && !base->width_run_cache) return;
  lisp_object disptab = buffer_display_table();
  if (disptab_matches_widthtab(disptab, BVAR(b, width_table))) return;
  if (base->width_run_cache) invalidate_region_cache(base, base->width_run_cache, 0, 0);
  recompute_width_table(b, disptab);
}

// Does laying out from START leave point on screen, so that
// the suggested start can be forced?
static void consider_optional_start(window *w, text_pos start) {
  display_iterator it;
  start_display(&it, w, start);
  // The walk stops at point or at the bottom of the window, whichever comes first, so the position
  // reached tells whether point is on screen.
  move_it_to(&it, PT, 0, it.last_visible_y, -1, move_op_pos | move_op_x | move_op_y);
  ptrdiff_t pos = it.current.pos.charpos;
  // Point's line must end above the window bottom, unless it is the top line: no other start could
  // show more of a line too tall for the window. A position beyond PT also counts when point is
  // not before the start, since display can step over point, as with hidden text.
  if (it.current_y == 0 || line_bottom_y(&it) < it.last_visible_y) {
    if (pos == PT || (pos > PT && PT >= start.charpos)) w->start_forced = true;
  }
}

// W's point moved to the row where a forced start puts it; false when the
// window had to be laid out again and that needs larger matrices.
static bool move_point_into_forced_window(lisp_object window, text_pos start, int target, buffer *old,
                                          text_pos *outer_point) {
  struct window *w = XWINDOW(window);
  glyph_row *first = first_text_row(w);
  glyph_row *row = first;
  while (row_bottom_y(row) < target && !row->ends_at_end_of_text) row++;
  // Going down from the first text row, the loop above stops at the first row whose bottom reaches
  // the target, or at the end of the text. With rows 20 pixels high starting at y 0 and a target
  // of 50, the bottoms are 20, 40 and 60, so the third row gets point.
  temp_set_point_both(current_buffer, row->start_pos.pos.charpos, row->start_pos.pos.bytepos);
  // An unselected window keeps its point in its marker. For the selected window the moved point
  // must go into the caller's saved point instead, or redisplay_window would put the old one back
  // on its way out.
  if (!EQ(window, selected_window))
    set_marker_both(w->point_marker, Qnil, PT, PT_BYTE);
  else if (current_buffer == old)
    *outer_point = {PT, PT_BYTE};
  set_cursor_from_row(w, row, w->desired_matrix, 0, 0, 0, 0);
  // Both flags are cleared before the hook runs so that a flag set afterwards can only come from
  // the hook, which then means the layout is out of date.
  w->needs_redisplay = false;
  current_buffer->text->redisplay = false;
  call_pre_redisplay_for(window);
  // Relative and visual line numbers count from point's line, so moving point off the first row
  // makes the numbers already laid out wrong.
  bool relative = EQ(Vdisplay_line_numbers, Qrelative) || EQ(Vdisplay_line_numbers, Qvisual);
  if (w->needs_redisplay || current_buffer->text->redisplay || (relative && row != first)) {
    clear_glyph_matrix(w->desired_matrix);
    if (!try_window(window, start, 0)) return false;
  }
  return true;
}

// How redisplay_window goes on after a forced start: stage_done finishes the window, stage_scroll
// gives up the start and tries scrolling, stage_scroll_bars leaves early so the window can be laid
// out again, and stage_cheap carries on with the ordinary strategies.
enum stage_result { stage_done, stage_scroll, stage_scroll_bars, stage_cheap };

// Lay W out from its forced start.
static stage_result redisplay_forced_start(lisp_object window, bool *update_mode_line, int margin,
                                           int frame_line_height, buffer *old, text_pos *outer_point) {
  struct window *w = XWINDOW(window);
  // The request is used up before the work starts, so a start that is turned down further on is
  // not forced again at the next redisplay. The exit for growing matrices sets it again.
  w->start_forced = false;
  // A forced start normally shows its first line from the top. keep_vscroll preserves a partial
  // scroll for this one pass and is then cleared.
  if (!w->keep_vscroll && !window_frozen_p(w)) w->vscroll = 0;
  w->keep_vscroll = false;
  w->window_end_valid = false;
  text_pos startp = start_marker_pos(w);
  if (!*update_mode_line || !NILP(Vwindow_scroll_functions)) {
    w->mode_line_stale = true;
    // The hook functions may move the start, so the position they return replaces the one read
    // from the marker, and the narrowing limits are applied after this call.
    startp = run_window_scroll_functions(window, startp);
  }
  *update_mode_line = true;
  if (startp.charpos < BEGV) startp = {BEGV, BEGV_BYTE};
  if (startp.charpos > ZV) startp = {ZV, ZV_BYTE};
  if (!window_start_acceptable_p(window, startp.charpos)) return stage_cheap;
  clear_glyph_matrix(w->desired_matrix);
  if (!try_window(window, startp, 0)) {
    w->start_forced = true;  // kept for the try after the matrices grow
    clear_glyph_matrix(w->desired_matrix);
    return stage_scroll_bars;
  }
  // A target of -1 leaves point alone. Any other value is the pixel height down to which
  // move_point_into_forced_window looks for a new row for point.
  int target = -1;
  if (w->cursor.vpos < 0) {
    glyph_row *r;
    // Point is not in the layout, but when it sits in hidden text the row showing what follows
    // that text is where the user sees it. Otherwise the middle of the window is chosen.
    if (invisible_at_p(window, PT) &&
        (r = row_containing_pos(w, invisible_end(PT), first_text_row(w), nullptr, 0)))
      target = row_bottom_y(r);
    else
      target = window_box_height(w) / 2;
  }
  if (!cursor_row_fully_visible_p(w, false, false, false)) {
    // The cursor row is cut off. If it begins within the text height, moving point would not be
    // the answer, so this layout is dropped and scrolling takes over.
    target = window_box_height(w);
    if (target >= w->cursor.y) {
      w->cursor.vpos = -1;
      clear_glyph_matrix(w->desired_matrix);
      return stage_scroll;
    }
  } else if (w->cursor.vpos >= 0) {
    // The top limit is counted in rows and the bottom one in pixels. With a margin of 2, a header
    // line and 20-pixel lines in a 400-pixel text area, top is 2 + 1 = 3 and bottom is 400 + 20 -
    // 40 = 380, so a cursor on row 2 or at y 380 is inside the margin and leads to scrolling.
    int top = margin + (window_wants_tab_line(w) ? 1 : 0) + (window_wants_header_line(w) ? 1 : 0);
    int bottom = window_box_height(w) + current_line_height(w, line_tab) * window_wants_tab_line(w) +
                 current_line_height(w, line_header) * window_wants_header_line(w) - margin * frame_line_height;
    if (w->cursor.vpos < top || w->cursor.y >= bottom) {
      w->cursor.vpos = -1;
      clear_glyph_matrix(w->desired_matrix);
      return stage_scroll;
    }
  }
  if (target >= 0 && !move_point_into_forced_window(window, startp, target, old, outer_point))
    return stage_scroll_bars;
  // Checked again because point may have moved and the window may have been laid out a second time
  // since the first check.
  if (w->cursor.vpos < 0 || !cursor_row_fully_visible_p(w, false, false, false)) {
    clear_glyph_matrix(w->desired_matrix);
    return stage_scroll;
  }
  return stage_done;
}

// --- Recentering -----------------------------------------------------------------------------

struct recenter_state {
  lisp_object window;
  int margin, frame_line_height;
  // last_line_misfit says that an earlier layout found point on a row not fully visible, which
  // makes centering_position leave one more line below it.
  bool last_line_misfit, current_matrix_up_to_date, just_this_one;
  // Set by recenter_window for its caller: the current matrix was reused instead of a fresh
  // layout, which later spares some fringe updating.
  bool used_current_matrix;
};

// The pixel distance from the window top at which point's line should land.
static int centering_position(recenter_state *s, display_iterator *it, text_pos startp) {
  window *w = XWINDOW(s->window);
  // Without a usable margin the start itself is the dividing position. A start of -1, given when
  // the marker belongs to another buffer, fails the range test below and always counts as
  // scrolling up.
  ptrdiff_t margin_pos = startp.charpos;
  if (s->margin != 0 && startp.charpos >= BEGV && startp.charpos <= ZV) {
    display_iterator it1;
    // The walk to the margin uses a second iterator, and the shared bidi cache is saved around it,
    // because the caller goes on using its own iterator from point.
    void *cache = save_it(&it1, it);
    start_display(&it1, w, startp);
    move_it_vertically(&it1, s->margin * s->frame_line_height);
    margin_pos = it1.current.pos.charpos;
    restore_it(it, &it1, cache);
  }
  // If point lies below the top margin, the text has to move up and point lands near the bottom.
  // Otherwise point lands near the top.
  bool scrolling_up = PT > margin_pos;
  lisp_object aggressive =
      scrolling_up ? BVAR(current_buffer, scroll_up_aggressively) : BVAR(current_buffer, scroll_down_aggressively);
  // The middle of the window is the default. A scroll_conservatively above 100, or a numeric
  // aggressive option, leads on to the edge computations, but never in a minibuffer window.
  if (w->is_mini_window || (scroll_conservatively <= 100 && !NUMBERP(aggressive))) return window_box_height(w) / 2;
  int pt_offset = 0, margin = s->margin;
  // The fraction applies only while scroll_conservatively is 0. With 1 to 100 and a numeric option
  // the offset stays 0, and point lands right at the margin.
  if (scroll_conservatively == 0 && NUMBERP(aggressive)) {
    double a = extract_float(aggressive);
    int height = w->pixel_height - window_bottom_divider_width(w) - window_scroll_bar_area_height(w) -
                 current_line_height(w, line_mode) * window_wants_mode_line(w) -
                 current_line_height(w, line_header) * window_wants_header_line(w) -
                 current_line_height(w, line_tab) * window_wants_tab_line(w);
    // A fraction of 0.25 in a text height of 400 puts point 100 pixels from the edge. A positive
    // fraction that rounds down to 0 still gives 1 pixel, so it is not taken for no offset at all.
    pt_offset = int(a * height);
    if (pt_offset == 0 && a > 0) pt_offset = 1;
    if (pt_offset != 0 && margin > 0) margin--;
  }
  if (!scrolling_up) return margin * s->frame_line_height + pt_offset;
  // The room kept below is point's own line, the margin, and one more line after a misfit. With
  // 400 visible pixels, 20-pixel lines, a margin of 2, no offset and no header or tab line,
  // point's line starts at 400 - 20 * 3 = 340, or at 320 after a misfit.
  int centering = it->last_visible_y - pt_offset -
                  s->frame_line_height * (1 + margin + (s->last_line_misfit ? 1 : 0)) -
                  current_line_height(w, line_header) * window_wants_header_line(w) -
                  current_line_height(w, line_tab) * window_wants_tab_line(w);
  // In a very small window the subtraction can fall below the top margin or even below zero, so
  // the top margin is the lower bound.
  return centering < margin * s->frame_line_height ? margin * s->frame_line_height : centering;
}

// Whether every line of W's buffer that is printable ASCII shows as one row of
// one line's height on its own, whatever its neighbours: a text terminal and
// nothing that could hide, insert, widen or compose text.
static bool lines_are_rows_p(window *w) {
  frame *f = XFRAME(w->frame);
  buffer *b = current_buffer;
  // A default line height of 1 makes pixels and rows the same unit here, which
  // recenter_back_over_short_lines relies on when it treats its distance as a number of lines. The
  // rest rules out things that change what a plain character shows as, such as text properties,
  // overlays, display tables and line prefixes.
  if (FRAME_WINDOW_P(f) || w->is_mini_window || w->hscroll != 0 || default_line_pixel_height(w) != 1 ||
      b->long_line_optimizations || b->text->intervals || buffer_has_overlays(b) ||
      overlay_arrow_in_current_buffer_p() || !NILP(Vdisplay_line_numbers) ||
      !NILP(BVAR(b, selective_display)) || !NILP(window_display_table(w)) || !NILP(Vdefault_text_properties) ||
      !NILP(Vchar_property_alias_alist) || !NILP(symbol_value_or_nil(Qfontification_functions)) ||
      !NILP(symbol_value_or_nil(Qline_prefix)) || !NILP(symbol_value_or_nil(Qwrap_prefix)))
    return false;
  // A composition rule on a printable ASCII character could join several characters into one
  // glyph, so one entry between space and tilde is enough to refuse.
  if (!NILP(Vauto_composition_mode) && CHAR_TABLE_P(Vcomposition_function_table))
    for (int c = ' '; c < 127; c++)
      if (!NILP(CHAR_TABLE_REF(Vcomposition_function_table, c))) return false;
  return true;
}

// Move IT, set up at point, back as `move_it_vertically_backward' by DY
// would, when the text from the line DY lines above point's line to point is
// lines of printable ASCII that each fit a row: that start is then the line
// start DY newlines back (or BEGV), found without laying the lines out.
bool recenter_back_over_short_lines(display_iterator *it, int dy) {
  window *w = it->window;
  // The iterator must still be exactly as set up at point, since the scan below counts bytes back
  // from PT_BYTE and the result replaces the iterator's position outright.
  if (dy <= 0 || it->current.pos.charpos != PT || it->current.pos.bytepos != PT_BYTE || it->current_x != 0 ||
      it->source != source_buffer || !lines_are_rows_p(w))
    return false;
  // A line of this many characters or fewer is one row, with a column to
  // spare before the edge (the continuation mark's column is already off).
  ptrdiff_t widest = (it->last_visible_x - it->first_visible_x) - 1;
  // The first line is measured from its start to point and not beyond, because just that part
  // decides whether point is on the line's first row.
  ptrdiff_t byte = PT_BYTE, line_end = PT_BYTE;
  int passed = 0;  // newlines passed going back: the first starts point's own line
  for (;; byte--) {
    // The beginning of the accessible text ends the last line without a newline, so that line's
    // width has to be checked here as well.
    if (byte == BEGV_BYTE) {
      if (line_end - byte > widest) return false;
      break;
    }
    unsigned char c = FETCH_BYTE(byte - 1);
    if (c == '\n') {
      if (line_end - byte > widest) return false;
      // One newline more than dy has to be passed, because the first merely reaches the start of
      // point's own line. With dy 2 the third newline stops the scan, and byte is then the start
      // of the second line above.
      if (++passed == dy + 1) break;
      // The newline itself takes no column, so the next line up is measured to the byte before it.
      line_end = byte - 1;
    } else if (c < ' ' || c > '~') {
      return false;
    }
  }
  // Stopping at BEGV can leave fewer lines than asked for: with dy 12 and 3 newlines passed, the
  // start is 3 rows up. After a full scan passed is dy + 1, and the minimum gives dy.
  int rows = std::min(passed, dy);  // whole lines between the new start and point's line
  // All bytes passed over were ASCII, so the byte distance from point is also the character
  // distance.
  text_pos start = {PT - (PT_BYTE - byte), byte};
  // The iterator has to look as if it had walked here: reseated at a line start, with no column or
  // continuation left over, and with y and vpos lowered by the rows passed.
  it->current.pos = start;
  reseat_1(it, start, true);
  it->current_x = it->hpos = it->wrap_prefix_width = it->continuation_lines_width = 0;
  it->current_y -= rows;
  it->vpos -= rows;
  return true;
}

// Put the cursor on some row after a layout that did not find point.
static void place_cursor_after_recentering(window *w, lisp_object window, bool use_desired) {
  // The rows searched must be those of the matrix this layout filled, which is the current one
  // when the old rows were reused.
  glyph_matrix *m = use_desired ? w->desired_matrix : w->current_matrix;
  glyph_row *first = matrix_row(m, (window_wants_tab_line(w) ? 1 : 0) + (window_wants_header_line(w) ? 1 : 0));
  glyph_row *row = row_containing_pos(w, PT, first, nullptr, 0);
  // Hidden text has no row of its own, so the row of the text after it stands in. If that is off
  // screen too, the first text row is used, so the window still gets a cursor.
  if (!row && invisible_at_p(window, PT)) row = row_containing_pos(w, invisible_end(PT), first, nullptr, 0);
  if (!row) row = first;
  set_cursor_from_row(w, row, m, 0, 0, 0, 0);
}

// Choose a start that puts point where the options want it and
// lay W out from there; false for the larger-matrices exit.
static bool recenter_window(recenter_state *s) {
  lisp_object window = s->window;
  struct window *w = XWINDOW(window);
  frame *f = XFRAME(w->frame);
  text_pos startp = start_marker_pos(w);
  if (XMARKER(w->start_marker)->buf != current_buffer) startp = {-1, -1};  // not for the margin position
  // Negative means not yet computed. The distance is worked out on the first pass and kept for a
  // retry without vscroll, and the last retry sets it to 0, so the loop comes to an end.
  int centering = -1;
  display_iterator it;
  for (;;) {
    init_iterator(&it, w, PT, PT_BYTE, nullptr, DEFAULT_FACE_ID);
    // Starting at the bottom edge lets the backward move count down: with 24 visible rows and a
    // centering of 12, current_y ends at 12.
    it.current_y = it.last_visible_y;
    if (centering < 0) centering = centering_position(s, &it, startp);
    // With truncation a buffer line is one screen line, so whole lines are stepped over instead of
    // laying out very long text. The step of one character leaves the line start, so the search
    // after it can find the line before.
    if (current_buffer->long_line_optimizations && it.line_wrap == wrap_truncate) {
      int lines = centering / s->frame_line_height;
      for (int i = 0; i < lines && it.current.pos.charpos > BEGV; i++) {
        it.current.pos = {it.current.pos.charpos - 1, CHAR_TO_BYTE(it.current.pos.charpos - 1)};
        back_to_previous_visible_line_start(&it);
      }
      reseat_1(&it, it.current.pos, true);
    } else if (!recenter_back_over_short_lines(&it, centering)) {
      move_it_vertically_backward(&it, centering);
    }
    // Reaching 0 means the walk used up a whole window height, as a very tall line can cause, and
    // point might not fit below that start. The line holding point becomes the start instead.
    if (it.current_y <= 0) {
      init_iterator(&it, w, PT, PT_BYTE, nullptr, DEFAULT_FACE_ID);
      move_it_vertically_backward(&it, 0);
      it.current_y = 0;
    }
    it.current_x = it.wrap_prefix_width = it.hpos = 0;
    text_pos start = it.current.pos;
    // The marker is set before the hook functions run so that they see the new start. They can
    // still return a different one, which the fresh layout uses.
    set_start_marker(w, start);
    start = run_window_scroll_functions(window, start);
    // The layout runs iterators of its own over the shared bidi cache, while this function's
    // iterator is needed again below if point was not found.
    void *cache = bidi_shelve_cache();
    bool use_desired = false;
    // Reuse demands that the old rows are still true and that no scroll function could have
    // changed the start. Otherwise the window is laid out afresh.
    if (s->current_matrix_up_to_date && windows_or_buffers_changed == 0 && !f->cursor_type_changed &&
        NILP(Vwindow_scroll_functions) && s->just_this_one && !w->is_mini_window &&
        try_window_reusing_current_matrix(w)) {
      s->used_current_matrix = true;
    } else {
      use_desired = try_window(window, start, 0) == 1;
    }
    bidi_unshelve_cache(cache, true);
    if (f->fonts_changed) return false;
    if (w->cursor.vpos < 0) {
      // window_end_pos counts back from Z: with Z 1000 and a value of 200 the window ends at 800,
      // and point at 800 or later is below it. The start then moves down one line.
      if (w->window_end_valid && PT >= Z - w->window_end_pos) {
        clear_glyph_matrix(w->desired_matrix);
        move_it_by_lines(&it, 1);
        try_window(window, it.current.pos, 0);
      } else if (PT < it.current.pos.charpos) {
        clear_glyph_matrix(w->desired_matrix);
        move_it_by_lines(&it, -1);
        try_window(window, it.current.pos, 0);
      } else if (scroll_conservatively > 100 && (it.source == source_string || overlay_touches_p(it.current.pos.charpos)) &&
                 it.current.pos.charpos < ZV) {
        clear_glyph_matrix(w->desired_matrix);
        // Strings and overlays can take up several screen lines at one buffer position, so lines
        // are skipped until the position itself changes.
        ptrdiff_t from = it.current.pos.charpos;
        while (it.current.pos.charpos == from && it.current.pos.charpos < ZV) move_it_by_lines(&it, 1);
        try_window(window, it.current.pos, 0);
      }
      if (w->cursor.vpos < 0) place_cursor_after_recentering(w, window, use_desired);
    }
    if (cursor_row_fully_visible_p(w, false, false, false)) return true;
    if (w->vscroll != 0) {
      // A partial scroll may be what cuts off the cursor row, so the same centering is tried again
      // without it before point is placed elsewhere.
      w->vscroll = 0;
      clear_glyph_matrix(w->desired_matrix);
      continue;
    }
    if (scroll_conservatively > 100) {
      // Half the window's height in its own default lines: 40 frame lines of 20 pixels with
      // 16-pixel window lines give 40 * 20 / 16 / 2 = 25. A cursor in the lower half moves the
      // start forward, which raises it, and one in the upper half moves the start back.
      int half = w->total_lines * f->line_height / s->frame_line_height / 2;
      move_it_by_lines(&it, w->cursor.vpos >= half ? s->margin + 1 : -(s->margin + 1));
      clear_glyph_matrix(w->desired_matrix);
      if (try_window(window, it.current.pos, 1) == 1) return true;
    }
    if (centering == 0) return true;  // the partly visible cursor row is accepted
    // Last attempt: point's line goes to the very top of the window, where most of it can show.
    centering = 0;
    clear_glyph_matrix(w->desired_matrix);
  }
}

// --- The stages ------------------------------------------------------------------------------

static bool full_width_p(window *w) {
  return w->pixel_width == XWINDOW(XFRAME(w->frame)->root_window)->pixel_width;
}

// The mode, header and tab lines, and whether their heights held.
static void redisplay_special_lines(window *w, bool update_mode_line, bool just_this_one_p) {
  frame *f = XFRAME(w->frame);
  // Besides an explicit request, these lines are redrawn in a full pass for windows narrower than
  // a text terminal's frame, when a line number base is in use, and when the displayed column no
  // longer matches point's.
  if (!(update_mode_line || (!just_this_one_p && !FRAME_WINDOW_P(f) && !full_width_p(w)) ||
        w->line_number_base_pos > 0 || (w->mode_line_column != -1 && w->mode_line_column != current_column())))
    return;
  if (!window_wants_mode_line(w) && !window_wants_header_line(w) && !window_wants_tab_line(w)) return;
  ptrdiff_t count = specpdl_depth();
  // The bindings made here are undone right after display_mode_lines, so quitting is held off just
  // while Lisp in the mode line formats may run.
  specbind(Qinhibit_quit, Qt);
  display_mode_lines(w);
  unbind_to(count, Qnil);
  struct line_of {
    window_line which;
    bool wanted;
    int row;
  } lines[] = {{line_mode, window_wants_mode_line(w), w->desired_matrix->row_count - 1},
               {line_tab, window_wants_tab_line(w), 0},
               {line_header, window_wants_header_line(w), window_wants_tab_line(w) ? 1 : 0}};
  for (const line_of &l : lines) {
    if (!l.wanted) continue;
    glyph_row *desired = matrix_row(w->desired_matrix, l.row);
    int height = desired->enabled ? desired->height : 0;
    if (current_line_height(w, l.which) == height) continue;
    // A changed height shifts the text area, so the layout just made no longer fits. The flag
    // makes redisplay_window leave early, and the cached height is dropped so the old value is not
    // used again.
    f->fonts_changed = true;
    int32_t *cache = l.which == line_mode ? &w->mode_line_height : l.which == line_header ? &w->header_line_height
                                                                                          : &w->tab_line_height;
    *cache = -1;
    matrix_row(w->current_matrix, l.row)->height = height;
  }
}

// The frame's bars and title, from its selected window.
static void redisplay_frame_bars(window *w) {
  frame *f = XFRAME(w->frame);
  if (FRAME_WINDOW_P(f)) {
    // A window system frame shows its bars in windows of their own, and a text terminal draws them
    // on frame lines. If redisplaying a bar reports a change, mouse dragging is ignored, since
    // things may have moved under the pointer.
    if (WINDOWP(f->tab_bar_window) && (f->tab_bar_lines > 0 || !NILP(Vauto_resize_tab_bars)) &&
        redisplay_tab_bar(f))
      ignore_mouse_drag_p = true;
    if (WINDOWP(f->tool_bar_window) && (f->tool_bar_lines > 0 || !NILP(Vauto_resize_tool_bars)) &&
        redisplay_frame_tool_bar(f))
      ignore_mouse_drag_p = true;
  } else {
    if (f->menu_bar_lines > 0) display_tty_menu_bar(w);
    if (f->tab_bar_lines > 0) display_tty_tab_bar(w);
  }
  gui_consider_frame_title(w->frame);
}

// Tell the scroll bars what the window shows.
static void redisplay_scroll_bars(window *w) {
  if (w->is_pseudo_window) return;
  frame *f = XFRAME(w->frame);
  lisp_object vtype = w->vertical_scroll_bar_type;
  // The window's own setting wins, and t defers to the frame. For horizontal bars t never gives a
  // minibuffer window one, though an explicit bottom setting does.
  bool vertical = EQ(vtype, Qleft) || EQ(vtype, Qright) ||
                  (EQ(vtype, Qt) && f->vertical_scroll_bar_type != vertical_scroll_bar_none);
  lisp_object htype = w->horizontal_scroll_bar_type;
  bool horizontal = EQ(htype, Qbottom) || (EQ(htype, Qt) && f->horizontal_scroll_bars && !w->is_mini_window);
  if (vertical) set_vertical_scroll_bar(w);
  if (horizontal) set_horizontal_scroll_bar(w);
  terminal *t = f->terminal_;
  if ((vertical || horizontal) && t && t->redeem_scroll_bar_hook)
    reinterpret_cast<void (*)(window *)>(t->redeem_scroll_bar_hook)(w);
}

// Point of B back to SAVED, within the accessible text.
static void restore_point(buffer *b, text_pos saved, intptr_t chars_modiff) {
  // Lisp run during redisplay may have narrowed or edited the buffer. The saved position is
  // therefore clamped, and its byte position is trusted only if no characters changed, since an
  // edit before it can shift bytes and characters by different amounts.
  intptr_t begv = BUF_BEGV(b), zv = BUF_ZV(b);
  if (saved.charpos < begv)
    temp_set_point_both(b, begv, BUF_BEGV_BYTE(b));
  else if (saved.charpos > zv)
    temp_set_point_both(b, zv, BUF_ZV_BYTE(b));
  else
    temp_set_point_both(b, saved.charpos,
                        b->text->chars_modiff == chars_modiff ? saved.bytepos : buf_charpos_to_bytepos(b, saved.charpos));
}

intmax_t redisplay_strategy_runs[strategy_count];

// Strategies are tried from cheap to costly: forced start, cursor movement, changed region, same
// start, scrolling, recentering. Success goes to done, and a font or matrix size change goes
// straight to scroll_bars. All exits after the first test pass through scroll_bars, where points,
// buffer and bindings are put back.
void redisplay_window(lisp_object window, bool just_this_one_p) {
  struct window *w = XWINDOW(window);
  frame *f = XFRAME(w->frame);
  buffer *b = XBUFFER(w->contents);
  buffer *old = current_buffer;
  // Taken while the caller's buffer is still current, because point in it may be moved if this
  // window shows the same buffer.
  text_pos outer_point = {PT, PT_BYTE};
  intptr_t outer_chars_modiff = CHARS_MODIFF;
  if (!just_this_one_p && needs_no_redisplay(w)) return;

  ptrdiff_t count = specpdl_depth();
  // An error caught by the guard must not leave the window's buffer current.
  record_unwind_protect(set_buffer_if_live, Fcurrent_buffer());
  reconsider_clip_changes(w);
  int frame_line_height = default_line_pixel_height(w);
  int margin = window_scroll_margin(w, margin_in_lines);
  bool update_mode_line =
      w->mode_line_stale || update_mode_lines || b->clip_changed || b->prevent_redisplay_optimizations;
  if (!just_this_one_p) w->needs_screen_update = true;

  // Declared up here because the jumps below may not cross an initialization in C++.
  bool current_matrix_up_to_date_p = false, used_current_matrix_p = false, last_line_misfit = false;
  int temp_scroll_step = 0;
  // The zero position marks that the window's buffer was never made current. The early minibuffer
  // exits leave it so, and the restore at the end is then skipped.
  text_pos startp = {0, 0}, window_point = {0, 0};
  intptr_t beg_unchanged = 0, end_unchanged = 0, window_chars_modiff = 0;
  stage_result r;
  recenter_state rs;

  if (w->is_mini_window) {
    if (EQ(window, echo_area_window) && !NILP(echo_area_buffer_slot(0))) {
      if (update_mode_line) goto frame_bars;  // the echo area is in the window already
      goto scroll_bars;
    }
    // An empty buffer has Z equal to 1. Rows are blanked until their heights fill the text area or
    // the matrix runs out.
    if ((!EQ(window, minibuf_window) || minibuf_level == 0) && BUF_Z(b) == 1 &&
        !NILP(Fmemq(w->contents, Vminibuffer_list))) {
      // An inactive minibuffer: blank rows, no cursor.
      glyph_matrix *m = w->desired_matrix;
      int yb = window_text_bottom_y(w), y = 0;
      for (int i = 0; i < m->row_count && y < yb; i++) {
        blank_row(w, matrix_row(m, i), y);
        y += matrix_row(m, i)->height;
      }
      goto scroll_bars;
    }
    if (minibuf_level >= 1) resize_mini_window(w, false);
    clear_glyph_matrix(w->desired_matrix);
  }

  set_buffer_internal_1(b);
  // True only if the rows on screen still describe this text and narrowing. Cursor movement and
  // matrix reuse both depend on it, as they keep old rows without laying them out again.
  current_matrix_up_to_date_p = w->window_end_valid && !b->clip_changed && !b->prevent_redisplay_optimizations &&
                                !window_outdated(w) && !composition_break_at_point && !hscrolling_current_line_p(w);
  beg_unchanged = b->text->beg_unchanged;
  end_unchanged = b->text->end_unchanged;
  window_point = {PT, PT_BYTE};
  window_chars_modiff = CHARS_MODIFF;
  specbind(Qinhibit_point_motion_hooks, Qt);
  if (windows_or_buffers_changed) {
    if (XMARKER(w->start_marker)->buf == current_buffer) compute_window_start_on_continuation_line(w);
    w->window_end_valid = false;
    current_matrix_up_to_date_p = false;
  }
  if (mode_line_update_needed(w)) update_mode_line = true;
  // Layout code works from PT, so an unselected window's own point is put there for the time
  // being, first pulled into the accessible text. The buffer's real point was saved above.
  if (!EQ(window, selected_window)) {
    intptr_t pt = marker_position(w->point_marker), pt_byte = marker_byte_position(w->point_marker);
    if (pt < BEGV) {
      pt = BEGV, pt_byte = BEGV_BYTE;
      set_marker_both(w->point_marker, Qnil, pt, pt_byte);
    } else if (pt > ZV) {
      pt = ZV, pt_byte = ZV_BYTE;
      set_marker_both(w->point_marker, Qnil, pt, pt_byte);
    }
    temp_set_point_both(current_buffer, pt, pt_byte);
  }
  check_width_run_cache(b);
  detect_long_lines(b);
  if (XMARKER(w->start_marker)->buf != current_buffer) goto recenter;
  startp = start_marker_pos(w);
  // A suggested start is weaker than a forced one: it is used up here and becomes forced only if
  // consider_optional_start finds that it keeps point on screen.
  if ((w->start_suggested || window_frozen_p(w)) && BEGV <= startp.charpos && startp.charpos <= ZV) {
    w->start_suggested = false;
    if (!w->start_forced) consider_optional_start(w, startp);
  }
  check_line_number_base(w, b);

force_start:
  if (w->start_forced) {
    r = redisplay_forced_start(window, &update_mode_line, margin, frame_line_height, old, &outer_point);
    if (r == stage_done) {
      note_redisplay_strategy(strategy_forced_start);
      goto done;
    }
    if (r == stage_scroll) goto try_to_scroll;
    if (r == stage_scroll_bars) goto scroll_bars;
    // The scroll functions may have moved the marker before the start was refused, so it is read
    // again.
    startp = start_marker_pos(w);
  }

  if (current_matrix_up_to_date_p) {
    switch (try_cursor_movement(window, startp, &temp_scroll_step)) {
      case 0: used_current_matrix_p = true; note_redisplay_strategy(strategy_cursor_movement); goto done;
      case 2: goto try_to_scroll;
      default: break;
    }
  }
  // An edit may have joined the start's line to the one before it. The test against BEGV comes
  // first, so the byte before the accessible text is not looked at.
  if (w->start_at_line_start &&
      ((startp.charpos > BEGV && FETCH_BYTE(startp.bytepos - 1) != '\n') ||
       (BEGV <= startp.charpos && startp.charpos <= ZV && !window_start_acceptable_p(window, startp.charpos))))
    goto recenter;
  {
    // Zero means this method does not apply and the search goes on. A negative result means the
    // present start is of no use, so scrolling comes next.
    int rc = try_window_changed_region(w);
    if (rc > 0) {
      if (f->fonts_changed) goto scroll_bars;
      note_redisplay_strategy(strategy_changed_region);
      goto done;
    }
    if (rc < 0) {
      if (f->fonts_changed) goto scroll_bars;
      goto try_to_scroll;
    }
  }

  // The same start.
  if (!(BEGV <= startp.charpos && startp.charpos <= ZV && PT >= startp.charpos &&
        (startp.charpos < ZV || startp.charpos == BEGV || !window_outdated(w))))
    goto try_to_scroll;
  // A start in the middle of a line can go stale when an edit touches it. With BEG 1, Z 500, 50
  // characters unchanged at the beginning and 300 at the end, starts from 52 to 200 are worked out
  // again.
  if (!w->start_at_line_start && NILP(Vtrack_mouse) && startp.charpos > BEGV &&
      startp.charpos > BEG + beg_unchanged && startp.charpos <= Z - end_unchanged &&
      XMARKER(w->start_marker)->buf == current_buffer && compute_window_start_on_continuation_line(w)) {
    int x, y, rtop, rbot, rowh, vpos;
    // The new start is forced if point is visible with its row whole, or cut off at both ends, as
    // a row taller than the window is. A row cut at one end could still be shown better.
    if (pos_visible_p(w, PT, &x, &y, &rtop, &rbot, &rowh, &vpos) && (rtop != 0) == (rbot != 0)) {
      w->start_forced = true;
      startp = start_marker_pos(w);
      goto force_start;
    }
  }
  if (!window_start_acceptable_p(window, startp.charpos)) goto try_to_scroll;
  if (current_matrix_up_to_date_p && NILP(Vwindow_scroll_functions) && !w->is_mini_window &&
      try_window_reusing_current_matrix(w)) {
    used_current_matrix_p = true;
  } else {
    clear_glyph_matrix(w->desired_matrix);
    if (try_window(window, startp, 1) < 0) goto try_to_scroll;
  }
  if (f->fonts_changed) goto scroll_bars;
  if (w->cursor.vpos >= 0 && cursor_row_fully_visible_p(w, true, false, false)) {
    note_redisplay_strategy(used_current_matrix_p ? strategy_reused_matrix : strategy_same_start);
    goto done;
  }
  // Point was found but its row is cut off, so the later strategies are told to leave an extra
  // line for it.
  if (w->cursor.vpos >= 0) last_line_misfit = true;
  clear_glyph_matrix(w->desired_matrix);

try_to_scroll:
  // Scrolling and recentering both change the start, so a mode line showing the position would be
  // out of date.
  update_mode_line = true;
  w->mode_line_stale = true;
  if ((scroll_conservatively > 0 || (scroll_minibuffer_conservatively && w->is_mini_window) || scroll_step > 0 ||
       temp_scroll_step || NUMBERP(BVAR(current_buffer, scroll_up_aggressively)) ||
       NUMBERP(BVAR(current_buffer, scroll_down_aggressively))) &&
      BEGV <= startp.charpos && startp.charpos <= ZV) {
    // Bounded before narrowing: a huge option must not wrap into a small or negative int.
    int conservative = (scroll_minibuffer_conservatively && w->is_mini_window) || scroll_conservatively > 100
                           ? 101
                           : int(scroll_conservatively);
    int step = int(std::min<intmax_t>(scroll_step, INT_MAX));
    int ss = try_scrolling(window, just_this_one_p, conservative, step, temp_scroll_step,
                           last_line_misfit);
    if (ss == 1) {
      note_redisplay_strategy(strategy_scrolling);
      goto done;
    }
    if (ss == -1) goto scroll_bars;
  }

recenter:
  rs = {window, margin, frame_line_height, last_line_misfit, current_matrix_up_to_date_p, just_this_one_p, false};
  if (!recenter_window(&rs)) goto scroll_bars;
  note_redisplay_strategy(strategy_recenter);
  used_current_matrix_p = used_current_matrix_p || rs.used_current_matrix;

done:
  // Read afresh, as several strategies move the marker. Whether the start follows a newline is
  // recorded for the next redisplay, which recenters if that has stopped being true.
  startp = start_marker_pos(w);
  w->start_at_line_start = startp.charpos == BEGV || FETCH_BYTE(startp.bytepos - 1) == '\n';
  redisplay_special_lines(w, update_mode_line, just_this_one_p);
  if (f->fonts_changed) goto scroll_bars;
  // No %l was shown, so the base would only go stale.
  if (!line_number_displayed && w->line_number_base_pos != -1) w->line_number_base_pos = w->line_number_base = 0;

frame_bars:
  // The frame's bars and title follow its selected window, so the other windows leave them alone.
  if (update_mode_line && EQ(f->selected_window, window)) redisplay_frame_bars(w);
  // Text terminals have no fringes or dividers.
  if (FRAME_WINDOW_P(f) &&
      update_window_fringes(w, just_this_one_p || (!used_current_matrix_p && !overlay_arrow_seen) ||
                                   w->is_pseudo_window)) {
    update_begin(f);
    block_input();
    draw_window_fringes_and_right_edge(w);
    unblock_input();
    update_end(f);
  }
  if (FRAME_WINDOW_P(f)) gui_draw_bottom_divider(w);  // it draws only where a divider is

scroll_bars:
  redisplay_scroll_bars(w);
  // The order matters. The window's buffer gets its point back first, then the caller's buffer
  // becomes current and gets its own. When both are the same buffer the second restore wins, which
  // is why a forced start writes its moved point into outer_point.
  if (current_buffer == b && window_point.charpos > 0) restore_point(b, window_point, window_chars_modiff);
  set_buffer_internal_1(old);
  if (outer_point.charpos <= ZV) restore_point(old, outer_point, outer_chars_modiff);
  unbind_to(count, Qnil);
}
