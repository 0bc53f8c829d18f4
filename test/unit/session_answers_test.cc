// The questions a session asks and how it looks, as a person at a terminal
// sees them: one-key answers, the kill-buffer question, saving a file that
// changed on disk or is write-protected, the init file, the mode line's
// look, right-to-left text and combining marks, and a quiet start.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "child_process.h"
#include "lisp_test_util.h"
#include "tmux_session.h"

namespace {

class SessionAnswers : public ::testing::TestWithParam<const char *> {
 protected:
  void SetUp() override {
    if (!have_tmux()) GTEST_SKIP() << "tmux is not installed";
    ASSERT_FALSE(dir.path.empty());
  }
  // The mode line: the row above a one-line echo area.
  static std::string mode_line(session_server &tmux) { return row_of(tmux.screen("w"), 22); }
  // Wait until the mode line shows TEXT (its row may be written after the
  // text's); it is higher while the echo area holds a longer message.
  static bool mode_line_shows(session_server &tmux, const std::string &text) {
    for (int i = 0; i < 1500; i++, usleep(20000)) {
      std::string shown = tmux.screen("w");
      for (int row = 19; row <= 22; row++)
        if (row_of(shown, row).find(text) != std::string::npos) return true;
    }
    return false;
  }
  // Write TEXT to FILE and start a session on it in window w; whether its
  // first line shows.
  bool visit(session_server &tmux, const std::string &file, const std::string &text) {
    write_file(dir / file, text);
    return tmux.start("w", file) && tmux.wait_for("w", text.substr(0, text.find_first_of("\r\n")));
  }
  // Type KEYS, which end the session; whether it ended well.
  static bool leave(session_server &tmux, const std::string &keys) {
    tmux.keys("w", keys);
    return tmux.status("w") == 0;
  }
  scratch_dir dir;
};

// A bare n at "Save file ...?" answers it; yes to leaving anyway leaves,
// with the file as it was and no lock.
TEST_P(SessionAnswers, OneKeyAnswerThenLeave) {
  session_server tmux(GetParam(), dir.path);
  ASSERT_TRUE(visit(tmux, "notes.txt", "notes\n"));
  tmux.keys("w", "Z C-x C-c");
  ASSERT_TRUE(tmux.wait_for("w", "Save file " + dir / "notes.txt" + "? (y or n)")) << tmux.screen("w");
  tmux.keys("w", "n");
  ASSERT_TRUE(tmux.wait_for("w", "leave anyway? (yes or no)")) << tmux.screen("w");
  tmux.keys("w", "yes Enter");
  EXPECT_EQ(tmux.status("w"), 0) << tmux.screen("w");
  EXPECT_EQ(read_file(dir / "notes.txt"), "notes\n");
  EXPECT_FALSE(is_symlink(dir / ".#notes.txt"));
  EXPECT_TRUE(tmux.modes_restored("w"));
}

// Any other key asks again with a reminder; the answer after it counts.
TEST_P(SessionAnswers, OtherKeysAskAgain) {
  session_server tmux(GetParam(), dir.path);
  ASSERT_TRUE(visit(tmux, "notes.txt", "notes\n"));
  tmux.keys("w", "Z C-x C-c");
  ASSERT_TRUE(tmux.wait_for("w", "(y or n)")) << tmux.screen("w");
  tmux.keys("w", "x");
  ASSERT_TRUE(tmux.wait_for("w", "Please answer y or n.")) << tmux.screen("w");
  tmux.keys("w", "y");
  EXPECT_EQ(tmux.status("w"), 0) << tmux.screen("w");
  EXPECT_EQ(read_file(dir / "notes.txt"), "Znotes\n");
}

// C-x k on a changed file buffer asks once, and yes kills it.
TEST_P(SessionAnswers, KillBufferAsksOnce) {
  write_file(dir / "one.txt", "first file\n");
  write_file(dir / "two.txt", "second file\n");
  session_server tmux(GetParam(), dir.path);
  ASSERT_TRUE(tmux.start("w", "one.txt two.txt"));
  ASSERT_TRUE(tmux.wait_for("w", "second file"));
  tmux.keys("w", "Q C-x k");
  ASSERT_TRUE(tmux.wait_for("w", "Kill buffer")) << tmux.screen("w");
  tmux.keys("w", "Enter");
  ASSERT_TRUE(tmux.wait_for("w", "Buffer two.txt has unsaved changes; kill it anyway? (yes or no)"))
      << tmux.screen("w");
  tmux.keys("w", "yes Enter");
  ASSERT_TRUE(mode_line_shows(tmux, "one.txt")) << tmux.screen("w");
  EXPECT_EQ(tmux.screen("w").find("(yes or no)"), std::string::npos) << tmux.screen("w");
  // The buffer is gone: C-x C-c has nothing left to ask about.
  EXPECT_TRUE(leave(tmux, "C-x C-c")) << tmux.screen("w");
  EXPECT_EQ(read_file(dir / "two.txt"), "second file\n");
  EXPECT_FALSE(is_symlink(dir / ".#two.txt"));
}

// A file another program wrote after the buffer changed: C-x C-s asks, and
// n leaves the file on disk byte for byte.
TEST_P(SessionAnswers, SavingOverAChangedFileAsks) {
  session_server tmux(GetParam(), dir.path);
  ASSERT_TRUE(visit(tmux, "shared.txt", "mine\n"));
  tmux.keys("w", "Z");
  ASSERT_TRUE(mode_line_shows(tmux, "**")) << tmux.screen("w");
  const std::string theirs = "written by another program\n\x01\xff\n";
  write_file(dir / "shared.txt", theirs);
  (void)!std::system(("touch -d '+10 seconds' " + dir / "shared.txt").c_str());
  tmux.keys("w", "C-x C-s");
  ASSERT_TRUE(tmux.wait_for("w", "shared.txt changed on disk since it was read; save over it? (y or n)"))
      << tmux.screen("w");
  tmux.keys("w", "n");
  ASSERT_TRUE(tmux.wait_for("w", "Not saved")) << tmux.screen("w");
  EXPECT_EQ(read_file(dir / "shared.txt"), theirs);
  EXPECT_TRUE(leave(tmux, "C-x C-c n yes Enter")) << tmux.screen("w");
  EXPECT_EQ(read_file(dir / "shared.txt"), theirs);
}

// A mode-444 file shows %% and refuses typing.
TEST_P(SessionAnswers, WriteProtectedFileIsReadOnly) {
  write_file(dir / "fixed.txt", "fixed text\n");
  chmod((dir / "fixed.txt").c_str(), 0444);
  session_server tmux(GetParam(), dir.path);
  ASSERT_TRUE(tmux.start("w", "fixed.txt"));
  ASSERT_TRUE(tmux.wait_for("w", "fixed text"));
  ASSERT_TRUE(mode_line_shows(tmux, "%%  fixed.txt")) << mode_line(tmux);
  tmux.keys("w", "Q");
  ASSERT_TRUE(tmux.wait_for("w", "Buffer is read-only")) << tmux.screen("w");
  EXPECT_EQ(tmux.screen("w").find("Qfixed"), std::string::npos);
  EXPECT_NE(mode_line(tmux).find("%%"), std::string::npos) << mode_line(tmux);
  EXPECT_TRUE(leave(tmux, "C-x C-c")) << tmux.screen("w");
  EXPECT_EQ(read_file(dir / "fixed.txt"), "fixed text\n");
}

// The init file in the user's directory binds a key and says something;
// -q leaves it unread; an error in it is reported and the session goes on.
TEST_P(SessionAnswers, InitFile) {
  ASSERT_EQ(mkdir((dir / "home").c_str(), 0700), 0);
  ASSERT_EQ(mkdir((dir / "home/.rerid.d").c_str(), 0700), 0);
  write_file(dir / "home/.rerid.d/init.ol",
             "(define-key global-map \"\\C-cz\" (lambda () (interactive) (insert \"from init\")))\n"
             "(message \"init file says hello\")\n");
  write_file(dir / "text.txt", "text\n");
  std::string home = "HOME=" + dir / "home";
  {
    session_server tmux(GetParam(), dir.path);
    ASSERT_TRUE(tmux.start_with("w", "-nw text.txt", home));
    ASSERT_TRUE(tmux.wait_for("w", "init file says hello")) << tmux.screen("w");
    tmux.keys("w", "C-c z");
    ASSERT_TRUE(tmux.wait_for("w", "from inittext")) << tmux.screen("w");
    tmux.keys("w", "C-x C-c n yes Enter");
    EXPECT_EQ(tmux.status("w"), 0) << tmux.screen("w");
  }
  {
    session_server tmux(GetParam(), dir.path);
    ASSERT_TRUE(tmux.start_with("w", "-nw -q text.txt", home));
    ASSERT_TRUE(tmux.wait_for("w", "text"));
    // C-c is bound to nothing, and z then types itself.
    tmux.keys("w", "C-c z");
    ASSERT_TRUE(tmux.wait_for("w", "ztext")) << tmux.screen("w");
    EXPECT_EQ(tmux.screen("w").find("init file says hello"), std::string::npos);
    EXPECT_EQ(tmux.screen("w").find("from init"), std::string::npos);
    tmux.keys("w", "C-x C-c n yes Enter");
    EXPECT_EQ(tmux.status("w"), 0) << tmux.screen("w");
  }
  write_file(dir / "home/.rerid.d/init.ol", "(message \"before\")\n(car 'not-a-list)\n(message \"never\")\n");
  {
    session_server tmux(GetParam(), dir.path);
    ASSERT_TRUE(tmux.start_with("w", "-nw text.txt", home));
    // The echo area grows for the whole message.
    ASSERT_TRUE(tmux.wait_for("w", "Error in init file " + dir / "home/.rerid.d/init.ol: Wrong type"))
        << tmux.screen("w");
    EXPECT_NE(tmux.screen("w").find("listp, not-a-list"), std::string::npos) << tmux.screen("w");
    tmux.keys("w", "A");
    ASSERT_TRUE(tmux.wait_for("w", "Atext")) << tmux.screen("w");
    tmux.keys("w", "C-x C-c n yes Enter");
    EXPECT_EQ(tmux.status("w"), 0) << tmux.screen("w");
  }
  // --init-directory names another directory; --debug-init shows where
  // the error came from.
  ASSERT_EQ(mkdir((dir / "other").c_str(), 0700), 0);
  write_file(dir / "other/init.ol", "(defun init-test-fails () (car 'not-a-list))\n(init-test-fails)\n");
  {
    session_server tmux(GetParam(), dir.path);
    ASSERT_TRUE(tmux.start_with("w", "-nw --debug-init --init-directory " + dir / "other" + " text.txt", home));
    ASSERT_TRUE(tmux.wait_for("w", "init-test-fails")) << tmux.screen("w");
    EXPECT_TRUE(mode_line_shows(tmux, "*Backtrace*")) << tmux.screen("w");
    tmux.keys("w", "C-x C-c");
    EXPECT_EQ(tmux.status("w"), 0) << tmux.screen("w");
  }
}

// The mode line in inverse video, its coding and end-of-line marks, and
// nothing cut at the window's edge.
TEST_P(SessionAnswers, ModeLineLook) {
  write_file(dir / "unix.txt", "plain\n");
  write_file(dir / "dos.txt", "line one\r\nline two\r\n");
  session_server tmux(GetParam(), dir.path);
  ASSERT_TRUE(tmux.start("w", "unix.txt"));
  ASSERT_TRUE(tmux.wait_for("w", "plain"));
  ASSERT_TRUE(mode_line_shows(tmux, "(Fundamental)")) << mode_line(tmux);
  // Inverse video is the terminal's standout mode: reverse on xterm, what
  // tmux shows as italics on screen, whose description says so.
  std::string standout = run_command(std::string("tput -T ") + GetParam() + " smso", true).out;
  ASSERT_FALSE(standout.empty());
  std::string escaped = row_of(tmux.screen_escaped("w"), 22);
  EXPECT_EQ(escaped.find(standout), 0u) << escaped;
  if (std::string(GetParam()) == "xterm-256color") EXPECT_EQ(standout, "\x1b[7m");
  EXPECT_NE(mode_line(tmux).find(":--  unix.txt"), std::string::npos) << mode_line(tmux);
  EXPECT_EQ(mode_line(tmux).find('$'), std::string::npos) << mode_line(tmux);
  tmux.keys("w", "C-x C-f");
  ASSERT_TRUE(tmux.wait_for("w", "Find file:"));
  tmux.keys("w", "dos.txt Enter");
  ASSERT_TRUE(tmux.wait_for("w", "line two"));
  ASSERT_TRUE(mode_line_shows(tmux, "dos.txt")) << mode_line(tmux);
  EXPECT_NE(mode_line(tmux).find("\\--  dos.txt"), std::string::npos) << mode_line(tmux);
  EXPECT_TRUE(leave(tmux, "C-x C-c")) << tmux.screen("w");
}

// What a person is told: an unknown command name, a new file, a name that
// ends in a slash; and the message log is not shown as changed.
TEST_P(SessionAnswers, Messages) {
  session_server tmux(GetParam(), dir.path);
  ASSERT_TRUE(visit(tmux, "text.txt", "text\n"));
  tmux.keys("w", "M-x no-such-command Enter");
  ASSERT_TRUE(tmux.wait_for("w", "M-x no-such-command [No match]")) << tmux.screen("w");
  tmux.keys("w", "C-g");
  ASSERT_TRUE(tmux.wait_for("w", "Quit")) << tmux.screen("w");
  tmux.keys("w", "C-x C-f");
  ASSERT_TRUE(tmux.wait_for("w", "Find file:"));
  tmux.keys("w", "sub/ Enter");
  ASSERT_TRUE(tmux.wait_for("w", "Not a file name, it ends in a slash: " + dir / "sub/")) << tmux.screen("w");
  tmux.keys("w", "C-x C-f");
  ASSERT_TRUE(tmux.wait_for("w", "Find file:"));
  tmux.keys("w", "fresh.txt Enter");
  ASSERT_TRUE(tmux.wait_for("w", "(New file)")) << tmux.screen("w");
  ASSERT_TRUE(mode_line_shows(tmux, "fresh.txt")) << tmux.screen("w");
  tmux.keys("w", "C-x b '*Messages*' Enter");
  ASSERT_TRUE(mode_line_shows(tmux, "%%  *Messages*")) << tmux.screen("w");
  EXPECT_TRUE(leave(tmux, "C-x C-c")) << tmux.screen("w");
}

// A setting the display shows is shown at the next redisplay, here after a
// command that changes nothing else; and a mode line fits half the width.
TEST_P(SessionAnswers, SettingsShowAtOnce) {
  std::string line;
  for (int i = 0; i < 12; i++) line += "a very long line ";
  write_file(dir / "long.txt", line + "\n");
  write_file(dir / "truncate.ol", "(define-key global-map \"\\C-ct\" (lambda () (interactive) (setq truncate-lines t)))\n");
  session_server tmux(GetParam(), dir.path);
  ASSERT_TRUE(tmux.start("w", "long.txt -l truncate.ol"));
  ASSERT_TRUE(tmux.wait_for("w", " line a ver")) << tmux.screen("w");
  tmux.keys("w", "C-c t");
  ASSERT_TRUE(tmux.wait_for("w", "a very long$")) << tmux.screen("w");
  // The line's continuation rows are gone.
  EXPECT_EQ(row_of(tmux.screen("w"), 2), "") << tmux.screen("w");
  tmux.keys("w", "C-x 3");
  ASSERT_TRUE(tmux.wait_for("w", "|-UU")) << tmux.screen("w");
  std::string both = mode_line(tmux);
  EXPECT_EQ(both.find('$'), std::string::npos) << both;
  EXPECT_NE(both.find("long.txt", both.find('|')), std::string::npos) << both;
  EXPECT_TRUE(leave(tmux, "C-x C-c")) << tmux.screen("w");
}

// A Hebrew paragraph is right-aligned and shown in reading order; e and a
// combining acute take one cell and are saved as the two code points.
TEST_P(SessionAnswers, RightToLeftAndCombiningMarks) {
  const std::string shalom = "\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D";  // shin lamed vav final-mem
  const std::string shown = "\xD7\x9D\xD7\x95\xD7\x9C\xD7\xA9";   // as the screen shows it
  write_file(dir / "scripts.txt", shalom + "\n\nxe\xCC\x81y\n");
  session_server tmux(GetParam(), dir.path);
  ASSERT_TRUE(tmux.start("w", "scripts.txt"));
  ASSERT_TRUE(tmux.wait_for("w", shown)) << tmux.screen("w");
  std::string row = row_of(tmux.screen("w"), 1);
  EXPECT_EQ(row, std::string(76, ' ') + shown) << row;
  // The cursor at the start of the line is at its right end.
  EXPECT_TRUE(tmux.cursor_at("w", "79,1")) << tmux.cursor("w");
  EXPECT_EQ(row_of(tmux.screen("w"), 3), "xe\xCC\x81y");
  // One C-f from e goes past its mark: y is in the third cell.
  tmux.keys("w", "C-n C-n C-f C-f");
  EXPECT_TRUE(tmux.cursor_at("w", "2,3")) << tmux.cursor("w");
  tmux.keys("w", "Z C-x C-s");
  ASSERT_TRUE(tmux.wait_for("w", "Wrote")) << tmux.screen("w");
  EXPECT_EQ(read_file(dir / "scripts.txt"), shalom + "\n\nxe\xCC\x81Zy\n");
  EXPECT_TRUE(leave(tmux, "C-x C-c")) << tmux.screen("w");
}

// A plain start and end write nothing on standard error, run by its path or
// through a link to it; a copy with no installation around it still warns.
TEST_P(SessionAnswers, QuietStart) {
  std::string link = dir / "rerid-link";
  ASSERT_EQ(symlink(rerid_path().c_str(), link.c_str()), 0);
  for (const std::string &program : {std::string(), link}) {
    session_server tmux(GetParam(), dir.path);
    ASSERT_TRUE(tmux.start_with("w", "-Q -nw", "", program));
    ASSERT_TRUE(mode_line_shows(tmux, "*scratch*")) << tmux.screen("w");
    tmux.keys("w", "C-x C-c");
    EXPECT_EQ(tmux.status("w"), 0) << tmux.screen("w");
    EXPECT_EQ(tmux.errors("w"), "") << program;
  }
  std::string copy = dir / "elsewhere";
  ASSERT_EQ(mkdir(copy.c_str(), 0700), 0);
  ASSERT_EQ(std::system(("cp " + rerid_path() + " " + rerid_path() + ".pdmp " + copy).c_str()), 0);
  run_result run = run_command(copy + "/rerid -Q --batch --eval nil");
  EXPECT_NE(run.out.find("Warning: arch-dependent data dir"), std::string::npos) << run.out;
}

// The faces read on every kind of terminal: the mode line in standout
// everywhere, trailing whitespace in red where there are colours (the
// terminal's own colour numbers, or the colour itself with direct colour)
// and in reverse video where there are none.  Each look in a session of
// its own: on vt100, ending one face in standout leaves the terminal's
// standout state wrong for the next.
TEST(SessionLooks, EveryKindOfTerminal) {
  if (!have_tmux()) GTEST_SKIP() << "tmux is not installed";
  scratch_dir dir;
  write_file(dir / "ws.txt", "abc   \n");
  write_file(dir / "ws.ol", "(setq show-trailing-whitespace t)\n");
  struct {
    const char *term, *env, *trailing;
  } cases[] = {{"vt100", "", "abc\x1b[7m   "},
               {"screen", "", "abc\x1b[41m   "},
               {"xterm-256color", "", "abc\x1b[41m   "},
               {"xterm-256color", "COLORTERM=truecolor", "abc\x1b[48;2;192;0;0m   "}};
  for (auto &c : cases) {
    std::string standout = run_command(std::string("tput -T ") + c.term + " smso", true).out;
    for (bool trailing : {false, true}) {
      session_server tmux(c.term, dir.path);
      ASSERT_TRUE(tmux.start_with("w", std::string("-Q -nw ws.txt") + (trailing ? " -l ws.ol" : ""), c.env));
      std::string shown;
      for (int i = 0; i < 1500; i++, usleep(20000)) {
        shown = tmux.screen_escaped("w");
        if (row_of(shown, 22).find("ws.txt") != std::string::npos) break;
      }
      if (trailing)
        EXPECT_NE(row_of(shown, 1).find(c.trailing), std::string::npos) << c.term << " " << c.env << "\n" << shown;
      else
        EXPECT_EQ(row_of(shown, 22).find(standout), 0u) << c.term << " " << c.env << "\n" << shown;
      tmux.keys("w", "C-x C-c");
      EXPECT_EQ(tmux.status("w"), 0) << tmux.screen("w");
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Terminals, SessionAnswers, ::testing::Values("xterm-256color", "screen"));

}  // namespace
