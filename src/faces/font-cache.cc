// The font caches of the back ends, listing fonts through a frame's enabled
// back ends with filters and ignore patterns, the listing primitives and
// the font log.
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "alloc.h"
#include "character.h"
#include "chartab.h"
#include "composite.h"
#include "eval.h"
#include "face.h"
#include "fns.h"
#include "fontset.h"
#include "lread.h"
#include "font.h"
#include "frame.h"
#include "search.h"
#include "xfaces.h"

// Serves font listings from per-driver cache entries of the form (TYPE COUNT . DATA), where DATA
// maps a font-spec key to the vector of entities the back end returned for it. font_prepare_cache
// must have made a driver's entry before font_list_entities reads it, and font_release_cache drops
// it when its count runs out. Style, size and ignore-pattern filters run on each listing after the
// cache lookup, so cached vectors hold unfiltered answers. The Lisp primitives flatten, sort, cut
// or rename what the listing returns, and the log records it as names. font_sort_order holds the
// codes that rank numeric slots in the sort behind x-family-fonts.
int font_sort_order[4];

namespace {

// DRIVER's entry (TYPE COUNT . DATA) in the cache that its get_cache gives for F, or nil.
lisp_object cache_entry(lisp_object cache, const font_driver *driver) {
  // The cache's first cons is a header, so the scan starts behind it. Insertions and removals also
  // go through its cdr, which keeps the cache the same object for everyone who holds it.
  for (lisp_object tail = XCDR(cache); CONSP(tail); tail = XCDR(tail))
    if (EQ(XCAR(XCAR(tail)), driver->type)) return XCAR(tail);
  return Qnil;
}

// The result of Fdelq is stored back because ENTRY may be the first element, in which case no
// earlier element remains to be patched.
void unlink_entry(lisp_object cache, lisp_object entry) { XSETCDR(cache, Fdelq(entry, XCDR(cache))); }

// The canon table's answers for ASCII characters (-1 until asked), kept
// while that table and every char-table stay as they were.  The table is
// staticpro'd so that its address cannot come back as another table's.
lisp_object canon_cache_table;
// The value of char_table_changes when the answers were last reset.
uintmax_t canon_cache_changes;
int canon_cache[128];

// Call this before each match rather than keeping answers across Lisp calls: the identity test
// notices another table being installed, and the change count notices an edit made in place.
int *canon_ascii_cache() {
  if (!EQ(canon_cache_table, Vascii_canon_table) || canon_cache_changes != char_table_changes) {
    for (int &t : canon_cache) t = -1;
    canon_cache_table = Vascii_canon_table;
    canon_cache_changes = char_table_changes;
  }
  return canon_cache;
}

// The LEN bytes at FROM read through the canon table into TO; false unless
// all are ASCII and stay ASCII.
bool canon_ascii(const unsigned char *from, ptrdiff_t len, unsigned char *to, int *tr) {
  for (ptrdiff_t i = 0; i < len; i++) {
    int c = from[i];
    if (c >= 0x80) return false;
    // Each character is translated once and then served from TR; a nil table means no translation.
    // With a table that folds case, 'A' (65) is stored as 97.
    if (tr[c] < 0) tr[c] = NILP(Vascii_canon_table) ? c : translate_char(Vascii_canon_table, c);
    // TO takes one byte per character, so an answer outside ASCII cannot be written and the whole
    // text is given up. TO may then be partly filled and must not be used.
    if (tr[c] < 0 || tr[c] >= 0x80) return false;
    to[i] = static_cast<unsigned char>(tr[c]);
  }
  return true;
}

// Whether PATTERN, ASCII with no character special in a regexp, occurs in
// NAME (LEN bytes, CANON_NAME the same through the canon table) with both
// read through the canon table: what the regexp search finds, without
// compiling and running it.  -1 when PATTERN or NAME is not of that kind.
int literal_found(lisp_object pattern, const unsigned char *canon_name, ptrdiff_t len, int *tr) {
  const unsigned char *p = SDATA(pattern);
  ptrdiff_t n = SBYTES(pattern);
  unsigned char canon[256];
  // A null CANON_NAME, a pattern over 256 bytes or a non-ASCII pattern sends the caller to the
  // regexp search.
  if (!canon_name || n > ptrdiff_t(sizeof canon) || !canon_ascii(p, n, canon, tr)) return -1;
  // The special characters are looked for in the pattern as written, since its regexp syntax must
  // be judged before translation. "mono" passes, while "mono.*" returns -1.
  for (ptrdiff_t i = 0; i < n; i++)
    if (!p[i] || std::strchr("^$.*+?[]\\", p[i])) return -1;
  // An empty pattern matches any name, as it would in a regexp search.
  if (n == 0) return 1;
  // The pointer test gives 1 or 0, which keeps "not found" apart from the -1 above.
  return memmem(canon_name, size_t(len), canon, size_t(n)) != nullptr;
}

// Whether a string pattern of face-ignored-fonts matches in NAME, LEN bytes
// of unibyte text.  A circular list ends the scan when the walk comes back
// to where it was.
bool ignored_name_p(const char *name, ptrdiff_t len) {
  int *tr = canon_ascii_cache();
  // The name read through the canon table once, for the plain words.
  unsigned char stack_canon[512];
  const auto *bytes = reinterpret_cast<const unsigned char *>(name);
  // A name over 512 bytes, or one that does not stay ASCII, leaves this null, and then every
  // string pattern goes through the regexp search.
  const unsigned char *canon_name =
      len <= ptrdiff_t(sizeof stack_canon) && canon_ascii(bytes, len, stack_canon, tr) ? stack_canon : nullptr;
  lisp_object slow = Vface_ignored_fonts, string = Qnil;
  intptr_t steps = 0;
  for (lisp_object tail = Vface_ignored_fonts; CONSP(tail); tail = XCDR(tail)) {
    // TAIL moves one cell per round and SLOW one cell every second round, so they meet again only
    // inside a cycle. For a two-cell cycle A, B the rounds visit A, B, A and then stop with both
    // at B. In a proper list SLOW stays behind and the loop ends at the last cell.
    if (steps > 0 && EQ(tail, slow)) break;
    if (++steps % 2 == 0) slow = XCDR(slow);
    lisp_object pattern = XCAR(tail);
    // Elements that are not strings are passed over; the walk has already counted its step, so
    // they cannot upset the cycle test.
    if (!STRINGP(pattern)) continue;
    int found = literal_found(pattern, canon_name, len, tr);
    if (found < 0) {
      // The Lisp string is made at most once per name, and only when some pattern needs the regexp
      // search.
      if (NILP(string)) string = make_unibyte_string(name, len);
      found = fast_string_match_internal(pattern, string, Vascii_canon_table) >= 0;
    }
    if (found) return true;
  }
  return false;
}

// Whether ENTITY's XLFD name is one face-ignored-fonts refuses; false when
// it has none.
bool ignored_entity_p(lisp_object entity) {
  // The stack buffer is tried first; a negative length leads to the allocating variant, whose
  // result has to be freed here.
  char buf[256];
  int len = font_unparse_xlfd(entity, 0, buf, sizeof buf);
  if (len >= 0) return ignored_name_p(buf, len);
  char *p = font_dynamic_unparse_xlfd(entity, 0);
  if (!p) return false;
  lisp_object name = make_unibyte_string(p, ptrdiff_t(std::strlen(p)));
  xfree(p);  // before the match, which may signal
  return ignored_name_p(SSDATA(name), SBYTES(name));
}

// The low eight bits are ignored, so 25600 and 25603 are equal here because both give 100 after
// the shift. A property SPEC leaves unset accepts anything, but one it sets rejects an entity that
// has no number there.
bool style_matches(lisp_object spec, lisp_object entity) {
  for (int prop = FONT_WEIGHT_INDEX; prop <= FONT_WIDTH_INDEX; prop++) {
    lisp_object want = AREF(spec, prop), have = AREF(entity, prop);
    if (FIXNUMP(want) && (!FIXNUMP(have) || (XFIXNUM(have) >> 8) != (XFIXNUM(want) >> 8))) return false;
  }
  return true;
}

// More lenient than style_matches: an entity with no number or with 0 in the slot passes whatever
// SPEC wants.
bool unset_or_eq(lisp_object spec, lisp_object entity, int prop) {
  lisp_object want = AREF(spec, prop), have = AREF(entity, prop);
  return !FIXNUMP(want) || !FIXNUMP(have) || XFIXNUM(have) == 0 || EQ(want, have);
}

// The ignore patterns apply even when SPEC is nil, which is how font_list_entities asks for that
// check alone.
bool entity_passes(lisp_object entity, lisp_object spec, int pixel_size) {
  if (!NILP(Vface_ignored_fonts) && ignored_entity_p(entity)) return false;
  if (NILP(spec)) return true;
  if (!style_matches(spec, entity)) return false;
  lisp_object size = AREF(entity, FONT_SIZE_INDEX);
  // One pixel of difference is allowed, so a request for 12 keeps entities of 11, 12 and 13.
  // Entities with size 0 or no size pass, and a PIXEL_SIZE of 0 turns the test off.
  if (pixel_size != 0 && FIXNUMP(size) && XFIXNUM(size) > 0 && std::abs(XFIXNUM(size) - pixel_size) > 1)
    return false;
  return unset_or_eq(spec, entity, FONT_DPI_INDEX) && unset_or_eq(spec, entity, FONT_AVGWIDTH_INDEX);
}

// The slot a key of font_sort_order stands for.
int sort_key_slot(int code) {
  // Any code other than 4, 7 and 2 falls to slant, so entries of font_sort_order still at zero all
  // compare by slant.
  switch (code) {
    case 4: return FONT_WIDTH_INDEX;
    case 7: return FONT_SIZE_INDEX;
    case 2: return FONT_WEIGHT_INDEX;
    default: return FONT_SLANT_INDEX;
  }
}

// A number sorts before a missing value, and two missing values tie so that the next key decides.
int compare_numbers(lisp_object a, lisp_object b) {
  if (FIXNUMP(a) && FIXNUMP(b)) return XFIXNUM(a) < XFIXNUM(b) ? -1 : XFIXNUM(a) > XFIXNUM(b);
  return FIXNUMP(a) ? -1 : FIXNUMP(b) ? 1 : 0;
}

int compare_names(lisp_object a, lisp_object b) {
  if (STRINGP(a) && STRINGP(b)) return std::strcmp(SSDATA(a), SSDATA(b));
  return STRINGP(a) ? -1 : STRINGP(b) ? 1 : 0;
}

// The first slot that differs decides. The codes of font_sort_order come first, and the name slots
// only break ties among them.
int compare_fonts_by_sort_order(const void *va, const void *vb) {
  lisp_object a = *static_cast<const lisp_object *>(va), b = *static_cast<const lisp_object *>(vb);
  for (int code : font_sort_order) {
    int slot = sort_key_slot(code);
    if (int r = compare_numbers(AREF(a, slot), AREF(b, slot))) return r;
  }
  for (int slot : {FONT_FAMILY_INDEX, FONT_FOUNDRY_INDEX, FONT_ADSTYLE_INDEX, FONT_REGISTRY_INDEX})
    if (int r = compare_names(AREF(a, slot), AREF(b, slot))) return r;
  return 0;
}

// The first N elements of VEC as a list.
lisp_object vector_head_list(lisp_object vec, intptr_t n) {
  lisp_object list = Qnil;
  // Consing from the back gives the list in vector order without a reversal. N must not exceed the
  // size of VEC.
  for (intptr_t i = n; i-- > 0;) list = Fcons(AREF(vec, i), list);
  return list;
}

// What the log keeps of a font: its XLFD name, folded, of any length; an
// entity or object is prefixed with its type.
lisp_object logged_name(lisp_object font) { return Ffont_xlfd_name(font, Qt, Qt); }

// An XLFD name has no field for script, language or OpenType features, so these are appended as
// text such as ":script=latin". An argument that is not a font is logged unchanged.
lisp_object logged_argument(lisp_object arg) {
  if (!FONTP(arg)) return arg;
  lisp_object text = logged_name(arg);
  for (lisp_object tail = AREF(arg, FONT_EXTRA_INDEX); CONSP(tail); tail = XCDR(tail)) {
    lisp_object key = XCAR(XCAR(tail)), val = XCDR(XCAR(tail)), word = Qnil;
    if ((EQ(key, QCscript) || EQ(key, QClang)) && SYMBOLP(val))
      word = SYMBOL_NAME(val);
    else if (EQ(key, QCotf) && CONSP(val) && SYMBOLP(XCAR(val)))
      word = SYMBOL_NAME(XCAR(val));
    if (NILP(word)) continue;
    lisp_object parts[] = {text, SYMBOL_NAME(key), build_string("="), word};
    text = Fconcat(4, parts);
  }
  return text;
}

// Entities and objects carry the type of the back end they came from, so it goes in front of the
// name; a spec is logged by name alone.
lisp_object logged_font(lisp_object font) {
  if (FONT_SPEC_P(font)) return logged_name(font);
  lisp_object parts[] = {SYMBOL_NAME(AREF(font, FONT_TYPE_INDEX)), build_string(":"), logged_name(font)};
  return Fconcat(3, parts);
}

// A listing arrives as a list of entity vectors and is first joined into one vector, so that the
// log shows a flat row of names.
lisp_object logged_result(lisp_object result) {
  if (CONSP(result) && VECTORP(XCAR(result)) && ASIZE(XCAR(result)) > 0 && FONTP(AREF(XCAR(result), 0)))
    result = font_vconcat_entity_vectors(result);
  if (FONTP(result)) return logged_font(result);
  if (CONSP(result)) {
    // The fonts are replaced by names in a copy, because RESULT is still the list the caller goes
    // on to use.
    lisp_object copy = Fcopy_sequence(result);
    for (lisp_object tail = copy; CONSP(tail); tail = XCDR(tail))
      if (FONTP(XCAR(tail))) XSETCAR(tail, logged_font(XCAR(tail)));
    return copy;
  }
  if (VECTORP(result)) {
    // Copied for the same reason; the vector may also be one that a cache holds.
    lisp_object copy = Fcopy_sequence(result);
    for (intptr_t i = 0; i < ASIZE(copy); i++)
      if (FONTP(AREF(copy, i))) ASET(copy, i, logged_font(AREF(copy, i)));
    return copy;
  }
  return result;
}

}  // namespace

// ---------------------------------------------------------------------------
// The cache.

lisp_object font_get_cache(frame *f, const font_driver *driver) {
  // Returns the cons (COUNT . DATA) instead of DATA itself, so that a caller can push a new
  // listing with XSETCDR on it. The driver's entry must already exist.
  return XCDR(cache_entry(driver->get_cache(f), driver));
}

// Each call has to be paired with one to font_release_cache, since COUNT is what keeps the entry
// alive.
void font_prepare_cache(frame *f, const font_driver *driver) {
  lisp_object cache = driver->get_cache(f);
  lisp_object entry = cache_entry(cache, driver);
  // The first use puts (TYPE 1) right behind the header; later ones only raise the count.
  if (NILP(entry))
    XSETCDR(cache, Fcons(list2(driver->type, make_fixnum(1)), XCDR(cache)));
  else
    XSETCAR(XCDR(entry), make_fixnum(XFIXNUM(XCAR(XCDR(entry))) + 1));
}

void font_release_cache(frame *f, const font_driver *driver) {
  lisp_object cache = driver->get_cache(f);
  lisp_object entry = cache_entry(cache, driver);
  // After two prepares the count is 2, so the first release leaves 1 and returns, and the second
  // reaches 0 and clears. The entry must exist here.
  intptr_t count = XFIXNUM(XCAR(XCDR(entry))) - 1;
  XSETCAR(XCDR(entry), make_fixnum(count));
  if (count > 0) return;
  // Clearing closes the fonts and cuts the entry down to (TYPE); unlinking then removes it, so a
  // later font_prepare_cache starts a new one at 1.
  font_clear_cache(f, entry, driver);
  unlink_entry(cache, entry);
}

// Closes every open font reachable from ENTRY's listings and then empties it. The count goes too,
// so the caller has to unlink the entry afterwards.
void font_clear_cache(frame *f, lisp_object entry, const font_driver *driver) {
  (void)f;
  for (lisp_object tail = XCDR(XCDR(entry)); CONSP(tail); tail = XCDR(tail)) {
    lisp_object key = XCAR(XCAR(tail)), vec = XCDR(XCAR(tail));
    if (!FONT_SPEC_P(key) || !VECTORP(vec)) continue;
    for (intptr_t i = 0; i < ASIZE(vec); i++) {
      lisp_object entity = AREF(vec, i);
      // Only entities of this driver may be handed to its close_font and free_entity.
      if (!FONT_ENTITY_P(entity) || !EQ(AREF(entity, FONT_TYPE_INDEX), driver->type)) continue;
      for (lisp_object objs = AREF(entity, FONT_OBJLIST_INDEX); CONSP(objs); objs = XCDR(objs)) {
        lisp_object obj = XCAR(objs);
        // A nil type marks an object that was closed earlier, which matters when an entity occurs
        // in more than one cached listing.
        if (!FONT_OBJECT_P(obj) || NILP(AREF(obj, FONT_TYPE_INDEX))) continue;
        // Cached glyph strings that use the font are dropped while it is still open.
        composition_gstring_cache_clear_font(obj);
        driver->close_font(XFONT_OBJECT(obj));
        ASET(obj, FONT_TYPE_INDEX, Qnil);  // closed: never reused or closed again
      }
      // The hook is optional, and it runs only after the entity's objects have been closed.
      if (driver->free_entity) driver->free_entity(entity);
    }
  }
  XSETCDR(entry, Qnil);
}

void clear_font_cache(frame *f) {
  for (struct font_driver_list *l = f->font_driver_list; l; l = l->next) {
    if (!l->on) continue;
    lisp_object cache = l->driver->get_cache(f);
    lisp_object entry = cache_entry(cache, l->driver);
    // Only an entry whose count is 0 may go. The CONSP test comes first because an entry already
    // cut down to (TYPE) has no count to read.
    if (NILP(entry) || !CONSP(XCDR(entry)) || XFIXNUM(XCAR(XCDR(entry))) != 0) continue;
    font_clear_cache(f, entry, l->driver);
    unlink_entry(cache, entry);
  }
}

// ---------------------------------------------------------------------------
// Listing.

lisp_object font_list_entities(frame *f, lisp_object spec) {
  lisp_object size = AREF(spec, FONT_SIZE_INDEX);
  // An integer size is taken as pixels and clamped to int, a float is converted for this frame,
  // and anything else gives 0, meaning no size filter.
  int pixel_size = FIXNUMP(size) ? font_saturate_int(double(XFIXNUM(size))) : FLOATP(size) ? font_pixel_size(f, spec) : 0;
  lisp_object ftype = AREF(spec, FONT_TYPE_INDEX);
  // One shared spec serves as the lookup key, so a cache hit needs no new key. Each of its slots
  // used here is overwritten on every call.
  lisp_object request = scratch_font_spec;
  for (int prop : {FONT_FOUNDRY_INDEX, FONT_FAMILY_INDEX, FONT_ADSTYLE_INDEX, FONT_REGISTRY_INDEX, FONT_SPACING_INDEX,
                   FONT_EXTRA_INDEX})
    ASET(request, prop, AREF(spec, prop));
  bool filtering = false;
  // These properties are blanked in the request and checked afterwards by font_delete_unmatched. A
  // 12-pixel bold and a 14-pixel regular request for one family therefore share a single cached
  // listing.
  for (int prop : {FONT_WEIGHT_INDEX, FONT_SLANT_INDEX, FONT_WIDTH_INDEX, FONT_SIZE_INDEX, FONT_DPI_INDEX,
                   FONT_AVGWIDTH_INDEX}) {
    filtering |= !NILP(AREF(spec, prop));
    ASET(request, prop, Qnil);
  }

  lisp_object result = Qnil;
  for (struct font_driver_list *l = f->font_driver_list; l; l = l->next) {
    if (!l->on || (!NILP(ftype) && !EQ(ftype, l->driver->type))) continue;
    lisp_object cache = font_get_cache(f, l->driver);
    ASET(request, FONT_TYPE_INDEX, l->driver->type);
    lisp_object vec, pair = assoc_no_quit(request, XCDR(cache));
    if (CONSP(pair)) {
      vec = XCDR(pair);
    } else {
      // The stored key must be a copy, since REQUEST changes for the next driver and the next
      // call.
      lisp_object key = copy_font_spec(request);
      // The type is set on the copy as well, so that the key equals the request that later lookups
      // build.
      ASET(key, FONT_TYPE_INDEX, l->driver->type);
      lisp_object found = l->driver->list(f, key);
      // An empty answer is cached as an empty vector, which saves asking the back end again for
      // fonts it does not have.
      vec = NILP(found) ? zero_vector : Fvconcat(1, &found);
      // The new pair goes directly behind the count cell, at the front of DATA.
      XSETCDR(cache, Fcons(Fcons(key, vec), XCDR(cache)));
    }
    if (ASIZE(vec) == 0) continue;
    if (filtering || !NILP(Vface_ignored_fonts)) {
      // Filtering builds a new vector, so the cached one stays complete for other requests. With
      // no filter in force the cached vector itself goes into the result, and callers must copy it
      // before changing it.
      vec = font_delete_unmatched(vec, filtering ? spec : Qnil, pixel_size);
      if (ASIZE(vec) == 0) continue;
    }
    result = Fcons(vec, result);
    // The first back end with a surviving match ends the search unless all are to be asked. One
    // whose fonts were all filtered out does not count, because the loop has already moved on.
    if (!query_all_font_backends) break;
  }
  // Vectors were pushed at the front, so this restores the order of the driver list.
  result = Fnreverse(result);
  font_add_log("list", spec, result);
  return result;
}

lisp_object font_delete_unmatched(lisp_object vec, lisp_object spec, int pixel_size) {
  lisp_object kept = Qnil;
  intptr_t count = 0;
  for (intptr_t i = 0; i < ASIZE(vec); i++)
    if (entity_passes(AREF(vec, i), spec, pixel_size)) kept = Fcons(AREF(vec, i), kept), count++;
  lisp_object out = make_vector(count, Qnil);
  // KEPT is in reverse order, so filling OUT from its end restores the order of VEC.
  for (intptr_t i = count; i-- > 0; kept = XCDR(kept)) ASET(out, i, XCAR(kept));
  return out;
}

bool font_is_ignored(const char *name, ptrdiff_t len) { return ignored_name_p(name, len); }

// One pass adds up the sizes and a second copies. The result is always a new vector, which
// Fx_family_fonts relies on when it sorts in place.
lisp_object font_vconcat_entity_vectors(lisp_object list) {
  intptr_t n = 0;
  for (lisp_object tail = list; CONSP(tail); tail = XCDR(tail)) n += ASIZE(XCAR(tail));
  lisp_object out = make_vector(n, Qnil);
  intptr_t i = 0;
  for (lisp_object tail = list; CONSP(tail); tail = XCDR(tail))
    for (intptr_t j = 0; j < ASIZE(XCAR(tail)); j++) ASET(out, i++, AREF(XCAR(tail), j));
  return out;
}

// ---------------------------------------------------------------------------
// The font log.

void font_add_log(const char *action, lisp_object arg, lisp_object result) {
  // A Vfont_log of t turns logging off, here and in font_deferred_log.
  if (EQ(Vfont_log, Qt)) return;
  lisp_object deferred = AREF(Vfont_log_deferred, 0);
  if (STRINGP(deferred)) {
    // Cleared before the recursive call, which would otherwise find the same deferred entry and
    // recurse without end. The recursion also puts the deferred entry into the log ahead of the
    // current one.
    ASET(Vfont_log_deferred, 0, Qnil);
    // The deferred action lives in a Lisp string, so it is read from a copy on the stack.
    char *copy = static_cast<char *>(alloca(size_t(SBYTES(deferred)) + 1));
    std::memcpy(copy, SSDATA(deferred), size_t(SBYTES(deferred)) + 1);
    font_add_log(copy, AREF(Vfont_log_deferred, 1), AREF(Vfont_log_deferred, 2));
  }
  arg = logged_argument(arg);
  result = logged_result(result);
  // The log is built at the front, so its newest entry comes first.
  Vfont_log = Fcons(list3(intern(action), arg, result), Vfont_log);
}

// Holds a single pending entry: a second call before the next font_add_log replaces the first. ARG
// and RESULT are kept as they are, and their names are built only when the entry is flushed.
void font_deferred_log(const char *action, lisp_object arg, lisp_object result) {
  if (EQ(Vfont_log, Qt)) return;
  ASET(Vfont_log_deferred, 0, build_string(action));
  ASET(Vfont_log_deferred, 1, arg);
  ASET(Vfont_log_deferred, 2, result);
}

// ---------------------------------------------------------------------------
// Primitives.

DEFUN("list-fonts", Flist_fonts, Slist_fonts, 1, 4, 0,
      "Return the fonts on FRAME that match FONT-SPEC, as a list of font-entities.\n"
      "FRAME nil means the selected frame.  NUM, when non-nil, is the most to return;\n"
      "PREFER, a font-spec, orders them best first.")
(lisp_object font_spec, lisp_object frame_arg, lisp_object num, lisp_object prefer) {
  CHECK_FONT_SPEC(font_spec);
  frame *f = decode_live_frame(frame_arg);
  // -1 stands for no limit; a NUM of zero or less returns nil before any back end is asked.
  intptr_t n = -1;
  if (!NILP(num)) {
    CHECK_FIXNUM(num);
    n = XFIXNUM(num);
    if (n <= 0) return Qnil;
  }
  if (!NILP(prefer)) CHECK_FONT_SPEC(prefer);
  lisp_object list = font_list_entities(f, font_spec);
  if (NILP(list)) return Qnil;
  // A lone match needs neither joining nor sorting.
  if (NILP(XCDR(list)) && ASIZE(XCAR(list)) == 1) return list1(AREF(XCAR(list), 0));
  lisp_object vec = NILP(prefer) ? font_vconcat_entity_vectors(list) : font_sort_entities(list, prefer, f, 0);
  // With 3 fonts found, a NUM of 5 is cut to 3 and a nil NUM also gives all 3.
  return vector_head_list(vec, n < 0 || n > ASIZE(vec) ? ASIZE(vec) : n);
}

DEFUN("find-font", Ffind_font, Sfind_font, 1, 2, 0,
      "Return the first font-entity on FRAME that matches FONT-SPEC, or nil.")
(lisp_object font_spec, lisp_object frame_arg) {
  // The limit cuts the result only after a full listing, so this call fills the cache as
  // list-fonts would. With no PREFER the order is that of the back ends.
  lisp_object found = Flist_fonts(font_spec, frame_arg, make_fixnum(1), Qnil);
  return CONSP(found) ? XCAR(found) : Qnil;
}

DEFUN("font-family-list", Ffont_family_list, Sfont_family_list, 0, 1, 0,
      "Return the names of the font families the back ends of FRAME know.")
(lisp_object frame_arg) {
  frame *f = decode_live_frame(frame_arg);
  lisp_object names = Qnil;
  for (struct font_driver_list *l = f->font_driver_list; l; l = l->next) {
    // Unlike the listing above, this does not look at the driver's on flag; a driver is skipped
    // only when it has no list_family.
    if (!l->driver->list_family) continue;
    for (lisp_object tail = l->driver->list_family(f); CONSP(tail); tail = XCDR(tail)) {
      lisp_object name = SYMBOL_NAME(XCAR(tail));
      // The name is copied so that a caller who changes the returned string does not alter the
      // symbol's own name. Fmember compares contents, so a family known to two back ends appears
      // once.
      if (NILP(Fmember(name, names))) names = Fcons(Fcopy_sequence(name), names);
    }
  }
  return names;
}

DEFUN("clear-font-cache", Fclear_font_cache, Sclear_font_cache, 0, 0, 0,
      "Drop the cached fonts of back ends that no frame uses.")
() {
  for (lisp_object tail = Vframe_list; CONSP(tail); tail = XCDR(tail)) clear_font_cache(XFRAME(XCAR(tail)));
  return Qnil;
}

DEFUN("frame-font-cache", Fframe_font_cache, Sframe_font_cache, 0, 1, 0,
      "Return the font cache of FRAME's display, or nil when it has none.")
(lisp_object frame_arg) {
  frame *f = decode_live_frame(frame_arg);
  font_display_info *info = frame_font_display_info(f);
  return info ? info->font_cache : Qnil;
}

DEFUN("x-list-fonts", Fx_list_fonts, Sx_list_fonts, 1, 5, 0,
      "Return the XLFD names of the fonts that match PATTERN, best first.\n"
      "FACE, when given, asks for the size of its font on FRAME, with WIDTH times\n"
      "its average width; MAXIMUM limits how many names come back.")
(lisp_object pattern, lisp_object face_name, lisp_object frame_arg, lisp_object maximum, lisp_object width) {
  check_window_system(nullptr);
  CHECK_STRING(pattern);
  if (!NILP(maximum)) CHECK_FIXNAT(maximum);
  if (!NILP(width)) CHECK_FIXNUM(width);
  frame *f = decode_live_frame(frame_arg);
  // Without a window system frame there is no font to take a size from, so the face is ignored and
  // size stays 0.
  if (!FRAME_WINDOW_P(f)) face_name = Qnil;
  int size = 0, avgwidth = 0;
  if (!NILP(face_name)) {
    int id = lookup_named_face(nullptr, f, face_name, false);
    face *fc = id >= 0 ? FACE_FROM_ID_OR_NULL(f, id) : nullptr;
    // An unknown face, or one without a font, falls back to the frame's own font.
    font *fnt = fc && fc->font ? fc->font : FRAME_FONT(f);
    if (fnt) size = fnt->pixel_size, avgwidth = fnt->average_width;
    // An average width of 8 with a WIDTH of 2 asks for 16.
    if (!NILP(width)) avgwidth *= int(XFIXNUM(width));
  }
  lisp_object spec = font_spec_from_name(pattern);
  if (!FONTP(spec)) signal_error("Invalid font name", pattern);
  if (size) {
    Ffont_put(spec, QCsize, make_fixnum(size));
    Ffont_put(spec, QCavgwidth, make_fixnum(avgwidth));
  }
  // SPEC is passed twice, once to select the fonts and once as PREFER to order them.
  lisp_object list = Flist_fonts(spec, FRAME_WINDOW_P(f) ? frame_arg : Qnil, maximum, spec);
  for (lisp_object tail = list; CONSP(tail); tail = XCDR(tail)) {
    lisp_object entity = XCAR(tail);
    lisp_object esize = AREF(entity, FONT_SIZE_INDEX);
    // An entity without a fixed size takes the requested one, so that the returned name carries
    // it.
    if ((NILP(esize) || EQ(esize, make_fixnum(0))) && !NILP(AREF(spec, FONT_SIZE_INDEX))) {
      // The entity is shared with the font cache, so the size is set on a copy.
      entity = copy_font_spec(entity);
      ASET(entity, FONT_SIZE_INDEX, AREF(spec, FONT_SIZE_INDEX));
    }
    // The list was newly made by Flist_fonts, so its cells can be overwritten with names.
    XSETCAR(tail, Ffont_xlfd_name(entity, Qnil, Qt));
  }
  if (FRAME_WINDOW_P(f)) list = nconc2(list, list_fontsets(f, pattern, size));
  return list;
}

DEFUN("x-family-fonts", Fx_family_fonts, Sx_family_fonts, 0, 2, 0,
      "Return a vector [FAMILY WIDTH POINT-SIZE WEIGHT SLANT FIXED-P FULL REGISTRY]\n"
      "for each font of FAMILY on FRAME (all families when FAMILY is nil).")
(lisp_object family, lisp_object frame_arg) {
  frame *f = decode_live_frame(frame_arg);
  lisp_object spec = font_make_spec();
  // With FAMILY nil the spec stays empty and matches every family.
  if (!NILP(family)) {
    CHECK_STRING(family);
    font_parse_family_registry(family, Qnil, spec);
  }
  lisp_object list = font_list_entities(f, spec);
  if (NILP(list)) return Qnil;
  lisp_object vec = font_vconcat_entity_vectors(list);
  // Sorting in place is allowed because VEC is a new vector, not one from the cache.
  std::qsort(XVECTOR(vec)->contents, size_t(ASIZE(vec)), sizeof(lisp_object), compare_fonts_by_sort_order);
  double dpi = FRAME_RES_Y(f);
  lisp_object result = Qnil;
  // Walking backwards while consing at the front leaves the result in sorted order.
  for (intptr_t i = ASIZE(vec); i-- > 0;) {
    lisp_object entity = AREF(vec, i);
    lisp_object size = AREF(entity, FONT_SIZE_INDEX), spacing = AREF(entity, FONT_SPACING_INDEX);
    int pixels = FIXNUMP(size) ? int(XFIXNUM(size)) : 0;
    // Fonts with no spacing value, 0 or the symbol p count as proportional, and anything else as
    // fixed.
    bool fixed = !NILP(spacing) && !EQ(spacing, make_fixnum(0)) && !EQ(spacing, Qp);
    lisp_object info = make_vector(8, Qnil);
    ASET(info, 0, AREF(entity, FONT_FAMILY_INDEX));
    ASET(info, 1, font_style_symbolic(entity, FONT_WIDTH_INDEX, false));
    // The size is in tenths of a point and rounded by the added 0.5: 12 pixels at 96 dpi give
    // 90.34, hence 90. An entity without a pixel size gives 0.
    ASET(info, 2, make_fixnum(font_saturate_int(pixels * 10 * 72.27 / dpi + 0.5)));
    ASET(info, 3, font_style_symbolic(entity, FONT_WEIGHT_INDEX, false));
    ASET(info, 4, font_style_symbolic(entity, FONT_SLANT_INDEX, false));
    ASET(info, 5, fixed ? Qt : Qnil);
    ASET(info, 6, Ffont_xlfd_name(entity, Qnil, Qt));
    ASET(info, 7, AREF(entity, FONT_REGISTRY_INDEX));
    result = Fcons(info, result);
  }
  return result;
}

void syms_of_font_cache() {
  DEFSYM(Qp, "p");
  // Set to a real Lisp object before staticpro makes the variable a root for the garbage
  // collector.
  canon_cache_table = Qnil;
  staticpro(&canon_cache_table);
}
