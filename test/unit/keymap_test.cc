// The reverse-lookup cache as the keymap module keeps it: built once per
// keymap list, answering later questions, dropped by changes; and the active
// minor-mode arrays as they grow.
#include <gtest/gtest.h>

#include "alloc.h"
#include "data.h"
#include "eval.h"
#include "forms.h"
#include "keymap.h"
#include "lisp_test_util.h"
#include "lisp_world.h"

namespace {

class WhereIsCache : public ::testing::Test {
 protected:
  // The fixture lives on the heap, where the collector does not look.
  static void SetUpTestSuite() {
    ensure_lisp_world();
    static bool protected_once;
    if (!protected_once) {
      staticpro(&map);
      staticpro(&maps);
      protected_once = true;
    }
  }
  void SetUp() override {
    map = eval_text("(let ((m (make-sparse-keymap)))"
                    "  (define-key m [3 97] 'cmd-a) (define-key m [3 98] 'cmd-b)"
                    "  (define-key m [f5] 'cmd-a) m)",
                    true);
    maps = list1(map);
  }
  lisp_object first_key(const char *command) {
    lisp_object args[] = {symbol_named("where-is-internal"), symbol_named(command), maps, Qt};
    return Ffuncall(4, args);
  }
  static lisp_object map, maps;
};
lisp_object WhereIsCache::map = Qnil, WhereIsCache::maps = Qnil;

TEST_F(WhereIsCache, BuiltOnceForEqualKeymapListsAndDroppedByChanges) {
  EXPECT_EQ(repr(first_key("cmd-a")), "[3 97]");
  lisp_object table = where_is_cache_table();
  ASSERT_TRUE(HASH_TABLE_P(table));
  EXPECT_TRUE(EQ(where_is_cache_keymap_list(), maps));
  // Every binding met is recorded, not only the one asked for.
  EXPECT_EQ(repr(Fgethash(symbol_named("cmd-b"), table, Qnil)), "([3 98])");
  EXPECT_EQ(repr(Fgethash(symbol_named("cmd-a"), table, Qnil)), "([3 97] [f5])");  // newest first

  // Another command, and an equal (not eq) list: the same table answers.
  maps = list1(map);
  EXPECT_EQ(repr(first_key("cmd-b")), "[3 98]");
  EXPECT_TRUE(EQ(where_is_cache_table(), table));

  // A store drops the cache; the next question builds a new table that sees it.
  eval_text("(define-key (car (list (quote (keymap)))) [1] 'x)", true);
  EXPECT_TRUE(NILP(where_is_cache_table()));
  EXPECT_TRUE(EQ(where_is_cache_keymap_list(), Qt));
  Fdefine_key(map, build_string("\x03" "c"), symbol_named("cmd-b"), Qnil);
  EXPECT_EQ(repr(first_key("cmd-b")), "[3 99]");
  EXPECT_FALSE(EQ(where_is_cache_table(), table));

  // So does a new parent.
  table = where_is_cache_table();
  Fset_keymap_parent(map, eval_text("(list 'keymap '(7 . cmd-a))", true));
  EXPECT_TRUE(NILP(where_is_cache_table()));
  EXPECT_EQ(repr(first_key("cmd-a")), "[7]");

  // A question the cache does not serve (all keys) throws it away.
  lisp_object args[] = {symbol_named("where-is-internal"), symbol_named("cmd-a"), maps};
  Ffuncall(3, args);
  EXPECT_TRUE(NILP(where_is_cache_table()));
}

TEST_F(WhereIsCache, DifferentKeymapListsRebuild) {
  first_key("cmd-a");
  lisp_object table = where_is_cache_table();
  maps = list2(map, eval_text("(list 'keymap '(9 . cmd-b))", true));
  EXPECT_EQ(repr(first_key("cmd-b")), "[3 98]");
  EXPECT_FALSE(EQ(where_is_cache_table(), table));
  EXPECT_EQ(repr(Fgethash(symbol_named("cmd-b"), where_is_cache_table(), Qnil)), "([9] [3 98])");
  EXPECT_TRUE(EQ(where_is_cache_keymap_list(), maps));
}

TEST(MinorMaps, ArraysGrowPastThirty) {
  ensure_lisp_world();
  lisp_object alist = Qnil;
  for (int i = 0; i < 70; i++) {
    lisp_object var = make_test_symbol("minor");
    Fset(var, Qt);
    alist = Fcons(Fcons(var, list2(Qkeymap, Fcons(make_fixnum(i), Qt))), alist);
  }
  lisp_object saved = Fsymbol_value(symbol_named("minor-mode-map-alist"));
  Fset(symbol_named("minor-mode-map-alist"), alist);
  lisp_object *modes, *maps;
  ptrdiff_t n = current_minor_maps(&modes, &maps);
  ASSERT_EQ(n, 70);
  // In the alist's order: the first entry holds the last binding made.
  EXPECT_EQ(repr(XCAR(XCDR(maps[0]))), "(69 . t)");
  EXPECT_EQ(repr(XCAR(XCDR(maps[69]))), "(0 . t)");
  EXPECT_TRUE(EQ(modes[0], XCAR(XCAR(alist))));
  Fset(symbol_named("minor-mode-map-alist"), saved);
  EXPECT_EQ(current_minor_maps(nullptr, nullptr), 0);
}

}  // namespace
