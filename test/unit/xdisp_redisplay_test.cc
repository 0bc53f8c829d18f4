// The selected-window repair that redisplay's callers push as an unwind
// action: a live window comes back with its frame, a dead one gives way to
// the selected frame's own selection; and overlay arrows redisplayed.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "buffer.h"
#include "frame.h"
#include "frame_world.h"
#include "lisp_test_util.h"
#include "matrix_dump.h"
#include "tty_window_world.h"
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

// An overlay arrow moved, restyled or added is shown by the next redisplay
// of a text-terminal window whose point stays where it was, and recorded.
namespace {

class ArrowRedisplay : public tty_window_test {
 protected:
  void TearDown() override {
    lisp("(progn (setq overlay-arrow-position nil overlay-arrow-variable-list '(overlay-arrow-position))"
         " (put 'overlay-arrow-position 'overlay-arrow-string nil))");
    tty_window_test::TearDown();
  }
  void redisplay_now() {
    windows_or_buffers_changed = 0;
    redisplay_internal();
  }
  // Row VPOS of W's current matrix as text, its trailing blanks dropped.
  std::string shown(int vpos) {
    std::string s = row_text(matrix_row(w->current_matrix, vpos));
    return s.erase(s.find_last_not_of(' ') + 1);
  }
};

TEST_F(ArrowRedisplay, TheNextRedisplayShowsAndRecordsTheChange) {
  ASSERT_EQ(window_showing("one\ntwo\nthree\n"), w);
  lisp("(setq overlay-arrow-position (copy-marker 1))");
  redisplay_now();
  ASSERT_EQ(shown(0), "=>e");
  int64_t point = PT;
  // Each step: the forms, then the three rows and the record of the first arrow.
  const struct {
    const char *forms;
    std::vector<std::string> rows;
    const char *position, *string;
  } steps[] = {
      {"(set-marker overlay-arrow-position 5)", {"one", "=>o", "three"}, "5", "\"=>\""},
      {"(put 'overlay-arrow-position 'overlay-arrow-string \"->\")", {"one", "->o", "three"}, "5", "\"->\""},
      {"(progn (defvar arrow-test-second (copy-marker 9))"
       " (setq overlay-arrow-variable-list '(overlay-arrow-position arrow-test-second)))",
       {"one", "->o", "=>ree"}, "5", "\"->\""},
  };
  for (const auto &s : steps) {
    SCOPED_TRACE(s.forms);
    lisp(s.forms);
    redisplay_now();
    for (int i = 0; i < 3; i++) EXPECT_EQ(shown(i), s.rows[size_t(i)]) << "row " << i;
    EXPECT_EQ(repr(Fget(intern("overlay-arrow-position"), intern("last-arrow-position"))), s.position);
    EXPECT_EQ(repr(Fget(intern("overlay-arrow-position"), intern("last-arrow-string"))), s.string);
  }
  EXPECT_EQ(repr(Fget(intern("arrow-test-second"), intern("last-arrow-position"))), "9");
  EXPECT_EQ(PT, point) << "point never moved: only the arrows changed";
}

}  // namespace

// An arrow that leaves its buffer is erased by the next redisplay, however it left.
namespace {

TEST_F(ArrowRedisplay, AnArrowThatLeavesItsBufferIsErased) {
  const char *ways[] = {
      "(setq overlay-arrow-position nil)",
      "(set-marker overlay-arrow-position nil)",
      "(setq overlay-arrow-variable-list nil)",
      // Elsewhere, at the same position or not: only the recorded buffer knows.
      "(set-marker overlay-arrow-position 5 (get-buffer-create \"arrow elsewhere\"))",
      "(set-marker overlay-arrow-position 2 (get-buffer-create \"arrow elsewhere\"))",
  };
  for (const char *way : ways) {
    SCOPED_TRACE(way);
    ASSERT_EQ(window_showing("one\ntwo\nthree\n"), w);
    lisp("(save-current-buffer (set-buffer (get-buffer-create \"arrow elsewhere\")) (erase-buffer) (insert \"elsewhere\"))");
    lisp("(setq overlay-arrow-position (copy-marker 5) overlay-arrow-variable-list '(overlay-arrow-position))");
    redisplay_now();
    ASSERT_EQ(shown(1), "=>o");
    int64_t point = PT;
    lisp(way);
    redisplay_now();
    EXPECT_EQ(shown(1), "two");
    EXPECT_EQ(PT, point);
    // Put back where it was, the arrow shows again.
    lisp("(setq overlay-arrow-variable-list '(overlay-arrow-position)"
         " overlay-arrow-position (copy-marker 5))");
    redisplay_now();
    EXPECT_EQ(shown(1), "=>o");
  }
}

}  // namespace
