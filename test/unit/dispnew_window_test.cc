// The update of window-system frames against a model screen: the recording
// interface paints what it is asked to draw and copies pixels for
// scroll_run, so after every update the model must equal a fresh drawing of
// the current matrices; and the calls must show the economy the update is
// for (rows moved by copying, unchanged rows left alone).  Also row
// scrolling's refusals, reuse of the current matrix for a new start, and
// preemption by typed-ahead input.
#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <set>
#include <string>

#include "buffer.h"
#include "dispnew.h"
#include "eval.h"
#include "globals.h"
#include "iterator.h"
#include "key_input.h"
#include "keyboard.h"
#include "lisp_world.h"
#include "lread.h"
#include "numbered_lines.h"
#include "recording_interface.h"
#include "split_frame_world.h"
#include "window.h"
#include "xdisp.h"

namespace {

lisp_object lisp(const char *text) { return Feval(Fcar(Fread_from_string(build_string(text), Qnil, Qnil)), Qt); }

// The committed seed, or offset by RERID_SEED when it is set.
unsigned seed(unsigned committed) {
  const char *offset = getenv("RERID_SEED");
  return offset ? committed + unsigned(strtoul(offset, nullptr, 10)) : committed;
}

// The left window of the split pixel frame drawing through the recording
// interface.  Its height is cut so that its text area holds exactly 36 rows
// of 16 pixels (ROWS), which makes the row counts below exact.
class WindowUpdate : public pixel_window_test {
 protected:
  static constexpr int rows = 36;
  void SetUp() override {
    pixel_window_test::SetUp();
    record_on_frame(f);
    recorded_screen.reset(820, 640);
    saved_track_mouse = Vtrack_mouse;
  }
  void TearDown() override {
    Vtrack_mouse = saved_track_mouse;
    Fdiscard_input();
    recorded_screen.reset(0, 0);
    restore_cell_font_metrics();
    Fselect_window(saved_window, Qt);
    pixel_window_test::TearDown();
  }
  // N numbered lines shown from the start, with a mode line when MODE_LINE.
  void start_with(int n, bool mode_line = false) {
    if (mode_line) {
      Fset_window_parameter(left, Qmode_line_format, Qnil);
      lisp("(set (make-local-variable (quote mode-line-format)) \"mode one\")");
    }
    select_numbered_lines(n);
    // The text area is what is left of 600 pixels after the mode line, the
    // bottom divider and the horizontal scroll bar.
    int extra = window_text_bottom_y(w) - rows * 16;
    w->pixel_height -= extra;
    adjust_frame_glyphs(f);
    ASSERT_EQ(window_text_bottom_y(w), rows * 16);
    Fgoto_char(make_fixnum(1));
    ASSERT_FALSE(update_from(1));
    expect_screen_as_matrices("the first screen");
  }
  // Lay W out from START into its desired matrix (with its mode line).
  void lay_out(int64_t start) {
    clear_glyph_matrix(w->desired_matrix);
    ASSERT_EQ(try_window(left, {start, CHAR_TO_BYTE(start)}, 0), 1);
    lay_out_mode_line();
  }
  void lay_out_mode_line() {
    if (window_wants_mode_line(w))
      display_mode_line(w, MODE_LINE_ACTIVE_FACE_ID, BVAR(current_buffer, mode_line_format));
  }
  // Bring the screen up to date with what W's desired matrix holds.
  bool update(bool force = true) {
    w->needs_screen_update = true;
    recorded_drawing.clear();
    bool paused = update_frame(f, force, false);
    // As after a complete redisplay: nothing else asks for all windows to be redone.
    windows_or_buffers_changed = 0;
    return paused;
  }
  bool update_from(int64_t start) {
    lay_out(start);
    return update();
  }
  void expect_screen_as_matrices(const std::string &what) {
    EXPECT_EQ(first_difference(recorded_screen, render_current_matrices(f)), "") << what;
  }
  // The rows (window y of their tops) that glyph strings were drawn in.
  std::set<int> rows_drawn() {
    std::set<int> ys;
    int top = FRAME_INTERNAL_BORDER_WIDTH(f) + w->pixel_top;
    for (const drawn_string &s : recorded_drawing.strings) ys.insert(s.y - top);
    return ys;
  }
  int enabled_desired_rows() {
    int n = 0;
    for (int i = 0; i < w->desired_matrix->row_count; i++) n += matrix_row(w->desired_matrix, i)->enabled;
    return n;
  }
  lisp_object saved_track_mouse = Qnil;
};

// Evaluate FORMS at the start of line LINE counted from START.
void at_line(int64_t start, int line, const std::string &forms) {
  lisp(("(progn (goto-char " + std::to_string(start) + ") (forward-line " + std::to_string(line) + ") " + forms +
        ")")
           .c_str());
}

// --- The model screen stays right -------------------------------------------------------------

TEST_F(WindowUpdate, RandomScriptsKeepTheScreenAsTheCurrentMatricesDescribe) {
  start_with(200, true);
  const unsigned committed[] = {3, 17, 2024};
  int steps = gc_stress ? 6 : 30;
  int reuses = 0;
  for (unsigned committed_seed : committed) {
    unsigned s = seed(committed_seed);
    SCOPED_TRACE("seed " + std::to_string(s));
    std::mt19937 rng(s);
    int64_t start = 1;
    for (int step = 0; step < steps; step++) {
      std::string what;
      int64_t old_start = start;
      int lines_shown = rows - 2;
      switch (rng() % 8) {
        case 0:
        case 1: {  // scroll by a few lines either way
          int by = int(rng() % 7) - 3;
          at_line(start, by, "");
          start = PT;
          what = "scroll by " + std::to_string(by);
          break;
        }
        case 2: {  // a screenful
          int by = rng() % 2 ? lines_shown : -lines_shown;
          at_line(start, by, "");
          start = PT;
          what = "screenful " + std::to_string(by);
          break;
        }
        case 3: {  // an edit in the middle of the window
          int line = int(rng() % 20) + 5;
          at_line(start, line, "(forward-char 2) (insert \"xy\")");
          what = "insertion at line " + std::to_string(line);
          break;
        }
        case 4: {  // lines joined or split
          int line = int(rng() % 20) + 3;
          bool join = rng() % 2;
          at_line(start, line,
                  join ? "(end-of-line) (delete-region (point) (1+ (point)))" : "(forward-char 3) (insert \"\\n\")");
          what = join ? "lines joined" : "line split";
          break;
        }
        case 5: {  // a tall glyph makes a row of another height
          int line = int(rng() % 25) + 2;
          at_line(start, line, "(insert (string " + std::to_string(metric_tall_char) + "))");
          what = "tall row at line " + std::to_string(line);
          break;
        }
        case 6: {  // a glyph reaching above its row into the one above
          int line = int(rng() % 25) + 2;
          at_line(start, line, "(insert \"^\")");
          what = "overlapping glyph at line " + std::to_string(line);
          break;
        }
        default: {  // only the mode line changes
          lisp(rng() % 2 ? "(setq mode-line-format \"mode one\")" : "(setq mode-line-format \"mode two!\")");
          what = "mode line";
          break;
        }
      }
      // Scrolls go through the reuse of the current matrix when it applies.
      bool reused = false;
      if (start != old_start && rng() % 2) {
        set_marker_both(w->start_marker, w->contents, start, CHAR_TO_BYTE(start));
        Fgoto_char(make_fixnum(start));
        reused = try_window_reusing_current_matrix(w);
        if (reused) lay_out_mode_line();
        reuses += reused;
      }
      if (!reused) {
        Fgoto_char(make_fixnum(start));
        lay_out(start);
      }
      ASSERT_FALSE(update()) << what;
      expect_screen_as_matrices("after " + what + (reused ? " (rows reused)" : "") + " at step " +
                                std::to_string(step));
      if (HasFailure()) return;
    }
  }
  EXPECT_GT(reuses, 0) << "the scripts never reused the current matrix";
}

TEST_F(WindowUpdate, RowsReachedIntoByTallGlyphsAreRepaired) {
  start_with(100);
  // Line 10's glyph reaches above its row.
  lisp("(progn (goto-char (point-min)) (forward-line 10) (insert \"^\"))");
  ASSERT_FALSE(update_from(1));
  glyph_matrix *m = w->current_matrix;
  ASSERT_TRUE(matrix_row(m, 10)->overlapping);
  // Its ink over row 9 is drawn again (foreground only) after row 9 was, and row 9 is marked.
  lisp("(progn (goto-char (point-min)) (forward-line 9) (insert \"q\"))");
  ASSERT_FALSE(update_from(1));
  int top = FRAME_INTERNAL_BORDER_WIDTH(f) + w->pixel_top, redrawn_for_above = 0;
  for (const drawn_string &s : recorded_drawing.strings)
    if (s.overlaps == overlaps_pred && s.y - top == 10 * 16) redrawn_for_above++;
  EXPECT_GT(redrawn_for_above, 0);
  EXPECT_TRUE(matrix_row(m, 9)->overlapped);
  expect_screen_as_matrices("after the row above changed");
  // Row 9 is then redrawn whole by the next update that changes anything,
  // and row 10's ink put over it again.
  lisp("(progn (goto-char (point-min)) (forward-line 20) (insert \"r\"))");
  ASSERT_FALSE(update_from(1));
  EXPECT_EQ(rows_drawn(), (std::set<int>{9 * 16, 10 * 16, 20 * 16}));
  EXPECT_TRUE(matrix_row(m, 9)->overlapped);
  expect_screen_as_matrices("after the repair");
}

// --- Economy ----------------------------------------------------------------------------------

TEST_F(WindowUpdate, AOneLineScrollCopiesTheRowsAndDrawsOnlyTheNewOne) {
  start_with(100);
  ASSERT_FALSE(update_from(line_start(1)));
  ASSERT_EQ(recorded_drawing.scrolls.size(), 1u);
  const run &r = recorded_drawing.scrolls[0].r;
  EXPECT_EQ(r.current_y, 16);
  EXPECT_EQ(r.desired_y, 0);
  EXPECT_EQ(r.height, (rows - 1) * 16);
  EXPECT_EQ(rows_drawn(), std::set<int>{(rows - 1) * 16});
  expect_screen_as_matrices("one line down");
  // And back: the copy goes the other way and the top row is drawn.
  ASSERT_FALSE(update_from(line_start(0)));
  ASSERT_EQ(recorded_drawing.scrolls.size(), 1u);
  EXPECT_EQ(recorded_drawing.scrolls[0].r.current_y, 0);
  EXPECT_EQ(recorded_drawing.scrolls[0].r.desired_y, 16);
  EXPECT_EQ(rows_drawn(), std::set<int>{0});
  expect_screen_as_matrices("one line up");
}

TEST_F(WindowUpdate, AModeLineChangeDrawsOnlyTheModeLine) {
  start_with(100, true);
  lisp("(setq mode-line-format \"mode two\")");
  ASSERT_FALSE(update_from(1));
  EXPECT_TRUE(recorded_drawing.scrolls.empty());
  glyph_matrix *m = w->current_matrix;
  EXPECT_EQ(rows_drawn(), std::set<int>{matrix_row(m, m->row_count - 1)->y});
  // Only the changed characters: "one" became "two".
  for (const drawn_string &s : recorded_drawing.strings) EXPECT_EQ(s.first, 5);
  expect_screen_as_matrices("mode line changed");
  // Nothing changed at all: nothing is drawn.
  ASSERT_FALSE(update_from(1));
  EXPECT_TRUE(recorded_drawing.strings.empty());
  EXPECT_TRUE(recorded_drawing.cleared.empty());
  // A highlight in the mode line does not make it be written whole.
  matrix_row(m, m->row_count - 1)->mouse_face = true;
  lisp("(setq mode-line-format \"mode one\")");
  ASSERT_FALSE(update_from(1));
  ASSERT_FALSE(recorded_drawing.strings.empty());
  for (const drawn_string &s : recorded_drawing.strings) EXPECT_EQ(s.first, 5);
  matrix_row(m, m->row_count - 1)->mouse_face = false;
}

TEST_F(WindowUpdate, TwoSwappedRowsGiveOneCopyAndOneRedraw) {
  start_with(100);
  // Lines 5 and 6 trade places: the copy of one overwrites the other's source.
  lisp("(progn (goto-char (point-min)) (forward-line 5)"
       " (let ((line (buffer-substring (point) (+ (point) 7))))"
       "   (delete-region (point) (+ (point) 7)) (forward-line 1) (insert line)))");
  ASSERT_FALSE(update_from(1));
  ASSERT_EQ(recorded_drawing.scrolls.size(), 1u);
  EXPECT_EQ(recorded_drawing.scrolls[0].r.height, 16);
  EXPECT_EQ(rows_drawn().size(), 1u);
  expect_screen_as_matrices("lines swapped");
}

// --- Within a row -----------------------------------------------------------------------------

TEST_F(WindowUpdate, WhatOfAChangedRowIsWrittenAndCleared) {
  start_with(100);
  int left_x = window_box_left(w, area_text), top = FRAME_INTERNAL_BORDER_WIDTH(f) + w->pixel_top;
  glyph_matrix *cm = w->current_matrix;
  auto firsts = [&] {
    std::set<int> s;
    for (const drawn_string &d : recorded_drawing.strings) s.insert(d.first);
    return s;
  };

  // A row that got shorter: the glyph that differs is written, and only what
  // the old row covered is cleared.
  lisp("(progn (goto-char (point-min)) (forward-line 3) (forward-char 4) (delete-region (point) (+ (point) 2)))");
  ASSERT_FALSE(update_from(1));
  EXPECT_EQ(firsts(), std::set<int>{4});
  ASSERT_EQ(recorded_drawing.cleared.size(), 1u);
  const cleared_rect &c = recorded_drawing.cleared[0];
  EXPECT_EQ(c.x, left_x + 40);
  EXPECT_EQ(c.width, 16);
  EXPECT_EQ(c.y, top + 3 * 16);
  expect_screen_as_matrices("a shorter row");

  // With the cursor standing past the new end, the rest of the area goes and the cursor with it.
  w->phys_cursor = {48, 4 * 16, 6, 4};
  w->cursor_drawn = true;
  lisp("(progn (goto-char (point-min)) (forward-line 4) (forward-char 4) (delete-region (point) (+ (point) 2)))");
  ASSERT_FALSE(update_from(1));
  ASSERT_EQ(recorded_drawing.cleared.size(), 1u);
  EXPECT_EQ(recorded_drawing.cleared[0].x + recorded_drawing.cleared[0].width,
            left_x + window_box_width(w, area_text));
  w->phys_cursor = {0, 0, 0, 0};
  expect_screen_as_matrices("a shorter row under the cursor");

  // A change in the middle rewrites only the differing run, not the row's tail.
  lisp("(progn (goto-char (point-min)) (forward-line 6) (insert \"LI\") (delete-region (point) (+ (point) 2)))");
  ASSERT_FALSE(update_from(1));
  EXPECT_EQ(firsts(), std::set<int>{0});
  EXPECT_TRUE(recorded_drawing.cleared.empty());
  EXPECT_EQ(recorded_drawing.strings.size(), 1u);
  EXPECT_EQ(recorded_drawing.strings[0].codes, (std::vector<uint32_t>{'L', 'I'}));

  // A row shown with a mouse highlight is written whole, though its glyphs are unchanged.
  lay_out(1);
  matrix_row(cm, 8)->mouse_face = true;
  ASSERT_FALSE(update());
  EXPECT_EQ(rows_drawn(), std::set<int>{8 * 16});
  EXPECT_EQ(firsts(), std::set<int>{0});
  EXPECT_EQ(recorded_drawing.cleared.size(), 1u);
  matrix_row(cm, 8)->mouse_face = false;  // the flag stays with the row until the highlight is cleared

  // A face newly extended to the edge is written with the last glyph at least.
  lay_out(1);
  glyph_row *d = matrix_row(w->desired_matrix, 12);
  d->face_to_edge = true;
  ASSERT_FALSE(update());
  EXPECT_EQ(rows_drawn(), std::set<int>{12 * 16});
  EXPECT_EQ(firsts(), std::set<int>{d->area_used[area_text] - 1});
}

// --- Row scrolling's refusals -----------------------------------------------------------------

TEST_F(WindowUpdate, EqualRowsAtTheEdgesAndRepeatedContentsAreNotCopied) {
  start_with(100);
  // A change in one middle row: the rows above and below are equal where they are.
  lisp("(progn (goto-char (point-min)) (forward-line 10) (forward-char 4) (insert \"Z\"))");
  ASSERT_FALSE(update_from(1));
  EXPECT_TRUE(recorded_drawing.scrolls.empty());
  EXPECT_EQ(rows_drawn(), std::set<int>{10 * 16});
  expect_screen_as_matrices("one row changed");

  // Rows whose contents occur twice start no run: a buffer of identical lines scrolled.
  lisp("(progn (erase-buffer) (dotimes (_ 60) (insert \"same\\n\")) (dotimes (k 10) (insert (format \"u%d\\n\" k))))");
  ASSERT_FALSE(update_from(1));
  expect_screen_as_matrices("identical lines");
  ASSERT_FALSE(update_from(line_start(1) - 2));  // lines of 5 characters now
  EXPECT_TRUE(recorded_drawing.scrolls.empty());
  expect_screen_as_matrices("identical lines scrolled");
  // Unique lines at the bottom do move by copying.
  int64_t near_end = 1 + 5 * 40;
  ASSERT_FALSE(update_from(near_end));
  expect_screen_as_matrices("unique lines shown");
  ASSERT_FALSE(update_from(near_end + 5));
  EXPECT_EQ(recorded_drawing.scrolls.size(), 1u);
  expect_screen_as_matrices("unique lines scrolled");
}

TEST_F(WindowUpdate, AStippledRowRefusesCopies) {
  start_with(100);
  matrix_row(w->current_matrix, 20)->stippled = true;
  ASSERT_FALSE(update_from(line_start(1)));
  EXPECT_TRUE(recorded_drawing.scrolls.empty());
  EXPECT_EQ(int(rows_drawn().size()), rows);  // every row differs from the one at its height
  expect_screen_as_matrices("stippled");
  // A stippled row at the top, before the first difference, refuses too.
  ASSERT_FALSE(update_from(1));
  matrix_row(w->current_matrix, 0)->stippled = true;
  ASSERT_FALSE(update_from(line_start(1)));
  EXPECT_TRUE(recorded_drawing.scrolls.empty());
}

TEST_F(WindowUpdate, NothingLeftAfterTheEqualTopRowsDrawsNothing) {
  start_with(100);
  lay_out(1);
  // Only the top rows are produced again, unchanged: the rest stays as shown.
  for (int i = 4; i < w->desired_matrix->row_count; i++) matrix_row(w->desired_matrix, i)->enabled = false;
  ASSERT_FALSE(update());
  EXPECT_TRUE(recorded_drawing.strings.empty());
  EXPECT_TRUE(recorded_drawing.cleared.empty());
  EXPECT_TRUE(recorded_drawing.scrolls.empty());
  EXPECT_EQ(enabled_desired_rows(), 0);
  expect_screen_as_matrices("top rows again");
}

// --- Reuse of the current matrix --------------------------------------------------------------

TEST_F(WindowUpdate, ReusingTheCurrentMatrixForANewStart) {
  start_with(100);
  ASSERT_FALSE(update_from(line_start(5)));
  // Each case starts from what the one before it left on the screen.
  struct reuse_case {
    const char *name;
    int start_line, point_line;
    int laid_out;  // desired rows produced
    int copied_from, copied_to;
  } cases[] = {
      {"one line earlier", 4, 10, 1, 0, 16},
      {"three lines earlier", 1, 10, 3, 0, 48},
      // Moving up, the row that ends at the text area's bottom is laid out again too.
      {"one line later", 2, 10, 2, 16, 0},
      {"two lines later", 4, 20, 3, 32, 0},
  };
  for (const reuse_case &c : cases) {
    SCOPED_TRACE(c.name);
    int64_t start = line_start(c.start_line);
    Fgoto_char(make_fixnum(line_start(c.point_line) + 2));
    set_marker_both(w->start_marker, w->contents, start, CHAR_TO_BYTE(start));
    recorded_drawing.clear();
    ASSERT_TRUE(try_window_reusing_current_matrix(w));
    EXPECT_EQ(enabled_desired_rows(), c.laid_out);
    ASSERT_EQ(recorded_drawing.scrolls.size(), 1u);
    EXPECT_EQ(recorded_drawing.scrolls[0].r.current_y, c.copied_from);
    EXPECT_EQ(recorded_drawing.scrolls[0].r.desired_y, c.copied_to);
    EXPECT_TRUE(w->desired_matrix->no_row_scrolling);
    EXPECT_FALSE(w->window_end_valid);
    // The cursor is on point's row, at point's column.
    EXPECT_EQ(w->cursor.vpos, c.point_line - c.start_line);
    EXPECT_EQ(w->cursor.hpos, 2);
    ASSERT_FALSE(update());
    EXPECT_TRUE(recorded_drawing.scrolls.empty());
    EXPECT_EQ(int(rows_drawn().size()), c.laid_out);
    expect_screen_as_matrices(c.name);
    // The current rows show the lines from the new start.
    EXPECT_EQ(matrix_row(w->current_matrix, 0)->min_pos.charpos, start);
    EXPECT_EQ(matrix_row(w->current_matrix, rows - 1)->min_pos.charpos, line_start(c.start_line + rows - 1));
  }
}

TEST_F(WindowUpdate, ReuseGivesUpWhereItCannotHelp) {
  start_with(100);
  ASSERT_FALSE(update_from(line_start(5)));
  recorded_drawing.clear();
  auto try_start = [&](int64_t start) {
    set_marker_both(w->start_marker, w->contents, start, CHAR_TO_BYTE(start));
    Fgoto_char(make_fixnum(start));
    return try_window_reusing_current_matrix(w);
  };
  // With line numbers the rows would all change: never, the desired matrix left clear.
  lay_out(line_start(5));
  lisp("(setq display-line-numbers t)");
  EXPECT_FALSE(try_start(line_start(4)));
  EXPECT_EQ(enabled_desired_rows(), 0);
  lisp("(setq display-line-numbers nil)");
  // Not on a text terminal.
  auto saved_method = f->output_method;
  f->output_method = output_termcap;
  EXPECT_FALSE(try_start(line_start(4)));
  f->output_method = saved_method;
  // A start in the middle of a shown line, or past the lines shown, has nothing to align with.
  EXPECT_FALSE(try_start(line_start(6) + 3));
  EXPECT_FALSE(try_start(line_start(5 + rows + 3)));
  EXPECT_TRUE(recorded_drawing.scrolls.empty());
}

TEST_F(WindowUpdate, ReuseGivesUpWhenTheStartRowBeginsInAnEllipsis) {
  start_with(100);
  // Lines 4 (after its third character) to 6 are hidden behind an ellipsis.
  lisp("(progn (setq buffer-invisibility-spec '((hide . t)))"
       " (put-text-property (+ (line-beginning-position 5) 3) (line-beginning-position 8) 'invisible 'hide))");
  ASSERT_FALSE(update_from(line_start(4)));
  glyph_row *start_row = matrix_row(w->current_matrix, 0);
  ASSERT_EQ(start_row->min_pos.charpos, line_start(4));
  // As a row does that starts with the rest of the ellipsis after a continued line.
  display_pos saved = start_row->start_pos;
  start_row->start_pos.pos = {line_start(7), line_start(7)};
  start_row->start_pos.display_vector_index = 1;
  set_marker_both(w->start_marker, w->contents, line_start(3), line_start(3));
  Fgoto_char(make_fixnum(line_start(3)));
  recorded_drawing.clear();
  EXPECT_FALSE(try_window_reusing_current_matrix(w));
  EXPECT_TRUE(recorded_drawing.scrolls.empty());
  start_row->start_pos = saved;
}

// --- The cursor after an update -------------------------------------------------------------

TEST_F(WindowUpdate, TheOutputCursorGoesAfterTheEchoAreaTextWhenTheCursorIsThere) {
  start_with(100);
  // A mini-window of two lines showing a message of two lines.
  window *m = XWINDOW(mini);
  m->pixel_height = 32;
  adjust_frame_glyphs(f);
  lisp_object message = Fget_buffer_create(build_string(" *two-line message*"), Qnil);
  Fset_buffer(message);
  Ferase_buffer();
  lisp_object text = build_string("abc\ndefgh");
  Finsert(1, &text);
  Fset_window_buffer(mini, message, Qnil);
  lisp_object saved_minibuf = minibuf_window, saved_echo = echo_area_window;
  lisp_object saved_slot = echo_area_buffer_slot(0);
  minibuf_window = echo_area_window = mini;
  ensure_echo_area_buffers();
  set_echo_area_buffer_slot(0, echo_area_buffer_of(0));
  for (bool in_echo_area : {false, true}) {
    SCOPED_TRACE(in_echo_area ? "cursor in the echo area" : "the window's own cursor");
    Fset(intern("cursor-in-echo-area"), in_echo_area ? Qt : Qnil);
    clear_glyph_matrix(m->desired_matrix);
    clear_glyph_matrix(m->current_matrix);
    Fset_buffer(message);
    ASSERT_EQ(try_window(mini, {1, 1}, 0), 1);
    m->cursor = {8, 0, 1, 0};
    m->needs_screen_update = true;
    update_single_window(m);
    EXPECT_FALSE(m->needs_screen_update);
    if (in_echo_area) {
      // On the last text glyph of the second line, past "defg".
      EXPECT_EQ(m->output_cursor.vpos, 1);
      EXPECT_EQ(m->output_cursor.y, matrix_row(m->current_matrix, 1)->y);
      EXPECT_GE(m->output_cursor.hpos, 4);
      EXPECT_EQ(m->output_cursor.x, 8 * m->output_cursor.hpos);
    } else {
      EXPECT_EQ(m->output_cursor.vpos, 0);
      EXPECT_EQ(m->output_cursor.hpos, 1);
      EXPECT_EQ(m->output_cursor.x, 8);
    }
    // Nothing to do for a window not marked.
    recorded_drawing.clear();
    lay_out(1);
    update_single_window(m);
    EXPECT_TRUE(recorded_drawing.strings.empty());
  }
  Fset(intern("cursor-in-echo-area"), Qnil);
  set_echo_area_buffer_slot(0, saved_slot);
  minibuf_window = saved_minibuf, echo_area_window = saved_echo;
}

// --- Preemption -------------------------------------------------------------------------------

TEST_F(WindowUpdate, TypedAheadInputPreemptsUnlessTheMouseIsTracked) {
  start_with(100);
  for (bool tracked : {false, true}) {
    SCOPED_TRACE(tracked ? "track-mouse t" : "track-mouse nil");
    Vtrack_mouse = tracked ? Qt : Qnil;
    // A scroll that copied rows forces the rest of the update through.
    lay_out(line_start(tracked ? 2 : 1));
    store_ascii_key('x', Qnil);
    recorded_drawing.clear();
    w->needs_screen_update = true;
    bool preempted = update_window(w, false);
    EXPECT_EQ(preempted, !tracked);
    EXPECT_EQ(enabled_desired_rows(), 0) << "the desired matrix is discarded either way";
    if (tracked) {
      EXPECT_FALSE(recorded_drawing.strings.empty());
      EXPECT_FALSE(w->needs_screen_update);
    } else {
      EXPECT_TRUE(recorded_drawing.strings.empty());
      EXPECT_TRUE(recorded_drawing.scrolls.empty());
      EXPECT_TRUE(w->needs_screen_update);
    }
    expect_screen_as_matrices("after the update");
    Fdiscard_input();
  }
}

}  // namespace
