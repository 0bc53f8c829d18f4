// Fontsets: base fontsets found by name or pattern, and the fontsets
// realized for the faces of window-system frames.
#pragma once

#include "chartab.h"
#include "object.h"

struct face;
struct frame;

// A fontset is a char-table of subtype `fontset' with these extra slots; a
// base fontset has a nil base.
enum fontset_slot_index { FS_ID, FS_NAME, FS_ASCII, FS_BASE, FS_FRAME, FS_NOFONT_FACE, FS_DEFAULT, FS_FALLBACK };
inline lisp_object &FONTSET_SLOT(lisp_object fontset, int i) { return XCHAR_TABLE(fontset)->extras[i]; }

// The table of fontsets indexed by id (its last slot always nil), and the
// default fontset at id 0.
extern lisp_object Vfontset_table, Vdefault_fontset;
// The lowest fontset id that may be free.
extern int next_fontset_id;
// The automatic fontsets ((SPEC . FONTSET) ...), how many were made, and
// the last wildcard pattern with its regular expression.
extern lisp_object auto_fontset_alist, Vcached_fontset_data;
extern int num_auto_fontsets;

// A new fontset at the lowest free id at or above next_fontset_id: a base
// fontset NAME when BASE is nil, else realized from BASE for FRAME.
lisp_object make_fontset(lisp_object frame, lisp_object name, lisp_object base);
// The fontset of ID, or nil (also for an id out of range or negative).
lisp_object fontset_from_id(int id);
// FONTSET's value for C; a base fontset other than the default falls back
// on the default fontset's value.
lisp_object fontset_ref(lisp_object fontset, int c);
// The rfont-def [FACE FONT-DEF OBJECT SCORE] of the font for C in realized
// FONTSET for FACE (CHARSET_ID preferred, or -1), or nil.
lisp_object fontset_font(lisp_object fontset, int c, face *fc, int charset_id);
// Sort order of rfont-defs: nil first, then ascending score.
int fontset_compare_rfontdef(lisp_object a, lisp_object b);

// The id of the face for character C derived from FACE on F (POS and OBJECT
// where C is, for the fontset's choice of font).  ASCII characters and raw
// bytes give FACE's ASCII face; a face without fontset and font keeps FACE.
int face_for_char(frame *f, face *fc, int c, ptrdiff_t pos, lisp_object object);
// The font-object FACE draws C with (POS, OBJECT as above), or nil.
lisp_object font_for_char(face *fc, int c, ptrdiff_t pos, lisp_object object);
// The id of a new fontset realized on F for ASCII face FACE, based on the
// fontset BASE_FONTSET_ID (its base when it is realized; the default fontset
// when the id is negative).
int make_fontset_for_ascii_face(frame *f, int base_fontset_id, face *fc);
// Drops FACE's realized fontset and its realized default fontset; FACE's
// fontset becomes -1.
void free_face_fontset(frame *f, face *fc);
// The name and the ASCII font name of fontset ID (nil when it has none).
lisp_object fontset_name(int id);
lisp_object fontset_ascii(int id);
// Clears the face caches when some fontset is realized from BASE.
void free_realized_fontsets(lisp_object base);

// The id of the base fontset NAME names (MODE 0: exact name ignoring case,
// an alias, or a wildcard pattern; 1: a regular expression; 2: exact name or
// alias only), or -1.
int fs_query_fontset(lisp_object name, int mode);
// The fontset a primitive's FONTSET argument NAME names: t the default, nil
// the frame's (the default while the frame has none), a string by name.
// Decodes *FRAME as a live frame in place.  Signals for a text frame with
// nil, an unknown name, or a NAME of another type.
lisp_object check_fontset_name(lisp_object name, lisp_object *frame);
// The regular expression for a wildcard PATTERN, or nil without wildcards.
lisp_object fontset_pattern_regexp(lisp_object pattern);
// Adds FONT_DEF to the groups of RANGE ((FROM . TO), nil for the fallback),
// after them for ADD `append', before them otherwise.
void fontset_add(lisp_object fontset, lisp_object range, lisp_object font_def, lisp_object add);
// The id of the base fontset whose ASCII font is FONT_OBJECT, made when needed.
int fontset_from_font(lisp_object font_object);
// Copies of the names of base fontsets that PATTERN matches (F and SIZE
// unused: base fontsets belong to no frame), highest id first.
lisp_object list_fontsets(frame *f, lisp_object pattern, int size);
// The name of the fontset PATTERN names (REGEXPP: a regular expression), or
// nil.  Signals wrong-type-argument stringp for a PATTERN that is no string.
lisp_object Fquery_fontset(lisp_object pattern, lisp_object regexpp);

void syms_of_fontset();
