// Drawing glyph strings on X frames: the graphics context each highlight
// uses, clipping, backgrounds, the foregrounds of characters, compositions
// and glyphless characters, stretches, text decorations and the repair of
// overhanging neighbours; and the text slots of the X redisplay interface.

#include "xterm-display.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "buffer.h"
#include "chartab.h"
#include "composite.h"
#include "dispnew.h"
#include "font.h"
#include "frame.h"
#include "globals.h"
#include "iterator.h"
#include "pdumper.h"
#include "window.h"
#include "xdisp.h"
#include "xfaces.h"
#include "xfns.h"

namespace {

// The GC is kept as an untyped pointer in the glyph string, so it needs this cast before any Xlib
// call.
GC gc_of(const glyph_string *s) { return static_cast<GC>(s->gc); }
Display *display_of(const glyph_string *s) { return FRAME_X_DISPLAY(s->f); }
Drawable drawable_of(const frame *f) { return FRAME_X_OUTPUT(f)->draw_desc; }

XRectangle x_rect(const glyph_string_rect &r) { return {r.x, r.y, r.width, r.height}; }

// The scratch cursor GC of F's display with VALUES (MASK), made on first use.
GC scratch_gc(frame *f, XGCValues *values, unsigned long mask) {
  // One scratch GC serves the whole display, so the values set here last only until the next call.
  // A glyph string holding it must be drawn before another string asks for it. XChangeGC touches
  // only the components named in MASK.
  x_display_info *d = FRAME_DISPLAY_INFO(f);
  if (d->scratch_cursor_gc)
    XChangeGC(d->display, d->scratch_cursor_gc, mask, values);
  else
    d->scratch_cursor_gc = XCreateGC(d->display, drawable_of(f), mask, values);
  return d->scratch_cursor_gc;
}

// Text under the cursor: the frame's cursor GC when the text looks like the
// frame's default, else the scratch GC on the cursor colour.
void x_set_cursor_gc(glyph_string *s) {
  frame *f = s->f;
  x_frame_output *out = FRAME_X_OUTPUT(f);
  face *fc = s->face;
  // Only a string without a composition, in the frame's own font and colours, can share the
  // ready-made cursor GC. A single difference sends it to the scratch GC.
  if (s->font == FRAME_FONT(f) && fc->background == f->background_pixel && fc->foreground == f->foreground_pixel &&
      !s->cmp) {
    s->gc = out->cursor_gc;
    return;
  }
  XGCValues values;
  // Normally the text takes the face's background colour on the cursor colour. Where the two are
  // equal, the face's foreground is tried, then the frame's cursor foreground. For example, black
  // text on red under a red cursor first tries red, which clashes, and settles on black.
  values.background = out->cursor_pixel;
  values.foreground = fc->background;
  // The text must stay readable on the cursor colour.
  if (values.foreground == values.background) values.foreground = fc->foreground;
  if (values.foreground == values.background) values.foreground = out->cursor_foreground_pixel;
  if (values.foreground == values.background) values.foreground = fc->foreground;
  // A face whose background is the cursor colour shows inverted.
  if (values.background == fc->background && values.foreground == fc->foreground) {
    // At this point the colours equal the face's own, so the cursor would be invisible. Swapping
    // them turns black on red into red on black.
    values.background = fc->foreground;
    values.foreground = fc->background;
  }
  values.line_width = 1;
  values.graphics_exposures = False;
  s->gc = scratch_gc(f, &values, GCForeground | GCBackground | GCLineWidth | GCGraphicsExposures);
}

// Set GC's foreground to PIXEL for a decoration; the old one comes back.
unsigned long swap_foreground(Display *dpy, GC gc, unsigned long pixel) {
  // GCs are shared between strings, so a caller must put the returned pixel back once its
  // decoration is drawn, or later text would take the decoration's colour.
  XGCValues values;
  XGetGCValues(dpy, gc, GCForeground, &values);
  XSetForeground(dpy, gc, pixel);
  return values.foreground;
}

// How far below the baseline S's font draws: its baseline offset, or for
// a vertically centred font the offset that centres it in the frame's line.
int font_baseline_shift(glyph_string *s) {
  // x_draw_glyph_string_foreground subtracts the result from ybase, so a positive value moves the
  // text up. With a line height of 20, a centred font of height 15 and descent 3, a frame descent
  // of 4 and zero offsets, extra is 6 and the result is 3 + 3 - 4 = 2.
  font *fnt = s->font;
  if (!fnt->vertical_centering) return fnt->baseline_offset;
  frame *f = s->f;
  font *ff = FRAME_FONT(f);
  int extra = f->line_height > fnt->height ? f->line_height - fnt->height + 1 : 0;
  int frame_descent = ff ? ff->descent : 0;
  return fnt->descent + extra / 2 - (frame_descent - FRAME_X_OUTPUT(f)->baseline_offset) - fnt->baseline_offset;
}

// X of S's first glyph past a left box line.
int foreground_x(glyph_string *s) {
  // Only a glyph that opens the box is moved; a string continuing a box starts flush at its own x.
  // A negative box width adds nothing.
  int x = s->x;
  if (s->face && s->face->box != FACE_NO_BOX && s->first_glyph->box_left_edge)
    x += std::max(s->face->box_vertical_width, 0);
  return x;
}

// An empty range draws nothing, which the composition code relies on when it flushes a run that
// may be empty. Overstrike fakes bold with a second pass one pixel to the right, without
// background so that it does not erase the first.
void draw_text(glyph_string *s, int from, int to, int x, int y, bool with_background) {
  if (to <= from) return;
  s->font->driver->draw(s, from, to, x, y, with_background);
  if (s->face->overstrike) s->font->driver->draw(s, from, to, x + 1, y, false);
}

int fixnum_or_0(lisp_object v) { return FIXNUMP(v) ? int(XFIXNUM(v)) : 0; }

// The text a glyphless glyph G shows (null: none); BUF holds hex digits.
const char *glyphless_text(const glyph *g, char buf[8]) {
  // The result points either into BUF or into the bytes of a Lisp string, so it is for immediate
  // use and not for keeping.
  switch (g->code.glyphless.method) {
    case glyphless_acronym: {
      lisp_object table = Vglyphless_char_display;
      if (!g->code.glyphless.len || !CHAR_TABLE_P(table) || CHAR_TABLE_EXTRA_SLOTS(XCHAR_TABLE(table)) < 1)
        return nullptr;
      // A character for which no font was found uses the table's first extra slot; others are
      // looked up by character. A cons entry supplies its car as the text.
      lisp_object acronym = g->code.glyphless.no_font ? XCHAR_TABLE(table)->extras[0]
                                                      : CHAR_TABLE_REF(table, int(g->code.glyphless.ch));
      if (CONSP(acronym)) acronym = XCAR(acronym);
      return STRINGP(acronym) && SBYTES(acronym) > 0 ? SSDATA(acronym) : nullptr;
    }
    case glyphless_hex_code: {
      // Characters below 0x10000 are padded to four digits and the rest to six: 0xAD gives "00AD"
      // and 0x1F600 gives "01F600". Six digits and the terminator fit in the eight bytes of BUF.
      unsigned ch = g->code.glyphless.ch;
      snprintf(buf, 8, "%0*X", ch < 0x10000 ? 4 : 6, ch);
      return buf;
    }
    default:
      return nullptr;
  }
}

// The font driver takes its codes from the string's char2b, so that pointer is lent a local array
// while the small text inside each box is drawn. It has to be restored before returning, since the
// array dies with this call.
void x_draw_glyphless_glyph_string_foreground(glyph_string *s) {
  glyph *g = s->first_glyph;
  uint32_t codes[16];
  uint32_t *saved = s->char2b;
  s->char2b = codes;
  int x = foreground_x(s);
  for (int i = 0; i < s->nchars; i++, g++) {
    int method = g->code.glyphless.method;
    char buf[8];
    const char *text = glyphless_text(g, buf);
    if (text && s->font) {
      // The glyph's own length and the cap of 15 both bound the text, which keeps the writes
      // within the 16 codes.
      int len = std::min<int>(g->code.glyphless.len, int(strnlen(text, 15)));
      for (int j = 0; j < len; j++) codes[j] = s->font->driver->encode_char(s->font, text[j]);
      // The text is split over two rows, the upper one taking the odd character: four digits go 2
      // and 2, a three-letter acronym 2 and 1. The glyph carries separate offsets for each row.
      int upper = (len + 1) / 2;
      s->font->driver->draw(s, 0, upper, x + g->slice.glyphless.upper_xoff, s->ybase + g->slice.glyphless.upper_yoff,
                            false);
      if (len > upper)
        s->font->driver->draw(s, upper, len, x + g->slice.glyphless.lower_xoff,
                              s->ybase + g->slice.glyphless.lower_yoff, false);
    }
    // A thin space shows neither text nor outline and merely advances x. A method that yields no
    // text still gets its empty box.
    if (method != glyphless_thin_space)
      x_draw_rectangle(s->f, gc_of(s), x, s->ybase - g->ascent, g->pixel_width - 1, g->ascent + g->descent - 1);
    x += g->pixel_width;
  }
  s->char2b = saved;
}

// The underline's thickness *T and position *P below the baseline as S's
// face, font and buffer say.
void underline_metrics(glyph_string *s, int *t, int *p) {
  // Taking over the previous string's metrics keeps an underline level and equally thick where the
  // font changes. They are the values draw_underline stored when it drew that string. Waves are
  // excluded because the wave branch stores none.
  face *fc = s->face;
  glyph_string *prev = s->prev;
  if (prev && prev->face && prev->face->underline && prev->face->underline != FACE_UNDERLINE_WAVE &&
      prev->face->underline_at_descent_line == fc->underline_at_descent_line &&
      prev->face->underline_above_descent == fc->underline_above_descent) {
    *t = prev->underline_thickness;
    *p = prev->underline_position;
  } else {
    font *fnt = font_for_underline_metrics(s);
    int minimum = 1;
    bool at_descent = fc->underline_at_descent_line, use_properties = false;
    // Without a window or a buffer the defaults stand: a minimum offset of 1, and no position
    // taken from the font's properties.
    lisp_object buffer = s->w ? s->w->contents : Qnil;
    if (BUFFERP(buffer)) {
      lisp_object v = buffer_local_value(Qunderline_minimum_offset, buffer);
      if (FIXNUMP(v)) minimum = int(std::max<intmax_t>(XFIXNUM(v), 0));
      v = buffer_local_value(Qx_underline_at_descent_line, buffer);
      if (!NILP(v) && !BASE_EQ(v, Qunbound)) at_descent = true;
      v = buffer_local_value(Qx_use_underline_position_properties, buffer);
      use_properties = !NILP(v) && !BASE_EQ(v, Qunbound);
    }
    *t = fnt && fnt->underline_thickness > 0 ? fnt->underline_thickness : 1;
    // In order of precedence, the line goes at the bottom of the row, at the font's stated
    // position, or halfway down the descent. With a row height of 20, the baseline 15 below the
    // top and thickness 1, the first gives 20 - 1 - 15 = 4, the row's last pixel line. A descent
    // of 4 gives 2 in the last.
    if (at_descent)
      *p = s->height - *t - (s->ybase - s->y) - fc->underline_above_descent;
    else if (use_properties && fnt && fnt->underline_position >= 0)
      *p = fnt->underline_position;
    else if (fnt)
      *p = (fnt->descent + 1) / 2;
    else
      *p = minimum;
    // The minimum offset would override an explicit distance from the descent line, so it applies
    // only where the face gives none.
    if (!fc->underline_above_descent) *p = std::max(*p, minimum);
  }
  // Keep the line inside the row.
  if (s->y + s->height <= s->ybase + *p) *p = s->height - 1 - (s->ybase - s->y);
  // Once the position fits, the thickness is cut to the space left. In a row of height 20 with the
  // baseline at 15, position 4 and thickness 2 would end at 21, so the thickness becomes 1.
  if (s->y + s->height < s->ybase + *p + *t) *t = s->y + s->height - (s->ybase + *p);
}

// Must run while S's GC still carries S's clipping. The foreground changes only when the face
// names an underline colour of its own, and is then put back.
void draw_underline(glyph_string *s, int width) {
  face *fc = s->face;
  Display *dpy = display_of(s);
  GC gc = gc_of(s);
  if (fc->underline == FACE_UNDERLINE_WAVE) {
    if (fc->underline_defaulted) {
      x_draw_underwave(s, width);
    } else {
      unsigned long old = swap_foreground(dpy, gc, fc->underline_color);
      x_draw_underwave(s, width);
      XSetForeground(dpy, gc, old);
    }
    return;
  }
  int thickness, position;
  underline_metrics(s, &thickness, &position);
  // Stored for the next string, whose underline_metrics may copy these values rather than work out
  // its own.
  s->underline_thickness = thickness;
  s->underline_position = position;
  unsigned long old = 0;
  if (!fc->underline_defaulted) old = swap_foreground(dpy, gc, fc->underline_color);
  x_fill_underline(s->f, s, int(fc->underline), position, width, thickness);
  // The second line lies above the first with one pixel between them: position 4 and thickness 1
  // put it at 2.
  if (fc->underline == FACE_UNDERLINE_DOUBLE_LINE)
    x_fill_underline(s->f, s, int(fc->underline), position - thickness - 1, width, thickness);
  if (!fc->underline_defaulted) XSetForeground(dpy, gc, old);
}

void draw_overline_and_strike_through(glyph_string *s, int width) {
  face *fc = s->face;
  Display *dpy = display_of(s);
  GC gc = gc_of(s);
  if (fc->overline) {
    unsigned long old = 0;
    if (!fc->overline_defaulted) old = swap_foreground(dpy, gc, fc->overline_color);
    x_fill_rectangle(s->f, gc, s->x, s->y, width, 1, false);
    if (!fc->overline_defaulted) XSetForeground(dpy, gc, old);
  }
  if (fc->strike_through) {
    // The line is placed by the first glyph's height, not the row's, so it crosses the middle of
    // the text even in a tall row. An ascent of 12 and descent of 4 give dy = 7, five pixels above
    // the baseline.
    int glyph_y = s->ybase - s->first_glyph->ascent;
    int dy = (s->first_glyph->ascent + s->first_glyph->descent - 1) / 2;
    if (fc->strike_through_defaulted) {
      x_fill_rectangle(s->f, gc, s->x, glyph_y + dy, s->width, 1, false);
    } else {
      unsigned long old = swap_foreground(dpy, gc, fc->strike_through_color);
      x_fill_rectangle(s->f, gc, s->x, glyph_y + dy, width, 1, false);
      XSetForeground(dpy, gc, old);
    }
  }
}

// Redraw the foreground of neighbour N in S's highlight, clipped to S.
void redraw_neighbour_in(glyph_string *s, glyph_string *n) {
  unsigned kind = n->first_glyph->kind;
  if (kind != char_glyph && kind != composition_glyph) return;  // nothing of theirs overhangs
  // The highlight is changed only for this drawing. The GC must be chosen before the clip is set,
  // because the clip is applied to whichever GC N then holds.
  draw_glyphs_face saved = n->hl;
  n->hl = s->hl;
  x_set_glyph_string_gc(n);
  x_set_glyph_string_clipping_exactly(s, n);
  if (kind == char_glyph)
    x_draw_glyph_string_foreground(n);
  else
    x_draw_composite_glyph_string_foreground(n);
  x_reset_clip_rectangles(n->f, gc_of(n));
  n->hl = saved;
  n->num_clips = 0;
}

// Before S draws its overhang, the successors it reaches get their backgrounds.
void prepare_successor_backgrounds(glyph_string *s) {
  // Painting these backgrounds first keeps them from erasing S's overhang later, since each
  // painted string is marked as filled. With an overhang of 10 and successors 6 wide, two are
  // painted and the third is not reached. Images are skipped but their width still counts.
  int width = 0;
  for (glyph_string *next = s->next; next && width < s->right_overhang; next = next->next) {
    if (next->first_glyph->kind != image_glyph) {
      x_set_glyph_string_gc(next);
      x_set_glyph_string_clipping(next);
      if (next->first_glyph->kind == stretch_glyph)
        x_draw_stretch_glyph_string(next);
      else
        x_draw_glyph_string_background(next, true);
      if (next->num_clips) x_reset_clip_rectangles(next->f, gc_of(next));
      next->num_clips = 0;
    }
    width += next->width;
  }
}

}  // namespace

void x_set_glyph_string_gc(glyph_string *s) {
  // The face has to be prepared before its GC is read below.
  prepare_face_for_display(s->f, s->face);
  switch (s->hl) {
    case DRAW_NORMAL_TEXT:
    case DRAW_INVERSE_VIDEO:
    case DRAW_IMAGE_RAISED:
    case DRAW_IMAGE_SUNKEN:
      s->gc = s->face->gc;
      s->stippled_p = s->face->stipple != 0;
      break;
    case DRAW_CURSOR:
      x_set_cursor_gc(s);
      // The cursor is painted solid even when the face has a stipple.
      s->stippled_p = false;
      break;
    case DRAW_MOUSE_FACE:
      x_set_mouse_face_gc(s);
      break;
    default:
      rerid_abort(__FILE__, __LINE__, "glyph string of an unknown highlight");
  }
}

void x_set_mouse_face_gc(glyph_string *s) {
  prepare_face_for_display(s->f, s->face);
  // The face's GC serves only when the string uses the face's own font. Otherwise the face's
  // colours go into the display's scratch GC, overwriting any cursor colours there.
  if (s->font == s->face->font) {
    s->gc = s->face->gc;
  } else {
    XGCValues values;
    values.foreground = s->face->foreground;
    values.background = s->face->background;
    values.line_width = 1;
    values.graphics_exposures = False;
    s->gc = scratch_gc(s->f, &values, GCForeground | GCBackground | GCLineWidth | GCGraphicsExposures);
  }
  s->stippled_p = s->face->stipple != 0;
}

void x_set_glyph_string_clipping(glyph_string *s) {
  // At most two rectangles are used, and they are kept in the string so that x_draw_underwave can
  // reinstate them. When there are none the GC's clip is left as it was. S's GC must already be
  // chosen.
  int n = get_glyph_string_clip_rects(s, s->clip, 2);
  if (n > 0) {
    XRectangle r[2];
    for (int i = 0; i < n; i++) r[i] = x_rect(s->clip[i]);
    x_set_clip_rectangles(s->f, gc_of(s), r, n);
  }
  s->num_clips = n;
}

void x_set_glyph_string_clipping_exactly(glyph_string *src, glyph_string *dst) {
  // The clip is SRC's box but it goes on DST's GC; passing the same string twice confines it to
  // its own box. Negative sizes become zero, because in 16 unsigned bits -1 would turn into 65535.
  dst->clip[0] = {int16_t(src->x), int16_t(src->y), uint16_t(std::max(src->width, 0)),
                  uint16_t(std::max(src->height, 0))};
  dst->num_clips = 1;
  XRectangle r = x_rect(dst->clip[0]);
  x_set_clip_rectangles(dst->f, gc_of(dst), &r, 1);
}

void x_draw_glyph_string_background(glyph_string *s, bool force_p) {
  if (s->background_filled_p) return;
  int box = std::max(s->face->box_horizontal_width, 0);
  int y = s->y + box, height = s->height - 2 * box;
  if (s->stippled_p) {
    Display *dpy = display_of(s);
    XSetFillStyle(dpy, gc_of(s), FillOpaqueStippled);
    x_fill_rectangle(s->f, gc_of(s), s->x, y, s->background_width, height, s->hl != DRAW_CURSOR);
    // The GC is shared, so the solid fill style must come back before anything else is drawn with
    // it.
    XSetFillStyle(dpy, gc_of(s), FillSolid);
    s->background_filled_p = true;
    return;
  }
  font *fnt = s->font;
  // Text drawn with its own background covers the font's height only.
  bool too_high = fnt && fnt->pixel_size > 0 && fnt->ascent + fnt->descent > 3 * fnt->pixel_size;
  // If none of these conditions holds, nothing is painted and background_filled_p stays false,
  // which tells x_draw_glyph_string_foreground to draw the text together with its background. A
  // font of height 15 in an 18 pixel area is cleared here, as is a 12 pixel font whose ascent and
  // descent exceed 36 in total.
  if (!fnt || fnt->height < height || too_high || s->font_not_found_p || s->extends_to_end_of_line || force_p) {
    x_clear_rectangle(s->f, gc_of(s), s->x, y, s->background_width, height, s->hl != DRAW_CURSOR);
    s->background_filled_p = true;
  }
}

// Unlike x_draw_glyph_string_background, this neither checks nor sets background_filled_p and does
// not inset for a box; the caller sees to both.
void x_draw_glyph_string_bg_rect(glyph_string *s, int x, int y, int w, int h) {
  if (s->stippled_p) {
    Display *dpy = display_of(s);
    XSetFillStyle(dpy, gc_of(s), FillOpaqueStippled);
    x_fill_rectangle(s->f, gc_of(s), x, y, w, h, true);
    XSetFillStyle(dpy, gc_of(s), FillSolid);
  } else {
    x_clear_rectangle(s->f, gc_of(s), x, y, w, h, s->hl != DRAW_CURSOR);
  }
}

void x_draw_glyph_string_foreground(glyph_string *s) {
  int x = foreground_x(s);
  // Without a font each glyph becomes a hollow box of its own width, so columns still line up.
  if (s->font_not_found_p || !s->font) {
    for (int i = 0; i < s->nchars; i++) {
      const glyph *g = s->first_glyph + i;
      x_draw_rectangle(s->f, gc_of(s), x, s->y, g->pixel_width - 1, s->height - 1);
      x += g->pixel_width;
    }
    return;
  }
  int y = s->ybase - font_baseline_shift(s);
  // Redrawing overlaps must not erase what is already there, and a filled background need not be
  // painted twice. Cursor text is the exception and gets its background even after a fill.
  bool with_background = !(s->for_overlaps || (s->background_filled_p && s->hl != DRAW_CURSOR));
  draw_text(s, 0, s->nchars, x, y, with_background);
}

void x_draw_composite_glyph_string_foreground(glyph_string *s) {
  int x = s->face ? foreground_x(s) : s->x;
  if (s->font_not_found_p || !s->font) {
    // A composition may be drawn as several strings; only the one holding its first component
    // draws the box, so it appears once.
    if (s->cmp_from == 0) x_draw_rectangle(s->f, gc_of(s), x, s->y, s->width - 1, s->height - 1);
    return;
  }
  int y = s->ybase;
  if (s->cmp) {
    // j numbers components within the whole composition while i counts those of this string.
    // Offsets come in x, y pairs at 2j and 2j + 1, with y pointing up, hence the subtraction. A
    // tab component is skipped but still uses up its index.
    for (int i = 0, j = s->cmp_from; i < s->nchars && j < s->cmp->glyph_count; i++, j++) {
      if (composition_component(s->cmp, j) == '\t') continue;
      draw_text(s, j, j + 1, x + s->cmp->glyph_offsets[2 * j], y - s->cmp->glyph_offsets[2 * j + 1], false);
    }
    return;
  }
  lisp_object gstring = composition_gstring_from_id(s->cmp_id);
  if (NILP(gstring)) return;
  ptrdiff_t glyphs = LGSTRING_GLYPH_LEN(gstring);
  // Glyphs without an adjustment are gathered and drawn in one call; an adjusted glyph ends the
  // run and is drawn alone. From x = 100, two glyphs of width 8 are drawn at 100, then one
  // adjusted by (1, -2, 7) at 117, two pixels higher, and the next run starts at 100 + 16 + 7 =
  // 123.
  int run_start = s->cmp_from, run_width = 0, i = s->cmp_from;
  for (; i < s->cmp_to && i < glyphs; i++) {
    lisp_object lglyph = LGSTRING_GLYPH(gstring, i);
    if (!VECTORP(lglyph) || ASIZE(lglyph) < LGLYPH_SIZE) break;
    lisp_object adjustment = AREF(lglyph, LGLYPH_IX_ADJUSTMENT);
    if (!VECTORP(adjustment) || ASIZE(adjustment) < 3) {
      run_width += fixnum_or_0(AREF(lglyph, LGLYPH_IX_WIDTH));
      continue;
    }
    draw_text(s, run_start, i, x, y, false);  // the unadjusted run before it
    x += run_width;
    draw_text(s, i, i + 1, x + fixnum_or_0(AREF(adjustment, 0)), y + fixnum_or_0(AREF(adjustment, 1)), false);
    x += fixnum_or_0(AREF(adjustment, 2));
    run_start = i + 1;
    run_width = 0;
  }
  // Draws whatever run is still pending, including when the loop stopped early at a malformed
  // glyph.
  draw_text(s, run_start, i, x, y, false);
}

void x_draw_stretch_glyph_string(glyph_string *s) {
  eassert(s->first_glyph->kind == stretch_glyph);
  frame *f = s->f;
  if (s->hl == DRAW_CURSOR && !x_stretch_cursor) {
    // The cursor covers one column; the rest of the stretch keeps its face.
    int background_width = s->background_width, x = s->x;
    // The part outside the text area is cut off on the side where the row begins: the left
    // normally, the right in a reversed row.
    if (!s->row->reversed) {
      int left_x = window_box_left(s->w, area_text);
      if (x < left_x) {
        background_width -= left_x - x;
        x = left_x;
      }
    } else {
      int right_x = window_box_right(s->w, area_text);
      if (x + background_width > right_x) background_width = right_x - x;
    }
    // A stretch 40 wide at x = 50 with 8 pixel columns gets its cursor at 50, or at 82 in a
    // reversed row. The remaining 32 pixels are painted separately below.
    int width = std::min(int(f->column_width), background_width);
    int cursor_x = s->row->reversed ? x + background_width - width : x;
    // The cursor column is painted before the GC for the rest is chosen, because
    // x_set_mouse_face_gc may rewrite the scratch GC that holds the cursor colours.
    x_draw_glyph_string_bg_rect(s, cursor_x, s->y, width, s->height);
    if (width < background_width) {
      int rest_x = s->row->reversed ? x : x + width, rest_w = background_width - width;
      // x_set_mouse_face_gc replaces both fields, so they are saved here and put back once its GC
      // has been picked up.
      void *cursor_gc = s->gc;
      bool cursor_stippled = s->stippled_p;
      GC gc;
      if (s->row->mouse_face && cursor_in_mouse_face_p(s->w)) {
        x_set_mouse_face_gc(s);
        gc = gc_of(s);
      } else {
        prepare_face_for_display(f, s->face);
        gc = static_cast<GC>(s->face->gc);
      }
      s->gc = cursor_gc;
      s->stippled_p = cursor_stippled;
      glyph_string_rect clip;
      // The rest is drawn with a different GC from the one the caller clipped, so it needs a clip
      // of its own, removed again afterwards.
      get_glyph_string_clip_rect(s, &clip);
      XRectangle r = x_rect(clip);
      x_set_clip_rectangles(f, gc, &r, 1);
      Display *dpy = FRAME_X_DISPLAY(f);
      if (s->face->stipple) {
        XSetFillStyle(dpy, gc, FillOpaqueStippled);
        x_fill_rectangle(f, gc, rest_x, s->y, rest_w, s->height, true);
        XSetFillStyle(dpy, gc, FillSolid);
        s->row->stippled = true;
      } else {
        // A fill paints in the foreground colour, so the GC's background is made its foreground
        // for the moment.
        XGCValues values;
        XGetGCValues(dpy, gc, GCForeground | GCBackground, &values);
        XSetForeground(dpy, gc, values.background);
        x_fill_rectangle(f, gc, rest_x, s->y, rest_w, s->height, true);
        XSetForeground(dpy, gc, values.foreground);
      }
      x_reset_clip_rectangles(f, gc);
    }
  } else if (!s->background_filled_p) {
    int background_width = s->background_width, x = s->x;
    int text_left_x = window_box_left(s->w, area_text);
    // In the text area, a stretch scrolled partly off the left must not paint over what lies
    // beside the text. Mode lines are not cut this way.
    if (s->area == area_text && !s->row->mode_line && x < text_left_x) {
      background_width -= text_left_x - x;
      x = text_left_x;
    }
    if (!s->row->stippled) s->row->stippled = s->stippled_p;
    if (background_width > 0) x_draw_glyph_string_bg_rect(s, x, s->y, background_width, s->height);
  }
  // Set even if nothing was visible, so that a stretch already painted ahead for an overhanging
  // predecessor is not painted again over that overhang.
  s->background_filled_p = true;
}

void x_underwave_metrics(double dpi_x, double dpi_y, int *length, int *height, int *thickness) {
  // The scale is a whole number per axis and never below 1: 120 dpi still gives 1, while 192 dpi
  // gives 2, hence length 4, height 6 and thickness 2.
  int sx = dpi_x > 96 ? int(dpi_x / 96) : 1, sy = dpi_y > 96 ? int(dpi_y / 96) : 1;
  *length = 2 * sx;
  *height = 3 * sy;
  *thickness = sy;
}

void x_draw_underwave(glyph_string *s, int decoration_width) {
  x_display_info *d = FRAME_DISPLAY_INFO(s->f);
  int length, height, thickness;
  x_underwave_metrics(d->dpi_x, d->dpi_y, &length, &height, &thickness);
  int top = s->ybase + height / 2 - thickness;
  glyph_string_rect wave = {int16_t(s->x), int16_t(top), uint16_t(std::max(decoration_width, 0)), uint16_t(height)};
  glyph_string_rect string_clip, clip;
  get_glyph_string_clip_rect(s, &string_clip);
  // If no part of the wave lies within S's clip, the GC is left untouched.
  if (!gui_intersect_rectangles(&wave, &string_clip, &clip)) return;
  GC gc = gc_of(s);
  XRectangle r = x_rect(clip);
  x_set_clip_rectangles(s->f, gc, &r, 1);
  Display *dpy = d->display;
  Drawable drawable = drawable_of(s->f);
  // The wave's phase follows absolute x rather than the string's start, so adjacent strings join
  // without a break. At x = 15 and length 2, x1 is 14 and segment 7 is odd, so it starts low and
  // rises. The piece to the left of the string is clipped away.
  int x1 = (s->x / length) * length, x2 = x1 + length;
  bool odd = (x1 / length) % 2 != 0;
  int y1 = odd ? top + height - 1 : top, y2 = odd ? top : top + height - 1;
  const long right = long(s->x) + decoration_width;  // long: x2 may step past INT_MAX - length
  while (x1 <= right) {
    XSetLineAttributes(dpy, gc, unsigned(thickness), LineSolid, CapButt, JoinRound);
    XDrawLine(dpy, drawable, gc, x1, y1, x2, y2);
    x1 = x2, y1 = y2;
    x2 += length;
    y2 = top + (odd ? height - 1 : 0);
    odd = !odd;
  }
  // Later outlines with this GC expect thin lines.
  XSetLineAttributes(dpy, gc, 1, LineSolid, CapButt, JoinMiter);
  // The wave's clip replaced the string's own, which the overline and strike-through drawn
  // afterwards still need.
  if (s->num_clips > 0) {
    XRectangle own[2];
    for (int i = 0; i < s->num_clips && i < 2; i++) own[i] = x_rect(s->clip[i]);
    x_set_clip_rectangles(s->f, gc, own, std::min(s->num_clips, 2));
  } else {
    x_reset_clip_rectangles(s->f, gc);
  }
  // XDrawLine goes straight to Xlib, so the frame has to be told here that it changed.
  x_mark_frame_dirty(s->f);
}

void x_fill_underline(frame *f, glyph_string *s, int kind, int position, int width, int thickness) {
  GC gc = gc_of(s);
  switch (kind) {
    case FACE_UNDERLINE_SINGLE:
    case FACE_UNDERLINE_DOUBLE_LINE:
      x_fill_rectangle(f, gc, s->x, s->ybase + position, width, thickness, false);
      break;
    case FACE_UNDERLINE_DOTS:
    case FACE_UNDERLINE_DASHES: {
      Display *dpy = FRAME_X_DISPLAY(f);
      // A one-element dash list gives equal marks and gaps: with thickness 2, dots are 2 on and 2
      // off, dashes 6 and 6. The cap of 127 keeps the length within a signed char.
      int dash = std::min(kind == FACE_UNDERLINE_DOTS ? thickness : 3 * thickness, 127);
      char dashes[1] = {char(dash)};
      XSetLineAttributes(dpy, gc, unsigned(thickness), LineOnOffDash, CapButt, JoinMiter);
      // Using s->x as the dash offset ties the pattern to absolute x, so it runs on unbroken from
      // one string to the next.
      XSetDashes(dpy, gc, s->x, dashes, 1);
      // X centres a wide line on its coordinates, so half the thickness is added to keep the top
      // edge at POSITION.
      int y = s->ybase + position + thickness / 2;
      XDrawLine(dpy, drawable_of(f), gc, s->x, y, s->x + width, y);
      XSetLineAttributes(dpy, gc, 1, LineSolid, CapButt, JoinMiter);
      x_mark_frame_dirty(f);
      break;
    }
    default:
      rerid_abort(__FILE__, __LINE__, "underline of an unknown kind");
  }
}

void x_draw_glyph_string(glyph_string *s) {
  unsigned kind = s->first_glyph->kind;
  if (s->next && s->right_overhang > 0 && !s->for_overlaps) prepare_successor_backgrounds(s);

  // Must follow the successors' backgrounds, which may have rewritten the shared scratch GC.
  x_set_glyph_string_gc(s);
  bool box_drawn = false;
  // For text, the box goes on before the glyphs so that their ink lies over it; the clip is set
  // again after the box and before the glyphs. Other kinds get their box after their content,
  // further down.
  if (!s->for_overlaps && s->face->box != FACE_NO_BOX && (kind == char_glyph || kind == composition_glyph)) {
    x_set_glyph_string_clipping(s);
    x_draw_glyph_string_background(s, true);
    x_draw_glyph_string_box(s);
    x_set_glyph_string_clipping(s);
    box_drawn = true;
  } else if (!s->clip_head && !s->clip_tail &&
             ((s->prev && s->prev->hl != s->hl && s->left_overhang) ||
              (s->next && s->next->hl != s->hl && s->right_overhang))) {
    // The overhangs belong to the neighbours' drawing.
    x_set_glyph_string_clipping_exactly(s, s);
  } else {
    x_set_glyph_string_clipping(s);
  }

  switch (kind) {
    case char_glyph:
      if (s->for_overlaps)
        s->background_filled_p = true;
      else
        x_draw_glyph_string_background(s, false);
      x_draw_glyph_string_foreground(s);
      break;
    case composition_glyph:
      // Later pieces of a non-automatic composition cover the same area as the first, so painting
      // a background again would erase the components already drawn.
      if (s->for_overlaps || (s->cmp_from > 0 && !s->first_glyph->code.cmp.automatic))
        s->background_filled_p = true;
      else
        x_draw_glyph_string_background(s, true);
      x_draw_composite_glyph_string_foreground(s);
      break;
    case glyphless_glyph:
      if (s->for_overlaps)
        s->background_filled_p = true;
      else
        x_draw_glyph_string_background(s, true);
      x_draw_glyphless_glyph_string_foreground(s);
      break;
    case image_glyph:
      x_draw_image_glyph_string(s);
      break;
    case stretch_glyph:
      x_draw_stretch_glyph_string(s);
      break;
    default:
      rerid_abort(__FILE__, __LINE__, "glyph string of an unknown kind");
  }

  if (!s->for_overlaps) {
    int width = s->width;
    // Outside mode and tab lines, decorations stop at the edge of the window area: a string 40
    // wide at x = 70 in an area ending at 100 is decorated for 30 pixels.
    if (!s->row->mode_line && !s->row->tab_line) {
      int area_x, area_width;
      window_box(s->w, glyph_row_area(s->area), &area_x, nullptr, &area_width, nullptr);
      width = std::max(0, std::min(width, area_x + area_width - s->x));
    }
    if (!box_drawn && s->face->box != FACE_NO_BOX) x_draw_glyph_string_box(s);
    if (s->face->underline) draw_underline(s, width);
    draw_overline_and_strike_through(s, width);
    // S's background has covered any ink reaching in from strings with another highlight, so that
    // ink is redrawn in S's highlight. A string at 10, 20 wide with overhang 3, reaches 33 and is
    // redrawn in an S starting at 30. This comes last, since it resets the clip of a GC that S may
    // share.
    for (glyph_string *prev = s->prev; prev; prev = prev->prev)
      if (prev->hl != s->hl && prev->x + prev->width + prev->right_overhang > s->x) redraw_neighbour_in(s, prev);
    for (glyph_string *next = s->next; next; next = next->next)
      if (next->hl != s->hl && next->x - next->left_overhang < s->x + s->width) {
        // Setting clip_head afterwards makes the successor's own later drawing count as clipped
        // from the string after S, so it takes the ordinary clipping path above.
        redraw_neighbour_in(s, next);
        next->clip_head = s->next;
      }
  }

  // The GC outlives this string, so a clip left on it would cut off whatever is drawn with it
  // next.
  x_reset_clip_rectangles(s->f, gc_of(s));
  s->num_clips = 0;
  if (kind != image_glyph && kind != stretch_glyph && !s->row->stippled) s->row->stippled = s->stippled_p;
}

void x_compute_glyph_string_overhangs(glyph_string *s) {
  unsigned kind = s->first_glyph->kind;
  if (s->cmp && kind == composition_glyph) {
    // These are plain differences and may be negative when the ink stays inside the composition's
    // width, unlike the results for other text below, which stop at zero.
    s->right_overhang = s->cmp->right_bearing - s->cmp->pixel_width;
    s->left_overhang = -s->cmp->left_bearing;
    return;
  }
  if (kind != char_glyph && kind != composition_glyph) return;
  font_metrics metrics = {};
  if (kind == char_glyph) {
    // With no font, no way to measure or no characters, the overhangs keep their previous values.
    if (!s->font || !s->font->driver->text_extents || s->nchars <= 0) return;
    s->font->driver->text_extents(s->font, s->char2b, s->nchars, &metrics);
  } else {
    lisp_object gstring = composition_gstring_from_id(s->cmp_id);
    if (NILP(gstring)) return;
    composition_gstring_width(gstring, s->cmp_from, s->cmp_to, &metrics);
  }
  // Ink beyond the advance width counts on the right and ink before the origin on the left: width
  // 20, rbearing 23 and lbearing -2 give 3 and 2.
  s->right_overhang = metrics.rbearing > metrics.width ? metrics.rbearing - metrics.width : 0;
  s->left_overhang = metrics.lbearing < 0 ? -metrics.lbearing : 0;
}

void syms_of_xterm_glyphs() {
  // The slots hold function addresses, which may differ in a process started from a dump, so they
  // are filled in again after each load.
  pdumper_do_now_and_after_load([] {
    redisplay_interface &rif = x_redisplay_interface;
    rif.produce_glyphs = gui_produce_glyphs;
    rif.write_glyphs = gui_write_glyphs;
    rif.insert_glyphs = gui_insert_glyphs;
    rif.clear_end_of_line = gui_clear_end_of_line;
    rif.clear_window_mouse_face = gui_clear_window_mouse_face;
    rif.get_glyph_overhangs = gui_get_glyph_overhangs;
    rif.fix_overlapping_area = gui_fix_overlapping_area;
    rif.compute_glyph_string_overhangs = x_compute_glyph_string_overhangs;
    rif.draw_glyph_string = x_draw_glyph_string;
  });
  DEFSYM(Qunderline_minimum_offset, "underline-minimum-offset");
  DEFSYM(Qx_underline_at_descent_line, "x-underline-at-descent-line");
  DEFSYM(Qx_use_underline_position_properties, "x-use-underline-position-properties");
}
