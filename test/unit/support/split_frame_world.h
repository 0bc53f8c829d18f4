// Test support: a frame of 800x600 pixels split into two windows side by
// side above a mini-window, on a text terminal or on a window-system frame
// with pixel cells, fringes, dividers and scroll bars (a frame of the X
// output method on a terminal that draws nothing).
#pragma once

#include "frame.h"
#include "frame_world.h"
#include "terminal.h"
#include "window.h"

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
    lisp_object frame = split_frame(t, 8, 16);
    struct frame *f = XFRAME(frame);
    f->left_fringe_width = f->right_fringe_width = 8;
    f->right_divider_width = 2, f->bottom_divider_width = 3;
    f->scroll_bar_width = 14, f->scroll_bar_cols = 2, f->scroll_bar_height = 12, f->scroll_bar_lines = 1;
    f->vertical_scroll_bar_type = vertical_scroll_bar_right;
    f->horizontal_scroll_bars = true;
    return frame;
  }
  lisp_object left, right, mini;
};
