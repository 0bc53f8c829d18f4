// The FreeType back end's fontconfig half: its driver table, the registry
// table, turning font-specs into fontconfig patterns and listed fonts into
// font-entities, and the face cache keyed by (FILE . INDEX).
#include "ftfont.h"

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_BDF_H

#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "alloc.h"
#include "chartab.h"
#include "fns.h"
#include "lread.h"
#include "pdumper.h"
#include "search.h"

lisp_object ftfont_generic_family_list;

namespace {

// State shared by the whole back end. freetype_font_cache is handed out through the driver, while
// ft_face_cache maps (FILE . INDEX) to (ENTITY . RECORD-ADDRESS), with nil for an entity not made
// yet.
bool fc_initialized;
FT_Library ft_library;
lisp_object freetype_font_cache, ft_face_cache;

// A registry is recognized by sample characters: a font counts as covering it when it has all
// those in uniquifier, which ends at the first 0 or after six. fc_charset is built from them on
// first use and kept. A non-null lang further narrows the listing to fonts for that language.
struct fc_charset_row {
  const char *name;
  int uniquifier[6];
  const char *lang;
  FcCharSet *fc_charset;
};

// The first row whose name a registry matches wins: keep the order.
fc_charset_row fc_charset_table[] = {
    {"iso8859-1", {0x00A0, 0x00A1, 0x00B4, 0x00BC, 0x00D0}, nullptr, nullptr},
    {"iso8859-2", {0x00A0, 0x010E}, nullptr, nullptr},
    {"iso8859-3", {0x00A0, 0x0108}, nullptr, nullptr},
    {"iso8859-4", {0x00A0, 0x00AF, 0x0128, 0x0156, 0x02C7}, nullptr, nullptr},
    {"iso8859-5", {0x00A0, 0x0401}, nullptr, nullptr},
    {"iso8859-6", {0x00A0, 0x060C}, nullptr, nullptr},
    {"iso8859-7", {0x00A0, 0x0384}, nullptr, nullptr},
    {"iso8859-8", {0x00A0, 0x05D0}, nullptr, nullptr},
    {"iso8859-9", {0x00A0, 0x00A1, 0x00BC, 0x011E}, nullptr, nullptr},
    {"iso8859-10", {0x00A0, 0x00D0, 0x0128, 0x2015}, nullptr, nullptr},
    {"iso8859-11", {0x00A0, 0x0E01}, nullptr, nullptr},
    {"iso8859-13", {0x00A0, 0x201C}, nullptr, nullptr},
    {"iso8859-14", {0x00A0, 0x0174}, nullptr, nullptr},
    {"iso8859-15", {0x00A0, 0x00A1, 0x00D0, 0x0152}, nullptr, nullptr},
    {"iso8859-16", {0x00A0, 0x0218}, nullptr, nullptr},
    {"gb2312.1980-0", {0x4E13}, "zh-cn", nullptr},
    {"big5-0", {0x9C21}, "zh-tw", nullptr},
    {"jisx0208.1983-0", {0x4E55}, "ja", nullptr},
    {"ksc5601.1985-0", {0xAC00}, "ko", nullptr},
    {"cns11643.1992-1", {0xFE32}, "zh-tw", nullptr},
    {"cns11643.1992-2", {0x4E33, 0x7934}, nullptr, nullptr},
    {"cns11643.1992-3", {0x201A9}, nullptr, nullptr},
    {"cns11643.1992-4", {0x20057}, nullptr, nullptr},
    {"cns11643.1992-5", {0x20000}, nullptr, nullptr},
    {"cns11643.1992-6", {0x20003}, nullptr, nullptr},
    {"cns11643.1992-7", {0x20055}, nullptr, nullptr},
    {"gbk-0", {0x4E06}, "zh-cn", nullptr},
    {"jisx0212.1990-0", {0x4E44}, nullptr, nullptr},
    {"jisx0213.2000-1", {0xFA10}, "ja", nullptr},
    {"jisx0213.2000-2", {0xFA49}, nullptr, nullptr},
    {"jisx0213.2004-1", {0x20B9F}, nullptr, nullptr},
    {"viscii1.1-1", {0x1EA0, 0x1EAE, 0x1ED2}, "vi", nullptr},
    {"tis620.2529-1", {0x0E01}, "th", nullptr},
    {"microsoft-cp1251", {0x0401, 0x0490}, "ru", nullptr},
    {"koi8-r", {0x0401, 0x2219}, "ru", nullptr},
    {"vomblao-1", {0x0E81}, "lo", nullptr},
    {"unicode-sip", {0x20000}, nullptr, nullptr},
    {nullptr, {}, nullptr, nullptr},
};

// What the :otf extra of a spec asks for.
struct otf_spec {
  // Index 0 of the two arrays holds GSUB features and index 1 GPOS features. A feature with its
  // top bit set must be absent from the font; tags spelled in ASCII leave that bit free.
  lisp_object script;
  uint32_t script_tag, langsys_tag;
  int nfeatures[2];
  uint32_t *features[2];
};

constexpr uint32_t dflt_tag = 0x44464C54;

lisp_object car_or_nil(lisp_object x) { return CONSP(x) ? XCAR(x) : Qnil; }
lisp_object cdr_or_nil(lisp_object x) { return CONSP(x) ? XCDR(x) : Qnil; }

// Fassq that takes any list a user may have set: it stops at a non-cons.
lisp_object assq_safe(lisp_object key, lisp_object list) {
  for (; CONSP(list); list = XCDR(list))
    if (CONSP(XCAR(list)) && EQ(XCAR(XCAR(list)), key)) return XCAR(list);
  return Qnil;
}

// Folds ASCII letters only, so the result does not depend on the locale. The lengths are explicit
// because callers also compare the first word of a longer string, which has no terminator of its
// own.
bool names_caseless_equal(const char *a, ptrdiff_t na, const char *b, ptrdiff_t nb) {
  if (na != nb) return false;
  for (ptrdiff_t i = 0; i < na; i++) {
    unsigned char x = (unsigned char)a[i], y = (unsigned char)b[i];
    if (x >= 'A' && x <= 'Z') x = (unsigned char)(x + 32);
    if (y >= 'A' && y <= 'Z') y = (unsigned char)(y + 32);
    if (x != y) return false;
  }
  return true;
}

bool symbol_is_caseless(lisp_object sym, const char *s) {
  return names_caseless_equal(SSDATA(SYMBOL_NAME(sym)), SBYTES(SYMBOL_NAME(sym)), s, ptrdiff_t(std::strlen(s)));
}

bool fc_init() {
  // A failed FcInit leaves the flag false, so the next listing tries again.
  if (!fc_initialized) fc_initialized = FcInit();
  return fc_initialized;
}

// A four-byte tag from a symbol's name, padded with spaces when shorter.
uint32_t otf_tag(lisp_object sym) {
  const char *p = SYMBOLP(sym) ? SSDATA(SYMBOL_NAME(sym)) : "";
  ptrdiff_t n = SYMBOLP(sym) ? SBYTES(SYMBOL_NAME(sym)) : 0;
  uint32_t tag = 0;
  // Names longer than four bytes are cut and shorter ones filled up: "latn" gives 0x6C61746E and
  // "ab" gives 0x61622020. A value that is no symbol gives four spaces.
  for (int i = 0; i < 4; i++) tag = (tag << 8) | (i < n ? (unsigned char)p[i] : ' ');
  return tag;
}

void free_otf_spec(otf_spec *spec) {
  if (!spec) return;
  // The spec comes from calloc, so lists not yet allocated are null and free ignores them. This
  // lets parse_otf_spec call it halfway through.
  for (uint32_t *f : spec->features) std::free(f);
  std::free(spec);
}

// SCRIPT LANGSYS GSUB-FEATURES GPOS-FEATURES; null when memory runs out.
otf_spec *parse_otf_spec(lisp_object otf) {
  auto *spec = static_cast<otf_spec *>(std::calloc(1, sizeof(otf_spec)));
  if (!spec) return nullptr;
  spec->script = Qnil;
  lisp_object script = car_or_nil(otf);
  if (NILP(script)) {
    spec->script_tag = dflt_tag;
  } else {
    spec->script_tag = otf_tag(script);
    // Votf_script_alist maps the OpenType script tag to a script name. An unknown tag leaves
    // spec->script nil, and the listing then relies on the tag alone.
    lisp_object known = cdr_or_nil(assq_safe(script, Votf_script_alist));
    if (SYMBOLP(known)) spec->script = known;
  }
  otf = cdr_or_nil(otf);
  lisp_object langsys = car_or_nil(otf);
  spec->langsys_tag = NILP(langsys) ? 0 : otf_tag(langsys);
  otf = cdr_or_nil(otf);
  for (int i = 0; i < 2; i++, otf = cdr_or_nil(otf)) {
    lisp_object list = car_or_nil(otf);
    ptrdiff_t len = 0;
    // LEN also counts nil markers, which take no slot later, so the allocation is large enough for
    // every feature. An empty or missing list keeps a null pointer and a count of 0.
    for (lisp_object t = list; CONSP(t); t = XCDR(t)) len++;
    if (len == 0) continue;
    spec->features[i] = static_cast<uint32_t *>(std::malloc(size_t(len) * sizeof(uint32_t)));
    if (!spec->features[i]) {
      free_otf_spec(spec);
      return nullptr;
    }
    bool negative = false;
    // For the list (liga nil kern) this stores liga as it is and kern with its top bit set, and
    // nfeatures ends at 2.
    for (lisp_object t = list; CONSP(t); t = XCDR(t)) {
      if (NILP(XCAR(t))) {
        negative = true;  // what follows must be absent
        continue;
      }
      uint32_t tag = otf_tag(XCAR(t));
      spec->features[i][spec->nfeatures[i]++] = negative ? (tag | 0x80000000u) : tag;
    }
  }
  return spec;
}

// A registry name as a search pattern: "." literal, "*" any run, "?" any
// byte, and every other special character quoted.
lisp_object registry_regexp(lisp_object registry) {
  lisp_object name = SYMBOL_NAME(registry);
  const unsigned char *p = SDATA(name);
  ptrdiff_t n = SBYTES(name), len = 0;
  // This count must agree with the writing loop below, or the string is overrun or left partly
  // unset. "?" is replaced by one byte and so counts 1. The test of p[i] itself is needed because
  // strchr also finds the terminating zero byte.
  for (ptrdiff_t i = 0; i < n; i++) len += std::strchr(".*[\\+^$", p[i]) && p[i] ? 2 : 1;
  lisp_object re = make_uninit_string(len);
  unsigned char *q = SDATA(re);
  p = SDATA(name);  // the allocation above may have moved string data
  for (ptrdiff_t i = 0; i < n; i++) {
    unsigned char c = p[i];
    if (c == '.') *q++ = '\\', *q++ = '.';
    else if (c == '*') *q++ = '.', *q++ = '*';
    else if (c == '?') *q++ = '.';
    else if (c && std::strchr("[\\+^$", c)) *q++ = '\\', *q++ = c;
    else *q++ = c;
  }
  return re;
}

}  // namespace

// Returns a row of fc_charset_table whose fc_charset is ready for use, or -1 when no name matches
// or memory runs out. The row owns the set, so callers must not destroy it.
int ftfont_get_charset(lisp_object registry) {
  lisp_object re = registry_regexp(registry);
  int i = 0;
  for (; fc_charset_table[i].name; i++) {
    const char *name = fc_charset_table[i].name;
    // The registry is the pattern and the row's name the text, and a match at any position counts.
    // The registry iso8859-1 would thus fit both iso8859-1 and iso8859-10, and the earlier row is
    // taken.
    if (fast_c_string_match_internal(re, name, ptrdiff_t(std::strlen(name)), Vascii_canon_table) >= 0) break;
  }
  if (!fc_charset_table[i].name) return -1;
  fc_charset_row &row = fc_charset_table[i];
  if (!row.fc_charset) {
    FcCharSet *cs = FcCharSetCreate();
    if (!cs) return -1;
    for (int j = 0; j < 6 && row.uniquifier[j]; j++)
      if (!FcCharSetAddChar(cs, FcChar32(row.uniquifier[j]))) {
        FcCharSetDestroy(cs);
        return -1;
      }
    // Stored only once complete, so a failure above leaves null and a later call starts over
    // instead of using a partial set.
    row.fc_charset = cs;
  }
  return i;
}

void *ftfont_library() {
  // Created on first need and shared by all faces. After a failure the pointer is null again, so
  // the next call retries.
  if (!ft_library && FT_Init_FreeType(&ft_library) != 0) ft_library = nullptr;
  return ft_library;
}

ftfont_cache_data *ftfont_entry_data(lisp_object entry) {
  // The cdr holds the record's address as a fixnum, so the garbage collector sees a plain number
  // and does not follow it.
  return reinterpret_cast<ftfont_cache_data *>(XFIXNUM(XCDR(entry)));
}

// KEY is a (FILE . INDEX) cons or an entity that carries one in its extras. The entry is made at
// the first request, and PURPOSE decides what is filled in: nothing more for an entity, an open
// face, or a character set. Returns nil for a malformed key or when the face cannot be opened.
lisp_object ftfont_lookup_cache(lisp_object key, ftfont_cache_for purpose) {
  if (FONT_ENTITY_P(key)) key = cdr_or_nil(assq_safe(QCfont_entity, AREF(key, FONT_EXTRA_INDEX)));
  if (!CONSP(key) || !STRINGP(XCAR(key)) || !FIXNUMP(XCDR(key))) return Qnil;
  // Keys are compared with equal because each listing conses a new one with a new file string. The
  // table holds its entries strongly, so a record stays reachable for as long as the table does.
  if (NILP(ft_face_cache)) ft_face_cache = make_hash_table(&hashtest_equal, 16, Weak_None, false);
  lisp_object entry = Fgethash(key, ft_face_cache, Qnil);
  if (NILP(entry)) {
    // The record never moves and is never freed: a fixnum can hold its address.
    auto *data = static_cast<ftfont_cache_data *>(xzalloc(sizeof(ftfont_cache_data)));
    entry = Fcons(Qnil, make_fixnum(intptr_t(data)));
    Fputhash(key, entry, ft_face_cache);
  }
  ftfont_cache_data *data = ftfont_entry_data(entry);
  if (purpose == FTFONT_CACHE_FOR_FACE && !data->ft_face) {
    if (!ftfont_library()) return Qnil;
    FT_Face face;
    // On failure the entry remains in the table with a null face, so a later lookup tries the file
    // again.
    if (FT_New_Face(ft_library, SSDATA(XCAR(key)), FT_Long(XFIXNUM(XCDR(key))), &face) != 0) return Qnil;
    face->generic.data = data;  // how closing finds the record without touching Lisp
    data->ft_face = face;
  } else if (purpose == FTFONT_CACHE_FOR_CHARSET && !data->fc_charset) {
    FcPattern *pat = FcPatternBuild(nullptr, FC_FILE, FcTypeString, SDATA(XCAR(key)), FC_INDEX, FcTypeInteger,
                                    int(XFIXNUM(XCDR(key))), nullptr);
    if (!pat) return entry;
    FcObjectSet *objset = FcObjectSetBuild(FC_CHARSET, FC_STYLE, nullptr);
    FcFontSet *fontset = objset ? FcFontList(nullptr, pat, objset) : nullptr;
    FcCharSet *cs;
    // When the listing works but yields no character set, an empty set is stored and the question
    // is not asked again. When the listing itself fails, the field stays null and the next lookup
    // repeats it. The set is copied because destroying fontset below releases the original.
    if (fontset && fontset->nfont > 0 && FcPatternGetCharSet(fontset->fonts[0], FC_CHARSET, 0, &cs) == FcResultMatch)
      data->fc_charset = FcCharSetCopy(cs);
    else if (fontset)
      data->fc_charset = FcCharSetCreate();
    if (fontset) FcFontSetDestroy(fontset);
    if (objset) FcObjectSetDestroy(objset);
    FcPatternDestroy(pat);
  }
  return entry;
}

// The set still belongs to the cache record; callers that keep it longer need their own reference.
// Null means that it could not be found out.
_FcCharSet *ftfont_get_fc_charset(lisp_object entity) {
  lisp_object entry = ftfont_lookup_cache(entity, FTFONT_CACHE_FOR_CHARSET);
  return NILP(entry) ? nullptr : ftfont_entry_data(entry)->fc_charset;
}

namespace {

// The adstyle of a listed bitmap font: the first word of its style unless
// that is a plain weight, slant or width word.
lisp_object get_adstyle_property(FcPattern *p) {
  FcChar8 *fmt, *style;
  // Only BDF and PCF fonts have an adstyle; a font that states no format is still examined.
  if (FcPatternGetString(p, FC_FONTFORMAT, 0, &fmt) == FcResultMatch) {
    const char *f = reinterpret_cast<const char *>(fmt);
    ptrdiff_t n = ptrdiff_t(std::strlen(f));
    if (!names_caseless_equal(f, n, "bdf", 3) && !names_caseless_equal(f, n, "pcf", 3)) return Qnil;
  }
  if (FcPatternGetString(p, FC_STYLE, 0, &style) != FcResultMatch) return Qnil;
  const char *s = reinterpret_cast<const char *>(style);
  const char *space = std::strchr(s, ' ');
  ptrdiff_t len = space ? space - s : ptrdiff_t(std::strlen(s));
  // The comparison covers the first word alone, so "Bold Italic" is turned down because of "Bold",
  // while "ja" passes.
  for (const char *plain : {"Regular", "Bold", "Oblique", "Italic"})
    if (names_caseless_equal(s, len, plain, ptrdiff_t(std::strlen(plain)))) return Qnil;
  lisp_object copy = make_unibyte_string(s, len);
  unsigned char *q = SDATA(copy);
  // Quotes, stars, hyphens and question marks have a meaning in font names and patterns, so each
  // becomes a space before the symbol is made.
  for (ptrdiff_t i = 0; i < len; i++)
    if (q[i] && std::strchr("\"*-?", q[i])) q[i] = ' ';
  lisp_object sym = font_intern_prop(SSDATA(copy), len, true);
  // A word that is known as a width, such as condensed, describes the width and is no adstyle.
  if (font_style_to_value(FONT_WIDTH_INDEX, sym, false) >= 0) return Qnil;
  return sym;
}

// A number that font_style_to_value cannot place leaves the property unset.
void set_style_number(lisp_object entity, font_property_index prop, int n) {
  int v = font_style_to_value(prop, make_fixnum(n), true);
  if (v >= 0) ASET(entity, prop, make_fixnum(v));
}

lisp_object string_prop(FcPattern *p, const char *object) {
  FcChar8 *s;
  if (FcPatternGetString(p, object, 0, &s) != FcResultMatch) return Qnil;
  const char *str = reinterpret_cast<const char *>(s);
  return font_intern_prop(str, ptrdiff_t(std::strlen(str)), true);
}

// The average width a BDF or PCF file records, or -1.
int bdf_average_width(const char *file, int index) {
  // Opens a face of its own, outside the cache, and closes it before returning, so that listing
  // many bitmap fonts does not keep their files open.
  if (!ftfont_library()) return -1;
  FT_Face face;
  if (FT_New_Face(ft_library, file, index, &face) != 0) return -1;
  BDF_PropertyRec rec;
  int width = -1;
  if (FT_Get_BDF_Property(face, "AVERAGE_WIDTH", &rec) == 0 && rec.type == BDF_PROPERTY_TYPE_INTEGER)
    width = int(rec.u.integer);
  FT_Done_Face(face);
  return width;
}

lisp_object with_entity_key(lisp_object entity, lisp_object extra, lisp_object key) {
  // The alist is copied first: font_put_extra would otherwise change the extras of the spec that
  // the caller passed in.
  ASET(entity, FONT_EXTRA_INDEX, Fcopy_alist(extra));
  font_put_extra(entity, QCfont_entity, key);
  return entity;
}

// Turns one fontconfig result into an entity, or nil when it names no file or index. The first
// result for a file and index fills in a new entity and caches it; later ones get a new entity
// with the cached slots copied. The extras come from the present spec each time, so two specs with
// different extras do not share them.
lisp_object ftfont_pattern_entity(FcPattern *p, lisp_object extra) {
  FcChar8 *file;
  int index;
  if (FcPatternGetString(p, FC_FILE, 0, &file) != FcResultMatch) return Qnil;
  if (FcPatternGetInteger(p, FC_INDEX, 0, &index) != FcResultMatch) return Qnil;
  const char *fname = reinterpret_cast<const char *>(file);
  lisp_object key = Fcons(make_unibyte_string(fname, ptrdiff_t(std::strlen(fname))), make_fixnum(index));
  lisp_object entry = ftfont_lookup_cache(key, FTFONT_CACHE_FOR_ENTITY);
  lisp_object cached = car_or_nil(entry);
  lisp_object entity = font_make_entity();
  if (FONT_ENTITY_P(cached)) {
    for (int i = 0; i < FONT_EXTRA_INDEX; i++) ASET(entity, i, AREF(cached, i));
    return with_entity_key(entity, extra, key);
  }
  // After a failed lookup the entity is still built and returned, just not cached.
  if (CONSP(entry)) XSETCAR(entry, entity);
  ASET(entity, FONT_TYPE_INDEX, Qfreetype);
  ASET(entity, FONT_REGISTRY_INDEX, Qiso10646_1);
  ASET(entity, FONT_FOUNDRY_INDEX, string_prop(p, FC_FOUNDRY));
  ASET(entity, FONT_FAMILY_INDEX, string_prop(p, FC_FAMILY));
  int n;
  double d;
  FcBool b;
  if (FcPatternGetInteger(p, FC_WEIGHT, 0, &n) == FcResultMatch) set_style_number(entity, FONT_WEIGHT_INDEX, n);
  // Fontconfig counts slant from 0 for roman and 100 for italic, while entities use 100 and 200.
  // The offset leaves the numbers below 100 to the reverse slants, which ftfont_spec_pattern
  // rejects.
  if (FcPatternGetInteger(p, FC_SLANT, 0, &n) == FcResultMatch) set_style_number(entity, FONT_SLANT_INDEX, n + 100);
  if (FcPatternGetInteger(p, FC_WIDTH, 0, &n) == FcResultMatch) set_style_number(entity, FONT_WIDTH_INDEX, n);
  ASET(entity, FONT_SIZE_INDEX,
       make_fixnum(FcPatternGetDouble(p, FC_PIXEL_SIZE, 0, &d) == FcResultMatch ? font_saturate_int(d) : 0));
  if (FcPatternGetInteger(p, FC_SPACING, 0, &n) == FcResultMatch) ASET(entity, FONT_SPACING_INDEX, make_fixnum(n));
  if (FcPatternGetDouble(p, FC_DPI, 0, &d) == FcResultMatch) ASET(entity, FONT_DPI_INDEX, make_fixnum(font_saturate_int(d)));
  if (FcPatternGetBool(p, FC_SCALABLE, 0, &b) == FcResultMatch && b) {
    // Replaces any pixel size set above. Size 0 tells ftfont_open to use the requested pixel size,
    // and average width 0 marks the font as scalable there.
    ASET(entity, FONT_SIZE_INDEX, make_fixnum(0));
    ASET(entity, FONT_AVGWIDTH_INDEX, make_fixnum(0));
  } else {
    ASET(entity, FONT_ADSTYLE_INDEX, get_adstyle_property(p));
    // Needs a separate look into the font file, so it is done only for fonts that are not
    // scalable, and only the first time a font is seen.
    int avg = bdf_average_width(fname, index);
    if (avg >= 0) ASET(entity, FONT_AVGWIDTH_INDEX, make_fixnum(avg));
  }
  return with_entity_key(entity, extra, key);
}

// What a spec turns into besides its pattern.
struct spec_parts {
  // Nine bytes of prefix, four of tag and the terminator make 14, so the buffer suffices. An empty
  // string means that no OpenType script was asked for.
  char otlayout[15];  // "otlayout:" and a script tag, or empty
  otf_spec *otf;
  const char *langname;  // from the registry's row
  lisp_object script;    // the script asked for, or nil
};

// Collects the characters that a font must all have. Elements that are no numbers or out of range
// are skipped; OUT is set only on success, and the caller then owns the set.
bool representative_chars_charset(lisp_object chars, FcCharSet **out) {
  FcCharSet *cs = FcCharSetCreate();
  if (!cs) return false;
  for (; CONSP(chars); chars = XCDR(chars)) {
    lisp_object c = XCAR(chars);
    if (FIXNUMP(c) && XFIXNUM(c) >= 0 && XFIXNUM(c) <= 4194303 && !FcCharSetAddChar(cs, FcChar32(XFIXNUM(c)))) {
      FcCharSetDestroy(cs);
      return false;
    }
  }
  *out = cs;
  return true;
}

bool add_lang(FcLangSet **langset, lisp_object sym) {
  // The language set is created at the first language, so a spec without one puts no language
  // condition in the pattern.
  if (!*langset && !(*langset = FcLangSetCreate())) return false;
  return FcLangSetAdd(*langset, SDATA(SYMBOL_NAME(sym)));
}

// SPEC as a listing pattern, or null when it can list nothing.
FcPattern *ftfont_spec_pattern(lisp_object spec, spec_parts *parts) {
  // Set before any return, so that the caller can read PARTS on every path. On success the caller
  // owns the pattern and must free parts->otf; on failure everything made here has been freed.
  parts->otlayout[0] = 0;
  parts->otf = nullptr;
  parts->langname = nullptr;
  parts->script = Qnil;
  int slant = FONT_SLANT_NUMERIC(spec);
  if (slant >= 0 && slant < 100) return nullptr;  // reverse italic and oblique
  lisp_object dpi_val = AREF(spec, FONT_DPI_INDEX), avg = AREF(spec, FONT_AVGWIDTH_INDEX);
  intmax_t dpi = FIXNUMP(dpi_val) ? XFIXNUM(dpi_val) : -1;
  // Three states: -1 adds no condition, 1 asks for scalable fonts and 0 for others. The :scalable
  // extra read below replaces what the average width says, just as :dpi replaces the dpi slot.
  int scalable = FIXNUMP(avg) && XFIXNUM(avg) == 0 ? 1 : -1;

  FcCharSet *charset = nullptr;
  // The set from the registry table is shared and must survive, whereas one made from
  // representative characters is destroyed here. This flag keeps the two apart in the cleanup.
  bool own_charset = false;
  FcLangSet *langset = nullptr;
  FcPattern *pattern = nullptr;
  lisp_object registry = AREF(spec, FONT_REGISTRY_INDEX);
  // These registries put no condition on characters. For any other, an unknown name means that
  // nothing can be listed; the early return needs no cleanup because nothing has been allocated
  // yet.
  if (!NILP(registry) && !EQ(registry, Qascii_0) && !EQ(registry, Qiso10646_1) && !EQ(registry, Qunicode_bmp)) {
    int row = SYMBOLP(registry) ? ftfont_get_charset(registry) : -1;
    if (row < 0) return nullptr;
    charset = fc_charset_table[row].fc_charset;
    if (const char *lang = fc_charset_table[row].lang) {
      parts->langname = lang;
      if (!(langset = FcLangSetCreate()) || !FcLangSetAdd(langset, reinterpret_cast<const FcChar8 *>(lang)))
        goto fail;
    }
  }
  for (lisp_object extra = AREF(spec, FONT_EXTRA_INDEX); CONSP(extra); extra = XCDR(extra)) {
    lisp_object key = car_or_nil(XCAR(extra)), val = cdr_or_nil(XCAR(extra));
    if (EQ(key, QCdpi)) {
      if (FIXNUMP(val)) dpi = XFIXNUM(val);
    } else if (EQ(key, QClang)) {
      if (SYMBOLP(val)) {
        if (!add_lang(&langset, val)) goto fail;
      } else {
        for (; CONSP(val); val = XCDR(val))
          if (SYMBOLP(XCAR(val)) && !add_lang(&langset, XCAR(val))) goto fail;
      }
    } else if (EQ(key, QCotf)) {
      if (!CONSP(val)) continue;
      // A second :otf replaces the first, whose spec would otherwise leak.
      free_otf_spec(parts->otf);
      if (!(parts->otf = parse_otf_spec(val))) goto fail;
      uint32_t tag = parts->otf->script_tag;
      std::memcpy(parts->otlayout, "otlayout:", 9);
      // Writes the tag's bytes from the highest down, which is their spelling order: the script
      // latn gives "otlayout:latn", a string to look for in a font's capability.
      for (int i = 0; i < 4; i++) parts->otlayout[9 + i] = char((tag >> (24 - 8 * i)) & 0xFF);
      parts->otlayout[13] = 0;
      parts->script = parts->otf->script;
    } else if (EQ(key, QCscript)) {
      parts->script = val;
    } else if (EQ(key, QCscalable)) {
      scalable = NILP(val) ? 0 : 1;
    }
  }
  // A registry's character set has precedence over the script's. A list of representative
  // characters becomes a condition that all be present; a vector means that one is enough, which
  // the pattern cannot express, so ftfont_list hands it to keep_listed_font.
  if (!NILP(parts->script) && !charset) {
    lisp_object chars = cdr_or_nil(assq_safe(parts->script, Vscript_representative_chars));
    if (CONSP(chars)) {
      if (!representative_chars_charset(chars, &charset)) goto fail;
      own_charset = true;
    }
  }
  if (!(pattern = FcPatternCreate())) goto fail;
  {
    // The braces end the scope of these variables before the fail label, since C++ does not let a
    // goto jump over an initialization into its scope.
    lisp_object foundry = AREF(spec, FONT_FOUNDRY_INDEX), family = AREF(spec, FONT_FAMILY_INDEX);
    if ((SYMBOLP(foundry) && !NILP(foundry) && !FcPatternAddString(pattern, FC_FOUNDRY, SDATA(SYMBOL_NAME(foundry)))) ||
        (SYMBOLP(family) && !NILP(family) && !FcPatternAddString(pattern, FC_FAMILY, SDATA(SYMBOL_NAME(family)))) ||
        (charset && !FcPatternAddCharSet(pattern, FC_CHARSET, charset)) ||
        (langset && !FcPatternAddLangSet(pattern, FC_LANG, langset)) ||
        (dpi >= 0 && !FcPatternAddDouble(pattern, FC_DPI, double(dpi))) ||
        (scalable >= 0 && !FcPatternAddBool(pattern, FC_SCALABLE, scalable ? FcTrue : FcFalse)))
      goto fail;
  }
  // The pattern has its own copies or references by now, so the local sets can go.
  if (langset) FcLangSetDestroy(langset);
  if (own_charset) FcCharSetDestroy(charset);
  return pattern;
fail:
  if (pattern) FcPatternDestroy(pattern);
  if (langset) FcLangSetDestroy(langset);
  if (own_charset && charset) FcCharSetDestroy(charset);
  free_otf_spec(parts->otf);
  parts->otf = nullptr;
  return nullptr;
}

// The family fontconfig gives generic name SYM (asked once, with the
// language "en" so that the locale does not choose), or nil.
lisp_object resolve_generic_family(lisp_object slot, FcPattern *pattern) {
  // The cdr of a slot is t until the family has been asked for; afterwards it holds the answer.
  // That includes nil when fontconfig had no match, in which case the caller keeps the family it
  // was given.
  if (!EQ(XCDR(slot), Qt)) return XCDR(slot);
  lisp_object generic = XCAR(slot), result = Qnil;
  // Works on a duplicate because the caller goes on to list with PATTERN, which must not receive
  // the substitutions and defaults added below.
  FcPattern *p = FcPatternDuplicate(pattern);
  if (!p) return Qnil;
  // Foundry and family of the spec would steer the match away from the generic name.
  FcPatternDel(p, FC_FOUNDRY);
  FcPatternDel(p, FC_FAMILY);
  FcPatternAddString(p, FC_FAMILY, SDATA(SYMBOL_NAME(generic)));
  FcLangSet *ls;
  if (FcPatternGetLangSet(p, FC_LANG, 0, &ls) != FcResultMatch) {
    if (FcLangSet *en = FcLangSetCreate()) {
      FcLangSetAdd(en, reinterpret_cast<const FcChar8 *>("en"));
      FcPatternAddLangSet(p, FC_LANG, en);
      FcLangSetDestroy(en);
    }
  }
  FcConfigSubstitute(nullptr, p, FcMatchPattern);
  FcDefaultSubstitute(p);
  FcResult res;
  if (FcPattern *match = FcFontMatch(nullptr, p, &res)) {
    FcChar8 *fam;
    if (FcPatternGetString(match, FC_FAMILY, 0, &fam) == FcResultMatch)
      result = intern(reinterpret_cast<const char *>(fam));
    else
      result = generic;
    FcPatternDestroy(match);
  }
  XSETCDR(slot, result);
  FcPatternDestroy(p);
  return result;
}

// The generic-family slot FAMILY names (Mono, sans serif ... in any case), or nil.
lisp_object generic_family_slot(lisp_object family) {
  lisp_object name = SYMBOL_NAME(family);
  ptrdiff_t n = SBYTES(name);
  // Lowercases a copy, as the bytes of a symbol's own name must not change.
  lisp_object lower = make_unibyte_string(SSDATA(name), n);
  unsigned char *q = SDATA(lower);
  for (ptrdiff_t i = 0; i < n; i++)
    if (q[i] >= 'A' && q[i] <= 'Z') q[i] = (unsigned char)(q[i] + 32);
  lisp_object sym = intern_1(SSDATA(lower), n);
  // Short and spaced forms lead to the full name, so "Mono" finds the monospace slot and "Sans
  // Serif" the sans-serif one. Any other family yields nil and is listed as it stands.
  if (EQ(sym, Qmono)) sym = Qmonospace;
  else if (EQ(sym, Qsans) || symbol_is_caseless(sym, "sans serif")) sym = Qsans_serif;
  return assq_safe(sym, ftfont_generic_family_list);
}

// Checks what the fontconfig listing does not settle by itself. Every condition the spec leaves
// open is skipped, and a font must pass all the others.
bool keep_listed_font(FcPattern *font, lisp_object spec, const spec_parts &parts, lisp_object chars,
                      lisp_object adstyle) {
  int n;
  lisp_object spacing = AREF(spec, FONT_SPACING_INDEX);
  // A font that reports no spacing is kept; only a different reported value rejects it.
  if (FIXNUMP(spacing) && FcPatternGetInteger(font, FC_SPACING, 0, &n) == FcResultMatch && n != XFIXNUM(spacing))
    return false;
  if (parts.otlayout[0]) {
    FcChar8 *cap;
    if (FcPatternGetString(font, FC_CAPABILITY, 0, &cap) != FcResultMatch ||
        !std::strstr(reinterpret_cast<const char *>(cap), parts.otlayout))
      return false;
  }
  if (VECTORP(chars)) {
    FcCharSet *cs;
    if (FcPatternGetCharSet(font, FC_CHARSET, 0, &cs) != FcResultMatch) return false;
    bool any = false;
    // One character of the vector is enough, so the loop stops at the first one found. An empty
    // vector accepts no font.
    for (intptr_t i = 0; i < ASIZE(chars) && !any; i++) {
      lisp_object c = AREF(chars, i);
      any = FIXNUMP(c) && XFIXNUM(c) >= 0 && XFIXNUM(c) <= 4294967295 && FcCharSetHasChar(cs, FcChar32(XFIXNUM(c)));
    }
    if (!any) return false;
  }
  if (!NILP(adstyle) || parts.langname) {
    lisp_object own = get_adstyle_property(font);
    if (!NILP(adstyle)) {
      if (NILP(own) || !names_caseless_equal(SSDATA(SYMBOL_NAME(own)), SBYTES(SYMBOL_NAME(own)),
                                             SSDATA(SYMBOL_NAME(adstyle)), SBYTES(SYMBOL_NAME(adstyle))))
        return false;
    }
    // For a registry tied to a language, a bitmap font whose adstyle names something else is
    // dropped: with jisx0208.1983-0, whose row says ja, an adstyle of ko is rejected, while a font
    // without adstyle stays.
    if (parts.langname && !NILP(own) && !symbol_is_caseless(own, parts.langname)) return false;
  }
  return true;
}

void log_unless_off(const char *action, lisp_object spec, lisp_object result) {
  // Vfont_log is t when logging is off; any other value lets the entry through.
  if (!EQ(Vfont_log, Qt)) font_add_log(action, spec, result);
}

lisp_object retype(lisp_object entity, lisp_object type) {
  // Changes the entity in place; nil from a failed match passes through unchanged.
  if (FONTP(entity)) ASET(entity, FONT_TYPE_INDEX, type);
  return entity;
}

// The frame is ignored, so all frames share one cache.
lisp_object ftfont_get_cache(frame *) { return freetype_font_cache; }

}  // namespace

// Builds a pattern from SPEC, lets fontconfig list the fonts that fit it, filters them and makes
// an entity of each one left. The result is nil when nothing fits or a step fails. After the
// pattern exists, every exit goes through done, which releases whatever has been created so far.
lisp_object ftfont_list(frame *, lisp_object spec) {
  if (!fc_init()) return Qnil;
  spec_parts parts;
  FcPattern *pattern = ftfont_spec_pattern(spec, &parts);
  if (!pattern) return Qnil;
  lisp_object val = Qnil, chars = Qnil;
  FcObjectSet *objset = nullptr;
  FcFontSet *fontset = nullptr;
  FcCharSet *cs;
  lisp_object family = AREF(spec, FONT_FAMILY_INDEX), adstyle = AREF(spec, FONT_ADSTYLE_INDEX);
  // A character set in the pattern already covers the script, so the vector is used only when
  // there is none.
  if (FcPatternGetCharSet(pattern, FC_CHARSET, 0, &cs) != FcResultMatch && !NILP(parts.script)) {
    lisp_object rep = cdr_or_nil(assq_safe(parts.script, Vscript_representative_chars));
    if (VECTORP(rep)) chars = rep;
  }
  if (SYMBOLP(family) && !NILP(family)) {
    lisp_object slot = generic_family_slot(family);
    if (CONSP(slot)) {
      // Listing does not apply fontconfig's aliases, so a generic name has to be replaced by a
      // real family before the call.
      lisp_object resolved = resolve_generic_family(slot, pattern);
      if (!NILP(resolved)) {
        FcPatternDel(pattern, FC_FAMILY);
        if (!FcPatternAddString(pattern, FC_FAMILY, SDATA(SYMBOL_NAME(resolved)))) goto done;
      }
    }
  }
  if (!SYMBOLP(adstyle) || NILP(adstyle) || SBYTES(SYMBOL_NAME(adstyle)) == 0) adstyle = Qnil;
  objset = FcObjectSetBuild(FC_FOUNDRY, FC_FAMILY, FC_WEIGHT, FC_SLANT, FC_WIDTH, FC_PIXEL_SIZE, FC_SPACING,
                            FC_SCALABLE, FC_STYLE, FC_FILE, FC_INDEX, FC_CAPABILITY, FC_FONTFORMAT, nullptr);
  // Listed patterns contain only the properties asked for. Without the character set among them,
  // keep_listed_font would reject every font when it is given a vector.
  if (!objset || (!NILP(chars) && !FcObjectSetAdd(objset, FC_CHARSET))) goto done;
  fontset = FcFontList(nullptr, pattern, objset);
  if (!fontset) goto done;
  for (int i = 0; i < fontset->nfont; i++) {
    FcPattern *font = fontset->fonts[i];
    if (!keep_listed_font(font, spec, parts, chars, adstyle)) continue;
    lisp_object entity = ftfont_pattern_entity(font, AREF(spec, FONT_EXTRA_INDEX));
    if (!NILP(entity)) val = Fcons(entity, val);
  }
  // Consing put the last font first; reversing restores fontconfig's order.
  val = Fnreverse(val);
  log_unless_off("ftfont-list", spec, val);
done:
  if (objset) FcObjectSetDestroy(objset);
  if (fontset) FcFontSetDestroy(fontset);
  FcPatternDestroy(pattern);
  free_otf_spec(parts.otf);
  return val;
}

// Finds the one font that fontconfig considers closest, after its configuration rules and defaults
// have been applied. Unlike ftfont_list it does not filter by adstyle, script or spacing.
lisp_object ftfont_match(frame *, lisp_object spec) {
  if (!fc_init()) return Qnil;
  spec_parts parts;
  FcPattern *pattern = ftfont_spec_pattern(spec, &parts);
  if (!pattern) return Qnil;
  // Only the pattern matters from here on, so the OpenType part is released at once.
  free_otf_spec(parts.otf);
  lisp_object entity = Qnil, size = AREF(spec, FONT_SIZE_INDEX), family = AREF(spec, FONT_FAMILY_INDEX);
  if (FIXNUMP(size)) FcPatternAddDouble(pattern, FC_PIXEL_SIZE, double(XFIXNUM(size)));
  if (FcConfigSubstitute(nullptr, pattern, FcMatchPattern)) {
    FcDefaultSubstitute(pattern);
    FcResult res;
    if (FcPattern *match = FcFontMatch(nullptr, pattern, &res)) {
      entity = ftfont_pattern_entity(match, AREF(spec, FONT_EXTRA_INDEX));
      FcPatternDestroy(match);
      // Fontconfig nearly always offers some font, however far from the request. For a family that
      // is not one of the generic names, a substitute of another family therefore counts as no
      // match.
      if (FONTP(entity) && SYMBOLP(family) && !NILP(family) && NILP(assq_safe(family, ftfont_generic_family_list))) {
        lisp_object got = AREF(entity, FONT_FAMILY_INDEX);
        if (!SYMBOLP(got) || NILP(Fstring_equal(SYMBOL_NAME(got), SYMBOL_NAME(family)))) entity = Qnil;
      }
    }
  }
  FcPatternDestroy(pattern);
  log_unless_off("ftfont-match", spec, entity);
  return entity;
}

lisp_object ftfont_list_family(frame *) {
  lisp_object list = Qnil;
  if (!fc_init()) return list;
  FcPattern *pattern = FcPatternCreate();
  if (!pattern) return list;
  // With the family as the only property asked for, fontconfig merges fonts that agree in it, so a
  // family does not come up once for each of its styles.
  FcObjectSet *objset = FcObjectSetBuild(FC_FAMILY, nullptr);
  if (FcFontSet *fontset = objset ? FcFontList(nullptr, pattern, objset) : nullptr) {
    for (int i = 0; i < fontset->nfont; i++) {
      FcChar8 *fam;
      if (FcPatternGetString(fontset->fonts[i], FC_FAMILY, 0, &fam) == FcResultMatch)
        list = Fcons(intern(reinterpret_cast<const char *>(fam)), list);
    }
    FcFontSetDestroy(fontset);
  }
  if (objset) FcObjectSetDestroy(objset);
  FcPatternDestroy(pattern);
  return list;
}

// This and ftfont_match2 let another driver that draws the same fonts reuse the search and label
// the entities with its own TYPE.
lisp_object ftfont_list2(frame *f, lisp_object spec, lisp_object type) {
  lisp_object list = ftfont_list(f, spec);
  for (lisp_object t = list; CONSP(t); t = XCDR(t)) retype(XCAR(t), type);
  return list;
}

lisp_object ftfont_match2(frame *f, lisp_object spec, lisp_object type) { return retype(ftfont_match(f, spec), type); }

// Null entries are operations this driver does not provide. It has no draw function: it finds,
// measures and rasterizes glyphs, and since free_bitmap is null as well, bitmaps stay the property
// of the face.
const font_driver ftfont_driver = {
    .type = Qfreetype,
    .case_sensitive = false,
    .get_cache = ftfont_get_cache,
    .list = ftfont_list,
    .match = ftfont_match,
    .list_family = ftfont_list_family,
    .free_entity = nullptr,
    .open_font = ftfont_open,
    .close_font = ftfont_close,
    .prepare_face = nullptr,
    .done_face = nullptr,
    .has_char = ftfont_has_char,
    .encode_char = ftfont_encode_char,
    .text_extents = ftfont_text_extents,
    .draw = nullptr,
    .get_bitmap = ftfont_get_bitmap,
    .free_bitmap = nullptr,
    .anchor_point = ftfont_anchor_point,
    .otf_capability = nullptr,
    .otf_drive = nullptr,
    .start_for_frame = nullptr,
    .end_for_frame = nullptr,
    .shape = nullptr,
    .check = nullptr,
    .variation_glyphs = ftfont_variation_glyphs,
    .filter_properties = ftfont_filter_properties,
    .cached_font_ok = nullptr,
    .combining_capability = ftfont_combining_capability,
    .drop_xrender_surfaces = nullptr,
};

namespace {
// After a dump is loaded the cached faces belong to another process.
void syms_of_ftfont_for_pdumper() {
  // The records are known only by addresses stored as fixnums, which mean nothing in a new
  // process. With nil here, ftfont_lookup_cache makes a new table at its first use.
  ft_face_cache = Qnil;
  register_font_driver(&ftfont_driver, nullptr);
}
}  // namespace

void syms_of_ftfont() {
  DEFSYM(Qfreetype, "freetype");
  DEFSYM(Qmonospace, "monospace");
  DEFSYM(Qsans_serif, "sans-serif");
  DEFSYM(Qsans, "sans");
  DEFSYM(Qmono, "mono");
  DEFSYM(Qiso10646_1, "iso10646-1");
  DEFSYM(Qunicode_bmp, "unicode-bmp");
  DEFSYM(Qascii_0, "ascii-0");
  DEFSYM(QCminspace, ":minspace");
  DEFSYM(QCscalable, ":scalable");
  DEFSYM(QCantialias, ":antialias");
  DEFSYM(QChinting, ":hinting");
  DEFSYM(QCautohint, ":autohint");
  DEFSYM(QCembolden, ":embolden");
  DEFSYM(QChintstyle, ":hintstyle");
  DEFSYM(QCrgba, ":rgba");
  DEFSYM(QClcdfilter, ":lcdfilter");
  DEFSYM(Qja, "ja");
  DEFSYM(Qko, "ko");
  freetype_font_cache = list1(Qt);
  staticpro(&freetype_font_cache);
  // The value t marks a name as not yet resolved; resolve_generic_family replaces it by the family
  // found.
  ftfont_generic_family_list = list3(Fcons(Qmonospace, Qt), Fcons(Qsans_serif, Qt), Fcons(Qsans, Qt));
  staticpro(&ftfont_generic_family_list);
  ft_face_cache = Qnil;
  staticpro(&ft_face_cache);
  // Runs the function now and again after a dump is loaded, so it must hold just what has to be
  // redone in each process. The symbols and lists above are set up once.
  pdumper_do_now_and_after_load(syms_of_ftfont_for_pdumper);
}
