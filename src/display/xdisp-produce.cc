// Glyph production on window-system frames: characters, tabs and newlines
// measured by their faces' fonts, line heights and spacing, static and
// automatic compositions, and the font-metric queries layout shares.
#include <algorithm>
#include <cmath>

#include "bignum.h"
#include "buffer.h"
#include "character.h"
#include "chartab.h"
#include "composite.h"
#include "dispnew.h"
#include "font.h"
#include "fontset.h"
#include "frame.h"
#include "globals.h"
#include "image.h"
#include "iterator.h"
#include "window.h"
#include "xdisp.h"
#include "xfaces.h"


// Measures the iterator's current element on a graphical frame and, when a glyph row is being
// filled, appends the glyph for it. gui_produce_glyphs picks a producer by element kind; the
// producer leaves width, ascent and descent in the iterator, and the dispatcher then advances
// current_x and folds the heights into the row's maxima. Characters, newlines and tabs share one
// baseline offset per font and get their extents from the font-metric queries near the top.
// Newlines read the maxima of what came before them on the row, so elements have to be produced in
// display order. Without a glyph row the same code only measures.
static double number_value(lisp_object x) {
  return FIXNUMP(x) ? double(XFIXNUM(x)) : FLOATP(x) ? XFLOAT_DATA(x) : BIGNUMP(x) ? bignum_to_double(x) : 0;
}

// --- Font metrics ----------------------------------------------------------------------------

bool get_char_glyph_code(int c, font *fnt, uint32_t *code) {
  // A raw byte is its own glyph code and never reaches the driver, so this also succeeds for a
  // font that cannot encode characters.
  if (CHAR_BYTE8_P(c)) {
    *code = uint32_t(CHAR_TO_BYTE8(c));
    return true;
  }
  if (!fnt->driver || !fnt->driver->encode_char) return false;
  uint32_t encoded = fnt->driver->encode_char(fnt, c);
  // On failure *code is left unwritten, so callers must test the result before reading it.
  if (encoded == FONT_INVALID_CODE) return false;
  *code = encoded & 0xFFFF;
  return true;
}

// The result points at one static buffer that the next call overwrites. Read or copy the values
// before asking for another glyph's metrics.
font_metrics *get_per_char_metric(font *fnt, uint32_t code) {
  static font_metrics metrics;
  if (!fnt || code == FONT_INVALID_CODE || !fnt->driver || !fnt->driver->text_extents) return nullptr;
  metrics = font_metrics{};
  fnt->driver->text_extents(fnt, &code, 1, &metrics);
  return &metrics;
}

// Callers treat a glyph with no width and no bearings as missing from the font, whatever its
// ascent and descent say.
static bool all_zero(const font_metrics *m) { return m->width == 0 && m->lbearing == 0 && m->rbearing == 0; }

// A font whose ascent plus descent is more than three times its size: its
// ascent and descent would make every line far too tall.
static bool font_too_high_p(const font *fnt) {
  // With a pixel size of 16 the limit is 48: ascent 40 plus descent 12 is too high, a sum of
  // exactly 48 is not. A size of zero or less never counts as too high, and the 64-bit sums cannot
  // overflow.
  return fnt->pixel_size > 0 && int64_t(fnt->ascent) + fnt->descent > 3 * int64_t(fnt->pixel_size);
}

// C matters only for a font that is too high; every other font answers with its own ascent and
// descent.
void normal_char_ascent_descent(font *fnt, int c, int *ascent, int *descent) {
  *ascent = fnt->ascent;
  *descent = fnt->descent;
  if (!font_too_high_p(fnt)) return;
  uint32_t code;
  font_metrics *m;
  // A negative C means no particular character, and '{' is measured in its place. One pixel is
  // added on each side of the glyph; if there is no usable glyph, the font's own values stand.
  if (get_char_glyph_code(c < 0 ? '{' : c, fnt, &code) && (m = get_per_char_metric(fnt, code)) && !all_zero(m)) {
    *ascent = m->ascent + 1;
    *descent = m->descent + 1;
  }
}

int normal_char_height(font *fnt, int c) {
  int ascent, descent;
  normal_char_ascent_descent(fnt, c, &ascent, &descent);
  return ascent + descent;
}

void get_font_ascent_descent(font *fnt, int *ascent, int *descent) { normal_char_ascent_descent(fnt, -1, ascent, descent); }

// Returns null, with *CODE set to 0, when the face does not exist. A character the font cannot
// encode also gives 0, so the code alone does not tell whether a glyph was found.
face *get_char_face_and_encoding(frame *f, int c, int face_id, uint32_t *code, bool display_p) {
  face *fc = FACE_FROM_ID_OR_NULL(f, face_id);
  uint32_t glyph_code = 0;
  if (fc && fc->font && !get_char_glyph_code(c, fc->font, &glyph_code)) glyph_code = 0;
  *code = glyph_code;
  if (fc && display_p) prepare_face_on_display(f, fc);
  return fc;
}

void prepare_face_on_display(frame *f, face *fc) {
  if (FRAME_X_WINDOW_P(f)) prepare_face_for_display(f, fc);
}

// May still return null when the default face has no font, so callers have to check.
font *frame_default_font(frame *f) {
  if (font *fnt = FRAME_FONT(f)) return fnt;
  face *fc = FACE_FROM_ID_OR_NULL(f, DEFAULT_FACE_ID);
  return fc ? fc->font : nullptr;
}

static int frame_baseline_offset(frame *f) {
  font *fnt = frame_default_font(f);
  return fnt ? fnt->baseline_offset : 0;
}

// The offset is added to the ascent and taken from the descent, so a positive value raises the
// text. Centring example: line height 20, font height 15 and descent 3, default font descent 4,
// both plain offsets 0. Then centre is (5 + 1) / 2 = 3 and the result is 3 + 3 - 4 = 2.
int font_baseline_offset(frame *f, font *fnt) {
  if (!fnt->vertical_centering) return fnt->baseline_offset;
  font *ff = frame_default_font(f);
  int line = f->line_height, height = fnt->height;
  int centre = (line - height + (line > height ? 1 : 0)) / 2;
  return fnt->descent + centre - ((ff ? ff->descent : 0) - frame_baseline_offset(f)) - fnt->baseline_offset;
}

// --- Glyph appending -------------------------------------------------------------------------

static void append_char_glyph(display_iterator *it) {
  glyph *g = new_glyph(it, it->object, it->face_id);
  if (!g) return;
  g->kind = char_glyph;
  // A character without width still gets a glyph, one pixel wide and marked as padding.
  // produce_ordinary_char widens the iterator to match, but only after this call, because the zero
  // width is what is recognised here.
  g->padding = it->pixel_width <= 0;
  g->pixel_width = int16_t(g->padding ? 1 : std::min(it->pixel_width, 32767));
  g->code.ch = uint32_t(it->char_to_display);
  g->missing = it->glyph_not_available_p;
}

void append_composite_glyph(display_iterator *it) {
  // The cluster's position replaces the iterator's only around new_glyph. It is put back before
  // the null test so that the early return cannot leave it changed.
  int64_t saved = it->position.charpos;
  bool automatic = it->composition.trigger_char >= 0;
  if (automatic) it->position.charpos = it->composition.cluster_charpos;
  glyph *g = new_glyph(it, it->object, it->face_id);
  it->position.charpos = saved;
  if (!g) return;
  g->kind = composition_glyph;
  g->pixel_width = int16_t(std::clamp(it->pixel_width, -1, 32767));
  g->code.cmp.automatic = automatic;
  g->code.cmp.id = unsigned(it->composition.id) & 0x7FFFFFFF;
  // The glyph stores an inclusive range: cluster_from 2 and cluster_to 5 become first 2 and last
  // 4. Static compositions have no clusters and store zeros.
  g->slice.cmp.first = automatic ? it->composition.cluster_from : 0;
  g->slice.cmp.last = automatic ? it->composition.cluster_to - 1 : 0;
  g->missing = it->glyph_not_available_p;
}

// Box lines, the overline margin and the vertical offset of face FC on IT's element.
static void add_face_extents(display_iterator *it, const face *fc) {
  if (fc && fc->box) {
    // Horizontal box lines add height to every boxed element, vertical ones add width only at the
    // ends of the run. An element that is a whole run by itself gets both: width 10 with 1-pixel
    // lines becomes 12.
    if (fc->box_horizontal_width > 0) it->ascent += fc->box_horizontal_width, it->descent += fc->box_horizontal_width;
    if (fc->box_vertical_width > 0) {
      if (it->start_of_box_run_p) it->pixel_width += fc->box_vertical_width;
      if (it->end_of_box_run_p) it->pixel_width += fc->box_vertical_width;
    }
  }
  if (fc && fc->overline) it->ascent += int(std::clamp<intmax_t>(overline_margin, 0, 1000000));
}

// Fit *ASCENT and *DESCENT into the row's maxima seen so far: the descent's
// excess moves to the ascent first.
static void constrain_to_row(const display_iterator *it, int *ascent, int *descent) {
  // With maxima 12 and 4, ascent 10 and descent 6 become 12 and 4, while 14 and 1 become 12 and 3.
  // Whatever fits on neither side is dropped, so the row never grows.
  if (*descent > it->max_descent) {
    *ascent += *descent - it->max_descent;
    *descent = it->max_descent;
  }
  if (*ascent > it->max_ascent) {
    *descent = std::min(it->max_descent, *descent + *ascent - it->max_ascent);
    *ascent = it->max_ascent;
  }
}

// --- Line heights ----------------------------------------------------------------------------

lisp_object calc_line_height_property(display_iterator *it, lisp_object val, font *fnt, int boff, bool override) {
  // These values go back unchanged for the caller to interpret: nil for no setting, an integer as
  // pixels, t as a request to fit the row.
  if (NILP(val) || FIXNUMP(val) || (override && EQ(val, Qt))) return val;
  frame *f = it->frame;
  lisp_object face_name = Qnil, factor = val;
  int height;
  if (CONSP(val)) {
    face_name = XCAR(val);
    factor = XCDR(val);
    // In a (FACE . FACTOR) pair a factor that is not a number counts as 1.
    if (!NUMBERP(factor)) factor = make_fixnum(1);
    if (NILP(face_name)) {
      // A nil face scales the height still in the iterator. For a newline that is not its own
      // height, since produce_newline stores that only at its end. The jump also skips the
      // override values.
      height = it->ascent + it->descent;
      goto scale;
    }
  } else if (!NUMBERP(val)) {
    return Qnil;  // neither a height nor a factor: no effect
  }
  // A bare factor is relative to the frame's default font, not to the font passed in.
  if (NILP(face_name)) {
    fnt = frame_default_font(f);
    boff = frame_baseline_offset(f);
  } else if (EQ(face_name, Qt)) {
    // A face of t keeps the caller's font and offset, and sets no override, so only the returned
    // height is affected.
    override = false;
  } else {
    int face_id = lookup_named_face(it->window, f, face_name, false);
    face *fc = face_id < 0 ? nullptr : FACE_FROM_ID_OR_NULL(f, face_id);
    // The -1 has no effect on a newline: it is never above the natural height, and as plain line
    // spacing it is not positive.
    if (!fc || !fc->font) return make_fixnum(-1);
    fnt = fc->font;
    boff = font_baseline_offset(f, fnt);
  }
  {
    int ascent, descent;
    if (fnt) {
      normal_char_ascent_descent(fnt, -1, &ascent, &descent);
    } else {
      // Without any font a quarter of the line height lies below the baseline: 18 splits into 14
      // and 4.
      ascent = f->line_height - f->line_height / 4, descent = f->line_height / 4;
    }
    // The override keeps the unscaled font extents; the factor goes into the returned height
    // alone. With ascent 15, descent 5 and factor 1.5 the override is 15 and 5 and the result is
    // 30.
    if (override) {
      it->override_ascent = ascent;
      it->override_descent = descent;
      it->override_baseline_offset = boff;
    }
    height = ascent + descent;
  }
scale:
  // A factor of any size only saturates: the product is taken in double.
  if (FLOATP(factor) || INTEGERP(factor)) height = saturate_to_int(number_value(factor) * height);
  return make_fixnum(height);
}

// --- Characters, tabs and newlines -----------------------------------------------------------

// IT's ascent and descent from the override heights, else FNT's with BOFF.
static void line_ascent_descent(display_iterator *it, font *fnt, int boff, int *ascent, int *descent) {
  // A negative override_ascent means that no override is set. When one is, its own baseline offset
  // replaces BOFF as well.
  if (it->override_ascent >= 0) {
    *ascent = it->override_ascent + it->override_baseline_offset;
    *descent = it->override_descent - it->override_baseline_offset;
  } else {
    *ascent = fnt->ascent + boff;
    *descent = fnt->descent - boff;
  }
}

static void produce_ordinary_char(display_iterator *it, face *fc, font *fnt, int boff, int *extra) {
  bool overridden = it->override_ascent >= 0;
  // The glyph's physical extents below must use the same baseline as the overridden line extents.
  if (overridden) boff = it->override_baseline_offset;
  int ascent, descent;
  line_ascent_descent(it, fnt, boff, &ascent, &descent);
  int c = it->char_to_display;
  uint32_t code;
  font_metrics m{};
  font_metrics *pcm = get_char_glyph_code(c, fnt, &code) ? get_per_char_metric(fnt, code) : nullptr;
  if (pcm && all_zero(pcm)) pcm = nullptr;
  if (pcm) {
    // The metrics are copied out of the shared static buffer, which also allows the right bearing
    // to be changed for overstrike. PCM is afterwards only tested for null.
    m = *pcm;
    if (fc->overstrike) m.rbearing++;
    it->phys_ascent = m.ascent + boff;
    it->phys_descent = m.descent - boff;
    it->pixel_width = m.width;
    // A font that is too high would stretch the row, so the glyph's own extents stand in for the
    // font's, unless a line height override already decides.
    if (font_too_high_p(fnt) && !overridden) {
      ascent = std::max(it->phys_ascent, 0);
      descent = std::max(it->phys_descent, 0);
    }
  } else {
    // A character without a usable glyph takes the font's line extents and the width of a space,
    // so layout still reserves room for it.
    it->glyph_not_available_p = true;
    it->phys_ascent = ascent;
    it->phys_descent = descent;
    it->pixel_width = fnt->space_width;
  }
  if (it->constrain_row_ascent_descent_p) {
    constrain_to_row(it, &ascent, &descent);
    it->phys_ascent = std::min(it->phys_ascent, ascent);
    it->phys_descent = std::min(it->phys_descent, descent);
    *extra = 0;
  }
  // A numeric space width is a factor on the glyph's width: 2 on an 8-pixel space gives 16. Such a
  // space is appended as a stretch, not as a character.
  bool stretched = c == ' ' && NUMBERP(it->space_width);
  if (stretched) it->pixel_width = saturate_to_int(number_value(it->space_width) * it->pixel_width);
  it->ascent = ascent, it->descent = descent;
  add_face_extents(it, fc);
  // Box lines and the overline margin were added after the first fit, so the limits are applied
  // again; otherwise they would make the constrained row taller.
  if (it->constrain_row_ascent_descent_p) {
    it->ascent = std::min(it->ascent, it->max_ascent);
    it->descent = std::min(it->descent, it->max_descent);
  }
  take_vertical_position_into_account(it);
  if (it->glyph_row) {
    if (stretched) {
      int height = it->ascent + it->descent;
      // The stretch is split at the baseline in the font's proportions: height 20 with font ascent
      // 12 and font height 16 gives an ascent of 15.
      int stretch_ascent = fnt->height > 0 ? saturate_to_int(double(height) * fnt->ascent / fnt->height) : height;
      append_stretch_glyph(it, it->object, it->pixel_width, height, stretch_ascent);
    } else {
      append_char_glyph(it);
    }
    // Ink to the left of the origin or beyond the advance width reaches into neighbouring glyphs,
    // and the row has to know that.
    if (pcm && (m.lbearing < 0 || m.rbearing > m.width)) it->glyph_row->has_overlapping_glyphs = true;
  }
  if (!stretched && it->pixel_width == 0) it->pixel_width = 1;
  it->glyph_count = 1;
}

// A newline has no width and counts no glyphs; its work is to settle the height of the line and
// the spacing below it.
static void produce_newline(display_iterator *it, face *fc, font *fnt, int boff, int *extra) {
  it->pixel_width = 0;
  it->glyph_count = 0;
  // Cleared before the property is evaluated, so an override found afterwards comes from this
  // newline and not from an earlier one.
  it->override_ascent = -1;
  lisp_object height = get_it_property(it, Qline_height), total = Qnil;
  // Only a list of exactly two elements is split into height and total. A pair such as (FACE .
  // 1.5) has a number as its tail and passes through whole.
  if (CONSP(height) && CONSP(XCDR(height)) && NILP(XCDR(XCDR(height)))) {
    total = XCAR(XCDR(height));
    height = XCAR(height);
  }
  height = calc_line_height_property(it, height, fnt, boff, true);
  int ascent, descent;
  if (it->override_ascent >= 0) {
    line_ascent_descent(it, fnt, boff, &ascent, &descent);
  } else if (font_too_high_p(fnt)) {
    // For a font that is too high the line is built from the pixel size: size 16 with offset 0
    // gives ascent 15 and descent 1.
    ascent = fnt->pixel_size + boff - 1;
    descent = std::max(1 - boff, 0);
  } else {
    ascent = fnt->ascent + boff;
    descent = fnt->descent - boff;
  }
  // A line height of t keeps the newline within the row's present maxima, sets the flag that makes
  // produce_ordinary_char do the same, and drops extra spacing without looking up any.
  if (EQ(height, Qt)) {
    constrain_to_row(it, &ascent, &descent);
    it->phys_ascent = ascent, it->phys_descent = descent;
    it->constrain_row_ascent_descent_p = true;
    *extra = 0;
  } else {
    it->phys_ascent = ascent, it->phys_descent = descent;
    // Box lines count only when something on the row already has height. They come after the
    // physical extents are stored, so those stay without them.
    if ((it->max_ascent > 0 || it->max_descent > 0) && fc->box && fc->box_horizontal_width > 0)
      ascent += fc->box_horizontal_width, descent += fc->box_horizontal_width;
    // A requested height can only enlarge the line, and all of the growth goes above the baseline:
    // ascent 12 and descent 4 with height 24 become 20 and 4.
    if (FIXNUMP(height) && XFIXNUM(height) > int64_t(ascent) + descent)
      ascent = int(std::min<int64_t>(XFIXNUM(height), INT32_MAX) - descent);
    // A total height takes precedence over the line-spacing property. When neither gives a number,
    // *EXTRA keeps the value it came in with.
    lisp_object spacing = !NILP(total) ? total : get_it_property(it, Qline_spacing);
    spacing = calc_line_height_property(it, spacing, fnt, boff, false);
    if (FIXNUMP(spacing)) {
      int64_t value = XFIXNUM(spacing);
      // A total covers the whole line, so the newline's own height is taken off: 30 with physical
      // extents 12 and 4 leaves 14 as spacing.
      if (!NILP(total)) value -= int64_t(it->phys_ascent) + it->phys_descent;
      *extra = int(std::clamp<int64_t>(value, INT32_MIN, INT32_MAX));
    }
  }
  it->ascent = ascent, it->descent = descent;
}

static void produce_tab(display_iterator *it, font *fnt, int boff) {
  int space = fnt->space_width;
  it->glyph_count = 1;
  int64_t tab_width = int64_t(it->tab_width) * std::max(space, 0);
  // Without a positive tab width there are no stops, and the division below would be by zero. The
  // tab then has no width and no glyph.
  if (space <= 0 || tab_width <= 0) {
    it->pixel_width = 0;
    it->ascent = it->phys_ascent = fnt->ascent + boff;
    it->descent = it->phys_descent = fnt->descent - boff;
    return;
  }
  // Tab stops are counted along the whole line, so a continuation row adds the width of the rows
  // before it, less its wrap prefix. Tabs inside a prefix string count from the start of their own
  // row.
  int64_t x = it->current_x;
  if (!it->string_from_prefix_prop_p && it->continuation_lines_width != 0)
    x += it->continuation_lines_width - it->wrap_prefix_width;
  int64_t x0 = x;
  bool numbered = !NILP(Vdisplay_line_numbers) && it->line_number_produced_p;
  if (numbered) {
    // Stops are counted from the text, not from the line-number field: its width comes off here
    // and is added back to NEXT. X0 keeps the original start, from which the width is finally
    // taken.
    x -= it->line_number_pixel_width;
    if (x + it->stretch_adjust >= it->first_visible_x) x += it->stretch_adjust;
  }
  // Gives the first stop strictly after X, or the one after it if the tab would be narrower than a
  // space. With stops every 64 and a space of 8, x = 60 finds 64, only 4 away, and moves on to
  // 128; x = 64 also gives 128.
  int64_t next = (x + tab_width) / tab_width * tab_width;
  if (next - x < space) next += tab_width;
  if (numbered) {
    next += it->line_number_pixel_width;
    if (x < it->first_visible_x) {
      it->stretch_adjust = int(it->first_visible_x - x);
      next -= it->stretch_adjust;
    } else {
      next -= it->stretch_adjust;
    }
  }
  it->pixel_width = saturate_to_int(double(next - x0));
  int ascent = fnt->ascent + boff, descent = fnt->descent - boff;
  // As for characters, a font that is too high is replaced by a glyph's extents, here those of the
  // space, or by its pixel size when the space has no usable metrics.
  if (font_too_high_p(fnt)) {
    uint32_t code;
    font_metrics *m = get_char_glyph_code(' ', fnt, &code) ? get_per_char_metric(fnt, code) : nullptr;
    if (m && !all_zero(m))
      ascent = m->ascent + boff, descent = m->descent - boff;
    else
      ascent = fnt->pixel_size + boff - 1, descent = 1 - boff;
    ascent = std::max(ascent, 0), descent = std::max(descent, 0);
  }
  it->ascent = it->phys_ascent = ascent;
  it->descent = it->phys_descent = descent;
  if (it->glyph_row) append_stretch_glyph(it, it->object, it->pixel_width, ascent + descent, ascent);
}

static void produce_char(display_iterator *it, face *fc, int *extra) {
  font *fnt = fc ? fc->font : nullptr;
  // A face without a font cannot measure anything, so the character is handed over as a glyphless
  // one, and the adjustments below are skipped.
  if (!fnt) {
    lisp_object acronym = lookup_glyphless_char_display(-1, it);
    produce_glyphless_glyph(it, true, STRINGP(acronym) ? acronym : Qnil);
    return;
  }
  int boff = font_baseline_offset(it->frame, fnt);
  if (it->char_to_display == '\n')
    produce_newline(it, fc, fnt, boff, extra);
  else if (it->char_to_display == '\t')
    produce_tab(it, fnt, boff);
  else
    produce_ordinary_char(it, fc, fnt, boff, extra);
  // Characters in such a font report only their own glyph's height. Raising the maxima to the
  // normal character height keeps a row of low glyphs from collapsing.
  if (font_too_high_p(fnt)) {
    int ascent, descent;
    normal_char_ascent_descent(fnt, -1, &ascent, &descent);
    it->max_ascent = std::max(it->max_ascent, ascent);
    it->max_descent = std::max(it->max_descent, descent);
  }
  it->ascent = std::max(it->ascent, 0);
  it->descent = std::max(it->descent, 0);
}

// --- Compositions ----------------------------------------------------------------------------

int composition_component(const composition *cmp, int i) {
  lisp_object key = cmp->components_key;
  // In a composition by rules characters and rules alternate: component 2 is at index 4 and the
  // rule before it at index 3. An index past the end, or an entry that is no integer, reads as a
  // space.
  ptrdiff_t index = cmp->method == COMPOSITION_WITH_RULE_ALTCHARS ? 2 * ptrdiff_t(i) : i;
  lisp_object c = index < ASIZE(key) ? AREF(key, index) : Qnil;
  return FIXNUMP(c) ? int(XFIXNUM(c)) : ' ';
}
// The rule before component I of a composition by rules.
static int composition_rule(const composition *cmp, int i) {
  lisp_object r = AREF(cmp->components_key, 2 * ptrdiff_t(i) - 1);
  return FIXNUMP(r) ? int(XFIXNUM(r)) : 0;
}

static bool char_table_says(lisp_object table, int c) {
  return CHAR_TABLE_P(table) && c >= 0 && !NILP(CHAR_TABLE_REF(table, c));
}

// One rule offset (the byte at SHIFT) scaled to the font height.
static int rule_offset(int rule, int shift, int font_height) {
  // The byte is centred on 128, and 0 means no offset. For a font height of 16, 192 gives 16 * 64
  // / 256 = 4 and 64 gives -4.
  int off = (rule >> shift) & 0xFF;
  return off == 0 ? 0 : font_height * (off - 128) / 256;
}

// Lay out static composition CMP for face FC's font: each component's
// offsets, the whole width, ascent, descent and bearings.
static void layout_static_composition(display_iterator *it, composition *cmp, face *fc) {
  frame *f = it->frame;
  int n = cmp->glyph_count;
  // Offsets are stored in pairs, x at the even index and the height of the glyph's baseline at the
  // odd one.
  int16_t *offsets = cmp->glyph_offsets;
  int first = 0, last = n;  // the components laid out: the tabs at either end are room, not glyphs
  bool right_room = false, left_room = false;
  while (last > first && composition_component(cmp, last - 1) == '\t') offsets[2 * (last - 1)] = offsets[2 * (last - 1) + 1] = 0, last--, right_room = true;
  while (first < last && composition_component(cmp, first) == '\t') offsets[2 * first] = offsets[2 * first + 1] = 0, first++, left_room = true;
  font *fnt = fc->font;
  // A font borrowed from the ASCII face supplies line extents and a space width, but the first
  // component is not measured with its glyphs.
  bool use_metrics = fnt != nullptr;
  if (!fnt && fc->ascii_face) fnt = fc->ascii_face->font;
  // Remembers which font the layout is for; produce_composition compares it and lays out again
  // when the face's font differs.
  cmp->font = fc->font;
  int boff = fnt ? font_baseline_offset(f, fnt) : 0;
  int font_ascent = 0, font_descent = 0;
  if (fnt) normal_char_ascent_descent(fnt, -1, &font_ascent, &font_descent);
  font_ascent += boff, font_descent -= boff;
  int font_height = font_ascent + font_descent;
  // Heights here grow upwards from the baseline, so LOWEST is normally negative. The first
  // component sets the box that later ones are placed against and extend.
  int leftmost = 0, rightmost = 0, lowest = 0, highest = 0, lbearing = 0, rbearing = 0;
  if (first < last) {
    int c = composition_component(cmp, first);
    uint32_t code;
    font_metrics *m = use_metrics && get_char_glyph_code(c, fnt, &code) ? get_per_char_metric(fnt, code) : nullptr;
    int width, ascent, descent;
    if (m) {
      width = n > 0 ? m->width : 0, ascent = m->ascent, descent = m->descent, lbearing = m->lbearing, rbearing = m->rbearing;
    } else {
      width = fnt ? fnt->space_width : 0, ascent = font_ascent, descent = font_descent, lbearing = 0, rbearing = width;
    }
    rightmost = width;
    lowest = boff - descent;
    highest = boff + ascent;
    if (use_metrics && fnt->default_ascent > 0 && char_table_says(Vuse_default_ascent, it->char_to_display))
      highest = fnt->default_ascent + boff;
    offsets[2 * first] = 0;
    offsets[2 * first + 1] = int16_t(boff);
  }
  for (int i = first + 1; i < last; i++) {
    int c = composition_component(cmp, i);
    if (c == '\t') c = ' ';
    lisp_object string = STRINGP(it->string) ? it->string : Qnil;
    int64_t pos = STRINGP(string) ? it->current.string_pos.charpos : it->position.charpos;
    int face_id = face_for_char(f, fc, c, pos, string);
    face *cf = FACE_FROM_ID_OR_NULL(f, face_id);
    font *cfont = cf ? cf->font : nullptr;
    uint32_t code;
    font_metrics *pm = cfont && get_char_glyph_code(c, cfont, &code) ? get_per_char_metric(cfont, code) : nullptr;
    if (!pm) {
      // A component without metrics is put at the origin and does not extend the box.
      offsets[2 * i] = offsets[2 * i + 1] = 0;
      continue;
    }
    font_metrics m = *pm;
    int width = m.width, ascent = m.ascent, descent = m.descent, left, bottom;
    if (cmp->method != COMPOSITION_WITH_RULE_ALTCHARS) {
      // Without rules a component is centred on the box so far: width 4 on a box from 0 to 10
      // starts at 3, and width 14 starts at -2, which the shift after the loop corrects.
      left = (leftmost + rightmost - width) / 2;
      bottom = boff - descent;
      if (cfont->relative_compose != 0 && !char_table_says(Vignore_relative_composition, c)) {
        // A glyph lying high enough above the baseline is stacked one pixel over the box, and one
        // entirely below it goes one pixel under. With lowest -4, ascent -2 and descent 5 the
        // bottom is -8 and the top -5.
        if (-descent >= cfont->relative_compose)
          bottom = highest + 1;
        else if (ascent <= 0)
          bottom = lowest - 1 - ascent - descent;
      }
    } else {
      int rule = composition_rule(cmp, i);
      // The low byte is 12 times the reference point on the box plus the one on the new glyph.
      // Modulo 3 picks left, centre or right; division by 3 picks top, baseline, bottom or middle.
      // So 19 is box point 1, top centre, and glyph point 7, bottom centre: the glyph sits centred
      // on top.
      int low = rule & 0xFF, gref = low / 12, nref = low % 12;
      if (gref > 12) gref = 11;
      int xoff = rule_offset(rule, 16, font_height), yoff = rule_offset(rule, 8, font_height);
      left = leftmost + (gref % 3) * (rightmost - leftmost) / 2 - (nref % 3) * width / 2 + xoff;
      int global_y[] = {highest, 0, lowest, (highest + lowest) / 2};
      int new_y[] = {ascent + descent, descent - boff, 0, (ascent + descent) / 2};
      bottom = global_y[(gref / 3) & 3] - new_y[(nref / 3) & 3] + yoff;
    }
    offsets[2 * i] = int16_t(left);
    offsets[2 * i + 1] = int16_t(bottom + descent);
    // A component without width leaves the box's width alone, but its height and bearings still
    // count.
    if (width > 0) {
      leftmost = std::min(leftmost, left);
      rightmost = std::max(rightmost, left + width);
    }
    highest = std::max(highest, bottom + descent + ascent);
    lowest = std::min(lowest, bottom);
    lbearing = std::min(lbearing, left + m.lbearing);
    rbearing = std::max(rbearing, left + m.rbearing);
  }
  // Moves everything right until the box starts at 0. The 14-wide example starting at -2 on a
  // 10-wide box shifts by 2 and ends with a width of 14.
  if (leftmost < 0) {
    for (int i = 0; i < n; i++) offsets[2 * i] = int16_t(offsets[2 * i] - leftmost);
    rightmost -= leftmost, lbearing -= leftmost, rbearing -= leftmost;
  }
  // A leading tab asks for room on the left, so ink hanging out there is moved inside; a trailing
  // tab widens the box to the right bearing in the same way.
  if (left_room && lbearing < 0) {
    for (int i = 0; i < n; i++) offsets[2 * i] = int16_t(offsets[2 * i] - lbearing);
    rightmost -= lbearing, rbearing -= lbearing, lbearing = 0;
  }
  if (right_room && rightmost < rbearing) rightmost = rbearing;
  cmp->pixel_width = int16_t(rightmost);
  // Never smaller than the font's own extents, so a low composition does not shrink the line.
  cmp->ascent = int16_t(std::max(highest, font_ascent));
  cmp->descent = int16_t(std::max(-lowest, font_descent));
  cmp->left_bearing = int16_t(lbearing);
  cmp->right_bearing = int16_t(rbearing);
}

static void produce_composition(display_iterator *it, face *fc) {
  if (!fc) return;
  // A negative trigger character marks a static composition, whose layout is kept in the
  // composition itself. One laid out without a font is laid out again each time.
  if (it->composition.trigger_char < 0) {
    composition *cmp = composition_of(it->composition.id);
    if (!cmp->font || cmp->font != fc->font) layout_static_composition(it, cmp, fc);
    if (it->glyph_row && (cmp->left_bearing < 0 || cmp->right_bearing > cmp->pixel_width))
      it->glyph_row->has_overlapping_glyphs = true;
    it->pixel_width = cmp->pixel_width;
    it->ascent = it->phys_ascent = cmp->ascent;
    it->descent = it->phys_descent = cmp->descent;
  } else {
    lisp_object gstring = composition_gstring_from_id(it->composition.id);
    font_metrics m{};
    // A missing glyph string counts as width 0 and takes the branch for unavailable glyphs, with
    // the width of a space.
    int width = NILP(gstring) ? 0
                              : composition_gstring_width(gstring, it->composition.cluster_from,
                                                          it->composition.cluster_to, &m);
    if (width != 0) {
      if (it->glyph_row && (m.lbearing < 0 || m.rbearing > width)) it->glyph_row->has_overlapping_glyphs = true;
      it->ascent = it->phys_ascent = m.ascent;
      it->descent = it->phys_descent = m.descent;
      it->pixel_width = width;
    } else {
      it->glyph_not_available_p = true;
      it->phys_ascent = it->ascent;
      it->phys_descent = it->descent;
      it->pixel_width = fc->font ? fc->font->space_width : 0;
    }
  }
  add_face_extents(it, fc);
  take_vertical_position_into_account(it);
  it->ascent = std::max(it->ascent, 0);
  it->descent = std::max(it->descent, 0);
  // A static composition with no glyphs still takes up its width but appends nothing.
  bool has_glyphs = it->composition.trigger_char >= 0 || composition_of(it->composition.id)->glyph_count > 0;
  if (it->glyph_row && has_glyphs) append_composite_glyph(it);
  it->glyph_count = 1;
}

// --- The producer ----------------------------------------------------------------------------

void gui_produce_glyphs(display_iterator *it) {
  it->glyph_not_available_p = false;
  // Passed by address, so that a newline can replace the iterator's default spacing and a
  // constrained row can cancel it.
  int extra = it->extra_line_spacing;
  face *fc = FACE_FROM_ID_OR_NULL(it->frame, it->face_id);
  switch (it->kind) {
    case element_char: produce_char(it, fc, &extra); break;
    case element_composition: produce_composition(it, fc); break;
    case element_glyphless: produce_glyphless_glyph(it, false, Qnil); break;
    case element_image: produce_image_glyph(it); break;
    case element_stretch: produce_stretch_glyph(it); break;
    // Other kinds return before the position or the row's maxima change.
    default: return;
  }
  if (it->area == area_text) {
    it->current_x = saturate_to_int(double(it->current_x) + it->pixel_width);
    // Recorded once current_x includes this prefix element; produce_tab subtracts it on
    // continuation rows.
    if (it->continuation_lines_width != 0 && it->string_from_prefix_prop_p) it->wrap_prefix_width = it->current_x;
  }
  // Extra spacing goes below the baseline and has to be added before the maxima are taken, or the
  // row would not include it. The physical descent stays as it was.
  if (extra > 0) {
    it->descent = saturate_to_int(double(it->descent) + extra);
    it->max_extra_line_spacing = std::max(it->max_extra_line_spacing, extra);
  }
  it->max_ascent = std::max(it->max_ascent, it->ascent);
  it->max_descent = std::max(it->max_descent, it->descent);
  it->max_phys_ascent = std::max(it->max_phys_ascent, it->phys_ascent);
  it->max_phys_descent = std::max(it->max_phys_descent, it->phys_descent);
}

// --- Images ----------------------------------------------------------------------------------

// One slice value: an integer replaces the part, a float is that fraction of
// the image's extent EXTENT; anything else keeps DFLT.
static int slice_part(lisp_object v, int extent, int dflt) {
  if (FIXNUMP(v) || BIGNUMP(v)) return saturate_to_int(number_value(v));
  if (FLOATP(v)) return saturate_to_int(XFLOAT_DATA(v) * extent);
  return dflt;
}

void produce_image_glyph(display_iterator *it) {
  // Cleared first, so that each early return below leaves an element without extent.
  it->pixel_width = 0;
  it->ascent = it->descent = it->phys_ascent = it->phys_descent = 0;
  it->glyph_count = 0;
  face *fc = FACE_FROM_ID_OR_NULL(it->frame, it->face_id);
  if (fc) prepare_face_on_display(it->frame, fc);
  if (it->image_id < 0) return;  // a fringe bitmap: no extent of its own
  image *img = image_from_id(it->frame, it->image_id);
  if (!img) return;  // freed from the cache since the lookup
  prepare_image_for_display(it->frame, img);

  // The slice, kept inside the image: a negative offset would draw pixels
  // the image does not have.
  int iw = std::max(img->width, 0), ih = std::max(img->height, 0);
  glyph_slice slice{0, 0, iw, ih};
  slice.x = std::clamp(slice_part(it->slice[0], iw, 0), 0, iw);
  slice.y = std::clamp(slice_part(it->slice[1], ih, 0), 0, ih);
  slice.width = slice_part(it->slice[2], iw, iw);
  slice.height = slice_part(it->slice[3], ih, ih);
  // A slice reaching past the edge is cut there: in an image 100 wide, offset 0.75 and width 50
  // give x 75 and width 25.
  if (int64_t(slice.x) + slice.width >= iw) slice.width = iw - slice.x;
  if (int64_t(slice.y) + slice.height > ih) slice.height = ih - slice.y;
  if (slice.width <= 0 || slice.height <= 0) return;
  // Margins and box lines belong only to slices touching that edge of the image, so inner slices
  // join without gaps.
  bool left = slice.x == 0, right = slice.x + slice.width == iw;
  bool top = slice.y == 0, bottom = slice.y + slice.height == ih;

  int ascent = image_ascent(img, fc, &slice);
  int hmargin = std::max(img->horizontal_margin, 0), vmargin = std::max(img->vertical_margin, 0);
  // For a whole image of height 40 with ascent 30 and vertical margin 5 the descent is 20, so that
  // both together cover the 40 pixels and the two margins.
  double descent = double(slice.height) - ascent + (top ? vmargin : 0) + (bottom ? vmargin : 0);
  double width = double(slice.width) + (left ? hmargin : 0) + (right ? hmargin : 0);
  it->ascent = it->phys_ascent = ascent;
  it->descent = it->phys_descent = std::max(saturate_to_int(descent), 0);
  if (fc && fc->box) {
    if (fc->box_horizontal_width > 0) {
      if (top) it->ascent = saturate_to_int(double(it->ascent) + fc->box_horizontal_width);
      if (bottom) it->descent = saturate_to_int(double(it->descent) + fc->box_horizontal_width);
    }
    if (fc->box_vertical_width > 0) {
      if (it->start_of_box_run_p && left) width += fc->box_vertical_width;
      if (it->end_of_box_run_p && right) width += fc->box_vertical_width;
    }
  }
  it->pixel_width = saturate_to_int(width);

  take_vertical_position_into_account(it);
  // An image too wide for the rest of the line is cropped when it starts the
  // line or is large; under word wrap a narrower one moves to the next line.
  int crop = saturate_to_int(double(it->pixel_width) - (double(it->last_visible_x) - it->current_x));
  bool crop_p = it->line_wrap == wrap_word
                    ? it->hpos == 0 || int64_t(it->pixel_width) > int64_t(it->last_visible_x) - it->frame->column_width
                    : it->hpos == 0 || it->pixel_width > it->last_visible_x / 4;
  if (crop > 0 && crop_p) {
    // The slice shrinks with the element, so the drawn part matches the room reserved.
    it->pixel_width -= crop;
    slice.width -= crop;
  }

  if (it->glyph_row) {
    glyph *g = new_glyph(it, it->object, it->face_id);
    if (g) {
      g->kind = image_glyph;
      g->pixel_width = int16_t(std::clamp(it->pixel_width, -1, 32767));
      // The glyph keeps the ascent of the image itself, without the box lines added to the
      // iterator's.
      g->ascent = int16_t(std::clamp(ascent, 0, 32767));
      g->code.img_id = int32_t(it->image_id);
      auto part = [](int v) { return int16_t(std::clamp(v, -32768, 32767)); };
      g->slice.img = {part(slice.x), part(slice.y), part(slice.width), part(slice.height)};
      g->overlaps_rows = g->padding = g->missing = false;
    }
  }
  it->glyph_count = 1;
}
