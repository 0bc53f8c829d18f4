// Stretches and window-system glyphless glyphs: blank runs sized by `space'
// forms (one stretch glyph on window systems, a run of spaces on
// text terminals), the boxes, acronyms and codes shown for characters with
// no glyph, and the glyph appending and font metrics they share.
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "bignum.h"
#include "buffer.h"
#include "character.h"
#include "chartab.h"
#include "dispnew.h"
#include "font.h"
#include "fontset.h"
#include "frame.h"
#include "globals.h"
#include "iterator.h"
#include "term.h"
#include "window.h"
#include "xdisp.h"

int saturate_to_int(double value) {
  if (std::isnan(value)) return 0;
  return value >= double(INT32_MAX) ? INT32_MAX : value <= double(INT32_MIN) ? INT32_MIN : int(value);
}

// The value of KEY in the property list PLIST, nil when absent; a malformed
// or circular list ends the search.
static lisp_object spec_value(lisp_object plist, lisp_object key) {
  for (int n = 0; CONSP(plist) && CONSP(XCDR(plist)) && n < 1000; n++, plist = XCDR(XCDR(plist)))
    if (EQ(XCAR(plist), key)) return XCAR(XCDR(plist));
  return Qnil;
}

// --- Font metrics ----------------------------------------------------------------------------

// What text is measured by: a font, or when the frame has opened none its
// cells, with the baseline a quarter of a line above the cell's bottom.
struct text_metrics {
  int width, ascent, descent;
};

static text_metrics metrics_of(frame *f, font *fnt) {
  if (fnt) {
    text_metrics m = {fnt->average_width, 0, 0};
    normal_char_ascent_descent(fnt, -1, &m.ascent, &m.descent);
    return m;
  }
  int below = f->line_height / 4;
  return {f->column_width, f->line_height - below, below};
}

// The font of face FACE_ID on F prepared for display; null when it has none
// (the frame's own metrics stand in).
static font *face_font(frame *f, int face_id) {
  face *fc = FACE_FROM_ID_OR_NULL(f, face_id);
  return fc ? fc->font : nullptr;
}

// --- Glyph appending -------------------------------------------------------------------------

void take_vertical_position_into_account(display_iterator *it) {
  if (it->voffset < 0)
    it->ascent -= it->voffset;
  else
    it->descent += it->voffset;
}

// The slot for one more glyph in IT's area (the first one in a reversed
// row's text area, the others moved up), cleared and given IT's common
// fields; null when the area is full, which asks once for larger matrices.
glyph *new_glyph(display_iterator *it, lisp_object object, int face_id) {
  glyph_row *row = it->glyph_row;
  int area = it->area, used = row->area_used[area], capacity = row_area_capacity(row, area);
  if (used >= capacity) {
    if (!it->frame->fonts_changed && capacity > 0) {
      it->window->cols_scale++;
      it->frame->fonts_changed = true;
    }
    return nullptr;
  }
  glyph *g = row->areas[area] + used;
  bool reversed = area == area_text && row->reversed;
  if (reversed) {
    std::copy_backward(row->areas[area], row->areas[area] + used, row->areas[area] + used + 1);
    g = row->areas[area];
  }
  *g = glyph{};
  g->position = it->position.charpos;
  g->source = object;
  g->ascent = int16_t(std::clamp(it->ascent, 0, 32767));
  g->descent = int16_t(std::clamp(it->descent, 0, 32767));
  g->vertical_offset = it->voffset;
  g->no_cursor = it->avoid_cursor_p;
  g->multibyte = it->multibyte_p;
  g->box_left_edge = reversed ? it->end_of_box_run_p : it->start_of_box_run_p;
  g->box_right_edge = reversed ? it->start_of_box_run_p : it->end_of_box_run_p;
  g->overlaps_rows = it->phys_ascent > it->ascent || it->phys_descent > it->descent;
  g->face_id = unsigned(face_id);
  if (it->bidi_p) {
    g->bidi_level = unsigned(it->bidi_it.level) & 0x7F;
    g->bidi_class = unsigned(it->bidi_it.resolved_type) & 7;
  }
  row->area_used[area]++;
  return g;
}

void append_stretch_glyph(display_iterator *it, lisp_object object, int width, int height, int ascent) {
  glyph_row *row = it->glyph_row;
  if (it->area == area_text && row->reversed && it->current_x < it->first_visible_x)
    width -= it->first_visible_x - it->current_x;
  int saved_ascent = it->ascent, saved_descent = it->descent;
  it->ascent = ascent, it->descent = height - ascent;
  glyph *g = new_glyph(it, object, it->face_id);
  it->ascent = saved_ascent, it->descent = saved_descent;
  if (!g) return;
  g->kind = stretch_glyph;
  g->pixel_width = int16_t(std::clamp(width, -1, 32767));
  g->code.stretch.height = uint16_t(std::clamp(height, 0, 65535));
  g->code.stretch.ascent = uint16_t(std::clamp(ascent, 0, 65535));
  g->overlaps_rows = false;  // a stretch's physical extent is its logical one
}

// --- Stretches -------------------------------------------------------------------------------

// The string whose text holds IT's element: the display or overlay string
// around it, or IT's own; nil in buffer text.
static lisp_object owning_string(const display_iterator *it) {
  if (it->source == source_stretch && it->stack_depth > 0 && STRINGP(it->stack[it->stack_depth - 1].string))
    return it->stack[it->stack_depth - 1].string;
  return STRINGP(it->string) ? it->string : Qnil;
}

// The width of the character at IT's position, as the producer measures it there.
static int width_of_char_under(display_iterator *it) {
  lisp_object string = owning_string(it);
  int64_t bytepos = it->position.bytepos;
  int c, len = 1;
  bool multibyte;
  if (STRINGP(string)) {
    if (bytepos < 0 || bytepos >= SBYTES(string)) return 0;
    multibyte = STRING_MULTIBYTE(string);
    const unsigned char *p = SDATA(string) + bytepos;
    c = multibyte ? string_char_and_length(p, &len) : *p;
  } else {
    if (bytepos < BEGV_BYTE || bytepos >= ZV_BYTE) return 0;
    multibyte = !NILP(BVAR(current_buffer, enable_multibyte_characters));
    c = multibyte ? string_char_and_length(BYTE_POS_ADDR(bytepos), &len) : FETCH_BYTE(bytepos);
  }
  if (!multibyte && c >= 0x80) c = BYTE8_TO_CHAR(c);
  display_iterator copy = *it;
  copy.glyph_row = nullptr;
  copy.kind = element_char;
  copy.ch = copy.char_to_display = c;
  copy.ch_len = len;
  copy.multibyte_p = multibyte;
  if (FRAME_WINDOW_P(it->frame) && !ASCII_CHAR_P(c)) {
    face *fc = FACE_FROM_ID_OR_NULL(it->frame, it->face_id);
    if (fc) copy.face_id = face_for_char(it->frame, fc, c, it->position.charpos, STRINGP(string) ? string : Qnil);
  }
  produce_element_glyphs(&copy);
  return copy.pixel_width;
}

// The x where an :align-to to VALUE (from ORIGIN, negative: none) ends the
// stretch that starts at IT's x, as a width from there.
static int align_to_width(display_iterator *it, double value, int origin) {
  window *w = it->window;
  int x = it->current_x + (it->prefix_stretch_p ? 0 : it->continuation_lines_width), x0 = x;
  bool numbered = !NILP(Vdisplay_line_numbers) && it->line_number_produced_p;
  if (numbered) {
    x -= it->line_number_pixel_width;
    if (x + it->stretch_adjust >= it->first_visible_x) x += it->stretch_adjust;
  }
  if (it->glyph_row && it->glyph_row->mode_line)
    origin = origin < 0 ? window_box_left_offset(w, area_text) : origin;
  else
    origin = origin < 0 ? 0 : origin - window_box_left_offset(w, area_text);
  int64_t next_x = int64_t(x) + std::max<int64_t>(0, int64_t(saturate_to_int(value)) + origin - x);
  if (numbered) {
    if (x < it->first_visible_x) {
      next_x -= it->first_visible_x - x;
      it->stretch_adjust = it->first_visible_x - x;
    } else {
      next_x -= it->stretch_adjust;
    }
  }
  return saturate_to_int(double(next_x - x0));
}

// A positive number's value, or 0 for anything else.
static double positive_number(lisp_object x) {
  double v = FIXNUMP(x) ? double(XFIXNUM(x)) : FLOATP(x) ? XFLOAT_DATA(x) : BIGNUMP(x) ? bignum_to_double(x) : 0;
  return v > 0 ? v : 0;
}

// The width of IT's stretch by :width, :relative-width, :align-to or the default.
static int stretch_width(display_iterator *it, lisp_object plist, font *fnt, bool gui) {
  lisp_object prop;
  double value, factor;
  int width;
  bool zero_ok = false;
  if (!NILP(prop = spec_value(plist, QCwidth)) && calc_pixel_width_or_height(&value, it, prop, fnt, true, nullptr)) {
    width = saturate_to_int(value);
    zero_ok = true;
  } else if ((factor = positive_number(spec_value(plist, QCrelative_width))) > 0) {
    width = saturate_to_int(std::trunc(width_of_char_under(it) * factor));
  } else if (int origin = -1; !NILP(prop = spec_value(plist, QCalign_to)) &&
                              calc_pixel_width_or_height(&value, it, prop, fnt, true, &origin)) {
    width = align_to_width(it, value, origin);
    zero_ok = true;
  } else {
    width = gui ? it->frame->column_width : 1;
  }
  return width < 0 || (width == 0 && !zero_ok) ? 1 : width;
}

// The height of IT's stretch by :height, :relative-height or the font's.
static int stretch_height(display_iterator *it, lisp_object plist, font *fnt) {
  lisp_object prop;
  double value, factor;
  int height = fnt ? normal_char_height(fnt, ' ') : it->frame->line_height;
  bool zero_ok = false;
  if (!NILP(prop = spec_value(plist, QCheight)) && calc_pixel_width_or_height(&value, it, prop, fnt, false, nullptr)) {
    height = saturate_to_int(value);
    zero_ok = true;
  } else if ((factor = positive_number(spec_value(plist, QCrelative_height))) > 0) {
    height = saturate_to_int(std::trunc(height * factor));
  }
  return height < 0 || (height == 0 && !zero_ok) ? 1 : height;
}

static int stretch_ascent(display_iterator *it, lisp_object plist, font *fnt, int height) {
  lisp_object prop = spec_value(plist, QCascent);
  double value = positive_number(prop);
  if (value > 0 && value <= 100) return saturate_to_int(std::trunc(height * value / 100));
  if (!NILP(prop) && calc_pixel_width_or_height(&value, it, prop, fnt, false, nullptr))
    return std::clamp(saturate_to_int(value), 0, height);
  text_metrics m = metrics_of(it->frame, fnt);
  int font_height = m.ascent + m.descent;
  return font_height > 0 ? saturate_to_int(std::trunc(double(height) * m.ascent / font_height)) : height;
}

void produce_stretch_glyph(display_iterator *it) {
  frame *f = it->frame;
  bool gui = FRAME_WINDOW_P(f);
  font *fnt = gui ? face_font(f, it->face_id) : nullptr;
  lisp_object plist = CONSP(it->object) ? XCDR(it->object) : Qnil;
  int width = stretch_width(it, plist, fnt, gui);
  int height = 1, ascent = 0;
  if (gui) {
    height = stretch_height(it, plist, fnt);
    ascent = stretch_ascent(it, plist, fnt, height);
  }
  // A wrapped line ends at the window edge; never run x past the int range.
  if (it->area == area_text && it->line_wrap != wrap_truncate && int64_t(it->current_x) + width > it->last_visible_x)
    width = std::max(0, it->last_visible_x - it->current_x - (gui ? 1 : 0));
  width = std::min(width, INT32_MAX - std::max(it->current_x, 0));
  if (it->glyph_row && width > 0 && height > 0) {
    lisp_object string = owning_string(it);
    lisp_object object = STRINGP(string) ? string : it->window->contents;
    if (gui) {
      append_stretch_glyph(it, object, width, height, ascent);
    } else {
      glyph_row *row = it->glyph_row;
      int room = row_area_capacity(row, it->area) - row->area_used[it->area];
      lisp_object saved_object = it->object;
      int saved_char = it->char_to_display;
      it->object = object;
      it->char_to_display = ' ';
      it->pixel_width = 1;
      for (int i = 0; i < std::min(width, room); i++) tty_append_glyph(it);
      it->object = saved_object;
      it->char_to_display = saved_char;
    }
  }
  it->pixel_width = width;
  if (gui) {
    it->ascent = it->phys_ascent = ascent;
    it->descent = it->phys_descent = height - ascent;
    it->glyph_count = width > 0 && height > 0 ? 1 : 0;
    take_vertical_position_into_account(it);
  } else {
    it->glyph_count = width;
  }
}

// --- Glyphless glyphs on window systems -----------------------------------------------------

// Columns of C for the empty box: 1 to 4.
static int box_columns(int c) {
  int columns;
  if (c >= ' ' && c < 127) {
    columns = 1;
  } else if (c == '\t') {
    lisp_object tw = BVAR(current_buffer, tab_width);
    columns = FIXNUMP(tw) && XFIXNUM(tw) > 0 && XFIXNUM(tw) <= 1000 ? int(XFIXNUM(tw)) : 8;
  } else if (c == '\n') {
    columns = 0;
  } else if (ASCII_CHAR_P(c)) {
    columns = NILP(BVAR(current_buffer, ctl_arrow)) ? 4 : 2;
  } else {
    columns = char_table_width(c);
  }
  return std::clamp(columns, 1, 4);
}

// The text an acronym or hexadecimal box shows for C: at most 6 leading ASCII bytes into BUF.
static int glyphless_text(display_iterator *it, int c, lisp_object acronym, char *buf) {
  char hex[16];
  const unsigned char *s = reinterpret_cast<const unsigned char *>("");
  ptrdiff_t n = 0;
  if (it->glyphless_method == glyphless_hex_code) {
    n = snprintf(hex, sizeof hex, "%0*X", c < 0x10000 ? 4 : 6, unsigned(c));
    s = reinterpret_cast<const unsigned char *>(hex);
  } else {
    if (!STRINGP(acronym) && CHAR_TABLE_P(Vglyphless_char_display) && c >= 0)
      acronym = CHAR_TABLE_REF(Vglyphless_char_display, c);
    if (CONSP(acronym)) acronym = XCAR(acronym);
    if (STRINGP(acronym)) s = SDATA(acronym), n = SBYTES(acronym);
  }
  int len = 0;
  while (len < n && len < 6 && s[len] != 0 && s[len] < 0x80) buf[len] = char(s[len]), len++;
  return len;
}

// The extent of LEN bytes of TEXT in FNT, as its driver measures their
// glyphs; a font no driver measures (or the frame's cells, without one)
// gives each byte an average-width cell.
static text_metrics row_extent(frame *f, font *fnt, const char *text, int len) {
  if (len == 0) return {0, 0, 0};
  if (fnt && fnt->driver && fnt->driver->encode_char && fnt->driver->text_extents) {
    uint32_t codes[6];
    for (int i = 0; i < len; i++) codes[i] = fnt->driver->encode_char(fnt, static_cast<unsigned char>(text[i]));
    font_metrics m{};  // a back end that measures no glyph leaves the record alone
    fnt->driver->text_extents(fnt, codes, len, &m);
    return {m.width, m.ascent, m.descent};
  }
  text_metrics cell = metrics_of(f, fnt);
  return {cell.width * len, cell.ascent, cell.descent};
}

void produce_glyphless_glyph(display_iterator *it, bool for_no_font, lisp_object acronym) {
  frame *f = it->frame;
  face *fc = FACE_FROM_ID_OR_NULL(f, it->face_id);
  font *base_font = fc && fc->ascii_face ? fc->ascii_face->font : nullptr;
  text_metrics base = metrics_of(f, base_font);
  int offset = base_font ? base_font->baseline_offset : 0;
  int ascent = base.ascent + offset, descent = base.descent - offset;
  int base_height = ascent + descent, base_width = base.width;
  int face_id = merge_glyphless_glyph_face(it);
  int c = it->ch, width = 1, len = 0;
  int upper_x = 0, upper_y = 0, lower_x = 0, lower_y = 0;
  if (it->glyphless_method == glyphless_empty_box) {
    width = base_width * box_columns(c);
  } else if (it->glyphless_method != glyphless_thin_space) {
    font *fnt = face_font(f, face_id);
    char text[8];
    len = glyphless_text(it, c, acronym, text);
    int upper_len = (len + 1) / 2;
    text_metrics upper = row_extent(f, fnt, text, upper_len);
    text_metrics lower = row_extent(f, fnt, text + upper_len, len - upper_len);
    width = std::max(upper.width, lower.width) + 4;  // a box line and a pixel of space on each side
    if (base_width >= width) {
      width = base_width;
      upper_x = 2;
      lower_x = base_width - 2 - lower.width;
    } else if (upper.width >= lower.width) {
      upper_x = 2;
      lower_x = (width - lower.width) / 2;
    } else {
      lower_x = 2;
      upper_x = (width - upper.width) / 2;
    }
    int height = upper.ascent + upper.descent + lower.ascent + lower.descent + 5;
    int new_descent = descent - (base_height - height) / 2;
    int new_ascent = (base_height + height + 1) / 2 - descent;
    lower_y = new_descent - 2 - lower.descent;
    upper_y = lower_y - lower.ascent - 1 - upper.descent;
    if (height > base_height) ascent = new_ascent, descent = new_descent;
  }
  it->pixel_width = width;
  it->ascent = it->phys_ascent = ascent;
  it->descent = it->phys_descent = descent;
  if (it->glyph_row) {
    if (glyph *g = new_glyph(it, it->object, face_id)) {
      g->kind = glyphless_glyph;
      g->pixel_width = int16_t(std::clamp(width, -1, 32767));
      g->code.glyphless.method = unsigned(it->glyphless_method);
      g->code.glyphless.no_font = for_no_font;
      g->code.glyphless.len = unsigned(len);
      g->code.glyphless.ch = unsigned(c) & 0x1FFFFFF;
      g->slice.glyphless = {int16_t(upper_x), int16_t(upper_y), int16_t(lower_x), int16_t(lower_y)};
    }
  }
  it->glyph_count = 1;
  take_vertical_position_into_account(it);
}

void syms_of_xdisp_stretch() {
  DEFSYM(QCwidth, ":width");
  DEFSYM(QCrelative_width, ":relative-width");
  DEFSYM(QCalign_to, ":align-to");
  DEFSYM(QCheight, ":height");
  DEFSYM(QCrelative_height, ":relative-height");
  DEFSYM(QCascent, ":ascent");
  DEFSYM(Qline_height, "line-height");
}
