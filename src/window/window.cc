// Windows: the window record, the walks over a frame's window tree, showing
// a buffer in a window, checking and applying proposed sizes, splitting and
// deleting windows, the accessor primitives and the module's start-up.
// Owns the selection globals and the window sequence counter.

#include "window.h"

#include <algorithm>
#include <iterator>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstring>

#include "alloc.h"
#include "bignum.h"
#include "buffer.h"
#include "data.h"
#include "dispnew.h"
#include "eval.h"
#include "face.h"
#include "floatfns.h"
#include "fns.h"
#include "font.h"
#include "frame.h"
#include "indent.h"
#include "keyboard.h"
#include "minibuf.h"
#include "pdumper.h"
#include "print.h"
#include "rerid.h"
#include "terminal.h"
#include "textconv.h"
#include "xdisp.h"
#include "xfaces.h"

// Frames hold their windows as a tree: a window's contents is a buffer in a leaf, the first child
// in an internal window and nil once the window is deleted, and the walks here branch on that.
// Sizes change in two phases: proposals are written to new_pixel, new_total and new_normal,
// window_resize_check tests the pixel sizes, and window_resize_apply copies them into the real
// geometry. Code that alters the tree also clears Vwindow_list and sets the frame's window_change
// flag, which run_window_change_functions later turns into hook calls. The selected window's point
// lives in its buffer, other windows keep theirs in point_marker, and select_window moves the
// values between the two.
lisp_object selected_window, old_selected_window, minibuf_window, minibuf_selected_window;
// Cache of the live windows of all frames in cyclic order, nil when it has to be rebuilt. Code
// that adds, removes or relinks windows resets it, and window_list() fills it again on demand.
lisp_object Vwindow_list;
// Clock of recorded selections: select_window increments it and stamps the value into the window's
// use_time unless NORECORD is given, so a larger use_time means a more recent selection.
int64_t window_select_count;
// The last number handed out. make_window and make_parent_window increment it before use, so two
// windows do not share a number.
static int64_t sequence_number;

// The two buffer lists live among the native fields; killed buffers drop out.
// The strings the glyph matrices show are kept too.
static void mark_window_buffer_lists(vectorlike_header *h) {
  window *w = reinterpret_cast<window *>(h);
  mark_glyph_matrix(w->current_matrix);
  mark_glyph_matrix(w->desired_matrix);
  // The returned list is stored back because the first entry may itself be one that was dropped.
  w->prev_buffers = mark_discard_killed_buffers(w->prev_buffers);
  w->next_buffers = mark_discard_killed_buffers(w->next_buffers);
}

// A window dropped without its matrices freed (one deleted from a saved
// configuration, say) takes them with it.
static void free_dead_window_matrices(vectorlike_header *h) {
  window *w = reinterpret_cast<window *>(h);
  free_glyph_matrix(w->current_matrix);
  free_glyph_matrix(w->desired_matrix);
  // Clearing both pointers keeps the record from referring to matrices that have been freed.
  w->current_matrix = w->desired_matrix = nullptr;
}

// make_window and make_parent_window depend on this: zero-filled memory reads as nil in each Lisp
// field, so only fields with another default need a store.
static_assert(Qnil.i == 0, "zeroed records start with nil");

// The window returned belongs to no tree yet: frame, parent, siblings and contents are still nil.
// The caller fills in the links, as split-window-internal does, and then gives the window a buffer
// with set_window_buffer.
window *make_window() {
  // Zeroed: every Lisp value starts as nil (the zero word), every native field as 0.
  window *w = ALLOCATE_ZEROED_PSEUDOVECTOR(window, mode_line_help_text, PVEC_WINDOW);
  w->normal_lines = w->normal_cols = make_float(1.0);
  w->new_total = w->new_normal = w->new_pixel = make_fixnum(0);
  // The three markers exist from the start but point nowhere until set_window_buffer places them
  // in a buffer.
  w->start_marker = Fmake_marker();
  w->point_marker = Fmake_marker();
  w->old_point_marker = Fmake_marker();
  // A scroll bar type of t leaves the choice to the frame; window_has_vertical_scroll_bar and its
  // horizontal counterpart resolve it when asked, so a later change of the frame's setting takes
  // effect without touching the window.
  w->vertical_scroll_bar_type = w->horizontal_scroll_bar_type = Qt;
  w->cursor_type = Qt;
  w->mode_line_column = -1;
  w->rows_scale = w->cols_scale = 1;
  w->phys_cursor_type = w->phys_cursor_width = -1;
  // -1 stands for the frame's size. The readers test for >= 0, so that 0 remains a real request
  // for no fringe or no bar.
  w->left_fringe_width = w->right_fringe_width = -1;
  w->scroll_bar_width = w->scroll_bar_height = -1;
  w->mode_line_height = w->header_line_height = w->tab_line_height = -1;
  w->sequence_number = ++sequence_number;
  // The cached cycle would lack the new window, so it is dropped here and gets rebuilt at the next
  // request, once the caller has linked the window in.
  Vwindow_list = Qnil;
  return w;
}

// Adds N to the number of windows counted for W's buffer and does nothing when contents is nil or
// a child window. wset_buffer calls it with -1 before and with 1 after the store, so the count
// follows contents.
void adjust_window_count(window *w, int n) {
  if (!BUFFERP(w->contents)) return;
  buffer *b = XBUFFER(w->contents);
  // Windows showing an indirect buffer are counted on its base buffer, so one number covers the
  // buffers sharing a text. replace_buffer_in_windows_safely looks up the count in the same place.
  if (b->base_buffer) b = b->base_buffer;
  b->window_count += n;
  eassert(b->window_count >= 0);
  // Either half of a buffer change alters what W shows, so the recorded end of the display and the
  // base for line numbers no longer hold.
  w->window_end_valid = false;
  w->line_number_base_pos = 0;
}

// Use this whenever contents may change from or to a buffer: the first count call has to see the
// old value and the second the new one. OBJECT may also be nil or a window, which the count skips.
void wset_buffer(window *w, lisp_object object) {
  adjust_window_count(w, -1);
  w->contents = object;
  adjust_window_count(w, 1);
}

// Nil stands for the selected window; any other object that is not a live window signals an error.
// Callers may therefore take contents to be a buffer without a further test.
window *decode_live_window(lisp_object object) {
  if (NILP(object)) return XWINDOW(selected_window);
  CHECK_LIVE_WINDOW(object);
  return XWINDOW(object);
}

// Lets internal windows through as well, so a caller may find a child window in contents and must
// test before treating it as a buffer.
window *decode_valid_window(lisp_object object) {
  if (NILP(object)) return XWINDOW(selected_window);
  CHECK_VALID_WINDOW(object);
  return XWINDOW(object);
}

// Accepts deleted windows too, whose contents is nil. window-buffer and delete-window-internal
// rely on this and deal with nil contents themselves.
window *decode_any_window(lisp_object object) {
  if (NILP(object)) return XWINDOW(selected_window);
  CHECK_WINDOW(object);
  return XWINDOW(object);
}

static window *next_sibling_of(const window *w) {
  return NILP(w->next_sibling) ? nullptr : XWINDOW(w->next_sibling);
}

// Counts W, its following siblings and their descendants, internal windows included. From a
// frame's root the mini-window is included, being the root's next sibling: a root with two leaves
// and a mini-window gives 1 + 2 + 1 = 4.
int count_windows(window *w) {
  int count = 0;
  for (; w; w = next_sibling_of(w)) {
    count++;
    if (WINDOWP(w->contents)) count += count_windows(XWINDOW(w->contents));
  }
  return count;
}

int get_leaf_windows(window *w, window **windows, int i) {
  for (; w; w = next_sibling_of(w))
    if (WINDOWP(w->contents))
      i = get_leaf_windows(XWINDOW(w->contents), windows, i);
    else if (BUFFERP(w->contents))
      windows[i++] = w;
  return i;
}

// FN on the live windows of W, its following siblings and their subtrees;
// false once FN has asked to stop.
static bool foreach_window_1(window *w, bool (*fn)(window *, void *), void *user_data) {
  // The next sibling is read after FN has returned, so FN must not unlink the window it is given.
  // A false result from a subtree ends the loops of the outer levels as well, which is how
  // check_window_containing stops at its first hit.
  for (; w; w = next_sibling_of(w))
    if (WINDOWP(w->contents) ? !foreach_window_1(XWINDOW(w->contents), fn, user_data)
                             : BUFFERP(w->contents) && !fn(w, user_data))
      return false;
  return true;
}

void foreach_window(frame *f, bool (*fn)(window *, void *), void *user_data) {
  // The root's next sibling is the mini-window, so one walk covers both.
  if (WINDOWP(f->root_window)) foreach_window_1(XWINDOW(f->root_window), fn, user_data);
}

// Conses each leaf onto the front of LIST, so the result is in reverse tree order; the callers
// here turn it round with Fnreverse. The following siblings of W are included, so a walk from the
// root also yields the mini-window.
lisp_object window_sub_list(lisp_object w, lisp_object list) {
  for (; WINDOWP(w); w = XWINDOW(w)->next_sibling) {
    window *x = XWINDOW(w);
    if (WINDOWP(x->contents))
      list = window_sub_list(x->contents, list);
    else if (BUFFERP(x->contents))
      list = Fcons(w, list);
  }
  return list;
}

// Only leaves carry a drawn cursor, so internal windows are just descended into. Given a frame's
// root, the walk reaches the mini-window through the sibling link.
void mark_window_cursors_off(window *w) {
  for (; w; w = next_sibling_of(w))
    if (WINDOWP(w->contents))
      mark_window_cursors_off(XWINDOW(w->contents));
    else if (BUFFERP(w->contents))
      w->cursor_drawn = false;
}

// W must be a leaf, as contents is taken for a buffer unchecked. The change counters belong to the
// text object, which indirect buffers share, so an edit made through another buffer of the same
// text counts too.
bool window_outdated(window *w) {
  buffer *b = XBUFFER(w->contents);
  return b->text->modiff > w->last_modified || b->text->overlay_modiff > w->last_overlay_modified;
}

// An absent parameter and one stored with the value nil look the same to the caller.
lisp_object window_parameter(window *w, lisp_object parameter) {
  lisp_object result = Fassq(parameter, w->parameters);
  return CONSP(result) ? XCDR(result) : Qnil;
}

lisp_object list4i(intmax_t a, intmax_t b, intmax_t c, intmax_t d) {
  return list4(make_int(a), make_int(b), make_int(c), make_int(d));
}

void print_window_form(lisp_object window, lisp_object printcharfun) {
  struct window *w = XWINDOW(window);
  // The fixed text takes 9 characters and a 64-bit number at most 20, so 48 bytes hold the result
  // with its terminator and len is the real length.
  char buf[48];
  int len = std::snprintf(buf, sizeof buf, "#<window %jd", intmax_t(w->sequence_number));
  strout(buf, len, len, printcharfun);
  // An internal or deleted window has no buffer to name, so it prints as its number alone, for
  // example #<window 7>.
  if (BUFFERP(w->contents)) {
    print_c_string(" on ", printcharfun);
    print_string(BVAR(XBUFFER(w->contents), name), printcharfun);
  }
  printchar('>', printcharfun);
}

// --- Decorations ----------------------------------------------------------------------------

int extract_dimension(lisp_object x) {
  // Nil becomes -1, the mark for the frame's own size. A negative number is refused below, so -1
  // in a size field filled from here can come from nil alone.
  if (NILP(x)) return -1;
  CHECK_INTEGER(x);
  // A bignum passes CHECK_INTEGER but cannot be read with XFIXNUM, so FIXNUMP has to be tested
  // first. The upper bound lets the result fit an int.
  if (!FIXNUMP(x) || XFIXNUM(x) < 0 || XFIXNUM(x) > INT32_MAX) args_out_of_range_3(x, make_fixnum(0), make_fixnum(INT32_MAX));
  return int(XFIXNUM(x));
}

static frame *window_frame(const window *w) { return XFRAME(w->frame); }

// A type of t defers to the frame, left and right ask for a bar on that side, and any other value,
// nil included, means no bar. Pseudo windows have none whatever their type says.
static bool window_has_vertical_scroll_bar(const window *w) {
  if (w->is_pseudo_window) return false;
  lisp_object type = w->vertical_scroll_bar_type;
  if (EQ(type, Qt)) return window_frame(w)->vertical_scroll_bar_type != vertical_scroll_bar_none;
  return EQ(type, Qleft) || EQ(type, Qright);
}

// Width in pixels that the vertical bar takes from the window: 0 without a bar, the window's own
// width when set, else the frame's.
static int scroll_bar_area_width(const window *w) {
  if (!window_has_vertical_scroll_bar(w)) return 0;
  return w->scroll_bar_width >= 0 ? w->scroll_bar_width : window_frame(w)->scroll_bar_width;
}

// An own width of 0 is kept as a real value; a negative one falls back to the frame's.
static int effective_fringe(int own, int frame_width) { return own >= 0 ? own : frame_width; }

// --- Body geometry --------------------------------------------------------------------------

static bool line_wanted(window *w, lisp_object parameter, lisp_object buffer_format) {
  // The window parameter overrides the buffer: none suppresses the line even when the buffer has a
  // format, another non-nil value shows a line even when the buffer has none, and nil leaves the
  // decision to the buffer.
  if (!BUFFERP(w->contents) || w->is_mini_window || w->is_pseudo_window) return false;
  lisp_object value = window_parameter(w, parameter);
  return !EQ(value, Qnone) && !(NILP(value) && NILP(buffer_format));
}

// A window no taller than one frame line gets no mode line, so some room is left for text.
bool window_wants_mode_line(window *w) {
  return line_wanted(w, Qmode_line_format, BUFFERP(w->contents) ? BVAR(XBUFFER(w->contents), mode_line_format) : Qnil) &&
         window_frame(w)->line_height < w->pixel_height;
}

// The height needed grows with the mode line: at 16 pixels per line, a window with a mode line
// must be taller than 32 pixels before it gets a header line, and one without a mode line taller
// than 16.
bool window_wants_header_line(window *w) {
  return line_wanted(w, Qheader_line_format,
                     BUFFERP(w->contents) ? BVAR(XBUFFER(w->contents), header_line_format) : Qnil) &&
         window_frame(w)->line_height * (window_wants_mode_line(w) ? 2 : 1) < w->pixel_height;
}

// The two other lines are added to the height needed: at 16 pixels per line and with both present,
// the window must be taller than 48 pixels. As a window shrinks, the tab line thus goes first,
// then the header line, then the mode line.
bool window_wants_tab_line(window *w) {
  return line_wanted(w, Qtab_line_format, BUFFERP(w->contents) ? BVAR(XBUFFER(w->contents), tab_line_format) : Qnil) &&
         window_frame(w)->line_height * (1 + window_wants_mode_line(w) + window_wants_header_line(w)) <
             w->pixel_height;
}

// The three height functions give 0 when the line is not wanted, so window_body_height can
// subtract them without testing. The height comes from current_line_height and may differ from the
// frame's line height used in the tests above.
int window_mode_line_height(window *w) { return window_wants_mode_line(w) ? current_line_height(w, line_mode) : 0; }
int window_header_line_height(window *w) {
  return window_wants_header_line(w) ? current_line_height(w, line_header) : 0;
}
int window_tab_line_height(window *w) { return window_wants_tab_line(w) ? current_line_height(w, line_tab) : 0; }

// Decided by pixel edges rather than by place in the tree, so any window touching the root's right
// edge counts, however deeply it is nested.
bool window_rightmost_p(const window *w) {
  const window *root = XWINDOW(window_frame(w)->root_window);
  return w->pixel_left + w->pixel_width == root->pixel_left + root->pixel_width;
}

// A window at the right edge has no neighbour to be divided from, so it takes no divider width.
int window_right_divider_width(const window *w) {
  return window_rightmost_p(w) ? 0 : window_frame(w)->right_divider_width;
}

int window_bottom_divider_width(const window *w) {
  const frame *f = window_frame(w);
  const window *root = XWINDOW(f->root_window);
  // A window at the bottom of the root has nothing below it when no mini-window follows the root.
  // With a mini-window there, the divider between the two is kept.
  if (w->pixel_top + w->pixel_height == root->pixel_top + root->pixel_height && NILP(root->next_sibling)) return 0;
  // The window whose previous sibling is the root is the mini-window, the last one on the frame,
  // so no divider goes under it.
  if (EQ(w->prev_sibling, f->root_window) || w->is_pseudo_window) return 0;
  return f->bottom_divider_width;
}

// A type of t defers to the frame, except in the mini-window, which has a bar only when its own
// type is bottom.
static bool window_has_horizontal_scroll_bar(const window *w) {
  if (w->is_pseudo_window) return false;
  lisp_object type = w->horizontal_scroll_bar_type;
  if (w->is_mini_window) return EQ(type, Qbottom);
  if (EQ(type, Qt)) return window_frame(w)->horizontal_scroll_bars;
  return EQ(type, Qbottom);
}

// Counterpart of scroll_bar_area_width: 0 without a bar, the window's own height when it is not
// negative, else the frame's.
int window_scroll_bar_area_height(const window *w) {
  if (!window_has_horizontal_scroll_bar(w)) return 0;
  return w->scroll_bar_height >= 0 ? w->scroll_bar_height : window_frame(w)->scroll_bar_height;
}

int window_scroll_bar_area_width(const window *w) { return scroll_bar_area_width(w); }

static int fringes_width(const window *w) {
  const frame *f = window_frame(w);
  return effective_fringe(w->left_fringe_width, f->left_fringe_width) +
         effective_fringe(w->right_fringe_width, f->right_fringe_width);
}

// The divisor of a body size in UNIT; CANONICAL is the frame's cell size in that direction.
static int body_unit(window *w, window_body_unit unit, int canonical, bool width) {
  if (unit == window_body_in_pixels) return 1;
  // With no remapping in force the remapped cell equals the frame's, so that case falls through to
  // the canonical size at the end.
  if (unit == window_body_in_remapped_chars && !NILP(symbol_value_or_nil(Qface_remapping_alist))) {
    frame *f = window_frame(w);
    face *fc = f->face_cache_ ? FACE_FROM_ID_OR_NULL(f, lookup_basic_face(w, f, DEFAULT_FACE_ID)) : nullptr;
    // Without a usable font the size stays in pixels. Each path of this function returns at least
    // 1, so the callers divide by the result without a check.
    if (!fc || !fc->font) return 1;
    // A font that reports no average width is measured by the width of its space instead.
    int size = width ? (fc->font->average_width > 0 ? fc->font->average_width : fc->font->space_width)
                     : fc->font->height;
    return size > 0 ? size : 1;
  }
  return canonical > 0 ? canonical : 1;
}

// Nil asks for canonical cells and remap for cells of the remapped default face; any other non-nil
// value means pixels.
window_body_unit window_body_unit_from_symbol(lisp_object unit) {
  return NILP(unit) ? window_body_in_canonical_chars
         : EQ(unit, Qremap) ? window_body_in_remapped_chars
                            : window_body_in_pixels;
}

// Takes the decorations off the total width and then converts to UNIT. For a window 800 pixels
// wide with 10-pixel columns, a 16-pixel scroll bar, one margin column and two 8-pixel fringes but
// no divider, 800 - 16 - 10 - 16 leaves 758 pixels, or 75 whole columns.
int window_body_width(window *w, window_body_unit unit) {
  frame *f = window_frame(w);
  int width = w->pixel_width - window_right_divider_width(w);
  // A scroll bar already separates W from its neighbour, so the border column is taken off only
  // when there is no bar, no divider and a window to the right.
  if (window_has_vertical_scroll_bar(w))
    width -= scroll_bar_area_width(w);
  else if (!FRAME_WINDOW_P(f) && !window_rightmost_p(w) && f->right_divider_width == 0)
    width -= 1;  // the vertical border column of a text terminal
  width -= f->column_width * (w->left_margin_cols + w->right_margin_cols);
  // Fringes exist on window-system frames alone, so a text terminal loses no width to them.
  if (FRAME_WINDOW_P(f)) width -= fringes_width(w);
  width /= body_unit(w, unit, f->column_width, true);
  // In a very small window the decorations can add up to more than the width, and the result is
  // then 0 rather than negative.
  return width < 0 ? 0 : width;
}

// Subtracts the lines at the top and bottom, the horizontal scroll bar and the divider. A window
// 400 pixels high with a 16-pixel mode line and nothing else keeps 384 pixels, or 24 lines of 16;
// a part of a line is dropped by the division.
int window_body_height(window *w, window_body_unit unit) {
  frame *f = window_frame(w);
  int height = w->pixel_height - window_tab_line_height(w) - window_header_line_height(w) -
               window_scroll_bar_area_height(w) - window_mode_line_height(w) - window_bottom_divider_width(w);
  height /= body_unit(w, unit, f->line_height, false);
  return height < 0 ? 0 : height;
}

// W must show a buffer. N is limited to 0 .. MOST_POSITIVE_FIXNUM, so the value stored can be
// handed back to Lisp as a fixnum; a negative request ends as 0.
lisp_object set_window_hscroll(window *w, intmax_t n) {
  constexpr intmax_t most = MOST_POSITIVE_FIXNUM;
  n = n < 0 ? 0 : n > most ? most : n;
  if (n != w->hscroll) {
    XBUFFER(w->contents)->prevent_redisplay_optimizations = true;
    wset_redisplay(w);
  }
  w->hscroll = n;
  // Set even when N equals the old value, since an explicit request counts as such.
  // set_window_buffer clears the flag again when it resets the scrolling.
  w->auto_hscroll_suspended = true;
  return make_fixnum(n);
}

// The first valid table wins: the window's own, then its buffer's, then the standard one. An
// object that is no display table is passed over without an error.
lisp_object window_display_table(window *w) {
  if (display_table_p(w->display_table)) return w->display_table;
  if (BUFFERP(w->contents) && display_table_p(BVAR(XBUFFER(w->contents), display_table)))
    return BVAR(XBUFFER(w->contents), display_table);
  lisp_object standard = symbol_value_or_nil(Qstandard_display_table);
  return display_table_p(standard) ? standard : Qnil;
}

// Returns W when the margins changed and null otherwise, which covers both an unchanged request
// and one that does not fit. Nil means a margin of 0 here, not a frame default. The caller runs
// apply_window_adjustment after a change.
window *set_window_margins(window *w, lisp_object left, lisp_object right) {
  int l = NILP(left) ? 0 : extract_dimension(left), r = NILP(right) ? 0 : extract_dimension(right);
  if (w->left_margin_cols == l && w->right_margin_cols == r) return nullptr;
  frame *f = window_frame(w);
  int fringes = FRAME_WINDOW_P(f) ? effective_fringe(w->left_fringe_width, f->left_fringe_width) +
                                        effective_fringe(w->right_fringe_width, f->right_fringe_width)
                                  : 0;
  // Two columns of text must remain. With 10-pixel columns, a 100-pixel window, 16 pixels of
  // fringes and no bar, margins of 6 columns pass (100 - 16 - 60 = 24) and 7 are refused (14 is
  // below 20).
  if (w->pixel_width - fringes - scroll_bar_area_width(w) - f->column_width * (l + r) < 2 * f->column_width)
    return nullptr;
  w->left_margin_cols = l;
  w->right_margin_cols = r;
  return w;
}

window *set_window_fringes(window *w, lisp_object left, lisp_object right, lisp_object outside_margins,
                           lisp_object persistent) {
  // Nil gives -1, the frame's fringe width. The room needed is worked out from the effective
  // widths, but the values as given are stored, so an inherited fringe goes on following the
  // frame.
  int l = extract_dimension(left), r = extract_dimension(right);
  frame *f = window_frame(w);
  if (!FRAME_WINDOW_P(f)) return nullptr;
  bool changed = false;
  int new_fringes = effective_fringe(l, f->left_fringe_width) + effective_fringe(r, f->right_fringe_width);
  // If fewer than two columns of text would remain, the widths and the persistent flag keep their
  // old values. The position of the fringes relative to the margins is handled separately below
  // and still taken.
  if (w->pixel_width - f->column_width * (w->left_margin_cols + w->right_margin_cols) - scroll_bar_area_width(w) -
          window_right_divider_width(w) - new_fringes >=
      2 * f->column_width) {
    // The old effective width is compared with the value as given, -1 included.
    changed = l != effective_fringe(w->left_fringe_width, f->left_fringe_width) ||
              r != effective_fringe(w->right_fringe_width, f->right_fringe_width);
    w->left_fringe_width = l;
    w->right_fringe_width = r;
    w->fringes_persistent = !NILP(persistent);
  }
  if (!NILP(outside_margins) != w->fringes_outside_margins) {
    w->fringes_outside_margins = !NILP(outside_margins);
    changed = true;
  }
  if (!changed) return nullptr;
  // window-end also reads this flag and takes the last layout as stale while it is set.
  windows_or_buffers_changed = 35;
  return w;
}

window *set_window_scroll_bars(window *w, lisp_object width, lisp_object vertical_type, lisp_object height,
                               lisp_object horizontal_type, lisp_object persistent) {
  // The vertical and the horizontal bar are handled one after the other and independently: one may
  // be stored while the other does not fit. A failure of either keeps the persistent flag as it
  // was.
  frame *f = window_frame(w);
  if (!FRAME_WINDOW_P(f)) return nullptr;
  bool changed = false, failed = false;

  int new_width = extract_dimension(width);
  // Width 0 asks for no bar, so the type becomes nil and the type given is not examined.
  if (new_width == 0)
    vertical_type = Qnil;
  else if (!(NILP(vertical_type) || EQ(vertical_type, Qt) || EQ(vertical_type, Qleft) || EQ(vertical_type, Qright)))
    error("Invalid type of vertical scroll bar");
  // For an inherited width the room is checked against what the frame would supply, which is 0
  // when the frame has no vertical bars.
  int width_used = new_width >= 0 ? new_width : f->vertical_scroll_bar_type != vertical_scroll_bar_none ? f->scroll_bar_width : 0;
  if (w->pixel_width - f->column_width * (w->left_margin_cols + w->right_margin_cols) - fringes_width(w) -
          window_right_divider_width(w) - width_used >=
      2 * f->column_width) {
    changed = !EQ(vertical_type, w->vertical_scroll_bar_type) || new_width != scroll_bar_area_width(w);
    w->scroll_bar_width = new_width;
    w->vertical_scroll_bar_type = vertical_type;
  } else {
    failed = true;
  }

  int new_height = extract_dimension(height);
  // The mini-window takes bottom alone: any other type silently becomes nil there, and so does any
  // type when the height is 0.
  if ((w->is_mini_window && !EQ(horizontal_type, Qbottom)) || new_height == 0)
    horizontal_type = Qnil;
  else if (!(NILP(horizontal_type) || EQ(horizontal_type, Qt) || EQ(horizontal_type, Qbottom)))
    error("Invalid type of horizontal scroll bar");
  int height_used = new_height >= 0 ? new_height : f->horizontal_scroll_bars ? f->scroll_bar_height : 0;
  // At least one line of text must remain below and above the decorations, against two columns in
  // the check for the width.
  if (w->pixel_height - window_tab_line_height(w) - window_header_line_height(w) - window_mode_line_height(w) -
          height_used >=
      f->line_height) {
    changed |= !EQ(horizontal_type, w->horizontal_scroll_bar_type) || new_height != window_scroll_bar_area_height(w);
    w->scroll_bar_height = new_height;
    w->horizontal_scroll_bar_type = horizontal_type;
  } else {
    failed = true;
  }

  if (!failed) w->scroll_bars_persistent = !NILP(persistent);
  if (!changed) return nullptr;
  wset_redisplay(w);
  return w;
}

// Common last step after changes to margins, fringes or scroll bars. The text area has a new
// shape, so the rows in the current matrix and the recorded window end are void, and the frame's
// matrices are fitted again.
void apply_window_adjustment(window *w) {
  clear_glyph_matrix(w->current_matrix);
  w->window_end_valid = false;
  wset_redisplay(w);
  adjust_frame_glyphs(window_frame(w));
}

static bool window_scroll_functions_set() { return !NILP(symbol_value_or_nil(Qwindow_scroll_functions)); }

// --- Showing a buffer -----------------------------------------------------------------------

void set_window_buffer(lisp_object window_obj, lisp_object buffer_obj, bool run_hooks_p, bool keep_margins_p) {
  // WINDOW_OBJ must be a window and BUFFER_OBJ a buffer; neither is checked here. The start and
  // point of the buffer shown so far are not saved either, so a caller that wants them kept runs
  // unshow_buffer first, as set-window-buffer does.
  window *w = XWINDOW(window_obj);
  buffer *b = XBUFFER(buffer_obj);
  // Has to be read before wset_buffer replaces contents, after which the comparison would hold for
  // any buffer.
  bool samebuf = EQ(buffer_obj, w->contents);
  ptrdiff_t count = specpdl_depth();

  wset_buffer(w, buffer_obj);
  if (EQ(window_obj, selected_window)) BVAR(b, last_selected_window) = window_obj;
  b->display_error_modiff = 0;
  // The count is a buffer variable that Lisp may set to anything; a value that is no integer is
  // left alone.
  if (INTEGERP(BVAR(b, display_count))) BVAR(b, display_count) = Fadd1(BVAR(b, display_count));
  BVAR(b, display_time) = Fcurrent_time();
  w->window_end_pos = 0;
  w->window_end_vpos = 0;
  w->last_cursor_vpos = 0;
  // Scrolling, start and point survive only when the same buffer is shown again with margins kept.
  // A window fresh from a split is passed with keep_margins_p but had no buffer before, so it
  // takes this branch and gets its markers set.
  if (!(keep_margins_p && samebuf)) {
    w->hscroll = w->min_hscroll = w->hscroll_whole = 0;
    w->auto_hscroll_suspended = false;
    w->vscroll = 0;
    // Both point markers start at the buffer's own point, with character and byte position taken
    // together so that neither has to be computed.
    set_marker_both(w->point_marker, buffer_obj, BUF_PT(b), BUF_PT_BYTE(b));
    set_marker_both(w->old_point_marker, buffer_obj, BUF_PT(b), BUF_PT_BYTE(b));
    // last_window_start was stored by unshow_buffer when some window stopped showing B. B may have
    // been narrowed since, hence the setter that keeps the marker inside the accessible portion.
    set_marker_restricted(w->start_marker, make_fixnum(b->last_window_start), buffer_obj);
    w->start_at_line_start = false;
    w->start_forced = false;
  }
  wset_update_mode_line(w);

  // B becomes current so that the insertion type below is read with B's local value and the scroll
  // functions run in B. unbind_to at the end brings the earlier buffer back, also when a hook
  // exits with an error.
  record_unwind_protect(set_buffer_if_live, Fcurrent_buffer());
  set_buffer_internal_1(b);
  lisp_object type = NILP(Vwindow_point_insertion_type) ? Qnil : Qt;
  Fset_marker_insertion_type(w->point_marker, type);
  Fset_marker_insertion_type(w->old_point_marker, type);

  // Fringes and scroll bars marked persistent belong to the window and survive the change of
  // buffer; margins have no such mark and are taken from the buffer here.
  if (!keep_margins_p) {
    if (!w->fringes_persistent)
      set_window_fringes(w, BVAR(b, left_fringe_width), BVAR(b, right_fringe_width),
                         BVAR(b, fringes_outside_margins), Qnil);
    if (!w->scroll_bars_persistent)
      set_window_scroll_bars(w, BVAR(b, scroll_bar_width), BVAR(b, vertical_scroll_bar),
                             BVAR(b, scroll_bar_height), BVAR(b, horizontal_scroll_bar), Qnil);
    set_window_margins(w, BVAR(b, left_margin_width), BVAR(b, right_margin_width));
    apply_window_adjustment(w);
  }
  if (run_hooks_p && window_scroll_functions_set())
    run_hook_with_args_2(Qwindow_scroll_functions, window_obj, Fmarker_position(w->start_marker));
  // The flag makes run_window_change_functions compare this frame's windows with its last record.
  // Showing the same buffer again is no change, and the mini-window and pseudo windows do not
  // count.
  if (!samebuf && !w->is_mini_window && !w->is_pseudo_window) window_frame(w)->window_change = true;
  unbind_to(count, Qnil);
}

// --- Selection ------------------------------------------------------------------------------

// Point of the non-current buffer B, set with B briefly current so that a
// buffer sharing its text keeps the value in its position markers.
static void set_buffer_point_both(buffer *b, intptr_t charpos, intptr_t bytepos) {
  buffer *old = current_buffer;
  set_buffer_temp(b);
  temp_set_point_both(b, charpos, bytepos);
  set_buffer_temp(old);
}

// MARKER's position clipped to B's accessible portion, with its byte position.
static void clipped_marker_position(buffer *b, lisp_object marker, intptr_t *charpos, intptr_t *bytepos) {
  // With an accessible portion of 100 to 200, a marker at 50 gives 100, one at 250 gives 200 and
  // one at 150 stays. The marker's stored byte position is valid for its own buffer alone, so for
  // another buffer it is computed from the character position.
  intptr_t c = marker_position(marker), begv = BUF_BEGV(b), zv = BUF_ZV(b);
  if (c < begv)
    *charpos = begv, *bytepos = BUF_BEGV_BYTE(b);
  else if (c > zv)
    *charpos = zv, *bytepos = BUF_ZV_BYTE(b);
  else
    *charpos = c, *bytepos = XMARKER(marker)->buf == b ? marker_byte_position(marker) : buf_charpos_to_bytepos(b, c);
}

// The order matters: W's buffer is made current, the old window's point goes from its buffer to
// its marker, the selection switches, and W's marker then sets point. INHIBIT_POINT_SWAP leaves
// out the saving step; set-window-configuration uses it because it stored that point earlier
// itself.
lisp_object select_window(lisp_object window, lisp_object norecord, bool inhibit_point_swap) {
  CHECK_LIVE_WINDOW(window);
  struct window *w = XWINDOW(window);
  frame *f = XFRAME(w->frame);
  if (f->tooltip) error("Cannot select a tooltip window");
  f->select_mini_window = false;
  // Has to come before set_point_from_marker below, which moves point in the current buffer.
  Fset_buffer(w->contents);

  // With INHIBIT_POINT_SWAP the body runs for the window already selected too, so its point is
  // loaded from its marker again.
  if (!EQ(window, selected_window) || inhibit_point_swap) {
    if (NILP(norecord) || EQ(norecord, Qmark_for_redisplay)) {
      if (WINDOW_LIVE_P(selected_window)) wset_redisplay(XWINDOW(selected_window));
      wset_redisplay(w);
    } else {
      redisplay_other_windows();
    }
    // For a window on another frame the frame's selected_window is set first, so that selecting
    // the frame arrives at this window. The nested call then finds the frames equal, which ends
    // the recursion.
    if (!EQ(w->frame, selected_frame)) {
      // Frame selection calls back here with the frame selected.
      f->selected_window = window;
      Fselect_frame(w->frame, norecord);
      return window;
    }
    XFRAME(selected_frame)->selected_window = window;
    if (!inhibit_point_swap && WINDOWP(selected_window)) {
      struct window *old = XWINDOW(selected_window);
      // A window deleted while selected has nil contents and no point to save. Otherwise the
      // buffer holds the true point, and it moves to the marker before another window showing the
      // same buffer can change it.
      if (BUFFERP(old->contents)) {
        buffer *ob = XBUFFER(old->contents);
        set_marker_both(old->point_marker, old->contents, BUF_PT(ob), BUF_PT_BYTE(ob));
      }
    }
    selected_window = window;
    // By the point-motion rules, clipped to the accessible portion.
    set_point_from_marker(w->point_marker);
    BVAR(XBUFFER(w->contents), last_selected_window) = window;
  }
  // Any non-nil NORECORD, mark-for-redisplay included, leaves the use time and the order of the
  // buffer list untouched.
  if (!NILP(norecord)) return window;
  w->use_time = ++window_select_count;
  // Last, so that an error in the buffer-list hook finds the selection complete.
  record_buffer(w->contents);
  return window;
}

// A window that is no longer live is ignored rather than reported, which makes this fit for unwind
// handlers that run after the window may have been deleted.
lisp_object select_window_norecord(lisp_object window) {
  if (WINDOW_LIVE_P(window)) Fselect_window(window, Qt);
  return window;
}

static void reselect_window(lisp_object window) { select_window_norecord(window); }

lisp_object window_point(window *w) {
  // While W is selected, point motion changes the buffer's point and not the marker, so the marker
  // may be out of date.
  if (EQ(make_lisp_window(w), selected_window)) return make_fixnum(BUF_PT(XBUFFER(w->contents)));
  return Fmarker_position(w->point_marker);
}

// --- Buffers leaving windows ----------------------------------------------------------------

void unshow_buffer(window *w) {
  // Must run while W still shows the buffer. It stores W's start for the next window to show the
  // buffer and, unless another window has a better claim, makes W's point the buffer's point.
  lisp_object buf = w->contents;
  buffer *b = XBUFFER(buf);
  if (XMARKER(w->start_marker)->buf) b->last_window_start = marker_position(w->start_marker);
  // The window that last had the buffer selected owns the buffer's point. W may set it when there
  // is no such window, when it is W itself, or when that window shows something else by now, a
  // deleted one with nil contents included.
  lisp_object last = BVAR(b, last_selected_window);
  // The selected window's buffer keeps its own point: it is the window's point.
  if (!EQ(buf, XWINDOW(selected_window)->contents) && XMARKER(w->point_marker)->buf &&
      (!WINDOWP(last) || EQ(last, make_lisp_window(w)) || !EQ(buf, XWINDOW(last)->contents))) {
    // The marker may lie outside the present narrowing, so the position is clipped before it
    // becomes the buffer's point.
    intptr_t charpos, bytepos;
    clipped_marker_position(b, w->point_marker, &charpos, &bytepos);
    set_buffer_point_both(b, charpos, bytepos);
  }
  // W is about to stop showing the buffer and must not stay on record as the window it was last
  // selected in.
  if (WINDOWP(last) && w == XWINDOW(last)) BVAR(b, last_selected_window) = Qnil;
}

lisp_object replace_buffer_in_windows(lisp_object buffer) {
  // The work is done in Lisp; until that function is defined the call does nothing.
  if (!NILP(Ffboundp(Qreplace_buffer_in_windows))) call1(Qreplace_buffer_in_windows, buffer);
  return buffer;
}

// Prepares BUF first: it gets the directory of the current buffer, counts as unmodified, is
// widened and has point at its start. It is then shown either by the user's function, which ends
// the work here, or through display-buffer with the window reset to the start of the text.
void temp_output_buffer_show(lisp_object buf) {
  buffer *old = current_buffer;
  buffer *b = XBUFFER(buf);
  BVAR(b, directory) = BVAR(old, directory);
  Fset_buffer(buf);
  // Equal counters are what marks a buffer as unmodified.
  b->text->save_modiff = b->text->modiff;
  Fwiden();
  set_point(BEG);
  set_buffer_internal_1(old);

  if (!NILP(Vtemp_buffer_show_function)) {
    call1(Vtemp_buffer_show_function, buf);
    return;
  }
  lisp_object window = call3(Qdisplay_buffer, buf, Qnil, Qnil);
  // display-buffer need not produce a window, and then there is nothing to set up.
  if (!WINDOW_LIVE_P(window)) return;
  struct window *w = XWINDOW(window);
  if (!EQ(w->frame, selected_frame)) Fmake_frame_visible(w->frame);
  Vminibuffer_scroll_window = window;
  // The window may have shown BUF before, scrolled sideways and further down, so its scrolling and
  // its three markers are put back to the beginning.
  w->hscroll = w->min_hscroll = w->hscroll_whole = 0;
  w->auto_hscroll_suspended = false;
  set_marker_restricted_both(w->start_marker, buf, BEG, BEG_BYTE);
  set_marker_restricted_both(w->point_marker, buf, BEG, BEG_BYTE);
  set_marker_restricted_both(w->old_point_marker, buf, BEG, BEG_BYTE);

  ptrdiff_t count = specpdl_depth();
  // The handlers run in reverse order: first the old window is selected again, which changes the
  // current buffer, and then the old buffer is made current. Registered the other way round, the
  // window's buffer would be left current.
  record_unwind_protect(set_buffer_if_live, Fcurrent_buffer());
  record_unwind_protect(reselect_window, selected_window);
  Fselect_window(window, Qt);
  Fset_buffer(w->contents);
  run_hook(Qtemp_buffer_show_hook);
  unbind_to(count, Qnil);
}

// --- Window lists ---------------------------------------------------------------------------

static bool add_window_to_list(window *w, void *user_data) {
  lisp_object *list = static_cast<lisp_object *>(user_data);
  *list = Fcons(make_lisp_window(w), *list);
  // True keeps foreach_window going to the last leaf. The list grows in reverse, which window_list
  // undoes for each frame.
  return true;
}

lisp_object window_list() {
  // The list returned is the cache itself, so callers must not alter its cells; window_list_1
  // builds a new list before it reorders anything.
  if (CONSP(Vwindow_list)) return Vwindow_list;
  ptrdiff_t count = specpdl_depth();
  // A quit in the middle would leave a partial list in the cache, and the CONSP test above would
  // take it for a complete one at the next call.
  specbind(Qinhibit_quit, Qt);
  Vwindow_list = Qnil;
  lisp_object tail, frame;
  FOR_EACH_FRAME(tail, frame) {
    // Each frame contributes its leaves in tree order with its mini-window last, and the frames
    // follow one another in the order of the frame walk.
    lisp_object windows = Qnil;
    foreach_window(XFRAME(frame), add_window_to_list, &windows);
    Vwindow_list = nconc2(Vwindow_list, Fnreverse(windows));
  }
  unbind_to(count, Qnil);
  return Vwindow_list;
}

// The buffer shown in no active minibuffer is the one of depth 0.
static bool shows_active_minibuffer(lisp_object mini_window) {
  return this_minibuffer_depth(XWINDOW(mini_window)->contents) > 0;
}

// Rewrites the three arguments in place into the forms candidate_window_p expects. WINDOW becomes
// a live window; MINIBUF becomes t (each mini-window takes part), lambda (none does) or the one
// mini-window that takes part.
void decode_next_window_args(lisp_object *window, lisp_object *minibuf, lisp_object *all_frames) {
  struct window *w = decode_live_window(*window);
  *window = make_lisp_window(w);
  lisp_object miniwin = XFRAME(w->frame)->minibuffer_window;
  // With MINIBUF nil the frame's mini-window joins only while it shows an active minibuffer. A
  // non-nil value other than t counts as lambda.
  if (NILP(*minibuf) && WINDOW_LIVE_P(miniwin))
    *minibuf = shows_active_minibuffer(miniwin) ? miniwin : Qlambda;
  else if (!EQ(*minibuf, Qt))
    *minibuf = Qlambda;
  // Nil turns into the mini-window when that takes part, which also admits other frames tied to
  // it; otherwise nil means WINDOW's own frame. Values not known here become nil too, so the
  // lambda that window_loop passes also confines the search to the start window's frame.
  if (NILP(*all_frames))
    *all_frames = !EQ(*minibuf, Qlambda) && WINDOW_LIVE_P(miniwin) ? miniwin : Qnil;
  else if (!(EQ(*all_frames, Qvisible) || BASE_EQ(*all_frames, make_fixnum(0)) || FRAMEP(*all_frames) ||
             EQ(*all_frames, Qt)))
    *all_frames = Qnil;
}

bool candidate_window_p(lisp_object window, lisp_object owindow, lisp_object minibuf, lisp_object all_frames) {
  if (!WINDOW_LIVE_P(window)) return false;
  struct window *w = XWINDOW(window);
  frame *f = XFRAME(w->frame);
  // This rule comes before the choice of frames and holds for each of them: lambda shuts out
  // mini-windows, and a window as MINIBUF admits that one and no other.
  if (w->is_mini_window && (EQ(minibuf, Qlambda) || (WINDOWP(minibuf) && !EQ(minibuf, window)))) return false;
  if (EQ(all_frames, Qt)) return true;
  if (NILP(all_frames)) return EQ(w->frame, XWINDOW(owindow)->frame);
  // The values visible and 0 are limited further to frames on the selected frame's terminal, so
  // the cycle does not jump to another display.
  frame *sf = XFRAME(selected_frame);
  if (EQ(all_frames, Qvisible)) return FRAME_VISIBLE_P(f) && f->terminal_ == sf->terminal_;
  if (BASE_EQ(all_frames, make_fixnum(0)))
    // X frames asked to become visible join with the X output records.
    return (FRAME_VISIBLE_P(f) || f->iconified) && f->terminal_ == sf->terminal_;
  if (WINDOWP(all_frames)) {
    struct window *mini = XWINDOW(all_frames);
    // A window qualifies when it is on the mini-window's frame, or on a frame that borrows this
    // mini-window and redirects its focus to that frame. Unless MINIBUF is t, the mini-window must
    // also show something other than the minibuffer of depth 0.
    bool on_frame = EQ(mini->frame, w->frame) ||
                    (EQ(f->minibuffer_window, all_frames) && EQ(mini->frame, f->focus_frame));
    return on_frame && (EQ(minibuf, Qt) || !is_minibuffer(0, mini->contents));
  }
  if (FRAMEP(all_frames)) return EQ(all_frames, w->frame);
  return true;
}

// Falls back to WINDOW itself when no other window qualifies, so the result is a window in any
// case.
lisp_object next_window(lisp_object window, lisp_object minibuf, lisp_object all_frames, bool next_p) {
  decode_next_window_args(&window, &minibuf, &all_frames);
  // For a frame other than WINDOW's the answer is that frame's first window, in both directions;
  // neither the cycle nor MINIBUF is looked at.
  if (FRAMEP(all_frames) && !EQ(all_frames, XWINDOW(window)->frame)) return Fframe_first_window(all_frames);
  ptrdiff_t count = specpdl_depth();
  specbind(Qinhibit_quit, Qt);
  lisp_object list = window_list(), result = window;
  if (next_p) {
    // Looks from WINDOW to the end of the list and then from the beginning up to WINDOW, and the
    // first candidate wins. In (a b c d) with WINDOW c the order tried is d, a, b.
    lisp_object tail = Fmemq(window, list);
    bool found = false;
    if (CONSP(tail))
      for (tail = XCDR(tail); CONSP(tail) && !found; tail = XCDR(tail))
        if (candidate_window_p(XCAR(tail), window, minibuf, all_frames)) result = XCAR(tail), found = true;
    for (tail = list; !found && CONSP(tail) && !EQ(XCAR(tail), window); tail = XCDR(tail))
      if (candidate_window_p(XCAR(tail), window, minibuf, all_frames)) result = XCAR(tail), found = true;
  } else {
    // The last candidate before WINDOW, else the last one after it.
    lisp_object before = Qnil, after = Qnil, tail = list;
    // The list can be followed forwards only, so each loop keeps overwriting its variable and ends
    // with the last match. In (a b c d) with WINDOW c, b is the answer if it qualifies, then a,
    // and d only when nothing before c does.
    for (; CONSP(tail) && !EQ(XCAR(tail), window); tail = XCDR(tail))
      if (candidate_window_p(XCAR(tail), window, minibuf, all_frames)) before = XCAR(tail);
    if (CONSP(tail))
      for (tail = XCDR(tail); CONSP(tail); tail = XCDR(tail))
        if (candidate_window_p(XCAR(tail), window, minibuf, all_frames)) after = XCAR(tail);
    result = !NILP(before) ? before : !NILP(after) ? after : window;
  }
  unbind_to(count, Qnil);
  return result;
}

lisp_object window_list_1(lisp_object window, lisp_object minibuf, lisp_object all_frames) {
  decode_next_window_args(&window, &minibuf, &all_frames);
  ptrdiff_t count = specpdl_depth();
  specbind(Qinhibit_quit, Qt);
  lisp_object list = Qnil;
  // Candidates are copied into a list of their own, so the rotation below, which changes cells,
  // does not reach the cache.
  for (lisp_object tail = window_list(); CONSP(tail); tail = XCDR(tail))
    if (candidate_window_p(XCAR(tail), window, minibuf, all_frames)) list = Fcons(XCAR(tail), list);
  list = Fnreverse(list);
  // Rotate so that WINDOW comes first.
  lisp_object rest = Fmemq(window, list);
  // With WINDOW c in (a b c d), rest is (c d), the list is cut after b, and joining the parts
  // gives (c d a b). When WINDOW is not a candidate itself, it is not found and the order stays as
  // it is.
  if (CONSP(rest) && !EQ(rest, list)) {
    lisp_object tail = list;
    while (!EQ(XCDR(tail), rest)) tail = XCDR(tail);
    XSETCDR(tail, Qnil);
    list = nconc2(rest, list);
  }
  unbind_to(count, Qnil);
  return list;
}

// Applies one action to a range of windows. FRAMES chooses the range: a frame means that frame,
// nil the selected frame, 0 and visible are passed on as they are, and anything else means all
// frames. The result is the best match for a search, else the last window marked for redisplay, or
// nil.
lisp_object window_loop(window_loop_kind kind, lisp_object object, bool mini, lisp_object frames) {
  frame *f = FRAMEP(frames) ? XFRAME(frames) : NILP(frames) ? XFRAME(selected_frame) : nullptr;
  lisp_object all_frames = f                                                              ? Qlambda
                           : BASE_EQ(frames, make_fixnum(0)) || EQ(frames, Qvisible) ? frames
                                                                                         : Qt;
  // When a single frame is meant, the list is confined to the frame of this start window, so the
  // start is taken from that frame unless OBJECT is itself a window.
  lisp_object start = WINDOWP(object) ? object : f ? f->selected_window : XFRAME(selected_frame)->selected_window;
  // The list is complete before the loop begins, so an action that changes what windows show does
  // not disturb the walk.
  lisp_object windows = window_list_1(start, mini ? Qt : Qnil, all_frames), best = Qnil, result = Qnil;
  for (; CONSP(windows); windows = XCDR(windows)) {
    lisp_object window = XCAR(windows);
    struct window *w = XWINDOW(window);
    // Mini-windows are passed over, with two exceptions: removing a buffer from windows reaches
    // them, and MINI lets them in while a minibuffer is active.
    if (w->is_mini_window && kind != window_loop_unshow && !(mini && minibuf_level > 0)) continue;
    switch (kind) {
      case window_loop_get_buffer_window:
        // A mini-window counts as showing the buffer only when it is the current minibuf_window.
        if (EQ(w->contents, object) && (!w->is_mini_window || EQ(window, minibuf_window))) {
          if (EQ(window, selected_window)) return window;
          // The selected window has been returned at once above. Here the first match on the
          // selected frame beats any found elsewhere, even if it comes later in the list, and
          // among other frames the first match is kept.
          if (EQ(w->frame, selected_frame) ? NILP(best) || !EQ(XWINDOW(best)->frame, selected_frame) : NILP(best))
            best = window;
        }
        break;
      case window_loop_unshow:
        if (EQ(w->contents, object)) {
          // The dedication bound the window to the buffer that is now leaving, so it does not
          // carry over to the replacement.
          w->dedicated = Qnil;
          set_window_buffer(window, other_buffer_safely(object), false, false);
          if (EQ(window, selected_window) && XBUFFER(w->contents) == current_buffer) Fset_buffer(w->contents);
        }
        break;
      case window_loop_redisplay_buffer_windows:
        if (EQ(w->contents, object)) {
          // A window marked inaccurate is laid out again at the next redisplay. The stale mode
          // line, the buffer's flag and the global flag keep that redisplay from taking a shortcut
          // past it.
          mark_window_display_accurate(window, false);
          w->mode_line_stale = true;
          XBUFFER(object)->prevent_redisplay_optimizations = true;
          update_mode_lines = 27;
          result = window;
        }
        break;
      case window_loop_check_all_windows:
        if (BUFFERP(w->contents)) {
          // A leaf has to show a live buffer, and both its start and its point marker have to
          // point into that same buffer; anything else stops the process.
          buffer *b = XBUFFER(w->contents);
          if (!BUFFER_LIVE_P(b) || !MARKERP(w->start_marker) || XMARKER(w->start_marker)->buf != b ||
              !MARKERP(w->point_marker) || XMARKER(w->point_marker)->buf != b)
            rerid_abort(__FILE__, __LINE__, "inconsistent window");
        }
        break;
    }
  }
  return kind == window_loop_get_buffer_window ? best : result;
}

void replace_buffer_in_windows_safely(lisp_object buffer) {
  struct buffer *b = XBUFFER(buffer);
  // The count is kept on the base buffer. When it is zero no window shows this buffer, and the
  // walk over the frames is saved.
  if ((b->base_buffer ? b->base_buffer : b)->window_count == 0) return;
  lisp_object tail, frame;
  FOR_EACH_FRAME(tail, frame) window_loop(window_loop_unshow, buffer, true, frame);
}

void check_all_windows() { window_loop(window_loop_check_all_windows, Qnil, true, Qt); }

DEFUN("next-window", Fnext_window, Snext_window, 0, 3, 0,
      "Return the live window that follows WINDOW in the cycle of windows.\n"
      "MINIBUF and ALL-FRAMES say which mini-windows and which frames take part.")
(lisp_object window, lisp_object minibuf, lisp_object all_frames) {
  return next_window(window, minibuf, all_frames, true);
}

DEFUN("previous-window", Fprevious_window, Sprevious_window, 0, 3, 0,
      "Return the live window that comes before WINDOW in the cycle of windows.")
(lisp_object window, lisp_object minibuf, lisp_object all_frames) {
  return next_window(window, minibuf, all_frames, false);
}

DEFUN("window-list-1", Fwindow_list_1, Swindow_list_1, 0, 3, 0,
      "Return the live windows in cyclic order starting with WINDOW.")
(lisp_object window, lisp_object minibuf, lisp_object all_frames) {
  return window_list_1(window, minibuf, all_frames);
}

DEFUN("window-list", Fwindow_list, Swindow_list, 0, 3, 0,
      "Return the live windows of FRAME, starting with WINDOW.")
(lisp_object frame, lisp_object minibuf, lisp_object window) {
  // Without WINDOW the list begins at the selected window of the frame asked for.
  if (NILP(window)) window = FRAMEP(frame) ? XFRAME(frame)->selected_window : selected_window;
  CHECK_WINDOW(window);
  if (NILP(frame)) frame = selected_frame;
  // The list is confined to FRAME, so a start window on another frame could not come first in it.
  if (!EQ(frame, XWINDOW(window)->frame)) error("Window is on a different frame");
  return window_list_1(window, minibuf, frame);
}

DEFUN("get-buffer-window", Fget_buffer_window, Sget_buffer_window, 0, 2, 0,
      "Return a window showing BUFFER-OR-NAME: the selected window, else one\n"
      "on the selected frame, else any; nil when none does.")
(lisp_object buffer_or_name, lisp_object all_frames) {
  lisp_object buf = NILP(buffer_or_name) ? Fcurrent_buffer() : Fget_buffer(buffer_or_name);
  // An unknown name and a killed buffer both give nil rather than an error.
  if (!BUFFERP(buf) || !BUFFER_LIVE_P(XBUFFER(buf))) return Qnil;
  return window_loop(window_loop_get_buffer_window, buf, true, all_frames);
}

DEFUN("force-window-update", Fforce_window_update, Sforce_window_update, 0, 1, 0,
      "Make the next redisplay redraw OBJECT: every window when nil, a window,\n"
      "or the windows showing a buffer.  Return t when something was marked.")
(lisp_object object) {
  // Nil sets the two global flags and needs no walk over the windows.
  if (NILP(object)) {
    windows_or_buffers_changed = 29;
    update_mode_lines = 28;
    return Qt;
  }
  if (WINDOW_LIVE_P(object)) {
    struct window *w = XWINDOW(object);
    mark_window_display_accurate(object, false);
    w->mode_line_stale = true;
    XBUFFER(w->contents)->prevent_redisplay_optimizations = true;
    update_mode_lines = 29;
    return Qt;
  }
  if (STRINGP(object)) object = Fget_buffer(object);
  // A buffer that no window shows is sorted out by its count, without a walk. The search covers
  // visible frames and leaves mini-windows out, as MINI is false.
  if (BUFFERP(object) && BUFFER_LIVE_P(XBUFFER(object)) && XBUFFER(object)->window_count > 0)
    return NILP(window_loop(window_loop_redisplay_buffer_windows, object, false, Qvisible)) ? Qnil : Qt;
  return Qnil;
}

int sanitize_next_screen_context_lines() {
  // The variable can be set to any integer from Lisp, so it is limited to 0 .. 1000000 before it
  // is narrowed to int.
  return next_screen_context_lines < 0 ? 0 : next_screen_context_lines > 1000000 ? 1000000 : int(next_screen_context_lines);
}

// --- Primitives -----------------------------------------------------------------------------

DEFUN("windowp", Fwindowp, Swindowp, 1, 1, 0,
      "Return t if OBJECT is a window, live or deleted.")
(lisp_object object) { return WINDOWP(object) ? Qt : Qnil; }

DEFUN("window-valid-p", Fwindow_valid_p, Swindow_valid_p, 1, 1, 0,
      "Return t if OBJECT is a valid window: a live or an internal one.")
(lisp_object object) { return WINDOW_VALID_P(object) ? Qt : Qnil; }

DEFUN("window-live-p", Fwindow_live_p, Swindow_live_p, 1, 1, 0,
      "Return t if OBJECT is a live window: one that shows a buffer.")
(lisp_object object) { return WINDOW_LIVE_P(object) ? Qt : Qnil; }

DEFUN("window-minibuffer-p", Fwindow_minibuffer_p, Swindow_minibuffer_p, 0, 1, 0,
      "Return t if WINDOW is a minibuffer window.")
(lisp_object window) { return decode_valid_window(window)->is_mini_window ? Qt : Qnil; }

DEFUN("window-frame", Fwindow_frame, Swindow_frame, 0, 1, 0,
      "Return WINDOW's frame.")
(lisp_object window) { return decode_valid_window(window)->frame; }

DEFUN("window-parent", Fwindow_parent, Swindow_parent, 0, 1, 0,
      "Return the parent window of WINDOW, nil when it has none.")
(lisp_object window) { return decode_valid_window(window)->parent; }

DEFUN("window-top-child", Fwindow_top_child, Swindow_top_child, 0, 1, 0,
      "Return the topmost child of WINDOW when its children are stacked, else nil.")
(lisp_object window) {
  struct window *w = decode_valid_window(window);
  // contents holds the first child whichever way the children are laid out; the direction flag
  // decides whether that child is the top one or, in window-left-child, the left one.
  return WINDOWP(w->contents) && !w->is_horizontal_combination ? w->contents : Qnil;
}

DEFUN("window-left-child", Fwindow_left_child, Swindow_left_child, 0, 1, 0,
      "Return the leftmost child of WINDOW when its children are side by side, else nil.")
(lisp_object window) {
  struct window *w = decode_valid_window(window);
  return WINDOWP(w->contents) && w->is_horizontal_combination ? w->contents : Qnil;
}

DEFUN("window-next-sibling", Fwindow_next_sibling, Swindow_next_sibling, 0, 1, 0,
      "Return the next sibling of WINDOW, nil when it has none.")
(lisp_object window) { return decode_valid_window(window)->next_sibling; }

DEFUN("window-prev-sibling", Fwindow_prev_sibling, Swindow_prev_sibling, 0, 1, 0,
      "Return the previous sibling of WINDOW, nil when it has none.")
(lisp_object window) { return decode_valid_window(window)->prev_sibling; }

DEFUN("window-pixel-width", Fwindow_pixel_width, Swindow_pixel_width, 0, 1, 0,
      "Return the total width of WINDOW in pixels.")
(lisp_object window) { return make_fixnum(decode_valid_window(window)->pixel_width); }

DEFUN("window-pixel-height", Fwindow_pixel_height, Swindow_pixel_height, 0, 1, 0,
      "Return the total height of WINDOW in pixels.")
(lisp_object window) { return make_fixnum(decode_valid_window(window)->pixel_height); }

DEFUN("window-old-pixel-width", Fwindow_old_pixel_width, Swindow_old_pixel_width, 0, 1, 0,
      "Return the total width of WINDOW in pixels when the size-change functions last ran.")
(lisp_object window) { return make_fixnum(decode_valid_window(window)->old_pixel_width); }

DEFUN("window-old-pixel-height", Fwindow_old_pixel_height, Swindow_old_pixel_height, 0, 1, 0,
      "Return the total height of WINDOW in pixels when the size-change functions last ran.")
(lisp_object window) { return make_fixnum(decode_valid_window(window)->old_pixel_height); }

DEFUN("window-old-body-pixel-width", Fwindow_old_body_pixel_width, Swindow_old_body_pixel_width, 0, 1, 0,
      "Return the body width of the live WINDOW in pixels when the size-change functions last ran.")
(lisp_object window) { return make_fixnum(decode_live_window(window)->old_body_pixel_width); }

DEFUN("window-old-body-pixel-height", Fwindow_old_body_pixel_height, Swindow_old_body_pixel_height, 0, 1, 0,
      "Return the body height of the live WINDOW in pixels when the size-change functions last ran.")
(lisp_object window) { return make_fixnum(decode_live_window(window)->old_body_pixel_height); }

DEFUN("window-pixel-left", Fwindow_pixel_left, Swindow_pixel_left, 0, 1, 0,
      "Return the left pixel edge of WINDOW, relative to its frame.")
(lisp_object window) { return make_fixnum(decode_valid_window(window)->pixel_left); }

DEFUN("window-pixel-top", Fwindow_pixel_top, Swindow_pixel_top, 0, 1, 0,
      "Return the top pixel edge of WINDOW, relative to its frame.")
(lisp_object window) { return make_fixnum(decode_valid_window(window)->pixel_top); }

DEFUN("window-left-column", Fwindow_left_column, Swindow_left_column, 0, 1, 0,
      "Return the left column of WINDOW, relative to its frame.")
(lisp_object window) { return make_fixnum(decode_valid_window(window)->left_col); }

DEFUN("window-top-line", Fwindow_top_line, Swindow_top_line, 0, 1, 0,
      "Return the top line of WINDOW, relative to its frame.")
(lisp_object window) { return make_fixnum(decode_valid_window(window)->top_line); }

// The share is a stored value, not one computed from the present sizes: window_resize_apply takes
// it over from new_normal. A window that fills its parent has 1.0.
DEFUN("window-normal-size", Fwindow_normal_size, Swindow_normal_size, 0, 2, 0,
      "Return WINDOW's share of its parent's height, or with HORIZONTAL of its width.")
(lisp_object window, lisp_object horizontal) {
  struct window *w = decode_valid_window(window);
  return NILP(horizontal) ? w->normal_lines : w->normal_cols;
}

DEFUN("window-new-total", Fwindow_new_total, Swindow_new_total, 0, 1, 0,
      "Return the proposed total size of WINDOW.")
(lisp_object window) { return decode_valid_window(window)->new_total; }

DEFUN("window-new-normal", Fwindow_new_normal, Swindow_new_normal, 0, 1, 0,
      "Return the proposed normal size of WINDOW.")
(lisp_object window) { return decode_valid_window(window)->new_normal; }

DEFUN("window-new-pixel", Fwindow_new_pixel, Swindow_new_pixel, 0, 1, 0,
      "Return the proposed pixel size of WINDOW.")
(lisp_object window) { return decode_valid_window(window)->new_pixel; }

DEFUN("set-window-new-normal", Fset_window_new_normal, Sset_window_new_normal, 1, 2, 0,
      "Set the proposed normal size of WINDOW to SIZE and return SIZE.")
(lisp_object window, lisp_object size) {
  // The value is stored unchecked. window_resize_apply takes it over only when it is a number, so
  // any other object leaves the normal size as it was.
  decode_valid_window(window)->new_normal = size;
  return size;
}

// Fcopy_alist copies the pairs as well, so changing the result in Lisp does not change the window.
DEFUN("window-parameters", Fwindow_parameters, Swindow_parameters, 0, 1, 0,
      "Return a copy of the parameter alist of WINDOW.")
(lisp_object window) { return Fcopy_alist(decode_valid_window(window)->parameters); }

DEFUN("window-parameter", Fwindow_parameter, Swindow_parameter, 2, 2, 0,
      "Return WINDOW's value for PARAMETER, nil when it has none.")
(lisp_object window, lisp_object parameter) { return window_parameter(decode_any_window(window), parameter); }

DEFUN("set-window-parameter", Fset_window_parameter, Sset_window_parameter, 3, 3, 0,
      "Set WINDOW's value of PARAMETER to VALUE and return VALUE.")
(lisp_object window, lisp_object parameter, lisp_object value) {
  struct window *w = decode_any_window(window);
  // An existing pair is changed in place, so a parameter does not occur twice in the list. Deleted
  // windows are accepted, and their parameters can be read and set like those of valid ones.
  lisp_object old = Fassq(parameter, w->parameters);
  if (CONSP(old))
    XSETCDR(old, value);
  else
    w->parameters = Fcons(Fcons(parameter, value), w->parameters);
  return value;
}

// The combination limit is a property of internal windows; nil is no window here.
static window *combination_window(lisp_object window) {
  CHECK_VALID_WINDOW(window);
  struct window *w = XWINDOW(window);
  if (!WINDOWP(w->contents)) error("Combination limit is meaningful for internal windows only");
  return w;
}

DEFUN("window-combination-limit", Fwindow_combination_limit, Swindow_combination_limit, 1, 1, 0,
      "Non-nil makes each split put the new window and the old one under a new parent.")
(lisp_object window) { return combination_window(window)->combination_limit; }

DEFUN("set-window-combination-limit", Fset_window_combination_limit, Sset_window_combination_limit, 2, 2, 0,
      "Set the combination limit of the internal window WINDOW to LIMIT and return LIMIT.")
(lisp_object window, lisp_object limit) {
  combination_window(window)->combination_limit = limit;
  return limit;
}

DEFUN("selected-window", Fselected_window, Sselected_window, 0, 0, 0, "Return the selected window.")
() { return selected_window; }

DEFUN("old-selected-window", Fold_selected_window, Sold_selected_window, 0, 0, 0,
      "Return the window selected when the window change functions last ran.")
() { return old_selected_window; }

DEFUN("minibuffer-selected-window", Fminibuffer_selected_window, Sminibuffer_selected_window, 0, 0, 0,
      "Return the window that was selected when the active minibuffer was entered, or nil.")
() {
  // The recorded window counts only while a minibuffer is active and a mini-window is selected. It
  // may have been deleted in the meantime, hence the test that it is still live.
  return minibuf_level > 0 && WINDOW_LIVE_P(selected_window) && XWINDOW(selected_window)->is_mini_window &&
                 WINDOW_LIVE_P(minibuf_selected_window)
             ? minibuf_selected_window
             : Qnil;
}

// A live frame, or a valid window's frame; nil is the selected frame.
static frame *frame_of_frame_or_window(lisp_object frame_or_window) {
  if (NILP(frame_or_window)) {
    if (!FRAMEP(selected_frame) || !FRAME_LIVE_P(XFRAME(selected_frame)))
      rerid_abort(__FILE__, __LINE__, "no live selected frame");
    return XFRAME(selected_frame);
  }
  // Internal windows are accepted here. An object that is neither a valid window nor a live frame
  // signals the error of the frame check below.
  if (WINDOW_VALID_P(frame_or_window)) return XFRAME(XWINDOW(frame_or_window)->frame);
  CHECK_LIVE_FRAME(frame_or_window);
  return XFRAME(frame_or_window);
}

DEFUN("frame-root-window", Fframe_root_window, Sframe_root_window, 0, 1, 0,
      "Return the root window of FRAME-OR-WINDOW's frame.")
(lisp_object frame_or_window) { return frame_of_frame_or_window(frame_or_window)->root_window; }

DEFUN("frame-first-window", Fframe_first_window, Sframe_first_window, 0, 1, 0,
      "Return the top-left live window of FRAME-OR-WINDOW's frame.")
(lisp_object frame_or_window) {
  // contents of an internal window is its first child, the top or left one, so following it
  // downwards ends at the top-left leaf.
  lisp_object w = frame_of_frame_or_window(frame_or_window)->root_window;
  while (WINDOWP(XWINDOW(w)->contents)) w = XWINDOW(w)->contents;
  return w;
}

DEFUN("frame-selected-window", Fframe_selected_window, Sframe_selected_window, 0, 1, 0,
      "Return the window selected within FRAME-OR-WINDOW's frame.")
(lisp_object frame_or_window) { return frame_of_frame_or_window(frame_or_window)->selected_window; }

DEFUN("frame-old-selected-window", Fframe_old_selected_window, Sframe_old_selected_window, 0, 1, 0,
      "Return FRAME's selected window when the window change functions last ran.")
(lisp_object frame) {
  if (NILP(frame)) frame = selected_frame;
  CHECK_LIVE_FRAME(frame);
  return XFRAME(frame)->old_selected_window;
}

DEFUN("minibuffer-window", Fminibuffer_window, Sminibuffer_window, 0, 1, 0,
      "Return the minibuffer window FRAME uses.")
(lisp_object frame) { return decode_live_frame(frame)->minibuffer_window; }

// --- Selection and buffer primitives --------------------------------------------------------

DEFUN("select-window", Fselect_window, Sselect_window, 1, 2, 0,
      "Make the live WINDOW the selected window and its buffer current.\n"
      "Without NORECORD, WINDOW counts as used last and its buffer goes to the\n"
      "front of the buffer list.")
(lisp_object window, lisp_object norecord) { return select_window(window, norecord, false); }

DEFUN("set-frame-selected-window", Fset_frame_selected_window, Sset_frame_selected_window, 2, 3, 0,
      "Make WINDOW the selected window of FRAME; on the selected frame, select it.")
(lisp_object frame, lisp_object window, lisp_object norecord) {
  if (NILP(frame)) frame = selected_frame;
  CHECK_LIVE_FRAME(frame);
  CHECK_LIVE_WINDOW(window);
  if (!EQ(frame, XWINDOW(window)->frame)) error("In `set-frame-selected-window', WINDOW is not on FRAME");
  // On the selected frame a plain store would let the frame's field and selected_window drift
  // apart, so the whole selection is done. On another frame the field is enough until that frame
  // is selected.
  if (EQ(frame, selected_frame)) return Fselect_window(window, norecord);
  XFRAME(frame)->selected_window = window;
  return window;
}

DEFUN("set-window-buffer", Fset_window_buffer, Sset_window_buffer, 2, 3, 0,
      "Show BUFFER-OR-NAME in WINDOW.\n"
      "KEEP-MARGINS non-nil keeps WINDOW's margins, fringes and scroll bars,\n"
      "and, when the buffer is the one shown already, its start and point.")
(lisp_object window, lisp_object buffer_or_name, lisp_object keep_margins) {
  struct window *w = decode_live_window(window);
  // WINDOW may have been nil; the calls below need the window object itself.
  window = make_lisp_window(w);
  lisp_object buf = Fget_buffer(buffer_or_name);
  CHECK_BUFFER(buf);
  if (!BUFFER_LIVE_P(XBUFFER(buf))) error("Attempt to display deleted buffer");
  lisp_object shown = w->contents;
  if (NILP(shown)) error("Window is deleted");
  // Dedication matters only when the buffer changes: the value t refuses the change, while any
  // other value is cleared and the change goes on.
  if (!EQ(shown, buf)) {
    if (EQ(w->dedicated, Qt))
      error("Window is dedicated to `%s'", SSDATA(BVAR(XBUFFER(shown), name)));
    w->dedicated = Qnil;
    // Called while the window still shows the old buffer, with its old start and point, so that
    // these can go into the window's history.
    call1(Qrecord_window_buffer, window);
  }
  // Comes before set_window_buffer, which moves the markers that unshow_buffer reads.
  unshow_buffer(w);
  set_window_buffer(window, buf, true, !NILP(keep_margins));
  return Qnil;
}

DEFUN("window-buffer", Fwindow_buffer, Swindow_buffer, 0, 1, 0,
      "Return the buffer WINDOW shows; nil for an internal or deleted window.")
(lisp_object window) {
  lisp_object contents = decode_any_window(window)->contents;
  return BUFFERP(contents) ? contents : Qnil;
}

DEFUN("window-point", Fwindow_point, Swindow_point, 0, 1, 0,
      "Return WINDOW's point: its buffer's point when WINDOW is selected.")
(lisp_object window) { return window_point(decode_live_window(window)); }

DEFUN("set-window-point", Fset_window_point, Sset_window_point, 2, 2, 0,
      "Make POS the point of WINDOW; return POS.")
(lisp_object window, lisp_object pos) {
  struct window *w = decode_live_window(window);
  // A window that is not selected keeps its point in the marker, and setting it clips POS to the
  // accessible portion. For the selected window point has to move in the buffer itself.
  if (!EQ(make_lisp_window(w), selected_window)) {
    set_marker_restricted(w->point_marker, pos, w->contents);
    wset_redisplay(w);
    return pos;
  }
  if (XBUFFER(w->contents) == current_buffer) {
    Fgoto_char(pos);
    return pos;
  }
  // POS may be a marker, so it is turned into a number before another buffer becomes current. The
  // old buffer is restored by unbind_to, also when Fgoto_char signals.
  lisp_object position = make_fixnum(fix_position(pos));
  ptrdiff_t count = specpdl_depth();
  record_unwind_protect(set_buffer_if_live, Fcurrent_buffer());
  Fset_buffer(w->contents);
  Fgoto_char(position);
  unbind_to(count, Qnil);
  return position;
}

DEFUN("window-start", Fwindow_start, Swindow_start, 0, 1, 0,
      "Return the buffer position where WINDOW's display begins.")
(lisp_object window) { return Fmarker_position(decode_live_window(window)->start_marker); }

DEFUN("window-old-point", Fwindow_old_point, Swindow_old_point, 0, 1, 0,
      "Return WINDOW's point when the window change functions last ran.")
(lisp_object window) { return Fmarker_position(decode_live_window(window)->old_point_marker); }

DEFUN("set-window-start", Fset_window_start, Sset_window_start, 2, 3, 0,
      "Have WINDOW's display begin at POS.\n"
      "NOFORCE non-nil lets redisplay choose another start if point would\n"
      "not be visible.")
(lisp_object window, lisp_object pos, lisp_object noforce) {
  struct window *w = decode_live_window(window);
  set_marker_restricted(w->start_marker, pos, w->contents);
  // POS may lie in the middle of a line, so the earlier knowledge about the start is dropped.
  w->start_at_line_start = false;
  // A forced start stays where it was put, and redisplay moves point if necessary. With NOFORCE
  // the flag is not cleared, just left as it is.
  if (NILP(noforce)) w->start_forced = true;
  wset_update_mode_line(w);
  w->window_end_valid = false;
  wset_redisplay(w);
  return pos;
}

DEFUN("window-end", Fwindow_end, Swindow_end, 0, 2, 0,
      "Return the buffer position where WINDOW's display stops.\n"
      "UPDATE non-nil lays the window out afresh when the last display is stale.")
(lisp_object window, lisp_object update) {
  struct window *w = decode_live_window(window);
  CHECK_BUFFER(w->contents);
  buffer *b = XBUFFER(w->contents);
  // The recorded end holds only as long as neither the windows nor the buffer's text, overlays,
  // narrowing or display settings have changed since the last redisplay.
  bool stale = windows_or_buffers_changed || !w->window_end_valid || b->clip_changed ||
               b->prevent_redisplay_optimizations || window_outdated(w);
  // The end is stored as a distance from the end of the buffer: with the buffer's end at 1000 and
  // window_end_pos 200 the answer is 800. This value is given even when stale, unless UPDATE asks
  // for a layout and there is a real display to lay out for.
  if (NILP(update) || !stale || noninteractive || XFRAME(w->frame)->output_method == output_initial)
    return make_int(BUF_Z(b) - w->window_end_pos);
  return make_int(window_end_by_layout(w));
}

DEFUN("window-dedicated-p", Fwindow_dedicated_p, Swindow_dedicated_p, 0, 1, 0,
      "Return WINDOW's dedication flag.")
(lisp_object window) { return decode_live_window(window)->dedicated; }

DEFUN("set-window-dedicated-p", Fset_window_dedicated_p, Sset_window_dedicated_p, 2, 2, 0,
      "Set WINDOW's dedication flag to FLAG and return FLAG.")
(lisp_object window, lisp_object flag) {
  decode_live_window(window)->dedicated = flag;
  return flag;
}

DEFUN("window-prev-buffers", Fwindow_prev_buffers, Swindow_prev_buffers, 0, 1, 0,
      "Return the buffers WINDOW showed before, as (BUFFER START POINT) entries.")
(lisp_object window) { return decode_live_window(window)->prev_buffers; }

DEFUN("set-window-prev-buffers", Fset_window_prev_buffers, Sset_window_prev_buffers, 2, 2, 0,
      "Set WINDOW's previous buffers to PREV-BUFFERS and return it.")
(lisp_object window, lisp_object prev_buffers) {
  decode_live_window(window)->prev_buffers = prev_buffers;
  return prev_buffers;
}

DEFUN("window-next-buffers", Fwindow_next_buffers, Swindow_next_buffers, 0, 1, 0,
      "Return the buffers WINDOW would show next.")
(lisp_object window) { return decode_live_window(window)->next_buffers; }

DEFUN("set-window-next-buffers", Fset_window_next_buffers, Sset_window_next_buffers, 2, 2, 0,
      "Set WINDOW's next buffers to NEXT-BUFFERS and return it.")
(lisp_object window, lisp_object next_buffers) {
  decode_live_window(window)->next_buffers = next_buffers;
  return next_buffers;
}

DEFUN("window-use-time", Fwindow_use_time, Swindow_use_time, 0, 1, 0,
      "Return WINDOW's use time: higher means more recently selected.")
(lisp_object window) { return make_int(decode_live_window(window)->use_time); }

DEFUN("window-bump-use-time", Fwindow_bump_use_time, Swindow_bump_use_time, 0, 1, 0,
      "Make WINDOW the second most recently used window; return its use time.")
(lisp_object window) {
  struct window *w = decode_live_window(window);
  struct window *sw = XWINDOW(selected_window);
  // Works only while the selected window holds the newest stamp; otherwise moving the stamps could
  // put W ahead of a window used later, so nothing changes and nil is returned.
  if (w == sw || sw->use_time != window_select_count) return Qnil;
  // W takes over the newest stamp and the selected window moves one ahead of it: with the counter
  // at 10, W gets 10, and the counter and the selected window both become 11.
  w->use_time = window_select_count++;
  sw->use_time = window_select_count;
  return make_int(w->use_time);
}

DEFUN("window-old-buffer", Fwindow_old_buffer, Swindow_old_buffer, 0, 1, 0,
      "Return the buffer WINDOW showed when the change functions last ran;\n"
      "t for a window made since, nil for one they have not seen.")
(lisp_object window) {
  struct window *w = decode_live_window(window);
  if (NILP(w->old_buffer)) return Qnil;
  // Recording gives a frame and its windows the same stamp. A window whose stamp differs was not
  // on this frame at the last recording, so its old buffer says nothing about the frame's last
  // state.
  if (w->change_stamp != XFRAME(w->frame)->change_stamp) return Qt;
  return w->old_buffer;
}

DEFUN("run-window-scroll-functions", Frun_window_scroll_functions, Srun_window_scroll_functions, 0, 1, 0,
      "Run `window-scroll-functions' for WINDOW with its buffer current.")
(lisp_object window) {
  struct window *w = decode_live_window(window);
  ptrdiff_t count = specpdl_depth();
  // The scroll functions may change the current buffer, and the handler puts the old one back on a
  // normal exit as well as on an error.
  record_unwind_protect(set_buffer_if_live, Fcurrent_buffer());
  Fset_buffer(w->contents);
  if (window_scroll_functions_set())
    run_hook_with_args_2(Qwindow_scroll_functions, window, Fmarker_position(w->start_marker));
  unbind_to(count, Qnil);
  return Qnil;
}

// --- Body and decoration primitives ---------------------------------------------------------

DEFUN("window-body-width", Fwindow_body_width, Swindow_body_width, 0, 2, 0,
      "Return the width of WINDOW's text area in columns, in pixels with PIXELWISE,\n"
      "or in columns of the remapped default face when PIXELWISE is `remap'.")
(lisp_object window, lisp_object pixelwise) {
  return make_fixnum(window_body_width(decode_live_window(window), window_body_unit_from_symbol(pixelwise)));
}

DEFUN("window-body-height", Fwindow_body_height, Swindow_body_height, 0, 2, 0,
      "Return the height of WINDOW's text area in lines, in pixels with PIXELWISE,\n"
      "or in lines of the remapped default face when PIXELWISE is `remap'.")
(lisp_object window, lisp_object pixelwise) {
  return make_fixnum(window_body_height(decode_live_window(window), window_body_unit_from_symbol(pixelwise)));
}

DEFUN("window-text-width", Fwindow_text_width, Swindow_text_width, 0, 2, 0,
      "Return the width of WINDOW's text area in columns, or pixels with PIXELWISE.")
(lisp_object window, lisp_object pixelwise) {
  struct window *w = decode_live_window(window);
  // The box width comes from the display code and is in pixels; columns are obtained by dividing
  // by the frame's column width, which drops a partial column.
  int width = window_box_width(w, area_text);
  return make_fixnum(NILP(pixelwise) ? width / window_frame(w)->column_width : width);
}

DEFUN("window-text-height", Fwindow_text_height, Swindow_text_height, 0, 2, 0,
      "Return the height of WINDOW's text area in lines, or pixels with PIXELWISE.")
(lisp_object window, lisp_object pixelwise) {
  struct window *w = decode_live_window(window);
  int height = window_box_height(w);
  return make_fixnum(NILP(pixelwise) ? height / window_frame(w)->line_height : height);
}

// A total size: rounded down or up from the pixel size by ROUND, else the cell count.
static lisp_object total_size(int pixels, int unit, int cells, lisp_object round) {
  // With 100 pixels and a unit of 16, floor gives 6 and ceiling (100 + 15) / 16 = 7. Any other
  // ROUND returns the stored cell count, which need not agree with either.
  if (EQ(round, Qfloor)) return make_fixnum(pixels / unit);
  if (EQ(round, Qceiling)) return make_fixnum((pixels + unit - 1) / unit);
  return make_fixnum(cells);
}

DEFUN("window-total-height", Fwindow_total_height, Swindow_total_height, 0, 2, 0,
      "Return the height of WINDOW in lines, decorations included.")
(lisp_object window, lisp_object round) {
  struct window *w = decode_valid_window(window);
  return total_size(w->pixel_height, window_frame(w)->line_height, w->total_lines, round);
}

DEFUN("window-total-width", Fwindow_total_width, Swindow_total_width, 0, 2, 0,
      "Return the width of WINDOW in columns, decorations included.")
(lisp_object window, lisp_object round) {
  struct window *w = decode_valid_window(window);
  return total_size(w->pixel_width, window_frame(w)->column_width, w->total_cols, round);
}

DEFUN("window-mode-line-height", Fwindow_mode_line_height, Swindow_mode_line_height, 0, 1, 0,
      "Return the height of WINDOW's mode line in pixels, 0 when it has none.")
(lisp_object window) { return make_fixnum(window_mode_line_height(decode_live_window(window))); }

DEFUN("window-header-line-height", Fwindow_header_line_height, Swindow_header_line_height, 0, 1, 0,
      "Return the height of WINDOW's header line in pixels, 0 when it has none.")
(lisp_object window) { return make_fixnum(window_header_line_height(decode_live_window(window))); }

DEFUN("window-tab-line-height", Fwindow_tab_line_height, Swindow_tab_line_height, 0, 1, 0,
      "Return the height of WINDOW's tab line in pixels, 0 when it has none.")
(lisp_object window) { return make_fixnum(window_tab_line_height(decode_live_window(window))); }

DEFUN("window-right-divider-width", Fwindow_right_divider_width, Swindow_right_divider_width, 0, 1, 0,
      "Return the width of WINDOW's right divider in pixels.")
(lisp_object window) { return make_fixnum(window_right_divider_width(decode_live_window(window))); }

DEFUN("window-bottom-divider-width", Fwindow_bottom_divider_width, Swindow_bottom_divider_width, 0, 1, 0,
      "Return the width of WINDOW's bottom divider in pixels.")
(lisp_object window) { return make_fixnum(window_bottom_divider_width(decode_live_window(window))); }

DEFUN("window-scroll-bar-width", Fwindow_scroll_bar_width, Swindow_scroll_bar_width, 0, 1, 0,
      "Return the width of WINDOW's vertical scroll bar in pixels.")
(lisp_object window) { return make_fixnum(scroll_bar_area_width(decode_live_window(window))); }

DEFUN("window-scroll-bar-height", Fwindow_scroll_bar_height, Swindow_scroll_bar_height, 0, 1, 0,
      "Return the height of WINDOW's horizontal scroll bar in pixels.")
(lisp_object window) { return make_fixnum(window_scroll_bar_area_height(decode_live_window(window))); }

DEFUN("window-hscroll", Fwindow_hscroll, Swindow_hscroll, 0, 1, 0,
      "Return how many columns WINDOW's text is shifted left by.")
(lisp_object window) { return make_int(decode_live_window(window)->hscroll); }

DEFUN("set-window-hscroll", Fset_window_hscroll, Sset_window_hscroll, 2, 2, 0,
      "Shift WINDOW's text left by NCOL columns; return the value kept.")
(lisp_object window, lisp_object ncol) {
  struct window *w = decode_live_window(window);
  CHECK_FIXNUM(ncol);
  return set_window_hscroll(w, XFIXNUM(ncol));
}

DEFUN("set-window-margins", Fset_window_margins, Sset_window_margins, 2, 3, 0,
      "Set WINDOW's display margins to LEFT-WIDTH and RIGHT-WIDTH columns; t when changed.")
(lisp_object window, lisp_object left_width, lisp_object right_width) {
  struct window *w = set_window_margins(decode_live_window(window), left_width, right_width);
  // Null means that nothing changed or that the margins did not fit, so the matrices need no new
  // adjustment.
  if (!w) return Qnil;
  apply_window_adjustment(w);
  return Qt;
}

DEFUN("window-margins", Fwindow_margins, Swindow_margins, 0, 1, 0,
      "Return WINDOW's display margins as (LEFT . RIGHT) in columns, nil for 0.")
(lisp_object window) {
  struct window *w = decode_live_window(window);
  // A margin of 0 is reported as nil, which set-window-margins reads back as 0.
  auto cols = [](int n) { return n ? make_fixnum(n) : Qnil; };
  return Fcons(cols(w->left_margin_cols), cols(w->right_margin_cols));
}

DEFUN("set-window-fringes", Fset_window_fringes, Sset_window_fringes, 2, 5, 0,
      "Set the fringe widths of WINDOW; nil means the frame's.  t when changed.")
(lisp_object window, lisp_object left_width, lisp_object right_width, lisp_object outside_margins,
 lisp_object persistent) {
  struct window *w =
      set_window_fringes(decode_live_window(window), left_width, right_width, outside_margins, persistent);
  if (!w) return Qnil;
  apply_window_adjustment(w);
  return Qt;
}

DEFUN("window-fringes", Fwindow_fringes, Swindow_fringes, 0, 1, 0,
      "Return (LEFT-WIDTH RIGHT-WIDTH OUTSIDE-MARGINS PERSISTENT) for WINDOW's fringes.")
(lisp_object window) {
  struct window *w = decode_live_window(window);
  frame *f = window_frame(w);
  // These are the widths in effect, so an inherited fringe appears with the frame's width and not
  // as nil.
  return list4(make_fixnum(effective_fringe(w->left_fringe_width, f->left_fringe_width)),
               make_fixnum(effective_fringe(w->right_fringe_width, f->right_fringe_width)),
               w->fringes_outside_margins ? Qt : Qnil, w->fringes_persistent ? Qt : Qnil);
}

DEFUN("set-window-scroll-bars", Fset_window_scroll_bars, Sset_window_scroll_bars, 1, 6, 0,
      "Set the width and type of WINDOW's scroll bars; nil sizes mean the frame's.\n"
      "Return t when something changed.")
(lisp_object window, lisp_object width, lisp_object vertical_type, lisp_object height,
 lisp_object horizontal_type, lisp_object persistent) {
  struct window *w = set_window_scroll_bars(decode_live_window(window), width, vertical_type, height,
                                            horizontal_type, persistent);
  if (!w) return Qnil;
  apply_window_adjustment(w);
  return Qt;
}

// Pixels as a count of cells, rounded up.
static intmax_t cells_up(int pixels, int unit) { return (pixels + unit - 1) / unit; }

DEFUN("window-scroll-bars", Fwindow_scroll_bars, Swindow_scroll_bars, 0, 1, 0,
      "Return (WIDTH COLUMNS VERTICAL-TYPE HEIGHT LINES HORIZONTAL-TYPE PERSISTENT)\n"
      "for WINDOW's scroll bars.")
(lisp_object window) {
  struct window *w = decode_live_window(window);
  frame *f = window_frame(w);
  intmax_t columns = 0, lines = 0;
  if (!w->is_pseudo_window) {
    // An inherited size uses the frame's own cell count for its bars; a size of the window's own
    // is converted from pixels and rounded up. Without a bar the count stays 0.
    if (window_has_vertical_scroll_bar(w))
      columns = w->scroll_bar_width == -1 ? f->scroll_bar_cols : cells_up(w->scroll_bar_width, f->column_width);
    if (window_has_horizontal_scroll_bar(w))
      lines = w->scroll_bar_height == -1 ? f->scroll_bar_lines : cells_up(w->scroll_bar_height, f->line_height);
  }
  // An inherited size of -1 is shown as nil, the form in which set-window-scroll-bars takes it.
  auto size = [](int n) { return n == -1 ? Qnil : make_fixnum(n); };
  lisp_object items[] = {size(w->scroll_bar_width), make_int(columns), w->vertical_scroll_bar_type,
                         size(w->scroll_bar_height), make_int(lines), w->horizontal_scroll_bar_type,
                         w->scroll_bars_persistent ? Qt : Qnil};
  return Flist(7, items);
}

DEFUN("window-vscroll", Fwindow_vscroll, Swindow_vscroll, 0, 2, 0,
      "Return how far WINDOW's text is shifted up: in lines, or pixels with PIXELS-P.")
(lisp_object window, lisp_object pixels_p) {
  struct window *w = decode_live_window(window);
  frame *f = window_frame(w);
  // A text terminal cannot shift text by parts of a line, so the answer there is 0.
  if (!FRAME_WINDOW_P(f)) return make_fixnum(0);
  int64_t vscroll = -int64_t(w->vscroll);  // the most negative int negates past the int range
  if (!NILP(pixels_p)) return make_fixnum(vscroll);
  // The field holds 0 or a negative number of pixels, and Lisp sees it with the sign turned. With
  // 16-pixel lines, -32 gives the integer 2 and -24 the float 1.5.
  if (vscroll % f->line_height == 0) return make_fixnum(vscroll / f->line_height);
  return make_float(double(vscroll) / f->line_height);
}

// A float product saturates to the int range; NaN gives 0.
static int vscroll_to_int(double value) {
  // NaN fails both comparisons below and would reach the conversion. Converting a double outside
  // the int range is undefined in C++, so the two ends are dealt with before the cast.
  if (std::isnan(value)) return 0;
  if (value <= double(INT32_MIN)) return INT32_MIN;
  if (value >= double(INT32_MAX)) return INT32_MAX;
  return int(value);
}

DEFUN("set-window-vscroll", Fset_window_vscroll, Sset_window_vscroll, 2, 4, 0,
      "Shift WINDOW's text up by VSCROLL lines, or pixels with PIXELS-P.\n"
      "PRESERVE-VSCROLL-P non-nil keeps redisplay from resetting it.\n"
      "Return the new `window-vscroll'.")
(lisp_object window, lisp_object vscroll, lisp_object pixels_p, lisp_object preserve_vscroll_p) {
  struct window *w = decode_live_window(window);
  CHECK_NUMBER(vscroll);
  frame *f = window_frame(w);
  if (FRAME_WINDOW_P(f)) {
    int old = w->vscroll;
    double amount = extract_float(vscroll);
    // The field has the opposite sign of the Lisp value: 2 lines of 16 pixels are stored as -32.
    int value = vscroll_to_int(NILP(pixels_p) ? -(f->line_height * amount) : -amount);
    // A positive value would push the text down, so a negative VSCROLL is treated as 0.
    if (value > 0) value = 0;
    if (value != old) {
      w->vscroll = value;
      // Only a larger upward shift can bring in more rows at the bottom than before, so the
      // matrices are adjusted in that case alone.
      if (value < 0 && value < old) adjust_frame_glyphs(f);
      XBUFFER(w->contents)->prevent_redisplay_optimizations = true;
      wset_redisplay(w);
    }
    // Set on each call, even when the amount stays the same, so a call without PRESERVE-VSCROLL-P
    // withdraws an earlier request.
    w->keep_vscroll = !NILP(preserve_vscroll_p);
  }
  return Fwindow_vscroll(window, pixels_p);
}

DEFUN("set-window-cursor-type", Fset_window_cursor_type, Sset_window_cursor_type, 2, 2, 0,
      "Set the cursor type of WINDOW to TYPE and return TYPE.")
(lisp_object window, lisp_object type) {
  struct window *w = decode_live_window(window);
  // Besides the plain symbols a pair of box, bar or hbar with an integer is accepted; hollow takes
  // no size. The check comes before the store, so a bad type leaves the old one in place.
  bool valid = NILP(type) || EQ(type, Qt) || EQ(type, Qbox) || EQ(type, Qhollow) || EQ(type, Qbar) ||
               EQ(type, Qhbar) ||
               (CONSP(type) && (EQ(XCAR(type), Qbox) || EQ(XCAR(type), Qbar) || EQ(XCAR(type), Qhbar)) &&
                INTEGERP(XCDR(type)));
  if (!valid) error("Invalid cursor type");
  w->cursor_type = type;
  wset_redisplay(w);
  return type;
}

DEFUN("window-cursor-type", Fwindow_cursor_type, Swindow_cursor_type, 0, 1, 0,
      "Return the cursor type of WINDOW.")
(lisp_object window) { return decode_live_window(window)->cursor_type; }

DEFUN("window-display-table", Fwindow_display_table, Swindow_display_table, 0, 1, 0,
      "Return the display table of WINDOW, nil when it has none.")
(lisp_object window) { return decode_live_window(window)->display_table; }

DEFUN("set-window-display-table", Fset_window_display_table, Sset_window_display_table, 2, 2, 0,
      "Set WINDOW's display table to TABLE and return TABLE.")
(lisp_object window, lisp_object table) {
  decode_live_window(window)->display_table = table;
  return table;
}

// --- Hit-testing ----------------------------------------------------------------------------

static bool window_has_left_scroll_bar(const window *w) {
  // Type t takes the side from the frame; a bar on the right is the case left over when this is
  // false and the window has a bar.
  if (!window_has_vertical_scroll_bar(w)) return false;
  return EQ(w->vertical_scroll_bar_type, Qleft) ||
         (EQ(w->vertical_scroll_bar_type, Qt) && window_frame(w)->vertical_scroll_bar_type == vertical_scroll_bar_left);
}

// The tab-bar and tool-bar windows sit above the internal border, not inside it.
static int hit_top_border(const window *w) {
  const frame *f = window_frame(w);
  lisp_object win = make_lisp_window(w);
  return EQ(win, f->tab_bar_window) || EQ(win, f->tool_bar_window) ? 0 : FRAME_INTERNAL_BORDER_WIDTH(f);
}

// Box edges of W in frame pixels: the window less its vertical scroll bar and right divider.
static int hit_box_left(const window *w) {
  if (w->is_pseudo_window) return 0;
  int left = FRAME_INTERNAL_BORDER_WIDTH(window_frame(w)) + w->pixel_left;
  return left + (window_has_left_scroll_bar(w) ? scroll_bar_area_width(w) : 0);
}

// The last pixel that still belongs to the box, hence the - 1; window_relative_x_coord adds 1
// again where it needs the edge itself. A scroll bar on the left does not reduce this side.
static int hit_box_right(const window *w) {
  if (w->is_pseudo_window) return w->pixel_width - 1;
  int right = FRAME_INTERNAL_BORDER_WIDTH(window_frame(w)) + w->pixel_left + w->pixel_width;
  return right - window_right_divider_width(w) - (window_has_left_scroll_bar(w) ? 0 : scroll_bar_area_width(w)) - 1;
}

// X and Y are frame pixels. The first matching part wins, so the order of the tests is the order
// of precedence: dividers, horizontal scroll bar, the mode, tab and header lines, vertical scroll
// bar, vertical border, and then margins, fringes and text.
window_hit_part coordinates_in_window(window *w, int x, int y) {
  frame *f = window_frame(w);
  int border = FRAME_INTERNAL_BORDER_WIDTH(f);
  int top = w->pixel_top + hit_top_border(w), bottom = top + w->pixel_height;
  int left = border + w->pixel_left, right = left + w->pixel_width;
  // The right and bottom edges are excluded, so a pixel on the seam of two windows belongs to just
  // one of them.
  if (y < top || y >= bottom || x < left || x >= right) return hit_nothing;
  bool rightmost = window_rightmost_p(w), leftmost = w->pixel_left == 0;
  int bottom_divider = window_bottom_divider_width(w);
  int right_divider = w->is_pseudo_window ? 0 : window_right_divider_width(w);
  // A vertical edge can be grabbed from less than one column away.
  int grab = f->column_width;
  if (bottom_divider > 0 && y >= bottom - bottom_divider) return hit_bottom_divider;
  if (!rightmost && right_divider > 0 && x >= right - right_divider) return hit_right_divider;
  int mode_line = window_mode_line_height(w);
  if (window_has_horizontal_scroll_bar(w) &&
      bottom - window_scroll_bar_area_height(w) - mode_line - bottom_divider <= y &&
      y <= bottom - mode_line - bottom_divider)
    return hit_horizontal_scroll_bar;

  // The line under the pointer is only noted at first, because near a side edge the vertical
  // border takes precedence over it.
  window_hit_part line = hit_nothing;
  int tab_line = window_tab_line_height(w);
  if (window_wants_mode_line(w) && bottom - mode_line - bottom_divider <= y && y <= bottom - bottom_divider)
    line = hit_mode_line;
  else if (window_wants_tab_line(w) && y < top + tab_line)
    line = hit_tab_line;
  else if (window_wants_header_line(w) && y < top + window_header_line_height(w) + tab_line)
    line = hit_header_line;
  bool left_bar = window_has_left_scroll_bar(w);
  if (line != hit_nothing) {
    // Edges stay draggable over the scroll-bar part of these lines.
    if (right_divider == 0 && ((left_bar && !leftmost && std::abs(x - left) < grab) ||
                               (!left_bar && !rightmost && std::abs(x - right) < grab)))
      return hit_vertical_border;
    return line;
  }

  int box_left = hit_box_left(w), box_right = hit_box_right(w);
  // Dividers and lines have been ruled out by now, so what lies outside the box is the scroll bar
  // on one side or the other.
  if (x < box_left || x > box_right) return hit_vertical_scroll_bar;
  int left_margin = window_box_width(w, area_left_margin), right_margin = window_box_width(w, area_right_margin);
  int text_left = window_box_left(w, area_text), text_right = text_left + window_box_width(w, area_text);
  // On a window system the strip along the right edge counts as a border only when no scroll bar
  // is there to separate the windows; on a text terminal it is the last column of the box.
  if (!w->is_pseudo_window && !rightmost && f->right_divider_width == 0) {
    if (FRAME_WINDOW_P(f) ? !window_has_vertical_scroll_bar(w) && std::abs(x - box_right) < grab
                          : x > box_right - grab)
      return hit_vertical_border;
  }
  int left_fringe = effective_fringe(w->left_fringe_width, f->left_fringe_width);
  int right_fringe = effective_fringe(w->right_fringe_width, f->right_fringe_width);
  // With fringes outside the margins the order from the edge is fringe, margin, text; otherwise it
  // is margin, fringe, text. For a box at 0 with a fringe of 8 and a margin of 20, x = 10 is in
  // the margin either way, x = 5 is fringe only in the first layout and x = 22 is fringe only in
  // the second, where text starts at 28.
  if (x < text_left)
    return left_margin > 0 && (w->fringes_outside_margins ? x >= box_left + left_fringe : x < box_left + left_margin)
               ? hit_left_margin
               : hit_left_fringe;
  if (x >= text_right)
    return right_margin > 0 &&
                   (w->fringes_outside_margins ? x < box_right - right_fringe : x >= box_right - right_margin)
               ? hit_right_margin
               : hit_right_fringe;
  return hit_text;
}

// Carries the question and the answer through foreach_window: x and y are set by the caller, and
// window stays nil until check_window_containing finds a hit.
struct window_containing {
  int x, y;
  lisp_object window;
  window_hit_part part;
};

bool check_window_containing(window *w, void *data) {
  auto *cw = static_cast<window_containing *>(data);
  window_hit_part part = coordinates_in_window(w, cw->x, cw->y);
  // True asks foreach_window for the next window and false ends the walk; the first window that
  // contains the point is the answer.
  if (part == hit_nothing) return true;
  cw->window = make_lisp_window(w), cw->part = part;
  return false;
}

// A bar window counts when it has lines and any of its parts is under (X, Y).
static bool bar_window_contains(lisp_object bar, int x, int y) {
  return WINDOWP(bar) && XWINDOW(bar)->total_lines > 0 && coordinates_in_window(XWINDOW(bar), x, y) != hit_nothing;
}

lisp_object window_from_coordinates(frame *f, int x, int y, window_hit_part *part, bool menu_bar_p, bool tab_bar_p,
                                    bool tool_bar_p) {
  (void)menu_bar_p;  // the menu bar is a toolkit widget, never a window
  // The frame's tree is searched first. The bar windows are asked only when nothing was found
  // there and the caller wants them, and a hit on any of their parts is reported as text.
  window_containing cw = {x, y, Qnil, hit_nothing};
  foreach_window(f, check_window_containing, &cw);
  if (NILP(cw.window) && tab_bar_p && bar_window_contains(f->tab_bar_window, x, y))
    cw.window = f->tab_bar_window, cw.part = hit_text;
  if (NILP(cw.window) && tool_bar_p && bar_window_contains(f->tool_bar_window, x, y))
    cw.window = f->tool_bar_window, cw.part = hit_text;
  // PART may be null, and it is left unwritten when no window was hit.
  if (!NILP(cw.window) && part) *part = cw.part;
  return cw.window;
}

// The origin depends on PART: the text area's left edge for text, and the left edge of the box for
// the mode, header and tab lines and the left fringe. Parts without a case of their own, dividers
// and scroll bars among them, give 0.
int window_relative_x_coord(window *w, window_hit_part part, int x) {
  frame *f = window_frame(w);
  int box_left = hit_box_left(w);
  int left_fringe = effective_fringe(w->left_fringe_width, f->left_fringe_width);
  int right_fringe = effective_fringe(w->right_fringe_width, f->right_fringe_width);
  switch (part) {
    case hit_text: return x - window_box_left(w, area_text);
    case hit_mode_line:
    case hit_header_line:
    case hit_tab_line:
    case hit_left_fringe: return x - box_left;
    case hit_right_fringe: return x - box_left - left_fringe;
    // The left margin starts after the left fringe only when the fringes are outside the margins;
    // otherwise it begins at the edge of the box.
    case hit_left_margin: return x - box_left - (w->fringes_outside_margins ? left_fringe : 0);
    case hit_right_margin: {
      int right_edge = w->is_pseudo_window ? w->pixel_width : hit_box_right(w) + 1;
      return x + 1 - right_edge + window_box_width(w, area_right_margin) +
             (w->fringes_outside_margins ? right_fringe : 0);
    }
    default: return 0;
  }
}

// A canonical-unit coordinate as a frame pixel: the product saturates to
// the 32-bit range (its integer part would otherwise be undefined), NaN
// going to the top as the documented rule has it.
static int canonical_to_pixel(lisp_object units, int unit, int border) {
  // The product is cut to whole pixels before the border is added: 3.57 columns of 10 pixels with
  // a border of 2 give 35 + 2 = 37.
  double product = extract_float(units) * unit;
  double pixel = std::isnan(product) ? double(INT32_MAX) : std::trunc(product) + border;
  if (!(pixel < double(INT32_MAX))) return INT32_MAX;
  if (pixel < double(INT32_MIN)) return INT32_MIN;
  return int(pixel);
}

static lisp_object canonical_quotient(int pixels, int unit) {
  // Whole cells give an integer and others a float: 20 pixels at 10 per column give 2, and 25 give
  // 2.5.
  if (pixels % unit == 0) return make_fixnum(pixels / unit);
  return make_float(double(pixels) / unit);
}

DEFUN("coordinates-in-window-p", Fcoordinates_in_window_p, Scoordinates_in_window_p, 2, 2, 0,
      "Say where in WINDOW the frame position COORDINATES lies.\n"
      "COORDINATES is (X . Y) in the frame's character units.  The value is\n"
      "(X . Y) relative to the text area when inside the text, a symbol\n"
      "naming the part of WINDOW hit elsewhere, and nil outside WINDOW or\n"
      "on a scroll bar.")
(lisp_object coordinates, lisp_object window) {
  struct window *w = decode_live_window(window);
  frame *f = window_frame(w);
  CHECK_CONS(coordinates);
  lisp_object lx = XCAR(coordinates), ly = XCDR(coordinates);
  CHECK_NUMBER(lx);
  CHECK_NUMBER(ly);
  int border = FRAME_INTERNAL_BORDER_WIDTH(f);
  // Both coordinates get the internal border added, because coordinates_in_window works in frame
  // pixels while Lisp counts from inside the border.
  int x = canonical_to_pixel(lx, f->column_width, border), y = canonical_to_pixel(ly, f->line_height, border);
  switch (coordinates_in_window(w, x, y)) {
    case hit_text:
      // X is counted from the left edge of the text area, Y from the top edge of the window, so
      // the height of a tab or header line is part of Y.
      return Fcons(canonical_quotient(x - window_box_left(w, area_text), f->column_width),
                   canonical_quotient(y - (w->pixel_top + hit_top_border(w)), f->line_height));
    case hit_mode_line: return Qmode_line;
    case hit_vertical_border: return Qvertical_line;
    case hit_header_line: return Qheader_line;
    case hit_tab_line: return Qtab_line;
    case hit_left_fringe: return Qleft_fringe;
    case hit_right_fringe: return Qright_fringe;
    case hit_left_margin: return Qleft_margin;
    case hit_right_margin: return Qright_margin;
    case hit_right_divider: return Qright_divider;
    case hit_bottom_divider: return Qbottom_divider;
    default: return Qnil;
  }
}

DEFUN("window-at", Fwindow_at, Swindow_at, 2, 3, 0,
      "Return the window of FRAME (nil: the selected frame) at X, Y, or nil.\n"
      "X and Y are in FRAME's character units from its top-left corner.")
(lisp_object x, lisp_object y, lisp_object frame_) {
  frame *f = decode_live_frame(frame_);
  CHECK_NUMBER(x);
  CHECK_NUMBER(y);
  int border = FRAME_INTERNAL_BORDER_WIDTH(f);
  // The false flags leave the tab-bar and tool-bar windows out of the search, and the null pointer
  // says that the part is of no interest.
  return window_from_coordinates(f, canonical_to_pixel(x, f->column_width, border),
                                 canonical_to_pixel(y, f->line_height, border), nullptr, false, false, false);
}

// --- Window configurations ------------------------------------------------------------------

// A snapshot of one frame's window tree; the Lisp slots come first so the
// collector traces exactly them.
struct window_configuration {
  vectorlike_header header;
  lisp_object saved_selected_frame, current_window, saved_current_buffer, minibuffer_scroll_window;
  // saved_windows is a vector with one record per window, each itself a vector indexed by
  // saved_window_slot. The root is record 0, which is where the restoring code finds the frame,
  // and parents come before their children.
  lisp_object minibuffer_selected_window, root_window, focus_frame, saved_windows;
  // The first field that is no Lisp value. current-window-configuration names it as the end of the
  // traced slots, so a new Lisp slot has to go before it.
  int32_t frame_text_cols, frame_text_lines;
  int32_t frame_menu_bar_lines, frame_tab_bar_lines, frame_tool_bar_lines;
  int32_t frame_text_width, frame_text_height;
  int32_t frame_menu_bar_height, frame_tab_bar_height, frame_tool_bar_height;
};

static bool WINDOW_CONFIGURATIONP(lisp_object x) { return PSEUDOVECTORP(x, PVEC_WINDOW_CONFIGURATION); }
static window_configuration *XWINDOW_CONFIGURATION(lisp_object x) {
  return reinterpret_cast<window_configuration *>(XVECTORLIKE(x));
}
static window_configuration *check_window_configuration(lisp_object x) {
  CHECK_TYPE(WINDOW_CONFIGURATIONP(x), Qwindow_configuration_p, x);
  return XWINDOW_CONFIGURATION(x);
}

// The slots of a saved window record.
enum saved_window_slot {
  // The last enumerator is the number of slots and so the length of each record; a new slot goes
  // before it.
  sw_window, sw_buffer, sw_start, sw_point, sw_old_point, sw_pixel_left, sw_pixel_top, sw_pixel_height,
  sw_pixel_width, sw_left_col, sw_top_line, sw_total_cols, sw_total_lines, sw_normal_cols, sw_normal_lines,
  sw_hscroll, sw_min_hscroll, sw_hscroll_whole, sw_auto_hscroll_suspended, sw_vscroll, sw_parent, sw_prev,
  sw_start_at_line_start, sw_display_table, sw_left_margin_cols, sw_right_margin_cols, sw_left_fringe_width,
  sw_right_fringe_width, sw_fringes_outside_margins, sw_fringes_persistent, sw_scroll_bar_width,
  sw_vertical_scroll_bar_type, sw_scroll_bar_height, sw_horizontal_scroll_bar_type, sw_scroll_bars_persistent,
  sw_dedicated, sw_combination_limit, sw_parameters, saved_window_slots
};

static lisp_object flag(bool b) { return b ? Qt : Qnil; }

// A copy of MARKER with insertion type TYPE (nil or not).
static lisp_object copy_marker_typed(lisp_object marker, bool type) {
  // A marker that points nowhere gives a copy that points nowhere. The copy is independent of the
  // window's marker but still moves with later edits of the buffer, so a saved position keeps to
  // its text.
  lisp_object copy = Fmake_marker();
  lisp_marker *m = XMARKER(marker);
  if (m->buf) set_marker_both(copy, make_lisp_ptr(m->buf, Lisp_Vectorlike), m->charpos, m->bytepos);
  Fset_marker_insertion_type(copy, flag(type));
  return copy;
}

// A two-speed walk: true when LIST's cdrs come back around.
static bool circular_list_p(lisp_object list) {
  // In a loop the fast walker meets the slow one; in a list with an end it runs off that end.
  // Nothing is marked and the time stays proportional to the length.
  lisp_object slow = list, fast = list;
  while (CONSP(fast) && CONSP(XCDR(fast))) {
    fast = XCDR(XCDR(fast)), slow = XCDR(slow);
    if (EQ(fast, slow)) return true;
  }
  return false;
}

static lisp_object persistent_parameters(window *w) {
  if (NILP(Vwindow_persistent_parameters)) return Qnil;
  // The loop below would not end on a circular list. Resetting the variable also keeps later calls
  // from meeting the same list again.
  if (circular_list_p(Vwindow_persistent_parameters)) {
    Vwindow_persistent_parameters = Qnil;
    return Qnil;
  }
  lisp_object saved = Qnil;
  for (lisp_object tail = Vwindow_persistent_parameters; CONSP(tail); tail = XCDR(tail)) {
    lisp_object element = XCAR(tail);
    // An entry with a nil cdr marks a parameter that is not to be kept. The others are saved even
    // if the window has no such parameter, since the saved nil tells the restoring code to clear
    // one that was set later.
    if (!CONSP(element) || NILP(XCDR(element))) continue;
    saved = Fcons(Fcons(XCAR(element), window_parameter(w, XCAR(element))), saved);
  }
  return saved;
}

int save_window_save(lisp_object window, lisp_object vector, int i) {
  for (; !NILP(window); window = XWINDOW(window)->next_sibling) {
    struct window *w = XWINDOW(window);
    // A window is numbered before its children and before its next sibling, so the indexes of the
    // parent and the previous sibling are up to date when they are read further down.
    w->save_index = make_fixnum(i);
    lisp_object *s = XVECTOR(AREF(vector, i))->contents;
    s[sw_window] = window;
    if (BUFFERP(w->contents)) {
      buffer *b = XBUFFER(w->contents);
      bool type = !NILP(buffer_local_value(Qwindow_point_insertion_type, w->contents));
      s[sw_buffer] = w->contents;
      s[sw_start] = copy_marker_typed(w->start_marker, false);
      // The selected window's true point is in the buffer and its marker may lag behind, so the
      // saved marker is made from the buffer.
      if (EQ(window, selected_window)) {
        s[sw_point] = build_marker(b, BUF_PT(b), BUF_PT_BYTE(b));
        Fset_marker_insertion_type(s[sw_point], flag(type));
      } else {
        s[sw_point] = copy_marker_typed(w->point_marker, type);
      }
      s[sw_old_point] = copy_marker_typed(w->old_point_marker, type);
      s[sw_start_at_line_start] = flag(w->start_at_line_start);
    } else {
      s[sw_buffer] = s[sw_start] = s[sw_point] = s[sw_old_point] = s[sw_start_at_line_start] = Qnil;
    }
    s[sw_pixel_left] = make_fixnum(w->pixel_left), s[sw_pixel_top] = make_fixnum(w->pixel_top);
    s[sw_pixel_height] = make_fixnum(w->pixel_height), s[sw_pixel_width] = make_fixnum(w->pixel_width);
    s[sw_left_col] = make_fixnum(w->left_col), s[sw_top_line] = make_fixnum(w->top_line);
    s[sw_total_cols] = make_fixnum(w->total_cols), s[sw_total_lines] = make_fixnum(w->total_lines);
    s[sw_normal_cols] = w->normal_cols, s[sw_normal_lines] = w->normal_lines;
    s[sw_hscroll] = make_fixnum(w->hscroll), s[sw_min_hscroll] = make_fixnum(w->min_hscroll);
    s[sw_hscroll_whole] = make_fixnum(w->hscroll_whole);
    s[sw_auto_hscroll_suspended] = flag(w->auto_hscroll_suspended);
    // Saved with the sign turned, so the record holds 0 or a positive number; the restoring code
    // turns it back.
    s[sw_vscroll] = make_fixnum(-w->vscroll);
    // The links are saved as record numbers and not as windows. That lets
    // window-configuration-equal-p compare two trees made of different window objects slot by
    // slot.
    s[sw_parent] = NILP(w->parent) ? Qnil : XWINDOW(w->parent)->save_index;
    s[sw_prev] = NILP(w->prev_sibling) ? Qnil : XWINDOW(w->prev_sibling)->save_index;
    s[sw_display_table] = w->display_table;
    s[sw_left_margin_cols] = make_fixnum(w->left_margin_cols);
    s[sw_right_margin_cols] = make_fixnum(w->right_margin_cols);
    s[sw_left_fringe_width] = make_fixnum(w->left_fringe_width);
    s[sw_right_fringe_width] = make_fixnum(w->right_fringe_width);
    s[sw_fringes_outside_margins] = flag(w->fringes_outside_margins);
    s[sw_fringes_persistent] = flag(w->fringes_persistent);
    s[sw_scroll_bar_width] = make_fixnum(w->scroll_bar_width);
    s[sw_vertical_scroll_bar_type] = w->vertical_scroll_bar_type;
    s[sw_scroll_bar_height] = make_fixnum(w->scroll_bar_height);
    s[sw_horizontal_scroll_bar_type] = w->horizontal_scroll_bar_type;
    s[sw_scroll_bars_persistent] = flag(w->scroll_bars_persistent);
    s[sw_dedicated] = w->dedicated;
    s[sw_combination_limit] = w->combination_limit;
    s[sw_parameters] = persistent_parameters(w);
    i++;
    if (WINDOWP(w->contents)) i = save_window_save(w->contents, vector, i);
  }
  return i;
}

DEFUN("current-window-configuration", Fcurrent_window_configuration, Scurrent_window_configuration, 0, 1, 0,
      "Return a snapshot of FRAME's windows for `set-window-configuration'.\n"
      "FRAME nil means the selected frame; the same window objects come back\n"
      "when it is restored.")
(lisp_object frame_) {
  frame *f = decode_live_frame(frame_);
  // The count takes in the mini-window through the root's sibling link. save_window_save makes the
  // same walk, so it uses exactly N records.
  int n = count_windows(XWINDOW(f->root_window));
  window_configuration *c = ALLOCATE_PSEUDOVECTOR(window_configuration, frame_text_cols, PVEC_WINDOW_CONFIGURATION);
  lisp_object config = make_lisp_ptr(c, Lisp_Vectorlike);
  c->frame_text_cols = f->text_cols, c->frame_text_lines = f->text_lines;
  c->frame_menu_bar_lines = f->menu_bar_lines, c->frame_tab_bar_lines = f->tab_bar_lines;
  c->frame_tool_bar_lines = f->tool_bar_lines;
  c->frame_text_width = f->text_width, c->frame_text_height = f->text_height;
  c->frame_menu_bar_height = f->menu_bar_height, c->frame_tab_bar_height = f->tab_bar_height;
  c->frame_tool_bar_height = f->tool_bar_height;
  c->saved_selected_frame = selected_frame;
  c->current_window = f->selected_window;
  c->saved_current_buffer = Fcurrent_buffer();
  // The two minibuffer windows mean something only while a minibuffer is active, so nil is saved
  // at other times.
  bool active = minibuf_level > 0;
  c->minibuffer_scroll_window = active ? Vminibuffer_scroll_window : Qnil;
  c->minibuffer_selected_window = active ? minibuf_selected_window : Qnil;
  c->root_window = f->root_window;
  c->focus_frame = f->focus_frame;
  c->saved_windows = make_nil_vector(n);
  for (int i = 0; i < n; i++) ASET(c->saved_windows, i, make_nil_vector(saved_window_slots));
  save_window_save(f->root_window, c->saved_windows, 0);
  return config;
}

static lisp_object saved_slot(lisp_object saved_windows, intmax_t k, saved_window_slot slot) {
  return AREF(AREF(saved_windows, k), slot);
}

static intptr_t last_marker_position(lisp_object marker) {
  // Reads the field without asking whether the marker still has a buffer, so a record whose buffer
  // was killed still yields a number. Something that is no marker gives 0.
  return MARKERP(marker) ? XMARKER(marker)->charpos : 0;
}

// The old point of step 2: where point goes in the new current buffer.
static intptr_t configuration_old_point(window_configuration *c, lisp_object new_buffer) {
  // The saved current window's marker supplies the position only when that window is live, shows
  // the buffer and is not selected, since the selected window's point is the buffer's own. If the
  // buffer is current already, the selected window must show it as well. In the remaining cases
  // the buffer's point is used.
  lisp_object cw = c->current_window;
  bool shows = WINDOW_LIVE_P(cw) && EQ(XWINDOW(cw)->contents, new_buffer);
  bool use_marker = EQ(new_buffer, Fcurrent_buffer())
                        ? shows && WINDOW_LIVE_P(selected_window) &&
                              EQ(XWINDOW(selected_window)->contents, new_buffer) && !EQ(cw, selected_window)
                        : shows && !EQ(cw, selected_window);
  if (use_marker && XMARKER(XWINDOW(cw)->point_marker)->buf) return marker_position(XWINDOW(cw)->point_marker);
  return BUF_PT(XBUFFER(new_buffer));
}

// Point the window's three markers at the record's positions, clipped to the accessible portion.
static void restore_window_markers(window *w, lisp_object record) {
  lisp_object buffer = w->contents;
  lisp_object *s = XVECTOR(record)->contents;
  set_marker_restricted(w->start_marker, make_fixnum(last_marker_position(s[sw_start])), buffer);
  set_marker_restricted(w->point_marker, make_fixnum(last_marker_position(s[sw_point])), buffer);
  set_marker_restricted(w->old_point_marker, make_fixnum(last_marker_position(s[sw_old_point])), buffer);
}

// One entry for the user's function: window, saved buffer, start, point, dedication, and a flag
// that is t when the window kept a live buffer and nil when another had to be found. The positions
// are plain numbers because the saved markers may have lost their buffer.
static lisp_object killed_buffer_entry(lisp_object window, lisp_object *s, lisp_object live_now) {
  lisp_object items[] = {window,
                         s[sw_buffer],
                         make_fixnum(last_marker_position(s[sw_start])),
                         make_fixnum(last_marker_position(s[sw_point])),
                         s[sw_dedicated],
                         live_now};
  return Flist(6, items);
}

// The symbol `delete' names a way of restoring, not the list function.
static bool killed_buffer_function_p() {
  lisp_object how = Vwindow_restore_killed_buffer_windows;
  return !EQ(how, Qdelete) && !NILP(Ffunctionp(how));
}

// Describes the list of old leaves for the unwind handler: either a stack array, which must not be
// freed, or a heap block, which must.
struct leaf_array {
  window **leaves;
  bool allocated;
};
static void free_leaf_array(void *data) {
  auto *a = static_cast<leaf_array *>(data);
  if (a->allocated) xfree(a->leaves);
  a->leaves = nullptr, a->allocated = false;
}

// Works in stages: histories and the selected window's point are saved, the present tree is taken
// apart, links and fields are rebuilt record by record, and then selection, focus, matrices and
// frame size follow. The records have to be handled in order, since a parent and a previous
// sibling stand before the windows that refer to them.
DEFUN("set-window-configuration", Fset_window_configuration, Sset_window_configuration, 1, 3, 0,
      "Restore the window layout CONFIGURATION of its frame.\n"
      "CONFIGURATION comes from `current-window-configuration'.  Unless\n"
      "DONT-SET-FRAME, its selected frame is selected again; with\n"
      "DONT-SET-MINIWINDOW the mini-window keeps its buffer.  Return t when\n"
      "the frame is live, nil when it was deleted.")
(lisp_object configuration, lisp_object dont_set_frame, lisp_object dont_set_miniwindow) {
  lisp_object old_frame = selected_frame;
  window_configuration *c = check_window_configuration(configuration);
  lisp_object saved = c->saved_windows;
  intmax_t n = ASIZE(saved);
  lisp_object new_current_buffer = c->saved_current_buffer;
  if (!BUFFERP(new_current_buffer) || !BUFFER_LIVE_P(XBUFFER(new_current_buffer))) new_current_buffer = Qnil;
  // Worked out before anything changes, because the markers, contents and selection it reads are
  // overwritten further down.
  intptr_t old_point = NILP(new_current_buffer) ? 0 : configuration_old_point(c, new_current_buffer);

  // Record 0 is the root window, whose frame field is still valid even when the frame has been
  // deleted.
  lisp_object frame_obj = XWINDOW(saved_slot(saved, 0, sw_window))->frame;
  frame *f = XFRAME(frame_obj);
  lisp_object killed = Qnil, to_delete = Qnil;
  bool restore_function = killed_buffer_function_p();
  ptrdiff_t depth = specpdl_depth();
  leaf_array leaves = {nullptr, false};
  // The handler frees the array on a normal exit and also when a Lisp function called below exits
  // with an error.
  record_unwind_protect_ptr(free_leaf_array, &leaves);
  window *stack_leaves[256];
  int n_leaves = 0;

  if (FRAME_LIVE_P(f)) {
    for (intmax_t k = 0; k < n; k++) {
      lisp_object window = saved_slot(saved, k, sw_window), buffer = saved_slot(saved, k, sw_buffer);
      // Only a window that is about to exchange its buffer for another live one has its history
      // recorded, and minibuffers stay out of it. This runs Lisp, so it is done while the old tree
      // is still whole.
      if (WINDOW_LIVE_P(window) && BUFFERP(buffer) && BUFFER_LIVE_P(XBUFFER(buffer)) &&
          !EQ(buffer, XWINDOW(window)->contents) && NILP(Fminibufferp(buffer, Qnil)))
        call1(Qrecord_window_buffer, window);
    }
    // While this is false, run_window_configuration_change_hook and run_window_change_functions
    // pass the frame over, so hooks do not see a tree in pieces.
    f->can_set_window_size = false;
    block_input();
    if (WINDOW_LIVE_P(selected_window)) {
      window *sw = XWINDOW(selected_window);
      buffer *b = XBUFFER(sw->contents);
      // The selected window's point is put into its marker now, because the first select_window
      // call below leaves the saving out.
      set_marker_both(sw->point_marker, sw->contents, BUF_PT(b), BUF_PT_BYTE(b));
    }
    fset_redisplay(f);
    int count = count_windows(XWINDOW(f->root_window));
    // Counting internal windows too makes this an upper bound for the number of leaves. Up to 256
    // the stack array is enough; beyond that the block belongs to the handler registered above.
    if (count <= int(std::size(stack_leaves))) {
      leaves.leaves = stack_leaves;
    } else {
      leaves.leaves = static_cast<window **>(xmalloc(count * sizeof(window *)));
      leaves.allocated = true;
    }
    // The old leaves are noted before the tree goes. Those that still have no contents after the
    // rebuilding are not part of the configuration, and their matrices are freed.
    n_leaves = get_leaf_windows(XWINDOW(f->root_window), leaves.leaves, 0);
    // Each leaf loses its buffer here but keeps it in combination_limit, from where the loop below
    // can take it up again.
    delete_all_child_windows(f->root_window);

    for (intmax_t k = 0; k < n; k++) {
      lisp_object record = AREF(saved, k);
      lisp_object *s = XVECTOR(record)->contents;
      lisp_object window = s[sw_window];
      struct window *w = XWINDOW(window);
      // Nil is right for a last sibling. For the others the record of the following window, which
      // comes later, fills the link in.
      w->next_sibling = Qnil;
      w->parent = NILP(s[sw_parent]) ? Qnil : saved_slot(saved, XFIXNUM(s[sw_parent]), sw_window);
      if (!NILP(s[sw_prev])) {
        w->prev_sibling = saved_slot(saved, XFIXNUM(s[sw_prev]), sw_window);
        XWINDOW(w->prev_sibling)->next_sibling = window;
      } else {
        w->prev_sibling = Qnil;
        if (!NILP(w->parent)) {
          struct window *p = XWINDOW(w->parent);
          p->contents = window;
          // The direction is not saved but inferred from the first child: in a parent of 80
          // columns, a child of 40 means children side by side, and one of 80 means a stack. The
          // parent's total_cols is already restored, as its record came earlier.
          p->is_horizontal_combination = p->total_cols != XFIXNUM(s[sw_total_cols]);
        }
      }
      // delete_leaf left the window's last buffer here. Showing it again gives the window a live
      // buffer to fall back on when the saved one was killed.
      if (BUFFERP(w->combination_limit) && BUFFER_LIVE_P(XBUFFER(w->combination_limit)))
        wset_buffer(w, w->combination_limit);
      w->pixel_left = int(XFIXNUM(s[sw_pixel_left])), w->pixel_top = int(XFIXNUM(s[sw_pixel_top]));
      w->pixel_width = int(XFIXNUM(s[sw_pixel_width])), w->pixel_height = int(XFIXNUM(s[sw_pixel_height]));
      w->left_col = int(XFIXNUM(s[sw_left_col])), w->top_line = int(XFIXNUM(s[sw_top_line]));
      w->total_cols = int(XFIXNUM(s[sw_total_cols])), w->total_lines = int(XFIXNUM(s[sw_total_lines]));
      w->normal_cols = s[sw_normal_cols], w->normal_lines = s[sw_normal_lines];
      w->hscroll = XFIXNUM(s[sw_hscroll]), w->min_hscroll = XFIXNUM(s[sw_min_hscroll]);
      w->hscroll_whole = XFIXNUM(s[sw_hscroll_whole]);
      w->auto_hscroll_suspended = !NILP(s[sw_auto_hscroll_suspended]);
      w->vscroll = -int(XFIXNUM(s[sw_vscroll]));
      w->display_table = s[sw_display_table];
      w->left_margin_cols = int(XFIXNUM(s[sw_left_margin_cols]));
      w->right_margin_cols = int(XFIXNUM(s[sw_right_margin_cols]));
      w->left_fringe_width = int(XFIXNUM(s[sw_left_fringe_width]));
      w->right_fringe_width = int(XFIXNUM(s[sw_right_fringe_width]));
      w->fringes_outside_margins = !NILP(s[sw_fringes_outside_margins]);
      w->fringes_persistent = !NILP(s[sw_fringes_persistent]);
      w->scroll_bar_width = int(XFIXNUM(s[sw_scroll_bar_width]));
      w->scroll_bar_height = int(XFIXNUM(s[sw_scroll_bar_height]));
      w->scroll_bars_persistent = !NILP(s[sw_scroll_bars_persistent]);
      w->vertical_scroll_bar_type = s[sw_vertical_scroll_bar_type];
      w->horizontal_scroll_bar_type = s[sw_horizontal_scroll_bar_type];
      w->dedicated = s[sw_dedicated];
      w->combination_limit = s[sw_combination_limit];
      for (lisp_object tail = s[sw_parameters]; CONSP(tail); tail = XCDR(tail)) {
        lisp_object pair = XCAR(tail);
        // A saved nil clears a parameter that was set after the snapshot, and the window is not
        // given a needless entry when it has none.
        if (!NILP(XCDR(pair)))
          Fset_window_parameter(window, XCAR(pair), XCDR(pair));
        else if (!NILP(window_parameter(w, XCAR(pair))))
          Fset_window_parameter(window, XCAR(pair), Qnil);
      }

      lisp_object saved_buffer = s[sw_buffer];
      // Three cases follow. A live saved buffer is shown with its saved positions; otherwise a
      // live buffer the window still has is kept, as for a mini-window that is not to be changed;
      // and if the saved buffer was killed and nothing is left, another buffer is found.
      if (BUFFERP(saved_buffer) && BUFFER_LIVE_P(XBUFFER(saved_buffer)) && !(!NILP(dont_set_miniwindow) && w->is_mini_window)) {
        wset_buffer(w, saved_buffer);
        w->start_at_line_start = !NILP(s[sw_start_at_line_start]);
        restore_window_markers(w, record);
        // A buffer that is current now but will not be at the end has its point set from the
        // record here, as later steps do not come back to it.
        if (!EQ(saved_buffer, new_current_buffer) && EQ(saved_buffer, Fcurrent_buffer())) Fgoto_char(w->point_marker);
      } else if (BUFFERP(w->contents) && BUFFER_LIVE_P(XBUFFER(w->contents))) {
        buffer *b = XBUFFER(w->contents);
        // Taking the old tree apart detached the markers of its leaves. Those without a buffer are
        // placed again, and those that still have a position keep it.
        if (!XMARKER(w->start_marker)->buf)
          set_marker_restricted_both(w->start_marker, w->contents, BUF_BEGV(b), BUF_BEGV_BYTE(b));
        if (!XMARKER(w->point_marker)->buf)
          set_marker_restricted_both(w->point_marker, w->contents, BUF_PT(b), BUF_PT_BYTE(b));
        if (!XMARKER(w->old_point_marker)->buf)
          set_marker_restricted_both(w->old_point_marker, w->contents, BUF_PT(b), BUF_PT_BYTE(b));
        w->start_at_line_start = true;
        if (restore_function && !w->is_mini_window) killed = Fcons(killed_buffer_entry(window, s, Qt), killed);
      } else if (BUFFERP(saved_buffer)) {
        wset_buffer(w, other_buffer_safely(Fcurrent_buffer()));
        buffer *b = XBUFFER(w->contents);
        // The saved positions belonged to the killed buffer and mean nothing in the replacement,
        // so all three markers go to its beginning.
        set_marker_restricted_both(w->start_marker, w->contents, BUF_BEGV(b), BUF_BEGV_BYTE(b));
        set_marker_restricted_both(w->point_marker, w->contents, BUF_BEGV(b), BUF_BEGV_BYTE(b));
        set_marker_restricted_both(w->old_point_marker, w->contents, BUF_BEGV(b), BUF_BEGV_BYTE(b));
        w->start_at_line_start = true;
        if (!w->is_mini_window) {
          // Without a user function, delete removes each such window, while nil and dedicated
          // remove only those that were dedicated. The windows are just collected here, because
          // deleting needs the finished tree.
          lisp_object how = Vwindow_restore_killed_buffer_windows;
          if (restore_function)
            killed = Fcons(killed_buffer_entry(window, s, Qnil), killed);
          else if (EQ(how, Qdelete) || (!NILP(s[sw_dedicated]) && (NILP(how) || EQ(how, Qdedicated))))
            to_delete = Fcons(window, to_delete);
          w->dedicated = Qnil;
        }
      }
    }

    f->root_window = c->root_window;
    lisp_object cw = c->current_window;
    // select_window loads point from this marker, so the position worked out at the start has to
    // be stored in it first.
    if (WINDOW_LIVE_P(cw) && EQ(XWINDOW(cw)->contents, new_current_buffer))
      set_marker_restricted(XWINDOW(cw)->point_marker, make_fixnum(old_point), new_current_buffer);
    if (WINDOW_LIVE_P(cw)) {
      // The swap is left out because the markers have just been set from the records, and the old
      // window's marker must not be overwritten with its buffer's present point.
      select_window(cw, Qt, true);
      BVAR(XBUFFER(XWINDOW(cw)->contents), last_selected_window) = cw;
    }
    Vwindow_list = Qnil;
    if (NILP(c->focus_frame) || (FRAMEP(c->focus_frame) && FRAME_LIVE_P(XFRAME(c->focus_frame))))
      Fredirect_frame_focus(frame_obj, c->focus_frame);
    // Leaves that came back have contents again and keep their matrices, which adjust_frame_glyphs
    // then fits to the restored sizes.
    for (int i = 0; i < n_leaves; i++)
      if (NILP(leaves.leaves[i]->contents)) free_window_matrices(leaves.leaves[i]);
    f->can_set_window_size = true;
    adjust_frame_size(f, -1, -1, 4, false, Qset_window_configuration);
    adjust_frame_glyphs(f);
    unblock_input();

    // Put back into record order and done after input is unblocked, since it runs Lisp. Each
    // window is tested again, as one deletion can take others with it, and the root is left alone.
    for (to_delete = Fnreverse(to_delete); CONSP(to_delete); to_delete = XCDR(to_delete)) {
      lisp_object window = XCAR(to_delete);
      if (WINDOW_LIVE_P(window) && !EQ(window, f->root_window) && !NILP(call1(Qwindow_deletable_p, window)))
        call1(Qdelete_window, window);
    }
    // A second selection, this time with the usual saving of point and recording of the use. The
    // window may have been deleted just above, hence the test.
    if (WINDOW_LIVE_P(cw)) select_window(cw, Qnil, false);
    // With DONT_SET_FRAME the frame that was selected on entry is selected again, because
    // selecting the window may have switched frames.
    if (FRAMEP(c->saved_selected_frame) && FRAME_LIVE_P(XFRAME(c->saved_selected_frame)))
      do_switch_frame(NILP(dont_set_frame) ? c->saved_selected_frame : old_frame, false, false, Qnil);
  }

  f->window_change = true;
  if (!NILP(new_current_buffer)) {
    Fset_buffer(new_current_buffer);
    // If the selected window shows the buffer, its selection has set point already; otherwise the
    // position worked out at the start is used.
    if (!WINDOW_LIVE_P(selected_window) || !EQ(XWINDOW(selected_window)->contents, new_current_buffer))
      Fgoto_char(make_fixnum(old_point));
  }
  Vminibuffer_scroll_window = c->minibuffer_scroll_window;
  minibuf_selected_window = c->minibuffer_selected_window;
  unbind_to(depth, Qnil);
  // Called last, when the layout, the selection and the current buffer are final. The entries were
  // collected in reverse and are turned into record order.
  if (!NILP(Vrun_hooks) && restore_function) {
    lisp_object args[] = {Vwindow_restore_killed_buffer_windows, frame_obj, Fnreverse(killed), Qconfiguration};
    safe_funcall(4, args);
  }
  return FRAME_LIVE_P(f) ? Qt : Qnil;
}

void restore_window_configuration(lisp_object arg) {
  // ARG is either a configuration or a list of a configuration and the two flags, where a missing
  // element counts as nil. Taking a single argument lets the function serve as an unwind handler.
  if (CONSP(arg))
    Fset_window_configuration(XCAR(arg), Fcar_safe(XCDR(arg)), Fcar_safe(Fcdr_safe(XCDR(arg))));
  else
    Fset_window_configuration(arg, Qnil, Qnil);
}

DEFUN("window-configuration-p", Fwindow_configuration_p, Swindow_configuration_p, 1, 1, 0,
      "Return t if OBJECT is a window configuration.")
(lisp_object object) { return flag(WINDOW_CONFIGURATIONP(object)); }

DEFUN("window-configuration-frame", Fwindow_configuration_frame, Swindow_configuration_frame, 1, 1, 0,
      "Return the frame whose window layout CONFIG holds.")
(lisp_object config) {
  window_configuration *c = check_window_configuration(config);
  return XWINDOW(saved_slot(c->saved_windows, 0, sw_window))->frame;
}

DEFUN("window-configuration-equal-p", Fwindow_configuration_equal_p, Swindow_configuration_equal_p, 2, 2, 0,
      "Return t if configurations X and Y have the same layout.\n"
      "Buffers, selection and geometry count; positions, scrolling and the\n"
      "window objects themselves do not.")
(lisp_object x, lisp_object y) {
  window_configuration *a = check_window_configuration(x), *b = check_window_configuration(y);
  // Cheap comparisons of the whole frame come first. The number of windows must agree before the
  // loop below can use one index for both.
  if (a->frame_text_cols != b->frame_text_cols || a->frame_text_lines != b->frame_text_lines ||
      a->frame_menu_bar_lines != b->frame_menu_bar_lines || !EQ(a->saved_selected_frame, b->saved_selected_frame) ||
      !EQ(a->saved_current_buffer, b->saved_current_buffer) || !EQ(a->focus_frame, b->focus_frame) ||
      ASIZE(a->saved_windows) != ASIZE(b->saved_windows))
    return Qnil;
  // These slots hold small integers, symbols, buffers, display tables or record numbers, for which
  // EQ is the right comparison. Positions, scrolling, dedication and parameters are left out on
  // purpose, as are the window objects.
  static const saved_window_slot compared[] = {
      sw_buffer, sw_pixel_left, sw_pixel_top, sw_pixel_height, sw_pixel_width, sw_left_col, sw_top_line,
      sw_total_cols, sw_total_lines, sw_display_table, sw_parent, sw_prev, sw_left_margin_cols,
      sw_right_margin_cols, sw_left_fringe_width, sw_right_fringe_width, sw_fringes_outside_margins,
      sw_fringes_persistent, sw_scroll_bar_width, sw_scroll_bar_height, sw_vertical_scroll_bar_type,
      sw_horizontal_scroll_bar_type, sw_scroll_bars_persistent};
  for (intmax_t k = 0; k < ASIZE(a->saved_windows); k++) {
    lisp_object *p = XVECTOR(AREF(a->saved_windows, k))->contents, *q = XVECTOR(AREF(b->saved_windows, k))->contents;
    // The current window is compared by its place in the tree, not by identity: record K must be
    // current in both configurations or in neither.
    if (EQ(p[sw_window], a->current_window) != EQ(q[sw_window], b->current_window)) return Qnil;
    for (saved_window_slot slot : compared)
      if (!EQ(p[slot], q[slot])) return Qnil;
  }
  return Qt;
}

// --- Window change functions ----------------------------------------------------------------

// Some change function ran: every frame is recorded at the end of the run.
static bool window_change_record_frames;

// With BUFFER nil the default value of the hook SYMBOL runs with a frame as argument; otherwise
// BUFFER's local value runs with a window. The caller thus makes one call per window and one per
// frame for the same hook.
void run_window_change_functions_1(lisp_object symbol, lisp_object buffer, lisp_object window_or_frame) {
  lisp_object funs;
  if (NILP(buffer)) {
    funs = Fdefault_value(symbol);
  } else {
    // Only a buffer's own binding runs per window; the default runs per frame.
    if (NILP(Flocal_variable_p(symbol, buffer))) return;
    funs = buffer_local_value(symbol, buffer);
  }
  for (; CONSP(funs); funs = XCDR(funs)) {
    // Tested before each function, since the one before may have deleted the window or the frame
    // that the next would be given.
    if (NILP(buffer) ? !(FRAMEP(window_or_frame) && FRAME_LIVE_P(XFRAME(window_or_frame)))
                     : !WINDOW_LIVE_P(window_or_frame))
      return;
    // In a local hook value t stands for the default functions. Those get their own call with the
    // frame, so t is skipped rather than run twice.
    if (EQ(XCAR(funs), Qt)) continue;
    lisp_object args[] = {XCAR(funs), window_or_frame};
    // Set before the call, so the new state is recorded even when the function fails.
    window_change_record_frames = true;
    safe_funcall(2, args);
  }
}

// Calls the functions without arguments. As above, t in a local value is passed over, because
// run_window_configuration_change_hook runs the default value itself.
void run_funs(lisp_object funs) {
  for (; CONSP(funs); funs = XCDR(funs))
    if (!EQ(XCAR(funs), Qt)) call0(XCAR(funs));
}

static void reselect_frame_norecord(lisp_object frame) {
  if (FRAMEP(frame) && FRAME_LIVE_P(XFRAME(frame))) select_frame_norecord(frame);
}
static void reselect_window_norecord(lisp_object window) { select_window_norecord(window); }

void run_window_configuration_change_hook(frame *f) {
  // Read before any function runs, so a function that changes the default value does not affect
  // this run.
  lisp_object global = Fdefault_value(Qwindow_configuration_change_hook);
  // Vrun_hooks is nil until Lisp is far enough to run hooks, and a frame still being made or
  // having its windows restored is left alone.
  if (NILP(Vrun_hooks) || !f->can_set_window_size || !f->after_make_frame) return;
  ptrdiff_t depth = specpdl_depth();
  lisp_object frame = make_lisp_frame(f);
  // The functions expect the selected window's buffer to be current. The old one is put back by
  // unbind_to at the end.
  if (WINDOW_LIVE_P(selected_window) && !EQ(Fcurrent_buffer(), XWINDOW(selected_window)->contents)) {
    record_unwind_protect(set_buffer_if_live, Fcurrent_buffer());
    Fset_buffer(XWINDOW(selected_window)->contents);
  }
  if (!EQ(frame, selected_frame)) {
    record_unwind_protect(reselect_frame_norecord, selected_frame);
    select_frame_norecord(frame);
  }
  // The ordinary windows of F, the mini-window left out.
  lisp_object windows = Fnreverse(window_sub_list(f->root_window, Qnil));
  for (; CONSP(windows); windows = XCDR(windows)) {
    lisp_object window = XCAR(windows);
    // The list was made before any function ran, so a window in it may have been deleted since.
    if (!WINDOW_LIVE_P(window) || XWINDOW(window)->is_mini_window) continue;
    lisp_object buffer = XWINDOW(window)->contents;
    if (NILP(Flocal_variable_p(Qwindow_configuration_change_hook, buffer))) continue;
    // The inner depth undoes the selection after each window, so the next window and the default
    // functions start from the same selected window.
    ptrdiff_t inner = specpdl_depth();
    record_unwind_protect(reselect_window_norecord, selected_window);
    select_window_norecord(window);
    run_funs(buffer_local_value(Qwindow_configuration_change_hook, buffer));
    unbind_to(inner, Qnil);
  }
  run_funs(global);
  unbind_to(depth, Qnil);
}

DEFUN("run-window-configuration-change-hook", Frun_window_configuration_change_hook,
      Srun_window_configuration_change_hook, 0, 1, 0,
      "Run `window-configuration-change-hook' for FRAME.\n"
      "Its buffer-local values run with each window showing the buffer\n"
      "selected, then its default value.  FRAME defaults to the selected frame.")
(lisp_object frame) {
  run_window_configuration_change_hook(decode_live_frame(frame));
  return Qnil;
}

// Record each leaf of the chain from WINDOW with STAMP; returns COUNT plus the leaves.
static int64_t window_change_record_windows(lisp_object window, int32_t stamp, int64_t count) {
  for (; WINDOWP(window); window = XWINDOW(window)->next_sibling) {
    struct window *w = XWINDOW(window);
    if (WINDOWP(w->contents)) {
      count = window_change_record_windows(w->contents, stamp, count);
    } else if (BUFFERP(w->contents)) {
      // The stamp ties the window to this recording of its frame; a window whose stamp differs
      // from the frame's later counts as new.
      w->change_stamp = stamp;
      w->old_buffer = w->contents;
      w->old_pixel_width = w->pixel_width, w->old_pixel_height = w->pixel_height;
      w->old_body_pixel_width = window_body_width(w, window_body_in_pixels);
      w->old_body_pixel_height = window_body_height(w, window_body_in_pixels);
      count++;
    }
  }
  return count;
}

static void window_change_record() {
  // The frames are recorded all together or not at all. The selected window and frame, in
  // contrast, are taken over on each run, so a switch is not reported a second time.
  if (window_change_record_frames) {
    for (lisp_object tail = Vframe_list; CONSP(tail); tail = XCDR(tail)) {
      frame *f = XFRAME(XCAR(tail));
      f->old_selected_window = f->selected_window;
      // The counter goes from INT32_MAX back to 1 and skips 0, because 0 is what a freshly made
      // window has: such a window then differs from its frame's stamp once the frame has been
      // recorded.
      int32_t stamp = f->change_stamp == INT32_MAX ? 1 : f->change_stamp + 1;
      if (stamp == 0) stamp = 1;
      f->change_stamp = stamp;
      f->recorded_window_count = window_change_record_windows(f->root_window, stamp, 0);
      f->window_change = f->window_state_change = false;
    }
  }
  old_selected_window = selected_window;
  old_selected_frame = selected_frame;
}

static void window_change_record_unwind(lisp_object) { window_change_record(); }


// Compares the windows of each frame with the last record. For a changed frame the buffer-local
// functions run per window first, then the default ones with the frame, and the general state hook
// runs once after the frames. Recording the new state comes last, so each function still sees the
// old values.
void run_window_change_functions() {
  bool selected_frame_change = !EQ(selected_frame, old_selected_frame);
  bool run_window_state_change_hook = false;
  ptrdiff_t depth = specpdl_depth();
  window_change_record_frames = false;
  // As an unwind handler the recording also takes place after an abnormal exit; otherwise the same
  // changes would be reported again at the next run.
  record_unwind_protect(window_change_record_unwind, Qnil);
  specbind(Qinhibit_redisplay, Qt);

  for (lisp_object tail = Vframe_list; CONSP(tail); tail = XCDR(tail)) {
    lisp_object frame = XCAR(tail);
    struct frame *f = XFRAME(frame);
    bool frame_selected_change = selected_frame_change && (EQ(frame, old_selected_frame) || EQ(frame, selected_frame));
    bool selected_window_change = !EQ(f->old_selected_window, f->selected_window);
    bool window_change = f->window_change;
    // Dead, unfinished and tooltip frames are skipped, and so are those without any sign of
    // change, which keeps the comparison of single windows off the usual path.
    if (!FRAME_LIVE_P(f) || !f->can_set_window_size || !f->after_make_frame || f->tooltip ||
        !(window_change || frame_selected_change || selected_window_change || f->window_state_change))
      continue;
    bool frame_buffer_change = false, frame_size_change = false;
    int64_t count = 0;
    for (lisp_object windows = Fnreverse(window_sub_list(f->root_window, Qnil)); CONSP(windows);
         windows = XCDR(windows)) {
      lisp_object window = XCAR(windows);
      // Counted before the test for life, so that a window deleted by a function during this loop
      // does not look like one deleted before it.
      count++;
      if (!WINDOW_LIVE_P(window)) continue;
      struct window *w = XWINDOW(window);
      // A different stamp with the same buffer still counts, as it means that the window was not
      // on the frame at the last recording.
      bool buffer_change = window_change && (!EQ(w->contents, w->old_buffer) || w->change_stamp != f->change_stamp);
      // A window with another buffer, or a new one, counts as resized too. The body is compared
      // separately because a mode line or scroll bar can change it while the total size stays the
      // same.
      bool size_change = window_change && (buffer_change || w->pixel_width != w->old_pixel_width ||
                                           w->pixel_height != w->old_pixel_height ||
                                           window_body_width(w, window_body_in_pixels) != w->old_body_pixel_width ||
                                           window_body_height(w, window_body_in_pixels) != w->old_body_pixel_height);
      // A switch concerns two windows, the one left and the one entered, both when another frame
      // was selected and when a frame got another selected window.
      bool selection_change =
          (frame_selected_change && (EQ(window, old_selected_window) || EQ(window, selected_window))) ||
          (selected_window_change && (EQ(window, f->old_selected_window) || EQ(window, f->selected_window)));
      frame_buffer_change |= buffer_change, frame_size_change |= size_change;
      if (buffer_change) run_window_change_functions_1(Qwindow_buffer_change_functions, w->contents, window);
      // The tests are repeated before each hook, since an earlier function may have deleted the
      // window, and contents would no longer be a buffer.
      if (size_change && WINDOW_LIVE_P(window))
        run_window_change_functions_1(Qwindow_size_change_functions, w->contents, window);
      if (selection_change && WINDOW_LIVE_P(window))
        run_window_change_functions_1(Qwindow_selection_change_functions, w->contents, window);
      if (WINDOW_LIVE_P(window) && (buffer_change || size_change || selection_change))
        run_window_change_functions_1(Qwindow_state_change_functions, w->contents, window);
    }
    // Fewer windows than recorded means a deletion. If a new window makes up for the deleted one,
    // the numbers agree, but the new one has shown up above as a buffer change.
    bool window_deleted = count < f->recorded_window_count;
    if (FRAME_LIVE_P(f) && (frame_buffer_change || window_deleted))
      run_window_change_functions_1(Qwindow_buffer_change_functions, Qnil, frame);
    if (FRAME_LIVE_P(f) && frame_size_change)
      run_window_change_functions_1(Qwindow_size_change_functions, Qnil, frame);
    if (FRAME_LIVE_P(f) && (frame_selected_change || selected_window_change)) {
      run_window_change_functions_1(Qwindow_selection_change_functions, Qnil, frame);
      if (FRAME_LIVE_P(f) && FRAME_WINDOW_P(f)) report_selected_window_change(f);
    }
    if (FRAME_LIVE_P(f) && (frame_selected_change || selected_window_change || frame_buffer_change ||
                            window_deleted || frame_size_change || f->window_state_change)) {
      run_window_change_functions_1(Qwindow_state_change_functions, Qnil, frame);
      // Recording is needed even when no function is installed; without it the same difference
      // would be found at each run.
      window_change_record_frames = true;
      run_window_state_change_hook = true;
    }
    if (FRAME_LIVE_P(f) && (frame_size_change || window_deleted)) run_window_configuration_change_hook(f);
  }
  if (run_window_state_change_hook && !NILP(Vwindow_state_change_hook))
    safe_run_hooks(Qwindow_state_change_hook);
  unbind_to(depth, Qnil);
}

// --- Sizes and their application ------------------------------------------------------------

// The unit of widths (HORFLAG) or heights on F.
static int frame_unit(const frame *f, bool horflag) { return horflag ? f->column_width : f->line_height; }
static int pixel_size(const window *w, bool horflag) { return horflag ? w->pixel_width : w->pixel_height; }
// The proposed pixel size, -1 when the slot holds no fixnum (never consistent).
static intmax_t proposed_pixel(const window *w) { return FIXNUMP(w->new_pixel) ? XFIXNUM(w->new_pixel) : -1; }
static window *first_child(const window *w) { return WINDOWP(w->contents) ? XWINDOW(w->contents) : nullptr; }

// Tests the proposals of W's subtree without changing anything. It has to succeed before
// window_resize_apply, which reads new_pixel as a fixnum unchecked; a slot without one counts as
// -1 and fails at the leaf.
bool window_resize_check(window *w, bool horflag) {
  frame *f = window_frame(w);
  window *c = first_child(w);
  if (!c) {
    intmax_t size = proposed_pixel(w);
    // The smallest sizes accepted for a leaf are two columns or one line.
    return horflag ? size >= 2 * intmax_t(f->column_width) : size >= f->line_height;
  }
  intmax_t size = proposed_pixel(w);
  if (w->is_horizontal_combination != horflag) {
    // Across the combination every child is as large as W.
    for (; c; c = next_sibling_of(c))
      if (proposed_pixel(c) != size || !window_resize_check(c, horflag)) return false;
    return true;
  }
  // Along it the children share W's size exactly; a count below zero fails at once.
  int32_t remaining = int32_t(size);
  if (size < 0 || size > INT32_MAX) return false;
  // With 100 pixels proposed for W, children of 60 and 40 bring the rest to 0 and pass. 60 and 50
  // go below zero at the second child, and 60 and 30 leave 10 over, so both are refused.
  for (; c; c = next_sibling_of(c)) {
    if (!window_resize_check(c, horflag)) return false;
    remaining -= int32_t(proposed_pixel(c));
    if (remaining < 0) return false;
  }
  return remaining == 0;
}

// Works from the top down: W takes its proposed size, and the children's edges are derived from
// W's own left or top edge, which the caller must have set. The proposals must have passed
// window_resize_check, and they stay in their slots afterwards.
void window_resize_apply(window *w, bool horflag) {
  frame *f = window_frame(w);
  int unit = frame_unit(f, horflag);
  int32_t edge;
  if (horflag) {
    w->pixel_width = int32_t(XFIXNUM(w->new_pixel));
    // The cell count is the pixel size rounded down. The exact counts for the whole tree can be
    // set afterwards by window_resize_apply_total.
    w->total_cols = w->pixel_width / unit;
    // new_normal may hold something that is no number, and the share then stays as it was.
    if (NUMBERP(w->new_normal)) w->normal_cols = w->new_normal;
    edge = w->pixel_left;
  } else {
    w->pixel_height = int32_t(XFIXNUM(w->new_pixel));
    w->total_lines = w->pixel_height / unit;
    if (NUMBERP(w->new_normal)) w->normal_lines = w->new_normal;
    edge = w->pixel_top;
  }
  window *c = first_child(w);
  if (!c) w->window_end_valid = false;
  for (; c; c = next_sibling_of(c)) {
    if (horflag)
      c->pixel_left = edge, c->left_col = edge / unit;
    else
      c->pixel_top = edge, c->top_line = edge / unit;
    window_resize_apply(c, horflag);
    // The edge moves on only along the combination: children of 60 and 40 pixels from edge 0 start
    // at 0 and 60. Across it they share the same edge.
    if (w->is_horizontal_combination == horflag) edge += pixel_size(c, horflag);
  }
  if (!w->is_pseudo_window) f->window_change = true;
}

// The same walk for lines or columns, with proposals from new_total, which must be fixnums. The
// counts are set separately because rounding each window does not add up: at 16 pixels per line a
// parent of 100 has 6 lines, while children of 56 and 44 have 3 and 2.
void window_resize_apply_total(window *w, bool horflag) {
  int32_t edge;
  if (horflag) {
    w->total_cols = int32_t(XFIXNUM(w->new_total));
    edge = w->left_col;
  } else {
    w->total_lines = int32_t(XFIXNUM(w->new_total));
    edge = w->top_line;
  }
  for (window *c = first_child(w); c; c = next_sibling_of(c)) {
    if (horflag)
      c->left_col = edge;
    else
      c->top_line = edge;
    window_resize_apply_total(c, horflag);
    if (w->is_horizontal_combination == horflag) edge += horflag ? c->total_cols : c->total_lines;
  }
}

// F has a mini-window of its own beside its root window.
static bool frame_has_own_mini_window(const frame *f) { return FRAME_HAS_MINIBUF_P(f) && !FRAME_MINIBUF_ONLY_P(f); }

// The Lisp function fills in proposals for the tree; the geometry changes only when the caller has
// checked and applied them. IGNORE non-nil lets it go below the usual minimum sizes.
lisp_object resize_root_window(lisp_object window, lisp_object delta, lisp_object horizontal, lisp_object ignore,
                               lisp_object pixelwise) {
  return call(Qwindow__resize_root_window, window, delta, horizontal, ignore, pixelwise);
}

lisp_object window_pixel_to_total(lisp_object frame, lisp_object horizontal) {
  return call(Qwindow__pixel_to_total, frame, horizontal);
}

// Apply a frame size proposal for R's tree when the window library made a consistent one of NEW_PIXEL.
static bool apply_root_proposal(window *r, bool horflag, int32_t new_pixel) {
  // A proposal can be consistent in itself and still be for another size, so the root's own value
  // is compared with the one wanted.
  if (!window_resize_check(r, horflag) || proposed_pixel(r) != new_pixel) return false;
  window_resize_apply(r, horflag);
  window_pixel_to_total(r->frame, horflag ? Qt : Qnil);
  return true;
}

// SIZE is the space in pixels for the root and the mini-window together when heights are meant, or
// the common width. The root takes up the change and the mini-window is then placed after it.
void resize_frame_windows(frame *f, int size, bool horflag) {
  window *r = XWINDOW(f->root_window);
  int old_pixel_size = pixel_size(r, horflag);
  int unit = frame_unit(f, horflag);
  window *m = frame_has_own_mini_window(f) ? XWINDOW(f->minibuffer_window) : nullptr;
  // A change of the frame's height cuts the mini-window back to one line plus its decorations.
  // With lines of 16 pixels, a height of 40 and a body of 36 the result is 16 + 4 = 20.
  int mini_height = m && !horflag ? unit + m->pixel_height - window_body_height(m, window_body_in_pixels) : 0;
  // The root gets at least one line or column, even when SIZE leaves less.
  int new_pixel_size = std::max(horflag ? size : size - mini_height, unit);
  int new_size = new_pixel_size / unit;
  int top_height = frame_top_margin_height(f);

  // The root also has to be treated when its height is the same but the bars above it have grown
  // or shrunk, since it then starts at another place.
  if (new_pixel_size != old_pixel_size || (!horflag && r->pixel_top != top_height)) {
    // A root without children needs no proposals, and its sizes are set directly.
    if (!WINDOW_INTERNAL_P(r)) {
      if (horflag) {
        r->total_cols = new_size, r->pixel_width = new_pixel_size;
      } else {
        r->top_line = frame_top_margin(f), r->pixel_top = top_height;
        r->total_lines = new_size, r->pixel_height = new_pixel_size;
      }
      f->window_change = new_pixel_size != old_pixel_size && !r->is_pseudo_window;
    } else {
      // The root's top is set before the proposal is applied, as window_resize_apply derives the
      // children's positions from it.
      if (!horflag) r->top_line = frame_top_margin(f), r->pixel_top = top_height;
      lisp_object delta = make_fixnum(new_pixel_size - old_pixel_size);
      lisp_object root = make_lisp_window(r), hor = horflag ? Qt : Qnil;
      resize_root_window(root, delta, hor, Qnil, Qt);
      if (!apply_root_proposal(r, horflag, new_pixel_size)) {
        // Again below the usual minimum sizes; when that fails too the tree keeps its sizes.
        resize_root_window(root, delta, hor, Qt, Qt);
        apply_root_proposal(r, horflag, new_pixel_size);
      }
    }
  }

  if (m) {
    if (horflag) {
      m->total_cols = new_size, m->pixel_width = new_pixel_size;
    } else {
      m->total_lines = mini_height / unit, m->pixel_height = mini_height;
      // Derived from the root's final position and height, which is why this comes after the
      // root's resizing.
      m->top_line = r->top_line + r->total_lines, m->pixel_top = r->pixel_top + r->pixel_height;
    }
  }
  fset_redisplay(f);
}

// --- The mini-window ------------------------------------------------------------------------

static void resize_mini_window_apply(window *w, int delta) {
  // The root's new_pixel must already hold a checked proposal that offsets DELTA. The
  // mini-window's height changes first, then the root's tree, and the mini-window is placed last
  // at the root's new bottom.
  frame *f = window_frame(w);
  window *r = XWINDOW(f->root_window);
  // Between these steps the root and the mini-window overlap or leave a gap, so input that looks
  // at window positions is held back until both are in place.
  block_input();
  w->pixel_height += delta;
  w->total_lines = w->pixel_height / f->line_height;
  window_resize_apply(r, false);
  w->pixel_top = r->pixel_top + r->pixel_height;
  w->top_line = r->top_line + r->total_lines;
  if (f->redisplay) {
    frame_garbaged = true;
    f->garbaged = true;
    fset_redisplay(f);
  }
  fset_redisplay(f);
  adjust_frame_glyphs(f);
  unblock_input();
}

static void set_windows_frozen(window *w) {
  frame *f = window_frame(w);
  // The frame's windows count as frozen as long as the mini-window has more than one line of text.
  f->windows_frozen = window_body_height(w, window_body_in_pixels) > f->line_height;
}

void grow_mini_window(window *w, int delta) {
  frame *f = window_frame(w);
  window *r = XWINDOW(f->root_window);
  int unit = f->line_height, old = window_body_height(w, window_body_in_pixels);
  // With lines of 16 pixels and a body of 48, a DELTA of -40 would leave 8, so it becomes 16 - 48
  // = -32. A body already at or below one line is not shrunk at all.
  if (old + delta < unit) delta = old > unit ? unit - old : 0;  // never below one line
  if (delta != 0) {
    // The mini-window grows by what the root gives up, so the request is negated. The answer says
    // how much the root really changes, and that value, with its sign turned back, is applied
    // rather than DELTA.
    lisp_object grow = call(Qwindow__resize_root_window_vertically, f->root_window, make_fixnum(-delta), Qt);
    if (FIXNUMP(grow) && XFIXNUM(grow) != 0 && window_resize_check(r, false))
      resize_mini_window_apply(w, -int(XFIXNUM(grow)));
  }
  set_windows_frozen(w);
}

void shrink_mini_window(window *w) {
  frame *f = window_frame(w);
  window *r = XWINDOW(f->root_window);
  int unit = f->line_height, body = window_body_height(w, window_body_in_pixels);
  // With a body of 48 pixels and lines of 16 the root is asked to take 32, and the mini-window
  // loses what the root accepts. A body below one line is brought up to it by grow_mini_window
  // instead.
  int d = body - unit;
  if (d > 0) {
    lisp_object grow = call(Qwindow__resize_root_window_vertically, f->root_window, make_fixnum(d), Qt);
    if (FIXNUMP(grow) && window_resize_check(r, false)) resize_mini_window_apply(w, -int(XFIXNUM(grow)));
  } else if (d < 0) {
    grow_mini_window(w, unit - body);
  }
  set_windows_frozen(w);
}

// --- Splitting and deleting -----------------------------------------------------------------

void replace_window(lisp_object old, lisp_object new_window, bool setflag) {
  // Puts NEW_WINDOW into OLD's place among the parent, the siblings and, for a root, the frame.
  // OLD's own links stay as they were, so a caller can still read them. With SETFLAG the new
  // window also takes over OLD's geometry.
  window *o = XWINDOW(old), *n = XWINDOW(new_window);
  frame *f = XFRAME(o->frame);
  if (EQ(old, f->root_window)) f->root_window = new_window;
  if (setflag) {
    n->pixel_left = o->pixel_left, n->pixel_top = o->pixel_top;
    n->pixel_width = o->pixel_width, n->pixel_height = o->pixel_height;
    n->left_col = o->left_col, n->top_line = o->top_line;
    n->total_cols = o->total_cols, n->total_lines = o->total_lines;
    n->normal_cols = o->normal_cols, n->normal_lines = o->normal_lines;
    // OLD's shares go back to the whole, which is right when it becomes the only child of the
    // window replacing it.
    o->normal_cols = o->normal_lines = make_float(1.0);
    // The pointers are cleared without freeing anything. In make_parent_window they are copies of
    // OLD's, which goes on owning the matrices.
    n->current_matrix = n->desired_matrix = nullptr;
    n->vscroll = 0;
    n->cursor = n->phys_cursor = cursor_position{};
    n->last_cursor_vpos = 0;
    n->phys_cursor_type = n->phys_cursor_width = -1;
    n->window_end_pos = 0, n->window_end_vpos = 0;
    n->needs_screen_update = n->is_pseudo_window = n->window_end_valid = false;
  }
  n->next_sibling = o->next_sibling;
  if (!NILP(n->next_sibling)) XWINDOW(n->next_sibling)->prev_sibling = new_window;
  n->prev_sibling = o->prev_sibling;
  if (!NILP(n->prev_sibling)) XWINDOW(n->prev_sibling)->next_sibling = new_window;
  n->parent = o->parent;
  // The parent refers to its first child only, so its contents changes just when OLD was that
  // child.
  if (!NILP(n->parent) && EQ(XWINDOW(n->parent)->contents, old)) XWINDOW(n->parent)->contents = new_window;
}

// Detach the leaf W from its buffer and its markers; with KEEP_BUFFER the
// buffer stays in its combination limit for a window configuration to show again.
static void delete_leaf(window *w, bool keep_buffer) {
  // unshow_buffer reads the start and point markers, so it has to come before they are detached.
  unshow_buffer(w);
  unchain_marker(XMARKER(w->point_marker));
  unchain_marker(XMARKER(w->old_point_marker));
  unchain_marker(XMARKER(w->start_marker));
  if (keep_buffer) w->combination_limit = w->contents;
  // Going through wset_buffer also lowers the buffer's window count. With nil contents the window
  // now counts as deleted.
  wset_buffer(w, Qnil);
}

// Deletes WINDOW and its following siblings with everything under them. Given a frame's root this
// takes in the mini-window; given a window's contents it takes just the children. Each leaf keeps
// its buffer in combination_limit, so a configuration can bring it back.
void delete_all_child_windows(lisp_object window) {
  for (lisp_object next; !NILP(window); window = next) {
    struct window *w = XWINDOW(window);
    next = w->next_sibling;
    if (WINDOW_INTERNAL_P(w)) {
      delete_all_child_windows(w->contents);
      w->contents = Qnil;
    } else if (BUFFERP(w->contents)) {
      delete_leaf(w, true);
    }
  }
  Vwindow_list = Qnil;
}

// Take W out of its parent's child list; returns the sibling that takes its space.
static lisp_object unlink_window(window *w) {
  // W must have a parent and at least one sibling. Its own links are left as they are, and
  // relink_window depends on that to put it back.
  window *p = XWINDOW(w->parent);
  // The space goes to the previous sibling, or for a first child to the next one, which also
  // becomes the parent's contents.
  if (NILP(w->prev_sibling)) {
    lisp_object s = w->next_sibling;
    p->contents = s;
    XWINDOW(s)->prev_sibling = Qnil;
    return s;
  }
  lisp_object s = w->prev_sibling;
  XWINDOW(s)->next_sibling = w->next_sibling;
  if (!NILP(w->next_sibling)) XWINDOW(w->next_sibling)->prev_sibling = s;
  return s;
}

// Undo unlink_window: W (still holding its old links) goes back where it was.
static void relink_window(lisp_object window) {
  // Correct only directly after unlink_window, while the neighbours named by W's links still stand
  // next to each other.
  struct window *w = XWINDOW(window);
  if (NILP(w->prev_sibling))
    XWINDOW(w->parent)->contents = window;
  else
    XWINDOW(w->prev_sibling)->next_sibling = window;
  if (!NILP(w->next_sibling)) XWINDOW(w->next_sibling)->prev_sibling = window;
}

// The root of W's frame would keep its size in that direction.
static bool root_proposal_fits(window *w, bool horflag) {
  // The check starts at the root rather than at W's parent, so proposals made higher up are
  // covered too.
  window *r = XWINDOW(window_frame(w)->root_window);
  return window_resize_check(r, horflag) && proposed_pixel(r) == pixel_size(r, horflag);
}

// A new internal window taking OLD's place, with OLD as its only child.
static lisp_object make_parent_window(lisp_object old, bool horflag) {
  window *o = XWINDOW(old);
  window *p = ALLOCATE_ZEROED_PSEUDOVECTOR(window, mode_line_help_text, PVEC_WINDOW);
  // The copy starts at the frame field, so the header set up by the allocation is left alone.
  constexpr size_t start = offsetof(window, frame);
  std::memcpy(reinterpret_cast<char *>(p) + start, reinterpret_cast<char *>(o) + start, sizeof(window) - start);
  adjust_window_count(p, 1);  // the copy shows OLD's buffer for a moment
  p->sequence_number = ++sequence_number;
  lisp_object parent = make_lisp_window(p);
  // Has to be read before replace_window, which sets OLD's shares to 1.0.
  lisp_object old_normal = horflag ? o->normal_cols : o->normal_lines;
  replace_window(old, parent, true);
  o->next_sibling = o->prev_sibling = Qnil;
  o->parent = parent;
  // The copy refers to OLD's own markers. Dropping them here leaves OLD as their only user, and an
  // internal window has no use for markers.
  p->start_marker = p->point_marker = p->old_point_marker = Qnil;
  // Takes back the count added above and makes OLD the parent's only child.
  wset_buffer(p, old);
  p->is_horizontal_combination = horflag;
  p->combination_limit = EQ(Vwindow_combination_limit, Qt) ? Qt : Qnil;
  p->parameters = Qnil;
  // The parent's proposals equal the space OLD has now, so applying the split afterwards leaves
  // the outer size unchanged.
  p->new_pixel = make_fixnum(pixel_size(o, horflag));
  p->new_total = make_fixnum(horflag ? o->total_cols : o->total_lines);
  p->new_normal = old_normal;
  Vwindow_list = Qnil;
  return parent;
}

DEFUN("split-window-internal", Fsplit_window_internal, Ssplit_window_internal, 4, 4, 0,
      "Make a new window next to OLD and return it.\n"
      "The new window gets PIXEL-SIZE pixels and the normal size NORMAL-SIZE;\n"
      "SIDE t, `left' or `right' puts it beside OLD, any other value above or\n"
      "below.  The window library must have proposed the sizes first.")
(lisp_object old, lisp_object pixel_size_arg, lisp_object side, lisp_object normal_size) {
  bool horflag = EQ(side, Qt) || EQ(side, Qleft) || EQ(side, Qright);
  CHECK_WINDOW(old);
  CHECK_FIXNUM(pixel_size_arg);
  // A deleted window's links lead into a tree it no longer belongs to.
  CHECK_VALID_WINDOW(old);
  window *o = XWINDOW(old);
  intmax_t size = XFIXNUM(pixel_size_arg);
  lisp_object frame = o->frame;
  struct frame *f = XFRAME(frame);
  int unit = frame_unit(f, horflag);
  // A new parent is needed when the option demands one, when OLD has no parent, or when the parent
  // combines its children in the other direction.
  bool new_parent = EQ(Vwindow_combination_limit, Qt) || NILP(o->parent) ||
                    XWINDOW(o->parent)->is_horizontal_combination != horflag;
  // The new window copies its buffer and decorations from a live window: OLD itself, or the
  // frame's selected window when OLD is an internal one.
  window *ref = WINDOW_LIVE_P(old) ? o : XWINDOW(f->selected_window);

  // The errors from here to the end of the checks are signalled before the tree is changed;
  // make_parent_window runs only after its branch has passed.
  if (o->is_mini_window) error("Attempt to split minibuffer window");
  if (size / unit < (horflag ? 2 : 1)) error("Size of new window too small (after split)");
  // In this branch the space comes from OLD alone: with 100 pixels now and 40 for the new window,
  // OLD must have a proposal of exactly 60.
  if (new_parent || NILP(Vwindow_combination_resize)) {
    if (!window_resize_check(o, horflag)) error("Resizing old window failed");
    if (size + proposed_pixel(o) != pixel_size(o, horflag)) error("Sum of sizes of old and new window don't fit");
    if (new_parent) make_parent_window(old, horflag);
  } else {
    window *p = XWINDOW(o->parent);
    // Here the siblings give up space together, so their proposals must fill the parent less the
    // new window. The parent's slot is lowered for this check and then put back to its full size,
    // which is what gets applied.
    p->new_pixel = make_fixnum(pixel_size(p, horflag) - size);
    if (!window_resize_check(p, horflag)) error("Window sizes don't fit");
    p->new_pixel = make_fixnum(pixel_size(p, horflag));
  }

  fset_redisplay(f);
  // Read after make_parent_window, which may have given OLD another parent.
  lisp_object parent = o->parent;
  window *p = XWINDOW(parent);
  window *n = make_window();
  lisp_object new_window = make_lisp_window(n);
  n->frame = frame;
  n->parent = parent;
  // For above and left the new window goes before OLD and may become the first child; any other
  // side puts it right after OLD.
  if (EQ(side, Qabove) || EQ(side, Qleft)) {
    n->prev_sibling = o->prev_sibling;
    if (NILP(n->prev_sibling)) {
      p->contents = new_window;
      p->is_horizontal_combination = horflag;
    } else {
      XWINDOW(n->prev_sibling)->next_sibling = new_window;
    }
    n->next_sibling = old;
    o->prev_sibling = new_window;
  } else {
    n->next_sibling = o->next_sibling;
    if (!NILP(n->next_sibling)) XWINDOW(n->next_sibling)->prev_sibling = new_window;
    o->next_sibling = new_window;
    n->prev_sibling = old;
  }

  n->window_end_valid = false;
  n->last_cursor_vpos = 0;
  n->left_margin_cols = ref->left_margin_cols, n->right_margin_cols = ref->right_margin_cols;
  n->left_fringe_width = ref->left_fringe_width, n->right_fringe_width = ref->right_fringe_width;
  n->fringes_outside_margins = ref->fringes_outside_margins;
  n->scroll_bar_width = ref->scroll_bar_width, n->scroll_bar_height = ref->scroll_bar_height;
  n->vertical_scroll_bar_type = ref->vertical_scroll_bar_type;
  n->horizontal_scroll_bar_type = ref->horizontal_scroll_bar_type;

  // Across the split the new window is as large as OLD. Along it, size and edge come from the
  // proposal when window_resize_apply runs below.
  if (horflag)
    n->pixel_top = o->pixel_top, n->top_line = o->top_line, n->pixel_height = o->pixel_height,
    n->total_lines = o->total_lines;
  else
    n->pixel_left = o->pixel_left, n->left_col = o->left_col, n->pixel_width = o->pixel_width,
    n->total_cols = o->total_cols;
  n->new_pixel = pixel_size_arg;
  // The new window gets what the other children leave of the parent's lines or columns: with 40 in
  // the parent and 25 proposed for the others, it gets 15.
  intmax_t rest = horflag ? p->total_cols : p->total_lines;
  for (window *c = first_child(p); c; c = next_sibling_of(c))
    if (c != n) rest -= FIXNUMP(c->new_total) ? XFIXNUM(c->new_total) : 0;
  n->new_total = make_fixnum(rest);
  n->new_normal = normal_size;

  block_input();
  // The geometry and the matrices come before the buffer, so the scroll functions run by
  // set_window_buffer find a window with its final place and size.
  window_resize_apply(p, horflag);
  adjust_frame_glyphs(f);
  set_window_buffer(new_window, ref->contents, true, true);
  f->window_change = true;
  unblock_input();
  return new_window;
}

// S, the only child left of its parent, takes the parent's place and, when
// both combine the same way, gives its children to the grandparent.
static void merge_into_grandparent(lisp_object sibling) {
  window *s = XWINDOW(sibling);
  lisp_object parent = s->parent;
  window *p = XWINDOW(parent);
  // S inherits P's links and shares of the space. P is then left without contents and thereby
  // counts as deleted.
  replace_window(parent, sibling, false);
  s->normal_cols = p->normal_cols, s->normal_lines = p->normal_lines;
  p->contents = Qnil;
  // The levels are joined no further when S is now the root, has a combination limit of its own or
  // is a leaf without children to pass on.
  if (NILP(s->parent) || !NILP(s->combination_limit) || !WINDOW_INTERNAL_P(s)) return;
  lisp_object grandparent = s->parent;
  window *g = XWINDOW(grandparent);
  if (g->is_horizontal_combination != s->is_horizontal_combination) return;
  bool horflag = g->is_horizontal_combination;
  lisp_object child = s->contents, last = Qnil;
  // The children of S are put into the grandparent's list in the place of S: the first is linked
  // to what stood before S and, after the loop, the last to what came after it.
  XWINDOW(child)->prev_sibling = s->prev_sibling;
  if (NILP(s->prev_sibling))
    g->contents = child;
  else
    XWINDOW(s->prev_sibling)->next_sibling = child;
  for (; !NILP(child); child = XWINDOW(child)->next_sibling) {
    window *c = XWINDOW(child);
    c->parent = grandparent;
    // The shares now refer to the grandparent's size: a child of 30 pixels in a grandparent of 120
    // gets 0.25.
    lisp_object normal = make_float(double(pixel_size(c, horflag)) / pixel_size(g, horflag));
    if (horflag)
      c->normal_cols = normal;
    else
      c->normal_lines = normal;
    last = child;
  }
  XWINDOW(last)->next_sibling = s->next_sibling;
  if (!NILP(s->next_sibling)) XWINDOW(s->next_sibling)->prev_sibling = last;
  s->contents = Qnil;
}

DEFUN("delete-window-internal", Fdelete_window_internal, Sdelete_window_internal, 1, 1, 0,
      "Take WINDOW out of its frame's window tree and return nil.\n"
      "Its space goes to a sibling, as the window library proposed.")
(lisp_object window) {
  struct window *w = decode_any_window(window);
  window = make_lisp_window(w);
  // Deleting a window that is deleted already does nothing and is no error.
  if (NILP(w->contents)) return Qnil;
  // Both the root and the mini-window have no parent, so this test refuses them together.
  if (NILP(w->parent)) error("Attempt to delete minibuffer or sole ordinary window");
  if (NILP(w->prev_sibling) && NILP(w->next_sibling)) error("Attempt to delete sole window of parent");
  lisp_object parent = w->parent, frame = w->frame;
  struct frame *f = XFRAME(frame);
  bool horflag = XWINDOW(parent)->is_horizontal_combination;
  // W is taken out first, so that the check sees the proposals of the remaining children only. If
  // they do not fill the space, W goes back and the tree is as it was.
  lisp_object sibling = unlink_window(w);
  if (!root_proposal_fits(w, horflag)) {
    relink_window(window);
    error("Deletion failed");
  }

  block_input();
  window_resize_apply(XWINDOW(parent), horflag);
  // The record of the mouse highlight must not keep referring to a window that is about to go.
  if (mouse_highlight_info *hl = frame_mouse_highlight(f))
    if (EQ(hl->window, window)) hl->window = Qnil;
  fset_redisplay(f);
  Vwindow_list = Qnil;
  w->next_sibling = Qnil;
  free_window_matrices(w);
  if (WINDOW_INTERNAL_P(w)) {
    delete_all_child_windows(w->contents);
    w->contents = Qnil;
  } else {
    // No buffer is kept in the combination limit here, in contrast to a deletion of whole
    // subtrees.
    delete_leaf(w, false);
  }
  struct window *s = XWINDOW(sibling);
  // A parent with a single child has no purpose, so the sibling moves up in its place.
  if (NILP(s->prev_sibling) && NILP(s->next_sibling)) merge_into_grandparent(sibling);
  adjust_frame_glyphs(f);
  // The deleted part may have held the frame's selected window. The first window takes over, with
  // a full selection when that window was selected globally too, and without counting as used.
  if (!WINDOW_LIVE_P(f->selected_window)) {
    lisp_object first = Fframe_first_window(frame);
    if (EQ(f->selected_window, selected_window))
      Fselect_window(first, Qt);
    else
      f->selected_window = first;
  }
  unblock_input();
  f->window_change = true;
  return Qnil;
}

// Fit the internal window W to ROOT's size in one direction; false when even
// a proposal below the usual minimum sizes is inconsistent.
static bool fit_to_root(lisp_object window, struct window *root, bool horflag) {
  // W's top or left edge must be set by the caller beforehand, because applying the sizes places
  // the children from it.
  struct window *w = XWINDOW(window);
  lisp_object delta = make_fixnum(pixel_size(root, horflag) - pixel_size(w, horflag));
  lisp_object hor = horflag ? Qt : Qnil;
  resize_root_window(window, delta, hor, Qnil, Qt);
  if (!window_resize_check(w, horflag)) {
    resize_root_window(window, delta, hor, Qt, Qt);
    if (!window_resize_check(w, horflag)) return false;
  }
  window_resize_apply(w, horflag);
  return true;
}

// Move W's start so that its text stays where it was on the frame, OLD_TOP
// lines below the top margin, now that W moved up.
static void keep_text_in_place(window *w, intptr_t start, intptr_t start_byte, int old_top) {
  buffer *b = XBUFFER(w->contents);
  // A start outside the accessible portion, including the 0 passed when the marker had no
  // position, is left as it is.
  if (start < BUF_BEGV(b) || start > BUF_ZV(b)) return;
  buffer *old = current_buffer;
  set_buffer_internal_1(b);
  // W used to begin OLD_TOP lines further down, so its display has to start that many screen lines
  // earlier: with an OLD_TOP of 10, the line that was W's first is now its eleventh and stays in
  // the same place on the frame.
  motion_position *pos = vmotion(start, start_byte, -old_top, w);
  set_marker_both(w->start_marker, w->contents, pos->bufpos, pos->bytepos);
  w->window_end_valid = false;
  // vmotion can stop inside a long wrapped line, so whether the new start begins a line is read
  // from the text: it does at the beginning of the accessible portion or after a newline.
  w->start_at_line_start = pos->bufpos == BEGV || FETCH_BYTE(pos->bytepos - 1) == '\n';
  w->start_suggested = true;
  w->vscroll = 0;
  w->keep_vscroll = false;
  set_buffer_internal_1(old);
}

// Make WINDOW its frame's selected window, selecting it when its frame is the selected frame.
static void select_in_frame(lisp_object window, struct frame *f) {
  if (EQ(XWINDOW(window)->frame, selected_frame))
    Fselect_window(window, Qnil);
  else
    f->selected_window = window;
}

DEFUN("delete-other-windows-internal", Fdelete_other_windows_internal, Sdelete_other_windows_internal, 0, 2, "",
      "Delete every other window of WINDOW's frame so WINDOW takes its place.\n"
      "With ROOT, an ancestor of WINDOW, only the windows under ROOT go.\n"
      "Return nil.")
(lisp_object window, lisp_object root) {
  struct window *w = decode_valid_window(window);
  window = make_lisp_window(w);
  lisp_object frame = w->frame;
  struct frame *f = XFRAME(frame);
  if (NILP(root)) {
    root = f->root_window;
  } else {
    CHECK_VALID_WINDOW(root);
    // Climbs from WINDOW to the top; when ROOT is not met on the way, p ends as nil and the error
    // follows.
    lisp_object p = w->parent;
    while (!NILP(p) && !EQ(p, root)) p = XWINDOW(p)->parent;
    if (!EQ(p, root)) error("Specified root is not an ancestor of specified window");
  }
  if (EQ(window, root)) return Qnil;
  if (w->is_mini_window) error("Can't expand minibuffer to full frame");
  struct window *r = XWINDOW(root);

  bool live = WINDOW_LIVE_P(window);
  intptr_t start = 0, start_byte = 0;
  int old_top = 0;
  lisp_object swindow = Qnil;
  if (live) {
    if (XMARKER(w->start_marker)->buf) {
      start = marker_position(w->start_marker);
      start_byte = marker_byte_position(w->start_marker);
    }
    // Taken before the tree changes. It is compared with the new top at the end to see whether the
    // text has to be kept in place.
    old_top = w->top_line - frame_top_margin(f);
    select_in_frame(window, f);
  } else {
    // The nearest window before the selected one inside WINDOW's subtree.
    swindow = f->selected_window;
    // Goes backwards through the frame's windows from the selected one and climbs from each, until
    // one turns out to lie under WINDOW. The selection moves there, since windows outside are
    // about to be deleted.
    for (;;) {
      lisp_object p = swindow;
      while (!NILP(p) && !EQ(p, window)) p = XWINDOW(p)->parent;
      if (EQ(p, window)) break;
      swindow = Fprevious_window(swindow, Qlambda, Qnil);
    }
    if (!EQ(swindow, f->selected_window)) select_in_frame(swindow, f);
  }

  block_input();
  if (mouse_highlight_info *hl = frame_mouse_highlight(f))
    if (EQ(hl->window, window)) *hl = mouse_highlight_info{};
  free_window_matrices(r);
  fset_redisplay(f);
  Vwindow_list = Qnil;

  bool fit_failed = false;
  // An internal WINDOW needs its children fitted to ROOT's space, height first and then width,
  // each with the edge set beforehand. If that is impossible, the live window chosen above is
  // enlarged in its place.
  if (!live) {
    w->pixel_top = r->pixel_top, w->top_line = r->top_line;
    fit_failed = !fit_to_root(window, r, false);
    if (!fit_failed) {
      w->left_col = r->left_col, w->pixel_left = r->pixel_left;
      fit_failed = !fit_to_root(window, r, true);
    }
    if (fit_failed) window = swindow, w = XWINDOW(window);
  }
  // W is taken out of the tree before the deletion, so that its subtree survives. replace_window
  // then puts it into ROOT's place and gives it ROOT's geometry.
  unlink_window(w);
  delete_all_child_windows(r->contents);
  r->contents = Qnil;
  replace_window(root, window, true);
  // Only pixel sizes have been fitted so far; these two calls have the line and column counts
  // worked out from them.
  window_pixel_to_total(frame, Qnil);
  window_pixel_to_total(frame, Qt);
  if (live && w->top_line - frame_top_margin(f) != old_top) keep_text_in_place(w, start, start_byte, old_top);
  adjust_frame_glyphs(f);
  unblock_input();
  f->window_change = true;
  return Qnil;
}

// --- Size primitives ------------------------------------------------------------------------

// SIZE, or with ADD the sum of SIZE and CURRENT, when it lies in 0 .. 2147483647.
static lisp_object proposal_in_range(lisp_object current, lisp_object size, lisp_object add) {
  // The limits are tested against SIZE before adding, so the sum cannot leave the range. With a
  // current value of 100 and ADD, SIZE may go down to -100 and up to INT32_MAX - 100.
  CHECK_FIXNUM(size);
  intmax_t base = !NILP(add) && FIXNUMP(current) ? XFIXNUM(current) : 0;
  intmax_t value = XFIXNUM(size);
  if (value < -base || value > INT32_MAX - base)
    args_out_of_range_3(size, make_fixnum(-base), make_fixnum(INT32_MAX - base));
  return make_fixnum(base + value);
}

DEFUN("set-window-new-pixel", Fset_window_new_pixel, Sset_window_new_pixel, 2, 3, 0,
      "Set the proposed pixel size of WINDOW to SIZE, or add SIZE to it when ADD\n"
      "is non-nil; returns the new value.")
(lisp_object window, lisp_object size, lisp_object add) {
  struct window *w = decode_valid_window(window);
  return w->new_pixel = proposal_in_range(w->new_pixel, size, add);
}

DEFUN("set-window-new-total", Fset_window_new_total, Sset_window_new_total, 2, 3, 0,
      "Set the proposed total size of WINDOW to SIZE, or add SIZE to it when ADD\n"
      "is non-nil; returns the new value.")
(lisp_object window, lisp_object size, lisp_object add) {
  struct window *w = decode_valid_window(window);
  return w->new_total = proposal_in_range(w->new_total, size, add);
}

DEFUN("window-resize-apply", Fwindow_resize_apply, Swindow_resize_apply, 0, 2, 0,
      "Apply the proposed pixel heights (widths when HORIZONTAL) of FRAME's windows.\n"
      "Returns nil, changing nothing, when the proposal is inconsistent or would\n"
      "change the size of the root window; else t.")
(lisp_object frame, lisp_object horizontal) {
  struct frame *f = decode_live_frame(frame);
  bool horflag = !NILP(horizontal);
  window *r = XWINDOW(f->root_window);
  // The root's size belongs to the frame and is not changed here, so a proposal that is consistent
  // but gives the root another size is refused as well.
  if (!window_resize_check(r, horflag) || proposed_pixel(r) != pixel_size(r, horflag)) return Qnil;
  block_input();
  window_resize_apply(r, horflag);
  fset_redisplay(f);
  adjust_frame_glyphs(f);
  unblock_input();
  return Qt;
}

DEFUN("window-resize-apply-total", Fwindow_resize_apply_total, Swindow_resize_apply_total, 0, 2, 0,
      "Apply the proposed line counts (column counts when HORIZONTAL) of FRAME's\n"
      "windows and mini-window.  Returns t.")
(lisp_object frame, lisp_object horizontal) {
  struct frame *f = decode_live_frame(frame);
  bool horflag = !NILP(horizontal);
  window *r = XWINDOW(f->root_window);
  block_input();
  // The top or leftmost window may have gone: the root starts at the frame's edge.
  r->left_col = 0;
  r->top_line = frame_top_margin(f);
  // There is no check of the proposals here, in contrast to the pixel sizes, and each window must
  // have a fixnum in new_total.
  window_resize_apply_total(r, horflag);
  if (frame_has_own_mini_window(f)) {
    window *m = XWINDOW(f->minibuffer_window);
    if (horflag) {
      m->total_cols = int32_t(XFIXNUM(m->new_total));
    } else {
      // Placed after the root's counts have been applied, because it starts on the line where the
      // root ends.
      m->top_line = r->top_line + r->total_lines;
      m->total_lines = int32_t(XFIXNUM(m->new_total));
    }
  }
  unblock_input();
  return Qt;
}

DEFUN("resize-mini-window-internal", Fresize_mini_window_internal, Sresize_mini_window_internal, 1, 1, 0,
      "Apply the proposed pixel heights of the minibuffer window WINDOW and of\n"
      "its frame's root window.  Returns t.")
(lisp_object window) {
  CHECK_LIVE_WINDOW(window);
  struct window *w = XWINDOW(window);
  struct frame *f = window_frame(w);
  if (!EQ(window, f->minibuffer_window)) error("Not a valid minibuffer window");
  if (FRAME_MINIBUF_ONLY_P(f)) error("Cannot resize a minibuffer-only frame");
  struct window *r = XWINDOW(f->root_window);
  intmax_t new_height = proposed_pixel(w);
  // The two windows share a fixed space: heights of 400 and 20 may become 380 and 40, but the sum
  // must stay 420. Any other proposal ends in the error below.
  if (window_resize_check(r, false) && new_height > 0 &&
      intmax_t(r->pixel_height) + w->pixel_height == proposed_pixel(r) + new_height) {
    resize_mini_window_apply(w, int(new_height - w->pixel_height));
    return Qt;
  }
  error("Cannot resize mini window");
}

// --- Start-up -------------------------------------------------------------------------------

// Set in a process started from a dump: its buffers are back only once
// start-up has made the current buffer, so init_window makes the frame.
static bool initial_frame_pending;

static void make_initial_frame_and_select() {
  frame *f = make_initial_frame();
  selected_frame = Vterminal_frame = old_selected_frame = make_lisp_frame(f);
  minibuf_window = f->minibuffer_window;
  // The old values start equal to the new ones, so the first run of the change functions sees no
  // switch of window or frame.
  selected_window = old_selected_window = f->selected_window;
}

static void init_window_once_for_pdumper() {
  // This function runs at the initialisation and again after a dump is loaded, so the collector's
  // hooks for windows are registered in both cases.
  set_pseudovector_gc_hooks(PVEC_WINDOW, mark_window_buffer_lists, free_dead_window_matrices);
  reset_window_scroll_goals();
  if (dump_public.start != 0) {
    // The dumped windows are blank records: the frame is made afresh.
    minibuf_window = selected_window = Vwindow_list = minibuf_selected_window = old_selected_window = Qnil;
    initial_frame_pending = true;
  } else {
    make_initial_frame_and_select();
  }
}

void init_window_once() {
  // The variables get a valid value before they are made known to the collector below.
  minibuf_window = selected_window = Vwindow_list = minibuf_selected_window = old_selected_window = Qnil;
  staticpro(&minibuf_window);
  staticpro(&selected_window);
  staticpro(&Vwindow_list);
  staticpro(&minibuf_selected_window);
  staticpro(&old_selected_window);
  pdumper_do_now_and_after_load(init_window_once_for_pdumper);
}

void init_window() {
  Vwindow_list = Qnil;
  // In a process not started from a dump the frame was made during the initialisation, and nothing
  // is left to do.
  if (!initial_frame_pending) return;
  initial_frame_pending = false;
  // The option is held at false while the frame is made and then gets the value it had before.
  bool saved = mode_line_in_non_selected_windows;
  mode_line_in_non_selected_windows = false;
  make_initial_frame_and_select();
  mode_line_in_non_selected_windows = saved;
}

// Each variable is given its default right after its definition, and the symbols the code above
// compares with or calls are interned here. Use of a Q name elsewhere in the module needs its
// entry in this function.
void syms_of_window() {
  DEFSYM(Qwindowp, "windowp");
  DEFSYM(Qwindow_live_p, "window-live-p");
  DEFSYM(Qwindow_valid_p, "window-valid-p");
  DEFSYM(Qwindow_scroll_functions, "window-scroll-functions");
  DEFSYM(Qscroll_up, "scroll-up");
  DEFSYM(Qscroll_down, "scroll-down");
  DEFSYM(Qscroll_command, "scroll-command");
  Fput(Qscroll_up, Qscroll_command, Qt);
  Fput(Qscroll_down, Qscroll_command, Qt);

  DEFVAR_LISP("temp-buffer-show-function", Vtemp_buffer_show_function,
              "Function called with a help or other temporary buffer to show it, or nil.");
  Vtemp_buffer_show_function = Qnil;
  DEFVAR_LISP("minibuffer-scroll-window", Vminibuffer_scroll_window,
              "Window that scrolling the other window from the minibuffer acts on, or nil.");
  Vminibuffer_scroll_window = Qnil;
  DEFVAR_BOOL("mode-line-in-non-selected-windows", mode_line_in_non_selected_windows,
              "Non-nil draws the mode lines of unselected windows in `mode-line-inactive'.");
  mode_line_in_non_selected_windows = true;
  DEFVAR_LISP("other-window-scroll-buffer", Vother_window_scroll_buffer,
              "Buffer whose window `scroll-other-window' scrolls, when that buffer is live.");
  Vother_window_scroll_buffer = Qnil;
  DEFVAR_LISP("other-window-scroll-default", Vother_window_scroll_default,
              "Function that picks the window for `scroll-other-window', or nil.");
  Vother_window_scroll_default = Qnil;
  DEFVAR_BOOL("auto-window-vscroll", auto_window_vscroll_p,
              "Non-nil lets line motion change `window-vscroll' to bring tall lines into view.");
  auto_window_vscroll_p = true;
  DEFVAR_INT("next-screen-context-lines", next_screen_context_lines,
             "Lines that stay on screen when scrolling by a whole window.");
  next_screen_context_lines = 2;
  DEFVAR_LISP("scroll-preserve-screen-position", Vscroll_preserve_screen_position,
              "Non-nil makes scrolling keep point at the same place on the screen.");
  Vscroll_preserve_screen_position = Qnil;
  DEFVAR_LISP("window-point-insertion-type", Vwindow_point_insertion_type,
              "Marker insertion type given to the markers of `window-point'.");
  Vwindow_point_insertion_type = Qnil;
  DEFVAR_LISP("window-buffer-change-functions", Vwindow_buffer_change_functions,
              "Hook run by redisplay after windows got other buffers.");
  Vwindow_buffer_change_functions = Qnil;
  DEFVAR_LISP("window-size-change-functions", Vwindow_size_change_functions,
              "Hook run by redisplay after windows changed size.");
  Vwindow_size_change_functions = Qnil;
  DEFVAR_LISP("window-selection-change-functions", Vwindow_selection_change_functions,
              "Hook run by redisplay after another window was selected.");
  Vwindow_selection_change_functions = Qnil;
  DEFVAR_LISP("window-state-change-functions", Vwindow_state_change_functions,
              "Hook run by redisplay after any change of window buffers, sizes or selection.");
  Vwindow_state_change_functions = Qnil;
  DEFVAR_LISP("window-state-change-hook", Vwindow_state_change_hook,
              "Normal hook run by redisplay after the windows of some frame changed.");
  Vwindow_state_change_hook = Qnil;
  DEFVAR_LISP("window-configuration-change-hook", Vwindow_configuration_change_hook,
              "Normal hook run by redisplay after the window layout of a frame changed.");
  Vwindow_configuration_change_hook = Qnil;
  DEFVAR_LISP("window-restore-killed-buffer-windows", Vwindow_restore_killed_buffer_windows,
              "What restoring a window configuration does with windows of killed buffers.");
  // With nil, restoring a configuration deletes windows of killed buffers only when they were
  // dedicated; the others show some other buffer.
  Vwindow_restore_killed_buffer_windows = Qnil;
  DEFVAR_LISP("recenter-redisplay", Vrecenter_redisplay,
              "Non-nil makes `recenter' redraw the whole frame.");
  Vrecenter_redisplay = Qtty;
  DEFVAR_LISP("window-combination-resize", Vwindow_combination_resize,
              "t makes splitting and deleting resize all windows of the combination alike.");
  Vwindow_combination_resize = Qnil;
  DEFVAR_LISP("window-combination-limit", Vwindow_combination_limit,
              "Non-nil makes each split put the new window and the old one under a new parent.");
  // The splitting code tests for t alone, so with this default a split adds a parent only where
  // the direction of the split requires one.
  Vwindow_combination_limit = Qwindow_size;
  DEFVAR_LISP("window-persistent-parameters", Vwindow_persistent_parameters,
              "Alist of window parameters kept by window configurations and states.");
  // The default keeps one parameter, clone-of. An entry whose cdr were nil would be skipped by
  // persistent_parameters.
  Vwindow_persistent_parameters = list1(Fcons(Qclone_of, Qt));
  DEFVAR_BOOL("window-resize-pixelwise", window_resize_pixelwise,
              "Non-nil lets windows be resized by single pixels.");
  window_resize_pixelwise = false;
  DEFVAR_BOOL("fast-but-imprecise-scrolling", fast_but_imprecise_scrolling,
              "Non-nil lets scrolling skip fontifying the text it passes over.");
  fast_but_imprecise_scrolling = false;
  DEFSYM(Qtty, "tty");
  DEFSYM(Qabove, "above");
  DEFSYM(Qwindow__resize_root_window, "window--resize-root-window");
  DEFSYM(Qwindow__resize_root_window_vertically, "window--resize-root-window-vertically");
  DEFSYM(Qwindow__pixel_to_total, "window--pixel-to-total");
  DEFSYM(Qwindow_size, "window-size");
  DEFSYM(Qclone_of, "clone-of");
  DEFSYM(Qleft, "left");
  DEFSYM(Qright, "right");
  DEFSYM(Qmark_for_redisplay, "mark-for-redisplay");
  DEFSYM(Qrecord_window_buffer, "record-window-buffer");
  DEFSYM(Qreplace_buffer_in_windows, "replace-buffer-in-windows");
  DEFSYM(Qdisplay_buffer, "display-buffer");
  DEFSYM(Qtemp_buffer_show_hook, "temp-buffer-show-hook");
  DEFSYM(Qnone, "none");
  DEFSYM(Qmode_line_format, "mode-line-format");
  DEFSYM(Qheader_line_format, "header-line-format");
  DEFSYM(Qtab_line_format, "tab-line-format");
  DEFSYM(Qbottom, "bottom");
  DEFSYM(Qremap, "remap");
  DEFSYM(Qfloor, "floor");
  DEFSYM(Qceiling, "ceiling");
  DEFSYM(Qbox, "box");
  DEFSYM(Qhollow, "hollow");
  DEFSYM(Qbar, "bar");
  DEFSYM(Qhbar, "hbar");
  DEFSYM(Qface_remapping_alist, "face-remapping-alist");
  DEFSYM(Qstandard_display_table, "standard-display-table");
  DEFSYM(Qdisplay_table, "display-table");
  DEFSYM(Qmode_line, "mode-line");
  DEFSYM(Qwindow_buffer_change_functions, "window-buffer-change-functions");
  DEFSYM(Qwindow_size_change_functions, "window-size-change-functions");
  DEFSYM(Qwindow_selection_change_functions, "window-selection-change-functions");
  DEFSYM(Qwindow_state_change_functions, "window-state-change-functions");
  DEFSYM(Qwindow_state_change_hook, "window-state-change-hook");
  DEFSYM(Qwindow_configuration_change_hook, "window-configuration-change-hook");
  DEFSYM(Qwindow_configuration_p, "window-configuration-p");
  DEFSYM(Qwindow_point_insertion_type, "window-point-insertion-type");
  DEFSYM(Qset_window_configuration, "set-window-configuration");
  DEFSYM(Qconfiguration, "configuration");
  DEFSYM(Qdelete, "delete");
  DEFSYM(Qdedicated, "dedicated");
  DEFSYM(Qdelete_window, "delete-window");
  DEFSYM(Qwindow_deletable_p, "window-deletable-p");
  DEFSYM(Qvertical_line, "vertical-line");
  DEFSYM(Qheader_line, "header-line");
  DEFSYM(Qtab_line, "tab-line");
  DEFSYM(Qleft_fringe, "left-fringe");
  DEFSYM(Qright_fringe, "right-fringe");
  DEFSYM(Qleft_margin, "left-margin");
  DEFSYM(Qright_margin, "right-margin");
  DEFSYM(Qright_divider, "right-divider");
  DEFSYM(Qbottom_divider, "bottom-divider");
}
