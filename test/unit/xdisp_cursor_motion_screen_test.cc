// Point moved within a window, as a person's terminal sees it: only the
// cursor moves (no line of text is sent again), and point leaving the
// window with `scroll-conservatively' scrolls it by one line.
#include <gtest/gtest.h>
#include <signal.h>

#include <string>

#include "editor_pane.h"
#include "pty_session.h"

namespace {

TEST(CursorMotionScreen, MovingToAnotherShownLineSendsNoText) {
  std::string src = RERID_SOURCE_DIR;
  pty_session s = start_on_pty(
      {{"-Q", "-nw", "-l", src + "/test/lisp/fixtures/window-helpers.ol", "-l", src + "/test/fixtures/redisplay-keys.ol",
        "--eval", "(progn (insert \"alpha one\\nbravo two\\ncharlie three\\ndelta four\\necho five\\n\") (goto-char 1))"},
       {"TERM=tmux-256color", "DISPLAY"}});
  ASSERT_GT(s.pid, 0);
  ASSERT_TRUE(pty_read_until(s, "echo five", 120));
  // Down and up across lines, and to a line's end: each only moves the cursor.
  for (const char *key : {"\x0e", "\x0e", "\x05", "\x0e", "\x10", "\x10"}) {
    std::string out = pty_output_for(s, key);
    EXPECT_FALSE(out.empty()) << "the cursor must move";
    for (const char *text : {"alpha", "bravo", "charlie", "delta", "echo", "one", "two", "three", "four", "five"})
      EXPECT_EQ(out.find(text), std::string::npos) << int(key[0]) << ": " << out;
  }
  kill(s.pid, SIGKILL);
  pty_finish(s, 10);
}

TEST(CursorMotionScreen, PointBelowTheWindowScrollsItByOneLine) {
  editor_pane p(80, 24, "tmux-256color", "--eval \\\"(setq scroll-conservatively 101)\\\"");
  ASSERT_TRUE(p.started()) << p.dump();
  // A hundred lines "line 1".. and back to the first: the window shows it from row 1.
  p.keys("C-c");
  ASSERT_TRUE(p.shows(p.rows_ - 4, "line 100")) << p.dump();
  p.keys("C-x");
  ASSERT_TRUE(p.shows(1, "line 1")) << p.dump();
  // Below the menu bar, the window's text rows end above its mode line and the echo area.
  int last_row = p.rows_ - 3;
  std::string down;
  for (int i = 1; i < last_row; i++) down += "C-n ";
  p.keys(down);
  EXPECT_TRUE(p.cursor_at(0, last_row)) << p.dump();
  EXPECT_TRUE(p.shows(1, "line 1")) << p.dump();
  p.keys("C-n");
  EXPECT_TRUE(p.shows(1, "line 2")) << p.dump();
  EXPECT_TRUE(p.shows(last_row, "line " + std::to_string(last_row + 1))) << p.dump();
  EXPECT_TRUE(p.cursor_at(0, last_row)) << p.dump();
}

}  // namespace
