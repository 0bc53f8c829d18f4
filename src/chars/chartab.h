// Char-tables: the sparse map from every character code to a Lisp value.
// Owns the `char_table' and `sub_char_table' records, their lookup and store
// (characters and ranges), run traversal, shrinking, copying and shape check.
#pragma once

#include "object.h"

// Per trie level (0 = the char-table itself, 1-3 = sub-char-tables): slots,
// characters covered by one slot, and the shift that gives a slot index.
inline constexpr int chartab_size[4] = {64, 16, 32, 128};
inline constexpr int chartab_chars[4] = {65536, 4096, 128, 1};
inline constexpr int chartab_bits[4] = {16, 12, 7, 0};

// default_val, parent, purpose, ascii and the 64 top slots.
constexpr int CHAR_TABLE_STANDARD_SLOTS = 4 + 64;
constexpr int CHAR_TABLE_MAX_EXTRA_SLOTS = 10;

// Pseudovector type 32: 68 + extras Lisp slots, all traced.
struct lisp_char_table {
  vectorlike_header header;
  lisp_object default_val;  // value of characters whose leaf is nil
  lisp_object parent;       // nil or a char-table consulted after default_val
  lisp_object purpose;      // the subtype symbol
  lisp_object ascii;        // depth-3 sub-table for 0..127, or the value covering them
  lisp_object contents[64];
  lisp_object extras[];
};
static_assert(offsetof(lisp_char_table, ascii) == 32 && offsetof(lisp_char_table, contents) == 40);
static_assert(sizeof(lisp_char_table) == 8 + CHAR_TABLE_STANDARD_SLOTS * 8);

// Pseudovector type 33.  The header counts 1 + chartab_size[depth] Lisp
// slots, but the first word (depth, immediates, min_char) is not a Lisp
// value: the collector and the dump skip it.
struct lisp_sub_char_table {
  vectorlike_header header;
  int8_t depth;         // 1, 2 or 3
  uint8_t immediates;   // set by the collector: no slot holds what marking would reach
  int16_t spare;
  int32_t min_char;     // first character covered
  lisp_object contents[];
};
static_assert(offsetof(lisp_sub_char_table, depth) == 8 && offsetof(lisp_sub_char_table, min_char) == 12);
static_assert(offsetof(lisp_sub_char_table, immediates) == 9, "the collector reads the flag at byte 9");
static_assert(offsetof(lisp_sub_char_table, contents) == 16);

inline lisp_char_table *XCHAR_TABLE(lisp_object o) {
  eassert(CHAR_TABLE_P(o));
  return reinterpret_cast<lisp_char_table *>(XVECTORLIKE(o));
}
inline lisp_sub_char_table *XSUB_CHAR_TABLE(lisp_object o) {
  eassert(SUB_CHAR_TABLE_P(o));
  return reinterpret_cast<lisp_sub_char_table *>(XVECTORLIKE(o));
}
// The slots of SUB for writing: every store into a sub-char-table goes
// through here, since the collector trusts `immediates' to skip the slots
// (no collection may come between this call and the store).
inline lisp_object *sub_char_table_slots_for_write(lisp_object sub) {
  lisp_sub_char_table *s = XSUB_CHAR_TABLE(sub);
  s->immediates = 0;
  return s->contents;
}
inline int CHAR_TABLE_EXTRA_SLOTS(const lisp_char_table *ct) {
  return int(ct->header.size & PSEUDOVECTOR_SIZE_MASK) - CHAR_TABLE_STANDARD_SLOTS;
}

// Value of character C (0..MAX_CHAR) in TABLE: the leaf, else default_val,
// else the parent chain's value.  Never signals; allocates only to expand a
// compressed leaf of a property table, once.
lisp_object char_table_ref(lisp_object table, int c);
// Store VALUE for the single character C; signals `error' if VALUE is a
// sub-char-table (it would corrupt the trie).
void char_table_set(lisp_object table, int c, lisp_object value);
// Store VALUE for FROM..TO inclusive (nothing changes when FROM > TO);
// same check as char_table_set.
void char_table_set_range(lisp_object table, int from, int to, lisp_object value);
// Value of C with nil read as default_val (parents not consulted); narrows
// *FROM and *TO (in/out; negative means 0 and MAX_CHAR) to the widest run
// around C whose values are eq to it.
lisp_object char_table_ref_and_range(lisp_object table, int c, int *from, int *to);
// Call C_FUNCTION (ARG, KEY, VALUE), or the Lisp FUNCTION with (KEY VALUE),
// for each maximal run of characters sharing one non-nil value (eq), in
// ascending order; nil leaves read as default_val, then as the parent's
// values.  KEY is the character for a one-character run, else a cons
// (FROM . TO) reused between calls.  A Lisp FUNCTION of a property table
// with a decoder sees decoded values.
void map_char_table(void (*c_function)(lisp_object arg, lisp_object key, lisp_object value), lisp_object function,
                    lisp_object table, lisp_object arg);
// The walk of map_char_table for the encoder tables of charsets: runs of
// non-nil leaves, whose code points in CS (when CS is non-null) lie in
// FROM..TO, each reported as a fresh-per-walk cons (FIRST . LAST) to
// C_FUNCTION (ARG, RANGE) or the Lisp FUNCTION with (RANGE ARG).  Slots that
// are not sub-tables end a run.
struct charset;
void map_char_table_for_charset(void (*c_function)(lisp_object arg, lisp_object range), lisp_object function,
                                lisp_object table, lisp_object arg, charset *cs, uint32_t from, uint32_t to);
// A new char-table whose sub-tables are fresh copies; extras are shared values.
lisp_object copy_char_table(lisp_object table);
// What the ascii slot must hold, computed from TABLE's top slot 0.
lisp_object char_table_ascii(lisp_object table);
// For the reader: whether the plain vector VECTOR can become a char-table as
// is: 68 to 78 slots, parent nil or a char-table, ascii a plain value or a
// sound depth-3 sub-table for 0..127, and top slots whose sub-tables nest
// with exactly the depth, first character and size of their position.
bool char_table_vector_valid_p(lisp_object vector);
// The same check on a char-table (the reader checks again after filling in
// the #N# references it held).
bool char_table_valid_p(lisp_object table);

// Lookup for hot paths: characters below 128 go through the ascii cache
// (repeated on the parent chain), others through char_table_ref.
inline lisp_object CHAR_TABLE_REF(lisp_object table, int c) {
  if (c >= 128) return char_table_ref(table, c);
  for (;;) {
    const lisp_char_table *ct = XCHAR_TABLE(table);
    lisp_object v = ct->ascii;
    if (SUB_CHAR_TABLE_P(v)) v = XSUB_CHAR_TABLE(v)->contents[c];
    if (NILP(v)) v = ct->default_val;
    if (!NILP(v) || !CHAR_TABLE_P(ct->parent)) return v;
    table = ct->parent;
  }
}

// Counts every change of any char-table's entries, default, parent or extra
// slots (those set from Lisp), so that a cache of lookups can tell when it
// may be stale.
extern uintmax_t char_table_changes;

// Store for hot paths: an ASCII character whose depth-3 table exists is
// written in place; everything else goes through char_table_set.
inline void CHAR_TABLE_SET(lisp_object table, int c, lisp_object value) {
  char_table_changes++;
  lisp_object ascii = XCHAR_TABLE(table)->ascii;
  if (c < 128 && SUB_CHAR_TABLE_P(ascii) && !SUB_CHAR_TABLE_P(value))
    sub_char_table_slots_for_write(ascii)[c] = value;
  else
    char_table_set(table, c, value);
}

// --- Unicode property tables ---
// A char-table of purpose `char-code-property-table' with 5 extra slots, in
// which a depth-2 slot may hold a compressed string for its 128 characters.
bool uniprop_table_p(lisp_object table);
// Replace the compressed string in slot IDX of the depth-2 sub-table SUB by
// the depth-3 table it encodes, and return that table.
lisp_object uniprop_table_uncompress(lisp_object sub, int idx);
// Turns a stored value into what Lisp sees of it.
using uniprop_decoder = lisp_object (*)(lisp_object table, lisp_object value);
// The decoder of TABLE (a property table with decoder index 0), or null.
uniprop_decoder uniprop_get_decoder(lisp_object table);
lisp_object uniprop_decode_value_run_length(lisp_object table, lisp_object value);
// The decoded value of character C in the property table TABLE.
lisp_object get_unicode_property(lisp_object table, int c);
// The property table of PROP, loaded from its file on first use; nil when
// PROP has none or its file does not make a proper one.
lisp_object uniprop_table(lisp_object prop);

void syms_of_chartab();

// --- Case tables (casetab.cc) ---
// A case table is a downcase table of purpose `case-table' whose three extra
// slots hold the upcase, canonicalize and equivalence tables, each derived
// on installation when nil.
struct buffer;
// The four tables of the standard case table.
extern lisp_object Vascii_downcase_table, Vascii_upcase_table, Vascii_canon_table, Vascii_eqv_table;
// Give B the standard case tables, first re-deriving any of the standard
// table's extra slots that is not a char-table (which may signal).
void reset_buffer_case_tables(buffer *b);
// Build and install the ASCII standard case table; before any buffer exists.
void init_casetab_once();
void syms_of_casetab();
