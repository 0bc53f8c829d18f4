// The tagged Lisp word and the memory layout of every object family it can
// point to, with the inline accessors, predicates and argument checks that all
// modules share.  The layouts are fixed: the collector and the dump format
// depend on their sizes and offsets, hence the static_asserts.
#pragma once

#include <climits>
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include <gmp.h>

// ---------------------------------------------------------------------------
// Internal assertions: checked in test builds, free otherwise.

[[noreturn]] void rerid_abort(const char *file, int line, const char *what);
// The fatal-signal path with SIGABRT: the end for internal consistency failures.
[[noreturn]] void rerid_abort();
#ifdef RERID_ENABLE_CHECKING
// With checking on, the condition is evaluated once and its text goes to the abort message. It
// must have no side effects, because the other build never evaluates it.
#define eassert(cond) ((cond) ? (void)0 : rerid_abort(__FILE__, __LINE__, #cond))
#else
// The operand vanishes here, so a variable used only inside an eassert counts as unused in this
// build.
#define eassert(cond) ((void)0)
#endif
// Aborts in every build, unlike eassert, so control cannot run on past it even where checking is
// off.
#define rerid_unreachable() rerid_abort(__FILE__, __LINE__, "unreachable")

// ---------------------------------------------------------------------------
// The tagged word.

struct lisp_object {
  // The low three bits are the type tag. The rest is an address, an offset from lispsym, or a
  // fixnum's value, depending on that tag.
  uintptr_t i;
  // Compares raw words, which is identity and not equality of contents: two float objects both
  // holding 1.0 at different addresses differ.
  constexpr bool operator==(const lisp_object &) const = default;
};
static_assert(sizeof(lisp_object) == 8);
static_assert(std::is_trivially_copyable_v<lisp_object>);

constexpr uintptr_t XLI(lisp_object o) { return o.i; }
constexpr lisp_object XIL(uintptr_t i) { return lisp_object{i}; }

// Eight tags fill the three low bits. Integers own two of them, 2 and 6, which share the low bits
// 10. Testing two bits is therefore enough to recognise a fixnum, and its value gains one more
// bit.
enum lisp_type : unsigned {
  Lisp_Symbol = 0,
  Lisp_Type_Unused0 = 1,
  Lisp_Int0 = 2,
  Lisp_Cons = 3,
  Lisp_String = 4,
  Lisp_Vectorlike = 5,
  // Bit 2 of a fixnum word is the lowest bit of its value, so odd numbers carry this tag and even
  // ones Lisp_Int0: 1 is stored as 6, and 2 as 10, whose low three bits are 2.
  Lisp_Int1 = 6,
  Lisp_Float = 7,
};
constexpr int GCTYPEBITS = 3;
constexpr uintptr_t GCTYPEMASK = 7;
constexpr int FIXNUM_BITS = 62;
constexpr intmax_t MOST_POSITIVE_FIXNUM = (intmax_t(1) << 61) - 1;
// Two's complement has one more negative value than positive ones: the range is -2^61 to 2^61 - 1.
constexpr intmax_t MOST_NEGATIVE_FIXNUM = -MOST_POSITIVE_FIXNUM - 1;
constexpr intmax_t INTMAX_MAX_ = INTMAX_MAX;

// The dead-object word: string tag at address zero.  Never a live value.
constexpr lisp_object dead_object() { return XIL(Lisp_String); }

// Gives Lisp_Int0 or Lisp_Int1 for an integer, so code that switches on the type must handle both.
constexpr lisp_type XTYPE(lisp_object o) { return lisp_type(o.i & GCTYPEMASK); }
constexpr bool FIXNUMP(lisp_object o) { return (o.i & 3) == 2; }
// Test with this before make_fixnum whenever the number may be large, since make_fixnum itself
// does not check.
constexpr bool FIXNUM_OVERFLOW_P(intmax_t n) { return n < MOST_NEGATIVE_FIXNUM || n > MOST_POSITIVE_FIXNUM; }
// Shifts the value up two bits and sets the low bits to 10, so 5 becomes 20 | 2 = 22 and 0 becomes
// 2. The shift is done unsigned, so negative numbers are well defined, but a value outside the
// fixnum range silently loses its top bits.
constexpr lisp_object make_fixnum(intmax_t n) { return XIL((uintptr_t(n) << 2) | 2); }
// The cast to a signed type before the shift brings the sign back: 22 >> 2 is 5, and the word made
// from -1 yields -1 again. The two tag bits fall off, so no masking is needed.
constexpr intmax_t XFIXNUM(lisp_object o) { return intptr_t(o.i) >> 2; }
// A negative fixnum is sign-extended first and comes out as a huge number: -1 gives UINTMAX_MAX.
constexpr uintmax_t XUFIXNUM(lisp_object o) { return uintmax_t(XFIXNUM(o)); }
constexpr bool CONSP(lisp_object o) { return XTYPE(o) == Lisp_Cons; }
constexpr bool STRINGP(lisp_object o) { return XTYPE(o) == Lisp_String; }
constexpr bool FLOATP(lisp_object o) { return XTYPE(o) == Lisp_Float; }
constexpr bool VECTORLIKEP(lisp_object o) { return XTYPE(o) == Lisp_Vectorlike; }
// Looks at the tag only. A symbol with position is a vectorlike object and fails this test
// whatever the switch says; SYMBOLP is the test that honours it.
constexpr bool BARE_SYMBOL_P(lisp_object o) { return XTYPE(o) == Lisp_Symbol; }

// Untag: subtract the tag.
inline void *XUNTAG(lisp_object o, unsigned tag) { return reinterpret_cast<void *>(o.i - tag); }
// P must be a multiple of 8. Otherwise the added tag would mix with address bits, and XUNTAG's
// subtraction would still work but XTYPE would report the wrong type.
inline lisp_object make_lisp_ptr(const void *p, unsigned tag) { return XIL(reinterpret_cast<uintptr_t>(p) + tag); }

// ---------------------------------------------------------------------------
// Symbols.

enum symbol_redirect : unsigned { SYMBOL_PLAINVAL = 0, SYMBOL_VARALIAS = 1, SYMBOL_LOCALIZED = 2, SYMBOL_FORWARDED = 3 };
// Like the redirect and interned states, these values must stay below 4, because each state has
// two bits in the symbol's flags.
enum symbol_trapped_write : unsigned { SYMBOL_UNTRAPPED_WRITE = 0, SYMBOL_NOWRITE = 1, SYMBOL_TRAPPED_WRITE = 2 };
enum symbol_interned : unsigned { SYMBOL_UNINTERNED = 0, SYMBOL_INTERNED = 1, SYMBOL_INTERNED_IN_INITIAL_OBARRAY = 2 };

struct lisp_fwd;
struct lisp_buffer_local_value;

// A symbol's word is derived from its address relative to lispsym. The size of 48 is a multiple of
// 8, so offsets inside that table leave the tag bits 0, which is Lisp_Symbol.
struct lisp_symbol {
  uint64_t flags;  // see the SYMF_ bits below
  lisp_object name;
  // One word with four readings. The redirect state in flags says which member is live, in the
  // same order as the enum: value, alias, blv, fwd. Change the state and the member together, or
  // the word is read as the wrong kind of pointer.
  union {
    lisp_object value;
    lisp_symbol *alias;
    lisp_buffer_local_value *blv;
    const lisp_fwd *fwd;
  } val;
  lisp_object function;
  lisp_object plist;
  // The link is stored in the symbol itself, so a symbol can sit in the chain of only one obarray
  // bucket at a time.
  lisp_symbol *next;
};
static_assert(sizeof(lisp_symbol) == 48);
static_assert(offsetof(lisp_symbol, name) == 8 && offsetof(lisp_symbol, val) == 16);
static_assert(offsetof(lisp_symbol, function) == 24 && offsetof(lisp_symbol, plist) == 32);
static_assert(offsetof(lisp_symbol, next) == 40);

// The fields are packed downward without overlap: mark in bit 63, redirect in 62-61, trapped write
// in 60-59, interned in 58-57, special in 56, pinned in 55.
constexpr uint64_t SYMF_MARK = uint64_t(1) << 63;
constexpr int SYMF_REDIRECT_SHIFT = 61;
constexpr int SYMF_TRAPPED_SHIFT = 59;
constexpr int SYMF_INTERNED_SHIFT = 57;
constexpr uint64_t SYMF_SPECIAL = uint64_t(1) << 56;
constexpr uint64_t SYMF_PINNED = uint64_t(1) << 55;

// Moves the two-bit field down and masks it. With the interned state 2, bit 58 is set; shifting by
// 57 and masking with 3 gives 2.
inline unsigned sym_field(const lisp_symbol *s, int shift) { return unsigned(s->flags >> shift) & 3; }
inline void set_sym_field(lisp_symbol *s, int shift, unsigned v) {
  // Clears the two old bits before setting the new ones, since a bare OR would merge states (1
  // over 2 would read 3). Masking V keeps an oversized value out of the neighbouring fields.
  s->flags = (s->flags & ~(uint64_t(3) << shift)) | (uint64_t(v & 3) << shift);
}
inline symbol_redirect sym_redirect(const lisp_symbol *s) { return symbol_redirect(sym_field(s, SYMF_REDIRECT_SHIFT)); }
inline void set_sym_redirect(lisp_symbol *s, symbol_redirect r) { set_sym_field(s, SYMF_REDIRECT_SHIFT, r); }
inline symbol_trapped_write sym_trapped_write(const lisp_symbol *s) {
  return symbol_trapped_write(sym_field(s, SYMF_TRAPPED_SHIFT));
}
inline void set_sym_trapped_write(lisp_symbol *s, symbol_trapped_write t) { set_sym_field(s, SYMF_TRAPPED_SHIFT, t); }
inline symbol_interned sym_interned(const lisp_symbol *s) { return symbol_interned(sym_field(s, SYMF_INTERNED_SHIFT)); }
inline void set_sym_interned(lisp_symbol *s, symbol_interned v) { set_sym_field(s, SYMF_INTERNED_SHIFT, v); }
inline bool sym_declared_special(const lisp_symbol *s) { return s->flags & SYMF_SPECIAL; }
inline void set_sym_declared_special(lisp_symbol *s, bool v) {
  s->flags = v ? (s->flags | SYMF_SPECIAL) : (s->flags & ~SYMF_SPECIAL);
}
inline bool sym_pinned(const lisp_symbol *s) { return s->flags & SYMF_PINNED; }
inline void set_sym_pinned(lisp_symbol *s, bool v) { s->flags = v ? (s->flags | SYMF_PINNED) : (s->flags & ~SYMF_PINNED); }

// A symbol's word is its byte offset from the built-in table `lispsym'.
constexpr lisp_object builtin_lisp_symbol(unsigned index) { return XIL(uintptr_t(index) * sizeof(lisp_symbol)); }

// ---------------------------------------------------------------------------
// Conses, strings, floats.

struct lisp_cons {
  lisp_object car, cdr;
};
static_assert(sizeof(lisp_cons) == 16);

struct interval;

// SIZE counts characters and size_byte counts bytes only when it is not negative. Negative kinds
// are unibyte, where the two counts are the same; use SBYTES to get the byte count without caring
// which applies.
struct lisp_string {
  intptr_t size;       // characters; bit 63 is the collector's mark
  intptr_t size_byte;  // bytes when >= 0 (multibyte); else one of the unibyte kinds below
  interval *intervals;
  unsigned char *data;
};
static_assert(sizeof(lisp_string) == 32);
static_assert(offsetof(lisp_string, size_byte) == 8 && offsetof(lisp_string, intervals) == 16);
static_assert(offsetof(lisp_string, data) == 24);

constexpr intptr_t STRING_UNIBYTE = -1;
constexpr intptr_t STRING_UNIBYTE_STATIC = -2;  // constant static data, never moved or freed
constexpr intptr_t STRING_UNIBYTE_PINNED = -3;  // immovable data (byte code)
// This is the sign bit, so a size field with the mark set reads as a negative number until it is
// masked.
constexpr intptr_t ARRAY_MARK_FLAG = intptr_t(uint64_t(1) << 63);
// Keeps a string's byte count within what a fixnum can represent.
constexpr intmax_t STRING_BYTES_BOUND = MOST_POSITIVE_FIXNUM;

struct lisp_float {
  double value;
};
static_assert(sizeof(lisp_float) == 8);

// ---------------------------------------------------------------------------
// The vectorlike family.

struct vectorlike_header {
  // For a plain vector, the slot count. With PSEUDOVECTOR_FLAG set it is packed instead: Lisp
  // slots in bits 0-11, other words in bits 12-23, the type in bits 24-29. Bit 63 is the mark in
  // both cases.
  intptr_t size;
};

constexpr intptr_t PSEUDOVECTOR_FLAG = intptr_t(1) << 62;
// Twelve bits limit a pseudovector to 4095 Lisp slots, and the field of other words has the same
// limit.
constexpr int PSEUDOVECTOR_SIZE_BITS = 12;
constexpr int PSEUDOVECTOR_REST_BITS = 12;
constexpr int PSEUDOVECTOR_AREA_BITS = PSEUDOVECTOR_SIZE_BITS + PSEUDOVECTOR_REST_BITS;
constexpr intptr_t PSEUDOVECTOR_SIZE_MASK = (intptr_t(1) << PSEUDOVECTOR_SIZE_BITS) - 1;
constexpr intptr_t PSEUDOVECTOR_REST_MASK = ((intptr_t(1) << PSEUDOVECTOR_REST_BITS) - 1) << PSEUDOVECTOR_SIZE_BITS;
// Six bits allow type numbers up to 63; PVEC_TAG_MAX has to stay within that.
constexpr intptr_t PVEC_TYPE_MASK = intptr_t(0x3f) << PSEUDOVECTOR_AREA_BITS;
// Strips the mark and the pseudovector flag but not the type or the count of other words, so it
// yields a length only for plain vectors.
constexpr intptr_t VECTOR_SIZE_MASK = ~(ARRAY_MARK_FLAG | PSEUDOVECTOR_FLAG);
constexpr intmax_t VECTOR_MAX_SLOTS = 0x0ffffffffffffffd;

enum pvec_type : unsigned {
  // Also the answer of PSEUDOVECTOR_TYPE for a header without the pseudovector flag, so a plain
  // vector needs no separate case in a switch.
  PVEC_NORMAL_VECTOR = 0,
  PVEC_FREE = 1,
  PVEC_BIGNUM = 2,
  PVEC_MARKER = 3,
  PVEC_OVERLAY = 4,
  PVEC_FINALIZER = 5,
  PVEC_SYMBOL_WITH_POS = 6,
  PVEC_MISC_PTR = 7,
  PVEC_USER_PTR = 8,
  PVEC_PROCESS = 9,
  PVEC_FRAME = 10,
  PVEC_WINDOW = 11,
  PVEC_BOOL_VECTOR = 12,
  PVEC_BUFFER = 13,
  PVEC_HASH_TABLE = 14,
  PVEC_OBARRAY = 15,
  PVEC_TERMINAL = 16,
  PVEC_WINDOW_CONFIGURATION = 17,
  PVEC_SUBR = 18,
  PVEC_OTHER = 19,
  PVEC_XWIDGET = 20,
  PVEC_XWIDGET_VIEW = 21,
  PVEC_THREAD = 22,
  PVEC_MUTEX = 23,
  PVEC_CONDVAR = 24,
  PVEC_MODULE_FUNCTION = 25,
  PVEC_NATIVE_COMP_UNIT = 26,
  PVEC_TS_PARSER = 27,
  PVEC_TS_NODE = 28,
  PVEC_TS_COMPILED_QUERY = 29,
  PVEC_SQLITE = 30,
  PVEC_CLOSURE = 31,
  PVEC_CHAR_TABLE = 32,
  PVEC_SUB_CHAR_TABLE = 33,
  PVEC_RECORD = 34,
  PVEC_FONT = 35,
  PVEC_TAG_MAX = PVEC_FONT,
};

// The slots follow the header directly. Pseudovectors whose Lisp fields come first after the
// header line up with contents[0], contents[1] and so on, so both views reach the same words.
struct lisp_vector {
  vectorlike_header header;
  lisp_object contents[];
};
static_assert(sizeof(lisp_vector) == 8);

// Type 6 with two Lisp slots and no other words gives the flag plus 0x6000002. The arguments are
// not range-checked: a slot count above 4095 would spill into the field of other words.
constexpr intptr_t pseudovector_header(pvec_type type, int lisp_slots, int other_words) {
  return PSEUDOVECTOR_FLAG | (intptr_t(type) << PSEUDOVECTOR_AREA_BITS) |
         (intptr_t(other_words) << PSEUDOVECTOR_SIZE_BITS) | intptr_t(lisp_slots);
}

// Does not check the tag. Subtracting 5 from a word of another type gives a misaligned,
// meaningless address, so test VECTORLIKEP or a more specific predicate first.
inline vectorlike_header *XVECTORLIKE(lisp_object o) {
  return static_cast<vectorlike_header *>(XUNTAG(o, Lisp_Vectorlike));
}
// Compares the flag and the type in one step. The mark and both size fields are masked out, so the
// answer is the same while an object is marked, and a plain vector's length cannot pass for a type
// because its flag is clear.
inline bool PSEUDOVECTOR_TYPEP(const vectorlike_header *h, pvec_type t) {
  return (h->size & (PSEUDOVECTOR_FLAG | PVEC_TYPE_MASK)) ==
         (PSEUDOVECTOR_FLAG | (intptr_t(t) << PSEUDOVECTOR_AREA_BITS));
}
// The tag test must come first, since the second operand reads memory through the word.
inline bool PSEUDOVECTORP(lisp_object o, pvec_type t) { return VECTORLIKEP(o) && PSEUDOVECTOR_TYPEP(XVECTORLIKE(o), t); }
inline pvec_type PSEUDOVECTOR_TYPE(const vectorlike_header *h) {
  return (h->size & PSEUDOVECTOR_FLAG) ? pvec_type((h->size & PVEC_TYPE_MASK) >> PSEUDOVECTOR_AREA_BITS)
                                       : PVEC_NORMAL_VECTOR;
}
// Tests the flag alone, so records, closures and other pseudovectors are not vectors here.
inline bool VECTORP(lisp_object o) { return VECTORLIKEP(o) && !(XVECTORLIKE(o)->size & PSEUDOVECTOR_FLAG); }
inline lisp_vector *XVECTOR(lisp_object o) { return static_cast<lisp_vector *>(XUNTAG(o, Lisp_Vectorlike)); }
// Correct for plain vectors, marked or not. For a pseudovector the type bits would remain in the
// result; use PVSIZE there.
inline intptr_t ASIZE(lisp_object o) { return XVECTOR(o)->header.size & VECTOR_SIZE_MASK; }
inline lisp_object AREF(lisp_object o, intptr_t i) { return XVECTOR(o)->contents[i]; }
inline void ASET(lisp_object o, intptr_t i, lisp_object v) { XVECTOR(o)->contents[i] = v; }
// Lisp-slot count of a pseudovector.
inline int PVSIZE(lisp_object o) { return int(XVECTOR(o)->header.size & PSEUDOVECTOR_SIZE_MASK); }

// ---------------------------------------------------------------------------
// Pseudovector records owned by the object model.

struct lisp_bignum {
  vectorlike_header header;
  // The GMP number is embedded, but its digits live in memory that GMP manages separately. Copying
  // this record byte for byte would therefore leave two records sharing the same digits.
  mpz_t value;
};
static_assert(sizeof(lisp_bignum) == 24);

struct buffer;
struct itree_node;

struct lisp_marker {
  vectorlike_header header;
  buffer *buf;            // null when the marker points nowhere
  uint64_t flags;         // bit 63 need-adjustment, bit 62 insertion type
  lisp_marker *next;      // chain of the buffer text; does not keep markers alive
  intptr_t charpos;
  intptr_t bytepos;
};
static_assert(sizeof(lisp_marker) == 48);
// Both masks apply to lisp_marker::flags; change one bit at a time and leave the other as it is.
constexpr uint64_t MARKER_NEED_ADJUSTMENT = uint64_t(1) << 63;
constexpr uint64_t MARKER_INSERTION_TYPE = uint64_t(1) << 62;

struct lisp_overlay {
  vectorlike_header header;
  lisp_object plist;
  buffer *buf;
  itree_node *node;
};
static_assert(sizeof(lisp_overlay) == 32);

struct lisp_finalizer {
  vectorlike_header header;
  lisp_object function;
  // Links in both directions let a finalizer be taken out of its list without walking it.
  lisp_finalizer *prev, *next;
};
static_assert(sizeof(lisp_finalizer) == 32);

struct lisp_symbol_with_pos {
  vectorlike_header header;
  // Must hold a bare symbol: strip_symbol returns it as it stands, and XSYMBOL then treats it as
  // an offset from lispsym without another check.
  lisp_object sym;
  lisp_object pos;
};
static_assert(sizeof(lisp_symbol_with_pos) == 24);

struct lisp_misc_ptr {
  vectorlike_header header;
  const void *pointer;
};
static_assert(sizeof(lisp_misc_ptr) == 16);

struct lisp_user_ptr {
  vectorlike_header header;
  void (*finalizer)(void *);
  void *p;
};
static_assert(sizeof(lisp_user_ptr) == 24);

struct lisp_bool_vector {
  vectorlike_header header;
  // The length in bits, kept apart from the header. The number of words in data follows from it by
  // bool_vector_words, and the last word may be only partly used.
  intptr_t size;  // number of bits
  uint64_t data[];
};
static_assert(sizeof(lisp_bool_vector) == 16);
constexpr int BITS_PER_BITS_WORD = 64;

// Closure slots (byte-code and interpreted functions).
enum closure_slot {
  CLOSURE_ARGLIST = 0,
  CLOSURE_CODE = 1,
  CLOSURE_CONSTANTS = 2,
  CLOSURE_STACK_DEPTH = 3,
  CLOSURE_DOC_STRING = 4,
  CLOSURE_INTERACTIVE = 5,
};

// Primitives.
enum { UNEVALLED = -1, MANY = -2 };

struct lisp_subr {
  vectorlike_header header;
  // max_args tells which member may be called: 0 to 8 select a0 to a8, MANY selects aMANY and
  // UNEVALLED selects aUNEVALLED. Calling through another member would use the wrong signature.
  union {
    lisp_object (*a0)();
    lisp_object (*a1)(lisp_object);
    lisp_object (*a2)(lisp_object, lisp_object);
    lisp_object (*a3)(lisp_object, lisp_object, lisp_object);
    lisp_object (*a4)(lisp_object, lisp_object, lisp_object, lisp_object);
    lisp_object (*a5)(lisp_object, lisp_object, lisp_object, lisp_object, lisp_object);
    lisp_object (*a6)(lisp_object, lisp_object, lisp_object, lisp_object, lisp_object, lisp_object);
    lisp_object (*a7)(lisp_object, lisp_object, lisp_object, lisp_object, lisp_object, lisp_object, lisp_object);
    lisp_object (*a8)(lisp_object, lisp_object, lisp_object, lisp_object, lisp_object, lisp_object, lisp_object,
                      lisp_object);
    // Takes the number of arguments and a pointer to the first of them, instead of separate
    // parameters.
    lisp_object (*aMANY)(ptrdiff_t, lisp_object *);
    lisp_object (*aUNEVALLED)(lisp_object);
  } function;
  // A negative max_args is a marker (UNEVALLED or MANY) and no count, so check for those before
  // comparing it with a number of arguments.
  int16_t min_args, max_args;
  const char *symbol_name;
  const char *intspec;
  lisp_object command_modes;
  intptr_t doc;
};
static_assert(sizeof(lisp_subr) == 56 && offsetof(lisp_subr, function) == 8);

// Forwarding record of a built-in variable.
enum lisp_fwd_kind : int32_t { FWD_INT = 0, FWD_BOOL = 1, FWD_OBJ = 2, FWD_BUFFER_OBJ = 3, FWD_KBOARD_OBJ = 4 };
// KIND says which member of the union is valid. The DEFVAR macros below set both in one
// initializer, which keeps them in step.
struct lisp_fwd {
  lisp_fwd_kind kind;
  // A byte offset for variables that live inside a keyboard record, as used by kboard_slot; the
  // DEFVAR macros below leave it 0 because their variables have a fixed address.
  int32_t offset;
  union {
    intmax_t *intvar;
    bool *boolvar;
    lisp_object *objvar;
    lisp_object predicate;
  } u;
};
static_assert(sizeof(lisp_fwd) == 16);

// The slot at byte OFFSET of keyboard KB, where a FWD_KBOARD_OBJ variable lives.
struct kboard;
inline lisp_object &kboard_slot(kboard *kb, int offset) {
  // Returns a reference, so the same call serves for reading and for assigning the slot. The
  // offset must be that of a lisp_object member, as nothing checks it.
  return *reinterpret_cast<lisp_object *>(reinterpret_cast<char *>(kb) + offset);
}

// Buffer-local binding record.
struct lisp_buffer_local_value {
  uint8_t flags;  // bit 7 local_if_set, bit 6 found
  const lisp_fwd *fwd;
  lisp_object where;  // the loaded buffer, or nil
  lisp_object defcell;
  lisp_object valcell;
};
constexpr uint8_t BLV_LOCAL_IF_SET = 0x80;
constexpr uint8_t BLV_FOUND = 0x40;

// ---------------------------------------------------------------------------
// The generated tables: built-in symbols, the `globals' record, primitives.

#include "globals.h"

// The origin of symbol words: XBARE_SYMBOL adds this table's address and make_lisp_symbol
// subtracts it, even for symbols allocated elsewhere.
extern lisp_symbol lispsym[NUM_BUILTIN_SYMBOLS];
extern const char *const defsym_name[NUM_BUILTIN_SYMBOLS];

// Registration macros.  The generator reads them from the sources; at run
// time DEFSYM is nothing (init_obarray_once interns every built-in symbol).
#define DEFSYM(sym, name) ((void)0)

// Defines the static record and then opens the function, so the parameter list and body follow the
// macro call. The function must already be declared, because the record takes its address first.
// MAXARGS is pasted onto "a" and must be literally 0 to 8, MANY or UNEVALLED. The alignment frees
// the low bits for a tag. The header gets the type without PSEUDOVECTOR_FLAG, and SUBRP holds only
// once that flag is set. DOC is dropped.
#define DEFUN(lname, fnname, sname, minargs, maxargs, intspec, doc)                                         \
  alignas(8) lisp_subr sname = {{intptr_t(PVEC_SUBR) << PSEUDOVECTOR_AREA_BITS}, {.a##maxargs = fnname}, \
                                minargs, maxargs, lname, intspec, {0}, 0};                               \
  lisp_object fnname

struct lisp_fwd;
void defsubr(lisp_subr *sname);
void defvar_int(const lisp_fwd *fwd, const char *name);
void defvar_bool(const lisp_fwd *fwd, const char *name);
void defvar_lisp(const lisp_fwd *fwd, const char *name);
void defvar_lisp_nopro(const lisp_fwd *fwd, const char *name);
void defvar_kboard(const lisp_fwd *fwd, const char *name);

// The record is static because its address is passed on and must outlive the block. The do block
// gives each use its own scope, so several can stand in one function without their o_fwd names
// clashing. VNAME is pasted into the name of a field of globals, and DOC is not compiled in.
#define DEFVAR_LISP(lname, vname, doc)                                              \
  do {                                                                              \
    static const lisp_fwd o_fwd = {FWD_OBJ, 0, {.objvar = &globals.f_##vname}};     \
    defvar_lisp(&o_fwd, lname);                                                     \
  } while (false)
#define DEFVAR_LISP_NOPRO(lname, vname, doc)                                        \
  do {                                                                              \
    static const lisp_fwd o_fwd = {FWD_OBJ, 0, {.objvar = &globals.f_##vname}};     \
    defvar_lisp_nopro(&o_fwd, lname);                                               \
  } while (false)
// The variable is a raw intmax_t and not a tagged word, so C++ code uses it directly, without
// XFIXNUM.
#define DEFVAR_INT(lname, vname, doc)                                               \
  do {                                                                              \
    static const lisp_fwd i_fwd = {FWD_INT, 0, {.intvar = &globals.f_##vname}};     \
    defvar_int(&i_fwd, lname);                                                      \
  } while (false)
#define DEFVAR_BOOL(lname, vname, doc)                                              \
  do {                                                                              \
    static const lisp_fwd b_fwd = {FWD_BOOL, 0, {.boolvar = &globals.f_##vname}};   \
    defvar_bool(&b_fwd, lname);                                                     \
  } while (false)

// ---------------------------------------------------------------------------
// Signalling helpers (none returns).  Defined in eval.cc and data.cc.

[[noreturn]] void xsignal(lisp_object error_symbol, lisp_object data);
// xsignal with the list of zero to three arguments as DATA, the digit saying how many.
[[noreturn]] void xsignal0(lisp_object error_symbol);
[[noreturn]] void xsignal1(lisp_object error_symbol, lisp_object arg);
[[noreturn]] void xsignal2(lisp_object error_symbol, lisp_object arg1, lisp_object arg2);
[[noreturn]] void xsignal3(lisp_object error_symbol, lisp_object arg1, lisp_object arg2, lisp_object arg3);
[[noreturn]] void error(const char *format, ...);
[[noreturn]] void verror(const char *format, va_list ap);
// Because it cannot return, code after an argument check may untag the value without testing it
// again.
[[noreturn]] void wrong_type_argument(lisp_object predicate, lisp_object value);
[[noreturn]] void args_out_of_range(lisp_object a1, lisp_object a2);
// args_out_of_range with three values.
[[noreturn]] void args_out_of_range_3(lisp_object a1, lisp_object a2, lisp_object a3);
[[noreturn]] void memory_full(size_t nbytes);

// ---------------------------------------------------------------------------
// Accessors and predicates.

inline lisp_symbol *XBARE_SYMBOL(lisp_object o) {
  // No tag has to be removed, since a symbol's tag is 0. Word 96 is 96 bytes into the table, which
  // is lispsym[2]. The symbol may also lie outside the table, as its word is just the distance.
  return reinterpret_cast<lisp_symbol *>(reinterpret_cast<char *>(lispsym) + o.i);
}
inline lisp_object make_lisp_symbol(const lisp_symbol *s) {
  // Unsigned subtraction wraps for a symbol below the table, and the addition in XBARE_SYMBOL
  // wraps back to the same address. The distance must be a multiple of 8 to leave the tag 0.
  return XIL(reinterpret_cast<uintptr_t>(s) - reinterpret_cast<uintptr_t>(lispsym));
}
inline lisp_cons *XCONS(lisp_object o) { return static_cast<lisp_cons *>(XUNTAG(o, Lisp_Cons)); }
inline lisp_string *XSTRING(lisp_object o) { return static_cast<lisp_string *>(XUNTAG(o, Lisp_String)); }
inline lisp_float *XFLOAT(lisp_object o) { return static_cast<lisp_float *>(XUNTAG(o, Lisp_Float)); }
inline double XFLOAT_DATA(lisp_object o) { return XFLOAT(o)->value; }

// Compares bare words, so nil wrapped in a symbol with position is not NILP, although EQ with Qnil
// holds while the switch is on.
inline bool NILP(lisp_object o) { return o == Qnil; }
inline bool BASE_EQ(lisp_object a, lisp_object b) { return a == b; }

inline bool SYMBOL_WITH_POS_P(lisp_object o) { return PSEUDOVECTORP(o, PVEC_SYMBOL_WITH_POS); }
inline lisp_symbol_with_pos *XSYMBOL_WITH_POS(lisp_object o) {
  return reinterpret_cast<lisp_symbol_with_pos *>(XVECTORLIKE(o));
}
// A symbol-with-pos counts as its bare symbol only while the switch is on.
inline bool SYMBOLP(lisp_object o) {
  // Memory is read only when the switch is on and the word is not already a bare symbol, which
  // keeps the common case cheap.
  return BARE_SYMBOL_P(o) || (symbols_with_pos_enabled && SYMBOL_WITH_POS_P(o));
}
inline lisp_object strip_symbol(lisp_object o) {
  // Anything but a symbol with position comes back unchanged, so it can be applied to arbitrary
  // values.
  return (symbols_with_pos_enabled && SYMBOL_WITH_POS_P(o)) ? XSYMBOL_WITH_POS(o)->sym : o;
}
inline bool EQ(lisp_object a, lisp_object b) {
  // Identical words are settled here. Only when they differ and the switch is on are both sides
  // stripped, so foo at position 3 equals foo at position 9 and also the bare foo. With the switch
  // off all three differ.
  if (a == b) return true;
  return symbols_with_pos_enabled && strip_symbol(a) == strip_symbol(b);
}
// Check SYMBOLP first. With the switch off a symbol with position is not stripped, and its word
// would be misread as an offset from lispsym.
inline lisp_symbol *XSYMBOL(lisp_object o) { return XBARE_SYMBOL(strip_symbol(o)); }

// Reads through the word unchecked, and nil is a symbol rather than a cons, so test CONSP first or
// use CAR_SAFE and CDR_SAFE.
inline lisp_object XCAR(lisp_object c) { return XCONS(c)->car; }
inline lisp_object XCDR(lisp_object c) { return XCONS(c)->cdr; }
inline void XSETCAR(lisp_object c, lisp_object v) { XCONS(c)->car = v; }
inline void XSETCDR(lisp_object c, lisp_object v) { XCONS(c)->cdr = v; }
// Gives nil for any non-cons, so a missing element and a stored nil look the same to the caller.
inline lisp_object CAR_SAFE(lisp_object c) { return CONSP(c) ? XCAR(c) : Qnil; }
inline lisp_object CDR_SAFE(lisp_object c) { return CONSP(c) ? XCDR(c) : Qnil; }

// Returns the field without masking, so it is a character count only while the string is not
// marked.
inline intptr_t SCHARS(lisp_object s) { return XSTRING(s)->size; }
inline intptr_t SBYTES(lisp_object s) {
  const lisp_string *p = XSTRING(s);
  // A negative size_byte is one of the unibyte kinds, where characters equal bytes. Zero is not
  // negative: it belongs to an empty multibyte string.
  return p->size_byte < 0 ? p->size : p->size_byte;
}
inline bool STRING_MULTIBYTE(lisp_object s) { return XSTRING(s)->size_byte >= 0; }
// Data of ordinary strings may move, unlike that of the static and pinned kinds, so fetch the
// pointer again after anything that can collect garbage.
inline unsigned char *SDATA(lisp_object s) { return XSTRING(s)->data; }
inline char *SSDATA(lisp_object s) { return reinterpret_cast<char *>(XSTRING(s)->data); }
inline unsigned char SREF(lisp_object s, intptr_t i) { return XSTRING(s)->data[i]; }

inline bool BIGNUMP(lisp_object o) { return PSEUDOVECTORP(o, PVEC_BIGNUM); }
inline lisp_bignum *XBIGNUM(lisp_object o) { return reinterpret_cast<lisp_bignum *>(XVECTORLIKE(o)); }
inline bool INTEGERP(lisp_object o) { return FIXNUMP(o) || BIGNUMP(o); }
inline bool NUMBERP(lisp_object o) { return INTEGERP(o) || FLOATP(o); }
inline bool FIXNATP(lisp_object o) { return FIXNUMP(o) && XFIXNUM(o) >= 0; }
// Both ends are included. A bignum fails whatever the bounds, because only fixnums are looked at.
inline bool RANGED_FIXNUMP(intmax_t lo, lisp_object o, intmax_t hi) {
  return FIXNUMP(o) && lo <= XFIXNUM(o) && XFIXNUM(o) <= hi;
}

inline bool MARKERP(lisp_object o) { return PSEUDOVECTORP(o, PVEC_MARKER); }
inline lisp_marker *XMARKER(lisp_object o) { return reinterpret_cast<lisp_marker *>(XVECTORLIKE(o)); }
inline bool OVERLAYP(lisp_object o) { return PSEUDOVECTORP(o, PVEC_OVERLAY); }
inline lisp_overlay *XOVERLAY(lisp_object o) { return reinterpret_cast<lisp_overlay *>(XVECTORLIKE(o)); }
inline bool FINALIZERP(lisp_object o) { return PSEUDOVECTORP(o, PVEC_FINALIZER); }
inline lisp_finalizer *XFINALIZER(lisp_object o) { return reinterpret_cast<lisp_finalizer *>(XVECTORLIKE(o)); }
inline bool MISC_PTRP(lisp_object o) { return PSEUDOVECTORP(o, PVEC_MISC_PTR); }
inline lisp_misc_ptr *XMISC_PTR(lisp_object o) { return reinterpret_cast<lisp_misc_ptr *>(XVECTORLIKE(o)); }
inline bool USER_PTRP(lisp_object o) { return PSEUDOVECTORP(o, PVEC_USER_PTR); }
inline lisp_user_ptr *XUSER_PTR(lisp_object o) { return reinterpret_cast<lisp_user_ptr *>(XVECTORLIKE(o)); }
inline bool BOOL_VECTOR_P(lisp_object o) { return PSEUDOVECTORP(o, PVEC_BOOL_VECTOR); }
inline lisp_bool_vector *XBOOL_VECTOR(lisp_object o) { return reinterpret_cast<lisp_bool_vector *>(XVECTORLIKE(o)); }
inline intptr_t bool_vector_size(lisp_object o) { return XBOOL_VECTOR(o)->size; }
// Rounds up to whole words: 0 bits need 0 words, 1 to 64 need 1, and 65 need 2.
inline intptr_t bool_vector_words(intptr_t bits) { return (bits + BITS_PER_BITS_WORD - 1) / BITS_PER_BITS_WORD; }
inline unsigned char *bool_vector_uchar_data(lisp_object o) {
  return reinterpret_cast<unsigned char *>(XBOOL_VECTOR(o)->data);
}
// Bit 13 is bit 5 of byte 1. Numbering by bytes agrees with numbering inside the 64-bit words only
// on a little-endian machine. The index is not checked against the size.
inline bool bool_vector_bitref(lisp_object o, intptr_t i) { return (bool_vector_uchar_data(o)[i / 8] >> (i % 8)) & 1; }
inline void bool_vector_set(lisp_object o, intptr_t i, bool v) {
  unsigned char *p = bool_vector_uchar_data(o) + i / 8;
  // A mask with just this bit set; the store below rewrites the whole byte but leaves its other
  // seven bits as they were.
  unsigned char bit = static_cast<unsigned char>(1u << (i % 8));
  *p = v ? (*p | bit) : (*p & ~bit);
}
inline bool SUBRP(lisp_object o) { return PSEUDOVECTORP(o, PVEC_SUBR); }
inline lisp_subr *XSUBR(lisp_object o) { return reinterpret_cast<lisp_subr *>(XVECTORLIKE(o)); }
// The tag and type are tested before max_args is read, so any object may be passed.
inline bool SUBR_SPECIAL_FORM_P(lisp_object o) { return SUBRP(o) && XSUBR(o)->max_args == UNEVALLED; }
inline bool CLOSUREP(lisp_object o) { return PSEUDOVECTORP(o, PVEC_CLOSURE); }
inline bool RECORDP(lisp_object o) { return PSEUDOVECTORP(o, PVEC_RECORD); }
inline bool CHAR_TABLE_P(lisp_object o) { return PSEUDOVECTORP(o, PVEC_CHAR_TABLE); }
inline bool SUB_CHAR_TABLE_P(lisp_object o) { return PSEUDOVECTORP(o, PVEC_SUB_CHAR_TABLE); }
inline bool HASH_TABLE_P(lisp_object o) { return PSEUDOVECTORP(o, PVEC_HASH_TABLE); }
inline bool OBARRAYP(lisp_object o) { return PSEUDOVECTORP(o, PVEC_OBARRAY); }
inline bool BUFFERP(lisp_object o) { return PSEUDOVECTORP(o, PVEC_BUFFER); }
// Records, closures and obarrays are left out even though they are vectorlike, so CHECK_ARRAY
// rejects them.
inline bool ARRAYP(lisp_object o) { return VECTORP(o) || STRINGP(o) || CHAR_TABLE_P(o) || BOOL_VECTOR_P(o); }

constexpr int MAX_CHAR = 0x3FFFFF;
inline bool CHARACTERP(lisp_object o) { return RANGED_FIXNUMP(0, o, MAX_CHAR); }

inline lisp_object make_lisp_symbol_index(unsigned i) { return builtin_lisp_symbol(i); }
// Goes through XSYMBOL, so it also accepts a symbol with position while the switch is on.
inline lisp_object SYMBOL_NAME(lisp_object sym) { return XSYMBOL(sym)->name; }

// Argument checks: each signals wrong-type-argument with its predicate.
inline void CHECK_TYPE(bool ok, lisp_object predicate, lisp_object x) {
  if (!ok) wrong_type_argument(predicate, x);
}
inline void CHECK_CONS(lisp_object x) { CHECK_TYPE(CONSP(x), Qconsp, x); }
// Looks at the first cell only, so a dotted or circular list passes. Walks that need a proper list
// finish with CHECK_LIST_END.
inline void CHECK_LIST(lisp_object x) { CHECK_TYPE(CONSP(x) || NILP(x), Qlistp, x); }
// X is the tail where a walk stopped and Y the object to report. After walking (1 . 2) X is 2, so
// the error names the whole list Y and not the stray 2.
inline void CHECK_LIST_END(lisp_object x, lisp_object y) { CHECK_TYPE(NILP(x), Qlistp, y); }
inline void CHECK_STRING(lisp_object x) { CHECK_TYPE(STRINGP(x), Qstringp, x); }
inline void CHECK_SYMBOL(lisp_object x) { CHECK_TYPE(SYMBOLP(x), Qsymbolp, x); }
inline void CHECK_FIXNUM(lisp_object x) { CHECK_TYPE(FIXNUMP(x), Qfixnump, x); }
inline void CHECK_FIXNAT(lisp_object x) { CHECK_TYPE(FIXNATP(x), Qwholenump, x); }
inline void CHECK_INTEGER(lisp_object x) { CHECK_TYPE(INTEGERP(x), Qintegerp, x); }
inline void CHECK_NUMBER(lisp_object x) { CHECK_TYPE(NUMBERP(x), Qnumberp, x); }
inline void CHECK_VECTOR(lisp_object x) { CHECK_TYPE(VECTORP(x), Qvectorp, x); }
// The caller supplies the predicate to report, so the error can name a narrower or wider type than
// the one tested.
inline void CHECK_ARRAY(lisp_object x, lisp_object pred) { CHECK_TYPE(ARRAYP(x), pred, x); }
inline void CHECK_CHARACTER(lisp_object x) { CHECK_TYPE(CHARACTERP(x), Qcharacterp, x); }
inline void CHECK_MARKER(lisp_object x) { CHECK_TYPE(MARKERP(x), Qmarkerp, x); }
inline void CHECK_BOOL_VECTOR(lisp_object x) { CHECK_TYPE(BOOL_VECTOR_P(x), Qbool_vector_p, x); }
inline void CHECK_CHAR_TABLE(lisp_object x) { CHECK_TYPE(CHAR_TABLE_P(x), Qchar_table_p, x); }
inline void CHECK_BUFFER(lisp_object x) { CHECK_TYPE(BUFFERP(x), Qbufferp, x); }
inline void CHECK_HASH_TABLE(lisp_object x) { CHECK_TYPE(HASH_TABLE_P(x), Qhash_table_p, x); }

// List walking without cycle checks; callers that need them use the checked
// walks of fns.
#define FOR_EACH_TAIL_PLAIN(tail) for (; CONSP(tail); tail = XCDR(tail))

// Integer range helpers.
template <typename T>
constexpr bool ckd_mul(T *r, T a, T b) {
  // Returns true on overflow, and *R then holds the wrapped result: for int, 2^30 times 4 gives
  // true and 0. All three arguments must have the same type T, or deduction fails.
  return __builtin_mul_overflow(a, b, r);
}
template <typename T>
constexpr bool ckd_add(T *r, T a, T b) {
  // Checks against the range of T, not that of a fixnum; a sum that fits intmax_t may still need
  // FIXNUM_OVERFLOW_P.
  return __builtin_add_overflow(a, b, r);
}
template <typename T>
constexpr bool ckd_sub(T *r, T a, T b) {
  // With an unsigned T any result below zero counts as overflow: 0 minus 1 gives true and stores
  // the largest value of T.
  return __builtin_sub_overflow(a, b, r);
}
