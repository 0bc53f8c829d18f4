// An editing session as a person sees it: rerid started on files in a pane
// of a private tmux server, keys typed with send-keys, the screen read back
// with capture-pane, and the files and terminal modes checked afterwards.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "child_process.h"
#include "lisp_test_util.h"

namespace {

std::string read_file(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

void write_file(const std::string &path, const std::string &bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

// Row N of a captured screen.
std::string row_of(const std::string &screen, int n) {
  std::istringstream in(screen);
  std::string line;
  for (int i = 0; std::getline(in, line); i++)
    if (i == n) return line;
  return "";
}

bool is_symlink(const std::string &path) {
  char target[256];
  return readlink(path.c_str(), target, sizeof target) >= 0;
}

// A directory of the test's own, removed with the object.
struct scratch_dir {
  std::string path;
  scratch_dir() {
    char tmpl[] = "/tmp/rerid-session-XXXXXX";
    path = mkdtemp(tmpl) ? tmpl : "";
  }
  ~scratch_dir() {
    if (!path.empty()) (void)!std::system(("rm -rf " + path).c_str());
  }
  std::string operator/(const std::string &name) const { return path + "/" + name; }
};

// Sessions in the windows of a private tmux server, 80 x 24, with TERM set
// to the type given and a UTF-8 locale.  Each window runs a shell command in DIR that records
// the terminal modes before and after rerid and rerid's exit status.
class session_server {
 public:
  session_server(const std::string &term, const std::string &dir)
      : tmux_("tmux -u -L rerid-session-" + std::to_string(getpid()) + "-" + std::to_string(count_++) +
              " -f /dev/null "),
        term_(term),
        dir_(dir) {}
  ~session_server() { (void)!std::system((tmux_ + "kill-server 2>/dev/null").c_str()); }

  // Start rerid ARGS in window NAME; false when tmux could not start it.
  bool start(const std::string &name, const std::string &args) {
    // A status left by an earlier session in DIR would end the wait at once.
    for (const char *kind : {".status", ".before", ".after"}) unlink((dir_ + "/" + name + kind).c_str());
    std::string run = "cd " + dir_ + " && stty -a > " + name + ".before && " + rerid_path() + " -Q -nw " + args +
                      "; echo $? > " + name + ".status; stty -a > " + name + ".after; sleep 600";
    std::string cmd = tmux_ + (started_ ? "new-window -d -t s -n " + name : "new-session -d -x 80 -y 24 -s s -n " + name) +
                      " -e TERM=" + term_ + " -e LC_ALL=C.UTF-8 '" + run + "'";
    bool ok = std::system(cmd.c_str()) == 0;
    started_ = started_ || ok;
    return ok;
  }
  std::string screen(const std::string &name) {
    return run_command(tmux_ + "capture-pane -p -t s:" + name, true).out;
  }
  // The cursor as "X,Y", from the top left of the pane.
  std::string cursor(const std::string &name) {
    std::string out = run_command(tmux_ + "display -p -t s:" + name + " '#{cursor_x},#{cursor_y}'", true).out;
    return out.substr(0, out.find('\n'));
  }
  // Wait until window NAME shows TEXT, at most 30 seconds (a build that
  // collects at every safe point is slow).
  bool wait_for(const std::string &name, const std::string &text) {
    for (int i = 0; i < 1500; i++, usleep(20000))
      if (screen(name).find(text) != std::string::npos) return true;
    return false;
  }
  // Wait until the cursor of window NAME is at WANT ("X,Y"), at most 30 seconds:
  // the text of an update can show before its cursor motion.
  bool cursor_at(const std::string &name, const std::string &want) {
    for (int i = 0; i < 1500; i++, usleep(20000))
      if (cursor(name) == want) return true;
    return false;
  }
  // Type KEYS, in tmux's key names, to window NAME.
  void keys(const std::string &name, const std::string &keys) {
    (void)!std::system((tmux_ + "send-keys -t s:" + name + " " + keys).c_str());
    usleep(100000);
  }
  // Wait for rerid in window NAME to end; its exit status, or -1.
  int status(const std::string &name) {
    std::string file = dir_ + "/" + name + ".status";
    for (int i = 0; i < 1500 && read_file(file).empty(); i++) usleep(20000);
    usleep(100000);  // and for the shell's stty after it
    std::string s = read_file(file);
    return s.empty() ? -1 : std::atoi(s.c_str());
  }
  bool modes_restored(const std::string &name) {
    std::string before = read_file(dir_ + "/" + name + ".before");
    return !before.empty() && before == read_file(dir_ + "/" + name + ".after");
  }

 private:
  // A server of its own each: one just killed may still hold its name.
  static inline int count_ = 0;
  std::string tmux_, term_, dir_;
  bool started_ = false;
};

bool have_tmux() { return std::system("tmux -V > /dev/null 2>&1") == 0; }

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
  } cases[] = {{"y Enter", "Znotes\n"}, {"n Enter", "notes\n"}};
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
  usleep(300000);
  std::string shown = tmux.screen("w");
  size_t first = shown.find("the second file");
  ASSERT_NE(first, std::string::npos);
  EXPECT_NE(shown.find("the second file", first + 1), std::string::npos) << shown;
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
  tmux.keys("a", "y Enter");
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
  tmux.keys("b", "p Enter C-x C-c n Enter yes Enter");
  EXPECT_EQ(tmux.status("b"), 0) << tmux.screen("b");
  tmux.keys("a", "C-x C-c n Enter yes Enter");
  EXPECT_EQ(tmux.status("a"), 0) << tmux.screen("a");
  EXPECT_EQ(read_file(dir / "shared.txt"), "shared\n");
  EXPECT_FALSE(is_symlink(dir / ".#shared.txt"));
}

INSTANTIATE_TEST_SUITE_P(Terminals, Session, ::testing::Values("xterm-256color", "screen"));

}  // namespace
