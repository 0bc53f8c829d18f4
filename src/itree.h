// The overlay tree: a red-black interval tree per buffer ordered by start
// position.  This header fixes the node every overlay owns and how a fresh
// node is initialised; the tree operations come with the buffer subsystem.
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

// Initialise a fresh NODE: no links, begin and end -1, the two advance
// flags, DATA the overlay it belongs to.
void itree_node_init(itree_node *node, bool front_advance, bool rear_advance, lisp_object data);
