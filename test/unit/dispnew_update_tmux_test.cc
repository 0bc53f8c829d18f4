// The frame update on real terminals: a tmux pane's terminal opened with
// init_tty, random scripts applied through update_frame, and after each step
// the pane must show the characters, attributes and colours asked for, on
// tmux-256color and on fixture types that lack a scroll region, line and
// character insertion and deletion, automatic margins or colours, or that
// must be sent their blanks.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "data.h"
#include "dispnew.h"
#include "eval.h"
#include "frame.h"
#include "frame_world.h"
#include "globals.h"
#include "keyboard.h"
#include "lisp_world.h"
#include "lread.h"
#include "screen_script.h"
#include "term.h"
#include "tmux_terminal.h"

namespace {

class PaneUpdate : public window_world_test, public ::testing::WithParamInterface<const char *> {
 protected:
  void SetUp() override {
    window_world_test::SetUp();
    saved_baud = baud_rate;
    Fset(intern("redisplay-dont-pause"), Qnil);
  }
  void TearDown() override {
    frame_matrix_frame = nullptr;
    Fselect_window(saved_window, Qt);
    close_pane_frame(pf);
    baud_rate = saved_baud;
    window_world_test::TearDown();
  }
  pane_frame pf;
  int64_t saved_baud = 0;
};

TEST_P(PaneUpdate, RandomScriptsEndAsAsked) {
  const char *type = GetParam();
  // Each seed at its own speed, so that line scrolling is planned, declined and tried.
  const struct {
    unsigned seed;
    int baud;
  } runs[] = {{11, 38400}, {29, 9600}, {57, 1200}};
  int steps = gc_stress ? 6 : 30;
  for (auto [seed, baud] : runs) {
    SCOPED_TRACE(std::string(type) + " seed " + std::to_string(seed));
    tmux_pane pane(80, 24);
    if (!pane.ok()) GTEST_SKIP() << "no tmux";
    baud_rate = baud;
    pf = open_pane_frame(pane, type, 80, 24);
    ASSERT_NE(pf.f, nullptr);
    std::mt19937 rng(seed);
    change_kinds kinds{pane_face_count, true};
    screen s = text_screen(24, 80, rng, pane_face_count, true);
    for (int step = 0; step < steps; step++) {
      std::string what = step ? random_change(s, rng, kinds) : "first screen";
      set_desired_screen(pf.f, s);
      ASSERT_FALSE(update_frame(pf.f, true, false)) << what;
      // A wrapping terminal would scroll if its bottom-right cell were written: it stays blank.
      screen shown = s;
      screen_cell &corner = shown.back().back();
      if (frame_tty(pf.f)->Wcm.auto_wrap && !corner.padding) corner = {};
      ASSERT_EQ(pane.wait_for(shown), "") << "after " << what << " at step " << step;
    }
    Fselect_window(saved_window, Qt);
    close_pane_frame(pf);
  }
}

INSTANTIATE_TEST_SUITE_P(Types, PaneUpdate,
                         ::testing::Values("tmux-256color", "tmux-256color-noscroll", "tmux-256color-noinsdel",
                                           "tmux-256color-in", "tmux-256color-nowrap", "tmux-8color"),
                         [](const auto &info) {
                           std::string name = info.param;
                           for (char &c : name)
                             if (c == '-') c = '_';
                           return name;
                         });

}  // namespace
