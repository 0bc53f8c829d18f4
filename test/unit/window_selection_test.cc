// Selecting windows across frames, buffers entering and leaving windows with
// their points, the cyclic order of windows and the searches over it, on
// frames made on the initial terminal and window trees linked by hand.
#include <gtest/gtest.h>

#include <string>

#include "alloc.h"
#include "bc_assembler.h"
#include "buffer.h"
#include "data.h"
#include "editfns.h"
#include "eval.h"
#include "insdel.h"
#include "frame.h"
#include "frame_world.h"
#include "lisp_test_util.h"
#include "lisp_world.h"
#include "lread.h"
#include "minibuf.h"
#include "window.h"

namespace {

class WindowSelection : public window_world_test {
 protected:
  static lisp_object buffer_with_text(const char *name, const char *text) {
    lisp_object b = Fget_buffer_create(build_string(name), Qnil);
    lisp_object old = Fcurrent_buffer();
    Fset_buffer(b);
    Fwiden();
    del_range(BEG, Z);
    lisp_object s = build_string(text);
    Finsert(1, &s);
    Fset_buffer(old);
    return b;
  }
  // A frame whose root is split into N windows side by side, each showing BUFFER.
  static lisp_object frame_of(int n, lisp_object buffer, lisp_object *windows) {
    lisp_object frame = live_frame(true);
    lisp_object root = XFRAME(frame)->root_window;
    Fset_window_buffer(root, buffer, Qnil);
    if (n > 1) split_leaf(root, n, true);
    lisp_object w = root;
    // The split's new windows get their markers as any window given a buffer does.
    for (int i = 0; i < n; i++, w = XWINDOW(w)->next_sibling) Fset_window_buffer(windows[i] = w, buffer, Qnil);
    Vwindow_list = Qnil;
    return frame;
  }
  static intmax_t pt(lisp_object buffer) { return BUF_PT(XBUFFER(buffer)); }
};

TEST_F(WindowSelection, TwoWindowsOfOneBufferKeepTheirOwnPoints) {
  lisp_object b = buffer_with_text("wsel-two", "0123456789abcdef");
  lisp_object w[2];
  lisp_object frame = frame_of(2, b, w);
  Fset_window_point(w[1], make_fixnum(12));
  Fselect_window(w[0], Qnil);
  EXPECT_TRUE(EQ(selected_frame, frame));
  EXPECT_TRUE(EQ(selected_window, w[0]));
  Fgoto_char(make_fixnum(5));
  Fselect_window(w[1], Qnil);
  EXPECT_EQ(PT, 12);
  EXPECT_EQ(XFIXNUM(Fwindow_point(w[0])), 5);  // saved in its marker when it lost the selection
  Fgoto_char(make_fixnum(9));
  Fselect_window(w[0], Qnil);
  EXPECT_EQ(PT, 5);
  EXPECT_EQ(XFIXNUM(Fwindow_point(w[1])), 9);
  EXPECT_TRUE(EQ(BVAR(XBUFFER(b), last_selected_window), w[0]));
  // Re-selecting the selected window with the point swap inhibited loads its marker.
  Fgoto_char(make_fixnum(7));
  select_window(w[0], Qt, true);
  EXPECT_EQ(PT, 5);
}

TEST_F(WindowSelection, UseTimesAndNorecord) {
  lisp_object b = buffer_with_text("wsel-times", "x");
  lisp_object w[2];
  frame_of(2, b, w);
  int64_t before = XWINDOW(w[0])->use_time;
  // Selecting a window of another frame with NORECORD t changes no use time.
  Fselect_window(w[0], Qt);
  EXPECT_TRUE(EQ(selected_window, w[0]));
  EXPECT_EQ(XWINDOW(w[0])->use_time, before);
  Fselect_window(w[1], Qnil);
  EXPECT_EQ(XWINDOW(w[1])->use_time, window_select_count);
  EXPECT_TRUE(EQ(XCAR(Fbuffer_list(Qnil)), b));
  // Bumping makes W[0] second: one below the selected window.
  int64_t count = window_select_count;
  EXPECT_EQ(XFIXNUM(Fwindow_bump_use_time(w[0])), count);
  EXPECT_EQ(window_select_count, count + 1);
  EXPECT_EQ(XWINDOW(w[1])->use_time, window_select_count);
  EXPECT_TRUE(NILP(Fwindow_bump_use_time(w[1])));
  lisp_object mru = intern("get-mru-window");
  EXPECT_TRUE(EQ(Ffuncall(1, &mru), w[1]));
  // Once the selected window is not the newest, nothing is bumped.
  XWINDOW(w[1])->use_time -= 2;
  EXPECT_TRUE(NILP(Fwindow_bump_use_time(w[0])));
  EXPECT_TRUE(EQ(Ffuncall(1, &mru), w[0]));
}

TEST_F(WindowSelection, TooltipsAndDeadFramesAreNeverSelected) {
  lisp_object w[1];
  lisp_object frame = frame_of(1, Fcurrent_buffer(), w);
  XFRAME(frame)->tooltip = true;
  EXPECT_EQ(repr(error_from([&] { Fselect_window(w[0], Qnil); })), "(error \"Cannot select a tooltip window\")");
  EXPECT_EQ(repr(error_from([&] { Fselect_frame(frame, Qnil); })), "(error \"Cannot select a tooltip frame\")");
  EXPECT_TRUE(NILP(do_switch_frame(frame, false, false, Qnil)));
  XFRAME(frame)->tooltip = false;
  terminal *t = XFRAME(frame)->terminal_;
  XFRAME(frame)->terminal_ = nullptr;  // dead
  EXPECT_EQ(repr(error_from([&] { Fselect_frame(frame, Qnil); })).rfind("(wrong-type-argument frame-live-p", 0), 0u);
  // A switch-frame event for a frame deleted meanwhile changes nothing.
  lisp_object before = selected_frame;
  EXPECT_TRUE(NILP(Fhandle_switch_frame(list2(intern("switch-frame"), frame))));
  EXPECT_TRUE(EQ(selected_frame, before));
  XFRAME(frame)->terminal_ = t;
}

TEST_F(WindowSelection, SetFrameSelectedWindowOnAnotherFrame) {
  lisp_object w[2];
  lisp_object frame = frame_of(2, Fcurrent_buffer(), w);
  lisp_object sel = selected_window;
  EXPECT_TRUE(EQ(Fset_frame_selected_window(frame, w[1], Qnil), w[1]));
  EXPECT_TRUE(EQ(XFRAME(frame)->selected_window, w[1]));
  EXPECT_TRUE(EQ(selected_window, sel));
  std::string message = repr(error_from([&] { Fset_frame_selected_window(Qnil, w[1], Qnil); }));
  EXPECT_NE(message.find("set-frame-selected-window"), std::string::npos) << message;
  EXPECT_NE(message.find(", WINDOW is not on FRAME\")"), std::string::npos) << message;
  // Selecting the frame selects the window stored there.
  Fselect_frame(frame, Qnil);
  EXPECT_TRUE(EQ(selected_window, w[1]));
  EXPECT_TRUE(EQ(Fset_frame_selected_window(Qnil, w[0], Qnil), w[0]));
  EXPECT_TRUE(EQ(selected_window, w[0]));
}

TEST_F(WindowSelection, UnshowingHandsBackThePointOnlyWhenNoSelectedWindowOwnsIt) {
  lisp_object b = buffer_with_text("wsel-unshow", "0123456789abcdef");
  lisp_object other = buffer_with_text("wsel-unshow-other", "y");
  lisp_object w[2];
  frame_of(2, b, w);
  Fselect_window(w[0], Qnil);
  Fgoto_char(make_fixnum(3));
  Fset_window_point(w[1], make_fixnum(10));
  Fselect_window(saved_window, Qnil);  // B now lives in no selected window; W[0] was its last selected one
  EXPECT_TRUE(EQ(BVAR(XBUFFER(b), last_selected_window), w[0]));
  // W[1] lets B go while W[0] still shows it: B keeps W[0]'s point.
  Fset_window_buffer(w[1], other, Qnil);
  EXPECT_EQ(pt(b), 3);
  // W[0] itself lets B go: B takes W[0]'s point and forgets the window.
  Fset_window_point(w[0], make_fixnum(8));
  Fset_window_buffer(w[0], other, Qnil);
  EXPECT_EQ(pt(b), 8);
  EXPECT_TRUE(NILP(BVAR(XBUFFER(b), last_selected_window)));
  // The history records the buffer left, with its start and point.
  lisp_object entry = XCAR(Fwindow_prev_buffers(w[0]));
  EXPECT_TRUE(EQ(XCAR(entry), b));
  EXPECT_EQ(marker_position(Fcar(Fcdr(Fcdr(entry)))), 8);
}

TEST_F(WindowSelection, AnExcursionGivesTheWindowSelectedAtEntryItsPointBack) {
  lisp_object b = buffer_with_text("wsel-excursion", "0123456789abcdef");
  lisp_object w[2];
  frame_of(2, b, w);
  Fselect_window(w[0], Qnil);
  Fgoto_char(make_fixnum(6));
  // What an excursion saves at entry; its body selects the other window and
  // moves both windows' points.
  lisp_object marker = Fpoint_marker();
  Fselect_window(w[1], Qnil);
  Fgoto_char(make_fixnum(12));
  Fset_window_point(w[0], make_fixnum(3));
  save_excursion_restore(marker, w[0]);
  EXPECT_TRUE(EQ(selected_window, w[1]));
  EXPECT_EQ(PT, 6);
  EXPECT_EQ(marker_position(XWINDOW(w[0])->point_marker), 6);
}

TEST_F(WindowSelection, WindowOldBufferHasThreeAnswers) {
  lisp_object b = buffer_with_text("wsel-old", "z");
  lisp_object w[1];
  lisp_object frame = frame_of(1, b, w);
  window *x = XWINDOW(w[0]);
  EXPECT_TRUE(NILP(Fwindow_old_buffer(w[0])));
  x->old_buffer = b;
  x->change_stamp = XFRAME(frame)->change_stamp;
  EXPECT_TRUE(EQ(Fwindow_old_buffer(w[0]), b));
  x->change_stamp = XFRAME(frame)->change_stamp + 1;
  EXPECT_TRUE(EQ(Fwindow_old_buffer(w[0]), Qt));
}

TEST_F(WindowSelection, ADeletedWindowShowsNothing) {
  lisp_object w[1];
  frame_of(1, Fcurrent_buffer(), w);
  lisp_object dead = make_lisp_window(make_window());
  EXPECT_TRUE(NILP(Fwindow_buffer(dead)));
  EXPECT_EQ(repr(error_from([&] { Fset_window_buffer(dead, Fcurrent_buffer(), Qnil); })).rfind(
                "(wrong-type-argument window-live-p", 0),
            0u);
  EXPECT_EQ(repr(error_from([&] { Fselect_window(dead, Qnil); })).rfind("(wrong-type-argument window-live-p", 0), 0u);
}

TEST_F(WindowSelection, TempOutputBufferShowThroughTheOperation) {
  lisp_object shown = buffer_with_text("*wsel-temp*", "");
  lisp_object sel = selected_window;
  Fset_buffer(XWINDOW(sel)->contents);
  lisp_object body = bc_function(bc_arity(0, 0),
                                 "const \"*wsel-temp*\"\ntemp-output-buffer-setup\nconst 42\ntemp-output-buffer-show\nreturn");
  lisp_object result = Ffuncall(1, &body);
  EXPECT_EQ(repr(result), "42");
  // display-buffer put it in the only window; selection and current buffer are back.
  EXPECT_TRUE(EQ(XWINDOW(sel)->contents, shown));
  EXPECT_TRUE(EQ(selected_window, sel));
  EXPECT_TRUE(EQ(Vminibuffer_scroll_window, sel));
  EXPECT_EQ(marker_position(XWINDOW(sel)->start_marker), 1);
  EXPECT_TRUE(EQ(symbol_value_or_nil(intern("standard-output")), Qt));  // the setup's binding is gone
  Fset_window_buffer(sel, saved_buffer, Qnil);
  Vminibuffer_scroll_window = Qnil;
}

// --- Window lists ---

TEST_F(WindowSelection, CyclingWrapsWithinAndAcrossFrames) {
  lisp_object w[3];
  lisp_object frame = frame_of(3, Fcurrent_buffer(), w);
  lisp_object root1 = saved_window, mini2 = XFRAME(frame)->minibuffer_window;
  // The new frame is first in the frame list, so its windows come first.
  lisp_object all = Fwindow_list_1(w[0], Qt, Qt);
  EXPECT_TRUE(EQ(Fnth(make_fixnum(3), all), mini2));
  EXPECT_TRUE(EQ(Fnth(make_fixnum(4), all), root1));
  // Each row: window, MINIBUF, ALL-FRAMES, then next and previous.
  struct row {
    lisp_object window, minibuf, all_frames, next, previous;
  } rows[] = {
      {w[0], Qnil, Qnil, w[1], w[2]},
      {w[2], Qnil, Qnil, w[0], w[1]},
      {w[2], Qt, Qnil, mini2, w[1]},
      {w[0], Qt, Qnil, w[1], mini2},
      {w[2], Qnil, Qt, root1, w[1]},
      {root1, Qnil, Qt, w[0], w[2]},
      {w[1], Qnil, frame, w[2], w[0]},
      {root1, Qnil, frame, w[0], w[0]},  // not on that frame: its first window
      {w[1], Qnil, intern("visible"), w[2], w[0]},
      {w[1], Qnil, make_fixnum(0), w[2], w[0]},
  };
  for (const row &r : rows) {
    SCOPED_TRACE(repr(Fprin1_to_string(list3(r.window, r.minibuf, r.all_frames), Qnil, Qnil)));
    EXPECT_TRUE(EQ(Fnext_window(r.window, r.minibuf, r.all_frames), r.next));
    EXPECT_TRUE(EQ(Fprevious_window(r.window, r.minibuf, r.all_frames), r.previous));
  }
  // An invisible frame leaves the visible cycle.
  XFRAME(frame)->visible = 0;
  EXPECT_TRUE(EQ(Fnext_window(root1, Qnil, intern("visible")), root1));
  XFRAME(frame)->iconified = true;
  EXPECT_TRUE(EQ(Fnext_window(root1, Qnil, make_fixnum(0)), w[0]));
  XFRAME(frame)->iconified = false;
  XFRAME(frame)->visible = 1;
  // window-list-1 rotates to start with its window.
  lisp_object rotated = Fwindow_list_1(w[1], Qnil, Qnil);
  EXPECT_EQ(XFIXNUM(Flength(rotated)), 3);
  EXPECT_TRUE(EQ(XCAR(rotated), w[1]) && EQ(Fnth(make_fixnum(2), rotated), w[0]));
  EXPECT_TRUE(EQ(XCAR(Fwindow_list(frame, Qnil, Qnil)), XFRAME(frame)->selected_window));
  EXPECT_EQ(repr(error_from([&] { Fwindow_list(frame, Qnil, root1); })),
            "(error \"Window is on a different frame\")");
}

TEST_F(WindowSelection, AnActiveMinibufferWindowIsACandidate) {
  lisp_object mini = minibuf_window, root = saved_window;
  lisp_object idle = XWINDOW(mini)->contents;
  EXPECT_TRUE(EQ(Fnext_window(root, Qnil, Qnil), root));
  minibuf_level = 1;
  Fset_window_buffer(mini, get_minibuffer(1), Qnil);
  EXPECT_TRUE(EQ(Fnext_window(root, Qnil, Qnil), mini));
  EXPECT_TRUE(EQ(Fnext_window(root, Qlambda, Qnil), root));
  minibuf_level = 0;
  EXPECT_TRUE(EQ(Fnext_window(root, Qnil, Qnil), root));
  Fset_window_buffer(mini, idle, Qnil);
}

TEST_F(WindowSelection, GetBufferWindowPrefersTheSelectedWindowThenItsFrame) {
  lisp_object b = buffer_with_text("wsel-find", "q");
  lisp_object w[2];
  lisp_object frame = frame_of(2, b, w);
  lisp_object root1 = saved_window;
  // Shown only on another frame: found with ALL-FRAMES t, not on the selected frame alone.
  EXPECT_TRUE(NILP(Fget_buffer_window(b, Qnil)));
  EXPECT_TRUE(EQ(Fget_buffer_window(b, Qt), w[0]));
  EXPECT_TRUE(EQ(Fget_buffer_window(b, frame), w[0]));
  // Also shown on the selected frame: that window wins.
  Fset_window_buffer(root1, b, Qnil);
  Vwindow_list = Qnil;
  EXPECT_TRUE(EQ(Fget_buffer_window(b, Qt), root1));
  // The selected window wins over everything.
  Fselect_window(w[1], Qnil);
  EXPECT_TRUE(EQ(Fget_buffer_window(b, Qt), w[1]));
  Fselect_window(root1, Qnil);
  Fset_window_buffer(root1, saved_buffer, Qnil);
}

TEST_F(WindowSelection, KillingReplacesTheBufferInADedicatedWindowOfAnotherFrameWithoutLisp) {
  lisp_object b = buffer_with_text("wsel-kill", "k");
  lisp_object w[2];
  frame_of(2, b, w);
  Fset_window_dedicated_p(w[1], Qt);
  // A scroll hook naming no function would signal if any hook ran.
  lisp_object hook = intern("window-scroll-functions");
  Fset(hook, list1(make_test_symbol("undefined-function")));
  lisp_object err = error_from([&] { replace_buffer_in_windows_safely(b); });
  Fset(hook, Qnil);
  EXPECT_TRUE(NILP(err)) << repr(err);
  for (lisp_object x : w) {
    EXPECT_FALSE(EQ(XWINDOW(x)->contents, b));
    EXPECT_TRUE(BUFFER_LIVE_P(XBUFFER(XWINDOW(x)->contents)));
  }
  EXPECT_TRUE(NILP(Fwindow_dedicated_p(w[1])));
  EXPECT_EQ(XBUFFER(b)->window_count, 0);
  check_all_windows();
}

TEST_F(WindowSelection, ForceWindowUpdateMarksTheWindowsOfABuffer) {
  lisp_object b = buffer_with_text("wsel-force", "f");
  lisp_object w[2];
  lisp_object frame = frame_of(2, b, w);
  for (lisp_object x : w) {
    XWINDOW(x)->mode_line_stale = XWINDOW(x)->needs_redisplay = false;
    XWINDOW(x)->last_modified = 1;
  }
  EXPECT_TRUE(EQ(Fforce_window_update(b), Qt));
  // Marked inaccurate: the recorded counts forgotten and the window flagged.
  for (lisp_object x : w)
    EXPECT_TRUE(XWINDOW(x)->mode_line_stale && XWINDOW(x)->needs_redisplay && XWINDOW(x)->last_modified == 0);
  // Only visible frames count.
  XFRAME(frame)->visible = 0;
  EXPECT_TRUE(NILP(Fforce_window_update(b)));
  XFRAME(frame)->visible = 1;
}

}  // namespace
