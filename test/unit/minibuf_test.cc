// The stacks of minibuffers that mini-windows show: moving them between
// frames and merging two windows' stacks, deepest first.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "alloc.h"
#include "buffer.h"
#include "eval.h"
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

namespace {

// Leaving a minibuffer acts on the frames that ask for it in their
// `minibuffer-exit' parameter: child frames and frames to delete first.
std::vector<std::string> frame_calls;
void note_iconify(frame *) { frame_calls.push_back("iconify"); }
void note_visibility(frame *, bool visible) { frame_calls.push_back(visible ? "show" : "hide"); }
void note_delete(frame *) { frame_calls.push_back("delete"); }

class MinibufferExit : public window_world_test {
 protected:
  static void SetUpTestSuite() {
    window_world_test::SetUpTestSuite();
    load_shipped_lisp({"base", "windows", "minibuffer"});
  }
  // A terminal of a window system whose frame hooks record their calls.
  static terminal *recording_terminal() {
    static terminal *t;
    if (!t) {
      t = test_terminal(terminal_x_window, "test-minibuf-x");
      t->iconify_frame_hook = reinterpret_cast<terminal_hook>(note_iconify);
      t->frame_visible_invisible_hook = reinterpret_cast<terminal_hook>(note_visibility);
      t->delete_frame_hook = note_delete;
    }
    return t;
  }
};

TEST_F(MinibufferExit, FramesActOnTheirExitParameter) {
  // Each row: whether the frame is to be deleted before another, its
  // `minibuffer-exit' parameter, then the hooks called when a read ends.
  struct row {
    bool delete_before;
    const char *exit_action, *calls;
  } rows[] = {{true, "delete-frame", "delete"},
              {true, "iconify-frame", "iconify"},
              {true, "t", "hide"},
              {true, "nil", ""},
              {false, "t", ""}};
  for (const row &r : rows) {
    lisp_object frame = live_frame(true, recording_terminal());
    Fmodify_frame_parameters(frame, list2(Fcons(intern("delete-before"), r.delete_before ? Fselected_frame() : Qnil),
                                          Fcons(intern("minibuffer-exit"), intern(r.exit_action))));
    frame_calls.clear();
    ptrdiff_t count = specpdl_depth();
    // A macro executing: the read goes through the minibuffer and ends at once.
    specbind(intern("executing-kbd-macro"), build_string(""));
    Fread_from_minibuffer(build_string("P: "), Qnil, Qnil, Qnil, Qnil, Qnil, Qnil);
    unbind_to(count, Qnil);
    std::string calls;
    for (const std::string &c : frame_calls) calls += (calls.empty() ? "" : " ") + c;
    EXPECT_EQ(calls, r.calls) << r.delete_before << " " << r.exit_action;
    if (FRAME_LIVE_P(XFRAME(frame))) Fmodify_frame_parameters(frame, list1(Fcons(intern("minibuffer-exit"), Qnil)));
  }
}

}  // namespace
