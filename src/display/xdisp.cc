// Redisplay, at its least: the marks that changes leave for the next
// redisplay (`windows_or_buffers_changed', `update_mode_lines',
// `frame_garbaged'), and the message entry points with their standard-error
// path: on the initial terminal, as in a batch run, a message is a line on
// standard error, after any unfinished line of batch output.

#include "xdisp.h"

#include <cmath>
#include <initializer_list>
#include <iterator>
#include <cstdio>
#include <cstring>

#include "alloc.h"
#include "eval.h"
#include "buffer.h"
#include "composite.h"
#include "doprnt.h"
#include "indent.h"
#include "iterator.h"
#include "data.h"
#include "dispnew.h"
#include "fns.h"
#include "font.h"
#include "frame.h"
#include "keyboard.h"
#include "minibuf.h"
#include "print.h"
#include "rerid.h"
#include "search.h"
#include "sysdep.h"
#include "terminal.h"
#include "textconv.h"
#include "window.h"

// Zero means no window but the selected one needs a look, and 2 means some others may, with the
// marks on windows, frames and buffers telling which. needs_no_redisplay accepts both values; any
// other, such as the 177 stored by update_redisplay_ticks, makes it refuse for every window.
int windows_or_buffers_changed;
// Follows the same convention as windows_or_buffers_changed: 0 or 2 leaves the decision to the
// marks on single windows and buffers, while any other value defeats needs_no_redisplay
// everywhere.
int update_mode_lines;
bool frame_garbaged;

// Raises the mark only from 0, so a stronger value already there, such as 177, is not weakened to
// 2.
void redisplay_other_windows() {
  if (windows_or_buffers_changed == 0) windows_or_buffers_changed = 2;
}

void wset_redisplay(window *w) {
  // The selected window is always looked at.
  if (!EQ(make_lisp_window(w), selected_window)) redisplay_other_windows();
  // Set for the selected window too: needs_no_redisplay tests this flag whatever the global mark
  // says. It stays set until mark_window_display_accurate_1 is told the window is accurate.
  w->needs_redisplay = true;
}

// Unlike wset_redisplay, this raises the global mark even for the frame of the selected window,
// since the other windows on that frame are affected as well.
void fset_redisplay(frame *f) {
  redisplay_other_windows();
  f->redisplay = true;
}

// Marks the text of B for redisplay, provided some window shows it. With one window, the selected
// one, the text mark alone is enough; with two windows, or one that is not selected, the global
// mark is raised as well so that redisplay looks beyond the selected window.
void bset_redisplay(buffer *b) {
  buffer *base = b->base_buffer ? b->base_buffer : b;
  // The window count is read from the base buffer, so an indirect buffer goes by its base's count.
  // A count of 0 returns before anything is marked, and the text's flag then stays as it was.
  int n = base->window_count;
  if (n == 0) return;
  if (n > 1 || !(WINDOW_LIVE_P(selected_window) && XBUFFER(XWINDOW(selected_window)->contents) == b))
    redisplay_other_windows();
  b->text->redisplay = true;
}

// Makes no check of the window count, unlike bset_redisplay, so a buffer in no window is marked
// too. A value of update_mode_lines other than 0 is kept.
void bset_update_mode_line(buffer *b) {
  if (update_mode_lines == 0) update_mode_lines = 2;
  b->text->redisplay = true;
}

// The stale flag asks for the mode line itself and wset_redisplay brings the window to redisplay's
// notice. Either one alone makes needs_no_redisplay false for this window, but only wset_redisplay
// raises the global mark for a window that is not selected.
void wset_update_mode_line(window *w) {
  w->mode_line_stale = true;
  wset_redisplay(w);
}

DEFUN("set-buffer-redisplay", Fset_buffer_redisplay, Sset_buffer_redisplay, 4, 4, 0,
      "Flag the current buffer as needing redisplay.\n"
      "Its arguments are ignored, so it can serve as a variable watcher.")
(lisp_object symbol, lisp_object newval, lisp_object op, lisp_object where) {
  (void)symbol, (void)newval, (void)op, (void)where;
  // Works on the current buffer, not on the WHERE argument a watcher receives. The optimization
  // flag set next lasts until mark_window_display_accurate_1 clears it after an accurate display
  // of the buffer.
  bset_update_mode_line(current_buffer);
  current_buffer->prevent_redisplay_optimizations = true;
  return Qnil;
}

// --- Window boxes ---------------------------------------------------------------------------

int mode_line_face_id(window *w) {
  lisp_object window = make_lisp_window(w);
  // A window looks active in three cases: inactive faces are switched off, it is selected, or the
  // minibuffer is selected and was entered from it. The last case keeps the user's window
  // highlighted while a prompt is being answered.
  bool active = !mode_line_in_non_selected_windows || EQ(window, selected_window) ||
                (minibuf_level > 0 && !NILP(minibuf_selected_window) && EQ(selected_window, minibuf_window) &&
                 EQ(minibuf_selected_window, window));
  return active ? MODE_LINE_ACTIVE_FACE_ID : MODE_LINE_INACTIVE_FACE_ID;
}

// Guesses the height of a mode, header or tab line that has not been drawn yet. On a text frame
// that is 1 row; on a graphical one the face's font is preferred, then the frame's default font,
// then the frame's line height.
int estimate_mode_line_height(frame *f, int face_id) {
  if (!FRAME_WINDOW_P(f)) return 1;
  font *fnt = frame_default_font(f);
  int height = fnt ? fnt->height : f->line_height;
  // Early in start-up there may be no face cache, or the face is not realized yet.
  face *fc = FACE_FROM_ID_OR_NULL(f, face_id);
  if (fc) {
    // The face's own font overrides the default font, since a mode line may use a larger or
    // smaller one. A face without a font keeps the height found above.
    if (fc->font) height = normal_char_height(fc->font, -1);
    // The box has an edge above and one below the text, so its width counts twice: a 16-pixel font
    // with a 2-pixel box gives 20. A zero or negative width adds nothing.
    if (fc->box_horizontal_width > 0) height += 2 * fc->box_horizontal_width;
  }
  return height;
}

// The row of W's current matrix that shows line WHICH, or null.
static glyph_row *line_row(window *w, window_line which) {
  // A window may have no matrix yet, or one with no rows allocated, and callers then fall back on
  // an estimate.
  glyph_matrix *m = w->current_matrix;
  if (!m || m->row_count <= 0 || !m->row_array) return nullptr;
  // The mode line is the last row and the tab line the first; the header line comes second when
  // the matrix has a tab line and first otherwise. In a one-row matrix with a tab line the header
  // index is 1, which the bound below turns into null.
  int i = which == line_mode ? m->row_count - 1 : which == line_tab ? 0 : m->has_tab_line ? 1 : 0;
  return i < m->row_count ? matrix_row(m, i) : nullptr;
}

// Gives the address of the cached height so that current_line_height can store into it. A negative
// value there means not known; 0 counts as a known height.
static int32_t *line_cache(window *w, window_line which) {
  return which == line_mode ? &w->mode_line_height : which == line_header ? &w->header_line_height
                                                                          : &w->tab_line_height;
}

// Only the mode line's face depends on which window is selected; the header and tab lines use one
// fixed face each.
static int line_face_id(window *w, window_line which) {
  return which == line_mode ? mode_line_face_id(w) : which == line_header ? HEADER_LINE_FACE_ID : TAB_LINE_FACE_ID;
}

// Returns the cached height, or else finds one and stores it. The stored value may be a mere
// estimate, and it is returned from then on until something makes the cache negative again, so
// code that changes a line's height or face has to reset the cache.
int current_line_height(window *w, window_line which) {
  int32_t *cache = line_cache(w, which);
  if (*cache >= 0) return *cache;
  glyph_row *row = line_row(w, which);
  // A row of height 0 has not been laid out, so it is treated like a missing row and the height is
  // estimated from the face.
  int height = row && row->height != 0 ? row->height
                                       : estimate_mode_line_height(XFRAME(w->frame), line_face_id(w, which));
  return *cache = height;
}

// A line's height by the checking rule: only a row really shown as such a
// line counts, and nothing is stored.
static int checked_line_height(window *w, window_line which) {
  // A height cached by current_line_height wins here too, so the two rules can differ only while
  // the cache is negative.
  int cache = *line_cache(w, which);
  if (cache >= 0) return cache;
  glyph_row *row = line_row(w, which);
  // The row's flag matters because the same matrix position may hold ordinary text, for instance
  // before the window first gets a header line. Such a row has a height, but not the line's
  // height.
  return row && row->mode_line ? row->height : estimate_mode_line_height(XFRAME(w->frame), line_face_id(w, which));
}

// A negative width in the window means it has none of its own and takes the frame's. Zero is a
// real setting, a window without that fringe, so the test must be >= 0.
int window_fringe_width(const window *w, bool left) {
  const frame *f = XFRAME(w->frame);
  int own = left ? w->left_fringe_width : w->right_fringe_width;
  return own >= 0 ? own : left ? f->left_fringe_width : f->right_fringe_width;
}

// Width in pixels of one area, or, for a value that names none of the three, of the whole box
// without scroll bar and right divider. For an 800-pixel window with a 16-pixel bar, 10-pixel
// columns, a 2-column left margin and two 8-pixel fringes, the text gets 800 - 16 - 20 - 16 = 748.
int window_box_width(window *w, glyph_row_area area) {
  int width = w->pixel_width;
  // A pseudo window has its full pixel width whatever area is asked for: no margins, fringes, bar
  // or divider are taken off.
  if (!w->is_pseudo_window) {
    int cw = XFRAME(w->frame)->column_width;
    width -= window_scroll_bar_area_width(w) + window_right_divider_width(w);
    if (area == area_text)
      width -= cw * (w->left_margin_cols + w->right_margin_cols) + window_fringe_width(w, true) + window_fringe_width(w, false);
    else if (area == area_left_margin)
      width = cw * w->left_margin_cols;
    else if (area == area_right_margin)
      width = cw * w->right_margin_cols;
  }
  // Margins and fringes can add up to more than a narrow window has; the result is then 0 rather
  // than negative.
  return width < 0 ? 0 : width;
}

// Height left for text between the lines at the top and the mode line at the bottom. It uses
// checked_line_height, so asking for it never fills the height caches with an estimate.
int window_box_height(window *w) {
  int height = w->pixel_height;
  if (!w->is_pseudo_window) height -= window_bottom_divider_width(w) + window_scroll_bar_area_height(w);
  if (window_wants_mode_line(w)) height -= checked_line_height(w, line_mode);
  if (window_wants_tab_line(w)) height -= checked_line_height(w, line_tab);
  if (window_wants_header_line(w)) height -= checked_line_height(w, line_header);
  return height < 0 ? 0 : height;
}

// Left edge of an area in pixels from the window's own left edge. With fringes inside the margins
// the order is bar, margin, fringe, text, fringe, margin; with fringes outside it is bar, fringe,
// margin, text, margin, fringe. The text starts at the same x in both.
int window_box_left_offset(window *w, glyph_row_area area) {
  if (w->is_pseudo_window) return 0;
  frame *f = XFRAME(w->frame);
  lisp_object type = w->vertical_scroll_bar_type;
  // A window's bar type of t means to follow the frame. A bar on the right shifts nothing here, as
  // it lies beyond the areas measured.
  bool left_bar = EQ(type, Qleft) || (EQ(type, Qt) && f->vertical_scroll_bar_type == vertical_scroll_bar_left);
  int x = left_bar ? window_scroll_bar_area_width(w) : 0;
  int left_margin = f->column_width * w->left_margin_cols;
  // With a 16-pixel left bar, 8-pixel fringes, a 20-pixel left margin and 700 pixels of text, the
  // text starts at 16 + 8 + 20 = 44. The right margin starts at 744 when the fringes are outside
  // the margins and at 752 when they are inside.
  if (area == area_text)
    x += window_fringe_width(w, true) + left_margin;
  else if (area == area_right_margin)
    x += window_fringe_width(w, true) + left_margin + window_box_width(w, area_text) +
         (w->fringes_outside_margins ? 0 : window_fringe_width(w, false));
  else if (area == area_left_margin && w->fringes_outside_margins)
    x += window_fringe_width(w, true);
  // In a window too narrow for its decorations the sum can pass the right edge, so it is held at
  // the window's width.
  return x < w->pixel_width ? x : w->pixel_width;
}

// Turns the window-relative offset into a frame x by adding the window's position and the frame's
// internal border. A pseudo window starts right at the border, and its pixel_left is not
// consulted.
int window_box_left(window *w, glyph_row_area area) {
  int border = FRAME_INTERNAL_BORDER_WIDTH(XFRAME(w->frame));
  if (w->is_pseudo_window) return border;
  return border + w->pixel_left + window_box_left_offset(w, area);
}

// Stays relative to the window. The sum is capped again because an offset within the window plus a
// width can still pass its right edge.
int window_box_right_offset(window *w, glyph_row_area area) {
  int x = window_box_left_offset(w, area) + window_box_width(w, area);
  return x < w->pixel_width ? x : w->pixel_width;
}

// In frame coordinates like window_box_left, and without the cap that window_box_right_offset
// applies.
int window_box_right(window *w, glyph_row_area area) { return window_box_left(w, area) + window_box_width(w, area); }

// The y, from the window's top, where the text area ends. Tab and header lines are not subtracted
// because they lie above that point, so this is not the text height that window_box_height gives.
// An unknown mode-line height is stored in its cache on the way.
int window_text_bottom_y(window *w) {
  int height = w->pixel_height - window_bottom_divider_width(w);
  if (window_wants_mode_line(w)) height -= current_line_height(w, line_mode);
  if (!w->is_pseudo_window) height -= window_scroll_bar_area_height(w);
  return height;
}

// Fills in only what the caller asks for; a null pointer skips that value. X and y are in frame
// coordinates.
void window_box(window *w, glyph_row_area area, int *x, int *y, int *width, int *height) {
  if (width) *width = window_box_width(w, area);
  // Taken before y: the calls to current_line_height below may store heights in the caches, which
  // checked_line_height would then return in place of its own answer.
  if (height) *height = window_box_height(w);
  if (x) *x = window_box_left(w, area);
  if (y) {
    frame *f = XFRAME(w->frame);
    lisp_object window = make_lisp_window(w);
    int top = w->pixel_top;
    // The windows of the tab bar and tool bar get no internal border added to their top, unlike
    // the others.
    if (!EQ(window, f->tab_bar_window) && !EQ(window, f->tool_bar_window)) top += FRAME_INTERNAL_BORDER_WIDTH(f);
    if (window_wants_tab_line(w)) top += current_line_height(w, line_tab);
    if (window_wants_header_line(w)) top += current_line_height(w, line_header);
    *y = top;
  }
}

// Limits the scroll so that hscroll columns plus the text width still fit in an int as pixels.
// With 10-pixel columns and 800 pixels of text the bound is (2147483647 - 800) / 10 - 1 =
// 214748283 columns.
int window_hscroll_limited(window *w, frame *f) {
  // A column width of 0 would divide by zero below, so it counts as 1.
  int32_t cw = f->column_width > 0 ? f->column_width : 1;
  int64_t bound = (INT32_MAX - window_box_width(w, area_text)) / cw - 1;
  return int(w->hscroll < bound ? w->hscroll : bound);
}

// BASE plus EXTRA pixels within the int range; a NaN adds nothing.
static int saturating_add(int base, double extra) {
  // A NaN would fail both range tests below and reach the conversion to int, which is undefined
  // for it; comparing the value with itself detects it first.
  if (extra != extra) return base;
  double sum = base + extra;
  return sum >= INT32_MAX ? INT32_MAX : sum <= INT32_MIN ? INT32_MIN : int(sum);
}

// The frame's line height plus the line spacing in force. The buffer's own setting comes first,
// then the default buffer's, and the frame's extra spacing is used only when both are nil.
int default_line_pixel_height(window *w) {
  frame *f = XFRAME(w->frame);
  int height = f->line_height;
  // The initial terminal has no spacing to add, and a window whose contents are not a buffer has
  // no buffer setting to read.
  if (f->output_method == output_initial || !BUFFERP(w->contents)) return height;
  lisp_object spacing = BVAR(XBUFFER(w->contents), line_spacing);
  if (NILP(spacing)) spacing = BVAR(&buffer_defaults, line_spacing);
  if (NILP(spacing)) return saturating_add(height, f->extra_line_spacing);
  // An integer is a number of pixels. A negative one, or one above the int range, matches neither
  // this test nor the float test and adds nothing.
  if (FIXNUMP(spacing) && XFIXNUM(spacing) >= 0 && XFIXNUM(spacing) <= INT32_MAX)
    return saturating_add(height, double(XFIXNUM(spacing)));
  // A float is a fraction of the line height, rounded by adding a half: 0.2 on a 17-pixel line
  // gives 3.9, cut to 3, and so a height of 20.
  if (FLOATP(spacing)) {
    // Truncated toward zero; only a result of 0 or more adds.
    double extra = std::trunc(XFLOAT_DATA(spacing) * height + 0.5);
    // A NaN fails this comparison too, so a meaningless spacing leaves the plain height.
    if (extra >= 0) return saturating_add(height, extra);
  }
  return height;
}

// Hash of the glyphs in the row's three areas. Rows with the same glyphs hash alike, but equal
// hashes do not prove equal rows. The 4-bit shift makes order count: with other fields 0, codes
// 65, 66 give 65 * 16 + 66 = 1106, and 66, 65 give 1121.
uint32_t row_hash(const glyph_row *row) {
  uint32_t h = 0;
  for (int area = area_left_margin; area < area_end; area++)
    for (const glyph *g = row->areas[area], *end = g + row->area_used[area]; g < end; g++)
      h = (((h << 4) + (h >> 24)) & 0x0fffffff) + g->code.val + g->face_id + g->padding + (g->kind << 2);
  return h;
}

// Copies the mark on a buffer's text to the listed windows showing it. This has to happen before
// windows are marked accurate: the first accurate window clears the text's mark, and other windows
// on the same buffer would then miss the change.
void propagate_buffer_redisplay() {
  for (lisp_object ws = window_list(); CONSP(ws); ws = XCDR(ws)) {
    window *w = XWINDOW(XCAR(ws));
    if (BUFFERP(w->contents) && XBUFFER(w->contents)->text->redisplay) w->needs_redisplay = true;
  }
}

// True when no mark, global or on the window, its frame or its text, asks for work and point is
// where it was last displayed. W must show a buffer, since its contents are used as one unchecked.
bool needs_no_redisplay(window *w) {
  buffer *b = XBUFFER(w->contents);
  frame *f = XFRAME(w->frame);
  return (windows_or_buffers_changed == 0 || windows_or_buffers_changed == 2) &&
         (update_mode_lines == 0 || update_mode_lines == 2) && !w->needs_redisplay && !w->mode_line_stale &&
         !f->redisplay && !b->text->redisplay && XFIXNUM(window_point(w)) == w->last_point;
}

// Tells whether the column in the mode line is out of date; -1 turns the check off. PT and
// current_column refer to the current buffer, so W's buffer must be current. The column is
// computed last, only after point moved or the window is outdated.
bool mode_line_update_needed(window *w) {
  return w->mode_line_column != -1 && (PT != w->last_point || window_outdated(w)) &&
         current_column() != w->mode_line_column;
}

// On a frame with frozen windows, these stay live: mini-windows, the selected window, and, while a
// mini-window is selected, the window that is scrolled from the minibuffer.
bool window_frozen_p(window *w) {
  if (!XFRAME(w->frame)->windows_frozen || w->is_mini_window) return false;
  lisp_object window = make_lisp_window(w);
  if (EQ(window, selected_window)) return false;
  return !(XWINDOW(selected_window)->is_mini_window && EQ(window, Vminibuffer_scroll_window));
}

// Records that W's display does, or does not, match its buffer. The accurate case stores what was
// shown so that later redisplays can compare against it and skip work. W must show a buffer;
// window trees go through mark_window_display_accurate.
void mark_window_display_accurate_1(window *w, bool accurate) {
  buffer *b = XBUFFER(w->contents);
  buffer_text *t = b->text;
  // Zero stands for no known display, so the window looks out of date at the next comparison of
  // modification counts.
  w->last_modified = accurate ? t->modiff : 0;
  w->last_overlay_modified = accurate ? t->overlay_modiff : 0;
  w->shown_as_modified = t->save_modiff < t->modiff;
  if (accurate) {
    note_line_index_caught_up(b);
    b->clip_changed = false;
    b->prevent_redisplay_optimizations = false;
    // This flag belongs to the text, not to the window, so clearing it speaks for all windows on
    // the buffer; propagate_buffer_redisplay keeps their share of it.
    t->redisplay = false;
    t->unchanged_modified = t->modiff;
    t->overlay_unchanged_modified = t->overlay_modiff;
    // With the two counts meeting at the gap, the whole text counts as unchanged. For BEG 1, the
    // gap at 41 and Z 101, they are 40 and 60, which together make all 100 characters.
    t->beg_unchanged = t->gpt - BEG;
    t->end_unchanged = t->z - t->gpt;
    w->last_cursor_vpos = w->cursor.vpos;
    w->last_cursor_blinked_off = w->cursor_blinked_off;
    // Saved before the fields are overwritten, because the test for reporting a point change below
    // compares old with new.
    int64_t old_point = w->last_point, old_mark = w->last_mark;
    // The selected window's point lives in its buffer, while other windows keep theirs in a
    // marker. A marker that points nowhere has no position to give, so the buffer's point stands
    // in.
    w->last_point = EQ(make_lisp_window(w), selected_window) || !XMARKER(w->point_marker)->buf
                       ? BUF_PT(b)
                       : marker_position(w->point_marker);
    // Only an active mark set in this very buffer counts; otherwise -1 is stored, so that
    // activating or deactivating the mark shows up as a change.
    lisp_object mark = BVAR(b, mark);
    w->last_mark = MARKERP(mark) && XMARKER(mark)->buf == b && !NILP(BVAR(b, mark_active))
                       ? marker_position(mark) : -1;
    w->ephemeral_last_point = w->last_point;
    // An input method editing this window's text follows point and mark.
    frame *f = XFRAME(w->frame);
    // Reports only a real change, and only for the window selected on a graphical frame that is
    // not a tooltip.
    if ((w->last_point != old_point || w->last_mark != old_mark) && FRAME_WINDOW_P(f) && !f->tooltip &&
        EQ(make_lisp_window(w), f->selected_window))
      report_point_change(f, w, b);
    // Notes which buffer, bounds and top lines the matrix shows. reconsider_clip_changes compares
    // the buffer and bounds with the present ones, and line_row needs the tab-line flag to find
    // the header row.
    if (glyph_matrix *m = w->current_matrix) {
      m->shown_buffer = b;
      m->shown_begv = BUF_BEGV(b);
      m->shown_zv = BUF_ZV(b);
      m->has_header_line = window_wants_header_line(w);
      m->has_tab_line = window_wants_tab_line(w);
      // The recorded end row is trusted only when it lies in the matrix and
      // is blank, the first row, or shows text.
      if (w->window_end_vpos < m->row_count) {
        // The row index was checked against the matrix size just above, as the matrix may have
        // shrunk since the end was recorded. When the test fails, window_end_valid keeps its
        // value, which try_window leaves false.
        glyph_row *row = matrix_row(m, w->window_end_vpos);
        if (!row->enabled || w->window_end_vpos == 0 || row->shows_text) w->window_end_valid = true;
      }
    }
    w->mode_line_stale = false;
    w->keep_vscroll = false;
  }
  // Doubles as the request for another display: an inaccurate window is flagged, an accurate one
  // is released from any earlier wset_redisplay.
  w->needs_redisplay = !accurate;
}

// Records where the displayed text ends, counted back from Z. Z is that of the current buffer, so
// W's buffer must be current, and ROW must belong to the matrix that CURRENT selects, because its
// index comes from pointer subtraction.
void adjust_window_ends(window *w, glyph_row *row, bool current) {
  glyph_matrix *m = current ? w->current_matrix : w->desired_matrix;
  // Counting from the end keeps the record right when text before it changes: with Z 1001 and a
  // row ending at 801 it stores 200, and after 10 characters are inserted above, Z 1011 still
  // gives 811.
  w->window_end_pos = Z - row->max_pos.charpos;
  w->window_end_bytepos = Z_BYTE - row->max_pos.bytepos;
  w->window_end_vpos = int32_t(row - m->row_array);
}

// Does moving from the window's last point to P enter, leave or land inside
// a composition, so that the window must be redisplayed in full?
static bool point_crosses_composition(window *w, buffer *b, ptrdiff_t p) {
  lisp_object buf = make_lisp_buffer(b);
  ptrdiff_t begv = BUF_BEGV(b), zv = BUF_ZV(b), start, end;
  lisp_object prop;
  // Leaves the bounds it finds in start and end, which the check on the old point reads
  // afterwards. Both ends are excluded, because point at the edge of a composition does not split
  // it.
  auto covering = [&](ptrdiff_t pos) {
    return pos > begv && pos < zv && find_composition(pos, -1, &start, &end, &prop, buf) && start < pos && pos < end &&
           composition_valid_p(start, end, prop);
  };
  // The old point means something only if the matrix shows this buffer; after a switch of buffers
  // only the new position is examined.
  if (w->current_matrix && w->current_matrix->shown_buffer == b) {
    if (p == w->last_point) return false;
    // For a composition from 10 to 14 and an old point of 12, moving to 13 stays inside and gives
    // false, while moving to 10 or 14 leaves it and gives true.
    if (covering(w->last_point)) return p <= start || p >= end;
  }
  return covering(p);
}

// Run before redisplay decides how much it can reuse. It drops a clip change that came to nothing,
// and sets the same flag when point's move across a composition calls for a full redisplay.
void reconsider_clip_changes(window *w) {
  buffer *b = XBUFFER(w->contents);
  glyph_matrix *m = w->current_matrix;
  bool shown = m && m->shown_buffer == b;
  // Narrowing and widening again between two redisplays sets the flag though the bounds are back
  // to those on screen. If the matrix shows this buffer with the same bounds, the flag can go.
  if (b->clip_changed && w->window_end_valid && shown && m->shown_begv == BUF_BEGV(b) && m->shown_zv == BUF_ZV(b))
    b->clip_changed = false;
  // Skipped while a clip change stands, since the window is then to be redisplayed in full anyway.
  if (!b->clip_changed && w->window_end_valid) {
    // The selected window's up-to-date point is PT of the current buffer, not its marker.
    ptrdiff_t p = EQ(make_lisp_window(w), selected_window) ? PT : marker_position(w->point_marker);
    if ((!shown || p != w->last_point) && point_crosses_composition(w, b, p)) b->clip_changed = true;
  }
}

// Marks WINDOW, the siblings after it and, by recursion, the windows inside them. Internal windows
// hold a child window in contents and carry no display of their own, so only the leaves are
// marked.
void mark_window_display_accurate(lisp_object window, bool accurate) {
  for (; !NILP(window); window = XWINDOW(window)->next_sibling) {
    struct window *w = XWINDOW(window);
    if (WINDOWP(w->contents))
      mark_window_display_accurate(w->contents, accurate);
    else if (BUFFERP(w->contents))
      mark_window_display_accurate_1(w, accurate);
  }
  // Also runs at the end of each recursive call. That does no harm: recording clears the list and
  // rebuilds it from the same variables, and marking as unknown writes the same values again.
  update_overlay_arrows(accurate ? 1 : -1);
}

// --- Overlay arrows -------------------------------------------------------------------------

lisp_object overlay_arrow_string_or_property(lisp_object var) {
  // The variable's own string property wins, but only if it is a string; another value falls back
  // to the common one.
  lisp_object val = Fget(var, Qoverlay_arrow_string);
  return STRINGP(val) ? val : Voverlay_arrow_string;
}

// Gives nil for a list element that is not a symbol and for a value that is not a marker. A marker
// that points nowhere is still returned, so callers must check its buffer for null.
static lisp_object overlay_arrow_marker(lisp_object var) {
  if (!SYMBOLP(var)) return Qnil;
  lisp_object val = find_symbol_value(var);
  return MARKERP(val) ? val : Qnil;
}

// (VAR . BUFFER) for each arrow recorded by the last accurate display: the
// position alone cannot say where an arrow that since vanished, or moved to
// another buffer, is still drawn.
static lisp_object recorded_arrows;

// The buffer VAR's arrow is in now (a listed variable whose marker points somewhere), or null.
static buffer *arrow_buffer(lisp_object var) {
  for (lisp_object vlist = Voverlay_arrow_variable_list; CONSP(vlist); vlist = XCDR(vlist))
    if (EQ(XCAR(vlist), var)) {
      // The first entry for VAR decides. A variable taken off the list gives null even if its
      // marker still points into a buffer, which is how unlisting an arrow gets it erased.
      lisp_object m = overlay_arrow_marker(var);
      return NILP(m) ? nullptr : XMARKER(m)->buf;
    }
  return nullptr;
}

// Null when the last accurate display recorded no arrow for VAR.
static buffer *recorded_arrow_buffer(lisp_object var) {
  lisp_object entry = Fassq(var, recorded_arrows);
  return CONSP(entry) ? XBUFFER(XCDR(entry)) : nullptr;
}

bool overlay_arrow_in_current_buffer_p() {
  for (lisp_object vlist = Voverlay_arrow_variable_list; CONSP(vlist); vlist = XCDR(vlist)) {
    lisp_object m = overlay_arrow_marker(XCAR(vlist));
    if (!NILP(m) && XMARKER(m)->buf == current_buffer) return true;
  }
  // One drawn here last time is as much in the way of reusing rows until it is erased.
  for (lisp_object tail = recorded_arrows; CONSP(tail); tail = XCDR(tail))
    if (XBUFFER(XCDR(XCAR(tail))) == current_buffer) return true;
  return false;
}

// With SET_REDISPLAY false this only asks, and returns at the first difference. With it true it
// goes through the current and the recorded arrows and marks each buffer concerned, so that
// several arrows moving at once are all redrawn.
bool overlay_arrows_changed_p(bool set_redisplay) {
  bool changed = false;
  for (lisp_object vlist = Voverlay_arrow_variable_list; CONSP(vlist); vlist = XCDR(vlist)) {
    lisp_object var = XCAR(vlist), m = overlay_arrow_marker(var);
    if (NILP(m)) continue;
    lisp_object pos = Fmarker_position(m);
    // After update_overlay_arrows has stored t, no position or string can match, so the arrow
    // counts as changed. The buffer is compared as well, because a marker moved to the same
    // position in another buffer would otherwise look unchanged.
    if (!EQ(pos, Fget(var, Qlast_arrow_position)) ||
        !EQ(overlay_arrow_string_or_property(var), Fget(var, Qlast_arrow_string)) ||
        XMARKER(m)->buf != recorded_arrow_buffer(var)) {
      if (!set_redisplay) return true;
      // A marker that points nowhere has no buffer to mark, but the change is still reported.
      if (XMARKER(m)->buf) bset_redisplay(XMARKER(m)->buf);
      changed = true;
    }
  }
  // An arrow that left its buffer (its variable unset, its marker moved or
  // pointing nowhere, or no longer listed) must be erased where it was drawn.
  for (lisp_object tail = recorded_arrows; CONSP(tail); tail = XCDR(tail)) {
    lisp_object var = XCAR(XCAR(tail));
    buffer *was = XBUFFER(XCDR(XCAR(tail)));
    // An arrow still in its recorded buffer needs no erasing there; if it moved within that
    // buffer, the loop above has dealt with it.
    if (arrow_buffer(var) == was) continue;
    if (!set_redisplay) return true;
    // A killed buffer has nothing left to erase, yet its lost arrow still counts as a change.
    if (BUFFER_LIVE_P(was)) bset_redisplay(was);
    changed = true;
  }
  return changed;
}

// A positive STATE records the arrows as just displayed. A negative one makes the record of every
// listed variable unknown, and 0 does so only for variables that already have a recorded position.
void update_overlay_arrows(int state) {
  // Rebuilt only after an accurate display. In the other cases the old list must survive, since it
  // tells overlay_arrows_changed_p where arrows are still drawn.
  if (state > 0) recorded_arrows = Qnil;
  for (lisp_object vlist = Voverlay_arrow_variable_list; CONSP(vlist); vlist = XCDR(vlist)) {
    lisp_object var = XCAR(vlist);
    if (!SYMBOLP(var)) continue;
    if (state > 0) {
      lisp_object m = overlay_arrow_marker(var);
      if (NILP(m)) continue;
      Fput(var, Qlast_arrow_position, Fmarker_position(m));
      Fput(var, Qlast_arrow_string, overlay_arrow_string_or_property(var));
      // A marker that points nowhere drew nothing and is not listed, and a variable that is listed
      // twice is recorded once.
      if (XMARKER(m)->buf && NILP(Fassq(var, recorded_arrows)))
        recorded_arrows = Fcons(Fcons(var, make_lisp_buffer(XMARKER(m)->buf)), recorded_arrows);
    } else if (state < 0 || !NILP(Fget(var, Qlast_arrow_position))) {
      // The value t differs from any marker position and any string, so the next comparison finds
      // a change.
      Fput(var, Qlast_arrow_position, Qt);
      Fput(var, Qlast_arrow_string, Qt);
    }
  }
}

// Invisibility of one atom of a value: an element of SPEC eq to it, or a cons
// headed by it (with an ellipsis when its cdr is non-nil).
static int invisible_atom(lisp_object atom, lisp_object spec) {
  // The first matching element decides. With a spec of ((outline . t) foo), outline gives 2, foo
  // gives 1 and any other atom 0. A spec of t is not a list and gives 0, so callers handle that
  // case themselves, as window_start_acceptable_p does.
  for (; CONSP(spec); spec = XCDR(spec)) {
    lisp_object e = XCAR(spec);
    if (EQ(e, atom)) return 1;
    if (CONSP(e) && EQ(XCAR(e), atom)) return NILP(XCDR(e)) ? 1 : 2;
  }
  return 0;
}

// A cons is read as a list of atoms, and the first one that the spec hides decides the result. For
// (a b) against ((b . t)), a gives 0 and b then gives 2.
int invisible_prop(lisp_object value, lisp_object spec) {
  if (!CONSP(value)) return invisible_atom(value, spec);
  for (; CONSP(value); value = XCDR(value))
    if (int i = invisible_atom(XCAR(value), spec)) return i;
  return 0;
}

// Null for a frame without a terminal or whose terminal has no such interface, so callers have to
// check.
redisplay_interface *frame_rif(const frame *f) { return f->terminal_ ? f->terminal_->rif : nullptr; }

bool redisplaying_p;
// Set while a window is walked outside redisplay, as record_window_walk does.
// update_redisplay_ticks then counts the work even when it is given no window.
bool display_working_on_window_p;

// Clears the flag outright, unlike an unwinder that puts the earlier value back, so a walk nested
// in another one would end the outer one's counting.
void unwind_display_working_on_window() { display_working_on_window_p = false; }

// --- Safe calls -----------------------------------------------------------------------------

lisp_object list_of_error;
// The mode-line engine's state and the help-echo record, protected from the
// start so that their modules find them registered.
lisp_object mode_line_proptrans_alist, mode_line_string_list, mode_line_string_face, mode_line_string_face_prop,
    Vmode_line_unwind_vector;
lisp_object help_echo_string, help_echo_object, help_echo_window, previous_help_echo_string;
ptrdiff_t help_echo_pos;

// Every error of Lisp run for redisplay ends here: one line in the log, and nil.
static lisp_object dsafe_eval_handler(lisp_object error, ptrdiff_t nargs, lisp_object *args) {
  add_to_log("Error during redisplay: %S signaled %S", Flist(nargs, args), error);
  return Qnil;
}

// Calls F so that a Lisp error cannot escape into redisplay: the handler logs it and the result is
// nil. A caller therefore cannot tell a failed call from one that returned nil.
lisp_object dsafe__call(bool inhibit_quit, lisp_object (*f)(ptrdiff_t, lisp_object *), ptrdiff_t nargs,
                        lisp_object *args) {
  // With evaluation switched off, nothing is run and the caller sees the same nil as after an
  // error.
  if (inhibit_eval_during_redisplay) return Qnil;
  ptrdiff_t count = specpdl_depth();
  // Keeps the called Lisp from starting a redisplay inside the one in progress. The handler
  // returns to this function, so unbind_to undoes the binding after an error as well.
  specbind(Qinhibit_redisplay, Qt);
  if (inhibit_quit) specbind(Qinhibit_quit, Qt);
  lisp_object value = internal_condition_case_n(f, nargs, args, Qt, dsafe_eval_handler);
  return unbind_to(count, value);
}

// The call with the muted debugger run on an error before the stack unwinds.
lisp_object funcall_with_backtraces(ptrdiff_t nargs, lisp_object *args) {
  push_handler_bind(list_of_error, Qdebug_early__muted, 0);
  lisp_object value = Ffuncall(nargs, args);
  pop_handler();
  return value;
}

// Quitting stays possible during this call, whereas dsafe_eval inhibits it.
lisp_object dsafe_call1(lisp_object function, lisp_object arg) {
  lisp_object args[] = {function, arg};
  return dsafe__call(false, backtrace_on_redisplay_error ? funcall_with_backtraces : Ffuncall, 2, args);
}

lisp_object dsafe_eval(lisp_object form) {
  // The last argument t asks `eval' for lexical binding.
  lisp_object args[] = {Qeval, form, Qt};
  return dsafe__call(true, backtrace_on_redisplay_error ? funcall_with_backtraces : Ffuncall, 3, args);
}




// Adds TICKS to the work charged to one window and signals an error once it passes the limit. The
// total is kept between calls, so a caller starts a window by passing 0 ticks; a repeated 0 for
// the same window does not restart its count.
void update_redisplay_ticks(int ticks, window *w) {
  static window *charged;
  static intmax_t count;
  // A reset with no window (after a command, at the end of redisplay) always
  // starts over: counts charged to no window must not carry into the next.
  if (ticks == 0 && (w != charged || !w)) {
    charged = w;
    count = 0;
  }
  // Comes after the reset, so a reset takes effect even when nothing is being counted. Work for no
  // window counts only during redisplay or a window walk, and mini-windows are never limited.
  if ((!w && !redisplaying_p && !display_working_on_window_p) || (w && w->is_mini_window)) return;
  if (ticks > 0) count += ticks;
  // The limit itself is still allowed: with a limit of 1000, a count of 1000 passes and 1001 gives
  // up. A limit of 0 or less turns the check off, though the count keeps growing.
  if (max_redisplay_ticks > 0 && count > max_redisplay_ticks) {
    lisp_object name = !w || NILP(w->contents) ? BVAR(current_buffer, name)
                       : BUFFERP(w->contents)  ? BVAR(XBUFFER(w->contents), name)
                                               : build_string("<unknown>");
    // Must be set before the call to error, which does not return. Being neither 0 nor 2, the
    // value makes needs_no_redisplay refuse for every window, so the abandoned layout is not taken
    // for a finished one.
    windows_or_buffers_changed = 177;
    if (w && w->desired_matrix) w->desired_matrix->no_row_scrolling = true;
    error("Window showing buffer %s takes too long to redisplay", SDATA(name));
  }
}

// Registers symbols and Lisp variables and gives them their first values. Order matters within it:
// a symbol must be defined before it is used as a value, as Qarrow, Qignore and
// Qinternal_border_width are further down, and a default is set before its variable is made
// buffer-local.
void syms_of_xdisp() {
  syms_of_xdisp_messages_stack();
  syms_of_xdisp_elements();
  syms_of_xdisp_pixel_size();
  syms_of_xdisp_stretch();
  syms_of_xdisp_hotspot();
  syms_of_xdisp_mouse();
  syms_of_xdisp_hit();
  syms_of_xdisp_bar_clicks();
  DEFSYM(Qright_to_left, "right-to-left");
  DEFVAR_BOOL("scroll-minibuffer-conservatively", scroll_minibuffer_conservatively,
              "Non-nil makes minibuffer windows scroll as little as they can.\n"
              "They then behave as if `scroll-conservatively' were very large.");
  scroll_minibuffer_conservatively = true;
  DEFVAR_BOOL("inhibit-message", inhibit_message,
              "Non-nil keeps messages out of the echo area; they are still logged.");
  inhibit_message = false;

  syms_of_xdisp_messages_markers();
  // Registered with the garbage collector before the list is allocated, since no Lisp variable
  // refers to it. funcall_with_backtraces uses it as the conditions to catch.
  staticpro(&list_of_error);
  list_of_error = list1(Qerror);
  for (lisp_object *p : {&mode_line_proptrans_alist, &mode_line_string_list, &mode_line_string_face,
                         &mode_line_string_face_prop, &Vmode_line_unwind_vector, &help_echo_string, &help_echo_object,
                         &help_echo_window, &previous_help_echo_string}) {
    staticpro(p);
    *p = Qnil;
  }
  syms_of_xdisp_messages_buffers();
  syms_of_xdisp_lines();
  syms_of_xdisp_stop();
  syms_of_xdisp_display_prop();
  syms_of_xdisp_layout();
  syms_of_xdisp_linecount();
  syms_of_xdisp_bars();
  syms_of_xdisp_modeline();
  syms_of_xdisp_redisplay();
  DEFVAR_LISP("messages-buffer-name", Vmessages_buffer_name,
              "Name of the buffer that keeps the log of messages.");
  Vmessages_buffer_name = build_string("*Messages*");

  DEFSYM(Qdebug_early__muted, "debug-early--muted");
  DEFSYM(Qoverlay_arrow_string, "overlay-arrow-string");
  DEFSYM(Qlast_arrow_position, "last-arrow-position");
  DEFSYM(Qlast_arrow_string, "last-arrow-string");
  // This record is reachable only from C++, so without registration a collection could free the
  // conses that later redisplays walk.
  staticpro(&recorded_arrows);
  recorded_arrows = Qnil;
  DEFSYM(Qoverlay_arrow_position, "overlay-arrow-position");
  DEFSYM(Qmultiple_frames, "multiple-frames");
  DEFSYM(Qignore, "ignore");
  DEFSYM(Qmake_window_start_visible, "make-window-start-visible");
  DEFSYM(Qmake_cursor_line_fully_visible, "make-cursor-line-fully-visible");
  DEFSYM(Qfontification_functions, "fontification-functions");
  DEFSYM(Qwrap_prefix, "wrap-prefix");
  DEFSYM(Qline_prefix, "line-prefix");
  DEFSYM(Qdisplay_line_numbers, "display-line-numbers");
  DEFSYM(Qdisplay_line_numbers_width, "display-line-numbers-width");
  DEFSYM(Qdisplay_line_numbers_widen, "display-line-numbers-widen");
  DEFSYM(Qdisplay_line_numbers_offset, "display-line-numbers-offset");
  DEFSYM(Qdisplay_fill_column_indicator, "display-fill-column-indicator");
  DEFSYM(Qdisplay_fill_column_indicator_column, "display-fill-column-indicator-column");
  DEFSYM(Qdisplay_fill_column_indicator_character, "display-fill-column-indicator-character");
  DEFSYM(Qfill_column_indicator, "fill-column-indicator");
  DEFSYM(Qinternal_border_width, "internal-border-width");
  DEFSYM(Qempty_box, "empty-box");
  DEFSYM(Qarrow, "arrow");
  DEFSYM(Qsystem_name, "system-name");
  DEFSYM(Qchar_table_extra_slots, "char-table-extra-slots");
  DEFSYM(Qglyphless_char_display, "glyphless-char-display");
  DEFVAR_BOOL("x-stretch-cursor", x_stretch_cursor,
              "Non-nil makes a block cursor as wide as the glyph it covers.");
  x_stretch_cursor = false;
  DEFVAR_LISP("show-trailing-whitespace", Vshow_trailing_whitespace,
              "Non-nil shows spaces and tabs at line ends in the `trailing-whitespace' face.");
  Vshow_trailing_whitespace = Qnil;
  DEFVAR_LISP("mode-line-compact", Vmode_line_compact,
              "Non-nil means squeeze runs of spaces out of mode lines; `long' only when they are too wide.");
  Vmode_line_compact = Qnil;
  DEFVAR_LISP("nobreak-char-display", Vnobreak_char_display,
              "How no-break spaces and soft hyphens stand out on display.");
  Vnobreak_char_display = Qt;
  DEFVAR_BOOL("nobreak-char-ascii-display", nobreak_char_ascii_display,
              "Non-nil means show no-break characters as their ASCII look-alikes.");
  nobreak_char_ascii_display = false;
  DEFVAR_LISP("void-text-area-pointer", Vvoid_text_area_pointer,
              "Mouse pointer shape over the part of a window with no text.");
  Vvoid_text_area_pointer = Qarrow;
  DEFVAR_LISP("inhibit-redisplay", Vinhibit_redisplay,
              "Non-nil means do not redisplay; the echo area is not shown either.");
  Vinhibit_redisplay = Qnil;
  DEFVAR_LISP("global-mode-string", Vglobal_mode_string,
              "String (or mode-line construct) included in the default mode line.");
  Vglobal_mode_string = Qnil;
  DEFVAR_LISP("overlay-arrow-position", Voverlay_arrow_position,
              "Marker at whose line the overlay arrow is shown.");
  Voverlay_arrow_position = Qnil;
  DEFVAR_LISP("overlay-arrow-string", Voverlay_arrow_string,
              "String shown by the overlay arrow, unless the arrow's variable has its own.");
  Voverlay_arrow_string = build_string("=>");
  DEFVAR_LISP("overlay-arrow-variable-list", Voverlay_arrow_variable_list,
              "Variables whose marker values show overlay arrows.");
  // The standard arrow is an ordinary entry here. The arrow functions look only at listed
  // variables, so without it `overlay-arrow-position' would have no effect.
  Voverlay_arrow_variable_list = list1(Qoverlay_arrow_position);
  DEFVAR_INT("scroll-step", scroll_step,
              "How many lines to scroll a window by when point leaves it.");
  scroll_step = 0;
  DEFVAR_INT("scroll-conservatively", scroll_conservatively,
              "When point leaves a window by at most this many lines, scroll instead of recentering.");
  scroll_conservatively = 0;
  DEFVAR_INT("scroll-margin", scroll_margin,
              "Lines to keep between point and the top or bottom edge of a window.");
  scroll_margin = 0;
  DEFVAR_LISP("maximum-scroll-margin", Vmaximum_scroll_margin,
              "The largest scroll margin, as a fraction of the window's height.");
  Vmaximum_scroll_margin = make_float(0.25);
  DEFVAR_LISP("display-pixels-per-inch", Vdisplay_pixels_per_inch,
              "Pixels per inch assumed where the display does not say.");
  Vdisplay_pixels_per_inch = make_float(72.0);
  DEFVAR_LISP("truncate-partial-width-windows", Vtruncate_partial_width_windows,
              "Whether windows not as wide as their frame cut long lines off.\n"
              "t: always; an integer: when the window is narrower than that many columns.");
  Vtruncate_partial_width_windows = make_fixnum(50);
  DEFVAR_BOOL("word-wrap-by-category", word_wrap_by_category,
              "Non-nil lets `word-wrap' also break lines after characters of the `|' category.");
  word_wrap_by_category = false;
  DEFVAR_LISP("line-number-display-limit", Vline_number_display_limit,
              "Buffers larger than this show no line number in the mode line; nil: no limit.");
  Vline_number_display_limit = Qnil;
  DEFVAR_INT("line-number-display-limit-width", line_number_display_limit_width,
              "Longest average line for which a line number is shown in the mode line.");
  line_number_display_limit_width = 200;
  DEFVAR_BOOL("highlight-nonselected-windows", highlight_nonselected_windows,
              "Non-nil shows the active region also in windows that are not selected.");
  highlight_nonselected_windows = false;
  DEFVAR_BOOL("multiple-frames", multiple_frames,
              "Non-nil while this display shows more than one visible frame.");
  multiple_frames = false;
  DEFVAR_LISP("frame-title-format", Vframe_title_format,
              "Mode-line construct for the title of a frame that is not iconified.");
  // A construct headed by a symbol chooses by its value: with several frames the title is just the
  // buffer name, otherwise the longer form with the system name.
  Vframe_title_format = list3(Qmultiple_frames, build_string("%b"),
                list3(empty_unibyte_string, build_string("%b - KRU Rerid at "), Qsystem_name));
  DEFVAR_LISP("icon-title-format", Vicon_title_format,
              "Mode-line construct for the title of an iconified frame.");
  // Shares one list with `frame-title-format', so altering that list in place changes both titles,
  // while setting either variable does not.
  Vicon_title_format = Vframe_title_format;
  DEFVAR_LISP("message-log-max", Vmessage_log_max,
              "Lines to keep in the message log; nil: no logging, t: no limit.");
  Vmessage_log_max = make_fixnum(1000);
  DEFVAR_LISP("window-scroll-functions", Vwindow_scroll_functions,
              "Hook run with a window and its new start before a scrolled window is drawn.");
  Vwindow_scroll_functions = Qnil;
  DEFVAR_LISP("mouse-autoselect-window", Vmouse_autoselect_window,
              "Non-nil selects the window the mouse moves into.");
  Vmouse_autoselect_window = Qnil;
  DEFVAR_LISP("auto-resize-tab-bars", Vauto_resize_tab_bars,
              "Non-nil grows or shrinks tab bars so every item fits.");
  Vauto_resize_tab_bars = Qt;
  DEFVAR_BOOL("auto-raise-tab-bar-buttons", auto_raise_tab_bar_buttons,
              "Non-nil shows a tab-bar button raised while the mouse is on it.");
  auto_raise_tab_bar_buttons = true;
  DEFVAR_LISP("auto-resize-tool-bars", Vauto_resize_tool_bars,
              "Non-nil grows or shrinks tool bars so every item fits.");
  Vauto_resize_tool_bars = Qt;
  DEFVAR_BOOL("auto-raise-tool-bar-buttons", auto_raise_tool_bar_buttons,
              "Non-nil shows a tool-bar button raised while the mouse is on it.");
  auto_raise_tool_bar_buttons = true;
  DEFVAR_LISP("make-cursor-line-fully-visible", Vmake_cursor_line_fully_visible,
              "Non-nil means scroll so that the cursor's line is fully visible.");
  Vmake_cursor_line_fully_visible = Qt;
  DEFVAR_BOOL("make-window-start-visible", make_window_start_visible,
              "Non-nil means keep the start of a window's text visible.");
  make_window_start_visible = false;
  // window_start_acceptable_p therefore follows the setting of whichever buffer is current when it
  // is called.
  Fmake_variable_buffer_local(Qmake_window_start_visible);
  DEFVAR_LISP("tab-bar-border", Vtab_bar_border,
              "Pixels of border under the tab bar, or a frame parameter naming them.");
  Vtab_bar_border = Qinternal_border_width;
  DEFVAR_LISP("tab-bar-button-margin", Vtab_bar_button_margin,
              "Pixels of space around each tab-bar button.");
  Vtab_bar_button_margin = make_fixnum(1);
  DEFVAR_INT("tab-bar-button-relief", tab_bar_button_relief,
              "Pixel width of the raised edge of tab-bar buttons.");
  tab_bar_button_relief = 1;
  DEFVAR_LISP("tool-bar-border", Vtool_bar_border,
              "Pixels of border under the tool bar, or a frame parameter naming them.");
  Vtool_bar_border = Qinternal_border_width;
  DEFVAR_LISP("tool-bar-button-margin", Vtool_bar_button_margin,
              "Pixels of space around each tool-bar button.");
  Vtool_bar_button_margin = make_fixnum(4);
  DEFVAR_INT("tool-bar-button-relief", tool_bar_button_relief,
              "Pixel width of the raised edge of tool-bar buttons.");
  tool_bar_button_relief = 1;
  DEFVAR_LISP("tool-bar-style", Vtool_bar_style,
              "Tool-bar style: images, text or both; nil for the system's.");
  Vtool_bar_style = Qnil;
  DEFVAR_INT("tool-bar-max-label-size", tool_bar_max_label_size,
              "Longest tool-bar label, in characters, that is shown.\n"
              "Labels appear only when `tool-bar-style' asks for them.");
  tool_bar_max_label_size = 14;
  DEFVAR_LISP("fontification-functions", Vfontification_functions,
              "Functions called with a position to fontify text before it is displayed.");
  Vfontification_functions = Qnil;
  Fmake_variable_buffer_local(Qfontification_functions);
  DEFVAR_BOOL("unibyte-display-via-language-environment", unibyte_display_via_language_environment,
              "Non-nil shows unibyte text as characters of the current language environment.");
  unibyte_display_via_language_environment = false;
  DEFVAR_LISP("max-mini-window-height", Vmax_mini_window_height,
              "Cap on mini-window growth: a fraction of the frame height or a line count.");
  // The type carries the meaning: the float 0.25 is a quarter of the frame, while an integer is a
  // number of lines.
  Vmax_mini_window_height = make_float(0.25);
  DEFVAR_LISP("resize-mini-windows", Vresize_mini_windows,
              "How to resize mini-windows: nil never, `grow-only', or t to fit.");
  Vresize_mini_windows = Qnil;
  DEFVAR_LISP("blink-cursor-alist", Vblink_cursor_alist,
              "Alist of cursor types to show while the cursor blinks off.");
  Vblink_cursor_alist = Qnil;
  DEFVAR_LISP("auto-hscroll-mode", Vauto_hscroll_mode,
              "Non-nil means scroll windows horizontally to keep point visible; `current-line' only its line.");
  Vauto_hscroll_mode = Qt;
  DEFVAR_INT("hscroll-margin", hscroll_margin,
              "Columns of margin at the left and right of a window for automatic horizontal scrolling.");
  hscroll_margin = 5;
  DEFVAR_LISP("hscroll-step", Vhscroll_step,
              "Columns (or a fraction of the window) to scroll horizontally by.");
  Vhscroll_step = make_fixnum(0);
  DEFVAR_BOOL("message-truncate-lines", message_truncate_lines,
              "Non-nil means truncate echo-area messages instead of growing the mini-window.");
  message_truncate_lines = false;
  DEFVAR_LISP("menu-bar-update-hook", Vmenu_bar_update_hook,
              "Functions called before the menu bar is redisplayed.");
  Vmenu_bar_update_hook = Qnil;
  DEFVAR_LISP("menu-updating-frame", Vmenu_updating_frame,
              "Frame whose menu bar is being brought up to date, or nil.");
  Vmenu_updating_frame = Qnil;
  DEFVAR_BOOL("inhibit-menubar-update", inhibit_menubar_update,
              "Non-nil stops menu bars from being updated; for Rerid's own use.");
  inhibit_menubar_update = false;
  DEFVAR_LISP("wrap-prefix", Vwrap_prefix,
              "Text or image shown before each continuation line.");
  Vwrap_prefix = Qnil;
  Fmake_variable_buffer_local(Qwrap_prefix);
  DEFVAR_LISP("line-prefix", Vline_prefix,
              "Text or image shown before each line that is not a continuation.");
  Vline_prefix = Qnil;
  Fmake_variable_buffer_local(Qline_prefix);
  DEFVAR_LISP("display-line-numbers", Vdisplay_line_numbers,
              "Non-nil means show line numbers: t absolute, `relative' or `visual'.");
  Vdisplay_line_numbers = Qnil;
  Fmake_variable_buffer_local(Qdisplay_line_numbers);
  DEFVAR_LISP("display-line-numbers-width", Vdisplay_line_numbers_width,
              "Minimum width of the line-number space in columns.");
  Vdisplay_line_numbers_width = Qnil;
  Fmake_variable_buffer_local(Qdisplay_line_numbers_width);
  DEFVAR_LISP("display-line-numbers-current-absolute", Vdisplay_line_numbers_current_absolute,
              "Non-nil gives the line of point its absolute number with relative numbering.");
  Vdisplay_line_numbers_current_absolute = Qt;
  DEFVAR_BOOL("display-line-numbers-widen", display_line_numbers_widen,
              "Non-nil means count line numbers from the start of the whole buffer.");
  display_line_numbers_widen = false;
  Fmake_variable_buffer_local(Qdisplay_line_numbers_widen);
  DEFVAR_INT("display-line-numbers-offset", display_line_numbers_offset,
              "Added to absolute line numbers when they are shown.");
  display_line_numbers_offset = 0;
  Fmake_variable_buffer_local(Qdisplay_line_numbers_offset);
  DEFVAR_BOOL("display-fill-column-indicator", display_fill_column_indicator,
              "Non-nil draws a mark at the fill column on each line.");
  display_fill_column_indicator = false;
  Fmake_variable_buffer_local(Qdisplay_fill_column_indicator);
  DEFVAR_LISP("display-fill-column-indicator-column", Vdisplay_fill_column_indicator_column,
              "Column of the fill-column indicator; t means `fill-column'.");
  Vdisplay_fill_column_indicator_column = Qt;
  Fmake_variable_buffer_local(Qdisplay_fill_column_indicator_column);
  DEFVAR_LISP("display-fill-column-indicator-character", Vdisplay_fill_column_indicator_character,
              "Character that draws the fill-column indicator.");
  Vdisplay_fill_column_indicator_character = Qnil;
  Fmake_variable_buffer_local(Qdisplay_fill_column_indicator_character);
  DEFVAR_INT("display-line-numbers-major-tick", display_line_numbers_major_tick,
              "Line numbers divisible by this are shown in a distinct face.");
  display_line_numbers_major_tick = 0;
  DEFVAR_INT("display-line-numbers-minor-tick", display_line_numbers_minor_tick,
              "Line numbers divisible by this are shown in a second distinct face.");
  display_line_numbers_minor_tick = 0;
  DEFVAR_BOOL("inhibit-eval-during-redisplay", inhibit_eval_during_redisplay,
              "Non-nil keeps redisplay from calling Lisp.");
  // When set, dsafe__call returns nil at once, so everything redisplay asks of Lisp through it
  // counts as having no answer.
  inhibit_eval_during_redisplay = false;
  DEFVAR_BOOL("inhibit-free-realized-faces", inhibit_free_realized_faces,
              "Non-nil keeps realized faces alive through redisplay; for Rerid's own use.");
  inhibit_free_realized_faces = false;
  DEFVAR_BOOL("inhibit-bidi-mirroring", inhibit_bidi_mirroring,
              "Non-nil shows paired characters such as parentheses unmirrored in right-to-left text.");
  inhibit_bidi_mirroring = false;
  DEFVAR_INT("overline-margin", overline_margin,
              "Pixels between the top of text and an overline drawn over it.");
  overline_margin = 2;
  DEFVAR_INT("underline-minimum-offset", underline_minimum_offset,
              "Smallest pixel gap kept between the baseline and an underline.");
  underline_minimum_offset = 1;
  DEFVAR_BOOL("display-hourglass", display_hourglass,
              "Non-nil turns the mouse pointer into an hourglass while Rerid is busy.");
  display_hourglass = true;
  DEFVAR_LISP("hourglass-delay", Vhourglass_delay,
              "How long Rerid must be busy, in seconds, before the hourglass appears.");
  Vhourglass_delay = make_fixnum(1);
  DEFVAR_LISP("pre-redisplay-function", Vpre_redisplay_function,
              "Function run before redisplay with the windows about to be redisplayed.");
  Vpre_redisplay_function = Qignore;
  DEFVAR_LISP("glyphless-char-display", Vglyphless_char_display,
              "Char-table saying how to show characters that have no glyph.");
  // The property must be in place before the table is made, because `make-char-table' reads the
  // number of extra slots from it. Otherwise slot 0, filled below, would not exist.
  Fput(Qglyphless_char_display, Qchar_table_extra_slots, make_fixnum(1));
  Vglyphless_char_display = Fmake_char_table(Qglyphless_char_display, Qnil);
  Fset_char_table_extra_slot(Vglyphless_char_display, make_fixnum(0), Qempty_box);
  DEFVAR_LISP("debug-on-message", Vdebug_on_message,
              "A regexp: the debugger is entered when a message matching it is shown.");
  Vdebug_on_message = Qnil;
  DEFVAR_LISP("set-message-function", Vset_message_function,
              "Function that takes over showing a message, or nil.");
  Vset_message_function = Qnil;
  DEFVAR_LISP("clear-message-function", Vclear_message_function,
              "Function that takes over clearing the echo area, or nil.");
  Vclear_message_function = Qnil;
  DEFVAR_LISP("redisplay--all-windows-cause", Vredisplay__all_windows_cause,
              "Hash table counting full redisplays by their cause.");
  // Compared with eql, so numeric causes are matched by value.
  Vredisplay__all_windows_cause = make_hash_table(&hashtest_eql, 0, Weak_None, false);
  DEFVAR_LISP("redisplay--mode-lines-cause", Vredisplay__mode_lines_cause,
              "Hash table counting mode-line redisplays by their cause.");
  Vredisplay__mode_lines_cause = make_hash_table(&hashtest_eql, 0, Weak_None, false);
  DEFVAR_BOOL("redisplay--inhibit-bidi", redisplay__inhibit_bidi,
              "Non-nil means redisplay does not reorder bidirectional text.");
  redisplay__inhibit_bidi = true;
  DEFVAR_BOOL("display-raw-bytes-as-hex", display_raw_bytes_as_hex,
              "Non-nil shows raw bytes in hexadecimal rather than octal.");
  display_raw_bytes_as_hex = false;
  DEFVAR_BOOL("mouse-fine-grained-tracking", mouse_fine_grained_tracking,
              "Non-nil means report mouse movement within a glyph.");
  mouse_fine_grained_tracking = false;
  DEFVAR_BOOL("tab-bar--dragging-in-progress", tab_bar__dragging_in_progress,
              "Non-nil while a tab is being dragged.");
  tab_bar__dragging_in_progress = false;
  DEFVAR_BOOL("redisplay-skip-initial-frame", redisplay_skip_initial_frame,
              "Non-nil leaves the initial frame out of redisplay.");
  redisplay_skip_initial_frame = true;
  DEFVAR_BOOL("redisplay-skip-fontification-on-input", redisplay_skip_fontification_on_input,
              "Non-nil means skip fontification while input is pending.");
  redisplay_skip_fontification_on_input = false;
  DEFVAR_BOOL("redisplay-adhoc-scroll-in-resize-mini-windows", redisplay_adhoc_scroll_in_resize_mini_windows,
              "Non-nil means scroll a resized mini-window to show the end of its text.");
  redisplay_adhoc_scroll_in_resize_mini_windows = true;
  DEFVAR_BOOL("composition-break-at-point", composition_break_at_point,
              "Non-nil keeps characters around point from being composed together.");
  composition_break_at_point = false;
  DEFVAR_INT("max-redisplay-ticks", max_redisplay_ticks,
              "Work limit for redisplaying one window; past it redisplay of that window gives up.\n"
              "0 means no limit.");
  // Zero keeps update_redisplay_ticks from ever giving up on a window.
  max_redisplay_ticks = 0;

}

// An interactive start lays out the initial frame's root and mini-window
// from its size: the root below the bars, the mini-window on the last line.
static void init_window_geometry() {
  // Lines and pixels are stored side by side and must agree, so each pixel value is derived from
  // its count of lines or columns. On a 40-line frame with a 1-line menu bar, a top margin of 1
  // and 16-pixel lines, the root gets 38 lines from y 16, 608 pixels high, and the mini-window
  // starts at 16 + 608 = 624.
  window *m = XWINDOW(minibuf_window);
  frame *f = XFRAME(m->frame);
  window *r = XWINDOW(f->root_window);
  int top = frame_top_margin(f), line = f->line_height, col = f->column_width;
  r->top_line = top;
  r->pixel_top = top * line;
  r->total_cols = m->total_cols = f->text_cols;
  r->pixel_width = m->pixel_width = f->text_cols * col;
  // The final 1 is the line reserved for the mini-window; without it the two windows would overlap
  // on the frame's last line.
  r->total_lines = f->total_lines - f->menu_bar_lines - f->tab_bar_lines - f->tool_bar_lines - 1;
  r->pixel_height = r->total_lines * line;
  m->top_line = f->total_lines - 1;
  m->pixel_top = m->top_line * line;
  m->total_lines = 1;
  m->pixel_height = line;
}

// Constant-initialised too, so that layout finds it before start-up has run.
lisp_object default_invis_vector[3] = {make_fixnum('.'), make_fixnum('.'), make_fixnum('.')};
// One fixed buffer shared by whoever lays out a line in the scratch row, so its contents last only
// until the next such layout.
glyph scratch_glyphs[100];
// All of it the text area, ready before start-up as the vector above is.
glyph_row scratch_glyph_row = {
    .areas = {scratch_glyphs, scratch_glyphs, scratch_glyphs + std::size(scratch_glyphs),
              scratch_glyphs + std::size(scratch_glyphs)}};

// Run once the minibuffer window exists, since the echo area is set to it here.
void init_xdisp() {
  echo_area_window = minibuf_window;
  help_echo_pos = -1;
  // Batch runs keep the geometry they have, and the window check avoids reading a minibuffer
  // window that was never made.
  if (!noninteractive && WINDOWP(minibuf_window)) init_window_geometry();
  // Set up in batch runs too: pixel-size queries lay out lines there.
  glyph *end = scratch_glyphs + std::size(scratch_glyphs);
  // An area ends where the next begins, so equal pointers make both margins empty and leave all
  // 100 glyphs to the text.
  scratch_glyph_row.areas[area_left_margin] = scratch_glyph_row.areas[area_text] = scratch_glyphs;
  scratch_glyph_row.areas[area_right_margin] = scratch_glyph_row.areas[area_end] = end;
  for (lisp_object &code : default_invis_vector) code = make_fixnum('.');
  init_xdisp_messages();
  help_echo_showing_p = false;
}
