// The update of window-system frames, window by window: rows already on the
// screen at other heights are moved by copying pixels, each changed row is
// rewritten area by area with only the differing glyph runs drawn, rows whose
// glyphs reach into their neighbours are repaired, and the cursor, fringes
// and borders are redone at the end of each window.

#include <algorithm>
#include <climits>
#include <cstring>

#include "alloc.h"
#include "dispnew.h"
#include "eval.h"
#include "fns.h"
#include "frame.h"
#include "fringe.h"
#include "globals.h"
#include "keyboard.h"
#include "terminal.h"
#include "window.h"
#include "xdisp.h"

// The result is the first y below the row: a row at y 40 with height 20 gives 60. Comparisons with
// the text area's bottom rely on this, so a row that exactly fits has a bottom equal to that
// limit.
static int row_bottom(const glyph_row *row) { return row->y + row->height; }

// The arguments run from vpos to x, while the cursor structure is filled as x, y, hpos, vpos.
// Callers set this position before a write or a clear, as those calls are not given one of their
// own.
static void output_cursor_to(window *w, int vpos, int hpos, int y, int x) {
  w->output_cursor = {x, y, hpos, vpos};
}

// --- Row scrolling ----------------------------------------------------------------------------

namespace {

// One distinct row content among the rows considered.
struct row_entry {
  // How often the content occurs among the current rows and among the desired rows. Both must be 1
  // for a run to start here, because a repeated content, such as an empty line, does not tell
  // which row moved where.
  int old_uses, new_uses;
  int new_line_number;  // the desired row where it occurs, the last one seen
  // Remembered so that the table can be emptied at the end without hashing again; by then
  // assign_row has changed rows that the entries point to.
  ptrdiff_t bucket;
  glyph_row *row;
  row_entry *next;
};

}  // namespace

// Kept between updates and grown as needed; the table is empty between calls.
static row_entry **row_table;
// This is the divisor in the hash lookup, so make_scrolling_room has to run before the first
// add_row_entry.
static ptrdiff_t row_table_size;
// Entries are handed out in order from this array and are referred to by address from the table
// and the line arrays. It may therefore grow only while no entry is in use, which is before the
// first row of a call is entered.
static row_entry *row_entry_pool;
static ptrdiff_t row_entry_pool_size, row_entry_idx;
static row_entry **old_lines, **new_lines;
static ptrdiff_t old_lines_size, new_lines_size;
// The runs themselves stay put in run_pool; sorting and reordering move only the pointers in runs.
static run **runs, *run_pool;
static ptrdiff_t runs_size;

// Find the entry whose row equals ROW, or add one at the head of its bucket. Since equal contents
// share one entry, callers can compare rows by comparing entry pointers. The pool index is not
// checked here: make_scrolling_room provides one slot for each row of both matrices, and a row
// adds at most one entry.
static row_entry *add_row_entry(glyph_row *row) {
  ptrdiff_t bucket = ptrdiff_t(row->content_hash % uint64_t(row_table_size));
  row_entry *entry = row_table[bucket];
  while (entry && !row_equal_p(entry->row, row, true)) entry = entry->next;
  if (!entry) {
    entry = row_entry_pool + row_entry_idx++;
    *entry = {0, 0, 0, bucket, row, row_table[bucket]};
    row_table[bucket] = entry;
  }
  return entry;
}

// Make the work arrays large enough for matrices of these sizes. It is called before any row is
// entered, because growing can move the arrays and leave pointers into them dangling.
static void make_scrolling_room(int current_rows, int desired_rows) {
  if (current_rows > old_lines_size)
    old_lines = static_cast<row_entry **>(
        xpalloc(old_lines, &old_lines_size, current_rows - old_lines_size, INT_MAX, sizeof *old_lines));
  if (desired_rows > new_lines_size)
    new_lines = static_cast<row_entry **>(
        xpalloc(new_lines, &new_lines_size, desired_rows - new_lines_size, INT_MAX, sizeof *new_lines));
  ptrdiff_t n = ptrdiff_t(desired_rows) + current_rows;
  // At least three buckets per row keep the chains short: 40 current and 40 desired rows ask for
  // 240 or more. Wiping the whole table after growth loses nothing, since it holds no entries
  // between calls.
  if (row_table_size < 3 * n) {
    ptrdiff_t size = next_almost_prime(3 * n);
    row_table = static_cast<row_entry **>(xnrealloc(row_table, size, sizeof *row_table));
    row_table_size = size;
    std::memset(row_table, 0, size_t(size) * sizeof *row_table);
  }
  if (n > row_entry_pool_size)
    row_entry_pool = static_cast<row_entry *>(
        xpalloc(row_entry_pool, &row_entry_pool_size, n - row_entry_pool_size, -1, sizeof *row_entry_pool));
  // One run per desired row is enough: a run starts at a content that occurs once among the
  // desired rows, so no two runs start from the same one.
  if (desired_rows > runs_size) {
    runs = static_cast<run **>(xnrealloc(runs, desired_rows, sizeof *runs));
    run_pool = static_cast<run *>(xnrealloc(run_pool, desired_rows, sizeof *run_pool));
    runs_size = desired_rows;
  }
}

// The heights of rows FIRST..FIRST+N-1 of M.
static int rows_height(glyph_matrix *m, int first, int n) {
  int h = 0;
  for (int j = 0; j < n; j++) h += matrix_row(m, first + j)->height;
  return h;
}

// Settle the later runs after run R was performed: those whose destination
// R covered lose the rows covered, those whose source R overwrote are dropped.
static void resolve_run_conflicts(glyph_matrix *desired, int r, int nruns) {
  run *done = runs[r];
  // Going from the last run down to the one after R visits each run once. A truncated run moves
  // only towards the end, into places already handled, and the runs that shift down to fill its
  // place have been handled too.
  for (int q = nruns - 1; q > r; q--) {
    run *p = runs[q];
    bool truncated = false;
    // The destinations share pixels. Both runs want the same desired rows there, and R has already
    // provided them.
    if (p->nrows > 0 && p->desired_y < done->desired_y + done->height && p->desired_y + p->height > done->desired_y) {
      if (p->desired_y < done->desired_y) {
        // The later run begins above R and keeps just the rows before it. With rows 20 high, a run
        // for desired rows 2 to 6 and R starting at row 5 leaves 3 rows: 100 - 40 = 60 pixels.
        p->nrows = done->desired_vpos - p->desired_vpos;
        p->height = done->desired_y - p->desired_y;
        truncated = true;
      } else {
        // The later run begins inside R and loses its first rows. If R covers desired rows 4 to 8
        // and the run wants 7 to 10, covered is 4 + 5 - 7 = 2, so it goes on from row 9 with 2
        // rows. Source and destination advance by the same amount and stay aligned.
        int covered = done->desired_vpos + done->nrows - p->desired_vpos;
        if (covered >= p->nrows) {
          p->nrows = 0;
        } else {
          int h = rows_height(desired, p->desired_vpos, covered);
          p->current_vpos += covered, p->desired_vpos += covered, p->nrows -= covered;
          p->current_y += h, p->desired_y += h, p->height -= h;
          truncated = true;
        }
      }
    }
    // Tested after the truncation, so that just the part of the source still needed counts. A run
    // R that was already in place copied nothing and thus overwrote nothing.
    if (done->current_y != done->desired_y && p->current_y < done->desired_y + done->height &&
        p->current_y + p->height > done->desired_y)
      p->nrows = 0;  // its pixels were overwritten
    if (truncated && p->nrows > 0) {
      // Keep the runs with rows ordered by decreasing height.
      int target = q;
      // The target is the last later run that still has rows and is at least as high as the
      // shortened one, which is then put right behind it.
      for (int m = q + 1; m < nruns; m++)
        if (runs[m]->nrows > 0 && runs[m]->height >= p->height) target = m;
      for (int m = q; m < target; m++) runs[m] = runs[m + 1];
      runs[target] = p;
    }
  }
}

// Reuse what W's screen shows for the rows below its TOP_ROWS tab and header
// lines: -1 when every remaining desired row is already current, 0 when
// nothing was moved, else the number of runs made.
static int scrolling_window(window *w, int top_rows) {
  glyph_matrix *desired = w->desired_matrix, *current = w->current_matrix;
  int yb = window_text_bottom_y(w);
  int i = top_rows;
  for (; i < current->row_count - 1; i++) {
    glyph_row *c = matrix_row(current, i), *d = matrix_row(desired, i);
    // Rows accepted before this return are already current and disabled in the desired matrix, so
    // the caller's row loop passes over them.
    if (c->stippled) return 0;
    if (!(c->enabled && d->enabled && !d->fringe_redraw && c->y == d->y && row_bottom(c) <= yb &&
          row_bottom(d) <= yb && row_equal_p(c, d, true)))
      break;
    assign_row(c, d);
    d->enabled = false;
  }
  if (i >= desired->row_count || !matrix_row(desired, i)->enabled) return -1;
  // A stippled background cannot be copied.
  for (int k = i; k < current->row_count - 1; k++)
    if (matrix_row(current, k)->stippled) return 0;

  // From here on the row ranges are half open: first_old and first_new are included, last_old and
  // last_new are not.
  int first_old = i, first_new = i;
  int j = first_new + 1;
  while (j < desired->row_count - 1) {
    glyph_row *d = matrix_row(desired, j);
    if (!d->enabled) return 0;
    // A row ending exactly at the bottom is counted and ends the search; one cut off by it ends
    // the search uncounted. With yb 100 and first_new 0, rows 20 high give last_new 5, while rows
    // 30 high give 3, because the fourth would end at 120.
    if (row_bottom(d) <= yb) j++;
    if (row_bottom(d) >= yb) break;
  }
  int last_new = j;
  j = first_old + 1;
  // Unlike the desired rows, disabled current rows do not stop this search. They get a null entry
  // below, and the enabled rows around them can still be reused.
  while (j < current->row_count - 1) {
    glyph_row *c = matrix_row(current, j);
    if (row_bottom(c) <= yb) j++;
    if (row_bottom(c) >= yb) break;
  }
  int last_old = j;

  // Equal rows at the bottom stay where they are.
  while (last_new - 1 > first_new && last_old - 1 > first_old) {
    glyph_row *c = matrix_row(current, last_old - 1), *d = matrix_row(desired, last_new - 1);
    if (!c->enabled || c->y != d->y || d->fringe_redraw || !row_equal_p(d, c, true)) break;
    last_new--, last_old--;
  }
  if (last_new == first_new) return 0;

  make_scrolling_room(current->row_count, desired->row_count);
  // None of the returns above has entered a row, so there is nothing to clean up on those paths.
  // Past this point the function must reach the loop that empties the table.
  row_entry_idx = 0;
  int nruns = 0;
  for (int k = first_old; k < last_old; k++) {
    glyph_row *c = matrix_row(current, k);
    if (c->enabled) {
      old_lines[k] = add_row_entry(c);
      old_lines[k]->old_uses++;
    } else {
      // Entries of desired rows are not null, so a disabled current row matches none of them and
      // ends a run that grows towards it.
      old_lines[k] = nullptr;
    }
  }
  for (int k = first_new; k < last_new; k++) {
    row_entry *e = add_row_entry(matrix_row(desired, k));
    e->new_uses++;
    e->new_line_number = k;
    new_lines[k] = e;
  }

  // Runs start only at contents that occur once in each matrix.
  for (int k = first_old; k < last_old;) {
    row_entry *e = old_lines[k];
    if (!(e && e->old_uses == 1 && e->new_uses == 1)) {
      k++;
      continue;
    }
    run *rn = run_pool + nruns;
    int d = e->new_line_number;
    rn->current_vpos = k, rn->current_y = matrix_row(current, k)->y;
    rn->desired_vpos = d, rn->desired_y = matrix_row(desired, d)->y;
    rn->nrows = 1, rn->height = matrix_row(current, k)->height;
    // Grow the run upwards, and then downwards, over neighbours that match pairwise; these may be
    // repeated contents, since their place next to a unique row settles which is meant. If current
    // row 5 is unique and wanted at 7, and rows 3, 4 and 6 match desired rows 5, 6 and 8, the run
    // becomes 4 rows from 3 to 5. At 20 pixels a row, that is y 60 to y 100.
    for (int oi = k - 1, ni = d - 1; oi > first_old && ni > first_new && old_lines[oi] == new_lines[ni]; oi--, ni--) {
      int h = matrix_row(current, oi)->height;
      rn->current_vpos--, rn->desired_vpos--, rn->nrows++;
      rn->height += h, rn->desired_y -= h, rn->current_y -= h;
    }
    int oi = rn->current_vpos + rn->nrows, ni = rn->desired_vpos + rn->nrows;
    for (; oi < last_old && ni < last_new && old_lines[oi] == new_lines[ni]; oi++, ni++) {
      rn->nrows++;
      rn->height += matrix_row(current, oi)->height;
    }
    // Runs are kept by decreasing height, so that when two of them conflict the one saving more
    // pixels is performed and the smaller one is cut or dropped.
    int at = 0;
    while (at < nruns && runs[at]->height > rn->height) at++;
    for (int m = nruns; m > at; m--) runs[m] = runs[m - 1];
    runs[at] = rn;
    nruns++;
    // Go on behind the run; the rows it took in downwards need no run of their own.
    k = oi;
  }

  redisplay_interface *rif = frame_rif(XFRAME(w->frame));
  for (int r = 0; r < nruns; r++) {
    run *rn = runs[r];
    if (rn->nrows == 0) continue;
    // A run that is already in place needs no copying, but it is still worth having: its rows
    // become current below without being drawn.
    if (rn->current_y != rn->desired_y) {
      if (rif->clear_window_mouse_face) rif->clear_window_mouse_face(w);  // an interface may have no mouse face
      rif->scroll_run(w, rn);
    }
    // This has to come before the rows are assigned and before the next run is looked at, as later
    // runs may now be shorter, dropped or in another order.
    resolve_run_conflicts(desired, r, nruns);
    for (int k = 0; k < rn->nrows; k++) {
      // Both rows are taken at the desired position, because that is where the pixels now are.
      // Disabling the desired row keeps the row loop in update_window from drawing it again.
      glyph_row *from = matrix_row(desired, rn->desired_vpos + k), *to = matrix_row(current, rn->desired_vpos + k);
      bool overlapped = to->overlapped;
      // The fringe moved along with the copied pixels; a periodic bitmap depends on its position
      // and has to be redrawn.
      from->fringe_redraw = from->periodic_fringe;
      assign_row(to, from);
      from->enabled = false;
      // The mark stays with the place on the screen and does not come from the desired row, so
      // that redraw_overlapped_row still finds the row.
      to->overlapped = overlapped;
    }
  }
  // Emptying just the buckets that were used avoids clearing the whole table. Where several
  // entries share a bucket, the same head is simply reset more than once.
  for (ptrdiff_t k = 0; k < row_entry_idx; k++) row_table[row_entry_pool[k].bucket] = nullptr;
  return nruns;
}

// --- One row ----------------------------------------------------------------------------------

static void write_area(window *w, glyph_row *row, glyph_row_area area) {
  if (row->area_used[area] > 0) frame_rif(XFRAME(w->frame))->write_glyphs(w, row, row->areas[area], area, row->area_used[area]);
}

// A margin is written whole and its remainder cleared, with no comparison against the current row.
// That is why update_window_line reports a change whenever a row has margins to draw.
void update_marginal_area(window *w, glyph_row *updated_row, glyph_row_area area, int vpos) {
  output_cursor_to(w, vpos, 0, updated_row->y, 0);
  write_area(w, updated_row, area);
  frame_rif(XFRAME(w->frame))->clear_end_of_line(w, updated_row, area, -1);
}

// Bring the text area of row VPOS to the screen; true when anything was
// drawn.  *KEPT_P tells that glyphs already on the screen were left there.
static bool update_text_area(window *w, glyph_row *desired_row, int vpos, bool *kept_p) {
  frame *f = XFRAME(w->frame);
  redisplay_interface *rif = frame_rif(f);
  glyph_matrix *current = w->current_matrix;
  glyph_row *current_row = matrix_row(current, vpos);
  // The highest index a tab or header line can have. The bottom mode line lies beyond it and is
  // exempt from the mouse highlight test below, whereas highlighted tab and header lines are
  // rewritten whole.
  int mode_line_index = current->has_tab_line && current->has_header_line ? 1 : 0;
  *kept_p = false;

  if (!current_row->enabled || desired_row->y != current_row->y || desired_row->ascent != current_row->ascent ||
      desired_row->physical_ascent != current_row->physical_ascent ||
      desired_row->physical_height != current_row->physical_height ||
      desired_row->visible_height != current_row->visible_height || desired_row->x != current_row->x ||
      current_row->overlapped ||
      // A highlight is drawn over the glyphs, so nothing of the old row can be trusted.
      (current_row->mouse_face && !(current_row->mode_line && vpos > mode_line_index))) {
    output_cursor_to(w, vpos, 0, desired_row->y, desired_row->x);
    write_area(w, desired_row, area_text);
    rif->clear_end_of_line(w, desired_row, area_text, -1);
    // The rewrite erased the cursor together with the old glyphs; the flag must say so, or the
    // cursor would be taken as still being on the screen.
    if (vpos == w->phys_cursor.vpos) w->cursor_drawn = false;
    return true;
  }

  bool changed_p = false;
  glyph *cg = current_row->areas[area_text], *dg = desired_row->areas[area_text];
  int cn = current_row->area_used[area_text], dn = desired_row->area_used[area_text];
  // A face extended to the edge is drawn with the last glyph: write it at least.
  int stop_pos = dn;
  // With 10 desired and 12 current glyphs, stop_pos becomes 9, so the last glyph is left for the
  // final write and carries the face to the edge. With more desired than current glyphs the tail
  // is written anyway and nothing needs to be held back.
  if (desired_row->face_to_edge && (dn < cn || (dn == cn && !current_row->face_to_edge))) stop_pos--;
  int stop = std::min(cn, stop_pos);
  int i = 0, x = desired_row->x;
  bool overlapping_glyphs_p = current_row->has_overlapping_glyphs, abort_skipping = false;

  while (i < stop) {
    bool can_skip_p = !abort_skipping;
    // If the old glyph to the left reaches into this one, skipping it would leave the stray pixels
    // behind, even where old and new glyph are equal.
    if (can_skip_p && overlapping_glyphs_p && i > 0) {
      int left, right;
      rif->get_glyph_overhangs(cg + i - 1, f, &left, &right);
      can_skip_p = right == 0;
    }
    if (can_skip_p) {
      int skip_start = i;
      while (i < stop && glyph_equal_p(dg + i, cg + i)) x += dg[i++].pixel_width;
      if (i > skip_start) *kept_p = true;
      // A glyph that reaches left over its neighbours must be drawn with them.
      if (overlapping_glyphs_p && i > 0 && i < cn && cn != dn) {
        int left, right;
        rif->get_glyph_overhangs(cg + i, f, &left, &right);
        // Step back until the overhang is covered. For an overhang of 12 and glyphs 8 wide, i goes
        // from 5 to 3 and x decreases by 16.
        while (left > 0 && i > 0) {
          i--;
          x -= dg[i].pixel_width;
          left -= dg[i].pixel_width;
        }
        // Having stepped back past the start of this skip, another round could skip the same
        // glyphs and step back again without end, so skipping is given up for the rest of the row.
        if (i < skip_start) abort_skipping = true;
      }
    }
    if (i < dn) {
      int start_hpos = i, start_x = x, current_x = x;
      bool first_p = !can_skip_p;
      // Collect differing glyphs for as long as both rows keep the same x. If "abc" becomes "axc"
      // with equal widths, just the middle glyph is written and skipping resumes at "c"; if the
      // new glyph is 10 wide instead of 8, all that follows is shifted and the loop stops. When
      // skipping was forbidden, first_p takes in the first glyph even if it is equal.
      while (i < stop && (first_p || !glyph_equal_p(dg + i, cg + i)) && x == current_x) {
        x += dg[i].pixel_width;
        current_x += cg[i].pixel_width;
        i++;
        first_p = false;
      }
      // An empty run means that skipping reached stop or that stepping back landed on an equal
      // glyph. Leaving the loop here also keeps it from turning without progress.
      if (i == start_hpos || x != current_x) {
        // No point where both rows line up again: the rest is written whole.
        i = start_hpos, x = start_x;
        break;
      }
      output_cursor_to(w, vpos, start_hpos, desired_row->y, start_x);
      rif->write_glyphs(w, desired_row, dg + start_hpos, area_text, i - start_hpos);
      changed_p = true;
    }
  }

  if (i < dn) {
    output_cursor_to(w, vpos, i, desired_row->y, x);
    rif->write_glyphs(w, desired_row, dg + i, area_text, dn - i);
    changed_p = true;
  }

  if (desired_row->face_to_edge) {
    // The extended face was drawn with the last glyph.
  } else if (current_row->face_to_edge) {
    // When the tail was written just above, the output cursor is expected to be behind its last
    // glyph already. Otherwise it is still at an earlier run, or was not set for this row at all,
    // and has to be placed at the row's end.
    if (i >= dn) output_cursor_to(w, vpos, i, desired_row->y, desired_row->pixel_width);
    rif->clear_end_of_line(w, desired_row, area_text, -1);
    changed_p = true;
  } else if (desired_row->pixel_width < current_row->pixel_width) {
    if (i >= dn) output_cursor_to(w, vpos, i, desired_row->y, desired_row->pixel_width);
    int limit = current_row->pixel_width;
    // A cursor behind the last glyph may extend past the old row's width, so clearing up to that
    // width could leave part of it. In a row with 10 glyphs this concerns hpos 10 and above; in a
    // reversed row, a negative hpos.
    bool cursor_beyond_p = vpos == w->phys_cursor.vpos &&
                           (desired_row->reversed ? w->phys_cursor.hpos < 0 : w->phys_cursor.hpos >= dn);
    if (cursor_beyond_p) {
      w->cursor_drawn = false;  // cleared with the rest
      limit = -1;
    }
    rif->clear_end_of_line(w, desired_row, area_text, limit);
    changed_p = true;
  }
  return changed_p;
}

// Draw desired row VPOS and make it current; true when something was drawn. The current row has to
// keep its old contents until all comparisons are done, so make_current comes last.
// *MOUSE_FACE_OVERWRITTEN_P is set but not cleared here, letting the caller collect it over
// several rows.
bool update_window_line(window *w, int vpos, bool *mouse_face_overwritten_p) {
  glyph_matrix *current = w->current_matrix, *desired = w->desired_matrix;
  glyph_row *current_row = matrix_row(current, vpos), *desired_row = matrix_row(desired, vpos);
  // Nothing of such a row shows, but it is made current all the same, so that the current matrix
  // has its proper position and contents.
  if (!desired_row->mode_line && desired_row->visible_height <= 0) {
    make_current(desired, current, vpos);
    return false;
  }
  bool changed_p = false, kept_p = false;
  if (!desired_row->full_width && w->left_margin_cols > 0) {
    update_marginal_area(w, desired_row, area_left_margin, vpos);
    current_row->fringe_redraw = true;  // the margin may have painted over the border
    changed_p = true;
  }
  if (update_text_area(w, desired_row, vpos, &kept_p)) {
    changed_p = true;
    if (current_row->mouse_face) *mouse_face_overwritten_p = true;
  }
  if (!desired_row->full_width && w->right_margin_cols > 0) {
    update_marginal_area(w, desired_row, area_right_margin, vpos);
    changed_p = true;
  }
  // Draw what goes with the line outside its text when the row is new, has moved, or differs in
  // something shown there. The flag in current_row may have been set a moment ago by the left
  // margin.
  if (!current_row->enabled || desired_row->y != current_row->y ||
      desired_row->visible_height != current_row->visible_height ||
      desired_row->cursor_in_fringe != current_row->cursor_in_fringe ||
      desired_row->arrow_bitmap != current_row->arrow_bitmap || desired_row->mode_line != current_row->mode_line ||
      desired_row->exact_width != current_row->exact_width ||
      (desired_row->continuation_width > 0) != (current_row->continuation_width > 0) || current_row->fringe_redraw)
    frame_rif(XFRAME(w->frame))->after_update_window_line(w, desired_row);
  // The flag is read before make_current replaces it. If old glyphs were left standing, stippled
  // pixels may still be on the screen, and the row must stay marked so that scrolling_window does
  // not copy them.
  bool was_stippled = current_row->stippled;
  make_current(desired, current, vpos);
  if (was_stippled && kept_p) current_row->stippled = true;
  return changed_p;
}

// --- Rows that overlap ------------------------------------------------------------------------

// Call FN on each current text row of W from the top: up to the first
// disabled row or the row reaching YB, mode, header and tab lines passed over.
static void walk_text_rows(window *w, int yb, void (*fn)(window *w, int i, int yb)) {
  glyph_matrix *current = w->current_matrix;
  for (int i = 0; i < current->row_count; i++) {
    glyph_row *row = matrix_row(current, i);
    if (!row->enabled) break;
    if (row->mode_line) continue;
    fn(w, i, yb);
    if (row_bottom(row) >= yb) break;
  }
}

// A row that a neighbour's glyphs reached into is drawn again whole.
static void redraw_overlapped_row(window *w, int i, int) {
  glyph_row *row = matrix_row(w->current_matrix, i);
  if (!row->overlapped) return;
  redisplay_interface *rif = frame_rif(XFRAME(w->frame));
  for (int a = area_left_margin; a <= area_right_margin; a++) {
    glyph_row_area area = glyph_row_area(a);
    output_cursor_to(w, i, 0, row->y, area == area_text ? row->x : 0);
    write_area(w, row, area);
    rif->clear_end_of_line(w, row, area, -1);
  }
  // The row is whole again. Overhangs from its neighbours were erased by this, which is why
  // redraw_overlapping_row is run afterwards.
  row->overlapped = false;
}

// The parts of a row's glyphs that reach into its neighbours are drawn over them again.
static void redraw_overlapping_row(window *w, int i, int yb) {
  glyph_matrix *current = w->current_matrix;
  glyph_row *row = matrix_row(current, i);
  if (!row->overlapping) return;
  int overlaps = 0;
  // Glyphs reach above the row when their physical ascent exceeds the row's: 15 against 12 is 3
  // pixels too many. Below, a physical height of 22 leaves 7 under the baseline, against 4 in a
  // row 16 high. A neighbour already marked is not drawn over again.
  if (row->physical_ascent > row->ascent && i > 0 && !matrix_row(current, i - 1)->overlapped)
    overlaps |= overlaps_pred;
  if (row->physical_height - row->physical_ascent > row->height - row->ascent && row_bottom(row) < yb &&
      i + 1 < current->row_count && !matrix_row(current, i + 1)->overlapped)
    overlaps |= overlaps_succ;
  if (!overlaps) return;
  redisplay_interface *rif = frame_rif(XFRAME(w->frame));
  for (int a = area_left_margin; a <= area_right_margin; a++)
    if (row->area_used[a] > 0) rif->fix_overlapping_area(w, row, glyph_row_area(a), overlaps);
  // The marks outlast this update: they make update_text_area rewrite the neighbour whole, and
  // redraw_overlapped_row restore it, the next time the window changes.
  if (overlaps & overlaps_pred) matrix_row(current, i - 1)->overlapped = true;
  if (overlaps & overlaps_succ) matrix_row(current, i + 1)->overlapped = true;
}

// --- The cursor after an update ---------------------------------------------------------------

static void set_window_cursor_after_update(window *w) {
  // Choose where the cursor goes and leave the place in output_cursor, from where
  // gui_update_window_end draws it. It works on the current matrix and so has to run after the
  // rows were updated.
  frame *f = XFRAME(w->frame);
  glyph_matrix *current = w->current_matrix;
  int x, y, hpos, vpos;
  lisp_object window = make_lisp_window(w), fmini = f->minibuffer_window;
  if (display_lisp_flag(Qcursor_in_echo_area) && !NILP(echo_area_buffer_slot(0)) && EQ(window, minibuf_window) &&
      EQ(minibuf_window, echo_area_window) && WINDOW_LIVE_P(fmini) && XFRAME(XWINDOW(fmini)->frame) == f &&
      EQ(fmini, echo_area_window)) {
    // After the message's text, on the last line that has any.
    x = y = hpos = vpos = 0;
    int yb = window_text_bottom_y(w), last = -1;
    for (int i = 0; i < current->row_count; i++) {
      glyph_row *row = matrix_row(current, i);
      if (!row->enabled || (last >= 0 && row_bottom(row) > yb)) break;
      // Glyphs with a negative position do not count as text, so a row that starts with one is not
      // taken as the last line.
      if (row->area_used[area_text] > 0 && row->areas[area_text][0].position >= 0) last = i;
    }
    if (last >= 0) {
      glyph_row *row = matrix_row(current, last);
      const glyph *start = row->areas[area_text];
      // Trailing glyphs without a text position are passed over. With four glyphs 8 wide and the
      // last one at position -1, g ends at 2, giving hpos 2 and x 16.
      int g = row->area_used[area_text] - 1;
      while (g > 0 && start[g].position < 0) g--;
      hpos = g;
      for (int k = 0; k < g; k++) x += start[k].pixel_width;
      y = row->y;
      vpos = last;
    }
  } else {
    x = w->cursor.x, y = w->cursor.y, hpos = w->cursor.hpos, vpos = w->cursor.vpos;
  }
  // -1: the cursor stands in the left fringe.
  hpos = std::clamp(hpos, -1, current->dim_width - 1);
  // The stored position may date from a matrix of another size, so it is forced into the rows that
  // exist.
  vpos = std::clamp(vpos, 0, current->row_count - 1);
  output_cursor_to(w, vpos, hpos, y, x);
}

// --- Windows ----------------------------------------------------------------------------------

void gui_update_window_begin(window *w) {
  frame *f = XFRAME(w->frame);
  redisplay_interface *rif = frame_rif(f);
  mouse_highlight_info *hl = frame_mouse_highlight(f);
  block_input();
  if (rif->update_window_begin_hook) rif->update_window_begin_hook(w);
  w->output_cursor = w->cursor;
  // Motion events must not redraw highlights over rows being rewritten.
  if (hl && hl->mouse_frame == f) {
    hl->defer = true;
    // The frame will be redrawn completely, so the highlight's old place means nothing any more.
    if (f->garbaged) hl->window = Qnil;
  }
  unblock_input();
}

void gui_update_window_end(window *w, bool cursor_on_p, bool mouse_face_overwritten_p) {
  frame *f = XFRAME(w->frame);
  // Pseudo windows get neither a cursor nor fringes here, but the highlight reset and the end hook
  // below still apply to them.
  if (!w->is_pseudo_window) {
    block_input();
    if (cursor_on_p) {
      // The position comes from output_cursor, so callers passing CURSOR_ON_P must have set it
      // after their last drawing call.
      display_and_set_cursor(w, true, w->output_cursor.hpos, w->output_cursor.vpos, w->output_cursor.x,
                             w->output_cursor.y);
      if (cursor_in_mouse_face_p(w)) mouse_face_overwritten_p = true;
    }
    draw_window_fringes_and_right_edge(w);
    unblock_input();
  }
  if (mouse_face_overwritten_p) {
    // Redone at the next motion.
    if (mouse_highlight_info *hl = frame_mouse_highlight(f)) {
      hl->first_row = hl->first_col = hl->last_row = hl->end_col = -1;
      hl->window = Qnil;
    }
  }
  redisplay_interface *rif = frame_rif(f);
  if (rif->update_window_end_hook) rif->update_window_end_hook(w, cursor_on_p, mouse_face_overwritten_p);
}

// Perform the single run RN as an update of its own, between the begin and end steps. The cursor
// is not drawn again here, as CURSOR_ON_P is false.
void gui_scroll_window_run(window *w, run *rn) {
  redisplay_interface *rif = frame_rif(XFRAME(w->frame));
  gui_update_window_begin(w);
  if (rif->clear_window_mouse_face) rif->clear_window_mouse_face(w);
  if (rif->scroll_run) rif->scroll_run(w, rn);
  gui_update_window_end(w, false, false);
}

// Disable the current rows of M after row I up to the mode line: they lie below the text area.
static void disable_rows_after(glyph_matrix *m, int i, int end) {
  for (int k = i + 1; k < end; k++) matrix_row(m, k)->enabled = false;
}

// Bring W's desired matrix to the screen; true when the update was broken off for input. FORCE_P
// keeps input from interrupting it. In either case the desired matrix is cleared, so a window that
// was broken off needs a newly built one.
bool update_window(window *w, bool force_p) {
  glyph_matrix *desired = w->desired_matrix, *current = w->current_matrix;
  redisplay_interface *rif = frame_rif(XFRAME(w->frame));
  int n = update_preemption_interval();
  bool paused_p = false;
  // Given up before gui_update_window_begin, so no matching end call is due. needs_screen_update
  // stays set, and the window is still known to be out of date.
  if (!force_p && detect_input_pending_ignore_squeezables() && NILP(Vtrack_mouse)) {
    clear_glyph_matrix(desired);
    return true;
  }

  bool mouse_face_overwritten_p = false, changed_p = false;
  gui_update_window_begin(w);
  int yb = window_text_bottom_y(w);
  // The last row of the matrix is reserved for the mode line and is not part of the row loop.
  int row = 0, end = desired->row_count - 1;
  int tab_line_row = -1, header_line_row = -1;
  if (row < end && matrix_row(desired, row)->mode_line && matrix_row(desired, row)->tab_line) tab_line_row = row++;
  if (row < end && matrix_row(desired, row)->mode_line) header_line_row = row++;

  glyph_row *mode_line_row = matrix_row(desired, end);
  if (mode_line_row->enabled && mode_line_row->mode_line) {
    // The mode line lies below the horizontal scroll bar: with yb 400 and a bar area of 16 it goes
    // to y 416.
    mode_line_row->y = yb + window_scroll_bar_area_height(w);
    update_window_line(w, end, &mouse_face_overwritten_p);
  }

  while (row < end && !matrix_row(desired, row)->enabled) row++;
  bool scrolled_all = false;
  if (row < end && !desired->no_row_scrolling) {
    int rc = scrolling_window(w, int(tab_line_row >= 0) + int(header_line_row >= 0));
    if (rc < 0) {
      scrolled_all = true;
    } else if (rc > 0) {
      // After moving pixels the screen mixes rows in their new places with rows not yet rewritten.
      // The update must not stop halfway, so from here on it ignores pending input.
      force_p = true;
      changed_p = true;
    }
  }

  if (!scrolled_all) {
    bool invisible_rows_marked = false;
    int count = 0;
    for (; row < end && (force_p || !input_pending); row++) {
      glyph_row *r = matrix_row(desired, row);
      if (!r->enabled) continue;
      // Input is looked for after each N enabled rows, not at each row, so that a large window
      // gets some way before it is interrupted. With n 4, that is at the 4th, 8th and 12th row.
      if (!force_p && ++count % n == 0) detect_input_pending_ignore_squeezables();
      // Taken before the update, so it does not depend on what make_current leaves in the desired
      // row.
      int bottom = row_bottom(r);
      changed_p |= update_window_line(w, row, &mouse_face_overwritten_p);
      if (bottom >= yb) {
        // With fewer, higher rows on the screen, entries further down still describe an older
        // display. Left enabled, they could be mistaken for reusable rows when the window shows
        // more lines again.
        disable_rows_after(current, row, end);
        invisible_rows_marked = true;
      }
    }
    if (!window_wants_mode_line(w)) matrix_row(current, end)->enabled = false;
    paused_p = row < end;
    if (!paused_p && !invisible_rows_marked) {
      // The last visible row may have been reused by scrolling_window and so not seen by the loop
      // above. It is then looked up in the current matrix instead.
      for (int i = 0; i < end; i++) {
        glyph_row *c = matrix_row(current, i);
        if (c->enabled && row_bottom(c) >= yb) {
          disable_rows_after(current, i, end);
          break;
        }
      }
    }
  }

  // After scrolling, so that a new header line does not paint over rows scrolling moved.
  if (tab_line_row >= 0 && matrix_row(desired, tab_line_row)->enabled) {
    matrix_row(desired, tab_line_row)->y = 0;
    update_window_line(w, tab_line_row, &mouse_face_overwritten_p);
  }
  if (header_line_row >= 0 && matrix_row(desired, header_line_row)->enabled) {
    matrix_row(desired, header_line_row)->y = tab_line_row >= 0 ? window_tab_line_height(w) : 0;
    update_window_line(w, header_line_row, &mouse_face_overwritten_p);
  }

  if (!paused_p) {
    if (!w->is_pseudo_window) {
      if (changed_p && rif->fix_overlapping_area) {
        // The order matters: the first pass rewrites whole rows and erases what reached into them,
        // the second draws these overhangs again. In the reverse order the repairs would be wiped
        // out.
        walk_text_rows(w, yb, redraw_overlapped_row);
        walk_text_rows(w, yb, redraw_overlapping_row);
      }
      set_window_cursor_after_update(w);
    }
    update_window_fringes(w, false);
    gui_update_window_end(w, true, mouse_face_overwritten_p);
    // Cleared only after a complete update. When paused, the flag stays set, and the cursor is not
    // drawn either, since no position was worked out for it.
    w->needs_screen_update = false;
  } else {
    update_window_fringes(w, false);
    gui_update_window_end(w, false, mouse_face_overwritten_p);
  }
  clear_glyph_matrix(desired);
  return paused_p;
}

// Update W, its later siblings and all windows below them, depth first. The first paused window
// ends the walk on each level; those not reached keep needs_screen_update and their desired
// matrices.
bool update_window_tree(window *w, bool force_p) {
  bool paused_p = false;
  for (;;) {
    if (WINDOW_INTERNAL_P(w))
      paused_p |= update_window_tree(XWINDOW(w->contents), force_p);
    else if (w->needs_screen_update)
      paused_p |= update_window(w, force_p);
    if (paused_p || NILP(w->next_sibling)) break;
    w = XWINDOW(w->next_sibling);
  }
  return paused_p;
}

void update_single_window(window *w) {
  if (!w->needs_screen_update) return;
  frame *f = XFRAME(w->frame);
  frame_matrix_frame = nullptr;
  update_begin(f);
  // Being forced, this update runs to the end, and its result needs no checking.
  update_window(w, true);
  update_end(f);
  w->needs_screen_update = false;
}

// A tab-bar or tool-bar window is always drawn whole; its strings then describe the screen.
static void update_bar_window(lisp_object bar, lisp_object *current_string, lisp_object *desired_string) {
  if (!WINDOWP(bar) || !XWINDOW(bar)->needs_screen_update) return;
  window *w = XWINDOW(bar);
  update_window(w, true);
  w->needs_screen_update = false;
  // Swapping keeps the former string as the new desired one, so its storage can be used again.
  std::swap(*current_string, *desired_string);
}

// Update the bars and then the window tree of F, inside one update_begin and update_end pair.
// FORCE_P concerns just the tree; true is returned when that was interrupted, and update_end is
// reached in that case too.
bool update_window_frame(frame *f, bool force_p) {
  frame_matrix_frame = nullptr;
  update_begin(f);
  update_bar_window(f->tab_bar_window, &f->current_tab_bar_string, &f->desired_tab_bar_string);
  update_bar_window(f->tool_bar_window, &f->current_tool_bar_string, &f->desired_tool_bar_string);
  bool paused_p = update_window_tree(XWINDOW(f->root_window), force_p);
  update_end(f);
  return paused_p;
}
