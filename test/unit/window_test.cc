// The window tree as the frame, display and buffer code see it: its walks,
// the decoders, the accessor primitives on trees linked by hand, window
// counts kept by wset_buffer and the buffer lists the collector prunes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "alloc.h"
#include "lread.h"
#include "buffer.h"
#include "frame.h"
#include "frame_world.h"
#include "lisp_test_util.h"
#include "lisp_world.h"
#include "print.h"
#include "window.h"
#include "xdisp.h"

namespace {

// Every test here shares one Lisp world, made ready once before the first of them, and nothing is
// torn down in between. Buffers, frames and window parameters left by one test are still there for
// the next, so a test works on a fresh frame or window, or puts back the selection it changed by
// hand.
class Windows : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ensure_lisp_world(); }
  // Fget_buffer_create returns an existing buffer when the name is taken, so a serial number makes
  // each name new. The counter is shared by all prefixes: a first call with "count-a-" gives
  // count-a-0 and the next with "count-b-" gives count-b-1. A repeated name could bring back a
  // buffer whose window count is no longer zero.
  static lisp_object make_buffer(const char *prefix) {
    static int serial;
    std::string name = prefix + std::to_string(serial++);
    return Fget_buffer_create(build_string(name.c_str()), Qnil);
  }
  // A frame whose root is split into three stacked windows, the middle one
  // split again side by side: the four leaves and the mini-window in tree order.
  static lisp_object split_frame(std::vector<lisp_object> *leaves) {
    // The argument true gives the frame its own minibuffer, which is the fifth entry of the
    // leaves.
    lisp_object frame = live_frame(true);
    struct frame *f = XFRAME(frame);
    lisp_object first = f->root_window;
    // The split window stays the first child of the new internal window that split_leaf returns,
    // so FIRST is still a leaf and its next sibling is the middle one.
    lisp_object top = split_leaf(first, 3, false);
    lisp_object middle = XWINDOW(first)->next_sibling;
    split_leaf(middle, 2, true);
    // The siblings are read again only now, because the second split put a new internal window in
    // the middle one's place. The first step reaches that internal window, the second the last
    // leaf.
    lisp_object last = XWINDOW(XWINDOW(top)->contents)->next_sibling;
    last = XWINDOW(last)->next_sibling;
    // This is the internal window standing where the middle leaf was; its contents is the left of
    // the two leaves inside it.
    lisp_object inner = XWINDOW(XWINDOW(top)->contents)->next_sibling;
    *leaves = {first, XWINDOW(inner)->contents, XWINDOW(XWINDOW(inner)->contents)->next_sibling, last,
               f->minibuffer_window};
    return frame;
  }
};

TEST_F(Windows, WalksFollowTreeOrder) {
  std::vector<lisp_object> leaves;
  struct frame *f = XFRAME(split_frame(&leaves));
  window *root = XWINDOW(f->root_window);

  // The walk fills the array from the index given and returns the next free one. It must have room
  // for every leaf, here five of eight slots, the mini-window included because it is the root's
  // next sibling.
  window *found[8] = {};
  int n = get_leaf_windows(root, found, 0);
  ASSERT_EQ(n, 5);
  for (int i = 0; i < n; i++) EXPECT_EQ(make_lisp_window(found[i]), leaves[size_t(i)]) << i;
  // Two internal windows, four leaves and the mini-window.
  EXPECT_EQ(count_windows(root), 7);

  // The list comes out last window first, with the mini-window at its head, so the loop runs the
  // leaves from index 4 down to 0. The decrement sits in the condition, which keeps the unsigned
  // index from being used after it passes zero.
  lisp_object list = window_sub_list(f->root_window, Qnil);
  for (size_t i = leaves.size(); i-- > 0; list = XCDR(list)) EXPECT_TRUE(EQ(XCAR(list), leaves[i])) << i;
  EXPECT_TRUE(NILP(list));

  // The callback captures nothing, so what it has seen and when to stop travel through the data
  // pointer.
  struct visit {
    std::vector<window *> seen;
    size_t stop_after;
  } v{{}, 2};
  // Returning false ends the walk. With a limit of 2 the first call returns true (1 < 2) and the
  // second false (2 < 2). The second leaf lies inside the inner combination, so the stop has to
  // carry out through the outer level too, and internal windows are not reported.
  foreach_window(f, [](window *w, void *data) {
    auto *v = static_cast<visit *>(data);
    v->seen.push_back(w);
    return v->seen.size() < v->stop_after;
  }, &v);
  ASSERT_EQ(v.seen.size(), 2u);
  EXPECT_TRUE(EQ(make_lisp_window(v.seen[1]), leaves[1]));

  // The flag is set on all five windows, and the one call on the root has to reach the nested
  // leaves and the mini-window as well.
  for (lisp_object w : leaves) XWINDOW(w)->cursor_drawn = true;
  mark_window_cursors_off(root);
  for (lisp_object w : leaves) EXPECT_FALSE(XWINDOW(w)->cursor_drawn);
}

// The count goes on from the root to its next sibling: root and mini-window give 2, and a frame
// without its own minibuffer has only the root, giving 1.
TEST_F(Windows, AFrameWithItsOwnMinibufferAndOneWindowCountsTwo) {
  struct frame *f = XFRAME(live_frame(true));
  EXPECT_EQ(count_windows(XWINDOW(f->root_window)), 2);
  struct frame *g = XFRAME(live_frame(false));
  EXPECT_EQ(count_windows(XWINDOW(g->root_window)), 1);
}

TEST_F(Windows, AccessorsOnALinkedTree) {
  std::vector<lisp_object> leaves;
  lisp_object frame = split_frame(&leaves);
  lisp_object root = XFRAME(frame)->root_window;
  lisp_object inner = XWINDOW(leaves[1])->parent;
  // The calls are made while the table is built, so the row for the combination limit sees nil,
  // before the limit is set to t further down. The tree is a vertical root holding leaf 0, INNER
  // and leaf 3, with leaves 1 and 2 side by side in INNER.
  struct row {
    lisp_object got, want;
    const char *what;
  } rows[] = {
      {Fwindow_top_child(root), leaves[0], "top child of a vertical combination"},
      {Fwindow_left_child(root), Qnil, "left child of a vertical combination"},
      {Fwindow_left_child(inner), leaves[1], "left child of a horizontal combination"},
      {Fwindow_top_child(inner), Qnil, "top child of a horizontal combination"},
      {Fwindow_top_child(leaves[0]), Qnil, "top child of a live window"},
      {Fwindow_parent(leaves[2]), inner, "parent"},
      {Fwindow_parent(root), Qnil, "parent of the root"},
      {Fwindow_next_sibling(leaves[0]), inner, "next sibling"},
      {Fwindow_prev_sibling(leaves[3]), inner, "previous sibling"},
      {Fwindow_next_sibling(root), leaves[4], "the root's next sibling is the mini-window"},
      {Fwindow_prev_sibling(leaves[4]), root, "the mini-window's previous sibling is the root"},
      {Fwindow_frame(leaves[2]), frame, "frame"},
      {Fframe_root_window(leaves[2]), root, "root of a window's frame"},
      {Fframe_first_window(frame), leaves[0], "first window"},
      {Fwindow_minibuffer_p(leaves[4]), Qt, "mini-window"},
      {Fwindow_minibuffer_p(leaves[0]), Qnil, "not a mini-window"},
      {Fwindow_valid_p(inner), Qt, "an internal window is valid"},
      {Fwindow_live_p(inner), Qnil, "an internal window is not live"},
      {Fwindow_combination_limit(inner), Qnil, "combination limit"},
  };
  for (const row &r : rows) EXPECT_TRUE(EQ(r.got, r.want)) << r.what << ": " << repr(r.got);
  EXPECT_TRUE(EQ(Fset_window_combination_limit(inner, Qt), Qt));
  EXPECT_TRUE(EQ(Fwindow_combination_limit(inner), Qt));
  EXPECT_TRUE(signals_matching([&] { Fwindow_combination_limit(leaves[0]); },
                               "Combination limit is meaningful for internal windows only"));
  // Nil does not stand for the selected window here; it is refused like any other object that is
  // not a valid window.
  EXPECT_TRUE(signals_matching([] { Fwindow_combination_limit(Qnil); }, "wrong-type-argument window-valid-p nil"));
}

// After both splits FIRST lies two levels below the root, as the top window of the left column.
// The closing check that the root's contents is a window shows that there really was something to
// descend through.
TEST_F(Windows, FrameFirstWindowDescendsThroughFirstChildrenOnly) {
  lisp_object frame = live_frame(true);
  lisp_object first = XFRAME(frame)->root_window;
  split_leaf(first, 2, true);  // side by side, then the left one stacked
  split_leaf(first, 2, false);
  EXPECT_TRUE(EQ(Fframe_first_window(frame), first));
  EXPECT_TRUE(WINDOWP(XWINDOW(XFRAME(frame)->root_window)->contents));
}

TEST_F(Windows, ADeletedWindowPassesOnlyTheAnyDecoder) {
  lisp_object w = make_lisp_window(make_window());  // no contents: as a deleted window
  EXPECT_EQ(decode_any_window(w), XWINDOW(w));
  EXPECT_TRUE(EQ(Fwindowp(w), Qt));
  EXPECT_TRUE(NILP(Fwindow_live_p(w)));
  EXPECT_TRUE(NILP(Fwindow_valid_p(w)));
  // Each call gets the deleted window, except that the last two ignore it and pass the integer 3.
  // The predicate named in the error tells which decoder the primitive uses: the pixel width needs
  // only a valid window, the old body width a live one.
  struct row {
    void (*call)(lisp_object);
    const char *error;
  } rows[] = {
      {[](lisp_object x) { decode_valid_window(x); }, "wrong-type-argument window-valid-p"},
      {[](lisp_object x) { decode_live_window(x); }, "wrong-type-argument window-live-p"},
      {[](lisp_object x) { Fwindow_parameters(x); }, "wrong-type-argument window-valid-p"},
      {[](lisp_object x) { Fwindow_old_body_pixel_width(x); }, "wrong-type-argument window-live-p"},
      {[](lisp_object x) { Fwindow_pixel_width(x); }, "wrong-type-argument window-valid-p"},
      {[](lisp_object) { decode_any_window(make_fixnum(3)); }, "wrong-type-argument windowp 3"},
      {[](lisp_object) { Fframe_root_window(make_fixnum(3)); }, "wrong-type-argument frame-live-p 3"},
  };
  for (const row &r : rows) EXPECT_TRUE(signals_matching([&] { r.call(w); }, r.error)) << r.error;
  // Parameters still work on it.
  lisp_object p = intern("test-param");
  EXPECT_TRUE(EQ(Fset_window_parameter(w, p, make_fixnum(7)), make_fixnum(7)));
  EXPECT_TRUE(EQ(Fwindow_parameter(w, p), make_fixnum(7)));
}

TEST_F(Windows, SetWindowParameterChangesTheSameCellButNotCopies) {
  lisp_object w = Fselected_window(), p = intern("test-shared-param");
  Fset_window_parameter(w, p, make_fixnum(1));
  // Both are taken between the two settings. The second setting must replace the cdr of this very
  // cell, while the copy has pairs of its own and goes on holding 1.
  lisp_object cell = Fassq(p, XWINDOW(w)->parameters), copy = Fwindow_parameters(w);
  Fset_window_parameter(w, p, make_fixnum(2));
  EXPECT_TRUE(EQ(Fassq(p, XWINDOW(w)->parameters), cell));
  EXPECT_TRUE(EQ(XCDR(cell), make_fixnum(2)));
  EXPECT_TRUE(EQ(Fcdr(Fassq(p, copy)), make_fixnum(1)));
  EXPECT_TRUE(NILP(Fwindow_parameter(w, intern("test-absent-param"))));
}

TEST_F(Windows, SequenceNumbersCountUpAndAreNeverReused) {
  window *a = make_window(), *b = make_window();
  EXPECT_GT(a->sequence_number, 0);
  EXPECT_EQ(b->sequence_number, a->sequence_number + 1);
  Fgarbage_collect();
  // No window may be made between these steps, as the numbers are compared for being consecutive.
  // The collection before it shows that collecting does not hand numbers back.
  EXPECT_EQ(make_window()->sequence_number, b->sequence_number + 1);
  // The fresh window's defaults.
  EXPECT_TRUE(MARKERP(b->start_marker) && MARKERP(b->point_marker) && MARKERP(b->old_point_marker));
  EXPECT_EQ(XMARKER(b->point_marker)->buf, nullptr);
  EXPECT_TRUE(EQ(b->cursor_type, Qt) && EQ(b->vertical_scroll_bar_type, Qt));
  EXPECT_EQ(b->mode_line_column, -1);
  EXPECT_EQ(b->left_fringe_width, -1);
  EXPECT_EQ(b->mode_line_height, -1);
  // Making a window leaves the window list nil, so a list built earlier cannot be used without the
  // new window.
  EXPECT_TRUE(NILP(Vwindow_list));
}

TEST_F(Windows, WsetBufferKeepsTheBaseBuffersWindowCounts) {
  lisp_object a = make_buffer("count-a-"), b = make_buffer("count-b-");
  lisp_object indirect = Fmake_indirect_buffer(b, build_string("count-indirect"), Qnil, Qnil);
  // The indirect buffer's own count is compared with its starting value, not with a constant,
  // because windows showing it are counted in its base buffer.
  int indirect_count = XBUFFER(indirect)->window_count;
  window *w = make_window();
  wset_buffer(w, a);
  EXPECT_EQ(XBUFFER(a)->window_count, 1);
  // Set by hand so that the next change of buffer has something to clear.
  w->window_end_valid = true;
  wset_buffer(w, b);
  EXPECT_EQ(XBUFFER(a)->window_count, 0);
  EXPECT_EQ(XBUFFER(b)->window_count, 1);
  EXPECT_FALSE(w->window_end_valid);
  // B loses one window as W leaves it and gains one for its indirect buffer, so its count goes
  // from 1 through 0 back to 1.
  wset_buffer(w, indirect);  // the base buffer counts for its indirect one
  EXPECT_EQ(XBUFFER(b)->window_count, 1);
  EXPECT_EQ(XBUFFER(indirect)->window_count, indirect_count);
  // Nil only takes away: the base buffer's count drops to 0 and no other buffer gains.
  wset_buffer(w, Qnil);
  EXPECT_EQ(XBUFFER(b)->window_count, 0);
}

TEST_F(Windows, KilledBuffersLeaveTheBufferListsAtACollection) {
  lisp_object live = make_buffer("prev-live-"), dead = make_buffer("prev-dead-");
  lisp_object w = make_lisp_window(make_window());
  // An entry may be a bare buffer or a list with the buffer in its car, and both forms must be
  // recognised as dead. Of three previous entries one is left, the bare live buffer, and of two
  // next entries the list that starts with it.
  XWINDOW(w)->prev_buffers = list3(list3(dead, Qnil, Qnil), live, dead);
  XWINDOW(w)->next_buffers = list2(dead, list2(live, Qnil));
  Fkill_buffer(dead);
  Fgarbage_collect();
  EXPECT_EQ(repr(Flength(XWINDOW(w)->prev_buffers)), "1");
  EXPECT_TRUE(EQ(XCAR(XWINDOW(w)->prev_buffers), live));
  EXPECT_EQ(repr(Flength(XWINDOW(w)->next_buffers)), "1");
  EXPECT_TRUE(EQ(XCAR(XCAR(XWINDOW(w)->next_buffers)), live));
}

TEST_F(Windows, OutdatedWhenTheTextOrOverlaysChangedSinceTheLastDisplay) {
  window *w = XWINDOW(Fselected_window());
  buffer *b = XBUFFER(w->contents);
  w->last_modified = b->text->modiff;
  w->last_overlay_modified = b->text->overlay_modiff;
  EXPECT_FALSE(window_outdated(w));
  // The recorded overlay count is now one behind the buffer's, which alone is enough to make the
  // window outdated.
  w->last_overlay_modified--;
  EXPECT_TRUE(window_outdated(w));
  // Put back, so that the last check depends on the text count alone.
  w->last_overlay_modified++;
  w->last_modified = 0;  // the display was marked inaccurate
  EXPECT_TRUE(window_outdated(w));
}

TEST_F(Windows, PrintedFormsNameTheSequenceNumberAndTheBuffer) {
  lisp_object w = Fselected_window();
  std::string want = "#<window " + std::to_string(XWINDOW(w)->sequence_number) + " on " +
                     std::string(SSDATA(BVAR(XBUFFER(XWINDOW(w)->contents), name))) + ">";
  EXPECT_EQ(std::string(SSDATA(Fprin1_to_string(w, Qnil, Qnil))), want);
  // With no contents there is no buffer to name, and the form ends right after the number.
  window *deleted = make_window();
  EXPECT_EQ(std::string(SSDATA(Fprin1_to_string(make_lisp_window(deleted), Qnil, Qnil))),
            "#<window " + std::to_string(deleted->sequence_number) + ">");
}

TEST_F(Windows, SmallQueries) {
  // The value is clamped to 0 through 1000000: -5 becomes 0 and 1000001 becomes 1000000, while the
  // two bounds themselves pass unchanged.
  struct row {
    intmax_t set;
    int want;
  } rows[] = {{-5, 0}, {0, 0}, {2, 2}, {1000000, 1000000}, {1000001, 1000000}};
  intmax_t saved = next_screen_context_lines;
  for (const row &r : rows) {
    next_screen_context_lines = r.set;
    EXPECT_EQ(sanitize_next_screen_context_lines(), r.want) << r.set;
  }
  next_screen_context_lines = saved;
  // The third number is made in Lisp by shifting 1 left by 62. The printed forms are compared
  // because two equal integers too large for a fixnum need not be the same object.
  EXPECT_EQ(repr(list4i(1, 2, intmax_t(1) << 62, -3)), repr(list4(make_fixnum(1), make_fixnum(2),
                                                                   Fash(make_fixnum(1), make_fixnum(62)),
                                                                   make_fixnum(-3))));
  // No minibuffer is active, whatever minibuf_selected_window holds.
  minibuf_selected_window = Fselected_window();
  EXPECT_TRUE(NILP(Fminibuffer_selected_window()));
  minibuf_selected_window = Qnil;
}

}  // namespace

namespace {

// Which redisplay marks bset_redisplay leaves, by where the buffer is shown.
TEST_F(Windows, BufferRedisplayMarksOnlyWhatOtherWindowsNeed) {
  std::vector<lisp_object> leaves;
  split_frame(&leaves);
  lisp_object saved_selected = selected_window;
  lisp_object b = make_buffer("redisplay-");
  struct buffer *buf = XBUFFER(b);
  // A buffer shown nowhere gets no mark. Shown only in the selected window it gets the flag on its
  // text, and as soon as a second window shows it the global mark is set too.
  struct {
    int shown_in;  // leaves showing B, the first of them selected
    bool text_flag;
    int changed;
  } cases[] = {{0, false, 0}, {1, true, 0}, {2, true, 2}};
  for (auto &c : cases) {
    lisp_object others = make_buffer("other-");
    // All four leaves are given a buffer in each case, so none still shows B from the case before.
    // B goes into the first ones, and leaf 0 is the selected window.
    for (int i = 0; i < 4; i++) wset_buffer(XWINDOW(leaves[size_t(i)]), i < c.shown_in ? b : others);
    // Assigned directly, which moves no point and records no selection; the old value is put back
    // after the loop.
    selected_window = leaves[0];
    // Both marks are cleared for each case, so what is read afterwards was left by this one call.
    windows_or_buffers_changed = 0;
    buf->text->redisplay = false;
    bset_redisplay(buf);
    EXPECT_EQ(buf->text->redisplay, c.text_flag) << c.shown_in;
    EXPECT_EQ(windows_or_buffers_changed, c.changed) << c.shown_in;
  }
  selected_window = saved_selected;
}

}  // namespace
