// The stable sort behind `sort': timsort (natural runs, binary insertion,
// galloping merges) with the powersort merge policy, over Lisp values with an
// optional array of keys.  Owns the merge state and its temporary memory.

#include <cstring>

#include "alloc.h"
#include "data.h"
#include "eval.h"
#include "fns.h"

namespace {

constexpr int MAX_MERGE_PENDING = 64;  // powersort never stacks more than log2(length) runs
constexpr ptrdiff_t MIN_GALLOP = 7;
constexpr ptrdiff_t MERGESTATE_TEMP_SIZE = 256;
constexpr ptrdiff_t INLINE_KEYS_MAX = 127;  // keys fit the inline temporary beside a merge area

// Keys being sorted and, with a key function, the elements that move with them.
struct sortslice {
  lisp_object *keys;
  lisp_object *values;  // null without a key function
};

struct s_slice {
  sortslice base;
  ptrdiff_t len;
  int power;
};

struct merge_state;
using order_pred = bool (*)(merge_state *, lisp_object, lisp_object);

struct merge_state {
  order_pred pred;
  lisp_object predicate;
  lisp_object *basekeys;
  ptrdiff_t listlen;
  int n;  // pending runs
  s_slice pending[MAX_MERGE_PENDING];
  ptrdiff_t min_gallop;
  sortslice a;  // the merge temporary: inline, or a heap block
  ptrdiff_t alloced;
  lisp_object temparray[MERGESTATE_TEMP_SIZE];
  // While a merge runs: the elements of *SRC waiting in the temporary (*SIZE
  // of them) and where their gap in the sequence is (starting at *DST for
  // order -1, ending there for order 1); order 0 when no merge runs.
  struct {
    sortslice *src, *dst;
    ptrdiff_t *size;
    int order;
  } reloc;
  ptrdiff_t count;             // binding-stack depth of the cleanup entry, or -1
  lisp_object *heap_keys;      // a keys array of our own on the heap, or null
};

bool order_pred_lisp(merge_state *ms, lisp_object a, lisp_object b) {
  lisp_object args[] = {ms->predicate, a, b};
  return !NILP(Ffuncall(3, args));
}

bool order_pred_valuelt(merge_state *, lisp_object a, lisp_object b) {
  if (FIXNUMP(a) && FIXNUMP(b)) return XFIXNUM(a) < XFIXNUM(b);  // value< of two fixnums, without the call
  return !NILP(Fvaluelt(a, b));
}

inline bool islt(merge_state *ms, lisp_object a, lisp_object b) { return ms->pred(ms, a, b); }

// --- Moving keys with their values ------------------------------------------------

inline void slice_copy(sortslice *d, ptrdiff_t i, const sortslice *s, ptrdiff_t j) {
  d->keys[i] = s->keys[j];
  if (d->values) d->values[i] = s->values[j];
}
inline void slice_copy_incr(sortslice *d, sortslice *s) {
  *d->keys++ = *s->keys++;
  if (d->values) *d->values++ = *s->values++;
}
inline void slice_copy_decr(sortslice *d, sortslice *s) {
  *d->keys-- = *s->keys--;
  if (d->values) *d->values-- = *s->values--;
}
inline void slice_memcpy(sortslice *d, ptrdiff_t i, const sortslice *s, ptrdiff_t j, ptrdiff_t n) {
  std::memcpy(d->keys + i, s->keys + j, size_t(n) * sizeof(lisp_object));
  if (d->values) std::memcpy(d->values + i, s->values + j, size_t(n) * sizeof(lisp_object));
}
inline void slice_memmove(sortslice *d, ptrdiff_t i, const sortslice *s, ptrdiff_t j, ptrdiff_t n) {
  std::memmove(d->keys + i, s->keys + j, size_t(n) * sizeof(lisp_object));
  if (d->values) std::memmove(d->values + i, s->values + j, size_t(n) * sizeof(lisp_object));
}
inline void slice_advance(sortslice *s, ptrdiff_t n) {
  s->keys += n;
  if (s->values) s->values += n;
}

void reverse_words(lisp_object *lo, lisp_object *hi) {
  for (--hi; lo < hi; lo++, hi--) {
    lisp_object t = *lo;
    *lo = *hi;
    *hi = t;
  }
}

void reverse_sortslice(sortslice *s, ptrdiff_t n) {
  reverse_words(s->keys, s->keys + n);
  if (s->values) reverse_words(s->values, s->values + n);
}

// --- Temporary memory --------------------------------------------------------------

// What the collector cannot find on the machine stack: a keys array on the
// heap, and the elements waiting in a merge temporary on the heap.  Both the
// keys and the values waiting there are marked: fresh keys a key function
// made may live nowhere else.
void merge_markmem(void *arg) {
  merge_state *ms = static_cast<merge_state *>(arg);
  if (ms->heap_keys) mark_objects(ms->heap_keys, ms->listlen);
  if (ms->reloc.order != 0 && ms->a.keys != ms->temparray) {
    const sortslice *s = ms->reloc.src;
    mark_objects(s->keys, *ms->reloc.size);
    if (s->values) mark_objects(s->values, *ms->reloc.size);
  }
}

void cleanup_mem(void *arg) {
  merge_state *ms = static_cast<merge_state *>(arg);
  if (ms->reloc.order != 0 && *ms->reloc.size > 0) {
    // A merge was cut short: put the elements waiting in the temporary back
    // into their gap, so that the sequence holds each element once.
    sortslice *s = ms->reloc.src, *d = ms->reloc.dst;
    ptrdiff_t n = *ms->reloc.size;
    lisp_object *src = s->values ? s->values : s->keys;
    lisp_object *dst = d->values ? d->values : d->keys;
    std::memcpy(ms->reloc.order < 0 ? dst : dst - (n - 1), src, size_t(n) * sizeof(lisp_object));
  }
  ms->reloc.order = 0;
  if (ms->a.keys != ms->temparray) {
    xfree(ms->a.keys);
    ms->a.keys = ms->temparray;
  }
  xfree(ms->heap_keys);
  ms->heap_keys = nullptr;
}

void merge_register_cleanup(merge_state *ms) {
  ms->count = specpdl_depth();
  record_unwind_protect_ptr_mark(cleanup_mem, ms, merge_markmem);
}

// Room for NEED keys (and as many values) in the merge temporary.  The old
// contents need not survive.
void merge_getmem(merge_state *ms, ptrdiff_t need) {
  if (need <= ms->alloced) return;
  bool with_values = ms->a.values != nullptr;
  if (ms->a.keys != ms->temparray) xfree(ms->a.keys);
  ms->a.keys = ms->temparray;  // so that a failing allocation frees nothing twice
  ms->alloced = 0;
  if (ms->count < 0) merge_register_cleanup(ms);
  auto *block = static_cast<lisp_object *>(xnmalloc(need, ptrdiff_t(sizeof(lisp_object)) * (with_values ? 2 : 1)));
  ms->a.keys = block;
  if (with_values) ms->a.values = block + need;
  ms->alloced = need;
}

// --- Runs, insertion and galloping --------------------------------------------------

// Length of the natural run at LO (N > 0 elements remain); a strictly
// descending run is reversed in place so that every run ascends.
ptrdiff_t count_run(merge_state *ms, sortslice *lo, ptrdiff_t n) {
  if (n == 1) return 1;
  lisp_object *k = lo->keys;
  ptrdiff_t len = 2;
  if (islt(ms, k[1], k[0])) {
    while (len < n && islt(ms, k[len], k[len - 1])) len++;
    reverse_sortslice(lo, len);
  } else
    while (len < n && !islt(ms, k[len], k[len - 1])) len++;
  return len;
}

// Extend the sorted LO[0..START) to LO[0..HI) by binary insertion; each
// element goes after everything not greater than it.
void binarysort(merge_state *ms, sortslice lo, ptrdiff_t hi, ptrdiff_t start) {
  if (start == 0) start = 1;
  for (; start < hi; start++) {
    lisp_object pivot = lo.keys[start];
    ptrdiff_t l = 0, r = start;
    do {
      ptrdiff_t p = l + ((r - l) >> 1);
      if (islt(ms, pivot, lo.keys[p]))
        r = p;
      else
        l = p + 1;
    } while (l < r);
    std::memmove(lo.keys + l + 1, lo.keys + l, size_t(start - l) * sizeof(lisp_object));
    lo.keys[l] = pivot;
    if (lo.values) {
      lisp_object v = lo.values[start];
      std::memmove(lo.values + l + 1, lo.values + l, size_t(start - l) * sizeof(lisp_object));
      lo.values[l] = v;
    }
  }
}

// The leftmost K in 0..N with A[K-1] < KEY <= A[K], searched from HINT.
ptrdiff_t gallop_left(merge_state *ms, lisp_object key, lisp_object *a, ptrdiff_t n, ptrdiff_t hint) {
  ptrdiff_t lastofs = 0, ofs = 1;
  a += hint;
  if (islt(ms, *a, key)) {
    // Gallop right until a[hint + lastofs] < key <= a[hint + ofs].
    ptrdiff_t maxofs = n - hint;
    while (ofs < maxofs && islt(ms, a[ofs], key)) {
      lastofs = ofs;
      ofs = (ofs << 1) + 1;
    }
    if (ofs > maxofs) ofs = maxofs;
    lastofs += hint;
    ofs += hint;
  } else {
    // Gallop left until a[hint - ofs] < key <= a[hint - lastofs].
    ptrdiff_t maxofs = hint + 1;
    while (ofs < maxofs && !islt(ms, *(a - ofs), key)) {
      lastofs = ofs;
      ofs = (ofs << 1) + 1;
    }
    if (ofs > maxofs) ofs = maxofs;
    ptrdiff_t k = lastofs;
    lastofs = hint - ofs;
    ofs = hint - k;
  }
  a -= hint;
  // Binary search with a[lastofs - 1] < key <= a[ofs].
  for (++lastofs; lastofs < ofs;) {
    ptrdiff_t m = lastofs + ((ofs - lastofs) >> 1);
    if (islt(ms, a[m], key))
      lastofs = m + 1;
    else
      ofs = m;
  }
  return ofs;
}

// The rightmost K in 0..N with A[K-1] <= KEY < A[K], searched from HINT.
ptrdiff_t gallop_right(merge_state *ms, lisp_object key, lisp_object *a, ptrdiff_t n, ptrdiff_t hint) {
  ptrdiff_t lastofs = 0, ofs = 1;
  a += hint;
  if (islt(ms, key, *a)) {
    // Gallop left until a[hint - ofs] <= key < a[hint - lastofs].
    ptrdiff_t maxofs = hint + 1;
    while (ofs < maxofs && islt(ms, key, *(a - ofs))) {
      lastofs = ofs;
      ofs = (ofs << 1) + 1;
    }
    if (ofs > maxofs) ofs = maxofs;
    ptrdiff_t k = lastofs;
    lastofs = hint - ofs;
    ofs = hint - k;
  } else {
    // Gallop right until a[hint + lastofs] <= key < a[hint + ofs].
    ptrdiff_t maxofs = n - hint;
    while (ofs < maxofs && !islt(ms, key, a[ofs])) {
      lastofs = ofs;
      ofs = (ofs << 1) + 1;
    }
    if (ofs > maxofs) ofs = maxofs;
    lastofs += hint;
    ofs += hint;
  }
  a -= hint;
  for (++lastofs; lastofs < ofs;) {
    ptrdiff_t m = lastofs + ((ofs - lastofs) >> 1);
    if (islt(ms, key, a[m]))
      ofs = m;
    else
      lastofs = m + 1;
  }
  return ofs;
}

// --- Merging ---------------------------------------------------------------------------

// Merge the NA elements at SSA with the NB following them at SSB, NA <= NB:
// A goes to the temporary and the merge fills the sequence from the left.
void merge_lo(merge_state *ms, sortslice ssa, ptrdiff_t na, sortslice ssb, ptrdiff_t nb) {
  merge_getmem(ms, na);
  slice_memcpy(&ms->a, 0, &ssa, 0, na);
  sortslice dest = ssa;
  ssa = ms->a;
  ms->reloc = {&ssa, &dest, &na, -1};

  slice_copy_incr(&dest, &ssb);
  --nb;
  ptrdiff_t min_gallop = ms->min_gallop;
  if (nb == 0) goto done;
  if (na == 1) goto copy_b;

  for (;;) {
    ptrdiff_t acount = 0, bcount = 0;  // wins in a row of each run
    for (;;) {
      if (islt(ms, ssb.keys[0], ssa.keys[0])) {
        slice_copy_incr(&dest, &ssb);
        ++bcount;
        acount = 0;
        if (--nb == 0) goto done;
        if (bcount >= min_gallop) break;
      } else {
        slice_copy_incr(&dest, &ssa);
        ++acount;
        bcount = 0;
        if (--na == 1) goto copy_b;
        if (acount >= min_gallop) break;
      }
    }
    // One run keeps winning: move whole blocks while that pays.
    ++min_gallop;
    do {
      min_gallop -= min_gallop > 1;
      ms->min_gallop = min_gallop;
      ptrdiff_t k = gallop_right(ms, ssb.keys[0], ssa.keys, na, 0);
      acount = k;
      if (k) {
        slice_memcpy(&dest, 0, &ssa, 0, k);
        slice_advance(&dest, k);
        slice_advance(&ssa, k);
        na -= k;
        if (na == 1) goto copy_b;
        if (na == 0) goto done;  // only with an inconsistent predicate
      }
      slice_copy_incr(&dest, &ssb);
      if (--nb == 0) goto done;

      k = gallop_left(ms, ssa.keys[0], ssb.keys, nb, 0);
      bcount = k;
      if (k) {
        slice_memmove(&dest, 0, &ssb, 0, k);
        slice_advance(&dest, k);
        slice_advance(&ssb, k);
        nb -= k;
        if (nb == 0) goto done;
      }
      slice_copy_incr(&dest, &ssa);
      if (--na == 1) goto copy_b;
    } while (acount >= MIN_GALLOP || bcount >= MIN_GALLOP);
    ++min_gallop;  // leaving galloping mode costs
    ms->min_gallop = min_gallop;
  }
done:
  if (na) slice_memcpy(&dest, 0, &ssa, 0, na);
  ms->reloc.order = 0;
  return;
copy_b:
  // The last element of A belongs after the rest of B.
  slice_memmove(&dest, 0, &ssb, 0, nb);
  slice_copy(&dest, nb, &ssa, 0);
  ms->reloc.order = 0;
}

// The same for NA >= NB: B goes to the temporary and the merge fills the
// sequence from the right.
void merge_hi(merge_state *ms, sortslice ssa, ptrdiff_t na, sortslice ssb, ptrdiff_t nb) {
  merge_getmem(ms, nb);
  sortslice dest = ssb;
  slice_advance(&dest, nb - 1);
  slice_memcpy(&ms->a, 0, &ssb, 0, nb);
  sortslice basea = ssa, baseb = ms->a;
  ssb = ms->a;
  slice_advance(&ssb, nb - 1);
  slice_advance(&ssa, na - 1);
  ms->reloc = {&baseb, &dest, &nb, 1};

  slice_copy_decr(&dest, &ssa);
  --na;
  ptrdiff_t min_gallop = ms->min_gallop;
  if (na == 0) goto done;
  if (nb == 1) goto copy_a;

  for (;;) {
    ptrdiff_t acount = 0, bcount = 0;
    for (;;) {
      if (islt(ms, ssb.keys[0], ssa.keys[0])) {
        slice_copy_decr(&dest, &ssa);
        ++acount;
        bcount = 0;
        if (--na == 0) goto done;
        if (acount >= min_gallop) break;
      } else {
        slice_copy_decr(&dest, &ssb);
        ++bcount;
        acount = 0;
        if (--nb == 1) goto copy_a;
        if (bcount >= min_gallop) break;
      }
    }
    ++min_gallop;
    do {
      min_gallop -= min_gallop > 1;
      ms->min_gallop = min_gallop;
      ptrdiff_t k = na - gallop_right(ms, ssb.keys[0], basea.keys, na, na - 1);
      acount = k;
      if (k) {
        slice_advance(&dest, -k);
        slice_advance(&ssa, -k);
        slice_memmove(&dest, 1, &ssa, 1, k);
        na -= k;
        if (na == 0) goto done;
      }
      slice_copy_decr(&dest, &ssb);
      if (--nb == 1) goto copy_a;

      k = nb - gallop_left(ms, ssa.keys[0], baseb.keys, nb, nb - 1);
      bcount = k;
      if (k) {
        slice_advance(&dest, -k);
        slice_advance(&ssb, -k);
        slice_memcpy(&dest, 1, &ssb, 1, k);
        nb -= k;
        if (nb == 1) goto copy_a;
        if (nb == 0) goto done;  // only with an inconsistent predicate
      }
      slice_copy_decr(&dest, &ssa);
      if (--na == 0) goto done;
    } while (acount >= MIN_GALLOP || bcount >= MIN_GALLOP);
    ++min_gallop;
    ms->min_gallop = min_gallop;
  }
done:
  if (nb) slice_memcpy(&dest, -(nb - 1), &baseb, 0, nb);
  ms->reloc.order = 0;
  return;
copy_a:
  // The first element of B belongs before the rest of A.
  slice_memmove(&dest, 1 - na, &ssa, 1 - na, na);
  slice_advance(&dest, -na);
  slice_advance(&ssa, -na);
  slice_copy(&dest, 0, &ssb, 0);
  ms->reloc.order = 0;
}

// Merge the pending runs I and I + 1.
void merge_at(merge_state *ms, int i) {
  sortslice ssa = ms->pending[i].base, ssb = ms->pending[i + 1].base;
  ptrdiff_t na = ms->pending[i].len, nb = ms->pending[i + 1].len;
  ms->pending[i].len = na + nb;
  if (i == ms->n - 3) ms->pending[i + 1] = ms->pending[i + 2];
  --ms->n;

  // Elements of A before where B's first goes, and of B after where A's
  // last goes, are already in place.
  ptrdiff_t k = gallop_right(ms, ssb.keys[0], ssa.keys, na, 0);
  slice_advance(&ssa, k);
  na -= k;
  if (na == 0) return;
  nb = gallop_left(ms, ssa.keys[na - 1], ssb.keys, nb, nb - 1);
  if (nb <= 0) return;
  // While elements wait in the temporary, even the inline one, a non-local
  // exit must put them back.
  if (ms->count < 0) merge_register_cleanup(ms);
  if (na <= nb)
    merge_lo(ms, ssa, na, ssb, nb);
  else
    merge_hi(ms, ssa, na, ssb, nb);
}

// The powersort depth of the boundary between the run S1..S1+N1 and the N2
// elements after it, in a slice of N.
int powerloop(ptrdiff_t s1, ptrdiff_t n1, ptrdiff_t n2, ptrdiff_t n) {
  int result = 0;
  ptrdiff_t a = 2 * s1 + n1, b = a + n1 + n2;  // twice the midpoints, in units of 1/N
  for (;;) {
    ++result;
    if (a >= n) {  // both quotient bits are 1
      a -= n;
      b -= n;
    } else if (b >= n)  // the bits differ: the boundary is at this depth
      break;
    a <<= 1;
    b <<= 1;
  }
  return result;
}

// Merge what the powersort rule says must go before a new run of N2.
void found_new_run(merge_state *ms, ptrdiff_t n2) {
  if (ms->n == 0) return;
  s_slice *top = &ms->pending[ms->n - 1];
  int power = powerloop(top->base.keys - ms->basekeys, top->len, n2, ms->listlen);
  while (ms->n > 1 && ms->pending[ms->n - 2].power > power) merge_at(ms, ms->n - 2);
  ms->pending[ms->n - 1].power = power;
}

void merge_force_collapse(merge_state *ms) {
  while (ms->n > 1) {
    int k = ms->n - 2;
    if (k > 0 && ms->pending[k - 1].len < ms->pending[k + 1].len) --k;
    merge_at(ms, k);
  }
}

}  // namespace

lisp_object resolve_fun(lisp_object fun) {
  if (SYMBOLP(fun)) {
    lisp_object f = indirect_function(fun);
    if (!NILP(f) && !(CONSP(f) && EQ(XCAR(f), Qautoload))) return f;
  }
  return fun;
}

void reverse_slice(lisp_object *first, lisp_object *last) { reverse_words(first, last); }

void tim_sort(lisp_object predicate, lisp_object keyfunc, lisp_object *seq, ptrdiff_t length, bool reverse) {
  merge_state ms;
  if (EQ(predicate, Qvaluelt)) predicate = Qnil;
  ms.predicate = NILP(predicate) ? Qnil : resolve_fun(predicate);
  ms.pred = NILP(predicate) ? order_pred_valuelt : order_pred_lisp;
  if (EQ(keyfunc, Qidentity)) keyfunc = Qnil;
  if (reverse && length > 0) reverse_words(seq, seq + length);

  ms.n = 0;
  ms.min_gallop = MIN_GALLOP;
  ms.listlen = length;
  ms.reloc.order = 0;
  ms.count = -1;
  ms.heap_keys = nullptr;
  sortslice lo;
  if (NILP(keyfunc)) {
    lo = {seq, nullptr};
    ms.a = {ms.temparray, nullptr};
    ms.alloced = MERGESTATE_TEMP_SIZE;
  } else {
    keyfunc = resolve_fun(keyfunc);
    lisp_object *keys;
    if (length <= INLINE_KEYS_MAX) {
      // Keys after the merge area, which never needs more than half the length.
      keys = ms.temparray + length + 1;
      ms.alloced = (length + 1) / 2;
    } else {
      keys = ms.heap_keys = static_cast<lisp_object *>(xzalloc(size_t(length) * sizeof(lisp_object)));
      ms.alloced = (length + 1) / 2 < MERGESTATE_TEMP_SIZE / 2 ? (length + 1) / 2 : MERGESTATE_TEMP_SIZE / 2;
      merge_register_cleanup(&ms);
    }
    ms.a = {ms.temparray, ms.temparray + ms.alloced};
    for (ptrdiff_t i = 0; i < length; i++) {
      lisp_object args[] = {keyfunc, seq[i]};
      keys[i] = Ffuncall(2, args);
    }
    lo = {keys, seq};
  }
  ms.basekeys = lo.keys;

  // Runs shorter than MINRUN are extended by insertion, MINRUN being between
  // 32 and 64 and dividing LENGTH into a power of two runs or just under.
  ptrdiff_t minrun = length, r = 0;
  while (minrun >= 64) {
    r |= minrun & 1;
    minrun >>= 1;
  }
  minrun += r;

  for (ptrdiff_t remaining = length; remaining > 0;) {
    ptrdiff_t n = count_run(&ms, &lo, remaining);
    if (n < minrun) {
      ptrdiff_t force = remaining < minrun ? remaining : minrun;
      binarysort(&ms, lo, force, n);
      n = force;
    }
    found_new_run(&ms, n);
    eassert(ms.n < MAX_MERGE_PENDING);
    ms.pending[ms.n++] = {lo, n, 0};
    slice_advance(&lo, n);
    remaining -= n;
  }
  merge_force_collapse(&ms);
  eassert(ms.n <= 1);

  if (reverse && length > 0) reverse_words(seq, seq + length);
  if (ms.count >= 0) unbind_to(ms.count, Qnil);
}

lisp_object sort_list(lisp_object list, lisp_object predicate, lisp_object keyfunc, bool reverse, bool inplace) {
  ptrdiff_t length = list_length(list);
  if (length < 2) return inplace ? list : list1(XCAR(list));
  USE_SAFE_ALLOCA;
  lisp_object *result;
  SAFE_ALLOCA_LISP(result, length);
  lisp_object tail = list;
  for (ptrdiff_t i = 0; i < length; i++, tail = XCDR(tail)) result[i] = XCAR(tail);
  tim_sort(predicate, keyfunc, result, length, reverse);
  if (inplace) {
    // The predicate may have cut the list short: write no further than it goes.
    tail = list;
    for (ptrdiff_t i = 0; i < length && CONSP(tail); i++, tail = XCDR(tail)) XSETCAR(tail, result[i]);
  } else {
    list = Qnil;
    for (ptrdiff_t i = length - 1; i >= 0; i--) list = Fcons(result[i], list);
  }
  SAFE_FREE();
  return list;
}

DEFUN("sort", Fsort, Ssort, 1, MANY, 0,
      "Sort SEQ, a list or vector, stably, and return the result.\n"
      "With exactly two arguments (SEQ PREDICATE), SEQ is sorted in place by\n"
      "PREDICATE.  Otherwise the arguments after SEQ are keywords with values:\n"
      ":key FUNC -- sort by (FUNC ELEMENT) instead of the elements themselves;\n"
      ":lessp PRED -- PRED of two keys is non-nil when the first sorts before\n"
      "the second (default `value<');\n"
      ":reverse FLAG -- non-nil sorts in descending order, still stably;\n"
      ":in-place FLAG -- non-nil sorts SEQ itself instead of a copy.\n"
      "\n"
      "(fn SEQ &key KEY LESSP REVERSE IN-PLACE)")
(ptrdiff_t nargs, lisp_object *args) {
  lisp_object seq = args[0], key = Qnil, lessp = Qnil;
  bool inplace = false, reverse = false;
  if (nargs == 2) {
    lessp = args[1];
    inplace = true;
  } else if (nargs % 2 == 0)
    error("Invalid argument list");
  else
    for (ptrdiff_t i = 1; i < nargs; i += 2) {
      lisp_object kw = strip_symbol(args[i]), value = args[i + 1];
      if (BASE_EQ(kw, QCkey))
        key = value;
      else if (BASE_EQ(kw, QClessp))
        lessp = value;
      else if (BASE_EQ(kw, QCreverse))
        reverse = !NILP(value);
      else if (BASE_EQ(kw, QCin_place))
        inplace = !NILP(value);
      else
        signal_error("Invalid keyword argument", args[i]);
    }

  if (NILP(seq)) return Qnil;
  if (CONSP(seq)) return sort_list(seq, lessp, key, reverse, inplace);
  if (!VECTORP(seq)) wrong_type_argument(Qlist_or_vector_p, seq);
  if (!inplace) seq = Fcopy_sequence(seq);
  ptrdiff_t length = ASIZE(seq);
  if (length > 1) tim_sort(lessp, key, XVECTOR(seq)->contents, length, reverse);
  return seq;
}

void syms_of_sort() {
  DEFSYM(QCkey, ":key");
  DEFSYM(QClessp, ":lessp");
  DEFSYM(QCreverse, ":reverse");
  DEFSYM(QCin_place, ":in-place");
  DEFSYM(Qlist_or_vector_p, "list-or-vector-p");
  DEFSYM(Qvaluelt, "value<");
  DEFSYM(Qidentity, "identity");
  DEFSYM(Qautoload, "autoload");
}
