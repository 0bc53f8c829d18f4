// Motion within a display line on a text-terminal frame: where word wrap,
// truncation and reordering stop the iterator, and a check that motion by
// position and by x agrees with the row display_line lays out.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "alloc.h"
#include "buffer.h"
#include "character.h"
#include "data.h"
#include "dispnew.h"
#include "element_trace.h"
#include "eval.h"
#include "frame.h"
#include "frame_world.h"
#include "globals.h"
#include "iterator.h"
#include "lisp_world.h"
#include "lread.h"
#include "matrix_dump.h"
#include "pixel_glyphs.h"
#include "pixel_window_world.h"
#include "rerid.h"
#include "term.h"
#include "terminal.h"
#include "tty_frames.h"
#include "tty_window_world.h"
#include "window.h"
#include "xdisp.h"
#include "xfaces.h"

namespace {

class MoveLine : public bidi_window_test {
 protected:
  void SetUp() override {
    bidi_window_test::SetUp();
    show("");
  }
  // A fresh buffer holding TEXT in W, wrapped as WRAP says (0 truncate, 1 word, 2 window).
  void show(const char *text, int wrap = 2) {
    ASSERT_EQ(window_showing(text), w);
    Fgoto_char(make_fixnum(1));
    Fset(intern("truncate-lines"), wrap == 0 ? Qt : Qnil);
    Fset(intern("word-wrap"), wrap == 1 ? Qt : Qnil);
    adjust_frame_glyphs(f);
  }
  void expect_motion_agrees_with_row(const std::string &text, int cols, int wrap, int hscroll, bool reorder);
  // IT at CHARPOS (the start of a line) of W, as redisplay starts a window there.
  void start_at(int64_t charpos = 1) {
    clear_glyph_matrix(w->desired_matrix);
    w->cursor.vpos = -1;
    start_display(&it, w, {charpos, int64_t(CHAR_TO_BYTE(charpos))});
  }

};

const char *name(int r) {
  static const char *const names[] = {"undefined", "pos-reached", "x-reached", "continued", "truncated", "newline"};
  return r >= 0 && r <= 5 ? names[r] : "?";
}

TEST_F(MoveLine, WordWrapStopsAtTheWrapPoint) {
  resize(10);
  // "aaa bbb ccc" in 10 columns shows "aaa bbb" and "ccc".
  const struct {
    int64_t to_pos;
    int to_x, op;
    move_result want;
    int64_t want_pos;
    int want_x;
  } cases[] = {
      {10, -1, move_op_pos, move_line_continued, 9, 8},   // in the wrapped word: back at its start
      {9, -1, move_op_pos, move_line_continued, 9, 8},    // the wrapped word's first letter
      {6, -1, move_op_pos, move_pos_reached, 6, 5},       // on the first screen line
      {-1, 5, move_op_x, move_x_reached, 6, 5},
      {-1, 9, move_op_x, move_line_continued, 9, 8},      // past the last word of the line
      {1000, 2, move_op_pos | move_op_x, move_x_reached, 3, 2},  // 1000: the end of the text
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(std::to_string(c.to_pos) + " x " + std::to_string(c.to_x));
    show("aaa bbb ccc\nd", 1);
    start_at();
    glyph_row *row = it.glyph_row;
    this_line_min_pos = {1000, 1000};
    move_result got = move_it_in_display_line_to(&it, c.to_pos == 1000 ? ZV : c.to_pos, c.to_x, c.op);
    EXPECT_STREQ(name(got), name(c.want));
    EXPECT_EQ(it.current.pos.charpos, c.want_pos);
    EXPECT_EQ(it.current_x, c.want_x);
    EXPECT_EQ(it.glyph_row, row);  // put back
    EXPECT_EQ(this_line_min_pos.charpos, 1);
  }
}

TEST_F(MoveLine, MoveInDisplayLineKeepsAnXTargetOnTheScreenLine) {
  resize(10);
  for (int to_x : {9, 30}) {
    SCOPED_TRACE(to_x);
    show("aaa bbb ccc\nd", 1);
    start_at();
    move_it_in_display_line(&it, -1, to_x, move_op_x);
    // Still on "aaa bbb", before the wrap at position 9.
    EXPECT_LT(it.current.pos.charpos, 9);
    EXPECT_LT(it.current_x, 8);
    EXPECT_GE(it.current.pos.charpos, 7);
  }
}

TEST_F(MoveLine, TruncationStopsOnTheFirstElementPastTheEdge) {
  resize(10);
  const struct {
    const char *text;
    int64_t to_pos;
    move_result want;
  } cases[] = {
      {"abcdefghijklmnop\nx", 15, move_line_truncated},
      {"abcdefghijklmnop\nx", 4, move_pos_reached},
      {"abc\nx", 15, move_newline_or_cr},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.text);
    show(c.text, 0);
    start_at();
    move_result got = move_it_in_display_line_to(&it, c.to_pos, -1, move_op_pos);
    EXPECT_STREQ(name(got), name(c.want));
    if (c.want == move_line_truncated) {
      EXPECT_GE(it.current_x, it.last_visible_x);
      // One column per letter: the element past the edge is the letter at that column.
      EXPECT_EQ(it.current.pos.charpos, it.current_x + 1);
    } else if (c.want == move_pos_reached) {
      EXPECT_EQ(it.current.pos.charpos, c.to_pos);
      EXPECT_EQ(it.current_x, c.to_pos - 1);
    } else {
      EXPECT_EQ(it.ch, '\n');
      EXPECT_EQ(it.current_x, 3);
    }
  }
}

TEST_F(MoveLine, AnXInALineOfOnlyItsNewline) {
  const struct {
    int to_x;
    move_result want;
  } cases[] = {{0, move_x_reached}, {3, move_newline_or_cr}};
  for (int wrap : {0, 1, 2})
    for (const auto &c : cases) {
      SCOPED_TRACE(std::to_string(wrap) + " x " + std::to_string(c.to_x));
      show("\nabc", wrap);
      start_at();
      EXPECT_STREQ(name(move_it_in_display_line_to(&it, -1, c.to_x, move_op_x)), name(c.want));
      EXPECT_EQ(it.current.pos.charpos, 1);
      EXPECT_EQ(it.current_x, 0);
    }
}

TEST_F(MoveLine, FastHorizontalMotionOnShortLines) {
  const struct {
    const char *text;
    int64_t nchars;
    move_result want;
    int64_t want_pos;
  } cases[] = {
      {"abc\ndef", 5, move_newline_or_cr, 4},
      {"abc\ndef", 3, move_x_reached, 4},  // short of the end of the newline
      {"abc\ndef", 2, move_x_reached, 3},
      {"abc\n", 9, move_newline_or_cr, 4},  // the last newline of the text
      {"abc", 9, move_pos_reached, 4},
      {"", 1, move_pos_reached, 1},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(std::string(c.text) + " by " + std::to_string(c.nchars));
    show(c.text, 0);
    start_at();
    EXPECT_STREQ(name(fast_move_it_horizontally(&it, c.nchars)), name(c.want));
    EXPECT_EQ(it.current.pos.charpos, c.want_pos);
    EXPECT_EQ(it.current.pos.bytepos, CHAR_TO_BYTE(c.want_pos));
  }
}

TEST_F(MoveLine, PastEolStepsOverTheNewline) {
  show("abc\ndef", 0);
  start_at();
  move_it_past_eol(&it);
  EXPECT_EQ(it.current.pos.charpos, 5);
}


// A frame of the X output method whose interface produces glyphs 8 pixels
// wide, with a right fringe of RIGHT_FRINGE pixels.
class PixelMoveLine : public pixel_window_test {
 protected:
  void TearDown() override {
    Voverflow_newline_into_fringe = Qt;
    pixel_window_test::TearDown();
  }
  void show(const char *text, int right_fringe) {
    ASSERT_EQ(window_showing(text), w);
    w->left_fringe_width = 0, w->right_fringe_width = right_fringe;
    adjust_frame_glyphs(f);
  }
  void start() {
    clear_glyph_matrix(w->desired_matrix);
    w->cursor.vpos = -1;
    start_display(&it, w, {BEGV, BEGV_BYTE});
  }
  display_iterator it;
};

TEST_F(PixelMoveLine, ALineExactlyAsWideAsTheTextAreaEndsAsDisplayLineEndsIt) {
  const struct {
    int right_fringe;
    bool overflow;
    move_result want;
  } cases[] = {
      {8, false, move_line_continued},  // the last glyph stays, the line goes on
      {8, true, move_newline_or_cr},    // the newline goes into the fringe
      {0, true, move_line_continued},   // no fringe: the mark takes a column
      {0, false, move_line_continued},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(std::to_string(c.right_fringe) + (c.overflow ? " overflow" : ""));
    Voverflow_newline_into_fringe = c.overflow ? Qt : Qnil;
    show("", c.right_fringe);
    int n = window_box_width(w, area_text) / 8;
    std::string line(size_t(n), 'a');
    show((line + "\nb").c_str(), c.right_fringe);
    start();
    glyph_row *row = it.glyph_row;
    display_line(&it, -1);
    text_pos next_row = row->end_pos.pos;
    start();
    move_result got = move_it_in_display_line_to(&it, ZV, -1, move_op_pos);
    EXPECT_STREQ(name(got), name(c.want));
    EXPECT_EQ(got == move_line_continued, row->continued);
    if (got == move_line_continued)
      EXPECT_EQ(it.current.pos.charpos, next_row.charpos);  // where display_line's next row starts
    else
      EXPECT_EQ(it.current.pos.charpos, n + 1);  // on the newline
  }
}

class ReversedMoveLine : public MoveLine {
 protected:
  static void SetUpTestSuite() {
    MoveLine::SetUpTestSuite();
    ASSERT_TRUE(load_bidi_tables());
  }
  void SetUp() override {
    MoveLine::SetUp();
    redisplay__inhibit_bidi = false;
  }
  void TearDown() override {
    redisplay__inhibit_bidi = true;
    MoveLine::TearDown();
  }
};

TEST_F(ReversedMoveLine, EveryPositionAboveTheTargetEndsAtTheClosestOne) {
  resize(30);
  // The second line starts at position 3; the target lies on the line above.
  const char *const lines[] = {"x\n\u05d0\u05d1\u05d2 \u05d3\u05d4\nz", "x\nab \u05d0\u05d1 12\nz",
                               "x\n\u05d0 12 \u05d1\nz", "x\nabc def\nz", "x\nabc\nz", "x\n12 ab\nz"};
  for (const char *text : lines) {
    SCOPED_TRACE(text);
    show(text, 2);
    Fset(intern("bidi-display-reordering"), Qt);
    Fset(intern("bidi-paragraph-direction"), intern("right-to-left"));
    start_at(3);
    // The line's smallest position met is the one the motion starts at.
    this_line_min_pos = {1000, 1000};
    move_result got = move_it_in_display_line_to(&it, 1, -1, move_op_pos);
    EXPECT_EQ(this_line_min_pos.charpos, 3);
    EXPECT_STREQ(name(got), name(move_pos_reached));
    EXPECT_EQ(it.current.pos.charpos, 3);
    EXPECT_EQ(it.source, source_buffer);
  }
}

// Where each buffer position of the first row starts, and which position
// each x of it shows, as display_line lays the row out.
struct row_map {
  std::vector<int64_t> pos_at_x;      // by column; 0 where no buffer glyph is
  std::vector<int> x_of_pos;          // by position - 1; -1 when not on the row
  std::vector<int> char_x_at_x;       // by column: where the character there starts
};

// TEXT laid out as one row COLS wide, wrapped as WRAP says, scrolled left
// by HSCROLL columns, reordered or with each ~ standing for a raw byte
// (which the bidi class table has no class for): motion to each position
// shown and to each x of a buffer glyph must stop on that glyph.
void MoveLine::expect_motion_agrees_with_row(const std::string &text, int cols, int wrap, int hscroll,
                                             bool reorder) {
  SCOPED_TRACE("cols " + std::to_string(cols) + " wrap " + std::to_string(wrap) + " hscroll " +
               std::to_string(hscroll) + (reorder ? " reordered: " : ": ") + text);
  resize(cols);
  show(text.c_str(), wrap);
  redisplay__inhibit_bidi = !reorder;
  if (reorder) {
    Fset(intern("bidi-display-reordering"), Qt);
    Fset(intern("bidi-paragraph-direction"), intern("left-to-right"));
  } else {
    lisp("(save-excursion (goto-char (point-min)) (while (search-forward \"~\" nil t)"
         " (replace-match (string-to-multibyte \"\\377\") t t)))");
  }
  w->hscroll = hscroll;
  start_at();
  glyph_row *row = it.glyph_row;
  display_line(&it, -1);
  row_map map;
  map.x_of_pos.assign(size_t(ZV), -1);
  std::vector<int> glyphs_of(size_t(ZV), 0);
  // Motion counts x from the line's left edge, the scrolled-off part included.
  int x = it.first_visible_x + row->x;
  map.pos_at_x.assign(size_t(std::max(x, 0)), 0);
  map.char_x_at_x.assign(map.pos_at_x.size(), 0);
  int char_x = x;
  int64_t first_after_edge = -1;
  for (int i = 0; i < row->area_used[area_text]; i++) {
    const glyph &g = row->areas[area_text][i];
    bool from_text = BUFFERP(g.source) && g.position > 0;
    if (!g.padding) char_x = x;  // the rest of a wide character counts as its start
    for (int k = 0; k < g.pixel_width; k++) {
      map.pos_at_x.push_back(from_text ? g.position : 0);
      map.char_x_at_x.push_back(char_x);
    }
    if (from_text) {
      // Motion to a control character or raw byte, shown by a display
      // vector, stops on the vector's last glyph.
      int c = FETCH_CHAR(CHAR_TO_BYTE(g.position));
      bool vector = (c < ' ' && c != '\t' && c != '\n') || CHAR_BYTE8_P(c);
      int &at = map.x_of_pos[size_t(g.position - 1)];
      if (at < 0 || vector) at = x;
      // A vector cut by the edge ends on the next row, and the motion there.
      if (vector && ++glyphs_of[size_t(g.position - 1)] == (CHAR_BYTE8_P(c) ? 4 : 2)) glyphs_of[size_t(g.position - 1)] = -1;
      // The left edge's $ may cover the start of the first character after it.
      if (hscroll > 0 && first_after_edge < 0) first_after_edge = g.position;
    }
    x += g.pixel_width;
  }
  if (first_after_edge > 0) map.x_of_pos[size_t(first_after_edge - 1)] = -1;
  for (size_t p = 0; p < glyphs_of.size(); p++)
    if (glyphs_of[p] > 0) map.x_of_pos[p] = -1;
  for (int64_t p = 1; p < ZV; p++) {
    int want_x = map.x_of_pos[size_t(p - 1)];
    if (want_x < 0) continue;
    SCOPED_TRACE("position " + std::to_string(p));
    start_at();
    move_result got = move_it_in_display_line_to(&it, p, -1, move_op_pos);
    EXPECT_STREQ(name(got), name(move_pos_reached));
    EXPECT_EQ(it.current.pos.charpos, p);
    EXPECT_EQ(it.current_x, want_x);
  }
  for (int tx = 0; tx < int(map.pos_at_x.size()); tx++) {
    int64_t want_pos = map.pos_at_x[size_t(tx)];
    if (want_pos == 0) continue;
    SCOPED_TRACE("x " + std::to_string(tx));
    start_at();
    move_result got = move_it_in_display_line_to(&it, -1, tx, move_op_x);
    EXPECT_STREQ(name(got), name(move_x_reached));
    EXPECT_EQ(it.current.pos.charpos, want_pos);
    EXPECT_EQ(it.current_x, map.char_x_at_x[size_t(tx)]);
  }
}

// Random lines in random widths, wrapped at random; truncated lines
// scrolled to the left at random, text reordered at random.
TEST_F(MoveLine, MotionAgreesWithTheLaidOutRow) {
  std::mt19937 rng(130);
  const char *const pieces[] = {"a", "b", " ", "\t", "\u4e2d", "xy", "\u00e9", "~", "\x02", "\u05d0\u05d1", "\u05d2 34"};
  int rounds = gc_stress ? 4 : 60;
  for (int round = 0; round < rounds; round++) {
    int cols = 6 + int(rng() % 30);
    int wrap = int(rng() % 3);
    int hscroll = wrap == 0 ? int(rng() % 6) : 0;
    bool reorder = rng() % 2;
    std::string text;
    int n = 1 + int(rng() % 40);
    for (int k = 0; k < n; k++) text += pieces[rng() % (sizeof pieces / sizeof *pieces)];
    expect_motion_agrees_with_row(text + "\nend", cols, wrap, hscroll, reorder);
  }
}

}  // namespace
