// Recentering on a text terminal over short plain lines finds the window
// start without laying the lines out: it must land exactly where moving
// back by display lines lands, and must not be used where text could show
// as anything but one row a line.
#include <gtest/gtest.h>

#include <string>

#include "buffer.h"
#include "numbered_lines.h"
#include "tty_window_world.h"

namespace {

class RecenterShortLines : public bidi_window_test {
 protected:
  void SetUp() override {
    bidi_window_test::SetUp();
    redisplay__inhibit_bidi = false;  // as a session shows text
  }
  void TearDown() override {
    lisp("(progn (set-default 'display-line-numbers nil) (setq default-text-properties nil)"
         " (aset composition-function-table ?q nil))");
    bidi_window_test::TearDown();
  }
  struct landing {
    bool taken;
    intptr_t charpos, bytepos;
    int y, vpos;
  };
  // Where recentering's move back by DY from point lands: by the short-line
  // path when it takes the case, else by display lines.
  landing back(int dy, bool by_lines) {
    display_iterator it;
    init_iterator(&it, w, PT, PT_BYTE, nullptr, DEFAULT_FACE_ID);
    it.current_y = it.last_visible_y;
    bool taken = !by_lines && recenter_back_over_short_lines(&it, dy);
    if (!taken) move_it_vertically_backward(&it, dy);
    return {taken, it.current.pos.charpos, it.current.pos.bytepos, it.current_y, it.vpos};
  }
};

std::string lines_of_width(int n, int width) {
  std::string out;
  for (int i = 0; i < n; i++) out += std::string(width, char('a' + i % 26)) + "\n";
  return out;
}

TEST_F(RecenterShortLines, LandsWhereMovingBackByLinesLands) {
  // Each case: the text, forms run in its buffer (point is set there), and
  // whether the short-line path takes it: 1 always, 0 never, 2 not once
  // the lines passed reach the one it cannot vouch for, -1 either way.
  int cols = window_box_width(w, area_text);
  struct back_case {
    const char *name;
    std::string text;
    const char *setup;
    int taken;
  } cases[] = {
      {"at the end after a newline", numbered_lines(60), "(goto-char (point-max))", 1},
      {"at the end of a last line without newline", numbered_lines(40) + "last", "(goto-char (point-max))", 1},
      {"mid-line", numbered_lines(60), "(goto-char (+ 3 (* 7 30)))", 1},
      {"at a line start", numbered_lines(60), "(goto-char (+ 1 (* 7 30)))", 1},
      {"near the top", numbered_lines(60), "(goto-char (+ 4 (* 7 2)))", 1},
      {"at the very start", numbered_lines(60), "(goto-char 1)", 1},
      {"empty lines", "a\n\n\n\nb\n\n\ncc\n\n\n\n\n\nd\n\n\n\n\ne", "(goto-char (point-max))", 1},
      {"narrowed mid-line", numbered_lines(60),
       "(progn (narrow-to-region (+ 4 (* 7 20)) (+ 1 (* 7 50))) (goto-char (point-max)))", 1},
      {"right-to-left paragraphs", numbered_lines(60),
       "(progn (setq bidi-paragraph-direction 'right-to-left) (goto-char (point-max)))", -1},
      {"truncated lines", lines_of_width(40, cols + 13), "(progn (setq truncate-lines t) (goto-char (point-max)))", -1},
      {"wrapped at words", numbered_lines(60), "(progn (setq word-wrap t) (goto-char (point-max)))", 1},
      {"lines just short of the edge", lines_of_width(40, cols - 2), "(goto-char (point-max))", 1},
      {"lines one short of the edge", lines_of_width(40, cols - 1), "(goto-char (point-max))", -1},
      {"lines as wide as the window", lines_of_width(40, cols), "(goto-char (point-max))", 0},
      {"lines continued over rows", lines_of_width(40, cols + 13), "(goto-char (point-max))", 0},
      {"one long line among short ones", numbered_lines(30) + std::string(45, 'x') + "\n" + numbered_lines(3),
       "(goto-char (point-max))", 2},
      {"a long line above the lines passed", std::string(45, 'x') + "\n" + numbered_lines(30),
       "(goto-char (point-max))", 1},
      {"point on a long line", numbered_lines(30) + std::string(45, 'x'), "(goto-char (point-max))", 0},
      {"a tab", numbered_lines(30) + "\tx\n" + numbered_lines(3), "(goto-char (point-max))", 2},
      {"a control character", numbered_lines(30) + "a\001b\n" + numbered_lines(3), "(goto-char (point-max))", 2},
      {"a wide character", numbered_lines(30) + "\u6f22\u5b57\n" + numbered_lines(3), "(goto-char (point-max))", 2},
      {"an invisible property", numbered_lines(60),
       "(progn (put-text-property (+ 1 (* 7 55)) (+ 1 (* 7 57)) 'invisible t) (goto-char (point-max)))", 0},
      {"a display property far away", numbered_lines(60),
       "(progn (put-text-property 1 3 'display \"x\\ny\\n\") (goto-char (point-max)))", 0},
      {"an overlay", numbered_lines(60), "(progn (overlay-put (make-overlay 30 40) 'face 'bold) (goto-char (point-max)))",
       0},
      {"a display table", numbered_lines(60),
       "(progn (put 'display-table 'char-table-extra-slots 6) (setq buffer-display-table (make-char-table 'display-table nil)) (aset buffer-display-table ?e [?e ?e ?e ?e ?e ?e])"
       " (goto-char (point-max)))",
       0},
      {"selective display", "a\n   b\n   c\nd\n" + numbered_lines(20), "(progn (setq selective-display 2) (goto-char (point-max)))",
       0},
      {"a line prefix", numbered_lines(60), "(progn (setq line-prefix \">>>>>>>>>>>>>>>\") (goto-char (point-max)))", 0},
      {"line numbers", numbered_lines(60), "(progn (setq display-line-numbers t) (goto-char (point-max)))", 0},
      {"default text properties", numbered_lines(60),
       "(progn (setq default-text-properties '(invisible t)) (goto-char (point-max)))", 0},
      {"a composition rule for a letter", numbered_lines(60),
       "(progn (aset composition-function-table ?q (list (vector \"q\" 0 'ignore))) (goto-char (point-max)))", 0},
  };
  int height = window_box_height(w);
  for (const back_case &c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(window_showing(c.text.c_str()), w);
    adjust_frame_glyphs(f);
    lisp(c.setup);
    for (int dy : {1, 3, height / 2, height - 1, 3 * height}) {
      SCOPED_TRACE("dy " + std::to_string(dy));
      landing fast = back(dy, false), general = back(dy, true);
      if (c.taken == 0 || c.taken == 1 || (c.taken == 2 && dy == 3 * height)) {
        EXPECT_EQ(fast.taken, c.taken == 1);
      }
      EXPECT_EQ(fast.charpos, general.charpos);
      EXPECT_EQ(fast.bytepos, general.bytepos);
      EXPECT_EQ(fast.y, general.y);
      EXPECT_EQ(fast.vpos, general.vpos);
    }
    lisp("(progn (set-default 'display-line-numbers nil) (setq default-text-properties nil)"
         " (aset composition-function-table ?q nil))");
  }
}

// A jump to the end of a buffer and back shows the screens the general path
// shows; an empty overlay at the end changes nothing shown but keeps the
// short-line path out.
TEST_F(RecenterShortLines, JumpsShowTheScreensOfTheGeneralPath) {
  struct jump_case {
    const char *name;
    std::string text;
    const char *setup;
  } cases[] = {
      {"short lines", numbered_lines(200), ""},
      {"no final newline", numbered_lines(100) + "the end", ""},
      {"a header line", numbered_lines(100), "(setq header-line-format \"head\")"},
      {"a scroll margin", numbered_lines(100), "(set (make-local-variable 'scroll-margin) 2)"},
      {"narrowed", numbered_lines(200), "(narrow-to-region (+ 4 (* 7 20)) (+ 1 (* 7 150)))"},
  };
  auto screens = [&](const jump_case &c, bool general) {
    EXPECT_EQ(window_showing(c.text.c_str()), w);
    adjust_frame_glyphs(f);
    if (*c.setup) lisp(c.setup);
    if (general) lisp("(make-overlay (point-max) (point-max))");
    std::string seen;
    for (const char *jump : {"(goto-char (point-max))", "(goto-char (point-min))", "(goto-char (+ (point-min) 500))",
                             "(goto-char (- (point-max) 3))"}) {
      lisp(jump);
      lisp("(redisplay t)");
      seen += std::to_string(marker_position(w->start_marker)) + "/" + std::to_string(w->cursor.vpos) + " ";
    }
    return seen;
  };
  for (const jump_case &c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(screens(c, false), screens(c, true));
  }
}

}  // namespace
