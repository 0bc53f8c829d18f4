// Frames as their creators and Lisp see them: the shapes the creators give,
// the checks and side effects of storing parameters, the computed parameters,
// the cycle of frames and the printed forms.
#include <gtest/gtest.h>

#include <string>

#include "alloc.h"
#include "buffer.h"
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

// Tests get frames in two stages. make_frame builds the windows but attaches no terminal, which
// makes a dead frame, and live_frame or attach_frame gives one that Lisp accepts. Parameters are
// then stored and read through the Lisp entry points, while the frame's fields are inspected
// directly to see where a value ended up.
class Frames : public ::testing::Test {
 protected:
  // The Lisp world is set up for the whole suite, so changes to buffers, keyboards or counters
  // carry over from one test to the next unless undone.
  static void SetUpTestSuite() { ensure_lisp_world(); }
  void SetUp() override { saved_list = Vframe_list; }
  // Each test sees the initial frame only, plus what it makes.
  void TearDown() override { Vframe_list = saved_list; }
  static lisp_object param(lisp_object frame, const char *name) { return Fframe_parameter(frame, intern(name)); }
  static void store(lisp_object frame, const char *name, lisp_object value) {
    Fmodify_frame_parameters(frame, list1(Fcons(intern(name), value)));
  }
  // Gives a string's text without the quotes that repr adds, and the printed form of other
  // objects.
  static std::string str(lisp_object s) { return STRINGP(s) ? std::string(SSDATA(s)) : repr(s); }
  lisp_object saved_list;
};

TEST_F(Frames, TheInitialFrame) {
  lisp_object frame = Fselected_frame();
  // The struct keyword is needed because the local variable named frame hides the type.
  struct frame *f = XFRAME(frame);
  ASSERT_TRUE(FRAME_LIVE_P(f));
  EXPECT_EQ(str(f->name), "F1");
  EXPECT_EQ(f->terminal_, initial_terminal);
  EXPECT_EQ(std::string(initial_terminal->name), "initial_terminal");
  EXPECT_EQ(initial_terminal->kboard_, initial_kboard);
  EXPECT_EQ(kboard_for_bindings(), initial_kboard);
  EXPECT_EQ(f->text_cols, 80);
  EXPECT_EQ(f->text_lines, 25);
  EXPECT_EQ(f->menu_bar_lines, 1);
  EXPECT_TRUE(f->after_make_frame && f->can_set_window_size);
  EXPECT_EQ(f->visible, 1u);
  EXPECT_EQ(last_nonminibuf_frame, f);
  EXPECT_TRUE(EQ(Vterminal_frame, frame));
  EXPECT_TRUE(EQ(minibuf_window, f->minibuffer_window));
  EXPECT_TRUE(EQ(selected_window, f->root_window));
  // No selection change is outstanding at this point: the old and the new selected window are the
  // same.
  EXPECT_TRUE(EQ(old_selected_window, selected_window));
  EXPECT_TRUE(is_minibuffer(0, XWINDOW(minibuf_window)->contents));
  // The terminal's number is taken from the object, so the test does not depend on how many
  // terminals were made before.
  EXPECT_EQ(str(Fprin1_to_string(initial_terminal ? make_lisp_terminal(initial_terminal) : Qnil, Qnil, Qnil)),
            "#<terminal " + std::to_string(initial_terminal->id) + " on initial_terminal>");
}

TEST_F(Frames, MakeFrameShapes) {
  struct frame *f = make_frame(true);
  window *root = XWINDOW(f->root_window), *mini = XWINDOW(f->minibuffer_window);
  EXPECT_FALSE(FRAME_LIVE_P(f));  // no terminal until a creator attaches one
  // The frame is not in the list either, so code that walks the frames does not meet it half made.
  EXPECT_TRUE(NILP(Fmemq(make_lisp_frame(f), Vframe_list)));
  EXPECT_EQ(root->total_lines, 24);
  // Cells are one pixel high before a window system sets them, so pixel and line counts agree.
  EXPECT_EQ(root->pixel_height, 24);
  EXPECT_EQ(root->total_cols, 80);
  EXPECT_EQ(mini->total_lines, 1);
  EXPECT_EQ(mini->top_line, 24);
  EXPECT_EQ(mini->pixel_top, 24);
  EXPECT_EQ(mini->total_cols, 80);
  EXPECT_TRUE(mini->is_mini_window && !root->is_mini_window);
  // The two windows are siblings without a parent, and the frame reaches the root first.
  EXPECT_TRUE(EQ(root->next_sibling, f->minibuffer_window) && EQ(mini->prev_sibling, f->root_window));
  EXPECT_TRUE(NILP(mini->parent) && NILP(root->parent));
  EXPECT_TRUE(EQ(get_frame_param(f, Qminibuffer), Qt));
  EXPECT_TRUE(EQ(f->selected_window, f->root_window));
  EXPECT_EQ(root->use_time, window_select_count);
  // A name starting with a space marks an internal buffer, which a root window must not show.
  EXPECT_TRUE(BUFFERP(root->contents) && SREF(BVAR(XBUFFER(root->contents), name), 0) != ' ');
  EXPECT_TRUE(EQ(f->buffer_list, list1(root->contents)) || !NILP(Fequal(f->buffer_list, list1(root->contents))));
  EXPECT_TRUE(EQ(mini->contents, XCAR(Vminibuffer_list)));
  EXPECT_TRUE(EQ(f->tool_bar_position, Qtop));
  EXPECT_EQ(f->change_stamp, 1);
  EXPECT_TRUE(f->wants_modeline && f->garbaged && f->redisplay);

  // Without a mini-window the root has the full 25 lines. The minibuffer fields and the parameter
  // list stay empty for the creator to fill in.
  struct frame *g = make_frame(false);
  EXPECT_EQ(XWINDOW(g->root_window)->total_lines, 25);
  EXPECT_TRUE(NILP(g->minibuffer_window) && NILP(XWINDOW(g->root_window)->next_sibling));
  EXPECT_TRUE(NILP(g->param_alist));
}

TEST_F(Frames, ARootWindowNeverShowsAnInternalBuffer) {
  lisp_object outer = Fcurrent_buffer();
  // Makes an internal buffer current, as it would be the natural choice for the new root window.
  // The frame has to pick another one.
  Fset_buffer(Fget_buffer_create(build_string(" internal"), Qnil));
  struct frame *f = make_frame(false);
  EXPECT_NE(SREF(BVAR(XBUFFER(XWINDOW(f->root_window)->contents), name), 0), ' ');
  // The current buffer is shared state, so later tests need the former one back.
  Fset_buffer(outer);
}

TEST_F(Frames, MinibufferOnlyAndMinibufferlessFrames) {
  // The last argument asks for a frame that is nothing but a minibuffer, so one window serves as
  // root and mini-window and has no sibling.
  lisp_object mframe = live_frame(false, nullptr, true);
  struct frame *m = XFRAME(mframe);
  EXPECT_TRUE(EQ(m->root_window, m->minibuffer_window));
  EXPECT_TRUE(EQ(get_frame_param(m, Qminibuffer), Qonly));
  window *mw = XWINDOW(m->root_window);
  EXPECT_TRUE(mw->is_mini_window && NILP(mw->next_sibling) && NILP(mw->prev_sibling));
  EXPECT_TRUE(m->no_split && !m->wants_modeline && !m->auto_raise && !m->auto_lower);
  EXPECT_TRUE(EQ(mw->contents, XCAR(Vminibuffer_list)));

  // This frame borrows the other's mini-window. The parameter then holds that window, rather than
  // t as for a frame with its own.
  struct frame *g = make_frame_without_minibuffer(m->minibuffer_window, initial_kboard, Qnil);
  EXPECT_TRUE(EQ(g->minibuffer_window, m->minibuffer_window));
  EXPECT_TRUE(EQ(get_frame_param(g, Qminibuffer), m->minibuffer_window));

  // The minibuffer's frame must be on the same keyboard; the window must be live.
  lisp_object other = live_frame(true, terminal_with_own_keyboard());
  lisp_object other_mini = XFRAME(other)->minibuffer_window;
  EXPECT_TRUE(signals_matching([&] { make_frame_without_minibuffer(other_mini, initial_kboard, Qnil); },
                               "Frame and minibuffer must be on the same terminal"));
  // A window that was allocated but never placed in a frame is not live.
  lisp_object deleted = make_lisp_window(make_window());
  EXPECT_TRUE(signals_matching([&] { make_frame_without_minibuffer(deleted, initial_kboard, Qnil); },
                               "wrong-type-argument window-live-p"));
  // Without a window, the keyboard's default minibuffer frame is used.
  KVAR(initial_kboard, Vdefault_minibuffer_frame) = mframe;
  struct frame *h = make_frame_without_minibuffer(Qnil, initial_kboard, Qnil);
  EXPECT_TRUE(EQ(h->minibuffer_window, m->minibuffer_window));
  // The initial keyboard is shared by the tests, so the default is cleared before another test
  // makes a frame without naming a window.
  KVAR(initial_kboard, Vdefault_minibuffer_frame) = Qnil;
}

TEST_F(Frames, TheMinibufferParameter) {
  lisp_object frame = live_frame(true), other = live_frame(true), mframe = live_frame(false, nullptr, true);
  lisp_object own = XFRAME(frame)->minibuffer_window;
  struct row {
    lisp_object target, value;
    const char *error;
  } rows[] = {
      {frame, Qnil, "Can't change the `minibuffer' parameter of this frame"},  // t is held
      {frame, XFRAME(frame)->root_window, "The `minibuffer' parameter does not specify a valid minibuffer window"},
      {frame, XFRAME(other)->minibuffer_window, "Can't change the minibuffer window of a frame with its own minibuffer"},
      {mframe, own, "Can't change the minibuffer window of a minibuffer-only frame"},
  };
  for (const row &r : rows) {
    // A copy is needed because storing a parameter may change the cells of the list itself, and
    // the comparison would then see the same change on both sides.
    lisp_object before = Fcopy_alist(XFRAME(r.target)->param_alist);
    EXPECT_TRUE(signals_matching([&] { store(r.target, "minibuffer", r.value); }, r.error)) << r.error;
    EXPECT_FALSE(NILP(Fequal(before, XFRAME(r.target)->param_alist))) << "an error changes nothing";
  }
  // Naming the frame's own window is allowed and changes nothing: the value is normalized to t.
  store(frame, "minibuffer", own);  // its own mini-window is stored as t
  EXPECT_TRUE(EQ(param(frame, "minibuffer"), Qt));

  // A frame borrowing a minibuffer switches to another surrogate, and nil keeps the window.
  struct frame *g = make_frame_without_minibuffer(own, initial_kboard, Qnil);
  // The frame needs a terminal first, since parameters can be stored on live frames alone.
  lisp_object gframe = attach_frame(g);
  lisp_object surrogate = XFRAME(other)->minibuffer_window;
  store(gframe, "minibuffer", surrogate);
  EXPECT_TRUE(EQ(g->minibuffer_window, surrogate));
  store(gframe, "minibuffer", Qnil);
  EXPECT_TRUE(EQ(param(gframe, "minibuffer"), surrogate));
  // The value t would claim a mini-window of its own, which a borrowing frame does not have.
  EXPECT_TRUE(signals_matching([&] { store(gframe, "minibuffer", Qt); },
                               "Can't change the `minibuffer' parameter of this frame"));
}

TEST_F(Frames, ParentFrameAndDeleteBeforeMustNotCycle) {
  // The last one is dead because no terminal was attached to it.
  lisp_object a = live_frame(true), b = live_frame(true), dead = make_lisp_frame(make_frame(false));
  // Both parameters link one frame to another, so they share the same checks: the value must be a
  // live frame, and following the links must not lead back to the start.
  for (const char *p : {"parent-frame", "delete-before"}) {
    std::string name(p);
    EXPECT_TRUE(signals_matching([&] { store(a, p, make_fixnum(3)); }, ("Invalid `" + name + "' frame parameter").c_str()));
    EXPECT_TRUE(signals_matching([&] { store(a, p, dead); }, ("Invalid `" + name + "' frame parameter").c_str()));
    EXPECT_TRUE(signals_matching([&] { store(a, p, a); }, ("Circular value of `" + name + "'").c_str()));
    store(a, p, b);
    // With a already pointing to b, this would close the loop a, b, a. The refusal leaves b
    // without a value.
    EXPECT_TRUE(signals_matching([&] { store(b, p, a); }, ("Circular value of `" + name + "'").c_str()));
    EXPECT_TRUE(NILP(param(b, p)));
    store(a, p, b);  // the same value again passes unchecked
    // Nil removes the link, so the check for a live frame does not apply to it.
    store(a, p, Qnil);
    EXPECT_TRUE(NILP(param(a, p)));
  }
}

TEST_F(Frames, BufferListsKeepLiveBuffersOutsideTheAlist) {
  lisp_object frame = live_frame(true);
  lisp_object live = Fget_buffer_create(build_string("frame-list-live"), Qnil);
  lisp_object dead = Fget_buffer_create(build_string("frame-list-dead"), Qnil);
  Fkill_buffer(dead);
  // Of the four elements one is kept. The killed buffer and the number are dropped, and so is the
  // string, although it names a live buffer.
  store(frame, "buffer-list", list4(dead, build_string("frame-list-live"), live, make_fixnum(1)));
  store(frame, "buried-buffer-list", list2(live, dead));
  EXPECT_EQ(repr(XFRAME(frame)->buffer_list), repr(list1(live)));
  EXPECT_EQ(repr(XFRAME(frame)->buried_buffer_list), repr(list1(live)));
  // The lists live in fields of the frame and would go stale in the alist. Reading the parameter
  // still works because it is answered from the field.
  EXPECT_TRUE(NILP(Fassq(Qbuffer_list, XFRAME(frame)->param_alist)));
  EXPECT_TRUE(NILP(Fassq(Qburied_buffer_list, XFRAME(frame)->param_alist)));
  EXPECT_EQ(repr(param(frame, "buffer-list")), repr(list1(live)));
  // Recording and burying move a buffer between the selected frame's two lists.
  struct frame *sf = XFRAME(selected_frame);
  // The buffer is planted in the buried list by hand, so that recording it has something to
  // remove.
  sf->buried_buffer_list = list1(live);
  // Recording puts the buffer at the front of the selected frame's list and takes it out of the
  // buried one. Burying does the reverse, so a buffer is not in both.
  record_buffer(live);
  EXPECT_TRUE(EQ(XCAR(sf->buffer_list), live));
  EXPECT_TRUE(NILP(sf->buried_buffer_list));
  Fbury_buffer_internal(live);
  EXPECT_TRUE(NILP(Fmemq(live, sf->buffer_list)));
  EXPECT_TRUE(EQ(XCAR(sf->buried_buffer_list), live));
  Fkill_buffer(live);  // killing drops it from every frame's lists
  EXPECT_TRUE(NILP(XFRAME(frame)->buffer_list) && NILP(XFRAME(frame)->buried_buffer_list));
  EXPECT_TRUE(NILP(Fmemq(live, sf->buried_buffer_list)));
}

TEST_F(Frames, AnInvalidScrollBarSizeNeverReplacesAValidOne) {
  lisp_object frame = live_frame(true);
  // The rows run in order on one frame. 14 is stored first and survives zero, a negative number, a
  // string and 2147483648, which is one more than an int holds. The largest int and nil are valid
  // and do replace it.
  struct row {
    lisp_object value;
    const char *want;
  } rows[] = {
      {make_fixnum(14), "14"}, {make_fixnum(0), "14"}, {make_fixnum(-2), "14"}, {build_string("x"), "14"},
      {make_fixnum(2147483648), "14"}, {make_fixnum(2147483647), "2147483647"}, {Qnil, "nil"},
  };
  for (const char *p : {"scroll-bar-width", "scroll-bar-height"})
    for (const row &r : rows) {
      store(frame, p, r.value);
      // The alist is read directly, because a parameter can be answered with a computed value that
      // hides what was stored.
      EXPECT_EQ(repr(Fcdr(Fassq(intern(p), XFRAME(frame)->param_alist))), r.want) << p << " " << repr(r.value);
    }
}

TEST_F(Frames, NameRules) {
  lisp_object frame = live_frame(true);
  struct frame *f = XFRAME(frame);
  // Set in the field, because a name of this form would be refused when given as a parameter.
  f->name = build_string("F42");
  intmax_t count = tty_frame_count;
  store(frame, "name", Qnil);  // already of the generated form: kept
  EXPECT_EQ(str(f->name), "F42");
  EXPECT_FALSE(f->explicit_name);
  store(frame, "name", build_string("mine"));
  EXPECT_EQ(str(f->name), "mine");
  EXPECT_TRUE(f->explicit_name);
  EXPECT_EQ(str(param(frame, "name")), "mine");
  store(frame, "name", Qnil);  // a fresh generated name
  // One new name takes one step of the counter. The earlier nil took none, because the name it
  // found could stay.
  EXPECT_EQ(tty_frame_count, count + 1);
  EXPECT_EQ(str(f->name), "F" + std::to_string(count + 1));
  EXPECT_FALSE(f->explicit_name);

  // Refused names leave the name, the flag and the alist as they were.
  lisp_object before = Fcopy_alist(f->param_alist);
  struct row {
    lisp_object value;
    const char *error;
  } rows[] = {
      {build_string("F7"), "Frame names of the form F<num> are usurped by Rerid"},
      {build_string("F0123"), "Frame names of the form F<num> are usurped by Rerid"},
      {make_fixnum(7), "wrong-type-argument stringp 7"},
  };
  for (const row &r : rows) {
    EXPECT_TRUE(signals_matching([&] { store(frame, "name", r.value); }, r.error)) << r.error;
    EXPECT_FALSE(f->explicit_name) << r.error;
    EXPECT_EQ(str(f->name), "F" + std::to_string(count + 1));
    EXPECT_FALSE(NILP(Fequal(before, f->param_alist)));
  }
  // Its own name, given explicitly, is accepted even in the F<num> form.
  store(frame, "name", build_string(SSDATA(f->name)));
  // The flag tells a name the user chose from a generated one, even when the text is the same.
  EXPECT_TRUE(f->explicit_name);
  // The form is a capital F followed by digits up to the end. These fail for having no digit, a
  // letter, a small f and a trailing space.
  for (const char *s : {"F", "Fx1", "f12", "F1 "}) EXPECT_FALSE(frame_name_fnn_p(s, intptr_t(std::strlen(s)))) << s;
  EXPECT_TRUE(frame_name_fnn_p("F12", 3));
}

TEST_F(Frames, TheFirstOccurrenceOfAParameterWins) {
  lisp_object frame = live_frame(true), p = intern("test-twice");
  // Both entries are for one parameter. The result is 1, as a lookup in the alist itself would
  // give, and not the value that comes last.
  Fmodify_frame_parameters(frame, list2(Fcons(p, make_fixnum(1)), Fcons(p, make_fixnum(2))));
  EXPECT_EQ(repr(param(frame, "test-twice")), "1");
  // The list ends in 1 instead of nil, so it is refused as not being a proper list.
  EXPECT_TRUE(signals_matching([&] { Fmodify_frame_parameters(frame, Fcons(Fcons(p, Qnil), make_fixnum(1))); },
                               "wrong-type-argument listp"));
  // The frame is checked even when there are no parameters to store.
  EXPECT_TRUE(signals_matching([&] { Fmodify_frame_parameters(make_lisp_frame(make_frame(false)), Qnil); },
                               "wrong-type-argument frame-live-p"));
}

TEST_F(Frames, BarLinesAndTheDelayedSize) {
  lisp_object frame = live_frame(true);
  struct frame *f = XFRAME(frame);
  // One line is one pixel on this frame, so two lines give a bar height of 2.
  store(frame, "menu-bar-lines", make_fixnum(2));
  store(frame, "tab-bar-lines", make_fixnum(1));
  EXPECT_EQ(f->menu_bar_lines, 2);
  EXPECT_EQ(f->menu_bar_height, 2);
  EXPECT_EQ(f->tab_bar_lines, 1);
  // The bars take effect at once, but the new frame size is left pending with the native height as
  // the size to reach.
  EXPECT_TRUE(f->new_size_pending);
  EXPECT_EQ(f->new_height, f->native_height);
  store(frame, "menu-bar-lines", build_string("x"));  // anything but a fixnum means 0
  EXPECT_EQ(f->menu_bar_lines, 0);
  EXPECT_EQ(repr(param(frame, "menu-bar-lines")), "0");
  // Resetting the menu bar leaves the tab bar's value alone.
  EXPECT_EQ(repr(param(frame, "tab-bar-lines")), "1");
}

TEST_F(Frames, ComputedParameters) {
  lisp_object frame = live_frame(true);
  struct frame *f = XFRAME(frame);
  store(frame, "line-spacing", make_fixnum(5));
  store(frame, "background-color", build_string("unspecified-bg"));
  store(frame, "foreground-color", build_string("unspecified"));  // a prefix is not the special name
  f->background_pixel = uint64_t(-3);  // the terminal's own background, which keeps its special name
  f->vertical_scroll_bar_type = vertical_scroll_bar_right;
  // Several of these answers come from the frame's fields and not from the alist: line-spacing was
  // stored as 5 but reads as 0, and the scroll-bar side follows the field set above.
  struct row {
    const char *param, *want;
  } rows[] = {
      {"line-spacing", "0"},  // no extra spacing: 0 whatever the alist holds
      {"vertical-scroll-bars", "right"},
      {"horizontal-scroll-bars", "nil"},
      {"background-color", "\"unspecified-bg\""},
      {"foreground-color", "\"unspecified\""},
      {"font", "\"tty\""},
      {"width", "80"},
      {"height", "25"},
      {"modeline", "t"},
      {"unsplittable", "nil"},
      {"absent-parameter", "nil"},
  };
  for (const row &r : rows) EXPECT_EQ(repr(param(frame, r.param)), r.want) << r.param;
  f->vertical_scroll_bar_type = vertical_scroll_bar_none;
  EXPECT_TRUE(signals_matching([&] { Fframe_parameter(frame, make_fixnum(1)); }, "wrong-type-argument symbolp 1"));
  // A dead frame has no parameters.
  lisp_object dead = make_lisp_frame(make_frame(true));
  EXPECT_TRUE(NILP(Fframe_parameters(dead)));
  // The frame's alist does hold minibuffer as t from its creation, but a dead frame answers nil
  // without looking there.
  EXPECT_TRUE(NILP(param(dead, "minibuffer")));
}

TEST_F(Frames, TheCycleOfFrames) {
  lisp_object f1 = Fselected_frame();
  EXPECT_TRUE(EQ(Fnext_frame(Qnil, Qnil), f1));  // alone, it is its own next
  EXPECT_TRUE(EQ(Fprevious_frame(Qnil, Qnil), f1));
  lisp_object a = live_frame(true), mframe = live_frame(false, nullptr, true), b = live_frame(true);
  // The list is now b, mframe, a, f1 (newest first).
  lisp_object other_kb = live_frame(true, terminal_with_own_keyboard());
  lisp_object list = Fframe_list();
  EXPECT_TRUE(EQ(XCAR(list), other_kb) && EQ(XCAR(XCDR(list)), b));
  // An iconified frame is not visible, so both fields change together. The visible and 0 rows
  // below differ by this frame.
  XFRAME(a)->visible = 0;
  XFRAME(a)->iconified = true;
  // The second column is the MINIFRAME argument, which sets the frames that are acceptable. From
  // f1 with nil the walk wraps to the head of the list, skips the frame of the other keyboard and
  // arrives at b.
  struct row {
    lisp_object from, miniframe;
    bool next;
    lisp_object want;
    const char *what;
  } rows[] = {
      {b, Qnil, true, a, "nil skips minibuffer-only frames"},
      {b, Qt, true, mframe, "t takes every frame"},
      {mframe, Qvisible, true, f1, "visible skips the iconified frame"},
      {mframe, make_fixnum(0), true, a, "0 takes iconified frames too"},
      {f1, Qnil, true, b, "wraps around, other keyboards skipped"},
      {a, Qnil, false, b, "previous of a skips the minibuffer-only frame"},
      {b, Qnil, false, f1, "previous wraps to the last acceptable frame"},
      {b, XFRAME(mframe)->minibuffer_window, true, mframe, "a window takes its own frame"},
  };
  for (const row &r : rows) {
    lisp_object got = r.next ? Fnext_frame(r.from, r.miniframe) : Fprevious_frame(r.from, r.miniframe);
    EXPECT_TRUE(EQ(got, r.want)) << r.what << ": " << str(Fprin1_to_string(got, Qnil, Qnil));
  }
  // A frame that asks not to be chosen is passed over.
  store(a, "no-other-frame", Qt);
  // From b the walk now skips mframe for being a minibuffer and a for its parameter, and so
  // reaches f1. The walk back from f1 skips the same two.
  EXPECT_TRUE(EQ(Fnext_frame(b, Qnil), f1));
  EXPECT_TRUE(EQ(Fprevious_frame(f1, Qnil), b));
  EXPECT_TRUE(signals_matching([] { Fnext_frame(make_fixnum(1), Qnil); }, "wrong-type-argument frame-live-p 1"));

  XFRAME(b)->visible = 2;  // obscured counts as visible
  // A tooltip frame is left out of the frame list that Lisp sees.
  XFRAME(mframe)->tooltip = true;
  EXPECT_TRUE(NILP(Fmemq(mframe, Fframe_list())));
  lisp_object visible = Fvisible_frame_list();
  EXPECT_TRUE(EQ(XCAR(visible), f1));  // the reverse of the frame list
  EXPECT_FALSE(NILP(Fmemq(b, visible)));
  EXPECT_TRUE(NILP(Fmemq(a, visible)));
  // Not visible but iconified gives the symbol icon instead of nil.
  EXPECT_TRUE(EQ(Fframe_visible_p(a), Qicon));
  EXPECT_TRUE(EQ(Fframe_visible_p(b), Qt));
}

TEST_F(Frames, PredicatesAndMetrics) {
  lisp_object live = live_frame(true), dead = make_lisp_frame(make_frame(true));
  struct frame *f = XFRAME(live);
  // A width of -1 means the child frame has none of its own, so the internal border's 3 is used
  // for it.
  f->child_frame_border_width = -1;
  f->internal_border_width = 3;
  f->parent_frame = Fselected_frame();
  f->left_fringe_width = 4;
  f->right_fringe_width = 5;
  // The calls are made while the array is built, from top to bottom. The fields must therefore be
  // set beforehand, and the row that sets the window state change must stand above the row that
  // reads it.
  struct row {
    lisp_object got;
    const char *want;
  } rows[] = {
      {Fframep(live), "t"},
      {Fframep(dead), "t"},
      {Fframep(make_fixnum(1)), "nil"},
      {Fframe_live_p(dead), "nil"},
      {Fwindow_system(dead), "nil"},
      {Fframe_native_width(live), "80"},
      {Fframe_native_height(live), "25"},
      {Fframe_char_width(live), "1"},
      {Fframe_char_height(dead), "1"},
      {Fframe_text_cols(dead), "80"},
      {Fframe_text_lines(live), "25"},
      {Fframe_internal_border_width(live), "3"},  // a child frame with no border width of its own
      {Fframe_child_frame_border_width(live), "3"},
      {Fframe_fringe_width(live), "9"},
      {Fframe_scroll_bar_width(live), "0"},
      {Fframe_pointer_visible_p(live), "t"},
      {Fframe_ancestor_p(Fselected_frame(), live), "t"},
      {Fframe_ancestor_p(live, live), "nil"},
      {Fset_frame_window_state_change(live, make_fixnum(3)), "t"},
      {Fframe_window_state_change(live), "t"},
      {Fframe__set_was_invisible(live, Qnil), "nil"},
  };
  for (const row &r : rows) EXPECT_EQ(repr(r.got), r.want);
  EXPECT_EQ(XFLOAT_DATA(Fframe_scale_factor(live)), 1.0);
  // Zero is a width of its own, unlike -1, so the child frame now has no border. Once the parent
  // is gone the frame's internal border of 3 counts again.
  f->child_frame_border_width = 0;
  EXPECT_EQ(repr(Fframe_internal_border_width(live)), "0");
  f->parent_frame = Qnil;
  EXPECT_EQ(repr(Fframe_internal_border_width(live)), "3");
  f->inhibit_vertical_resize = true;
  // Passing nil marks the frame as unfinished again and also drops the resize inhibition set just
  // before.
  Fframe_after_make_frame(live, Qnil);
  EXPECT_FALSE(f->after_make_frame || f->inhibit_vertical_resize);
  // The calls are held as functions so that they run inside the error check. The argument is the
  // dead frame, which some of them ignore in favour of a value of the wrong type.
  struct error_row {
    void (*call)(lisp_object);
    const char *error;
  } errors[] = {
      {[](lisp_object d) { Fframe_focus(d); }, "wrong-type-argument frame-live-p"},
      {[](lisp_object d) { Fframe_visible_p(d); }, "wrong-type-argument frame-live-p"},
      {[](lisp_object) { Fwindow_system(make_fixnum(2)); }, "wrong-type-argument framep 2"},
      {[](lisp_object) { Fframe_text_cols(make_fixnum(2)); }, "wrong-type-argument framep 2"},
      {[](lisp_object d) { decode_window_system_frame(d); }, "wrong-type-argument frame-live-p"},
      {[](lisp_object) { decode_window_system_frame(Qnil); }, "Window system frame should be used"},
      {[](lisp_object) { check_window_system(nullptr); }, "Window system is not in use or not initialized"},
  };
  for (const error_row &e : errors) EXPECT_TRUE(signals_matching([&] { e.call(dead); }, e.error)) << e.error;
}

TEST_F(Frames, PrintedForms) {
  struct frame *f = make_frame(true);
  lisp_object frame = make_lisp_frame(f);
  char address[32];
  // The address is part of the printed form and is known at run time only, so the expected strings
  // are put together from it.
  std::snprintf(address, sizeof address, "%p", static_cast<void *>(f));
  // The live row comes last, because attaching a terminal turns the one frame used here from dead
  // to live for the rows that follow.
  struct row {
    lisp_object name;
    bool live;
    std::string want;
  } rows[] = {
      {build_string("abc"), false, std::string("#<dead frame abc ") + address + ">"},
      {intern("sym"), false, std::string("#<dead frame sym ") + address + ">"},
      {make_fixnum(3), false, std::string("#<dead frame *INVALID*FRAME*NAME* ") + address + ">"},
      {build_string("abc"), true, std::string("#<frame abc ") + address + ">"},
  };
  for (const row &r : rows) {
    if (r.live) attach_frame(f);
    // The field is set directly, since storing the parameter would refuse a name that is not a
    // string. A symbol prints by its name, and a number is replaced by the fixed marker.
    f->name = r.name;
    EXPECT_EQ(str(Fprin1_to_string(frame, Qnil, Qnil)), r.want);
  }
}

}  // namespace
