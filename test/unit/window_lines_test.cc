// Recentring in pixels, visibility of a cut-off line, the line queries and
// the glyph under the physical cursor, on a frame of 8x16 pixel cells whose
// tall character makes a line 36 pixels high.
#include <gtest/gtest.h>

#include <cstdlib>
#include <set>
#include <string>

#include "buffer.h"
#include "dispnew.h"
#include "eval.h"
#include "indent.h"
#include "insdel.h"
#include "lread.h"
#include "numbered_lines.h"
#include "pixel_glyphs.h"
#include "print.h"
#include "rerid.h"
#include "split_frame_world.h"
#include "window.h"
#include "xdisp.h"

namespace {

lisp_object lisp(const std::string &text) {
  return Feval(Fcar(Fread_from_string(build_string(text.c_str()), Qnil, Qnil)), Qt);
}
std::string printed(lisp_object x) { return std::string(SSDATA(Fprin1_to_string(x, Qnil, Qnil))); }

constexpr int row_height = 16, tall_height = 36;

// 80 lines "line00".. in the left window; its text area ends at 585, so
// row 36 is cut off with 9 of its 16 pixels shown.
class WindowLinesPixels : public pixel_window_test {
 protected:
  void SetUp() override {
    pixel_window_test::SetUp();
    select_numbered_lines(80);
  }
  void TearDown() override {
    noninteractive = saved_noninteractive;
    Fselect_window(saved_window, Qt);
    pixel_window_test::TearDown();
  }
  // Make line K tall by putting the tall character in it.
  void make_tall(int k) {
    Fgoto_char(make_fixnum(line_start(k) + 4));
    lisp("(insert #x2195)");
    del_range(line_start(k) + 5, line_start(k) + 6);  // the line keeps its 7 characters
  }
  int height_of(int k) const { return tall_lines.count(k) ? tall_height : row_height; }
  // The window laid out from START and shown, nothing else pending, on a
  // display: the queries answer only then.
  void shown_from(int64_t start) {
    show_from(start);
    windows_or_buffers_changed = 0;
    noninteractive = false;
  }
  // The line (numbered from 0) starting at the window's start.
  int start_line() const { return int((marker_position(w->start_marker) - 1) / 7); }
  std::set<int> tall_lines;
  bool saved_noninteractive = noninteractive;
};

TEST_F(WindowLinesPixels, RecenterMeasuresTallLinesInPixels) {
  tall_lines = {30, 33, 36, 38};
  for (int k : tall_lines) make_tall(k);
  const int bottom = window_box_height(w), point_line = 40;
  struct {
    const char *arg;
    const char *name;
  } cases[] = {{"nil", "centre"}, {"0", "top"}, {"-1", "bottom"}, {"3", "three lines down"}};
  for (auto &c : cases) {
    SCOPED_TRACE(c.name);
    Fgoto_char(make_fixnum(line_start(point_line) + 2));
    w->vscroll = 5;
    lisp(std::string("(recenter ") + c.arg + ")");
    EXPECT_EQ(w->vscroll, 0);
    EXPECT_TRUE(w->start_at_line_start);
    int want;
    if (std::string(c.arg) == "nil") {
      // The nearest line start at least half the text height above point's line.
      int above = 0;
      want = point_line;
      while (above < bottom / 2) above += height_of(--want);
    } else if (std::string(c.arg) == "-1") {
      // The highest start from which point's line still ends within the text area.
      int used = height_of(point_line);
      want = point_line;
      while (used + height_of(want - 1) <= bottom) used += height_of(--want);
    } else {
      want = point_line - atoi(c.arg);
    }
    EXPECT_EQ(start_line(), want);
  }
}

TEST_F(WindowLinesPixels, ACutOffLineIsOnlyPartlyVisible) {
  shown_from(1);
  const int bottom = window_text_bottom_y(w), cut_y = 36 * row_height;
  ASSERT_LT(cut_y, bottom);
  ASSERT_GT(cut_y + row_height, bottom);
  const int shown = bottom - cut_y, hidden = cut_y + row_height - bottom;
  std::string cut = std::to_string(line_start(36) + 2), whole = std::to_string(line_start(35) + 2);
  struct {
    std::string form, want;
  } cases[] = {
      {"(pos-visible-in-window-p " + whole + ")", "t"},
      {"(pos-visible-in-window-p " + whole + " nil t)", "(16 " + std::to_string(35 * row_height) + ")"},
      {"(pos-visible-in-window-p " + cut + ")", "nil"},
      {"(pos-visible-in-window-p " + cut + " nil t)",
       "(16 " + std::to_string(cut_y) + " 0 " + std::to_string(hidden) + " " + std::to_string(shown) + " 36)"},
      {"(pos-visible-in-window-p " + std::to_string(line_start(37)) + " nil t)", "nil"},
      // The last line: its visible height, number, top and the pixels cut off.
      {"(window-line-height -1)", "(" + std::to_string(shown) + " 36 " + std::to_string(cut_y) + " " +
                                       std::to_string(hidden) + ")"},
      {"(window-line-height 35)", "(16 35 " + std::to_string(35 * row_height) + " 0)"},
      {"(window-line-height 40)", "(" + std::to_string(shown) + " 36 " + std::to_string(cut_y) + " " +
                                       std::to_string(hidden) + ")"},
      {"(window-line-height -38)", "nil"},
      // Only whole rows are listed, each with its bottom.
      {"(length (window-lines-pixel-dimensions nil nil nil t))", "36"},
      {"(cdr (nth 35 (window-lines-pixel-dimensions nil nil nil t)))", std::to_string(36 * row_height)},
      {"(car (car (window-lines-pixel-dimensions nil nil nil t nil t)))", std::to_string(
                                                                               window_body_width(w, window_body_in_pixels) - 8)},
  };
  for (auto &c : cases) EXPECT_EQ(printed(lisp(c.form)), c.want) << c.form;
  // The end laid out afresh is past the cut-off line; the recorded one agrees once shown.
  EXPECT_EQ(window_end_by_layout(w), line_start(37));
}

TEST_F(WindowLinesPixels, StaleDisplaysAnswerNil) {
  // Each row: what makes the last display stale.
  struct {
    const char *name;
    void (*spoil)(window *w);
  } cases[] = {
      {"the end is not valid", [](window *w) { w->window_end_valid = false; }},
      {"windows changed", [](window *) { windows_or_buffers_changed = 1; }},
      {"the buffer changed", [](window *) { lisp("(progn (goto-char 1) (insert \"x\"))"); }},
      {"the restriction changed", [](window *w) { XBUFFER(w->contents)->clip_changed = true; }},
      {"optimisations prevented", [](window *w) { XBUFFER(w->contents)->prevent_redisplay_optimizations = true; }},
      {"no display", [](window *) { noninteractive = true; }},
  };
  for (auto &c : cases) {
    SCOPED_TRACE(c.name);
    shown_from(1);
    ASSERT_FALSE(NILP(lisp("(window-line-height 0)")));
    c.spoil(w);
    EXPECT_TRUE(NILP(lisp("(window-line-height 0)")));
    EXPECT_TRUE(NILP(lisp("(window-lines-pixel-dimensions)")));
    XBUFFER(w->contents)->clip_changed = XBUFFER(w->contents)->prevent_redisplay_optimizations = false;
    windows_or_buffers_changed = 0;
  }
}

TEST_F(WindowLinesPixels, ThePhysicalCursorsGlyph) {
  shown_from(1);
  // Each row: the cursor's row and column, the hscroll, whether the row is
  // reversed, and the buffer position of the glyph found (0: none).
  struct {
    int vpos, hpos, hscroll;
    bool reversed;
    int64_t want;
  } cases[] = {
      {2, 3, 0, false, line_start(2) + 3},
      {0, 0, 0, false, 1},
      {2, -1, 0, false, 0},
      {2, -1, 4, false, line_start(2)},  // scrolled: just left of the row is its first glyph
      {2, 99, 0, false, 0},
      {2, 99, 4, true, -1},  // scrolled, right to left: past the end is the last glyph
      {-1, 0, 0, false, 0},
      {5000, 0, 0, false, 0},
  };
  for (auto &c : cases) {
    SCOPED_TRACE(std::to_string(c.vpos) + "," + std::to_string(c.hpos));
    w->phys_cursor.vpos = c.vpos;
    w->phys_cursor.hpos = c.hpos;
    w->hscroll = c.hscroll;
    glyph_row *row = c.vpos >= 0 && c.vpos < w->current_matrix->row_count ? matrix_row(w->current_matrix, c.vpos)
                                                                           : nullptr;
    if (row) row->reversed = c.reversed;
    glyph *g = get_phys_cursor_glyph(w);
    if (c.want == 0) {
      EXPECT_EQ(g, nullptr);
    } else if (c.want < 0) {
      ASSERT_NE(row, nullptr);
      EXPECT_EQ(g, row->areas[area_text] + row->area_used[area_text] - 1);
    } else {
      ASSERT_NE(g, nullptr);
      EXPECT_EQ(g->position, c.want);
    }
    if (row) row->reversed = false;
  }
  w->hscroll = 0;
  // A row not shown holds no cursor glyph.
  matrix_row(w->current_matrix, 2)->enabled = false;
  w->phys_cursor.vpos = 2;
  w->phys_cursor.hpos = 1;
  EXPECT_EQ(get_phys_cursor_glyph(w), nullptr);
}

TEST_F(WindowLinesPixels, AWalkCutShortGivesEverythingBack) {
  shown_from(1);
  lisp_object other = Fget_buffer_create(build_string(" *elsewhere*"), Qnil);
  // Each row: a form that walks the window's text, and whether it must
  // run with the window's buffer current.
  struct {
    const char *form;
    bool own_buffer;
  } cases[] = {
      {"(pos-visible-in-window-p 500 (selected-window))", false},
      {"(window-end (selected-window) t)", false},
      {"(let ((display-line-numbers t)) (line-number-display-width))", false},
      {"(recenter)", true},
      {"(recenter -1)", true},
      {"(move-to-window-line -1)", true},
  };
  for (auto &c : cases) {
    SCOPED_TRACE(c.form);
    w->window_end_valid = false;
    Fset_buffer(c.own_buffer ? buffer : other);
    lisp_object before = Fcurrent_buffer();
    max_redisplay_ticks = 2;
    update_redisplay_ticks(0, nullptr);
    lisp_object r = lisp(std::string("(condition-case e ") + c.form + " (error (car e)))");
    max_redisplay_ticks = 0;
    EXPECT_TRUE(EQ(r, Qerror)) << printed(r);
    EXPECT_TRUE(EQ(Fcurrent_buffer(), before));
    EXPECT_FALSE(display_working_on_window_p);
    Fset_buffer(buffer);
  }
  // Without the watchdog the same walks finish.
  Fset_buffer(other);
  EXPECT_EQ(printed(lisp("(pos-visible-in-window-p 50 (selected-window))")), "t");
  EXPECT_TRUE(EQ(Fcurrent_buffer(), other));
}

}  // namespace
