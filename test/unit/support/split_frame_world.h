// Test support: a frame of 800x600 pixels split into two windows side by
// side above a mini-window, on a text terminal or on a window-system frame
// with pixel cells, fringes, dividers and scroll bars (a frame of the X
// output method on a terminal that draws nothing).
#pragma once

#include "alloc.h"
#include "buffer.h"
#include "dispnew.h"
#include "font_backend.h"
#include "frame.h"
#include "frame_world.h"
#include "globals.h"
#include "key_input.h"
#include "numbered_lines.h"
#include "pixel_glyphs.h"
#include "terminal.h"
#include "window.h"
#include "xdisp.h"
#include "xfaces.h"

class split_frame_test : public window_world_test {
 protected:
  static void place(lisp_object window, int left, int top, int width, int height) {
    struct window *w = XWINDOW(window);
    w->pixel_left = left, w->pixel_top = top, w->pixel_width = width, w->pixel_height = height;
  }
  // A frame of 800x600 pixels above a 16-pixel mini-window, its root split
  // into two 400-pixel windows side by side: LEFT, RIGHT and MINI.
  lisp_object split_frame(terminal *t, int cell_w, int cell_h) {
    lisp_object frame = live_frame(true, t);
    struct frame *f = XFRAME(frame);
    f->column_width = cell_w, f->line_height = cell_h;
    lisp_object leaf = f->root_window;
    Fset_window_buffer(leaf, Fcurrent_buffer(), Qnil);
    lisp_object root = split_leaf(leaf, 2, true);
    left = XWINDOW(root)->contents;
    right = XWINDOW(left)->next_sibling;
    mini = f->minibuffer_window;
    Fset_window_buffer(right, Fcurrent_buffer(), Qnil);
    place(root, 0, 0, 800, 600);
    place(left, 0, 0, 400, 600);
    place(right, 400, 0, 400, 600);
    place(mini, 0, 600, 800, cell_h);
    return frame;
  }
  // Cells of 8x16, fringes of 8, a right divider of 2 and a bottom one of 3,
  // a 14-pixel scroll bar on the right and a 12-pixel one at the bottom.
  lisp_object x_frame() {
    static terminal *t = test_terminal(terminal_x_window, "test-x-display");
    t->rif = &fixed_metrics_interface;  // glyphs of the cell size
    lisp_object frame = split_frame(t, 8, 16);
    struct frame *f = XFRAME(frame);
    give_cell_font(f, t);
    f->left_fringe_width = f->right_fringe_width = 8;
    f->right_divider_width = 2, f->bottom_divider_width = 3;
    f->scroll_bar_width = 14, f->scroll_bar_cols = 2, f->scroll_bar_height = 12, f->scroll_bar_lines = 1;
    f->vertical_scroll_bar_type = vertical_scroll_bar_right;
    f->horizontal_scroll_bars = true;
    return frame;
  }
  lisp_object left, right, mini;
};

// The left window W of the pixel frame F above, showing the empty BUFFER
// (current) in black on white, without mode, header or tab line.
class pixel_window_test : public split_frame_test {
 protected:
  void SetUp() override {
    split_frame_test::SetUp();
    ensure_atimer();  // redisplay may start the input-polling timer, whose signal needs the handler
    buffer = Fget_buffer_create(build_string(" *pixel window*"), Qnil);
    Fset_buffer(buffer);
    Fkill_all_local_variables(Qnil);
    Ferase_buffer();
    f = XFRAME(x_frame());
    store_frame_param(f, Qforeground_color, build_string("black"));
    store_frame_param(f, Qbackground_color, build_string("white"));
    w = XWINDOW(left);
    Fset_window_buffer(left, buffer, Qnil);
    for (lisp_object p : {Qmode_line_format, Qheader_line_format, Qtab_line_format})
      Fset_window_parameter(left, p, Qnone);
  }
  void TearDown() override {
    redisplay__inhibit_bidi = true;
    free_frame_faces(f);
    free_glyphs(f);
    xfree(f->mode_spec_buffer);
    f->mode_spec_buffer = nullptr;
    split_frame_test::TearDown();
  }
  // The left window selected, showing N numbered lines (numbered_lines.h)
  // with its decoration heights measured afresh.
  void select_numbered_lines(int n) {
    w->mode_line_height = w->header_line_height = w->tab_line_height = -1;
    Fselect_window(left, Qt);
    Fset_buffer(buffer);
    lisp_object s = build_string(numbered_lines(n).c_str());
    Finsert(1, &s);
    adjust_frame_glyphs(f);
  }
  // Lay the left window out from START and take that as what the screen shows.
  void show_from(int64_t start) {
    clear_glyph_matrix(w->desired_matrix);
    ASSERT_EQ(try_window(left, {start, CHAR_TO_BYTE(start)}, 0), 1);
    for (int i = 0; i < w->desired_matrix->row_count; i++)
      if (matrix_row(w->desired_matrix, i)->enabled) make_current(w->desired_matrix, w->current_matrix, i);
    clear_glyph_matrix(w->desired_matrix);
    mark_window_display_accurate_1(w, true);
    w->window_end_valid = true;
  }
  lisp_object buffer = Qnil;
  struct frame *f = nullptr;
  struct window *w = nullptr;
};
