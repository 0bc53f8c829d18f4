// The stacks of minibuffers that mini-windows show: moving them between
// frames and merging two windows' stacks, deepest first.
#include <gtest/gtest.h>

#include <vector>

#include "alloc.h"
#include "buffer.h"
#include "frame.h"
#include "frame_world.h"
#include "insdel.h"
#include "lisp_test_util.h"
#include "lisp_world.h"
#include "lread.h"
#include "minibuf.h"
#include "terminal.h"
#include "window.h"

namespace {

class MinibufferStacks : public window_world_test {
 protected:
  static void SetUpTestSuite() {
    window_world_test::SetUpTestSuite();
    load_shipped_lisp({"base", "windows", "minibuffer"});
  }
  void TearDown() override {
    Fset(intern("minibuffer-follows-selected-frame"), Qt);
    window_world_test::TearDown();
  }
  // A frame of a text terminal (not the initial one) with its own mini-window.
  static lisp_object text_frame() {
    static terminal *t = test_terminal(terminal_termcap, "test-minibuf-tty");
    return live_frame(true, t);
  }
  static lisp_object mini(lisp_object frame) { return XFRAME(frame)->minibuffer_window; }
  // The minibuffer of DEPTH holding some text, shown in WINDOW with point at 3.
  static lisp_object show(lisp_object window, intmax_t depth) {
    lisp_object b = get_minibuffer(depth);
    Fset_buffer(b);
    insert_string("some text");
    set_window_buffer(window, b, false, false);
    Fset_window_point(window, make_fixnum(3));
    return b;
  }
  static lisp_object entry(lisp_object buffer) { return list3(buffer, make_fixnum(1), make_fixnum(1)); }
  // The buffers of WINDOW's previous-buffers list, in order.
  static std::vector<lisp_object> stack(lisp_object window) {
    std::vector<lisp_object> out;
    for (lisp_object t = XWINDOW(window)->prev_buffers; CONSP(t); t = XCDR(t)) out.push_back(XCAR(XCAR(t)));
    return out;
  }
};

TEST_F(MinibufferStacks, AWindowWithNoStackTakesTheWholeOfTheOther) {
  lisp_object from = mini(text_frame()), to = mini(text_frame());
  minibuf_level = 2;
  lisp_object b1 = get_minibuffer(1);
  lisp_object b2 = show(from, 2);
  XWINDOW(from)->prev_buffers = list1(entry(b1));
  set_window_buffer(to, get_minibuffer(0), false, false);
  zip_minibuffer_stacks(to, from);
  EXPECT_TRUE(EQ(XWINDOW(to)->contents, b2));
  EXPECT_EQ(XFIXNUM(Fwindow_point(to)), 3);
  EXPECT_EQ(stack(to), std::vector<lisp_object>{b1});
  EXPECT_TRUE(is_minibuffer(0, XWINDOW(from)->contents));
  EXPECT_TRUE(NILP(XWINDOW(from)->prev_buffers));
}

TEST_F(MinibufferStacks, TwoStacksMergeDeepestFirst) {
  lisp_object from = mini(text_frame()), to = mini(text_frame());
  minibuf_level = 5;
  lisp_object b[6];
  for (int d = 1; d <= 5; d++) b[d] = get_minibuffer(d);
  show(from, 4);
  XWINDOW(from)->prev_buffers = list2(entry(b[3]), entry(b[1]));
  show(to, 5);
  XWINDOW(to)->prev_buffers = list1(entry(b[2]));
  zip_minibuffer_stacks(to, from);
  // Each shown minibuffer went onto its own stack before the merge.
  EXPECT_TRUE(EQ(XWINDOW(to)->contents, b[5]));
  EXPECT_EQ(stack(to), (std::vector<lisp_object>{b[4], b[3], b[2], b[1]}));
  EXPECT_TRUE(is_minibuffer(0, XWINDOW(from)->contents));
  EXPECT_TRUE(NILP(XWINDOW(from)->prev_buffers));
}

TEST_F(MinibufferStacks, MovingOntoAFrameFollowsTheSetting) {
  struct row {
    const char *follows;
    bool for_deletion, moves;
  } rows[] = {{"t", false, true}, {"nil", false, false}, {"hop", false, false}, {"nil", true, true}};
  for (const row &r : rows) {
    lisp_object old_frame = text_frame(), new_frame = text_frame();
    Fset(intern("minibuffer-follows-selected-frame"), intern(r.follows));
    minibuf_level = 1;
    lisp_object active = show(mini(old_frame), 1);
    set_window_buffer(mini(new_frame), get_minibuffer(0), false, false);
    move_minibuffers_onto_frame(old_frame, new_frame, r.for_deletion);
    EXPECT_TRUE(EQ(minibuf_window, mini(new_frame))) << r.follows;
    EXPECT_EQ(EQ(XWINDOW(mini(new_frame))->contents, active), r.moves) << r.follows << r.for_deletion;
    EXPECT_EQ(EQ(XWINDOW(mini(old_frame))->contents, active), !r.moves) << r.follows << r.for_deletion;
  }
  // Off the initial frame they always move; with none active nothing moves.
  Fset(intern("minibuffer-follows-selected-frame"), Qnil);
  lisp_object initial = Fselected_frame(), other = text_frame();
  lisp_object active = show(mini(initial), 1);
  move_minibuffers_onto_frame(initial, other, false);
  EXPECT_TRUE(EQ(XWINDOW(mini(other))->contents, active));
  minibuf_level = 0;
  move_minibuffers_onto_frame(other, initial, true);
  EXPECT_TRUE(EQ(XWINDOW(mini(other))->contents, active));
  EXPECT_TRUE(EQ(minibuf_window, mini(initial)));
}

}  // namespace
