// Frame size adjustment on frames of a window-system terminal whose size
// request hook records its calls, on text-terminal frames, and the
// mini-window growing and shrinking with them.
#include <gtest/gtest.h>

#include <climits>
#include <vector>

#include "alloc.h"
#include "buffer.h"
#include "data.h"
#include "eval.h"
#include "frame.h"
#include "frame_world.h"
#include "keyboard.h"
#include "lisp_test_util.h"
#include "lisp_world.h"
#include "lread.h"
#include "terminal.h"
#include "window.h"

namespace {

// One size request as the terminal's hook received it. The frame is kept with it so that a test
// with a parent and a child can tell whose request it was.
struct size_call {
  frame *f;
  int width, height;
};
struct offset_call {
  frame *f;
  int x, y, gravity;
};
// Both logs are globals because the hooks are plain function pointers with nowhere to keep state.
// The tests share them, so SetUp empties them.
std::vector<size_call> size_calls;
std::vector<offset_call> offset_calls;

// Records the request and leaves the frame's size alone. After a request the frame therefore still
// has its old text and native sizes, which the tables below rely on.
void record_size(frame *f, bool, int width, int height) { size_calls.push_back({f, width, height}); }
void record_offset(frame *f, int x, int y, int gravity) { offset_calls.push_back({f, x, y, gravity}); }

class FrameSize : public window_world_test {
 protected:
  void SetUp() override {
    window_world_test::SetUp();
    size_calls.clear();
    offset_calls.clear();
    // Tests here overwrite these Lisp variables, which are global to the process. TearDown puts
    // them back so that a spent history count or a changed setting does not reach the next test.
    saved_history = Vframe_size_history;
    saved_inhibit = Vframe_inhibit_implied_resize;
  }
  void TearDown() override {
    Vframe_size_history = saved_history;
    Vframe_inhibit_implied_resize = saved_inhibit;
    window_world_test::TearDown();
  }
  // The terminal is built on the first call and shared by later tests, since the inner static is
  // initialized once. The hooks are stored under a generic function type, so whoever calls them
  // must cast back to the exact signatures of record_size and record_offset.
  static terminal *x_terminal() {
    static terminal *t = [] {
      terminal *t = test_terminal(terminal_x_window, "size-test-x");
      t->set_window_size_hook = reinterpret_cast<terminal_hook>(record_size);
      t->set_frame_offset_hook = reinterpret_cast<terminal_hook>(record_offset);
      return t;
    }();
    return t;
  }
  // A completed window-system frame of 8x16-pixel cells whose text area is
  // WIDTH x HEIGHT pixels, laid out without asking the window system.
  static frame *x_frame(int width = 640, int height = 384) {
    frame *f = XFRAME(live_frame(true, x_terminal()));
    // The cell size has to be set before the layout call, which derives columns and lines from it:
    // 640 / 8 = 80 columns and 384 / 16 = 24 lines.
    f->column_width = 8, f->line_height = 16;
    // With both flags set, later calls at lower levels go through the size hook. Tests clear one
    // of them to see the size applied directly or to act on an unfinished frame.
    f->can_set_window_size = f->after_make_frame = true;
    adjust_frame_size(f, width, height, 5, false, Qnil);
    // Drops whatever was recorded while the frame was set up, so a test counts its own requests
    // from zero. The offset log is not cleared here.
    size_calls.clear();
    return f;
  }
  static window *root(frame *f) { return XWINDOW(f->root_window); }
  static window *mini(frame *f) { return XWINDOW(f->minibuffer_window); }
  lisp_object saved_history, saved_inhibit;
};

TEST_F(FrameSize, LayoutWithoutAskingFitsTheWindows) {
  frame *f = x_frame();
  EXPECT_TRUE(size_calls.empty());
  EXPECT_EQ(f->native_width, 640);
  EXPECT_EQ(f->native_height, 384);
  EXPECT_EQ(f->text_cols, 80);
  EXPECT_EQ(f->text_lines, 24);
  EXPECT_EQ(root(f)->pixel_height, 368);
  EXPECT_EQ(root(f)->total_lines, 23);
  EXPECT_EQ(root(f)->pixel_width, 640);
  EXPECT_EQ(mini(f)->pixel_top, 368);
  EXPECT_EQ(mini(f)->pixel_height, 16);
  EXPECT_EQ(mini(f)->top_line, 23);
}

// A change of fringe or bar is paid for in one of two ways. Either the text size is kept and a
// larger native size is requested, as in 640 + 8 = 648, or the native size is kept and the text
// shrinks, as in 640 - 8 = 632 for a fringe and 384 - 32 = 352 for a tool bar.
TEST_F(FrameSize, InhibitLevels) {
  lisp_object left_fringe = intern("left-fringe");
  // Each row: how the frame is changed first, the call's text size, level and
  // cause, then the request the window system gets (none: width -1) and the
  // text and native sizes the frame has afterwards.
  struct row {
    const char *name;
    // Null when the frame is used as laid out. The lambdas in the table capture nothing, so they
    // convert to this plain pointer.
    void (*prepare)(frame *);
    // A width or height of -1 keeps the current text size, so the request comes from the
    // decorations that the preparation changed.
    int width, height, inhibit;
    lisp_object parameter;
    int asked_width, asked_height;
    int text_width, text_height, native_width, native_height;
  } rows[] = {
      {"level 0 asks even for the same size", nullptr, 640, 384, 0, Qheight, 640, 384, 640, 384, 640, 384},
      {"level 1 leaves the same size alone", nullptr, 640, 384, 1, Qheight, -1, 0, 640, 384, 640, 384},
      {"level 1 asks for a new width", nullptr, 800, 384, 1, Qwidth, 800, 384, 640, 384, 640, 384},
      {"level 3 for a fringe asks for a wider frame", [](frame *f) { f->left_fringe_width = 8; }, -1, -1, 3,
       left_fringe, 648, 384, 640, 384, 640, 384},
      {"level 3 for tool-bar lines keeps the native size", [](frame *f) { f->tool_bar_height = 32; }, -1, -1, 3,
       Qtool_bar_lines, -1, 0, 640, 352, 640, 384},
      {"level 2 asks for the pending size", [](frame *f) { f->left_fringe_width = 8, f->new_width = 700; }, -1, -1,
       2, left_fringe, 700, 384, 640, 384, 640, 384},
      {"level 4 keeps both dimensions", [](frame *f) { f->left_fringe_width = 8; }, -1, -1, 4, left_fringe, -1, 0,
       632, 384, 640, 384},
      {"level 5 applies at once", nullptr, 800, 400, 5, Qnil, -1, 0, 800, 400, 800, 400},
      {"a maximized frame keeps its native size",
       [](frame *f) {
         // The fringe needs 8 pixels that a maximized frame cannot gain, so they come out of the
         // text: 640 - 8 = 632, with no request.
         f->left_fringe_width = 8;
         store_in_alist(&f->param_alist, Qfullscreen, intern("maximized"));
       },
       -1, -1, 3, left_fringe, -1, 0, 632, 384, 640, 384},
      {"a full-height frame may change its width",
       [](frame *f) {
         f->left_fringe_width = 8;
         // Full height pins the height alone. The width may still grow to 640 + 8 = 648, and the
         // request repeats the present height of 384.
         store_in_alist(&f->param_alist, Qfullscreen, Qfullheight);
       },
       -1, -1, 3, left_fringe, 648, 384, 640, 384, 640, 384},
      {"before completion the frame's own flags decide",
       [](frame *f) { f->after_make_frame = false, f->inhibit_horizontal_resize = true, f->left_fringe_width = 8; },
       -1, -1, 3, left_fringe, -1, 0, 632, 384, 640, 384},
  };
  for (const row &r : rows) {
    SCOPED_TRACE(r.name);
    // A fresh frame for each row, since the preparations leave fringes, parameters and flags
    // behind on the frame they change.
    frame *f = x_frame();
    if (r.prepare) r.prepare(f);
    adjust_frame_size(f, r.width, r.height, r.inhibit, false, r.parameter);
    if (r.asked_width < 0) {
      EXPECT_TRUE(size_calls.empty());
    } else {
      // An assertion that stops the test, because the next lines index the first element and an
      // empty vector has none.
      ASSERT_EQ(size_calls.size(), 1u);
      EXPECT_EQ(size_calls[0].f, f);
      EXPECT_EQ(size_calls[0].width, r.asked_width);
      EXPECT_EQ(size_calls[0].height, r.asked_height);
      EXPECT_TRUE(f->resized);
    }
    // After a request these are the sizes from before the call, because the recording hook does
    // not answer with a resize. Without one they show what the call applied itself.
    EXPECT_EQ(f->text_width, r.text_width);
    EXPECT_EQ(f->text_height, r.text_height);
    EXPECT_EQ(f->native_width, r.native_width);
    EXPECT_EQ(f->native_height, r.native_height);
    size_calls.clear();
  }
}

TEST_F(FrameSize, RequestsRecordThePendingSizeOnlyAtLevelsZeroAndOne) {
  frame *f = x_frame();
  f->new_size_pending = true;
  // A level 1 request also stores the wanted size in new_width and new_height and settles the
  // pending flag.
  adjust_frame_size(f, 800, 480, 1, false, Qsize);
  EXPECT_EQ(f->new_width, 800);
  EXPECT_EQ(f->new_height, 480);
  EXPECT_FALSE(f->new_size_pending);
  f->left_fringe_width = 8;
  // Reset to -1 so that a write by the next call would show.
  f->new_width = f->new_height = -1;
  adjust_frame_size(f, -1, -1, 3, false, intern("left-fringe"));
  EXPECT_EQ(f->new_width, -1);
  ASSERT_EQ(size_calls.size(), 2u);
  // The second request starts from the text width of 640 that the frame still has, not from the
  // 800 asked for earlier, so it is 640 + 8 = 648.
  EXPECT_EQ(size_calls[1].width, 648);
}

TEST_F(FrameSize, AnUnchangedSizeTouchesNothing) {
  frame *f = x_frame();
  // The layout in x_frame may have set these flags, so they are cleared to catch what the next
  // call sets.
  f->garbaged = f->resized = false;
  root(f)->pixel_height = 368;
  adjust_frame_size(f, 640, 384, 5, false, Qnil);
  EXPECT_FALSE(f->garbaged);
  EXPECT_FALSE(f->resized);
  // A real change, for contrast: the root takes the 16 new pixels, 400 - 16 = 384, and the frame
  // is marked for redrawing.
  adjust_frame_size(f, 640, 400, 5, false, Qnil);
  EXPECT_TRUE(f->garbaged);
  EXPECT_EQ(root(f)->pixel_height, 384);
}

TEST_F(FrameSize, SizesSaturateInsteadOfWrapping) {
  frame *f = x_frame();
  // The fringes alone add 200 pixels to a width of INT_MAX - 10, and the border pushes the height
  // over the limit too. Signed overflow is undefined in C++, so the sums must be clamped before
  // they reach the hook.
  f->left_fringe_width = f->right_fringe_width = 100;
  f->internal_border_width = 1000;
  adjust_frame_size(f, INT_MAX - 10, INT_MAX - 10, 1, false, Qsize);
  ASSERT_EQ(size_calls.size(), 1u);
  EXPECT_EQ(size_calls[0].width, INT_MAX);
  EXPECT_EQ(size_calls[0].height, INT_MAX);
}

TEST_F(FrameSize, MinimumHeightsWithBarsAndModeLines) {
  // A window-system frame: the root's mode line and a line, and the mini-window's line.
  frame *f = x_frame();
  f->menu_bar_height = 20;
  // With this flag off the size is applied to the frame directly instead of being requested, so
  // the fields checked below show the result.
  f->can_set_window_size = false;
  Fset_frame_height(make_lisp_frame(f), make_fixnum(0), Qnil, Qnil);
  // Zero lines are raised to three lines of 16 pixels, 48 in all. The menu bar adds 20 for a
  // native height of 68, the root lies from 20 to 52, and the mini-window follows it.
  EXPECT_EQ(f->text_height, 48);
  EXPECT_EQ(f->native_height, 68);
  EXPECT_EQ(f->text_lines, 3);
  EXPECT_EQ(root(f)->pixel_top, 20);
  EXPECT_EQ(root(f)->pixel_height, 32);
  EXPECT_EQ(mini(f)->pixel_top, 52);

  // A text terminal: at least the mode line, two lines and the bars.
  frame *t = XFRAME(live_frame(true, terminal_with_own_keyboard()));
  // A cell counts as one pixel on a text terminal, so the bar's line count and its pixel height
  // must agree.
  t->menu_bar_lines = t->menu_bar_height = 1;
  t->after_make_frame = true;
  lisp_object tf = make_lisp_frame(t);
  // Each row: the height asked for and the text lines and native height it gives.
  struct row {
    int lines, text_lines, native_height;
  } rows[] = {{200, 200, 201}, {0, 4, 5}, {24, 24, 25}};
  // A request for 0 lines is raised to 4 text lines, and the menu bar makes that 5 native lines.
  // Requests for 200 and 24 pass unchanged and become 201 and 25.
  for (const row &r : rows) {
    SCOPED_TRACE(r.lines);
    Fset_frame_height(tf, make_fixnum(r.lines), Qnil, Qnil);
    EXPECT_EQ(XFIXNUM(Fframe_text_lines(tf)), r.text_lines);
    EXPECT_EQ(XFIXNUM(Fframe_native_height(tf)), r.native_height);
    EXPECT_EQ(root(t)->pixel_top, 1);
    // The mini-window ends exactly at the bottom of the frame, so the two windows and the bar
    // leave no gap.
    EXPECT_EQ(mini(t)->pixel_top + mini(t)->pixel_height, r.native_height);
  }
}

// A keep-ratio of t scales position and size alike. In a cons the car governs the size and the cdr
// the position, and either can be limited to one dimension: (width-only . left-only) turns 320x192
// at (100, 50) into 640x192 at (200, 50).
TEST_F(FrameSize, ChildrenKeepTheirRatio) {
  lisp_object width_only = intern("width-only"), height_only = intern("height-only");
  lisp_object left_only = intern("left-only"), top_only = intern("top-only");
  // Each row: the child's keep-ratio value and its left position, then the
  // offset it gets (x -1: none) and the size it asks for (width -1: none)
  // when its parent doubles from 640x384.
  struct row {
    // The third row would double the left edge from 1100 to 2200, outside a parent 1280 pixels
    // wide. The child keeps its width of 320, so it is placed at 1280 - 320 = 960.
    lisp_object keep_ratio;
    int left;
    int x, y, width, height;
  } rows[] = {
      {Qt, 100, 200, 100, 640, 384},
      {Fcons(Qnil, Qt), 100, 200, 100, -1, 0},
      {Fcons(Qnil, Qt), 1100, 960, 100, -1, 0},  // pulled back inside the parent
      {Fcons(height_only, Qnil), 100, -1, 0, 320, 384},
      {Fcons(width_only, left_only), 100, 200, 50, 640, 192},
      {Fcons(Qt, top_only), 100, 100, 100, 640, 384},
  };
  for (const row &r : rows) {
    SCOPED_TRACE(repr(r.keep_ratio) + " at " + std::to_string(r.left));
    frame *parent = x_frame();
    frame *child = x_frame(320, 192);
    // Linked after both frames have been laid out, so that neither layout moves or resizes the
    // child.
    child->parent_frame = make_lisp_frame(parent);
    child->left_pos = r.left, child->top_pos = 50;
    store_in_alist(&child->param_alist, Qkeep_ratio, r.keep_ratio);
    // Needed here because x_frame empties the size log but not the offsets left by the previous
    // row.
    offset_calls.clear();
    // Level 5 applies the parent's size without asking, so a recorded size request can come from
    // the child alone.
    adjust_frame_size(parent, 1280, 768, 5, false, Qnil);
    if (r.x < 0) {
      EXPECT_TRUE(offset_calls.empty());
    } else {
      ASSERT_EQ(offset_calls.size(), 1u);
      EXPECT_EQ(offset_calls[0].f, child);
      EXPECT_EQ(offset_calls[0].x, r.x);
      EXPECT_EQ(offset_calls[0].y, r.y);
      EXPECT_EQ(offset_calls[0].gravity, -1);
    }
    if (r.width < 0) {
      EXPECT_TRUE(size_calls.empty());
    } else {
      ASSERT_EQ(size_calls.size(), 1u);
      EXPECT_EQ(size_calls[0].f, child);
      EXPECT_EQ(size_calls[0].width, r.width);
      EXPECT_EQ(size_calls[0].height, r.height);
    }
    size_calls.clear();
  }
}

TEST_F(FrameSize, HistoryEntries) {
  frame *f = x_frame();
  lisp_object frame = make_lisp_frame(f);
  // The car is the number of entries still allowed. New entries go in right behind it, newest
  // first, and each one lowers the count.
  Vframe_size_history = list1(make_fixnum(3));
  frame_size_history_plain(f, Qheight);
  frame_size_history_extra(f, Qwidth, 1, 2, 3, 4, 5, 6);
  // The logged call then resizes the frame itself, so its entry can show 640 becoming 800 and 80
  // columns becoming 100.
  f->can_set_window_size = false;
  adjust_frame_size(f, 800, 384, 1, false, Qwidth);
  adjust_frame_size(f, 640, 384, 1, false, Qwidth);  // the count is spent: not logged
  lisp_object h = Vframe_size_history;
  // The count, now 0, and the three entries it allowed.
  ASSERT_EQ(XFIXNUM(Flength(h)), 4);
  EXPECT_EQ(repr(XCAR(h)), "0");
  lisp_object entries = XCDR(h);
  // A frame prints with its address, which differs from run to run, so the expected text is built
  // from the printed form.
  std::string name = repr(frame);
  EXPECT_EQ(repr(Fnth(make_fixnum(2), entries)), "((" + name + " 1 height) . t)");
  // The six extra numbers are split into a group of four and a group of two.
  EXPECT_EQ(repr(Fnth(make_fixnum(1), entries)), "((" + name + " 2 width) (1 2 3 4) (5 6))");
  EXPECT_EQ(repr(Fnth(make_fixnum(0), entries)),
            "((" + name + " 5 1 width) (640 384 800 384) (80 24 100 24) (640 384 800 384) (640 384 800 384)"
            " (16 48 nil nil))");
  // A non-positive count or another value logs nothing.
  Vframe_size_history = Fcons(make_fixnum(0), Qnil);
  frame_size_history_plain(f, Qheight);
  EXPECT_EQ(repr(Vframe_size_history), "(0)");
}

// Cells of 7 pixels do not divide these widths evenly. The parent gets 1000 / 7 = 142 columns, the
// edge at pixel 20 falls in column 20 / 7 = 2, and the second child has the rest, 142 - 2 = 140.
TEST_F(FrameSize, PixelEdgesBecomeColumns) {
  frame *f = x_frame();
  f->column_width = 7;
  lisp_object internal = split_leaf(f->root_window, 2, true);
  window *p = XWINDOW(internal), *a = XWINDOW(p->contents), *b = XWINDOW(a->next_sibling);
  // The proposed sizes of the children must add up to the parent's: 20 + 980 = 1000. The check
  // below is made on these values before they are applied.
  p->new_pixel = make_fixnum(1000), a->new_pixel = make_fixnum(20), b->new_pixel = make_fixnum(980);
  ASSERT_TRUE(window_resize_check(p, true));
  window_resize_apply(p, true);
  EXPECT_EQ(p->total_cols, 142);
  EXPECT_EQ(b->pixel_left, 20);
  EXPECT_EQ(b->left_col, 2);
  EXPECT_EQ(b->total_cols, 140);
}

// The rows run in order on one frame, and each starts from the state the last one left. Root and
// mini-window share 384 pixels throughout: growing by 32 gives 48 and 336, and growing by 1000
// stops at 352 so that the root keeps 32.
TEST_F(FrameSize, MiniWindowGrowsAndShrinks) {
  frame *f = x_frame();
  window *m = mini(f), *r = root(f);
  // Each row: the step, then the mini-window's and the root's pixel heights and windows_frozen.
  struct row {
    const char *name;
    int delta;  // 0: shrink back
    int mini_height, root_height;
    bool frozen;
  } rows[] = {
      {"grow two lines", 32, 48, 336, true},
      {"shrink back", 0, 16, 368, false},
      {"never below one line", -100, 16, 368, false},
      {"the root keeps its mode line and a line", 1000, 352, 32, true},
      {"growing less than its size takes it back to a line", -1000, 16, 368, false},
  };
  for (const row &rw : rows) {
    SCOPED_TRACE(rw.name);
    if (rw.delta)
      grow_mini_window(m, rw.delta);
    else
      shrink_mini_window(m);
    EXPECT_EQ(m->pixel_height, rw.mini_height);
    EXPECT_EQ(r->pixel_height, rw.root_height);
    // The windows must stay adjacent after each step, or part of the frame would belong to
    // neither.
    EXPECT_EQ(m->pixel_top, r->pixel_top + r->pixel_height);
    EXPECT_EQ(m->total_lines, rw.mini_height / 16);
    // The windows count as frozen while the mini-window is taller than one line, and are released
    // when it is back to 16 pixels.
    EXPECT_EQ(f->windows_frozen, rw.frozen);
  }
}

TEST_F(FrameSize, MinibufferOnlyFrameCannotResizeItsMiniWindow) {
  // On such a frame the mini-window is the root window itself, so there is no other window to take
  // lines from.
  frame *f = XFRAME(live_frame(false, nullptr, true));
  EXPECT_TRUE(signals_matching([&] { Fresize_mini_window_internal(f->minibuffer_window); },
                               "Cannot resize a minibuffer-only frame"));
}

}  // namespace

namespace {

TEST_F(FrameSize, SubtreesAreDeletedKeepingTheirBuffers) {
  frame *f = x_frame();
  lisp_object buffer = XWINDOW(f->root_window)->contents;
  // Other windows may show the same buffer, so the checks compare with this starting count. One
  // leaf becoming three adds 2, and deleting the three leaves one less than at the start.
  intmax_t count = XBUFFER(buffer)->window_count;
  lisp_object internal = split_leaf(f->root_window, 3, false);
  EXPECT_EQ(XBUFFER(buffer)->window_count, count + 2);
  lisp_object first = XWINDOW(internal)->contents;
  // Given the first child, this deletes it and the siblings after it. Their sibling links survive,
  // which is what lets the loop below walk them.
  delete_all_child_windows(first);
  EXPECT_EQ(XBUFFER(buffer)->window_count, count - 1);
  for (lisp_object w = first; !NILP(w); w = XWINDOW(w)->next_sibling) {
    EXPECT_TRUE(NILP(XWINDOW(w)->contents));
    // A deleted window keeps its buffer in combination_limit once contents is nil, and its start
    // marker no longer points into the buffer.
    EXPECT_TRUE(EQ(XWINDOW(w)->combination_limit, buffer));
    EXPECT_EQ(XMARKER(XWINDOW(w)->start_marker)->buf, nullptr);
  }
  // The cached list of windows could still hold the deleted ones, so it has to be dropped.
  EXPECT_TRUE(NILP(Vwindow_list));
}

TEST_F(FrameSize, AParentOfOneChildRefusesItsDeletion) {
  frame *f = x_frame();
  lisp_object internal = split_leaf(f->root_window, 1, false);
  lisp_object only = XWINDOW(internal)->contents;
  EXPECT_TRUE(signals_matching([&] { Fdelete_window_internal(only); }, "Attempt to delete sole window of parent"));
  // The refusal comes before the tree is touched, so the child is still in place.
  EXPECT_TRUE(EQ(XWINDOW(internal)->contents, only));
}

}  // namespace

namespace {

TEST_F(FrameSize, AnErrorOfTheWindowLibraryUnblocksInput) {
  frame *f = x_frame();
  // With a split root, the new frame height must be shared out among children, which is where the
  // Lisp function replaced below is called.
  split_leaf(f->root_window, 2, false);
  lisp_object name = intern("window--resize-root-window");
  // Function definitions are shared by the whole process, so the real one is kept and put back
  // after the call.
  lisp_object saved = Fsymbol_function(name);
  // The reader returns the form with its end position, hence the Fcar. What it read is still a
  // plain list, and the next line evaluates it into a function object.
  Ffset(name, Fcar(Fread_from_string(build_string("(lambda (&rest _) (signal (quote error) (list \"no proposal\")))"), Qnil, Qnil)));
  Ffset(name, Feval(Fsymbol_function(name), Qt));
  int level = interrupt_input_blocked;
  lisp_object err = error_from([&] { adjust_frame_size(f, 640, 480, 5, false, Qnil); });
  Ffset(name, saved);
  EXPECT_EQ(repr(err), "(error \"no proposal\")");
  // A signal leaves the C++ code without returning through it. If the blocking count were not
  // unwound on that path, input would stay blocked after the error.
  EXPECT_EQ(interrupt_input_blocked, level);
}

}  // namespace
