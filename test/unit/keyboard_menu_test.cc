// Menu items parsed from keymaps, and the menu-bar, tab-bar and tool-bar
// items collected from the active keymaps.

#include <gtest/gtest.h>

#include <string>

#include "alloc.h"
#include "eval.h"
#include "keyboard.h"
#include "keymap.h"
#include "lisp_test_util.h"
#include "lisp_world.h"

namespace {

// Evaluate the form written in TEXT (read by the real reader) with lexical binding.
lisp_object lisp(const char *text) { return Feval(XCAR(Fread_from_string(build_string(text), Qnil, Qnil)), Qt); }

// Lisp variables outlive a single test, so the fixture gives each test a fresh global map and sets
// the shared variables back to known values. Bindings that one test adds would otherwise turn up
// in the item lists expected by the next.
class MenuItems : public ::testing::Test {
 protected:
  // The world and the shipped Lisp must be in place before the setup form runs. That form saves
  // the current global map before replacing it, so TearDown has something to restore. Because the
  // stub puts angle brackets round its argument, an expected "<Opens>" proves that the help string
  // went through substitute-command-keys. save-cmd has two keys, C-s and f9, so the tests can tell
  // a key found by lookup from one asked for by name.
  void SetUp() override {
    ensure_lisp_world();
    load_shipped_lisp({"macroexp", "base"});
    // A global map of our own, commands bound to keys, and a
    // substitute-command-keys that shows what went through it.
    lisp("(progn"
         "  (defalias 'substitute-command-keys (lambda (s) (concat \"<\" s \">\")))"
         "  (defalias 'keymap-canonicalize (lambda (map) map))"
         "  (setq menu-test-saved-global (current-global-map))"
         "  (use-global-map (make-sparse-keymap))"
         "  (use-local-map nil)"
         "  (define-key (current-global-map) \"\\C-o\" 'open-cmd)"
         "  (define-key (current-global-map) \"\\C-s\" 'save-cmd)"
         "  (define-key (current-global-map) [f9] 'save-cmd)"
         "  (fset 'open-cmd (lambda () (interactive)))"
         "  (fset 'save-cmd (lambda () (interactive)))"
         "  (setq menu-test-flag nil minor-mode-map-alist nil menu-bar-final-items nil"
         "        enable-disabled-menus-and-buttons nil overriding-local-map nil"
         "        overriding-local-map-menu-flag nil tool-bar-separator-image-expression nil))");
  }
  // The saved map is nil when the world had no global map, and use-global-map does not accept nil.
  // In that case the test's own map stays current until the next SetUp installs another.
  void TearDown() override { lisp("(if menu-test-saved-global (use-global-map menu-test-saved-global))"); }

  // parse_menu_item of the item written in TEXT, with the slots after the
  // item itself as [NAME DEF MAP TYPE KEYEQ SELECTED HELP ENABLE], or "no".
  static std::string parsed(const char *text, int inmenubar) {
    // A Lisp error leaves the lambda before the assignment, so ok needs a value beforehand. The
    // error is looked at first, which keeps "error ..." distinct from a plain refusal, "no".
    bool ok = false;
    lisp_object err = error_from([&] { ok = parse_menu_item(lisp(text), inmenubar); });
    if (!NILP(err)) return "error " + repr(err);
    if (!ok) return "no";
    // The parser leaves its result in the global item_properties, which the next parse overwrites,
    // so the slots are turned into text at once. Starting at the name slot drops slot 0, the item
    // itself, which would only repeat the input in each expected string.
    lisp_object slots = Fsubstring(item_properties, make_fixnum(ITEM_PROPERTY_NAME), Qnil);
    return repr(slots);
  }
};

// Each row parses one item and compares all the slots after the item, so a property that leaks
// into the wrong slot fails as surely as a wrong value.
TEST_F(MenuItems, ParseMenuItem) {
  // menu-test-flag is nil after SetUp, so this property makes guarded-cmd disabled. Inside a menu
  // such an item is still accepted, with a nil last slot; at the top level of the menu bar it is
  // refused.
  lisp("(put 'guarded-cmd 'menu-enable 'menu-test-flag)");
  struct row {
    const char *item;
    // Nonzero means a top-level menu-bar item. The rows show three differences: disabled items are
    // refused, items without a definition are refused, and no key equivalent is filled in.
    int inmenubar;
    const char *want;
  };
  // Read a result by position. For "Save" with :help and a :toggle button the slots are the name,
  // save-cmd, no submenu, :toggle, "  C-s", t because (not menu-test-flag) is true, "<Saves>", and
  // t for enabled. Key text starts with two spaces. Further down, :key-sequence [f9] wins over C-s
  // because f9 really runs save-cmd, while the unbound [f8] falls back to the C-s found by lookup.
  const row rows[] = {
      // The old form: help, an obsolete cache, a menu-enable property.
      {"'(\"Open\" . open-cmd)", 0, "[\"Open\" open-cmd nil nil \"  C-o\" nil nil t]"},
      {"'(\"Open\" \"Opens\" . open-cmd)", 0, "[\"Open\" open-cmd nil nil \"  C-o\" nil \"<Opens>\" t]"},
      {"'(\"Open\" (nil) . open-cmd)", 0, "[\"Open\" open-cmd nil nil \"  C-o\" nil nil t]"},
      {"'(\"Open\" ([1]) . open-cmd)", 0, "[\"Open\" open-cmd nil nil \"  C-o\" nil nil t]"},
      {"'(\"Guarded\" . guarded-cmd)", 0, "[\"Guarded\" guarded-cmd nil nil nil nil nil nil]"},
      {"'(\"Guarded\" . guarded-cmd)", 1, "no"},
      {"'(\"Top\" . open-cmd)", 1, "[\"Top\" open-cmd nil nil nil nil nil t]"},
      // The new form and each property.
      {"'(menu-item \"Save\" save-cmd :help \"Saves\" :button (:toggle . (not menu-test-flag)))", 0,
       "[\"Save\" save-cmd nil :toggle \"  C-s\" t \"<Saves>\" t]"},
      {"'(menu-item \"Save\" save-cmd :button (:check . t) :bogus 1)", 0,
       "[\"Save\" save-cmd nil nil \"  C-s\" nil nil t]"},
      {"'(menu-item \"Save\" save-cmd (nil) :help help-form)", 0, "[\"Save\" save-cmd nil nil \"  C-s\" nil help-form t]"},
      {"'(menu-item \"Off\" save-cmd :enable menu-test-flag)", 0, "[\"Off\" save-cmd nil nil \"  C-s\" nil nil nil]"},
      {"'(menu-item \"Off\" save-cmd :enable menu-test-flag)", 1, "no"},
      {"'(menu-item \"On\" save-cmd :enable (not menu-test-flag))", 1, "[\"On\" save-cmd nil nil nil nil nil t]"},
      {"'(menu-item \"Hidden\" save-cmd :visible menu-test-flag)", 0, "no"},
      {"'(menu-item \"Shown\" save-cmd :visible t :enable)", 0, "[\"Shown\" save-cmd nil nil \"  C-s\" nil nil t]"},
      // Names only, and names that are forms.
      {"'(menu-item \"Text\")", 0, "[\"Text\" nil nil nil nil nil nil t]"},
      {"'(menu-item \"Text\")", 1, "no"},
      {"'(menu-item \"Text\" . junk)", 0, "no"},
      {"'(menu-item \"Nothing\" nil)", 0, "[\"Nothing\" nil nil nil nil nil nil t]"},
      {"'(menu-item \"Nothing\" nil)", 1, "no"},
      {"'(menu-item (concat \"A\" \"b\") open-cmd)", 1, "[\"Ab\" open-cmd nil nil nil nil nil t]"},
      {"'(menu-item (car '(x)) open-cmd)", 0, "no"},
      {"'(menu-item (error \"boom\") open-cmd)", 0, "no"},
      // Filters and keymaps.
      {"'(menu-item \"F\" open-cmd :filter (lambda (d) (if (eq d 'open-cmd) 'save-cmd)))", 0,
       "[\"F\" save-cmd nil nil \"  C-s\" nil nil t]"},
      {"'(menu-item \"Sub\" (keymap (a \"A\" . open-cmd)))", 1,
       "[\"Sub\" (keymap (a \"A\" . open-cmd)) (keymap (a \"A\" . open-cmd)) nil nil nil nil t]"},
      // Key equivalents: :keys, :key-sequence and where-is-internal.
      {"'(menu-item \"K\" save-cmd :keys \"\\\\[save-cmd]\")", 0, "[\"K\" save-cmd nil nil \"  <\\[save-cmd]>\" nil nil t]"},
      {"'(menu-item \"K\" save-cmd :keys \"s\" :key-sequence nil)", 0, "[\"K\" save-cmd nil nil \"  C-s\" nil nil t]"},
      {"'(menu-item \"K\" save-cmd :key-sequence [f9])", 0, "[\"K\" save-cmd nil nil \"  <f9>\" nil nil t]"},
      {"'(menu-item \"K\" save-cmd :key-sequence [f8])", 0, "[\"K\" save-cmd nil nil \"  C-s\" nil nil t]"},
      {"'(menu-item \"K\" save-cmd :key-sequence save-key)", 0, "[\"K\" save-cmd nil nil \"  C-s\" nil nil t]"},
      {"'(menu-item \"K\" (lambda () (interactive)) :keys (save-cmd . (\"[\" . \"]\")))", 0,
       "[\"K\" (lambda nil (interactive)) nil nil \"  [C-s]\" nil nil t]"},
      {"'(menu-item \"K\" save-cmd :keys (lambda () \"by fn\"))", 0, "[\"K\" save-cmd nil nil \"  <by fn>\" nil nil t]"},
      {"'(menu-item \"K\" unbound-cmd)", 0, "[\"K\" unbound-cmd nil nil nil nil nil t]"},
      // Not menu items at all.
      {"'(menu-item)", 0, "no"},
      {"'(42 . open-cmd)", 0, "no"},
      {"'open-cmd", 0, "no"},
  };
  // The failure message carries inmenubar as well as the item, since several items appear twice
  // with different expectations for 0 and 1.
  for (const row &r : rows) EXPECT_EQ(parsed(r.item, r.inmenubar), r.want) << r.item << " in " << r.inmenubar;
  // The item itself is kept in slot 0.
  lisp_object item = lisp("'(menu-item \"Text\")");
  // A failed parse would make the slot check below meaningless, so this one stops the test. The
  // check is for the very same object, not merely an equal list.
  ASSERT_TRUE(parse_menu_item(item, 0));
  EXPECT_TRUE(EQ(AREF(item_properties, ITEM_PROPERTY_ITEM), item));
}

// The same two items give "no" in the table above when the variable is nil; here they must come
// back with t in the enable slot, even in the menu bar.
TEST_F(MenuItems, EnableDisabledMenusAndButtonsEnablesEverything) {
  // The menu-enable property is put again so that the test does not depend on ParseMenuItem having
  // run first.
  lisp("(progn (put 'guarded-cmd 'menu-enable 'menu-test-flag) (setq enable-disabled-menus-and-buttons t))");
  EXPECT_EQ(parsed("'(\"Guarded\" . guarded-cmd)", 1), "[\"Guarded\" guarded-cmd nil nil nil nil nil t]");
  EXPECT_EQ(parsed("'(menu-item \"Off\" save-cmd :enable menu-test-flag)", 1), "[\"Off\" save-cmd nil nil nil nil nil t]");
  // :visible still hides.
  EXPECT_EQ(parsed("'(menu-item \"Hidden\" save-cmd :visible menu-test-flag)", 0), "no");
}

// Each form inside an item has its own fallback when it signals an ordinary error, and the item
// around it is still parsed. A quit is different: it must reach the caller, or the user could not
// interrupt a slow menu form.
TEST_F(MenuItems, ErrorsGiveNilButQuitsAndCyclesEscape) {
  // A nil from the failed form counts as its value, so :enable gives a disabled item that is still
  // listed, whereas the same error under :visible hides the item altogether.
  EXPECT_EQ(parsed("'(menu-item \"E\" save-cmd :enable (/ 1 0))", 0), "[\"E\" save-cmd nil nil \"  C-s\" nil nil nil]");
  EXPECT_EQ(parsed("'(menu-item \"E\" save-cmd :visible (/ 1 0))", 0), "no");
  // A failing filter leaves a nil definition. The name survives as plain text, with no key to look
  // up and the enable slot still t.
  EXPECT_EQ(parsed("'(menu-item \"E\" save-cmd :filter (lambda (_) (/ 1 0)))", 0), "[\"E\" nil nil nil nil nil nil t]");
  // With no usable string from :keys, the key comes from the ordinary lookup, just as if the
  // property were absent.
  EXPECT_EQ(parsed("'(menu-item \"E\" save-cmd :keys (lambda () (/ 1 0)))", 0), "[\"E\" save-cmd nil nil \"  C-s\" nil nil t]");
  EXPECT_EQ(parsed("'(menu-item \"E\" save-cmd :button (:radio . (/ 1 0)))", 0),
            "[\"E\" save-cmd nil :radio \"  C-s\" nil nil t]");
  // The items are quoted, so evaluating the text only builds the list; the signal is raised later,
  // when the parser evaluates the form inside it.
  for (const char *text : {"'(menu-item \"Q\" save-cmd :enable (signal 'quit nil))",
                           "'(menu-item \"Q\" save-cmd :visible (signal 'quit nil))",
                           "'(menu-item (signal 'quit nil) save-cmd)"}) {
    lisp_object item = lisp(text);
    EXPECT_EQ(repr(error_from([&] { parse_menu_item(item, 0); })), "(quit)") << text;
  }
  // The fourth cons of the property list is linked back to the first, giving :help "h" :enable t
  // :help "h" and so on without end. The parser has to notice the cycle and signal, since a plain
  // walk to the end would never finish.
  lisp_object circular = lisp("(let ((l (list :help \"h\" :enable t))) (setcdr (cdr (cdr (cdr l))) l)"
                              "  (cons 'menu-item (cons \"C\" (cons 'save-cmd l))))");
  lisp_object err = error_from([&] { parse_menu_item(circular, 0); });
  // XCAR needs a cons, so a parse that signalled nothing must stop the test here.
  ASSERT_TRUE(CONSP(err));
  EXPECT_EQ(repr(XCAR(err)), "circular-list");  // the data is the cycle itself
}

TEST_F(MenuItems, SeparatorNames) {
  struct row {
    const char *label;
    bool separator;
  };
  // The rows fix the rule: the empty string and a run of dashes of whatever length are separators,
  // and two dashes followed by a name count only if the whole name is a known one. So "--space"
  // passes while "--spaces", "-- space" and "--x-" do not.
  const row rows[] = {{"--", true},        {"---", true},           {"", true},
                      {"-", true},         {"----", true},          {"--space", true},
                      {"--single-line", true}, {"--shadow-double-etched-out-dash", true},
                      {"--no-line", true}, {"--foo", false},        {"--a", false},
                      {"--x-", false},     {"a", false},            {"-- space", false},
                      {"--spaces", false}, {"x--", false}};
  for (const row &r : rows) EXPECT_EQ(menu_separator_name_p(r.label), r.separator) << '"' << r.label << '"';
  // A null label is a valid argument and is simply not a separator.
  EXPECT_FALSE(menu_separator_name_p(nullptr));
}

// The used groups of the menu-bar vector as (KEY NAME DEFS) lists, and
// whether a group of nils ends them.
std::string menu_bar() {
  // Nil as the old vector asks for a result that does not depend on an earlier call. The number of
  // slots in use comes back separately, in the global menu_bar_items_index.
  lisp_object v = menu_bar_items(Qnil);
  std::string out;
  // The index counts the closing group of nils too, so the real groups end four slots earlier.
  // With two groups the index is 12: groups start at 0 and 4, and slots 8 to 11 are the nils.
  for (ptrdiff_t i = 0; i < menu_bar_items_index - 4; i += 4) {
    out += repr(list3(AREF(v, i), AREF(v, i + 1), AREF(v, i + 2)));
    EXPECT_EQ(repr(AREF(v, i + 3)), "0");
  }
  // The vector can be longer than its contents, so readers depend on this nil group to find the
  // end.
  for (ptrdiff_t k = menu_bar_items_index - 4; k < menu_bar_items_index; k++)
    EXPECT_TRUE(NILP(AREF(v, k))) << "slot " << k;
  return out;
}

// The steps build on each other: the local map and its bindings stay in force from one expectation
// to the next, so each change is undone before the next rule is tried, and moving a step changes
// the later results.
TEST_F(MenuItems, MenuBarMergesOverridesAndRemoves) {
  lisp("(progn"
       "  (setq menu-test-file-global (list 'keymap '(open \"Open\" . open-cmd)))"
       "  (setq menu-test-file-local (list 'keymap '(save \"Save\" . save-cmd)))"
       "  (define-key (current-global-map) [menu-bar file] (cons \"File\" menu-test-file-global))"
       "  (define-key (current-global-map) [menu-bar edit] '(menu-item \"Edit\" (keymap) :enable menu-test-flag))"
       "  (define-key (current-global-map) [menu-bar help] '(\"Help\" keymap))"
       "  (define-key (current-global-map) [menu-bar tools] '(\"Tools\" keymap))"
       "  (define-key (current-global-map) [menu-bar hidden] '(menu-item \"Hidden\" open-cmd :visible nil))"
       "  (setq menu-test-local (make-sparse-keymap))"
       "  (define-key menu-test-local [menu-bar file] (cons \"File\" menu-test-file-local))"
       "  (use-local-map menu-test-local))");
  // The items come in keymap order (the newest binding first).  Keymaps of
  // the same key merge, the more specific first; a disabled top-level item
  // and an invisible one are left out.
  EXPECT_EQ(menu_bar(),
            "(tools \"Tools\" ((keymap)))(help \"Help\" ((keymap)))"
            "(file \"File\" ((keymap (save \"Save\" . save-cmd)) (keymap (open \"Open\" . open-cmd))))");
  // Final items move to the end in the order listed.
  lisp("(setq menu-bar-final-items '(help file absent) menu-test-flag t)");
  // edit appears now because the same form set menu-test-flag to t, which enables it. The listed
  // key absent matches no group and has no effect.
  EXPECT_EQ(menu_bar(),
            "(tools \"Tools\" ((keymap)))(edit \"Edit\" ((keymap)))(help \"Help\" ((keymap)))"
            "(file \"File\" ((keymap (save \"Save\" . save-cmd)) (keymap (open \"Open\" . open-cmd))))");
  // Both variables go back to nil so that the minor-mode step below starts from the first result,
  // without edit and in keymap order.
  lisp("(setq menu-bar-final-items nil menu-test-flag nil)");
  // A minor mode's `undefined' removes a group; a command hides the submenus.
  lisp("(progn (defvar menu-test-mode t)"
       "  (setq menu-test-minor (make-sparse-keymap))"
       "  (define-key menu-test-minor [menu-bar tools] 'undefined)"
       "  (define-key menu-test-minor [menu-bar help] '(menu-item \"Help!\" open-cmd))"
       "  (setq minor-mode-map-alist (list (cons 'menu-test-mode menu-test-minor))))");
  // The group keeps the name it was made with.
  EXPECT_EQ(menu_bar(), "(help \"Help\" (open-cmd))"
            "(file \"File\" ((keymap (save \"Save\" . save-cmd)) (keymap (open \"Open\" . open-cmd))))");
  // Only the first binding of a key in one keymap counts, even when it is
  // no menu item: the later binding of help is ignored.
  lisp("(progn (setq minor-mode-map-alist nil)"
       "  (let ((bar (lookup-key menu-test-local [menu-bar])))"
       "    (setcdr bar (append '((help menu-item \"Gone\" open-cmd :visible nil) (help \"Shadowed\" . open-cmd))"
       "                        (cdr bar)))))");
  // The two help entries were spliced onto the front of the local bar with setcdr, because
  // define-key would replace a binding instead of keeping two for one key. The invisible one adds
  // nothing but still uses up the key, so open-cmd never replaces the submenu from the global map.
  // tools is back because the minor mode is gone.
  EXPECT_EQ(menu_bar(),
            "(tools \"Tools\" ((keymap)))(help \"Help\" ((keymap)))"
            "(file \"File\" ((keymap (save \"Save\" . save-cmd)) (keymap (open \"Open\" . open-cmd))))");
}

TEST_F(MenuItems, MenuBarUnderOverridingMapsAndOldVectors) {
  lisp("(progn"
       "  (define-key (current-global-map) [menu-bar a] '(\"A\" keymap))"
       "  (setq menu-test-local (make-sparse-keymap))"
       "  (define-key menu-test-local [menu-bar b] '(\"B\" keymap))"
       "  (use-local-map menu-test-local)"
       "  (setq overriding-local-map (let ((m (make-sparse-keymap))) (define-key m [menu-bar c] '(\"C\" keymap)) m)))");
  // The overriding map is set, but while overriding-local-map-menu-flag is nil the menu bar
  // ignores it. The global map's items come before those of the local map.
  EXPECT_EQ(menu_bar(), "(a \"A\" ((keymap)))(b \"B\" ((keymap)))");
  lisp("(setq overriding-local-map-menu-flag t)");
  // With the flag set, the overriding map takes the place of the local one, so b gives way to c;
  // the global map still contributes a.
  EXPECT_EQ(menu_bar(), "(a \"A\" ((keymap)))(c \"C\" ((keymap)))");
  // An old vector is reused, and grown when it is too small.
  lisp_object old = make_vector(24, Qt);
  // Two groups and the closing nils need 12 slots, which fit in the 24 of the old vector, so the
  // same object must come back.
  EXPECT_TRUE(EQ(menu_bar_items(old), old));
  EXPECT_EQ(menu_bar_items_index, 12);
  // Dropping the overriding map brings b back, so a, b and the six new keys make eight groups.
  lisp("(progn (setq overriding-local-map nil)"
       "  (dolist (k '(k1 k2 k3 k4 k5 k6)) (define-key (current-global-map) (vector 'menu-bar k) (list (symbol-name k) 'keymap))))");
  lisp_object grown = menu_bar_items(old);
  EXPECT_FALSE(EQ(grown, old));
  // Eight groups of four slots plus the closing four are 36, more than the 24 available, which is
  // what forces a new vector.
  EXPECT_EQ(menu_bar_items_index, 4 * 8 + 4);
  EXPECT_GE(ASIZE(grown), menu_bar_items_index);
}

TEST_F(MenuItems, CollectorsPassQuitsAndRestoreInhibitQuit) {
  // The :visible form notes the value of inhibit-quit before it quits, which is the only way to
  // see the binding in force during the collection.
  lisp("(define-key (current-global-map) [menu-bar q] '(menu-item \"Q\" (keymap) :visible (progn (setq menu-test-seen inhibit-quit)"
       "                                                                     (signal 'quit nil))))");
  lisp_object err = error_from([] { menu_bar_items(Qnil); });
  EXPECT_EQ(repr(err), "(quit)");
  EXPECT_EQ(repr(lisp("menu-test-seen")), "t");
  // The quit leaves the collector by a nonlocal exit, so this shows that the binding is undone on
  // that path too. Left at t, it would hold off later quits.
  EXPECT_TRUE(NILP(Vinhibit_quit));
  // The same key is bound again, replacing the item that quits. An ordinary error in :visible only
  // hides the item, so the bar is empty and the index counts just the closing nils.
  lisp("(define-key (current-global-map) [menu-bar q] '(menu-item \"Q\" (keymap) :visible (/ 1 0)))");
  EXPECT_TRUE(NILP(error_from([] { menu_bar_items(Qnil); })));
  EXPECT_EQ(menu_bar_items_index, 4);
}

// The items of a bar vector of SIZE slots each, one list per item.
std::string bar_items(lisp_object v, int n, int size) {
  std::string out;
  // Item i starts at slot i * size. Only the first n items are read, since the slots after them
  // hold nothing meaningful.
  for (int i = 0; i < n; i++) {
    lisp_object item = Qnil;
    // Fcons adds at the front, so walking from the last slot to the first gives a list in slot
    // order.
    for (int k = size - 1; k >= 0; k--) item = Fcons(AREF(v, i * size + k), item);
    out += repr(item) + "\n";
  }
  return out;
}

// Unlike the menu bar, the tab bar does not merge items of one key: t1 from the global map and t1
// from the local map both appear, one after the other.
TEST_F(MenuItems, TabBarItems) {
  lisp("(progn"
       "  (define-key (current-global-map) [tab-bar t1] '(menu-item \"Tab 1\" open-cmd :help \"first\" :button (:radio . (not menu-test-flag))))"
       "  (define-key (current-global-map) [tab-bar sep] '(\"--\"))"
       "  (define-key (current-global-map) [tab-bar text] '(\"Plain text\"))"
       "  (define-key (current-global-map) [tab-bar sep2] '(menu-item \"--space\"))"
       "  (define-key (current-global-map) [tab-bar sub] '(menu-item \"Sub\" (keymap)))"
       "  (define-key (current-global-map) [tab-bar hid] '(menu-item \"Hid\" open-cmd :visible menu-test-flag))"
       "  (define-key (current-global-map) [tab-bar off] '(menu-item (concat \"O\" \"ff\") open-cmd :enable menu-test-flag))"
       "  (define-key (current-global-map) [tab-bar f] '(menu-item \"F\" open-cmd (nil) :filter (lambda (_) 'save-cmd)))"
       "  (setq menu-test-local (make-sparse-keymap))"
       "  (define-key menu-test-local [tab-bar t1] '(menu-item \"Tab 1 again\" save-cmd))"
       "  (use-local-map menu-test-local))");
  // The collector reports the item count through this pointer; starting at -1 means a count that
  // was never written cannot pass for a real one.
  int n = -1;
  lisp_object v = tab_bar_items(Qnil, &n);
  EXPECT_EQ(ASIZE(v), 64);
  // The slots are key, enabled, selected, caption, binding and help. Newer bindings come first, so
  // f, defined last in the global map, leads. Left out are hid, which is invisible, sub, whose
  // definition is a keymap, and text, which has no command. The two separators stay as a key with
  // nils, and off is kept although disabled.
  EXPECT_EQ(bar_items(v, n, TAB_BAR_ITEM_NSLOTS),
            "(f t nil \"F\" save-cmd nil)\n"
            "(off nil nil \"Off\" open-cmd nil)\n"
            "(sep2 nil nil nil nil nil)\n"
            "(sep nil nil nil nil nil)\n"
            "(t1 t t \"Tab 1\" open-cmd \"first\")\n"
            "(t1 t nil \"Tab 1 again\" save-cmd nil)\n");
  // `undefined' in a more specific map removes the first item of its key.
  lisp("(progn (define-key menu-test-local [tab-bar t1] 'undefined) (setq enable-disabled-menus-and-buttons t))");
  // Six slots hold a single item, so collecting the four that remain has to grow the vector to at
  // least 24.
  lisp_object reuse = make_vector(6, Qnil);
  v = tab_bar_items(reuse, &n);
  EXPECT_EQ(bar_items(v, n, TAB_BAR_ITEM_NSLOTS),
            "(f t nil \"F\" save-cmd nil)\n"
            "(off t nil \"Off\" open-cmd nil)\n"
            "(sep2 nil nil nil nil nil)\n"
            "(sep nil nil nil nil nil)\n");
  EXPECT_GE(ASIZE(v), 24);
}

TEST_F(MenuItems, ToolBarItems) {
  lisp("(progn"
       "  (setq tool-bar-separator-image-expression '(list 'image :type 'sep))"
       "  (define-key (current-global-map) [tool-bar open] '(menu-item \"Open File...\" open-cmd :help \"Open a file\" :image (image :file \"o\")))"
       "  (define-key (current-global-map) [tool-bar new-file] '(menu-item \"\" unbound-cmd :image [a b c d] :rtl r :vert-only t))"
       "  (define-key (current-global-map) [tool-bar long] '(menu-item \"A caption that is long\" save-cmd :image [a b c]))"
       "  (define-key (current-global-map) [tool-bar lab] '(menu-item \"L\" unbound-cmd :label 42 :button (:toggle . menu-test-flag)))"
       "  (define-key (current-global-map) [tool-bar sep] '(menu-item \"--\"))"
       "  (define-key (current-global-map) [tool-bar w] '(menu-item \"W\" unbound-cmd :wrap t :label \"wrap\"))"
       "  (define-key (current-global-map) [tool-bar sub] '(menu-item \"Sub\" (keymap))))");
  int n = -1;
  lisp_object v = tool_bar_items(Qnil, &n);
  // A vector of four images is kept but the one of three is dropped, so long has nil there.
  // Without :help, the caption serves as help, and a key equivalent is added in parentheses.
  // Without :label, the label is made from the caption, "Open File..." becoming "Open File", or
  // from the key when the caption is empty, new-file becoming "New File". A label that is no
  // string, here 42, gives the garbled text. The item with :wrap comes out disabled.
  EXPECT_EQ(bar_items(v, n, TOOL_BAR_ITEM_NSLOTS),
            // key enabled selected caption images binding type help rtl label vert-only wrap
            "(w nil nil \"W\" nil unbound-cmd nil nil nil \"wrap\" nil t)\n"
            "(sep nil nil nil (image :type sep) nil t nil nil nil nil nil)\n"
            "(lab t nil \"L\" nil unbound-cmd :toggle nil nil \"!!?GARBLED ITEM?!!\" nil nil)\n"
            "(long t nil \"A caption that is long\" nil save-cmd nil \"A caption that is long  (C-s)\" nil \"\" nil nil)\n"
            "(new-file t nil \"\" [a b c d] unbound-cmd nil nil r \"New File\" t nil)\n"
            "(open t nil \"Open File...\" (image :file \"o\") open-cmd nil \"Open a file  (C-o)\" nil \"Open File\" nil nil)\n");
  // The label room follows tool-bar-max-label-size.
  lisp("(setq tool-bar-max-label-size 30)");
  v = tool_bar_items(v, &n);
  // Counting from 0 in the list above, item 3 is long. Its caption has 22 characters, so it fits
  // in 30 and appears capitalized, where the first collection gave an empty label.
  EXPECT_EQ(repr(AREF(v, 3 * TOOL_BAR_ITEM_NSLOTS + TOOL_BAR_ITEM_LABEL)), "\"A Caption That Is Long\"");
  lisp("(setq tool-bar-max-label-size 3)");
  v = tool_bar_items(v, &n);
  // Item 5 is open. Its label "Open File" has 9 characters, more than 3, and a label that does not
  // fit is emptied, not cut short.
  EXPECT_EQ(repr(AREF(v, 5 * TOOL_BAR_ITEM_NSLOTS + TOOL_BAR_ITEM_LABEL)), "\"\"");
  // SetUp does not touch this variable, so it is set here for the tests that run later in the same
  // process.
  lisp("(setq tool-bar-max-label-size 14)");
}

}  // namespace
