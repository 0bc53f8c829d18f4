// The strategies that reuse what the screen shows: moving only the cursor,
// updating a changed region, reusing current rows, scrolling just enough to
// show point; and the horizontal scrolling and scroll bars that follow layout.
#include "buffer.h"
#include "dispnew.h"
#include "frame.h"
#include "globals.h"
#include "iterator.h"
#include "terminal.h"
#include "window.h"
#include "xdisp.h"

// --- Reuse of the current matrix ------------------------------------------------------------

static int reuse_row_bottom(const glyph_row *row) { return row->y + row->height; }
// ROW must point into M's own row array, as this is plain pointer subtraction.
static int row_index(glyph_matrix *m, const glyph_row *row) { return int(row - m->row_array); }
static int first_text_index(glyph_matrix *m) { return int(m->has_tab_line) + int(m->has_header_line); }
// Exclusive end of the text rows: the mode line's index if there is one, else the row count.
static int bottom_text_index(window *w, glyph_matrix *m) { return m->row_count - (window_wants_mode_line(w) ? 1 : 0); }

// The pixels the current matrix's tab and header lines take at the top.
static int current_top_lines_height(glyph_matrix *m) {
  // Sums the rows' real heights, since these lines may use a different font from the text.
  int h = 0;
  for (int i = 0; i < first_text_index(m); i++) h += matrix_row(m, i)->height;
  return h;
}

// ROW moved to a new y: what of it lies between the top lines and LAST_VISIBLE_Y.
static void replace_reused_row(glyph_row *row, int top, int last_visible_y) {
  // Starts from the full height and cuts both ends. A 20-pixel row at y = 90 with the limit at 100
  // keeps 10.
  row->visible_height = row->height;
  if (row->y < top) row->visible_height -= top - row->y;
  if (reuse_row_bottom(row) > last_visible_y) row->visible_height -= reuse_row_bottom(row) - last_visible_y;
  // A periodic fringe pattern depends on the row's y, so the copied pixels would no longer line
  // up.
  if (row->periodic_fringe) row->fringe_redraw = true;
}

// Move the reused rows' pixels while the current matrix still describes the screen.
static void scroll_reused_rows(window *w, run *rn) {
  frame *f = XFRAME(w->frame);
  update_begin(f);
  gui_scroll_window_run(w, rn);
  update_end(f);
}

// Drops the rows already laid out in the desired matrix, so that the next strategy does not find
// leftovers of this one.
static bool give_up_reusing(window *w) {
  clear_glyph_matrix(w->desired_matrix);
  return false;
}

// The new start lies at or before the old one: lines appear at the top.
static bool reuse_rows_below(window *w, glyph_row *start_row, text_pos new_start) {
  frame *f = XFRAME(w->frame);
  glyph_matrix *cm = w->current_matrix;
  // A start hidden behind an ellipsis is no position the new lines could be aligned with.
  if (in_ellipses_for_invisible_text_p(&start_row->start_pos, w)) return false;
  display_iterator it;
  start_display(&it, w, new_start);
  // Marks the cursor as unplaced. If it is still negative after the new lines are laid out, point
  // is not in them and is looked up among the reused rows.
  w->cursor.vpos = -1;
  glyph_row *last_text_row = nullptr, *last_reused_text_row = nullptr;
  int64_t old_start = start_row->min_pos.charpos;
  while (it.current_y < it.last_visible_y && !f->fonts_changed) {
    // Line boundaries changed: align on a later row.
    while (it.current.pos.charpos > old_start) {
      start_row++;
      old_start = start_row->min_pos.charpos;
      if (start_row == matrix_row(cm, cm->row_count - 2) || w->vscroll || row_partly_visible_p(w, start_row) ||
          old_start == ZV)
        return give_up_reusing(w);
    }
    // Reaching the old start is not enough: in the middle of a display vector the new line would
    // begin partway through a character, so layout goes on.
    if (it.current.pos.charpos == old_start && it.current.display_vector_index < 0) break;
    if (it.glyph_row) it.glyph_row->reversed = false;
    // display_line leaves the iterator on the row after the one it filled, hence the - 1.
    if (display_line(&it, -1)) last_text_row = it.glyph_row - 1;
  }

  // Space is left under the new lines, so old rows can fill it. Otherwise the new lines cover the
  // window and nothing is reused.
  if (it.current_y < it.last_visible_y) {
    int start_index = row_index(cm, start_row), bottom = bottom_text_index(w, cm);
    // The number of slots the old rows move down. Three new lines above an unchanged start row
    // give 3; if the start row had to advance by two, they give 1.
    int n = it.vpos - (start_index - first_text_index(cm));
    if (w->cursor.vpos < 0) {
      // The matrix has not been rotated yet, so the cursor is found at the old place and corrected
      // by DY pixels and N rows.
      int dy = it.current_y - start_row->y;
      glyph_row *row = row_containing_pos(w, PT, matrix_row(cm, first_text_index(cm)), nullptr, dy);
      if (!row) return give_up_reusing(w);
      set_cursor_from_row(w, row, cm, 0, 0, dy, n);
    }
    run rn = {};
    rn.current_y = start_row->y;
    rn.desired_y = it.current_y;
    // Limits the copy to what still fits below its destination. With a destination of 48 and a
    // bottom of 400, 352 pixels are moved.
    rn.height = it.last_visible_y - it.current_y;
    if (rn.height > 0 && rn.current_y != rn.desired_y) scroll_reused_rows(w, &rn);

    // Rotation brings N rows from the bottom into the slots of the new lines. Their contents are
    // stale, so they are disabled and will be drawn from the desired matrix.
    rotate_matrix(cm, start_index, bottom, n);
    for (int k = start_index; k < start_index + n && k < bottom; k++) matrix_row(cm, k)->enabled = false;
    int top = current_top_lines_height(cm), k = start_index + n;
    for (; k < bottom; k++) {
      glyph_row *row = matrix_row(cm, k);
      row->y = it.current_y;
      replace_reused_row(row, top, it.last_visible_y);
      it.current_y += row->height;
      if (row->shows_text) last_reused_text_row = row;
      if (reuse_row_bottom(row) >= it.last_visible_y) break;
    }
    // The row that reached the bottom edge is kept; those after it have dropped out of the window.
    for (k++; k < bottom; k++) {
      glyph_row *row = matrix_row(cm, k);
      row->enabled = row->mode_line = row->tab_line = false;
    }
  }

  // The lowest text row decides the window end: a reused one in the current matrix if present,
  // else the last new one. Without either the window shows no text and ends at ZV.
  if (last_reused_text_row) {
    adjust_window_ends(w, last_reused_text_row, true);
  } else if (last_text_row) {
    adjust_window_ends(w, last_text_row, false);
  } else {
    w->window_end_pos = Z - ZV;
    w->window_end_bytepos = Z_BYTE - ZV_BYTE;
    w->window_end_vpos = 0;
  }
  return true;
}

// The new start lies after the old one: lines go away at the top.
static bool reuse_rows_above(window *w, glyph_row *start_row, text_pos new_start) {
  frame *f = XFRAME(w->frame);
  glyph_matrix *cm = w->current_matrix, *dm = w->desired_matrix;
  int yb = window_text_bottom_y(w), bottom = bottom_text_index(w, cm);
  glyph_row *bottom_row = matrix_row(cm, bottom);
  glyph_row *first_reusable = start_row;
  // Looks for a fully visible row that begins exactly at the new start. If none does, line
  // boundaries have changed and the old rows cannot be reused this way.
  while (first_reusable < bottom_row && first_reusable->enabled && reuse_row_bottom(first_reusable) < yb &&
         first_reusable->min_pos.charpos < new_start.charpos)
    first_reusable++;
  if (first_reusable >= bottom_row || !first_reusable->enabled || reuse_row_bottom(first_reusable) >= yb ||
      first_reusable->min_pos.charpos != new_start.charpos)
    return false;

  glyph_row *row = first_reusable, *point_row = nullptr;
  // Leaves ROW at the first row that is not wholly above the text bottom. The rows before it are
  // reused, and layout resumes at ROW because it was cut off. POINT_ROW records whether point lies
  // in the reused part.
  for (; row < bottom_row && reuse_row_bottom(row) < yb; row++) {
    if (PT >= row->min_pos.charpos && PT < row->max_pos.charpos)
      point_row = row;
    else if (!point_row && PT == row->max_pos.charpos && row->ends_at_end_of_text)
      point_row = row;
  }
  if (row >= bottom_row || row->y >= yb) return false;

  display_iterator it;
  if (!init_to_row_start(&it, w, row)) return give_up_reusing(w);
  int n = row_index(cm, first_reusable) - row_index(cm, start_row);
  int first_display = row_index(cm, row);
  int top = current_top_lines_height(cm);
  // vpos counts from the first text row, the glyph row is by matrix index.
  it.vpos = first_display - n - it.first_vpos;
  // The y that ROW gets after the move. With ROW at 380, the first reused row at 60 and top lines
  // of 20 pixels, layout resumes at 340.
  it.current_y = row->y - first_reusable->y + top;
  it.glyph_row = matrix_row(dm, first_display - n);
  // Point is not in a reused row, so display_line has to place the cursor while laying out the new
  // ones.
  if (!point_row) w->cursor.vpos = -1;
  glyph_row *last_text_row = nullptr;
  while (it.current_y < it.last_visible_y && !f->fonts_changed)
    if (display_line(&it, w->cursor.vpos)) last_text_row = it.glyph_row - 1;

  if (point_row) {
    // The cursor travels with its row, N slots and the same number of pixels up. A negative result
    // means that its old row has left the window.
    w->cursor.vpos -= n;
    w->cursor.y -= first_reusable->y - start_row->y;
    if (w->cursor.vpos < 0) return give_up_reusing(w);
  }

  run rn = {};
  rn.current_y = first_reusable->y;
  rn.desired_y = top;
  rn.height = it.last_visible_y - rn.current_y;
  if (rn.height != 0) scroll_reused_rows(w, &rn);

  int dy = rn.current_y - rn.desired_y;
  // The y values change after the pixels were scrolled, since until then the matrix had to
  // describe the screen.
  for (glyph_row *r = first_reusable; r < row; r++) {
    r->y -= dy;
    replace_reused_row(r, top, it.last_visible_y);
  }
  int start_index = row_index(cm, start_row);
  // The negative count rotates upwards: the N rows before the new start go to the bottom. Slots
  // from first_display - n on, the same index at which layout began in the desired matrix, are
  // disabled to be redrawn.
  rotate_matrix(cm, start_index, bottom, -n);
  for (int k = first_display - n; k < bottom; k++) matrix_row(cm, k)->enabled = false;

  if (point_row) {
    glyph_row *r = matrix_row(cm, w->cursor.vpos);
    // The shifted cursor may belong to an earlier value of point, so the rows are followed down to
    // the one containing PT.
    while (r < bottom_row && PT >= r->max_pos.charpos && !r->ends_at_end_of_text) {
      r++;
      w->cursor.vpos++;
      w->cursor.y = r->y;
    }
    if (r < bottom_row) {
      // With bidi reordering, glyph order need not follow buffer order, so the row is searched
      // afresh. Without it, a walk to the first glyph at or after PT is enough, adding up widths
      // on the way.
      if (!NILP(BVAR(current_buffer, bidi_display_reordering))) {
        if (!set_cursor_from_row(w, r, cm, 0, 0, 0, 0)) return give_up_reusing(w);
      } else {
        glyph *g = r->areas[area_text] + w->cursor.hpos, *end = r->areas[area_text] + r->area_used[area_text];
        for (; g < end && (!BUFFERP(g->source) || g->position < PT); g++) {
          w->cursor.hpos++;
          w->cursor.x += g->pixel_width;
        }
      }
    }
  }

  if (last_text_row)
    adjust_window_ends(w, last_text_row, false);
  else
    w->window_end_vpos -= n;
  // When no new text row was laid out, the end position is unchanged and its row has simply moved
  // up by N.
  return true;
}

// Tries to keep rows on screen after the window start moved within unchanged text. On false the
// window still needs laying out by other means.
bool try_window_reusing_current_matrix(window *w) {
  frame *f = XFRAME(w->frame);
  glyph_matrix *cm = w->current_matrix;
  if (!FRAME_WINDOW_P(f) || windows_or_buffers_changed || f->cursor_type_changed) return false;
  // An overlay arrow or highlighted trailing whitespace can change a row's look without any change
  // to its text, so old rows cannot be relied on.
  if (overlay_arrow_in_current_buffer_p() || !NILP(Vshow_trailing_whitespace)) return false;
  if (!cm || cm->row_count < 2) return false;
  // The top lines must be the ones the current matrix shows.
  glyph_row *row0 = matrix_row(cm, 0);
  bool has_tab_line = row0->mode_line && row0->tab_line;
  glyph_row *header = matrix_row(cm, cm->has_tab_line ? 1 : 0);
  bool has_header_line = header->mode_line && !header->tab_line;
  if (window_wants_tab_line(w) != has_tab_line || window_wants_header_line(w) != has_header_line) return false;
  glyph_row *start_row = matrix_row(cm, first_text_index(cm));
  // Reuse moves whole rows, so a vertically scrolled or partly visible first row rules it out.
  if (w->vscroll != 0 || !start_row->enabled || row_partly_visible_p(w, start_row)) return false;
  clear_glyph_matrix(w->desired_matrix);
  // Line numbers can change in rows whose text did not. The desired matrix is already cleared when
  // this returns.
  if (!NILP(Vdisplay_line_numbers)) return false;

  text_pos new_start = {marker_position(w->start_marker), marker_byte_position(w->start_marker)};
  // An equal start takes the first branch: no line is laid out above it, and the old rows stay
  // where they are.
  bool done = new_start.charpos <= start_row->min_pos.charpos ? reuse_rows_below(w, start_row, new_start)
                                                              : reuse_rows_above(w, start_row, new_start);
  if (!done) return false;
  // The update that follows draws only the rows left disabled: it must not scroll again.
  w->window_end_valid = false;
  w->desired_matrix->no_row_scrolling = true;
  return true;
}
