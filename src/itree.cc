// The overlay tree.  For now only the initialisation of a fresh node, which
// the allocator needs to make overlays.

#include "itree.h"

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
