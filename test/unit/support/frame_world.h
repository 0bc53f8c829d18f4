// Test support: frames made on the initial terminal (or on a terminal of
// their own keyboard) and window trees linked by hand, since nothing splits
// windows yet.
#pragma once

#include <gtest/gtest.h>

#include "object.h"

struct terminal;

// A live frame from make_frame (make_minibuffer_frame when ONLY_MINI) on
// terminal T (the initial terminal when null), pushed on the frame list.
lisp_object live_frame(bool mini_p, terminal *t = nullptr, bool only_mini = false);
// Put the frame made by a creator on T and into the frame list.
lisp_object attach_frame(struct frame *f, terminal *t = nullptr);
// A text terminal with a keyboard of its own.
terminal *terminal_with_own_keyboard();
// Turn the live window LEAF into an internal window of N live children (LEAF
// first, the others showing LEAF's buffer), side by side when HORIZONTAL.
// Returns the internal window.
lisp_object split_leaf(lisp_object leaf, int n, bool horizontal);
// Load the shipped Lisp the window code calls by name (once per binary).
void load_window_lisp();
// A terminal of TYPE on the initial keyboard, named NAME, with no hooks.
terminal *test_terminal(unsigned type, const char *name);
// A text terminal named NAME of eight colours, as `tty-display-color-cells'
// reads it, whose colour names are looked up as a tty's.
terminal *colour_test_terminal(const char *name);
struct tty;
// A text terminal named NAME (copied, and given to REC when it has no device
// name) on the initial keyboard, showing the tty record REC and reading it
// with the text terminals' read hook; the first frame made on it is the one
// it shows.
terminal *text_terminal_on(tty *rec, const char *name);

// A fixture whose tests start from the initial frame alone and selected,
// with the window code's Lisp loaded: what a test makes is dropped after it.
class window_world_test : public ::testing::Test {
 protected:
  static void SetUpTestSuite();
  void SetUp() override;
  void TearDown() override;
  lisp_object saved_frames, saved_window, saved_buffer;
};
