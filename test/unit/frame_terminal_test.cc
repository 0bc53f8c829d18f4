// Frames made on further text terminals: a tmux pane of a private server
// whose tty the editor opens, beside the pane the first frame is on.
#include <gtest/gtest.h>

#include <string>

#include "alloc.h"
#include "eval.h"
#include "forms.h"
#include "frame.h"
#include "frame_world.h"
#include "lisp_test_util.h"
#include "lisp_world.h"
#include "lread.h"
#include "term.h"
#include "terminal.h"
#include "tmux_terminal.h"
#include "tty_world.h"
#include "window.h"

namespace {

// The first pane carries the frame that is in use before a test starts. The second pane supplies a
// device name for make-terminal-frame to open. Both panes are members, so a test gets its own
// pair, and they outlive the frames that TearDown deletes.
class FrameTerminal : public window_world_test {
 protected:
  void SetUp() override {
    window_world_test::SetUp();
    ASSERT_TRUE(first_pane.ok() && second_pane.ok()) << "tmux could not start";
    first = open_pane_frame(first_pane, "tmux-256color", 80, 25);
    ASSERT_NE(first.f, nullptr);
    use_fixture_terminfo();
  }
  void TearDown() override {
    // The second terminal goes with its frames when a test left it open.
    lisp_object t = second_terminal();
    // Passing t forces the deletion even while frames are still on the terminal.
    if (TERMINALP(t)) Fdelete_terminal(t, Qt);
    // The selection moves back before the first pane's frame is closed, so that it does not rest
    // on a frame being removed.
    Fselect_window(saved_window, Qt);
    close_pane_frame(first);
    window_world_test::TearDown();
  }
  // make-terminal-frame on the second pane, PARMS more parameters.
  lisp_object second_frame(const std::string &parms = "") {
    // The form is built as text because the device name is known at run time. PARMS is spliced in
    // before the closing parentheses, so it must consist of complete alist entries.
    std::string form = "(make-terminal-frame '((tty . \"" + second_pane.device() +
                       "\") (tty-type . \"tmux-256color\")" + parms + "))";
    return eval_text(form.c_str(), true);
  }
  lisp_object second_terminal() {
    // A terminal is recognized by its name, which is the device it was opened on. A terminal may
    // have no name, so that is tested before the comparison.
    for (terminal *t = terminal_list; t; t = t->next_terminal)
      if (t->name && second_pane.device() == t->name) return make_lisp_terminal(t);
    return Qnil;
  }

  // The sizes differ so that a frame that took the wrong device's size would be noticed.
  tmux_pane first_pane{80, 25}, second_pane{60, 20};
  pane_frame first;
};

TEST_F(FrameTerminal, NewFrameTakesTheDevicesSizeNameAndParameters) {
  // Generated names come from this counter: the next frame is called F followed by the count plus
  // one.
  intmax_t count = tty_frame_count;
  lisp_object made = second_frame(" (minibuffer . nil)");
  ASSERT_TRUE(FRAMEP(made) && FRAME_LIVE_P(XFRAME(made)));
  frame *f = XFRAME(made);
  EXPECT_EQ(repr(f->name), "\"F" + std::to_string(count + 1) + "\"");
  EXPECT_NE(f->terminal_, first.term);
  EXPECT_TRUE(EQ(tty_top_frame(f->terminal_), made));
  EXPECT_EQ(f->text_cols, 60);
  // The pane's 20 rows are shared between text and bars, so the text lines alone may be fewer.
  EXPECT_EQ(f->text_lines + f->menu_bar_lines + f->tab_bar_lines, 20);
  EXPECT_EQ(f->menu_bar_lines, NILP(Vmenu_bar_mode) ? 0 : 1);
  EXPECT_EQ(repr(get_frame_param(f, intern("tty"))), "\"" + second_pane.device() + "\"");
  EXPECT_EQ(repr(get_frame_param(f, intern("tty-type"))), "\"tmux-256color\"");
  // Its own mini-window, whatever PARMS asked for.
  EXPECT_TRUE(EQ(get_frame_param(f, intern("minibuffer")), Qt));
  EXPECT_TRUE(WINDOWP(f->minibuffer_window) && EQ(XWINDOW(f->minibuffer_window)->frame, made));
  // Face vectors are the frame's own: a change on it leaves the first alone.
  lisp_object mine = Fgethash(intern("default"), f->face_table, Qnil);
  lisp_object theirs = Fgethash(intern("default"), first.f->face_table, Qnil);
  // The comparison is skipped when the new frame's table has no vector for the default face.
  if (VECTORP(mine)) {
    EXPECT_FALSE(EQ(mine, theirs));
  }
  // The selection stays where it was.
  EXPECT_TRUE(EQ(selected_frame, make_lisp_frame(first.f)));
}

TEST_F(FrameTerminal, FramesOnOneTerminalTakeTurnsBeingShown) {
  intmax_t count = tty_frame_count;
  lisp_object one = second_frame();
  lisp_object term = second_terminal();
  ASSERT_TRUE(TERMINALP(term));
  lisp_object two = Fmake_terminal_frame(list1(Fcons(Qterminal, term)));
  ASSERT_TRUE(FRAMEP(two));
  EXPECT_EQ(XFRAME(two)->terminal_, XTERMINAL(term));
  EXPECT_EQ(repr(XFRAME(two)->name), "\"F" + std::to_string(count + 2) + "\"");
  tty *tt = frame_tty(XFRAME(one));
  struct step {
    const char *what;
    // A nil act checks the state left by making the frame, without selecting or raising anything.
    lisp_object act, shown, covered;
  };
  // Each step leaves SHOWN on top and COVERED obscured but visible.
  for (const step &s : {step{"making the second", Qnil, two, one}, step{"selecting the first", one, one, two},
                        step{"raising the second", two, two, one}}) {
    SCOPED_TRACE(s.what);
    if (EQ(s.act, one)) Fselect_frame(one, Qnil);
    if (EQ(s.act, two)) Fraise_frame(two);
    if (!NILP(s.act)) {
      EXPECT_TRUE(EQ(selected_frame, s.act));
    }
    EXPECT_TRUE(EQ(tt->top_frame, s.shown));
    EXPECT_EQ(XFRAME(s.shown)->visible, 1u);
    // The value 2 marks a frame hidden behind another on its terminal, and 1 the one on top. Lisp
    // is told t for both.
    EXPECT_EQ(XFRAME(s.covered)->visible, 2u);
    EXPECT_TRUE(EQ(Fframe_visible_p(s.covered), Qt));
    if (!NILP(s.act)) {
      // The size used for cursor motion must follow the frame being shown. It is compared once a
      // frame has been selected or raised, not after mere creation.
      EXPECT_EQ(tt->Wcm.cols, XFRAME(s.shown)->text_cols);
      EXPECT_EQ(tt->Wcm.rows, XFRAME(s.shown)->total_lines);
    }
  }
  // The frames already made keep their names: a new one counts on.
  Fselect_frame(make_lisp_frame(first.f), Qnil);
  Fdelete_frame(two, Qnil);
  lisp_object three = Fmake_terminal_frame(list1(Fcons(Qterminal, term)));
  // The name that ended in count + 2 is free again after the deletion, yet it is not reused.
  EXPECT_EQ(repr(XFRAME(three)->name), "\"F" + std::to_string(count + 3) + "\"");
}

TEST_F(FrameTerminal, DevicesThatCannotBeOpenedSignal) {
  struct bad {
    const char *device, *message;
  } cases[] = {
      {"/nonexistent/tty", "(error \"Could not open file: /nonexistent/tty\")"},
      {"/dev/null", "(error \"Not a tty device: /dev/null\")"},
  };
  // New frames are put at the front of this list, so finding the identical list afterwards shows
  // that none was added.
  lisp_object frames = Vframe_list;
  for (const bad &c : cases) {
    SCOPED_TRACE(c.device);
    lisp_object err = error_from([&] {
      Fmake_terminal_frame(list2(Fcons(intern("tty"), build_string(c.device)),
                                 Fcons(intern("tty-type"), build_string("tmux-256color"))));
    });
    EXPECT_EQ(repr(err), c.message);
    EXPECT_TRUE(EQ(Vframe_list, frames)) << "no frame is left behind";
  }
  // The terminal parameter also accepts a number, and -1 names no terminal.
  lisp_object err = error_from([&] { Fmake_terminal_frame(list1(Fcons(Qterminal, make_fixnum(-1)))); });
  EXPECT_FALSE(NILP(err)) << "a terminal that does not exist";
}

TEST_F(FrameTerminal, DeletingTheLastFrameDeletesTheTerminal) {
  lisp_object one = second_frame();
  lisp_object term = second_terminal();
  lisp_object two = Fmake_terminal_frame(list1(Fcons(Qterminal, term)));
  // The terminal outlives this deletion because the second frame is still on it. Deleting that one
  // takes the terminal along, while the first pane's frame is untouched.
  Fdelete_frame(one, Qnil);
  EXPECT_FALSE(NILP(Fterminal_live_p(term))) << "a frame is still on it";
  EXPECT_TRUE(EQ(tty_top_frame(XTERMINAL(term)), two));
  Fdelete_frame(two, Qnil);
  EXPECT_TRUE(NILP(Fterminal_live_p(term)));
  EXPECT_TRUE(FRAME_LIVE_P(first.f));
}

}  // namespace
