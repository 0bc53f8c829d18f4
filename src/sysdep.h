// System-dependent services: for now the random-number generator behind
// `random', seeded from the system's entropy or from given bytes, and the
// system's memory figures.
#pragma once

#include <cstddef>
#include <cstdint>

// Reseed from the system's entropy, falling back to the time and process id.
void init_random();
// Reseed from LENGTH bytes at DATA: the same bytes always give the same sequence.
void seed_random(const void *data, ptrdiff_t length);
// A random value uniformly distributed over 0 .. 2^62 - 1.
uint64_t get_random();
// A random 64-bit value.
uint64_t get_random_ulong();

// open(2) with close-on-exec, repeated while interrupted; never quits, so
// that start-up and fatal paths may use it.  The descriptor or -1 (errno).
int rerid_open_noquit(const char *file, int oflags);

// Registers `memory-info'.
void syms_of_sysdep();
