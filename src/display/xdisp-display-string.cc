// Text replaced by a `display' property and its place in the buffer: where
// the bidi iterator meets the next replaced stretch and where it ends, and
// the buffer position at which a given display string is shown.
#include <cstdint>

#include "bidi.h"
#include "buffer.h"
#include "data.h"
#include "fns.h"
#include "globals.h"
#include "intervals.h"
#include "iterator.h"
#include "window.h"

// How far ahead the bidi iterator looks for replaced text, and how far
// around a position display strings are searched for.
constexpr int64_t display_string_scan_limit = 250;
constexpr int64_t display_string_search_distance = 1000;

// The text is a string when the descriptor names one, else the buffer.
static bool described_string_p(const bidi_string_source *s) { return !NILP(s->lisp_string) || s->byte_string; }

int64_t compute_display_string_pos(const bidi_string_source *s, int64_t pos, window *w, bool frame_p, int *kind) {
  bool string_p = described_string_p(s);
  int64_t begin = string_p ? 0 : BEGV, end = string_p ? s->length : ZV;
  lisp_object object = !NILP(s->lisp_string) ? s->lisp_string : w ? make_lisp_window(w) : Qnil;
  lisp_object scan_object = s->lisp_string;
  int64_t limit = pos + display_string_scan_limit < end ? pos + display_string_scan_limit : end;
  *kind = 1;
  if (pos >= end || s->from_display_string || (s->byte_string && NILP(s->lisp_string))) {
    *kind = 0;
    return end;
  }
  int64_t bufpos = string_p ? s->buffer_position : pos;
  lisp_object prop = Fget_char_property(make_fixnum(pos), Qdisplay, object);
  if (!NILP(prop) && (pos <= begin || !EQ(prop, Fget_char_property(make_fixnum(pos - 1), Qdisplay, object)))) {
    text_pos where{pos, string_p ? string_char_to_byte(s->lisp_string, pos) : CHAR_TO_BYTE(pos)};
    int rv = handle_display_spec(nullptr, prop, object, Qnil, &where, bufpos, frame_p);
    if (rv != 0) {
      if (rv == 2) *kind = 2;
      return pos;
    }
  }
  lisp_object lim = make_fixnum(limit);
  while (true) {
    pos = XFIXNUM(Fnext_single_char_property_change(make_fixnum(pos), Qdisplay, scan_object, lim));
    if (pos >= limit) {
      *kind = 0;
      return pos;
    }
    text_pos where{pos, 0};
    if (string_p) {
      where.bytepos = string_char_to_byte(s->lisp_string, pos);
    } else {
      where.bytepos = CHAR_TO_BYTE(pos);
      bufpos = pos;
    }
    prop = Fget_char_property(make_fixnum(pos), Qdisplay, object);
    if (NILP(prop)) continue;
    int rv = handle_display_spec(nullptr, prop, object, Qnil, &where, bufpos, frame_p);
    if (rv != 0) {
      if (rv == 2) *kind = 2;
      return pos;
    }
  }
}

int64_t compute_display_string_end(int64_t pos, const bidi_string_source *s) {
  lisp_object object = s->lisp_string;
  int64_t end = described_string_p(s) ? s->length : ZV;
  if (pos >= end || (s->byte_string && NILP(s->lisp_string))) return end;
  // Fontification may have removed the property since it was found.
  if (NILP(Fget_char_property(make_fixnum(pos), Qdisplay, object))) return -1;
  return XFIXNUM(Fnext_single_char_property_change(make_fixnum(pos), Qdisplay, object, Qnil));
}

// --- Display strings in the buffer ---------------------------------------------------------

bool single_display_spec_string_p(lisp_object spec, lisp_object string) {
  if (EQ(spec, string)) return true;
  if (CONSP(spec) && EQ(XCAR(spec), Qwhen)) {
    // Only strings that were shown are looked for: the condition held.
    spec = XCDR(spec);
    if (!CONSP(spec)) return false;
    spec = XCDR(spec);
  }
  if (CONSP(spec) && EQ(XCAR(spec), Qmargin)) {
    if (!CONSP(XCDR(spec)) || !CONSP(XCDR(XCDR(spec)))) return false;
    spec = XCDR(XCDR(spec));
  }
  return EQ(spec, string) || (CONSP(spec) && EQ(XCAR(spec), string));
}

bool display_prop_string_p(lisp_object prop, lisp_object string) {
  if (CONSP(prop) && !EQ(XCAR(prop), Qwhen) && !(CONSP(XCAR(prop)) && EQ(XCAR(XCAR(prop)), Qmargin))) {
    for (; CONSP(prop); prop = XCDR(prop))
      if (single_display_spec_string_p(XCAR(prop), string)) return true;
    return false;
  }
  if (VECTORP(prop)) {
    for (ptrdiff_t i = 0; i < ASIZE(prop); i++)
      if (single_display_spec_string_p(AREF(prop, i), string)) return true;
    return false;
  }
  return single_display_spec_string_p(prop, string);
}

int64_t string_buffer_position_lim(lisp_object string, int64_t from, int64_t to, bool backward) {
  int64_t pos = from > BEGV ? from : BEGV;
  int64_t limit = backward ? (to > BEGV ? to : BEGV) : (to < ZV ? to : ZV);
  lisp_object lim = make_fixnum(limit);
  while (pos != limit) {
    lisp_object prop = Fget_char_property(make_fixnum(pos), Qdisplay, Qnil);
    if (!NILP(prop) && display_prop_string_p(prop, string)) return pos;
    lisp_object next = backward ? Fprevious_single_char_property_change(make_fixnum(pos), Qdisplay, Qnil, lim)
                                : Fnext_single_char_property_change(make_fixnum(pos), Qdisplay, Qnil, lim);
    pos = XFIXNUM(next);
  }
  return 0;
}

int64_t string_buffer_position(lisp_object string, int64_t around) {
  int64_t found = string_buffer_position_lim(string, around, around + display_string_search_distance, false);
  return found ? found
               : string_buffer_position_lim(string, around, around - display_string_search_distance, true);
}
