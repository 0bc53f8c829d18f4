// The core list library: walks of cdr chains, lengths, membership and
// association, property lists, equality, ordering and hashing of values,
// features, and the hash table record shared with the collector, the printer
// and the dump.
#pragma once

#include "eval.h"
#include "object.h"

// A list built front to back.
struct list_builder {
  lisp_object head = Qnil, tail = Qnil;
  void add(lisp_object x) {
    lisp_object cell = Fcons(x, Qnil);
    if (NILP(tail))
      head = cell;
    else
      XSETCDR(tail, cell);
    tail = cell;
  }
};

// Brent's cycle detection over a cdr chain: a reference tail is moved to the
// current tail after 2 steps, then 4 more, 8 more ..., and compared otherwise.
struct tail_walk {
  lisp_object ref;
  intmax_t left = 2, interval = 2;
  // Advance to TAIL; true when TAIL closes a cycle.
  bool step(lisp_object tail) {
    if (--left == 0) {
      interval *= 2;
      left = interval;
      ref = tail;
      return false;
    }
    return BASE_EQ(tail, ref);
  }
  // The same with the quit checks of the checked walk: at every move of the
  // reference, and every 65536 steps within a longer interval.
  bool step_checked(lisp_object tail) {
    if (--left == 0) {
      interval *= 2;
      left = interval;
      ref = tail;
      maybe_quit();
      return false;
    }
    if ((left & 0xffff) == 0) maybe_quit();
    return BASE_EQ(tail, ref);
  }
};

// Signal circular-list with the tail TAIL.
[[noreturn]] void circular_list(lisp_object tail);

// The checked walk: a cycle signals circular-list.
#define FOR_EACH_TAIL(tail)                                 \
  for (tail_walk tail##_walk_{tail}; CONSP(tail);          \
       tail = XCDR(tail), tail##_walk_.step_checked(tail) ? circular_list(tail) : (void)0)
// The safe walk: a cycle ends the walk quietly (TAIL becomes nil).
#define FOR_EACH_TAIL_SAFE(tail)                            \
  for (tail_walk tail##_walk_{tail}; CONSP(tail);          \
       tail = XCDR(tail), tail##_walk_.step(tail) ? (void)(tail = Qnil) : (void)0)

// 64-bit hash of LEN bytes at PTR: short strings whole, long ones sampled.
uint64_t hash_string(const char *ptr, ptrdiff_t len);

// assq over a proper LIST with a plain walk; never signals.
lisp_object assq_no_quit(lisp_object key, lisp_object list);
// The value after the first key eq to PROP in PLIST, or nil; never signals.
lisp_object plist_get(lisp_object plist, lisp_object prop);
// Set PROP's value in PLIST to VAL (appending when absent); returns the plist. Signals plistp.
lisp_object plist_put(lisp_object plist, lisp_object prop, lisp_object val);
// The tail of PLIST starting with the key PROP, or nil. Signals plistp.
lisp_object plist_member(lisp_object plist, lisp_object prop);

// Elements of the list LIST by the checked walk; listp with the final atom
// of a dotted list, circular-list on a cycle.
ptrdiff_t list_length(lisp_object list);
// assq with the safe walk: nil, without an error, for a dotted or circular list.
lisp_object assq_no_signal(lisp_object key, lisp_object list);
// assoc by eq or equal_no_quit with a plain walk; LIST must be proper and its
// elements free of cycles in their spines.
lisp_object assoc_no_quit(lisp_object key, lisp_object list);
// `concat' of two or three sequences of characters, `nconc' of two lists.
lisp_object concat2(lisp_object a, lisp_object b);
lisp_object concat3(lisp_object a, lisp_object b, lisp_object c);
lisp_object nconc2(lisp_object a, lisp_object b);
// Merge two lists destructively into one: the head of L1 goes first when
// (PRED (car L1) (car L2)) is non-nil, else the head of L2; the rest of the
// list left over is attached.  PRED may signal.
lisp_object merge(lisp_object l1, lisp_object l2, lisp_object pred);
// The same with a native predicate: true takes the head of L1.
lisp_object merge_c(lisp_object l1, lisp_object l2, bool (*less)(lisp_object, lisp_object));
// A copy of the plain vector VEC grown by at least INCR_MIN nil slots (about
// half its size), to at most NITEMS_MAX slots (none when negative) and
// 2^60 - 1; memory-full when that leaves too little room.
lisp_object larger_vector(lisp_object vec, ptrdiff_t incr_min, ptrdiff_t nitems_max);
// The smallest odd number >= N divisible by none of 3, 5 and 7.
ptrdiff_t next_almost_prime(ptrdiff_t n);
// Ask PROMPT through the Lisp function `yes-or-no-p', so that redefining it counts.
lisp_object do_yes_or_no_p(lisp_object prompt);

// --- Strings -------------------------------------------------------------------------

// Byte index of character index CHARPOS of STRING and the reverse (BYTEPOS at
// a character boundary); constant time for unibyte and ASCII strings, else a
// scan from the nearest of the ends and the pair last translated.
ptrdiff_t string_char_to_byte(lisp_object string, ptrdiff_t charpos);
ptrdiff_t string_byte_to_char(lisp_object string, ptrdiff_t bytepos);
// Forget the pair last translated; needed whenever a string's data is resized.
void clear_string_char_byte_cache();
// Does the string STRING hold only ASCII characters?
bool string_ascii_p(lisp_object string);
// The multibyte form of the string STRING (raw bytes for 0x80-0xFF), STRING itself when multibyte.
lisp_object string_to_multibyte(lisp_object string);
// The unibyte string of the low 8 bits of STRING's characters, STRING itself when unibyte.
lisp_object string_make_unibyte(lisp_object string);
// Resolve the FROM and TO of a slice of ARRAY, which has SIZE elements: nil
// is the start or end, a negative fixnum counts from the end.  integerp for
// other values, args-out-of-range (ARRAY FROM TO) unless 0 <= from <= to <= SIZE.
void validate_subarray(lisp_object array, lisp_object from, lisp_object to, ptrdiff_t size, ptrdiff_t *ifrom,
                       ptrdiff_t *ito);
// The slice FROM..TO of a string (byte indexes FROM_BYTE..TO_BYTE, with its
// text properties) or plain vector; args-out-of-range or arrayp otherwise.
lisp_object substring_both(lisp_object array, ptrdiff_t from, ptrdiff_t from_byte, ptrdiff_t to, ptrdiff_t to_byte);

// --- Sorting (sort.cc) -----------------------------------------------------------------

// Sort the LENGTH values at SEQ stably by PREDICATE (nil or `value<': value<)
// on the keys KEYFUNC gives (nil or `identity': the values themselves),
// descending when REVERSE.  Lisp errors of either function propagate, SEQ
// then holding each of its values once, in some order.
void tim_sort(lisp_object predicate, lisp_object keyfunc, lisp_object *seq, ptrdiff_t length, bool reverse);
// Sort LIST as tim_sort does: INPLACE stores the order into its own conses,
// otherwise a new list is made and LIST is left alone.  Signals for a dotted
// or circular LIST.
lisp_object sort_list(lisp_object list, lisp_object predicate, lisp_object keyfunc, bool reverse, bool inplace);
// What funcall would call for FUN: a symbol's definition through aliases
// unless void or an autoload, else FUN itself.
lisp_object resolve_fun(lisp_object fun);
// Reverse the words in [FIRST, LAST).
void reverse_slice(lisp_object *first, lisp_object *last);
void syms_of_sort();

// --- Equality, ordering and hashing ----------------------------------------------

// Comparison modes of internal_equal.
enum equal_kind { EQUAL_NO_QUIT = 0, EQUAL_PLAIN = 1, EQUAL_INCLUDING_PROPERTIES = 2 };

// Structural equality in mode KIND.  DEPTH starts at 0 and *MEMO (the pair memory,
// made on demand beyond depth 10) at nil.  Signals "Stack overflow in equal"
// beyond depth 200, and circular-list on a cycle unless MODE is no-quit.
bool internal_equal(lisp_object o1, lisp_object o2, equal_kind kind, int depth, lisp_object *memo);
// `equal' without quit checks or cycle checks of list spines: the values must
// have no cycles in their spines.
bool equal_no_quit(lisp_object o1, lisp_object o2);
// Bit-pattern equality of two floats: 0.0 and -0.0 differ, a NaN equals itself.
inline bool same_float(lisp_object a, lisp_object b) {
  uint64_t x, y;
  std::memcpy(&x, &XFLOAT(a)->value, 8);
  std::memcpy(&y, &XFLOAT(b)->value, 8);
  return x == y;
}
// Symbols, fixnums and (while enabled) symbols-with-pos: eql and equal are eq for them.
inline bool eq_comparable_value(lisp_object x) { return SYMBOLP(x) || FIXNUMP(x); }
// Negative, zero or positive as A sorts before, with or after B.  Signals
// type-mismatch (A B) for values without a mutual order, circular-list for a
// circular B, and "Maximum depth exceeded in comparison" below MAXDEPTH 0.
int value_cmp(lisp_object a, lisp_object b, int maxdepth);
// Order of two strings by character codes; never signals.
int string_cmp(lisp_object s1, lisp_object s2);

// One step of every structural hash: H rotated left by 4, plus X.
constexpr uint64_t sxhash_combine(uint64_t h, uint64_t x) { return ((h << 4) | (h >> 60)) + x; }
// The 32-bit code of a hash table from a 64-bit code.  The bits are mixed
// (one odd 64-bit multiplication) before the fold: codes that differ only
// where the fold would cancel them, as short strings differing in their
// middle bytes do, would otherwise share a code and a bucket.
constexpr uint32_t reduce_hash_to_32(uint64_t h) {
  h *= 0x9E3779B97F4A7C15u;
  return uint32_t(h ^ (h >> 32));
}
// The fixnum of a 64-bit code (may be negative).
inline lisp_object reduce_hash_to_fixnum(uint64_t h) { return make_fixnum(intmax_t((h ^ (h >> 2)) << 2) >> 2); }
// The equal-consistent code: depth 3 and 7 elements per level at most; never signals.
uint64_t sxhash(lisp_object obj);
// The same for a component met at DEPTH (0 for a whole value).
uint64_t sxhash_obj(lisp_object obj, int depth);
// eq-consistent: the stripped word shifted right by 2, XOR its tag.
uint64_t sxhash_eq(lisp_object obj);
// eql-consistent: sxhash of a float or bignum, else sxhash_eq.
uint64_t sxhash_eql(lisp_object obj);

// --- Hash tables --------------------------------------------------------------------

struct lisp_hash_table;

// Hash and comparison operations of a test; a comparison returns non-nil for the same key.
using hash_hashfn = uint32_t (*)(lisp_object key, lisp_hash_table *h);
using hash_cmpfn = lisp_object (*)(lisp_object key1, lisp_object key2, lisp_hash_table *h);

struct hash_table_test {
  hash_hashfn hashfn;
  hash_cmpfn cmpfn;  // null for eq: the word comparison decides
  lisp_object user_hash_function;  // nil for the built-in tests
  lisp_object user_cmp_function;
  lisp_object name;
};
static_assert(sizeof(hash_table_test) == 40);

extern const hash_table_test hashtest_eq, hashtest_eql, hashtest_equal;

enum hash_table_weakness : uint8_t {
  Weak_None = 0,
  Weak_Key = 1,
  Weak_Value = 2,
  Weak_Key_Or_Value = 3,
  Weak_Key_And_Value = 4,
};

// Pseudovector type 14 with no Lisp slots: the collector marks the keys and
// values, the dump stores the record frozen.  Entry I's key is at
// key_and_value[2I], its value at [2I + 1].
struct lisp_hash_table {
  vectorlike_header header;
  int32_t *index;             // 2^index_bits bucket heads, -1 for an empty bucket
  uint32_t *hash;             // code of each entry in use
  lisp_object *key_and_value;
  const hash_table_test *test;
  int32_t *next;              // bucket chain of an entry in use, free list otherwise; -1 ends
  int32_t count;              // entries in use
  int32_t next_free;          // first free entry, -1 when full
  int32_t table_size;         // capacity
  uint8_t index_bits;
  uint8_t flags;              // from the top: weakness (3 bits), frozen test (2), purecopy, mutable, unused
  lisp_hash_table *next_weak; // the collector's list of weak tables met while marking
};
static_assert(sizeof(lisp_hash_table) == 72);
static_assert(offsetof(lisp_hash_table, index) == 8 && offsetof(lisp_hash_table, test) == 32);
static_assert(offsetof(lisp_hash_table, count) == 48 && offsetof(lisp_hash_table, table_size) == 56);
static_assert(offsetof(lisp_hash_table, index_bits) == 60 && offsetof(lisp_hash_table, flags) == 61);
static_assert(offsetof(lisp_hash_table, next_weak) == 64);

constexpr int HASH_WEAKNESS_SHIFT = 5;
constexpr int HASH_FROZEN_TEST_SHIFT = 3;
constexpr uint8_t HASH_PURECOPY_FLAG = 0x04;
constexpr uint8_t HASH_MUTABLE_FLAG = 0x02;

inline hash_table_weakness hash_weakness(const lisp_hash_table *h) {
  return hash_table_weakness(h->flags >> HASH_WEAKNESS_SHIFT);
}
inline unsigned hash_frozen_test(const lisp_hash_table *h) { return (h->flags >> HASH_FROZEN_TEST_SHIFT) & 3; }
inline void set_hash_frozen_test(lisp_hash_table *h, unsigned code) {
  h->flags = uint8_t((h->flags & ~(3u << HASH_FROZEN_TEST_SHIFT)) | ((code & 3) << HASH_FROZEN_TEST_SHIFT));
}
inline bool hash_purecopy(const lisp_hash_table *h) { return h->flags & HASH_PURECOPY_FLAG; }
inline bool hash_mutable(const lisp_hash_table *h) { return h->flags & HASH_MUTABLE_FLAG; }
inline void set_hash_mutable(lisp_hash_table *h, bool v) {
  h->flags = v ? uint8_t(h->flags | HASH_MUTABLE_FLAG) : uint8_t(h->flags & ~HASH_MUTABLE_FLAG);
}

// The key of a free entry: the float tag at address zero, which no object has.
constexpr lisp_object HASH_UNUSED_ENTRY_KEY = XIL(Lisp_Float);
inline bool hash_unused_entry_key_p(lisp_object key) { return key == HASH_UNUSED_ENTRY_KEY; }

inline lisp_hash_table *XHASH_TABLE(lisp_object o) { return reinterpret_cast<lisp_hash_table *>(XVECTORLIKE(o)); }
inline lisp_object make_lisp_hash_table(const lisp_hash_table *h) { return make_lisp_ptr(h, Lisp_Vectorlike); }
inline lisp_object HASH_KEY(const lisp_hash_table *h, ptrdiff_t i) { return h->key_and_value[2 * i]; }
inline lisp_object HASH_VALUE(const lisp_hash_table *h, ptrdiff_t i) { return h->key_and_value[2 * i + 1]; }
inline void set_hash_value_slot(lisp_hash_table *h, ptrdiff_t i, lisp_object v) { h->key_and_value[2 * i + 1] = v; }
inline uint32_t HASH_HASH(const lisp_hash_table *h, ptrdiff_t i) { return h->hash[i]; }
inline ptrdiff_t HASH_TABLE_SIZE(const lisp_hash_table *h) { return h->table_size; }
inline ptrdiff_t hash_table_index_size(const lisp_hash_table *h) { return ptrdiff_t(1) << h->index_bits; }

// A new mutable table of capacity SIZE (0 allocates nothing but the record).
// Signals "Hash table too large" for SIZE >= 2^30.
lisp_object make_hash_table(const hash_table_test *test, intmax_t size, hash_table_weakness weak, bool purecopy);
// Entry number of KEY, or -1.  The test's functions may run Lisp.
ptrdiff_t hash_lookup(lisp_hash_table *h, lisp_object key);
// The same, also storing KEY's code in *HASH for a following hash_put.
ptrdiff_t hash_lookup_get_hash(lisp_hash_table *h, lisp_object key, uint32_t *hash);
ptrdiff_t hash_lookup_with_hash(lisp_hash_table *h, lisp_object key, uint32_t hash);
// Store KEY (which must be absent) with VALUE and its code HASH, growing a
// full table first; returns the entry number.  Signals "Hash table too large"
// or memory exhaustion with the table unchanged.
ptrdiff_t hash_put(lisp_hash_table *h, lisp_object key, lisp_object value, uint32_t hash);
// Remove KEY's entry if there is one.
void hash_remove_from_table(lisp_hash_table *h, lisp_object key);
// Rebuild a table loaded frozen from a dump: COUNT pairs packed at entries
// 0..COUNT-1, the test in the frozen-test bits; the result is full.
void hash_table_thaw(lisp_object table);
// One step of the collector's weak-table phase for a weak table.  SURVIVES
// tells whether an object is already alive; MARK marks one.  With REMOVE
// false, marks what the weakness keeps and returns whether it marked
// anything; with REMOVE true, removes the entries not kept.
bool sweep_weak_table(lisp_hash_table *h, bool remove, bool (*survives)(lisp_object), void (*mark)(lisp_object));
// The symbol of a weakness code: nil, key, value, key-or-value, key-and-value.
lisp_object hash_table_weakness_symbol(hash_table_weakness weak);
// Call a user test function, the table H immutable and collection inhibited meanwhile.
lisp_object hash_table_user_defined_call(ptrdiff_t nargs, lisp_object *args, lisp_hash_table *h);
// Bits of the index of a table of SIZE entries; "Hash table too large" for SIZE >= 2^30.
int compute_hash_index_bits(intmax_t size);
// Mark, with MARK, the names and functions of every user-defined test.
void mark_fns(void (*mark)(lisp_object));
// The sweep's clean-up of a dead table: its four arrays go back, and their
// bytes off the hash-table total.
void free_hash_table_arrays(lisp_hash_table *h);

// Newlines in the current buffer's bytes START_BYTE..END_BYTE, for
// `line-number-at-pos'.  Redisplay, which counts lines for line numbers,
// defines it; it is declared here, low, since the library includes no
// display header.
intptr_t count_lines(intptr_t start_byte, intptr_t end_byte);

void syms_of_fns();

// --- Base64 and message digests ------------------------------------------------------
// Write the 2 * LENGTH lowercase hex digits of the LENGTH bytes at DIGEST into
// BUFFER, from the last byte back, so DIGEST may start BUFFER; returns BUFFER.
char *hexbuf_digest(char *buffer, const void *digest, int length);
void syms_of_fns_digest();
