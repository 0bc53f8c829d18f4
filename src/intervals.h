// The text-property interval: one node of the weight-balanced tree that
// carries the property lists of a string or a buffer text.  The allocator
// makes and recycles nodes; the tree operations belong to the text-property
// code.
#pragma once

#include "object.h"

struct interval {
  intptr_t total_length;  // characters in this node and its subtrees
  intptr_t position;      // cached start; valid only right after a lookup
  interval *left, *right;
  union {
    interval *parent;  // the parent node
    lisp_object obj;     // the owning string or buffer, when up_is_object
  } up;
  uint8_t flags;  // INTERVAL_* bits below
  lisp_object plist;
};
static_assert(sizeof(interval) == 56);

constexpr uint8_t INTERVAL_UP_IS_OBJECT = 0x80;
constexpr uint8_t INTERVAL_GC_MARK = 0x40;
constexpr uint8_t INTERVAL_WRITE_PROTECT = 0x20;
constexpr uint8_t INTERVAL_VISIBLE = 0x10;
constexpr uint8_t INTERVAL_FRONT_STICKY = 0x08;
constexpr uint8_t INTERVAL_REAR_STICKY = 0x04;
