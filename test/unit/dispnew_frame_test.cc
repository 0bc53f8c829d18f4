// Matrices of frames as windows and frames change: random layouts checked
// by the glyph-matrix checker, the screen kept over layout changes, frame
// matrices built from windows, line scrolling mirrored between windows,
// sizes changed at safe points, window-system matrices, and freeing.
#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "alloc.h"
#include "buffer.h"
#include "data.h"
#include "dispnew.h"
#include "eval.h"
#include "forms.h"
#include "frame.h"
#include "frame_world.h"
#include "globals.h"
#include "lisp_test_util.h"
#include "lisp_world.h"
#include "lread.h"
#include "matrix_dump.h"
#include "terminal.h"
#include "term.h"
#include "tty_world.h"
#include "window.h"
#include "xdisp.h"

namespace {

// The stress build collects at every safe point, and every Lisp call of a
// layout change has many: its random walks are short.
class FrameMatrices : public window_world_test {
 protected:
  static void SetUpTestSuite() {
    window_world_test::SetUpTestSuite();
    Fload(build_string(RERID_SOURCE_DIR "/test/lisp/fixtures/window-helpers.ol"), Qnil, Qt, Qnil, Qt);
  }
  // Saves the two globals that tests here overwrite with values of their own. The base class sets
  // up first, and TearDown undoes its part last, so these values are saved and put back while the
  // Lisp world exists.
  void SetUp() override {
    window_world_test::SetUp();
    saved_completed = display_completed;
    saved_history = Vframe_size_history;
  }
  // redisplaying_p and frame_matrix_frame are reset here as well as in the tests, because a
  // failing ASSERT returns from a test early and would otherwise leave them set for the next one.
  void TearDown() override {
    display_completed = saved_completed;
    redisplaying_p = false;
    frame_matrix_frame = nullptr;
    Vframe_size_history = saved_history;
    window_world_test::TearDown();
  }
  // A selected frame of COLS x LINES on a text terminal that draws nothing.
  frame *tty_frame(int cols, int lines) {
    // Static, so the terminal is made on the first call and shared by the frames of later calls,
    // while live_frame gives each call a frame of its own.
    static terminal *t = test_terminal(terminal_termcap, "matrix-test-tty");
    lisp_object frame = live_frame(true, t);
    // windows() lists the windows of frame_obj, so after two calls it speaks of the later frame. A
    // test that does not go through tty_frame must set it itself before using windows() or
    // random_walk.
    frame_obj = frame;
    Fselect_frame(frame, Qt);
    struct frame *f = XFRAME(frame);
    f->after_make_frame = true;
    change_frame_size(f, cols, lines, false, false, true);
    return f;
  }
  static window *leaf(lisp_object w) { return XWINDOW(w); }
  // Split W for a new window of SIZE cells beside it (SIDE t) or below; nil when it cannot be.
  lisp_object split(lisp_object w, int size, bool beside) {
    // The Lisp text cannot contain a window object, so the window is handed over through a global
    // variable that the text names. An error in the split turns into nil, which callers either
    // ignore, as the random walk does, or assert against.
    Fset(intern("matrix-test-window"), w);
    return eval("(condition-case nil (window-test-split matrix-test-window " + std::to_string(size) + " " +
                (beside ? "'right" : "'below") + ") (error nil))");
  }
  // Errors are swallowed, so a random step may ask for a deletion that Lisp refuses and the layout
  // then simply stays as it was.
  void delete_window(lisp_object w) {
    Fset(intern("matrix-test-window"), w);
    eval("(condition-case nil (delete-window matrix-test-window) (error nil))");
  }
  lisp_object eval(const std::string &text) { return eval_text(text.c_str(), true); }
  // The live windows of the frame, in cyclic order.
  std::vector<lisp_object> windows() {
    std::vector<lisp_object> out;
    // The t for the minibuffer argument puts the minibuffer window in the list too, which is why
    // random_walk tests is_mini_window before it splits, deletes or sets margins.
    for (lisp_object l = Fwindow_list(frame_obj, Qt, Qnil); CONSP(l); l = XCDR(l)) out.push_back(XCAR(l));
    return out;
  }
  // Every frame row shows ROW-letter text and is enabled, as after an update.
  static void paint_current(frame *f) {
    // Row i gets the letter 'A' + i % 26, so a glyph tells which frame row it came from: row 1 is
    // all B, row 2 all C, and row 26 starts again at A. Tests rely on this to see whether rows
    // were kept or moved. Each cell starts as a copy of space_glyph, so the fields besides the
    // character have defined values.
    glyph_matrix *m = f->current_matrix;
    for (int i = 0; i < m->row_count; i++) {
      glyph_row *row = matrix_row(m, i);
      for (int c = 0; c < m->dim_width; c++) {
        row->areas[area_text][c] = space_glyph;
        row->areas[area_text][c].code.ch = uint32_t('A' + i % 26);
      }
      row->area_used[area_text] = int16_t(m->dim_width);
      row->enabled = true;
    }
    fake_current_matrices(XWINDOW(f->root_window));
  }
  static std::string frame_text(glyph_matrix *m) {
    std::string out;
    for (int i = 0; i < m->row_count; i++) out += row_text(matrix_row(m, i)) + "\n";
    return out;
  }
  void random_walk(frame *f, unsigned seed, int steps);
  lisp_object frame_obj = Qnil, saved_history = Qnil;
  bool saved_completed = false;
};

// The checker returns null when the matrices are sound and a message otherwise. Comparing as C
// strings makes a failure print that message, and EXPECT lets the test go on.
#define EXPECT_MATRICES_SOUND(f) EXPECT_STREQ(check_glyph_matrices(f), nullptr)

// STEPS random splits, deletions, frame resizes, margin changes and
// configuration changes on F, with the checker run after each.
void FrameMatrices::random_walk(frame *f, unsigned seed, int steps) {
  ASSERT_TRUE(frame_glyphs_initialized(f));
  EXPECT_MATRICES_SOUND(f);
  std::mt19937 random(seed);
  lisp_object config = Qnil;
  int64_t desired_alloc = f->desired_pool->glyph_alloc, current_alloc = f->current_pool->glyph_alloc;
  size_t most_windows = 0;
  int resizes = 0, settled = 0;
  for (int step = 0; step < steps; step++) {
    std::vector<lisp_object> ws = windows();
    most_windows = std::max(most_windows, ws.size());
    lisp_object w = ws[random() % ws.size()];
    bool mini = leaf(w)->is_mini_window;
    std::string name = "(window " + std::to_string(leaf(w)->sequence_number) + ")";
    std::string what;
    // Two of the seven cases split and one deletes, so layouts tend to gain windows over a walk.
    switch (random() % 7) {
      case 0:
      case 1: {
        bool beside = random() % 2;
        int whole = beside ? leaf(w)->total_cols : leaf(w)->total_lines;
        // The size runs from 1 to whole - 1, for example 1 to 59 for a window 60 columns wide. A
        // window of one cell takes size 1 directly, since the remainder by whole - 1 would divide
        // by zero.
        int size = whole > 1 ? 1 + int(random() % unsigned(whole - 1)) : 1;
        what = "split " + name + (beside ? " beside" : " below") + " by " + std::to_string(size);
        if (!mini) split(w, size, beside);
        break;
      }
      case 2:
        what = "delete " + name;
        if (!mini) delete_window(w);
        break;
      case 3: {
        int cols = 20 + int(random() % 70), lines = 8 + int(random() % 30);
        what = "resize to " + std::to_string(cols) + "x" + std::to_string(lines);
        change_frame_size(f, cols, lines, false, false, true);
        // Counts a resize when the frame really took the requested width, so the check after the
        // loop cannot be met by requests that had no effect.
        resizes += f->total_cols == cols;
        break;
      }
      case 4: {
        int l = int(random() % 4), r = int(random() % 4);
        what = "margins " + std::to_string(l) + " " + std::to_string(r) + " of " + name;
        // Margins go from 0 to 3 columns on each side. The matrices are adjusted when
        // set_window_margins reports true, and a false result leaves nothing to apply.
        if (!mini && set_window_margins(leaf(w), make_fixnum(l), make_fixnum(r))) apply_window_adjustment(leaf(w));
        break;
      }
      case 5:
        what = "save the configuration";
        config = Fcurrent_window_configuration(make_lisp_frame(f));
        break;
      case 6:
        what = "restore the configuration";
        // The configuration may have been saved many steps earlier, under another frame size and
        // with windows deleted since, so restoring it also tests bringing back a layout that no
        // longer matches the frame. Before the first save this step does nothing.
        if (!NILP(config)) Fset_window_configuration(config, Qnil, Qnil);
        break;
    }
    SCOPED_TRACE("step " + std::to_string(step) + ": " + what);
    // An ASSERT, unlike the macro above, ends the walk at the first broken step, so the trace
    // names the change that caused the damage and not a later one.
    ASSERT_STREQ(check_glyph_matrices(f), nullptr);
    // Pools may grow but must not shrink: after a resize to a smaller frame the allocation stays
    // at least as large as after the step before.
    EXPECT_GE(f->desired_pool->glyph_alloc, desired_alloc);
    EXPECT_GE(f->current_pool->glyph_alloc, current_alloc);
    desired_alloc = f->desired_pool->glyph_alloc, current_alloc = f->current_pool->glyph_alloc;
    // A step counts as settled when the current matrix has as many rows as its pool and is not
    // empty. Half the steps must end so, for example 75 of 150, or the walk would mostly have
    // checked matrices not yet sized to the frame.
    settled += f->current_matrix->row_count == f->current_pool->row_count && f->current_matrix->row_count > 0;
  }
  // The walk went through real layouts, and mostly through settled ones.
  if (!gc_stress) {
    EXPECT_GE(most_windows, 5u);
    EXPECT_GE(resizes, 5);
  }
  EXPECT_GE(settled, steps / 2);
}

TEST_F(FrameMatrices, RandomLayoutsKeepTheCheckerGreen) { random_walk(tty_frame(60, 20), 80, gc_stress ? 16 : 150); }

TEST_F(FrameMatrices, RandomLayoutsOfTheInitialFrame) {
  struct frame *f = XFRAME(selected_frame);
  ASSERT_EQ(f->output_method, output_initial);
  frame_obj = selected_frame;
  f->after_make_frame = true;
  int width = f->native_width, height = f->native_height;
  // This frame was not made by the test, so its layout and size are recorded before the first
  // change and put back after the walk, the layout first and then the size.
  lisp_object config = Fcurrent_window_configuration(selected_frame);
  change_frame_size(f, width, height, false, false, true);  // room for the menu-bar line
  random_walk(f, 13, gc_stress ? 8 : 100);
  Fset_window_configuration(config, Qnil, Qnil);
  change_frame_size(f, width, height, false, false, true);
  EXPECT_MATRICES_SOUND(f);
}

TEST_F(FrameMatrices, AGrowingPoolKeepsTheScreenAndZeroesTheRest) {
  frame *f = tty_frame(20, 6);
  paint_current(f);
  std::string before = frame_text(f->current_matrix);
  int64_t old_alloc = f->current_pool->glyph_alloc;
  f->after_make_frame = true;
  // Wider and taller: the pool moves; rows point into the new one.
  change_frame_size(f, 200, 60, false, false, true);
  ASSERT_GT(f->current_pool->glyph_alloc, old_alloc);
  EXPECT_MATRICES_SOUND(f);
  glyph *g = f->current_pool->glyph_array;
  std::string kept;
  // The old glyphs are read as one flat run, because the rows now have another width: the old row
  // 1 began at index 20, which no longer starts a row. A glyph whose character is zero shows as a
  // dot and makes the comparison fail.
  for (int i = 0; i < old_alloc; i++) kept += char(g[i].code.ch ? g[i].code.ch : '.');
  std::string model;
  for (const char c : before)
    if (c != '\n') model += c;
  EXPECT_EQ(kept, model);
  bool zero = true;
  // Glyphs past the old allocation must be zero in both code and face, since leftover memory there
  // could pass for text already on the screen.
  for (int64_t i = old_alloc; i < f->current_pool->glyph_alloc; i++) zero &= g[i].code.val == 0 && g[i].face_id == 0;
  EXPECT_TRUE(zero);
}

TEST_F(FrameMatrices, AnUnchangedFrameSizeKeepsTheScreen) {
  // Each row: what differs before the split, whether the screen is kept.
  struct keep_case {
    const char *what;
    bool margin, garbaged, completed, kept;
  } cases[] = {
      {"nothing", false, false, true, true},
      {"a margin shown", true, false, true, false},
      {"the frame garbaged", false, true, true, false},
      {"the last update stopped early", false, false, false, false},
  };
  // Each case works on a new frame, so a margin or flag set for one cannot affect the next. The
  // split divides 40 columns into two windows and leaves the frame size alone, so any loss of the
  // screen comes from the condition in the table.
  for (const keep_case &c : cases) {
    SCOPED_TRACE(c.what);
    frame *f = tty_frame(40, 12);
    if (c.margin) {
      set_window_margins(XWINDOW(f->selected_window), make_fixnum(1), Qnil);
      adjust_frame_glyphs(f);
    }
    paint_current(f);
    std::string screen = frame_text(f->current_matrix);
    f->garbaged = c.garbaged;
    display_completed = c.completed;
    ASSERT_FALSE(NILP(split(f->selected_window, 20, true)));
    EXPECT_MATRICES_SOUND(f);
    // Giving up the screen shows as the garbaged flag. When it is set, the contents of the current
    // matrix no longer matter and the remaining checks are skipped.
    EXPECT_EQ(f->garbaged, !c.kept);
    if (!c.kept) continue;
    EXPECT_EQ(frame_text(f->current_matrix), screen);
    // The windows' current rows follow the frame's, text area over the whole width.
    for (lisp_object w : windows()) {
      glyph_matrix *m = leaf(w)->current_matrix;
      for (int i = 0; i < m->row_count; i++) {
        glyph_row *row = matrix_row(m, i);
        EXPECT_TRUE(row->enabled);
        EXPECT_FALSE(row->mode_line);
        EXPECT_EQ(row->area_used[area_text], m->dim_width);
        // A window row i lies on frame row origin_y + i. With origin_y 3, window row 2 must show
        // the letter of frame row 5, which is F.
        EXPECT_EQ(row->areas[area_text][0].code.ch, uint32_t('A' + (m->origin_y + i) % 26));
      }
    }
  }
}

// The rows of W's desired matrix made enabled with TEXT repeated over the row.
void produce(window *w, char text) {
  glyph_matrix *m = w->desired_matrix;
  for (int i = 0; i < m->row_count; i++) {
    glyph_row *row = matrix_row(m, i);
    prepare_desired_row(w, row, false);
    for (int c = 0; c < row_area_capacity(row, area_text); c++) {
      row->areas[area_text][c] = space_glyph;
      row->areas[area_text][c].code.ch = uint32_t(text);
    }
    row->area_used[area_text] = int16_t(row_area_capacity(row, area_text));
  }
  w->needs_screen_update = true;
}

TEST_F(FrameMatrices, TheFrameMatrixDrawsBordersBetweenSideBySideWindows) {
  // make-char-table takes the number of extra slots from this property, so it must be set before
  // the tables below are made. Six slots make index 5, the one filled below, the last valid index.
  eval("(put 'display-table 'char-table-extra-slots 6)");
  // Each row: the left window's border entry (nil: none) and the border glyph expected.
  struct border_case {
    // Character 35 is # and 33 is !, which is where the expected borders come from. An entry that
    // is no glyph falls back to the same bar as no entry at all.
    const char *entry, *border;
  } cases[] = {
      {"nil", "|{11}"},
      {"(+ 35 (ash 3 22))", "#{11}"},  // a Lisp face merges to none yet: the border face
      {"'(33 . 0)", "!{11}"},
      {"\"not a glyph\"", "|{11}"},
  };
  for (const border_case &c : cases) {
    SCOPED_TRACE(c.entry);
    frame *f = tty_frame(20, 6);
    ASSERT_FALSE(NILP(split(f->selected_window, 12, true)));
    std::vector<lisp_object> ws = windows();
    window *left = leaf(ws[0]), *right = leaf(ws[1]);
    ASSERT_EQ(left->total_cols, 8);
    if (std::string(c.entry) != "nil")
      eval("(let ((dt (make-char-table 'display-table))) (set-char-table-extra-slot dt 5 " + std::string(c.entry) +
           ") (set-window-display-table (car (window-list nil t)) dt))");
    produce(left, 'L');
    produce(right, 'R');
    produce(leaf(f->minibuffer_window), 'M');
    build_frame_matrix(f);
    glyph_row *row = matrix_row(f->desired_matrix, 1);
    EXPECT_TRUE(row->enabled);
    // The left window has 20 - 12 = 8 columns and gives its last one to the border, so the row
    // holds 7 L, one border glyph and 12 R, 20 in all.
    EXPECT_EQ(dump_row(row), "+||LLLLLLL" + std::string(c.border) + "RRRRRRRRRRRR||");
    EXPECT_EQ(row_text(matrix_row(f->desired_matrix, 5)), std::string(20, 'M'));  // the rightmost: no border
  }
}

TEST_F(FrameMatrices, WindowsNotUpdatedGiveTheirCurrentRows) {
  frame *f = tty_frame(20, 6);
  ASSERT_FALSE(NILP(split(f->selected_window, 12, true)));
  std::vector<lisp_object> ws = windows();
  window *left = leaf(ws[0]), *right = leaf(ws[1]);
  paint_current(f);  // the screen as the windows' current rows show it
  produce(right, 'R');
  left->needs_screen_update = false;
  // A desired row the layout did not produce keeps the current row.
  matrix_row(right->desired_matrix, 2)->enabled = false;
  build_frame_matrix(f);
  glyph_row *row1 = matrix_row(f->desired_matrix, 1), *row2 = matrix_row(f->desired_matrix, 2);
  // Row 1 was painted with B. The left window contributes its 8 current columns, without a border
  // glyph written over the last, and the right one its 12 newly produced columns.
  EXPECT_EQ(row_text(row1), "BBBBBBBB" + std::string(12, 'R'));
  EXPECT_TRUE(row1->enabled);
  EXPECT_EQ(row_text(row2), std::string(20, 'C'));
  EXPECT_FALSE(row2->enabled);  // nothing there to update
}

TEST_F(FrameMatrices, DesiredRowsGetTheirMarginsAndBlankRowsTheirHeights) {
  frame *f = tty_frame(40, 10);
  ASSERT_FALSE(NILP(split(f->selected_window, 20, true)));
  window *w = leaf(windows()[0]);
  ASSERT_TRUE(set_window_margins(w, make_fixnum(2), make_fixnum(3)));
  apply_window_adjustment(w);
  // The margin counts are read after apply_window_adjustment, which brings the matrix in line with
  // the new margins. The assertion that left is positive keeps the later pointer checks from
  // passing on margins of zero width.
  glyph_matrix *m = w->desired_matrix;
  int left = m->left_margin_count, right = m->right_margin_count;
  ASSERT_GT(left, 0);
  glyph_row *row = matrix_row(m, 1);
  // Shifted areas are put back; a disabled row keeps its direction.
  row->areas[area_text] = row->areas[area_left_margin];
  row->reversed = true, row->enabled = false, row->continued = true;
  prepare_desired_row(w, row, false);
  EXPECT_TRUE(row->enabled && row->reversed && !row->continued);
  EXPECT_EQ(row->areas[area_text] - row->areas[area_left_margin], left);
  EXPECT_EQ(row->areas[area_end] - row->areas[area_right_margin], right + 1);  // and the border glyph
  prepare_desired_row(w, row, true);  // a mode line spans the row
  EXPECT_EQ(row->areas[area_text], row->areas[area_left_margin]);
  EXPECT_EQ(row->areas[area_right_margin], row->areas[area_end]);
  prepare_desired_row(w, row, false);  // and a text row gets its margins back
  EXPECT_EQ(row->areas[area_text] - row->areas[area_left_margin], left);
  // Blank rows: a line high, visible inside the text box only.
  int bottom = window_text_bottom_y(w);
  // bottom is the first line below the text box: a row at bottom - 1 still shows its one line,
  // while one at bottom keeps height 1 but shows nothing.
  struct blank_case {
    int y, visible;
  } cases[] = {{0, 1}, {bottom - 1, 1}, {bottom, 0}};
  for (const blank_case &c : cases) {
    blank_row(w, row, c.y);
    EXPECT_TRUE(row->enabled);
    EXPECT_EQ(row->height, 1);
    EXPECT_EQ(row->visible_height, c.visible) << c.y;
  }
  for (int i = 0; i < 3; i++) blank_row(w, matrix_row(m, i), i);
  matrix_row(m, 1)->periodic_fringe = true;
  // Moves rows 0 to 2 down by bottom - 2, from y 0, 1, 2 to bottom - 2, bottom - 1 and bottom. The
  // last leaves the text box, so its visible height must be worked out again. Row 1 has a periodic
  // fringe bitmap, whose pattern depends on position, so that row is marked for redrawing and row
  // 0 is not.
  shift_glyph_matrix(w, m, 0, 3, bottom - 2);
  EXPECT_EQ(matrix_row(m, 0)->y, bottom - 2);
  EXPECT_EQ(matrix_row(m, 1)->visible_height, 1);
  EXPECT_EQ(matrix_row(m, 2)->visible_height, 0);
  EXPECT_TRUE(matrix_row(m, 1)->fringe_redraw);
  EXPECT_FALSE(matrix_row(m, 0)->fringe_redraw);
  clear_glyph_matrix(m);
  EXPECT_FALSE(matrix_row(m, 0)->enabled);
  EXPECT_MATRICES_SOUND(f);
}

TEST_F(FrameMatrices, LineScrollingMovesRowsBetweenWindows) {
  frame *f = tty_frame(10, 20);
  ASSERT_FALSE(NILP(split(f->selected_window, 9, false)));
  std::vector<lisp_object> ws = windows();
  ASSERT_EQ(leaf(ws[0])->total_lines, 10);
  glyph_matrix *fm = f->current_matrix;
  // Every current row, frame and window, records its frame row in its y.
  for (int i = 0; i < fm->row_count; i++) matrix_row(fm, i)->y = i, matrix_row(fm, i)->enabled = true;
  for (lisp_object w : ws) {
    glyph_matrix *m = leaf(w)->current_matrix;
    for (int i = 0; i < m->row_count; i++) matrix_row(m, i)->y = m->origin_y + i, matrix_row(m, i)->enabled = true;
  }
  // Frame rows 4..15 scroll up by 3 across the boundary between the windows;
  // the three freed rows get old rows 0..2, of which row 1 was blank.
  const int top = 4, nlines = 12;
  int copy_from[nlines];
  // Entry i names the old row that ends up in row i, both counted from top: entries 0 to 8 are 3
  // to 11, and entries 9 to 11 are 0 to 2. Each old row is used once, so no line is lost or
  // doubled.
  for (int i = 0; i < nlines; i++) copy_from[i] = i + 3 < nlines ? i + 3 : i + 3 - nlines;
  char retained[nlines];
  // retained is indexed by the old row, not the new one. Old row 7 lands on new row 4, so frame
  // row 8 ends up disabled, and old row 1 lands on new row 10, so frame row 14 does.
  for (int k = 0; k < nlines; k++) retained[k] = k != 1 && k != 7;
  // The dance is given a matrix but no frame. frame_matrix_frame names the frame whose windows
  // mirror the moves, and is cleared again straight after the call.
  frame_matrix_frame = f;
  mirrored_line_dance(fm, top, nlines, copy_from, retained);
  frame_matrix_frame = nullptr;
  for (int i = 0; i < fm->row_count; i++) {
    bool in = i >= top && i < top + nlines;
    int from = in ? top + copy_from[i - top] : i;
    bool enabled = !in || retained[copy_from[i - top]];
    SCOPED_TRACE("frame row " + std::to_string(i));
    EXPECT_EQ(matrix_row(fm, i)->y, from);
    EXPECT_EQ(matrix_row(fm, i)->enabled, enabled);
    window *w = frame_row_to_window(XWINDOW(f->root_window), i);
    ASSERT_NE(w, nullptr);
    glyph_row *wr = matrix_row(w->current_matrix, i - w->current_matrix->origin_y);
    EXPECT_EQ(wr->y, from);  // metrics moved with the line, also from the other window
    EXPECT_EQ(wr->enabled, enabled);
  }
  EXPECT_MATRICES_SOUND(f);  // glyph pointers rebuilt from the frame rows
  // Row 25 lies below the 20 lines of the frame, so no window owns it.
  EXPECT_EQ(frame_row_to_window(XWINDOW(f->root_window), 25), nullptr);
}

TEST_F(FrameMatrices, ALongDanceUsesTheHeap) {
  frame *f = tty_frame(4, 150);
  glyph_matrix *fm = f->current_matrix;
  for (int i = 0; i < fm->row_count; i++) matrix_row(fm, i)->y = i;
  const int nlines = 100;
  std::vector<int> copy_from(nlines);
  std::vector<char> retained(nlines, 1);
  // Reverses the 100 rows: frame row 10 must receive the old row 109, and row 109 the old row 10.
  for (int i = 0; i < nlines; i++) copy_from[size_t(i)] = nlines - 1 - i;
  ptrdiff_t depth = specpdl_depth();
  frame_matrix_frame = f;
  mirrored_line_dance(fm, 10, nlines, copy_from.data(), retained.data());
  frame_matrix_frame = nullptr;
  // The binding stack must be as deep as before, so whatever the call recorded there for cleanup
  // has been unwound by the time it returns.
  EXPECT_EQ(specpdl_depth(), depth);
  for (int i = 0; i < nlines; i++) EXPECT_EQ(matrix_row(fm, 10 + i)->y, 10 + nlines - 1 - i);
  EXPECT_MATRICES_SOUND(f);
}

TEST_F(FrameMatrices, MakingRowsCurrentMirrorsThemIntoWindows) {
  frame *f = tty_frame(12, 8);
  window *w = XWINDOW(f->selected_window);
  produce(w, 'x');
  matrix_row(w->desired_matrix, 3)->enabled = false;
  build_frame_matrix(f);
  frame_matrix_frame = f;
  for (int r : {1, 3}) make_current(f->desired_matrix, f->current_matrix, r);
  frame_matrix_frame = nullptr;
  glyph_row *fr = matrix_row(f->current_matrix, 1);
  EXPECT_TRUE(fr->enabled);
  // content_hash is compared with zero because a hash left uncomputed would make later comparisons
  // of rows meaningless.
  EXPECT_NE(fr->content_hash, 0u);  // computed for the row made current
  EXPECT_EQ(row_text(matrix_row(w->current_matrix, 1 - w->current_matrix->origin_y)), std::string(12, 'x'));
  EXPECT_TRUE(matrix_row(w->current_matrix, 3 - w->current_matrix->origin_y)->enabled);
  EXPECT_MATRICES_SOUND(f);
}

TEST_F(FrameMatrices, SizeChangesDuringRedisplayWaitForASafePoint) {
  frame *f = tty_frame(40, 12);
  int cols = f->total_cols, lines = f->total_lines;
  redisplaying_p = true;
  Vframe_size_history = list1(make_fixnum(10));
  // The last argument says whether this is a safe point. It is false here, and with redisplaying_p
  // set the request is stored in the frame and not applied.
  change_frame_size(f, 50, 15, false, false, false);
  EXPECT_EQ(f->total_cols, cols);
  EXPECT_TRUE(frame_size_change_delayed(f));
  EXPECT_TRUE(f->new_size_pending);
  // The history list begins with the number 10 and the new entry follows it, so the entry just
  // logged is the second element.
  EXPECT_EQ(repr(Fcar(Fcdr(Vframe_size_history))).find("change_frame_size_1, delayed") != std::string::npos, true)
      << repr(Vframe_size_history);
  do_pending_window_change(false);  // still in redisplay
  EXPECT_EQ(f->total_cols, cols);
  // A frame holds one pending size, so 70x22 replaces the waiting 50x15 and is what gets applied
  // once redisplay is over.
  change_frame_size(f, 70, 22, false, false, false);  // the later request wins
  redisplaying_p = false;
  do_pending_window_change(false);
  EXPECT_EQ(f->total_cols, 70);
  EXPECT_EQ(f->total_lines, 22);
  EXPECT_FALSE(frame_size_change_delayed(f));
  EXPECT_MATRICES_SOUND(f);
  // A delayed request outside redisplay, and one applied at once.
  change_frame_size(f, 30, 10, false, true, false);
  EXPECT_EQ(f->total_cols, 70);
  // Applying 35x11 at once also drops the 30x10 still waiting. If that stayed pending, the next
  // safe point would change the frame back to the older request.
  change_frame_size(f, 35, 11, false, false, false);
  EXPECT_EQ(f->total_cols, 35);
  EXPECT_FALSE(f->new_size_pending);
  (void)lines;
}

TEST_F(FrameMatrices, TheWindowSizeSignalOnlyRecordsPlausibleSizes) {
  pty_pair pty = open_pty_pair();
  if (pty.master < 0) GTEST_SKIP() << "no pseudo-terminal";
  tty *rec = make_test_tty(pty.slave, 0);
  open_test_tty_output(rec, pty.slave);
  rec->term_initted = true;
  terminal *t = text_terminal_on(rec, "/dev/winch-test");
  rec->terminal = t;
  struct frame *f = XFRAME(live_frame(true, t));
  f->after_make_frame = true;
  change_frame_size(f, 40, 12, false, false, true);
  // Each row: the size the terminal reports, whether the tty is suspended,
  // and the size recorded (0: none).
  struct signal_case {
    unsigned short cols, rows;
    bool suspended;
    int new_cols, new_rows;
  } cases[] = {{100, 30, false, 100, 30}, {0, 0, false, 0, 0}, {5, 30, false, 0, 0}, {80, 2, false, 0, 0},
               {6, 3, false, 6, 3}, {90, 25, true, 0, 0}};
  // The table brackets the limits: width 5 is refused and 6 accepted, height 2 refused and 3
  // accepted. A report of 0x0 records nothing.
  for (const signal_case &c : cases) {
    SCOPED_TRACE(std::to_string(c.cols) + "x" + std::to_string(c.rows) + (c.suspended ? " suspended" : ""));
    // Cleared for each case, or a size recorded by the case before would make an ignored one look
    // recorded.
    f->new_size_pending = false;
    // The winsize structure has rows before columns, the reverse of the table.
    struct winsize size = {c.rows, c.cols, 0, 0};
    ASSERT_EQ(ioctl(pty.master, TIOCSWINSZ, &size), 0);
    FILE *input = rec->input;
    // A suspended terminal is imitated by a null input stream. The handler is then called as a
    // plain function, so it has finished by the next line and the stream can be put back.
    if (c.suspended) rec->input = nullptr;
    handle_window_change_signal(SIGWINCH);
    rec->input = input;
    EXPECT_EQ(f->new_size_pending, c.new_cols != 0);
    if (c.new_cols) {
      EXPECT_EQ(f->new_width, c.new_cols);
      EXPECT_EQ(f->new_height, c.new_rows);
      EXPECT_EQ(f->total_cols, 40);  // nothing applied in the handler
    }
  }
  f->new_size_pending = false;
  // The terminal and the tty record refer to each other. Both links are cut so that each can be
  // taken down on its own, and the descriptors under them are closed last.
  t->display_info = nullptr;
  delete_terminal(t);
  rec->terminal = nullptr;
  free_test_tty(rec);
  close(pty.master);
  close(pty.slave);
}

TEST_F(FrameMatrices, AFailedGrowthSignalsAndLeavesMatricesUsable) {
  frame *f = tty_frame(20, 8);
  int blocked = interrupt_input_blocked;
  // The size given is 20000 glyphs, far above the 160 of the 20x8 frame and below the 48000 that
  // 400x120 needs, so it is aimed at the growth of a pool and not at small allocations.
  alloc_inject_failure(1, 200 * 100 * sizeof(glyph));
  lisp_object err = error_from([&] { change_frame_size(f, 400, 120, false, false, true); });
  // Injection is switched off before anything else allocates, since the second adjustment below
  // has to succeed.
  alloc_inject_failure(0, 0);
  EXPECT_TRUE(!NILP(Fequal(err, Vmemory_signal_data))) << repr(err);  // memory-full's data
  // The signal leaves the growth halfway. If the block count stayed raised, input would remain
  // blocked from then on.
  EXPECT_EQ(interrupt_input_blocked, blocked);
  adjust_frame_glyphs(f);
  EXPECT_MATRICES_SOUND(f);
  EXPECT_EQ(f->current_matrix->dim_width, f->total_cols);
}

TEST_F(FrameMatrices, WindowSystemMatricesFollowTheirWindows) {
  static terminal *t = test_terminal(terminal_x_window, "matrix-test-x");
  struct frame *f = XFRAME(live_frame(true, t));
  f->column_width = 8, f->line_height = 16;
  f->tab_bar_lines = 1, f->tab_bar_height = 16;
  adjust_frame_size(f, 640, 480, 5, false, Qnil);
  adjust_frame_glyphs(f);
  EXPECT_MATRICES_SOUND(f);
  ASSERT_TRUE(WINDOWP(f->tab_bar_window));
  window *bar = XWINDOW(f->tab_bar_window);
  EXPECT_TRUE(bar->is_pseudo_window);
  EXPECT_NE(bar->current_matrix, nullptr);
  EXPECT_EQ(bar->pixel_height, 16);
  EXPECT_EQ(bar->pixel_width, f->native_width);
  // A window only made lower keeps the rows that still fit.
  window *w = XWINDOW(f->root_window);
  // m is fetched once and read again after two more adjustments, so the test relies on matrices
  // being resized in place and not replaced.
  glyph_matrix *m = w->current_matrix;
  for (int i = 0; i < m->row_count; i++) {
    glyph_row *row = matrix_row(m, i);
    row->enabled = true, row->y = i * 16, row->height = 16;
  }
  w->window_end_vpos = 20;
  w->window_end_valid = true;
  w->pixel_height -= 160;
  adjust_frame_glyphs(f);
  int box = window_box_height(w);
  int kept = 0;
  while (kept < m->row_count && matrix_row(m, kept)->enabled) kept++;
  // Rows are 16 pixels high and a partly visible one counts, so the division rounds up: a box of
  // 300 pixels keeps (300 + 15) / 16 = 19 rows.
  EXPECT_EQ(kept, (box + 15) / 16);
  EXPECT_FALSE(w->window_end_valid);
  for (int i = kept; i < m->row_count; i++) EXPECT_FALSE(matrix_row(m, i)->enabled) << i;
  EXPECT_MATRICES_SOUND(f);
  // The deepest vertical scroll adds at most a box of rows.
  w->vscroll = std::numeric_limits<int32_t>::min();
  // The scroll was set to the smallest 32-bit integer, which has no positive counterpart, so
  // turning it into extra rows takes a clamp and not a plain change of sign.
  adjust_frame_glyphs(f);
  EXPECT_MATRICES_SOUND(f);
  EXPECT_LE(m->row_count, 2 * (box + 15) / 16 + 5);
  free_glyphs(f);
  EXPECT_TRUE(NILP(f->tab_bar_window));
  EXPECT_EQ(w->current_matrix, nullptr);
}

TEST_F(FrameMatrices, BarWindowsSitWhereTheirBarsAre) {
  static terminal *t = test_terminal(terminal_x_window, "matrix-test-x");
  struct frame *f = XFRAME(live_frame(true, t));
  f->column_width = 8, f->line_height = 16;
  adjust_frame_size(f, 640, 480, 5, false, Qnil);
  f->menu_bar_lines = 1, f->menu_bar_height = 10;
  f->tab_bar_lines = 1, f->tab_bar_height = 16;
  f->tool_bar_lines = 1, f->tool_bar_height = 20;
  lisp_object position = intern("tab-bar-position");
  // Each row: tab-bar-position, where the tool bar is, then the two bars' top pixels and lines.
  struct bar_case {
    // The menu bar is 10 pixels high, the tab bar 16 and the tool bar 20. With the tab bar first,
    // the tool bar starts at 10 + 16 = 26; with the tool bar first, the tab bar starts at 10 + 20
    // = 30. A tool bar at the bottom leaves the tab bar right below the menu bar whatever
    // tab-bar-position says.
    lisp_object tab_bar_position, tool_bar_position;
    int tab_top, tab_line, tool_top, tool_line;
  } cases[] = {
      {Qnil, Qtop, 10, 1, 26, 2},
      {Qt, Qtop, 30, 2, 10, 1},
      {Qnil, Qbottom, 10, 1, f->native_height - 20, f->text_lines - 1},
      {Qt, Qbottom, 10, 1, f->native_height - 20, f->text_lines - 1},
  };
  for (const bar_case &c : cases) {
    SCOPED_TRACE(repr(c.tab_bar_position) + " " + repr(c.tool_bar_position));
    Fset(position, c.tab_bar_position);
    f->tool_bar_position = c.tool_bar_position;
    adjust_frame_glyphs(f);
    window *tab = XWINDOW(f->tab_bar_window), *tool = XWINDOW(f->tool_bar_window);
    EXPECT_EQ(tab->pixel_top, c.tab_top);
    EXPECT_EQ(tab->top_line, c.tab_line);
    EXPECT_EQ(tool->pixel_top, c.tool_top);
    EXPECT_EQ(tool->top_line, c.tool_line);
    EXPECT_EQ(tool->pixel_height, 20);
    EXPECT_MATRICES_SOUND(f);
  }
  // tab-bar-position is a Lisp global that outlives the frame, so it goes back to nil for the
  // tests that follow.
  Fset(position, Qnil);
  f->tool_bar_position = Qtop;
  free_glyphs(f);
}

TEST_F(FrameMatrices, GlyphMemoryIsFreedOnceAtTheEnd) {
  frame *a = tty_frame(20, 6), *b = tty_frame(30, 8);
  ASSERT_FALSE(NILP(split(b->selected_window, 3, false)));
  lisp_object all = Vframe_list;
  // The frame list is narrowed to these two frames, so that check_glyph_memory does not free the
  // glyphs of frames that other tests still use. The checks up to the restore use EXPECT, so a
  // failing one does not skip it.
  Vframe_list = list2(make_lisp_frame(a), make_lisp_frame(b));
  frame_matrix_frame = b;  // as a text-terminal update leaves it
  check_glyph_memory();
  for (frame *f : {a, b}) {
    EXPECT_FALSE(frame_glyphs_initialized(f));
    EXPECT_EQ(f->desired_pool, nullptr);
    EXPECT_EQ(f->current_matrix, nullptr);
    for (lisp_object l = Fwindow_list(make_lisp_frame(f), Qt, Qnil); CONSP(l); l = XCDR(l))
      EXPECT_EQ(XWINDOW(XCAR(l))->current_matrix, nullptr);
  }
  EXPECT_EQ(frame_matrix_frame, nullptr);
  check_glyph_memory();  // nothing left to free twice
  // Freeing a frame that has no glyphs left must do nothing.
  free_glyphs(a);
  Vframe_list = all;
}

}  // namespace
