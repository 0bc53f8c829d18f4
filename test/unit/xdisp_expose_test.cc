// Repainting exposed rectangles from the current matrices of a pixel frame,
// read from the recording interface: which rows and glyphs are drawn again,
// overlapping rows redrawn foreground-only, faces extended to the edge,
// windows in mid-update, the cursor taken off and put back, and the
// geometry of vertical borders and window dividers.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "recorded_window.h"

namespace {

class Expose : public recorded_window_test {
 protected:
  // Expose window-relative rectangle X, Y, WIDTH x HEIGHT of the left window.
  void expose(int x, int y, int width, int height) {
    recorded_drawing.clear();
    expose_frame(f, window_frame_left_edge(w) + x, window_frame_top_edge(w) + y, width, height);
  }
  // The window ys of the rows drawn in plain mode without overlaps.
  std::set<int> rows_drawn() const {
    std::set<int> ys;
    for (const drawn_string &s : recorded_drawing.strings)
      if (s.overlaps == 0 && s.hl == DRAW_NORMAL_TEXT) ys.insert(s.y - window_frame_top_edge(w));
    return ys;
  }
};

TEST_F(Expose, RowsMeetingTheRectangle) {
  lay_out();
  const int text_x = window_box_left_offset(w, area_text);  // the left fringe
  ASSERT_EQ(row(0)->height, 16);
  struct expose_case {
    const char *what;
    int x, y, width, height;
    std::set<int> rows;
  } cases[] = {
      {"the lower part of one row", text_x, 3 * 16 + 10, 8, 2, {48}},
      {"the upper part of one row", text_x, 5 * 16, 8, 1, {80}},
      {"across a row boundary", text_x, 2 * 16 + 12, 8, 8, {32, 48}},
      {"ending at a row's top", text_x, 2 * 16, 8, 16, {32}},
  };
  for (const expose_case &c : cases) {
    expose(c.x, c.y, c.width, c.height);
    EXPECT_EQ(rows_drawn(), c.rows) << c.what;
  }

  // A width of 0 repaints every text row of the window.
  f->text_width = 800, f->text_height = 616;
  recorded_drawing.clear();
  expose_frame(f, 0, 0, 0, 0);
  std::set<int> all;
  for (int i = 0; i < w->current_matrix->row_count; i++)
    if (row(i)->enabled && row(i)->y < window_text_bottom_y(w)) all.insert(row(i)->y);
  ASSERT_GT(all.size(), 30u);
  std::set<int> drawn = rows_drawn();
  for (int y : all) EXPECT_TRUE(drawn.count(y)) << "row at " << y;
}

TEST_F(Expose, OnlyTheGlyphsUnderTheRectangle) {
  lay_out();
  const int text_x = window_box_left_offset(w, area_text);
  // Columns of 8 pixels: x 20..27 of the text touches glyphs 2 and 3.
  expose(text_x + 20, 16, 8, 4);
  std::vector<drawn_string> s = strings_at(16);
  ASSERT_FALSE(s.empty());
  int first = s.front().first, end = 0;
  for (const drawn_string &d : s) end = std::max(end, d.first + int(d.codes.size()));
  EXPECT_EQ(first, 2);
  EXPECT_EQ(end, 4);
  EXPECT_EQ(s.front().x, window_box_left(w, area_text) + 16);
  // Each drawn string is clipped to the exposed rectangle.
  for (const drawn_string &d : s) {
    ASSERT_FALSE(d.clips.empty());
    EXPECT_EQ(d.clips[0].x, window_frame_left_edge(w) + text_x + 20);
    EXPECT_EQ(d.clips[0].width, 8);
  }
  EXPECT_EQ(row(1)->clip, nullptr);  // cleared after the redraw

  // A face extended to the window edge repaints the whole text area.
  row(1)->face_to_edge = true;
  expose(text_x + 20, 16, 8, 4);
  s = strings_at(16);
  ASSERT_FALSE(s.empty());
  EXPECT_EQ(s.front().first, 0);
  int glyphs = 0;
  for (const drawn_string &d : s) glyphs += int(d.codes.size());
  EXPECT_EQ(glyphs, row(1)->area_used[area_text]);
}

TEST_F(Expose, TallInkFromANeighbourIsRedrawnOverTheRectangle) {
  lay_out();
  // Row 2's first glyph reaches 10 pixels into row 3.
  glyph_row *above = row(2);
  above->overlapping = true;
  above->physical_height = above->height + 10;
  above->areas[area_text][0].overlaps_rows = true;
  const int text_x = window_box_left_offset(w, area_text);
  expose(text_x, 3 * 16 + 2, 8, 4);
  EXPECT_EQ(rows_drawn(), std::set<int>{48});
  bool fixed = false;
  for (const drawn_string &d : strings_at(32))
    if (d.overlaps == overlaps_both && d.first == 0) fixed = true;
  EXPECT_TRUE(fixed) << "the tall glyph of the row above is drawn again";

  // Below its reach nothing of row 2 is drawn.
  expose(text_x, 5 * 16 + 2, 8, 4);
  EXPECT_TRUE(strings_at(32).empty());
}

TEST_F(Expose, AWindowInMidUpdateMarksItsFrameGarbaged) {
  lay_out();
  frame_garbaged = false;
  w->needs_screen_update = true;
  expose(0, 0, 40, 40);
  w->needs_screen_update = false;
  EXPECT_TRUE(f->garbaged);
  EXPECT_TRUE(frame_garbaged);
  EXPECT_TRUE(strings_at(0).empty());
  // A garbaged frame is left to the coming redisplay.
  expose(0, 0, 40, 40);
  EXPECT_TRUE(recorded_drawing.strings.empty());
  EXPECT_TRUE(recorded_drawing.dividers.empty());
  f->garbaged = false;
}

TEST_F(Expose, TheCursorIsTakenOffAndPutBack) {
  lay_out();
  display_and_set_cursor(w, true, 2, 1, 16, 16);
  ASSERT_TRUE(w->cursor_drawn);
  const int text_x = window_box_left_offset(w, area_text);
  // A rectangle over the cursor: erased (drawn off), the row redrawn, drawn again.
  expose(text_x + 16, 16, 4, 4);
  ASSERT_GE(recorded_drawing.cursors.size(), 2u);
  EXPECT_FALSE(recorded_drawing.cursors.front().on);
  EXPECT_TRUE(recorded_drawing.cursors.back().on);
  EXPECT_TRUE(w->cursor_drawn);
  // One elsewhere leaves it alone.
  expose(text_x + 100, 5 * 16, 4, 4);
  EXPECT_TRUE(recorded_drawing.cursors.empty());
}

TEST_F(Expose, ARepaintedHighlightIsReported) {
  lay_out();
  hl->window = left;
  hl->first_row = hl->last_row = 2, hl->first_col = 0, hl->end_col = 3;
  show_mouse_face(hl, draw_mouse_face);
  ASSERT_TRUE(row(2)->mouse_face);
  const int text_x = window_box_left_offset(w, area_text);
  glyph_string_rect over = {int16_t(window_frame_left_edge(w) + text_x), int16_t(window_frame_top_edge(w) + 34), 8, 2};
  glyph_string_rect away = {int16_t(window_frame_left_edge(w) + text_x), int16_t(window_frame_top_edge(w) + 100), 8, 2};
  EXPECT_TRUE(expose_window(w, &over));
  EXPECT_FALSE(expose_window(w, &away));
  // Through the frame: with the mouse on another frame the record stays;
  // with it on this one (here outside every window) it is cleared and
  // looked up again, finding nothing.
  hl->mouse_frame = nullptr;
  expose_frame(f, over.x, over.y, over.width, over.height);
  EXPECT_TRUE(EQ(hl->window, left));
  hl->mouse_frame = f;
  hl->mouse_x = hl->mouse_y = -10;
  recorded_drawing.clear();
  expose_frame(f, over.x, over.y, over.width, over.height);
  EXPECT_FALSE(strings_at(32, DRAW_NORMAL_TEXT).empty());
  EXPECT_TRUE(NILP(hl->window));
  EXPECT_FALSE(row(2)->mouse_face);
}

TEST_F(Expose, DividersOfTheExposedWindow) {
  lay_out();
  expose(0, 0, 0, 0);
  // The left window (not rightmost) gets its right divider, stopping above
  // its bottom divider, which runs its whole width.
  std::vector<drawn_line> mine;
  for (const drawn_line &d : recorded_drawing.dividers)
    if (d.w == w) mine.push_back(d);
  ASSERT_EQ(mine.size(), 2u);
  const int l = window_frame_left_edge(w), t = window_frame_top_edge(w);
  EXPECT_EQ(mine[0].x0, l + 400 - 2);
  EXPECT_EQ(mine[0].x1, l + 400);
  EXPECT_EQ(mine[0].y0, t);
  EXPECT_EQ(mine[0].y1, t + 600 - 3);
  EXPECT_EQ(mine[1].x0, l);
  EXPECT_EQ(mine[1].x1, l + 400);
  EXPECT_EQ(mine[1].y0, t + 600 - 3);
  EXPECT_EQ(mine[1].y1, t + 600);
  EXPECT_TRUE(recorded_drawing.borders.empty()) << "dividers replace the border";
}

// Borders and dividers of hand-placed window trees on a frame that records.
class BordersAndDividers : public split_frame_test {
 protected:
  void SetUp() override {
    split_frame_test::SetUp();
    static terminal *t = test_terminal(terminal_x_window, "expose-borders-x");
    t->rif = &recording_interface;
    f = XFRAME(split_frame(t, 8, 16));
    f->left_fringe_width = f->right_fringe_width = 0;
    f->vertical_scroll_bar_type = vertical_scroll_bar_none;
    f->horizontal_scroll_bars = false;
    f->right_divider_width = f->bottom_divider_width = 0;
    recorded_drawing.clear();
  }
  frame *f = nullptr;
};

TEST_F(BordersAndDividers, BorderBetweenWindowsWithoutFringes) {
  window *l = XWINDOW(left), *r = XWINDOW(right);
  gui_draw_vertical_border(l);
  gui_draw_vertical_border(r);
  int lx, ly, lw, lh, rx, ry, rh;
  window_box(l, area_any, &lx, &ly, &lw, &lh);
  window_box(r, area_any, &rx, &ry, nullptr, &rh);
  ASSERT_EQ(recorded_drawing.borders.size(), 2u);
  // The left window's at its right box edge less one, the right one's at its left edge less one.
  EXPECT_EQ(recorded_drawing.borders[0].w, l);
  EXPECT_EQ(recorded_drawing.borders[0].x0, lx + lw - 1);
  EXPECT_EQ(recorded_drawing.borders[0].y0, ly);
  EXPECT_EQ(recorded_drawing.borders[0].y1, ly + lh - 1);
  EXPECT_EQ(recorded_drawing.borders[1].w, r);
  EXPECT_EQ(recorded_drawing.borders[1].x0, rx - 1);
  EXPECT_EQ(recorded_drawing.borders[1].y1, ry + rh - 1);

  // With fringes the line moves onto the box edge; scroll bars or dividers draw none.
  recorded_drawing.clear();
  l->left_fringe_width = 8;
  gui_draw_vertical_border(l);
  l->left_fringe_width = -1;
  window_box(l, area_any, &lx, nullptr, &lw, nullptr);
  ASSERT_EQ(recorded_drawing.borders.size(), 1u);
  EXPECT_EQ(recorded_drawing.borders[0].x0, lx + lw);
  recorded_drawing.clear();
  f->vertical_scroll_bar_type = vertical_scroll_bar_right;
  gui_draw_vertical_border(l);
  f->vertical_scroll_bar_type = vertical_scroll_bar_none;
  f->right_divider_width = 2;
  gui_draw_vertical_border(l);
  EXPECT_TRUE(recorded_drawing.borders.empty());
}

TEST_F(BordersAndDividers, TwoWindowsAboveAFullWidthOne) {
  // A frame whose root holds [upper-left | upper-right] above one full-width window.
  frame *g = XFRAME(live_frame(true, f->terminal_));
  g->column_width = 8, g->line_height = 16;
  g->left_fringe_width = g->right_fringe_width = 0;
  g->vertical_scroll_bar_type = vertical_scroll_bar_none;
  lisp_object root = split_leaf(g->root_window, 2, false);
  window *rw = XWINDOW(root);
  ASSERT_TRUE(EQ(root, g->root_window));
  ASSERT_FALSE(rw->is_horizontal_combination);
  lisp_object top = split_leaf(rw->contents, 2, true);
  window *upper = XWINDOW(top);
  ASSERT_TRUE(upper->is_horizontal_combination);
  ASSERT_TRUE(EQ(rw->contents, top));
  window *ul = XWINDOW(upper->contents), *ur = XWINDOW(ul->next_sibling), *bottom = XWINDOW(upper->next_sibling);
  f = g;
  auto place = [](window *x, int l, int t, int wd, int ht) {
    x->pixel_left = l, x->pixel_top = t, x->pixel_width = wd, x->pixel_height = ht;
  };
  place(rw, 0, 0, 800, 600);
  place(upper, 0, 0, 800, 300);
  place(ul, 0, 0, 400, 300);
  place(ur, 400, 0, 400, 300);
  place(bottom, 0, 300, 800, 300);
  f->right_divider_width = 4, f->bottom_divider_width = 3;
  ASSERT_EQ(window_bottom_divider_width(ul), 3);

  gui_draw_right_divider(ul);
  gui_draw_bottom_divider(ul);
  gui_draw_right_divider(ur);  // rightmost: none
  gui_draw_bottom_divider(ur);
  gui_draw_right_divider(bottom);
  const int b = FRAME_INTERNAL_BORDER_WIDTH(f);
  ASSERT_EQ(recorded_drawing.dividers.size(), 3u);
  const drawn_line &right_of_ul = recorded_drawing.dividers[0];
  EXPECT_EQ(right_of_ul.x0, b + 396);
  EXPECT_EQ(right_of_ul.x1, b + 400);
  EXPECT_EQ(right_of_ul.y0, b);
  EXPECT_EQ(right_of_ul.y1, b + 297) << "stops above the bottom divider";
  const drawn_line &under_ul = recorded_drawing.dividers[1];
  EXPECT_EQ(under_ul.x0, b);
  EXPECT_EQ(under_ul.x1, b + 400) << "runs under the right divider's column";
  EXPECT_EQ(under_ul.y0, b + 297);
  EXPECT_EQ(under_ul.y1, b + 300);
  const drawn_line &under_ur = recorded_drawing.dividers[2];
  EXPECT_EQ(under_ur.x0, b + 400);
  EXPECT_EQ(under_ur.x1, b + 800);

  // The mini-window and pseudo windows get no dividers.
  recorded_drawing.clear();
  gui_draw_bottom_divider(XWINDOW(mini));
  gui_draw_right_divider(XWINDOW(mini));
  EXPECT_TRUE(recorded_drawing.dividers.empty());
}

}  // namespace
