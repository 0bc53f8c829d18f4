// Frame matrices of text terminals kept in step with their windows'
// matrices (the frame matrix built from the windows, rows made current and
// moved by line scrolling mirrored back), and frame size changes recorded
// and applied at a safe point.

#include <cstring>
#include <utility>

#include "alloc.h"
#include "chartab.h"
#include "dispnew.h"
#include "eval.h"
#include "frame.h"
#include "globals.h"
#include "print.h"
#include "sysdep.h"
#include "term.h"
#include "terminal.h"
#include "window.h"
#include "xdisp.h"

// Windows of a text terminal keep their own glyph matrices while the screen is handled as one
// matrix per frame, and the code here carries changes from one side to the other. Building walks
// the window tree and completes the frame rows from the leaves' rows, whose glyph storage they
// share. Later, when a frame row becomes current or lines are moved, the same change is repeated
// on the leaves, so that window rows go on pointing at the glyphs of the frame rows they show;
// this happens only while frame_matrix_frame is set. The tree walks recurse into contents, loop
// over next_sibling and act on leaves. Size requests take a separate path: they are stored on the
// frame and applied by do_pending_window_change once redisplay permits.
frame *frame_matrix_frame;
bool display_completed;

// --- Building the desired frame matrix ------------------------------------------------------

constexpr int vertical_border_face_id = 11;
constexpr int display_table_border_slot = 5;

// The character and face of the border drawn right of W: `|' in the
// vertical-border face unless W's display table gives a glyph spec.
static void border_glyph_of(window *w, int *c, int *face) {
  *c = '|';
  int lface = 0;
  lisp_object dp = window_display_table(w);
  lisp_object spec = display_table_p(dp) ? XCHAR_TABLE(dp)->extras[display_table_border_slot] : Qnil;
  // A packed spec holds the character in its low 22 bits and the face above them; the limit of 42
  // bits leaves 20 for the face, as in the cons form. So 12583036, which is 3 * 2^22 + 124, gives
  // character 124 (`|') and face 3.
  if (FIXNUMP(spec) && XFIXNUM(spec) >= 0 && XFIXNUM(spec) < (int64_t(1) << 42)) {
    *c = int(XFIXNUM(spec) & ((1 << 22) - 1));
    lface = int(XFIXNUM(spec) >> 22);
  } else if (CONSP(spec) && FIXNUMP(XCAR(spec)) && FIXNUMP(XCDR(spec)) && XFIXNUM(XCAR(spec)) >= 0 &&
             XFIXNUM(XCAR(spec)) < (1 << 22) && XFIXNUM(XCDR(spec)) < (1 << 20)) {
    *c = int(XFIXNUM(XCAR(spec)));
    lface = int(XFIXNUM(XCDR(spec)));
  }
  // A spec without a face leaves lface at 0, which the lookup hands back unchanged, so the border
  // falls back to the vertical-border face.
  int realized = spec_glyph_lookup_face(w, lface);
  *face = realized > 0 ? realized : vertical_border_face_id;
}

// Compares right edges in columns: under a root of 80 columns, a window at 0 with 40 columns ends
// at 40 and gets a border, while its neighbour at 40 ends at 80 and gets none.
static bool window_rightmost_column_p(window *w) {
  window *root = XWINDOW(XFRAME(w->frame)->root_window);
  return w->left_col + w->total_cols == root->left_col + root->total_cols;
}

// Whether the frame row made from window row WR of WM will hold WR's
// glyphs and nothing else: WR is all text area, fills it, starts the frame
// row and spans it.
static bool same_glyphs_as_frame_row(const glyph_matrix *wm, const glyph_row *wr, const glyph_row *fr) {
  // The pointer comparison proves that both rows use the same storage; the used count must already
  // equal the full width, since the window row's hash covers only the glyphs that were used when
  // it was computed.
  return wr->enabled && wm->origin_x == 0 && wr->areas[area_text] == fr->areas[area_text] &&
         row_area_capacity(wr, area_left_margin) == 0 && row_area_capacity(wr, area_right_margin) == 0 &&
         wr->area_used[area_text] == wm->dim_width && row_area_capacity(wr, area_text) == wm->dim_width;
}

// Frame row TO, of the same glyphs as window row FROM, takes over the hash
// and plan figures computed for FROM, when they are good.
static void take_plan_figures(glyph_row *to, const glyph_row *from) {
  // A content hash of 0 means none was computed, and a differing plan_hash_of means the figures
  // belong to earlier content.
  if (from->content_hash == 0 || from->plan_hash_of != from->content_hash) return;
  to->content_hash = from->content_hash;
  to->plan_hash = from->plan_hash;
  to->plan_hash_of = from->plan_hash_of;
  to->plan_cost = from->plan_cost;
  to->plan_text_end = from->plan_text_end;
}

// Reads the desired matrix only of a window marked for update; any other window contributes its
// current rows, so that a frame row shared by windows side by side is complete even if just one of
// them changed.
static void build_frame_matrix_from_leaf_window(glyph_matrix *fm, window *w) {
  bool use_desired = w->needs_screen_update;
  glyph_matrix *wm = use_desired ? w->desired_matrix : w->current_matrix;
  glyph_matrix *current = w->current_matrix;
  int border_c = 0, border_face = 0;
  bool border = use_desired && !window_rightmost_column_p(w);
  if (border) border_glyph_of(w, &border_c, &border_face);
  for (int i = 0; i < wm->row_count; i++) {
    int fr = wm->origin_y + i;
    if (fr >= fm->row_count) break;
    glyph_row *frame_row = matrix_row(fm, fr), *window_row = matrix_row(wm, i);
    // Asked before the fills below, which raise the used counts to capacity: a short row would
    // then look full although its hash was taken over fewer glyphs.
    bool same_glyphs = use_desired && !border && same_glyphs_as_frame_row(wm, window_row, frame_row);
    // Pads any gap left of this window. The used count must already reflect the windows laid to
    // its left, which is why build_frame_matrix clears the rows first.
    fill_up_frame_row_with_spaces(frame_row, wm->origin_x);
    for (int a = 0; a < area_end; a++) fill_up_glyph_row_area_with_spaces(window_row, a);
    if (!use_desired || !window_row->enabled) {
      // The screen keeps what the current row shows.
      glyph_row *cur = matrix_row(current, i);
      // Starts at areas[0], so margins and text are copied as one run of dim_width glyphs. The
      // frame row is not enabled here; another window on the same row may still enable it.
      std::memcpy(static_cast<void *>(frame_row->areas[area_text] + wm->origin_x), cur->areas[0],
                  wm->dim_width * sizeof(glyph));
    } else {
      frame_row->enabled = true;
      if (same_glyphs) take_plan_figures(frame_row, window_row);
      if (border) {
        // The border takes the window's last cell, whatever was there. Window and frame row share
        // storage, so writing it through the window row is enough.
        glyph *g = window_row->areas[area_end] - 1;
        *g = space_glyph;
        g->code.ch = uint32_t(border_c);
        g->face_id = unsigned(border_face);
        g->padding = false;
      }
    }
    // The used count becomes this window's right edge: origin 40 and width 40 make it 80. A window
    // further right raises it again.
    frame_row->area_used[area_text] = int16_t(wm->origin_x + wm->dim_width);
  }
}

void build_frame_matrix_from_window_tree(glyph_matrix *m, window *w) {
  for (;;) {
    if (WINDOWP(w->contents))
      build_frame_matrix_from_window_tree(m, XWINDOW(w->contents));
    else if (w->desired_matrix)
      build_frame_matrix_from_leaf_window(m, w);
    if (!WINDOWP(w->next_sibling)) return;
    w = XWINDOW(w->next_sibling);
  }
}

void build_frame_matrix(frame *f) {
  // Clearing resets the used counts and enabled flags but keeps the area pointers, so the rows
  // still share storage with the windows when these are walked.
  glyph_matrix *m = f->desired_matrix;
  // Rows above the windows stay as the menu bar put them.
  for (int i = frame_top_margin(f); i < m->row_count; i++) clear_glyph_row(matrix_row(m, i));
  build_frame_matrix_from_window_tree(m, XWINDOW(f->root_window));
}

// --- Rows made current ----------------------------------------------------------------------

static void swap_row_glyphs(glyph_row *a, glyph_row *b) {
  // The end pointer is exchanged too, so each row's capacity stays with its storage. Metrics and
  // flags are left alone, which is where this differs from assign_row.
  for (int i = 0; i <= area_end; i++) std::swap(a->areas[i], b->areas[i]);
  for (int i = 0; i < area_end; i++) std::swap(a->area_used[i], b->area_used[i]);
  std::swap(a->content_hash, b->content_hash);
  std::swap(a->plan_hash, b->plan_hash);
  std::swap(a->plan_hash_of, b->plan_hash_of);
  std::swap(a->plan_cost, b->plan_cost);
  std::swap(a->plan_text_end, b->plan_text_end);
}

// Glyphs are traded, not copied: afterwards the desired row owns the storage that the current row
// had, and must be filled anew before it is used again.
void make_current(glyph_matrix *desired, glyph_matrix *current, int row) {
  glyph_row *d = matrix_row(desired, row), *c = matrix_row(current, row);
  // The hash has to exist before assign_row, which hands it to the current row. A row with nothing
  // used keeps 0.
  if (d->content_hash == 0 && (d->area_used[0] || d->area_used[1] || d->area_used[2])) d->content_hash = row_hash(d);
  // mouse_face is a state of the current row, so it is put back over whatever the desired row
  // brings.
  bool mouse_face = c->mouse_face;
  assign_row(c, d);
  c->enabled = true;
  c->mouse_face = mouse_face;
  // The leaves must trade their rows as well, or they would point at glyphs that now belong to the
  // other frame matrix.
  if (frame_matrix_frame) mirror_make_current(XWINDOW(frame_matrix_frame->root_window), row);
}

void mirror_make_current(window *w, int frame_row) {
  for (;;) {
    if (WINDOWP(w->contents)) {
      mirror_make_current(XWINDOW(w->contents), frame_row);
    } else if (w->desired_matrix) {
      glyph_matrix *dm = w->desired_matrix;
      // Turns the frame row into a row of this window: with origin_y 10, frame row 14 is window
      // row 4. Windows that do not reach the row are passed over.
      int r = frame_row - dm->origin_y;
      if (r >= 0 && r < dm->dim_height) {
        glyph_row *cur = matrix_row(w->current_matrix, r), *des = matrix_row(dm, r);
        // The frame row's storage was traded even if only a neighbouring window changed. A window
        // with no new row therefore trades glyph pointers alone and keeps its metrics.
        if (des->enabled)
          assign_row(cur, des);
        else
          swap_row_glyphs(cur, des);
        cur->enabled = true;
        if (cur->mode_line) cur->y = r;
      }
    }
    if (!WINDOWP(w->next_sibling)) return;
    w = XWINDOW(w->next_sibling);
  }
}

// --- Line scrolling -------------------------------------------------------------------------

constexpr int stack_rows = 64;

// A scratch copy of N row records: on the stack up to 64, else freed by an unwind entry.
static glyph_row *scratch_rows(glyph_row *stack, int n) {
  // The buffer comes back uninitialized. Callers take specpdl_depth before asking and call
  // unbind_to after the last use, which releases a heap buffer.
  if (n <= stack_rows) return stack;
  return static_cast<glyph_row *>(record_xmalloc(size_t(n) * sizeof(glyph_row)));
}

// Line top + i receives the old line top + copy_from[i], so {1, 2, 0} moves three lines up by one
// and puts the first one last. copy_from must name each line once, or two rows would end up with
// the same glyphs.
void mirrored_line_dance(glyph_matrix *m, int top, int nlines, const int *copy_from, const char *retained_p) {
  ptrdiff_t count = specpdl_depth();
  glyph_row stack[stack_rows];
  glyph_row *old = scratch_rows(stack, nlines);
  // All records are copied first, because a row overwritten early may be the source of a later
  // one.
  std::memcpy(static_cast<void *>(old), m->row_array + top, nlines * sizeof(glyph_row));
  for (int i = 0; i < nlines; i++) {
    glyph_row *row = matrix_row(m, top + i);
    bool enabled = row->enabled;
    *row = old[copy_from[i]];
    // The flag combines the place and the line: a row stays enabled only if its destination was
    // enabled and the line moved there was retained.
    row->enabled = enabled && retained_p[copy_from[i]];
  }
  if (frame_matrix_frame)
    mirror_line_dance(XWINDOW(frame_matrix_frame->root_window), top, nlines, copy_from, retained_p);
  unbind_to(count, Qnil);
}

// Point W's current rows into the frame's current rows again, laid out as
// the allocation lays them.
static void resync_window_rows(window *w, glyph_matrix *m) {
  // Reads the frame's current rows, so these must have been moved before the windows are mirrored;
  // mirrored_line_dance works in that order.
  glyph_matrix *fm = XFRAME(w->frame)->current_matrix;
  for (int r = 0; r < m->dim_height; r++)
    lay_out_pool_row(w, m, r, m->dim_height, m->dim_width,
                     matrix_row(fm, w->top_line + r)->areas[area_left_margin] + m->origin_x);
}

// The current rows of every leaf from W on, saved by the frame row they
// show, before any is moved: a line moved in from another window brings the
// metrics it had, whichever window the walk reaches first.
struct saved_frame_rows {
  // Indexed by frame row. The glyph pointers in these copies date from before the move, so only
  // the metrics may be taken from them.
  glyph_row *rows;
  // Tells which entries of rows were filled; the others are uninitialized memory.
  char *present;
  int count;
};

static void save_leaf_rows(window *w, saved_frame_rows *saved) {
  for (;;) {
    if (WINDOWP(w->contents)) {
      save_leaf_rows(XWINDOW(w->contents), saved);
    } else if (glyph_matrix *m = w->current_matrix) {
      for (int r = 0; r < m->row_count; r++) {
        int fr = m->origin_y + r;
        if (fr < 0 || fr >= saved->count) continue;
        // Where windows stand side by side, the one walked last leaves its row here.
        saved->rows[fr] = *matrix_row(m, r);
        saved->present[fr] = true;
      }
    }
    if (!WINDOWP(w->next_sibling)) return;
    w = XWINDOW(w->next_sibling);
  }
}

static void mirror_line_dance_leaf(window *w, const saved_frame_rows *saved, int top, int nlines,
                                   const int *copy_from, const char *retained_p) {
  glyph_matrix *m = w->current_matrix;
  bool resync = false;
  auto inside = [m](int r) { return r >= 0 && r < m->dim_height; };
  // A line moving within W takes W's own row: windows side by side share frame rows.
  ptrdiff_t count = specpdl_depth();
  glyph_row stack[stack_rows];
  glyph_row *own = scratch_rows(stack, m->dim_height);
  std::memcpy(static_cast<void *>(own), m->row_array, size_t(m->dim_height) * sizeof(glyph_row));
  for (int i = 0; i < nlines; i++) {
    int frame_to = top + i, frame_from = top + copy_from[i];
    int to = frame_to - m->origin_y, from = frame_from - m->origin_y;
    bool retained = retained_p[copy_from[i]];
    if (inside(to) && inside(from)) {
      glyph_row *row = matrix_row(m, to);
      bool enabled = row->enabled;
      *row = own[from];
      row->enabled = enabled && retained;
    } else if (inside(to)) {
      // A line moved in from another window: its metrics, not its glyph pointers.
      if (frame_from < saved->count && saved->present[frame_from]) {
        glyph_row *row = matrix_row(m, to);
        constexpr size_t first = offsetof(glyph_row, x);
        // Copies the fields from x onward, leaving the area pointers before it untouched until the
        // resync at the end sets them.
        std::memcpy(reinterpret_cast<char *>(row) + first,
                    reinterpret_cast<const char *>(saved->rows + frame_from) + first, sizeof(glyph_row) - first);
        if (!retained) row->enabled = false;
      }
      resync = true;
    } else if (inside(from)) {
      // The line that left took its storage to another window, so W's pointers no longer match the
      // frame's rows.
      resync = true;
    }
  }
  // Done once after the loop, since it lays out all rows of W again from the frame.
  if (resync) resync_window_rows(w, m);
  unbind_to(count, Qnil);
}

static void mirror_line_dance_1(window *w, const saved_frame_rows *saved, int top, int nlines,
                                const int *copy_from, const char *retained_p) {
  for (;;) {
    if (WINDOWP(w->contents))
      mirror_line_dance_1(XWINDOW(w->contents), saved, top, nlines, copy_from, retained_p);
    else if (w->current_matrix)
      mirror_line_dance_leaf(w, saved, top, nlines, copy_from, retained_p);
    if (!WINDOWP(w->next_sibling)) return;
    w = XWINDOW(w->next_sibling);
  }
}

void mirror_line_dance(window *w, int top, int nlines, const int *copy_from, const char *retained_p) {
  frame *f = XFRAME(w->frame);
  ptrdiff_t count = specpdl_depth();
  saved_frame_rows saved;
  // A frame without a current matrix gives a count of 0, so nothing is saved and no line from
  // another window finds metrics.
  saved.count = f->current_matrix ? f->current_matrix->row_count : 0;
  glyph_row stack[stack_rows];
  char stack_present[stack_rows];
  saved.rows = scratch_rows(stack, saved.count);
  saved.present = saved.count <= stack_rows ? stack_present : static_cast<char *>(record_xmalloc(size_t(saved.count)));
  std::memset(saved.present, 0, size_t(saved.count));
  save_leaf_rows(w, &saved);
  mirror_line_dance_1(w, &saved, top, nlines, copy_from, retained_p);
  unbind_to(count, Qnil);
}

window *frame_row_to_window(window *w, int row) {
  for (;;) {
    if (WINDOWP(w->contents)) {
      if (window *found = frame_row_to_window(XWINDOW(w->contents), row)) return found;
    } else if (w->top_line <= row && row < w->top_line + w->total_lines) {
      return w;
    }
    if (!WINDOWP(w->next_sibling)) return nullptr;
    w = XWINDOW(w->next_sibling);
  }
}

// After a refit the window rows have their layout but no valid counts. They are declared full from
// the frame's rows, whose glyphs they share, so the frame's current rows must be restored first.
void fake_current_matrices(window *w) {
  for (;;) {
    if (WINDOWP(w->contents)) {
      fake_current_matrices(XWINDOW(w->contents));
    } else if (w->current_matrix) {
      frame *f = XFRAME(w->frame);
      glyph_matrix *m = w->current_matrix;
      for (int i = 0; i < m->dim_height; i++) {
        glyph_row *row = matrix_row(m, i), *fr = matrix_row(f->current_matrix, w->top_line + i);
        row->enabled = fr->enabled;
        if (!row->enabled) continue;
        row->area_used[area_left_margin] = int16_t(m->left_margin_count);
        row->area_used[area_right_margin] = int16_t(m->right_margin_count);
        row->area_used[area_text] = int16_t(m->dim_width - m->left_margin_count - m->right_margin_count);
        row->mode_line = row->tab_line = false;
      }
    }
    if (!WINDOWP(w->next_sibling)) return;
    w = XWINDOW(w->next_sibling);
  }
}

// The flag decides whether build_frame_matrix_from_leaf_window reads a leaf's desired or current
// matrix.
void set_window_update_flags(window *w, bool on_p) {
  for (;;) {
    if (WINDOWP(w->contents))
      set_window_update_flags(XWINDOW(w->contents), on_p);
    else
      w->needs_screen_update = on_p;
    if (!WINDOWP(w->next_sibling)) return;
    w = XWINDOW(w->next_sibling);
  }
}

// --- Frame size changes ---------------------------------------------------------------------

static bool delayed_size_change;  // some frame has a pending size

// LOG: record a delayed request in frame-size-history (never from the
// signal handler, which must not allocate).
static void change_frame_size_1(frame *f, int width, int height, bool pretend, bool delay, bool safe, bool log) {
  if (delay || (redisplaying_p && !safe)) {
    if (log && CONSP(Vframe_size_history) &&
        (width != f->new_width || height != f->new_height || width != f->native_width ||
         height != f->native_height))
      frame_size_history_extra(f, build_string("change_frame_size_1, delayed"), f->native_width, f->native_height,
                               width, height, f->new_width, f->new_height);
    // A later request overwrites an earlier one, so only the last size asked for is applied.
    f->new_width = width;
    f->new_height = height;
    f->new_size_pending = true;
    delayed_size_change = true;
    return;
  }
  // The request is cleared before the frame is adjusted, so one recorded during the adjustment is
  // not wiped out.
  f->new_width = f->new_height = -1;
  f->new_size_pending = false;
  int border = FRAME_INTERNAL_BORDER_WIDTH(f);
  // Takes the decorations off the native width: 800 less a scroll bar of 16, two fringes of 8 and
  // a border of 2 on both sides leaves 764.
  int text_width = width - (f->vertical_scroll_bar_type != vertical_scroll_bar_none ? f->scroll_bar_width : 0) -
                   f->left_fringe_width - f->right_fringe_width - 2 * border;
  int text_height = height - f->menu_bar_height - f->tab_bar_height - f->tool_bar_height -
                    (f->horizontal_scroll_bars ? f->scroll_bar_height : 0) - 2 * border;
  adjust_frame_size(f, text_width, text_height, 5, pretend, Qchange_frame_size);
}

void change_frame_size(frame *f, int new_width, int new_height, bool pretend, bool delay, bool safe) {
  change_frame_size_1(f, new_width, new_height, pretend, delay, safe, true);
}

void do_pending_window_change(bool safe) {
  // Without this return the loop below would not end: change_frame_size_1 would delay each request
  // again and set delayed_size_change anew.
  if (redisplaying_p && !safe) return;
  while (delayed_size_change) {
    // Cleared before the walk, so a request that arrives during it brings another pass.
    delayed_size_change = false;
    lisp_object tail, frame;
    FOR_EACH_FRAME(tail, frame) {
      struct frame *f = XFRAME(frame);
      if (!f->new_size_pending || (f->new_height < 0 && f->new_width < 0)) continue;
      // A dimension not asked for keeps its size.
      int width = f->new_width >= 0 ? f->new_width : f->native_width;
      int height = f->new_height >= 0 ? f->new_height : f->native_height;
      change_frame_size_1(f, width, height, false, false, safe, true);
    }
  }
}

bool frame_size_change_delayed(frame *f) { return delayed_size_change || (f && f->new_size_pending); }

void handle_window_change_signal(int sig) {
  (void)sig;
  for (tty *t = tty_list; t; t = t->next) {
    if (!t->term_initted || !t->input) continue;
    int width = 0, height = 0;
    get_tty_size(fileno(t->input), &width, &height);
    // Also drops the zeros left when no size was obtained. The smallest size accepted is 6 by 3.
    if (width <= 5 || height <= 2) continue;
    lisp_object tail, frame;
    FOR_EACH_FRAME(tail, frame) {
      struct frame *f = XFRAME(frame);
      // Each frame on this terminal gets the request with delay set, so the handler only stores
      // numbers and do_pending_window_change does the resizing later.
      if (FRAME_TERMCAP_P(f) && f->terminal_ && f->terminal_->display_info == t)
        change_frame_size_1(f, width, height, false, true, false, false);
    }
  }
}

void deliver_window_change_signal(int sig) { deliver_process_signal(sig, handle_window_change_signal); }
