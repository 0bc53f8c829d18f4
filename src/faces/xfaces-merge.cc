// Face merging: every form of face reference (names, property lists, lists,
// colour conses, filtered references) merged into a 20-slot attribute
// array, with inheritance, relative heights and face remapping, and the
// merge points that cut cycles between named faces.
#include <cmath>
#include <cstring>

#include "alloc.h"
#include "eval.h"
#include "fns.h"
#include "font.h"
#include "frame.h"
#include "window.h"
#include "xdisp.h"
#include "xfaces.h"

namespace {

bool unspecified_p(lisp_object v) { return EQ(v, Qunspecified); }
// Stricter than being specified: nil also counts as not given. Merging copies an explicit nil, but
// attribute filters and :inherit need a real value.
bool given_p(lisp_object v) { return !NILP(v) && !EQ(v, Qunspecified); }

// Slot 0 holds the tag that marks a face vector, which is why the loops over attributes in this
// code start at 1.
void fill_unspecified(lisp_object *attrs) {
  attrs[0] = Qface;
  for (int i = 1; i < LFACE_VECTOR_SIZE; i++) attrs[i] = Qunspecified;
}

// The length test guards the read of the first byte, as a symbol's name can be empty.
bool keyword_p(lisp_object x) {
  if (!SYMBOLP(x)) return false;
  lisp_object name = SYMBOL_NAME(x);
  return SBYTES(name) > 0 && SDATA(name)[0] == ':';
}

bool style_name_p(font_property_index prop, lisp_object v) {
  return SYMBOLP(v) && font_style_to_value(prop, v, false) >= 0;
}

// Whether FILTER lets a reference through for window W: 1 yes, 0 no, -1
// for a filter of no known shape (logged when ERR_MSGS).
int evaluate_face_filter(lisp_object filter, window *w, bool err_msgs) {
  if (NILP(filter) || face_filters_always_match) return 1;
  // CDR_SAFE lets REST be taken before FILTER is known to be a cons. The chain of tests then
  // accepts exactly (:window PARAMETER VALUE), checking each cell before it is opened.
  lisp_object rest = CDR_SAFE(filter);
  if (!CONSP(filter) || !EQ(XCAR(filter), QCwindow) || !CONSP(rest) || !CONSP(XCDR(rest)) ||
      !NILP(XCDR(XCDR(rest)))) {
    if (err_msgs) add_to_log("Invalid face filter %S", filter);
    return -1;
  }
  lisp_object parameter = XCAR(rest), value = XCAR(XCDR(rest));
  // Without a window the filter doesn't match. Values are compared by identity, so a string
  // parameter with the same text as VALUE is no match.
  return w && EQ(window_parameter(w, parameter), value) ? 1 : 0;
}

// The step of a property list's merge that tests its attribute filter:
// whether the list gives slot FILTER a non-nil value itself or, when it does
// not name it, through its :inherit.
bool plist_passes_filter(window *w, frame *f, lisp_object plist, bool err_msgs, named_merge_point *chain,
                         int filter, bool *ok) {
  // Stops at the first nil for the attribute, wherever it stands: both (:extend t :extend nil) and
  // (:extend nil :extend t) fail. The last :inherit in the list is the one followed.
  bool seen = false;
  lisp_object parent = Qnil;
  for (lisp_object tail = plist; CONSP(tail) && CONSP(XCDR(tail)); tail = XCDR(XCDR(tail))) {
    lisp_object key = XCAR(tail), value = XCAR(XCDR(tail));
    if (EQ(key, face_attr_sym[filter]) || (filter == LFACE_INVERSE_INDEX && EQ(key, QCreverse_video))) {
      if (NILP(value)) return false;
      seen = true;
    }
    if (EQ(key, QCinherit)) parent = value;
  }
  if (seen) return true;
  if (NILP(parent)) return false;
  // The parent is merged into a scratch array, so testing the filter leaves the caller's array
  // alone. It is merged with filter 0, as its complete attributes are needed before the one slot
  // is read.
  lisp_object scratch[LFACE_VECTOR_SIZE];
  fill_unspecified(scratch);
  if (!merge_face_ref(w, f, parent, scratch, err_msgs, chain, 0)) {
    // *OK separates a broken parent from a list that is merely filtered out: merge_face_plist
    // returns failure for the first and success for the second.
    add_to_log("Invalid face attribute %S %S", QCinherit, parent);
    *ok = false;
    return false;
  }
  return given_p(scratch[filter]);
}

// Merge one KEY VALUE pair of a property list into TO; false when VALUE is
// refused.
bool merge_plist_pair(window *w, frame *f, lisp_object key, lisp_object value, lisp_object *to, bool err_msgs,
                      named_merge_point *chain) {
  struct font_slot {
    lisp_object key;
    int slot;
    font_property_index prop;
  };
  static const font_slot styles[] = {{QCweight, LFACE_WEIGHT_INDEX, FONT_WEIGHT_INDEX},
                                     {QCslant, LFACE_SLANT_INDEX, FONT_SLANT_INDEX},
                                     {QCwidth, LFACE_SWIDTH_INDEX, FONT_WIDTH_INDEX}};
  // Both helpers return true, so they can follow a validity test with && and leave TO unchanged
  // when the test fails.
  auto set = [to](int slot, lisp_object v) {
    to[slot] = v;
    return true;
  };
  // For attributes that a font also describes. Clearing the matching font property keeps a font
  // already in TO from contradicting the new value.
  auto set_clearing = [to](int slot, lisp_object v, font_property_index prop) {
    to[slot] = v;
    font_clear_prop(to, prop);
    return true;
  };
  if (EQ(key, QCfamily) || EQ(key, QCfoundry)) {
    if (!STRINGP(value)) return false;
    return EQ(key, QCfamily) ? set_clearing(LFACE_FAMILY_INDEX, value, FONT_FAMILY_INDEX)
                             : set_clearing(LFACE_FOUNDRY_INDEX, value, FONT_FOUNDRY_INDEX);
  }
  if (EQ(key, QCheight)) {
    // The height is worked out against what TO holds at this moment: 1.5 over 100 stores 150, and
    // over an unspecified slot stays 1.5. Nil is passed as the marker for an invalid height.
    lisp_object height = merge_face_heights(value, to[LFACE_HEIGHT_INDEX], Qnil);
    return !NILP(height) && set_clearing(LFACE_HEIGHT_INDEX, height, FONT_SIZE_INDEX);
  }
  for (const font_slot &s : styles)
    if (EQ(key, s.key)) return style_name_p(s.prop, value) && set_clearing(s.slot, value, s.prop);
  bool boolean = NILP(value) || EQ(value, Qt);
  if (EQ(key, QCunderline))
    return (boolean || STRINGP(value) || CONSP(value)) && set(LFACE_UNDERLINE_INDEX, value);
  if (EQ(key, QCoverline) || EQ(key, QCstrike_through))
    return (boolean || STRINGP(value)) &&
           set(EQ(key, QCoverline) ? LFACE_OVERLINE_INDEX : LFACE_STRIKE_THROUGH_INDEX, value);
  if (EQ(key, QCbox)) {
    // t is shorthand for a line width of 1. A width of 0 is refused by the next test.
    if (EQ(value, Qt)) value = make_fixnum(1);
    bool valid = NILP(value) || (FIXNUMP(value) && XFIXNUM(value) != 0) || STRINGP(value) || CONSP(value);
    return valid && set(LFACE_BOX_INDEX, value);
  }
  if (EQ(key, QCinverse_video) || EQ(key, QCreverse_video)) return boolean && set(LFACE_INVERSE_INDEX, value);
  if (EQ(key, QCextend)) return boolean && set(LFACE_EXTEND_INDEX, value);
  // Colours just have to be strings here; whether a display knows the name is not checked while
  // merging.
  if (EQ(key, QCforeground)) return STRINGP(value) && set(LFACE_FOREGROUND_INDEX, value);
  if (EQ(key, QCbackground)) return STRINGP(value) && set(LFACE_BACKGROUND_INDEX, value);
  if (EQ(key, QCdistant_foreground)) return STRINGP(value) && set(LFACE_DISTANT_FOREGROUND_INDEX, value);
  if (EQ(key, QCstipple)) return (NILP(value) || bitmap_spec_p(value)) && set(LFACE_STIPPLE_INDEX, value);
  if (EQ(key, QCfont)) return FONTP(value) && set(LFACE_FONT_INDEX, value);
  // The parent is merged into TO on the spot and not recorded in the inherit slot, so the position
  // of :inherit in the list matters.
  if (EQ(key, QCinherit)) return merge_face_ref(w, f, value, to, err_msgs, chain, 0);
  return false;
}

bool merge_face_plist(window *w, frame *f, lisp_object plist, lisp_object *to, bool err_msgs,
                      named_merge_point *chain, int attr_filter) {
  bool ok = true;
  // With a filter, the list is merged whole or not at all. A list that lacks the attribute changes
  // nothing and still returns true.
  if (attr_filter > 0 && !plist_passes_filter(w, f, plist, err_msgs, chain, attr_filter, &ok)) return ok;
  // In list order, so that a later pair overrides an earlier one (:inherit too).
  for (lisp_object tail = plist; CONSP(tail) && CONSP(XCDR(tail)); tail = XCDR(XCDR(tail))) {
    lisp_object key = XCAR(tail), value = XCAR(XCDR(tail));
    // An unspecified value is skipped before validation, so it neither overrides TO nor is logged
    // as invalid.
    if (unspecified_p(value)) continue;
    // A refused pair doesn't stop the loop: the remaining pairs are merged, and the failure shows
    // in the result.
    if (!merge_plist_pair(w, f, key, value, to, err_msgs, chain)) {
      add_to_log("Invalid face attribute %S %S", key, value);
      ok = false;
    }
  }
  return ok;
}

bool memq_p(lisp_object x, lisp_object list) {
  for (; CONSP(list); list = XCDR(list))
    if (EQ(XCAR(list), x)) return true;
  return false;
}

// The search of face_inherited_attr over the mutable copy ATTRS; SEEN lists
// the faces loaded so far, each of which is loaded once only, so that faces
// inheriting from each other end the search.  A face that cannot be loaded
// sets *STOP: the whole search ends with the value found so far.
lisp_object inherited_attr(window *w, frame *f, lisp_object *attrs, int attr_index, lisp_object *seen, bool *stop,
                           named_merge_point *chain) {
  lisp_object value = attrs[attr_index];
  // Climbs one generation per round. Loading a parent overwrites ATTRS, so the inherit slot tested
  // here is then that parent's own.
  while (!*stop && unspecified_p(value) && given_p(attrs[LFACE_INHERIT_INDEX])) {
    lisp_object parent = attrs[LFACE_INHERIT_INDEX];
    bool loaded = false;
    if (CONSP(parent)) {
      // Parents in a list are tried in order, each with its ancestors, before the next one; the
      // first value found wins. This is depth first, so a grandparent through the first parent
      // beats the second parent.
      for (lisp_object tail = parent; !*stop && CONSP(tail) && unspecified_p(value); tail = XCDR(tail)) {
        lisp_object face = XCAR(tail);
        if (memq_p(face, *seen)) continue;
        *seen = Fcons(face, *seen);
        if (!get_lface_attributes(w, f, face, attrs, false, chain)) {
          *stop = true;
          return value;
        }
        loaded = true;
        // The recursive call overwrites the array it is given, so it works on a copy and ATTRS
        // keeps the parent's own attributes.
        lisp_object copy[LFACE_VECTOR_SIZE];
        std::memcpy(copy, attrs, sizeof copy);
        value = inherited_attr(w, f, copy, attr_index, seen, stop, chain);
      }
    } else if (!memq_p(parent, *seen)) {
      *seen = Fcons(parent, *seen);
      if (!get_lface_attributes(w, f, parent, attrs, false, chain)) {
        *stop = true;
        return value;
      }
      loaded = true;
      value = attrs[attr_index];
    }
    if (!loaded) break;  // every parent was loaded before: a cycle
  }
  return value;
}

}  // namespace

// Adds NAME to the chain of faces being merged, or returns false when that would close a cycle.
// Take a face A remapped to a reference that names A again. The chain gets A normal, A remap, then
// A normal once more, allowed because the nearest A is a remap. A second remap of A is refused, so
// A's own definition is read. If that definition inherits A, the normal push fails and the
// recursion ends.
bool push_named_merge_point(named_merge_point *point, lisp_object name, named_merge_point_kind kind,
                            named_merge_point **chain) {
  for (named_merge_point *p = *chain; p; p = p->prev)
    if (EQ(name, p->face_name)) {
      if (p->kind == kind) return false;
      // Inside a remapping of NAME, NAME's own definition may be read.
      if (p->kind == NAMED_MERGE_POINT_REMAP) break;
    }
  // POINT belongs to the caller's stack frame and is linked, not copied. The callers pass the
  // address of their own CHAIN parameter, so the entry drops off when they return.
  point->face_name = name;
  point->kind = kind;
  point->prev = *chain;
  *chain = point;
  return true;
}

// Combines a height with the one beneath it. An integer FROM is absolute and replaces TO, a float
// scales TO, and a function computes the result from TO. INVALID is what the caller wants back
// when no height results.
lisp_object merge_face_heights(lisp_object from, lisp_object to, lisp_object invalid) {
  if (FIXNUMP(from)) return from;
  if (FLOATP(from)) {
    double factor = XFLOAT_DATA(from);
    if (FIXNUMP(to)) {
      // The product is cut toward zero, so 1.25 over 101 gives 126. The range is tested on the
      // double, before the conversion to an integer.
      double h = std::trunc(factor * double(XFIXNUM(to)));
      // A product outside the fixnums (or NaN) is no height.
      return h >= double(MOST_NEGATIVE_FIXNUM) && h <= double(MOST_POSITIVE_FIXNUM) ? make_fixnum(intmax_t(h))
                                                                                   : invalid;
    }
    // Two relative heights stay relative: 1.5 over 2.0 gives 3.0, still to be applied to an
    // absolute height.
    if (FLOATP(to)) return make_float(factor * XFLOAT_DATA(to));
    if (unspecified_p(to)) return from;
    return invalid;
  }
  if (FUNCTIONP(from)) {
    lisp_object args[2] = {from, to};
    lisp_object result = safe_funcall(2, args);
    // Over an absolute height, a function has to return an integer. Over a relative or unspecified
    // one its result is passed on as it is.
    return FIXNUMP(to) && !FIXNUMP(result) ? invalid : result;
  }
  return invalid;
}

// Dispatches on the shape of FACE_REF and merges it into TO. A false result doesn't mean TO is
// unchanged, since the valid pieces of a list or property list have been merged by then.
bool merge_face_ref(window *w, frame *f, lisp_object face_ref, lisp_object *to, bool err_msgs,
                    named_merge_point *chain, int attr_filter) {
  // A loop, as filters can be nested. A reference whose filter doesn't match becomes nil, which
  // merges nothing and succeeds; a malformed one fails.
  while (CONSP(face_ref) && EQ(XCAR(face_ref), QCfiltered)) {
    lisp_object rest = XCDR(face_ref);
    if (!CONSP(rest) || !CONSP(XCDR(rest)) || !NILP(XCDR(XCDR(rest)))) {
      if (err_msgs) add_to_log("Invalid face ref %S", face_ref);
      return false;
    }
    int match = evaluate_face_filter(XCAR(rest), w, err_msgs);
    if (match < 0) return false;
    face_ref = match ? XCAR(XCDR(rest)) : Qnil;
  }
  if (NILP(face_ref)) return true;
  if (!CONSP(face_ref)) {
    bool ok = merge_named_face(w, f, face_ref, to, chain, attr_filter);
    if (!ok && err_msgs) add_to_log("Invalid face reference: %s", face_ref);
    return ok;
  }
  lisp_object first = XCAR(face_ref);
  // The old cons form (foreground-color . "red"), where the colour is the cdr itself and not a
  // list element.
  if (EQ(first, Qforeground_color) || EQ(first, Qbackground_color)) {
    lisp_object color = XCDR(face_ref);
    if (!STRINGP(color)) {
      if (err_msgs) add_to_log("Invalid face color %S", color);
      return false;
    }
    to[EQ(first, Qforeground_color) ? LFACE_FOREGROUND_INDEX : LFACE_BACKGROUND_INDEX] = color;
    return true;
  }
  // A leading keyword is what tells a property list from a list of references.
  if (keyword_p(first)) return merge_face_plist(w, f, face_ref, to, err_msgs, chain, attr_filter);
  // A list of references: the later ones first, so that earlier ones win.
  bool ok = true;
  // Recursing on the tail first means (bold italic) merges italic, then bold over it. In the next
  // line OK is tested after the call, so the first reference is merged even when a later one
  // failed.
  if (!NILP(XCDR(face_ref))) ok = merge_face_ref(w, f, XCDR(face_ref), to, err_msgs, chain, attr_filter);
  return merge_face_ref(w, f, first, to, err_msgs, chain, attr_filter) && ok;
}

bool merge_named_face(window *w, frame *f, lisp_object face_name, lisp_object *to, named_merge_point *chain,
                      int attr_filter) {
  named_merge_point point;
  // Fails when FACE_NAME is already being merged further up the chain, which ends cyclic
  // inheritance. CHAIN is a parameter, so the change to it is local to this call.
  if (!push_named_merge_point(&point, face_name, NAMED_MERGE_POINT_NORMAL, &chain)) return false;
  lisp_object from[LFACE_VECTOR_SIZE];
  // The remapping branch of get_lface_attributes fills from slot 1 on, so the tag is set here.
  from[0] = Qface;
  if (!get_lface_attributes(w, f, face_name, from, false, chain)) return false;
  // A reset attribute takes its value from the realized default face. The default face itself is
  // left out, as it would refer to itself, and nothing is replaced while no default face is
  // realized.
  if (!EQ(face_name, Qdefault))
    if (const lisp_object *deflt = realized_face_attributes(f, 0))
      for (int i = 1; i < LFACE_VECTOR_SIZE; i++)
        if (EQ(from[i], Qreset)) from[i] = deflt[i];
  // With a filter, the face must give that attribute itself or through inheritance. Otherwise it
  // is passed over, which is not a failure.
  if (attr_filter == 0 || given_p(from[attr_filter]) ||
      (given_p(from[LFACE_INHERIT_INDEX]) && given_p(face_inherited_attr(w, f, from, attr_filter, chain))))
    merge_face_vectors(w, f, from, to, chain);
  return true;
}

// Lays FROM over TO in a fixed order: inherited attributes, then the font spec, then FROM's own
// slots, and last the attributes its font spec names. A later step overrides an earlier one, so
// the order must be kept.
void merge_face_vectors(window *w, frame *f, const lisp_object *from, lisp_object *to, named_merge_point *chain) {
  // Inherited attributes first, so that FROM's own override them.
  if (given_p(from[LFACE_INHERIT_INDEX])) merge_face_ref(w, f, from[LFACE_INHERIT_INDEX], to, false, chain, 0);

  lisp_object font = Qnil;
  if (FONT_SPEC_P(from[LFACE_FONT_INDEX])) {
    // Only a font in TO can be merged with; any other value gives way.
    font = FONTP(to[LFACE_FONT_INDEX]) ? merge_font_spec(from[LFACE_FONT_INDEX], to[LFACE_FONT_INDEX])
                                       : copy_font_spec(from[LFACE_FONT_INDEX]);
    to[LFACE_FONT_INDEX] = font;
  }

  static const font_property_index props[] = {FONT_FAMILY_INDEX, FONT_FOUNDRY_INDEX, FONT_WIDTH_INDEX,
                                              FONT_SIZE_INDEX,   FONT_WEIGHT_INDEX,  FONT_SLANT_INDEX};
  for (int i = 1; i < LFACE_VECTOR_SIZE; i++) {
    // An unspecified slot leaves TO alone, but nil is copied as a real value. The font slot was
    // handled above.
    if (unspecified_p(from[i]) || i == LFACE_FONT_INDEX) continue;
    if (i == LFACE_HEIGHT_INDEX && !FIXNUMP(from[i])) {
      // A relative height is applied to TO, as in 1.5 over 100 giving 150. TO's present height is
      // also the fallback, so an invalid result changes nothing.
      to[i] = merge_face_heights(from[i], to[i], to[i]);
      font_clear_prop(to, FONT_SIZE_INDEX);
    } else if (!EQ(to[i], from[i])) {
      // The font property is cleared just when the value changes, so an equal value keeps the
      // font's more exact information.
      to[i] = from[i];
      if (i <= LFACE_SLANT_INDEX) font_clear_prop(to, props[i - 1]);
    }
  }

  // A font spec of FROM takes precedence over the attributes it names.
  if (!NILP(font)) {
    // The font keeps foundry and family as symbols while the attribute slots hold strings, hence
    // the symbol's name.
    if (!NILP(AREF(font, FONT_FOUNDRY_INDEX))) to[LFACE_FOUNDRY_INDEX] = SYMBOL_NAME(AREF(font, FONT_FOUNDRY_INDEX));
    if (!NILP(AREF(font, FONT_FAMILY_INDEX))) to[LFACE_FAMILY_INDEX] = SYMBOL_NAME(AREF(font, FONT_FAMILY_INDEX));
    if (!NILP(AREF(font, FONT_WEIGHT_INDEX)))
      to[LFACE_WEIGHT_INDEX] = font_style_symbolic(font, FONT_WEIGHT_INDEX, true);
    if (!NILP(AREF(font, FONT_SLANT_INDEX))) to[LFACE_SLANT_INDEX] = font_style_symbolic(font, FONT_SLANT_INDEX, true);
    if (!NILP(AREF(font, FONT_WIDTH_INDEX))) to[LFACE_SWIDTH_INDEX] = font_style_symbolic(font, FONT_WIDTH_INDEX, true);
    // The adstyle is not among the properties copied to attributes above, so a spec that has one
    // must itself stay in the font slot to keep it.
    if (!NILP(AREF(font, FONT_ADSTYLE_INDEX)))
      to[LFACE_FONT_INDEX] = copy_font_spec(font);
    else
      ASET(font, FONT_SIZE_INDEX, Qnil);
  }

  to[LFACE_INHERIT_INDEX] = Qnil;  // a merged array never inherits
}

// Loads a face's attributes into ATTRS, from its remapping if there is one and otherwise from its
// definition. Neither result includes what a definition merely inherits; callers follow the
// inherit slot.
bool get_lface_attributes(window *w, frame *f, lisp_object face_name, lisp_object *attrs, bool signal_p,
                          named_merge_point *chain) {
  // Aliases are resolved first, so the remapping list is searched by the real face name.
  face_name = resolve_face_name(face_name, signal_p);
  lisp_object entry = assq_no_signal(face_name, Vface_remapping_alist);
  named_merge_point point;
  // When the push is refused, this face's remapping is already in progress and its plain
  // definition is read below. That is how a remapping can build on the face it remaps.
  if (CONSP(entry) && push_named_merge_point(&point, face_name, NAMED_MERGE_POINT_REMAP, &chain)) {
    // A remapping replaces the definition instead of adding to it, so merging starts from an
    // unspecified array.
    for (int i = 1; i < LFACE_VECTOR_SIZE; i++) attrs[i] = Qunspecified;
    return merge_face_ref(w, f, XCDR(entry), attrs, signal_p, chain, 0);
  }
  return get_lface_attributes_no_remap(f, face_name, attrs, signal_p);
}

lisp_object face_inherited_attr(window *w, frame *f, const lisp_object *attrs, int attr_index,
                                named_merge_point *chain) {
  // The search overwrites its array with each parent it loads, so it runs on a copy and the
  // caller's attributes survive. The result is unspecified when no ancestor has the attribute.
  lisp_object copy[LFACE_VECTOR_SIZE];
  std::memcpy(copy, attrs, sizeof copy);
  lisp_object seen = Qnil;
  bool stop = false;
  return inherited_attr(w, f, copy, attr_index, &seen, &stop, chain);
}

// ---------------------------------------------------------------------------
// Primitives.

DEFUN("face-attributes-as-vector", Fface_attributes_as_vector, Sface_attributes_as_vector, 1, 1, 0,
      "Return a new face attribute vector with the face reference PLIST merged in.\n"
      "Invalid attributes are logged in \"*Messages*\" and left out.")
(lisp_object plist) {
  lisp_object lface = make_vector(LFACE_VECTOR_SIZE, Qunspecified);
  // No window is given, so references filtered by window don't match unless filters are set to
  // match regardless. The result is ignored on purpose: the valid attributes stay in the vector.
  merge_face_ref(nullptr, XFRAME(selected_frame), plist, XVECTOR(lface)->contents, true, nullptr, 0);
  return lface;
}

DEFUN("merge-face-attribute", Fmerge_face_attribute, Smerge_face_attribute, 3, 3, 0,
      "Return face attribute VALUE1 merged onto VALUE2 for attribute ATTRIBUTE.\n"
      "An unspecified VALUE1 gives VALUE2; a relative :height is applied to VALUE2.")
(lisp_object attribute, lisp_object value1, lisp_object value2) {
  if (EQ(value1, Qunspecified) || EQ(value1, QCignore_defface)) return value2;
  // VALUE1 is also the fallback, so a height that can't be combined comes back unchanged. 1.5 onto
  // 100 gives 150.
  if (EQ(attribute, QCheight)) return merge_face_heights(value1, value2, value1);
  return value1;
}

DEFUN("face-attribute-relative-p", Fface_attribute_relative_p, Sface_attribute_relative_p, 2, 2, 0,
      "Return t when VALUE is a relative value of face attribute ATTRIBUTE.\n"
      "Unspecified values are relative; a :height is unless it is an integer.")
(lisp_object attribute, lisp_object value) {
  if (EQ(value, Qunspecified) || EQ(value, QCignore_defface)) return Qt;
  // Anything but an integer counts, so functions are relative as well as floats.
  if (EQ(attribute, QCheight)) return FIXNUMP(value) ? Qnil : Qt;
  return Qnil;
}
