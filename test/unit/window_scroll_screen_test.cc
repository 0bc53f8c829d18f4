// Scrolling and screen-line motion as a person sees them in an 80x25 tmux
// pane: the commands by lines and screenfuls, the kept screen position over
// consecutive commands, the buffer's ends, and `vertical-motion' to goal
// columns over display and overlay strings.
#include <gtest/gtest.h>

#include <string>

#include "editor_pane.h"

namespace {

constexpr int top = 1;           // the window's first text row, below the menu bar
constexpr int text_rows = 22;    // 25 rows less the menu bar, mode line and echo area
constexpr int context = 2;       // next-screen-context-lines
constexpr int echo_row = 24;

class ScrollScreen : public ::testing::Test {
 protected:
  void SetUp() override {
    pane = new editor_pane(80, 25, "tmux-256color",
                           "-l " + std::string(RERID_SOURCE_DIR) + "/test/fixtures/scroll-keys.ol");
    ASSERT_TRUE(pane->started()) << pane->dump();
    pane->keys("M-f");  // a hundred lines "line N", point at the top
    ASSERT_TRUE(pane->shows(top, "line 1")) << pane->dump();
    ASSERT_TRUE(pane->cursor_at(0, top)) << pane->dump();
  }
  void TearDown() override { delete pane; }
  // The screen after KEYS: the first line shown is "line FIRST" and the
  // cursor is at COL of window row ROW.
  ::testing::AssertionResult after(const std::string &keys, int first, int col, int row) {
    if (!keys.empty()) pane->keys(keys);
    std::string want = "line " + std::to_string(first);
    bool ok = pane->settle([&](const editor_pane &p) {
      return p.lines()[top] == want && p.cursor() == std::make_pair(col, top + row);
    });
    if (ok) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "after " << keys << " want " << want << " cursor " << col << ","
                                         << top + row << "\n"
                                         << pane->dump();
  }
  editor_pane *pane = nullptr;
};

TEST_F(ScrollScreen, ByLinesAndScreenfuls) {
  const int page = text_rows - context;
  // Each step: keys, the first line shown, the cursor's column and row.
  struct step {
    const char *keys;
    int first, col, row;
  } steps[] = {
      {"M-v", 1 + page, 0, 0},              // point was above: to the top
      {"M-3", 4 + page, 0, 0},
      {"M-#", 1 + page, 0, 3},              // point stays on its line
      {"M-u", 1, 0, text_rows - 1},          // point would leave: to the last row
      {"M-c M-v", 1 + text_rows - 5, 0, 4},  // five context lines
  };
  for (const step &s : steps) EXPECT_TRUE(after(s.keys, s.first, s.col, s.row));
}

TEST_F(ScrollScreen, TheEndsSignalAndLeaveStartAndPoint) {
  pane->keys("C-n C-n");
  EXPECT_TRUE(after("M-u", 1, 0, 2));
  EXPECT_TRUE(pane->settle([](const editor_pane &p) { return p.lines()[echo_row] == "Beginning of buffer"; }))
      << pane->dump();
  // Screenfuls down to the end: the last one that fits, then the error.
  pane->keys("M-v M-v M-v M-v M-v");
  EXPECT_TRUE(pane->settle([](const editor_pane &p) { return p.lines()[echo_row] == "End of buffer"; }))
      << pane->dump();
  std::string before = pane->dump();
  pane->keys("C-f");
  ASSERT_TRUE(pane->settle([](const editor_pane &p) { return p.lines()[echo_row].empty(); })) << pane->dump();
  pane->keys("C-b M-v");
  EXPECT_TRUE(pane->settle([&](const editor_pane &p) { return p.dump() == before; })) << pane->dump();
}

TEST_F(ScrollScreen, KeptScreenPositions) {
  const int page = text_rows - context;
  // Each case: the setting's key, then steps with the first line and the cursor.
  struct step {
    const char *keys;
    int first, col, row;
  };
  struct setting_case {
    const char *name, *key;
    step steps[4];
  } cases[] = {
      {"nil", "M-0",
       {{"M-v", 1 + page, 0, 0}, {"M-v", 1 + 2 * page, 0, 0}, {"M-u", 1 + page, 0, page}, {"M-3", 4 + page, 0, page - 3}}},
      {"t", "M-1",
       {{"M-v", 1 + page, 3, 4}, {"M-v", 1 + 2 * page, 3, 4}, {"M-u", 1 + page, 3, 4}, {"M-3", 4 + page, 3, 1}}},
      {"always", "M-2",
       {{"M-v", 1 + page, 3, 4}, {"M-v", 1 + 2 * page, 3, 4}, {"M-u", 1 + page, 3, 4}, {"M-3", 4 + page, 3, 4}}},
  };
  for (const setting_case &c : cases) {
    SCOPED_TRACE(c.name);
    pane->keys(c.key);
    pane->keys("C-x");
    ASSERT_TRUE(after("C-x", 1, 0, 0));
    // Row 4, column 3; a command that is no scroll comes between the cases.
    ASSERT_TRUE(after("C-n C-n C-n C-n C-f C-f C-f", 1, 3, 4));
    for (const step &s : c.steps) EXPECT_TRUE(after(s.keys, s.first, s.col, s.row));
  }
}

TEST_F(ScrollScreen, VerticalMotionToGoalColumns) {
  // Each case: the key, what the echo area reports, the cursor's column and row.
  struct motion_case {
    const char *name, *key, *report;
    int col, row;
  } cases[] = {
      {"plain text", "M-a", "moved 1 to K", 10, 1},
      {"over a display string", "M-d", "moved 1 to F", 8, 1},
      {"over an overlay string", "M-o", "moved 1 to C", 6, 1},
      {"into an overlay string's second line", "M-n", "moved 2 to C", 5, 2},
  };
  for (const motion_case &c : cases) {
    SCOPED_TRACE(c.name);
    pane->keys(c.key);
    bool ok = pane->settle([&](const editor_pane &p) {
      return p.lines()[echo_row] == c.report && p.cursor() == std::make_pair(c.col, top + c.row);
    });
    EXPECT_TRUE(ok) << pane->dump();
  }
  pane->keys("M-r");
  EXPECT_TRUE(pane->shows(echo_row, "(args-out-of-range args-out-of-range args-out-of-range moved)")) << pane->dump();
}

}  // namespace
