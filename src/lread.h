// The reader's symbol tables: obarrays, interning with read-time shorthands,
// the initial obarray of the built-in symbols, and the registration of
// primitives and built-in variables.
#pragma once

#include "object.h"

// A hash table of symbols keyed by name; chains run through lisp_symbol::next.
struct lisp_obarray {
  vectorlike_header header;
  lisp_object *buckets;  // 2^size_bits entries: fixnum 0 (empty) or the chain's first symbol
  uint32_t size_bits;
  uint32_t count;
};
static_assert(sizeof(lisp_obarray) == 24);

inline lisp_obarray *XOBARRAY(lisp_object o) { return reinterpret_cast<lisp_obarray *>(XVECTORLIKE(o)); }
inline ptrdiff_t obarray_size(const lisp_obarray *o) { return ptrdiff_t(1) << o->size_bits; }

// The obarray made at start-up, holding the built-in symbols and keywords.
extern lisp_object initial_obarray;

// True for a symbol whose name starts with a colon and that lives in the initial obarray.
inline bool symbol_is_keyword(const lisp_symbol *s) {
  return sym_interned(s) == SYMBOL_INTERNED_IN_INITIAL_OBARRAY && SBYTES(s->name) > 0 && SREF(s->name, 0) == ':';
}

// A new empty obarray of 2^BITS buckets.
lisp_object make_obarray(unsigned bits);
// OBJ when it is an obarray, else the obarray of an old-style vector (made when
// its slot 0 is 0); anything else signals wrong-type-argument (obarrayp OBJ).
lisp_object check_obarray_slow(lisp_object obj);
inline lisp_object check_obarray(lisp_object obj) { return OBARRAYP(obj) ? obj : check_obarray_slow(obj); }
// The symbol named by NBYTES bytes (NCHARS characters) at PTR, or the fixnum
// of the bucket where it would go.
lisp_object oblookup(lisp_object obarray, const char *ptr, ptrdiff_t nchars, ptrdiff_t nbytes);
// As oblookup after applying read-symbol-shorthands; when a shorthand applied,
// *LONGHAND gets an xmalloc'd rewritten name (the caller frees it), else null.
lisp_object oblookup_considering_shorthand(lisp_object obarray, const char *in, ptrdiff_t size, ptrdiff_t size_byte,
                                           char **longhand, ptrdiff_t *longhand_chars,
                                           ptrdiff_t *longhand_bytes);
// Link SYM into OBARRAY at bucket INDEX (from oblookup); may signal "Obarray too big".
lisp_object intern_sym(lisp_object sym, lisp_object obarray, lisp_object index);
// A new symbol named STRING, interned at INDEX.
lisp_object intern_driver(lisp_object string, lisp_object obarray, lisp_object index);
// The symbol of that name in the current obarray, created when missing.
lisp_object intern_1(const char *str, ptrdiff_t len);
lisp_object intern_c_string_1(const char *str, ptrdiff_t len);  // a new name is pure while purifying
lisp_object intern_c_multibyte(const char *str, ptrdiff_t nchars, ptrdiff_t nbytes);
inline lisp_object intern(const char *str) { return intern_1(str, ptrdiff_t(std::strlen(str))); }
inline lisp_object intern_c_string(const char *str) { return intern_c_string_1(str, ptrdiff_t(std::strlen(str))); }
// Call FN(symbol, ARG) for every symbol of OBARRAY, bucket by bucket.
void map_obarray(lisp_object obarray, void (*fn)(lisp_object, lisp_object), lisp_object arg);

void init_obarray_once();
void syms_of_lread();
