// Recentring, moving to a window line and the window line queries as a
// person sees them: the built program in an 80x25 tmux pane of a private
// server, each probe a file of forms the test writes and F9 loads, the
// screen read back from tmux and the probe's value from a result file.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

#include "editor_pane.h"

namespace {

constexpr int cols = 80, rows = 25;
// Below the menu bar; the window's mode line sits above the echo area.
constexpr int top = 1, echo = rows - 1, text_rows = rows - 3;

class probe_pane {
 public:
  probe_pane() : dir_(make_dir()), pane_(cols, rows, "tmux-256color", args(dir_)) {}
  ~probe_pane() { (void)!std::system(("rm -rf " + dir_).c_str()); }
  const editor_pane &pane() const { return pane_; }

  // Run FORMS in a command; the printed value of the last one, once the
  // command's message is shown (redisplay has run by then).
  std::string probe(const std::string &forms) {
    std::ofstream(dir_ + "/probe.ol") << "(setq window-lines-probe-value (progn " << forms << "))\n";
    (void)!std::system(("rm -f " + dir_ + "/result").c_str());
    pane_.keys("F9");
    if (!pane_.shows(echo, "probe " + std::to_string(++probes_))) return "<no answer>\n" + pane_.dump();
    std::ifstream in(dir_ + "/result");
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  // Screen row of the window's text line LINE (0 the first) shows TEXT.
  bool row_shows(int line, const std::string &text) const { return pane_.shows(top + line, text); }
  // The terminal shows stray TEXT at the start of the window's line LINE, as
  // if the screen had been damaged behind the editor's back.
  void damage(int line, const std::string &text) const {
    std::string tty = pane_.tmux("display -p '#{pane_tty}'");
    while (!tty.empty() && tty.back() == '\n') tty.pop_back();
    std::ofstream(tty) << "\033[" << top + line + 1 << ";1H" << text << std::flush;
  }
  bool screen_has(const std::string &text) const {
    for (auto &l : pane_.lines())
      if (l.find(text) != std::string::npos) return true;
    return false;
  }

 private:
  static std::string make_dir() {
    char tmpl[] = "/tmp/rerid-window-lines-XXXXXX";
    return mkdtemp(tmpl) ? tmpl : "";
  }
  static std::string args(const std::string &dir) {
    std::ofstream(dir + "/init.ol") << "(setq window-lines-probe-file \"" << dir << "/probe.ol\")\n"
                                    << "(setq window-lines-result-file \"" << dir << "/result\")\n";
    return "-l " + dir + "/init.ol -l " + std::string(RERID_SOURCE_DIR) + "/test/fixtures/window-lines-probe.ol";
  }
  std::string dir_;
  editor_pane pane_;
  int probes_ = 0;
};

std::string num(int n) { return std::to_string(n); }

// A recenter call, the scroll margin in force, and the window line that
// must then show point's line.
struct recenter_case {
  const char *arg;
  int margin, line;
};

void check_recenter(probe_pane &p, const recenter_case &c, int point_line) {
  std::string forms = "(setq scroll-margin " + num(c.margin) + ") (window-lines-goto " + num(point_line) +
                      ") (forward-char 2) (recenter " + c.arg + ") (window-vscroll)";
  EXPECT_EQ(p.probe(forms), "0") << c.arg;  // recentring drops any vertical scroll
  EXPECT_TRUE(p.row_shows(c.line, "line " + num(point_line))) << c.arg << " margin " << c.margin << "\n"
                                                              << p.pane().dump();
  EXPECT_TRUE(p.pane().cursor_at(2, top + c.line)) << c.arg << "\n" << p.pane().dump();
}

const recenter_case recenter_cases[] = {
    {"0", 0, 0},
    {"0", 3, 3},  // the top margin keeps point's line off the first lines
    {"5", 0, 5},
    {"-1", 0, text_rows - 1},
    {"-1", 3, text_rows - 1 - 3},
    {"-4", 0, text_rows - 4},
    {"nil", 0, text_rows / 2},
    {"'(4)", 0, text_rows / 2},  // a plain prefix centres too
    {"1000", 0, text_rows - 1},
};

TEST(WindowLinesScreen, RecenterPutsPointsLineOnTheAskedLine) {
  probe_pane p;
  ASSERT_TRUE(p.pane().started()) << p.pane().dump();
  ASSERT_EQ(p.probe("(window-lines-fill 200) (long-line-optimizations-p)"), "nil");
  for (const recenter_case &c : recenter_cases) check_recenter(p, c, 100);
}

TEST(WindowLinesScreen, RecenterCountsLinesInALongLineBuffer) {
  probe_pane p;
  ASSERT_TRUE(p.pane().started()) << p.pane().dump();
  // A line past the threshold turns the optimisations on; the short lines before it are placed.
  ASSERT_EQ(p.probe("(setq long-line-threshold 1000) (window-lines-fill 200)"
                    " (goto-char (point-max)) (insert (make-string 3000 ?x) \"\\n\") (goto-char (point-min)) t"),
            "t");
  ASSERT_EQ(p.probe("(long-line-optimizations-p)"), "t");
  for (const recenter_case &c : recenter_cases) check_recenter(p, c, 100);
}

TEST(WindowLinesScreen, RecenterRedrawsTheFrameWhenAsked) {
  probe_pane p;
  ASSERT_TRUE(p.pane().started()) << p.pane().dump();
  ASSERT_EQ(p.probe("(window-lines-fill 200) (window-lines-goto 100) (recenter) t"), "t");
  ASSERT_TRUE(p.row_shows(text_rows / 2, "line 100")) << p.pane().dump();
  // Each row: `recenter-redisplay', REDRAW, whether stray text on the screen is painted over.
  struct {
    const char *setting, *redraw;
    bool repainted;
  } cases[] = {{"'tty", "t", true}, {"'tty", "nil", false}, {"nil", "t", false}, {"t", "t", true}};
  for (auto &c : cases) {
    p.damage(3, "STRAY-TEXT");
    ASSERT_TRUE(p.pane().settle([&](const editor_pane &) { return p.screen_has("STRAY-TEXT"); }));
    std::string forms = std::string("(let ((recenter-redisplay ") + c.setting + ")) (recenter nil " + c.redraw + "))";
    EXPECT_EQ(p.probe(forms), "nil");
    if (c.repainted) {
      EXPECT_TRUE(p.pane().settle([&](const editor_pane &) { return !p.screen_has("STRAY-TEXT"); }))
          << c.setting << " " << c.redraw << "\n" << p.pane().dump();
      EXPECT_TRUE(p.row_shows(3, "line " + num(100 - text_rows / 2 + 3))) << p.pane().dump();
    } else {
      EXPECT_TRUE(p.screen_has("STRAY-TEXT")) << c.setting << " " << c.redraw << "\n" << p.pane().dump();
      // Left for the next case to paint over.
      EXPECT_EQ(p.probe("(let ((recenter-redisplay t)) (recenter nil t))"), "nil");
      EXPECT_TRUE(p.pane().settle([&](const editor_pane &) { return !p.screen_has("STRAY-TEXT"); }));
    }
    EXPECT_TRUE(p.row_shows(text_rows / 2, "line 100")) << p.pane().dump();
  }
}

TEST(WindowLinesScreen, MoveToWindowLineCountsTheLinesBelowTheText) {
  probe_pane p;
  ASSERT_TRUE(p.pane().started()) << p.pane().dump();
  // Five lines: the window still has text_rows lines, so -1 asks for text_rows - 1 and stops at the end.
  EXPECT_EQ(p.probe("(window-lines-fill 5) t"), "t");
  EXPECT_EQ(p.probe("(list (move-to-window-line -1) (= (point) (point-max)))"), "(5 t)");
  EXPECT_TRUE(p.pane().cursor_at(0, top + 5)) << p.pane().dump();
  EXPECT_EQ(p.probe("(list (move-to-window-line nil) (= (point) (point-max)))"), "(5 t)");
  EXPECT_EQ(p.probe("(list (move-to-window-line 2) (line-number-at-pos))"), "(2 3)");
  EXPECT_TRUE(p.pane().cursor_at(0, top + 2)) << p.pane().dump();
  // A full window: the lines count from its start, negative ones from its last line.
  EXPECT_EQ(p.probe("(window-lines-fill 200) (set-window-start nil (progn (window-lines-goto 51) (point))) t"), "t");
  ASSERT_TRUE(p.row_shows(0, "line 51")) << p.pane().dump();
  struct {
    const char *arg;
    int line;
  } cases[] = {{"0", 0}, {"3", 3}, {"-1", text_rows - 1}, {"-2", text_rows - 2}, {"nil", text_rows / 2}};
  for (auto &c : cases) {
    EXPECT_EQ(p.probe(std::string("(list (move-to-window-line ") + c.arg + ") (line-number-at-pos))"),
              "(" + num(c.line) + " " + num(51 + c.line) + ")")
        << c.arg;
    EXPECT_TRUE(p.pane().cursor_at(0, top + c.line)) << c.arg << "\n" << p.pane().dump();
  }
  EXPECT_EQ(p.probe("(save-current-buffer (set-buffer (get-buffer-create \" *elsewhere*\"))"
                    " (condition-case e (move-to-window-line 1) (error (car (cdr e)))))"),
            "\"move-to-window-line called from unrelated buffer\"");
}

TEST(WindowLinesScreen, LineQueriesReadTheLastDisplay) {
  probe_pane p;
  ASSERT_TRUE(p.pane().started()) << p.pane().dump();
  ASSERT_EQ(p.probe("(window-lines-fill 200) t"), "t");
  // Each row: a query and what it must answer after redisplay.
  std::string last = "(1 " + num(text_rows - 1) + " " + num(text_rows - 1) + " 0)";
  struct {
    std::string form, want;
  } cases[] = {
      {"(window-line-height 0)", "(1 0 0 0)"},
      {"(window-line-height 4)", "(1 4 4 0)"},
      {"(window-line-height)", "(1 0 0 0)"},  // the cursor's line
      {"(window-line-height -1)", last},
      {"(window-line-height -2)", "(1 " + num(text_rows - 2) + " " + num(text_rows - 2) + " 0)"},
      {"(window-line-height 1000)", last},
      {"(window-line-height -1000)", "nil"},
      {"(window-line-height 'mode-line)", "(1 0 " + num(text_rows) + " 0)"},
      {"(window-line-height 'header-line)", "nil"},
      {"(window-line-height 'tab-line)", "nil"},
      {"(condition-case e (window-line-height 'other) (wrong-type-argument (car e)))", "wrong-type-argument"},
      {"(length (window-lines-pixel-dimensions))", num(text_rows)},
      {"(cdr (car (window-lines-pixel-dimensions)))", "1"},
      {"(cdr (nth 9 (window-lines-pixel-dimensions)))", "10"},
      // Measured from the left: a text terminal's first glyph is one pixel wide.
      {"(car (car (window-lines-pixel-dimensions nil 0 0 nil t t)))", "1"},
      {"(car (car (window-lines-pixel-dimensions nil 0 0 nil nil t)))", num(cols - 1)},
      {"(let ((d (window-lines-pixel-dimensions nil 0 0 t)) (i (window-lines-pixel-dimensions nil 0 0 t t)))"
       " (- (+ (car (car d)) (car (car i))) (window-body-width nil t)))",
       "0"},
      {"(length (window-lines-pixel-dimensions nil 2 4))", "3"},
      {"(condition-case e (window-lines-pixel-dimensions nil 1000) (args-out-of-range (car e)))",
       "args-out-of-range"},
  };
  for (auto &c : cases) EXPECT_EQ(p.probe(c.form), c.want) << c.form;
  // Changed and not yet shown: the matrix may be stale, so nothing is answered.
  EXPECT_EQ(p.probe("(insert \"x\") (list (window-line-height 0) (window-line-height) "
                    "(window-lines-pixel-dimensions))"),
            "(nil nil nil)");
  EXPECT_EQ(p.probe("(window-line-height 0)"), "(1 0 0 0)");
}

TEST(WindowLinesScreen, WindowEndUpdatesAndVisibility) {
  probe_pane p;
  ASSERT_TRUE(p.pane().started()) << p.pane().dump();
  ASSERT_EQ(p.probe("(window-lines-fill 200) t"), "t");
  // The start of the first line below the window, as laid out.
  std::string below = "(save-excursion (goto-char (window-start)) (forward-line " + num(text_rows) + ") (point))";
  EXPECT_EQ(p.probe("(list (= (window-end) " + below + ") (= (window-end nil t) " + below + "))"), "(t t)");
  // Three lines inserted above and no redisplay yet: only UPDATE gives the new end.
  EXPECT_EQ(p.probe("(insert \"new 1\\nnew 2\\nnew 3\\n\") (list (= (window-end) " + below + ") (= (window-end nil t) " +
                    below + "))"),
            "(nil t)");
  ASSERT_TRUE(p.row_shows(0, "new 1")) << p.pane().dump();
  // A shown position: where it is; one below the window: nothing.
  std::string pos = "(save-excursion (window-lines-goto 5) (+ (point) 2))";
  struct {
    std::string form, want;
  } cases[] = {
      {"(pos-visible-in-window-p " + pos + ")", "t"},
      {"(pos-visible-in-window-p " + pos + " nil t)", "(2 4)"},
      {"(pos-visible-in-window-p (point-max))", "nil"},
      {"(pos-visible-in-window-p (point-max) nil t)", "nil"},
      {"(pos-visible-in-window-p (point-min) nil t)", "(0 0)"},
      {"(let ((p (posn-at-point " + pos + "))) (list (eq (car p) (selected-window)) (nth 2 p)))",
       "(t (2 . 4))"},
      {"(posn-at-point (point-max))", "nil"},
      {"(nth 2 (posn-at-point (point-min)))", "(0 . 0)"},
  };
  for (auto &c : cases) EXPECT_EQ(p.probe(c.form), c.want) << c.form;
}

TEST(WindowLinesScreen, LineNumberWidthIsTheShownColumn) {
  probe_pane p;
  ASSERT_TRUE(p.pane().started()) << p.pane().dump();
  ASSERT_EQ(p.probe("(window-lines-fill 200) (line-number-display-width)"), "0");
  // From the first line the numbers need two digits, from line 150 three.
  std::string widths;
  for (int start : {1, 150}) {
    ASSERT_EQ(p.probe("(setq display-line-numbers t) (window-lines-goto " + num(start) +
                      ") (set-window-start nil (point)) (force-window-update) t"),
              "t");
    // The text starts where the line-number column ends; the column holds
    // the digits and a blank on each side.
    std::string width, text = "line " + num(start);
    ASSERT_TRUE(p.pane().settle([&](const editor_pane &e) {
      size_t at = e.lines()[top].find(text);
      if (at == std::string::npos || at == 0) return false;
      width = num(int(at));
      return true;
    })) << p.pane().dump();
    EXPECT_EQ(p.probe("(list (line-number-display-width) (line-number-display-width t)"
                      " (line-number-display-width 'columns))"),
              "(" + num(std::stoi(width) - 2) + " " + width + " " + width + ".0)")
        << start << "\n" << p.pane().dump();
    widths += width + " ";
  }
  EXPECT_EQ(widths, "4 5 ");
  EXPECT_EQ(p.probe("(setq display-line-numbers nil) (line-number-display-width)"), "0");
}

}  // namespace
