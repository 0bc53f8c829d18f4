// Category sets and category tables, read by regular expressions, display
// and word motion.  A category is the fixnum of its mnemonic (' ' to '~'); a
// category set is a 128-bit bool-vector with bit N set for category N.
#pragma once

#include "object.h"

constexpr int CATEGORY_SET_BITS = 128;
constexpr int FIRST_CATEGORY = ' ', LAST_CATEGORY = '~';
constexpr int CATEGORY_COUNT = LAST_CATEGORY - FIRST_CATEGORY + 1;  // docstring vector slots

inline bool CATEGORYP(lisp_object x) {
  return FIXNUMP(x) && FIRST_CATEGORY <= XFIXNUM(x) && XFIXNUM(x) <= LAST_CATEGORY;
}
inline bool CATEGORYSETP(lisp_object x) { return BOOL_VECTOR_P(x) && bool_vector_size(x) == CATEGORY_SET_BITS; }
// Whether CATEGORY (a category) is in SET (a category set).
inline bool CATEGORY_MEMBER(int category, lisp_object set) { return bool_vector_bitref(set, category); }

// The category set of character C in the current buffer's category table
// (default and parents included); never signals.
lisp_object char_category_set(int c);
// Whether a word boundary lies between C1 and C2: by `char-script-table'
// and the rules of `word-separating-categories' (same script) or
// `word-combining-categories' (different scripts).  Never signals.
bool word_boundary_p(int c1, int c2);

// Make the standard category table and store it as buffer_defaults'.
void init_category_once();
void syms_of_category();
