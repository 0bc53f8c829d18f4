// The text-property primitives of buffers and strings: reading properties at
// a position, scanning for changes, searching a range, and adding, setting
// and removing properties over a range (for buffers through the change
// protocol, with undo records); the native routines that list and re-apply a
// range's properties; the read-only and modification-hook checks of
// properties and the stickiness query.

#include <utility>

#include "alloc.h"
#include "bignum.h"
#include "buffer.h"
#include "eval.h"
#include "insdel.h"
#include "intervals.h"
#include "itree.h"
#include "undo.h"
#include "window.h"

// --- Arguments -----------------------------------------------------------------------

// OBJECT as a text: nil is the current buffer; else a buffer or a string.
static lisp_object text_object(lisp_object object) {
  if (NILP(object)) return make_lisp_buffer(current_buffer);
  if (!STRINGP(object) && !BUFFERP(object)) wrong_type_argument(Qbuffer_or_string_p, object);
  return object;
}

// A buffer OBJECT becomes current until the caller's unbind_to; an edit of
// its properties records undo and counts changes there.
static void switch_to_object(lisp_object object) {
  if (BUFFERP(object) && XBUFFER(object) != current_buffer) {
    record_unwind_protect(set_buffer_if_live, Fcurrent_buffer());
    Fset_buffer(object);
  }
}

// A position argument: a fixnum, a marker's position, or a bignum clamped to
// the fixnum range.
static ptrdiff_t position_value(lisp_object pos) {
  if (FIXNUMP(pos)) return XFIXNUM(pos);
  if (MARKERP(pos)) {
    if (!XMARKER(pos)->buf) error("Marker does not point anywhere");
    return XMARKER(pos)->charpos;
  }
  if (BIGNUMP(pos)) return mpz_sgn(XBIGNUM(pos)->value) < 0 ? MOST_NEGATIVE_FIXNUM : MOST_POSITIVE_FIXNUM;
  wrong_type_argument(Qinteger_or_marker_p, pos);
}

// The accessible text of OBJECT: a buffer's narrowing, a string's characters.
static ptrdiff_t text_start(lisp_object object) { return BUFFERP(object) ? BUF_BEGV(XBUFFER(object)) : 0; }
static ptrdiff_t text_end(lisp_object object) {
  return BUFFERP(object) ? BUF_ZV(XBUFFER(object)) : SCHARS(object);
}

interval *validate_interval_range(lisp_object object, lisp_object *begin, lisp_object *end, bool force) {
  object = text_object(object);
  lisp_object begin_given = *begin, end_given = *end;
  ptrdiff_t b = position_value(*begin), e = position_value(*end);
  *begin = make_fixnum(b);
  *end = make_fixnum(e);
  if (begin != end && b == e) return nullptr;  // an empty range is never out of range
  if (e < b) {
    std::swap(b, e);
    std::swap(*begin, *end);
  }
  if (!(text_start(object) <= b && e <= text_end(object))) args_out_of_range(begin_given, end_given);
  if (text_end(object) == text_start(object)) return nullptr;
  interval *root = object_intervals(object);
  if (!root) return force ? create_root_interval(object) : nullptr;
  return find_interval(root, b);
}

// PROPERTIES as a plist: nil stays nil, a non-list X stands for (X nil).
static lisp_object validate_plist(lisp_object list) {
  if (NILP(list)) return Qnil;
  if (!CONSP(list)) return list2(list, Qnil);
  for (lisp_object tail = list; CONSP(tail); tail = XCDR(tail)) {
    tail = XCDR(tail);
    if (!CONSP(tail)) error("Odd length text property list");
    maybe_quit();  // a circular list can be quit
  }
  return list;
}

// Plist walks by pairs that never signal (node plists can be edited by Lisp).
static lisp_object pair_value(lisp_object tail) { return CAR_SAFE(XCDR(tail)); }
static lisp_object next_pair(lisp_object tail) { return CDR_SAFE(XCDR(tail)); }

// The tail of PLIST whose first pair has the key PROP, or nil.
static lisp_object find_pair(lisp_object plist, lisp_object prop) {
  for (; CONSP(plist); plist = next_pair(plist))
    if (EQ(XCAR(plist), prop)) return plist;
  return Qnil;
}

// --- Node predicates and edits ----------------------------------------------------------

// Every pair of PLIST is in I with an eq value.
static bool interval_has_all_properties(lisp_object plist, const interval *i) {
  for (lisp_object tail = plist; CONSP(tail); tail = next_pair(tail)) {
    lisp_object found = find_pair(i->plist, XCAR(tail));
    if (NILP(found) || !EQ(pair_value(found), pair_value(tail))) return false;
  }
  return true;
}

// Some key of NAMES is in I; NAMES is walked by pairs when BY_PAIRS, else element by element.
static bool interval_has_some_properties(lisp_object names, bool by_pairs, const interval *i) {
  for (lisp_object tail = names; CONSP(tail); tail = by_pairs ? next_pair(tail) : XCDR(tail))
    if (!NILP(find_pair(i->plist, XCAR(tail)))) return true;
  return false;
}

enum property_set_type { TEXT_PROPERTY_REPLACE, TEXT_PROPERTY_PREPEND, TEXT_PROPERTY_APPEND };

static bool keyword_p(lisp_object x) {
  return SYMBOLP(x) && SSDATA(SYMBOL_NAME(x))[0] == ':' &&
         sym_interned(XSYMBOL(x)) == SYMBOL_INTERNED_IN_INITIAL_OBARRAY;
}

// OLD combined with VALUE for prepend/append: a list (but not an anonymous
// face, which starts with a keyword) is extended without being modified.
static lisp_object combine_values(lisp_object prop, lisp_object old, lisp_object value, property_set_type mode) {
  bool list = CONSP(old) && !(EQ(prop, Qface) && keyword_p(XCAR(old)));
  if (mode == TEXT_PROPERTY_PREPEND) return list ? Fcons(value, old) : list2(value, old);
  if (!list) return list2(old, value);
  lisp_object copy = copy_plist(old), last = copy;
  while (CONSP(XCDR(last))) last = XCDR(last);
  XSETCDR(last, list1(value));
  return copy;
}

// For a buffer OBJECT (current), PROP had VALUE on all of node I (position valid).
static void record_old_value(lisp_object object, const interval *i, lisp_object prop, lisp_object value) {
  if (BUFFERP(object)) record_property_change(i->position, INTERVAL_LENGTH(i), prop, value, object);
}

// Puts the pairs of PLIST on I; true when I changed.
static bool add_properties(lisp_object plist, interval *i, lisp_object object, property_set_type mode) {
  bool changed = false;
  for (lisp_object tail = plist; CONSP(tail); tail = next_pair(tail)) {
    lisp_object prop = XCAR(tail), value = pair_value(tail);
    lisp_object found = find_pair(i->plist, prop);
    if (NILP(found)) {
      record_old_value(object, i, prop, Qnil);
      i->plist = Fcons(prop, Fcons(value, i->plist));
      changed = true;
    } else if (CONSP(XCDR(found)) && !EQ(XCAR(XCDR(found)), value)) {
      lisp_object cell = XCDR(found);
      record_old_value(object, i, prop, XCAR(cell));
      XSETCAR(cell, mode == TEXT_PROPERTY_REPLACE ? value : combine_values(prop, XCAR(cell), value, mode));
      changed = true;
    }
  }
  return changed;
}

// Drops every pair of I whose key is in NAMES (by pairs or elements); true when
// I changed.  Later pairs are spliced out of I's own list in place.
static bool remove_properties(lisp_object names, bool by_pairs, interval *i, lisp_object object) {
  bool changed = false;
  lisp_object plist = i->plist;
  for (lisp_object tail = names; CONSP(tail); tail = by_pairs ? next_pair(tail) : XCDR(tail)) {
    lisp_object name = XCAR(tail);
    while (CONSP(plist) && EQ(XCAR(plist), name)) {
      record_old_value(object, i, name, pair_value(plist));
      plist = next_pair(plist);
      changed = true;
    }
    for (lisp_object pair = plist; CONSP(pair) && CONSP(XCDR(pair));) {
      lisp_object rest = XCDR(XCDR(pair));
      if (CONSP(rest) && EQ(XCAR(rest), name)) {
        record_old_value(object, i, name, pair_value(rest));
        XSETCDR(XCDR(pair), next_pair(rest));
        changed = true;
      } else {
        pair = rest;
      }
    }
  }
  if (changed) i->plist = plist;
  return changed;
}

// I's properties become a fresh copy of PROPERTIES; for a buffer every old
// value that changes, and every new property I lacked (as nil), is recorded.
static void set_properties(lisp_object properties, interval *i, lisp_object object) {
  if (BUFFERP(object)) {
    for (lisp_object tail = i->plist; CONSP(tail); tail = next_pair(tail)) {
      lisp_object found = find_pair(properties, XCAR(tail));
      if (NILP(found) || !EQ(pair_value(found), pair_value(tail)))
        record_old_value(object, i, XCAR(tail), pair_value(tail));
    }
    for (lisp_object tail = properties; CONSP(tail); tail = next_pair(tail))
      if (NILP(find_pair(i->plist, XCAR(tail)))) record_old_value(object, i, XCAR(tail), Qnil);
  }
  i->plist = copy_plist(properties);
}

// --- Range edits --------------------------------------------------------------------------

void modify_text_properties(lisp_object buffer, ptrdiff_t start, ptrdiff_t end) {
  ptrdiff_t count = specpdl_depth();
  switch_to_object(buffer);
  prepare_to_modify_buffer(start, end, nullptr);
  compute_unchanged(start - 1, end);
  if (current_buffer->text->save_modiff >= MODIFF) record_first_change();
  MODIFF++;
  BVAR(current_buffer, point_before_scroll) = Qnil;
  unbind_to(count, Qnil);
}

// The node at START of OBJECT's range START..END looked up afresh, after
// hooks may have edited or dropped the tree; the range is checked again.
static interval *refind_interval(lisp_object object, ptrdiff_t start, ptrdiff_t end, bool force) {
  lisp_object s = make_fixnum(start), e = make_fixnum(end);
  return validate_interval_range(object, &s, &e, force);
}

// The part of I from S on, split off when S lies inside I.
static interval *split_at(interval *i, ptrdiff_t s) {
  if (i->position == s) return i;
  interval *rest = split_interval_right(i, s - i->position);
  copy_properties(i, rest);
  return rest;
}

// One range operation: adding pairs (with a mode) or removing names.
struct range_edit {
  enum { ADD, REMOVE_PAIRS, REMOVE_NAMES } kind;
  lisp_object props;
  property_set_type mode;
};

static bool edit_needed(const range_edit &edit, const interval *i) {
  if (edit.kind == range_edit::ADD) return !interval_has_all_properties(edit.props, i);
  return interval_has_some_properties(edit.props, edit.kind == range_edit::REMOVE_PAIRS, i);
}

static void edit_apply(const range_edit &edit, interval *i, lisp_object object) {
  if (edit.kind == range_edit::ADD)
    add_properties(edit.props, i, object, edit.mode);
  else
    remove_properties(edit.props, edit.kind == range_edit::REMOVE_PAIRS, i, object);
}

// Applies EDIT over START..END of OBJECT; t when some node changed.  Nodes
// that already match are left alone, so a call that changes nothing leaves
// the buffer unmodified; the ends are split off so that only the range
// changes.  A buffer's change step runs once, before the first change (LAZY)
// or before the range is split; since its hooks may rebuild or drop the
// tree, the range is checked and its first node found afresh after it.
static lisp_object edit_range(lisp_object start, lisp_object end, lisp_object object, const range_edit &edit,
                              bool force, bool lazy) {
  ptrdiff_t count = specpdl_depth();
  object = text_object(object);
  switch_to_object(object);
  interval *i = validate_interval_range(object, &start, &end, force);
  if (!i) return unbind_to(count, Qnil);
  ptrdiff_t e = XFIXNUM(end);
  while (!edit_needed(edit, i)) {
    if (INTERVAL_END(i) >= e) return unbind_to(count, Qnil);
    i = next_interval(i);
  }
  ptrdiff_t s = i->position > XFIXNUM(start) ? i->position : XFIXNUM(start);
  bool buffer = BUFFERP(object), prepared = false, changed = false;
  if (buffer && !lazy) {
    modify_text_properties(object, s, e);
    prepared = true;
    i = refind_interval(object, s, e, force);
  }
  while (i && i->position < e) {
    if (!edit_needed(edit, i)) {
      i = next_interval(i);
      continue;
    }
    ptrdiff_t from = i->position > s ? i->position : s;
    if (buffer && !prepared) {
      modify_text_properties(object, from, e);
      prepared = true;
      i = refind_interval(object, from, e, force);
      if (!i) break;
      if (!edit_needed(edit, i)) continue;
    }
    i = split_at(i, from);
    if (INTERVAL_END(i) > e) {
      interval *rest = i;
      i = split_interval_left(rest, e - rest->position);
      copy_properties(rest, i);
    }
    edit_apply(edit, i, object);
    changed = true;
    i = next_interval(i);
  }
  if (changed && buffer) signal_after_change(s, e - s, e - s);
  return unbind_to(count, changed ? Qt : Qnil);
}

// The piece of a node cut up by put_text_property_runs: LENGTH characters,
// carrying the value (or nothing, when BARE).
struct run_piece {
  ptrdiff_t length;
  lisp_object value;
  bool bare;
};

// A new subtree of the pieces P[0..N), count-balanced; PROP names the value.
static interval *piece_tree(const run_piece *p, int n, lisp_object prop) {
  if (n == 0) return nullptr;
  int k = n / 2;
  interval *node = make_interval();
  if (!p[k].bare) node->plist = list2(prop, p[k].value);
  node->left = piece_tree(p, k, prop);
  node->right = piece_tree(p + k + 1, n - k - 1, prop);
  node->total_length = p[k].length + TOTAL_LENGTH(node->left) + TOTAL_LENGTH(node->right);
  for (interval *c : {node->left, node->right})
    if (c) set_interval_parent(c, node);
  return node;
}

// SUBTREE goes on side RIGHT of TREE's outermost node on that side (or is
// TREE, when TREE is empty); the totals on the way grow by it.
static interval *hang_outermost(interval *tree, interval *subtree, bool right) {
  if (!tree) return subtree;
  if (!subtree) return tree;
  interval *n = tree;
  for (;;) {
    n->total_length += subtree->total_length;
    interval *next = right ? n->right : n->left;
    if (!next) break;
    n = next;
  }
  (right ? n->right : n->left) = subtree;
  set_interval_parent(subtree, n);
  return tree;
}

constexpr int max_property_runs = 256;

// Whether the N RUNS are in order, apart and none empty, and lie inside one
// node of ROOT (null: no tree yet) that has no properties; that node is *AT.
static bool runs_fit_bare_node(interval *root, const text_run *runs, int n, interval **at) {
  for (int r = 0; r < n; r++)
    if (runs[r].start >= runs[r].end || (r > 0 && runs[r].start < runs[r - 1].end)) return false;
  interval *i = root ? find_interval(root, runs[0].start) : nullptr;
  if (i && (!NILP(i->plist) || (i->flags & INTERVAL_CARRIED_FLAGS) || INTERVAL_END(i) < runs[n - 1].end))
    return false;
  *at = i;
  return true;
}

// Cuts the bare node I into its bare start, then each of the N RUNS with
// PROP on it and the bare gap after it.
static void cut_node_at_runs(interval *i, lisp_object prop, const text_run *runs, int n) {
  run_piece pieces[2 * max_property_runs + 1];
  int m = 0;
  ptrdiff_t at = i->position;
  for (int r = 0; r < n; r++) {
    if (runs[r].start > at) pieces[m++] = {runs[r].start - at, Qnil, true};
    pieces[m++] = {runs[r].end - runs[r].start, runs[r].value, false};
    at = runs[r].end;
  }
  if (INTERVAL_END(i) > at) pieces[m++] = {INTERVAL_END(i) - at, Qnil, true};
  // I keeps its place in the tree as the middle piece; the others hang
  // between it and its old subtrees.
  int k = m / 2;
  if (!pieces[k].bare) i->plist = list2(prop, pieces[k].value);
  i->left = hang_outermost(piece_tree(pieces, k, prop), i->left, false);
  i->right = hang_outermost(piece_tree(pieces + k + 1, m - k - 1, prop), i->right, true);
  for (interval *c : {i->left, i->right})
    if (c) set_interval_parent(c, i);
}

bool put_text_property_runs(lisp_object prop, const text_run *runs, int n) {
  if (n <= 0) return true;
  if (n > max_property_runs || !inhibit_modification_hooks || !EQ(BVAR(current_buffer, undo_list), Qt) ||
      !NILP(BVAR(current_buffer, read_only)) || CONSP(Vdefault_text_properties))
    return false;
  ptrdiff_t a = runs[0].start, z = runs[n - 1].end;
  if (a < BEGV || z > ZV) return false;
  interval *i;
  if (!runs_fit_bare_node(current_buffer->text->intervals, runs, n, &i)) return false;
  lisp_object buffer = make_lisp_buffer(current_buffer);
  // Under those conditions the change step runs no Lisp and cannot signal, so
  // it is taken once over the span before the cutting; the unchanged bounds
  // come out the same, the caches forget the span, and the count goes up
  // once per run as with the single calls.
  modify_text_properties(buffer, a, z);
  MODIFF += n - 1;
  if (!i) i = create_root_interval(buffer);
  cut_node_at_runs(i, prop, runs, n);
  balance_possible_root_interval(current_buffer->text->intervals);
  return true;
}

bool put_string_property_runs(lisp_object string, lisp_object prop, const text_run *runs, int n) {
  if (n <= 0) return true;
  if (n > max_property_runs || CONSP(Vdefault_text_properties) || PURE_P(XSTRING(string))) return false;
  if (runs[0].start < 0 || runs[n - 1].end > SCHARS(string)) return false;
  interval *i;
  if (!runs_fit_bare_node(string_intervals(string), runs, n, &i)) return false;
  if (!i) i = create_root_interval(string);
  cut_node_at_runs(i, prop, runs, n);
  balance_possible_root_interval(string_intervals(string));
  return true;
}

// Add or replace (as MODE says) PROPERTIES over START..END of OBJECT; t when anything changed.
static lisp_object add_text_properties_1(lisp_object start, lisp_object end, lisp_object properties,
                                         lisp_object object, property_set_type mode) {
  properties = validate_plist(properties);
  if (NILP(properties)) return Qnil;
  return edit_range(start, end, object, {range_edit::ADD, properties, mode}, true, false);
}

// --- Reading ---------------------------------------------------------------------------------

DEFUN("text-properties-at", Ftext_properties_at, Stext_properties_at, 1, 2, 0,
      "Return the property list of the character at POSITION in OBJECT: a buffer\n"
      "(nil: the current one) or a string, indexed from 0.  At the end, nil.")
(lisp_object position, lisp_object object) {
  interval *i = validate_interval_range(object, &position, &position, false);
  if (!i || XFIXNUM(position) >= INTERVAL_END(i)) return Qnil;
  return i->plist;
}

DEFUN("get-text-property", Fget_text_property, Sget_text_property, 2, 3, 0,
      "Return the value of property PROP of the character at POSITION in OBJECT\n"
      "(a buffer, nil for the current one, or a string); nil at the end.")
(lisp_object position, lisp_object prop, lisp_object object) {
  return textget(Ftext_properties_at(position, object), prop);
}

// --- Scanning ------------------------------------------------------------------------------------

// LIMIT as a fixnum position, nil (and t when T_ALLOWED) left alone.
static lisp_object limit_value(lisp_object limit, bool t_allowed) {
  if (NILP(limit) || (t_allowed && EQ(limit, Qt))) return limit;
  return make_fixnum(position_value(limit));
}

// Whether NEXT carries what I carries: the whole plist, or PROP's value when
// PROP_GIVEN.
static bool same_properties(interval *i, interval *next, lisp_object prop, bool prop_given) {
  return prop_given ? EQ(textget(i->plist, prop), textget(next->plist, prop)) : intervals_equal(i, next);
}

static lisp_object scan_forward(lisp_object position, lisp_object prop, bool prop_given, lisp_object object,
                                lisp_object limit) {
  object = text_object(object);
  limit = limit_value(limit, !prop_given);
  interval *i = validate_interval_range(object, &position, &position, false);
  if (EQ(limit, Qt)) {
    interval *next = i ? next_interval(i) : nullptr;
    return make_fixnum(next ? next->position : text_end(object));
  }
  if (!i) return limit;
  interval *next = next_interval(i);
  while (next && same_properties(i, next, prop, prop_given) && (NILP(limit) || next->position < XFIXNUM(limit)))
    next = next_interval(next);
  if (!next || next->position >= (FIXNUMP(limit) ? XFIXNUM(limit) : text_end(object))) return limit;
  return make_fixnum(next->position);
}

static lisp_object scan_backward(lisp_object position, lisp_object prop, bool prop_given, lisp_object object,
                                 lisp_object limit) {
  object = text_object(object);
  limit = limit_value(limit, false);
  interval *i = validate_interval_range(object, &position, &position, false);
  if (!i) return limit;
  if (i->position == XFIXNUM(position)) i = previous_interval(i);  // the character before POSITION
  if (!i) return limit;
  interval *previous = previous_interval(i);
  while (previous && same_properties(i, previous, prop, prop_given) &&
         (NILP(limit) || INTERVAL_END(previous) > XFIXNUM(limit)))
    previous = previous_interval(previous);
  if (!previous || INTERVAL_END(previous) <= (FIXNUMP(limit) ? XFIXNUM(limit) : text_start(object)))
    return limit;
  return make_fixnum(INTERVAL_END(previous));
}

DEFUN("next-property-change", Fnext_property_change, Snext_property_change, 1, 3, 0,
      "Return the first position after POSITION in OBJECT (a buffer, nil for the\n"
      "current one, or a string) where some text property changes.  No change\n"
      "before the end gives nil, or LIMIT when it is given and comes first;\n"
      "LIMIT t gives the start of the next interval.")
(lisp_object position, lisp_object object, lisp_object limit) {
  return scan_forward(position, Qnil, false, object, limit);
}

DEFUN("next-single-property-change", Fnext_single_property_change, Snext_single_property_change, 2, 4, 0,
      "Return the first position after POSITION in OBJECT (a buffer, nil for the\n"
      "current one, or a string) where the value of PROP changes, by `eq'.  No\n"
      "change before the end gives nil, or LIMIT when it is given and comes first.")
(lisp_object position, lisp_object prop, lisp_object object, lisp_object limit) {
  return scan_forward(position, prop, true, object, limit);
}

DEFUN("previous-property-change", Fprevious_property_change, Sprevious_property_change, 1, 3, 0,
      "Return the last position before POSITION in OBJECT (a buffer, nil for the\n"
      "current one, or a string) where some text property changes.  No change\n"
      "after the start gives nil, or LIMIT when it is given and comes first.")
(lisp_object position, lisp_object object, lisp_object limit) {
  return scan_backward(position, Qnil, false, object, limit);
}

DEFUN("previous-single-property-change", Fprevious_single_property_change, Sprevious_single_property_change,
      2, 4, 0,
      "Return the last position before POSITION in OBJECT (a buffer, nil for the\n"
      "current one, or a string) where the value of PROP changes, by `eq'.  No\n"
      "change after the start gives nil, or LIMIT when it is given and comes first.")
(lisp_object position, lisp_object prop, lisp_object object, lisp_object limit) {
  return scan_backward(position, prop, true, object, limit);
}

// --- Searching a range ----------------------------------------------------------------------------

// The first position of START..END whose PROPERTY is (WANT_EQ) or is not eq VALUE.
static lisp_object search_range(lisp_object start, lisp_object end, lisp_object property, lisp_object value,
                                lisp_object object, bool want_eq) {
  interval *i = validate_interval_range(object, &start, &end, false);
  if (!i) {  // text without properties has every property nil
    bool match = want_eq ? NILP(value) : !NILP(value);
    return match && !EQ(start, end) ? start : Qnil;
  }
  for (ptrdiff_t e = XFIXNUM(end); i && i->position < e; i = next_interval(i))
    if (EQ(textget(i->plist, property), value) == want_eq)
      return i->position > XFIXNUM(start) ? make_fixnum(i->position) : start;
  return Qnil;
}

DEFUN("text-property-any", Ftext_property_any, Stext_property_any, 4, 5, 0,
      "Return the first position from START to END in OBJECT (a buffer, nil for\n"
      "the current one, or a string) whose PROPERTY is `eq' to VALUE, or nil.")
(lisp_object start, lisp_object end, lisp_object property, lisp_object value, lisp_object object) {
  return search_range(start, end, property, value, object, true);
}

DEFUN("text-property-not-all", Ftext_property_not_all, Stext_property_not_all, 4, 5, 0,
      "Return the first position from START to END in OBJECT (a buffer, nil for\n"
      "the current one, or a string) whose PROPERTY is not `eq' to VALUE, or nil.")
(lisp_object start, lisp_object end, lisp_object property, lisp_object value, lisp_object object) {
  return search_range(start, end, property, value, object, false);
}

// --- Changing ------------------------------------------------------------------------------------

DEFUN("add-text-properties", Fadd_text_properties, Sadd_text_properties, 3, 4, 0,
      "Give the text from START to END of OBJECT (a buffer, nil for the current\n"
      "one, or a string) the properties and values of the plist PROPERTIES.\n"
      "Return t when some value changed, else nil.")
(lisp_object start, lisp_object end, lisp_object properties, lisp_object object) {
  return add_text_properties_1(start, end, properties, object, TEXT_PROPERTY_REPLACE);
}

DEFUN("put-text-property", Fput_text_property, Sput_text_property, 4, 5, 0,
      "Give the text from START to END of OBJECT (a buffer, nil for the current\n"
      "one, or a string) the property PROPERTY with value VALUE.")
(lisp_object start, lisp_object end, lisp_object property, lisp_object value, lisp_object object) {
  add_text_properties_1(start, end, list2(property, value), object, TEXT_PROPERTY_REPLACE);
  return Qnil;
}

DEFUN("add-face-text-property", Fadd_face_text_property, Sadd_face_text_property, 3, 5, 0,
      "Add FACE (a face name or a plist of attributes) to the `face' property of\n"
      "the text from START to END of OBJECT (a buffer, nil for the current one,\n"
      "or a string).  Faces already there are kept: FACE goes in front of them,\n"
      "or behind them when APPENDP is non-nil.")
(lisp_object start, lisp_object end, lisp_object face, lisp_object appendp, lisp_object object) {
  add_text_properties_1(start, end, list2(Qface, face), object,
                        NILP(appendp) ? TEXT_PROPERTY_PREPEND : TEXT_PROPERTY_APPEND);
  return Qnil;
}

DEFUN("set-text-properties", Fset_text_properties, Sset_text_properties, 3, 4, 0,
      "Make the plist PROPERTIES the only properties of the text from START to\n"
      "END of OBJECT (a buffer, nil for the current one, or a string); nil\n"
      "removes them all.")
(lisp_object start, lisp_object end, lisp_object properties, lisp_object object) {
  return set_text_properties(start, end, properties, object, Qt);
}

// The node at START of the range, validated; null when there is nothing to set.
static interval *set_range_start(lisp_object object, lisp_object *start, lisp_object *end,
                                 lisp_object properties) {
  interval *i = validate_interval_range(object, start, end, false);
  if (!i && !NILP(properties)) i = validate_interval_range(object, start, end, true);
  return i;
}

lisp_object set_text_properties(lisp_object start, lisp_object end, lisp_object properties, lisp_object object,
                                lisp_object coherent) {
  ptrdiff_t count = specpdl_depth();
  object = text_object(object);
  switch_to_object(object);
  properties = validate_plist(properties);
  if (NILP(properties) && STRINGP(object) && FIXNUMP(start) && XFIXNUM(start) == 0 && FIXNUMP(end) &&
      XFIXNUM(end) == SCHARS(object)) {
    if (!string_intervals(object)) return unbind_to(count, Qnil);
    set_string_intervals(object, nullptr);
    return unbind_to(count, Qt);
  }
  interval *i = set_range_start(object, &start, &end, properties);
  if (!i) return unbind_to(count, Qnil);
  bool protocol = BUFFERP(object) && !NILP(coherent);
  if (protocol) {
    modify_text_properties(object, XFIXNUM(start), XFIXNUM(end));
    // Hooks may have rebuilt or dropped the tree: check the range again.
    i = set_range_start(object, &start, &end, properties);
  }
  if (i) set_text_properties_1(start, end, properties, object, i);
  if (protocol) signal_after_change(XFIXNUM(start), XFIXNUM(end) - XFIXNUM(start), XFIXNUM(end) - XFIXNUM(start));
  return unbind_to(count, Qt);
}

void set_text_properties_1(lisp_object start, lisp_object end, lisp_object properties, lisp_object object,
                           interval *i) {
  ptrdiff_t s = XFIXNUM(start), len = XFIXNUM(end) - s;
  if (len == 0) return;
  eassert(i && i->position <= s && s < INTERVAL_END(i));
  ptrdiff_t count = specpdl_depth();
  switch_to_object(object);
  i = split_at(i, s);
  // The set nodes are merged into one as they go, so the range ends as a single run.
  interval *prev_changed = nullptr;
  for (;;) {
    eassert(i);
    if (INTERVAL_LENGTH(i) >= len) {
      if (INTERVAL_LENGTH(i) > len) {
        interval *rest = i;
        i = split_interval_left(rest, len);
        copy_properties(rest, i);  // what the piece had, as the piece's old state
      }
      set_properties(properties, i, object);
      if (prev_changed) merge_interval_left(i);
      unbind_to(count, Qnil);
      return;
    }
    len -= INTERVAL_LENGTH(i);
    set_properties(properties, i, object);
    prev_changed = prev_changed ? merge_interval_left(i) : i;
    i = next_interval(prev_changed);
  }
}

DEFUN("remove-text-properties", Fremove_text_properties, Sremove_text_properties, 3, 4, 0,
      "Remove from the text from START to END of OBJECT (a buffer, nil for the\n"
      "current one, or a string) the properties named in the plist PROPERTIES,\n"
      "whose values do not matter.  Return t when something was removed.")
(lisp_object start, lisp_object end, lisp_object properties, lisp_object object) {
  return edit_range(start, end, object, {range_edit::REMOVE_PAIRS, properties, TEXT_PROPERTY_REPLACE}, false,
                    false);
}

DEFUN("remove-list-of-text-properties", Fremove_list_of_text_properties, Sremove_list_of_text_properties, 3,
      4, 0,
      "Remove the properties of LIST-OF-PROPERTIES from the text from START to\n"
      "END of OBJECT (a buffer, nil for the current one, or a string).  Return t\n"
      "when something was removed.")
(lisp_object start, lisp_object end, lisp_object list_of_properties, lisp_object object) {
  return edit_range(start, end, object, {range_edit::REMOVE_NAMES, list_of_properties, TEXT_PROPERTY_REPLACE},
                    false, true);
}

// --- Listing and re-applying ------------------------------------------------------------------

// PLIST narrowed to PROP: (PROP VALUE) when PLIST has PROP, else nil; PLIST itself when PROP is nil.
static lisp_object narrow_plist(lisp_object plist, lisp_object prop) {
  if (NILP(prop)) return plist;
  lisp_object found = find_pair(plist, prop);
  return NILP(found) ? Qnil : list2(prop, pair_value(found));
}

lisp_object text_property_list(lisp_object object, lisp_object start, lisp_object end, lisp_object prop) {
  lisp_object result = Qnil;
  interval *i = validate_interval_range(object, &start, &end, false);
  if (!i) return Qnil;
  for (ptrdiff_t s = XFIXNUM(start), e = XFIXNUM(end); s < e; s = i->position) {
    ptrdiff_t run_end = INTERVAL_END(i) < e ? INTERVAL_END(i) : e;
    lisp_object plist = narrow_plist(i->plist, prop);
    if (!NILP(plist)) result = Fcons(list3(make_fixnum(s), make_fixnum(run_end), plist), result);
    i = next_interval(i);
    if (!i) break;
  }
  return result;
}

void add_text_properties_from_list(lisp_object object, lisp_object list, lisp_object delta) {
  for (; CONSP(list); list = XCDR(list)) {
    lisp_object item = XCAR(list);
    lisp_object start = make_fixnum(XFIXNUM(XCAR(item)) + XFIXNUM(delta));
    lisp_object end = make_fixnum(XFIXNUM(XCAR(XCDR(item))) + XFIXNUM(delta));
    Fadd_text_properties(start, end, XCAR(XCDR(XCDR(item))), object);
  }
}

lisp_object copy_text_properties(lisp_object start, lisp_object end, lisp_object src, lisp_object pos,
                                 lisp_object dest, lisp_object prop) {
  interval *i = validate_interval_range(src, &start, &end, false);
  if (!i) return Qnil;
  ptrdiff_t s = XFIXNUM(start), e = XFIXNUM(end), p = position_value(pos), dest_end;
  if (ckd_add(&dest_end, p, e - s) || FIXNUM_OVERFLOW_P(dest_end)) args_out_of_range(pos, end);
  lisp_object dest_start_pos = make_fixnum(p), dest_end_pos = make_fixnum(dest_end);
  validate_interval_range(dest, &dest_start_pos, &dest_end_pos, false);

  // Collect first: SRC and DEST may be the same object.
  lisp_object pieces = Qnil;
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
  for (; CONSP(pieces); pieces = XCDR(pieces)) {
    lisp_object piece = XCAR(pieces);
    if (!NILP(Fadd_text_properties(XCAR(piece), XCAR(XCDR(piece)), XCAR(XCDR(XCDR(piece))), dest)))
      modified = true;
  }
  return modified ? Qt : Qnil;
}

// --- Positions of either kind ---------------------------------------------------------------------

interval *interval_of(ptrdiff_t position, lisp_object object) {
  if (EQ(object, Qt)) return nullptr;
  object = text_object(object);
  ptrdiff_t beg = text_start(object), end = text_end(object);
  if (!(beg <= position && position <= end)) args_out_of_range(make_int(position), make_int(position));
  if (beg == end) return nullptr;
  return find_interval(object_intervals(object), position);
}

lisp_object extend_property_ranges(lisp_object list, lisp_object old_end, lisp_object new_end) {
  lisp_object prev = Qnil, head = list;
  ptrdiff_t old_e = XFIXNUM(old_end), new_e = XFIXNUM(new_end);
  for (; CONSP(list); list = XCDR(list)) {
    lisp_object item = XCAR(list), end_cell = XCDR(item);
    ptrdiff_t beg = XFIXNUM(XCAR(item)), end = XFIXNUM(XCAR(end_cell));
    if (beg >= new_e) {  // the entry lies wholly past the new end
      if (NILP(prev))
        head = XCDR(list);
      else
        XSETCDR(prev, XCDR(list));
      continue;
    }
    if ((end == old_e && end != new_e) || end > new_e) XSETCAR(end_cell, new_end);
    prev = list;
  }
  return head;
}

// --- Characters' properties counting overlays ---------------------------------------------------
// An overlay over POS..POS + 1 gives the character at POS its properties unless it is empty there.
static bool covers_character(const itree_node *n, intptr_t pos) { return n->end > pos; }

lisp_object get_char_property_and_overlay(lisp_object position, lisp_object prop, lisp_object object,
                                          lisp_object *overlay) {
  ptrdiff_t pos = fix_position(position);
  lisp_object window = Qnil;
  if (WINDOWP(object)) {  // its buffer, seen through that window's overlays
    CHECK_LIVE_WINDOW(object);
    window = object;
    object = XWINDOW(object)->contents;
  }
  object = text_object(object);
  if (BUFFERP(object)) {
    buffer *b = XBUFFER(object);
    if (!(BUF_BEGV(b) <= pos && pos <= BUF_ZV(b))) xsignal1(Qargs_out_of_range, position);
    lisp_object value, found = top_overlay(b, pos, pos + 1, prop, covers_character, pos, &value, window);
    if (!NILP(found)) {
      if (overlay) *overlay = found;
      return value;
    }
  }
  if (overlay) *overlay = Qnil;
  return Fget_text_property(make_fixnum(pos), prop, object);
}

DEFUN("get-char-property", Fget_char_property, Sget_char_property, 2, 3, 0,
      "Return the value of PROP at POSITION in OBJECT (default: the current\n"
      "buffer).  In a buffer an overlay's value comes before the text's; in a\n"
      "string only text properties count.  At the end, nil.")
(lisp_object position, lisp_object prop, lisp_object object) {
  return get_char_property_and_overlay(position, prop, object, nullptr);
}

DEFUN("get-char-property-and-overlay", Fget_char_property_and_overlay, Sget_char_property_and_overlay, 2, 3, 0,
      "Return (VALUE . OVERLAY): VALUE as `get-char-property' gives it, OVERLAY\n"
      "the overlay it came from, or nil when it came from the text or was absent.")
(lisp_object position, lisp_object prop, lisp_object object) {
  lisp_object overlay;
  lisp_object value = get_char_property_and_overlay(position, prop, object, &overlay);
  return Fcons(value, overlay);
}

DEFUN("next-char-property-change", Fnext_char_property_change, Snext_char_property_change, 1, 2, 0,
      "Return the first position after POSITION in the current buffer where a\n"
      "text property changes or an overlay starts or ends; (point-max), or LIMIT\n"
      "when it comes first, if there is none.")
(lisp_object position, lisp_object limit) {
  lisp_object bound = make_fixnum(next_overlay_change(fix_position(position)));
  if (!NILP(limit) && fix_position(limit) < XFIXNUM(bound)) bound = make_fixnum(fix_position(limit));
  return Fnext_property_change(position, Qnil, bound);
}

DEFUN("previous-char-property-change", Fprevious_char_property_change, Sprevious_char_property_change, 1, 2, 0,
      "Return the last position before POSITION in the current buffer where a\n"
      "text property changes or an overlay starts or ends; (point-min), or LIMIT\n"
      "when it comes first, if there is none.")
(lisp_object position, lisp_object limit) {
  lisp_object bound = make_fixnum(previous_overlay_change(fix_position(position)));
  if (!NILP(limit) && fix_position(limit) > XFIXNUM(bound)) bound = make_fixnum(fix_position(limit));
  return Fprevious_property_change(position, Qnil, bound);
}

// The string form of the single-char scans: LIMIT (a fixnum) or FALLBACK
// when the text-property scan found nothing.
static lisp_object string_scan_result(lisp_object found, lisp_object limit, ptrdiff_t fallback) {
  if (!NILP(found)) return found;
  if (NILP(limit)) return make_fixnum(fallback);
  CHECK_FIXNUM(limit);
  return limit;
}

// The buffer OBJECT (nil: current) made current until the caller's unbind_to.
static void scan_buffer(lisp_object object) {
  if (!NILP(object)) CHECK_BUFFER(object);
  switch_to_object(NILP(object) ? make_lisp_buffer(current_buffer) : object);
}

DEFUN("next-single-char-property-change", Fnext_single_char_property_change, Snext_single_char_property_change,
      2, 4, 0,
      "Return the first position after POSITION in OBJECT (a buffer, nil for the\n"
      "current one, or a string) where the value of PROP, from text or overlays,\n"
      "changes by `eq'.  Without a change, the end of OBJECT, or LIMIT when it\n"
      "comes first; in a buffer never beyond `point-max'.")
(lisp_object position, lisp_object prop, lisp_object object, lisp_object limit) {
  if (STRINGP(object))
    return string_scan_result(Fnext_single_property_change(position, prop, object, limit), limit,
                              SCHARS(object));
  ptrdiff_t count = specpdl_depth();
  scan_buffer(object);
  ptrdiff_t pos = fix_position(position);
  lisp_object initial = Fget_char_property(make_fixnum(pos), prop, Qnil);
  ptrdiff_t lim = NILP(limit) ? ZV : fix_position(limit);
  if (pos >= lim) return unbind_to(count, make_fixnum(lim > ZV ? ZV : lim));
  for (;;) {
    pos = XFIXNUM(Fnext_char_property_change(make_fixnum(pos), make_fixnum(lim)));
    if (pos >= lim) return unbind_to(count, make_fixnum(lim));
    if (pos >= ZV || !EQ(Fget_char_property(make_fixnum(pos), prop, Qnil), initial))
      return unbind_to(count, make_fixnum(pos));
  }
}

DEFUN("previous-single-char-property-change", Fprevious_single_char_property_change,
      Sprevious_single_char_property_change, 2, 4, 0,
      "Return the last position before POSITION in OBJECT (a buffer, nil for the\n"
      "current one, or a string) where the value of PROP, from text or overlays,\n"
      "changes by `eq'.  Without a change, the start of OBJECT, or LIMIT when it\n"
      "comes first.")
(lisp_object position, lisp_object prop, lisp_object object, lisp_object limit) {
  if (STRINGP(object))
    return string_scan_result(Fprevious_single_property_change(position, prop, object, limit), limit, 0);
  ptrdiff_t count = specpdl_depth();
  scan_buffer(object);
  ptrdiff_t pos = fix_position(position);
  ptrdiff_t lim = NILP(limit) ? BEGV : fix_position(limit);
  if (pos <= lim) return unbind_to(count, make_fixnum(lim < BEGV ? BEGV : lim));
  lisp_object initial = Fget_char_property(make_fixnum(pos > 0 ? pos - 1 : pos), prop, Qnil);
  for (;;) {
    pos = XFIXNUM(Fprevious_char_property_change(make_fixnum(pos), make_fixnum(lim)));
    if (pos <= lim) return unbind_to(count, make_fixnum(lim));
    if (!EQ(Fget_char_property(make_fixnum(pos - 1), prop, Qnil), initial)) return unbind_to(count, make_fixnum(pos));
  }
}

// --- Stickiness and modification checks ----------------------------------------------------------

lisp_object interval_insert_behind_hooks, interval_insert_in_front_hooks;

static bool memq_plain(lisp_object elt, lisp_object list) {
  for (; CONSP(list); list = XCDR(list))
    if (EQ(XCAR(list), elt)) return true;
  return false;
}

int text_property_stickiness(lisp_object prop, lisp_object pos, lisp_object buffer) {
  if (NILP(buffer)) buffer = make_lisp_buffer(current_buffer);
  lisp_object def = Fassq(prop, Vtext_property_default_nonsticky);
  ptrdiff_t p = fix_position(pos);
  bool has_before = p > BUF_BEGV(XBUFFER(buffer));
  bool rear_sticky = has_before && !(CONSP(def) && !NILP(XCDR(def)));
  if (rear_sticky) {
    lisp_object prev = make_fixnum(p - 1);
    rear_sticky = !sticky_member(prop, Fget_text_property(prev, Qrear_nonsticky, buffer));
  }
  lisp_object front = Fget_text_property(make_fixnum(p), Qfront_sticky, buffer);
  bool front_sticky = EQ(front, Qt) || (CONSP(front) && memq_plain(prop, front));
  if (rear_sticky && !front_sticky) return -1;
  if (front_sticky && !rear_sticky) return 1;
  if (!rear_sticky) return 0;
  if (!has_before || NILP(Fget_text_property(make_fixnum(p - 1), prop, buffer))) return 1;
  return -1;
}

void text_read_only(lisp_object value) {
  xsignal(Qtext_read_only, STRINGP(value) ? list1(value) : Qnil);
}

void call_mod_hooks(lisp_object list, lisp_object start, lisp_object end) {
  lisp_object tail = list;
  for (; CONSP(tail); tail = XCDR(tail)) call2(XCAR(tail), start, end);
  CHECK_LIST_END(tail, list);
}

// The read-only value VALUE, not let through by `inhibit-read-only' as a list.
static bool read_only_blocks(lisp_object value) {
  return !NILP(value) && !memq_plain(value, Vinhibit_read_only);
}

// Text inserted just before node I would inherit its read-only VALUE.
static bool inherits_from_after(interval *i) {
  lisp_object front = textget(i->plist, Qfront_sticky);
  return sticky_member(Qread_only, front) ||
         (NILP(find_pair(i->plist, Qread_only)) && sticky_member(Qcategory, front));
}

// Text inserted just after node PREV would inherit its read-only value.
static bool inherits_from_before(interval *prev) {
  lisp_object rear = textget(prev->plist, Qrear_nonsticky);
  return !sticky_member(Qread_only, rear) &&
         (!NILP(find_pair(prev->plist, Qread_only)) || !sticky_member(Qcategory, rear));
}

static void verify_insertion(buffer *b, interval *tree, ptrdiff_t pos) {
  interval *i = find_interval(tree, pos), *prev;
  if (pos == BUF_BEGV(b))
    prev = nullptr;
  else if (i->position == pos)
    prev = previous_interval(i);
  else
    prev = i;
  if (pos == BUF_ZV(b)) i = nullptr;
  if (NILP(Vinhibit_read_only) || CONSP(Vinhibit_read_only)) {
    if (i != prev) {
      if (i) {
        lisp_object after = textget(i->plist, Qread_only);
        if (read_only_blocks(after) && inherits_from_after(i)) text_read_only(after);
      }
      if (prev) {
        lisp_object before = textget(prev->plist, Qread_only);
        if (read_only_blocks(before) && inherits_from_before(prev)) text_read_only(before);
      }
    } else if (i) {
      lisp_object after = textget(i->plist, Qread_only);
      if (read_only_blocks(after) && (inherits_from_after(i) || inherits_from_before(i))) text_read_only(after);
    }
  }
  if (prev) interval_insert_behind_hooks = textget(prev->plist, Qinsert_behind_hooks);
  if (i) interval_insert_in_front_hooks = textget(i->plist, Qinsert_in_front_hooks);
}

static void verify_change(buffer *b, interval *tree, ptrdiff_t start, ptrdiff_t end) {
  bool buffer_ro = !NILP(BVAR(b, read_only)) && NILP(Vinhibit_read_only);
  lisp_object hooks = Qnil, last = Qnil;  // collected in reverse
  for (interval *i = find_interval(tree, start); i && i->position < end; i = next_interval(i)) {
    lisp_object ro = textget(i->plist, Qread_only), inh = textget(i->plist, Qinhibit_read_only);
    if (NILP(inh)) {
      if (!NILP(ro)) {
        if (NILP(Vinhibit_read_only) || (CONSP(Vinhibit_read_only) && !memq_plain(ro, Vinhibit_read_only)))
          text_read_only(ro);
      } else if (buffer_ro) {
        xsignal1(Qbuffer_read_only, make_lisp_buffer(b));
      }
    }
    if (!inhibit_modification_hooks) {
      lisp_object mh = textget(i->plist, Qmodification_hooks);
      if (!NILP(mh) && !EQ(mh, last)) {
        hooks = Fcons(mh, hooks);
        last = mh;
      }
    }
  }
  if (inhibit_modification_hooks) return;
  for (hooks = Fnreverse(hooks); CONSP(hooks); hooks = XCDR(hooks))
    call_mod_hooks(XCAR(hooks), make_fixnum(start), make_fixnum(end));
}

void verify_interval_modification(buffer *b, ptrdiff_t start, ptrdiff_t end) {
  interval *tree = b->text->intervals;
  if (!tree) return;
  interval_insert_behind_hooks = interval_insert_in_front_hooks = Qnil;
  if (start > end) std::swap(start, end);
  if (start == end)
    verify_insertion(b, tree, start);
  else
    verify_change(b, tree, start, end);
}

void report_interval_modification(lisp_object start, lisp_object end) {
  if (!NILP(interval_insert_behind_hooks)) call_mod_hooks(interval_insert_behind_hooks, start, end);
  if (!NILP(interval_insert_in_front_hooks) && !EQ(interval_insert_in_front_hooks, interval_insert_behind_hooks))
    call_mod_hooks(interval_insert_in_front_hooks, start, end);
}

void syms_of_textprop() {
  DEFSYM(Qbuffer_or_string_p, "buffer-or-string-p");
  DEFSYM(Qinteger_or_marker_p, "integer-or-marker-p");
  DEFSYM(Qcategory, "category");
  DEFSYM(Qface, "face");
  DEFSYM(Qsyntax_table, "syntax-table");
  DEFSYM(Qdisplay, "display");
  DEFSYM(Qfront_sticky, "front-sticky");
  DEFSYM(Qrear_nonsticky, "rear-nonsticky");
  DEFSYM(Qread_only, "read-only");
  DEFSYM(Qinhibit_read_only, "inhibit-read-only");
  DEFSYM(Qmodification_hooks, "modification-hooks");
  DEFSYM(Qinsert_behind_hooks, "insert-behind-hooks");
  DEFSYM(Qinsert_in_front_hooks, "insert-in-front-hooks");
  staticpro(&interval_insert_behind_hooks);
  staticpro(&interval_insert_in_front_hooks);
  interval_insert_behind_hooks = interval_insert_in_front_hooks = Qnil;

  DEFVAR_LISP("default-text-properties", Vdefault_text_properties,
              "Plist of property values seen at every character lacking its own value.");
  Vdefault_text_properties = Qnil;

  DEFVAR_LISP("char-property-alias-alist", Vchar_property_alias_alist,
              "Alist of (PROPERTY ALTERNATIVE...): for text without a value of PROPERTY,\n"
              "the first non-nil value of an ALTERNATIVE is used.");
  Vchar_property_alias_alist = Qnil;

  DEFVAR_LISP("inhibit-point-motion-hooks", Vinhibit_point_motion_hooks,
              "nil means `point-left', `point-entered' and `intangible' properties act.");
  Vinhibit_point_motion_hooks = Qt;

  DEFVAR_LISP("text-property-default-nonsticky", Vtext_property_default_nonsticky,
              "Alist of (PROPERTY . NONSTICKINESS).  Text inserted next to a character\n"
              "with PROPERTY does not inherit it when NONSTICKINESS is non-nil; the\n"
              "character's `front-sticky' and `rear-nonsticky' properties take precedence.");
  Vtext_property_default_nonsticky = list2(Fcons(Qsyntax_table, Qt), Fcons(Qdisplay, Qt));

}
