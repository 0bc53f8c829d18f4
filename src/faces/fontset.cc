// Fontsets: until they are built, no fontset is defined, so no name finds one.
#include "fontset.h"

#include "character.h"
#include "face.h"

// ---- Stand-in until Fontsets and the fonts of window-system faces: no fontset is defined, so none is found ----
int fs_query_fontset(lisp_object name, int mode) {
  (void)name, (void)mode;
  return -1;
}
lisp_object fontset_ascii(int id) {
  (void)id;
  return Qnil;
}
lisp_object Fquery_fontset(lisp_object pattern, lisp_object regexpp) {
  (void)regexpp;
  CHECK_STRING(pattern);
  return Qnil;
}
// ---- End of stand-in ----

int face_for_char(frame *f, face *fc, int c, ptrdiff_t pos, lisp_object object) {
  (void)f, (void)pos, (void)object;
  if (ASCII_CHAR_P(c) || CHAR_BYTE8_P(c) || (fc->fontset < 0 && !fc->font)) return fc->id;
  // ---- Stand-in until Fontsets and the fonts of window-system faces: no fontset chooses a font, so the face itself ----
  return fc->id;
  // ---- End of stand-in ----
}
