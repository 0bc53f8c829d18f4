// Editing primitives of the current buffer: point, the mark and the region,
// the accessible portion and its narrowing, the characters and lines around a
// position, inserting characters, bytes, strings and other buffers' text at
// point, taking text out as strings, deleting regions, and fields; the user
// and host values; and the format engine behind `format' and `message'.

#include "editfns.h"
#include "indent.h"

#include "alloc.h"
#include "bignum.h"
#include "buffer.h"
#include "character.h"
#include "chartab.h"
#include "composite.h"
#include "data.h"
#include "doc.h"
#include "eval.h"
#include "fns.h"
#include "frame.h"
#include "insdel.h"
#include "intervals.h"
#include "itree.h"
#include "keyboard.h"
#include "print.h"
#include "message.h"
#include "search.h"
#include "sysdep.h"
#include "timefns.h"
#include "undo.h"
#include "window.h"

#include <grp.h>
#include <pwd.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <limits>
#include <utility>
#include <vector>

// --- Point and the accessible portion ----------------------------------------------------

DEFUN("point", Fpoint, Spoint, 0, 0, 0, "Return point, the current position in the buffer, as an integer.")
() { return make_fixnum(PT); }

DEFUN("point-min", Fpoint_min, Spoint_min, 0, 0, 0, "Return the start of the accessible portion of the buffer.")
() { return make_fixnum(BEGV); }

DEFUN("point-max", Fpoint_max, Spoint_max, 0, 0, 0, "Return the end of the accessible portion of the buffer.")
() { return make_fixnum(ZV); }

DEFUN("point-marker", Fpoint_marker, Spoint_marker, 0, 0, 0, "Return a new marker at point.")
() { return build_marker(current_buffer, PT, PT_BYTE); }

DEFUN("point-min-marker", Fpoint_min_marker, Spoint_min_marker, 0, 0, 0,
      "Return a new marker at the start of the accessible portion.")
() { return build_marker(current_buffer, BEGV, BEGV_BYTE); }

DEFUN("point-max-marker", Fpoint_max_marker, Spoint_max_marker, 0, 0, 0,
      "Return a new marker at the end of the accessible portion.")
() { return build_marker(current_buffer, ZV, ZV_BYTE); }

DEFUN("gap-position", Fgap_position, Sgap_position, 0, 0, 0, "Return where the gap of the current buffer starts, as a position.")
() { return make_fixnum(GPT); }

DEFUN("gap-size", Fgap_size, Sgap_size, 0, 0, 0, "Return how many bytes the gap of the current buffer holds.")
() { return make_fixnum(GAP_SIZE); }

DEFUN("buffer-size", Fbuffer_size, Sbuffer_size, 0, 1, 0,
      "Return the number of characters in BUFFER (default the current one), ignoring narrowing.")
(lisp_object buffer_arg) {
  if (NILP(buffer_arg)) return make_fixnum(Z - BEG);
  CHECK_BUFFER(buffer_arg);
  return make_fixnum(BUF_Z(XBUFFER(buffer_arg)) - BEG);
}

DEFUN("goto-char", Fgoto_char, Sgoto_char, 1, 1, "(goto-char--read-natnum-interactive \"Go to char: \")",
      "Set point to POSITION, a number or a marker, clipped to the accessible portion.\n"
      "Return POSITION.")
(lisp_object position) {
  if (MARKERP(position)) {
    set_point_from_marker(position);
  } else {
    CHECK_TYPE(FIXNUMP(position), Qinteger_or_marker_p, position);
    intptr_t pos = XFIXNUM(position);
    set_point(pos < BEGV ? BEGV : pos > ZV ? ZV : pos);
  }
  return position;
}

DEFUN("bobp", Fbobp, Sbobp, 0, 0, 0, "Return t if point is at the start of the accessible portion.")
() { return PT == BEGV ? Qt : Qnil; }

DEFUN("eobp", Feobp, Seobp, 0, 0, 0, "Return t if point is at the end of the accessible portion.")
() { return PT == ZV ? Qt : Qnil; }

DEFUN("bolp", Fbolp, Sbolp, 0, 0, 0, "Return t when point is at the start of a line, else nil.")
() { return PT == BEGV || FETCH_BYTE(PT_BYTE - 1) == '\n' ? Qt : Qnil; }

DEFUN("eolp", Feolp, Seolp, 0, 0, 0,
      "Return t when point is at the end of a line (before a newline or at the\n"
      "end of the accessible text), else nil.")
() { return PT == ZV || FETCH_BYTE(PT_BYTE) == '\n' ? Qt : Qnil; }

// The byte position of a position argument (nil: point), or -1 when there is
// no character after it (AFTER) or before it inside the accessible portion.
static intptr_t accessible_bytepos(lisp_object pos, bool after) {
  if (NILP(pos)) return PT_BYTE;
  intptr_t lo_byte = after ? BEGV_BYTE : BEGV_BYTE + 1, hi_byte = after ? ZV_BYTE - 1 : ZV_BYTE;
  if (MARKERP(pos)) {
    // Taken by its byte position, whatever buffer it belongs to.
    intptr_t b = marker_byte_position(pos);
    return lo_byte <= b && b <= hi_byte ? b : -1;
  }
  intptr_t c = fix_position(pos);
  intptr_t lo = after ? BEGV : BEGV + 1, hi = after ? ZV - 1 : ZV;
  return lo <= c && c <= hi ? CHAR_TO_BYTE(c) : -1;
}

// The character before byte position BYTEPOS (> BEGV_BYTE).
static int char_before_byte(intptr_t bytepos) {
  if (!BUF_MULTIBYTE(current_buffer)) return FETCH_BYTE(bytepos - 1);
  return FETCH_MULTIBYTE_CHAR(BUF_DEC_POS(current_buffer, bytepos));
}

DEFUN("char-after", Fchar_after, Schar_after, 0, 1, 0,
      "Return the character at POS (default point), or nil outside the accessible portion.")
(lisp_object pos) {
  if (NILP(pos) && PT == ZV) return Qnil;
  intptr_t b = accessible_bytepos(pos, true);
  return b < 0 ? Qnil : make_fixnum(FETCH_CHAR(b));
}

DEFUN("char-before", Fchar_before, Schar_before, 0, 1, 0,
      "Return the character before POS (default point), or nil at the accessible start or outside.")
(lisp_object pos) {
  if (NILP(pos) && PT == BEGV) return Qnil;
  intptr_t b = accessible_bytepos(pos, false);
  return b < 0 ? Qnil : make_fixnum(char_before_byte(b));
}

DEFUN("following-char", Ffollowing_char, Sfollowing_char, 0, 0, 0,
      "Return the character just after point; 0 when point is at the end of the\n"
      "accessible text.")
() { return make_fixnum(PT == ZV ? 0 : FETCH_CHAR(PT_BYTE)); }

DEFUN("preceding-char", Fprevious_char, Sprevious_char, 0, 0, 0,
      "Return the character just before point; 0 when point is at the start of\n"
      "the accessible text.")
() { return make_fixnum(PT == BEGV ? 0 : char_before_byte(PT_BYTE)); }

DEFUN("position-bytes", Fposition_bytes, Sposition_bytes, 1, 1, 0,
      "Return the byte offset at which the character at POSITION starts; nil\n"
      "when POSITION lies outside the buffer text.")
(lisp_object position) {
  intptr_t pos = fix_position(position);
  return pos < BEG || pos > Z ? Qnil : make_fixnum(CHAR_TO_BYTE(pos));
}

DEFUN("byte-to-position", Fbyte_to_position, Sbyte_to_position, 1, 1, 0,
      "Return the position of the character containing byte BYTEPOS, or nil if outside the text.")
(lisp_object bytepos) {
  CHECK_FIXNUM(bytepos);
  intptr_t pos_byte = XFIXNUM(bytepos);
  if (pos_byte < BEG_BYTE || pos_byte > Z_BYTE) return Qnil;
  // A byte inside a character belongs to that character.
  if (Z != Z_BYTE)
    while (pos_byte > BEG_BYTE && pos_byte < Z_BYTE && !CHAR_HEAD_P(FETCH_BYTE(pos_byte))) pos_byte--;
  return make_fixnum(BYTE_TO_CHAR(pos_byte));
}

// --- The mark and the region ------------------------------------------------------------

DEFUN("mark-marker", Fmark_marker, Smark_marker, 0, 0, 0,
      "Return the marker that holds this buffer's mark.\n"
      "It is the mark itself, not a copy: moving it moves the mark.")
() { return BVAR(current_buffer, mark); }

// The start (BEGINNINGP) or end of the region; the mark is clipped to the
// accessible portion, point always lies inside it.
static lisp_object region_limit(bool beginningp) {
  if (!NILP(Vtransient_mark_mode) && NILP(Vmark_even_if_inactive) && NILP(BVAR(current_buffer, mark_active)))
    xsignal0(Qmark_inactive);
  lisp_object m = Fmarker_position(BVAR(current_buffer, mark));
  if (NILP(m)) error("The mark is not set now, so there is no region");
  intptr_t mark = XFIXNUM(m);
  if ((PT < mark) == beginningp) return make_fixnum(PT);
  return make_fixnum(mark < BEGV ? BEGV : mark > ZV ? ZV : mark);
}

DEFUN("region-beginning", Fregion_beginning, Sregion_beginning, 0, 0, 0,
      "Return the lesser of point and the mark, as an integer.")
() { return region_limit(true); }

DEFUN("region-end", Fregion_end, Sregion_end, 0, 0, 0,
      "Return the greater of point and the mark, as an integer.")
() { return region_limit(false); }

// --- Line positions -----------------------------------------------------------------------

// Larger counts mean "as far as the text goes": no buffer has more lines.
constexpr intptr_t LINE_COUNT_MAX = BUF_BYTES_MAX;

// The line count N (DEFAULT when nil), a big integer standing for the
// largest count of its sign.
static intptr_t line_count(lisp_object n, intptr_t dflt) {
  if (NILP(n)) return dflt;
  if (BIGNUMP(n)) return mpz_sgn(bignum_val(n)) > 0 ? LINE_COUNT_MAX : -LINE_COUNT_MAX;
  CHECK_TYPE(FIXNUMP(n), Qintegerp, n);
  return XFIXNUM(n);
}

static intptr_t clamp_line_count(intptr_t n) {
  return n < -LINE_COUNT_MAX ? -LINE_COUNT_MAX : n > LINE_COUNT_MAX ? LINE_COUNT_MAX : n;
}

// The start of the line COUNT lines from point's, fields ignored.
static intptr_t bol(intptr_t count) {
  intptr_t charpos, bytepos;
  scan_newline_from_point(clamp_line_count(count), &charpos, &bytepos);
  return charpos;
}

// The end of the line N - 1 lines from point's, fields ignored.
static intptr_t eol(intptr_t n) {
  n = clamp_line_count(n);
  return find_before_next_newline(PT, n > 0 ? ZV : BEGV, n > 0 ? n : n - 1, nullptr);
}

DEFUN("pos-bol", Fpos_bol, Spos_bol, 0, 1, 0,
      "Return where the current line starts.  N other than 1 first goes N - 1\n"
      "lines down (up when negative), stopping at the edges of the accessible\n"
      "text.  Fields make no difference.")
(lisp_object n) { return make_fixnum(bol(BIGNUMP(n) ? line_count(n, 1) : line_count(n, 1) - 1)); }

DEFUN("pos-eol", Fpos_eol, Spos_eol, 0, 1, 0,
      "Return where the current line ends, before its newline.  N is as for\n"
      "`pos-bol'; fields make no difference.")
(lisp_object n) { return make_fixnum(eol(line_count(n, 1))); }

DEFUN("line-beginning-position", Fline_beginning_position, Sline_beginning_position, 0, 1, 0,
      "Like `pos-bol', but the result is kept inside the field point is in;\n"
      "with N other than 1 it may stop at that field's edge.")
(lisp_object n) {
  intptr_t count = BIGNUMP(n) ? line_count(n, 1) : line_count(n, 1) - 1;
  return Fconstrain_to_field(make_fixnum(bol(count)), make_fixnum(PT), count != 0 ? Qt : Qnil, Qt, Qnil);
}

DEFUN("line-end-position", Fline_end_position, Sline_end_position, 0, 1, 0,
      "Like `pos-eol', but the result is kept inside the field point is in.")
(lisp_object n) { return Fconstrain_to_field(make_fixnum(eol(line_count(n, 1))), make_fixnum(PT), Qnil, Qt, Qnil); }

// --- Narrowing and labeled restrictions -----------------------------------------------------
// `labeled_restrictions' holds (BUFFER RESTRICTIONS) per buffer; RESTRICTIONS
// is a list of (LABEL START-MARKER END-MARKER), innermost first, whose last
// record is labeled `outermost-restriction' and keeps the user's own bounds.

static lisp_object labeled_restrictions_element(lisp_object buf) {
  if (!BUFFER_LIVE_P(XBUFFER(buf))) return Qnil;
  return Fassq(buf, labeled_restrictions);
}

static void labeled_restrictions_add(lisp_object buf, lisp_object restrictions) {
  labeled_restrictions = Fcons(list2(buf, restrictions), labeled_restrictions);
}

static void labeled_restrictions_remove(lisp_object buf) {
  lisp_object elt = Fassq(buf, labeled_restrictions);
  if (!NILP(elt)) labeled_restrictions = Fdelq(elt, labeled_restrictions);
}

void labeled_restrictions_remove_in_current_buffer() { labeled_restrictions_remove(Fcurrent_buffer()); }

static void labeled_restrictions_push(lisp_object buf, lisp_object record) {
  lisp_object elt = Fassq(buf, labeled_restrictions);
  if (NILP(elt))
    labeled_restrictions_add(buf, list1(record));
  else
    XSETCAR(XCDR(elt), Fcons(record, XCAR(XCDR(elt))));
}

static lisp_object labeled_restrictions_peek_label(lisp_object buf) {
  lisp_object elt = labeled_restrictions_element(buf);
  return NILP(elt) ? Qnil : XCAR(XCAR(XCAR(XCDR(elt))));
}

static void labeled_restrictions_pop(lisp_object buf) {
  lisp_object elt = labeled_restrictions_element(buf);
  if (NILP(elt)) return;
  if (EQ(labeled_restrictions_peek_label(buf), Qoutermost_restriction))
    labeled_restrictions_remove(buf);
  else
    XSETCAR(XCDR(elt), XCDR(XCAR(XCDR(elt))));
}

// The start (BEGV) or end marker of the innermost record, or of the outermost one.
static lisp_object labeled_restrictions_get_bound(lisp_object buf, bool begv, bool outermost) {
  lisp_object elt = labeled_restrictions_element(buf);
  if (NILP(elt)) return Qnil;
  lisp_object stack = XCAR(XCDR(elt));
  lisp_object record = XCAR(stack);
  if (outermost) {
    record = Qnil;
    for (lisp_object tail = stack; CONSP(tail); tail = XCDR(tail))
      if (EQ(XCAR(XCAR(tail)), Qoutermost_restriction)) record = XCAR(tail);
    if (NILP(record)) return Qnil;
  }
  return begv ? XCAR(XCDR(record)) : XCAR(XCDR(XCDR(record)));
}

static void set_accessible_portion(intptr_t start, intptr_t start_byte, intptr_t end, intptr_t end_byte) {
  if (start != BEGV || end != ZV) current_buffer->clip_changed = true;
  current_buffer->begv = start;
  current_buffer->begv_byte = start_byte;
  current_buffer->zv = end;
  current_buffer->zv_byte = end_byte;
  invalidate_current_column();
}

// The accessible portion of the current buffer from a pair of markers in it.
static void set_accessible_from_markers(lisp_object begm, lisp_object endm) {
  set_accessible_portion(marker_position(begm), marker_byte_position(begm), marker_position(endm),
                         marker_byte_position(endm));
}

DEFUN("narrow-to-region", Fnarrow_to_region, Snarrow_to_region, 2, 2, "r",
      "Make only START..END of this buffer accessible; the rest is hidden from\n"
      "editing and motion until `widen'.  Inside a labeled restriction the new\n"
      "bounds are kept within it.")
(lisp_object start, lisp_object end) {
  intptr_t s = fix_position(start), e = fix_position(end);
  if (e < s) std::swap(s, e);
  if (s < BEG || e > Z) args_out_of_range(start, end);
  lisp_object buf = Fcurrent_buffer();
  lisp_object begm = labeled_restrictions_get_bound(buf, true, false);
  if (!NILP(begm)) {
    intptr_t lo = marker_position(begm), hi = marker_position(labeled_restrictions_get_bound(buf, false, false));
    s = std::clamp(s, lo, hi);
    e = std::clamp(e, lo, hi);
  }
  set_accessible_portion(s, CHAR_TO_BYTE(s), e, CHAR_TO_BYTE(e));
  if (PT < s) set_point(s);
  if (PT > e) set_point(e);
  return Qnil;
}

DEFUN("widen", Fwiden, Swiden, 0, 0, "",
      "Make the whole text of the current buffer accessible again.\n"
      "Inside a labeled restriction, only that restriction's bounds are restored.")
() {
  lisp_object buf = Fcurrent_buffer();
  lisp_object begm = labeled_restrictions_get_bound(buf, true, false);
  if (NILP(begm)) {
    set_accessible_portion(BEG, BEG_BYTE, Z, Z_BYTE);
  } else {
    set_accessible_from_markers(begm, labeled_restrictions_get_bound(buf, false, false));
    // The system's labels are all gone: the user's narrowing is back.
    if (EQ(labeled_restrictions_peek_label(buf), Qoutermost_restriction)) labeled_restrictions_remove(buf);
  }
  return Qnil;
}

DEFUN("internal--labeled-narrow-to-region", Finternal__labeled_narrow_to_region,
      Sinternal__labeled_narrow_to_region, 3, 3, 0,
      "Restrict this buffer to START..END under LABEL.\n"
      "Only `internal--labeled-widen' with LABEL lifts the restriction.")
(lisp_object start, lisp_object end, lisp_object label) {
  lisp_object buf = Fcurrent_buffer();
  lisp_object outermost = list3(Qoutermost_restriction, Fpoint_min_marker(), Fpoint_max_marker());
  Fnarrow_to_region(start, end);
  if (NILP(labeled_restrictions_peek_label(buf))) labeled_restrictions_push(buf, outermost);
  labeled_restrictions_push(buf, list3(label, Fpoint_min_marker(), Fpoint_max_marker()));
  return Qnil;
}

DEFUN("internal--labeled-widen", Finternal__labeled_widen, Sinternal__labeled_widen, 1, 1, 0,
      "Lift the innermost restriction of this buffer if it carries LABEL, then `widen'.")
(lisp_object label) {
  lisp_object buf = Fcurrent_buffer();
  if (EQ(labeled_restrictions_peek_label(buf), label)) labeled_restrictions_pop(buf);
  Fwiden();
  return Qnil;
}

static void restore_point_unwind(lisp_object marker) {
  Fgoto_char(marker);
  unchain_marker(XMARKER(marker));
}

static void unwind_labeled_narrow_to_region(lisp_object label) { Finternal__labeled_widen(label); }

void labeled_narrow_to_region(lisp_object start, lisp_object end, lisp_object label) {
  record_unwind_protect(restore_point_unwind, Fpoint_marker());
  record_unwind_protect(unwind_labeled_narrow_to_region, label);
  Finternal__labeled_narrow_to_region(start, end, label);
}

// Give BUF the bounds of its innermost or outermost labeled restriction; a
// buffer without them loses its element instead.  True when narrowed.
static bool narrow_to_labeled_bounds(lisp_object buf, bool outermost) {
  lisp_object begm = labeled_restrictions_get_bound(buf, true, outermost);
  lisp_object endm = labeled_restrictions_get_bound(buf, false, outermost);
  if (NILP(begm) || NILP(endm)) {
    labeled_restrictions_remove(buf);
    return false;
  }
  buffer *old = current_buffer;
  set_buffer_temp(XBUFFER(buf));
  set_accessible_from_markers(begm, endm);
  set_buffer_temp(old);
  return true;
}

// Back to the innermost labeled bounds of BUF after redisplay.
static void unwind_reset_outermost_restriction(lisp_object buf) { narrow_to_labeled_bounds(buf, false); }

void reset_outermost_restrictions() {
  for (lisp_object tail = labeled_restrictions; CONSP(tail);) {
    lisp_object buf = XCAR(XCAR(tail));
    tail = XCDR(tail);  // the element may be dropped below
    if (narrow_to_labeled_bounds(buf, true)) record_unwind_protect(unwind_reset_outermost_restriction, buf);
  }
}

// --- Saved restrictions and excursions -----------------------------------------------------

lisp_object save_restriction_save() {
  lisp_object buf = Fcurrent_buffer();
  lisp_object bounds = buf;
  if (BEGV != BEG || ZV != Z) {
    lisp_object endm = Fpoint_max_marker();
    XMARKER(endm)->flags |= MARKER_INSERTION_TYPE;  // text inserted at the end stays inside
    bounds = Fcons(Fpoint_min_marker(), endm);
  }
  lisp_object elt = labeled_restrictions_element(buf);
  lisp_object stack = NILP(elt) ? Qnil : Fcopy_sequence(XCAR(XCDR(elt)));
  return Fcons(bounds, Fcons(buf, stack));
}

void save_restriction_restore(lisp_object data) {
  lisp_object bounds = XCAR(data), buf = XCAR(XCDR(data)), stack = XCDR(XCDR(data));
  labeled_restrictions_remove(buf);
  if (!NILP(stack)) labeled_restrictions_add(buf, stack);

  buffer *b = BUFFERP(bounds) ? XBUFFER(bounds) : XMARKER(XCAR(bounds))->buf;
  if (b && BUFFER_LIVE_P(b)) {
    buffer *old = current_buffer;
    // A buffer sharing its text keeps its bounds in its position markers, which
    // only a real switch loads and saves.
    bool switched = b != current_buffer && !NILP(BVAR(b, pt_marker));
    if (switched) set_buffer_internal_1(b);
    if (BUFFERP(bounds)) {
      if (b->begv != 1 || b->zv != b->text->z) {
        b->begv = 1;
        b->begv_byte = 1;
        b->zv = b->text->z;
        b->zv_byte = b->text->z_byte;
        b->clip_changed = true;
      }
    } else {
      lisp_marker *sm = XMARKER(XCAR(bounds)), *em = XMARKER(XCDR(bounds));
      if (b->begv != sm->charpos || b->zv != em->charpos) {
        b->begv = sm->charpos;
        b->begv_byte = sm->bytepos;
        b->zv = em->charpos;
        b->zv_byte = em->bytepos;
        b->clip_changed = true;
        // Point inside the restored bounds, without motion hooks.
        if (b->pt < b->begv || b->pt > b->zv) {
          bool before = b->pt < b->begv;
          temp_set_point_both(b, before ? b->begv : b->zv, before ? b->begv_byte : b->zv_byte);
        }
      }
    }
    if (switched) set_buffer_internal_1(old);
  }
  if (CONSP(bounds)) {
    detach_marker(XCAR(bounds));
    detach_marker(XCDR(bounds));
    // The saved value still holds the pair until its entry is gone.
    XSETCAR(data, Qnil);
    free_cons(XCONS(bounds));
  }
  invalidate_current_column();
}

DEFUN("save-restriction", Fsave_restriction, Ssave_restriction, 0, UNEVALLED, 0,
      "Run BODY, then put back the narrowing of the current buffer as it was,\n"
      "labeled restrictions included, however BODY exits.\n"
      "usage: (save-restriction &rest BODY)")
(lisp_object body) {
  ptrdiff_t count = specpdl_depth();
  record_unwind_protect(save_restriction_restore, save_restriction_save());
  return unbind_to(count, Fprogn(body));
}

void save_excursion_save(specpdl_entry *entry) {
  entry->w1.obj = Fpoint_marker();
  bool shows = WINDOW_LIVE_P(selected_window) && EQ(XWINDOW(selected_window)->contents, Fcurrent_buffer());
  entry->w2.obj = shows ? selected_window : Qnil;
}

void save_excursion_restore(lisp_object marker, lisp_object window) {
  lisp_marker *m = XMARKER(marker);
  if (!m->buf) return;  // the buffer was killed
  Fset_buffer(make_lisp_buffer(m->buf));
  Fgoto_char(marker);
  unchain_marker(m);
  // The window selected at entry keeps its point in this buffer.
  if (WINDOWP(window) && !EQ(window, selected_window) && EQ(XWINDOW(window)->contents, Fcurrent_buffer()))
    Fset_window_point(window, make_fixnum(PT));
}

DEFUN("save-excursion", Fsave_excursion, Ssave_excursion, 0, UNEVALLED, 0,
      "Run BODY, then return to the buffer that was current and to its point.\n"
      "usage: (save-excursion &rest BODY)")
(lisp_object body) {
  ptrdiff_t count = specpdl_depth();
  record_unwind_protect_excursion();
  return unbind_to(count, Fprogn(body));
}

DEFUN("save-current-buffer", Fsave_current_buffer, Ssave_current_buffer, 0, UNEVALLED, 0,
      "Execute BODY, then make the buffer current at entry current again if it is live.\n"
      "usage: (save-current-buffer &rest BODY)")
(lisp_object body) {
  ptrdiff_t count = specpdl_depth();
  record_unwind_protect(set_buffer_if_live, Fcurrent_buffer());
  return unbind_to(count, Fprogn(body));
}

// --- Rewriting regions in place ------------------------------------------------------------

static void subst_char_in_region_unwind(lisp_object undo_list) { BVAR(current_buffer, undo_list) = undo_list; }
// Give back the file name that subst-char-in-region hides to take no lock.
static void subst_char_in_region_unwind_1(lisp_object file_name) { BVAR(current_buffer, file_name) = file_name; }

DEFUN("subst-char-in-region", Fsubst_char_in_region, Ssubst_char_in_region, 4, 5, 0,
      "Change every FROMCHAR between START and END into TOCHAR.\n"
      "The two characters must take the same number of bytes.  NOUNDO non-nil\n"
      "leaves no undo record and does not flag the buffer as modified.")
(lisp_object start, lisp_object end, lisp_object fromchar, lisp_object tochar, lisp_object noundo) {
  ptrdiff_t count = specpdl_depth();
  // 0: nothing seen yet; -1: the change announced; else the first changed position.
  intptr_t changed = 0, last_changed = 0;
  unsigned char fromstr[MAX_MULTIBYTE_LENGTH], tostr[MAX_MULTIBYTE_LENGTH];
  int len;
restart:
  validate_region(&start, &end);
  CHECK_CHARACTER(fromchar);
  CHECK_CHARACTER(tochar);
  bool multibyte = !NILP(BVAR(current_buffer, enable_multibyte_characters));
  if (multibyte) {
    len = CHAR_STRING(int(XFIXNUM(fromchar)), fromstr);
    if (CHAR_STRING(int(XFIXNUM(tochar)), tostr) != len)
      error("Characters in `subst-char-in-region' have different byte-lengths");
  } else {
    len = 1;
    fromstr[0] = XFIXNUM(fromchar) & 0xFF;
    tostr[0] = XFIXNUM(tochar) & 0xFF;
  }
  if (changed == 0 && !NILP(noundo)) {
    // No undo, and no file lock taken for the change.
    record_unwind_protect(subst_char_in_region_unwind, BVAR(current_buffer, undo_list));
    BVAR(current_buffer, undo_list) = Qt;
    record_unwind_protect(subst_char_in_region_unwind_1, BVAR(current_buffer, file_name));
    BVAR(current_buffer, file_name) = Qnil;
  }
  intptr_t pos = XFIXNUM(start), stop = XFIXNUM(end);
  intptr_t pos_byte = CHAR_TO_BYTE(pos), stop_byte = CHAR_TO_BYTE(stop);
  while (pos_byte < stop_byte) {
    unsigned char *p = BYTE_POS_ADDR(pos_byte);
    int clen = multibyte ? BYTES_BY_CHAR_HEAD(*p) : 1;
    if (clen == len && std::memcmp(p, fromstr, len) == 0) {
      if (changed == 0) {
        changed = -1;
        // The counter grows by more than one for a long change: what counts is
        // whether the saved counts were current before it.
        intptr_t before = MODIFF;
        modify_text(pos, stop);
        if (!NILP(noundo)) {
          buffer *base = current_buffer->base_buffer ? current_buffer->base_buffer : current_buffer;
          if (current_buffer->text->save_modiff >= before) current_buffer->text->save_modiff = MODIFF;
          if (base->auto_save_modified >= before) base->auto_save_modified = MODIFF;
        }
        // The hooks may have changed the text or moved the gap.
        goto restart;
      }
      if (changed < 0) changed = pos;
      if (NILP(noundo)) record_change(pos, 1);
      p = BYTE_POS_ADDR(pos_byte);
      std::memcpy(p, tostr, len);
      last_changed = pos + 1;
    }
    pos_byte += clen;
    pos++;
  }
  if (changed > 0) {
    signal_after_change(changed, last_changed - changed, last_changed - changed);
    update_compositions(changed, last_changed, CHECK_ALL);
  }
  unbind_to(count, Qnil);
  return Qnil;
}

// The characters of the current buffer from POS_BYTE on, decoded into BUF as far as N.
static void decode_characters(std::vector<int> &buf, size_t n, intptr_t pos_byte, bool multibyte) {
  if (buf.size() >= n) return;
  // Continue after what was decoded already.
  for (size_t i = 0; i < buf.size(); i++)
    pos_byte += multibyte ? BYTES_BY_CHAR_HEAD(FETCH_BYTE(pos_byte)) : 1;
  while (buf.size() < n) {
    int clen = 1;
    int c = multibyte ? string_char_and_length(BYTE_POS_ADDR(pos_byte), &clen) : FETCH_BYTE(pos_byte);
    buf.push_back(c);
    pos_byte += clen;
  }
}

// The replacement of an alist entry of a translation table matching the text
// at POS (before END): sets *MATCHED to the matched length.  Nil for none.
static lisp_object translation_from_alist(lisp_object alist, intptr_t pos, intptr_t pos_byte, intptr_t end,
                                          bool multibyte, intptr_t *matched) {
  std::vector<int> chars;
  chars.reserve(16);
  for (; CONSP(alist); alist = XCDR(alist)) {
    lisp_object elt = XCAR(alist);
    if (!CONSP(elt) || !VECTORP(XCAR(elt))) continue;
    lisp_object from = XCAR(elt);
    intptr_t n = ASIZE(from);
    if (n == 0 || pos + n > end) continue;
    decode_characters(chars, size_t(n), pos_byte, multibyte);
    intptr_t i = 0;
    while (i < n && EQ(AREF(from, i), make_fixnum(chars[i]))) i++;
    if (i == n) {
      *matched = n;
      return XCDR(elt);
    }
  }
  return Qnil;
}

DEFUN("translate-region-internal", Ftranslate_region_internal, Stranslate_region_internal, 3, 3, 0,
      "For internal use: map each character between START and END through TABLE.\n"
      "TABLE is a string (character N gives the image of code N) or a char-table.\n"
      "Return how many characters were changed.")
(lisp_object start, lisp_object end, lisp_object table) {
  validate_region(&start, &end);
  bool multibyte = !NILP(BVAR(current_buffer, enable_multibyte_characters));
  intptr_t translatable;
  bool table_multibyte = false;
  if (CHAR_TABLE_P(table)) {
    if (!EQ(XCHAR_TABLE(table)->purpose, Qtranslation_table)) error("Not a translation table");
    translatable = MAX_CHAR + 1;
  } else if (STRINGP(table)) {
    if (!multibyte) table = string_make_unibyte(table);
    translatable = std::min<intptr_t>(SCHARS(table), MAX_CHAR + 1);
    table_multibyte = STRING_MULTIBYTE(table);
  } else {
    error("Not a translation table");
  }
  intptr_t pos = XFIXNUM(start), end_pos = XFIXNUM(end);
  intptr_t pos_byte = CHAR_TO_BYTE(pos);
  modify_text(pos, end_pos);
  intptr_t count = 0;
  while (pos < end_pos) {
    unsigned char *p = BYTE_POS_ADDR(pos_byte);
    int len = 1;
    int oc = multibyte ? string_char_and_length(p, &len) : *p;
    if (oc >= translatable) {
      pos_byte += len;
      pos++;
      continue;
    }
    int nc = oc, str_len = 0;
    unsigned char buf[MAX_MULTIBYTE_LENGTH];
    lisp_object sequence = Qnil;
    if (STRINGP(table)) {
      if (table_multibyte) {
        ptrdiff_t b = string_char_to_byte(table, oc);
        nc = string_char_and_length(SDATA(table) + b, &str_len);
        std::memcpy(buf, SDATA(table) + b, str_len);
      } else {
        nc = SREF(table, oc);
        if (multibyte && !ASCII_CHAR_P(nc)) {
          nc = BYTE8_TO_CHAR(nc);
          str_len = CHAR_STRING(nc, buf);
        } else {
          buf[0] = nc;
          str_len = 1;
        }
      }
    } else {
      lisp_object val = char_table_ref(table, oc);
      if (CHARACTERP(val)) {
        nc = int(XFIXNUM(val));
        if (multibyte) {
          str_len = CHAR_STRING(nc, buf);
        } else {
          buf[0] = CHAR_TO_BYTE8(nc);
          str_len = 1;
        }
      } else if (VECTORP(val) || CONSP(val)) {
        sequence = val;
      }
    }
    if (!NILP(sequence)) {
      intptr_t matched = 1;
      lisp_object to = CONSP(sequence) ? translation_from_alist(sequence, pos, pos_byte, end_pos, multibyte, &matched)
                                       : sequence;
      lisp_object text = VECTORP(to)      ? Fconcat(1, &to)
                         : CHARACTERP(to) ? Fchar_to_string(to)
                                          : Qnil;
      if (STRINGP(text)) {
        replace_range(pos, pos + matched, text, true, false, true, true, false);
        intptr_t inserted = SCHARS(text);
        pos += inserted;
        count += inserted;
        end_pos += inserted - matched;
        pos_byte = CHAR_TO_BYTE(pos);
        continue;
      }
    } else if (nc != oc && str_len > 0) {
      if (str_len == len) {
        record_change(pos, 1);
        std::memcpy(BYTE_POS_ADDR(pos_byte), buf, len);
        signal_after_change(pos, 1, 1);
        update_compositions(pos, pos + 1, CHECK_BORDER);
      } else {
        replace_range(pos, pos + 1, make_string_from_bytes(reinterpret_cast<char *>(buf), 1, str_len), true, false,
                      true, true, false);
        len = str_len;
      }
      count++;
      pos++;
      pos_byte = CHAR_TO_BYTE(pos);
      continue;
    }
    pos_byte += len;
    pos++;
  }
  return make_fixnum(count);
}

// Move every marker and point of the current buffer with the text of two
// exchanged regions: region 1 by END2 - END1, the middle by the length
// difference, region 2 back to START1.  Byte positions follow likewise.
static void transpose_markers(intptr_t start1, intptr_t end1, intptr_t start2, intptr_t end2, intptr_t start1_byte,
                              intptr_t end1_byte, intptr_t start2_byte, intptr_t end2_byte) {
  intptr_t amt1 = end2 - end1, amt1_byte = end2_byte - end1_byte;
  intptr_t diff = (end2 - start2) - (end1 - start1);
  intptr_t diff_byte = (end2_byte - start2_byte) - (end1_byte - start1_byte);
  intptr_t amt2 = start2 - start1, amt2_byte = start2_byte - start1_byte;
  auto moved = [&](intptr_t &pos, intptr_t &pos_byte) {
    if (pos < start1 || pos >= end2) return;
    if (pos < end1) {
      pos += amt1;
      pos_byte += amt1_byte;
    } else if (pos < start2) {
      pos += diff;
      pos_byte += diff_byte;
    } else {
      pos -= amt2;
      pos_byte -= amt2_byte;
    }
  };
  for (lisp_marker *m = current_buffer->text->markers; m; m = m->next)
    if (m->buf == current_buffer) moved(m->charpos, m->bytepos);
  intptr_t pt = PT, pt_byte = PT_BYTE;
  moved(pt, pt_byte);
  temp_set_point_both(current_buffer, pt, pt_byte);
}

// Clear the text properties of START..END of the current buffer.
static void clear_properties(intptr_t start, intptr_t end) {
  lisp_object s = make_fixnum(start), e = make_fixnum(end), buf = Fcurrent_buffer();
  interval *i = validate_interval_range(buf, &s, &e, false);
  if (i) set_text_properties_1(s, e, Qnil, buf, i);
}

static void graft_properties(interval *source, intptr_t position, intptr_t length) {
  if (source) graft_intervals_into_buffer(source, position, length, Fcurrent_buffer(), false);
}

DEFUN("transpose-regions", Ftranspose_regions, Stranspose_regions, 4, 5,
      "(if (< (length mark-ring) 2)\n"
      "    (error \"Other region must be marked before transposing two regions\")\n"
      "  (let* ((num (if current-prefix-arg (prefix-numeric-value current-prefix-arg) 0))\n"
      "         (ring-length (length mark-ring))\n"
      "         (eltnum (mod num ring-length))\n"
      "         (eltnum2 (mod (1+ num) ring-length)))\n"
      "    (list (point) (mark) (elt mark-ring eltnum) (elt mark-ring eltnum2))))",
      "Swap the text STARTR1..ENDR1 with the text STARTR2..ENDR2.\n"
      "The two regions must not overlap.  Markers inside them are moved along\n"
      "with the text unless LEAVE-MARKERS is non-nil.  Positions outside the\n"
      "accessible text are an error.")
(lisp_object startr1, lisp_object endr1, lisp_object startr2, lisp_object endr2, lisp_object leave_markers) {
  validate_region(&startr1, &endr1);
  validate_region(&startr2, &endr2);
  intptr_t start1 = XFIXNUM(startr1), end1 = XFIXNUM(endr1), start2 = XFIXNUM(startr2), end2 = XFIXNUM(endr2);
  if (start2 < end1) {
    std::swap(start1, start2);
    std::swap(end1, end2);
  }
  if (start2 < end1) error("Transposed regions overlap");
  intptr_t len1 = end1 - start1, len2 = end2 - start2, len_mid = start2 - end1;
  if (end1 == start2 && (len1 == 0 || len2 == 0)) return Qnil;

  // The span contiguous, moving the gap the shorter way.
  if (start1 < GPT && GPT < end2) {
    if (GPT - start1 < end2 - GPT)
      move_gap_both(start1, CHAR_TO_BYTE(start1));
    else
      move_gap_both(end2, CHAR_TO_BYTE(end2));
  }
  intptr_t start1_byte = CHAR_TO_BYTE(start1), end1_byte = CHAR_TO_BYTE(end1);
  intptr_t start2_byte = CHAR_TO_BYTE(start2), end2_byte = CHAR_TO_BYTE(end2);
  intptr_t len1_byte = end1_byte - start1_byte, len2_byte = end2_byte - start2_byte;
  intptr_t len_mid_byte = start2_byte - end1_byte;
  // The longer region is set aside while the other moves over it.  The
  // change hooks run with it held, so it is no object with a destructor.
  USE_SAFE_ALLOCA;
  auto *saved = static_cast<unsigned char *>(SAFE_ALLOCA(size_t(std::max(len1_byte, len2_byte))));

  modify_text(start1, end2);
  // The hooks may have moved the gap into the span.
  if (start1_byte < GPT_BYTE && GPT_BYTE < end2_byte) move_gap_both(start1, start1_byte);
  interval *tree = current_buffer->text->intervals;
  interval *props1 = copy_intervals(tree, start1, len1);
  interval *props2 = copy_intervals(tree, start2, len2);
  interval *props_mid = len_mid > 0 ? copy_intervals(tree, end1, len_mid) : nullptr;
  unsigned char *p1 = BYTE_POS_ADDR(start1_byte);
  unsigned char *p2 = p1 + (start2_byte - start1_byte);

  if (end1 == start2) {
    record_change(start1, len1 + len2);
    clear_properties(start1, end2);
    if (len1_byte < len2_byte) {
      std::memcpy(saved, p2, len2_byte);
      std::memmove(p1 + len2_byte, p1, len1_byte);
      std::memcpy(p1, saved, len2_byte);
    } else {
      std::memcpy(saved, p1, len1_byte);
      std::memmove(p1, p2, len2_byte);
      std::memcpy(p1 + len2_byte, saved, len1_byte);
    }
    graft_properties(props1, start1 + len2, len1);
    graft_properties(props2, start1, len2);
    update_compositions(start1, start1 + len2, CHECK_BORDER);
    update_compositions(start1 + len2, end2, CHECK_TAIL);
  } else {
    if (len1_byte == len2_byte && len1 == len2) {
      // Nothing between them moves.
      record_change(start1, len1);
      record_change(start2, len2);
      clear_properties(start1, end1);
      clear_properties(start2, end2);
      props_mid = nullptr;
    } else {
      record_change(start1, end2 - start1);
      clear_properties(start1, end2);
    }
    if (len1_byte == len2_byte) {
      std::memcpy(saved, p1, len1_byte);
      std::memcpy(p1, p2, len2_byte);
      std::memcpy(p2, saved, len1_byte);
    } else if (len1_byte < len2_byte) {
      std::memcpy(saved, p2, len2_byte);
      std::memmove(p1 + len2_byte + len_mid_byte, p1, len1_byte);
      std::memmove(p1 + len2_byte, p1 + len1_byte, len_mid_byte);
      std::memcpy(p1, saved, len2_byte);
    } else {
      std::memcpy(saved, p1, len1_byte);
      std::memmove(p1, p2, len2_byte);
      std::memmove(p1 + len2_byte, p1 + len1_byte, len_mid_byte);
      std::memcpy(p1 + len2_byte + len_mid_byte, saved, len1_byte);
    }
    graft_properties(props1, end2 - len1, len1);
    graft_properties(props_mid, start1 + len2, len_mid);
    graft_properties(props2, start1, len2);
    update_compositions(start1, start1 + len2, CHECK_BORDER);
    update_compositions(end2 - len1, end2, CHECK_BORDER);
  }
  SAFE_FREE();
  clear_charpos_cache(current_buffer);

  if (NILP(leave_markers)) {
    transpose_markers(start1, end1, start2, end2, start1_byte, end1_byte, start2_byte, end2_byte);
  } else {
    // Markers keep their character positions; their bytes follow the new text.
    intptr_t pt = PT;
    temp_set_point_both(current_buffer, start1, start1_byte);
    adjust_markers_bytepos(start1, start1_byte, end2, end2_byte, false);
    temp_set_point_both(current_buffer, pt, CHAR_TO_BYTE(pt));
  }
  signal_after_change(start1, end2 - start1, end2 - start1);
  return Qnil;
}

// --- Comparing buffers and replacing contents ----------------------------------------------

// One side of compare-buffer-substrings: its buffer and ordered range.
static buffer *comparison_side(lisp_object buffer_arg, lisp_object start, lisp_object end, intptr_t *from,
                               intptr_t *to) {
  buffer *b;
  if (NILP(buffer_arg)) {
    b = current_buffer;
  } else {
    lisp_object found = Fget_buffer(buffer_arg);
    if (NILP(found)) nsberror(buffer_arg);
    b = XBUFFER(found);
  }
  if (!BUFFER_LIVE_P(b)) error("Selecting deleted buffer");
  intptr_t begv = BUF_BEGV(b), zv = BUF_ZV(b);
  intptr_t s = NILP(start) ? begv : fix_position(start);
  intptr_t e = NILP(end) ? zv : fix_position(end);
  if (s > e) std::swap(s, e);
  if (!(begv <= s && e <= zv)) args_out_of_range(start, end);
  *from = s;
  *to = e;
  return b;
}

// The character at BYTEPOS of B in its own form: a unibyte buffer's byte above
// 0x7F is its raw-byte character.
static int buffer_char_at(buffer *b, intptr_t bytepos, bool multibyte) {
  if (multibyte) return BUF_FETCH_MULTIBYTE_CHAR(b, bytepos);
  return UNIBYTE_TO_CHAR(BUF_FETCH_BYTE(b, bytepos));
}

DEFUN("compare-buffer-substrings", Fcompare_buffer_substrings, Scompare_buffer_substrings, 6, 6, 0,
      "Compare BUFFER1's text START1..END1 with BUFFER2's text START2..END2.\n"
      "Nil buffers mean the current one, nil bounds the accessible edges.\n"
      "Return 0 when they are equal, else N or -N when the first differs at its\n"
      "Nth character, negative when the first text sorts before the second.\n"
      "`case-fold-search' in the current buffer says whether case is ignored.")
(lisp_object buffer1, lisp_object start1, lisp_object end1, lisp_object buffer2, lisp_object start2,
 lisp_object end2) {
  lisp_object trt = NILP(Vcase_fold_search) ? Qnil : BVAR(current_buffer, canon_table);
  intptr_t begp1, endp1, begp2, endp2;
  buffer *p1 = comparison_side(buffer1, start1, end1, &begp1, &endp1);
  buffer *p2 = comparison_side(buffer2, start2, end2, &begp2, &endp2);
  bool mb1 = !NILP(BVAR(p1, enable_multibyte_characters)), mb2 = !NILP(BVAR(p2, enable_multibyte_characters));
  intptr_t i1 = begp1, i2 = begp2;
  intptr_t i1_byte = buf_charpos_to_bytepos(p1, i1), i2_byte = buf_charpos_to_bytepos(p2, i2);
  intptr_t chars = 0;
  while (i1 < endp1 && i2 < endp2) {
    if ((chars & 0xffff) == 0xffff) maybe_quit();
    int c1 = buffer_char_at(p1, i1_byte, mb1), c2 = buffer_char_at(p2, i2_byte, mb2);
    i1_byte += mb1 ? BYTES_BY_CHAR_HEAD(BUF_FETCH_BYTE(p1, i1_byte)) : 1;
    i2_byte += mb2 ? BYTES_BY_CHAR_HEAD(BUF_FETCH_BYTE(p2, i2_byte)) : 1;
    i1++;
    i2++;
    if (!NILP(trt)) {
      lisp_object t1 = char_table_ref(trt, c1), t2 = char_table_ref(trt, c2);
      if (CHARACTERP(t1)) c1 = int(XFIXNUM(t1));
      if (CHARACTERP(t2)) c2 = int(XFIXNUM(t2));
    }
    if (c1 != c2) return make_fixnum(c1 < c2 ? -1 - chars : chars + 1);
    chars++;
  }
  if (i1 < endp1) return make_fixnum(chars + 1);
  if (i2 < endp2) return make_fixnum(-chars - 1);
  return make_fixnum(0);
}

// The state of one replace-buffer-contents diff.  Sequence indices count from
// the accessible starts; a side whose text up to its end is all one-byte
// characters is addressed without position conversion.
struct diff_context {
  buffer *buffer_a, *buffer_b;
  intptr_t beg_a, beg_b;
  bool a_unibyte, b_unibyte, a_multibyte, b_multibyte;
  unsigned char *deletions, *insertions;
  struct timespec deadline;  // tv_nsec -1: no limit
  uint16_t compares;
  intptr_t *fdiag, *bdiag;  // indexed by diagonal x - y
  bool heuristic;
  intptr_t too_expensive;
  jmp_buf time_up;  // left for when the time limit passed mid-comparison
};


constexpr intptr_t SNAKE_LIMIT = 20;

static bool bit_is_set(const unsigned char *v, intptr_t i) { return v[i / 8] & (1 << (i % 8)); }
static void set_bit(unsigned char *v, intptr_t i) { v[i / 8] |= 1 << (i % 8); }

static bool compareseq_early_abort(const diff_context *ctx) {
  if (ctx->deadline.tv_nsec < 0) return false;
  struct timespec now;
  clock_gettime(CLOCK_REALTIME, &now);
  return now.tv_sec > ctx->deadline.tv_sec ||
         (now.tv_sec == ctx->deadline.tv_sec && now.tv_nsec >= ctx->deadline.tv_nsec);
}

static int diff_char(buffer *b, intptr_t pos, bool unibyte_pos, bool multibyte) {
  intptr_t bytepos = unibyte_pos ? pos : buf_charpos_to_bytepos(b, pos);
  return buffer_char_at(b, bytepos, multibyte && !unibyte_pos);
}

static bool buffer_chars_equal(diff_context *ctx, intptr_t pos_a, intptr_t pos_b) {
  if (++ctx->compares == 0) {
    maybe_quit();
    if (compareseq_early_abort(ctx)) longjmp(ctx->time_up, 1);
  }
  intptr_t a = ctx->beg_a + pos_a, b = ctx->beg_b + pos_b;
  if (ctx->a_unibyte && ctx->b_unibyte) return BUF_FETCH_BYTE(ctx->buffer_a, a) == BUF_FETCH_BYTE(ctx->buffer_b, b);
  return diff_char(ctx->buffer_a, a, ctx->a_unibyte, ctx->a_multibyte) ==
         diff_char(ctx->buffer_b, b, ctx->b_unibyte, ctx->b_multibyte);
}

// Compared pairs are counted: every 65536 of them a quit and the time limit
// are checked.
static void count_compares(diff_context *ctx, intptr_t n) {
  uint32_t total = uint32_t(ctx->compares) + uint32_t(n);
  ctx->compares = uint16_t(total);
  if (total > 0xffff) {
    maybe_quit();
    if (compareseq_early_abort(ctx)) longjmp(ctx->time_up, 1);
  }
}

// The longest stretch compared between two counts of the pairs.
constexpr intptr_t COMPARE_STRETCH = 4096;

// The bytes reachable from BYTEPOS on, and before it, without crossing the gap.
static intptr_t contiguous_after(const buffer *b, intptr_t bytepos) {
  return (bytepos < BUF_GPT_BYTE(b) ? BUF_GPT_BYTE(b) : BUF_Z_BYTE(b)) - bytepos;
}
static intptr_t contiguous_before(const buffer *b, intptr_t bytepos) {
  return bytepos - (bytepos > BUF_GPT_BYTE(b) ? BUF_GPT_BYTE(b) : BEG_BYTE);
}

// The equal bytes at the start of P and Q (of N bytes each), and at their
// ends (PE and QE point just past them); eight at a time.
static intptr_t equal_head(const unsigned char *p, const unsigned char *q, intptr_t n) {
  intptr_t i = 0;
  for (; i + 8 <= n; i += 8) {
    uint64_t u, v;
    std::memcpy(&u, p + i, 8);
    std::memcpy(&v, q + i, 8);
    if (u != v) return i + __builtin_ctzll(u ^ v) / 8;  // little-endian: the first byte is the lowest
  }
  while (i < n && p[i] == q[i]) i++;
  return i;
}
static intptr_t equal_tail(const unsigned char *pe, const unsigned char *qe, intptr_t n) {
  intptr_t i = 0;
  for (; i + 8 <= n; i += 8) {
    uint64_t u, v;
    std::memcpy(&u, pe - i - 8, 8);
    std::memcpy(&v, qe - i - 8, 8);
    if (u != v) return i + __builtin_clzll(u ^ v) / 8;
  }
  while (i < n && pe[-i - 1] == qe[-i - 1]) i++;
  return i;
}

// How many of the N pairs A[X+k], B[Y+k] (k from 0) are equal before the
// first that differs; where both texts are all one-byte characters, a
// stretch of bytes at a time.
static intptr_t equal_run_forward(diff_context *ctx, intptr_t x, intptr_t y, intptr_t n) {
  intptr_t k = 0;
  if (!(ctx->a_unibyte && ctx->b_unibyte)) {
    while (k < n && buffer_chars_equal(ctx, x + k, y + k)) k++;
    return k;
  }
  const buffer *a = ctx->buffer_a, *b = ctx->buffer_b;
  for (intptr_t pa = ctx->beg_a + x, pb = ctx->beg_b + y; k < n;) {
    intptr_t m = std::min({n - k, contiguous_after(a, pa + k), contiguous_after(b, pb + k), COMPARE_STRETCH});
    count_compares(ctx, m);
    intptr_t e = equal_head(BUF_BYTE_ADDRESS(a, pa + k), BUF_BYTE_ADDRESS(b, pb + k), m);
    k += e;
    if (e < m) break;
  }
  return k;
}

// The same going back: the N pairs A[X-1-k], B[Y-1-k].
static intptr_t equal_run_backward(diff_context *ctx, intptr_t x, intptr_t y, intptr_t n) {
  intptr_t k = 0;
  if (!(ctx->a_unibyte && ctx->b_unibyte)) {
    while (k < n && buffer_chars_equal(ctx, x - 1 - k, y - 1 - k)) k++;
    return k;
  }
  const buffer *a = ctx->buffer_a, *b = ctx->buffer_b;
  for (intptr_t pa = ctx->beg_a + x, pb = ctx->beg_b + y; k < n;) {
    intptr_t m = std::min({n - k, contiguous_before(a, pa - k), contiguous_before(b, pb - k), COMPARE_STRETCH});
    count_compares(ctx, m);
    intptr_t e = equal_tail(BUF_BYTE_ADDRESS(a, pa - k - 1) + 1, BUF_BYTE_ADDRESS(b, pb - k - 1) + 1, m);
    k += e;
    if (e < m) break;
  }
  return k;
}

struct diff_partition {
  intptr_t xmid, ymid;
  bool lo_minimal, hi_minimal;
};

// Find the midpoint of the shortest edit script of A[XOFF..XLIM) and
// B[YOFF..YLIM), searching forward and backward along the diagonals; without
// FIND_MINIMAL a heuristic and the cost budget may settle for a good split.
static void diag(intptr_t xoff, intptr_t xlim, intptr_t yoff, intptr_t ylim, bool find_minimal,
                 diff_partition *part, diff_context *ctx) {
  intptr_t *const fd = ctx->fdiag, *const bd = ctx->bdiag;
  const intptr_t dmin = xoff - ylim, dmax = xlim - yoff;
  const intptr_t fmid = xoff - yoff, bmid = xlim - ylim;
  intptr_t fmin = fmid, fmax = fmid, bmin = bmid, bmax = bmid;
  const bool odd = (fmid - bmid) & 1;
  fd[fmid] = xoff;
  bd[bmid] = xlim;
  auto eq = [ctx](intptr_t x, intptr_t y) { return buffer_chars_equal(ctx, x, y); };
  for (intptr_t c = 1;; ++c) {
    bool big_snake = false;
    if (fmin > dmin)
      fd[--fmin - 1] = -1;
    else
      ++fmin;
    if (fmax < dmax)
      fd[++fmax + 1] = -1;
    else
      --fmax;
    for (intptr_t d = fmax; d >= fmin; d -= 2) {
      intptr_t tlo = fd[d - 1], thi = fd[d + 1];
      intptr_t x0 = tlo >= thi ? tlo + 1 : thi;
      intptr_t x = x0, y = x0 - d;
      if (x < xlim && y < ylim) {
        intptr_t k = equal_run_forward(ctx, x, y, std::min(xlim - x, ylim - y));
        x += k;
        y += k;
      }
      if (x - x0 > SNAKE_LIMIT) big_snake = true;
      fd[d] = x;
      if (odd && bmin <= d && d <= bmax && bd[d] <= x) {
        *part = {x, y, true, true};
        return;
      }
    }
    if (bmin > dmin)
      bd[--bmin - 1] = INTPTR_MAX;
    else
      ++bmin;
    if (bmax < dmax)
      bd[++bmax + 1] = INTPTR_MAX;
    else
      --bmax;
    for (intptr_t d = bmax; d >= bmin; d -= 2) {
      intptr_t tlo = bd[d - 1], thi = bd[d + 1];
      intptr_t x0 = tlo < thi ? tlo : thi - 1;
      intptr_t x = x0, y = x0 - d;
      if (xoff < x && yoff < y) {
        intptr_t k = equal_run_backward(ctx, x, y, std::min(x - xoff, y - yoff));
        x -= k;
        y -= k;
      }
      if (x0 - x > SNAKE_LIMIT) big_snake = true;
      bd[d] = x;
      if (!odd && fmin <= d && d <= fmax && x <= fd[d]) {
        *part = {x, y, true, true};
        return;
      }
    }
    if (find_minimal) continue;

    // A long snake after much work: split after a run of equal pairs that
    // got far along its diagonal.
    if (200 < c && big_snake && ctx->heuristic) {
      intptr_t best = 0;
      for (intptr_t d = fmax; d >= fmin; d -= 2) {
        intptr_t dd = d - fmid, x = fd[d], y = x - d;
        intptr_t v = (x - xoff) + (y - yoff) - dd;
        if (v > 12 * (c + (dd < 0 ? -dd : dd)) && best < v && xoff + SNAKE_LIMIT <= x && x < xlim &&
            yoff + SNAKE_LIMIT <= y && y < ylim) {
          intptr_t k = 1;
          while (k <= SNAKE_LIMIT && eq(x - k, y - k)) k++;
          if (k > SNAKE_LIMIT) {
            best = v;
            part->xmid = x;
            part->ymid = y;
          }
        }
      }
      if (best > 0) {
        part->lo_minimal = true;
        part->hi_minimal = false;
        return;
      }
      for (intptr_t d = bmax; d >= bmin; d -= 2) {
        intptr_t dd = d - bmid, x = bd[d], y = x - d;
        intptr_t v = (xlim - x) + (ylim - y) + dd;
        if (v > 12 * (c + (dd < 0 ? -dd : dd)) && best < v && xoff < x && x <= xlim - SNAKE_LIMIT && yoff < y &&
            y <= ylim - SNAKE_LIMIT) {
          intptr_t k = 0;
          while (k < SNAKE_LIMIT && eq(x + k, y + k)) k++;
          if (k == SNAKE_LIMIT) {
            best = v;
            part->xmid = x;
            part->ymid = y;
          }
        }
      }
      if (best > 0) {
        part->lo_minimal = false;
        part->hi_minimal = true;
        return;
      }
    }

    // Over budget: the furthest-reaching path, forward or backward.
    if (c >= ctx->too_expensive) {
      intptr_t fxybest = -1, fxbest = 0;
      for (intptr_t d = fmax; d >= fmin; d -= 2) {
        intptr_t x = std::min(fd[d], xlim), y = x - d;
        if (ylim < y) {
          x = ylim + d;
          y = ylim;
        }
        if (fxybest < x + y) {
          fxybest = x + y;
          fxbest = x;
        }
      }
      intptr_t bxybest = INTPTR_MAX, bxbest = 0;
      for (intptr_t d = bmax; d >= bmin; d -= 2) {
        intptr_t x = std::max(xoff, bd[d]), y = x - d;
        if (y < yoff) {
          x = yoff + d;
          y = yoff;
        }
        if (x + y < bxybest) {
          bxybest = x + y;
          bxbest = x;
        }
      }
      if ((xlim + ylim) - bxybest < fxybest - (xoff + yoff))
        *part = {fxbest, fxybest - fxbest, true, false};
      else
        *part = {bxbest, bxybest - bxbest, false, true};
      return;
    }
  }
}

// Mark the edit script of A[XOFF..XLIM) against B[YOFF..YLIM) in the bit
// vectors; true when the time limit stopped it.
static bool compareseq(intptr_t xoff, intptr_t xlim, intptr_t yoff, intptr_t ylim, bool find_minimal,
                       diff_context *ctx) {
  for (;;) {
    intptr_t k = equal_run_forward(ctx, xoff, yoff, std::min(xlim - xoff, ylim - yoff));
    xoff += k;
    yoff += k;
    k = equal_run_backward(ctx, xlim, ylim, std::min(xlim - xoff, ylim - yoff));
    xlim -= k;
    ylim -= k;
    if (xoff == xlim) {
      for (; yoff < ylim; yoff++) {
        set_bit(ctx->insertions, yoff);
        if (compareseq_early_abort(ctx)) return true;
      }
      return false;
    }
    if (yoff == ylim) {
      for (; xoff < xlim; xoff++) {
        set_bit(ctx->deletions, xoff);
        if (compareseq_early_abort(ctx)) return true;
      }
      return false;
    }
    diff_partition part;
    diag(xoff, xlim, yoff, ylim, find_minimal, &part, ctx);
    // The smaller part by recursion, the other by going round.
    if ((part.xmid - xoff) + (part.ymid - yoff) <= (xlim - part.xmid) + (ylim - part.ymid)) {
      if (compareseq(xoff, part.xmid, yoff, part.ymid, part.lo_minimal, ctx)) return true;
      xoff = part.xmid;
      yoff = part.ymid;
      find_minimal = part.hi_minimal;
    } else {
      if (compareseq(part.xmid, xlim, part.ymid, ylim, part.hi_minimal, ctx)) return true;
      xlim = part.xmid;
      ylim = part.ymid;
      find_minimal = part.lo_minimal;
    }
  }
}

// The diff of both whole texts; true when the time limit stopped it.
static bool diff_buffers(diff_context *ctx, intptr_t size_a, intptr_t size_b) {
  if (setjmp(ctx->time_up)) return true;
  return compareseq(0, size_a, 0, size_b, false, ctx);
}

static void free_diff_storage(void *block) { delete[] static_cast<intptr_t *>(block); }

// The one change report of the edits: accessible start, old size; the new
// size is what the text has now, whether all edits were made or a signal
// stopped them.
static void replace_buffer_contents_report(lisp_object data) {
  lisp_object buf = XCAR(data);
  intptr_t beg = XFIXNUM(XCAR(XCDR(data))), size_a = XFIXNUM(XCAR(XCDR(XCDR(data))));
  if (!BUFFER_LIVE_P(XBUFFER(buf))) return;
  ptrdiff_t count = specpdl_depth();
  record_unwind_protect(set_buffer_if_live, Fcurrent_buffer());
  set_buffer_internal_1(XBUFFER(buf));
  signal_after_change(beg, size_a, ZV - beg);
  update_compositions(beg, ZV, CHECK_INSIDE);
  // Announcing the change locked the file; nothing was in fact changed.
  if (MODIFF == current_buffer->text->save_modiff && STRINGP(BVAR(current_buffer, file_truename)) &&
      !NILP(Ffboundp(Qunlock_file)))
    call1(Qunlock_file, BVAR(current_buffer, file_truename));
  unbind_to(count, Qnil);
}

DEFUN("replace-buffer-contents", Freplace_buffer_contents, Sreplace_buffer_contents, 1, 3,
      "bSource buffer: ",
      "Make the accessible text of the current buffer equal to that of SOURCE,\n"
      "a buffer or its name, changing only the parts that differ so that\n"
      "markers, properties and overlays in the unchanged parts stay put.\n"
      "MAX-SECS bounds the time spent comparing and MAX-COSTS (default 1000000)\n"
      "the effort; past MAX-SECS the text is simply deleted and reinserted.\n"
      "Return t for a minimal replacement, nil when it fell back.")
(lisp_object source, lisp_object max_secs, lisp_object max_costs) {
  lisp_object found = Fget_buffer(source);
  if (NILP(found)) nsberror(source);
  buffer *a = current_buffer, *b = XBUFFER(found);
  if (!BUFFER_LIVE_P(b)) error("Selecting deleted buffer");
  if (a == b) error("Cannot replace a buffer with itself");

  intptr_t too_expensive;
  if (NILP(max_costs))
    too_expensive = 1000000;
  else if (FIXNUMP(max_costs))
    too_expensive = std::max<intptr_t>(0, XFIXNUM(max_costs));
  else if (BIGNUMP(max_costs))
    too_expensive = NILP(Fnatnump(max_costs)) ? 0 : INTPTR_MAX;
  else
    wrong_type_argument(Qintegerp, max_costs);

  struct timespec deadline = {0, -1};
  if (!NILP(max_secs)) {
    struct timespec limit = lisp_time_argument(max_secs), now;
    clock_gettime(CLOCK_REALTIME, &now);
    intmax_t sec = 0;
    long nsec = now.tv_nsec + limit.tv_nsec;
    bool overflow = __builtin_add_overflow(intmax_t(now.tv_sec), intmax_t(limit.tv_sec), &sec);
    if (nsec >= 1000000000) {
      nsec -= 1000000000;
      overflow |= __builtin_add_overflow(sec, 1, &sec);
    }
    if (!overflow && sec < std::numeric_limits<time_t>::max()) deadline = {time_t(sec), nsec};
  }

  intptr_t min_a = BEGV, min_b = BUF_BEGV(b);
  intptr_t size_a = ZV - min_a, size_b = BUF_ZV(b) - min_b;
  lisp_object source_buffer = make_lisp_buffer(b);
  if (size_a == 0 && size_b == 0) return Qt;
  if (size_a == 0) {
    Finsert_buffer_substring(source_buffer, Qnil, Qnil);
    return Qt;
  }
  if (size_b == 0) {
    del_range_both(BEGV, BEGV_BYTE, ZV, ZV_BYTE, true);
    return Qt;
  }

  ptrdiff_t count = specpdl_depth();
  intptr_t diags;
  size_t words;
  if (__builtin_add_overflow(size_a, size_b, &diags) || __builtin_add_overflow(diags, 3, &diags) ||
      __builtin_mul_overflow(size_t(diags), size_t(2), &words) ||
      __builtin_add_overflow(words, size_t(size_a / 8 + 1 + size_b / 8 + 1) / sizeof(intptr_t) + 2, &words) ||
      words > SIZE_MAX / sizeof(intptr_t))
    memory_full(SIZE_MAX);
  // The diagonal vectors are written before they are read; only the bit
  // vectors after them start cleared.
  intptr_t *block = new intptr_t[words];
  std::memset(block + 2 * diags, 0, (words - 2 * size_t(diags)) * sizeof(intptr_t));
  record_unwind_protect_ptr(free_diff_storage, block);
  diff_context ctx{};
  ctx.buffer_a = a;
  ctx.buffer_b = b;
  ctx.beg_a = min_a;
  ctx.beg_b = min_b;
  ctx.a_unibyte = BUF_ZV(a) == BUF_ZV_BYTE(a);
  ctx.b_unibyte = BUF_ZV(b) == BUF_ZV_BYTE(b);
  ctx.a_multibyte = !NILP(BVAR(a, enable_multibyte_characters));
  ctx.b_multibyte = !NILP(BVAR(b, enable_multibyte_characters));
  ctx.fdiag = block + size_b + 1;
  ctx.bdiag = ctx.fdiag + diags;
  ctx.deletions = reinterpret_cast<unsigned char *>(block + 2 * diags);
  ctx.insertions = ctx.deletions + size_a / 8 + 1;
  ctx.deadline = deadline;
  ctx.heuristic = true;
  ctx.too_expensive = too_expensive;

  if (diff_buffers(&ctx, size_a, size_b)) {
    del_range(min_a, ZV);
    Finsert_buffer_substring(source_buffer, Qnil, Qnil);
    return unbind_to(count, Qnil);
  }

  Fundo_boundary();
  // Placeholder for the change report, which must come after point and the
  // hook binding are restored.
  ptrdiff_t report = specpdl_depth();
  record_unwind_protect_nothing();
  record_unwind_protect_excursion();
  if (!inhibit_modification_hooks) {
    prepare_to_modify_buffer(BEGV, ZV, nullptr);
    specbind(Qinhibit_modification_hooks, Qt);
    set_unwind_protect(report, replace_buffer_contents_report,
                       list3(Fcurrent_buffer(), make_fixnum(BEGV), make_fixnum(size_a)));
  }

  intptr_t i = size_a, j = size_b;
  while (i >= 0 || j >= 0) {
    if (++ctx.compares == 0) maybe_quit();
    if ((i > 0 && bit_is_set(ctx.deletions, i - 1)) || (j > 0 && bit_is_set(ctx.insertions, j - 1))) {
      intptr_t end_a = min_a + i, end_b = min_b + j;
      while (i > 0 && bit_is_set(ctx.deletions, i - 1)) i--;
      while (j > 0 && bit_is_set(ctx.insertions, j - 1)) j--;
      intptr_t beg_a = min_a + i, beg_b = min_b + j;
      if (beg_a < end_a) del_range(beg_a, end_a);
      if (beg_b < end_b) {
        set_point(beg_a);
        Finsert_buffer_substring(source_buffer, make_fixnum(beg_b), make_fixnum(end_b));
      }
    }
    i--;
    j--;
  }
  unbind_to(count, Qnil);
  return Qt;
}

// --- Insertion ------------------------------------------------------------------------------

using insert_bytes_fn = void (*)(const char *, intptr_t);
using insert_string_fn = void (*)(lisp_object, intptr_t, intptr_t, intptr_t, intptr_t, bool);

// Characters and strings in order; a bad argument signals, those before it stay inserted.
static void general_insert_function(insert_bytes_fn insert_bytes, insert_string_fn insert_from_string_fn,
                                    bool inherit, ptrdiff_t nargs, lisp_object *args) {
  for (ptrdiff_t i = 0; i < nargs; i++) {
    lisp_object val = args[i];
    if (CHARACTERP(val)) {
      unsigned char str[MAX_MULTIBYTE_LENGTH];
      int len = char_to_buffer_form(int(XFIXNUM(val)), str);
      insert_bytes(reinterpret_cast<char *>(str), len);
    } else if (STRINGP(val)) {
      insert_from_string_fn(val, 0, 0, SCHARS(val), SBYTES(val), inherit);
    } else {
      wrong_type_argument(Qchar_or_string_p, val);
    }
  }
}

void insert1(lisp_object arg) { general_insert_function(insert, insert_from_string, false, 1, &arg); }

DEFUN("insert", Finsert, Sinsert, 0, MANY, 0,
      "Insert each argument, a character or a string, at point, left to right.\n"
      "Markers at point stay before the text unless they advance on insertion.")
(ptrdiff_t nargs, lisp_object *args) {
  general_insert_function(insert, insert_from_string, false, nargs, args);
  return Qnil;
}

DEFUN("insert-and-inherit", Finsert_and_inherit, Sinsert_and_inherit, 0, MANY, 0,
      "Like `insert', but the new text takes on the sticky properties of the\n"
      "text around it.")
(ptrdiff_t nargs, lisp_object *args) {
  general_insert_function(insert_and_inherit, insert_from_string, true, nargs, args);
  return Qnil;
}

DEFUN("insert-before-markers", Finsert_before_markers, Sinsert_before_markers, 0, MANY, 0,
      "Insert the arguments at point; every marker at point ends up after the text.")
(ptrdiff_t nargs, lisp_object *args) {
  general_insert_function(insert_before_markers, insert_from_string_before_markers, false, nargs, args);
  return Qnil;
}

DEFUN("insert-before-markers-and-inherit", Finsert_and_inherit_before_markers, Sinsert_and_inherit_before_markers,
      0, MANY, 0, "Insert the arguments at point before markers, inheriting sticky properties.")
(ptrdiff_t nargs, lisp_object *args) {
  general_insert_function(insert_before_markers_and_inherit, insert_from_string_before_markers, true, nargs, args);
  return Qnil;
}

// Pieces of at most this many bytes, whole characters each, for repeated characters.
constexpr int INSERT_CHAR_PIECE = 4000;

DEFUN("insert-char", Finsert_char, Sinsert_char, 1, 3,
      "(list (read-char-by-name \"Insert character (Unicode name or hex): \")"
      " (prefix-numeric-value current-prefix-arg) t)",
      "Insert COUNT copies of CHARACTER (default one) at point.\n"
      "With INHERIT non-nil the text inherits sticky properties of its neighbours.\n"
      "Interactively the character is read by its Unicode name or code.")
(lisp_object character, lisp_object count, lisp_object inherit) {
  CHECK_CHARACTER(character);
  if (NILP(count))
    count = make_fixnum(1);
  else
    CHECK_FIXNUM(count);
  unsigned char str[MAX_MULTIBYTE_LENGTH];
  int len = char_to_buffer_form(int(XFIXNUM(character)), str);
  intptr_t n = XFIXNUM(count);
  if (n <= 0) return Qnil;
  if (n > BUF_BYTES_MAX / len) buffer_overflow();
  intptr_t left = n * len;
  char piece[INSERT_CHAR_PIECE];
  intptr_t piece_len = std::min<intptr_t>(left, INSERT_CHAR_PIECE / len * len);
  for (intptr_t i = 0; i < piece_len; i += len) std::memcpy(piece + i, str, size_t(len));
  insert_bytes_fn insert_piece = NILP(inherit) ? insert : insert_and_inherit;
  // Each piece is one change with the whole protocol; a quit stops between them.
  while (left > piece_len) {
    maybe_quit();
    insert_piece(piece, piece_len);
    left -= piece_len;
  }
  insert_piece(piece, left);
  return Qnil;
}

DEFUN("insert-byte", Finsert_byte, Sinsert_byte, 2, 3, 0,
      "Insert COUNT copies of the raw byte BYTE (0 to 255) at point.\n"
      "In a multibyte buffer a byte of 128 or more becomes a raw-byte character.")
(lisp_object byte, lisp_object count, lisp_object inherit) {
  CHECK_FIXNUM(byte);
  intptr_t b = XFIXNUM(byte);
  if (b < 0 || b > 255) args_out_of_range_3(byte, make_fixnum(0), make_fixnum(255));
  if (b >= 0x80 && BUF_MULTIBYTE(current_buffer)) byte = make_fixnum(BYTE8_TO_CHAR(int(b)));
  return Finsert_char(byte, count, inherit);
}

DEFUN("insert-buffer-substring", Finsert_buffer_substring, Sinsert_buffer_substring, 1, 3, 0,
      "Copy BUFFER's text START..END, properties included, to before point.\n"
      "START and END may come in either order and default to BUFFER's\n"
      "accessible edges.")
(lisp_object buffer_arg, lisp_object start, lisp_object end) {
  lisp_object buf = Fget_buffer(buffer_arg);
  if (NILP(buf)) nsberror(buffer_arg);
  buffer *bp = XBUFFER(buf), *old = current_buffer;
  if (!BUFFER_LIVE_P(bp)) error("Selecting deleted buffer");
  intptr_t b = NILP(start) ? BUF_BEGV(bp) : fix_position(start);
  intptr_t e = NILP(end) ? BUF_ZV(bp) : fix_position(end);
  if (b > e) std::swap(b, e);
  if (!(BUF_BEGV(bp) <= b && e <= BUF_ZV(bp))) args_out_of_range(start, end);

  ptrdiff_t depth = specpdl_depth();
  record_unwind_protect(set_buffer_if_live, make_lisp_buffer(old));
  set_buffer_internal_1(bp);
  update_buffer_properties(b, e);
  unbind_to(depth, Qnil);
  // The fontification functions may have killed either buffer or shrunk BUFFER.
  if (!BUFFER_LIVE_P(bp) || current_buffer != old) error("Selecting deleted buffer");
  if (!(BUF_BEGV(bp) <= b && e <= BUF_ZV(bp))) args_out_of_range(start, end);
  insert_from_buffer(bp, b, e - b, false);
  return Qnil;
}

// --- Characters and one-character strings ---------------------------------------------------

DEFUN("char-to-string", Fchar_to_string, Schar_to_string, 1, 1, 0,
      "Return a one-character string of CHAR: unibyte for ASCII, else multibyte.")
(lisp_object character) {
  CHECK_CHARACTER(character);
  unsigned char str[MAX_MULTIBYTE_LENGTH];
  int len = CHAR_STRING(int(XFIXNUM(character)), str);
  return make_string_from_bytes(reinterpret_cast<char *>(str), 1, len);
}

DEFUN("string-to-char", Fstring_to_char, Sstring_to_char, 1, 1, 0,
      "Return the first character of STRING, or 0 when it is empty.")
(lisp_object string) {
  CHECK_STRING(string);
  if (SBYTES(string) == 0) return make_fixnum(0);
  return make_fixnum(STRING_MULTIBYTE(string) ? STRING_CHAR(SDATA(string)) : SREF(string, 0));
}

DEFUN("byte-to-string", Fbyte_to_string, Sbyte_to_string, 1, 1, 0,
      "Return a unibyte string of the one byte BYTE (0 to 255).")
(lisp_object byte) {
  CHECK_FIXNUM(byte);
  if (XFIXNUM(byte) < 0 || XFIXNUM(byte) > 255) error("Invalid byte");
  char b = char(XFIXNUM(byte));
  return make_unibyte_string(&b, 1);
}

// --- Text out of the buffer ---------------------------------------------------------------

void update_buffer_properties(intptr_t start, intptr_t end) {
  if (NILP(Vbuffer_access_fontify_functions)) return;
  // Nothing to do when every character of the range is fontified already.
  if (!NILP(Vbuffer_access_fontified_property) &&
      NILP(Ftext_property_any(make_fixnum(start), make_fixnum(end), Vbuffer_access_fontified_property, Qnil, Qnil)))
    return;
  lisp_object args[] = {Qbuffer_access_fontify_functions, make_fixnum(start), make_fixnum(end)};
  Frun_hook_with_args(3, args);
}

// Some character of START..END, inside the text, has text properties.
static bool range_has_properties(intptr_t start, intptr_t end) {
  interval *tree = current_buffer->text->intervals;
  if (!tree) return false;
  for (interval *i = find_interval(tree, start); i && i->position < end; i = next_interval(i))
    if (!NILP(i->plist)) return true;
  return false;
}

lisp_object make_buffer_string_both(intptr_t start, intptr_t start_byte, intptr_t end, intptr_t end_byte,
                                    bool props) {
  lisp_object result = text_substring(start, start_byte, end, end_byte);
  if (!props) return result;
  update_buffer_properties(start, end);
  // The functions may have shrunk the text: only what is left of the range
  // gives properties.
  intptr_t prop_end = end < Z ? end : Z;
  if (start >= prop_end || !range_has_properties(start, prop_end)) return result;
  lisp_object buf = make_lisp_buffer(current_buffer);
  if (prop_end == end) {
    copy_intervals_to_string(result, buf, start, end - start);
  } else {  // a tree must cover its whole string: copy through one of the part's length
    lisp_object part = text_substring(start, CHAR_TO_BYTE(start), prop_end, CHAR_TO_BYTE(prop_end));
    copy_intervals_to_string(part, buf, start, prop_end - start);
    copy_text_properties(make_fixnum(0), make_fixnum(prop_end - start), part, make_fixnum(0), result, Qnil);
  }
  return result;
}

lisp_object make_buffer_string(intptr_t start, intptr_t end, bool props) {
  return make_buffer_string_both(start, CHAR_TO_BYTE(start), end, CHAR_TO_BYTE(end), props);
}

DEFUN("buffer-substring", Fbuffer_substring, Sbuffer_substring, 2, 2, 0,
      "Return the text between START and END of the current buffer, with its properties.")
(lisp_object start, lisp_object end) {
  validate_region(&start, &end);
  return make_buffer_string(XFIXNUM(start), XFIXNUM(end), true);
}

DEFUN("buffer-substring-no-properties", Fbuffer_substring_no_properties, Sbuffer_substring_no_properties, 2, 2, 0,
      "Return the text between START and END of the current buffer, without properties.")
(lisp_object start, lisp_object end) {
  validate_region(&start, &end);
  return make_buffer_string(XFIXNUM(start), XFIXNUM(end), false);
}

DEFUN("buffer-string", Fbuffer_string, Sbuffer_string, 0, 0, 0,
      "Return the accessible portion of the current buffer as a string, with its properties.")
() { return make_buffer_string_both(BEGV, BEGV_BYTE, ZV, ZV_BYTE, true); }

DEFUN("delete-region", Fdelete_region, Sdelete_region, 2, 2, "r", "Remove the text from START to END; the bounds may come in either order.")
(lisp_object start, lisp_object end) {
  validate_region(&start, &end);
  del_range(XFIXNUM(start), XFIXNUM(end));
  return Qnil;
}

DEFUN("delete-and-extract-region", Fdelete_and_extract_region, Sdelete_and_extract_region, 2, 2, 0,
      "Remove the text from START to END and return it as a string.")
(lisp_object start, lisp_object end) {
  validate_region(&start, &end);
  if (XFIXNUM(start) == XFIXNUM(end)) return empty_unibyte_string;
  return del_range_1(XFIXNUM(start), XFIXNUM(end), true, true);
}

// The value system-name held when it was last computed: a different value
// was set by Lisp and is left alone.
static lisp_object cached_system_name;

// --- What inserted text would get ---

// An overlay over POS - 1..POS + 1 would cover a character inserted at POS,
// given its advance flags.
static bool covers_insertion(const itree_node *n, intptr_t pos) {
  if (n->begin > pos || n->end < pos) return false;
  return !(n->begin == pos && n->front_advance) && !(n->end == pos && !n->rear_advance);
}

DEFUN("get-pos-property", Fget_pos_property, Sget_pos_property, 2, 3, 0,
      "Return the value of property PROP at POSITION itself in OBJECT, which is\n"
      "what a character inserted there would inherit.  Unlike `get-char-property'\n"
      "(the property of the character after POSITION), this takes the stickiness\n"
      "of text properties and the insertion types of overlay ends into account.")
(lisp_object position, lisp_object prop, lisp_object object) {
  intptr_t pos = fix_position(position);
  if (NILP(object)) object = make_lisp_buffer(current_buffer);
  if (!BUFFERP(object)) return Fget_text_property(position, prop, object);
  buffer *b = XBUFFER(object);
  lisp_object value;
  if (!NILP(top_overlay(b, pos - 1, pos + 1, prop, covers_insertion, pos, &value))) return value;
  int stickiness = text_property_stickiness(prop, make_fixnum(pos), object);
  if (stickiness > 0) return Fget_text_property(make_fixnum(pos), prop, object);
  if (stickiness < 0 && pos > BUF_BEGV(b)) return Fget_text_property(make_fixnum(pos - 1), prop, object);
  return Qnil;
}

// --- Fields ---------------------------------------------------------------------------------
// A field is a run of characters with one `field' char-property value (eq);
// the field at a position is the one a character inserted there would join.

static lisp_object field_at(intptr_t pos) {
  return get_char_property_and_overlay(make_fixnum(pos), Qfield, Qnil, nullptr);
}

// One bound of the field at P: P itself when AT_EDGE, else the next change of
// `field' the way STEP goes, first stepping over a `boundary' NEIGHBOUR when
// MERGE; FALLBACK when STEP finds none.
static intptr_t field_bound(intptr_t p, bool at_edge, bool merge, lisp_object neighbour,
                            lisp_object (*step)(lisp_object, lisp_object, lisp_object, lisp_object), lisp_object limit,
                            intptr_t fallback) {
  if (at_edge) return p;
  lisp_object q = make_fixnum(p);
  if (merge && EQ(neighbour, Qboundary)) q = step(q, Qfield, Qnil, limit);
  q = step(q, Qfield, Qnil, limit);
  return NILP(q) ? fallback : XFIXNUM(q);
}

void find_field(lisp_object pos, lisp_object merge_at_boundary, lisp_object beg_limit, intptr_t *beg,
                lisp_object end_limit, intptr_t *end) {
  intptr_t p = NILP(pos) ? PT : fix_position(pos);
  lisp_object after_field = field_at(p);
  // At the accessible start the field after stands for the one before, so
  // that text beginning with a field does not see an empty one before it.
  lisp_object before_field = p > BEGV ? field_at(p - 1) : after_field;
  bool at_field_start = false, at_field_end = false;
  if (NILP(merge_at_boundary)) {
    lisp_object stickiness = Fget_pos_property(make_fixnum(p), Qfield, Qnil);
    at_field_end = !EQ(stickiness, after_field);
    at_field_start = !EQ(stickiness, before_field);
    // Inside a non-sticky field (a prompt), not at an empty field between two.
    if (NILP(stickiness) && at_field_start && at_field_end) at_field_start = at_field_end = false;
  }
  bool merge = !NILP(merge_at_boundary);
  if (beg)
    *beg = field_bound(p, at_field_start, merge, before_field, Fprevious_single_char_property_change, beg_limit,
                       BEGV);
  if (end)
    *end = field_bound(p, at_field_end, merge, after_field, Fnext_single_char_property_change, end_limit, ZV);
}

DEFUN("field-beginning", Ffield_beginning, Sfield_beginning, 0, 3, 0,
      "Return the start of the field at POS (default point), not before LIMIT.\n"
      "With ESCAPE-FROM-EDGE non-nil, POS at the start of a field belongs to the\n"
      "field before it, and a `boundary' field before POS is passed over.")
(lisp_object pos, lisp_object escape_from_edge, lisp_object limit) {
  intptr_t beg;
  find_field(pos, escape_from_edge, limit, &beg, Qnil, nullptr);
  return make_fixnum(beg);
}

DEFUN("field-end", Ffield_end, Sfield_end, 0, 3, 0,
      "Return the end of the field at POS (default point), not after LIMIT.\n"
      "With ESCAPE-FROM-EDGE non-nil, POS at the end of a field belongs to the\n"
      "field after it, and a `boundary' field after POS is passed over.")
(lisp_object pos, lisp_object escape_from_edge, lisp_object limit) {
  intptr_t end;
  find_field(pos, escape_from_edge, Qnil, nullptr, limit, &end);
  return make_fixnum(end);
}

static lisp_object field_text(lisp_object pos, bool props) {
  intptr_t beg, end;
  find_field(pos, Qnil, Qnil, &beg, Qnil, &end);
  return make_buffer_string(beg, end, props);
}

DEFUN("field-string", Ffield_string, Sfield_string, 0, 1, 0,
      "Return the text of the field at POS (default point), with its properties.")
(lisp_object pos) { return field_text(pos, true); }

DEFUN("field-string-no-properties", Ffield_string_no_properties, Sfield_string_no_properties, 0, 1, 0,
      "Return the text of the field at POS (default point), without properties.")
(lisp_object pos) { return field_text(pos, false); }

DEFUN("delete-field", Fdelete_field, Sdelete_field, 0, 1, 0,
      "Delete the text of the field at POS (default point).")
(lisp_object pos) {
  intptr_t beg, end;
  find_field(pos, Qnil, Qnil, &beg, Qnil, &end);
  if (beg < end) del_range(beg, end);
  return Qnil;
}

// Some `field' property lies at NEW_POS or OLD_POS or just before either:
// looking before them sees the edges of non-sticky fields.
static bool fields_near(intptr_t new_pos, intptr_t old_pos) {
  return !NILP(field_at(new_pos)) || !NILP(field_at(old_pos)) || (new_pos > BEGV && !NILP(field_at(new_pos - 1))) ||
         (old_pos > BEGV && !NILP(field_at(old_pos - 1)));
}

// OLD_POS is inside a stretch of PROP that keeps motion from being constrained.
static bool captured(intptr_t old_pos, lisp_object prop) {
  lisp_object old = make_fixnum(old_pos);
  if (!NILP(Fget_pos_property(old, prop, Qnil))) return true;
  return old_pos > BEGV && !NILP(Fget_char_property(old, prop, Qnil)) &&
         !NILP(Fget_char_property(make_fixnum(old_pos - 1), prop, Qnil));
}

DEFUN("constrain-to-field", Fconstrain_to_field, Sconstrain_to_field, 2, 5, 0,
      "Return NEW-POS, moved back into the field of OLD-POS if it left it.\n"
      "NEW-POS nil means point, which is then moved to the result.  ESCAPE-FROM-EDGE\n"
      "non-nil lets OLD-POS at a field's edge count as in the neighbouring field;\n"
      "ONLY-IN-LINE non-nil leaves NEW-POS alone when the field bound lies on\n"
      "another line; INHIBIT-CAPTURE-PROPERTY names a property of OLD-POS that\n"
      "leaves NEW-POS alone.  `inhibit-field-text-motion' non-nil turns this off.")
(lisp_object new_pos, lisp_object old_pos, lisp_object escape_from_edge, lisp_object only_in_line,
 lisp_object inhibit_capture_property) {
  intptr_t orig_point = 0;
  if (NILP(new_pos)) {
    orig_point = PT;
    new_pos = make_fixnum(PT);
  }
  intptr_t np = fix_position(new_pos), op = fix_position(old_pos);
  if (!NILP(Vinhibit_field_text_motion) || np == op || !fields_near(np, op)) return make_fixnum(np);
  if (!NILP(inhibit_capture_property) && captured(op, inhibit_capture_property)) return make_fixnum(np);

  bool forward = np > op;
  intptr_t bound;
  if (forward)
    find_field(make_fixnum(op), escape_from_edge, Qnil, nullptr, make_fixnum(np), &bound);
  else
    find_field(make_fixnum(op), escape_from_edge, make_fixnum(np), &bound, Qnil, nullptr);
  if ((bound < np) == forward) {
    intptr_t counted = 0;
    // Look for one newline from NEW-POS toward the bound.
    if (!NILP(only_in_line)) find_newline(np, -1, bound, -1, forward ? -1 : 1, &counted, nullptr, true);
    if (counted == 0) np = bound;
  }
  if (orig_point && np != orig_point) set_point(np);
  return make_fixnum(np);
}

// --- The user and the machine ---------------------------------------------------------------

// The password lookups read files and may take long: input stays blocked
// so that no handler runs inside the C library.
static passwd *blocked_getpwuid(uid_t uid) {
  block_input();
  passwd *pw = getpwuid(uid);
  unblock_input();
  return pw;
}

static passwd *blocked_getpwnam(const char *name) {
  block_input();
  passwd *pw = getpwnam(name);
  unblock_input();
  return pw;
}

static uid_t uid_of(lisp_object uid) {
  return uid_t(cons_to_signed(uid, INT32_MIN, INT32_MAX));
}

void init_editfns() {
  init_system_name();
  cached_system_name = Vsystem_name;

  passwd *pw = blocked_getpwuid(getuid());
  Vuser_real_login_name = build_string(pw ? pw->pw_name : "unknown");

  const char *login = getenv("LOGNAME");
  if (!login) login = getenv("USER");
  if (!login) {
    pw = blocked_getpwuid(geteuid());
    login = pw ? pw->pw_name : "unknown";
  }
  Vuser_login_name = build_string(login);

  lisp_object full = !NILP(Fstring_equal(Vuser_login_name, Vuser_real_login_name))
                         ? Fuser_full_name(Vuser_login_name)
                         : Fuser_full_name(make_fixnum(geteuid()));
  if (const char *name = getenv("NAME"))
    full = build_string(name);
  else if (NILP(full))
    full = build_string("unknown");
  Vuser_full_name = full;

  utsname uts;
  Voperating_system_release = uname(&uts) == 0 ? build_string(uts.release) : Qnil;
}

DEFUN("user-login-name", Fuser_login_name, Suser_login_name, 0, 1, 0,
      "Return the login name of the user, as a string.\n"
      "With UID, the login name of that user id, or nil when there is none.")
(lisp_object uid) {
  if (NILP(Vuser_login_name)) init_editfns();
  if (NILP(uid)) return Vuser_login_name;
  uid_t id = uid_of(uid);
  passwd *pw = blocked_getpwuid(id);
  return pw ? build_string(pw->pw_name) : Qnil;
}

DEFUN("user-real-login-name", Fuser_real_login_name, Suser_real_login_name, 0, 0, 0,
      "Return the login name that belongs to the real user id, as a string.")
() {
  if (NILP(Vuser_login_name)) init_editfns();
  return Vuser_real_login_name;
}

DEFUN("user-uid", Fuser_uid, Suser_uid, 0, 0, 0, "Return the effective user id this process runs under.")
() { return make_int(geteuid()); }

DEFUN("user-real-uid", Fuser_real_uid, Suser_real_uid, 0, 0, 0, "Return the real user id of this process.")
() { return make_int(getuid()); }

DEFUN("group-gid", Fgroup_gid, Sgroup_gid, 0, 0, 0, "Return the effective group id this process runs under.")
() { return make_int(getegid()); }

DEFUN("group-real-gid", Fgroup_real_gid, Sgroup_real_gid, 0, 0, 0, "Return the real group id of this process.")
() { return make_int(getgid()); }

DEFUN("group-name", Fgroup_name, Sgroup_name, 1, 1, 0,
      "Return the name of the group with number GID; nil when there is none.")
(lisp_object gid) {
  if (!NUMBERP(gid) && !CONSP(gid)) error("A group id must be a number");
  gid_t id = gid_t(cons_to_signed(gid, INT32_MIN, INT32_MAX));
  block_input();
  group *gr = getgrgid(id);
  lisp_object name = gr ? build_string(gr->gr_name) : Qnil;
  unblock_input();
  return name;
}

DEFUN("user-full-name", Fuser_full_name, Suser_full_name, 0, 1, 0,
      "Return the user's real name, as a string.\n"
      "With UID a number, that of the user with that id; with a string, that of\n"
      "the user with that login name; nil when not known.")
(lisp_object uid) {
  if (NILP(uid)) return Vuser_full_name;
  passwd *pw;
  if (NUMBERP(uid))
    pw = blocked_getpwuid(uid_of(uid));
  else if (STRINGP(uid))
    pw = blocked_getpwnam(SSDATA(uid));
  else
    error("A user id must be a number or a login name");
  if (!pw || !pw->pw_gecos) return Qnil;
  const char *gecos = pw->pw_gecos;
  uid_t owner = pw->pw_uid;
  ptrdiff_t len = ptrdiff_t(std::strcspn(gecos, ","));
  lisp_object full = make_string(gecos, len);
  const char *amp = static_cast<const char *>(std::memchr(gecos, '&', size_t(len)));
  if (!amp) return full;
  // Keep the comment: the lookup below reuses the library's static entry.
  lisp_object login = Fuser_login_name(make_int(owner));
  if (NILP(login)) return full;
  ptrdiff_t head = amp - gecos, tail = len - head - 1, nlogin = SBYTES(login);
  USE_SAFE_ALLOCA;
  char *buf = static_cast<char *>(SAFE_ALLOCA(size_t(head + nlogin + tail)));
  std::memcpy(buf, SSDATA(full), size_t(head));
  std::memcpy(buf + head, SSDATA(login), size_t(nlogin));
  lisp_object upcase = BVAR(current_buffer, upcase_table);
  lisp_object up = nlogin > 0 && CHAR_TABLE_P(upcase) ? char_table_ref(upcase, SREF(login, 0)) : Qnil;
  if (FIXNATP(up)) buf[head] = char(XFIXNUM(up));
  std::memcpy(buf + head + nlogin, SSDATA(full) + head + 1, size_t(tail));
  full = make_string(buf, head + nlogin + tail);
  SAFE_FREE();
  return full;
}

DEFUN("system-name", Fsystem_name, Ssystem_name, 0, 0, 0,
      "Return this machine's host name, as a string.")
() {
  if (EQ(Vsystem_name, cached_system_name)) {
    init_system_name();
    cached_system_name = Vsystem_name;
  }
  return Vsystem_name;
}

DEFUN("rerid-pid", Frerid_pid, Srerid_pid, 0, 0, 0, "Return the process id of this program.")
() { return make_int(getpid()); }

// --- Small string and character primitives ---------------------------------------------------

DEFUN("char-equal", Fchar_equal, Schar_equal, 2, 2, 0,
      "Return t if characters C1 and C2 are the same.\n"
      "Case differences are ignored when `case-fold-search' is non-nil in the\n"
      "current buffer.  Both must be characters.")
(lisp_object c1, lisp_object c2) {
  CHECK_CHARACTER(c1);
  CHECK_CHARACTER(c2);
  if (XFIXNUM(c1) == XFIXNUM(c2)) return Qt;
  if (NILP(Vcase_fold_search)) return Qnil;
  int i1 = int(XFIXNUM(c1)), i2 = int(XFIXNUM(c2));
  if (!BUF_MULTIBYTE(current_buffer)) {
    // In unibyte text the upper half stands for raw bytes.
    if (i1 >= 128 && i1 < 256) i1 = BYTE8_TO_CHAR(i1);
    if (i2 >= 128 && i2 < 256) i2 = BYTE8_TO_CHAR(i2);
  }
  lisp_object down = BVAR(current_buffer, downcase_table);
  if (!CHAR_TABLE_P(down)) return Qnil;
  lisp_object d1 = char_table_ref(down, i1), d2 = char_table_ref(down, i2);
  if (FIXNATP(d1)) i1 = int(XFIXNUM(d1));
  if (FIXNATP(d2)) i2 = int(XFIXNUM(d2));
  return i1 == i2 ? Qt : Qnil;
}

DEFUN("propertize", Fpropertize, Spropertize, 1, MANY, 0,
      "Return a copy of STRING whose whole text carries the given properties.\n"
      "The remaining arguments come in pairs, PROPERTY VALUE.\n"
      "usage: (propertize STRING &rest PROPERTIES)")
(ptrdiff_t nargs, lisp_object *args) {
  if ((nargs & 1) == 0) xsignal2(Qwrong_number_of_arguments, Qpropertize, make_fixnum(nargs));
  CHECK_STRING(args[0]);
  lisp_object properties = Qnil;
  for (ptrdiff_t i = 1; i < nargs; i += 2) properties = Fcons(args[i], Fcons(args[i + 1], properties));
  lisp_object string = Fcopy_sequence(args[0]);
  Fadd_text_properties(make_fixnum(0), make_fixnum(SCHARS(string)), properties, string);
  return string;
}

DEFUN("ngettext", Fngettext, Sngettext, 3, 3, 0,
      "Pick MSGID or MSGID-PLURAL according to N: MSGID when N is 1, otherwise\n"
      "MSGID-PLURAL.  No translation catalogue is consulted.")
(lisp_object msgid, lisp_object msgid_plural, lisp_object n) {
  CHECK_STRING(msgid);
  CHECK_STRING(msgid_plural);
  CHECK_INTEGER(n);
  return EQ(n, make_fixnum(1)) ? msgid : msgid_plural;
}

DEFUN("current-message", Fcurrent_message, Scurrent_message, 0, 0, 0,
      "Return the text the echo area shows now, or nil when it shows nothing.")
() { return current_message(); }

// --- The format engine ----------------------------------------------------------------------

intmax_t str2num(const char *str, const char **end) {
  intmax_t n = 0;
  for (; '0' <= *str && *str <= '9'; str++) {
    int d = *str - '0';
    n = n > (INTMAX_MAX - d) / 10 ? INTMAX_MAX : n * 10 + d;  // saturate instead of wrapping
  }
  *end = str;
  return n;
}

namespace {

// The most fraction digits handed to sprintf: past the smallest binary
// exponent of long double every further digit is a zero we add ourselves.
constexpr ptrdiff_t USEFUL_PRECISION_MAX = 16382;
// The most one numeric conversion writes: sign, point, the 4933 integer
// digits of the largest long double, the fraction digits and the NUL.
constexpr ptrdiff_t SPRINTF_BUFSIZE = 1 + 1 + 4933 + USEFUL_PRECISION_MAX + 1;
constexpr ptrdiff_t STACK_BUFSIZE = 1000 + SPRINTF_BUFSIZE;
// Results, widths and paddings stay below the string size bound.
constexpr intmax_t FORMAT_SIZE_BOUND = intmax_t(1) << 61;

struct format_spec {
  lisp_object argument;  // as converted for output; kept across restarts
  ptrdiff_t start, end;  // character positions of the output in the result
  ptrdiff_t fbeg;        // byte offset of the directive's '%' in the format string
  bool intervals;        // the converted argument has text properties
};

// The spec records and the discard map share one block, headed by this
// record: on the stack when small, else on the heap, owned by an unwind
// entry that also marks the converted arguments.
struct format_table {
  ptrdiff_t nspec;         // records filled so far
  format_spec *spec;       // just after this header
  unsigned char *discard;  // per format byte: 0 copied, 1 directive, 2 continuation of a copied character
};

void mark_format_table(void *p) {
  auto *t = static_cast<format_table *>(p);
  for (ptrdiff_t i = 0; i < t->nspec; i++) mark_object(t->spec[i].argument);
}

// The output buffer: the stack area until it must grow, then heap owned by
// the unwind entry at DEPTH (-1 until then).
struct format_output {
  char *buf;
  ptrdiff_t size, used;
  ptrdiff_t depth;
  bool on_heap;
};

// Room for NEED more bytes after the used ones, keeping those and the KEEP
// bytes written after them.
void format_reserve(format_output *out, ptrdiff_t need, ptrdiff_t keep = 0) {
  if (out->used + need < out->size) return;
  if (need > FORMAT_SIZE_BOUND - 1 - out->used) string_overflow();
  ptrdiff_t size = 2 * (out->used + need);
  if (size > FORMAT_SIZE_BOUND) size = FORMAT_SIZE_BOUND;
  char *heap = static_cast<char *>(xmalloc(size_t(size)));
  std::memcpy(heap, out->buf, size_t(out->used + keep));
  if (out->depth < 0) {
    // The first heap buffer: its entry, which later ones take over.
    out->depth = specpdl_depth();
    record_unwind_protect_ptr(xfree, heap);
  } else {
    set_unwind_protect_ptr(out->depth, xfree, heap);
  }
  if (out->on_heap) xfree(out->buf);
  out->buf = heap;
  out->size = size;
  out->on_heap = true;
}

intmax_t saturated_add(intmax_t a, intmax_t b) { return a > INTMAX_MAX - b ? INTMAX_MAX : a + b; }

struct directive {
  bool minus, plus, space, sharp, zero;
  intmax_t width;
  bool precision_given;
  intmax_t precision;
  unsigned char conversion;
};

[[noreturn]] void invalid_format_operation(lisp_object format, ptrdiff_t at) {
  const unsigned char *p = SDATA(format) + at;
  if (STRING_MULTIBYTE(format)) error("Invalid format operation %%%c", STRING_CHAR(p));
  if (*p >= 128) error("Invalid format operation char #o%03o", *p);
  error("Invalid format operation %%%c", *p);
}

// Lay out the numeric text of LEN bytes at P, with PREFIX (sign or radix
// marker built by hand) and EXCESS zeros, as directive D asks; return the
// bytes of the whole item.  OUT must hold the item from P on.
ptrdiff_t assemble_number(char *p, ptrdiff_t len, const char *prefix, ptrdiff_t prefixlen, const directive &d,
                          char conversion, ptrdiff_t padding, ptrdiff_t leading, ptrdiff_t trailing) {
  ptrdiff_t beglen = (len > 0 && (p[0] == '-' || p[0] == '+' || p[0] == ' ')) ? 1 : 0;
  if (beglen + 1 < len && p[beglen] == '0' && (p[beglen + 1] == 'x' || p[beglen + 1] == 'X')) beglen += 2;
  ptrdiff_t midend = len;
  if (trailing > 0 && (conversion == 'e' || conversion == 'g')) {
    char *e = static_cast<char *>(std::memchr(p + beglen, 'e', size_t(len - beglen)));
    if (e) midend = e - p;
  }
  bool hexdigit = beglen < len && std::isxdigit(static_cast<unsigned char>(p[beglen]));
  if (d.zero && hexdigit) {
    leading += padding;  // padding as zeros after the sign
    padding = 0;
  }
  if (leading == 0 && d.sharp && conversion == 'o' && !(beglen < len && p[beglen] == '0')) {
    leading = 1;
    if (padding > 0) padding--;
  }
  ptrdiff_t lpad = d.minus ? 0 : padding, rpad = d.minus ? padding : 0;
  ptrdiff_t o_prefix = lpad + beglen, o_zeros = o_prefix + prefixlen, o_mid = o_zeros + leading;
  ptrdiff_t o_tz = o_mid + (midend - beglen), o_end = o_tz + trailing, o_rpad = o_end + (len - midend);
  if (o_rpad + rpad == len) return len;  // nothing added: the text stands as sprintf wrote it
  // Right to left, so that each move reads bytes not yet overwritten.
  std::memmove(p + o_end, p + midend, size_t(len - midend));
  std::memset(p + o_tz, '0', size_t(trailing));
  std::memmove(p + o_mid, p + beglen, size_t(midend - beglen));
  std::memset(p + o_zeros, '0', size_t(leading));
  std::memcpy(p + o_prefix, prefix, size_t(prefixlen));
  std::memmove(p + lpad, p, size_t(beglen));
  std::memset(p, ' ', size_t(lpad));
  std::memset(p + o_rpad, ' ', size_t(rpad));
  return o_rpad + rpad;
}

// The sprintf directive for D: flags, ".*", then MODIFIER
// (may be empty) and CONV.
void numeric_spec(char *spec, const directive &d, bool sharp, const char *modifier, char conv) {
  char *s = spec;
  *s++ = '%';
  if (d.plus) *s++ = '+';
  else if (d.space) *s++ = ' ';
  if (sharp) *s++ = '#';
  *s++ = '.';
  *s++ = '*';
  while (*modifier) *s++ = *modifier++;
  *s++ = conv;
  *s = '\0';
}

// Format number ARG under directive D into OUT (which has SPRINTF_BUFSIZE
// free bytes); return the item's length and store where its output started.
ptrdiff_t format_number(format_output *out, lisp_object arg, directive d) {
  char conv = char(d.conversion);
  if (conv == 'i') conv = 'd';
  bool sharp = d.sharp && conv != 'd';
  if (d.precision_given && (conv == 'd' || conv == 'o' || conv == 'x' || conv == 'X')) d.zero = false;
  if (conv == 'c') d.zero = false;
  int prec = d.precision_given ? int(d.precision < USEFUL_PRECISION_MAX ? d.precision : USEFUL_PRECISION_MAX) : -1;
  char spec[16];
  char prefix[4];
  ptrdiff_t prefixlen = 0;
  ptrdiff_t len;
  char *p = out->buf + out->used;
  bool float_conv = conv == 'e' || conv == 'f' || conv == 'g';

  if (float_conv) {
    double x;
    long double lx = 0;
    bool extended = false;
    if (FLOATP(arg))
      x = XFLOAT_DATA(arg);
    else {
      intmax_t i;
      uintmax_t u;
      if (FIXNUMP(arg)) {
        lx = (long double)XFIXNUM(arg);
        extended = true;
      } else if (mpz_to_intmax(bignum_val(arg), &i)) {
        lx = (long double)i;
        extended = true;
      } else if (mpz_to_uintmax(bignum_val(arg), &u)) {
        lx = (long double)u;
        extended = true;
      }
      x = extended ? double(lx) : bignum_to_double(arg);
      extended = extended && (long double)x != lx;  // only when the double loses digits
    }
    if (extended) {
      numeric_spec(spec, d, sharp, "L", conv);
      len = std::snprintf(p, SPRINTF_BUFSIZE, spec, prec, lx);
    } else {
      numeric_spec(spec, d, sharp, "", conv);
      len = std::snprintf(p, SPRINTF_BUFSIZE, spec, prec, x);
    }
  } else if (conv == 'c') {
    p[0] = char(XFIXNUM(arg));
    p[1] = '\0';
    len = prec == 0 ? 0 : 1;
  } else if (conv == 'd' && FIXNUMP(arg) && !d.plus && !d.space && prec < 0) {
    char digits[24], *start = fixnum_to_string(XFIXNUM(arg), digits, digits + sizeof digits);
    len = digits + sizeof digits - start;
    std::memcpy(p, start, size_t(len));
    p[len] = '\0';
  } else if (conv == 'd' && FIXNUMP(arg)) {
    numeric_spec(spec, d, false, "l", conv);
    len = std::snprintf(p, SPRINTF_BUFSIZE, spec, prec, long(XFIXNUM(arg)));
  } else if (conv == 'd' && FLOATP(arg)) {
    double x = std::trunc(XFLOAT_DATA(arg));
    if (x == 0) x = 0;  // no "-0"
    numeric_spec(spec, d, false, "", 'f');
    len = std::snprintf(p, SPRINTF_BUFSIZE, spec, 0, x);
    if (d.precision_given) {
      ptrdiff_t digits = len - (p[0] == '-' || p[0] == '+' || p[0] == ' ');
      prec = int(d.precision < digits ? d.precision : digits);
    }
  } else {
    // o, x, X of any number, and d of a bignum.
    bool negative = false, as_bignum = BIGNUMP(arg);
    uintmax_t magnitude = 0;
    if (FIXNUMP(arg)) {
      intmax_t v = XFIXNUM(arg);
      if (binary_as_unsigned)
        magnitude = uintmax_t(v) & ((uintmax_t(1) << 62) - 1);
      else {
        negative = v < 0;
        magnitude = negative ? uintmax_t(0) - uintmax_t(v) : uintmax_t(v);
      }
    } else if (FLOATP(arg)) {
      double x = XFLOAT_DATA(arg);
      if (std::fabs(x) < 18446744073709551616.0) {
        magnitude = uintmax_t(std::fabs(x));
        negative = x <= -1;
      } else {
        arg = double_to_integer(x);  // overflow-error for infinities and NaNs
        as_bignum = true;
      }
    }
    if (as_bignum) {
      int base = conv == 'd' ? 10 : conv == 'o' ? 8 : conv == 'x' ? 16 : -16;
      ptrdiff_t need = bignum_bufsize(arg, base);
      if (need > SPRINTF_BUFSIZE) {
        format_reserve(out, need);
        p = out->buf + out->used;
      }
      len = bignum_to_c_string(p, need, arg, base);
      negative = p[0] == '-';
      if (!negative && d.plus) prefix[prefixlen++] = '+';
      else if (!negative && d.space) prefix[prefixlen++] = ' ';
      if (d.sharp && (conv == 'x' || conv == 'X')) {
        prefix[prefixlen++] = '0';
        prefix[prefixlen++] = conv;
      }
      if (d.precision_given) {
        ptrdiff_t digits = len - negative;
        prec = int(d.precision < digits ? d.precision : digits);
      }
    } else {
      char *q = p;
      if (negative) *q++ = '-';
      else if (d.plus) *q++ = '+';
      else if (d.space) *q++ = ' ';
      directive unsigned_d = d;
      unsigned_d.plus = unsigned_d.space = false;
      numeric_spec(spec, unsigned_d, sharp, "l", conv);
      len = (q - p) + std::snprintf(q, SPRINTF_BUFSIZE - (q - p), spec, prec, (unsigned long)magnitude);
    }
  }

  if (len < 0) len = 0;  // sprintf failed (it cannot for these directives)
  ptrdiff_t excess = d.precision_given ? ptrdiff_t(d.precision - prec) : 0;
  ptrdiff_t leading = 0, trailing = 0;
  if (float_conv) {
    bool digit_end = len > 0 && '0' <= p[len - 1] && p[len - 1] <= '9';
    if (digit_end && (conv != 'g' || (d.sharp && std::memchr(p, '.', size_t(len)))))
      trailing = excess;
  } else
    leading = excess;
  intmax_t body = prefixlen + len;
  if (FORMAT_SIZE_BOUND - body <= leading + trailing) string_overflow();
  intmax_t item = body + leading + trailing;
  intmax_t padding = d.width > item ? d.width - item : 0;
  if (FORMAT_SIZE_BOUND - padding <= item) string_overflow();
  // Room for the whole item before it is spread out (one byte more for '#o').
  format_reserve(out, ptrdiff_t(item + padding + 1), len);
  p = out->buf + out->used;
  return assemble_number(p, len, prefix, prefixlen, d, conv, ptrdiff_t(padding), leading, trailing);
}

// The common call, in one pass into a stack buffer with no table, binding or
// unwind entry: an ASCII format, with no properties, whose directives are
// bare %d of a fixnum, %s of a string or symbol name without properties or
// of a fixnum, %S of what the printer writes plainly, and %%.  The result is
// MULTIBYTE when the format or a string argument is.  False, having changed
// nothing, for any other call (the general path then decides, and signals
// what must be signalled) or when the result outgrows the buffer.
// Room for a fixnum's sign and digits, with some to spare.
constexpr ptrdiff_t FIXNUM_DIGITS_ROOM = 24;

bool format_plainly(ptrdiff_t nargs, const lisp_object *args, bool multibyte, lisp_object *result) {
  lisp_object format = args[0];
  const unsigned char *f = SDATA(format), *fend = f + SBYTES(format);
  // (format "%s" STRING) is STRING itself: the general path gives that.
  if (fend - f == 2 && f[1] == 's') return false;
  char buf[1024], *out = buf, *end = buf + sizeof buf;
  ptrdiff_t n = 0, extra_bytes = 0;  // bytes beyond one a character, from multibyte text
  bool directives = false;
  while (f < fend) {
    unsigned char c = *f++;
    if (c != '%' || (f < fend && *f == '%')) {
      if (c >= 128 || out == end) return false;
      *out++ = char(c);
      if (c == '%') f++, directives = true;
      continue;
    }
    if (f == fend || ++n >= nargs) return false;
    directives = true;
    unsigned char conv = *f++;
    lisp_object arg = args[n];
    ptrdiff_t room = end - out, nbytes, nch;
    if (FIXNUMP(arg) && (conv == 'd' || ((conv == 's' || conv == 'S') && !print_integers_as_characters))) {
      // Its digits, which are also its printed form, quoted or not.  They
      // end DIGITS_END, and the copy is of a fixed size, past them when
      // they are fewer, so that it needs no call.
      char digits[2 * FIXNUM_DIGITS_ROOM];
      char *digits_end = digits + FIXNUM_DIGITS_ROOM, *start = fixnum_to_string(XFIXNUM(arg), digits, digits_end);
      nbytes = digits_end - start;
      if (room < FIXNUM_DIGITS_ROOM) return false;
      std::memcpy(out, start, FIXNUM_DIGITS_ROOM);
    } else if (conv == 'S') {
      if (!print_plain(arg, out, room, &nbytes, &nch) || nbytes > room || (nbytes != nch && !multibyte))
        return false;
      extra_bytes += nbytes - nch;
    } else if (conv == 's') {
      if (SYMBOLP(arg)) arg = SYMBOL_NAME(arg);
      if (!STRINGP(arg) || string_intervals(arg)) return false;
      nbytes = SBYTES(arg);
      const unsigned char *p = SDATA(arg);
      if (STRING_MULTIBYTE(arg)) {
        // A leading trailing byte could join the output before it.
        if (!multibyte || (nbytes > 0 && !CHAR_HEAD_P(p[0]))) return false;
        extra_bytes += nbytes - SCHARS(arg);
      } else if (multibyte) {
        // Unibyte non-ASCII bytes become raw-byte characters in a multibyte result.
        for (ptrdiff_t i = 0; i < nbytes; i++)
          if (p[i] >= 128) return false;
      }
      if (nbytes > room) return false;
      std::memcpy(out, p, size_t(nbytes));
    } else {
      return false;
    }
    out += nbytes;
  }
  if (!directives) return false;  // the format itself is the result
  ptrdiff_t used = out - buf;
  *result = multibyte ? make_multibyte_string(buf, used - extra_bytes, used) : make_unibyte_string(buf, used);
  return true;
}

}  // namespace

lisp_object styled_format(ptrdiff_t nargs, lisp_object *args, bool message) {
  lisp_object format = args[0];
  CHECK_STRING(format);
  ptrdiff_t formatlen = SBYTES(format);
  bool multibyte_format = STRING_MULTIBYTE(format);
  bool multibyte = multibyte_format;
  for (ptrdiff_t i = 1; i < nargs && !multibyte; i++)
    if (STRINGP(args[i]) && STRING_MULTIBYTE(args[i])) multibyte = true;
  bool format_props = string_intervals(format) != nullptr;
  quoting_style quoting = message ? text_quoting_style() : GRAVE_QUOTING_STYLE;
  lisp_object val;
  if (!message && !format_props && format_plainly(nargs, args, multibyte, &val)) return val;

  ptrdiff_t count = specpdl_depth();
  // The spec table: each directive that takes an argument has at least two bytes.
  ptrdiff_t nalloc = formatlen / 2 + 1;
  if (nalloc > (PTRDIFF_MAX - formatlen - ptrdiff_t(sizeof(format_table))) / ptrdiff_t(sizeof(format_spec)))
    memory_full(SIZE_MAX);
  // A short format's table fits on the stack, which spares each call a
  // heap block; the unwind entry still marks its arguments.
  alignas(format_table) alignas(format_spec) char small_table[1024];
  size_t table_bytes = sizeof(format_table) + size_t(nalloc) * sizeof(format_spec) + size_t(formatlen);
  char *block = table_bytes <= sizeof small_table ? small_table : static_cast<char *>(xmalloc(table_bytes));
  auto *table = reinterpret_cast<format_table *>(block);
  table->nspec = 0;
  table->spec = reinterpret_cast<format_spec *>(block + sizeof(format_table));
  table->discard = reinterpret_cast<unsigned char *>(table->spec + nalloc);
  // The map is read only to move the format's properties.
  if (format_props) std::memset(table->discard, 0, size_t(formatlen));
  // A table on the stack is scanned with it; one on the heap needs an entry
  // that frees it and marks its arguments.
  if (block != small_table) record_unwind_protect_ptr_mark(xfree, block, mark_format_table);

  char stack_buffer[STACK_BUFSIZE];
  format_output out = {stack_buffer, STACK_BUFSIZE, 0, -1, false};

  ptrdiff_t nchars;
  bool new_result, arg_intervals = false, maybe_combine_byte;

restart:
  out.used = 0;
  nchars = 0;
  new_result = false;
  maybe_combine_byte = false;
  {
    ptrdiff_t n = 0;      // the last argument used
    ptrdiff_t ispec = 0;  // directives that took an argument
    ptrdiff_t fi = 0;     // byte offset in the format string
    while (fi < formatlen) {
      const char *f = SSDATA(format);  // re-read: printing an argument may move string data
      if (f[fi] != '%') {
        // A plain character.
        unsigned char c = static_cast<unsigned char>(f[fi]);
        format_reserve(&out, MAX_MULTIBYTE_LENGTH);
        char *p = out.buf + out.used;
        if (message && quoting == CURVE_QUOTING_STYLE && (c == '`' || c == '\'')) {
          if (!multibyte) {
            multibyte = true;
            goto restart;
          }
          std::memcpy(p, c == '`' ? "\u2018" : "\u2019", 3);
          out.used += 3;
          new_result = true;
          fi++;
        } else if (message && quoting == STRAIGHT_QUOTING_STYLE && c == '`') {
          *p = '\'';
          out.used++;
          new_result = true;
          fi++;
        } else if (multibyte_format && c >= 128) {
          int len = BYTES_BY_CHAR_HEAD(c);
          if (len > formatlen - fi) len = int(formatlen - fi);
          if (!CHAR_HEAD_P(c) && out.used > 0 && static_cast<unsigned char>(out.buf[out.used - 1]) >= 128)
            maybe_combine_byte = true;
          std::memcpy(p, f + fi, size_t(len));
          for (int k = 1; k < len; k++) table->discard[fi + k] = 2;
          out.used += len;
          fi += len;
        } else if (multibyte && c >= 128) {
          out.used += CHAR_STRING(BYTE8_TO_CHAR(c), reinterpret_cast<unsigned char *>(p));
          new_result = true;
          fi++;
        } else {
          *p = char(c);
          out.used++;
          fi++;
        }
        nchars++;
        continue;
      }

      // A directive: '%' [field '$'] [flags] [width] ['.' [precision]] conversion.
      ptrdiff_t fbeg = fi++;
      const char *q;
      if ('0' <= f[fi] && f[fi] <= '9') {
        intmax_t field = str2num(f + fi, &q);
        if (*q == '$') {
          n = ptrdiff_t(field - 1);  // the next argument is FIELD
          fi = q + 1 - f;
        }
      }
      directive d = {};
      for (;; fi++) {
        char c = fi < formatlen ? f[fi] : '\0';
        if (c == '-') d.minus = true;
        else if (c == '+') d.plus = true;
        else if (c == ' ') d.space = true;
        else if (c == '#') d.sharp = true;
        else if (c == '0') d.zero = true;
        else break;
      }
      if (d.plus) d.space = false;
      if (d.minus) d.zero = false;
      d.width = str2num(f + fi, &q);
      fi = q - f;
      if (d.width >= FORMAT_SIZE_BOUND) string_overflow();
      if (fi < formatlen && f[fi] == '.') {
        d.precision_given = true;
        d.precision = str2num(f + fi + 1, &q);
        fi = q - f;
      }
      if (fi >= formatlen) error("Format string ends in middle of format specifier");
      d.conversion = static_cast<unsigned char>(f[fi++]);
      std::memset(table->discard + fbeg, 1, size_t(fi - fbeg));
      new_result = true;

      if (d.conversion == '%') {
        // The last '%' is copied as a plain character.
        table->discard[fi - 1] = 0;
        format_reserve(&out, 1);
        out.buf[out.used++] = '%';
        nchars++;
        continue;
      }

      if (++n >= nargs || n < 0) error("Not enough arguments for format string");
      format_spec *spec = &table->spec[ispec++];
      if (ispec > table->nspec) {
        spec->argument = args[n];
        spec->intervals = false;
        spec->start = spec->end = 0;
        table->nspec = ispec;
      }
      spec->fbeg = fbeg;
      lisp_object arg = spec->argument;
      unsigned char conversion = d.conversion;

      ptrdiff_t plain_bytes, plain_chars;
      if (conversion == 'S' && d.width == 0 && !d.precision_given && EQ(arg, args[n]) &&
          print_plain(arg, out.buf + out.used, out.size - out.used - 1, &plain_bytes, &plain_chars)) {
        // The printer's form, written in place: no binding, no work buffer.
        if (plain_chars != plain_bytes && !multibyte) {
          multibyte = true;
          goto restart;
        }
        if (out.used + plain_bytes >= out.size) {
          format_reserve(&out, plain_bytes);
          print_plain(arg, out.buf + out.used, plain_bytes, &plain_bytes, &plain_chars);
        }
        out.used += plain_bytes;
        spec->start = nchars;
        nchars += plain_chars;
        spec->end = nchars;
        continue;
      }
      if (EQ(arg, args[n])) {
        // Convert once: a restarted scan finds the record converted.
        if (conversion == 'S' || (conversion == 's' && !STRINGP(arg) && !SYMBOLP(arg)))
          arg = Fprin1_to_string(arg, conversion == 's' ? Qt : Qnil, Qnil);
        else if (conversion == 'c' && FIXNUMP(arg) && !ASCII_CHAR_P(XFIXNUM(arg)))
          arg = Fchar_to_string(arg);
        if (SYMBOLP(arg)) arg = SYMBOL_NAME(arg);
        spec->argument = arg;
      }
      if (conversion == 'S' || (conversion == 'c' && FIXNUMP(args[n]) && STRINGP(arg))) conversion = 's';
      if (STRINGP(arg) && STRING_MULTIBYTE(arg) && !multibyte) {
        multibyte = true;
        goto restart;
      }

      if (conversion == 's') {
        if (formatlen == 2 && !format_props) {
          val = arg;  // the whole format is this directive: no copy
          goto done;
        }
        ptrdiff_t nch = 0, nby = 0, columns = 0;
        if (!d.precision_given || d.precision > 0) {
          nch = SCHARS(arg);
          nby = SBYTES(arg);
          // Columns matter only for a width or a precision.
          if (d.width > 0 || d.precision_given)
            columns = lisp_string_width(arg, 0, nch, d.precision_given ? ptrdiff_t(d.precision) : -1, &nch, &nby,
                                        false);
        }
        bool arg_multibyte = STRING_MULTIBYTE(arg);
        ptrdiff_t outbytes = multibyte && !arg_multibyte ? count_size_as_multibyte(SDATA(arg), nby) : nby;
        intmax_t padding = d.width > columns ? d.width - columns : 0;
        format_reserve(&out, ptrdiff_t(saturated_add(outbytes, padding)));
        if (format_props) spec->start = nchars;
        if (!d.minus) {
          std::memset(out.buf + out.used, ' ', size_t(padding));
          out.used += padding;
          nchars += padding;
        }
        if (!format_props) spec->start = nchars;
        if (arg_multibyte && nby > 0 && !CHAR_HEAD_P(SREF(arg, 0)) && out.used > 0 &&
            static_cast<unsigned char>(out.buf[out.used - 1]) >= 128)
          maybe_combine_byte = true;
        out.used += copy_text(SDATA(arg), reinterpret_cast<unsigned char *>(out.buf + out.used), nby,
                              arg_multibyte, multibyte);
        nchars += nch;
        if (d.minus) {
          std::memset(out.buf + out.used, ' ', size_t(padding));
          out.used += padding;
          nchars += padding;
        }
        spec->end = nchars;
        if (string_intervals(arg)) spec->intervals = arg_intervals = true;
        continue;
      }

      // Numeric conversions.
      if (conversion == 0 || !std::strchr("cdioxXefg", conversion)) invalid_format_operation(format, fi - 1);
      if (!(FIXNUMP(arg) || ((BIGNUMP(arg) || FLOATP(arg)) && conversion != 'c')))
        error("Format specifier doesn't match argument type");
      format_reserve(&out, SPRINTF_BUFSIZE);
      ptrdiff_t len = format_number(&out, arg, d);
      spec->start = nchars;
      out.used += len;
      nchars += len;
      spec->end = nchars;
    }
  }

  if (!new_result) {
    val = format;
    goto done;
  }
  if (maybe_combine_byte) nchars = multibyte_chars_in_text(reinterpret_cast<unsigned char *>(out.buf), out.used);
  val = make_specified_string(out.buf, nchars, out.used, multibyte);

  if (format_props) {
    // Move the format string's ranges to result positions: a directive's
    // output stands as one unit at its '%'.
    lisp_object props = Fnreverse(text_property_list(format, make_fixnum(0), make_fixnum(SCHARS(format)), Qnil));
    ptrdiff_t bytepos = 0, position = 0, translated = 0, fieldn = 0;
    auto translate = [&](lisp_object cell) {
      for (ptrdiff_t target = XFIXNUM(XCAR(cell)); position < target; bytepos++) {
        unsigned char mark = table->discard[bytepos];
        if (mark == 0) {
          position++;
          translated++;
        } else if (mark == 1) {
          position++;
          if (fieldn < table->nspec && bytepos >= table->spec[fieldn].fbeg &&
              translated == table->spec[fieldn].start) {
            translated = table->spec[fieldn].end;  // the directive's whole output
            fieldn++;
          }
        }
      }
      XSETCAR(cell, make_fixnum(translated));
    };
    for (lisp_object list = props; CONSP(list); list = XCDR(list)) {
      translate(XCAR(list));
      translate(XCDR(XCAR(list)));
    }
    add_text_properties_from_list(val, props, make_fixnum(0));
  }

  if (arg_intervals) {
    for (ptrdiff_t i = 0; i < table->nspec; i++) {
      format_spec *spec = &table->spec[i];
      if (!spec->intervals) continue;
      lisp_object arg = spec->argument;
      lisp_object len = make_fixnum(SCHARS(arg));
      lisp_object new_len = make_fixnum(spec->end - spec->start);
      lisp_object props = text_property_list(arg, make_fixnum(0), len, Qnil);
      props = extend_property_ranges(props, len, new_len);
      if (i > 1 && table->spec[i - 1].end != 0) make_composition_value_copy(props);
      add_text_properties_from_list(val, props, make_fixnum(spec->start));
    }
  }

done:
  return unbind_to(count, val);
}

DEFUN("format", Fformat, Sformat, 1, MANY, 0,
      "Return a string built from STRING, whose %-directives take OBJECTS in turn.\n"
      "The directives: %s (printed without quoting), %S (with quoting),\n"
      "%d, %o, %x, %X (integers), %c (characters), %e, %f, %g (floats), %% (a percent\n"
      "sign).  A directive may carry a field number N$, the flags - + space # 0, a\n"
      "width and a .precision; widths and string precisions count display columns.\n"
      "Text properties of the format string and of string arguments are copied.\n"
      "usage: (format STRING &rest OBJECTS)")
(ptrdiff_t nargs, lisp_object *args) { return styled_format(nargs, args, false); }

DEFUN("format-message", Fformat_message, Sformat_message, 1, MANY, 0,
      "Like `format', but the grave accents and apostrophes of STRING are first\n"
      "turned into the quotes `text-quoting-style' asks for.\n"
      "usage: (format-message STRING &rest OBJECTS)")
(ptrdiff_t nargs, lisp_object *args) { return styled_format(nargs, args, true); }

DEFUN("message", Fmessage, Smessage, 1, MANY, 0,
      "Show in the echo area the text `format-message' makes of FORMAT-STRING\n"
      "and ARGS, log it in the \"*Messages*\" buffer, and return it.\n"
      "A nil or empty FORMAT-STRING empties the echo area.\n"
      "usage: (message FORMAT-STRING &rest ARGS)")
(ptrdiff_t nargs, lisp_object *args) {
  if (NILP(args[0]) || (STRINGP(args[0]) && SBYTES(args[0]) == 0)) {
    message1(nullptr);
    return args[0];
  }
  lisp_object val = Fformat_message(nargs, args);
  message3(val);
  return val;
}

DEFUN("message-box", Fmessage_box, Smessage_box, 1, MANY, 0,
      "Display a message in a dialog box, formatted as by `format-message'.\n"
      "Nil clears the echo area.  Return the message.\n"
      "usage: (message-box FORMAT-STRING &rest ARGS)")
(ptrdiff_t nargs, lisp_object *args) {
  if (NILP(args[0])) {
    message1(nullptr);
    return Qnil;
  }
  lisp_object val = Fformat_message(nargs, args);
  lisp_object contents = list2(val, Fcons(build_string("OK"), Qt));
  call(Qx_popup_dialog, Qt, contents, Qt);
  return val;
}

DEFUN("message-or-box", Fmessage_or_box, Smessage_or_box, 1, MANY, 0,
      "Display a message in a dialog box after a mouse command when dialogs are\n"
      "used (`use-dialog-box'), else in the echo area, formatted as by `format-message'.\n"
      "usage: (message-or-box FORMAT-STRING &rest ARGS)")
(ptrdiff_t nargs, lisp_object *args) {
  // A dialog needs a window-system frame to pop up on.
  bool dialogs = FRAMEP(selected_frame) && FRAME_WINDOW_P(XFRAME(selected_frame));
  if (use_dialog_box && dialogs && (NILP(Vlast_nonmenu_event) || CONSP(Vlast_nonmenu_event)))
    return Fmessage_box(nargs, args);
  return Fmessage(nargs, args);
}

// The labeled restrictions of each buffer, kept from the collector here.
lisp_object labeled_restrictions;

void syms_of_editfns() {
  staticpro(&labeled_restrictions);
  labeled_restrictions = Qnil;
  DEFSYM(Qchar_or_string_p, "char-or-string-p");
  DEFSYM(Qinteger_or_marker_p, "integer-or-marker-p");
  DEFSYM(Qpropertize, "propertize");
  DEFSYM(Qmark_inactive, "mark-inactive");
  define_error(Qmark_inactive, "The mark is not active now", Qerror);
  DEFSYM(Qfield, "field");
  DEFSYM(Qboundary, "boundary");
  DEFSYM(Qbuffer_access_fontify_functions, "buffer-access-fontify-functions");
  DEFVAR_LISP("buffer-access-fontify-functions", Vbuffer_access_fontify_functions,
              "Functions called with (START END) before text START..END is taken out of a buffer\n"
              "with its properties, so that they can fontify it first.");
  Vbuffer_access_fontify_functions = Qnil;
  DEFVAR_LISP("buffer-access-fontified-property", Vbuffer_access_fontified_property,
              "When non-nil, a property whose non-nil value on every character of a range\n"
              "means that `buffer-access-fontify-functions' need not run for it.");
  Vbuffer_access_fontified_property = Qnil;
  DEFVAR_LISP("inhibit-field-text-motion", Vinhibit_field_text_motion,
              "When non-nil, fields do not stop the text motion commands, and\n"
              "`constrain-to-field' leaves positions alone.");
  Vinhibit_field_text_motion = Qnil;
  staticpro(&cached_system_name);
  DEFVAR_LISP("system-name", Vsystem_name, "This machine's host name.");
  Vsystem_name = cached_system_name = Qnil;
  DEFVAR_LISP("user-full-name", Vuser_full_name, "The user's real name.");
  DEFVAR_LISP("user-login-name", Vuser_login_name, "The login name of the user; the environment is consulted first.");
  DEFVAR_LISP("user-real-login-name", Vuser_real_login_name, "The login name that belongs to the real user id.");
  DEFVAR_LISP("operating-system-release", Voperating_system_release,
              "The release string of the kernel this program runs on.");
  Vuser_full_name = Vuser_login_name = Vuser_real_login_name = Voperating_system_release = Qnil;
  DEFVAR_BOOL("binary-as-unsigned", binary_as_unsigned,
              "When non-nil, `format' prints integers for %x and %o as unsigned: a\n"
              "negative fixnum comes out as its two's-complement bits, not with a minus\n"
              "sign.");
  binary_as_unsigned = false;
  // Lisp code must not be able to name the outermost restriction's label.
  DEFSYM(Qoutermost_restriction, "outermost-restriction");
  Funintern(Qoutermost_restriction, Qnil);
}
