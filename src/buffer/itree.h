// The overlay tree: a red-black interval tree per buffer ordered by start
// position, augmented with each subtree's largest end and shifted lazily by
// pending offsets.  It knows nothing of Lisp beyond the overlay in `data`.
#pragma once

#include "object.h"

struct itree_node {
  itree_node *parent, *left, *right;
  intptr_t begin, end;
  intptr_t limit;   // largest end in the subtree
  intptr_t offset;  // shift not yet applied to this subtree
  uint64_t otick;
  lisp_object data;  // the overlay
  bool red : 1;
  bool rear_advance : 1;
  bool front_advance : 1;
};
static_assert(sizeof(itree_node) == 80);

struct itree_tree {
  itree_node *root;
  uint64_t otick;  // nodes stamped with it have no pending offset above them
  intptr_t size;
};

enum itree_order { ITREE_ASCENDING = 0, ITREE_DESCENDING = 1, ITREE_PRE_ORDER = 2, ITREE_POST_ORDER = 3 };

// One iteration's state; the tree must not change while it is in use.
struct itree_iterator {
  itree_node *node;  // the next candidate
  intptr_t begin, end;
  uint64_t otick;
  itree_order order;
};

// Scratch stack of the gap operations.
struct itree_stack {
  itree_node **nodes;
  intptr_t size, length;
};

// Initialise a fresh NODE: no links, begin and end -1, the two advance
// flags, DATA the overlay it belongs to.
void itree_node_init(itree_node *node, bool front_advance, bool rear_advance, lisp_object data);

itree_tree *itree_create();         // a new empty tree
void itree_clear(itree_tree *tree);   // forgets every node; the nodes are not touched
void itree_destroy(itree_tree *tree); // frees the header only
intptr_t itree_size(const itree_tree *tree);

// Put NODE at BEGIN..END into TREE.
void itree_insert(itree_tree *tree, itree_node *node, intptr_t begin, intptr_t end);
// Unlink NODE from TREE and return it: black, no links, true begin and end.
itree_node *itree_remove(itree_tree *tree, itree_node *node);
// NODE's true start and end.
intptr_t itree_node_begin(itree_tree *tree, itree_node *node);
intptr_t itree_node_end(itree_tree *tree, itree_node *node);
// Move NODE to BEGIN..END (BEGIN clamped to 2^63 - 2, END raised to it).
void itree_node_set_region(itree_tree *tree, itree_node *node, intptr_t begin, intptr_t end);

// Shift for LENGTH characters inserted or deleted at POS; TREE may be null.
void itree_insert_gap(itree_tree *tree, intptr_t pos, intptr_t length, bool before_markers);
void itree_delete_gap(itree_tree *tree, intptr_t pos, intptr_t length);

// Iterate over the nodes intersecting BEGIN..END (half-open), plus empty
// nodes at BEGIN, in ORDER.  next returns null when done.
void itree_iterator_start(itree_iterator *it, itree_tree *tree, intptr_t begin, intptr_t end, itree_order order);
itree_node *itree_iterator_next(itree_iterator *it);
// Shrink the range to max(old begin, BEGIN) .. min(old end, END).
void itree_iterator_narrow(itree_iterator *it, intptr_t begin, intptr_t end);

// The stack of the gap operations: a negative capacity counts as 0.
itree_stack *itree_stack_create(intptr_t initial_size);
void itree_stack_push(itree_stack *stack, itree_node *node);
itree_node *itree_stack_pop(itree_stack *stack);  // null when empty
void itree_stack_destroy(itree_stack *stack);

// The tree's consistency checker: search order, red-black rules, limits,
// ticks and size.  Returns null when sound, else what is broken.
const char *itree_check(itree_tree *tree);
