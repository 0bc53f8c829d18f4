// The core X font back end: fonts the X server holds, named by XLFD strings.
// Its driver table, the record behind its font-objects, and the pieces of
// it other X modules and the tests call by name.
#pragma once

#include <cstdint>

#include "xterm-display.h"

struct charset;

// What a font-object of this back end carries past the font record.
struct xfont_info {
  struct font font;
  Display *display;      // the connection the font was loaded on
  XFontStruct *xfont;    // owned by the font-object; null once closed
  uint32_t x_display_id; // the serial of the display record that loaded it
};

extern const font_driver xfont_driver;
// The scripts of listed fonts by their properties: an `equal' table from
// [FOUNDRY FAMILY ADSTYLE REGISTRY WEIGHT SLANT WIDTH SPACING] to a list of
// script symbols; it only grows.
extern lisp_object xfont_scripts_cache;

// The metrics of code CODE (byte1 << 8 | byte2) in XFONT, or null when the
// font has no glyph there.
XCharStruct *xfont_get_pcm(XFontStruct *xfont, uint32_t code);
// Convert NAME (internal text, NUL-terminated) in place to Latin-1 bytes:
// its new length, or -1 when a character is above U+00FF.
int xfont_encode_coding_xlfd(char *name);
// Copy the Latin-1 bytes of IN (LEN of them, or up to the NUL when LEN is
// negative; a NUL always ends it) into OUT of SIZE bytes as internal text,
// NUL-terminated: the length written, or -1 when it does not fit.
int xfont_decode_coding_xlfd(const char *in, int len, char *out, int size);
// Whether CHARS (a list: every one; a vector: any one) encode in REPERTORY,
// else ENCODING, and, when XFONT is given, have metrics there.
bool xfont_chars_supported(lisp_object chars, XFontStruct *xfont, charset *encoding, charset *repertory);
// The fonts of display DPY whose names match PATTERN (Latin-1, at most 511
// bytes), as font-entities newest-name first, for REGISTRY (nil: any) and
// SCRIPT (nil: any).  Never signals for a bad name; X errors give nil.
lisp_object xfont_list_pattern(Display *dpy, const char *pattern, lisp_object registry, lisp_object script);

// Registration: the global driver and the collector's font-cache hook.
void syms_of_xfont_for_pdumper();
