// The incremental strategies as a person sees them: after every step of a
// random script of edits and motions, the pane shows what a redraw from
// scratch shows at the same state; and horizontal scrolling of truncated
// lines keeps the cursor in view.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <thread>

#include "editor_pane.h"

namespace {

constexpr int top = 1;  // the window's first text line, below the menu bar

// A pane running the incremental test keys, with a file through which the
// editor says that it has run every key sent before M-s.
class incremental_pane {
 public:
  incremental_pane(int cols, int rows, const char *type, const std::string &setup = "") {
    char tmpl[] = "/tmp/rerid-incremental-XXXXXX";
    dir_ = mkdtemp(tmpl);
    sync_ = dir_ + "/sync";
    std::ofstream(dir_ + "/setup.ol") << "(setq incremental-keys--sync-file \"" << sync_ << "\")\n" << setup << "\n";
    pane_ = new editor_pane(cols, rows, type,
                            "-l " + std::string(RERID_SOURCE_DIR) + "/test/fixtures/incremental-keys.ol -l " + dir_ +
                                "/setup.ol");
  }
  ~incremental_pane() {
    delete pane_;
    std::system(("rm -rf " + dir_).c_str());
  }
  editor_pane &pane() { return *pane_; }
  // The number the next M-h report carries.
  int next_report() { return ++reports_; }

  // Send KEYS, then wait until the editor has run them and its screen is quiet.
  bool step(const std::string &keys, bool literal = false) {
    if (literal)
      pane_->type(keys);
    else
      pane_->keys(keys);
    pane_->keys("M-s");
    std::string want = std::to_string(++syncs_);
    for (int i = 0; i < 1500; i++) {
      std::ifstream in(sync_);
      std::string got;
      if (in >> got && got == want) {
        std::getline(in, message_);
        return quiet();
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }
  // The echo area's message as the editor saw it at the last sync.
  const std::string &message() const { return message_; }
  // The pane's rows and cursor once they stay the same for a few samples.
  std::string screen() {
    quiet();
    return last_;
  }

 private:
  bool quiet() {
    int same = 0;
    for (int i = 0; i < 300 && same < 5; i++) {
      std::string now = pane_->dump();
      same = now == last_ ? same + 1 : 0;
      last_ = now;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return same >= 5;
  }
  editor_pane *pane_;
  std::string dir_, sync_, last_, message_;
  int syncs_ = 0, reports_ = 0;
};

// One random step: literal text (first) or tmux key names, and its name.
struct script_step {
  const char *keys;
  bool literal;
  const char *what;
};
const script_step steps[] = {
    {"abc", true, "type a word"},       {"Enter", false, "newline"},          {"C-d", false, "delete a character"},
    {"M-k", false, "delete a line"},    {"M-o", false, "insert a line"},      {"C-n", false, "next line"},
    {"C-p", false, "previous line"},    {"C-f", false, "forward"},            {"C-b", false, "backward"},
    {"C-e", false, "end of line"},      {"C-a", false, "start of line"},      {"M-v", false, "next screenful"},
    {"M-u", false, "previous screenful"}, {"M-g", false, "far below"},        {"M-b", false, "far above"},
    {"M-n", false, "narrow"},           {"M-w", false, "widen"},              {"M-y", false, "add an overlay"},
};

TEST(IncrementalScreen, EveryStepShowsWhatARedrawShows) {
  std::mt19937 rng(91);
  for (const pane_kind &k : pane_kinds) {
    incremental_pane p(k.cols, k.rows, k.type);
    std::string kind = std::string(k.type) + " " + std::to_string(k.cols) + "x" + std::to_string(k.rows);
    ASSERT_TRUE(p.pane().started()) << kind << "\n" << p.pane().dump();
    ASSERT_TRUE(p.step("C-c C-x")) << kind;  // a hundred lines, point at the top
    std::string trail;
    for (int i = 0; i < 20; i++) {
      const script_step &s = steps[rng() % (sizeof steps / sizeof *steps)];
      trail += std::string(" ") + s.what + ";";
      ASSERT_TRUE(p.step(s.keys, s.literal)) << kind << trail;
      std::string shown = p.screen(), message = p.message();
      ASSERT_TRUE(p.step("M-r")) << kind << trail;
      std::string redrawn = p.screen();
      ASSERT_EQ(shown, redrawn) << kind << " after" << trail << "\nmessage at the first sync:" << message
                                << "\nat the second:" << p.message();
    }
  }
}

// The window's horizontal scroll, as M-h shows it in the echo area (which
// the next key clears, so no sync follows it).
int shown_hscroll(incremental_pane &p, int rows) {
  p.pane().keys("M-h");
  int want = p.next_report(), n = -1;
  p.pane().settle([&](const editor_pane &e) {
    int seq = -1;
    return std::sscanf(e.lines()[size_t(rows - 1)].c_str(), "hscroll %d #%d", &n, &seq) == 2 && seq == want;
  }, 30);
  return n;
}

TEST(IncrementalScreen, TruncatedLinesScrollToShowTheCursor) {
  // A 150-column line ending in a newline, point before the newline, in an
  // 80-column text area with the default margin of 5.
  struct hcase {
    const char *setup;
    int hscroll;
  } cases[] = {
      {"", 150 - (80 - 4)},                          // no step: 4 columns from the right edge at a line end
      {"(setq hscroll-step 10)", 150 - (80 - 10 - 5)},  // the step and the margin from the edge
      {"(setq hscroll-step 0.25)", 150 - (60 - 5)},     // a quarter of the width and the margin
      {"(setq hscroll-step 10 hscroll-margin 2)", 150 - (80 - 10 - 2)},
      {"(setq hscroll-step 1e300)", 2147483647},      // a huge fraction saturates instead of wrapping
  };
  for (const hcase &c : cases) {
    incremental_pane p(80, 24, "tmux-256color", c.setup);
    ASSERT_TRUE(p.pane().started()) << p.pane().dump();
    ASSERT_TRUE(p.step("C-t M-l"));  // truncated lines, then the long line
    int hs = shown_hscroll(p, 24);
    auto cur = p.pane().cursor();
    // Whatever the step, the cursor is on the screen, on the line's row.
    EXPECT_EQ(cur.second, top) << c.setup << "\n" << p.pane().dump();
    EXPECT_EQ(hs, c.hscroll) << c.setup << "\n" << p.pane().dump();
    if (hs < 150) {
      EXPECT_EQ(cur.first, 150 - hs) << c.setup << "\n" << p.pane().dump();
    }
    // Back to the line's start: the scroll goes back to 0.
    ASSERT_TRUE(p.step("C-a"));
    EXPECT_EQ(shown_hscroll(p, 24), 0) << c.setup << "\n" << p.pane().dump();
    EXPECT_EQ(p.pane().cursor(), std::make_pair(0, top)) << c.setup;
  }
}

}  // namespace

namespace {

TEST(IncrementalScreen, CurrentLineModeScrollsOnlyTheCursorLine) {
  incremental_pane p(80, 24, "tmux-256color", "(setq auto-hscroll-mode 'current-line)");
  ASSERT_TRUE(p.pane().started()) << p.pane().dump();
  ASSERT_TRUE(p.step("short", true));
  ASSERT_TRUE(p.step("Enter C-t M-l"));
  int hs = shown_hscroll(p, 24);
  EXPECT_EQ(hs, 150 - (80 - 4)) << p.pane().dump();
  // The line above keeps its columns; the cursor's line is scrolled.
  EXPECT_TRUE(p.pane().shows(top, "short")) << p.pane().dump();
  EXPECT_EQ(p.pane().cursor(), std::make_pair(150 - hs, top + 1)) << p.pane().dump();
  // On the short line the scroll comes back to its minimum.
  ASSERT_TRUE(p.step("C-p C-e"));
  EXPECT_EQ(shown_hscroll(p, 24), 0) << p.pane().dump();
  EXPECT_EQ(p.pane().cursor(), std::make_pair(5, top)) << p.pane().dump();
  EXPECT_TRUE(p.pane().shows(top + 1, std::string(79, 'x') + "$")) << p.pane().dump();
}

}  // namespace
