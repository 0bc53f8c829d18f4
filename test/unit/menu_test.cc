// The menu model: the flat menu made of lists and keymaps, its nesting and
// reuse, the widget trees, menu-bar selections, and what `x-popup-menu',
// `x-popup-dialog' and `menu-bar-menu-at-x-y' hand to a terminal, seen
// through a menu hook that records its call.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "alloc.h"
#include "eval.h"
#include "fns.h"
#include "forms.h"
#include "frame.h"
#include "frame_world.h"
#include "keyboard.h"
#include "lisp_test_util.h"
#include "menu.h"
#include "terminal.h"
#include "window.h"

namespace {

// The records of menu_items, one string each.
std::vector<std::string> records() {
  std::vector<std::string> out;
  // The loop has no step of its own. Each branch advances by the size of the record it printed: 3
  // slots for a pane, 1 for a submenu mark or divider, 8 for an item. A wrong size would make the
  // walk read the middle of a record as the start of the next.
  for (int i = 0; i < menu_items_used;) {
    lisp_object tem = AREF(menu_items, i);
    if (EQ(tem, Qt)) {
      out.push_back("pane " + repr(AREF(menu_items, i + 1)) + " " + repr(AREF(menu_items, i + 2)));
      i += 3;
    } else if (NILP(tem)) {
      out.push_back("(");
      i++;
    } else if (EQ(tem, symbol_named("lambda"))) {
      out.push_back(")");
      i++;
    } else if (EQ(tem, symbol_named("quote"))) {
      out.push_back("divider");
      i++;
    } else {
      std::string r = "item " + repr(tem);
      // The seven slots after the name, in order. The tests below see the enabled flag first, then
      // the value, with the button type, button state and help string in the last three.
      for (int k = 1; k < 8; k++) r += " " + repr(AREF(menu_items, i + k));
      out.push_back(r);
      i += 8;
    }
  }
  return out;
}

// What the recording menu hook saw.
struct shown_menu {
  bool called = false;
  int x = 0, y = 0, flags = 0;
  lisp_object title = Qnil, items = Qnil;
};
// Global because the hook is a plain function pointer and can capture nothing. Tests that show
// several menus reset it before each one.
shown_menu shown;
// Handed to the caller through the hook's last argument. Null means the menu succeeded, and
// anything else is the text of the error to signal.
const char *hook_error = nullptr;

// Installed through a reinterpret_cast, so the compiler does not check this parameter list against
// the call. It has to be kept in step with the hook's real signature by hand.
lisp_object record_menu(frame *f, int x, int y, int flags, lisp_object title, const char **error_name) {
  (void)f;
  shown.called = true;
  shown.x = x, shown.y = y, shown.flags = flags;
  shown.title = title;
  // Copies just the used slots, since menu_items is reused or dropped once the menu is over. The
  // copy's ASIZE therefore equals the used length, and a test can walk it without menu_items_used.
  shown.items = Fsubstring(menu_items, make_fixnum(0), make_fixnum(menu_items_used));
  *error_name = hook_error;
  return symbol_named("chosen");
}

// Gives each test a clean menu state on top of the window world. A test either builds menu_items
// directly and reads it with records(), or calls menu_frame() and looks at what the hook left in
// shown.
class MenuModel : public window_world_test {
 protected:
  static void SetUpTestSuite() {
    window_world_test::SetUpTestSuite();
    // The collector does not look into a C++ global by itself, so both Lisp fields are registered
    // as roots. Resetting shown assigns in place, which keeps these addresses valid, and once per
    // suite is enough.
    staticpro(&shown.title);
    staticpro(&shown.items);
    // The keymap menus walk the bindings as they stand.
    eval_text("(defalias 'keymap-canonicalize (lambda (map) map))", true);
    eval_text("(defalias 'substitute-command-keys (lambda (s) s))", true);
    // Key equivalents are looked up in the active maps.
    eval_text("(or (current-global-map) (use-global-map (make-sparse-keymap)))", true);
  }
  void SetUp() override {
    window_world_test::SetUp();
    // list_of_panes leaves the flag set, and init_menu_items refuses to start while it is. A test
    // that ended with its menu still in use would otherwise break the next one.
    menu_items_inuse = false;
    shown = shown_menu{};
    hook_error = nullptr;
    // Fx_popup_menu leaves the frame it used in this variable. Nil makes a later test start with
    // no frame, which changes how buttons and submenus are drawn.
    Vmenu_updating_frame = Qnil;
  }
  void TearDown() override {
    menu_items_inuse = false;
    window_world_test::TearDown();
  }
  // A selected frame on a text terminal whose menu hook records its call.
  lisp_object menu_frame() {
    terminal *t = test_terminal(terminal_termcap, "menu-test");
    t->menu_show_hook = reinterpret_cast<terminal_hook>(record_menu);
    lisp_object frame = live_frame(true, t);
    select_frame_for_test(frame);
    return frame;
  }
  // Sets both variables together, so that the selected window belongs to the selected frame. A
  // position of t then finds the terminal that has the recording hook.
  static void select_frame_for_test(lisp_object frame) {
    selected_frame = frame;
    selected_window = XFRAME(frame)->selected_window;
  }
};

TEST_F(MenuModel, ListsBecomePanesItemsAndDividers) {
  // A cons becomes an enabled item with its cdr as the value, a bare string a disabled item with
  // no value, and the 3, being neither, a divider.
  list_of_panes(form("((\"One\" (\"a\" . 1) \"off\" 3 (\"b\" . 2)) (\"Two\" (\"c\" . x)))"));
  std::vector<std::string> want = {
      "pane \"One\" nil",
      "item \"a\" t 1 nil t nil nil nil",
      "item \"off\" nil nil nil t nil nil nil",
      "divider",
      "item \"b\" t 2 nil t nil nil nil",
      "pane \"Two\" nil",
      "item \"c\" t x nil t nil nil nil",
  };
  EXPECT_EQ(records(), want);
  EXPECT_EQ(menu_items_n_panes, 2);
  EXPECT_TRUE(menu_items_inuse);
}

TEST_F(MenuModel, ArgumentErrors) {
  lisp_object frame = menu_frame();
  lisp_object window = XFRAME(frame)->selected_window;
  // A window object that was never put in a frame: it passes as a window but not as a live one,
  // which the last case needs.
  lisp_object dead = make_lisp_ptr(make_window(), Lisp_Vectorlike);
  struct error_case {
    lisp_object position;
    const char *menu, *want;
  } cases[] = {
      {Qt, "(3 (\"P\" (\"a\" . 1)))", "wrong-type-argument stringp 3"},
      {Qt, "(\"T\" (4 (\"a\" . 1)))", "wrong-type-argument stringp 4"},
      {Qt, "(\"T\" (\"P\" . 5))", "wrong-type-argument consp 5"},
      {Qt, "((keymap) 6)", "wrong-type-argument keymapp 6"},
      {list2(list2(make_fixnum(1), make_fixnum(2)), make_fixnum(7)), "(\"T\" (\"P\" (\"a\" . 1)))",
       "wrong-type-argument windowp 7"},
      {list2(list2(form("a"), make_fixnum(2)), window), "(\"T\" (\"P\" (\"a\" . 1)))",
       "wrong-type-argument integerp a"},
      {list2(list2(make_fixnum(1), form("2.5")), frame), "(\"T\" (\"P\" (\"a\" . 1)))",
       "wrong-type-argument integerp"},
      {list2(list2(form("99999999999"), make_fixnum(2)), frame), "(\"T\" (\"P\" (\"a\" . 1)))",
       "args-out-of-range"},
      {list2(list2(make_fixnum(1), make_fixnum(2)), dead), "(\"T\" (\"P\" (\"a\" . 1)))",
       "wrong-type-argument window-live-p"},
  };
  for (const error_case &c : cases) {
    lisp_object menu = form(c.menu), position = c.position;
    EXPECT_TRUE(signals_matching([&] { Fx_popup_menu(position, menu); }, c.want)) << c.menu << " " << c.want;
    // An error halfway through must still release the items. If the flag stayed set, the next case
    // would be refused as a menu within a menu instead of giving its own error.
    EXPECT_FALSE(menu_items_inuse) << c.want;
  }
  // Nothing is built or shown for a nil position.
  EXPECT_TRUE(NILP(Fx_popup_menu(Qnil, form("(3)"))));
  // shown has not been reset since SetUp, so this also proves that none of the failing cases above
  // reached the hook.
  EXPECT_FALSE(shown.called);
  // The hook's error is signalled after the menu is left.
  hook_error = "The menu broke";
  EXPECT_TRUE(signals_matching([&] { Fx_popup_menu(Qt, form("(\"T\" (\"P\" (\"a\" . 1)))")); }, "The menu broke"));
  EXPECT_FALSE(menu_items_inuse);
}

TEST_F(MenuModel, APositionGivesThePlaceAndTheFlags) {
  lisp_object frame = menu_frame();
  struct frame *f = XFRAME(frame);
  lisp_object window = f->selected_window;
  struct window *w = XWINDOW(window);
  // As if the window sat below a bar and beside another window.
  w->left_col = 3, w->top_line = 2;
  // With nonzero offsets a window position differs from a frame position: (7 3) stays 7,3 in the
  // frame but becomes 10,5 in the window, and the click at (4 . 5) lands at 7,7.
  int left = w->left_col, top = w->top_line;
  lisp_object click = list4(window, make_fixnum(1), Fcons(make_fixnum(4), make_fixnum(5)), make_fixnum(0));
  lisp_object bar_click = list4(frame, list1(Qmenu_bar), Fcons(make_fixnum(6), make_fixnum(0)), make_fixnum(0));
  lisp_object nowhere = list4(window, make_fixnum(1), Fcons(Qnil, Qnil), make_fixnum(0));
  // A click on the menu bar adds MENU_KBD_NAVIGATION unless it is also the last non-menu event. In
  // that case the two events are separate lists sharing bar_click, so the match cannot depend on
  // the outer list being the same object.
  struct place_case {
    const char *what;
    lisp_object position, last_nonmenu;
    int x, y, flags;
  } cases[] = {
      {"t: the mouse, none known", Qt, Qnil, 0, 0, 0},
      {"a menu-bar position", list1(Qmenu_bar), Qnil, 0, 0, 0},
      {"a tool-bar position", list1(symbol_named("tool-bar")), Qnil, 0, 0, 0},
      {"in a frame", list2(list2(make_fixnum(7), make_fixnum(3)), frame), Qnil, 7, 3, 0},
      {"in a window", list2(list2(make_fixnum(7), make_fixnum(3)), window), Qnil, 7 + left, 3 + top, 0},
      {"a click", list2(symbol_named("mouse-1"), click), Qnil, 4 + left, 5 + top, MENU_FOR_CLICK},
      {"a click on the menu bar", list2(symbol_named("mouse-1"), bar_click), Qnil, 6, 0,
       MENU_FOR_CLICK | MENU_KBD_NAVIGATION},
      {"the click that was the last non-menu event", list2(symbol_named("mouse-1"), bar_click),
       list2(symbol_named("mouse-1"), bar_click), 6, 0, MENU_FOR_CLICK},
      {"a click with no coordinates", list2(symbol_named("mouse-1"), nowhere), Qnil, 0, 0, MENU_FOR_CLICK},
  };
  for (const place_case &c : cases) {
    // Without the reset, a case whose hook was never called would pass on the values of the case
    // before.
    shown = shown_menu{};
    Vlast_nonmenu_event = c.last_nonmenu;
    lisp_object got = Fx_popup_menu(c.position, form("(\"T\" (\"P\" (\"a\" . 1)))"));
    ASSERT_TRUE(shown.called) << c.what;
    EXPECT_EQ(shown.x, c.x) << c.what;
    EXPECT_EQ(shown.y, c.y) << c.what;
    EXPECT_EQ(shown.flags, c.flags) << c.what;
    EXPECT_EQ(repr(got), "chosen") << c.what;
    EXPECT_TRUE(EQ(Vmenu_updating_frame, frame)) << c.what;
  }
  Vlast_nonmenu_event = Qnil;
}

TEST_F(MenuModel, MenuFormsGiveTitlesAndKeymapFlag) {
  menu_frame();
  eval_text("(setq menu-test-a (let ((m (make-sparse-keymap \"Alpha\"))) (define-key m [a] '(menu-item \"A\" ignore)) m)"
            "      menu-test-b (let ((m (make-sparse-keymap))) (define-key m [b] '(menu-item \"B\" ignore)) m)"
            "      menu-test-c (let ((m (make-sparse-keymap \"Gamma\"))) (define-key m [c] '(menu-item \"C\" ignore)) m))",
            true);
  // A list of keymaps is titled by a prompt found among them, and that title also names the first
  // pane: menu-test-b has no prompt, yet its pane is "Gamma". With no prompt at all, title and
  // pane name are both nil.
  struct form_case {
    const char *menu, *title;
    int flags;
    std::vector<std::string> panes;  // each pane's name
  } cases[] = {
      {"menu-test-a", "\"Alpha\"", MENU_KEYMAPS, {"\"Alpha\""}},
      {"(list menu-test-b menu-test-c)", "\"Gamma\"", MENU_KEYMAPS, {"\"Gamma\"", "\"Gamma\""}},
      {"(list menu-test-b)", "nil", MENU_KEYMAPS, {"nil"}},
      {"'(\"Title\" (\"P\" (\"a\" . 1)) (\"Q\" (\"b\" . 2)))", "\"Title\"", 0, {"\"P\"", "\"Q\""}},
  };
  eval_text("(setq menu-test-ran 0 x-pre-popup-menu-hook (list (lambda () (setq menu-test-ran (1+ menu-test-ran)))))",
            true);
  int shown_count = 0;
  for (const form_case &c : cases) {
    shown = shown_menu{};
    // The menu column holds expressions to evaluate, not data to read, because the keymaps live in
    // variables. That is why the plain list in the last row is quoted.
    lisp_object menu = eval_text(c.menu, true);
    lisp_object err = error_from([&] { Fx_popup_menu(Qt, menu); });
    ASSERT_TRUE(NILP(err)) << c.menu << ": " << repr(err);
    EXPECT_EQ(repr(eval_text("menu-test-ran", true)), std::to_string(++shown_count)) << "the hook runs before each menu";
    ASSERT_TRUE(shown.called) << c.menu;
    EXPECT_EQ(repr(shown.title), c.title) << c.menu;
    EXPECT_EQ(shown.flags, c.flags) << c.menu;
    std::vector<std::string> panes;
    for (ptrdiff_t i = 0; i < ASIZE(shown.items);) {
      lisp_object tem = AREF(shown.items, i);
      if (EQ(tem, Qt)) panes.push_back(repr(AREF(shown.items, i + 1)));
      // The same record sizes as in records(): 3 for a pane, 8 for an item, 1 for a mark. Here
      // they are applied to the hook's copy.
      i += EQ(tem, Qt) ? 3 : STRINGP(tem) ? 8 : 1;
    }
    EXPECT_EQ(panes, c.panes) << c.menu;
  }
  // The hook variable outlives the test, and a lambda left in it would run before the menus of
  // later tests.
  eval_text("(setq x-pre-popup-menu-hook nil)", true);
}

TEST_F(MenuModel, KeymapPanesButtonsAndSubmenus) {
  // define-key puts a new binding at the front of a sparse keymap, so the menu comes out in
  // reverse: open, bound last, is the first item. The name "@Sub" makes that submenu a pane of its
  // own after the first, while "More" stays an item.
  eval_text(
      "(setq menu-test-map"
      "  (let ((m (make-sparse-keymap \"Keys\")) (sub (make-sparse-keymap \"Sub\")) (more (make-sparse-keymap)))"
      "    (define-key sub [deep] '(menu-item \"Deep\" ignore))"
      "    (define-key more [inner] '(menu-item \"Inner\" ignore))"
      "    (define-key m [sub] (list 'menu-item \"@Sub\" sub))"
      "    (define-key m [more] (list 'menu-item \"More\" more))"
      "    (define-key m [mode] '(menu-item \"Mode\" ignore :button (:radio . nil)))"
      "    (define-key m [quit] '(menu-item \"Quit\" ignore))"
      "    (define-key m [sep] '(menu-item \"--\"))"
      "    (define-key m [wrap] '(menu-item \"Wrap\" ignore :button (:toggle . t)))"
      "    (define-key m [save] '(menu-item \"Save\" ignore :enable nil))"
      "    (define-key m [open] '(menu-item \"Open\" ignore :help \"Open it\"))"
      "    m))",
      true);
  lisp_object map = eval_text("menu-test-map", true);
  // Buttons are simulated off X; a submenu is marked on a text terminal.
  struct frame_case {
    const char *what;
    bool tty;
    const char *more;
  } cases[] = {{"no window system", false, "\"    More\""}, {"a text terminal", true, "\"    More >\""}};
  for (const frame_case &c : cases) {
    Vmenu_updating_frame = c.tty ? menu_frame() : Qnil;
    menu_items_inuse = false;
    keymap_panes(&map, 1);
    // One button in a pane indents its other items by four spaces, the width of "[X] " and "( ) ",
    // including Open and Save, which come before the first button. Deep is in a pane without
    // buttons and is not indented.
    std::vector<std::string> want = {
        "pane \"Keys\" nil",
        "item \"    Open\" t open nil ignore nil nil \"Open it\"",
        "item \"    Save\" nil save nil ignore nil nil nil",
        "item \"[X] Wrap\" t wrap nil ignore :toggle t nil",
        "item \"--\" nil sep nil nil nil nil nil",
        "item \"    Quit\" t quit nil ignore nil nil nil",
        "item \"( ) Mode\" t mode nil ignore :radio nil nil",
        std::string("item ") + c.more + " t more nil (keymap (inner menu-item \"Inner\" ignore)) nil nil nil",
        "pane \"@Sub\" sub",
        "item \"Deep\" t deep nil ignore nil nil nil",
    };
    std::vector<std::string> got = records();
    // Fatal, because the loop below indexes got by the positions of want.
    ASSERT_EQ(got.size(), want.size()) << c.what;
    for (size_t i = 0; i < want.size(); i++) {
      if (i == 4) {  // the separator: never prefixed, whatever else it holds
        // A search for the last match starting no later than index 0 can succeed only at 0, so
        // this tests for a prefix.
        EXPECT_EQ(got[i].rfind("item \"--\"", 0), 0u) << c.what << ": " << got[i];
        continue;
      }
      EXPECT_EQ(got[i], want[i]) << c.what;
    }
  }
}

TEST_F(MenuModel, NestingThroughSavedItems) {
  list_of_panes(form("((\"Outer\" (\"a\" . 1)))"));
  lisp_object outer = menu_items;
  int used = menu_items_used;
  // save_menu_items leaves its restoring step on the specpdl stack. The depth is taken first, so
  // that unbind_to runs that step and brings the outer menu back.
  ptrdiff_t count = specpdl_depth();
  save_menu_items();
  EXPECT_FALSE(menu_items_inuse);
  EXPECT_TRUE(NILP(menu_items));
  list_of_panes(form("((\"Inner\" (\"b\" . 2) (\"c\" . 3)))"));
  // The inner menu must get a vector of its own, since writing into the outer one would destroy
  // records that are needed again after the unbind.
  EXPECT_FALSE(EQ(menu_items, outer));
  EXPECT_EQ(records()[0], "pane \"Inner\" nil");
  unbind_to(count, Qnil);
  EXPECT_TRUE(EQ(menu_items, outer));
  EXPECT_EQ(menu_items_used, used);
  EXPECT_TRUE(menu_items_inuse);
  EXPECT_EQ(menu_items_allocated, ASIZE(outer));
  EXPECT_EQ(records()[0], "pane \"Outer\" nil");
  // A second menu while one is being built is refused.
  EXPECT_TRUE(signals_matching([] { init_menu_items(); }, "Trying to use a menu from within a menu-entry"));
}

TEST_F(MenuModel, ABigMenuIsDroppedAfterwards) {
  std::string many = "((\"Many\"";
  // The pane takes 3 slots and the items 30 * 8, 243 in all and so over 200. The small menu takes
  // 3 + 8 = 11.
  for (int i = 0; i < 30; i++) many += " (\"x\" . " + std::to_string(i) + ")";
  many += "))";
  struct size_case {
    const char *what;
    std::string menu;
    bool kept;
  } cases[] = {{"small", "((\"Few\" (\"a\" . 1)))", true}, {"more than 200 slots", many, false}};
  for (const size_case &c : cases) {
    menu_items_inuse = false;
    list_of_panes(form(c.menu.c_str()));
    unuse_menu_items();
    lisp_object vec = menu_items;
    discard_menu_items();
    EXPECT_EQ(EQ(menu_items, vec), c.kept) << c.what;
    init_menu_items();
    // A kept vector is used again at its old size, while a dropped one is replaced by a new one of
    // 60 slots.
    EXPECT_EQ(ASIZE(menu_items), c.kept ? ASIZE(vec) : 60) << c.what;
    EXPECT_EQ(menu_items_used, 0) << c.what;
    unuse_menu_items();
  }
}

TEST_F(MenuModel, DigestedTrees) {
  Vmenu_updating_frame = menu_frame();  // strings stay as they are
  // At top level, a single pane with a single item shrinks to that item; the other trees have a
  // root named "menu". A lone pane's name does not appear, but two panes each get a node, without
  // the leading @.
  struct tree_case {
    const char *menu;
    bool top_level;
    std::string want;  // the tree: name (children) ...
  } cases[] = {
      {"((\"P\" (\"a\" . 1)))", true, "a"},
      {"((\"P\" (\"a\" . 1)))", false, "menu(a)"},
      {"((\"P\" (\"a\" . 1) (\"b\" . 2)))", true, "menu(a b)"},
      {"((\"@P\" (\"a\" . 1)) (\"Q\" (\"b\" . 2) (\"c\" . 3)))", true, "menu(P(a) Q(b c))"},
  };
  for (const tree_case &c : cases) {
    menu_items_inuse = false;
    list_of_panes(form(c.menu));
    widget_value *tree = digest_single_submenu(0, menu_items_used, c.top_level);
    update_submenu_strings(tree);
    // Siblings are followed by the loop and children by recursion. It is a std::function because a
    // lambda cannot call itself by name.
    std::function<std::string(widget_value *)> show = [&](widget_value *wv) {
      std::string s;
      for (; wv; wv = wv->next) {
        if (!s.empty()) s += " ";
        s += wv->name ? wv->name : "?";
        // Null and 1 are both taken as no children to visit; neither is the address of a node, so
        // following it would crash.
        if (reinterpret_cast<uintptr_t>(wv->contents) > 1) s += "(" + show(wv->contents) + ")";
      }
      return s;
    };
    EXPECT_EQ(show(tree), c.want) << c.menu;
    free_menubar_widget_value_tree(tree);
  }
  // An item's node knows its slot and its button.
  menu_items_inuse = false;
  list_of_panes(form("((\"P\" \"off\" (\"a\" . 1)))"));
  widget_value *root = digest_single_submenu(0, menu_items_used, false);
  ASSERT_TRUE(root->contents && root->contents->next);
  EXPECT_FALSE(root->contents->enabled);
  EXPECT_TRUE(root->contents->next->enabled);
  // call_data is the index of the item's first slot: the pane fills 0 to 2, "off" 3 to 10, and "a"
  // starts at 11.
  EXPECT_EQ(root->contents->next->call_data, 3 + 8);
  free_menubar_widget_value_tree(root);
}

TEST_F(MenuModel, AMenuBarSelectionQueuesItsEventsInOrder) {
  lisp_object frame = menu_frame();
  // Pane `file', its item "Sub" (value `sub') and the submenu after it: a
  // pane reached by `sub' holding the item chosen, `deep'.
  lisp_object vec = eval_text(
      "(vector t nil 'file  \"Sub\" t 'sub nil nil nil nil nil  nil  t nil 'sub"
      "        \"Deep\" t 'deep nil 'ignore nil nil nil  'lambda)",
      true);
  // The index of "Deep" itself: 3 slots of pane, 8 of "Sub", 1 for the nil that opens the submenu
  // and 3 for the inner pane, giving 15.
  int chosen = 3 + 8 + 1 + 3;
  // Empties the queue first, so that the events read back below come from the selection alone.
  while (kbd_buffer_nr_stored() > 0) {
    input_event e;
    kbd_buffer_fetch(&e);
  }
  find_and_call_menu_selection(XFRAME(frame), int(ASIZE(vec)), vec, chosen);
  std::vector<std::string> args;
  input_event e;
  while (kbd_buffer_fetch(&e)) {
    EXPECT_EQ(e.kind, menu_bar);
    EXPECT_TRUE(EQ(e.frame_or_window, frame));
    args.push_back(EQ(e.arg, frame) ? "frame" : repr(e.arg));
  }
  // The frame comes first, then the path from the outside in, and the chosen value last. `sub' is
  // queued once, although it is both an item's value and the inner pane's prefix.
  EXPECT_EQ(args, (std::vector<std::string>{"frame", "file", "sub", "deep"}));
}

TEST_F(MenuModel, MenuBarEntryAtAColumn) {
  lisp_object frame = menu_frame();
  struct frame *f = XFRAME(frame);
  f->menu_bar_lines = 1;
  // Four slots an entry: key, name, nil here, and starting column. The group of nils ends the
  // list, so `gone' at column 20 must not be found by the case at column 21.
  f->menu_bar_item_vector = eval_text(
      "(vector 'file \"File\" nil 0  'edit \"Edit\" nil 5  nil nil nil nil  'gone \"Gone\" nil 20)", true);
  struct at_case {
    int col, row;
    const char *want;
  } cases[] = {
      {0, 0, "file"}, {4, 0, "file"},  // the column after its last letter still counts
      {5, 0, "edit"}, {9, 0, "edit"}, {12, 0, "nil"},
      {21, 0, "nil"},  // past the end of the items
      {1, 1, "nil"},   // below the menu bar
  };
  for (const at_case &c : cases) {
    // The function takes pixels, so the table's columns and rows are scaled by the frame's
    // character size.
    lisp_object got = Fmenu_bar_menu_at_x_y(make_fixnum(c.col * f->column_width), make_fixnum(c.row * f->line_height), frame);
    EXPECT_EQ(repr(got), c.want) << c.col << "," << c.row;
  }
}

TEST_F(MenuModel, ADialogWithoutItsHookIsAMenuInTheMiddle) {
  lisp_object frame = menu_frame();
  struct frame *f = XFRAME(frame);
  lisp_object got = Fx_popup_dialog(frame, form("(\"Sure?\" (\"Yes\" . yes) (\"No\" . no))"), Qnil);
  ASSERT_TRUE(shown.called);
  EXPECT_EQ(repr(got), "chosen");
  // "Sure?" is 5 columns wide, and half of the columns left over centres it: on a frame of 80
  // columns, (80 - 5) / 2 = 37.
  EXPECT_EQ(shown.x, (f->total_cols - 5) / 2);
  EXPECT_EQ(shown.y, f->total_lines / 2);
  // Slot 1 is the first pane's name, so the question itself heads the menu.
  EXPECT_EQ(repr(AREF(shown.items, 1)), "\"Sure?\"");
  EXPECT_TRUE(signals_matching([] { Fx_popup_dialog(make_fixnum(3), form("(\"Q\")"), Qnil); },
                               "wrong-type-argument windowp 3"));
}

TEST_F(MenuModel, ItemWidths) {
  // A tab counts as a full tab-width wherever it stands, so "a\tb" is 1 + 8 + 1 = 10, and a
  // newline counts nothing. A control character takes 2 columns as ^A, or 4 as an octal escape
  // when ctl-arrow is nil.
  struct width_case {
    const char *text;
    const char *ctl_arrow;
    int want;
  } cases[] = {
      {"File", "t", 4}, {"", "t", 0}, {"a\tb", "t", 2 + 8}, {"a\nb", "t", 2},
      {"\x01", "t", 2}, {"\x01", "nil", 4}, {"\x7f", "t", 2},
  };
  for (const width_case &c : cases) {
    eval_text((std::string("(setq ctl-arrow ") + c.ctl_arrow + " tab-width 8)").c_str(), true);
    EXPECT_EQ(menu_item_width(reinterpret_cast<const unsigned char *>(c.text)), c.want) << c.ctl_arrow;
  }
  eval_text("(setq ctl-arrow t)", true);
}

}  // namespace
