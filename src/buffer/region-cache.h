// Region caches: which stretches of a buffer a long scan already knows
// something about (value 1) and which not (value 0).  Edits only lower the
// counts of unchanged text; the cache is repaired at its next consultation.
#pragma once

#include <cstdint>

struct buffer;

struct cache_boundary {
  intptr_t pos;   // from buffer_beg before the gap, from buffer_end (<= 0) after it
  int32_t value;  // holds from here to the next boundary or the end of the text
};

// Boundaries sorted by position, with a gap of free slots at the last place
// of work; boundary 0 is at BEG and before the gap.  Boundaries after the gap
// are end-relative, so that edits between them and the gap move them for free.
struct region_cache {
  cache_boundary *boundaries;
  intptr_t gap_start, gap_len, cache_len;
  intptr_t beg_unchanged, end_unchanged;  // characters unchanged since the last revalidation
  intptr_t buffer_beg, buffer_end;        // BEG and Z at the last revalidation
  intptr_t hint;                          // the boundary last found: scans look up ascending positions
};

// A cache that knows nothing; free it with free_region_cache.
region_cache *new_region_cache();
void free_region_cache(region_cache *c);
// The text of B between its first HEAD and last TAIL characters is about to
// change; constant time, unless a far pending change forces repair first.
void invalidate_region_cache(buffer *b, region_cache *c, intptr_t head, intptr_t tail);
// Record START..END (BEG <= START <= END <= Z of B) as known.
void know_region_cache(buffer *b, region_cache *c, intptr_t start, intptr_t end);
// The value at POS and, in *NEXT when given, where its run ends (Z when POS >= Z).
int region_cache_forward(buffer *b, region_cache *c, intptr_t pos, intptr_t *next);
// The value of the character before POS and, in *NEXT when given, where its run
// starts (BEG when POS <= BEG).
int region_cache_backward(buffer *b, region_cache *c, intptr_t pos, intptr_t *next);
// Null when C is well formed (gap inside the array, boundary 0 at BEG before
// the gap, positions ascending and before the end, values 0 or 1 with no equal
// neighbours, unchanged counts in range), else the first fault found.  Never signals.
const char *region_cache_fault(const region_cache *c);
