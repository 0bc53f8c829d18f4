// Mode lines, header and tab lines and line numbers as a person sees them:
// the built program in a tmux pane of a private server, each step a file of
// forms the test writes and F9 loads, the rows and their attributes read
// back from tmux.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "editor_pane.h"

namespace {

constexpr int cols = 80, rows = 24;
// Below the menu bar; one window's mode line is above the echo area.
constexpr int top = 1, mode_line = rows - 2, echo = rows - 1;

// A pane whose F9 loads the step file of a directory of the test's own.
class stepped_pane {
 public:
  stepped_pane() : dir_(make_dir()), pane_(cols, rows, "tmux-256color", args(dir_)) {}
  ~stepped_pane() { (void)!std::system(("rm -rf " + dir_).c_str()); }
  const editor_pane &pane() const { return pane_; }

  // Load FORMS; true once the step's closing message is shown.  Changed
  // formats are shown at the next redisplay only when it is asked for.
  bool step(const std::string &forms) {
    std::ofstream(dir_ + "/step.ol") << forms << "\n(force-mode-line-update t) (force-window-update)"
                                     << "\n(message \"step " << ++steps_ << "\")\n";
    pane_.keys("F9");
    return pane_.shows(echo, "step " + std::to_string(steps_));
  }
  // The foreground colour code ("31", or "" for the default) of row ROW's
  // first cell.  tmux writes a colour where it changes, even across rows.
  std::string foreground_at(int row) const {
    std::string all = pane_.tmux("capture-pane -p -e"), fg;
    int n = 0;
    for (size_t i = 0; i < all.size(); i++) {
      if (all[i] == '\033' && i + 1 < all.size() && all[i + 1] == '[') {
        size_t end = all.find('m', i);
        if (end == std::string::npos) break;
        std::string params = all.substr(i + 2, end - i - 2) + ";";
        for (size_t at = 0, semi; (semi = params.find(';', at)) != std::string::npos; at = semi + 1) {
          std::string p = params.substr(at, semi - at);
          if (p.empty() || p == "0" || p == "39") fg = "";
          else if (p.size() == 2 && p[0] == '3' && p[1] < '8') fg = p;
        }
        i = end;
      } else if (all[i] == '\n') {
        n++;
      } else if (n == row) {
        return fg;
      }
    }
    return "";
  }

 private:
  static std::string make_dir() {
    char tmpl[] = "/tmp/rerid-modeline-XXXXXX";
    return mkdtemp(tmpl) ? tmpl : "";
  }
  static std::string args(const std::string &dir) {
    std::ofstream(dir + "/init.ol") << "(setq modeline-screens-step \"" << dir << "/step.ol\")\n";
    return "-l " + dir + "/init.ol -l " + std::string(RERID_SOURCE_DIR) + "/test/fixtures/modeline-screens.ol";
  }
  std::string dir_;
  editor_pane pane_;
  int steps_ = 0;
};

// A step: forms to load (none when empty), then keys to type, then what a
// row shows.
struct screen_case {
  const char *forms, *keys;
  int row;
  std::string want;
};

void run_cases(stepped_pane &s, const std::vector<screen_case> &cases) {
  for (const screen_case &c : cases) {
    if (*c.forms) {
      ASSERT_TRUE(s.step(c.forms)) << c.forms << "\n" << s.pane().dump();
    }
    if (*c.keys) s.pane().keys(c.keys);
    EXPECT_TRUE(s.pane().shows(c.row, c.want)) << c.forms << " / " << c.keys << "\n" << s.pane().dump();
  }
}

TEST(ModeLineScreen, FormatsAndLinesAboveTheText) {
  stepped_pane s;
  ASSERT_TRUE(s.pane().started()) << s.pane().dump();
  std::string wide = "0123456789" + std::string(100, 'w') + "END";
  run_cases(s, {
      // A window's parameter wins over the buffer's format, and gives way again.
      {"(setq mode-line-format \"from the buffer\")"
       "(set-window-parameter nil 'mode-line-format \"from the window\")",
       "", mode_line, "from the window"},
      {"(set-window-parameter nil 'mode-line-format nil)", "", mode_line, "from the buffer"},
      // The tab line above the header line, the text below both.
      {"(setq tab-line-format \"the tab line\" header-line-format \"the header line\")", "abc", top, "the tab line"},
      {"", "", top + 1, "the header line"},
      {"", "", top + 2, "abc"},
      {"(setq tab-line-format nil header-line-format nil)", "", top, "abc"},
      // Compacting: always with t; with `long' only a line wider than the window.
      {"(setq mode-line-compact t mode-line-format \"a    b       c\")", "", mode_line, "a b c"},
      {"(setq mode-line-compact 'long)", "", mode_line, "a    b       c"},
      {"(setq mode-line-format '(\"a    b\" (:eval (make-string 76 ?x))))", "", mode_line,
       "a b" + std::string(76, 'x')},
      // Too wide: cut at the window's edge, the last column shows the mark.
      {"(setq mode-line-compact nil)", "", mode_line, ("a    b" + std::string(76, 'x')).substr(0, cols - 1) + "$"},
      {("(setq mode-line-format \"" + wide + "\")").c_str(), "", mode_line, wide.substr(0, cols - 1) + "$"},
      // Moving point along the line alone redraws the column shown by %c.
      {"(setq mode-line-format \"col %c\")", "", mode_line, "col 3"},
      {"", "C-b", mode_line, "col 2"},
      {"", "C-a", mode_line, "col 0"},
      {"", "C-e C-b", mode_line, "col 2"},
  });
}

// The rows of the two windows' mode lines, from the top.
std::vector<int> mode_line_rows(const editor_pane &p) {
  std::vector<int> found;
  std::vector<std::string> shown = p.lines();
  for (int i = 0; i < rows; i++)
    if (shown[size_t(i)].find(" ML") != std::string::npos) found.push_back(i);
  return found;
}

TEST(ModeLineScreen, ActiveAndInactiveFaces) {
  stepped_pane s;
  ASSERT_TRUE(s.pane().started()) << s.pane().dump();
  ASSERT_TRUE(s.step("(modeline-screens-face 'mode-line-active :foreground \"red\")"
                     "(modeline-screens-face 'mode-line-inactive :foreground \"green\")"
                     "(set-default (quote mode-line-format) \"%b ML\")"
                     "(split-window-below)"));
  ASSERT_TRUE(s.pane().settle([](const editor_pane &p) { return mode_line_rows(p).size() == 2; }))
      << s.pane().dump();
  std::vector<int> at = mode_line_rows(s.pane());
  const std::string red = "31", green = "32";
  struct {
    const char *forms, *keys;
    const std::string &upper, &lower;  // the selected window is the upper one
  } cases[] = {
      {"(setq mode-line-in-non-selected-windows t)", "", red, green},
      {"(setq mode-line-in-non-selected-windows nil)", "", red, red},
      // In the minibuffer the window it was entered from stays active.
      {"(setq mode-line-in-non-selected-windows t)", "F5", red, green},
  };
  for (auto &c : cases) {
    ASSERT_TRUE(s.step(c.forms)) << s.pane().dump();
    if (*c.keys) {
      s.pane().keys(c.keys);
      ASSERT_TRUE(s.pane().shows(echo, "Ask:")) << s.pane().dump();
    }
    auto coloured = [&](int row, const std::string &fg) {
      return s.pane().settle([&](const editor_pane &) { return s.foreground_at(row) == fg; }, 5);
    };
    EXPECT_TRUE(coloured(at[0], c.upper)) << c.forms << ": " << s.foreground_at(at[0]);
    EXPECT_TRUE(coloured(at[1], c.lower)) << c.forms << ": " << s.foreground_at(at[1]);
  }
}

// A line-number field: N right-aligned in WIDTH + 1 columns and a space.
std::string field(int n, int width = 2) {
  std::string digits = std::to_string(n);
  return std::string(size_t(width + 1) - digits.size(), ' ') + digits + " ";
}
std::string blank(int width = 2) { return std::string(size_t(width + 2), ' '); }

// Thirty short lines; numbers below one hundred take two digits.
TEST(ModeLineScreen, LineNumbers) {
  stepped_pane s;
  ASSERT_TRUE(s.pane().started()) << s.pane().dump();
  std::string long_line(100, 'z');
  run_cases(s, {
      {"(modeline-screens-lines 30) (setq display-line-numbers t)", "", top, field(1) + "line 1"},
      {"", "", top + 4, field(5) + "line 5"},
      {"(forward-line 2) (setq display-line-numbers 'relative display-line-numbers-current-absolute nil)", "",
       top, field(2) + "line 1"},
      {"", "", top + 2, field(0) + "line 3"},
      {"", "", top + 5, field(3) + "line 6"},
      {"(setq display-line-numbers-current-absolute t)", "", top + 2, field(3) + "line 3"},
      {"(setq display-line-numbers-current-absolute nil display-line-numbers t"
       " display-line-numbers-offset 10)",
       "", top, field(11) + "line 1"},
      {"(setq display-line-numbers-offset 0)", "", top, field(1) + "line 1"},
      // Narrowed: counted from the restriction, or from the buffer's start when widened.
      {"(goto-char (point-min)) (forward-line 4) (narrow-to-region (point) (point-max))", "", top,
       field(1) + "line 5"},
      {"(setq display-line-numbers-widen t)", "", top, field(5) + "line 5"},
      {"(setq display-line-numbers-widen nil) (widen) (goto-char (point-min))", "", top, field(1) + "line 1"},
      // A property turns the field off on its line alone.
      {"(put-text-property 8 10 'display-line-numbers-disable t)", "", top + 1, "line 2"},
      {"", "", top + 2, field(3) + "line 3"},
      // A continuation row and the rows past the end show blank fields.
      {("(erase-buffer) (insert \"" + long_line + "\\nend\") (goto-char (point-min))").c_str(), "", top,
       field(1) + long_line.substr(0, cols - 4 - 1) + "\\"},
      {"", "", top + 1, blank() + long_line.substr(cols - 4 - 1)},
      {"", "", top + 2, field(2) + "end"},
      {"", "", top + 3, ""},
      // Visual: screen lines counted from point's, the continuation row among them.
      {"(goto-char (point-max)) (setq display-line-numbers 'visual)", "", top, field(2) + long_line.substr(0, 75) + "\\"},
      {"", "", top + 1, field(1) + long_line.substr(75)},
      {"", "", top + 2, field(0) + "end"},
  });
}

// Ticks take their faces; a window too narrow for the field shows none.
TEST(ModeLineScreen, LineNumberTicksAndNarrowWindows) {
  stepped_pane s;
  ASSERT_TRUE(s.pane().started()) << s.pane().dump();
  ASSERT_TRUE(s.step("(modeline-screens-face 'line-number-major-tick :foreground \"red\")"
                     "(modeline-screens-face 'line-number-minor-tick :foreground \"green\")"
                     "(modeline-screens-lines 30) (setq display-line-numbers t"
                     " display-line-numbers-major-tick 10 display-line-numbers-minor-tick 5)"));
  ASSERT_TRUE(s.pane().shows(top + 9, field(10) + "line 10")) << s.pane().dump();
  const struct {
    int line;
    const char *fg;  // of the field's first cell
  } cases[] = {{10, "31"}, {20, "31"}, {5, "32"}, {15, "32"}, {4, ""}, {11, ""}};
  for (auto &c : cases) EXPECT_EQ(s.foreground_at(top + c.line - 1), c.fg) << c.line;
  // Side by side, a left window five columns wide has no room for numbers.
  ASSERT_TRUE(s.step("(window-test-split (selected-window) 6 'left)")) << s.pane().dump();
  ASSERT_TRUE(s.pane().settle([](const editor_pane &p) { return p.lines()[top].find('|') != std::string::npos; }))
      << s.pane().dump();
  std::string both = s.pane().lines()[top];
  EXPECT_EQ(both.rfind("line", 0), 0u) << s.pane().dump();
  EXPECT_NE(both.find("|" + field(1) + "line 1"), std::string::npos) << s.pane().dump();
}

}  // namespace
