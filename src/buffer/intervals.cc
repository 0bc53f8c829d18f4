// The text-property interval tree of strings and buffer text: lookup by
// position, in-order walks, weight balancing by text length, splitting,
// merging and deletion of nodes, comparison and lookup of property lists,
// the tree's adjustment to insertion and deletion with the stickiness merge,
// grafting and copying of trees, and the tree's consistency checker.

#include "intervals.h"

#include <cstdlib>
#include <initializer_list>

#include "alloc.h"
#include "buffer.h"
#include "data.h"
#include "fns.h"
#include "itree.h"
#include "keymap.h"
#include "xdisp.h"


// --- Owners ---------------------------------------------------------------------------

interval *object_intervals(lisp_object object) {
  if (BUFFERP(object)) return XBUFFER(object)->text->intervals;
  if (!STRINGP(object)) rerid_abort(__FILE__, __LINE__, "interval tree owner is neither a buffer nor a string");
  return string_intervals(object);
}

void set_object_intervals(lisp_object object, interval *root) {
  if (BUFFERP(object))
    XBUFFER(object)->text->intervals = root;
  else if (STRINGP(object))
    set_string_intervals(object, root);
  else
    rerid_abort(__FILE__, __LINE__, "interval tree owner is neither a buffer nor a string");
  if (root) set_interval_object(root, object);
}

// Buffer positions count from 1, string positions (and unowned trees) from 0.
static ptrdiff_t tree_origin(const interval *root) {
  return INTERVAL_HAS_OBJECT(root) && BUFFERP(interval_object(root)) ? 1 : 0;
}

// --- Building and lookup -----------------------------------------------------------------

interval *create_root_interval(lisp_object object) {
  eassert(!object_intervals(object));
  if (STRINGP(object) && PURE_P(XSTRING(object))) pure_write_error(object);
  interval *i = make_interval();
  if (BUFFERP(object)) {
    i->total_length = BUF_Z(XBUFFER(object)) - BEG;
    i->position = BEG;
  } else {
    i->total_length = SCHARS(object);
    i->position = 0;
  }
  set_object_intervals(object, i);
  return i;
}

interval *find_interval(interval *tree, ptrdiff_t position) {
  if (!tree) return nullptr;
  tree = balance_possible_root_interval(tree);
  ptrdiff_t rel = position - tree_origin(tree);
  eassert(rel >= 0);
  for (interval *i = tree;;) {
    if (rel < LEFT_TOTAL_LENGTH(i)) {
      i = i->left;
    } else if (i->right && rel >= i->total_length - RIGHT_TOTAL_LENGTH(i)) {
      rel -= i->total_length - RIGHT_TOTAL_LENGTH(i);
      i = i->right;
    } else {  // no right child catches everything past the end
      i->position = position - rel + LEFT_TOTAL_LENGTH(i);
      return i;
    }
  }
}

// The child of I on the right (RIGHT) or left side, as an assignable slot.
static interval *&child(interval *i, bool right) { return right ? i->right : i->left; }
static bool am_child_on(const interval *i, bool right) { return right ? AM_RIGHT_CHILD(i) : AM_LEFT_CHILD(i); }

// The in-order neighbour of I after it (RIGHT) or before it: the nearest node
// of the subtree on that side, else the first ancestor reached from the other side.
static interval *neighbour(interval *i, bool right) {
  if (interval *n = child(i, right)) {
    while (child(n, !right)) n = child(n, !right);
    return n;
  }
  for (; !ROOT_INTERVAL_P(i); i = INTERVAL_PARENT(i))
    if (am_child_on(i, !right)) return INTERVAL_PARENT(i);
  return nullptr;
}

interval *next_interval(interval *i) {
  if (!i) return nullptr;
  interval *next = neighbour(i, true);
  if (next) next->position = INTERVAL_END(i);
  return next;
}

interval *previous_interval(interval *i) {
  if (!i) return nullptr;
  interval *previous = neighbour(i, false);
  if (previous) previous->position = i->position - INTERVAL_LENGTH(previous);
  return previous;
}

interval *update_interval(interval *i, ptrdiff_t position) {
  if (!i) return nullptr;
  for (;;) {
    if (position < i->position) {
      if (position >= i->position - LEFT_TOTAL_LENGTH(i)) {  // in the left subtree
        i->left->position = i->position - TOTAL_LENGTH(i->left) + LEFT_TOTAL_LENGTH(i->left);
        i = i->left;
      } else if (ROOT_INTERVAL_P(i)) {
        error("Point before start of properties");
      } else {
        interval *parent = INTERVAL_PARENT(i);
        parent->position = AM_LEFT_CHILD(i) ? INTERVAL_END(i) + RIGHT_TOTAL_LENGTH(i)
                                            : i->position - LEFT_TOTAL_LENGTH(i) - INTERVAL_LENGTH(parent);
        i = parent;
      }
    } else if (position >= INTERVAL_END(i)) {
      if (position < INTERVAL_END(i) + RIGHT_TOTAL_LENGTH(i)) {  // in the right subtree
        i->right->position = INTERVAL_END(i) + LEFT_TOTAL_LENGTH(i->right);
        i = i->right;
      } else if (ROOT_INTERVAL_P(i)) {
        error("Point %td after end of properties", position);
      } else {
        interval *parent = INTERVAL_PARENT(i);
        parent->position = AM_RIGHT_CHILD(i) ? i->position - LEFT_TOTAL_LENGTH(i) - INTERVAL_LENGTH(parent)
                                             : INTERVAL_END(i) + RIGHT_TOTAL_LENGTH(i);
        i = parent;
      }
    } else {
      return i;
    }
  }
}

void traverse_intervals(interval *tree, ptrdiff_t position, void (*function)(interval *, void *), void *arg) {
  while (tree) {
    traverse_intervals(tree->left, position, function, arg);
    position += LEFT_TOTAL_LENGTH(tree);
    tree->position = position;
    function(tree, arg);
    position += INTERVAL_LENGTH(tree);
    tree = tree->right;
  }
}

void traverse_intervals_noorder(interval *tree, void (*function)(interval *, void *), void *arg) {
  while (tree) {
    function(tree, arg);
    if (tree->left) traverse_intervals_noorder(tree->left, function, arg);
    tree = tree->right;
  }
}

// --- Rotation and balancing ------------------------------------------------------------------

// REPLACEMENT takes OLD's slot in OLD's parent, if it has one.
static void replace_child(interval *old, interval *replacement) {
  if (!INTERVAL_HAS_PARENT(old)) return;
  interval *parent = INTERVAL_PARENT(old);
  child(parent, parent->right == old) = replacement;
}

// REPLACEMENT takes OLD's place under OLD's parent, or as a root with OLD's up link.
static void replace_in_parent(interval *old, interval *replacement) {
  replace_child(old, replacement);
  replacement->up = old->up;
  replacement->flags = (replacement->flags & ~INTERVAL_UP_IS_OBJECT) | (old->flags & INTERVAL_UP_IS_OBJECT);
}

// The child C of N on side RIGHT takes N's place; N becomes C's child on the
// other side and adopts C's old subtree from that side.
static interval *rotate_up(interval *n, bool right) {
  interval *c = child(n, right), *moved = child(c, !right);
  ptrdiff_t old_total = n->total_length;
  replace_in_parent(n, c);
  child(n, right) = moved;
  if (moved) set_interval_parent(moved, n);
  child(c, !right) = n;
  set_interval_parent(n, c);
  n->total_length -= c->total_length - TOTAL_LENGTH(moved);
  c->total_length = old_total;
  return c;
}

// The imbalance N would have after rotating its heavier child up.
static ptrdiff_t rotated_difference(const interval *n, ptrdiff_t difference) {
  if (difference > 0) {
    const interval *l = n->left;
    return n->total_length - l->total_length + RIGHT_TOTAL_LENGTH(l) - LEFT_TOTAL_LENGTH(l);
  }
  const interval *r = n->right;
  return n->total_length - r->total_length + LEFT_TOTAL_LENGTH(r) - RIGHT_TOTAL_LENGTH(r);
}

interval *balance_an_interval(interval *i) {
  for (;;) {
    ptrdiff_t difference = LEFT_TOTAL_LENGTH(i) - RIGHT_TOTAL_LENGTH(i);
    if (difference == 0 || std::labs(rotated_difference(i, difference)) >= std::labs(difference)) return i;
    bool heavy_right = difference < 0;
    i = rotate_up(i, heavy_right);
    balance_an_interval(child(i, !heavy_right));  // links itself into i's slot
  }
}

interval *balance_possible_root_interval(interval *i) {
  if (!INTERVAL_HAS_OBJECT(i) && !INTERVAL_HAS_PARENT(i)) return i;
  bool owned = INTERVAL_HAS_OBJECT(i);
  lisp_object owner = interval_object(i);
  i = balance_an_interval(i);
  if (owned) set_object_intervals(owner, i);
  return i;
}

static interval *balance_subtrees(interval *tree) {
  if (tree->left) balance_subtrees(tree->left);
  if (tree->right) balance_subtrees(tree->right);
  return balance_an_interval(tree);
}

interval *balance_intervals(interval *tree) { return tree ? balance_subtrees(tree) : nullptr; }

// --- Splitting, merging, deleting ---------------------------------------------------------------

// A new node of LENGTH characters taken from I's own, hung on side RIGHT
// between I and I's subtree there.
static interval *split_interval(interval *i, ptrdiff_t length, bool right) {
  eassert(0 < length && length < INTERVAL_LENGTH(i));
  interval *n = make_interval();
  set_interval_parent(n, i);
  n->total_length = length;
  if (interval *subtree = child(i, right)) {
    child(n, right) = subtree;
    set_interval_parent(subtree, n);
    n->total_length += subtree->total_length;
  }
  child(i, right) = n;
  if (child(n, right)) balance_an_interval(n);
  balance_possible_root_interval(i);
  return n;
}

interval *split_interval_right(interval *i, ptrdiff_t offset) {
  ptrdiff_t position = i->position;
  interval *n = split_interval(i, INTERVAL_LENGTH(i) - offset, true);
  n->position = position + offset;
  return n;
}

interval *split_interval_left(interval *i, ptrdiff_t offset) {
  ptrdiff_t position = i->position;
  interval *n = split_interval(i, offset, false);
  n->position = position;
  i->position = position + offset;
  return n;
}

// The subtree that replaces the zero-length node I: with two children, the
// left subtree hangs under the leftmost node of the right one.
static interval *delete_node(interval *i) {
  if (!i->left) return i->right;
  if (!i->right) return i->left;
  interval *migrate = i->left, *sub = i->right;
  ptrdiff_t migrate_length = migrate->total_length;
  for (; sub->left; sub = sub->left) sub->total_length += migrate_length;
  sub->total_length += migrate_length;
  sub->left = migrate;
  set_interval_parent(migrate, sub);
  return i->right;
}

void delete_interval(interval *i) {
  eassert(INTERVAL_LENGTH(i) == 0);
  interval *replacement = delete_node(i);
  if (INTERVAL_HAS_PARENT(i)) {
    replace_child(i, replacement);
    if (replacement) set_interval_parent(replacement, INTERVAL_PARENT(i));
  } else if (INTERVAL_HAS_OBJECT(i)) {
    set_object_intervals(interval_object(i), replacement);
  } else if (replacement) {
    set_interval_parent(replacement, nullptr);  // an unowned tree's new root
  }
}

// I's characters move into its neighbour on side RIGHT.  Down I's subtree on
// that side, every node on the path to the neighbour grows; else I shrinks and
// so does every ancestor up to the neighbour, which gets them from its subtree.
static interval *merge_interval(interval *i, bool right) {
  ptrdiff_t absorb = INTERVAL_LENGTH(i);
  if (interval *n = child(i, right)) {
    for (; child(n, !right); n = child(n, !right)) n->total_length += absorb;
    n->total_length += absorb;
    delete_interval(i);
    return n;
  }
  i->total_length -= absorb;
  for (interval *n = i; !ROOT_INTERVAL_P(n);) {
    bool reached = am_child_on(n, !right);
    n = INTERVAL_PARENT(n);
    if (reached) {
      delete_interval(i);
      return n;
    }
    n->total_length -= absorb;
  }
  rerid_abort(__FILE__, __LINE__, right ? "merging the last interval to the right"
                                        : "merging the first interval to the left");
}

interval *merge_interval_left(interval *i) { return merge_interval(i, false); }
interval *merge_interval_right(interval *i) { return merge_interval(i, true); }

// --- Property lists ------------------------------------------------------------------------------

// Walks of a plist by pairs that never signal, even on a list edited into an
// odd shape through text-properties-at.
static lisp_object pair_value(lisp_object tail) { return CAR_SAFE(XCDR(tail)); }
static lisp_object next_pair(lisp_object tail) { return CDR_SAFE(XCDR(tail)); }

static lisp_object plist_value(lisp_object plist, lisp_object prop) {
  for (; CONSP(plist); plist = next_pair(plist))
    if (EQ(XCAR(plist), prop)) return pair_value(plist);
  return Qnil;
}

static lisp_object assq_plain(lisp_object key, lisp_object alist) {
  for (; CONSP(alist); alist = XCDR(alist))
    if (CONSP(XCAR(alist)) && EQ(XCAR(XCAR(alist)), key)) return XCAR(alist);
  return Qnil;
}

lisp_object copy_plist(lisp_object plist) {
  if (!CONSP(plist)) return Qnil;
  lisp_object head = Fcons(XCAR(plist), Qnil), tail = head;
  for (plist = XCDR(plist); CONSP(plist); plist = XCDR(plist)) {
    lisp_object cell = Fcons(XCAR(plist), Qnil);
    XSETCDR(tail, cell);
    tail = cell;
  }
  return head;
}

void copy_properties(interval *source, interval *target) {
  if (NILP(source->plist) && NILP(target->plist)) return;
  target->flags = (target->flags & ~INTERVAL_CARRIED_FLAGS) | (source->flags & INTERVAL_CARRIED_FLAGS);
  target->plist = copy_plist(source->plist);
}


// Pairs of A and B match (any order) with the same count; values by eq or equal.
static bool plists_equal(lisp_object pa, lisp_object pb, bool use_equal) {
  if (NILP(pa) && NILP(pb)) return true;
  if (NILP(pa) || NILP(pb)) return false;
  lisp_object count = pb;  // one pair of B per pair of A: the lists must end together
  for (; CONSP(pa); pa = XCDR(XCDR(pa))) {
    if (!CONSP(XCDR(pa))) return false;
    lisp_object key = XCAR(pa), tail = pb;
    while (CONSP(tail) && !EQ(XCAR(tail), key)) {
      tail = XCDR(tail);
      if (!CONSP(tail)) return false;
      tail = XCDR(tail);
    }
    if (!CONSP(tail) || !CONSP(XCDR(tail))) return false;
    lisp_object va = XCAR(XCDR(pa)), vb = XCAR(XCDR(tail));
    if (use_equal ? NILP(Fequal(va, vb)) : !EQ(va, vb)) return false;
    if (!CONSP(count) || !CONSP(XCDR(count))) return false;
    count = XCDR(XCDR(count));
  }
  return NILP(pa) && NILP(count);
}

// Whether A and B (null: no properties) hold the same properties, values by equal when USE_EQUAL.
static bool intervals_equal_1(interval *a, interval *b, bool use_equal) {
  return plists_equal(a ? a->plist : Qnil, b ? b->plist : Qnil, use_equal);
}

bool intervals_equal(interval *a, interval *b) { return intervals_equal_1(a, b, false); }

bool compare_string_intervals(lisp_object string1, lisp_object string2) {
  ptrdiff_t end = SCHARS(string1);
  interval *i1 = find_interval(string_intervals(string1), 0);
  interval *i2 = find_interval(string_intervals(string2), 0);
  for (ptrdiff_t pos = 0; pos < end;) {
    // A missing node stands for the rest of the text without properties.
    ptrdiff_t len1 = (i1 ? INTERVAL_END(i1) : end) - pos;
    ptrdiff_t len2 = (i2 ? INTERVAL_END(i2) : end) - pos;
    ptrdiff_t distance = len1 < len2 ? len1 : len2;
    if (!intervals_equal_1(i1, i2, true)) return false;
    if (len1 == distance) i1 = next_interval(i1);
    if (len2 == distance) i2 = next_interval(i2);
    pos += distance;
  }
  return true;
}

lisp_object lookup_char_property(lisp_object plist, lisp_object prop, bool textprop) {
  lisp_object fallback = Qnil;
  for (lisp_object tail = plist; CONSP(tail); tail = next_pair(tail)) {
    lisp_object key = XCAR(tail);
    if (EQ(key, prop)) return pair_value(tail);
    if (EQ(key, Qcategory)) {
      lisp_object category = pair_value(tail);
      if (SYMBOLP(category)) fallback = plist_value(XSYMBOL(category)->plist, prop);
    }
  }
  if (!NILP(fallback)) return fallback;
  lisp_object aliases = assq_plain(prop, Vchar_property_alias_alist);
  for (lisp_object tail = CDR_SAFE(aliases); CONSP(tail); tail = XCDR(tail)) {
    lisp_object value = plist_value(plist, XCAR(tail));
    if (!NILP(value)) return value;
  }
  if (textprop && CONSP(Vdefault_text_properties)) return plist_value(Vdefault_text_properties, prop);
  return Qnil;
}

lisp_object textget(lisp_object plist, lisp_object prop) { return lookup_char_property(plist, prop, true); }

bool get_property_and_range(ptrdiff_t position, lisp_object prop, lisp_object *val, ptrdiff_t *start,
                            ptrdiff_t *end, lisp_object object) {
  if (NILP(object)) object = make_lisp_buffer(current_buffer);
  interval *i = find_interval(object_intervals(object), position);
  if (!i || position >= INTERVAL_END(i)) return false;
  lisp_object value = textget(i->plist, prop);
  if (NILP(value)) return false;
  interval *first = i, *last = i;
  for (interval *p = previous_interval(i); p && EQ(value, textget(p->plist, prop)); p = previous_interval(p)) first = p;
  for (interval *n = next_interval(i); n && EQ(value, textget(n->plist, prop)); n = next_interval(n)) last = n;
  *val = value;
  *start = first->position;
  *end = INTERVAL_END(last);
  return true;
}

// --- Copying ------------------------------------------------------------------------------------------

// A tree of COUNT new nodes, in order, copying the source nodes from *FROM
// on (which it advances); *LEFT characters remain to be covered, and the
// last node takes only what remains.  Built by halves, so the depth grows
// with the log of COUNT, and each node is made once, without splitting.
static interval *copy_nodes(interval *&from, ptrdiff_t &left, ptrdiff_t skip, ptrdiff_t count) {
  if (count == 0) return nullptr;
  interval *before = copy_nodes(from, left, skip, count / 2);
  if (before) skip = 0;
  interval *n = make_interval();
  ptrdiff_t length = INTERVAL_LENGTH(from) - skip;
  if (length > left) length = left;
  left -= length;
  copy_properties(from, n);
  from = next_interval(from);
  interval *after = copy_nodes(from, left, 0, count - count / 2 - 1);
  n->left = before;
  n->right = after;
  if (before) set_interval_parent(before, n);
  if (after) set_interval_parent(after, n);
  n->total_length = length + TOTAL_LENGTH(before) + TOTAL_LENGTH(after);
  return n;
}

interval *copy_intervals(interval *tree, ptrdiff_t start, ptrdiff_t length) {
  if (!tree || length <= 0) return nullptr;
  interval *i = find_interval(tree, start);
  eassert(i && INTERVAL_LENGTH(i) > 0);
  if (start - i->position + 1 + length < INTERVAL_LENGTH(i) && NILP(i->plist)) return nullptr;
  // One new node per source node overlapping the range.
  ptrdiff_t skip = start - i->position, count = 1;
  for (interval *j = i; (j->position + INTERVAL_LENGTH(j)) - start < length; count++) j = next_interval(j);
  ptrdiff_t left = length;
  interval *root = copy_nodes(i, left, skip, count);
  eassert(left == 0 && root->total_length == length);
  root->position = 0;
  return balance_an_interval(root);
}

// --- Editing -------------------------------------------------------------------------------------------

bool sticky_member(lisp_object prop, lisp_object set) {
  if (!CONSP(set)) return !NILP(set);
  for (; CONSP(set); set = XCDR(set))
    if (EQ(XCAR(set), prop)) return true;
  return false;
}

// The entry of PROP in `text-property-default-nonsticky', and what it says.
static lisp_object default_nonsticky(lisp_object prop) { return assq_plain(prop, Vtext_property_default_nonsticky); }
static bool default_rear_nonsticky(lisp_object def) { return CONSP(def) && !NILP(XCDR(def)); }
static bool default_front_sticky(lisp_object def) { return CONSP(def) && NILP(XCDR(def)); }

// The tail of PLIST whose first pair has key PROP, or nil; malformed lists signal.
static lisp_object plist_pair(lisp_object plist, lisp_object prop) {
  for (; CONSP(plist); plist = Fcdr(XCDR(plist)))
    if (EQ(XCAR(plist), prop)) return plist;
  return Qnil;
}

lisp_object merge_properties_sticky(lisp_object pleft, lisp_object pright) {
  lisp_object lfront = textget(pleft, Qfront_sticky), lrear = textget(pleft, Qrear_nonsticky);
  lisp_object rfront = textget(pright, Qfront_sticky), rrear = textget(pright, Qrear_nonsticky);
  list_builder props, front, rear;
  for (lisp_object tail = pright; CONSP(tail); tail = Fcdr(XCDR(tail))) {
    lisp_object sym = XCAR(tail);
    if (EQ(sym, Qrear_nonsticky) || EQ(sym, Qfront_sticky)) continue;
    lisp_object rval = Fcar(XCDR(tail)), found = plist_pair(pleft, sym);
    lisp_object lval = NILP(found) ? Qnil : Fcar(XCDR(found)), def = default_nonsticky(sym);
    bool use_left = !NILP(found) && !(sticky_member(sym, lrear) || default_rear_nonsticky(def));
    bool use_right = sticky_member(sym, rfront) || default_front_sticky(def);
    if (use_left && use_right) {  // a nil value never wins over a non-nil one
      if (NILP(lval))
        use_left = false;
      else if (NILP(rval))
        use_right = false;
    }
    if (use_left) {
      props.add(sym);
      props.add(lval);
      if (sticky_member(sym, lfront)) front.add(sym);
    } else if (use_right) {
      props.add(sym);
      props.add(rval);
      if (sticky_member(sym, rfront)) front.add(sym);
      if (sticky_member(sym, rrear)) rear.add(sym);
    }
  }
  for (lisp_object tail = pleft; CONSP(tail); tail = Fcdr(XCDR(tail))) {
    lisp_object sym = XCAR(tail);
    if (EQ(sym, Qrear_nonsticky) || EQ(sym, Qfront_sticky) || !NILP(plist_pair(pright, sym))) continue;
    lisp_object lval = Fcar(XCDR(tail)), def = default_nonsticky(sym);
    if (!(sticky_member(sym, lrear) || default_rear_nonsticky(def))) {
      props.add(sym);
      props.add(lval);
      if (sticky_member(sym, lfront)) front.add(sym);
    } else if (sticky_member(sym, rfront) || default_front_sticky(def)) {
      front.add(sym);  // no value, but the front-stickiness carries on
      if (sticky_member(sym, rrear)) rear.add(sym);
    }
  }
  lisp_object result = props.head;
  if (!NILP(rear.head)) result = Fcons(Qrear_nonsticky, Fcons(rear.head, result));
  if (!NILP(front.head)) {
    lisp_object category = textget(result, Qcategory);
    if (!(SYMBOLP(category) && !NILP(category) && EQ(Fget(category, Qfront_sticky), Qt)))
      result = Fcons(Qfront_sticky, Fcons(front.head, result));
  }
  return result;
}

// Adds LENGTH to I and every ancestor, balancing each as it grows.
static void lengthen_path(interval *i, ptrdiff_t length) {
  while (i) {
    i->total_length += length;
    i = INTERVAL_PARENT(balance_possible_root_interval(i));
  }
}

// Whether text inserted strictly inside I must get a node of its own: some
// property of I does not extend over it.
static bool insertion_splits(interval *i) {
  lisp_object rear = textget(i->plist, Qrear_nonsticky);
  if (!NILP(rear) && !CONSP(rear)) return !NILP(i->plist);
  lisp_object front = textget(i->plist, Qfront_sticky);
  if (!NILP(front) && !CONSP(front)) return false;
  for (lisp_object tail = i->plist; CONSP(tail); tail = Fcdr(XCDR(tail))) {
    lisp_object prop = XCAR(tail);
    if (CONSP(front) && sticky_member(prop, front)) continue;
    if (CONSP(rear) && sticky_member(prop, rear)) return true;
    if (!NILP(default_nonsticky(prop))) return true;
  }
  return false;
}

static void adjust_intervals_for_insertion(interval *tree, ptrdiff_t position, ptrdiff_t length) {
  bool at_end = false;
  if (position >= tree->total_length + BEG) {
    position = tree->total_length + BEG;
    at_end = true;
  }
  interval *i = find_interval(tree, position);
  if (!at_end && position != i->position) {
    if (!insertion_splits(i)) {  // the new text simply joins I
      lengthen_path(i, length);
      return;
    }
    interval *rest = split_interval_right(i, position - i->position);
    copy_properties(i, rest);
    i = rest;
  }
  // The insertion point lies between PREV and I (either may be missing).
  interval *prev;
  if (position == BEG) {
    prev = nullptr;
  } else if (at_end) {
    prev = i;
    i = nullptr;
  } else {
    prev = previous_interval(i);
  }
  lengthen_path(prev ? prev : i, length);
  lisp_object merged = merge_properties_sticky(prev ? prev->plist : Qnil, i ? i->plist : Qnil);
  if (!prev) {
    if (!plists_equal(i->plist, merged, false)) split_interval_left(i, length)->plist = merged;
  } else if (!plists_equal(prev->plist, merged, false)) {
    interval *added = split_interval_right(prev, position - prev->position);
    added->plist = merged;
    if (i && plists_equal(i->plist, merged, false)) merge_interval_right(added);
  }
}

// Deletes from the node holding offset REL of TREE at most AMOUNT characters,
// those up to that node's end; returns how many went.
static ptrdiff_t interval_deletion_adjustment(interval *tree, ptrdiff_t rel, ptrdiff_t amount) {
  if (!tree) return 0;
  ptrdiff_t own_end = tree->total_length - RIGHT_TOTAL_LENGTH(tree), taken;
  if (rel < LEFT_TOTAL_LENGTH(tree)) {
    taken = interval_deletion_adjustment(tree->left, rel, amount);
    tree->total_length -= taken;
  } else if (rel >= own_end) {
    taken = interval_deletion_adjustment(tree->right, rel - own_end, amount);
    tree->total_length -= taken;
  } else {
    taken = amount < own_end - rel ? amount : own_end - rel;
    tree->total_length -= taken;
    if (INTERVAL_LENGTH(tree) == 0) delete_interval(tree);
  }
  return taken;
}

static void adjust_intervals_for_deletion(lisp_object owner, ptrdiff_t start, ptrdiff_t length) {
  interval *tree = object_intervals(owner);
  ptrdiff_t total = tree->total_length;
  if (length == total) {
    set_object_intervals(owner, nullptr);
    return;
  }
  if (!tree->left && !tree->right) {
    tree->total_length -= length;
    return;
  }
  ptrdiff_t rel = (start < total + BEG ? start : total + BEG) - BEG;
  for (ptrdiff_t left = length; left > 0;) {
    ptrdiff_t taken = interval_deletion_adjustment(tree, rel, left);
    eassert(taken > 0);
    left -= taken;
    tree = object_intervals(owner);
    if (left > 0 && left == tree->total_length) {
      set_object_intervals(owner, nullptr);
      return;
    }
  }
}

void offset_intervals(buffer *b, ptrdiff_t start, ptrdiff_t length) {
  interval *tree = b->text->intervals;
  if (!tree || length == 0) return;
  if (length > 0)
    adjust_intervals_for_insertion(tree, start, length);
  else
    adjust_intervals_for_deletion(interval_object(tree), start, -length);
}

// A copy of the subtree SOURCE, node for node, under PARENT.
static interval *reproduce_tree(const interval *source, interval *parent) {
  interval *t = make_interval();
  t->total_length = source->total_length;
  t->position = source->position;
  t->flags = source->flags & INTERVAL_CARRIED_FLAGS;
  t->plist = copy_plist(source->plist);
  set_interval_parent(t, parent);
  if (source->left) t->left = reproduce_tree(source->left, t);
  if (source->right) t->right = reproduce_tree(source->right, t);
  return t;
}

// SOURCE's properties join TARGET's where TARGET has none of that name; the
// carried flags are ORed in.
static void merge_properties(interval *source, interval *target) {
  if (NILP(source->plist) && NILP(target->plist)) return;
  target->flags |= source->flags & INTERVAL_CARRIED_FLAGS;
  for (lisp_object o = source->plist; CONSP(o);) {
    lisp_object sym = XCAR(o);
    o = XCDR(o);
    CHECK_CONS(o);
    lisp_object found = Qnil;
    for (lisp_object t = target->plist; CONSP(t) && CONSP(XCDR(t)); t = XCDR(XCDR(t)))
      if (EQ(XCAR(t), sym)) {
        found = t;
        break;
      }
    if (NILP(found)) target->plist = Fcons(sym, Fcons(XCAR(o), target->plist));
    o = XCDR(o);
  }
}

void graft_intervals_into_buffer(interval *source, ptrdiff_t position, ptrdiff_t length, lisp_object buffer,
                                 bool inherit) {
  buffer_text *text = XBUFFER(buffer)->text;
  if (!source) {
    if (!inherit && text->intervals && length > 0)
      set_text_properties_1(make_fixnum(position), make_fixnum(position + length), Qnil, buffer,
                            find_interval(text->intervals, position));
    if (text->intervals) balance_possible_root_interval(text->intervals);
    return;
  }
  if (text->z - BEG == length) {  // the whole text: the same shape
    interval *root = reproduce_tree(source, nullptr);
    root->position = BEG;
    set_object_intervals(buffer, root);
    return;
  }
  interval *tree = text->intervals ? text->intervals : create_root_interval(buffer);
  interval *under = find_interval(tree, position);
  interval *over = find_interval(source, tree_origin(source));
  if (position > under->position) {
    interval *before = split_interval_left(under, position - under->position);
    copy_properties(under, before);
  }
  for (ptrdiff_t over_used = 0; over;) {
    ptrdiff_t over_left = INTERVAL_LENGTH(over) - over_used;
    interval *piece = under;
    if (over_left < INTERVAL_LENGTH(under)) {
      piece = split_interval_left(under, over_left);
      copy_properties(under, piece);
    }
    if (inherit)
      merge_properties(over, piece);
    else
      copy_properties(over, piece);
    if (INTERVAL_LENGTH(piece) == over_left) {
      over = next_interval(over);
      over_used = 0;
    } else {
      over_used += INTERVAL_LENGTH(piece);
    }
    under = next_interval(piece);
  }
  balance_possible_root_interval(text->intervals);
}

void copy_intervals_to_string(lisp_object string, lisp_object buffer, ptrdiff_t position, ptrdiff_t length) {
  interval *tree = copy_intervals(object_intervals(buffer), position, length);
  if (tree) set_object_intervals(string, tree);
}

// --- Changing representation ----------------------------------------------------------------------

// A boundary at OLD (in the old units) in the new ones: a byte position
// moved forward to a character boundary and counted in characters, or a
// character position counted in bytes.
static ptrdiff_t converted_boundary(ptrdiff_t old, bool multi) {
  return multi ? BYTE_TO_CHAR(advance_to_char_boundary(old)) : CHAR_TO_BYTE(old);
}

// The subtree I covered OLD_START..OLD_END in the old units.  Every boundary
// is converted on its own, so a run keeps exactly the characters its bytes
// began, whatever the tree's shape.
static void set_intervals_multibyte_1(interval *i, bool multi, ptrdiff_t old_start, ptrdiff_t old_end) {
  ptrdiff_t old_left_end = old_start + LEFT_TOTAL_LENGTH(i), old_right_start = old_end - RIGHT_TOTAL_LENGTH(i);
  i->total_length = converted_boundary(old_end, multi) - converted_boundary(old_start, multi);
  if (i->total_length == 0) {
    i->left = i->right = nullptr;
    delete_interval(i);
    return;
  }
  if (i->left) set_intervals_multibyte_1(i->left, multi, old_start, old_left_end);
  if (i->right) set_intervals_multibyte_1(i->right, multi, old_right_start, old_end);
  // Rounding may have left the node nothing of its own; it goes, and its
  // subtrees take its place.
  if (INTERVAL_LENGTH(i) == 0) delete_interval(i);
}

void set_intervals_multibyte(bool multi) {
  if (interval *tree = current_buffer->text->intervals)
    set_intervals_multibyte_1(tree, multi, BEG, BEG + tree->total_length);
}

// --- Consistency --------------------------------------------------------------------------------------

static const char *subtree_fault(const interval *i, bool balanced) {
  for (const interval *child : {i->left, i->right}) {
    if (!child) continue;
    if (INTERVAL_HAS_OBJECT(child) || child->up.node != i) return "child does not point up to its parent";
    if (const char *fault = subtree_fault(child, balanced)) return fault;
  }
  if (INTERVAL_LENGTH(i) <= 0) return "node without characters of its own";
  if (balanced) {
    ptrdiff_t difference = LEFT_TOTAL_LENGTH(i) - RIGHT_TOTAL_LENGTH(i);
    if (difference != 0 && std::labs(rotated_difference(i, difference)) < std::labs(difference))
      return "node left unbalanced";
  }
  return nullptr;
}

const char *interval_tree_fault(const interval *root, bool balanced) {
  if (!root) return nullptr;
  if (INTERVAL_HAS_PARENT(root)) return "root has a parent";
  if (INTERVAL_HAS_OBJECT(root)) {
    lisp_object owner = interval_object(root);
    if (BUFFERP(owner)) {
      if (XBUFFER(owner)->text->intervals != root) return "owner does not point at the root";
      if (root->total_length != BUF_Z(XBUFFER(owner)) - BEG) return "root does not cover the owner's text";
    } else if (STRINGP(owner)) {
      if (string_intervals(owner) != root) return "owner does not point at the root";
      if (root->total_length != SCHARS(owner)) return "root does not cover the owner's text";
    } else {
      return "owner is neither a buffer nor a string";
    }
  }
  return subtree_fault(root, balanced);
}

// --- Point motion -----------------------------------------------------------------------------
// Every move of point goes through set_point_both, which keeps point out of
// intangible runs and off the hidden edge of invisible text and runs the
// point-left/point-entered hooks, unless `inhibit-point-motion-hooks'.

// VALUE of an `invisible' property hides text under the current buffer's spec.
static bool invisible_under_spec(lisp_object value) {
  lisp_object spec = BVAR(current_buffer, invisibility_spec);
  return EQ(spec, Qt) ? !NILP(value) : invisible_prop(value, spec) != 0;
}

static lisp_object char_property(intptr_t pos, lisp_object prop) {
  return Fget_char_property(make_fixnum(pos), prop, Qnil);
}

// POS, or POS + DELTA when the character at POS + TEST_OFFSET is invisible
// (and intangible when INTANGIBLE_TEST) and its invisibility sticks toward POS.
static intptr_t adjust_for_invis_intang(intptr_t pos, int test_offset, int delta, bool intangible_test) {
  if ((delta < 0 && pos + delta < BEGV) || (delta > 0 && pos + delta > ZV)) return pos;
  intptr_t t = pos + test_offset;
  lisp_object overlay;
  lisp_object invis = get_char_property_and_overlay(make_fixnum(t), Qinvisible, Qnil, &overlay);
  if (intangible_test && NILP(char_property(t, Qintangible))) return pos;
  if (!invisible_under_spec(invis)) return pos;
  bool sticky;
  if (NILP(overlay))
    sticky = text_property_stickiness(Qinvisible, make_fixnum(pos), Qnil) == (test_offset == 0 ? 1 : -1);
  else
    sticky = test_offset == 0 ? !XOVERLAY(overlay)->node->front_advance : XOVERLAY(overlay)->node->rear_advance;
  return sticky ? pos + delta : pos;
}

// The nodes of the characters after and before CHARPOS (null where none).
static void nodes_around(interval *tree, intptr_t charpos, interval **after, interval **before) {
  *after = tree ? find_interval(tree, charpos) : nullptr;
  if (charpos == BEGV)
    *before = nullptr;
  else if (*after && (*after)->position == charpos)
    *before = previous_interval(*after);
  else
    *before = *after;
}

// The end of the run of intangible VALUE from P, stepping by property changes.
static intptr_t skip_intangible(intptr_t p, lisp_object value, bool backward) {
  if (backward)
    while (p > BEGV && EQ(char_property(p - 1, Qintangible), value))
      p = XFIXNUM(Fprevious_char_property_change(make_fixnum(p), Qnil));
  else
    while (p < ZV && EQ(char_property(p, Qintangible), value))
      p = XFIXNUM(Fnext_char_property_change(make_fixnum(p), Qnil));
  return p;
}

void set_point_both(intptr_t charpos, intptr_t bytepos) {
  buffer *b = current_buffer;
  eassert(BEGV <= charpos && charpos <= ZV);
  BVAR(b, point_before_scroll) = Qnil;
  intptr_t old = PT;
  if (charpos == old) return;
  bool have_overlays = buffer_has_overlays(b);
  interval *tree = b->text->intervals;
  if (!tree && !have_overlays) {
    temp_set_point_both(b, charpos, bytepos);
    return;
  }
  interval *to, *toprev;
  nodes_around(tree, charpos, &to, &toprev);
  intptr_t from_pos = old == ZV ? ZV - 1 : old;  // at ZV the node is the last character's
  interval *from = tree ? find_interval(tree, from_pos) : nullptr, *fromprev;
  if (from_pos == BEGV) {
    fromprev = nullptr;
  } else if (from && from->position == old) {
    fromprev = previous_interval(from);
  } else if (from_pos != old) {
    fromprev = from;
    from = nullptr;
  } else {
    fromprev = from;
  }
  // Within one node, with nothing hidden and no overlays: a plain store.
  if (to && to == from && toprev == fromprev && NILP(textget(to->plist, Qinvisible)) && !have_overlays) {
    temp_set_point_both(b, charpos, bytepos);
    return;
  }
  bool motion_hooks = NILP(Vinhibit_point_motion_hooks);
  intptr_t original = charpos;
  if (motion_hooks && ((to && toprev) || have_overlays) && charpos != BEGV && charpos != ZV) {
    if (charpos < old) {
      charpos = adjust_for_invis_intang(charpos, -1, -1, true);
      lisp_object v = char_property(charpos, Qintangible);
      if (!NILP(v)) charpos = adjust_for_invis_intang(skip_intangible(charpos, v, true), 0, -1, false);
    } else {
      charpos = adjust_for_invis_intang(charpos, 0, 1, true);
      lisp_object v = char_property(charpos - 1, Qintangible);
      if (!NILP(v)) charpos = adjust_for_invis_intang(skip_intangible(charpos, v, false), -1, 1, false);
    }
    bytepos = CHAR_TO_BYTE(charpos);
  }
  if (charpos != original) nodes_around(tree, charpos, &to, &toprev);
  temp_set_point_both(b, charpos, bytepos);
  if (!motion_hooks || (intervals_equal(from, to) && intervals_equal(fromprev, toprev))) return;
  auto hook = [](interval *i, lisp_object prop) { return i ? textget(i->plist, prop) : Qnil; };
  lisp_object leave_before = hook(fromprev, Qpoint_left), leave_after = hook(from, Qpoint_left);
  lisp_object enter_before = hook(toprev, Qpoint_entered), enter_after = hook(to, Qpoint_entered);
  lisp_object o = make_fixnum(old), n = make_fixnum(charpos);
  if (!NILP(leave_before) && !EQ(leave_before, enter_before)) call2(leave_before, o, n);
  if (!NILP(leave_after) && !EQ(leave_after, enter_after)) call2(leave_after, o, n);
  if (!NILP(enter_before) && !EQ(enter_before, leave_before)) call2(enter_before, o, n);
  if (!NILP(enter_after) && !EQ(enter_after, leave_after)) call2(enter_after, o, n);
}

void set_point(intptr_t charpos) { set_point_both(charpos, CHAR_TO_BYTE(charpos)); }

void set_point_from_marker(lisp_object marker) {
  intptr_t charpos = marker_position(marker), bytepos = marker_byte_position(marker);
  intptr_t clipped = charpos < BEGV ? BEGV : charpos > ZV ? ZV : charpos;
  // A marker of another buffer has no byte position valid here.
  if (clipped != charpos || XMARKER(marker)->buf != current_buffer) bytepos = CHAR_TO_BYTE(clipped);
  set_point_both(clipped, bytepos);
}

intptr_t move_if_not_intangible(intptr_t position) {
  position = position < BEGV ? BEGV : position > ZV ? ZV : position;
  intptr_t p = position;
  if (NILP(Vinhibit_point_motion_hooks)) {
    if (PT < position && position < ZV) {
      lisp_object v = char_property(position, Qintangible);
      if (!NILP(v)) p = skip_intangible(p, v, true);
    } else if (position > BEGV) {
      lisp_object v = char_property(position - 1, Qintangible);
      if (!NILP(v)) p = skip_intangible(p, v, false);
    }
  }
  // Point stays when the whole way to POSITION is one intangible run.
  if (p != PT) set_point(position);
  return position;
}

struct saved_region {
  lisp_object buffer;
  intptr_t begv, begv_byte, zv, zv_byte;
};

static void restore_region(void *arg) {
  auto *s = static_cast<saved_region *>(arg);
  buffer *b = XBUFFER(s->buffer);
  b->begv = s->begv, b->begv_byte = s->begv_byte, b->zv = s->zv, b->zv_byte = s->zv_byte;
}

static void mark_saved_region(void *arg) { mark_object(static_cast<saved_region *>(arg)->buffer); }

lisp_object get_local_map(intptr_t position, buffer *b, lisp_object type) {
  position = position < BUF_BEGV(b) ? BUF_BEGV(b) : position > BUF_ZV(b) ? BUF_ZV(b) : position;
  ptrdiff_t count = specpdl_depth();
  auto *saved = static_cast<saved_region *>(record_xmalloc(sizeof(saved_region)));
  *saved = {make_lisp_buffer(b), b->begv, b->begv_byte, b->zv, b->zv_byte};
  record_unwind_protect_ptr_mark(restore_region, saved, mark_saved_region);
  specbind(Qinhibit_quit, Qt);
  // Narrowing must not hide the property: look in the whole text.
  b->begv = BEG, b->begv_byte = BEG_BYTE, b->zv = BUF_Z(b), b->zv_byte = BUF_Z_BYTE(b);
  lisp_object buf = make_lisp_buffer(b), pos = make_fixnum(position);
  lisp_object prop = Fget_char_property(pos, type, buf);
  if (NILP(prop)) prop = Fget_pos_property(pos, type, buf);
  unbind_to(count, Qnil);
  prop = get_keymap(prop, false, false);
  if (CONSP(prop)) return prop;
  return EQ(type, Qkeymap) ? Qnil : BVAR(b, keymap);
}
