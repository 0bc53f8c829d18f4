// A text-terminal frame on a pty, 20 columns by 12 lines, selected, with
// the test character widths and the frame's default faces: the window the
// layout and motion tests lay text out in.
#pragma once

#include <gtest/gtest.h>

#include "alloc.h"
#include "dispnew.h"
#include "element_trace.h"
#include "eval.h"
#include "frame.h"
#include "frame_world.h"
#include "globals.h"
#include "iterator.h"
#include "key_input.h"
#include "lisp_world.h"
#include "lread.h"
#include "rerid.h"
#include "tty_frames.h"
#include "window.h"
#include "xdisp.h"

class tty_window_test : public window_world_test {
 protected:
  static lisp_object lisp(const char *text) {
    return Feval(Fcar(Fread_from_string(build_string(text), Qnil, Qnil)), Qt);
  }
  static void SetUpTestSuite() {
    window_world_test::SetUpTestSuite();
    load_shipped_lisp({"faces"});
    // The scratch row, as a batch start-up sets it up.
    bool saved = noninteractive;
    noninteractive = true;
    init_xdisp();
    noninteractive = saved;
    // Redisplay may start the input-polling timer: its signal needs the handler.
    ensure_atimer();
    static bool protected_p = false;
    if (!protected_p) staticpro(&saved_widths), protected_p = true;
  }
  void SetUp() override {
    window_world_test::SetUp();
    frames = new tty_frames;
    f = frames->open("tmux-256color", 20, 12);
    ASSERT_NE(f, nullptr);
    Fselect_frame(make_lisp_frame(f), Qt);
    w = XWINDOW(f->selected_window);
    saved_widths = use_test_width_table();
    lisp("(face-set-after-frame-default (selected-frame))");
  }
  void TearDown() override {
    Vchar_width_table = saved_widths;
    Fselect_window(saved_window, Qt);
    delete frames;
    window_world_test::TearDown();
  }
  void resize(int cols, int lines = 12) {
    change_frame_size(f, cols, lines, false, false, true);
    do_pending_window_change(true);
    adjust_frame_glyphs(f);
  }

  tty_frames *frames = nullptr;
  frame *f = nullptr;
  window *w = nullptr;
  display_iterator it;
  static inline lisp_object saved_widths = Qnil;
};

// The same window with the bidi tables loaded, for motion over reordered
// text: reordering and horizontal scroll are put back after each test.
class bidi_window_test : public tty_window_test {
 protected:
  static void SetUpTestSuite() {
    tty_window_test::SetUpTestSuite();
    ASSERT_TRUE(load_bidi_tables());
  }
  void TearDown() override {
    redisplay__inhibit_bidi = true;
    w->hscroll = 0;
    tty_window_test::TearDown();
  }
};
