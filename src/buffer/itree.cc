// The overlay tree: red-black, ordered by begin, each node carrying the
// largest end of its subtree.  Text changes shift whole subtrees by a pending
// offset that is pushed down when a path is next walked.

#include "itree.h"

#include <cmath>

#include "alloc.h"

static constexpr intptr_t ITREE_POS_MAX = INTPTR_MAX - 1;  // 2^63 - 2

// The null links matter: itree_insert asserts on them. A tick of 0 differs from the 1 a tree
// starts with, so a fresh node does not pass for one that is up to date.
void itree_node_init(itree_node *node, bool front_advance, bool rear_advance, lisp_object data) {
  node->parent = node->left = node->right = nullptr;
  node->begin = node->end = -1;
  node->limit = 0;
  node->offset = 0;
  node->otick = 0;
  node->data = data;
  node->red = false;
  node->rear_advance = rear_advance;
  node->front_advance = front_advance;
}

// --- Stacks ---------------------------------------------------------------------------------

itree_stack *itree_stack_create(intptr_t initial_size) {
  auto *s = static_cast<itree_stack *>(xmalloc(sizeof(itree_stack)));
  s->size = initial_size < 0 ? 0 : initial_size;
  s->length = 0;
  // A size of zero or less allocates no array; the first push then gets one through xrealloc.
  s->nodes = s->size ? static_cast<itree_node **>(xmalloc(size_t(s->size) * sizeof(itree_node *))) : nullptr;
  return s;
}

void itree_stack_push(itree_stack *stack, itree_node *node) {
  if (stack->length >= stack->size) {
    // Growth is computed from the length, so it works from zero too: an empty stack gets 4 slots,
    // a full one of 4 gets 12.
    stack->size = 2 * (stack->length + 2);
    stack->nodes = static_cast<itree_node **>(xrealloc(stack->nodes, size_t(stack->size) * sizeof(itree_node *)));
  }
  stack->nodes[stack->length++] = node;
}

itree_node *itree_stack_pop(itree_stack *stack) {
  // Null doubles as the empty signal that ends the callers' pop loops, so pushing a null node
  // would cut such a loop short.
  return stack->length ? stack->nodes[--stack->length] : nullptr;
}

void itree_stack_destroy(itree_stack *stack) {
  xfree(stack->nodes);
  xfree(stack);
}

// --- The tree header ------------------------------------------------------------------------

itree_tree *itree_create() {
  auto *t = static_cast<itree_tree *>(xmalloc(sizeof(itree_tree)));
  itree_clear(t);
  return t;
}

// Only the header is reset. Nodes that were in the tree keep their links and are neither freed nor
// detached, and itree_destroy likewise frees the header alone.
void itree_clear(itree_tree *tree) {
  tree->root = nullptr;
  tree->otick = 1;
  tree->size = 0;
}

void itree_destroy(itree_tree *tree) { xfree(tree); }

intptr_t itree_size(const itree_tree *tree) { return tree->size; }

// --- Offsets and limits ---------------------------------------------------------------------

static void inherit_offset(uint64_t otick, itree_node *node) {
  // A matching tick means that nothing is pending at this node or above it, so its fields can be
  // read as they are.
  if (node->otick == otick) return;
  if (node->offset) {
    // An offset covers the node and its whole subtree, but only one level is settled here; the
    // children just take on the debt. With offset 5, a node 10..12 of limit 20 becomes 15..17 of
    // limit 25, and each child owes 5 more.
    node->begin += node->offset;
    node->end += node->offset;
    node->limit += node->offset;
    if (node->left) node->left->offset += node->offset;
    if (node->right) node->right->offset += node->offset;
    node->offset = 0;
  }
  // Current only when nothing above it can still be pending.
  if (!node->parent || node->parent->otick == otick) node->otick = otick;
}

// Recursion reaches the nearest up-to-date ancestor (or the root) first, and offsets are then
// pushed down in order from there. Settling NODE first would miss whatever its ancestors still owe
// it.
static void validate(itree_tree *tree, itree_node *node) {
  if (node->otick == tree->otick) return;
  if (node->parent) validate(tree, node->parent);
  inherit_offset(tree->otick, node);
}

// A child's pending offset is not yet in its own limit, so it has to be added before comparing
// with the parent's end. An offset still pending on the parent is left out of both sides alike.
static intptr_t child_limit(const itree_node *child) { return child->limit + child->offset; }

static void update_limit(itree_node *node) {
  intptr_t l = node->end;
  if (node->left && child_limit(node->left) > l) l = child_limit(node->left);
  if (node->right && child_limit(node->right) > l) l = child_limit(node->right);
  node->limit = l;
}

// A parent's limit depends on this subtree only through this node's limit, so the climb can stop
// at the first one that comes out unchanged. That holds only if the limits above were right
// beforehand; itree_remove cannot promise this and uses refresh_limits_up.
static void propagate_limit(itree_node *node) {
  for (; node; node = node->parent) {
    intptr_t old = node->limit;
    update_limit(node);
    if (node->limit == old) break;
  }
}

// Every limit from NODE up to the root, whatever changed below.
static void refresh_limits_up(itree_node *node) {
  for (; node; node = node->parent) update_limit(node);
}

// --- Rotations ------------------------------------------------------------------------------

static void replace_child(itree_tree *tree, itree_node *old, itree_node *sub) {
  // Only the link down from OLD's parent and SUB's parent link change. OLD keeps its own links,
  // which itree_remove still reads after the swap.
  if (!old->parent)
    tree->root = sub;
  else if (old->parent->left == old)
    old->parent->left = sub;
  else
    old->parent->right = sub;
  if (sub) sub->parent = old->parent;
}

// NODE must have a right child. Both offsets are pushed down before any relinking: the middle
// subtree R->left changes ancestors, and its positions stay the same only if neither R nor NODE
// has an offset pending.
static void rotate_left(itree_tree *tree, itree_node *node) {
  itree_node *r = node->right;
  inherit_offset(tree->otick, node);
  inherit_offset(tree->otick, r);
  node->right = r->left;
  if (r->left) r->left->parent = node;
  replace_child(tree, node, r);
  r->left = node;
  node->parent = r;
  // NODE is now the lower of the two, so its limit must be right before R's is computed from it.
  update_limit(node);
  update_limit(r);
}

static void rotate_right(itree_tree *tree, itree_node *node) {
  itree_node *l = node->left;
  inherit_offset(tree->otick, node);
  inherit_offset(tree->otick, l);
  node->left = l->right;
  if (l->right) l->right->parent = node;
  replace_child(tree, node, l);
  l->right = node;
  node->parent = l;
  update_limit(node);
  update_limit(l);
}

static bool is_red(const itree_node *n) { return n && n->red; }

// --- Insertion ------------------------------------------------------------------------------

static void insert_fixup(itree_tree *tree, itree_node *node) {
  while (is_red(node->parent)) {
    itree_node *parent = node->parent, *grand = parent->parent;  // a red node is never the root
    bool left_side = parent == grand->left;
    itree_node *uncle = left_side ? grand->right : grand->left;
    if (is_red(uncle)) {  // recolour and continue two levels up
      parent->red = uncle->red = false;
      grand->red = true;
      node = grand;
      continue;
    }
    if (left_side) {
      if (node == parent->right) {  // straighten the zig-zag first
        node = parent;
        rotate_left(tree, node);
        // The rotation swapped the roles: NODE is now the old parent, and the node that was being
        // fixed sits above it. PARENT is reread so that the recolouring below hits the upper one.
        parent = node->parent;
      }
      // With a black uncle one last rotation settles it. PARENT ends up on top and black with
      // GRAND red beneath it, so black heights are kept and the loop ends.
      parent->red = false;
      grand->red = true;
      rotate_right(tree, grand);
    } else {
      if (node == parent->left) {
        node = parent;
        rotate_right(tree, node);
        parent = node->parent;
      }
      parent->red = false;
      grand->red = true;
      rotate_left(tree, grand);
    }
  }
  // Recolouring may have carried red all the way up to the root.
  tree->root->red = false;
}

static void insert_node(itree_tree *tree, itree_node *node) {
  itree_node *parent = nullptr, *child = tree->root;
  while (child) {
    // The child's begin and limit must be true before they are compared with the new node's, which
    // carries absolute positions.
    inherit_offset(tree->otick, child);
    // Limits are raised on the way down, so no climb back is needed after linking; rotations in
    // the fixup recompute the ones they disturb.
    if (node->end > child->limit) child->limit = node->end;
    parent = child;
    child = child->begin < node->begin ? child->right : child->left;  // equal starts go left
  }
  node->parent = parent;
  node->left = node->right = nullptr;
  node->offset = 0;
  node->limit = node->end;
  if (!parent)
    tree->root = node;
  else if (parent->begin < node->begin)
    parent->right = node;
  else
    parent->left = node;
  tree->size++;
  // A red leaf leaves all black heights as they were; the only rule it can break is red under red,
  // which the fixup handles.
  node->red = parent != nullptr;
  if (parent) insert_fixup(tree, node);
  tree->root->red = false;
}

void itree_insert(itree_tree *tree, itree_node *node, intptr_t begin, intptr_t end) {
  // A tree's sole node has no links either, so the root is compared separately to catch a second
  // insertion.
  eassert(begin <= end && !node->parent && !node->left && !node->right && tree->root != node);
  node->begin = begin;
  node->end = end;
  node->otick = tree->otick;
  insert_node(tree, node);
}

// --- Removal --------------------------------------------------------------------------------

// The deletion repair from X (possibly null) whose parent is PARENT.
static void remove_fixup(itree_tree *tree, itree_node *x, itree_node *parent) {
  while (x != tree->root && !is_red(x)) {
    if (x == parent->left) {
      itree_node *w = parent->right;  // a sibling exists: X's side is short of a black
      // A red sibling is rotated above PARENT, which gives X a black sibling, one of W's former
      // children, and leads into the cases below.
      if (is_red(w)) {
        w->red = false;
        parent->red = true;
        rotate_left(tree, parent);
        w = parent->right;
      }
      // Reddening W takes a black from its side as well, so both sides agree and the shortage
      // passes to PARENT.
      if (!is_red(w->left) && !is_red(w->right)) {
        w->red = true;
        x = parent;
        parent = x->parent;
      } else {
        // Only the near nephew is red. Rotating it above W puts a red node on the far side, which
        // the final rotation needs.
        if (!is_red(w->right)) {
          w->left->red = false;
          w->red = true;
          rotate_right(tree, w);
          w = parent->right;
        }
        w->red = parent->red;
        parent->red = false;
        w->right->red = false;
        rotate_left(tree, parent);
        // Setting X to the root is what ends the loop; the shortage is gone.
        x = tree->root;
        parent = nullptr;
      }
    } else {
      // Mirror image of the branch above, with left and right exchanged.
      itree_node *w = parent->left;
      if (is_red(w)) {
        w->red = false;
        parent->red = true;
        rotate_right(tree, parent);
        w = parent->left;
      }
      if (!is_red(w->left) && !is_red(w->right)) {
        w->red = true;
        x = parent;
        parent = x->parent;
      } else {
        if (!is_red(w->left)) {
          w->right->red = false;
          w->red = true;
          rotate_left(tree, w);
          w = parent->left;
        }
        w->red = parent->red;
        parent->red = false;
        w->left->red = false;
        rotate_right(tree, parent);
        x = tree->root;
        parent = nullptr;
      }
    }
  }
  // A red X turned black supplies the missing black.
  if (x) x->red = false;
}

itree_node *itree_remove(itree_tree *tree, itree_node *node) {
  validate(tree, node);  // its begin and end become true and stay so
  itree_node *splice = node;
  if (node->left && node->right) {
    // With two children, the in-order successor is unlinked instead and then put in NODE's place,
    // which keeps the order by begin. Offsets are pushed down along the way, as SPLICE leaves the
    // ancestors that held them.
    splice = node->right;
    inherit_offset(tree->otick, splice);
    while (splice->left) {
      splice = splice->left;
      inherit_offset(tree->otick, splice);
    }
  }
  itree_node *subst = splice->left ? splice->left : splice->right;
  if (subst) inherit_offset(tree->otick, subst);
  // Noted before SPLICE takes NODE's colour: what matters to black heights is the colour lost at
  // the place SPLICE came from.
  bool removed_black = !splice->red;
  // This is the parent of SUBST after the relinking. If SPLICE was NODE's direct child, SPLICE
  // itself ends up above SUBST, as NODE is gone by then.
  itree_node *fix_parent = splice->parent == node ? splice : splice->parent;
  replace_child(tree, splice, subst);
  if (splice != node) {  // SPLICE takes NODE's place, links and colour
    replace_child(tree, node, splice);
    splice->left = node->left;
    splice->right = node->right;  // already SUBST when SPLICE was NODE's right child
    splice->left->parent = splice;
    if (splice->right) splice->right->parent = splice;
    splice->red = node->red;
  }
  // The climb goes to the root without an early stop, since SPLICE arrives with the limit of its
  // old place, and an unchanged limit lower down would say nothing about that.
  refresh_limits_up(fix_parent);
  tree->size--;
  if (removed_black) {
    if (fix_parent)
      remove_fixup(tree, subst, fix_parent);
    else if (subst)
      subst->red = false;
  }
  if (tree->root) tree->root->red = false;
  // Cleared links let the node pass the assertion in itree_insert again.
  node->parent = node->left = node->right = nullptr;
  node->red = false;
  node->limit = 0;
  node->offset = 0;
  return node;
}

// --- Positions ------------------------------------------------------------------------------

intptr_t itree_node_begin(itree_tree *tree, itree_node *node) {
  validate(tree, node);
  return node->begin;
}

intptr_t itree_node_end(itree_tree *tree, itree_node *node) {
  validate(tree, node);
  return node->end;
}

void itree_node_set_region(itree_tree *tree, itree_node *node, intptr_t begin, intptr_t end) {
  validate(tree, node);
  // The begin is the sort key, so changing it means taking the node out and inserting it anew; a
  // new end alone leaves the node in place and affects only limits.
  if (begin != node->begin) {
    itree_remove(tree, node);
    // The cap leaves room for an end beyond the largest begin. An end before the begin is raised
    // to it, giving an empty node.
    node->begin = begin < ITREE_POS_MAX ? begin : ITREE_POS_MAX;
    node->end = end > node->begin ? end : node->begin;
    node->otick = tree->otick;
    insert_node(tree, node);
  } else if (end != node->end) {
    node->end = end > node->begin ? end : node->begin;
    propagate_limit(node);
  }
}

// --- Text changes ---------------------------------------------------------------------------

static intptr_t height_bound(const itree_tree *tree) {
  // A red-black tree of n nodes is at most 2*log2(n+1) high. For 7 nodes this gives floor(6.5) + 1
  // = 7. It is only a starting size, as the stack grows when needed.
  return intptr_t(std::floor(2 * std::log2(double(tree->size + 1)) + 0.5)) + 1;
}

void itree_insert_gap(itree_tree *tree, intptr_t pos, intptr_t length, bool before_markers) {
  if (!tree || length <= 0 || !tree->root) return;
  itree_stack *saved = itree_stack_create(0);
  if (!before_markers) {
    // Front-advance nodes at POS would have to pass nodes that start there
    // and stay; take them out and put them back shifted.
    itree_iterator it;
    // An empty node that advances only at the front is not taken out: its begin would move past
    // its end. With POS 10 and LENGTH 3, a front-advancing 10..15 ends up as 13..18, while such a
    // 10..10 stays.
    itree_iterator_start(&it, tree, pos, pos + 1, ITREE_PRE_ORDER);
    while (itree_node *n = itree_iterator_next(&it))
      if (n->begin == pos && n->front_advance && (n->begin < n->end || n->rear_advance)) itree_stack_push(saved, n);
    // Removal waits until the walk is over, because it relinks the nodes the iterator steps
    // through.
    for (intptr_t i = 0; i < saved->length; i++) itree_remove(tree, saved->nodes[i]);
  }
  if (tree->root) {
    itree_stack *stack = itree_stack_create(height_bound(tree));
    itree_stack_push(stack, tree->root);
    while (itree_node *n = itree_stack_pop(stack)) {
      inherit_offset(tree->otick, n);
      if (n->limit < pos) continue;  // nothing in this subtree reaches POS
      if (n->right) {
        // Nodes to the right start no earlier than N, so all lie beyond POS and move at both ends.
        // If N starts at POS exactly, the right side may hold nodes that also start there, so it
        // is walked instead.
        if (pos < n->begin) {  // the whole right subtree moves
          n->right->offset += length;
          // The new tick makes every node stale at once, so later walks push the offset down
          // before they rely on positions.
          tree->otick++;
        } else {
          itree_stack_push(stack, n->right);
        }
      }
      if (n->left) itree_stack_push(stack, n->left);
      // Without BEFORE_MARKERS a begin at POS stays, as the nodes that should move from there were
      // taken out. For POS 10 and LENGTH 3, 5..10 becomes 5..13 if it advances at the rear and is
      // unchanged otherwise.
      if (before_markers ? n->begin >= pos : n->begin > pos) n->begin += length;
      if (n->end > pos || (n->end == pos && (before_markers || n->rear_advance))) n->end += length;
      propagate_limit(n);  // the right child's offset may have moved too
    }
    itree_stack_destroy(stack);
  }
  while (itree_node *n = itree_stack_pop(saved)) {
    // Both ends move: a saved node either ended after POS or advances at the rear. Removal left
    // its positions true, so they can be adjusted directly.
    n->begin += length;
    n->end += length;
    n->otick = tree->otick;
    insert_node(tree, n);
  }
  itree_stack_destroy(saved);
}

void itree_delete_gap(itree_tree *tree, intptr_t pos, intptr_t length) {
  if (!tree || length <= 0 || !tree->root) return;
  itree_stack *stack = itree_stack_create(height_bound(tree));
  itree_stack_push(stack, tree->root);
  while (itree_node *n = itree_stack_pop(stack)) {
    inherit_offset(tree->otick, n);
    if (n->limit < pos) continue;
    if (n->right) {
      // Everything to the right starts after the deleted text and so shifts by the full length.
      if (pos + length < n->begin) {
        n->right->offset -= length;
        tree->otick++;
      } else {
        itree_stack_push(stack, n->right);
      }
    }
    if (n->left) itree_stack_push(stack, n->left);
    // Positions inside the deleted text collapse to POS. With POS 10 and LENGTH 5, 12 becomes 10
    // and 20 becomes 15. No two positions swap order this way, so unlike in itree_insert_gap no
    // node has to be taken out.
    if (pos < n->begin) n->begin = n->begin - length > pos ? n->begin - length : pos;
    if (pos < n->end) n->end = n->end - length > pos ? n->end - length : pos;
    propagate_limit(n);
  }
  itree_stack_destroy(stack);
}

// --- Iteration ------------------------------------------------------------------------------
// Each step pushes offsets down along the way, so the nodes handed out carry
// their true positions.  A subtree is entered only when its limit reaches
// BEGIN; right subtrees only below a node starting at or before END.

static bool node_matches(const itree_iterator *it, const itree_node *n) {
  // Touching is not enough: for the range 10..20, nodes 5..10 and 20..25 are rejected. The second
  // test admits the empty node 10..10, which the first one misses.
  return (n->begin < it->end && n->end > it->begin) || (n->begin == n->end && n->begin == it->begin);
}

static itree_node *current(const itree_iterator *it, itree_node *n) {
  if (n) inherit_offset(it->otick, n);
  return n;
}

static bool left_usable(const itree_iterator *it, itree_node *n) {
  return current(it, n->left) && n->left->limit >= it->begin;
}

static bool right_usable(const itree_iterator *it, itree_node *n) {
  // The begin test comes first because nodes to the right start no earlier than N. The child's
  // limit is read only after current has settled its offset.
  return n->begin <= it->end && current(it, n->right) && n->right->limit >= it->begin;
}

static itree_node *leftmost_usable(const itree_iterator *it, itree_node *n) {
  while (left_usable(it, n)) n = n->left;
  return n;
}

static itree_node *rightmost_usable(const itree_iterator *it, itree_node *n) {
  while (right_usable(it, n)) n = n->right;
  return n;
}

static itree_node *first_post_order(const itree_iterator *it, itree_node *n) {
  for (;;) {
    if (left_usable(it, n))
      n = n->left;
    else if (right_usable(it, n))
      n = n->right;
    else
      return n;
  }
}

static itree_node *successor(const itree_iterator *it, itree_node *n) {
  switch (it->order) {
    case ITREE_ASCENDING:
      // The climb leaves right children behind until it goes up from a left child; that parent
      // comes next. It may lie outside the range, which itree_iterator_next filters out.
      if (right_usable(it, n)) return leftmost_usable(it, n->right);
      while (n->parent && n->parent->right == n) n = n->parent;
      return n->parent;
    case ITREE_DESCENDING:
      if (left_usable(it, n)) return rightmost_usable(it, n->left);
      while (n->parent && n->parent->left == n) n = n->parent;
      return n->parent;
    case ITREE_PRE_ORDER:
      if (left_usable(it, n)) return n->left;
      for (;;) {
        if (right_usable(it, n)) return n->right;
        while (n->parent && n->parent->right == n) n = n->parent;  // its right side is done
        if (!n->parent) return nullptr;
        n = n->parent;  // reached from the left: its right side is next
      }
    case ITREE_POST_ORDER: {
      itree_node *p = n->parent;
      // A parent comes after both its subtrees, so coming up from the left leads into the right
      // side first, down to its earliest node in post-order.
      if (p && p->left == n && right_usable(it, p)) return first_post_order(it, p->right);
      return p;
    }
  }
  return nullptr;
}

void itree_iterator_start(itree_iterator *it, itree_tree *tree, intptr_t begin, intptr_t end, itree_order order) {
  it->begin = begin;
  it->end = end;
  // The tick is copied once, so a walk has to be finished before a text change advances the tree's
  // own.
  it->otick = tree->otick;
  it->order = order;
  itree_node *root = current(it, tree->root);
  if (!root)
    it->node = nullptr;
  else if (order == ITREE_ASCENDING)
    it->node = root->limit >= begin ? leftmost_usable(it, root) : nullptr;
  else if (order == ITREE_DESCENDING)
    it->node = root->limit >= begin ? rightmost_usable(it, root) : nullptr;
  else if (order == ITREE_PRE_ORDER)
    it->node = root;
  else
    it->node = root->limit >= begin ? first_post_order(it, root) : nullptr;
}

itree_node *itree_iterator_next(itree_iterator *it) {
  while (itree_node *n = it->node) {
    if (it->order == ITREE_ASCENDING && n->begin > it->end) break;  // the rest start later still
    // The next node is chosen before N is handed out. If the caller then narrows the range, that
    // node is still tested against the new bounds on the next call.
    it->node = successor(it, n);
    if (node_matches(it, n)) return n;
  }
  it->node = nullptr;
  return nullptr;
}

// Bounds can only tighten; a wider value is ignored, since subtrees already skipped would not be
// revisited.
void itree_iterator_narrow(itree_iterator *it, intptr_t begin, intptr_t end) {
  if (begin > it->begin) it->begin = begin;
  if (end < it->end) it->end = end;
}

// --- Checker --------------------------------------------------------------------------------

struct check_result {
  intptr_t black_height, limit, count, min_begin, max_begin;
};

// Checks the subtree at N whose ancestors' offsets sum to ABOVE.
static const char *check_node(itree_tree *tree, itree_node *n, intptr_t above, check_result *r) {
  // A null child counts as one black level, so a lone black root has height 2. The extreme values
  // are placeholders, and callers look at the count before using them.
  if (!n) {
    *r = {1, INTPTR_MIN, 0, INTPTR_MAX, INTPTR_MIN};
    return nullptr;
  }
  if (n->otick == tree->otick && above != 0) return "a current node under a pending offset";
  if (n->otick > tree->otick) return "a node stamped after the tree's tick";
  if (n->end < n->begin) return "a node ending before it starts";
  if (n->red && (is_red(n->left) || is_red(n->right))) return "a red node with a red child";
  if ((n->left && n->left->parent != n) || (n->right && n->right->parent != n)) return "a broken parent link";
  check_result l, rr;
  // Offsets are summed rather than pushed down, so checking leaves the tree unmodified.
  intptr_t mine = above + n->offset;
  if (const char *e = check_node(tree, n->left, mine, &l)) return e;
  if (const char *e = check_node(tree, n->right, mine, &rr)) return e;
  if (l.black_height != rr.black_height) return "unequal black heights";
  intptr_t begin = n->begin + mine;
  if (l.count && l.max_begin > begin) return "a left descendant starting after its ancestor";
  // Equal starts are accepted on both sides. Insertion sends them left, but a rotation can lift
  // that left child and leave its former parent, with the same begin, on its right.
  if (rr.count && rr.min_begin < begin) return "a right descendant starting before its ancestor";
  intptr_t limit = n->end + mine;
  if (l.count && l.limit > limit) limit = l.limit;
  if (rr.count && rr.limit > limit) limit = rr.limit;
  if (n->limit + mine != limit) return "a wrong limit";
  r->black_height = l.black_height + (n->red ? 0 : 1);
  r->limit = limit;
  r->count = l.count + rr.count + 1;
  r->min_begin = l.count ? l.min_begin : begin;
  r->max_begin = rr.count ? rr.max_begin : begin;
  return nullptr;
}

// Returns null when all rules hold, otherwise a description of the first one found broken.
const char *itree_check(itree_tree *tree) {
  if (is_red(tree->root)) return "a red root";
  if (tree->root && tree->root->parent) return "a root with a parent";
  check_result r;
  if (const char *e = check_node(tree, tree->root, 0, &r)) return e;
  if (r.count != tree->size) return "a wrong size";
  return nullptr;
}
