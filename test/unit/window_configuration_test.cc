// Window configurations across frames: the frame selected after a restore,
// the minibuffer fields of a snapshot taken with a minibuffer active, the
// unwind action with its list argument, and a configuration whose frame died.
#include <gtest/gtest.h>

#include "alloc.h"
#include "buffer.h"
#include "eval.h"
#include "frame.h"
#include "frame_world.h"
#include "lisp_world.h"
#include "minibuf.h"
#include "window.h"

namespace {

// Each test takes a snapshot with Fcurrent_window_configuration, disturbs the live state, then
// restores it directly or through the unwind stack. Results are compared by object identity, so a
// restore has to bring back the very same frame, window or buffer. What a test swaps by hand, such
// as a shown buffer or a frame's terminal, it puts back itself.
class WindowConfiguration : public window_world_test {};

TEST_F(WindowConfiguration, DontSetFrameKeepsTheFrameSelectedBeforeTheCall) {
  // FIRST is read before live_frame runs, since declarators are evaluated in order.
  lisp_object first = selected_frame, second = live_frame(true);
  lisp_object config = Fcurrent_window_configuration(Qnil);
  Fselect_frame(second, Qt);
  // The same snapshot is restored twice: with t the selection stays on SECOND, with nil it returns
  // to FIRST.
  EXPECT_TRUE(EQ(Fset_window_configuration(config, Qt, Qnil), Qt));
  EXPECT_TRUE(EQ(selected_frame, second));
  EXPECT_TRUE(EQ(Fset_window_configuration(config, Qnil, Qnil), Qt));
  EXPECT_TRUE(EQ(selected_frame, first));
  // A snapshot of the unselected frame names that frame.
  EXPECT_TRUE(EQ(Fwindow_configuration_frame(Fcurrent_window_configuration(second)), second));
}

TEST_F(WindowConfiguration, MinibufferFieldsOnlyWhileAMinibufferIsActive) {
  lisp_object window = selected_window;
  Vminibuffer_scroll_window = minibuf_selected_window = window;
  lisp_object inactive = Fcurrent_window_configuration(Qnil);
  // Both snapshots see the same two variables set, so only this level can make them differ.
  minibuf_level = 1;
  lisp_object active = Fcurrent_window_configuration(Qnil);
  // Cleared so that the values checked next can come only from the snapshot.
  Vminibuffer_scroll_window = minibuf_selected_window = Qnil;
  Fset_window_configuration(active, Qnil, Qnil);
  EXPECT_TRUE(EQ(Vminibuffer_scroll_window, window));
  EXPECT_TRUE(EQ(minibuf_selected_window, window));
  Fset_window_configuration(inactive, Qnil, Qnil);
  EXPECT_TRUE(NILP(Vminibuffer_scroll_window));
  EXPECT_TRUE(NILP(minibuf_selected_window));
}

TEST_F(WindowConfiguration, TheUnwindActionTakesAConfigurationOrAList) {
  lisp_object mini = XFRAME(selected_frame)->minibuffer_window;
  lisp_object saved_mini_buffer = XWINDOW(mini)->contents, root = XFRAME(selected_frame)->root_window;
  lisp_object before = XWINDOW(root)->contents;
  lisp_object other = Fget_buffer_create(build_string("wconf-unwind"), Qnil);
  lisp_object config = Fcurrent_window_configuration(Qnil);
  // Each row: the argument, then whether the mini-window gets its saved buffer back.
  struct row {
    lisp_object arg;
    bool mini_restored;
  } rows[] = {{config, true}, {list1(config), true}, {list3(config, Qt, Qt), false}, {list3(config, Qnil, Qnil), true}};
  for (const row &r : rows) {
    // The depth is taken before recording, so unbind_to runs just this row's action.
    ptrdiff_t depth = specpdl_depth();
    record_unwind_protect(restore_window_configuration, r.arg);
    Fset_window_buffer(root, other, Qnil);
    Fset_window_buffer(mini, other, Qnil);
    unbind_to(depth, Qnil);
    EXPECT_TRUE(EQ(XWINDOW(root)->contents, before));
    EXPECT_EQ(EQ(XWINDOW(mini)->contents, saved_mini_buffer), r.mini_restored);
    // The row with two t's leaves OTHER in the mini-window; without this the next row would start
    // from the wrong buffer.
    Fset_window_buffer(mini, saved_mini_buffer, Qnil);
  }
  Fkill_buffer(other);
}

TEST_F(WindowConfiguration, AConfigurationOfADeadFrameRestoresOnlyTheBuffer) {
  lisp_object second = live_frame(true);
  lisp_object buffer = Fget_buffer_create(build_string("wconf-dead"), Qnil);
  Fset_buffer(buffer);
  lisp_object config = Fcurrent_window_configuration(second);
  // Switching away makes the restored current buffer observable.
  Fset_buffer(saved_buffer);
  frame *f = XFRAME(second);
  terminal *t = f->terminal_;
  f->terminal_ = nullptr;  // what deleting the frame leaves
  lisp_object result = Fset_window_configuration(config, Qnil, Qnil);
  // The terminal goes back before the checks, so the frame is whole again whatever they find.
  f->terminal_ = t;
  EXPECT_TRUE(NILP(result));
  EXPECT_TRUE(EQ(Fcurrent_buffer(), buffer));
  Fset_buffer(saved_buffer);
  Fkill_buffer(buffer);
}

}  // namespace
