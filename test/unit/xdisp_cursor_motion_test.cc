// Moving only the cursor when point moved within what a window shows, on a
// text-terminal window of 20 columns and 10 text lines redisplayed whole
// first: the row found, the margins that refuse it, what never applies.
#include <gtest/gtest.h>

#include <string>

#include "buffer.h"
#include "element_trace.h"
#include "key_input.h"
#include "numbered_lines.h"
#include "tty_window_world.h"

namespace {

class CursorMotion : public tty_window_test {
 protected:
  void TearDown() override {
    scroll_margin = 0;
    redisplay__inhibit_bidi = true;
    lisp("(set-default 'display-line-numbers nil)");
    tty_window_test::TearDown();
  }
  // Show TEXT from line START_LINE with point at POINT, the screen brought up to date.
  void show(const std::string &text, int start_line, int64_t point) {
    ASSERT_EQ(window_showing(text.c_str()), w);
    adjust_frame_glyphs(f);
    Fset_window_start(make_lisp_window(w), make_fixnum(line_start(start_line)), Qnil);
    Fgoto_char(make_fixnum(point));
    redisplay_now();
    ASSERT_EQ(marker_position(w->start_marker), line_start(start_line));
    ASSERT_TRUE(w->window_end_valid);
  }
  void redisplay_now() { lisp("(redisplay t)"); }
  intmax_t runs(redisplay_strategy s) { return redisplay_strategy_runs[s]; }
  // Move point to POS and ask the strategy directly.
  int try_at(int64_t pos, int *step = nullptr) {
    int ignored = 0;
    Fgoto_char(make_fixnum(pos));
    return try_cursor_movement(make_lisp_window(w), {marker_position(w->start_marker),
                                                     marker_byte_position(w->start_marker)},
                               step ? step : &ignored);
  }
};

TEST_F(CursorMotion, PointMovedWithinTheWindowOnlyMovesTheCursor) {
  show(numbered_lines(40), 0, line_start(2));
  // Each case: where point goes (always another line: moves along one line
  // are redisplay's own), the cursor row and column it must get.
  struct motion_case {
    const char *name;
    int64_t point;
    int vpos, hpos;
  } cases[] = {
      {"down several lines", line_start(6) + 3, 6, 3},
      {"to the end of the next line", line_start(7) + 6, 7, 6},
      {"to the first character of the next line", line_start(8), 8, 0},
      {"back up", line_start(1) + 1, 1, 1},
      {"back to the window start", 1, 0, 0},
  };
  for (const motion_case &c : cases) {
    SCOPED_TRACE(c.name);
    intmax_t moved = runs(strategy_cursor_movement), laid_out = runs(strategy_same_start) + runs(strategy_recenter) +
                                                               runs(strategy_scrolling);
    Fgoto_char(make_fixnum(c.point));
    redisplay_now();
    EXPECT_EQ(runs(strategy_cursor_movement), moved + 1);
    EXPECT_EQ(runs(strategy_same_start) + runs(strategy_recenter) + runs(strategy_scrolling), laid_out);
    EXPECT_EQ(w->cursor.vpos, c.vpos);
    EXPECT_EQ(w->cursor.hpos, c.hpos);
    EXPECT_EQ(marker_position(w->start_marker), 1);
  }
}

TEST_F(CursorMotion, TheResultsOfTheRowSearch) {
  // Each case: the window's first line, where point starts and goes, the
  // result with margins of 2 lines (set once the window is shown).
  struct search_case {
    const char *name;
    int start_line;
    int64_t from, to;
    int result;
  } cases[] = {
      {"point did not move", 5, line_start(9), line_start(9), 0},
      {"forward, clear of the margin", 5, line_start(8), line_start(12) + 2, 0},
      {"forward into the bottom margin", 5, line_start(8), line_start(13), 2},
      {"backward into the bottom margin", 5, line_start(14), line_start(13) + 1, 2},
      {"backward into the top margin", 5, line_start(9), line_start(6), 2},
      {"backward into the top margin at the buffer start", 0, line_start(5), line_start(1), 0},
      {"forward past the window", 5, line_start(8), line_start(30), 2},
      {"before the window start", 5, line_start(8), line_start(2), 1},
  };
  for (const search_case &c : cases) {
    SCOPED_TRACE(c.name);
    scroll_margin = 0;
    show(numbered_lines(40), c.start_line, c.from);
    scroll_margin = 2;
    EXPECT_EQ(try_at(c.to), c.result);
    if (c.result == 0) {
      EXPECT_EQ(w->cursor.vpos, (c.to - 1) / 7 - c.start_line);
      EXPECT_EQ(w->cursor.hpos, (c.to - 1) % 7);
    }
  }
}

TEST_F(CursorMotion, NeverAppliesWhenMoreThanTheCursorMayChange) {
  // Each case: what is set up after the window was shown, undone after.
  struct refusal_case {
    const char *name;
    const char *set, *unset;
  } cases[] = {
      {"relative line numbers", "(setq display-line-numbers 'relative)", "(setq display-line-numbers nil)"},
      {"visual line numbers", "(setq display-line-numbers 'visual)", "(setq display-line-numbers nil)"},
      {"trailing whitespace shown", "(setq show-trailing-whitespace t)", "(setq show-trailing-whitespace nil)"},
      {"a narrowing", "(narrow-to-region 1 100)", "(widen)"},
  };
  for (const refusal_case &c : cases) {
    SCOPED_TRACE(c.name);
    show(numbered_lines(40), 0, line_start(2));
    EXPECT_EQ(try_at(line_start(4)), 0) << "applies before the change";
    lisp(c.set);
    EXPECT_EQ(try_at(line_start(5)), 1);
    intmax_t moved = runs(strategy_cursor_movement);
    redisplay_now();
    EXPECT_EQ(runs(strategy_cursor_movement), moved);
    EXPECT_EQ(w->cursor.vpos, 5);
    lisp(c.unset);
  }
}

TEST_F(CursorMotion, AbsoluteLineNumbersOnlyWhileTheCurrentLineLooksTheSame) {
  show(numbered_lines(40), 0, line_start(2));
  lisp("(setq display-line-numbers t)");
  redisplay_now();
  EXPECT_EQ(try_at(line_start(4)), 0);
  // The current line's number would change its look as the cursor leaves it.
  // A face change redisplays everything once; the second redisplay is the test.
  lisp("(internal-set-lisp-face-attribute 'line-number-current-line :inverse-video t (selected-frame))");
  redisplay_now();
  EXPECT_EQ(try_at(line_start(5)), 1);
  lisp("(internal-set-lisp-face-attribute 'line-number-current-line :inverse-video 'unspecified (selected-frame))");
  redisplay_now();
  EXPECT_EQ(try_at(line_start(6)), 0);
}

TEST_F(CursorMotion, PointInAReorderedContinuedLineIsFoundInAnyOfItsRows) {
  ASSERT_TRUE(load_bidi_tables());
  redisplay__inhibit_bidi = false;
  // A right-to-left line of 45 letters continued over three rows, between two plain lines.
  std::string rtl;
  for (int i = 0; i < 45; i++) rtl += "\xd7\x90";  // one letter, two bytes
  show("ab\n" + rtl + "\nend\n", 0, 1);
  glyph_matrix *m = w->current_matrix;
  ASSERT_TRUE(matrix_row(m, 1)->continued);
  // The run is shown from its end: the row's first glyph is its last letter.
  ASSERT_EQ(matrix_row(m, 1)->areas[area_text][0].position, matrix_row(m, 1)->max_pos.charpos - 1);
  // Forward into each row of the line, then back again.
  for (int64_t pos : {int64_t(5), int64_t(30), int64_t(47), int64_t(25), int64_t(8), int64_t(2)}) {
    SCOPED_TRACE(pos);
    intmax_t moved = runs(strategy_cursor_movement);
    Fgoto_char(make_fixnum(pos));
    redisplay_now();
    EXPECT_EQ(runs(strategy_cursor_movement), moved + 1);
    glyph_row *row = matrix_row(m, w->cursor.vpos);
    ASSERT_GE(w->cursor.hpos, 0);
    ASSERT_LT(w->cursor.hpos, row->area_used[area_text]);
    EXPECT_EQ(row->areas[area_text][w->cursor.hpos].position, pos) << "the cursor is on point's glyph";
  }
}

}  // namespace
