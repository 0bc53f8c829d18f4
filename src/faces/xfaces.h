// Faces: the Lisp faces of frames and of new frames, the merging of face
// references into attribute vectors, their realization into the face cache
// and the colours they name.  Frames and terminals call in here to give a
// frame its faces, follow its colour parameters and free them.
#pragma once

#include <cstddef>
#include <cstdint>

#include "face.h"
#include "object.h"

struct frame;
struct window;

// Slots of a Lisp face vector (an `lface'); slot 0 holds the symbol `face'.
enum lface_attribute_index : int {
  LFACE_FAMILY_INDEX = 1,
  LFACE_FOUNDRY_INDEX,
  LFACE_SWIDTH_INDEX,
  LFACE_HEIGHT_INDEX,
  LFACE_WEIGHT_INDEX,
  LFACE_SLANT_INDEX,
  LFACE_UNDERLINE_INDEX,
  LFACE_INVERSE_INDEX,
  LFACE_FOREGROUND_INDEX,
  LFACE_BACKGROUND_INDEX,
  LFACE_STIPPLE_INDEX,
  LFACE_OVERLINE_INDEX,
  LFACE_STRIKE_THROUGH_INDEX,
  LFACE_BOX_INDEX,
  LFACE_FONT_INDEX,
  LFACE_INHERIT_INDEX,
  LFACE_FONTSET_INDEX,
  LFACE_DISTANT_FOREGROUND_INDEX,
  LFACE_EXTEND_INDEX,
  LFACE_VECTOR_SIZE
};

// The keyword of each slot (slot 0: `face').
extern const lisp_object face_attr_sym[LFACE_VECTOR_SIZE];

// Realized faces of every frame are freed at the next display iteration.
extern bool face_change;
// New face caches start with their menu face marked changed.
extern bool menu_face_changed_default;

// ---- Lisp faces.

// NAME with its `face-alias' chain followed (a string is interned first; nil
// and non-symbols come back as they are).  A circular chain signals
// circular-list when SIGNAL_P, else gives `default'.
lisp_object resolve_face_name(lisp_object name, bool signal_p);
// The face vector of NAME, taken as given, in F's table (F null: the
// defaults for new frames), or nil; with SIGNAL_P a missing face signals
// "Invalid face".  The defaults' entry must be a cons (wrong-type-argument listp).
lisp_object lface_from_face_name_no_resolve(frame *f, lisp_object name, bool signal_p);
// The same after resolve_face_name (NAME, SIGNAL_P).
lisp_object lface_from_face_name(frame *f, lisp_object name, bool signal_p);
// Copy the 20 slots of F's vector for NAME (taken as given) into ATTRS;
// false when F has none (or signals "Invalid face" with SIGNAL_P).
bool get_lface_attributes_no_remap(frame *f, lisp_object name, lisp_object *attrs, bool signal_p);
// The face symbol of face id ID, or nil when no face has that id.
lisp_object lface_id_to_name(ptrdiff_t id);
// The attribute equality of realized faces: same type, then eq, or equal
// bytes for strings, or `equal' for the rest (symbols and fixnums by eq only).
bool face_attr_equal_p(lisp_object a, lisp_object b);
// Whether slots 1-19 of the two attribute arrays are pairwise face_attr_equal_p.
bool lface_equal_p(const lisp_object *a, const lisp_object *b);
// Whether OBJECT is a bitmap spec: a file name, or (WIDTH HEIGHT DATA ...).
bool bitmap_spec_p(lisp_object object);

// ---- Face merging.  Nothing here signals for a bad face reference: it is
// logged in "*Messages*" and the merge fails, having merged what it could.

// A named face being merged, kept on the caller's stack; the points in force
// form a chain, newest first, through which cycles are cut.
enum named_merge_point_kind { NAMED_MERGE_POINT_NORMAL, NAMED_MERGE_POINT_REMAP };
struct named_merge_point {
  lisp_object face_name;
  named_merge_point_kind kind;
  named_merge_point *prev;
};
// Push NAME of KIND onto *CHAIN in POINT; false (nothing pushed) when that
// would merge a face inside its own merge or remap it inside its own remapping.
bool push_named_merge_point(named_merge_point *point, lisp_object name, named_merge_point_kind kind,
                            named_merge_point **chain);
// Merge the face reference REF into the 20-slot array TO; W (may be null)
// decides `:filtered' references.  ERR_MSGS logs invalid references;
// ATTR_FILTER (0 none) merges only references giving that slot non-nil.
bool merge_face_ref(window *w, frame *f, lisp_object ref, lisp_object *to, bool err_msgs,
                    named_merge_point *chain, int attr_filter);
// Merge the named face NAME (aliases and remappings applied) into TO.
bool merge_named_face(window *w, frame *f, lisp_object name, lisp_object *to, named_merge_point *chain,
                      int attr_filter);
// Merge the full attribute array FROM into TO; TO's :inherit becomes nil.
void merge_face_vectors(window *w, frame *f, const lisp_object *from, lisp_object *to, named_merge_point *chain);
// The attributes of NAME after `face-remapping-alist' into ATTRS; false when
// it has none.  SIGNAL_P: an unknown face signals, as resolve_face_name does.
bool get_lface_attributes(window *w, frame *f, lisp_object name, lisp_object *attrs, bool signal_p,
                          named_merge_point *chain);
// The value of slot ATTR_INDEX of ATTRS, looked up through :inherit.
lisp_object face_inherited_attr(window *w, frame *f, const lisp_object *attrs, int attr_index,
                                named_merge_point *chain);
// Height FROM merged onto TO (absolute, relative factor or function), or
// INVALID when FROM cannot be merged onto TO.  May run Lisp.
lisp_object merge_face_heights(lisp_object from, lisp_object to, lisp_object invalid);

// ---- Colours.

// Parse a numeric colour spec: "#" with 3, 6, 9 or 12 hex digits, "rgb:R/G/B"
// with 1-4 hex digits a part, "rgbi:R/G/B" with numbers from 0 to 1; each
// component scaled to 16 bits.  False for anything else.
bool parse_color_spec(const char *spec, unsigned short *r, unsigned short *g, unsigned short *b);
// A list whose first three elements are fixnums fills COLOR's components.
bool parse_rgb_list(lisp_object rgb_list, color_record *color);
// The perceptual distance of two colours (0 for equal ones, 589805 black to white).
int64_t color_distance(const color_record *x, const color_record *y);
// Whether colour NAME, as F's display resolves it, is gray; an unknown one is not.
bool face_color_gray_p(frame *f, const char *name);
// Whether F's display can show colour NAME (BACKGROUND_P: as a background).
bool face_color_supported_p(frame *f, const char *name, bool background_p);
// Free the NPIXELS PIXELS of X frame F's colormap where its visual lets cells be freed.
void x_free_colors(frame *f, unsigned long *pixels, int npixels);
// Free one pixel of X frame F; -1 is no pixel.
void unload_color(frame *f, unsigned long pixel);
// The shared bitmap id of stipple spec NAME on X frame F: a file name or
// (WIDTH HEIGHT DATA); 0 for nil and, logged, for a bitmap that cannot be
// made.  Signals `wrong-type-argument' for anything else.
intptr_t load_pixmap(frame *f, lisp_object name);
// Before FC is first drawn on X frame F: its GC, then its font driver's preparation.
void prepare_face_for_display(frame *f, face *fc);
// Look colour COLOR up in the Lisp tables of F's terminal: its index and
// components in *TTY_COLOR and, when STD_COLOR, the standard components of
// the name.  True also when the tables are not set up yet.  Runs Lisp.
bool tty_lookup_color(frame *f, lisp_object color, color_record *tty_color, color_record *std_color);
// The text terminals' defined_color_hook: "" gives -1, unknown names
// "unspecified-fg" and "unspecified-bg" -2 and -3.  Runs Lisp.
bool tty_defined_color(frame *f, const char *name, color_record *color, bool alloc, bool make_index);
// The colour name of text-terminal colour index PIXEL on F: -2 gives
// "unspecified-fg", -3 "unspecified-bg", other negative ones and unknown
// indices `unspecified'.  Runs Lisp.
lisp_object tty_color_name(frame *f, uint64_t pixel);
// Set FACE's foreground, background or underline colour index (by the
// attribute SLOT) for COLOR on text-terminal frame F.  Runs Lisp.
void map_tty_color(frame *f, face *fc, lisp_object color, int slot);
// The pixel of colour NAME for attribute SLOT of FACE on F, its components in
// *COLOR; a colour that does not load is logged and replaced by the frame's,
// setting the slot's defaulted flag.  May run Lisp.
uint64_t load_color2(frame *f, face *fc, lisp_object name, int slot, color_record *color);
uint64_t load_color(frame *f, face *fc, lisp_object name, int slot);

// ---- Realized faces.

extern bool tty_suppress_bold_inverse_default_colors_p;

// A new empty face cache of F.
face_cache *make_face_cache(frame *f);
// A new face with a copy of ATTRS, every other field zero, its own ASCII face.
face *make_realized_face(const lisp_object *attrs);
// The hash of an attribute array for the cache's buckets.
uint64_t lface_hash(const lisp_object *attrs);
// Put FACE into cache C under the lowest free id.
void cache_face(face_cache *c, face *fc, uint64_t hash);
// Take FACE out of C's chain and id array (not freeing it); by_id_used drops
// only when its id was the highest.
void uncache_face(face_cache *c, face *fc);
// The id of F's face for the fully specified ATTRS, realizing it when new.  May run Lisp.
int lookup_face(frame *f, lisp_object *attrs);
// The face like BASE_FACE's ASCII face but with font FONT_OBJECT (nil: none),
// made once and kept after the ASCII faces of its bucket.
int face_for_font(frame *f, lisp_object font_object, face *base_face);
// Realize ATTRS (fully specified) into C, replacing the face of FORMER_FACE_ID
// when that is 0 or more.  May run Lisp.
face *realize_face(face_cache *c, lisp_object *attrs, int former_face_id);
// The attribute array of F's realized face ID, or null when F has none.
const lisp_object *realized_face_attributes(frame *f, int id);
// Free one face of F (null: nothing) with what it holds on the display.
void free_realized_face(frame *f, face *fc);
// Free every face of C, clearing the frame's current matrices.
void free_realized_faces(face_cache *c);
// Free the realized faces of FRAME, or of every frame when it is nil.
void free_all_realized_faces(lisp_object frame);
// Unload fonts and GCs no longer needed: every 100th call or when THOROUGH.
void clear_face_cache(bool thorough);
// Mark the Lisp values of C's faces: the frames' marking calls this.
void mark_face_cache(face_cache *c);
// Null when C is sound (every face in the chain of its hash and at its id,
// ASCII faces before derived ones in every chain), else the fault found.
const char *face_cache_fault(const face_cache *c);

// ---- Basic faces and the faces of positions.  The ids answered are F's
// (for positions, the frame of W); W may be null where no window decides
// `:filtered' references.  A mouse flag asks for `mouse-face' in place of
// `face'; an attribute filter is merge_face_ref's.

// Give the new frame F its face cache and realize its basic faces.
void init_frame_faces(frame *f);
// Whether F shows on an X display that is still open.
bool x_frame_display_open_p(frame *f);
// Copy FONT_OBJECT's family, foundry, height (for F's resolution) and
// styles into the Lisp face vector LFACE (FORCE: all, else only unspecified
// ones) and make it LFACE's :font.
void set_lface_from_font(frame *f, lisp_object lface, lisp_object font_object, bool force);
// Realize F's default face from its `default' vector and colour parameters,
// then the other basic faces; false when a window-system frame lacks colours
// or a font for its default face (an old default face is then kept).
bool realize_basic_faces(frame *f);
// Write F's `menu' face into its X display's resource database for the menu widgets.
void x_update_menu_appearance(frame *f);
// Realize the basic face ID of F from the Lisp face SYMBOL onto the default.
void realize_named_face(frame *f, lisp_object symbol, int id);
// Realize F's basic faces again after its font, size or colours changed
// (nothing without a face cache); other cached faces follow at the next
// redisplay.  When they cannot be realized, signals "Cannot realize default
// face", or IN_REDISPLAY logs that and leaves F the basic faces it had.
void recompute_basic_faces(frame *f, bool in_redisplay = false);
// Copy F's changed colour parameter PARAM (now VALUE) into the matching face.
void update_face_from_frame_parameter(frame *f, lisp_object param, lisp_object value);
// The face SYMBOL (remapped) merged onto the default face; -1 when unknown
// (signalling "Invalid face" with SIGNAL_P) or when no basic faces realize.
int lookup_named_face(window *w, frame *f, lisp_object symbol, bool signal_p);
// Basic face FACE_ID after `face-remapping-alist'.
int lookup_basic_face(window *w, frame *f, int face_id);
// The face SYMBOL (remapped) merged onto realized face FACE_ID, or -1.
int lookup_derived_face(window *w, frame *f, lisp_object symbol, int face_id, bool signal_p);
// Merge onto BASE_FACE_ID: with FACE_NAME t the Lisp face of id FACE_ID, with
// another non-nil FACE_NAME that named face, with nil realized face FACE_ID.
// BASE_FACE_ID when nothing merges.
int merge_faces(window *w, lisp_object face_name, int face_id, int base_face_id);
// Face ID made STEPS steps of half a point smaller (negative: larger), and
// face ID at height H (tenths of a point); a text terminal keeps ID.
int smaller_face(frame *f, int id, int steps);
int face_with_height(frame *f, int id, int h);
// The face of character CH with face property PROP in the current buffer.
int compute_char_face(frame *f, int ch, lisp_object prop);
// The face at POS of W's buffer (the current one), from text properties and
// overlays over BASE_FACE_ID (negative: the remapped default).  *ENDPTR gets
// the next position before LIMIT where the face may change.
int face_at_buffer_position(window *w, intptr_t pos, intptr_t *endptr, intptr_t limit, bool mouse,
                            int base_face_id, int attr_filter);
// The face of an overlay string at POS of W's buffer: the text property there
// over the remapped default face, 0 with nothing to merge.
int face_for_overlay_string(window *w, intptr_t pos, intptr_t *endptr, intptr_t limit, bool mouse,
                            lisp_object overlay, int attr_filter);
// The face at POS of STRING over BASE_FACE_ID (or the remapped default when
// that is no realized face); *ENDPTR the next change, -1 for none.
int face_at_string_position(window *w, lisp_object string, ptrdiff_t pos, intptr_t bufpos, ptrdiff_t *endptr,
                            int base_face_id, bool mouse, int attr_filter);
// Free F's realized faces and face cache.
void free_frame_faces(frame *f);

// Rebuild the face ids from the defaults table of a loaded dump; every start.
void init_xfaces();
void syms_of_xfaces();
void syms_of_xfaces_color();
void syms_of_xfaces_realize();
void syms_of_xfaces_basic();
