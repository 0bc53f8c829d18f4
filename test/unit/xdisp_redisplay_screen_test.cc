// The first screens of the editor as a person sees them: the built program
// run with -Q -nw in a tmux pane of a private server, driven by the keys of
// test/fixtures/redisplay-keys.ol, its screen and cursor read back from tmux.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <string>

#include "child_process.h"
#include "editor_pane.h"
#include "lisp_test_util.h"
#include "pty_session.h"
#include "tty_world.h"

namespace {

// The window's first text line is below the menu-bar line.
constexpr int top = 1;

TEST(RedisplayScreen, TypedTextAndTheCursorFollowEachKey) {
  for (const pane_kind &k : pane_kinds) {
    editor_pane p(k.cols, k.rows, k.type);
    std::string what = std::string(k.type) + " " + std::to_string(k.cols);
    ASSERT_TRUE(p.started()) << what << "\n" << p.dump();
    p.type("hello world");
    EXPECT_TRUE(p.shows(top, "hello world")) << what << "\n" << p.dump();
    EXPECT_TRUE(p.cursor_at(11, top)) << what << "\n" << p.dump();
    // Along the line only the cursor moves; typing there opens the line.
    p.keys("C-b C-b C-b C-b C-b");
    EXPECT_TRUE(p.cursor_at(6, top)) << what << "\n" << p.dump();
    p.type("big ");
    EXPECT_TRUE(p.shows(top, "hello big world")) << what << "\n" << p.dump();
    EXPECT_TRUE(p.cursor_at(10, top)) << what << "\n" << p.dump();
    // A newline mid-line splits it and the cursor starts the new line.
    p.keys("Enter");
    EXPECT_TRUE(p.shows(top + 1, "world")) << what << "\n" << p.dump();
    EXPECT_TRUE(p.shows(top, "hello big")) << what << "\n" << p.dump();
    EXPECT_TRUE(p.cursor_at(0, top + 1)) << what << "\n" << p.dump();
  }
}

TEST(RedisplayScreen, LongLinesContinueOrTruncate) {
  editor_pane p(80, 24, "tmux-256color");
  ASSERT_TRUE(p.started()) << p.dump();
  std::string line;
  for (int i = 0; i < 10; i++) line += "abcdefghi" + std::to_string(i);  // 100 characters
  p.type(line);
  // Continued: 79 characters and the continuation mark, then the rest.
  EXPECT_TRUE(p.shows(top, line.substr(0, 79) + "\\")) << p.dump();
  EXPECT_TRUE(p.shows(top + 1, line.substr(79))) << p.dump();
  EXPECT_TRUE(p.cursor_at(100 - 79, top + 1)) << p.dump();
  // Truncated: the row ends in the truncation mark and the cursor's line
  // scrolls so that point stays in view.
  p.keys("C-t C-a");
  EXPECT_TRUE(p.shows(top, line.substr(0, 79) + "$")) << p.dump();
  EXPECT_TRUE(p.shows(top + 1, "")) << p.dump();
  EXPECT_TRUE(p.cursor_at(0, top)) << p.dump();
}

TEST(RedisplayScreen, DisplayTableEntriesShowTheirGlyphs) {
  editor_pane p(80, 24, "tmux-256color");
  ASSERT_TRUE(p.started()) << p.dump();
  p.type("a");
  p.keys("Tab");
  p.type("b");
  p.keys("C-k");
  EXPECT_TRUE(p.shows(top, "a<T>b")) << p.dump();
  EXPECT_TRUE(p.cursor_at(5, top)) << p.dump();
}

TEST(RedisplayScreen, PointPastTheWindowIsRecentred) {
  for (const pane_kind &k : pane_kinds) {
    editor_pane p(k.cols, k.rows, k.type);
    std::string what = std::string(k.type) + " " + std::to_string(k.cols);
    ASSERT_TRUE(p.started()) << what;
    p.keys("C-c");  // a hundred lines, point after the last
    // Text rows: all but the menu bar, the mode line and the echo area.
    int text_rows = k.rows - 3, middle = text_rows / 2;
    EXPECT_TRUE(p.cursor_at(0, top + middle)) << what << "\n" << p.dump();
    EXPECT_TRUE(p.shows(top + middle - 1, "line 100")) << what << "\n" << p.dump();
    EXPECT_TRUE(p.shows(top, "line " + std::to_string(101 - middle))) << what << "\n" << p.dump();
    // Back at the start: the window starts there again.
    p.keys("C-x");
    EXPECT_TRUE(p.shows(top, "line 1")) << what << "\n" << p.dump();
    EXPECT_TRUE(p.cursor_at(0, top)) << what << "\n" << p.dump();
  }
}

TEST(RedisplayScreen, SideBySideWindowsAndTheirBorder) {
  editor_pane p(80, 24, "tmux-256color");
  ASSERT_TRUE(p.started()) << p.dump();
  p.type("both");
  p.keys("C-o");
  // The left window keeps 40 columns, its last one the border.
  EXPECT_TRUE(p.shows(top, std::string("both") + std::string(35, ' ') + "|both")) << p.dump();
  EXPECT_TRUE(p.settle([](const editor_pane &q) { return q.lines()[top + 5].size() > 39 && q.lines()[top + 5][39] == '|'; }))
      << p.dump();
  // Typing shows in both windows of the buffer.
  p.type("!");
  EXPECT_TRUE(p.shows(top, std::string("both!") + std::string(34, ' ') + "|both!")) << p.dump();
  EXPECT_TRUE(p.cursor_at(5, top)) << p.dump();
  // The other window takes the cursor, at its own point.
  p.keys("C-w");
  EXPECT_TRUE(p.cursor_at(40 + 4, top)) << p.dump();
}

TEST(RedisplayScreen, AResizedPaneIsLaidOutAgain) {
  editor_pane p(80, 24, "tmux-256color");
  ASSERT_TRUE(p.started()) << p.dump();
  std::string line(100, 'z');
  p.type(line);
  EXPECT_TRUE(p.shows(top + 1, std::string(21, 'z'))) << p.dump();
  p.tmux("resize-window -x 60 -y 20");
  EXPECT_TRUE(p.shows(top, std::string(59, 'z') + "\\")) << p.dump();
  EXPECT_TRUE(p.shows(top + 1, std::string(41, 'z'))) << p.dump();
  EXPECT_TRUE(p.cursor_at(41, top + 1)) << p.dump();
}

TEST(RedisplayScreen, MessagesInTheEchoArea) {
  editor_pane p(80, 24, "tmux-256color");
  int echo = 23;
  ASSERT_TRUE(p.started()) << p.dump();
  p.keys("C-s");
  EXPECT_TRUE(p.shows(echo, "Shown in the echo area")) << p.dump();
  p.type("x");  // the next key clears it
  EXPECT_TRUE(p.shows(echo, "")) << p.dump();
  EXPECT_TRUE(p.shows(top, "x")) << p.dump();
  // An inhibited message goes to the log only: the echo area keeps the
  // message before it.
  p.keys("C-v");
  EXPECT_TRUE(p.shows(echo, "Before")) << p.dump();
  EXPECT_FALSE(p.settle([&](const editor_pane &q) { return q.lines()[size_t(echo)] != "Before"; }, 1))
      << p.dump();
  // Prints accumulate in one message.
  p.keys("C-y");
  EXPECT_TRUE(p.shows(echo, "printed twice")) << p.dump();
  // The message just shown is the current one.
  p.keys("C-u");
  EXPECT_TRUE(p.shows(top, "xcurrent 7")) << p.dump();
  EXPECT_TRUE(p.shows(echo, "current 7")) << p.dump();
}

TEST(RedisplayScreen, ALongMessageGrowsTheMiniWindow) {
  // Each row: the setting and the bottom rows the three-line message shows
  // (above them the mode line); after the command of a one-line message the
  // window fits it exactly.
  struct row {
    const char *setting;
    std::vector<std::string> shown;
  } rows[] = {
      {"nil", {"one"}},
      {"t", {"one", "two", "three"}},
      {"'grow-only", {"one", "two", "three"}},
  };
  for (const row &r : rows) {
    editor_pane p(80, 24, "tmux-256color", std::string("--eval \\\"(setq resize-mini-windows ") + r.setting + ")\\\"");
    ASSERT_TRUE(p.started()) << r.setting << "\n" << p.dump();
    p.keys("C-l");
    int n = int(r.shown.size());
    for (int i = 0; i < n; i++)
      EXPECT_TRUE(p.shows(24 - n + i, r.shown[size_t(i)])) << r.setting << " row " << i << "\n" << p.dump();
    EXPECT_TRUE(p.settle([&](const editor_pane &q) { return q.lines()[size_t(23 - n)].find("*scratch*") != std::string::npos; }))
        << r.setting << ": the mode line just above\n" << p.dump();
    p.keys("C-q");
    EXPECT_TRUE(p.shows(23, "single")) << r.setting << "\n" << p.dump();
    EXPECT_TRUE(p.shows(21, "")) << r.setting << "\n" << p.dump();
  }
}

TEST(RedisplayScreen, TheCursorLineFastPathWritesLittle) {
  std::string src = RERID_SOURCE_DIR;
  pty_session s = start_on_pty({{"-Q", "-nw", "-l", src + "/test/lisp/fixtures/window-helpers.ol", "-l",
                                 src + "/test/fixtures/redisplay-keys.ol", "--eval",
                                 "(insert \"alpha one\\nbravo two\\ncharlie three\\n\")"},
                                {"TERM=tmux-256color", "DISPLAY"}});
  ASSERT_GT(s.pid, 0);
  ASSERT_TRUE(pty_read_until(s, "charlie three", 120));
  pty_output_for(s, "\x10\x10\x06\x06", "");  // up to "bravo two", two columns in
  // Typing there rewrites that line alone.
  std::string typed = pty_output_for(s, "X", "X");
  EXPECT_NE(typed.find("X"), std::string::npos) << typed;
  for (const char *other : {"alpha", "charlie"}) EXPECT_EQ(typed.find(other), std::string::npos) << typed;
  // Moving along the line only moves the cursor: no text is written.
  std::string moved = pty_output_for(s, "\x06", "");
  EXPECT_FALSE(moved.empty());
  for (const char *text : {"alpha", "av", "charlie", "X"}) EXPECT_EQ(moved.find(text), std::string::npos) << moved;
  // A command that changes nothing writes nothing.
  pty_read_until_quiet(s);
  size_t before = s.screen_bytes.size();
  pty_type(s, "\x1a");
  pty_read_until(s, "\x01 never sent", 1);
  pty_read_until_quiet(s);
  EXPECT_EQ(s.screen_bytes.substr(before), "");
  kill(s.pid, SIGKILL);
  pty_finish(s, 10);
}

TEST(RedisplayScreen, KeysInABurstEndOnTheRightScreen) {
  // With `redisplay-dont-pause' nil an update may give way to typed-ahead
  // keys; the screen must still end as the last key left it.
  for (const char *pause : {"nil", "t"}) {
    editor_pane p(80, 24, "tmux-256color", std::string("--eval \\\"(setq redisplay-dont-pause ") + pause + ")\\\"");
    ASSERT_TRUE(p.started()) << p.dump();
    p.keys("C-c");
    std::string burst;
    for (int i = 0; i < 30; i++) burst += "C-p ";
    p.keys(burst);
    p.type("typed ahead of the screen");
    EXPECT_TRUE(p.shows(top + 10, "typed ahead of the screenline 71")) << pause << "\n" << p.dump();
    EXPECT_TRUE(p.cursor_at(25, top + 10)) << pause << "\n" << p.dump();
  }
}

}  // namespace
