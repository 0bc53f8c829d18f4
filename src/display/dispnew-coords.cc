// What lies under a pixel of a window: the buffer or string position of the
// text area, found by laying the text out again, and the glyphs of the mode,
// header and tab lines and of the margins, read from the current matrix.
#include <algorithm>

#include "buffer.h"
#include "dispnew.h"
#include "eval.h"
#include "frame.h"
#include "globals.h"
#include "iterator.h"
#include "window.h"
#include "xdisp.h"

static text_pos clipped_window_start(window *w) {
  int64_t charpos = marker_position(w->start_marker);
  if (charpos < BEGV) return {BEGV, BEGV_BYTE};
  if (charpos > ZV) return {ZV, ZV_BYTE};
  return {charpos, marker_byte_position(w->start_marker)};
}

posn_text buffer_posn_from_coords(window *w, int x, int y) {
  posn_text out = {Qnil, 0, Qnil, Qnil, 0, 0, 0, 0, 0, 0};
  frame *f = XFRAME(w->frame);
  ptrdiff_t count = specpdl_depth();
  record_window_walk(w);
  display_iterator it;
  start_display(&it, w, clipped_window_start(w));
  move_it_to(&it, -1, 0, y, -1, move_op_x | move_op_y);
  int to_x = x;
  if (it.bidi_p && it.bidi_it.paragraph_direction == R2L) to_x = window_box_width(w, area_text) - x - 1;
  to_x += it.first_visible_x;
  // Only point's line is scrolled under `current-line' auto-hscrolling.
  if (it.line_wrap == wrap_truncate && w->hscroll > 0 &&
      EQ(Fbuffer_local_value(Qauto_hscroll_mode, w->contents), Qcurrent_line) &&
      it.current.pos.charpos < PT) {
    display_iterator saved;
    void *snapshot = save_it(&saved, &it);
    it.last_visible_x = 1000000;
    move_it_in_display_line(&it, PT, -1, move_op_pos);
    bool on_row = it.current.pos.charpos == PT && it.vpos == saved.vpos;
    restore_it(&it, &saved, snapshot);
    if (on_row) {
      int cw = f->column_width;
      to_x += int((w->hscroll - w->min_hscroll) * cw);
      it.first_visible_x += int(w->hscroll * cw);
      it.last_visible_x += int(w->hscroll * cw);
    }
  }
  move_it_in_display_line(&it, ZV, to_x, move_op_x | move_op_pos);
  if (mouse_prefer_closest_glyph && it.pixel_width > 0) {
    int left = it.current_x, right = saturate_to_int(double(it.current_x) + it.pixel_width);
    if (right - to_x < to_x - left) move_it_in_display_line(&it, ZV, right, move_op_x | move_op_pos);
  }
  out.dx = to_x - it.current_x;
  out.dy = y - it.current_y;
  out.string = STRINGP(it.string) ? it.string : w->contents;
  if (STRINGP(it.string)) {
    out.string_pos = ptrdiff_t(it.current.string_pos.charpos);
    out.textpos = make_fixnum(it.current.pos.charpos);
  } else {
    out.textpos = make_fixnum(it.current.pos.charpos);
  }
  // Past the last element the columns are of the default width, and the
  // glyph's size is taken at the column so reached.
  // Summed wide: x may have saturated past a stretch of billions of columns.
  int end = std::max(saturate_to_int(double(it.current_x) + it.pixel_width), 0);
  int hpos = it.hpos;
  if (to_x > end && f->column_width > 0) hpos += (to_x - end) / f->column_width;
  glyph_matrix *m = w->current_matrix;
  int vpos = it.vpos + int(window_wants_header_line(w)) + int(window_wants_tab_line(w));
  glyph_row *row = m && vpos < m->row_count ? matrix_row(m, vpos) : nullptr;
  if (row && row->enabled) {
    if (hpos < row->area_used[area_text]) {
      glyph *g = row->areas[area_text] + hpos;
      out.width = g->pixel_width, out.height = g->ascent + g->descent;
    } else {
      out.width = 0, out.height = row->height;
    }
  }
  out.col = hpos, out.row = it.vpos;
  unbind_to(count, Qnil);
  return out;
}

// Walk the glyphs of AREA of ROW from pixel X (within the area): the glyph
// under it, or past the last one columns of the frame's default width.
static void area_glyph_at(window *w, glyph_row *row, glyph_row_area area, int x, posn_text *out) {
  glyph *g = row->areas[area], *e = g + row->area_used[area];
  for (; g < e && x >= g->pixel_width; g++) x -= g->pixel_width;
  out->col = int(g - row->areas[area]);
  if (g < e) {
    out->string = g->source;
    out->string_pos = ptrdiff_t(g->position);
    out->width = g->pixel_width, out->height = g->ascent + g->descent;
    if (g->kind == image_glyph) out->dy -= row->ascent - g->ascent;
  } else {
    int cw = XFRAME(w->frame)->column_width;
    if (cw > 0) out->col += x / cw;
    x = 0;
    out->width = 0, out->height = row->height;
  }
  out->dx = x;
}

static posn_text line_posn(window *w, glyph_row *row, int vpos, glyph_row_area area, int x, int y) {
  posn_text out = {Qnil, 0, Qnil, Qnil, 0, 0, 0, 0, 0, 0};
  glyph_matrix *m = w->current_matrix;
  out.dy = y - row->y;
  out.row = vpos - int(m->has_tab_line) - int(m->has_header_line);
  if (row->enabled) area_glyph_at(w, row, area, x, &out);
  if (!STRINGP(out.string)) out.string = Qnil, out.string_pos = 0;
  return out;
}

posn_text mode_line_string(window *w, window_hit_part part, int x, int y) {
  glyph_matrix *m = w->current_matrix;
  int vpos = part == hit_mode_line ? m->row_count - 1 : part == hit_header_line && m->has_tab_line ? 1 : 0;
  glyph_row *row = matrix_row(m, vpos);
  if (!row->mode_line) {
    posn_text out = {Qnil, 0, Qnil, Qnil, 0, vpos - int(m->has_tab_line) - int(m->has_header_line),
                     0, y - row->y, 0, 0};
    return out;
  }
  return line_posn(w, row, vpos, area_text, x, y);
}

posn_text marginal_area_string(window *w, window_hit_part part, int x, int y) {
  if (part != hit_left_margin && part != hit_right_margin)
    rerid_abort(__FILE__, __LINE__, "not a margin");
  glyph_matrix *m = w->current_matrix;
  int vpos = 0;
  for (; vpos < m->row_count; vpos++) {
    glyph_row *r = matrix_row(m, vpos);
    if (!r->enabled || (r->y <= y && y < r->y + r->height)) break;
  }
  if (vpos == m->row_count) vpos = m->row_count - 1;
  int lf = window_fringe_width(w, true), rf = window_fringe_width(w, false);
  int edge = part == hit_left_margin ? (w->fringes_outside_margins ? lf : 0)
                                     : (w->fringes_outside_margins ? lf : lf + rf) +
                                           window_box_width(w, area_left_margin) + window_box_width(w, area_text);
  glyph_row_area area = part == hit_left_margin ? area_left_margin : area_right_margin;
  return line_posn(w, matrix_row(m, vpos), vpos, area, x - edge, y);
}
