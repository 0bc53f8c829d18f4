// Faces: the Lisp faces of frames and of new frames, the merging of face
// references into attribute vectors, their realization into the face cache
// and the colours they name.  Frames and terminals call in here to give a
// frame its faces, follow its colour parameters and free them.
#pragma once

#include <cstddef>
#include <cstdint>

#include "object.h"

struct frame;
struct rerid_color;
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

// ---- Realized faces.

// ---- Stand-in until Colours and realized faces: no frame has realized faces, so there are no attributes ----
// The attribute array of F's realized face ID, or null when F has none.
const lisp_object *realized_face_attributes(frame *f, int id);
// ---- End of stand-in ----

// The colour name of text-terminal colour index PIXEL on F: -2 gives
// "unspecified-fg", -3 "unspecified-bg"; nil when F names no such colour.
lisp_object tty_color_name(frame *f, uint64_t pixel);
// Give the new frame F its face cache and realize its basic faces.
void init_frame_faces(frame *f);
// Copy F's changed colour parameter PARAM (now VALUE) into the matching face.
void update_face_from_frame_parameter(frame *f, lisp_object param, lisp_object value);
// The defined-colour hook of text terminals: whether NAME is a colour of F's
// terminal, filling *COLOR (pixel and RGB) when it is; the flags are unused.
bool tty_defined_color(frame *f, const char *name, rerid_color *color, bool alloc, bool make_index);
// Free F's realized faces and face cache.
void free_frame_faces(frame *f);

// Rebuild the face ids from the defaults table of a loaded dump; every start.
void init_xfaces();
void syms_of_xfaces();
