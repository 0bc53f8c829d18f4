// Window scrolling: moving a window's start by lines, screenfuls or pixels
// and putting point back inside it, the horizontal scroll commands, the
// window the other-window commands scroll, and the effective scroll margin.
// Owns the goal positions kept across consecutive scroll commands.

#include <algorithm>
#include <climits>

#include "buffer.h"
#include "bidi.h"
#include "data.h"
#include "dispnew.h"
#include "editfns.h"
#include "eval.h"
#include "frame.h"
#include "indent.h"
#include "iterator.h"
#include "keyboard.h"
#include "window.h"
#include "xdisp.h"

// Where the last scroll command left point, in pixels and in cells; -1 unknown.
static int window_scroll_pixel_based_preserve_x = -1, window_scroll_pixel_based_preserve_y = -1;
// This pair serves the line-based scrolling, the one above the pixel-based. The column kept here
// includes the window's horizontal scroll.
static int window_scroll_preserve_hpos = -1, window_scroll_preserve_vpos = -1;

// With the values at -1, the next scroll records its goal anew even if the last command was a
// scroll too.
void reset_window_scroll_goals() {
  window_scroll_pixel_based_preserve_x = window_scroll_pixel_based_preserve_y = -1;
  window_scroll_preserve_hpos = window_scroll_preserve_vpos = -1;
}

// The margin is limited both by a share of the window and by half of it. A box of 400 pixels with
// 20-pixel lines has 20 lines; the default ratio 0.25 allows 5, so a `scroll_margin' of 8 yields 5
// lines, or 100 pixels.
int window_scroll_margin(window *w, margin_unit unit) {
  if (scroll_margin <= 0) return 0;
  int line = default_line_pixel_height(w);
  int lines = window_box_height(w) / (line > 0 ? line : 1);
  double ratio = 0.25;
  if (FLOATP(Vmaximum_scroll_margin)) {
    double r = XFLOAT_DATA(Vmaximum_scroll_margin);
    ratio = r < 0 ? 0 : r > 0.5 ? 0.5 : r;  // a NaN stays, and lifts the ratio's limit
  }
  double product = lines * ratio;
  // Only a NaN differs from itself. Converting it to int would be undefined, so it becomes the
  // largest int and leaves the half-window limit in charge.
  int by_ratio = product == product ? int(product) : INT32_MAX;
  // At least one line stays free between the two margins: a window of 5 lines allows (5 - 1) / 2 =
  // 2 at each edge.
  int max_margin = std::min((lines - 1) / 2, by_ratio);
  int margin = int(std::clamp<intmax_t>(scroll_margin, 0, std::max(max_margin, 0)));
  return unit == margin_in_pixels ? margin * line : margin;
}

// Text lines only: each of the three tests counts as one line when it is true.
int window_internal_height(window *w) {
  return w->total_lines - window_wants_mode_line(w) - window_wants_header_line(w) - window_wants_tab_line(w);
}

// A negative setting counts as 0, and a huge one is cut so that the subtractions in int cannot
// overflow.
static int context_lines() { return int(std::clamp<intmax_t>(next_screen_context_lines, 0, 1000000)); }

// The last command was one of the scroll commands, so their goal still holds.
static bool last_command_scrolled() {
  // A command counts as a scroll command when its symbol has a non-nil `scroll-command' property,
  // so commands defined in Lisp can take part as well.
  lisp_object last = KVAR(current_kboard, Vlast_command);
  return SYMBOLP(last) && !NILP(Fget(last, Qscroll_command));
}

static intptr_t point_of(window *w) { return XFIXNUM(window_point(w)); }

// Point moved by a scroll: keep the old point with it when the two agreed.
static void follow_old_point(window *w, bool agreed) {
  // AGREED has to be worked out before the scroll, while both positions are still the old ones.
  if (agreed) set_marker_both(w->old_point_marker, Qnil, point_of(w), CHAR_TO_BYTE(point_of(w)));
}

// Changes the start only. Point may lie outside the window afterwards, and callers see to it next.
static void set_scrolled_start(window *w, intptr_t pos, intptr_t pos_byte, bool at_line_start) {
  set_marker_restricted_both(w->start_marker, w->contents, pos, pos_byte);
  w->start_at_line_start = at_line_start;
  wset_update_mode_line(w);
  w->start_forced = true;
}

// At BEGV no byte is fetched, since the one before it lies outside the accessible portion.
static bool at_line_start(intptr_t pos, intptr_t pos_byte) { return pos == BEGV || FETCH_BYTE(pos_byte - 1) == '\n'; }

static lisp_object vertical_motion(lisp_object lines, lisp_object window) {
  return Fvertical_motion(lines, window, Qnil);
}

static void restore_bidi_cache(void *snapshot) { bidi_unshelve_cache(snapshot, false); }

// Shelve the bidi cache until the next unbind_to past this depth.
static void shelve_bidi_cache() { record_unwind_protect_ptr(restore_bidi_cache, bidi_shelve_cache()); }

// Does not return, so callers that must put point or bindings back do it before calling.
[[noreturn]] static void scroll_failed(bool backward) { xsignal0(backward ? Qbeginning_of_buffer : Qend_of_buffer); }

// --- Pixel-based scrolling -------------------------------------------------------------------

static void set_vscroll_pixels(lisp_object window, int pixels) {
  Fset_window_vscroll(window, make_fixnum(pixels), Qt, Qnil);
}

// One screenful in pixels, from whole default lines.
static int screenful_pixels(window *w, int line) {
  // A box of 400 pixels with 20-pixel lines and 2 context lines gives (20 - 2) * 20 = 360. If the
  // context takes up the whole window, one line is still scrolled.
  return std::max(line, (window_box_height(w) / line - context_lines()) * line);
}

// Step 3: over a partly visible point row, scroll by pixels first.  True when done.
static bool scroll_over_partial_row(lisp_object window, int n, bool whole, int rtop, int rbot, int vpos) {
  // The stored vscroll is zero or negative, so its negation is the number of pixels hidden at the
  // top. That positive number is what set_vscroll_pixels is given. The window start stays where it
  // is until the tall row has been gone through.
  struct window *w = XWINDOW(window);
  int line = default_line_pixel_height(w);
  if (rtop || rbot) {
    int dy = (whole ? screenful_pixels(w, line) : line) * n;
    // Going back uncovers at most the hidden part: with vscroll -30, RTOP 30 and one line of 20
    // pixels, 10 remain hidden.
    if (n < 0 && w->vscroll < 0 && rtop > 0) {
      set_vscroll_pixels(window, std::max(0, -w->vscroll - std::min(rtop, -dy)));
      return true;
    }
    // Going forward hides at most what is still cut off below: with vscroll -30, RBOT 50 and a
    // 20-pixel line, 50 become hidden. This applies only to a row at the top of the window or one
    // already being scrolled this way.
    if (n > 0 && rbot > 0 && (w->vscroll < 0 || vpos == 0)) {
      set_vscroll_pixels(window, std::max(0, -w->vscroll + std::min(rbot, dy)));
      return true;
    }
    // Two cases are left. A row cut off below but not yet at the top is brought to the top, and a
    // row whose bottom now shows gives way to the line after it.
    if (n > 0 && (rbot > 0 || w->vscroll < 0)) {
      set_vscroll_pixels(window, 0);
      // Past the tall line: the next start is its beginning, or the line after it.
      intptr_t spos = rbot > 0 ? XFIXNUM(Fline_beginning_position(Qnil))
                               : std::min<intptr_t>(XFIXNUM(Fline_end_position(Qnil)) + 1, ZV);
      set_marker_restricted(w->start_marker, make_fixnum(spos), w->contents);
      w->start_at_line_start = w->start_forced = true;
      wset_update_mode_line(w);
      return true;
    }
  }
  // An ordinary scroll by lines follows, and it must begin without a leftover pixel offset.
  set_vscroll_pixels(window, 0);
  return false;
}

// Step 5 for a whole screenful: move IT by DY pixels from START.
static void move_by_screenful(display_iterator *it, int dy, int line, text_pos start) {
  // Both directions aim at this y and then choose the closer line start. Their final loops step on
  // while the position is still START, so a line taller than the screenful cannot hold the scroll
  // in place.
  int goal_y = it->current_y + dy;
  if (dy <= 0) {
    move_it_vertically_backward(it, -dy);
    // Backing up can go well past the goal. With 20-pixel lines, goal -360 and a stop at -375, the
    // next line is tried: one at -362 is kept, one at -355 is given up for the old place.
    if (goal_y - it->current_y > 0.5 * line) {
      display_iterator it1;
      // A snapshot is given back exactly once, either through restore_it, which returns to the
      // saved state, or through bidi_unshelve_cache with true when the new state is kept.
      void *snapshot = save_it(&it1, it);
      move_it_by_lines(it, 1);
      // Keep the line below only when its bottom lies nearer to the goal than its top.
      if (it->current_y > goal_y || goal_y - it->current_y >= goal_y - it1.current_y)
        restore_it(it, &it1, snapshot);
      else
        bidi_unshelve_cache(snapshot, true);
    }
    while (it->current.pos.charpos == start.charpos && start.charpos > BEGV) move_it_by_lines(it, -1);
  } else {
    move_it_to(it, ZV, -1, goal_y, -1, move_op_pos | move_op_y);
    // Done only when the screen position is to be preserved. With goal 360 and 20-pixel lines, a
    // stop at 345 tries the next line: at 365 it is kept, past 370 it is undone.
    if (!NILP(Vscroll_preserve_screen_position) && goal_y - it->current_y > 0.5 * line) {
      display_iterator it1;
      void *snapshot = save_it(&it1, it);
      move_it_by_lines(it, 1);
      if (it->current_y > goal_y + 0.5 * line)
        restore_it(it, &it1, snapshot);
      else
        bidi_unshelve_cache(snapshot, true);
    }
    while (it->current.pos.charpos == start.charpos && start.charpos < ZV) move_it_by_lines(it, 1);
  }
}

// Step 6: IT reached an end.  Shows a cut-off last line by vscroll, or
// signals (after the bidi cache is back, unbinding to DEPTH).
static void scroll_at_buffer_end(lisp_object window, display_iterator *it, int n, bool noerror, intptr_t depth) {
  struct window *w = XWINDOW(window);
  bool at_end = it->current.pos.charpos == ZV;
  bool vscrolled = false;
  if (at_end) {
    int bottom = it->current_y + it->max_ascent + it->max_descent;
    // The last line starts in view but ends below the window. With the visible area ending at 400
    // and the line at 410, a vscroll of -10 brings its bottom into view, and this counts as a
    // successful scroll.
    if (it->current_y < it->last_visible_y && it->last_visible_y < bottom) {
      w->vscroll = it->last_visible_y - bottom;
      adjust_frame_glyphs(XFRAME(w->frame));
      vscrolled = true;
    }
  } else if (w->vscroll != 0) {
    w->vscroll = 0;
    vscrolled = true;
  }
  unbind_to(depth, Qnil);
  if (vscrolled) {
    // The start did not change but the picture did, so redisplay must not reuse what it has on
    // screen as if nothing had moved.
    XBUFFER(w->contents)->prevent_redisplay_optimizations = true;
    return;
  }
  // `end-of-buffer' is signalled only for a stop at ZV without a backward N. Everything else is
  // `beginning-of-buffer', including a failed backward scroll in an empty buffer.
  if (!noerror) scroll_failed(!(at_end && n >= 0));
}

// Step 8 for N > 0: point below the top margin, or at the kept pixel goal.
static void place_point_after_forward_scroll(window *w, display_iterator *it, text_pos start, int margin, int hdr) {
  int last_y = it->last_visible_y - margin - 1;
  // A point above the new start is not found by this forward move, so the iterator does not end at
  // PT and point gets a new place below.
  move_it_to(it, PT, -1, -1, -1, move_op_pos);
  // With nil or t, a point that still fits is left alone. Other values send point to the kept goal
  // even when it is already in view.
  bool keep = NILP(Vscroll_preserve_screen_position) || EQ(Vscroll_preserve_screen_position, Qt);
  if (it->current.pos.charpos == PT && it->current_y >= margin && it->current_y <= last_y - hdr && keep) return;
  // The goal is -1 unless the screen position is preserved. Without one, the iterator goes on from
  // where it stopped, and point lands on the first line clear of the top margin.
  if (window_scroll_pixel_based_preserve_y >= 0) {
    start_display(it, w, start);
    it->current_y = it->vpos = 0;
    move_it_to(it, -1, window_scroll_pixel_based_preserve_x,
               std::min(last_y, window_scroll_pixel_based_preserve_y) - hdr, -1, move_op_x | move_op_y);
  }
  while (it->current_y < margin) {
    int y = it->current_y;
    move_it_by_lines(it, 1);
    // At the end of the text moving down changes nothing, and the loop would not end without this
    // test.
    if (it->current_y == y) break;
  }
  set_point_both(it->current.pos.charpos, it->current.pos.bytepos);
  // The goal moves out of the margin as well, so that later scrolls in the same run aim at a row
  // where point can stand.
  if (window_scroll_pixel_based_preserve_y >= 0 && window_scroll_pixel_based_preserve_y < margin)
    window_scroll_pixel_based_preserve_y = margin;
}

// Step 8 for N < 0: point above the bottom margin, or at the kept pixel goal.
static void place_point_after_backward_scroll(window *w, display_iterator *it, text_pos start, int margin, int hdr) {
  int goal_y = it->last_visible_y - hdr - partial_line_height(it) - margin - 1;
  display_iterator it2;
  void *snapshot = save_it(&it2, it);
  // Stops at point or at the lowest y allowed, whichever comes first.
  move_it_to(it, PT, -1, goal_y, -1, move_op_pos | move_op_y);
  if (it->current.pos.charpos != PT) {
    // Stopped by the y limit: point's own line may still be this one.
    move_it_to(&it2, PT, -1, -1, -1, move_op_pos);
    // Equal y means that point sits on the very line where the first move stopped, only further
    // right. It then counts as reached.
    if (it2.current.pos.charpos == PT && it2.current_y == it->current_y) {
      *it = it2;
      bidi_unshelve_cache(snapshot, true);
      snapshot = nullptr;
    }
  }
  if (snapshot) bidi_unshelve_cache(snapshot, true);
  bool reached = it->current.pos.charpos == PT;
  text_pos here = it->current.pos;
  int bound = it->last_visible_y - margin - hdr;
  bool partial;
  // At ZV there may be no next line, so the line's own height is added. Elsewhere the top of the
  // following line shows where this one ends.
  if (here.charpos == ZV) {
    partial = it->current_y + it->ascent + it->descent > bound;
  } else {
    move_it_by_lines(it, 1);
    partial = it->current_y > bound;
  }
  bool keep = NILP(Vscroll_preserve_screen_position) || EQ(Vscroll_preserve_screen_position, Qt);
  if (reached && !partial && keep) return;
  if (window_scroll_pixel_based_preserve_y >= 0) {
    start_display(it, w, start);
    // The inner max keeps the upper bound from falling below the margin in a very small window, as
    // clamp needs its bounds in order.
    int y = std::clamp(window_scroll_pixel_based_preserve_y, margin,
                       std::max(margin, it->last_visible_y - margin - 1));
    move_it_to(it, -1, window_scroll_pixel_based_preserve_x, y, -1, move_op_x | move_op_y);
    set_point_both(it->current.pos.charpos, it->current.pos.bytepos);
  } else if (!partial) {
    // HERE was saved before the step down that measured the line, so point goes to the line itself
    // and not the one after it.
    set_point_both(here.charpos, here.bytepos);
  } else {
    // After the step down made above, one line back is the cut-off line and the second is the line
    // before it.
    move_it_by_lines(it, -2);
    set_point_both(it->current.pos.charpos, it->current.pos.bytepos);
  }
}

// The order matters: a start is settled first, then a partly shown row is scrolled by pixels, then
// the goal is recorded, and only then does the start move and point follow. Each way out unbinds
// to DEPTH, which puts the shelved bidi cache back.
static void window_scroll_pixel_based(lisp_object window, int n, bool whole, bool noerror) {
  struct window *w = XWINDOW(window);
  intptr_t depth = specpdl_depth();
  int line = std::max(1, default_line_pixel_height(w));
  // Read now, because both positions may change below.
  bool old_point_agreed = point_of(w) == marker_position(w->old_point_marker);
  text_pos start = {marker_position(w->start_marker), marker_byte_position(w->start_marker)};
  if (start.charpos < BEGV || start.charpos > ZV) start = {BEGV, BEGV_BYTE};
  display_iterator it;
  int x, y, rtop = 0, rbot = 0, rowh, vpos = 0;
  shelve_bidi_cache();
  // With point out of view, the scroll is measured from a window centred on point and not from the
  // old start.
  if (!pos_visible_p(w, PT, &x, &y, &rtop, &rbot, &rowh, &vpos)) {
    start_display(&it, w, {PT, PT_BYTE});
    it.current_y = it.last_visible_y;
    move_it_vertically_backward(&it, window_box_height(w) / 2);
    // Starting from the bottom of the window, half a window up normally ends near the middle.
    // Ending at or above 0 means that the lines crossed are at least as tall as the window, so the
    // start of point's own line is used.
    if (it.current_y <= 0) {
      start_display(&it, w, {PT, PT_BYTE});
      move_it_vertically_backward(&it, 0);
      it.current_y = 0;
    }
    start = it.current.pos;
  } else if (auto_window_vscroll_p && scroll_over_partial_row(window, n, whole, rtop, rbot, vpos)) {
    unbind_to(depth, Qnil);
    return;
  }

  if (!NILP(Vscroll_preserve_screen_position)) {
    // In a run of scroll commands only the first records the goal. Recording it each time would
    // let point drift as it gets clamped to margins and short lines.
    if (window_scroll_pixel_based_preserve_y < 0 || !last_command_scrolled()) {
      start_display(&it, w, start);
      move_it_to(&it, PT, -1, -1, -1, move_op_pos);
      window_scroll_pixel_based_preserve_x = it.current_x;
      window_scroll_pixel_based_preserve_y = it.current_y;
    }
  } else {
    // Clearing the goal tells the two placing functions that no position is to be kept.
    window_scroll_pixel_based_preserve_x = window_scroll_pixel_based_preserve_y = -1;
  }

  start_display(&it, w, start);
  if (whole)
    move_by_screenful(&it, n * screenful_pixels(w, line), line, start);
  else
    move_it_by_lines(&it, n);

  // Comparing buffer positions shows whether the scroll got anywhere. Reaching ZV on the way
  // forward counts as a failure too, since the window would start at the end of the text.
  bool moved = it.current.pos.charpos != start.charpos;
  if ((n > 0 && it.current.pos.charpos >= ZV) || (n < 0 && !moved && it.current.pos.charpos >= ZV)) {
    scroll_at_buffer_end(window, &it, n, noerror, depth);
    return;
  }
  if (n < 0 && !moved) {
    scroll_at_buffer_end(window, &it, n, noerror, depth);
    return;
  }

  text_pos new_start = it.current.pos;
  // A window start is a buffer position and cannot lie between the glyphs of one character, so it
  // moves to the character after the one being expanded.
  if (in_display_vector_p(&it)) new_start = {new_start.charpos + 1, CHAR_TO_BYTE(new_start.charpos + 1)};
  set_scrolled_start(w, new_start.charpos, new_start.bytepos,
                     new_start.charpos == BEGV || at_line_start(new_start.charpos, new_start.bytepos));

  int margin = window_scroll_margin(w, margin_in_pixels);
  int hdr = window_tab_line_height(w) + window_header_line_height(w);
  start_display(&it, w, new_start);
  // Y is counted from the new start; HDR is passed along so that the space of the tab and header
  // lines can be taken off the limits.
  it.current_y = it.vpos = 0;
  if (n > 0)
    place_point_after_forward_scroll(w, &it, new_start, margin, hdr);
  else if (n < 0)
    place_point_after_backward_scroll(w, &it, new_start, margin, hdr);
  unbind_to(depth, Qnil);
  follow_old_point(w, old_point_agreed);
}

// --- Line-based scrolling ---------------------------------------------------------------------

static bool point_fully_visible(window *w) {
  // The cheap answer from the matrix comes first. The range test then keeps pos_visible_p from
  // being asked about a position or a start outside the accessible text. A partly shown row counts
  // as not visible.
  if (point_at_current_matrix_start(w)) return true;
  intptr_t top = marker_position(w->start_marker);
  if (PT < top || PT > ZV || top < BEGV || top > ZV) return false;
  int x, y, rtop = 0, rbot = 0, rowh, vpos;
  return pos_visible_p(w, PT, &x, &y, &rtop, &rbot, &rowh, &vpos) && rtop == 0 && rbot == 0;
}

// Row GOAL clamped to lie outside margins MARGIN of a window of ROWS rows.
static int clamp_goal_row(int goal, int margin, int rows) {
  // With 20 rows and a margin of 3, row 1 becomes 3, row 17 becomes 16 and row 10 stays.
  if (goal < margin) return margin;
  if (goal >= rows - margin) return rows - margin - 1;
  return goal;
}

// The motion starts at the new window start, so ROW counts from the top of the window; the car of
// the pair is the column to reach there.
static void move_to_goal(lisp_object window, intptr_t pos, intptr_t pos_byte, int row) {
  set_point_both(pos, pos_byte);
  vertical_motion(Fcons(make_fixnum(window_scroll_preserve_hpos), make_fixnum(row)), window);
}

// Uses point as its working position: it goes to the start, moves by N lines, and what it reaches
// becomes the new start. OPOINT remembers the real point, and it is put back before an error is
// signalled.
static void window_scroll_line_based(lisp_object window, int n, bool whole, bool noerror) {
  struct window *w = XWINDOW(window);
  lisp_object opoint = Fpoint_marker();
  int ht = window_internal_height(w);
  intptr_t startpos = marker_position(w->start_marker);
  bool old_point_agreed = point_of(w) == marker_position(w->old_point_marker);
  // In a window of 22 lines with 2 context lines, a backward screenful turns N from -1 into -20.
  if (whole) n *= std::max(1, ht - context_lines());
  lisp_object original_pos = Qnil;
  bool preserve = !NILP(Vscroll_preserve_screen_position);
  if (preserve) {
    if (window_scroll_preserve_vpos <= 0 || !last_command_scrolled()) {
      motion_position *m = compute_motion(startpos, CHAR_TO_BYTE(startpos), 0, 0, false, PT, ht, 0, -1, w->hscroll, 0, w);
      window_scroll_preserve_vpos = int(m->vpos);
      window_scroll_preserve_hpos = int(m->hpos + w->hscroll);
    }
    original_pos = Fcons(make_fixnum(window_scroll_preserve_hpos), make_fixnum(window_scroll_preserve_vpos));
  }
  // A window that does not fully show point is treated as if it began half its height above point.
  if (!point_fully_visible(w)) {
    vertical_motion(make_fixnum(-(ht / 2)), window);
    startpos = PT;
  }
  set_point(startpos);
  // Already at the beginning, so nothing can move. Point returns to its old place before the
  // error.
  if (n < 0 && PT == BEGV) {
    set_point_from_marker(opoint);
    Fset_marker(opoint, Qnil, Qnil);
    if (noerror) return;
    scroll_failed(true);
  }
  text_pos shown;
  // Reading the rows already on screen saves a motion through the text, which is the fallback.
  if (scroll_start_from_current_matrix(w, PT, n, &shown))
    set_point_both(shown.charpos, shown.bytepos);
  else
    vertical_motion(make_fixnum(n), window);
  intptr_t pos = PT, pos_byte = PT_BYTE;
  bool bolp = at_line_start(pos, pos_byte);
  set_point_from_marker(opoint);
  intptr_t old = PT, old_byte = PT_BYTE;
  Fset_marker(opoint, Qnil, Qnil);
  // The window's start has not been touched yet, so giving up here leaves the old view.
  if (pos >= ZV) {
    if (noerror) return;
    scroll_failed(false);
  }

  int margin = window_scroll_margin(w, margin_in_lines);
  set_scrolled_start(w, pos, pos_byte, bolp);
  // The saved column and row are replayed from the new start, which puts point at the same place
  // on the screen. Without a margin no clamping is needed.
  if (preserve && margin == 0 && (whole || !EQ(Vscroll_preserve_screen_position, Qt))) {
    set_point_both(pos, pos_byte);
    vertical_motion(original_pos, window);
  } else if (n > 0) {
    // TOP is the first position clear of the top margin. A point at or after it may stay.
    intptr_t top = pos;
    if (margin > 0) {
      set_point_both(pos, pos_byte);
      vertical_motion(make_fixnum(margin), window);
      top = PT;
    }
    if (top <= old)
      set_point_both(old, old_byte);
    else if (preserve)
      move_to_goal(window, pos, pos_byte, clamp_goal_row(window_scroll_preserve_vpos, margin, w->total_lines));
    else
      set_point(top);
  } else if (n < 0) {
    set_point_both(pos, pos_byte);
    lisp_object moved = vertical_motion(make_fixnum(ht - margin), window);
    // Moving fewer lines than asked means that the text ended first. The extra 1 then lets an old
    // point at the very end count as still inside.
    intptr_t bottom = PT + (XFIXNUM(moved) < ht - margin ? 1 : 0);
    if (old < bottom)
      set_point_both(old, old_byte);
    else if (preserve)
      move_to_goal(window, pos, pos_byte, clamp_goal_row(window_scroll_preserve_vpos, margin, ht));
    else
      vertical_motion(make_fixnum(-1), window);
  }
  follow_old_point(w, old_point_agreed);
}

// --- Long truncated lines -----------------------------------------------------------------------

static void window_scroll_for_long_lines(window *w, int n, bool noerror) {
  int ht = window_internal_height(w);
  intptr_t start = marker_position(w->start_marker);
  // Only whole screenfuls come here, so N is turned into lines at once.
  n *= std::max(1, ht - context_lines());
  int x, y, rtop = 0, rbot = 0, rowh, vpos;
  // The range tests come first, so pos_visible_p runs only for a point at or after the start. If
  // point is hidden or cut off, the scroll begins half a window above it.
  if (PT < start || PT > ZV || start > ZV || !pos_visible_p(w, PT, &x, &y, &rtop, &rbot, &rowh, &vpos) || rtop ||
      rbot)
    start = vmotion(PT, PT_BYTE, -(ht / 2), w)->bufpos;
  set_point(start);
  if (n < 0 && PT == BEGV) {
    if (noerror) return;
    scroll_failed(true);
  }
  motion_position *m = vmotion(PT, PT_BYTE, n, w);
  // As with the other scrolls, a start at the end of the text is refused before the window is
  // changed.
  if (m->bufpos >= ZV) {
    if (noerror) return;
    scroll_failed(false);
  }
  intptr_t p = m->bufpos, p_byte = m->bytepos;
  set_scrolled_start(w, p, p_byte, at_line_start(p, p_byte));
  set_point_both(p, p_byte);
  if (n != 0) {
    m = vmotion(PT, PT_BYTE, n > 0 ? ht / 2 : -(ht / 2), w);
    set_point_both(m->bufpos, m->bytepos);
  }
  w->keep_vscroll = false;
}

static bool long_lines_shown(window *w) {
  // Lines count as truncated either by the buffer's own setting or because the window is narrower
  // than its frame. For the latter an integer is a limit: 50 truncates a window of 40 columns but
  // not one of 60, while another non-nil value truncates both.
  if (!current_buffer->long_line_optimizations) return false;
  if (!NILP(BVAR(current_buffer, truncate_lines))) return true;
  if (NILP(Vtruncate_partial_width_windows) || w->total_cols >= XFRAME(w->frame)->text_cols) return false;
  return !FIXNUMP(Vtruncate_partial_width_windows) || XFIXNUM(Vtruncate_partial_width_windows) > w->total_cols;
}

// The common entry point: it picks one of three methods by the buffer and the frame. Long
// truncated lines take the special path only for whole screenfuls; scrolling by lines there uses
// the ordinary methods.
void window_scroll(lisp_object window, intmax_t n, bool whole, bool noerror) {
  struct window *w = XWINDOW(window);
  intptr_t depth = specpdl_depth();
  int count = int(std::clamp<intmax_t>(n, INT32_MIN, INT32_MAX));
  wset_redisplay(w);
  bool long_lines = long_lines_shown(w);
  // Text passed over is not fontified while this binding lasts, which makes large jumps cheaper.
  // The unbind_to below ends it.
  if (whole && (fast_but_imprecise_scrolling || long_lines)) specbind(Qfontification_functions, Qnil);
  if (whole && long_lines) {
    window_scroll_for_long_lines(w, count, noerror);
  } else if (FRAME_WINDOW_P(XFRAME(w->frame))) {
    // The unwind entry is made before the flag is set, so the flag is handled even when the scroll
    // ends with an error.
    record_unwind_protect_void(unwind_display_working_on_window);
    display_working_on_window_p = true;
    window_scroll_pixel_based(window, count, whole, noerror);
  } else {
    window_scroll_line_based(window, count, whole, noerror);
  }
  unbind_to(depth, Qnil);
  // The recorded end was found for the old start.
  w->window_end_valid = false;
}

// --- The commands -------------------------------------------------------------------------------

static void scroll_command(lisp_object window, lisp_object n, int direction) {
  struct window *w = XWINDOW(window);
  intptr_t depth = specpdl_depth();
  bool other = !EQ(window, selected_window);
  // The scroll functions work on the current buffer and its point. For another window these are
  // borrowed here and given back by the final unbind_to.
  if (other || XBUFFER(w->contents) != current_buffer) {
    record_unwind_protect_excursion();
    set_buffer_internal_1(XBUFFER(w->contents));
    if (other) {
      set_point_from_marker(w->point_marker);
      set_point_from_marker(w->old_point_marker);
    }
  }
  // Nil and `-' both mean a screenful, the latter the other way. A number means lines: -3 with
  // direction -1 scrolls by 3, as scroll-up with 3 does.
  if (NILP(n))
    window_scroll(window, direction, true, false);
  else if (EQ(n, Qminus))
    window_scroll(window, -direction, true, false);
  else
    window_scroll(window, intmax_t(XFIXNUM(Fprefix_numeric_value(n))) * direction, false, false);
  // The excursion puts the old buffer and point back, so the point found by the scroll is stored
  // in the window's markers first.
  if (other) {
    set_marker_both(w->point_marker, Qnil, PT, PT_BYTE);
    set_marker_both(w->old_point_marker, Qnil, PT, PT_BYTE);
  }
  unbind_to(depth, Qnil);
}

DEFUN("scroll-up", Fscroll_up, Sscroll_up, 0, 1, "^P",
      "Scroll the selected window's text up ARG lines, or a screenful when ARG is nil.\n"
      "A screenful keeps `next-screen-context-lines' of the old one; ARG `-' or\n"
      "negative scrolls down.  At the end of the buffer this signals `end-of-buffer'.")
(lisp_object arg) {
  scroll_command(selected_window, arg, 1);
  return Qnil;
}

DEFUN("scroll-down", Fscroll_down, Sscroll_down, 0, 1, "^P",
      "Scroll the selected window's text down ARG lines, or a screenful when ARG is nil.\n"
      "ARG `-' or negative scrolls up.  At the start of the buffer this signals\n"
      "`beginning-of-buffer'.")
(lisp_object arg) {
  scroll_command(selected_window, arg, -1);
  return Qnil;
}

// Shift the selected window sideways by ARG columns times SIGN (nil: its width less two).
static lisp_object scroll_sideways(lisp_object arg, lisp_object set_minimum, int sign) {
  window *w = XWINDOW(selected_window);
  // A body 80 columns wide scrolls by 78, which leaves two columns of the old view as a guide.
  intmax_t by = NILP(arg) ? window_body_width(w, window_body_in_canonical_chars) - 2
                          : XFIXNUM(Fprefix_numeric_value(arg));
  lisp_object result = set_window_hscroll(w, w->hscroll + sign * by);
  // Taken from the window after the change, so the minimum is the scroll actually in effect and
  // not the one asked for.
  if (!NILP(set_minimum)) w->min_hscroll = w->hscroll;
  w->auto_hscroll_suspended = true;
  return result;
}

DEFUN("scroll-left", Fscroll_left, Sscroll_left, 0, 2, "^P\np",
      "Scroll the selected window's text left ARG columns (nil: its width less two).\n"
      "SET-MINIMUM non-nil also makes the new scroll the least automatic scrolling\n"
      "may leave.  Returns the new horizontal scroll.")
(lisp_object arg, lisp_object set_minimum) { return scroll_sideways(arg, set_minimum, 1); }

DEFUN("scroll-right", Fscroll_right, Sscroll_right, 0, 2, "^P\np",
      "Scroll the selected window's text right ARG columns (nil: its width less two).\n"
      "SET-MINIMUM non-nil also makes the new scroll the least automatic scrolling\n"
      "may leave.  Returns the new horizontal scroll.")
(lisp_object arg, lisp_object set_minimum) { return scroll_sideways(arg, set_minimum, -1); }

DEFUN("other-window-for-scrolling", Fother_window_for_scrolling, Sother_window_for_scrolling, 0, 0, 0,
      "Return the window that commands scrolling another window act on:\n"
      "`minibuffer-scroll-window' from the minibuffer, else a window showing\n"
      "`other-window-scroll-buffer', else what `other-window-scroll-default'\n"
      "returns, else the next window.")
() {
  lisp_object window = Qnil;
  if (XWINDOW(selected_window)->is_mini_window && !NILP(Vminibuffer_scroll_window)) {
    window = Vminibuffer_scroll_window;
  } else if (BUFFERP(Vother_window_scroll_buffer) && BUFFER_LIVE_P(XBUFFER(Vother_window_scroll_buffer))) {
    window = Fget_buffer_window(Vother_window_scroll_buffer, Qnil);
    // The buffer is live but shown in no window that was found, so `display-buffer' is asked to
    // show it; its non-nil second argument asks for a window other than the selected one.
    if (NILP(window)) window = call3(Qdisplay_buffer, Vother_window_scroll_buffer, Qt, Qnil);
  } else if (!NILP(Vother_window_scroll_default) && !NILP(Ffunctionp(Vother_window_scroll_default))) {
    window = call0(Vother_window_scroll_default);
  } else {
    window = Fnext_window(selected_window, Qlambda, Qnil);
    // The selected window came back, so it is alone on its frame, and the search widens to the
    // other visible frames. Minibuffer windows are left out in both calls.
    if (EQ(window, selected_window)) window = Fnext_window(window, Qlambda, Qvisible);
  }
  // Lisp variables and functions can supply the window, so the result is checked for each route:
  // nil or a deleted window signals a type error here.
  CHECK_TYPE(WINDOW_LIVE_P(window), Qwindow_live_p, window);
  if (EQ(window, selected_window)) error("There is no other window");
  return window;
}
