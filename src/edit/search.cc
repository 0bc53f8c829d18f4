// Searching.  Newline scanning over each side of the gap with the per-buffer
// newline cache; the cache of compiled patterns and the regexp primitives
// over the engine; literal search (Boyer-Moore where case equivalents allow a
// byte comparison); each thread's match data; and replacing matched text.

#include "search.h"

#include <algorithm>
#include <cstring>
#include <initializer_list>
#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "alloc.h"
#include "buffer.h"
#include "casefiddle.h"
#include "character.h"
#include "charset.h"
#include "chartab.h"
#include "composite.h"
#include "editfns.h"
#include "eval.h"
#include "fns.h"
#include "insdel.h"
#include "pdumper.h"
#include "regex-rerid.h"
#include "region-cache.h"
#include "syntax.h"

// The newline cache to use for a scan of the current buffer, after following
// `cache-long-scans': the base buffer owns the cache; it is freed as soon as
// the option is seen to be nil and made when it is non-nil.
static region_cache *newline_cache_on_off(buffer *b, buffer **owner) {
  // An indirect buffer shares its base's text, so both look up one cache, kept in the base.
  // BASE_WANTS is true outright for a buffer with no base, whose own option is tested next.
  buffer *base = b->base_buffer ? b->base_buffer : b;
  *owner = base;
  bool base_wants = !b->base_buffer || !NILP(BVAR(base, cache_long_scans));
  if (NILP(BVAR(b, cache_long_scans))) {
    // An indirect buffer leaves alone a cache its base still wants.
    if (!(b->base_buffer && base_wants) && base->newline_cache) {
      // The pointer is cleared along with the free, so that a later scan with the option on again
      // builds a new, empty cache instead of reading a freed one.
      free_region_cache(base->newline_cache);
      base->newline_cache = nullptr;
    }
    return nullptr;
  }
  // When an indirect buffer wants a cache but its base does not, none is made, and the result may
  // be null. The scans take a null cache as a plain search of the bytes.
  if (!base->newline_cache && base_wants) base->newline_cache = new_region_cache();
  return base->newline_cache;
}

// Position conversions of the scans, without a call where every character
// is one byte: a line-by-line scan converts at every line.
static intptr_t scan_byte_to_char(intptr_t bytepos) { return Z == Z_BYTE ? bytepos : BYTE_TO_CHAR(bytepos); }
static intptr_t scan_char_to_byte(intptr_t charpos) { return Z == Z_BYTE ? charpos : CHAR_TO_BYTE(charpos); }

// The last byte position reachable from BYTEPOS without crossing the gap or
// the accessible end, and the first reachable going back from it.
static intptr_t contiguous_ceiling(intptr_t bytepos) {
  // With the gap at byte 50 and the accessible end at byte 100, a scan at 20 may read up to 49,
  // and one at 50 up to 99. A gap at or past the accessible end does not matter, and the second
  // value serves.
  return (bytepos < GPT_BYTE && GPT < ZV ? GPT_BYTE : ZV_BYTE) - 1;
}
// BYTEPOS is the first byte to be read, so a backward scan passes its exclusive start less 1. With
// the gap at byte 50, byte 50 gives 50, while byte 49 gives the start of the accessible text.
static intptr_t contiguous_floor(intptr_t bytepos) {
  return BEGV <= GPT && GPT_BYTE <= bytepos ? GPT_BYTE : BEGV_BYTE;
}

// Record that the bytes FROM_BYTE..TO_BYTE hold no newline.
static void know_no_newline(buffer *owner, region_cache *cache, intptr_t from_byte, intptr_t to_byte) {
  // The cache is told character positions, hence the conversions. The range is empty when one
  // newline directly follows another, and then there is nothing to record.
  if (from_byte < to_byte) know_region_cache(owner, cache, scan_byte_to_char(from_byte), scan_byte_to_char(to_byte));
}

// Stretches counted whole when they cannot hold the newline looked for, on
// scans for more newlines than finding them one by one does well.
constexpr intptr_t COUNT_CHUNK = 4096, COUNT_CHUNK_MIN_NEWLINES = 64;

// The newlines among the N bytes at P, read from the bottom up or (DOWN)
// from the top down: a long scan reads memory in its own direction, which
// the processor's prefetching follows.
template <bool down>
static intptr_t count_newlines_toward(const unsigned char *p, intptr_t n) {
  // Whole blocks of 16 are counted with vector compares and the rest byte by byte. For 40 bytes,
  // 32 go in blocks; going up the 8 left over are the highest ones, going down they are the
  // lowest.
  intptr_t found = 0;
  const unsigned char *odd = p;  // the bytes left over from whole blocks
  intptr_t odd_n = n;
#ifdef __SSE2__
  const __m128i nl = _mm_set1_epi8('\n'), zero = _mm_setzero_si128();
  intptr_t whole = n / 16 * 16;
  const unsigned char *blocks_at = down ? p + (n - whole) : p;
  for (intptr_t done = 0; done < whole;) {
    // Byte counters gain 1 per match (a match compares as -1); summed before they can wrap.
    __m128i acc = zero;
    // A byte counter holds at most 255, and one block adds at most 1 to each counter, so at most
    // 255 blocks are gathered before the counters are summed and started afresh.
    intptr_t blocks = (whole - done) / 16 < 255 ? (whole - done) / 16 : 255;
    for (intptr_t b = 0; b < blocks; b++, done += 16) {
      const unsigned char *q = down ? blocks_at + whole - done - 16 : blocks_at + done;
      acc = _mm_sub_epi8(acc, _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i *>(q)), nl));
    }
    // The sum comes as two halves, each adding 8 counters of at most 255, so at most 2040. That
    // fits in 16 bits, which is why reading one 16-bit lane of the upper half is enough.
    __m128i sums = _mm_sad_epu8(acc, zero);
    found += _mm_cvtsi128_si32(sums) + _mm_extract_epi16(sums, 4);
  }
  odd = down ? p : p + whole;
  odd_n = n - whole;
#endif
  for (intptr_t i = 0; i < odd_n; i++) found += odd[i] == '\n';
  return found;
}

intptr_t count_newline_bytes(const unsigned char *p, intptr_t n) { return count_newlines_toward<false>(p, n); }

#ifdef __SSE2__
// One bit per newline among the 16 bytes at P, the first byte lowest.
static unsigned newline_mask16(const unsigned char *p) {
  const __m128i nl = _mm_set1_epi8('\n');
  return unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i *>(p)), nl)));
}
#endif

// Gives the address of the COUNTth newline among N bytes, or null with the number found in *SEEN.
// It narrows down in three steps: whole chunks that are only counted, blocks of 16 with a bit
// mask, then single bytes.
const unsigned char *nth_newline_forward(const unsigned char *p, intptr_t n, intptr_t count, intptr_t *seen) {
  eassert(count >= 1);
  const unsigned char *end = p + n;
  intptr_t found = 0;
  while (count - found >= COUNT_CHUNK_MIN_NEWLINES && end - p >= COUNT_CHUNK) {
    intptr_t c = count_newline_bytes(p, COUNT_CHUNK);
    // The chunk's count is not added before leaving, because the finer loops below go over the
    // same chunk again from P. With COUNT 100 and 70 newlines in the first chunk, FOUND becomes
    // 70, and the 30 still wanted are too few for another chunk.
    if (found + c >= count) break;  // the newline wanted is in this chunk
    found += c;
    p += COUNT_CHUNK;
  }
#ifdef __SSE2__
  for (; end - p >= 16; p += 16) {
    unsigned mask = newline_mask16(p);
    intptr_t c = __builtin_popcount(mask);
    // The block is passed over only when it leaves the total short of COUNT; on equality the
    // newline wanted is the last one in this block.
    if (found + c < count) {
      found += c;
      continue;
    }
    for (intptr_t k = count - found; k > 1; k--) mask &= mask - 1;  // drop the newlines before the one wanted
    *seen = count;
    return p + __builtin_ctz(mask);
  }
#endif
  // Takes the fewer than 16 bytes left over, or whatever the chunks left when there are no vector
  // instructions.
  for (; p < end; p++)
    if (*p == '\n' && ++found == count) {
      *seen = count;
      return p;
    }
  *seen = found;
  return nullptr;
}

// The mirror of nth_newline_forward: COUNT 1 means the last newline of the N bytes. TOP moves down
// and stays exclusive, so each step looks at the bytes just under it.
const unsigned char *nth_newline_backward(const unsigned char *p, intptr_t n, intptr_t count, intptr_t *seen) {
  eassert(count >= 1);
  const unsigned char *top = p + n;  // the bytes below TOP are still to be looked at
  intptr_t found = 0;
  while (count - found >= COUNT_CHUNK_MIN_NEWLINES && top - p >= COUNT_CHUNK) {
    intptr_t c = count_newlines_toward<true>(top - COUNT_CHUNK, COUNT_CHUNK);
    if (found + c >= count) break;
    found += c;
    top -= COUNT_CHUNK;
  }
#ifdef __SSE2__
  for (; top - p >= 16; top -= 16) {
    unsigned mask = newline_mask16(top - 16);
    intptr_t c = __builtin_popcount(mask);
    if (found + c < count) {
      found += c;
      continue;
    }
    // Each turn clears the highest bit set. With newlines at bits 15 and 4 and the second one
    // wanted, bit 15 goes, and the highest bit left gives offset 4 from the block's first byte.
    for (intptr_t k = count - found; k > 1; k--) mask &= ~(0x80000000u >> __builtin_clz(mask));  // from the top down
    *seen = count;
    return top - 16 + (31 - __builtin_clz(mask));
  }
#endif
  while (top > p)
    if (*--top == '\n' && ++found == count) {
      *seen = count;
      return top;
    }
  *seen = found;
  return nullptr;
}

// The forward scan; CACHE may be null.  *COUNT is decreased for each newline
// found; the result is the position after the one that brings it to 0, or END.
static intptr_t scan_forward(buffer *owner, region_cache *cache, intptr_t start, intptr_t start_byte, intptr_t end,
                             intptr_t end_byte, intptr_t *count, intptr_t *bytepos, bool allow_quit) {
  // Each round picks one stretch that is contiguous in memory and, with a cache, not yet known,
  // searches it, and moves START past it. START and START_BYTE must keep naming the same
  // character. When END is reached first, *COUNT keeps the number still missing.
  while (start < end) {
    intptr_t ceiling_byte = end_byte - 1;
    if (cache) {
      intptr_t next_change = end;
      bool known = true;
      while (start < end && known) {
        intptr_t limit;
        // A nonzero answer means the text from START to NEXT_CHANGE is known to hold no newline;
        // zero means nothing is known up to NEXT_CHANGE. The loop hops over known stretches until
        // it stands at unknown text, reaches END, or has met enough newlines.
        known = region_cache_forward(owner, cache, start, &next_change) != 0;
        if (known) {
          start = next_change < ZV ? next_change : ZV;  // the stretch has no newline
          limit = next_change = end;
        } else {
          // The unknown stretch may run past END, so the look at single bytes below is held to the
          // nearer of the two.
          limit = next_change < end ? next_change : end;
        }
        if (start >= end) break;
        start_byte = scan_char_to_byte(start);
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
      // The byte search ends just before the next known stretch. If the newlines taken one by one
      // already brought START there, the search below has no bytes, and the next round asks the
      // cache again from that place.
      intptr_t next_known_byte = scan_char_to_byte(next_change) - 1;
      if (next_known_byte < ceiling_byte) ceiling_byte = next_known_byte;
    }
    intptr_t gap_ceiling = contiguous_ceiling(start_byte);
    if (gap_ceiling < ceiling_byte) ceiling_byte = gap_ceiling;

    // Contiguous bytes start_byte..ceiling_byte.
    intptr_t from_byte = start_byte;
    // Without a cache to teach, whole stretches short of the newline wanted
    // are only counted, which is faster than finding each newline.
    while (!cache && *count >= COUNT_CHUNK_MIN_NEWLINES && ceiling_byte + 1 - from_byte >= COUNT_CHUNK) {
      intptr_t n = count_newline_bytes(BYTE_POS_ADDR(from_byte), COUNT_CHUNK);
      // The newline wanted may be inside this chunk, so the chunk stays uncounted for the exact
      // search below. With 100 wanted and 100 here, the last one's position is still needed.
      if (n >= *count) break;
      *count -= n;
      from_byte += COUNT_CHUNK;
      if (allow_quit && n) maybe_quit();
    }
    while (from_byte <= ceiling_byte) {
      const unsigned char *p = BYTE_POS_ADDR(from_byte);
      auto *nl = static_cast<const unsigned char *>(std::memchr(p, '\n', size_t(ceiling_byte + 1 - from_byte)));
      // Without a newline STOP_BYTE is one past the stretch, so the cache learns of the whole
      // rest; with one, it learns of the bytes before it. The newline itself is left out of the
      // recorded range.
      intptr_t stop_byte = nl ? from_byte + (nl - p) : ceiling_byte + 1;
      if (cache) know_no_newline(owner, cache, from_byte, stop_byte);
      if (!nl) break;
      from_byte = stop_byte + 1;
      if (--*count == 0) {
        *bytepos = from_byte;
        return scan_byte_to_char(from_byte);
      }
      if (allow_quit) maybe_quit();
    }
    // The stretch is used up. The next byte may lie beyond the gap or at a known stretch, so the
    // outer loop works out a new ceiling from there.
    start_byte = ceiling_byte + 1;
    start = scan_byte_to_char(start_byte);
  }
  *bytepos = end_byte;
  return end;
}

// The mirror of scan_forward: *COUNT (negative) rises for each newline found.
static intptr_t scan_backward(buffer *owner, region_cache *cache, intptr_t start, intptr_t start_byte, intptr_t end,
                              intptr_t end_byte, intptr_t *count, intptr_t *bytepos, bool allow_quit) {
  // START is exclusive here: the byte looked at first is the one before it. A newline is thus
  // reported by the position just after it, the start of the line that follows.
  while (start > end) {
    intptr_t floor_byte = end_byte;
    if (cache) {
      intptr_t next_change = end;
      bool known = true;
      while (start > end && known) {
        intptr_t limit;
        // Asks about the text before START, with NEXT_CHANGE as its lower end. Known stretches are
        // hopped over downward, in the same way as in the forward scan.
        known = region_cache_backward(owner, cache, start, &next_change) != 0;
        if (known) {
          start = next_change > BEGV ? next_change : BEGV;
          limit = next_change = end;
        } else {
          limit = next_change > end ? next_change : end;
        }
        if (start <= end) break;
        start_byte = scan_char_to_byte(start);
        while (start > limit && FETCH_BYTE(start_byte - 1) == '\n') {
          // Testing after the increment makes a count of 0 stop at the first newline, as -1 does.
          // START is not yet moved, so the position given lies after the newline; with -2, the
          // first newline is stepped over and the second ends the scan.
          if (++*count >= 0) {
            *bytepos = start_byte;
            return start;
          }
          start--, start_byte--;
        }
      }
      if (start <= end) break;
      // Raises the floor to the upper end of the next known stretch, which need not be searched.
      // Three bounds compete for the floor, namely END, this one and the gap, and the highest
      // wins.
      intptr_t known_end_byte = scan_char_to_byte(next_change);
      if (known_end_byte > floor_byte) floor_byte = known_end_byte;
    }
    intptr_t gap_floor = contiguous_floor(start_byte - 1);
    if (gap_floor > floor_byte) floor_byte = gap_floor;

    // Contiguous bytes floor_byte..start_byte - 1, searched from the top.
    intptr_t to_byte = start_byte;
    while (!cache && -*count >= COUNT_CHUNK_MIN_NEWLINES && to_byte - floor_byte >= COUNT_CHUNK) {
      intptr_t n = count_newlines_toward<true>(BYTE_POS_ADDR(to_byte - COUNT_CHUNK), COUNT_CHUNK);
      // As in the forward scan, a chunk that may hold the newline wanted is left for the exact
      // search. *COUNT is negative here, so it is negated for the comparison and N is added to it.
      if (n >= -*count) break;
      *count += n;
      to_byte -= COUNT_CHUNK;
      if (allow_quit && n) maybe_quit();
    }
    while (to_byte > floor_byte) {
      const unsigned char *p = BYTE_POS_ADDR(floor_byte);
      auto *nl = static_cast<const unsigned char *>(memrchr(p, '\n', size_t(to_byte - floor_byte)));
      // AFTER_BYTE is the byte after the newline found, or the floor when there is none. The bytes
      // from it up to TO_BYTE were searched without a hit, which is just what the cache is told.
      intptr_t after_byte = nl ? floor_byte + (nl - p) + 1 : floor_byte;
      if (cache) know_no_newline(owner, cache, after_byte, to_byte);
      if (!nl) break;
      if (++*count >= 0) {
        *bytepos = after_byte;
        return scan_byte_to_char(after_byte);
      }
      // Drops the newline just counted from the range, so that the next backward search does not
      // find it again.
      to_byte = after_byte - 1;
      if (allow_quit) maybe_quit();
    }
    start_byte = floor_byte;
    start = scan_byte_to_char(start_byte);
  }
  *bytepos = end_byte;
  return end;
}

// Looks for the COUNTth newline from START, forward for a positive COUNT and backward otherwise.
// The result is the position after that newline in both directions, or END when there are too few.
// *COUNTED gets the number passed, negative when going back.
intptr_t find_newline(intptr_t start, intptr_t start_byte, intptr_t end, intptr_t end_byte, intptr_t count,
                      intptr_t *counted, intptr_t *bytepos, bool allow_quit) {
  // Positions start at 1, so an END of 0 is free to mean the accessible end in the scan's
  // direction. It sets END_BYTE too, so a caller may pass -1 with it. Elsewhere -1 asks for the
  // byte position to be worked out.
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

// A forward scan that neither reads nor fills the newline cache. A COUNT of 0 or less, or an empty
// range, leaves the position at START with nothing counted.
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
  // The owner is used only together with a cache, so both may be null. This also lets the scan
  // count whole chunks at once.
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

// Moves by lines from point. For COUNT 0 or less one more newline is asked for, since the scan
// stops after a newline: 0 looks for one newline back and lands at the start of the current line,
// -1 for two and lands at the start of the line before. The returned count includes that extra
// newline.
intptr_t scan_newline_from_point(intptr_t count, intptr_t *charpos, intptr_t *bytepos) {
  intptr_t counted;
  if (count <= 0)
    *charpos = find_newline(PT, PT_BYTE, BEGV, BEGV_BYTE, count - 1, &counted, bytepos, true);
  else
    *charpos = find_newline(PT, PT_BYTE, ZV, ZV_BYTE, count, &counted, bytepos, true);
  return counted;
}

// The 0 and -1 choose the accessible end that lies in the direction of COUNT, and the false keeps
// the scan from checking for a quit.
intptr_t find_newline_no_quit(intptr_t from, intptr_t frombyte, intptr_t count, intptr_t *bytepos) {
  return find_newline(from, frombyte, 0, -1, count, nullptr, bytepos, false);
}

intptr_t find_before_next_newline(intptr_t from, intptr_t to, intptr_t count, intptr_t *bytepos) {
  intptr_t counted, pos_byte;
  intptr_t pos = find_newline(from, -1, to, -1, count, &counted, &pos_byte, true);
  // The scan stops one past the newline. When fewer than COUNT were found it stopped at TO
  // instead, and the position must stay there.
  if (counted == count) pos--, pos_byte--;  // onto the newline itself, one byte long
  if (bytepos) *bytepos = pos_byte;
  return pos;
}

// The positions of the accessible region's newlines, found one at a time by
// FIND (with the cache or without), in a vector.
static lisp_object newline_positions(intptr_t (*find)(intptr_t, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t *,
                                                      intptr_t *, bool)) {
  intptr_t total;
  // A first pass with an unreachable count only counts the newlines, to size the vector. The
  // second pass then asks for one newline at a time, each call starting where the last one ended.
  // Slots the second pass does not reach keep -1, so a disagreement between the passes shows.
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
  // The cache hangs on the base buffer, so an indirect buffer is checked by way of its base.
  if (b->base_buffer) b = b->base_buffer;
  if (NILP(BVAR(b, cache_long_scans)) || !b->newline_cache) return Qnil;
  ptrdiff_t depth = specpdl_depth();
  if (!NILP(buffer_arg)) {
    // The former current buffer is put back on unwinding, also when a scan quits. With no argument
    // the current buffer is scanned as it stands and no switch is made.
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



// A static that the matcher reads for the text it works on. It is registered with the garbage
// collector in syms_of_search, since nothing else need refer to a string being matched.
lisp_object re_match_object;

// --- Match data ----------------------------------------------------------------------------------

static search_regs &live_regs() { return current_thread->match_data; }
// Says what the group positions refer to: nil for no match data, t for positions in a string, or
// the buffer matched in. Fmatch_data uses it to choose between nil, integers and markers.
static lisp_object &match_source() { return current_thread->last_search_object; }

// Receives the groups of buffer searches made while the match data must stay.
static search_regs search_regs_1;

// Makes both arrays COUNT long and marks the new groups as unmatched, which is a start of -1.
// COUNT must not be below the present group_count, as callers see to by testing first.
static void grow_regs(search_regs *r, ptrdiff_t count) {
  r->group_start = static_cast<ptrdiff_t *>(xrealloc(r->group_start, sizeof(ptrdiff_t) * size_t(count)));
  r->group_end = static_cast<ptrdiff_t *>(xrealloc(r->group_end, sizeof(ptrdiff_t) * size_t(count)));
  for (ptrdiff_t i = r->group_count; i < count; i++) r->group_start[i] = r->group_end[i] = -1;
  r->group_count = count;
}

// Records a match that has no groups of its own. Groups from 1 up are cleared, since otherwise
// those of an earlier regexp match would seem to belong to this one.
void set_search_regs(intptr_t beg_byte, intptr_t nbytes) {
  if (!NILP(Vinhibit_changing_match_data)) return;
  search_regs &r = live_regs();
  if (r.group_count == 0) grow_regs(&r, 2);
  for (ptrdiff_t i = 1; i < r.group_count; i++) r.group_start[i] = r.group_end[i] = -1;
  r.group_start[0] = BYTE_TO_CHAR(beg_byte);
  r.group_end[0] = BYTE_TO_CHAR(beg_byte + nbytes);
  match_source() = make_lisp_buffer(current_buffer);
}

// Moves the match data aside rather than copying it: the saved slot takes over the arrays, and the
// live slot starts with null ones, so later matches cannot write into what was saved. A saved
// group_count of 0 means that nothing is saved.
void save_search_regs() {
  lisp_thread *t = current_thread;
  if (t->saved_match_data.group_count != 0) return;  // only the first save counts
  t->saved_match_data = t->match_data;
  t->saved_last_search_object = t->last_search_object;
  t->match_data = search_regs{0, nullptr, nullptr};
  t->last_search_object = Qnil;
}

void restore_search_regs() {
  lisp_thread *t = current_thread;
  if (t->saved_match_data.group_count == 0) return;
  // The live arrays are freed before their pointers are overwritten. Afterwards the saved slot is
  // emptied, so that the two slots do not both own the same arrays and a later save works again.
  xfree(t->match_data.group_start);
  xfree(t->match_data.group_end);
  t->match_data = t->saved_match_data;
  t->last_search_object = t->saved_last_search_object;
  t->saved_match_data = search_regs{0, nullptr, nullptr};
  t->saved_last_search_object = Qnil;
}

void free_thread_search_regs(lisp_thread *t) {
  for (search_regs *r : {&t->match_data, &t->saved_match_data}) {
    xfree(r->group_start);
    xfree(r->group_end);
    *r = search_regs{0, nullptr, nullptr};
  }
}

// Adjusts the groups after the text OLDSTART..OLDEND was replaced by text ending at NEWEND. For
// 10..15 becoming 10..12, a group 12..20 becomes 10..17: its start was inside the old text and
// falls back to 10, and its end moves by -3. A group end at 13 becomes 10.
void update_search_regs(intptr_t oldstart, intptr_t oldend, intptr_t newend) {
  search_regs &r = live_regs();
  intptr_t change = newend - oldend;
  for (ptrdiff_t i = 0; i < r.group_count; i++) {
    if (r.group_start[i] < 0) continue;
    if (r.group_start[i] > oldstart) r.group_start[i] = r.group_start[i] < oldend ? oldstart : r.group_start[i] + change;
    if (r.group_end[i] >= oldend)
      r.group_end[i] += change;
    else if (r.group_end[i] > oldstart)
      r.group_end[i] = oldstart;
  }
}

// Group positions made by the matcher (byte offsets from the accessible start
// of the current buffer, or byte indices into STRING) turned into character
// positions.
static void regs_to_chars(search_regs *r, lisp_object string) {
  // Rewrites the positions in place, so it must run once after a match and no more: a second run
  // would take character positions for bytes. Unmatched groups keep their -1.
  for (ptrdiff_t i = 0; i < r->group_count; i++) {
    if (r->group_start[i] < 0) continue;
    if (STRINGP(string)) {
      r->group_start[i] = string_byte_to_char(string, r->group_start[i]);
      r->group_end[i] = string_byte_to_char(string, r->group_end[i]);
    } else {
      r->group_start[i] = BYTE_TO_CHAR(r->group_start[i] + BEGV_BYTE);
      r->group_end[i] = BYTE_TO_CHAR(r->group_end[i] + BEGV_BYTE);
    }
  }
}

// Tells three cases apart: a negative number is an error, as is asking before any group storage
// exists, while a group past the end or one that took no part gives nil.
static lisp_object match_position(lisp_object subexp, bool end) {
  CHECK_FIXNUM(subexp);
  intmax_t n = XFIXNUM(subexp);
  if (n < 0) args_out_of_range(subexp, make_fixnum(0));
  search_regs &r = live_regs();
  if (r.group_count <= 0) error("No match data, because no search succeeded");
  if (n >= r.group_count || r.group_start[n] < 0) return Qnil;
  return make_fixnum(end ? r.group_end[n] : r.group_start[n]);
}

DEFUN("match-beginning", Fmatch_beginning, Smatch_beginning, 1, 1, 0,
      "Return where group SUBEXP of the last match starts (0: the whole match);\n"
      "nil when that group took no part in the match.")
(lisp_object subexp) { return match_position(subexp, false); }

DEFUN("match-end", Fmatch_end, Smatch_end, 1, 1, 0,
      "Return where group SUBEXP of the last match ends (0: the whole match);\n"
      "nil when that group took no part in the match.")
(lisp_object subexp) { return match_position(subexp, true); }

// Clears the list elements as well as the markers, so that the list no longer holds on to markers
// that other code might otherwise go on using.
static void detach_markers(lisp_object list) {
  for (; CONSP(list); list = XCDR(list))
    if (MARKERP(XCAR(list))) {
      Fset_marker(XCAR(list), Qnil, Qnil);
      XSETCAR(list, Qnil);
    }
}

DEFUN("match-data", Fmatch_data, Smatch_data, 0, 3, 0,
      "Return the bounds of the last match and of its groups as a list.\n"
      "Element 2N is the start of group N and 2N+1 its end, nil for a group that did\n"
      "not match; trailing unmatched groups are left out.  After a buffer search the\n"
      "positions are markers, unless INTEGERS is non-nil: then they are integers and\n"
      "the buffer follows them.  A list REUSE is filled in and returned instead of a\n"
      "new one; with RESEAT its markers are first made to point nowhere.")
(lisp_object integers, lisp_object reuse, lisp_object reseat) {
  if (!NILP(reseat)) detach_markers(reuse);
  lisp_object source = match_source();
  if (NILP(source)) return Qnil;
  search_regs &r = live_regs();
  ptrdiff_t depth = specpdl_depth();
  // One slot more than two for each group leaves room for the buffer that may follow the
  // positions.
  ptrdiff_t nvalues = 2 * r.group_count + 1;
  lisp_object stack_values[2048];
  lisp_object *values = stack_values;
  if (nvalues > 2048) {
    values = static_cast<lisp_object *>(xmalloc(sizeof(lisp_object) * size_t(nvalues)));
    record_unwind_protect_array(values, nvalues);
  }
  ptrdiff_t len = 0;
  bool markers = NILP(integers) && BUFFERP(source);
  for (ptrdiff_t i = 0; i < r.group_count; i++) {
    if (r.group_start[i] < 0) {
      values[2 * i] = values[2 * i + 1] = Qnil;
      continue;
    }
    if (markers) {
      values[2 * i] = Fset_marker(Fmake_marker(), make_fixnum(r.group_start[i]), source);
      values[2 * i + 1] = Fset_marker(Fmake_marker(), make_fixnum(r.group_end[i]), source);
    } else {
      values[2 * i] = make_fixnum(r.group_start[i]);
      values[2 * i + 1] = make_fixnum(r.group_end[i]);
    }
    // LEN moves on only for a matched group, which drops the unmatched ones at the end but keeps
    // those in between. With groups 0 and 2 matched out of 5, LEN is 6 and elements 2 and 3 are
    // nil.
    len = 2 * i + 2;
  }
  if (BUFFERP(source) && !NILP(integers)) values[len++] = source;
  lisp_object result;
  if (!CONSP(reuse)) {
    result = Flist(len, values);
  } else {
    ptrdiff_t i = 0;
    lisp_object tail = reuse;
    for (;; tail = XCDR(tail)) {
      // Cells of REUSE beyond the values are set to nil, not cut off. The loop stops on the last
      // cell so that further values can be hung on it: with 3 cells and 5 values, three are stored
      // and a new list of two is appended.
      XSETCAR(tail, i < len ? values[i] : Qnil);
      i++;
      if (!CONSP(XCDR(tail))) break;
    }
    if (i < len) XSETCDR(tail, Flist(len - i, values + i));
    result = reuse;
  }
  return unbind_to(depth, result);
}

// The position a match-data element stands for; a marker that points
// nowhere counts as 0.
static intptr_t match_data_position(lisp_object x) {
  if (MARKERP(x) && !XMARKER(x)->buf) return 0;
  return fix_position(x);
}

DEFUN("set-match-data", Fset_match_data, Sset_match_data, 1, 2, 0,
      "Set the match data from LIST, a list as `match-data' gives.\n"
      "A buffer element ends the list and names the buffer matched in.  With RESEAT\n"
      "the markers of LIST are made to point nowhere once read.")
(lisp_object list, lisp_object reseat) {
  if (running_asynch_code) save_search_regs();
  CHECK_LIST(list);
  // Integers alone do not say where they came from, so t is the starting assumption. A marker that
  // points into a buffer, or a buffer element, replaces it.
  match_source() = Qt;
  search_regs &r = live_regs();
  // Rounds down, so a buffer at the end does not count as half a group: two groups and a buffer
  // make 5 elements, and HALF is 2. The arrays only grow here; groups beyond the list are marked
  // unmatched at the end.
  ptrdiff_t half = list_length(list) / 2;
  if (r.group_count < half) {
    if (half > 4294967295) memory_full(size_t(half));
    grow_regs(&r, half);
  }
  ptrdiff_t i = 0;
  for (; CONSP(list); i++) {
    lisp_object marker = XCAR(list);
    // The buffer that `match-data' puts last still counts after the groups.
    if (BUFFERP(marker)) {
      match_source() = marker;
      break;
    }
    if (i >= half) break;
    if (NILP(marker)) {
      // A nil start stands for an unmatched group, so its end is skipped unread. Setting the start
      // is enough, as the readers test that alone.
      r.group_start[i] = -1;
      list = XCDR(list);
      if (CONSP(list)) list = XCDR(list);
      continue;
    }
    if (MARKERP(marker)) {
      if (XMARKER(marker)->buf) match_source() = make_lisp_buffer(XMARKER(marker)->buf);
    }
    // The position is read before RESEAT detaches the marker, because a marker that points nowhere
    // reads as 0.
    intptr_t from = match_data_position(marker);
    if (!NILP(reseat) && MARKERP(marker)) {
      Fset_marker(marker, Qnil, Qnil);
      XSETCAR(list, Qnil);
    }
    list = XCDR(list);
    if (!CONSP(list)) break;
    lisp_object end = XCAR(list);
    intptr_t to = match_data_position(end);
    if (!NILP(reseat) && MARKERP(end)) {
      Fset_marker(end, Qnil, Qnil);
      XSETCAR(list, Qnil);
    }
    list = XCDR(list);
    r.group_start[i] = from;
    r.group_end[i] = to;
  }
  for (; i < r.group_count; i++) r.group_start[i] = -1;
  return Qnil;
}

DEFUN("match-data--translate", Fmatch_data__translate, Smatch_data__translate, 1, 1, 0,
      "Shift every position in the match data by N, none going below 0.")
(lisp_object n) {
  CHECK_FIXNUM(n);
  if (NILP(match_source())) return Qnil;
  search_regs &r = live_regs();
  intmax_t delta = XFIXNUM(n);
  for (ptrdiff_t i = 0; i < r.group_count; i++)
    if (r.group_start[i] >= 0) {
      // Start and end are held at 0 separately: a match 3..7 shifted by -5 becomes 0..2. Groups
      // that did not match are left at -1.
      r.group_start[i] = std::max<intmax_t>(0, r.group_start[i] + delta);
      r.group_end[i] = std::max<intmax_t>(0, r.group_end[i] + delta);
    }
  return Qnil;
}

static void unwind_set_match_data(lisp_object list) { Fset_match_data(list, Qt); }

void record_unwind_save_match_data() {
  // With INTEGERS nil, a match in a buffer is saved as markers, which follow edits made in the
  // meantime. The unwinding function passes RESEAT so that these temporary markers are detached
  // once read.
  record_unwind_protect(unwind_set_match_data, Fmatch_data(Qnil, Qnil, Qnil));
}

DEFUN("regexp-quote", Fregexp_quote, Sregexp_quote, 1, 1, 0,
      "Return STRING with its regexp special characters escaped, so that the\n"
      "result matches STRING literally.")
(lisp_object string) {
  CHECK_STRING(string);
  ptrdiff_t nbytes = SBYTES(string), depth = specpdl_depth();
  char stack_area[8192];
  // Each byte may need a backslash, so twice the length is the worst case. Long strings take heap
  // memory that the unbind_to at the end releases.
  char *out = 2 * nbytes <= ptrdiff_t(sizeof stack_area) ? stack_area
                                                          : static_cast<char *>(record_xmalloc(size_t(2 * nbytes)));
  const unsigned char *in = SDATA(string);
  ptrdiff_t o = 0;
  for (ptrdiff_t i = 0; i < nbytes; i++) {
    // strchr also finds the terminating null, so a null byte in the string needs the second test
    // to be copied plainly. The special characters are ASCII and cannot occur inside a multibyte
    // character, so going byte by byte does no harm.
    if (std::strchr("[*.\\?+^$", in[i]) && in[i]) out[o++] = '\\';
    out[o++] = char(in[i]);
  }
  // When nothing was escaped the argument itself is returned, not a copy. Otherwise each added
  // backslash is one byte and one character: "a.b" grows from 3 to 4 of both.
  lisp_object result = o == nbytes ? string
                                   : make_specified_string(out, SCHARS(string) + (o - nbytes), o,
                                                           STRING_MULTIBYTE(string));
  return unbind_to(depth, result);
}

// --- The compiled-pattern cache ------------------------------------------------------------------

constexpr int REGEXP_CACHE_SIZE = 20;

// One slot of the cache, linked in order of last use. Its fastmap pointer refers to its own
// fastmap_area, so an entry must stay where it is; only the links change when the order does.
struct regexp_cache {
  regexp_cache *next_entry;
  lisp_object source_pattern;     // nil: a free entry
  lisp_object space_regexp;       // the `search-spaces-regexp' compiled in
  lisp_object syntax_dependency;  // t, or the syntax table compiled against
  compiled_pattern compiled;
  char fastmap_area[256];
  bool posix_mode;
  bool in_use;  // a running match holds it
};

static regexp_cache searchbufs[REGEXP_CACHE_SIZE];
static regexp_cache *searchbuf_head;

// Fresh code areas for every entry, at start-up and after a dump is loaded
// (the dump holds no native memory).
static void syms_of_search_for_pdumper() {
  for (int i = 0; i < REGEXP_CACHE_SIZE; i++) {
    regexp_cache *c = &searchbufs[i];
    // The pattern is reset as a whole first, which also clears the valid flags of the matcher's
    // own caches. The code area and the fastmap pointer are then set anew. Null source patterns
    // make the entries free.
    c->compiled = compiled_pattern{};
    c->compiled.code = static_cast<unsigned char *>(xmalloc(100));
    c->compiled.code_allocated = 100;
    c->compiled.fastmap = c->fastmap_area;
    c->compiled.translate = Qnil;
    c->source_pattern = c->space_regexp = c->syntax_dependency = Qnil;
    c->posix_mode = c->in_use = false;
    c->next_entry = i + 1 < REGEXP_CACHE_SIZE ? &searchbufs[i + 1] : nullptr;
  }
  searchbuf_head = &searchbufs[0];
  search_regs_1 = search_regs{0, nullptr, nullptr};
}

void shrink_regexp_cache() {
  for (regexp_cache *c = searchbuf_head; c; c = c->next_entry) {
    // A running match reads this code area, and reallocating could move it. For an idle entry at
    // least one byte is kept, so that an entry that never held code still has a real allocation.
    if (c->in_use) continue;
    ptrdiff_t want = c->compiled.code_used > 0 ? c->compiled.code_used : 1;
    c->compiled.code = static_cast<unsigned char *>(xrealloc(c->compiled.code, size_t(want)));
    c->compiled.code_allocated = want;
  }
}

// Frees the entries whose code was compiled against a syntax table. Entries marked t do not depend
// on one and stay, and so does an entry that a match is using.
void clear_regexp_cache() {
  for (regexp_cache &c : searchbufs)
    if (!c.in_use && !EQ(c.syntax_dependency, Qt)) c.source_pattern = Qnil;
}

int regexp_cache_entries(regexp_cache_view *out, int room) {
  int n = 0;
  for (regexp_cache *c = searchbuf_head; c && n < room; c = c->next_entry, n++)
    out[n] = regexp_cache_view{c->source_pattern, c->compiled.translate, c->space_regexp, c->posix_mode,
                               c->in_use, c->compiled.code_allocated, c->compiled.code_used};
  return n;
}

static void unfreeze_pattern(void *entry) { static_cast<regexp_cache *>(entry)->in_use = false; }

// Holds the entry for the length of a match, so that a nested search cannot recompile it. The
// release sits on the unwinding stack and also runs on an error or quit; a caller must therefore
// take specpdl_depth first and unbind to it afterwards.
static void freeze_pattern(regexp_cache *entry) {
  eassert(!entry->in_use);
  entry->in_use = true;
  record_unwind_protect_ptr(unfreeze_pattern, entry);
}

static lisp_object current_syntax_table() { return BVAR(current_buffer, syntax_table); }

// An entry serves again only if every input of the compilation agrees. The cheap tests on length
// and form come before the string comparison. The caller must have ruled out a free entry, since
// SCHARS needs a string.
static bool entry_matches(const regexp_cache *c, lisp_object pattern, lisp_object translate, bool posix) {
  lisp_object src = c->source_pattern;
  return SCHARS(src) == SCHARS(pattern) && STRING_MULTIBYTE(src) == STRING_MULTIBYTE(pattern) &&
         !NILP(Fstring_equal(src, pattern)) && EQ(c->compiled.translate, translate) && c->posix_mode == posix &&
         (EQ(c->syntax_dependency, Qt) || EQ(c->syntax_dependency, current_syntax_table())) &&
         !NILP(Fequal(c->space_regexp, Vsearch_spaces_regexp)) && c->compiled.unibyte_charset == charset_unibyte;
}

// Compile PATTERN into the cache entry C under these keys; signals invalid-regexp.
static void compile_pattern_1(regexp_cache *c, lisp_object pattern, lisp_object translate, bool posix) {
  c->source_pattern = Qnil;  // a failed compilation leaves the entry free
  c->compiled.translate = translate;
  c->posix_mode = posix;
  c->compiled.pattern_multibyte = STRING_MULTIBYTE(pattern);
  c->compiled.unibyte_charset = charset_unibyte;
  c->space_regexp = STRINGP(Vsearch_spaces_regexp) ? Vsearch_spaces_regexp : Qnil;
  const char *whitespace = NILP(c->space_regexp) ? nullptr : SSDATA(c->space_regexp);
  const char *message = rpl_re_compile_pattern(SSDATA(pattern), SBYTES(pattern), posix, whitespace, &c->compiled);
  // Code that consulted the syntax is tied to the table current now, while t lets the entry serve
  // under any table. This is set before the message is looked at, but the entry counts as filled
  // only once its source pattern is stored.
  c->syntax_dependency = c->compiled.uses_syntax ? current_syntax_table() : Qt;
  if (message) xsignal1(Qinvalid_regexp, build_string(message));
  // The key is a copy, so that a caller who later changes the string does not change what the
  // entry claims to hold. It is stored last, after the compilation is known to have worked.
  c->source_pattern = Fcopy_sequence(pattern);
}

// The entry holding PATTERN compiled with these keys, moved to the front of
// the list; REGP (when given) receives the groups of the matches made with it.
static regexp_cache *compile_pattern(lisp_object pattern, search_regs *regp, lisp_object translate, bool posix,
                                     bool multibyte) {
  // Walks from the most recently used entry on, skipping those in use. It ends at a matching
  // entry, at the first free one, or at the end of the list, where the last idle entry seen is
  // recompiled; that is the one unused for longest.
  regexp_cache **cp = &searchbuf_head, **last_idle = nullptr;
  for (;;) {
    regexp_cache *c = *cp;
    if (!c->in_use) {
      if (NILP(c->source_pattern)) {
        compile_pattern_1(c, pattern, translate, posix);
        break;
      }
      if (entry_matches(c, pattern, translate, posix)) break;
      last_idle = cp;
    }
    if (!c->next_entry) {
      // Reached when each entry is held by a match still running, as deeply nested searches can
      // bring about. Recompiling one of them would pull the code from under its match.
      if (!last_idle) error("Too much matching reentrancy");
      cp = last_idle;
      compile_pattern_1(*cp, pattern, translate, posix);
      break;
    }
    cp = &c->next_entry;
  }
  // CP is the link that points at the entry, be it the head or the previous entry's field, so
  // unlinking takes one store. If the entry is already first, the steps below put it back where it
  // was.
  regexp_cache *c = *cp;
  *cp = c->next_entry;  // to the front
  c->next_entry = searchbuf_head;
  searchbuf_head = c;
  if (regp) rpl_re_set_registers(&c->compiled, regp, regp->group_count, regp->group_start, regp->group_end);
  // The text's form is no part of the key: one entry may serve multibyte and unibyte text in turn,
  // so the flag is set at each use.
  c->compiled.text_multibyte = multibyte;
  return c;
}

// The translate table case folding asks for: the buffer's canonicalisation.
static lisp_object case_fold_translate() {
  return NILP(Vcase_fold_search) ? Qnil : BVAR(current_buffer, canon_table);
}

// Searches use the equivalence table through the canonicalisation table.
static void set_case_table_extra() {
  // The matcher and the searches are given the canonicalisation table alone, so the equivalence
  // table is hung in one of its extra slots. Entry points from Lisp do this before they compile.
  lisp_object canon = BVAR(current_buffer, canon_table);
  if (CHAR_TABLE_P(canon)) XCHAR_TABLE(canon)->extras[2] = BVAR(current_buffer, eqv_table);
}

// The accessible text of the current buffer as the matcher's two pieces.
struct buffer_pieces {
  const char *p1, *p2;
  ptrdiff_t s1, s2;
};
// The pieces are plain pointers into the buffer's memory and hold only as long as the text and the
// gap stay put. With accessible bytes 1 to 99 and the gap at 50, they are 49 and 50 bytes long.
static buffer_pieces accessible_pieces() {
  buffer_pieces t;
  t.p1 = reinterpret_cast<const char *>(BYTE_POS_ADDR(BEGV_BYTE));
  t.s1 = GPT_BYTE - BEGV_BYTE;
  t.p2 = reinterpret_cast<const char *>(GAP_END_ADDR());
  t.s2 = ZV_BYTE - GPT_BYTE;
  // With the gap at byte 10 and the accessible start at 20, S1 comes out as -10. The text is then
  // one run, handed over as the second piece with an empty first one.
  if (t.s1 < 0) {  // the gap lies before the accessible text
    t.p2 = t.p1;
    t.s2 = ZV_BYTE - BEGV_BYTE;
    t.s1 = 0;
  }
  // With the accessible end at byte 60 and the gap at 100, S2 is -40. The first piece is cut back
  // to the accessible end and the second made empty.
  if (t.s2 < 0) {  // or after it
    t.s1 = ZV_BYTE - BEGV_BYTE;
    t.s2 = 0;
  }
  return t;
}

[[noreturn]] static void matcher_overflow() { error("Stack overflow in regexp matcher"); }

// looking-at and its POSIX form: t when the text after point matches REGEXP, else nil.
static lisp_object looking_at_1(lisp_object regexp, bool posix, bool modify_data) {
  if (running_asynch_code) save_search_regs();
  set_case_table_extra();
  CHECK_STRING(regexp);
  // Null registers mean that the match data stay as they are. compile_pattern then leaves the
  // entry's registers alone, and the conversions below are skipped.
  search_regs *regs = modify_data && NILP(Vinhibit_changing_match_data) ? &live_regs() : nullptr;
  regexp_cache *c = compile_pattern(regexp, regs, case_fold_translate(), posix,
                                    !NILP(BVAR(current_buffer, enable_multibyte_characters)));
  maybe_quit();
  ptrdiff_t depth = specpdl_depth();
  freeze_pattern(c);
  buffer_pieces t = accessible_pieces();
  re_match_object = Qnil;
  // The matcher counts bytes from the start of the accessible text, so point and the end are both
  // given relative to BEGV_BYTE. The match must begin right at point, as no other start is tried.
  ptrdiff_t i = rpl_re_match_2(&c->compiled, t.p1, t.s1, t.p2, t.s2, PT_BYTE - BEGV_BYTE, regs, ZV_BYTE - BEGV_BYTE);
  // The entry is released before an overflow is signalled and before the positions are converted.
  unbind_to(depth, Qnil);
  if (i == -2) matcher_overflow();
  if (i >= 0 && regs) {
    regs_to_chars(regs, Qnil);
    match_source() = make_lisp_buffer(current_buffer);
  }
  return i >= 0 ? Qt : Qnil;
}

DEFUN("looking-at", Flooking_at, Slooking_at, 1, 2, 0,
      "Return t when REGEXP matches the text that starts at point.\n"
      "The match data are set unless INHIBIT-MODIFY is non-nil.")
(lisp_object regexp, lisp_object inhibit_modify) { return looking_at_1(regexp, false, NILP(inhibit_modify)); }

DEFUN("posix-looking-at", Fposix_looking_at, Sposix_looking_at, 1, 2, 0,
      "Like `looking-at', but the match found is the longest one.")
(lisp_object regexp, lisp_object inhibit_modify) { return looking_at_1(regexp, true, NILP(inhibit_modify)); }

// string-match and its POSIX form: where REGEXP matches in STRING from START, or nil.
static lisp_object string_match_1(lisp_object regexp, lisp_object string, lisp_object start, bool posix,
                                  bool modify_data) {
  if (running_asynch_code) save_search_regs();
  CHECK_STRING(regexp);
  CHECK_STRING(string);
  ptrdiff_t pos = 0, len = SCHARS(string);
  if (!NILP(start)) {
    CHECK_FIXNUM(start);
    intmax_t s = XFIXNUM(start);
    // START may run from minus the length to the length, both included. In a string of 10
    // characters, -3 means index 7, and 10 allows an empty match at the very end.
    if (s < 0 ? -s > len : s > len) args_out_of_range(string, start);
    pos = s < 0 ? len + s : s;
  }
  ptrdiff_t pos_byte = string_char_to_byte(string, pos);
  set_case_table_extra();
  search_regs *regs = modify_data && NILP(Vinhibit_changing_match_data) ? &live_regs() : nullptr;
  regexp_cache *c = compile_pattern(regexp, regs, case_fold_translate(), posix, STRING_MULTIBYTE(string));
  ptrdiff_t depth = specpdl_depth();
  freeze_pattern(c);
  re_match_object = string;
  ptrdiff_t val = rpl_re_search(&c->compiled, SSDATA(string), SBYTES(string), pos_byte, SBYTES(string) - pos_byte,
                                regs);
  unbind_to(depth, Qnil);
  // The source becomes t even when the search fails, whereas looking_at_1 changes it only on
  // success.
  if (regs) match_source() = Qt;
  if (val == -2) matcher_overflow();
  if (val < 0) return Qnil;
  if (regs) regs_to_chars(regs, string);
  return make_fixnum(string_byte_to_char(string, val));
}

DEFUN("string-match", Fstring_match, Sstring_match, 2, 4, 0,
      "Find REGEXP in STRING and return the index where the first match starts,\n"
      "or nil.  The search begins at index START (counted from the end when\n"
      "negative).  The match data are set unless INHIBIT-MODIFY is non-nil.")
(lisp_object regexp, lisp_object string, lisp_object start, lisp_object inhibit_modify) {
  return string_match_1(regexp, string, start, false, NILP(inhibit_modify));
}

DEFUN("posix-string-match", Fposix_string_match, Sposix_string_match, 2, 4, 0,
      "Like `string-match', but the match found is the longest one.")
(lisp_object regexp, lisp_object string, lisp_object start, lisp_object inhibit_modify) {
  return string_match_1(regexp, string, start, true, NILP(inhibit_modify));
}

// Returns the byte index of the match, not a character index, or the matcher's negative result as
// it stands, so an overflow shows as -2 and signals nothing. The match data are not touched.
ptrdiff_t fast_string_match_internal(lisp_object regexp, lisp_object string, lisp_object translate) {
  regexp_cache *c = compile_pattern(regexp, nullptr, translate, false, STRING_MULTIBYTE(string));
  ptrdiff_t depth = specpdl_depth();
  freeze_pattern(c);
  re_match_object = string;
  ptrdiff_t val = rpl_re_search(&c->compiled, SSDATA(string), SBYTES(string), 0, SBYTES(string), nullptr);
  unbind_to(depth, Qnil);
  return val;
}

// Searches raw bytes that are no Lisp string. The pattern is made unibyte to agree with them, and
// the t in re_match_object tells the matcher that there is no object behind the text.
ptrdiff_t fast_c_string_match_internal(lisp_object regexp, const char *bytes, ptrdiff_t len, lisp_object translate) {
  regexp = string_make_unibyte(regexp);
  regexp_cache *c = compile_pattern(regexp, nullptr, translate, false, false);
  ptrdiff_t depth = specpdl_depth();
  freeze_pattern(c);
  re_match_object = Qt;
  ptrdiff_t val = rpl_re_search(&c->compiled, bytes, len, 0, len, nullptr);
  unbind_to(depth, Qnil);
  return val;
}

// Matches at one given place and returns the length in bytes, or a negative result. A negative
// POS_BYTE or LIMIT_BYTE asks for a conversion from the character position. The match data stay
// untouched and no case folding takes place.
intptr_t fast_looking_at(lisp_object regexp, intptr_t pos, intptr_t pos_byte, intptr_t limit, intptr_t limit_byte,
                         lisp_object string) {
  buffer_pieces t;
  bool multibyte;
  if (STRINGP(string)) {
    if (pos_byte < 0) pos_byte = string_char_to_byte(string, pos);
    if (limit_byte < 0) limit_byte = string_char_to_byte(string, limit);
    // A string is one piece, passed as the second with the first left empty, the same shape
    // accessible_pieces gives when the gap lies before the text.
    t = buffer_pieces{nullptr, SSDATA(string), 0, SBYTES(string)};
    multibyte = STRING_MULTIBYTE(string);
  } else {
    if (pos_byte < 0) pos_byte = CHAR_TO_BYTE(pos);
    if (limit_byte < 0) limit_byte = CHAR_TO_BYTE(limit);
    // Buffer positions become offsets from the accessible start, which is how the matcher counts;
    // string positions already start at 0.
    pos_byte -= BEGV_BYTE;
    limit_byte -= BEGV_BYTE;
    t = accessible_pieces();
    multibyte = !NILP(BVAR(current_buffer, enable_multibyte_characters));
  }
  regexp_cache *c = compile_pattern(regexp, nullptr, Qnil, false, multibyte);
  ptrdiff_t depth = specpdl_depth();
  freeze_pattern(c);
  re_match_object = STRINGP(string) ? string : Qnil;
  intptr_t len = rpl_re_match_2(&c->compiled, t.p1, t.s1, t.p2, t.s2, pos_byte, nullptr, limit_byte);
  unbind_to(depth, Qnil);
  return len;
}

DEFUN("re--describe-compiled", Fre__describe_compiled, Sre__describe_compiled, 1, 2, 0,
      "With RAW non-nil, return the byte code REGEXP compiles to, as a unibyte string.")
(lisp_object regexp, lisp_object raw) {
  CHECK_STRING(regexp);
  if (NILP(raw)) error("Not available: rebuild with --enable-checking");
  regexp_cache *c = compile_pattern(regexp, nullptr, case_fold_translate(), false,
                                    !NILP(BVAR(current_buffer, enable_multibyte_characters)));
  return make_unibyte_string(reinterpret_cast<const char *>(c->compiled.code), c->compiled.code_used);
}

// --- Literal search ------------------------------------------------------------------------------

constexpr intptr_t CLUMP_BYTES = 20000;     // most bytes scanned between quit checks
constexpr ptrdiff_t PATTERN_BUDGET = 16384;  // stack bytes for the pattern copies

static int translated(lisp_object trt, int c) { return NILP(trt) ? c : translate_char(trt, c); }

// A unibyte buffer's byte through the translate table, kept when the table
// gives something that is no byte.
static int translated_byte(lisp_object trt, int b) {
  int t = translated(trt, b);
  return t >= 0 && t < 256 ? t : b;
}

// The equivalence cycle of C through INVERSE, C first; false when it never
// comes back to C within a sane length.
static bool equivalence_cycle(lisp_object inverse, int c, int *members, int *count) {
  *count = 0;
  // Follows the table from C until it comes round: if it maps a to A and A to a, the members for a
  // are a and A. The bound of 64 is the size of the callers' arrays and also ends a chain that
  // loops without meeting C again.
  int ch = c;
  do {
    if (*count == 64) return false;
    members[(*count)++] = ch;
    lisp_object next = CHAR_TABLE_REF(inverse, ch);
    // An entry that is no number means that a character has no equivalents. That is fine for C
    // itself, but further along it leaves the cycle open, and the answer is false.
    if (!FIXNUMP(next)) return *count == 1;
    ch = int(XFIXNUM(next));
  } while (ch != c);
  return true;
}

// Whether Boyer-Moore may search for C in a multibyte buffer: its
// equivalents must differ from it in their last byte alone (one base, no
// raw bytes, no mix of one-byte and longer forms); *CHAR_BASE is fixed by the
// first character that has non-ASCII equivalents.
static bool bm_char_ok(lisp_object inverse, int c, int *char_base) {
  // A character whose only equivalent is itself is acceptable and does not fix *CHAR_BASE. 0 can
  // mean "not fixed yet" because the base of a non-ASCII character is at least 128.
  lisp_object inv = CHAR_TABLE_REF(inverse, c);
  if (!FIXNUMP(inv) || XFIXNUM(inv) == c) return true;
  int members[64], n;
  if (!equivalence_cycle(inverse, c, members, &n)) return false;
  int base = -1;
  bool ascii = false;
  for (int i = 0; i < n; i++) {
    int m = members[i];
    if (m > MAX_5_BYTE_CHAR) return false;  // raw bytes
    if (ASCII_CHAR_P(m)) {
      if (base >= 0) return false;
      ascii = true;
      continue;
    }
    if (ascii) return false;  // a one-byte form among longer ones
    // Clearing the low 6 bits leaves what the leading bytes encode. U+00E9 and U+00C9 both give
    // 0xC0 and differ in their last byte alone, so they pass; U+00FF and U+0178 give 0xC0 and
    // 0x140, so they do not.
    int b = m & ~0x3f;
    if (base < 0) {
      base = b;
      if (*char_base == 0) *char_base = b;
      if (*char_base != b) return false;
    } else if (b != base) {
      return false;
    }
  }
  return true;
}

// The counterpart for a unibyte buffer. A byte with case equivalents passes only if each member of
// its cycle is ASCII; otherwise the slower search is used.
static bool bm_byte_ok(lisp_object inverse, int c) {
  lisp_object inv = CHAR_TABLE_REF(inverse, c);
  if (!FIXNUMP(inv) || XFIXNUM(inv) == c) return true;
  int members[64], n;
  if (!equivalence_cycle(inverse, c, members, &n)) return false;
  for (int i = 0; i < n; i++)
    if (members[i] > 127) return false;
  return true;
}

// Record a literal match and give the position the search has reached.
static intptr_t literal_match(intptr_t start_byte, intptr_t nbytes, bool forward) {
  set_search_regs(start_byte, nbytes);
  return BYTE_TO_CHAR(forward ? start_byte + nbytes : start_byte);
}

// The character-by-character search: PAT holds LEN translated characters
// (LEN_BYTE bytes, in the buffer's form).
static intptr_t simple_search(intptr_t n, const unsigned char *pat, intptr_t len, intptr_t len_byte,
                              lisp_object trt, intptr_t pos, intptr_t pos_byte, intptr_t lim, intptr_t lim_byte) {
  // Used when some character's equivalents cannot be compared byte by byte. The pattern is
  // translated already, so only the buffer's characters go through TRT here. A match may be longer
  // or shorter in bytes than the pattern, hence the end is measured for each match.
  bool multibyte = !NILP(BVAR(current_buffer, enable_multibyte_characters));
  intptr_t match_byte = 0, last_start = 0;
  // Whether the pattern matches the buffer from THIS_BYTE; *END_BYTE gets the end.
  auto matches_at = [&](intptr_t this_byte, intptr_t *end_byte) {
    const unsigned char *p = pat;
    for (intptr_t k = 0; k < len; k++) {
      int pc, pl, bc;
      if (multibyte) {
        pc = string_char_and_length(p, &pl);
        int bl;
        bc = string_char_and_length(BYTE_POS_ADDR(this_byte), &bl);
        bc = translated(trt, bc);
        this_byte += bl;
      } else {
        pc = *p, pl = 1;
        bc = translated_byte(trt, FETCH_BYTE(this_byte));
        this_byte++;
      }
      if (bc != pc) return false;
      p += pl;
    }
    *end_byte = this_byte;
    return true;
  };
  (void)len_byte, (void)lim_byte;  // the character count bounds the search
  while (n > 0) {
    for (;;) {
      // Fewer than LEN characters are left before the limit. The result is minus the number of
      // matches still missing, which no buffer position can be, so callers can tell failure by its
      // sign.
      if (pos + len > lim) return -n;
      intptr_t end_byte;
      if (matches_at(pos_byte, &end_byte)) {
        last_start = pos_byte;
        match_byte = end_byte - pos_byte;
        // The next search starts after this match, so matches do not overlap: two searches for
        // "aa" in "aaa" find one match and then fail.
        pos += len;
        pos_byte = end_byte;
        break;
      }
      pos++;
      pos_byte = multibyte ? BUF_INC_POS(current_buffer, pos_byte) : pos_byte + 1;
    }
    n--;
  }
  while (n < 0) {
    for (;;) {
      if (pos - len < lim) return n;
      intptr_t start = pos, start_byte = pos_byte;
      // Steps back LEN characters from POS to find the only start from which a match could end
      // there. In multibyte text the byte distance is not known beforehand.
      for (intptr_t k = 0; k < len; k++) {
        start--;
        start_byte = multibyte ? BUF_DEC_POS(current_buffer, start_byte) : start_byte - 1;
      }
      intptr_t end_byte;
      if (matches_at(start_byte, &end_byte) && end_byte == pos_byte) {
        last_start = start_byte;
        match_byte = pos_byte - start_byte;
        pos = start;
        pos_byte = start_byte;
        break;
      }
      pos--;
      pos_byte = multibyte ? BUF_DEC_POS(current_buffer, pos_byte) : pos_byte - 1;
    }
    n++;
  }
  // Reached only once all the matches asked for are found, so a failed search leaves the match
  // data alone and a repeated one records the last match.
  set_search_regs(last_start, match_byte);
  return pos;
}

// The Boyer-Moore scan over the translated pattern PAT (LEN_BYTE bytes).
// CHAR_BASE is the code shared (but for the low 6 bits) by the non-ASCII
// pattern characters that have case equivalents; 0 when there are none.
static intptr_t boyer_moore(intptr_t n, const unsigned char *pat, intptr_t len_byte, lisp_object trt,
                            lisp_object inverse, intptr_t pos_byte, intptr_t lim_byte, int char_base) {
  // STRIDE says how far to move for the buffer byte under the window's leading edge. Forward for
  // "abc" it is 2 for a, 1 for b, 0 for c and 3 for other bytes. A 0 means the byte may end a
  // match, and the window is then compared in full. Backward the values are negative and the edge
  // is the lowest byte.
  bool multibyte = !NILP(BVAR(current_buffer, enable_multibyte_characters));
  int direction = n > 0 ? 1 : -1;
  intptr_t dirlen = len_byte * direction;
  intptr_t stride[256];
  unsigned char trans[256];
  for (int i = 0; i < 256; i++) stride[i] = dirlen, trans[i] = (unsigned char)i;
  // How far to move when a candidate fails the full compare. It is the stride the edge byte had
  // from its previous place in the pattern: for "abab" going forward, 2. Moving farther could skip
  // a match.
  intptr_t tease = dirlen;
  // The bytes that come before a character of the base's last byte.
  unsigned char base_bytes[MAX_MULTIBYTE_LENGTH];
  int base_len = 0, npre = 0;
  if (char_base) {
    base_len = CHAR_STRING(char_base, base_bytes);
    npre = base_len - 1;
  }
  bool translate = !NILP(trt);
  // The strides, in scanning order: the stride of the byte compared first is 0.
  for (intptr_t i = 1; i <= len_byte; i++) {
    intptr_t k = direction > 0 ? i - 1 : len_byte - i;  // pattern index
    intptr_t s = dirlen - i * direction;
    int byte = pat[k];
    bool last_step = i == len_byte;
    if (!translate) {
      if (last_step) tease = stride[byte];
      // A later place in the pattern overwrites an earlier one, so a repeated byte keeps its
      // shortest step. For "abab", b goes from 2 to 0.
      stride[byte] = s;
      continue;
    }
    // CH becomes the character whose last byte stands at K, or stays -1 where no translation
    // applies, as on the leading bytes of a character or on one outside the base. Such bytes get a
    // stride only for themselves.
    int ch = -1;
    if (!multibyte || ASCII_CHAR_P(byte)) {
      ch = byte;
    } else if (char_base && (k + 1 == len_byte || CHAR_HEAD_P(pat[k + 1])) && k >= npre) {
      const unsigned char *start = pat + k - npre;
      // The byte NPRE places back must begin a character of just the base's length; otherwise the
      // bytes belong to a character of another length and cannot share the base.
      if (CHAR_HEAD_P(*start) && BYTES_BY_CHAR_HEAD(*start) == base_len) {
        int c = STRING_CHAR(start);
        if ((c & ~0x3f) == char_base) ch = c;
      }
    }
    int j = ch < 0 || !multibyte || ASCII_CHAR_P(ch) ? byte : (ch & 0x3f) | 0x80;
    intptr_t before = stride[j];
    stride[j] = s;
    if (ch >= 0 && !NILP(inverse)) {
      int members[64], count;
      if (equivalence_cycle(inverse, ch, members, &count))
        for (int m = 1; m < count; m++) {
          int idx = !multibyte || ASCII_CHAR_P(members[m]) ? members[m] & 0xff : (members[m] & 0x3f) | 0x80;
          // BEFORE ends up as the shortest earlier step among the equivalents, as any of them may
          // be the one that lines up next. All equivalents then share stride S, and TRANS turns
          // each into the pattern's byte. For U+00E9 in the pattern, byte 0x89 of U+00C9 maps to
          // 0xA9.
          if (direction * stride[idx] < direction * before) before = stride[idx];
          trans[idx] = (unsigned char)j;
          stride[idx] = s;
        }
    }
    if (last_step) tease = before;
  }
  // A step of 0 would leave the window on the candidate just rejected, so it moves by one byte
  // instead.
  if (tease == 0) tease = direction;

  // Whether the buffer byte at BYTEPOS is a character's last byte the
  // translation applies to.
  auto translatable = [&](intptr_t bytepos, int b) {
    if (!multibyte || ASCII_CHAR_P(b)) return true;
    // In multibyte text the same last byte occurs in many characters, so the bytes before it must
    // be those of the base. With base 0xC0 the byte 0x89 is translated after 0xC3 and taken as it
    // is elsewhere.
    if (!npre || CHAR_HEAD_P(b) || bytepos - npre < BEG_BYTE) return false;
    for (int q = 1; q <= npre; q++)
      if (FETCH_BYTE(bytepos - q) != base_bytes[npre - q]) return false;
    return true;
  };
  // Whether the pattern lies at START_BYTE.
  auto compare = [&](intptr_t start_byte) {
    // The strides judge single bytes without their neighbours, so the whole window is compared
    // here. FETCH_BYTE copes with a window that has the gap inside it.
    for (intptr_t k = 0; k < len_byte; k++) {
      int b = FETCH_BYTE(start_byte + k);
      if (translate && translatable(start_byte + k, b)) b = trans[b];
      if (b != pat[k]) return false;
    }
    return true;
  };

  // Sets POS_BYTE on the window's leading edge. For 3 bytes from position 10 that is 12 going
  // forward and 7 going backward.
  pos_byte += dirlen - (direction > 0 ? 1 : 0);  // the byte compared first
  intptr_t reached = 0;
  while (n != 0) {
    // The leading edge is past the limit. N times DIRECTION is the number of matches still
    // missing, given back negated as in simple_search.
    if (direction > 0 ? pos_byte > lim_byte - 1 : pos_byte < lim_byte) return -(n * direction);
    maybe_quit();
    // The clump: the bytes reachable without crossing the gap or the limit.
    intptr_t window_other = pos_byte - dirlen + direction;  // the window's far end
    intptr_t limit;
    if (direction > 0) {
      // A window with the gap inside it cannot be walked with pointers, so the clump is that one
      // position. Otherwise the clump runs up to the gap or to the accessible end, then is cut by
      // the search limit and by the distance allowed between quit checks.
      limit = window_other < GPT_BYTE && GPT_BYTE <= pos_byte ? pos_byte
              : pos_byte < GPT_BYTE                        ? GPT_BYTE - 1
                                                            : ZV_BYTE - 1;
      limit = std::min({limit, lim_byte - 1, pos_byte + CLUMP_BYTES});
    } else {
      limit = window_other >= GPT_BYTE && GPT_BYTE > pos_byte ? pos_byte
              : pos_byte >= GPT_BYTE                          ? GPT_BYTE
                                                              : BEGV_BYTE;
      limit = std::max({limit, lim_byte, pos_byte - CLUMP_BYTES});
    }
    for (;;) {
      // A plain forward byte search: the library's memmem is faster than the
      // stride walk and finds the same (first) match in the clump.
      if (!translate && direction > 0 && limit - pos_byte > 20) {
        // A clump this long cannot be a window across the gap, whose limit equals POS_BYTE, so the
        // bytes from the window's start to LIMIT are contiguous as memmem needs.
        intptr_t window_start = pos_byte - len_byte + 1;
        const unsigned char *hay = BYTE_POS_ADDR(window_start);
        auto *m = static_cast<const unsigned char *>(memmem(hay, size_t(limit - window_start + 1), pat, size_t(len_byte)));
        if (!m) {
          // The next clump's first window begins LEN_BYTE - 1 bytes before this edge, so a match
          // that straddles two clumps is still found.
          pos_byte = limit + 1;
          break;
        }
        intptr_t match_byte = window_start + (m - hay);
        reached = literal_match(match_byte, len_byte, true);
        if (--n == 0) break;
        // The edge of the first window that starts right after the match: the match's start, plus
        // its length, plus LEN_BYTE - 1.
        pos_byte = match_byte + 2 * len_byte - 1;
        if (pos_byte > limit) break;
        continue;
      }
      // Walk by strides to a candidate within the clump.
      if (direction * (limit - pos_byte) > 20) {
        // Within a clump of more than one position both addresses lie on the same side of the gap,
        // so the walk may use pointers. The short walk below goes through FETCH_BYTE, which also
        // serves a window across the gap.
        const unsigned char *p = BYTE_POS_ADDR(pos_byte), *plim = BYTE_POS_ADDR(limit);
        const unsigned char *p0 = p;
        if (direction > 0)
          while (p <= plim && stride[*p]) p += stride[*p];
        else
          while (p >= plim && stride[*p]) p += stride[*p];
        pos_byte += p - p0;
      } else {
        while (direction * (limit - pos_byte) >= 0 && stride[FETCH_BYTE(pos_byte)])
          pos_byte += stride[FETCH_BYTE(pos_byte)];
      }
      if (direction * (pos_byte - limit) > 0) break;  // clump done
      intptr_t start_byte = direction > 0 ? pos_byte - len_byte + 1 : pos_byte;
      if (compare(start_byte)) {
        reached = literal_match(start_byte, len_byte, direction > 0);
        n -= direction;
        if (n == 0) break;
        // Moves a whole pattern length, so that the next match cannot overlap this one.
        pos_byte += dirlen;
      } else {
        pos_byte += tease;
      }
      if (direction * (pos_byte - limit) > 0) break;
    }
    if (n == 0) break;
  }
  return reached;
}

// Look for STRING literally (REGEXP_P: a trivial regexp whose backslashes
// quote) N times from POS toward LIM.
static intptr_t search_buffer_non_re(lisp_object string, intptr_t pos, intptr_t pos_byte, intptr_t lim,
                                     intptr_t lim_byte, intptr_t n, bool regexp_p, lisp_object trt,
                                     lisp_object inverse) {
  // Prepares the pattern in two steps: first into the buffer's form, multibyte or unibyte, then
  // with backslashes dropped and each character translated. While translating it finds out whether
  // the byte-wise search can handle the case equivalents, and picks the search accordingly.
  bool multibyte = !NILP(BVAR(current_buffer, enable_multibyte_characters));
  ptrdiff_t depth = specpdl_depth();
  unsigned char stack_area[PATTERN_BUDGET];
  ptrdiff_t used = 0;
  // Hands out the stack area front to back and turns to the heap when a request no longer fits.
  // Heap blocks are tied to the unwinding stack and released by the unbind_to at the end.
  auto area = [&](ptrdiff_t size) {
    if (PATTERN_BUDGET - used >= size) {
      unsigned char *p = stack_area + used;
      used += size;
      return p;
    }
    return static_cast<unsigned char *>(record_xmalloc(size_t(size)));
  };
  // The raw pattern, in the buffer's form.
  const unsigned char *raw = SDATA(string);
  ptrdiff_t raw_bytes = SBYTES(string), raw_chars = SCHARS(string);
  if (multibyte && !STRING_MULTIBYTE(string)) {
    // A unibyte character takes at most two bytes in multibyte form, hence twice the size.
    unsigned char *copy = area(2 * raw_bytes);
    raw_bytes = copy_text(raw, copy, raw_bytes, false, true);
    raw = copy;
  } else if (!multibyte && STRING_MULTIBYTE(string)) {
    unsigned char *copy = area(raw_chars);
    const unsigned char *p = raw;
    for (ptrdiff_t i = 0; i < raw_chars; i++) {
      int len;
      copy[i] = (unsigned char)(string_char_and_length(p, &len) & 0xff);
      p += len;
    }
    raw = copy;
    raw_bytes = raw_chars;
  }
  // The translated pattern; whether Boyer-Moore can search for it.
  unsigned char *pat = area(MAX_MULTIBYTE_LENGTH * raw_chars);
  intptr_t len = 0, len_byte = 0;
  bool boyer_moore_ok = true;
  int char_base = 0;
  for (ptrdiff_t i = 0; i < raw_bytes;) {
    int c, clen = 1;
    if (multibyte)
      c = string_char_and_length(raw + i, &clen);
    else
      c = raw[i];
    // The backslash itself is not searched for; the next character is taken literally. There is
    // one, because trivial_regexp_p turns down a pattern that ends in a lone backslash.
    if (regexp_p && c == '\\') {
      i += clen;
      if (multibyte)
        c = string_char_and_length(raw + i, &clen);
      else
        c = raw[i], clen = 1;
    }
    i += clen;
    int tc = multibyte ? translated(trt, c) : translated_byte(trt, c);
    // Once one character fails the test the answer stays false. The equivalents matter only when
    // INVERSE is given, and in a multibyte buffer only when a translation is in force as well.
    if (!NILP(inverse) && boyer_moore_ok && (!multibyte || !NILP(trt)))
      boyer_moore_ok = multibyte ? bm_char_ok(inverse, tc, &char_base) : bm_byte_ok(inverse, tc);
    if (multibyte)
      len_byte += CHAR_STRING(tc, pat + len_byte);
    else
      pat[len_byte++] = (unsigned char)tc;
    len++;
  }
  intptr_t result = boyer_moore_ok ? boyer_moore(n, pat, len_byte, trt, inverse, pos_byte, lim_byte, char_base)
                                   : simple_search(n, pat, len, len_byte, trt, pos, pos_byte, lim, lim_byte);
  unbind_to(depth, Qnil);
  return result;
}

// --- Buffer search -------------------------------------------------------------------------------

// A pattern without special characters, searched for literally.
static bool trivial_regexp_p(lisp_object regexp) {
  // A backslash before an ordinary character leaves the pattern trivial: \. is searched for as a
  // plain dot. A backslash that begins a construct, such as \( or \w, makes it a real regexp, and
  // a trailing one is left for the regexp compiler to judge.
  const unsigned char *s = SDATA(regexp);
  ptrdiff_t len = SBYTES(regexp);
  for (ptrdiff_t i = 0; i < len; i++) {
    unsigned char c = s[i];
    if (c == '$' || c == '*' || c == '+' || c == '.' || c == '?' || c == '[' || c == '^') return false;
    if (c == '\\') {
      if (++i == len) return false;
      if (std::strchr("'()123456789<=>BCSW_`bcsw{|}", s[i]) && s[i]) return false;
    }
  }
  return true;
}

static intptr_t search_buffer_re(lisp_object string, intptr_t pos, intptr_t pos_byte, intptr_t lim,
                                 intptr_t lim_byte, intptr_t n, lisp_object trt, bool posix) {
  bool preserve = !NILP(Vinhibit_changing_match_data);
  // The loop below needs group 0 to know where to go on, so when the live match data must stay as
  // they are, the groups go to a spare set instead.
  search_regs *regs = preserve ? &search_regs_1 : &live_regs();
  regexp_cache *c = compile_pattern(string, regs, trt, posix,
                                    !NILP(BVAR(current_buffer, enable_multibyte_characters)));
  maybe_quit();
  buffer_pieces t = accessible_pieces();
  ptrdiff_t depth = specpdl_depth();
  freeze_pattern(c);
  (void)pos;
  (void)lim;
  while (n != 0) {
    re_match_object = Qnil;
    ptrdiff_t from = pos_byte - BEGV_BYTE;
    // Going backward the range is negative, and the stop is the position where the search begins,
    // so a match may not reach past it. Going forward the stop is the limit.
    ptrdiff_t val = n < 0 ? rpl_re_search_2(&c->compiled, t.p1, t.s1, t.p2, t.s2, from, lim_byte - pos_byte, regs,
                                            from)
                          : rpl_re_search_2(&c->compiled, t.p1, t.s1, t.p2, t.s2, from, lim_byte - pos_byte, regs,
                                            lim_byte - BEGV_BYTE);
    if (val == -2) {
      unbind_to(depth, Qnil);
      matcher_overflow();
    }
    if (val < 0) {
      unbind_to(depth, Qnil);
      // Either way the result is negative: minus the number of matches still missing.
      return n < 0 ? n : -n;
    }
    // Must be read before regs_to_chars, which turns these byte offsets into character positions
    // in the same arrays. A backward search goes on from the start of the match, a forward one
    // from its end.
    pos_byte = (n < 0 ? regs->group_start[0] : regs->group_end[0]) + BEGV_BYTE;
    if (!preserve) {
      regs_to_chars(regs, Qnil);
      match_source() = make_lisp_buffer(current_buffer);
    }
    n += n < 0 ? 1 : -1;
    maybe_quit();
  }
  unbind_to(depth, Qnil);
  return BYTE_TO_CHAR(pos_byte);
}

intptr_t search_buffer(lisp_object string, intptr_t pos, intptr_t pos_byte, intptr_t lim, intptr_t lim_byte,
                       intptr_t n, bool regexp_p, lisp_object trt, lisp_object inverse_translate, bool posix) {
  if (running_asynch_code) save_search_regs();
  // Looking for nothing, or zero times, succeeds at once with an empty match at POS.
  if (n == 0 || SCHARS(string) == 0) {
    set_search_regs(pos_byte, 0);
    return pos;
  }
  // A pattern without special characters goes to the literal search. This is ruled out while
  // `search-spaces-regexp' is set, since a space in the pattern may then stand for another regexp.
  if (!regexp_p || (NILP(Vsearch_spaces_regexp) && trivial_regexp_p(string)))
    return search_buffer_non_re(string, pos, pos_byte, lim, lim_byte, n, regexp_p, trt, inverse_translate);
  return search_buffer_re(string, pos, pos_byte, lim, lim_byte, n, trt, posix);
}

static lisp_object search_command(lisp_object string, lisp_object bound, lisp_object noerror, lisp_object count,
                                  int direction, bool regexp_p, bool posix) {
  // The sign of N carries the direction from here on: a forward command with COUNT -2 gives -2 and
  // searches backward for the second match.
  intmax_t n = direction;
  if (!NILP(count)) {
    CHECK_FIXNUM(count);
    n *= XFIXNUM(count);
  }
  CHECK_STRING(string);
  intptr_t lim, lim_byte;
  if (NILP(bound)) {
    lim = n > 0 ? ZV : BEGV;
    lim_byte = n > 0 ? ZV_BYTE : BEGV_BYTE;
  } else {
    lim = fix_position(bound);
    // The bound is tested as the caller gave it, before clamping. A bound on the right side of
    // point but outside the accessible text is quietly pulled in.
    if (n > 0 ? lim < PT : lim > PT) error("Invalid search bound (wrong side of point)");
    lim = std::clamp(lim, BEGV, ZV);
    lim_byte = CHAR_TO_BYTE(lim);
  }
  set_case_table_extra();
  bool fold = !NILP(Vcase_fold_search);
  intptr_t np = search_buffer(string, PT, PT_BYTE, lim, lim_byte, n, regexp_p,
                              fold ? BVAR(current_buffer, canon_table) : Qnil,
                              fold ? BVAR(current_buffer, eqv_table) : Qnil, posix);
  // Positions start at 1, while failure comes back as minus the number of matches missing, so the
  // sign alone decides.
  if (np <= 0) {
    if (NILP(noerror)) xsignal1(Qsearch_failed, string);
    // Only a NOERROR that is neither nil nor t gets here with an effect: point moves to the limit,
    // though nothing was found.
    if (!EQ(noerror, Qt)) set_point_both(lim, lim_byte);
    return Qnil;
  }
  set_point(np);
  return make_fixnum(np);
}

DEFUN("search-forward", Fsearch_forward, Ssearch_forward, 1, 4, "MSearch: ",
      "Look for STRING after point and, when found, put point after it.\n"
      "BOUND limits the search; NOERROR nil signals `search-failed' on failure, t\n"
      "returns nil, anything else moves to BOUND and returns nil.  COUNT repeats the\n"
      "search, backward when negative.  Returns the new point.")
(lisp_object string, lisp_object bound, lisp_object noerror, lisp_object count) {
  return search_command(string, bound, noerror, count, 1, false, false);
}

DEFUN("search-backward", Fsearch_backward, Ssearch_backward, 1, 4, "MSearch backward: ",
      "Look for STRING before point and, when found, put point at its start.\n"
      "BOUND, NOERROR and COUNT are as for `search-forward'.")
(lisp_object string, lisp_object bound, lisp_object noerror, lisp_object count) {
  return search_command(string, bound, noerror, count, -1, false, false);
}

DEFUN("re-search-forward", Fre_search_forward, Sre_search_forward, 1, 4, "sRE search: ",
      "Look for a match of REGEXP after point and, when found, put point at its\n"
      "end.  BOUND, NOERROR and COUNT are as for `search-forward'.")
(lisp_object regexp, lisp_object bound, lisp_object noerror, lisp_object count) {
  return search_command(regexp, bound, noerror, count, 1, true, false);
}

DEFUN("re-search-backward", Fre_search_backward, Sre_search_backward, 1, 4, "sRE search backward: ",
      "Look for a match of REGEXP that ends before point and, when found, put\n"
      "point at its start.  BOUND, NOERROR and COUNT are as for `search-forward'.")
(lisp_object regexp, lisp_object bound, lisp_object noerror, lisp_object count) {
  return search_command(regexp, bound, noerror, count, -1, true, false);
}

DEFUN("posix-search-forward", Fposix_search_forward, Sposix_search_forward, 1, 4, "sPosix search: ",
      "Like `re-search-forward', but the match found is the longest one.")
(lisp_object regexp, lisp_object bound, lisp_object noerror, lisp_object count) {
  return search_command(regexp, bound, noerror, count, 1, true, true);
}

DEFUN("posix-search-backward", Fposix_search_backward, Sposix_search_backward, 1, 4, "sPosix search backward: ",
      "Like `re-search-backward', but the match found is the longest one.")
(lisp_object regexp, lisp_object bound, lisp_object noerror, lisp_object count) {
  return search_command(regexp, bound, noerror, count, -1, true, true);
}

// --- Replacing matched text ----------------------------------------------------------------------

enum case_action { CASE_NOCHANGE, CASE_ALL_CAPS, CASE_CAP_INITIAL };

// How the replacement's case follows the text it replaces, judged with the
// current buffer's case and syntax tables (syntax properties aside).
static case_action replacement_case(lisp_object string, intptr_t start, intptr_t end) {
  // One pass gathers four facts: lower case seen, upper case seen, a word that does not begin with
  // a capital, and a cased letter past a word's start. The choice at the end depends on these
  // alone.
  bool some_lower = false, some_upper = false, some_nonupper_initial = false, some_multiletter = false;
  // A newline stands in for the text before the range, so the first character counts as beginning
  // a word even if the range starts inside one.
  int prevc = '\n';
  intptr_t pos_byte = STRINGP(string) ? string_char_to_byte(string, start) : CHAR_TO_BYTE(start);
  bool multibyte = STRINGP(string) ? STRING_MULTIBYTE(string) : !NILP(BVAR(current_buffer, enable_multibyte_characters));
  lisp_object down = BVAR(current_buffer, downcase_table), up = BVAR(current_buffer, upcase_table);
  for (intptr_t pos = start; pos < end; pos++) {
    int c, len;
    if (STRINGP(string)) {
      const unsigned char *p = SDATA(string) + pos_byte;
      c = multibyte ? string_char_and_length(p, &len) : (len = 1, *p);
    } else {
      c = multibyte ? string_char_and_length(BYTE_POS_ADDR(pos_byte), &len) : (len = 1, FETCH_BYTE(pos_byte));
    }
    if (!multibyte) c = UNIBYTE_TO_CHAR(c);
    pos_byte += len;
    int prev_syntax = syntax_property(prevc, false);
    bool after_word = prev_syntax == SYNTAX_WORD || (case_symbols_as_words && prev_syntax == SYNTAX_SYMBOL);
    lisp_object lower = CHAR_TABLE_P(down) ? CHAR_TABLE_REF(down, c) : Qnil;
    // A character is upper case if the down table changes it, and lower case if it is not upper
    // and the up table changes it. A caseless character is neither.
    bool upper_p = FIXNUMP(lower) && XFIXNUM(lower) != c;
    lisp_object upper = CHAR_TABLE_P(up) ? CHAR_TABLE_REF(up, c) : Qnil;
    bool lower_p = !upper_p && FIXNUMP(upper) && XFIXNUM(upper) != c;
    if (lower_p) {
      some_lower = true;
      if (after_word)
        some_multiletter = true;
      else
        some_nonupper_initial = true;
    } else if (upper_p) {
      some_upper = true;
      if (after_word) some_multiletter = true;
    } else if (!after_word) {
      // A caseless character with no word character before it, such as a digit after a space,
      // counts like a word that begins in lower case and so rules out capitalised initials.
      some_nonupper_initial = true;
    }
    prevc = c;
  }
  // "FOO" gives all capitals. "Foo Bar" gives capital initials. "Foo bar" has a lower-case initial
  // and stays unchanged. A lone "A" has no second letter to judge by and is taken as all capitals.
  if (!some_lower && some_multiletter) return CASE_ALL_CAPS;
  if (!some_nonupper_initial && some_multiletter) return CASE_CAP_INITIAL;
  if (!some_nonupper_initial && some_upper) return CASE_ALL_CAPS;
  return CASE_NOCHANGE;
}

[[noreturn]] static void bad_backslash() { error("Invalid use of `\\' in replacement text"); }

// NEWTEXT with its backslash sequences expanded for a match in STRING (or,
// when STRING is nil, in the current buffer); nil when it has none.
static lisp_object expand_replacement(lisp_object newtext, lisp_object string, intptr_t subexp) {
  // Copies NEWTEXT in pieces: LAST is the first character not yet copied, and each sequence
  // flushes the literal text before it and adds what it stands for. The pieces are consed in
  // reverse and turned round at the end.
  search_regs &r = live_regs();
  bool in_buffer = NILP(string);
  bool buffer_multibyte = !NILP(BVAR(current_buffer, enable_multibyte_characters));
  lisp_object pieces = Qnil;
  bool substituted = false;
  ptrdiff_t nchars = SCHARS(newtext), last = 0;
  auto literal_piece = [&](ptrdiff_t from, ptrdiff_t to) {
    if (from >= to) return;
    lisp_object piece = Fsubstring_no_properties(newtext, make_fixnum(from), make_fixnum(to));
    if (in_buffer && buffer_multibyte && !STRING_MULTIBYTE(piece)) piece = Fstring_to_multibyte(piece);
    pieces = Fcons(piece, pieces);
  };
  auto group_piece = [&](intptr_t g) {
    // A group outside the accessible text or the string, or with its ends out of order, adds
    // nothing.
    intptr_t s = r.group_start[g], e = r.group_end[g];
    if (in_buffer) {
      if (s < BEGV || e > ZV || s > e) return;
      pieces = Fcons(make_buffer_string(s, e, false), pieces);
    } else {
      if (s < 0 || e > SCHARS(string) || s > e) return;
      pieces = Fcons(Fsubstring(string, make_fixnum(s), make_fixnum(e)), pieces);
    }
  };
  ptrdiff_t pos_byte = 0;
  // Moves the character index and the byte index together, since NEWTEXT may be multibyte. C is
  // read through here alone, so the two cannot drift apart.
  auto next_char = [&](ptrdiff_t *pos) {
    int len = 1, c = STRING_MULTIBYTE(newtext) ? string_char_and_length(SDATA(newtext) + pos_byte, &len)
                                               : SREF(newtext, pos_byte);
    pos_byte += len;
    ++*pos;
    return c;
  };
  for (ptrdiff_t pos = 0; pos < nchars;) {
    int c = next_char(&pos);
    if (c != '\\') continue;
    if (pos == nchars) bad_backslash();
    ptrdiff_t at = pos - 1;
    c = next_char(&pos);
    if (c == '&') {
      literal_piece(last, at);
      // \& stands for the group being replaced, which is group 0 unless SUBEXP names another.
      group_piece(subexp);
    } else if (c >= '1' && c <= '9') {
      intptr_t g = c - '0';
      literal_piece(last, at);
      // Buffer positions start at 1 and string indices at 0, hence the two lower bounds. A group
      // that exists but did not match expands to nothing. A number past the last group is an error
      // in a buffer and expands to nothing in a string.
      if (g < r.group_count && r.group_start[g] >= (in_buffer ? 1 : 0)) group_piece(g);
      else if (in_buffer && g >= r.group_count) error("Invalid use of `\\' in replacement text");
    } else if (c == '\\') {
      // Keeps the first backslash with the literal text, while LAST then moves past the second, so
      // two become one.
      literal_piece(last, at + 1);
    } else if (c == '?' && !in_buffer) {
      continue;  // both characters stay
    } else {
      bad_backslash();
    }
    substituted = true;
    last = pos;
  }
  if (!substituted) return Qnil;
  literal_piece(last, nchars);
  pieces = Fnreverse(pieces);
  // The replacement may come out empty, for instance from an unmatched group alone. That must
  // still be a string, as nil means that nothing was expanded.
  if (NILP(pieces)) return in_buffer && !buffer_multibyte ? empty_unibyte_string : empty_multibyte_string;
  ptrdiff_t n = list_length(pieces), i = 0;
  lisp_object args[64];
  lisp_object *argv = n <= 64 ? args : static_cast<lisp_object *>(record_xmalloc(sizeof(lisp_object) * size_t(n)));
  for (; CONSP(pieces); pieces = XCDR(pieces)) argv[i++] = XCAR(pieces);
  return Fconcat(n, argv);
}

DEFUN("replace-match", Freplace_match, Sreplace_match, 1, 5, 0,
      "Put NEWTEXT in place of the text the last search matched.\n"
      "Unless FIXEDCASE, the replacement follows the case of the replaced text.  Unless\n"
      "LITERAL, \\& in NEWTEXT stands for the whole match, \\N for group N and \\\\ for\n"
      "a backslash.  With STRING, the match was in STRING and the new string is\n"
      "returned.  SUBEXP replaces only that group.")
(lisp_object newtext, lisp_object fixedcase, lisp_object literal, lisp_object string, lisp_object subexp) {
  CHECK_STRING(newtext);
  if (!NILP(string)) CHECK_STRING(string);
  // Without a backslash there is nothing to expand, so the text is treated as LITERAL and the
  // expansion skipped.
  if (NILP(literal) && !std::memchr(SDATA(newtext), '\\', size_t(SBYTES(newtext)))) literal = Qt;
  search_regs &r = live_regs();
  ptrdiff_t num_regs = r.group_count;
  if (num_regs <= 0) error("`replace-match' called before any match found");
  intptr_t sub = 0;
  if (!NILP(subexp)) {
    CHECK_FIXNUM(subexp);
    if (!(0 <= XFIXNUM(subexp) && XFIXNUM(subexp) < num_regs))
      args_out_of_range(subexp, make_fixnum(num_regs - 1));
    sub = XFIXNUM(subexp);
  }
  intptr_t start = r.group_start[sub], end = r.group_end[sub];
  bool inside = NILP(string) ? BEGV <= start && start <= end && end <= ZV
                             : 0 <= start && start <= end && end <= SCHARS(string);
  if (!inside) {
    if (start < 0) xsignal2(Qerror, build_string("replace-match subexpression does not exist"), subexp);
    args_out_of_range(make_fixnum(start), make_fixnum(end));
  }
  // The case is judged now, while the old text is still there. An empty match has no case to
  // follow.
  case_action action = NILP(fixedcase) && start < end ? replacement_case(string, start, end) : CASE_NOCHANGE;

  if (!NILP(string)) {
    // The string itself is not changed: a new one is joined from the text before the group, the
    // replacement and the text after it. Expansion comes before the case change, so inserted
    // groups are recased too.
    lisp_object before = Fsubstring(string, make_fixnum(0), make_fixnum(start));
    lisp_object after = Fsubstring(string, make_fixnum(end), Qnil);
    if (NILP(literal)) {
      lisp_object expanded = expand_replacement(newtext, string, sub);
      if (!NILP(expanded)) newtext = expanded;
    }
    if (action == CASE_ALL_CAPS)
      newtext = Fupcase(newtext);
    else if (action == CASE_CAP_INITIAL)
      newtext = Fupcase_initials(newtext);
    return concat3(before, newtext, after);
  }

  // Where point is in the text: a distance from the end when the match
  // begins before it.
  intptr_t opoint = PT <= start ? PT : std::max(PT, end) - ZV;
  if (NILP(literal)) {
    lisp_object expanded = expand_replacement(newtext, Qnil, sub);
    if (!NILP(expanded)) newtext = expanded;
  }
  replace_range(start, end, newtext, true, false, true, true, true);
  // The new text's end, counted in characters from the group's start. The case change below works
  // on the text in the buffer, unlike the string branch, which recases NEWTEXT before joining.
  intptr_t newpoint = r.group_start[sub] + SCHARS(newtext);
  if (action == CASE_ALL_CAPS)
    Fupcase_region(make_fixnum(r.group_start[sub]), make_fixnum(newpoint), Qnil);
  else if (action == CASE_CAP_INITIAL)
    Fupcase_initials_region(make_fixnum(r.group_start[sub]), make_fixnum(newpoint), Qnil);
  // Changing the buffer can run hooks that search. A different number of groups shows that the
  // match data are no longer those this replacement began with.
  if (r.group_count != num_regs) error("Match data clobbered by buffer modification hooks");
  // Point is first put back where it was in the text and then moved to the end of the replacement,
  // so that the last move starts from the user's old place.
  if (opoint <= 0) opoint += ZV;
  temp_set_point(current_buffer, std::clamp(opoint, BEGV, ZV));
  move_if_not_intangible(newpoint);
  signal_after_change(start, end - start, SCHARS(newtext));
  update_compositions(start, start + SCHARS(newtext), CHECK_BORDER);
  return Qnil;
}

// --- Registration --------------------------------------------------------------------------------

static void define_error(lisp_object symbol, lisp_object conditions, const char *message) {
  // The conditions list names the symbol itself and the wider errors it counts as, so a handler
  // for any of them catches it.
  Fput(symbol, Qerror_conditions, conditions);
  Fput(symbol, Qerror_message, build_string(message));
}

void syms_of_search() {
  DEFSYM(Qsearch_failed, "search-failed");
  DEFSYM(Quser_search_failed, "user-search-failed");
  DEFSYM(Qinvalid_regexp, "invalid-regexp");
  DEFSYM(Quser_error, "user-error");
  define_error(Qsearch_failed, list2(Qsearch_failed, Qerror), "Search failed");
  // Listed under both `user-error' and `search-failed', so handlers for either one catch it.
  define_error(Quser_search_failed, list4(Quser_search_failed, Quser_error, Qsearch_failed, Qerror), "Search failed");
  define_error(Qinvalid_regexp, list2(Qinvalid_regexp, Qerror), "Invalid regexp");

  DEFVAR_LISP("search-spaces-regexp", Vsearch_spaces_regexp,
              "When a string, each run of spaces in a regexp matches this regexp instead.");
  Vsearch_spaces_regexp = Qnil;
  DEFVAR_LISP("inhibit-changing-match-data", Vinhibit_changing_match_data,
              "Non-nil means searches and matches leave the match data alone.");
  Vinhibit_changing_match_data = Qnil;

  re_match_object = Qnil;
  staticpro(&re_match_object);
  // The entries are static memory, which the collector does not look at by itself. Registering
  // these fields keeps the patterns and tables alive while an entry refers to them.
  for (regexp_cache &c : searchbufs) {
    staticpro(&c.source_pattern);
    staticpro(&c.space_regexp);
    staticpro(&c.syntax_dependency);
    staticpro(&c.compiled.translate);
  }
  // Runs once now and again after a dump is loaded, since the code areas are native memory. The
  // cache therefore starts empty in both cases.
  pdumper_do_now_and_after_load(syms_of_search_for_pdumper);
}
