// A selected frame of the X output method whose glyphs have fixed pixel
// metrics (pixel_glyphs.h), with the bidi tables loaded: the window that
// layout and motion tests on window-system frames lay text out in.
#pragma once

#include <gtest/gtest.h>

#include "element_trace.h"
#include "frame.h"
#include "frame_world.h"
#include "globals.h"
#include "pixel_glyphs.h"
#include "terminal.h"
#include "window.h"

class pixel_window_test : public window_world_test {
 protected:
  static void SetUpTestSuite() {
    window_world_test::SetUpTestSuite();
    ASSERT_TRUE(load_bidi_tables());
  }
  void SetUp() override {
    window_world_test::SetUp();
    static terminal *t = test_terminal(terminal_x_window, "pixel-window-test");
    f = select_pixel_frame(t);
    w = XWINDOW(f->selected_window);
  }
  void TearDown() override {
    redisplay__inhibit_bidi = true;
    Fselect_window(saved_window, Qt);
    window_world_test::TearDown();
  }
  frame *f = nullptr;
  window *w = nullptr;
};
