// The profilers: samples under chosen backtraces and their export, eviction
// of the less used half, closures of one lambda sharing an entry, the
// collector's samples, the start/stop errors, the allocator's reports, the
// log as a collector root, and both profilers at a 1 ms tick under load.
#include <gtest/gtest.h>

#include <chrono>
#include <initializer_list>
#include <map>
#include <string>

#include "alloc.h"
#include "bignum.h"
#include "eval.h"
#include "fns.h"
#include "forms.h"
#include "lisp_test_util.h"
#include "lisp_world.h"
#include "profiler.h"

namespace {

#ifdef __SANITIZE_ADDRESS__
constexpr bool precise_stack = false;  // instrumented frames leave stale words the scan honours
#else
constexpr bool precise_stack = true;
#endif

// Registered with the collector through staticpro, so whatever is stored here survives a
// collection. The weak table of the log-as-root test lives here while that test collects.
lisp_object test_root;

class Profiler : public ::testing::Test {
 protected:
  // The two variables are global, so each test's changes would leak into the next without these
  // copies, which TearDown writes back.
  intmax_t saved_size = 0, saved_depth = 0;
  void SetUp() override {
    ensure_lisp_world();
    // SetUp runs before each test, but the address of test_root never changes, so one staticpro
    // for the whole process is enough.
    static bool registered;
    if (!registered) staticpro(&test_root), registered = true;
    saved_size = profiler_log_size;
    saved_depth = profiler_max_stack_depth;
    discard_logs();
  }
  void TearDown() override {
    discard_logs();
    profiler_log_size = saved_size;
    profiler_max_stack_depth = saved_depth;
    test_root = Qnil;
  }
  // Stopping comes before taking: a log taken from a running profiler is replaced by a fresh one,
  // whereas after a stop the profiler is left with none. The next start then makes its log from
  // the size and depth set by then.
  static void discard_logs() {
    Fprofiler_cpu_stop();
    Fprofiler_memory_stop();
    Fprofiler_cpu_log();
    Fprofiler_memory_log();
  }
};

// A memory sample of WEIGHT with FRAMES on the backtrace, innermost last.
void sample(std::initializer_list<lisp_object> frames, size_t weight) {
  // Frames are pushed in list order, so the last one is innermost and becomes element 0 of the
  // exported key: sample({a, b}, 2) counts under [b a]. Unwinding to the saved depth removes
  // exactly the frames pushed here.
  ptrdiff_t depth = specpdl_depth();
  for (lisp_object f : frames) record_in_backtrace(f, nullptr, 0);
  malloc_probe(weight);
  unbind_to(depth, Qnil);
}

// The table by printed key.
std::map<std::string, intmax_t> entries(lisp_object table) {
  // Keys that print alike would overwrite each other here, so tests that need to tell closures
  // apart look them up in the table itself.
  std::map<std::string, intmax_t> m;
  lisp_hash_table *h = XHASH_TABLE(table);
  for (ptrdiff_t i = 0; i < HASH_TABLE_SIZE(h); i++)
    if (!hash_unused_entry_key_p(HASH_KEY(h, i))) m[repr(HASH_KEY(h, i))] = XFIXNUM(HASH_VALUE(h, i));
  return m;
}

using counts = std::map<std::string, intmax_t>;

TEST_F(Profiler, SamplesCountByBacktraceAndFullLogsEvictTheLowerHalf) {
  lisp_object a = make_test_symbol("a"), b = make_test_symbol("b"), c = make_test_symbol("c"),
              d = make_test_symbol("d"), e = make_test_symbol("e");
  profiler_max_stack_depth = 1;
  profiler_log_size = 4;
  Fprofiler_memory_start();
  // The two c samples merge into one entry of 5, so the log holds four traces and is full when e
  // arrives.
  sample({a}, 1), sample({b}, 1), sample({c}, 2), sample({c}, 3), sample({d}, 7);
  // Full: the median of (1, 1, (5 + 7) / 2) is 1, so a and b go.
  sample({e}, 1);
  // The variables are read when a log is made: here, at the restart after the export.
  profiler_max_stack_depth = 3;
  // Raising the limits does not touch the log in use: the export below still has keys of one
  // element. The evicted a and b appear as a discarded sum of 1 + 1 = 2.
  profiler_log_size = 100;
  EXPECT_EQ(entries(Fprofiler_memory_log()), (counts{{"[c]", 5}, {"[d]", 7}, {"[e]", 1}, {"[Discarded Samples nil]", 2}}));
  sample({a}, 1);
  EXPECT_EQ(entries(Fprofiler_memory_log()), (counts{{"[a nil nil]", 1}}));
  // Order is part of the key. The first and third samples share one trace, 2 + 4 = 6, while the
  // reversed frames keep their own count of 3.
  sample({a, b}, 2), sample({b, a}, 3), sample({a, b}, 4);
  EXPECT_EQ(entries(Fprofiler_memory_log()), (counts{{"[b a nil]", 6}, {"[a b nil]", 3}}));
}

TEST_F(Profiler, LogSizeBelowOneStillHoldsOneEntryAndDepthZeroOneTrace) {
  lisp_object a = make_test_symbol("a"), b = make_test_symbol("b");
  profiler_max_stack_depth = 1;
  for (intmax_t size : {0, -5}) {
    profiler_log_size = size;
    Fprofiler_memory_start();
    // The samples of a add up to 4; b then needs the only slot, so a is evicted and its 4 moves to
    // the discarded sum.
    sample({a}, 3), sample({a}, 1), sample({b}, 2);
    // Stopping before the log is taken lets the next start, in the loop or after it, make a log
    // from the new settings instead of signalling that the profiler is running.
    Fprofiler_memory_stop();
    EXPECT_EQ(entries(Fprofiler_memory_log()), (counts{{"[b]", 2}, {"[Discarded Samples nil]", 4}})) << size;
  }
  // With no depth every sample shares the one empty backtrace.
  profiler_max_stack_depth = 0;
  Fprofiler_memory_start();
  sample({a}, 3), sample({b}, 2);
  EXPECT_EQ(entries(Fprofiler_memory_log()), (counts{{"[]", 5}}));
}

TEST_F(Profiler, ClosuresOfOneLambdaShareAnEntry) {
  lisp_object car = symbol_named("car"), cdr = symbol_named("cdr");
  lisp_object fns = eval_text("(let ((make #'(lambda (x) #'(lambda () x))))"
                              "  (list (funcall make 1) (funcall make 2) #'(lambda () 3)))",
                              true);
  lisp_object c1 = XCAR(fns), c2 = XCAR(XCDR(fns)), other = XCAR(XCDR(XCDR(fns)));
  ASSERT_TRUE(CLOSUREP(c1) && CLOSUREP(c2) && CLOSUREP(other));
  // The two calls of make must yield distinct objects, or the sharing checked below would prove
  // nothing.
  ASSERT_FALSE(BASE_EQ(c1, c2));

  struct row {
    lisp_object f1, f2;
    bool same;
  } rows[] = {{c1, c2, true},  {c1, c1, true},     {c1, other, false},       {car, car, true},
              {car, cdr, false}, {c1, car, false}, {make_fixnum(1), make_fixnum(1), true}};
  for (const row &r : rows) EXPECT_EQ(Ffunction_equal(r.f1, r.f2), r.same ? Qt : Qnil) << repr(r.f1) << repr(r.f2);

  profiler_max_stack_depth = 2;
  Fprofiler_memory_start();
  // c1 and c2 come from the same lambda with different captured values, so their samples merge to
  // 3 + 4 = 7; the third closure has another body and stays apart with 5.
  sample({car, c1}, 3), sample({car, c2}, 4), sample({car, other}, 5);
  lisp_object table = Fprofiler_memory_log();
  ASSERT_EQ(XFIXNUM(Fhash_table_count(table)), 2);
  // Keys list the innermost frame first, hence the closure before car. The merged entry is looked
  // up through c1, the closure that was sampled first.
  lisp_object key1[] = {c1, car}, key3[] = {other, car};
  EXPECT_EQ(repr(Fgethash(Fvector(2, key1), table, Qnil)), "7");
  EXPECT_EQ(repr(Fgethash(Fvector(2, key3), table, Qnil)), "5");
}

TEST_F(Profiler, SamplesDuringCollectionOnlyCountAsAutomaticGc) {
  lisp_object a = make_test_symbol("a");
  profiler_max_stack_depth = 2;
  Fprofiler_memory_start();
  // Once the innermost frame is the collector's, the outer frames are ignored, so 5 and 2 add up
  // under one key whether or not a was below.
  sample({a, QAutomatic_GC}, 5), sample({QAutomatic_GC}, 2), sample({a}, 1);
  EXPECT_EQ(entries(Fprofiler_memory_log()), (counts{{"[Automatic GC nil]", 7}, {"[a nil]", 1}}));
}

TEST_F(Profiler, CountsSaturateAtTheLargestFixnum) {
  lisp_object a = make_test_symbol("a"), b = make_test_symbol("b");
  profiler_max_stack_depth = 1;
  profiler_log_size = 1;
  Fprofiler_memory_start();
  // With a single slot, a first clamps to the largest fixnum and stays there. The collector's
  // count takes no slot, so it evicts nothing.
  sample({a}, SIZE_MAX), sample({a}, size_t(MOST_POSITIVE_FIXNUM)), sample({QAutomatic_GC}, SIZE_MAX),
      sample({QAutomatic_GC}, 1), sample({b}, 1), sample({a}, SIZE_MAX);  // b then a evicted: the discarded sum saturates too
  EXPECT_EQ(entries(Fprofiler_memory_log()), (counts{{"[a]", MOST_POSITIVE_FIXNUM},
                                                     {"[Automatic GC nil]", MOST_POSITIVE_FIXNUM},
                                                     {"[Discarded Samples nil]", MOST_POSITIVE_FIXNUM}}));
}

TEST_F(Profiler, StartAndStopReportTheirState) {
  for (lisp_object interval :
       {make_fixnum(0), make_fixnum(-5), make_float(1.5), make_int(INTMAX_MAX), Qnil}) {
    EXPECT_TRUE(signals_matching([&] { Fprofiler_cpu_start(interval); }, "Invalid sampling interval")) << repr(interval);
    // A rejected interval must leave the profiler stopped, or the next start would fail for the
    // wrong reason.
    EXPECT_EQ(Fprofiler_cpu_running_p(), Qnil);
  }

  // Intervals are in nanoseconds, so this is 10^10 ns.
  lisp_object ten_seconds = make_fixnum(10000000000);
  EXPECT_EQ(Fprofiler_cpu_start(ten_seconds), Qt);
  EXPECT_EQ(Fprofiler_cpu_running_p(), Qt);
  EXPECT_TRUE(signals_matching([&] { Fprofiler_cpu_start(ten_seconds); }, "CPU profiler is already running"));
  // Taking the log keeps the profiler running on a fresh log.
  EXPECT_TRUE(HASH_TABLE_P(Fprofiler_cpu_log()));
  EXPECT_EQ(Fprofiler_cpu_running_p(), Qt);
  EXPECT_EQ(Fprofiler_cpu_stop(), Qt);
  EXPECT_EQ(Fprofiler_cpu_stop(), Qnil);
  EXPECT_EQ(Fprofiler_cpu_running_p(), Qnil);
  EXPECT_EQ(Fprofiler_cpu_start(ten_seconds), Qt);  // the timer made once serves again
  EXPECT_EQ(Fprofiler_cpu_stop(), Qt);

  EXPECT_EQ(Fprofiler_memory_start(), Qt);
  EXPECT_EQ(Fprofiler_memory_running_p(), Qt);
  EXPECT_TRUE(signals_matching([] { Fprofiler_memory_start(); }, "Memory profiler is already running"));
  EXPECT_EQ(Fprofiler_memory_stop(), Qt);
  EXPECT_EQ(Fprofiler_memory_stop(), Qnil);
  EXPECT_EQ(Fprofiler_memory_running_p(), Qnil);
}

TEST_F(Profiler, TakingALogEmptiesItAndWithoutALogGivesAnEmptyTable) {
  lisp_object a = make_test_symbol("a"), b = make_test_symbol("b");
  profiler_max_stack_depth = 1;
  // SetUp took both logs already.
  for (lisp_object table : {Fprofiler_cpu_log(), Fprofiler_memory_log()}) {
    ASSERT_TRUE(HASH_TABLE_P(table));
    EXPECT_EQ(Fhash_table_count(table), make_fixnum(0));
    // Keys are vectors, so finding an entry by a freshly built backtrace needs a table that
    // compares contents.
    EXPECT_EQ(Fhash_table_test(table), Qequal);
  }

  Fprofiler_memory_start();
  sample({a}, 5);
  EXPECT_EQ(entries(Fprofiler_memory_log()), (counts{{"[a]", 5}}));
  EXPECT_EQ(Fprofiler_memory_running_p(), Qt);
  sample({b}, 2);
  Fprofiler_memory_stop();  // the log survives the stop
  EXPECT_EQ(entries(Fprofiler_memory_log()), (counts{{"[b]", 2}}));
  // The stopped profiler got no new log when the previous one was taken, so this second take
  // yields an empty table.
  EXPECT_EQ(Fhash_table_count(Fprofiler_memory_log()), make_fixnum(0));
}

TEST_F(Profiler, NativeAllocationsReportTheirSizes) {
  lisp_object a = make_test_symbol("a");
  profiler_max_stack_depth = 1;
  Fprofiler_memory_start();
  ptrdiff_t depth = specpdl_depth();
  // The hand-pushed frame gives the allocations below a known backtrace to be counted under.
  record_in_backtrace(a, nullptr, 0);
  void *p = xmalloc(1000);
  void *q = xzalloc(300);
  // A reallocation reports its whole new size, not the growth, and frees subtract nothing: 1000 +
  // 300 + 5000 = 6300. The 77 bytes allocated after the stop are not counted.
  p = xrealloc(p, 5000);
  xfree(p);
  xfree(q);
  unbind_to(depth, Qnil);
  Fprofiler_memory_stop();
  xfree(xmalloc(77));
  EXPECT_EQ(entries(Fprofiler_memory_log()), (counts{{"[a]", 6300}}));
}

// The closure lives only in the weak table and, with SAMPLED, in the log.
__attribute__((noinline)) void weak_closure(lisp_object table, bool sampled) {
  lisp_object closure = eval_text("#'(lambda () 1)", true);
  Fputhash(closure, Qt, table);
  // Started only after the closure is built and stored, so the allocations of those steps leave no
  // samples in the log.
  Fprofiler_memory_start();
  if (sampled) sample({closure}, 1);
  Fprofiler_memory_stop();
}

__attribute__((noinline)) void wipe_stack() {
  // Overwrites the stack area that returned calls used, where a leftover pointer to the closure
  // could keep it alive. The volatile qualifier stops the compiler from dropping the stores.
  volatile char junk[64 * 1024];
  for (size_t i = 0; i < sizeof junk; i++) junk[i] = 0;
}

TEST_F(Profiler, TheLogKeepsItsFunctionsAlive) {
  if (!precise_stack) GTEST_SKIP() << "stale stack words keep garbage";
  // With weak keys the table does not keep the closure alive, so its count shows whether something
  // else does.
  lisp_object args[] = {QCweakness, Qkey};
  test_root = Fmake_hash_table(2, args);
  weak_closure(test_root, true);
  wipe_stack(), garbage_collect();
  EXPECT_EQ(Fhash_table_count(test_root), make_fixnum(1));
  // Taking the log and dropping the result removes the last reference to the closure, so the next
  // collection must clear the table entry.
  Fprofiler_memory_log();
  wipe_stack(), garbage_collect();
  EXPECT_EQ(Fhash_table_count(test_root), make_fixnum(0));
  // The control case: the same steps without a sample leave nothing to hold the closure.
  weak_closure(test_root, false);
  wipe_stack(), garbage_collect();
  EXPECT_EQ(Fhash_table_count(test_root), make_fixnum(0));
}

// Both profilers at a 1 ms tick through seconds of allocating Lisp with a
// log too small for its backtraces: the handler, eviction and the collector
// (marking the logs) all meet.
TEST_F(Profiler, BothProfilersSurviveAllocatingLispAtOneMillisecond) {
  profiler_log_size = 2;
  profiler_max_stack_depth = 16;
  Fprofiler_memory_start();
  Fprofiler_cpu_start(make_fixnum(1000000));
  // Each pass conses a string and a vector onto acc, and every hundredth pass drops up to 50 cells
  // as garbage. The length goes 0 after i = 0, 150 after 100, 300 after 200 and ends at 498.
  const char *work =
      "(let ((i 0) (acc nil))"
      "  (while (< i 300)"
      "    (setq acc (cons (make-string (1+ (mod i 40)) 97) acc))"
      "    (setq acc (cons (funcall #'(lambda (n) (make-vector (mod n 30) n)) i) acc))"
      "    (if (= (mod i 100) 0) (setq acc (nthcdr 50 acc)))"
      "    (setq i (1+ i)))"
      "  (length acc))";
  auto end = std::chrono::steady_clock::now() + std::chrono::seconds(3);
  int rounds = 0;
  while (std::chrono::steady_clock::now() < end) {
    lisp_object n = eval_text(work, true);
    ASSERT_TRUE(FIXNUMP(n));
    rounds++;
  }
  EXPECT_EQ(Fprofiler_cpu_stop(), Qt);
  EXPECT_EQ(Fprofiler_memory_stop(), Qt);
  // Both profilers are stopped by now, so the heap check and the table walks below add no samples.
  EXPECT_STREQ(nullptr, check_heap(nullptr));

  lisp_object cpu_log = Fprofiler_cpu_log();
  EXPECT_GT(entries(cpu_log)["[Automatic GC nil]"], 0);  // ticks landed in the collector too
  for (lisp_object table : {cpu_log, Fprofiler_memory_log()}) {
    intmax_t total = 0, discarded = 0, traces = 0;
    lisp_hash_table *h = XHASH_TABLE(table);
    for (ptrdiff_t i = 0; i < HASH_TABLE_SIZE(h); i++) {
      lisp_object key = HASH_KEY(h, i);
      if (hash_unused_entry_key_p(key)) continue;
      ASSERT_TRUE(VECTORP(key));
      intmax_t count = XFIXNUM(HASH_VALUE(h, i));
      EXPECT_GT(count, 0);
      total += count;
      // The discarded sum and the collector's count have keys of their own and do not count
      // towards the log size, so only the remaining entries are held to the limit of 2 and to the
      // full depth of 16.
      if (BASE_EQ(AREF(key, 0), QDiscarded_Samples)) {
        discarded = count;
      } else if (!BASE_EQ(AREF(key, 0), QAutomatic_GC)) {
        traces++;
        EXPECT_EQ(ASIZE(key), 16);
      }
    }
    EXPECT_GT(total, 0);
    EXPECT_LE(traces, 2);
    // Under gc_stress neither evictions nor ordinary traces are required, only a positive total
    // and at most two traces.
    if (!gc_stress) {
      EXPECT_GT(discarded, 0);
      EXPECT_GT(traces, 0);
    }
  }
  EXPECT_GT(rounds, 0);
}

}  // namespace
