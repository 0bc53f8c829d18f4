// Storage: allocation of Lisp records and native memory, the constructors
// of every object family, pure storage and the collector's roots.
//
// This first version serves records straight from the system allocator; the
// block allocator with its free lists and size classes replaces it.

#include "alloc.h"

#include <cstdio>
#include <cstdlib>

#include "character.h"
#include "rerid.h"

// Allocates Lisp records and native memory, fills in the records' fields and returns them as
// tagged words. Raw memory comes from xmalloc and xzalloc, which end in memory_full rather than
// hand back null, so the constructors use the result untested. Vector-like records pass through
// allocate_vectorlike, which charges them to consing_until_gc; conses and hash-table storage are
// charged by their own functions. Zero-length strings and vectors are shared objects, so
// init_alloc_once must run before a constructor is asked for an empty result.
alignas(8) lisp_symbol lispsym[NUM_BUILTIN_SYMBOLS];
#include "symbols.inc"

rerid_globals globals;
// A countdown: tally_consing subtracts from it, and a negative charge, as from
// hash_table_free_bytes, raises it again.
intmax_t consing_until_gc;
int garbage_collection_inhibited;
// While this is false memory_full ends in fatal; once it is true memory_full signals a Lisp error
// instead.
bool initialized;
lisp_object empty_unibyte_string, empty_multibyte_string, zero_vector;

static const lisp_object *staticvec[2048];
static int staticidx;

void tally_consing(intmax_t nbytes) { consing_until_gc -= nbytes; }

// A request for 0 bytes becomes 1, because malloc(0) may return null and that would be mistaken
// for exhausted memory.
void *xmalloc(size_t size) {
  void *p = std::malloc(size ? size : 1);
  if (!p) memory_full(size);
  return p;
}
void *xzalloc(size_t size) {
  void *p = std::calloc(1, size ? size : 1);
  if (!p) memory_full(size);
  return p;
}
// realloc with size 0 may free the block and return null. That is not a failure, so a small block
// is returned in its place and the caller still has a pointer to pass to xfree.
void *xrealloc(void *block, size_t size) {
  void *p = block ? std::realloc(block, size) : std::malloc(size);
  if (!p && size == 0) p = std::malloc(8);
  if (!p) memory_full(size);
  return p;
}
void xfree(void *block) { std::free(block); }
char *xstrdup(const char *s) {
  size_t n = std::strlen(s) + 1;
  return static_cast<char *>(std::memcpy(xmalloc(n), s, n));
}

// The table keeps the variable's address, not its value, so later assignments are seen through it.
// The variable must therefore have static lifetime. A 2049th registration ends the program.
void staticpro(const lisp_object *varaddress) {
  if (staticidx >= 2048) {
    std::fprintf(stderr, "rerid: NSTATICS too small; try increasing and recompiling Rerid.\n");
    std::exit(1);
  }
  staticvec[staticidx++] = varaddress;
}

DEFUN("cons", Fcons, Scons, 2, 2, 0, "Create a new cons, give it CAR and CDR as components, and return it.")
(lisp_object car, lisp_object cdr) {
  auto *c = static_cast<lisp_cons *>(xmalloc(sizeof(lisp_cons)));
  c->car = car;
  c->cdr = cdr;
  tally_consing(sizeof *c);
  return make_lisp_ptr(c, Lisp_Cons);
}

lisp_object list1(lisp_object a) { return Fcons(a, Qnil); }
lisp_object list2(lisp_object a, lisp_object b) { return Fcons(a, list1(b)); }
lisp_object list3(lisp_object a, lisp_object b, lisp_object c) { return Fcons(a, list2(b, c)); }
lisp_object list4(lisp_object a, lisp_object b, lisp_object c, lisp_object d) { return Fcons(a, list3(b, c, d)); }
lisp_object list5(lisp_object a, lisp_object b, lisp_object c, lisp_object d, lisp_object e) {
  return Fcons(a, list4(b, c, d, e));
}

lisp_object make_float(double d) {
  auto *f = static_cast<lisp_float *>(xmalloc(sizeof(lisp_float)));
  f->value = d;
  return make_lisp_ptr(f, Lisp_Float);
}

// BYTES may be null, which leaves the text uninitialised for the caller to fill. The data has one
// byte more than NBYTES for a closing NUL that neither size counts: 3 bytes of text take 4.
// size_byte is the byte count of a multibyte string and the STRING_UNIBYTE mark otherwise.
static lisp_object make_string_record(const char *bytes, intptr_t nchars, intptr_t nbytes, bool multibyte) {
  auto *s = static_cast<lisp_string *>(xmalloc(sizeof(lisp_string)));
  s->size = nchars;
  s->size_byte = multibyte ? nbytes : STRING_UNIBYTE;
  s->intervals = nullptr;
  s->data = static_cast<unsigned char *>(xmalloc(nbytes + 1));
  if (bytes) std::memcpy(s->data, bytes, nbytes);
  s->data[nbytes] = 0;
  return make_lisp_ptr(s, Lisp_String);
}

lisp_object make_unibyte_string(const char *bytes, ptrdiff_t length) {
  if (length == 0) return empty_unibyte_string;
  return make_string_record(bytes, length, length, false);
}
lisp_object make_multibyte_string(const char *bytes, ptrdiff_t nchars, ptrdiff_t nbytes) {
  if (nbytes == 0) return empty_multibyte_string;
  return make_string_record(bytes, nchars, nbytes, true);
}
lisp_object make_string(const char *bytes, ptrdiff_t nbytes) {
  ptrdiff_t nchars, multibyte_nbytes;
  parse_str_as_multibyte(reinterpret_cast<const unsigned char *>(bytes), nbytes, &nchars, &multibyte_nbytes);
  // Multibyte only when some character takes several bytes and the bytes are already in the
  // internal form. "abc" parses as 3 characters in 3 bytes and becomes unibyte; 2 bytes parsed as
  // 1 character of 2 bytes become multibyte; bytes whose multibyte form would differ in length
  // stay unibyte.
  if (nbytes == nchars || nbytes != multibyte_nbytes) return make_unibyte_string(bytes, nbytes);
  return make_multibyte_string(bytes, nchars, nbytes);
}
lisp_object build_string(const char *str) { return make_string(str, std::strlen(str)); }
lisp_object make_uninit_string(intmax_t length) {
  if (length == 0) return empty_unibyte_string;
  return make_string_record(nullptr, length, length, false);
}
lisp_object make_uninit_multibyte_string(intmax_t nchars, intmax_t nbytes) {
  if (nbytes == 0) return empty_multibyte_string;
  return make_string_record(nullptr, nchars, nbytes, true);
}
void string_overflow() { error("Maximum string size exceeded"); }

lisp_vector *allocate_vectorlike(ptrdiff_t len, bool clearit) {
  size_t n = sizeof(lisp_vector) + len * sizeof(lisp_object);
  auto *v = static_cast<lisp_vector *>(clearit ? xzalloc(n) : xmalloc(n));
  tally_consing(n);
  return v;
}

// MEMLEN counts the words after the header, of which the first LISPLEN are Lisp slots. The first
// ZEROLEN words are cleared, then the Lisp slots are set to nil; words beyond both counts stay
// uninitialised and are the caller's to fill.
vectorlike_header *allocate_pseudovector(int memlen, int lisplen, int zerolen, pvec_type tag) {
  lisp_vector *v = allocate_vectorlike(memlen, false);
  std::memset(v->contents, 0, zerolen * sizeof(lisp_object));
  for (int i = 0; i < lisplen; i++) v->contents[i] = Qnil;
  // The header records Lisp slots and other words separately: a buffer has 75 and 122 - 75 = 47.
  v->header.size = pseudovector_header(tag, lisplen, memlen - lisplen);
  return &v->header;
}

lisp_object make_vector(ptrdiff_t length, lisp_object init) {
  if (length == 0) return zero_vector;
  lisp_vector *v = allocate_vectorlike(length, false);
  v->header.size = length;
  for (ptrdiff_t i = 0; i < length; i++) v->contents[i] = init;
  return make_lisp_ptr(v, Lisp_Vectorlike);
}

// Sets the fields one by one because Fmake_symbol passes a record fresh from xmalloc, whose
// contents are undefined. The symbol starts with an unbound value and a nil function.
void init_symbol(lisp_object val, lisp_object name) {
  lisp_symbol *p = XBARE_SYMBOL(val);
  p->flags = 0;
  p->name = name;
  p->val.value = Qunbound;
  p->function = Qnil;
  p->plist = Qnil;
  p->next = nullptr;
}

// The string points at DATA itself instead of a copy, so DATA must outlive the string and must not
// be freed or written through it. NCHARS also serves as the byte count, hence one byte per
// character.
lisp_object make_pure_c_string(const char *data, ptrdiff_t nchars) {
  if (nchars == 0) return empty_unibyte_string;
  auto *s = static_cast<lisp_string *>(xmalloc(sizeof(lisp_string)));
  s->size = nchars;
  s->size_byte = STRING_UNIBYTE_STATIC;
  s->intervals = nullptr;
  s->data = reinterpret_cast<unsigned char *>(const_cast<char *>(data));
  return make_lisp_ptr(s, Lisp_String);
}

// Symbols are malloc'd too; a symbol's word is its offset from lispsym, which
// malloc's alignment keeps a multiple of 8.
DEFUN("make-symbol", Fmake_symbol, Smake_symbol, 1, 1, 0, "Return a new uninterned symbol named NAME.")
(lisp_object name) {
  CHECK_STRING(name);
  auto *s = static_cast<lisp_symbol *>(xmalloc(sizeof(lisp_symbol)));
  lisp_object sym = make_lisp_symbol(s);
  init_symbol(sym, name);
  return sym;
}

void *hash_table_alloc_bytes(ptrdiff_t nbytes) {
  tally_consing(nbytes);
  return xmalloc(nbytes);
}
// NBYTES must be the size given to hash_table_alloc_bytes, or the countdown drifts.
void hash_table_free_bytes(void *p, ptrdiff_t nbytes) {
  tally_consing(-nbytes);
  xfree(p);
}

lisp_object build_symbol_with_pos(lisp_object symbol, lisp_object position) {
  auto *p = reinterpret_cast<lisp_symbol_with_pos *>(allocate_pseudovector(2, 2, 2, PVEC_SYMBOL_WITH_POS));
  p->sym = symbol;
  p->pos = position;
  return make_lisp_ptr(p, Lisp_Vectorlike);
}

lisp_object allocate_buffer_object() {
  return make_lisp_ptr(allocate_pseudovector(75 + 47, 75, 75 + 47, PVEC_BUFFER), Lisp_Vectorlike);
}

DEFUN("make-marker", Fmake_marker, Smake_marker, 0, 0, 0, "Return a new marker that points nowhere.")
() {
  // No slot is a Lisp object and all five words are zeroed, so the marker starts with a null
  // buffer pointer.
  auto *m = reinterpret_cast<lisp_marker *>(allocate_pseudovector(5, 0, 5, PVEC_MARKER));
  return make_lisp_ptr(m, Lisp_Vectorlike);
}

// Without pure storage an object is its own pure copy.
lisp_object purecopy(lisp_object obj) { return obj; }

// The empty strings are built with make_string_record directly, since make_unibyte_string and
// make_multibyte_string would return these very variables before they are set. The empty vector is
// a zeroed header, whose size is thus 0.
void init_alloc_once() {
  empty_unibyte_string = make_string_record("", 0, 0, false);
  empty_multibyte_string = make_string_record("", 0, 0, true);
  auto *z = static_cast<lisp_vector *>(xzalloc(sizeof(lisp_vector)));
  zero_vector = make_lisp_ptr(z, Lisp_Vectorlike);
  staticpro(&empty_unibyte_string);
  staticpro(&empty_multibyte_string);
  staticpro(&zero_vector);
}

void syms_of_alloc() {
  defsubr(&Scons);
  defsubr(&Smake_symbol);
  defsubr(&Smake_marker);
}

// The size is ignored. Neither branch may return, because xmalloc would then hand a null pointer
// to callers that don't test for it.
void memory_full(size_t) {
  if (!initialized) fatal("memory exhausted");
  error("Memory exhausted--use M-x save-some-buffers then exit and restart Rerid");
}
