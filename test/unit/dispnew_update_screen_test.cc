// The frame update of a text terminal as the bytes a session sends: small
// changes go out without hiding and showing the cursor, larger ones between
// the two, and the cursor moving right along a row passes over what the
// row shows.
#include <gtest/gtest.h>
#include <signal.h>

#include <string>

#include "pty_session.h"

namespace {

const std::string hide = "\033[?25l", show = "\033[?25h";  // tmux-256color's civis and cnorm

TEST(UpdateScreen, SmallChangesAndShortMovesSendLittle) {
  std::string src = RERID_SOURCE_DIR;
  pty_session s = start_on_pty({{"-Q", "-nw", "-l", src + "/test/lisp/fixtures/window-helpers.ol", "-l",
                                 src + "/test/fixtures/redisplay-keys.ol", "--eval",
                                 "(progn (insert \"alpha one\\nbravo two\\ncharlie three\\n\") (goto-char 1))"},
                                {"TERM=tmux-256color", "DISPLAY"}});
  ASSERT_GT(s.pid, 0);
  ASSERT_TRUE(pty_read_until(s, "charlie three", 120));
  pty_read_until_quiet(s);
  // One column right: the character under the cursor costs less than a motion.
  EXPECT_EQ(pty_output_for(s, "\x06"), "a");
  EXPECT_EQ(pty_output_for(s, "\x06"), "l");
  // A character typed changes its line and the mode line's flag.
  std::string typed = pty_output_for(s, "X", "X");
  EXPECT_EQ(typed.find(hide), std::string::npos) << typed;
  EXPECT_EQ(typed.find(show), std::string::npos) << typed;
  // Two windows side by side change every line: the cursor is hidden meanwhile.
  std::string split = pty_output_for(s, "\x0f", "charlie");
  size_t hidden = split.find(hide), shown = split.rfind(show);
  ASSERT_NE(hidden, std::string::npos) << split;
  ASSERT_NE(shown, std::string::npos) << split;
  EXPECT_LT(hidden, shown);
  kill(s.pid, SIGKILL);
  pty_finish(s, 10);
}

}  // namespace
