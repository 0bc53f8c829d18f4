// Static compositions: the `composition' text property that makes a run of
// characters display as one unit, the registry of compositions numbered by
// id, their validity test and their repair after the text around them changes.
#pragma once

#include "object.h"

// How a composition's glyphs are put together.
enum composition_method : int {
  COMPOSITION_RELATIVE = 0,                        // the run's own characters, one over another
  COMPOSITION_WITH_ALTCHARS = 2,                   // other characters in place of the run's
  COMPOSITION_WITH_RULE_ALTCHARS = 3,              // other characters placed by rules
};

// One registered composition; never freed, indexed by its id.
struct composition {
  int32_t glyph_count;
  // The layout fields are filled by the glyph producer for FONT.
  int16_t pixel_width, ascent, descent, left_bearing, right_bearing;
  int32_t column_width;  // width in columns, computed at registration
  composition_method method;
  lisp_object components_key;  // the key vector (marked by mark_composite)
  void *font;                  // the font the layout was made for; null until laid out
  int16_t *glyph_offsets;      // glyph_count (x, y) pairs
};

// Bits of the check mask of update_compositions.
constexpr int CHECK_HEAD = 1, CHECK_TAIL = 2, CHECK_INSIDE = 4;
constexpr int CHECK_BORDER = CHECK_HEAD | CHECK_TAIL, CHECK_ALL = CHECK_BORDER | CHECK_INSIDE;

// Most glyphs one composition may have.
constexpr intmax_t MAX_COMPOSITION_GLYPHS = (intmax_t(1) << 30) - 1;

extern composition **composition_table;
extern ptrdiff_t composition_table_size, n_compositions;
extern lisp_object composition_hash_table;

// The composition registered as ID (0 <= ID < n_compositions).
inline composition *composition_of(ptrdiff_t id) { return composition_table[id]; }

// The id of the composition PROP (a `composition' value over NCHARS characters
// from CHARPOS/BYTEPOS of STRING, or of the current buffer when STRING is
// nil), registering it and rewriting PROP into the registered form on first
// use; -1 when PROP cannot be registered.  Never signals for bad components;
// more than MAX_COMPOSITION_GLYPHS glyphs is memory-full.
ptrdiff_t get_composition_id(ptrdiff_t charpos, ptrdiff_t bytepos, ptrdiff_t nchars, lisp_object prop,
                             lisp_object string);
// Whether PROP over START..END has a valid form whose length matches the run.
bool composition_valid_p(ptrdiff_t start, ptrdiff_t end, lisp_object prop);
// The `composition' run at POS of OBJECT (nil: the current buffer), else with
// LIMIT >= 0 and != POS the nearest one towards LIMIT; true with *START,
// *END and *PROP describing it when found.
bool find_composition(ptrdiff_t pos, ptrdiff_t limit, ptrdiff_t *start, ptrdiff_t *end, lisp_object *prop,
                      lisp_object object);
// Puts the unregistered value ((END - START . COMPONENTS) . MODIFICATION_FUNC)
// as `composition' on START..END of OBJECT (nil: the current buffer, or a string).
void compose_text(ptrdiff_t start, ptrdiff_t end, lisp_object components, lisp_object modification_func,
                  lisp_object object);
// After a change of FROM..TO of the current buffer: repairs the compositions
// at the places CHECK_MASK names and drops `auto-composed' marks near them.
// Runs modification functions, which may signal.
void update_compositions(ptrdiff_t from, ptrdiff_t to, int check_mask);
// Calls PROP's modification function on FROM..TO, widened over invalid
// compositions that touch it.
void run_composition_function(ptrdiff_t from, ptrdiff_t to, lisp_object prop);
// Gives every `composition' value in the (FROM TO PLIST) runs of RUNS a fresh
// cons, so copied text keeps no composition identity with its source.
void make_composition_value_copy(lisp_object runs);
// Marks every registered key for the collector.
void mark_composite();

// Where point moving from LAST_PT to NEW_PT should rest so that it does not
// split a composition (a static one as a whole, an automatic one between
// its clusters): NEW_PT, or the edge in the direction of the motion.  The
// ends of the accessible text are never moved from.  May run Lisp.
ptrdiff_t composition_adjust_point(ptrdiff_t last_pt, ptrdiff_t new_pt);

// The composition state the display iterator keeps: where the next
// composition may start and the cluster being delivered.
struct display_iterator;
struct window;
struct face;
struct composition_it {
  int64_t stop_pos;        // next position where a composition may start
  int64_t id;              // static composition id or cached gstring index; -1 none
  int32_t trigger_char;    // -2 none known, -1 static, else the character whose rule matched
  int64_t rule_index;
  int64_t lookback;
  int32_t glyph_count;
  bool reversed;           // walking right to left
  display_iterator *parent_iterator;
  int64_t cluster_charpos;
  int32_t cluster_nchars;  // of the whole composition for a static one
  int32_t cluster_nbytes;
  int32_t cluster_from, cluster_to;  // glyph indices of the cluster
  int32_t cluster_width;   // columns, on text terminals
};

// Find where the next composition may start between CHARPOS and ENDPOS
// (backward when ENDPOS < CHARPOS; BYTEPOS -1: computed) of STRING (nil: the
// current buffer); INCLUDE_STATIC also looks for `composition' properties.
void composition_compute_stop_pos(composition_it *cmp_it, int64_t charpos, int64_t bytepos, int64_t endpos,
                                  lisp_object string, bool include_static);
// Whether a composition starts at CHARPOS, CMP_IT then describing it;
// BIDI_LEVEL < 0: no reordering, else its parity gives the direction.
bool composition_reseat_it(composition_it *cmp_it, int64_t charpos, int64_t bytepos, int64_t endpos, window *w,
                           int bidi_level, face *fc, lisp_object string);
// The character to show for the next cluster (-1: none), with the cluster fields set.
int composition_update_it(composition_it *cmp_it, int64_t charpos, int64_t bytepos, lisp_object string);

// --- Automatic compositions ------------------------------------------------------

// Slots of a glyph vector of a glyph string (and of the font queries'
// glyph vectors): the cluster's first and last header character index, the
// character, the font's glyph code, the advance, bearings, ascent and
// descent, and nil or an adjustment [X-OFFSET Y-OFFSET WIDTH-ADJUSTMENT].
enum lglyph_index : int {
  LGLYPH_IX_FROM,
  LGLYPH_IX_TO,
  LGLYPH_IX_CHAR,
  LGLYPH_IX_CODE,
  LGLYPH_IX_WIDTH,
  LGLYPH_IX_LBEARING,
  LGLYPH_IX_RBEARING,
  LGLYPH_IX_ASCENT,
  LGLYPH_IX_DESCENT,
  LGLYPH_IX_ADJUSTMENT,
  LGLYPH_SIZE
};

// A glyph string is [HEADER ID GLYPH...], HEADER being [FONT C1 ... Cn]
// (FONT a font-object, or a coding-system name on a text terminal), ID nil
// or its index in gstring_hash_table, and the glyphs ending at the first nil.
inline lisp_object LGSTRING_HEADER(lisp_object g) { return AREF(g, 0); }
inline lisp_object LGSTRING_FONT(lisp_object g) { return AREF(AREF(g, 0), 0); }
inline ptrdiff_t LGSTRING_CHAR_LEN(lisp_object g) { return ASIZE(AREF(g, 0)) - 1; }
inline lisp_object LGSTRING_CHAR(lisp_object g, ptrdiff_t i) { return AREF(AREF(g, 0), i + 1); }
inline lisp_object LGSTRING_ID(lisp_object g) { return AREF(g, 1); }
inline ptrdiff_t LGSTRING_GLYPH_LEN(lisp_object g) { return ASIZE(g) - 2; }
inline lisp_object LGSTRING_GLYPH(lisp_object g, ptrdiff_t i) { return AREF(g, i + 2); }

// Header -> cached glyph string, test `equal'; the display keeps only indices.
extern lisp_object gstring_hash_table;

// Whether C can be part of an automatic composition: a letter, mark,
// number, punctuation, symbol or space separator by `unicode-category-table',
// a zero-width joiner or non-joiner, or a tag character.
bool char_composable_p(int c);
// Whether automatic compositions are looked for in STRING (nil: the current
// buffer): multibyte text and `auto-composition-mode' on for the terminal.
bool auto_composition_enabled_p(lisp_object string);
// Whether OBJECT has the glyph-string layout (the glyph slots only as
// 10-slot vectors up to the first nil).
bool composition_gstring_p(lisp_object object);
// The glyphs of GSTRING up to its first nil glyph slot.
ptrdiff_t composition_gstring_glyph_count(lisp_object gstring);
// The cached glyph string of HEADER, or nil.
lisp_object composition_gstring_lookup_cache(lisp_object header);
// A copy of GSTRING with its first LEN glyphs (LEN < 0: up to the first nil)
// entered in the cache under a copy of its header; the copy has its id set.
lisp_object composition_gstring_put_cache(lisp_object gstring, ptrdiff_t len);
// The cached glyph string with index ID, or nil when there is none (an
// index that a cleared cache no longer has).
lisp_object composition_gstring_from_id(ptrdiff_t id);
// Drops the cached glyph strings shaped with FONT_OBJECT.
void composition_gstring_cache_clear_font(lisp_object font_object);
// Total advance of glyphs FROM..TO-1 of GSTRING; with METRICS, also their
// ink extents and the font's (or 1 and 0) ascent and descent.
struct font_metrics;
int composition_gstring_width(lisp_object gstring, ptrdiff_t from, ptrdiff_t to, font_metrics *metrics);
// Gives every cluster of GSTRING whose advances sum to 0 one unit of width.
void composition_gstring_adjust_zero_width(lisp_object gstring);
// The glyph string composing the text from CHARPOS (BYTEPOS -1: computed)
// of STRING (nil: the current buffer) by RULE, a [PATTERN LOOKBACK FUNCTION]
// vector, matching no further than LIMIT, shaped for window W (FC: its face
// there, or null) in DIRECTION; CH is the character whose rule it is.  nil
// when the rule does not match or the composing function gives nothing;
// errors of the composing function are logged.  May run Lisp.
lisp_object autocmp_chars(lisp_object rule, ptrdiff_t charpos, ptrdiff_t bytepos, ptrdiff_t limit, window *w,
                          face *fc, lisp_object string, lisp_object direction, int ch);
// The automatic composition around POS of STRING (nil: the current buffer):
// LIMIT > POS searches forward for one ending after POS and starting before
// LIMIT, otherwise (negative: POS) one holding POS, searching back to LIMIT;
// BACKLIM (negative: the line start) bounds where it may start.  True with
// *START, *END and *GSTRING.  Needs a window showing the current buffer.
bool find_automatic_composition(ptrdiff_t pos, ptrdiff_t limit, ptrdiff_t backlim, ptrdiff_t *start,
                                ptrdiff_t *end, lisp_object *gstring, lisp_object string);

void syms_of_composite_gstring();
void syms_of_composite_auto();
void syms_of_composite();
