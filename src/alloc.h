// Storage: the allocator of Lisp records and native memory, the object
// constructors, pure storage and the collector's root registry.
#pragma once

#include "object.h"

// --- Accounting -----------------------------------------------------------
extern intmax_t consing_until_gc;       // bytes left before the next collection
extern int garbage_collection_inhibited;  // > 0: no collection at safe points
extern bool initialized;                // start-up has finished
void tally_consing(intmax_t nbytes);    // charge NBYTES to the countdown
// The safe point: collect when the countdown has run out.  Callers test
// consing_until_gc < 0 first.
void maybe_garbage_collect();

// --- Native memory (never returns null; failure calls memory_full) -----------
void *xmalloc(size_t size);
void *xzalloc(size_t size);
void *xrealloc(void *block, size_t size);
void *xnmalloc(ptrdiff_t nitems, ptrdiff_t item_size);
void *xnrealloc(void *block, ptrdiff_t nitems, ptrdiff_t item_size);
// Grow *NITEMS by half (at least NITEMS_INCR_MIN, at most NITEMS_MAX unless -1).
void *xpalloc(void *block, ptrdiff_t *nitems, ptrdiff_t nitems_incr_min, ptrdiff_t nitems_max, ptrdiff_t item_size);
void xfree(void *block);  // null and dump-image addresses are ignored
char *xstrdup(const char *s);
void dupstring(char **ptr, const char *s);
char *xlispstrdup(lisp_object string);
void *record_xmalloc(size_t size);  // freed when the current binding level is unbound
void xputenv(const char *s);
void *hash_table_alloc_bytes(ptrdiff_t nbytes);
void hash_table_free_bytes(void *p, ptrdiff_t nbytes);
[[noreturn]] void buffer_memory_full(ptrdiff_t nbytes);
[[noreturn]] void string_overflow();
void display_malloc_warning();

// Test hook: make the next N native allocations of at least MIN_SIZE bytes fail.
void alloc_inject_failure(int count, size_t min_size);

// --- Heap block index -----------------------------------------------------------
// A red-black tree of every block that holds Lisp records, keyed by address,
// so that the conservative stack scan can tell pointers into the heap.
enum mem_type : unsigned char {
  MEM_TYPE_NON_LISP = 0,
  MEM_TYPE_CONS = 1,
  MEM_TYPE_STRING = 2,  // string-record block
  MEM_TYPE_SYMBOL = 3,
  MEM_TYPE_FLOAT = 4,
  MEM_TYPE_VECTORLIKE = 5,  // one large vectorlike record
  MEM_TYPE_VECTOR_BLOCK = 6,
  MEM_TYPE_SPARE = 7,
};
struct mem_node {
  mem_node *left, *right, *parent;  // absent children are the sentinel; the root's parent is null
  void *start, *end;                // the block's first byte and the byte past it
  unsigned char color;              // 0 black, 1 red
  mem_type type;
};
extern mem_node mem_z;  // the sentinel: every absent child, and "not found"
// Register the block START..END of TYPE; returns its node.
mem_node *mem_insert(void *start, void *end, mem_type type);
// The node of the registered block containing ADDR, or &mem_z.
mem_node *mem_find(const void *addr);
// Unregister NODE (may hand NODE the data of its successor); null and &mem_z are ignored.
void mem_delete(mem_node *node);

// --- Block allocators ---------------------------------------------------------------
// NBYTES from the system allocator (zeroed when CLEARIT), registered unless TYPE is non-Lisp.
void *lisp_malloc(size_t nbytes, bool clearit, mem_type type);
void lisp_free(void *block);  // unregisters and frees; dump-image blocks are ignored
// One 32 KiB-aligned block (NBYTES at most 32760) from a 512 KiB group.
void *lisp_align_malloc(size_t nbytes, mem_type type);
void lisp_align_free(void *block);  // releases the group once no block of it is in use

// --- Lisp record allocation ---------------------------------------------------
// LEN (at least 1) words after the header; the caller sets the header.
lisp_vector *allocate_vectorlike(ptrdiff_t len, bool clearit);
// Words after the header, Lisp slots, words to zero, type.
vectorlike_header *allocate_pseudovector(int memlen, int lisplen, int zerolen, pvec_type tag);
#define ALLOCATE_PSEUDOVECTOR(type, field, tag) \
  (reinterpret_cast<type *>(allocate_pseudovector(                                                   \
      (sizeof(type) - sizeof(vectorlike_header)) / 8,                                             \
      (offsetof(type, field) - sizeof(vectorlike_header)) / 8,                                    \
      (offsetof(type, field) - sizeof(vectorlike_header)) / 8, tag)))
#define ALLOCATE_ZEROED_PSEUDOVECTOR(type, field, tag)                                              \
  (reinterpret_cast<type *>(allocate_pseudovector((sizeof(type) - sizeof(vectorlike_header)) / 8, \
                                                  (offsetof(type, field) - sizeof(vectorlike_header)) / 8, \
                                                  (sizeof(type) - sizeof(vectorlike_header)) / 8, tag)))
// Fresh data for S with the counts set (multibyte); the old data is left alone. Signals above the size bound.
void allocate_string_data(lisp_string *s, intmax_t nchars, intmax_t nbytes, bool clearit, bool immovable);
// Make room for a NEW_CLEN-byte character where a CLEN-byte one is at CIDX_BYTE; returns its address.
unsigned char *resize_string_data(lisp_object string, ptrdiff_t cidx_byte, int clen, int new_clen);
void pin_string(lisp_object string);  // a unibyte string's data never moves again (size_byte -3)
interval *make_interval();            // cleared, plist nil
void free_cons(lisp_cons *ptr);       // back on the free list; the caller knows it is unreferenced
ptrdiff_t vectorlike_nbytes(const vectorlike_header *hdr);

// The finalizer list heads: every finalizer is on `finalizers' until found
// unreachable, then on `doomed_finalizers' until it has run.
extern lisp_finalizer finalizers, doomed_finalizers;

// --- Constructors ------------------------------------------------------------
lisp_object list1(lisp_object);
lisp_object list2(lisp_object, lisp_object);
lisp_object list3(lisp_object, lisp_object, lisp_object);
lisp_object list4(lisp_object, lisp_object, lisp_object, lisp_object);
lisp_object list5(lisp_object, lisp_object, lisp_object, lisp_object, lisp_object);
lisp_object listn(ptrdiff_t count, lisp_object arg, ...);
lisp_object make_float(double);
lisp_object make_string(const char *bytes, ptrdiff_t nbytes);
lisp_object build_string(const char *str);
lisp_object make_unibyte_string(const char *bytes, ptrdiff_t length);
lisp_object build_unibyte_string(const char *str);
lisp_object make_multibyte_string(const char *bytes, ptrdiff_t nchars, ptrdiff_t nbytes);
lisp_object make_string_from_bytes(const char *bytes, ptrdiff_t nchars, ptrdiff_t nbytes);
lisp_object make_specified_string(const char *bytes, ptrdiff_t nchars, ptrdiff_t nbytes, bool multibyte);
lisp_object make_uninit_string(intmax_t length);
lisp_object make_uninit_multibyte_string(intmax_t nchars, intmax_t nbytes);
lisp_object make_formatted_string(char *buf, const char *format, ...) __attribute__((format(printf, 2, 3)));
lisp_object allocate_vector(ptrdiff_t len);        // slots must be filled before anything collects
lisp_object allocate_nil_vector(ptrdiff_t len);
lisp_object make_vector(ptrdiff_t length, lisp_object init);
lisp_object make_nil_vector(ptrdiff_t length);
lisp_object make_uninit_bool_vector(intmax_t nbits);
lisp_object bool_vector_fill(lisp_object a, lisp_object init);
lisp_object allocate_record(intmax_t count);  // COUNT >= 1 slots to fill; above 4095 signals error
lisp_object allocate_buffer_object();  // 75 nil Lisp slots, 47 zero words, for the buffer code to fill
lisp_object build_symbol_with_pos(lisp_object symbol, lisp_object position);
lisp_object make_misc_ptr(const void *a);
lisp_object make_user_ptr(void (*finalizer)(void *), void *p);
lisp_object build_overlay(bool front_advance, bool rear_advance, lisp_object plist);
// A marker in BUF at the positions; the buffer code chains it into BUF's text.
lisp_object build_marker(buffer *buf, ptrdiff_t charpos, ptrdiff_t bytepos);
lisp_object make_event_array(ptrdiff_t nargs, lisp_object *args);
void init_symbol(lisp_object val, lisp_object name);

extern lisp_object empty_unibyte_string, empty_multibyte_string, zero_vector;

// --- Pure storage ---------------------------------------------------------------
bool PURE_P(const void *ptr);
void *pure_alloc(size_t size, int type);
lisp_object make_pure_string(const char *data, ptrdiff_t nchars, ptrdiff_t nbytes, bool multibyte);
lisp_object make_pure_c_string(const char *data, ptrdiff_t nchars);
lisp_object pure_cons(lisp_object car, lisp_object cdr);
lisp_object pure_listn(ptrdiff_t count, lisp_object arg, ...);
lisp_object purecopy(lisp_object obj);
void check_pure_size();
// Address of NBYTES bytes equal to DATA and followed by a NUL in the used
// non-Lisp part of pure storage, or null.
const char *find_string_data_in_pure(const char *data, ptrdiff_t nbytes);

// --- Roots -------------------------------------------------------------------
void staticpro(const lisp_object *varaddress);

// --- Consistency checker ---------------------------------------------------------
// What the checker counted while walking the heap.
struct heap_census {
  ptrdiff_t cons_blocks, cons_free, float_blocks, float_free;
  ptrdiff_t symbol_blocks, symbol_free, interval_blocks, interval_free;
  ptrdiff_t string_blocks, string_free;
  ptrdiff_t aligned_groups, free_aligned_blocks;
  ptrdiff_t sblocks, sblock_bytes, large_sblocks;  // sblock_bytes: bytes of entries in sblocks
  ptrdiff_t vector_blocks, large_vectors;
  ptrdiff_t vector_free_chunks[256];  // chunks on each vector free list
  ptrdiff_t mem_nodes;
};
// Walk every block, free list and the block index and check the allocator's
// invariants; fill CENSUS when given.  Null when all hold, else a description
// of the first fault found.  Never allocates Lisp data or signals.
const char *check_heap(heap_census *census);

// --- Start-up ----------------------------------------------------------------
void init_alloc_once();
void init_alloc_once_for_pdumper();
void init_alloc();
void syms_of_alloc();
