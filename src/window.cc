// Windows: the window record, the walks over a frame's window tree, showing
// a buffer in a window, the accessor primitives and the module's start-up.
// Owns the selection globals and the window sequence counter.

#include "window.h"

#include <cstdio>

#include "alloc.h"
#include "bignum.h"
#include "buffer.h"
#include "data.h"
#include "dispnew.h"
#include "eval.h"
#include "fns.h"
#include "frame.h"
#include "minibuf.h"
#include "pdumper.h"
#include "print.h"
#include "xdisp.h"

// Keeps the window records and the tree that links them: an internal window's contents is its
// first child, a leaf's contents is the buffer it shows, and next_sibling chains the children of
// one parent. The walks recurse through contents and loop along siblings. set_window_buffer is the
// path by which a leaf gets a buffer; it goes through wset_buffer, so the per-buffer window counts
// follow. The Lisp primitives first turn their argument into a record with a decoder, then read or
// set a field. At start-up init_window_once must run before init_window, which makes the first
// frame if that was put off.
lisp_object selected_window, old_selected_window, minibuf_window, minibuf_selected_window;
lisp_object Vwindow_list;
int64_t window_select_count;
// Last number handed out. make_window increments before use, so the first window made gets 1;
// print_window_form shows the number as the window's identity.
static int64_t sequence_number;

// Where scrolling last left the cursor, in pixels and in cells; -1 unknown.
static int window_scroll_pixel_based_preserve_x = -1, window_scroll_pixel_based_preserve_y = -1;
static int window_scroll_preserve_hpos = -1, window_scroll_preserve_vpos = -1;

// The two buffer lists live among the native fields; killed buffers drop out.
static void mark_window_buffer_lists(vectorlike_header *h) {
  // Runs as the collector's mark hook for window records, installed by
  // init_window_once_for_pdumper. The result must be stored back, because the head cell itself
  // goes away when the first entry names a killed buffer.
  window *w = reinterpret_cast<window *>(h);
  w->prev_buffers = mark_discard_killed_buffers(w->prev_buffers);
  w->next_buffers = mark_discard_killed_buffers(w->next_buffers);
}

// make_window assigns only the fields whose starting value is not nil and relies on zeroed memory
// for the rest. With another encoding of nil, those untouched slots would hold some other object.
static_assert(Qnil.i == 0, "zeroed records start with nil");

// Allocates a record and fills in the defaults that differ from zero. The window belongs to no
// frame and shows nothing yet: frame, parent, siblings and contents are all nil until the caller
// links it in.
window *make_window() {
  // Zeroed: every Lisp value starts as nil (the zero word), every native field as 0.
  window *w = ALLOCATE_ZEROED_PSEUDOVECTOR(window, mode_line_help_text, PVEC_WINDOW);
  w->normal_lines = w->normal_cols = make_float(1.0);
  w->new_total = w->new_normal = w->new_pixel = make_fixnum(0);
  w->start_marker = Fmake_marker();
  w->point_marker = Fmake_marker();
  w->old_point_marker = Fmake_marker();
  // t means "follow the frame" for the vertical bar; window_has_vertical_scroll_bar turns it into
  // the frame's own setting.
  w->vertical_scroll_bar_type = w->horizontal_scroll_bar_type = Qt;
  w->cursor_type = Qt;
  w->mode_line_column = -1;
  w->rows_scale = w->cols_scale = 1;
  w->phys_cursor_type = w->phys_cursor_width = -1;
  // -1 stands for "no own value" in the fringe and scroll bar sizes, which frees 0 to be a real
  // width. effective_fringe and scroll_bar_area_width fall back to the frame on a negative value.
  w->left_fringe_width = w->right_fringe_width = -1;
  w->scroll_bar_width = w->scroll_bar_height = -1;
  w->mode_line_height = w->header_line_height = w->tab_line_height = -1;
  w->sequence_number = ++sequence_number;
  // The set of windows has just changed, so a list gathered earlier would lack this one; nil drops
  // it.
  Vwindow_list = Qnil;
  return w;
}

// Adds N to the window count of the buffer W shows. A window whose contents is nil or a child
// window is left alone, so callers need not test for that first.
void adjust_window_count(window *w, int n) {
  if (!BUFFERP(w->contents)) return;
  buffer *b = XBUFFER(w->contents);
  // An indirect buffer is counted on its base: two windows on an indirect buffer and one on its
  // base give the base a count of 3.
  if (b->base_buffer) b = b->base_buffer;
  b->window_count += n;
  eassert(b->window_count >= 0);
  // Both values were worked out for a particular buffer and would be wrong for the next one.
  w->window_end_valid = false;
  w->line_number_base_pos = 0;
}

// The only right way to change a leaf's contents: the old buffer gives up its count before the
// field is overwritten, since adjust_window_count finds the buffer through that field. The first
// call does nothing for a new window, whose contents is still nil.
void wset_buffer(window *w, lisp_object object) {
  adjust_window_count(w, -1);
  w->contents = object;
  adjust_window_count(w, 1);
}

// The three decoders differ in what they accept: this one wants a window showing a buffer,
// decode_valid_window also takes internal windows, and decode_any_window takes deleted ones too.
// For nil, all use selected_window as it stands, so it must already hold a window; it is nil until
// the initial frame has been made.
window *decode_live_window(lisp_object object) {
  if (NILP(object)) return XWINDOW(selected_window);
  CHECK_LIVE_WINDOW(object);
  return XWINDOW(object);
}

window *decode_valid_window(lisp_object object) {
  if (NILP(object)) return XWINDOW(selected_window);
  CHECK_VALID_WINDOW(object);
  return XWINDOW(object);
}

window *decode_any_window(lisp_object object) {
  if (NILP(object)) return XWINDOW(selected_window);
  CHECK_WINDOW(object);
  return XWINDOW(object);
}

// Turns the nil at the end of a sibling chain into a null pointer, so the walks can use a plain
// pointer loop.
static window *next_sibling_of(const window *w) {
  return NILP(w->next_sibling) ? nullptr : XWINDOW(w->next_sibling);
}

// Counts W, the siblings after it and everything below them, internal windows included. A root
// split into two leaves, followed by its mini-window, gives 1 + 2 + 1 = 4.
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
  // A false result from a nested walk is passed straight up, so no further window is visited at
  // any level. The sibling link is read after FN returns, so an FN that relinks its window changes
  // the rest of the walk.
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

// Conses each leaf onto the front of LIST, so the result runs backwards: leaves A, B, C with an
// empty LIST give (C B A). The recursion hands the growing list down and takes it back, which
// keeps that order across subtrees.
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

// Clears the flag on the leaves only; an internal window is passed through to reach its children.
void mark_window_cursors_off(window *w) {
  for (; w; w = next_sibling_of(w))
    if (WINDOWP(w->contents))
      mark_window_cursors_off(XWINDOW(w->contents));
    else if (BUFFERP(w->contents))
      w->cursor_drawn = false;
}

// Compares the buffer's two change counters, for text and for overlays, with the values last
// recorded in W; one newer counter is enough. W must be a leaf, as contents is taken for a buffer
// without a check.
bool window_outdated(window *w) {
  buffer *b = XBUFFER(w->contents);
  return b->text->modiff > w->last_modified || b->text->overlay_modiff > w->last_overlay_modified;
}

// Gives nil both when the parameter is absent and when it is present with the value nil; a caller
// who must tell these apart has to look at the alist.
lisp_object window_parameter(window *w, lisp_object parameter) {
  lisp_object result = Fassq(parameter, w->parameters);
  return CONSP(result) ? XCDR(result) : Qnil;
}

// Uses make_int rather than make_fixnum, so an intmax_t too large for a fixnum still comes out as
// a correct integer.
lisp_object list4i(intmax_t a, intmax_t b, intmax_t c, intmax_t d) {
  return list4(make_int(a), make_int(b), make_int(c), make_int(d));
}

void print_window_form(lisp_object window, lisp_object printcharfun) {
  struct window *w = XWINDOW(window);
  // Large enough without truncation: 9 characters of prefix, at most 20 for a 64-bit number with
  // its sign, and the final null make 30.
  char buf[48];
  int len = std::snprintf(buf, sizeof buf, "#<window %jd", intmax_t(w->sequence_number));
  strout(buf, len, len, printcharfun);
  // Only a leaf has a buffer name to show: a live window prints like "#<window 7 on notes>", an
  // internal or deleted one like "#<window 7>".
  if (BUFFERP(w->contents)) {
    print_c_string(" on ", printcharfun);
    print_string(BVAR(XBUFFER(w->contents), name), printcharfun);
  }
  printchar('>', printcharfun);
}

// --- Decorations ----------------------------------------------------------------------------

int extract_dimension(lisp_object x) {
  // nil maps to -1, the "no own value" mark of the size fields. That cannot clash with a real
  // size, because negative numbers are refused below.
  if (NILP(x)) return -1;
  CHECK_INTEGER(x);
  // An integer may be a bignum, so FIXNUMP has to be tested before XFIXNUM reads the value. The
  // upper limit makes the cast to int lossless.
  if (!FIXNUMP(x) || XFIXNUM(x) < 0 || XFIXNUM(x) > INT32_MAX) args_out_of_range_3(x, make_fixnum(0), make_fixnum(INT32_MAX));
  return int(XFIXNUM(x));
}

static frame *window_frame(const window *w) { return XFRAME(w->frame); }

static bool window_has_vertical_scroll_bar(const window *w) {
  // A pseudo window has no bar, whatever its type field says. Otherwise t asks the frame, left and
  // right mean yes, and any other value, nil among them, means no bar.
  if (w->is_pseudo_window) return false;
  lisp_object type = w->vertical_scroll_bar_type;
  if (EQ(type, Qt)) return window_frame(w)->vertical_scroll_bar_type != vertical_scroll_bar_none;
  return EQ(type, Qleft) || EQ(type, Qright);
}

static int scroll_bar_area_width(const window *w) {
  // A stored width does not count while the window has no bar, so this test comes before the width
  // is looked at.
  if (!window_has_vertical_scroll_bar(w)) return 0;
  return w->scroll_bar_width >= 0 ? w->scroll_bar_width : window_frame(w)->scroll_bar_width;
}

// A window's own width of 0 is kept and means no fringe; only a negative one gives way to the
// frame's.
static int effective_fringe(int own, int frame_width) { return own >= 0 ? own : frame_width; }

// Returns W if the margins changed, and null if they were already so or would leave too little
// room for text; on null the fields are untouched.
window *set_window_margins(window *w, lisp_object left, lisp_object right) {
  // nil means no margin here, so it is caught before extract_dimension could turn it into -1.
  int l = NILP(left) ? 0 : extract_dimension(left), r = NILP(right) ? 0 : extract_dimension(right);
  if (w->left_margin_cols == l && w->right_margin_cols == r) return nullptr;
  frame *f = window_frame(w);
  int fringes = FRAME_WINDOW_P(f) ? effective_fringe(w->left_fringe_width, f->left_fringe_width) +
                                        effective_fringe(w->right_fringe_width, f->right_fringe_width)
                                  : 0;
  // At least two columns of text must remain. With 8-pixel columns, a width of 100 and no fringes
  // or bar, margins of 5 and 5 leave 20 pixels and pass (the limit is 16), while 6 and 5 leave 12
  // and are refused.
  if (w->pixel_width - fringes - scroll_bar_area_width(w) - f->column_width * (l + r) < 2 * f->column_width)
    return nullptr;
  w->left_margin_cols = l;
  w->right_margin_cols = r;
  return w;
}

// Fringes and scroll bars exist only on window-system frames, which come with the X modules.
window *set_window_fringes(window *w, lisp_object left, lisp_object right, lisp_object outside_margins,
                           lisp_object persistent) {
  int l = extract_dimension(left), r = extract_dimension(right);
  (void)l, (void)r, (void)outside_margins, (void)persistent;
  if (!FRAME_WINDOW_P(window_frame(w))) return nullptr;
  // ---- Stand-in until the xfns module exists: no window-system frames ----
  return nullptr;
  // ---- End of stand-in ----
}

window *set_window_scroll_bars(window *w, lisp_object width, lisp_object vertical_type, lisp_object height,
                               lisp_object horizontal_type, lisp_object persistent) {
  (void)width, (void)vertical_type, (void)height, (void)horizontal_type, (void)persistent;
  if (!FRAME_WINDOW_P(window_frame(w))) return nullptr;
  // ---- Stand-in until the xfns module exists: no window-system frames ----
  return nullptr;
  // ---- End of stand-in ----
}

// Run after a change to the layout inside W: the current matrix describes the old layout, so it is
// cleared and W is marked for redisplay before the frame's glyphs are adjusted to the new sizes.
void apply_window_adjustment(window *w) {
  clear_glyph_matrix(w->current_matrix);
  w->window_end_valid = false;
  wset_redisplay(w);
  adjust_frame_glyphs(window_frame(w));
}

// --- Showing a buffer -----------------------------------------------------------------------

void set_window_buffer(lisp_object window_obj, lisp_object buffer_obj, bool run_hooks_p, bool keep_margins_p) {
  // Makes the window show the buffer, starting from the buffer's own point and last window start.
  // Both arguments are converted without checks, so the caller must have made sure of a window and
  // a buffer.
  window *w = XWINDOW(window_obj);
  buffer *b = XBUFFER(buffer_obj);
  // Has to be read before wset_buffer overwrites contents; it decides below whether the positions
  // are kept and whether the frame is told of a change.
  bool samebuf = EQ(buffer_obj, w->contents);
  // Depth of the binding stack on entry; unbind_to at the end goes back to it and so undoes the
  // switch of current buffer.
  ptrdiff_t count = specpdl_depth();

  wset_buffer(w, buffer_obj);
  if (EQ(window_obj, selected_window)) BVAR(b, last_selected_window) = window_obj;
  b->display_error_modiff = 0;
  // Lisp code may have put something other than a number in this variable, so it is counted up
  // only while it is an integer.
  if (INTEGERP(BVAR(b, display_count))) BVAR(b, display_count) = Fadd1(BVAR(b, display_count));
  BVAR(b, display_time) = Fcurrent_time();
  w->window_end_pos = 0;
  w->window_end_vpos = 0;
  w->last_cursor_vpos = 0;
  // Scrolling and positions survive only when the same buffer is shown again with the margins
  // kept. Any other call starts over, even for the same buffer.
  if (!(keep_margins_p && samebuf)) {
    w->hscroll = w->min_hscroll = w->hscroll_whole = 0;
    w->auto_hscroll_suspended = false;
    w->vscroll = 0;
    set_marker_both(w->point_marker, buffer_obj, BUF_PT(b), BUF_PT_BYTE(b));
    set_marker_both(w->old_point_marker, buffer_obj, BUF_PT(b), BUF_PT_BYTE(b));
    set_marker_restricted(w->start_marker, make_fixnum(b->last_window_start), buffer_obj);
    w->start_at_line_start = false;
    w->start_forced = false;
  }
  wset_update_mode_line(w);

  // Recorded before the switch, so the caller's buffer comes back even if a hook function below
  // leaves by a signal or throw. The handler takes into account that this buffer may be dead by
  // then.
  record_unwind_protect(set_buffer_if_live, Fcurrent_buffer());
  // With the buffer current, the variables read from here on, the insertion type and the scroll
  // hook, give their buffer-local values if it has any.
  set_buffer_internal_1(b);
  // Reduces any non-nil value to t. The type is set on both point markers, so they move alike when
  // text is inserted at them.
  lisp_object type = NILP(Vwindow_point_insertion_type) ? Qnil : Qt;
  Fset_marker_insertion_type(w->point_marker, type);
  Fset_marker_insertion_type(w->old_point_marker, type);

  if (!keep_margins_p) {
    if (!w->fringes_persistent)
      set_window_fringes(w, BVAR(b, left_fringe_width), BVAR(b, right_fringe_width),
                         BVAR(b, fringes_outside_margins), Qnil);
    if (!w->scroll_bars_persistent)
      set_window_scroll_bars(w, BVAR(b, scroll_bar_width), BVAR(b, vertical_scroll_bar),
                             BVAR(b, scroll_bar_height), BVAR(b, horizontal_scroll_bar), Qnil);
    // The result is not needed: the adjustment that follows is made whether or not the margins
    // changed.
    set_window_margins(w, BVAR(b, left_margin_width), BVAR(b, right_margin_width));
    apply_window_adjustment(w);
  }
  // The symbol is interned in syms_of_window without a variable being defined there, so its value
  // can be the unbound marker as well as nil; neither may reach the hook call.
  lisp_object scroll_functions = find_symbol_value(Qwindow_scroll_functions);
  if (run_hooks_p && !NILP(scroll_functions) && !BASE_EQ(scroll_functions, Qunbound))
    run_hook_with_args_2(Qwindow_scroll_functions, window_obj, Fmarker_position(w->start_marker));
  // Only an ordinary window getting a different buffer counts as a change on the frame;
  // mini-windows and pseudo windows do not raise the flag.
  if (!samebuf && !w->is_mini_window && !w->is_pseudo_window) window_frame(w)->window_change = true;
  unbind_to(count, Qnil);
}

int sanitize_next_screen_context_lines() {
  // Clamps the Lisp variable to 0 through 1000000 before narrowing it to int: -3 gives 0, 2 stays
  // 2, and 5000000 gives 1000000.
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
      "Return the frame that WINDOW is on.")
(lisp_object window) { return decode_valid_window(window)->frame; }

DEFUN("window-parent", Fwindow_parent, Swindow_parent, 0, 1, 0,
      "Return the parent window of WINDOW, nil when it has none.")
(lisp_object window) { return decode_valid_window(window)->parent; }

DEFUN("window-top-child", Fwindow_top_child, Swindow_top_child, 0, 1, 0,
      "Return the topmost child of WINDOW when its children are stacked, else nil.")
(lisp_object window) {
  struct window *w = decode_valid_window(window);
  // For an internal window exactly one of window-top-child and window-left-child is non-nil,
  // depending on the direction of the combination; for a leaf both are nil.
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

// The body sizes need a live window, while the total sizes above are also given for internal ones.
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

// SIZE is stored as given, without a type check. It is only a proposal: window-normal-size goes on
// reading the separate normal_lines and normal_cols.
DEFUN("set-window-new-normal", Fset_window_new_normal, Sset_window_new_normal, 1, 2, 0,
      "Set the proposed normal size of WINDOW to SIZE and return SIZE.")
(lisp_object window, lisp_object size) {
  decode_valid_window(window)->new_normal = size;
  return size;
}

// The copy has fresh pairs, so a caller who changes them does not alter the window; the values
// themselves are shared.
DEFUN("window-parameters", Fwindow_parameters, Swindow_parameters, 0, 1, 0,
      "Return a copy of the parameter alist of WINDOW.")
(lisp_object window) { return Fcopy_alist(decode_valid_window(window)->parameters); }

// Accepts deleted windows as well, as does set-window-parameter, so parameters stay reachable
// after a window has left its frame.
DEFUN("window-parameter", Fwindow_parameter, Swindow_parameter, 2, 2, 0,
      "Return WINDOW's value for PARAMETER, nil when it has none.")
(lisp_object window, lisp_object parameter) { return window_parameter(decode_any_window(window), parameter); }

DEFUN("set-window-parameter", Fset_window_parameter, Sset_window_parameter, 3, 3, 0,
      "Set WINDOW's value of PARAMETER to VALUE and return VALUE.")
(lisp_object window, lisp_object parameter, lisp_object value) {
  struct window *w = decode_any_window(window);
  // An existing pair is changed in place, which keeps one entry for each parameter; a new one goes
  // to the front. Setting nil does not remove the pair. Names are compared with eq, so a string
  // would not be found again through an equal copy.
  lisp_object old = Fassq(parameter, w->parameters);
  if (CONSP(old))
    XSETCDR(old, value);
  else
    w->parameters = Fcons(Fcons(parameter, value), w->parameters);
  return value;
}

// The combination limit is a property of internal windows; nil is no window here.
static window *combination_window(lisp_object window) {
  // Checked directly rather than through decode_valid_window, which would quietly replace nil with
  // the selected window.
  CHECK_VALID_WINDOW(window);
  struct window *w = XWINDOW(window);
  if (!WINDOWP(w->contents)) error("Combination limit is meaningful for internal windows only");
  return w;
}

DEFUN("window-combination-limit", Fwindow_combination_limit, Swindow_combination_limit, 1, 1, 0,
      "Return the combination limit of the internal window WINDOW.")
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
  // The recorded window is given out only while a minibuffer is active, the selected window is
  // itself a mini-window and the recorded one is still live; it may have been deleted in the
  // meantime.
  return minibuf_level > 0 && WINDOW_LIVE_P(selected_window) && XWINDOW(selected_window)->is_mini_window &&
                 WINDOW_LIVE_P(minibuf_selected_window)
             ? minibuf_selected_window
             : Qnil;
}

// A live frame, or a valid window's frame; nil is the selected frame.
static frame *frame_of_frame_or_window(lisp_object frame_or_window) {
  if (NILP(frame_or_window)) {
    // Without a live selected frame the nil default has no meaning, and this is an internal
    // failure rather than a bad argument, so it aborts instead of signalling.
    if (!FRAMEP(selected_frame) || !FRAME_LIVE_P(XFRAME(selected_frame)))
      rerid_abort(__FILE__, __LINE__, "no live selected frame");
    return XFRAME(selected_frame);
  }
  // Windows are tried first. Whatever is not a valid window, a deleted window included, then has
  // to pass as a live frame or signals an error.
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
  // Goes down through first children until contents is no longer a window. An undivided frame
  // gives its root at once.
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
  // Takes a frame only, unlike frame-selected-window, which also accepts a window and uses that
  // window's frame.
  if (NILP(frame)) frame = selected_frame;
  CHECK_LIVE_FRAME(frame);
  return XFRAME(frame)->old_selected_window;
}

DEFUN("minibuffer-window", Fminibuffer_window, Sminibuffer_window, 0, 1, 0,
      "Return the minibuffer window FRAME uses.")
(lisp_object frame) { return decode_live_frame(frame)->minibuffer_window; }

// --- Start-up -------------------------------------------------------------------------------

// Set in a process started from a dump: its buffers are back only once
// start-up has made the current buffer, so init_window makes the frame.
static bool initial_frame_pending;

static void make_initial_frame_and_select() {
  frame *f = make_initial_frame();
  // The old_ values start out equal to the current ones, here and for the window below, so the
  // first frame does not look like a change of selection.
  selected_frame = Vterminal_frame = old_selected_frame = make_lisp_frame(f);
  minibuf_window = f->minibuffer_window;
  selected_window = old_selected_window = f->selected_window;
}

// Runs once when called and again after a dump is loaded. The collector hook and the scroll memory
// are native state of the process, so they are set up each time.
static void init_window_once_for_pdumper() {
  set_pseudovector_gc_hooks(PVEC_WINDOW, mark_window_buffer_lists, nullptr);
  window_scroll_pixel_based_preserve_x = window_scroll_pixel_based_preserve_y = -1;
  window_scroll_preserve_hpos = window_scroll_preserve_vpos = -1;
  // A nonzero start means this process came from a dump. The frame is then left to init_window;
  // otherwise it is made right away.
  if (dump_public.start != 0) {
    // The dumped windows are blank records: the frame is made afresh.
    minibuf_window = selected_window = Vwindow_list = minibuf_selected_window = old_selected_window = Qnil;
    initial_frame_pending = true;
  } else {
    make_initial_frame_and_select();
  }
}

void init_window_once() {
  // The globals get a valid object before staticpro makes the collector look at them, and all are
  // registered before the last call, which may already build the frame and allocate.
  minibuf_window = selected_window = Vwindow_list = minibuf_selected_window = old_selected_window = Qnil;
  staticpro(&minibuf_window);
  staticpro(&selected_window);
  staticpro(&Vwindow_list);
  staticpro(&minibuf_selected_window);
  staticpro(&old_selected_window);
  pdumper_do_now_and_after_load(init_window_once_for_pdumper);
}

// Completes start-up. In a process not started from a dump, the frame already exists and only the
// window list is reset.
void init_window() {
  Vwindow_list = Qnil;
  if (!initial_frame_pending) return;
  // Cleared first, so a second call does not make another frame.
  initial_frame_pending = false;
  // The option is off only while the frame is being made; saving it keeps whatever value the
  // variable held rather than forcing the default.
  bool saved = mode_line_in_non_selected_windows;
  mode_line_in_non_selected_windows = false;
  make_initial_frame_and_select();
  mode_line_in_non_selected_windows = saved;
}

// Interns the symbols this module uses and gives each Lisp variable its default. set_window_buffer
// and sanitize_next_screen_context_lines read their options from here.
void syms_of_window() {
  DEFSYM(Qwindowp, "windowp");
  DEFSYM(Qwindow_live_p, "window-live-p");
  DEFSYM(Qwindow_valid_p, "window-valid-p");
  DEFSYM(Qwindow_scroll_functions, "window-scroll-functions");
  DEFSYM(Qscroll_up, "scroll-up");
  DEFSYM(Qscroll_down, "scroll-down");
  DEFSYM(Qscroll_command, "scroll-command");
  // Marks both commands through a property on their symbols, so code can recognize a scroll
  // command without a fixed list of names.
  Fput(Qscroll_up, Qscroll_command, Qt);
  Fput(Qscroll_down, Qscroll_command, Qt);

  DEFVAR_LISP("temp-buffer-show-function", Vtemp_buffer_show_function,
              "Non-nil means call as function to display a help buffer.");
  Vtemp_buffer_show_function = Qnil;
  DEFVAR_LISP("minibuffer-scroll-window", Vminibuffer_scroll_window,
              "Non-nil means it is the window that C-M-v in minibuffer should scroll.");
  Vminibuffer_scroll_window = Qnil;
  DEFVAR_BOOL("mode-line-in-non-selected-windows", mode_line_in_non_selected_windows,
              "Non-nil means to use `mode-line-inactive' face in non-selected windows.");
  mode_line_in_non_selected_windows = true;
  DEFVAR_LISP("other-window-scroll-buffer", Vother_window_scroll_buffer,
              "If this is a live buffer, \\[scroll-other-window] should scroll its window.");
  Vother_window_scroll_buffer = Qnil;
  DEFVAR_LISP("other-window-scroll-default", Vother_window_scroll_default,
              "Function that provides the window to scroll by \\[scroll-other-window].");
  Vother_window_scroll_default = Qnil;
  DEFVAR_BOOL("auto-window-vscroll", auto_window_vscroll_p,
              "Non-nil means to automatically adjust `window-vscroll' to view tall lines.");
  auto_window_vscroll_p = true;
  DEFVAR_INT("next-screen-context-lines", next_screen_context_lines,
             "Number of lines of continuity when scrolling by screenfuls.");
  next_screen_context_lines = 2;
  DEFVAR_LISP("scroll-preserve-screen-position", Vscroll_preserve_screen_position,
              "Controls if scroll commands move point to keep its screen position unchanged.");
  Vscroll_preserve_screen_position = Qnil;
  DEFVAR_LISP("window-point-insertion-type", Vwindow_point_insertion_type,
              "Insertion type of marker to use for `window-point'.");
  Vwindow_point_insertion_type = Qnil;
  DEFVAR_LISP("window-buffer-change-functions", Vwindow_buffer_change_functions,
              "Functions called during redisplay when window buffers have changed.");
  Vwindow_buffer_change_functions = Qnil;
  DEFVAR_LISP("window-size-change-functions", Vwindow_size_change_functions,
              "Functions called during redisplay when window sizes have changed.");
  Vwindow_size_change_functions = Qnil;
  DEFVAR_LISP("window-selection-change-functions", Vwindow_selection_change_functions,
              "Functions called during redisplay when the selected window has changed.");
  Vwindow_selection_change_functions = Qnil;
  DEFVAR_LISP("window-state-change-functions", Vwindow_state_change_functions,
              "Functions called during redisplay when the window state changed.");
  Vwindow_state_change_functions = Qnil;
  DEFVAR_LISP("window-state-change-hook", Vwindow_state_change_hook,
              "Functions called during redisplay when the window state changed.");
  Vwindow_state_change_hook = Qnil;
  DEFVAR_LISP("window-configuration-change-hook", Vwindow_configuration_change_hook,
              "Functions called during redisplay when window configuration has changed.");
  Vwindow_configuration_change_hook = Qnil;
  DEFVAR_LISP("window-restore-killed-buffer-windows", Vwindow_restore_killed_buffer_windows,
              "Control restoring windows whose buffer was killed.");
  Vwindow_restore_killed_buffer_windows = Qnil;
  DEFVAR_LISP("recenter-redisplay", Vrecenter_redisplay,
              "Non-nil means `recenter' redraws entire frame.");
  // A third setting besides nil and t, so code reading the variable must compare with the symbol
  // and not merely test for non-nil.
  Vrecenter_redisplay = Qtty;
  DEFVAR_LISP("window-combination-resize", Vwindow_combination_resize,
              "If t, resize window combinations proportionally.");
  Vwindow_combination_resize = Qnil;
  DEFVAR_LISP("window-combination-limit", Vwindow_combination_limit,
              "If non-nil, splitting a window makes a new parent window.");
  Vwindow_combination_limit = Qwindow_size;
  DEFVAR_LISP("window-persistent-parameters", Vwindow_persistent_parameters,
              "Alist of persistent window parameters.");
  // A list of one pair, (clone-of . t), built with fresh conses.
  Vwindow_persistent_parameters = list1(Fcons(Qclone_of, Qt));
  DEFVAR_BOOL("window-resize-pixelwise", window_resize_pixelwise,
              "Non-nil means resize windows pixelwise.");
  window_resize_pixelwise = false;
  DEFVAR_BOOL("fast-but-imprecise-scrolling", fast_but_imprecise_scrolling,
              "When non-nil, accelerate scrolling operations.");
  fast_but_imprecise_scrolling = false;
  DEFSYM(Qtty, "tty");
  DEFSYM(Qwindow_size, "window-size");
  DEFSYM(Qclone_of, "clone-of");
  DEFSYM(Qleft, "left");
  DEFSYM(Qright, "right");
}
