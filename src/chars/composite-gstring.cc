// Glyph strings of automatic compositions: their layout test, the cache
// that numbers shaped glyph strings (gstring_hash_table), the reusable work
// vector and headers, widths and the zero-width adjustment, and the
// primitives that make glyph strings and empty the cache.

#include <algorithm>

#include "alloc.h"
#include "buffer.h"
#include "character.h"
#include "chartab.h"
#include "coding.h"
#include "composite.h"
#include "data.h"
#include "eval.h"
#include "fns.h"
#include "font.h"
#include "pdumper.h"
#include "terminal.h"

// Shaping starts in composition-get-gstring, which builds a header from the font or coding name
// and the characters, then looks that header up by value. A miss fills the shared work vector with
// unshaped glyphs. Once shaped, such a vector goes to composition_gstring_put_cache, which stores
// a private copy whose table index becomes its id, and composition_gstring_from_id turns that id
// back into the glyph string. The work vector and its headers are overwritten by later calls, so
// nothing in the cache may share structure with them. Width and adjustment code reads glyphs up to
// the first nil slot.
lisp_object gstring_hash_table;

// Reused by composition-get-gstring: one glyph string, and headers for 1
// to 8 characters (element I has I + 2 slots).
static lisp_object gstring_work, gstring_work_headers;
constexpr ptrdiff_t reusable_headers = 8;

// Entries are held strongly, so a glyph string stays, along with the font its header names, until
// it is removed or the whole table is replaced.
static lisp_object make_gstring_cache() { return make_hash_table(&hashtest_equal, 311, Weak_None, false); }

// --- Layout ------------------------------------------------------------------------------------

// A coding-system name: what heads a glyph string made for a text terminal.
static bool coding_name_p(lisp_object x) {
  // Nil is refused up front, and a symbol without an id still passes if Fcoding_system_p accepts
  // it.
  return SYMBOLP(x) && !NILP(x) && (coding_system_id(x) >= 0 || !NILP(Fcoding_system_p(x)));
}

// Tests layout only: a header with a font or coding name and at least one character, an id that is
// nil or a natural number, and well-formed glyphs. Whether the id is in the cache is not looked
// at.
bool composition_gstring_p(lisp_object object) {
  if (!VECTORP(object) || ASIZE(object) < 2) return false;
  lisp_object header = AREF(object, 0);
  if (!VECTORP(header) || ASIZE(header) < 2) return false;
  if (!FONT_OBJECT_P(AREF(header, 0)) && !coding_name_p(AREF(header, 0))) return false;
  for (ptrdiff_t i = 1; i < ASIZE(header); i++)
    if (!FIXNATP(AREF(header, i))) return false;
  if (!NILP(AREF(object, 1)) && !FIXNATP(AREF(object, 1))) return false;
  for (ptrdiff_t i = 2; i < ASIZE(object); i++) {
    lisp_object glyph = AREF(object, i);
    // The first nil ends the glyphs, so whatever follows it is not examined.
    if (NILP(glyph)) break;
    if (!VECTORP(glyph) || ASIZE(glyph) != LGLYPH_SIZE) return false;
  }
  return true;
}

// Counts glyphs before the first nil. A work vector with room for 8 glyphs that holds 3 gives 3,
// and a full one gives its whole length.
ptrdiff_t composition_gstring_glyph_count(lisp_object gstring) {
  ptrdiff_t n = 0;
  while (n < LGSTRING_GLYPH_LEN(gstring) && !NILP(LGSTRING_GLYPH(gstring, n))) n++;
  return n;
}

// A glyph field as a number; what is not a fixnum counts 0.
static intmax_t glyph_int(lisp_object glyph, int slot) {
  lisp_object v = AREF(glyph, slot);
  return FIXNUMP(v) ? XFIXNUM(v) : 0;
}

// Slot I of GLYPH's adjustment vector, 0 without one.
static intmax_t adjustment_int(lisp_object glyph, int i) {
  lisp_object adj = AREF(glyph, LGLYPH_IX_ADJUSTMENT);
  return VECTORP(adj) && ASIZE(adj) > i && FIXNUMP(AREF(adj, i)) ? XFIXNUM(AREF(adj, i)) : 0;
}

// The advance of GLYPH: its adjusted width when it has an adjustment vector,
// nothing when the adjustment is something else.
static intmax_t glyph_advance(lisp_object glyph) {
  lisp_object adj = AREF(glyph, LGLYPH_IX_ADJUSTMENT);
  if (NILP(adj)) return glyph_int(glyph, LGLYPH_IX_WIDTH);
  return adjustment_int(glyph, 2);
}

// --- The cache ---------------------------------------------------------------------------------

lisp_object composition_gstring_lookup_cache(lisp_object header) {
  lisp_hash_table *h = XHASH_TABLE(gstring_hash_table);
  // The lookup compares contents, so a reused work header finds the entry stored under an equal
  // copy.
  ptrdiff_t i = hash_lookup(h, header);
  return i >= 0 ? HASH_VALUE(h, i) : Qnil;
}

lisp_object composition_gstring_put_cache(lisp_object gstring, ptrdiff_t len) {
  ptrdiff_t count = composition_gstring_glyph_count(gstring);
  // A negative or too large LEN means all glyphs: with 3 glyphs, -1 and 5 both become 3, while 2
  // keeps the first two.
  if (len < 0 || len > count) len = count;
  // The header becomes a hash key and must not change afterwards. The original may be a reusable
  // work header that the next call rewrites, which would leave the entry filed under a stale hash.
  lisp_object header = Fcopy_sequence(LGSTRING_HEADER(gstring));
  lisp_object copy = make_nil_vector(len + 2);
  ASET(copy, 0, header);
  for (ptrdiff_t i = 0; i < len; i++) {
    lisp_object glyph = Fcopy_sequence(LGSTRING_GLYPH(gstring, i));
    lisp_object adj = AREF(glyph, LGLYPH_IX_ADJUSTMENT);
    // Copying the glyph is shallow, so its adjustment vector needs a copy of its own, or later
    // changes to the source would reach the cached one.
    if (VECTORP(adj)) ASET(glyph, LGLYPH_IX_ADJUSTMENT, Fcopy_sequence(adj));
    ASET(copy, i + 2, glyph);
  }
  lisp_hash_table *h = XHASH_TABLE(gstring_hash_table);
  uint32_t hash;
  ptrdiff_t id = hash_lookup_get_hash(h, header, &hash);
  if (id >= 0)
    set_hash_value_slot(h, id, copy);  // shaped again: the index the display holds now means the new one
  else
    id = hash_put(h, header, copy, hash);
  // The id is known only after insertion. The table holds this same vector, so the store is
  // visible through the cache too.
  ASET(copy, 1, make_fixnum(id));
  return copy;
}

lisp_object composition_gstring_from_id(ptrdiff_t id) {
  lisp_hash_table *h = XHASH_TABLE(gstring_hash_table);
  // An id out of range or naming an empty slot gives nil, which covers ids kept from before the
  // table was replaced by a smaller or emptier one.
  if (id < 0 || id >= HASH_TABLE_SIZE(h) || hash_unused_entry_key_p(HASH_KEY(h, id))) return Qnil;
  return HASH_VALUE(h, id);
}

void composition_gstring_cache_clear_font(lisp_object font_object) {
  lisp_hash_table *h = XHASH_TABLE(gstring_hash_table);
  // Removing leaves the other entries where they are, so one pass sees them all.
  for (ptrdiff_t i = 0; i < HASH_TABLE_SIZE(h); i++) {
    lisp_object key = HASH_KEY(h, i);
    // Fonts are matched by identity, so entries headed by another font object or by a coding name
    // stay.
    if (!hash_unused_entry_key_p(key) && VECTORP(key) && ASIZE(key) > 0 && EQ(AREF(key, 0), font_object))
      hash_remove_from_table(h, key);
  }
}

// --- Widths ------------------------------------------------------------------------------------

static int16_t clamp16(intmax_t v) { return int16_t(std::clamp<intmax_t>(v, INT16_MIN, INT16_MAX)); }

// Walks glyphs FROM up to but not including TO, with WIDTH as the pen position, and returns the
// total advance. Both bounds are clipped to the vector, and an empty range gives width 0 with the
// starting ascent and descent.
int composition_gstring_width(lisp_object gstring, ptrdiff_t from, ptrdiff_t to, font_metrics *metrics) {
  to = std::min(to, LGSTRING_GLYPH_LEN(gstring));
  // Ascent 1 and descent 0 describe one text line, used when the header names a coding system.
  // With a font its own values replace them, and glyphs can only enlarge either.
  intmax_t width = 0, lbearing = 0, rbearing = 0, ascent = 1, descent = 0;
  lisp_object font_object = LGSTRING_FONT(gstring);
  if (FONT_OBJECT_P(font_object)) {
    ascent = XFONT_OBJECT(font_object)->ascent;
    descent = XFONT_OBJECT(font_object)->descent;
  }
  for (ptrdiff_t i = std::max<ptrdiff_t>(from, 0); i < to; i++) {
    lisp_object glyph = LGSTRING_GLYPH(gstring, i);
    if (!VECTORP(glyph) || ASIZE(glyph) != LGLYPH_SIZE) break;
    intmax_t xoff = adjustment_int(glyph, 0), yoff = adjustment_int(glyph, 1);
    lbearing = std::min(lbearing, width + glyph_int(glyph, LGLYPH_IX_LBEARING) + xoff);
    rbearing = std::max(rbearing, width + glyph_int(glyph, LGLYPH_IX_RBEARING) + xoff);
    // A positive vertical offset moves the glyph down: ascent 10 and descent 2 with offset 3 count
    // as 7 and 5.
    ascent = std::max(ascent, glyph_int(glyph, LGLYPH_IX_ASCENT) - yoff);
    descent = std::max(descent, glyph_int(glyph, LGLYPH_IX_DESCENT) + yoff);
    width += glyph_advance(glyph);
  }
  if (metrics)
    *metrics = {clamp16(lbearing), clamp16(rbearing), clamp16(width), clamp16(ascent), clamp16(descent)};
  // The return value is clamped to int, not to the 16 bits of the metrics: a width of 40000 is
  // returned whole but stored as 32767.
  return int(std::clamp<intmax_t>(width, INT_MIN, INT_MAX));
}

// Gives every cluster, a run of adjacent glyphs with the same FROM index, a nonzero advance by
// widening its first glyph. The glyphs are changed in place.
void composition_gstring_adjust_zero_width(lisp_object gstring) {
  ptrdiff_t n = composition_gstring_glyph_count(gstring);
  for (ptrdiff_t i = 0; i < n;) {
    lisp_object first = LGSTRING_GLYPH(gstring, i), from = AREF(first, LGLYPH_IX_FROM);
    intmax_t sum = 0;
    ptrdiff_t j = i;
    for (; j < n && EQ(AREF(LGSTRING_GLYPH(gstring, j), LGLYPH_IX_FROM), from); j++)
      sum += glyph_advance(LGSTRING_GLYPH(gstring, j));
    // The sum decides, not the single glyphs: advances of 5 and -5 cancel, and the first becomes 6
    // for a total of 1.
    if (sum == 0) {
      lisp_object adj = AREF(first, LGLYPH_IX_ADJUSTMENT);
      if (VECTORP(adj) && ASIZE(adj) >= 3)
        ASET(adj, 2, make_fixnum(FIXNUMP(AREF(adj, 2)) ? XFIXNUM(AREF(adj, 2)) + 1 : 1));
      else {
        lisp_object fresh = make_vector(3, make_fixnum(0));
        // An adjustment vector replaces the plain width as the advance, so the new one must carry
        // the old width plus one. A bare 1 would shrink a glyph of width 5.
        ASET(fresh, 2, make_fixnum(glyph_int(first, LGLYPH_IX_WIDTH) + 1));
        ASET(first, LGLYPH_IX_ADJUSTMENT, fresh);
      }
    }
    i = j;
  }
}

// --- Making glyph strings ----------------------------------------------------------------------

// Character I of the text walked by composition-get-gstring.
struct text_walk {
  lisp_object string;  // nil: the current buffer
  ptrdiff_t bytepos;
  bool multibyte;
  int next() {
    int c, len = 1;
    if (NILP(string)) {
      c = FETCH_CHAR(bytepos);
      // The length is taken from the buffer's own step to the next character, so BYTEPOS ends up
      // on a character boundary.
      len = int(BUF_INC_POS(current_buffer, bytepos) - bytepos);
    } else {
      c = multibyte ? string_char_and_length(SDATA(string) + bytepos, &len) : SREF(string, bytepos);
    }
    bytepos += len;
    return c;
  }
};

// The name heading glyph strings for the terminal OBJECT designates: its
// output coding system when that needs encoding, else the safe one.
static lisp_object terminal_coding_name(lisp_object object) {
  terminal *t = decode_live_terminal(object);
  coding_system *coding = t->terminal_coding;
  if (!coding || !(coding->general_flags & require_encoding)) coding = &safe_terminal_coding;
  return coding->id >= 0 ? coding_id_name(coding->id) : Qundecided;
}

// Fills GLYPH for character C at header index I, from FONT's back end when it has a glyph.
static void fill_work_glyph(lisp_object glyph, ptrdiff_t i, int c, lisp_object font_object) {
  for (int slot = 0; slot < LGLYPH_SIZE; slot++) ASET(glyph, slot, Qnil);
  ASET(glyph, LGLYPH_IX_FROM, make_fixnum(i));
  ASET(glyph, LGLYPH_IX_TO, make_fixnum(i));
  ASET(glyph, LGLYPH_IX_CHAR, make_fixnum(c));
  // A terminal's coding name fails this test, as does a font that is not open, and both use the
  // column-based values below.
  if (FONT_OBJECT_OPEN_P(font_object) && XFONT_OBJECT(font_object)->driver) {
    font *fnt = XFONT_OBJECT(font_object);
    uint32_t code = fnt->driver->encode_char(fnt, c);
    if (code != FONT_INVALID_CODE) {
      font_fill_lglyph_metrics(glyph, fnt, code);
      return;
    }
  }
  // Without a font glyph the character is its own code, one line high and as many units wide as
  // its columns: a two-column character gets width and right bearing 2.
  int width = char_table_width(c);
  ASET(glyph, LGLYPH_IX_CODE, make_fixnum(c));
  ASET(glyph, LGLYPH_IX_WIDTH, make_fixnum(width));
  ASET(glyph, LGLYPH_IX_LBEARING, make_fixnum(0));
  ASET(glyph, LGLYPH_IX_RBEARING, make_fixnum(width));
  ASET(glyph, LGLYPH_IX_ASCENT, make_fixnum(1));
  ASET(glyph, LGLYPH_IX_DESCENT, make_fixnum(0));
}

DEFUN("composition-get-gstring", Fcomposition_get_gstring, Scomposition_get_gstring, 4, 4, 0,
      "Return a glyph string for the text from FROM to TO of STRING, or of the\n"
      "current buffer when STRING is nil, to be shaped with FONT-OBJECT.\n"
      "A FONT-OBJECT that is not a font-object names a terminal (or a frame, nil\n"
      "for the selected one) whose output coding system heads the glyph string.\n"
      "The glyph string is [HEADER ID GLYPH...], HEADER [FONT-OR-CODING CHAR...];\n"
      "each GLYPH is [FROM-IDX TO-IDX CHAR CODE WIDTH LBEARING RBEARING ASCENT\n"
      "DESCENT ADJUSTMENT], filled from the font or for a terminal.  The cached\n"
      "glyph string is returned when there is one; otherwise the vector is\n"
      "shared and is overwritten by the next call.")
(lisp_object from, lisp_object to, lisp_object font_object, lisp_object string) {
  // From here FONT_OBJECT is either a font or a coding name, the two heads composition_gstring_p
  // accepts.
  if (!FONT_OBJECT_P(font_object)) font_object = terminal_coding_name(font_object);
  ptrdiff_t start, end;
  text_walk walk{string, 0, true};
  if (NILP(string)) {
    if (NILP(BVAR(current_buffer, enable_multibyte_characters))) error("Attempt to shape unibyte text");
    validate_region(&from, &to);
    start = XFIXNUM(from), end = XFIXNUM(to);
    walk.bytepos = CHAR_TO_BYTE(start);
  } else {
    CHECK_STRING(string);
    validate_subarray(string, from, to, SCHARS(string), &start, &end);
    if (!STRING_MULTIBYTE(string)) {
      // The whole string is scanned, not just the requested part, so one byte of 0x80 or more
      // outside the range also signals the error.
      for (ptrdiff_t i = 0; i < SBYTES(string); i++)
        if (SREF(string, i) >= 0x80) error("Attempt to shape unibyte text");
      walk.multibyte = false;  // all ASCII: each byte is its character
    }
    walk.bytepos = walk.multibyte ? string_char_to_byte(string, start) : start;
  }
  ptrdiff_t len = end - start;
  // This must come before the header is chosen, since a length of 0 would index element -1.
  if (len == 0) error("Attempt to shape zero-length text");

  // Equal vectors have equal length, so a header needs exactly LEN + 1 slots. Three characters
  // take element 2, which has 4 slots, and nine get a fresh vector.
  lisp_object header = len <= reusable_headers ? AREF(gstring_work_headers, len - 1) : make_nil_vector(len + 1);
  ASET(header, 0, font_object);
  for (ptrdiff_t i = 0; i < len; i++) ASET(header, i + 1, make_fixnum(walk.next()));
  lisp_object cached = composition_gstring_lookup_cache(header);
  if (!NILP(cached)) return cached;

  // The work vector grows to the longest uncached text so far and is never shrunk.
  if (LGSTRING_GLYPH_LEN(gstring_work) < len) gstring_work = make_nil_vector(len + 2);
  ASET(gstring_work, 0, header);
  // A nil id marks a glyph string that has not been put in the cache.
  ASET(gstring_work, 1, Qnil);
  for (ptrdiff_t i = 0; i < LGSTRING_GLYPH_LEN(gstring_work); i++) {
    if (i >= len) {
      // Glyphs left from a longer text must go, or composition_gstring_glyph_count would run on
      // into them.
      ASET(gstring_work, i + 2, Qnil);
      continue;
    }
    lisp_object glyph = AREF(gstring_work, i + 2);
    if (!VECTORP(glyph) || ASIZE(glyph) != LGLYPH_SIZE) {
      glyph = make_nil_vector(LGLYPH_SIZE);
      ASET(gstring_work, i + 2, glyph);
    }
    fill_work_glyph(glyph, i, int(XFIXNUM(AREF(header, i + 1))), font_object);
  }
  return gstring_work;
}

DEFUN("clear-composition-cache", Fclear_composition_cache, Sclear_composition_cache, 0, 0, 0,
      "Forget every shaped glyph string of automatic compositions, and clear the\n"
      "face caches so that the text is shaped again; returns what\n"
      "`clear-face-cache' returns.")
() {
  // Every id handed out earlier refers to the old table and must not be used for the new one.
  gstring_hash_table = make_gstring_cache();
  return Fclear_face_cache(Qt);
}

void syms_of_composite_gstring() {
  staticpro(&gstring_hash_table);
  gstring_hash_table = make_gstring_cache();
  staticpro(&gstring_work);
  // Ten slots are the header, the id and 8 glyphs, matching the longest reusable header.
  gstring_work = make_nil_vector(10);
  staticpro(&gstring_work_headers);
  gstring_work_headers = make_nil_vector(reusable_headers);
  for (ptrdiff_t i = 0; i < reusable_headers; i++) ASET(gstring_work_headers, i, make_nil_vector(i + 2));
  // Shaped glyph strings hold font-objects, which no dump keeps open.
  pdumper_do_now_and_after_load([] { gstring_hash_table = make_gstring_cache(); });
}
