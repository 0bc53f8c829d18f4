// An editing session as a person sees it: rerid started on files in a pane
// of a private tmux server, keys typed with send-keys, the screen read back
// with capture-pane, and the files and terminal modes checked afterwards.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "tmux_session.h"

namespace {

class Session : public ::testing::TestWithParam<const char *> {
 protected:
  void SetUp() override {
    if (!have_tmux()) GTEST_SKIP() << "tmux is not installed";
    ASSERT_FALSE(dir.path.empty());
  }
  scratch_dir dir;
};

const std::string utf8_text = "caf\xC3\xA9 au lait\n\xCE\xB1\xCE\xB2\xCE\xB3 \xE2\x82\xAC\nthird line\n";
const std::string latin1_text = "na\xEFve caf\xE9\n\xE9t\xE9\nthird\n";

// Typing inserts at the cursor and C-x C-s writes the file back in the
// coding it was read in, keeping the old text in FILE~, and says so; a
// second C-x C-s has nothing to write; C-x C-c then leaves with nothing to
// ask and the terminal as it was.
TEST_P(Session, TypeSaveAndLeave) {
  struct {
    const char *file;
    std::string text, shown, saved;
  } cases[] = {{"utf8.txt", utf8_text, "caf\xC3\xA9 au lait",
                "caf\xC3\xA9 au lait\n\xCE\xB1XY\n\xCE\xB2\xCE\xB3 \xE2\x82\xAC\nthird line\n"},
               {"latin1.txt", latin1_text, "na\xC3\xAFve caf\xC3\xA9", "na\xEFve caf\xE9\n\xE9XY\nt\xE9\nthird\n"}};
  for (auto &c : cases) {
    write_file(dir / c.file, c.text);
    session_server tmux(GetParam(), dir.path);
    ASSERT_TRUE(tmux.start("w", c.file));
    ASSERT_TRUE(tmux.wait_for("w", c.shown)) << tmux.screen("w");
    EXPECT_NE(tmux.screen("w").find("third"), std::string::npos);
    // The mode line, above the echo area, names the buffer and marks a change.
    std::string shown = row_of(tmux.screen("w"), 22);
    EXPECT_NE(shown.find(c.file), std::string::npos) << tmux.screen("w");
    EXPECT_EQ(shown.find("**"), std::string::npos) << shown;
    tmux.keys("w", "C-n C-f X Y");
    ASSERT_TRUE(tmux.wait_for("w", "XY")) << tmux.screen("w");
    // The mode line's row may be written after the text's.
    for (int i = 0; i < 1500 && row_of(tmux.screen("w"), 22).find("**") == std::string::npos; i++) usleep(20000);
    EXPECT_NE(row_of(tmux.screen("w"), 22).find("**"), std::string::npos) << tmux.screen("w");
    EXPECT_TRUE(tmux.cursor_at("w", "3,2")) << tmux.cursor("w") << tmux.screen("w");  // the top line is the menu bar's
    tmux.keys("w", "Enter");  // RET splits the line
    EXPECT_TRUE(tmux.cursor_at("w", "0,3")) << tmux.cursor("w") << tmux.screen("w");
    tmux.keys("w", "C-x C-s");
    EXPECT_TRUE(tmux.wait_for("w", "Wrote " + dir / c.file)) << tmux.screen("w");
    EXPECT_EQ(read_file(dir / c.file), c.saved) << c.file;
    EXPECT_EQ(read_file(dir / (std::string(c.file) + "~")), c.text) << c.file;
    tmux.keys("w", "C-x C-s");
    EXPECT_TRUE(tmux.wait_for("w", "No changes need saving")) << tmux.screen("w");
    tmux.keys("w", "C-x C-c");
    EXPECT_EQ(tmux.status("w"), 0) << tmux.screen("w");
    EXPECT_TRUE(tmux.modes_restored("w"));
  }
}

// C-x C-c with a change asks to save it: y saves; n, then yes to leaving
// anyway, leaves the file as it was and no lock behind.
TEST_P(Session, LeavingWithChanges) {
  struct {
    const char *answers;
    std::string file_after;
  } cases[] = {{"y", "Znotes\n"}, {"n", "notes\n"}};
  for (auto &c : cases) {
    write_file(dir / "notes.txt", "notes\n");
    (void)!std::system(("rm -f " + dir / "notes.txt~").c_str());
    session_server tmux(GetParam(), dir.path);
    ASSERT_TRUE(tmux.start("w", "notes.txt"));
    ASSERT_TRUE(tmux.wait_for("w", "notes"));
    tmux.keys("w", "Z C-x C-c");
    ASSERT_TRUE(tmux.wait_for("w", "Save file")) << tmux.screen("w");
    tmux.keys("w", c.answers);
    if (c.answers[0] == 'n') {
      ASSERT_TRUE(tmux.wait_for("w", "leave anyway?")) << tmux.screen("w");
      EXPECT_TRUE(is_symlink(dir / ".#notes.txt"));  // held while the change is unsaved
      tmux.keys("w", "yes Enter");
    }
    EXPECT_EQ(tmux.status("w"), 0) << tmux.screen("w");
    EXPECT_EQ(read_file(dir / "notes.txt"), c.file_after);
    EXPECT_FALSE(is_symlink(dir / ".#notes.txt"));
    EXPECT_TRUE(tmux.modes_restored("w"));
  }
}

// +LINE:COLUMN, C-g in the minibuffer, a second file found with TAB
// completion, two windows.
TEST_P(Session, LinesFilesAndWindows) {
  write_file(dir / "one.txt", "line one\nline two\nline three\n");
  write_file(dir / "second-file.txt", "the second file\n");
  session_server tmux(GetParam(), dir.path);
  ASSERT_TRUE(tmux.start("w", "+3:2 one.txt"));
  ASSERT_TRUE(tmux.wait_for("w", "line three"));
  EXPECT_TRUE(tmux.cursor_at("w", "1,3")) << tmux.cursor("w");  // after the first character of line 3
  // C-g ends a minibuffer read.
  tmux.keys("w", "C-x C-f");
  ASSERT_TRUE(tmux.wait_for("w", "Find file: " + dir.path + "/")) << tmux.screen("w");
  tmux.keys("w", "C-g");
  EXPECT_TRUE(tmux.wait_for("w", "Quit")) << tmux.screen("w");
  tmux.keys("w", "C-x C-f");
  ASSERT_TRUE(tmux.wait_for("w", "Find file: " + dir.path + "/")) << tmux.screen("w");
  tmux.keys("w", "sec Tab");
  ASSERT_TRUE(tmux.wait_for("w", "second-file.txt")) << tmux.screen("w");
  tmux.keys("w", "Enter");
  ASSERT_TRUE(tmux.wait_for("w", "the second file")) << tmux.screen("w");
  EXPECT_EQ(tmux.screen("w").find("line one"), std::string::npos);
  tmux.keys("w", "C-x 2");
  // Both windows show the file once the split is drawn (a slow build takes a while).
  std::string shown;
  auto shown_twice = [&] {
    shown = tmux.screen("w");
    size_t first = shown.find("the second file");
    return first != std::string::npos && shown.find("the second file", first + 1) != std::string::npos;
  };
  for (int i = 0; i < 300 && !shown_twice(); i++) usleep(100000);
  EXPECT_TRUE(shown_twice()) << shown;
  tmux.keys("w", "C-x C-c");
  EXPECT_EQ(tmux.status("w"), 0) << tmux.screen("w");
}

// Before the first change a file changed on disk is asked about, and a
// second session on a file is told who holds its lock.
TEST_P(Session, ChangedFilesAndLocks) {
  write_file(dir / "shared.txt", "shared\n");
  session_server tmux(GetParam(), dir.path);
  ASSERT_TRUE(tmux.start("a", "shared.txt"));
  ASSERT_TRUE(tmux.wait_for("a", "shared"));
  (void)!std::system(("touch -d 2001-01-01 " + dir / "shared.txt").c_str());
  tmux.keys("a", "A");
  ASSERT_TRUE(tmux.wait_for("a", "changed on disk")) << tmux.screen("a");
  tmux.keys("a", "y");
  ASSERT_TRUE(tmux.wait_for("a", "Ashared")) << tmux.screen("a");
  ASSERT_TRUE(tmux.start("b", "shared.txt"));
  ASSERT_TRUE(tmux.wait_for("b", "shared"));
  tmux.keys("b", "B");
  ASSERT_TRUE(tmux.wait_for("b", "shared.txt is locked by ")) << tmux.screen("b");
  // The lock names its owner as USER@HOST.PID:BOOT; the question shows the
  // owner without the boot time.
  char owner[512] = {0};
  ASSERT_GT(readlink((dir / ".#shared.txt").c_str(), owner, sizeof owner - 1), 0);
  std::string who = owner;
  size_t dot = who.rfind('.'), colon = who.find(':', dot);
  std::string shown = who.substr(0, dot) + " (pid " + who.substr(dot + 1, colon - dot - 1) + ")";
  EXPECT_NE(tmux.screen("b").find("locked by " + shown), std::string::npos) << tmux.screen("b") << shown;
  tmux.keys("b", "p Enter C-x C-c n yes Enter");
  EXPECT_EQ(tmux.status("b"), 0) << tmux.screen("b");
  tmux.keys("a", "C-x C-c n yes Enter");
  EXPECT_EQ(tmux.status("a"), 0) << tmux.screen("a");
  EXPECT_EQ(read_file(dir / "shared.txt"), "shared\n");
  EXPECT_FALSE(is_symlink(dir / ".#shared.txt"));
}

INSTANTIATE_TEST_SUITE_P(Terminals, Session, ::testing::Values("xterm-256color", "screen"));

}  // namespace
