// The text-property primitives: reading properties at a position, scanning
// for changes, searching a range, and adding, setting and removing properties
// over a range, with the native routines that list and re-apply a range's
// properties.  Strings only until buffer text exists.

#include <utility>

#include "alloc.h"
#include "eval.h"
#include "intervals.h"

// --- Arguments -----------------------------------------------------------------------

// Buffers join here when their text record exists.
static void check_text_object(lisp_object object) {
  if (!STRINGP(object)) wrong_type_argument(Qbuffer_or_string_p, object);
}

// A position argument: a fixnum, a marker's position, or a bignum clamped to
// the fixnum range.
static ptrdiff_t position_value(lisp_object pos) {
  // A fixnum is returned as it stands, even when negative or past the end of the text;
  // validate_interval_range does the range check, and limit_value lets a LIMIT outside the text
  // through.
  if (FIXNUMP(pos)) return XFIXNUM(pos);
  if (MARKERP(pos)) {
    if (!XMARKER(pos)->buf) error("Marker does not point anywhere");
    return XMARKER(pos)->charpos;
  }
  // A bignum lies outside the fixnum range by definition, so its sign alone decides which end it
  // is clamped to.
  if (BIGNUMP(pos)) return mpz_sgn(XBIGNUM(pos)->value) < 0 ? MOST_NEGATIVE_FIXNUM : MOST_POSITIVE_FIXNUM;
  wrong_type_argument(Qinteger_or_marker_p, pos);
}

// Valid positions run from 0 to the character count inclusive: in a string of 3 characters,
// position 3 is valid although no character stands there.
static ptrdiff_t text_start(lisp_object) { return 0; }
static ptrdiff_t text_end(lisp_object object) { return SCHARS(object); }

// Turns *BEGIN and *END into fixnums in ascending order and returns the interval holding the lower
// one. Null means there is nothing to work on: an empty range, an empty text, or a text without
// intervals when FORCE is false. The fixnums are stored before any of these returns, so callers
// may apply XFIXNUM to both even after a null. Passing the same pointer twice asks about a single
// position instead of a range.
interval *validate_interval_range(lisp_object object, lisp_object *begin, lisp_object *end, bool force) {
  check_text_object(object);
  // Kept because the error below must report the arguments as the caller gave them, before markers
  // are resolved and the ends swapped.
  lisp_object begin_given = *begin, end_given = *end;
  // Both are read before either is stored, so a bad END signals while the caller's variables are
  // still unchanged.
  ptrdiff_t b = position_value(*begin), e = position_value(*end);
  *begin = make_fixnum(b);
  *end = make_fixnum(e);
  // The pointers are compared, not the values. Two variables both holding 5 return null here even
  // for a string of 3 characters, while one variable passed twice goes on to the range check and
  // signals.
  if (begin != end && b == e) return nullptr;  // an empty range is never out of range
  // Reversed ends are accepted: 8 and 3 become 3 and 8, and since the caller's variables are
  // swapped too, later code may rely on START <= END.
  if (e < b) {
    std::swap(b, e);
    std::swap(*begin, *end);
  }
  if (!(text_start(object) <= b && e <= text_end(object))) args_out_of_range(begin_given, end_given);
  // In an empty text only position 0 passes the check above, and there is no character for an
  // interval to cover, so FORCE has no effect here.
  if (text_end(object) == text_start(object)) return nullptr;
  interval *root = object_intervals(object);
  // Callers that will store properties pass FORCE to get a root interval to put them on; readers
  // and removers do not, so asking about a plain string leaves it without intervals.
  if (!root) return force ? create_root_interval(object) : nullptr;
  // B may equal the end of the text for a single position, so a caller that wants the character at
  // B must still compare with INTERVAL_END, as text-properties-at does.
  return find_interval(root, b);
}

// PROPERTIES as a plist: nil stays nil, a non-list X stands for (X nil).
static lisp_object validate_plist(lisp_object list) {
  if (NILP(list)) return Qnil;
  // The caller gets a fresh two-element list, so adding the bare symbol `foo' means adding `foo'
  // with the value nil.
  if (!CONSP(list)) return list2(list, Qnil);
  // Each round consumes two conses, one here and one in the loop step. For (a 1 b) the first round
  // ends at (b); the second finds nil where the value of b should be and signals.
  for (lisp_object tail = list; CONSP(tail); tail = XCDR(tail)) {
    tail = XCDR(tail);
    if (!CONSP(tail)) error("Odd length text property list");
    maybe_quit();  // a circular list can be quit
  }
  return list;
}

// Plist walks by pairs that never signal (node plists can be edited by Lisp).
static lisp_object pair_value(lisp_object tail) { return CAR_SAFE(XCDR(tail)); }
// The tail must be a cons. A last key without a value gives nil, so the loops below simply end
// there.
static lisp_object next_pair(lisp_object tail) { return CDR_SAFE(XCDR(tail)); }

// The tail of PLIST whose first pair has the key PROP, or nil.
static lisp_object find_pair(lisp_object plist, lisp_object prop) {
  // The tail is returned rather than the value, so that a property present with the value nil
  // differs from an absent one, and so that add_properties can store into the pair it finds.
  for (; CONSP(plist); plist = next_pair(plist))
    if (EQ(XCAR(plist), prop)) return plist;
  return Qnil;
}

// --- Node predicates and edits ----------------------------------------------------------

// Every pair of PLIST is in I with an eq value.
static bool interval_has_all_properties(lisp_object plist, const interval *i) {
  for (lisp_object tail = plist; CONSP(tail); tail = next_pair(tail)) {
    lisp_object found = find_pair(i->plist, XCAR(tail));
    // An absent key counts as a difference even when PLIST gives it the value nil, so adding (face
    // nil) to an interval without `face' is a real change.
    if (NILP(found) || !EQ(pair_value(found), pair_value(tail))) return false;
  }
  return true;
}

// Some key of NAMES is in I; NAMES is walked by pairs when BY_PAIRS, else element by element.
static bool interval_has_some_properties(lisp_object names, bool by_pairs, const interval *i) {
  // Values play no part: a name whose property is present with the value nil still counts as
  // found, and there is then something to remove.
  for (lisp_object tail = names; CONSP(tail); tail = by_pairs ? next_pair(tail) : XCDR(tail))
    if (!NILP(find_pair(i->plist, XCAR(tail)))) return true;
  return false;
}

// How an added value meets a different one already stored under the same key; for a key the
// interval lacks, the three modes act alike.
enum property_set_type { TEXT_PROPERTY_REPLACE, TEXT_PROPERTY_PREPEND, TEXT_PROPERTY_APPEND };

// A leading colon is not enough: the symbol must also be interned in the initial obarray, so an
// uninterned symbol named ":weight" is no keyword.
static bool keyword_p(lisp_object x) {
  return SYMBOLP(x) && SSDATA(SYMBOL_NAME(x))[0] == ':' &&
         sym_interned(XSYMBOL(x)) == SYMBOL_INTERNED_IN_INITIAL_OBARRAY;
}

// OLD combined with VALUE for prepend/append: a list (but not an anonymous
// face, which starts with a keyword) is extended without being modified.
static lisp_object combine_values(lisp_object prop, lisp_object old, lisp_object value, property_set_type mode) {
  // For `face', prepending italic to (bold) gives (italic bold), but prepending it to (:weight
  // bold) gives (italic (:weight bold)), because that list is one face and must stay a single
  // element.
  bool list = CONSP(old) && !(EQ(prop, Qface) && keyword_p(XCAR(old)));
  // The new cons has OLD as its tail, so nothing is copied, and other holders of OLD still see it
  // unchanged.
  if (mode == TEXT_PROPERTY_PREPEND) return list ? Fcons(value, old) : list2(value, old);
  if (!list) return list2(old, value);
  // Appending has to change the last cell, and OLD may also be the value in other intervals or be
  // held by Lisp, so the change is made on a copy: (bold) plus italic gives (bold italic).
  lisp_object copy = copy_plist(old), last = copy;
  while (CONSP(XCDR(last))) last = XCDR(last);
  XSETCDR(last, list1(value));
  return copy;
}

// Puts the pairs of PLIST on I; true when I changed.
static bool add_properties(lisp_object plist, interval *i, property_set_type mode) {
  // Goes through PLIST pair by pair, changing only keys that are missing or hold a value that is
  // not eq; an eq value is left alone in every mode, so prepending a face equal to the sole stored
  // symbol does not double it.
  bool changed = false;
  for (lisp_object tail = plist; CONSP(tail); tail = next_pair(tail)) {
    lisp_object prop = XCAR(tail), value = pair_value(tail);
    lisp_object found = find_pair(i->plist, prop);
    if (NILP(found)) {
      // New keys go on the front of the interval's list, so several missing keys end up in the
      // reverse of their order in PLIST.
      i->plist = Fcons(prop, Fcons(value, i->plist));
      changed = true;
    } else if (CONSP(XCDR(found)) && !EQ(XCAR(XCDR(found)), value)) {
      // The value is overwritten inside the interval's own list. An interval sharing these cells
      // with another would change both, which is why set_properties stores a copy.
      lisp_object cell = XCDR(found);
      XSETCAR(cell, mode == TEXT_PROPERTY_REPLACE ? value : combine_values(prop, XCAR(cell), value, mode));
      changed = true;
    }
  }
  return changed;
}

// Drops every pair of I whose key is in NAMES (by pairs or elements); true when
// I changed.  Later pairs are spliced out of I's own list in place.
static bool remove_properties(lisp_object names, bool by_pairs, interval *i) {
  bool changed = false;
  // A working head that may move past dropped pairs. Removing a from (a 1 b 2 a 3) first moves it
  // to (b 2 a 3), then the splice below leaves (b 2).
  lisp_object plist = i->plist;
  for (lisp_object tail = names; CONSP(tail); tail = by_pairs ? next_pair(tail) : XCDR(tail)) {
    lisp_object name = XCAR(tail);
    // Pairs at the front have no earlier cell to be spliced from, so they go by moving the head;
    // the loop also handles a name repeated there.
    while (CONSP(plist) && EQ(XCAR(plist), name)) {
      plist = next_pair(plist);
      changed = true;
    }
    // PAIR is the last pair known to stay, and REST the one being tested.
    for (lisp_object pair = plist; CONSP(pair) && CONSP(XCDR(pair));) {
      lisp_object rest = XCDR(XCDR(pair));
      if (CONSP(rest) && EQ(XCAR(rest), name)) {
        // The value cell of PAIR is linked past REST. PAIR does not advance, so the pair now
        // following it is tested too and adjacent duplicates are all dropped.
        XSETCDR(XCDR(pair), next_pair(rest));
        changed = true;
      } else {
        pair = rest;
      }
    }
  }
  // Splices are already in the interval's list; only a moved head has to be stored back.
  if (changed) i->plist = plist;
  return changed;
}

// The copy gives each interval its own cells: set_text_properties_1 hands the same PROPERTIES to
// several intervals, and add_properties and remove_properties later edit such lists in place.
static void set_properties(lisp_object properties, interval *i) { i->plist = copy_plist(properties); }

// --- Range edits --------------------------------------------------------------------------

// One range operation: adding pairs (with a mode) or removing names.
struct range_edit {
  // The two removals differ only in how PROPS is walked: as a plist whose values are ignored, or
  // as a plain list of names. MODE is read for ADD alone.
  enum { ADD, REMOVE_PAIRS, REMOVE_NAMES } kind;
  lisp_object props;
  property_set_type mode;
};

// Tells whether applying EDIT would change I. edit_range relies on this for its return value and
// to avoid splitting intervals that already match.
static bool edit_needed(const range_edit &edit, const interval *i) {
  if (edit.kind == range_edit::ADD) return !interval_has_all_properties(edit.props, i);
  return interval_has_some_properties(edit.props, edit.kind == range_edit::REMOVE_PAIRS, i);
}

// The helpers' own report of a change is dropped, since edit_range has already learned from
// edit_needed that something will change.
static void edit_apply(const range_edit &edit, interval *i) {
  if (edit.kind == range_edit::ADD)
    add_properties(edit.props, i, edit.mode);
  else
    remove_properties(edit.props, edit.kind == range_edit::REMOVE_PAIRS, i);
}

// Applies EDIT over START..END of OBJECT: nodes that already match are skipped
// (nothing changes and nil is returned when all do), the ends are split off so
// that only the range changes; t otherwise.
static lisp_object edit_range(lisp_object start, lisp_object end, lisp_object object, const range_edit &edit,
                              bool force) {
  // LEN below is the number of characters of the range still to be handled, and S is used only for
  // the first interval, which may begin before the range.
  interval *i = validate_interval_range(object, &start, &end, force);
  if (!i) return Qnil;
  ptrdiff_t s = XFIXNUM(start), len = XFIXNUM(end) - s;
  if (!edit_needed(edit, i)) {
    // Only the part of the first interval after S counts. With intervals 0..5 and 5..10 and the
    // range 3..8, GOT is 5 - 3 = 2, LEN drops from 5 to 3, and the search goes on at 5.
    for (ptrdiff_t got = INTERVAL_LENGTH(i) - (s - i->position);; got = INTERVAL_LENGTH(i)) {
      if (got >= len) return Qnil;
      len -= got;
      // END was checked against the text, so while characters of the range remain there is a next
      // interval.
      i = next_interval(i);
      // An interval reached this way begins inside the range, so no split is needed at its front.
      if (edit_needed(edit, i)) break;
    }
  } else if (i->position != s) {
    interval *unchanged = i;
    i = split_interval_right(unchanged, s - unchanged->position);
    copy_properties(unchanged, i);
  }
  for (;;) {
    if (INTERVAL_LENGTH(i) >= len) {
      // The last interval is tested before it is split, so one that already matches is not cut in
      // two for nothing.
      if (edit_needed(edit, i)) {
        // The interval reaches past END: for 3..10 with LEN 4, the left piece 3..7 is split off
        // and edited while 7..10 keeps its properties.
        if (INTERVAL_LENGTH(i) > len) {
          interval *rest = i;
          i = split_interval_left(rest, len);
          copy_properties(rest, i);
        }
        edit_apply(edit, i);
      }
      return Qt;
    }
    len -= INTERVAL_LENGTH(i);
    // An interval wholly inside the range needs no test first, because applying the edit to one
    // that already matches changes nothing.
    edit_apply(edit, i);
    i = next_interval(i);
  }
}

static lisp_object add_text_properties_1(lisp_object start, lisp_object end, lisp_object properties,
                                         lisp_object object, property_set_type mode) {
  // Checked before the range, so a malformed list signals before any text is touched, and nil
  // properties return nil without looking at START, END or OBJECT.
  properties = validate_plist(properties);
  if (NILP(properties)) return Qnil;
  return edit_range(start, end, object, {range_edit::ADD, properties, mode}, true);
}

// --- Reading ---------------------------------------------------------------------------------

DEFUN("text-properties-at", Ftext_properties_at, Stext_properties_at, 1, 2, 0,
      "Return the list of properties of the character at POSITION in OBJECT.\n"
      "If the optional second argument OBJECT is a buffer (or nil, which means\n"
      "the current buffer), POSITION is a buffer position (integer or marker).\n"
      "If OBJECT is a string, POSITION is a 0-based index into it.\n"
      "If POSITION is at the end of OBJECT, the value is nil.")
(lisp_object position, lisp_object object) {
  // The same variable is passed twice to ask for a single position, which keeps the empty-range
  // shortcut from returning null.
  interval *i = validate_interval_range(object, &position, &position, false);
  if (!i || XFIXNUM(position) >= INTERVAL_END(i)) return Qnil;
  // This is the interval's own list, not a copy, so later edits made in place can show through in
  // it.
  return i->plist;
}

DEFUN("get-text-property", Fget_text_property, Sget_text_property, 2, 3, 0,
      "Return the value of POSITION's property PROP, in OBJECT.\n"
      "OBJECT should be a buffer or a string; if omitted or nil, it defaults\n"
      "to the current buffer.\n"
      "If POSITION is at the end of OBJECT, the value is nil.")
(lisp_object position, lisp_object prop, lisp_object object) {
  // The lookup goes through textget, as in the scans and range searches, so all of them agree on
  // what value a position has.
  return textget(Ftext_properties_at(position, object), prop);
}

// --- Scanning ------------------------------------------------------------------------------------

// LIMIT as a fixnum position, nil (and t when T_ALLOWED) left alone.
static lisp_object limit_value(lisp_object limit, bool t_allowed) {
  // Converting LIMIT at the start means a marker comes back as a plain position when the limit is
  // what gets returned. Where t is not allowed, it reaches position_value and signals.
  if (NILP(limit) || (t_allowed && EQ(limit, Qt))) return limit;
  return make_fixnum(position_value(limit));
}

// Whether NEXT carries what I carries: the whole plist, or PROP's value when
// PROP_GIVEN.
static bool same_properties(interval *i, interval *next, lisp_object prop, bool prop_given) {
  // PROP_GIVEN is a separate flag because nil could itself be the property name asked about.
  return prop_given ? EQ(textget(i->plist, prop), textget(next->plist, prop)) : intervals_equal(i, next);
}

// Walks forward from the interval holding POSITION to the first one that differs from it, and
// returns that one's start, or LIMIT when LIMIT comes first or nothing differs. A LIMIT at or
// before POSITION is returned as it is.
static lisp_object scan_forward(lisp_object position, lisp_object prop, bool prop_given, lisp_object object,
                                lisp_object limit) {
  limit = limit_value(limit, !prop_given);
  interval *i = validate_interval_range(object, &position, &position, false);
  // With LIMIT t the next interval's start is returned without comparing properties, and the end
  // of the text, not nil, when there is no next interval.
  if (EQ(limit, Qt)) {
    interval *next = i ? next_interval(i) : nullptr;
    return make_fixnum(next ? next->position : text_end(object));
  }
  // Without intervals the properties are constant throughout, so the answer is LIMIT, which is nil
  // when none was given.
  if (!i) return limit;
  // Each candidate is compared with the starting interval I, not with its neighbour. If 0..3 and
  // 3..6 have the same `face' and 6..9 another, a search for `face' from 1 passes 3 and gives 6;
  // with LIMIT 5 it gives 5.
  interval *next = next_interval(i);
  while (next && same_properties(i, next, prop, prop_given) && (NILP(limit) || next->position < XFIXNUM(limit)))
    next = next_interval(next);
  if (!next || next->position >= (FIXNUMP(limit) ? XFIXNUM(limit) : text_end(object))) return limit;
  return make_fixnum(next->position);
}

// The mirror image of scan_forward, except that t is no valid LIMIT. It starts from the character
// before POSITION, and the change it reports is the end of the first earlier interval that
// differs.
static lisp_object scan_backward(lisp_object position, lisp_object prop, bool prop_given, lisp_object object,
                                 lisp_object limit) {
  limit = limit_value(limit, false);
  interval *i = validate_interval_range(object, &position, &position, false);
  if (!i) return limit;
  if (i->position == XFIXNUM(position)) i = previous_interval(i);  // the character before POSITION
  // POSITION was the start of the text, so there is no character before it.
  if (!i) return limit;
  // With intervals 0..3, 3..6 and 6..9 that all differ, a scan from 8 starts in 6..9 and gives 6,
  // while a scan from 6 starts in 3..6 and gives 3.
  interval *previous = previous_interval(i);
  while (previous && same_properties(i, previous, prop, prop_given) &&
         (NILP(limit) || INTERVAL_END(previous) > XFIXNUM(limit)))
    previous = previous_interval(previous);
  // A change exactly at LIMIT gives LIMIT as well, so the two cases need no telling apart.
  if (!previous || INTERVAL_END(previous) <= (FIXNUMP(limit) ? XFIXNUM(limit) : text_start(object)))
    return limit;
  return make_fixnum(INTERVAL_END(previous));
}

DEFUN("next-property-change", Fnext_property_change, Snext_property_change, 1, 3, 0,
      "Return the position of next property change.\n"
      "Scans characters forward from POSITION in OBJECT till it finds\n"
      "a change in some text property, then returns the position of the change.\n"
      "If the optional second argument OBJECT is a buffer (or nil, which means\n"
      "the current buffer), POSITION is a buffer position (integer or marker).\n"
      "If OBJECT is a string, POSITION is a 0-based index into it.\n"
      "Return nil if LIMIT is nil or omitted, and the property is constant all\n"
      "the way to the end of OBJECT.\n"
      "If the value is non-nil, it is a position greater than POSITION, never equal.\n\n"
      "If the optional third argument LIMIT is non-nil, don't search\n"
      "past position LIMIT; return LIMIT if nothing is found before LIMIT.\n"
      "If LIMIT is t, return the start of the next interval.")
(lisp_object position, lisp_object object, lisp_object limit) {
  // The nil property is only a filler: with the flag false, whole property lists are compared and
  // LIMIT may be t.
  return scan_forward(position, Qnil, false, object, limit);
}

DEFUN("next-single-property-change", Fnext_single_property_change, Snext_single_property_change, 2, 4, 0,
      "Return the position of next property change for a specific property.\n"
      "Scans characters forward from POSITION till it finds\n"
      "a change in the PROP property, then returns the position of the change.\n"
      "If the optional third argument OBJECT is a buffer (or nil, which means\n"
      "the current buffer), POSITION is a buffer position (integer or marker).\n"
      "If OBJECT is a string, POSITION is a 0-based index into it.\n"
      "The property values are compared with `eq'.\n"
      "Return nil if LIMIT is nil or omitted, and the property is constant all\n"
      "the way to the end of OBJECT.\n"
      "If the value is non-nil, it is a position greater than POSITION, never equal.\n\n"
      "If the optional fourth argument LIMIT is non-nil, don't search\n"
      "past position LIMIT; return LIMIT if nothing is found before LIMIT.")
(lisp_object position, lisp_object prop, lisp_object object, lisp_object limit) {
  return scan_forward(position, prop, true, object, limit);
}

DEFUN("previous-property-change", Fprevious_property_change, Sprevious_property_change, 1, 3, 0,
      "Return the position of previous property change.\n"
      "Scans characters backwards from POSITION in OBJECT till it finds\n"
      "a change in some text property, then returns the position of the change.\n"
      "If the optional second argument OBJECT is a buffer (or nil, which means\n"
      "the current buffer), POSITION is a buffer position (integer or marker).\n"
      "If OBJECT is a string, POSITION is a 0-based index into it.\n"
      "Return nil if LIMIT is nil or omitted, and the property is constant all\n"
      "the way to the start of OBJECT.\n"
      "If the value is non-nil, it is a position less than POSITION, never equal.\n\n"
      "If the optional third argument LIMIT is non-nil, don't search\n"
      "back past position LIMIT; return LIMIT if nothing is found until LIMIT.")
(lisp_object position, lisp_object object, lisp_object limit) {
  return scan_backward(position, Qnil, false, object, limit);
}

DEFUN("previous-single-property-change", Fprevious_single_property_change, Sprevious_single_property_change,
      2, 4, 0,
      "Return the position of previous property change for a specific property.\n"
      "Scans characters backward from POSITION till it finds\n"
      "a change in the PROP property, then returns the position of the change.\n"
      "If the optional third argument OBJECT is a buffer (or nil, which means\n"
      "the current buffer), POSITION is a buffer position (integer or marker).\n"
      "If OBJECT is a string, POSITION is a 0-based index into it.\n"
      "The property values are compared with `eq'.\n"
      "Return nil if LIMIT is nil or omitted, and the property is constant all\n"
      "the way to the start of OBJECT.\n"
      "If the value is non-nil, it is a position less than POSITION, never equal.\n\n"
      "If the optional fourth argument LIMIT is non-nil, don't search\n"
      "back past position LIMIT; return LIMIT if nothing is found until LIMIT.")
(lisp_object position, lisp_object prop, lisp_object object, lisp_object limit) {
  return scan_backward(position, prop, true, object, limit);
}

// --- Searching a range ----------------------------------------------------------------------------

// The first position of START..END whose PROPERTY is (WANT_EQ) or is not eq VALUE.
static lisp_object search_range(lisp_object start, lisp_object end, lisp_object property, lisp_object value,
                                lisp_object object, bool want_eq) {
  // A null result covers an empty range as well as text without intervals; both are handled next.
  interval *i = validate_interval_range(object, &start, &end, false);
  if (!i) {  // text without properties has every property nil
    bool match = want_eq ? NILP(value) : !NILP(value);
    // START and END are fixnums by now even if markers were given, so EQ compares positions. An
    // empty range holds no character and gives nil whatever VALUE is.
    return match && !EQ(start, end) ? start : Qnil;
  }
  // The first interval may begin before START, in which case START is the answer. With intervals
  // 0..4 and 4..9 and the range 2..8, a match in the first gives 2 and a match in the second gives
  // 4.
  for (ptrdiff_t e = XFIXNUM(end); i && i->position < e; i = next_interval(i))
    if (EQ(textget(i->plist, property), value) == want_eq)
      return i->position > XFIXNUM(start) ? make_fixnum(i->position) : start;
  return Qnil;
}

DEFUN("text-property-any", Ftext_property_any, Stext_property_any, 4, 5, 0,
      "Check text from START to END for property PROPERTY equaling VALUE.\n"
      "If so, return the position of the first character whose property PROPERTY\n"
      "is `eq' to VALUE.  Otherwise return nil.\n"
      "If the optional fifth argument OBJECT is a buffer (or nil, which means\n"
      "the current buffer), START and END are buffer positions (integers or\n"
      "markers).  If OBJECT is a string, START and END are 0-based indices into it.")
(lisp_object start, lisp_object end, lisp_object property, lisp_object value, lisp_object object) {
  return search_range(start, end, property, value, object, true);
}

DEFUN("text-property-not-all", Ftext_property_not_all, Stext_property_not_all, 4, 5, 0,
      "Check text from START to END for property PROPERTY not equaling VALUE.\n"
      "If so, return the position of the first character whose property PROPERTY\n"
      "is not `eq' to VALUE.  Otherwise, return nil.\n"
      "If the optional fifth argument OBJECT is a buffer (or nil, which means\n"
      "the current buffer), START and END are buffer positions (integers or\n"
      "markers).  If OBJECT is a string, START and END are 0-based indices into it.")
(lisp_object start, lisp_object end, lisp_object property, lisp_object value, lisp_object object) {
  return search_range(start, end, property, value, object, false);
}

// --- Changing ------------------------------------------------------------------------------------

DEFUN("add-text-properties", Fadd_text_properties, Sadd_text_properties, 3, 4, 0,
      "Add properties to the text from START to END.\n"
      "The third argument PROPERTIES is a property list\n"
      "specifying the property values to add.  If the optional fourth argument\n"
      "OBJECT is a buffer (or nil, which means the current buffer),\n"
      "START and END are buffer positions (integers or markers).\n"
      "If OBJECT is a string, START and END are 0-based indices into it.\n"
      "Return t if any property value actually changed, nil otherwise.")
(lisp_object start, lisp_object end, lisp_object properties, lisp_object object) {
  return add_text_properties_1(start, end, properties, object, TEXT_PROPERTY_REPLACE);
}

DEFUN("put-text-property", Fput_text_property, Sput_text_property, 4, 5, 0,
      "Set one property of the text from START to END.\n"
      "The third and fourth arguments PROPERTY and VALUE\n"
      "specify the property to add.\n"
      "If the optional fifth argument OBJECT is a buffer (or nil, which means\n"
      "the current buffer), START and END are buffer positions (integers or\n"
      "markers).  If OBJECT is a string, START and END are 0-based indices into it.")
(lisp_object start, lisp_object end, lisp_object property, lisp_object value, lisp_object object) {
  // The t or nil saying whether anything changed is dropped; the value here is nil either way.
  add_text_properties_1(start, end, list2(property, value), object, TEXT_PROPERTY_REPLACE);
  return Qnil;
}

DEFUN("add-face-text-property", Fadd_face_text_property, Sadd_face_text_property, 3, 5, 0,
      "Add the face property to the text from START to END.\n"
      "FACE specifies the face to add.  It should be a valid value of the\n"
      "`face' property (typically a face name or a plist of face attributes\n"
      "and values).\n\n"
      "If any text in the region already has a non-nil `face' property, those\n"
      "face(s) are retained.  This is done by setting the `face' property to\n"
      "a list of faces, with FACE as the first element (by default) and the\n"
      "pre-existing faces as the remaining elements.\n\n"
      "If optional fourth argument APPENDP is non-nil, append FACE to the end\n"
      "of the face list instead.\n\n"
      "If optional fifth argument OBJECT is a buffer (or nil, which means the\n"
      "current buffer), START and END are buffer positions (integers or\n"
      "markers).  If OBJECT is a string, START and END are 0-based indices\n"
      "into it.")
(lisp_object start, lisp_object end, lisp_object face, lisp_object appendp, lisp_object object) {
  // Text without a `face' property gets FACE itself, not a one-element list; prepending or
  // appending matters only where a different value is already present.
  add_text_properties_1(start, end, list2(Qface, face), object,
                        NILP(appendp) ? TEXT_PROPERTY_PREPEND : TEXT_PROPERTY_APPEND);
  return Qnil;
}

DEFUN("set-text-properties", Fset_text_properties, Sset_text_properties, 3, 4, 0,
      "Completely replace properties of text from START to END.\n"
      "The third argument PROPERTIES is the new property list.\n"
      "If the optional fourth argument OBJECT is a buffer (or nil, which means\n"
      "the current buffer), START and END are buffer positions (integers or\n"
      "markers).  If OBJECT is a string, START and END are 0-based indices into it.\n"
      "If PROPERTIES is nil, the effect is to remove all properties from\n"
      "the designated part of OBJECT.")
(lisp_object start, lisp_object end, lisp_object properties, lisp_object object) {
  return set_text_properties(start, end, properties, object, Qt);
}

// Replaces the whole property list over the range. It returns nil when there was nothing to do,
// else t, even if the new properties equal the old ones.
lisp_object set_text_properties(lisp_object start, lisp_object end, lisp_object properties, lisp_object object,
                                lisp_object coherent) {
  (void)coherent;  // only buffers have a change protocol
  properties = validate_plist(properties);
  // Clearing a whole string drops its interval tree at once. Only fixnums in ascending order take
  // this path; markers or swapped ends go the general way, which sets the range's list to nil but
  // keeps the tree.
  if (NILP(properties) && STRINGP(object) && FIXNUMP(start) && XFIXNUM(start) == 0 && FIXNUMP(end) &&
      XFIXNUM(end) == SCHARS(object)) {
    if (!string_intervals(object)) return Qnil;
    set_string_intervals(object, nullptr);
    return Qt;
  }
  // Tried without FORCE first, so that clearing a text that has no intervals does not create any.
  interval *i = validate_interval_range(object, &start, &end, false);
  if (!i) {
    if (NILP(properties)) return Qnil;
    // START and END are already fixnums in order, so the second call checks the same range. Null
    // now means that the range or the text is empty.
    i = validate_interval_range(object, &start, &end, true);
    if (!i) return Qnil;
  }
  set_text_properties_1(start, end, properties, object, i);
  return Qt;
}

void set_text_properties_1(lisp_object start, lisp_object end, lisp_object properties, lisp_object object,
                           interval *i) {
  (void)object;
  ptrdiff_t s = XFIXNUM(start), len = XFIXNUM(end) - s;
  if (len == 0) return;
  eassert(i && i->position <= s && s < INTERVAL_END(i));
  // The characters before the range keep the old node and its properties; the loop starts on the
  // piece that begins exactly at START.
  if (i->position != s) {
    interval *unchanged = i;
    i = split_interval_right(unchanged, s - unchanged->position);
    copy_properties(unchanged, i);
  }
  // The set nodes are merged into one as they go, so the range ends as a single run.
  interval *prev_changed = nullptr;
  // With intervals 0..4, 4..6 and 6..10 and the range 2..8, the split above leaves 2..4 to start
  // on. Then 4..6 is merged into it, 6..8 is cut off and merged too, and the result is 0..2, 2..8
  // and 8..10. Neighbours outside the range are not merged, even when their properties are equal.
  for (;;) {
    eassert(i);
    if (INTERVAL_LENGTH(i) >= len) {
      if (INTERVAL_LENGTH(i) > len) {
        interval *rest = i;
        i = split_interval_left(rest, len);
        copy_properties(rest, i);  // what the piece had, as the piece's old state
      }
      set_properties(properties, i);
      if (prev_changed) merge_interval_left(i);
      return;
    }
    len -= INTERVAL_LENGTH(i);
    set_properties(properties, i);
    prev_changed = prev_changed ? merge_interval_left(i) : i;
    i = next_interval(prev_changed);
  }
}

DEFUN("remove-text-properties", Fremove_text_properties, Sremove_text_properties, 3, 4, 0,
      "Remove some properties from text from START to END.\n"
      "The third argument PROPERTIES is a property list\n"
      "whose property names specify the properties to remove.\n"
      "(The values stored in PROPERTIES are ignored.)\n"
      "If the optional fourth argument OBJECT is a buffer (or nil, which means\n"
      "the current buffer), START and END are buffer positions (integers or\n"
      "markers).  If OBJECT is a string, START and END are 0-based indices into it.\n"
      "Return t if any property was actually removed, nil otherwise.")
(lisp_object start, lisp_object end, lisp_object properties, lisp_object object) {
  // Nothing can be removed from a text without intervals, so none are created. PROPERTIES is not
  // checked as a plist: the walk by pairs accepts an odd length and still takes the last key as a
  // name.
  return edit_range(start, end, object, {range_edit::REMOVE_PAIRS, properties, TEXT_PROPERTY_REPLACE}, false);
}

DEFUN("remove-list-of-text-properties", Fremove_list_of_text_properties, Sremove_list_of_text_properties, 3,
      4, 0,
      "Remove some properties from text from START to END.\n"
      "The third argument LIST-OF-PROPERTIES is a list of property names to remove.\n"
      "If the optional fourth argument OBJECT is a buffer (or nil, which means\n"
      "the current buffer), START and END are buffer positions (integers or\n"
      "markers).  If OBJECT is a string, START and END are 0-based indices into it.\n"
      "Return t if any property was actually removed, nil otherwise.")
(lisp_object start, lisp_object end, lisp_object list_of_properties, lisp_object object) {
  return edit_range(start, end, object, {range_edit::REMOVE_NAMES, list_of_properties, TEXT_PROPERTY_REPLACE},
                    false);
}

// --- Listing and re-applying ------------------------------------------------------------------

// PLIST narrowed to PROP: (PROP VALUE) when PLIST has PROP, else nil; PLIST itself when PROP is nil.
static lisp_object narrow_plist(lisp_object plist, lisp_object prop) {
  // The interval's own list is handed on uncopied here, whereas the narrowed form below is a new
  // list.
  if (NILP(prop)) return plist;
  lisp_object found = find_pair(plist, prop);
  // A property present with the value nil gives (PROP nil), which is non-nil, so callers still
  // record it.
  return NILP(found) ? Qnil : list2(prop, pair_value(found));
}

// Gives a list of (START END PLIST) items clipped to the range, the last run first because each is
// consed on the front. Runs with nothing to report are left out: with bold on 0..4, nothing on
// 4..9 and italic on 9..12, the range 2..10 gives items for 9..10 and 2..4.
lisp_object text_property_list(lisp_object object, lisp_object start, lisp_object end, lisp_object prop) {
  lisp_object result = Qnil;
  interval *i = validate_interval_range(object, &start, &end, false);
  if (!i) return Qnil;
  // S is START in the first round and an interval's own start afterwards, so only the first run
  // can begin in mid-interval.
  for (ptrdiff_t s = XFIXNUM(start), e = XFIXNUM(end); s < e; s = i->position) {
    ptrdiff_t run_end = INTERVAL_END(i) < e ? INTERVAL_END(i) : e;
    lisp_object plist = narrow_plist(i->plist, prop);
    if (!NILP(plist)) result = Fcons(list3(make_fixnum(s), make_fixnum(run_end), plist), result);
    i = next_interval(i);
    if (!i) break;
  }
  return result;
}

// Takes items shaped like those of text_property_list and shifts both ends by DELTA: an item for
// 2..4 with DELTA 10 is applied to 12..14. Items are taken apart without type checks, so each must
// have two fixnums and a list. The shifted range is checked as each item is added, so an error can
// leave earlier items applied.
void add_text_properties_from_list(lisp_object object, lisp_object list, lisp_object delta) {
  for (; CONSP(list); list = XCDR(list)) {
    lisp_object item = XCAR(list);
    lisp_object start = make_fixnum(XFIXNUM(XCAR(item)) + XFIXNUM(delta));
    lisp_object end = make_fixnum(XFIXNUM(XCAR(XCDR(item))) + XFIXNUM(delta));
    Fadd_text_properties(start, end, XCAR(XCDR(XCDR(item))), object);
  }
}

// Adds the properties of START..END in SRC, or just PROP, to the equally long range of DEST
// beginning at POS. Since it only adds, properties of DEST that SRC lacks there stay. With no
// intervals in SRC or an empty range, it returns nil before POS or DEST is examined.
lisp_object copy_text_properties(lisp_object start, lisp_object end, lisp_object src, lisp_object pos,
                                 lisp_object dest, lisp_object prop) {
  interval *i = validate_interval_range(src, &start, &end, false);
  if (!i) return Qnil;
  ptrdiff_t s = XFIXNUM(start), e = XFIXNUM(end), p = position_value(pos), dest_end;
  // The end in DEST must fit both ptrdiff_t and a fixnum before make_fixnum may be used on it; a
  // POS clamped from a huge bignum is caught here.
  if (ckd_add(&dest_end, p, e - s) || FIXNUM_OVERFLOW_P(dest_end)) args_out_of_range(pos, end);
  lisp_object dest_start_pos = make_fixnum(p), dest_end_pos = make_fixnum(dest_end);
  // Called only for its errors. Checking the whole destination range first means that a range that
  // does not fit signals before DEST is changed.
  validate_interval_range(dest, &dest_start_pos, &dest_end_pos, false);

  // Collect first: SRC and DEST may be the same object.
  lisp_object pieces = Qnil;
  // P moves in step with S, also across runs with nothing to copy. With SRC intervals 0..4, 4..9
  // and 9..12, the range 2..10 and POS 20, the runs land on 20..22, 22..27 and 27..28.
  while (s < e) {
    ptrdiff_t len = (INTERVAL_END(i) < e ? INTERVAL_END(i) : e) - s;
    lisp_object plist = narrow_plist(i->plist, prop);
    if (!NILP(plist)) pieces = Fcons(list3(make_fixnum(p), make_fixnum(p + len), plist), pieces);
    p += len;
    i = next_interval(i);
    if (!i) break;
    s = i->position;
  }
  bool modified = false;
  // The pieces come out last first, which does no harm as their ranges do not overlap.
  for (; CONSP(pieces); pieces = XCDR(pieces)) {
    lisp_object piece = XCAR(pieces);
    if (!NILP(Fadd_text_properties(XCAR(piece), XCAR(XCDR(piece)), XCAR(XCDR(XCDR(piece))), dest)))
      modified = true;
  }
  // The result is t if at least one piece changed DEST, and nil when DEST already had everything.
  return modified ? Qt : Qnil;
}

// The symbols are defined first because the default value built at the end uses Qsyntax_table and
// Qdisplay.
void syms_of_textprop() {
  DEFSYM(Qbuffer_or_string_p, "buffer-or-string-p");
  DEFSYM(Qinteger_or_marker_p, "integer-or-marker-p");
  DEFSYM(Qcategory, "category");
  DEFSYM(Qface, "face");
  DEFSYM(Qsyntax_table, "syntax-table");
  DEFSYM(Qdisplay, "display");

  DEFVAR_LISP("default-text-properties", Vdefault_text_properties,
              "Property-list used as default values.\n"
              "The value of a property in this list is seen as the value for every\n"
              "character that does not have its own value for that property.");
  Vdefault_text_properties = Qnil;

  DEFVAR_LISP("char-property-alias-alist", Vchar_property_alias_alist,
              "Alist of alternative properties for properties without a value.\n"
              "Each element should look like (PROPERTY ALTERNATIVE1 ALTERNATIVE2...).\n"
              "If a piece of text has no direct value for a particular property, then\n"
              "this alist is consulted.  If that property appears in the alist, then\n"
              "the first non-nil value from the associated alternative properties is\n"
              "returned.");
  Vchar_property_alias_alist = Qnil;

  DEFVAR_LISP("inhibit-point-motion-hooks", Vinhibit_point_motion_hooks,
              "If nil, don't run `point-left' and `point-entered' text properties.\n"
              "This also inhibits the use of the `intangible' text property.");
  Vinhibit_point_motion_hooks = Qt;

  DEFVAR_LISP("text-property-default-nonsticky", Vtext_property_default_nonsticky,
              "Alist of properties vs the corresponding non-stickiness.\n"
              "Each element has the form (PROPERTY . NONSTICKINESS).\n\n"
              "If a character in a buffer has PROPERTY, new text inserted adjacent to\n"
              "the character doesn't inherit PROPERTY if NONSTICKINESS is non-nil,\n"
              "inherits it if NONSTICKINESS is nil.  The `front-sticky' and\n"
              "`rear-nonsticky' properties of the character override NONSTICKINESS.");
  Vtext_property_default_nonsticky = list2(Fcons(Qsyntax_table, Qt), Fcons(Qdisplay, Qt));

}
