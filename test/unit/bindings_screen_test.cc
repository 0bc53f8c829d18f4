// The editor's own keys on terminals as a person sees them, in tmux panes
// of xterm-256color and of screen: special keys move and delete and never
// type their escape sequences' tails, the menu bar is the first row and F10
// opens it, and the region, killing and yanking show on the screen.
#include <gtest/gtest.h>

#include <cstdlib>

#include <filesystem>
#include <unistd.h>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "editor_pane.h"

namespace {

constexpr int cols = 80, rows = 24;
const char *const types[] = {"xterm-256color", "screen"};

// A file of two lines in a directory of the test's own.
struct text_file {
  std::string dir, path;
  explicit text_file(const std::string &text) {
    char tmpl[] = "/tmp/rerid-bindings-XXXXXX";
    dir = mkdtemp(tmpl);
    path = dir + "/text.txt";
    std::ofstream(path) << text;
  }
  // With the backup and auto-save files the editor left.  The editor may
  // still be ending and removing its lock file as this runs: try again.
  ~text_file() {
    std::error_code ec;
    for (int i = 0; i < 50 && std::filesystem::exists(dir, ec); i++) {
      std::filesystem::remove_all(dir, ec);
      if (ec) usleep(20000);
    }
  }
  std::string read() const {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
};

const std::string text = "alpha beta gamma\nsecond line\n";

// The editor visiting FILE on a terminal of TYPE, its first screen up.
struct session {
  text_file file{text};
  editor_pane p;
  bool up;
  explicit session(const char *type, const std::string &extra = "")
      : p(cols, rows, type, extra + " " + file.path, false), up(p.started()) {}
  bool row_is(int row, const std::string &want) const { return p.shows(row, want); }
};

TEST(BindingsScreen, SpecialKeysMoveAndNeverInsert) {
  for (const char *type : types) {
    session s(type);
    ASSERT_TRUE(s.up) << type << "\n" << s.p.dump();
    // Keys that only move, or are bound to nothing: the text stays.
    for (const char *key : {"Home", "End", "C-Left", "C-Right", "S-Left", "S-Right", "S-Up", "S-Down", "M-Left",
                            "M-Right", "M-Up", "M-Down", "C-Home", "C-End", "PPage", "NPage", "IC", "F1", "F2",
                            "F3", "F4", "F5", "F6", "F7", "F8", "F9", "F11", "F12", "S-F5", "C-F5", "C-Up", "C-Down"})
      s.p.keys(key);
    s.p.keys("C-g");  // ends a region the shifted keys began
    EXPECT_TRUE(s.row_is(1, "alpha beta gamma")) << type << "\n" << s.p.dump();
    EXPECT_TRUE(s.row_is(2, "second line")) << type << "\n" << s.p.dump();
    // Where each key leaves the cursor: (KEY COLUMN ROW).
    struct move {
      const char *key;
      int x, y;
    } moves[] = {{"C-Home", 0, 1}, {"C-Right", 5, 1}, {"C-Right", 10, 1}, {"C-Left", 6, 1},
                 {"End", 16, 1},   {"Home", 0, 1},    {"M-Right", 5, 1},  {"M-Left", 0, 1},
                 {"Down", 0, 2},   {"End", 11, 2},    {"C-Home", 0, 1},   {"C-End", 0, 3}};
    for (const move &m : moves) {
      s.p.keys(m.key);
      EXPECT_TRUE(s.p.cursor_at(m.x, m.y)) << type << " " << m.key << "\n" << s.p.dump();
    }
    // Delete deletes forward, BackSpace backward.
    s.p.keys("C-Home");
    s.p.keys("DC");
    EXPECT_TRUE(s.row_is(1, "lpha beta gamma")) << type << "\n" << s.p.dump();
    s.p.keys("End");
    s.p.keys("BSpace");
    EXPECT_TRUE(s.row_is(1, "lpha beta gamm")) << type << "\n" << s.p.dump();
  }
}

TEST(BindingsScreen, TheMenuBarIsTheFirstRowAndF10OpensIt) {
  for (const char *type : types) {
    session s(type);
    ASSERT_TRUE(s.up) << type << "\n" << s.p.dump();
    EXPECT_TRUE(s.row_is(0, "File Edit Buffers")) << type << "\n" << s.p.dump();
    s.p.type("x");
    ASSERT_TRUE(s.row_is(1, "xalpha beta gamma")) << type << "\n" << s.p.dump();
    // F10 shows the File menu; Right goes on to Edit and Left back.
    s.p.keys("F10");
    auto showing = [&](const std::string &label) {
      return s.p.settle([&](const editor_pane &q) {
        for (const std::string &l : q.lines())
          if (l.find(label) != std::string::npos) return true;
        return false;
      });
    };
    ASSERT_TRUE(showing("Visit File...")) << type << "\n" << s.p.dump();
    s.p.keys("Right");
    EXPECT_TRUE(showing("Select All")) << type << "\n" << s.p.dump();
    s.p.keys("Left");
    EXPECT_TRUE(showing("Save As...")) << type << "\n" << s.p.dump();
    // RET on Save saves the file; the screen is as before the menu.
    s.p.keys("Down");
    s.p.keys("Enter");
    EXPECT_TRUE(s.p.settle([&](const editor_pane &) { return s.file.read() == "x" + text; })) << type;
    EXPECT_TRUE(s.row_is(1, "xalpha beta gamma")) << type << "\n" << s.p.dump();
    EXPECT_TRUE(s.row_is(0, "File Edit Buffers")) << type << "\n" << s.p.dump();
    // And the bar goes away with menu-bar-mode: the text moves up a row.
    s.p.keys("M-x");
    s.p.type("menu-bar-mode");
    s.p.keys("Enter");
    EXPECT_TRUE(s.row_is(0, "xalpha beta gamma")) << type << "\n" << s.p.dump();
    // F10 still opens the menus, showing the bar while they are up.
    s.p.keys("F10");
    EXPECT_TRUE(showing("Visit File...")) << type << "\n" << s.p.dump();
    s.p.keys("C-g");
    EXPECT_TRUE(s.row_is(0, "xalpha beta gamma")) << type << "\n" << s.p.dump();
  }
}

TEST(BindingsScreen, TheRegionShowsAndKillsYankBack) {
  session s("xterm-256color");
  ASSERT_TRUE(s.up) << s.p.dump();
  // C-SPC and two words: those columns in the region's face, set off from
  // the rest of the line by attributes that start and end with them.
  s.p.keys("C-Space");
  s.p.keys("M-f");
  s.p.keys("M-f");
  EXPECT_TRUE(s.p.settle([](const editor_pane &q) {
    std::istringstream in(q.tmux("capture-pane -e -p"));
    std::string row;
    std::getline(in, row);
    std::getline(in, row);
    return row.find("malpha beta\x1b[") != std::string::npos && row.find("m gamma") != std::string::npos;
  })) << s.p.tmux("capture-pane -e -p");
  // Each step: keys typed, then what a row shows.
  struct step {
    std::vector<const char *> keys;
    int row;
    const char *shows;
  } steps[] = {
      {{"C-w"}, 1, " gamma"},                         // the region killed
      {{"C-e", "C-y"}, 1, " gammaalpha beta"},        // and yanked at the line's end
      {{"C-a", "C-k", "C-k"}, 1, "second line"},      // a line and its break: one kill
      {{"C-n", "C-y"}, 2, " gammaalpha beta"},        // yanked whole
      {{"M-y"}, 2, "alpha beta"},                     // the kill before it instead
  };
  for (const step &st : steps) {
    for (const char *k : st.keys) s.p.keys(k);
    EXPECT_TRUE(s.row_is(st.row, st.shows)) << st.keys[0] << "\n" << s.p.dump();
  }
}

}  // namespace
