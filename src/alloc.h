// Storage: the allocator of Lisp records and native memory, the object
// constructors, pure storage and the collector's root registry.
#pragma once

#include "object.h"

// --- Accounting -----------------------------------------------------------
extern intmax_t consing_until_gc;       // bytes left before the next collection
extern int garbage_collection_inhibited;  // > 0: no collection at safe points
extern bool initialized;                // start-up has finished
void tally_consing(intmax_t nbytes);    // charge NBYTES to the countdown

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

// --- Lisp record allocation ---------------------------------------------------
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
void allocate_string_data(lisp_string *s, intmax_t nchars, intmax_t nbytes, bool clearit, bool immovable);
unsigned char *resize_string_data(lisp_object string, ptrdiff_t cidx_byte, int clen, int new_clen);
void pin_string(lisp_object string);
interval *make_interval();
void free_cons(lisp_cons *ptr);
ptrdiff_t vectorlike_nbytes(const vectorlike_header *hdr);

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
lisp_object allocate_record(intmax_t count);
lisp_object allocate_buffer_object();
lisp_object build_symbol_with_pos(lisp_object symbol, lisp_object position);
lisp_object make_misc_ptr(const void *a);
lisp_object make_user_ptr(void (*finalizer)(void *), void *p);
lisp_object build_overlay(bool front_advance, bool rear_advance, lisp_object plist);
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

// --- Roots -------------------------------------------------------------------
void staticpro(const lisp_object *varaddress);

// --- Start-up ----------------------------------------------------------------
void init_alloc_once();
void init_alloc_once_for_pdumper();
void init_alloc();
void syms_of_alloc();
