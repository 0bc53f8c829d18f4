// Where a position shows in a window and how large text is when shown:
// both answered by laying the text out with the motion functions, no glyphs.
#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>

#include "alloc.h"
#include "buffer.h"
#include "dispnew.h"
#include "eval.h"
#include "frame.h"
#include "globals.h"
#include "intervals.h"
#include "iterator.h"
#include "window.h"
#include "xdisp.h"

// Answers two questions by running a display iterator over text without drawing: where a position
// shows in a window, and how many pixels a stretch of text takes. Both read the bounds and bytes
// of the current buffer, so the window's buffer has to be current while they run; pos_visible_p
// switches to it itself, while window_text_pixel_size leaves that to the Lisp functions that call
// it, which put the old buffer back through the unwind stack. Trial moves are bracketed by save_it
// and then either restore_it, to go back, or bidi_unshelve_cache, to drop the snapshot and stay.
// Heights of mode, header and tab lines come from displaying those lines, and text heights are
// counted from below the tab and header lines.
static int64_t it_charpos(const display_iterator *it) { return it->current.pos.charpos; }
static int64_t it_bytepos(const display_iterator *it) { return it->current.pos.bytepos; }

// The height of W's line WHICH as displaying it gives, its format from the
// window parameter or else the buffer's variable.
static int displayed_line_height(window *w, window_line which) {
  buffer *b = XBUFFER(w->contents);
  lisp_object format;
  int face;
  if (which == line_mode) {
    format = window_parameter(w, Qmode_line_format);
    if (NILP(format)) format = BVAR(b, mode_line_format);
    face = mode_line_face_id(w);
  } else if (which == line_header) {
    format = window_parameter(w, Qheader_line_format);
    if (NILP(format)) format = BVAR(b, header_line_format);
    face = HEADER_LINE_FACE_ID;
  } else {
    format = window_parameter(w, Qtab_line_format);
    if (NILP(format)) format = BVAR(b, tab_line_format);
    face = TAB_LINE_FACE_ID;
  }
  return display_mode_line(w, face, format);
}

// The y where W's text begins: the tab and header lines it wants above it.
static int window_top_y(window *w) {
  // The two lines stack, so their heights add up: a tab line of 18 and a header line of 20 put the
  // first text row at y 38.
  int y = 0;
  if (window_wants_tab_line(w)) y += current_line_height(w, line_tab);
  if (window_wants_header_line(w)) y += current_line_height(w, line_header);
  return y;
}

// The element just finished is a fringe bitmap of a display property,
// which leaves ascent 0: its y is the row's top.
static bool fringe_bitmap_element_p(const display_iterator *it) {
  // The usual formula, row top plus max_ascent less ascent, would place such an element on the
  // baseline: with max_ascent 12 and ascent 0 it gives 12 pixels below the row's top. Callers test
  // for this case and use the row's top instead.
  return it->kind == element_image && it->source != source_image && it->ascent == 0 && it->image_id == -1 &&
         it->max_ascent > 0;
}

// The x of a position the main iterator stopped on inside a display
// vector: that of the glyph for CHARPOS itself, found by stepping a fresh
// iterator out of the vector.
static int display_vector_x(window *w, text_pos top, int64_t charpos, const display_iterator *main_it, int *top_y) {
  int row_x = main_it->glyph_row ? main_it->glyph_row->x : 0;
  // The walk below starts at CHARPOS - 1, so that must be a real position at or after TOP.
  // Otherwise the x of the row is the answer.
  if (charpos < 2 || top.charpos >= charpos) return row_x;
  display_iterator it;
  start_display(&it, w, top);
  it.glyph_row = nullptr;
  move_it_to(&it, charpos - 1, -1, -1, -1, move_op_pos);
  display_iterator kept = it;
  if (it_charpos(&it) == charpos - 1) {
    while (get_next_display_element(&it)) {
      produce_element_glyphs(&it);
      // Copied after the element is produced and before the iterator steps on, so current_x is
      // that element's right edge. If the character before CHARPOS shows as two glyphs of 8 pixels
      // from x 40, the copies hold 48 and then 56, and 56 is where CHARPOS begins.
      kept = it;
      if (it.source != source_display_vector || it_charpos(&it) >= charpos) break;
      set_iterator_to_next(&it, true);
      if (it.source != source_display_vector || it_charpos(&it) >= charpos) break;
    }
  }
  bool at_eol = kept.kind == element_char && (kept.ch == '\n' || kept.ch == '\r');
  // After a line end, or past the right edge, CHARPOS begins another line, so the x kept from this
  // one does not apply and *TOP_Y stays as the caller set it.
  if (at_eol || kept.current_x > kept.last_visible_x) return row_x;
  *top_y = kept.current_y;
  return kept.current_x;
}

// Looks at the element just loaded and also at the buffer byte under the iterator, since the
// element may come from a string while the text below it is a newline. The comparison with ZV
// keeps FETCH_BYTE from reading at the end of the accessible text.
static bool at_newline_p(const display_iterator *it) {
  return (BUFFERP(it->object) && it->kind == element_char && it->ch == '\n') ||
         (it_charpos(it) < ZV && FETCH_BYTE(it_bytepos(it)) == '\n');
}

// Where CHARPOS shows when the main iterator MAIN_IT stopped after it
// because a `display' property replaces the text there: the x of the
// string's glyph on the line where the string begins.  False when no
// property replaces it (invisible text), leaving *TOP_X and *TOP_Y.
static bool display_string_place(window *w, text_pos top, int64_t charpos, const display_iterator *main_it,
                                 int *top_x, int *top_y) {
  lisp_object where = make_fixnum(charpos), overlay = Qnil;
  lisp_object prop = get_char_property_and_overlay(where, Qdisplay, w->contents, &overlay);
  lisp_object string = string_from_display_spec(prop);
  bool newline_in_string = STRINGP(string) && memchr(SDATA(string), '\n', size_t(SBYTES(string)));
  text_pos spot = {charpos, CHAR_TO_BYTE(charpos)};
  if (NILP(prop) ||
      !handle_display_spec(nullptr, prop, w->contents, overlay, &spot, charpos, FRAME_WINDOW_P(XFRAME(w->frame))))
    return false;
  // Forward to the end of the property first, then back from there. For a property on 10 to 14,
  // both 10 and 12 give end 15 and start 10; searching back directly from 10 would look at the
  // text before the property and find the wrong stretch.
  int64_t end = fix_position(Fnext_single_char_property_change(where, Qdisplay, Qnil, Qnil));
  int64_t start = fix_position(Fprevious_single_char_property_change(make_fixnum(end), Qdisplay, Qnil, Qnil));

  // The line the string begins on: where the character before it ends.
  display_iterator it;
  start_display(&it, w, top);
  if (start > top.charpos) move_it_to(&it, start - 1, -1, -1, -1, move_op_pos);
  if (at_newline_p(&it)) {
    // The string begins on the line after the one that holds START - 1 if that character is a
    // newline, or if the line is continued right after it. The sum is made in double and saturated
    // because current_x may already be near INT_MAX.
    move_it_by_lines(&it, 1);
  } else if (move_it_in_display_line_to(&it, -1, saturate_to_int(double(it.current_x) + it.pixel_width), move_op_x) ==
             move_line_continued) {
    move_it_by_lines(&it, 1);
    if (it.line_wrap == wrap_word) move_it_by_lines(&it, -1);
  }
  int y = it.current_y;
  // With reordered text, the line reached from START - 1 need not be the upper one, so the line
  // reached just past the property is looked at too and the smaller y is taken.
  if (it.bidi_p) {
    display_iterator after;
    start_display(&after, w, top);
    move_it_to(&after, end + 1, -1, -1, -1, move_op_pos);
    y = std::min(y, after.current_y);
  }
  bool own_number = it.line_number_produced_p;
  int number_width = it.line_number_pixel_width;

  // Along that line to CHARPOS, noting where the string began.
  display_iterator walk;
  start_display(&walk, w, top);
  walk.glyph_row = nullptr;
  move_it_to(&walk, -1, 0, y, -1, move_op_x | move_op_y);
  int x_before_string = walk.current_x;
  bool moved = false;
  while (get_next_display_element(&walk)) {
    int x_before = walk.current_x;
    produce_element_glyphs(&walk);
    if (!EQ(walk.object, string)) x_before_string = x_before;
    // Without reordering the scan direction is 0: taken as forward.
    bool backward = walk.bidi_it.scan_direction == -1;
    if ((backward ? it_charpos(&walk) <= charpos : it_charpos(&walk) >= charpos) || at_newline_p(&walk)) break;
    set_iterator_to_next(&walk, false);
    moved = true;
  }
  // Producing an element moves current_x past it, so its width is taken off again to get the left
  // edge: 48 less 8 gives 40.
  int x = walk.current_x - walk.pixel_width;
  // When the line was reached without laying out its line number, both x values lack that room and
  // are shifted together. The width comes from this line's iterator if it knows one, or else from
  // the main iterator if that one produced a number.
  if (!own_number) {
    int add = number_width > 0 ? number_width : main_it->line_number_produced_p ? main_it->line_number_pixel_width : 0;
    x += add;
    x_before_string += add;
  }
  // A string with a newline in it can spread over several lines, so the x of the glyph where the
  // walk stopped may belong to a later line than the one reported in y. The x noted outside the
  // string is used then.
  if (moved && newline_in_string && it_charpos(&walk) != charpos && EQ(walk.object, string)) x = x_before_string;
  *top_x = x;
  *top_y = y;
  return true;
}

// Returns whether CHARPOS shows in W, and sets the six results only when it returns true. A
// negative CHARPOS asks about the last line of the window instead of a position. The current
// buffer and W's stored line heights are put back before returning.
bool pos_visible_p(window *w, int64_t charpos, int *x, int *y, int *rtop, int *rbot, int *rowh, int *vpos) {
  frame *f = XFRAME(w->frame);
  if (f->output_method == output_initial) return false;
  buffer *old = current_buffer;
  if (XBUFFER(w->contents) != current_buffer) set_buffer_internal_1(XBUFFER(w->contents));

  text_pos top;
  top.charpos = marker_position(w->start_marker);
  // Narrowing can leave the window's start outside the accessible text, where layout cannot begin.
  // The byte position is worked out anew because the character position may just have changed.
  if (top.charpos > ZV || top.charpos < BEGV) top.charpos = BEGV;
  top.bytepos = CHAR_TO_BYTE(top.charpos);
  if (charpos >= 0 && top.charpos > charpos) {
    if (old != current_buffer) set_buffer_internal_1(old);
    return false;
  }

  // The heights stored in W may be out of date, so fresh ones are put in place before the top
  // limit is computed and the iterator started. They serve this measurement alone and are written
  // back at the end.
  int32_t saved_mode = w->mode_line_height, saved_header = w->header_line_height, saved_tab = w->tab_line_height;
  if (window_wants_mode_line(w)) w->mode_line_height = displayed_line_height(w, line_mode);
  if (window_wants_tab_line(w)) w->tab_line_height = displayed_line_height(w, line_tab);
  if (window_wants_header_line(w)) w->header_line_height = displayed_line_height(w, line_header);
  int top_y_limit = window_top_y(w);

  display_iterator it;
  start_display(&it, w, top);
  int last_y = it.last_visible_y;
  move_it_to(&it, charpos, -1, last_y - 1, -1, charpos >= 0 ? move_op_pos | move_op_y : move_op_y);

  // The iterator can stop at a line's start before the line number is produced, and its x then
  // lacks the number's width.
  if (!NILP(Vdisplay_line_numbers) && it.current_x >= it.first_visible_x && it_charpos(&it) == charpos &&
      !it.line_number_produced_p) {
    if (it.line_number_pixel_width == 0) {
      // Not known until a line has been laid out: measure the next one.
      display_iterator copy;
      void *snapshot = save_it(&copy, &it);
      move_it_by_lines(&it, 1);
      int width = it.line_number_pixel_width;
      restore_it(&it, &copy, snapshot);
      // restore_it overwrites the whole iterator, including the width just learned, so that is
      // carried across in a local variable.
      it.line_number_pixel_width = width;
    }
    it.current_x += it.line_number_pixel_width;
  }

  bool backward = it.bidi_p && it.bidi_it.scan_direction == -1;
  // A backward scan meets positions in falling order, so arriving means being at or below CHARPOS.
  // Looking for 20, a forward scan that skips over replaced text may stop at 25, a backward one at
  // 18; both count as reached.
  bool reached = charpos >= 0 && (backward ? it_charpos(&it) <= charpos : it_charpos(&it) >= charpos);
  bool visible = false;
  int rx = 0, ry = 0, rt = 0, rb = 0, rh = 0, rv = 0;
  bool r2l = false;
  if (reached) {
    int top_x = it.current_x, top_y = it.current_y;
    display_iterator saved;
    void *snapshot = save_it(&saved, &it);
    last_height = 0;
    int bottom_y = line_bottom_y(&it);
    // A row counts as visible if it straddles the top limit or starts between it and the bottom.
    // With limits 20 and 400, rows from 10 to 30 and from 390 to 410 are visible, while a row
    // starting at 400 is not.
    visible = (top_y < top_y_limit && bottom_y > top_y_limit) || (top_y >= top_y_limit && top_y < last_y);
    if (visible && bottom_y >= last_y && backward && it_charpos(&it) < charpos) {
      // The window's bottom may have stopped the backward scan short of CHARPOS.
      move_it_to(&it, charpos, -1, bottom_y + 10 * default_line_pixel_height(w), -1, move_op_pos | move_op_y);
      if (it.current_y > top_y) visible = false;
    }
    // Measuring the bottom, and the check just above, may have moved the iterator; the code below
    // needs it back where it stopped for CHARPOS.
    restore_it(&it, &saved, snapshot);
    if (visible) {
      if (it.source == source_display_vector)
        top_x = display_vector_x(w, top, charpos, &it, &top_y);
      else if (it_charpos(&it) != charpos)
        display_string_place(w, top, charpos, &it, &top_x, &top_y);
      rx = top_x;
      // The glyph hangs from the row's baseline, so a small one begins below the row's top: row
      // top 100, max_ascent 20 and ascent 12 give 108. A row cut off above reports no y higher
      // than the top limit.
      ry = std::max(fringe_bitmap_element_p(&it) ? top_y : top_y + std::max(0, it.max_ascent - it.ascent),
                    top_y_limit);
      // With limits 20 and 400, a row from 10 to 30 gives 10 pixels cut at the top, none at the
      // bottom and 10 visible; a row from 390 to 410 gives none, 10 and 10.
      rt = std::max(0, top_y_limit - top_y);
      rb = std::max(0, bottom_y - last_y);
      rh = std::max(0, std::min(bottom_y, last_y) - std::max(top_y, top_y_limit));
      rv = it.vpos;
      r2l = it.bidi_it.paragraph_direction == R2L;
    }
  } else {
    // On the partly shown last line, or asked about the last line itself.
    display_iterator saved;
    void *snapshot = save_it(&saved, &it);
    // Stepping to the next line start shows whether CHARPOS lies on the line where the walk
    // stopped: it does if it comes before that start. A negative CHARPOS passes this test as well,
    // being less than any position.
    if (it_charpos(&it) < ZV && FETCH_BYTE(it_bytepos(&it)) != '\n') move_it_by_lines(&it, 1);
    if (charpos < it_charpos(&it) || (charpos == it_charpos(&it) && it.kind == element_eob)) {
      visible = true;
      restore_it(&it, &saved, snapshot);
      if (charpos >= 0) move_it_to(&it, charpos, -1, -1, -1, move_op_pos);
      int bottom = it.current_y + it.max_ascent + it.max_descent;
      rx = it.current_x;
      ry = fringe_bitmap_element_p(&it) ? it.current_y : it.current_y + it.max_ascent - it.ascent;
      rt = std::max(0, -it.current_y);
      rb = std::max(0, bottom - last_y);
      int clip = std::max(w->tab_line_height, w->header_line_height);
      rh = std::max(0, std::min(bottom, last_y) - std::max(it.current_y, clip));
      rv = it.vpos;
      r2l = it.bidi_it.paragraph_direction == R2L;
    } else {
      // The iterator is not used again, so the snapshot is released without being restored.
      bidi_unshelve_cache(snapshot, true);
    }
  }

  if (visible) {
    // Counted wide: x may have saturated past a stretch of billions of columns.
    int64_t wide_x = rx;
    // Layout counts x from the start of the line, so the columns scrolled off are taken away: 5
    // columns of 8 pixels turn x 100 into 60. In a right-to-left paragraph x runs from the right
    // edge and is mirrored: in a text area 640 wide, 0 becomes 639.
    if (w->hscroll > 0) wide_x -= int64_t(window_hscroll_limited(w, f)) * f->column_width;
    if (r2l) wide_x = int64_t(window_box_width(w, area_text)) - wide_x - 1;
    rx = int(std::clamp<int64_t>(wide_x, INT_MIN, INT_MAX));
    *x = rx, *y = ry, *rtop = rt, *rbot = rb, *rowh = rh, *vpos = rv;
  }
  w->mode_line_height = saved_mode, w->header_line_height = saved_header, w->tab_line_height = saved_tab;
  if (old != current_buffer) set_buffer_internal_1(old);
  return visible;
}

// Tests a single byte. The blanks are ASCII, which takes one byte per character and does not occur
// inside a multibyte sequence, so the scans below can step the character and byte positions
// together.
static bool blank_p(int c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
static bool space_or_tab_p(int c) { return c == ' ' || c == '\t'; }

// The start for a FROM of t: the line before the first non-blank text, so
// that leading blank lines are left out and indentation is kept.
static int64_t first_nonblank_line_start() {
  // For two newlines, two spaces and then "foo", with BEGV 1, the scan stops at 5, backs over the
  // indentation to 3 and returns 2, the newline just before that line.
  int64_t pos = BEGV, byte = BEGV_BYTE;
  while (pos < ZV && blank_p(FETCH_BYTE(byte))) pos++, byte++;
  if (pos == BEGV) return BEGV;
  while (pos > BEGV && space_or_tab_p(FETCH_BYTE(byte - 1))) pos--, byte--;
  return pos > BEGV ? pos - 1 : BEGV;
}

// The end for a TO of t: past the last non-blank character, its trailing
// spaces and tabs and the one character after them.
static int64_t last_nonblank_line_end() {
  // For "foo", two spaces and two newlines, with BEGV 1, the scan back stops at 4, goes forward
  // over the spaces to 6 and returns 7, so the newline that ends the line is included.
  int64_t pos = ZV, byte = ZV_BYTE;
  while (pos > BEGV && blank_p(FETCH_BYTE(byte - 1))) pos--, byte--;
  if (pos == ZV) return ZV;
  while (pos < ZV && space_or_tab_p(FETCH_BYTE(byte))) pos++, byte++;
  return pos < ZV ? pos + 1 : ZV;
}

// Positions outside the range are pulled to its nearest end instead of raising an error. LOW must
// not exceed HIGH, which holds for the callers because START has already been clamped to ZV.
static int64_t clip_position(lisp_object pos, int64_t low, int64_t high) {
  return std::clamp<int64_t>(fix_position(pos), low, high);
}

// W's buffer must be current on entry. The result is a cons of width and height, or a list of
// three with the starting position when FROM is a cons.
lisp_object window_text_pixel_size(lisp_object window, lisp_object from, lisp_object to, lisp_object x_limit,
                                   lisp_object y_limit, lisp_object mode_lines, lisp_object ignore_line_at_end) {
  struct window *w = decode_live_window(window);
  int64_t start;
  bool vertical = false;
  int64_t offset = 0;
  if (NILP(from)) {
    start = BEGV;
  } else if (EQ(from, Qt)) {
    start = first_nonblank_line_start();
  } else if (CONSP(from)) {
    start = clip_position(XCAR(from), BEGV, ZV);
    CHECK_FIXNUM(XCDR(from));
    // The motion functions take an int.
    offset = std::clamp<int64_t>(XFIXNUM(XCDR(from)), INT_MIN, INT_MAX);
    vertical = true;
  } else {
    start = clip_position(from, BEGV, ZV);
  }
  int64_t end;
  if (NILP(to)) end = ZV;
  else if (EQ(to, Qt)) end = std::clamp<int64_t>(last_nonblank_line_end(), start, ZV);
  else end = clip_position(to, start, ZV);

  bool x_limited = !NILP(x_limit);
  // Numbers that are negative or too large for an int are treated like non-numbers, with opposite
  // effects: an X-LIMIT of -5 becomes INT_MAX, a Y-LIMIT of -5 becomes 0.
  int max_x = FIXNUMP(x_limit) && XFIXNUM(x_limit) >= 0 && XFIXNUM(x_limit) <= INT_MAX ? int(XFIXNUM(x_limit)) : INT_MAX;
  int max_y = NILP(y_limit) ? INT_MAX
              : FIXNUMP(y_limit) && XFIXNUM(y_limit) >= 0 && XFIXNUM(y_limit) <= INT_MAX ? int(XFIXNUM(y_limit))
                                                                                        : 0;
  int top_y_limit = window_top_y(w);

  display_iterator it;
  start_display(&it, w, text_pos{start, CHAR_TO_BYTE(start)});
  int start_y = it.current_y, start_x;
  // Text that changes direction cannot be measured in visual order.
  it.bidi_p = false;

  if (vertical) {
    it.current_y = 0;
    move_it_by_lines(&it, 0);
    if (offset < 0) {
      // One backward move may fall short, so each pass asks for what is left: for offset -50 and
      // current_y at -30, it asks for 20 more. A pass that makes no progress, as at the start of
      // the text, ends the loop.
      while (it.current_y > offset) {
        int before = it.current_y;
        move_it_vertically_backward(&it, int(std::min<int64_t>(-offset + it.current_y, INT_MAX)));
        if (it.current_y == before) break;
      }
    } else if (offset > 0) {
      move_it_vertically(&it, int(offset));
    }
    // The moves above changed y to reach the starting line; height is counted from here, so y goes
    // back to the top of the text.
    it.current_y = top_y_limit;
    start = std::clamp<int64_t>(it_charpos(&it), BEGV, ZV);
    start_y = it.current_y;
    start_x = it.current_x;
  } else {
    // Goes to the start of the screen line and walks to START from x 0, so that start_x records
    // how far into the line START lies.
    move_it_by_lines(&it, 0);
    it.wrap_prefix_width = 0, it.hpos = 0, it.current_x = 0;
    start_x = 0;
    if (it_charpos(&it) != start) {
      display_iterator saved;
      void *snapshot = save_it(&saved, &it);
      move_it_to(&it, start, -1, -1, -1, move_op_pos);
      if (it_charpos(&it) > start && start > BEGV) {
        // A display property at START: measure from the character before it.
        restore_it(&it, &saved, snapshot);
        if (start - 1 > it_charpos(&it)) move_it_to(&it, start - 1, -1, -1, -1, move_op_pos);
        else move_it_in_display_line(&it, start, 1, move_op_pos | move_op_x);
        // If the iterator stands on the character before START, its width is added to get the x
        // where START begins.
        start_x = it.current_x + (it_charpos(&it) == start - 1 ? it.pixel_width : 0);
      } else {
        bidi_unshelve_cache(snapshot, true);
        start_x = it.current_x;
      }
    }
  }

  it.current_y = start_y;
  // The newline takes no room: measuring starts at x 0 from it.
  if (start < ZV && FETCH_BYTE(CHAR_TO_BYTE(start)) == '\n') it.current_x = 0, it.wrap_prefix_width = 0, start_x = 0;

  int op = move_op_pos | move_op_y, to_x = -1;
  if (x_limited) {
    // Walk every line to its end so that the widest one is seen.
    it.last_visible_x = max_x;
    op |= move_op_x;
    to_x = INT_MAX;
  }
  display_iterator copy;
  void *snapshot = save_it(&copy, &it);
  // move_it_to returns the largest x it reached on any line, which is the width wanted; current_x
  // would describe the last line alone.
  int x = move_it_to(&it, end, to_x, max_y, -1, op);
  int last_line_extra = 0;
  bool ignore = !NILP(ignore_line_at_end);
  // Passing END means the text there is replaced or hidden, and the x reached includes what lies
  // beyond. The walk is redone to END - 1 and that character's width added: for END 20 and a stop
  // at 25, it measures to 19 plus one element.
  if (it_charpos(&it) > end && end > start) {
    int overshoot_y = it.current_y;
    restore_it(&it, &copy, snapshot);
    x = move_it_to(&it, end - 1, to_x, max_y, -1, op);
    int height = std::max(it.max_ascent, it.ascent) + std::max(it.max_descent, it.descent);
    if (it_charpos(&it) == end - 1) {
      x += it.pixel_width;
      if (ignore) {
        // When the first walk ended on a lower line, that line is the one to ignore. The line of
        // END - 1 is then a full line, and its height has to be added because current_y gives just
        // its top.
        if (it.current_y < overshoot_y) last_line_extra = height;
      } else {
        // The iterator stands on the element at END - 1 without having passed it, so a tall one
        // has yet to be counted in the line's height.
        it.max_ascent = std::max(it.max_ascent, it.ascent);
        it.max_descent = std::max(it.max_descent, it.descent);
      }
    }
    if (it_charpos(&it) > end - 1 && it.line_wrap == wrap_truncate &&
        it.current_x - it.first_visible_x >= it.last_visible_x)
      it.current_y += height;
  } else {
    bidi_unshelve_cache(snapshot, true);
  }

  // With the text's top at 20, current_y 52, ascent 12 and descent 4, the height is 48, three
  // lines of 16; leaving out the last line gives 32.
  int64_t y = ignore ? int64_t(it.current_y) + last_line_extra - top_y_limit
                     : int64_t(it.current_y) + it.max_ascent + it.max_descent - top_y_limit;
  // The limit applies to the text alone: the mode, header and tab lines are added after it, so a
  // limit of 100 with a mode line of 20 can return 120.
  y = std::min<int64_t>(y, max_y);
  bool all = EQ(mode_lines, Qt);
  if ((all || EQ(mode_lines, Qtab_line)) && window_wants_tab_line(w)) y += displayed_line_height(w, line_tab);
  if ((all || EQ(mode_lines, Qheader_line)) && window_wants_header_line(w))
    y += displayed_line_height(w, line_header);
  if ((all || EQ(mode_lines, Qmode_line)) && window_wants_mode_line(w)) y += displayed_line_height(w, line_mode);

  int64_t width = x_limited ? std::min(x, max_x) : x;
  // Text on a single line is measured from START, so an x of 96 with start_x 16 gives 80. Over
  // several lines the widest one counts from the left edge, and nothing is taken off.
  if (it.current_y == start_y) width -= start_x;
  width = std::max<int64_t>(width, 0);
  lisp_object w_obj = make_fixnum(width), h_obj = make_fixnum(y);
  return vertical ? list3(w_obj, h_obj, make_fixnum(start)) : Fcons(w_obj, h_obj);
}

DEFUN("window-text-pixel-size", Fwindow_text_pixel_size, Swindow_text_pixel_size, 0, 7, 0,
      "Return the size in pixels of the text of WINDOW from FROM to TO, as displayed.\n"
      "WINDOW defaults to the selected window.  The value is (WIDTH . HEIGHT).\n"
      "FROM nil means the start of the accessible text, t the start of the line\n"
      "before the first text that is not blank, a position that position, and\n"
      "(POS . OFFSET) the screen line OFFSET pixels above (negative) or below POS;\n"
      "with that form the value is (WIDTH HEIGHT START), START where measuring began.\n"
      "TO nil means the end of the accessible text, t the end of the last line\n"
      "that is not blank, a position that position.\n"
      "X-LIMIT limits the width: a number of pixels, or any other non-nil value for\n"
      "the largest possible one; nil lays lines out only to the window's edge.\n"
      "Y-LIMIT limits the height: nil no limit, a number of pixels, anything else 0.\n"
      "MODE-LINES `tab-line', `header-line' or `mode-line' adds the height of that\n"
      "line when WINDOW has one; t adds all three.\n"
      "IGNORE-LINE-AT-END non-nil leaves the height of the last line out.")
(lisp_object window, lisp_object from, lisp_object to, lisp_object x_limit, lisp_object y_limit,
 lisp_object mode_lines, lisp_object ignore_line_at_end) {
  struct window *w = decode_live_window(window);
  ptrdiff_t count = specpdl_depth();
  // Recorded before the switch, so the caller's buffer comes back both on a normal return and when
  // measuring signals an error.
  record_unwind_protect(set_buffer_if_live, Fcurrent_buffer());
  set_buffer_internal_1(XBUFFER(w->contents));
  lisp_object value =
      window_text_pixel_size(make_lisp_window(w), from, to, x_limit, y_limit, mode_lines, ignore_line_at_end);
  return unbind_to(count, value);
}

// Unwind entry: a window's display-end flag and base-line position back,
// from (WINDOW FLAG . BASE-POS).
static void restore_window_end_valid(lisp_object saved) {
  // The window may have been deleted by the time the unwinding runs; it is then left alone.
  if (!WINDOW_LIVE_P(XCAR(saved))) return;
  window *w = XWINDOW(XCAR(saved));
  w->window_end_valid = !NILP(XCAR(XCDR(saved)));
  w->line_number_base_pos = XFIXNUM(XCDR(XCDR(saved)));
}

DEFUN("buffer-text-pixel-size", Fbuffer_text_pixel_size, Sbuffer_text_pixel_size, 0, 4, 0,
      "Return the size in pixels of the whole text of BUFFER-OR-NAME as shown in WINDOW.\n"
      "BUFFER-OR-NAME defaults to the current buffer, WINDOW to the selected window.\n"
      "WINDOW shows the buffer while it is measured and is put back afterwards.\n"
      "X-LIMIT and Y-LIMIT limit the width and height as `window-text-pixel-size'\n"
      "does.  The value is (WIDTH . HEIGHT).")
(lisp_object buffer_or_name, lisp_object window, lisp_object x_limit, lisp_object y_limit) {
  struct window *w = decode_live_window(window);
  lisp_object buffer = NILP(buffer_or_name) ? Fcurrent_buffer() : Fget_buffer(buffer_or_name);
  // No live buffer: the error selecting it would give.
  if (NILP(buffer) || !BUFFER_LIVE_P(XBUFFER(buffer))) Fset_buffer(NILP(buffer) ? buffer_or_name : buffer);
  ptrdiff_t count = specpdl_depth();
  record_unwind_protect(set_buffer_if_live, Fcurrent_buffer());
  // Entries unwind last in, first out: the window's own buffer comes back first, then this flag
  // and base position, then the current buffer. Recording this entry before the buffer swap lets
  // the saved values have the last word.
  record_unwind_protect(restore_window_end_valid,
                        Fcons(make_lisp_window(w), Fcons(w->window_end_valid ? Qt : Qnil,
                                                         make_fixnum(w->line_number_base_pos))));
  if (!EQ(w->contents, buffer)) {
    // The unwind data must be collected while W still shows its own buffer, before the next lines
    // change its contents and point markers. Both markers are moved into the new buffer, since
    // they must belong to the buffer the window shows.
    record_unwind_protect(unwind_with_echo_area_buffer, with_echo_area_buffer_unwind_data(w));
    wset_buffer(w, buffer);
    set_marker_both(w->point_marker, buffer, BEG, BEG_BYTE);
    set_marker_both(w->old_point_marker, buffer, BEG, BEG_BYTE);
  }
  set_buffer_internal_1(XBUFFER(buffer));
  lisp_object value = window_text_pixel_size(make_lisp_window(w), Qnil, Qnil, x_limit, y_limit, Qnil, Qnil);
  return unbind_to(count, value);
}

DEFUN("line-pixel-height", Fline_pixel_height, Sline_pixel_height, 0, 0, 0,
      "Return the height in pixels of the screen line that holds point in the selected window.")
() {
  window *w = XWINDOW(selected_window);
  ptrdiff_t count = specpdl_depth();
  record_unwind_protect(set_buffer_if_live, Fcurrent_buffer());
  set_buffer_internal_1(XBUFFER(w->contents));
  display_iterator it;
  start_display(&it, w, text_pos{PT, PT_BYTE});
  move_it_by_lines(&it, 0);
  // With y set to 0 at the start of the screen line, the y of the line's bottom is its height.
  // last_height is shared between measurements and is cleared so that an earlier line does not
  // influence this one.
  it.current_y = 0, it.vpos = 0;
  last_height = 0;
  int height = line_bottom_y(&it);
  return unbind_to(count, make_fixnum(height));
}
