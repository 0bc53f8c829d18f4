// The CPU and memory profilers: the native logs mapping backtraces to counts
// (filled inside the SIGPROF handler, so they never allocate), their
// eviction, the profiling timer, and the export of a log as a hash table.

#include "profiler.h"
#include "sysdep.h"

#include <pthread.h>
#include <signal.h>
#include <sys/time.h>
#include <ucontext.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <ctime>

#include "alloc.h"
#include "pdumper.h"
#include "eval.h"
#include "fns.h"
#include "timefns.h"

namespace {

// One log's table, in a single block: TRACE (DEPTH values), KEYS (SIZE x
// DEPTH values), HASH and COUNTS (SIZE each), INDEX (INDEX_SIZE bucket heads)
// and NEXT (SIZE links, bucket chains for used entries, the free list else).
struct log_data {
  int size, depth, index_size;
  lisp_object *trace;
  int *index;
  int *next;
  uint64_t *hash;
  lisp_object *keys;
  int64_t *counts;  // an entry is in use exactly when its count is positive
  int free;         // first free entry, -1 when full
};

struct profiler_log {
  log_data *log;      // null before the first start and after an export
  int64_t gc_count;   // samples taken while the collector ran
  int64_t discarded;  // weight of evicted entries
};

profiler_log cpu, memory;

enum cpu_running_state { NOT_RUNNING, TIMER_SETTIME_RUNNING, SETITIMER_RUNNING };
cpu_running_state profiler_cpu_running;
intmax_t profiler_cpu_interval;  // nanoseconds, for the restart after an export
timer_t profiler_timer;
bool profiler_timer_ok;

int64_t saturated_add(int64_t a, int64_t b) {
  int64_t sum;
  return ckd_add(&sum, a, b) || sum > MOST_POSITIVE_FIXNUM ? MOST_POSITIVE_FIXNUM : sum;
}

int clip_to_int(intmax_t n, int max) { return n < 0 ? 0 : n > max ? max : int(n); }

// A log sized from the variables.  An empty table has nowhere to put the
// first sample, so it gets one entry at least; the bucket count 2 x size + 1
// must stay an int.
log_data *make_log() {
  int size = clip_to_int(profiler_log_size, (INT_MAX - 1) / 2);
  if (size < 1) size = 1;
  int depth = clip_to_int(profiler_max_stack_depth, INT_MAX);
  int index_size = 2 * size + 1;

  // One block for everything, so that memory-full cannot leave half a log.
  ptrdiff_t nkeys, words, total;
  if (ckd_mul(&nkeys, ptrdiff_t(size), ptrdiff_t(depth)) || ckd_add(&words, nkeys, ptrdiff_t(depth)) ||
      ckd_add(&words, words, 2 * ptrdiff_t(size)) || ckd_mul(&total, words, ptrdiff_t(8)) ||
      ckd_add(&total, total, ptrdiff_t(sizeof(log_data)) + 4 * (ptrdiff_t(index_size) + size)))
    memory_full(SIZE_MAX);
  auto *log = static_cast<log_data *>(xmalloc(size_t(total)));
  log->size = size;
  log->depth = depth;
  log->index_size = index_size;
  log->trace = reinterpret_cast<lisp_object *>(log + 1);
  log->keys = log->trace + depth;
  log->hash = reinterpret_cast<uint64_t *>(log->keys + nkeys);
  log->counts = reinterpret_cast<int64_t *>(log->hash + size);
  log->index = reinterpret_cast<int *>(log->counts + size);
  log->next = log->index + index_size;

  for (ptrdiff_t i = 0; i < depth + nkeys; i++) log->trace[i] = Qnil;
  for (int i = 0; i < index_size; i++) log->index[i] = -1;
  for (int i = 0; i < size; i++) {
    log->next[i] = i + 1 < size ? i + 1 : -1;
    log->hash[i] = 0;
    log->counts[i] = 0;
  }
  log->free = 0;
  return log;
}

void ensure_log(profiler_log *plog) {
  if (plog->log) return;
  plog->log = make_log();
  plog->gc_count = 0;
  plog->discarded = 0;
}

bool function_equal(lisp_object f1, lisp_object f2) {
  return EQ(f1, f2) || (CLOSUREP(f1) && CLOSUREP(f2) && EQ(AREF(f1, CLOSURE_CODE), AREF(f2, CLOSURE_CODE)));
}

// All instances of one lambda hash alike: a closure counts by its code.
uint64_t trace_hash(const lisp_object *trace, int depth) {
  uint64_t hash = 0;
  for (int i = 0; i < depth; i++) {
    lisp_object f = CLOSUREP(trace[i]) ? AREF(trace[i], CLOSURE_CODE) : trace[i];
    hash = sxhash_combine(hash, XLI(f) >> 2);
  }
  return hash;
}

bool trace_matches(const log_data *log, int entry, uint64_t hash) {
  if (log->hash[entry] != hash) return false;
  const lisp_object *key = log->keys + ptrdiff_t(entry) * log->depth;
  for (int i = 0; i < log->depth; i++)
    if (!function_equal(key[i], log->trace[i])) return false;
  return true;
}

// The median of the medians of thirds: cheap, and near enough the true median
// for eviction to drop about half the table.
int64_t approximate_median(const int64_t *counts, ptrdiff_t n) {
  if (n == 1) return counts[0];
  if (n == 2) return (counts[0] + counts[1]) / 2;
  ptrdiff_t third = n / 3;
  int64_t a = approximate_median(counts, third);
  int64_t b = approximate_median(counts + third, third);
  int64_t c = approximate_median(counts + 2 * third, n - 2 * third);
  if (a > b) std::swap(a, b);  // now a <= b; the middle value is the larger of a and min(b, c)
  return std::max(a, std::min(b, c));
}

// The table is full: drop every entry at or below the approximate median.
void evict_lower_half(profiler_log *plog) {
  log_data *log = plog->log;
  int64_t median = approximate_median(log->counts, log->size);
  for (int i = 0; i < log->size; i++) {
    if (log->counts[i] > median) continue;
    plog->discarded = saturated_add(plog->discarded, log->counts[i]);
    int *link = &log->index[log->hash[i] % uint64_t(log->index_size)];
    while (*link != i) link = &log->next[*link];
    *link = log->next[i];
    log->counts[i] = 0;
    log->next[i] = log->free;
    log->free = i;
  }
}

// Runs in the signal handler too: it reads the backtrace and writes the
// log's arrays, nothing else.
void add_sample(profiler_log *plog, int64_t weight) {
  log_data *log = plog->log;
  if (!log) return;
  if (EQ(backtrace_top_function(), QAutomatic_GC)) {
    // The collector may be marking the keys: the table stays untouched.
    plog->gc_count = saturated_add(plog->gc_count, weight);
    return;
  }
  get_backtrace(log->trace, log->depth);
  uint64_t hash = trace_hash(log->trace, log->depth);
  int *bucket = &log->index[hash % uint64_t(log->index_size)];
  for (int e = *bucket; e >= 0; e = log->next[e])
    if (trace_matches(log, e, hash)) {
      log->counts[e] = saturated_add(log->counts[e], weight);
      return;
    }
  if (log->free < 0) evict_lower_half(plog);
  int e = log->free;
  log->free = log->next[e];
  log->next[e] = *bucket;
  *bucket = e;
  log->hash[e] = hash;
  lisp_object *key = log->keys + ptrdiff_t(e) * log->depth;
  for (int i = 0; i < log->depth; i++) key[i] = log->trace[i];
  log->counts[e] = weight;
}

// The vector [NAME nil] of the summary entries.
lisp_object summary_key(lisp_object name) {
  lisp_object v = make_vector(2, Qnil);
  ASET(v, 0, name);
  return v;
}

// A log's contents as an equal hash table: backtrace vector -> count, with
// the collector's samples and the evicted weight under their own keys.
lisp_object export_log(profiler_log *plog) {
  log_data *log = plog->log;
  intmax_t used = 2;
  for (int e = 0; log && e < log->size; e++) used += log->counts[e] > 0;
  lisp_object table = make_hash_table(&hashtest_equal, used, Weak_None, false);
  lisp_hash_table *h = XHASH_TABLE(table);
  auto add = [h](lisp_object key, int64_t count) {
    uint32_t hash;
    ptrdiff_t i = hash_lookup_get_hash(h, key, &hash);
    if (i < 0)
      hash_put(h, key, make_fixnum(count), hash);
    else  // keys that are equal without being the same functions merge
      set_hash_value_slot(h, i, make_fixnum(saturated_add(XFIXNUM(HASH_VALUE(h, i)), count)));
  };
  if (!log) return table;
  for (int e = 0; e < log->size; e++) {
    if (log->counts[e] <= 0) continue;
    lisp_object key = make_nil_vector(log->depth);
    for (int i = 0; i < log->depth; i++) ASET(key, i, log->keys[ptrdiff_t(e) * log->depth + i]);
    add(key, log->counts[e]);
  }
  if (plog->gc_count) add(summary_key(QAutomatic_GC), plog->gc_count);
  if (plog->discarded) add(summary_key(QDiscarded_Samples), plog->discarded);
  return table;
}

// Export then drop the log; the next start makes a fresh one.
lisp_object take_log(profiler_log *plog) {
  lisp_object table = export_log(plog);
  xfree(plog->log);
  plog->log = nullptr;
  return table;
}

void record_cpu_sample() {
  int overruns = profiler_timer_ok ? timer_getoverrun(profiler_timer) : 0;
  add_sample(&cpu, 1 + (overruns > 0 ? overruns : 0));
}

// SIGPROF: the sample is taken here and now, on the main thread; a tick
// that lands on another thread is passed there.
void handle_profiler_signal(int) { record_cpu_sample(); }
void deliver_profiler_signal(int sig) { deliver_process_signal(sig, handle_profiler_signal); }

void set_profiler_signal(bool handle) {
  struct sigaction action;
  rerid_sigaction_init(&action, handle ? deliver_profiler_signal : SIG_IGN);
  sigaction(SIGPROF, &action, nullptr);
}

// The first clock that takes a timer serves for the life of the process.
void create_profiler_timer() {
  static const clockid_t clocks[] = {CLOCK_THREAD_CPUTIME_ID, CLOCK_PROCESS_CPUTIME_ID, CLOCK_MONOTONIC,
                                     CLOCK_REALTIME};
  for (clockid_t clock : clocks) {
    struct sigevent event = {};
    event.sigev_notify = SIGEV_SIGNAL;
    event.sigev_signo = SIGPROF;
    if (timer_create(clock, &event, &profiler_timer) == 0) {
      profiler_timer_ok = true;
      return;
    }
  }
}

cpu_running_state arm_profiler_timer(intmax_t interval) {
  struct timespec period = {time_t(interval / 1000000000), long(interval % 1000000000)};
  if (!profiler_timer_ok) create_profiler_timer();
  if (profiler_timer_ok) {
    struct itimerspec spec = {period, period};
    if (timer_settime(profiler_timer, 0, &spec, nullptr) == 0) return TIMER_SETTIME_RUNNING;
  }
  struct timeval tv = make_timeval(period);
  struct itimerval spec = {tv, tv};
  return setitimer(ITIMER_PROF, &spec, nullptr) == 0 ? SETITIMER_RUNNING : NOT_RUNNING;
}

void start_cpu_profiler(intmax_t interval) {
  set_profiler_signal(true);
  profiler_cpu_interval = interval;
  profiler_cpu_running = arm_profiler_timer(interval);
  if (profiler_cpu_running == NOT_RUNNING) {
    set_profiler_signal(false);
    error("Unable to start profiler timer");
  }
}

bool stop_cpu_profiler() {
  switch (profiler_cpu_running) {
    case NOT_RUNNING:
      return false;
    case TIMER_SETTIME_RUNNING: {
      struct itimerspec disarm = {};
      timer_settime(profiler_timer, 0, &disarm, nullptr);
      break;
    }
    case SETITIMER_RUNNING: {
      struct itimerval disarm = {};
      setitimer(ITIMER_PROF, &disarm, nullptr);
      break;
    }
  }
  set_profiler_signal(false);  // a tick still pending dies here, before anyone frees the log
  profiler_cpu_running = NOT_RUNNING;
  return true;
}

void mark_log(const log_data *log) {
  if (!log) return;
  for (int e = 0; e < log->size; e++)
    if (log->counts[e] > 0) mark_objects(log->keys + ptrdiff_t(e) * log->depth, log->depth);
}

}  // namespace

bool profiler_memory_running;

void malloc_probe(size_t size) {
  add_sample(&memory, size > size_t(MOST_POSITIVE_FIXNUM) ? MOST_POSITIVE_FIXNUM : int64_t(size));
}

void mark_profiler() {
  mark_log(cpu.log);
  mark_log(memory.log);
}

DEFUN("profiler-cpu-start", Fprofiler_cpu_start, Sprofiler_cpu_start, 1, 1, 0,
      "Start the CPU profiler, sampling the backtrace every SAMPLING-INTERVAL nanoseconds.\n"
      "The log it fills is sized by `profiler-log-size' and `profiler-max-stack-depth'.")
(lisp_object sampling_interval) {
  if (profiler_cpu_running != NOT_RUNNING) error("CPU profiler is already running");
  ensure_log(&cpu);
  if (!FIXNUMP(sampling_interval) || XFIXNUM(sampling_interval) < 1) {
    profiler_cpu_running = NOT_RUNNING;
    error("Invalid sampling interval");
  }
  start_cpu_profiler(XFIXNUM(sampling_interval));
  return Qt;
}

DEFUN("profiler-cpu-stop", Fprofiler_cpu_stop, Sprofiler_cpu_stop, 0, 0, 0,
      "Stop the CPU profiler, keeping its log.  Return t if it was running, else nil.")
() { return stop_cpu_profiler() ? Qt : Qnil; }

DEFUN("profiler-cpu-running-p", Fprofiler_cpu_running_p, Sprofiler_cpu_running_p, 0, 0, 0,
      "Return t while the CPU profiler runs, else nil.")
() { return profiler_cpu_running != NOT_RUNNING ? Qt : Qnil; }

DEFUN("profiler-cpu-log", Fprofiler_cpu_log, Sprofiler_cpu_log, 0, 0, 0,
      "Return the CPU profile as a hash table and discard it.\n"
      "Each key is a backtrace, a vector of functions with the innermost first and nil\n"
      "where the stack was shallower; its value counts the samples taken there.\n"
      "A running profiler goes on with an empty log.")
() {
  bool was_running = stop_cpu_profiler();
  lisp_object table = take_log(&cpu);
  if (was_running) {
    ensure_log(&cpu);
    start_cpu_profiler(profiler_cpu_interval);
  }
  return table;
}

DEFUN("profiler-memory-start", Fprofiler_memory_start, Sprofiler_memory_start, 0, 0, 0,
      "Start the memory profiler, sampling the backtrace at each allocation by its size.\n"
      "The log it fills is sized by `profiler-log-size' and `profiler-max-stack-depth'.")
() {
  if (profiler_memory_running) error("Memory profiler is already running");
  ensure_log(&memory);
  profiler_memory_running = true;
  return Qt;
}

DEFUN("profiler-memory-stop", Fprofiler_memory_stop, Sprofiler_memory_stop, 0, 0, 0,
      "Stop the memory profiler, keeping its log.  Return t if it was running, else nil.")
() {
  if (!profiler_memory_running) return Qnil;
  profiler_memory_running = false;
  return Qt;
}

DEFUN("profiler-memory-running-p", Fprofiler_memory_running_p, Sprofiler_memory_running_p, 0, 0, 0,
      "Return t while the memory profiler runs, else nil.")
() { return profiler_memory_running ? Qt : Qnil; }

DEFUN("profiler-memory-log", Fprofiler_memory_log, Sprofiler_memory_log, 0, 0, 0,
      "Return the memory profile as a hash table and discard it.\n"
      "Each key is a backtrace as for `profiler-cpu-log'; its value is the number\n"
      "of bytes allocated there.  A running profiler goes on with an empty log.")
() {
  bool was_running = profiler_memory_running;
  profiler_memory_running = false;  // the export allocates
  lisp_object table = take_log(&memory);
  if (was_running) {
    ensure_log(&memory);
    profiler_memory_running = true;
  }
  return table;
}

DEFUN("function-equal", Ffunction_equal, Sfunction_equal, 2, 2, 0,
      "Return t if F1 and F2 are eq, or closures made from one lambda, else nil.")
(lisp_object f1, lisp_object f2) { return function_equal(f1, f2) ? Qt : Qnil; }

void syms_of_profiler() {
  DEFSYM(QAutomatic_GC, "Automatic GC");
  DEFSYM(QDiscarded_Samples, "Discarded Samples");

  DEFVAR_INT("profiler-max-stack-depth", profiler_max_stack_depth,
             "Backtrace elements a profiler keeps per sample; read when a log is made.");
  profiler_max_stack_depth = 16;
  DEFVAR_INT("profiler-log-size", profiler_log_size,
             "Distinct backtraces a profiler log holds; read when a log is made.\n"
             "A full log drops its less frequent half.");
  profiler_log_size = 10000;


  pdumper_do_now_and_after_load([] { set_gc_mark_hook(GC_MARK_PROFILER, mark_profiler); });
}
