// Fonts as Lisp data: the font vectors (specs, entities, objects), the
// packed style values and their tables, property validation, XLFD and
// fontconfig-style names, registry-to-charset mapping and the font-spec
// primitives.  Owns the style tables and the registry cache.
#include "font.h"
#include "fontset.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <iterator>

#include "alloc.h"
#include "charset.h"
#include "chartab.h"
#include "eval.h"
#include "fns.h"
#include "fontset.h"
#include "frame.h"
#include "ftfont.h"
#include "lread.h"
#include "pdumper.h"
#include "print.h"
#include "search.h"

// Three tables in the order weight, slant, width, indexed by property minus FONT_WEIGHT_INDEX.
// Each table is a vector of rows [NUMERIC NAME...]. Stored style values carry row and name indices
// into these tables, so removing or reordering rows changes what existing fonts mean.
lisp_object font_style_table;
// Cache filled by font_registry_charsets. An entry is (REGISTRY ENCODING-ID . REPERTORY-ID), with
// -1 for no repertory, or just (REGISTRY) when the registry is known to have no charset.
lisp_object font_charset_alist;
lisp_object scratch_font_spec, scratch_font_prefer, Vfont_log_deferred;
int sort_shift_bits[FONT_SIZE_INDEX + 1];

namespace {

// The :font attribute's slot in a face's attribute vector.
constexpr int face_font_attribute = 15;

constexpr int style_table_max_rows = 16;  // the row index has four bits

// Rows ascend by number, which the nearest-row search in style_of_number relies on. The first name
// of a row is the one faces are given, so "demibold" is reported to a face as "semi-bold". A
// name's place in its row is part of the packed style value.
const table_entry weight_table[] = {
    {0, {"thin"}},
    {40, {"ultra-light", "ultralight", "extra-light", "extralight"}},
    {50, {"light"}},
    {55, {"semi-light", "semilight", "demilight"}},
    {80, {"regular", "normal", "unspecified", "book"}},
    {100, {"medium"}},
    {180, {"semi-bold", "semibold", "demibold", "demi-bold", "demi"}},
    {200, {"bold"}},
    {205, {"extra-bold", "extrabold", "ultra-bold", "ultrabold"}},
    {210, {"black", "heavy"}},
    {250, {"ultra-heavy", "ultraheavy"}},
};

// "roman" is not listed here, although the fontconfig-style parser accepts that word. Looking it
// up with NOERROR set therefore adds a row for it; see set_style.
const table_entry slant_table[] = {
    {0, {"reverse-oblique", "ro"}}, {10, {"reverse-italic", "ri"}}, {100, {"normal", "r", "unspecified"}},
    {200, {"italic", "i", "ot"}},   {210, {"oblique", "o"}},
};

// "normal", "medium" and "regular" also stand in the weight table. Code that must guess the field
// from the word alone tries weight first, so these words reach the width slot only where the
// position or the key already says width.
const table_entry width_table[] = {
    {50, {"ultra-condensed", "ultracondensed"}},
    {63, {"extra-condensed", "extracondensed"}},
    {75, {"condensed", "compressed", "narrow"}},
    {87, {"semi-condensed", "semicondensed", "demicondensed"}},
    {100, {"normal", "medium", "regular", "unspecified"}},
    {113, {"semi-expanded", "semiexpanded", "demiexpanded"}},
    {125, {"expanded"}},
    {150, {"extra-expanded", "extraexpanded"}},
    {200, {"ultra-expanded", "ultraexpanded", "wide"}},
};

// ---------------------------------------------------------------------------
// Validators: each answers the value to store, or Qerror.

lisp_object font_prop_validate_symbol(lisp_object prop, lisp_object val) {
  // Strings and symbols are both accepted, and a string is interned so that later comparisons can
  // use EQ.
  if (STRINGP(val)) val = Fintern(val, Qnil);
  if (!SYMBOLP(val)) return Qerror;
  // Registries are stored in lower case, so "ISO8859-1" and "iso8859-1" end up as the same symbol.
  if (EQ(prop, QCregistry)) val = Fintern(Fdowncase(SYMBOL_NAME(val)), Qnil);
  return val;
}

// Any key other than :weight and :slant is taken as width, so callers must pass one of the three
// style keys.
font_property_index style_prop_of_key(lisp_object prop) {
  return EQ(prop, QCweight) ? FONT_WEIGHT_INDEX : EQ(prop, QCslant) ? FONT_SLANT_INDEX : FONT_WIDTH_INDEX;
}

// Accepts a style name, or an integer that is already packed, and answers the packed form: numeric
// value times 256, plus row times 16, plus name index. With the built-in weights, bold is value
// 200 in row 7 under its first name, so it becomes 200 * 256 + 7 * 16 + 0 = 51312.
lisp_object font_prop_validate_style(lisp_object style, lisp_object val) {
  font_property_index prop = style_prop_of_key(style);
  if (SYMBOLP(val)) {
    // NOERROR is false here, so validating an unknown name fails and does not add it to the table.
    int n = font_style_to_value(prop, val, false);
    return n < 0 ? Qerror : make_fixnum(n);
  }
  if (!FIXNUMP(val)) return Qerror;
  intmax_t n = XFIXNUM(val);
  if (n < 0) return Qerror;
  // An integer has to agree with the table in all three parts. A plain 200 is refused: its bits
  // read as row 12, name 8, and the built-in weight table has only rows 0 to 10.
  lisp_object table = AREF(font_style_table, prop - FONT_WEIGHT_INDEX);
  intmax_t row = (n >> 4) & 0xF;
  if (row >= ASIZE(table)) return Qerror;
  lisp_object elt = AREF(table, row);
  // The name index must fall inside the row, and the row's own number must equal the upper bits.
  // This turns away integers that merely happen to hold a valid row index.
  if ((n & 0xF) + 1 >= ASIZE(elt) || !FIXNUMP(AREF(elt, 0)) || XFIXNUM(AREF(elt, 0)) != (n >> 8)) return Qerror;
  return val;
}

// Integers and floats both pass because the size slot gives them different meanings: an integer
// counts pixels, a float counts points.
lisp_object font_prop_validate_non_neg(lisp_object, lisp_object val) {
  return (FIXNUMP(val) && XFIXNUM(val) >= 0) || (FLOATP(val) && XFLOAT_DATA(val) >= 0) ? val : Qerror;
}

lisp_object font_prop_validate_spacing(lisp_object, lisp_object val) {
  if (NILP(val) || (FIXNUMP(val) && XFIXNUM(val) >= 0 && XFIXNUM(val) <= FONT_SPACING_CHARCELL)) return val;
  // One-letter names follow the XLFD spacing codes, in either case. The answer is the integer
  // constant, so the slot holds a number whichever way the spacing was given.
  if (SYMBOLP(val) && SBYTES(SYMBOL_NAME(val)) == 1) {
    switch (SDATA(SYMBOL_NAME(val))[0]) {
      case 'c': case 'C': return make_fixnum(FONT_SPACING_CHARCELL);
      case 'm': case 'M': return make_fixnum(FONT_SPACING_MONO);
      case 'p': case 'P': return make_fixnum(FONT_SPACING_PROPORTIONAL);
      case 'd': case 'D': return make_fixnum(FONT_SPACING_DUAL);
    }
  }
  return Qerror;
}

// The loop ends at the first non-cons, so the final nil test is what rejects a dotted list. An
// empty list passes.
bool proper_symbol_list_p(lisp_object list) {
  for (; CONSP(list); list = XCDR(list))
    if (!SYMBOLP(XCAR(list))) return false;
  return NILP(list);
}

// (SCRIPT [LANGSYS [GSUB-FEATURES [GPOS-FEATURES]]])
lisp_object font_prop_validate_otf(lisp_object, lisp_object val) {
  // Checks the shape only and answers the list unchanged. Since nil is a symbol and also an empty
  // list, inner parts can be skipped with nil: (latn nil (liga)) is accepted, while a fifth
  // element makes the value invalid.
  if (!CONSP(val) || !SYMBOLP(XCAR(val))) return Qerror;
  lisp_object tail = XCDR(val);
  if (NILP(tail)) return val;
  if (!CONSP(tail) || !SYMBOLP(XCAR(tail))) return Qerror;
  // The two rounds check the GSUB and then the GPOS feature list. The list may stop before either
  // of them.
  for (int i = 0; i < 2; i++) {
    tail = XCDR(tail);
    if (NILP(tail)) return val;
    if (!CONSP(tail) || !proper_symbol_list_p(XCAR(tail))) return Qerror;
  }
  return NILP(XCDR(tail)) ? val : Qerror;
}

// Pairs a property key with its validator. The position in the table matters as much as the key,
// because get_font_prop_index returns it and callers use it directly as a slot number.
struct font_property {
  lisp_object key;
  lisp_object (*validator)(lisp_object prop, lisp_object val);
};

// Rows 0-11 are the slot indices.
constexpr font_property font_property_table[FONT_PROPERTY_COUNT] = {
    {QCtype, font_prop_validate_symbol},     {QCfoundry, font_prop_validate_symbol},
    {QCfamily, font_prop_validate_symbol},   {QCadstyle, font_prop_validate_symbol},
    {QCregistry, font_prop_validate_symbol}, {QCweight, font_prop_validate_style},
    {QCslant, font_prop_validate_style},     {QCwidth, font_prop_validate_style},
    {QCsize, font_prop_validate_non_neg},    {QCdpi, font_prop_validate_non_neg},
    {QCspacing, font_prop_validate_spacing}, {QCavgwidth, font_prop_validate_non_neg},
    {QClang, font_prop_validate_symbol},     {QCscript, font_prop_validate_symbol},
    {QCotf, font_prop_validate_otf},
};

// Specs and entities share the same tag and differ in their number of slots, so NSLOTS must be
// exactly FONT_SPEC_MAX or FONT_ENTITY_MAX for the right kind of font to result.
lisp_object make_font_vector(int nslots) {
  auto *v = reinterpret_cast<lisp_vector *>(allocate_pseudovector(nslots, nslots, nslots, PVEC_FONT));
  for (int i = 0; i < nslots; i++) v->contents[i] = Qnil;
  return make_lisp_ptr(v, Lisp_Vectorlike);
}

// A fresh list of fresh pairs, leaving out :font-entity when SKIP_ENTITY.
lisp_object copy_extra_list(lisp_object extra, bool skip_entity) {
  // Pairs are copied as well as the list cells, because font_put_extra changes both in place.
  // Sharing either would let a change to one font show up in another. The values themselves stay
  // shared.
  lisp_object head = Qnil, last = Qnil;
  for (; CONSP(extra); extra = XCDR(extra)) {
    lisp_object pair = XCAR(extra);
    CHECK_TYPE(CONSP(pair), Qlistp, pair);
    if (skip_entity && EQ(XCAR(pair), QCfont_entity)) continue;
    lisp_object cell = list1(Fcons(XCAR(pair), XCDR(pair)));
    if (NILP(last))
      head = cell;
    else
      XSETCDR(last, cell);
    last = cell;
  }
  return head;
}

// Only ASCII letters are folded; all other bytes, including those of multibyte characters, must
// match exactly.
bool ascii_caseless_equal(const unsigned char *a, const unsigned char *b, ptrdiff_t n) {
  for (ptrdiff_t i = 0; i < n; i++) {
    unsigned char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x += 'a' - 'A';
    if (y >= 'A' && y <= 'Z') y += 'a' - 'A';
    if (x != y) return false;
  }
  return true;
}

bool symbol_names_caseless_equal(lisp_object a, lisp_object b) {
  lisp_object na = SYMBOL_NAME(a), nb = SYMBOL_NAME(b);
  return SBYTES(na) == SBYTES(nb) && ascii_caseless_equal(SDATA(na), SDATA(nb), SBYTES(na));
}

// The tables are vectors that Lisp can reach through font-weight-table and its siblings, so a
// row's shape is checked before its number is read.
lisp_object style_table_row(lisp_object table, intptr_t i) {
  lisp_object elt = AREF(table, i);
  CHECK_VECTOR(elt);
  CHECK_FIXNUM(AREF(elt, 0));
  return elt;
}

// The row and name fields have four bits each. An index of 16 or more would spill into the field
// above it, which is why font_style_to_value stops a table at sixteen rows.
int packed_style(lisp_object row, intptr_t index, int name) {
  return int(XFIXNUM(AREF(row, 0)) << 8) | int(index << 4) | name;
}

// Style value N to the row of a number: exact, or (with NOERROR) the nearer row.
int style_of_number(lisp_object table, intmax_t n, bool noerror) {
  // The scan stops at the first row above N, so it finds the nearest row when rows ascend, as the
  // built-in tables do. Weight 60 lies between 55 and 80; the distances are 5 and 20, so with
  // NOERROR it becomes row 3, semi-light.
  intptr_t len = ASIZE(table);
  intmax_t last_n = -1;
  for (intptr_t i = 0; i < len; i++) {
    lisp_object row = style_table_row(table, i);
    intmax_t value = XFIXNUM(AREF(row, 0));
    if (value == n) return packed_style(row, i, 0);
    if (value > n) {
      if (!noerror) return -1;
      // There is no lower row to compare with, so anything below the first row is taken as that
      // row.
      if (i == 0) return packed_style(row, 0, 0);
      // Ties go to the lower row.
      if (n - last_n <= value - n) return packed_style(AREF(table, i - 1), i - 1, 0);
      return packed_style(row, i, 0);
    }
    last_n = value;
  }
  // N is above the last row. An exact lookup fails; a NOERROR lookup takes the last row, unless
  // the table is empty.
  if (!noerror || len == 0) return -1;
  return packed_style(AREF(table, len - 1), len - 1, 0);
}

// The exact pass over the whole table comes before the folded one, so a name that differs from VAL
// only in case cannot hide an identical symbol in a later row. Column 0 holds the number, hence
// names start at 1 and the stored index is j - 1.
int style_of_symbol(lisp_object table, lisp_object val) {
  intptr_t len = ASIZE(table);
  for (int pass = 0; pass < 2; pass++)  // identical symbols first, then names folded
    for (intptr_t i = 0; i < len; i++) {
      lisp_object row = style_table_row(table, i);
      for (intptr_t j = 1; j < ASIZE(row); j++) {
        lisp_object name = AREF(row, j);
        if (pass == 0 ? EQ(name, val) : (SYMBOLP(name) && symbol_names_caseless_equal(name, val)))
          return packed_style(row, i, int(j - 1));
      }
    }
  return -1;
}

}  // namespace

// ---------------------------------------------------------------------------
// Properties and style values.

int font_saturate_int(double x) {
  // Converting a NaN or an out-of-range double to int is undefined in C++, so these cases are
  // settled before the cast. In range, the fraction is dropped toward zero; callers that want
  // rounding add 0.5 first.
  if (std::isnan(x)) return 0;
  if (x >= double(INT32_MAX)) return INT32_MAX;
  if (x <= double(INT32_MIN)) return INT32_MIN;
  return int(x);
}

// Turns a piece of a font name into a Lisp value: "*" becomes nil, a run of digits becomes an
// integer, and anything else a symbol. With FORCE_SYMBOL, "12" becomes the symbol named 12. Empty
// text becomes the symbol with the empty name, which is not nil, so callers can tell an empty
// field from a wildcard.
lisp_object font_intern_prop(const char *str, ptrdiff_t len, bool force_symbol) {
  if (len == 1 && str[0] == '*') return Qnil;
  if (!force_symbol && len > 0) {
    ptrdiff_t i = 0;
    while (i < len && str[i] >= '0' && str[i] <= '9') i++;
    if (i == len) {
      intmax_t n = 0;
      for (i = 0; i < len; i++) {
        int digit = str[i] - '0';
        // Tested before multiplying, so neither the C integer nor the fixnum range is exceeded. A
        // longer digit string signals overflow-error, which means that parsing a name can exit
        // without returning.
        if (n > (MOST_POSITIVE_FIXNUM - digit) / 10) xsignal1(Qoverflow_error, make_string(str, len));
        n = n * 10 + digit;
      }
      return make_fixnum(n);
    }
  }
  return Fintern(make_string(str, len), Qnil);
}

// Results below FONT_EXTRA_INDEX are real slots. The higher ones, for :lang, :script and :otf,
// have a validator but live in the extras list, and -1 means a key without rules. Callers have to
// tell these three cases apart.
int get_font_prop_index(lisp_object key) {
  for (int i = 0; i < FONT_PROPERTY_COUNT; i++)
    if (EQ(key, font_property_table[i].key)) return i;
  return -1;
}

// Two ways to call it: with PROP nil, IDX picks the validator; with PROP given, IDX is ignored and
// the key is looked up. Nil means unset and is accepted for any property, and a key not in the
// table passes its value through unchecked. A refused value signals an error and does not return.
lisp_object font_prop_validate(int idx, lisp_object prop, lisp_object val) {
  if (NILP(val)) return val;
  if (NILP(prop)) {
    prop = font_property_table[idx].key;
  } else {
    idx = get_font_prop_index(prop);
    if (idx < 0) return val;
  }
  lisp_object validated = font_property_table[idx].validator(prop, val);
  if (EQ(validated, Qerror)) signal_error("invalid font property", Fcons(prop, val));
  return validated;
}

// Maps a number or symbol to its packed style value, or -1. NOERROR does more than silence
// failure: a number snaps to a nearby row, and an unknown symbol is added to the table as a new
// row, so such a lookup can change global state.
int font_style_to_value(font_property_index prop, lisp_object val, bool noerror) {
  lisp_object table = AREF(font_style_table, prop - FONT_WEIGHT_INDEX);
  CHECK_VECTOR(table);
  if (FIXNUMP(val)) return style_of_number(table, XFIXNUM(val), noerror);
  if (!SYMBOLP(val)) return -1;
  int found = style_of_symbol(table, val);
  if (found >= 0 || !noerror) return found;
  intptr_t len = ASIZE(table);
  if (len >= style_table_max_rows) {
    // A seventeenth row would not fit the four-bit index: the name is taken
    // as the table's first row of value 100, unrecorded.
    for (intptr_t i = 0; i < len; i++) {
      lisp_object row = style_table_row(table, i);
      if (XFIXNUM(AREF(row, 0)) == 100) return packed_style(row, i, 0);
    }
    return -1;
  }
  // Vectors cannot grow, so a longer copy takes the table's place. Appending keeps the existing
  // row indices valid in fonts already built. With the eleven built-in weights, the first unknown
  // name gets value 100 in row 11, packed as 100 * 256 + 11 * 16 = 25776.
  lisp_object grown = make_vector(len + 1, Qnil);
  for (intptr_t i = 0; i < len; i++) ASET(grown, i, AREF(table, i));
  lisp_object row = make_vector(2, make_fixnum(100));
  ASET(row, 1, val);
  ASET(grown, len, row);
  ASET(font_style_table, prop - FONT_WEIGHT_INDEX, grown);
  return packed_style(row, len, 0);
}

// Goes back from the packed number to a name. The name index preserves the spelling that was
// given: demibold packs to name index 2 and reads back as demibold, while FOR_FACE gives the row's
// first name, semi-bold. An index outside the table or the row gives nil.
lisp_object font_style_symbolic(lisp_object font, font_property_index prop, bool for_face) {
  lisp_object val = AREF(font, prop);
  if (NILP(val)) return Qnil;
  lisp_object table = AREF(font_style_table, prop - FONT_WEIGHT_INDEX);
  CHECK_VECTOR(table);
  intmax_t n = XFIXNUM(val);
  intptr_t i = (n >> 4) & 0xF;
  if (i >= ASIZE(table)) return Qnil;
  lisp_object row = AREF(table, i);
  CHECK_VECTOR(row);
  intptr_t j = for_face ? 1 : (n & 0xF) + 1;
  if (j >= ASIZE(row)) return Qnil;
  lisp_object name = AREF(row, j);
  CHECK_SYMBOL(name);
  return name;
}

// Sets one extra property, changing FONT's list in place. Qunbound as the value removes the
// property. New keys go before the first key that sorts after them, so a sorted list stays sorted.
lisp_object font_put_extra(lisp_object font, lisp_object prop, lisp_object val) {
  lisp_object extra = AREF(font, FONT_EXTRA_INDEX);
  lisp_object slot = Fassq(prop, extra);
  if (CONSP(slot)) {
    XSETCDR(slot, val);
    if (EQ(val, Qunbound)) ASET(font, FONT_EXTRA_INDEX, Fdelq(slot, extra));
    return val;
  }
  if (EQ(val, Qunbound)) return val;
  lisp_object prev = Qnil;
  for (lisp_object tail = extra; CONSP(tail); prev = tail, tail = XCDR(tail))
    if (!NILP(Fstring_lessp(prop, XCAR(XCAR(tail))))) break;
  lisp_object pair = Fcons(Fcons(prop, val), Qnil);
  // With no smaller key in front, the new cell becomes the head, so the slot itself has to be
  // updated; otherwise splicing after PREV is enough.
  if (NILP(prev)) {
    XSETCDR(pair, extra);
    ASET(font, FONT_EXTRA_INDEX, pair);
  } else {
    XSETCDR(pair, XCDR(prev));
    XSETCDR(prev, pair);
  }
  return val;
}

lisp_object build_style_table(const table_entry *entry, int nelement) {
  lisp_object table = make_vector(nelement, Qnil);
  for (int i = 0; i < nelement; i++) {
    int j = 0;
    while (entry[i].names[j]) j++;
    // Column 0 holds the number and the names follow. The fill value of make_vector puts the
    // number there, and the loop below overwrites the other columns.
    lisp_object row = make_vector(j + 1, make_fixnum(entry[i].numeric));
    for (int k = 0; k < j; k++) ASET(row, k + 1, intern(entry[i].names[k]));
    ASET(table, i, row);
  }
  return table;
}

int font_pixel_size(frame *f, lisp_object spec) {
  lisp_object size = AREF(spec, FONT_SIZE_INDEX);
  if (FIXNUMP(size)) return font_saturate_int(double(XFIXNUM(size)));
  if (NILP(size)) return 0;
  // On a frame that is not a window, a point size has no pixels to convert to, so it counts as 1.
  if (!FRAME_WINDOW_P(f)) return 1;
  if (!FLOATP(size)) return 0;
  lisp_object dpi = AREF(spec, FONT_DPI_INDEX);
  // A dpi of 0 says nothing: the frame's resolution stands in.
  double resolution = FIXNUMP(dpi) && XFIXNUM(dpi) > 0 ? double(XFIXNUM(dpi)) : std::trunc(FRAME_RES_Y(f));
  return font_saturate_int(XFLOAT_DATA(size) * resolution / 72.27 + 0.5);
}

// ---------------------------------------------------------------------------
// Building, copying, merging.

lisp_object font_make_spec() { return make_font_vector(FONT_SPEC_MAX); }

lisp_object font_make_entity() { return make_font_vector(FONT_ENTITY_MAX); }

// An object is a font struct and a Lisp vector in one block: the leading slots are its Lisp
// properties and C data follows. SIZE counts eight-byte words after the header and is raised when
// it would not hold the struct; a larger request is kept.
lisp_object font_make_object(int size, lisp_object entity, int pixelsize) {
  constexpr int native_words = int((sizeof(font) - sizeof(vectorlike_header) + 7) / 8);
  if (size < native_words) size = native_words;
  auto *f = reinterpret_cast<font *>(allocate_pseudovector(size, FONT_OBJECT_MAX, size, PVEC_FONT));
  // The slots need valid Lisp values before the block is used as a vector, and they stay nil when
  // ENTITY is not a font.
  for (lisp_object &p : f->props) p = Qnil;
  f->driver = nullptr;
  lisp_object obj = make_lisp_ptr(f, Lisp_Vectorlike);
  if (FONTP(entity)) {
    // Starts at 1 because slot 0 is the type, which font_build_object fills in afterwards. The
    // extras are copied, not shared, so later changes to the object leave the entity alone.
    for (int i = 1; i < FONT_EXTRA_INDEX; i++) ASET(obj, i, AREF(entity, i));
    ASET(obj, FONT_EXTRA_INDEX, copy_extra_list(AREF(entity, FONT_EXTRA_INDEX), false));
  }
  // Comes after the copying loop, so the opened pixel size replaces the entity's own size, which
  // may be 0 or in points.
  ASET(obj, FONT_SIZE_INDEX, make_fixnum(pixelsize));
  return obj;
}

// The result is a spec whatever kind of font was given. Its type slot stays nil and :font-entity
// is left out of its extras, so the copy is not tied to the font it came from.
lisp_object copy_font_spec(lisp_object font) {
  CHECK_FONT(font);
  lisp_object spec = font_make_spec();
  for (int i = 1; i < FONT_EXTRA_INDEX; i++) ASET(spec, i, AREF(font, i));
  ASET(spec, FONT_EXTRA_INDEX, copy_extra_list(AREF(font, FONT_EXTRA_INDEX), true));
  return spec;
}

// Returns a new spec and changes neither argument. The ordinary slots come from FROM, including
// its nil ones, so TO contributes only extras, and those only for keys that FROM does not set.
lisp_object merge_font_spec(lisp_object from, lisp_object to) {
  CHECK_FONT(from);
  CHECK_FONT(to);
  lisp_object spec = copy_font_spec(to);
  for (int i = 0; i < FONT_EXTRA_INDEX; i++) ASET(spec, i, AREF(from, i));
  for (lisp_object tail = AREF(from, FONT_EXTRA_INDEX); CONSP(tail); tail = XCDR(tail)) {
    lisp_object pair = XCAR(tail);
    CHECK_TYPE(CONSP(pair), Qlistp, pair);
    if (EQ(XCAR(pair), QCfont_entity)) continue;
    // The pair found belongs to the fresh copy made by copy_font_spec, so overwriting its value
    // does not reach TO.
    lisp_object slot = Fassq(XCAR(pair), AREF(spec, FONT_EXTRA_INDEX));
    if (CONSP(slot))
      XSETCDR(slot, XCDR(pair));
    else
      ASET(spec, FONT_EXTRA_INDEX, Fcons(Fcons(XCAR(pair), XCDR(pair)), AREF(spec, FONT_EXTRA_INDEX)));
  }
  return spec;
}

// Clears PROP in the font of a face's attribute vector, together with the slots that depend on it.
// The font there may be shared, so it is not written to: a copy is changed and then stored in
// ATTRS.
void font_clear_prop(lisp_object *attrs, font_property_index prop) {
  lisp_object font = attrs[face_font_attribute];
  if (!FONTP(font)) return;
  // A recorded :name would still describe the property being cleared, so the copy gives it up.
  if (!NILP(Fassq(QCname, AREF(font, FONT_EXTRA_INDEX)))) {
    font = copy_font_spec(font);
    font_put_extra(font, QCname, Qunbound);
  }
  // Clearing a slot that is already nil changes nothing, except for these four, whose clearing
  // also resets other slots.
  if (NILP(AREF(font, prop)) && prop != FONT_FOUNDRY_INDEX && prop != FONT_FAMILY_INDEX &&
      prop != FONT_WIDTH_INDEX && prop != FONT_SIZE_INDEX)
    return;
  // Skipped when the name was removed above, since FONT is then already a private copy.
  if (EQ(font, attrs[face_font_attribute])) font = copy_font_spec(font);
  ASET(font, prop, Qnil);
  auto clear = [font](std::initializer_list<font_property_index> slots) {
    for (font_property_index i : slots) ASET(font, i, Qnil);
  };
  // The resets cascade. A new family invalidates foundry and width and, through the next test,
  // everything the foundry determines: adstyle, registry, size, dpi, spacing and average width.
  // Weight and slant survive, so a bold face stays bold when its family changes.
  if (prop == FONT_FAMILY_INDEX) clear({FONT_FOUNDRY_INDEX, FONT_WIDTH_INDEX});
  if (prop == FONT_FAMILY_INDEX || prop == FONT_FOUNDRY_INDEX)
    clear({FONT_ADSTYLE_INDEX, FONT_REGISTRY_INDEX, FONT_SIZE_INDEX, FONT_DPI_INDEX, FONT_SPACING_INDEX,
           FONT_AVGWIDTH_INDEX});
  else if (prop == FONT_SIZE_INDEX)
    clear({FONT_DPI_INDEX, FONT_SPACING_INDEX, FONT_AVGWIDTH_INDEX});
  else if (prop == FONT_WIDTH_INDEX)
    clear({FONT_AVGWIDTH_INDEX});
  attrs[face_font_attribute] = font;
}

// ---------------------------------------------------------------------------
// XLFD names.

namespace {

constexpr int XLFD_FIELDS = 14;
// The fields in name order. Weight, slant and width are consecutive and in the same order as the
// font slots, and both parsers step through the two numberings in parallel on that basis.
enum xlfd_field {
  XLFD_FOUNDRY,
  XLFD_FAMILY,
  XLFD_WEIGHT,
  XLFD_SLANT,
  XLFD_SWIDTH,
  XLFD_ADSTYLE,
  XLFD_PIXEL,
  XLFD_POINT,
  XLFD_RESX,
  XLFD_RESY,
  XLFD_SPACING,
  XLFD_AVGWIDTH,
  XLFD_REGISTRY,
  XLFD_ENCODING
};

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// A decimal number (digits, one optional point) at P of at most LEN bytes;
// sets *USED to the bytes read (0: none).
double read_decimal(const char *p, ptrdiff_t len, ptrdiff_t *used) {
  double v = 0, scale = 0;
  ptrdiff_t i = 0;
  bool any = false;
  for (; i < len; i++) {
    if (is_digit(p[i])) {
      any = true;
      if (scale > 0) {
        v += (p[i] - '0') / scale;
        scale *= 10;
      } else {
        v = v * 10 + (p[i] - '0');
      }
    } else if (p[i] == '.' && scale == 0) {
      scale = 10;
    } else {
      break;
    }
  }
  *used = any ? i : 0;
  return v;
}

// Where each field starts; the field count.  START[count] is the end of the name.
int xlfd_split(const char *name, ptrdiff_t len, int segments, ptrdiff_t start[XLFD_FIELDS + 1]) {
  int i = 0;
  ptrdiff_t p = 0;
  // A name may start with "*" without a dash before it, as in "*-bold-*"; that star is the first
  // field. For other names, text before the first dash belongs to no field.
  if (name[0] == '*' && (len == 1 || name[1] == '-')) {
    start[i++] = 0;
    p = 1;
  }
  // Splitting stops once fourteen fields have begun, so any further dashes stay inside the last
  // one.
  for (; p < len && i < XLFD_FIELDS; p++) {
    if (name[p] != '-') continue;
    // Applies only when the caller passes the real dash count. With 15 dashes, the dash after the
    // first part of the family is skipped once, so "-misc-foo-bar-medium-..." gets the family
    // "foo-bar" and the weight "medium".
    if (segments > XLFD_FIELDS && i == XLFD_WEIGHT) {
      segments--;  // a surplus dash stays in the family
      continue;
    }
    start[i++] = p + 1;
  }
  start[i] = len + 1;  // as if a dash followed the last field
  return i;
}

// The field texts of the name, as (pointer, length).
struct xlfd_fields {
  const char *text[XLFD_FIELDS];
  ptrdiff_t len[XLFD_FIELDS];
  int count;
};

bool field_is(const xlfd_fields &f, int i, const char *s) {
  ptrdiff_t n = ptrdiff_t(std::strlen(s));
  return f.len[i] == n && std::memcmp(f.text[i], s, size_t(n)) == 0;
}

lisp_object field_prop(const xlfd_fields &f, int i, bool force_symbol) {
  return font_intern_prop(f.text[i], f.len[i], force_symbol);
}

int parse_matrix_field(const xlfd_fields &f, int i) { return parse_matrix(f.text[i], f.len[i]); }

// Reads a name with all fourteen fields. Values collect in PROP and are written to FONT only at
// the end, so a failed parse leaves FONT as it was. SET marks the slots the name decides; the
// others keep what FONT had, such as its weight when that field is "*".
int parse_full_xlfd(const xlfd_fields &f, const char *name, ptrdiff_t len, lisp_object font) {
  lisp_object prop[FONT_EXTRA_INDEX];
  for (lisp_object &p : prop) p = Qnil;
  bool set[FONT_EXTRA_INDEX] = {};
  prop[FONT_FOUNDRY_INDEX] = field_prop(f, XLFD_FOUNDRY, true);
  prop[FONT_FAMILY_INDEX] = field_prop(f, XLFD_FAMILY, true);
  set[FONT_FOUNDRY_INDEX] = set[FONT_FAMILY_INDEX] = set[FONT_ADSTYLE_INDEX] = set[FONT_REGISTRY_INDEX] = true;
  set[FONT_DPI_INDEX] = set[FONT_AVGWIDTH_INDEX] = true;
  for (int i = XLFD_WEIGHT, j = FONT_WEIGHT_INDEX; i <= XLFD_SWIDTH; i++, j++) {
    // An empty style field, as installed fonts have, says no more than "*".
    if (field_is(f, i, "*") || f.len[i] == 0) continue;
    // With NOERROR false, an unknown style word fails the parse. For a name with surplus dashes
    // this is useful: a piece of the family read as the weight is rejected, and font_parse_xlfd
    // then tries again with the dash count.
    int n = font_style_to_value(font_property_index(j), field_prop(f, i, true), false);
    if (n < 0) return -1;
    prop[j] = make_fixnum(n);
    set[j] = true;
  }
  prop[FONT_ADSTYLE_INDEX] = field_prop(f, XLFD_ADSTYLE, true);
  const char *reg = f.text[XLFD_REGISTRY];
  // The registry slot holds the last two fields together, dash included, as in "iso8859-1", so the
  // text runs from the registry field to the end of the name. "*-*" leaves it nil.
  ptrdiff_t reglen = name + len - reg;
  if (!(reglen == 3 && std::memcmp(reg, "*-*", 3) == 0)) prop[FONT_REGISTRY_INDEX] = font_intern_prop(reg, reglen, true);

  set[FONT_SIZE_INDEX] = true;
  // Size sources are tried in order: a matrix in the pixel field, a plain pixel number, then the
  // point field. Pixels are stored as an integer and points as a float, and that type is how the
  // rest of the code tells the two apart.
  int pixels = f.text[XLFD_PIXEL][0] == '[' && f.len[XLFD_PIXEL] > 0 ? parse_matrix_field(f, XLFD_PIXEL) : -1;
  lisp_object val;
  if (pixels >= 0) {
    prop[FONT_SIZE_INDEX] = make_fixnum(pixels);
  } else if (FIXNUMP(val = field_prop(f, XLFD_PIXEL, false))) {
    prop[FONT_SIZE_INDEX] = val;
  } else if (FONT_ENTITY_P(font)) {
    return -1;
  } else {
    double points = -1;
    if (f.len[XLFD_POINT] > 0 && f.text[XLFD_POINT][0] == '[') {
      points = parse_matrix_field(f, XLFD_POINT);
    } else if (f.len[XLFD_POINT] > 0 && is_digit(f.text[XLFD_POINT][0])) {
      ptrdiff_t used;
      // The point field counts tenths of a point, so "120" gives 12.0.
      points = read_decimal(f.text[XLFD_POINT], f.len[XLFD_POINT], &used) / 10;
    }
    if (points >= 0)
      prop[FONT_SIZE_INDEX] = make_float(points);
    else
      set[FONT_SIZE_INDEX] = false;
  }

  val = field_prop(f, XLFD_RESY, false);
  // "*" gives nil and is allowed. Any other text, the empty field included, yields a symbol and
  // fails the parse.
  if (!NILP(val) && !FIXNUMP(val)) return -1;
  prop[FONT_DPI_INDEX] = val;
  if (!field_is(f, XLFD_SPACING, "*")) {
    val = font_prop_validate_spacing(QCspacing, field_prop(f, XLFD_SPACING, false));
    if (!FIXNUMP(val)) return -1;
    prop[FONT_SPACING_INDEX] = val;
    set[FONT_SPACING_INDEX] = true;
  }
  const char *avg = f.text[XLFD_AVGWIDTH];
  ptrdiff_t avglen = f.len[XLFD_AVGWIDTH];
  // In an XLFD "~" is the minus sign. It is skipped, so "~60" is stored as 60.
  if (avglen > 0 && avg[0] == '~') avg++, avglen--;
  val = font_intern_prop(avg, avglen, false);
  if (!NILP(val) && !FIXNUMP(val)) return -1;
  prop[FONT_AVGWIDTH_INDEX] = val;

  for (int i = 1; i < FONT_EXTRA_INDEX; i++)
    if (set[i]) ASET(font, i, prop[i]);
  return 0;
}

// The position mask of a given value field I of N in the limits [FROM, TO].
unsigned value_mask(lisp_object val, int i, int n, int from, int to) {
  auto bits = [](std::initializer_list<int> positions) {
    unsigned m = 0;
    for (int p : positions) m |= 1u << p;
    return m;
  };
  if (FIXNUMP(val)) {
    intmax_t numeric = XFIXNUM(val);
    if (i + 1 == n) return bits({XLFD_ENCODING});
    // Without the field names, the size of a number is the clue: up to 48 reads as a pixel size,
    // more as points, resolution or average width. Zero fits all of these numeric fields.
    if (numeric == 0) return bits({XLFD_PIXEL, XLFD_POINT, XLFD_RESX, XLFD_RESY, XLFD_AVGWIDTH});
    if (numeric <= 48) return bits({XLFD_PIXEL});
    return bits({XLFD_POINT, XLFD_RESX, XLFD_RESY, XLFD_AVGWIDTH});
  }
  lisp_object name = SYMBOL_NAME(val);
  if (SBYTES(name) == 0) return bits({XLFD_FOUNDRY, XLFD_ADSTYLE});
  if (i == 0) return bits({XLFD_FOUNDRY});
  if (i + 1 == n)
    return SDATA(name)[SBYTES(name) - 1] == '*' ? bits({XLFD_REGISTRY, XLFD_ENCODING}) : bits({XLFD_ENCODING});
  auto within = [from, to](int p) { return from <= p && p <= to; };
  // The order decides ambiguous words: "medium" and "normal" are in both the weight and the width
  // table and become weights while that position is open. NOERROR is false so that this test does
  // not add names to the tables.
  if (within(XLFD_WEIGHT) && font_style_to_value(FONT_WEIGHT_INDEX, val, false) >= 0) return bits({XLFD_WEIGHT});
  if (within(XLFD_SLANT) && font_style_to_value(FONT_SLANT_INDEX, val, false) >= 0) return bits({XLFD_SLANT});
  if (within(XLFD_SWIDTH) && font_style_to_value(FONT_WIDTH_INDEX, val, false) >= 0) return bits({XLFD_SWIDTH});
  if (SBYTES(name) == 1 && std::strchr("cmpd", SDATA(name)[0])) return bits({XLFD_SPACING});
  return bits({XLFD_FOUNDRY, XLFD_FAMILY, XLFD_ADSTYLE, XLFD_REGISTRY});
}

// Both bit searches run off the end when nothing is found, giving 14 or -1. An empty mask
// therefore shows up as from > to, which is the failure test in resolve_positions.
int next_bit(unsigned mask, int from) {
  while (from < XLFD_FIELDS && !(mask & (1u << from))) from++;
  return from;
}

int previous_bit(unsigned mask, int to) {
  while (to >= 0 && !(mask & (1u << to))) to--;
  return to;
}

// Places the N given FIELD values (nil for "*" when WILD) on the 14
// positions of an XLFD; 0, or -1 when no placement exists.
int resolve_positions(const lisp_object *field, const bool *wild, int n, lisp_object out[XLFD_FIELDS]) {
  struct range {
    int from, to;
    unsigned mask;
  } r[XLFD_FIELDS];
  int range_from = 0, range_to = XLFD_FIELDS - n;
  unsigned range_mask = (1u << (range_to + 1)) - 1;
  for (int i = 0; i < n; i++, range_from++, range_to++, range_mask <<= 1) {
    if (wild[i]) {
      r[i] = {range_from, range_to, range_mask};
      continue;
    }
    unsigned mask = value_mask(field[i], i, n, range_from, range_to) & range_mask;
    int from = next_bit(mask, range_from), to = previous_bit(mask, range_to);
    if (from > to) return -1;
    r[i] = {from, to, mask};
    // A field that turned out narrower than its range limits its neighbours as well. Later fields
    // start after it, and the loop walks back to shrink earlier ones, lowering the bounds by one
    // for each field passed.
    if (from > range_from || to < range_to) {
      range_from = from;
      // The fields before this one must end before it.
      int lb = from - 1, ub = to - 1;
      for (int j = i - 1; j >= 0; j--, lb--, ub--) {
        if (!wild[j] && r[j].from < lb) {
          r[j].mask &= ~((1u << lb) - 1);
          r[j].from = next_bit(r[j].mask, lb);
        } else {
          lb = r[j].from;
        }
        if (r[j].to > ub) {
          r[j].mask &= (1u << (ub + 1)) - 1;
          r[j].to = previous_bit(r[j].mask, ub);
        } else {
          ub = r[j].to;
        }
        // An earlier field has no position left, so the combination cannot be placed.
        if (r[j].from > r[j].to) return -1;
      }
    }
  }
  for (int p = 0; p < XLFD_FIELDS; p++) out[p] = Qnil;
  int cursor = 0;
  for (int i = 0; i < n; i++) {
    // The cursor may jump ahead only when the previous field was "*", which then stands for
    // several positions. Two given fields side by side must land on adjacent positions.
    if (cursor < r[i].from) {
      if (i == 0 || !wild[i - 1]) return -1;  // only a wildcard absorbs positions
      cursor = r[i].from;
    }
    if (cursor > r[i].to) return -1;
    out[cursor++] = wild[i] ? Qnil : field[i];
  }
  if (!wild[n - 1] && cursor < XLFD_REGISTRY) return -1;
  // An encoding such as the "1" of iso8859-1 was read as an integer, but registry_of_parts needs a
  // symbol there to take its name.
  if (FIXNUMP(out[XLFD_ENCODING])) out[XLFD_ENCODING] = Fintern(Fnumber_to_string(out[XLFD_ENCODING]), Qnil);
  return 0;
}

// Joins the last two fields into one registry symbol. When only one is known, the other becomes
// "*": registry iso8859 without an encoding gives "iso8859-*".
lisp_object registry_of_parts(lisp_object r, lisp_object e) {
  if (NILP(r) && NILP(e)) return Qnil;
  lisp_object rs = NILP(r) ? build_string("*") : SYMBOLP(r) ? SYMBOL_NAME(r) : Fnumber_to_string(r);
  lisp_object es = NILP(e) ? build_string("*") : SYMBOL_NAME(e);
  return Fintern(concat3(rs, build_string("-"), es), Qnil);
}

// Reads a name with fewer than fourteen fields, which makes sense only if a "*" stands for the
// missing ones. Unlike the full parser it writes all slots from foundry to average width, so those
// the name does not mention become nil. An entity needs a full name and is refused.
int parse_partial_xlfd(const xlfd_fields &f, lisp_object font) {
  if (FONT_ENTITY_P(font)) return -1;
  lisp_object field[XLFD_FIELDS];
  bool wild[XLFD_FIELDS] = {};
  bool any_wild = false;
  for (int i = 0; i < f.count; i++) {
    if (f.len[i] > 0 && f.text[i][0] == '*') {
      // A field that starts with "*" has to be just "*"; something like "*foo" fails the parse.
      if (f.len[i] != 1) return -1;
      wild[i] = any_wild = true;
      field[i] = Qnil;
    } else {
      field[i] = field_prop(f, i, false);
    }
  }
  if (!any_wild) return -1;
  lisp_object pos[XLFD_FIELDS];
  if (resolve_positions(field, wild, f.count, pos) < 0) return -1;

  lisp_object prop[FONT_EXTRA_INDEX];
  for (lisp_object &p : prop) p = Qnil;
  prop[FONT_FOUNDRY_INDEX] = pos[XLFD_FOUNDRY];
  prop[FONT_FAMILY_INDEX] = pos[XLFD_FAMILY];
  prop[FONT_ADSTYLE_INDEX] = pos[XLFD_ADSTYLE];
  for (int i = XLFD_WEIGHT, j = FONT_WEIGHT_INDEX; i <= XLFD_SWIDTH; i++, j++) {
    if (NILP(pos[i])) continue;
    // NOERROR is true here, so an unlisted style word is added to the table and does not fail the
    // parse.
    int n = font_style_to_value(font_property_index(j), pos[i], true);
    if (n >= 0) prop[j] = make_fixnum(n);
  }
  prop[FONT_REGISTRY_INDEX] = registry_of_parts(pos[XLFD_REGISTRY], pos[XLFD_ENCODING]);
  if (FIXNUMP(pos[XLFD_PIXEL]))
    prop[FONT_SIZE_INDEX] = pos[XLFD_PIXEL];
  else if (FIXNUMP(pos[XLFD_POINT]))
    prop[FONT_SIZE_INDEX] = make_float(double(XFIXNUM(pos[XLFD_POINT])) / 10);
  if (FIXNUMP(pos[XLFD_RESX])) prop[FONT_DPI_INDEX] = pos[XLFD_RESY];
  if (!NILP(pos[XLFD_SPACING])) {
    lisp_object val = font_prop_validate_spacing(QCspacing, pos[XLFD_SPACING]);
    if (!FIXNUMP(val)) return -1;
    prop[FONT_SPACING_INDEX] = val;
  }
  if (FIXNUMP(pos[XLFD_AVGWIDTH])) prop[FONT_AVGWIDTH_INDEX] = pos[XLFD_AVGWIDTH];
  for (int i = 1; i < FONT_EXTRA_INDEX; i++) ASET(font, i, prop[i]);
  return 0;
}

}  // namespace

// Reads a size matrix such as "[12 0 0 12]", with "~" as the minus sign, and returns its fourth
// number without the fraction. Fewer than four numbers give -1. The callers take any negative
// result as no size.
int parse_matrix(const char *p, ptrdiff_t len) {
  double matrix[4];
  ptrdiff_t i = 1;  // past the '['
  int n = 0;
  // The loop stops at the fourth number, so what follows it, the closing bracket included, is not
  // examined.
  while (n < 4 && i < len && p[i] != ']') {
    while (i < len && p[i] == ' ') i++;
    bool negative = i < len && p[i] == '~';
    if (negative) i++;
    ptrdiff_t used;
    double v = read_decimal(p + i, len - i, &used);
    if (used == 0) return -1;
    i += used;
    matrix[n++] = negative ? -v : v;
  }
  return n == 4 ? font_saturate_int(std::trunc(matrix[3])) : -1;
}

int font_parse_xlfd_1(const char *name, ptrdiff_t len, lisp_object font, int segments) {
  if (len <= 0) return -1;
  ptrdiff_t start[XLFD_FIELDS + 1];
  xlfd_fields f;
  f.count = xlfd_split(name, len, segments, start);
  if (f.count == 0) return -1;
  for (int i = 0; i < f.count; i++) {
    f.text[i] = name + start[i];
    // The next start is one past a dash, so the dash is taken off again. In "-a-b" the starts are
    // 1 and 3 and the end mark is 5, which gives both fields the length 1.
    f.len[i] = start[i + 1] - 1 - start[i];
  }
  return f.count == XLFD_FIELDS ? parse_full_xlfd(f, name, len, font) : parse_partial_xlfd(f, font);
}

// The first attempt gives surplus dashes to the last field. Only if that fails and there are more
// than 14 dashes does a second attempt give them to the family, so a name that parses the first
// way keeps that reading.
int font_parse_xlfd(const char *name, ptrdiff_t len, lisp_object font) {
  if (font_parse_xlfd_1(name, len, font, -1) == 0) return 0;
  int dashes = 0;
  for (ptrdiff_t i = 0; i < len; i++) dashes += name[i] == '-';
  return dashes > XLFD_FIELDS ? font_parse_xlfd_1(name, len, font, dashes) : -1;
}

// ---------------------------------------------------------------------------
// Producing names.  Each writer runs over a sink that stores what fits and
// counts everything, so one pass sizes a name and the next writes it.

namespace {

struct name_sink {
  char *buf;       // null: only count
  ptrdiff_t size;  // bytes available, the terminator included
  ptrdiff_t len;
};

void put(name_sink *s, const char *text, ptrdiff_t n) {
  // A piece is stored whole or not at all, and the strict comparison keeps one byte for the
  // terminator. LEN grows either way, so a final LEN of at least SIZE tells the caller that the
  // text did not fit.
  if (s->buf && s->len + n < s->size) std::memcpy(s->buf + s->len, text, size_t(n));
  s->len += n;
}

void put_str(name_sink *s, const char *text) { put(s, text, ptrdiff_t(std::strlen(text))); }

void put_name(name_sink *s, lisp_object sym) { put(s, SSDATA(SYMBOL_NAME(sym)), SBYTES(SYMBOL_NAME(sym))); }

// Both numbers are passed even when FORMAT uses only one, since printf ignores extra arguments.
// The intmax_t parameters convert ints at the call, so "%jd" gets the type it expects.
void put_format(name_sink *s, const char *format, intmax_t a, intmax_t b) {
  char tmp[64];
  int n = std::snprintf(tmp, sizeof tmp, format, a, b);
  put(s, tmp, n);
}

// A style name without the characters an XLFD field cannot hold.
void put_stripped(name_sink *s, lisp_object sym) {
  lisp_object name = SYMBOL_NAME(sym);
  for (ptrdiff_t i = 0; i < SBYTES(name); i++) {
    char c = SSDATA(name)[i];
    // A dash would start a new field. "ultra-light" is written as "ultralight", which the weight
    // table lists too, so reading the name back finds the same row.
    if (c != '-' && c != '?' && c != ',' && c != '"') put(s, &c, 1);
  }
}

// What an XLFD of FONT is made of, gathered before any writing (the lookups may signal).
struct xlfd_parts {
  lisp_object style[3];
  lisp_object size_text;  // a bignum size's digits, or nil
};

xlfd_parts gather_xlfd_parts(lisp_object font) {
  xlfd_parts parts;
  for (int i = 0; i < 3; i++) parts.style[i] = font_style_symbolic(font, font_property_index(FONT_WEIGHT_INDEX + i), false);
  lisp_object size = AREF(font, FONT_SIZE_INDEX);
  parts.size_text = BIGNUMP(size) && !NILP(Fnatnump(size)) ? Fnumber_to_string(size) : Qnil;
  return parts;
}

// Writes the fourteen fields in order, with "*" for what is unset. It only reads FONT and PARTS,
// so counting and writing with the same arguments give the same length; the two-pass callers
// depend on that.
void write_xlfd(lisp_object font, const xlfd_parts &parts, int pixel_size, name_sink *s) {
  auto sym_or_star = [s](lisp_object v) {
    put_str(s, "-");
    if (SYMBOLP(v) && !NILP(v))
      put_name(s, v);
    else
      put_str(s, "*");
  };
  sym_or_star(AREF(font, FONT_FOUNDRY_INDEX));
  sym_or_star(AREF(font, FONT_FAMILY_INDEX));
  for (lisp_object style : parts.style) {
    put_str(s, "-");
    if (NILP(style))
      put_str(s, "*");
    else
      put_stripped(s, style);
  }
  sym_or_star(AREF(font, FONT_ADSTYLE_INDEX));

  lisp_object size = AREF(font, FONT_SIZE_INDEX);
  put_str(s, "-");
  // The font's own positive pixel size comes first, then PIXEL_SIZE, then a float as tenths of a
  // point, so 12.0 without any pixel size is written "*-120". A size of 0 falls through to
  // PIXEL_SIZE.
  if (FIXNUMP(size) && XFIXNUM(size) > 0) {
    put_format(s, "%jd-*", XFIXNUM(size), 0);
  } else if (!NILP(parts.size_text)) {
    put(s, SSDATA(parts.size_text), SBYTES(parts.size_text));
    put_str(s, "-*");
  } else if (pixel_size > 0) {
    put_format(s, "%jd-*", pixel_size, 0);
  } else if (FLOATP(size)) {
    // A finite double can have over 300 digits before the point, more than the small buffer of
    // put_format holds.
    char tmp[400];
    int n = std::snprintf(tmp, sizeof tmp, "*-%.0f", XFLOAT_DATA(size) * 10);
    put(s, tmp, n);
  } else {
    put_str(s, "*-*");
  }
  lisp_object dpi = AREF(font, FONT_DPI_INDEX);
  put_str(s, "-");
  if (FIXNUMP(dpi))
    put_format(s, "%jd-%jd", XFIXNUM(dpi), XFIXNUM(dpi));
  else
    put_str(s, "*-*");
  lisp_object spacing = AREF(font, FONT_SPACING_INDEX);
  put_str(s, "-");
  if (FIXNUMP(spacing)) {
    intmax_t v = XFIXNUM(spacing);
    // Ranges are compared, not exact values, so a spacing between two named constants is written
    // with the letter of the next higher one.
    put_str(s, v <= FONT_SPACING_PROPORTIONAL ? "p" : v <= FONT_SPACING_DUAL ? "d" : v <= FONT_SPACING_MONO ? "m" : "c");
  } else {
    put_str(s, "*");
  }
  lisp_object avgwidth = AREF(font, FONT_AVGWIDTH_INDEX);
  put_str(s, "-");
  if (FIXNUMP(avgwidth))
    put_format(s, "%jd", XFIXNUM(avgwidth), 0);
  else
    put_str(s, "*");
  lisp_object registry = AREF(font, FONT_REGISTRY_INDEX);
  put_str(s, "-");
  if (!SYMBOLP(registry) || NILP(registry)) {
    put_str(s, "*-*");
  } else {
    lisp_object name = SYMBOL_NAME(registry);
    put_name(s, registry);
    // A registry without a dash fills only one field, so the encoding is added to keep the count
    // at fourteen: "iso8859" becomes "iso8859*-*", and "iso8859*" becomes the same.
    if (!std::memchr(SDATA(name), '-', size_t(SBYTES(name))))
      put_str(s, SBYTES(name) > 0 && SDATA(name)[SBYTES(name) - 1] == '*' ? "-*" : "*-*");
  }
}

}  // namespace

// Writes into a buffer of NBYTES and returns the length without the terminator, or -1 when the
// name does not fit. After -1 the buffer may hold part of the name without a terminator, so it
// must not be read.
int font_unparse_xlfd(lisp_object font, int pixel_size, char *name, int nbytes) {
  xlfd_parts parts = gather_xlfd_parts(font);
  lisp_object registry = AREF(font, FONT_REGISTRY_INDEX);
  if (SYMBOLP(registry) && !NILP(registry)) {
    lisp_object reg = SYMBOL_NAME(registry);
    if (!std::memchr(SDATA(reg), '-', size_t(SBYTES(reg))) && nbytes <= SBYTES(reg) + 4) return -1;
  }
  for (lisp_object style : parts.style)
    if (!NILP(style) && nbytes <= SBYTES(SYMBOL_NAME(style)) + 1) return -1;
  name_sink s = {name, nbytes, 0};
  write_xlfd(font, parts, pixel_size, &s);
  if (s.len >= nbytes) return -1;
  name[s.len] = '\0';
  return int(s.len);
}

namespace {

// The length of FONT's XLFD, of any length.
ptrdiff_t xlfd_length(lisp_object font, const xlfd_parts &parts, int pixel_size) {
  name_sink count = {nullptr, 0, 0};
  write_xlfd(font, parts, pixel_size, &count);
  return count.len;
}

// The XLFD of FONT as a new Lisp string, of any length.
lisp_object xlfd_string(lisp_object font, int pixel_size) {
  xlfd_parts parts = gather_xlfd_parts(font);
  ptrdiff_t len = xlfd_length(font, parts, pixel_size);
  lisp_object bytes = make_uninit_string(len);
  // The size is given as LEN + 1 because put holds one byte back for a terminator; with plain LEN
  // the last piece would be dropped.
  name_sink s = {SSDATA(bytes), len + 1, 0};
  write_xlfd(font, parts, pixel_size, &s);
  return make_string(SSDATA(bytes), len);
}

}  // namespace

// The caller owns the returned buffer, which comes from xmalloc, and has to free it. There is no
// length limit and so no failure value.
char *font_dynamic_unparse_xlfd(lisp_object font, int pixel_size) {
  xlfd_parts parts = gather_xlfd_parts(font);
  ptrdiff_t len = xlfd_length(font, parts, pixel_size);
  char *name = static_cast<char *>(xmalloc(size_t(len) + 1));
  name_sink s = {name, len + 1, 0};
  write_xlfd(font, parts, pixel_size, &s);
  name[len] = '\0';
  return name;
}

// Writes a fontconfig-style name such as "Mono-12:weight=bold", or returns -1 when it does not
// fit. A float size goes after the dash in whole points, so 12.5 is written as 12. Pixel sizes
// become ":pixelsize=".
int font_unparse_fcname(lisp_object font, int pixel_size, char *name, int nbytes) {
  lisp_object style[3];
  for (int i = 0; i < 3; i++) style[i] = font_style_symbolic(font, font_property_index(FONT_WEIGHT_INDEX + i), false);
  name_sink s = {name, nbytes, 0};
  lisp_object family = AREF(font, FONT_FAMILY_INDEX);
  if (SYMBOLP(family) && !NILP(family)) put_name(&s, family);
  lisp_object size = AREF(font, FONT_SIZE_INDEX);
  int whole = FLOATP(size) ? font_saturate_int(XFLOAT_DATA(size)) : 0;
  if (whole > 0) {
    put_format(&s, s.len > 0 ? "-%jd" : "%jd", whole, 0);
  } else {
    // Also reached by a float below one point, which then uses PIXEL_SIZE. An integer size of 0
    // does so as well.
    int pixels = FIXNUMP(size) && XFIXNUM(size) != 0 ? font_saturate_int(double(XFIXNUM(size))) : pixel_size;
    if (pixels > 0) put_format(&s, ":pixelsize=%jd", pixels, 0);
  }
  lisp_object foundry = AREF(font, FONT_FOUNDRY_INDEX);
  if (SYMBOLP(foundry) && !NILP(foundry)) {
    put_str(&s, ":foundry=");
    put_name(&s, foundry);
  }
  static const char *const style_key[3] = {":weight=", ":slant=", ":width="};
  for (int i = 0; i < 3; i++)
    if (!NILP(style[i])) {
      put_str(&s, style_key[i]);
      put_name(&s, style[i]);
    }
  if (FIXNUMP(AREF(font, FONT_DPI_INDEX))) put_format(&s, ":dpi=%jd", XFIXNUM(AREF(font, FONT_DPI_INDEX)), 0);
  if (FIXNUMP(AREF(font, FONT_SPACING_INDEX)))
    put_format(&s, ":spacing=%jd", XFIXNUM(AREF(font, FONT_SPACING_INDEX)), 0);
  lisp_object avgwidth = AREF(font, FONT_AVGWIDTH_INDEX);
  // An average width of 0 marks a scalable font, so it is written as that flag and not as a
  // number.
  if (FIXNUMP(avgwidth)) put_str(&s, XFIXNUM(avgwidth) == 0 ? ":scalable=true" : ":scalable=false");
  if (s.len >= nbytes) return -1;
  name[s.len] = '\0';
  return int(s.len);
}

// Creates the object and both of its names. The names come from the entity when there is one, so
// an entity size of 0 is filled in from the pixel size, while an entity in points keeps its point
// size in the full name.
lisp_object font_build_object(int vectorsize, lisp_object type, lisp_object entity, double pixelsize) {
  int pixels = font_saturate_int(pixelsize);
  lisp_object obj = font_make_object(vectorsize, entity, pixels);
  ASET(obj, FONT_TYPE_INDEX, type);
  lisp_object source = FONTP(entity) ? entity : obj;
  ASET(obj, FONT_NAME_INDEX, xlfd_string(source, pixels));
  char name[256];
  int len = font_unparse_fcname(source, pixels, name, sizeof name);
  // A full name that is empty or longer than the buffer is replaced by the XLFD, so the slot still
  // holds a string.
  ASET(obj, FONT_FULLNAME_INDEX, len > 0 ? make_string(name, len) : AREF(obj, FONT_NAME_INDEX));
  return obj;
}

lisp_object font_get_name(lisp_object font_object) { return AREF(font_object, FONT_NAME_INDEX); }

// ---------------------------------------------------------------------------
// Fontconfig-style and desktop-style names.

namespace {

// Compares whole words, case included. WORDS must end with a null pointer.
bool word_is(const char *p, ptrdiff_t n, const char *const *words) {
  for (; *words; words++)
    if (ptrdiff_t(std::strlen(*words)) == n && std::memcmp(p, *words, size_t(n)) == 0) return true;
  return false;
}

void set_style(lisp_object font, font_property_index prop, lisp_object sym) {
  // NOERROR is true, so a word the tables lack is added. With the built-in slant table, "roman" is
  // not found and becomes row 5 with value 100, packed as 100 * 256 + 5 * 16 = 25680.
  int n = font_style_to_value(prop, sym, true);
  if (n >= 0) ASET(font, prop, make_fixnum(n));
}

// Where a size (digits with at most one point) running from P to the next
// ':' or the end stops, or -1 when something else comes first.
ptrdiff_t size_end(const char *name, ptrdiff_t p, ptrdiff_t len) {
  bool dot = false;
  for (; p < len && name[p] != ':'; p++) {
    if (name[p] == '.' && !dot)
      dot = true;
    else if (!is_digit(name[p]))
      return -1;
  }
  return p;
}

// Reads the ":key=value" and ":word" parts. P stands on a colon at the top of each round, and both
// branches leave it on the next colon or at the end. Bare words that are not recognised are
// skipped.
void parse_fc_properties(const char *name, ptrdiff_t p, ptrdiff_t len, lisp_object font) {
  static const char *const weights[] = {"thin",     "ultra-light", "light", "semi-light", "book",
                                        "medium",   "normal",      "semibold", "demibold", "bold",
                                        "ultra-bold", "black",     "heavy", "ultra-heavy", nullptr};
  static const char *const slants[] = {"roman", "italic", "oblique", nullptr};
  lisp_object extra = Qnil, last = Qnil;
  while (p < len) {  // at a ':'
    ptrdiff_t word = p + 1, q = word;
    while (q < len && name[q] != '=' && name[q] != ':') q++;
    ptrdiff_t wlen = q - word;
    if (q < len && name[q] == '=') {
      lisp_object key = Qnil;
      int prop;
      // "pixelsize" is the only key that is translated; the rest are interned with their colon, so
      // "weight" is looked up as :weight. KEY can stay nil here because a size goes to its slot
      // and not into the extras.
      if (wlen == 9 && std::memcmp(name + word, "pixelsize", 9) == 0) {
        prop = FONT_SIZE_INDEX;
      } else {
        key = font_intern_prop(name + p, wlen + 1, true);  // with its colon
        prop = get_font_prop_index(key);
      }
      ptrdiff_t value = q + 1, end = value;
      while (end < len && name[end] != ':') end++;
      lisp_object val = font_intern_prop(name + value, end - value, false);
      if (prop >= FONT_FOUNDRY_INDEX && prop < FONT_EXTRA_INDEX) {
        // Validation signals an error for a bad value, so ":weight=nosuch" aborts the parse,
        // whereas the bare words go through set_style.
        ASET(font, prop, font_prop_validate(prop, Qnil, val));
      } else {
        // Keys without a settable slot are collected in the order written and handed over together
        // after the loop.
        lisp_object cell = list1(Fcons(key, val));
        if (NILP(last))
          extra = cell;
        else
          XSETCDR(last, cell);
        last = cell;
      }
      p = end;
    } else {
      const char *w = name + word;
      if (word_is(w, wlen, weights))
        set_style(font, FONT_WEIGHT_INDEX, font_intern_prop(w, wlen, true));
      else if (word_is(w, wlen, slants))
        set_style(font, FONT_SLANT_INDEX, font_intern_prop(w, wlen, true));
      else if (wlen == 8 && std::memcmp(w, "charcell", 8) == 0)
        ASET(font, FONT_SPACING_INDEX, make_fixnum(FONT_SPACING_CHARCELL));
      else if (wlen == 4 && std::memcmp(w, "mono", 4) == 0)
        ASET(font, FONT_SPACING_INDEX, make_fixnum(FONT_SPACING_MONO));
      else if (wlen == 12 && std::memcmp(w, "proportional", 12) == 0)
        ASET(font, FONT_SPACING_INDEX, make_fixnum(FONT_SPACING_PROPORTIONAL));
      p = q;
    }
  }
  if (!NILP(extra)) font_filter_properties_all(font, extra);
}

// 'Family Style Words 12': the size and style words from the end.
void parse_desktop_name(const char *name, ptrdiff_t len, lisp_object font) {
  static const char *const weights[] = {"Ultra-Light", "Light", "Book", "Medium", "Semi-Bold", "Bold", nullptr};
  static const char *const slants[] = {"Italic", "Oblique", nullptr};
  static const char *const widths[] = {"Semi-Condensed", "Condensed", nullptr};
  ptrdiff_t end = len, q = len;
  while (q > 0 && is_digit(name[q - 1])) q--;
  // The digits count as a size only as a separate word, so in "Foo12" they stay in the family
  // name.
  if (q < len && (q == 0 || name[q - 1] == ' ')) {
    ptrdiff_t used;
    ASET(font, FONT_SIZE_INDEX, make_float(read_decimal(name + q, len - q, &used)));
    end = q > 0 ? q - 1 : 0;
  }
  lisp_object style[3] = {Qnil, Qnil, Qnil};
  ptrdiff_t family_end = -1;
  while (end > 0) {
    // Goes back to the start of the last word. A space after a backslash is part of the word and
    // does not separate.
    ptrdiff_t b = end;
    while (b > 0 && !(name[b - 1] == ' ' && !(b >= 2 && name[b - 2] == '\\'))) b--;
    const char *w = name + b;
    ptrdiff_t wlen = end - b;
    int kind = word_is(w, wlen, weights) ? 0 : word_is(w, wlen, slants) ? 1 : word_is(w, wlen, widths) ? 2 : -1;
    if (kind < 0) {
      family_end = end;
      break;
    }
    if (NILP(style[kind])) style[kind] = Fdowncase(make_string(w, wlen));  // the rightmost word counts
    // The first word of the name was a style word too, so there is no family and the slot is left
    // alone.
    if (b == 0) break;
    end = b - 1;
  }
  if (family_end > 0) ASET(font, FONT_FAMILY_INDEX, font_intern_prop(name, family_end, true));
  for (int i = 0; i < 3; i++)
    if (!NILP(style[i])) set_style(font, font_property_index(FONT_WEIGHT_INDEX + i), Fintern(style[i], Qnil));
}

// Finds where the family ends, at a colon or at a dash followed by a size, and passes the rest on.
// "Foo-Bar-12:bold" has the family "Foo-Bar", size 12.0 and the property bold. Without either mark
// the name is read as a desktop-style one. Only an empty name gives -1.
int font_parse_fcname(const char *name, ptrdiff_t len, lisp_object font) {
  if (len == 0) return -1;
  ptrdiff_t family_end = -1, size_beg = -1, size_stop = -1, props = -1;
  for (ptrdiff_t p = 0; p < len; p++) {
    if (name[p] == '\\') {
      p++;  // the escaped byte belongs to the family
      continue;
    }
    if (name[p] == ':') {
      family_end = props = p;
      break;
    }
    if (name[p] == '-') {
      ptrdiff_t e = size_end(name, p + 1, len);
      // This dash is not followed by a size, so it belongs to the family and the search goes on.
      if (e < 0) continue;
      family_end = p;
      size_beg = p + 1;
      size_stop = e;
      if (e + 1 < len) props = e;  // a ':' with something after it
      break;
    }
  }
  if (family_end < 0) {
    parse_desktop_name(name, len, font);
    return 0;
  }
  if (family_end > 0) ASET(font, FONT_FAMILY_INDEX, font_intern_prop(name, family_end, true));
  if (size_beg >= 0) {
    ptrdiff_t used;
    ASET(font, FONT_SIZE_INDEX, make_float(read_decimal(name + size_beg, size_stop - size_beg, &used)));
  }
  if (props >= 0) parse_fc_properties(name, props, len, font);
  return 0;
}

}  // namespace

// A leading dash or a wildcard character marks an XLFD; everything else is read as a
// fontconfig-style name. NAMELEN bounds all reading, so NAME needs no terminator.
int font_parse_name(char *name, ptrdiff_t namelen, lisp_object font) {
  if ((namelen > 0 && name[0] == '-') || std::memchr(name, '*', size_t(namelen)) ||
      std::memchr(name, '?', size_t(namelen)))
    return font_parse_xlfd(name, namelen, font);
  return font_parse_fcname(name, namelen, font);
}

// font_parse_name over a copy of string NAME's bytes: a collection while
// the parse interns and validates may move the string's own.
static int parse_name_string(lisp_object name, lisp_object spec) {
  USE_SAFE_ALLOCA;
  ptrdiff_t len = SBYTES(name);
  char *copy = static_cast<char *>(SAFE_ALLOCA(len + 1));
  std::memcpy(copy, SDATA(name), size_t(len) + 1);
  int result = font_parse_name(copy, len, spec);
  SAFE_FREE();
  return result;
}

// Returns nil when the name cannot be parsed, although a bad property value inside it signals an
// error. The original string is kept under :name and :user-spec, set after the parse so that
// nothing in the name replaces them.
lisp_object font_spec_from_name(lisp_object font_name) {
  CHECK_STRING(font_name);
  lisp_object spec = font_make_spec();
  if (parse_name_string(font_name, spec) < 0) return Qnil;
  font_put_extra(spec, QCname, font_name);
  font_put_extra(spec, QCuser_spec, font_name);
  return spec;
}

// Fills a spec from separate family and registry strings. "adobe-courier" sets foundry and family;
// "*-courier" sets only the family. Family and foundry that are already set are kept, but a
// registry string replaces the old registry.
void font_parse_family_registry(lisp_object family, lisp_object registry, lisp_object font_spec) {
  if (STRINGP(family) && NILP(AREF(font_spec, FONT_FAMILY_INDEX))) {
    const char *p0 = SSDATA(family);
    ptrdiff_t len = SBYTES(family);
    const char *p1 = static_cast<const char *>(std::memchr(p0, '-', size_t(len)));
    if (p1) {
      // Both names are taken before font-put, which may move the string.
      bool foundry = p1 > p0 && *p0 != '*' && NILP(AREF(font_spec, FONT_FOUNDRY_INDEX));
      lisp_object foundry_name = foundry ? font_intern_prop(p0, p1 - p0, true) : Qnil;
      lisp_object family_name = font_intern_prop(p1 + 1, len - (p1 + 1 - p0), true);
      if (foundry) Ffont_put(font_spec, QCfoundry, foundry_name);
      Ffont_put(font_spec, QCfamily, family_name);
    } else {
      ASET(font_spec, FONT_FAMILY_INDEX, font_intern_prop(p0, len, true));
    }
  }
  if (STRINGP(registry)) {
    ptrdiff_t len = SBYTES(registry);
    if (!std::memchr(SDATA(registry), '-', size_t(len)))
      registry = concat2(registry, build_string(len > 0 && SDATA(registry)[len - 1] == '*' ? "-*" : "*-*"));
    ASET(font_spec, FONT_REGISTRY_INDEX, Fintern(Fdowncase(registry), Qnil));
  }
}

// ---------------------------------------------------------------------------
// Registries to charsets.

namespace {

bool charset_symbol_p(lisp_object x) { return SYMBOLP(x) && !NILP(charset_symbol_attributes(x)); }

int charset_symbol_id(lisp_object x) { return int(XFIXNUM(AREF(charset_symbol_attributes(x), charset_id))); }

}  // namespace

// The first entry whose regexp matches wins, so the order of the alist matters. Malformed entries
// and entries with unknown charsets are passed over. The answer is a charset symbol, a cons that
// starts with one, or nil.
lisp_object find_font_encoding(lisp_object fontname) {
  for (lisp_object tail = Vfont_encoding_alist; CONSP(tail); tail = XCDR(tail)) {
    lisp_object elt = XCAR(tail);
    if (!CONSP(elt) || !STRINGP(XCAR(elt))) continue;
    lisp_object target = XCDR(elt);
    if (!charset_symbol_p(target) && !(CONSP(target) && charset_symbol_p(XCAR(target)))) continue;
    if (fast_string_match_internal(XCAR(elt), fontname, Vascii_canon_table) >= 0) return target;
  }
  return Qnil;
}

// Finds the charsets for REGISTRY and remembers the outcome, failures included. Returns 0, or -1
// with the output pointers untouched. Either output pointer may be null, and *REPERTORY is set to
// null when no repertory is given.
int font_registry_charsets(lisp_object registry, charset **encoding, charset **repertory) {
  int encoding_id = -1, repertory_id = -1;
  lisp_object known = Qnil;
  for (lisp_object tail = font_charset_alist; CONSP(tail); tail = XCDR(tail))
    if (symbol_names_caseless_equal(XCAR(XCAR(tail)), registry)) {
      known = XCAR(tail);
      break;
    }
  if (CONSP(known)) {
    // An entry without ids records an earlier failure, so the regexps are not tried again.
    if (NILP(XCDR(known))) return -1;
    encoding_id = int(XFIXNUM(XCAR(XCDR(known))));
    repertory_id = int(XFIXNUM(XCDR(XCDR(known))));
  } else {
    lisp_object target = find_font_encoding(SYMBOL_NAME(registry));
    // A single charset serves as both encoding and repertory. In a pair, a nil second part means
    // that no repertory is given, which is kept as -1.
    if (charset_symbol_p(target)) {
      encoding_id = repertory_id = charset_symbol_id(target);
    } else if (CONSP(target) && charset_symbol_p(XCAR(target)) &&
               (NILP(XCDR(target)) || charset_symbol_p(XCDR(target)))) {
      encoding_id = charset_symbol_id(XCAR(target));
      repertory_id = NILP(XCDR(target)) ? -1 : charset_symbol_id(XCDR(target));
    }
    lisp_object entry = encoding_id < 0 ? list1(registry)
                                        : Fcons(registry, Fcons(make_fixnum(encoding_id), make_fixnum(repertory_id)));
    // The cached result stays in use while its entry is in the list, so a later change to
    // font-encoding-alist does not affect a registry that was already looked up.
    font_charset_alist = nconc2(font_charset_alist, list1(entry));
    if (encoding_id < 0) return -1;
  }
  if (encoding) *encoding = CHARSET_FROM_ID(encoding_id);
  if (repertory) *repertory = repertory_id < 0 ? nullptr : CHARSET_FROM_ID(repertory_id);
  return 0;
}

// ---------------------------------------------------------------------------
// Primitives.

DEFUN("fontp", Ffontp, Sfontp, 1, 2, 0,
      "Return t if OBJECT is a font of any kind: a spec, an entity or an object.\n"
      "EXTRA-TYPE, one of `font-spec', `font-entity' and `font-object', narrows it to that kind.")
(lisp_object object, lisp_object extra_type) {
  if (NILP(extra_type)) return FONTP(object) ? Qt : Qnil;
  if (EQ(extra_type, Qfont_spec)) return FONT_SPEC_P(object) ? Qt : Qnil;
  if (EQ(extra_type, Qfont_entity)) return FONT_ENTITY_P(object) ? Qt : Qnil;
  if (EQ(extra_type, Qfont_object)) return FONT_OBJECT_P(object) ? Qt : Qnil;
  wrong_type_argument(Qfont_extra_type, extra_type);
}

DEFUN("font-spec", Ffont_spec, Sfont_spec, 0, MANY, 0,
      "Return a new font-spec from the property list ARGS.\n"
      ":name parses a font name into the spec; later keys override what it gave.\n"
      "usage: (font-spec ARGS...)")
(ptrdiff_t nargs, lisp_object *args) {
  lisp_object spec = font_make_spec();
  // Arguments are handled from left to right, so the order matters for :name as well: a name that
  // comes after other keys overwrites the slots it sets.
  for (ptrdiff_t i = 0; i < nargs; i += 2) {
    lisp_object key = args[i];
    CHECK_SYMBOL(key);
    // An odd number of arguments leaves the last key without a value. The test comes before args[i
    // + 1] is read.
    if (i + 1 >= nargs) error("No value for key `%s'", SDATA(SYMBOL_NAME(key)));
    lisp_object val = args[i + 1];
    if (EQ(key, QCname)) {
      CHECK_STRING(val);
      if (parse_name_string(val, spec) < 0) error("Invalid font name: %s", SSDATA(val));
      font_put_extra(spec, key, val);
      continue;
    }
    int idx = get_font_prop_index(key);
    // Unknown keys are kept in the extras without any check, so callers can attach properties of
    // their own.
    if (idx < 0) {
      font_put_extra(spec, key, val);
      continue;
    }
    val = font_prop_validate(idx, Qnil, val);
    if (idx < FONT_EXTRA_INDEX)
      ASET(spec, idx, val);
    else
      font_put_extra(spec, key, val);
  }
  return spec;
}

DEFUN("font-get", Ffont_get, Sfont_get, 2, 2, 0,
      "Return what FONT has for the property KEY.\n"
      "Style properties come back as their names.")
(lisp_object font, lisp_object key) {
  CHECK_FONT(font);
  CHECK_SYMBOL(key);
  int idx = get_font_prop_index(key);
  // The slot holds a packed number, so style properties are turned back into names before Lisp
  // sees them.
  if (idx >= FONT_WEIGHT_INDEX && idx <= FONT_WIDTH_INDEX)
    return font_style_symbolic(font, font_property_index(idx), false);
  if (idx >= 0 && idx < FONT_EXTRA_INDEX) return AREF(font, idx);
  lisp_object slot = Fassq(key, AREF(font, FONT_EXTRA_INDEX));
  if (CONSP(slot)) return XCDR(slot);
  // An object can also be asked for capabilities that are computed on demand, but only when no
  // value is stored under the key.
  if (FONT_OBJECT_P(font)) {
    if (EQ(key, QCotf)) return font_otf_capability(font);
    if (EQ(key, QCcombining_capability)) return font_combining_capability(font);
  }
  return Qnil;
}

DEFUN("font-put", Ffont_put, Sfont_put, 3, 3, 0,
      "Set FONT-SPEC's property PROP to VAL, and return VAL.\n"
      "Keys other than the spec's own properties may be set on any font.")
(lisp_object font, lisp_object prop, lisp_object val) {
  int idx = get_font_prop_index(prop);
  // The ordinary slots can be set on a spec only. The value returned is the one passed in, not the
  // one stored: setting :weight to bold returns bold while the slot gets 51312.
  if (idx >= 0 && idx < FONT_EXTRA_INDEX) {
    CHECK_FONT_SPEC(font);
    ASET(font, idx, font_prop_validate(idx, Qnil, val));
    return val;
  }
  if (EQ(prop, QCname) || EQ(prop, QCscript) || EQ(prop, QClang) || EQ(prop, QCotf))
    CHECK_FONT_SPEC(font);
  else
    CHECK_FONT(font);
  // The index 0 has no effect here, because a non-nil PROP makes font_prop_validate look up the
  // key itself.
  font_put_extra(font, prop, font_prop_validate(0, prop, val));
  return val;
}

namespace {

// NAME with every "-*-*" turned into "-*", as a new string.
lisp_object fold_wildcards(lisp_object name) {
  // Works on a copy, because the name passed in may be the string an object holds in its name
  // slot.
  lisp_object copy = make_uninit_string(SBYTES(name));
  char *p = SSDATA(copy);
  ptrdiff_t len = SBYTES(name);
  std::memcpy(p, SSDATA(name), size_t(len));
  for (ptrdiff_t i = 0; i + 4 <= len;) {
    if (std::memcmp(p + i, "-*-*", 4) == 0) {
      // Removes the second "-*" by moving the tail down over it. "-*-*-*" shrinks to "-*-*" and
      // then to "-*".
      std::memmove(p + i + 2, p + i + 4, size_t(len - i - 4));
      len -= 2;
      i = 0;  // folding may make a new run before this point
    } else {
      i++;
    }
  }
  return make_string(p, len);
}

}  // namespace

DEFUN("font-xlfd-name", Ffont_xlfd_name, Sfont_xlfd_name, 1, 3, 0,
      "Return the XLFD name of FONT, or nil when it does not fit 255 bytes.\n"
      "FOLD-WILDCARDS non-nil folds consecutive wildcard fields into one;\n"
      "LONG-XLFDS non-nil allows names of any length.")
(lisp_object font, lisp_object fold, lisp_object long_xlfds) {
  CHECK_FONT(font);
  int pixel_size = 0;
  lisp_object name = Qnil;
  if (FONT_OBJECT_P(font)) {
    lisp_object own = AREF(font, FONT_NAME_INDEX);
    // An object's stored name is used as it is when it looks like an XLFD; without folding, the
    // very same string is returned. Otherwise the name is built from the slots, with the object's
    // pixel size as the fallback.
    if (STRINGP(own) && SBYTES(own) > 0 && SDATA(own)[0] == '-') {
      if (NILP(fold)) return own;
      name = own;
    }
    pixel_size = XFONT_OBJECT(font)->pixel_size;
  }
  if (NILP(name)) {
    if (!NILP(long_xlfds)) {
      name = xlfd_string(font, pixel_size);
    } else {
      char buf[256];
      int len = font_unparse_xlfd(font, pixel_size, buf, sizeof buf);
      if (len < 0) return Qnil;
      name = make_string(buf, len);
    }
  }
  return NILP(fold) ? name : fold_wildcards(name);
}

DEFUN("font-face-attributes", Ffont_face_attributes, Sfont_face_attributes, 1, 2, 0,
      "Return a plist of face attributes FONT would give on FRAME.\n"
      "FONT is a font vector or a font name.")
(lisp_object font, lisp_object frame_arg) {
  frame *f = decode_live_frame(frame_arg);
  if (STRINGP(font)) {
    lisp_object spec = font_spec_from_name(font);
    // A fontset name reads as a font name of its own; a fontset pattern
    // that does not still stands for the fontset's ASCII font.
    if (!FONTP(spec)) {
      int id = fs_query_fontset(font, 0);
      lisp_object ascii = id >= 0 ? fontset_ascii(id) : Qnil;
      if (STRINGP(ascii)) spec = font_spec_from_name(ascii);
    }
    if (!FONTP(spec)) signal_error("Invalid font name", font);
    font = spec;
  } else if (!FONTP(font)) {
    signal_error("Invalid font object", font);
  }
  lisp_object plist = Qnil;
  // Conses the key first and the value in front of it, so the list is backwards until Fnreverse at
  // the end puts each key before its value.
  auto add = [&plist](lisp_object key, lisp_object val) { plist = Fcons(val, Fcons(key, plist)); };
  lisp_object family = AREF(font, FONT_FAMILY_INDEX);
  // The family string is copied so that a caller changing it cannot alter the symbol's name.
  if (SYMBOLP(family) && !NILP(family)) add(QCfamily, Fcopy_sequence(SYMBOL_NAME(family)));
  lisp_object size = AREF(font, FONT_SIZE_INDEX);
  if (FIXNUMP(size)) {
    lisp_object dpi_slot = AREF(font, FONT_DPI_INDEX);
    // A dpi of 0 is unset; with no positive resolution known there is no height.
    double dpi = FIXNUMP(dpi_slot) && XFIXNUM(dpi_slot) > 0 ? double(XFIXNUM(dpi_slot)) : std::trunc(FRAME_RES_Y(f));
    // Heights are in tenths of a point. A size of 16 pixels at 96 dpi gives 16 * 10 * 72.27 / 96 +
    // 0.5 = 120.95, which truncates to 120.
    if (dpi > 0) add(QCheight, make_fixnum(font_saturate_int(double(XFIXNUM(size)) * 10 * 72.27 / dpi + 0.5)));
  } else if (FLOATP(size)) {
    // A float is already in points. The fraction is dropped before scaling, so 12.5 gives 120 and
    // not 125.
    add(QCheight, make_fixnum(font_saturate_int(10 * std::trunc(XFLOAT_DATA(size)))));
  }
  static constexpr lisp_object style_keys[3] = {QCweight, QCslant, QCwidth};
  for (int i = 0; i < 3; i++) {
    // FOR_FACE is true so that the row's first name is reported, whichever spelling the font was
    // given with.
    lisp_object name = font_style_symbolic(font, font_property_index(FONT_WEIGHT_INDEX + i), true);
    if (!NILP(name)) add(style_keys[i], name);
  }
  return Fnreverse(plist);
}

// ---------------------------------------------------------------------------
// Start-up.

void syms_of_font() {
  DEFSYM(QCfoundry, ":foundry");
  DEFSYM(QCadstyle, ":adstyle");
  DEFSYM(QCregistry, ":registry");
  DEFSYM(QCweight, ":weight");
  DEFSYM(QCslant, ":slant");
  DEFSYM(QCdpi, ":dpi");
  DEFSYM(QCspacing, ":spacing");
  DEFSYM(QCavgwidth, ":avgwidth");
  DEFSYM(QClang, ":lang");
  DEFSYM(QCscript, ":script");
  DEFSYM(QCotf, ":otf");
  DEFSYM(QCheight, ":height");
  DEFSYM(QCuser_spec, ":user-spec");
  DEFSYM(QCfont_entity, ":font-entity");
  DEFSYM(QCcombining_capability, ":combining-capability");
  DEFSYM(Qfont_extra_type, "font-extra-type");

  // From slant through size the shifts are seven apart, so each of these fields has room for
  // values up to 127; 128 << 2 would already be 1 << 9, the lowest weight bit.
  sort_shift_bits[FONT_TYPE_INDEX] = 0;
  sort_shift_bits[FONT_SLANT_INDEX] = 2;
  sort_shift_bits[FONT_WEIGHT_INDEX] = 9;
  sort_shift_bits[FONT_SIZE_INDEX] = 16;
  sort_shift_bits[FONT_WIDTH_INDEX] = 23;
  // The array is plain C data, so it is registered separately to be carried along in a dump.
  pdumper_remember_scalar(sort_shift_bits, sizeof sort_shift_bits);

  // Each global is registered with the collector, which would otherwise not know that the variable
  // refers to a live Lisp object.
  staticpro(&font_charset_alist);
  font_charset_alist = Qnil;
  staticpro(&scratch_font_spec);
  scratch_font_spec = font_make_spec();
  staticpro(&scratch_font_prefer);
  scratch_font_prefer = font_make_spec();
  staticpro(&Vfont_log_deferred);
  Vfont_log_deferred = make_vector(3, Qnil);


  DEFVAR_LISP("font-encoding-alist", Vfont_encoding_alist,
              "Alist of (REGEXP . CHARSET) or (REGEXP . (ENCODING . REPERTORY)) for font names.");
  Vfont_encoding_alist = Qnil;
  DEFVAR_LISP("font-weight-table", Vfont_weight_table, "Vector of font weight rows [NUMERIC NAME...].");
  Vfont_weight_table = build_style_table(weight_table, int(std::size(weight_table)));
  DEFVAR_LISP("font-slant-table", Vfont_slant_table, "Vector of font slant rows [NUMERIC NAME...].");
  Vfont_slant_table = build_style_table(slant_table, int(std::size(slant_table)));
  DEFVAR_LISP("font-width-table", Vfont_width_table, "Vector of font width rows [NUMERIC NAME...].");
  Vfont_width_table = build_style_table(width_table, int(std::size(width_table)));
  staticpro(&font_style_table);
  font_style_table = make_vector(3, Qnil);
  // The Lisp variables and font_style_table start out with the same vectors, so a row changed in
  // place through a variable is seen by the style lookups.
  ASET(font_style_table, 0, Vfont_weight_table);
  ASET(font_style_table, 1, Vfont_slant_table);
  ASET(font_style_table, 2, Vfont_width_table);

  DEFVAR_LISP("font-log", Vfont_log, "t: font logging is off; otherwise the font log, newest first.");
  Vfont_log = Qnil;
  DEFVAR_BOOL("inhibit-compacting-font-caches", inhibit_compacting_font_caches,
              "Non-nil: the garbage collector leaves font caches alone.");
  inhibit_compacting_font_caches = false;
  DEFVAR_BOOL("xft-ignore-color-fonts", xft_ignore_color_fonts, "Non-nil: color fonts are not used.");
  xft_ignore_color_fonts = true;
  DEFVAR_BOOL("query-all-font-backends", query_all_font_backends,
              "Non-nil: listing fonts asks every backend, not only the first that answers.");
  query_all_font_backends = false;

  syms_of_font_driver();
  syms_of_font_cache();
  syms_of_font_open();
  syms_of_font_select();
  syms_of_fontset();
  syms_of_ftfont();
}

// Only the presence of the environment variable counts, not its value. Nil is an empty log that is
// open for entries, while t turns logging off.
void init_font() { Vfont_log = std::getenv("RERID_FONT_LOG") ? Qnil : Qt; }

// The printer's form of a font vector: an object by its name, a spec or an
// entity by its slots, style slots by name.
void print_font_form(lisp_object font, lisp_object printcharfun, bool escapeflag) {
  if (FONT_OBJECT_P(font)) {
    print_c_string("#<font-object ", printcharfun);
    print_object(AREF(font, FONT_NAME_INDEX), printcharfun, escapeflag);
    printchar('>', printcharfun);
    return;
  }
  bool spec = FONT_SPEC_P(font);
  print_c_string(spec ? "#<font-spec" : "#<font-entity", printcharfun);
  // An entity is printed only up to its extras, while a spec is printed with them.
  int slots = spec ? FONT_SPEC_MAX : FONT_EXTRA_INDEX;
  for (int i = 0; i < slots; i++) {
    printchar(' ', printcharfun);
    if (i >= FONT_WEIGHT_INDEX && i <= FONT_WIDTH_INDEX)
      print_object(font_style_symbolic(font, font_property_index(i), false), printcharfun, escapeflag);
    else
      print_object(AREF(font, i), printcharfun, escapeflag);
  }
  printchar('>', printcharfun);
}
