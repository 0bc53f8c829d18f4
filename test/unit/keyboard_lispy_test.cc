// Lisp events made from raw input events: characters under the control and
// caps-lock rules, function keys by keysym, clicks with double and triple
// counting and drags, wheels, the other kinds, and the position lists.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "alloc.h"
#include "coding.h"
#include "data.h"
#include "eval.h"
#include "forms.h"
#include "frame.h"
#include "frame_world.h"
#include "keyboard.h"
#include "lisp_test_util.h"
#include "lisp_world.h"
#include "lread.h"
#include "process.h"
#include "rerid.h"
#include "terminal.h"
#include "timespec.h"
#include "window.h"

namespace {

// Used twice over: as the modifiers put into a raw event and as the bits expected in the integer
// that comes back, so a want such as '1' | C reads as the digit with the control bit still set.
constexpr uint32_t C = ctrl_modifier, S = shift_modifier, M = meta_modifier;

// Builds the raw event from a cleared one, so a field with no parameter here, such as part, keeps
// its cleared value until a test sets it. The coordinates become fixnums; tests of kinds that
// carry other objects in x and y overwrite them afterwards.
input_event raw(int kind, uint32_t code, uint32_t mods = 0, lisp_object where = Qnil, int x = 0, int y = 0,
                uint64_t time = 0, lisp_object arg = Qnil) {
  input_event e;
  clear_input_event(&e);
  e.kind = uint16_t(kind);
  e.code = code;
  e.modifiers = mods;
  e.x = make_fixnum(x);
  e.y = make_fixnum(y);
  e.timestamp = time;
  e.frame_or_window = where;
  e.arg = arg;
  e.device = Qt;
  return e;
}

// Takes the event by value, so whatever conversion writes into it is lost. A test that must see
// such a change passes its own event to make_lispy_event instead.
lisp_object lispy(input_event e) { return make_lispy_event(&e); }

// The printed form, frames included.
std::string show(lisp_object obj) {
  lisp_object text = Fprin1_to_string(obj, Qnil, Qnil);
  return std::string(SSDATA(text), size_t(SBYTES(text)));
}

// Fixture for conversion alone: tests hand raw events straight to make_lispy_event. Conversion
// remembers button presses from one call to the next, so tests depend on the order and times of
// their events, and the three settings that steer clicks and positions are restored after each
// test.
class LispyEvents : public window_world_test {
 protected:
  void SetUp() override {
    window_world_test::SetUp();
    saved_time = Vdouble_click_time;
    saved_fuzz = double_click_fuzz;
    saved_track = Vtrack_mouse;
    fr = selected_frame;
    lispy(raw(ascii_keystroke, 'z'));  // forget earlier presses
  }
  void TearDown() override {
    Vdouble_click_time = saved_time;
    double_click_fuzz = saved_fuzz;
    Vtrack_mouse = saved_track;
    window_world_test::TearDown();
  }
  // The event of a button-1 press or release on the selected frame.
  lisp_object click(uint32_t bit, int x, int y, uint64_t time, uint32_t mods = 0) {
    // The code is 0, which is button 1, since names count from one. The bit says press or release
    // and mods holds chord modifiers such as meta; both travel in the same modifiers word.
    return lispy(raw(mouse_click, 0, bit | mods, fr, x, y, time));
  }
  // An event that is not a list, such as a nil result or a plain key, is shown whole, so a click
  // that was dropped appears as "nil" in a failed comparison rather than tripping XCAR.
  std::string head(lisp_object event) { return CONSP(event) ? show(XCAR(event)) : show(event); }
  lisp_object fr;
  lisp_object saved_time, saved_track;
  intmax_t saved_fuzz;
};

// ---- Characters and function keys -------------------------------------------------

TEST_F(LispyEvents, CharacterKeys) {
  struct row { int kind; uint32_t code, mods; intmax_t want; };
  // Control keeps the low five bits of a letter: 'A' is 65 and 'S' is 83, giving 1 and 19. The
  // code 'x' | 0x100 is 0x178, whose low byte 0x78 is 'x' again.
  const row rows[] = {
      {ascii_keystroke, 'a', C, 1},
      {ascii_keystroke, 'A', C | S, 1 | S},         // shift is kept on the controlled letter
      {ascii_keystroke, '1', C, '1' | C},           // no control character for a digit
      {ascii_keystroke, ' ', S, ' ' | S},           // shift survives on space
      {ascii_keystroke, 'A', S, 'A'},               // and only there
      {ascii_keystroke, 'S', C, 19},                // caps lock undone for a chord
      {ascii_keystroke, 's', C | S, 19 | S},
      {ascii_keystroke, 'a', M, 'a' | M},
      {ascii_keystroke, 'x' | 0x100, 0, 'x'},       // only the low byte of an ASCII key
      {multibyte_keystroke, 0xe9, C, 0xe9 | C},     // multibyte keeps the control bit
      {multibyte_keystroke, 0x3b1, 0, 0x3b1},
  };
  for (const row &r : rows) {
    SCOPED_TRACE(r.code);
    lisp_object ev = lispy(raw(r.kind, r.code, r.mods));
    // An assertion rather than an expectation, because XFIXNUM below is meaningful just for a
    // fixnum.
    ASSERT_TRUE(FIXNUMP(ev));
    EXPECT_EQ(XFIXNUM(ev), r.want);
  }
}

TEST_F(LispyEvents, FunctionKeysByKeysym) {
  // 65294 is 0xff0e, the code of the row that wants my-key, so that name comes from this alist and
  // not from a built-in table.
  Fset(symbol_named("system-key-alist"), form("((65294 . my-key))"));
  struct row { uint32_t code, mods; const char *want; };
  // Function keys run on in sequence: 0xffbe is f1, and 34 codes later 0xffe0 is f35. A code
  // without a name is shown by number, as the low byte for 0xfe10 (16) but in full for 0x100000
  // (1048576), while 0xfe40 gives nil. Modifiers become a prefix on whichever name was found.
  const row rows[] = {
      {0xfe52, 0, "dead-circumflex"}, {0xfe62, 0, "dead-horn"}, {0xfe20, 0, "iso-lefttab"},
      {0xfe34, 0, "iso-enter"},       {0xfe40, 0, "nil"},       {0xffbe, 0, "f1"},
      {0xffbe, C, "C-f1"},            {0xffe0, 0, "f35"},       {0xffff, M, "M-delete"},
      {0xff51, S, "S-left"},          {0xfe10, 0, "key-16"},    {0xff0e, 0, "my-key"},
      {0x100000, 0, "key-1048576"},   {0xfe52, C, "C-dead-circumflex"},
  };
  for (const row &r : rows) {
    SCOPED_TRACE(r.want);
    EXPECT_EQ(show(lispy(raw(function_key, r.code, r.mods))), r.want);
  }
  // Alternating tables rebuilds the shared cache and keeps naming right.
  EXPECT_EQ(show(lispy(raw(function_key, 0xff50))), "home");
  EXPECT_EQ(show(lispy(raw(function_key, 0xfe21))), "iso-move-line-up");
  EXPECT_EQ(show(lispy(raw(function_key, 0xff50))), "home");
}

// ---- Clicks -----------------------------------------------------------------------

TEST_F(LispyEvents, PressesCountDoubleAndTripleWithinTimeAndFuzz) {
  // A count of 0 marks a single click, whose event has just the head and the position. For the
  // others the count is the third element.
  struct step { uint32_t bit; int x; uint64_t time; const char *head; intmax_t count; };
  // The count goes on past three: the fourth quick press is still named triple but carries 4. Each
  // release repeats the name and count of its own press.
  const step steps[] = {
      {down_modifier, 2, 1000, "down-mouse-1", 0},         {up_modifier, 2, 1010, "mouse-1", 0},
      {down_modifier, 2, 1100, "double-down-mouse-1", 2},  {up_modifier, 2, 1110, "double-mouse-1", 2},
      {down_modifier, 2, 1200, "triple-down-mouse-1", 3},  {up_modifier, 2, 1210, "triple-mouse-1", 3},
      {down_modifier, 2, 1300, "triple-down-mouse-1", 4},  {up_modifier, 2, 1310, "triple-mouse-1", 4},
      {down_modifier, 2, 2000, "down-mouse-1", 0},          // 690 ms: past the double-click time
      {up_modifier, 2, 2010, "mouse-1", 0},
      {down_modifier, 3, 2100, "down-mouse-1", 0},          // a cell away: outside 3/8 of a cell
      {up_modifier, 3, 2110, "mouse-1", 0},
  };
  for (const step &s : steps) {
    SCOPED_TRACE(s.time);
    lisp_object ev = click(s.bit, s.x, 1, s.time);
    EXPECT_EQ(head(ev), s.head);
    if (s.count) EXPECT_EQ(show(Fnth(make_fixnum(2), ev)), std::to_string(s.count));
    else EXPECT_EQ(XFIXNUM(Flength(ev)), 2);
  }
}

TEST_F(LispyEvents, DoubleClickTimeSettings) {
  struct row { const char *setting; uint64_t gap; bool is_double; };
  // The gap runs from press to press and must be strictly less than the setting. With "500", a gap
  // of 500 is single although the release at 101 came 499 ms before the second press. Settings
  // that are neither t nor a positive number turn doubling off.
  const row rows[] = {{"t", 1000000, true}, {"500", 499, true}, {"500", 500, false},
                      {"foo", 1, false},    {"-5", 1, false},   {"nil", 1, false}};
  for (const row &r : rows) {
    SCOPED_TRACE(r.setting);
    Vdouble_click_time = form(r.setting);
    // Forgets the previous row's presses. All rows reuse the time 100, so without this key the
    // first press here could count as a continuation of the row before.
    lispy(raw(ascii_keystroke, 'z'));
    click(down_modifier, 1, 1, 100);
    click(up_modifier, 1, 1, 101);
    EXPECT_EQ(head(click(down_modifier, 1, 1, 100 + r.gap)), r.is_double ? "double-down-mouse-1" : "down-mouse-1");
    click(up_modifier, 1, 1, 100 + r.gap);
  }
}

TEST_F(LispyEvents, KeyBetweenPressesBreaksTheDoubleClick) {
  for (int kind : {ascii_keystroke, function_key}) {
    // The second press comes 20 ms after the first in the same cell, a gap that counts as a double
    // when no key comes between, so a plain head below must be the key's doing.
    click(down_modifier, 1, 1, 100);
    click(up_modifier, 1, 1, 110);
    lispy(raw(kind, kind == function_key ? 0xffbe : 'a'));
    EXPECT_EQ(head(click(down_modifier, 1, 1, 120)), "down-mouse-1");
    click(up_modifier, 1, 1, 130);
  }
}

TEST_F(LispyEvents, ReleaseFarFromItsPressIsADrag) {
  lisp_object press = click(down_modifier, 1, 1, 100, M);
  EXPECT_EQ(head(press), "M-down-mouse-1");
  lisp_object drag = click(up_modifier, 5, 1, 200, M);  // 4 cells away: past the fuzz of 3
  EXPECT_EQ(head(drag), "M-drag-mouse-1");
  ASSERT_EQ(XFIXNUM(Flength(drag)), 3);
  // The drag carries the whole position list recorded at the press, time included, ahead of the
  // position of the release.
  EXPECT_TRUE(!NILP(Fequal(Fnth(make_fixnum(1), drag), Fnth(make_fixnum(1), press))));  // START
  // A drag forgets the press: the next press is a single one.
  EXPECT_EQ(head(click(down_modifier, 5, 1, 210)), "down-mouse-1");
  EXPECT_EQ(head(click(up_modifier, 5, 1, 220)), "mouse-1");
  double_click_fuzz = 0;  // no fuzz: every release drags
  // The time is far from the earlier clicks, so no double prefix can join the drag head. Press and
  // release share a cell, so with zero fuzz even a distance of 0 counts as movement.
  click(down_modifier, 1, 1, 5000);
  EXPECT_EQ(head(click(up_modifier, 1, 1, 5010)), "drag-mouse-1");
}

TEST_F(LispyEvents, ReleaseWithoutItsPressGivesNil) {
  EXPECT_TRUE(NILP(click(up_modifier, 1, 1, 100)));
  click(down_modifier, 1, 1, 200);
  EXPECT_FALSE(NILP(click(up_modifier, 1, 1, 210)));
  EXPECT_TRUE(NILP(click(up_modifier, 1, 1, 220)));  // the second release of one press
}

TEST_F(LispyEvents, HighButtonsGrowTheStateAndAreNamedFromTheStem) {
  // Button codes count from 0, so code 11 is mouse-12. The release must find the state stored for
  // this same high button, or it would give nil.
  lisp_object press = lispy(raw(mouse_click, 11, down_modifier, fr, 1, 1, 100));
  EXPECT_EQ(head(press), "down-mouse-12");
  EXPECT_EQ(head(lispy(raw(mouse_click, 11, up_modifier, fr, 1, 1, 110))), "mouse-12");
}

TEST_F(LispyEvents, ClickOnDeadFrameGivesNil) {
  frame *f = XFRAME(fr);
  terminal *t = f->terminal_;
  // The frame counts as dead while it has no terminal. Both events are made inside this window and
  // the terminal is put back before any check, so printing a failure and the tear-down see a whole
  // frame.
  f->terminal_ = nullptr;
  lisp_object ev = click(down_modifier, 1, 1, 100);
  lisp_object wheel_ev = lispy(raw(wheel, 0, up_modifier, fr, 1, 1, 100));
  f->terminal_ = t;
  EXPECT_TRUE(NILP(ev));
  EXPECT_TRUE(NILP(wheel_ev));
}

// ---- Wheels -----------------------------------------------------------------------

TEST_F(LispyEvents, WheelsCountTurnsAndCarryTheirArgument) {
  // The tail is what follows the head and the position, written without its parentheses; an empty
  // string means nothing follows.
  struct step { int kind; uint32_t bit; uint64_t time; const char *arg; const char *head; const char *tail; };
  // A wheel event gets its count when it repeats or when it has an argument, so wheel-left shows 1
  // although it is single. A list argument gives the amount and then a pair from its other two
  // elements, or nil when they are absent, as with (4). A bare number such as 2.5 is passed on
  // without a pair. Up and down stand for left and right on the horizontal wheel.
  const step steps[] = {
      {wheel, up_modifier, 100, "nil", "wheel-up", ""},
      {wheel, up_modifier, 150, "nil", "double-wheel-up", "2"},
      {wheel, down_modifier, 200, "nil", "wheel-down", ""},  // another wheel index
      {horizontal_wheel, up_modifier, 250, "(3 10 20)", "wheel-left", "1 3 (10 . 20)"},
      {horizontal_wheel, down_modifier, 300, "(4)", "wheel-right", "1 4 nil"},
      {horizontal_wheel, down_modifier, 320, "2.5", "double-wheel-right", "2 2.5"},
  };
  for (const step &s : steps) {
    SCOPED_TRACE(s.head);
    lisp_object ev = lispy(raw(s.kind, 0, s.bit, fr, 1, 1, s.time, form(s.arg)));
    EXPECT_EQ(head(ev), s.head);
    std::string tail = show(Fnthcdr(make_fixnum(2), ev));
    // The sum is formed before the comparison, and the comparison before the choice, so this turns
    // "()" into "nil", the way an empty list prints, and leaves other tails in their parentheses.
    EXPECT_EQ(tail, std::string("(") + s.tail + ")" == "()" ? "nil" : std::string("(") + s.tail + ")");
  }
}

// ---- The other kinds --------------------------------------------------------------

TEST_F(LispyEvents, FrameAndSpecialKinds) {
  std::string f = show(fr);
  struct row { int kind; const char *arg; std::string want; };
  // The shapes differ by kind: focus events carry the bare frame, while window-manager events wrap
  // it in a list as a position. A thread event's argument becomes the rest of the event, so (a b)
  // gives (thread-event a b), but a session argument is a single element.
  const row rows[] = {
      {delete_window, "nil", "(delete-frame (" + f + "))"},
      {iconify, "nil", "(iconify-frame (" + f + "))"},
      {deiconify, "nil", "(make-frame-visible (" + f + "))"},
      {focus_in, "nil", "(focus-in " + f + ")"},
      {focus_out, "nil", "(focus-out " + f + ")"},
      {move_frame, "nil", "(move-frame (" + f + "))"},
      {save_session, "17", "(save-session 17)"},
      {thread_event, "(a b)", "(thread-event a b)"},
      {config_changed, "font-name", "(config-changed-event font-name " + f + ")"},
      {preedit_text, "\"ab\"", "(preedit-text \"ab\")"},
      {tab_bar, "tab-1", "(tab-1 (" + f + " tab-bar))"},
      {tool_bar, "(x)", "((x) (" + f + " tool-bar))"},
      {menu_bar, "(file open)", "(file open)"},
  };
  for (const row &r : rows) {
    SCOPED_TRACE(r.want);
    EXPECT_EQ(show(lispy(raw(r.kind, 0, 0, fr, 0, 0, 0, form(r.arg)))), r.want);
  }
  EXPECT_EQ(show(lispy(raw(tab_bar, 0, C, fr, 0, 0, 0, form("tab-1")))), "(C-tab-1 (" + f + " tab-bar))");
  // A menu bar event whose argument is the frame itself stands for the bar as a whole and gives
  // (menu-bar); any other argument, as in the table, is returned as the event.
  EXPECT_EQ(show(lispy(raw(menu_bar, 0, 0, fr, 0, 0, 0, fr))), "(menu-bar)");
  lisp_object win = XFRAME(fr)->selected_window;
  // For this kind the frame_or_window field holds a window, not a frame.
  EXPECT_EQ(show(lispy(raw(select_window_event, 0, 0, win))), "(select-window (" + show(win) + "))");
  add_user_signal(SIGUSR1, "sigusr1");  // as start-up registers it
  EXPECT_EQ(show(lispy(raw(user_signal, SIGUSR1))), "sigusr1");
  EXPECT_EQ(show(lispy(raw(no_event, 0))), "nil");
}

TEST_F(LispyEvents, HelpEchoIsClearedAsItIsConverted) {
  input_event e = raw(help_echo, 0, 0, fr, 0, 0, 42, form("obj"));
  // For help events x holds the window and y the help text, in place of coordinates, and the
  // timestamp field supplies the last element, 42 here. They replace the fixnums that raw put
  // there.
  e.x = XFRAME(fr)->selected_window;
  e.y = form("\"help me\"");
  // Called directly, not through lispy, because the check on e.kind needs the very event that
  // conversion changed.
  lisp_object ev = make_lispy_event(&e);
  EXPECT_EQ(show(ev), "(help-echo " + show(fr) + " \"help me\" " + show(e.x) + " obj 42)");
  EXPECT_EQ(e.kind, no_event);
  e = raw(help_echo, 0, 0, fr);
  e.x = fr;  // not a window: no window in the event
  EXPECT_EQ(show(Fnth(make_fixnum(3), make_lispy_event(&e))), "nil");
}

TEST_F(LispyEvents, PointerKindsCarryTheirPositions) {
  std::string f = show(fr);
  // Far below the windows: a frame position.
  int y = 1000;
  // Touch events put the touch id in front of the position's own elements, giving (9 FRAME nil
  // ...), so they use inner without its parentheses; the other kinds nest the complete position.
  std::string inner = f + " nil (3 . 1000) 77", pos = "(" + inner + ")";
  input_event sb = raw(scroll_bar_click, 0, up_modifier, fr, 3, 4, 77);
  // The part is a number that becomes a symbol at the end of the position: 2 is handle, and 16
  // below is rightmost.
  sb.part = 2;
  EXPECT_EQ(show(make_lispy_event(&sb)), "(mouse-1 (" + f + " vertical-scroll-bar (3 . 4) 77 handle))");
  sb = raw(horizontal_scroll_bar_click, 2, down_modifier, fr, 3, 4, 77);
  sb.part = 16;
  EXPECT_EQ(show(make_lispy_event(&sb)), "(down-mouse-3 (" + f + " horizontal-scroll-bar (3 . 4) 77 rightmost))");
  EXPECT_EQ(show(lispy(raw(drag_n_drop, 0, 0, fr, 3, y, 77, form("(file \"/x\")")))),
            "(drag-n-drop " + pos + " (file \"/x\"))");
  EXPECT_EQ(show(lispy(raw(touch_end, 0, 0, fr, 3, y, 77))), "(touch-end " + pos + ")");
  EXPECT_EQ(show(lispy(raw(touchscreen_begin, 0, 0, fr, 3, y, 77, make_fixnum(9)))),
            "(touchscreen-begin (9 " + inner + "))");
  // The 1 in the modifiers is not a key here: it comes out as the trailing t.
  EXPECT_EQ(show(lispy(raw(touchscreen_end, 0, 1, fr, 3, y, 77, make_fixnum(9)))),
            "(touchscreen-end (9 " + inner + ") t)");
  EXPECT_EQ(show(lispy(raw(pinch, 0, 0, fr, 3, y, 77, form("(1.0 2.0 1.5 0.0)")))),
            "(pinch " + pos + " 1.0 2.0 1.5 0.0)");
  EXPECT_EQ(show(lispy(raw(pinch, 0, C, fr, 3, y, 77, Qnil))), "(C-pinch " + pos + ")");
  // Touch points are pushed, so the list comes out reversed; the menu bar's point is left out.
  menu_bar_touch_id = make_fixnum(5);
  // Each point is given as (X Y ID) and comes out with its id first. Point 5 matches
  // menu_bar_touch_id and is dropped; when it is the sole point, as in the next check, nothing is
  // left and the whole event is nil.
  EXPECT_EQ(show(lispy(raw(touchscreen_update, 0, 0, fr, 0, 0, 77,
                           form("((3 1000 1) (4 1000 5) (6 1000 2))")))),
            "(touchscreen-update ((2 " + f + " nil (6 . 1000) 77) (1 " + inner + ")))");
  EXPECT_TRUE(NILP(lispy(raw(touchscreen_update, 0, 0, fr, 0, 0, 77, form("((4 1000 5))")))));
  menu_bar_touch_id = Qnil;
}

using LispyEventsDeathTest = LispyEvents;

TEST_F(LispyEventsDeathTest, KindsThatNeverReachConversionEndTheProgram) {
  // In this style the child process runs the test again from its start to reach the statement,
  // rather than carrying on from a fork in the middle of it.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  for (int kind : {int(unused_event_kind_4), int(selection_request), int(selection_clear),
                   int(menu_bar_activate), int(monitors_changed), 36}) {
    SCOPED_TRACE(kind);
    EXPECT_DEATH(lispy(raw(kind, 0, 0, fr)), "never reaches conversion");
  }
  // A click or wheel needs one of the two bits to choose its name, so having neither ends the
  // program instead of giving nil.
  EXPECT_DEATH(click(0, 1, 1, 100), "without up or down bit");
  EXPECT_DEATH(lispy(raw(wheel, 0, 0, fr, 1, 1, 100)), "without up or down bit");
}

// ---- Positions --------------------------------------------------------------------

TEST_F(LispyEvents, FramelessPositionsFollowTrackMouse) {
  struct row { const char *track; const char *want; };
  // Without a frame the coordinates are replaced by 0 and 0, unless track-mouse is drag-source,
  // which lets 7 and 8 through.
  const row rows[] = {{"nil", "(nil nil (0 . 0) 5)"}, {"t", "(nil nil (0 . 0) 5)"},
                      {"dragging", "(nil nil (0 . 0) 5)"}, {"drag-source", "(nil nil (7 . 8) 5)"}};
  for (const row &r : rows) {
    Vtrack_mouse = form(r.track);
    EXPECT_EQ(show(make_lispy_position(nullptr, make_fixnum(7), make_fixnum(8), 5)), r.want);
  }
  // A time beyond the fixnum range stays exact.
  EXPECT_EQ(show(Fnth(make_fixnum(3), make_lispy_position(nullptr, make_fixnum(0), make_fixnum(0), UINT64_MAX))),
            "18446744073709551615");
}

TEST_F(LispyEvents, TextFrameTabBarLinesAreTheTabBarArea) {
  frame *f = XFRAME(fr);
  int saved_tab = f->tab_bar_lines, saved_menu = f->menu_bar_lines;
  // One menu bar line takes row 0, which moves the tab bar to row 1. Both positions are made under
  // these settings, and the frame's own line counts are restored before anything is checked.
  f->menu_bar_lines = 1;
  f->tab_bar_lines = 1;
  std::string fs = show(fr);
  lisp_object on_bar = make_lispy_position(f, make_fixnum(4), make_fixnum(1), 9);
  lisp_object on_menu = make_lispy_position(f, make_fixnum(4), make_fixnum(0), 9);
  f->tab_bar_lines = saved_tab;
  f->menu_bar_lines = saved_menu;
  EXPECT_EQ(show(on_bar), "(" + fs + " tab-bar (4 . 1) 9)");
  EXPECT_NE(show(Fnth(make_fixnum(1), on_menu)), "tab-bar");
}

TEST_F(LispyEvents, PositionOverAWindowNamesIt) {
  lisp_object win = XFRAME(fr)->selected_window;
  lisp_object pos = make_lispy_position(XFRAME(fr), make_fixnum(2), make_fixnum(1), 9);
  // A position over a window has ten elements, against four for the frame positions above, but the
  // time is the fourth in both.
  ASSERT_EQ(XFIXNUM(Flength(pos)), 10);
  EXPECT_TRUE(EQ(XCAR(pos), win));
  EXPECT_EQ(show(Fnth(make_fixnum(3), pos)), "9");
}

// ---- Fetching from the main queue -------------------------------------------------

class Fetching : public LispyEvents {
 protected:
  // The ring must start empty because tests check how many events remain in it. With no last event
  // frame, an event on the selected frame is delivered at once, without a switch-frame before it,
  // and most expected values count on that.
  void SetUp() override {
    LispyEvents::SetUp();
    empty_ring();
    internal_last_event_frame = Qnil;
    saved_extra = extra_keyboard_modifiers;
  }
  // The tests here change the hook, the single-keyboard lock and the current keyboard, all of them
  // global, so they are reset before the base class takes its world down.
  void TearDown() override {
    empty_ring();
    extra_keyboard_modifiers = saved_extra;
    Vunread_command_events = Qnil;
    x_handle_selection_event_hook = nullptr;
    single_kboard = false;
    current_kboard = initial_kboard;
    LispyEvents::TearDown();
  }
  static void empty_ring() {
    input_event e;
    while (kbd_buffer_fetch(&e)) {}
  }
  static void store(input_event e) { kbd_buffer_store_event(&e); }
  // A deadline already in the past, so that no read ever waits.
  static struct timespec passed() { return timespec_sub(current_timespec(), timespec{1, 0}); }
  // Twenty milliseconds: late enough that a stored event is still fetched, and a bound on the wait
  // in tests that expect nil.
  static struct timespec soon() { return timespec_add(current_timespec(), timespec{0, 20000000}); }
  // One call gives one event, or nil if none came in time or the fetch dealt with the event
  // itself. The keyboard is reported through a local when the caller does not ask for it.
  lisp_object fetch(kboard **kb = nullptr) {
    kboard *k;
    struct timespec d = soon();
    return kbd_buffer_fetch_event(kb ? kb : &k, nullptr, &d);
  }
  intmax_t saved_extra;
};

TEST_F(Fetching, KeystrokeOnAnotherFrameFirstSwitchesFrames) {
  lisp_object other = live_frame(true);
  store(raw(ascii_keystroke, 'a', 0, other));
  EXPECT_EQ(show(fetch()), "(switch-frame " + show(other) + ")");
  EXPECT_EQ(show(fetch()), "97");  // the same slot, now on the last event frame
  EXPECT_TRUE(EQ(Vlast_event_frame, other));
  // Frame events skip the switch: they are converted as they stand.
  lisp_object third = live_frame(true);
  store(raw(focus_in, 0, 0, third));
  EXPECT_EQ(show(fetch()), "(focus-in " + show(third) + ")");
  EXPECT_EQ(kbd_buffer_nr_stored(), 0);
}

TEST_F(Fetching, KindsTheFetchConsumesItself) {
  // Static, because a lambda without captures is what converts to the plain function pointer of
  // the hook, and it can still reach static storage. It adds up the codes, 5 and 7, so 12 shows
  // that both events arrived.
  static int handled;
  handled = 0;
  x_handle_selection_event_hook = [](const input_event *e) { handled += int(e->code); };
  store(raw(selection_request, 5, 0, fr));
  store(raw(selection_clear, 7, 0, fr));
  EXPECT_TRUE(NILP(fetch()));
  EXPECT_TRUE(NILP(fetch()));
  EXPECT_EQ(handled, 12);
  eval_text("(setq display-monitors-changed-functions (list (lambda (a) (setq fetch-test-monitors a))))", true);
  store(raw(monitors_changed, 0, 0, fr, 0, 0, 0, form("term-1")));
  EXPECT_TRUE(NILP(fetch()));
  EXPECT_EQ(show(eval_text("fetch-test-monitors", true)), "term-1");
  store(raw(menu_bar_activate, 0, 0, fr));  // no hook on this terminal: just consumed
  EXPECT_TRUE(NILP(fetch()));
  EXPECT_EQ(kbd_buffer_nr_stored(), 0);
}

TEST_F(Fetching, StringOfTextIsDeliveredOneCharacterPerFetchFromOneSlot) {
  for (bool marked : {true, false}) {
    SCOPED_TRACE(marked);
    // Marked text is taken as it stands; other text is decoded from the locale's coding.
    lisp_object text = marked ? make_string("x\xc3\xa9z", 4) : make_unibyte_string("x\xc3\xa9z", 4);
    if (marked) Fput_text_property(make_fixnum(0), make_fixnum(3), symbol_named("coding"), Qt, text);
    if (NILP(Fcoding_system_p(symbol_named("utf-8"))))
      eval_text("(define-coding-system-internal 'utf-8 117 'utf-8 '(unicode) nil nil nil nil nil nil nil nil nil nil)",
                true);
    Vlocale_coding_system = symbol_named("utf-8");
    store(raw(multibyte_keystroke, 0, 0, fr, 0, 0, 0, text));
    std::vector<std::string> got;
    for (int i = 0; i < 3; i++) {
      got.push_back(show(fetch()));
      // The slot stays in the ring until its last character is taken, so the count reads 1, 1 and
      // then 0.
      EXPECT_EQ(kbd_buffer_nr_stored(), i < 2 ? 1 : 0);
    }
    EXPECT_EQ(got, (std::vector<std::string>{"120", "233", "122"}));
  }
  Vlocale_coding_system = Qnil;
  // An empty string has no character to deliver: the fetch gives nil, yet the slot must still be
  // freed or it would block the ring.
  store(raw(multibyte_keystroke, 0, 0, fr, 0, 0, 0, make_string("", 0)));
  EXPECT_TRUE(NILP(fetch()));
  EXPECT_EQ(kbd_buffer_nr_stored(), 0);
}

TEST_F(Fetching, PinchesOfOneGestureArriveAsOne) {
  // Offsets and angles add up over the five events, 5 * 0.5 = 2.5 and 5 * 1.0 = 5.0, with the
  // angle brought down from 500 to 140. The scale is not accumulated and stays 2.0. The event with
  // zero changes and scale 1.0 starts a new gesture, so it is not merged.
  for (int i = 0; i < 5; i++) store(raw(pinch, 0, 0, fr, 1, 1000, 10, form("(0.5 1.0 2.0 100.0)")));
  store(raw(pinch, 0, 0, fr, 1, 1000, 10, form("(0.0 0.0 1.0 0.0)")));  // a new gesture
  lisp_object ev = fetch();
  EXPECT_EQ(show(Fnthcdr(make_fixnum(2), ev)), "(2.5 5.0 2.0 140.0)");  // 500 degrees, turned once
  EXPECT_EQ(show(Fnthcdr(make_fixnum(2), fetch())), "(0.0 0.0 1.0 0.0)");
  EXPECT_EQ(kbd_buffer_nr_stored(), 0);
}

TEST_F(Fetching, ExtraKeyboardModifiers) {
  struct row { intmax_t extra; intmax_t want; };
  // A control character as the extra value acts as the control key: 24 turns 'a' into 1, just as
  // ctrl_modifier does, and 24 itself does not show in the result.
  const row rows[] = {{0, 'a'}, {24, 1}, {meta_modifier, 'a' | meta_modifier},
                      {ctrl_modifier, 1}, {0x80, 'a' | 0x80}, {'a', 'a'}};
  for (const row &r : rows) {
    SCOPED_TRACE(r.extra);
    extra_keyboard_modifiers = r.extra;
    store(raw(ascii_keystroke, 'a', 0, fr));
    struct timespec d = soon();
    EXPECT_EQ(show(read_main_event(&d, nullptr)), std::to_string(r.want));
  }
}

TEST_F(Fetching, PassedDeadlineGivesNilWithoutTakingTheEvent) {
  store(raw(ascii_keystroke, 'a', 0, fr));
  // read_main_event looks at the deadline before the ring, so the waiting key stays stored. The
  // second half asks the lower function with an empty ring, where a passed deadline must end the
  // call rather than wait.
  struct timespec d = passed();
  EXPECT_TRUE(NILP(read_main_event(&d, nullptr)));
  EXPECT_EQ(kbd_buffer_nr_stored(), 1);
  empty_ring();
  kboard *kb;
  EXPECT_TRUE(NILP(kbd_buffer_fetch_event(&kb, nullptr, &d)));
}

TEST_F(Fetching, UnreadEventsComeFirst) {
  store(raw(ascii_keystroke, 'a', 0, fr));
  Vunread_command_events = form("(98)");
  EXPECT_EQ(show(fetch()), "98");
  EXPECT_EQ(show(fetch()), "97");
}

TEST_F(Fetching, HoldIsReleasedBelowAQuarterOfTheRing) {
  for (int i = 0; i < 10; i++) store(raw(ascii_keystroke, 'a', 0, fr));
  // The hold is set by hand, not by filling the ring. The fetch leaves nine events, few enough for
  // it to lift the hold.
  hold_keyboard_input();
  fetch();
  EXPECT_FALSE(kbd_on_hold_p());
}

TEST_F(Fetching, AnotherKeyboardsEventGoesToItsQueue) {
  terminal *t = terminal_with_own_keyboard();
  lisp_object other = live_frame(true, t);
  kboard *kb = t->kboard_;
  kb->event_queue = Qnil;
  kb->event_queue_has_data = false;
  store(raw(ascii_keystroke, 'q', 0, other));
  struct timespec d = soon();
  // -2 says that input moved to another keyboard. Just the frame switch has been queued there so
  // far; the 'q' is still in the ring.
  EXPECT_EQ(show(read_main_event(&d, nullptr)), "-2");
  EXPECT_EQ(current_kboard, kb);
  EXPECT_TRUE(kb->event_queue_has_data);
  EXPECT_EQ(show(kb->event_queue), "((switch-frame " + show(other) + "))");
  // Locked to one keyboard, the other's event waits and this one's is read.
  current_kboard = initial_kboard;
  // The read now passes over 'q' (113) and 'r' (114), moving both to the other keyboard's queue in
  // order, and returns 's' (115) without changing the current keyboard.
  single_kboard = true;
  store(raw(ascii_keystroke, 'r', 0, other));
  store(raw(ascii_keystroke, 's', 0, fr));
  d = soon();
  EXPECT_EQ(show(read_main_event(&d, nullptr)), "115");
  EXPECT_EQ(current_kboard, initial_kboard);
  // The slot that gave the switch stayed queued and followed it.
  EXPECT_EQ(show(kb->event_queue), "((switch-frame " + show(other) + ") 113 114)");
}

TEST_F(Fetching, BatchInputIsStandardInputByteByByte) {
  // Standard input is swapped for a pipe, with a duplicate kept to restore it. Once descriptor 0
  // refers to the read end, the original descriptor is no longer needed.
  int saved_stdin = dup(0), fds[2];
  ASSERT_EQ(pipe(fds), 0);
  dup2(fds[0], 0);
  close(fds[0]);
  bool saved_batch = noninteractive;
  noninteractive = true;
  struct timespec late = passed();
  lisp_object before = batch_read_byte(&late);  // nothing written: the deadline wins
  lisp_object waited = fetch();
  ASSERT_EQ(write(fds[1], "hi", 2), 2);
  // Closing the last write end lets the reader see end of input after the two bytes. It gives -1,
  // and gives it again on every further read tried here.
  close(fds[1]);
  // Separate declarators are evaluated from left to right, so h surely gets the first byte. Calls
  // written as arguments of list4 would have no fixed order.
  lisp_object h = fetch(), i = fetch(), end = fetch(), again = fetch();
  noninteractive = saved_batch;
  dup2(saved_stdin, 0);
  close(saved_stdin);
  EXPECT_TRUE(NILP(before));
  EXPECT_TRUE(NILP(waited));
  EXPECT_EQ(show(list4(h, i, end, again)), "(104 105 -1 -1)");
}

// ---- Assembling a text terminal's bytes ------------------------------------------

// The events a terminal's BYTES give under CODING and META_MODE, fed one at a
// time as the reader does: each inner list is what one read returns at once.
std::string assemble(const char *coding_name, int meta_mode, const std::vector<int> &bytes) {
  coding_system c{};
  setup_coding_system(symbol_named(coding_name), &c);
  lisp_object events[TTY_DECODE_MAX_EVENTS];
  int n = 0;
  std::string out;
  for (int b : bytes) {
    events[n++] = make_fixnum(b);
    int held;
    // While this returns false the bytes remain in events, and the next one is added after them.
    // held is read just after a true return.
    if (!tty_decode_keystrokes(&c, meta_mode, events, &n, &held)) continue;
    out += "(";
    for (int i = 0; i < n; i++) out += (i ? " " : "") + std::to_string(XFIXNUM(events[i]));
    out += ")";
    // The finished events fill the first n places and the held bytes follow them, so those move to
    // the front for the next round. After 0xc3 0xc3, the first is delivered as a raw byte and the
    // second is kept, to be completed by 0xa9.
    for (int i = 0; i < held; i++) events[i] = events[n + i];
    n = held;
  }
  return out + (n ? "+held" : "");
}

TEST(TtyDecoding, BytesAssembleUnderEachMetaMode) {
  ensure_lisp_world();
  for (const char *def :
       {"(define-coding-system-internal 'kb-u8 117 'utf-8 '(unicode) nil nil nil nil nil nil nil nil nil nil)",
        "(define-coding-system-internal 'kb-raw 114 'raw-text nil nil nil nil nil nil nil nil nil nil)"})
    eval_text(def, true);
  // 0x69 is 0xe9 without bit 7. In mode 3 the two UTF-8 bytes are first decoded to 0xe9 and then
  // bit 7 becomes meta, whereas mode 0 strips each byte before decoding: 0xc3 gives 67 and 0xa9
  // gives 41.
  const std::string meta = std::to_string(meta_modifier | 0x69);
  struct row { const char *coding; int mode; std::vector<int> bytes; std::string want; };
  const row rows[] = {
      {"kb-u8", 2, {0xc3, 0xa9}, "(233)"},              // one character from two bytes
      {"kb-u8", 3, {0xc3, 0xa9}, "(" + meta + ")"},     // bit 7 is meta
      {"kb-u8", 2, {'a', 0xe2, 0x82, 0xac}, "(97)(8364)"},
      {"kb-u8", 0, {0xc3, 0xa9}, "(67)(41)"},           // parity stripped: plain ASCII
      {"kb-u8", 1, {0xc3}, "(195)"},                    // not a byte in 7-bit mode: as it is
      {"kb-u8", 2, {0xc3}, "+held"},
      {"kb-u8", 2, {0xf0, 0x9f, 0x98}, "+held"},
      // A lead byte cut short is a raw byte, and the byte that ended it starts anew.
      {"kb-u8", 2, {0xc3, 0xc3, 0xa9}, "(4194243)(233)"},
      {"kb-u8", 2, {0xc3, 'a'}, "(4194243 97)"},
      {"kb-raw", 0, {0xe9}, "(105)"},
      {"kb-raw", 2, {0xe9}, "(233)"},
      {"kb-raw", 3, {0xe9, 'a'}, "(" + meta + ")(97)"},
  };
  for (const row &r : rows) {
    SCOPED_TRACE(r.want);
    EXPECT_EQ(assemble(r.coding, r.mode, r.bytes), r.want);
  }
}

}  // namespace
