// Redisplay after an edit that keeps the window start, on a text-terminal
// window of 20 columns redisplayed whole first: which strategy ran, what
// it laid out, the one line operation that moves the rows below a change,
// and the settings that always fall back to a full layout.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "buffer.h"
#include "element_trace.h"
#include "insdel.h"
#include "lread.h"
#include "matrix_dump.h"
#include "pixel_glyphs.h"
#include "split_frame_world.h"
#include "term.h"
#include "terminal.h"
#include "tty_window_world.h"
#include "tty_world.h"

namespace {

int64_t line_start(int k) { return numbered_line_start(k); }

// The line operations the terminal was asked for: (vpos, n) per call.
std::vector<std::pair<int, int>> line_ops;
void (*real_ins_del)(frame *, int, int);
void recording_ins_del(frame *f, int vpos, int n) {
  line_ops.push_back({vpos, n});
  real_ins_del(f, vpos, n);
}

class ChangedRegion : public tty_window_test {
 protected:
  void SetUp() override {
    tty_window_test::SetUp();
    terminal *t = f->terminal_;
    saved_hook = t->ins_del_lines_hook;
    real_ins_del = reinterpret_cast<void (*)(frame *, int, int)>(saved_hook);
    t->ins_del_lines_hook = reinterpret_cast<terminal_hook>(recording_ins_del);
  }
  void TearDown() override {
    f->terminal_->ins_del_lines_hook = saved_hook;
    lisp("(setq word-wrap nil line-spacing nil display-line-numbers nil bidi-paragraph-direction nil)");
    tty_window_test::TearDown();
  }
  // Show TEXT from line START_LINE with point at POINT, the screen up to date.
  // An edit at GAP_AT (0: point) comes first, as typing makes one: the text's
  // gap is there when the display is recorded, and moving the gap counts the
  // text it passes as changed.
  void show(const std::string &text, int start_line, int64_t point, int64_t gap_at = 0) {
    ASSERT_EQ(window_showing(text.c_str()), w);
    // Paragraphs of unknown direction are never reused.
    lisp("(setq bidi-paragraph-direction 'left-to-right)");
    adjust_frame_glyphs(f);
    Fset_window_start(make_lisp_window(w), make_fixnum(line_start(start_line)), Qnil);
    Fgoto_char(make_fixnum(point));
    redisplay_now();
    int64_t gap = gap_at ? gap_at : point;
    Fgoto_char(make_fixnum(gap));
    insert_string("~");
    del_range(gap, gap + 1);
    Fgoto_char(make_fixnum(point));
    redisplay_now();
    ASSERT_TRUE(w->window_end_valid);
    line_ops.clear();
  }
  void redisplay_now() { lisp("(redisplay t)"); }
  intmax_t runs(redisplay_strategy s) { return redisplay_strategy_runs[s]; }
  intmax_t full_layouts() {
    return runs(strategy_same_start) + runs(strategy_recenter) + runs(strategy_scrolling) +
           runs(strategy_forced_start);
  }
  // The text of window row VPOS on the screen.
  std::string shown(int vpos) {
    std::string t = row_text(matrix_row(w->current_matrix, vpos));
    while (!t.empty() && t.back() == ' ') t.pop_back();
    return t;
  }
  // The strategy asked directly after an edit, as window redisplay would.
  int ask() {
    windows_or_buffers_changed = 0;
    return try_window_changed_region(w);
  }
  terminal_hook saved_hook = nullptr;
};

TEST_F(ChangedRegion, TypingMidWindowLaysOutOneRow) {
  show(numbered_lines(40), 0, line_start(4) + 2);
  intmax_t region = runs(strategy_changed_region), full = full_layouts();
  insert_string("X");
  redisplay_now();
  // Typing within one line may be taken by redisplay's own one-line path;
  // either way nothing is laid out whole.
  EXPECT_LE(runs(strategy_changed_region), region + 1);
  EXPECT_EQ(full_layouts(), full);
  EXPECT_EQ(shown(4), "liXne04");
  EXPECT_EQ(shown(5), "line05");
  EXPECT_TRUE(line_ops.empty());
  // Asked directly: only the changed row is laid out (the mode line is not this strategy's).
  insert_string("Y");
  clear_glyph_matrix(w->desired_matrix);
  ASSERT_EQ(ask(), 3);
  int laid_out = 0;
  for (int i = 0; i < w->desired_matrix->row_count; i++) laid_out += matrix_row(w->desired_matrix, i)->enabled;
  EXPECT_EQ(laid_out, 1);
  EXPECT_TRUE(matrix_row(w->desired_matrix, 4)->enabled);
  EXPECT_EQ(w->cursor.vpos, 4);
  EXPECT_EQ(w->cursor.hpos, 4);
}

TEST_F(ChangedRegion, ANewlineOrADeletedLineMovesTheRowsBelowWithOneOperation) {
  struct line_case {
    const char *name;
    int64_t point;
    const char *insert;       // null: delete the line's 7 characters
    int moved_first;           // the text now shown at row 6
    const char *row6;
  } cases[] = {
      {"a newline mid-window", line_start(5), "\n", 6, ""},
      {"a line deleted", line_start(5), nullptr, 6, "line07"},
  };
  for (const line_case &c : cases) {
    SCOPED_TRACE(c.name);
    show(numbered_lines(40), 0, c.point);
    int text_rows = window_box_height(w) / f->line_height;
    intmax_t region = runs(strategy_changed_region);
    if (c.insert)
      insert_string(c.insert);
    else
      del_range(line_start(5), line_start(6));
    redisplay_now();
    EXPECT_EQ(runs(strategy_changed_region), region + 1);
    // One operation at the edit moves the rows: down for the newline, up for
    // the deletion; a second one at the window's end puts back the rows below
    // the window, which on this terminal costs less than a scroll region.
    ASSERT_EQ(line_ops.size(), 2u);
    EXPECT_EQ((c.insert ? line_ops.back() : line_ops.front()).second, c.insert ? 1 : -1);
    if (c.insert) {
      EXPECT_EQ(shown(5), "");
      EXPECT_EQ(shown(6), "line05");
      char last[16];
      std::snprintf(last, sizeof last, "line%02d", text_rows - 2);
      EXPECT_EQ(shown(text_rows - 1), last);
    } else {
      EXPECT_EQ(shown(5), "line06");
      EXPECT_EQ(shown(6), "line07");
      // The row uncovered at the bottom is laid out.
      char last[16];
      std::snprintf(last, sizeof last, "line%02d", text_rows);
      EXPECT_EQ(shown(text_rows - 1), last);
    }
    lisp("(erase-buffer)");
  }
}

TEST_F(ChangedRegion, ChangesOutsideTheWindowOnlyShiftPositions) {
  // Below the window end: result 2, nothing laid out.
  show(numbered_lines(60), 10, line_start(12), line_start(50));
  int64_t end_before = w->window_end_pos;
  buffer *b = current_buffer;
  Fgoto_char(make_fixnum(line_start(50)));
  insert_string("more");
  Fgoto_char(make_fixnum(line_start(12)));
  ASSERT_EQ(ask(), 2);
  EXPECT_EQ(w->window_end_pos, end_before + 4);
  EXPECT_EQ(w->cursor.vpos, 2);
  redisplay_now();
  // Before a start that follows a newline: result 1, the rows' positions shift.
  show(numbered_lines(60), 10, line_start(12), line_start(3));
  Fgoto_char(make_fixnum(line_start(3)));
  insert_string("abc");
  Fgoto_char(make_fixnum(line_start(12) + 3));
  ASSERT_EQ(marker_position(w->start_marker), line_start(10) + 3);  // the start moved with the text
  int64_t row_start_before = matrix_row(w->current_matrix, 0)->start_pos.pos.charpos;
  ASSERT_EQ(ask(), 1);
  EXPECT_EQ(matrix_row(w->current_matrix, 0)->start_pos.pos.charpos, row_start_before + 3);
  EXPECT_EQ(w->cursor.vpos, 2);
  (void)b;
}

TEST_F(ChangedRegion, SettingsThatNeverApply) {
  struct refusal {
    const char *name, *setup, *undo;
  } cases[] = {
      {"word wrap", "(setq word-wrap t)", "(setq word-wrap nil)"},
      {"line spacing", "(setq line-spacing 1)", "(setq line-spacing nil)"},
      {"relative line numbers", "(setq display-line-numbers 'relative)", "(setq display-line-numbers nil)"},
      {"trailing whitespace shown", "(setq show-trailing-whitespace t)", "(setq show-trailing-whitespace nil)"},
      {"paragraphs of unknown direction", "(setq bidi-paragraph-direction nil)", "(setq bidi-paragraph-direction nil)"},
  };
  for (const refusal &c : cases) {
    SCOPED_TRACE(c.name);
    show(numbered_lines(40), 0, line_start(4) + 2);
    lisp(c.setup);
    redisplay_now();
    line_ops.clear();
    insert_string("X");
    EXPECT_EQ(ask(), 0);
    lisp(c.undo);
    lisp("(erase-buffer)");
  }
  // A horizontally scrolled window.
  show(numbered_lines(40), 0, line_start(4) + 2);
  w->hscroll = 1;
  insert_string("X");
  EXPECT_EQ(ask(), 0);
  w->hscroll = 0;
  // A terminal that cannot insert and delete lines.
  show(numbered_lines(40), 0, line_start(4) + 2);
  tty *t = frame_tty(f);
  bool saved = t->can_ins_del_lines;
  t->can_ins_del_lines = false;
  insert_string("X");
  EXPECT_EQ(ask(), 0);
  t->can_ins_del_lines = saved;
}

TEST_F(ChangedRegion, ANarrowWindowNeverApplies) {
  show(numbered_lines(40), 0, line_start(4) + 2);
  Fload(build_string(RERID_SOURCE_DIR "/test/lisp/fixtures/window-helpers.ol"), Qnil, Qt, Qnil, Qnil);
  lisp("(window-test-split (selected-window) 10 'right)");
  adjust_frame_glyphs(f);
  ASSERT_LT(w->total_cols, XWINDOW(f->root_window)->total_cols);
  redisplay_now();
  insert_string("X");
  EXPECT_EQ(ask(), 0);
}


// Edits that move the rows below them: the rows shown after the changed
// region's update are those a full redisplay lays out, and the line
// operations open or close lines at the edit itself, so that no row the
// edit left alone is rewritten; by a scroll region alone one operation,
// else a second keeps the rows below the window in place.
TEST_F(ChangedRegion, EditsMovingRowsEndAsAFullRedisplayWould) {
  std::string with_empty = numbered_lines(40);
  with_empty.insert(size_t(line_start(5) - 1), "\n");
  struct edit_case {
    const char *name;
    std::string text;
    int start_line;
    int64_t point;
    const char *edit;  // a Lisp form run at point
    int op_row, op_n;  // the first line operation, relative to the window's top
  } cases[] = {
      {"a newline at a line's start", numbered_lines(40), 0, line_start(5), "(insert \"\\n\")", 5, 1},
      {"a newline mid-line", numbered_lines(40), 0, line_start(5) + 3, "(insert \"\\n\")", 6, 1},
      {"a line deleted", numbered_lines(40), 0, line_start(5),
       "(delete-region (point) (progn (forward-line 1) (point)))", 5, -1},
      {"an empty line deleted", with_empty, 0, line_start(5), "(delete-region (point) (1+ (point)))", 5, -1},
      {"three lines yanked", numbered_lines(40), 0, line_start(5), "(insert \"a\\nb\\nc\\n\")", 5, 3},
      {"the window's second line deleted", numbered_lines(40), 3, line_start(4),
       "(delete-region (point) (progn (forward-line 1) (point)))", 1, -1},
      {"a line deleted above the last", numbered_lines(40), 0, line_start(7),
       "(delete-region (point) (progn (forward-line 1) (point)))", 7, -1},
  };
  tty *t = frame_tty(f);
  struct terminal_case {
    const char *name;
    bool region, line_strings;
    size_t ops;
  } terminals[] = {{"with a region and line strings (two cost less)", true, true, 2},
                   {"without a scroll region", false, true, 2},
                   {"with only a scroll region", true, false, 1}};
  tty_caps saved_caps = t->caps;
  for (const char *header : {"nil", "\"hdr\""}) {
    for (const terminal_case &tc : terminals) {
      for (const edit_case &c : cases) {
        SCOPED_TRACE(std::string(c.name) + ", " + tc.name + ", header line " + header);
        lisp((std::string("(setq header-line-format ") + header + ")").c_str());
        t->can_scroll_region = tc.region;
        t->caps.AL = tc.line_strings ? saved_caps.AL : nullptr;
        t->caps.al = tc.line_strings ? saved_caps.al : nullptr;
        t->caps.DL = tc.line_strings ? saved_caps.DL : nullptr;
        t->caps.dl = tc.line_strings ? saved_caps.dl : nullptr;
        show(c.text, c.start_line, c.point);
        intmax_t region = runs(strategy_changed_region);
        lisp(c.edit);
        redisplay_now();
        EXPECT_EQ(runs(strategy_changed_region), region + 1);
        int hdr = window_wants_header_line(w) ? 1 : 0;
        ASSERT_EQ(line_ops.size(), tc.ops);
        // With two, lines are first closed at the window's end for an insertion.
        std::pair<int, int> at_edit = tc.ops == 2 && c.op_n > 0 ? line_ops.back() : line_ops.front();
        EXPECT_EQ(at_edit.first - w->top_line - hdr, c.op_row);
        EXPECT_EQ(at_edit.second, c.op_n);
        int rows = w->current_matrix->row_count;
        std::vector<std::string> kept(static_cast<size_t>(rows)), redrawn(static_cast<size_t>(rows));
        for (int i = 0; i < rows; i++) kept[size_t(i)] = shown(i);
        lisp("(redraw-frame)");
        redisplay_now();
        for (int i = 0; i < rows; i++) redrawn[size_t(i)] = shown(i);
        EXPECT_EQ(kept, redrawn);
        lisp("(erase-buffer)");
      }
    }
  }
  t->can_scroll_region = true;
  t->caps = saved_caps;
  lisp("(setq header-line-format nil)");
}

// A line opened by inserting a newline at a line's start is blank on the
// terminal, so nothing is cleared there; a terminal that may bring back
// lines it keeps below the screen, or whose blanks must be sent, gets the
// row cleared or written as before.
TEST_F(ChangedRegion, OpenedLinesAreBlankOnlyWhereTheTerminalLeavesThemSo) {
  tty *t = frame_tty(f);
  auto opened_output = [&](bool memory_below, bool null_glitch) {
    show(numbered_lines(40), 0, line_start(5));
    t->memory_below = memory_below;
    t->insert_null_glitch = null_glitch;
    std::string out;
    {
      tty_capture capture(t);
      insert_string("\n");
      redisplay_now();
      out = capture.take();
    }
    t->memory_below = t->insert_null_glitch = false;
    EXPECT_EQ(shown(5), "");
    EXPECT_EQ(shown(6), "line05");
    lisp("(erase-buffer)");
    return out;
  };
  std::string plain = opened_output(false, false);
  EXPECT_EQ(plain.find("\033[K"), std::string::npos) << plain;
  std::string kept_below = opened_output(true, false);
  EXPECT_NE(kept_below.find("\033[K"), std::string::npos) << kept_below;
  std::string sent_blanks = opened_output(false, true);
  EXPECT_GT(sent_blanks.size(), plain.size());
}

// On a window system the rows below a change move by one pixel run.
std::vector<run> runs_seen;
void recording_scroll_run(window *, run *r) { runs_seen.push_back(*r); }

class ChangedRegionPixels : public pixel_window_test {
 protected:
  void SetUp() override {
    pixel_window_test::SetUp();
    Fset(intern("bidi-paragraph-direction"), intern("left-to-right"));
    select_numbered_lines(80);
    saved_scroll_run = fixed_metrics_interface.scroll_run;
    fixed_metrics_interface.scroll_run = recording_scroll_run;
    runs_seen.clear();
  }
  void TearDown() override {
    fixed_metrics_interface.scroll_run = saved_scroll_run;
    Fselect_window(saved_window, Qt);
    pixel_window_test::TearDown();
  }
  // The window laid out from the start and taken as shown, point on LINE,
  // the text's gap there.
  void shown_with_point_at(int64_t pos) {
    Fgoto_char(make_fixnum(pos));
    insert_string("~");
    del_range(pos, pos + 1);
    show_from(1);
  }
  // The strategy asked after an edit, the change flags consumed as redisplay would.
  int ask() {
    windows_or_buffers_changed = 0;
    f->cursor_type_changed = false;
    return try_window_changed_region(w);
  }
  void (*saved_scroll_run)(window *, run *) = nullptr;
};

TEST_F(ChangedRegionPixels, ANewlineMovesTheRowsBelowByOneRun) {
  shown_with_point_at(numbered_line_start(5));
  insert_string("\n");
  ASSERT_EQ(ask(), 3);
  ASSERT_EQ(runs_seen.size(), 1u);
  // The row next to the change is laid out again; from the one after it
  // the rows move one 16-pixel row down, to the text area's end.
  int bottom = window_text_bottom_y(w);
  EXPECT_EQ(runs_seen[0].current_y, 6 * 16);
  EXPECT_EQ(runs_seen[0].desired_y, 7 * 16);
  EXPECT_EQ(runs_seen[0].height, bottom - 7 * 16);
  EXPECT_EQ(matrix_row(w->current_matrix, 7)->start_pos.pos.charpos, numbered_line_start(6) + 1);
  EXPECT_EQ(matrix_row(w->current_matrix, 7)->y, 7 * 16);
}

TEST_F(ChangedRegionPixels, ADeletedLineMovesThemUp) {
  shown_with_point_at(numbered_line_start(5));
  del_range(numbered_line_start(5), numbered_line_start(6));
  ASSERT_EQ(ask(), 3);
  ASSERT_EQ(runs_seen.size(), 1u);
  int bottom = window_text_bottom_y(w);
  EXPECT_EQ(runs_seen[0].current_y, 7 * 16);
  EXPECT_EQ(runs_seen[0].desired_y, 6 * 16);
  EXPECT_EQ(runs_seen[0].height, bottom - 7 * 16);
  EXPECT_EQ(matrix_row(w->current_matrix, 5)->start_pos.pos.charpos, numbered_line_start(5));
  EXPECT_EQ(matrix_row(w->current_matrix, 5)->y, 5 * 16);
}

}  // namespace
