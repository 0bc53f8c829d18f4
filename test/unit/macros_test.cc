// The keyboard-macro buffer as the key reader and the command loop fill it:
// storing, finishing and cancelling events, its growth and shrinking, and
// the end-of-macro test the key reader asks.
#include <gtest/gtest.h>

#include <string>

#include "alloc.h"
#include "data.h"
#include "eval.h"
#include "keyboard.h"
#include "lisp_test_util.h"
#include "lisp_world.h"
#include "macros.h"

namespace {

class Macros : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ensure_lisp_world(); }
  void SetUp() override {
    kb = current_kboard;
    ASSERT_NE(kb, nullptr);
    if (!NILP(KVAR(kb, Vdefining_kbd_macro))) end_kbd_macro();
  }
  void TearDown() override {
    if (!NILP(KVAR(kb, Vdefining_kbd_macro))) end_kbd_macro();
    Vexecuting_kbd_macro = Qnil;
    executing_kbd_macro_index = 0;
  }
  // Store N fixnum events counting up from FIRST, each finishing a command.
  static void store_commands(int first, int n) {
    for (int i = 0; i < n; i++) {
      store_kbd_macro_char(make_fixnum(first + i));
      finalize_kbd_macro_chars();
    }
  }
  kboard *kb = nullptr;
};

TEST_F(Macros, OnlyFinishedEventsJoinTheMacro) {
  store_kbd_macro_char(make_fixnum('n'));  // not defining: dropped
  Fstart_kbd_macro(Qnil, Qnil);
  store_commands('a', 2);
  store_kbd_macro_char(make_fixnum('x'));  // an unfinished command's key ...
  Fcancel_kbd_macro_events();              // ... dropped
  store_kbd_macro_char(make_fixnum('c'));
  finalize_kbd_macro_chars();
  store_kbd_macro_char(make_fixnum('e'));  // the key that ends the definition
  end_kbd_macro();
  EXPECT_TRUE(NILP(KVAR(kb, Vdefining_kbd_macro)));
  EXPECT_EQ(repr(KVAR(kb, Vlast_kbd_macro)), "[97 98 99]");
}

TEST_F(Macros, BufferGrowsAndShrinksAgain) {
  Fstart_kbd_macro(Qnil, Qnil);
  EXPECT_EQ(kb->macro_capacity, 30);
  store_commands(1000, 250);
  EXPECT_GE(kb->macro_capacity, 250);
  EXPECT_EQ(kb->macro_end - kb->macro_buffer, 250);
  Fend_kbd_macro(Qnil, Qnil);
  lisp_object last = KVAR(kb, Vlast_kbd_macro);
  ASSERT_TRUE(VECTORP(last));
  ASSERT_EQ(ASIZE(last), 250);
  for (int i = 0; i < 250; i++) ASSERT_EQ(XFIXNUM(AREF(last, i)), 1000 + i) << i;

  // Appending to a long macro leaves room for 30 more events after it.
  Fstart_kbd_macro(Qt, Qt);
  EXPECT_GE(kb->macro_capacity - 30, 250);
  store_commands(1250, 5);
  Fend_kbd_macro(Qnil, Qnil);
  last = KVAR(kb, Vlast_kbd_macro);
  ASSERT_EQ(ASIZE(last), 255);
  EXPECT_EQ(XFIXNUM(AREF(last, 249)), 1249);
  EXPECT_EQ(XFIXNUM(AREF(last, 254)), 1254);

  // A new definition from nothing gives the large buffer back.
  Fstart_kbd_macro(Qnil, Qnil);
  EXPECT_EQ(kb->macro_capacity, 30);
  EXPECT_EQ(kb->macro_fill, kb->macro_buffer);
  EXPECT_EQ(kb->macro_end, kb->macro_buffer);
  store_commands('a', 1);
  Fend_kbd_macro(Qnil, Qnil);
  EXPECT_EQ(repr(KVAR(kb, Vlast_kbd_macro)), "[97]");
  // A buffer at or under the limit is kept as it is.
  Fstart_kbd_macro(Qnil, Qnil);
  store_commands(0, 100);
  Fend_kbd_macro(Qnil, Qnil);
  ptrdiff_t capacity = kb->macro_capacity;
  Fstart_kbd_macro(Qnil, Qnil);
  EXPECT_EQ(kb->macro_capacity, capacity);
  EXPECT_EQ(kb->macro_fill, kb->macro_buffer);
}

TEST_F(Macros, RecordedEventsSurviveCollection) {
  Fstart_kbd_macro(Qnil, Qnil);
  store_kbd_macro_char(Fcons(build_string("kept"), Qnil));
  finalize_kbd_macro_chars();
  store_kbd_macro_char(build_string("unfinished"));
  garbage_collect();
  garbage_collect();
  EXPECT_EQ(repr(kb->macro_buffer[1]), "\"unfinished\"");
  end_kbd_macro();
  EXPECT_EQ(repr(KVAR(kb, Vlast_kbd_macro)), "[(\"kept\")]");
}

TEST_F(Macros, DefinitionSetFromLispStillRecords) {
  // A keyboard that never started a definition has no buffer yet.
  kboard *fresh = allocate_kboard(Qnil);
  push_kboard(fresh);
  KVAR(fresh, Vdefining_kbd_macro) = Qt;
  store_commands('q', 3);
  end_kbd_macro();
  lisp_object last = KVAR(fresh, Vlast_kbd_macro);
  pop_kboard();
  delete_kboard(fresh);
  EXPECT_EQ(repr(last), "[113 114 115]");
}

TEST_F(Macros, EndOfMacro) {
  // Each row: the executing macro, the index of the next event, at its end?
  struct row {
    const char *macro;
    int index;
    bool at_end;
  } rows[] = {{"t", 0, true},     {"\"ab\"", 0, false}, {"\"ab\"", 1, false}, {"\"ab\"", 2, true},
              {"[]", 0, true},    {"[a b c]", 2, false}, {"[a b c]", 3, true}, {"[a b c]", 9, true},
              {"\"\"", 0, true}};
  for (const row &r : rows) {
    Vexecuting_kbd_macro = Fcar(Fread_from_string(build_string(r.macro), Qnil, Qnil));
    executing_kbd_macro_index = r.index;
    EXPECT_EQ(at_end_of_macro_p(), r.at_end) << r.macro << " at " << r.index;
  }
}

}  // namespace
