// The quit character typed while a regular-expression match backtracks
// stops the match, and the command that ran it goes on with the quit
// caught.  Driven by the keys of test/fixtures/regex-quit-keys.ol in a tmux
// pane.
#include <gtest/gtest.h>

#include <string>

#include "editor_pane.h"

namespace {

TEST(RegexQuitScreen, QuitStopsABacktrackingMatch) {
  const pane_kind &k = pane_kinds[0];
  editor_pane p(k.cols, k.rows, k.type, std::string("-l ") + RERID_SOURCE_DIR + "/test/fixtures/regex-quit-keys.ol");
  ASSERT_TRUE(p.started()) << p.dump();
  p.keys("C-t");
  constexpr int top = 1;  // the window's first text line, below the menu bar
  ASSERT_TRUE(p.shows(top, "started")) << p.dump();
  p.keys("C-g");
  EXPECT_TRUE(p.shows(top, "started stopped by quit")) << p.dump();
}

}  // namespace
