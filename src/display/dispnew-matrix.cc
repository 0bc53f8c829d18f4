// Glyph matrices: the operations on rows and runs of rows, and the
// allocation that keeps every window's and text-terminal frame's matrices
// and pools fitted to its geometry, with the checker of their consistency.

#include <cstdio>
#include <cstring>
#include <utility>

#include "alloc.h"
#include "buffer.h"
#include "chartab.h"
#include "data.h"
#include "dispnew.h"
#include "eval.h"
#include "frame.h"
#include "globals.h"
#include "rerid.h"
#include "term.h"
#include "terminal.h"
#include "window.h"
#include "xdisp.h"
#include "xfaces.h"

// Glyph rows are cleared, compared, hashed, moved and padded here, and the matrices holding them
// are sized, laid out, freed and checked. adjust_frame_glyphs is the entry to allocation: on a
// window system each leaf's matrices own their glyphs, while on a text terminal the rows of
// windows and frame point into two pools, one made for desired and one for current glyphs. The
// terminal path first walks the windows to measure them, then sizes the pools, and only then lays
// out the rows, since a row can be placed only once its pool has its final shape. Cost figures are
// cached in a row and hold while plan_hash_of equals content_hash. Rows change places by swapping
// pointers, so no two rows of the frame matrices may start at the same glyph.
glyph make_space_glyph() {
  glyph g{};
  g.position = -1;
  g.source = Qnil;
  g.pixel_width = 1;
  g.kind = char_glyph;
  g.code.ch = ' ';
  return g;
}
// Copied wherever a row is padded. Its nil source and position of -1 keep
// increment_matrix_positions from shifting it as if it were buffer text.
glyph space_glyph = make_space_glyph();

// --- Rows -----------------------------------------------------------------------------------

bool glyph_equal_p(const glyph *a, const glyph *b) {
  // Position and source are not compared, so text that looks the same but has moved in its buffer
  // still counts as equal.
  if (a->kind != b->kind || a->code.val != b->code.val) return false;
  if (a->kind == image_glyph && std::memcmp(&a->slice.img, &b->slice.img, sizeof a->slice.img) != 0) return false;
  if (a->kind == composition_glyph && a->slice.cmp.first != b->slice.cmp.first) return false;
  return a->face_id == b->face_id && a->padding == b->padding && a->box_left_edge == b->box_left_edge &&
         a->box_right_edge == b->box_right_edge && a->vertical_offset == b->vertical_offset &&
         a->pixel_width == b->pixel_width;
}

// Resets everything but the area pointers. Losing those would cut the row off from its glyph
// storage.
void clear_glyph_row(glyph_row *row) {
  glyph *areas[area_end + 1];
  std::memcpy(areas, row->areas, sizeof areas);
  *row = glyph_row{};
  std::memcpy(row->areas, areas, sizeof areas);
}

static bool window_rightmost_p(window *w) {
  window *root = XWINDOW(XFRAME(w->frame)->root_window);
  return w->pixel_left + w->pixel_width == root->pixel_left + root->pixel_width;
}

// The part of HEIGHT of a row at Y that lies between MIN_Y and MAX_Y.
static int visible_part(int y, int height, int min_y, int max_y) {
  // A row at y 90 of height 20 under a limit of 100 gives 10. A row wholly outside gives zero or
  // less: at y 120 the result is -20.
  int visible = height;
  if (y < min_y) visible -= min_y - y;
  if (y + height > max_y) visible -= y + height - max_y;
  return visible;
}

static int window_min_text_y(window *w) { return window_tab_line_height(w) + window_header_line_height(w); }

// Leaves an enabled row without glyphs, one frame line high, so it counts as valid although it is
// empty.
void blank_row(window *w, glyph_row *row, int y) {
  int min_y = window_min_text_y(w), max_y = window_text_bottom_y(w);
  clear_glyph_row(row);
  row->y = y;
  row->ascent = row->physical_ascent = 0;
  row->height = row->physical_height = XFRAME(w->frame)->line_height;
  row->visible_height = visible_part(y, row->height, min_y, max_y);
  row->enabled = true;
}

void prepare_desired_row(window *w, glyph_row *row, bool mode_line_p) {
  // A row that is already enabled keeps its glyphs and has only its area borders corrected; a
  // disabled one starts empty, with just its reversed flag carried over.
  if (!row->enabled) {
    bool reversed = row->reversed;
    clear_glyph_row(row);
    row->reversed = reversed;
    row->enabled = true;
  }
  // Tab, header and mode lines have no margins, so the text area takes over the margins' glyphs.
  if (mode_line_p) {
    if (w->left_margin_cols > 0) row->areas[area_text] = row->areas[area_left_margin];
    if (w->right_margin_cols > 0) row->areas[area_right_margin] = row->areas[area_end];
    return;
  }
  glyph_matrix *m = w->desired_matrix;
  int left = m->left_margin_count, right = m->right_margin_count;
  // The same row may have served as a mode line before, with its margins folded away, so the
  // borders are measured and moved back where they differ.
  if (w->left_margin_cols > 0 && row->areas[area_text] - row->areas[area_left_margin] != left)
    row->areas[area_text] = row->areas[area_left_margin] + left;
  // With the border slot the distance is right + 1, never equal to right, so this block runs on
  // each call and arrives at the same place: for 80 glyphs and a margin of 5, first 75, then 74.
  if (w->right_margin_cols > 0 && row->areas[area_end] - row->areas[area_right_margin] != right) {
    row->areas[area_right_margin] = row->areas[area_end] - right;
    // Room for the vertical border glyph of a text terminal.
    if (!FRAME_WINDOW_P(XFRAME(w->frame)) && !window_rightmost_p(w) && right > 0 &&
        row->areas[area_right_margin] > row->areas[area_text])
      row->areas[area_right_margin]--;
  }
}

// Storage, used counts and hashes are exchanged, while the remaining fields are copied one way.
// FROM thus keeps its own metrics but holds TO's former glyphs, and no storage is lost or shared.
void assign_row(glyph_row *to, glyph_row *from) {
  for (int a = 0; a <= area_end; a++) std::swap(to->areas[a], from->areas[a]);
  for (int a = 0; a < area_end; a++) std::swap(to->area_used[a], from->area_used[a]);
  std::swap(to->content_hash, from->content_hash);
  std::swap(to->plan_hash, from->plan_hash);
  std::swap(to->plan_hash_of, from->plan_hash_of);
  std::swap(to->plan_cost, from->plan_cost);
  std::swap(to->plan_text_end, from->plan_text_end);
  // Depends on the layout of glyph_row: what stands before x is swapped by name above, and what
  // follows is copied as bytes. A field added before x is neither swapped nor copied unless it is
  // named here.
  constexpr size_t first = offsetof(glyph_row, x);
  std::memcpy(reinterpret_cast<char *>(to) + first, reinterpret_cast<char *>(from) + first,
              sizeof(glyph_row) - first);
}

bool row_equal_p(glyph_row *a, glyph_row *b, bool mouse_face_p) {
  if (a == b) return true;
  // A quick way out for differing rows. Equal hashes prove nothing, so the glyphs are still
  // compared; a row whose hash was never computed differs from one that has a hash.
  if (a->content_hash != b->content_hash) return false;
  if (mouse_face_p && a->mouse_face != b->mouse_face) return false;
  for (int area = 0; area < area_end; area++) {
    if (a->area_used[area] != b->area_used[area]) return false;
    for (int i = 0; i < a->area_used[area]; i++)
      if (!glyph_equal_p(a->areas[area] + i, b->areas[area] + i)) return false;
  }
  if (a->face_to_edge != b->face_to_edge || a->cursor_in_fringe != b->cursor_in_fringe) return false;
  if (a->left_fringe_bitmap != b->left_fringe_bitmap) return false;
  if (a->left_fringe_face != b->left_fringe_face || a->left_fringe_offset != b->left_fringe_offset) return false;
  if (a->right_fringe_bitmap != b->right_fringe_bitmap || a->right_fringe_face != b->right_fringe_face ||
      a->right_fringe_offset != b->right_fringe_offset)
    return false;
  if (a->periodic_fringe != b->periodic_fringe || a->arrow_bitmap != b->arrow_bitmap) return false;
  if (a->exact_width != b->exact_width || a->overlapped != b->overlapped) return false;
  // Only whether the rows are continuation lines matters here, not how wide the part before them
  // was.
  if ((a->continuation_width > 0) != (b->continuation_width > 0) || a->reversed != b->reversed) return false;
  if (a->x != b->x || a->ascent != b->ascent) return false;
  if (a->physical_ascent != b->physical_ascent || a->physical_height != b->physical_height) return false;
  return a->visible_height == b->visible_height;
}

// END is exclusive. Whole row records change places, so glyph pointers travel with them and
// nothing is copied between glyph arrays.
void reverse_rows(glyph_matrix *m, int start, int end) {
  for (int i = start, j = end - 1; i < j; i++, j--) std::swap(m->row_array[i], m->row_array[j]);
}

// Rotates by three reversals, downward for a positive BY. With rows A B C D E and BY = -2 the
// steps give B A C D E, B A E D C and then C D E A B. The distance must not exceed last - first.
void rotate_matrix(glyph_matrix *m, int first, int last, int by) {
  if (by < 0) {
    reverse_rows(m, first, first - by);
    reverse_rows(m, first - by, last);
    reverse_rows(m, first, last);
  } else if (by > 0) {
    reverse_rows(m, last - by, last);
    reverse_rows(m, first, last - by);
    reverse_rows(m, first, last);
  }
}

static void shift_text_pos(text_pos *p, ptrdiff_t delta, ptrdiff_t delta_bytes) {
  p->charpos += delta;
  p->bytepos += delta_bytes;
}

void increment_matrix_positions(glyph_matrix *m, int start, int end, ptrdiff_t delta, ptrdiff_t delta_bytes) {
  for (int r = start; r < end; r++) {
    glyph_row *row = matrix_row(m, r);
    // The row's own positions move even when it is disabled; its glyphs are touched only when it
    // is enabled.
    shift_text_pos(&row->min_pos, delta, delta_bytes);
    shift_text_pos(&row->max_pos, delta, delta_bytes);
    shift_text_pos(&row->start_pos.pos, delta, delta_bytes);
    shift_text_pos(&row->end_pos.pos, delta, delta_bytes);
    if (!row->enabled) continue;
    // Only glyphs taken from a buffer are shifted. The position of a glyph from a string does not
    // refer to the buffer text that changed.
    for (int area = 0; area < area_end; area++)
      for (glyph *g = row->areas[area], *e = g + row->area_used[area]; g < e; g++)
        if (BUFFERP(g->source) && g->position > 0) g->position += delta;
    // An empty row showing text keeps its position in the first slot.
    if (row->area_used[area_text] == 0 && row->shows_text && row_area_capacity(row, area_text) > 0)
      row->areas[area_text]->position += delta;
  }
}

// Moves rows on the screen only. Since the new place may cut a row at the window's top or bottom,
// its visible height is computed afresh.
void shift_glyph_matrix(window *w, glyph_matrix *m, int start, int end, int dy) {
  int min_y = window_min_text_y(w), max_y = window_text_bottom_y(w);
  for (int r = start; r < end; r++) {
    glyph_row *row = matrix_row(m, r);
    row->y += dy;
    row->visible_height = visible_part(row->y, row->height, min_y, max_y);
    if (row->periodic_fringe) row->fringe_redraw = true;
  }
}

void clear_glyph_matrix_rows(glyph_matrix *m, int start, int end) {
  // Disabling is all that clearing means here: storage, pointers and old glyphs stay until the row
  // is prepared again.
  for (int r = start; r < end; r++) matrix_row(m, r)->enabled = false;
}

void clear_glyph_matrix(glyph_matrix *m) {
  if (!m) return;
  clear_glyph_matrix_rows(m, 0, m->row_count);
  m->no_row_scrolling = false;
}

void clear_window_matrices(window *w, bool desired_p) {
  for (;;) {
    if (WINDOWP(w->contents)) {
      clear_window_matrices(XWINDOW(w->contents), desired_p);
    } else if (desired_p) {
      clear_glyph_matrix(w->desired_matrix);
    } else {
      clear_glyph_matrix(w->current_matrix);
      // What is recorded about the window's end refers to its current rows, so it cannot outlive
      // them.
      w->window_end_valid = false;
    }
    if (!WINDOWP(w->next_sibling)) break;
    w = XWINDOW(w->next_sibling);
  }
}

static void clear_frame_matrices(frame *f, bool desired_p) {
  // Frames on a window system have no frame matrix, which clear_glyph_matrix accepts as null; for
  // them the bars and the window tree do the work.
  clear_glyph_matrix(desired_p ? f->desired_matrix : f->current_matrix);
  for (lisp_object bar : {f->tab_bar_window, f->tool_bar_window})
    if (WINDOWP(bar)) clear_glyph_matrix(desired_p ? XWINDOW(bar)->desired_matrix : XWINDOW(bar)->current_matrix);
  if (WINDOWP(f->root_window)) clear_window_matrices(XWINDOW(f->root_window), desired_p);
}

void clear_current_matrices(frame *f) { clear_frame_matrices(f, false); }
void clear_desired_matrices(frame *f) { clear_frame_matrices(f, true); }

void fill_up_glyph_row_area_with_spaces(glyph_row *row, int area) {
  int capacity = row_area_capacity(row, area);
  // Writes just the slots beyond the used count and never lowers that count, so a second call
  // changes nothing.
  for (int i = row->area_used[area]; i < capacity; i++) row->areas[area][i] = space_glyph;
  if (row->area_used[area] < capacity) row->area_used[area] = int16_t(capacity);
}

void fill_up_frame_row_with_spaces(glyph_row *row, int upto) {
  // UPTO is not checked against the row's capacity, so callers must pass a column within the
  // frame's width.
  for (int i = row->area_used[area_text]; i < upto; i++) row->areas[area_text][i] = space_glyph;
  if (row->area_used[area_text] < upto) row->area_used[area_text] = int16_t(upto);
}

// Ids of zero or less come back unchanged, and border_glyph_of relies on this to recognize a spec
// without a face.
int spec_glyph_lookup_face(window *w, int lface_id) {
  // A glyph's Lisp face id is merged onto the default face.
  return lface_id > 0 ? merge_faces(w, Qt, lface_id, DEFAULT_FACE_ID) : lface_id;
}

int count_blanks(const glyph *glyphs, int n) {
  int i = 0;
  while (i < n && glyph_blank_p(glyphs + i)) i++;
  return i;
}

// Blanks must be written on F's terminal; F is a text-terminal frame.
static bool must_write_spaces(frame *f) {
  // The cost and hash functions below come through here, so they may be used only for
  // text-terminal frames.
  if (!FRAME_TERMCAP_P(f)) rerid_abort(__FILE__, __LINE__, "a line cost asked of a frame that is no text terminal");
  tty *t = f->terminal_ ? static_cast<tty *>(f->terminal_->display_info) : nullptr;
  return t && t->insert_null_glitch;
}

// Rotates H by 4 within 28 bits, then adds V: 1 and 2 give 18. The addition follows the mask, so a
// result can exceed 28 bits.
static uint32_t hash_step(uint32_t h, uint32_t v) { return (((h << 4) + (h >> 24)) & 0x0fffffff) + v; }

// Two steps of the hash at once where they amount to one rotation by 8 of
// the 28-bit H and one addition: H within 28 bits, and no carry into bit
// 24 when C joins the once-rotated H.  Else the steps one by one.
static uint32_t hash_two_steps(uint32_t h, uint32_t c, uint32_t face) {
  constexpr uint32_t low28 = 0x0fffffff, low24 = 0x00ffffff;
  // The result must match two plain steps exactly. For h = 1, c = 65 and face 3 the steps give 81
  // and then 1299, and the short form gives 256 + 1040 + 3, also 1299.
  uint32_t once = ((h << 4) & low28) | (h >> 24);
  // The sum is formed in 64 bits because C can be near the top of 32 bits, when 32 was taken from
  // a smaller character code; a wrapped sum would wrongly pass the test.
  if (h <= low28 && uint64_t(once & low24) + c <= low24) return (((h << 8) & low28) | (h >> 20)) + (c << 4) + face;
  return hash_step(hash_step(h, c), face);
}

uint32_t line_hash_code(frame *f, glyph_row *row) {
  bool glitch = must_write_spaces(f);
  // 0 is reserved for disabled rows, which is why a hash that comes out as 0 is turned into 1 at
  // the end.
  if (!row->enabled) return 0;
  uint32_t h = 0;
  for (const glyph *g = row->areas[area_text], *e = g + row->area_used[area_text]; g < e; g++) {
    // On a terminal where blanks must be written, 32 is taken off each code, so a space in face 0
    // adds nothing to the hash.
    h = hash_two_steps(h, glitch ? g->code.ch - 32 : g->code.ch, g->face_id);
  }
  return h == 0 ? 1 : h;
}

static bool plan_figures_good(const glyph_row *row) {
  // The stamp is what ties the figures to the glyphs: whoever changes a row's content must reset
  // or recompute content_hash, or stale figures would pass for good ones.
  return row->enabled && row->content_hash != 0 && row->plan_hash_of == row->content_hash;
}

// Length of the text without trailing blanks: 2 for `ab' followed by two spaces, 0 for a blank
// row.
static int text_end(const glyph_row *row) {
  const glyph *body = row->areas[area_text];
  int len = row->area_used[area_text];
  while (len > 0 && glyph_blank_p(body + len - 1)) len--;
  return len;
}

// A frame row's content hash (row_hash) and line hash (line_hash_code) in
// one walk of its glyphs, for an enabled row with only a text area.
static void row_hashes_at_once(frame *f, glyph_row *row, uint32_t *content, uint32_t *line) {
  // With glyphs in a margin the content hash would leave them out and differ from that of
  // row_hash.
  eassert(row->enabled && row->area_used[area_left_margin] == 0 && row->area_used[area_right_margin] == 0);
  uint32_t glitch = must_write_spaces(f) ? 32 : 0, hc = 0, hl = 0;
  for (const glyph *g = row->areas[area_text], *e = g + row->area_used[area_text]; g < e; g++) {
    // This sum has to stay the same as the one in row_hash, because row_equal_p compares hashes
    // without knowing which function made them.
    hc = hash_step(hc, g->code.val + g->face_id + g->padding + (g->kind << 2));
    hl = hash_two_steps(hl, g->code.ch - glitch, g->face_id);
  }
  *content = hc;
  *line = hl == 0 ? 1 : hl;
}

// What drawing the LEN glyphs at BEG costs: one character each, or the
// length of the glyph table's string for it.
static int glyphs_draw_cost(const glyph *beg, int len) {
  lisp_object table = Vglyph_table;
  if (!VECTORP(table)) return len;
  ptrdiff_t size = ASIZE(table);
  int cost = 0;
  for (const glyph *g = beg; g < beg + len; g++) {
    uint32_t c = g->code.ch;
    // A table string counts only for a code below 256 in face 0 that lies within the table. Three
    // glyphs of which one has a string of 4 characters cost 1 + 4 + 1 = 6.
    lisp_object entry = c < 256 && g->face_id == 0 && c < size ? AREF(table, c) : Qnil;
    cost += STRINGP(entry) ? int(SCHARS(entry)) : 1;
  }
  return cost;
}

// The draw cost of ROW on F whose text ends, trailing blanks aside, at END.
static int row_draw_cost(frame *f, const glyph_row *row, int end) {
  const glyph *beg = row->areas[area_text];
  // Where blanks must be written the whole used area is paid for and END plays no part.
  if (must_write_spaces(f)) return glyphs_draw_cost(beg, row->area_used[area_text]);
  if (end == 0) return 0;
  // Leading blanks are free like trailing ones: two spaces, `ab' and two more spaces cost 2,
  // against 6 on a terminal where blanks must be written.
  int lead = count_blanks(beg, end);
  return glyphs_draw_cost(beg + lead, end - lead);
}

// Computes all figures without looking at the cached ones. ROW must be enabled and have empty
// margins, as the shared walk asserts.
void row_plan_figures(frame *f, glyph_row *row) {
  uint32_t line;
  row_hashes_at_once(f, row, &row->content_hash, &line);
  int end = text_end(row);
  row->plan_hash = line;
  row->plan_cost = row_draw_cost(f, row, end);
  row->plan_text_end = int16_t(end);
  row->plan_hash_of = row->content_hash;
}

void line_plan_figures(frame *f, glyph_matrix *m, int vpos, uint32_t *hash, int *cost) {
  glyph_row *row = matrix_row(m, vpos);
  uint32_t line = 0;
  bool line_known = false;
  // The content hash must be settled before the figures are judged, since their stamp is compared
  // with it.
  if (row->content_hash == 0 && (row->area_used[0] || row->area_used[1] || row->area_used[2])) {
    // As making the row current would; a new desired row needs both.
    if (row->enabled && !row->area_used[area_left_margin] && !row->area_used[area_right_margin]) {
      // Both hashes come from one walk here, and the line hash is kept so that the block below
      // need not walk the glyphs again.
      row_hashes_at_once(f, row, &row->content_hash, &line);
      line_known = true;
    } else {
      row->content_hash = row_hash(row);
    }
  }
  // A disabled row, or an empty one whose content hash stays 0, never passes this test, so its
  // figures are computed on each call.
  if (!plan_figures_good(row)) {
    int end = text_end(row);
    row->plan_hash = line_known ? line : line_hash_code(f, row);
    row->plan_cost = row_draw_cost(f, row, end);
    row->plan_text_end = int16_t(end);
    row->plan_hash_of = row->content_hash;
  }
  *hash = row->plan_hash;
  *cost = row->plan_cost;
}

int row_text_end(frame *, glyph_matrix *m, int vpos) {
  glyph_row *row = matrix_row(m, vpos);
  // Falls back to scanning the row without storing the result, so asking does not alter the cache.
  return plan_figures_good(row) ? row->plan_text_end : text_end(row);
}

int line_draw_cost(frame *f, glyph_matrix *m, int vpos) {
  glyph_row *row = matrix_row(m, vpos);
  // The end of the text is not looked for when blanks must be written, since row_draw_cost then
  // ignores it and 0 will do.
  return row_draw_cost(f, row, must_write_spaces(f) ? 0 : text_end(row));
}

// --- Sizes ----------------------------------------------------------------------------------

int required_matrix_width(window *w) {
  frame *f = XFRAME(w->frame);
  // On a text terminal a column is exactly one glyph, so no rounding or reserve is needed; the
  // frame's pools are measured from these same numbers.
  if (!FRAME_WINDOW_P(f)) return w->total_cols;
  int c = frame_smallest_char_width(f);
  // Keeps the division below from dividing by zero when no character width is known.
  if (c < 1) c = 1;
  // Two partly visible columns in the text area and one at each margin's edge.
  return (w->pixel_width + c - 1) / c * w->cols_scale + 4;
}

int required_matrix_height(window *w) {
  frame *f = XFRAME(w->frame);
  if (!FRAME_WINDOW_P(f)) return w->total_lines;
  int h = frame_smallest_font_height(f);
  if (h < 1) h = 1;
  // Held in 64 bits so that adding the scroll amount and the rounding term cannot overflow an int.
  int64_t box = window_box_height(w);
  // A scroll of more than the box brings in no more rows than the box holds;
  // the most negative int must not ask for millions of rows.
  int64_t vscroll = w->vscroll < 0 ? -int64_t(w->vscroll) : w->vscroll;
  // With a box of 600, a scroll of 20 and a font height of 16, the result is 635 / 16 = 39 rows
  // plus 5, so 44 at a scale of 1.
  if (vscroll > box) vscroll = box;
  // Partly visible lines at top and bottom, and the mode, header and tab lines.
  return int((box + vscroll + h - 1) / h * w->rows_scale + 5);
}

int margin_glyphs_to_reserve(window *w, int total, int margin) {
  if (margin <= 0) return 0;
  int n = w->total_cols;
  if (n <= 0) return 1;
  // A margin is capped at one column less than half the window, then scaled from columns to
  // glyphs: 5 of 80 columns in a matrix 105 glyphs wide reserve 6. Asking for 50 columns is
  // treated as 39.
  double d = n / 2 - 1 < margin ? double(n / 2 - 1) : double(margin);
  int reserved = int(double(total) / n * d);
  // Any margin that was asked for gets at least one glyph, even in a window so narrow that the cap
  // is zero or negative.
  return reserved < 1 ? 1 : reserved;
}

// Stops at the first leaf with a margin. The terminal refit asks this because
// fake_current_matrices assumes that text fills the whole row.
bool showing_window_margins_p(window *w) {
  for (;;) {
    if (WINDOWP(w->contents)) {
      if (showing_window_margins_p(XWINDOW(w->contents))) return true;
    } else if (w->left_margin_cols > 0 || w->right_margin_cols > 0) {
      return true;
    }
    if (!WINDOWP(w->next_sibling)) return false;
    w = XWINDOW(w->next_sibling);
  }
}

// --- Fitting one matrix ---------------------------------------------------------------------

// Whether row I of a matrix of HEIGHT rows of W is a tab, header or mode line
// (no margins).  POOL_BASED rows have the mode line where the window wants
// one; window-based ones keep their margins there, as prepare_desired_row
// takes them away whenever a line is produced.
static bool line_row_p(window *w, glyph_matrix *m, int i, int height, bool pool_based) {
  // A frame matrix has no window and no margins, so its rows are all laid out like line rows.
  if (!w) return true;
  bool last = i == height - 1;
  if (last && (pool_based ? window_wants_mode_line(w) : !window_wants_mode_line(w))) return true;
  // A tab line is row 0 and pushes the header line to row 1; a header line alone is row 0. The
  // flags are read from M, so they must be updated before rows are laid out.
  if (i == 0 && m->has_tab_line) return true;
  if (i == 0 && m->has_header_line && !m->has_tab_line) return true;
  return i == 1 && m->has_tab_line && m->has_header_line;
}

// Lay out ROW's areas on WIDTH glyphs from START: LEFT and RIGHT margin
// glyphs (none when NO_MARGINS), and with BORDER one glyph of the right margin
// given up for a vertical border.  Margins never take more than the row.
static void set_row_areas(glyph_row *row, glyph *start, int width, int left, int right, bool no_margins,
                          bool border) {
  // The left margin is served first: for width 10, left 8 and right 5, the right margin shrinks to
  // 2 and the text area is empty.
  if (left > width) left = width;
  if (right > width - left) right = width - left;
  row->areas[area_left_margin] = start;
  row->areas[area_end] = start + width;
  if (no_margins) {
    row->areas[area_text] = start;
    row->areas[area_right_margin] = start + width;
    return;
  }
  row->areas[area_text] = start + left;
  row->areas[area_right_margin] = row->areas[area_text] + (width - left - right);
  // Skipped when there is no text glyph to give up, so that the areas stay in order.
  if (border && width - left - right > 0) row->areas[area_right_margin]--;
}

static bool border_glyph_needed(window *w, int right) {
  // Needed only beside a right margin. Without one the border simply overwrites the last cell of
  // the text area.
  return w && !FRAME_WINDOW_P(XFRAME(w->frame)) && right > 0 && !window_rightmost_p(w);
}

// HEIGHT is a parameter because adjust_glyph_matrix calls this before it updates row_count, and
// the mode line is found from the height. resync_window_rows relies on the same layout after lines
// have moved.
void lay_out_pool_row(window *w, glyph_matrix *m, int i, int height, int width, glyph *start) {
  int left = w ? margin_glyphs_to_reserve(w, width, w->left_margin_cols) : 0;
  int right = w ? margin_glyphs_to_reserve(w, width, w->right_margin_cols) : 0;
  set_row_areas(matrix_row(m, i), start, width, left, right, line_row_p(w, m, i, height, true),
                border_glyph_needed(w, right));
}

static void new_rows_zeroed(glyph_matrix *m, int height, bool *rows_added) {
  if (m->rows_alloc >= height) return;
  ptrdiff_t old = m->rows_alloc, n = old;
  // xpalloc may provide more rows than asked for and reports the number in n, so the clearing
  // covers them all. Zeroed area pointers are what later marks a row as having no glyphs yet.
  m->row_array = static_cast<glyph_row *>(xpalloc(m->row_array, &n, height - old, INT32_MAX, sizeof(glyph_row)));
  std::memset(static_cast<void *>(m->row_array + old), 0, (n - old) * sizeof(glyph_row));
  m->rows_alloc = n;
  *rows_added = true;
}

// Steps of adjust_glyph_matrix for the current matrix of W: keep the rows
// still inside a window whose height alone changed, disable the rest.
static void invalidate_current_rows(window *w, glyph_matrix *m, bool only_height_changed, int box_height) {
  if (only_height_changed) {
    int limit = 0;
    // Counts the rows to keep, including the one that reaches the bottom. With rows of 16 in a box
    // of 40, those at 0, 16 and 32 stay; the walk also ends at the first disabled row.
    while (limit < m->row_count && matrix_row(m, limit)->enabled) {
      glyph_row *row = matrix_row(m, limit++);
      if (row->y + row->height >= box_height) break;
    }
    // If the row that held the window's end was dropped, the recorded end means nothing any more.
    if (w->window_end_vpos >= limit) w->window_end_valid = false;
    clear_glyph_matrix_rows(m, limit, m->row_count);
  } else {
    clear_glyph_matrix_rows(m, 0, m->row_count);
  }
  // The mode-line row went with the others, so it must be produced again.
  if (window_wants_mode_line(w)) w->mode_line_stale = true;
}

// Fits M to WIDTH by HEIGHT glyphs at X, Y in the frame. W is null for a frame matrix, which then
// has no margins or line flags, and whose rows are not disabled here.
void adjust_glyph_matrix(window *w, glyph_matrix *m, int x, int y, int width, int height) {
  int box_width = 0, box_height = 0;
  bool line_flags_changed = false;
  if (w) {
    window_box(w, area_text, nullptr, nullptr, &box_width, &box_height);
    bool tab = window_wants_tab_line(w), header = window_wants_header_line(w);
    // The old flags are compared before they are replaced, because a tab or header line coming or
    // going changes which rows have margins.
    line_flags_changed = tab != m->has_tab_line || header != m->has_header_line;
    m->has_tab_line = tab;
    m->has_header_line = header;
  } else {
    m->has_tab_line = m->has_header_line = false;
  }
  int left = w ? margin_glyphs_to_reserve(w, width, w->left_margin_cols) : 0;
  int right = w ? margin_glyphs_to_reserve(w, width, w->right_margin_cols) : 0;
  bool margins_changed = left != m->left_margin_count || right != m->right_margin_count;

  // Only a matrix that owns its glyphs may leave here; rows on a pool are laid out anew on each
  // call.
  if (!m->pool && w && m->row_array && !margins_changed && !XFRAME(w->frame)->fonts_changed && !line_flags_changed &&
      m->win_left == w->pixel_left && m->win_top == w->pixel_top && m->win_height == box_height &&
      m->win_vscroll == w->vscroll && m->win_width == box_width)
    return;  // unchanged: redisplay may reuse every row

  bool rows_added = false;
  new_rows_zeroed(m, height, &rows_added);

  if (m->pool) {
    glyph_pool *pool = m->pool;
    // Row i starts at (y + i) * col_count + x: with 80 columns, y 10, x 40 and i 2, that is glyph
    // 1000. This gives each row its regular place again and undoes earlier swaps, so the glyphs
    // found there may be another row's.
    for (int i = 0; i < height; i++)
      lay_out_pool_row(w, m, i, height, width, pool->glyph_array + int64_t(y + i) * pool->col_count + x);
    m->left_margin_count = left;
    m->right_margin_count = right;
  } else if (width > m->dim_width || rows_added || line_flags_changed || margins_changed) {
    // Goes over all allocated rows, not just those in use, so that rows taken into use later have
    // the same width. A matrix that only gets narrower does not come here and keeps its wider
    // rows.
    for (int i = 0; i < m->rows_alloc; i++) {
      glyph_row *row = matrix_row(m, i);
      // The real width is measured from the pointers, because storage may be wider than dim_width
      // says. A row just added has null pointers and counts as 0.
      int old = row->areas[area_left_margin] ? int(row->areas[area_end] - row->areas[area_left_margin]) : 0;
      glyph *start = static_cast<glyph *>(xnrealloc(row->areas[area_left_margin], width, sizeof(glyph)));
      if (width > old) std::memset(static_cast<void *>(start + old), 0, (width - old) * sizeof(glyph));
      set_row_areas(row, start, width, left, right, line_row_p(w, m, i, height, false), false);
    }
    m->left_margin_count = left;
    m->right_margin_count = right;
    // The last row of the old height is no longer where the mode line goes, so it must not pass
    // for one.
    if (w && m == w->current_matrix && m->row_count != height && m->row_count > 0 && m->row_count <= m->rows_alloc)
      matrix_row(m, m->row_count - 1)->mode_line = false;
  }
  // Saved because the test for a change of height alone needs the old width, and dim_width is
  // overwritten further down.
  int old_dim_width = m->dim_width;
  // Set before the rows are disabled below, since that covers row_count rows and has to include
  // the new ones.
  m->row_count = height;

  if (w && m == w->current_matrix) {
    bool only_height = !margins_changed && !line_flags_changed && !rows_added && width == old_dim_width &&
                       m->win_left == w->pixel_left && m->win_top == w->pixel_top && m->win_width == box_width;
    invalidate_current_rows(w, m, only_height, box_height);
  } else if (w && m == w->desired_matrix) {
    clear_glyph_matrix_rows(m, 0, m->row_count);
  }

  // The geometry is recorded last: the comparisons above need the previous values, and the next
  // call compares with these.
  m->origin_x = x, m->origin_y = y;
  m->dim_width = width, m->dim_height = height;
  if (w) {
    m->win_left = w->pixel_left, m->win_top = w->pixel_top;
    m->win_height = box_height, m->win_width = box_width;
    m->win_vscroll = w->vscroll;
  }
}

// --- Pools ----------------------------------------------------------------------------------

// Rows of M whose glyphs lay in OLD (COUNT glyphs) point into FRESH.  Rows
// made current swap storage between the two pools, so any row may lie in either.
static void rebase_rows(glyph_matrix *m, const glyph *old, int64_t count, glyph *fresh) {
  // Matrices that own their glyphs are not concerned by a pool that moves.
  if (!m || !m->pool) return;
  // The range test is made on integers, because ordering pointers into unrelated arrays has no
  // defined result.
  uintptr_t lo = uintptr_t(old), hi = uintptr_t(old + count);
  // Covers spare rows as well, whose pointers would otherwise still refer to the old array after
  // it is freed.
  for (int i = 0; i < m->rows_alloc; i++) {
    glyph_row *row = matrix_row(m, i);
    uintptr_t p = uintptr_t(row->areas[area_left_margin]);
    if (p < lo || p >= hi) continue;
    // Keeps each pointer's offset, the end pointer's included. This works because the glyphs were
    // copied to the same offsets in the new array.
    for (int a = 0; a <= area_end; a++) row->areas[a] = fresh + (row->areas[a] - old);
  }
}

static void rebase_window_rows(window *w, const glyph *old, int64_t count, glyph *fresh) {
  for (;;) {
    if (WINDOWP(w->contents)) {
      rebase_window_rows(XWINDOW(w->contents), old, count, fresh);
    } else {
      rebase_rows(w->desired_matrix, old, count, fresh);
      rebase_rows(w->current_matrix, old, count, fresh);
    }
    if (!WINDOWP(w->next_sibling)) return;
    w = XWINDOW(w->next_sibling);
  }
}

// The frame whose pools are being grown, so that its rows follow the glyphs.
static frame *pool_owner;

// Returns whether the pool's shape changed, which can be so without any new allocation; rows are
// then at the wrong places and the caller must lay them out again.
bool realloc_glyph_pool(glyph_pool *pool, int width, int height) {
  bool changed = !pool->glyph_array || height != pool->row_count || width != pool->col_count;
  // Multiplied in 64 bits, as the product of two ints may not fit into one.
  int64_t needed = int64_t(width) * height;
  if (pool->glyph_alloc < needed) {
    // A fresh array, so that a failure leaves the old one and every row in it alone.
    ptrdiff_t old = pool->glyph_alloc, n = 0;
    // Growing from 2000 glyphs to a need of 2100 asks for 3000, so a frame enlarged step by step
    // does not copy its glyphs at each step.
    ptrdiff_t want = needed > old + old / 2 ? ptrdiff_t(needed) : old + old / 2;  // by half again, at least
    glyph *fresh;
    if (old == 0) {
      // Zeroed by the allocator, whose fresh pages stay untouched until
      // something is drawn: a batch run never draws on its initial frame.
      n = want;
      fresh = static_cast<glyph *>(xzalloc(size_t(n) * sizeof(glyph)));
    } else {
      fresh = static_cast<glyph *>(xpalloc(nullptr, &n, want, -1, sizeof(glyph)));
      std::memcpy(static_cast<void *>(fresh), pool->glyph_array, old * sizeof(glyph));
      std::memset(static_cast<void *>(fresh + old), 0, (n - old) * sizeof(glyph));
    }
    glyph *old_base = pool->glyph_array;
    // Without an owner no rows are known that could point here. All matrices of the frame are
    // searched, since a row of either kind may lie in this pool.
    if (pool_owner && old_base) {
      rebase_rows(pool_owner->desired_matrix, old_base, old, fresh);
      rebase_rows(pool_owner->current_matrix, old_base, old, fresh);
      if (WINDOWP(pool_owner->root_window)) rebase_window_rows(XWINDOW(pool_owner->root_window), old_base, old, fresh);
    }
    // Freed only after the rows were rebased, which still computes offsets from the old array.
    xfree(old_base);
    pool->glyph_array = fresh;
    pool->glyph_alloc = n;
  }
  // The array is never made smaller; a smaller frame just uses less of it.
  pool->row_count = height;
  pool->col_count = width;
  return changed;
}

// --- Allocation walks -----------------------------------------------------------------------

struct dimension {
  int width, height;
};

static glyph_matrix *new_glyph_matrix(glyph_pool *pool) {
  // Zeroed memory is a valid empty matrix: no rows, no size. A null pool marks a matrix that owns
  // its rows' glyphs, and free_glyph_matrix goes by that.
  glyph_matrix *m = static_cast<glyph_matrix *>(xzalloc(sizeof(glyph_matrix)));
  m->pool = pool;
  return m;
}

static void allocate_matrices_for_window_redisplay(window *w) {
  for (;;) {
    if (WINDOWP(w->contents)) {
      allocate_matrices_for_window_redisplay(XWINDOW(w->contents));
    } else {
      if (!w->desired_matrix) w->desired_matrix = new_glyph_matrix(nullptr);
      if (!w->current_matrix) w->current_matrix = new_glyph_matrix(nullptr);
      // Both matrices get the same size, because assign_row trades row storage between them and
      // each side must have room for the other's glyphs.
      int width = required_matrix_width(w), height = required_matrix_height(w);
      adjust_glyph_matrix(w, w->desired_matrix, 0, 0, width, height);
      adjust_glyph_matrix(w, w->current_matrix, 0, 0, width, height);
    }
    if (!WINDOWP(w->next_sibling)) return;
    w = XWINDOW(w->next_sibling);
  }
}

// Bits the walk collects for its caller. Any of them makes a refit necessary even if the pools
// kept their shape.
enum { new_leaf_matrices = 1, leaf_matrix_changes = 2 };

// Places the leaves from X, Y on and returns the size they take up together. With DIM_ONLY_P it
// measures and creates missing matrices but lays out no row, so it can run before the pools are
// sized.
static dimension allocate_matrices_for_frame_redisplay(window *w, int x, int y, bool dim_only_p, int *flags) {
  frame *f = XFRAME(w->frame);
  // Direction is a matter of the parent. The root and its siblings have none and are therefore
  // stacked from top to bottom.
  bool horizontal = WINDOWP(w->parent) && XWINDOW(w->parent)->is_horizontal_combination;
  dimension total = {0, 0};
  for (;;) {
    dimension d;
    if (WINDOWP(w->contents)) {
      d = allocate_matrices_for_frame_redisplay(XWINDOW(w->contents), x, y, dim_only_p, flags);
    } else {
      // The two matrices are created together, so a missing desired matrix stands for both.
      if (!w->desired_matrix) {
        w->desired_matrix = new_glyph_matrix(f->desired_pool);
        w->current_matrix = new_glyph_matrix(f->current_pool);
        *flags |= new_leaf_matrices;
      }
      d = {required_matrix_width(w), required_matrix_height(w)};
      glyph_matrix *m = w->desired_matrix;
      if (m->origin_x != x || m->origin_y != y || m->dim_width != d.width || m->dim_height != d.height ||
          m->left_margin_count != margin_glyphs_to_reserve(w, d.width, w->left_margin_cols) ||
          m->right_margin_count != margin_glyphs_to_reserve(w, d.width, w->right_margin_cols))
        *flags |= leaf_matrix_changes;
      if (!dim_only_p) {
        adjust_glyph_matrix(w, w->desired_matrix, x, y, d.width, d.height);
        adjust_glyph_matrix(w, w->current_matrix, x, y, d.width, d.height);
      }
    }
    if (horizontal) {
      // Side by side, widths add up and the greatest height counts; stacked, it is the reverse.
      // Two windows of 40 by 20 side by side above one of 80 by 1 give 80 by 21.
      x += d.width;
      total.width += d.width;
      if (d.height > total.height) total.height = d.height;
    } else {
      y += d.height;
      total.height += d.height;
      if (d.width > total.width) total.width = d.width;
    }
    if (!WINDOWP(w->next_sibling)) return total;
    w = XWINDOW(w->next_sibling);
  }
}

// --- Frames ---------------------------------------------------------------------------------

static void set_frame_garbaged(frame *f) {
  // The global flag tells that some frame needs redrawing, the one in the frame tells which.
  frame_garbaged = true;
  fset_redisplay(f);
  f->garbaged = true;
}

// The glyphs of the current frame matrix's used text areas, saved over a
// refit that keeps the frame's size; one block, so that nothing leaks when
// allocating it fails.
struct saved_frame_glyphs {
  glyph *glyphs;
  int16_t *used;
};

static saved_frame_glyphs save_current_frame_glyphs(glyph_matrix *m) {
  // The sum of the used counts sizes the copy, so the rows are packed without gaps and have to be
  // read back in the same order.
  int64_t total = 0;
  for (int i = 0; i < m->row_count; i++) total += matrix_row(m, i)->area_used[area_text];
  saved_frame_glyphs s;
  // One element more than needed keeps both requests above zero for a matrix without rows or
  // glyphs.
  s.used = static_cast<int16_t *>(xnmalloc(m->row_count + 1, sizeof(int16_t)));
  s.glyphs = static_cast<glyph *>(xnmalloc(total + 1, sizeof(glyph)));
  glyph *p = s.glyphs;
  for (int i = 0; i < m->row_count; i++) {
    glyph_row *row = matrix_row(m, i);
    s.used[i] = row->area_used[area_text];
    // Copied row by row through the pointers, since after swaps a row may lie anywhere in the
    // pools.
    std::memcpy(static_cast<void *>(p), row->areas[area_text], s.used[i] * sizeof(glyph));
    p += s.used[i];
  }
  return s;
}

// M must have as many rows as when it was saved, at the same width; the caller makes sure by
// comparing dimensions. Both buffers are freed here, so a saved copy can be restored only once.
static void restore_current_frame_glyphs(glyph_matrix *m, saved_frame_glyphs s) {
  const glyph *p = s.glyphs;
  for (int i = 0; i < m->row_count; i++) {
    glyph_row *row = matrix_row(m, i);
    std::memcpy(static_cast<void *>(row->areas[area_text]), p, s.used[i] * sizeof(glyph));
    row->area_used[area_text] = s.used[i];
    // A frame row is all text area, so its margin counts must be zero for the row to pass as
    // complete.
    row->area_used[area_left_margin] = row->area_used[area_right_margin] = 0;
    p += s.used[i];
  }
  xfree(s.glyphs);
  xfree(s.used);
}

static void adjust_frame_glyphs_for_frame_redisplay(frame *f) {
  int top = frame_top_margin(f);
  if (!f->desired_pool) {
    f->desired_pool = static_cast<glyph_pool *>(xzalloc(sizeof(glyph_pool)));
    f->current_pool = static_cast<glyph_pool *>(xzalloc(sizeof(glyph_pool)));
    f->desired_matrix = new_glyph_matrix(f->desired_pool);
    f->current_matrix = new_glyph_matrix(f->current_pool);
  }
  window *root = XWINDOW(f->root_window);
  int flags = 0;
  // First walk, for measuring only. It also creates the matrices of new leaves, whose rows can be
  // placed after the pools are large enough.
  dimension dim = allocate_matrices_for_frame_redisplay(root, 0, top, true, &flags);
  // The rows above the windows belong to the frame matrix alone, so the windows' total does not
  // include them.
  dim.height += top;

  // Set just around the two calls, so that growing a pool moves the pointers of this frame's rows
  // and of no other.
  pool_owner = f;
  // Both pools are given the same shape each time, so the answer for one serves for both.
  bool pool_changed = realloc_glyph_pool(f->desired_pool, dim.width, dim.height);
  realloc_glyph_pool(f->current_pool, dim.width, dim.height);
  pool_owner = nullptr;

  if (pool_changed || flags != 0) {
    // Second walk, which now lays out the window rows in the sized pools.
    allocate_matrices_for_frame_redisplay(root, 0, top, false, &flags);
    glyph_matrix *cur = f->current_matrix;
    if (dim.width != f->total_cols || dim.height != f->total_lines) {
      // The windows do not add up to the frame's size yet. The frame matrices are left as they
      // are, to be fitted once the sizes agree.
      if (pool_changed) set_frame_garbaged(f);
    } else if (display_completed && !f->garbaged && dim.width == cur->dim_width && dim.height == cur->dim_height &&
               !showing_window_margins_p(root)) {
      // The frame kept its size and its contents are on the screen, so the glyphs are carried over
      // the refit and a full redraw is avoided. Fitting the matrix would otherwise lose track of
      // which row has which glyphs.
      saved_frame_glyphs saved = save_current_frame_glyphs(cur);
      adjust_glyph_matrix(nullptr, f->desired_matrix, 0, 0, dim.width, dim.height);
      adjust_glyph_matrix(nullptr, cur, 0, 0, dim.width, dim.height);
      restore_current_frame_glyphs(cur, saved);
      // Comes last, since it reads the enabled flags of the frame's rows and declares the shared
      // glyphs valid for the windows.
      fake_current_matrices(root);
    } else {
      adjust_glyph_matrix(nullptr, f->desired_matrix, 0, 0, dim.width, dim.height);
      adjust_glyph_matrix(nullptr, cur, 0, 0, dim.width, dim.height);
      // Nothing on the screen can be matched to the new rows, so the frame is drawn from scratch.
      set_frame_garbaged(f);
    }
  } else if (f->output_method != output_initial && !noninteractive && initialized) {
    // Neither pools nor windows changed, but the frame matrices may never have been fitted because
    // the sizes disagreed when the pools were made. They are caught up on here.
    bool fitted = false;
    for (glyph_matrix *m : {f->desired_matrix, f->current_matrix})
      if (m->row_count == 0 || !m->row_array) {
        adjust_glyph_matrix(nullptr, m, 0, 0, dim.width, dim.height);
        fitted = true;
      }
    if (fitted) set_frame_garbaged(f);
  }
}

// Place a bar pseudo-window of F (made when missing) at TOP_PIXEL, TOP_LINE
// with LINES lines of HEIGHT pixels, as wide as the frame inside its border.
static void fit_bar_window(frame *f, lisp_object *bar, int top_pixel, int top_line, int lines, int height) {
  // Made on first use and kept in the frame; free_glyphs sets the bar to nil, after which the next
  // call makes a new window.
  if (!WINDOWP(*bar)) {
    window *w = make_window();
    w->frame = make_lisp_frame(f);
    w->is_pseudo_window = true;
    *bar = make_lisp_window(w);
  }
  window *w = XWINDOW(*bar);
  w->pixel_left = w->left_col = 0;
  w->pixel_top = top_pixel;
  w->top_line = top_line;
  w->total_cols = f->total_cols;
  w->pixel_width = f->native_width - 2 * FRAME_INTERNAL_BORDER_WIDTH(f);
  w->total_lines = lines;
  w->pixel_height = height;
  // Called after the geometry is set, as the matrices' size is derived from it.
  allocate_matrices_for_window_redisplay(w);
}

static void adjust_frame_glyphs_for_window_redisplay(frame *f) {
  allocate_matrices_for_window_redisplay(XWINDOW(f->root_window));
  bool tab_bar_below_tool_bar = !NILP(symbol_value_or_nil(Qtab_bar_position));
  // The tool bar precedes the tab bar only if it is at the top and a tab bar position is set. With
  // a menu bar of 20 pixels and a tool bar of 40, the tab bar then starts at 60.
  bool tool_bar_above_tab_bar = tab_bar_below_tool_bar && EQ(f->tool_bar_position, Qtop);
  fit_bar_window(f, &f->tab_bar_window, f->menu_bar_height + (tool_bar_above_tab_bar ? f->tool_bar_height : 0),
                 f->menu_bar_lines + (tool_bar_above_tab_bar ? f->tool_bar_lines : 0), f->tab_bar_lines,
                 f->tab_bar_height);
  // At the bottom the position is counted back from the frame's lower edge: height 700 and a tool
  // bar of 40 place it at 660.
  if (EQ(f->tool_bar_position, Qbottom))
    fit_bar_window(f, &f->tool_bar_window, f->native_height - f->tool_bar_height, f->text_lines - f->tool_bar_lines,
                   f->tool_bar_lines, f->tool_bar_height);
  else
    fit_bar_window(f, &f->tool_bar_window, f->menu_bar_height + (tab_bar_below_tool_bar ? 0 : f->tab_bar_height),
                   f->menu_bar_lines + (tab_bar_below_tool_bar ? 0 : f->tab_bar_lines), f->tool_bar_lines,
                   f->tool_bar_height);
}

void adjust_frame_glyphs(frame *f) {
  // Input is held off until rows, pools and counts agree again; in between, pointers may refer to
  // storage that is about to be replaced.
  block_input();
  if (FRAME_WINDOW_P(f))
    adjust_frame_glyphs_for_window_redisplay(f);
  else if (FRAME_LIVE_P(f))
    adjust_frame_glyphs_for_frame_redisplay(f);
  size_t cols = f->text_cols > 0 ? size_t(f->text_cols) : 0;
  // Four bytes for each text column and one more, so 321 for 80 columns. A negative column count
  // is taken as 0, leaving one byte.
  f->mode_spec_buffer = static_cast<char *>(xrealloc(f->mode_spec_buffer, 4 * cols + 1));
  f->glyphs_initialized = true;
  unblock_input();
}

// --- Freeing --------------------------------------------------------------------------------

void free_glyph_matrix(glyph_matrix *m) {
  if (!m) return;
  // Rows on a pool only borrow their glyphs. Otherwise areas[area_left_margin] is the start of the
  // allocated block, and all allocated rows are freed, not just those in use.
  if (!m->pool)
    for (int i = 0; i < m->rows_alloc; i++) xfree(m->row_array[i].areas[area_left_margin]);
  xfree(m->row_array);
  xfree(m);
}

void free_window_matrices(window *w) {
  for (;;) {
    if (WINDOWP(w->contents)) {
      free_window_matrices(XWINDOW(w->contents));
    } else {
      free_glyph_matrix(w->current_matrix);
      free_glyph_matrix(w->desired_matrix);
      // Reset so that later walks see a leaf without matrices instead of freed memory.
      w->current_matrix = w->desired_matrix = nullptr;
    }
    if (!WINDOWP(w->next_sibling)) return;
    w = XWINDOW(w->next_sibling);
  }
}

static void free_glyph_pool(glyph_pool *pool) {
  if (!pool) return;
  xfree(pool->glyph_array);
  xfree(pool);
}

void free_glyphs(frame *f) {
  // Makes a second call harmless: the flag is cleared below and set again only by
  // adjust_frame_glyphs.
  if (!f || !f->glyphs_initialized) return;
  block_input();
  f->glyphs_initialized = false;
  if (frame_matrix_frame == f) frame_matrix_frame = nullptr;  // no update mirrors into freed rows
  if (WINDOWP(f->root_window)) free_window_matrices(XWINDOW(f->root_window));
  for (lisp_object *bar : {&f->tab_bar_window, &f->tool_bar_window})
    if (WINDOWP(*bar)) {
      free_window_matrices(XWINDOW(*bar));
      *bar = Qnil;
    }
  free_glyph_matrix(f->desired_matrix);
  free_glyph_matrix(f->current_matrix);
  f->desired_matrix = f->current_matrix = nullptr;
  free_glyph_pool(f->desired_pool);
  free_glyph_pool(f->current_pool);
  f->desired_pool = f->current_pool = nullptr;
  unblock_input();
}

// Frees the glyphs of all frames; those already freed are passed over.
void check_glyph_memory() {
  lisp_object tail, frame;
  FOR_EACH_FRAME(tail, frame) free_glyphs(XFRAME(frame));
}

bool frame_glyphs_initialized(frame *f) { return f->glyphs_initialized; }

void mark_glyph_matrix(glyph_matrix *m) {
  if (!m) return;
  // Stays within both counts, so it never reads past the rows that are really allocated.
  for (int i = 0; i < m->row_count && i < m->rows_alloc; i++) {
    glyph_row *row = matrix_row(m, i);
    // The strings of a disabled row are not kept alive, so its glyphs may name objects already
    // collected. For the same reason a row must not be enabled again with its old glyphs if these
    // came from strings.
    if (!row->enabled) continue;
    for (int a = 0; a < area_end; a++)
      for (glyph *g = row->areas[a], *e = g + row->area_used[a]; g < e; g++)
        if (STRINGP(g->source)) mark_object(g->source);
  }
}

// --- The checker ----------------------------------------------------------------------------

static char fault_text[160];

static const char *fault(const char *what, int row, const window *w) {
  // The message lives in one static buffer, so the returned text holds only until the next fault
  // is reported.
  std::snprintf(fault_text, sizeof fault_text, "%s (row %d%s%jd)", what, row, w ? " of window " : "",
                intmax_t(w ? w->sequence_number : 0));
  return fault_text;
}

// ROW's areas are in order and, when it is enabled, its used counts within them.
static const char *check_row(glyph_row *row, int r, const window *w) {
  for (int a = 0; a < area_end; a++) {
    if (row->areas[a] > row->areas[a + 1]) return fault("areas out of order", r, w);
    // Counts of a disabled row may be left over from an earlier layout and are not held against
    // it.
    if (row->enabled && (row->area_used[a] < 0 || row->area_used[a] > row_area_capacity(row, a)))
      return fault("area overfull", r, w);
  }
  return nullptr;
}

// The row of a frame's pools that G starts, or -1 when G starts none; rows of
// the current pool count after those of the desired one.
static int64_t pool_row_of(frame *f, const glyph *g) {
  for (glyph_pool *pool : {f->desired_pool, f->current_pool}) {
    // Compared as integers, since G need not point into this pool at all.
    uintptr_t lo = uintptr_t(pool->glyph_array), p = uintptr_t(g);
    int64_t cells = int64_t(pool->row_count) * pool->col_count;
    if (p < lo || p >= lo + uintptr_t(cells) * sizeof(glyph)) continue;
    int64_t offset = g - pool->glyph_array;
    // A pointer inside the pool but not at the start of a row means a misplaced row, and is
    // answered like one outside the pools.
    if (pool->col_count == 0 || offset % pool->col_count != 0) return -1;
    // Rows of the two pools are numbered in one sequence: with desired 24 rows of 80, offset 160
    // in the current pool is row 2 + 24 = 26.
    return offset / pool->col_count + (pool == f->current_pool ? f->desired_pool->row_count : 0);
  }
  return -1;
}

// Whether frame matrix M is fitted to its pool (else it waits for the frame's size to settle).
static bool frame_matrix_settled(glyph_matrix *m) {
  return m->row_count > 0 && m->dim_width == m->pool->col_count && m->dim_height == m->pool->row_count;
}

// Returns the first fault found in a text-terminal leaf, or null. FM is the frame matrix of the
// same kind, desired or current, whose rows the window rows must point into.
static const char *check_leaf_pooled(window *w, glyph_matrix *m, glyph_pool *pool, glyph_matrix *fm) {
  if (!m) return fault("leaf without a matrix", -1, w);
  if (m->pool != pool) return fault("window matrix on the wrong pool", -1, w);
  if (m->dim_width != w->total_cols || m->dim_height != w->total_lines || m->row_count != m->dim_height)
    return fault("window matrix size differs from the window's", -1, w);
  int left = margin_glyphs_to_reserve(w, m->dim_width, w->left_margin_cols);
  int right = margin_glyphs_to_reserve(w, m->dim_width, w->right_margin_cols);
  if (m->left_margin_count != left || m->right_margin_count != right) return fault("margins not as reserved", -1, w);
  // Until the frame's size settles, the windows need not tile it yet.
  bool settled = frame_matrix_settled(fm);
  if (settled && (m->origin_x != w->left_col || m->origin_y != w->top_line))
    return fault("window matrix origin", -1, w);
  for (int i = 0; i < m->row_count; i++) {
    glyph_row *row = matrix_row(m, i);
    if (const char *bad = check_row(row, i, w)) return bad;
    if (row->areas[area_end] - row->areas[0] != m->dim_width) return fault("window row of the wrong width", i, w);
    int fr = m->origin_y + i;
    // The rule that mirroring keeps up: a window row starts origin_x glyphs into its frame row, in
    // the very same storage.
    if (settled && (fr >= fm->row_count || matrix_row(fm, fr)->areas[0] + m->origin_x != row->areas[0]))
      return fault("window row does not alias its frame row", i, w);
    // Line rows have no margins, and margins that fill the whole width were cut down, so both are
    // exempt. The right margin may be one glyph wider than reserved, to hold the border.
    if (!line_row_p(w, m, i, m->row_count, true) && left + right < m->dim_width &&
        (row->areas[area_text] - row->areas[0] != left ||
         row->areas[area_end] - row->areas[area_right_margin] < right ||
         row->areas[area_end] - row->areas[area_right_margin] > right + 1))
      return fault("row margins not as reserved", i, w);
  }
  return nullptr;
}

static const char *check_leaf_own(window *w, glyph_matrix *m) {
  if (!m) return fault("leaf without a matrix", -1, w);
  if (m->pool) return fault("window-system matrix on a pool", -1, w);
  if (m->dim_width != required_matrix_width(w) || m->dim_height != required_matrix_height(w) ||
      m->row_count != m->dim_height || m->rows_alloc < m->row_count)
    return fault("window matrix size differs from the window's", -1, w);
  if (m->left_margin_count != margin_glyphs_to_reserve(w, m->dim_width, w->left_margin_cols) ||
      m->right_margin_count != margin_glyphs_to_reserve(w, m->dim_width, w->right_margin_cols))
    return fault("margins not as reserved", -1, w);
  for (int i = 0; i < m->row_count; i++) {
    glyph_row *row = matrix_row(m, i);
    if (const char *bad = check_row(row, i, w)) return bad;
    // Wider is allowed here, because rows keep their storage when only the width of a matrix
    // shrinks.
    if (row->areas[area_end] - row->areas[0] < m->dim_width) return fault("row narrower than its matrix", i, w);
  }
  return nullptr;
}

// Applies the check that fits the kind of frame to both matrices of each leaf and stops at the
// first fault.
static const char *check_window_tree(frame *f, window *w) {
  for (;;) {
    if (WINDOWP(w->contents)) {
      if (const char *bad = check_window_tree(f, XWINDOW(w->contents))) return bad;
    } else if (FRAME_WINDOW_P(f)) {
      if (const char *bad = check_leaf_own(w, w->desired_matrix)) return bad;
      if (const char *bad = check_leaf_own(w, w->current_matrix)) return bad;
    } else {
      if (const char *bad = check_leaf_pooled(w, w->desired_matrix, f->desired_pool, f->desired_matrix))
        return bad;
      if (const char *bad = check_leaf_pooled(w, w->current_matrix, f->current_pool, f->current_matrix))
        return bad;
    }
    if (!WINDOWP(w->next_sibling)) return nullptr;
    w = XWINDOW(w->next_sibling);
  }
}

// Both frame matrices' rows start at distinct rows of the two pools (rows
// made current or moved by line scrolling trade places, never share).
static const char *check_frame_matrices(frame *f) {
  glyph_matrix *ms[] = {f->desired_matrix, f->current_matrix};
  glyph_pool *pools[] = {f->desired_pool, f->current_pool};
  for (int k = 0; k < 2; k++) {
    if (!ms[k] || ms[k]->pool != pools[k]) return fault("frame matrix not on its pool", -1, nullptr);
    if (int64_t(pools[k]->row_count) * pools[k]->col_count > pools[k]->glyph_alloc)
      return fault("pool too small", -1, nullptr);
  }
  // Without matrices fitted to their pools the rows have no definite places yet, so there is
  // nothing more to compare.
  if (!frame_matrix_settled(ms[0]) || !frame_matrix_settled(ms[1])) return nullptr;
  if (pools[0]->col_count != pools[1]->col_count || pools[0]->row_count != pools[1]->row_count)
    return fault("pools of different sizes", -1, nullptr);
  // One mark for each row of both pools, as a row of either matrix may lie in either pool. More
  // than 256 marks, that is pools of over 128 rows, go to the heap.
  int64_t slots = 2 * int64_t(pools[0]->row_count);
  char stack[256];
  char *seen = slots <= 256 ? stack : static_cast<char *>(xmalloc(size_t(slots)));
  // All marks start at 0. A row adds 1 to the mark of its slot, so finding a mark already set
  // means that two rows share glyphs.
  std::memset(seen, 0, size_t(slots));
  const char *bad = nullptr;
  for (glyph_matrix *m : ms)
    for (int i = 0; i < m->row_count && !bad; i++) {
      glyph_row *row = matrix_row(m, i);
      int64_t slot = pool_row_of(f, row->areas[0]);
      if ((bad = check_row(row, i, nullptr))) break;
      if (slot < 0 || row->areas[area_end] - row->areas[0] != m->dim_width)
        bad = fault("frame row not on a row of the pools", i, nullptr);
      else if (seen[slot]++)
        bad = fault("two frame rows share glyphs", i, nullptr);
    }
  // Faults are kept in `bad' instead of being returned from the loop, so that the marks are freed
  // on the way out.
  if (seen != stack) xfree(seen);
  return bad;
}

// Null means that no fault was found or that there is nothing to check, such as a frame whose
// glyphs are not set up.
const char *check_glyph_matrices(frame *f) {
  if (!f->glyphs_initialized || !WINDOWP(f->root_window)) return nullptr;
  if (FRAME_WINDOW_P(f)) {
    if (const char *bad = check_window_tree(f, XWINDOW(f->root_window))) return bad;
    for (lisp_object bar : {f->tab_bar_window, f->tool_bar_window})
      if (WINDOWP(bar))
        if (const char *bad = check_window_tree(f, XWINDOW(bar))) return bad;
    return nullptr;
  }
  if (!FRAME_LIVE_P(f)) return nullptr;
  if (!f->desired_pool || !f->current_pool) return fault("frame without pools", -1, nullptr);
  // Must come before the windows: their check reads the frame matrices and their pools, whose
  // presence is established here.
  if (const char *bad = check_frame_matrices(f)) return bad;
  return check_window_tree(f, XWINDOW(f->root_window));
}
