// Glyph-string drawing on X: the wave's measures over both resolutions,
// and the requests a full redisplay of a screen of text makes (through
// test/x11/round-trips on the rig's server).
#include <gtest/gtest.h>

#include <X11/Xlib.h>

#include <cstdlib>
#include <fstream>
#include <string>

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

// A frame showing a screen of text, redisplayed; AGAIN then fills it with
// other text and redisplays it whole once more.
std::string script(bool again) {
  std::string s = R"lisp((x-open-connection (getenv-internal "DISPLAY"))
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
;; Both runs read what the server has said of the new frame so far (the
;; property read makes it say everything), so that handling those events
;; does not count against the measured redisplay.
(x-window-property "WM_NAME" f)
(input-pending-p)
)lisp";
  if (again)
    s += R"lisp((fill-screen "omega")
(put-text-property 1 40 'face '(:underline (:style wave) :background "yellow"))
(put-text-property 100 140 'face '(:slant italic :strike-through "red" :overline t))
(redraw-frame f)
(redisplay t)
)lisp";
  // The last request, by which trace() knows the proxy saw the whole run.
  return s + "(x-change-window-property \"RERID_TRACE_END\" \"end\" f)\n";
}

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
  // Run the program on BODY through the proxy, which traces it into LOG;
  // the proxy's count of round trips.
  int trace(const std::string &body, const std::string &log) {
    std::string file = dir + "/" + log + ".ol";
    std::ofstream(file) << body;
    run_result r;
    // Now and then the tracing proxy stops relaying a connection midway (the
    // client then loses its display and goes on); such a run is made again.
    for (int attempt = 0; attempt < 3; attempt++) {
      r = run_command(std::string(RERID_SOURCE_DIR) + "/test/x11/round-trips --log " + dir + "/" + log + " -- " +
                          RERID_BUILD_DIR + "/rerid --batch -l " + file,
                      true);
      if (r.status != 0 || lines(log, "RERID_TRACE_END") > 0) break;
    }
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_GT(lines(log, "RERID_TRACE_END"), 0) << "the proxy never relayed the whole run";
    // The count is the last line; the proxy may print notes before it.
    std::string out = r.out;
    while (!out.empty() && out.back() == '\n') out.pop_back();
    size_t last = out.rfind('\n');
    return std::atoi(out.c_str() + (last == std::string::npos ? 0 : last + 1));
  }
  // How many lines of the trace LOG match the basic regular expression RE.
  int lines(const std::string &log, const std::string &re) {
    return std::atoi(run_command("grep -c '" + re + "' " + dir + "/" + log).out.c_str());
  }
  int replies(const std::string &log) { return lines(log, ":>:.*Reply to "); }
  int requests(const std::string &log, const std::string &name) {
    return lines(log, "Request([0-9,]*): \\(" + name + "\\)[0-9]* ");
  }
  std::string dir;
};

TEST_F(XGlyphsTrips, FullRedisplayOfAScreenOfTextMakesNoRoundTrip) {
  // Round trips are counted by replies: when a run's requests and replies
  // interleave on the proxy varies from run to run, their number does not.
  EXPECT_GT(trace(script(false), "once"), 0);  // opening the display and the frame asks the server
  trace(script(true), "twice");
  EXPECT_GT(replies("once"), 0);
  EXPECT_EQ(replies("twice"), replies("once"));
  // The second redisplay drew the whole screen again: text and decorations.
  EXPECT_GT(requests("twice", "CompositeGlyphs"), requests("once", "CompositeGlyphs") + 20);
  EXPECT_GT(requests("twice", "PolySegment"), requests("once", "PolySegment"));
  EXPECT_GT(requests("twice", "PolyFillRectangle"), requests("once", "PolyFillRectangle"));
}

}  // namespace
