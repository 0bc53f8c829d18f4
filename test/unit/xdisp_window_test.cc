// Laying out a whole window from a start: the rows and the window end it
// records on a text-terminal window of 20 columns and 10 text lines, the
// scroll-margin check, giving up for a font change, the window-start
// services, and the cut-off last line on a frame of pixel cells.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "alloc.h"
#include "buffer.h"
#include "dispnew.h"
#include "element_trace.h"
#include "eval.h"
#include "frame.h"
#include "globals.h"
#include "iterator.h"
#include "lisp_world.h"
#include "lread.h"
#include "numbered_lines.h"
#include "matrix_dump.h"
#include "pixel_glyphs.h"
#include "split_frame_world.h"
#include "tty_window_world.h"
#include "window.h"
#include "xdisp.h"
#include "xfaces.h"

namespace {

class TryWindow : public tty_window_test {
 protected:
  void SetUp() override {
    tty_window_test::SetUp();
    window_object = make_lisp_window(w);
  }
  void TearDown() override {
    scroll_margin = 0;
    f->fonts_changed = false;
    tty_window_test::TearDown();
  }
  void show(const std::string &text, int64_t point = 1) {
    ASSERT_EQ(window_showing(text.c_str()), w);
    adjust_frame_glyphs(f);
    Fgoto_char(make_fixnum(point));
  }
  int lay_out(int64_t start, int flags = 0) {
    clear_glyph_matrix(w->desired_matrix);
    return try_window(window_object, {start, CHAR_TO_BYTE(start)}, flags);
  }
  // The texts of the enabled text rows of the desired matrix, blanks at their ends dropped.
  std::vector<std::string> shown() {
    std::vector<std::string> out;
    glyph_matrix *m = w->desired_matrix;
    for (int i = 0; i < m->row_count; i++) {
      glyph_row *row = matrix_row(m, i);
      if (!row->enabled || row->mode_line) continue;
      std::string t = row_text(row);
      while (!t.empty() && t.back() == ' ') t.pop_back();
      out.push_back(t);
    }
    return out;
  }
  int text_lines() { return window_box_height(w) / f->line_height; }
  lisp_object window_object = Qnil;
};

TEST_F(TryWindow, LaysOutRowsFromTheStartAndRecordsTheEnd) {
  ASSERT_EQ(text_lines(), 10);
  show(numbered_lines(30), line_start(7) + 2);
  w->window_end_valid = true;
  ASSERT_EQ(lay_out(line_start(5)), 1);
  std::vector<std::string> want;
  for (int k = 5; k < 15; k++) want.push_back(numbered_lines(k + 1).substr(7 * k, 6));
  EXPECT_EQ(shown(), want);
  EXPECT_EQ(marker_position(w->start_marker), line_start(5));
  // The last text row ends after line 14's newline; the end counts from Z.
  EXPECT_EQ(w->window_end_pos, Z - line_start(15));
  EXPECT_EQ(w->window_end_bytepos, Z_BYTE - line_start(15));
  EXPECT_EQ(w->window_end_vpos, 9);
  EXPECT_FALSE(w->window_end_valid);
  // Point is on the third row, third column.
  EXPECT_EQ(w->cursor.vpos, 2);
  EXPECT_EQ(w->cursor.hpos, 2);
}

TEST_F(TryWindow, ContinuedLinesAndTheEmptyWindowAtTheEnd) {
  show(std::string(45, 'x') + "\nend\n");
  ASSERT_EQ(lay_out(1), 1);
  // Two continued rows of 19 characters and their continuation marks, the rest, the last line.
  std::vector<std::string> rows = shown();
  ASSERT_GE(rows.size(), 4u);
  EXPECT_EQ(rows[0], std::string(19, 'x') + "\\");
  EXPECT_EQ(rows[2], std::string(7, 'x'));
  EXPECT_EQ(rows[3], "end");
  EXPECT_EQ(w->window_end_vpos, 3);

  // A start at ZV shows nothing: the end is Z - ZV on row 0.
  ASSERT_EQ(lay_out(ZV), 1);
  EXPECT_EQ(w->window_end_pos, Z - ZV);
  EXPECT_EQ(w->window_end_bytepos, Z_BYTE - ZV_BYTE);
  EXPECT_EQ(w->window_end_vpos, 0);
  EXPECT_EQ(w->cursor.vpos, -1) << "point is not shown";
}

TEST_F(TryWindow, TheModeLineIsStaleWhenTheEndOfTextLeavesTheWindow) {
  show(numbered_lines(30));
  // Each case: the end recorded before, the start laid out from, whether the mode line goes stale.
  struct stale_case {
    const char *name;
    int64_t end_before, start;
    bool stale;
  } cases[] = {
      {"the end was shown, now it is not", 0, 1, true},
      {"the end was shown and still is", 0, line_start(25), false},
      {"the end was not shown", 5, 1, false},
  };
  for (const stale_case &c : cases) {
    SCOPED_TRACE(c.name);
    w->window_end_pos = c.end_before;
    w->mode_line_stale = false;
    ASSERT_EQ(lay_out(c.start), 1);
    EXPECT_EQ(w->mode_line_stale, c.stale);
  }
}

TEST_F(TryWindow, TheScrollMarginCheckOfFlagOne) {
  scroll_margin = 2;
  ASSERT_EQ(window_scroll_margin(w, margin_in_lines), 2);
  // Each case: the start line, point's line, the result with flag 1.
  struct margin_case {
    const char *name;
    int start, point;
    int result;
  } cases[] = {
      {"in the middle", 3, 8, 1},
      {"in the top margin", 3, 4, -1},
      {"in the top margin at BEGV", 0, 1, 1},
      {"on the first line below the top margin", 3, 5, 1},
      {"in the bottom margin", 3, 11, -1},
      {"on the last line above the bottom margin", 3, 10, 1},
  };
  for (const margin_case &c : cases) {
    SCOPED_TRACE(c.name);
    show(numbered_lines(30), line_start(c.point));
    EXPECT_EQ(lay_out(line_start(c.start), 1), c.result);
    if (c.result < 0) {
      EXPECT_EQ(w->cursor.vpos, -1);
      EXPECT_TRUE(shown().empty()) << "the desired matrix is cleared";
    } else {
      EXPECT_EQ(w->cursor.vpos, c.point - c.start);
    }
    // Without flag 1 the margins do not matter.
    EXPECT_EQ(lay_out(line_start(c.start)), 1);
    EXPECT_EQ(marker_position(w->start_marker), line_start(c.start));
  }
}

TEST_F(TryWindow, TheScrollMarginInForce) {
  show(numbered_lines(30));
  ASSERT_EQ(text_lines(), 10);
  // Each case: scroll-margin, maximum-scroll-margin, the margin in lines:
  // at most (10 - 1) / 2 lines, and the fraction's part of 10.
  struct margin_case {
    const char *name;
    intmax_t margin;
    lisp_object maximum;
    int lines;
  } cases[] = {
      {"the default fraction", 100, make_float(0.25), 2},
      {"a margin below the limit", 1, make_float(0.25), 1},
      {"a negative margin", -3, make_float(0.25), 0},
      {"an integer maximum counts as the default", 100, make_fixnum(3), 2},
      {"a negative fraction", 100, make_float(-0.5), 0},
      {"a large fraction is half the window", 100, make_float(7.0), 4},
      {"a NaN fraction leaves only the half", 100, make_float(std::nan("")), 4},
  };
  for (const margin_case &c : cases) {
    SCOPED_TRACE(c.name);
    scroll_margin = c.margin;
    Vmaximum_scroll_margin = c.maximum;
    EXPECT_EQ(window_scroll_margin(w, margin_in_lines), c.lines);
    EXPECT_EQ(window_scroll_margin(w, margin_in_pixels), c.lines * f->line_height);
  }
  Vmaximum_scroll_margin = make_float(0.25);
}

TEST_F(TryWindow, AFontChangeAbandonsTheLayoutUnlessFlagTwoCopes) {
  show(numbered_lines(30));
  // Each case: the flags, whether the desired matrix is too short, the result.
  struct font_case {
    const char *name;
    int flags;
    bool short_matrix;
    int result;
  } cases[] = {
      {"a font change", 0, false, 0},
      {"a font change tolerated", 2, false, 1},
      {"a matrix without room", 0, true, 0},
      {"a matrix without room, flag 2", 2, true, 0},
  };
  for (const font_case &c : cases) {
    SCOPED_TRACE(c.name);
    glyph_matrix *m = w->desired_matrix;
    int rows = m->row_count, scale = w->rows_scale;
    if (c.short_matrix)
      m->row_count = 4;  // four rows, one of them the mode line's
    else
      f->fonts_changed = true;
    EXPECT_EQ(lay_out(1, c.flags), c.result);
    EXPECT_EQ(w->rows_scale > scale, c.short_matrix) << "a short matrix asks for more rows";
    m->row_count = rows;
    w->rows_scale = scale;
    f->fonts_changed = false;
    clear_glyph_matrix(m);
  }
}

// --- Window-start services ----------------------------------------------------------------------

TEST_F(TryWindow, StartsInsideAContinuedLineMoveToADisplayLineStart) {
  // A short line, then one of 95 characters from 7 shown in rows of 19:
  // its display lines start at 7, 26, 45, 64 and 83.
  std::string text = "short\n";
  for (int k = 0; k < 95; k++) text += char('a' + k % 26);
  text += "\nend\n";
  // Each case: the old start, point, whether it moves, the new start.
  struct start_case {
    const char *name;
    int64_t start, point;
    bool moved;
    int64_t new_start;
  } cases[] = {
      {"at BEGV", 1, 50, false, 1},
      {"right after a newline", 7, 50, false, 7},
      {"nearest a display-line start before it", 49, 70, true, 45},
      {"nearest a display-line start after it", 61, 90, true, 64},
      {"never after point", 61, 62, true, 45},
      {"its line starts after point", 61, 3, false, 61},
  };
  for (const start_case &c : cases) {
    SCOPED_TRACE(c.name);
    show(text, c.point);
    set_marker_both(w->start_marker, w->contents, c.start, CHAR_TO_BYTE(c.start));
    EXPECT_EQ(compute_window_start_on_continuation_line(w), c.moved);
    EXPECT_EQ(marker_position(w->start_marker), c.new_start);
  }
}

TEST_F(TryWindow, ALongLineIsNotSearchedForAStart) {
  // The start lies a whole window of characters (its lines times its columns) into the line.
  std::string text(w->total_lines * w->total_cols + 50, 'y');
  show(text, 1);
  int64_t start = 1 + int64_t(w->total_lines) * w->total_cols;
  Fgoto_char(make_fixnum(start + 5));
  set_marker_both(w->start_marker, w->contents, start, start);
  EXPECT_FALSE(compute_window_start_on_continuation_line(w));
  EXPECT_EQ(marker_position(w->start_marker), start);
}

TEST_F(TryWindow, WindowStartAcceptability) {
  show("visible hidden visible\n");
  lisp("(put-text-property 9 15 'invisible t)");
  // Each case: make-window-start-visible, the invisibility spec, the start, acceptable.
  struct accept_case {
    const char *name;
    bool keep_visible;
    const char *spec;
    int64_t start;
    bool acceptable;
  } cases[] = {
      {"anything while the variable is nil", false, "t", 10, true},
      {"visible text", true, "t", 3, true},
      {"invisible text under spec t", true, "t", 10, false},
      {"invisible text named by the spec", true, "'(t)", 10, false},
      {"a value the spec does not name", true, "'(other)", 10, true},
  };
  for (const accept_case &c : cases) {
    SCOPED_TRACE(c.name);
    make_window_start_visible = c.keep_visible;
    lisp((std::string("(setq buffer-invisibility-spec ") + c.spec + ")").c_str());
    EXPECT_EQ(window_start_acceptable_p(window_object, c.start), c.acceptable);
  }
  make_window_start_visible = false;
}

TEST_F(TryWindow, WindowScrollFunctionsMayMoveTheStart) {
  show(numbered_lines(30));
  lisp("(setq window-scroll-test-calls nil)");
  // Each case: the hook (nil: none), the start given, the start wanted back.
  struct hook_case {
    const char *name;
    const char *hook;
    int64_t start, want;
  } cases[] = {
      {"no hook", "nil", line_start(3), line_start(3)},
      {"a hook that records", "(list (lambda (w s) (push s window-scroll-test-calls)))", line_start(4), line_start(4)},
      {"a hook that sets the start", "(list (lambda (w s) (set-window-start w 15)))", line_start(4), 15},
      {"a hook that signals", "(list (lambda (w s) (error \"boom\")))", line_start(6), line_start(6)},
      {"a hook that switches buffers", "(list (lambda (w s) (set-buffer (get-buffer-create \" other\"))))",
       line_start(2), line_start(2)},
  };
  lisp_object buffer = Fcurrent_buffer();
  for (const hook_case &c : cases) {
    SCOPED_TRACE(c.name);
    lisp((std::string("(setq window-scroll-functions ") + c.hook + ")").c_str());
    text_pos got = run_window_scroll_functions(window_object, {c.start, CHAR_TO_BYTE(c.start)});
    EXPECT_EQ(got.charpos, c.want);
    EXPECT_EQ(got.bytepos, CHAR_TO_BYTE(c.want));
    EXPECT_EQ(marker_position(w->start_marker), c.want);
    EXPECT_TRUE(EQ(Fcurrent_buffer(), buffer));
  }
  Vwindow_scroll_functions = Qnil;
  EXPECT_TRUE(!NILP(Fequal(lisp("window-scroll-test-calls"), list1(make_fixnum(line_start(4))))));
}

// --- The cut-off last line on pixel cells ---------------------------------------------------------

class PartialLine : public pixel_window_test {
 protected:
  void SetUp() override {
    pixel_window_test::SetUp();
    w->mode_line_height = w->header_line_height = w->tab_line_height = -1;
  }
  void TearDown() override {
    scroll_margin = 0;
    pixel_window_test::TearDown();
  }
  void show(const std::string &text) {
    Ferase_buffer();
    lisp_object s = make_string(text.data(), int64_t(text.size()));
    Finsert(1, &s);
    adjust_frame_glyphs(f);
  }
  int partial_from(int64_t start) {
    display_iterator it;
    start_display(&it, w, {start, CHAR_TO_BYTE(start)});
    display_iterator before = it;
    int height = partial_line_height(&it);
    EXPECT_EQ(it.current_y, before.current_y);
    EXPECT_EQ(it.current.pos.charpos, before.current.pos.charpos) << "the caller's iterator moved";
    return height;
  }
};

TEST_F(PartialLine, TheShownPartOfTheLastLine) {
  // The text area ends at 585, 15 pixels above the window's bottom (divider
  // and bar): 36 rows of 16 reach 576, and the 37th shows 9 of its pixels.
  int bottom = window_text_bottom_y(w);
  ASSERT_EQ(bottom, 585);
  int shown_part = bottom - 36 * 16;
  std::string tall_line = "ab\xe2\x86\x95" "c\n";  // 36 pixels high
  // Each case: the text, the window's height, the part of its last line the window shows.
  struct partial_case {
    const char *name;
    std::string text;
    int height;
    int want;
  } cases[] = {
      {"a cut-off line of text", numbered_lines(60), 600, shown_part},
      {"the text ends above the bottom", numbered_lines(10), 600, 0},
      {"the empty end of text cut off", numbered_lines(36), 600, shown_part},
      {"a window its lines fill exactly", numbered_lines(60), 36 * 16 + 15, 0},
      {"a tall line cut off", numbered_lines(35) + tall_line + numbered_lines(5), 600, bottom - 35 * 16},
  };
  for (const partial_case &c : cases) {
    SCOPED_TRACE(c.name);
    w->pixel_height = c.height;
    show(c.text);
    EXPECT_EQ(partial_from(1), c.want);
  }
  w->pixel_height = 600;
}

TEST_F(PartialLine, LongLinesTruncatedAreNotMeasured) {
  show(numbered_lines(60));
  XBUFFER(buffer)->long_line_optimizations = true;
  BVAR(XBUFFER(buffer), truncate_lines) = Qt;
  EXPECT_EQ(partial_from(1), 0);
  BVAR(XBUFFER(buffer), truncate_lines) = Qnil;
  EXPECT_EQ(partial_from(1), 585 - 36 * 16) << "only truncated lines skip the measurement";
  XBUFFER(buffer)->long_line_optimizations = false;
}

TEST_F(PartialLine, ACursorOnTheCutOffLineFailsTheMarginCheck) {
  show(numbered_lines(60));
  Fselect_window(left, Qt);
  Fset_buffer(buffer);
  lisp_object window = left;
  // Each case: point's line, the result of try_window with flag 1.
  for (auto [line, result] : {std::pair<int, int>{35, 1}, {36, -1}}) {
    Fgoto_char(make_fixnum(line_start(line)));
    clear_glyph_matrix(w->desired_matrix);
    EXPECT_EQ(try_window(window, {1, 1}, 1), result) << line;
  }
  Fselect_window(saved_window, Qt);
}

}  // namespace
