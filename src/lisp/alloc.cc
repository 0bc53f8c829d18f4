// Storage: the block allocators of every Lisp record family, the string-data
// blocks, the vector blocks with their size-indexed free lists, the heap block
// index, native memory (the xmalloc family and memory_full), the object
// constructors and their Lisp primitives, pure storage and the root registry.
// The collector lives here too: marking on an explicit stack, the
// conservative scan of the machine stack, the sweep with string compaction,
// the collection cycle with its roots, finalizers and statistics.

#include "alloc.h"

#include <pthread.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <initializer_list>
#include <iterator>
#include <unordered_map>
#include <unordered_set>

#include "bignum.h"
#include "buffer.h"
#include "character.h"
#include "data.h"
#include "eval.h"
#include "fns.h"
#include "intervals.h"
#include "itree.h"
#include "lread.h"
#include "message.h"
#include "pdumper.h"
#include "print.h"
#include "profiler.h"
#include "rerid.h"
#include "search.h"
#include "thread.h"

alignas(8) lisp_symbol lispsym[NUM_BUILTIN_SYMBOLS];
#include "symbols.inc"

// The collection-stress build collects at every safe point, checks the heap
// after each collection and moves all string data at each compaction.
#ifdef RERID_GC_STRESS
constexpr bool gc_stress = true;
#else
constexpr bool gc_stress = false;
#endif

rerid_globals globals;
intmax_t consing_until_gc;
int garbage_collection_inhibited;
bool initialized;
lisp_object empty_unibyte_string, empty_multibyte_string, zero_vector;

void tally_consing(intmax_t nbytes) { consing_until_gc -= nbytes; }

// ===========================================================================
// Native memory.

// Injected failures, for tests of the failure paths.
static int inject_count;
static size_t inject_min_size;

void alloc_inject_failure(int count, size_t min_size) {
  inject_count = count;
  inject_min_size = min_size;
}

static bool injected_failure(size_t size) {
  if (inject_count > 0 && size >= inject_min_size) {
    inject_count--;
    return true;
  }
  return false;
}

static void *sys_malloc(size_t size) { return injected_failure(size) ? nullptr : std::malloc(size); }
static void *sys_calloc(size_t size) { return injected_failure(size) ? nullptr : std::calloc(1, size); }
static void *sys_realloc(void *block, size_t size) {
  if (injected_failure(size)) {
    if (size == 0) std::free(block);  // as a real reallocation to 0 bytes that yields null
    return nullptr;
  }
  return std::realloc(block, size);
}

// A failed request above this size is retried at this size to tell a single
// oversized request from exhaustion.
constexpr size_t MEMORY_PROBE_BYTES = 16384;
// While memory is short the collector runs after about one cons block.
constexpr intmax_t MEMORY_FULL_COUNTDOWN = 32744;

// Released when memory runs out, so that the unwinding and the handlers
// can still allocate (two aligned groups' worth); the collector takes it
// back once there is room again.
constexpr size_t SPARE_MEMORY_BYTES = 1 << 20;
static void *spare_memory;

static void refill_memory_reserve() {
  if (!spare_memory) spare_memory = std::malloc(SPARE_MEMORY_BYTES);
}

// The signal of memory_full; EXHAUSTED says memory itself ran out rather
// than one oversized request failing.
[[noreturn]] static void signal_memory_full(bool exhausted) {
  if (!initialized) fatal("memory exhausted");
  // The reserve goes even for one oversized request: the unwinding and the
  // handlers may need a new block.
  std::free(spare_memory);
  spare_memory = nullptr;
  if (exhausted) {
    Vmemory_full = Qt;
    consing_until_gc = std::min(consing_until_gc, MEMORY_FULL_COUNTDOWN);
  }
  // memory-signal-data is the whole error object: signalling conses nothing,
  // so it cannot fail again here.
  Fsignal(Qnil, Vmemory_signal_data);
  rerid_unreachable();
}

void memory_full(size_t nbytes) {
  bool only_one_request = false;
  if (nbytes > MEMORY_PROBE_BYTES) {
    if (void *p = sys_malloc(MEMORY_PROBE_BYTES)) {
      std::free(p);
      only_one_request = true;
    }
  }
  signal_memory_full(!only_one_request);
}

void buffer_memory_full(ptrdiff_t nbytes) { memory_full(size_t(nbytes)); }

void string_overflow() { error("Maximum string size exceeded"); }

const char *pending_malloc_warning;

void display_malloc_warning() {
  lisp_object text = build_string(pending_malloc_warning);
  pending_malloc_warning = nullptr;  // cleared first: showing it may allocate and warn again
  call3(Qdisplay_warning, Qalloc, text, QCemergency);
}

// The allocation steps of the xmalloc family: null on failure.
static void *try_malloc(size_t size) {
  void *p = sys_malloc(size ? size : 1);
  if (p && profiler_memory_running) malloc_probe(size);
  return p;
}

static void *try_realloc(void *block, size_t size) {
  // Sampled first: BLOCK may be the binding stack the sample reads.
  if (profiler_memory_running) malloc_probe(size);
  void *p = block ? sys_realloc(block, size) : sys_malloc(size ? size : 1);
  if (!p && size == 0) p = sys_malloc(8);
  return p;
}

void *xmalloc(size_t size) {
  void *p = try_malloc(size);
  if (!p) memory_full(size);
  return p;
}

void *xzalloc(size_t size) {
  void *p = sys_calloc(size ? size : 1);
  if (!p) memory_full(size);
  if (profiler_memory_running) malloc_probe(size);
  return p;
}

void *xrealloc(void *block, size_t size) {
  void *p = try_realloc(block, size);
  if (!p) memory_full(size);
  return p;
}

void *xmalloc_or_die(size_t size) {
  void *p = try_malloc(size);
  if (!p) fatal("memory exhausted");
  return p;
}

void *xrealloc_or_die(void *block, size_t size) {
  void *p = try_realloc(block, size);
  if (!p) fatal("memory exhausted");
  return p;
}

void *xnmalloc(ptrdiff_t nitems, ptrdiff_t item_size) {
  ptrdiff_t nbytes;
  if (nitems < 0 || item_size < 0 || ckd_mul(&nbytes, nitems, item_size)) memory_full(SIZE_MAX);
  return xmalloc(size_t(nbytes));
}

void *xnrealloc(void *block, ptrdiff_t nitems, ptrdiff_t item_size) {
  ptrdiff_t nbytes;
  if (nitems < 0 || item_size < 0 || ckd_mul(&nbytes, nitems, item_size)) memory_full(SIZE_MAX);
  return xrealloc(block, size_t(nbytes));
}

// Below this many bytes a growing array is not worth a reallocation.
constexpr ptrdiff_t XPALLOC_MIN_BYTES = 128;

void *xpalloc(void *block, ptrdiff_t *nitems, ptrdiff_t nitems_incr_min, ptrdiff_t nitems_max,
              ptrdiff_t item_size) {
  ptrdiff_t n0 = block ? *nitems : 0;
  ptrdiff_t n;
  if (ckd_add(&n, n0, n0 >> 1)) n = PTRDIFF_MAX;  // grow by half
  if (0 <= nitems_max && nitems_max < n) n = nitems_max;

  ptrdiff_t nbytes;
  ptrdiff_t adjusted_nbytes = ckd_mul(&nbytes, n, item_size) ? PTRDIFF_MAX
                              : nbytes < XPALLOC_MIN_BYTES   ? XPALLOC_MIN_BYTES
                                                             : 0;
  if (adjusted_nbytes) {
    n = adjusted_nbytes / item_size;
    // Rounding up to the minimum size must not break the caller's maximum.
    if (0 <= nitems_max && nitems_max < n) n = nitems_max;
    nbytes = n * item_size;
  }

  if (n - n0 < nitems_incr_min &&
      (ckd_add(&n, n0, nitems_incr_min) || (0 <= nitems_max && nitems_max < n) || ckd_mul(&nbytes, n, item_size)))
    memory_full(SIZE_MAX);
  block = xrealloc(block, size_t(nbytes));
  *nitems = n;
  return block;
}

void xfree(void *block) {
  if (!block || pdumper_object_p(block)) return;
  std::free(block);
}

char *xstrdup(const char *s) {
  size_t n = std::strlen(s) + 1;
  return static_cast<char *>(std::memcpy(xmalloc(n), s, n));
}

void dupstring(char **ptr, const char *s) {
  char *old = *ptr;
  *ptr = s ? xstrdup(s) : nullptr;
  xfree(old);
}

char *xlispstrdup(lisp_object string) {
  size_t n = size_t(SBYTES(string)) + 1;
  return static_cast<char *>(std::memcpy(xmalloc(n), SSDATA(string), n));
}

void *record_xmalloc(size_t size) {
  // The entry comes first, so that a failure to grow the binding stack
  // cannot leave the block unowned.
  ptrdiff_t depth = specpdl_depth();
  record_unwind_protect_nothing();
  void *p = xmalloc(size);
  set_unwind_protect_ptr(depth, xfree, p);
  return p;
}

void xputenv(const char *s) {
  if (putenv(const_cast<char *>(s)) != 0) memory_full(0);
}

static intmax_t hash_table_allocated_bytes;

// Lookups in a large table touch its index and entries at random: on huge
// pages they miss the address translation cache far less often.
static void advise_huge_pages(void *p, ptrdiff_t nbytes) {
  constexpr uintptr_t HUGE = uintptr_t(1) << 21;
  if (nbytes < ptrdiff_t(2 * HUGE)) return;
  uintptr_t start = (reinterpret_cast<uintptr_t>(p) + HUGE - 1) & ~(HUGE - 1);
  uintptr_t end = (reinterpret_cast<uintptr_t>(p) + uintptr_t(nbytes)) & ~(HUGE - 1);
  if (end > start) madvise(reinterpret_cast<void *>(start), end - start, MADV_HUGEPAGE);  // only advice
}

// Text written whole as soon as it is allocated: its pages are made present
// in one call rather than by a fault each as the writing reaches them.
static void prefault_pages(void *p, size_t nbytes) {
  constexpr uintptr_t PAGE = 4096;
  if (nbytes < (size_t(1) << 20)) return;
  uintptr_t start = (reinterpret_cast<uintptr_t>(p) + PAGE - 1) & ~(PAGE - 1);
  uintptr_t end = (reinterpret_cast<uintptr_t>(p) + nbytes) & ~(PAGE - 1);
  if (end > start) madvise(reinterpret_cast<void *>(start), end - start, MADV_POPULATE_WRITE);  // only advice
}

void *hash_table_alloc_bytes(ptrdiff_t nbytes) {
  if (nbytes == 0) return nullptr;
  tally_consing(nbytes);
  hash_table_allocated_bytes += nbytes;
  void *p = xmalloc(size_t(nbytes));
  advise_huge_pages(p, nbytes);
  return p;
}

void hash_table_free_bytes(void *p, ptrdiff_t nbytes) {
  tally_consing(-nbytes);
  hash_table_allocated_bytes -= nbytes;
  xfree(p);
}

// ===========================================================================
// The heap block index: a red-black tree keyed by block address.

enum { MEM_BLACK = 0, MEM_RED = 1 };

mem_node mem_z = {&mem_z, &mem_z, nullptr, nullptr, nullptr, MEM_BLACK, MEM_TYPE_NON_LISP};
#define MEM_NIL (&mem_z)
static mem_node *mem_root = MEM_NIL;
static void *min_heap_address, *max_heap_address;

static void mem_init() {
  mem_z.left = mem_z.right = MEM_NIL;
  mem_z.parent = nullptr;
  mem_z.color = MEM_BLACK;
  mem_z.start = mem_z.end = nullptr;
  mem_root = MEM_NIL;
}

mem_node *mem_find(const void *addr) {
  if (addr < min_heap_address || addr > max_heap_address) return MEM_NIL;
  // The sentinel holds ADDR, so the descent always stops.
  mem_z.start = const_cast<void *>(addr);
  mem_z.end = static_cast<char *>(mem_z.start) + 1;
  mem_node *p = mem_root;
  while (addr < p->start || addr >= p->end) p = addr < p->start ? p->left : p->right;
  return p;
}

static void mem_rotate_left(mem_node *x) {
  mem_node *y = x->right;
  x->right = y->left;
  if (y->left != MEM_NIL) y->left->parent = x;
  if (y != MEM_NIL) y->parent = x->parent;
  if (!x->parent)
    mem_root = y;
  else if (x == x->parent->left)
    x->parent->left = y;
  else
    x->parent->right = y;
  y->left = x;
  if (x != MEM_NIL) x->parent = y;
}

static void mem_rotate_right(mem_node *x) {
  mem_node *y = x->left;
  x->left = y->right;
  if (y->right != MEM_NIL) y->right->parent = x;
  if (y != MEM_NIL) y->parent = x->parent;
  if (!x->parent)
    mem_root = y;
  else if (x == x->parent->right)
    x->parent->right = y;
  else
    x->parent->left = y;
  y->right = x;
  if (x != MEM_NIL) x->parent = y;
}

static void mem_insert_fixup(mem_node *x) {
  while (x != mem_root && x->parent->color == MEM_RED) {
    // X's parent is red, so it is not the root and X has a grandparent.
    mem_node *grand = x->parent->parent;
    if (x->parent == grand->left) {
      mem_node *uncle = grand->right;
      if (uncle->color == MEM_RED) {  // recolour and move the violation up
        x->parent->color = MEM_BLACK;
        uncle->color = MEM_BLACK;
        grand->color = MEM_RED;
        x = grand;
      } else {
        if (x == x->parent->right) {  // make X an outer child
          x = x->parent;
          mem_rotate_left(x);
        }
        x->parent->color = MEM_BLACK;
        x->parent->parent->color = MEM_RED;
        mem_rotate_right(x->parent->parent);
      }
    } else {
      mem_node *uncle = grand->left;
      if (uncle->color == MEM_RED) {
        x->parent->color = MEM_BLACK;
        uncle->color = MEM_BLACK;
        grand->color = MEM_RED;
        x = grand;
      } else {
        if (x == x->parent->left) {
          x = x->parent;
          mem_rotate_right(x);
        }
        x->parent->color = MEM_BLACK;
        x->parent->parent->color = MEM_RED;
        mem_rotate_left(x->parent->parent);
      }
    }
  }
  mem_root->color = MEM_BLACK;
}

// Insert the preallocated node X, so that a caller can allocate the node
// before the block and never leave a block unregistered.
static mem_node *mem_insert_node(mem_node *x, void *start, void *end, mem_type type) {
  if (!min_heap_address || start < min_heap_address) min_heap_address = start;
  if (!max_heap_address || end > max_heap_address) max_heap_address = end;
  mem_node *c = mem_root, *parent = nullptr;
  while (c != MEM_NIL) {
    parent = c;
    c = start < c->start ? c->left : c->right;
  }
  x->start = start;
  x->end = end;
  x->type = type;
  x->parent = parent;
  x->left = x->right = MEM_NIL;
  x->color = MEM_RED;
  if (!parent)
    mem_root = x;
  else if (start < parent->start)
    parent->left = x;
  else
    parent->right = x;
  mem_insert_fixup(x);
  return x;
}

mem_node *mem_insert(void *start, void *end, mem_type type) {
  return mem_insert_node(static_cast<mem_node *>(xmalloc(sizeof(mem_node))), start, end, type);
}

static void mem_delete_fixup(mem_node *x) {
  while (x != mem_root && x->color == MEM_BLACK) {
    if (x == x->parent->left) {
      mem_node *w = x->parent->right;
      if (w->color == MEM_RED) {
        w->color = MEM_BLACK;
        x->parent->color = MEM_RED;
        mem_rotate_left(x->parent);
        w = x->parent->right;
      }
      if (w->left->color == MEM_BLACK && w->right->color == MEM_BLACK) {
        w->color = MEM_RED;
        x = x->parent;
      } else {
        if (w->right->color == MEM_BLACK) {
          w->left->color = MEM_BLACK;
          w->color = MEM_RED;
          mem_rotate_right(w);
          w = x->parent->right;
        }
        w->color = x->parent->color;
        x->parent->color = MEM_BLACK;
        w->right->color = MEM_BLACK;
        mem_rotate_left(x->parent);
        x = mem_root;
      }
    } else {
      mem_node *w = x->parent->left;
      if (w->color == MEM_RED) {
        w->color = MEM_BLACK;
        x->parent->color = MEM_RED;
        mem_rotate_right(x->parent);
        w = x->parent->left;
      }
      if (w->right->color == MEM_BLACK && w->left->color == MEM_BLACK) {
        w->color = MEM_RED;
        x = x->parent;
      } else {
        if (w->left->color == MEM_BLACK) {
          w->right->color = MEM_BLACK;
          w->color = MEM_RED;
          mem_rotate_left(w);
          w = x->parent->left;
        }
        w->color = x->parent->color;
        x->parent->color = MEM_BLACK;
        w->left->color = MEM_BLACK;
        mem_rotate_right(x->parent);
        x = mem_root;
      }
    }
  }
  x->color = MEM_BLACK;
}

void mem_delete(mem_node *z) {
  if (!z || z == MEM_NIL) return;
  mem_node *y;  // the node actually unlinked: Z, or its successor
  if (z->left == MEM_NIL || z->right == MEM_NIL) {
    y = z;
  } else {
    y = z->right;
    while (y->left != MEM_NIL) y = y->left;
  }
  mem_node *x = y->left != MEM_NIL ? y->left : y->right;
  x->parent = y->parent;  // may be the sentinel's parent, read by the fix-up
  if (!y->parent)
    mem_root = x;
  else if (y == y->parent->left)
    y->parent->left = x;
  else
    y->parent->right = x;
  if (y != z) {
    z->start = y->start;
    z->end = y->end;
    z->type = y->type;
  }
  if (y->color == MEM_BLACK) mem_delete_fixup(x);
  mem_z.parent = nullptr;
  std::free(y);
}

// ===========================================================================
// Block allocators.

static void *lisp_malloc_registered(size_t nbytes, bool clearit, mem_type type, size_t registered) {
  mem_node *node = type != MEM_TYPE_NON_LISP ? static_cast<mem_node *>(xmalloc(sizeof(mem_node))) : nullptr;
  void *p = clearit ? sys_calloc(nbytes) : sys_malloc(nbytes);
  if (!p) {
    xfree(node);
    memory_full(nbytes);
  }
  if (node) mem_insert_node(node, p, static_cast<char *>(p) + registered, type);
  return p;
}

void *lisp_malloc(size_t nbytes, bool clearit, mem_type type) {
  return lisp_malloc_registered(nbytes, clearit, type, nbytes);
}

void lisp_free(void *block) {
  if (pdumper_object_p(block)) return;
  mem_delete(mem_find(block));
  std::free(block);
}

// Aligned blocks come in groups of one native allocation, so that the mark
// bits of conses and floats are found by masking an address.
constexpr uintptr_t BLOCK_ALIGN = 0x8000;
constexpr int ABLOCKS_SIZE = 16;
constexpr size_t ABLOCKS_BYTES = BLOCK_ALIGN * ABLOCKS_SIZE;
constexpr size_t BLOCK_PAYLOAD = BLOCK_ALIGN - sizeof(uintptr_t);
// Link words below this are busy counts (at most 2 * 16 + 1).
constexpr uintptr_t ABLOCK_COUNT_LIMIT = 34;

struct ablock {
  union {
    unsigned char payload[BLOCK_PAYLOAD];
    ablock *next_free;
  };
  // First block of a group: 2 per block in use, plus 1 when the native
  // allocation was aligned.  Other blocks: the first block's address.
  uintptr_t link;
};
static_assert(sizeof(ablock) == BLOCK_ALIGN);

static ablock *free_ablock;
// The newest group hands out its blocks in order: a block is written only
// when first handed out, so the pages of blocks never used stay untouched.
static ablock *fresh_ablock;  // the next block never handed out, or null
static int fresh_ablocks;     // blocks of the newest group not handed out yet
static ablock *fresh_group;   // the first block of that group

static ablock *ablock_group(ablock *b) { return b->link < ABLOCK_COUNT_LIMIT ? b : reinterpret_cast<ablock *>(b->link); }
static bool ablock_group_aligned(ablock *first) { return first->link & 1; }
static int ablock_group_blocks(ablock *first) { return ablock_group_aligned(first) ? ABLOCKS_SIZE : ABLOCKS_SIZE - 1; }
static void *ablock_group_base(ablock *first) {
  return ablock_group_aligned(first) ? static_cast<void *>(first) : reinterpret_cast<void **>(first)[-1];
}


// Make a group whose blocks are handed out from fresh_ablock; false when the
// system allocator refuses.
static bool make_ablock_group() {
  void *base = sys_malloc(ABLOCKS_BYTES);
  if (!base) return false;
  uintptr_t a = reinterpret_cast<uintptr_t>(base);
  bool aligned = a % BLOCK_ALIGN == 0;
  auto *first = reinterpret_cast<ablock *>((a + BLOCK_ALIGN - 1) & ~(BLOCK_ALIGN - 1));
  if (!aligned) reinterpret_cast<void **>(first)[-1] = base;  // malloc aligns to 16, so there is room
  first->link = uintptr_t(aligned);
  fresh_group = fresh_ablock = first;
  fresh_ablocks = aligned ? ABLOCKS_SIZE : ABLOCKS_SIZE - 1;
  return true;
}

// A free block: a released one first, else the next of the newest group.
static ablock *take_ablock() {
  if (ablock *b = free_ablock) {
    free_ablock = b->next_free;
    return b;
  }
  if (!fresh_ablocks && !make_ablock_group()) return nullptr;
  ablock *b = fresh_ablock++;
  if (--fresh_ablocks == 0) fresh_ablock = nullptr;
  if (b != fresh_group) b->link = reinterpret_cast<uintptr_t>(fresh_group);
  return b;
}

void *lisp_align_malloc(size_t nbytes, mem_type type) {
  eassert(nbytes <= BLOCK_PAYLOAD);
  mem_node *node = type != MEM_TYPE_NON_LISP ? static_cast<mem_node *>(xmalloc(sizeof(mem_node))) : nullptr;
  ablock *b = take_ablock();
  if (!b) {
    xfree(node);
    // Conses and floats come from nowhere else: memory is exhausted for
    // them even when smaller requests still succeed.
    signal_memory_full(true);
  }
  ablock_group(b)->link += 2;
  if (node) mem_insert_node(node, b, b->payload + nbytes, type);
  return b;
}

void lisp_align_free(void *block) {
  auto *b = static_cast<ablock *>(block);
  mem_delete(mem_find(b));
  b->next_free = free_ablock;
  free_ablock = b;
  ablock *first = ablock_group(b);
  first->link -= 2;
  if (first->link <= 1) {  // no block of the group is in use: release it whole
    for (ablock **pp = &free_ablock; *pp;) {
      if (ablock_group(*pp) == first)
        *pp = (*pp)->next_free;
      else
        pp = &(*pp)->next_free;
    }
    if (first == fresh_group) {
      fresh_group = fresh_ablock = nullptr;
      fresh_ablocks = 0;
    }
    std::free(ablock_group_base(first));
  }
}

// ===========================================================================
// Fixed-size records.  Free records link through a field of their own; the
// newest block of each kind hands out its records in order.

// The pointer stored in the first word of a free record.
static void *first_word_link(const void *record) {
  void *p;
  std::memcpy(&p, record, sizeof p);
  return p;
}

// --- Conses ---------------------------------------------------------------

constexpr int CONS_BLOCK_SIZE = 2030;
struct cons_block {
  lisp_cons conses[CONS_BLOCK_SIZE];
  uint64_t gcmarkbits[32];  // bit per cell: cell i is bit i % 64 of word i / 64
  cons_block *next;
};
static_assert(sizeof(cons_block) == 32744);

static cons_block *cons_blocks;
static int cons_block_index = CONS_BLOCK_SIZE;
static lisp_cons *cons_free_list;

uintmax_t collections_completed;

static lisp_cons *next_free_cons(const lisp_cons *c) { return reinterpret_cast<lisp_cons *>(XLI(c->cdr)); }

DEFUN("cons", Fcons, Scons, 2, 2, 0, "Return a new cons cell whose car is CAR and whose cdr is CDR.")
(lisp_object car, lisp_object cdr) {
  lisp_cons *c;
  if (cons_free_list) {
    c = cons_free_list;
    cons_free_list = next_free_cons(c);
  } else {
    if (cons_block_index == CONS_BLOCK_SIZE) {
      auto *b = static_cast<cons_block *>(lisp_align_malloc(sizeof(cons_block), MEM_TYPE_CONS));
      std::memset(b->gcmarkbits, 0, sizeof b->gcmarkbits);
      b->next = cons_blocks;
      cons_blocks = b;
      cons_block_index = 0;
    }
    c = &cons_blocks->conses[cons_block_index++];
  }
  c->car = car;
  c->cdr = cdr;
  tally_consing(sizeof(lisp_cons));
  cons_cells_consed++;
  return make_lisp_ptr(c, Lisp_Cons);
}

void free_cons(lisp_cons *ptr) {
  ptr->car = dead_object();
  ptr->cdr = XIL(reinterpret_cast<uintptr_t>(cons_free_list));
  cons_free_list = ptr;
  tally_consing(-intmax_t(sizeof(lisp_cons)));
}

// --- Floats ---------------------------------------------------------------

constexpr int FLOAT_BLOCK_SIZE = 4031;
struct float_block {
  lisp_float floats[FLOAT_BLOCK_SIZE];
  uint64_t gcmarkbits[63];
  float_block *next;
};
static_assert(sizeof(float_block) == 32760);

static float_block *float_blocks;
static int float_block_index = FLOAT_BLOCK_SIZE;
static lisp_float *float_free_list;

lisp_object make_float(double d) {
  lisp_float *f;
  if (float_free_list) {
    f = float_free_list;
    float_free_list = static_cast<lisp_float *>(first_word_link(f));
  } else {
    if (float_block_index == FLOAT_BLOCK_SIZE) {
      auto *b = static_cast<float_block *>(lisp_align_malloc(sizeof(float_block), MEM_TYPE_FLOAT));
      std::memset(b->gcmarkbits, 0, sizeof b->gcmarkbits);
      b->next = float_blocks;
      float_blocks = b;
      float_block_index = 0;
    }
    f = &float_blocks->floats[float_block_index++];
  }
  f->value = d;
  tally_consing(sizeof(lisp_float));
  floats_consed++;
  return make_lisp_ptr(f, Lisp_Float);
}

// --- Symbols --------------------------------------------------------------

constexpr int SYMBOL_BLOCK_SIZE = 21;
struct symbol_block {
  lisp_symbol symbols[SYMBOL_BLOCK_SIZE];
  symbol_block *next;
};
static_assert(sizeof(symbol_block) == 1016);

static symbol_block *symbol_blocks;
static int symbol_block_index = SYMBOL_BLOCK_SIZE;
static lisp_symbol *symbol_free_list;
// The newest symbol block when a symbol was last pinned; the collector scans
// it and all older blocks for pinned symbols.
static symbol_block *symbol_block_pinned;

void init_symbol(lisp_object val, lisp_object name) {
  lisp_symbol *p = XBARE_SYMBOL(val);
  p->flags = 0;
  p->name = name;
  p->val.value = Qunbound;
  p->function = Qnil;
  p->plist = Qnil;
  p->next = nullptr;
}

DEFUN("make-symbol", Fmake_symbol, Smake_symbol, 1, 1, 0,
      "Return a new uninterned symbol called NAME.\n"
      "It starts with a void value, no function definition and an empty plist.")
(lisp_object name) {
  CHECK_STRING(name);
  lisp_symbol *p;
  if (symbol_free_list) {
    p = symbol_free_list;
    symbol_free_list = p->next;
  } else {
    if (symbol_block_index == SYMBOL_BLOCK_SIZE) {
      auto *b = static_cast<symbol_block *>(lisp_malloc(sizeof(symbol_block), false, MEM_TYPE_SYMBOL));
      b->next = symbol_blocks;
      symbol_blocks = b;
      symbol_block_index = 0;
    }
    p = &symbol_blocks->symbols[symbol_block_index++];
  }
  lisp_object val = make_lisp_symbol(p);
  init_symbol(val, name);
  tally_consing(sizeof(lisp_symbol));
  symbols_consed++;
  return val;
}

// --- Intervals ------------------------------------------------------------

constexpr int INTERVAL_BLOCK_SIZE = 18;
struct interval_block {
  interval intervals[INTERVAL_BLOCK_SIZE];
  interval_block *next;
};
static_assert(sizeof(interval_block) == 1016);

static interval_block *interval_blocks;
static int interval_block_index = INTERVAL_BLOCK_SIZE;
static interval *interval_free_list;

interval *make_interval() {
  interval *i;
  if (interval_free_list) {
    i = interval_free_list;
    interval_free_list = i->up.node;
  } else {
    if (interval_block_index == INTERVAL_BLOCK_SIZE) {
      auto *b = static_cast<interval_block *>(lisp_malloc(sizeof(interval_block), false, MEM_TYPE_NON_LISP));
      b->next = interval_blocks;
      interval_blocks = b;
      interval_block_index = 0;
    }
    i = &interval_blocks->intervals[interval_block_index++];
  }
  std::memset(static_cast<void *>(i), 0, sizeof *i);
  i->plist = Qnil;
  tally_consing(sizeof(interval));
  intervals_consed++;
  return i;
}

// --- String records -------------------------------------------------------

constexpr int STRING_BLOCK_SIZE = 31;
struct string_block {
  lisp_string strings[STRING_BLOCK_SIZE];
  string_block *next;
};
static_assert(sizeof(string_block) == 1000);

static string_block *string_blocks;
static lisp_string *string_free_list;  // linked through the size word; data null

static lisp_string *next_free_string(const lisp_string *s) { return reinterpret_cast<lisp_string *>(s->size); }
static void set_next_free_string(lisp_string *s, lisp_string *next) { s->size = reinterpret_cast<intptr_t>(next); }

// A string record with no data yet.  Until the data is given, the record
// reads as free to the collector (null data), so a failure in between
// leaves nothing half-made reachable.
static lisp_string *allocate_string() {
  if (!string_free_list) {
    auto *b = static_cast<string_block *>(lisp_malloc(sizeof(string_block), false, MEM_TYPE_STRING));
    b->next = string_blocks;
    string_blocks = b;
    for (int i = STRING_BLOCK_SIZE - 1; i >= 0; i--) {  // the first record ends up at the head
      lisp_string *s = &b->strings[i];
      s->data = nullptr;
      s->intervals = nullptr;
      set_next_free_string(s, string_free_list);
      string_free_list = s;
    }
  }
  lisp_string *s = string_free_list;
  string_free_list = next_free_string(s);
  s->size = 0;
  s->size_byte = 0;
  s->intervals = nullptr;
  s->data = nullptr;
  tally_consing(sizeof(lisp_string));
  strings_consed++;
  return s;
}

// ===========================================================================
// String data.  Entries (back-pointer, bytes, NUL, padding) are appended to
// 8 KiB sblocks, which the collector compacts; large or immovable data gets
// a block of its own.

struct sdata {
  lisp_string *string;  // null once the string has died
  unsigned char data[];
};
// A dead entry keeps its byte count where the bytes began, for compaction.
struct sdata_dead {
  lisp_string *string;
  ptrdiff_t nbytes;
};

struct sblock {
  sblock *next;
  unsigned char *next_free;  // first free byte
  alignas(8) unsigned char entries[];
};

constexpr ptrdiff_t SBLOCK_SIZE = 8184;
constexpr ptrdiff_t LARGE_STRING_BYTES = 1024;

static sblock *oldest_sblock, *current_sblock;
static sblock *large_sblocks;

static ptrdiff_t sdata_size(ptrdiff_t nbytes) {
  return std::max<ptrdiff_t>(sizeof(sdata_dead), (ptrdiff_t(sizeof(lisp_string *)) + nbytes + 1 + 7) & ~ptrdiff_t(7));
}
static sdata *sdata_of(const unsigned char *data) {
  return reinterpret_cast<sdata *>(const_cast<unsigned char *>(data) - offsetof(sdata, data));
}

// True when S's data is an entry of a string-data block, and so may be
// resized in place or marked dead.  Static, pure and dumped data are not.
static bool string_data_in_sblock(const lisp_string *s) {
  return s->data && s->size_byte != STRING_UNIBYTE_STATIC && !PURE_P(s->data) && !pdumper_object_p(s->data);
}

static void kill_string_data(unsigned char *data, ptrdiff_t nbytes) {
  auto *d = reinterpret_cast<sdata_dead *>(sdata_of(data));
  d->string = nullptr;
  d->nbytes = nbytes;
}

void allocate_string_data(lisp_string *s, intmax_t nchars, intmax_t nbytes, bool clearit, bool immovable) {
  eassert(0 <= nchars && 0 <= nbytes);
  if (nbytes > STRING_BYTES_BOUND) string_overflow();
  ptrdiff_t needed = sdata_size(nbytes);
  sdata *d;
  if (nbytes > LARGE_STRING_BYTES || immovable) {
    size_t size = offsetof(sblock, entries) + size_t(needed);
    auto *b = static_cast<sblock *>(clearit ? xzalloc(size) : xmalloc(size));
    if (!clearit) prefault_pages(b, size);  // the caller fills uninitialised data at once
    d = reinterpret_cast<sdata *>(b->entries);
    b->next_free = b->entries + needed;
    b->next = large_sblocks;
    large_sblocks = b;
  } else {
    sblock *b = current_sblock;
    if (!b || reinterpret_cast<unsigned char *>(b) + SBLOCK_SIZE - b->next_free < needed) {
      b = static_cast<sblock *>(xmalloc(SBLOCK_SIZE));
      b->next = nullptr;
      b->next_free = b->entries;
      if (current_sblock)
        current_sblock->next = b;
      else
        oldest_sblock = b;
      current_sblock = b;
    }
    d = reinterpret_cast<sdata *>(b->next_free);
    b->next_free += needed;
    if (clearit) std::memset(d->data, 0, size_t(nbytes));
  }
  d->string = s;
  s->data = d->data;
  s->size = nchars;
  s->size_byte = nbytes;
  s->data[nbytes] = 0;
  tally_consing(needed);
}

ptrdiff_t string_block_prefix() { return ptrdiff_t(offsetof(sblock, entries) + offsetof(sdata, data)); }

lisp_object make_string_from_block(void *block, ptrdiff_t nchars, ptrdiff_t nbytes, bool multibyte) {
  eassert(0 <= nchars && nchars <= nbytes);
  auto *text = static_cast<const char *>(block) + string_block_prefix();
  if (nbytes <= LARGE_STRING_BYTES) {
    lisp_object val = make_specified_string(text, nchars, nbytes, multibyte);
    xfree(block);
    return val;
  }
  if (nbytes > STRING_BYTES_BOUND) string_overflow();
  lisp_string *s = allocate_string();  // the last step that can signal
  ptrdiff_t needed = sdata_size(nbytes);
  // Nothing links to the block yet, so the shrinking may move it.
  auto *b = static_cast<sblock *>(try_realloc(block, offsetof(sblock, entries) + size_t(needed)));
  if (!b) b = static_cast<sblock *>(block);  // only a growth of the rounding can fail: keep it as it is
  b->next_free = b->entries + needed;
  b->next = large_sblocks;
  large_sblocks = b;
  auto *d = reinterpret_cast<sdata *>(b->entries);
  d->string = s;
  s->data = d->data;
  s->size = nchars;
  s->size_byte = multibyte ? nbytes : STRING_UNIBYTE;
  s->data[nbytes] = 0;
  tally_consing(needed);
  string_chars_consed += nbytes;
  return make_lisp_ptr(s, Lisp_String);
}

unsigned char *resize_string_data(lisp_object string, ptrdiff_t cidx_byte, int clen, int new_clen) {
  eassert(STRING_MULTIBYTE(string));
  lisp_string *s = XSTRING(string);
  ptrdiff_t nchars = s->size;
  ptrdiff_t nbytes = s->size_byte;
  ptrdiff_t new_nbytes = nbytes + (new_clen - clen);
  ptrdiff_t tail = cidx_byte + clen;
  unsigned char *data = s->data;
  clear_string_char_byte_cache();  // index pairs after CIDX_BYTE move
  if (string_data_in_sblock(s) && sdata_size(nbytes) == sdata_size(new_nbytes)) {
    std::memmove(data + cidx_byte + new_clen, data + tail, size_t(nbytes + 1 - tail));  // the NUL moves too
    s->size_byte = new_nbytes;
    return data + cidx_byte;
  }
  // Data that does not live in an sblock (static, pure or dumped) is never
  // written to: the string always gets fresh data.
  bool old_in_sblock = string_data_in_sblock(s);
  allocate_string_data(s, nchars, new_nbytes, false, false);
  std::memcpy(s->data, data, size_t(cidx_byte));
  std::memcpy(s->data + cidx_byte + new_clen, data + tail, size_t(nbytes - tail));
  if (old_in_sblock) kill_string_data(data, nbytes);
  return s->data + cidx_byte;
}

void pin_string(lisp_object string) {
  eassert(!STRING_MULTIBYTE(string));
  lisp_string *s = XSTRING(string);
  ptrdiff_t size = s->size;
  unsigned char *data = s->data;
  if (!(size > LARGE_STRING_BYTES || s->size_byte == STRING_UNIBYTE_PINNED || !string_data_in_sblock(s))) {
    allocate_string_data(s, size, size, false, true);
    std::memcpy(s->data, data, size_t(size));
    kill_string_data(data, size);
  }
  s->size_byte = STRING_UNIBYTE_PINNED;
}

// ===========================================================================
// Vectorlike records.  Records of up to 2040 bytes are carved from 4 KiB
// vector blocks whose free space is kept as free chunks on 256 lists by
// size; larger records get a block each.

constexpr ptrdiff_t VECTOR_BLOCK_SIZE = 4096;
constexpr ptrdiff_t VECTOR_BLOCK_BYTES = VECTOR_BLOCK_SIZE - 8;
constexpr ptrdiff_t VBLOCK_BYTES_MIN = 16;
constexpr ptrdiff_t VBLOCK_BYTES_MAX = 2040;
constexpr int VECTOR_MAX_FREE_LIST_INDEX = 256;

struct vector_block {
  alignas(8) unsigned char data[VECTOR_BLOCK_BYTES];
  vector_block *next;
};
static_assert(sizeof(vector_block) == VECTOR_BLOCK_SIZE);

// A large vector: the next pointer, then the record.
struct large_vector {
  large_vector *next;
};
static lisp_vector *large_vector_record(large_vector *lv) { return reinterpret_cast<lisp_vector *>(lv + 1); }

static vector_block *vector_blocks;
static large_vector *large_vectors;
static lisp_vector *vector_free_lists[VECTOR_MAX_FREE_LIST_INDEX];
// The list most recently added to; lists below it are not searched when a
// chunk must be split.  256 when none was added since the last sweep.
static int last_inserted_vector_free_idx = VECTOR_MAX_FREE_LIST_INDEX;

ptrdiff_t vectorlike_nbytes(const vectorlike_header *hdr) {
  intptr_t size = hdr->size & ~ARRAY_MARK_FLAG;
  ptrdiff_t nwords;
  if (size & PSEUDOVECTOR_FLAG) {
    if (PSEUDOVECTOR_TYPEP(hdr, PVEC_BOOL_VECTOR)) {
      auto *bv = reinterpret_cast<const lisp_bool_vector *>(hdr);
      return ptrdiff_t(sizeof(lisp_bool_vector)) + 8 * bool_vector_words(bv->size);
    }
    nwords = (size & PSEUDOVECTOR_SIZE_MASK) + ((size & PSEUDOVECTOR_REST_MASK) >> PSEUDOVECTOR_SIZE_BITS);
  } else {
    nwords = size;
  }
  return 8 * (nwords + 1);
}

static int vector_free_index(ptrdiff_t nbytes) {
  return int(std::min<ptrdiff_t>((nbytes - VBLOCK_BYTES_MIN) / 8, VECTOR_MAX_FREE_LIST_INDEX - 1));
}

// The link word holds the next chunk's address plus 2, so that it reads as
// a fixnum and the conservative scan never takes it for a pointer.
static lisp_vector *next_free_chunk(const lisp_vector *v) {
  return reinterpret_cast<lisp_vector *>(XLI(v->contents[0]) - 2);
}

static void setup_on_free_list(lisp_vector *v, ptrdiff_t nbytes) {
  eassert(nbytes >= VBLOCK_BYTES_MIN && nbytes % 8 == 0);
  v->header.size = pseudovector_header(PVEC_FREE, 0, int((nbytes - 8) / 8));
  int i = vector_free_index(nbytes);
  v->contents[0] = XIL(reinterpret_cast<uintptr_t>(vector_free_lists[i]) + 2);
  vector_free_lists[i] = v;
  last_inserted_vector_free_idx = i;
}

static lisp_vector *pop_free_chunk(int i) {
  lisp_vector *v = vector_free_lists[i];
  vector_free_lists[i] = next_free_chunk(v);
  return v;
}

static lisp_vector *allocate_vector_from_block(ptrdiff_t nbytes) {
  eassert(VBLOCK_BYTES_MIN <= nbytes && nbytes <= VBLOCK_BYTES_MAX && nbytes % 8 == 0);
  int exact = vector_free_index(nbytes);
  if (vector_free_lists[exact]) return pop_free_chunk(exact);

  // Starting at NBYTES / 8 leaves a remainder of at least 16 bytes.
  for (int i = std::max(int(nbytes / 8), last_inserted_vector_free_idx); i < VECTOR_MAX_FREE_LIST_INDEX; i++)
    if (vector_free_lists[i]) {
      lisp_vector *v = pop_free_chunk(i);
      ptrdiff_t rest = vectorlike_nbytes(&v->header) - nbytes;
      setup_on_free_list(reinterpret_cast<lisp_vector *>(reinterpret_cast<char *>(v) + nbytes), rest);
      return v;
    }

  auto *b = static_cast<vector_block *>(
      lisp_malloc_registered(sizeof(vector_block), false, MEM_TYPE_VECTOR_BLOCK, VECTOR_BLOCK_BYTES));
  b->next = vector_blocks;
  vector_blocks = b;
  setup_on_free_list(reinterpret_cast<lisp_vector *>(b->data + nbytes), VECTOR_BLOCK_BYTES - nbytes);
  return reinterpret_cast<lisp_vector *>(b->data);
}

lisp_vector *allocate_vectorlike(ptrdiff_t len, bool clearit) {
  eassert(len > 0);
  if (len > VECTOR_MAX_SLOTS) memory_full(SIZE_MAX);
  ptrdiff_t nbytes = 8 * (len + 1);
  lisp_vector *p;
  if (nbytes <= VBLOCK_BYTES_MAX) {
    p = allocate_vector_from_block(nbytes);
    if (clearit) std::memset(p->contents, 0, size_t(len) * 8);
  } else {
    auto *lv = static_cast<large_vector *>(
        lisp_malloc(sizeof(large_vector) + size_t(nbytes), clearit, MEM_TYPE_VECTORLIKE));
    lv->next = large_vectors;
    large_vectors = lv;
    p = large_vector_record(lv);
  }
  // A provisional header keeps the block walkable until the caller sets its own.
  p->header.size = len;
  tally_consing(nbytes);
  vector_cells_consed += len;
  return p;
}

vectorlike_header *allocate_pseudovector(int memlen, int lisplen, int zerolen, pvec_type tag) {
  eassert(0 <= lisplen && lisplen <= zerolen && zerolen <= memlen);
  eassert(lisplen <= PSEUDOVECTOR_SIZE_MASK && memlen - lisplen <= (PSEUDOVECTOR_REST_MASK >> PSEUDOVECTOR_SIZE_BITS));
  lisp_vector *v = allocate_vectorlike(memlen, false);
  std::memset(v->contents, 0, size_t(zerolen) * 8);  // nil is the zero word
  v->header.size = pseudovector_header(tag, lisplen, memlen - lisplen);
  return &v->header;
}

// ===========================================================================
// Constructors: lists.

lisp_object list1(lisp_object a) { return Fcons(a, Qnil); }
lisp_object list2(lisp_object a, lisp_object b) { return Fcons(a, list1(b)); }
lisp_object list3(lisp_object a, lisp_object b, lisp_object c) { return Fcons(a, list2(b, c)); }
lisp_object list4(lisp_object a, lisp_object b, lisp_object c, lisp_object d) { return Fcons(a, list3(b, c, d)); }
lisp_object list5(lisp_object a, lisp_object b, lisp_object c, lisp_object d, lisp_object e) {
  return Fcons(a, list4(b, c, d, e));
}

lisp_object listn(ptrdiff_t count, lisp_object arg, ...) {
  eassert(count >= 1);
  va_list ap;
  va_start(ap, arg);
  lisp_object val = list1(arg), tail = val;
  for (ptrdiff_t i = 1; i < count; i++) {
    lisp_object elem = list1(va_arg(ap, lisp_object));
    XSETCDR(tail, elem);
    tail = elem;
  }
  va_end(ap);
  return val;
}

DEFUN("list", Flist, Slist, 0, MANY, 0,
      "Return a new list of the arguments, which may be none.")
(ptrdiff_t nargs, lisp_object *args) {
  lisp_object val = Qnil;
  for (ptrdiff_t i = nargs; i > 0; i--) val = Fcons(args[i - 1], val);
  return val;
}

// Cells made between two quit checks.
constexpr intmax_t MAKE_LIST_QUIT_CELLS = 65536;

DEFUN("make-list", Fmake_list, Smake_list, 2, 2, 0,
      "Return a new list of LENGTH elements, each of them INIT.")
(lisp_object length, lisp_object init) {
  CHECK_FIXNAT(length);
  lisp_object val = Qnil;
  for (intmax_t made = 1; made <= XFIXNUM(length); made++) {
    val = Fcons(init, val);
    if (made % MAKE_LIST_QUIT_CELLS == 0) maybe_quit();  // a huge list can be quit
  }
  return val;
}

// ===========================================================================
// Constructors: strings.

static lisp_object make_clear_multibyte_string(intmax_t nchars, intmax_t nbytes, bool clearit) {
  if (nchars < 0) rerid_abort(__FILE__, __LINE__, "negative character count");
  if (nbytes == 0) return empty_multibyte_string;
  lisp_string *s = allocate_string();
  allocate_string_data(s, nchars, nbytes, clearit, false);
  string_chars_consed += nbytes;
  return make_lisp_ptr(s, Lisp_String);
}

static lisp_object make_clear_string(intmax_t length, bool clearit) {
  if (length == 0) return empty_unibyte_string;
  lisp_object val = make_clear_multibyte_string(length, length, clearit);
  XSTRING(val)->size_byte = STRING_UNIBYTE;
  return val;
}

// Make VAL unibyte; a string of no characters becomes the shared empty one.
static lisp_object string_set_unibyte(lisp_object val) {
  if (SCHARS(val) == 0) return empty_unibyte_string;
  XSTRING(val)->size_byte = STRING_UNIBYTE;
  return val;
}

lisp_object make_uninit_multibyte_string(intmax_t nchars, intmax_t nbytes) {
  return make_clear_multibyte_string(nchars, nbytes, false);
}
lisp_object make_uninit_string(intmax_t length) { return make_clear_string(length, false); }

lisp_object make_unibyte_string(const char *bytes, ptrdiff_t length) {
  lisp_object val = make_uninit_string(length);
  std::memcpy(SDATA(val), bytes, size_t(length));
  return val;
}

lisp_object make_multibyte_string(const char *bytes, ptrdiff_t nchars, ptrdiff_t nbytes) {
  lisp_object val = make_uninit_multibyte_string(nchars, nbytes);
  std::memcpy(SDATA(val), bytes, size_t(nbytes));
  return val;
}

lisp_object make_string(const char *bytes, ptrdiff_t nbytes) {
  ptrdiff_t nchars, multibyte_nbytes;
  parse_str_as_multibyte(reinterpret_cast<const unsigned char *>(bytes), nbytes, &nchars, &multibyte_nbytes);
  if (nbytes == nchars || nbytes != multibyte_nbytes) return make_unibyte_string(bytes, nbytes);
  return make_multibyte_string(bytes, nchars, nbytes);
}

lisp_object build_string(const char *str) { return make_string(str, ptrdiff_t(std::strlen(str))); }
lisp_object build_unibyte_string(const char *str) { return make_unibyte_string(str, ptrdiff_t(std::strlen(str))); }

lisp_object make_string_from_bytes(const char *bytes, ptrdiff_t nchars, ptrdiff_t nbytes) {
  lisp_object val = make_multibyte_string(bytes, nchars, nbytes);
  if (SBYTES(val) == SCHARS(val)) val = string_set_unibyte(val);
  return val;
}

lisp_object make_specified_string(const char *bytes, ptrdiff_t nchars, ptrdiff_t nbytes, bool multibyte) {
  if (nchars < 0)
    nchars = multibyte ? multibyte_chars_in_text(reinterpret_cast<const unsigned char *>(bytes), nbytes) : nbytes;
  lisp_object val = make_multibyte_string(bytes, nchars, nbytes);
  if (!multibyte) val = string_set_unibyte(val);
  return val;
}

lisp_object make_formatted_string(char *buf, const char *format, ...) {
  va_list ap;
  va_start(ap, format);
  int length = std::vsprintf(buf, format, ap);
  va_end(ap);
  return make_string(buf, length);
}

DEFUN("make-string", Fmake_string, Smake_string, 2, 3, 0,
      "Return a new string of LENGTH copies of the character INIT.\n"
      "With MULTIBYTE non-nil the string is multibyte even for an ASCII INIT.")
(lisp_object length, lisp_object init, lisp_object multibyte) {
  CHECK_FIXNAT(length);
  CHECK_CHARACTER(init);
  int c = int(XFIXNUM(init));
  intmax_t n = XFIXNUM(length);
  if (c < 0x80 && NILP(multibyte)) {
    lisp_object val = make_clear_string(n, c == 0);
    if (c != 0 && n > 0) std::memset(SDATA(val), c, size_t(n));
    return val;
  }
  unsigned char str[MAX_MULTIBYTE_LENGTH];
  int len = CHAR_STRING(c, str);
  intmax_t nbytes;
  if (ckd_mul(&nbytes, intmax_t(len), n) || nbytes > STRING_BYTES_BOUND) string_overflow();
  lisp_object val = make_clear_multibyte_string(n, nbytes, c == 0);
  if (c != 0 && nbytes > 0) {
    unsigned char *p = SDATA(val);
    std::memcpy(p, str, size_t(len));
    for (intmax_t filled = len; filled < nbytes; filled *= 2)  // double the filled prefix
      std::memcpy(p + filled, p, size_t(std::min(filled, nbytes - filled)));
  }
  return val;
}

// A key sequence: a unibyte string when every event is an ASCII character,
// optionally with the meta bit (which becomes bit 7 of the byte); any other
// event (other modifier bits, other values) keeps the events in a vector.
constexpr intmax_t CHAR_META = 0x8000000;

lisp_object make_event_array(ptrdiff_t nargs, lisp_object *args) {
  for (ptrdiff_t i = 0; i < nargs; i++)
    if (!FIXNUMP(args[i]) || (XFIXNUM(args[i]) & ~(0x7F | CHAR_META)) != 0) return Fvector(nargs, args);
  lisp_object result = make_uninit_string(nargs);
  for (ptrdiff_t i = 0; i < nargs; i++) {
    intmax_t c = XFIXNUM(args[i]);
    SDATA(result)[i] = static_cast<unsigned char>((c & 0x7F) | (c & CHAR_META ? 0x80 : 0));
  }
  return result;
}

// ===========================================================================
// Constructors: vectors and other vectorlike objects.

lisp_object allocate_vector(ptrdiff_t len) {
  eassert(len >= 0);
  if (len == 0) return zero_vector;
  lisp_vector *v = allocate_vectorlike(len, false);
  v->header.size = len;
  return make_lisp_ptr(v, Lisp_Vectorlike);
}

lisp_object allocate_nil_vector(ptrdiff_t len) {
  eassert(len >= 0);
  if (len == 0) return zero_vector;
  lisp_vector *v = allocate_vectorlike(len, true);
  v->header.size = len;
  return make_lisp_ptr(v, Lisp_Vectorlike);
}

lisp_object make_vector(ptrdiff_t length, lisp_object init) {
  if (NILP(init)) return allocate_nil_vector(length);
  lisp_object v = allocate_vector(length);
  for (ptrdiff_t i = 0; i < length; i++) XVECTOR(v)->contents[i] = init;
  return v;
}

lisp_object make_nil_vector(ptrdiff_t length) { return allocate_nil_vector(length); }

DEFUN("make-vector", Fmake_vector, Smake_vector, 2, 2, 0,
      "Return a new vector of LENGTH elements, each of them INIT.\n"
      "See also `vector'.")
(lisp_object length, lisp_object init) {
  CHECK_FIXNAT(length);
  return make_vector(XFIXNUM(length), init);
}

DEFUN("vector", Fvector, Svector, 0, MANY, 0,
      "Return a new vector of the arguments, which may be none.")
(ptrdiff_t nargs, lisp_object *args) {
  lisp_object val = allocate_vector(nargs);
  if (nargs) std::memcpy(XVECTOR(val)->contents, args, size_t(nargs) * sizeof *args);
  return val;
}

lisp_object make_uninit_bool_vector(intmax_t nbits) {
  eassert(nbits >= 0);
  intptr_t words = bool_vector_words(nbits);
  auto *p = reinterpret_cast<lisp_bool_vector *>(allocate_vectorlike(1 + words, false));
  p->header.size = pseudovector_header(PVEC_BOOL_VECTOR, 0, 0);
  p->size = nbits;
  if (words) p->data[words - 1] = 0;  // the bits past the last one stay zero
  return make_lisp_ptr(p, Lisp_Vectorlike);
}

lisp_object bool_vector_fill(lisp_object a, lisp_object init) {
  intptr_t nbits = bool_vector_size(a);
  if (nbits == 0) return a;
  unsigned char *data = bool_vector_uchar_data(a);
  intptr_t nbytes = (nbits + 7) / 8;
  std::memset(data, NILP(init) ? 0 : 0xFF, size_t(nbytes));
  if (!NILP(init) && nbits % 8) data[nbytes - 1] &= static_cast<unsigned char>((1u << (nbits % 8)) - 1);
  std::memset(data + nbytes, 0, size_t(bool_vector_words(nbits) * 8 - nbytes));
  return a;
}

DEFUN("make-bool-vector", Fmake_bool_vector, Smake_bool_vector, 2, 2, 0,
      "Return a new bool-vector of LENGTH elements, all t if INIT is non-nil,\n"
      "else all nil.")
(lisp_object length, lisp_object init) {
  CHECK_FIXNAT(length);
  return bool_vector_fill(make_uninit_bool_vector(XFIXNUM(length)), init);
}

DEFUN("bool-vector", Fbool_vector, Sbool_vector, 0, MANY, 0,
      "Return a new bool-vector whose elements say which arguments are non-nil.")
(ptrdiff_t nargs, lisp_object *args) {
  lisp_object vector = make_uninit_bool_vector(nargs);
  for (ptrdiff_t i = 0; i < nargs; i++) bool_vector_set(vector, i, !NILP(args[i]));
  return vector;
}

lisp_object allocate_record(intmax_t count) {
  eassert(count >= 1);
  if (count > PSEUDOVECTOR_SIZE_MASK)
    error("Attempt to allocate a record of %ld slots; max is %d", long(count), int(PSEUDOVECTOR_SIZE_MASK));
  lisp_vector *p = allocate_vectorlike(count, false);
  p->header.size = pseudovector_header(PVEC_RECORD, int(count), 0);
  return make_lisp_ptr(p, Lisp_Vectorlike);
}

DEFUN("record", Frecord, Srecord, 1, MANY, 0,
      "Return a new record of type TYPE whose slots hold SLOTS.\n"
      "TYPE, a symbol or a type descriptor, is what `type-of' reports for it.")
(ptrdiff_t nargs, lisp_object *args) {
  lisp_object val = allocate_record(nargs);
  std::memcpy(XVECTOR(val)->contents, args, size_t(nargs) * sizeof *args);
  return val;
}

DEFUN("make-record", Fmake_record, Smake_record, 3, 3, 0,
      "Return a new record of type TYPE with SLOTS more slots, each holding INIT.\n"
      "TYPE, a symbol or a type descriptor, is what `type-of' reports for it.")
(lisp_object type, lisp_object slots, lisp_object init) {
  CHECK_FIXNAT(slots);
  intmax_t size = XFIXNUM(slots) + 1;
  lisp_object record = allocate_record(size);
  lisp_vector *p = XVECTOR(record);
  p->contents[0] = type;
  for (intmax_t i = 1; i < size; i++) p->contents[i] = init;
  return record;
}

lisp_object allocate_buffer_object() {
  constexpr int lisp_slots = 75, other_words = 47;
  vectorlike_header *b = allocate_pseudovector(lisp_slots + other_words, lisp_slots, lisp_slots + other_words, PVEC_BUFFER);
  return make_lisp_ptr(b, Lisp_Vectorlike);
}

lisp_object build_symbol_with_pos(lisp_object symbol, lisp_object position) {
  eassert(BARE_SYMBOL_P(symbol) && FIXNUMP(position));
  auto *p = reinterpret_cast<lisp_symbol_with_pos *>(allocate_pseudovector(2, 2, 2, PVEC_SYMBOL_WITH_POS));
  p->sym = symbol;
  p->pos = position;
  return make_lisp_ptr(p, Lisp_Vectorlike);
}

lisp_object make_misc_ptr(const void *a) {
  auto *p = ALLOCATE_PSEUDOVECTOR(lisp_misc_ptr, pointer, PVEC_MISC_PTR);
  p->pointer = a;
  return make_lisp_ptr(p, Lisp_Vectorlike);
}

lisp_object make_user_ptr(void (*finalizer)(void *), void *ptr) {
  auto *p = ALLOCATE_PSEUDOVECTOR(lisp_user_ptr, finalizer, PVEC_USER_PTR);
  p->finalizer = finalizer;
  p->p = ptr;
  return make_lisp_ptr(p, Lisp_Vectorlike);
}

lisp_object build_overlay(bool front_advance, bool rear_advance, lisp_object plist) {
  // Zeroed, so that a failure to get the node leaves an overlay without one
  // rather than with a wild node pointer for the sweep to free.
  auto *p = ALLOCATE_ZEROED_PSEUDOVECTOR(lisp_overlay, buf, PVEC_OVERLAY);
  lisp_object overlay = make_lisp_ptr(p, Lisp_Vectorlike);
  auto *node = static_cast<itree_node *>(xmalloc(sizeof(itree_node)));
  itree_node_init(node, front_advance, rear_advance, overlay);
  p->plist = plist;
  p->buf = nullptr;
  p->node = node;
  return overlay;
}

// A new marker with these fields (BUF null: pointing nowhere).
static lisp_object make_marker_1(buffer *buf, ptrdiff_t charpos, ptrdiff_t bytepos) {
  auto *p = ALLOCATE_PSEUDOVECTOR(lisp_marker, buf, PVEC_MARKER);
  p->buf = buf;
  p->flags = 0;
  p->next = nullptr;
  p->charpos = charpos;
  p->bytepos = bytepos;
  return make_lisp_ptr(p, Lisp_Vectorlike);
}

DEFUN("make-marker", Fmake_marker, Smake_marker, 0, 0, 0, "Return a new marker that points nowhere yet.")
() {
  return make_marker_1(nullptr, 0, 0);
}

lisp_object build_marker(buffer *buf, ptrdiff_t charpos, ptrdiff_t bytepos) {
  eassert(buf && 0 < charpos && charpos <= bytepos);
  lisp_object marker = make_marker_1(buf, charpos, bytepos);
  XMARKER(marker)->next = buf->text->markers;
  buf->text->markers = XMARKER(marker);
  return marker;
}

// --- Finalizers -----------------------------------------------------------

lisp_finalizer finalizers, doomed_finalizers;

static void init_finalizer_list(lisp_finalizer *head) { head->prev = head->next = head; }

static void finalizer_insert(lisp_finalizer *head, lisp_finalizer *f) {
  f->next = head;
  f->prev = head->prev;
  head->prev->next = f;
  head->prev = f;
}

// What funcall accepts as a function: a primitive that is not a special
// form, a closure or module function, a lambda list, or a symbol whose
// function indirection ends in one of these (or in an autoload of a function).
static bool functionp(lisp_object object) {
  for (int depth = 0; SYMBOLP(object) && !NILP(object); depth++) {
    lisp_object fn = XSYMBOL(object)->function;
    if (NILP(fn) || depth > 100) return false;  // void, or an alias loop
    object = fn;
    if (CONSP(object) && EQ(XCAR(object), Qautoload)) {
      lisp_object tail = XCDR(object);  // FILE DOC INTERACTIVE TYPE
      for (int i = 0; i < 3 && CONSP(tail); i++) tail = XCDR(tail);
      return !(CONSP(tail) && !NILP(XCAR(tail)));
    }
  }
  if (SUBRP(object)) return !SUBR_SPECIAL_FORM_P(object);
  if (CLOSUREP(object) || PSEUDOVECTORP(object, PVEC_MODULE_FUNCTION)) return true;
  return CONSP(object) && EQ(XCAR(object), Qlambda);
}

DEFUN("make-finalizer", Fmake_finalizer, Smake_finalizer, 1, 1, 0,
      "Return a finalizer object that calls FUNCTION once, with no arguments,\n"
      "after a garbage collection finds the object unreachable.  References\n"
      "from other finalizers do not keep it reachable.")
(lisp_object function) {
  CHECK_TYPE(functionp(function), Qfunctionp, function);
  auto *f = ALLOCATE_PSEUDOVECTOR(lisp_finalizer, prev, PVEC_FINALIZER);
  f->function = function;
  f->prev = f->next = nullptr;
  finalizer_insert(&finalizers, f);
  return make_lisp_ptr(f, Lisp_Vectorlike);
}

// --- Closures -------------------------------------------------------------

DEFUN("make-byte-code", Fmake_byte_code, Smake_byte_code, 4, MANY, 0,
      "Return a byte-code function made of ARGLIST, the BYTE-CODE string, the\n"
      "CONSTANTS vector and the stack DEPTH, with an optional DOCSTRING and\n"
      "INTERACTIVE-SPEC.")
(ptrdiff_t nargs, lisp_object *args) {
  lisp_object arglist = args[CLOSURE_ARGLIST], code = args[CLOSURE_CODE];
  if (!((FIXNUMP(arglist) || NILP(arglist) || CONSP(arglist)) && STRINGP(code) && !STRING_MULTIBYTE(code) &&
        VECTORP(args[CLOSURE_CONSTANTS]) && FIXNATP(args[CLOSURE_STACK_DEPTH]) &&
        nargs <= PSEUDOVECTOR_SIZE_MASK))  // the slot count must fit the header
    error("Invalid byte-code object");
  pin_string(code);  // the interpreter keeps pointers into it
  lisp_object val = Fvector(nargs, args);
  XVECTOR(val)->header.size = pseudovector_header(PVEC_CLOSURE, int(nargs), 0);
  return val;
}

DEFUN("make-closure", Fmake_closure, Smake_closure, 1, MANY, 0,
      "Return a copy of the byte-code function PROTOTYPE in which the first\n"
      "constants are replaced by the values CLOSURE-VARS.")
(ptrdiff_t nargs, lisp_object *args) {
  lisp_object proto = args[0];
  // An interpreted closure holds an environment, not a constants vector.
  CHECK_TYPE(CLOSUREP(proto) && PVSIZE(proto) > CLOSURE_CONSTANTS && VECTORP(AREF(proto, CLOSURE_CONSTANTS)),
             Qbyte_code_function_p, proto);
  lisp_object proto_constvec = AREF(proto, CLOSURE_CONSTANTS);
  ptrdiff_t constsize = ASIZE(proto_constvec);
  ptrdiff_t nvars = nargs - 1;
  if (nvars > constsize) error("Closure vars do not fit in constvec");
  lisp_object constvec = allocate_vector(constsize);
  for (ptrdiff_t i = 0; i < constsize; i++) ASET(constvec, i, i < nvars ? args[1 + i] : AREF(proto_constvec, i));
  ptrdiff_t protosize = PVSIZE(proto);
  lisp_vector *v = allocate_vectorlike(protosize, false);
  v->header = XVECTOR(proto)->header;
  std::memcpy(v->contents, XVECTOR(proto)->contents, size_t(protosize) * sizeof(lisp_object));
  v->contents[CLOSURE_CONSTANTS] = constvec;
  return make_lisp_ptr(v, Lisp_Vectorlike);
}

// ===========================================================================
// Pure storage: constant objects made while bootstrapping, never marked,
// moved or freed.  Lisp records grow up from the start of the area, other
// data down from its end.

constexpr ptrdiff_t PURESIZE = 5666666;
alignas(8) static char pure[5666672];
constexpr ptrdiff_t PURE_OVERFLOW_BLOCK = 10000;

static char *purebeg;
static ptrdiff_t pure_size;
static ptrdiff_t pure_bytes_used_lisp, pure_bytes_used_non_lisp;
static intmax_t pure_bytes_used_before_overflow;
static bool pure_overflowed;

// Objects that pure storage refers to but that could not be copied there;
// the collector treats them as roots.
struct pinned_object {
  lisp_object object;
  pinned_object *next;
};
static pinned_object *pinned_objects;

bool PURE_P(const void *ptr) {
  return uintptr_t(ptr) - uintptr_t(pure) <= uintptr_t(PURESIZE);
}

// The address an object's word designates (symbols count from `lispsym').
static const void *object_address(lisp_object obj) {
  if (BARE_SYMBOL_P(obj)) return XBARE_SYMBOL(obj);
  return XUNTAG(obj, XTYPE(obj));
}

void *pure_alloc(size_t size, int type) {
  for (;;) {
    char *result;
    if (type >= 0) {  // a Lisp record, from the low end, 8-aligned
      ptrdiff_t start = (pure_bytes_used_lisp + 7) & ~ptrdiff_t(7);
      result = purebeg + start;
      pure_bytes_used_lisp = start + ptrdiff_t(size);
    } else {  // other data, from the high end, aligned to -TYPE
      uintptr_t top = uintptr_t(purebeg + pure_size - pure_bytes_used_non_lisp - ptrdiff_t(size));
      result = reinterpret_cast<char *>(top & ~uintptr_t(-type - 1));
      pure_bytes_used_non_lisp = purebeg + pure_size - result;
    }
    pure_bytes_used = pure_bytes_used_lisp + pure_bytes_used_non_lisp;
    if (pure_bytes_used <= pure_size) return result;

    // Overflow: go on in a heap block, with collection off for good, since
    // objects there are not told apart from heap objects.
    if (!pure_overflowed) std::fputs("Pure Lisp storage overflowed\n", stderr);
    pure_overflowed = true;
    // A request larger than the usual overflow block gets a block of its own size.
    ptrdiff_t block = std::max<ptrdiff_t>(PURE_OVERFLOW_BLOCK, ptrdiff_t(size) + 8);
    pure_bytes_used_before_overflow += pure_bytes_used - ptrdiff_t(size);
    purebeg = static_cast<char *>(xzalloc(size_t(block)));
    pure_size = block;
    pure_bytes_used_lisp = pure_bytes_used_non_lisp = 0;
    pure_bytes_used = 0;
    garbage_collection_inhibited++;
  }
}

void check_pure_size() {
  if (pure_overflowed)
    std::fprintf(stderr, "rerid:0:Pure Lisp storage overflow (approx. %jd bytes needed)\n",
                 intmax_t(pure_bytes_used + pure_bytes_used_before_overflow));
}

// Boyer-Moore-Horspool over the used non-Lisp part, keyed on the pattern's
// last byte, its NUL.
const char *find_string_data_in_pure(const char *data, ptrdiff_t nbytes) {
  if (pure_bytes_used_non_lisp <= nbytes) return nullptr;
  const unsigned char *text = reinterpret_cast<unsigned char *>(purebeg + pure_size - pure_bytes_used_non_lisp);
  const unsigned char *pattern = reinterpret_cast<const unsigned char *>(data);
  ptrdiff_t skip[256];
  for (ptrdiff_t &s : skip) s = nbytes + 1;
  for (ptrdiff_t i = 0; i < nbytes; i++) skip[pattern[i]] = nbytes - i;  // the last occurrence wins
  ptrdiff_t nul_skip = skip[0];
  // Meeting a NUL throws the position past the area, which ends the inner loop.
  ptrdiff_t infinity = pure_bytes_used_non_lisp + 1;
  skip[0] = infinity;
  ptrdiff_t start_max = pure_bytes_used_non_lisp - (nbytes + 1);
  ptrdiff_t start = 0;  // candidate start; the text under the pattern's NUL is at start + nbytes
  while (start <= start_max) {
    do start += skip[text[start + nbytes]];
    while (start <= start_max);
    if (start < infinity) return nullptr;  // ran off the end without meeting a NUL
    start -= infinity;
    if (std::memcmp(pattern, text + start, size_t(nbytes)) == 0) return reinterpret_cast<const char *>(text + start);
    start += nul_skip;
  }
  return nullptr;
}

lisp_object make_pure_string(const char *data, ptrdiff_t nchars, ptrdiff_t nbytes, bool multibyte) {
  auto *s = static_cast<lisp_string *>(pure_alloc(sizeof(lisp_string), Lisp_String));
  const char *shared = find_string_data_in_pure(data, nbytes);
  if (shared) {
    s->data = reinterpret_cast<unsigned char *>(const_cast<char *>(shared));
  } else {
    s->data = static_cast<unsigned char *>(pure_alloc(size_t(nbytes) + 1, -1));
    std::memcpy(s->data, data, size_t(nbytes));
    s->data[nbytes] = 0;
  }
  s->size = nchars;
  s->size_byte = multibyte ? nbytes : STRING_UNIBYTE;
  s->intervals = nullptr;
  return make_lisp_ptr(s, Lisp_String);
}

lisp_object make_pure_c_string(const char *data, ptrdiff_t nchars) {
  if (nchars == 0) return empty_unibyte_string;
  auto *s = static_cast<lisp_string *>(pure_alloc(sizeof(lisp_string), Lisp_String));
  s->size = nchars;
  s->size_byte = STRING_UNIBYTE_STATIC;
  s->data = reinterpret_cast<unsigned char *>(const_cast<char *>(data));
  s->intervals = nullptr;
  return make_lisp_ptr(s, Lisp_String);
}

lisp_object pure_cons(lisp_object car, lisp_object cdr) {
  auto *p = static_cast<lisp_cons *>(pure_alloc(sizeof(lisp_cons), Lisp_Cons));
  p->car = purecopy(car);
  p->cdr = purecopy(cdr);
  return make_lisp_ptr(p, Lisp_Cons);
}

lisp_object pure_listn(ptrdiff_t count, lisp_object arg, ...) {
  eassert(count >= 1);
  va_list ap;
  va_start(ap, arg);
  lisp_object head = pure_cons(arg, Qnil), tail = head;
  for (ptrdiff_t i = 1; i < count; i++) {
    lisp_object cons = pure_cons(va_arg(ap, lisp_object), Qnil);
    XSETCDR(tail, cons);
    tail = cons;
  }
  va_end(ap);
  return head;
}

static lisp_object make_pure_float(double num) {
  auto *p = static_cast<lisp_float *>(pure_alloc(sizeof(lisp_float), Lisp_Float));
  p->value = num;
  return make_lisp_ptr(p, Lisp_Float);
}

// A pure bignum: the record at the low end, its limbs at the high end, the
// integer set up read-only on them.
static lisp_object make_pure_bignum(lisp_object value) {
  mpz_srcptr n = XBIGNUM(value)->value;
  size_t nlimbs = mpz_size(n);
  auto *limbs = static_cast<mp_limb_t *>(pure_alloc(nlimbs * sizeof(mp_limb_t), -8));
  std::memcpy(limbs, mpz_limbs_read(n), nlimbs * sizeof(mp_limb_t));
  auto *b = static_cast<lisp_bignum *>(pure_alloc(sizeof(lisp_bignum), Lisp_Vectorlike));
  b->header.size = pseudovector_header(PVEC_BIGNUM, 0, 2);
  mpz_roinit_n(b->value, limbs, mpz_sgn(n) < 0 ? -mp_size_t(nlimbs) : mp_size_t(nlimbs));
  return make_lisp_ptr(b, Lisp_Vectorlike);
}

static void pin_object(lisp_object obj) {
  auto *o = static_cast<pinned_object *>(xmalloc(sizeof(pinned_object)));
  o->object = obj;
  o->next = pinned_objects;
  pinned_objects = o;
}

static bool builtin_symbol_p(const lisp_symbol *s) { return lispsym <= s && s < lispsym + NUM_BUILTIN_SYMBOLS; }

lisp_object purecopy(lisp_object obj) {
  if (FIXNUMP(obj) || (!SYMBOLP(obj) && PURE_P(object_address(obj))) || SUBRP(obj)) return obj;

  if (STRINGP(obj) && XSTRING(obj)->intervals)
    std::fprintf(stderr, "Dropping text-properties while making string `%s' pure\n", SSDATA(obj));

  // With a hash table as `purify-flag', objects its test finds equal share one copy.
  if (HASH_TABLE_P(Vpurify_flag)) {
    lisp_object shared = Fgethash(obj, Vpurify_flag, Qnil);
    if (!NILP(shared)) return shared;
  }

  if (CONSP(obj)) {
    obj = pure_cons(XCAR(obj), XCDR(obj));
  } else if (FLOATP(obj)) {
    obj = make_pure_float(XFLOAT_DATA(obj));
  } else if (STRINGP(obj)) {
    obj = make_pure_string(SSDATA(obj), SCHARS(obj), SBYTES(obj), STRING_MULTIBYTE(obj));
  } else if (HASH_TABLE_P(obj)) {
    // Kept alive where it is until tables can be copied.
    pin_object(obj);
    return obj;
  } else if (CLOSUREP(obj) || VECTORP(obj) || RECORDP(obj)) {
    lisp_vector *objp = XVECTOR(obj);
    ptrdiff_t nbytes = vectorlike_nbytes(&objp->header);
    auto *vec = static_cast<lisp_vector *>(pure_alloc(size_t(nbytes), Lisp_Vectorlike));
    intptr_t size = objp->header.size;
    if (size & PSEUDOVECTOR_FLAG) size &= PSEUDOVECTOR_SIZE_MASK;
    std::memcpy(static_cast<void *>(vec), objp, size_t(nbytes));
    for (intptr_t i = 0; i < size; i++) vec->contents[i] = purecopy(vec->contents[i]);
    // Byte code strings must not move: the interpreter points into them.
    if (CLOSUREP(obj) && size >= 2 && STRINGP(vec->contents[CLOSURE_CODE]) &&
        !STRING_MULTIBYTE(vec->contents[CLOSURE_CODE]))
      pin_string(vec->contents[CLOSURE_CODE]);
    obj = make_lisp_ptr(vec, Lisp_Vectorlike);
  } else if (SYMBOLP(obj)) {
    lisp_symbol *s = XSYMBOL(obj);
    if (!sym_pinned(s) && !builtin_symbol_p(s)) {
      set_sym_pinned(s, true);
      symbol_block_pinned = symbol_blocks;
    }
    return obj;
  } else if (BIGNUMP(obj)) {
    obj = make_pure_bignum(obj);
  } else {
    xsignal2(Qerror, build_string("Don't know how to purify: %S"), obj);
  }
  if (HASH_TABLE_P(Vpurify_flag)) Fputhash(obj, obj, Vpurify_flag);
  return obj;
}

DEFUN("purecopy", Fpurecopy, Spurecopy, 1, 1, 0,
      "Return a copy of OBJ in shared storage, vectors and conses copied\n"
      "through their contents.  Symbols are not copied; strings lose their text\n"
      "properties.")
(lisp_object obj) {
  if (NILP(Vpurify_flag) || MARKERP(obj) || OVERLAYP(obj) || SYMBOLP(obj)) return obj;
  return purecopy(obj);
}

// ===========================================================================
// Roots.

const lisp_object *staticvec[NSTATICS];
int staticidx;

void staticpro(const lisp_object *varaddress) {
  if (staticidx >= NSTATICS) fatal("NSTATICS too small; try increasing and recompiling Rerid.");
  staticvec[staticidx++] = varaddress;
}

void visit_static_gc_roots(void (*visitor)(const lisp_object *root, int kind, void *data), void *data) {
  for (buffer *b : {&buffer_defaults, &buffer_local_symbols}) {
    auto *slots = reinterpret_cast<const lisp_object *>(reinterpret_cast<const char *>(b) + sizeof(vectorlike_header));
    for (int i = 0; i < BUFFER_LISP_SLOTS; i++) visitor(&slots[i], b == &buffer_defaults ? 1 : 2, data);
  }
  for (unsigned i = 0; i < NUM_BUILTIN_SYMBOLS; i++) {
    lisp_object sym = builtin_lisp_symbol(i);
    visitor(&sym, 3, data);
  }
  for (int i = 0; i < staticidx; i++) visitor(staticvec[i], 0, data);
}

// ===========================================================================
// The collector: mark bits.  Vectorlike records and strings keep theirs in
// the top bit of the size word, symbols in their flags, conses and floats in
// their block's bitmap, intervals in their flag byte.

bool gc_in_progress;

// Dumped objects keep their marks in the loader's bitmap instead; those of
// the cold section hold no references and count as marked for good.
[[maybe_unused]] static bool hot_dump_object_p(const void *p) {
  return uintptr_t(p) % DUMP_ALIGNMENT == 0 && uintptr_t(p) < dump_marking.marked_end;
}
static bool dump_marked_p(const void *p) {
  if (pdumper_cold_object_p(p)) return true;
  eassert(hot_dump_object_p(p));
  return pdumper_marked_p(p);
}
static void set_dump_marked(const void *p) {
  if (pdumper_cold_object_p(p)) return;
  eassert(hot_dump_object_p(p));
  pdumper_set_marked(p);
}

// The mark bit FLAG in WORD of the record at P, or its dump bit.
template <typename Word, typename Flag>
static bool mark_bit_p(const void *p, const Word &word, Flag flag) {
  return pdumper_object_p(p) ? dump_marked_p(p) : (word & flag) != 0;
}
template <typename Word, typename Flag>
static void set_mark_bit(const void *p, Word &word, Flag flag) {
  if (pdumper_object_p(p))
    set_dump_marked(p);
  else
    word |= flag;
}

static bool vector_marked_p(const vectorlike_header *h) { return mark_bit_p(h, h->size, ARRAY_MARK_FLAG); }
static void set_vector_marked(vectorlike_header *h) { set_mark_bit(h, h->size, ARRAY_MARK_FLAG); }
static void clear_vector_mark(vectorlike_header *h) { h->size &= ~ARRAY_MARK_FLAG; }
static bool string_marked_p(const lisp_string *s) { return mark_bit_p(s, s->size, ARRAY_MARK_FLAG); }
static void set_string_marked(lisp_string *s) { set_mark_bit(s, s->size, ARRAY_MARK_FLAG); }
static bool symbol_marked_p(const lisp_symbol *s) { return mark_bit_p(s, s->flags, SYMF_MARK); }
static void set_symbol_marked(lisp_symbol *s) { set_mark_bit(s, s->flags, SYMF_MARK); }
static bool interval_marked_p(const interval *i) { return mark_bit_p(i, i->flags, INTERVAL_GC_MARK); }
static void set_interval_marked(interval *i) { set_mark_bit(i, i->flags, INTERVAL_GC_MARK); }

template <typename Block, typename Rec>
static Block *aligned_block_of(const Rec *r) {
  return reinterpret_cast<Block *>(uintptr_t(r) & ~(BLOCK_ALIGN - 1));
}
template <typename Block, typename Rec>
static bool bitmap_marked_p(const Block *b, const Rec *r, const Rec *base) {
  ptrdiff_t i = r - base;
  return (b->gcmarkbits[i / 64] >> (i % 64)) & 1;
}
template <typename Block, typename Rec>
static void bitmap_set(Block *b, const Rec *r, const Rec *base) {
  ptrdiff_t i = r - base;
  b->gcmarkbits[i / 64] |= uint64_t(1) << (i % 64);
}
static bool cons_marked_p(const lisp_cons *c) {
  if (pdumper_object_p(c)) return dump_marked_p(c);
  auto *b = aligned_block_of<cons_block>(c);
  return bitmap_marked_p(b, c, b->conses);
}
static void set_cons_marked(lisp_cons *c) {
  if (pdumper_object_p(c)) return set_dump_marked(c);
  auto *b = aligned_block_of<cons_block>(c);
  bitmap_set(b, c, b->conses);
}
// Set C's mark; false when it was set already.
static bool mark_cons_once(lisp_cons *c) {
  if (pdumper_object_p(c)) {
    if (dump_marked_p(c)) return false;
    set_dump_marked(c);
    return true;
  }
  auto *b = aligned_block_of<cons_block>(c);
  ptrdiff_t i = c - b->conses;
  uint64_t &word = b->gcmarkbits[i / 64], bit = uint64_t(1) << (i % 64);
  if (word & bit) return false;
  word |= bit;
  return true;
}
static bool float_marked_p(const lisp_float *f) {
  if (pdumper_object_p(f)) return dump_marked_p(f);
  auto *b = aligned_block_of<float_block>(f);
  return bitmap_marked_p(b, f, b->floats);
}
static void set_float_marked(lisp_float *f) {
  if (pdumper_object_p(f)) return set_dump_marked(f);
  auto *b = aligned_block_of<float_block>(f);
  bitmap_set(b, f, b->floats);
}

// ===========================================================================
// The collector: the mark stack.  An entry is one value (N == 0) or N values
// still to visit stored one after another, so that a vector costs one entry
// and a list one entry per pending cdr.

namespace {
struct mark_entry {
  ptrdiff_t n;
  union {
    lisp_object value;
    const lisp_object *values;
  } u;
};
}  // namespace

static mark_entry *mark_stk;
static ptrdiff_t mark_stk_size, mark_stk_top;

static void grow_mark_stack() {
  if (!mark_stk) {
    constexpr ptrdiff_t initial = 8192;
    mark_stk = static_cast<mark_entry *>(xnmalloc(initial, sizeof(mark_entry)));
    mark_stk_size = initial;
  } else {
    mark_stk = static_cast<mark_entry *>(xpalloc(mark_stk, &mark_stk_size, 1, -1, sizeof(mark_entry)));
  }
}

// Fixnums and nil hold nothing to mark: they are never queued.
static bool nothing_to_mark_p(lisp_object value) { return FIXNUMP(value) || NILP(value); }

static void mark_stack_push(lisp_object value) {
  if (nothing_to_mark_p(value)) return;
  if (mark_stk_top == mark_stk_size) grow_mark_stack();
  mark_stk[mark_stk_top].n = 0;
  mark_stk[mark_stk_top++].u.value = value;
}

static void mark_stack_push_values(const lisp_object *values, ptrdiff_t n) {
  if (n <= 0) return;
  if (mark_stk_top == mark_stk_size) grow_mark_stack();
  mark_stk[mark_stk_top].n = n;
  mark_stk[mark_stk_top++].u.values = values;
}

// How many of the N > 0 values at VALUES, the last one excepted, come before
// the first that holds something to mark.  Long runs are common (empty
// buckets, unused table slots), so they are stepped over four at a time.
static ptrdiff_t leading_nothing(const lisp_object *values, ptrdiff_t n) {
  ptrdiff_t i = 0;
  for (; i + 4 < n; i += 4)
    if (!(nothing_to_mark_p(values[i]) & nothing_to_mark_p(values[i + 1]) & nothing_to_mark_p(values[i + 2]) &
          nothing_to_mark_p(values[i + 3])))
      break;
  while (i < n - 1 && nothing_to_mark_p(values[i])) i++;
  return i;
}

static lisp_object mark_stack_pop() {
  mark_entry *e = &mark_stk[mark_stk_top - 1];
  if (e->n == 0) {
    mark_stk_top--;
    return e->u.value;
  }
  // Fixnums and nil are common in vectors and hash tables: step over them here.
  const lisp_object *values = e->u.values;
  ptrdiff_t n = e->n, skip = leading_nothing(values, n);
  values += skip;
  n -= skip;
  lisp_object v = *values++;
  if (--n == 0) {
    mark_stk_top--;
  } else {
    e->u.values = values;
    e->n = n;
  }
  return v;
}

// ===========================================================================
// The collector: marking.

// The weak hash tables met while marking, linked through their next_weak.
static lisp_hash_table *weak_hash_tables;

static void (*gc_mark_hooks[GC_MARK_HOOK_SLOTS])();
void set_gc_mark_hook(gc_mark_hook_slot slot, void (*hook)()) { gc_mark_hooks[slot] = hook; }

namespace {
struct pseudovector_gc_hooks {
  void (*extra_mark)(vectorlike_header *);
  void (*cleanup)(vectorlike_header *);
};
}  // namespace
static pseudovector_gc_hooks pvec_hooks[PVEC_TAG_MAX + 1];

void set_pseudovector_gc_hooks(pvec_type type, void (*extra_mark)(vectorlike_header *),
                               void (*cleanup)(vectorlike_header *)) {
  pvec_hooks[type] = {extra_mark, cleanup};
}

void (*mark_bytecode_function)(lisp_thread *thread);
void (*add_to_log_function)(const char *format, lisp_object arg1, lisp_object arg2);

static void process_mark_stack(ptrdiff_t base);

void mark_object(lisp_object obj) {
  ptrdiff_t base = mark_stk_top;
  mark_stack_push(obj);
  process_mark_stack(base);
}

void mark_objects(const lisp_object *objs, ptrdiff_t n) {
  ptrdiff_t base = mark_stk_top;
  mark_stack_push_values(objs, n);
  process_mark_stack(base);
}

// Set the mark and queue the Lisp slots.
static void mark_vectorlike_slots(vectorlike_header *h) {
  set_vector_marked(h);
  mark_stack_push_values(reinterpret_cast<lisp_vector *>(h)->contents, h->size & PSEUDOVECTOR_SIZE_MASK);
}

void mark_vectorlike(vectorlike_header *h) {
  ptrdiff_t base = mark_stk_top;
  mark_vectorlike_slots(h);
  process_mark_stack(base);
}

static void mark_interval_node(interval *i, void *) {
  eassert(!interval_marked_p(i));
  set_interval_marked(i);
  mark_object(i->plist);
}

void mark_interval_tree(interval *tree) {
  if (tree && !interval_marked_p(tree)) traverse_intervals_noorder(tree, mark_interval_node, nullptr);
}

void mark_overlays(itree_node *node) {
  for (; node; node = node->right) {  // the left subtrees by recursion, the right ones by the loop
    mark_object(node->data);
    mark_overlays(node->left);
  }
}

void mark_buffer(buffer *b) {
  mark_vectorlike(&b->header);
  mark_interval_tree(b->text->intervals);
  // A live buffer's undo list is trimmed of dead markers before it is marked.
  if (!BUFFER_LIVE_P(b)) mark_object(BVAR(b, undo_list));
  if (b->overlays) mark_overlays(b->overlays->root);
  if (b->base_buffer && !vector_marked_p(&b->base_buffer->header)) mark_buffer(b->base_buffer);
}

lisp_object mark_discard_killed_buffers(lisp_object list) {
  lisp_object *prev = &list;
  for (lisp_object tail = list; CONSP(tail); tail = XCDR(tail)) {
    lisp_object elt = XCAR(tail), buf = CONSP(elt) ? XCAR(elt) : elt;
    if (BUFFERP(buf) && !BUFFER_LIVE_P(XBUFFER(buf))) {
      *prev = XCDR(tail);
    } else {
      if (!PURE_P(XCONS(tail))) set_cons_marked(XCONS(tail));
      mark_object(elt);
      prev = &XCONS(tail)->cdr;
    }
  }
  mark_object(*prev);
  return list;
}

// What a sub-char-table slot may hold for the table's immediates flag:
// nothing that marking it would reach (built-in symbols are roots).
static bool char_table_immediate_p(lisp_object v) {
  return FIXNUMP(v) || (BARE_SYMBOL_P(v) && builtin_symbol_p(XBARE_SYMBOL(v)));
}

// Sub-char-tables nest at most three deep, so recursion is bounded.  A
// sub-char-table's byte 9 says every slot is char_table_immediate_p: the
// char-table module clears it before any store into the slots, and a walk
// that finds only such values sets it, so most of the dumped tables' leaves
// are walked once rather than at every collection.  The stress build walks
// flagged tables anyway to prove the flag.
static void mark_char_table(vectorlike_header *h, pvec_type type) {
  set_vector_marked(h);
  int n = int(h->size & PSEUDOVECTOR_SIZE_MASK);
  lisp_object *slots = reinterpret_cast<lisp_vector *>(h)->contents;
  unsigned char *immediates = nullptr;
  if (type == PVEC_SUB_CHAR_TABLE) {  // its first word holds depth, the flag and min_char
    slots++;
    n--;
    immediates = reinterpret_cast<unsigned char *>(h) + 9;
    if (*immediates) {
      if (!gc_stress) return;
      for (int i = 0; i < n; i++)
        if (!char_table_immediate_p(slots[i]))
          rerid_abort(__FILE__, __LINE__, "a sub-char-table flagged immediate holds an object");
      return;
    }
  }
  bool all_immediate = true;
  for (int i = 0; i < n; i++) {
    lisp_object val = slots[i];
    if (FIXNUMP(val)) continue;
    if (BARE_SYMBOL_P(val)) {
      lisp_symbol *s = XBARE_SYMBOL(val);
      if (builtin_symbol_p(s)) continue;  // a root, marked in any case
      all_immediate = false;
      if (symbol_marked_p(s)) continue;
      mark_object(val);
      continue;
    }
    all_immediate = false;
    if (SUB_CHAR_TABLE_P(val)) {
      vectorlike_header *sub = XVECTORLIKE(val);
      if (!PURE_P(sub) && !vector_marked_p(sub)) mark_char_table(sub, PVEC_SUB_CHAR_TABLE);
    } else {
      mark_object(val);
    }
  }
  if (immediates && all_immediate) *immediates = 1;
}

static void mark_symbol_chain(lisp_symbol *s);

// An obarray's buckets are mostly empty; each other one starts a chain of
// symbols, marked at once with what they hold rather than queued bucket by
// bucket.
static void mark_obarray_buckets(const lisp_object *buckets, ptrdiff_t n) {
  ptrdiff_t base = mark_stk_top;
  for (ptrdiff_t i = 0; i < n; i++) {
    lisp_object bucket = buckets[i];
    if (nothing_to_mark_p(bucket)) continue;
    if (BARE_SYMBOL_P(bucket))
      mark_symbol_chain(XBARE_SYMBOL(bucket));
    else
      mark_stack_push(bucket);
    process_mark_stack(base);
  }
}

static void mark_vectorlike_record(vectorlike_header *h) {
  if (vector_marked_p(h)) return;
  pvec_type type = PSEUDOVECTOR_TYPE(h);
  switch (type) {
    case PVEC_NORMAL_VECTOR:
      set_vector_marked(h);
      mark_stack_push_values(reinterpret_cast<lisp_vector *>(h)->contents, h->size & VECTOR_SIZE_MASK);
      break;
    case PVEC_FREE:
      rerid_abort(__FILE__, __LINE__, "marking a free vector chunk");
    case PVEC_SUBR:  // static, never marked
      break;
    case PVEC_BOOL_VECTOR:
      set_vector_marked(h);
      break;
    case PVEC_OVERLAY:  // its buffer reaches it, not the other way round
      set_vector_marked(h);
      mark_stack_push(reinterpret_cast<lisp_overlay *>(h)->plist);
      break;
    case PVEC_BUFFER:
      mark_buffer(reinterpret_cast<buffer *>(h));
      break;
    case PVEC_HASH_TABLE: {
      auto *t = reinterpret_cast<lisp_hash_table *>(h);
      set_vector_marked(h);
      if (hash_weakness(t) != Weak_None) {  // decided after all else is marked
        t->next_weak = weak_hash_tables;
        weak_hash_tables = t;
      } else {
        mark_stack_push_values(t->key_and_value, 2 * HASH_TABLE_SIZE(t));
      }
      break;
    }
    case PVEC_OBARRAY: {
      auto *o = reinterpret_cast<lisp_obarray *>(h);
      set_vector_marked(h);
      if (o->buckets) mark_obarray_buckets(o->buckets, obarray_size(o));
      break;
    }
    case PVEC_CHAR_TABLE:
    case PVEC_SUB_CHAR_TABLE:
      mark_char_table(h, type);
      break;
    default:
      mark_vectorlike_slots(h);
      break;
  }
  if (pvec_hooks[type].extra_mark) pvec_hooks[type].extra_mark(h);
}

// Queue VALUE unless it is plainly done already: a symbol already marked, a
// subr, or a pure object.  Most symbols' cells hold such values, so a
// collection of a quiet heap pops far fewer entries.
static void mark_stack_push_cell(lisp_object value) {
  if (BARE_SYMBOL_P(value)) {
    if (symbol_marked_p(XBARE_SYMBOL(value))) return;
  } else if (!nothing_to_mark_p(value)) {
    void *p = XUNTAG(value, XTYPE(value));
    if (PURE_P(p) || SUBRP(value)) return;
  }
  mark_stack_push(value);
}

// S and the symbols chained after it in an obarray bucket.
static void mark_symbol_chain(lisp_symbol *s) {
  for (; s && !symbol_marked_p(s); s = s->next) {
    set_symbol_marked(s);
    mark_stack_push_cell(s->function);
    mark_stack_push_cell(s->plist);
    switch (sym_redirect(s)) {
      case SYMBOL_PLAINVAL:
        mark_stack_push_cell(s->val.value);
        break;
      case SYMBOL_VARALIAS:
        mark_stack_push(make_lisp_symbol(s->val.alias));
        break;
      case SYMBOL_LOCALIZED: {
        lisp_buffer_local_value *blv = s->val.blv;
        // A binding loaded for a killed buffer would keep that buffer's value alive.
        if (BUFFERP(blv->where) && !BUFFER_LIVE_P(XBUFFER(blv->where))) swap_in_global_binding(s);
        mark_stack_push(blv->where);
        mark_stack_push(blv->defcell);
        mark_stack_push(blv->valcell);
        break;
      }
      case SYMBOL_FORWARDED:  // the native cell is a root of its own
        break;
      default:
        rerid_abort(__FILE__, __LINE__, "symbol with an unknown redirect");
    }
    lisp_string *name = XSTRING(s->name);
    if (!PURE_P(name)) set_string_marked(name);
    mark_interval_tree(name->intervals);
  }
}

// Mark everything reachable from the entries above BASE, leaving the stack at BASE.
static void process_mark_stack(ptrdiff_t base) {
  while (mark_stk_top > base) {
    lisp_object obj = mark_stack_pop();
    if (nothing_to_mark_p(obj)) continue;
    for (;;) {  // conses continue with their car without a push
      if (BARE_SYMBOL_P(obj)) {
        mark_symbol_chain(XBARE_SYMBOL(obj));
        break;
      }
      void *p = XUNTAG(obj, XTYPE(obj));
      if (PURE_P(p)) break;
      switch (XTYPE(obj)) {
        case Lisp_Cons: {
          auto *c = static_cast<lisp_cons *>(p);
          if (!mark_cons_once(c)) break;
          lisp_object car = c->car, cdr = c->cdr;
          if (nothing_to_mark_p(car)) {  // a list of fixnums goes down its cdrs without the stack
            if (nothing_to_mark_p(cdr)) break;
            obj = cdr;
            continue;
          }
          if (CONSP(cdr)) __builtin_prefetch(XCONS(cdr));  // fetched while the car is marked
          mark_stack_push(cdr);
          obj = car;
          continue;
        }
        case Lisp_String: {
          auto *s = static_cast<lisp_string *>(p);
          if (!string_marked_p(s)) {
            set_string_marked(s);
            mark_interval_tree(s->intervals);
          }
          break;
        }
        case Lisp_Vectorlike:
          mark_vectorlike_record(static_cast<vectorlike_header *>(p));
          break;
        case Lisp_Float:
          if (p) set_float_marked(static_cast<lisp_float *>(p));
          break;
        case Lisp_Int0:
        case Lisp_Int1:
          break;
        default:
          rerid_abort(__FILE__, __LINE__, "marking an object of the unused tag");
      }
      break;
    }
  }
}

bool survives_gc_p(lisp_object obj) {
  if (FIXNUMP(obj)) return true;
  if (BARE_SYMBOL_P(obj)) return symbol_marked_p(XBARE_SYMBOL(obj));
  void *p = XUNTAG(obj, XTYPE(obj));
  if (PURE_P(p)) return true;
  switch (XTYPE(obj)) {
    case Lisp_Cons: return cons_marked_p(static_cast<lisp_cons *>(p));
    case Lisp_String: return string_marked_p(static_cast<lisp_string *>(p));
    case Lisp_Float: return float_marked_p(static_cast<lisp_float *>(p));
    case Lisp_Vectorlike: {
      auto *h = static_cast<vectorlike_header *>(p);
      return PSEUDOVECTOR_TYPEP(h, PVEC_SUBR) || vector_marked_p(h);
    }
    default: rerid_abort(__FILE__, __LINE__, "survival of an object of the unused tag");
  }
}

// ===========================================================================
// Conservative scanning: which records a machine word may keep alive.  A
// word qualifies when it points at a live record's start, at its start plus
// its tag, or at the start of one of its fields.

static lisp_cons *live_cons_holding(const mem_node *m, uintptr_t p) {
  auto *b = static_cast<cons_block *>(m->start);
  uintptr_t offset = p - uintptr_t(b);
  ptrdiff_t i = ptrdiff_t(offset / sizeof(lisp_cons));
  if (i >= (b == cons_blocks ? cons_block_index : CONS_BLOCK_SIZE)) return nullptr;
  uintptr_t within = offset % sizeof(lisp_cons);
  if (within != 0 && within != Lisp_Cons && within != offsetof(lisp_cons, cdr)) return nullptr;
  lisp_cons *c = &b->conses[i];
  return c->car == dead_object() ? nullptr : c;
}

static lisp_string *live_string_holding(const mem_node *m, uintptr_t p) {
  auto *b = static_cast<string_block *>(m->start);
  uintptr_t offset = p - uintptr_t(b);
  if (offset >= STRING_BLOCK_SIZE * sizeof(lisp_string)) return nullptr;
  uintptr_t within = offset % sizeof(lisp_string);
  if (within != 0 && within != Lisp_String && within % 8 != 0) return nullptr;
  lisp_string *s = &b->strings[offset / sizeof(lisp_string)];
  return s->data ? s : nullptr;
}

static lisp_symbol *live_symbol_holding(const mem_node *m, uintptr_t p) {
  auto *b = static_cast<symbol_block *>(m->start);
  uintptr_t offset = p - uintptr_t(b);
  ptrdiff_t i = ptrdiff_t(offset / sizeof(lisp_symbol));
  if (i >= (b == symbol_blocks ? symbol_block_index : SYMBOL_BLOCK_SIZE) || offset % 8 != 0) return nullptr;
  lisp_symbol *s = &b->symbols[i];
  return s->function == dead_object() ? nullptr : s;
}

static lisp_float *live_float_holding(const mem_node *m, uintptr_t p) {
  auto *b = static_cast<float_block *>(m->start);
  uintptr_t offset = p - uintptr_t(b);
  ptrdiff_t i = ptrdiff_t(offset / sizeof(lisp_float));
  if (i >= (b == float_blocks ? float_block_index : FLOAT_BLOCK_SIZE)) return nullptr;
  uintptr_t within = offset % sizeof(lisp_float);
  return within == 0 || within == Lisp_Float ? &b->floats[i] : nullptr;
}

static vectorlike_header *live_vector_pointer(vectorlike_header *h, uintptr_t p) {
  uintptr_t offset = p - uintptr_t(h);
  if (offset == 0 || offset == Lisp_Vectorlike) return h;
  if (offset < 8 || offset >= uintptr_t(vectorlike_nbytes(h))) return nullptr;
  // Plain vectors and bool-vectors hold only words; other records may be
  // addressed at any byte of a native field.
  bool words_only = !(h->size & PSEUDOVECTOR_FLAG) || PSEUDOVECTOR_TYPEP(h, PVEC_BOOL_VECTOR);
  return !words_only || offset % 8 == 0 ? h : nullptr;
}

static vectorlike_header *live_vector_holding(const mem_node *m, uintptr_t p) {
  if (m->type == MEM_TYPE_VECTORLIKE)
    return live_vector_pointer(&large_vector_record(static_cast<large_vector *>(m->start))->header, p);
  auto *b = static_cast<vector_block *>(m->start);
  for (ptrdiff_t off = 0; off < VECTOR_BLOCK_BYTES;) {
    auto *h = reinterpret_cast<vectorlike_header *>(b->data + off);
    off += vectorlike_nbytes(h);
    if (p < uintptr_t(b->data + off)) return PSEUDOVECTOR_TYPEP(h, PVEC_FREE) ? nullptr : live_vector_pointer(h, p);
  }
  return nullptr;
}

// A word into the dump counts only when an object starts at it and the
// word's tag, if any, is that object's; a raw pointer to the start counts
// as it does in the heap.
static void mark_maybe_dump_pointer(uintptr_t p, bool symbols_only) {
  uintptr_t start = p & ~uintptr_t(7);
  unsigned tag = unsigned(p & 7);
  int type = pdumper_find_object_type(reinterpret_cast<void *>(start));
  if (type < 0 || (tag != 0 && tag != unsigned(type))) return;
  if (type == Lisp_Symbol)
    mark_object(make_lisp_symbol(reinterpret_cast<lisp_symbol *>(start)));
  else if (!symbols_only)
    mark_object(make_lisp_ptr(reinterpret_cast<void *>(start), unsigned(type)));
}

static void mark_maybe_pointer(uintptr_t p, bool symbols_only) {
  if (pdumper_object_p(reinterpret_cast<void *>(p))) return mark_maybe_dump_pointer(p, symbols_only);
  mem_node *m = mem_find(reinterpret_cast<void *>(p));
  if (m == MEM_NIL) return;
  lisp_object obj;
  switch (m->type) {
    case MEM_TYPE_NON_LISP:
    case MEM_TYPE_SPARE:
      return;
    case MEM_TYPE_SYMBOL: {
      lisp_symbol *s = live_symbol_holding(m, p);
      if (!s) return;
      obj = make_lisp_symbol(s);
      break;
    }
    case MEM_TYPE_CONS:
    case MEM_TYPE_STRING:
    case MEM_TYPE_FLOAT:
    case MEM_TYPE_VECTORLIKE:
    case MEM_TYPE_VECTOR_BLOCK: {
      if (symbols_only) return;
      void *r;
      unsigned tag;
      if (m->type == MEM_TYPE_CONS)
        r = live_cons_holding(m, p), tag = Lisp_Cons;
      else if (m->type == MEM_TYPE_STRING)
        r = live_string_holding(m, p), tag = Lisp_String;
      else if (m->type == MEM_TYPE_FLOAT)
        r = live_float_holding(m, p), tag = Lisp_Float;
      else
        r = live_vector_holding(m, p), tag = Lisp_Vectorlike;
      if (!r) return;
      obj = make_lisp_ptr(r, tag);
      break;
    }
    default:
      rerid_abort(__FILE__, __LINE__, "heap block index node of an unknown type");
  }
  mark_object(obj);
}

// Reads every word of the range, red zones of the address sanitizer included.
__attribute__((no_sanitize("address"))) void mark_memory(const void *start, const void *end) {
  uintptr_t lo = uintptr_t(start), hi = uintptr_t(end);
  if (hi < lo) std::swap(lo, hi);
  for (uintptr_t a = (lo + 7) & ~uintptr_t(7); a + 8 <= hi; a += 8) {
    uintptr_t word = *reinterpret_cast<const uintptr_t *>(a);
    mark_maybe_pointer(word, false);
    // A symbol's Lisp value is its offset from lispsym.
    mark_maybe_pointer(word + uintptr_t(lispsym), true);
  }
}

void mark_c_stack(const void *bottom, const void *top) { mark_memory(bottom, top); }

// Kept out of line so that its frame, below the caller's saved registers,
// bounds the scan.
__attribute__((noinline)) static void flush_stack_call_func(void (*func)(void *), void *arg) {
  void *volatile here = nullptr;
  current_thread->machine_stack_top = const_cast<void **>(&here);
  func(arg);
  asm volatile("" ::: "memory");  // no tail call: this frame must stay
}

void flush_stack_call_func1(void (*func)(void *), void *arg) {
  // The callee-saved registers go onto the stack, where the scan sees them.
  __builtin_unwind_init();
  jmp_buf registers;
  setjmp(registers);
  flush_stack_call_func(func, arg);
  asm volatile("" : : "r"(&registers) : "memory");
}

// Whether the 16 bytes at P can be read, without reading them here.
static int readable_p(const void *p) {
  int fd[2];
  if (pipe(fd) != 0) return -1;
  bool ok = write(fd[1], p, 16) == 16;
  close(fd[0]);
  close(fd[1]);
  return ok;
}

int valid_lisp_object_p(lisp_object obj) {
  if (FIXNUMP(obj)) return 1;
  uintptr_t symoff = XLI(obj);
  if (BARE_SYMBOL_P(obj) && symoff < NUM_BUILTIN_SYMBOLS * sizeof(lisp_symbol))
    return symoff % sizeof(lisp_symbol) == 0;
  uintptr_t p = BARE_SYMBOL_P(obj) ? symoff + uintptr_t(lispsym) : XLI(obj) - XTYPE(obj);
  if (PURE_P(reinterpret_cast<void *>(p))) return 1;
  if (p == uintptr_t(&buffer_defaults) || p == uintptr_t(&buffer_local_symbols)) return 2;
  if (pdumper_object_p(reinterpret_cast<void *>(p)))
    return pdumper_find_object_type(reinterpret_cast<void *>(p)) == int(XTYPE(obj));
  mem_node *m = mem_find(reinterpret_cast<void *>(p));
  if (m == MEM_NIL) {
    if (std::getenv("RUNNING_UNDER_RR")) return -1;
    int readable = readable_p(reinterpret_cast<void *>(p));
    if (readable <= 0) return readable;
    return SUBRP(obj) || CONSP(obj) || STRINGP(obj);  // constant objects outside the heap
  }
  void *r;
  switch (m->type) {
    case MEM_TYPE_CONS: r = CONSP(obj) ? live_cons_holding(m, p) : nullptr; break;
    case MEM_TYPE_STRING: r = STRINGP(obj) ? live_string_holding(m, p) : nullptr; break;
    case MEM_TYPE_SYMBOL: r = BARE_SYMBOL_P(obj) ? live_symbol_holding(m, p) : nullptr; break;
    case MEM_TYPE_FLOAT: r = FLOATP(obj) ? live_float_holding(m, p) : nullptr; break;
    case MEM_TYPE_VECTORLIKE:
    case MEM_TYPE_VECTOR_BLOCK: r = VECTORLIKEP(obj) ? live_vector_holding(m, p) : nullptr; break;
    default: return 0;
  }
  return r == reinterpret_cast<void *>(p);
}

// ===========================================================================
// The collector: the sweep.  Every block kind is walked newest first; dead
// records go back on rebuilt free lists, and a block whose records are all
// free is released once the free records already counted exceed one block's
// worth, so that a burst of garbage does not keep its blocks forever.

namespace {
struct gc_counts {
  intmax_t conses, free_conses, symbols, free_symbols, strings, free_strings, string_bytes;
  intmax_t vectors, vector_slots, free_vector_slots, floats, free_floats, intervals, free_intervals;
  intmax_t buffers, hash_bytes;
};
}  // namespace
static gc_counts gcstat;

intmax_t total_bytes_of_live_objects() {
  const gc_counts &g = gcstat;
  return g.string_bytes + g.hash_bytes + intmax_t(sizeof(lisp_cons)) * g.conses +
         intmax_t(sizeof(lisp_symbol)) * g.symbols + 8 * g.vector_slots + intmax_t(sizeof(lisp_float)) * g.floats +
         intmax_t(sizeof(interval)) * g.intervals + intmax_t(sizeof(lisp_string)) * g.strings;
}

// The release rule for a block with THIS_FREE of its CAPACITY records free,
// after *NFREE free records were counted in newer blocks.
static bool release_block_p(int this_free, int capacity, intmax_t *nfree) {
  if (this_free == capacity && *nfree > capacity) return true;
  *nfree += this_free;
  return false;
}

static ptrdiff_t string_nbytes(const lisp_string *s) { return s->size_byte < 0 ? s->size : s->size_byte; }

// Overwrite string data no string owns any more, so that a pointer kept
// across a collection reads garbage at once (collection stress only): 0xdb
// bytes with a NUL every 32, so that a stale C string soon ends.
static void poison_string_bytes(unsigned char *from, unsigned char *to) {
  if (!gc_stress) return;
  std::memset(from, 0xdb, size_t(to - from));
  for (unsigned char *p = to - 1; p >= from; p -= 32) *p = 0;
}

static void free_sblock(sblock *b, ptrdiff_t size) {
  poison_string_bytes(reinterpret_cast<unsigned char *>(b), reinterpret_cast<unsigned char *>(b) + size);
  xfree(b);
}

// Under collection stress: put a fresh sblock first, its entries starting
// after a dead filler entry whose size changes from one collection to the
// next, so that every entry moves even when the allocator hands back the
// block the last collection freed.  Returns where compaction starts.
static unsigned char *prepend_fresh_sblock() {
  static unsigned rounds;
  auto *fresh = static_cast<sblock *>(std::malloc(SBLOCK_SIZE));  // not counted by injected failures
  if (!fresh) return oldest_sblock->entries;
  ptrdiff_t filler = 16 + 8 * (rounds++ % 64);
  kill_string_data(fresh->entries + offsetof(sdata, data), filler - 16);  // an entry of exactly FILLER bytes
  fresh->next_free = fresh->entries + filler;
  fresh->next = oldest_sblock;
  oldest_sblock = fresh;
  return fresh->next_free;
}

// Move the live entries of the sblocks towards the oldest, in order, and
// free the sblocks left empty.
static void compact_small_strings() {
  if (!oldest_sblock) return;
  unsigned char *to_pos = gc_stress ? prepend_fresh_sblock() : oldest_sblock->entries;
  sblock *to = oldest_sblock;
  for (sblock *b = oldest_sblock; b; b = b->next) {
    for (unsigned char *p = b->entries; p < b->next_free;) {
      lisp_string *s = reinterpret_cast<sdata *>(p)->string;  // null: a dead entry, to be stepped over
      ptrdiff_t size = sdata_size(s ? string_nbytes(s) : reinterpret_cast<sdata_dead *>(p)->nbytes);
      if (s) {
        if (to_pos + size > reinterpret_cast<unsigned char *>(to) + SBLOCK_SIZE) {
          to->next_free = to_pos;  // the rest of TO stays unused
          to = to->next;           // never beyond B: the entries before P took no more room than they had
          to_pos = to->entries;
        }
        if (to_pos != p) {
          std::memmove(to_pos, p, size_t(size));  // may overlap when TO is B
          s->data = reinterpret_cast<sdata *>(to_pos)->data;
        }
        to_pos += size;
      }
      p += size;
    }
  }
  for (sblock *b = to->next; b;) {
    sblock *next = b->next;
    free_sblock(b, SBLOCK_SIZE);
    b = next;
  }
  poison_string_bytes(to_pos, reinterpret_cast<unsigned char *>(to) + SBLOCK_SIZE);
  to->next = nullptr;
  to->next_free = to_pos;
  current_sblock = to;
}

static void sweep_strings() {
  string_free_list = nullptr;
  intmax_t live = 0, nfree = 0, bytes = 0;
  for (string_block **pb = &string_blocks; *pb;) {
    string_block *b = *pb;
    lisp_string *free_before = string_free_list;  // restored if the block goes
    int this_free = 0;
    for (lisp_string &s : b->strings) {
      if (s.data) {  // null data: already on the free list
        if (string_marked_p(&s)) {
          s.size &= ~ARRAY_MARK_FLAG;
          s.intervals = balance_intervals(s.intervals);
          live++;
          bytes += string_nbytes(&s);
          continue;
        }
        if (string_data_in_sblock(&s)) kill_string_data(s.data, string_nbytes(&s));  // compaction steps over it
        s.data = nullptr;
        s.intervals = nullptr;
      }
      set_next_free_string(&s, string_free_list);
      string_free_list = &s;
      this_free++;
    }
    if (release_block_p(this_free, STRING_BLOCK_SIZE, &nfree)) {
      *pb = b->next;
      string_free_list = free_before;  // drop the records just listed: they go with the block
      lisp_free(b);
    } else {
      pb = &b->next;
    }
  }
  for (sblock **pb = &large_sblocks; *pb;) {
    sblock *b = *pb;
    if (reinterpret_cast<sdata *>(b->entries)->string) {  // its one entry is still owned
      pb = &b->next;
    } else {
      *pb = b->next;
      free_sblock(b, b->next_free - reinterpret_cast<unsigned char *>(b));
    }
  }
  compact_small_strings();
  gcstat.strings = live;
  gcstat.free_strings = nfree;
  gcstat.string_bytes = bytes;
}

// Conses and floats: the block's bitmap is read a word (64 records) at a
// time, and a word of all ones means 64 live records at once.  LINK puts a
// dead record on the free list.
template <typename Block, typename Rec, typename Records, typename Link>
static void sweep_bitmap_blocks(Block **head, int newest_index, int capacity, Records records, Rec **free_list,
                                Link link, intmax_t *live_count, intmax_t *free_count) {
  *free_list = nullptr;
  intmax_t live = 0, nfree = 0;
  Block *newest = *head;
  for (Block **pb = head; *pb;) {
    Block *b = *pb;
    int lim = b == newest ? newest_index : capacity;  // the newest block is used only up to its index
    Rec *free_before = *free_list;  // restored if the block goes
    Rec *free = free_before;         // kept in a register across the block
    int this_free = 0;
    for (int i = 0; i < lim; i += 64) {
      uint64_t &word = b->gcmarkbits[i / 64];
      int n = std::min(64, lim - i);
      // The dead records of this word, one bit each, lowest first.
      uint64_t dead = ~word & (n == 64 ? ~uint64_t(0) : (uint64_t(1) << n) - 1);
      live += n - std::popcount(dead);
      this_free += std::popcount(dead);
      for (; dead; dead &= dead - 1) {
        Rec *r = &records(b)[i + std::countr_zero(dead)];
        link(r, free);
        free = r;
      }
      word = 0;  // cleared for the next collection
    }
    *free_list = free;
    if (release_block_p(this_free, capacity, &nfree)) {
      *pb = b->next;
      *free_list = free_before;
      lisp_align_free(b);
    } else {
      pb = &b->next;
    }
  }
  *live_count = live;
  *free_count = nfree;
}

static void sweep_conses() {
  sweep_bitmap_blocks(
      &cons_blocks, cons_block_index, CONS_BLOCK_SIZE, [](cons_block *b) { return b->conses; }, &cons_free_list,
      [](lisp_cons *c, lisp_cons *next) {
        c->car = dead_object();
        c->cdr = XIL(reinterpret_cast<uintptr_t>(next));
      },
      &gcstat.conses, &gcstat.free_conses);
}

static void sweep_floats() {
  sweep_bitmap_blocks(
      &float_blocks, float_block_index, FLOAT_BLOCK_SIZE, [](float_block *b) { return b->floats; }, &float_free_list,
      [](lisp_float *f, lisp_float *next) { std::memcpy(f, &next, sizeof next); }, &gcstat.floats,
      &gcstat.free_floats);
}

static void sweep_intervals() {
  interval_free_list = nullptr;
  intmax_t live = 0, nfree = 0;
  interval_block *newest = interval_blocks;
  for (interval_block **pb = &interval_blocks; *pb;) {
    interval_block *b = *pb;
    int lim = b == newest ? interval_block_index : INTERVAL_BLOCK_SIZE;
    interval *free_before = interval_free_list;
    int this_free = 0;
    for (int i = 0; i < lim; i++) {
      interval *iv = &b->intervals[i];
      if (iv->flags & INTERVAL_GC_MARK) {
        iv->flags &= ~INTERVAL_GC_MARK;
        live++;
      } else {
        set_interval_parent(iv, interval_free_list);
        interval_free_list = iv;
        this_free++;
      }
    }
    if (release_block_p(this_free, INTERVAL_BLOCK_SIZE, &nfree)) {
      *pb = b->next;
      interval_free_list = free_before;
      lisp_free(b);
    } else {
      pb = &b->next;
    }
  }
  gcstat.intervals = live;
  gcstat.free_intervals = nfree;
}

static void sweep_symbols() {
  for (lisp_symbol &s : lispsym) s.flags &= ~SYMF_MARK;  // built-in symbols always live
  symbol_free_list = nullptr;
  intmax_t live = NUM_BUILTIN_SYMBOLS, nfree = 0;
  symbol_block *newest = symbol_blocks;
  for (symbol_block **pb = &symbol_blocks; *pb;) {
    symbol_block *b = *pb;
    int lim = b == newest ? symbol_block_index : SYMBOL_BLOCK_SIZE;
    lisp_symbol *free_before = symbol_free_list;
    int this_free = 0;
    for (int i = 0; i < lim; i++) {
      lisp_symbol *s = &b->symbols[i];
      if (symbol_marked_p(s)) {
        s->flags &= ~SYMF_MARK;
        live++;
        continue;
      }
      if (sym_redirect(s) == SYMBOL_LOCALIZED) {
        xfree(s->val.blv);
        set_sym_redirect(s, SYMBOL_PLAINVAL);
      }
      s->function = dead_object();
      s->next = symbol_free_list;
      symbol_free_list = s;
      this_free++;
    }
    if (release_block_p(this_free, SYMBOL_BLOCK_SIZE, &nfree)) {
      *pb = b->next;
      symbol_free_list = free_before;
      // The pinned-symbol scan starts at this block; older blocks remain.
      if (symbol_block_pinned == b) symbol_block_pinned = b->next;
      lisp_free(b);
    } else {
      pb = &b->next;
    }
  }
  gcstat.symbols = live;
  gcstat.free_symbols = nfree;
}

// Markers reached only through a buffer's chain die: unchain them.
static void sweep_buffer(buffer *b) {
  b->text->intervals = balance_intervals(b->text->intervals);
  for (lisp_marker **pm = &b->text->markers; *pm;) {
    lisp_marker *m = *pm;
    if (vector_marked_p(&m->header)) {
      pm = &m->next;
    } else {
      *pm = m->next;
      m->buf = nullptr;
      m->next = nullptr;
    }
  }
}

static void sweep_buffers() {
  intmax_t count = 0;
  for (lisp_object tail = Vbuffer_alist; CONSP(tail); tail = XCDR(tail)) {
    sweep_buffer(XBUFFER(XCDR(XCAR(tail))));
    count++;
  }
  // The printer's work buffer is live but in no list.
  if (BUFFERP(Vprin1_to_string_buffer)) sweep_buffer(XBUFFER(Vprin1_to_string_buffer));
  gcstat.buffers = count;
}

static void finalizer_unchain(lisp_finalizer *f) {
  if (!f->next) return;
  f->prev->next = f->next;
  f->next->prev = f->prev;
  f->prev = f->next = nullptr;
}

// The native resources of a dead record in a vector block.
static void cleanup_vector(vectorlike_header *h) {
  eassert(!pdumper_object_p(h));  // dumped limbs and arrays were never allocated
  pvec_type type = PSEUDOVECTOR_TYPE(h);
  switch (type) {
    case PVEC_BIGNUM:
      free_bignum_limbs(reinterpret_cast<lisp_bignum *>(h));
      break;
    case PVEC_OVERLAY:
      xfree(reinterpret_cast<lisp_overlay *>(h)->node);
      break;
    case PVEC_FINALIZER:
      finalizer_unchain(reinterpret_cast<lisp_finalizer *>(h));
      break;
    case PVEC_USER_PTR: {
      auto *u = reinterpret_cast<lisp_user_ptr *>(h);
      if (u->finalizer) u->finalizer(u->p);
      break;
    }
    case PVEC_HASH_TABLE:
      free_hash_table_arrays(reinterpret_cast<lisp_hash_table *>(h));
      break;
    case PVEC_OBARRAY: {
      auto *o = reinterpret_cast<lisp_obarray *>(h);
      if (o->buckets) hash_table_free_bytes(o->buckets, obarray_size(o) * ptrdiff_t(sizeof(lisp_object)));
      break;
    }
    default:
      if (pvec_hooks[type].cleanup) pvec_hooks[type].cleanup(h);
      break;
  }
}

static void sweep_vectors() {
  for (lisp_vector *&l : vector_free_lists) l = nullptr;
  last_inserted_vector_free_idx = VECTOR_MAX_FREE_LIST_INDEX;
  intmax_t nvectors = 0, nslots = 0, free_slots = 0;
  for (vector_block **pb = &vector_blocks; *pb;) {
    vector_block *b = *pb;
    bool whole_block_free = false;
    for (ptrdiff_t off = 0; off < VECTOR_BLOCK_BYTES;) {
      auto *h = reinterpret_cast<vectorlike_header *>(b->data + off);
      if (vector_marked_p(h)) {
        clear_vector_mark(h);
        nvectors++;
        nslots += vectorlike_nbytes(h) / 8;
        off += vectorlike_nbytes(h);
        continue;
      }
      ptrdiff_t run = off;  // this dead record and the dead ones after it
      while (off < VECTOR_BLOCK_BYTES && !vector_marked_p(h = reinterpret_cast<vectorlike_header *>(b->data + off))) {
        off += vectorlike_nbytes(h);  // read the size before the cleanup may change the record
        cleanup_vector(h);
      }
      if (run == 0 && off == VECTOR_BLOCK_BYTES) {
        whole_block_free = true;  // nothing to list: the block itself goes
      } else {
        setup_on_free_list(reinterpret_cast<lisp_vector *>(b->data + run), off - run);  // the run as one chunk
        free_slots += (off - run) / 8;
      }
    }
    if (whole_block_free) {
      *pb = b->next;
      lisp_free(b);
    } else {
      pb = &b->next;
    }
  }
  for (large_vector **pl = &large_vectors; *pl;) {
    large_vector *lv = *pl;
    vectorlike_header *h = &large_vector_record(lv)->header;
    if (vector_marked_p(h)) {
      clear_vector_mark(h);
      nvectors++;
      nslots += vectorlike_nbytes(h) / 8;
      pl = &lv->next;
    } else {
      *pl = lv->next;
      lisp_free(lv);
    }
  }
  gcstat.vectors = nvectors;
  gcstat.vector_slots = nslots;
  gcstat.free_vector_slots = free_slots;
  gcstat.hash_bytes = hash_table_allocated_bytes;
}

// ===========================================================================
// The collector: the cycle.

constexpr intmax_t COUNTDOWN_MAX = 0x3fffffffffffffff;
constexpr intmax_t GC_THRESHOLD_MIN = 80000;  // a tenth of the default threshold

intmax_t gc_threshold;
intmax_t number_finalizers_run;
static timespec gc_elapsed_total;

intmax_t consing_threshold(intmax_t threshold, lisp_object percentage, intmax_t since_gc) {
  if (!NILP(Vmemory_full)) return MEMORY_FULL_COUNTDOWN;
  threshold = std::max(threshold, GC_THRESHOLD_MIN);
  if (FLOATP(percentage)) {
    double x = XFLOAT_DATA(percentage) * (double(since_gc) + double(total_bytes_of_live_objects()));
    if (double(threshold) < x) return x < 0x1p62 ? intmax_t(x) : COUNTDOWN_MAX;
  }
  return std::min(threshold, COUNTDOWN_MAX);
}

intmax_t bump_consing_until_gc(intmax_t threshold, lisp_object percentage) {
  intmax_t since_gc = gc_threshold - consing_until_gc;
  intmax_t new_threshold = consing_threshold(threshold, percentage, since_gc / 2);
  intmax_t diff = new_threshold - gc_threshold;  // both within 0 .. COUNTDOWN_MAX
  if (ckd_add(&consing_until_gc, consing_until_gc, diff)) consing_until_gc = diff < 0 ? INTMAX_MIN : INTMAX_MAX;
  gc_threshold = new_threshold;
  return consing_until_gc;
}

// Under stress the heap is checked after every few collections only: a
// collection comes at every safe point, so damage is still found within a
// handful of safe points, and the check no longer costs as much as the rest.
constexpr intmax_t GC_STRESS_CHECK_INTERVAL = 4;

// Under stress, whether every safe point collects now: Lisp may turn that
// off for a while (the test harness does, while test files are expanded).
static bool collecting_at_every_safe_point() {
#ifdef RERID_GC_STRESS
  return garbage_collection_stress;
#else
  return false;
#endif
}

void maybe_garbage_collect() {
  if (collecting_at_every_safe_point() || bump_consing_until_gc(gc_cons_threshold, Vgc_cons_percentage) < 0) garbage_collect();
}

static void allow_garbage_collection(intmax_t saved_countdown) {
  garbage_collection_inhibited--;
  consing_until_gc = saved_countdown - (COUNTDOWN_MAX - consing_until_gc);  // less what was allocated meanwhile
}

ptrdiff_t inhibit_garbage_collection() {
  ptrdiff_t count = specpdl_depth();
  record_unwind_protect_intmax(allow_garbage_collection, consing_until_gc);
  garbage_collection_inhibited++;
  consing_until_gc = COUNTDOWN_MAX;
  return count;
}

static void mark_root(const lisp_object *root, int, void *) { mark_object(*root); }

// Entries of weak tables keep what their weakness asks once the rest is
// marked; what they mark may make further entries live, so repeat until a
// round marks nothing, then drop the entries that died.
static void sweep_weak_hash_tables() {
  bool marked;
  do {
    marked = false;
    for (lisp_hash_table *h = weak_hash_tables; h; h = h->next_weak)
      marked |= sweep_weak_table(h, false, survives_gc_p, mark_object);
  } while (marked);
  while (lisp_hash_table *h = weak_hash_tables) {
    weak_hash_tables = h->next_weak;
    h->next_weak = nullptr;
    sweep_weak_table(h, true, survives_gc_p, mark_object);
  }
}

static void mark_pinned_symbols() {
  for (symbol_block *b = symbol_block_pinned; b; b = b->next) {
    int lim = b == symbol_blocks ? symbol_block_index : SYMBOL_BLOCK_SIZE;
    for (int i = 0; i < lim; i++)
      if (sym_pinned(&b->symbols[i])) mark_object(make_lisp_symbol(&b->symbols[i]));
  }
}

#pragma push_macro("current_buffer")  // the field, not the running thread's buffer
#undef current_buffer
static void mark_one_thread(lisp_thread *t) {
  if (!vector_marked_p(&t->header)) mark_vectorlike(&t->header);
  mark_specpdl(t);
  if (t->machine_stack_bottom && t->machine_stack_top) mark_c_stack(t->machine_stack_bottom, t->machine_stack_top);
  for (handler *h = t->handlers; h; h = h->next) {
    mark_object(h->tag_or_conditions);
    mark_object(h->value);
  }
  if (t->current_buffer) mark_object(make_lisp_buffer(t->current_buffer));
  if (mark_bytecode_function) mark_bytecode_function(t);
}
#pragma pop_macro("current_buffer")

// Mark every thread, called with the registers flushed onto the scanned stack.
static void mark_threads_1(void *) {
  for (lisp_thread *t = all_threads; t; t = t->next) mark_one_thread(t);
}
static void mark_threads() { flush_stack_call_func1(mark_threads_1, nullptr); }

// The stack bottom of the main thread: the top of its stack mapping, so that
// every frame of the program lies inside the scanned range.
static void record_main_stack_bottom() {
  if (main_thread.machine_stack_bottom) return;
  pthread_attr_t attr;
  void *addr;
  size_t size;
  if (pthread_getattr_np(pthread_self(), &attr) == 0) {
    if (pthread_attr_getstack(&attr, &addr, &size) == 0) main_thread.machine_stack_bottom = static_cast<char *>(addr) + size;
    pthread_attr_destroy(&attr);
  }
  if (!main_thread.machine_stack_bottom) fatal("cannot find the bounds of the machine stack");
}

static void run_mark_hooks(int from, int to) {
  for (int i = from; i < to; i++)
    if (gc_mark_hooks[i]) gc_mark_hooks[i]();
}

// Entries (MARKER . ADJUSTMENT) whose marker is otherwise dead are dropped
// from the undo lists of live buffers before the lists are marked.
static void compact_undo_list(buffer *b) {
  if (EQ(BVAR(b, undo_list), Qt)) return;
  lisp_object *prev = &BVAR(b, undo_list);
  for (lisp_object l = *prev; CONSP(l); l = XCDR(l)) {
    lisp_object elt = XCAR(l);
    if (CONSP(elt) && MARKERP(XCAR(elt)) && !vector_marked_p(XVECTORLIKE(XCAR(elt))))
      *prev = XCDR(l);
    else
      prev = &XCONS(l)->cdr;
  }
  mark_object(BVAR(b, undo_list));
}

static void compact_undo_lists() {
  for (lisp_object tail = Vbuffer_alist; CONSP(tail); tail = XCDR(tail)) compact_undo_list(XBUFFER(XCDR(XCAR(tail))));
  // The printer's work buffer is live but in no list.
  if (BUFFERP(Vprin1_to_string_buffer)) compact_undo_list(XBUFFER(Vprin1_to_string_buffer));
}

// Unreachable finalizers with a function wait on the doomed list; they and
// their functions are kept alive for this collection.
static void queue_doomed_finalizers() {
  for (lisp_finalizer *f = finalizers.next; f != &finalizers;) {
    lisp_finalizer *next = f->next;
    if (!vector_marked_p(&f->header) && !NILP(f->function)) {
      finalizer_unchain(f);
      finalizer_insert(&doomed_finalizers, f);
    }
    f = next;
  }
  for (lisp_finalizer *f = doomed_finalizers.next; f != &doomed_finalizers; f = f->next)
    mark_object(make_lisp_ptr(f, Lisp_Vectorlike));
}

static lisp_object call_finalizer_function(lisp_object function) { return Ffuncall(1, &function); }

static lisp_object finalizer_failed(lisp_object error) {
  if (add_to_log_function) add_to_log_function("finalizer failed: %S", error, Qnil);
  return Qnil;
}

static void run_doomed_finalizers() {
  while (doomed_finalizers.next != &doomed_finalizers) {
    lisp_finalizer *f = doomed_finalizers.next;
    finalizer_unchain(f);
    lisp_object function = f->function;
    if (NILP(function)) continue;
    f->function = Qnil;
    number_finalizers_run++;
    ptrdiff_t count = specpdl_depth();
    specbind(Qinhibit_quit, Qt);
    internal_condition_case_1(call_finalizer_function, function, Qt, finalizer_failed);
    unbind_to(count, Qnil);
  }
}

// post-gc-hook's functions in turn; one that signals is taken off the hook.
static lisp_object call_hook_function(lisp_object function) {
  Ffuncall(1, &function);
  return Qnil;
}
static lisp_object hook_function_failed(lisp_object) { return Qunbound; }

static void run_post_gc_hook() {
  lisp_object hook = Vpost_gc_hook;
  bool single = !CONSP(hook) || EQ(XCAR(hook), Qlambda);
  for (lisp_object tail = single ? list1(hook) : hook; CONSP(tail); tail = XCDR(tail)) {
    lisp_object function = XCAR(tail);
    if (EQ(function, Qt)) continue;
    if (!BASE_EQ(internal_condition_case_1(call_hook_function, function, Qt, hook_function_failed), Qunbound)) continue;
    Vpost_gc_hook = single ? Qnil : Fdelq(function, Vpost_gc_hook);
  }
}

static timespec timespec_now() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t;
}

void garbage_collect() {
  ptrdiff_t count = specpdl_depth();
  if (garbage_collection_inhibited) return;
  // Trimming undo lists may run Lisp, so it comes before anything is marked.
  for (lisp_object tail = Vbuffer_alist; CONSP(tail); tail = XCDR(tail)) compact_buffer(XBUFFER(XCDR(XCAR(tail))));
  record_in_backtrace(QAutomatic_GC, nullptr, 0);
  timespec start = timespec_now();
  consing_until_gc = COUNTDOWN_MAX;  // nothing done meanwhile starts another collection
  // The echo-area message is saved only when the collection shows its own:
  // nothing else between here and the unbind can change it, and a collection
  // that allocates nothing leaves every free cell where it was.  Out of
  // memory, the message stack may not grow: nothing is shown then.
  bool show_messages = garbage_collection_messages && NILP(Vmemory_full), message_saved = false;
  if (show_messages) {
    message_saved = push_message();
    record_unwind_protect_void(pop_message_unwind);
    message1_nolog("Garbage collecting...");
  }
  shrink_regexp_cache();
  gc_in_progress = true;

  visit_static_gc_roots(mark_root, nullptr);
  for (pinned_object *o = pinned_objects; o; o = o->next) mark_object(o->object);
  mark_pinned_symbols();
  run_mark_hooks(GC_MARK_READER, GC_MARK_CHARSETS);
  mark_threads();
  run_mark_hooks(GC_MARK_CHARSETS, GC_MARK_FONT_CACHES);
  mark_fns(mark_object);
  run_mark_hooks(GC_MARK_FONT_CACHES, GC_MARK_HOOK_SLOTS);
  compact_undo_lists();
  queue_doomed_finalizers();
  sweep_weak_hash_tables();

  sweep_strings();
  sweep_conses();
  sweep_floats();
  sweep_intervals();
  sweep_symbols();
  sweep_buffers();
  sweep_vectors();
  // The marks just made become the previous ones the stack scan consults.
  pdumper_clear_marks();
  clear_vector_mark(&main_thread.header);

  gc_in_progress = false;
  refill_memory_reserve();
  gc_threshold = consing_until_gc = consing_threshold(gc_cons_threshold, Vgc_cons_percentage, 0);
  if (show_messages) restore_message_or_show(message_saved, "Garbage collecting...done");
  if (gc_stress) {
    if (gcs_done % GC_STRESS_CHECK_INTERVAL == 0)
      if (const char *fault = check_heap(nullptr)) rerid_abort(__FILE__, __LINE__, fault);
    if (collecting_at_every_safe_point()) consing_until_gc = -1;  // the next safe point collects again
  }
  unbind_to(count, Qnil);

  run_doomed_finalizers();

  if (FLOATP(Vgc_elapsed)) {
    timespec now = timespec_now();
    gc_elapsed_total.tv_sec += now.tv_sec - start.tv_sec;
    gc_elapsed_total.tv_nsec += now.tv_nsec - start.tv_nsec;
    if (gc_elapsed_total.tv_nsec < 0) {
      gc_elapsed_total.tv_nsec += 1000000000;
      gc_elapsed_total.tv_sec--;
    } else if (gc_elapsed_total.tv_nsec >= 1000000000) {
      gc_elapsed_total.tv_nsec -= 1000000000;
      gc_elapsed_total.tv_sec++;
    }
    Vgc_elapsed = make_float(double(gc_elapsed_total.tv_sec) + double(gc_elapsed_total.tv_nsec) / 1e9);
  }
  gcs_done++;
  collections_completed++;

  if (!NILP(Vpost_gc_hook)) {
    ptrdiff_t hook_count = inhibit_garbage_collection();
    run_post_gc_hook();
    unbind_to(hook_count, Qnil);
  }
}

DEFUN("garbage-collect", Fgarbage_collect, Sgarbage_collect, 0, 0, "",
      "Free the storage of the Lisp objects nothing can reach any more.\n"
      "The value lists (NAME SIZE USED FREE) for conses, symbols, strings,\n"
      "string-bytes, vectors, vector-slots, floats, intervals and buffers, SIZE\n"
      "being the bytes of one unit; string-bytes, vectors and buffers have no\n"
      "FREE.  The value is nil when collection is inhibited.")
() {
  if (garbage_collection_inhibited) return Qnil;
  ptrdiff_t count = specpdl_depth();
  specbind(Qsymbols_with_pos_enabled, Qnil);
  garbage_collect();
  unbind_to(count, Qnil);
  const gc_counts &g = gcstat;
  auto entry = [](lisp_object name, int size, intmax_t used) { return list3(name, make_fixnum(size), make_int(used)); };
  auto entry_free = [](lisp_object name, int size, intmax_t used, intmax_t nfree) {
    return list4(name, make_fixnum(size), make_int(used), make_int(nfree));
  };
  lisp_object counts[] = {
      entry_free(Qconses, sizeof(lisp_cons), g.conses, g.free_conses),
      entry_free(Qsymbols, sizeof(lisp_symbol), g.symbols, g.free_symbols),
      entry_free(Qstrings, sizeof(lisp_string), g.strings, g.free_strings),
      entry(Qstring_bytes, 1, g.string_bytes),
      entry(Qvectors, 16, g.vectors),
      entry_free(Qvector_slots, 8, g.vector_slots, g.free_vector_slots),
      entry_free(Qfloats, sizeof(lisp_float), g.floats, g.free_floats),
      entry_free(Qintervals, sizeof(interval), g.intervals, g.free_intervals),
      entry(Qbuffers, sizeof(buffer), g.buffers),
  };
  return Flist(std::size(counts), counts);
}

DEFUN("garbage-collect-maybe", Fgarbage_collect_maybe, Sgarbage_collect_maybe, 1, 1, 0,
      "Collect garbage if enough was allocated since the last collection.\n"
      "FACTOR, a positive number N, makes 1/N of the usual trigger amount enough,\n"
      "so a larger N collects sooner.  Return non-nil if a collection ran.")
(lisp_object factor) {
  CHECK_FIXNAT(factor);
  intmax_t fact = XFIXNUM(factor);
  intmax_t since_gc = gc_threshold - consing_until_gc;
  if (fact >= 1 && since_gc > gc_threshold / fact) {
    garbage_collect();
    return Qt;
  }
  return Qnil;
}

DEFUN("memory-use-counts", Fmemory_use_counts, Smemory_use_counts, 0, 0, 0,
      "Return the allocation counters as a list\n"
      "(CONSES FLOATS VECTOR-CELLS SYMBOLS STRING-CHARS INTERVALS STRINGS).\n"
      "They only grow, wrapping to zero past the largest fixnum; garbage\n"
      "collection leaves them alone.")
() {
  lisp_object counts[] = {make_int(cons_cells_consed), make_int(floats_consed),       make_int(vector_cells_consed),
                          make_int(symbols_consed),    make_int(string_chars_consed), make_int(intervals_consed),
                          make_int(strings_consed)};
  return Flist(std::size(counts), counts);
}

// Watchers of the two settings, so that a new value takes effect at once.
static lisp_object watch_gc_cons_threshold(lisp_object, lisp_object newval, lisp_object, lisp_object) {
  intmax_t threshold;
  bool fits = FIXNUMP(newval) ? (threshold = XFIXNUM(newval), true)
                              : BIGNUMP(newval) && mpz_to_intmax(bignum_val(newval), &threshold);
  if (fits) bump_consing_until_gc(threshold, Vgc_cons_percentage);
  return Qnil;
}
static lisp_object watch_gc_cons_percentage(lisp_object, lisp_object newval, lisp_object, lisp_object) {
  bump_consing_until_gc(gc_cons_threshold, newval);
  return Qnil;
}
alignas(8) static lisp_subr Swatch_gc_cons_threshold = {
    {PSEUDOVECTOR_FLAG | (intptr_t(PVEC_SUBR) << PSEUDOVECTOR_AREA_BITS)}, {.a4 = watch_gc_cons_threshold}, 4, 4,
    "watch_gc_cons_threshold", nullptr, {0}, 0};
alignas(8) static lisp_subr Swatch_gc_cons_percentage = {
    {PSEUDOVECTOR_FLAG | (intptr_t(PVEC_SUBR) << PSEUDOVECTOR_AREA_BITS)}, {.a4 = watch_gc_cons_percentage}, 4, 4,
    "watch_gc_cons_percentage", nullptr, {0}, 0};

// ===========================================================================
// The heap checker.  It only reads, and uses standard containers freely: it
// never signals or allocates Lisp data.

namespace {

struct heap_checker {
  heap_census c{};
  std::unordered_set<const void *> registered;  // blocks that must be in the index

  // Walk a free list of at most LIMIT records with NEXT, calling OK on each;
  // null or a fault.
  template <typename T, typename Next, typename Ok>
  const char *walk_free_list(T *head, ptrdiff_t limit, Next next, Ok ok, ptrdiff_t *count, const char *cycle) {
    std::unordered_set<const void *> seen;
    for (T *p = head; p; p = next(p)) {
      if (!seen.insert(p).second || ptrdiff_t(seen.size()) > limit) return cycle;
      if (const char *why = ok(p)) return why;
    }
    *count = ptrdiff_t(seen.size());
    return nullptr;
  }

  template <typename Block>
  static bool bitmap_clear(const Block *b) {
    for (uint64_t w : b->gcmarkbits)
      if (w) return false;
    return true;
  }

  const char *check_aligned() {
    struct group_info {
      int in_use = 0, free = 0;
    };
    std::unordered_map<ablock *, group_info> groups;
    auto note_in_use = [&](void *block) -> const char * {
      if (uintptr_t(block) % BLOCK_ALIGN) return "aligned block not 32 KiB aligned";
      groups[ablock_group(static_cast<ablock *>(block))].in_use++;
      return nullptr;
    };
    for (cons_block *b = cons_blocks; b; b = b->next)
      if (const char *why = note_in_use(b)) return why;
    for (float_block *b = float_blocks; b; b = b->next)
      if (const char *why = note_in_use(b)) return why;
    std::unordered_set<ablock *> seen;
    for (ablock *b = free_ablock; b; b = b->next_free) {
      if (!seen.insert(b).second) return "free aligned block list has a cycle";
      groups[ablock_group(b)].free++;
      c.free_aligned_blocks++;
    }
    if (fresh_ablocks) {
      if (!fresh_group || fresh_ablock != fresh_group + (ablock_group_blocks(fresh_group) - fresh_ablocks))
        return "the newest aligned group's next block is out of place";
      groups[fresh_group].free += fresh_ablocks;
      c.free_aligned_blocks += fresh_ablocks;
    }
    for (auto &[first, g] : groups) {
      if (first->link >= ABLOCK_COUNT_LIMIT) return "aligned group's first block holds no count";
      if (first->link != uintptr_t(2 * g.in_use) + ablock_group_aligned(first))
        return "aligned group's busy count disagrees with its blocks in use";
      if (g.in_use + g.free != ablock_group_blocks(first)) return "aligned group has blocks neither in use nor free";
      if (g.in_use == 0) return "aligned group with no block in use was kept";
      int handed_out = ablock_group_blocks(first) - (first == fresh_group ? fresh_ablocks : 0);
      for (int i = 1; i < handed_out; i++)
        if (first[i].link != reinterpret_cast<uintptr_t>(first)) return "aligned block does not link to its group";
    }
    c.aligned_groups = ptrdiff_t(groups.size());
    return nullptr;
  }

  const char *check_conses() {
    ptrdiff_t dead = 0, capacity = 0;
    std::unordered_set<const void *> blocks;
    for (cons_block *b = cons_blocks; b; b = b->next) {
      c.cons_blocks++;
      registered.insert(b);
      if (!bitmap_clear(b)) return "cons block has mark bits set outside a collection";
      int used = b == cons_blocks ? cons_block_index : CONS_BLOCK_SIZE;
      capacity += CONS_BLOCK_SIZE;
      for (int i = 0; i < used; i++) dead += b->conses[i].car == dead_object();
      blocks.insert(b);
    }
    auto ok = [&](lisp_cons *p) -> const char * {
      auto *b = reinterpret_cast<cons_block *>(uintptr_t(p) & ~(BLOCK_ALIGN - 1));
      if (!blocks.count(b)) return "free cons outside every cons block";
      ptrdiff_t i = p - b->conses;
      if (i < 0 || i >= (b == cons_blocks ? cons_block_index : CONS_BLOCK_SIZE) || &b->conses[i] != p)
        return "free cons not at a used cell";
      return p->car == dead_object() ? nullptr : "free cons without the dead-object car";
    };
    if (const char *why = walk_free_list(cons_free_list, capacity, next_free_cons, ok, &c.cons_free,
                                         "cons free list has a cycle"))
      return why;
    return dead == c.cons_free ? nullptr : "dead cons cells that are not on the free list";
  }

  const char *check_floats() {
    ptrdiff_t capacity = 0;
    std::unordered_set<const void *> blocks;
    for (float_block *b = float_blocks; b; b = b->next) {
      c.float_blocks++;
      registered.insert(b);
      if (!bitmap_clear(b)) return "float block has mark bits set outside a collection";
      capacity += FLOAT_BLOCK_SIZE;
      blocks.insert(b);
    }
    auto ok = [&](lisp_float *p) -> const char * {
      auto *b = reinterpret_cast<float_block *>(uintptr_t(p) & ~(BLOCK_ALIGN - 1));
      if (!blocks.count(b)) return "free float outside every float block";
      ptrdiff_t i = p - b->floats;
      if (i < 0 || i >= (b == float_blocks ? float_block_index : FLOAT_BLOCK_SIZE)) return "free float not at a used record";
      return nullptr;
    };
    auto next = [](lisp_float *f) { return static_cast<lisp_float *>(first_word_link(f)); };
    return walk_free_list(float_free_list, capacity, next, ok, &c.float_free, "float free list has a cycle");
  }

  // True when P is a record in use or free (not past the newest block's
  // index) of one of the blocks on CHAIN.
  template <typename Block, typename Rec>
  static bool in_blocks(Block *chain, Rec *p, Rec *(*records)(Block *), int per_block, int newest_used) {
    for (Block *b = chain; b; b = b->next) {
      ptrdiff_t i = p - records(b);
      if (i >= 0 && i < per_block) return i < (b == chain ? newest_used : per_block);
    }
    return false;
  }

  const char *check_symbols() {
    ptrdiff_t dead = 0, capacity = 0;
    for (symbol_block *b = symbol_blocks; b; b = b->next) {
      c.symbol_blocks++;
      registered.insert(b);
      capacity += SYMBOL_BLOCK_SIZE;
      int used = b == symbol_blocks ? symbol_block_index : SYMBOL_BLOCK_SIZE;
      for (int i = 0; i < used; i++) {
        if (b->symbols[i].flags & SYMF_MARK) return "symbol marked outside a collection";
        dead += b->symbols[i].function == dead_object();
      }
    }
    auto records = +[](symbol_block *b) { return b->symbols; };
    auto ok = [&](lisp_symbol *p) -> const char * {
      if (!in_blocks(symbol_blocks, p, records, SYMBOL_BLOCK_SIZE, symbol_block_index)) return "free symbol outside the used records";
      return p->function == dead_object() ? nullptr : "free symbol without the dead-object function";
    };
    auto next = [](lisp_symbol *s) { return s->next; };
    if (const char *why = walk_free_list(symbol_free_list, capacity, next, ok, &c.symbol_free, "symbol free list has a cycle"))
      return why;
    return dead == c.symbol_free ? nullptr : "dead symbols that are not on the free list";
  }

  const char *check_intervals() {
    ptrdiff_t capacity = 0;
    for (interval_block *b = interval_blocks; b; b = b->next) {
      c.interval_blocks++;
      capacity += INTERVAL_BLOCK_SIZE;
    }
    auto records = +[](interval_block *b) { return b->intervals; };
    auto ok = [&](interval *p) -> const char * {
      return in_blocks(interval_blocks, p, records, INTERVAL_BLOCK_SIZE, interval_block_index)
                 ? nullptr
                 : "free interval outside the used records";
    };
    auto next = [](interval *i) { return i->up.node; };
    return walk_free_list(interval_free_list, capacity, next, ok, &c.interval_free, "interval free list has a cycle");
  }

  // The counts, the NUL and the back-pointer of a string record holding data.
  static const char *check_live_entry(const lisp_string *s) {
    if (s->size & ARRAY_MARK_FLAG) return "string marked outside a collection";
    if (s->size < 0 || (s->size_byte >= 0 ? s->size > s->size_byte : s->size_byte < STRING_UNIBYTE_PINNED))
      return "string with impossible counts";
    ptrdiff_t nbytes = s->size_byte >= 0 ? s->size_byte : s->size;
    if (s->data[nbytes] != 0) return "string data without its terminating NUL";
    if (string_data_in_sblock(s) && sdata_of(s->data)->string != s) return "string data whose back-pointer is not its string";
    return nullptr;
  }

  const char *check_string_records() {
    ptrdiff_t capacity = 0, without_data = 0;
    for (string_block *b = string_blocks; b; b = b->next) {
      c.string_blocks++;
      registered.insert(b);
      capacity += STRING_BLOCK_SIZE;
      for (lisp_string &s : b->strings) {
        if (!s.data) {
          without_data++;
          continue;
        }
        if (const char *why = check_live_entry(&s)) return why;
      }
    }
    auto records = +[](string_block *b) { return b->strings; };
    auto ok = [&](lisp_string *p) -> const char * {
      if (!in_blocks(string_blocks, p, records, STRING_BLOCK_SIZE, STRING_BLOCK_SIZE)) return "free string record outside every block";
      return p->data ? "free string record with data" : nullptr;
    };
    if (const char *why = walk_free_list(string_free_list, capacity, next_free_string, ok, &c.string_free,
                                         "string free list has a cycle"))
      return why;
    // Records whose data allocation failed hold no data and are not on the
    // list; the sweep reclaims them.
    return c.string_free <= without_data ? nullptr : "string free list longer than the records without data";
  }

  // Walk the entries of B; each is live (its string points back at it) or dead.
  static const char *check_sblock_entries(const sblock *b, ptrdiff_t limit, ptrdiff_t *used, ptrdiff_t *dead) {
    const unsigned char *p = b->entries, *end = b->next_free;
    if (end < p || end - p > limit) return "sblock's first free byte outside the block";
    while (p < end) {
      auto *d = reinterpret_cast<const sdata_dead *>(p);
      ptrdiff_t nbytes;
      if (d->string) {
        const lisp_string *s = d->string;
        if (s->data != reinterpret_cast<const sdata *>(p)->data) return "string entry whose string points elsewhere";
        nbytes = s->size_byte >= 0 ? s->size_byte : s->size;
      } else {
        nbytes = d->nbytes;
        ++*dead;
      }
      if (nbytes < 0) return "string entry with a negative byte count";
      p += sdata_size(nbytes);
    }
    if (p != end) return "string entries overrun the first free byte";
    *used = end - b->entries;
    return nullptr;
  }

  const char *check_sblocks() {
    const sblock *last = nullptr;
    for (const sblock *b = oldest_sblock; b; b = b->next) {
      ptrdiff_t used;
      if (const char *why = check_sblock_entries(b, SBLOCK_SIZE - ptrdiff_t(offsetof(sblock, entries)), &used,
                                                 &c.dead_sblock_entries))
        return why;
      c.sblocks++;
      c.sblock_bytes += used;
      last = b;
    }
    if (last != current_sblock) return "the current sblock is not the last of the chain";
    for (const sblock *b = large_sblocks; b; b = b->next) {
      ptrdiff_t used, dead = 0;
      if (const char *why = check_sblock_entries(b, PTRDIFF_MAX, &used, &dead)) return why;
      if (b->entries == b->next_free) return "large sblock without an entry";
      c.large_sblocks++;
    }
    return nullptr;
  }

  const char *check_vectors() {
    std::unordered_set<const void *> chunks_in_blocks;
    for (vector_block *b = vector_blocks; b; b = b->next) {
      c.vector_blocks++;
      registered.insert(b);
      ptrdiff_t off = 0;
      while (off < VECTOR_BLOCK_BYTES) {
        auto *h = reinterpret_cast<vectorlike_header *>(b->data + off);
        if (h->size & ARRAY_MARK_FLAG) return "vectorlike record marked outside a collection";
        ptrdiff_t n = vectorlike_nbytes(h);
        bool free_chunk = PSEUDOVECTOR_TYPEP(h, PVEC_FREE);
        if (n < 8 || n % 8 || n > VECTOR_BLOCK_BYTES - off || (free_chunk && n < VBLOCK_BYTES_MIN))
          return "vector block record with an impossible size";
        if (free_chunk) chunks_in_blocks.insert(h);
        off += n;
      }
    }
    ptrdiff_t on_lists = 0;
    for (int i = 0; i < VECTOR_MAX_FREE_LIST_INDEX; i++) {
      std::unordered_set<const void *> seen;
      for (lisp_vector *v = vector_free_lists[i]; v; v = next_free_chunk(v)) {
        if (!seen.insert(v).second) return "vector free list has a cycle";
        if (!chunks_in_blocks.count(v)) return "vector free list holds something that is no free chunk of a block";
        if (vector_free_index(vectorlike_nbytes(&v->header)) != i) return "free chunk on the wrong list";
      }
      c.vector_free_chunks[i] = ptrdiff_t(seen.size());
      on_lists += ptrdiff_t(seen.size());
    }
    if (on_lists != ptrdiff_t(chunks_in_blocks.size())) return "free chunks in vector blocks that are on no list";
    if (last_inserted_vector_free_idx < 0 || last_inserted_vector_free_idx > VECTOR_MAX_FREE_LIST_INDEX)
      return "last inserted free list out of range";
    for (large_vector *lv = large_vectors; lv; lv = lv->next) {
      c.large_vectors++;
      registered.insert(lv);
      const vectorlike_header *h = &large_vector_record(lv)->header;
      if (h->size & ARRAY_MARK_FLAG) return "large vector marked outside a collection";
      if (vectorlike_nbytes(h) <= VBLOCK_BYTES_MAX) return "large vector small enough for a vector block";
    }
    return nullptr;
  }

  // Red-black properties below X; the black height, or -1 after a fault.
  int check_subtree(const mem_node *x, const void *lo, const void *hi, const char **why) {
    if (x == MEM_NIL) return 1;
    c.mem_nodes++;
    if ((lo && x->start < lo) || (hi && x->start >= hi)) *why = "block index out of search order";
    if (x->end <= x->start) *why = "block index node covers nothing";
    if (x->color == MEM_RED && (x->left->color == MEM_RED || x->right->color == MEM_RED))
      *why = "red block index node with a red child";
    if ((x->left != MEM_NIL && x->left->parent != x) || (x->right != MEM_NIL && x->right->parent != x))
      *why = "block index child without its parent link";
    if (x->type == MEM_TYPE_NON_LISP || x->type > MEM_TYPE_SPARE) *why = "block index node of a bad type";
    int l = check_subtree(x->left, lo, x->start, why), r = check_subtree(x->right, x->start, hi, why);
    if (l != r) *why = "block index paths of different black heights";
    return *why ? -1 : l + (x->color == MEM_BLACK);
  }

  const char *check_index() {
    const char *why = nullptr;
    if (mem_root != MEM_NIL && (mem_root->color != MEM_BLACK || mem_root->parent)) return "block index root is not a black root";
    if (mem_z.color != MEM_BLACK || mem_z.left != MEM_NIL || mem_z.right != MEM_NIL) return "block index sentinel damaged";
    check_subtree(mem_root, nullptr, nullptr, &why);
    if (why) return why;
    for (const void *block : registered) {
      mem_node *m = mem_find(block);
      if (m == MEM_NIL || m->start != block) return "block missing from the block index";
    }
    return c.mem_nodes == ptrdiff_t(registered.size()) ? nullptr : "block index holds blocks the allocator does not own";
  }

  const char *check_pure() {
    if (pure_bytes_used_lisp < 0 || pure_bytes_used_non_lisp < 0 || pure_bytes_used_lisp + pure_bytes_used_non_lisp > pure_size)
      return "pure storage counts exceed its area";
    return nullptr;
  }

  const char *run() {
    for (auto step : {&heap_checker::check_aligned, &heap_checker::check_conses, &heap_checker::check_floats,
                      &heap_checker::check_symbols, &heap_checker::check_intervals,
                      &heap_checker::check_string_records, &heap_checker::check_sblocks,
                      &heap_checker::check_vectors, &heap_checker::check_index, &heap_checker::check_pure})
      if (const char *why = (this->*step)()) return why;
    return nullptr;
  }
};

}  // namespace

const char *check_heap(heap_census *census) {
  heap_checker checker;
  const char *why = checker.run();
  if (census) *census = checker.c;
  return why;
}

// ===========================================================================
// Start-up.

void init_alloc_once_for_pdumper() {
  purebeg = pure;
  pure_size = PURESIZE;
  mem_init();
  // A list head the dump restored keeps its links.
  for (lisp_finalizer *head : {&finalizers, &doomed_finalizers})
    if (!head->next) init_finalizer_list(head);
}

void init_alloc_once() {
  pdumper_do_now_and_after_load(init_alloc_once_for_pdumper);
  gc_cons_threshold = 800000;
  gc_threshold = consing_until_gc = gc_cons_threshold;
  if (gc_stress) consing_until_gc = -1;  // from the first safe point on
  Vpurify_flag = Qt;
  empty_unibyte_string = make_pure_string("", 0, 0, false);
  empty_multibyte_string = make_pure_string("", 0, 0, true);
  auto *z = static_cast<lisp_vector *>(pure_alloc(sizeof(lisp_vector), Lisp_Vectorlike));
  z->header.size = 0;
  zero_vector = make_lisp_ptr(z, Lisp_Vectorlike);
  staticpro(&empty_unibyte_string);
  staticpro(&empty_multibyte_string);
  staticpro(&zero_vector);
}

void init_alloc() {
  record_main_stack_bottom();
  refill_memory_reserve();
  // A process started from a dump has the threshold but not the countdown.
  if (!gc_threshold) {
    gc_threshold = consing_until_gc = gc_cons_threshold;
    if (gc_stress) consing_until_gc = -1;
  }
  Vgc_elapsed = make_float(0.0);
  gc_elapsed_total = {0, 0};
  gcs_done = 0;
#ifdef RERID_GC_STRESS
  // Only the process started from outside runs under the stress: the
  // programs it starts (the tests' editors in batch, above all) would each
  // repeat at great cost the stressed start it already made.  So it passes
  // RERID_GC_STRESS=0 down, before its environment is read into Lisp.
  const char *stress = getenv("RERID_GC_STRESS");
  garbage_collection_stress = !stress || strcmp(stress, "0") != 0;
  setenv("RERID_GC_STRESS", "0", 1);
#endif
}

static const char memory_exhausted_message[] =
    "Memory exhausted--use M-x save-some-buffers then exit and restart Rerid";

void syms_of_alloc() {
  DEFSYM(Qfunctionp, "functionp");
  DEFSYM(Qbyte_code_function_p, "byte-code-function-p");
  DEFSYM(Qautoload, "autoload");
  DEFSYM(Qdisplay_warning, "display-warning");
  DEFSYM(Qalloc, "alloc");
  DEFSYM(QCemergency, ":emergency");

  DEFSYM(Qconses, "conses");
  DEFSYM(Qsymbols, "symbols");
  DEFSYM(Qstrings, "strings");
  DEFSYM(Qstring_bytes, "string-bytes");
  DEFSYM(Qvectors, "vectors");
  DEFSYM(Qvector_slots, "vector-slots");
  DEFSYM(Qfloats, "floats");
  DEFSYM(Qintervals, "intervals");
  DEFSYM(Qbuffers, "buffers");
  DEFSYM(QAutomatic_GC, "Automatic GC");
  DEFSYM(Qgc_cons_threshold, "gc-cons-threshold");
  DEFSYM(Qgc_cons_percentage, "gc-cons-percentage");
  DEFSYM(Qinhibit_quit, "inhibit-quit");
  DEFSYM(Qsymbols_with_pos_enabled, "symbols-with-pos-enabled");
  DEFSYM(Qlambda, "lambda");

  DEFVAR_INT("gc-cons-threshold", gc_cons_threshold,
             "Bytes of allocation, of any kind, after which a garbage collection may run.\n"
             "Values below 80000 count as 80000.");
  DEFVAR_LISP("gc-cons-percentage", Vgc_cons_percentage,
              "Share of the heap whose allocation lets a garbage collection run.\n"
              "It is not used while that share is less than `gc-cons-threshold'.");
  Vgc_cons_percentage = make_float(0.1);
#ifdef RERID_GC_STRESS
  DEFVAR_BOOL("garbage-collection-stress", garbage_collection_stress,
              "Non-nil means collect garbage at every safe point.\n"
              "Only the collection-stress build has this variable; there it starts as t,\n"
              "or as nil in a process whose environment variable RERID_GC_STRESS is 0:\n"
              "every process started from one of this build sets it so.");
  garbage_collection_stress = true;
#endif
  DEFVAR_BOOL("garbage-collection-messages", garbage_collection_messages,
              "Non-nil means show a message when a garbage collection starts and ends.");
  garbage_collection_messages = false;
  DEFVAR_LISP("post-gc-hook", Vpost_gc_hook, "Functions called after each garbage collection.");
  Vpost_gc_hook = Qnil;
  DEFVAR_LISP("gc-elapsed", Vgc_elapsed, "Total seconds spent in garbage collection, as a float.");
  DEFVAR_INT("gcs-done", gcs_done, "How many garbage collections have run.");
  DEFVAR_INT("pure-bytes-used", pure_bytes_used, "Bytes of shared (pure) Lisp data allocated until now.");
  DEFVAR_INT("cons-cells-consed", cons_cells_consed, "How many cons cells have been allocated.");
  DEFVAR_INT("floats-consed", floats_consed, "How many floats have been allocated.");
  DEFVAR_INT("vector-cells-consed", vector_cells_consed, "How many vector slots have been allocated.");
  DEFVAR_INT("symbols-consed", symbols_consed, "How many symbols have been allocated.");
  symbols_consed += NUM_BUILTIN_SYMBOLS;
  DEFVAR_INT("string-chars-consed", string_chars_consed, "How many string characters have been allocated.");
  DEFVAR_INT("intervals-consed", intervals_consed, "How many text-property intervals have been allocated.");
  DEFVAR_INT("strings-consed", strings_consed, "How many strings have been allocated.");

  DEFVAR_LISP("purify-flag", Vpurify_flag,
              "Non-nil while Lisp code is loaded for dumping, so that the objects it\n"
              "makes go to shared (pure) storage.  A hash table value is used to share\n"
              "equal objects there.");
  DEFVAR_LISP("memory-signal-data", Vmemory_signal_data,
              "The ready-made error data signalled when memory runs out.");
  Vmemory_signal_data =
      pure_listn(2, Qerror, make_pure_c_string(memory_exhausted_message, std::strlen(memory_exhausted_message)));
  DEFVAR_LISP("memory-full", Vmemory_full, "Non-nil when Lisp memory is nearly used up.");
  Vmemory_full = Qnil;


  Fadd_variable_watcher(Qgc_cons_threshold, make_lisp_ptr(&Swatch_gc_cons_threshold, Lisp_Vectorlike));
  Fadd_variable_watcher(Qgc_cons_percentage, make_lisp_ptr(&Swatch_gc_cons_percentage, Lisp_Vectorlike));
}
