// The X event loop on the rig's private servers: events crafted for a
// frame's window go through the handler and come out as the key events
// `read-event' returns, modifier masks follow the server's mapping (and
// crafted core maps), the read hook's keep-alive cycles through displays,
// what is not consumed reaches the toolkit, and the waits give up.
#include <gtest/gtest.h>

#include <X11/Intrinsic.h>
#include <X11/Shell.h>
#include <X11/Xatom.h>
#include <X11/keysym.h>

#include <langinfo.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "alloc.h"
#include "eval.h"
#include "frame.h"
#include "globals.h"
#include "keyboard.h"
#include "key_input.h"
#include "lisp_test_util.h"
#include "lisp_world.h"
#include "lread.h"
#include "x_frame.h"
#include "xfns.h"
#include "xterm-display.h"

namespace {

// A keycode the server's keymap leaves free, given whatever keysym a case needs.
constexpr int SPARE_KEYCODE = 250;

class XEvents : public XTerminalTest {
 protected:
  void SetUp() override {
    XTerminalTest::SetUp();
    if (!dpyinfo) return;
    ensure_atimer();  // reading events with a timeout arms the alarm
    fr = make_test_x_frame(dpyinfo);
    f = XFRAME(fr);
    select_frame_for_test();
  }
  void TearDown() override {
    if (dpyinfo) {
      drain_events();
      free_test_x_frame(fr);
    }
    Vx_meta_keysym = Qnil;
    extra_keyboard_modifiers = 0;
    Vquit_flag = Qnil;
    XTerminalTest::TearDown();
  }

  void select_frame_for_test() { value_or_error("(setq unread-command-events nil)"); }

  // Everything the server has for us, through the read hook.
  void read_pending() {
    XSync(dpyinfo->display, False);
    input_event hold;
    clear_input_event(&hold);
    while (XTread_socket(dpyinfo->terminal_, &hold) > 0) continue;
  }

  // The queued events as `read-event' gives them, switch-frame ones skipped.
  std::vector<std::string> drain_events() {
    std::vector<std::string> out;
    while (kbd_buffer_nr_stored() > 0) {
      std::string e = value_or_error("(read-event nil nil 1)");
      if (e == "nil") break;
      if (e.rfind("(switch-frame", 0) == 0) continue;
      out.push_back(e);
    }
    return out;
  }

  // Give the spare keycode KEYSYM and let the handler see the mapping change.
  void bind_spare_key(KeySym keysym) {
    KeySym syms[1] = {keysym};
    XChangeKeyboardMapping(dpyinfo->display, SPARE_KEYCODE, 1, syms, 1);
    read_pending();
  }

  XEvent key_event(int type, unsigned keycode, unsigned state, Time time) {
    XEvent e{};
    e.xkey.type = type;
    e.xkey.display = dpyinfo->display;
    e.xkey.window = FRAME_X_WINDOW(f);
    e.xkey.root = dpyinfo->root_window;
    e.xkey.keycode = keycode;
    e.xkey.state = state;
    e.xkey.time = time;
    e.xkey.same_screen = True;
    return e;
  }

  // Handle EVENT as the read hook would; the count it reports.
  int handle(const XEvent &event, int *finish = nullptr) {
    int local = 0;
    block_input();
    int n = handle_one_xevent(dpyinfo, &event, finish ? finish : &local, nullptr);
    unblock_input();
    return n;
  }

  // Press the spare key bound to KEYSYM with STATE; the events that result.
  std::vector<std::string> press(KeySym keysym, unsigned state = 0, Time time = 1000) {
    bind_spare_key(keysym);
    drain_events();
    handle(key_event(KeyPress, SPARE_KEYCODE, state, time));
    return drain_events();
  }

  lisp_object fr;
  frame *f = nullptr;
};

std::string joined(const std::vector<std::string> &v) {
  std::string s;
  for (auto &e : v) s += (s.empty() ? "" : " ") + e;
  return s;
}

TEST_F(XEvents, KeysymsAreClassified) {
  struct {
    KeySym keysym;
    unsigned state;
    const char *want;
  } cases[] = {
      {XK_a, 0, "97"},
      {XK_a, ControlMask, "1"},
      {XK_a, Mod1Mask, "134217825"},  // M-a: Alt on Mod1 is Meta here
      {0x1000041, 0, "65"},           // a Unicode keysym in ASCII
      {0x10000E9, 0, "233"},          // and beyond it
      {0x1004E2D, 0, "20013"},        // a CJK character
      {XK_F1, 0, "f1"},
      {XK_F1, ShiftMask, "S-f1"},
      {XK_Return, 0, "return"},
      {XK_KP_Enter, 0, "kp-enter"},
      {XK_dead_acute, 0, "dead-acute"},
      {XK_Shift_L, 0, ""},  // modifier keys alone make nothing
      {XK_Control_R, 0, ""},
      {XK_Num_Lock, 0, ""},
      {XK_ISO_Next_Group, 0, ""},
  };
  for (auto &c : cases)
    EXPECT_EQ(joined(press(c.keysym, c.state)), c.want) << "keysym 0x" << std::hex << c.keysym << " state " << c.state;
}

TEST_F(XEvents, KeysymTableGivesCharacters) {
  KeySym vendor = 0x1008FF12;  // a vendor keysym, a function key by default
  lisp_object key = make_fixnum(intmax_t(vendor));
  EXPECT_EQ(joined(press(vendor)), "XF86AudioMute");
  Fputhash(key, make_fixnum('x'), Vx_keysym_table);
  EXPECT_EQ(joined(press(vendor)), "120");
  Fputhash(key, make_fixnum(0x3b1), Vx_keysym_table);
  EXPECT_EQ(joined(press(vendor)), "945");
  Fremhash(key, Vx_keysym_table);
}

TEST_F(XEvents, TextWithoutAKnownKeysymArrivesAsText) {
  // Latin-1 é has no keysym of its own kind: its text, in the locale's
  // coding, is what the key gives.
  Vcharset_map_path = list1(build_string(RERID_BUILD_DIR "/etc/charsets"));
  load_shipped_lisp({"macroexp", "base", "charsets", "codings"});
  const char *codeset = nl_langinfo(CODESET);
  lisp_object saved = Vlocale_coding_system;
  Vlocale_coding_system = intern(strcmp(codeset, "UTF-8") == 0 ? "utf-8" : "latin-1");
  EXPECT_EQ(joined(press(XK_eacute)), "233") << codeset;
  EXPECT_EQ(joined(press(XK_eacute, ShiftMask)), "201");
  Vlocale_coding_system = saved;
}

TEST_F(XEvents, ExtraModifiersAndRemappedMeta) {
  extra_keyboard_modifiers = meta_modifier;
  EXPECT_EQ(joined(press(XK_b)), "134217826");
  extra_keyboard_modifiers = 0;
  Vx_meta_keysym = intern("super");
  EXPECT_EQ(joined(press(XK_b, Mod1Mask)), "8388706");  // s-b
  EXPECT_EQ(repr(x_get_keyboard_modifiers(dpyinfo)), "(0 64 0 0 8)");
  EXPECT_EQ(x_rerid_to_x_modifiers(dpyinfo, super_modifier), int(Mod1Mask | Mod4Mask));
  Vx_meta_keysym = Qnil;
  EXPECT_EQ(x_x_to_rerid_modifiers(dpyinfo, Mod1Mask | ShiftMask), int(meta_modifier | shift_modifier));
  EXPECT_EQ(x_rerid_to_x_modifiers(dpyinfo, meta_modifier | ctrl_modifier), int(Mod1Mask | ControlMask));
}

TEST_F(XEvents, QuitKeyTwiceQuickly) {
  dpyinfo->quit_keysym = XK_F12;
  dpyinfo->quit_keysym_time = 0;
  EXPECT_EQ(joined(press(XK_F12, 0, 5000)), "");
  EXPECT_TRUE(NILP(Vquit_flag)) << "one press only records its time";
  EXPECT_EQ(joined(press(XK_F12, 0, 5400)), "");
  EXPECT_TRUE(NILP(Vquit_flag)) << "400 ms is too slow";
  EXPECT_EQ(joined(press(XK_F12, 0, 5750)), "");
  EXPECT_TRUE(EQ(Vquit_flag, Qt));
  Vquit_flag = Qnil;
  dpyinfo->quit_keysym = 0;
  EXPECT_EQ(joined(press(XK_F12)), "f12");
}

// Typing hides the mouse highlight, and a frame drawn complete but not yet
// shown gets its back buffer shown at once.
TEST_F(XEvents, TypingHidesTheHighlightAndShowsTheBackBuffer) {
  x_frame_output *out = FRAME_X_OUTPUT(f);
  mouse_highlight_info *hl = &dpyinfo->mouse_highlight;
  lisp_object saved = Vmouse_highlight;
  Vmouse_highlight = make_fixnum(1);
  hl->hidden = false;
  hl->mouse_frame = f;
  hl->window = f->selected_window;
  f->garbaged = false;
  out->update_complete = true;
  out->need_buffer_flip = true;
  press(XK_a);
  EXPECT_TRUE(hl->hidden);
  EXPECT_FALSE(out->need_buffer_flip);
  // Already hidden: nothing is shown again.
  out->need_buffer_flip = true;
  press(XK_a);
  EXPECT_TRUE(out->need_buffer_flip);
  out->need_buffer_flip = false;
  hl->mouse_frame = nullptr;
  hl->window = Qnil;
  Vmouse_highlight = saved;
}

TEST_F(XEvents, KeyWithoutFrameOrReleaseMakesNothing) {
  bind_spare_key(XK_a);
  drain_events();
  XEvent e = key_event(KeyPress, SPARE_KEYCODE, 0, 10);
  e.xkey.window = dpyinfo->root_window;
  EXPECT_EQ(handle(e), 0);
  EXPECT_EQ(handle(key_event(KeyRelease, SPARE_KEYCODE, 0, 10)), 0);
  EXPECT_EQ(handle(key_event(KeyPress, SPARE_KEYCODE, 0, 10)), 1);
  EXPECT_EQ(joined(drain_events()), "97");
}

// ---------------------------------------------------------------------------
// Modifier meanings.

TEST(CoreModifierMap, RowsGiveMeanings) {
  // Keycodes 10.. each with one keysym; a row lists keycodes.
  const KeySym syms[] = {XK_Alt_L, XK_Meta_L, XK_Super_L, XK_Hyper_L, XK_Shift_Lock, XK_a};
  enum { ALT = 10, META, SUPER, HYPER, SHIFT_LOCK, LETTER };
  struct {
    std::vector<std::vector<int>> rows;  // Mod1 .. Mod5
    int meta, alt, super, hyper;
  } cases[] = {
      {{{ALT}}, 8, 0, 0, 0},                              // no Meta: Alt is Meta
      {{{META}, {ALT}}, 8, 16, 0, 0},                     // both, apart
      {{{ALT, META}}, 8, 0, 0, 0},                        // both on one row: Meta
      {{{ALT}, {}, {}, {SUPER, HYPER}}, 8, 0, 64, 0},     // the first of Super and Hyper
      {{{ALT}, {}, {}, {HYPER, SUPER}}, 8, 0, 0, 64},
      {{{ALT}, {}, {}, {SUPER}, {SUPER, HYPER}}, 8, 0, 192, 0},
      {{{ALT, SUPER}}, 8, 0, 0, 0},                       // a row with Alt is no Super
      {{{}, {}, {SHIFT_LOCK, SUPER}}, 0, 0, 0, 0},        // Shift_Lock ends the row
      {{{LETTER}, {}, {}, {HYPER}}, 0, 0, 0, 64},
  };
  for (auto &c : cases) {
    XModifierKeymap *map = XNewModifiermap(0);
    for (size_t r = 0; r < c.rows.size(); r++)
      for (int code : c.rows[r]) map = XInsertModifiermapEntry(map, KeyCode(code), int(Mod1MapIndex + r));
    x_display_info d{};
    x_modifier_meanings_from_core_map(&d, syms, 10, 15, 1, map);
    XFreeModifiermap(map);
    SCOPED_TRACE(testing::Message() << "case with " << c.rows.size() << " rows, first " << c.rows[0].size());
    EXPECT_EQ(d.meta_mod_mask, c.meta);
    EXPECT_EQ(d.alt_mod_mask, c.alt);
    EXPECT_EQ(d.super_mod_mask, c.super);
    EXPECT_EQ(d.hyper_mod_mask, c.hyper);
    EXPECT_EQ(d.shift_lock_mask, 0);
  }
}

TEST(CoreModifierMap, UnreadableMappingFallsBack) {
  x_display_info d{};
  d.alt_mod_mask = d.hyper_mod_mask = 32;
  x_modifier_meanings_from_core_map(&d, nullptr, 8, 255, 2, nullptr);
  EXPECT_EQ(d.meta_mod_mask, 8);
  EXPECT_EQ(d.super_mod_mask, 16);
  EXPECT_EQ(d.alt_mod_mask, 0);
  EXPECT_EQ(d.hyper_mod_mask, 0);
}

// xmodmap layouts, read back through the server's Xkb map after the
// mapping notifications.
TEST_F(XEvents, ModifierMappingFollowsTheServer) {
  auto xmodmap = [&](const std::string &expr) {
    ASSERT_EQ(run_command("xmodmap " + expr + " 2>&1").status, 0) << expr;
    read_pending();
  };
  std::string restore =
      "-e 'keycode 64 = Alt_L Meta_L Alt_L Meta_L' -e 'keycode 108 = Alt_R Meta_R Alt_R Meta_R' "
      "-e 'keycode 205 = NoSymbol Meta_L NoSymbol Meta_L' -e 'clear mod1' -e 'clear mod3' -e 'clear mod4' "
      "-e 'add mod1 = Alt_L Alt_R Meta_L' -e 'add mod4 = Super_L Super_R Hyper_L'";

  // The server's own layout: Alt and Meta on Mod1, Super and Hyper on Mod4.
  EXPECT_EQ(value_or_error("(x-get-modifier-masks)"), "(0 64 0 0 8)");

  // Alt alone on Mod1, no Meta anywhere: Alt gives meta.
  xmodmap("-e 'clear mod1' -e 'keycode 64 = Alt_L' -e 'keycode 108 = Alt_R' -e 'keycode 205 = NoSymbol' "
          "-e 'add mod1 = Alt_L Alt_R'");
  EXPECT_EQ(dpyinfo->meta_mod_mask, int(Mod1Mask));
  EXPECT_EQ(dpyinfo->alt_mod_mask, 0);
  EXPECT_EQ(joined(press(XK_c, Mod1Mask)), "134217827");
  EXPECT_EQ(value_or_error("(nth 4 (x-get-modifier-masks))"), "8");

  // Super and Hyper on one modifier: super.
  xmodmap("-e 'clear mod4' -e 'add mod4 = Super_L Hyper_L'");
  EXPECT_EQ(dpyinfo->super_mod_mask, int(Mod4Mask));
  EXPECT_EQ(dpyinfo->hyper_mod_mask, 0);
  EXPECT_EQ(joined(press(XK_c, Mod4Mask)), "8388707");
  EXPECT_EQ(value_or_error("(x-get-modifier-masks)"), "(0 64 0 0 8)");

  // Hyper moved to Mod3 of its own.
  xmodmap("-e 'clear mod4' -e 'add mod4 = Super_L' -e 'add mod3 = Hyper_L'");
  EXPECT_EQ(dpyinfo->super_mod_mask, int(Mod4Mask));
  EXPECT_EQ(dpyinfo->hyper_mod_mask, int(Mod3Mask));
  EXPECT_EQ(joined(press(XK_c, Mod3Mask)), "16777315");
  EXPECT_EQ(value_or_error("(x-get-modifier-masks)"), "(32 64 0 0 8)");
  xmodmap(restore);
  EXPECT_EQ(value_or_error("(x-get-modifier-masks)"), "(0 64 0 0 8)");
}

// ---------------------------------------------------------------------------
// Window lookup.

TEST_F(XEvents, WindowLookups) {
  lisp_object shell_fr = make_test_x_frame(dpyinfo, true);
  frame *sf = XFRAME(shell_fr);
  x_frame_output *sout = FRAME_X_OUTPUT(sf);
  Window shell = XtWindow(sout->shell_widget);
  Display *dpy = dpyinfo->display;
  sout->hourglass_window = XCreateWindow(dpy, shell, 0, 0, 1, 1, 0, 0, InputOnly, CopyFromParent, 0, nullptr);
  lisp_object tip_fr = make_test_x_frame(dpyinfo);
  frame *tf = XFRAME(tip_fr);
  tf->tooltip = true;
  Window plain = FRAME_X_WINDOW(f), tip = FRAME_X_WINDOW(tf);
  struct {
    Window w;
    frame *window, *any, *top, *tooltip;
  } cases[] = {
      {plain, f, f, f, nullptr},
      {shell, nullptr, sf, sf, nullptr},
      {sout->hourglass_window, sf, sf, nullptr, nullptr},
      {tip, tf, tf, tf, tf},
      {dpyinfo->root_window, nullptr, nullptr, nullptr, nullptr},
      {None, nullptr, nullptr, nullptr, nullptr},
  };
  for (auto &c : cases) {
    SCOPED_TRACE(testing::Message() << "window " << c.w);
    EXPECT_EQ(x_window_to_frame(dpyinfo, c.w), c.window);
    EXPECT_EQ(x_any_window_to_frame(dpyinfo, c.w), c.any);
    EXPECT_EQ(x_top_window_to_frame(dpyinfo, c.w), c.top);
    bool unrelated = true;
    EXPECT_EQ(x_tooltip_window_to_frame(dpyinfo, c.w, &unrelated), c.tooltip);
    EXPECT_FALSE(unrelated);
  }
  // Frames of another display are never found.
  if (const char *second = std::getenv("RERID_TEST_DISPLAY2")) {
    x_display_info *other = open_x_terminal(second);
    ASSERT_NE(other, nullptr);
    EXPECT_EQ(x_window_to_frame(other, plain), nullptr);
    EXPECT_EQ(x_any_window_to_frame(other, plain), nullptr);
  }
  XDestroyWindow(dpy, sout->hourglass_window);
  sout->hourglass_window = None;
  free_test_x_frame(tip_fr);
  free_test_x_frame(shell_fr);
}

// ---------------------------------------------------------------------------
// The loop.

TEST_F(XEvents, KeepAliveEveryHundredEmptyReadsAlternates) {
  const char *second = std::getenv("RERID_TEST_DISPLAY2");
  if (!second) GTEST_SKIP() << "needs the rig's second server";
  x_display_info *other = open_x_terminal(second);
  ASSERT_NE(other, nullptr);
  read_pending();
  XSync(other->display, False);
  Display *a = dpyinfo->display, *b = other->display;
  // Which display each empty read sent a request to (0: none).
  auto one_read = [&]() -> Display * {
    unsigned long sa = NextRequest(a), sb = NextRequest(b);
    input_event hold;
    clear_input_event(&hold);
    EXPECT_EQ(XTread_socket(dpyinfo->terminal_, &hold), 0);
    unsigned long da = NextRequest(a) - sa, db = NextRequest(b) - sb;
    EXPECT_LE(da + db, 1u);
    return da ? a : db ? b : nullptr;
  };
  Display *first = nullptr;
  for (int i = 0; i < 100 && !first; i++) first = one_read();
  ASSERT_NE(first, nullptr) << "no keep-alive within 100 empty reads";
  Display *previous = first;
  for (int round = 0; round < 3; round++) {
    for (int i = 0; i < 99; i++) ASSERT_EQ(one_read(), nullptr) << "round " << round << " read " << i;
    Display *now = one_read();
    ASSERT_NE(now, nullptr);
    EXPECT_NE(now, previous) << "the keep-alive goes to the displays in turn";
    previous = now;
  }
}

// Counts the events of one kind the toolkit dispatches to a widget.
void count_event(Widget, XtPointer data, XEvent *, Boolean *) { ++*static_cast<int *>(data); }

TEST_F(XEvents, WhatNoHandlerConsumesReachesTheToolkit) {
  lisp_object shell_fr = make_test_x_frame(dpyinfo, true);
  frame *sf = XFRAME(shell_fr);
  Widget shell = FRAME_X_OUTPUT(sf)->shell_widget;
  int property = 0, structure = 0, nonmaskable = 0, keys = 0;
  XtAddEventHandler(shell, PropertyChangeMask, False, count_event, &property);
  XtAddEventHandler(shell, StructureNotifyMask, False, count_event, &structure);
  XtAddEventHandler(shell, NoEventMask, True, count_event, &nonmaskable);
  XtAddEventHandler(shell, KeyReleaseMask, False, count_event, &keys);
  read_pending();
  property = structure = nonmaskable = keys = 0;

  XEvent e{};
  e.xany.display = dpyinfo->display;
  e.xany.window = XtWindow(shell);
  e.type = PropertyNotify;
  e.xproperty.atom = XA_WM_NAME;
  int finish = -1;
  handle(e, &finish);
  EXPECT_EQ(property, 1);
  EXPECT_EQ(finish, 0);

  XEvent c = e;
  c.type = ConfigureNotify;
  c.xconfigure.event = c.xconfigure.window = XtWindow(shell);
  c.xconfigure.width = 0;
  c.xconfigure.height = 30;
  handle(c);
  EXPECT_EQ(structure, 0) << "a configuration of width 0";
  c.xconfigure.width = 40;
  c.xconfigure.height = 0;
  handle(c);
  EXPECT_EQ(structure, 0) << "a configuration of height 0";
  c.xconfigure.height = 30;
  handle(c);
  EXPECT_EQ(structure, 1);

  XEvent n{};
  n.type = NoExpose;
  n.xnoexpose.display = dpyinfo->display;
  n.xnoexpose.drawable = XtWindow(shell);
  handle(n, &finish);
  EXPECT_EQ(finish, 2);
  EXPECT_EQ(nonmaskable, 0) << "NoExpose is kept from the toolkit";
  XEvent g{};
  g.type = GraphicsExpose;
  g.xgraphicsexpose.display = dpyinfo->display;
  g.xgraphicsexpose.drawable = XtWindow(shell);  // no frame's drawing window
  handle(g, &finish);
  EXPECT_EQ(finish, 0);
  EXPECT_EQ(nonmaskable, 1);

  XEvent k{};
  k.type = KeyRelease;
  k.xkey.display = dpyinfo->display;
  k.xkey.window = XtWindow(shell);
  handle(k);
  EXPECT_EQ(keys, 0) << "key releases are kept from the toolkit";
  free_test_x_frame(shell_fr);
}

TEST_F(XEvents, AwaitedEventClearsTheWait) {
  XEvent e{};
  e.type = ClientMessage;
  e.xclient.display = dpyinfo->display;
  e.xclient.window = FRAME_X_WINDOW(f);
  e.xclient.format = 32;
  f->wait_event_type = MapNotify;
  handle(e);
  EXPECT_EQ(f->wait_event_type, MapNotify) << "another type leaves the wait";
  f->wait_event_type = ClientMessage;
  handle(e);
  EXPECT_EQ(f->wait_event_type, 0);
}

TEST_F(XEvents, WaitForEventGivesUp) {
  lisp_object saved = Vx_wait_for_event_timeout;
  Vx_wait_for_event_timeout = make_float(0.05);
  block_input();
  x_wait_for_event(f, MapNotify);  // nothing maps this window
  EXPECT_EQ(interrupt_input_blocked, 1) << "the wait leaves the blocking as it found it";
  unblock_input();
  EXPECT_EQ(f->wait_event_type, 0);
  Vx_wait_for_event_timeout = Qnil;  // no waiting at all
  x_wait_for_event(f, MapNotify);
  EXPECT_EQ(f->wait_event_type, 0);

  // An event that arrives ends the wait: a message to the frame's own window.
  Vx_wait_for_event_timeout = make_float(30.0);
  XEvent e{};
  e.type = ClientMessage;
  e.xclient.window = FRAME_X_WINDOW(f);
  e.xclient.message_type = XA_WM_NAME;
  e.xclient.format = 32;
  XSendEvent(dpyinfo->display, FRAME_X_WINDOW(f), False, NoEventMask, &e);
  XFlush(dpyinfo->display);
  x_wait_for_event(f, ClientMessage);
  EXPECT_EQ(f->wait_event_type, 0);
  Vx_wait_for_event_timeout = saved;
}

TEST_F(XEvents, DispatchForOtherLoops) {
  bind_spare_key(XK_z);
  drain_events();
  XEvent e = key_event(KeyPress, SPARE_KEYCODE, 0, 20);
  EXPECT_EQ(x_dispatch_event(&e, dpyinfo->display), 0);
  EXPECT_EQ(joined(drain_events()), "122");
  XEvent n{};
  n.type = NoExpose;
  n.xnoexpose.display = dpyinfo->display;
  n.xnoexpose.drawable = FRAME_X_WINDOW(f);
  EXPECT_EQ(x_dispatch_event(&n, dpyinfo->display), 2);
}

}  // namespace
