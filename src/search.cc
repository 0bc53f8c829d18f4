// Newline scanning: finding the Nth newline before or after a position with a
// byte search over each side of the gap, and the per-buffer newline cache
// (a region cache of stretches known to hold no newline) that lets repeated
// scans over long lines skip them.

#include "search.h"

#include <cstring>
#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "alloc.h"
#include "buffer.h"
#include "eval.h"
#include "region-cache.h"

// The newline cache to use for a scan of the current buffer, after following
// `cache-long-scans': the base buffer owns the cache; it is freed as soon as
// the option is seen to be nil and made when it is non-nil.
static region_cache *newline_cache_on_off(buffer *b, buffer **owner) {
  buffer *base = b->base_buffer ? b->base_buffer : b;
  *owner = base;
  bool base_wants = !b->base_buffer || !NILP(BVAR(base, cache_long_scans));
  if (NILP(BVAR(b, cache_long_scans))) {
    // An indirect buffer leaves alone a cache its base still wants.
    if (!(b->base_buffer && base_wants) && base->newline_cache) {
      free_region_cache(base->newline_cache);
      base->newline_cache = nullptr;
    }
    return nullptr;
  }
  if (!base->newline_cache && base_wants) base->newline_cache = new_region_cache();
  return base->newline_cache;
}

// The last byte position reachable from BYTEPOS without crossing the gap or
// the accessible end, and the first reachable going back from it.
static intptr_t contiguous_ceiling(intptr_t bytepos) {
  return (bytepos < GPT_BYTE && GPT < ZV ? GPT_BYTE : ZV_BYTE) - 1;
}
static intptr_t contiguous_floor(intptr_t bytepos) {
  return BEGV <= GPT && GPT_BYTE <= bytepos ? GPT_BYTE : BEGV_BYTE;
}

// Record that the bytes FROM_BYTE..TO_BYTE hold no newline.
static void know_no_newline(buffer *owner, region_cache *cache, intptr_t from_byte, intptr_t to_byte) {
  if (from_byte < to_byte) know_region_cache(owner, cache, BYTE_TO_CHAR(from_byte), BYTE_TO_CHAR(to_byte));
}

// Stretches counted whole when they cannot hold the newline looked for, on
// scans for more newlines than finding them one by one does well.
constexpr intptr_t COUNT_CHUNK = 4096, COUNT_CHUNK_MIN_NEWLINES = 64;

// The newlines among the N bytes at P.
static intptr_t count_newlines(const unsigned char *p, intptr_t n) {
  intptr_t found = 0, i = 0;
#ifdef __SSE2__
  const __m128i nl = _mm_set1_epi8('\n'), zero = _mm_setzero_si128();
  while (n - i >= 16) {
    // Byte counters gain 1 per match (a match compares as -1); summed before they can wrap.
    __m128i acc = zero;
    intptr_t blocks = (n - i) / 16 < 255 ? (n - i) / 16 : 255;
    for (intptr_t b = 0; b < blocks; b++, i += 16)
      acc = _mm_sub_epi8(acc, _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i *>(p + i)), nl));
    __m128i sums = _mm_sad_epu8(acc, zero);
    found += _mm_cvtsi128_si32(sums) + _mm_extract_epi16(sums, 4);
  }
#endif
  for (; i < n; i++) found += p[i] == '\n';
  return found;
}

// The forward scan; CACHE may be null.  *COUNT is decreased for each newline
// found; the result is the position after the one that brings it to 0, or END.
static intptr_t scan_forward(buffer *owner, region_cache *cache, intptr_t start, intptr_t start_byte, intptr_t end,
                             intptr_t end_byte, intptr_t *count, intptr_t *bytepos, bool allow_quit) {
  while (start < end) {
    intptr_t ceiling_byte = end_byte - 1;
    if (cache) {
      intptr_t next_change = end;
      bool known = true;
      while (start < end && known) {
        intptr_t limit;
        known = region_cache_forward(owner, cache, start, &next_change) != 0;
        if (known) {
          start = next_change < ZV ? next_change : ZV;  // the stretch has no newline
          limit = next_change = end;
        } else {
          limit = next_change < end ? next_change : end;
        }
        if (start >= end) break;
        start_byte = CHAR_TO_BYTE(start);
        // Newlines right here need no byte search (runs of empty lines).
        while (start < limit && FETCH_BYTE(start_byte) == '\n') {
          start++, start_byte++;
          if (--*count == 0) {
            *bytepos = start_byte;
            return start;
          }
        }
      }
      if (start >= end) break;
      intptr_t next_known_byte = CHAR_TO_BYTE(next_change) - 1;
      if (next_known_byte < ceiling_byte) ceiling_byte = next_known_byte;
    }
    intptr_t gap_ceiling = contiguous_ceiling(start_byte);
    if (gap_ceiling < ceiling_byte) ceiling_byte = gap_ceiling;

    // Contiguous bytes start_byte..ceiling_byte.
    intptr_t from_byte = start_byte;
    // Without a cache to teach, whole stretches short of the newline wanted
    // are only counted, which is faster than finding each newline.
    while (!cache && *count >= COUNT_CHUNK_MIN_NEWLINES && ceiling_byte + 1 - from_byte >= COUNT_CHUNK) {
      intptr_t n = count_newlines(BYTE_POS_ADDR(from_byte), COUNT_CHUNK);
      if (n >= *count) break;
      *count -= n;
      from_byte += COUNT_CHUNK;
      if (allow_quit && n) maybe_quit();
    }
    while (from_byte <= ceiling_byte) {
      const unsigned char *p = BYTE_POS_ADDR(from_byte);
      auto *nl = static_cast<const unsigned char *>(std::memchr(p, '\n', size_t(ceiling_byte + 1 - from_byte)));
      intptr_t stop_byte = nl ? from_byte + (nl - p) : ceiling_byte + 1;
      if (cache) know_no_newline(owner, cache, from_byte, stop_byte);
      if (!nl) break;
      from_byte = stop_byte + 1;
      if (--*count == 0) {
        *bytepos = from_byte;
        return BYTE_TO_CHAR(from_byte);
      }
      if (allow_quit) maybe_quit();
    }
    start_byte = ceiling_byte + 1;
    start = BYTE_TO_CHAR(start_byte);
  }
  *bytepos = end_byte;
  return end;
}

// The mirror of scan_forward: *COUNT (negative) rises for each newline found.
static intptr_t scan_backward(buffer *owner, region_cache *cache, intptr_t start, intptr_t start_byte, intptr_t end,
                              intptr_t end_byte, intptr_t *count, intptr_t *bytepos, bool allow_quit) {
  while (start > end) {
    intptr_t floor_byte = end_byte;
    if (cache) {
      intptr_t next_change = end;
      bool known = true;
      while (start > end && known) {
        intptr_t limit;
        known = region_cache_backward(owner, cache, start, &next_change) != 0;
        if (known) {
          start = next_change > BEGV ? next_change : BEGV;
          limit = next_change = end;
        } else {
          limit = next_change > end ? next_change : end;
        }
        if (start <= end) break;
        start_byte = CHAR_TO_BYTE(start);
        while (start > limit && FETCH_BYTE(start_byte - 1) == '\n') {
          if (++*count >= 0) {
            *bytepos = start_byte;
            return start;
          }
          start--, start_byte--;
        }
      }
      if (start <= end) break;
      intptr_t known_end_byte = CHAR_TO_BYTE(next_change);
      if (known_end_byte > floor_byte) floor_byte = known_end_byte;
    }
    intptr_t gap_floor = contiguous_floor(start_byte - 1);
    if (gap_floor > floor_byte) floor_byte = gap_floor;

    // Contiguous bytes floor_byte..start_byte - 1, searched from the top.
    intptr_t to_byte = start_byte;
    while (to_byte > floor_byte) {
      const unsigned char *p = BYTE_POS_ADDR(floor_byte);
      auto *nl = static_cast<const unsigned char *>(memrchr(p, '\n', size_t(to_byte - floor_byte)));
      intptr_t after_byte = nl ? floor_byte + (nl - p) + 1 : floor_byte;
      if (cache) know_no_newline(owner, cache, after_byte, to_byte);
      if (!nl) break;
      if (++*count >= 0) {
        *bytepos = after_byte;
        return BYTE_TO_CHAR(after_byte);
      }
      to_byte = after_byte - 1;
      if (allow_quit) maybe_quit();
    }
    start_byte = floor_byte;
    start = BYTE_TO_CHAR(start_byte);
  }
  *bytepos = end_byte;
  return end;
}

intptr_t find_newline(intptr_t start, intptr_t start_byte, intptr_t end, intptr_t end_byte, intptr_t count,
                      intptr_t *counted, intptr_t *bytepos, bool allow_quit) {
  if (!end) {
    end = count > 0 ? ZV : BEGV;
    end_byte = count > 0 ? ZV_BYTE : BEGV_BYTE;
  }
  if (end_byte == -1) end_byte = CHAR_TO_BYTE(end);
  if (start_byte == -1) start_byte = CHAR_TO_BYTE(start);
  buffer *owner;
  region_cache *cache = newline_cache_on_off(current_buffer, &owner);
  intptr_t wanted = count, found_byte;
  intptr_t result = count > 0 ? scan_forward(owner, cache, start, start_byte, end, end_byte, &count, &found_byte,
                                             allow_quit)
                              : scan_backward(owner, cache, start, start_byte, end, end_byte, &count, &found_byte,
                                              allow_quit);
  // COUNT now holds the newlines still missing, with their sign.
  if (counted) *counted = wanted - count;
  if (bytepos) *bytepos = found_byte;
  return result;
}

intptr_t find_newline1(intptr_t start, intptr_t start_byte, intptr_t end, intptr_t end_byte, intptr_t count,
                       intptr_t *counted, intptr_t *bytepos, bool allow_quit) {
  if (start_byte == -1) start_byte = CHAR_TO_BYTE(start);
  if (count <= 0 || start == end) {
    if (counted) *counted = 0;
    if (bytepos) *bytepos = start_byte;
    return start;
  }
  if (!end) end = ZV, end_byte = ZV_BYTE;
  if (end_byte == -1) end_byte = CHAR_TO_BYTE(end);
  intptr_t wanted = count, found_byte;
  intptr_t result = scan_forward(nullptr, nullptr, start, start_byte, end, end_byte, &count, &found_byte, allow_quit);
  if (counted) *counted = wanted - count;
  if (bytepos) *bytepos = found_byte;
  return result;
}

void scan_newline(intptr_t start, intptr_t start_byte, intptr_t limit, intptr_t limit_byte, intptr_t count,
                  bool allow_quit) {
  intptr_t bytepos;
  intptr_t pos = find_newline(start, start_byte, limit, limit_byte, count, nullptr, &bytepos, allow_quit);
  temp_set_point_both(current_buffer, pos, bytepos);  // LIMIT itself when too few were found
}

intptr_t scan_newline_from_point(intptr_t count, intptr_t *charpos, intptr_t *bytepos) {
  intptr_t counted;
  if (count <= 0)
    *charpos = find_newline(PT, PT_BYTE, BEGV, BEGV_BYTE, count - 1, &counted, bytepos, true);
  else
    *charpos = find_newline(PT, PT_BYTE, ZV, ZV_BYTE, count, &counted, bytepos, true);
  return counted;
}

intptr_t find_newline_no_quit(intptr_t from, intptr_t frombyte, intptr_t count, intptr_t *bytepos) {
  return find_newline(from, frombyte, 0, -1, count, nullptr, bytepos, false);
}

intptr_t find_before_next_newline(intptr_t from, intptr_t to, intptr_t count, intptr_t *bytepos) {
  intptr_t counted, pos_byte;
  intptr_t pos = find_newline(from, -1, to, -1, count, &counted, &pos_byte, true);
  if (counted == count) pos--, pos_byte--;  // onto the newline itself, one byte long
  if (bytepos) *bytepos = pos_byte;
  return pos;
}

// The positions of the accessible region's newlines, found one at a time by
// FIND (with the cache or without), in a vector.
static lisp_object newline_positions(intptr_t (*find)(intptr_t, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t *,
                                                      intptr_t *, bool)) {
  intptr_t total;
  find(BEGV, BEGV_BYTE, ZV, ZV_BYTE, PTRDIFF_MAX, &total, nullptr, true);
  lisp_object v = make_vector(total, make_fixnum(-1));
  intptr_t pos = BEGV, pos_byte = BEGV_BYTE;
  for (intptr_t i = 0; i < total && pos < ZV; i++) {
    intptr_t counted;
    pos = find(pos, pos_byte, ZV, ZV_BYTE, 1, &counted, &pos_byte, true);
    if (counted == 0) break;
    ASET(v, i, make_fixnum(pos - 1));
  }
  return v;
}

DEFUN("newline-cache-check", Fnewline_cache_check, Snewline_cache_check, 0, 1, 0,
      "Check the newline cache of BUFFER (default the current buffer) against a plain scan.\n"
      "Return [WITH-CACHE WITHOUT-CACHE], the positions of the newlines of the accessible\n"
      "region found each way, or nil when the buffer does not use a newline cache.")
(lisp_object buffer_arg) {
  buffer *b = current_buffer;
  if (!NILP(buffer_arg)) {
    CHECK_BUFFER(buffer_arg);
    b = XBUFFER(buffer_arg);
  }
  if (b->base_buffer) b = b->base_buffer;
  if (NILP(BVAR(b, cache_long_scans)) || !b->newline_cache) return Qnil;
  ptrdiff_t depth = specpdl_depth();
  if (!NILP(buffer_arg)) {
    record_unwind_protect(set_buffer_if_live, Fcurrent_buffer());
    set_buffer_internal_1(b);
  }
  lisp_object with_cache = newline_positions(find_newline);
  lisp_object without_cache = newline_positions(find_newline1);
  lisp_object result = make_vector(2, Qnil);
  ASET(result, 0, with_cache);
  ASET(result, 1, without_cache);
  return unbind_to(depth, result);
}

void syms_of_search() {}
