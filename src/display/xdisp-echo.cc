// The echo area's display in the mini-window, and the mini-window's height:
// grown (or shrunk) to fit its text within `max-mini-window-height', the
// start moved so that the end of a text too long for it shows.
#include <algorithm>

#include "alloc.h"
#include "bidi.h"
#include "data.h"
#include "buffer.h"
#include "dispnew.h"
#include "eval.h"
#include "frame.h"
#include "globals.h"
#include "iterator.h"
#include "keyboard.h"
#include "minibuf.h"
#include "terminal.h"
#include "window.h"
#include "xdisp.h"

// F's height less its bars and its internal border.
static int frame_inner_height(const frame *f) {
  return f->native_height - f->menu_bar_height - f->tab_bar_height - f->tool_bar_height -
         2 * FRAME_INTERNAL_BORDER_WIDTH(f);
}

// The largest text height the mini-window may grow to, from
// `max-mini-window-height': a fraction of INNER, or a count of lines of
// UNIT pixels.  Computed in double, since a large value overflows an int.
static int max_mini_window_height(int unit, int inner) {
  lisp_object limit = Vmax_mini_window_height;
  double max = FLOATP(limit)    ? XFLOAT_DATA(limit) * inner
               : FIXNUMP(limit) ? double(XFIXNUM(limit)) * unit
                                : double(inner / 4);
  if (!(max >= unit)) max = unit;  // a NaN too
  if (max > inner) max = inner;
  return int(max);
}

// The pixel height W's buffer text needs, measured by IT from BEGV to ZV.
static int mini_window_text_height(display_iterator *it) {
  last_height = 0;
  move_it_to(it, ZV, -1, -1, -1, move_op_pos);
  int height;
  if (it->max_ascent == 0 && it->max_descent == 0) {
    height = it->current_y;
    // A truncated last line that IT did not enter adds nothing.
    bool empty_last_line = it->line_wrap == wrap_truncate && it->current_x <= it->first_visible_x && ZV_BYTE > 1 &&
                           FETCH_BYTE(ZV_BYTE - 1) != '\n';
    if (!empty_last_line) height += last_height;
  } else {
    height = it->current_y + it->max_ascent + it->max_descent;
  }
  return height - std::min(it->extra_line_spacing, it->max_extra_line_spacing);
}

// Too much text: start W where its last HEIGHT pixels of screen lines begin.
static void show_end_of_mini_window(window *w, int height, int unit) {
  display_iterator it;
  init_iterator(&it, w, ZV, ZV_BYTE, nullptr, DEFAULT_FACE_ID);
  move_it_vertically_backward(&it, height - unit);
  move_it_by_lines(&it, 0);
  w->start_at_line_start = false;
  set_marker_both(w->start_marker, w->contents, it.current.pos.charpos, it.current.pos.bytepos);
}

bool resize_mini_window(window *w, bool exact) {
  frame *f = XFRAME(w->frame);
  int old_height = window_box_height(w);
  if (!NILP(Vinhibit_redisplay)) return false;
  if (redisplay_adhoc_scroll_in_resize_mini_windows)
    set_marker_both(w->start_marker, w->contents, BUF_BEGV(XBUFFER(w->contents)),
                    BUF_BEGV_BYTE(XBUFFER(w->contents)));
  if (NILP(Vresize_mini_windows) && (NILP(Vresize_mini_frames) || !FRAME_MINIBUF_ONLY_P(f))) return false;
  if (FRAME_WINDOW_P(f) && !f->output_data) return false;

  if (FRAME_MINIBUF_ONLY_P(f)) {
    if (!NILP(Vresize_mini_frames)) dsafe_call1(Qwindow__resize_mini_frame, make_lisp_frame(f));
    return window_box_height(w) != old_height;
  }

  int unit = f->line_height, inner = frame_inner_height(f);
  buffer *old_buffer = current_buffer;
  if (XBUFFER(w->contents) != current_buffer) set_buffer_internal_1(XBUFFER(w->contents));
  int max = max_mini_window_height(unit, inner);
  display_iterator it;
  init_iterator(&it, w, BEGV, BEGV_BYTE, nullptr, DEFAULT_FACE_ID);
  int height = mini_window_text_height(&it);

  if (height > max) {
    height = max / unit * unit;
    if (redisplay_adhoc_scroll_in_resize_mini_windows) show_end_of_mini_window(w, height, unit);
  } else {
    set_marker_both(w->start_marker, w->contents, BEGV, BEGV_BYTE);
  }

  if (EQ(Vresize_mini_windows, Qgrow_only)) {
    // Grown for one message, the window keeps its height until it empties
    // or a command asks for an exact fit.
    if (height > old_height)
      grow_mini_window(w, height - old_height);
    else if (height < old_height && (exact || BEGV == ZV))
      shrink_mini_window(w);
  } else if (!NILP(Vresize_mini_windows) && height != old_height) {
    grow_mini_window(w, height - old_height);
  }
  if (current_buffer != old_buffer) set_buffer_internal_1(old_buffer);
  return window_box_height(w) != old_height;
}

static bool resize_mini_window_1(intptr_t w, lisp_object exact) {
  return resize_mini_window(reinterpret_cast<window *>(w), !NILP(exact));
}

void resize_echo_area_exactly() {
  if (!BUFFERP(echo_area_buffer_slot(0)) || !WINDOWP(echo_area_window)) return;
  window *w = XWINDOW(echo_area_window);
  lisp_object exact = minibuf_level == 0 ? Qt : Qnil;
  if (with_echo_area_buffer(w, 0, resize_mini_window_1, reinterpret_cast<intptr_t>(w), exact)) {
    windows_or_buffers_changed = 42;
    update_mode_lines = 30;
    redisplay_internal();
  }
}

// With the echo-area buffer current and shown in mini-window W: fit W to
// it and lay it out.  True when W's height changed.
static bool display_echo_area_1(intptr_t a1, lisp_object) {
  window *w = reinterpret_cast<window *>(a1);
  forget_escape_and_glyphless_faces();
  bool changed = resize_mini_window(w, false);
  // The start marker may still point into the buffer W showed before.
  text_pos start = {BEGV, BEGV_BYTE};
  lisp_marker *m = XMARKER(w->start_marker);
  if (m->buf == current_buffer && m->charpos >= BEGV && m->charpos <= ZV) start = {m->charpos, m->bytepos};
  clear_glyph_matrix(w->desired_matrix);
  void *cache = bidi_shelve_cache();
  try_window(make_lisp_window(w), start, 0);
  bidi_unshelve_cache(cache, false);
  return changed;
}

// Show the new contents of mini-window W of F on the screen now.
static void update_echo_area_now(window *w, frame *f, bool changed) {
  int n = 0;
  redisplay_interface *rif = frame_rif(f);
  if (!display_completed) {
    n = redisplay_mode_lines(f->root_window, false);
    if (FRAME_WINDOW_P(f) && rif && rif->clear_under_internal_border) rif->clear_under_internal_border(f);
  }
  if (changed && !NILP(Vrun_hooks)) {
    // Other windows moved: redisplay them all, without stopping for input.
    ptrdiff_t count = specpdl_depth();
    specbind(Qredisplay_dont_pause, Qt);
    fset_redisplay(f);
    redisplay_internal();
    unbind_to(count, Qnil);
  } else if (FRAME_WINDOW_P(f) && n == 0) {
    update_single_window(w);
    if (rif && rif->flush_display) rif->flush_display(f);
  } else {
    update_frame(f, true, true);
  }
  lisp_object cursor = find_symbol_value(Qcursor_in_echo_area);
  if (!NILP(cursor) && !BASE_EQ(cursor, Qunbound)) wset_redisplay(w);
}

void echo_area_display(bool update_frame_p) {
  if (!FRAMEP(selected_frame)) return;
  frame *sf = XFRAME(selected_frame);
  lisp_object mini_window = sf->minibuffer_window;
  if (!WINDOWP(mini_window)) return;
  window *w = XWINDOW(mini_window);
  frame *f = XFRAME(w->frame);
  if (!frame_shown_p(f) || !frame_glyphs_initialized(f) || !NILP(Vinhibit_redisplay) ||
      sf->output_method == output_initial)
    return;

  clear_garbaged_frames();
  bool changed = false;
  if (!NILP(echo_area_buffer_slot(0)) || minibuf_level == 0) {
    echo_area_window = mini_window;
    ptrdiff_t count = inhibit_garbage_collection();
    int i = display_last_displayed_message_p ? 1 : 0;
    // The wrapper fills an empty slot with a cleared buffer; it stays empty.
    bool slot_was_nil = NILP(echo_area_buffer_slot(i));
    changed = with_echo_area_buffer(w, i, display_echo_area_1, reinterpret_cast<intptr_t>(w), Qnil);
    if (slot_was_nil) set_echo_area_buffer_slot(i, Qnil);
    unbind_to(count, Qnil);
    w->needs_screen_update = true;
    if (update_frame_p && !redisplaying_p) update_echo_area_now(w, f, changed);
  } else if (!EQ(mini_window, selected_window)) {
    wset_redisplay(w);
  }

  set_echo_area_buffer_slot(1, echo_area_buffer_slot(0));
  echo_message_buffer = Qnil;
  // The cursor line's record is of no use when the mini-window holds the cursor.
  if (EQ(mini_window, selected_window)) this_line_start_pos.charpos = 0;
  if (changed) {
    fset_redisplay(f);
    clear_garbaged_frames();
  }
}
