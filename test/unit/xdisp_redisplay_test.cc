// The selected-window repair that redisplay's callers push as an unwind
// action: a live window comes back with its frame, a dead one gives way to
// the selected frame's own selection.
#include <gtest/gtest.h>

#include "frame.h"
#include "frame_world.h"
#include "window.h"
#include "xdisp.h"

namespace {

class RestoreSelected : public window_world_test {};

TEST_F(RestoreSelected, ALiveWindowBringsItsFrameBack) {
  lisp_object first = selected_window;
  lisp_object other_frame = live_frame(true);
  lisp_object other = XFRAME(other_frame)->root_window;
  // Select the other frame's window by hand, as Lisp run by redisplay might.
  selected_frame = other_frame;
  selected_window = other;
  restore_selected_window(first);
  EXPECT_TRUE(EQ(selected_window, first));
  EXPECT_TRUE(EQ(selected_frame, XWINDOW(first)->frame));
  EXPECT_TRUE(EQ(XFRAME(selected_frame)->selected_window, first));
}

TEST_F(RestoreSelected, ADeadWindowLeavesTheSelectedFramesChoice) {
  lisp_object parent = split_leaf(selected_window, 2, false);
  lisp_object keep = XWINDOW(parent)->contents, gone = XWINDOW(keep)->next_sibling;
  XFRAME(selected_frame)->selected_window = keep;
  XWINDOW(gone)->contents = Qnil;  // deleted
  selected_window = gone;
  restore_selected_window(gone);
  EXPECT_TRUE(EQ(selected_window, keep));
  XWINDOW(gone)->contents = XWINDOW(keep)->contents;
}

}  // namespace
