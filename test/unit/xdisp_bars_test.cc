// The bars: the menu-bar, tab-bar and tool-bar items brought up to date by
// redisplay, the text-terminal menu-bar and tab-bar rows, and on the pixel
// frame the bar strings, their measurement and their layout with resizing.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "alloc.h"
#include "buffer.h"
#include "dispnew.h"
#include "eval.h"
#include "face.h"
#include "frame.h"
#include "globals.h"
#include "iterator.h"
#include "keyboard.h"
#include "matrix_dump.h"
#include "split_frame_world.h"
#include "terminal.h"
#include "tty_window_world.h"
#include "window.h"
#include "xdisp.h"

namespace {

// Only the first form in the text is read, since the reader returns the form and the end position
// as a pair; several forms need a progn. It is evaluated with lexical binding.
lisp_object eval_text(const char *text) { return Feval(Fcar(Fread_from_string(build_string(text), Qnil, Qnil)), Qt); }

// The bar items come from the global map's bar prefixes; menu-bar keymaps
// are walked in the canonical form the keymap library gives, here the map itself.
void ensure_global_map() {
  // An existing global map is kept, so bindings made by a test go into one shared map and have to
  // be removed again.
  eval_text("(or (current-global-map) (use-global-map (make-sparse-keymap)))");
  eval_text("(or (fboundp 'keymap-canonicalize) (fset 'keymap-canonicalize (lambda (map) map)))");
}

// A vector of bar items of SLOTS slots each, caption (or name) at slot CAPTION.
lisp_object bar_items(const std::vector<std::string> &captions, int slots, int caption) {
  // One more item than there are captions, its slots all nil, closes the vector. Three captions of
  // 4 slots give 16 slots, with keys at 0, 4 and 8 and, for CAPTION 1, the strings at 1, 5 and 9.
  // With no captions only the nil item remains.
  lisp_object v = make_vector(intptr_t(captions.size() + 1) * slots, Qnil);
  for (size_t i = 0; i < captions.size(); i++) {
    ASET(v, intptr_t(i) * slots, intern(("k" + std::to_string(i)).c_str()));
    ASET(v, intptr_t(i) * slots + caption, build_string(captions[i].c_str()));
  }
  return v;
}

// --- Text terminal ----------------------------------------------------------------------------

class TtyBars : public tty_window_test {
 protected:
  // The base set-up comes first because it provides the frame, window and Lisp world that the rest
  // uses.
  void SetUp() override {
    tty_window_test::SetUp();
    saved_noninteractive = noninteractive;
    // Redisplay does nothing in a batch session, so the test has to pass for an interactive one.
    noninteractive = false;
    ensure_global_map();
    // With both hooks empty, the only hook functions that run are those a test installs.
    lisp("(setq menu-bar-update-hook nil activate-menubar-hook nil inhibit-menubar-update nil)");
  }
  void TearDown() override {
    lisp("(setq menu-bar-update-hook nil activate-menubar-hook nil)");
    // The global map outlives the test, and a binding left in it would appear in the bars of the
    // next one. This runs before the base class takes its frame down.
    lisp("(progn (define-key (current-global-map) [menu-bar] nil) (define-key (current-global-map) [tab-bar] nil))");
    noninteractive = saved_noninteractive;
    tty_window_test::TearDown();
  }
  // The line counts go through the frame parameters, as from Lisp, and then the glyph matrices are
  // adjusted, so that the rows exist before a display function writes to them.
  void bar_lines(frame *fr, int menu, int tab) {
    Fmodify_frame_parameters(make_lisp_frame(fr), list2(Fcons(intern("menu-bar-lines"), make_fixnum(menu)),
                                                        Fcons(intern("tab-bar-lines"), make_fixnum(tab))));
    adjust_frame_glyphs(fr);
  }
  // This reads the desired matrix, which is what the display functions produced; the current
  // matrix holds what has reached the screen.
  std::string desired_row(int vpos) { return row_text(matrix_row(f->desired_matrix, vpos)); }
  bool saved_noninteractive = false;
};

TEST_F(TtyBars, MenuBarRowStoresEachShownItemsColumn) {
  // An item has four slots, with the name in slot 1 and the column display stores in slot 3. Each
  // name is followed by one blank, so File, Edit and Help start at columns 0, 5 and 10. The empty
  // case must give a blank row.
  struct menu_case {
    std::vector<std::string> names;
  } cases[] = {{{"File", "Edit", "Help"}}, {{"A"}}, {{"Buffers", "Options", "Tools", "Help"}}, {{}}};
  bar_lines(f, 1, 0);
  for (const menu_case &c : cases) {
    f->menu_bar_item_vector = bar_items(c.names, 4, 1);
    display_tty_menu_bar(w);
    std::string want;
    for (size_t i = 0; i < c.names.size(); i++) {
      // Every item's column is stored, also for those past the row's end.
      intptr_t column = std::min(intptr_t(want.size()), intptr_t(f->text_cols));
      EXPECT_EQ(AREF(f->menu_bar_item_vector, intptr_t(i) * 4 + 3), make_fixnum(column))
          << c.names[i];
      want += c.names[i] + " ";
    }
    // The row is padded with blanks to the full width, or cut there if the names are longer.
    want.resize(size_t(f->text_cols), ' ');
    EXPECT_EQ(desired_row(0), want);
    glyph_row *row = matrix_row(f->desired_matrix, 0);
    EXPECT_TRUE(row->enabled && row->full_width);
    EXPECT_EQ(row->areas[area_text][0].face_id, unsigned(MENU_FACE_ID));
  }
}

TEST_F(TtyBars, TabBarRowFollowsTheMenuBar) {
  // The tab bar starts at the row whose number equals the menu bar's line count: row 0 without a
  // menu bar, row 1 below one.
  for (int menu : {0, 1}) {
    bar_lines(f, menu, 1);
    f->menu_bar_item_vector = bar_items({"M"}, 4, 1);
    // Captions are joined without a blank between them, unlike menu names; the two blanks between
    // "one" and "two" come from the captions themselves.
    f->tab_bar_item_vector = bar_items({" one ", " two "}, TAB_BAR_ITEM_NSLOTS, TAB_BAR_ITEM_CAPTION);
    f->tab_bar_item_count = 2;
    if (menu) display_tty_menu_bar(w);
    display_tty_tab_bar(w);
    std::string want = " one  two ";
    want.resize(size_t(f->text_cols), ' ');
    EXPECT_EQ(desired_row(menu), want) << "menu-bar lines " << menu;
    EXPECT_EQ(matrix_row(f->desired_matrix, menu)->areas[area_text][0].face_id, unsigned(TAB_BAR_FACE_ID));
    // The menu row is read again after the tab bar was drawn, to see that the tab bar kept to its
    // own row.
    if (menu) {
      EXPECT_EQ(desired_row(0).substr(0, 2), "M ");
    }
  }
}

TEST_F(TtyBars, TabBarAndMenuBarRowsReachTheScreen) {
  bar_lines(f, 1, 1);
  lisp("(define-key (current-global-map) [menu-bar bars-file] (cons \"Files\" (make-sparse-keymap \"Files\")))");
  lisp("(define-key (current-global-map) [tab-bar bars-tab] '(menu-item \"[tab]\" ignore))");
  // This gives redisplay a reason to collect the bar items. They then go from the keymaps into the
  // frame's vectors, from there into the desired rows, and at last into the current matrix read
  // below.
  windows_or_buffers_changed = 1;
  lisp("(redisplay t)");
  EXPECT_TRUE(VECTORP(f->menu_bar_item_vector)) << dump_matrix(f->current_matrix);
  EXPECT_EQ(row_text(matrix_row(f->current_matrix, 0)).substr(0, 6), "Files ");
  EXPECT_EQ(row_text(matrix_row(f->current_matrix, 1)).substr(0, 6), "[tab] ");
}

TEST_F(TtyBars, WindowBufferChangedWhenTheStarIsStale) {
  struct star_case {
    bool modified, star, want;
  } cases[] = {{true, false, true}, {false, true, true}, {true, true, false}, {false, false, false}};
  // The modification counts are changed by hand below, so the window gets a buffer of its own for
  // it.
  lisp("(set-window-buffer nil (get-buffer-create \"bars-star\"))");
  buffer *b = XBUFFER(w->contents);
  for (const star_case &c : cases) {
    // A buffer counts as modified when its count at the last save is behind the present one, so
    // one less means modified and equal means unmodified. Only a disagreement between that and the
    // shown star asks for an update.
    b->text->save_modiff = c.modified ? b->text->modiff - 1 : b->text->modiff;
    w->shown_as_modified = c.star;
    EXPECT_EQ(window_buffer_changed(w), c.want) << c.modified << c.star;
  }
}

TEST_F(TtyBars, MenuBarHooksRunOncePerRedisplayForSeveralFrames) {
  frame *g = frames->open("tmux-256color", 20, 12);
  ASSERT_NE(g, nullptr);
  bar_lines(f, 1, 0);
  bar_lines(g, 1, 0);
  lisp("(setq bars-runs nil)");
  // Each hook conses its name onto the front, so the latest run comes first. The expected (update
  // activate) therefore means that activate ran before update, and each once although two frames
  // are redrawn.
  lisp("(setq activate-menubar-hook (list (lambda () (setq bars-runs (cons 'activate bars-runs)))))");
  lisp("(setq menu-bar-update-hook (list (lambda () (setq bars-runs (cons 'update bars-runs)))))");
  lisp("(define-key (current-global-map) [menu-bar bars-edit] (cons \"Edit\" (make-sparse-keymap \"Edit\")))");
  // With both vectors emptied, each frame has to get its items in this redisplay, including the
  // one handled after the hooks have already run.
  f->menu_bar_item_vector = g->menu_bar_item_vector = Qnil;
  windows_or_buffers_changed = 1;
  lisp("(redisplay t)");
  EXPECT_EQ(Fequal(lisp("bars-runs"), lisp("'(update activate)")), Qt);
  for (frame *fr : {f, g}) {
    ASSERT_TRUE(VECTORP(fr->menu_bar_item_vector));
    EXPECT_EQ(Fequal(AREF(fr->menu_bar_item_vector, 1), build_string("Edit")), Qt);
  }
}

TEST_F(TtyBars, MenuBarUpdateConditions) {
  bar_lines(f, 1, 0);
  lisp("(setq bars-runs 0)");
  lisp("(setq menu-bar-update-hook (list (lambda () (setq bars-runs (1+ bars-runs)))))");
  // The hooks_run field is passed in as whether the hooks ran for an earlier frame, and the result
  // says whether they have run by now. An early return hands the flag back as it came, so the
  // second case yields true without running anything.
  struct update_case {
    const char *name;
    bool inhibit, cause, hooks_run;
    bool want_result, want_hook;
  } cases[] = {
      {"inhibited", true, true, false, false, false},
      {"inhibited keeps the flag", true, true, true, true, false},
      {"no cause", false, false, false, false, false},
      {"runs the hooks", false, true, false, true, true},
      {"hooks already run", false, true, true, true, false},
  };
  for (const update_case &c : cases) {
    inhibit_menubar_update = c.inhibit;
    windows_or_buffers_changed = c.cause ? 1 : 0;
    update_mode_lines = 0;
    // The star is made to agree with the buffer, because a stale star would be a cause for
    // updating too and would spoil the "no cause" case. The mode-line mark is cleared on the next
    // line for a similar reason: it is one of the results checked.
    w->shown_as_modified = XBUFFER(w->contents)->text->save_modiff < XBUFFER(w->contents)->text->modiff;
    w->mode_line_stale = false;
    lisp("(setq bars-runs 0)");
    EXPECT_EQ(update_menu_bar(f, true, c.hooks_run), c.want_result) << c.name;
    EXPECT_EQ(XFIXNUM(lisp("bars-runs")), c.want_hook ? 1 : 0) << c.name;
    // On a text terminal only the mode line is marked; the binding is undone.
    EXPECT_EQ(bool(w->mode_line_stale), c.want_result && !c.inhibit && c.cause) << c.name;
    EXPECT_EQ(inhibit_menubar_update, c.inhibit) << c.name;
  }
  // Put back for the tests that follow, since the last case leaves a cause for updating set.
  inhibit_menubar_update = false;
  windows_or_buffers_changed = 0;
}

TEST_F(TtyBars, EqualTabBarItemsKeepTheVector) {
  bar_lines(f, 0, 1);
  lisp("(define-key (current-global-map) [tab-bar bars-a] '(menu-item \"a\" ignore))");
  windows_or_buffers_changed = 1;
  // Starting from nil and 0, the first update has to store a vector.
  f->tab_bar_item_vector = Qnil;
  f->tab_bar_item_count = 0;
  update_tab_bar(f, true);
  lisp_object first = f->tab_bar_item_vector;
  ASSERT_EQ(f->tab_bar_item_count, 1);
  EXPECT_EQ(Fequal(AREF(first, TAB_BAR_ITEM_CAPTION), build_string("a")), Qt);

  w->mode_line_stale = false;
  // The cause for updating is still set, so the items are collected again. They come out equal to
  // the stored ones, the old vector object stays in place and the mode line is not marked.
  update_tab_bar(f, true);
  EXPECT_TRUE(EQ(f->tab_bar_item_vector, first));
  EXPECT_FALSE(w->mode_line_stale);

  // A second item makes the collected vector differ, so it replaces the old one, the count becomes
  // 2 and the mode line is marked.
  lisp("(define-key (current-global-map) [tab-bar bars-b] '(menu-item \"b\" ignore))");
  update_tab_bar(f, true);
  EXPECT_FALSE(EQ(f->tab_bar_item_vector, first));
  EXPECT_EQ(f->tab_bar_item_count, 2);
  EXPECT_TRUE(w->mode_line_stale);
  windows_or_buffers_changed = 0;
}

TEST_F(TtyBars, ToolBarOfATextTerminalIsNeverCollected) {
  lisp("(define-key (current-global-map) [tool-bar bars-t] '(menu-item \"t\" ignore :image (image :type pbm)))");
  // The one-element vector and the count 7 are values that collecting would never produce, so
  // finding both unchanged shows that the update left them alone.
  lisp_object old = f->tool_bar_item_vector = make_vector(1, Qt);
  f->tool_bar_item_count = 7;
  windows_or_buffers_changed = 1;
  update_tool_bar(f, true);
  EXPECT_TRUE(EQ(f->tool_bar_item_vector, old));
  EXPECT_EQ(f->tool_bar_item_count, 7);
  // Neither bar has a height on a text terminal under these calls: the tool bar is asked in lines
  // and the tab bar in pixels.
  EXPECT_EQ(XFIXNUM(Ftool_bar_height(Qnil, Qnil)), 0);
  EXPECT_EQ(XFIXNUM(Ftab_bar_height(Qnil, Qt)), 0);
  // The fixture's tear-down removes only the menu-bar and tab-bar bindings, so this one is removed
  // here.
  lisp("(define-key (current-global-map) [tool-bar] nil)");
  windows_or_buffers_changed = 0;
}

// --- Pixel frame ------------------------------------------------------------------------------

// Tab-bar height hooks record what they were asked for.
std::vector<int> asked_heights;
// The request is only noted and the bar keeps its height. A bar that needed more room therefore
// still needs it at the next layout and asks again, until a test sets the new height itself.
void record_height(frame *, int height) { asked_heights.push_back(height); }

class PixelBars : public pixel_window_test {
 protected:
  // The frame's size, the border and the recording hooks fix the conditions for all layouts below.
  // A line holds 100 characters of 8 pixels in the 800-pixel width and is 16 pixels high, so with
  // a border of 0 the heights come out as whole multiples of 16.
  void SetUp() override {
    pixel_window_test::SetUp();
    f->native_width = 800, f->native_height = 600;
    ensure_global_map();
    saved_resize = Vauto_resize_tab_bars;
    saved_border = Vtab_bar_border;
    saved_hook = f->terminal_->change_tab_bar_height_hook;
    saved_tool_hook = f->terminal_->change_tool_bar_height_hook;
    // The terminal keeps its hooks under one general type, hence the cast. The recorder's
    // parameters must stay those with which the bar code calls the hook, as the compiler cannot
    // check them.
    f->terminal_->change_tab_bar_height_hook = reinterpret_cast<terminal_hook>(record_height);
    f->terminal_->change_tool_bar_height_hook = reinterpret_cast<terminal_hook>(record_height);
    // The record is a global, so requests from the test before would still be in it.
    asked_heights.clear();
    Vtab_bar_border = make_fixnum(0);
  }
  void TearDown() override {
    Vauto_resize_tab_bars = saved_resize;
    Vtab_bar_border = saved_border;
    f->terminal_->change_tab_bar_height_hook = saved_hook;
    f->terminal_->change_tool_bar_height_hook = saved_tool_hook;
    pixel_window_test::TearDown();
  }
  // A tab bar of LINES lines and HEIGHT pixels showing CAPTIONS.
  void tab_bar(int lines, int height, const std::vector<std::string> &captions) {
    // Lines and height are set before the matrices are adjusted, so that the bar's window is sized
    // for them. The number of rows and the bar string are left as they are; a test that depends on
    // the rows sets them itself.
    f->tab_bar_lines = lines;
    f->tab_bar_height = height;
    adjust_frame_glyphs(f);
    f->tab_bar_item_vector = bar_items(captions, TAB_BAR_ITEM_NSLOTS, TAB_BAR_ITEM_CAPTION);
    f->tab_bar_item_count = int(captions.size());
  }
  window *bar() { return XWINDOW(f->tab_bar_window); }
  // A tool bar of HEIGHT pixels with N items, a line break at item WRAP_AT (-1: none).
  void tool_bar(int height, int n, int wrap_at) {
    // The frame's line count stays 1 whatever HEIGHT is; the tests vary only the pixels. All slots
    // but the wrap mark are nil, so the items have no image and each takes one character cell.
    f->tool_bar_lines = 1;
    f->tool_bar_height = height;
    adjust_frame_glyphs(f);
    f->tool_bar_item_vector = make_vector((n + 1) * TOOL_BAR_ITEM_NSLOTS, Qnil);
    if (wrap_at >= 0) ASET(f->tool_bar_item_vector, wrap_at * TOOL_BAR_ITEM_NSLOTS + TOOL_BAR_ITEM_WRAP, Qt);
    f->tool_bar_item_count = n;
    // An existing string would be reused when the next one is built, so it is dropped to start
    // from a new one.
    f->desired_tool_bar_string = Qnil;
  }
  // Rows are read from the top until the first one not enabled, which ends the part the layout
  // used. Without an argument the tab bar's window is meant.
  std::vector<int> row_heights(lisp_object bar_window = Qnil) {
    std::vector<int> heights;
    glyph_matrix *m = XWINDOW(NILP(bar_window) ? f->tab_bar_window : bar_window)->desired_matrix;
    for (int i = 0; i < m->row_count && matrix_row(m, i)->enabled; i++) heights.push_back(matrix_row(m, i)->height);
    return heights;
  }
  lisp_object saved_resize = Qnil, saved_border = Qnil;
  terminal_hook saved_hook = nullptr, saved_tool_hook = nullptr;
};

// Captions of CHARS characters each: the bar is 800 pixels of 8-pixel cells.
std::string caption(int chars) { return std::string(size_t(chars), 'x'); }

TEST_F(PixelBars, TabBarStringMarksEachCaption) {
  tab_bar(1, 16, {"ab", "", "cde"});
  // The first caption is replaced by one with properties, to see them carried into the bar string.
  ASET(f->tab_bar_item_vector, TAB_BAR_ITEM_CAPTION,
       eval_text("(propertize \"ab\" 'face 'bold 'close-tab t)"));
  build_desired_tab_bar_string(f);
  lisp_object s = f->desired_tab_bar_string;
  EXPECT_EQ(Fequal(s, build_string("abcde")), Qt);
  // Positions 0 and 1 belong to item 0 and positions 2 to 4 to item 2. The empty caption adds no
  // characters but still counts as an item, and the property holds the item's offset in the
  // vector, not its number.
  struct prop_case {
    int pos, item;
  } cases[] = {{0, 0}, {1, 0}, {2, 2}, {4, 2}};
  for (const prop_case &c : cases)
    EXPECT_EQ(Fget_text_property(make_fixnum(c.pos), Qmenu_item, s), make_fixnum(c.item * TAB_BAR_ITEM_NSLOTS))
        << c.pos;
  EXPECT_EQ(Fget_text_property(make_fixnum(1), intern("face"), s), intern("bold"));
  EXPECT_EQ(Fget_text_property(make_fixnum(0), intern("close-tab"), s), Qt);
  EXPECT_TRUE(NILP(Fget_text_property(make_fixnum(3), intern("face"), s)));
}

TEST_F(PixelBars, TabBarHeightInLinesAndPixels) {
  // At 100 characters a line, 120 and 180 characters take two lines, 101 take two and 250 take
  // three. An empty bar has height 0 and reports -1 rows.
  struct height_case {
    std::vector<std::string> captions;
    int lines, rows;
  } cases[] = {
      {{}, 0, -1},
      {{"abc", "defg"}, 1, 1},
      {{caption(60), caption(60)}, 2, 2},              // characters wrap, not whole captions
      {{caption(60), caption(60), caption(60)}, 2, 2},
      {{caption(100), "z"}, 2, 2},                     // exactly the bar's width, then one more
      {{caption(250)}, 3, 3},
  };
  for (const height_case &c : cases) {
    tab_bar(1, 16, c.captions);
    // The height is measured from the bar string, so the string must be rebuilt once the captions
    // have changed. The bar's present height of one line does not limit the result, and the
    // pointer for the rows may be null.
    build_desired_tab_bar_string(f);
    int rows = 0;
    EXPECT_EQ(tab_bar_height(f, &rows, true), c.lines * 16) << c.captions.size();
    EXPECT_EQ(rows, c.rows) << c.captions.size();
    EXPECT_EQ(tab_bar_height(f, nullptr, false), c.lines) << c.captions.size();
  }
}

TEST_F(PixelBars, TabBarHeightPrimitiveFollowsTheKeymaps) {
  tab_bar(1, 16, {});
  // Without a cause for updating, the new bindings would not be collected. The primitive does the
  // collecting itself: the frame starts with no captions, and two of 70 characters make 140, which
  // is two lines or 32 pixels.
  windows_or_buffers_changed = 1;
  eval_text("(define-key (current-global-map) [tab-bar bars-1] (list 'menu-item (make-string 70 ?x) 'ignore))");
  eval_text("(define-key (current-global-map) [tab-bar bars-2] (list 'menu-item (make-string 70 ?y) 'ignore))");
  EXPECT_EQ(XFIXNUM(Ftab_bar_height(make_lisp_frame(f), Qnil)), 2);
  EXPECT_EQ(XFIXNUM(Ftab_bar_height(make_lisp_frame(f), Qt)), 32);
  eval_text("(define-key (current-global-map) [tab-bar] nil)");
  EXPECT_EQ(XFIXNUM(Ftab_bar_height(make_lisp_frame(f), Qt)), 0);
  windows_or_buffers_changed = 0;
}

TEST_F(PixelBars, RowHeightsSpreadOverTheLines) {
  Vauto_resize_tab_bars = intern("grow-only");
  // The height is divided by the rows and each of the first rows takes one pixel of the remainder.
  // For 50 pixels and 3 rows, 16 remain 2 gives 17, 17 and 16; for 33 and 2 it gives 17 and 16.
  struct spread_case {
    int height, rows;
    std::vector<int> want;
  } cases[] = {{50, 3, {17, 17, 16}}, {48, 3, {16, 16, 16}}, {51, 3, {17, 17, 17}}, {33, 2, {17, 16}}};
  for (const spread_case &c : cases) {
    // A caption of 100 characters fills one line exactly, so the text takes as many lines as there
    // are captions. The bar is then high enough in every case and no resize is requested.
    std::vector<std::string> captions(size_t(c.rows), caption(100));
    tab_bar(c.rows, c.height, captions);
    f->tab_bar_rows = c.rows;
    EXPECT_FALSE(redisplay_tab_bar(f)) << c.height;
    EXPECT_EQ(row_heights(), c.want) << c.height;
    EXPECT_TRUE(asked_heights.empty());
  }
}

TEST_F(PixelBars, GrowOnlyKeepsTheHeightUntilMinimised) {
  Vauto_resize_tab_bars = intern("grow-only");
  // The bar is three lines high and its text needs one. Under grow-only that is no reason to
  // shrink, so nothing is asked for.
  tab_bar(3, 48, {"short"});
  f->tab_bar_rows = 3;
  EXPECT_FALSE(redisplay_tab_bar(f));
  EXPECT_TRUE(asked_heights.empty());
  EXPECT_EQ(row_heights(), (std::vector<int>{16, 32}));  // the empty rest is one row

  // The flag allows one shrink in spite of grow-only. The layout asks for 16 pixels, records one
  // row and the new default height, and clears the flag again.
  f->minimize_tab_bar_window_p = true;
  EXPECT_TRUE(redisplay_tab_bar(f));
  EXPECT_EQ(asked_heights, std::vector<int>{16});
  EXPECT_EQ(f->tab_bar_rows, 1);
  EXPECT_FALSE(f->minimize_tab_bar_window_p);
  EXPECT_TRUE(f->fonts_changed);
  EXPECT_EQ(frame_default_tab_bar_height, 16);
}

TEST_F(PixelBars, TabBarResizesToItsContents) {
  // Text of 150 characters needs two lines, and the bar asks to grow under each of the three
  // settings, nil included. Ten characters fit in the one line, so no request is made and the
  // record stays empty.
  struct resize_case {
    const char *resize;
    int chars, want_height;  // 0: no resize asked for
  } cases[] = {{"t", 150, 32}, {"grow-only", 150, 32}, {"nil", 150, 32}, {"t", 10, 0}};
  for (const resize_case &c : cases) {
    Vauto_resize_tab_bars = intern(c.resize);
    tab_bar(1, 16, {caption(c.chars)});
    f->tab_bar_rows = 1;
    asked_heights.clear();
    bool resized = redisplay_tab_bar(f);
    EXPECT_EQ(resized, c.want_height != 0) << c.resize << c.chars;
    if (resized) {
      EXPECT_EQ(asked_heights, std::vector<int>{c.want_height}) << c.resize;
    }
  }
}

TEST_F(PixelBars, ToolBarStringShape) {
  f->tool_bar_item_vector = make_vector(4 * TOOL_BAR_ITEM_NSLOTS, Qnil);
  // Each item becomes one space, but an item with the wrap mark becomes a newline: four items with
  // the mark on item 2 give two spaces, a newline and a space.
  ASET(f->tool_bar_item_vector, 2 * TOOL_BAR_ITEM_NSLOTS + TOOL_BAR_ITEM_WRAP, Qt);
  f->tool_bar_item_count = 4;
  f->desired_tool_bar_string = Qnil;
  build_desired_tool_bar_string(f);
  EXPECT_EQ(Fequal(f->desired_tool_bar_string, build_string("  \n ")), Qt);
  EXPECT_TRUE(f->tool_bar_wraps);

  // A longer string is reused: its tail becomes plain spaces.
  lisp_object longer = eval_text("(propertize \"\\nab\\ncd\" 'menu-item 5 'display '(image))");
  f->desired_tool_bar_string = longer;
  // Only two items remain for a string of six characters. The same string object must come back as
  // six spaces, because an old newline in the tail would still break the line and an old property
  // would still show an image.
  f->tool_bar_item_count = 2;
  build_desired_tool_bar_string(f);
  EXPECT_TRUE(EQ(f->desired_tool_bar_string, longer));
  EXPECT_EQ(Fequal(longer, build_string("      ")), Qt);
  EXPECT_FALSE(f->tool_bar_wraps);
  for (int i = 0; i < 6; i++) EXPECT_TRUE(NILP(Ftext_properties_at(make_fixnum(i), longer))) << i;
}

TEST_F(PixelBars, ToolBarButtonImageForms) {
  lisp_object saved_margin = Vtool_bar_button_margin;
  intmax_t saved_relief = tool_bar_button_relief;
  bool saved_raise = auto_raise_tool_bar_buttons;
  // With raising on, an unselected button has the relief added to its margin, so 4 and 1 give 5
  // and (2 . 0) gives (3 . 1); a selected one gets a sunken relief and the plain margin. A
  // negative relief adds 1. With raising off, the relief is drawn either way, with its sign
  // reversed for a selected button. A margin that is no number is ignored, and a disabled button
  // is marked unless its images came as a vector.
  struct button_case {
    const char *margin;
    intmax_t relief;
    bool raise, enabled, selected, vector;
    const char *want;
  } cases[] = {
      {"4", 1, true, true, false, false, "(image :type pbm :margin 5)"},
      {"4", 1, true, true, true, false, "(image :type pbm :relief -1 :margin 4)"},
      {"(2 . 0)", 1, true, true, false, false, "(image :type pbm :margin (3 . 1))"},
      {"(2 . 0)", 1, true, true, true, false, "(image :type pbm :relief -1 :margin (2 . 0))"},
      {"0", -3, true, true, false, false, "(image :type pbm :margin 1)"},
      {"0", 2, false, true, false, false, "(image :type pbm :relief 2)"},
      {"0", 2, false, true, true, false, "(image :type pbm :relief -2)"},
      {"x", 0, true, false, false, false, "(image :type pbm :conversion disabled)"},
      {"x", 0, true, false, false, true, "(image :type pbm)"},
  };
  // All cases share this one list, so a change made to it in one case would show up in the next.
  lisp_object image = eval_text("'(image :type pbm)");
  for (const button_case &c : cases) {
    // The text is quoted before it is read, so that a pair or a symbol is taken as data and not
    // evaluated.
    Vtool_bar_button_margin = eval_text((std::string("'") + c.margin).c_str());
    tool_bar_button_relief = c.relief;
    auto_raise_tool_bar_buttons = c.raise;
    lisp_object got = tool_bar_button_image(image, c.enabled, c.selected, c.vector);
    EXPECT_EQ(Fequal(got, eval_text((std::string("'") + c.want).c_str())), Qt)
        << c.want << " got " << SDATA(Fprin1_to_string(got, Qnil, Qnil));
  }
  EXPECT_EQ(Fequal(image, eval_text("'(image :type pbm)")), Qt);  // the item's form is left alone
  Vtool_bar_button_margin = saved_margin;
  tool_bar_button_relief = saved_relief;
  auto_raise_tool_bar_buttons = saved_raise;
}

TEST_F(PixelBars, ToolBarHeightCountsWrappedLines) {
  // Three items fit on one line, and a wrap at item 1 makes two. Without a wrap, 120 items of 8
  // pixels need 960 of the 800 available, which also gives two lines.
  struct tool_case {
    int items, wrap_at;  // -1: no wrap item
    int lines;
  } cases[] = {{0, -1, 0}, {3, -1, 1}, {3, 1, 2}, {120, -1, 2}};
  for (const tool_case &c : cases) {
    tool_bar(16, c.items, c.wrap_at);
    build_desired_tool_bar_string(f);
    EXPECT_EQ(tool_bar_height(f, nullptr, true), c.lines * 16) << c.items << " " << c.wrap_at;
    EXPECT_EQ(tool_bar_height(f, nullptr, false), c.lines) << c.items << " " << c.wrap_at;
  }
}

TEST_F(PixelBars, ToolBarFirstLayoutMeasuresThenFollowsItsWraps) {
  tool_bar(16, 3, 1);
  // With 0 rows the layout first measures the bar and stores the number of rows, here 2. It then
  // finds 16 pixels too few for two lines and requests 32.
  f->tool_bar_rows = 0;
  EXPECT_TRUE(redisplay_frame_tool_bar(f));  // two lines do not fit in one
  EXPECT_EQ(asked_heights, std::vector<int>{32});
  EXPECT_EQ(f->tool_bar_rows, 2);
  EXPECT_EQ(frame_default_tool_bar_height, 32);
  EXPECT_TRUE(f->fonts_changed && f->tool_bar_redisplayed);

  // The recorder appends, so without this the second request would be found behind the first.
  asked_heights.clear();
  EXPECT_TRUE(redisplay_frame_tool_bar(f));  // still 16 pixels high: asks again
  EXPECT_EQ(asked_heights, std::vector<int>{32});

  // The test now grants the height that was asked for. With 32 pixels and 2 rows the wrapped items
  // fit, nothing more is requested and each row gets 16.
  tool_bar(32, 3, 1);
  f->tool_bar_rows = 2;
  asked_heights.clear();
  EXPECT_FALSE(redisplay_frame_tool_bar(f));
  EXPECT_TRUE(asked_heights.empty());
  EXPECT_EQ(row_heights(f->tool_bar_window), (std::vector<int>{16, 16}));
  EXPECT_TRUE(f->tool_bar_wraps);
}

}  // namespace
