// The text-property interval tree: lookup by position, in-order walks,
// weight balancing by text length, splitting, merging and deletion of nodes,
// comparison and lookup of property lists, copying a range into a new tree,
// and the tree's consistency checker.

#include "intervals.h"

#include <cstdlib>
#include <initializer_list>

#include "alloc.h"


// --- Owners ---------------------------------------------------------------------------

interval *object_intervals(lisp_object object) {
  if (!STRINGP(object)) rerid_abort(__FILE__, __LINE__, "interval tree owner is not a string");
  return string_intervals(object);
}

void set_object_intervals(lisp_object object, interval *root) {
  if (!STRINGP(object)) rerid_abort(__FILE__, __LINE__, "interval tree owner is not a string");
  set_string_intervals(object, root);
  if (root) set_interval_object(root, object);
}

// Buffer positions count from 1, string positions (and unowned trees) from 0.
static ptrdiff_t tree_origin(const interval *root) {
  return INTERVAL_HAS_OBJECT(root) && BUFFERP(interval_object(root)) ? 1 : 0;
}

// --- Building and lookup -----------------------------------------------------------------

interval *create_root_interval(lisp_object object) {
  eassert(!object_intervals(object));
  interval *i = make_interval();
  i->total_length = SCHARS(object);
  i->position = 0;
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

static void delete_interval(interval *i) {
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
static bool intervals_equal_1(interval *a, interval *b, bool use_equal) {
  lisp_object pa = a ? a->plist : Qnil, pb = b ? b->plist : Qnil;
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

interval *copy_intervals(interval *tree, ptrdiff_t start, ptrdiff_t length) {
  if (!tree || length <= 0) return nullptr;
  interval *i = find_interval(tree, start);
  eassert(i && INTERVAL_LENGTH(i) > 0);
  if (start - i->position + 1 + length < INTERVAL_LENGTH(i) && NILP(i->plist)) return nullptr;
  interval *root = make_interval();
  root->position = 0;
  root->total_length = length;
  copy_properties(i, root);
  interval *t = root;
  ptrdiff_t got = INTERVAL_LENGTH(i) - (start - i->position), prevlen = got;
  while (got < length) {  // one new node per source node overlapping the range
    i = next_interval(i);
    eassert(i);
    t = split_interval_right(t, prevlen);
    copy_properties(i, t);
    prevlen = INTERVAL_LENGTH(i);
    got += prevlen;
  }
  return balance_an_interval(root);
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
    if (!STRINGP(owner)) return "owner is not a string";
    if (string_intervals(owner) != root) return "owner does not point at the root";
    if (root->total_length != SCHARS(owner)) return "root does not cover the owner's text";
  }
  return subtree_fault(root, balanced);
}
