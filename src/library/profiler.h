// The sampling profilers: what the allocator and the collector call.  The
// CPU profiler samples the Lisp backtrace on SIGPROF, the memory profiler on
// each allocation; both keep their samples in fixed native logs.
#pragma once

#include <cstddef>

// Set while the memory profiler runs; the allocator tests it before calling malloc_probe.
extern bool profiler_memory_running;

// Record a memory sample of the current backtrace weighted by SIZE (capped at
// the largest fixnum).  Never allocates or signals.
void malloc_probe(size_t size);

// For the collector: mark the backtraces held by both logs.
void mark_profiler();

void syms_of_profiler();
