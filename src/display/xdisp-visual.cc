// Moving point by what the screen shows, and what the bidi algorithm made
// of the text: paragraph directions, overrides, the levels of a line.
#include <cstdint>

#include "alloc.h"
#include "bidi.h"
#include "buffer.h"
#include "data.h"
#include "dispnew.h"
#include "eval.h"
#include "fns.h"
#include "frame.h"
#include "iterator.h"
#include "lread.h"
#include "rerid.h"
#include "search.h"
#include "window.h"
#include "xdisp.h"

// Moves point by screen position and reports on bidirectional text. Fmove_point_visually first
// reads the glyphs around the cursor in the current matrix, and falls back to laying the text out
// again with a display iterator when that gives -1. The other commands ask the bidi iterator for a
// paragraph's direction or an overridden character, read levels from a glyph row, or test whether
// a screen line continues. Layout disturbs the shared bidi cache, so the commands that simulate it
// shelve the cache first and restore it through the unwind stack, which also works when an error
// is signaled.
static void unwind_bidi_cache(void *snapshot) { bidi_unshelve_cache(snapshot, false); }

// Whether B's text is shown reordered at all.
static bool reordered_p(buffer *b) {
  // All three conditions must hold. Otherwise the paragraph direction is reported as left to
  // right, and the search for overridden characters in a buffer gives nil.
  return !NILP(BVAR(b, bidi_display_reordering)) && !NILP(BVAR(b, enable_multibyte_characters)) &&
         !redisplay__inhibit_bidi;
}

// Adapter for the unwind stack: the recorded pointer is the buffer to make current again.
static void unwind_buffer_temp(void *b) { set_buffer_temp(static_cast<buffer *>(b)); }

// Whether W's current matrix still shows W's text as it is.
static bool matrix_up_to_date(window *w) {
  // A matrix that fails any of these tests may hold positions that no longer match the text, so
  // its callers give up rather than read it.
  if (!w->window_end_valid || windows_or_buffers_changed || !BUFFERP(w->contents)) return false;
  buffer *b = XBUFFER(w->contents);
  return !b->clip_changed && !b->prevent_redisplay_optimizations && !window_outdated(w);
}

// The space the display puts at a line's end to carry the cursor.
static bool newline_glyph_p(const glyph *g, const glyph_row *row) {
  return g->kind == char_glyph && g->code.ch == ' ' && NILP(g->source) && g->position >= 0 && !g->no_cursor &&
         !row->continued;
}

static bool nil_space_p(const glyph *g) { return g->kind == char_glyph && g->code.ch == ' ' && NILP(g->source); }

// Point from W's current matrix, or -1 when the matrix cannot tell.
static int64_t visual_from_matrix(window *w, int dir) {
  glyph_matrix *m = w->current_matrix;
  // The recorded cursor is usable only if it was set for the present value of point and lies on a
  // row of this matrix.
  if (!m || !matrix_up_to_date(w) || w->last_point != PT || w->cursor.vpos < 0 || w->cursor.vpos >= m->row_count)
    return -1;
  glyph_row *row = matrix_row(m, w->cursor.vpos);
  if (!row->enabled) return -1;
  glyph *text = row->areas[area_text], *end = text + row->area_used[area_text];
  glyph *cursor = text + w->cursor.hpos;
  if (cursor < text || cursor >= end) return -1;
  auto moved = [&](int64_t pos) {
    // The recorded cursor belongs to the old point. Making vpos negative has the next call fail
    // the check above and use the simulation until a new cursor position is recorded.
    w->cursor.vpos = -1;
    return pos;
  };
  for (glyph *g = cursor + dir; g >= text && g < end; g += dir) {
    // Glyphs that carry point's own position are passed over, so a character shown by several
    // glyphs is left in one move.
    if (BUFFERP(g->source) && g->position != PT) return moved(g->position);
    if (!NILP(g->source) && !EQ(g->source, cursor->source)) {
      if (BUFFERP(cursor->source)) {
        bool even = ((cursor->bidi_level - row->reversed) & 1) == 0;
        // The two uses of reversed cancel out: an even level gives 1 and an odd level -1 in either
        // kind of row. Moving right from position 50 at level 1 therefore gives 49. A result
        // clamped back to point returns -1, and the simulation decides.
        int step = (even != row->reversed) ? 1 : -1;
        int64_t pos = PT + step * dir;
        pos = pos < BEGV ? BEGV : pos > ZV ? ZV : pos;
        if (pos == PT) return -1;
        return moved(pos);
      }
      if (BUFFERP(g->source)) return moved(g->position);
      return -1;
    }
    // Past the blank that carries the cursor at a line's end there is only
    // the blank filling the row (on text terminals alike): the row is done.
    if (NILP(cursor->source) && NILP(g->source)) break;
    if (newline_glyph_p(g, row)) {
      if (g->position > 0) return moved(g->position);
      if (row->ends_at_end_of_text && PT != ZV) return moved(ZV);
      // max_pos lies one past the row's newline, so the newline itself is at max_pos - 1. If point
      // is there already, the matrix has no answer.
      if (PT != row->max_pos.charpos - 1) return moved(row->max_pos.charpos - 1);
      return -1;
    }
    if (NILP(g->source)) break;
  }
  // In a truncated row the neighbouring text may be outside the glyphs shown, so going on to
  // another row would skip it.
  if (row->truncated_left || row->truncated_right) return -1;

  // The next row in visual order.
  int next = row->reversed ? w->cursor.vpos - dir : w->cursor.vpos + dir;
  // Rows flagged as mode lines at the top and the mode line at the bottom hold no buffer text and
  // are kept out of the range.
  int first = 0, last = m->row_count - 1;
  while (first < m->row_count && matrix_row(m, first)->mode_line) first++;
  if (window_wants_mode_line(w)) last--;
  if (next < first || next > last) return -1;
  glyph_row *r = matrix_row(m, next);
  if (!r->enabled) return -1;
  glyph *rt = r->areas[area_text], *re = rt + r->area_used[area_text];
  auto glyph_point = [&](const glyph *g) -> int64_t {
    if (g->position > 0) return g->position;
    if (r->ends_at_end_of_text && r->reversed == (dir < 0) && PT != ZV) return ZV;
    return -1;
  };
  if (dir > 0) {
    // Moving right enters the new row at its left edge. In a reversed row that is where the line
    // ends, so point goes to its newline; otherwise the first usable glyph from the left decides.
    // Moving left mirrors this.
    if (r->reversed && !r->continued) return moved(r->max_pos.charpos - 1);
    for (glyph *g = rt; g < re; g++)
      if (BUFFERP(g->source) || newline_glyph_p(g, r) || (r->ends_at_end_of_text && !r->reversed && nil_space_p(g)))
        if (int64_t pos = glyph_point(g); pos > 0) return moved(pos);
  } else {
    if (!r->reversed && !r->continued) return moved(r->max_pos.charpos - 1);
    for (glyph *g = re - 1; g >= rt; g--)
      if (BUFFERP(g->source) || (newline_glyph_p(g, r) && g->position > 0) || g->kind == stretch_glyph ||
          (r->ends_at_end_of_text && r->reversed && nil_space_p(g)))
        if (int64_t pos = glyph_point(g); pos > 0) return moved(pos);
  }
  return -1;
}

// Start IT at point of W, reaching beyond a truncated line's right edge.
static void start_at_point(display_iterator *it, window *w) {
  start_display(it, w, text_pos{PT, PT_BYTE});
  // The huge right edge lets the walk reach text that a truncated line does not show.
  if (it->line_wrap == wrap_truncate) it->last_visible_x = 10000000;
}

// Point by laying the text out from its line's start.
static int64_t visual_by_simulation(window *w, int dir) {
  lisp_object para = BUFFERP(w->contents) ? Fcurrent_bidi_paragraph_direction(w->contents) : Qleft_to_right;
  // In a right-to-left paragraph layout runs from the right, so a move to the right is a step back
  // in x. From here on dir is relative to layout, which also selects the signal: moving right at
  // the start of such a buffer reports the beginning.
  if (EQ(para, Qright_to_left)) dir = -dir;
  if (PT <= BEGV && dir < 0) xsignal0(Qbeginning_of_buffer);
  if (PT >= ZV && dir > 0) xsignal0(Qend_of_buffer);

  display_iterator it;
  start_at_point(&it, w);
  int sp = it.stack_depth - 1;
  // Point is covered by a display string over buffer text. The walk then stops at the position
  // before point, and the width found there is added to pt_x afterwards.
  bool overshoot = it.composition.id < 0 && STRINGP(it.string) && it.string_from_display_prop_p &&
                   it.area == area_text && sp >= 0 && it.stack[sp].source == source_buffer;
  int64_t pt_x, pt_vpos;
  for (;;) {
    reseat_at_previous_visible_line_start(&it);
    it.current_x = it.hpos = it.wrap_prefix_width = it.current_y = it.vpos = 0;
    if (it.current.pos.charpos != PT) {
      if (overshoot) {
        move_it_to(&it, PT - 1, -1, -1, -1, move_op_pos);
      } else {
        move_it_to(&it, PT, -1, -1, -1, move_op_pos);
        // The walk ended in the middle of a display vector, where x is not that of the character's
        // start. It is done again in the overshoot manner.
        if (it.display_vector && it.current.display_vector_index > 0) {
          overshoot = true;
          continue;
        }
        if (it.current.pos.charpos != PT) move_it_in_display_line(&it, PT, -1, move_op_pos);
      }
    }
    break;
  }
  pt_x = it.current_x;
  pt_vpos = it.vpos;

  bool at_eol;
  if (dir > 0 || overshoot) {
    if (pt_x == 0) get_next_display_element(&it);
    at_eol = it.kind == element_char && (it.ch == '\n' || it.ch == '\r');
    int x = it.current_x, wrap = it.wrap_prefix_width;
    glyph_row *row = it.glyph_row;
    // With no glyph row the element is only measured. current_x and the wrap prefix width are
    // restored so that the measuring does not move the iterator.
    it.glyph_row = nullptr;
    produce_element_glyphs(&it);
    it.glyph_row = row;
    it.current_x = x, it.wrap_prefix_width = wrap;
  } else {
    at_eol = it.kind == element_char && (it.ch == '\n' || it.ch == '\r');
  }
  int width = overshoot && at_eol ? 0 : it.pixel_width < 1 ? 1 : it.pixel_width;
  if (overshoot) pt_x += it.bidi_p ? width * it.bidi_it.scan_direction : width;

  bool tty = !FRAME_WINDOW_P(XFRAME(w->frame));
  // Moving left on a window system keeps the target at point's own x, and the loop further down
  // finds the last glyph that ends there. Text terminals go straight to the column one width back.
  int target_x = dir > 0 ? pt_x + width : tty ? pt_x - width : pt_x;
  bool target_is_eol = false;
  if (dir < 0) {
    if (pt_x > 0) {
      start_at_point(&it, w);
      reseat_at_previous_visible_line_start(&it);
      it.current_x = it.current_y = it.hpos = it.wrap_prefix_width = 0;
      if (pt_vpos != 0) move_it_by_lines(&it, int(pt_vpos));
    } else {
      move_it_by_lines(&it, -1);
      // From the start of a screen line the move goes to the end of the line above. On a text
      // terminal with last_visible_x 80 that is column 79.
      target_x = it.last_visible_x - (tty ? 1 : 0);
      target_is_eol = true;
      if (tty && it.line_wrap == wrap_word) {
        // A trial walk to the wrap point; the iterator and its cache come back after it.
        ptrdiff_t count = specpdl_depth();
        display_iterator saved;
        record_unwind_protect_ptr(unwind_bidi_cache, save_it(&saved, &it));
        move_it_in_display_line_to(&it, ZV, target_x, move_op_pos | move_op_x);
        int reached = it.current_x;
        it = saved;
        unbind_to(count, Qnil);
        // Word wrap may end the line before the edge. If the trial walk stops at 70 with a target
        // of 79, the target becomes 69, the last column the line uses.
        if (reached < target_x) target_x = reached - 1;
      }
    }
  } else if (at_eol || (target_x >= it.last_visible_x && it.line_wrap != wrap_truncate)) {
    if (pt_x > 0) move_it_by_lines(&it, 0);
    // Point is on a newline or the next glyph would not fit, so the target is the first column of
    // the following screen line.
    move_it_by_lines(&it, 1);
    target_x = 0;
  }

  if (!tty && dir < 0) {
    move_result result = move_x_reached;
    text_pos last = it.current.pos;
    if (it.current_x == 0) get_next_display_element(&it);
    // A glyph at point's own x is point's (a newline there has no width).
    while (it.current_x < target_x && it.current_x + it.pixel_width <= target_x &&
           (result == move_x_reached || (it.line_wrap == wrap_word && result == move_pos_reached))) {
      last = it.composition.id >= 0 ? text_pos{it.composition.cluster_charpos, -1} : it.current.pos;
      int x = it.current_x + it.pixel_width + (it.pixel_width == 0 ? 1 : 0);
      // With glyphs 10 wide and target_x 70, last is taken at x 0, 10 and so on up to 60. The walk
      // then stands at 70 and the loop stops, leaving last on the glyph just left of point. An
      // element without width adds 1, so that the walk still gets ahead.
      result = move_it_in_display_line_to(&it, ZV, x, move_op_pos | move_op_x);
      if (result == move_newline_or_cr && !target_is_eol) break;
    }
    // A composition supplies only a character position and marks the byte position with -1, to be
    // worked out here.
    if (last.bytepos < 0) last.bytepos = CHAR_TO_BYTE(last.charpos);
    it.current.pos = last;
  } else if (it.current_x != target_x) {
    move_it_in_display_line_to(&it, ZV, target_x, move_op_pos | move_op_x);
  }

  if (dir > 0)
    while (it.current.pos.charpos == PT) {
      set_iterator_to_next(&it, false);
      if (!get_next_display_element(&it)) break;
    }
  set_point_both(it.current.pos.charpos, it.current.pos.bytepos);
  return PT;
}

DEFUN("move-point-visually", Fmove_point_visually, Smove_point_visually, 1, 1, 0,
      "Move point one character to the right (DIRECTION above 0) or left on the\n"
      "screen, whatever the order of the text in the buffer.  Returns point.")
(lisp_object direction) {
  CHECK_FIXNUM(direction);
  // Zero counts as a move to the left.
  int dir = XFIXNUM(direction) > 0 ? 1 : -1;
  window *w = XWINDOW(selected_window);
  int64_t pos = visual_from_matrix(w, dir);
  if (pos >= 0) {
    set_point(pos);
    return make_fixnum(PT);
  }
  ptrdiff_t count = specpdl_depth();
  // Shelved before the simulation, since that may signal at either end of the buffer; unwinding
  // then brings the cache back as it does on a normal return.
  record_unwind_protect_ptr(unwind_bidi_cache, bidi_shelve_cache());
  lisp_object result = make_fixnum(visual_by_simulation(w, dir));
  return unbind_to(count, result);
}

DEFUN("current-bidi-paragraph-direction", Fcurrent_bidi_paragraph_direction,
      Scurrent_bidi_paragraph_direction, 0, 1, 0,
      "The direction of the paragraph at point of BUFFER (default the current\n"
      "buffer): `left-to-right' or `right-to-left'.")
(lisp_object buffer_arg) {
  buffer *b = NILP(buffer_arg) ? current_buffer : nullptr;
  if (!b) {
    CHECK_BUFFER(buffer_arg);
    b = XBUFFER(buffer_arg);
  }
  if (!reordered_p(b)) return Qleft_to_right;
  // An explicit setting is returned as it stands, without looking at the text.
  if (!NILP(BVAR(b, bidi_paragraph_direction))) return BVAR(b, bidi_paragraph_direction);

  int64_t pos = BUF_PT(b), bytepos = BUF_PT_BYTE(b);
  ptrdiff_t count = specpdl_depth();
  record_unwind_protect_ptr(unwind_buffer_temp, current_buffer);
  set_buffer_temp(b);
  // At the end there is no character to look at, so the last one is used. Its byte position has to
  // be looked up, as the character may take several bytes, and the lookup needs the buffer to be
  // current already.
  if (pos >= ZV && pos > BEGV) {
    pos--;
    bytepos = CHAR_TO_BYTE(pos);
  }
  static lisp_object blank_line;
  if (NILP(blank_line)) {
    blank_line = build_string("[\f\t ]*\n");
    // Built on first use and registered with the garbage collector, which would otherwise not know
    // of this static reference.
    staticpro(&blank_line);
  }
  if (fast_looking_at(blank_line, pos, bytepos, ZV, ZV_BYTE, Qnil) > 0) {
    // The direction of the current or previous line with text is wanted.
    unsigned char c;
    // Stepping by bytes works here because these ASCII values do not occur inside a multibyte
    // character. The walk can stop on a character's last byte, so the next loop backs up to its
    // head.
    while (bytepos > BEGV_BYTE && ((c = FETCH_BYTE(bytepos)) == '\n' || c == ' ' || c == '\t' || c == '\f'))
      bytepos--;
    while (!CHAR_HEAD_P(FETCH_BYTE(bytepos))) bytepos--;
    pos = BYTE_TO_CHAR(bytepos);
  }
  bidi_it itb;
  itb.paragraph_direction = NEUTRAL_DIR;
  itb.string_source = {Qnil, nullptr, -1, 0, 0, 0};
  itb.display_window = nullptr;
  bidi_init_it(pos, bytepos, FRAME_WINDOW_P(XFRAME(selected_frame)), &itb);
  bidi_paragraph_init(NEUTRAL_DIR, &itb, true);
  bidi_dir dir = itb.paragraph_direction;
  unbind_to(count, Qnil);
  // Text that yields no right-to-left direction, a neutral result included, is reported as left to
  // right.
  return dir == R2L ? Qright_to_left : Qleft_to_right;
}

// Scan paragraph after paragraph from IT for the first overridden character
// at or after FROM; a paragraph that ends before TO hands on to the next.
static int64_t first_overridden(bidi_it *it, bidi_dir dir, int64_t from, int64_t to, int64_t end) {
  int64_t found;
  do {
    bidi_paragraph_init(dir, it, false);
    // Finds before FROM are dropped, and an answer equal to END means that the paragraph has none.
    // Both callers return early when FROM is at or past END, so that answer also stops the inner
    // loop.
    do found = bidi_find_first_overridden(it);
    while (found < from);
  } while (found == end && it->ch == '\n' && it->charpos < to);
  return found;
}

DEFUN("bidi-find-overridden-directionality", Fbidi_find_overridden_directionality,
      Sbidi_find_overridden_directionality, 3, 4, 0,
      "The first position in FROM..TO of OBJECT (nil: the current buffer, a\n"
      "buffer, a window or a string) whose character's direction an embedding\n"
      "or override changes, or nil.  BASE-DIR `right-to-left' starts the\n"
      "paragraph right to left.")
(lisp_object from, lisp_object to, lisp_object object, lisp_object base_dir) {
  window *w = nullptr;
  bool frame_window_p = FRAME_WINDOW_P(XFRAME(selected_frame));
  if (WINDOWP(object)) {
    w = decode_live_window(object);
    frame_window_p = FRAME_WINDOW_P(XFRAME(w->frame));
    object = w->contents;
  }
  // Any value other than right-to-left, nil included, starts the paragraph left to right; the
  // direction is not worked out from the text.
  bidi_dir dir = EQ(base_dir, Qright_to_left) ? R2L : L2R;
  bidi_it itb;
  itb.paragraph_direction = NEUTRAL_DIR;
  itb.display_window = w;
  int64_t found;
  if (STRINGP(object)) {
    if (!STRING_MULTIBYTE(object) || redisplay__inhibit_bidi) return Qnil;
    ptrdiff_t ifrom, ito;
    validate_subarray(object, from, to, SCHARS(object), &ifrom, &ito);
    if (ifrom >= SCHARS(object)) return Qnil;
    itb.string_source = {object, nullptr, SCHARS(object), 0, 0, 0};
    bidi_init_it(0, 0, frame_window_p, &itb);
    itb.display_window = w;
    found = first_overridden(&itb, dir, ifrom, ito, SCHARS(object));
    // A search without result gives the string's length, which fails the test against ito and so
    // becomes nil.
    return ifrom <= found && found < ito ? make_fixnum(found) : Qnil;
  }
  if (NILP(object)) object = Fcurrent_buffer();
  CHECK_TYPE(BUFFERP(object), Qstringp, object);
  buffer *b = XBUFFER(object);
  if (!reordered_p(b)) return Qnil;
  ptrdiff_t count = specpdl_depth();
  record_unwind_protect_ptr(unwind_buffer_temp, current_buffer);
  set_buffer_temp(b);
  // Checks the positions against the current buffer and puts them in order, so the switch to B has
  // to come first.
  validate_region(&from, &to);
  int64_t ifrom = XFIXNUM(from), ito = XFIXNUM(to);
  if (ifrom >= ZV) return unbind_to(count, Qnil);
  int64_t start, start_byte, from_byte = CHAR_TO_BYTE(ifrom);
  // Embeddings and overrides opened earlier on the line act on FROM too, so the scan starts at the
  // line's beginning. With FROM at 120 on a line starting at 100, a find at 110 is read and
  // dropped.
  if (ifrom == BEGV)
    start = BEGV, start_byte = BEGV_BYTE;
  else if (FETCH_BYTE(from_byte - 1) == '\n')
    start = ifrom, start_byte = from_byte;
  else
    start = find_newline_no_quit(ifrom, from_byte, -1, &start_byte);
  itb.string_source = {Qnil, nullptr, -1, 0, 0, 0};
  bidi_init_it(start, start_byte, frame_window_p, &itb);
  itb.display_window = w;
  found = first_overridden(&itb, dir, ifrom, ito, ZV);
  unbind_to(count, Qnil);
  return ifrom <= found && found < ito ? make_fixnum(found) : Qnil;
}

DEFUN("bidi-resolved-levels", Fbidi_resolved_levels, Sbidi_resolved_levels, 0, 1, 0,
      "A vector of the resolved bidi levels of the glyphs on screen line VPOS\n"
      "(nil: the line of point) of the selected window, in display order from\n"
      "the line's start; nil when the display is not up to date.")
(lisp_object vpos) {
  window *w = XWINDOW(selected_window);
  int64_t nrow;
  if (NILP(vpos)) {
    int x, y, rtop, rbot, rowh, v;
    if (!pos_visible_p(w, BUF_PT(XBUFFER(w->contents)), &x, &y, &rtop, &rbot, &rowh, &v)) return Qnil;
    nrow = v;
  } else {
    CHECK_FIXNUM(vpos);
    nrow = XFIXNUM(vpos);
  }
  glyph_matrix *m = w->current_matrix;
  if (!m || !matrix_up_to_date(w) || nrow < 0 || nrow >= m->row_count) return Qnil;
  glyph_row *row = matrix_row(m, int(nrow));
  if (!row->enabled || !row->shows_text) return Qnil;
  glyph *first = row->areas[area_text], *last = first + row->area_used[area_text];
  int step = 1;
  glyph *g = first;
  // A reversed row begins at its last glyph, so reading runs backwards there and the levels still
  // come out from the line's start.
  if (row->reversed) g = last - 1, step = -1;
  auto inside = [&](const glyph *p) { return p >= first && p < last; };
  while (inside(g) && NILP(g->source) && g->position < 0) g += step;
  glyph *run = g;
  // One pass counts the glyphs up to the first without a source, and a second from run fills the
  // vector. Blanks after the text are left out, and a line without such glyphs gives an empty
  // vector.
  intmax_t n = 0;
  while (inside(g) && !NILP(g->source)) g += step, n++;
  lisp_object levels = make_nil_vector(n);
  for (intmax_t i = 0; i < n; i++, run += step) ASET(levels, i, make_fixnum(run->bidi_level));
  return levels;
}

DEFUN("display--line-is-continued-p", Fdisplay__line_is_continued_p, Sdisplay__line_is_continued_p, 0, 0, 0,
      "Whether the screen line of point in the selected window goes on on the\n"
      "next screen line.")
() {
  window *w = XWINDOW(selected_window);
  ptrdiff_t count = specpdl_depth();
  record_unwind_protect(set_buffer_if_live, Fcurrent_buffer());
  if (XBUFFER(w->contents) != current_buffer) set_buffer_internal_1(XBUFFER(w->contents));
  if (PT >= ZV) return unbind_to(count, Qnil);
  record_unwind_protect_ptr(unwind_bidi_cache, bidi_shelve_cache());
  // Fontification while moving may change the text: point comes back by marker.
  lisp_object marker = build_marker(current_buffer, PT, PT_BYTE);
  display_iterator it;
  start_display(&it, w, text_pos{PT, PT_BYTE});
  // Moving by zero lines goes to the start of point's screen line, and layout begins afresh from
  // there.
  move_it_by_lines(&it, 0);
  text_pos line_start = it.current.pos;
  start_display(&it, w, line_start);
  move_result result = move_undefined;
  // Without a target x the walk ends where the screen line does, and its result tells why.
  // Truncated lines skip it, keep move_undefined and so give nil.
  if (it.line_wrap != wrap_truncate) result = move_it_in_display_line_to(&it, ZV, -1, move_op_pos);
  int64_t back = marker_position(marker);
  set_point_both(back, CHAR_TO_BYTE(back));
  // Unwinding runs in reverse order: the bidi cache is restored first, then the caller's buffer.
  // Point has to be reset before that, while the window's buffer is still current.
  return unbind_to(count, result == move_line_continued ? Qt : Qnil);
}

