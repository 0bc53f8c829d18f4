// Frame deletion on frames of the initial terminal, of text terminals of the
// test's own and of a window-system terminal that draws nothing: the
// refusals, the dependent frames, the hooks run or queued, the new selected
// frame, the default minibuffer frame and the terminals' bookkeeping.
#include <gtest/gtest.h>

#include <cstring>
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

std::vector<frame *> freed;  // what the terminals' frame hooks were given
void note_freed(frame *f) { freed.push_back(f); }
int shown;  // calls of the window-system terminal's visibility hook with true
void visible_invisible(frame *, bool visible) { shown += visible; }

class FrameDeletion : public window_world_test {
 protected:
  void SetUp() override {
    window_world_test::SetUp();
    freed.clear();
    shown = 0;
    f1 = selected_frame;
    saved_visible = XFRAME(f1)->visible;
    saved_default = KVAR(initial_kboard, Vdefault_minibuffer_frame);
    saved_pending = pending_funcalls;
    pending_funcalls = Qnil;
    run("(setq delete-frame-functions nil after-delete-frame-functions nil delete-terminal-functions nil"
        " df-log nil)");
  }
  void TearDown() override {
    run("(setq delete-frame-functions nil after-delete-frame-functions nil delete-terminal-functions nil)");
    Vquit_flag = Qnil;
    pending_funcalls = saved_pending;
    XFRAME(f1)->visible = saved_visible;
    KVAR(initial_kboard, Vdefault_minibuffer_frame) = saved_default;
    if (!EQ(selected_frame, f1)) do_switch_frame(f1, false, false, Qt);
    window_world_test::TearDown();
  }
  static std::string run(const char *text) { return value_or_error(text); }
  static void name(const char *var, lisp_object value) { Fset(intern(var), value); }
  static bool live(lisp_object frame) { return FRAME_LIVE_P(XFRAME(frame)); }
  // A frame on the initial terminal with its own mini-window.
  static lisp_object frame_on(terminal *t = nullptr, unsigned visible = 1) {
    lisp_object frame = live_frame(true, t);
    XFRAME(frame)->visible = visible;
    return frame;
  }
  static lisp_object child_of(lisp_object parent, lisp_object child) {
    XFRAME(child)->parent_frame = parent;
    return child;
  }
  // A frame without a mini-window of its own, using MINI_FRAME's.
  static lisp_object borrower_of(lisp_object mini_frame) {
    frame *f = make_frame_without_minibuffer(XFRAME(mini_frame)->minibuffer_window, initial_kboard, Qnil);
    return attach_frame(f, XFRAME(mini_frame)->terminal_);
  }
  // A text terminal on the initial keyboard whose frame hook records.
  static terminal *text_terminal() {
    terminal *t = create_terminal(terminal_termcap, nullptr);
    t->name = strdup("/dev/test-deletion");
    t->kboard_ = initial_kboard;
    initial_kboard->terminal_count++;
    t->delete_frame_hook = note_freed;
    return t;
  }
  static terminal *x_terminal() {
    static terminal *t;
    if (!t) {
      t = test_terminal(terminal_x_window, "test-x-deletion");
      t->delete_frame_hook = note_freed;
      t->frame_visible_invisible_hook = reinterpret_cast<terminal_hook>(visible_invisible);
    }
    return t;
  }
  // The error message of deleting FRAME with FORCE, "" when it went.
  static std::string deletion_error(lisp_object frame, lisp_object force) {
    lisp_object err = error_from([&] { delete_frame(frame, force); });
    if (NILP(err)) return "";
    return CONSP(XCDR(err)) && STRINGP(XCAR(XCDR(err))) ? SSDATA(XCAR(XCDR(err))) : repr(err);
  }
  lisp_object f1, saved_default, saved_pending;
  unsigned saved_visible;
};

constexpr const char *sole = "Attempt to delete the sole visible or iconified frame";
constexpr const char *only = "Attempt to delete the only frame";
constexpr const char *surrogate = "Attempt to delete a surrogate minibuffer frame";

// Each refusal leaves every frame as it was: the target and any dependent
// that would have gone with it.
TEST_F(FrameDeletion, RefusalsChangeNothing) {
  struct row {
    const char *what;
    bool force;
    const char *message;
    // Makes the frames around F1 and returns the one to delete, naming in
    // KEPT the others that must stay live.
    lisp_object (*make)(lisp_object f1, std::vector<lisp_object> &kept);
  };
  const row rows[] = {
      {"the initial frame alone", false, sole, [](lisp_object f1, std::vector<lisp_object> &) { return f1; }},
      {"alone with FORCE", true, only, [](lisp_object f1, std::vector<lisp_object> &) { return f1; }},
      {"another frame is invisible", false, sole,
       [](lisp_object f1, std::vector<lisp_object> &kept) {
         kept.push_back(frame_on(nullptr, 0));
         return f1;
       }},
      {"a child frame does not count", false, sole,
       [](lisp_object f1, std::vector<lisp_object> &kept) {
         kept.push_back(child_of(f1, frame_on()));
         return f1;
       }},
      {"a frame deleted with it does not count", true, only,
       [](lisp_object f1, std::vector<lisp_object> &kept) {
         lisp_object g = frame_on();
         Fmodify_frame_parameters(g, list1(Fcons(Qdelete_before, f1)));
         kept.push_back(g);
         return f1;
       }},
      {"another frame uses its minibuffer", false, surrogate,
       [](lisp_object, std::vector<lisp_object> &kept) {
         lisp_object g = frame_on();
         kept.push_back(borrower_of(g));
         return g;
       }},
      {"the refusal comes before its children and followers go", true, surrogate,
       [](lisp_object, std::vector<lisp_object> &kept) {
         lisp_object g = frame_on();
         kept.push_back(borrower_of(g));
         kept.push_back(child_of(g, frame_on()));
         lisp_object follower = frame_on();
         Fmodify_frame_parameters(follower, list1(Fcons(Qdelete_before, g)));
         kept.push_back(follower);
         return g;
       }},
      {"a grandchild's minibuffer is used outside", false, surrogate,
       [](lisp_object, std::vector<lisp_object> &kept) {
         lisp_object g = frame_on(), child = child_of(g, frame_on()), grandchild = child_of(child, frame_on());
         kept.insert(kept.end(), {child, grandchild, borrower_of(grandchild)});
         return g;
       }},
  };
  for (const row &r : rows) {
    SCOPED_TRACE(r.what);
    std::vector<lisp_object> kept;
    lisp_object target = r.make(f1, kept);
    lisp_object frames = Vframe_list;
    run("(setq delete-frame-functions (list (lambda (f) (push f df-log))))");
    EXPECT_EQ(deletion_error(target, r.force ? Qt : Qnil), r.message);
    EXPECT_TRUE(live(target));
    for (lisp_object k : kept) EXPECT_TRUE(live(k));
    EXPECT_TRUE(EQ(Vframe_list, frames));
    EXPECT_EQ(run("df-log"), "nil");
    EXPECT_TRUE(EQ(selected_frame, f1));
    for (lisp_object k : kept) XFRAME(k)->parent_frame = Qnil;  // not dependents of the next row's
    Vframe_list = list1(f1);
  }
}

TEST_F(FrameDeletion, WhatAllowsADeletion) {
  struct row {
    const char *what;
    bool force;
    unsigned other_visible;
    bool other_iconified;
  };
  const row rows[] = {
      {"another visible frame", false, 1, false},
      {"another iconified frame", false, 0, true},
      {"an invisible one with FORCE", true, 0, false},
  };
  for (const row &r : rows) {
    SCOPED_TRACE(r.what);
    XFRAME(f1)->visible = r.other_visible;
    XFRAME(f1)->iconified = r.other_iconified;
    lisp_object g = frame_on();
    EXPECT_EQ(deletion_error(g, r.force ? Qt : Qnil), "");
    EXPECT_FALSE(live(g));
    XFRAME(f1)->iconified = false;
  }
  // A window-system frame counts for a text frame even while invisible.
  XFRAME(f1)->visible = 0;
  frame_on(x_terminal(), 0);
  lisp_object text = frame_on(text_terminal());
  EXPECT_EQ(deletion_error(text, Qnil), "");
  EXPECT_FALSE(live(text));
}

TEST_F(FrameDeletion, ADeletedFrameIsDeadButReadable) {
  lisp_object g = frame_on();
  struct frame *f = XFRAME(g);
  store_in_alist(&f->param_alist, intern("df-kept"), make_fixnum(7));
  lisp_object root = f->root_window, buffer = XWINDOW(root)->contents;
  f->buried_buffer_list = list1(buffer);
  EXPECT_TRUE(NILP(Fdelete_frame(g, Qnil)));
  EXPECT_TRUE(NILP(Fframe_live_p(g)));
  EXPECT_TRUE(NILP(Fmemq(g, Vframe_list)));
  EXPECT_TRUE(NILP(f->root_window));
  EXPECT_EQ(f->visible, 0u);
  EXPECT_TRUE(NILP(f->buffer_list) && NILP(f->buried_buffer_list));
  EXPECT_TRUE(NILP(Fwindow_live_p(root)));
  EXPECT_TRUE(NILP(Fframe_parameters(g)));
  EXPECT_EQ(repr(get_frame_param(f, intern("df-kept"))), "7");
  EXPECT_EQ(std::string(SSDATA(Fprin1_to_string(g, Qnil, Qnil))).rfind("#<dead frame test frame ", 0), 0u);
  // Deleting it again does nothing; a non-frame is refused.
  EXPECT_TRUE(NILP(Fdelete_frame(g, Qt)));
  EXPECT_EQ(repr(error_from([] { Fdelete_frame(make_fixnum(1), Qnil); })), "(wrong-type-argument framep 1)");
}

TEST_F(FrameDeletion, DependentFramesGoFirst) {
  lisp_object g = frame_on(), h = frame_on();
  lisp_object child = child_of(g, frame_on()), grandchild = child_of(child, frame_on());
  lisp_object follower = frame_on(), followers_follower = frame_on();
  Fmodify_frame_parameters(follower, list1(Fcons(Qdelete_before, g)));
  Fmodify_frame_parameters(followers_follower, list1(Fcons(Qdelete_before, follower)));
  // Only a top-level frame takes its followers along.
  lisp_object childs_follower = frame_on();
  Fmodify_frame_parameters(childs_follower, list1(Fcons(Qdelete_before, child)));
  run("(setq delete-frame-functions (list (lambda (f) (push f df-log))))");
  name("df-g", g);
  EXPECT_TRUE(NILP(Fdelete_frame(g, Qnil)));
  for (lisp_object gone : {g, child, grandchild, follower, followers_follower}) EXPECT_FALSE(live(gone));
  EXPECT_TRUE(live(h));
  EXPECT_TRUE(live(childs_follower));
  // The dependents' hooks ran before the frame's own.
  EXPECT_EQ(run("(and (eq (car df-log) df-g) (length df-log))"), "5");
}

TEST_F(FrameDeletion, ABorrowingChildGoesWithItsFrame) {
  lisp_object g = frame_on();
  lisp_object borrower = child_of(g, borrower_of(g));
  EXPECT_EQ(deletion_error(g, Qnil), "");
  EXPECT_FALSE(live(g));
  EXPECT_FALSE(live(borrower));
}

// A minibuffer-only child frame whose minibuffer its parent uses.
TEST_F(FrameDeletion, TheMinibufferChildFrame) {
  for (bool used_elsewhere : {true, false}) {
    SCOPED_TRACE(used_elsewhere ? "still used by another frame" : "used by nobody else");
    shown = 0;
    lisp_object mini = live_frame(false, x_terminal(), true);
    XFRAME(mini)->visible = 0;
    lisp_object parent = borrower_of(mini);
    child_of(parent, mini);
    lisp_object other = used_elsewhere ? borrower_of(mini) : frame_on(x_terminal());
    EXPECT_EQ(deletion_error(parent, Qnil), "");
    EXPECT_FALSE(live(parent));
    EXPECT_TRUE(live(other));
    EXPECT_EQ(live(mini), used_elsewhere);
    if (used_elsewhere) {
      EXPECT_TRUE(NILP(Fframe_parent(mini)));
      EXPECT_TRUE(CONSP(Fassq(Qparent_frame, XFRAME(mini)->param_alist)));
      EXPECT_EQ(shown, 1);
      // Its minibuffer is in use: it cannot go now.
      EXPECT_EQ(deletion_error(mini, Qnil), surrogate);
    }
    Vframe_list = list1(f1);
  }
}

TEST_F(FrameDeletion, HooksAndTheirArguments) {
  lisp_object g = frame_on();
  name("df-g", g);
  run("(progn (setq delete-frame-functions (list (lambda (f) (push (list 'before f (frame-live-p f)) df-log))"
      "                                          (lambda (_) (error \"hook fails\"))"
      "                                          (lambda (f) (push 'second df-log))))"
      " (setq after-delete-frame-functions (list (lambda (f) (push (list 'after f (frame-live-p f)) df-log)))))");
  EXPECT_TRUE(NILP(Fdelete_frame(g, Qnil)));
  EXPECT_FALSE(live(g));
  // An error ends that hook's run, but not the deletion nor the hook after it.
  EXPECT_EQ(run("(mapcar (lambda (e) (if (consp e) (list (car e) (eq (nth 1 e) df-g) (nth 2 e)) e)) (reverse df-log))"),
            "((before t t) (after t nil))");
}

TEST_F(FrameDeletion, HooksThatDeleteTheFrameThemselves) {
  lisp_object g = frame_on();
  run("(setq delete-frame-functions"
      "      (list (lambda (f) (unless (memq 'inner df-log) (push 'inner df-log) (delete-frame f))))"
      "      after-delete-frame-functions (list (lambda (_) (push 'after df-log))))");
  EXPECT_EQ(deletion_error(g, Qnil), "");
  EXPECT_FALSE(live(g));
  EXPECT_EQ(run("df-log"), "(after inner)");  // the outer call ends without a second after-hook
}

// With no Lisp allowed, nothing is refused and every hook waits on
// pending_funcalls, in the order deletion reached it.
TEST_F(FrameDeletion, WithoutLispHooksAreQueued) {
  lisp_object g = frame_on(), child = child_of(g, frame_on());
  name("df-g", g);
  name("df-child", child);
  run("(setq delete-frame-functions (list (lambda (f) (push f df-log)))"
      "      after-delete-frame-functions delete-frame-functions)");
  Vquit_flag = Qt;  // a pending quit waits for the deletion to end
  delete_frame(g, Qnoolisp);
  EXPECT_EQ(Vquit_flag, Qt);
  Vquit_flag = Qnil;
  EXPECT_FALSE(live(g));
  EXPECT_FALSE(live(child));
  EXPECT_EQ(run("df-log"), "nil");
  name("df-pending", pending_funcalls);
  EXPECT_EQ(run("(mapcar (lambda (c) (list (car c) (nth 1 c) (cond ((eq (nth 2 c) df-g) 'g)"
                "                                                 ((eq (nth 2 c) df-child) 'child))))"
                " df-pending)"),
            "((run-hook-with-args delete-frame-functions child)"
            " (run-hook-with-args after-delete-frame-functions child)"
            " (run-hook-with-args delete-frame-functions g)"
            " (run-hook-with-args after-delete-frame-functions g))");
  // The last visible frame goes too.
  XFRAME(f1)->visible = 0;
  lisp_object last = frame_on();
  delete_frame(last, Qnoolisp);
  EXPECT_FALSE(live(last));
}

TEST_F(FrameDeletion, TheNewSelectedFrame) {
  struct row {
    const char *what;
    bool f1_visible;
    bool expect_f1;  // else the window-system frame
  };
  const row rows[] = {
      {"a visible frame of the same terminal comes first", true, true},
      {"else the first other frame", false, false},
  };
  for (const row &r : rows) {
    SCOPED_TRACE(r.what);
    XFRAME(f1)->visible = r.f1_visible;
    lisp_object x = frame_on(x_terminal()), g = frame_on(nullptr, 1);
    ASSERT_TRUE(EQ(Fselect_frame(g, Qnil), g));
    EXPECT_EQ(deletion_error(g, Qt), "");
    lisp_object expected = r.expect_f1 ? f1 : x;
    EXPECT_TRUE(EQ(selected_frame, expected));
    EXPECT_TRUE(EQ(selected_window, XFRAME(expected)->selected_window));
    EXPECT_TRUE(EQ(minibuf_window, XFRAME(expected)->minibuffer_window));
    do_switch_frame(f1, false, false, Qt);
    Vframe_list = list1(f1);
  }
  XFRAME(f1)->visible = 1;
  // A frame that is not selected hands its active mini-window to the selected frame's.
  lisp_object g = frame_on();
  minibuf_window = XFRAME(g)->minibuffer_window;
  EXPECT_EQ(deletion_error(g, Qnil), "");
  EXPECT_TRUE(EQ(minibuf_window, XFRAME(f1)->minibuffer_window));
}

TEST_F(FrameDeletion, TheLastNonMinibufferFrame) {
  lisp_object g = frame_on();
  live_frame(false, nullptr, true);  // newer, but minibuffer-only
  last_nonminibuf_frame = XFRAME(g);
  EXPECT_EQ(deletion_error(g, Qnil), "");
  EXPECT_EQ(last_nonminibuf_frame, XFRAME(f1));
  // Another frame's deletion leaves it alone.
  lisp_object h = frame_on();
  EXPECT_EQ(deletion_error(h, Qnil), "");
  EXPECT_EQ(last_nonminibuf_frame, XFRAME(f1));
}

TEST_F(FrameDeletion, TheDefaultMinibufferFrameIsReplaced) {
  struct row {
    const char *what;
    bool with_mini_only;
  };
  for (const row &r : {row{"the first minibuffer-only frame", true}, row{"else the last own minibuffer", false}}) {
    SCOPED_TRACE(r.what);
    frame_on();  // its own minibuffer, but not the last such frame
    if (r.with_mini_only) live_frame(false, nullptr, true);
    lisp_object newer_mini_only = r.with_mini_only ? live_frame(false, nullptr, true) : Qnil;
    lisp_object doomed = live_frame(false, nullptr, true);
    KVAR(initial_kboard, Vdefault_minibuffer_frame) = doomed;
    EXPECT_EQ(deletion_error(doomed, Qnil), "");
    lisp_object now = KVAR(initial_kboard, Vdefault_minibuffer_frame);
    // The frame list runs newest first, and F1 is the oldest frame with its own minibuffer.
    EXPECT_TRUE(EQ(now, r.with_mini_only ? newer_mini_only : f1));
    Vframe_list = list1(f1);
  }
  // Another frame as the default stays the default.
  lisp_object g = frame_on();
  KVAR(initial_kboard, Vdefault_minibuffer_frame) = f1;
  EXPECT_EQ(deletion_error(g, Qnil), "");
  EXPECT_TRUE(EQ(KVAR(initial_kboard, Vdefault_minibuffer_frame), f1));
}

TEST_F(FrameDeletion, TheTerminalsCount) {
  run("(setq delete-terminal-functions (list (lambda (tm) (push (eq tm df-term) df-log))))");
  // A text terminal goes with its last frame, through delete-terminal.
  terminal *t = text_terminal();
  name("df-term", make_lisp_terminal(t));
  lisp_object a = frame_on(t), b = frame_on(t);
  EXPECT_EQ(t->reference_count, 2);
  EXPECT_EQ(deletion_error(a, Qnil), "");
  EXPECT_EQ(t->reference_count, 1);
  EXPECT_NE(t->name, nullptr);
  EXPECT_EQ(deletion_error(b, Qnil), "");
  EXPECT_EQ(t->name, nullptr);
  for (terminal *p = terminal_list; p; p = p->next_terminal) EXPECT_NE(p, t);
  EXPECT_EQ(run("df-log"), "(t)");
  EXPECT_EQ(freed, (std::vector<frame *>{XFRAME(a), XFRAME(b)}));
  // A window-system display stays open without frames.
  terminal *x = x_terminal();
  int before = x->reference_count;
  lisp_object c = frame_on(x);
  EXPECT_EQ(deletion_error(c, Qnil), "");
  EXPECT_EQ(x->reference_count, before > 0 ? before : 1);
  EXPECT_NE(x->name, nullptr);
}

// Deleting a terminal deletes its frames without Lisp: their hooks wait.
TEST_F(FrameDeletion, ADeletedTerminalsFrames) {
  terminal *t = text_terminal();
  lisp_object a = frame_on(t), b = frame_on(t), elsewhere = frame_on();
  name("df-a", a);
  run("(setq delete-frame-functions (list (lambda (f) (push f df-log))))");
  Fdelete_terminal(make_lisp_terminal(t), Qnoolisp);
  EXPECT_FALSE(live(a));
  EXPECT_FALSE(live(b));
  EXPECT_TRUE(live(elsewhere));
  EXPECT_EQ(freed.size(), 2u);
  EXPECT_EQ(run("df-log"), "nil");
  name("df-pending", pending_funcalls);
  EXPECT_EQ(run("(mapcar (lambda (c) (nth 1 c)) df-pending)"),
            "(delete-terminal-functions delete-frame-functions after-delete-frame-functions"
            " delete-frame-functions after-delete-frame-functions)");
}

TEST_F(FrameDeletion, KillingABufferLeavesEveryFramesLists) {
  lisp_object doomed = Fget_buffer_create(build_string("df-doomed"), Qnil);
  lisp_object kept = Fget_buffer_create(build_string("df-kept"), Qnil);
  lisp_object g = frame_on(), h = frame_on();
  for (lisp_object frame : {g, h, f1}) {
    XFRAME(frame)->buffer_list = list2(doomed, kept);
    XFRAME(frame)->buried_buffer_list = list2(kept, doomed);
  }
  Fkill_buffer(doomed);
  for (lisp_object frame : {g, h, f1}) {
    EXPECT_EQ(repr(Fmapcar(intern("buffer-name"), XFRAME(frame)->buffer_list)), "(\"df-kept\")");
    EXPECT_EQ(repr(Fmapcar(intern("buffer-name"), XFRAME(frame)->buried_buffer_list)), "(\"df-kept\")");
  }
  Fkill_buffer(kept);
}

}  // namespace
