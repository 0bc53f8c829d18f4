// Font vectors (specs, entities, opened objects), the style tables, the
// property validators, font names (XLFD and fontconfig style) and the
// registry-to-charset map, and the font-driver registry with each frame's
// list of drivers.  Shared with the face code, the frames and the drivers.
#pragma once

#include <cstdint>

#include "object.h"

struct frame;
struct charset;
struct font_driver;

// Slots of a font vector; the kind is told by its count of Lisp slots.
enum font_property_index : int {
  FONT_TYPE_INDEX,
  FONT_FOUNDRY_INDEX,
  FONT_FAMILY_INDEX,
  FONT_ADSTYLE_INDEX,
  FONT_REGISTRY_INDEX,
  FONT_WEIGHT_INDEX,
  FONT_SLANT_INDEX,
  FONT_WIDTH_INDEX,
  FONT_SIZE_INDEX,
  FONT_DPI_INDEX,
  FONT_SPACING_INDEX,
  FONT_AVGWIDTH_INDEX,
  FONT_EXTRA_INDEX,
  FONT_SPEC_MAX,  // 13 slots: a font-spec
  FONT_OBJLIST_INDEX = FONT_SPEC_MAX,
  FONT_ENTITY_MAX,  // 14 slots: a font-entity
  FONT_NAME_INDEX = FONT_ENTITY_MAX,
  FONT_FULLNAME_INDEX,
  FONT_FILE_INDEX,
  FONT_OBJECT_MAX  // 17 slots: a font-object
};

// Rows of the property table past the slots: kept in the extra list.
constexpr int FONT_LANG_PROP = 12, FONT_SCRIPT_PROP = 13, FONT_OTF_PROP = 14, FONT_PROPERTY_COUNT = 15;

// Spacing values.
constexpr int FONT_SPACING_PROPORTIONAL = 0, FONT_SPACING_DUAL = 90, FONT_SPACING_MONO = 100,
              FONT_SPACING_CHARCELL = 110;

// An opened font: its Lisp slots, then this native part, then the driver's own.
struct font {
  vectorlike_header header;
  lisp_object props[FONT_OBJECT_MAX];
  int32_t min_width, max_width, pixel_size, height, space_width, average_width;
  int32_t ascent, descent, underline_thickness, underline_position;
  bool vertical_centering;
  int32_t baseline_offset, relative_compose, default_ascent;
  int32_t encoding_charset, repertory_charset;  // charset ids, or -1
  const font_driver *driver;                    // set by the driver that opened it
};

inline bool FONTP(lisp_object x) { return PSEUDOVECTORP(x, PVEC_FONT); }
inline bool FONT_SPEC_P(lisp_object x) { return FONTP(x) && PVSIZE(x) == FONT_SPEC_MAX; }
inline bool FONT_ENTITY_P(lisp_object x) { return FONTP(x) && PVSIZE(x) == FONT_ENTITY_MAX; }
inline bool FONT_OBJECT_P(lisp_object x) { return FONTP(x) && PVSIZE(x) == FONT_OBJECT_MAX; }
inline font *XFONT_OBJECT(lisp_object x) { return static_cast<font *>(static_cast<void *>(XVECTOR(x))); }
inline void CHECK_FONT(lisp_object x) { CHECK_TYPE(FONTP(x), Qfont, x); }
inline void CHECK_FONT_SPEC(lisp_object x) { CHECK_TYPE(FONT_SPEC_P(x), Qfont_spec, x); }

// The numeric part of a packed style value (bits 8 and up).
inline int FONT_WEIGHT_NUMERIC(lisp_object f) { return FIXNUMP(AREF(f, FONT_WEIGHT_INDEX)) ? int(XFIXNUM(AREF(f, FONT_WEIGHT_INDEX)) >> 8) : -1; }
inline int FONT_SLANT_NUMERIC(lisp_object f) { return FIXNUMP(AREF(f, FONT_SLANT_INDEX)) ? int(XFIXNUM(AREF(f, FONT_SLANT_INDEX)) >> 8) : -1; }
inline int FONT_WIDTH_NUMERIC(lisp_object f) { return FIXNUMP(AREF(f, FONT_WIDTH_INDEX)) ? int(XFIXNUM(AREF(f, FONT_WIDTH_INDEX)) >> 8) : -1; }

// One style table row as written in the source: a value and up to five names.
struct table_entry {
  int numeric;
  const char *names[6];  // null-terminated
};

// The weight, slant and width tables as Lisp vectors, in that order; what the
// conversions read.  Names met for the first time are appended here only.
extern lisp_object font_style_table;
// Registry symbol -> (ENCODING-ID . REPERTORY-ID), or (REGISTRY) when unusable.
extern lisp_object font_charset_alist;
// Two specs the face code reuses, and the deferred log's 3-slot vector.
extern lisp_object scratch_font_spec, scratch_font_prefer, Vfont_log_deferred;
// Shift of each property in a match score; saved in the dump.
extern int sort_shift_bits[FONT_SIZE_INDEX + 1];

// ---- Building, copying and merging.

lisp_object font_make_spec();    // 13 slots, all nil
lisp_object font_make_entity();  // 14 slots, all nil
// A font-object of SIZE words (at least the native record); copies ENTITY's
// slots 1-12 (fresh extra pairs) when it is a font, then sets the pixel size.
lisp_object font_make_object(int size, lisp_object entity, int pixelsize);
// font_make_object plus type, XLFD name and fontconfig-style full name.
lisp_object font_build_object(int size, lisp_object type, lisp_object entity, double pixelsize);
// A new spec with FONT's slots 1-11 and a fresh extra list without :font-entity.
// Signals wrong-type-argument font.
lisp_object copy_font_spec(lisp_object font);
// TO's copy overlaid with every slot and extra pair of FROM.
lisp_object merge_font_spec(lisp_object from, lisp_object to);
// Clears PROP (and what depends on it) in the :font attribute of face ATTRS.
void font_clear_prop(lisp_object *attrs, font_property_index prop);

// ---- Properties.

// nil for "*"; a fixnum for a digit run unless FORCE_SYMBOL; else an
// interned symbol.  Signals overflow-error for a digit run past a fixnum.
lisp_object font_intern_prop(const char *str, ptrdiff_t len, bool force_symbol);
// The row of KEY in the property table, or -1.
int get_font_prop_index(lisp_object key);
// VAL checked by the validator of KEY (or of row IDX when KEY is nil); signals
// "invalid font property" with (KEY . VAL) when it is refused.
lisp_object font_prop_validate(int idx, lisp_object prop, lisp_object val);
// A packed style value for a name or number of style PROP, or -1.  With
// NOERROR, numbers between rows take the nearer row and unknown names a new row.
int font_style_to_value(font_property_index prop, lisp_object val, bool noerror);
// The style name of FONT's slot PROP (the canonical one when FOR_FACE), or nil.
lisp_object font_style_symbolic(lisp_object font, font_property_index prop, bool for_face);
// Sets, adds (in key-name order) or, for the unbound marker, removes an extra.
lisp_object font_put_extra(lisp_object font, lisp_object prop, lisp_object val);
// The pixel size SPEC asks for on frame F.
int font_pixel_size(frame *f, lisp_object spec);
// A style table as a vector of rows [VALUE NAME...].
lisp_object build_style_table(const table_entry *entry, int nelement);
// A double clipped into the int range (NaN gives 0).
int font_saturate_int(double x);

// ---- Names.

// Fills FONT from an XLFD name; 0, or -1 when it is not one.
int font_parse_xlfd(const char *name, ptrdiff_t len, lisp_object font);
// One attempt; SEGMENTS is -1 or the count of dashes (surplus ones join the family).
int font_parse_xlfd_1(const char *name, ptrdiff_t len, lisp_object font, int segments);
// The XLFD of FONT into NAME of NBYTES; its length, or -1 when it does not fit.
int font_unparse_xlfd(lisp_object font, int pixel_size, char *name, int nbytes);
// The same, of any length, in malloc'd memory the caller frees.
char *font_dynamic_unparse_xlfd(lisp_object font, int pixel_size);
// The fontconfig-style name of FONT into NAME of NBYTES; its length or -1.
int font_unparse_fcname(lisp_object font, int pixel_size, char *name, int nbytes);
// Fills spec FONT from a fontconfig, desktop or XLFD name; 0 or -1.  NAME
// must not move meanwhile: not a Lisp string's data, which a collection may move.
int font_parse_name(char *name, ptrdiff_t namelen, lisp_object font);
// A new spec parsed from string NAME with :name and :user-spec, or nil.
lisp_object font_spec_from_name(lisp_object font_name);
// A font-object's XLFD name.
lisp_object font_get_name(lisp_object font_object);
// Family (and foundry) and registry of SPEC from strings (either may be nil).
void font_parse_family_registry(lisp_object family, lisp_object registry, lisp_object font_spec);
// What font-encoding-alist gives for font name FONTNAME, or nil.
lisp_object find_font_encoding(lisp_object fontname);
// The charsets of REGISTRY's glyph codes and repertory (null for none); 0 or -1.
int font_registry_charsets(lisp_object registry, charset **encoding, charset **repertory);
// The integer part of the fourth number of a '[a b c d]' field, or -1.
int parse_matrix(const char *p, ptrdiff_t len);

// ---- Driver operations, through the driver registry.

// Hands the pairs a fontconfig name gave and nobody took to every driver's filter.
void font_filter_properties_all(lisp_object font, lisp_object alist);
// What the opening driver says of font-object FONT's OpenType or combining
// capability; (nil . nil) and nil when it has no such operation.
lisp_object font_otf_capability(lisp_object font);
lisp_object font_combining_capability(lisp_object font);
// Switch F's font drivers to the types in NEW_DRIVERS (t: the default set,
// nil: none); returns the types now on, in list order.
lisp_object font_update_drivers(frame *f, lisp_object new_drivers);
// Free F's driver list and empty it.
void free_font_driver_list(frame *f);

void syms_of_font();
void init_font();
