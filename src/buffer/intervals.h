// Text properties: the interval tree that groups a text's characters into
// runs sharing one property list (node record, lookup, walks, balancing,
// splitting, merging, property comparison and lookup, adjustment to edits),
// and the native interface of the text-property primitives and checks.
#pragma once

#include "object.h"

struct buffer;

// --- The node ------------------------------------------------------------------
// One run of characters.  Nodes are allocated cleared by make_interval and
// never freed explicitly: a node dropped from its tree is left to the
// collector, which marks through traverse_intervals_noorder.
struct interval {
  int64_t total_length;  // characters of this node and its whole subtree
  int64_t position;      // cached start; valid only right after the operation that returned the node
  interval *left;        // text before this node
  interval *right;       // text after this node
  union {
    interval *node;   // the parent
    lisp_object obj;  // the owning string or buffer, when INTERVAL_UP_IS_OBJECT
  } up;
  uint8_t flags;  // INTERVAL_* bits
  lisp_object plist;
};
static_assert(sizeof(interval) == 56);
static_assert(offsetof(interval, position) == 8 && offsetof(interval, left) == 16);
static_assert(offsetof(interval, right) == 24 && offsetof(interval, up) == 32);
static_assert(offsetof(interval, flags) == 40 && offsetof(interval, plist) == 48);

// The flag byte, from its most significant bit; the collector and the dump
// format rely on these positions.
constexpr uint8_t INTERVAL_UP_IS_OBJECT = 0x80;
constexpr uint8_t INTERVAL_GC_MARK = 0x40;
constexpr uint8_t INTERVAL_WRITE_PROTECT = 0x20;
constexpr uint8_t INTERVAL_VISIBLE = 0x10;
constexpr uint8_t INTERVAL_FRONT_STICKY = 0x08;
constexpr uint8_t INTERVAL_REAR_STICKY = 0x04;
// The four flags that only travel with the plist.
constexpr uint8_t INTERVAL_CARRIED_FLAGS =
    INTERVAL_WRITE_PROTECT | INTERVAL_VISIBLE | INTERVAL_FRONT_STICKY | INTERVAL_REAR_STICKY;

// --- Derived quantities (a missing child counts as length 0) ---------------------
inline ptrdiff_t TOTAL_LENGTH(const interval *i) { return i ? i->total_length : 0; }
inline ptrdiff_t LEFT_TOTAL_LENGTH(const interval *i) { return TOTAL_LENGTH(i->left); }
inline ptrdiff_t RIGHT_TOTAL_LENGTH(const interval *i) { return TOTAL_LENGTH(i->right); }
// Characters of the node itself.
inline ptrdiff_t INTERVAL_LENGTH(const interval *i) {
  return i->total_length - LEFT_TOTAL_LENGTH(i) - RIGHT_TOTAL_LENGTH(i);
}
// Position just after the node's last character (from its cached position).
inline ptrdiff_t INTERVAL_END(const interval *i) { return i->position + INTERVAL_LENGTH(i); }

// --- Links ---------------------------------------------------------------------------
inline bool INTERVAL_HAS_OBJECT(const interval *i) { return i->flags & INTERVAL_UP_IS_OBJECT; }
inline bool INTERVAL_HAS_PARENT(const interval *i) { return !INTERVAL_HAS_OBJECT(i) && i->up.node; }
inline bool ROOT_INTERVAL_P(const interval *i) { return !INTERVAL_HAS_PARENT(i); }
inline interval *INTERVAL_PARENT(const interval *i) { return INTERVAL_HAS_OBJECT(i) ? nullptr : i->up.node; }
inline lisp_object interval_object(const interval *i) { return INTERVAL_HAS_OBJECT(i) ? i->up.obj : Qnil; }
inline bool AM_LEFT_CHILD(const interval *i) { return INTERVAL_HAS_PARENT(i) && i->up.node->left == i; }
inline bool AM_RIGHT_CHILD(const interval *i) { return INTERVAL_HAS_PARENT(i) && i->up.node->right == i; }
inline void set_interval_parent(interval *i, interval *parent) {
  i->flags &= ~INTERVAL_UP_IS_OBJECT;
  i->up.node = parent;
}
inline void set_interval_object(interval *i, lisp_object owner) {
  i->flags |= INTERVAL_UP_IS_OBJECT;
  i->up.obj = owner;
}

// --- Owners ------------------------------------------------------------------------------
inline interval *string_intervals(lisp_object s) { return XSTRING(s)->intervals; }
inline void set_string_intervals(lisp_object s, interval *i) { XSTRING(s)->intervals = i; }
// The root of OBJECT's tree, and its replacement (which also points the new
// root back at OBJECT).  A buffer's tree hangs from its text, so an indirect
// buffer reaches its base's; an owner that is neither buffer nor string is
// a fatal error.
interval *object_intervals(lisp_object object);
void set_object_intervals(lisp_object object, interval *root);

// --- Building and lookup -----------------------------------------------------------------
// A one-node tree covering all of OBJECT's text (a buffer's from position 1,
// whatever its narrowing), installed as its root.  A string in pure storage
// signals the pure-storage write error.
interval *create_root_interval(lisp_object object);
// The node of TREE containing POSITION, its position set; the last node for a
// position at or past the end; null for a null tree.  Balances TREE first
// unless it is a detached node.
interval *find_interval(interval *tree, ptrdiff_t position);
// In-order successor / predecessor with position set from I's; null at the
// ends and for null.
interval *next_interval(interval *i);
interval *previous_interval(interval *i);
// From I (position valid), the node containing POSITION, walking children and
// parents; null for null.  Outside the tree: error "Point before start of
// properties" / "Point %td after end of properties".
interval *update_interval(interval *i, ptrdiff_t position);
// FUNCTION (node, ARG) on every node in text order, positions counted from POSITION.
void traverse_intervals(interval *tree, ptrdiff_t position, void (*function)(interval *, void *), void *arg);
// FUNCTION (node, ARG) once on every node, each before its subtrees, positions untouched.
void traverse_intervals_noorder(interval *tree, void (*function)(interval *, void *), void *arg);

// --- Reshaping ------------------------------------------------------------------------------
// A new node with I's characters from OFFSET on (0 < OFFSET < length of I);
// I keeps the rest and its plist, the new node has an empty plist.
interval *split_interval_right(interval *i, ptrdiff_t offset);
// A new node with I's first OFFSET characters and I's old position; I keeps
// the rest (its position grows by OFFSET) and its plist.
interval *split_interval_left(interval *i, ptrdiff_t offset);
// I's characters move into its predecessor, which is returned; I leaves the
// tree.  I must have a predecessor (fatal otherwise).
interval *merge_interval_left(interval *i);
// The same towards the successor, which must exist.
interval *merge_interval_right(interval *i);
// Removes I, whose own length has become 0, from its tree; its subtrees take its place.
void delete_interval(interval *i);
// The new root of the subtree at I after weight-balancing it by text length;
// the caller stores it when I was a tree's root.
interval *balance_an_interval(interval *i);
// Balances the subtree at I when I is owned or has a parent (a detached node
// is returned as is); an owned root's replacement is stored in the owner.
interval *balance_possible_root_interval(interval *i);
// The root of TREE after rebalancing every subtree, bottom-up; null for null.
interval *balance_intervals(interval *tree);

// --- Properties --------------------------------------------------------------------------------
// A fresh top-level copy of PLIST; the values are shared.
lisp_object copy_plist(lisp_object plist);
// Unless both plists are empty, TARGET gets a fresh copy of SOURCE's plist and its carried flags.
void copy_properties(interval *source, interval *target);
// Whether A and B carry the same properties, values compared with eq, pair
// order ignored; a null node counts as one with an empty plist.
bool intervals_equal(interval *a, interval *b);
// Whether STRING2 has the properties of STRING1 (values compared with equal) at
// every position of STRING1; a string without a tree has no properties.
bool compare_string_intervals(lisp_object string1, lisp_object string2);
// PROP's value in PLIST with the fallbacks: a `category' symbol's property,
// `char-property-alias-alist', and (when TEXTPROP) `default-text-properties'.
lisp_object lookup_char_property(lisp_object plist, lisp_object prop, bool textprop);
// lookup_char_property with every fallback.
lisp_object textget(lisp_object plist, lisp_object prop);
// For OBJECT's text (nil: the current buffer): false when there is no tree, POSITION is at the end, or
// PROP is nil there; else true with *VAL the value and *START..*END the run
// of neighbouring nodes whose values are eq to it.
bool get_property_and_range(ptrdiff_t position, lisp_object prop, lisp_object *val, ptrdiff_t *start,
                            ptrdiff_t *end, lisp_object object);

// --- Copying -----------------------------------------------------------------------------------
// A new unowned balanced tree with TREE's properties for LENGTH characters from
// START (positions of TREE's owner); null when TREE is null, LENGTH <= 0, or
// the range lies inside one node without properties.  The caller sets its owner.
interval *copy_intervals(interval *tree, ptrdiff_t start, ptrdiff_t length);

// --- Editing ----------------------------------------------------------------------------------
// PROP is in the stickiness set SET: SET lists it, or SET is a non-nil
// non-list standing for every property.
bool sticky_member(lisp_object prop, lisp_object set);
// The properties text inserted between text with PLEFT and text with PRIGHT
// inherits through stickiness, with its own front-sticky / rear-nonsticky
// lists.  Malformed plists signal wrong-type-argument (listp).
lisp_object merge_properties_sticky(lisp_object pleft, lisp_object pright);
// Adjusts B's tree (if any) to LENGTH characters inserted at START (already
// in the text; they inherit through stickiness) or, for a negative LENGTH,
// to -LENGTH characters deleted from START.
void offset_intervals(buffer *b, ptrdiff_t start, ptrdiff_t length);
// Gives the LENGTH characters just inserted at POSITION of BUFFER (covered
// by the tree through offset_intervals) the properties of SOURCE, a tree of
// exactly LENGTH characters: added where missing with INHERIT, else replacing
// what was inherited (a null SOURCE removes them, with undo records).
// Signals wrong-type-argument (consp) for an odd plist merged with INHERIT.
void graft_intervals_into_buffer(interval *source, ptrdiff_t position, ptrdiff_t length, lisp_object buffer,
                                 bool inherit);
// STRING, of LENGTH characters, gets the properties of BUFFER's text from POSITION.
void copy_intervals_to_string(lisp_object string, lisp_object buffer, ptrdiff_t position, ptrdiff_t length);
// Converts the current buffer's tree after its text changed representation:
// MULTI when byte lengths became character lengths, else the other way.
void set_intervals_multibyte(bool multi);

// --- Consistency ----------------------------------------------------------------------------------
// Checks the tree at ROOT: each total length is its children's plus a positive
// own length, each child's up link is its parent, an owned root is its owner's
// root and covers the owner's whole text (a buffer's from 1 to Z); with BALANCED, no node could be
// rotated to a strictly smaller imbalance.  Null when sound, else the first fault.
const char *interval_tree_fault(const interval *root, bool balanced);

// --- Text-property primitives (textprop.cc) ----------------------------------------------------------
// The range check of the range primitives: OBJECT must be a buffer (nil: the
// current one) or a string; *BEGIN and *END become ordered fixnum positions
// within its accessible text.  Null for an empty range or text, or a text
// without a tree (FORCE creates one), else the node at *BEGIN.  Signals wrong-type-argument (buffer-or-string-p / integer-or-marker-p)
// and args-out-of-range with the positions as given.
interval *validate_interval_range(lisp_object object, lisp_object *begin, lisp_object *end, bool force);
// Replaces the properties of START..END of OBJECT with PROPERTIES (nil: none);
// t, or nil when there was nothing to do.  COHERENT asks for the buffer change
// protocol.  Signals as validate_interval_range, and error "Odd length text property list".
lisp_object set_text_properties(lisp_object start, lisp_object end, lisp_object properties, lisp_object object,
                                lisp_object coherent);
// The replacement itself, from I (the node containing START), without the
// change protocol but with undo records for a buffer (made current meanwhile).
void set_text_properties_1(lisp_object start, lisp_object end, lisp_object properties, lisp_object object,
                           interval *i);
// The (S E PLIST) runs of START..END of OBJECT that carry properties, clipped
// to the range, last run first; with PROP non-nil only runs having PROP, as (PROP VALUE).
lisp_object text_property_list(lisp_object object, lisp_object start, lisp_object end, lisp_object prop);
// add-text-properties on OBJECT for each (S E PLIST) of LIST, shifted by the fixnum DELTA.
void add_text_properties_from_list(lisp_object object, lisp_object list, lisp_object delta);
// Copies the properties of START..END of SRC (only PROP when non-nil) to DEST
// at POS; t when anything changed.  POS + length past the fixnum range signals
// args-out-of-range (POS END).
lisp_object copy_text_properties(lisp_object start, lisp_object end, lisp_object src, lisp_object pos,
                                 lisp_object dest, lisp_object prop);

// One run of put_text_property_runs: PROP is to be VALUE on START..END.
struct text_run {
  ptrdiff_t start, end;
  lisp_object value;
};
// Puts PROP on the N RUNS of the current buffer (in order, apart, none empty)
// with the effect of one put-text-property per run, building the nodes at
// once.  Only where that effect is plain bookkeeping: no change hooks, no
// undo, writable text without default properties, and the runs inside one
// node with no properties.  False, with nothing done, otherwise.
bool put_text_property_runs(lisp_object prop, const text_run *runs, int n);
// The same on STRING, where there are no hooks or undo: false, with nothing
// done, unless the runs lie inside one node with no properties.
bool put_string_property_runs(lisp_object string, lisp_object prop, const text_run *runs, int n);
// The property-change step of the change protocol for START..END of BUFFER
// (made current meanwhile): the before-change step, the unchanged bounds, the
// first-change undo entry, modiff + 1.  May run Lisp and signal what it signals.
void modify_text_properties(lisp_object buffer, ptrdiff_t start, ptrdiff_t end);
// The node containing POSITION of OBJECT (nil: the current buffer; t: none,
// null); null for empty accessible text or no tree.  POSITION outside the
// accessible text signals args-out-of-range (POSITION POSITION).
interval *interval_of(ptrdiff_t position, lisp_object object);
// LIST of (S E PLIST) fixed for a string whose end moved from OLD_END to
// NEW_END: entries from NEW_END on are dropped, ends at OLD_END or past
// NEW_END become NEW_END.  Edits LIST and returns its new head.
lisp_object extend_property_ranges(lisp_object list, lisp_object old_end, lisp_object new_end);
// get-char-property of PROP at POSITION of OBJECT, *OVERLAY (when given) set
// to the overlay it came from or nil.  Signals as get-char-property.
lisp_object get_char_property_and_overlay(lisp_object position, lisp_object prop, lisp_object object,
                                          lisp_object *overlay);

// --- Checks of property changes ------------------------------------------------------------------------
// The insertion hooks of the text before / after the insertion point found
// by the last insertion check; nil at the start of every check.
extern lisp_object interval_insert_behind_hooks, interval_insert_in_front_hooks;
// Before a change of B's START..END (START = END: an insertion there):
// refuses read-only text (text-read-only) and a read-only buffer where the
// text lacks inhibit-read-only (buffer-read-only), runs the changed text's
// modification-hooks, or remembers the insertion hooks.  Nothing without a tree.
void verify_interval_modification(buffer *b, ptrdiff_t start, ptrdiff_t end);
// After an insertion of START..END: runs the remembered insertion hooks, the
// list behind first, the same list once.
void report_interval_modification(lisp_object start, lisp_object end);
// -1 when text inserted at POS of BUFFER (nil: current) would inherit PROP
// from the character before, 1 from the one after, 0 from neither.
int text_property_stickiness(lisp_object prop, lisp_object pos, lisp_object buffer);
// Signals text-read-only, with (VALUE) as data when VALUE is a string.
[[noreturn]] void text_read_only(lisp_object value);
// Calls each function of LIST with START and END; a non-list signals
// wrong-type-argument (listp).
void call_mod_hooks(lisp_object list, lisp_object start, lisp_object end);

void syms_of_textprop();
