// The frame update: how a frame's desired matrices reach the screen.  On
// text terminals the frame matrix is written line by line with the least
// output the terminal allows, lines scrolled when that pays, and the update
// given up when the user types ahead; also the forced redraw of a frame.

#include <stdio_ext.h>

#include <algorithm>
#include <climits>
#include <cstdio>

#include "alloc.h"
#include "data.h"
#include "dispnew.h"
#include "eval.h"
#include "face.h"
#include "frame.h"
#include "globals.h"
#include "keyboard.h"
#include "rerid.h"
#include "scroll.h"
#include "term.h"
#include "terminal.h"
#include "window.h"
#include "xdisp.h"

static void check_tty_frame(frame *f) {
  if (!FRAME_TERMCAP_P(f)) rerid_abort(__FILE__, __LINE__, "a text-terminal update of another kind of frame");
}

bool display_lisp_flag(lisp_object symbol) {
  lisp_object v = find_symbol_value(symbol);
  return !NILP(v) && !BASE_EQ(v, Qunbound);
}

int update_preemption_interval() {
  int64_t n = int64_t(baud_rate) / 2400 + 1;
  return n > INT_MAX ? INT_MAX : n < 1 ? 1 : int(n);
}

static void flush_tty_output(frame *f) {
  tty *t = frame_tty(f);
  if (!t) return;
  if (t->termscript) std::fflush(t->termscript);
  if (t->output) std::fflush(t->output);
}

// --- The frame update ------------------------------------------------------------------------

bool update_frame(frame *f, bool force_p, bool inhibit_hairy_id_p) {
  bool paused_p = false;
  if (display_lisp_flag(Qredisplay_dont_pause))
    force_p = true;
  else if (!force_p && detect_input_pending_ignore_squeezables())
    paused_p = true;

  if (paused_p) {
    // Nothing is written: the next redisplay produces it all again.
  } else if (FRAME_WINDOW_P(f)) {
    paused_p = update_window_frame(f, force_p);
  } else if (f->desired_matrix) {
    frame_matrix_frame = f;
    build_frame_matrix(f);
    // The initial frame has no screen; its update always completes.
    if (f->output_method != output_initial) {
      update_begin(f);
      paused_p = update_frame_1(f, force_p, inhibit_hairy_id_p, true, false);
      update_end(f);
      if (FRAME_TERMCAP_P(f)) flush_tty_output(f);
    }
  }
  set_window_update_flags(XWINDOW(f->root_window), false);
  display_completed = !paused_p;
  return paused_p;
}

// The column after the echo area's text in the last non-empty line of the
// mini-window, in *ROW and *COL.
static void echo_area_cursor(frame *f, int *row_out, int *col_out) {
  glyph_matrix *current = f->current_matrix;
  window *mini = XWINDOW(f->minibuffer_window);
  int row = current->row_count, col = 0;
  do {
    row--;
    col = 0;
    glyph_row *r = matrix_row(current, row);
    if (r->enabled) {
      const glyph *start = r->areas[area_text];
      col = r->area_used[area_text];
      while (col > 0 && start[col - 1].position < 0) col--;  // the spaces that fill the row
    }
  } while (row > mini->top_line && col == 0);
  if (col > 0) col--;  // the end-of-line blank is not text
  int left_bar = f->vertical_scroll_bar_type == vertical_scroll_bar_left ? f->scroll_bar_cols : 0;
  int limit = f->text_cols + left_bar;
  if (col >= limit) {
    if (row < f->total_lines - 1) {
      col = left_bar;
      row++;
    } else {
      col = limit - 1;
    }
  }
  *row_out = row;
  *col_out = col;
}

// Glyphs that cost one byte each to write again: ASCII in the default face.
static bool plain_ascii_p(const glyph *g, int n) {
  if (VECTORP(Vglyph_table) || display_lisp_flag(Qinverse_video)) return false;
  for (int i = 0; i < n; i++)
    if (g[i].kind != char_glyph || g[i].padding || g[i].face_id != DEFAULT_FACE_ID || g[i].code.ch < ' ' ||
        g[i].code.ch > '~')
      return false;
  return true;
}

// The cursor to (ROW, COL) when the rows are all written: a short way right
// along a row is cheapest as the characters the screen shows there.
static void final_cursor_to(frame *f, int row, int col) {
  tty *t = frame_tty(f);
  const cm &c = t->Wcm;
  int from = c.cur_col, n = col - from;
  glyph_row *r = row < f->current_matrix->row_count ? matrix_row(f->current_matrix, row) : nullptr;
  if (c.cur_row == row && from >= 0 && n > 0 && r && r->enabled && col <= r->area_used[area_text] &&
      n < cmgoto_cost(t, row, col) && plain_ascii_p(r->areas[area_text] + from, n))
    write_glyphs(f, r->areas[area_text] + from, n);
  cursor_to(f, row, col);
}

static void place_cursor(frame *f) {
  lisp_object mini = f->minibuffer_window;
  bool in_echo_area = display_lisp_flag(Qcursor_in_echo_area) ||
                      (EQ(minibuf_window, selected_window) && EQ(minibuf_window, echo_area_window) &&
                       !NILP(echo_area_buffer_slot(0)));
  if (in_echo_area && WINDOW_LIVE_P(mini) && XFRAME(XWINDOW(mini)->frame) == f && EQ(mini, echo_area_window)) {
    int row, col;
    echo_area_cursor(f, &row, &col);
    final_cursor_to(f, row, col);
    return;
  }
  window *w = XWINDOW(f->selected_window);
  if (w->cursor.vpos >= 0 && w->cursor.vpos < w->total_lines)
    final_cursor_to(f, w->top_line + w->cursor.vpos,
                    w->left_col + w->cursor.hpos + (w->left_margin_cols > 0 ? w->left_margin_cols : 0));
}

bool update_frame_1(frame *f, bool force_p, bool inhibit_id_p, bool set_cursor_p, bool updating_menu_p) {
  check_tty_frame(f);
  tty *t = frame_tty(f);
  glyph_matrix *desired = f->desired_matrix;
  if (baud_rate != f->cost_baud_rate) calculate_costs(f);
  int n = update_preemption_interval();
  bool paused_p = false;
  if (!force_p && detect_input_pending_ignore_squeezables()) {
    paused_p = true;
  } else {
    if (!t->can_ins_del_lines) inhibit_id_p = true;
    int produced = 0;
    for (int i = 0; i < desired->row_count; i++) produced += matrix_row(desired, i)->enabled;
    t->hide_on_overflow = true;
    if (!inhibit_id_p && produced > 0) force_p |= scrolling(f);
    int last = desired->row_count - 1;
    // The mode line or echo area goes first, so it shows even if the rest is given up.
    if (last >= 0 && matrix_row(desired, last)->enabled) update_frame_line(f, last, updating_menu_p);
    int i;
    for (i = 0; i < last && (force_p || !input_pending); i++) {
      if (!matrix_row(desired, i)->enabled) continue;
      if (t->output_buffer_size == 0 && t->output) {
        // Bursts stay small, so that a slow line is not flooded.
        size_t q = __fpending(t->output);
        if (q > 900) {
          // An update this large reaches the screen in pieces: the cursor is hidden meanwhile.
          if (t->hide_on_overflow) tty_hide_cursor(t);
          std::fflush(t->output);
        } else if (q > 20 && (i - 1) % n == 0) {
          std::fflush(t->output);
        }
      }
      if (!force_p && (i - 1) % n == 0) detect_input_pending_ignore_squeezables();
      update_frame_line(f, i, updating_menu_p);
    }
    paused_p = 0 < i && i < f->total_lines - 1;
    if (!paused_p && set_cursor_p) place_cursor(f);
    t->hide_on_overflow = false;
  }
  clear_desired_matrices(f);
  return paused_p;
}

// --- Line scrolling --------------------------------------------------------------------------

constexpr int scrolling_stack_lines = 1024;

// The four arrays of the plan, index 0 unused so that a run starting at
// line TOP is passed as the arrays plus TOP, indexed from 1.
struct scrolling_arrays {
  unsigned *old_hash, *new_hash;
  int *draw_cost, *old_draw_cost;
};

bool scrolling(frame *f) {
  check_tty_frame(f);
  tty *t = frame_tty(f);
  int h = f->total_lines;
  ptrdiff_t count = specpdl_depth();
  unsigned stack_hash[2][scrolling_stack_lines + 1];
  int stack_cost[2][scrolling_stack_lines + 1];
  scrolling_arrays a;
  if (h <= scrolling_stack_lines) {
    a = {stack_hash[0], stack_hash[1], stack_cost[0], stack_cost[1]};
  } else {
    size_t cells = size_t(h) + 1;
    a.old_hash = static_cast<unsigned *>(record_xmalloc(cells * sizeof(unsigned)));
    a.new_hash = static_cast<unsigned *>(record_xmalloc(cells * sizeof(unsigned)));
    a.draw_cost = static_cast<int *>(record_xmalloc(cells * sizeof(int)));
    a.old_draw_cost = static_cast<int *>(record_xmalloc(cells * sizeof(int)));
  }
  glyph_matrix *current = f->current_matrix, *desired = f->desired_matrix;
  int unchanged_at_top = 0, unchanged_at_bottom = h, changed_lines = 0;
  for (int i = 0; i < h; i++) {
    glyph_row *cur = matrix_row(current, i), *des = matrix_row(desired, i);
    // A line whose screen contents are unknown cannot be planned around.
    if (!cur->enabled) return unbind_to(count, Qnil), false;
    line_plan_figures(f, current, i, &a.old_hash[i + 1], &a.old_draw_cost[i + 1]);
    if (des->enabled) {
      line_plan_figures(f, desired, i, &a.new_hash[i + 1], &a.draw_cost[i + 1]);
    } else {
      // The line stays as it is, so the plan must not move it.
      a.new_hash[i + 1] = a.old_hash[i + 1];
      a.draw_cost[i + 1] = scroll_impossible_cost;
    }
    if (a.old_hash[i + 1] != a.new_hash[i + 1]) {
      changed_lines++;
      unchanged_at_bottom = h - i - 1;
    } else if (i == unchanged_at_top) {
      unchanged_at_top++;
    }
  }
  bool region = t->can_scroll_region;
  if ((!region && changed_lines < baud_rate / 2400) || unchanged_at_bottom == h)
    return unbind_to(count, Qnil), true;
  int window_size = h - unchanged_at_top - unchanged_at_bottom;
  int free_at_end_vpos = region ? h - unchanged_at_bottom : t->memory_below ? -1 : h;
  // On a fast line, a big region that saves few lines is cheaper redrawn.
  if (!region && window_size >= 18 && baud_rate > 2400 &&
      window_size >= 10 * scrolling_max_lines_saved(unchanged_at_top, h - unchanged_at_bottom, a.old_hash + 1,
                                                    a.new_hash + 1, a.draw_cost + 1))
    return unbind_to(count, Qnil), false;
  if (window_size >= 2)
    scrolling_1(f, window_size, unchanged_at_top, unchanged_at_bottom, a.draw_cost + unchanged_at_top,
                a.old_draw_cost + unchanged_at_top, a.old_hash + unchanged_at_top, a.new_hash + unchanged_at_top,
                free_at_end_vpos - unchanged_at_top);
  unbind_to(count, Qnil);
  return false;
}

// --- One line ---------------------------------------------------------------------------------

// The equality with which shared text is found: character, face and padding.
static bool char_and_face_equal(const glyph *a, const glyph *b) {
  return a->code.val == b->code.val && a->face_id == b->face_id && a->padding == b->padding;
}

static int trim_trailing_blanks(const glyph *body, int len) {
  while (len > 0 && glyph_blank_p(body + len - 1)) len--;
  return len;
}

// Whether blanks in F's default face must be drawn: the face has a background of its own.
static bool colored_spaces_p(frame *f) {
  const face *def = FACE_FROM_ID_OR_NULL(f, DEFAULT_FACE_ID);
  return def && def->background != FACE_TTY_DEFAULT_BG_COLOR;
}

// A line whose screen contents are unknown: written from column 0, the rest cleared.
static void write_whole_line(frame *f, int vpos, glyph *nbody, int nlen, bool write_spaces) {
  if (!write_spaces) nlen = trim_trailing_blanks(nbody, nlen);
  if (nlen > 0) {
    cursor_to(f, vpos, 0);
    write_glyphs(f, nbody, nlen);
  }
  if (nlen < f->total_cols) {
    cursor_to(f, vpos, nlen);
    clear_end_of_line(f, f->total_cols);
  } else {
    cursor_to(f, vpos, 0);  // the cursor may have wrapped
  }
}

// A terminal that cannot insert or delete characters: every differing run rewritten.
static void rewrite_differences(frame *f, int vpos, glyph *obody, int olen, glyph *nbody, int nlen) {
  for (int i = 0; i < nlen; i++) {
    if (i < olen && glyph_equal_p(nbody + i, obody + i)) continue;
    int j = i + 1;
    // The run takes in the right halves of wide characters, which cannot be written alone.
    while (j < nlen && (j >= olen || !glyph_equal_p(nbody + j, obody + j) || nbody[j].padding)) j++;
    cursor_to(f, vpos, i);
    write_glyphs(f, nbody + i, j - i);
    i = j - 1;
  }
  if (olen > nlen) {
    cursor_to(f, vpos, nlen);
    clear_end_of_line(f, olen);
  }
}

void note_opened_lines(frame *f, int from, int to) {
  check_tty_frame(f);
  tty *t = frame_tty(f);
  // Opened lines are blank in the terminal's own colours; a terminal that
  // may bring back lines kept below, or that must be sent its blanks, or a
  // default face of other colours leaves them unknown.
  if (t->memory_below || t->insert_null_glitch || colored_spaces_p(f)) return;
  for (int r = std::max(from, 0); r < std::min(to, f->current_matrix->row_count); r++) {
    glyph_row *row = matrix_row(f->current_matrix, r);
    clear_glyph_row(row);
    row->enabled = true;
  }
}

void update_frame_line(frame *f, int vpos, bool updating_menu_p) {
  check_tty_frame(f);
  if (vpos < 0 || vpos >= f->total_lines) return;
  tty *t = frame_tty(f);
  glyph_matrix *current = f->current_matrix, *desired = f->desired_matrix;
  glyph_row *current_row = matrix_row(current, vpos), *desired_row = matrix_row(desired, vpos);
  bool colored_spaces = colored_spaces_p(f);
  bool write_spaces = t->insert_null_glitch || colored_spaces;

  bool must_write_whole_line = !current_row->enabled;
  glyph *obody = current_row->areas[area_text];
  int olen = 0;
  if (!must_write_whole_line) {
    olen = current_row->area_used[area_text];
    if (!write_spaces) olen = row_text_end(f, current, vpos);
  }
  current_row->enabled = true;
  current_row->area_used[area_text] = desired_row->area_used[area_text];
  if (updating_menu_p) cursor_to(f, 0, 0);

  glyph *nbody = desired_row->areas[area_text];
  int nlen = 0, osp = 0, nsp = 0, begmatch = 0, endmatch = 0;
  if (desired_row->enabled) {
    nlen = desired_row->area_used[area_text];
    if (must_write_whole_line) {
      write_whole_line(f, vpos, nbody, nlen, write_spaces);
      make_current(desired, current, vpos);
      return;
    }
    int row_glyphs = nlen;
    if (!write_spaces) nlen = row_text_end(f, desired, vpos);
    if (!t->can_ins_del_chars) {
      rewrite_differences(f, vpos, obody, olen, nbody, nlen);
      make_current(desired, current, vpos);
      return;
    }
    if (olen == 0) {
      nsp = write_spaces ? 0 : count_blanks(nbody, nlen);
      if (nlen > nsp) {
        cursor_to(f, vpos, nsp);
        write_glyphs(f, nbody + nsp, nlen - nsp);
      }
      make_current(desired, current, vpos);
      return;
    }

    // Shared indentation, then shared text after it and at the ends.
    osp = count_blanks(obody, olen);
    nsp = colored_spaces ? 0 : count_blanks(nbody, nlen);
    while (osp + begmatch < olen && nsp + begmatch < nlen &&
           char_and_face_equal(obody + osp + begmatch, nbody + nsp + begmatch))
      begmatch++;
    // Blanks of the new line match the implicit blanks past the old line's end.
    if (!write_spaces && osp + begmatch == olen)
      while (nsp + begmatch < row_glyphs && glyph_blank_p(nbody + nsp + begmatch)) begmatch++;
    // Differing indentation alone is no reason to insert or delete.
    if (begmatch == 0 && osp != nsp) osp = nsp = std::min(osp, nsp);
    int stop = olen + begmatch - std::min(olen - osp, nlen - nsp);
    while (olen - 1 - endmatch >= stop && nlen - 1 - endmatch >= 0 &&
           glyph_equal_p(obody + olen - 1 - endmatch, nbody + nlen - 1 - endmatch))
      endmatch++;

    // Insertion and deletion must save more than they cost.
    auto cost = [f](int k) { return char_ins_del_vector[f->total_cols + k]; };
    int tem = (nlen - nsp) - (olen - osp);
    if (endmatch > 0 && tem != 0 && endmatch <= cost(tem)) endmatch = 0;
    if (nsp != osp && begmatch + endmatch <= cost(nsp - osp)) {
      begmatch = endmatch = 0;
      osp = nsp = std::min(osp, nsp);
    }

    // The indentation first, keeping the matched end in place.
    if (osp > nsp) {
      cursor_to(f, vpos, nsp);
      delete_glyphs(f, osp - nsp);
    } else if (nsp > osp) {
      if (endmatch > 0 && nlen < olen + nsp - osp) {
        // Delete further on first, so the insertion pushes nothing off the line.
        cursor_to(f, vpos, nlen - endmatch + osp - nsp);
        delete_glyphs(f, olen + nsp - osp - nlen);
        olen = nlen - (nsp - osp);
      }
      cursor_to(f, vpos, osp);
      insert_glyphs(f, nullptr, nsp - osp);
    }
    olen += nsp - osp;

    tem = nsp + begmatch + endmatch;
    if (nlen != tem || olen != tem) {
      int at = nsp + begmatch;
      if (endmatch == 0 || nlen == olen) {
        if (nlen == f->total_cols) olen = 0;  // a full-width write leaves nothing to clear
        if (nlen - tem > 0) {
          cursor_to(f, vpos, at);
          write_glyphs(f, nbody + at, nlen - tem);
        }
      } else if (nlen > olen) {
        // Overwrite what the old middle held, then insert the rest before the matched end.
        cursor_to(f, vpos, at);
        int out = olen - tem;
        while (out > 0 && nbody[at + out].padding) out--;  // never split a wide character
        write_glyphs(f, nbody + at, out);
        int del = olen - tem - out;
        if (del > 0) delete_glyphs(f, del);
        insert_glyphs(f, nbody + at + out, nlen - olen + del);
        olen = nlen;
      } else {
        cursor_to(f, vpos, at);
        write_glyphs(f, nbody + at, nlen - tem);
        delete_glyphs(f, olen - nlen);
        olen = nlen;
      }
    }
  }
  if (olen > nlen) {
    cursor_to(f, vpos, nlen);
    clear_end_of_line(f, olen);
  }
  make_current(desired, current, vpos);
}

// --- Menus, the mouse and redrawing ----------------------------------------------------------

void update_frame_with_menu(frame *f, int row, int col) {
  check_tty_frame(f);
  frame_matrix_frame = f;
  update_begin(f);
  bool cursor_at_point = row < 0 || col < 0;
  bool paused_p = update_frame_1(f, true, true, cursor_at_point, true);
  if (!cursor_at_point) cursor_to(f, row, col);
  update_end(f);
  flush_tty_output(f);
  set_window_update_flags(XWINDOW(f->root_window), false);
  display_completed = !paused_p;
}

bool update_mouse_position(frame *f, int x, int y) {
  previous_help_echo_string = help_echo_string;
  help_echo_string = Qnil;
  note_mouse_highlight(f, x, y);
  if (NILP(help_echo_string) && NILP(previous_help_echo_string)) return false;
  gen_help_event(help_echo_string, make_lisp_frame(f), help_echo_window, help_echo_object, help_echo_pos);
  return true;
}

void redraw_frame(frame *f) {
  update_begin(f);
  if (FRAME_WINDOW_P(f)) {
    frame_garbaged = true;
    fset_redisplay(f);
    f->garbaged = true;
  }
  clear_frame(f);
  clear_current_matrices(f);
  update_end(f);
  fset_redisplay(f);
  mark_window_display_accurate(f->root_window, false);
  set_window_update_flags(XWINDOW(f->root_window), true);
  f->garbaged = false;
}

void syms_of_display_update() {
  DEFSYM(Qredisplay_dont_pause, "redisplay-dont-pause");
  DEFSYM(Qcursor_in_echo_area, "cursor-in-echo-area");
}
