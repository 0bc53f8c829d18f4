// The FreeType back end's font objects: opening a cached face at a pixel
// size with its metrics, glyph lookup, extents, bitmaps, anchor points and
// variation glyphs, and the fontconfig patterns that find a font again for
// rendering with its rendering choices.
#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_SIZES_H

#include <cstring>
#include <initializer_list>

#include "alloc.h"
#include "charset.h"
#include "ftfont.h"

namespace {

// Valid for fonts built by ftfont_open, whose objects are allocated with the size of an
// ftfont_info. The cast relies on the font being at the start of that struct.
ftfont_info *info_of(font *f) { return reinterpret_cast<ftfont_info *>(f); }
// The font must be open: ftfont_close sets ft_size to null, and this reads through it.
FT_Face face_of(font *f) { return info_of(f)->ft_size->face; }

// FOUND tells a key that is present with value nil from a key that is missing, since both return
// nil. ftfont_open needs the difference for :minspace.
lisp_object extra_value(lisp_object font, lisp_object key, bool *found) {
  for (lisp_object t = AREF(font, FONT_EXTRA_INDEX); CONSP(t); t = XCDR(t))
    if (CONSP(XCAR(t)) && EQ(XCAR(XCAR(t)), key)) {
      *found = true;
      return XCDR(XCAR(t));
    }
  *found = false;
  return Qnil;
}

// Makes F's size the face's current one when another font of the face was used last.
void activate_size(font *f) {
  // Fonts opened on the same file and index share one FT_Face, but each has its own FT_Size.
  // FreeType loads glyphs at the face's current size, so loading without this could measure or
  // draw at another font's pixel size.
  ftfont_info *info = info_of(f);
  if (info->ft_size->face->size != info->ft_size) FT_Activate_Size(info->ft_size);
}

// UNITS in font units at SIZE pixels, rounded.
int scaled(long units, int size, int units_per_em) { return int(double(units) * size / units_per_em + 0.5); }

// With 2048 units per em at 16 pixels, an ascender of 1900 gives 15, a descender of -500 gives 4
// and a height of 2500 gives 20. The default is then ascent 15, descent 4, height 19.
// KEEP_LINE_HEIGHT takes the font's own height 20 and gives the extra pixel to the descent, 5.
// Both ways height equals ascent plus descent.
void set_vertical_metrics(font *f, FT_Face face, int size, bool scalable, bool keep_line_height) {
  int a, d, h;
  if (scalable) {
    a = scaled(face->ascender, size, face->units_per_EM);
    d = scaled(-face->descender, size, face->units_per_EM);
    h = scaled(face->height, size, face->units_per_EM);
  } else {
    // Size metrics are in 1/64 pixel, so the shift by 6 leaves whole pixels: 832 becomes 13. The
    // descender is negative below the baseline, hence the sign change before the shift.
    a = int(face->size->metrics.ascender >> 6);
    d = int(-face->size->metrics.descender >> 6);
    h = int(face->size->metrics.height >> 6);
  }
  f->ascent = a;
  if (keep_line_height) {
    f->height = h;
    f->descent = h - a;
  } else {
    f->descent = d;
    f->height = a + d;
  }
  if (scalable) {
    f->underline_position = scaled(-face->underline_position, size, face->units_per_EM);
    f->underline_thickness = scaled(face->underline_thickness, size, face->units_per_EM);
  } else {
    f->underline_position = -1;
    f->underline_thickness = 0;
  }
}

// Measures at the face's current size, so it must run after ftfont_open has set the pixel size.
// Fonts that are neither proportional nor dual skip the glyph loop and use the maximum advance.
void set_widths(font *f, FT_Face face, int size, bool scalable, intmax_t spacing) {
  if (spacing != FONT_SPACING_PROPORTIONAL && spacing != FONT_SPACING_DUAL) {
    // Cells of one width: the widest advance is every width.
    int w = scalable ? scaled(face->max_advance_width, size, face->units_per_EM)
                     : int(face->size->metrics.max_advance >> 6);
    f->min_width = f->average_width = f->space_width = w;
    return;
  }
  long sum = 0;
  int count = 0, min = 0;
  f->space_width = 0;
  for (FT_ULong c = 32; c <= 126; c++) {
    // A character that fails to load is left out of both sum and count, so it does not pull the
    // average down.
    if (FT_Load_Char(face, c, FT_LOAD_DEFAULT) != 0) continue;
    int adv = int(face->glyph->metrics.horiAdvance >> 6);
    sum += adv;
    count++;
    // Zero advances count for the average but not for the minimum; min stays 0 when no glyph has a
    // positive advance.
    if (adv > 0 && (min == 0 || adv < min)) min = adv;
    if (c == 32) f->space_width = adv;
  }
  f->min_width = min;
  f->average_width = count > 0 ? int(sum / count) : 0;
}

// The charset that encodes C for a JIS X 0208 or KS C 5601 bitmap font of
// adstyle ja or ko, or null.
charset *adstyle_charset(lisp_object font) {
  lisp_object adstyle = AREF(font, FONT_ADSTYLE_INDEX);
  if (EQ(adstyle, Qja) && charset_jisx0208 >= 0) return CHARSET_FROM_ID(charset_jisx0208);
  if (EQ(adstyle, Qko) && charset_ksc5601 >= 0) return CHARSET_FROM_ID(charset_ksc5601);
  return nullptr;
}

}  // namespace

// Opens ENTITY through the face cache, or returns nil with the reference count unchanged. The
// first font on a face uses the size FreeType made with the face; each further font gets an
// FT_Size of its own, so that setting its pixel size leaves the others as they were.
lisp_object ftfont_open(frame *, lisp_object entity, int pixel_size) {
  bool found;
  lisp_object key = extra_value(entity, QCfont_entity, &found);
  if (!CONSP(key)) return Qnil;
  lisp_object entry = ftfont_lookup_cache(entity, FTFONT_CACHE_FOR_FACE);
  if (NILP(entry)) return Qnil;
  ftfont_cache_data *data = ftfont_entry_data(entry);
  FT_Face face = data->ft_face;
  FT_Size own_size = nullptr;
  if (data->face_refcount > 0) {
    if (FT_New_Size(face, &own_size) != 0) return Qnil;
    if (FT_Activate_Size(own_size) != 0) {
      FT_Done_Size(own_size);
      return Qnil;
    }
  }
  lisp_object size_val = AREF(entity, FONT_SIZE_INDEX);
  // A nonzero size in the entity belongs to a fixed-size font and wins over PIXEL_SIZE. Scalable
  // entities carry 0 there and take the requested size.
  int size = FIXNUMP(size_val) && XFIXNUM(size_val) != 0 ? int(XFIXNUM(size_val)) : pixel_size;
  if (FT_Set_Pixel_Sizes(face, FT_UInt(size), FT_UInt(size)) != 0) {
    // With no other font on the face, the whole face is closed and the cache record cleared, so
    // that the next lookup opens it afresh instead of finding a dead pointer.
    if (data->face_refcount == 0) {
      FT_Done_Face(face);
      data->ft_face = nullptr;
    } else {
      FT_Done_Size(own_size);  // the other fonts keep theirs
    }
    return Qnil;
  }
  // Counted only after the last FreeType call that can fail, so each count is matched by one
  // ftfont_close.
  data->face_refcount++;
  // The object's length in 8-byte words after the header, rounded up so that the last partial word
  // is included: 100 bytes need 13 words.
  constexpr int words = int((sizeof(ftfont_info) - sizeof(vectorlike_header) + 7) / 8);
  lisp_object obj = font_build_object(words, Qfreetype, entity, size);
  ASET(obj, FONT_FILE_INDEX, XCAR(key));
  font *f = XFONT_OBJECT(obj);
  ftfont_info *info = info_of(f);
  // face->size is the size just set, either the face's first one or own_size, which was activated
  // above.
  info->ft_size = face->size;
  info->index = int32_t(XFIXNUM(XCDR(key)));
  std::memset(info->matrix, 0, sizeof info->matrix);
  info->display = info->xftfont = nullptr;
  info->x_display_id = 0;
  f->pixel_size = size;
  f->driver = &ftfont_driver;
  f->encoding_charset = f->repertory_charset = -1;
  f->max_width = 0;
  f->baseline_offset = f->relative_compose = f->default_ascent = 0;
  f->vertical_centering = false;

  lisp_object avg = AREF(entity, FONT_AVGWIDTH_INDEX), spacing = AREF(entity, FONT_SPACING_INDEX);
  // An average width of 0 is how ftfont_pattern_entity marks a scalable font. Bitmap fonts have
  // the recorded width or no value here.
  bool scalable = FIXNUMP(avg) && XFIXNUM(avg) == 0;
  // True only for an explicit :minspace nil. A missing key also yields nil, but leaves found
  // false; && makes sure that found is read after the call has set it.
  bool minspace_nil = NILP(extra_value(entity, QCminspace, &found)) && found;
  set_vertical_metrics(f, face, size, scalable, minspace_nil);
  set_widths(f, face, size, scalable, FIXNUMP(spacing) ? XFIXNUM(spacing) : FONT_SPACING_PROPORTIONAL);
  return obj;
}

// Calling it twice is harmless, because ft_size is null after the first time. Closing one of two
// fonts on a face frees just its size; closing the second frees the face, and FreeType frees the
// remaining size along with it.
void ftfont_close(font *f) {
  ftfont_info *info = info_of(f);
  if (!info->ft_size) return;  // closed already
  // The face's own pointer leads to the cache record: the sweep may close
  // a font whose Lisp slots are already dead.
  FT_Face face = info->ft_size->face;
  auto *data = static_cast<ftfont_cache_data *>(face->generic.data);
  if (--data->face_refcount <= 0) {
    data->face_refcount = 0;
    FT_Done_Face(face);
    // ftfont_lookup_cache opens the file again when it sees null here; the record itself stays in
    // the cache.
    data->ft_face = nullptr;
  } else {
    FT_Done_Size(info->ft_size);
  }
  info->ft_size = nullptr;
}

int ftfont_has_char(lisp_object fnt, int c) {
  // Such a font is judged by whether the charset can encode C, without looking at the font's
  // character map. This comes first, so it covers entities as well as opened fonts.
  if (charset *cs = adstyle_charset(fnt)) return ENCODE_CHAR(cs, c) != cs->invalid_code ? 1 : 0;
  if (FONT_ENTITY_P(fnt)) {
    // An entity has no open face, so the answer comes from fontconfig's cached character set, and
    // no font file is opened through FreeType.
    FcCharSet *set = ftfont_get_fc_charset(fnt);
    return set && FcCharSetHasChar(set, FcChar32(c)) ? 1 : 0;
  }
  font *f = XFONT_OBJECT(fnt);
  if (!info_of(f)->ft_size) return 0;
  return FT_Get_Char_Index(face_of(f), FT_ULong(c)) != 0 ? 1 : 0;
}

uint32_t ftfont_encode_char(font *f, int c) {
  // FreeType returns glyph 0 for a character that the font lacks, which becomes FONT_INVALID_CODE.
  FT_UInt code = FT_Get_Char_Index(face_of(f), FT_ULong(c));
  return code ? uint32_t(code) : FONT_INVALID_CODE;
}

// WIDTH is the pen position in pixels, and each glyph's bearings are taken relative to it. With a
// first glyph of advance 8 and a second with bearings -1 and 7, the second spans 7 to 15, so
// rbearing becomes at least 15. Kerning is not applied.
void ftfont_text_extents(font *f, const uint32_t *code, int nglyphs, font_metrics *metrics) {
  activate_size(f);
  FT_Face face = face_of(f);
  int width = 0;
  bool first = true;
  for (int i = 0; i < nglyphs; i++) {
    if (FT_Load_Glyph(face, code[i], FT_LOAD_DEFAULT) != 0) {
      width += f->space_width;  // measured as a space
      continue;
    }
    const FT_Glyph_Metrics &m = face->glyph->metrics;
    int lb = int(m.horiBearingX >> 6), rb = int((m.horiBearingX + m.width) >> 6);
    int asc = int(m.horiBearingY >> 6), desc = int((m.height - m.horiBearingY) >> 6);
    if (first) {
      metrics->lbearing = int16_t(lb);
      metrics->rbearing = int16_t(rb);
      metrics->ascent = int16_t(asc);
      metrics->descent = int16_t(desc);
      first = false;
    }
    if (metrics->lbearing > width + lb) metrics->lbearing = int16_t(width + lb);
    if (metrics->rbearing < width + rb) metrics->rbearing = int16_t(width + rb);
    if (metrics->ascent < asc) metrics->ascent = int16_t(asc);
    if (metrics->descent < desc) metrics->descent = int16_t(desc);
    width += int(m.horiAdvance >> 6);
  }
  metrics->width = int16_t(width);
}

// Returns -1 for depths other than 1 and 8. The depth asked for is only a request: a font with
// embedded one-bit glyphs can answer 8 with a mono bitmap, so callers must go by
// bitmap->bits_per_pixel.
int ftfont_get_bitmap(font *f, uint32_t code, font_bitmap *bitmap, int bits_per_pixel) {
  FT_Int32 flags;
  if (bits_per_pixel == 1) flags = FT_LOAD_RENDER | FT_LOAD_TARGET_MONO;
  else if (bits_per_pixel == 8) flags = FT_LOAD_RENDER;
  else return -1;
  activate_size(f);
  FT_Face face = face_of(f);
  if (FT_Load_Glyph(face, code, flags) != 0) return -1;
  FT_GlyphSlot slot = face->glyph;
  switch (slot->bitmap.pixel_mode) {
    case FT_PIXEL_MODE_MONO: bitmap->bits_per_pixel = 1; break;
    case FT_PIXEL_MODE_GRAY:
    case FT_PIXEL_MODE_LCD:
    case FT_PIXEL_MODE_LCD_V: bitmap->bits_per_pixel = 8; break;
    default: bitmap->bits_per_pixel = -1; return -1;
  }
  bitmap->rows = int(slot->bitmap.rows);
  bitmap->width = int(slot->bitmap.width);
  bitmap->pitch = slot->bitmap.pitch;
  // The buffer belongs to the face's glyph slot and is not copied. The next glyph load on this
  // face, even by another font that shares it, overwrites it, and the caller must not free it.
  bitmap->buffer = slot->bitmap.buffer;
  bitmap->left = slot->bitmap_left;
  bitmap->top = slot->bitmap_top;
  bitmap->advance = int(slot->metrics.horiAdvance >> 6);
  return 0;
}

int ftfont_anchor_point(font *f, uint32_t code, int index, int *x, int *y) {
  activate_size(f);
  FT_Face face = face_of(f);
  if (FT_Load_Glyph(face, code, FT_LOAD_DEFAULT) != 0) return -1;
  // Only outlines have numbered points; a bitmap glyph, or an index outside the outline, gives -1
  // and leaves X and Y untouched.
  if (face->glyph->format != FT_GLYPH_FORMAT_OUTLINE) return -1;
  if (index < 0 || index >= face->glyph->outline.n_points) return -1;
  *x = int(face->glyph->outline.points[index].x);
  *y = int(face->glyph->outline.points[index].y);
  return 0;
}

int ftfont_variation_glyphs(font *f, int c, uint32_t variations[256]) {
  FT_Face face = face_of(f);
  int n = 0;
  for (int i = 0; i < 256; i++) {
    // The 256 selectors lie in two Unicode blocks: entries 0 to 15 are U+FE00 to U+FE0F, and
    // entries 16 to 255 are U+E0100 to U+E01EF. An entry of 0 means the font has no such variant
    // of C.
    FT_ULong selector = i < 16 ? 0xFE00 + FT_ULong(i) : 0xE0100 + FT_ULong(i - 16);
    variations[i] = FT_Face_GetCharVariantIndex(face, FT_ULong(c), selector);
    if (variations[i]) n++;
  }
  return n;
}

lisp_object ftfont_combining_capability(font *) { return Qnil; }

namespace {
// Properties with a true or false value are listed here, those with other values in the next
// table. Both end with a null pointer, so a new name goes before it.
const char *const ftfont_booleans[] = {":antialias", ":hinting", ":verticallayout", ":autohint", ":globaladvance",
                                       ":outline", ":scalable", ":minspace", ":embolden", nullptr};
const char *const ftfont_non_booleans[] = {
    ":family",  ":familylang", ":style",     ":stylelang", ":fullname",  ":fullnamelang", ":slant",
    ":weight",  ":size",       ":width",     ":aspect",    ":pixelsize", ":spacing",      ":foundry",
    ":hintstyle", ":file",     ":index",     ":ftface",    ":rasterizer", ":scale",       ":dpi",
    ":rgba",    ":lcdfilter",  ":charset",   ":lang",      ":fontversion", ":capability", nullptr};
}  // namespace

void ftfont_filter_properties(lisp_object fnt, lisp_object alist) {
  font_filter_properties(fnt, alist, ftfont_booleans, ftfont_non_booleans);
}

// ---- Patterns for opening through fontconfig.

void ftfont_add_rendering_parameters(FcPattern *pattern, lisp_object entity) {
  static const struct {
    lisp_object key;
    const char *object;
  } bools[] = {{QCantialias, FC_ANTIALIAS}, {QChinting, FC_HINTING}, {QCautohint, FC_AUTOHINT},
               {QCembolden, FC_EMBOLDEN}},
    ints[] = {{QChintstyle, FC_HINT_STYLE}, {QCrgba, FC_RGBA}, {QClcdfilter, FC_LCD_FILTER}};
  for (lisp_object t = AREF(entity, FONT_EXTRA_INDEX); CONSP(t); t = XCDR(t)) {
    if (!CONSP(XCAR(t))) continue;
    lisp_object key = XCAR(XCAR(t)), val = XCDR(XCAR(t));
    // Any value but nil counts as true, so a symbol or number turns the option on.
    for (const auto &b : bools)
      if (EQ(key, b.key)) FcPatternAddBool(pattern, b.object, NILP(val) ? FcFalse : FcTrue);
    // These accept a number or the name of a fontconfig constant, such as hintslight. A name that
    // fontconfig does not know adds nothing to the pattern.
    for (const auto &k : ints) {
      if (!EQ(key, k.key)) continue;
      int n;
      if (FIXNUMP(val))
        FcPatternAddInteger(pattern, k.object, int(XFIXNUM(val)));
      else if (SYMBOLP(val) && FcNameConstant(SDATA(SYMBOL_NAME(val)), &n))
        FcPatternAddInteger(pattern, k.object, n);
    }
  }
}

// The caller owns the returned pattern and must destroy it. Null means that the entity lacks its
// (FILE . INDEX) key or that memory ran out.
FcPattern *ftfont_entity_pattern(lisp_object entity, int pixel_size) {
  bool found;
  lisp_object key = extra_value(entity, QCfont_entity, &found);
  if (!CONSP(key)) return nullptr;
  FcPattern *p = FcPatternCreate();
  if (!p) return nullptr;
  // Undoes the offset of 100 that ftfont_pattern_entity adds: 200 goes back to 100, fontconfig's
  // italic. Anything below 100, including an unset slant, becomes 0, which is roman.
  int slant = FONT_SLANT_NUMERIC(entity) - 100;
  FcPatternAddInteger(p, FC_WEIGHT, FONT_WEIGHT_NUMERIC(entity));
  FcPatternAddInteger(p, FC_SLANT, slant < 0 ? 0 : slant);
  FcPatternAddInteger(p, FC_WIDTH, FONT_WIDTH_NUMERIC(entity));
  FcPatternAddDouble(p, FC_PIXEL_SIZE, double(pixel_size));
  lisp_object family = AREF(entity, FONT_FAMILY_INDEX), foundry = AREF(entity, FONT_FOUNDRY_INDEX);
  if (SYMBOLP(family) && !NILP(family)) FcPatternAddString(p, FC_FAMILY, SDATA(SYMBOL_NAME(family)));
  if (SYMBOLP(foundry) && !NILP(foundry)) FcPatternAddString(p, FC_FOUNDRY, SDATA(SYMBOL_NAME(foundry)));
  lisp_object spacing = AREF(entity, FONT_SPACING_INDEX), dpi = AREF(entity, FONT_DPI_INDEX);
  lisp_object avg = AREF(entity, FONT_AVGWIDTH_INDEX);
  if (FIXNUMP(spacing)) FcPatternAddInteger(p, FC_SPACING, int(XFIXNUM(spacing)));
  if (FIXNUMP(dpi)) FcPatternAddDouble(p, FC_DPI, double(XFIXNUM(dpi)));
  if (FIXNUMP(avg) && XFIXNUM(avg) == 0) FcPatternAddBool(p, FC_SCALABLE, FcTrue);
  // The pattern takes its own reference, so the cached set stays valid after the pattern is
  // destroyed.
  if (FcCharSet *cs = ftfont_get_fc_charset(entity)) FcPatternAddCharSet(p, FC_CHARSET, cs);
  ftfont_add_rendering_parameters(p, entity);
  FcPatternAddString(p, FC_FILE, SDATA(XCAR(key)));
  FcPatternAddInteger(p, FC_INDEX, int(XFIXNUM(XCDR(key))));
  return p;
}

// Puts the choices made in REQUESTED back into MATCH, where fontconfig's result may carry other
// values. Each old value is deleted first, because adding appends and readers take the value at
// index 0.
void ftfont_fix_match(FcPattern *requested, FcPattern *match) {
  FcBool b;
  // Only an explicit false is carried over; a request for true leaves what the match says.
  for (const char *object : {FC_ANTIALIAS, FC_HINTING})
    if (FcPatternGetBool(requested, object, 0, &b) == FcResultMatch && !b) {
      FcPatternDel(match, object);
      FcPatternAddBool(match, object, FcFalse);
    }
  int n;
  for (const char *object : {FC_HINT_STYLE, FC_LCD_FILTER, FC_RGBA})
    if (FcPatternGetInteger(requested, object, 0, &n) == FcResultMatch) {
      FcPatternDel(match, object);
      FcPatternAddInteger(match, object, n);
    }
  double dpi;
  if (FcPatternGetDouble(requested, FC_DPI, 0, &dpi) == FcResultMatch) {
    FcPatternDel(match, FC_DPI);
    FcPatternAddDouble(match, FC_DPI, dpi);
  }
}
