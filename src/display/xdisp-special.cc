// The glyphs that finish rows and stand for no text: truncation and
// continuation marks, the blank that shows a line's newline, the
// fill-column indicator, and the face carried to the window edge.  Each is
// produced on a copy or a saved state of the iterator, which keeps its place.

#include <algorithm>
#include <cstring>
#include <initializer_list>

#include "buffer.h"
#include "character.h"
#include "chartab.h"
#include "dispnew.h"
#include "eval.h"
#include "font.h"
#include "frame.h"
#include "iterator.h"
#include "window.h"
#include "xdisp.h"
#include "xfaces.h"

// The ascent of a stretch HEIGHT high in face FACE_ID: the share its font has above the baseline.
static int proportional_ascent(frame *f, int face_id, int height) {
  face *fc = FACE_FROM_ID_OR_NULL(f, face_id);
  font *fnt = fc && fc->font ? fc->font : frame_default_font(f);
  if (!fnt || fnt->height <= 0) return height;
  return int(int64_t(height) * fnt->ascent / fnt->height);
}

// The display table's extra slots of the edge marks.
enum { disp_truncation_slot = 0, disp_continuation_slot = 1 };

// The mark's character and face: the display table's glyph in SLOT when it
// holds a valid glyph code, else FALLBACK in the default face.
static int edge_mark(display_iterator *it, int slot, int fallback, int *face_id) {
  *face_id = DEFAULT_FACE_ID;
  if (NILP(it->display_table) || CHAR_TABLE_EXTRA_SLOTS(XCHAR_TABLE(it->display_table)) <= slot) return fallback;
  lisp_object g = XCHAR_TABLE(it->display_table)->extras[slot];
  if (!glyph_code_p(g)) return fallback;
  *face_id = spec_glyph_lookup_face(it->window, glyph_code_face(g));
  return glyph_code_char(g);
}

void produce_special_glyphs(display_iterator *it, display_element_kind kind) {
  display_iterator temp = *it;
  temp.object = Qnil;
  memset(&temp.current, 0, sizeof temp.current);
  int c, face_id;
  if (kind == element_continuation) {
    bool r2l = it->bidi_p && it->bidi_it.paragraph_direction == R2L;
    c = edge_mark(it, disp_continuation_slot, r2l ? '/' : '\\', &face_id);
  } else if (kind == element_truncation) {
    c = edge_mark(it, disp_truncation_slot, '$', &face_id);
  } else {
    rerid_abort(__FILE__, __LINE__, "an edge mark of another kind than truncation or continuation");
  }
  // Without a fringe at the row's end the marks go to the window's edge,
  // whatever the widths of the fonts before them.
  glyph_row *row = temp.glyph_row;
  if (FRAME_WINDOW_P(temp.frame) && row && row->area_used[area_text] > 0 &&
      window_fringe_width(temp.window, row->reversed) == 0) {
    int width = temp.last_visible_x - temp.current_x;
    if (width > 0) {
      int height = temp.ascent + temp.descent;
      append_stretch_glyph(&temp, Qnil, width, height, proportional_ascent(temp.frame, face_id, height));
    }
  }
  temp.kind = element_char;
  temp.display_table = Qnil;
  temp.ch = temp.char_to_display = c;
  temp.face_id = face_id;
  temp.ch_len = CHAR_BYTES(c);
  produce_element_glyphs(&temp);
  it->pixel_width = temp.pixel_width;
  it->glyph_count = temp.glyph_count;
}

// The truncation glyphs as they would start a line, in the scratch row.
static int produce_left_trunc_glyphs(display_iterator *it) {
  display_iterator temp = *it;
  temp.current_x = 0;
  temp.face_id = DEFAULT_FACE_ID;
  temp.area = area_text;
  temp.glyph_row = &scratch_glyph_row;
  scratch_glyph_row.area_used[area_text] = 0;
  scratch_glyph_row.reversed = false;
  temp.position = {-1, -1};
  temp.object = Qnil;
  produce_special_glyphs(&temp, element_truncation);
  return scratch_glyph_row.area_used[area_text];
}

// In a row truncated on the right with no fringe there, the stretch before
// the mark at STRETCH takes up the width the left marks did not cover.
static void widen_edge_stretch(window *w, glyph_row *row, glyph *stretch, bool fringe_left, int by) {
  if (row->truncated_right && window_fringe_width(w, fringe_left) == 0 && stretch->kind == stretch_glyph)
    stretch->pixel_width = int16_t(stretch->pixel_width + by);
}

// The glyphs of IT's row that must go to let the marks cover
// truncation_pixel_width, counted from the row's start (or end, REVERSED).
static int glyphs_to_cover(display_iterator *it, const glyph *g, int used, bool reversed, int *covered) {
  int n = 0;
  *covered = 0;
  while (n < used && *covered < it->truncation_pixel_width)
    *covered += g[reversed ? used - 1 - n++ : n++].pixel_width;
  return n;
}

void insert_left_trunc_glyphs(display_iterator *it) {
  int ntrunc = produce_left_trunc_glyphs(it);
  if (ntrunc <= 0) return;
  const glyph *trunc = scratch_glyph_row.areas[area_text];
  glyph_row *row = it->glyph_row;
  glyph *g = row->areas[area_text];
  int used = row->area_used[area_text], cap = row_area_capacity(row, area_text);
  bool gui = FRAME_WINDOW_P(it->frame);
  if (!row->reversed) {
    if (gui) {
      row->x = 0;  // a partly visible first glyph would shift the marks
      int covered, n = glyphs_to_cover(it, g, used, false, &covered);
      if (n > ntrunc) {  // wide glyphs went: close the gap they leave
        memmove(g + ntrunc, g + n, sizeof(glyph) * size_t(used - n));
        used -= n - ntrunc;
        if (used >= 2) widen_edge_stretch(it->window, row, g + used - 2, false, covered - it->truncation_pixel_width);
      }
    }
    int i = 0;
    for (; i < ntrunc && i < cap; i++) g[i] = trunc[i];
    // A wide character cut by the marks loses its remaining columns to them too.
    for (; !gui && i < used && g[i].padding; i++) g[i] = trunc[i % ntrunc];
    row->area_used[area_text] = int16_t(i > used ? i : used);
    return;
  }
  if (gui) {
    int covered, n = glyphs_to_cover(it, g, used, true, &covered);
    if (n > ntrunc) {
      used -= n - ntrunc;
      if (used >= 2) widen_edge_stretch(it->window, row, g + 1, true, covered - it->truncation_pixel_width);
    }
  }
  // From the right end backwards, the last truncation glyph last.
  int to = used - 1, from = ntrunc - 1;
  for (; from >= 0 && to >= 0; from--, to--) g[to] = trunc[from];
  for (; !gui && to >= 0 && g[to].padding; to--) g[to] = trunc[ntrunc - 1 - (used - 1 - to) % ntrunc];
  if (from >= 0) {  // more marks than glyphs: the row grows at its start
    int extra = from + 1;
    if (used + extra > cap) extra = cap - used;
    memmove(g + extra, g, sizeof(glyph) * size_t(used));
    memcpy(g, trunc + (from + 1 - extra), sizeof(glyph) * size_t(extra));
    used += extra;
  }
  row->area_used[area_text] = int16_t(used);
}

// Columns of the blank that ends a line.
static int newline_char_width(display_iterator *it) {
  if (!FRAME_WINDOW_P(it->frame)) return 1;
  face *fc = FACE_FROM_ID_OR_NULL(it->frame, lookup_basic_face(it->window, it->frame, DEFAULT_FACE_ID));
  font *fnt = fc ? fc->font : nullptr;
  if (!fnt) return it->frame->column_width;
  return fnt->average_width > 0 ? fnt->average_width : fnt->space_width;
}

// The id of the ASCII version of realized face FACE_ID.
static int ascii_face_id(frame *f, int face_id) {
  face *fc = FACE_FROM_ID_OR_NULL(f, face_id);
  return fc && fc->ascii_face ? fc->ascii_face->id : face_id;
}

// The fill-column indicator's character, in its face merged onto BASE_FACE_ID.
static void become_indicator(display_iterator *it, int base_face_id) {
  it->ch = it->char_to_display = int(XFIXNUM(Vdisplay_fill_column_indicator_character));
  it->ch_len = CHAR_BYTES(it->ch);
  it->face_id = merge_faces(it->window, Qfill_column_indicator, 0, base_face_id);
}

bool append_space_for_newline(display_iterator *it, bool default_face_p) {
  glyph_row *row = it->glyph_row;
  if (row->area_used[area_text] >= row_area_capacity(row, area_text)) return false;
  display_element_kind kind = it->kind;
  int ch = it->ch, char_to_display = it->char_to_display, ch_len = it->ch_len;
  int current_x = it->current_x, face_id = it->face_id;
  bool end_of_box_run_p = it->end_of_box_run_p;
  text_pos position = it->position;
  lisp_object object = it->object;

  it->kind = element_char;
  it->position = {0, 0};
  it->object = Qnil;
  it->ch_len = 1;
  int char_width = newline_char_width(it);
  if (default_face_p) it->face_id = lookup_basic_face(it->window, it->frame, DEFAULT_FACE_ID);
  if (it->current_x == fill_column_indicator_column(it, char_width)) {
    become_indicator(it, face_id);
  } else {
    it->ch = it->char_to_display = ' ';
    it->face_id = ascii_face_id(it->frame, it->face_id);
  }
  int before = row->area_used[area_text];
  produce_element_glyphs(it);
  if (FRAME_WINDOW_P(it->frame) && row->area_used[area_text] > before) {
    if (before == 0) {
      // An empty line is as high as its newline would make it.
      display_iterator line = *it;
      line.glyph_row = nullptr;
      line.ch = line.char_to_display = '\n';
      line.position = position;
      line.object = object;
      line.max_ascent = line.max_descent = line.max_phys_ascent = line.max_phys_descent = 0;
      produce_element_glyphs(&line);
      it->max_ascent = line.ascent;
      it->max_descent = line.descent;
      row->height = 0;
    }
    // The cursor on the blank gets the line's full height.
    glyph *g = row->areas[area_text] + (row->reversed ? 0 : row->area_used[area_text] - 1);
    g->ascent = int16_t(it->max_ascent);
    g->descent = int16_t(it->max_descent);
  }
  it->override_ascent = -1;
  it->constrain_row_ascent_descent_p = false;
  it->kind = kind;
  it->ch = ch, it->char_to_display = char_to_display, it->ch_len = ch_len;
  it->current_x = current_x;
  it->face_id = face_id;
  it->end_of_box_run_p = end_of_box_run_p;
  it->position = position;
  it->object = object;
  return true;
}

int fill_column_indicator_column(display_iterator *it, int char_width) {
  if (!display_fill_column_indicator || it->window->is_pseudo_window || it->continuation_lines_width != 0 ||
      !CHARACTERP(Vdisplay_fill_column_indicator_character))
    return -1;
  lisp_object col = EQ(Vdisplay_fill_column_indicator_column, Qt) ? BVAR(current_buffer, fill_column)
                                                                   : Vdisplay_fill_column_indicator_column;
  if (!RANGED_FIXNUMP(0, col, INT32_MAX)) return -1;
  int x;
  if (__builtin_mul_overflow(int(XFIXNUM(col)), char_width, &x) ||
      __builtin_add_overflow(x, it->line_number_pixel_width, &x))
    return -1;
  return x;
}

// The default face after remapping, looked up with quitting held back; -1 when there is none.
static int remapped_default_face(display_iterator *it) {
  ptrdiff_t count = specpdl_depth();
  specbind(Qinhibit_quit, Qt);
  int id = lookup_basic_face(it->window, it->frame, DEFAULT_FACE_ID);
  unbind_to(count, Qnil);
  return FACE_FROM_ID_OR_NULL(it->frame, id) ? id : -1;
}

// Blanks in the default face until margin AREA of IT's row is full.
static void fill_margin(display_iterator *it, glyph_row_area area, int default_face_id, int start_x) {
  glyph_row *row = it->glyph_row;
  int cap = row_area_capacity(row, area);
  face *fc = FACE_FROM_ID_OR_NULL(it->frame, it->face_id);
  if (cap <= 0 || row->area_used[area] >= cap || row->mode_line || !fc || fc->background == it->frame->background_pixel)
    return;
  int face_id = it->face_id;
  it->area = area;
  it->face_id = default_face_id;
  it->current_x = start_x + row->area_used[area];
  while (row->area_used[area] < cap) produce_element_glyphs(it);
  it->area = area_text;
  it->face_id = face_id;
}

// After one blank of one column was produced at the end of a left-to-right
// row: as many copies of it as the loop below would produce, up to the
// indicator column, at once (rows are mostly such blanks).
static void repeat_blank(display_iterator *it, int indicator) {
  glyph_row *row = it->glyph_row;
  int used = row->area_used[area_text];
  if (row->reversed || it->area != area_text || it->pixel_width != 1 || it->glyph_count != 1 || used == 0) return;
  int n = std::min(it->last_visible_x + 1 - it->current_x, row_area_capacity(row, area_text) - used);
  if (indicator >= it->current_x) n = std::min(n, indicator - it->current_x);
  if (n <= 0) return;
  glyph *g = row->areas[area_text] + used;
  for (int i = 0; i < n; i++) g[i] = g[-1];
  row->area_used[area_text] = int16_t(used + n);
  it->current_x += n;
}

// The text-terminal end of a row: blanks (and the indicator) to the last
// visible column, and the margins filled.
static void tty_extend_face(display_iterator *it, int default_face_id, int extend_face_id, int color_face_id) {
  glyph_row *row = it->glyph_row;
  int current_x = it->current_x;
  lisp_object object = it->object;
  text_pos position = it->position;
  display_element_kind kind = it->kind;
  it->kind = element_char;
  it->ch = it->char_to_display = ' ';
  it->ch_len = 1;
  it->position = {0, 0};
  it->object = Qnil;

  fill_margin(it, area_left_margin, default_face_id, 0);
  int face_id = row->ends_at_end_of_text ? default_face_id : color_face_id;
  it->face_id = face_id;
  it->current_x = row->area_used[area_text];
  int indicator = fill_column_indicator_column(it, 1);
  if (indicator >= 0) indicator -= it->first_visible_x;
  // Glyphs count from the row's left edge while the last visible x counts
  // from the line's start: under a horizontal scroll only a full row stops it.
  while (it->current_x <= it->last_visible_x && row->area_used[area_text] < row_area_capacity(row, area_text)) {
    if (it->current_x == indicator) {
      become_indicator(it, extend_face_id);
      produce_element_glyphs(it);
      it->ch = it->char_to_display = ' ';
      it->ch_len = 1;
      it->face_id = face_id;
      indicator = -1;  // once: an indicator of no columns would not move x on
    } else {
      produce_element_glyphs(it);
      repeat_blank(it, indicator);
    }
  }
  fill_margin(it, area_right_margin, default_face_id, row->area_used[area_text]);

  it->current_x = current_x;
  it->object = object;
  it->position = position;
  it->kind = kind;
}

// Whether face FC drawn to the row's end would show: anything but the frame's plain background.
static bool face_shows_past_text(frame *f, const face *fc) {
  return fc->box || fc->underline || fc->overline || fc->strike_through || fc->stipple ||
         fc->background != f->background_pixel;
}

// The window-system end of a row: the face carried to the window's edge by
// a stretch (and to the fill-column indicator, which is drawn on the way).
static void gui_extend_face(display_iterator *it, int default_face_id, int extend_face_id, int color_face_id) {
  frame *f = it->frame;
  glyph_row *row = it->glyph_row;
  face *color = FACE_FROM_ID_OR_NULL(f, color_face_id);
  if (!color) return;
  if (row->shows_text && !face_shows_past_text(f, color) && !row->reversed && !display_fill_column_indicator) return;
  row->face_to_edge = true;
  int saved_face_id = it->face_id, saved_char = it->char_to_display, saved_ch = it->ch, saved_len = it->ch_len;
  bool saved_avoid = it->avoid_cursor_p, saved_box_start = it->start_of_box_run_p;
  lisp_object saved_object = it->object;
  text_pos saved_position = it->position;
  display_element_kind saved_kind = it->kind;
  if (!ASCII_CHAR_P(it->char_to_display)) it->face_id = ascii_face_id(f, color_face_id);
  if (row->area_used[area_text] == 0 && row_area_capacity(row, area_text) > 0) {
    row->areas[area_text][0] = space_glyph;
    row->areas[area_text][0].face_id = unsigned(color_face_id);
    row->area_used[area_text] = 1;
  }
  lisp_object win = make_lisp_window(it->window);
  if (!row->mode_line && !EQ(win, f->tab_bar_window) && !EQ(win, f->tool_bar_window))
    for (glyph_row_area area : {area_left_margin, area_right_margin})
      if (row_area_capacity(row, area) > 0 && row->area_used[area] == 0) {
        row->areas[area][0] = space_glyph;
        row->areas[area][0].face_id = unsigned(default_face_id);
        row->area_used[area] = 1;
      }
  face *def = FACE_FROM_ID_OR_NULL(f, default_face_id);
  font *def_font = def && def->font ? def->font : frame_default_font(f);
  int char_width = def_font ? (def_font->average_width > 0 ? def_font->average_width : def_font->space_width)
                            : f->column_width;
  int ascent = it->ascent, descent = it->descent;
  it->avoid_cursor_p = true;
  it->object = Qnil;
  it->face_id = extend_face_id;
  int height = it->ascent + it->descent, stretch_ascent = proportional_ascent(f, default_face_id, height);
  if (!row->reversed) {
    int indicator = fill_column_indicator_column(it, char_width);
    if (indicator >= 0 && indicator > it->current_x && indicator < it->last_visible_x) {
      int width = indicator - it->current_x - char_width;
      if (width > 0) {
        append_stretch_glyph(it, Qnil, width, height, stretch_ascent);
        it->current_x += width;
      }
      if (it->current_x < indicator) {
        it->kind = element_char;
        become_indicator(it, extend_face_id);
        produce_element_glyphs(it);
        it->ascent = ascent, it->descent = descent;
        it->face_id = extend_face_id;
      }
    }
    int width = it->last_visible_x - it->current_x;
    if (width > 0) {
      it->position = {0, 0};
      append_stretch_glyph(it, Qnil, width, height, stretch_ascent);
    }
  } else {
    int used = 0;
    for (int i = 0; i < row->area_used[area_text]; i++) used += row->areas[area_text][i].pixel_width;
    window *w = it->window;
    bool left = window_fringe_width(w, true) > 0, right = window_fringe_width(w, false) > 0;
    int available = left == right || right ? window_box_width(w, area_text) : it->last_visible_x - it->first_visible_x;
    int width = available - used;
    if (width > 0) {
      it->face_id = row->ends_at_end_of_text ? default_face_id : color_face_id;
      it->start_of_box_run_p = false;
      it->position = {0, 0};
      append_stretch_glyph(it, Qnil, width, height, proportional_ascent(f, it->face_id, height));
    } else if (width < 0) {
      row->x = width;
    }
  }
  it->face_id = saved_face_id;
  it->char_to_display = saved_char, it->ch = saved_ch, it->ch_len = saved_len;
  it->avoid_cursor_p = saved_avoid, it->start_of_box_run_p = saved_box_start;
  it->object = saved_object;
  it->position = saved_position;
  it->kind = saved_kind;
}

void extend_face_to_end_of_line(display_iterator *it) {
  frame *f = it->frame;
  glyph_row *row = it->glyph_row;
  bool gui = FRAME_WINDOW_P(f);
  int edge = it->last_visible_x + (!gui && row->reversed && !row->continued ? 1 : 0);
  bool margins = row_area_capacity(row, area_left_margin) > 0 || row_area_capacity(row, area_right_margin) > 0;
  if (it->current_x >= edge && !margins) return;
  int default_face_id = remapped_default_face(it);
  if (default_face_id < 0) return;
  int saved_face_id = it->face_id, extend_face_id;
  if (it->face_id == default_face_id || it->source == source_c_string)
    extend_face_id = it->face_id;
  else if (row->ends_at_end_of_text)
    extend_face_id = default_face_id;
  else
    extend_face_id = face_at_pos(it, LFACE_EXTEND_INDEX);
  int color_face_id = it->face_before_selective_p ? it->saved_face_id : extend_face_id;
  if (gui) {
    gui_extend_face(it, default_face_id, extend_face_id, color_face_id);
    return;
  }
  row->face_to_edge = true;
  if (!ASCII_CHAR_P(it->char_to_display)) it->face_id = ascii_face_id(f, color_face_id);
  tty_extend_face(it, default_face_id, extend_face_id, color_face_id);
  it->face_id = saved_face_id;
}
