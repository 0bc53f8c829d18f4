// Region caches: the boundary array with its gap, marking stretches known or
// unknown, invalidation by the change protocol and the lazy repair that the
// next consultation makes, and the two queries.

#include "region-cache.h"

#include <cstring>

#include "alloc.h"
#include "buffer.h"

// A change this far from the pending one forces a repair first, so that the
// stretch between them is not forgotten.
constexpr intptr_t PRESERVE_THRESHOLD = 500;
constexpr intptr_t INITIAL_SLOTS = 40;

static cache_boundary &slot(const region_cache *c, intptr_t i) {
  return c->boundaries[i < c->gap_start ? i : i + c->gap_len];
}
static intptr_t boundary_pos(const region_cache *c, intptr_t i) {
  return (i < c->gap_start ? c->buffer_beg : c->buffer_end) + slot(c, i).pos;
}
static int boundary_value(const region_cache *c, intptr_t i) { return slot(c, i).value; }

region_cache *new_region_cache() {
  auto *c = static_cast<region_cache *>(xmalloc(sizeof(region_cache)));
  c->boundaries = static_cast<cache_boundary *>(xmalloc(INITIAL_SLOTS * sizeof(cache_boundary)));
  c->boundaries[0] = {0, 0};
  c->cache_len = 1;
  c->gap_start = 1;
  c->gap_len = INITIAL_SLOTS - 1;
  c->beg_unchanged = c->end_unchanged = 0;
  c->buffer_beg = c->buffer_end = BEG;
  c->hint = 0;
  return c;
}

void free_region_cache(region_cache *c) {
  xfree(c->boundaries);
  xfree(c);
}

// The last boundary at or before POS.  The one found last and the two after
// it are tried first: a scan asks about position after position, and a
// newline scan steps over a known run and the newline after it.
static intptr_t find_cache_boundary(region_cache *c, intptr_t pos) {
  intptr_t h = c->hint;
  if (h < c->cache_len && boundary_pos(c, h) <= pos)
    for (intptr_t i = h; i < h + 3; i++)
      if (i + 1 == c->cache_len || pos < boundary_pos(c, i + 1)) return c->hint = i;
  intptr_t low = 0, high = c->cache_len;
  while (low + 1 < high) {
    intptr_t mid = low / 2 + high / 2 + (low & high & 1);  // no overflow
    if (pos < boundary_pos(c, mid))
      high = mid;
    else
      low = mid;
  }
  return c->hint = low;
}

// The gap to boundary number POS with at least MIN_SIZE free slots; each
// boundary crossing it changes between start- and end-relative form.
static void move_cache_gap(region_cache *c, intptr_t pos, intptr_t min_size) {
  intptr_t span = c->buffer_end - c->buffer_beg;
  while (c->gap_start < pos) {
    cache_boundary b = c->boundaries[c->gap_start + c->gap_len];
    b.pos += span;
    c->boundaries[c->gap_start++] = b;
  }
  if (c->gap_len < min_size) {
    intptr_t old_slots = c->cache_len + c->gap_len, slots = old_slots;
    c->boundaries = static_cast<cache_boundary *>(
        xpalloc(c->boundaries, &slots, min_size - c->gap_len, -1, sizeof(cache_boundary)));
    intptr_t after = old_slots - (c->gap_start + c->gap_len);
    std::memmove(c->boundaries + slots - after, c->boundaries + old_slots - after, size_t(after) * sizeof(cache_boundary));
    c->gap_len = slots - c->cache_len;
  }
  while (c->gap_start > pos) {
    cache_boundary b = c->boundaries[--c->gap_start];
    b.pos -= span;
    c->boundaries[c->gap_start + c->gap_len] = b;
  }
}

static void insert_cache_boundary(region_cache *c, intptr_t i, intptr_t pos, int value) {
  eassert(0 < i && i <= c->cache_len);  // boundary 0 stays first
  move_cache_gap(c, i, 1);
  c->boundaries[i] = {pos - c->buffer_beg, value};
  c->gap_start++;
  c->gap_len--;
  c->cache_len++;
}

// Boundaries START..END-1 go into the gap.
static void delete_cache_boundaries(region_cache *c, intptr_t start, intptr_t end) {
  intptr_t len = end - start;
  if (c->gap_start <= start) {
    move_cache_gap(c, start, 0);
    c->gap_len += len;
  } else if (end <= c->gap_start) {
    move_cache_gap(c, end, 0);
    c->gap_start = start;
    c->gap_len += len;
  } else {
    c->gap_start = start;
    c->gap_len += len;
  }
  c->cache_len -= len;
}

// START..END takes VALUE; neighbouring boundaries never end up with equal values.
static void set_cache_region(region_cache *c, intptr_t start, intptr_t end, int value) {
  if (start >= end) return;
  eassert(c->buffer_beg <= start && end <= c->buffer_end);
  intptr_t s = find_cache_boundary(c, start);
  intptr_t e = find_cache_boundary(c, end - 1) + 1;
  int value_at_end = boundary_value(c, e - 1);  // what holds just before END
  if (s + 1 < e) delete_cache_boundaries(c, s + 1, e);

  if (boundary_pos(c, s) == start) {
    if (s > 0 && boundary_value(c, s - 1) == value) {
      delete_cache_boundaries(c, s, s + 1);  // the previous run extends over START
      s--;
    } else {
      slot(c, s).value = value;
    }
  } else if (boundary_value(c, s) != value) {
    insert_cache_boundary(c, s + 1, start, value);
    s++;
  }

  e = s + 1;
  if (end == c->buffer_end) return;  // VALUE runs to the end
  if (e >= c->cache_len || boundary_pos(c, e) > end) {
    if (value_at_end != value) insert_cache_boundary(c, e, end, value_at_end);
  } else if (boundary_pos(c, e) == end && boundary_value(c, e) == value) {
    delete_cache_boundaries(c, e, e + 1);
  }
}

// Bring C up to date with B after the changes it was told of: the changed
// stretch becomes unknown, everything outside it keeps what was known.
static void revalidate_region_cache(buffer *b, region_cache *c) {
  intptr_t change_start = c->buffer_beg + c->beg_unchanged;
  intptr_t change_end = c->buffer_end - c->end_unchanged;
  if (change_start > change_end) return;  // the unchanged parts overlap: nothing changed
  if (change_start == change_end) {
    // Only an insertion at one point: boundaries after it are end-relative and right already.
    move_cache_gap(c, find_cache_boundary(c, change_start) + 1, 0);
    c->buffer_beg = BEG;
    c->buffer_end = BUF_Z(b);
    set_cache_region(c, change_start, c->buffer_end - c->end_unchanged, 0);
  } else {
    set_cache_region(c, change_start, change_end, 0);
    move_cache_gap(c, find_cache_boundary(c, change_start) + 1, 0);
    c->buffer_beg = BEG;
    c->buffer_end = BUF_Z(b);
    // The stretch may have shrunk to nothing: the boundary after the gap then
    // meets the one before it, and the later one describes the text after the change.
    intptr_t after = c->gap_start;
    if (after < c->cache_len && boundary_pos(c, after) == boundary_pos(c, after - 1)) {
      int value = boundary_value(c, after);
      if (after - 1 > 0 && boundary_value(c, after - 2) == value) {
        delete_cache_boundaries(c, after - 1, after + 1);
      } else {
        slot(c, after - 1).value = value;
        delete_cache_boundaries(c, after, after + 1);
      }
    }
    // A deletion that reached the end leaves the unknown run emptied at the
    // new end; such a boundary describes nothing and could match its neighbour.
    intptr_t last = c->cache_len - 1;
    if (last > 0 && boundary_pos(c, last) == c->buffer_end) delete_cache_boundaries(c, last, last + 1);
  }
  c->beg_unchanged = c->end_unchanged = c->buffer_end - c->buffer_beg;
}

void invalidate_region_cache(buffer *b, region_cache *c, intptr_t head, intptr_t tail) {
  intptr_t z = BUF_Z(b);
  if ((BEG + c->beg_unchanged) - (z - tail) > PRESERVE_THRESHOLD ||
      (BEG + head) - (z - c->end_unchanged) > PRESERVE_THRESHOLD)
    revalidate_region_cache(b, c);
  if (head < c->beg_unchanged) c->beg_unchanged = head;
  if (tail < c->end_unchanged) c->end_unchanged = tail;
}

void know_region_cache(buffer *b, region_cache *c, intptr_t start, intptr_t end) {
  eassert(BEG <= start && start <= end && end <= BUF_Z(b));
  revalidate_region_cache(b, c);
  set_cache_region(c, start, end, 1);
}

int region_cache_forward(buffer *b, region_cache *c, intptr_t pos, intptr_t *next) {
  revalidate_region_cache(b, c);
  intptr_t z = BUF_Z(b);
  if (pos >= z) {
    if (next) *next = z;
    return 0;
  }
  intptr_t i = find_cache_boundary(c, pos);
  int value = boundary_value(c, i);
  if (next) {
    intptr_t j = i + 1;
    while (j < c->cache_len && boundary_value(c, j) == value) j++;
    *next = j < c->cache_len ? boundary_pos(c, j) : z;
  }
  return value;
}

int region_cache_backward(buffer *b, region_cache *c, intptr_t pos, intptr_t *next) {
  revalidate_region_cache(b, c);
  if (pos <= BEG) {
    if (next) *next = BEG;
    return 0;
  }
  intptr_t i = find_cache_boundary(c, pos - 1);
  int value = boundary_value(c, i);
  if (next) {
    intptr_t j = i;
    while (j > 0 && boundary_value(c, j - 1) == value) j--;
    *next = j > 0 ? boundary_pos(c, j) : BEG;
  }
  return value;
}

const char *region_cache_fault(const region_cache *c) {
  if (c->cache_len < 1 || c->gap_len < 0 || c->gap_start < 1 || c->gap_start > c->cache_len)
    return "gap outside the boundary array or boundary 0 after it";
  if (c->buffer_beg != BEG || c->buffer_end < c->buffer_beg) return "cached text bounds wrong";
  if (boundary_pos(c, 0) != BEG) return "boundary 0 not at BEG";
  intptr_t span = c->buffer_end - c->buffer_beg;
  if (c->beg_unchanged < 0 || c->beg_unchanged > span || c->end_unchanged < 0 || c->end_unchanged > span)
    return "unchanged counts outside the cached text";
  for (intptr_t i = 0; i < c->cache_len; i++) {
    int v = boundary_value(c, i);
    if (v != 0 && v != 1) return "boundary value not 0 or 1";
    if (i == 0) continue;
    if (boundary_pos(c, i) >= c->buffer_end) return "boundary at or after the end of the cached text";
    if (boundary_pos(c, i) <= boundary_pos(c, i - 1)) return "boundaries not ascending";
    if (boundary_value(c, i - 1) == v) return "neighbouring boundaries with equal values";
  }
  return nullptr;
}
