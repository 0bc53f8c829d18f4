// Font vectors (specs, entities, opened objects), the style tables, the
// property validators, font names (XLFD and fontconfig style) and the
// registry-to-charset map, and the font-driver registry with each frame's
// list of drivers.  Shared with the face code, the frames and the drivers.
#pragma once

#include <cstdint>

#include "composite.h"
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

// ---- Font drivers.

struct face;
struct glyph_string;
// A glyph's image as a back end's get_bitmap fills it; BUFFER belongs to the
// back end and is valid until its next glyph load.
struct font_bitmap {
  int bits_per_pixel, rows, width, pitch;
  unsigned char *buffer;
  int left, top, advance;
};

// What a driver's text_extents fills for a run of glyphs.
struct font_metrics {
  int16_t lbearing, rbearing, width, ascent, descent;
};

// A font back end: one constant table, found in a driver list by its type.
// Members marked optional may be null; every caller tests them first.
struct font_driver {
  lisp_object type;     // stored in slot 0 of every font it makes
  bool case_sensitive;  // of foundry, family and adstyle names
  lisp_object (*get_cache)(frame *f);  // a cons whose cdr is the entry list
  lisp_object (*list)(frame *f, lisp_object spec);
  lisp_object (*match)(frame *f, lisp_object spec);
  lisp_object (*list_family)(frame *f);                  // optional
  void (*free_entity)(lisp_object font_entity);          // optional
  lisp_object (*open_font)(frame *f, lisp_object font_entity, int pixel_size);
  void (*close_font)(font *font);  // may be called again on a closed font
  void (*prepare_face)(frame *f, face *face);            // optional
  void (*done_face)(frame *f, face *face);               // optional
  int (*has_char)(lisp_object font, int c);              // optional: 1, 0, or -1 cannot tell
  uint32_t (*encode_char)(font *font, int c);            // FONT_INVALID_CODE for no glyph
  void (*text_extents)(font *font, const uint32_t *code, int nglyphs, font_metrics *metrics);
  int (*draw)(glyph_string *s, int from, int to, int x, int y, bool with_background);  // required on a frame
  int (*get_bitmap)(font *font, uint32_t code, font_bitmap *bitmap, int bits_per_pixel);  // optional
  void (*free_bitmap)(font *font, font_bitmap *bitmap);                                   // optional
  int (*anchor_point)(font *font, uint32_t code, int index, int *x, int *y);              // optional
  lisp_object (*otf_capability)(font *font);                                              // optional
  void (*otf_drive)();                                                                     // reserved
  int (*start_for_frame)(frame *f);                                  // optional: 0 on success
  int (*end_for_frame)(frame *f);                                    // optional
  lisp_object (*shape)(lisp_object lgstring, lisp_object direction);  // optional
  int (*check)(frame *f, font *font);                                // optional: 0 usable, -1 not
  int (*variation_glyphs)(font *font, int c, uint32_t variations[256]);           // optional
  void (*filter_properties)(lisp_object font, lisp_object alist);                 // optional
  bool (*cached_font_ok)(frame *f, lisp_object font_object, lisp_object entity);  // optional
  lisp_object (*combining_capability)(font *font);                                // optional
  void (*drop_xrender_surfaces)(frame *f);                                        // optional
};

constexpr uint32_t FONT_INVALID_CODE = 0xFFFFFFFF;

// A node of a driver list; nodes are xmalloc'd and belong to their list.
struct font_driver_list {
  bool on;  // enabled for the frame (never on the global list)
  const font_driver *driver;
  font_driver_list *next;
};

// Every back end of the program, registered once at start-up; read by the
// name parser's filters.
extern struct font_driver_list *font_driver_list;
extern int num_font_drivers;

// The font fields of a display record: the cache the x and xft back ends
// share (a cons whose cdr is the entry list) and the open-font statistics.
struct font_display_info {
  lisp_object font_cache;
  int n_fonts;
  int smallest_char_width, smallest_font_height;
};
// Those of F's display, or null when F is not on an X display.
font_display_info *frame_font_display_info(frame *f);

// Appends DRIVER (off) to F's list, or to the global list when F is null.
// Signals when a frame is given a driver that cannot draw or a type twice.
void register_font_driver(const font_driver *driver, frame *f);
// Free F's driver list and empty it.
void free_font_driver_list(frame *f);
// Switch F's font drivers to the types in NEW_DRIVERS (t: the default set,
// nil: none); returns the types now on, in list order.
lisp_object font_update_drivers(frame *f, lisp_object new_drivers);
// A back end's per-frame pointer under its type KEY; null DATA removes it.
void font_put_frame_data(frame *f, lisp_object key, const void *data);
void *font_get_frame_data(frame *f, lisp_object key);
// Moves the pairs of ALIST named in BOOLEAN_NAMES (as t or nil) and in
// OTHER_NAMES (as they are) into FONT; both arrays end with a null entry.
void font_filter_properties(lisp_object font, lisp_object alist, const char *const boolean_names[],
                            const char *const other_names[]);
// The hooks of the driver of FACE's font, when it has them.
void font_prepare_for_face(frame *f, face *face);
void font_done_for_face(frame *f, face *face);
uint32_t font_encode_char(lisp_object font_object, int c);
void font_drop_xrender_surfaces(frame *f);
// Hands the pairs a fontconfig name gave and nobody took to every driver's filter.
void font_filter_properties_all(lisp_object font, lisp_object alist);
// What the opening driver says of font-object FONT's OpenType or combining
// capability; (nil . nil) and nil when it has no such operation.
lisp_object font_otf_capability(lisp_object font);
lisp_object font_combining_capability(lisp_object font);

// ---- The font cache and listing.

// The (COUNT . DATA) of DRIVER's entry in the cache of F; it must exist.
lisp_object font_get_cache(frame *f, const font_driver *driver);
// One more frame uses DRIVER's entry (made when missing); one fewer, and at
// 0 the entry is cleared and unlinked.
void font_prepare_cache(frame *f, const font_driver *driver);
void font_release_cache(frame *f, const font_driver *driver);
// Closes the objects and frees the entities of ENTRY (TYPE COUNT . DATA),
// then empties it.
void font_clear_cache(frame *f, lisp_object entry, const font_driver *driver);
// Clears and unlinks the entries of F's enabled back ends no frame uses.
void clear_font_cache(frame *f);
// A list of non-empty entity vectors matching SPEC, one per contributing
// back end of F, in driver-list order.
lisp_object font_list_entities(frame *f, lisp_object spec);
// The entities of VEC that pass SPEC's filters (nil: the ignore patterns only).
lisp_object font_delete_unmatched(lisp_object vec, lisp_object spec, int pixel_size);
// Whether a pattern of face-ignored-fonts matches in the LEN bytes of NAME.
bool font_is_ignored(const char *name, ptrdiff_t len);
lisp_object font_vconcat_entity_vectors(lisp_object list);
// The face font selection order: four property codes, most important first.
extern int font_sort_order[4];
// The listing LIST as one vector, sorted by PREFER (BEST_ONLY 0), or the best entity.
lisp_object font_sort_entities(lisp_object list, lisp_object prefer, frame *f, int best_only);

// ---- Font selection for faces.

// (FAMILY ALTERNATIVE...) of interned symbols; (REGISTRY ALTERNATIVE...) of
// lower-case strings.  Set from Lisp; a change frees every realized face.
extern lisp_object Vface_alternative_font_family_alist, Vface_alternative_font_registry_alist;
// One candidate while sorting: smaller scores first, then earlier back ends.
struct font_sort_data {
  uint32_t score;
  int font_driver_preference;
  lisp_object entity;
};
// Moves the score fields: the property coded by ORDER[i] (2 weight, 3 slant,
// 4 width, else size) gets bits 23 - 7i to 29 - 7i.
void font_update_sort_order(const int order[4]);
// How far ENTITY is from PREFER (values by property; a pixel size or nil):
// 0 perfect, 0xFFFFFFFF unusable (sizes more than double apart).
uint32_t font_score(lisp_object entity, const lisp_object *prefer);
// qsort order of two records: by score, then by driver preference.
int font_compare(const font_sort_data &a, const font_sort_data &b);
// The face-font-rescale-alist factor for ENTITY; 1.0 when none applies.
double font_rescale_ratio(lisp_object entity);
// Whether font-entity or font-object FONT satisfies font-spec SPEC.
bool font_match_p(lisp_object spec, lisp_object font);
// Whether the OpenType feature TABLE (an alist of a capability) supports
// FEATURES (nil separates wanted from unwanted) for SCRIPT and LANGSYS.
bool font_check_otf_features(lisp_object script, lisp_object langsys, lisp_object features, lisp_object table);
// The best entity for face attributes ATTRS and SPEC having character C (-1:
// any), trying families, foundries, registries and added styles; or nil.
lisp_object font_find_for_lface(frame *f, lisp_object *attrs, lisp_object spec, int c);
// An entity from the first enabled back end whose match accepts SPEC over ATTRS, or nil.
lisp_object font_matching_entity(frame *f, lisp_object *attrs, lisp_object spec);
// ENTITY opened at its own size, SPEC's, or the face's height rescaled; or nil.
lisp_object font_open_for_lface(frame *f, lisp_object entity, lisp_object *attrs, lisp_object spec);
// The font-object for face attributes ATTRS (an lface's values) and SPEC, or
// nil.  May change SPEC's family and size when a name read as Family-SIZE.
lisp_object font_load_for_lface(frame *f, lisp_object *attrs, lisp_object spec);

// ---- Opening fonts and font queries.

// ENTITY opened on F at PIXEL_SIZE (the entity's own size wins when it has
// one), reusing an open object of that size; nil when the back end cannot.
lisp_object font_open_entity(frame *f, lisp_object entity, int pixel_size);
// A font-object for SPEC with plain style at 12 points, or nil.
lisp_object font_open_by_spec(frame *f, lisp_object spec);
// The font NAME names opened on F, with NAME as its :user-spec; or nil.
lisp_object font_open_by_name(frame *f, lisp_object name);
// Whether FONT (an entity or object) has character C: 1, 0, or -1 cannot tell.
int font_has_char(frame *f, lisp_object font, int c);
// Sets CODE of glyph vector GLYPH and its metrics from FONT's back end.
void font_fill_lglyph_metrics(lisp_object glyph, font *font, uint32_t code);
// The font-object to show the text from POS (at POS_BYTE) of STRING (nil:
// the current buffer) in window W with face FC (null: the face there),
// lowering *LIMIT to the first character it has no glyph for (format
// characters and variation selectors pass); nil when no font shows the
// first.  An emoji C starts with the fontset's emoji font.
struct window;
lisp_object font_range(ptrdiff_t pos, ptrdiff_t pos_byte, ptrdiff_t *limit, window *w, face *fc, lisp_object string,
                       int c);
// A font-object is closed once its type slot is nil: nothing may call its back end.
inline bool FONT_OBJECT_OPEN_P(lisp_object x) { return FONT_OBJECT_P(x) && !NILP(AREF(x, FONT_TYPE_INDEX)); }

// ---- The font log.

// Adds (ACTION ARGUMENT RESULT) to font-log unless it is t, the deferred
// entry first; font vectors are logged by name.
void font_add_log(const char *action, lisp_object arg, lisp_object result);
// Keeps one entry back for the next font_add_log.
void font_deferred_log(const char *action, lisp_object arg, lisp_object result);

void syms_of_font_driver();
void syms_of_font_cache();
void syms_of_font();
void syms_of_font_open();
void syms_of_font_select();
void init_font();
