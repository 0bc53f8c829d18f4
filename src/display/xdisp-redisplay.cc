// The top-level redisplay: its entry tests, the passes that read the change
// flags and run the hooks, the cursor-line fast path, the walk over every
// frame that hands each to the update, and the error guard around each
// window; also the blocking of buffer flips and the selected-window repair.

#include <cstdio>

#include "alloc.h"
#include "buffer.h"
#include "composite.h"
#include "data.h"
#include "dispnew.h"
#include "editfns.h"
#include "eval.h"
#include "frame.h"
#include "fringe.h"
#include "globals.h"
#include "image.h"
#include "iterator.h"
#include "keyboard.h"
#include "minibuf.h"
#include "rerid.h"
#include "search.h"
#include "sysdep.h"
#include "term.h"
#include "terminal.h"
#include "window.h"
#include "xdisp.h"
#include "xfaces.h"

// Brings the screen up to date by running passes until one reports that nothing more is needed.
// Each pass prepares the frames, runs the hooks, settles the echo area, then takes the cursor-line
// path, the selected window alone, or every frame, and ends with the update. The global cause
// codes windows_or_buffers_changed and update_mode_lines choose between these and are zeroed only
// once an update completes. Layout runs under an error guard, so a failing window doesn't stop the
// others. Cleanup is registered on the specpdl stack before the passes start, so leaving early
// still ends the redisplay and unblocks flips.
static int buffer_flip_blocked_depth;
static int clear_face_cache_count, clear_image_cache_count;
// The buffer of the window redisplayed under the error guard, for its handler.
static lisp_object displayed_buffer;

// A redisplay call gives up after this many passes: a hook that changes
// the selection or a cause code on every pass would otherwise never let it end.
constexpr int max_redisplay_passes = 100;
constexpr int max_hscroll_retries = 16, max_garbaged_retries = 2;

// --- Frames --------------------------------------------------------------------------------

static bool frame_obscured_p(const frame *f) { return f->visible > 1; }

// The global flag must go up together with the frame's own, because clear_garbaged_frames returns
// at once while the global one is false.
static void mark_frame_garbaged(frame *f) {
  frame_garbaged = true;
  fset_redisplay(f);
  f->garbaged = true;
}

// Call a hook of F's terminal that takes the frame, when it has one.
static void frame_terminal_hook(frame *f, terminal_hook terminal::*slot) {
  // The slot holds a generic hook type, so it is cast back to the signature it is called with.
  // Pass only slots whose hook takes a single frame; a hook with another signature would be
  // undefined behaviour here.
  terminal *t = f->terminal_;
  if (t && t->*slot) reinterpret_cast<void (*)(frame *)>(t->*slot)(f);
}

void clear_garbaged_frames() {
  if (!frame_garbaged) return;
  lisp_object tail, frame;
  FOR_EACH_FRAME(tail, frame) {
    struct frame *f = XFRAME(frame);
    if (!frame_shown_p(f) || !f->garbaged) continue;
    // Another frame of a text terminal is not on the screen: forgetting its rows is enough.
    if (f->resized && !(FRAME_TERMCAP_P(f) && !EQ(frame, selected_frame)))
      redraw_frame(f);
    else
      clear_current_matrices(f);
    if (redisplay_interface *rif = frame_rif(f); rif && rif->clear_under_internal_border)
      rif->clear_under_internal_border(f);
    // The current matrices no longer describe the screen, so the frame has to be laid out again
    // even if nothing in its buffers changed.
    fset_redisplay(f);
    f->garbaged = false;
    f->resized = false;
  }
  frame_garbaged = false;
}

static int count_shown_frames() {
  int n = 0;
  lisp_object tail, frame;
  FOR_EACH_FRAME(tail, frame) n += frame_shown_p(XFRAME(frame));
  return n;
}

// --- Buffer flips and unwinding --------------------------------------------------------------

static void block_buffer_flips() { buffer_flip_blocked_depth++; }

void unblock_buffer_flips() {
  // Blocks nest: redisplay_preserve_echo_area raises the depth to 1 and redisplay_internal to 2,
  // so the inner unwind drops it to 1 and returns here, and only the outer one reaches 0 and tells
  // the terminals. Each call must pair with one block_buffer_flips.
  if (--buffer_flip_blocked_depth > 0) return;
  block_input();
  for (terminal *t = terminal_list; t; t = t->next_terminal) {
    if (!t->buffer_flipping_unblocked_hook) continue;
    lisp_object tail, frame;
    FOR_EACH_FRAME(tail, frame) {
      if (XFRAME(frame)->terminal_ == t)
        reinterpret_cast<void (*)(struct frame *)>(t->buffer_flipping_unblocked_hook)(XFRAME(frame));
    }
  }
  unblock_input();
}

bool buffer_flipping_blocked_p() { return buffer_flip_blocked_depth > 0; }

// Registered by redisplay_internal and run by unbind_to or by a non-local exit, so redisplaying_p
// can't stay set and make redisplay_refused_p turn down later calls.
static void unwind_redisplay() {
  redisplaying_p = false;
  unblock_buffer_flips();
}

static void unwind_redisplay_preserve_echo_area() { unblock_buffer_flips(); }

// Falls back in steps when the window has died: first the selected window of the still live
// selected frame, then that of the first frame that is neither a tooltip nor accepted by
// FRAME_PARENT_FRAME_P. With no such frame it aborts, since redisplay can't run without a
// selection.
void restore_selected_window(lisp_object window) {
  if (WINDOW_LIVE_P(window)) {
    // Window, frame and the frame's own selected window are set together, so that the three agree.
    selected_window = window;
    selected_frame = XWINDOW(window)->frame;
    XFRAME(selected_frame)->selected_window = window;
    return;
  }
  if (FRAMEP(selected_frame) && FRAME_LIVE_P(XFRAME(selected_frame))) {
    selected_window = XFRAME(selected_frame)->selected_window;
    return;
  }
  lisp_object tail, frame;
  FOR_EACH_FRAME(tail, frame) {
    struct frame *f = XFRAME(frame);
    if (!FRAME_PARENT_FRAME_P(f) && !f->tooltip) {
      selected_frame = frame;
      selected_window = f->selected_window;
      return;
    }
  }
  rerid_abort(__FILE__, __LINE__, "no frame to select after redisplay");
}

// --- The error guard -------------------------------------------------------------------------

static lisp_object redisplay_window_error(lisp_object error_data) {
  // Records the text's modification count at the time of the error. redisplay_window_guarded skips
  // the buffer until the count grows, so a buffer that fails at count 120 is left alone until it
  // reaches 121 instead of failing on each redisplay.
  if (BUFFERP(displayed_buffer)) {
    buffer *b = XBUFFER(displayed_buffer);
    b->display_error_modiff = BUF_MODIFF(b);
  }
  // The watchdog's complaint reaches the user as a warning after the command.
  if (max_redisplay_ticks > 0 && CONSP(error_data) && EQ(XCAR(error_data), Qerror) && CONSP(XCDR(error_data)) &&
      STRINGP(XCAR(XCDR(error_data))))
    Vdelayed_warnings_list = Fcons(list2(Qerror, XCAR(XCDR(error_data))), Vdelayed_warnings_list);
  return Qnil;
}

static lisp_object redisplay_window_guarded(lisp_object window, bool just_this_one_p) {
  // The window must be a leaf showing a buffer, since its contents are taken as one without a
  // check; redisplay_windows tests for that before it comes here.
  buffer *b = XBUFFER(XWINDOW(window)->contents);
  if (b->display_error_modiff < BUF_MODIFF(b)) redisplay_window(window, just_this_one_p);
  return Qnil;
}

static lisp_object redisplay_window_0(lisp_object window) { return redisplay_window_guarded(window, false); }
static lisp_object redisplay_window_1(lisp_object window) { return redisplay_window_guarded(window, true); }

// The buffer has to be stored before the guarded call, because the handler receives only the error
// data and finds the buffer to mark through displayed_buffer.
static void redisplay_one_guarded(lisp_object window, lisp_object (*body)(lisp_object)) {
  displayed_buffer = XWINDOW(window)->contents;
  internal_condition_case_1(body, window, list_of_error, redisplay_window_error);
}

// Walks siblings in a loop and goes down into a window whose contents is another window, so
// passing a root window reaches each leaf below it. A window whose contents is neither a window
// nor a buffer is passed over.
void redisplay_windows(lisp_object window) {
  for (; !NILP(window); window = XWINDOW(window)->next_sibling) {
    struct window *w = XWINDOW(window);
    if (WINDOWP(w->contents))
      redisplay_windows(w->contents);
    else if (BUFFERP(w->contents))
      redisplay_one_guarded(window, redisplay_window_0);
  }
}

// --- Steps of a pass -------------------------------------------------------------------------

// Only the windows, frames and buffers whose own flags are set need redisplay.
static bool only_flagged_p() {
  // Code 2 means that flags on the single objects tell what changed; other nonzero codes, such as
  // the 47 set for a face change, mean everything. The result is also true when both codes are 0,
  // so callers that need to know whether anything changed must test that separately.
  return (windows_or_buffers_changed == 0 || windows_or_buffers_changed == 2) &&
         (update_mode_lines == 0 || update_mode_lines == 2);
}

// Looks at the frame, its selected window and that window's buffer text; flags on the frame's
// other windows don't count here.
static bool frame_flagged_p(frame *f) {
  if (f->redisplay) return true;
  window *sw = XWINDOW(f->selected_window);
  return sw->needs_redisplay || (BUFFERP(sw->contents) && XBUFFER(sw->contents)->text->redisplay);
}

static void run_pre_redisplay_function(bool any_change, bool only_flagged) {
  if (NILP(Ffunctionp(Vpre_redisplay_function))) return;
  // The function gets t when everything may have changed, nil when nothing did, and otherwise a
  // list of the windows that need redisplay. With codes 2 and 0 it gets the list, with 47 and 0 it
  // gets t.
  lisp_object arg = any_change ? Qt : Qnil;
  if (any_change && only_flagged) {
    arg = Qnil;
    for (lisp_object ws = window_list(); CONSP(ws); ws = XCDR(ws))
      if (!needs_no_redisplay(XWINDOW(XCAR(ws)))) arg = Fcons(XCAR(ws), arg);
  }
  lisp_object args[] = {Vpre_redisplay_function, arg};
  dsafe__call(true, backtrace_on_redisplay_error ? funcall_with_backtraces : Ffuncall, 2, args);
}

// Frame titles and the bars, before any window is laid out.
static void prepare_bars(frame *sf) {
  // Both values are taken before the pre-redisplay function runs, so a cause code it raises
  // doesn't change the branch taken below. Flags it sets on a frame or buffer are still seen,
  // because frame_flagged_p reads them afresh.
  bool any_change = windows_or_buffers_changed != 0 || update_mode_lines != 0;
  bool only_flagged = only_flagged_p();
  run_pre_redisplay_function(any_change, only_flagged);
  if (!any_change) {
    if (!FRAME_PARENT_FRAME_P(sf)) update_menu_bar(sf, true, false);
    update_tab_bar(sf, true);
    update_tool_bar(sf, true);
    return;
  }
  lisp_object tail, frame;
  FOR_EACH_FRAME(tail, frame) {
    struct frame *f = XFRAME(frame);
    if ((only_flagged && !frame_flagged_p(f)) || f->tooltip) continue;
    if (f->iconified || f->visible == 1 || (FRAME_WINDOW_P(f) && f->visible >= 2)) gui_consider_frame_title(frame);
  }
  ptrdiff_t count = specpdl_depth();
  // Updating the menu bars can run Lisp that searches, so the match data is saved here and put
  // back by the unbind_to after the loop.
  record_unwind_save_match_data();
  bool hooks_run = false;
  FOR_EACH_FRAME(tail, frame) {
    struct frame *f = XFRAME(frame);
    if ((only_flagged && !frame_flagged_p(f)) || f->tooltip) continue;
    // The result of one call is handed to the next, so the state of the hooks carries over from
    // frame to frame.
    if (!FRAME_PARENT_FRAME_P(f)) hooks_run = update_menu_bar(f, false, hooks_run);
    update_tab_bar(f, false);
    update_tool_bar(f, false);
  }
  unbind_to(count, Qnil);
}

// Add 1 to the count of CODE in the statistics table TABLE.
static void count_cause(lisp_object table, int code) {
  // Counting is optional: without a hash table nothing happens, a missing code starts from 0, and
  // an entry that isn't a fixnum is left as it is.
  if (!HASH_TABLE_P(table)) return;
  lisp_object key = make_fixnum(code);
  lisp_object n = Fgethash(key, table, make_fixnum(0));
  if (FIXNUMP(n)) Fputhash(key, make_fixnum(XFIXNUM(n) + 1), table);
}

// Whether the buffer text outside the cursor's line changed since W was shown.
static bool text_outside_line_changed_p(window *w, int64_t start, int64_t end_distance) {
  if (!window_outdated(w)) return false;
  buffer_text *t = current_buffer->text;
  if (GPT < start || Z - GPT < end_distance) return true;
  // Positions start at 1, so a line starting at 50 has 49 characters before it, and at least start
  // - 1 of them must be unchanged.
  if (t->beg_unchanged < start - 1 || t->end_unchanged < end_distance) return true;
  if (FIXNUMP(BVAR(current_buffer, selective_display)) && XFIXNUM(BVAR(current_buffer, selective_display)) > 0 &&
      (t->beg_unchanged < start || GPT == start))
    return true;
  // The change begins right at the line's first character. An overlay touching that position could
  // also alter how neighbouring text looks, so the line can't be treated alone; the next test does
  // the same for its end.
  if (start == 1 + t->beg_unchanged && overlay_touches_p(start)) return true;
  if (end_distance == t->end_unchanged && overlay_touches_p(Z - end_distance)) return true;
  buffer *b = XBUFFER(w->contents);
  // Without a fixed paragraph direction, an edit in one line can flip the base direction of its
  // whole paragraph, and so the look of other lines.
  return !NILP(BVAR(b, bidi_display_reordering)) && NILP(BVAR(b, bidi_paragraph_direction));
}

// ARROWS_CHANGED: an overlay arrow moved or changed, which the cursor's
// line alone cannot show.
static bool fast_path_allowed_p(window *w, bool all_windows, bool arrows_changed, bool match, int64_t start,
                                int64_t end_distance) {
  frame *f = XFRAME(w->frame);
  // A start of 0 means that no cursor line is on record; the code below stores 0 to switch this
  // path off. The recorded line must also belong to the current buffer and still contain point,
  // and line numbers must be off or visual.
  return !all_windows && !arrows_changed && start > 0 && !w->mode_line_stale && !current_buffer->clip_changed &&
         !current_buffer->prevent_redisplay_optimizations && frame_shown_p(f) && !frame_obscured_p(f) &&
         !f->cursor_type_changed && !f->face_change && EQ(this_line_buffer, make_lisp_buffer(current_buffer)) &&
         match && !w->start_forced && !w->start_suggested && PT >= start && PT <= Z - end_distance &&
         (NILP(Vdisplay_line_numbers) || EQ(Vdisplay_line_numbers, Qvisual)) &&
         !text_outside_line_changed_p(w, start, end_distance);
}

// fast_cancel falls back to ordinary window layout, fast_update sends the result to the screen,
// fast_end finishes the redisplay without an update, and fast_new_pass starts over because the
// selected window changed.
enum fast_path_result { fast_cancel, fast_update, fast_end, fast_new_pass };

// Only the cursor's line changed: lay that row out again.
static fast_path_result relayout_cursor_line(window *w, int64_t end_distance) {
  int old_height = this_line_pixel_height;
  display_iterator it;
  start_display(&it, w, this_line_start_pos);
  if (it.current_x != this_line_start_x) return fast_cancel;
  if (it.stack_depth > 1 && it.source == source_image && it.image_id == -1) return fast_cancel;
  // An impossible row, so that the test after display_line can tell whether the cursor was placed
  // in the new row.
  w->cursor.vpos = -1;
  overlay_arrow_seen = false;
  it.vpos = this_line_vpos;
  it.current_y = this_line_y;
  it.glyph_row = matrix_row(w->desired_matrix, this_line_vpos);
  display_line(&it, -1);
  // The new row can stand alone only if it holds the cursor, ends at the same distance from the
  // end of the buffer and keeps its height. Otherwise the rows below would have to change too.
  if (w->cursor.vpos < 0 || this_line_start_pos.charpos == 0 || this_line_end_pos.charpos != end_distance ||
      this_line_pixel_height != old_height || hscrolling_current_line_p(w))
    return fast_cancel;
  if (it.current_y < it.last_visible_y) {
    glyph_matrix *cm = w->current_matrix;
    glyph_row *next = matrix_row(cm, this_line_vpos + 1);
    // The rows below keep their glyphs but their recorded positions must shift. If the next row
    // started at 80 with Z at 200, the distance is 120; after inserting three characters Z is 203
    // and delta is 203 - 120 - 80 = 3.
    ptrdiff_t delta = Z - end_distance - next->start_pos.pos.charpos;
    ptrdiff_t delta_bytes = Z_BYTE - this_line_end_pos.bytepos - next->start_pos.pos.bytepos;
    increment_matrix_positions(cm, this_line_vpos + 1, cm->row_count, delta, delta_bytes);
  }
  if ((it.glyph_row - 1)->shows_text) {
    if (w->window_end_vpos < this_line_vpos) w->window_end_vpos = this_line_vpos;
  } else if (w->window_end_vpos == this_line_vpos && this_line_vpos > 0) {
    w->window_end_vpos--;
  }
  w->window_end_valid = false;
  w->desired_matrix->no_row_scrolling = true;
  update_window_fringes(w, false);
  return fast_update;
}

// Point moved within the line: only the cursor moves.
static fast_path_result move_cursor_in_line(window *w) {
  display_iterator it;
  init_iterator(&it, w, this_line_start_pos.charpos, this_line_start_pos.bytepos, nullptr, DEFAULT_FACE_ID);
  it.current_x = this_line_start_x;
  it.current_y = this_line_y;
  it.wrap_prefix_width = 0;
  it.vpos = this_line_vpos;
  // In a very long truncated line, walking to point would be slow, so the iterator jumps to the
  // next visible line start instead. If that start is at or before point, point has left this
  // line, and the raised vpos makes the test below cancel.
  if (current_buffer->long_line_optimizations && it.line_wrap == wrap_truncate &&
      PT - this_line_start_pos.charpos > large_hscroll_threshold) {
    reseat_at_next_visible_line_start(&it, false);
    if (it.current.pos.charpos <= PT) it.vpos = this_line_vpos + 1;
  } else {
    move_it_to(&it, PT, -1, -1, -1, move_op_pos);
  }
  glyph_row *row = matrix_row(w->current_matrix, this_line_vpos);
  if (it.vpos != this_line_vpos || !row->enabled) return fast_cancel;
  set_cursor_from_row(w, row, w->current_matrix, 0, 0, 0, 0);
  return cursor_row_fully_visible_p(w, false, true, false) ? fast_update : fast_cancel;
}

static fast_path_result cursor_line_fast_path(window *w, lisp_object sw, bool must_finish, int64_t start,
                                              int64_t end_distance) {
  fast_path_result r = fast_cancel;
  int64_t start_byte = this_line_start_pos.bytepos;
  // The ZV test comes first so that no byte is fetched at the end of the accessible text.
  if (start > BEGV && FETCH_BYTE(start_byte - 1) != '\n' && (start == ZV || FETCH_BYTE(start_byte) == '\n')) {
    r = fast_cancel;  // the line was a continuation that lost its text
  } else if (window_outdated(w) || w->is_mini_window) {
    r = relayout_cursor_line(w, end_distance);
  } else if (PT == w->last_point && w->cursor.vpos >= 0 && w->cursor.vpos < w->total_lines) {
    // Nothing moved, but the echo area was changed earlier in this pass and still has to reach the
    // screen, so the update can't be skipped.
    if (must_finish) return fast_update;
    do_pending_window_change(true);
    if (WINDOWP(selected_window) && !EQ(selected_window, sw)) return fast_new_pass;
    return w->cursor_blinked_off == w->last_cursor_blinked_off ? fast_end : fast_update;
  } else if (NILP(Vshow_trailing_whitespace) && !cursor_in_echo_area && !composition_break_at_point) {
    r = move_cursor_in_line(w);
  }
  // A cancelled attempt may have left a half-made row in the desired matrix. Disabling it keeps
  // the update from taking it for finished output.
  if (r == fast_cancel && w->desired_matrix && this_line_vpos < w->desired_matrix->row_count)
    matrix_row(w->desired_matrix, this_line_vpos)->enabled = false;
  return r;
}

// --- The passes ------------------------------------------------------------------------------

// What one call of redisplay_internal carries from pass to pass.
struct redisplay_call {
  // These live for the whole call, not for one pass; resetting them per pass would remove the
  // limits on retries. polling_stopped carries over because a pass can end in pass_again after the
  // input was stopped.
  int hscroll_retries = 0, garbaged_retries = 0, passes = 0;
  bool polling_stopped = false;
};

static void stop_input_for_update(redisplay_call *call) {
  if (interrupt_input) unrequest_sigio();
  // The flag keeps stop_polling to one call until polling is started again, however many frames
  // are updated.
  if (!call->polling_stopped) {
    stop_polling();
    call->polling_stopped = true;
  }
}

static bool hscroll_retry(redisplay_call *call, lisp_object window) {
  // The count is tested before hscroll_windows is called, so at the limit no more scrolling is
  // done. A count of 16 still passes and 17 doesn't.
  if (call->hscroll_retries > max_hscroll_retries || !hscroll_windows(window)) return false;
  call->hscroll_retries++;
  return true;
}

enum pass_outcome { pass_again, pass_finish, pass_stop };

// The frame loop of a full redisplay; *PENDING gets whether input cut an update short.
static pass_outcome redisplay_all_frames(redisplay_call *call, frame *sf, bool *pending) {
  lisp_object tail, frame;
  FOR_EACH_FRAME(tail, frame) {
    struct frame *f = XFRAME(frame);
    // On a text terminal only the top frame is on the screen, so the others are not laid out.
    if (FRAME_TERMCAP_P(f) && !EQ(tty_top_frame(f->terminal_), frame)) continue;
    for (;;) {  // until the frame needs no second look
      if (!(FRAME_WINDOW_P(f) || FRAME_TERMCAP_P(f) || f == sf)) break;
      // Taken once per round, so that the scroll bars condemned before the layout are judged after
      // it by the same decision, even if the layout changes the flags.
      bool sweep = f->redisplay || !only_flagged_p();
      bool was_flagged = f->redisplay;
      if (!FRAME_LIVE_P(f)) break;
      if (FRAME_TERMCAP_P(f) && !f->after_make_frame) break;
      if (sweep) frame_terminal_hook(f, &terminal::condemn_scroll_bars_hook);
      if (frame_shown_p(f) && !frame_obscured_p(f)) {
        f->inhibit_clear_image_cache = true;
        redisplay_windows(f->root_window);
      } else if (!only_flagged_p()) {
        // A full redisplay has its cause codes cleared at the end, so a frame that can't be drawn
        // now keeps the demand in its own flag for when it is shown again.
        f->redisplay = true;
      }
      // Layout can run Lisp that deletes the frame, so it is checked again before it is used.
      if (!FRAME_LIVE_P(f)) break;
      if (sweep) frame_terminal_hook(f, &terminal::judge_scroll_bars_hook);
      if (!frame_shown_p(f) || frame_obscured_p(f)) break;
      if (f->fonts_changed) {
        adjust_frame_glyphs(f);
        mark_frame_garbaged(f);
        f->fonts_changed = false;
        continue;
      }
      if (!f->already_hscrolled) {
        // This flag is cleared once per redisplay_internal call, not per pass, so each frame gets
        // one chance to scroll horizontally and can't loop here.
        f->already_hscrolled = true;
        if (hscroll_retry(call, f->root_window)) continue;
      }
      // Layout itself raised the flag. The next round starts with was_flagged true, so this causes
      // at most one repeat while the flag stays set.
      if (!was_flagged && f->redisplay) continue;
      // A new pass is needed because clear_garbaged_frames runs at its start. After two such
      // retries the frame goes on to its update, garbaged or not.
      if (f->garbaged && call->garbaged_retries < max_garbaged_retries) {
        call->garbaged_retries++;
        return pass_again;
      }
      if (redisplay_interface *rif = frame_rif(f); rif && rif->clear_under_internal_border)
        rif->clear_under_internal_border(f);
      stop_input_for_update(call);
      *pending |= update_frame(f, false, false);
      if (f->garbaged) {
        fset_redisplay(f);
        f->garbaged = false;
        continue;
      }
      f->cursor_type_changed = false;
      f->inhibit_clear_image_cache = false;
      f->updated = true;
      break;
    }
  }
  // One interrupted frame keeps the flags of all frames set, so the next redisplay still finds the
  // work that didn't reach the screen.
  if (!*pending) {
    FOR_EACH_FRAME(tail, frame) {
      struct frame *f = XFRAME(frame);
      if (!f->updated) continue;
      f->redisplay = false;
      f->garbaged = false;
      mark_window_display_accurate(f->root_window, true);
      frame_terminal_hook(f, &terminal::frame_up_to_date_hook);
    }
  }
  return pass_finish;
}

// The update of the single-window path.
static pass_outcome update_selected_frame(redisplay_call *call, frame *sf, bool *pending) {
  if (sf->fonts_changed || sf->redisplay) {
    // Any code other than 0 and 2 makes the next pass walk all frames without relying on single
    // flags.
    if (sf->redisplay) windows_or_buffers_changed = 50;
    return pass_again;
  }
  // The desired matrices now refer to realized faces, which must survive until the update is done;
  // prepare_frames lifts this at the start of the next pass.
  inhibit_free_realized_faces = true;
  stop_input_for_update(call);
  if (frame_shown_p(sf) && !frame_obscured_p(sf)) {
    if (hscroll_retry(call, selected_window)) return pass_again;
    XWINDOW(selected_window)->needs_screen_update = true;
    *pending = update_frame(sf, false, false);
    sf->cursor_type_changed = false;
    sf->inhibit_clear_image_cache = false;
  }
  lisp_object mini = sf->minibuffer_window;
  if (WINDOWP(mini)) {
    frame *mf = XFRAME(XWINDOW(mini)->frame);
    // A minibuffer window on another window-system frame isn't covered by the update of SF and
    // needs its own.
    if (mf != sf && FRAME_WINDOW_P(mf)) {
      XWINDOW(mini)->needs_screen_update = true;
      *pending |= update_frame(mf, false, false);
      mf->cursor_type_changed = false;
      if (!*pending && hscroll_retry(call, mini)) return pass_again;
    }
  }
  return pass_finish;
}

static bool shown_in_several_windows_p(buffer *b) {
  // Indirect buffers share the text of their base buffer, and the windows showing any of them are
  // counted on the base.
  buffer *base = b->base_buffer ? b->base_buffer : b;
  return base->window_count > 1;
}

// After the update: record what reached the screen, or ask for another pass.
static pass_outcome finish_pass(redisplay_call *call, window *w, lisp_object sw, bool all_windows, bool pending,
                                int shown_frames) {
  frame *sf = XFRAME(selected_frame);
  if (pending) {
    // The screen may not match the record of the cursor line, so the next redisplay must not take
    // the fast path from it.
    this_line_start_pos.charpos = 0;
    update_overlay_arrows(0);
    frame *wf = XFRAME(w->frame);
    if (w->pixel_width != XWINDOW(wf->root_window)->pixel_width && !FRAME_WINDOW_P(wf)) update_mode_lines = 36;
  } else {
    // With all windows, redisplay_all_frames has already marked the frames; here only the selected
    // window was done.
    if (!all_windows) {
      buffer *b = XBUFFER(w->contents);
      if (b->text->redisplay && shown_in_several_windows_p(b)) propagate_buffer_redisplay();
      mark_window_display_accurate_1(w, true);
      update_overlay_arrows(1);
      frame_terminal_hook(sf, &terminal::frame_up_to_date_hook);
    }
    // Cleared only after a complete update. After an interrupted one the codes stay, so the next
    // redisplay repeats the work.
    update_mode_lines = 0;
    windows_or_buffers_changed = 0;
  }
  if (interrupt_input) request_sigio();
  if (call->polling_stopped) {
    start_polling();
    call->polling_stopped = false;
  }
  // A frame appeared or vanished during the pass; the code is set after the clearing above, so the
  // test below sees it and asks for another pass.
  if (!pending && count_shown_frames() != shown_frames) windows_or_buffers_changed = 52;
  do_pending_window_change(true);
  if ((!pending && windows_or_buffers_changed) || (WINDOWP(selected_window) && !EQ(selected_window, sw)))
    return pass_again;
  // The counters grow only in passes that don't finish on the fast path, so the caches are cleared
  // now and then rather than on each cursor movement.
  if (clear_face_cache_count > 500) {
    clear_face_cache(false);
    clear_face_cache_count = 0;
  }
  if (clear_image_cache_count > 101) {
    clear_image_caches(Qnil);
    clear_image_cache_count = 0;
  }
  return pass_stop;
}

// The start of a pass: faces, the tty's colour mode, frame preparation, sizes.
static int prepare_frames(frame *sf) {
  forget_escape_and_glyphless_faces();
  inhibit_free_realized_faces = false;
  if (face_change) windows_or_buffers_changed = 47;
  if (FRAME_TERMCAP_P(sf)) {
    tty *t = frame_tty(sf);
    // The terminal still shows the other frame's contents, so nothing recorded for this one
    // matches the screen and it must be drawn in full.
    if (t && t->previous_frame != sf) {
      mark_frame_garbaged(sf);
      set_tty_color_mode(t, sf);
      t->previous_frame = sf;
    }
  }
  int shown = 0;
  lisp_object tail, frame;
  FOR_EACH_FRAME(tail, frame) {
    struct frame *f = XFRAME(frame);
    if (frame_shown_p(f)) {
      shown++;
      if (f->fonts_changed) {
        adjust_frame_glyphs(f);
        mark_frame_garbaged(f);
        f->fonts_changed = false;
      }
      // The single-window path updates the selected frame's cursor; another frame needs its flag
      // set to be visited.
      if (f != sf && f->cursor_type_changed) fset_redisplay(f);
    }
    clear_desired_matrices(f);
  }
  do_pending_window_change(true);
  clear_garbaged_frames();
  return shown;
}

// The echo area; true when it must reach the screen.
static bool redisplay_echo_area(window *w, bool *update_mini_window) {
  // Slot 0 is the current message and slot 1 the last displayed one;
  // display_last_displayed_message_p picks which of them counts. A cleared message also has to be
  // wiped, unless a minibuffer is in use or selected.
  if ((!NILP(echo_area_buffer_slot(0)) && !display_last_displayed_message_p) ||
      (!NILP(echo_area_buffer_slot(1)) && display_last_displayed_message_p) ||
      (message_cleared_p && minibuf_level == 0 && !XWINDOW(selected_window)->is_mini_window)) {
    echo_area_display(false);
    if (message_cleared_p) *update_mini_window = true;
    if (!display_last_displayed_message_p) message_cleared_p = false;
    return true;
  }
  if (EQ(selected_window, minibuf_window) && (current_buffer->clip_changed || window_outdated(w)) &&
      resize_mini_window(w, false)) {
    clear_garbaged_frames();
    return true;
  }
  return false;
}

// One pass: the hooks, the echo area, the fast path or the windows, then the update.
static pass_outcome redisplay_pass(redisplay_call *call) {
  frame *sf = XFRAME(selected_frame);
  lisp_object sw = selected_window;
  int shown_frames = prepare_frames(sf);
  if (NILP(Vmemory_full)) prepare_bars(sf);
  // Preparing the frames and running the hooks may have changed the selection, so window and frame
  // are read again. Comparing with the old window in finish_pass would cost a needless pass.
  if (WINDOWP(selected_window)) sw = selected_window;
  window *w = XWINDOW(selected_window);
  sf = XFRAME(selected_frame);
  reconsider_clip_changes(w);
  bool match = XBUFFER(w->contents) == current_buffer;
  if (match) {
    // The mode line shows whether the buffer is modified, so it is stale when that state differs
    // from what was last shown.
    if ((current_buffer->text->save_modiff < MODIFF) != w->shown_as_modified || mode_line_update_needed(w))
      w->mode_line_stale = true;
    if (current_buffer->clip_changed) bset_update_mode_line(current_buffer);
  }
  bool update_mini_window = false;
  bool must_finish = redisplay_echo_area(w, &update_mini_window);
  if (!NILP(Vrun_hooks)) run_window_change_functions();
  // Code 2 is passed on as 2, so a selective redisplay stays selective; any other code, such as
  // 47, becomes 32 and covers all mode lines.
  if (windows_or_buffers_changed && !update_mode_lines)
    update_mode_lines = windows_or_buffers_changed == 2 ? 2 : 32;
  bool arrows_changed = overlay_arrows_changed_p(true);
  bool all_windows = update_mode_lines || windows_or_buffers_changed;
  if (all_windows) {
    count_cause(Vredisplay__all_windows_cause, windows_or_buffers_changed);
    count_cause(Vredisplay__mode_lines_cause, update_mode_lines);
  }
  int64_t line_start = this_line_start_pos.charpos, end_distance = this_line_end_pos.charpos;

  bool pending = false;
  pass_outcome out = pass_finish;
  if (fast_path_allowed_p(w, all_windows, arrows_changed, match, line_start, end_distance)) {
    switch (cursor_line_fast_path(w, sw, must_finish, line_start, end_distance)) {
      case fast_update:
        out = update_selected_frame(call, sf, &pending);
        return out == pass_again ? out : finish_pass(call, w, sw, false, pending, shown_frames);
      case fast_end: return pass_stop;
      case fast_new_pass: return pass_again;
      case fast_cancel: break;
    }
  }
  // The record is dropped before the layout, so that a layout that doesn't set it anew leaves the
  // fast path off.
  this_line_start_pos.charpos = 0;
  clear_face_cache_count++;
  clear_image_cache_count++;
  if (all_windows) {
    lisp_object tail, frame;
    FOR_EACH_FRAME(tail, frame) XFRAME(frame)->updated = false;
    propagate_buffer_redisplay();
    out = redisplay_all_frames(call, sf, &pending);
  } else if (frame_shown_p(sf) && !frame_obscured_p(sf)) {
    sf->inhibit_clear_image_cache = true;
    redisplay_one_guarded(selected_window, redisplay_window_1);
    if (update_mini_window && WINDOW_LIVE_P(sf->minibuffer_window))
      redisplay_one_guarded(sf->minibuffer_window, redisplay_window_1);
    out = update_selected_frame(call, sf, &pending);
  }
  if (out == pass_again) return out;
  return finish_pass(call, w, sw, all_windows, pending, shown_frames);
}

static bool redisplay_refused_p() {
  // Stops recursion: Lisp run by a pass may ask for redisplay again. It is tested first, before
  // the check that aborts without a live selected frame.
  if (redisplaying_p) return true;
  if (!FRAMEP(selected_frame) || !FRAME_LIVE_P(XFRAME(selected_frame)))
    rerid_abort(__FILE__, __LINE__, "redisplay without a live selected frame");
  frame *sf = XFRAME(selected_frame);
  if (sf->output_method == output_initial && redisplay_skip_initial_frame) return true;
  if (!NILP(Vinhibit_redisplay)) return true;
  if (!frame_glyphs_initialized(XFRAME(XWINDOW(selected_window)->frame))) return true;
  return popup_activated() != 0;
}

void redisplay_internal() {
  if (redisplay_refused_p()) return;
  ptrdiff_t count = specpdl_depth();
  // Registered first, so that an exit from any point after it undoes both steps below.
  record_unwind_protect_void(unwind_redisplay);
  redisplaying_p = true;
  block_buffer_flips();
  specbind(Qinhibit_free_realized_faces, Qnil);
  static lisp_object no_args[1];
  record_in_backtrace(Qredisplay_internal_xC_functionx, no_args, 0);
  lisp_object tail, frame;
  FOR_EACH_FRAME(tail, frame) XFRAME(frame)->already_hscrolled = false;
  reset_outermost_restrictions();

  redisplay_call call;
  for (;;) {
    // One hundred passes are run; the 101st attempt is logged and ends the loop.
    if (++call.passes > max_redisplay_passes) {
      // Something undoes every pass's work; end as an interrupted update,
      // so that the next redisplay tries again.
      add_to_log("Redisplay gave up after %S passes", make_fixnum(max_redisplay_passes));
      this_line_start_pos.charpos = 0;
      update_overlay_arrows(0);
      break;
    }
    pass_outcome out = redisplay_pass(&call);
    if (out == pass_stop) break;
  }
  // Some ways out of the loop don't go through finish_pass, so input signals, and polling below,
  // are restored here as well.
  if (interrupt_input) request_sigio();
  if (max_redisplay_ticks > 0) update_redisplay_ticks(0, nullptr);
  bool restart_polling = call.polling_stopped;
  unbind_to(count, Qnil);
  if (restart_polling) start_polling();
}

void redisplay() { redisplay_internal(); }

void redisplay_preserve_echo_area(int from_where) {
  (void)from_where;  // which caller asked: for tracing only
  ptrdiff_t count = specpdl_depth();
  block_input();
  record_unwind_protect_void(unwind_redisplay_preserve_echo_area);
  block_buffer_flips();
  unblock_input();
  // With a last displayed message, the flag makes redisplay_echo_area show that one and keep
  // message_cleared_p, so a pending clear isn't lost.
  if (!NILP(echo_area_buffer_slot(1))) {
    display_last_displayed_message_p = true;
    redisplay_internal();
    display_last_displayed_message_p = false;
  } else {
    redisplay_internal();
  }
  // Read after the redisplay, which may have changed the selected frame.
  frame *sf = XFRAME(selected_frame);
  if (redisplay_interface *rif = frame_rif(sf); rif && rif->flush_display) rif->flush_display(sf);
  unbind_to(count, Qnil);
}

void syms_of_xdisp_redisplay() {
  DEFSYM(Qredisplay_internal_xC_functionx, "redisplay_internal (C function)");
  DEFSYM(Qinhibit_free_realized_faces, "inhibit-free-realized-faces");
  DEFSYM(Qvisual, "visual");
  DEFSYM(Qrelative, "relative");
  // Registers the variable with the garbage collector, so that the buffer it names isn't freed
  // while only this reference holds it.
  staticpro(&displayed_buffer);
  displayed_buffer = Qnil;
}
