// Glyph production on text terminals: each display element measured in
// character cells and, when the iterator fills a row, turned into glyphs:
// characters with their padding columns, tabs as blanks, static compositions
// as one glyph, and the substitute text of characters the terminal cannot show.

#include <cstdio>
#include <cstring>

#include "buffer.h"
#include "character.h"
#include "charset.h"
#include "chartab.h"
#include "composite.h"
#include "dispnew.h"
#include "frame.h"
#include "iterator.h"
#include "term.h"
#include "terminal.h"

// The first free slot of IT's area and how many glyphs fit there.  In the
// text area of a reversed row the glyphs there move right by min(N, room)
// places and the new ones go to the area's start.
static glyph *make_room(display_iterator *it, int n, int *fit) {
  glyph_row *row = it->glyph_row;
  int area = it->area, used = row->area_used[area];
  int room = row_area_capacity(row, area) - used;
  *fit = n < room ? n : room;
  if (*fit <= 0) return nullptr;
  glyph *start = row->areas[area];
  if (area == area_text && row->reversed) {
    memmove(start + *fit, start, sizeof(glyph) * size_t(used));
    return start;
  }
  return start + used;
}

// A cleared glyph in FACE_ID with IT's position, source, flags and bidi data.
static void start_glyph(display_iterator *it, glyph *g, int face_id) {
  memset(g, 0, sizeof *g);
  g->face_id = unsigned(face_id);
  g->position = it->position.charpos;
  g->source = it->object;
  g->multibyte = it->multibyte_p;
  g->no_cursor = it->avoid_cursor_p;
  if (it->bidi_p) {
    g->bidi_level = unsigned(it->bidi_it.level) & 0x7F;
    g->bidi_class = unsigned(it->bidi_it.resolved_type) & 7;
  }
}

// One character glyph showing CODE in FACE_ID.
static void fill_char_glyph(display_iterator *it, glyph *g, unsigned code, int face_id, bool padding) {
  start_glyph(it, g, face_id);
  g->kind = char_glyph;
  g->pixel_width = 1;
  g->code.ch = code;
  g->padding = padding;
}

void append_glyph(display_iterator *it) {
  int fit;
  glyph *g = make_room(it, it->pixel_width, &fit);
  for (int i = 0; i < fit; i++) fill_char_glyph(it, g + i, unsigned(it->char_to_display), it->face_id, i > 0);
  it->glyph_row->area_used[it->area] += int16_t(fit > 0 ? fit : 0);
}

void tty_append_glyph(display_iterator *it) { append_glyph(it); }

// Columns of C by the terminal's rule (TAB and newline aside).
static int tty_char_width(display_iterator *it, int c) {
  if (c >= ' ' && c < 127) return 1;
  if (ASCII_CHAR_P(c)) return it->ctl_arrow_p ? 2 : 4;
  return char_table_width(c);
}

// The column the TAB at IT's x reaches, as tab stops count on this line.
// Counted wide: a stretch may have taken x to the end of the int range.
static int tab_columns(display_iterator *it) {
  int64_t x = it->current_x;
  if (!it->string_from_prefix_prop_p && it->continuation_lines_width != 0)
    x += int64_t(it->continuation_lines_width) - it->wrap_prefix_width;
  int64_t t = it->tab_width, stop;
  if (!NILP(Vdisplay_line_numbers) && it->line_number_produced_p) {
    int64_t l = it->line_number_pixel_width;
    stop = l + t * ((x - l + t) / t);
  } else {
    stop = t * ((x + t) / t);
  }
  return int(stop - x);
}

static void produce_tab(display_iterator *it) {
  int n = tab_columns(it);
  if (it->glyph_row) {
    it->char_to_display = ' ';
    it->ch_len = 1;
    it->pixel_width = 1;
    for (int i = 0; i < n; i++) append_glyph(it);
  }
  it->pixel_width = it->glyph_count = n;
}

// Whether the terminal's charsets can show C: any when it names none.
static bool tty_encodable_p(display_iterator *it, int c) {
  terminal *t = it->frame->terminal_;
  return char_charset(c, t ? t->charset_list : Qnil, nullptr) != nullptr;
}

static void produce_char(display_iterator *it) {
  int c = it->char_to_display;
  if (c >= ' ' && c < 127) {
    it->pixel_width = it->glyph_count = 1;
  } else if (c == '\n') {
    it->pixel_width = it->glyph_count = 0;
    return;
  } else if (c == '\t') {
    produce_tab(it);
    return;
  } else if (CHAR_BYTE8_P(c)) {
    it->pixel_width = it->glyph_count = 1;
  } else if (tty_encodable_p(it, c)) {
    it->pixel_width = it->glyph_count = tty_char_width(it, c);
  } else {
    lisp_object acronym = lookup_glyphless_char_display(-1, it);  // as for a character no font has
    it->ch = c;
    produce_glyphless_glyph(it, acronym);
    return;
  }
  if (it->glyph_row) append_glyph(it);
}

// One composition glyph of WIDTH columns for IT's cluster.
static void append_composition_glyph(display_iterator *it, int width, bool automatic) {
  int fit;
  glyph *g = make_room(it, 1, &fit);
  if (fit <= 0) return;
  start_glyph(it, g, it->face_id);
  g->kind = composition_glyph;
  g->pixel_width = int16_t(width);
  g->code.cmp.id = unsigned(it->composition.id);
  g->code.cmp.automatic = automatic;
  if (automatic) g->slice.cmp = {it->composition.cluster_from, it->composition.cluster_to - 1};
  it->glyph_row->area_used[it->area]++;
}

static void produce_composition(display_iterator *it) {
  bool automatic = it->composition.trigger_char != -1;
  int width;
  if (!automatic) {
    width = composition_of(it->composition.id)->column_width;
  } else {
    lisp_object gstring = composition_gstring_from_id(it->composition.id);
    width = NILP(gstring) ? it->composition.cluster_width
                          : composition_gstring_width(gstring, it->composition.cluster_from,
                                                      it->composition.cluster_to, nullptr);
  }
  it->pixel_width = width;
  it->glyph_count = 1;
  if (it->glyph_row) append_composition_glyph(it, width, automatic);
}

void produce_glyphs(display_iterator *it) {
  switch (it->kind) {
  case element_stretch:
    produce_stretch_glyph(it);
    break;
  case element_composition:
    produce_composition(it);
    break;
  case element_glyphless:
    produce_glyphless_glyph(it, Qnil);
    break;
  case element_char:
    produce_char(it);
    break;
  default:
    break;  // images and widgets do not occur on text terminals
  }
  if (it->area == area_text) {
    // A stretch may have taken x to the end of the int range.
    it->current_x = saturate_to_int(double(it->current_x) + it->pixel_width);
    if (it->continuation_lines_width != 0 && it->string_from_prefix_prop_p) it->wrap_prefix_width = it->current_x;
  }
  it->ascent = it->max_ascent = it->phys_ascent = it->max_phys_ascent = 0;
  it->descent = it->max_descent = it->phys_descent = it->max_phys_descent = 1;
}

// The acronym text: a one-character string alone, else up to six leading
// ASCII bytes between brackets.
static int acronym_text(lisp_object acronym, char *buf) {
  if (STRINGP(acronym) && SCHARS(acronym) == 1) {
    buf[0] = char(SREF(acronym, 0));
    return 1;
  }
  int n = 0;
  buf[n++] = '[';
  if (STRINGP(acronym))
    for (ptrdiff_t i = 0; i < SBYTES(acronym) && n <= 6; i++) {
      unsigned char b = SREF(acronym, i);
      if (b == 0 || b > 127) break;
      buf[n++] = char(b);
    }
  buf[n++] = ']';
  return n;
}

void produce_glyphless_glyph(display_iterator *it, lisp_object acronym) {
  int face_id = merge_glyphless_glyph_face(it);
  int c = it->ch;
  char buf[16];
  int len;
  switch (it->glyphless_method) {
  case glyphless_thin_space:
    buf[0] = ' ';
    len = 1;
    break;
  case glyphless_empty_box: {
    int w = tty_char_width(it, c);
    w = w < 1 ? 1 : w > 4 ? 4 : w;
    len = snprintf(buf, sizeof buf, "[%.*s]", w, "    ");
    break;
  }
  case glyphless_acronym:
    if (!STRINGP(acronym) && CHAR_TABLE_P(Vglyphless_char_display)) acronym = CHAR_TABLE_REF(Vglyphless_char_display, c);
    if (CONSP(acronym)) acronym = XCDR(acronym);
    len = acronym_text(acronym, buf);
    break;
  default:
    len = snprintf(buf, sizeof buf, c < 0x10000 ? "\\u%04X" : c <= MAX_UNICODE_CHAR ? "\\U%06X" : "\\x%06X",
                   unsigned(c));
    break;
  }
  it->pixel_width = it->glyph_count = len;
  if (!it->glyph_row) return;
  int fit;
  glyph *g = make_room(it, len, &fit);
  for (int i = 0; i < fit; i++) fill_char_glyph(it, g + i, (unsigned char)buf[i], face_id, false);
  it->glyph_row->area_used[it->area] += int16_t(fit > 0 ? fit : 0);
}
