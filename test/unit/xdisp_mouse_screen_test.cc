// Mouse highlight as a person sees it: the built program in a tmux pane,
// the mouse moved by `display--update-for-mouse-movement' in step files
// that F9 loads, and the highlighted cells and the help shown read back.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "editor_pane.h"
#include "tmux_terminal.h"

namespace {

constexpr int cols = 40, rows = 12;
constexpr int mode_line = rows - 2, echo = rows - 1;
// Rows of the fixture's buffer, below the menu bar.
constexpr int word_row = 1, overlay_row = 2, string_row = 3, rtl_row = 4;

class MouseScreen : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/rerid-mouse-XXXXXX";
    dir = mkdtemp(tmpl) ? tmpl : "";
    ASSERT_FALSE(dir.empty());
    std::ofstream(dir + "/init.ol") << "(setq mouse-screens-step \"" << dir << "/step.ol\")\n";
    pane = new editor_pane(cols, rows, "tmux-256color",
                           "-l " + dir + "/init.ol -l " + std::string(RERID_SOURCE_DIR) +
                               "/test/fixtures/mouse-screens.ol");
    ASSERT_TRUE(pane->started()) << pane->dump();
  }
  void TearDown() override {
    delete pane;
    (void)!std::system(("rm -rf " + dir).c_str());
  }
  // Load FORMS, then move the mouse to frame cell X, Y; true once the step
  // has run (its mark, or help it gave, is in the echo area).
  bool move(int x, int y, const std::string &forms = "") {
    ++steps;
    std::ofstream(dir + "/step.ol") << forms << "\n(setq mouse-screens-count " << steps << ")"
                                    << "\n(message \"step " << steps << "\")\n"
                                    << "(display--update-for-mouse-movement " << x << " " << y << ")\n";
    pane->keys("F9");
    return pane->settle([&](const editor_pane &p) {
      std::string last = p.lines()[size_t(echo)];
      return last == "step " + std::to_string(steps) || last.rfind(help_mark(), 0) == 0;
    });
  }
  // The columns of row ROW shown in reverse video, as "first-last" runs.
  std::string reversed(int row) const {
    shown_screen s = parse_capture(pane->tmux("capture-pane -p"), pane->tmux("capture-pane -p -e -N"), cols, rows);
    std::string out;
    const auto &line = s.attrs[size_t(row)];
    for (int c = 0; c < cols; c++) {
      if (!line[size_t(c)].reverse || (c > 0 && line[size_t(c - 1)].reverse)) continue;
      int e = c;
      while (e + 1 < cols && line[size_t(e + 1)].reverse) e++;
      out += (out.empty() ? "" : " ") + std::to_string(c) + "-" + std::to_string(e);
    }
    return out;
  }
  // Wait until row ROW's reversed runs are WANT.
  bool shows_reversed(int row, const std::string &want) const {
    return pane->settle([&](const editor_pane &) { return reversed(row) == want; });
  }
  std::string help_mark() const { return "help " + std::to_string(steps) + ": "; }
  bool shows_help(const std::string &help) const { return pane->shows(echo, help_mark() + help); }
  // The cursor is on point, at the buffer's start.
  bool cursor_home() const { return pane->cursor_at(0, word_row); }

  std::string dir;
  editor_pane *pane = nullptr;
  int steps = 0;
};

TEST_F(MouseScreen, TextAndOverlaysLightUpAndGoBack) {
  // Each case: where the mouse goes, and the reversed runs of the rows
  // involved afterwards.
  struct step_case {
    int x, y;
    const char *word, *overlays, *help;
  } cases[] = {
      {7, word_row, "6-9", "", "word help"},             // the text property
      {1, word_row, "", "", nullptr},                    // plain text: back to normal
      {6, overlay_row, "", "5-13", "first overlay"},     // the first overlay alone
      {11, overlay_row, "", "10-13", "second overlay"},  // inside both: only the second
      {6, overlay_row, "", "5-13", "first overlay"},     // back into the first alone
      {30, word_row, "", "", nullptr},                   // past the text of the line
  };
  for (const step_case &c : cases) {
    std::string what = std::to_string(c.x) + "," + std::to_string(c.y);
    ASSERT_TRUE(move(c.x, c.y)) << what << "\n" << pane->dump();
    EXPECT_TRUE(shows_reversed(word_row, c.word)) << what << ": " << reversed(word_row);
    EXPECT_TRUE(shows_reversed(overlay_row, c.overlays)) << what << ": " << reversed(overlay_row);
    if (c.help) {
      EXPECT_TRUE(shows_help(c.help)) << what << "\n" << pane->dump();
    }
    EXPECT_TRUE(cursor_home()) << what << "\n" << pane->dump();
  }
}

TEST_F(MouseScreen, DisplayStringsAndRightToLeftRows) {
  ASSERT_TRUE(pane->shows(string_row, "see SHOWN end")) << pane->dump();
  ASSERT_TRUE(move(5, string_row)) << pane->dump();
  EXPECT_TRUE(shows_reversed(string_row, "4-8")) << reversed(string_row);
  EXPECT_TRUE(cursor_home()) << pane->dump();
  // Letters 10-30 of the right-to-left paragraph are shown on both its rows:
  // 21 highlighted letters in all (the continuation mark aside).
  ASSERT_TRUE(move(4, rtl_row + 1)) << pane->dump();
  EXPECT_TRUE(shows_reversed(string_row, "")) << reversed(string_row);
  auto letters = [&](int row) {
    shown_screen s = parse_capture(pane->tmux("capture-pane -p"), pane->tmux("capture-pane -p -e -N"), cols, rows);
    std::string line = s.text.substr(0, std::string::npos);
    for (int r = 0; r < row; r++) line = line.substr(line.find('\n') + 1);
    line = line.substr(0, line.find('\n'));
    int n = 0, col = 0;
    for (size_t i = 0; i < line.size(); col++) {
      bool letter = (unsigned char)line[i] >= 0x80;
      i += letter ? 2 : 1;  // the letter is two bytes of UTF-8
      if (letter && s.attrs[size_t(row)][size_t(col)].reverse) n++;
    }
    return n;
  };
  ASSERT_TRUE(pane->settle([&](const editor_pane &) { return letters(rtl_row) + letters(rtl_row + 1) == 21; }))
      << reversed(rtl_row) << " / " << reversed(rtl_row + 1) << "\n" << pane->dump();
  EXPECT_GT(letters(rtl_row), 0) << reversed(rtl_row);
  EXPECT_GT(letters(rtl_row + 1), 0) << reversed(rtl_row + 1);
  EXPECT_TRUE(cursor_home()) << pane->dump();
  // Away again, both rows go back.
  ASSERT_TRUE(move(1, word_row)) << pane->dump();
  EXPECT_TRUE(shows_reversed(rtl_row, "") && shows_reversed(rtl_row + 1, ""))
      << reversed(rtl_row) << " / " << reversed(rtl_row + 1);
}

TEST_F(MouseScreen, HelpWithoutHighlighting) {
  // The mode line's help is the window's.
  ASSERT_TRUE(move(3, mode_line)) << pane->dump();
  EXPECT_TRUE(shows_help("mode line help")) << pane->dump();
  // With `mouse-highlight' nil nothing lights up, but help is still given.
  ASSERT_TRUE(move(7, word_row, "(setq mouse-highlight nil)")) << pane->dump();
  EXPECT_TRUE(shows_help("word help")) << pane->dump();
  EXPECT_TRUE(shows_reversed(word_row, "")) << reversed(word_row);
  ASSERT_TRUE(move(11, overlay_row)) << pane->dump();
  EXPECT_TRUE(shows_help("second overlay")) << pane->dump();
  EXPECT_TRUE(shows_reversed(overlay_row, "")) << reversed(overlay_row);
  EXPECT_TRUE(cursor_home()) << pane->dump();
}

}  // namespace
