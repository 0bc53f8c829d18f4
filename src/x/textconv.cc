// Text conversion: hands the text around point to input methods that edit
// buffer text directly, keeps each frame's composing region and conversion
// field, and performs the edits such an input method queues on a frame.
// Owns the frames' conversion state and the registered window-system side.

#include "textconv.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>

#include "alloc.h"
#include "buffer.h"
#include "editfns.h"
#include "eval.h"
#include "fns.h"
#include "frame.h"
#include "globals.h"
#include "insdel.h"
#include "keyboard.h"
#include "search.h"
#include "syntax.h"
#include "window.h"

// Requests from an input method are appended to a per-frame queue, and
// handle_pending_conversion_events later takes them off in order and turns each into a buffer
// change in the frame's old selected window. Queries do not go through the queue: they enter the
// window under an unwind depth, copy text out and restore everything. Both sides share the frame's
// field and composing markers and the window's ephemeral_last_point, the point the input method is
// taken to know. Changes are reported back through the callbacks registered here, and reports made
// inside a batch edit are held as flag bits.
static text_conversion_interface *text_interface;
// Counts nested disable calls; conversion is off while it is above zero, so every disable needs
// its matching resume.
static int suppress_conversion_count;
// Buffers whose conversion style changed while a key sequence was read.
static lisp_object postponed_buffers;
// How deep handle_pending_conversion_events is nested.
static int handling_depth;

// Bits of batch_edit_flags: notifications held while a batch edit is open.
constexpr int64_t PENDING_POINT_MOVED = 1, PENDING_COMPOSE_CHANGED = 2;

void register_textconv_interface(text_conversion_interface *iface) { text_interface = iface; }

bool conversion_disabled_p() { return suppress_conversion_count > 0; }

// --- Small helpers ----------------------------------------------------------------------------

static intptr_t clip_to_bounds(intptr_t lo, intptr_t x, intptr_t hi) { return x < lo ? lo : x > hi ? hi : x; }
// BEGV and ZV belong to the current buffer and its present narrowing, so the result depends on
// which window was entered and on whether narrow_to_field has run.
static intptr_t clip_accessible(intptr_t pos) { return clip_to_bounds(BEGV, pos, ZV); }

// Offsets come from the input method and may be huge, so a sum that overflows sticks at the limit
// instead of wrapping. Overflow needs both operands to have the same sign, so the sign of b alone
// tells which limit was passed: INTPTR_MAX - 2 plus 5 gives INTPTR_MAX.
static intptr_t saturating_add(intptr_t a, intptr_t b) {
  intptr_t r;
  if (ckd_add(&r, a, b)) return b > 0 ? INTPTR_MAX : INTPTR_MIN;
  return r;
}

// A marker object can exist yet point nowhere, for instance after unset_marker, so a type test
// alone would not allow marker_position to be called on it.
static bool marker_set_p(lisp_object m) { return MARKERP(m) && XMARKER(m)->buf; }

// The region counts as present only when both ends are set, which lets callers read both positions
// without further tests.
static bool composing_region_p(const frame *f) {
  return marker_set_p(f->conversion.compose_region_start) && marker_set_p(f->conversion.compose_region_end);
}

// The mark of the current buffer, when it is set there and active.
static bool active_mark(intptr_t *pos) {
  lisp_object mark = BVAR(current_buffer, mark);
  // A mark that is inactive or belongs to another buffer is treated as absent, and pos is then
  // left unwritten, so callers must test the result before reading it.
  if (NILP(BVAR(current_buffer, mark_active)) || !MARKERP(mark) || XMARKER(mark)->buf != current_buffer)
    return false;
  *pos = marker_position(mark);
  return true;
}

// With advance set, text inserted exactly at the marker ends up before it. End markers are made
// this way so that a region grows when text is added at its end; start markers stay put for the
// same reason.
static lisp_object marker_at(intptr_t pos, bool advance) {
  lisp_object m = Fmake_marker();
  Fset_marker(m, make_fixnum(pos), Fcurrent_buffer());
  if (advance) Fset_marker_insertion_type(m, Qt);
  return m;
}

// Accepts nil as well as a marker, so callers can pass a conversion slot without first checking
// whether it was ever filled.
static void unset_marker(lisp_object m) {
  if (MARKERP(m)) Fset_marker(m, Qnil, Qnil);
}

// A new copy of the text from FROM to TO (either order) of the current
// buffer in the internal multibyte form, with its size.
static char *copy_text(intptr_t from, intptr_t to, ptrdiff_t *length, ptrdiff_t *bytes) {
  if (from > to) std::swap(from, to);
  lisp_object s = make_buffer_string(from, to, false);
  // A unibyte buffer yields a unibyte string; converting it first makes the byte count describe
  // the same encoding that multibyte buffers give.
  if (!STRING_MULTIBYTE(s)) s = string_to_multibyte(s);
  // The block comes from xmalloc and passes to the caller. The extra byte holds a terminating NUL
  // that the returned byte count leaves out.
  char *text = static_cast<char *>(xmalloc(SBYTES(s) + 1));
  std::memcpy(text, SDATA(s), SBYTES(s));
  text[SBYTES(s)] = '\0';
  *length = SCHARS(s);
  *bytes = SBYTES(s);
  return text;
}

// --- Windows ----------------------------------------------------------------------------------

// The window an input method works in: the frame's old selected window
// while it shows a buffer, else its selected window.
static lisp_object conversion_window(frame *f) {
  return WINDOW_LIVE_P(f->old_selected_window) ? f->old_selected_window : f->selected_window;
}

// The window may have been deleted while the entry was in force, in which case there is nothing to
// go back to and the selection stays as it is.
static void restore_selected_window(lisp_object window) {
  if (WINDOW_LIVE_P(window)) select_window(window, Qt, false);
}

// Select WINDOW without recording it until the returned depth is unbound,
// with quitting inhibited.  A minibuffer window that is not the active one
// gives way to its frame's selected window.  EXCURSION saves point too;
// edits save only the current buffer, so the point they place stays.
static ptrdiff_t enter_window(lisp_object window, bool excursion) {
  ptrdiff_t count = specpdl_depth();
  // Entries unwind in reverse order. The buffer is recorded before the window so that it is
  // restored after it, because reselecting a window also switches the current buffer.
  record_unwind_protect(set_buffer_if_live, Fcurrent_buffer());
  record_unwind_protect(restore_selected_window, selected_window);
  specbind(Qinhibit_quit, Qt);
  struct window *w = XWINDOW(window);
  if (w->is_mini_window && !EQ(window, Factive_minibuffer_window()))
    window = XFRAME(w->frame)->selected_window;
  // Selecting the window makes its buffer current, and PT, BEGV and ZV in the callers then refer
  // to that buffer.
  if (WINDOW_LIVE_P(window)) select_window(window, Qt, false);
  // The excursion is of the window's buffer, whichever was current before.
  if (excursion) record_unwind_protect_excursion();
  return count;
}

// Narrow to F's conversion field when it lies in the current buffer, until
// the next unbind.
static void narrow_to_field(frame *f) {
  lisp_object field = f->conversion.field;
  // The restriction is saved even when no narrowing follows, so callers can rely on their own
  // unbind in either case. Under the narrowing, clip_accessible confines positions to the field.
  record_unwind_protect(save_restriction_restore, save_restriction_save());
  if (!CONSP(field)) return;
  // A field is stored as (START END . WINDOW), so the end is the car of the cdr and the window is
  // the cdr of the cdr, not a third list element.
  lisp_object start = XCAR(field), end = XCAR(XCDR(field));
  if (marker_set_p(start) && marker_set_p(end) && XMARKER(start)->buf == current_buffer &&
      XMARKER(end)->buf == current_buffer)
    Fnarrow_to_region(start, end);
}

// --- The composing region and the field -------------------------------------------------------

static void composing_region_changed(frame *f) {
  // Inside a batch edit only a flag bit is set, so several changes collapse into one report, which
  // perform_end_batch_edit sends.
  if (!text_interface || !text_interface->composing_region_changed) return;
  if (f->conversion.batch_edit_count > 0) f->conversion.batch_edit_flags |= PENDING_COMPOSE_CHANGED;
  else text_interface->composing_region_changed(f);
}

// Deleting an overlay only detaches it from its buffer; the slot is also set to nil so that
// sync_overlay makes a new one next time with the face then in force.
static void delete_composing_overlay(frame *f) {
  if (OVERLAYP(f->conversion.compose_region_overlay)) Fdelete_overlay(f->conversion.compose_region_overlay);
  f->conversion.compose_region_overlay = Qnil;
}

// Unset and forget the composing region's markers and delete its overlay.
static void remove_composing_region(frame *f) {
  // The markers are detached before being dropped, because a marker still pointing into a buffer
  // has to be adjusted at each change there until it is collected.
  unset_marker(f->conversion.compose_region_start);
  unset_marker(f->conversion.compose_region_end);
  f->conversion.compose_region_start = f->conversion.compose_region_end = Qnil;
  delete_composing_overlay(f);
}

// Show the composing region with `text-conversion-face', or nothing.
static void sync_overlay(frame *f) {
  // Setting the face variable to nil turns the display off while leaving the region's markers
  // alone, so composition itself goes on as before.
  if (!composing_region_p(f) || NILP(Vtext_conversion_face)) {
    delete_composing_overlay(f);
    return;
  }
  lisp_object start = f->conversion.compose_region_start, end = f->conversion.compose_region_end;
  lisp_object buffer = Fmarker_buffer(start);
  if (!OVERLAYP(f->conversion.compose_region_overlay)) {
    // The overlay is created once and afterwards only moved. The face is therefore applied at
    // creation, and a later change of the variable shows only after the overlay has been deleted
    // and made again.
    f->conversion.compose_region_overlay = Fmake_overlay(start, end, buffer, Qt, Qnil);
    Foverlay_put(f->conversion.compose_region_overlay, Qface, Vtext_conversion_face);
  }
  Fmove_overlay(f->conversion.compose_region_overlay, start, end, buffer);
}

// Record in F the field around WINDOW's last reported point, and keep the
// composing region inside it; NOTIFY tells the input method when that
// region changed.
static void locate_and_save_position_in_field(frame *f, lisp_object window, bool notify) {
  ptrdiff_t count = enter_window(window, true);
  // The position is the one the input method last saw, which can differ from the window's present
  // point. It is clipped because the buffer may have shrunk or been narrowed since then.
  intptr_t pos = clip_accessible(XWINDOW(window)->ephemeral_last_point), beg, end;
  find_field(make_fixnum(pos), Qnil, Qnil, &beg, Qnil, &end);
  lisp_object buffer = Fcurrent_buffer(), field = f->conversion.field;
  // A field that runs from 1 to ZV is no real limit, so it is stored as nil. get_conversion_field
  // reports nil as 1 to MOST_POSITIVE_FIXNUM, which also leaves room for the buffer to grow.
  if (beg == 1 && end == ZV) {
    if (CONSP(field)) unset_marker(XCAR(field)), unset_marker(XCAR(XCDR(field)));
    f->conversion.field = Qnil;
  } else if (CONSP(field) && MARKERP(XCAR(field)) && CONSP(XCDR(field)) && MARKERP(XCAR(XCDR(field)))) {
    // The existing markers are moved instead of replaced, which keeps their insertion types: the
    // end still advances over text typed at the end of the field.
    Fset_marker(XCAR(field), make_fixnum(beg), buffer);
    Fset_marker(XCAR(XCDR(field)), make_fixnum(end), buffer);
    XSETCDR(XCDR(field), window);
  } else {
    f->conversion.field = Fcons(marker_at(beg, false), Fcons(marker_at(end, true), window));
  }
  if (composing_region_p(f)) {
    lisp_object cs = f->conversion.compose_region_start, ce = f->conversion.compose_region_end;
    bool changed = true;
    // A composing region in another buffer, or lying wholly outside the field, is dropped. One
    // that overlaps is trimmed instead: with a field of 10 to 20, a region of 5 to 15 becomes 10
    // to 15, and a region of 12 to 15 is left alone and not reported.
    if (XMARKER(cs)->buf != current_buffer || marker_position(ce) < beg || marker_position(cs) > end) {
      unset_marker(cs), unset_marker(ce);
      delete_composing_overlay(f);
    } else {
      intptr_t s = marker_position(cs), e = marker_position(ce);
      intptr_t ns = clip_to_bounds(beg, s, end), ne = clip_to_bounds(beg, e, end);
      changed = ns != s || ne != e;
      if (changed) {
        Fset_marker(cs, make_fixnum(ns), buffer);
        Fset_marker(ce, make_fixnum(ne), buffer);
      }
    }
    if (changed && notify) composing_region_changed(f);
  }
  unbind_to(count, Qnil);
}

void get_conversion_field(frame *f, intptr_t *start, intptr_t *end) {
  lisp_object field = f->conversion.field;
  // The stored field belongs to the window it was found in. If the frame's old selected window has
  // changed since, the field is located afresh, which can trim the composing region and notify the
  // input method; the list is then read again because it may have been replaced.
  if (CONSP(field) && !EQ(XCDR(XCDR(field)), f->old_selected_window) && WINDOW_LIVE_P(f->old_selected_window)) {
    locate_and_save_position_in_field(f, f->old_selected_window, true);
    field = f->conversion.field;
  }
  if (CONSP(field) && marker_set_p(XCAR(field)) && marker_set_p(XCAR(XCDR(field)))) {
    *start = marker_position(XCAR(field));
    *end = marker_position(XCAR(XCDR(field)));
  } else {
    *start = 1;
    *end = MOST_POSITIVE_FIXNUM;
  }
}

// The position of TEXT_START in the conversion field, counting from 1.
static ptrdiff_t field_offset(frame *f, intptr_t text_start) {
  lisp_object field = f->conversion.field;
  // With a field starting at 10, position 12 becomes 3 and position 10 becomes 1. Positions before
  // the field also give 1, and without a field the offset equals the buffer position.
  intptr_t field_start = CONSP(field) && marker_set_p(XCAR(field)) ? marker_position(XCAR(field)) : 1;
  return text_start < field_start ? 1 : text_start - field_start + 1;
}

// Tell the input method where point is, or hold that inside a batch edit.
static void report_point(frame *f, lisp_object window, struct window *w, buffer *b) {
  if (!text_interface || !text_interface->point_moved) return;
  // The held bit records only that point moved, not where to; the report sent at the end of the
  // batch uses the state found then.
  if (f->conversion.batch_edit_count > 0) {
    f->conversion.batch_edit_flags |= PENDING_POINT_MOVED;
    return;
  }
  // The field is refreshed before the callback, so that offsets the input method asks for in
  // response are counted from the field around the new point. The region's own notice is
  // suppressed here.
  if (WINDOW_LIVE_P(window)) locate_and_save_position_in_field(f, window, false);
  text_interface->point_moved(f, w, b);
}

// --- Queries ----------------------------------------------------------------------------------

// Where a query starts: PTRDIFF_MAX and PTRDIFF_MIN mean the later and the
// earlier of the mark and the last point the input method saw.
static intptr_t query_start(frame *f, struct window *w, const textconv_callback_struct *query, int flags) {
  intptr_t mark;
  bool has_mark = active_mark(&mark);
  if (query->position == PTRDIFF_MAX || query->position == PTRDIFF_MIN) {
    // The last point the input method saw is used instead of PT, since its idea of the selection
    // is built on that value.
    intptr_t seen = w->ephemeral_last_point;
    if (!has_mark) return seen;
    return query->position == PTRDIFF_MAX ? std::max(mark, seen) : std::min(mark, seen);
  }
  intptr_t base = PT;
  // Bit 0 of flags makes the query step around the composing text. With a region of 10 to 15 and
  // PT at 12, the listed directions start from 15 and the others from 9, but never before BEGV.
  // Point at 15 is already outside, since the end is exclusive.
  if ((flags & 1) && composing_region_p(f)) {
    intptr_t cs = marker_position(f->conversion.compose_region_start);
    intptr_t ce = marker_position(f->conversion.compose_region_end);
    if (cs <= PT && PT < ce) {
      switch (query->direction) {
        case TEXTCONV_FORWARD_CHAR: case TEXTCONV_FORWARD_WORD: case TEXTCONV_CARET_DOWN:
        case TEXTCONV_NEXT_LINE: case TEXTCONV_LINE_START:
          base = ce;
          break;
        default: base = std::max(cs - 1, BEGV);
      }
    }
  }
  intptr_t start;
  // An offset that overflows is ignored and the query starts at point. Other results may still lie
  // outside the buffer, and the caller clips them.
  return ckd_add(&start, base, intptr_t(query->position)) ? PT : start;
}

// Move point from P as DIRECTION says, COUNT times; false for an unknown direction.
static bool move_by_direction(int direction, intptr_t count) {
  // Point is left at the far end of the span, and the caller reads the distance travelled from PT.
  // COUNT means a position for the absolute direction and has no effect on the caret and line-edge
  // directions.
  intptr_t p = PT;
  switch (direction) {
    case TEXTCONV_FORWARD_CHAR: set_point(std::min(saturating_add(p, count), ZV)); return true;
    case TEXTCONV_BACKWARD_CHAR: set_point(std::max(saturating_add(p, -count), BEGV)); return true;
    case TEXTCONV_FORWARD_WORD: {
      intptr_t e = scan_words(p, count);
      // scan_words returns 0 when it runs out of text before finding enough words; the move then
      // goes to the edge of the accessible part in that direction.
      set_point(e ? clip_accessible(e) : ZV);
      return true;
    }
    case TEXTCONV_BACKWARD_WORD: {
      intptr_t e = scan_words(p, -count);
      set_point(e ? clip_accessible(e) : BEGV);
      return true;
    }
    case TEXTCONV_CARET_UP: case TEXTCONV_CARET_DOWN:
      // Passing the current column along with the line count keeps the caret in its column as far
      // as the new line allows. The motion follows screen lines of the selected window, which is
      // why the window has to be selected first.
      Fvertical_motion(Fcons(Fcurrent_column(), make_fixnum(direction == TEXTCONV_CARET_UP ? -1 : 1)),
                       selected_window, Qnil);
      return true;
    case TEXTCONV_NEXT_LINE: scan_newline(p, PT_BYTE, ZV, ZV_BYTE, count, false); return true;
    case TEXTCONV_PREVIOUS_LINE: scan_newline(p, PT_BYTE, BEGV, BEGV_BYTE, -count, false); return true;
    case TEXTCONV_LINE_START: Fbeginning_of_line(Qnil); return true;
    case TEXTCONV_LINE_END: Fend_of_line(Qnil); return true;
    case TEXTCONV_ABSOLUTE_POSITION: set_point(clip_accessible(count)); return true;
    default: return false;
  }
}

// Returns 0 on success and 1 on failure, running its moves and narrowing inside an excursion that
// is undone before returning. On success the caller receives the copied text, which runs from the
// clipped start to wherever the requested movement ends.
int textconv_query(frame *f, textconv_callback_struct *query, int flags) {
  lisp_object window = conversion_window(f);
  if (!WINDOW_LIVE_P(window)) return 1;
  ptrdiff_t count = enter_window(window, true);
  narrow_to_field(f);
  set_point(clip_accessible(query_start(f, XWINDOW(window), query, flags)));
  intptr_t p = PT;
  if (!move_by_direction(query->direction, query->factor)) return unbind_to(count, Qnil), 1;
  intptr_t e = PT;
  // The text is copied before a substitution deletes it. The end may precede the start for
  // backward directions; copy_text puts them in order, and the deletion does the same with min and
  // max.
  query->text.text = copy_text(p, e, &query->text.length, &query->text.bytes);
  int result = 0;
  if (query->operation == TEXTCONV_SUBSTITUTION && safe_del_range(std::min(p, e), std::max(p, e))) result = 1;
  unbind_to(count, Qnil);
  return result;
}

char *get_extracted_text(frame *f, ptrdiff_t n, ptrdiff_t *start_return, ptrdiff_t *start_offset,
                         ptrdiff_t *end_offset, ptrdiff_t *length, ptrdiff_t *bytes, bool *mark_active) {
  // Returns the text around point, or null when there is no live window, when the region is asked
  // for without an active mark, or when point falls outside the field. The out parameters are
  // written only on success.
  lisp_object window = f->old_selected_window;
  if (!WINDOW_LIVE_P(window)) return nullptr;
  ptrdiff_t count = enter_window(window, true);
  intptr_t mark, start, end, pt = PT;  // narrowing would move point into the field
  bool has_mark = active_mark(&mark);
  // A count of -1 asks for the active region instead of a stretch around point.
  if (n == -1) {
    if (!has_mark) return unbind_to(count, Qnil), nullptr;
    start = std::min(mark, pt), end = std::max(mark, pt);
  } else {
    // At least four characters are requested, divided around point: with point at 100 and n 20 the
    // span is 90 to 110, and an n of 1 gives 98 to 102. Clipping to the field can still shorten
    // it.
    n = std::max(n, ptrdiff_t(4));
    start = saturating_add(pt, -(n / 2));
    end = saturating_add(start, n);
  }
  narrow_to_field(f);
  start = clip_accessible(start), end = clip_accessible(end);
  if (pt < start || pt > end) return unbind_to(count, Qnil), nullptr;
  // Without a mark both offsets collapse onto point, so the input method sees an empty selection.
  if (!has_mark) mark = pt;
  char *text = copy_text(start, end, length, bytes);
  *start_return = field_offset(f, start);
  *start_offset = std::min(mark, pt) - start;
  *end_offset = std::max(mark, pt) - start;
  *mark_active = has_mark;
  unbind_to(count, Qnil);
  return text;
}

// Extends the span between mark and point by left and right characters. With mark 40, point 50,
// left 5 and right 10 the text runs from 35 to 60, and the mark and point offsets are 5 and 15.
// The second offset is point's, so it is the smaller one when the mark lies after point.
char *get_surrounding_text(frame *f, ptrdiff_t left, ptrdiff_t right, ptrdiff_t *length, ptrdiff_t *bytes,
                           ptrdiff_t *offset, ptrdiff_t *start_return, ptrdiff_t *end_return) {
  lisp_object window = f->old_selected_window;
  if (!WINDOW_LIVE_P(window)) return nullptr;
  ptrdiff_t count = enter_window(window, true);
  intptr_t mark, pt = PT;
  if (!active_mark(&mark)) mark = pt;
  intptr_t a = std::min(mark, pt), b = std::max(mark, pt), start, end;
  // Unlike the saturating sums elsewhere, an overflow here refuses the whole request, and the
  // excursion is unwound before returning.
  if (ckd_sub(&start, a, intptr_t(left)) || ckd_add(&end, b, intptr_t(right)))
    return unbind_to(count, Qnil), nullptr;
  // The bounds are worked out before narrowing, which may move point, and are then trimmed to the
  // field. The saved pt is tested afterwards to catch a point that lay outside it.
  narrow_to_field(f);
  start = std::max(start, BEGV), end = std::min(end, ZV);
  if (pt < start || pt > end) return unbind_to(count, Qnil), nullptr;
  char *text = copy_text(start, end, length, bytes);
  *offset = field_offset(f, start);
  *start_return = mark - start;
  *end_return = pt - start;
  unbind_to(count, Qnil);
  return text;
}

// --- Resets -----------------------------------------------------------------------------------

void reset_frame_state(frame *f) {
  // Forgets the composing region, the queued edits, any open batch and the field. The discarded
  // edits are still announced as completed, so an input method waiting on their counters is not
  // left waiting.
  remove_composing_region(f);
  while (text_conversion_action *a = f->conversion.actions) {
    // The action is unlinked and freed before the callback runs, so the queue is consistent if the
    // callback looks at it; the counter is copied out first for that reason.
    f->conversion.actions = a->next;
    unsigned long counter = a->counter;
    xfree(a);
    if (text_interface && text_interface->edit_completed) text_interface->edit_completed(counter);
  }
  f->conversion.batch_edit_count = f->conversion.batch_edit_flags = 0;
  if (CONSP(f->conversion.field)) {
    unset_marker(XCAR(f->conversion.field));
    if (CONSP(XCDR(f->conversion.field))) unset_marker(XCAR(XCDR(f->conversion.field)));
  }
  f->conversion.field = Qnil;
}

// Have the window system forget its conversion of F's text.
static void reset_window_system_conversion(frame *f) {
  if (!text_interface || !text_interface->reset_conversion) return;
  // Input stays blocked during the callback so that window-system events are not processed in the
  // middle of it.
  block_input();
  text_interface->reset_conversion(f);
  unblock_input();
}

// The frame's own state is dropped in every case, but the window system is told only about visible
// window-system frames.
void reset_frame_conversion(frame *f) {
  reset_frame_state(f);
  if (text_interface && FRAME_WINDOW_P(f) && FRAME_VISIBLE_P(f)) reset_window_system_conversion(f);
}

void report_selected_window_change(frame *f) {
  reset_frame_state(f);
  if (!text_interface) return;
  if (WINDOW_LIVE_P(f->selected_window)) {
    struct window *w = XWINDOW(f->selected_window);
    // The new window's point becomes the one the input method is taken to know, before the reset
    // prompts it to look at the text again.
    w->ephemeral_last_point = XFIXNUM(window_point(w));
  }
  reset_window_system_conversion(f);
}

void report_point_change(frame *f, struct window *w, buffer *b) {
  report_point(f, make_lisp_window(w), w, b);
}

// Every frame forgets its conversion, and the visible X ones tell the input method.
static void reset_all_frames() {
  lisp_object tail, frame;
  FOR_EACH_FRAME(tail, frame) {
    struct frame *f = XFRAME(frame);
    reset_frame_state(f);
    if (FRAME_WINDOW_P(f) && FRAME_VISIBLE_P(f)) reset_window_system_conversion(f);
  }
}

void disable_text_conversion() {
  // Only the step from 0 to 1 resets the frames; nested calls just raise the count. The counter is
  // raised first, so conversion already reads as disabled during the resets.
  if (++suppress_conversion_count == 1 && text_interface) reset_all_frames();
}

void resume_text_conversion() {
  // Only the outermost resume, bringing the count back to 0, resets the frames, so that input
  // methods start again from the present text.
  if (--suppress_conversion_count == 0 && text_interface) reset_all_frames();
}

// An indirect buffer's windows are counted on its base buffer, so that is where the count is read.
static bool shown_in_some_window(buffer *b) { return (b->base_buffer ? b->base_buffer : b)->window_count > 0; }

// Reset the X frames whose conversion window shows BUFFER, or, with
// SELECTED_TOO, the selected frame whatever it shows.
static void reset_frames_showing(lisp_object buffer, bool selected_too) {
  lisp_object tail, frame;
  FOR_EACH_FRAME(tail, frame) {
    struct frame *f = XFRAME(frame);
    // Dereferences text_interface without a test, so callers must have checked that an interface
    // is registered. Frames without a live old selected window have nothing to compare and are
    // passed over.
    if (!FRAME_WINDOW_P(f) || !WINDOW_LIVE_P(f->old_selected_window)) continue;
    if (!EQ(XWINDOW(f->old_selected_window)->contents, buffer) && !(selected_too && EQ(frame, selected_frame)))
      continue;
    block_input();
    reset_frame_state(f);
    if (text_interface->reset_conversion) text_interface->reset_conversion(f);
    unblock_input();
  }
}

void check_postponed_buffers() {
  lisp_object buffers = postponed_buffers;
  // The list is detached before the walk, so buffers postponed while it runs start a new list
  // instead of altering the one being traversed.
  postponed_buffers = Qnil;
  if (!text_interface || !text_interface->reset_conversion) return;
  FOR_EACH_TAIL(buffers) {
    maybe_quit();
    lisp_object buffer = XCAR(buffers);
    // Time has passed since the buffer was listed: it may have been killed or no longer be shown,
    // and then no frame needs a reset.
    if (BUFFERP(buffer) && BUFFER_LIVE_P(XBUFFER(buffer)) && shown_in_some_window(XBUFFER(buffer)))
      reset_frames_showing(buffer, false);
  }
}

DEFUN("set-text-conversion-style", Fset_text_conversion_style, Sset_text_conversion_style, 1, 2, 0,
      "Make VALUE the current buffer's `text-conversion-style', and tell\n"
      "input methods of the frames showing it.  With AFTER-KEY-SEQUENCE\n"
      "non-nil while a key sequence is read, they are told once it has been read.")
(lisp_object value, lisp_object after_key_sequence) {
  // The variable is set before any early return, so the style takes effect for the buffer even
  // when there is no input method to tell.
  Fset(Qtext_conversion_style, value);
  if (!text_interface || !shown_in_some_window(current_buffer)) return Qnil;
  lisp_object buffer = Fcurrent_buffer();
  if (!NILP(after_key_sequence) && reading_key_sequence) {
    // Each buffer is listed once however often its style changes, since one reset makes the input
    // method pick up the latest value.
    if (NILP(Fmemq(buffer, postponed_buffers))) postponed_buffers = Fcons(buffer, postponed_buffers);
    return Qnil;
  }
  reset_frames_showing(buffer, true);
  return Qnil;
}

// --- Queueing edits ---------------------------------------------------------------------------

static void queue_action(frame *f, text_conversion_operation operation, lisp_object data,
                         unsigned long counter) {
  auto *action = static_cast<text_conversion_action *>(xmalloc(sizeof(text_conversion_action)));
  action->next = nullptr;
  // The action lives in xmalloc memory, which the collector does not scan; data stays alive only
  // because mark_conversion_state walks the queue.
  action->data = data;
  action->operation = operation;
  action->counter = counter;
  // Actions are appended at the tail, because an input method's requests build on one another and
  // have to be performed in the order made.
  text_conversion_action **last = &f->conversion.actions;
  while (*last) last = &(*last)->next;
  *last = action;
  input_pending = true;  // the command loop's next fetch looks at the queue
}

// Opening and closing a batch are queued like edits, so they bracket exactly the requests made
// between them and not the ones still pending before.
void start_batch_edit(frame *f, unsigned long counter) { queue_action(f, TEXTCONV_START_BATCH_EDIT, Qnil, counter); }
void end_batch_edit(frame *f, unsigned long counter) { queue_action(f, TEXTCONV_END_BATCH_EDIT, Qnil, counter); }
void request_point_update(frame *f, unsigned long counter) {
  queue_action(f, TEXTCONV_REQUEST_POINT_UPDATE, Qnil, counter);
}
// A barrier changes no text; while it is at the head of the queue and typed keys are waiting, the
// later edits on that frame wait too.
void textconv_barrier(frame *f, unsigned long counter) { queue_action(f, TEXTCONV_BARRIER, Qnil, counter); }

void commit_text(frame *f, lisp_object text, intptr_t position, unsigned long counter) {
  // The data is (POSITION . TEXT), the shape perform_commit_text takes apart; producer and
  // consumer must change together.
  queue_action(f, TEXTCONV_COMMIT_TEXT, Fcons(make_fixnum(position), text), counter);
}
void set_composing_text(frame *f, lisp_object text, intptr_t position, unsigned long counter) {
  queue_action(f, TEXTCONV_SET_COMPOSING_TEXT, Fcons(make_fixnum(position), text), counter);
}
void finish_composing_text(frame *f, unsigned long counter, bool notify) {
  // The data slot serves as a flag here: non-nil asks for the region's change to be reported when
  // the edit is performed.
  queue_action(f, TEXTCONV_FINISH_COMPOSING_TEXT, notify ? Qt : Qnil, counter);
}
void delete_surrounding_text(frame *f, intptr_t left, intptr_t right, unsigned long counter) {
  queue_action(f, TEXTCONV_DELETE_SURROUNDING_TEXT, Fcons(make_fixnum(left), make_fixnum(right)), counter);
}

// START and END counted from 1 in the conversion field, as buffer positions.
static void field_span(frame *f, intptr_t start, intptr_t end, intptr_t *s, intptr_t *e) {
  // Field positions start at 1, so 1 is subtracted when the field start is added: in a field of 10
  // to 50, the span 3 to 6 becomes 12 to 15. A start out of fixnum range becomes
  // MOST_POSITIVE_FIXNUM, and the end is held to the field's end but never falls before the start.
  if (start > end) std::swap(start, end);
  intptr_t f1, f2, sum;
  get_conversion_field(f, &f1, &f2);
  *s = ckd_add(&sum, start, f1) || sum > MOST_POSITIVE_FIXNUM || sum < MOST_NEGATIVE_FIXNUM ? MOST_POSITIVE_FIXNUM
                                                                                           : sum - 1;
  *e = std::max(*s, std::min(f2, saturating_add(saturating_add(end, f1), -1)));
}

void set_composing_region(frame *f, intptr_t start, intptr_t end, unsigned long counter) {
  intptr_t s, e;
  // Conversion to buffer positions happens when the request is queued, not when it is performed,
  // and the results are plain numbers that do not follow later changes to the text.
  field_span(f, start, end, &s, &e);
  queue_action(f, TEXTCONV_SET_COMPOSING_REGION, Fcons(make_fixnum(s), make_fixnum(e)), counter);
}

void replace_text(frame *f, intptr_t start, intptr_t end, lisp_object text, intptr_t position,
                  unsigned long counter) {
  intptr_t s, e;
  field_span(f, start, end, &s, &e);
  queue_action(f, TEXTCONV_REPLACE_TEXT, list4(make_fixnum(s), make_fixnum(e), text, make_fixnum(position)),
               counter);
}

void textconv_set_point_and_mark(frame *f, intptr_t point, intptr_t mark, unsigned long counter) {
  intptr_t f1, f2;
  get_conversion_field(f, &f1, &f2);
  // Each value is shifted like the ends of a span and then held inside the field: in a field of 10
  // to 50, 3 becomes 12 and 100 becomes 50.
  auto in_field = [&](intptr_t v) { return std::min(f2, std::max(f1, saturating_add(saturating_add(f1, v), -1))); };
  queue_action(f, TEXTCONV_SET_POINT_AND_MARK, Fcons(make_fixnum(in_field(point)), make_fixnum(in_field(mark))),
               counter);
}

// --- Performing edits -------------------------------------------------------------------------

// Push (BUFFER A B EPHEMERAL) onto `text-conversion-edits'.
static void record_edit(intptr_t a, intptr_t b, lisp_object ephemeral) {
  // A pure deletion leaves an empty span, so one marker serves as both ends. Otherwise the end
  // marker advances, and text inserted at that edge later counts as part of the change.
  lisp_object start = marker_at(a, false), end = a == b ? start : marker_at(b, true);
  Vtext_conversion_edits = Fcons(list4(Fcurrent_buffer(), start, end, ephemeral), Vtext_conversion_edits);
}

// Point after text inserted from START to END: POSITION <= 0 counts from
// START, a positive one from after the text.
static void place_point(intptr_t start, intptr_t end, intptr_t position) {
  // With text inserted from 10 to 15, position 1 puts point at 15, right after it, 2 gives 16, 0
  // gives 10 and -2 gives 8. Results outside the accessible part are clipped.
  set_point(clip_accessible(position <= 0 ? saturating_add(start, position) : saturating_add(end, position - 1)));
}

// Insert TEXT at point, inheriting properties; where it started.
static intptr_t insert_text(lisp_object text) {
  // Point moves past the inserted text, so callers use the returned start together with PT as the
  // bounds of the insertion.
  intptr_t start = PT;
  insert_from_string(text, 0, 0, SCHARS(text), SBYTES(text), true);
  return start;
}

static void deactivate_mark() { call0(Qdeactivate_mark); }

// Leave an edit in WINDOW: the input method has now seen its point.
static void leave_window(lisp_object window, ptrdiff_t count) {
  // PT has to be read before the unbind, which switches back to the former window and buffer.
  XWINDOW(window)->ephemeral_last_point = PT;
  unbind_to(count, Qnil);
}

static void perform_commit_text(frame *f, lisp_object window, lisp_object data) {
  ptrdiff_t count = enter_window(window, false);
  lisp_object text = XCDR(data);
  intptr_t from = 0, to = 0, mark;
  bool span = true;
  // The committed text replaces the composing region if there is one, else the active region, else
  // nothing. Only one of them is removed, so a mark that is active during composition does not
  // widen the deletion.
  if (composing_region_p(f)) {
    from = marker_position(f->conversion.compose_region_start);
    to = marker_position(f->conversion.compose_region_end);
  } else if (active_mark(&mark)) {
    from = mark, to = PT;
  } else {
    span = false;
  }
  if (span) {
    if (from > to) std::swap(from, to);
    from = clip_accessible(from), to = clip_accessible(to);
    // Point is put where the deleted text began, so the insertion that follows lands in its place.
    set_point(from);
    del_range_1(from, to, true, false);
    record_edit(from, from, Qt);
  }
  intptr_t start = insert_text(text);
  // The deletion and the insertion are recorded as separate edits; committing an empty string
  // therefore leaves only the deletion's entry.
  if (SCHARS(text) > 0) record_edit(start, PT, text);
  place_point(start, PT, XFIXNUM(XCAR(data)));
  // The commit ends the composition. Without a span there was no composing region, so there is
  // nothing to remove.
  if (span) remove_composing_region(f);
  deactivate_mark();
  leave_window(window, count);
}

static void perform_set_composing_text(frame *f, lisp_object window, lisp_object data) {
  ptrdiff_t count = enter_window(window, false);
  lisp_object text = XCDR(data);
  intptr_t position = XFIXNUM(XCAR(data)), mark;
  if (!composing_region_p(f)) {
    if (active_mark(&mark) && mark != PT) {
      intptr_t from = clip_accessible(std::min(mark, PT)), to = clip_accessible(std::max(mark, PT));
      del_range_1(from, to, true, false);
      set_point(from);
      record_edit(from, from, Qt);
    }
    // Both markers begin at point, but only the end one advances, so the text inserted below falls
    // between them and becomes the region.
    f->conversion.compose_region_start = marker_at(PT, false);
    f->conversion.compose_region_end = marker_at(PT, true);
  } else {
    intptr_t from = marker_position(f->conversion.compose_region_start);
    intptr_t to = marker_position(f->conversion.compose_region_end);
    if (from > to) std::swap(from, to);
    from = clip_accessible(from), to = clip_accessible(to);
    // Deleting the old composing text brings both markers together at its start. Inserting there
    // moves only the end marker, so the same pair then surrounds the new text.
    del_range_1(from, to, true, false);
    set_point(from);
    if (from != to) record_edit(from, from, Qt);
  }
  intptr_t start = insert_text(text);
  if (PT != start) record_edit(start, PT, Qt);
  if (position > 0)
    set_point(clip_accessible(saturating_add(marker_position(f->conversion.compose_region_end), position - 1)));
  else
    set_point(clip_accessible(saturating_add(start, -position)));
  deactivate_mark();
  sync_overlay(f);
  // Composing an empty string cancels the composition, so no empty region is left behind.
  if (SCHARS(text) == 0) remove_composing_region(f);
  // This comparison has to come before leave_window, which overwrites the last seen point with PT.
  if (PT == XWINDOW(window)->ephemeral_last_point) composing_region_changed(f);
  leave_window(window, count);
}

static void perform_set_composing_region(frame *f, lisp_object window, lisp_object data) {
  intptr_t start = std::max(intptr_t(0), XFIXNUM(XCAR(data))), end = std::max(intptr_t(0), XFIXNUM(XCDR(data)));
  // An empty span means that nothing is being composed any more. Negative positions count as 0, so
  // a pair of them is also treated as empty.
  if (start == end) {
    remove_composing_region(f);
    return;
  }
  ptrdiff_t count = enter_window(window, false);
  if (!composing_region_p(f)) {
    // The position given here is only provisional, as both markers are moved right below. Creating
    // them through marker_at gives the end its advancing type.
    f->conversion.compose_region_start = marker_at(PT, false);
    f->conversion.compose_region_end = marker_at(PT, true);
  }
  lisp_object buffer = Fcurrent_buffer();
  Fset_marker(f->conversion.compose_region_start, make_fixnum(clip_accessible(start)), buffer);
  Fset_marker(f->conversion.compose_region_end, make_fixnum(clip_accessible(end)), buffer);
  sync_overlay(f);
  leave_window(window, count);
}

static void perform_set_point_and_mark(frame *f, lisp_object window, lisp_object data) {
  ptrdiff_t count = enter_window(window, false);
  intptr_t point = XFIXNUM(XCAR(data)), mark = XFIXNUM(XCDR(data)), active;
  // When point is already at the target no movement would be noticed later, so the report is sent
  // explicitly to confirm the position.
  if (point == PT) report_point(f, window, XWINDOW(window), current_buffer);
  else Fgoto_char(make_fixnum(point));
  // Equal point and mark collapse an active region by deactivating it; in the other cases the mark
  // is pushed at the requested place.
  if (point == mark && active_mark(&active)) deactivate_mark();
  else call1(Qpush_mark, make_fixnum(clip_accessible(mark)));
  leave_window(window, count);
}

static void perform_delete_surrounding_text(frame *f, lisp_object window, lisp_object data) {
  ptrdiff_t count = enter_window(window, false);
  // Narrowing makes the clipping below stop at the field's edges, so a large count cannot delete
  // text such as a prompt outside the field.
  narrow_to_field(f);
  intptr_t left = XFIXNUM(XCAR(data)), right = XFIXNUM(XCDR(data)), mark;
  bool has_mark = active_mark(&mark);
  intptr_t h = has_mark && mark != PT ? std::max(mark, PT) : PT;
  intptr_t cs = 0, ce = 0;
  bool composing = composing_region_p(f);
  if (composing) {
    cs = marker_position(f->conversion.compose_region_start);
    ce = marker_position(f->conversion.compose_region_end);
  }
  if (!composing || (cs == PT && ce == PT && h == PT)) {
    // One deletion covers both sides here. With no mark, point at 20, left 3 and right 2, it
    // removes 17 to 22 and records the removed text.
    intptr_t from = clip_accessible(saturating_add(h, -left)), to = clip_accessible(saturating_add(h, right));
    lisp_object deleted = del_range_1(from, to, true, true);
    record_edit(from, from, deleted);
  } else {
    // The composing text, point and the region's end are enclosed in one span that is kept, and
    // only text outside it goes. With a composing region of 10 to 15, point 12, left 2 and right
    // 3, the deletions are 15 to 18 and 8 to 10.
    intptr_t lo = std::min({PT, h, cs, ce}), hi = std::max({PT, h, cs, ce});
    intptr_t hi_end = clip_accessible(saturating_add(hi, right));
    hi = clip_accessible(hi);
    // The right side goes first because deleting after hi leaves lo and everything before it in
    // place; the other order would shift hi.
    del_range_1(hi, hi_end, true, false);
    record_edit(hi, hi, Qnil);
    intptr_t lo_start = clip_accessible(saturating_add(lo, -left));
    lo = clip_accessible(lo);
    lisp_object deleted = del_range_1(lo_start, lo, true, true);
    record_edit(lo_start, lo_start, deleted);
  }
  // If the mark has ended up at point the region is empty, so it is not left active.
  if (active_mark(&mark) && mark == PT) deactivate_mark();
  leave_window(window, count);
}

static void perform_replace_text(frame *f, lisp_object window, lisp_object data) {
  ptrdiff_t count = enter_window(window, false);
  // The data is the list (START END TEXT POSITION) that replace_text built, with buffer positions
  // already taken out of the field's numbering.
  intptr_t start = XFIXNUM(XCAR(data)), end = XFIXNUM(XCAR(XCDR(data)));
  lisp_object text = XCAR(XCDR(XCDR(data)));
  intptr_t position = XFIXNUM(XCAR(XCDR(XCDR(XCDR(data)))));
  // Composition ends before the text is touched, so the deletion below does not act on a region
  // that is still marked as being composed.
  if (composing_region_p(f)) {
    unset_marker(f->conversion.compose_region_start);
    unset_marker(f->conversion.compose_region_end);
    f->conversion.compose_region_start = f->conversion.compose_region_end = Qnil;
    if (text_interface && text_interface->composing_region_changed) text_interface->composing_region_changed(f);
  }
  delete_composing_overlay(f);
  deactivate_mark();
  // The ends are clipped again because edits performed since the request was queued may have
  // shortened the buffer.
  intptr_t from = clip_accessible(std::min(start, end)), to = clip_accessible(std::max(start, end));
  set_point(from);
  del_range_1(from, to, true, false);
  record_edit(from, from, Qt);
  intptr_t at = insert_text(text);
  if (SCHARS(text) > 0) record_edit(at, PT, text);
  place_point(at, PT, position);
  leave_window(window, count);
}

static void perform_end_batch_edit(frame *f, lisp_object window) {
  // An end without a matching start leaves the count at zero.
  if (f->conversion.batch_edit_count > 0) f->conversion.batch_edit_count--;
  if (!WINDOW_LIVE_P(window)) return;
  int64_t held = f->conversion.batch_edit_flags;
  // The bits are copied and cleared before the callbacks run, so a notification held during a
  // callback is not wiped out afterwards.
  f->conversion.batch_edit_flags = 0;
  if ((held & PENDING_POINT_MOVED) && text_interface && text_interface->point_moved) {
    locate_and_save_position_in_field(f, window, false);
    text_interface->point_moved(f, XWINDOW(window), XBUFFER(XWINDOW(window)->contents));
  }
  if ((held & PENDING_COMPOSE_CHANGED) && text_interface && text_interface->composing_region_changed)
    text_interface->composing_region_changed(f);
}

static void perform_action(frame *f, lisp_object window, text_conversion_operation operation, lisp_object data) {
  bool live = WINDOW_LIVE_P(window);
  // The operations in this first switch work on frame state and are carried out even if the window
  // is gone; the edits in the second one need a live window.
  switch (operation) {
    case TEXTCONV_START_BATCH_EDIT: f->conversion.batch_edit_count++; return;
    case TEXTCONV_END_BATCH_EDIT: perform_end_batch_edit(f, window); return;
    case TEXTCONV_FINISH_COMPOSING_TEXT:
      unset_marker(f->conversion.compose_region_start);
      unset_marker(f->conversion.compose_region_end);
      f->conversion.compose_region_start = f->conversion.compose_region_end = Qnil;
      if (!NILP(data) && text_interface && text_interface->composing_region_changed)
        text_interface->composing_region_changed(f);
      delete_composing_overlay(f);
      return;
    case TEXTCONV_BARRIER:
      // The keys ahead of the barrier have been read by now and may have moved point, so the
      // window's present point is taken as the one seen.
      if (live) XWINDOW(window)->ephemeral_last_point = XFIXNUM(window_point(XWINDOW(window)));
      return;
    default: break;
  }
  if (!live) return;
  switch (operation) {
    case TEXTCONV_COMMIT_TEXT: perform_commit_text(f, window, data); break;
    case TEXTCONV_SET_COMPOSING_TEXT: perform_set_composing_text(f, window, data); break;
    case TEXTCONV_SET_COMPOSING_REGION: perform_set_composing_region(f, window, data); break;
    case TEXTCONV_SET_POINT_AND_MARK: perform_set_point_and_mark(f, window, data); break;
    case TEXTCONV_DELETE_SURROUNDING_TEXT: perform_delete_surrounding_text(f, window, data); break;
    case TEXTCONV_REQUEST_POINT_UPDATE:
      report_point(f, window, XWINDOW(window), XBUFFER(XWINDOW(window)->contents));
      break;
    case TEXTCONV_REPLACE_TEXT: perform_replace_text(f, window, data); break;
    default: break;
  }
}

static void leave_handling() { handling_depth--; }

// Registered as an unwind function, so the completion is announced whether the edit returns
// normally or is left by an error. The counter travels in the pointer argument itself and no
// memory is involved.
static void complete_edit(void *counter) {
  if (text_interface && text_interface->edit_completed)
    text_interface->edit_completed(static_cast<unsigned long>(reinterpret_cast<uintptr_t>(counter)));
}

// Run when an edit of (FRAME . WINDOW) ended by a non-local exit (the car is
// nil after a normal end): the input method learns where point was left.
static void check_after_exit(lisp_object cell) {
  if (!FRAMEP(XCAR(cell)) || !WINDOW_LIVE_P(XCDR(cell))) return;
  struct window *w = XWINDOW(XCDR(cell));
  w->ephemeral_last_point = XFIXNUM(window_point(w));
  frame *f = XFRAME(XCAR(cell));
  // Lisp code run by the edit may have deleted the frame or the window, so both are tested before
  // anything is reported.
  if (FRAME_LIVE_P(f)) report_point(f, XCDR(cell), w, nullptr);
}

void handle_pending_conversion_events() {
  ptrdiff_t count = specpdl_depth();
  // The edit list is cleared only by the outermost call. A nested call, made from Lisp that an
  // edit runs, adds its changes to the list already begun.
  if (handling_depth == 0) Vtext_conversion_edits = Qnil;
  handling_depth++;
  record_unwind_protect_void(leave_handling);
  lisp_object tail, frame;
  FOR_EACH_FRAME(tail, frame) {
    struct frame *f = XFRAME(frame);
    intptr_t last_point = -1;
    for (;;) {
      // The head is read afresh on each turn, because performing an edit can run Lisp that queues
      // more actions or resets the frame and empties the queue.
      text_conversion_action *action = f->conversion.actions;
      // A barrier holds the rest until the keys typed before it are read.
      if (!action || (action->operation == TEXTCONV_BARRIER && kbd_buffer_events_waiting())) break;
      // The action is unlinked and freed before it is performed, so neither a nested call nor a
      // reset can meet it again.
      f->conversion.actions = action->next;
      text_conversion_operation operation = action->operation;
      lisp_object data = action->data;
      unsigned long counter = action->counter;
      xfree(action);
      if (conversion_disabled_p()) continue;
      ptrdiff_t edit = specpdl_depth();
      // This is recorded before check_after_exit and so runs after it: when an edit is cut short,
      // the input method learns the point first and the completion second.
      record_unwind_protect_ptr(complete_edit, reinterpret_cast<void *>(uintptr_t(counter)));
      lisp_object window = f->old_selected_window, cell = Qnil;
      if (WINDOW_LIVE_P(window)) {
        cell = Fcons(frame, window);
        record_unwind_protect(check_after_exit, cell);
      }
      perform_action(f, window, operation, data);
      // Clearing the car disarms check_after_exit just before the unbind that would run it, so it
      // acts only when perform_action did not return.
      if (CONSP(cell)) XSETCAR(cell, Qnil);
      unbind_to(edit, Qnil);
      // Reports go out when the seen point differs from that after the previous action; the first
      // action only sets the value to compare with. Points of 5, 5 and 8 after three actions give
      // one report, after the third.
      if (WINDOWP(window) && XWINDOW(window)->ephemeral_last_point != last_point) {
        if (last_point != -1 && text_interface && text_interface->point_moved) {
          if (f->conversion.batch_edit_count > 0) {
            f->conversion.batch_edit_flags |= PENDING_POINT_MOVED;
          } else {
            if (WINDOW_LIVE_P(window)) locate_and_save_position_in_field(f, window, false);
            text_interface->point_moved(f, nullptr, nullptr);
          }
        }
        last_point = XWINDOW(window)->ephemeral_last_point;
      }
    }
  }
  unbind_to(count, Qnil);
}

bool detect_conversion_events() {
  lisp_object tail, frame;
  FOR_EACH_FRAME(tail, frame) {
    const text_conversion_action *first = XFRAME(frame)->conversion.actions;
    // This test mirrors the one that stops the loop in handle_pending_conversion_events. If the
    // two differed, the command loop could be told of work that the handler then declines to do.
    if (first && (first->operation != TEXTCONV_BARRIER || !kbd_buffer_events_waiting())) return true;
  }
  return false;
}

// Gives the collector the Lisp objects held in the frame's conversion state, including the data of
// queued actions. A new Lisp slot in that state has to be marked here too, or its object could be
// freed while in use.
void mark_conversion_state(frame *f) {
  mark_object(f->conversion.compose_region_start);
  mark_object(f->conversion.compose_region_end);
  mark_object(f->conversion.compose_region_overlay);
  mark_object(f->conversion.field);
  for (text_conversion_action *a = f->conversion.actions; a; a = a->next) mark_object(a->data);
}

void syms_of_textconv() {
  DEFSYM(Qtext_conversion_style, "text-conversion-style");
  DEFSYM(Qpush_mark, "push-mark");
  DEFSYM(Qunderline, "underline");
  DEFSYM(Qdeactivate_mark, "deactivate-mark");
  postponed_buffers = Qnil;
  // A static C variable is not known to the collector by itself; without this the list of
  // postponed buffers could be freed between key sequences.
  staticpro(&postponed_buffers);
  DEFVAR_LISP("text-conversion-edits", Vtext_conversion_edits,
              "The buffer changes the input method's last edits made, newest first.\n"
              "Each is (BUFFER START END EPHEMERAL): START and END are markers around\n"
              "the change; EPHEMERAL is the inserted text, t, nil or the deleted text.");
  Vtext_conversion_edits = Qnil;
  DEFVAR_LISP("overriding-text-conversion-style", Voverriding_text_conversion_style,
              "The conversion style the minibuffer uses in place of the buffers' own;\n"
              "`lambda' means none overrides them.");
  Voverriding_text_conversion_style = Qlambda;
  DEFVAR_LISP("text-conversion-face", Vtext_conversion_face,
              "The face that shows text an input method is still composing, or nil.");
  Vtext_conversion_face = Qunderline;
}
