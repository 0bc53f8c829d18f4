// Scrolling a text-terminal window screen by screen with the new start read
// off the current matrix: every start, point and row shown equals what
// moving by screen lines gives, and the matrix is not read when it is stale.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "buffer.h"
#include "numbered_lines.h"
#include "output_drain.h"
#include "term.h"
#include "tty_window_world.h"

namespace {

class ScrollFromMatrix : public bidi_window_test {
 protected:
  static void SetUpTestSuite() {
    bidi_window_test::SetUpTestSuite();
    load_shipped_lisp({"buffers"});  // the watchers that flag a changed layout setting, as in a session
  }
  void SetUp() override {
    bidi_window_test::SetUp();
    redisplay__inhibit_bidi = false;  // as a session shows text
    ASSERT_TRUE(drain.start(f));  // many screens go out
  }
  void TearDown() override {
    lisp("(set-default 'display-line-numbers nil)");
    bidi_window_test::TearDown();  // closes the terminal's copy of our slave
    drain.stop();
  }
  output_drain drain;
  int page() { return std::max(1, window_internal_height(w) - int(next_screen_context_lines)); }
  // Show TEXT from its start after the forms SETUP, point at the top.
  void show(const std::string &text, const char *setup) {
    ASSERT_EQ(window_showing(text.c_str()), w);
    adjust_frame_glyphs(f);
    if (*setup) lisp(setup);
    Fgoto_char(make_fixnum(BEGV));
    Fset_window_start(make_lisp_window(w), make_fixnum(BEGV), Qnil);
    redisplay_now();
    ASSERT_TRUE(w->window_end_valid);
  }
  void redisplay_now() { lisp("(redisplay t)"); }
  // The current matrix's text rows: each row's start and the characters shown.
  std::string rows() {
    std::string out;
    glyph_matrix *m = w->current_matrix;
    for (int i = 0; i < m->row_count; i++) {
      glyph_row *r = matrix_row(m, i);
      if (!r->enabled || r->mode_line) continue;
      out += std::to_string(r->start_pos.pos.charpos) + ":";
      for (int g = 0; g < r->area_used[area_text]; g++) {
        uint32_t c = r->areas[area_text][g].code.ch;
        out += c < 128 ? char(c) : '#';
      }
      out += "|";
    }
    return out;
  }
  // Scroll to the end of the buffer, a redisplay after each screen: the
  // starts, points and rows seen, and how often the matrix gave the start.
  std::vector<std::string> scroll_through(int *answered) {
    std::vector<std::string> seen;
    *answered = 0;
    for (int step = 0; step < 200; step++) {
      text_pos from_matrix;
      if (scroll_start_from_current_matrix(w, marker_position(w->start_marker), page(), &from_matrix)) ++*answered;
      if (NILP(lisp("(condition-case nil (progn (scroll-up) t) (end-of-buffer nil))"))) break;
      redisplay_now();
      seen.push_back(std::to_string(marker_position(w->start_marker)) + " " + std::to_string(PT) + " " + rows());
    }
    return seen;
  }
};

std::string lines_of(int n, int width) {
  std::string out;
  for (int i = 0; i < n; i++) {
    std::string l = std::to_string(i) + " ";
    while (int(l.size()) < width) l += char('a' + (l.size() % 26));
    out += l + "\n";
  }
  return out;
}

TEST_F(ScrollFromMatrix, TheScreensEqualThoseOfMotionByLines) {
  // Each case: the text, forms run before it is shown, and whether the
  // matrix must give the start at least once (1), never (0), or may (-1).
  struct scroll_case {
    const char *name;
    std::string text;
    const char *setup;
    int read;
  } cases[] = {
      {"short lines", numbered_lines(60), "", 1},
      {"lines continued over rows", lines_of(40, 47), "", 1},
      {"lines wrapped at words", repeated("a few words that go on past the edge\n", 30), "(setq word-wrap t)", 1},
      {"lines truncated", lines_of(50, 45), "(setq truncate-lines t)", 1},
      {"tabs and control characters", repeated("\tx\001y\tz\n\001\002\t.\n", 40), "", 1},
      {"tabs across the edge", repeated("\tx\001y\tz\t\tend of it\n", 40), "", -1},
      {"wide characters at the edge", repeated("abcdefghijklmnopqrs\u6f22\u5b57 tail\n", 40), "", 1},
      {"empty lines among others", repeated("\n\nsome\n\n\nmore text here\n", 20), "", 1},
      {"right-to-left lines", repeated("\u05d0\u05d1\u05d2 \u05d3\u05d4 abc \u05d5\u05d6\u05d7\u05d8\n", 40), "",
       0},
      {"mixed lines continued", repeated("abc \u05d0\u05d1\u05d2\u05d3\u05d4\u05d5 def ghi jkl mno \u05d6\u05d7\n", 40),
       "", 1},
      {"no final newline", numbered_lines(33) + "last", "", 1},
      {"narrowed", numbered_lines(80), "(narrow-to-region (+ 1 (* 7 20)) (+ 1 (* 7 60)))", 1},
      {"invisible text", numbered_lines(60),
       "(put-text-property (+ 1 (* 7 12)) (+ 1 (* 7 15)) 'invisible t)", 0},
      {"a display string", numbered_lines(60),
       "(put-text-property (+ 1 (* 7 14)) (+ 1 (* 7 15)) 'display \"one\\ntwo\\n\")", 0},
      {"an overlay", numbered_lines(60), "(overlay-put (make-overlay 30 40) 'face 'bold)", 0},
      {"line numbers", numbered_lines(60), "(setq display-line-numbers t)", 0},
  };
  for (const scroll_case &c : cases) {
    SCOPED_TRACE(c.name);
    show(c.text, c.setup);
    int answered = 0;
    std::vector<std::string> read = scroll_through(&answered);
    if (c.read > 0) {
      EXPECT_GT(answered, 0);
    } else if (c.read == 0) {
      EXPECT_EQ(answered, 0);
    }
    // The same scroll with motion every time: an empty overlay at the end
    // changes nothing shown but keeps the matrix from being read.
    show(c.text, c.setup);
    lisp("(make-overlay (point-max) (point-max))");
    redisplay_now();
    int moved = 0;
    std::vector<std::string> walked = scroll_through(&moved);
    EXPECT_EQ(moved, 0);
    EXPECT_GT(walked.size(), 1u);
    EXPECT_EQ(read, walked);
    lisp("(setq display-line-numbers nil)");
  }
}

// Where the matrix no longer shows what a fresh layout would, the scroll
// takes the start motion finds.
TEST_F(ScrollFromMatrix, AStaleMatrixIsNotRead) {
  // Each case: forms run after the screen was shown, with no redisplay.
  struct stale_case {
    const char *name;
    const char *change;
  } cases[] = {
      {"lines deleted on the screen", "(progn (goto-char 8) (delete-region 8 (+ 1 (* 7 5))) (goto-char 1))"},
      {"text inserted on the screen", "(progn (goto-char 8) (insert \"a much longer line than before\\n\") (goto-char 1))"},
      {"truncation switched on", "(setq truncate-lines t)"},
      {"a tab width changed", "(setq tab-width 2)"},
      {"narrowed", "(narrow-to-region 1 400)"},
      {"another start set", "(set-window-start nil (+ 1 (* 7 3)))"},
      {"scrolled already", "(scroll-up)"},
      {"scrolled sideways", "(set-window-hscroll nil 3)"},
      {"an overlay added", "(overlay-put (make-overlay 20 30) 'invisible t)"},
      {"a text property added", "(put-text-property 20 30 'invisible t)"},
  };
  std::string text;
  for (int i = 0; i < 60; i++) text += (i % 3 ? "x\n" : "a line long enough to be continued once more\n");
  for (const stale_case &c : cases) {
    SCOPED_TRACE(c.name);
    show(text, "");
    text_pos start;
    ASSERT_TRUE(scroll_start_from_current_matrix(w, marker_position(w->start_marker), page(), &start));
    ASSERT_TRUE(point_at_current_matrix_start(w));
    lisp(c.change);
    intptr_t from = marker_position(w->start_marker);
    EXPECT_FALSE(scroll_start_from_current_matrix(w, from, page(), &start));
    EXPECT_FALSE(point_at_current_matrix_start(w));
    // What motion by lines from the start gives is where the scroll goes.
    lisp_object expected = lisp(("(save-excursion (goto-char (window-start)) (vertical-motion " +
                                 std::to_string(page()) + ") (point))").c_str());
    Fgoto_char(make_fixnum(from));
    EXPECT_EQ(lisp("(condition-case err (progn (scroll-up) t) (error err))"), Qt);
    EXPECT_EQ(marker_position(w->start_marker), XFIXNUM(expected));
    lisp("(widen)");
  }
}

TEST_F(ScrollFromMatrix, OnlyTheFirstRowsStartAndRowsShownWhole) {
  show(numbered_lines(40), "");
  intptr_t top = marker_position(w->start_marker);
  text_pos start;
  // Each case: the start asked from, the rows, whether the matrix answers and where.
  struct ask_case {
    const char *name;
    intptr_t from;
    int n;
    bool answers;
    intptr_t at;
  } cases[] = {
      {"one row", top, 1, true, line_start(1)},
      {"the last whole row", top, window_internal_height(w) - 1, true, line_start(window_internal_height(w) - 1)},
      {"past the rows", top, window_internal_height(w) + 1, false, 0},
      {"not the window start", line_start(2), 3, false, 0},
      {"no rows", top, 0, false, 0},
      {"backward", top, -2, false, 0},
  };
  for (const ask_case &c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(scroll_start_from_current_matrix(w, c.from, c.n, &start), c.answers);
    if (c.answers) {
      EXPECT_EQ(start.charpos, c.at);
    }
  }
  Fgoto_char(make_fixnum(line_start(1)));
  EXPECT_FALSE(point_at_current_matrix_start(w));
  Fgoto_char(make_fixnum(top));
  EXPECT_TRUE(point_at_current_matrix_start(w));
}

}  // namespace
