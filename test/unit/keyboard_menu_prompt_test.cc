// Menu prompting while a key is read: the echo-area menu line over a given
// frame width, paging by the more-character, the key typed as the answer,
// menu keys recorded as typed, and the popup path as far as popups go.
#include <gtest/gtest.h>

#include <string>

#include "alloc.h"
#include "eval.h"
#include "forms.h"
#include "frame.h"
#include "frame_world.h"
#include "key_input.h"
#include "keyboard.h"
#include "keymap.h"
#include "lisp_test_util.h"
#include "lisp_world.h"
#include "rerid.h"

namespace {

lisp_object type_b() {
  store_ascii_key('b', selected_frame);
  return Qnil;
}
TEST_SUBR(Stype_b, 0, type_b);

class MenuPrompt : public window_world_test {
 protected:
  static void SetUpTestSuite() {
    ensure_lisp_world();
    ensure_atimer();  // the reader polls the keyboard by a timer signal
  }
  void SetUp() override {
    window_world_test::SetUp();
    load_shipped_lisp({"macroexp", "base", "timers", "commands", "input", "keymaps"});
    saved_batch = noninteractive;
    noninteractive = false;  // keys come from the ring alone, never from standard input
    saved_cols = XFRAME(selected_frame)->text_cols;
    saved_more = Vmenu_prompt_more_char;
    // Key equivalents of the items are looked up in maps of our own.
    saved_global = current_global_map;
    eval_text("(progn (use-global-map (make-sparse-keymap)) (use-local-map nil)"
              " (setq minor-mode-map-alist nil overriding-local-map nil))",
              true);
    Fdiscard_input();
  }
  void TearDown() override {
    noninteractive = saved_batch;
    XFRAME(selected_frame)->text_cols = saved_cols;
    Vmenu_prompt_more_char = saved_more;
    menu_prompting = true;
    current_global_map = saved_global;  // nil in this world, which use-global-map refuses
    Fdiscard_input();
    window_world_test::TearDown();
  }
  void keys(const std::string &typed) {
    for (unsigned char c : typed) store_ascii_key(c, selected_frame);
  }
  // The menu for the keymap written in MAP on a frame whose menu lines get
  // WIDTH columns, answered by TYPED: the value and the lines shown.
  struct answer {
    std::string value, lines;
  };
  answer menu(const char *map, int width, const std::string &typed) {
    lisp_object keymap = eval_text(map, true);
    XFRAME(selected_frame)->text_cols = width + 4;
    keys(typed);
    testing::internal::CaptureStderr();
    lisp_object value = read_char_echo_area_menu(-1, keymap);
    std::string lines = testing::internal::GetCapturedStderr();
    return {repr(value), lines};
  }
  bool saved_batch;
  int saved_cols;
  lisp_object saved_more, saved_global;
};

TEST_F(MenuPrompt, TheMenuLine) {
  struct row {
    const char *map;
    int width;
    const char *line;
  } rows[] = {
      // An item bound to the letter its name starts with shows the name
      // alone, another shows its key; the prompt string itself is no item.
      {"'(keymap \"Files\" (111 \"Open\" . open) (120 \"Save\" . save))", 60, "Files: Open, x = Save"},
      // Either case of the key matches the name's first letter.
      {"'(keymap \"K\" (88 \"xray\" . x) (121 \"Yes\" . y))", 60, "K: xray, Yes"},
      {"'(keymap \"K\" (1 \"Begin\" . b) (27 \"Escape\" . e))", 60, "K: C-a = Begin, ESC = Escape"},
      // Buttons carry their state; the key is matched against the bare name.
      {"'(keymap \"Opt\" (97 menu-item \"alpha\" a :button (:radio . t))"
       " (98 menu-item \"beta\" b :button (:radio . nil))"
       " (103 menu-item \"gamma\" g :button (:toggle . t)) (100 menu-item \"delta\" d :button (:toggle . nil)))",
       60, "Opt: (*) alpha, ( ) beta, [X] gamma, [ ] delta"},
      // Hidden items, non-character events and non-items are left out.
      {"'(keymap \"H\" (97 menu-item \"alpha\" a :visible nil) (f1 \"Help\" . h) (98 . bare) (99 \"cat\" . c))", 60,
       "H: cat"},
      // A dense vector's slots are the events; the list goes on after it.
      {"(let ((v (make-vector 100 nil))) (aset v 99 '(\"cat\" . c)) (aset v 50 '(\"two\" . two))"
       " (list 'keymap \"V\" v '(100 \"dog\" . d)))",
       60, "V: 2 = two, cat, dog"},
      // The parent keymap's items follow.
      {"(let ((m (list 'keymap \"P\" '(97 \"apple\" . a)))) (set-keymap-parent m '(keymap (98 \"bean\" . b))) m)",
       60, "P: apple, bean"},
      // A first item wider than the line is cut at the width.
      {"'(keymap \"N\" (120 \"abcdefghijklmnop\" . a))", 12, "N: x = abcde"},
      {"'(keymap \"N\" (97 \"abcdefghijklmnop\" . a))", 8, "N: abcde"},
      // Even its key may leave no room for the name.
      {"'(keymap \"N\" (120 \"abcdefghijklmnop\" . a))", 6, "N: x = "},
  };
  for (const row &r : rows) {
    answer got = menu(r.map, r.width, "q");
    EXPECT_EQ(got.value, "113") << r.map;
    EXPECT_EQ(got.lines, std::string(r.line) + "\n") << r.map;
  }
}

TEST_F(MenuPrompt, TheMoreCharacterTurnsThePage) {
  const char *map = "'(keymap \"M\" (97 \"alpha\" . a) (98 \"bravo\" . b) (99 \"charlie\" . c) (100 \"delta\" . d))";
  const char *first = "M: alpha, bravo...\n", *second = "M: charlie, delta\n";
  // "M: alpha, bravo" is 15 columns and charlie would need 24 of 20.  SPC
  // and its control character NUL both turn the page; after the last page
  // the items start again; any other key is the answer.
  answer got = menu(map, 20, std::string(" \0 q", 4));
  EXPECT_EQ(got.value, "113");
  EXPECT_EQ(got.lines, std::string(first) + second + first + second);
  // Another more-character: SPC is then an answer like any other key.
  Vmenu_prompt_more_char = make_fixnum('n');
  got = menu(map, 20, "n ");
  EXPECT_EQ(got.value, "32");
  EXPECT_EQ(got.lines, std::string(first) + second);
  // A non-character more-character turns no page.
  Vmenu_prompt_more_char = Qnil;
  got = menu(map, 20, std::string("\0", 1));
  EXPECT_EQ(got.value, "0");
  // Items hidden by the time the page turns leave an empty line, not an
  // endless search for something to show.
  Vmenu_prompt_more_char = make_fixnum(' ');
  eval_text("(setq mt-shown 0)", true);
  got = menu("'(keymap \"V\" (97 menu-item \"alpha\" a :visible (< (setq mt-shown (1+ mt-shown)) 2)))", 20, " q");
  EXPECT_EQ(got.value, "113");
  EXPECT_EQ(got.lines, "V: alpha\nV: \n");
}

TEST_F(MenuPrompt, NoMenuWithoutAPromptOrWithMenuPromptingOff) {
  keys("q");
  testing::internal::CaptureStderr();
  EXPECT_EQ(repr(read_char_echo_area_menu(-1, eval_text("'(keymap (97 \"alpha\" . a))", true))), "nil");
  menu_prompting = false;
  EXPECT_EQ(repr(read_char_echo_area_menu(-1, eval_text("'(keymap \"P\" (97 \"alpha\" . a))", true))), "nil");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST_F(MenuPrompt, AMacroBeingDefinedGetsTheAnswerOnly) {
  Fstart_kbd_macro(Qnil, Qnil);
  kboard *kb = current_kboard;
  lisp_object *start = kb->macro_fill;
  answer got = menu("'(keymap \"M\" (97 \"alpha\" . a) (98 \"bravo\" . b) (99 \"charlie\" . c))", 12, " b");
  EXPECT_EQ(got.value, "98");
  EXPECT_FALSE(NILP(KVAR(kb, Vdefining_kbd_macro)));
  ASSERT_EQ(kb->macro_fill - start, 1);
  EXPECT_EQ(repr(*start), "98");
  KVAR(kb, Vdefining_kbd_macro) = Qnil;
}

TEST_F(MenuPrompt, ReadCharAnswersAPromptKeymapFromTheMenuLine) {
  // The menu is offered only while no input is pending: the key comes from
  // an idle timer, which runs once the menu's own read waits.
  lisp_object timer = eval_text("(vector nil 0 0 0 nil nil nil t 0 nil)", true);
  ASET(timer, 5, subr_object(Stype_b));
  Vtimer_idle_list = list1(timer);
  lisp_object map = eval_text("'(keymap \"Pick\" (97 \"alpha\" . a) (98 \"bravo\" . b))", true);
  XFRAME(selected_frame)->text_cols = 64;
  testing::internal::CaptureStderr();
  lisp_object c = read_char(-1, map, make_fixnum('x'), nullptr, nullptr);
  std::string lines = testing::internal::GetCapturedStderr();
  Vtimer_idle_list = Qnil;
  EXPECT_EQ(repr(c), "98");
  EXPECT_NE(lines.find("Pick: alpha, bravo\n"), std::string::npos) << lines;
}

TEST_F(MenuPrompt, AMenuKeyIsRecordedAsTyped) {
  uintmax_t events = num_input_events;
  record_menu_key(eval_text("'menu-choice", true));
  EXPECT_EQ(repr(Vlast_input_event), "menu-choice");
  EXPECT_EQ(num_input_events, events + 1);
  lisp_object lossage = Frecent_keys(Qnil);
  ASSERT_GT(ASIZE(lossage), 0);
  EXPECT_EQ(repr(AREF(lossage, ASIZE(lossage) - 1)), "menu-choice");
  lisp_object keys = Fthis_command_keys();
  ASSERT_GT(ASIZE(keys), 0);
  EXPECT_EQ(repr(AREF(keys, ASIZE(keys) - 1)), "menu-choice");
}

TEST_F(MenuPrompt, APopupIsOfferedOnlyAfterAMouseEvent) {
  lisp_object map = eval_text("'(keymap \"Pick\" (97 \"alpha\" . a))", true);
  lisp_object click = eval_text("(list 'mouse-1 (list (selected-window) 1 '(0 . 0) 0))", true);
  struct row {
    lisp_object previous;
    bool prompting;
    const char *value;
    bool used;
  } rows[] = {
      {make_fixnum('x'), true, "nil", false},
      {eval_text("'(menu-bar (x))", true), true, "nil", false},
      {eval_text("'(tool-bar (x))", true), true, "nil", false},
      {click, false, "nil", false},
      // No popup can be shown yet: the menu counts as cancelled.
      {click, true, "t", true},
  };
  for (const row &r : rows) {
    menu_prompting = r.prompting;
    bool used = !r.used;
    EXPECT_EQ(repr(read_char_x_menu_prompt(map, r.previous, &used)), r.value) << repr(r.previous);
    EXPECT_EQ(used, r.used) << repr(r.previous);
  }
  // read_char gives t for a cancelled popup.
  menu_prompting = true;
  bool used = false;
  EXPECT_EQ(repr(read_char(-1, map, click, &used, nullptr)), "t");
  EXPECT_TRUE(used);
}
}  // namespace
