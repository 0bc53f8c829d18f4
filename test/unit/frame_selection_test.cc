// Frame selection, focus, visibility and the mouse as terminals see them:
// hooks that record their calls, frames of the X output method on a
// terminal that draws nothing, child and tooltip frames.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "alloc.h"
#include "buffer.h"
#include "eval.h"
#include "frame.h"
#include "frame_world.h"
#include "keyboard.h"
#include "lisp_test_util.h"
#include "lisp_world.h"
#include "lread.h"
#include "minibuf.h"
#include "terminal.h"
#include "window.h"

namespace {

// What the recording hooks saw, in order.
std::vector<std::string> calls;
void record(const char *what, frame *f, int flag) {
  calls.push_back(std::string(what) + (f ? "" : " null") + (flag < 0 ? "" : flag ? " t" : " nil"));
}
void toggle_pointer(frame *f, bool invisible) { record("pointer", f, invisible); }
void rehighlight(frame *f) { record("rehighlight", f, -1); }
void visible_invisible(frame *f, bool visible) { record("visible", f, visible); }
void iconify(frame *f) { record("iconify", f, -1); }
void raise_lower(frame *f, bool raise) { record("raise", f, raise); }
// The mouse stands at pixel 20, 40 of the frame asked about.
void mouse_at(frame **f, int insist, lisp_object *, int *, lisp_object *x, lisp_object *y, uint64_t *) {
  record("mouse", *f, insist < 0 ? 0 : 1);
  *x = make_fixnum(20), *y = make_fixnum(40);
}

class FrameSelection : public window_world_test {
 protected:
  void SetUp() override {
    window_world_test::SetUp();
    calls.clear();
  }
  // A terminal of the X output method whose hooks record.
  static terminal *recording_x_terminal() {
    static terminal *t;
    if (!t) {
      t = test_terminal(terminal_x_window, "test-x-recording");
      t->toggle_invisible_pointer_hook = reinterpret_cast<terminal_hook>(toggle_pointer);
      t->frame_rehighlight_hook = reinterpret_cast<terminal_hook>(rehighlight);
      t->frame_visible_invisible_hook = reinterpret_cast<terminal_hook>(visible_invisible);
      t->iconify_frame_hook = reinterpret_cast<terminal_hook>(iconify);
      t->frame_raise_lower_hook = reinterpret_cast<terminal_hook>(raise_lower);
      t->mouse_position_hook = reinterpret_cast<terminal_hook>(mouse_at);
    }
    return t;
  }
  static lisp_object x_frame() {
    lisp_object frame = live_frame(true, recording_x_terminal());
    Fset_window_buffer(XFRAME(frame)->root_window, Fcurrent_buffer(), Qnil);
    return frame;
  }
};

TEST_F(FrameSelection, SelectingAFrameSelectsItsWindow) {
  lisp_object frame = x_frame();
  struct frame *f = XFRAME(frame);
  lisp_object before = selected_frame;
  EXPECT_TRUE(EQ(Fselect_frame(frame, Qnil), frame));
  EXPECT_TRUE(EQ(selected_frame, frame));
  EXPECT_TRUE(EQ(selected_window, f->selected_window));
  EXPECT_EQ(last_nonminibuf_frame, f);
  EXPECT_TRUE(EQ(minibuf_window, f->minibuffer_window));
  // Selecting it again does nothing, not even count a selection.
  int64_t count = window_select_count;
  EXPECT_TRUE(EQ(Fselect_frame(frame, Qnil), frame));
  EXPECT_EQ(window_select_count, count);
  // A frame left with its inactive mini-window selected comes back to its
  // most recently used window.
  f->selected_window = f->minibuffer_window;
  Fselect_frame(before, Qnil);
  Fselect_frame(frame, Qnil);
  EXPECT_TRUE(EQ(selected_window, f->root_window));
  Fselect_frame(before, Qnil);
  EXPECT_TRUE(EQ(selected_window, saved_window));
}

TEST_F(FrameSelection, RedirectingFocusTellsTheTerminal) {
  lisp_object frame = x_frame();
  lisp_object other = x_frame();
  EXPECT_TRUE(NILP(Fredirect_frame_focus(frame, other)));
  EXPECT_TRUE(EQ(Fframe_focus(frame), other));
  EXPECT_EQ(calls, std::vector<std::string>{"rehighlight"});
  EXPECT_TRUE(NILP(Fredirect_frame_focus(frame, Qnil)));
  EXPECT_TRUE(NILP(Fframe_focus(frame)));
  XFRAME(other)->terminal_ = nullptr;
  EXPECT_EQ(repr(error_from([&] { Fredirect_frame_focus(frame, other); })).rfind("(wrong-type-argument frame-live-p", 0),
            0u);
  XFRAME(other)->terminal_ = recording_x_terminal();
}

TEST_F(FrameSelection, HidingNeedsAnotherTopLevelFrame) {
  lisp_object frame = x_frame();
  struct frame *f = XFRAME(frame);
  lisp_object initial = XWINDOW(saved_window)->frame;
  struct frame *f1 = XFRAME(initial);
  // Each row: the other frame's visible value, iconified flag, tooltip flag and
  // parent, and whether hiding F is allowed.
  struct row {
    unsigned visible;
    bool iconified, tooltip, child;
    bool allowed;
  } rows[] = {
      {1, false, false, false, true},  {2, false, false, false, true}, {0, true, false, false, true},
      {0, false, false, false, false}, {1, false, true, false, false}, {1, false, false, true, false},
  };
  for (const row &r : rows) {
    SCOPED_TRACE(std::to_string(&r - rows));
    f1->visible = r.visible, f1->iconified = r.iconified, f1->tooltip = r.tooltip;
    f1->parent_frame = r.child ? frame : Qnil;
    EXPECT_EQ(other_frames(f, true, false), r.allowed);
    lisp_object err = error_from([&] { Fmake_frame_invisible(frame, Qnil); });
    EXPECT_EQ(NILP(err), r.allowed) << repr(err);
    EXPECT_TRUE(NILP(error_from([&] { Fmake_frame_invisible(frame, Qt); })));
  }
  f1->visible = 1, f1->iconified = false, f1->tooltip = false, f1->parent_frame = Qnil;
  // Each hiding asked the terminal of the X frame.
  EXPECT_EQ(calls.size(), 3u + 6u);
  EXPECT_EQ(calls[0], "visible nil");
  // Deletion's rule: without INVISIBLE a frame marked delete-before does not count.
  Fmodify_frame_parameters(initial, list1(Fcons(intern("delete-before"), frame)));
  EXPECT_FALSE(other_frames(f, false, false));
  EXPECT_TRUE(other_frames(f1, false, false));  // an X frame lets a text-terminal frame go
  Fmodify_frame_parameters(initial, list1(Fcons(intern("delete-before"), Qnil)));
}

// A switch makes the next event a switch-frame event by forgetting the last
// event's frame, except a switch to an ancestor of the frame left.
TEST_F(FrameSelection, SwitchingForgetsTheLastEventFrameUnlessToAnAncestor) {
  lisp_object before = selected_frame, parent = x_frame(), child = x_frame();
  XFRAME(child)->parent_frame = parent;
  struct row {
    const char *what;
    lisp_object from, to;
    bool kept;
  } rows[] = {
      {"to an unrelated frame", before, parent, false},
      {"to the parent", child, parent, true},
      {"to a child", parent, child, false},
  };
  for (const row &r : rows) {
    Fselect_frame(r.from, Qnil);
    internal_last_event_frame = r.from;
    Fselect_frame(r.to, Qnil);
    EXPECT_TRUE(EQ(internal_last_event_frame, r.kept ? r.from : Qnil)) << r.what;
  }
  Fselect_frame(before, Qnil);
  internal_last_event_frame = Qnil;
}

TEST_F(FrameSelection, IconifyingAChildFrame) {
  lisp_object parent = x_frame(), child = x_frame();
  XFRAME(child)->parent_frame = parent;
  lisp_object setting = intern("iconify-child-frame");
  lisp_object saved = Fsymbol_value(setting);
  // Each row: the setting and what the terminal was asked.
  struct row {
    lisp_object value;
    std::vector<std::string> calls;
  } rows[] = {
      {Qnil, {}},
      {intern("iconify-top-level"), {"iconify"}},
      {intern("make-invisible"), {"visible nil"}},
      {Qt, {"iconify"}},
  };
  for (const row &r : rows) {
    SCOPED_TRACE(repr(r.value));
    calls.clear();
    Fset(setting, r.value);
    EXPECT_TRUE(NILP(Ficonify_frame(child)));
    EXPECT_EQ(calls, r.calls);
  }
  Fset(setting, saved);
  calls.clear();
  EXPECT_TRUE(NILP(Fraise_frame(parent)));
  EXPECT_TRUE(NILP(Flower_frame(parent)));
  EXPECT_EQ(calls, (std::vector<std::string>{"visible t", "raise t", "raise nil"}));
}

TEST_F(FrameSelection, MakingAFrameVisibleStampsItsBuffers) {
  lisp_object frame = x_frame();
  lisp_object b = XWINDOW(XFRAME(frame)->root_window)->contents;
  BVAR(XBUFFER(b), display_time) = Qnil;
  EXPECT_TRUE(EQ(Fmake_frame_visible(frame), frame));
  EXPECT_FALSE(NILP(BVAR(XBUFFER(b), display_time)));
  EXPECT_EQ(calls, std::vector<std::string>{"visible t"});
}

TEST_F(FrameSelection, MousePositionsInCellsAndPixels) {
  lisp_object frame = x_frame();
  struct frame *f = XFRAME(frame);
  f->column_width = 8, f->line_height = 16, f->total_cols = 80, f->total_lines = 30;
  Fselect_frame(frame, Qnil);
  EXPECT_EQ(repr(Fcdr(Fmouse_position())), "(2 . 2)");
  EXPECT_TRUE(EQ(XCAR(Fmouse_position()), frame));
  EXPECT_EQ(repr(Fcdr(Fmouse_pixel_position())), "(20 . 40)");
  // Cells are clipped to the frame.
  f->total_cols = 2, f->total_lines = 1;
  EXPECT_EQ(repr(Fcdr(Fmouse_position())), "(1 . 0)");
  EXPECT_EQ(calls, (std::vector<std::string>{"mouse nil", "mouse nil", "mouse nil", "mouse nil"}));
  // The non-insisting hook is asked, and mouse-position-function sees the result.
  lisp_object function = intern("mouse-position-function");
  Fset(function, intern("cdr"));
  EXPECT_EQ(repr(mouse_position(false)), "(" + repr(frame) + " 1 . 0)");
  EXPECT_EQ(repr(mouse_position(true)), "(1 . 0)");
  EXPECT_EQ(repr(Fmouse_pixel_position()), "(20 . 40)");
  Fset(function, Qnil);
}

TEST_F(FrameSelection, InternalBorderParts) {
  lisp_object frame = x_frame();
  struct frame *f = XFRAME(frame);
  f->native_width = 100, f->native_height = 80, f->internal_border_width = 5, f->line_height = 16;
  // Each row: x, y and the part (corners reach 16 pixels along each edge).
  struct row {
    int x, y, part;
  } rows[] = {
      {0, 0, 2},   {2, 40, 1},  {50, 40, 0}, {50, 2, 3},  {50, 78, 7},  {98, 40, 5},  {98, 2, 4},
      {98, 78, 6}, {2, 78, 8},  {10, 2, 2},  {90, 2, 4},  {90, 78, 6},  {10, 78, 8}, {10, 10, 0},
      {5, 40, 1},  {6, 40, 0},  {100, 80, 6}, {-1, 40, 0},
  };
  for (const row &r : rows)
    EXPECT_EQ(frame_internal_border_part(f, r.x, r.y), r.part) << r.x << "," << r.y;
}

TEST_F(FrameSelection, PointerHidingWhileTyping) {
  lisp_object frame = x_frame();
  struct frame *f = XFRAME(frame);
  f->mouse_moved = true;
  frame_make_pointer_invisible(f);
  EXPECT_TRUE(f->pointer_invisible);
  EXPECT_FALSE(f->mouse_moved);
  frame_make_pointer_invisible(f);  // already hidden: no second call
  frame_make_pointer_visible(f);    // the mouse has not moved yet
  EXPECT_EQ(calls, std::vector<std::string>{"pointer t"});
  f->mouse_moved = true;
  frame_make_pointer_visible(f);
  EXPECT_FALSE(f->pointer_invisible);
  EXPECT_EQ(calls, (std::vector<std::string>{"pointer t", "pointer nil"}));
  // With make-pointer-invisible nil nothing is hidden; a frame whose terminal
  // has no hook is left alone.
  lisp_object variable = intern("make-pointer-invisible");
  Fset(variable, Qnil);
  frame_make_pointer_invisible(f);
  Fset(variable, Qt);
  struct frame *tty = XFRAME(XWINDOW(saved_window)->frame);
  frame_make_pointer_invisible(tty);
  EXPECT_FALSE(f->pointer_invisible || tty->pointer_invisible);
  EXPECT_EQ(calls.size(), 2u);
}

// A read of the terminal that finds nothing shows its frames' hidden pointers
// again: typing has stopped.
int reads_nothing(terminal *, input_event *) { return 0; }
TEST_F(FrameSelection, AnEmptyReadShowsTheHiddenPointer) {
  struct frame *f = XFRAME(x_frame());
  frame_make_pointer_invisible(f);
  f->mouse_moved = true;
  terminal *t = recording_x_terminal();
  t->read_socket_hook = reinterpret_cast<terminal_hook>(reads_nothing);
  gobble_input();
  t->read_socket_hook = nullptr;
  EXPECT_FALSE(f->pointer_invisible);
  EXPECT_EQ(calls, (std::vector<std::string>{"pointer t", "pointer nil"}));
}

TEST_F(FrameSelection, MouseCellsBecomePixelsWithoutOverflow) {
  lisp_object frame = x_frame();
  struct frame *f = XFRAME(frame);
  f->native_width = 800, f->native_height = 600, f->internal_border_width = 2;
  f->column_width = 8, f->line_height = 16;
  // Each row: column, row, then the pixel x and y.
  struct row {
    int32_t x, y;
    int px, py;
  } rows[] = {
      {0, 0, 2 + 4, 0 + 8},  // the first row lies in the menu bar: no border above it
      {3, 4, 2 + 24 + 4, 2 + 64 + 8},
      {-1000, 1, 0, 2 + 16 + 8},
      {1, 100000, 2 + 8 + 4, 600},
      {INT32_MAX, INT32_MAX, 800, 600},
      {INT32_MIN, INT32_MIN, 0, 0},
  };
  f->menu_bar_lines = 1;
  for (const row &r : rows) {
    int px = -1, py = -1;
    mouse_cell_to_pixel(f, r.x, r.y, &px, &py);
    EXPECT_EQ(px, r.px) << r.x;
    EXPECT_EQ(py, r.py) << r.y;
  }
  EXPECT_TRUE(NILP(Fset_mouse_position(frame, make_fixnum(INT32_MAX), make_fixnum(1))));
}

}  // namespace
