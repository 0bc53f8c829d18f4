// Mouse highlight: the display's highlight record, the stretch of glyphs
// that shows a buffer range or a display string, drawing it in and out of
// the mouse face, and the choice, at each mouse motion, of what to
// highlight and which help text to offer.
#include <algorithm>

#include "alloc.h"
#include "buffer.h"
#include "dispnew.h"
#include "editfns.h"
#include "eval.h"
#include "frame.h"
#include "globals.h"
#include "image.h"
#include "intervals.h"
#include "keymap.h"
#include "lread.h"
#include "minibuf.h"
#include "term.h"
#include "terminal.h"
#include "window.h"
#include "xdisp.h"
#include "xfaces.h"
#include "xterm-display.h"

// Keeps track of the glyphs drawn in the mouse face and redraws them as the pointer moves. A
// motion enters at note_mouse_highlight, which finds the window and part under the pointer, drops
// a highlight that no longer applies and passes on to the code for text, lines, margins or bars.
// That code fills the record returned here with a stretch of rows and columns; show_mouse_face
// draws it and clear_mouse_face draws it back and empties it. Frames of one terminal can share a
// record, so its window and frame are compared before use. Help text travels separately, in the
// help_echo globals.
mouse_highlight_info *frame_mouse_highlight(frame *f) {
  if (!f || !f->terminal_ || f->output_method == output_initial) return nullptr;
  if (FRAME_TERMCAP_P(f)) {
    tty *t = frame_tty(f);
    return t ? &t->mouse_highlight : nullptr;
  }
  // The cast holds only for an X terminal whose display data is set; other window terminals use
  // the record kept in the terminal itself.
  if (f->terminal_->type == terminal_x_window && f->terminal_->display_info)
    return &static_cast<x_display_info *>(f->terminal_->display_info)->mouse_highlight;
  return &f->terminal_->mouse_highlight;
}

// With no window in it the record matches no query and draws nothing. The face, the mouse position
// and the hidden and defer flags keep their values.
static void empty_stretch(mouse_highlight_info *hl) {
  hl->first_row = hl->first_col = hl->last_row = hl->end_col = -1;
  hl->window = hl->overlay = Qnil;
}

// --- Queries ---

bool coords_in_mouse_face_p(window *w, int hpos, int vpos) {
  mouse_highlight_info *hl = frame_mouse_highlight(XFRAME(w->frame));
  if (!hl || !EQ(make_lisp_window(w), hl->window)) return false;
  if (vpos < hl->first_row || vpos > hl->last_row) return false;
  // Rows strictly between the first and the last are highlighted in full, so columns matter only
  // on the two end rows.
  if (vpos > hl->first_row && vpos < hl->last_row) return true;
  bool one_row = hl->first_row == hl->last_row;
  if (!matrix_row(w->current_matrix, vpos)->reversed) {
    // The end column is not part of the stretch: with columns 3 to 7 on one row, 3 to 6 are inside
    // and 7 is not.
    if (one_row) return hl->first_col <= hpos && hpos < hl->end_col;
    return vpos == hl->first_row ? hpos >= hl->first_col : hpos < hl->end_col;
  }
  if (one_row) return hl->end_col < hpos && hpos <= hl->first_col;
  return vpos == hl->first_row ? hpos <= hl->first_col : hpos > hl->end_col;
}

// W's cursor column kept on the glyphs of its row.
static int clamped_cursor_hpos(window *w) {
  glyph_row *row = matrix_row(w->current_matrix, w->phys_cursor.vpos);
  int hpos = w->phys_cursor.hpos;
  // The cursor can stand just off the glyphs. On a left-to-right row -1 becomes 0; on a reversed
  // row with 20 glyphs, 20 becomes 19. The other end is not limited in either case.
  if (!row->reversed) return std::max(hpos, 0);
  return std::min(hpos, int(row->area_used[area_text]) - 1);
}

bool cursor_in_mouse_face_p(window *w) {
  int vpos = w->phys_cursor.vpos;
  // The row number is checked first because the column is clamped by reading that row.
  if (!w->current_matrix || vpos < 0 || vpos >= w->current_matrix->row_count) return false;
  return coords_in_mouse_face_p(w, clamped_cursor_hpos(w), vpos);
}

// A negative box width counts as 0, so such a box never changes the width of a glyph.
static int box_line(const face *f) { return f && f->box ? std::max(f->box_vertical_width, 0) : 0; }

// Returns by how much G grows (or shrinks, if negative) when its face changes from ORIGINAL to
// MOUSE: the old box lines are taken off and the new ones added. A glyph with both box edges,
// lines of 1 before and 3 in the mouse face, gives -2 + 6 = 4.
int adjust_glyph_width_for_mouse_face(glyph *g, glyph_row *row, window *w, face *original, face *mouse) {
  bool left = g->box_left_edge, right = g->box_right_edge;
  if (g->kind == image_glyph) {
    // A slice draws only the box lines at the image's own edges.
    image *img = image_from_id(XFRAME(w->frame), g->code.img_id);
    // On a reversed row the image's left end carries the right box line, so the two tests change
    // places below. An image no longer found counts as ending with this slice.
    bool at_start = g->slice.img.x == 0, at_end = !img || g->slice.img.x + g->slice.img.width >= img->width;
    left = left && (row->reversed ? at_end : at_start);
    right = right && (row->reversed ? at_start : at_end);
  }
  int own = box_line(original), theirs = box_line(mouse);
  return -own * (int(left) + int(right)) + theirs * (int(g->box_left_edge) + int(g->box_right_edge));
}

// --- Drawing ---

// The glyphs of stretch ROW at VPOS in mode DRAW, from START_COL to STOP_COL.
static void draw_row_stretch(window *w, glyph_row *row, int start_x, int start_col, int stop_col, int draw) {
  frame *f = XFRAME(w->frame);
  if (FRAME_WINDOW_P(f))
    draw_glyphs(w, start_x, row, area_text, start_col, stop_col, draw, 0);
  else if (FRAME_TERMCAP_P(f))
    tty_draw_row_with_mouse_face(w, row, start_col, stop_col, draw);
  // Kept on the row so that it is known to hold mouse-face glyphs; drawing back in normal mode
  // clears it.
  row->mouse_face = draw == draw_mouse_face || draw == draw_image_raised;
}

// Draws the recorded stretch in mode DRAW without changing the record. It does nothing unless the
// record has a window on the frame the mouse was last noted on, so callers must fill in the window
// before calling.
void show_mouse_face(mouse_highlight_info *hl, int draw) {
  if (!WINDOWP(hl->window)) return;
  window *w = XWINDOW(hl->window);
  frame *f = XFRAME(w->frame);
  if (f != hl->mouse_frame) return;
  glyph_matrix *m = w->current_matrix;
  // The matrix may have become shorter since the stretch was set, hence the check of the last row.
  // The hidden flag holds back only the mouse face itself; other modes still draw.
  if (m && !(draw == draw_mouse_face && hl->hidden) && hl->last_row < m->row_count && hl->first_row >= 0) {
    for (int vpos = hl->first_row; vpos <= hl->last_row; vpos++) {
      glyph_row *row = matrix_row(m, vpos);
      if (!row->enabled) break;
      bool first = vpos == hl->first_row, last = vpos == hl->last_row;
      // Take rows 2 to 4, first column 5 and end column 3. Left to right, row 2 is drawn from 5 to
      // its end, row 3 in full and row 4 from 0 up to 3. On reversed rows the sides change: row 2
      // is drawn from 0 up to 5 and row 4 from 3 to its end.
      int start_col = 0, start_x = 0;
      if (row->reversed && last) start_col = hl->end_col, start_x = hl->end_x;
      else if (first && !row->reversed) start_col = hl->first_col, start_x = hl->first_x;
      int stop_col = row->area_used[area_text];
      if (!row->reversed && last) stop_col = hl->end_col;
      else if (row->reversed && first) stop_col = hl->first_col;
      else if (draw == draw_normal_text) row->face_to_edge = true;
      if (stop_col > start_col) draw_row_stretch(w, row, start_x, start_col, stop_col, draw);
    }
  }
  // The pointer follows the highlight on window systems, unless Lisp tracks the mouse.
  redisplay_interface *rif = frame_rif(f);
  if (FRAME_WINDOW_P(f) && NILP(Vtrack_mouse) && rif && rif->define_frame_cursor) {
    bool bar = EQ(hl->window, f->tab_bar_window) || EQ(hl->window, f->tool_bar_window);
    // Going back to normal text gives the text pointer, or the arrow over the tab and tool bars.
    lisp_object cursor = draw == draw_normal_text ? (bar ? Qarrow : Qtext) : draw == draw_mouse_face ? Qhand : Qarrow;
    rif->define_frame_cursor(f, cursor);
  }
}

// True means that glyphs were redrawn, and then show_mouse_face may already have set the pointer;
// the callers here answer by dropping their own cursor choice. On an empty or hidden record it
// draws nothing and returns false, so it can be called at any time.
bool clear_mouse_face(mouse_highlight_info *hl) {
  bool cleared = false;
  if (!hl->hidden && !NILP(hl->window)) {
    show_mouse_face(hl, draw_normal_text);
    cleared = true;
  }
  empty_stretch(hl);
  return cleared;
}

// Forgets the highlight without drawing, unlike clear_mouse_face, and sets the whole record back
// to its initial values. A record whose window is on another frame is left alone.
void cancel_mouse_face(frame *f) {
  mouse_highlight_info *hl = frame_mouse_highlight(f);
  if (!hl || !WINDOWP(hl->window) || XFRAME(XWINDOW(hl->window)->frame) != f) return;
  *hl = mouse_highlight_info{};
}

void gui_clear_window_mouse_face(window *w) {
  mouse_highlight_info *hl = frame_mouse_highlight(XFRAME(w->frame));
  if (!hl) return;
  // Input stays blocked so that no mouse event is handled while the record is being drawn back and
  // emptied.
  block_input();
  if (EQ(hl->window, make_lisp_window(w))) clear_mouse_face(hl);
  unblock_input();
}

// --- The stretch of a buffer range ---

namespace {
// What makes a glyph part of the highlighted range.
struct range {
  int64_t start, end;
  lisp_object before, after, cover;
  int64_t before_pos, after_pos;  // the strings' buffer positions, 0: an overlay's
  bool contains(int64_t pos) const { return start <= pos && pos < end; }
  // The covering string counts whatever its glyph positions are, since those index the string and
  // not the buffer. Glyphs of the before and after strings also carry string positions, so these
  // are judged by where the string stands in the buffer, with 0 meaning that it always counts.
  bool belongs(const glyph *g) const {
    if (!NILP(cover) && EQ(g->source, cover)) return true;
    if (BUFFERP(g->source)) return contains(g->position);
    if (!NILP(before) && EQ(g->source, before)) return before_pos == 0 || contains(before_pos);
    if (!NILP(after) && EQ(g->source, after)) return after_pos == 0 || contains(after_pos);
    return false;
  }
};
}  // namespace

// When true, the buffer position at the end of this row is still being shown on the next one, so
// equal positions do not prove that the row is finished with it.
static bool row_ends_mid_char(const glyph_row *r) {
  return r->end_pos.overlay_string_index >= 0 || r->end_pos.display_vector_index >= 0 || r->ends_mid_char;
}

// Whether the range lies wholly before or after row R.
static bool range_misses_row(const range &rg, const glyph_row *r) {
  if (rg.end < r->min_pos.charpos) return true;
  if (rg.start > r->max_pos.charpos) return true;
  // The largest position of a row is normally where the next row starts. With a row showing 10 to
  // 19 and a maximum of 20, a range starting at 20 misses it, unless the text ends there or
  // position 20 is split over both rows.
  return rg.start == r->max_pos.charpos && !r->ends_at_end_of_text && !row_ends_mid_char(r);
}

static glyph *text_glyphs(glyph_row *r) { return r->areas[area_text]; }
static glyph *text_end(glyph_row *r) { return r->areas[area_text] + r->area_used[area_text]; }

static bool row_shows_range_start(const range &rg, glyph_row *r) {
  // Only buffer text, glyphs without a source and the covering string are looked at. Rows that
  // show nothing but a before or after string are added later by find_range_rows.
  for (glyph *g = text_glyphs(r); g < text_end(r); g++)
    if (((BUFFERP(g->source) || NILP(g->source)) && rg.contains(g->position)) ||
        (!NILP(rg.cover) && EQ(g->source, rg.cover)))
      return true;
  return false;
}

// Whether NEXT, the row after R, holds a glyph that continues the range.
static bool row_continues_range(const range &rg, glyph_row *r, glyph_row *next) {
  // The glyph that comes first in reading order: the leftmost one, or the rightmost on a reversed
  // row. It is the one whose position may equal the range's end and still count.
  glyph *edge = next->reversed ? text_end(next) - 1 : text_glyphs(next);
  for (glyph *g = text_glyphs(next); g < text_end(next); g++) {
    if (!NILP(rg.cover) && EQ(g->source, rg.cover)) return true;
    if (!BUFFERP(g->source) && !NILP(g->source)) continue;
    if (rg.contains(g->position)) return true;
    if (g == edge && (g->position == rg.end || (g->position == -1 && !r->ends_at_end_of_text &&
                                                next->min_pos.charpos == rg.end)))
      return true;
  }
  return false;
}

// The last glyph of R with a source, null when none has one.
static glyph *last_sourced_glyph(glyph_row *r) {
  for (glyph *g = text_end(r) - 1; g >= text_glyphs(r); g--)
    if (!NILP(g->source)) return g;
  return nullptr;
}

// The tab line and header line come first in a matrix.
static int first_text_row(glyph_matrix *m) { return int(m->has_tab_line) + int(m->has_header_line); }

// The rows of W's current matrix that show the range: *FIRST and *LAST.
static void find_range_rows(window *w, mouse_highlight_info *hl, const range &rg, int *first, int *last) {
  // Works in four steps: find the first row showing the range, go down while rows continue it,
  // fall back on the window's end row for an end that was not found, and last widen both ends over
  // the rows of the before, covering and after strings.
  glyph_matrix *m = w->current_matrix;
  int bottom = window_text_bottom_y(w);
  int top = first_text_row(m);
  auto is_text_row = [m](int i) { return i < m->row_count && !matrix_row(m, i)->mode_line; };
  int r1 = -1, i = top;
  for (; is_text_row(i); i++) {
    glyph_row *r = matrix_row(m, i);
    if (!r->enabled) continue;
    if (r->y + r->height > bottom) break;
    if (!range_misses_row(rg, r) && row_shows_range_start(rg, r)) {
      r1 = i;
      break;
    }
  }
  // Without a start row the downward scan begins at the top text row, or at the partly visible row
  // where the search stopped.
  int from = r1;
  if (from < 0) {
    from = top;
    if (is_text_row(i)) {
      glyph_row *r = matrix_row(m, i);
      if (r->enabled && r->y < bottom && r->y + r->height > bottom) from = i;
    }
  }
  // Stays -1 when the scan meets a disabled or cut-off row before an end; that is what later sets
  // past_end.
  int r2 = -1;
  for (int k = from; is_text_row(k); k++) {
    glyph_row *r = matrix_row(m, k);
    if (!r->enabled || r->y + r->height > bottom) break;  // the range goes on below the window
    int n = k + 1;
    if (!is_text_row(n)) {
      r2 = k;
      break;
    }
    glyph_row *next = matrix_row(m, n);
    if (!next->enabled || range_misses_row(rg, next) || !row_continues_range(rg, r, next)) {
      r2 = k;
      break;
    }
    // Nothing can follow the end of the text, so NEXT is the last row without looking further.
    if (next->ends_at_end_of_text) {
      r2 = n;
      break;
    }
  }
  // The window's recorded end row may not fit the matrix now in place, so it is kept within 0 and
  // the last index.
  int end_vpos = std::clamp(int(w->window_end_vpos), 0, std::max(m->row_count - 1, 0));
  if (r1 < 0) r1 = end_vpos;
  // A before or covering string can begin on rows above the one with the range's first character.
  // A row above is taken in as long as it ends at the range's start and its last glyph with a
  // source comes from such a string; a nil string matches nothing there, as that glyph's source is
  // never nil.
  if (!NILP(rg.before) || !NILP(rg.cover)) {
    while (r1 > top) {
      glyph_row *above = matrix_row(m, r1 - 1);
      glyph *g = above->mode_line ? nullptr : last_sourced_glyph(above);
      if (above->max_pos.charpos != rg.start || !g ||
          !(EQ(g->source, rg.before) || (!NILP(rg.cover) && EQ(g->source, rg.cover))))
        break;
      r1--;
    }
  }
  hl->past_end = false;
  if (r2 < 0) {
    r2 = end_vpos;
    hl->past_end = true;
  } else if (!NILP(rg.after)) {
    while (r2 < end_vpos) {
      glyph_row *next = matrix_row(m, r2 + 1);
      // The used count is tested first, since an empty row has no first glyph to look at.
      if (next->area_used[area_text] == 0 || !EQ(text_glyphs(next)->source, rg.after)) break;
      r2++;
    }
  }
  // Drawing and queries run from the first row down to the last, so they need the upper one first.
  if (matrix_row(m, r1)->y > matrix_row(m, r2)->y) std::swap(r1, r2);
  *first = r1, *last = r2;
}

void mouse_face_from_buffer_pos(lisp_object window, mouse_highlight_info *hl, int64_t mouse_charpos, int64_t start,
                                int64_t end, lisp_object before, lisp_object after, lisp_object cover) {
  struct window *w = XWINDOW(window);
  range rg{start, end, before, after, cover, 0, 0};
  if (STRINGP(before)) rg.before_pos = string_buffer_position(before, start);
  if (STRINGP(after)) rg.after_pos = string_buffer_position(after, end);
  int first, last;
  find_range_rows(w, hl, rg, &first, &last);
  // The rows are stored before the columns are known; a reader of the record must wait until the
  // window is set near the end.
  hl->first_row = first, hl->last_row = last;
  glyph_matrix *m = w->current_matrix;
  glyph_row *r1 = matrix_row(m, first), *r2 = matrix_row(m, last);

  glyph *g1;  // where the first row's scan stopped
  if (!r1->reversed) {
    glyph *g = text_glyphs(r1), *e = text_end(r1);
    int x = r1->x;
    if (r1->shows_text)
      for (; g < e && NILP(g->source) && g->position < 0; g++) x += g->pixel_width;
    // X adds up the widths passed over. With the row at x 0 and three glyphs of 8 pixels before
    // the range, the first column is 3 and its x is 24. A glyph without a source also stops the
    // scan, so trailing filler is never searched.
    for (; g < e && !rg.belongs(g) && !NILP(g->source); g++) x += g->pixel_width;
    hl->first_col = int(g - text_glyphs(r1)), hl->first_x = x;
    g1 = g;
  } else {
    // On a reversed row reading starts at the right, so the scan goes leftwards and the stored
    // column is one past the glyph found. With 10 glyphs of which the two rightmost are outside
    // the range, it stops at 7 and stores 8, with x at that glyph's right edge.
    glyph *g = text_end(r1) - 1, *b = text_glyphs(r1);
    if (r1->shows_text)
      for (; g >= b && NILP(g->source) && g->position < 0; g--) {
      }
    for (; g >= b && !rg.belongs(g) && !NILP(g->source); g--) {
    }
    int x = r1->x;
    for (glyph *q = b; q <= g; q++) x += q->pixel_width;
    hl->first_col = int(g - b) + 1, hl->first_x = x;
    g1 = g + 1;
  }

  if (!r2->reversed) {
    // On a single row the end scan begins where the first one stopped, so the end can never come
    // before the start.
    glyph *g = r2 == r1 ? g1 : text_glyphs(r2), *e = text_end(r2);
    int x = r2 == r1 ? hl->first_x : r2->x;
    while (e > g && NILP(e[-1].source)) e--;
    // Looks back from the right for the last glyph of the range; the end column is one past it. A
    // range starting at column 3 whose last glyph is at 6 gets end column 7, and the x just after
    // glyph 6.
    glyph *q = e - 1;
    for (; q > g && !NILP(q->source) && !rg.belongs(q); q--) {
    }
    for (; g <= q; g++) x += g->pixel_width;
    hl->end_col = int(g - text_glyphs(r2)), hl->end_x = x;
  } else {
    glyph *row_end = text_end(r2);
    // The range's end is on the left here, so the scan goes rightwards, up to the start column if
    // the range began on this same row.
    glyph *limit = r2 == r1 ? text_glyphs(r2) + hl->first_col : row_end - 1;
    glyph *g = text_glyphs(r2);
    int x = r2->x;
    for (; g < limit && NILP(g->source); g++) x += g->pixel_width;
    for (; g < limit && !NILP(g->source) && !rg.belongs(g); g++) x += g->pixel_width;
    // A range ending with the newline before this row's last glyph takes it in.
    if (g == limit && g < row_end && BUFFERP(g->source) && !rg.contains(g->position)) x += (g++)->pixel_width;
    hl->end_col = int(g - text_glyphs(r2)), hl->end_x = x;
  }

  // Set only now that rows and columns are complete, and before show_mouse_face, which takes the
  // window from the record.
  hl->window = window;
  intptr_t ignore;
  // The face is found at the position under the mouse, not at the range's start, and is then used
  // for the whole stretch.
  hl->face_id = face_at_buffer_position(w, intptr_t(mouse_charpos), &ignore, intptr_t(mouse_charpos) + 1,
                                        !hl->hidden, -1, 0);
  show_mouse_face(hl, draw_mouse_face);
}

// --- The stretch of a display string ---

// Set HL to the glyphs of STRING with positions START..END-1 in W's text
// rows, the face that of position POS over BASE_FACE, and show it; nothing
// when no row holds such a glyph.
static void mouse_face_from_string_pos(window *w, mouse_highlight_info *hl, lisp_object string, int64_t start,
                                       int64_t end, int64_t pos, int base_face) {
  glyph_matrix *m = w->current_matrix;
  int bottom = window_text_bottom_y(w);
  auto in_string = [&](const glyph *g) { return EQ(g->source, string) && start <= g->position && g->position < end; };
  // The index is tested before the row is read. A row that is only partly visible is accepted
  // here, unlike in find_range_rows.
  auto usable = [&](int i) {
    return i < m->row_count && matrix_row(m, i)->enabled && !matrix_row(m, i)->mode_line &&
           matrix_row(m, i)->y < bottom;
  };
  auto holds = [&](glyph_row *r) {
    for (glyph *g = text_glyphs(r); g < text_end(r); g++)
      if (in_string(g)) return true;
    return false;
  };
  int i = first_text_row(m);
  for (; usable(i) && !holds(matrix_row(m, i)); i++) {
  }
  // Returns before anything is stored, so the record stays as the caller left it.
  if (!usable(i)) return;
  glyph_row *r1 = matrix_row(m, i);
  hl->first_row = i;
  if (!r1->reversed) {
    int x = r1->x;
    glyph *g = text_glyphs(r1);
    // This scan and the three like it below need no bound, because holds has shown that the row
    // contains a glyph of the range.
    for (; !in_string(g); g++) x += g->pixel_width;
    hl->first_col = int(g - text_glyphs(r1)), hl->first_x = x;
  } else {
    glyph *g = text_end(r1) - 1;
    while (!in_string(g)) g--;
    int x = r1->x;
    for (glyph *q = text_glyphs(r1); q <= g; q++) x += q->pixel_width;
    hl->first_col = int(g - text_glyphs(r1)) + 1, hl->first_x = x;
  }
  // Takes in the rows that follow without a gap; the same string shown again further down is not
  // joined on.
  int last = i;
  while (usable(last + 1) && holds(matrix_row(m, last + 1))) last++;
  glyph_row *r2 = matrix_row(m, last);
  hl->last_row = last;
  if (!r2->reversed) {
    // The end column is one past the last matching glyph. On a reversed row, below, it is the
    // leftmost matching glyph itself, as the sides change there.
    glyph *g = text_end(r2) - 1;
    while (!in_string(g)) g--;
    int x = r2->x;
    for (glyph *q = text_glyphs(r2); q <= g; q++) x += q->pixel_width;
    hl->end_col = int(g - text_glyphs(r2)) + 1, hl->end_x = x;
  } else {
    glyph *g = text_glyphs(r2);
    int x = r2->x;
    for (; !in_string(g); g++) x += g->pixel_width;
    hl->end_col = int(g - text_glyphs(r2)), hl->end_x = x;
  }
  hl->past_end = false;
  hl->window = make_lisp_window(w);
  ptrdiff_t ignore;
  hl->face_id = face_at_string_position(w, string, ptrdiff_t(pos), 0, &ignore, base_face, true, 0);
  show_mouse_face(hl, draw_mouse_face);
}

// --- Coordinates ---

static bool bar_window_p(window *w) {
  frame *f = XFRAME(w->frame);
  lisp_object win = make_lisp_window(w);
  return EQ(win, f->tab_bar_window) || EQ(win, f->tool_bar_window);
}

// Converts in place. With a border of 2 and a window at left 100, top 50, frame point 150, 80
// becomes 48, 28. For a tab or tool bar window only the border comes off x and only the window's
// top off y, which gives 148, 30.
void frame_to_window_pixel_xy(window *w, int *x, int *y) {
  int border = FRAME_INTERNAL_BORDER_WIDTH(XFRAME(w->frame));
  if (bar_window_p(w)) {
    *x -= border;
    *y -= w->pixel_top;
  } else {
    *x -= border + w->pixel_left;
    *y -= border + w->pixel_top;
  }
}

// Finds the glyph at window pixel X, Y, or null. A null result can come before any output is
// written, so the callers here preset AREA; DX and DY, the pixel offsets inside the glyph, are
// stored only when one is found.
glyph *x_y_to_hpos_vpos(window *w, int x, int y, int *hpos, int *vpos, int *dx, int *dy, int *area) {
  glyph_matrix *m = w->current_matrix;
  int i = 0;
  for (; i < m->row_count; i++) {
    glyph_row *r = matrix_row(m, i);
    if (!r->enabled) return nullptr;
    if (r->y <= y && y < r->y + r->height) break;
  }
  *vpos = i, *hpos = 0;
  if (i == m->row_count) return nullptr;
  glyph_row *r = matrix_row(m, i);
  // A pseudo window has no margins, so X needs no conversion there.
  if (w->is_pseudo_window) {
    *area = area_text;
  } else if (x < window_box_left_offset(w, area_text)) {
    *area = area_left_margin;
    x -= window_box_left_offset(w, area_left_margin);
  } else if (x < window_box_right_offset(w, area_text)) {
    *area = area_text;
    // A row scrolled part of a glyph to the left has a negative x. With the text area at 20 and
    // the row at -5, window x 30 becomes 15, counted from the start of the partly hidden first
    // glyph.
    x -= window_box_left_offset(w, area_text) + std::min(r->x, 0);
  } else {
    *area = area_right_margin;
    x -= window_box_left_offset(w, area_right_margin);
  }
  glyph *g = r->areas[*area], *e = g + r->area_used[*area];
  // Takes off whole glyph widths until X falls inside one, so what is left is the offset within
  // that glyph.
  for (; g < e && x >= g->pixel_width; g++) x -= g->pixel_width;
  if (g == e) return nullptr;
  *hpos = int(g - r->areas[*area]);
  if (dx) *dx = x;
  // Glyphs of different heights share the row's baseline, so the top of this one is the baseline
  // less its own ascent.
  if (dy) *dy = y - (r->y + r->ascent - g->ascent);
  return g;
}

// --- Deciding what to highlight ---

static void set_help(lisp_object help, lisp_object window, lisp_object object, ptrdiff_t pos) {
  // The four globals belong together: the object and position tell where the help was found, so
  // they must be set along with the text.
  help_echo_string = help;
  help_echo_window = window;
  help_echo_object = object;
  help_echo_pos = pos;
}

// The position after which PROP of OBJECT last changes before POS + 1, and
// its next change after POS; LIMITS of nil mean the object's own ends.
static void property_run(lisp_object prop, lisp_object object, int64_t pos, lisp_object lower, lisp_object upper,
                         int64_t fallback_start, int64_t fallback_end, int64_t *start, int64_t *end) {
  // Searching back from POS + 1 lets a change at POS itself count. For a property on 5 to 9 and
  // POS 5, the search from 6 finds 5; starting at 5 it would run on into the text before. When no
  // change is found, the fallbacks stand in for the object's ends.
  lisp_object b = Fprevious_single_property_change(make_fixnum(pos + 1), prop, object, lower);
  lisp_object e = Fnext_single_property_change(make_fixnum(pos), prop, object, upper);
  *start = FIXNUMP(b) ? XFIXNUM(b) : fallback_start;
  *end = FIXNUMP(e) ? XFIXNUM(e) : fallback_end;
}

// The image specification of glyph G of F, when it shows an image still in
// F's cache; else nil.
static lisp_object glyph_image_spec(frame *f, const glyph *g) {
  if (!g || g->kind != image_glyph) return Qnil;
  // Images can leave the cache while glyphs still name them, so a failed lookup counts as no
  // image.
  image *img = image_from_id(f, g->code.img_id);
  return img && CONSP(img->spec) && EQ(XCAR(img->spec), Qimage) ? img->spec : Qnil;
}

// Over image SPEC at image pixel X, Y: the hot spot there gives the pointer
// (its `pointer', else the hand) and the help; the image's `:pointer' the
// pointer when no spot did.  HELP_OBJECT and HELP_POS go with the help.
static void image_pointer_and_help(lisp_object spec, int x, int y, lisp_object window, lisp_object help_object,
                                   ptrdiff_t help_pos, lisp_object *pointer) {
  lisp_object map = Fplist_get(XCDR(spec), QCmap, Qnil);
  lisp_object spot = CONSP(map) ? find_hot_spot(map, x, y) : Qnil;
  // A hot spot is a list of area, id and property list. The checks make sure that a third element
  // exists before it is taken; a shorter list gives no pointer and no help.
  lisp_object plist = CONSP(spot) && CONSP(XCDR(spot)) && CONSP(XCDR(XCDR(spot))) ? XCAR(XCDR(XCDR(spot))) : Qnil;
  if (CONSP(plist)) {
    *pointer = Fplist_get(plist, Qpointer, Qnil);
    if (NILP(*pointer)) *pointer = Qhand;
    lisp_object help = Fplist_get(plist, Qhelp_echo, Qnil);
    if (!NILP(help)) set_help(help, window, help_object, help_pos);
  }
  if (NILP(*pointer)) *pointer = Fplist_get(XCDR(spec), QCpointer, Qnil);
}

// Whether W's bottom edge (its mode line or bottom divider) may be dragged
// to resize it.
static bool bottom_edge_draggable(window *w) {
  window *root = XWINDOW(XFRAME(w->frame)->root_window);
  // Windows reaching down to the root's bottom have only the mini-window below them. With the root
  // at 0 and 600 high, a window at 300 and 300 high is one of these; its edge moves only while a
  // minibuffer is active or automatic resizing is off.
  bool bottommost = w->pixel_top + w->pixel_height == root->pixel_top + root->pixel_height;
  return !bottommost || minibuf_level > 0 || NILP(Vresize_mini_windows);
}

// The pointer over W's mode, header or tab line (PART) where no string is.
static lisp_object bare_line_cursor(window *w, window_hit_part part) {
  frame *f = XFRAME(w->frame);
  window *root = XWINDOW(f->root_window);
  if (part == hit_mode_line) {
    // Resizing comes first; the hand for dragging the frame by its mode line is offered only on a
    // frame without a minibuffer whose parameter asks for it.
    if (bottom_edge_draggable(w)) return Qnhdrag;
    if (!FRAME_HAS_MINIBUF_P(f) && !NILP(get_frame_param(f, Qdrag_with_mode_line))) return Qhand;
    return Qarrow;
  }
  // Only a line at the very top of the frame can serve for dragging the frame.
  bool top = w->pixel_top == root->pixel_top;
  lisp_object param = part == hit_header_line ? Qdrag_with_header_line : Qdrag_with_tab_line;
  return top && !NILP(get_frame_param(f, param)) ? Qhand : Qarrow;
}

// The mode, header or tab line or the margin (PART) of W under window pixel
// X, Y: its help, its pointer and the highlight of a mode-line string with a
// mouse face.
static void note_mode_line_or_margin_highlight(window *w, window_hit_part part, int x, int y) {
  frame *f = XFRAME(w->frame);
  lisp_object window = make_lisp_window(w);
  bool line = part == hit_mode_line || part == hit_header_line || part == hit_tab_line;
  mouse_highlight_info *hl = frame_mouse_highlight(f);
  glyph_matrix *m = w->current_matrix;
  // The mode line is the last row. The tab line is row 0, and the header line is row 1 below a tab
  // line and row 0 without one. For a margin the value is not used.
  int vpos = part == hit_mode_line ? m->row_count - 1 : part == hit_tab_line || !m->has_tab_line ? 0 : 1;
  glyph_row *row = line ? matrix_row(m, vpos) : nullptr;
  posn_text at;
  glyph *g = nullptr;  // the glyph under the pointer, found by its width from the window's left
  if (line) {
    at = mode_line_string(w, part, x, y);
    if (row->enabled && row->mode_line) {
      int rest = x;
      glyph *b = text_glyphs(row), *e = text_end(row);
      for (g = b; g < e && rest >= g->pixel_width; g++) rest -= g->pixel_width;
      if (g == e) g = nullptr;
    }
  } else {
    int hpos, gvpos, dx, dy, area = area_text;
    g = x_y_to_hpos_vpos(w, x, y, &hpos, &gvpos, &dx, &dy, &area);
    // The lookup can fail with the area still at its preset value, and a glyph of the text area is
    // no concern of the margins.
    if (area == area_text) g = nullptr;
    // A scroll bar type of t means that the window follows its frame. When the bar is on the left,
    // its width is taken off x before the margin's string is looked up.
    bool left_bar = !w->is_pseudo_window && (EQ(w->vertical_scroll_bar_type, Qleft) ||
                                             (EQ(w->vertical_scroll_bar_type, Qt) &&
                                              f->vertical_scroll_bar_type == vertical_scroll_bar_left));
    at = marginal_area_string(w, part, left_bar ? x - window_scroll_bar_area_width(w) : x, y);
  }
  lisp_object cursor = Qnil, pointer = Qnil;
  lisp_object string = at.string;
  ptrdiff_t pos = at.string_pos;
  lisp_object image = glyph_image_spec(f, g);
  // Done first because the tests below look for help and a pointer only where none is set yet, so
  // an image's hot spot goes before the string's properties.
  if (!NILP(image)) image_pointer_and_help(image, at.dx, at.dy, window, w->contents, pos, &pointer);
  // The position can lie past the string's end. For 5 characters, 7 becomes 4; for an empty string
  // it becomes -1, which the tests for pos >= 0 below then turn away.
  if (STRINGP(string)) pos = std::min<ptrdiff_t>(pos, SCHARS(string) - 1);
  if (STRINGP(string) || line) {
    if (NILP(help_echo_string) && STRINGP(string) && pos >= 0) {
      lisp_object help = Fget_text_property(make_fixnum(pos), Qhelp_echo, string);
      if (!NILP(help)) set_help(help, window, string, pos);
    }
    if (NILP(help_echo_string) && part == hit_mode_line && !NILP(w->mode_line_help_text))
      set_help(w->mode_line_help_text, window, Qnil, -1);
    if (FRAME_WINDOW_P(f)) {
      if (!STRINGP(string)) {
        cursor = bare_line_cursor(w, part);
      } else {
        cursor = Qarrow;
        if (NILP(pointer) && pos >= 0) pointer = Fget_text_property(make_fixnum(pos), Qpointer, string);
        // A string with its own keymap keeps the arrow, since clicks on it have their own meaning.
        // Without one it acts like the bare mode line and shows the resize pointer where the edge
        // can be dragged.
        if (NILP(pointer) && line && pos >= 0) {
          lisp_object map = get_keymap(Fget_text_property(make_fixnum(pos), Qlocal_map, string), false, false);
          if (NILP(map)) map = get_keymap(Fget_text_property(make_fixnum(pos), Qkeymap, string), false, false);
          if (NILP(map) && part == hit_mode_line && bottom_edge_draggable(w)) cursor = Qnhdrag;
        }
      }
    }
  }
  bool shown = false;
  if (line && STRINGP(string) && pos >= 0 && !NILP(Vmouse_highlight) && g &&
      !NILP(Fget_text_property(make_fixnum(pos), Qmouse_face, string))) {
    glyph *b = text_glyphs(row), *e = text_end(row);
    int64_t begpos, endpos;
    property_run(Qmouse_face, string, pos, Qnil, Qnil, 0, SCHARS(string), &begpos, &endpos);
    // Comparing the source as well as the position keeps out neighbouring strings whose positions
    // happen to fall in the same numbers.
    auto same = [&](const glyph *q) { return EQ(q->source, g->source) && begpos <= q->position && q->position < endpos; };
    glyph *lo = g, *hi = g;
    int w0 = 0;
    while (lo > b && same(lo - 1)) w0 += (--lo)->pixel_width;
    while (hi + 1 < e && same(hi + 1)) hi++;
    // With the pointer on column 12 and the run from 10 to 14, gpos is 2, gseq 5 and hpos 10, so
    // the stretch is stored as 10 up to, but not including, 15.
    int gpos = int(g - lo), gseq = int(hi - lo) + 1;
    int hpos = int(g - b) - gpos;
    bool inside = EQ(hl->window, window) && hl->first_row == vpos &&
                  (row->reversed ? hl->end_col <= int(g - b) && int(g - b) < hl->first_col
                                 : hl->first_col <= int(g - b) && int(g - b) < hl->end_col);
    // The pointer has only moved within the stretch already shown, so nothing is redrawn and the
    // pointer shape stays.
    if (inside) return;
    if (clear_mouse_face(hl)) cursor = Qnil;
    // Goes back from the pointer by its offset in the glyph and the widths to its left, which
    // gives the stretch's left edge.
    int first_x = x - (w0 + at.dx);
    hl->first_col = hpos, hl->first_x = first_x;
    hl->end_col = hpos + gseq, hl->end_x = 0;
    // In the record a reversed row starts at its right end, so the two ends change places.
    if (row->reversed) std::swap(hl->first_col, hl->end_col), std::swap(hl->first_x, hl->end_x);
    hl->first_row = hl->last_row = vpos;
    hl->past_end = false;
    hl->window = window;
    ptrdiff_t ignore;
    hl->face_id = face_at_string_position(w, string, pos, 0, &ignore, int(g->face_id), true, 0);
    show_mouse_face(hl, draw_mouse_face);
    if (NILP(pointer)) pointer = Qhand;
    shown = true;
  }
  // Leaving a highlighted string for a plain part of the line must remove the highlight. Margins
  // need nothing here, as note_mouse_highlight has cleared it for them.
  if (line && !shown) clear_mouse_face(hl);
  define_frame_cursor1(f, cursor, pointer);
}

// PROP of the glyph of a string or buffer OBJECT at POS, as the help and
// the pointer are found: the overlays' first, highest priority first; for a
// string its own, else that of the buffer text under it; for a buffer its
// text's.  *FROM and *AT tell where it was found.
static lisp_object glyph_property(window *w, lisp_object prop, lisp_object object, int64_t pos,
                                  lisp_object *overlays, ptrdiff_t n, int vpos, lisp_object *from, int64_t *at) {
  *from = object, *at = pos;
  // The caller's array is sorted with the highest priority last, so it is read from the end.
  for (ptrdiff_t i = n - 1; i >= 0; i--) {
    lisp_object v = Foverlay_get(overlays[i], prop);
    if (!NILP(v)) return *from = overlays[i], v;
  }
  if (STRINGP(object)) {
    if (pos < 0 || pos >= SCHARS(object)) return Qnil;
    lisp_object v = Fget_text_property(make_fixnum(pos), prop, object);
    if (!NILP(v)) return v;
    // The string has no such property, so the buffer text it stands on is asked. The search starts
    // from the smallest position on the row; a result of 0 or less means that no place was found.
    int64_t under = string_buffer_position(object, matrix_row(w->current_matrix, vpos)->min_pos.charpos);
    if (under <= 0) return Qnil;
    *from = w->contents, *at = under;
    return get_char_property_and_overlay(make_fixnum(under), prop, w->contents, nullptr);
  }
  if (pos >= BEGV && pos < ZV) return Fget_text_property(make_fixnum(pos), prop, object);
  return Qnil;
}

// Room for the usual case without a heap allocation; note_text_highlight moves to the heap when
// more overlays cover one position.
static constexpr int overlays_on_stack = 40;

// The text area of W under window pixels X, Y, where the pointer would be
// CURSOR: the highlight and help there, and the pointer they choose.
static void note_text_highlight(window *w, int x, int y, lisp_object cursor) {
  frame *f = XFRAME(w->frame);
  mouse_highlight_info *hl = frame_mouse_highlight(f);
  lisp_object window = make_lisp_window(w);
  lisp_object pointer = Qnil;
  int hpos, vpos, dx, dy, area = area_text;
  glyph *g = x_y_to_hpos_vpos(w, x, y, &hpos, &vpos, &dx, &dy, &area);
  glyph_row *row = g ? matrix_row(w->current_matrix, vpos) : nullptr;
  lisp_object image = glyph_image_spec(f, g);
  if (!NILP(image))
    image_pointer_and_help(image, g->slice.img.x + dx, g->slice.img.y + dy, window, g->source, ptrdiff_t(g->position),
                           &pointer);
  // Past the end of a line, in a margin or on filler there is no character to ask, so the
  // highlight goes and only the pointer is chosen: the arrow outside the text area, else the
  // user's setting for empty text.
  if (!g || area != area_text || !row->shows_text || NILP(g->source) ||
      (row->reversed && g == text_glyphs(row) && g->kind == stretch_glyph && g->no_cursor)) {
    if (clear_mouse_face(hl)) cursor = Qnil;
    if (FRAME_WINDOW_P(f) && NILP(pointer)) {
      if (area != area_text)
        cursor = Qarrow;
      else
        pointer = Vvoid_text_area_pointer;
    }
    return define_frame_cursor1(f, cursor, pointer);
  }
  lisp_object object = g->source;
  int64_t pos = g->position;
  buffer *b = XBUFFER(w->contents);
  // Glyphs can name positions beyond the buffer's present end; looking up properties there would
  // be out of range.
  if ((!STRINGP(object) && !BUFFERP(object)) || (BUFFERP(object) && pos > BUF_Z(b)))
    return define_frame_cursor1(f, cursor, pointer);

  ptrdiff_t depth = specpdl_depth();
  record_unwind_protect(set_buffer_if_live, Fcurrent_buffer());
  set_buffer_internal_1(b);
  record_unwind_protect(save_restriction_restore, save_restriction_save());
  // Glyph positions may lie outside the narrowing, so it is lifted for the lookups; the records
  // above bring back both it and the current buffer.
  Fwiden();
  lisp_object stack_vec[overlays_on_stack];
  lisp_object *overlays = stack_vec;
  ptrdiff_t n = 0;
  if (BUFFERP(object)) {
    ptrdiff_t len = overlays_on_stack;
    n = overlays_at(intptr_t(pos), false, &overlays, &len, nullptr);
    // The call returns the full count even if it did not fit. With 55 overlays and room for 40 it
    // gives 55, so the second call, with an array of that size, gets them all. The array is freed
    // by the unwinding, also on an error.
    if (n > len) {
      len = n;
      overlays = static_cast<lisp_object *>(xmalloc(size_t(n) * sizeof *overlays));
      record_unwind_protect_ptr(xfree, overlays);
      n = overlays_at(intptr_t(pos), false, &overlays, &len, nullptr);
    }
    // The count is taken anew, since sorting for WINDOW may leave out overlays that do not apply
    // to it.
    n = sort_overlays(overlays, n, window);
  }
  bool go_on = !NILP(Vmouse_highlight);
  if (!go_on && clear_mouse_face(hl)) cursor = Qnil;
  if (go_on && coords_in_mouse_face_p(w, hpos, vpos)) {
    cursor = Qnil;
    // Inside the stretch already shown there is normally nothing to do. The search goes on only
    // when the highlight comes from an overlay that others overlap, since one of those may take
    // priority at this spot.
    go_on = !hl->hidden && OVERLAYP(hl->overlay) && !NILP(Foverlay_buffer(hl->overlay)) &&
            mouse_face_overlay_overlaps(hl->overlay);
  }
  if (go_on) {
    lisp_object overlay = Qnil, mouse_face = Qnil;
    for (ptrdiff_t i = n - 1; i >= 0 && NILP(overlay); i--) {
      mouse_face = Foverlay_get(overlays[i], Qmouse_face);
      if (!NILP(mouse_face)) overlay = overlays[i];
    }
    // The same overlay is highlighted already, so it is left alone and does not flicker.
    if (!NILP(overlay) && EQ(overlay, hl->overlay)) {
      go_on = false;
    } else {
      if (clear_mouse_face(hl)) cursor = Qnil;
      // Must follow clear_mouse_face, which empties this field. Without the overlay the test above
      // would never match at the next motion.
      hl->overlay = overlay;
      if (NILP(overlay)) mouse_face = Fget_text_property(make_fixnum(pos), Qmouse_face, object);
    }
    // A string with its own mouse face is highlighted only over that property's run in the string,
    // not over the buffer text around it.
    if (go_on && STRINGP(object) && !NILP(mouse_face)) {
      int64_t s, e;
      property_run(Qmouse_face, object, pos, Qnil, Qnil, 0, SCHARS(object), &s, &e);
      mouse_face_from_string_pos(w, hl, object, s, e, pos, int(g->face_id));
      cursor = Qnil;
    } else if (go_on) {
      lisp_object cover = Qnil;
      int64_t bufpos = pos;
      if (STRINGP(object)) {
        // A string without a mouse face takes that of the text it stands on, and then counts as
        // covering that text, so that its glyphs are highlighted with the range.
        bufpos = string_buffer_position(object, row->min_pos.charpos);
        if (bufpos > 0) {
          mouse_face = get_char_property_and_overlay(make_fixnum(bufpos), Qmouse_face, w->contents, &overlay);
          hl->overlay = overlay;
          cover = object;
        }
      }
      if (!NILP(mouse_face) && bufpos > 0) {
        lisp_object lower = Qnil, upper = Qnil;
        // When text is shown in buffer order, nothing outside the window's start and end can be on
        // screen, so the search for the run stops there. With reordering this does not hold and
        // the whole buffer is open. The window's end is stored as a distance from the buffer's
        // end, hence the subtraction.
        if (NILP(BVAR(b, bidi_display_reordering))) {
          lower = Fmarker_position(w->start_marker);
          upper = make_fixnum(BUF_Z(b) - w->window_end_pos);
        }
        int64_t s, e;
        lisp_object before = Qnil, after = Qnil;
        if (NILP(overlay)) {
          property_run(Qmouse_face, w->contents, bufpos, lower, upper, 1, BUF_Z(b), &s, &e);
        } else {
          // An overlay is highlighted over its full extent, along with the strings it puts before
          // and after its text.
          s = overlay_start(overlay), e = overlay_end(overlay);
          before = Foverlay_get(overlay, Qbefore_string);
          after = Foverlay_get(overlay, Qafter_string);
          if (!STRINGP(before)) before = Qnil;
          if (!STRINGP(after)) after = Qnil;
        }
        mouse_face_from_buffer_pos(window, hl, bufpos, s, e, before, after, cover);
        cursor = Qnil;
      }
    }
  }
  lisp_object from;
  int64_t at;
  // Looked up even when the highlight did not change, because the help may differ from one
  // character to the next inside a stretch.
  if (NILP(help_echo_string)) {
    lisp_object help = glyph_property(w, Qhelp_echo, object, pos, overlays, n, vpos, &from, &at);
    if (!NILP(help)) set_help(help, window, from, ptrdiff_t(at));
  }
  if (FRAME_WINDOW_P(f) && NILP(pointer)) pointer = glyph_property(w, Qpointer, object, pos, overlays, n, vpos, &from, &at);
  // Comes after the last use of the overlays, as the array may be freed here.
  unbind_to(depth, Qnil);
  define_frame_cursor1(f, cursor, pointer);
}

// The pointer cursor over border part PART (1-8) of a frame's internal border.
static lisp_object border_cursor(int part) {
  // The parts run clockwise from the left edge: 1 is the left edge, 2 the top left corner, 3 the
  // top edge. Entry 0 has no name, so the caller must pass 1 to 8, as note_mouse_highlight checks.
  static const char *const names[9] = {nullptr,       "left-edge",          "top-left-corner",
                                       "top-edge",    "top-right-corner",   "right-edge",
                                       "bottom-right-corner", "bottom-edge", "bottom-left-corner"};
  return intern_c_string(names[part]);
}

// The help of a fringe (LEFT or right) of W at window y Y: the first string
// `left-fringe-help' or `right-fringe-help' of the text of its row there.
static void fringe_help(window *w, bool left, int y) {
  // Positions in the glyphs can be trusted to match the buffer only while the window's display is
  // up to date, so otherwise no help is given. Help that is already set is kept.
  if (!NILP(help_echo_string) || !w->window_end_valid || !BUFFERP(w->contents) || window_outdated(w)) return;
  glyph_matrix *m = w->current_matrix;
  glyph_row *row = nullptr;
  for (int i = 0; i < m->row_count && matrix_row(m, i)->enabled; i++)
    if (matrix_row(m, i)->y <= y && y < matrix_row(m, i)->y + matrix_row(m, i)->height) row = matrix_row(m, i);
  if (!row || !row->shows_text) return;
  lisp_object prop = left ? Qleft_fringe_help : Qright_fringe_help;
  for (glyph *g = text_glyphs(row); g < text_end(row); g++) {
    if (!STRINGP(g->source) && !BUFFERP(g->source)) continue;
    // Glyphs with no position, or one past the end of their string, have no property to read.
    if (g->position < 0 || (STRINGP(g->source) && g->position >= SCHARS(g->source))) continue;
    lisp_object help = STRINGP(g->source) ? Fget_text_property(make_fixnum(g->position), prop, g->source)
                                          : get_char_property_and_overlay(make_fixnum(g->position), prop,
                                                                          g->source, nullptr);
    if (STRINGP(help)) {
      help_echo_string = help;
      return;
    }
  }
}

// The pointer over PART (not text nor a mode, header or tab line) of W at
// window pixels X, Y, and the help a border, divider or fringe offers.
static lisp_object part_cursor(window *w, window_hit_part part, int x, int y) {
  (void)x;
  switch (part) {
    case hit_vertical_border: case hit_right_divider:
      help_echo_string = build_string("drag-mouse-1: resize");
      return Qhdrag;
    case hit_bottom_divider:
      // An edge that cannot be dragged must not offer the resize help either.
      if (!bottom_edge_draggable(w)) return Qarrow;
      help_echo_string = build_string("drag-mouse-1: resize");
      return Qnhdrag;
    case hit_left_fringe: case hit_right_fringe:
      fringe_help(w, part == hit_left_fringe, y);
      return Qarrow;
    case hit_vertical_scroll_bar: case hit_horizontal_scroll_bar:
      return Qarrow;
    default: return Qtext;
  }
}

// X and Y are frame pixels on entry. The order of the steps matters: border and window tests use
// frame coordinates, and everything after the conversion uses window coordinates.
void note_mouse_highlight(frame *f, int x, int y) {
  mouse_highlight_info *hl = frame_mouse_highlight(f);
  if (!hl || popup_activated() || !f->glyphs_initialized || f->pointer_invisible) return;
  // Stored even when highlighting is deferred, so that the latest position is at hand when it is
  // taken up again.
  hl->mouse_frame = f, hl->mouse_x = x, hl->mouse_y = y;
  if (hl->defer) return;
  window_hit_part part = hit_nothing;
  lisp_object window = window_from_coordinates(f, x, y, &part, false, true, true);
  bool line_part = part == hit_text || part == hit_mode_line || part == hit_header_line || part == hit_tab_line;
  // The highlight goes when the pointer changes windows, or moves to a border, fringe, margin or
  // scroll bar of the same one. Over text and lines it stays for now, since their own code can
  // tell whether the pointer is still inside it and so spare a redraw.
  if (!EQ(window, hl->window) || (!NILP(window) && !NILP(hl->window) && !line_part)) clear_mouse_face(hl);
  help_echo_string = Qnil;
  if (!FRAME_WINDOW_P(f)) tty_note_tab_bar_help(f, x, y);
  // Tested before the check for a window, since a point on the border need not be in one.
  if (FRAME_INTERNAL_BORDER_WIDTH(f) > 0 && !NILP(get_frame_param(f, Qdrag_internal_border))) {
    int border = frame_internal_border_part(f, x, y);
    if (border >= 1 && border <= 8) {
      help_echo_string = build_string("drag-mouse-1: resize frame");
      return define_frame_cursor1(f, border_cursor(border), Qnil);
    }
  }
  if (NILP(window)) return;
  struct window *w = XWINDOW(window);
  // Leaving the tab bar forgets its last item, so coming back to that item counts as a new entry.
  if (!EQ(window, f->tab_bar_window)) f->last_tab_bar_item = -1;
  frame_to_window_pixel_xy(w, &x, &y);
  if (EQ(window, f->tab_bar_window)) return note_tab_bar_highlight(f, x, y);
  if (EQ(window, f->tool_bar_window)) return note_tool_bar_highlight(f, x, y);
  if (part == hit_mode_line || part == hit_header_line || part == hit_tab_line)
    return note_mode_line_or_margin_highlight(w, part, x, y);
  if (part == hit_left_margin || part == hit_right_margin) {
    // Its help counts, but the pointer over a margin is the arrow.
    note_mode_line_or_margin_highlight(w, part, x, y);
    return define_frame_cursor1(f, Qarrow, Qnil);
  }
  lisp_object cursor = part_cursor(w, part, x, y);
  // Text is examined only while the glyphs still match the buffer; after an edit not yet
  // displayed, only the pointer is set.
  if (part != hit_text || !w->window_end_valid || !BUFFERP(w->contents) || window_outdated(w))
    return define_frame_cursor1(f, cursor, Qnil);
  note_text_highlight(w, x, y, cursor);
}

// Creates the pointer shapes, text properties and frame parameters that the code above compares by
// identity, so it has to run before the first mouse motion is handled.
void syms_of_xdisp_mouse() {
  DEFSYM(Qhand, "hand");
  DEFSYM(Qtext, "text");
  DEFSYM(Qarrow, "arrow");
  DEFSYM(Qleft_fringe_help, "left-fringe-help");
  DEFSYM(Qright_fringe_help, "right-fringe-help");
  DEFSYM(Qdrag_internal_border, "drag-internal-border");
  DEFSYM(Qdrag_with_mode_line, "drag-with-mode-line");
  DEFSYM(Qdrag_with_header_line, "drag-with-header-line");
  DEFSYM(Qdrag_with_tab_line, "drag-with-tab-line");
  DEFSYM(Qpointer, "pointer");
  DEFSYM(QCpointer, ":pointer");
  DEFSYM(QCmap, ":map");
}
