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
// For C libraries whose frames no signal may leave (GMP): as xmalloc and
// xrealloc, but failure ends the program with "memory exhausted".
void *xmalloc_or_die(size_t size);
void *xrealloc_or_die(void *block, size_t size);
char *xstrdup(const char *s);
void dupstring(char **ptr, const char *s);
char *xlispstrdup(lisp_object string);
void *record_xmalloc(size_t size);  // freed when the current binding level is unbound
void xputenv(const char *s);
void *hash_table_alloc_bytes(ptrdiff_t nbytes);
void hash_table_free_bytes(void *p, ptrdiff_t nbytes);
[[noreturn]] void buffer_memory_full(ptrdiff_t nbytes);
[[noreturn]] void string_overflow();
// The low-memory warning waiting for the command loop, or null; nothing
// produces one yet.  display_malloc_warning shows it as an emergency warning
// (`display-warning' with `alloc') and clears it.
extern const char *pending_malloc_warning;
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
// Bytes an xmalloc block handed to make_string_from_block keeps before the text.
ptrdiff_t string_block_prefix();
// A string of the NBYTES (NCHARS characters) at BLOCK + string_block_prefix(),
// a block from xmalloc with at least NBYTES + 1 bytes there, taken over as the
// string's data and shrunk to fit (a short text is copied and BLOCK freed).
// Signals memory-full or string overflow; BLOCK is the caller's until it returns.
lisp_object make_string_from_block(void *block, ptrdiff_t nchars, ptrdiff_t nbytes, bool multibyte);
interval *make_interval();            // cleared, plist nil
void free_cons(lisp_cons *ptr);       // back on the free list; the caller knows it is unreferenced
extern uintmax_t collections_completed;  // sweeps done: unlike gcs-done, Lisp cannot set it
ptrdiff_t vectorlike_nbytes(const vectorlike_header *hdr);

// The finalizer list heads: every finalizer is on `finalizers' until found
// unreachable, then on `doomed_finalizers' until it has run.
extern lisp_finalizer finalizers, doomed_finalizers;

// --- Constructors ------------------------------------------------------------
// A list of the given one to five elements, the digit saying how many.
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
// A new marker in BUF at the positions (insertion type nil), on BUF's chain.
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
// The registered roots, in order; the dump restores the table.
constexpr int NSTATICS = 2048;
extern const lisp_object *staticvec[NSTATICS];
extern int staticidx;
// Call VISITOR with the address of every static root and its kind: the Lisp
// slots of buffer_defaults (1), of buffer_local_symbols (2), each built-in
// symbol (3, the address of a temporary), then each staticpro'd variable (0).
void visit_static_gc_roots(void (*visitor)(const lisp_object *root, int kind, void *data), void *data);

// --- The collector -------------------------------------------------------------
// Collection runs only at safe points: maybe_garbage_collect, garbage-collect
// and garbage-collect-maybe.  Nothing but string data ever moves.
extern bool gc_in_progress;    // from the start of marking to the end of the sweep
extern intmax_t gc_threshold;  // the countdown's start: bytes since the last collection = gc_threshold - consing_until_gc
extern intmax_t number_finalizers_run;
// The safe point: recompute the threshold and collect when the countdown is
// below zero.  Callers test consing_until_gc < 0 first.
void maybe_garbage_collect();
// A safe point of the evaluator and the byte-code interpreter: a collection
// once the countdown is spent, at every one in the collection-stress build
// (while garbage-collection-stress is non-nil).
inline void gc_safe_point() {
#ifdef RERID_GC_STRESS
  if (garbage_collection_stress) consing_until_gc = -1;
#endif
  if (consing_until_gc < 0) maybe_garbage_collect();
}
// One full collection; nothing while collection is inhibited.
void garbage_collect();
// No collection until the binding stack is unbound to the returned depth.
ptrdiff_t inhibit_garbage_collection();
// The countdown for THRESHOLD, PERCENTAGE and SINCE_GC bytes allocated since
// the last collection.
intmax_t consing_threshold(intmax_t threshold, lisp_object percentage, intmax_t since_gc);
// Restart the countdown from a new threshold; returns the countdown.
intmax_t bump_consing_until_gc(intmax_t threshold, lisp_object percentage);

// Marking, for the marking hooks of other modules.  Each marks its argument
// and everything reachable from it; they may be called while marking.
void mark_object(lisp_object obj);
void mark_objects(const lisp_object *objs, ptrdiff_t n);
void mark_vectorlike(vectorlike_header *header);  // its mark and its Lisp slots
// During a collection: true when OBJ is a fixnum, a primitive, pure or marked.
bool survives_gc_p(lisp_object obj);
struct interval;
struct buffer;
struct itree_node;
void mark_interval_tree(interval *tree);  // every node and its plist, unless the root is marked
void mark_buffer(buffer *b);              // slots, text properties, killed buffer's undo list, base buffer
void mark_overlays(itree_node *node);     // the overlays of a subtree of an overlay tree
// LIST without the entries whose buffer (the element or its car) is killed; the rest is marked.
lisp_object mark_discard_killed_buffers(lisp_object list);

// Hook points for what other modules keep outside the heap, run in this order
// after the static roots (the threads are marked between kboards and charsets).
enum gc_mark_hook_slot : int {
  GC_MARK_READER,  // the reader's stack and the printer's table of objects being printed
  GC_MARK_TERMINALS,
  GC_MARK_KBOARDS,
  GC_MARK_CHARSETS,
  GC_MARK_COMPOSITIONS,
  GC_MARK_PROFILER,
  GC_MARK_FRINGES,
  GC_MARK_XTERM,
  GC_MARK_XSELECT,
  GC_MARK_PROCESSES,  // the process of each descriptor
  // Last, once everything else is marked: drops the font-cache entries
  // nothing else reaches, then marks the caches.
  GC_MARK_FONT_CACHES,
  GC_MARK_HOOK_SLOTS
};
void set_gc_mark_hook(gc_mark_hook_slot slot, void (*hook)());
// For a pseudovector type of a later subsystem: EXTRA_MARK runs after its Lisp
// slots were marked (for what its native fields reach), CLEANUP when a record
// in a vector block dies (large records are freed without clean-up).
void set_pseudovector_gc_hooks(pvec_type type, void (*extra_mark)(vectorlike_header *),
                               void (*cleanup)(vectorlike_header *));
struct lisp_thread;
extern void (*mark_bytecode_function)(lisp_thread *thread);  // a thread's byte-code stack
// Where muted failures are logged (a failed finalizer, safe_funcall): FORMAT
// has a %S for ARG1 and, when it has a second, for ARG2.  The message log
// installs it; while it is null the failure is dropped.
extern void (*add_to_log_function)(const char *format, lisp_object arg1, lisp_object arg2);

// Conservative scanning.  The machine stack of every thread, with the
// registers spilled, is a root: any word that could address a live object
// keeps it.
void mark_memory(const void *start, const void *end);  // either order
void mark_c_stack(const void *bottom, const void *top);
// Record the current stack position as the thread's scan limit (with the
// registers saved below it), then call FUNC (ARG).  Every point where a
// thread may block or the collector may run goes through it.
void flush_stack_call_func1(void (*func)(void *arg), void *arg);
// 1 when OBJ is a valid Lisp object, 0 when not, -1 when that cannot be told,
// 2 for the buffer_defaults and buffer_local_symbols records.
int valid_lisp_object_p(lisp_object obj);

// Live bytes counted by the last sweep.
intmax_t total_bytes_of_live_objects();

// --- Consistency checker ---------------------------------------------------------
// What the checker counted while walking the heap.
struct heap_census {
  ptrdiff_t cons_blocks, cons_free, float_blocks, float_free;
  ptrdiff_t symbol_blocks, symbol_free, interval_blocks, interval_free;
  ptrdiff_t string_blocks, string_free;
  ptrdiff_t aligned_groups, free_aligned_blocks;
  ptrdiff_t sblocks, sblock_bytes, large_sblocks;  // sblock_bytes: bytes of entries in sblocks
  ptrdiff_t dead_sblock_entries;                   // none right after a collection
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
