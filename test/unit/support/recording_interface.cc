/*
 * Stands in for a display: the engine's own code produces and lays out glyphs, while the drawing
 * slots at the bottom of the redisplay interface append to recorded_drawing. When recorded_screen
 * has a size, strings, clears and scrolls are painted there too. record_on_frame swaps two
 * functions of the cell font driver for fixed metrics and realizes the faces again, and
 * restore_cell_font_metrics puts the functions back. render_current_matrices redraws the matrices
 * through the same slots onto an empty screen, and first_difference can then compare that with the
 * screen built up by incremental drawing.
 */
#include "recording_interface.h"

#include <algorithm>

#include "alloc.h"

#include "dispnew.h"
#include "font.h"
#include "font_backend.h"
#include "frame.h"
#include "image.h"
#include "iterator.h"
#include "pixel_glyphs.h"
#include "terminal.h"
#include "window.h"
#include "xfaces.h"

drawing_record recorded_drawing;
model_screen recorded_screen;

namespace {

// The driver as it was when record_on_frame last ran. Restore the metrics before recording again,
// or the fixed functions could be saved as the usual ones.
font_driver saved_cells;

// A character is its own glyph code, which is why metrics_of can switch on characters.
uint32_t metric_encode_char(font *, int c) { return c == missing_glyph_char ? FONT_INVALID_CODE : uint32_t(c); }

// The fields are left bearing, right bearing, advance, ascent and descent. For 'f', ink reaches 11
// with an advance of 8, hence 3 pixels of overhang.
font_metrics metrics_of(uint32_t code) {
  switch (code) {
    case 'W': return {0, 12, 12, 12, 4};
    case 'j': return {-2, 8, 8, 12, 4};
    case 'f': return {0, 11, 8, 12, 4};
    case '^': return {1, 7, 8, 16, -10};
    case metric_tall_char: return {0, 8, 8, 28, 8};
    case zero_width_char & 0xFFFF: return {-6, -1, 0, 12, 4};
    case empty_glyph_char & 0xFFFF: return {0, 0, 0, 0, 0};
    default: return {0, 8, 8, 12, 4};
  }
}

void metric_text_extents(font *, const uint32_t *codes, int n, font_metrics *m) {
  int x = 0;
  font_metrics total{};
  for (int i = 0; i < n; i++) {
    font_metrics g = metrics_of(codes[i]);
    // Taken from the first glyph rather than from zero, so that a lone '^' keeps its descent of
    // -10. The bearings do start from zero, so lbearing is never positive.
    if (i == 0) total.ascent = g.ascent, total.descent = g.descent;
    // Bearings are measured from the string's origin: in "Wf" the 'f' starts at 12, so rbearing is
    // 12 + 11 = 23 while the width is 20.
    total.lbearing = int16_t(std::min<int>(total.lbearing, x + g.lbearing));
    total.rbearing = int16_t(std::max<int>(total.rbearing, x + g.rbearing));
    total.ascent = std::max(total.ascent, g.ascent);
    total.descent = std::max(total.descent, g.descent);
    x += g.width;
  }
  total.width = int16_t(x);
  *m = total;
}

// Paint the glyph boxes of S within its clip rectangles on the model screen.
void paint_string(glyph_string *s, const glyph_string_rect *clips, int nclips) {
  // Width 0 means that no test has asked for a model screen.
  if (recorded_screen.width == 0 || s->for_overlaps) return;
  glyph *g = s->first_glyph;
  int x = s->x, face = s->face ? s->face->id : -1;
  auto paint = [&](int x0, int width, uint32_t code) {
    for (int c = 0; c < nclips; c++) {
      const glyph_string_rect &r = clips[c];
      // The part painted is the overlap of box and clip. Where two clips overlap, the same pixel
      // value is written twice, which changes nothing.
      int left = std::max(x0, int(r.x)), right = std::min(x0 + width, r.x + int(r.width));
      int top = std::max(s->y, int(r.y)), bottom = std::min(s->y + s->height, r.y + int(r.height));
      if (right > left && bottom > top) recorded_screen.fill(left, top, right - left, bottom - top, {code, face});
    }
    if (nclips == 0) recorded_screen.fill(x0, s->y, width, s->height, {code, face});
  };
  if (s->first_glyph->kind == char_glyph || s->first_glyph->kind == glyphless_glyph) {
    for (int i = 0; i < s->nchars; i++, g++) {
      paint(x, g->pixel_width, g->code.val);
      x += g->pixel_width;
    }
  } else {
    // Other kinds, such as images and stretches, become one box as wide as the string, under the
    // code of the first glyph.
    paint(x, s->width, g->code.val);
    x += s->width;
  }
  // A face extended to the end of the line paints its background beyond the glyphs.
  if (s->background_width > x - s->x) paint(x, s->background_width - (x - s->x), 0);
}

void record_string(glyph_string *s) {
  drawn_string d{};
  d.x = s->x, d.y = s->y, d.ybase = s->ybase, d.width = s->width, d.background_width = s->background_width;
  d.height = s->height;
  // first_glyph has to point into the row's own area for this difference to be an index.
  d.first = int(s->first_glyph - s->row->areas[s->area]);
  d.face_id = s->face ? s->face->id : -1;
  d.hl = s->hl, d.overlaps = int(s->for_overlaps), d.kind = int(s->first_glyph->kind);
  d.cmp_from = s->cmp_from, d.cmp_to = s->cmp_to;
  d.background_filled = s->background_filled_p, d.extends_to_end_of_line = s->extends_to_end_of_line;
  d.font_not_found = s->font_not_found_p, d.padding = s->padding_p;
  d.clipped_head = s->clip_head, d.clipped_tail = s->clip_tail;
  d.image_id = s->img ? s->img->id : -1;
  d.slice_x = s->slice.x, d.slice_y = s->slice.y, d.slice_width = s->slice.width, d.slice_height = s->slice.height;
  if (s->char2b) {
    // With cmp set, the codes cmp_from up to but not including cmp_to are taken, so 2 and 5 give
    // three codes. With only cmp_id set they run from cmp_from to nchars, and a plain string
    // starts at 0.
    int from = s->cmp ? s->cmp_from : s->cmp_id ? s->cmp_from : 0;
    int to = s->cmp ? s->cmp_to : s->nchars;
    for (int i = from; i < to; i++) d.codes.push_back(s->char2b[i]);
  }
  glyph_string_rect rects[2];
  // The clips are both recorded and used for painting, so the record and the model screen agree on
  // what was visible.
  int n = get_glyph_string_clip_rects(s, rects, 2);
  d.clips.assign(rects, rects + n);
  recorded_drawing.strings.push_back(d);
  paint_string(s, rects, n);
}

// The overhangs of a character string from the fonts' bearings.
void string_overhangs(glyph_string *s) {
  // Cleared first, because strings without characters, font or codes leave on the next line and
  // must report no overhang.
  s->left_overhang = s->right_overhang = 0;
  if (s->first_glyph->kind != char_glyph || !s->font || !s->char2b || s->nchars == 0) return;
  font_metrics m;
  metric_text_extents(s->font, s->char2b, s->nchars, &m);
  // Overstriking draws the text again one pixel to the right, so a 'W' then overhangs by 1.
  if (s->face && s->face->overstrike) m.rbearing++;
  s->left_overhang = m.lbearing < 0 ? -m.lbearing : 0;
  s->right_overhang = m.rbearing > m.width ? m.rbearing - m.width : 0;
}

void clear_area(frame *, int x, int y, int width, int height) {
  recorded_drawing.cleared.push_back({x, y, width, height});
  if (recorded_screen.width) recorded_screen.fill(x, y, width, height, {});
}
void shift_area(frame *, int x, int y, int width, int height, int shift) {
  // Only noted: the model screen's pixels are not moved.
  recorded_drawing.shifted.push_back({x, y, width, height, shift});
}
// As a window system copies a run: within the window's box, never into the mode line.
void scroll_run(window *w, run *r) {
  // The run is noted as requested, before the copy below is cut to the window's box.
  recorded_drawing.scrolls.push_back({w, *r});
  if (!recorded_screen.width) return;
  int x, y, width, height;
  window_box(w, area_any, &x, &y, &width, &height);
  // A run's positions are relative to the window, whereas the model screen uses frame coordinates.
  int top = FRAME_INTERNAL_BORDER_WIDTH(XFRAME(w->frame)) + w->pixel_top;
  int from_y = top + r->current_y, to_y = top + r->desired_y;
  int bottom_y = y + height;
  // Neither source nor destination may pass the bottom of the box. With the bottom at 320, a run
  // of 48 from 288 to 256 copies only 32 rows.
  int h = std::min(r->height, bottom_y - std::max(from_y, to_y));
  if (h > 0) recorded_screen.copy(x, from_y, to_y, width, h);
}
void after_line(window *, glyph_row *) {}
void fringe(window *, glyph_row *row, draw_fringe_bitmap_params *p) {
  recorded_drawing.fringe_draws++;
  // Pushed together with the row's y, so equal indices in the two vectors belong to the same call.
  recorded_drawing.fringes.push_back(*p);
  recorded_drawing.fringe_rows_y.push_back(row->y);
}
void define_fringe(int which, unsigned short *, int, int) { recorded_drawing.defined_fringe_bitmaps.push_back(which); }
void destroy_fringe(int which) { recorded_drawing.destroyed_fringe_bitmaps.push_back(which); }
void frame_cursor(frame *, lisp_object) {}
void window_cursor(window *w, glyph_row *row, int x, int y, int type, int width, bool on, bool active) {
  drawn_cursor d{w, x, y, type, width, on, active, -1, -1, -1};
  if (on) {
    // Set before the engine's cursor functions below are called, since they work from the window's
    // physical cursor state.
    w->phys_cursor_type = type;
    glyph *g = get_phys_cursor_glyph(w);
    if (type == filled_box_cursor && g) {
      // This draws through the interface again, so a filled box also shows up among the recorded
      // strings.
      draw_phys_cursor_glyph(w, row, DRAW_CURSOR);
    } else if (type == hollow_box_cursor && g) {
      get_phys_cursor_geometry(w, row, g, &d.box_x, &d.box_y, &d.box_height);
    } else if (type == bar_cursor || type == hbar_cursor) {
      w->phys_cursor_width = width;
    }
  }
  w->cursor_drawn = on && type != no_cursor;
  recorded_drawing.cursors.push_back(d);
}
void vertical_border(window *w, int x, int y0, int y1) { recorded_drawing.borders.push_back({w, x, x, y0, y1}); }
void divider(window *w, int x0, int x1, int y0, int y1) { recorded_drawing.dividers.push_back({w, x0, x1, y0, y1}); }
void font_parameter(frame *, lisp_object) {}

}  // namespace

// Slots with a gui_ function run the engine's code, which comes back through the recording slots
// to draw. A slot not assigned here stays null.
redisplay_interface recording_interface = [] {
  redisplay_interface r{};
  r.frame_parm_handlers = fixed_metrics_interface.frame_parm_handlers;
  r.produce_glyphs = gui_produce_glyphs;
  r.write_glyphs = gui_write_glyphs;
  r.insert_glyphs = gui_insert_glyphs;
  r.clear_end_of_line = gui_clear_end_of_line;
  r.scroll_run = scroll_run;
  r.after_update_window_line = after_line;
  r.clear_window_mouse_face = gui_clear_window_mouse_face;
  r.get_glyph_overhangs = gui_get_glyph_overhangs;
  r.fix_overlapping_area = gui_fix_overlapping_area;
  r.draw_fringe_bitmap = fringe;
  r.define_fringe_bitmap = define_fringe;
  r.destroy_fringe_bitmap = destroy_fringe;
  r.compute_glyph_string_overhangs = string_overhangs;
  r.draw_glyph_string = record_string;
  r.define_frame_cursor = frame_cursor;
  r.clear_frame_area = clear_area;
  r.draw_window_cursor = window_cursor;
  r.draw_vertical_window_border = vertical_border;
  r.draw_window_divider = divider;
  r.shift_glyphs_for_insert = shift_area;
  r.default_font_parameter = font_parameter;
  return r;
}();

frame *select_recording_frame(terminal *t) {
  frame *f = select_pixel_frame(t);
  t->rif = &recording_interface;
  // The font has to be there first: record_on_frame changes its back end without checking for
  // null.
  give_cell_font(f, t);
  record_on_frame(f);
  return f;
}

void record_on_frame(frame *f) {
  f->terminal_->rif = &recording_interface;
  test_font_backend *cells = cell_font_backend();
  saved_cells = cells->driver;
  cells->driver.encode_char = metric_encode_char;
  cells->driver.text_extents = metric_text_extents;
  // Faces realized before the font back end was there have no font.
  free_all_realized_faces(make_lisp_frame(f));
  recompute_basic_faces(f);
  // Cleared last, so a test starts without anything recorded during the set-up; recorded_screen is
  // left as it was.
  recorded_drawing.clear();
}

void restore_cell_font_metrics() {
  // Without a cell font back end there is nothing to restore, so teardown may call this
  // regardless.
  if (test_font_backend *cells = cell_font_backend()) {
    cells->driver.encode_char = saved_cells.encode_char;
    cells->driver.text_extents = saved_cells.text_extents;
  }
}

int64_t add_fixed_image(frame *f, int width, int height, int ascent, int hmargin, int vmargin) {
  if (!f->image_cache_) {
    f->image_cache_ = make_image_cache();
    f->image_cache_->refcount = 1;
  }
  image_cache *c = f->image_cache_;
  auto *img = static_cast<image *>(xzalloc(sizeof(image)));
  img->spec = img->dependencies = img->lisp_data = Qnil;
  img->width = width, img->height = height, img->ascent = ascent;
  img->horizontal_margin = hmargin, img->vertical_margin = vmargin;
  img->corners[BOT_CORNER] = -1;
  img->pixmap = 1;  // counts as loaded: preparing it loads nothing
  // The lowest empty slot is reused. With slots 0 and 2 taken the id is 1 and used stays 3; with
  // no gap the image goes at the end and the array grows if it is full.
  int64_t slot = 0;
  while (slot < c->used && c->images[slot]) slot++;
  if (slot == c->size) c->images = static_cast<image **>(xpalloc(c->images, &c->size, 1, -1, sizeof(image *)));
  if (slot == c->used) c->used++;
  c->images[slot] = img;
  img->id = slot;
  // Linked in at the head of the first bucket; prev stays null from xzalloc.
  image **bucket = &c->buckets[0];
  img->next = *bucket;
  if (*bucket) (*bucket)->prev = img;
  *bucket = img;
  return slot;
}

void free_fixed_image(frame *f, int64_t id) { free_image(f, image_from_id(f, id)); }

void model_screen::fill(int x, int y, int w, int h, model_pixel p) {
  // Clamped to the screen, so callers may pass boxes partly or wholly outside: x -3 with width 8
  // paints columns 0 to 4.
  int x1 = std::min(x + w, width), y1 = std::min(y + h, height);
  for (int r = std::max(y, 0); r < y1; r++)
    for (int c = std::max(x, 0); c < x1; c++) at(c, r) = p;
}

void model_screen::copy(int x, int from_y, int to_y, int w, int h) {
  // The whole block is read before anything is written, because source and destination overlap
  // when a scroll is shorter than its run.
  std::vector<model_pixel> block;
  for (int r = 0; r < h; r++)
    for (int c = 0; c < w; c++) {
      int sx = x + c, sy = from_y + r;
      // Pixels from outside the screen arrive as never drawn.
      block.push_back(sx >= 0 && sx < width && sy >= 0 && sy < height ? at(sx, sy) : model_pixel{});
    }
  size_t k = 0;
  for (int r = 0; r < h; r++)
    for (int c = 0; c < w; c++, k++) {
      int dx = x + c, dy = to_y + r;
      if (dx >= 0 && dx < width && dy >= 0 && dy < height) at(dx, dy) = block[k];
    }
}

namespace {

void render_window_tree(window *w) {
  for (;;) {
    // A window with child windows has no rows to draw itself: recursion goes down to the children
    // and the loop along the siblings.
    if (WINDOWP(w->contents)) {
      render_window_tree(XWINDOW(w->contents));
    } else if (w->current_matrix) {
      glyph_matrix *m = w->current_matrix;
      // Drawing moves the output cursor and may change cursor_drawn; both are put back so that
      // later redisplay of the live window is not affected.
      cursor_position saved_output = w->output_cursor;
      bool saved_drawn = w->cursor_drawn;
      for (int i = 0; i < m->row_count; i++) {
        glyph_row *row = matrix_row(m, i);
        if (!row->enabled) continue;
        bool stippled = row->stippled;
        for (int a = area_left_margin; a <= area_right_margin; a++) {
          glyph_row_area area = glyph_row_area(a);
          // Text begins at the row's own x, which can differ from 0, while the margins begin at 0.
          w->output_cursor = {area == area_text ? row->x : 0, row->y, 0, i};
          if (row->area_used[area] > 0) gui_write_glyphs(w, row, row->areas[area], area, row->area_used[area]);
          gui_clear_end_of_line(w, row, area, -1);
        }
        row->stippled = stippled;
      }
      w->output_cursor = saved_output;
      w->cursor_drawn = saved_drawn;
    }
    if (NILP(w->next_sibling)) break;
    w = XWINDOW(w->next_sibling);
  }
}

}  // namespace

model_screen render_current_matrices(frame *f) {
  // The drawing code knows only the global screen and record, so both are saved, used for the
  // fresh drawing and put back. The size comes from the live screen: it must have been reset
  // beforehand, or the result is empty as well.
  model_screen live = recorded_screen;
  drawing_record saved = recorded_drawing;
  recorded_screen.reset(live.width, live.height);
  render_window_tree(XWINDOW(f->root_window));
  model_screen fresh = recorded_screen;
  recorded_screen = live;
  recorded_drawing = saved;
  return fresh;
}

std::string first_difference(const model_screen &a, const model_screen &b) {
  if (a.width != b.width || a.height != b.height) return "screens of different sizes";
  // Scanned row by row from the top, so the pixel reported is the topmost and, within its row, the
  // leftmost.
  for (int y = 0; y < a.height; y++)
    for (int x = 0; x < a.width; x++) {
      const model_pixel &p = a.pixels[size_t(y) * size_t(a.width) + size_t(x)];
      const model_pixel &q = b.pixels[size_t(y) * size_t(b.width) + size_t(x)];
      if (!(p == q))
        return std::to_string(x) + "," + std::to_string(y) + ": " + std::to_string(p.code) + "/" +
               std::to_string(p.face) + " vs " + std::to_string(q.code) + "/" + std::to_string(q.face);
    }
  return "";
}
