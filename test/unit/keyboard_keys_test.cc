// read_key_sequence as the command loop sees it: the events it returns and
// the binding it leaves in read_key_sequence_cmd with its remapping, prefix
// help, and the function-key map's rule for undefined bindings.
#include <gtest/gtest.h>

#include <string>

#include "alloc.h"
#include "data.h"
#include "eval.h"
#include "frame_world.h"
#include "keyboard.h"
#include "keymap.h"
#include "lisp_test_util.h"
#include "forms.h"
#include "frame.h"
#include "lisp_world.h"
#include "lread.h"

namespace {

lisp_object eval_string(const char *text) {
  return Feval(Fcar(Fread_from_string(build_string(text), Qnil, Qnil)), Qt);
}

class KeySequences : public window_world_test {
 protected:
  static void SetUpTestSuite() {
    window_world_test::SetUpTestSuite();
    load_shipped_lisp({"macroexp", "base", "timers"});  // read_char starts idle time through it
    static bool protected_once;
    if (!protected_once) {
      for (lisp_object *p : {&saved_global, &saved_decode, &saved_fkey, &saved_keytran, &saved_help})
        staticpro(p);
      protected_once = true;
    }
  }
  void SetUp() override {
    window_world_test::SetUp();
    // The per-keyboard variables Lisp sets are those of the keyboard read from.
    saved_kboard = current_kboard;
    current_kboard = kboard_for_bindings();
    saved_global = Fcurrent_global_map();
    saved_decode = KVAR(current_kboard, Vinput_decode_map);
    saved_fkey = KVAR(current_kboard, Vlocal_function_key_map);
    saved_keytran = Vkey_translation_map;
    saved_help = Vprefix_help_command;
    fresh_maps();
  }
  // Empty maps, no pending events and no command keys.
  void fresh_maps() {
    Fuse_global_map(Fmake_sparse_keymap(Qnil));
    KVAR(current_kboard, Vinput_decode_map) = Fmake_sparse_keymap(Qnil);
    KVAR(current_kboard, Vlocal_function_key_map) = Fmake_sparse_keymap(Qnil);
    Vkey_translation_map = Fmake_sparse_keymap(Qnil);
    Vunread_command_events = Qnil;
    this_command_key_count = this_single_command_key_start = 0;
  }
  void TearDown() override {
    current_global_map = saved_global;  // nil in a world without the shipped keymaps
    KVAR(current_kboard, Vinput_decode_map) = saved_decode;
    KVAR(current_kboard, Vlocal_function_key_map) = saved_fkey;
    Vkey_translation_map = saved_keytran;
    Vprefix_help_command = saved_help;
    Vunread_command_events = Qnil;
    current_kboard = saved_kboard;
    window_world_test::TearDown();
  }
  kboard *saved_kboard;
  static lisp_object saved_global, saved_decode, saved_fkey, saved_keytran, saved_help;
};
lisp_object KeySequences::saved_global, KeySequences::saved_decode, KeySequences::saved_fkey,
    KeySequences::saved_keytran, KeySequences::saved_help;

TEST_F(KeySequences, BindingsFound) {
  // Each row: bindings made, the events read (as typed), and what the reader
  // gives: the keys, read_key_sequence_cmd and its remapping.
  struct row {
    const char *setup, *events, *keys, *cmd, *remapped;
  };
  const row rows[] = {
      // A help character after a prefix asks for help on the prefix.
      {"(progn (define-key (current-global-map) [24 6] 'find) (setq prefix-help-command 'describe-prefix))", "(24 8)",
       "[24 8]", "describe-prefix", "nil"},
      // As a first key it is looked up like any other.
      {"(define-key (current-global-map) [8] 'help-command)", "(8)", "[8]", "help-command", "nil"},
      {"(setq prefix-help-command 'describe-prefix)", "(8)", "[8]", "nil", "nil"},
      // The command is remapped in the maps the sequence was read with.
      {"(progn (define-key (current-global-map) [97] 'ay) (define-key (current-global-map) [remap ay] 'bee))", "(97)", "[97]", "ay",
       "bee"},
      // A binding that is `undefined', or remapped to it, lets the function-key map apply.
      {"(progn (define-key (current-global-map) [97] 'undefined) (define-key local-function-key-map [97] [f5])"
       " (define-key (current-global-map) [f5] 'five))",
       "(97)", "[f5]", "five", "nil"},
      {"(progn (define-key (current-global-map) [98] 'bee) (define-key (current-global-map) [remap bee] 'undefined)"
       " (define-key local-function-key-map [98] [f6]) (define-key (current-global-map) [f6] 'six))",
       "(98)", "[f6]", "six", "nil"},
      // A real binding keeps the key as typed.
      {"(progn (define-key (current-global-map) [99] 'see) (define-key local-function-key-map [99] [f7]))", "(99)", "[99]",
       "see", "nil"},
      // The function-key map only applies when its match ends at the last key.
      {"(progn (define-key local-function-key-map [27 79 80] [f1]) (define-key (current-global-map) [f1] 'one))",
       "(27 79 80)", "[f1]", "one", "nil"},
  };
  for (const row &r : rows) {
    fresh_maps();
    eval_string(r.setup);
    lisp_object events = eval_string((std::string("(mapcar (lambda (e) (cons t e)) '") + r.events + ")").c_str());
    Vunread_command_events = events;
    lisp_object keybuf[KEY_SEQUENCE_MAX];
    int n = read_key_sequence(keybuf, Qnil, false, false, false, false, false);
    EXPECT_EQ(repr(Fvector(n, keybuf)), r.keys) << r.setup;
    EXPECT_EQ(repr(read_key_sequence_cmd), r.cmd) << r.setup;
    EXPECT_EQ(repr(read_key_sequence_remapped), r.remapped) << r.setup;
    EXPECT_EQ(repr(Vunread_command_events), "nil") << r.setup;  // no event read beyond the sequence
  }
}

TEST_F(KeySequences, MenuCommand) {
  // The command of the sequence read for a menu, t when input ended.
  eval_string("(define-key (current-global-map) [24 97] 'ay)");
  Vunread_command_events = eval_string("'((t . 24) (t . 97))");
  EXPECT_EQ(repr(read_menu_command()), "ay");
  eval_string("(define-key (current-global-map) [98] \"text\")");
  Vunread_command_events = eval_string("'((t . 98))");
  EXPECT_EQ(repr(read_menu_command()), "\"text\"");
}

TEST_F(KeySequences, AnotherKeyboardInterrupts) {
  eval_string("(progn (define-key (current-global-map) [24 102] 'find) (define-key (current-global-map) [122] 'zed))");
  kboard *a = current_kboard, *b = allocate_kboard(Qnil);
  b->event_queue = list1(make_fixnum('z'));
  b->event_queue_has_data = true;
  Vunread_command_events = eval_string("'((t . 24))");
  // Input waiting on B cuts A's sequence short after C-x; B's key is read.
  lisp_object keybuf[KEY_SEQUENCE_MAX];
  int n = read_key_sequence(keybuf, Qnil, false, false, false, false, false);
  EXPECT_EQ(current_kboard, b);
  EXPECT_EQ(repr(Fvector(n, keybuf)), "[122]");
  EXPECT_EQ(repr(read_key_sequence_cmd), "zed");
  // A's half-read sequence waits on A's queue behind a switch to its frame.
  lisp_object queue = a->event_queue;
  ASSERT_TRUE(CONSP(queue) && CONSP(XCAR(queue)));
  EXPECT_FALSE(NILP(Fequal(XCAR(queue), list2(symbol_named("switch-frame"), selected_frame))));
  EXPECT_EQ(repr(XCDR(queue)), "(24)");
  EXPECT_TRUE(a->event_queue_has_data);
  // Back on A, the switch comes first and then the sequence, completed by the next key.
  current_kboard = a;
  XSETCDR(XCDR(queue), list1(make_fixnum('f')));
  n = read_key_sequence(keybuf, Qnil, false, true, false, false, false);
  ASSERT_EQ(n, 1);
  EXPECT_EQ(repr(XCAR(keybuf[0])), "switch-frame");
  n = read_key_sequence(keybuf, Qnil, false, true, false, false, false);
  EXPECT_EQ(repr(Fvector(n, keybuf)), "[24 102]");
  EXPECT_EQ(repr(read_key_sequence_cmd), "find");
  EXPECT_FALSE(a->event_queue_has_data);
  delete_kboard(b);
}

}  // namespace
