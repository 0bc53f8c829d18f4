// Text-terminal menus as a person sees them: pop-up menus drawn over the
// frame in the menu faces, moved through with the navigation keys, scrolled,
// with submenus opening and closing, and the screen behind them put back
// after every way out.  The keys of test/fixtures/menu-keys.ol pop the menus
// up and show the value chosen in the echo area.
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "editor_pane.h"

namespace {

const std::string menu_keys = std::string("-l ") + RERID_SOURCE_DIR + "/test/fixtures/menu-keys.ol";
constexpr int cols = 80, rows = 24;
constexpr int echo = rows - 1;

std::vector<std::string> above_echo(const editor_pane &p) {
  std::vector<std::string> l = p.lines();
  l.pop_back();
  return l;
}

std::vector<std::string> styled_rows(const editor_pane &p) {
  std::vector<std::string> out;
  std::istringstream in(p.tmux("capture-pane -e -p"));
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

// A session with a few lines of text under where the menus go.
struct menu_session {
  editor_pane p{cols, rows, "tmux-256color", menu_keys};
  std::vector<std::string> before;
  menu_session() {
    if (!p.started()) return;
    for (int i = 0; i < 6; i++) {
      p.type("line " + std::to_string(i) + " of the text under the menus");
      p.keys("Enter");
    }
    // Row 0 is the menu bar.
    p.settle([](const editor_pane &q) { return q.lines()[6].rfind("line 5", 0) == 0; });
    before = above_echo(p);
  }
  // Send KEY and wait until its menu covers part of the screen.
  bool pop(const std::string &key) {
    p.keys("C-r");  // clear the echo area, so that each answer is seen afresh
    if (!p.shows(echo, "")) return false;
    p.keys(key);
    return p.settle([&](const editor_pane &q) { return above_echo(q) != before; });
  }
  // Whether any row shows TEXT.
  bool showing(const std::string &text) const {
    return p.settle([&](const editor_pane &q) {
      for (const std::string &l : q.lines())
        if (l.find(text) != std::string::npos) return true;
      return false;
    });
  }
  bool row_has(int row, const std::string &text) const {
    return p.settle([&](const editor_pane &q) { return q.lines()[size_t(row)].find(text) != std::string::npos; });
  }
  // The echo area shows WANT and everything above it is as before the menu.
  ::testing::AssertionResult ended_with(const std::string &want) const {
    if (!p.shows(echo, want)) return ::testing::AssertionFailure() << "echo area, want " << want << "\n" << p.dump();
    if (!p.settle([&](const editor_pane &q) { return above_echo(q) == before; }))
      return ::testing::AssertionFailure() << "screen not restored\n" << p.dump();
    return ::testing::AssertionSuccess();
  }
};

TEST(TtyMenuScreen, KeysChooseAndEveryWayOutRestoresTheScreen) {
  struct menu_case {
    const char *key;
    std::vector<const char *> moves;
    const char *echoed;
  } cases[] = {
      {"C-t", {"Enter"}, "<alpha>nil"},
      {"C-t", {"Down", "Enter"}, "<beta>nil"},
      {"C-t", {"C-n", "C-n", "C-p", "Enter"}, "<beta>nil"},
      {"C-t", {"Down", "Down", "Enter"}, "<nil>nil"},  // the disabled item
      {"C-t", {"Down", "Down", "Down", "Enter"}, "<gamma>nil"},
      {"C-t", {"Up", "Enter"}, "<gamma>nil"},                            // from the first to the last
      {"C-t", {"Down", "Down", "Down", "Down", "Enter"}, "<alpha>nil"},  // and back round
      {"C-t", {"Right", "Left", "Enter"}, "<alpha>nil"},  // no menu bar to move along
      {"C-t", {"C-g"}, "Quit"},
      {"C-o", {"C-g"}, "<nil>nil"},  // a click menu answers nil
      {"C-o", {"Down", "Enter"}, "<beta>nil"},
      {"C-k", {"Down", "Enter"}, "<(second)>(\"First help\" \"Second help\")"},
      {"C-k", {"Down", "Down", "C-g"}, "Quit"},
      {"C-q", {"Enter"}, "<yes>nil"},
      {"C-q", {"Down", "Enter"}, "<no>nil"},
  };
  menu_session s;
  ASSERT_FALSE(s.before.empty()) << s.p.dump();
  for (const menu_case &c : cases) {
    std::string what = c.key;
    for (const char *m : c.moves) what += std::string(" ") + m;
    ASSERT_TRUE(s.pop(c.key)) << what << "\n" << s.p.dump();
    for (const char *m : c.moves) s.p.keys(m);
    EXPECT_TRUE(s.ended_with(c.echoed)) << what;
  }
}

// The SGR parameters in force where LABEL starts on ROW (a line of
// capture-pane -e): those of the escapes just before it (and its leading blank).
std::vector<int> sgr_before(const std::string &row, const std::string &label) {
  std::string prefix = row.substr(0, row.find(label));
  std::vector<int> params;
  for (;;) {
    while (!prefix.empty() && prefix.back() == ' ') prefix.pop_back();
    size_t esc = prefix.rfind("\x1b[");
    if (esc == std::string::npos || prefix.back() != 'm') break;
    std::istringstream in(prefix.substr(esc + 2, prefix.size() - esc - 3));
    for (std::string n; std::getline(in, n, ';');) params.push_back(n.empty() ? 0 : std::stoi(n));
    prefix.erase(esc);
  }
  return params;
}

bool has(const std::vector<int> &v, int x) { return std::find(v.begin(), v.end(), x) != v.end(); }

TEST(TtyMenuScreen, DrawnInTheMenuFaces) {
  menu_session s;
  ASSERT_FALSE(s.before.empty()) << s.p.dump();
  ASSERT_TRUE(s.pop("C-t"));
  ASSERT_TRUE(s.showing("Gamma")) << s.p.dump();
  // The pointer starts on the first item.  Selected: red background (41);
  // enabled: bold (1) yellow (33) on blue (44); disabled: white (37) on blue.
  struct look {
    const char *label;
    std::vector<int> has, lacks;
  } looks[] = {
      {"Alpha", {41, 33, 1}, {44}},
      {"Beta", {44, 33, 1}, {41}},
      {"Off", {44, 37}, {41, 33, 1}},
      {"Gamma", {44, 33, 1}, {41}},
  };
  std::vector<std::string> styled = styled_rows(s.p);
  for (const look &l : looks) {
    const std::string *row = nullptr;
    for (const std::string &r : styled)
      if (r.find(l.label) != std::string::npos) row = &r;
    ASSERT_TRUE(row) << l.label << "\n" << s.p.dump();
    std::vector<int> params = sgr_before(*row, l.label);
    for (int h : l.has) EXPECT_TRUE(has(params, h)) << l.label << " lacks " << h << ": " << *row;
    for (int h : l.lacks) EXPECT_FALSE(has(params, h)) << l.label << " has " << h << ": " << *row;
  }
  s.p.keys("C-g");
  EXPECT_TRUE(s.ended_with("Quit"));
}

TEST(TtyMenuScreen, ATallMenuScrollsAndWraps) {
  menu_session s;
  ASSERT_FALSE(s.before.empty()) << s.p.dump();
  // 40 items on 24 lines: the title on row 0, items 1-22 on rows 1-22.
  ASSERT_TRUE(s.pop("C-y"));
  ASSERT_TRUE(s.row_has(22, "Item 22")) << s.p.dump();
  for (int i = 0; i < 21; i++) s.p.keys("Down");
  s.p.keys("Down");  // from the last row shown: scroll by one
  EXPECT_TRUE(s.row_has(22, "Item 23")) << s.p.dump();
  EXPECT_TRUE(s.row_has(1, "Item 02")) << s.p.dump();
  for (int i = 0; i < 17; i++) s.p.keys("Down");
  EXPECT_TRUE(s.row_has(22, "Item 40")) << s.p.dump();
  s.p.keys("Down");  // from the last item: back to the first
  EXPECT_TRUE(s.row_has(1, "Item 01")) << s.p.dump();
  s.p.keys("Enter");
  EXPECT_TRUE(s.ended_with("<1>nil"));

  ASSERT_TRUE(s.pop("C-y"));
  ASSERT_TRUE(s.row_has(1, "Item 01")) << s.p.dump();
  s.p.keys("Up");  // from the first item: to the last
  EXPECT_TRUE(s.row_has(22, "Item 40")) << s.p.dump();
  EXPECT_TRUE(s.row_has(1, "Item 19")) << s.p.dump();
  s.p.keys("Enter");
  EXPECT_TRUE(s.ended_with("<40>nil"));
}

TEST(TtyMenuScreen, PaneSubmenusOpenAndClose) {
  menu_session s;
  ASSERT_FALSE(s.before.empty()) << s.p.dump();
  ASSERT_TRUE(s.pop("C-w"));
  // The pointer on the first pane opens its items beside it.
  EXPECT_TRUE(s.showing("Apple")) << s.p.dump();
  EXPECT_TRUE(s.showing("Pear")) << s.p.dump();
  s.p.keys("Down");
  EXPECT_TRUE(s.showing("Leek")) << s.p.dump();
  EXPECT_TRUE(s.p.settle([](const editor_pane &q) {
    for (const std::string &l : q.lines())
      if (l.find("Apple") != std::string::npos) return false;
    return true;
  })) << "the first pane's submenu stays open\n" << s.p.dump();
  s.p.keys("Up");
  EXPECT_TRUE(s.showing("Apple")) << s.p.dump();
  s.p.keys("C-g");
  EXPECT_TRUE(s.ended_with("Quit"));
  // An at-sign submenu of a keymap is a pane named without its at-sign.
  ASSERT_TRUE(s.pop("C-u"));
  EXPECT_TRUE(s.showing("Sub >")) << s.p.dump();
  for (const std::string &l : s.p.lines()) EXPECT_EQ(l.find("@Sub"), std::string::npos) << s.p.dump();
  EXPECT_TRUE(s.showing("Plain")) << s.p.dump();
  s.p.keys("Down");
  EXPECT_TRUE(s.showing("Inner")) << s.p.dump();
  s.p.keys("C-g");
  EXPECT_TRUE(s.ended_with("Quit"));
  // A pane is no item: choosing it gives nothing.
  ASSERT_TRUE(s.pop("C-w"));
  s.p.keys("Enter");
  EXPECT_TRUE(s.ended_with("<nil>nil"));
}

TEST(TtyMenuScreen, MenuBarKeysMoveToTheNeighbouringMenu) {
  menu_session s;
  ASSERT_FALSE(s.before.empty()) << s.p.dump();
  // The columns where the menu bar's entries start.
  std::vector<int> starts;
  const std::string bar = s.before[0];
  for (size_t i = 0; i < bar.size(); i++)
    if (bar[i] != ' ' && (i == 0 || bar[i - 1] == ' ')) starts.push_back(int(i));
  ASSERT_GE(starts.size(), 2u) << s.p.dump();
  ASSERT_EQ(starts[0], 0) << s.p.dump();
  struct nav_case {
    const char *key;
    int column;
  } cases[] = {{"Right", starts[1]}, {"C-f", starts[1]}, {"Left", starts.back()}, {"C-b", starts.back()}};
  for (const nav_case &c : cases) {
    ASSERT_TRUE(s.pop("C-z")) << c.key << "\n" << s.p.dump();
    s.p.keys(c.key);
    EXPECT_TRUE(s.ended_with("<(" + std::to_string(c.column) + " . 0)>nil")) << c.key;
  }
}

}  // namespace
