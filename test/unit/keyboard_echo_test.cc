// The echo of unfinished key sequences, read from the current keyboard's
// echo text as the key reader drives it: a key is added and the echo
// updated; a pause shows the echo (the first time) or adds a dash.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "alloc.h"
#include "data.h"
#include "eval.h"
#include "forms.h"
#include "keyboard.h"
#include "lisp_test_util.h"
#include "lisp_world.h"
#include "lread.h"

namespace {

class Echo : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    ensure_lisp_world();
    load_shipped_lisp({"macroexp", "base", "keymaps"});  // the two functions the echo calls by name
  }
  void SetUp() override {
    cancel_echoing();
    this_command_key_count = 0;
    saved_help = echo_keystrokes_help;
    echo_keystrokes_help = false;
    Vhelp_char = make_fixnum(8);
    Vhelp_event_list = Qnil;
  }
  void TearDown() override {
    cancel_echoing();
    this_command_key_count = 0;
    echo_keystrokes_help = saved_help;
    Vhelp_event_list = Qnil;
  }
  // What read_char does with a key it returns while the sequence is read.
  static void type(const char *key) {
    add_command_key(form(key));
    echo_update();
  }
  // What read_char does when it pauses: start echoing, or add the dash.
  static void pause() {
    if (current_kboard->immediate_echo)
      echo_dash();
    else
      echo_now();
  }
  static std::string echo() {
    lisp_object text = current_kboard->echo_text;
    return STRINGP(text) ? std::string(SSDATA(text), size_t(SBYTES(text))) : "<" + repr(text) + ">";
  }
  static lisp_object face_at(ptrdiff_t pos) {
    return Fget_text_property(make_fixnum(pos), intern("face"), current_kboard->echo_text);
  }
  bool saved_help = true;
};

// Each step is a key typed (its form) or "|" for a pause; the echo text is
// checked after every step.
struct echo_row {
  bool help;
  std::vector<const char *> steps;
  std::vector<const char *> after;
};

TEST_F(Echo, TextAfterEachKeyAndPause) {
  const echo_row rows[] = {
      // Nothing shows before the first pause; then each key joins at once.
      {false, {"24", "|", "52", "|", "102"}, {"<nil>", "C-x-", "C-x 4", "C-x 4-", "C-x 4 f"}},
      {true,
       {"24", "|", "52", "|"},
       {"<nil>", "C-x- (C-h for help)", "C-x 4", "C-x 4- (C-h for help)"}},
      // A second dash in a row adds nothing, with or without the hint.
      {false, {"24", "|", "|"}, {"<nil>", "C-x-", "C-x-"}},
      {true, {"24", "|", "|"}, {"<nil>", "C-x- (C-h for help)", "C-x- (C-h for help)"}},
      // The key "-" after a separator still gets its dash.
      {false, {"24", "|", "45", "|"}, {"<nil>", "C-x-", "C-x -", "C-x --"}},
      // Meta, function keys, non-ASCII characters and composite events.
      {false, {"134217848", "|", "f1", "233"}, {"<nil>", "M-x-", "M-x f1", "M-x f1 é"}},
      {false, {"(down-mouse-1 (nil))", "|", "27"}, {"<nil>", "down-mouse-1-", "down-mouse-1 ESC"}},
      // Mouse movements among the keys never appear.
      {false,
       {"24", "|", "(mouse-movement (nil))", "52", "(mouse-movement (nil))"},
       {"<nil>", "C-x-", "C-x", "C-x 4", "C-x 4"}},
  };
  for (const echo_row &r : rows) {
    SCOPED_TRACE(r.after.back());
    cancel_echoing();
    this_command_key_count = 0;
    echo_keystrokes_help = r.help;
    ASSERT_EQ(r.steps.size(), r.after.size());
    for (size_t i = 0; i < r.steps.size(); i++) {
      if (std::string(r.steps[i]) == "|")
        pause();
      else
        type(r.steps[i]);
      EXPECT_EQ(echo(), r.after[i]) << "after step " << i;
    }
    EXPECT_EQ(echo_length(), SCHARS(current_kboard->echo_text));
  }
}

TEST_F(Echo, PromptStaysInFront) {
  current_kboard->echo_prompt_text = build_string("Key:");
  echo_now();  // a caller's prompt is shown alone, without a dash
  EXPECT_EQ(echo(), "Key:");
  echo_dash();
  EXPECT_EQ(echo(), "Key:");
  type("24");
  EXPECT_EQ(echo(), "Key: C-x");
  echo_dash();
  type("52");
  EXPECT_EQ(echo(), "Key: C-x 4");
  echo_truncate(8);  // the reader backing up to after the first key
  EXPECT_EQ(echo(), "Key: C-x");
  echo_truncate(20);
  EXPECT_EQ(echo(), "Key: C-x");
  EXPECT_EQ(echo_length(), 8);
}

TEST_F(Echo, HelpHintAfterAFirstHelpKey) {
  const std::string hint = " (Type ? for further options, C-q for quick help)";
  struct row {
    const char *help_events;
    std::vector<const char *> keys;
    std::string want;
    ptrdiff_t hint_at;  // where the hint starts, -1 when there is none
  } rows[] = {
      {"nil", {"8"}, "C-h" + hint, 3},
      {"(f1)", {"f1"}, "f1" + hint, 2},
      {"nil", {"24", "8"}, "C-x C-h", -1},  // only a first key gets the hint
      {"nil", {"f1"}, "f1", -1},
  };
  for (const row &r : rows) {
    SCOPED_TRACE(r.want);
    cancel_echoing();
    this_command_key_count = 0;
    Vhelp_event_list = form(r.help_events);
    for (const char *k : r.keys) echo_add_key(form(k));
    EXPECT_EQ(echo(), r.want);
    if (r.hint_at < 0) continue;
    // "?" and "C-q" are in the key face; their neighbours are plain.
    for (ptrdiff_t i = 0; i < ptrdiff_t(hint.size()); i++) {
      bool keyed = (i >= 7 && i < 8) || (i >= 30 && i < 33);
      EXPECT_EQ(repr(face_at(r.hint_at + i)), keyed ? "help-key-binding" : "nil") << "at " << i;
    }
  }
  // Each hint is a fresh copy: a face put on one echo stays out of the next.
  cancel_echoing();
  echo_add_key(make_fixnum(8));
  Fput_text_property(make_fixnum(0), make_fixnum(echo_length()), intern("face"), intern("bold"),
                     current_kboard->echo_text);
  cancel_echoing();
  echo_add_key(make_fixnum(8));
  EXPECT_EQ(repr(face_at(5)), "nil");
  EXPECT_EQ(repr(face_at(10)), "help-key-binding");
}

TEST_F(Echo, ShownEchoNamesItsKeyboardAndCancellingForgetsAll) {
  type("24");
  echo_now();
  EXPECT_TRUE(current_kboard->immediate_echo);
  EXPECT_EQ(echo_kboard, current_kboard);
  ok_to_echo_at_next_pause = current_kboard;
  current_kboard->echo_prompt_text = build_string("P");
  cancel_echoing();
  EXPECT_FALSE(current_kboard->immediate_echo);
  EXPECT_EQ(repr(current_kboard->echo_text), "nil");
  EXPECT_EQ(repr(current_kboard->echo_prompt_text), "nil");
  EXPECT_EQ(echo_kboard, nullptr);
  EXPECT_EQ(ok_to_echo_at_next_pause, nullptr);
  EXPECT_EQ(repr(echo_message_buffer), "nil");
  EXPECT_EQ(echo_length(), 0);
  // Without echoing started, an empty echo gets no dash.
  current_kboard->echo_text = build_string("");
  echo_dash();
  EXPECT_EQ(echo(), "");
}

TEST_F(Echo, EchoKeystrokesValues) {
  struct row {
    const char *value;
    bool echoes;
  } rows[] = {{"1", true},   {"0", false},    {"-1", false}, {"0.5", true}, {"0.0", false},
              {"-0.5", false}, {"nil", false}, {"t", false},  {"\"1\"", false}};
  lisp_object saved = Vecho_keystrokes;
  for (const row &r : rows) {
    Vecho_keystrokes = form(r.value);
    EXPECT_EQ(echo_keystrokes_p(), r.echoes) << r.value;
  }
  Vecho_keystrokes = saved;
}

}  // namespace
