// The FreeType and fontconfig font back end: its driver table, the face
// cache shared by every font made from one file and index, and the
// routines the Xft back end builds on.  Only ftfont*.cc and the Xft back
// end see fontconfig and FreeType types; this header names them opaquely.
#pragma once

#include <cstdint>

#include "font.h"

struct _FcPattern;
struct _FcCharSet;
struct FT_FaceRec_;
struct FT_SizeRec_;

extern const font_driver ftfont_driver;
// ((GENERIC . FAMILY)...): FAMILY is t until fontconfig is asked, then its answer or nil.
extern lisp_object ftfont_generic_family_list;

// What the face cache holds per (FILE . INDEX); zero-filled, never freed.
struct ftfont_cache_data {
  FT_FaceRec_ *ft_face;     // null until a font is opened, and after the last closes
  _FcCharSet *fc_charset;   // null until first asked for
  intptr_t face_refcount;   // open font objects using ft_face
};

// What a font-object of the FreeType-based back ends carries past the font record.
struct ftfont_info {
  struct font font;
  FT_SizeRec_ *ft_size;  // the size object of this font on its face
  int32_t index;         // face index within the file
  int32_t matrix[4];     // xx xy yx yy in 16.16; xx 0 means no transformation
  void *display;         // the Xft back end's
  void *xftfont;
  uint32_t x_display_id;
};

enum ftfont_cache_for { FTFONT_CACHE_FOR_ENTITY, FTFONT_CACHE_FOR_FACE, FTFONT_CACHE_FOR_CHARSET };

// The cache entry (ENTITY . DATA) of KEY, a font-entity or (FILE . INDEX),
// made when missing; for a face or charset that part is made too.  Nil when
// that fails.
lisp_object ftfont_lookup_cache(lisp_object key, ftfont_cache_for purpose);
// The data record of an entry ftfont_lookup_cache gave.
ftfont_cache_data *ftfont_entry_data(lisp_object entry);
// The fontconfig character set of ENTITY's face, or null.
_FcCharSet *ftfont_get_fc_charset(lisp_object entity);
// The FreeType library, made on first need; null when that fails.
void *ftfont_library();
// The row of registry symbol REGISTRY in the registry table (its character
// set made on first use), or -1.
int ftfont_get_charset(lisp_object registry);

// The driver's operations; the Xft back end calls these directly.
lisp_object ftfont_list(frame *f, lisp_object spec);
lisp_object ftfont_match(frame *f, lisp_object spec);
lisp_object ftfont_list_family(frame *f);
// ftfont_list and ftfont_match with each entity's type set to TYPE.
lisp_object ftfont_list2(frame *f, lisp_object spec, lisp_object type);
lisp_object ftfont_match2(frame *f, lisp_object spec, lisp_object type);
lisp_object ftfont_open(frame *f, lisp_object entity, int pixel_size);
void ftfont_close(font *font);
int ftfont_has_char(lisp_object font, int c);
uint32_t ftfont_encode_char(font *font, int c);
void ftfont_text_extents(font *font, const uint32_t *code, int nglyphs, font_metrics *metrics);
int ftfont_get_bitmap(font *font, uint32_t code, font_bitmap *bitmap, int bits_per_pixel);
int ftfont_anchor_point(font *font, uint32_t code, int index, int *x, int *y);
int ftfont_variation_glyphs(font *font, int c, uint32_t variations[256]);
lisp_object ftfont_combining_capability(font *font);
void ftfont_filter_properties(lisp_object font, lisp_object alist);

// A new pattern that finds ENTITY's file again at PIXEL_SIZE, with its
// rendering extras; null when ENTITY has no file.
_FcPattern *ftfont_entity_pattern(lisp_object entity, int pixel_size);
// Adds ENTITY's rendering extras (antialias, hinting, hint style ...) to PATTERN.
void ftfont_add_rendering_parameters(_FcPattern *pattern, lisp_object entity);
// Puts the rendering choices of the requested pattern onto the matched one.
void ftfont_fix_match(_FcPattern *requested, _FcPattern *match);

void syms_of_ftfont();
