// The echo area as a person sees it: messages shown on the last line of a
// tmux pane and cleared again, and a message of several lines growing the
// mini-window (and the window above giving the lines back) under each value
// of `resize-mini-windows', driven by the keys of test/fixtures/redisplay-keys.ol
// and test/fixtures/echo-keys.ol.
#include <gtest/gtest.h>

#include <string>

#include "editor_pane.h"

namespace {

const std::string echo_keys = std::string("-l ") + RERID_SOURCE_DIR + "/test/fixtures/echo-keys.ol";
constexpr int top = 1;  // the window's first text line, below the menu bar

TEST(EchoAreaScreen, AMessageShownAndCleared) {
  for (const pane_kind &k : pane_kinds) {
    editor_pane p(k.cols, k.rows, k.type, echo_keys);
    std::string what = std::string(k.type) + " " + std::to_string(k.cols);
    int echo = k.rows - 1;
    ASSERT_TRUE(p.started()) << what << "\n" << p.dump();
    p.type("abc");
    p.keys("C-s");
    EXPECT_TRUE(p.shows(echo, "Shown in the echo area")) << what << "\n" << p.dump();
    EXPECT_TRUE(p.cursor_at(3, top)) << what << ": the cursor stays on point\n" << p.dump();
    p.keys("C-r");
    EXPECT_TRUE(p.shows(echo, "")) << what << "\n" << p.dump();
    // The next key typed clears a message too.
    p.keys("C-s");
    EXPECT_TRUE(p.shows(echo, "Shown in the echo area")) << what << "\n" << p.dump();
    p.type("d");
    EXPECT_TRUE(p.shows(echo, "")) << what << "\n" << p.dump();
    EXPECT_TRUE(p.shows(top, "abcd")) << what << "\n" << p.dump();
  }
}

TEST(EchoAreaScreen, ALongMessageGrowsTheMiniWindow) {
  // Each case: `resize-mini-windows', whether a message of three lines gets
  // them, and whether a short message that follows while the same command
  // waits keeps them.
  struct grow_case {
    const char *mode;
    bool grows, keeps;
  } cases[] = {
      {"nil", false, false},
      {"'grow-only", true, true},
      {"t", true, false},
  };
  for (const pane_kind &k : pane_kinds) {
    for (const grow_case &c : cases) {
      editor_pane p(k.cols, k.rows, k.type, echo_keys + " --eval \\\"(setq resize-mini-windows " + c.mode + ")\\\"");
      std::string what = std::string(k.type) + " " + std::to_string(k.cols) + " " + c.mode;
      int last = k.rows - 1;
      ASSERT_TRUE(p.started()) << what << "\n" << p.dump();
      p.type("text");
      p.keys("C-l");  // "one\ntwo\nthree"
      if (c.grows) {
        EXPECT_TRUE(p.shows(last - 2, "one")) << what << "\n" << p.dump();
        EXPECT_TRUE(p.shows(last - 1, "two")) << what << "\n" << p.dump();
        EXPECT_TRUE(p.shows(last, "three")) << what << "\n" << p.dump();
      } else {
        EXPECT_TRUE(p.shows(last, "one")) << what << "\n" << p.dump();
      }
      EXPECT_TRUE(p.cursor_at(4, top)) << what << "\n" << p.dump();
      // Cleared, the mini-window is fitted back to one line.
      p.keys("C-r");
      EXPECT_TRUE(p.shows(last - 2, "")) << what << "\n" << p.dump();
      EXPECT_TRUE(p.shows(last, "")) << what << "\n" << p.dump();

      p.keys("C-\\\\");
      if (c.keeps) {
        EXPECT_TRUE(p.shows(last - 2, "short")) << what << "\n" << p.dump();
        EXPECT_TRUE(p.shows(last, "")) << what << "\n" << p.dump();
      } else {
        EXPECT_TRUE(p.shows(last, "short")) << what << "\n" << p.dump();
        EXPECT_TRUE(p.shows(last - 2, "")) << what << "\n" << p.dump();
      }
      // After the command the fit is exact again.
      EXPECT_TRUE(p.shows(last, "short")) << what << "\n" << p.dump();
      EXPECT_TRUE(p.shows(last - 2, "")) << what << "\n" << p.dump();
      EXPECT_TRUE(p.shows(top, "text")) << what << "\n" << p.dump();
    }
  }
}

}  // namespace
