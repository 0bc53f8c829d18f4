// The Xft font back end: fonts found through fontconfig, rendered on the
// client by Xft and sent through XRender.  Its driver table and the colour
// record it keeps per realized face.
#pragma once

#include <X11/Xft/Xft.h>

#include "xterm-display.h"

struct face;

extern const font_driver xftfont_driver;

// What a realized face of this back end keeps from prepare_face to done_face.
struct xftface_info {
  bool bg_allocated_p;  // xft_bg was allocated for the face and is freed with it
  bool fg_allocated_p;
  XftColor xft_fg;
  XftColor xft_bg;
};

// The Xft colours of GC's foreground (and background, when BG is given) on
// F.  INFO, when given, is FACE's record: its colours serve without
// allocation wherever GC's pixels are the face's.  *FG_ALLOCATED and
// *BG_ALLOCATED say what was allocated here and must be freed.
void xftfont_get_colors(frame *f, face *face, GC gc, xftface_info *info, XftColor *fg, XftColor *bg,
                        bool *fg_allocated, bool *bg_allocated);

// The advances of the N characters CHARS (bytes, taken as characters 0-255)
// in the glyphs of FNT, an open font of this back end, into ADVANCES, as Xft
// measures them but read from FreeType without rendering a glyph; false
// (ADVANCES unspecified) for a font whose advances only Xft can give.
bool xftfont_unrendered_advances(font *fnt, const char *chars, int n, int *advances);

// To be called after Xft's rendering defaults change (XftDefaultSet): the
// check whether a cached font serves an entity remembers them until then.
void xftfont_forget_rendering_defaults();

// Registration of the driver, run at once and after every dump load.
void syms_of_xftfont_for_pdumper();
