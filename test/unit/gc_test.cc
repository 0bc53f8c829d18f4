// The collector: what survives (roots, the machine stack and registers,
// deep structures, type-specific references), what dies and is reclaimed
// (block release, string compaction, marker chains, undo lists), finalizers,
// post-gc-hook, the threshold and the statistics primitives.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "alloc.h"
#include "buffer.h"
#include "chartab.h"
#include "eval.h"
#include "fns.h"
#include "lisp_test_util.h"
#include "lisp_world.h"
#include "lread.h"

namespace {

// Instrumented frames leave stale words that the conservative scan rightly
// honours, so under the address sanitizer garbage may outlive a collection:
// the checks that something died run only in plain builds.
#ifdef __SANITIZE_ADDRESS__
constexpr bool precise_stack = false;
#else
constexpr bool precise_stack = true;
#endif

// A root for what a test keeps and later drops: dropping it leaves no
// stale copy in the test's own frame, which the stack scan would honour.
lisp_object test_root;

class Gc : public ::testing::Test {
 protected:
  void SetUp() override {
    ensure_lisp_world();
    static bool registered;
    if (!registered) staticpro(&test_root), registered = true;
  }
  void TearDown() override {
    test_root = Qnil;
    EXPECT_STREQ(nullptr, check_heap(nullptr));
  }
};

heap_census census() {
  heap_census c;
  EXPECT_STREQ(nullptr, check_heap(&c));
  return c;
}

// An object's word kept where the conservative scan cannot see it.
constexpr uintptr_t HIDE = 0x5a5a5a5a5a5a5a5a;
// Read afresh at each use, so that no decoded copy is kept across a collection.
struct hidden {
  volatile uintptr_t bits = 0;
  hidden() = default;
  hidden(const hidden &h) : bits(h.bits) {}
  hidden &operator=(const hidden &h) {
    bits = h.bits;
    return *this;
  }
  explicit hidden(uintptr_t b) : bits(b) {}
  lisp_object get() const { return XIL(bits ^ HIDE); }
};
hidden hide(lisp_object o) { return hidden(XLI(o) ^ HIDE); }

// Overwrite the dead stack below the caller, so that stale copies of words
// do not keep garbage alive by accident.
__attribute__((noinline)) void wipe_stack() {
  volatile char junk[64 * 1024];
  for (size_t i = 0; i < sizeof junk; i++) junk[i] = 0;
}

// Wiping from the caller's own depth clears the dead frames that the
// collector's frames then lie over.
#define collect() (wipe_stack(), garbage_collect())

// Whether OBJ is a live record of a block that is still registered.
bool alive(lisp_object obj) {
  const void *p = BARE_SYMBOL_P(obj) ? static_cast<const void *>(XBARE_SYMBOL(obj)) : XUNTAG(obj, XTYPE(obj));
  return mem_find(p) != &mem_z && valid_lisp_object_p(obj) == 1;
}

// The USED count of KIND in the result of garbage-collect.
#define used_after_gc(kind) (wipe_stack(), used_after_gc_1(kind))
intmax_t used_after_gc_1(lisp_object kind) {
  for (lisp_object tail = Fgarbage_collect(); CONSP(tail); tail = XCDR(tail))
    if (BASE_EQ(XCAR(XCAR(tail)), kind)) return XFIXNUM(XCAR(XCDR(XCDR(XCAR(tail)))));
  ADD_FAILURE() << "no entry for " << repr(kind);
  return -1;
}

lisp_object numbered_string(const char *format, int i) {
  char buf[32];
  return make_formatted_string(buf, format, i);
}

ptrdiff_t length(lisp_object list) {
  ptrdiff_t n = 0;
  for (; CONSP(list); list = XCDR(list)) n++;
  return n;
}

__attribute__((noinline)) hidden garbage_cons() { return hide(Fcons(make_fixnum(1), Qnil)); }

// --- Result shape and counts -------------------------------------------------------

TEST_F(Gc, ResultListShape) {
  struct row {
    const char *name;
    intmax_t unit;
    size_t length;
  };
  const row expected[] = {{"conses", 16, 4},      {"symbols", 48, 4},   {"strings", 32, 4},
                          {"string-bytes", 1, 3}, {"vectors", 16, 3},   {"vector-slots", 8, 4},
                          {"floats", 8, 4},       {"intervals", 56, 4}, {"buffers", 984, 3}};
  lisp_object result = Fgarbage_collect();
  size_t i = 0;
  for (lisp_object tail = result; CONSP(tail); tail = XCDR(tail), i++) {
    ASSERT_LT(i, std::size(expected));
    lisp_object entry = XCAR(tail);
    EXPECT_EQ(repr(XCAR(entry)), expected[i].name);
    EXPECT_EQ(XFIXNUM(XCAR(XCDR(entry))), expected[i].unit) << expected[i].name;
    size_t n = 0;
    for (lisp_object e = entry; CONSP(e); e = XCDR(e), n++) {
      if (n >= 2) {
        EXPECT_TRUE(FIXNATP(XCAR(e))) << expected[i].name;
      }
    }
    EXPECT_EQ(n, expected[i].length) << expected[i].name;
  }
  EXPECT_EQ(i, std::size(expected));
}

__attribute__((noinline)) void fill_root(int n, lisp_object (*make)(int)) {
  test_root = make_nil_vector(n);
  for (int i = 0; i < n; i++) ASET(test_root, i, make(i));
}

TEST_F(Gc, UsedCountsFollowWhatIsKept) {
  // Kinds the collector itself never allocates are counted exactly.
  struct kind {
    lisp_object name;
    intmax_t per_object;
    lisp_object (*make)(int i);
  };
  const kind kinds[] = {
      {Qsymbols, 1, [](int) { return Fmake_symbol(build_string("s")); }},
      {Qstrings, 1, [](int i) { return numbered_string("string %d", i); }},
      {Qstring_bytes, 12, [](int i) { return numbered_string("string-%05d", i); }},
      {Qvectors, 1, [](int) { return make_nil_vector(3); }},
      {Qvector_slots, 4, [](int) { return make_nil_vector(3); }},
  };
  constexpr int N = 300;
  fill_root(N, [](int) { return Qnil; });
  for (const kind &k : kinds) {
    intmax_t before = used_after_gc(k.name);
    fill_root(N, k.make);  // the old root vector of N slots dies, a new one lives
    EXPECT_EQ(used_after_gc(k.name), before + N * k.per_object) << repr(k.name);
    fill_root(N, [](int) { return Qnil; });
    if (precise_stack) {
      EXPECT_EQ(used_after_gc(k.name), before) << repr(k.name);
    }
  }
}

TEST_F(Gc, MemoryUseCountsCount) {
  lisp_object before = Fmemory_use_counts();
  ASSERT_EQ(length(before), 7);
  lisp_object keep[4] = {Fcons(Qnil, Qnil), make_float(1.5), make_nil_vector(10), build_string("twelve bytes")};
  (void)keep;
  lisp_object after = Fmemory_use_counts();
  // conses floats vector-cells symbols string-chars intervals strings
  const intmax_t at_least[] = {1, 1, 10, 0, 12, 0, 1};
  const intmax_t exact[] = {-1, 1, 10, 0, 12, 0, 1};  // the first list itself was consed
  lisp_object a = after, b = before;
  for (int i = 0; i < 7; i++, a = XCDR(a), b = XCDR(b)) {
    intmax_t delta = XFIXNUM(XCAR(a)) - XFIXNUM(XCAR(b));
    EXPECT_GE(delta, at_least[i]) << i;
    if (exact[i] >= 0) {
      EXPECT_EQ(delta, exact[i]) << i;
    }
  }
}

// --- Deep and long structures -------------------------------------------------------

constexpr int MILLION = 1000000;

// A list, a car-nested list and a nest of one-slot vectors, each a million deep.
__attribute__((noinline)) void build_deep_structures() {
  lisp_object list = Qnil, deep = Qnil, nest = Qnil;
  for (int i = 0; i < MILLION; i++) {
    list = Fcons(make_fixnum(i), list);
    deep = Fcons(deep, make_fixnum(i));
    nest = Fvector(1, &nest);
  }
  test_root = list3(list, deep, nest);
}

__attribute__((noinline)) void check_deep_structures() {
  lisp_object list = XCAR(test_root), deep = XCAR(XCDR(test_root)), nest = XCAR(XCDR(XCDR(test_root)));
  int n = 0;
  for (; CONSP(list); list = XCDR(list), n++) ASSERT_EQ(XFIXNUM(XCAR(list)), MILLION - 1 - n);
  EXPECT_EQ(n, MILLION);
  for (n = 0; CONSP(deep); deep = XCAR(deep), n++) ASSERT_EQ(XFIXNUM(XCDR(deep)), MILLION - 1 - n);
  EXPECT_EQ(n, MILLION);
  for (n = 0; VECTORP(nest); nest = AREF(nest, 0), n++) ASSERT_EQ(ASIZE(nest), 1);
  EXPECT_EQ(n, MILLION);
}

TEST_F(Gc, MillionElementAndMillionDeepStructuresAreMarkedIteratively) {
  intmax_t conses = used_after_gc(Qconses), vectors = used_after_gc(Qvectors);
  build_deep_structures();
  EXPECT_GE(used_after_gc(Qconses), conses + 2 * MILLION);
  EXPECT_GE(used_after_gc(Qvectors), vectors + MILLION);
  check_deep_structures();
  test_root = Qnil;
  EXPECT_LE(used_after_gc(Qconses), conses + 100);
  EXPECT_LE(used_after_gc(Qvectors), vectors + 100);
}

// Marking steps over fixnums and nil without queueing them, walks a list
// of them down its cdrs, and does not queue a symbol's cells that are done
// already: whatever lies past such values must still be marked.
__attribute__((noinline)) void build_mixed_structures(std::vector<hidden> *inner) {
  auto keep = [inner](lisp_object o) {
    inner->push_back(hide(o));
    return o;
  };
  lisp_object after_fixnums = Qnil;  // a long list of fixnums ending in a live string
  for (int i = 0; i < 5000; i++) after_fixnums = Fcons(make_fixnum(i), i ? after_fixnums : keep(build_string("tail")));
  lisp_object mixed = list5(make_fixnum(1), Qnil, keep(build_string("between")), make_fixnum(2),
                            keep(Fcons(Qnil, keep(build_string("dotted")))));
  lisp_object last_slot = make_nil_vector(300);  // immediates, then the only object in the last slot
  for (int i = 0; i < 299; i++) ASET(last_slot, i, i % 2 ? make_fixnum(i) : Qnil);
  ASET(last_slot, 299, keep(build_string("last")));
  lisp_object first_slot = make_vector(300, make_fixnum(0));  // the object first, immediates after
  ASET(first_slot, 0, keep(build_string("first")));
  lisp_object only_in_symbol = keep(Fmake_symbol(build_string("only-here")));  // uninterned, reached via another
  XBARE_SYMBOL(only_in_symbol)->val.value = keep(build_string("its value"));
  Fsetplist(only_in_symbol, keep(list1(build_string("its plist"))));
  lisp_object holder = Fmake_symbol(build_string("holder"));
  XBARE_SYMBOL(holder)->val.value = only_in_symbol;
  XBARE_SYMBOL(holder)->function = XBARE_SYMBOL(Qcar)->function;  // a subr: never marked
  lisp_object table = Fmake_hash_table(0, nullptr);
  for (int i = 0; i < 100; i++) Fputhash(make_fixnum(i), i == 57 ? keep(build_string("value 57")) : Qnil, table);
  test_root = list5(after_fixnums, mixed, last_slot, first_slot, list2(holder, table));
}

TEST_F(Gc, EverythingPastFixnumsNilAndMarkedCellsIsMarked) {
  std::vector<hidden> inner;
  build_mixed_structures(&inner);
  collect();
  collect();  // a second round finds the marks of the first cleared
  for (const hidden &h : inner) EXPECT_TRUE(alive(h.get())) << std::hex << h.bits;
  lisp_object holder = XCAR(Fnth(make_fixnum(4), test_root));
  lisp_object only = XBARE_SYMBOL(holder)->val.value;
  EXPECT_EQ(repr(XBARE_SYMBOL(only)->val.value), "\"its value\"");
  EXPECT_EQ(repr(XBARE_SYMBOL(only)->plist), "(\"its plist\")");
  EXPECT_EQ(repr(Fnthcdr(make_fixnum(5000), XCAR(test_root))), "\"tail\"");
  EXPECT_EQ(repr(Faref(Fnth(make_fixnum(2), test_root), make_fixnum(299))), "\"last\"");
  EXPECT_EQ(repr(Fnth(make_fixnum(2), Fnth(make_fixnum(1), test_root))), "\"between\"");
  test_root = Qnil;
  collect();
  if (precise_stack) {
    for (const hidden &h : inner) EXPECT_FALSE(alive(h.get())) << std::hex << h.bits;
  }
}

// Runs of immediates are stepped over several slots at a time, and an
// obarray's chains are marked as its buckets are read: one live object at
// every place of vectors of every short length, and symbols reached only
// through a private obarray (chained in few buckets, one holding another
// uninterned symbol), must all be found.
__attribute__((noinline)) void build_sparse_vectors_and_obarray(std::vector<hidden> *inner) {
  lisp_object vectors = Qnil;
  for (int len = 1; len <= 13; len++)
    for (int at = 0; at < len; at++) {
      lisp_object v = make_nil_vector(len);
      for (int i = 0; i < len; i++) ASET(v, i, i % 3 ? make_fixnum(i) : Qnil);
      lisp_object s = numbered_string("slot %d", len * 100 + at);
      inner->push_back(hide(s));
      ASET(v, at, s);
      vectors = Fcons(v, vectors);
    }
  lisp_object ob = Fobarray_make(make_fixnum(2));  // few buckets: long chains
  for (int i = 0; i < 40; i++) {
    lisp_object sym = Fintern(numbered_string("ob-%d", i), ob);
    lisp_object value = numbered_string("value %d", i);
    if (i == 17) {  // a value that is itself a symbol, known only here
      lisp_object inner_sym = Fmake_symbol(build_string("nested"));
      XBARE_SYMBOL(inner_sym)->val.value = value;
      inner->push_back(hide(inner_sym));
      value = inner_sym;
    }
    XBARE_SYMBOL(sym)->val.value = value;
    inner->push_back(hide(sym));
    inner->push_back(hide(i == 17 ? XBARE_SYMBOL(value)->val.value : value));
  }
  test_root = list2(vectors, ob);
}

TEST_F(Gc, EveryObjectAmongImmediatesAndInObarrayChainsIsMarked) {
  std::vector<hidden> inner;
  build_sparse_vectors_and_obarray(&inner);
  collect();
  collect();
  for (const hidden &h : inner) EXPECT_TRUE(alive(h.get())) << repr(h.get());
  EXPECT_EQ(repr(XBARE_SYMBOL(XBARE_SYMBOL(Fintern_soft(build_string("ob-17"), XCAR(XCDR(test_root))))->val.value)
                     ->val.value),
            "\"value 17\"");
  test_root = Qnil;
  collect();
  if (precise_stack) {
    for (const hidden &h : inner) EXPECT_FALSE(alive(h.get())) << std::hex << h.bits;
  }
}

// --- The machine stack and registers ---------------------------------------------------

TEST_F(Gc, StackWordsKeepObjectsAliveAndNothingElseDoes) {
  lisp_object on_stack = Fcons(make_fixnum(7), build_string("kept"));
  hidden dropped = garbage_cons();
  collect();
  EXPECT_TRUE(alive(on_stack));
  EXPECT_EQ(repr(on_stack), "(7 . \"kept\")");
  EXPECT_TRUE(alive(XCDR(on_stack)));
  EXPECT_FALSE(alive(dropped.get()));
}

TEST_F(Gc, InteriorPointerRules) {
  struct rule {
    const char *what;
    uintptr_t offset;  // from the record's start
    bool keeps;
  };
  const rule rules[] = {{"start", 0, true},
                        {"tagged", Lisp_Cons, true},
                        {"cdr field", 8, true},
                        {"middle of car", 4, false},
                        {"middle of cdr", 12, false}};
  for (const rule &r : rules) {
    hidden c = garbage_cons();
    [[maybe_unused]] volatile uintptr_t word = (c.get().i - Lisp_Cons) + r.offset;
    collect();
    if (r.keeps || precise_stack) {
      EXPECT_EQ(alive(c.get()), r.keeps) << r.what;
    }
    word = 0;
  }
}

__attribute__((noinline)) hidden garbage_symbol() { return hide(Fmake_symbol(build_string("only-on-stack"))); }

TEST_F(Gc, SymbolValueOnStackKeepsRunTimeSymbol) {
  hidden sym = garbage_symbol();
  [[maybe_unused]] volatile uintptr_t word = sym.get().i;  // the Lisp value: an offset from lispsym, not an address
  collect();
  EXPECT_TRUE(alive(sym.get()));
  EXPECT_EQ(repr(sym.get()), "only-on-stack");
  word = 0;
  collect();
  if (precise_stack) {
    EXPECT_FALSE(alive(sym.get()));
  }
}

TEST_F(Gc, WordPointingAtFreeConsKeepsNothing) {
  hidden c = garbage_cons();
  collect();
  ASSERT_FALSE(alive(c.get()));
  [[maybe_unused]] volatile uintptr_t word = c.get().i;
  collect();  // the checker finds a dead cell that a mark kept off the free list
  EXPECT_FALSE(alive(c.get()));
  word = 0;
}

void collect_for_register_test() { garbage_collect(); }

// Collect while WORD sits only in a callee-saved register (r12).
__attribute__((noinline)) uintptr_t collect_with_word_in_register(uintptr_t word) {
  uintptr_t out;
  void (*fn)() = collect_for_register_test;
  asm volatile(
      "mov %1, %%r12\n\t"
      "mov %%rsp, %%rbx\n\t"
      "sub $128, %%rsp\n\t"  // past the red zone
      "and $-16, %%rsp\n\t"
      "call *%2\n\t"
      "mov %%rbx, %%rsp\n\t"
      "mov %%r12, %0\n\t"
      : "=r"(out)
      : "r"(word), "r"(fn)
      : "rax", "rbx", "rcx", "rdx", "rsi", "rdi", "r8", "r9", "r10", "r11", "r12", "memory", "cc", "xmm0", "xmm1",
        "xmm2", "xmm3", "xmm4", "xmm5", "xmm6", "xmm7", "xmm8", "xmm9", "xmm10", "xmm11", "xmm12", "xmm13", "xmm14",
        "xmm15");
  return out;
}

TEST_F(Gc, RegisterKeepsObjectAlive) {
  hidden c = garbage_cons();
  uintptr_t back = collect_with_word_in_register(c.get().i);
  EXPECT_EQ(back, c.get().i);
  EXPECT_TRUE(alive(c.get()));
  EXPECT_EQ(XFIXNUM(XCAR(c.get())), 1);
  back = 0;
}

// --- Type-specific references -------------------------------------------------------------

TEST_F(Gc, StaticRootsAndStringPropertiesKeepTheirValues) {
  lisp_object &root = test_root;
  root = list2(build_string("in a root"), make_float(2.5));
  lisp_object s = build_string("abc");
  lisp_object sym = Fmake_symbol(build_string("p"));
  Fput_text_property(make_fixnum(0), make_fixnum(2), sym, build_string("value only in a plist"), s);
  collect();
  EXPECT_EQ(repr(root), "(\"in a root\" #<other>)");
  EXPECT_EQ(XFLOAT_DATA(XCAR(XCDR(root))), 2.5);
  EXPECT_EQ(repr(Fget_text_property(make_fixnum(1), sym, s)), "\"value only in a plist\"");
  root = Qnil;
}

__attribute__((noinline)) hidden garbage_obarray_with(int n, hidden *a_symbol) {
  lisp_object ob = Fobarray_make(Qnil);
  for (int i = 0; i < n; i++) {
    lisp_object sym = Fintern(numbered_string("gc-sym-%d", i), ob);
    if (i == n / 2) *a_symbol = hide(sym);
  }
  return hide(ob);
}

__attribute__((noinline)) bool obarray_holds(const char *name, const hidden &sym) {
  return BASE_EQ(Fintern_soft(build_string(name), test_root), sym.get());
}

TEST_F(Gc, ObarrayKeepsItsSymbolsAndFreesItsBuckets) {
  intmax_t before = used_after_gc(Qsymbols);
  hidden sym;
  test_root = garbage_obarray_with(200, &sym).get();
  EXPECT_EQ(used_after_gc(Qsymbols), before + 200);
  EXPECT_TRUE(obarray_holds("gc-sym-100", sym));
  intmax_t live_with = total_bytes_of_live_objects();
  test_root = Qnil;
  if (precise_stack) {
    EXPECT_EQ(used_after_gc(Qsymbols), before);
  }
  if (precise_stack) {
    EXPECT_FALSE(alive(sym.get()));
  }
  if (precise_stack) {
    EXPECT_LT(total_bytes_of_live_objects(), live_with - 200 * 48);
  }
}

TEST_F(Gc, CharTableValuesInSubTablesSurvive) {
  lisp_object ct = Fmake_char_table(Qnil, Qnil);
  Fset_char_table_range(ct, make_fixnum(0x3000), build_string("deep value"));
  Fset_char_table_range(ct, make_fixnum(65), build_string("ascii value"));
  collect();
  EXPECT_EQ(repr(char_table_ref(ct, 0x3000)), "\"deep value\"");
  EXPECT_EQ(repr(char_table_ref(ct, 65)), "\"ascii value\"");
  EXPECT_TRUE(alive(char_table_ref(ct, 0x3000)));
}

// A collection flags a sub-char-table whose slots hold only fixnums and
// built-in symbols and then skips its slots, so every way of storing into a
// table must drop the flag first: the string stored after the flags are set
// is reached through that table alone, and must outlive the next collection.
struct table_store_case {
  const char *name;
  const char *setup;  // leaves `gc-test-table' whose leaves hold only immediates
  const char *store;  // stores (concat "fre" "sh") into it, or into a new table there
  const char *fetch;  // what was stored, read back
};

const table_store_case table_store_cases[] = {
    {"aset ascii", "(setq gc-test-table (make-char-table 'gc-test 0)) (aset gc-test-table ?a 1)",
     "(aset gc-test-table ?b (concat \"fre\" \"sh\"))", "(aref gc-test-table ?b)"},
    {"aset deep", "(setq gc-test-table (make-char-table 'gc-test 0)) (aset gc-test-table #x3000 1)",
     "(aset gc-test-table #x3001 (concat \"fre\" \"sh\"))", "(aref gc-test-table #x3001)"},
    {"range within a leaf",
     "(setq gc-test-table (make-char-table 'gc-test)) (set-char-table-range gc-test-table '(#x3000 . #x3005) 'nil)"
     " (aset gc-test-table #x3010 7)",
     "(set-char-table-range gc-test-table '(#x3002 . #x3003) (concat \"fre\" \"sh\"))",
     "(aref gc-test-table #x3003)"},
    {"range of a whole block",  // a depth-2 table with no leaves below it
     "(setq gc-test-table (make-char-table 'gc-test)) (set-char-table-range gc-test-table '(#x6000 . #x607f) 4)",
     "(set-char-table-range gc-test-table '(#x6080 . #x60ff) (concat \"fre\" \"sh\"))",
     "(aref gc-test-table #x60aa)"},
    {"extra slot",
     "(put 'gc-test 'char-table-extra-slots 1) (setq gc-test-table (make-char-table 'gc-test 0))"
     " (aset gc-test-table #x3000 1)",
     "(set-char-table-extra-slot gc-test-table 0 (concat \"fre\" \"sh\"))", "(char-table-extra-slot gc-test-table 0)"},
    {"modify-syntax-entry",
     "(setq gc-test-table (make-char-table 'syntax-table)) (aset gc-test-table ?a 0) (aset gc-test-table #x3000 0)",
     "(modify-syntax-entry #x3001 (concat \"w\") gc-test-table)"
     " (aset gc-test-table ?b (cons 2 (concat \"fre\" \"sh\")))",
     "(list (aref gc-test-table #x3001) (cdr (aref gc-test-table ?b)))"},
    {"modify-category-entry",
     "(setq gc-test-table (make-category-table)) (define-category ?x \"gc test\" gc-test-table)"
     " (aset gc-test-table #x3000 0) (aset gc-test-table ?a 0)",
     "(modify-category-entry #x3001 ?x gc-test-table) (modify-category-entry ?b ?x gc-test-table)",
     "(list (aref gc-test-table #x3001) (aref gc-test-table ?b))"},
    {"copy-sequence of a flagged table",
     "(setq gc-test-table (make-char-table 'gc-test 0)) (aset gc-test-table ?a 1) (aset gc-test-table #x3000 1)",
     "(setq gc-test-table (copy-sequence gc-test-table)) (garbage-collect)"
     " (aset gc-test-table ?b (concat \"fre\" \"sh\")) (aset gc-test-table #x3001 (concat \"fre\" \"sh\"))",
     "(list (aref gc-test-table ?b) (aref gc-test-table #x3001))"},
    {"optimize-char-table",
     "(setq gc-test-table (make-char-table 'gc-test 0)) (aset gc-test-table ?a 1) (aset gc-test-table #x3000 1)"
     " (aset gc-test-table #x3000 0)",
     "(optimize-char-table gc-test-table) (garbage-collect) (aset gc-test-table ?b (concat \"fre\" \"sh\"))"
     " (aset gc-test-table #x3001 (concat \"fre\" \"sh\"))",
     "(list (aref gc-test-table ?b) (aref gc-test-table #x3001))"},
};

// Strings made and dropped, so that the data of a string wrongly freed is
// taken by others.
__attribute__((noinline)) void churn_strings() {
  for (int i = 0; i < 20000; i++) numbered_string("churn %07d", i);
}

TEST_F(Gc, StoresIntoSubTablesAfterTheirSlotsWereSkippedAreMarked) {
  for (const table_store_case &c : table_store_cases) {
    SCOPED_TRACE(c.name);
    std::string setup = std::string("(progn ") + c.setup + " nil)";
    ASSERT_EQ(read_value_or_error(setup), "nil");
    collect();  // the leaves are flagged now
    std::string store = std::string("(progn ") + c.store + " nil)";
    ASSERT_EQ(read_value_or_error(store), "nil");
    std::string expected = read_value_or_error(c.fetch);
    ASSERT_EQ(expected.rfind("error", 0), std::string::npos) << expected;
    collect();
    churn_strings();
    collect();
    EXPECT_EQ(read_value_or_error(c.fetch), expected);
    EXPECT_EQ(read_value_or_error("(let ((ok t)) (map-char-table #'(lambda (_ v) (and (stringp v) (if (equal v \"fresh\") nil"
                             " (setq ok nil)))) gc-test-table) ok)"),
              "t");
  }
  read_value_or_error("(setq gc-test-table nil)");
}

// The tables of a dumped image start unflagged and are flagged by a
// collection like any other; a store into one afterwards is marked.
TEST_F(Gc, StoreIntoADumpedTableAfterACollectionIsMarked) {
  run_result r = run_rerid(
      "--batch --eval '(progn (garbage-collect)"
      " (dotimes (i 3) (funcall (lambda () (aset (standard-case-table) 1 (concat \"fre\" \"sh\")))))"
      " (garbage-collect) (dotimes (i 200000) (format \"churn %d\" i)) (garbage-collect)"
      " (dotimes (i 20000) (format \"churn %d\" i)) (princ (aref (standard-case-table) 1)))'");
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(r.out, "fresh");
}

// A marker in B's chain.
lisp_object chained_marker(buffer *b) { return build_marker(b, 1, 1); }

__attribute__((noinline)) void chain_garbage_marker(buffer *b) { chained_marker(b); }

TEST_F(Gc, MarkerOnlyInBufferChainIsUnchained) {
  buffer *b = XBUFFER(Fget_buffer_create(build_string("gc-markers"), Qnil));
  lisp_object kept = chained_marker(b);
  chain_garbage_marker(b);
  collect();
  if (precise_stack) {
    EXPECT_EQ(b->text->markers, XMARKER(kept));
  }
  EXPECT_EQ(XMARKER(kept)->next, nullptr);
  EXPECT_EQ(XMARKER(kept)->buf, b);
  b->text->markers = nullptr;
}

__attribute__((noinline)) void push_undo_entry_with_garbage_marker(buffer *b) {
  BVAR(b, undo_list) = Fcons(Fcons(build_marker(b, 1, 1), make_fixnum(3)), BVAR(b, undo_list));
}

TEST_F(Gc, UndoEntriesOfDeadMarkersAreDropped) {
  buffer *b = XBUFFER(Fget_buffer_create(build_string("gc-undo"), Qnil));
  lisp_object kept = build_marker(b, 1, 1);
  BVAR(b, undo_list) = list2(Fcons(kept, make_fixnum(4)), build_string("text"));
  push_undo_entry_with_garbage_marker(b);
  ASSERT_EQ(length(BVAR(b, undo_list)), 3);
  collect();
  if (precise_stack) {
    EXPECT_EQ(length(BVAR(b, undo_list)), 2);
  }
  if (precise_stack) {
    EXPECT_TRUE(BASE_EQ(XCAR(XCAR(BVAR(b, undo_list))), kept));
  }
  if (precise_stack) {
    EXPECT_EQ(repr(XCAR(XCDR(BVAR(b, undo_list)))), "\"text\"");
  }
  BVAR(b, undo_list) = Qnil;
}

// --- Weak hash tables ------------------------------------------------------------------------

lisp_object weak_table(const char *weakness) {
  lisp_object args[] = {QCweakness, intern(weakness)};
  return Fmake_hash_table(2, args);
}

// Keys and values are fresh strings named "kN" and "vN"; with KEEP_KEY /
// KEEP_VALUE the root holds that side of entry N too.
__attribute__((noinline)) void fill_weak_table(lisp_object table, int n, bool keep_key, bool keep_value) {
  for (int i = 0; i < n; i++) {
    lisp_object k = numbered_string("k%d", i), v = numbered_string("v%d", i);
    Fputhash(k, v, table);
    if (keep_key) test_root = Fcons(k, test_root);
    if (keep_value) test_root = Fcons(v, test_root);
  }
}

TEST_F(Gc, WeakTablesDropEntriesByTheirWeakness) {
  struct row {
    const char *weakness;
    bool keep_key, keep_value;
    intmax_t left;
  };
  const row rows[] = {
      {"key", false, false, 0},          {"key", true, false, 20},          {"key", false, true, 0},
      {"value", false, true, 20},        {"value", true, false, 0},         {"key-or-value", true, false, 20},
      {"key-or-value", false, true, 20}, {"key-or-value", false, false, 0}, {"key-and-value", true, false, 0},
      {"key-and-value", true, true, 20},
  };
  for (const row &r : rows) {
    lisp_object table = weak_table(r.weakness);
    test_root = Qnil;
    fill_weak_table(table, 20, r.keep_key, r.keep_value);
    collect();
    // The stack is scanned conservatively: a stale copy of the last key or
    // value in a register can keep one dropped entry for a collection.
    intmax_t count = XFIXNUM(Fhash_table_count(table));
    if (r.left == 0) {
      EXPECT_LE(count, 1) << r.weakness << r.keep_key << r.keep_value;
    } else {
      EXPECT_EQ(count, r.left) << r.weakness << r.keep_key << r.keep_value;
    }
    // What an entry keeps is alive, its other side included.
    for (lisp_object tail = test_root; CONSP(tail); tail = XCDR(tail)) {
      std::string kept = repr(XCAR(tail));
      if (r.left && kept[1] == 'k') {
        EXPECT_EQ(repr(Fgethash(XCAR(tail), table, Qnil)), "\"v" + kept.substr(2));
      }
    }
  }
  EXPECT_STREQ(nullptr, check_heap(nullptr));
}

__attribute__((noinline)) void chain_weak_entries(lisp_object table, int n) {
  // Entry I's value is entry I+1's key; only the first key is kept.
  lisp_object key = build_string("first");
  test_root = key;
  for (int i = 0; i < n; i++) {
    lisp_object next = numbered_string("key %d", i);
    Fputhash(key, next, table);
    key = next;
  }
}

TEST_F(Gc, WeakEntriesKeptThroughOtherEntriesSurviveInRounds) {
  lisp_object table = weak_table("key");
  chain_weak_entries(table, 50);
  collect();
  EXPECT_EQ(XFIXNUM(Fhash_table_count(table)), 50);
  test_root = Qnil;
  collect();
  EXPECT_EQ(XFIXNUM(Fhash_table_count(table)), 0);
}

TEST_F(Gc, WeakTableReachedThroughStrongTableKeepsNothingItself) {
  lisp_object strong = Fmake_hash_table(0, nullptr);
  lisp_object weak = weak_table("value");
  Fputhash(make_fixnum(1), weak, strong);
  fill_weak_table(weak, 10, false, false);
  collect();
  EXPECT_EQ(XFIXNUM(Fhash_table_count(weak)), 0);
  EXPECT_TRUE(BASE_EQ(Fgethash(make_fixnum(1), strong, Qnil), weak));
}

__attribute__((noinline)) void make_garbage_tables(int n) {
  for (int i = 0; i < n; i++) {
    lisp_object t = Fmake_hash_table(0, nullptr);
    for (int j = 0; j < 50; j++) Fputhash(make_fixnum(j), Qt, t);
  }
}

TEST_F(Gc, DeadTableArraysAreFreedAndUncounted) {
  collect();
  intmax_t live = total_bytes_of_live_objects();
  make_garbage_tables(20);
  collect();
  if (precise_stack) {
    EXPECT_LE(total_bytes_of_live_objects(), live + 2000);  // a few kept by stale words at most
  }
}

// --- Reclaiming blocks and string data ----------------------------------------------------

constexpr int CONS_BLOCK_CELLS = 2030;

// Three blocks of independent garbage conses, newest last; KEPT grows with
// everything allocated before them.
__attribute__((noinline)) void fill_three_cons_blocks_with_garbage(lisp_object *kept, ptrdiff_t free_cells) {
  for (ptrdiff_t i = 0; i < free_cells; i++) *kept = Fcons(Qnil, *kept);
  lisp_object c;
  while ((c = Fcons(Qnil, *kept)).i % 0x8000 != Lisp_Cons) *kept = c;  // up to a fresh block
  for (int i = 1; i < 3 * CONS_BLOCK_CELLS; i++) c = Fcons(Qnil, Qnil);
}

TEST_F(Gc, WhollyFreeConsBlockReleasedOnlyPastOneBlockOfFreeCells) {
  collect();
  lisp_object kept = Qnil;
  fill_three_cons_blocks_with_garbage(&kept, census().cons_free);
  ptrdiff_t blocks = census().cons_blocks;
  collect();
  // Newest first: the first block has 0 free cells counted before it, the
  // second exactly 2030, so only the third is released.
  EXPECT_EQ(census().cons_blocks, blocks - 1);
  // A stale word left on the stack may keep a cell or two (seen under the
  // address sanitizer, whose frames differ).
  EXPECT_GE(census().cons_free, 2 * CONS_BLOCK_CELLS - 4);
  kept = Qnil;
}

__attribute__((noinline)) void make_garbage_vectors(int n) {
  for (int i = 0; i < n; i++) make_nil_vector(12);
}

TEST_F(Gc, WhollyFreeVectorBlocksAreReleased) {
  collect();
  ptrdiff_t before = census().vector_blocks;
  make_garbage_vectors(4000);  // about 40 blocks
  ptrdiff_t with = census().vector_blocks;
  ASSERT_GE(with, before + 35);
  collect();
  EXPECT_LE(census().vector_blocks, before + 2);
}

__attribute__((noinline)) hidden garbage_string(ptrdiff_t n, char c) {
  return hide(make_string(std::string(size_t(n), c).c_str(), n));
}

TEST_F(Gc, StringDataIsCompactedAndLargeDataFreed) {
  collect();
  ptrdiff_t large_before = census().large_sblocks;
  for (int i = 0; i < 50; i++) garbage_string(100, 'x');
  hidden large = garbage_string(5000, 'L');
  lisp_object kept = make_string(std::string(100, 'k').c_str(), 100);
  const unsigned char *old_data = SDATA(kept);
  ASSERT_EQ(census().large_sblocks, large_before + 1);
  collect();
  heap_census c = census();
  EXPECT_EQ(c.dead_sblock_entries, gc_stress ? 1 : 0);  // under stress, the filler that shifts every entry
  EXPECT_EQ(c.large_sblocks, large_before);
  EXPECT_FALSE(alive(large.get()));
  EXPECT_NE(SDATA(kept), old_data);  // moved over the dead entries before it
  EXPECT_EQ(std::string(SSDATA(kept), 100), std::string(100, 'k'));
}

// --- Finalizers and post-gc-hook ----------------------------------------------------------------

int finalizer_runs;
lisp_object count_finalizer_run() {
  finalizer_runs++;
  return Qnil;
}
lisp_object failing_finalizer() { xsignal1(Qerror, build_string("finalizer boom")); }
TEST_SUBR(Scount_finalizer_run, 0, count_finalizer_run);
TEST_SUBR(Sfailing_finalizer, 0, failing_finalizer);

std::vector<std::string> log_lines;
void record_log(const char *format, lisp_object arg, lisp_object) { log_lines.push_back(std::string(format) + " " + repr(arg)); }

__attribute__((noinline)) void make_garbage_finalizer(lisp_subr &fn) { Fmake_finalizer(subr_object(fn)); }
__attribute__((noinline)) bool root_finalizer_pending() {
  return BASE_EQ(XFINALIZER(test_root)->function, subr_object(Scount_finalizer_run));
}

TEST_F(Gc, FinalizersRunOnceAndFailuresAreLoggedWithoutStoppingOthers) {
  add_to_log_function = record_log;
  log_lines.clear();
  finalizer_runs = 0;
  intmax_t run_before = number_finalizers_run;
  make_garbage_finalizer(Sfailing_finalizer);
  make_garbage_finalizer(Scount_finalizer_run);
  test_root = Fmake_finalizer(subr_object(Scount_finalizer_run));
  collect();
  EXPECT_EQ(finalizer_runs, 1);
  ASSERT_EQ(log_lines.size(), 1u);
  EXPECT_EQ(log_lines[0], "finalizer failed: %S (error \"finalizer boom\")");
  collect();
  EXPECT_EQ(finalizer_runs, 1);  // each runs once
  EXPECT_TRUE(root_finalizer_pending());
  test_root = Qnil;
  collect();
  if (precise_stack) {
    EXPECT_EQ(finalizer_runs, 2);
  }
  if (precise_stack) {
    EXPECT_EQ(number_finalizers_run - run_before, 3);
  }
  EXPECT_EQ(finalizers.next->prev, &finalizers);
  EXPECT_EQ(doomed_finalizers.next, &doomed_finalizers);
  add_to_log_function = nullptr;
}

std::string gc_result_in_hook;
lisp_object collect_from_hook() {
  gc_result_in_hook = repr(Fgarbage_collect());
  return Qnil;
}
lisp_object failing_hook() { xsignal1(Qerror, build_string("hook boom")); }
TEST_SUBR(Scollect_from_hook, 0, collect_from_hook);
TEST_SUBR(Sfailing_hook, 0, failing_hook);

TEST_F(Gc, PostGcHookRunsWithCollectionInhibitedAndDropsFailingFunctions) {
  intmax_t done = gcs_done;
  Vpost_gc_hook = list2(subr_object(Sfailing_hook), subr_object(Scollect_from_hook));
  gc_result_in_hook = "not run";
  collect();
  EXPECT_EQ(gc_result_in_hook, "nil");
  EXPECT_EQ(gcs_done, done + 1);
  EXPECT_EQ(length(Vpost_gc_hook), 1);
  EXPECT_TRUE(BASE_EQ(XCAR(Vpost_gc_hook), subr_object(Scollect_from_hook)));
  EXPECT_EQ(garbage_collection_inhibited, 0);
  Vpost_gc_hook = Qnil;
}

// --- Threshold and inhibition ----------------------------------------------------------------------

struct threshold_settings {
  lisp_object threshold = make_fixnum(gc_cons_threshold), percentage = Vgc_cons_percentage;
  ~threshold_settings() {
    Fset(Qgc_cons_threshold, threshold);
    Fset(Qgc_cons_percentage, percentage);
  }
};

TEST_F(Gc, ThresholdHasAFloorAndFollowsTheLiveHeap) {
  threshold_settings saved;
  Fset(Qgc_cons_percentage, Qnil);
  Fset(Qgc_cons_threshold, make_fixnum(1000));
  collect();
  EXPECT_EQ(gc_threshold, 80000);
  if (!gc_stress) {
    EXPECT_GT(consing_until_gc, 80000 - 100);  // only the gc-elapsed float since
  }

  // The watcher applies a new setting at once.
  intmax_t countdown = consing_until_gc;
  Fset(Qgc_cons_threshold, make_fixnum(5000000));
  EXPECT_EQ(gc_threshold, 5000000);
  EXPECT_EQ(consing_until_gc, countdown + 5000000 - 80000);

  lisp_object big = make_nil_vector(10);
  for (int i = 0; i < 10; i++) ASET(big, i, make_uninit_string(1 << 20));
  Fset(Qgc_cons_threshold, make_fixnum(1000));
  Fset(Qgc_cons_percentage, make_float(0.5));
  collect();
  EXPECT_GT(total_bytes_of_live_objects(), 10 << 20);
  EXPECT_EQ(gc_threshold, intmax_t(0.5 * double(total_bytes_of_live_objects())));
}

TEST_F(Gc, GarbageCollectMaybeComparesWithAFractionOfTheThreshold) {
  if (gc_stress) GTEST_SKIP() << "the countdown never restarts under collection stress";
  collect();
  EXPECT_TRUE(NILP(Fgarbage_collect_maybe(make_fixnum(1))));
  EXPECT_TRUE(NILP(Fgarbage_collect_maybe(make_fixnum(0))));
  intmax_t done = gcs_done;
  lisp_object s = make_uninit_string(gc_threshold / 2 + 100);
  (void)s;
  EXPECT_TRUE(NILP(Fgarbage_collect_maybe(make_fixnum(1))));
  EXPECT_TRUE(BASE_EQ(Fgarbage_collect_maybe(make_fixnum(2)), Qt));
  EXPECT_EQ(gcs_done, done + 1);
  EXPECT_TRUE(signals_matching([] { Fgarbage_collect_maybe(make_fixnum(-1)); }, "wrong-type-argument wholenump -1"));
}

TEST_F(Gc, InhibitionDefersCollectionAndChargesWhatWasAllocated) {
  intmax_t countdown = consing_until_gc, done = gcs_done;
  ptrdiff_t count = inhibit_garbage_collection();
  EXPECT_TRUE(NILP(Fgarbage_collect()));
  garbage_collect();
  EXPECT_EQ(gcs_done, done);
  for (int i = 0; i < 100; i++) Fcons(Qnil, Qnil);
  unbind_to(count, Qnil);
  EXPECT_EQ(garbage_collection_inhibited, 0);
  EXPECT_EQ(consing_until_gc, countdown - 100 * 16);
}

// --- The validity check ---------------------------------------------------------------------------

TEST_F(Gc, ValidLispObjectP) {
  alignas(8) static char not_an_object[16];
  lisp_object live = Fcons(Qnil, Qnil);
  hidden dead = garbage_cons();
  collect();
  struct row {
    const char *what;
    lisp_object obj;
    int expected;
  };
  const row rows[] = {
      {"fixnum", make_fixnum(12), 1},
      {"symbol word 96", XIL(96), 1},
      {"symbol word 56", XIL(56), 0},
      {"live cons", live, 1},
      {"cons word into its cdr", XIL(live.i + 8), 0},
      {"dead cons", dead.get(), 0},
      {"buffer defaults", make_lisp_buffer(&buffer_defaults), 2},
      {"readable static as cons", make_lisp_ptr(not_an_object, Lisp_Cons), 1},
      {"readable static as float", make_lisp_ptr(not_an_object, Lisp_Float), 0},
      {"unreadable address", XIL(0x10 + Lisp_Cons), 0},
      {"pure empty string", empty_unibyte_string, 1},
  };
  for (const row &r : rows) EXPECT_EQ(valid_lisp_object_p(r.obj), r.expected) << r.what;
}

}  // namespace
