// Line starts for the display iterator: jumps to the next or previous line
// that is actually shown, the break rules word wrapping asks about, and the
// bounded regions that keep searches cheap in buffers with very long lines.
#include <climits>
#include <cstring>
#include <initializer_list>

#include "buffer.h"
#include "category.h"
#include "composite.h"
#include "dispnew.h"
#include "eval.h"
#include "frame.h"
#include "indent.h"
#include "intervals.h"
#include "itree.h"
#include "iterator.h"
#include "search.h"
#include "window.h"
#include "xdisp.h"

// --- Long-line regions -------------------------------------------------------------------------

DEFUN("long-line-optimizations-p", Flong_line_optimizations_p, Slong_line_optimizations_p, 0, 0, 0,
      "Return non-nil if long-line optimizations are in effect in the current buffer.")
() {
  return current_buffer->long_line_optimizations ? Qt : Qnil;
}

int64_t get_narrowed_width(window *w) {
  frame *f = XFRAME(w->frame);
  int width = window_body_width(w, window_body_in_canonical_chars);
  // A missing fringe leaves a column to the continuation glyph.
  if (window_fringe_width(w, true) == 0 || window_fringe_width(w, false) == 0) width--;
  return int64_t(FRAME_WINDOW_P(f) ? 3 : 2) * (width < 1 ? 1 : width);
}

int64_t get_narrowed_len(window *w) {
  int height = window_body_height(w, window_body_in_canonical_chars);
  return get_narrowed_width(w) * (height < 1 ? 1 : height);
}

int64_t get_nearby_bol_pos(int64_t pos) {
  ptrdiff_t bol = BEGV - 1;
  for (ptrdiff_t dist = 500; dist <= 500000; dist *= 10) {
    ptrdiff_t start = pos - dist < BEGV ? BEGV : pos - dist;
    ptrdiff_t pos_byte = CHAR_TO_BYTE(pos);
    for (ptrdiff_t cur = start; cur < pos;) {
      intptr_t found;
      ptrdiff_t next = find_newline1(cur, CHAR_TO_BYTE(cur), pos, pos_byte, 1, &found, nullptr, false);
      if (!found) break;
      bol = cur = next;
    }
    if (bol >= BEGV || start == BEGV) break;
    pos = start;  // the next, wider window ends where this one began
  }
  return bol;
}

int64_t get_small_narrowing_begv(window *w, int64_t pos) {
  int64_t width = get_narrowed_width(w);
  ptrdiff_t bol = get_nearby_bol_pos(pos);
  if (bol < BEGV) bol = BEGV;
  ptrdiff_t begv = bol + width * ((pos - bol) / width - 1);
  return begv < BEGV ? BEGV : begv;
}

ptrdiff_t get_large_narrowing_begv(ptrdiff_t pos) {
  if (long_line_optimizations_region_size <= 0) return BEGV;
  ptrdiff_t begv = pos - long_line_optimizations_region_size / 2;
  if (begv <= BEGV) return BEGV;
  // Prefer a line start near the computed bound, so that fontification
  // sees whole lines where they are short enough to find.
  ptrdiff_t bytepos = CHAR_TO_BYTE(begv);
  for (intmax_t left = long_line_optimizations_bol_search_limit;
       left > 0 && begv > BEGV && FETCH_BYTE(bytepos - 1) != '\n'; left--) {
    begv--;
    bytepos = BUF_DEC_POS(current_buffer, bytepos);
  }
  return begv;
}

ptrdiff_t get_large_narrowing_zv(ptrdiff_t pos) {
  if (long_line_optimizations_region_size <= 0) return ZV;
  ptrdiff_t zv = pos + long_line_optimizations_region_size / 2;
  return zv > ZV ? ZV : zv;
}

void unwind_narrowed_begv(lisp_object point_min) {
  ptrdiff_t begv = XFIXNUM(point_min);
  current_buffer->begv = begv;
  current_buffer->begv_byte = CHAR_TO_BYTE(begv);
}

// The line start before POS (at BYTEPOS) in IT's buffer, searched within
// the small region when the buffer is under long-line optimisation.
static ptrdiff_t previous_line_start(display_iterator *it, ptrdiff_t pos, ptrdiff_t bytepos, ptrdiff_t *found_byte) {
  ptrdiff_t from = pos - 1, from_byte = BUF_DEC_POS(current_buffer, bytepos);
  if (!it->narrowing_begv) return find_newline_no_quit(from, from_byte, -1, found_byte);
  ptrdiff_t count = specpdl_depth();
  ptrdiff_t begv = get_small_narrowing_begv(it->window, pos);
  record_unwind_protect(unwind_narrowed_begv, make_fixnum(BEGV));
  current_buffer->begv = begv;
  current_buffer->begv_byte = CHAR_TO_BYTE(begv);
  ptrdiff_t start = find_newline_no_quit(from, from_byte, -1, found_byte);
  unbind_to(count, Qnil);
  return start;
}

// --- Line starts ---------------------------------------------------------------------------------

static bool on_newline_element(const display_iterator *it) { return it->kind == element_char && it->ch == '\n'; }

// Some overlay string or display string between START and LIMIT shows a
// newline, which a jump over the text would miss.
static bool strings_with_newlines(ptrdiff_t start, ptrdiff_t limit, lisp_object window) {
  if (current_buffer->overlays) {
    itree_iterator iter;
    itree_iterator_start(&iter, current_buffer->overlays, start, limit + 1, ITREE_ASCENDING);
    while (itree_node *n = itree_iterator_next(&iter)) {
      lisp_object overlay = n->data;
      lisp_object only = Foverlay_get(overlay, Qwindow);
      if (WINDOWP(only) && !EQ(only, window)) continue;
      bool overlaps = start < n->end && n->begin < limit;
      bool empty_here = n->begin == n->end && (n->end == start || (limit == ZV && n->end == limit));
      if (!overlaps && !empty_here) continue;
      for (lisp_object prop : {Qbefore_string, Qafter_string}) {
        lisp_object str = Foverlay_get(overlay, prop);
        if (STRINGP(str) && std::memchr(SDATA(str), '\n', SBYTES(str))) return true;
      }
    }
  }
  lisp_object lim = make_fixnum(limit);
  for (lisp_object pos = make_fixnum(start); FIXNUMP(pos) && XFIXNUM(pos) < limit;
       pos = Fnext_single_property_change(pos, Qdisplay, Qnil, lim)) {
    lisp_object str = string_from_display_spec(Fget_char_property(pos, Qdisplay, Qnil));
    if (STRINGP(str) && std::memchr(SDATA(str), '\n', SBYTES(str))) return true;
  }
  return false;
}

// Nothing between IT's position and LIMIT can show differently from plain text.
static bool may_jump_to(display_iterator *it, ptrdiff_t limit) {
  ptrdiff_t start = it->current.pos.charpos;
  if (current_buffer->long_line_optimizations && it->line_wrap == wrap_truncate)
    return !strings_with_newlines(start, limit, it->window_object);
  if (it->stop_pos >= limit) return true;
  lisp_object change = Fnext_single_property_change(make_fixnum(start), Qdisplay, Qnil, make_fixnum(limit));
  return (NILP(change) || XFIXNUM(change) == limit) && next_overlay_change(start) == ZV;
}

// Step IT over at most MAX_ELEMENTS elements (of the buffer; a string's
// count for nothing) until a newline has been delivered and passed: 1 when
// it was, 0 when the text ended first, -1 when MAX_ELEMENTS were passed.
static int walk_past_newline(display_iterator *it, bidi_it *bidi_prev, int max_elements) {
  for (int n = 0; n < max_elements; n += !STRINGP(it->string)) {
    if (!get_next_display_element(it)) return 0;
    bool newline = on_newline_element(it);
    if (newline && it->bidi_p && bidi_prev) *bidi_prev = it->bidi_it;
    set_iterator_to_next(it, false);
    if (newline) return 1;
  }
  return -1;
}

// Put IT at LIMIT (at LIMIT_BYTE) without delivering the elements before it.
static void jump_to(display_iterator *it, ptrdiff_t limit, ptrdiff_t limit_byte, bidi_it *bidi_prev) {
  if (!it->bidi_p || !bidi_prev) {
    it->current.pos.charpos = limit;
    it->current.pos.bytepos = limit_byte;
    return;
  }
  // The bidi iterator must still pass each character; telling it that no
  // display property comes before LIMIT spares it looking for one.
  if (it->bidi_it.display_string_pos < limit) {
    it->bidi_it.display_string_pos = limit;
    it->bidi_it.display_string_kind = 0;
  }
  do {
    *bidi_prev = it->bidi_it;
    bidi_move_to_visually_next(&it->bidi_it);
  } while (it->bidi_it.charpos != limit);
  it->current.pos.charpos = limit;
  it->current.pos.bytepos = it->bidi_it.bytepos;
}

bool forward_to_next_line_start(display_iterator *it, bool *skipped_p, bidi_it *bidi_prev) {
  // A newline just delivered is stepped over, so that text hidden after it is not skipped too.
  if (on_newline_element(it) && it->position.charpos == it->current.pos.charpos) {
    if (it->bidi_p && bidi_prev) *bidi_prev = it->bidi_it;
    set_iterator_to_next(it, false);
    it->ch = 0;
    return true;
  }
  // Selective display is the caller's business; honouring it here would
  // recurse through the ellipsis code.
  int64_t old_selective = it->selective;
  it->selective = 0;
  int walked = walk_past_newline(it, bidi_prev, 500);
  bool found = walked > 0;
  if (walked < 0) {
    eassert(!STRINGP(it->string));
    ptrdiff_t limit_byte, start = it->current.pos.charpos;
    ptrdiff_t limit = find_newline_no_quit(start, it->current.pos.bytepos, 1, &limit_byte);
    if (may_jump_to(it, limit)) {
      jump_to(it, limit, limit_byte, bidi_prev);
      *skipped_p = true;
      // At ZV the jump may have met no newline at all.
      found = limit > start && FETCH_BYTE(limit_byte - 1) == '\n';
    } else {
      found = walk_past_newline(it, bidi_prev, INT_MAX) > 0;
    }
  }
  it->selective = old_selective;
  return found;
}

// Step POS (IT's position in its string or buffer) back onto the newline
// just passed; with reordering, BIDI_PREV is the state that delivered it.
static void back_onto_newline(display_iterator *it, text_pos *pos, const bidi_it *bidi_prev) {
  if (!it->bidi_p) {
    pos->charpos--;
    pos->bytepos--;
  } else {
    it->bidi_it = *bidi_prev;
    *pos = {it->bidi_it.charpos, it->bidi_it.bytepos};
  }
}

void reseat_at_next_visible_line_start(display_iterator *it, bool on_newline_p) {
  bool skipped_p = false;
  bidi_it bidi_prev;
  bidi_it *prev = on_newline_p ? &bidi_prev : nullptr;
  bool found = forward_to_next_line_start(it, &skipped_p, prev);
  if (it->selective > 0)
    while (it->current.pos.charpos < ZV &&
           indented_beyond_p(it->current.pos.charpos, it->current.pos.bytepos, it->selective))
      found = forward_to_next_line_start(it, &skipped_p, prev);
  if (on_newline_p && found) {
    if (STRINGP(it->string)) {
      if (it->current.string_pos.charpos > 0) back_onto_newline(it, &it->current.string_pos, &bidi_prev);
    } else if (it->current.pos.charpos > BEGV) {
      back_onto_newline(it, &it->current.pos, &bidi_prev);
      reseat(it, it->current.pos, false);
    }
  } else if (skipped_p) {
    reseat(it, it->current.pos, false);
  }
}

// Where the text that replaces the newline before IT's position starts, or
// -1 when that newline is shown as a line end.
static ptrdiff_t replaced_newline_start(display_iterator *it) {
  ptrdiff_t pos = it->current.pos.charpos, beg, end;
  lisp_object val;
  if (find_composition(pos, -1, &beg, &end, &val, Qnil) && beg < pos) return beg;
  display_iterator it2;
  void *cache = save_it(&it2, it);
  it2.current.pos.charpos--;
  it2.current.pos.bytepos = BUF_DEC_POS(current_buffer, it2.current.pos.bytepos);
  it2.stack_depth = 0;
  bidi_unshelve_cache(nullptr, false);
  it2.string_from_display_prop_p = false;
  it2.from_display_prop_p = false;
  ptrdiff_t start = -1;
  if (handle_display_prop(&it2) == handled_return) {
    lisp_object overlay;
    val = get_char_property_and_overlay(make_fixnum(pos - 1), Qdisplay, Qnil, &overlay);
    if (!NILP(val)) {
      if (OVERLAYP(overlay))
        start = overlay_start(overlay);
      else if (get_property_and_range(pos - 1, Qdisplay, &val, &beg, &end, Qnil))
        start = beg;
    }
  }
  bidi_unshelve_cache(cache, false);
  return start;
}

void back_to_previous_visible_line_start(display_iterator *it) {
  while (it->current.pos.charpos > BEGV) {
    ptrdiff_t bytepos;
    ptrdiff_t pos = previous_line_start(it, it->current.pos.charpos, it->current.pos.bytepos, &bytepos);
    it->current.pos = {pos, bytepos};
    if (pos <= BEGV) break;
    if (it->selective > 0 && indented_beyond_p(pos, bytepos, it->selective)) continue;
    if (text_invisibility(Fget_char_property(make_fixnum(pos - 1), Qinvisible, it->window_object))) continue;
    ptrdiff_t start = replaced_newline_start(it);
    if (start < 0) break;
    if (start < BEGV) start = BEGV;
    it->current.pos = {start, CHAR_TO_BYTE(start)};
  }
  it->continuation_lines_width = 0;
}

void reseat_at_previous_visible_line_start(display_iterator *it) {
  back_to_previous_visible_line_start(it);
  reseat(it, it->current.pos, true);
}

// --- Wrap categories ---------------------------------------------------------------------------

// The iterator shows a space or tab.  Every source is asked in turn, so a
// buffer byte counts even while a string is walked.
static bool displaying_whitespace(const display_iterator *it) {
  auto blank = [](int c) { return c == ' ' || c == '\t'; };
  if (it->kind == element_char && blank(it->ch)) return true;
  if (STRINGP(it->string) && it->current.string_pos.charpos < SCHARS(it->string) &&
      blank(SREF(it->string, it->current.string_pos.bytepos)))
    return true;
  if (it->native_string && it->current.pos.charpos < it->string_nchars &&
      blank(it->native_string[it->current.pos.bytepos]))
    return true;
  ptrdiff_t bytepos = it->current.pos.bytepos;
  return BEG_BYTE <= bytepos && bytepos < ZV_BYTE && blank(FETCH_BYTE(bytepos));
}

bool it_char_has_category(display_iterator *it, int category) {
  int c = 0;
  ptrdiff_t bytepos = it->current.pos.bytepos;
  if (it->kind == element_char)
    c = it->ch;
  else if (STRINGP(it->string))
    c = it->current.string_pos.charpos < SCHARS(it->string) ? SREF(it->string, it->current.string_pos.bytepos) : 0;
  else if (it->native_string)
    c = it->current.pos.charpos < it->string_nchars ? it->native_string[bytepos] : 0;
  else if (BEG_BYTE <= bytepos && bytepos < ZV_BYTE)
    c = FETCH_BYTE(bytepos);
  return c != 0 && CATEGORY_MEMBER(category, char_category_set(c));
}

static bool reversed_row(const display_iterator *it) { return it->glyph_row && it->glyph_row->reversed; }

bool char_can_wrap_before(display_iterator *it) {
  if (!word_wrap_by_category) return !displaying_whitespace(it);
  if (displaying_whitespace(it)) return false;
  return !it_char_has_category(it, reversed_row(it) ? '<' : '>');  // may not begin a line
}

bool char_can_wrap_after(display_iterator *it) {
  if (!word_wrap_by_category) return displaying_whitespace(it);
  if (displaying_whitespace(it)) return true;
  return it_char_has_category(it, '|') && !it_char_has_category(it, reversed_row(it) ? '>' : '<');
}

// --- Horizontal scrolling --------------------------------------------------------------------------

bool hscrolling_current_line_p(window *w) {
  if (w->auto_hscroll_suspended) return false;
  return EQ(Fbuffer_local_value(Qauto_hscroll_mode, w->contents), Qcurrent_line);
}

void syms_of_xdisp_lines() {
  DEFSYM(Qauto_hscroll_mode, "auto-hscroll-mode");
  DEFSYM(Qcurrent_line, "current-line");
  DEFSYM(Qdisplay, "display");
  DEFSYM(Qinvisible, "invisible");
  DEFSYM(Qbefore_string, "before-string");
  DEFSYM(Qafter_string, "after-string");
  DEFSYM(Qwindow, "window");
}
