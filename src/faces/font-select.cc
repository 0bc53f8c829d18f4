// Choosing one font for a face: the selection order and the score it lays
// out, candidates sorted best first, the alternative family and registry
// lists, the search over families, foundries, registries and added styles,
// the test whether a font satisfies a spec, and opening the winner.
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "alloc.h"
#include "character.h"
#include "charset.h"
#include "chartab.h"
#include "eval.h"
#include "face.h"
#include "fns.h"
#include "font.h"
#include "fontset.h"
#include "frame.h"
#include "lread.h"
#include "minibuf.h"
#include "search.h"
#include "xfaces.h"

// Turns a face's attributes and a font spec into an opened font. font_load_for_lface first
// searches the listings, then asks each enabled back end for its own match, then retries a name
// whose trailing number was taken as a size, and opens what it got. Within a listing, candidates
// are ranked by a packed score whose field positions come from sort_shift_bits, so
// font_update_sort_order must have run before scores mean anything. Matching a spec reuses the
// same score and demands zero. Changing the selection order or an alternative list frees the
// realized faces, because their fonts were chosen under the old settings.
lisp_object Vface_alternative_font_family_alist, Vface_alternative_font_registry_alist;

namespace {

// Cannot collide with a real score: four 7-bit fields at shifts 23, 16, 9 and 2 stay below 2^30.
constexpr uint32_t unusable_score = 0xFFFFFFFF;

// The selection-order code of each keyword, as font_sort_order stores them.
struct order_key {
  // Address of the keyword's variable rather than its value, since the table is set up before the
  // symbols exist; it is read through the pointer at lookup time.
  const lisp_object *keyword;
  // 2, 3 and 4 are tested by name in font_update_sort_order; 7 lands in its default case, which is
  // the size field.
  int code;
};
const order_key order_keys[] = {{&QCwidth, 4}, {&QCheight, 7}, {&QCweight, 2}, {&QCslant, 3}};

// A 7-bit score field for a difference D.
uint32_t capped_field(intmax_t d) {
  // Direction does not count: a font too bold by some amount costs as much as one too light by it.
  // Capping keeps a large difference from spilling into the next more important field.
  if (d < 0) d = -d;
  return d > 126 ? 127 : uint32_t(d);
}

// score_of, rescale_ratio and match_p call each other. The rescale flag ends the cycle:
// rescale_ratio matches its spec keys with false, and score_of then leaves the wanted size
// unscaled.
uint32_t score_of(lisp_object entity, const lisp_object *prefer, bool rescale);
bool match_p(lisp_object spec, lisp_object font, bool rescale);

// Walks the rescale alist in order and returns the factor of the first entry that matches, so
// earlier entries take precedence. Malformed entries are skipped, and without a match the factor
// is 1.0.
double rescale_ratio(lisp_object entity) {
  lisp_object name = Qnil;
  for (lisp_object tail = Vface_font_rescale_alist; CONSP(tail); tail = XCDR(tail)) {
    lisp_object elt = XCAR(tail);
    if (!CONSP(elt) || !FLOATP(XCDR(elt))) continue;
    double factor = XFLOAT_DATA(XCDR(elt));
    // Only a finite positive factor can scale a size into something openable.
    if (!std::isfinite(factor) || factor <= 0) continue;
    lisp_object key = XCAR(elt);
    if (FONT_SPEC_P(key)) {
      // Matched without rescaling, or a sized key would ask for itself again.
      if (match_p(key, entity, false)) return factor;
    } else if (STRINGP(key)) {
      // The XLFD name is built only once a string pattern needs it, then kept for the patterns
      // that follow.
      if (NILP(name)) name = Ffont_xlfd_name(entity, Qnil, Qt);
      if (STRINGP(name) && fast_string_match_internal(key, name, Vascii_canon_table) >= 0) return factor;
    }
  }
  return 1.0;
}

// Adds up one field per property, each shifted to its place in the selection order, so a smaller
// result is better and 0 means nothing wanted was contradicted. A property that is nil on either
// side costs nothing.
uint32_t score_of(lisp_object entity, const lisp_object *prefer, bool rescale) {
  uint32_t score = 0;
  for (int i = FONT_WEIGHT_INDEX; i <= FONT_WIDTH_INDEX; i++) {
    lisp_object want = prefer[i], have = AREF(entity, i);
    // Both sides must be packed numbers to be compared; the numeric style value sits above the low
    // 8 bits, which the shifts below drop. Two values differing only in those low bits therefore
    // score 0.
    if (!FIXNUMP(want) || EQ(want, have) || !FIXNUMP(have)) continue;
    score |= capped_field((XFIXNUM(have) >> 8) - (XFIXNUM(want) >> 8)) << sort_shift_bits[i];
  }
  lisp_object want_size = prefer[FONT_SIZE_INDEX], have_size = AREF(entity, FONT_SIZE_INDEX);
  // An entity of size 0 has no fixed size, so it skips the whole block and is not charged for
  // size, resolution or average width.
  if (FIXNUMP(want_size) && FIXNUMP(have_size) && XFIXNUM(have_size) > 0) {
    intmax_t want = XFIXNUM(want_size), have = XFIXNUM(have_size);
    // The wanted size is scaled here because font_open_for_lface applies the same factor when it
    // opens a sizeless entity; the fixed sizes are compared with that scaled request.
    if (rescale && CONSP(Vface_font_rescale_alist)) want = font_saturate_int(double(want) * rescale_ratio(entity));
    // Both sizes fit an int now or compare as far apart; the doubling cannot overflow.
    if (2 * want < have || 2 * have < want) return unusable_score;
    // Doubling leaves the lowest bit free for a resolution or average-width mismatch. Wanting 12
    // and having 14 gives 4, or 5 with such a mismatch, so that mismatch weighs less than one
    // pixel. For 12, sizes 6 to 24 are usable and 25 is not.
    intmax_t d = 2 * (want > have ? want - have : have - want);
    if ((!NILP(prefer[FONT_DPI_INDEX]) && !EQ(prefer[FONT_DPI_INDEX], AREF(entity, FONT_DPI_INDEX))) ||
        (!NILP(prefer[FONT_AVGWIDTH_INDEX]) && !EQ(prefer[FONT_AVGWIDTH_INDEX], AREF(entity, FONT_AVGWIDTH_INDEX))))
      d |= 1;
    score |= capped_field(d) << sort_shift_bits[FONT_SIZE_INDEX];
  }
  return score;
}

// Whether FONT's encoding has C: through the back end for an open object,
// by the back end's answer for an entity (-1, cannot tell, counts as yes).
bool script_char_p(lisp_object font, int c) {
  // An object that is not open, or has no driver, counts as lacking the character.
  if (FONT_OBJECT_P(font)) return FONT_OBJECT_OPEN_P(font) && XFONT_OBJECT(font)->driver &&
                                  font_encode_char(font, c) != FONT_INVALID_CODE;
  return font_has_char(XFRAME(selected_frame), font, c) != 0;
}

// FONT covers SCRIPT's representative characters.  A spec has no glyphs
// to ask about, so it passes.
bool script_matches(lisp_object script, lisp_object font) {
  // A list of representative characters requires every one of them, while a vector is satisfied by
  // a single one. A script without an entry passes, as there is nothing to test.
  if (FONT_SPEC_P(font)) return true;
  lisp_object entry = Fassq(script, Vscript_representative_chars);
  if (!CONSP(entry)) return true;
  lisp_object chars = XCDR(entry);
  if (CONSP(chars)) {
    for (; CONSP(chars); chars = XCDR(chars))
      if (CHARACTERP(XCAR(chars)) && !script_char_p(font, int(XFIXNUM(XCAR(chars))))) return false;
    return true;
  }
  if (VECTORP(chars)) {
    for (intptr_t i = 0; i < ASIZE(chars); i++)
      if (CHARACTERP(AREF(chars, i)) && script_char_p(font, int(XFIXNUM(AREF(chars, i))))) return true;
    return false;
  }
  return true;
}

// A font that records no :lang fails whatever is wanted. When WANT is a list, the font must itself
// have a list, and each wanted language must be in it.
bool lang_matches(lisp_object want, lisp_object font) {
  lisp_object have = Fassq(QClang, AREF(font, FONT_EXTRA_INDEX));
  if (!CONSP(have)) return false;
  have = XCDR(have);
  if (CONSP(want)) {
    if (!CONSP(have)) return false;
    for (; CONSP(want); want = XCDR(want))
      if (NILP(Fmemq(XCAR(want), have))) return false;
    return true;
  }
  if (CONSP(have)) return !NILP(Fmemq(want, XCDR(have)));
  return EQ(want, have);
}

// The Nth element of list L, or nil when L is shorter or not a list.
lisp_object nth_or_nil(int n, lisp_object l) {
  for (; n > 0 && CONSP(l); n--) l = XCDR(l);
  return CONSP(l) ? XCAR(l) : Qnil;
}

// WANT is read as (SCRIPT LANGSYS GSUB GPOS), with missing trailing elements taken as nil. The
// font has to be open because its driver is asked for the tables, a pair whose car is checked
// against GSUB and whose cdr against GPOS. A nil feature list skips that table.
bool otf_matches(lisp_object want, lisp_object font) {
  if (!FONT_OBJECT_OPEN_P(font)) return false;
  struct font *fnt = XFONT_OBJECT(font);
  if (!fnt->driver || !fnt->driver->otf_capability) return false;
  lisp_object tables = fnt->driver->otf_capability(fnt);
  if (!CONSP(tables)) return false;
  lisp_object script = nth_or_nil(0, want), langsys = nth_or_nil(1, want);
  lisp_object gsub = nth_or_nil(2, want), gpos = nth_or_nil(3, want);
  if (!NILP(gsub) && !font_check_otf_features(script, langsys, gsub, XCAR(tables))) return false;
  if (!NILP(gpos) && !font_check_otf_features(script, langsys, gpos, XCDR(tables))) return false;
  return true;
}

// Tests the cheap name properties first, then the numeric ones through score_of, then the extras.
// For the four names, nil on either side matches anything.
bool match_p(lisp_object spec, lisp_object font, bool rescale) {
  for (int prop : {FONT_FOUNDRY_INDEX, FONT_FAMILY_INDEX, FONT_ADSTYLE_INDEX, FONT_REGISTRY_INDEX})
    if (!NILP(AREF(spec, prop)) && !NILP(AREF(font, prop)) && !EQ(AREF(spec, prop), AREF(font, prop))) return false;
  lisp_object want[FONT_SPEC_MAX];
  for (int i = 0; i < FONT_SPEC_MAX; i++) want[i] = AREF(spec, i);
  // A float size is in points and score_of compares only integers, so without this conversion the
  // size would be ignored.
  if (FLOATP(want[FONT_SIZE_INDEX]))
    want[FONT_SIZE_INDEX] = make_fixnum(font_pixel_size(XFRAME(selected_frame), spec));
  // Any nonzero score is a mismatch, so this is an exact test and not a ranking; even the low bit
  // set by a different resolution rejects a fixed-size font.
  if (score_of(font, want, rescale) != 0) return false;
  // Only :lang, :script and :otf restrict the match; other extra keys are passed over.
  for (lisp_object tail = AREF(spec, FONT_EXTRA_INDEX); CONSP(tail); tail = XCDR(tail)) {
    lisp_object pair = XCAR(tail);
    if (!CONSP(pair)) continue;
    lisp_object key = XCAR(pair), val = XCDR(pair);
    if (EQ(key, QClang) && !lang_matches(val, font)) return false;
    if (EQ(key, QCscript) && !script_matches(val, font)) return false;
    if (EQ(key, QCotf) && !otf_matches(val, font)) return false;
  }
  return true;
}

int compare_sort_data(const void *a, const void *b) {
  return font_compare(*static_cast<const font_sort_data *>(a), *static_cast<const font_sort_data *>(b));
}

// ENTITY's score, unusable when BEST_ONLY is a character it lacks.
uint32_t candidate_score(frame *f, lisp_object entity, const lisp_object *prefer, int best_only) {
  // Stricter than script_char_p: here an answer of -1, cannot tell, also rules the entity out.
  if (best_only > 0 && font_has_char(f, entity, best_only) <= 0) return unusable_score;
  return font_score(entity, prefer);
}

// Scores VEC's entities into DATA (ASIZE(VEC) records); the preference goes
// up wherever the back end changes.
void score_vector(lisp_object vec, const lisp_object *prefer, frame *f, int best_only, font_sort_data *data) {
  int preference = 0;
  for (intptr_t i = 0; i < ASIZE(vec); i++) {
    lisp_object entity = AREF(vec, i);
    // Relies on VEC holding each back end's entities together. Types A, A, B get preferences 0, 0,
    // 1, which lets font_compare favour the earlier back end on equal scores.
    if (i > 0 && !EQ(AREF(entity, FONT_TYPE_INDEX), AREF(AREF(vec, i - 1), FONT_TYPE_INDEX))) preference++;
    data[i] = {candidate_score(f, entity, prefer, best_only), preference, entity};
  }
}

// The pixel size from a face height of HEIGHT tenths of a point on F.
int height_pixels(frame *f, double height) {
  // HEIGHT 120 with a resolution of 96 gives 12 * 96 / 72.27 = 15.94, and the added 0.5 makes it
  // 16.44, so 16 pixels.
  return font_saturate_int(height / 10 * FRAME_RES_Y(f) / 72.27 + 0.5);
}

// The packed style of face attribute VAL for PROP, or nil when it gives none.
lisp_object style_from_attribute(font_property_index prop, lisp_object val) {
  // Anything that is neither a symbol nor an integer counts as giving no style, as does a value
  // font_style_to_value answers with a negative number.
  if (NILP(val) || EQ(val, Qunspecified) || !(SYMBOLP(val) || FIXNUMP(val))) return Qnil;
  int n = font_style_to_value(prop, val, true);
  return n < 0 ? Qnil : make_fixnum(n);
}

const struct {
  font_property_index prop;
  int attribute;
} style_attributes[] = {
    {FONT_WEIGHT_INDEX, LFACE_WEIGHT_INDEX},
    {FONT_SLANT_INDEX, LFACE_SLANT_INDEX},
    {FONT_WIDTH_INDEX, LFACE_SWIDTH_INDEX},
};

// scratch_font_prefer filled from ATTRS for sorting at PIXEL_SIZE.
lisp_object face_preference(lisp_object *attrs, int pixel_size) {
  // The result is one shared object, overwritten by the next call, so it has to be used at once;
  // font_sort_entities copies what it needs before scoring. The fields are cleared first so that
  // nothing from an earlier face survives.
  lisp_object prefer = scratch_font_prefer;
  for (int prop = FONT_WEIGHT_INDEX; prop <= FONT_SIZE_INDEX; prop++) ASET(prefer, prop, Qnil);
  if (FONTP(attrs[LFACE_FONT_INDEX]))
    for (int prop = FONT_WEIGHT_INDEX; prop <= FONT_SIZE_INDEX; prop++)
      ASET(prefer, prop, AREF(attrs[LFACE_FONT_INDEX], prop));
  // The face's own weight, slant and width only fill the gaps left by its font attribute.
  for (const auto &s : style_attributes)
    if (NILP(AREF(prefer, s.prop))) ASET(prefer, s.prop, style_from_attribute(s.prop, attrs[s.attribute]));
  // Set last, so PIXEL_SIZE replaces whatever size was copied from the font attribute.
  ASET(prefer, FONT_SIZE_INDEX, make_fixnum(pixel_size));
  return prefer;
}

// The registries to try for SPEC and character C, or nil when C cannot be
// in SPEC's registry.
lisp_object registries_to_try(lisp_object spec, int c) {
  lisp_object registry = AREF(spec, FONT_REGISTRY_INDEX);
  // Without a registry in the spec, C is not tested here; the search checks it against the
  // entities instead.
  if (NILP(registry)) return list2(intern("iso8859-1"), intern("ascii-0"));
  // A negative C means no particular character, which skips the charset tests. Otherwise an
  // unknown registry, a repertory that cannot encode C, or a C above the encoding's max_char ends
  // the search before any listing is made.
  if (c >= 0) {
    charset *encoding, *repertory;
    if (font_registry_charsets(registry, &encoding, &repertory) < 0) return Qnil;
    if (repertory && ENCODE_CHAR(repertory, c) == repertory->invalid_code) return Qnil;
    if (encoding && c > encoding->max_char) return Qnil;
  }
  return list1(registry);
}

// VALUE alone when set; else ALTERNATIVE followed by nil (any) when set; else nil alone.
lisp_object choices(lisp_object value, lisp_object alternative) {
  if (!NILP(value)) return list1(value);
  return NILP(alternative) ? list1(Qnil) : list2(alternative, Qnil);
}

// Orders the families from the most wanted to the least. The spec's family wins over the face's,
// and an alist entry supplies the family itself followed by its alternatives.
lisp_object families_to_try(lisp_object work, lisp_object *attrs, lisp_object spec) {
  lisp_object family = AREF(work, FONT_FAMILY_INDEX);
  if (NILP(family) && STRINGP(attrs[LFACE_FAMILY_INDEX])) family = Fintern(attrs[LFACE_FAMILY_INDEX], Qnil);
  if (NILP(family)) return list1(Qnil);
  lisp_object alternatives = assoc_string(family, Vface_alternative_font_family_alist, true);
  // The copy matters because nconc2 changes the last cell of its first argument; without it the
  // nil would be added to the stored alist itself.
  lisp_object families = CONSP(alternatives) ? Fcopy_sequence(alternatives) : list1(family);
  // The closing nil, any family, is added only when the spec names no family. A face family foo
  // with entry (foo bar) yields foo, bar, nil; the same family given by the spec yields foo, bar.
  return NILP(AREF(spec, FONT_FAMILY_INDEX)) ? nconc2(families, list1(Qnil)) : families;
}

// The cached match of DRIVER for WORK in CACHE's data, or nil.  Listings share
// the data, so only a pair holding an entity counts.
lisp_object cached_match(lisp_object cache, lisp_object work) {
  lisp_object pair = assoc_no_quit(work, XCDR(cache));
  // font_matching_entity stores its results as a one-element vector, which is the shape looked for
  // here.
  if (!CONSP(pair) || !VECTORP(XCDR(pair)) || ASIZE(XCDR(pair)) == 0) return Qnil;
  return AREF(XCDR(pair), 0);
}

// The :user-spec extra of SPEC.
lisp_object user_spec(lisp_object spec) {
  lisp_object pair = Fassq(QCuser_spec, AREF(spec, FONT_EXTRA_INDEX));
  return CONSP(pair) ? XCDR(pair) : Qnil;
}

// When NAME (such as Family-12) ends in a number that equals SPEC's size,
// the family symbol of the whole name; else nil.
lisp_object family_from_sized_name(lisp_object name, lisp_object size) {
  const char *p = SSDATA(name);
  const char *dash = static_cast<const char *>(memrchr(p, '-', size_t(SBYTES(name))));
  // Requiring a digit right after the last dash keeps strtod from accepting a sign, leading blanks
  // or words such as inf.
  if (!dash || dash[1] < '0' || dash[1] > '9') return Qnil;
  char *end;
  double number = std::strtod(dash + 1, &end);
  if (end == dash + 1 || !(number > 0)) return Qnil;
  // Equality with the spec's size shows that the number was indeed read as the size. The size may
  // be stored as a float or an integer, so both are compared as doubles.
  if (!((FLOATP(size) && XFLOAT_DATA(size) == number) || (FIXNUMP(size) && double(XFIXNUM(size)) == number)))
    return Qnil;
  // Cuts at the end of the number, so text after it is dropped: Family-12:bold with size 12 gives
  // Family-12.
  return Fintern(make_string(p, end - p), Qnil);
}

// The defaults keep an unspecified attribute as :ignore-defface.
bool plain_style_p(lisp_object v) { return EQ(v, Qunspecified) || EQ(v, QCignore_defface) || EQ(v, Qnormal); }

void signal_invalid_order(lisp_object order) { signal_error("Invalid font sort order", order); }

}  // namespace

// ---------------------------------------------------------------------------
// Scores and sorting.

void font_update_sort_order(const int order[4]) {
  for (int i = 0; i < 4; i++) {
    int shift = 23 - 7 * i;
    switch (order[i]) {
      case 2: sort_shift_bits[FONT_WEIGHT_INDEX] = shift; break;
      case 3: sort_shift_bits[FONT_SLANT_INDEX] = shift; break;
      case 4: sort_shift_bits[FONT_WIDTH_INDEX] = shift; break;
      default: sort_shift_bits[FONT_SIZE_INDEX] = shift; break;
    }
  }
}

uint32_t font_score(lisp_object entity, const lisp_object *prefer) { return score_of(entity, prefer, true); }

// Score decides, and the back end's place in the list breaks ties. Records equal in both compare
// as 0, and qsort promises no order among those.
int font_compare(const font_sort_data &a, const font_sort_data &b) {
  if (a.score != b.score) return a.score < b.score ? -1 : 1;
  return a.font_driver_preference < b.font_driver_preference ? -1 : a.font_driver_preference > b.font_driver_preference;
}

// LIST is a list of entity vectors. With BEST_ONLY zero the result is a sorted vector holding
// every entity; otherwise it is the single best entity, or nil. A positive BEST_ONLY is also a
// character the entity must have, and a negative one asks for the best without that test.
lisp_object font_sort_entities(lisp_object list, lisp_object prefer, frame *f, int best_only) {
  lisp_object prefer_prop[FONT_SPEC_MAX];
  for (int i = 0; i < FONT_SPEC_MAX; i++) prefer_prop[i] = Qnil;
  for (int i = FONT_WEIGHT_INDEX; i <= FONT_AVGWIDTH_INDEX; i++) prefer_prop[i] = AREF(prefer, i);
  if (FLOATP(prefer_prop[FONT_SIZE_INDEX])) prefer_prop[FONT_SIZE_INDEX] = make_fixnum(font_pixel_size(f, prefer));
  if (!CONSP(list)) return best_only ? Qnil : zero_vector;

  USE_SAFE_ALLOCA;
  lisp_object result;
  if (best_only) {
    // Starting at the unusable score with a strict comparison means an unusable entity is never
    // picked; if there is nothing else the result is nil.
    uint32_t best_score = unusable_score;
    lisp_object best = Qnil;
    for (lisp_object tail = list; CONSP(tail); tail = XCDR(tail)) {
      lisp_object vec = XCAR(tail);
      for (intptr_t i = 0; i < ASIZE(vec); i++) {
        lisp_object entity = AREF(vec, i);
        uint32_t score = candidate_score(f, entity, prefer_prop, best_only);
        // Strictly smaller: among equals the earlier back end's entity stays.
        if (score < best_score) {
          best_score = score, best = entity;
          if (score == 0) break;  // nothing in this vector can beat it
        }
      }
    }
    result = best;
  } else {
    // With a single vector there is no joining, so the caller's own vector is the one reordered in
    // place below.
    lisp_object vec = NILP(XCDR(list)) ? XCAR(list) : font_vconcat_entity_vectors(list);
    size_t n = size_t(ASIZE(vec));
    // At least one record is requested, so an empty vector does not lead to a zero-sized
    // allocation.
    auto *data = static_cast<font_sort_data *>(SAFE_ALLOCA(sizeof(font_sort_data) * (n ? n : 1)));
    score_vector(vec, prefer_prop, f, best_only, data);
    std::qsort(data, n, sizeof *data, compare_sort_data);
    for (size_t i = 0; i < n; i++) ASET(vec, intptr_t(i), data[i].entity);
    result = vec;
  }
  // Must be reached on each path after USE_SAFE_ALLOCA, which is why both branches set result
  // instead of returning.
  SAFE_FREE();
  font_add_log("sort-by", prefer, result);
  return result;
}

double font_rescale_ratio(lisp_object entity) { return rescale_ratio(entity); }

// ---------------------------------------------------------------------------
// Matching a font against a spec.

bool font_match_p(lisp_object spec, lisp_object font) { return match_p(spec, font, true); }

// TABLE maps a script to its language systems, and each system to its features. A nil inside
// FEATURES reverses the test for what follows: (liga nil kern) needs liga present and kern absent.
bool font_check_otf_features(lisp_object script, lisp_object langsys, lisp_object features, lisp_object table) {
  lisp_object entry = Fassq(script, table);
  if (NILP(entry)) return false;
  lisp_object systems = XCDR(entry), system;
  if (!NILP(langsys)) {
    system = Fassq(langsys, systems);
    if (NILP(system)) return false;
  } else {
    // Without LANGSYS the system filed under nil is used, or failing that the first one listed.
    system = Fassq(Qnil, systems);
    if (NILP(system)) system = CONSP(systems) ? XCAR(systems) : Qnil;
  }
  lisp_object have = CONSP(system) ? XCDR(system) : Qnil;
  bool negative = false;
  for (; CONSP(features); features = XCDR(features)) {
    lisp_object feature = XCAR(features);
    if (NILP(feature)) {
      negative = true;
      continue;
    }
    // Before the nil marker a missing feature fails; after it a present one does.
    if (NILP(Fmemq(feature, have)) != negative) return false;
  }
  return true;
}

// ---------------------------------------------------------------------------
// Finding, matching and opening a face's font.

lisp_object font_find_for_lface(frame *f, lisp_object *attrs, lisp_object spec, int c) {
  lisp_object registries = registries_to_try(spec, c);
  if (NILP(registries)) return Qnil;
  lisp_object work = copy_font_spec(spec);
  ASET(work, FONT_TYPE_INDEX, AREF(spec, FONT_TYPE_INDEX));
  // The listing is asked for without a size so that near sizes turn up too; the wanted size enters
  // through the score instead.
  ASET(work, FONT_SIZE_INDEX, Qnil);

  int pixel_size = font_pixel_size(f, spec);
  // The face height counts only when the spec gives no size, and is kept to at least one pixel.
  if (pixel_size == 0 && FIXNUMP(attrs[LFACE_HEIGHT_INDEX])) {
    pixel_size = height_pixels(f, double(XFIXNUM(attrs[LFACE_HEIGHT_INDEX])));
    if (pixel_size < 1) pixel_size = 1;
  }

  lisp_object foundries = choices(AREF(work, FONT_FOUNDRY_INDEX), STRINGP(attrs[LFACE_FOUNDRY_INDEX])
                                                                      ? Fintern(attrs[LFACE_FOUNDRY_INDEX], Qnil)
                                                                      : Qnil);
  lisp_object font_attr = attrs[LFACE_FONT_INDEX];
  lisp_object adstyles = choices(AREF(work, FONT_ADSTYLE_INDEX), FONTP(font_attr) ? AREF(font_attr, FONT_ADSTYLE_INDEX) : Qnil);
  lisp_object families = families_to_try(work, attrs, spec);
  // A positive character asks the sort to test it; NUL asks nothing, since
  // 0 would ask the sort for a whole vector.
  int best_only = c > 0 ? c : -1;

  // The innermost list changes fastest, so added style is relaxed first, then registry, then
  // foundry; the family is given up last.
  for (lisp_object fam = families; CONSP(fam); fam = XCDR(fam)) {
    ASET(work, FONT_FAMILY_INDEX, XCAR(fam));
    for (lisp_object fdy = foundries; CONSP(fdy); fdy = XCDR(fdy)) {
      ASET(work, FONT_FOUNDRY_INDEX, XCAR(fdy));
      for (lisp_object reg = registries; CONSP(reg); reg = XCDR(reg)) {
        ASET(work, FONT_REGISTRY_INDEX, XCAR(reg));
        for (lisp_object ads = adstyles; CONSP(ads); ads = XCDR(ads)) {
          ASET(work, FONT_ADSTYLE_INDEX, XCAR(ads));
          lisp_object listing = font_list_entities(f, work);
          if (NILP(listing)) continue;
          // A lone candidate is returned without scoring, so its size or style may be far from the
          // request; only the character is checked.
          if (NILP(XCDR(listing)) && ASIZE(XCAR(listing)) == 1) {
            lisp_object entity = AREF(XCAR(listing), 0);
            if (c < 0 || font_has_char(f, entity, c) > 0) return entity;
            continue;
          }
          lisp_object best = font_sort_entities(listing, face_preference(attrs, pixel_size), f, best_only);
          if (!NILP(best)) return best;
        }
      }
    }
  }
  return Qnil;
}

// Asks the enabled back ends in list order for their own best match and stops at the first answer.
// The face's weight, slant and width replace those of the spec, in a copy, so SPEC stays as it
// was.
lisp_object font_matching_entity(frame *f, lisp_object *attrs, lisp_object spec) {
  lisp_object ftype = AREF(spec, FONT_TYPE_INDEX);
  lisp_object work = copy_font_spec(spec);
  if (FLOATP(AREF(work, FONT_SIZE_INDEX))) ASET(work, FONT_SIZE_INDEX, make_fixnum(font_pixel_size(f, spec)));
  for (const auto &s : style_attributes) {
    lisp_object style = style_from_attribute(s.prop, attrs[s.attribute]);
    if (!NILP(style)) ASET(work, s.prop, style);
  }
  lisp_object entity = Qnil;
  for (struct font_driver_list *l = f->font_driver_list; l && NILP(entity); l = l->next) {
    if (!l->on || (!NILP(ftype) && !EQ(ftype, l->driver->type))) continue;
    // The type is part of the cache key, so it has to be set before the lookup as well as before
    // the match.
    ASET(work, FONT_TYPE_INDEX, l->driver->type);
    lisp_object cache = font_get_cache(f, l->driver);
    entity = cached_match(cache, work);
    if (!NILP(entity)) break;
    entity = l->driver->match(f, work);
    // A failure is not cached, so the back end is asked again next time.
    if (NILP(entity)) continue;
    // The key needs its own copy because work goes on being changed, at the latest when its type
    // is put back below.
    lisp_object key = copy_font_spec(work);
    ASET(key, FONT_TYPE_INDEX, l->driver->type);
    XSETCDR(cache, Fcons(Fcons(key, make_vector(1, entity)), XCDR(cache)));
  }
  ASET(work, FONT_TYPE_INDEX, ftype);
  font_add_log("match", work, entity);
  return entity;
}

lisp_object font_open_for_lface(frame *f, lisp_object entity, lisp_object *attrs, lisp_object spec) {
  // An entity with a fixed size is opened at that size, whatever the spec or face asks for and
  // without rescaling.
  lisp_object own = AREF(entity, FONT_SIZE_INDEX);
  if (FIXNUMP(own) && XFIXNUM(own) > 0) return font_open_entity(f, entity, font_saturate_int(double(XFIXNUM(own))));
  int size = 0;
  if (FONT_SPEC_P(spec) && !NILP(AREF(spec, FONT_SIZE_INDEX))) {
    size = font_pixel_size(f, spec);
  } else if (FIXNUMP(attrs[LFACE_HEIGHT_INDEX])) {
    size = height_pixels(f, double(XFIXNUM(attrs[LFACE_HEIGHT_INDEX])));
  } else {
    // Last resort for the size: the default face's height, realizing the basic faces first when
    // there is no default face yet.
    face *def = FACE_FROM_ID_OR_NULL(f, DEFAULT_FACE_ID);
    if (!def) {
      realize_basic_faces(f);
      def = FACE_FROM_ID_OR_NULL(f, DEFAULT_FACE_ID);
    }
    if (def && FIXNUMP(def->lface[LFACE_HEIGHT_INDEX]))
      size = height_pixels(f, double(XFIXNUM(def->lface[LFACE_HEIGHT_INDEX])));
  }
  // The fraction is dropped after rescaling: 13 pixels with a factor of 1.2 gives 15.6 and opens
  // at 15.
  size = font_saturate_int(std::trunc(size * font_rescale_ratio(entity)));
  return font_open_entity(f, entity, size);
}

lisp_object font_load_for_lface(frame *f, lisp_object *attrs, lisp_object spec) {
  lisp_object entity = font_find_for_lface(f, attrs, spec, -1);
  if (NILP(entity)) entity = font_matching_entity(f, attrs, spec);
  if (NILP(entity)) {
    lisp_object name = user_spec(spec);
    lisp_object family = STRINGP(name) ? family_from_sized_name(name, AREF(spec, FONT_SIZE_INDEX)) : Qnil;
    if (!NILP(family)) {
      // This changes the caller's SPEC. A name such as Family-12, split into a family and size 12,
      // is now looked up as a family called Family-12. With the size cleared, font_open_for_lface
      // falls back on the face height.
      ASET(spec, FONT_FAMILY_INDEX, family);
      ASET(spec, FONT_SIZE_INDEX, Qnil);
      entity = font_matching_entity(f, attrs, spec);
    }
  }
  if (NILP(entity)) return Qnil;
  lisp_object font_object = font_open_for_lface(f, entity, attrs, spec);
  lisp_object name = user_spec(spec);
  // Keeps the name the user gave with the opened font.
  if (!NILP(font_object) && STRINGP(name)) font_put_extra(font_object, QCuser_spec, name);
  return font_object;
}

// ---------------------------------------------------------------------------
// Primitives.

DEFUN("internal-set-font-selection-order", Finternal_set_font_selection_order, Sinternal_set_font_selection_order,
      1, 1, 0,
      "Set the order in which font properties count when a face's font is chosen.\n"
      "ORDER lists each of :width, :height, :weight and :slant once, most important first.")
(lisp_object order) {
  CHECK_LIST(order);
  int codes[4];
  int n = 0;
  lisp_object tail = order;
  for (; CONSP(tail); tail = XCDR(tail)) {
    // Checked before storing, since codes has room for four; signalling leaves the function, so
    // the write below is not reached.
    if (n == 4) signal_invalid_order(order);
    int code = -1;
    for (const order_key &k : order_keys)
      if (EQ(XCAR(tail), *k.keyword)) code = k.code;
    for (int i = 0; i < n; i++)
      if (codes[i] == code) code = -1;  // a property named twice would share a field
    if (code < 0) signal_invalid_order(order);
    codes[n++] = code;
  }
  // Rejects a dotted tail and a list that is too short. Nothing global has changed up to here, so
  // an invalid ORDER leaves the old one in force.
  if (!NILP(tail) || n != 4) signal_invalid_order(order);
  // Realized faces are dropped only when the order really differs, which spares rebuilding them
  // for a repeated call.
  if (std::memcmp(codes, font_sort_order, sizeof codes) != 0) {
    std::memcpy(font_sort_order, codes, sizeof codes);
    free_all_realized_faces(Qnil);
  }
  font_update_sort_order(font_sort_order);
  return Qnil;
}

namespace {

// Stores in *VAR a fresh copy of ALIST whose entries are fresh lists of
// CONVERT's results, and frees the faces chosen under the old one.
lisp_object set_alternative_alist(lisp_object *var, lisp_object alist, lisp_object (*convert)(lisp_object)) {
  CHECK_LIST(alist);
  alist = Fcopy_sequence(alist);
  // Both the outer list and each entry are copied before XSETCAR touches them, so the caller's
  // lists stay unchanged. The variable is assigned after the loop, so an entry that signals leaves
  // the old alist in place.
  for (lisp_object tail = alist; CONSP(tail); tail = XCDR(tail)) {
    lisp_object entry = XCAR(tail);
    CHECK_LIST(entry);
    entry = Fcopy_sequence(entry);
    for (lisp_object t = entry; CONSP(t); t = XCDR(t)) XSETCAR(t, convert(XCAR(t)));
    XSETCAR(tail, entry);
  }
  *var = alist;
  free_all_realized_faces(Qnil);
  return alist;
}

// Families become symbols, the form that specs hold and match_p compares by identity.
lisp_object intern_name(lisp_object name) { return Fintern(name, Qnil); }
// Registries stay strings but are put in lower case.
lisp_object downcased_name(lisp_object name) {
  CHECK_STRING(name);
  return Fdowncase(name);
}

}  // namespace

DEFUN("internal-set-alternative-font-family-alist", Finternal_set_alternative_font_family_alist,
      Sinternal_set_alternative_font_family_alist, 1, 1, 0,
      "Set the families tried in place of a font family that is not found.\n"
      "Each entry of ALIST is (FAMILY ALTERNATIVE...), all strings.  Returns the stored copy.")
(lisp_object alist) {
  return set_alternative_alist(&Vface_alternative_font_family_alist, alist, intern_name);
}

DEFUN("internal-set-alternative-font-registry-alist", Finternal_set_alternative_font_registry_alist,
      Sinternal_set_alternative_font_registry_alist, 1, 1, 0,
      "Set the registries tried in place of a font registry that is not found.\n"
      "Each entry of ALIST is (REGISTRY ALTERNATIVE...), all strings.  Returns the stored copy.")
(lisp_object alist) {
  return set_alternative_alist(&Vface_alternative_font_registry_alist, alist, downcased_name);
}

DEFUN("font-match-p", Ffont_match_p, Sfont_match_p, 2, 2, 0,
      "Return t when FONT, a font-entity or font-object, satisfies font-spec SPEC.")
(lisp_object spec, lisp_object font) {
  CHECK_FONT_SPEC(spec);
  CHECK_FONT(font);
  return font_match_p(spec, font) ? Qt : Qnil;
}

DEFUN("face-font", Fface_font, Sface_font, 1, 3, 0,
      "Return the name of the font of FACE on FRAME, or nil when it has none.\n"
      "With FRAME t, return the style words of FACE's defaults: italic, bold, or nil.\n"
      "CHARACTER, on a window-system frame, asks for the font FACE uses for it.")
(lisp_object face_name, lisp_object frame_arg, lisp_object character) {
  if (EQ(frame_arg, Qt)) {
    lisp_object lface = lface_from_face_name(nullptr, face_name, true);
    lisp_object weight = AREF(lface, LFACE_WEIGHT_INDEX), slant = AREF(lface, LFACE_SLANT_INDEX);
    lisp_object words = Qnil;
    // Bold is added first and italic in front of it, so a face with both returns (italic bold).
    // Any weight or slant that is not plain counts, a light weight included.
    if (!plain_style_p(weight)) words = Fcons(Qbold, words);
    if (!plain_style_p(slant)) words = Fcons(Qitalic, words);
    return words;
  }
  frame *f = decode_live_frame(frame_arg);
  int id = lookup_named_face(nullptr, f, face_name, true);
  face *fc = id >= 0 ? FACE_FROM_ID_OR_NULL(f, id) : nullptr;
  // On a frame without a window system CHARACTER is neither checked nor used.
  if (fc && FRAME_WINDOW_P(f) && !NILP(character)) {
    CHECK_CHARACTER(character);
    fc = FACE_FROM_ID_OR_NULL(f, face_for_char(f, fc, int(XFIXNUM(character)), -1, Qnil));
  }
  if (!fc || !fc->font) return Qnil;
  return fc->font->props[FONT_NAME_INDEX];
}

void syms_of_font_select() {
  // The variables are plain C++ globals, so the garbage collector must be told of them before they
  // hold Lisp data.
  staticpro(&Vface_alternative_font_family_alist);
  staticpro(&Vface_alternative_font_registry_alist);
  Vface_alternative_font_family_alist = Qnil;
  Vface_alternative_font_registry_alist = Qnil;
}
