// Category tables from native code: the word-boundary rule between scripts
// and categories, and the buffer's local flag for its category table.
#include <gtest/gtest.h>

#include <string>

#include "alloc.h"
#include "buffer.h"
#include "category.h"
#include "chartab.h"
#include "forms.h"
#include "lisp_test_util.h"
#include "lisp_world.h"

namespace {

class Category : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ensure_lisp_world(); }
  void SetUp() override {
    static int serial;
    Fset_buffer(Fget_buffer_create(build_string(("category-" + std::to_string(serial++)).c_str()), Qnil));
    saved_scripts = Vchar_script_table;
    saved_separating = Vword_separating_categories;
    saved_combining = Vword_combining_categories;
  }
  void TearDown() override {
    Vchar_script_table = saved_scripts;
    Vword_separating_categories = saved_separating;
    Vword_combining_categories = saved_combining;
  }
  lisp_object saved_scripts, saved_separating, saved_combining;
};

lisp_object fix(int n) { return make_fixnum(n); }

// Gives each of CHARS (a string of one-byte characters) the categories CATS.
void add_categories(lisp_object table, const char *chars, const char *cats) {
  for (const char *c = chars; *c; c++)
    for (const char *k = cats; *k; k++) Fmodify_category_entry(fix(*c), fix(*k), table, Qnil);
}

constexpr int HIRAGANA_A = 0x3042, HIRAGANA_I = 0x3044, HAN_ONE = 0x4E00;

TEST_F(Category, WordBoundaryByScriptsAndRules) {
  lisp_object scripts = Fmake_char_table(Qchar_script_table, Qnil);
  char_table_set_range(scripts, 'a', 'z', symbol_named("latin"));
  char_table_set_range(scripts, 0x3040, 0x30FF, symbol_named("kana"));
  char_table_set_range(scripts, 0x4E00, 0x9FFF, symbol_named("han"));
  Vchar_script_table = scripts;

  lisp_object table = Fmake_category_table();
  for (char c : std::string("xykjL")) Fdefine_category(fix(c), build_string("test"), table);
  add_categories(table, "bc", "x");
  add_categories(table, "cd", "y");
  Fmodify_category_entry(fix(HIRAGANA_A), fix('k'), table, Qnil);
  Fmodify_category_entry(fix(HIRAGANA_I), fix('k'), table, Qnil);
  Fmodify_category_entry(fix(HIRAGANA_I), fix('j'), table, Qnil);
  Fmodify_category_entry(fix(HAN_ONE), fix('j'), table, Qnil);
  char_table_set(table, 'e', Qnil);  // 'e' has no set at all
  XCHAR_TABLE(table)->default_val = Qnil;
  Fset_category_table(table);

  // Categories: b x; c x y; d y; HIRAGANA_A k; HIRAGANA_I k j; HAN_ONE j.
  // In the rules 120 is x, 121 y, 107 k, 106 j.
  struct boundary_case {
    const char *separating, *combining;
    int c1, c2;
    bool boundary;
  } cases[] = {
      {"nil", "nil", 'a', 'b', false},                     // same script, no rule
      {"nil", "nil", 'a', HIRAGANA_A, true},               // different scripts, no rule
      {"nil", "nil", '1', 'a', true},                      // no script differs from latin
      {"nil", "nil", '1', '2', false},                     // nor from itself
      {"((nil . 120))", "nil", 'a', 'b', true},            // only the second has x
      {"((nil . 120))", "nil", 'b', 'c', false},           // both have x
      {"((nil . 120))", "nil", 'b', 'a', false},           // only the first has x
      {"((120 . nil))", "nil", 'b', 'a', true},
      {"((120 . 121))", "nil", 'b', 'd', true},            // x only before, y only after
      {"((120 . 121))", "nil", 'b', 'c', false},           // c has x too
      {"((121 . 120) (120 . 121))", "nil", 'b', 'd', true},  // the second rule matches
      {"((nil . nil))", "nil", 'a', 'b', true},
      {"((foo . nil) (300 . nil))", "nil", 'b', 'a', false},  // not categories: never match
      {"(foo 5 (nil . 120))", "nil", 'a', 'b', true},      // non-cons elements are skipped
      {"((nil . nil))", "nil", 'a', HIRAGANA_A, true},     // different scripts ignore it
      {"nil", "((107 . 106))", HIRAGANA_A, HAN_ONE, false},
      {"nil", "((107 . 106))", HAN_ONE, HIRAGANA_A, true},
      {"nil", "((107 . 106))", HIRAGANA_I, HAN_ONE, true},  // HIRAGANA_I has j too
      {"nil", "(x (107 . 106))", HIRAGANA_A, HAN_ONE, false},
      {"nil", "((nil . nil))", 'a', HAN_ONE, false},
      {"nil", "((nil . nil))", 'a', 'b', false},           // same script ignores it
      {"((nil . nil))", "nil", 'e', 'a', false},           // no set: the default answer
      {"nil", "((nil . nil))", 'e', HAN_ONE, true},
  };
  for (const boundary_case &c : cases) {
    Vword_separating_categories = form(c.separating);
    Vword_combining_categories = form(c.combining);
    EXPECT_EQ(word_boundary_p(c.c1, c.c2), c.boundary)
        << c.separating << " " << c.combining << " " << c.c1 << " " << c.c2;
  }

  // Without a script table every character is of the same script.
  Vchar_script_table = Qnil;
  Vword_separating_categories = Vword_combining_categories = Qnil;
  EXPECT_FALSE(word_boundary_p('a', HAN_ONE));
}

TEST_F(Category, SetCategoryTableMakesTheSlotLocal) {
  int idx = PER_BUFFER_IDX(PER_BUFFER_VAR_OFFSET(category_table));
  EXPECT_TRUE(valid_per_buffer_idx(idx));
  EXPECT_FALSE(buffer_local_flag(current_buffer, idx));
  EXPECT_EQ(BVAR(current_buffer, category_table), BVAR(&buffer_defaults, category_table));
  lisp_object table = Fmake_category_table();
  Fset_category_table(table);
  EXPECT_TRUE(buffer_local_flag(current_buffer, idx));
  EXPECT_EQ(Fcategory_table(), table);
  // A refused table changes neither the slot nor the flag of another buffer.
  Fset_buffer(Fget_buffer_create(build_string("category-other"), Qnil));
  EXPECT_FALSE(buffer_local_flag(current_buffer, idx));
  EXPECT_FALSE(NILP(error_from([] { Fset_category_table(Qnil); })));
  EXPECT_FALSE(buffer_local_flag(current_buffer, idx));
  EXPECT_EQ(char_category_set('a'), CHAR_TABLE_REF(BVAR(&buffer_defaults, category_table), 'a'));
}

}  // namespace
