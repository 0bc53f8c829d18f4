// The frame update of text terminals against a model screen: the terminal
// hooks apply each operation to a grid, so random scripts must leave the
// grid equal to what was asked for on every kind of terminal; also where
// pending input preempts, what is written first, the cursor, unknown lines,
// insertion against rewriting, coloured blanks, menus, the mouse and redrawing.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "alloc.h"
#include "data.h"
#include "dispnew.h"
#include "eval.h"
#include "face.h"
#include "frame.h"
#include "frame_world.h"
#include "globals.h"
#include "key_input.h"
#include "keyboard.h"
#include "lisp_world.h"
#include "lread.h"
#include "screen_script.h"
#include "term.h"
#include "terminal.h"
#include "window.h"
#include "xdisp.h"
#include "xfaces.h"

namespace {

// One terminal operation as the hooks saw it.
struct op {
  char kind;  // c cursor, w write, i insert, d delete, e clear to end of line, l lines, t window, f clear frame
  int row, col, n;
};

// The screen the hooks draw on.
struct model {
  screen grid;
  int row = 0, col = 0, window = 0;  // window: lines that line operations reach, 0 all
  std::vector<op> log;
  int inject_at_row = -1;  // queue a key while writing this row
};
model *the_model;

void model_cursor_to(frame *, int vpos, int hpos) {
  the_model->row = vpos, the_model->col = hpos;
  the_model->log.push_back({'c', vpos, hpos, 0});
}

screen_line &cursor_line() { return the_model->grid[size_t(the_model->row)]; }

void model_write(frame *, glyph *g, int len) {
  model &m = *the_model;
  m.log.push_back({'w', m.row, m.col, len});
  if (m.row == m.inject_at_row) store_ascii_key('x', Qnil), m.inject_at_row = -1;
  for (int i = 0; i < len; i++, m.col++) {
    ASSERT_LT(m.col, int(cursor_line().size())) << "written past the line at row " << m.row;
    cursor_line()[size_t(m.col)] = {g[i].code.ch, int(g[i].face_id), bool(g[i].padding)};
  }
}

void model_insert(frame *, glyph *g, int len) {
  model &m = *the_model;
  m.log.push_back({'i', m.row, m.col, len});
  screen_line &line = cursor_line();
  for (int i = 0; i < len; i++) {
    screen_cell c;
    if (g) c = {g[i].code.ch, int(g[i].face_id), bool(g[i].padding)};
    line.insert(line.begin() + m.col + i, c);
  }
  line.resize(the_model->grid[0].size());
  if (g) m.col += len;
}

void model_delete(frame *, int n) {
  model &m = *the_model;
  m.log.push_back({'d', m.row, m.col, n});
  screen_line &line = cursor_line();
  size_t cols = line.size();
  line.erase(line.begin() + m.col, line.begin() + std::min<size_t>(cols, size_t(m.col + n)));
  line.resize(cols);
}

void model_clear_eol(frame *, int) {
  model &m = *the_model;
  m.log.push_back({'e', m.row, m.col, 0});
  screen_line &line = cursor_line();
  for (size_t c = size_t(m.col); c < line.size(); c++) line[c] = {};
}

void model_ins_del_lines(frame *, int vpos, int n) {
  model &m = *the_model;
  m.log.push_back({'l', vpos, 0, n});
  int end = m.window ? m.window : int(m.grid.size());
  size_t cols = m.grid[0].size();
  if (n > 0) {
    for (int i = 0; i < n; i++) {
      m.grid.erase(m.grid.begin() + end - 1);
      m.grid.insert(m.grid.begin() + vpos, screen_line(cols));
    }
  } else {
    for (int i = 0; i < -n; i++) {
      m.grid.erase(m.grid.begin() + vpos);
      m.grid.insert(m.grid.begin() + end - 1, screen_line(cols));
    }
  }
}

void model_set_window(frame *, int size) {
  the_model->window = size;
  the_model->log.push_back({'t', size, 0, 0});
}

void model_clear_frame(frame *) {
  the_model->grid = blank_screen(int(the_model->grid.size()), int(the_model->grid[0].size()));
  the_model->log.push_back({'f', 0, 0, 0});
}

template <typename F>
terminal_hook hook(F *f) {
  return reinterpret_cast<terminal_hook>(f);
}

// What a fake terminal can do.
struct abilities {
  const char *name;
  bool lines, chars, region, null_glitch, memory_below;
};

class FrameUpdate : public window_world_test {
 protected:
  void SetUp() override {
    window_world_test::SetUp();
    saved_baud = baud_rate;
    Fset(intern("redisplay-dont-pause"), Qnil);
    Fset(intern("cursor-in-echo-area"), Qnil);
    Fdiscard_input();
  }
  void TearDown() override {
    Fdiscard_input();
    Fset(intern("redisplay-dont-pause"), Qnil);
    Fset(intern("cursor-in-echo-area"), Qnil);
    baud_rate = saved_baud;
    drop_terminal();
    window_world_test::TearDown();
  }
  // Delete the model terminal with its frame, the test's first frame selected again.
  void drop_terminal() {
    frame_matrix_frame = nullptr;
    Fselect_window(saved_window, Qt);
    if (term) {
      term->display_info = nullptr;
      delete_terminal(term);
      term = nullptr;
    }
    if (rec) {
      free_tty_strings(rec);
      std::free(rec->name);
      xfree(rec);
      rec = nullptr;
    }
    the_model = nullptr;
  }

  // A selected frame of COLS x LINES on a model terminal with abilities A.
  frame *model_frame(const abilities &a, int cols, int lines) {
    rec = static_cast<tty *>(xzalloc(sizeof(tty)));
    rec->top_frame = Qnil;
    rec->can_ins_del_lines = a.lines;
    rec->can_ins_del_chars = a.chars;
    rec->can_scroll_region = a.region;
    rec->insert_null_glitch = a.null_glitch;
    rec->memory_below = a.memory_below;
    // Costs as a terminal of this kind would have them.
    if (a.lines) rec->caps.al = strdup("\033[L"), rec->caps.dl = strdup("\033[M");
    if (a.region) rec->caps.cs = strdup("\033[%i%p1%d;%p2%dr");
    if (a.chars) rec->caps.ic = strdup("\033[@"), rec->caps.dc = strdup("\033[P");
    term = text_terminal_on(rec, a.name);
    term->cursor_to_hook = term->raw_cursor_to_hook = hook(model_cursor_to);
    term->write_glyphs_hook = hook(model_write);
    term->insert_glyphs_hook = hook(model_insert);
    term->delete_glyphs_hook = hook(model_delete);
    term->clear_end_of_line_hook = hook(model_clear_eol);
    term->ins_del_lines_hook = hook(model_ins_del_lines);
    term->set_terminal_window_hook = hook(model_set_window);
    term->clear_frame_hook = hook(model_clear_frame);
    lisp_object frame = live_frame(true, term);
    Fselect_frame(frame, Qt);
    frame_obj = frame;
    struct frame *f = XFRAME(frame);
    f->after_make_frame = true;
    change_frame_size(f, cols, lines, false, false, true);
    calculate_costs(f);
    screen_model.grid = blank_screen(lines, cols);
    the_model = &screen_model;
    // The screen starts cleared and known.
    for (int r = 0; r < lines; r++) {
      glyph_row *row = matrix_row(f->current_matrix, r);
      row->enabled = true;
      row->area_used[area_text] = 0;
    }
    fake_current_matrices(XWINDOW(f->root_window));
    return f;
  }
  // Bring the model screen to S through update_frame.
  bool show(frame *f, const screen &s, bool force = false, bool inhibit_id = false,
            const std::vector<bool> *enabled = nullptr) {
    screen_model.log.clear();
    set_desired_screen(f, s, enabled);
    return update_frame(f, force, inhibit_id);
  }
  std::vector<int> rows_written() const {
    std::vector<int> rows;
    for (const op &o : screen_model.log)
      if ((o.kind == 'w' || o.kind == 'e') && (rows.empty() || rows.back() != o.row)) rows.push_back(o.row);
    return rows;
  }
  int count(char kind) const {
    return int(std::count_if(screen_model.log.begin(), screen_model.log.end(), [&](const op &o) { return o.kind == kind; }));
  }
  model screen_model;
  tty *rec = nullptr;
  terminal *term = nullptr;
  lisp_object frame_obj = Qnil;
  int64_t saved_baud = 0;
};

const abilities kinds[] = {
    {"/dev/model-full", true, true, true, false, false},     {"/dev/model-noregion", true, true, false, false, false},
    {"/dev/model-nothing", false, false, false, false, false}, {"/dev/model-glitch", true, true, true, true, false},
    {"/dev/model-below", true, false, false, false, true},
};

TEST_F(FrameUpdate, RandomScriptsLeaveTheScreenAsAskedOnEveryKindOfTerminal) {
  const unsigned seeds[] = {1, 7, 42, 1234};
  int steps = gc_stress ? 8 : 40;
  std::map<char, int> used;
  for (const abilities &a : kinds) {
    for (int baud : {1200, 38400}) {
      for (unsigned seed : seeds) {
        SCOPED_TRACE(std::string(a.name) + " baud " + std::to_string(baud) + " seed " + std::to_string(seed));
        baud_rate = baud;
        frame *f = model_frame(a, 30, 12);
        std::mt19937 rng(seed);
        change_kinds k{4, true};
        screen s = text_screen(12, 30, rng, 4, true);
        for (int step = 0; step < steps; step++) {
          std::string what = step ? random_change(s, rng, k) : "first screen";
          // Rows left as they are need not be produced again.
          std::vector<bool> enabled(s.size(), true);
          screen before = current_screen(f);
          for (size_t r = 0; r < s.size(); r++)
            if (before[r] == s[r] && rng() % 2) enabled[r] = false;
          EXPECT_FALSE(show(f, s, false, false, &enabled)) << what;
          ASSERT_EQ(screen_text(screen_model.grid), screen_text(s)) << "after " << what << " at step " << step;
          ASSERT_TRUE(screen_model.grid == s) << "faces differ after " << what << " at step " << step;
          ASSERT_TRUE(current_screen(f) == s) << "the current matrix after " << what;
          ASSERT_STREQ(check_glyph_matrices(f), nullptr);
          EXPECT_TRUE(display_completed);
          for (const op &o : screen_model.log) used[o.kind]++;
        }
        drop_terminal();
      }
    }
  }
  // Every kind of operation took part (the stress build's walks are too short to promise it).
  if (!gc_stress) {
    for (char kind : std::string("cwidelt")) EXPECT_GT(used[kind], 0) << kind;
  }
}

// The hash, cost and text end the plan remembers in each row must be those
// of the glyphs the row holds whenever the row says they are good: rows
// travel between the matrices and are moved by line scrolling.
TEST_F(FrameUpdate, RememberedLineFiguresFollowTheirRows) {
  std::mt19937 rng(99);
  frame *f = model_frame(kinds[0], 30, 12);
  change_kinds k{4, true};
  screen s = text_screen(12, 30, rng, 4, true);
  int checked = 0;
  for (int step = 0; step < (gc_stress ? 8 : 30); step++) {
    if (step) random_change(s, rng, k);
    ASSERT_FALSE(show(f, s));
    for (int r = 0; r < 12; r++) {
      SCOPED_TRACE("step " + std::to_string(step) + " row " + std::to_string(r));
      glyph_row *row = matrix_row(f->current_matrix, r);
      uint32_t hash;
      int cost;
      bool good = row->content_hash != 0 && row->plan_hash_of == row->content_hash;
      line_plan_figures(f, f->current_matrix, r, &hash, &cost);
      EXPECT_EQ(hash, line_hash_code(f, row));
      EXPECT_EQ(cost, line_draw_cost(f, f->current_matrix, r));
      int end = row->area_used[area_text];
      while (end > 0 && glyph_blank_p(row->areas[area_text] + end - 1)) end--;
      EXPECT_EQ(row_text_end(f, f->current_matrix, r), end);
      checked += good;
    }
  }
  EXPECT_GT(checked, 0);  // some figures came from the rows, not afresh
}

// A screen whose every line differs from SEED's, so every row is written.
screen numbered_screen(int rows, int cols, char letter) {
  screen s = blank_screen(rows, cols);
  for (int r = 0; r < rows; r++)
    for (int c = 0; c < 5; c++) s[size_t(r)][size_t(c)].ch = uint32_t(letter + (r + c) % 20);
  return s;
}

TEST_F(FrameUpdate, PendingInputPreemptsAtTheRowsTheBaudRateGives) {
  // Rows 0..22 are the window's, 23 the echo area's.  Input arrives while
  // row INJECT is written; the update goes on to the next row at which it
  // looks, writes it, and stops (-1: it never looks again).
  struct preempt_case {
    int baud, inject, last_written;
  } cases[] = {
      {9600, 2, 6},  {9600, 0, 1},   {9600, 20, 21}, {9600, 21, -1}, {2400, 2, 3},
      {2400, 3, 5},  {1200, 0, 1},   {1200, 5, 6},   {300, 21, 22},  {38400, 2, 18},
  };
  for (const preempt_case &c : cases) {
    SCOPED_TRACE("baud " + std::to_string(c.baud) + " input at row " + std::to_string(c.inject));
    baud_rate = c.baud;
    frame *f = model_frame(kinds[0], 20, 24);
    screen old_screen = numbered_screen(24, 20, 'a');
    ASSERT_FALSE(show(f, old_screen, true));
    screen_model.inject_at_row = c.inject;
    bool preempted = show(f, numbered_screen(24, 20, 'A'), false, true);
    std::vector<int> rows = rows_written();
    ASSERT_FALSE(rows.empty());
    EXPECT_EQ(rows.front(), 23) << "the echo area goes first";
    int last = c.last_written < 0 ? 22 : c.last_written;
    std::vector<int> expected = {23};
    for (int r = 0; r <= last; r++) expected.push_back(r);
    EXPECT_EQ(rows, expected);
    bool stopped_early = c.last_written >= 0 && c.last_written < 22;
    EXPECT_EQ(preempted, stopped_early);
    EXPECT_EQ(display_completed, !stopped_early);
    // Rows not reached keep what the screen shows, and their desired rows are gone.
    screen now = current_screen(f);
    for (int r = last + 1; r < 23; r++) EXPECT_TRUE(now[size_t(r)] == old_screen[size_t(r)]) << r;
    for (int r = 0; r < 24; r++) EXPECT_FALSE(matrix_row(f->desired_matrix, r)->enabled) << r;
    Fdiscard_input();
    drop_terminal();
  }
}

TEST_F(FrameUpdate, InputPendingBeforehandAndTheDontPauseSwitch) {
  baud_rate = 9600;
  frame *f = model_frame(kinds[0], 20, 10);
  screen first = numbered_screen(10, 20, 'a');
  ASSERT_FALSE(show(f, first, true));
  store_ascii_key('x', Qnil);
  // Nothing is written while input waits, and the next redisplay produces it all again.
  EXPECT_TRUE(show(f, numbered_screen(10, 20, 'A')));
  EXPECT_TRUE(screen_model.log.empty());
  EXPECT_FALSE(display_completed);
  EXPECT_TRUE(current_screen(f) == first);
  EXPECT_FALSE(XWINDOW(f->root_window)->needs_screen_update);
  // A forced update and `redisplay-dont-pause' both write everything.
  EXPECT_FALSE(show(f, numbered_screen(10, 20, 'A'), true));
  EXPECT_EQ(screen_text(screen_model.grid), screen_text(numbered_screen(10, 20, 'A')));
  Fset(intern("redisplay-dont-pause"), Qt);
  screen_model.inject_at_row = 1;
  EXPECT_FALSE(show(f, numbered_screen(10, 20, 'K')));
  EXPECT_EQ(screen_text(screen_model.grid), screen_text(numbered_screen(10, 20, 'K')));
  EXPECT_TRUE(display_completed);
}

TEST_F(FrameUpdate, TheCursorGoesToTheWindowsCursorOrAfterTheEchoAreaText) {
  frame *f = model_frame(kinds[0], 20, 10);
  window *w = XWINDOW(f->selected_window);
  w->cursor = {0, 0, 4, 3};
  screen s = numbered_screen(10, 20, 'a');
  ASSERT_FALSE(show(f, s));
  EXPECT_EQ(screen_model.row, w->top_line + 3);
  EXPECT_EQ(screen_model.col, w->left_col + 4);
  // A cursor row outside the window leaves the cursor where writing left it.
  w->cursor = {0, 0, 2, w->total_lines};
  s[1][10].ch = 'Q';
  ASSERT_FALSE(show(f, s));
  EXPECT_EQ(screen_model.log.back().kind, 'w');

  // In the echo area: after its last glyph, the end-of-line blank and the
  // fill spaces (negative positions) not counted.
  Fset(intern("cursor-in-echo-area"), Qt);
  echo_area_window = f->minibuffer_window;
  struct echo_case {
    int text;  // glyphs of text in the echo row; the end-of-line blank follows
    int row, col;
  } cases[] = {{6, 9, 6}, {1, 9, 1}, {19, 9, 19}, {20, 9, 19}};
  for (const echo_case &c : cases) {
    SCOPED_TRACE(std::to_string(c.text) + " glyphs");
    window *mini = XWINDOW(f->minibuffer_window);
    glyph_row *row = matrix_row(mini->desired_matrix, 0);
    int width = row_area_capacity(row, area_text);
    for (int i = 0; i < width; i++) {
      glyph g = space_glyph;
      if (i < c.text) g.code.ch = 'e';
      g.position = i <= c.text ? i : -1;
      row->areas[area_text][i] = g;
    }
    row->area_used[area_text] = int16_t(width);
    row->enabled = true;
    mini->needs_screen_update = true;
    screen_model.log.clear();
    ASSERT_FALSE(update_frame(f, true, false));
    EXPECT_EQ(screen_model.row, c.row);
    EXPECT_EQ(screen_model.col, c.col);
  }
  echo_area_window = Qnil;
}

TEST_F(FrameUpdate, ALineOfUnknownContentsIsWrittenWholeAndCleared) {
  for (bool full : {false, true}) {
    SCOPED_TRACE(full ? "full width" : "short");
    frame *f = model_frame(kinds[0], 20, 6);
    screen s = blank_screen(6, 20);
    int len = full ? 20 : 7;
    for (int c = 0; c < len; c++) s[2][size_t(c)].ch = uint32_t('a' + c);
    screen_model.grid[2][15].ch = '#';  // what the screen really shows
    matrix_row(f->current_matrix, 2)->enabled = false;
    ASSERT_FALSE(show(f, s));
    std::vector<op> on_row;
    for (const op &o : screen_model.log)
      if (o.row == 2) on_row.push_back(o);
    ASSERT_GE(on_row.size(), 3u);
    EXPECT_EQ(on_row[0].kind, 'c');
    EXPECT_EQ(on_row[0].col, 0);
    EXPECT_EQ(on_row[1].kind, 'w');
    EXPECT_EQ(on_row[1].n, len);
    EXPECT_EQ(on_row[2].kind, 'c');  // after the text, or back to column 0 after a full-width write
    EXPECT_EQ(on_row[2].col, full ? 0 : len);
    EXPECT_EQ(count('e'), full ? 0 : 1);
    EXPECT_EQ(screen_text(screen_model.grid), screen_text(s));
    drop_terminal();
  }
}

TEST_F(FrameUpdate, TextInsertedMidLineIsInsertedOnlyWhenThatIsCheaper) {
  // The same change on a terminal whose insertion is cheap and on one where
  // it costs more than the characters it would save.
  for (bool cheap : {true, false}) {
    SCOPED_TRACE(cheap ? "cheap insertion" : "dear insertion");
    frame *f = model_frame(kinds[1], 60, 6);
    if (!cheap) {
      std::free(rec->caps.ic);
      rec->caps.ic = nullptr;
      rec->caps.IC = strdup("\033[%p1%d@..........................................................");
      calculate_costs(f);
    }
    screen s = blank_screen(6, 60);
    std::string text = "the quick brown fox jumps over the lazy dog and on";
    for (size_t c = 0; c < text.size(); c++) s[1][c].ch = uint32_t(text[c]);
    ASSERT_FALSE(show(f, s, true));
    screen_line &line = s[1];
    line.insert(line.begin() + 4, {{'v'}, {'e'}, {'r'}, {'y'}, {' '}});
    line.resize(60);
    ASSERT_FALSE(show(f, s, true));
    EXPECT_EQ(screen_text(screen_model.grid), screen_text(s));
    int written = 0;
    for (const op &o : screen_model.log)
      if (o.kind == 'w' || o.kind == 'i') written += o.kind == 'w' ? o.n : 0;
    if (cheap) {
      EXPECT_EQ(count('i'), 1);
      EXPECT_LE(written, 5);
    } else {
      EXPECT_EQ(count('i'), 0);
      EXPECT_GE(written, int(text.size()) - 4);
    }
    drop_terminal();
  }
}

TEST_F(FrameUpdate, LineEditsOnATerminalWithCheapInsertionAndDeletion) {
  // Each case: the old line, the new one, and whether characters must be
  // inserted or deleted (rather than all rewritten) for it to be cheap.
  struct edit_case {
    const char *old_line, *new_line;
    bool ins_del;
  } cases[] = {
      // Indented and shorter further on, in a line that reaches the last column.
      {"abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ01234", "  abXlmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ01234", true},
      {"    abcdefghijklmnop", "abcdefghijklmnop", true},   // indentation removed
      {"the quick brown fox jumps", "the quick red brown fox jumps", true},
      {"the quick brown fox jumps", "the brown fox jumps", true},
      {"abcdefghijklmnopqrstuvwxyz0123456789", "abcdefghijklmnopqrstuvwxyz012345678X", false},
      {"short", "a line that now reaches the last column of its row here!!", false},
      {"   indented text here", "      indented text here", true},
      {"", "   fresh", false},
      {"gone entirely", "", false},
  };
  for (const edit_case &c : cases) {
    SCOPED_TRACE(std::string(c.old_line) + " -> " + c.new_line);
    frame *f = model_frame(kinds[1], 57, 5);
    for (char *&cap : {std::ref(rec->caps.ic), std::ref(rec->caps.dc)}) std::free(cap), cap = nullptr;
    rec->caps.IC = strdup("\033[%p1%d@");
    rec->caps.DC = strdup("\033[%p1%dP");
    calculate_costs(f);
    screen s = blank_screen(5, 57);
    for (size_t i = 0; c.old_line[i]; i++) s[2][i].ch = uint32_t(c.old_line[i]);
    ASSERT_FALSE(show(f, s, true));
    s[2] = screen_line(57);
    for (size_t i = 0; c.new_line[i]; i++) s[2][i].ch = uint32_t(c.new_line[i]);
    ASSERT_FALSE(show(f, s, true));
    EXPECT_EQ(screen_text(screen_model.grid), screen_text(s));
    if (c.ins_del) {
      EXPECT_GT(count('i') + count('d'), 0);
    }
    drop_terminal();
  }
}

TEST_F(FrameUpdate, BlanksAreWrittenWhenTheDefaultFaceHasItsOwnBackground) {
  for (bool coloured : {false, true}) {
    SCOPED_TRACE(coloured ? "coloured background" : "terminal background");
    frame *f = model_frame(kinds[0], 20, 6);
    face_cache *saved = f->face_cache_;
    lisp_object attrs[FACE_ATTRIBUTE_COUNT];
    for (lisp_object &a : attrs) a = Qunspecified;
    face *def = make_realized_face(attrs);
    def->foreground = FACE_TTY_DEFAULT_FG_COLOR;
    def->background = coloured ? 4 : FACE_TTY_DEFAULT_BG_COLOR;
    face *one[1] = {def};
    face_cache cache{};
    cache.by_id = one;
    cache.by_id_used = 1;
    f->face_cache_ = &cache;
    screen s = blank_screen(6, 20);
    for (int c = 3; c < 9; c++) s[1][size_t(c)].ch = 'x';
    ASSERT_FALSE(show(f, s, true));
    // The line loses its last characters and gains indentation.
    for (int c = 6; c < 9; c++) s[1][size_t(c)].ch = ' ';
    s[1][2].ch = ' ';
    s[1].insert(s[1].begin(), screen_cell{});
    s[1].resize(20);
    ASSERT_FALSE(show(f, s, true));
    EXPECT_EQ(screen_text(screen_model.grid), screen_text(s));
    // Coloured blanks are drawn, never left to clearing or insertion.
    EXPECT_EQ(count('e') == 0 && count('i') == 0, coloured);
    // Leading blanks are not shared indentation: writing starts at column 0.
    auto first_write = std::find_if(screen_model.log.begin(), screen_model.log.end(),
                                    [](const op &o) { return o.kind == 'w'; });
    ASSERT_NE(first_write, screen_model.log.end());
    EXPECT_EQ(first_write->col == 0, coloured) << first_write->col;
    f->face_cache_ = saved;
    xfree(def);
    drop_terminal();
  }
}

TEST_F(FrameUpdate, LinesMovedByALineAreScrolledNotRewritten) {
  for (const abilities &a : {kinds[0], kinds[1]}) {
    SCOPED_TRACE(a.name);
    baud_rate = 38400;
    frame *f = model_frame(a, 40, 20);
    std::mt19937 rng(3);
    screen s = text_screen(20, 40, rng, 1, false);
    for (int r = 0; r < 19; r++) s[size_t(r)][0] = {uint32_t('A' + r), 0, false}, s[size_t(r)][30] = {'#', 0, false};
    ASSERT_FALSE(show(f, s, true));
    s.erase(s.begin());
    s.insert(s.begin() + 18, screen_line(40, screen_cell{'n'}));
    ASSERT_FALSE(show(f, s));
    EXPECT_EQ(screen_text(screen_model.grid), screen_text(s));
    EXPECT_GE(count('l'), 1);
    EXPECT_LE(int(rows_written().size()), 3);
    drop_terminal();
  }
}

TEST_F(FrameUpdate, TallFramesPlanTheirScrollingOnTheHeap) {
  baud_rate = 38400;
  frame *f = model_frame(kinds[0], 12, 1100);
  std::mt19937 rng(5);
  screen s = text_screen(1100, 12, rng, 1, false);
  for (int r = 0; r < 1099; r++) s[size_t(r)][0] = {uint32_t('A' + r % 26), 0, false};
  ASSERT_FALSE(show(f, s, true));
  s.erase(s.begin() + 100, s.begin() + 103);
  for (int i = 0; i < 3; i++) s.insert(s.begin() + 1096, screen_line(12, screen_cell{'z'}));
  ASSERT_FALSE(show(f, s));
  EXPECT_EQ(screen_text(screen_model.grid), screen_text(s));
  EXPECT_GE(count('l'), 1);
}

TEST_F(FrameUpdate, MenusTheMouseAndRedrawing) {
  frame *f = model_frame(kinds[0], 20, 8);
  screen s = numbered_screen(8, 20, 'a');
  ASSERT_FALSE(show(f, s, true));

  // Under a menu: forced despite input, the cursor put where asked.
  s[3][1].ch = 'M';
  set_desired_screen(f, s);
  build_frame_matrix(f);
  store_ascii_key('x', Qnil);
  screen_model.log.clear();
  update_frame_with_menu(f, 5, 7);
  EXPECT_EQ(screen_text(screen_model.grid), screen_text(s));
  EXPECT_EQ(screen_model.row, 5);
  EXPECT_EQ(screen_model.col, 7);
  EXPECT_TRUE(display_completed);
  ASSERT_FALSE(screen_model.log.empty());
  EXPECT_EQ(screen_model.log.front().kind, 'c');
  EXPECT_EQ(screen_model.log.front().row, 0);
  Fdiscard_input();

  // Help text that disappears makes an event; none before or after makes none.
  struct mouse_case {
    lisp_object before;
    bool event;
  } cases[] = {{Qnil, false}, {build_string("old help"), true}};
  for (const mouse_case &c : cases) {
    help_echo_string = c.before;
    int queued = kbd_buffer_nr_stored();
    EXPECT_EQ(update_mouse_position(f, 3, 2), c.event);
    EXPECT_TRUE(EQ(previous_help_echo_string, c.before));
    EXPECT_TRUE(NILP(help_echo_string));
    EXPECT_EQ(kbd_buffer_nr_stored(), queued + (c.event ? 1 : 0));
  }
  Fdiscard_input();

  // A redraw clears the screen, forgets it and asks for all of it again.
  screen_model.log.clear();
  redraw_frame(f);
  EXPECT_EQ(count('f'), 1);
  EXPECT_TRUE(XWINDOW(f->root_window)->needs_screen_update);
  EXPECT_FALSE(f->garbaged);
  for (int r = 0; r < 8; r++) EXPECT_FALSE(matrix_row(f->current_matrix, r)->enabled) << r;
  ASSERT_FALSE(show(f, s));
  EXPECT_EQ(screen_text(screen_model.grid), screen_text(s));
}

}  // namespace
