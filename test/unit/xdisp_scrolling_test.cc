// The cursor row cut off at a window's bottom on a frame of 8x16 pixel
// cells: when that matters (`make-cursor-line-fully-visible'), and the
// extra margin lines scrolling adds until the row is shown whole.
#include <gtest/gtest.h>

#include <string>

#include "buffer.h"
#include "dispnew.h"
#include "eval.h"
#include "iterator.h"
#include "lread.h"
#include "numbered_lines.h"
#include "split_frame_world.h"
#include "window.h"
#include "xdisp.h"

namespace {

lisp_object lisp(const char *text) { return Feval(Fcar(Fread_from_string(build_string(text), Qnil, Qnil)), Qt); }

// The text area ends at 585: 36 whole rows of 16 pixels, and a 37th (line
// 36 from the start) of which 9 pixels show.
class CutOffCursorRow : public pixel_window_test {
 protected:
  void SetUp() override {
    pixel_window_test::SetUp();
    select_numbered_lines(80);
  }
  void TearDown() override {
    Vmake_cursor_line_fully_visible = Qt;
    Fselect_window(saved_window, Qt);
    pixel_window_test::TearDown();
  }
  // Lay the window out from the buffer start with point on LINE.
  void lay_out_with_point_on(int line) {
    Fgoto_char(make_fixnum(line_start(line)));
    clear_glyph_matrix(w->desired_matrix);
    ASSERT_EQ(try_window(left, {1, 1}, 0), 1);
  }
  glyph_row *cursor_row() { return matrix_row(w->desired_matrix, w->cursor.vpos); }
};

TEST_F(CutOffCursorRow, WhetherACutOffLineMatters) {
  ASSERT_EQ(window_text_bottom_y(w), 585);
  // Each case: the preference (a form), point's line, whether it comes to
  // nil, whether no scrolling is needed.
  struct preference_case {
    const char *name;
    const char *preference;
    int line;
    bool accepts_cut_off, fully_visible;
  } cases[] = {
      {"a whole row", "t", 35, false, true},
      {"cut off, wanted whole", "t", 36, false, false},
      {"cut off, accepted", "nil", 36, true, true},
      {"a function saying nil", "(lambda (_w) nil)", 36, true, true},
      {"a function given the window", "(lambda (w) (windowp w))", 36, false, false},
      {"a function that signals counts as nil", "(lambda (_w) (error \"Broken preference\"))", 36, true, true},
  };
  for (const preference_case &c : cases) {
    SCOPED_TRACE(c.name);
    Vmake_cursor_line_fully_visible = lisp(c.preference);
    lay_out_with_point_on(c.line);
    ASSERT_EQ(w->cursor.vpos, c.line);
    EXPECT_EQ(row_partly_visible_p(w, cursor_row()), c.line == 36);
    EXPECT_EQ(cursor_row_fully_visible_p(w, false, false, false), c.fully_visible);
    // Asking only for the preference: false when the user wants whole lines.
    EXPECT_EQ(cursor_row_fully_visible_p(w, false, false, true), c.accepts_cut_off);
  }
}

TEST_F(CutOffCursorRow, TheBuffersOwnPreferenceWins) {
  lay_out_with_point_on(36);
  lisp("(set (make-local-variable 'make-cursor-line-fully-visible) nil)");
  EXPECT_TRUE(cursor_row_fully_visible_p(w, false, false, false));
  lisp("(kill-local-variable 'make-cursor-line-fully-visible)");
  EXPECT_FALSE(cursor_row_fully_visible_p(w, false, false, false));
}

TEST_F(CutOffCursorRow, ScrollingShowsTheCursorRowWhole) {
  // Each case: scroll-conservatively, point's line, whether the last line
  // misfit before, the new start's line and the cursor's row.
  struct scroll_case {
    const char *name;
    int conservatively, line;
    bool misfit;
    int start_line, vpos;
  } cases[] = {
    {"on the cut-off line, one line allowed", 1, 36, false, 1, 35},
    {"on the cut-off line, line by line", 101, 36, false, 1, 35},
    {"just below the window", 101, 37, false, 2, 35},
    {"a misfit keeps one more line clear", 101, 35, true, 1, 34},
    {"too far for the one line allowed", 1, 38, false, -1, -1},
  };
  for (const scroll_case &c : cases) {
    SCOPED_TRACE(c.name);
    Fset_window_start(left, make_fixnum(1), Qnil);
    Fgoto_char(make_fixnum(line_start(c.line)));
    clear_glyph_matrix(w->desired_matrix);
    int rc = try_scrolling(left, true, c.conservatively, 0, 0, c.misfit);
    if (c.start_line < 0) {
      EXPECT_EQ(rc, 0);
      continue;
    }
    ASSERT_EQ(rc, 1);
    EXPECT_EQ(marker_position(w->start_marker), line_start(c.start_line));
    EXPECT_EQ(w->cursor.vpos, c.vpos);
    EXPECT_FALSE(row_partly_visible_p(w, cursor_row()));
  }
}

}  // namespace
