// Fontsets: base fontsets found by name or pattern, and the fontsets
// realized for the faces of window-system frames.
#pragma once

#include "object.h"

struct face;
struct frame;

// The id of the face for character C derived from FACE on F (POS and OBJECT
// where C is, for the fontset's choice of font).  ASCII characters, raw bytes
// and faces without fontset and font keep FACE.
int face_for_char(frame *f, face *fc, int c, ptrdiff_t pos, lisp_object object);

// ---- Stand-in until Fontsets and the fonts of window-system faces: no fontset is defined ----
// The id of the base fontset NAME names (MODE 0: exact name ignoring case,
// an alias, or a wildcard pattern; 1: a regular expression; 2: exact name or
// alias only), or -1.
int fs_query_fontset(lisp_object name, int mode);
// The name of the ASCII font of fontset ID.
lisp_object fontset_ascii(int id);
// The name of the fontset PATTERN names (REGEXPP: a regular expression), or
// nil.  Signals wrong-type-argument stringp for a PATTERN that is no string.
lisp_object Fquery_fontset(lisp_object pattern, lisp_object regexpp);
// ---- End of stand-in ----
