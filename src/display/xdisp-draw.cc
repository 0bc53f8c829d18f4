// Drawing on window systems: glyph rows cut into glyph strings (runs of one
// face and font), the overhangs of neighbouring glyphs redrawn and clipped,
// the write, insert, clear and overlap slots of the redisplay interface,
// clip rectangles, and the notice that drawing painted over the cursor.
#include <algorithm>

#include "alloc.h"
#include "character.h"
#include "composite.h"
#include "dispnew.h"
#include "eval.h"
#include "font.h"
#include "fontset.h"
#include "frame.h"
#include "fringe.h"
#include "globals.h"
#include "image.h"
#include "iterator.h"
#include "terminal.h"
#include "window.h"
#include "xdisp.h"
#include "xfaces.h"

// --- Geometry --------------------------------------------------------------------------------

// W's left and top edges in frame pixels; the bars' windows sit inside no border.
static bool bar_window_p(window *w) {
  frame *f = XFRAME(w->frame);
  lisp_object window = make_lisp_window(w);
  return EQ(window, f->tab_bar_window) || EQ(window, f->tool_bar_window);
}
int window_frame_left_edge(window *w) {
  return (bar_window_p(w) ? 0 : FRAME_INTERNAL_BORDER_WIDTH(XFRAME(w->frame))) + w->pixel_left;
}
int window_frame_top_edge(window *w) {
  return (bar_window_p(w) ? 0 : FRAME_INTERNAL_BORDER_WIDTH(XFRAME(w->frame))) + w->pixel_top;
}
// A window's own scroll bar type wins, and Qt hands the choice to the frame. With the bar on the
// right, the result is 0.
static int left_scroll_bar_width(window *w) {
  if (w->is_pseudo_window) return 0;
  frame *f = XFRAME(w->frame);
  lisp_object type = w->vertical_scroll_bar_type;
  bool left = EQ(type, Qleft) || (EQ(type, Qt) && f->vertical_scroll_bar_type == vertical_scroll_bar_left);
  return left ? window_scroll_bar_area_width(w) : 0;
}
// The width a full-width row of W spans.
static int full_row_width(window *w, const glyph_row *row) {
  return w->pixel_width - (row->mode_line ? window_right_divider_width(w) : 0);
}
// The height of W's tab and header lines together.
static int top_lines_height(window *w) {
  return (window_wants_tab_line(w) ? current_line_height(w, line_tab) : 0) +
         (window_wants_header_line(w) ? current_line_height(w, line_header) : 0);
}

// --- Faces -----------------------------------------------------------------------------------

// F's face FACE_ID, the default face standing in for one not realized.
static face *face_of(frame *f, int face_id) {
  // The result can still be null while the default face is not realized either, so callers test it
  // before using the font.
  face *fc = FACE_FROM_ID_OR_NULL(f, face_id);
  return fc ? fc : FACE_FROM_ID_OR_NULL(f, DEFAULT_FACE_ID);
}

// Whether S is drawn in the mouse face: asked for, or the cursor's glyph in a highlight.
static bool mouse_face_string_p(const glyph_string *s) {
  // An explicit mouse-face string passes at once. A cursor string passes only if the cursor's row
  // carries a highlight and the cursor lies in it. The range test on vpos has to come before
  // matrix_row, because the cursor position may not fit the current matrix.
  if (s->hl == DRAW_MOUSE_FACE) return true;
  if (s->hl != DRAW_CURSOR) return false;
  window *w = s->w;
  glyph_matrix *m = w->current_matrix;
  int vpos = w->phys_cursor.vpos;
  return m && vpos >= 0 && vpos < m->row_count && matrix_row(m, vpos)->mouse_face && cursor_in_mouse_face_p(w);
}

// The face a highlight is drawn in: the record's, else the basic mouse face.
static face *highlight_face(frame *f) {
  mouse_highlight_info *hl = frame_mouse_highlight(f);
  face *fc = hl ? FACE_FROM_ID_OR_NULL(f, hl->face_id) : nullptr;
  return fc ? fc : face_of(f, MOUSE_FACE_ID);
}

// The mouse-face rule for S; C >= 0 picks the highlight's face for that character.
static void apply_mouse_face(glyph_string *s, int c) {
  if (mouse_face_string_p(s)) {
    face *mf = highlight_face(s->f);
    // The highlight face may have no font that covers the character, so the variant of that face
    // chosen for C is used. Callers without a single character, such as stretches and images, pass
    // -1 and keep the plain highlight face.
    if (c >= 0 && mf) mf = face_of(s->f, face_for_char(s->f, mf, c, -1, Qnil));
    if (mf) s->face = mf;
  }
  // This runs whether or not a highlight applied, so a fill function that calls here leaves with a
  // face prepared for display.
  if (s->face) prepare_face_on_display(s->f, s->face);
}

face *get_glyph_face_and_encoding(frame *f, glyph *g, uint32_t *code) {
  face *fc = face_of(f, g->face_id);
  if (fc) prepare_face_on_display(f, fc);
  // *CODE is written for character glyphs only. A caller that reads it for other kinds must set it
  // first, as gui_get_glyph_overhangs does.
  if (g->kind != char_glyph) return fc;
  uint32_t c = 0;
  // A missing font or a character the font cannot encode gives code 0, so *CODE is defined for
  // each character glyph.
  if (fc && fc->font && !get_char_glyph_code(int(g->code.ch), fc->font, &c)) c = 0;
  *code = c & 0xFFFF;
  return fc;
}

// The frame's font where a string's own is missing.
static void use_frame_font(glyph_string *s) {
  s->font_not_found_p = true;
  s->font = frame_default_font(s->f);
}

// --- Building glyph strings ------------------------------------------------------------------

void init_glyph_string(glyph_string *s, uint32_t *char2b, window *w, glyph_row *row, glyph_row_area area, int start,
                       int hl) {
  *s = glyph_string{};
  // The full reset above is needed because arena memory arrives uninitialised and the fill
  // functions add to nchars, width and ybase instead of setting them.
  s->w = w;
  s->f = XFRAME(w->frame);
  s->char2b = char2b;
  s->hl = draw_glyphs_face(hl);
  s->row = row;
  s->area = area;
  s->first_glyph = row->areas[area] + start;
  s->height = row->height;
  // row->y is relative to the window, while strings hold frame pixels. The fill functions later
  // add the glyph's vertical offset to ybase, so it must start out as the plain baseline of the
  // row.
  s->y = row->y + window_frame_top_edge(w);
  s->ybase = s->y + row->ascent;
}

void append_glyph_string(glyph_string **head, glyph_string **tail, glyph_string *s) {
  s->next = s->prev = nullptr;
  if (*tail) {
    (*tail)->next = s;
    s->prev = *tail;
  } else {
    *head = s;
  }
  *tail = s;
}

// Takes the longest run from START that shares kind, face, vertical offset and missing flag, and
// returns the index of the first glyph not taken. FACE_ID must be the face of the glyph at START,
// or the run is empty and the caller's loop would not advance. char2b needs room for END - START
// codes.
int fill_glyph_string(glyph_string *s, int face_id, int start, int end, int overlaps) {
  glyph *g = s->row->areas[s->area] + start, *last = s->row->areas[s->area] + end;
  s->for_overlaps = unsigned(overlaps) & 7;
  int voffset = g->vertical_offset;
  bool missing = g->missing;
  s->padding_p = g->padding;
  while (g < last && g->kind == char_glyph && g->vertical_offset == voffset && int(g->face_id) == face_id &&
         g->missing == missing) {
    s->face = get_glyph_face_and_encoding(s->f, g, s->char2b + s->nchars);
    s->nchars++;
    s->width += g->pixel_width;
    // The test comes after the glyph was counted, so a glyph whose padding flag differs still
    // joins the string and ends it. Flags 0, 0, 1, 1 give a string of three glyphs and then one of
    // a single glyph.
    bool ends_run = g->padding != s->padding_p;
    g++;
    if (ends_run) break;
  }
  s->font = s->face ? s->face->font : nullptr;
  // The highlight may replace the face, so the font is read again afterwards. Only then is it
  // known whether the frame's font has to stand in.
  apply_mouse_face(s, int(s->first_glyph->code.ch));
  if (s->face) s->font = s->face->font;
  if (!s->font || missing) use_frame_font(s);
  s->ybase += voffset;
  return int(g - s->row->areas[s->area]);
}

// Joins neighbouring slices of one automatic composition. slice.cmp.last is inclusive and cmp_to
// exclusive, so slices 0..1 and 2..3 become cmp_from 0 and cmp_to 4. A gap between slices, or
// another face or missing flag, ends the string.
int fill_gstring_glyph_string(glyph_string *s, int face_id, int start, int end, int overlaps) {
  glyph *g = s->row->areas[s->area] + start, *last = s->row->areas[s->area] + end;
  s->for_overlaps = unsigned(overlaps) & 7;
  s->cmp_id = g->code.cmp.id;
  s->cmp_from = g->slice.cmp.first;
  s->cmp_to = g->slice.cmp.last + 1;
  s->face = face_of(s->f, face_id);
  apply_mouse_face(s, -1);
  lisp_object gstring = composition_gstring_from_id(s->cmp_id);
  // The font comes from the shaped glyph string and not from the face, because the glyph codes
  // below are only meaningful in the font that shaped them.
  s->font = !NILP(gstring) && FONT_OBJECT_P(LGSTRING_FONT(gstring)) ? XFONT_OBJECT(LGSTRING_FONT(gstring)) : nullptr;
  bool missing = g->missing;
  int voffset = g->vertical_offset;
  s->width = g->pixel_width;
  for (g++; g < last && g->kind == composition_glyph && g->code.cmp.automatic && g->code.cmp.id == s->cmp_id &&
            int(g->face_id) == face_id && g->missing == missing && g->slice.cmp.first == s->cmp_to;
       g++) {
    s->cmp_to = g->slice.cmp.last + 1;
    s->width += g->pixel_width;
  }
  ptrdiff_t glyphs = NILP(gstring) ? 0 : LGSTRING_GLYPH_LEN(gstring);
  for (int i = s->cmp_from; i < s->cmp_to && i < glyphs; i++) {
    lisp_object lglyph = LGSTRING_GLYPH(gstring, i);
    lisp_object code = VECTORP(lglyph) && ASIZE(lglyph) > LGLYPH_IX_CODE ? AREF(lglyph, LGLYPH_IX_CODE) : Qnil;
    uint32_t value = FIXNUMP(code) && XFIXNUM(code) >= 0 && XFIXNUM(code) <= 0xFFFFFFFF ? uint32_t(XFIXNUM(code))
                                                                                       : 0xFFFFFFFF;
    // An entry that is no usable number was turned into all ones above, and so ends up here as
    // 0xFFFF.
    s->char2b[i] = value & 0xFFFF;
  }
  s->nchars = s->cmp_to;
  if (missing) s->font_not_found_p = true;
  s->ybase += voffset;
  return int(g - s->row->areas[s->area]);
}

// Takes components from cmp_from on until one needs another face, and returns where the next piece
// starts. The caller must have set cmp and cmp_from. With components A, tab, B, where A and B need
// different faces, the first piece covers 0..1 and the second starts at 2.
int fill_composite_glyph_string(glyph_string *s, face *base_face, int overlaps) {
  s->for_overlaps = unsigned(overlaps) & 7;
  composition *cmp = s->cmp;
  int i = s->cmp_from;
  for (; i < cmp->glyph_count; i++) {
    int c = composition_component(cmp, i);
    // A tab has no face or code of its own. It is counted, so nchars stays in step with the
    // components passed, but it neither fixes the piece's face nor ends the piece.
    if (c == '\t') {
      s->nchars++;
      continue;
    }
    int face_id = base_face ? face_for_char(s->f, base_face, c, -1, Qnil) : DEFAULT_FACE_ID;
    face *fc = get_char_face_and_encoding(s->f, c, face_id, s->char2b + i, true);
    if (!s->face) {
      s->face = fc;
      s->font = fc ? fc->font : nullptr;
    } else if (fc != s->face) {
      break;
    }
    s->nchars++;
  }
  s->cmp_to = i;
  // Reached with no face when the piece held nothing but tabs, or when no face was found for its
  // first component.
  if (!s->face) s->face = base_face;
  apply_mouse_face(s, cmp->glyph_count > 0 ? composition_component(cmp, 0) : -1);
  s->font = s->face ? s->face->font : nullptr;
  // Each piece gets the width of the entire composition, not a share of it.
  // compute_overhangs_and_x makes up for this by advancing only once per composition.
  s->width = s->first_glyph->pixel_width;
  if (!s->font) use_frame_font(s);
  s->ybase += s->first_glyph->vertical_offset;
  return i;
}

// Adjacent stretches of one face and vertical offset become a single string: widths 8 and 24 give
// one of width 32. The return value is the index after the last one merged.
int fill_stretch_glyph_string(glyph_string *s, int start, int end) {
  glyph *g = s->row->areas[s->area] + start, *last = s->row->areas[s->area] + end;
  int voffset = g->vertical_offset;
  unsigned face_id = g->face_id;
  s->face = face_of(s->f, int(face_id));
  for (; g < last && g->kind == stretch_glyph && g->vertical_offset == voffset && g->face_id == face_id; g++)
    s->width += g->pixel_width;
  s->nchars = 1;
  apply_mouse_face(s, -1);
  s->font = s->face ? s->face->font : nullptr;
  s->ybase += voffset;
  return int(g - s->row->areas[s->area]);
}

// Takes exactly one glyph and returns nothing, so the caller steps its index itself.
void fill_image_glyph_string(glyph_string *s) {
  glyph *g = s->first_glyph;
  s->face = face_of(s->f, int(g->face_id));
  apply_mouse_face(s, -1);
  s->font = s->face ? s->face->font : nullptr;
  s->img = image_from_id(s->f, g->code.img_id);
  s->slice = {g->slice.img.x, g->slice.img.y, g->slice.img.width, g->slice.img.height};
  s->width = g->pixel_width;
  s->nchars = 1;
  s->ybase += g->vertical_offset;
}

int fill_glyphless_glyph_string(glyph_string *s, int face_id, int start, int end, int overlaps) {
  glyph *g = s->row->areas[s->area] + start, *last = s->row->areas[s->area] + end;
  s->for_overlaps = unsigned(overlaps) & 7;
  int voffset = g->vertical_offset;
  s->face = face_of(s->f, face_id);
  apply_mouse_face(s, -1);
  // The frame's font is taken here without setting font_not_found_p, unlike in use_frame_font.
  // These strings have no char2b array either, as the caller passes null for it.
  s->font = s->face && s->face->font ? s->face->font : frame_default_font(s->f);
  for (; g < last && g->kind == glyphless_glyph && g->vertical_offset == voffset && int(g->face_id) == face_id; g++) {
    s->nchars++;
    s->width += g->pixel_width;
  }
  s->ybase += voffset;
  return int(g - s->row->areas[s->area]);
}

// START is the index after the string's last glyph, so it equals area_used exactly when the string
// ends the row. s->x and s->width must already be set.
void set_glyph_string_background_width(glyph_string *s, int start, int last_x) {
  bool last_of_row = start == s->row->area_used[s->area];
  bool fill_mode = s->hl == DRAW_NORMAL_TEXT || s->hl == DRAW_IMAGE_RAISED || s->hl == DRAW_IMAGE_SUNKEN;
  if (last_of_row && ((s->row->face_to_edge && fill_mode) || s->hl == DRAW_MOUSE_FACE))
    s->extends_to_end_of_line = true;
  if (s->extends_to_end_of_line) {
    // Only the background grows; s->width keeps the advance of the glyphs. With x 100 and last_x
    // 500 the background is 401 wide.
    s->background_width = last_x - s->x + 1;
    return;
  }
  s->background_width = s->width;
  // A cursor inside a highlight is drawn in the mouse face, and its glyph may take a different
  // width there than in its own face. Storing the result in s->width as well makes the following
  // strings start after the adjusted glyph.
  if (FRAME_WINDOW_P(s->f) && s->hl == DRAW_CURSOR && mouse_face_string_p(s)) {
    face *original = face_of(s->f, int(s->first_glyph->face_id));
    s->background_width += adjust_glyph_width_for_mouse_face(s->first_glyph, s->row, s->w, original, s->face);
    s->width = s->background_width;
  }
}

// Only the first piece of a composition is given a background width by build_glyph_strings, so
// this walks back from any later piece to the one with cmp_from 0.
glyph_string *glyph_string_containing_background_width(glyph_string *s) {
  if (s->cmp)
    while (s->cmp_from && s->prev) s = s->prev;
  return s;
}

// Going forward, X is the left edge of the first string. Going backward, it is the right edge of
// the last one: from x 100, widths 10 and then 20 place the strings at 90 and 70.
void compute_overhangs_and_x(glyph_string *s, int x, bool backward) {
  redisplay_interface *rif = frame_rif(s->f);
  // Pieces of one composition lie on top of each other, each with the full width. Only the piece
  // that holds the last component moves X, so all of them get the same x in either direction.
  auto advances = [](const glyph_string *p) { return !p->cmp || p->cmp_to >= p->cmp->glyph_count; };
  for (; s; s = backward ? s->prev : s->next) {
    if (rif && rif->compute_glyph_string_overhangs) rif->compute_glyph_string_overhangs(s);
    if (backward) {
      if (advances(s)) x -= s->width;
      s->x = x;
    } else {
      s->x = x;
      if (advances(s)) x += s->width;
    }
  }
}

// Overhangs of ink with bearings LBEARING, RBEARING over an advance WIDTH.
static void overhangs_of(int lbearing, int rbearing, int width, bool overstrike, int *left, int *right) {
  // Overstrike reaches one pixel further right. With rbearing 11 and width 10, the overhang is 1
  // normally and 2 with overstrike. *LEFT and *RIGHT are written only when there is an overhang,
  // so the caller clears them first.
  if (overstrike) rbearing++;
  if (rbearing > width) *right = rbearing - width;
  if (lbearing < 0) *left = -lbearing;
}

void gui_get_glyph_overhangs(glyph *g, frame *f, int *left, int *right) {
  *left = *right = 0;
  uint32_t code = 0;
  face *fc = get_glyph_face_and_encoding(f, g, &code);
  bool overstrike = fc && fc->overstrike;
  if (g->kind == char_glyph) {
    font_metrics *m = fc && fc->font ? get_per_char_metric(fc->font, code) : nullptr;
    if (m) overhangs_of(m->lbearing, m->rbearing, m->width, overstrike, left, right);
  } else if (g->kind == composition_glyph && g->code.cmp.automatic) {
    lisp_object gstring = composition_gstring_from_id(g->code.cmp.id);
    // Both overhangs are still 0 here, which is also the result for stretches, images and
    // glyphless glyphs.
    if (NILP(gstring)) return;
    font_metrics m{};
    composition_gstring_width(gstring, g->slice.cmp.first, g->slice.cmp.last + 1, &m);
    overhangs_of(m.lbearing, m.rbearing, m.width, overstrike, left, right);
  } else if (g->kind == composition_glyph) {
    composition *cmp = composition_of(g->code.cmp.id);
    // The overstrike pixel decides whether there is an overhang, but is not part of it.
    if (cmp->right_bearing + (overstrike ? 1 : 0) > cmp->pixel_width) *right = cmp->right_bearing - cmp->pixel_width;
    if (cmp->left_bearing < 0) *left = -cmp->left_bearing;
  }
}

// Walks back over the underlined glyphs directly before S and returns the font of the first of
// them, so the strings along one underlined run measure from the same font. Without an underlined
// glyph before it, S uses its own font.
font *font_for_underline_metrics(glyph_string *s) {
  glyph *start = s->row->areas[s->area], *g = s->first_glyph - 1;
  auto underlined = [s](const glyph *p) {
    face *fc = FACE_FROM_ID_OR_NULL(s->f, int(p->face_id));
    return fc && fc->underline;
  };
  if (g < start || !underlined(g)) return s->font;
  while (g > start && underlined(g - 1)) g--;
  // This glyph passed the underline test, so its face is known to exist.
  face *fc = FACE_FROM_ID_OR_NULL(s->f, int(g->face_id));
  return fc->font;
}

// --- draw_glyphs -----------------------------------------------------------------------------

namespace {
constexpr size_t draw_stack_budget = 16384;
constexpr size_t draw_heap_chunk = 65536;

// Memory for one draw_glyphs call: a stack budget, then heap chunks that an
// unwind entry frees however the call ends.
struct draw_arena {
  alignas(16) char stack[draw_stack_budget];
  size_t used;
  char *chunk;
  size_t chunk_used, chunk_size;
};

void *arena_alloc(draw_arena *a, size_t size) {
  // Sizes are rounded up to a multiple of 16, so that each block starts aligned: a request for 20
  // bytes takes 32.
  size = (size + 15) & ~size_t(15);
  if (a->used + size <= sizeof a->stack) {
    void *p = a->stack + a->used;
    a->used += size;
    return p;
  }
  // The unused rest of the previous chunk is given up, but the chunk itself stays valid, since
  // strings handed out earlier still point into it. A request larger than the usual chunk gets one
  // of exactly its own size.
  if (!a->chunk || a->chunk_used + size > a->chunk_size) {
    a->chunk_size = std::max(size, draw_heap_chunk);
    a->chunk = static_cast<char *>(xmalloc(a->chunk_size));
    // Registered at once, so the chunk is freed by the unbind_to in draw_glyphs, or by a nonlocal
    // exit through it.
    record_unwind_protect_ptr(xfree, a->chunk);
    a->chunk_used = 0;
  }
  void *p = a->chunk + a->chunk_used;
  a->chunk_used += size;
  return p;
}

// What the builders share: the row, area and right end of drawing.
struct draw_context {
  draw_arena *arena;
  window *w;
  glyph_row *row;
  glyph_row_area area;
  // In frame pixels, like the x of the strings, and just past the right edge of the area.
  int last_x;
};

glyph_string *new_string(draw_context *c) {
  return static_cast<glyph_string *>(arena_alloc(c->arena, sizeof(glyph_string)));
}
uint32_t *new_codes(draw_context *c, ptrdiff_t n) {
  // At least one slot is allocated even for N of 0, as happens for a composition whose gstring is
  // nil.
  return static_cast<uint32_t *>(arena_alloc(c->arena, size_t(std::max<ptrdiff_t>(n, 1)) * sizeof(uint32_t)));
}

// Strings for glyphs START..END-1 in mode HL, linked into *HEAD..*TAIL from
// X on; returns the x after them.
int build_glyph_strings(draw_context *c, int start, int end, int hl, int overlaps, glyph_string **head,
                        glyph_string **tail, int x) {
  frame *f = XFRAME(c->w->frame);
  glyph *glyphs = c->row->areas[c->area];
  int i = start;
  // Each kind handled below consumes at least one glyph, which is what ends this loop. A fill
  // function that returned its START unchanged would make it spin.
  while (i < end) {
    glyph *g = glyphs + i;
    glyph_string *s = nullptr;
    switch (g->kind) {
      case char_glyph:
        s = new_string(c);
        init_glyph_string(s, new_codes(c, end - i), c->w, c->row, c->area, i, hl);
        append_glyph_string(head, tail, s);
        s->x = x;
        i = fill_glyph_string(s, int(g->face_id), i, end, overlaps);
        break;
      case composition_glyph:
        if (g->code.cmp.automatic) {
          lisp_object gstring = composition_gstring_from_id(g->code.cmp.id);
          s = new_string(c);
          init_glyph_string(s, new_codes(c, NILP(gstring) ? 0 : LGSTRING_GLYPH_LEN(gstring)), c->w, c->row, c->area,
                            i, hl);
          append_glyph_string(head, tail, s);
          s->x = x;
          i = fill_gstring_glyph_string(s, int(g->face_id), i, end, overlaps);
        } else {
          composition *cmp = composition_of(g->code.cmp.id);
          // All pieces share this array and write at their component index, so one allocation
          // serves however many pieces the faces demand.
          uint32_t *codes = new_codes(c, cmp->glyph_count);
          for (int n = 0; n < cmp->glyph_count;) {
            glyph_string *piece = new_string(c);
            init_glyph_string(piece, codes, c->w, c->row, c->area, i, hl);
            append_glyph_string(head, tail, piece);
            piece->cmp = cmp;
            piece->cmp_from = n;
            piece->x = x;
            int next = fill_composite_glyph_string(piece, face_of(f, int(g->face_id)), overlaps);
            // S stays on the first piece, so the background width below is set on that piece alone
            // and X advances once for the whole composition.
            if (!s) s = piece;
            if (next <= n) break;  // no component taken: nothing more can be
            n = next;
          }
          i++;
          if (!s) continue;  // a composition without glyphs draws nothing
        }
        break;
      case stretch_glyph:
        s = new_string(c);
        init_glyph_string(s, nullptr, c->w, c->row, c->area, i, hl);
        i = fill_stretch_glyph_string(s, i, end);
        append_glyph_string(head, tail, s);
        s->x = x;
        break;
      case image_glyph:
        s = new_string(c);
        init_glyph_string(s, nullptr, c->w, c->row, c->area, i, hl);
        fill_image_glyph_string(s);
        append_glyph_string(head, tail, s);
        i++;
        s->x = x;
        break;
      case glyphless_glyph:
        s = new_string(c);
        init_glyph_string(s, nullptr, c->w, c->row, c->area, i, hl);
        append_glyph_string(head, tail, s);
        s->x = x;
        i = fill_glyphless_glyph_string(s, int(g->face_id), i, end, overlaps);
        break;
      default:
        rerid_abort();
    }
    set_glyph_string_background_width(s, i, c->last_x);
    x += s->width;
  }
  return x;
}

// Put the list H..T in front of *HEAD, or (AFTER) behind *TAIL.
void link_strings(glyph_string **head, glyph_string **tail, glyph_string *h, glyph_string *t, bool after) {
  // The main list must not be empty, because its ends are used without a test. Draw_glyphs sees to
  // that by checking HEAD first.
  if (!h) return;
  if (after) {
    (*tail)->next = h;
    h->prev = *tail;
    *tail = t;
  } else {
    t->next = *head;
    (*head)->prev = t;
    *head = h;
  }
}

// Where the glyphs after TAIL start.
int index_after(const glyph_string *tail) {
  // For a composition nchars counts components and not glyphs of the row. A composition of three
  // characters at index 4 therefore gives 5, not 7.
  int first = int(tail->first_glyph - tail->row->areas[tail->area]);
  return first + (tail->first_glyph->kind == composition_glyph ? 1 : tail->nchars);
}

// The columns of ROW the mouse highlight covers, when it covers any of it.
struct mouse_span {
  bool on;
  // END is exclusive, so a range [a, b) meets the highlight when begin < b and end > a.
  int begin, end;
};

mouse_span mouse_span_of(window *w, glyph_row *row, glyph_row_area area) {
  mouse_span span = {false, 0, 0};
  mouse_highlight_info *hl = frame_mouse_highlight(XFRAME(w->frame));
  if (area != area_text || !row->mouse_face || !hl || hl->first_row < 0 || hl->last_row < 0 || !w->current_matrix)
    return span;
  int v = int(row - w->current_matrix->row_array);
  if (v < hl->first_row || v > hl->last_row) return span;
  span.on = true;
  // Only the first and last rows of a highlight are cut. For one from row 3, column 5 to row 5,
  // column 2, row 3 runs from 5 to its end, row 4 is covered fully and row 5 covers 0..1.
  span.begin = v == hl->first_row ? hl->first_col : 0;
  span.end = v == hl->last_row ? hl->end_col : row->area_used[area_text];
  return span;
}
}  // namespace

int draw_glyphs(window *w, int x, glyph_row *row, glyph_row_area area, int start, int end, int hl, int overlaps) {
  frame *f = XFRAME(w->frame);
  redisplay_interface *rif = frame_rif(f);
  end = std::min(end, int(row->area_used[area]));
  // The inner max keeps the upper bound from dropping below 0, as std::clamp needs its bounds in
  // order.
  start = std::clamp(start, 0, std::max(end, 0));
  int area_left, last_x;
  if (row->full_width) {
    area_left = window_frame_left_edge(w);
    last_x = area_left + full_row_width(w, row);
  } else {
    area_left = window_box_left(w, area);
    last_x = area_left + window_box_width(w, area);
  }
  // X comes in relative to the area. From here to the return, positions are frame pixels.
  x += area_left;
  // Taken before anything is allocated, so that the unbind_to below releases the arena's chunks
  // and nothing the caller registered.
  ptrdiff_t count = specpdl_depth();
  draw_arena arena;
  // Only the bookkeeping fields are set; the large stack buffer is deliberately not cleared on
  // each call.
  arena.used = 0, arena.chunk = nullptr, arena.chunk_used = arena.chunk_size = 0;
  draw_context c = {&arena, w, row, area, last_x};
  glyph_string *head = nullptr, *tail = nullptr;
  x = build_glyph_strings(&c, start, end, hl, overlaps, &head, &tail, x);
  int x_reached = x;
  if (tail) {
    // If the list ends in a later piece of a composition, the background width is on its first
    // piece. The end reached counts that background, which may run to the edge of the row.
    glyph_string *t = glyph_string_containing_background_width(tail);
    x_reached = t->x + t->background_width;
  }
  glyph_string *clip_head = nullptr, *clip_tail = nullptr;
  if (head && overlaps == 0 && row->has_overlapping_glyphs && rif) {
    glyph *glyphs = row->areas[area];
    int used = row->area_used[area];
    mouse_span mouse = mouse_span_of(w, row, area);
    if (rif->compute_glyph_string_overhangs)
      for (glyph_string *s = head; s; s = s->next) rif->compute_glyph_string_overhangs(s);
    // Glyphs in front whose area the head's left overhang paints over: redrawn whole.
    if (head->left_overhang > 0) {
      int first = int(head->first_glyph - glyphs), k = 0, dx = 0;
      // Steps left until the widths cover the overhang. For an overhang of 5 and widths of 3, dx
      // goes -3, -6 and stops, so two glyphs are redrawn. The row's first glyph also ends the
      // search.
      for (int j = first - 1; j >= 0; j--) {
        k = j;
        dx -= glyphs[j].pixel_width;
        if (dx <= -head->left_overhang) break;
      }
      int mode = mouse.on && mouse.begin < start && mouse.end > k ? DRAW_MOUSE_FACE : DRAW_NORMAL_TEXT;
      // All strings are later clipped at clip_head. If the neighbours are drawn in another mode,
      // the clip stays at the original head, so their own area is left alone and just their ink
      // beyond that edge shows. Otherwise the clip moves out to the new head below.
      if (mode != hl) clip_head = head;
      glyph_string *h = nullptr, *t = nullptr;
      build_glyph_strings(&c, k, start, mode, 0, &h, &t, 0);
      // START must follow the new first glyph of the list, because the next block builds its
      // strings up to START.
      start = k;
      // The strings were built from x 0 as a placeholder. They get their real places here, right
      // to left, ending where the old head begins.
      if (t) compute_overhangs_and_x(t, head->x, true);
      link_strings(&head, &tail, h, t, false);
      if (!clip_head) clip_head = head;
    }
    // Glyphs in front whose right overhang paints into the head: their foreground again.
    {
      int first = int(head->first_glyph - glyphs), k = -1, dx = 0, left, right;
      for (int j = first - 1; j >= 0; j--) {
        gui_get_glyph_overhangs(glyphs + j, f, &left, &right);
        // dx is the glyph's right edge measured from the head. With widths of 10, the second glyph
        // back sits at -10, so a right overhang of 12 reaches 2 pixels in. There is no early exit,
        // since a far glyph can overhang further than a near one.
        if (dx + right > 0) k = j;
        dx -= glyphs[j].pixel_width;
      }
      if (k >= 0) {
        int mode = mouse.on && mouse.begin < start && mouse.end > k ? DRAW_MOUSE_FACE : DRAW_NORMAL_TEXT;
        // Set before the new strings are linked in, so the clip starts at the present head and the
        // glyphs added here contribute only what spills past it.
        if (mode == hl || !clip_head) clip_head = head;
        glyph_string *h = nullptr, *t = nullptr;
        build_glyph_strings(&c, k, start, mode, 0, &h, &t, 0);
        for (glyph_string *s = h; s; s = s->next) s->background_filled_p = true;
        if (t) compute_overhangs_and_x(t, head->x, true);
        link_strings(&head, &tail, h, t, false);
      }
    }
    // Glyphs after whose area the tail's right overhang paints over: redrawn whole.
    if (tail->right_overhang > 0) {
      int i = index_after(tail), dx = 0;
      for (; i < used && tail->right_overhang > dx; i++) dx += glyphs[i].pixel_width;
      int k = i;
      int mode = mouse.on && mouse.begin < k && mouse.end > end ? DRAW_MOUSE_FACE : DRAW_NORMAL_TEXT;
      if (mode != hl) clip_tail = tail;
      glyph_string *h = nullptr, *t = nullptr;
      build_glyph_strings(&c, end, k, mode, 0, &h, &t, x);
      end = std::max(end, k);
      if (h) compute_overhangs_and_x(h, tail->x + tail->width, false);
      link_strings(&head, &tail, h, t, true);
      if (!clip_tail) clip_tail = tail;
    }
    // Glyphs after whose left overhang paints into the tail: their foreground again.
    {
      int k = -1, dx = 0, left, right;
      for (int i = index_after(tail); i < used; i++) {
        gui_get_glyph_overhangs(glyphs + i, f, &left, &right);
        // dx is the glyph's left edge measured from the tail's end, so a left overhang larger than
        // dx reaches back into the tail.
        if (dx - left < 0) k = i;
        dx += glyphs[i].pixel_width;
      }
      if (k >= 0) {
        int mode = mouse.on && mouse.begin < k && mouse.end > end ? DRAW_MOUSE_FACE : DRAW_NORMAL_TEXT;
        if (mode == hl || !clip_tail) clip_tail = tail;
        // K was the index of the last such glyph; build_glyph_strings wants an exclusive end.
        k++;
        glyph_string *h = nullptr, *t = nullptr;
        build_glyph_strings(&c, end, k, mode, 0, &h, &t, x);
        for (glyph_string *s = h; s; s = s->next) s->background_filled_p = true;
        if (h) compute_overhangs_and_x(h, tail->x + tail->width, false);
        link_strings(&head, &tail, h, t, true);
      }
    }
    // The clip and the cursor notice below read background_width, which for a composition is valid
    // on its first piece only.
    tail = glyph_string_containing_background_width(tail);
    if (clip_tail) clip_tail = glyph_string_containing_background_width(clip_tail);
    if (clip_head || clip_tail)
      for (glyph_string *s = head; s; s = s->next) s->clip_head = clip_head, s->clip_tail = clip_tail;
  }
  // Every string is drawn, the later pieces of a composition ending the list included.
  if (rif && rif->draw_glyph_string)
    for (glyph_string *s = head; s; s = s->next) rif->draw_glyph_string(s);
  // Overlap redraws skip this notice, and so do full-width rows and the margins. The range spans
  // the neighbours drawn above, cut at the clip strings, and is made relative to the area because
  // the cursor's x is.
  if (area == area_text && !row->full_width && overlaps == 0) {
    int x0 = clip_head ? clip_head->x : head ? head->x : x;
    int x1 = clip_tail ? clip_tail->x + clip_tail->background_width : tail ? tail->x + tail->background_width : x;
    notice_overwritten_cursor(w, area_text, x0 - area_left, x1 - area_left, row->y, row->y + row->height);
  }
  // This frees the heap chunks, so no glyph string may be read after it. x_reached was copied out
  // earlier.
  unbind_to(count, Qnil);
  if (row->full_width) return x_reached - (window_frame_left_edge(w) + left_scroll_bar_width(w));
  return x_reached - area_left;
}

// --- The interface slots ---------------------------------------------------------------------

void gui_write_glyphs(window *w, glyph_row *row, glyph *start, glyph_row_area area, int len) {
  int col = w->phys_cursor.hpos, used = row->area_used[area_text];
  // The cursor column may lie just outside the glyphs. It is moved to the nearest one, column 0
  // or, in a reversed row, the last used, so that the test below can match.
  if (!row->reversed && col < 0) col = 0;
  if (row->reversed && col >= used) col = used - 1;
  block_input();
  int hpos = int(start - row->areas[area]);
  int x = draw_glyphs(w, w->output_cursor.x, row, area, hpos, hpos + len, DRAW_NORMAL_TEXT, 0);
  // The cursor is gone once the glyph it sits on has been redrawn on its row.
  if (area == area_text && w->cursor_drawn && w->phys_cursor.vpos == w->output_cursor.vpos && hpos <= col &&
      col < hpos + len)
    w->cursor_drawn = false;
  unblock_input();
  w->output_cursor.hpos += len;
  w->output_cursor.x = x;
}

void gui_insert_glyphs(window *w, glyph_row *row, glyph *start, glyph_row_area area, int len) {
  frame *f = XFRAME(w->frame);
  redisplay_interface *rif = frame_rif(f);
  block_input();
  int shift = 0;
  for (int i = 0; i < len; i++) shift += start[i].pixel_width;
  int hpos = int(start - row->areas[area]);
  // The old glyphs must be moved before the new ones are drawn over their place. The moved width
  // leaves out what would pass the right edge: a box of 400, output x 100 and a shift of 30 move
  // 270 pixels.
  rif->shift_glyphs_for_insert(f, window_box_left(w, area) + w->output_cursor.x,
                               w->output_cursor.y + window_frame_top_edge(w),
                               window_box_width(w, area) - w->output_cursor.x - shift, row->height, shift);
  draw_glyphs(w, w->output_cursor.x, row, area, hpos, hpos + len, DRAW_NORMAL_TEXT, 0);
  unblock_input();
  w->output_cursor.hpos += len;
  w->output_cursor.x += shift;
}

void gui_clear_end_of_line(window *w, glyph_row *row, glyph_row_area area, int to_x) {
  frame *f = XFRAME(w->frame);
  int max_x = row->full_width ? full_row_width(w, row) : window_box_width(w, area);
  int max_y = window_text_bottom_y(w);
  // TO_X of 0 means there is nothing to clear, and a negative TO_X means up to the right end.
  if (to_x == 0) return;
  to_x = to_x < 0 ? max_x : std::min(to_x, max_x);
  int to_y = std::min(max_y, w->output_cursor.y + row->height);
  // Called while positions are still relative to the area, as the notice expects. The -1 stands
  // for an open right end.
  if (!row->full_width) notice_overwritten_cursor(w, area, w->output_cursor.x, -1, row->y, row->y + row->height);
  int from_x = w->output_cursor.x;
  // For full-width rows this is the same origin that draw_glyphs subtracts from its result, so
  // output_cursor.x maps back to the pixel where drawing stopped.
  int left = row->full_width ? window_frame_left_edge(w) + left_scroll_bar_width(w) : window_box_left(w, area);
  from_x += left, to_x += left;
  // Keeps the clearing below the tab and header lines when the output row begins above their lower
  // edge.
  int from_y = std::max(top_lines_height(w), w->output_cursor.y) + window_frame_top_edge(w);
  to_y += window_frame_top_edge(w);
  if (to_x <= from_x || to_y <= from_y) return;
  block_input();
  frame_rif(f)->clear_frame_area(f, from_x, from_y, to_x - from_x, to_y - from_y);
  unblock_input();
  face *def = FACE_FROM_ID_OR_NULL(f, DEFAULT_FACE_ID);
  if (def && !row->stippled) row->stippled = def->stipple != 0;
}

// Redraws only the runs of glyphs flagged overlaps_rows, while X keeps count of the glyphs
// skipped. With OVERLAPS nonzero, draw_glyphs leaves horizontal neighbours and the cursor notice
// alone.
void gui_fix_overlapping_area(window *w, glyph_row *row, glyph_row_area area, int overlaps) {
  block_input();
  glyph *glyphs = row->areas[area];
  int used = row->area_used[area], x = row->x;
  for (int i = 0; i < used;) {
    if (!glyphs[i].overlaps_rows) {
      x += glyphs[i++].pixel_width;
      continue;
    }
    int run = i, run_x = x;
    for (; i < used && glyphs[i].overlaps_rows; i++) x += glyphs[i].pixel_width;
    draw_glyphs(w, run_x, row, area, run, i, DRAW_NORMAL_TEXT, overlaps);
  }
  unblock_input();
}

// --- Rectangles ------------------------------------------------------------------------------

bool gui_intersect_rectangles(const glyph_string_rect *r1, const glyph_string_rect *r2, glyph_string_rect *result) {
  const glyph_string_rect *left = r1->x < r2->x ? r1 : r2, *right = left == r1 ? r2 : r1;
  // Rectangles that merely touch still count as meeting: x 0, width 10 against x 10, width 5 gives
  // a width of 0 and no failure here.
  if (right->x > left->x + left->width) return false;
  int x = right->x, width = std::min(left->x + left->width, right->x + right->width) - right->x;
  const glyph_string_rect *upper = r1->y < r2->y ? r1 : r2, *lower = upper == r1 ? r2 : r1;
  int y = lower->y, ybottom = std::min(upper->y + upper->height, lower->y + lower->height);
  bool vertical = lower->y <= upper->y + upper->height;
  result->x = int16_t(x);
  result->width = uint16_t(width);
  // x and width of RESULT are already written at this point, so after a false return its contents
  // must not be relied on.
  if (!vertical) return false;
  result->y = int16_t(y);
  result->height = uint16_t(ybottom - y);
  return true;
}

void gui_union_rectangles(const glyph_string_rect *a, const glyph_string_rect *b, glyph_string_rect *result) {
  // An empty rectangle adds nothing, whatever its position, so the other one is returned
  // unchanged.
  if (a->width == 0 || a->height == 0) {
    *result = *b;
  } else if (b->width == 0 || b->height == 0) {
    *result = *a;
  } else {
    int x = std::min(a->x, b->x), y = std::min(a->y, b->y);
    int right = std::max(a->x + a->width, b->x + b->width), bottom = std::max(a->y + a->height, b->y + b->height);
    *result = {int16_t(x), int16_t(y), uint16_t(right - x), uint16_t(bottom - y)};
  }
}

namespace {
struct int_rect {
  // Plain ints let the clip arithmetic go negative or past 16 bits until narrow brings it back in
  // range.
  int x, y, width, height;
};
glyph_string_rect narrow(const int_rect &r) {
  // Clamping keeps far coordinates on their own side: 40000 becomes 32767, where a bare cast would
  // wrap to -25536. A negative extent becomes 0.
  auto coord = [](int v) { return int16_t(std::clamp(v, -32768, 32767)); };
  auto extent = [](int v) { return uint16_t(std::clamp(v, 0, 65535)); };
  return {coord(r.x), coord(r.y), extent(r.width), extent(r.height)};
}
int_rect widen(const glyph_string_rect &r) { return {r.x, r.y, r.width, r.height}; }
// R cut to its part inside CLIP; an empty width when they do not meet.
void clip_to(int_rect *r, const glyph_string_rect &clip) {
  glyph_string_rect own = narrow(*r), out = own;
  if (gui_intersect_rectangles(&own, &clip, &out))
    *r = widen(out);
  else
    r->width = 0;
}
}  // namespace

int get_glyph_string_clip_rects(glyph_string *s, glyph_string_rect *rects, int n) {
  if (n <= 0) return 0;
  window *w = s->w;
  frame *f = s->f;
  glyph_row *row = s->row;
  int_rect r;
  if (row->full_width) {
    r.x = window_frame_left_edge(w);
    r.width = full_row_width(w, row);
    r.height = w->is_pseudo_window ? row->visible_height : s->height;
  } else {
    r.x = window_box_left(w, glyph_row_area(s->area));
    r.width = window_box_width(w, glyph_row_area(s->area));
    r.height = row->visible_height;
  }
  // Cuts away the part left of clip_head: x 0 and width 100 with the clip at 30 become x 30 and
  // width 70. The width stops at 0 when the clip lies beyond the right edge.
  if (s->clip_head && r.x < s->clip_head->x) {
    int d = s->clip_head->x - r.x;
    r.width = r.width < d ? 0 : r.width - d;
    r.x = s->clip_head->x;
  }
  if (s->clip_tail) {
    int e = s->clip_tail->x + s->clip_tail->background_width;
    if (r.x + r.width > e) r.width = e < r.x ? 0 : e - r.x;
  }
  int top = top_lines_height(w);
  // Overlap drawing is meant to leave its own row, so the rectangle spans the full text height.
  // The row itself is taken out again at the end, where the parts above and below are split.
  if (s->for_overlaps) {
    r.y = top;
    r.height = window_text_bottom_y(w) - r.y;
    if (s->for_overlaps & overlaps_erased_cursor) {
      // The y values are still relative to the window on both sides here, so this clip must stay
      // ahead of the shift to frame pixels below.
      int_rect cursor = {window_box_left(w, area_text) + w->phys_cursor.x, w->phys_cursor.y, w->phys_cursor_width,
                         w->phys_cursor_height};
      clip_to(&r, narrow(cursor));
    }
  } else if (!row->full_width && row->height != row->visible_height && row->y < top) {
    r.y = top;
  } else {
    r.y = std::max(0, row->y);
  }
  r.y += window_frame_top_edge(w);
  if (s->hl == DRAW_CURSOR) {
    glyph *g = s->first_glyph;
    if (r.x < s->x) {
      int d = s->x - r.x;
      r.width = r.width < d ? 0 : r.width - d;
      r.x = s->x;
    }
    // The cursor must not spill over its glyph, so its string is cut to that glyph's width even if
    // the string runs further.
    r.width = std::min(r.width, int(g->pixel_width));
    int h = std::min({g->ascent + g->descent, f->line_height, row->visible_height});
    int max_y = window_text_bottom_y(w) - h + window_frame_top_edge(w);
    // The glyph's top is too low for a cursor of height h to fit above the text bottom, so the
    // cursor is pushed up until it does.
    if (s->ybase - g->ascent > max_y) {
      r.y = max_y;
      r.height = h;
    } else {
      int h2 = std::max(f->line_height, g->ascent + g->descent);
      if (h2 < r.height) {
        int bottom = r.y + r.height;
        // In a tall row the cursor covers one line height ending at the glyph's bottom. With y 20,
        // height 40, line height 16, ascent 10, descent 4 and baseline 50, it spans 38 to 54.
        r.y = std::min(bottom, std::max(r.y, s->ybase + g->descent - h2));
        r.height = std::min(bottom - r.y, h2);
      }
    }
  }
  // The row's clip is applied after the shift to frame pixels.
  if (row->clip) clip_to(&r, narrow({row->clip->x, row->clip->y, row->clip->width, row->clip->height}));
  int kind = s->for_overlaps & overlaps_both;
  // With room for one rectangle only, a request for both neighbours gets the undivided area and
  // not just the part above.
  if (kind == 0 || (kind == overlaps_both && n == 1)) {
    rects[0] = narrow(r);
    return 1;
  }
  int row_y = row->y + window_frame_top_edge(w), stored = 0;
  if ((kind & overlaps_pred) && stored < n) {
    int_rect above = r;
    // Keeps what lies above the row. For an area from 0 to 300 and a row from 100 to 120, this one
    // is 0 to 100 and the one below is 120 to 300. An area that starts inside the row gives height
    // 0 here.
    if (r.y + r.height > row_y) above.height = r.y < row_y ? row_y - r.y : 0;
    rects[stored++] = narrow(above);
  }
  if ((kind & overlaps_succ) && stored < n) {
    int_rect below = r;
    int b = row_y + row->visible_height;
    if (r.y < b) {
      if (r.y + r.height > b) {
        below.y = b;
        below.height = r.y + r.height - b;
      } else {
        below.height = 0;
      }
    }
    // An empty rectangle is stored and counted too, so the return value says how many slots were
    // filled, not how many have any area.
    rects[stored++] = narrow(below);
  }
  return stored;
}

void get_glyph_string_clip_rect(glyph_string *s, glyph_string_rect *rect) { get_glyph_string_clip_rects(s, rect, 1); }

// --- The cursor under drawing ----------------------------------------------------------------

void notice_overwritten_cursor(window *w, glyph_row_area area, int x0, int x1, int y0, int y1) {
  // The ranges are in window coordinates, with x relative to the text area. Nothing needs doing
  // when the cursor is already off.
  if (!w->cursor_drawn || area != area_text) return;
  glyph_matrix *m = w->current_matrix;
  int vpos = w->phys_cursor.vpos;
  if (!m || vpos < 0 || vpos >= m->row_count) return;
  glyph_row *row = matrix_row(m, vpos);
  if (!row->enabled || !row->shows_text) return;
  // A cursor shown in the fringe has no place among the glyphs, so the ranges are not compared:
  // the fringe bitmap is redrawn and the cursor marked as gone.
  if (row->cursor_in_fringe) {
    row->cursor_in_fringe = false;
    draw_fringe_bitmap(w, row, row->reversed);
    w->cursor_drawn = false;
    return;
  }
  int cx = w->phys_cursor.x, cy = w->phys_cursor.y, ch = w->phys_cursor_height;
  // The drawing must cover the cursor's full width, and a negative x1 means it is open to the
  // right. For a cursor at 50 of width 8, 50..58 covers it and 52..200 does not.
  if (x0 > cx || (x1 >= 0 && x1 < cx + w->phys_cursor_width)) return;
  // Vertically it is enough that one edge falls within the cursor. For a cursor at 100 of height
  // 16, an area of 110..130 counts, while 116..132 only touches it and does not.
  bool y0_inside = y0 >= cy && y0 < cy + ch, y1_inside = y1 > cy && y1 < cy + ch;
  if (!y0_inside && !y1_inside) return;
  w->cursor_drawn = false;
}
