// The frame update of a text terminal as the bytes a session sends: an
// update that goes out in one piece never hides the cursor, however many
// lines it changes; one large enough to fill the output buffer hides it
// before the first piece goes and shows it after the last; the cursor moving
// right along a row passes over what the row shows.
#include <gtest/gtest.h>
#include <signal.h>

#include <string>

#include "pty_session.h"

namespace {

const std::string hide = "\033[?25l", show = "\033[?25h";  // tmux-256color's civis and cnorm

TEST(UpdateScreen, OnlyUpdatesThatFillTheBufferHideTheCursor) {
  std::string src = RERID_SOURCE_DIR;
  // Sixteen lines of 100 columns: a screen of them is well over the 1024 bytes the stream holds.
  pty_session s = start_on_pty({{"-Q", "-nw", "-l", src + "/test/lisp/fixtures/window-helpers.ol", "-l",
                                 src + "/test/fixtures/redisplay-keys.ol", "--eval",
                                 "(progn (insert \"alpha one\\nbravo two\\ncharlie three\\n\")"
                                 " (dotimes (i 16) (insert (format \"line %02d \" i) (make-string 92 ?z) \"\\n\"))"
                                 " (goto-char 1))"},
                                {"TERM=tmux-256color", "DISPLAY"}});
  ASSERT_GT(s.pid, 0);
  ASSERT_TRUE(pty_read_until(s, "line 08", 120));
  pty_read_until_quiet(s);
  // One column right: the character under the cursor costs less than a motion.
  EXPECT_EQ(pty_output_for(s, "\x06"), "a");
  EXPECT_EQ(pty_output_for(s, "\x06"), "l");
  // A character typed changes its line and the mode line's flag.
  std::string typed = pty_output_for(s, "X", "X");
  EXPECT_EQ(typed.find(hide), std::string::npos) << typed;
  EXPECT_EQ(typed.find(show), std::string::npos) << typed;
  // A line broken in two: a line opened, two rewritten and the mode line, in one piece.
  std::string broken = pty_output_for(s, "\r", "pha one");
  EXPECT_EQ(broken.find(hide), std::string::npos) << broken;
  EXPECT_EQ(broken.find(show), std::string::npos) << broken;
  // Long lines truncated instead of continued change every row: the cursor is hidden meanwhile.
  std::string whole = pty_output_for(s, "\x14", "line 15");
  size_t hidden = whole.find(hide), shown = whole.rfind(show);
  ASSERT_NE(hidden, std::string::npos) << whole;
  ASSERT_NE(shown, std::string::npos) << whole;
  EXPECT_LT(hidden, 1024u) << whole;
  EXPECT_LT(hidden, shown);
  kill(s.pid, SIGKILL);
  pty_finish(s, 10);
}

}  // namespace
