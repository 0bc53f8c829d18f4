// Glyph-string drawing on X: the wave's measures over both resolutions,
// and the requests a full redisplay of a screen of text makes (through
// test/x11/round-trips on the rig's server).
#include <gtest/gtest.h>

#include <X11/Xlib.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "lisp_test_util.h"
#include "lisp_world.h"
#include "xterm-display.h"

namespace {

TEST(XGlyphs, WaveMeasuresFollowEachResolution) {
  struct row {
    double dpi_x, dpi_y;
    int length, height, thickness;
  } rows[] = {
      {96, 96, 2, 3, 1},    {72, 72, 2, 3, 1},  {191, 191, 2, 3, 1}, {192, 192, 4, 6, 2},
      {192, 96, 4, 3, 1},   {96, 192, 2, 6, 2}, {288, 100, 6, 3, 1}, {97, 300, 2, 9, 3},
  };
  for (const row &r : rows) {
    int length = 0, height = 0, thickness = 0;
    x_underwave_metrics(r.dpi_x, r.dpi_y, &length, &height, &thickness);
    EXPECT_EQ(length, r.length) << r.dpi_x << "x" << r.dpi_y;
    EXPECT_EQ(height, r.height) << r.dpi_x << "x" << r.dpi_y;
    EXPECT_EQ(thickness, r.thickness) << r.dpi_x << "x" << r.dpi_y;
  }
}

// A frame showing a screen of text, redisplayed; then between marks the
// proxy sees (window properties the program sets), nothing, and the screen
// filled with other text and redisplayed whole once more.  What happens
// before the first mark (opening the display, mapping the frame, waiting
// for it, which takes as many round trips as the machine's load makes it)
// is not measured.
const char *const SCRIPT = R"lisp((x-open-connection (getenv-internal "DISPLAY"))
(setq default-frame-alist nil)
;; No menu bar, which the toolkit fills and lays out in its own time.
(setq f (x-create-frame '((name . "trips") (font . "DejaVu Sans Mono:pixelsize=16") (width . 80) (height . 30) (menu-bar-lines . 0))))
(select-frame f)
;; Drawing waits for the server to map the frame, later on a busy machine.
(let ((n 0)) (while (and (not (eq (frame-visible-p f) t)) (< n 250)) (sleep-for 0.02) (setq n (1+ n))))
(defun fill-screen (word)
  (erase-buffer)
  (let ((i 0))
    (while (< i 30)
      (insert (format "%02d %s %s %s %s %s %s\n" i word "the quick brown fox" word "jumps over" word "the lazy dog"))
      (setq i (1+ i))))
  (goto-char 1))
(switch-to-buffer (get-buffer-create "screen"))
(fill-screen "alpha")
(put-text-property 1 40 'face '(:underline (:style wave) :background "yellow"))
(put-text-property 100 140 'face '(:slant italic :strike-through "red" :overline t))
(redisplay t)
;; Read what the server has said of the new frame so far (the property read
;; makes it say everything), so that handling those events falls before the
;; marks.
(x-window-property "WM_NAME" f)
(input-pending-p)
(x-change-window-property "RERID_TRACE_A" "a" f)
(x-change-window-property "RERID_TRACE_B" "b" f)
(fill-screen "omega")
(put-text-property 1 40 'face '(:underline (:style wave) :background "yellow"))
(put-text-property 100 140 'face '(:slant italic :strike-through "red" :overline t))
(redraw-frame f)
(redisplay t)
(x-change-window-property "RERID_TRACE_C" "c" f)
)lisp";

class XGlyphsTrips : public ::testing::Test {
 protected:
  void SetUp() override {
    // How often a whole program redraws while it maps its frame depends on
    // timing, which collection at every safe point skews.
    if (gc_stress) GTEST_SKIP() << "whole-program X runs are timed too differently under collection stress";
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no X server (run under test/x11/with-xvfb)";
    if (run_command("command -v xtrace").status != 0) GTEST_SKIP() << "no xtrace";
    char tmpl[] = "/tmp/xterm-glyphs.XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir = tmpl;
  }
  void TearDown() override {
    if (!dir.empty()) run_command("rm -rf " + dir);
  }
  // Run the program on SCRIPT through the proxy, which traces it into the
  // trace file.  A trace the proxy cut short (it has been seen to stop
  // relaying a connection midway, the client then losing its display) is
  // logged and run once more, to tell in the log whether it happens again,
  // but the test fails: a count that holds only on a retry does not hold.
  void trace() {
    std::string file = dir + "/trips.ol";
    std::ofstream(file) << SCRIPT;
    for (int attempt = 1; attempt <= 2; attempt++) {
      run_result r = run_command(std::string(RERID_SOURCE_DIR) + "/test/x11/round-trips --log " + dir +
                                     "/trace -- " + RERID_BUILD_DIR + "/rerid --batch -l " + file,
                                 true);
      ASSERT_EQ(r.status, 0) << r.out;
      log = read_lines(dir + "/trace");
      if (first_line_with("RERID_TRACE_C") < log.size()) {
        if (attempt > 1) ADD_FAILURE() << "the proxy cut the first trace short; the retry was whole";
        return;
      }
      std::string tail;
      for (size_t i = log.size() > 20 ? log.size() - 20 : 0; i < log.size(); i++) tail += log[i] + "\n";
      std::printf("xterm_glyphs_test: trace %d of the run ends before its last mark; the program said:\n%s"
                  "and the trace ends:\n%s",
                  attempt, r.out.c_str(), tail.c_str());
    }
    FAIL() << "the proxy cut both traces short";
  }
  static std::vector<std::string> read_lines(const std::string &path) {
    std::vector<std::string> lines;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }
  size_t first_line_with(const std::string &text) const {
    for (size_t i = 0; i < log.size(); i++)
      if (log[i].find(text) != std::string::npos) return i;
    return log.size();
  }
  size_t last_line_with(const std::string &text) const {
    for (size_t i = log.size(); i-- > 0;)
      if (log[i].find(text) != std::string::npos) return i;
    return log.size();
  }
  // The lines matching RE (extended) from the setting of mark FROM (its
  // last line) to the naming of mark TO (its first): from one mark's
  // request to the next, so that each span holds one mark's own traffic.
  int between(const std::string &from, const std::string &to, const std::string &re) const {
    std::regex pattern(re);
    int n = 0;
    for (size_t i = last_line_with(from) + 1; i < first_line_with(to) && i < log.size(); i++)
      n += std::regex_search(log[i], pattern);
    return n;
  }
  int replies(const std::string &from, const std::string &to) const { return between(from, to, ":>:.*Reply to "); }
  int requests(const std::string &from, const std::string &to, const std::string &name) const {
    return between(from, to, "Request\\([0-9,]*\\): " + name + "[0-9]* ");
  }
  std::string dir;
  std::vector<std::string> log;
};

TEST_F(XGlyphsTrips, FullRedisplayOfAScreenOfTextMakesNoRoundTrip) {
  trace();
  if (HasFatalFailure()) return;
  // A full redisplay between the second and third marks waits for the
  // server no more often than nothing does between the first two.
  EXPECT_EQ(replies("RERID_TRACE_B", "RERID_TRACE_C"), replies("RERID_TRACE_A", "RERID_TRACE_B"));
  // And it drew the whole screen again: text and decorations.
  EXPECT_GT(requests("RERID_TRACE_B", "RERID_TRACE_C", "CompositeGlyphs"), 20);
  EXPECT_GT(requests("RERID_TRACE_B", "RERID_TRACE_C", "PolySegment"), 0);
  EXPECT_GT(requests("RERID_TRACE_B", "RERID_TRACE_C", "PolyFillRectangle"), 0);
}

}  // namespace
