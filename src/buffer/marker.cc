// Markers: the chain of every marker pointing into a buffer text, setting and
// reading markers, how markers follow changes of the text, and the conversion
// between character and byte positions, which starts from the nearest pair
// already known and caches its result.

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "alloc.h"
#include "buffer.h"
#include "data.h"

// The last conversion that had to scan; valid while that buffer's modiff stands.
static buffer *cached_buffer;
static intptr_t cached_modiff, cached_charpos, cached_bytepos;

// Scans longer than this leave a marker behind for later conversions nearby.
constexpr intptr_t MARKER_SCAN_LIMIT = 5000;
// Markers are examined while no known pair is within a distance growing by this much per marker.
constexpr intptr_t MARKER_DISTANCE_STEP = 50;

void clear_charpos_cache(buffer *b) {
  if (cached_buffer == b) cached_buffer = nullptr;
}

static void cache_pair(buffer *b, intptr_t charpos, intptr_t bytepos) {
  cached_buffer = b;
  cached_modiff = BUF_MODIFF(b);
  cached_charpos = charpos;
  cached_bytepos = bytepos;
}

// The nearest known pairs around a wanted position, in one coordinate (KEY
// selects characters or bytes).  consider() says whether the answer is found.
struct position_bounds {
  bool by_byte;
  intptr_t target;
  intptr_t below, below_byte, above, above_byte;
  intptr_t result;  // in the other coordinate, once found

  intptr_t key(intptr_t c, intptr_t b) const { return by_byte ? b : c; }
  bool consider(intptr_t c, intptr_t b) {
    intptr_t k = key(c, b);
    if (k == target) {
      result = by_byte ? c : b;
      return true;
    }
    bool changed = false;
    if (k > target) {
      if (k < key(above, above_byte)) above = c, above_byte = b, changed = true;
    } else if (k > key(below, below_byte)) {
      below = c, below_byte = b, changed = true;
    }
    // Only one-byte characters between the bounds: interpolate.
    if (changed && above - below == above_byte - below_byte) {
      result = by_byte ? below + (target - below_byte) : below_byte + (target - below);
      return true;
    }
    return false;
  }
  intptr_t distance_above() const { return key(above, above_byte) - target; }
  intptr_t distance_below() const { return target - key(below, below_byte); }
};

// Look at every known pair of B; true when that settled the answer.
static bool consider_known_positions(buffer *b, position_bounds &pb) {
  if (pb.consider(BUF_PT(b), BUF_PT_BYTE(b)) || pb.consider(BUF_GPT(b), BUF_GPT_BYTE(b)) ||
      pb.consider(BUF_BEGV(b), BUF_BEGV_BYTE(b)) || pb.consider(BUF_ZV(b), BUF_ZV_BYTE(b)))
    return true;
  if (cached_buffer == b && cached_modiff == BUF_MODIFF(b) && pb.consider(cached_charpos, cached_bytepos)) return true;
  intptr_t distance = MARKER_DISTANCE_STEP;
  for (lisp_marker *m = b->text->markers; m; m = m->next) {
    if (pb.consider(m->charpos, m->bytepos)) return true;
    if (pb.distance_above() < distance || pb.distance_below() < distance) break;
    distance += MARKER_DISTANCE_STEP;
  }
  return false;
}

// --- Scanning the text eight bytes at a time ---------------------------------------------
// Every byte but a trailing one (10xxxxxx) starts a character, so the
// characters in a run of bytes are its head bytes: counting them needs no
// byte's value from the one before, and runs a word at a time.

static uint64_t load_word(const unsigned char *p) {
  uint64_t w;
  std::memcpy(&w, p, sizeof w);
  return w;
}

// One in the low bit of each byte of W that is a trailing byte.
static uint64_t trailing_bits(uint64_t w) { return (w & ~(w << 1) & 0x8080808080808080u) >> 7; }

// The sum of the eight byte lanes of W, each at most 255 / 8.
static intptr_t lane_sum(uint64_t w) { return intptr_t((w * 0x0101010101010101u) >> 56); }

// The head bytes among the N at P.
static intptr_t count_heads(const unsigned char *p, intptr_t n) {
  intptr_t trailing = 0, i = 0;
  while (n - i >= 8) {
    uint64_t lanes = 0;  // at most 31 words, so that no lane passes 255 / 8 and the sum fits a byte
    for (intptr_t end = i + 8 * std::min<intptr_t>(31, (n - i) / 8); i < end; i += 8) lanes += trailing_bits(load_word(p + i));
    trailing += lane_sum(lanes);
  }
  for (; i < n; i++) trailing += !CHAR_HEAD_P(p[i]);
  return n - trailing;
}

// Forward over the N bytes at P, from a head: the offset of the head with
// *REM heads before it, *REM then 0; else N, *REM less the heads passed.
static intptr_t skip_heads_forward(const unsigned char *p, intptr_t n, intptr_t *rem) {
  intptr_t i = 0;
  for (; n - i >= 8; i += 8) {  // whole words that hold no head to stop at
    intptr_t heads = 8 - lane_sum(trailing_bits(load_word(p + i)));
    if (heads > *rem) break;
    *rem -= heads;
  }
  for (; i < n; i++)
    if (CHAR_HEAD_P(p[i])) {
      if (*rem == 0) return i;
      --*rem;
    }
  return n;
}

// Backward from the end of the N bytes at P (*REM > 0): the offset of the
// *REM-th head met, *REM then 0; else 0, *REM less the heads passed.
static intptr_t skip_heads_backward(const unsigned char *p, intptr_t n, intptr_t *rem) {
  intptr_t i = n;
  for (; i >= 8; i -= 8) {  // whole words that hold no head to stop at
    intptr_t heads = 8 - lane_sum(trailing_bits(load_word(p + i - 8)));
    if (heads >= *rem) break;
    *rem -= heads;
  }
  while (i > 0)
    if (CHAR_HEAD_P(p[--i]) && --*rem == 0) return i;
  return 0;
}

// The characters of B's bytes FROM..TO, in the two runs the gap makes.
static intptr_t chars_between(buffer *b, intptr_t from, intptr_t to) {
  intptr_t gpt = BUF_GPT_BYTE(b), chars = 0;
  if (from < gpt && from < to) {
    intptr_t end = std::min(to, gpt);
    chars += count_heads(BUF_BYTE_ADDRESS(b, from), end - from);
    from = end;
  }
  if (from < to) chars += count_heads(BUF_BYTE_ADDRESS(b, from), to - from);
  return chars;
}

// The byte position of character TARGET, counting heads from the known pair
// CHARPOS/BYTEPOS in the runs on either side of the gap (a character never
// straddles it).
static intptr_t step_to_char(buffer *b, intptr_t charpos, intptr_t bytepos, intptr_t target) {
  intptr_t gpt = BUF_GPT_BYTE(b);
  if (charpos < target) {
    intptr_t rem = target - charpos;
    if (bytepos < gpt) {
      intptr_t n = gpt - bytepos, off = skip_heads_forward(BUF_BYTE_ADDRESS(b, bytepos), n, &rem);
      if (off < n || rem == 0) return bytepos + off;
      bytepos = gpt;
    }
    return bytepos + skip_heads_forward(BUF_BYTE_ADDRESS(b, bytepos), BUF_Z_BYTE(b) - bytepos, &rem);
  }
  if (charpos > target) {
    intptr_t rem = charpos - target;
    if (bytepos > gpt) {
      intptr_t off = skip_heads_backward(BUF_BYTE_ADDRESS(b, gpt), bytepos - gpt, &rem);
      if (rem == 0) return gpt + off;
      bytepos = gpt;
    }
    return BEG_BYTE + skip_heads_backward(BUF_BEG_ADDR(b), bytepos - BEG_BYTE, &rem);
  }
  return bytepos;
}

// The text whose marker chain is taken off while its markers are recomputed.
static buffer_text *chain_taken_from;

// Remember a pair found by a long scan as a marker of B, unreachable from the
// start, so that it serves until the next collection.  An empty chain gets one
// too (else every conversion in a buffer without markers scans from afar), but
// not a chain taken off, which must come back as it went.
static void leave_marker(buffer *b, intptr_t charpos, intptr_t bytepos) {
  if (b->text != chain_taken_from) build_marker(b, charpos, bytepos);
}

lisp_marker *take_marker_chain(buffer *b) {
  eassert(!chain_taken_from);
  chain_taken_from = b->text;
  lisp_marker *chain = b->text->markers;
  b->text->markers = nullptr;
  return chain;
}

void restore_marker_chain(buffer *b, lisp_marker *chain) {
  if (b->text->markers || chain_taken_from != b->text) rerid_abort(__FILE__, __LINE__, "marker chained while its chain was taken off");
  chain_taken_from = nullptr;
  b->text->markers = chain;
}

intptr_t buf_charpos_to_bytepos(buffer *b, intptr_t charpos) {
  eassert(BEG <= charpos && charpos <= BUF_Z(b));
  if (BUF_Z(b) == BUF_Z_BYTE(b)) return charpos;
  position_bounds pb = {false, charpos, BEG, BEG_BYTE, BUF_Z(b), BUF_Z_BYTE(b), 0};
  if (consider_known_positions(b, pb)) return pb.result;

  bool forward = charpos - pb.below < pb.above - charpos;
  intptr_t bytepos = forward ? step_to_char(b, pb.below, pb.below_byte, charpos)
                             : step_to_char(b, pb.above, pb.above_byte, charpos);
  intptr_t scanned = forward ? charpos - pb.below : pb.above - charpos;
  if (scanned > MARKER_SCAN_LIMIT) leave_marker(b, charpos, bytepos);
  cache_pair(b, charpos, bytepos);
  return bytepos;
}

intptr_t buf_bytepos_to_charpos(buffer *b, intptr_t bytepos) {
  eassert(BEG_BYTE <= bytepos && bytepos <= BUF_Z_BYTE(b));
  if (BUF_Z(b) == BUF_Z_BYTE(b)) return bytepos;
  position_bounds pb = {true, bytepos, BEG, BEG_BYTE, BUF_Z(b), BUF_Z_BYTE(b), 0};
  if (consider_known_positions(b, pb)) return pb.result;

  // Both ways count the heads between the bound and BYTEPOS (a character boundary).
  bool forward = bytepos - pb.below_byte < pb.above_byte - bytepos;
  intptr_t charpos = forward ? pb.below + chars_between(b, pb.below_byte, bytepos)
                             : pb.above - chars_between(b, bytepos, pb.above_byte);
  intptr_t scanned = forward ? bytepos - pb.below_byte : pb.above_byte - bytepos;
  eassert(bytepos == BUF_Z_BYTE(b) || CHAR_HEAD_P(BUF_FETCH_BYTE(b, bytepos)));
  if (scanned > MARKER_SCAN_LIMIT) leave_marker(b, charpos, bytepos);
  cache_pair(b, charpos, bytepos);
  return charpos;
}

// --- Markers under changes of the current buffer's text --------------------------------
// Each adjuster of a change starts with the window step: the selected window
// stops suspending its automatic horizontal scrolling when it shows this
// buffer with its point in the change.

void adjust_markers_for_insert(intptr_t from, intptr_t from_byte, intptr_t to, intptr_t to_byte,
                               bool before_markers) {
  // The window step (suspend_auto_hscroll, FROM..TO) joins here with the window module.
  for (lisp_marker *m = current_buffer->text->markers; m; m = m->next) {
    if (m->bytepos == from_byte) {
      if (before_markers || (m->flags & MARKER_INSERTION_TYPE)) {
        m->charpos = to;
        m->bytepos = to_byte;
      }
    } else if (m->bytepos > from_byte) {
      m->charpos += to - from;
      m->bytepos += to_byte - from_byte;
    }
  }
  adjust_overlays_for_insert(from, to - from, before_markers);
}

void adjust_markers_for_delete(intptr_t from, intptr_t from_byte, intptr_t to, intptr_t to_byte) {
  // The window step (suspend_auto_hscroll, FROM..TO) joins here with the window module.
  for (lisp_marker *m = current_buffer->text->markers; m; m = m->next) {
    if (m->charpos > to) {
      m->charpos -= to - from;
      m->bytepos -= to_byte - from_byte;
    } else if (m->charpos > from) {
      m->charpos = from;
      m->bytepos = from_byte;
    }
  }
  adjust_overlays_for_delete(from, to - from);
}

void adjust_markers_for_replace(intptr_t from, intptr_t from_byte, intptr_t old_chars, intptr_t old_bytes,
                                intptr_t new_chars, intptr_t new_bytes) {
  // The window step (suspend_auto_hscroll, FROM..FROM + OLD_CHARS) joins here with the window module.
  intptr_t old_end_byte = from_byte + old_bytes;
  for (lisp_marker *m = current_buffer->text->markers; m; m = m->next) {
    if (m->bytepos >= old_end_byte) {  // the old end ends at the new end
      m->charpos += new_chars - old_chars;
      m->bytepos += new_bytes - old_bytes;
    } else if (m->bytepos > from_byte) {  // inside; one at FROM stays before the new text
      m->charpos = from;
      m->bytepos = from_byte;
    }
  }
  adjust_overlays_for_insert(from + old_chars, new_chars, true);
  if (old_chars > 0) adjust_overlays_for_delete(from, old_chars);
}

void adjust_markers_bytepos(intptr_t from, intptr_t from_byte, intptr_t to, intptr_t to_byte, bool to_z) {
  buffer *b = current_buffer;
  auto concerned = [&](const lisp_marker *m) { return m->bytepos > from_byte && (to_z || m->bytepos <= to_byte); };
  if (Z == Z_BYTE || (!to_z && to == to_byte)) {
    // One byte per character up to where it matters.
    for (lisp_marker *m = b->text->markers; m; m = m->next)
      if (concerned(m)) m->bytepos = m->charpos;
  } else {
    // Each marker steps from the previous one, or from FROM when that is nearer.
    intptr_t ref = from, ref_byte = from_byte;
    for (lisp_marker *m = b->text->markers; m; m = m->next) {
      if (!concerned(m)) continue;
      if (m->charpos < ref && ref - m->charpos > m->charpos - from) ref = from, ref_byte = from_byte;
      m->bytepos = step_to_char(b, ref, ref_byte, m->charpos);
      ref = m->charpos;
      ref_byte = m->bytepos;
    }
  }
  clear_charpos_cache(b);
}

// --- The chain -------------------------------------------------------------------------------

void chain_marker(lisp_marker *m) {
  eassert(m->buf);
  m->next = m->buf->text->markers;
  m->buf->text->markers = m;
}

void unchain_marker(lisp_marker *m) {
  buffer *b = m->buf;
  if (!b) return;
  m->buf = nullptr;
  for (lisp_marker **prev = &b->text->markers; *prev; prev = &(*prev)->next) {
    if (*prev != m) continue;
    *prev = m->next;
    // A new head belonging to another text means the chain is corrupt.
    if (prev == &b->text->markers && *prev && (*prev)->buf->text != b->text)
      rerid_abort(__FILE__, __LINE__, "marker chain of another buffer text");
    return;
  }
  rerid_abort(__FILE__, __LINE__, "marker missing from its buffer's chain");
}

void detach_marker(lisp_object marker) {
  CHECK_MARKER(marker);
  unchain_marker(XMARKER(marker));
}

// Point M at the pair in B, moving it onto B's chain when it was elsewhere.
static void attach_marker(lisp_marker *m, buffer *b, intptr_t charpos, intptr_t bytepos) {
  eassert(BEG <= charpos && charpos <= bytepos && bytepos <= BUF_Z_BYTE(b));
  m->charpos = charpos;
  m->bytepos = bytepos;
  if (m->buf != b) {
    unchain_marker(m);
    m->buf = b;
    chain_marker(m);
  }
}

// The buffer a marker setter means: nil is the current buffer; a killed buffer is none.
static buffer *live_buffer(lisp_object buffer_arg) {
  if (NILP(buffer_arg)) return current_buffer;
  CHECK_BUFFER(buffer_arg);
  buffer *b = XBUFFER(buffer_arg);
  return BUFFER_LIVE_P(b) ? b : nullptr;
}

static intptr_t clip(intptr_t lo, intptr_t x, intptr_t hi) { return x < lo ? lo : x > hi ? hi : x; }

// Where POSITION (a fixnum or a marker) puts a marker in B, clipped to the
// accessible portion when RESTRICTED, else to the whole text.
static void marker_target(lisp_object position, buffer *b, bool restricted, intptr_t *charpos,
                          intptr_t *bytepos) {
  if (FIXNUMP(position))
    *charpos = XFIXNUM(position);
  else if (MARKERP(position))
    *charpos = XMARKER(position)->charpos;
  else
    wrong_type_argument(Qinteger_or_marker_p, position);
  intptr_t lo = restricted ? BUF_BEGV(b) : BEG, hi = restricted ? BUF_ZV(b) : BUF_Z(b);
  *charpos = clip(lo, *charpos, hi);
  if (MARKERP(position) && XMARKER(position)->buf == b)
    *bytepos = clip(restricted ? BUF_BEGV_BYTE(b) : BEG_BYTE, XMARKER(position)->bytepos,
                    restricted ? BUF_ZV_BYTE(b) : BUF_Z_BYTE(b));
  else
    *bytepos = buf_charpos_to_bytepos(b, *charpos);
}

static lisp_object set_marker_internal(lisp_object marker, lisp_object position, lisp_object buffer_arg,
                                       bool restricted) {
  CHECK_MARKER(marker);
  lisp_marker *m = XMARKER(marker);
  buffer *b = live_buffer(buffer_arg);
  if (NILP(position) || (MARKERP(position) && !XMARKER(position)->buf) || !b) {
    unchain_marker(m);
    return marker;
  }
  if (MARKERP(position) && XMARKER(position)->buf == b && m->buf == b) {
    // A marker of the same buffer: its pair as it stands, unclipped.
    m->charpos = XMARKER(position)->charpos;
    m->bytepos = XMARKER(position)->bytepos;
  } else {
    intptr_t charpos, bytepos;
    marker_target(position, b, restricted, &charpos, &bytepos);
    attach_marker(m, b, charpos, bytepos);
  }
  // Redisplay of B when M is its active mark shown in a window joins here with the window module.
  return marker;
}

lisp_object set_marker_restricted(lisp_object marker, lisp_object position, lisp_object buffer_arg) {
  return set_marker_internal(marker, position, buffer_arg, true);
}

lisp_object set_marker_both(lisp_object marker, lisp_object buffer_arg, intptr_t charpos, intptr_t bytepos) {
  CHECK_MARKER(marker);
  buffer *b = live_buffer(buffer_arg);
  if (!b)
    unchain_marker(XMARKER(marker));
  else
    attach_marker(XMARKER(marker), b, charpos, bytepos);
  return marker;
}

lisp_object set_marker_restricted_both(lisp_object marker, lisp_object buffer_arg, intptr_t charpos,
                                       intptr_t bytepos) {
  CHECK_MARKER(marker);
  buffer *b = live_buffer(buffer_arg);
  if (!b) {
    unchain_marker(XMARKER(marker));
    return marker;
  }
  attach_marker(XMARKER(marker), b, clip(BUF_BEGV(b), charpos, BUF_ZV(b)),
                clip(BUF_BEGV_BYTE(b), bytepos, BUF_ZV_BYTE(b)));
  return marker;
}

intptr_t marker_position(lisp_object marker) {
  const lisp_marker *m = XMARKER(marker);
  if (!m->buf) error("Marker does not point anywhere");
  return m->charpos;
}

intptr_t marker_byte_position(lisp_object marker) {
  const lisp_marker *m = XMARKER(marker);
  if (!m->buf) error("Marker does not point anywhere");
  return m->bytepos;
}

// --- Primitives --------------------------------------------------------------------------------

DEFUN("marker-buffer", Fmarker_buffer, Smarker_buffer, 1, 1, 0,
      "Return the buffer MARKER is in, or nil when it is in none.")
(lisp_object marker) {
  CHECK_MARKER(marker);
  buffer *b = XMARKER(marker)->buf;
  return b ? make_lisp_buffer(b) : Qnil;
}

DEFUN("marker-position", Fmarker_position, Smarker_position, 1, 1, 0,
      "Return where MARKER is in its buffer, or nil when it is in none.")
(lisp_object marker) {
  CHECK_MARKER(marker);
  return XMARKER(marker)->buf ? make_fixnum(XMARKER(marker)->charpos) : Qnil;
}

DEFUN("marker-last-position", Fmarker_last_position, Smarker_last_position, 1, 1, 0,
      "Return the last position MARKER had, even if it points nowhere now.")
(lisp_object marker) {
  CHECK_MARKER(marker);
  return make_fixnum(XMARKER(marker)->charpos);
}

DEFUN("marker-insertion-type", Fmarker_insertion_type, Smarker_insertion_type, 1, 1, 0,
      "Return t if text inserted at MARKER goes before it, nil if after.")
(lisp_object marker) {
  CHECK_MARKER(marker);
  return XMARKER(marker)->flags & MARKER_INSERTION_TYPE ? Qt : Qnil;
}

DEFUN("set-marker-insertion-type", Fset_marker_insertion_type, Sset_marker_insertion_type, 2, 2, 0,
      "Make MARKER advance over text inserted at it when TYPE is non-nil; return TYPE.")
(lisp_object marker, lisp_object type) {
  CHECK_MARKER(marker);
  if (NILP(type))
    XMARKER(marker)->flags &= ~MARKER_INSERTION_TYPE;
  else
    XMARKER(marker)->flags |= MARKER_INSERTION_TYPE;
  return type;
}

DEFUN("set-marker", Fset_marker, Sset_marker, 2, 3, 0,
      "Point MARKER at POSITION in BUFFER (default the current buffer); return MARKER.\n"
      "POSITION nil makes it point nowhere; positions outside the text are clipped.")
(lisp_object marker, lisp_object position, lisp_object buffer_arg) {
  return set_marker_internal(marker, position, buffer_arg, false);
}

DEFUN("copy-marker", Fcopy_marker, Scopy_marker, 0, 2, 0,
      "Return a new marker at the place of MARKER (a marker or a position).\n"
      "The new marker advances over text inserted at it when TYPE is non-nil.")
(lisp_object marker, lisp_object type) {
  if (!NILP(marker)) CHECK_TYPE(FIXNUMP(marker) || MARKERP(marker), Qinteger_or_marker_p, marker);
  lisp_object copy = Fmake_marker();
  Fset_marker_insertion_type(copy, type);
  Fset_marker(copy, marker, MARKERP(marker) ? Fmarker_buffer(marker) : Qnil);
  return copy;
}

void syms_of_marker() {
  DEFSYM(Qinteger_or_marker_p, "integer-or-marker-p");
  DEFSYM(Qmarkerp, "markerp");
}
