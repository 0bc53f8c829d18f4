// The widget library without a server: registering descriptions, merging
// new trees into kwlib's copies with their change marks, copying and
// freeing trees, and separator labels.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <tuple>
#include <vector>

#include "kwlib.h"
#include "widget_trees.h"

namespace {

// The menu bar used throughout:
//   File: Open, Save, Recent (a, b), Quit      Edit: Undo, Redo
widget_value *menu_bar(widget_trees &t) {
  // List order becomes the sibling chain: File's next is Edit, and File's contents start at Open.
  // Paths such as "File/Recent/b" in the tests below follow this shape, so a change to a name or
  // position here alters the expected marks there.
  return t.list({t.item("File", {t.item("Open"), t.item("Save"), t.item("Recent", {t.item("a"), t.item("b")}),
                                 t.item("Quit")}),
                 t.item("Edit", {t.item("Undo"), t.item("Redo")})});
}

// Visits a value before its contents, and its contents before its next sibling: File, Open, Save,
// Recent, a, b, Quit, Edit, Undo, Redo for the usual menu bar. Recursion handles depth and the
// loop handles siblings, so a null tree simply makes no calls.
void for_each_value(widget_value *v, const std::function<void(widget_value *)> &f) {
  for (; v; v = v->next) {
    f(v);
    // The marker stands in for contents and is no list of values, so the walk must not follow it.
    // Null contents need no test, because the recursive call's loop ends at once.
    if (v->contents != kw_contents_marker) for_each_value(v->contents, f);
  }
}

// Tests share one id in kwlib's global registry. A registration left behind would win over the
// next test's, since registering an id again keeps the first tree; hence the full teardown after
// each test.
class KwlibMerge : public ::testing::Test {
 protected:
  static constexpr kw_id id = 42;
  void TearDown() override { kw_destroy_everything(); }
  // Gives the head of kwlib's own copy, not the caller's tree. The id must be registered at this
  // point, because the lookup result is dereferenced unchecked. Fetch it again after a merge if
  // the head matters.
  widget_value *registered() { return kw_get_widget_info(id)->val; }
};

TEST_F(KwlibMerge, AnIdenticalTreeLeavesEveryMarkAtZero) {
  widget_trees t;
  kw_register_widget("menubar", "menubar", id, menu_bar(t), nullptr, nullptr, nullptr, nullptr);
  // Registration marks the copy structural throughout.
  for_each_value(registered(), [](widget_value *v) { EXPECT_EQ(v->change, STRUCTURAL_CHANGE) << v->name; });
  // The deep merge comes first because it reaches all levels and brings the structural marks from
  // registration down to zero. For the shallow merge only the result is checked.
  for (bool deep : {true, false}) {
    // A separately built tree has values at other addresses, so finding no change means the merge
    // compares what the values hold rather than their pointers.
    widget_trees again;
    EXPECT_FALSE(kw_modify_all_widgets(id, menu_bar(again), deep));
    if (deep)
      for_each_value(registered(), [](widget_value *v) {
        EXPECT_EQ(v->change, NO_CHANGE) << v->name;
        EXPECT_EQ(v->this_change, NO_CHANGE) << v->name;
      });
  }
  EXPECT_FALSE(kw_modify_all_widgets(id + 1, menu_bar(t), true));  // not registered
}

// Each row: what to change in the caller's tree, whether deeply, the marks
// (change, this_change) expected at paths of the registered copy afterwards
// (the top-level values' change is reset to 0), and the result.
struct merge_case {
  const char *what;
  // Runs on the caller's tree before the merge. It may relink values as well as set fields, as the
  // rows that remove or add an item do.
  std::function<void(widget_value *)> edit;
  bool deep;
  // Paths are looked up after the merge, so they use the names the copy has by then:
  // "File/Recent/B" after a deep rename, but still "File/Recent/b" when a shallow merge did not
  // get that far.
  std::vector<std::tuple<const char *, int, int>> marks;
  // The merge's return value, which is not the same as having marks: a rename marks values with 3
  // and still returns false, while adding or removing an item returns true.
  bool changed;
};

// this_change describes the value itself, and a change somewhere in its contents counts there as
// 1. change is the larger of this_change and the next sibling's change, or 3 when the successor
// was removed, so marks travel backwards along a list. Renaming b to B gives B 3/3 and a 3/0;
// Recent gets 1/1 for its contents, Save and Open get 1/0 from Recent, and Quit, which comes after
// it, stays 0/0.
TEST_F(KwlibMerge, ChangesAreMarkedWhereTheyLieAndTravelBack) {
  // Shallow rows show how far such a merge goes: the direct children of a top-level value are
  // compared, their submenus are not. Renaming Save is therefore seen, while renaming b leaves the
  // copy and its marks as they were.
  const merge_case cases[] = {
      {"a rename deep in a submenu", [](widget_value *top) { value_at(top, "File/Recent/b")->name = "B"; }, true,
       {{"File/Recent/a", 3, 0},
        {"File/Recent/B", 3, 3},
        {"File/Recent", 1, 1},
        {"File/Save", 1, 0},
        {"File/Open", 1, 0},
        {"File/Quit", 0, 0},
        {"File", 0, 1},
        {"Edit", 0, 0}},
       false},
      {"the same rename, shallow", [](widget_value *top) { value_at(top, "File/Recent/b")->name = "B"; }, false,
       {{"File/Recent/b", 0, 0}, {"File/Recent", 0, 0}, {"File", 0, 0}}, false},
      {"a direct child renamed, shallow", [](widget_value *top) { value_at(top, "File/Save")->name = "Save as"; }, false,
       {{"File/Save as", 3, 3}, {"File/Open", 3, 0}, {"File/Recent", 0, 0}, {"File", 0, 1}}, false},
      {"the last item removed", [](widget_value *top) { value_at(top, "File/Recent")->next = nullptr; }, true,
       {{"File/Recent", 3, 0}, {"File/Save", 3, 0}, {"File/Open", 3, 0}, {"File", 0, 1}}, true},
      {"the last item of a submenu removed", [](widget_value *top) { value_at(top, "File/Recent/a")->next = nullptr; },
       true, {{"File/Recent/a", 3, 0}, {"File/Recent", 1, 1}, {"File", 0, 1}}, true},
      {"call data alone", [](widget_value *top) { value_at(top, "Edit/Redo")->call_data = 7; }, true,
       {{"Edit/Redo", 1, 1}, {"Edit/Undo", 1, 0}, {"Edit", 0, 1}, {"File", 0, 0}}, false},
      {"a value string", [](widget_value *top) { value_at(top, "File/Quit")->value = const_cast<char *>("now"); }, true,
       {{"File/Quit", 2, 2}, {"File/Open", 2, 0}, {"File", 0, 1}}, false},
      {"a key string", [](widget_value *top) { value_at(top, "File/Open")->key = "C-x C-f"; }, true,
       {{"File/Open", 2, 2}, {"File/Save", 0, 0}}, false},
      {"the help", [](widget_value *top) { value_at(top, "File/Save")->help = Qt; }, true, {{"File/Save", 2, 2}}, false},
      {"enabled", [](widget_value *top) { value_at(top, "Edit/Undo")->enabled = false; }, true,
       {{"Edit/Undo", 2, 2}, {"Edit/Redo", 0, 0}}, false},
      {"the button type", [](widget_value *top) { value_at(top, "Edit/Undo")->button_type = BUTTON_TYPE_TOGGLE; }, true,
       {{"Edit/Undo", 2, 2}}, false},
      {"selected", [](widget_value *top) { value_at(top, "Edit/Redo")->selected = true; }, true, {{"Edit/Redo", 2, 2}},
       false},
      {"an item added", [](widget_value *top) { value_at(top, "Edit/Redo")->next = value_at(top, "File/Quit"); }, true,
       {{"Edit/Quit", 3, 3}, {"Edit/Redo", 3, 0}, {"Edit/Undo", 3, 0}, {"Edit", 0, 1}}, true},
      // The new name is a new value at the end; the old one stays until the id goes.
      {"a top-level value renamed", [](widget_value *top) { value_at(top, "Edit")->name = "Tools"; }, true,
       {{"Tools", 0, 3}, {"Tools/Undo", 3, 3}, {"Edit", 0, 0}, {"File", 0, 0}}, true},
  };
  for (const merge_case &c : cases) {
    SCOPED_TRACE(c.what);
    // Three separate trees: one to register, an identical one to clear the registration marks, and
    // one to edit. Without the middle merge, a leftover 3 could pass for a mark made by the edit.
    widget_trees first, settled, second;
    kw_register_widget("menubar", "menubar", id, menu_bar(first), nullptr, nullptr, nullptr, nullptr);
    // Registration marks everything structural; what a merge does not reach keeps its marks.
    kw_modify_all_widgets(id, menu_bar(settled), true);
    widget_value *top = menu_bar(second);
    c.edit(top);
    EXPECT_EQ(kw_modify_all_widgets(id, top, c.deep), c.changed);
    for (const auto &[path, change, this_change] : c.marks) {
      // The path may be absent if the merge went wrong, so the pointer is asserted before use. A
      // failed assertion leaves the whole test, skipping the remaining rows and the destroy below;
      // TearDown still clears the registry.
      widget_value *v = value_at(registered(), path);
      ASSERT_NE(v, nullptr) << path;
      EXPECT_EQ(v->change, change) << path;
      EXPECT_EQ(v->this_change, this_change) << path;
    }
    // Needed before the next row: with the id still registered, its kw_register_widget would keep
    // this row's already edited copy.
    kw_destroy_all_widgets(id);
  }
}

TEST_F(KwlibMerge, TheCallersTreeIsNeverChanged) {
  widget_trees first, second;
  kw_register_widget("menubar", "menubar", id, menu_bar(first), nullptr, nullptr, nullptr, nullptr);
  widget_value *top = menu_bar(second);
  // Both pointers are taken before the edits, since the rename makes the old path "File/Recent/b"
  // useless. They later show that the same values are still linked in the same places.
  widget_value *edit = top->next, *recent_b = value_at(top, "File/Recent/b");
  recent_b->name = "B";
  value_at(top, "Edit/Undo")->enabled = false;
  kw_modify_all_widgets(id, top, true);
  EXPECT_EQ(top->next, edit);  // put back after each top-level value is merged alone
  EXPECT_EQ(value_at(top, "File/Recent/B"), recent_b);
  EXPECT_FALSE(value_at(top, "Edit/Undo")->enabled);
  // Marks are written to kwlib's copy alone; the caller's values keep the zero they were built
  // with.
  EXPECT_EQ(top->change, 0);
  // kwlib's copy took the new values into storage of its own.
  widget_value *copy = value_at(registered(), "File/Recent/B");
  ASSERT_NE(copy, nullptr);
  // EXPECT_NE on char pointers compares addresses, not text. Both names read "B", so this checks
  // that the copy does not point into the caller's string.
  EXPECT_NE(copy->name, recent_b->name);
}

TEST_F(KwlibMerge, ANewTopLevelValueIsAppendedStructural) {
  widget_trees first, second;
  kw_register_widget("menubar", "menubar", id, menu_bar(first), nullptr, nullptr, nullptr, nullptr);
  // Only Help is passed, without File and Edit. Top-level values are matched by name and those not
  // mentioned stay, so this list adds to the menu bar instead of replacing it.
  widget_value *help = second.item("Help", {second.item("About")});
  EXPECT_TRUE(kw_modify_all_widgets(id, help, true));
  widget_value *last = registered();
  while (last->next) last = last->next;
  EXPECT_STREQ(last->name, "Help");
  EXPECT_EQ(last->change, NO_CHANGE);  // reset with the other top-level values
  // The reset covers the top level alone, so About, one level down, still carries the mark it got
  // when it was copied in.
  EXPECT_EQ(value_at(registered(), "Help/About")->change, STRUCTURAL_CHANGE);
  EXPECT_STREQ(registered()->name, "File");
}

TEST_F(KwlibMerge, AChangeDropsCachedToolkitData) {
  widget_trees first, second, third;
  kw_register_widget("menubar", "menubar", id, menu_bar(first), nullptr, nullptr, nullptr, nullptr);
  // These point into the registered copy and are used again after two merges. That works because a
  // merge updates matching values in place instead of replacing them.
  widget_value *undo = value_at(registered(), "Edit/Undo"), *quit = value_at(registered(), "File/Quit");
  // Heap memory from strdup, because the flag set next hands ownership to kwlib, which releases
  // the data when it drops it.
  undo->toolkit_data = strdup("cached Undo");
  undo->free_toolkit_data = true;
  // Static storage that must never reach free. The final string comparison confirms that its text
  // survived the drop.
  static char borrowed[] = "not kwlib's";
  quit->toolkit_data = borrowed;  // not owned: dropped, never freed
  quit->free_toolkit_data = false;
  // Nothing changed: the cache stays.
  EXPECT_FALSE(kw_modify_all_widgets(id, menu_bar(second), true));
  EXPECT_NE(undo->toolkit_data, nullptr);
  // A visible change of each: both dropped, and that counts as a change.
  widget_value *top = menu_bar(third);
  value_at(top, "Edit/Undo")->enabled = false;
  value_at(top, "File/Quit")->value = const_cast<char *>("x");
  // Changing enabled or a value string returns false in the table of cases above. Here the same
  // kinds of edit return true, because cached toolkit data was dropped along with them.
  EXPECT_TRUE(kw_modify_all_widgets(id, top, true));
  EXPECT_EQ(undo->toolkit_data, nullptr);
  EXPECT_EQ(quit->toolkit_data, nullptr);
  EXPECT_STREQ(borrowed, "not kwlib's");
}

TEST_F(KwlibMerge, TheContentsMarkerIsNeitherCopiedNorFreed) {
  widget_trees t;
  widget_value *file = t.item("File"), *edit = t.item("Edit", {t.item("Undo")});
  file->contents = kw_contents_marker;
  file->next = edit;
  // The second argument is the mark given to the copied values, nested ones included. The marker
  // is passed through as the same pointer, both as contents and as the whole argument.
  widget_value *copy = copy_widget_value_tree(file, VISIBLE_CHANGE);
  EXPECT_EQ(copy->contents, kw_contents_marker);
  EXPECT_STREQ(copy->next->contents->name, "Undo");
  EXPECT_EQ(copy->next->contents->change, VISIBLE_CHANGE);
  EXPECT_EQ(copy_widget_value_tree(kw_contents_marker, 3), kw_contents_marker);
  EXPECT_EQ(copy_widget_value_tree(nullptr, 3), nullptr);

  // Marker against marker is no change; marker against contents is structural.
  bool changed = false;
  widget_trees same;
  // A lone File with no successor, while the copy still has Edit after it. The merge thus finds
  // File itself equal and its next value gone: change is structural, this_change stays zero.
  widget_value *again = same.item("File");
  again->contents = kw_contents_marker;
  copy = merge_widget_value(copy, again, 1000, &changed);  // the copy loses its successor
  EXPECT_TRUE(changed);
  EXPECT_EQ(copy->change, STRUCTURAL_CHANGE);
  EXPECT_EQ(copy->this_change, NO_CHANGE);  // the marker stayed
  EXPECT_EQ(copy->contents, kw_contents_marker);
  EXPECT_EQ(copy->next, nullptr);
  // The flag is cleared by hand before each merge, so a true afterwards comes from that merge and
  // not from the one before.
  changed = false;
  widget_trees given;
  widget_value *filled = given.item("File", {given.item("Open")});
  // A depth of 1000 exceeds any tree here, making the merge a deep one. The result is assigned
  // back each time because a merge may return another pointer, such as null when the new tree is
  // null.
  copy = merge_widget_value(copy, filled, 1000, &changed);
  EXPECT_TRUE(changed);
  EXPECT_EQ(copy->this_change, STRUCTURAL_CHANGE);
  EXPECT_STREQ(copy->contents->name, "Open");
  changed = false;
  copy = merge_widget_value(copy, again, 1000, &changed);
  EXPECT_TRUE(changed);
  EXPECT_EQ(copy->contents, kw_contents_marker);
  free_widget_value_tree(copy);  // leaves the marker alone (the sanitizers would see it)
  free_widget_value_tree(nullptr);
}

TEST_F(KwlibMerge, NullOnEitherSide) {
  widget_trees t;
  bool changed = false;
  EXPECT_EQ(merge_widget_value(nullptr, nullptr, 1000, &changed), nullptr);
  EXPECT_FALSE(changed);
  // With no old tree the merge returns a marked copy of the new one, so even the unedited menu bar
  // counts as changed throughout.
  widget_value *made = merge_widget_value(nullptr, menu_bar(t), 1000, &changed);
  EXPECT_TRUE(changed);
  EXPECT_EQ(value_at(made, "File/Recent/b")->change, STRUCTURAL_CHANGE);
  EXPECT_EQ(value_at(made, "Edit")->this_change, STRUCTURAL_CHANGE);
  EXPECT_EQ(value_at(made, "File")->lisp_name, Qnil);
  changed = false;
  // A null new tree means removal: the result is null and made must not be used afterwards, which
  // is why nothing is freed here.
  EXPECT_EQ(merge_widget_value(made, nullptr, 1000, &changed), nullptr);
  EXPECT_TRUE(changed);
}

TEST_F(KwlibMerge, ASecondRegistrationKeepsTheFirst) {
  widget_trees first, second;
  kw_register_widget("menubar", "bar", id, menu_bar(first), nullptr, nullptr, nullptr, nullptr);
  kw_register_widget("popup", "other", id, second.item("Other"), nullptr, nullptr, nullptr, nullptr);
  widget_info *info = kw_get_widget_info(id);
  ASSERT_NE(info, nullptr);
  EXPECT_STREQ(info->type, "menubar");
  EXPECT_STREQ(info->name, "bar");
  EXPECT_STREQ(info->val->name, "File");
  int count = 0;
  // Walks the global list itself, because a lookup by id returns a single entry and would not
  // reveal a duplicate. The comparison adds 1 for each match.
  for (widget_info *i = all_widget_info; i; i = i->next) count += i->id == id;
  EXPECT_EQ(count, 1);
  // Without instances nothing can be read back.
  EXPECT_FALSE(kw_get_some_values(id, info->val));
  EXPECT_EQ(kw_get_all_values(id), nullptr);
  kw_destroy_all_widgets(id);
  EXPECT_EQ(kw_get_widget_info(id), nullptr);
  kw_destroy_all_widgets(id);  // twice: nothing
}

// Null equals only null and differs from an empty string in both argument positions. For two real
// strings the sign follows strcmp.
TEST(KwlibStrings, SafeStrcmpTakesNull) {
  EXPECT_EQ(safe_strcmp(nullptr, nullptr), 0);
  EXPECT_NE(safe_strcmp(nullptr, ""), 0);
  EXPECT_NE(safe_strcmp("", nullptr), 0);
  EXPECT_EQ(safe_strcmp("a", "a"), 0);
  EXPECT_LT(safe_strcmp("a", "b"), 0);
}

// Names come in two forms: camel case after "--:" and hyphenated after "--", and neither form
// accepts the other's spelling. A label of dashes alone, even a single one, is the etched-in kind.
// With motif set, the double etched kinds become their single counterparts, so
// "--shadow-double-etched-in" yields KW_SEPARATOR_SHADOW_ETCHED_IN.
TEST(KwlibSeparators, LabelsAndTheirKinds) {
  struct separator_case {
    const char *label;
    // motif is passed to the function; separator is the result expected from it.
    bool motif, separator;
    // An int rather than the enum, so that rows which are not separators can hold -1. That value
    // is a filler and is never compared.
    int type;
  } cases[] = {
      {"--:singleLine", false, true, KW_SEPARATOR_SINGLE_LINE},
      {"--single-line", false, true, KW_SEPARATOR_SINGLE_LINE},
      {"-----", false, true, KW_SEPARATOR_SHADOW_ETCHED_IN},
      {"-", false, true, KW_SEPARATOR_SHADOW_ETCHED_IN},
      {"--", false, true, KW_SEPARATOR_SHADOW_ETCHED_IN},
      {"---", false, true, KW_SEPARATOR_SHADOW_ETCHED_IN},
      {"--x", false, false, -1},          // too short for a name, not dashes only
      {"--:nonsense", false, false, -1},  // not a name of the table
      {"--nonsense", false, false, -1},
      {"--:single-line", false, false, -1},  // each form has its own names
      {"--singleLine", false, false, -1},
      {"", false, false, -1},
      {"Open", false, false, -1},
      {"-- x", false, false, -1},
      {"--:space", false, true, KW_SEPARATOR_NO_LINE},
      {"--no-line", false, true, KW_SEPARATOR_NO_LINE},
      {"--:noLine", false, true, KW_SEPARATOR_NO_LINE},
      {"--double-line", false, true, KW_SEPARATOR_DOUBLE_LINE},
      {"--:singleDashedLine", false, true, KW_SEPARATOR_SINGLE_DASHED_LINE},
      {"--double-dashed-line", false, true, KW_SEPARATOR_DOUBLE_DASHED_LINE},
      {"--:shadowEtchedOut", false, true, KW_SEPARATOR_SHADOW_ETCHED_OUT},
      {"--shadow-etched-in-dash", false, true, KW_SEPARATOR_SHADOW_ETCHED_IN_DASH},
      {"--:shadowEtchedOutDash", false, true, KW_SEPARATOR_SHADOW_ETCHED_OUT_DASH},
      {"--shadow-double-etched-in", false, true, KW_SEPARATOR_SHADOW_DOUBLE_ETCHED_IN},
      {"--shadow-double-etched-in", true, true, KW_SEPARATOR_SHADOW_ETCHED_IN},
      {"--:shadowDoubleEtchedOut", true, true, KW_SEPARATOR_SHADOW_ETCHED_OUT},
      {"--:shadowDoubleEtchedInDash", false, true, KW_SEPARATOR_SHADOW_DOUBLE_ETCHED_IN_DASH},
      {"--shadow-double-etched-in-dash", true, true, KW_SEPARATOR_SHADOW_ETCHED_IN_DASH},
      {"--shadow-double-etched-out-dash", true, true, KW_SEPARATOR_SHADOW_ETCHED_OUT_DASH},
      {"--single-line", true, true, KW_SEPARATOR_SINGLE_LINE},  // only the double etched kinds fold
      {"-----", true, true, KW_SEPARATOR_SHADOW_ETCHED_IN},
  };
  for (const separator_case &c : cases) {
    // Preset to a kind that few rows expect, so a type left unwritten shows up as a mismatch in
    // the others.
    kw_separator_type type = KW_SEPARATOR_DOUBLE_LINE;
    EXPECT_EQ(kw_separator_p(c.label, &type, c.motif), c.separator) << c.label << " motif " << c.motif;
    if (c.separator) {
      EXPECT_EQ(type, c.type) << c.label << " motif " << c.motif;
    }
  }
}

}  // namespace
