// The Xft font back end: listing and matching go through the FreeType back
// end's fontconfig machinery, fonts open with Xft and draw through one
// XftDraw per frame.  It owns the Xft fonts of its font-objects, the
// colours of its realized faces and the frames' XftDraws.
#include "xftfont.h"

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_BDF_H

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string>
#include <unordered_map>
#include <vector>

#include "alloc.h"
#include "charset.h"
#include "eval.h"
#include "face.h"
#include "ftfont.h"
#include "pdumper.h"
#include "xdisp.h"
#include "dispnew.h"
#include "iterator.h"

namespace {

constexpr int STACK_CODES = 4096;

// The characters space to tilde, filled on the first open.
char ascii_printable[95];

ftfont_info *info_of(font *f) { return reinterpret_cast<ftfont_info *>(f); }
XftFont *xft_of(font *f) { return static_cast<XftFont *>(info_of(f)->xftfont); }
int screen_of(frame *f) { return XScreenNumberOfScreen(FRAME_DISPLAY_INFO(f)->screen); }

void free_native(void *p) { xfree(p); }

// ---------------------------------------------------------------------------
// Opening and closing.

// The fonts of the current configuration's system set by file, made again
// when the configuration changes (a new configuration gets new sets).
struct fonts_by_file {
  FcConfig *config = nullptr;  // referenced while indexed, so never reused meanwhile
  FcFontSet *system = nullptr;
  std::unordered_map<std::string, std::vector<FcPattern *>> faces;
};
fonts_by_file file_index;

const std::vector<FcPattern *> *system_faces_of(const char *file) {
  FcConfig *config = FcConfigGetCurrent();
  FcFontSet *system = FcConfigGetFonts(config, FcSetSystem);
  if (file_index.config != config || file_index.system != system) {
    if (file_index.config) FcConfigDestroy(file_index.config);
    file_index.faces.clear();
    file_index.config = FcConfigReference(config);
    file_index.system = system;
    for (int i = 0; system && i < system->nfont; i++) {
      FcChar8 *name;
      if (FcPatternGetString(system->fonts[i], FC_FILE, 0, &name) == FcResultMatch)
        file_index.faces[reinterpret_cast<const char *>(name)].push_back(system->fonts[i]);
    }
  }
  auto it = file_index.faces.find(file);
  return it == file_index.faces.end() ? nullptr : &it->second;
}

// XftFontMatch for PAT, which names a file.  The file is the first thing
// fontconfig compares, so when the configuration has faces of that file
// one of them wins: only they are scored, in the configuration's order
// (system fonts before the application's).  Otherwise the whole
// configuration is searched, as XftFontMatch searches it.
FcPattern *match_in_file(Display *dpy, int screen, FcPattern *pat, FcResult *result) {
  FcChar8 *file;
  if (FcPatternGetString(pat, FC_FILE, 0, &file) != FcResultMatch) return XftFontMatch(dpy, screen, pat, result);
  const std::vector<FcPattern *> *system = system_faces_of(reinterpret_cast<const char *>(file));
  FcFontSet *candidates = FcFontSetCreate();
  if (!candidates) return XftFontMatch(dpy, screen, pat, result);
  if (system)
    for (FcPattern *face : *system) {
      FcPatternReference(face);
      FcFontSetAdd(candidates, face);
    }
  if (FcFontSet *app = FcConfigGetFonts(nullptr, FcSetApplication))
    for (int i = 0; i < app->nfont; i++) {
      FcChar8 *name;
      if (FcPatternGetString(app->fonts[i], FC_FILE, 0, &name) == FcResultMatch && FcStrCmp(name, file) == 0) {
        FcPatternReference(app->fonts[i]);
        FcFontSetAdd(candidates, app->fonts[i]);
      }
    }
  FcPattern *match = nullptr;
  if (candidates->nfont == 0) {
    match = XftFontMatch(dpy, screen, pat, result);
  } else if (FcPattern *request = FcPatternDuplicate(pat)) {
    // What XftFontMatch does to the request before matching it.
    FcConfigSubstitute(nullptr, request, FcMatchPattern);
    XftDefaultSubstitute(dpy, screen, request);
    match = FcFontSetMatch(nullptr, &candidates, 1, request, result);
    FcPatternDestroy(request);
  }
  FcFontSetDestroy(candidates);
  return match;
}

// The FreeType load flags Xft loads XF's glyphs with, or 0 when its advances
// are not FreeType's alone rounded to pixels: Xft transforms, emboldens or
// evens them out itself, or they may come from a bitmap strike or a core font.
FT_Int32 plain_load_flags(Display *dpy, XftFont *xf, FT_Face face) {
  FcPattern *p = xf->pattern;
  FcBool b;
  int n;
  FcMatrix *m;
  if (!XftDefaultHasRender(dpy) || !FT_IS_SCALABLE(face) || FT_HAS_FIXED_SIZES(face)) return 0;
  if (FcPatternGetMatrix(p, FC_MATRIX, 0, &m) == FcResultMatch &&
      (m->xx != 1 || m->yy != 1 || m->xy != 0 || m->yx != 0))
    return 0;
  if (FcPatternGetInteger(p, FC_SPACING, 0, &n) == FcResultMatch && n >= FC_MONO) return 0;
  for (const char *object : {FC_EMBOLDEN, FC_VERTICAL_LAYOUT})
    if (FcPatternGetBool(p, object, 0, &b) == FcResultMatch && b) return 0;
  if (FcPatternGetBool(p, FC_GLOBAL_ADVANCE, 0, &b) == FcResultMatch && !b) return 0;
  // Unset choices take Xft's own defaults.
  FcBool antialias = FcTrue, hinting = FcTrue, autohint = FcFalse;
  int hint_style = FC_HINT_FULL, rgba = FC_RGBA_UNKNOWN;
  FcPatternGetBool(p, FC_ANTIALIAS, 0, &antialias);
  FcPatternGetBool(p, FC_HINTING, 0, &hinting);
  FcPatternGetBool(p, FC_AUTOHINT, 0, &autohint);
  FcPatternGetInteger(p, FC_HINT_STYLE, 0, &hint_style);
  FcPatternGetInteger(p, FC_RGBA, 0, &rgba);
  FT_Int32 flags = FT_LOAD_DEFAULT | FT_LOAD_NO_BITMAP;
  if (!hinting || hint_style == FC_HINT_NONE) flags |= FT_LOAD_NO_HINTING;
  // The target changes how the hinter moves points, and so the advances.
  if (!antialias)
    flags |= FT_LOAD_TARGET_MONO;
  else if (hint_style == FC_HINT_SLIGHT || hint_style == FC_HINT_MEDIUM)
    flags |= FT_LOAD_TARGET_LIGHT;
  else if (rgba == FC_RGBA_RGB || rgba == FC_RGBA_BGR)
    flags |= FT_LOAD_TARGET_LCD;
  else if (rgba == FC_RGBA_VRGB || rgba == FC_RGBA_VBGR)
    flags |= FT_LOAD_TARGET_LCD_V;
  if (autohint) flags |= FT_LOAD_FORCE_AUTOHINT;
  return flags;
}

// The widths of FNT; *EXTENTS gets those of the printable characters but
// "!" to "~" when NEED_EXTENTS or the widths need them.  Measuring through
// Xft makes it render each glyph and send it to the server, the dearest
// part of opening a font, so a fixed-width font is measured only when
// asked, and the others take their advances from FreeType where they can.
void measure_widths(font *fnt, XftFont *xf, Display *dpy, int spacing, int size, bool need_extents,
                    XGlyphInfo *extents) {
  const auto *printable = reinterpret_cast<const FcChar8 *>(ascii_printable);
  if (spacing != FONT_SPACING_PROPORTIONAL && spacing != FONT_SPACING_DUAL && spacing != FONT_SPACING_CHARCELL) {
    fnt->min_width = fnt->max_width = fnt->average_width = fnt->space_width = xf->max_advance_width;
    if (need_extents) XftTextExtents8(dpy, xf, printable + 1, 94, extents);
    return;
  }
  int advances[95];
  long rest = 0;
  if (!need_extents && xftfont_unrendered_advances(fnt, ascii_printable, 95, advances)) {
    fnt->space_width = advances[0];
    for (int i = 1; i < 95; i++) rest += advances[i];
  } else {
    XftTextExtents8(dpy, xf, printable, 1, extents);
    fnt->space_width = extents->xOff;
    XftTextExtents8(dpy, xf, printable + 1, 94, extents);
    rest = extents->xOff;
  }
  fnt->min_width = fnt->max_width = fnt->space_width;
  if (fnt->space_width <= 0) fnt->space_width = size;  // a blank space glyph still takes room
  fnt->average_width = int((fnt->space_width + rest) / 95);
}

// The integer BDF property NAME of FACE into *OUT, when it has one.
void bdf_property(FT_Face face, const char *name, int32_t *out) {
  BDF_PropertyRec rec;
  if (FT_Get_BDF_Property(face, name, &rec) != 0) return;
  if (rec.type == BDF_PROPERTY_TYPE_INTEGER) *out = rec.u.integer;
  if (rec.type == BDF_PROPERTY_TYPE_CARDINAL && rec.u.cardinal <= INT32_MAX) *out = int32_t(rec.u.cardinal);
}

lisp_object xftfont_open(frame *f, lisp_object entity, int pixel_size) {
  lisp_object key = Qnil;
  for (lisp_object t = AREF(entity, FONT_EXTRA_INDEX); CONSP(t); t = XCDR(t))
    if (CONSP(XCAR(t)) && EQ(XCAR(XCAR(t)), QCfont_entity)) key = XCDR(XCAR(t));
  if (!CONSP(key)) return Qnil;
  lisp_object size_val = AREF(entity, FONT_SIZE_INDEX);
  double size = FIXNUMP(size_val) && XFIXNUM(size_val) != 0 ? double(XFIXNUM(size_val)) : double(pixel_size);
  x_display_info *dpyinfo = FRAME_DISPLAY_INFO(f);
  Display *dpy = dpyinfo->display;

  // Made before input is blocked: finding the entity's character set may allocate.
  FcPattern *pat = ftfont_entity_pattern(entity, int(size));
  if (!pat) return Qnil;
  block_input();
  XftDefaultSubstitute(dpy, screen_of(f), pat);
  FcResult result;
  FcPattern *match = match_in_file(dpy, screen_of(f), pat, &result);
  if (match) ftfont_fix_match(pat, match);
  FcPatternDestroy(pat);
  XftFont *xf = match ? XftFontOpenPattern(dpy, match) : nullptr;
  if (!xf) {
    unblock_input();
    if (match) FcPatternDestroy(match);
    return Qnil;
  }
  FT_Face ft_face = XftLockFace(xf);
  unblock_input();

  constexpr int words = int((sizeof(ftfont_info) - sizeof(vectorlike_header) + 7) / 8);
  lisp_object font_object = font_build_object(words, AREF(entity, FONT_TYPE_INDEX), entity, size);
  ASET(font_object, FONT_FILE_INDEX, XCAR(key));
  font *fnt = XFONT_OBJECT(font_object);
  ftfont_info *info = info_of(fnt);
  fnt->pixel_size = int(size);
  fnt->driver = &xftfont_driver;
  fnt->encoding_charset = fnt->repertory_charset = -1;
  info->display = dpy;
  info->xftfont = xf;
  info->x_display_id = uint32_t(dpyinfo->serial);
  info->index = 0;
  std::memset(info->matrix, 0, sizeof info->matrix);
  FcMatrix *matrix;
  if (FcPatternGetMatrix(xf->pattern, FC_MATRIX, 0, &matrix) == FcResultMatch) {
    info->matrix[0] = int32_t(matrix->xx * 65536);  // xx
    info->matrix[1] = int32_t(matrix->xy * 65536);  // xy
    info->matrix[2] = int32_t(matrix->yx * 65536);  // yx
    info->matrix[3] = int32_t(matrix->yy * 65536);  // yy
  }
  if (!ascii_printable[0])
    for (int i = 0; i < 95; i++) ascii_printable[i] = char(' ' + i);

  lisp_object spacing = AREF(entity, FONT_SPACING_INDEX);
  XGlyphInfo extents;
  bool override = size >= 5 && xft_font_ascent_descent_override;
  block_input();
  measure_widths(fnt, xf, dpy, FIXNUMP(spacing) ? int(XFIXNUM(spacing)) : 0, int(size), override, &extents);
  unblock_input();

  fnt->ascent = xf->ascent;
  fnt->descent = xf->descent;
  // Some fonts claim less room than their printable glyphs take.
  if (override) {
    if (fnt->ascent < extents.y) fnt->ascent = extents.y;
    if (fnt->descent < extents.height - extents.y) fnt->descent = extents.height - extents.y;
  }
  fnt->height = fnt->ascent + fnt->descent;

  if (FIXNUMP(size_val) && XFIXNUM(size_val) == 0 && ft_face->units_per_EM > 0) {
    int upem = ft_face->units_per_EM;
    fnt->underline_position = int(-double(ft_face->underline_position) * size / upem);
    fnt->underline_thickness = int(double(ft_face->underline_thickness) * size / upem);
    // A thick line grows downwards from its position: keep it off the next row.
    if (fnt->underline_thickness > 2) fnt->underline_position -= fnt->underline_thickness / 2;
  } else {
    fnt->underline_position = -1;
    fnt->underline_thickness = 0;
  }
  info->ft_size = ft_face->size;
  fnt->baseline_offset = fnt->relative_compose = fnt->default_ascent = 0;
  fnt->vertical_centering = false;
  if (!FT_IS_SFNT(ft_face)) {
    bdf_property(ft_face, "_VOMB_BASELINE_OFFSET", &fnt->baseline_offset);
    bdf_property(ft_face, "_VOMB_RELATIVE_COMPOSE", &fnt->relative_compose);
    bdf_property(ft_face, "_VOMB_DEFAULT_ASCENT", &fnt->default_ascent);
  }
  return font_object;
}

void xftfont_close(font *fnt) {
  ftfont_info *info = info_of(fnt);
  XftFont *xf = xft_of(fnt);
  if (!xf) return;
  // A display that went away took its fonts' resources with it.
  x_display_info *d = x_display_info_for_display(static_cast<Display *>(info->display));
  if (d && uint32_t(d->serial) == info->x_display_id) {
    block_input();
    XftUnlockFace(xf);
    XftFontClose(d->display, xf);
    unblock_input();
  }
  info->xftfont = nullptr;
  info->ft_size = nullptr;
}

// ---------------------------------------------------------------------------
// Faces and colours.

void xftfont_prepare_face(frame *f, face *fc) {
  if (!fc->gc) return;
  auto *info = static_cast<xftface_info *>(xzalloc(sizeof(xftface_info)));
  xftfont_get_colors(f, fc, static_cast<GC>(fc->gc), nullptr, &info->xft_fg, &info->xft_bg, &info->fg_allocated_p,
                     &info->bg_allocated_p);
  fc->font_driver_data = info;
}

void xftfont_done_face(frame *f, face *fc) {
  auto *info = static_cast<xftface_info *>(fc->font_driver_data);
  if (!info) return;
  x_display_info *d = FRAME_DISPLAY_INFO(f);
  block_input();
  if (info->fg_allocated_p) XftColorFree(d->display, d->visual, d->colormap, &info->xft_fg);
  if (info->bg_allocated_p) XftColorFree(d->display, d->visual, d->colormap, &info->xft_bg);
  unblock_input();
  xfree(info);
  fc->font_driver_data = nullptr;
}

// ---------------------------------------------------------------------------
// Queries.

int xftfont_has_char(lisp_object fnt, int c) {
  lisp_object adstyle = AREF(fnt, FONT_ADSTYLE_INDEX);
  bool adstyle_set = (EQ(adstyle, Qja) && charset_jisx0208 >= 0) || (EQ(adstyle, Qko) && charset_ksc5601 >= 0);
  if (adstyle_set || FONT_ENTITY_P(fnt)) return ftfont_has_char(fnt, c);
  XftFont *xf = xft_of(XFONT_OBJECT(fnt));
  if (!xf) return 0;
  return XftCharExists(static_cast<Display *>(info_of(XFONT_OBJECT(fnt))->display), xf, FcChar32(c)) ? 1 : 0;
}

uint32_t xftfont_encode_char(font *fnt, int c) {
  XftFont *xf = xft_of(fnt);
  if (!xf) return FONT_INVALID_CODE;
  FT_UInt code = XftCharIndex(static_cast<Display *>(info_of(fnt)->display), xf, FcChar32(c));
  return code ? uint32_t(code) : FONT_INVALID_CODE;
}

void xftfont_text_extents(font *fnt, const uint32_t *code, int nglyphs, font_metrics *metrics) {
  XGlyphInfo extents = {};
  block_input();
  XftGlyphExtents(static_cast<Display *>(info_of(fnt)->display), xft_of(fnt), reinterpret_cast<const FT_UInt *>(code),
                  nglyphs, &extents);
  unblock_input();
  metrics->lbearing = int16_t(-extents.x);
  metrics->rbearing = int16_t(extents.width - extents.x);
  metrics->width = int16_t(extents.xOff);
  metrics->ascent = int16_t(extents.y);
  metrics->descent = int16_t(extents.height - extents.y);
}

// ---------------------------------------------------------------------------
// Drawing.

XftDraw *frame_draw(frame *f) {
  auto *draw = static_cast<XftDraw *>(font_get_frame_data(f, Qxft));
  if (draw) return draw;
  x_display_info *d = FRAME_DISPLAY_INFO(f);
  x_mark_frame_dirty(f);
  draw = XftDrawCreate(d->display, FRAME_X_OUTPUT(f)->draw_desc, d->visual, d->colormap);
  font_put_frame_data(f, Qxft, draw);
  return draw;
}

// Fill S's background behind the text through the frame's XRender picture;
// false when the display or the frame cannot.
bool fill_background_with_xrender(glyph_string *s, int x, int y) {
  frame *f = s->f;
  x_display_info *d = FRAME_DISPLAY_INFO(f);
  if (!d->alpha_bits || !d->xrender_supported || (d->xrender_major == 0 && d->xrender_minor < 2)) return false;
  x_frame_output *out = FRAME_X_OUTPUT(f);
  x_xr_ensure_picture(f);
  if (out->picture == None) return false;
  XRenderColor color;
  x_xr_apply_ext_clip(f, static_cast<GC>(s->gc));
  x_xrender_color_from_gc_background(f, static_cast<GC>(s->gc), &color, s->hl != DRAW_CURSOR);
  XRenderFillRectangle(d->display, PictOpSrc, out->picture, &color, x, y - s->font->ascent, unsigned(s->width),
                       unsigned(s->font->height));
  x_xr_reset_ext_clip(f);
  x_mark_frame_dirty(f);
  return true;
}

int xftfont_draw(glyph_string *s, int from, int to, int x, int y, bool with_background) {
  frame *f = s->f;
  face *fc = s->face;
  font *fnt = s->font;
  XftFont *xf = xft_of(fnt);
  x_display_info *d = FRAME_DISPLAY_INFO(f);
  int n = to - from;
  if (n <= 0 || !xf) return 0;
  ptrdiff_t count = specpdl_depth();
  // Allocated before input is blocked: running out of memory signals.
  FT_UInt stack_codes[STACK_CODES];
  FT_UInt *codes = stack_codes;
  if (n > STACK_CODES) {
    codes = static_cast<FT_UInt *>(xmalloc(size_t(n) * sizeof *codes));
    record_unwind_protect_ptr(free_native, codes);
  }
  block_input();
  XftDraw *draw = frame_draw(f);
  auto *info = fc && fc->font == fnt ? static_cast<xftface_info *>(fc->font_driver_data) : nullptr;
  XftColor fg, bg;
  bool fg_allocated, bg_allocated;
  xftfont_get_colors(f, fc, static_cast<GC>(s->gc), info, &fg, with_background ? &bg : nullptr, &fg_allocated,
                     &bg_allocated);
  if (s->num_clips > 0) {
    XRectangle rects[2];
    for (int i = 0; i < s->num_clips && i < 2; i++)
      rects[i] = {s->clip[i].x, s->clip[i].y, s->clip[i].width, s->clip[i].height};
    XftDrawSetClipRectangles(draw, 0, 0, rects, s->num_clips);
  } else {
    XftDrawSetClip(draw, nullptr);
  }
  if (with_background) {
    int height = fnt->height, ascent = fnt->ascent;
    const glyph *g = s->first_glyph;
    // A box drawn for a glyphless character has the height of its text.
    if (g && g->kind == glyphless_glyph &&
        (g->code.glyphless.method == glyphless_hex_code || g->code.glyphless.method == glyphless_acronym))
      height = ascent = g->slice.glyphless.lower_yoff - g->slice.glyphless.upper_yoff;
    if (!fill_background_with_xrender(s, x, y))
      XftDrawRect(draw, &bg, x, y - ascent, unsigned(s->width), unsigned(height));
  }
  for (int i = 0; i < n; i++) codes[i] = s->char2b[from + i];
  if (s->padding_p)
    for (int i = 0; i < n; i++) XftDrawGlyphs(draw, &fg, xf, x + i, y, codes + i, 1);
  else
    XftDrawGlyphs(draw, &fg, xf, x, y, codes, n);
  x_mark_frame_dirty(f);
  if (with_background && bg_allocated) XftColorFree(d->display, d->visual, d->colormap, &bg);
  if (fg_allocated) XftColorFree(d->display, d->visual, d->colormap, &fg);
  unblock_input();
  unbind_to(count, Qnil);
  return n;
}

int xftfont_end_for_frame(frame *f) {
  x_display_info *d = FRAME_DISPLAY_INFO(f);
  if (!d || !d->display) return 0;
  block_input();
  if (auto *draw = static_cast<XftDraw *>(font_get_frame_data(f, Qxft))) XftDrawDestroy(draw);
  font_put_frame_data(f, Qxft, nullptr);
  unblock_input();
  return 0;
}

void xftfont_drop_xrender_surfaces(frame *f) {
  x_frame_output *out = FRAME_X_OUTPUT(f);
  if (out->draw_desc != out->window_desc) xftfont_end_for_frame(f);
}

// Whether boolean OBJECT is the same in both patterns (or absent from both).
bool same_bool(FcPattern *a, FcPattern *b, const char *object) {
  FcBool x, y;
  FcResult ra = FcPatternGetBool(a, object, 0, &x), rb = FcPatternGetBool(b, object, 0, &y);
  if (ra != FcResultMatch || rb != FcResultMatch) return (ra == FcResultMatch) == (rb == FcResultMatch);
  return (x != FcFalse) == (y != FcFalse);
}

bool same_int(FcPattern *a, FcPattern *b, const char *object) {
  int x, y;
  FcResult ra = FcPatternGetInteger(a, object, 0, &x), rb = FcPatternGetInteger(b, object, 0, &y);
  if (ra != FcResultMatch || rb != FcResultMatch) return (ra == FcResultMatch) == (rb == FcResultMatch);
  return x == y;
}

// Xft's rendering defaults for one screen, as XftDefaultSubstitute fills
// an empty pattern.  Xft reads them once per display and changes them only
// through XftDefaultSet, after which xftfont_forget_rendering_defaults is
// called; each default is given only where a pattern lacks that object, so
// the cached-font check can take them from here.
struct rendering_defaults {
  intptr_t display_serial = -1;
  int screen = -1;
  FcPattern *pattern = nullptr;
};
rendering_defaults defaults_memo;

FcPattern *rendering_defaults_of(frame *f) {
  x_display_info *d = FRAME_DISPLAY_INFO(f);
  int screen = screen_of(f);
  if (defaults_memo.pattern && defaults_memo.display_serial == intptr_t(d->serial) && defaults_memo.screen == screen)
    return defaults_memo.pattern;
  xftfont_forget_rendering_defaults();
  FcPattern *p = FcPatternCreate();
  XftDefaultSubstitute(d->display, screen, p);
  defaults_memo = {intptr_t(d->serial), screen, p};
  return p;
}

bool xftfont_cached_font_ok(frame *f, lisp_object font_object, lisp_object entity) {
  XftFont *xf = xft_of(XFONT_OBJECT(font_object));
  if (!xf) return false;
  block_input();
  FcPattern *wanted = FcPatternCreate();
  ftfont_add_rendering_parameters(wanted, entity);
  // An object WANTED lacks is what XftDefaultSubstitute would give it.
  FcPattern *defaults = rendering_defaults_of(f);
  auto source = [&](const char *object) {
    FcValue v;
    return FcPatternGet(wanted, object, 0, &v) == FcResultMatch ? wanted : defaults;
  };
  bool ok = true;
  for (const char *b : {FC_ANTIALIAS, FC_HINTING, FC_AUTOHINT, FC_EMBOLDEN})
    if (ok && !same_bool(source(b), xf->pattern, b)) ok = false;
  for (const char *i : {FC_HINT_STYLE, FC_LCD_FILTER, FC_RGBA})
    if (ok && !same_int(source(i), xf->pattern, i)) ok = false;
  FcPatternDestroy(wanted);
  unblock_input();
  return ok;
}

lisp_object xftfont_list(frame *f, lisp_object spec) { return ftfont_list2(f, spec, Qxft); }
lisp_object xftfont_match(frame *f, lisp_object spec) { return ftfont_match2(f, spec, Qxft); }
lisp_object xftfont_get_cache(frame *f) { return FRAME_DISPLAY_INFO(f)->fonts.font_cache; }

// The colour of XC on F with its components, allocated through Xft when it
// can be; else the pixel as it is, not to be freed.
void resolve_color(frame *f, XColor *xc, XftColor *out, bool *allocated) {
  x_display_info *d = FRAME_DISPLAY_INFO(f);
  XRenderColor rc = {xc->red, xc->green, xc->blue, 0xFFFF};
  if (XftColorAllocValue(d->display, d->visual, d->colormap, &rc, out)) {
    *allocated = true;
    return;
  }
  // The context draws with this pixel already: it needs no cell of its own.
  out->pixel = xc->pixel;
  out->color = rc;
  *allocated = false;
}

}  // namespace

void xftfont_forget_rendering_defaults() {
  if (defaults_memo.pattern) FcPatternDestroy(defaults_memo.pattern);
  defaults_memo = {};
}

bool xftfont_unrendered_advances(font *fnt, const char *chars, int n, int *advances) {
  XftFont *xf = xft_of(fnt);
  if (!xf) return false;
  auto *dpy = static_cast<Display *>(info_of(fnt)->display);
  block_input();
  // Locking sets the face to this font's size: another font of the file may have used it since.
  FT_Face face = XftLockFace(xf);
  FT_Int32 flags = face ? plain_load_flags(dpy, xf, face) : 0;
  bool ok = flags != 0;
  for (int i = 0; ok && i < n; i++) {
    FT_UInt glyph = XftCharIndex(dpy, xf, FcChar32(static_cast<unsigned char>(chars[i])));
    if (FT_Load_Glyph(face, glyph, flags) != 0) {
      ok = false;  // Xft would try again from a bitmap: leave it to Xft
      break;
    }
    FT_Pos x = face->glyph->advance.x;
    advances[i] = int(((x + 32) & -64) >> 6);  // rounded to whole pixels as Xft rounds it
  }
  if (face) XftUnlockFace(xf);
  unblock_input();
  return ok;
}

void xftfont_get_colors(frame *f, face *fc, GC gc, xftface_info *info, XftColor *fg, XftColor *bg,
                        bool *fg_allocated, bool *bg_allocated) {
  *fg_allocated = *bg_allocated = false;
  if (info && fc && gc == static_cast<GC>(fc->gc)) {
    *fg = info->xft_fg;
    if (bg) *bg = info->xft_bg;
    return;
  }
  x_display_info *d = FRAME_DISPLAY_INFO(f);
  block_input();
  XGCValues values;
  XGetGCValues(d->display, gc, GCForeground | GCBackground, &values);
  bool fg_done = false, bg_done = !bg;
  if (info && fc) {
    if (values.foreground == fc->foreground) *fg = info->xft_fg, fg_done = true;
    else if (values.foreground == fc->background) *fg = info->xft_bg, fg_done = true;
    if (bg && values.background == fc->background) *bg = info->xft_bg, bg_done = true;
    else if (bg && values.background == fc->foreground) *bg = info->xft_fg, bg_done = true;
  }
  if (!fg_done || !bg_done) {
    XColor colors[2] = {};
    colors[0].pixel = values.foreground;
    colors[1].pixel = values.background;
    x_query_colors(f, colors, bg ? 2 : 1);
    resolve_color(f, &colors[0], fg, fg_allocated);
    if (bg) resolve_color(f, &colors[1], bg, bg_allocated);
  }
  unblock_input();
}

const font_driver xftfont_driver = {
    .type = Qxft,
    .case_sensitive = false,
    .get_cache = xftfont_get_cache,
    .list = xftfont_list,
    .match = xftfont_match,
    .list_family = ftfont_list_family,
    .free_entity = nullptr,
    .open_font = xftfont_open,
    .close_font = xftfont_close,
    .prepare_face = xftfont_prepare_face,
    .done_face = xftfont_done_face,
    .has_char = xftfont_has_char,
    .encode_char = xftfont_encode_char,
    .text_extents = xftfont_text_extents,
    .draw = xftfont_draw,
    .get_bitmap = ftfont_get_bitmap,
    .free_bitmap = nullptr,
    .anchor_point = ftfont_anchor_point,
    .otf_capability = nullptr,
    .otf_drive = nullptr,
    .start_for_frame = nullptr,
    .end_for_frame = xftfont_end_for_frame,
    .shape = nullptr,
    .check = nullptr,
    .variation_glyphs = ftfont_variation_glyphs,
    .filter_properties = ftfont_filter_properties,
    .cached_font_ok = xftfont_cached_font_ok,
    .combining_capability = ftfont_combining_capability,
    .drop_xrender_surfaces = xftfont_drop_xrender_surfaces,
};

void syms_of_xftfont_for_pdumper() { register_font_driver(&xftfont_driver, nullptr); }

void syms_of_xftfont() {
  DEFSYM(Qxft, "xft");
  DEFVAR_BOOL("xft-font-ascent-descent-override", xft_font_ascent_descent_override,
              "Non-nil means fonts of 5 pixels or more are at least as tall as their printable ASCII glyphs.");
  xft_font_ascent_descent_override = false;
  DEFVAR_LISP("xft-color-font-whitelist", Vxft_color_font_whitelist,
              "Families of colour fonts Lisp code may treat as usable; font selection does not read it.");
  Vxft_color_font_whitelist = list1(build_string("Source Code Pro"));
  pdumper_do_now_and_after_load(syms_of_xftfont_for_pdumper);
}
