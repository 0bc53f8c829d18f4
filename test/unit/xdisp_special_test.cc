// The glyphs that finish rows on a text terminal: edge marks from the
// display table, marks put over a row's start, the newline blank, the
// fill-column indicator and faces carried to the window edge.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "alloc.h"
#include "buffer.h"
#include "character.h"
#include "chartab.h"
#include "data.h"
#include "dispnew.h"
#include "element_trace.h"
#include "eval.h"
#include "frame.h"
#include "frame_world.h"
#include "glyph_rows.h"
#include "iterator.h"
#include "lisp_world.h"
#include "lread.h"
#include "window.h"
#include "xfaces.h"

namespace {

// Lays one short line of text into a hand-made glyph row with a real display iterator, then calls
// a row-finishing function and checks the row's glyphs, their faces and the state the iterator is
// left in. The fixture's lay builds the row and the iterator and keeps both as members, so it
// comes first, and tests then set fields of either before the call they check. A display table put
// in afterwards reaches the iterator when it is made again or when its display_table is set by
// hand. Expected faces are looked up by name, since realized ids are handed out at run time.
lisp_object lisp(const char *text) { return Feval(Fcar(Fread_from_string(build_string(text), Qnil, Qnil)), Qt); }

// The faces are made once for the suite, while the width table and the window's display table are
// put back after each test, because both outlast the fixture object and would change later
// layouts.
class Special : public window_world_test {
 protected:
  static void SetUpTestSuite() {
    window_world_test::SetUpTestSuite();
    load_shipped_lisp({"faces"});
    staticpro(&saved_width_table);  // the saved table may be held by nothing else
    // special-bold gets :extend because a face without it is not carried past the end of the text.
    lisp("(progn (internal-set-lisp-face-attribute 'fill-column-indicator :underline t (selected-frame))"
         " (internal-make-lisp-face 'special-bold)"
         " (internal-set-lisp-face-attribute 'special-bold :inverse-video t (selected-frame))"
         " (internal-set-lisp-face-attribute 'special-bold :extend t (selected-frame)))");
  }
  void SetUp() override {
    window_world_test::SetUp();
    saved_width_table = Vchar_width_table;
    // Each test gets a new table in which the CJK range alone has a width, two columns, so U+4E2D
    // takes two glyphs in the cases below. A test may therefore write to it.
    Vchar_width_table = lisp("(let ((tb (make-char-table nil))) (set-char-table-range tb '(#x4e00 . #x9fff) 2) tb)");
  }
  void TearDown() override {
    Vchar_width_table = saved_width_table;
    Fset_window_display_table(selected_window, Qnil);
    window_world_test::TearDown();
  }
  // TEXT's first line laid out into a fresh row of WIDTH text glyphs (and
  // margins LEFT and RIGHT), SETUP evaluated in its buffer first.
  void lay(const char *text, int width = 20, const char *setup = nullptr, bool reversed = false, int left = 0,
           int right = 0) {
    window *w = window_showing(text);
    // Reordering goes off before SETUP runs, so a test's own forms can still turn it on.
    Fset(intern("bidi-display-reordering"), Qnil);
    if (setup) lisp(setup);
    // The row must exist before the iterator, which is given its address. Assigning here also
    // frees the row of the previous call.
    row = std::make_unique<test_row>(width, left, right);
    iterator_on_window(&it, w, BEGV, &row->row);
    // Set after the iterator is made and before glyphs are produced, so that they line up from the
    // other end: "abc" comes out as "cba".
    row->row.reversed = reversed;
    produce_line(&it);
  }
  std::string text() const { return glyph_text(&row->row); }
  const glyph &cell(int i) const { return row->row.areas[area_text][i]; }
  // A display table in the selected window with SLOT holding GLYPH (a form).
  void table_slot(int slot, const char *glyph) {
    // make-char-table takes the number of extra slots from the symbol's property, so the property
    // is put first. Without it there would be no extras to store into.
    lisp_object table = lisp("(progn (put 'display-table 'char-table-extra-slots 6) (make-char-table 'display-table))");
    XCHAR_TABLE(table)->extras[slot] = lisp(glyph);
    Fset_window_display_table(selected_window, table);
  }
  // The number of the Lisp face, kept in the symbol's face property. A glyph form in a display
  // table names a face by this number, not by the realized id that derived returns and that cells
  // hold.
  static int lface(const char *name) { return int(XFIXNUM(Fget(intern(name), intern("face")))); }
  int derived(const char *face) {
    return lookup_derived_face(nullptr, XFRAME(selected_frame), intern(face), DEFAULT_FACE_ID, false);
  }
  display_iterator it;
  std::unique_ptr<test_row> row;
  // Static because staticpro keeps the variable's address for good, while a fixture object lasts
  // for one test.
  static inline lisp_object saved_width_table;
};

TEST_F(Special, EdgeMarksComeFromTheDisplayTableOrTheirDefaults) {
  struct mark_case {
    const char *glyph;  // the slot's contents, null: no display table
    display_element_kind kind;
    bool r2l;
    const char *shown;
    int width;
  } cases[] = {
      {nullptr, element_continuation, false, "\\", 1},
      {nullptr, element_continuation, true, "/", 1},
      {nullptr, element_truncation, false, "$", 1},
      {nullptr, element_truncation, true, "$", 1},
      {"?>", element_truncation, false, ">", 1},
      {"?<", element_continuation, true, "<", 1},
      {"#x4e2d", element_truncation, false, "<4E2D>_", 2},
      {"\"not a glyph\"", element_truncation, false, "$", 1},
      {"-5", element_continuation, false, "\\", 1},
  };
  // Cases without a table come first, as the loop itself does not take a table out again. A slot
  // that holds no valid glyph, such as a string or -5, gives the default mark.
  for (const mark_case &c : cases) {
    lay("abc");
    // Slot 0 holds the truncation mark and slot 1 the continuation mark.
    if (c.glyph) table_slot(c.kind == element_truncation ? 0 : 1, c.glyph);
    // Made again so that it sees the table just put in. The row still holds "abc" from lay and is
    // emptied for the mark.
    iterator_on_window(&it, XWINDOW(selected_window), BEGV, &row->row);
    row->row.area_used[area_text] = 0;
    // In a right-to-left paragraph the default continuation mark turns from a backslash into a
    // slash, while $ and marks from the table stay as they are.
    it.bidi_p = c.r2l;
    it.bidi_it.paragraph_direction = c.r2l ? R2L : L2R;
    it.current_x = 3;
    text_pos pos = it.position;
    produce_special_glyphs(&it, c.kind);
    EXPECT_EQ(text(), c.shown) << c.glyph;
    EXPECT_EQ(it.pixel_width, c.width);
    // For U+4E2D both numbers are 2: the character itself and the padding glyph for its second
    // column, printed as _.
    EXPECT_EQ(it.glyph_count, c.width);
    EXPECT_EQ(cell(0).face_id, 0u);
    EXPECT_TRUE(NILP(cell(0).source)) << "a mark stands for no text";
    // The iterator keeps its place.
    EXPECT_EQ(it.current_x, 3);
    EXPECT_EQ(it.position.charpos, pos.charpos);
    // With no row the mark is only measured.
    it.glyph_row = nullptr;
    produce_special_glyphs(&it, c.kind);
    EXPECT_EQ(it.pixel_width, c.width);
  }
}

TEST_F(Special, AMarkGlyphWithAFaceShowsThatFace) {
  lay("abc");
  // The cons pairs the character with the Lisp face number, while the finished glyph carries the
  // realized face, hence lface going in and derived coming out.
  std::string glyph = "(cons ?> " + std::to_string(lface("special-bold")) + ")";
  table_slot(0, glyph.c_str());
  iterator_on_window(&it, XWINDOW(selected_window), BEGV, &row->row);
  row->row.area_used[area_text] = 0;
  produce_special_glyphs(&it, element_truncation);
  EXPECT_EQ(text(), ">");
  EXPECT_EQ(int(cell(0).face_id), derived("special-bold"));
  // Keeps the test from passing when both sides of the comparison above are just the default face.
  EXPECT_NE(cell(0).face_id, 0u);
}

TEST_F(Special, MarksOfAnotherKindAreAnInternalError) {
  // The threadsafe style starts the test binary afresh for the child instead of carrying on from a
  // bare fork.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  lay("abc");
  EXPECT_DEATH(produce_special_glyphs(&it, element_char), "");
}

TEST_F(Special, LeftTruncationMarksCoverTheStartOfTheRow) {
  struct trunc_case {
    const char *text;
    bool reversed;
    const char *glyph;  // the truncation slot, null: none
    const char *shown;
  } cases[] = {
      {"abcdef", false, nullptr, "$bcdef"},
      {"\u4e2dbc", false, nullptr, "$$bc"},  // the wide character's other column goes too
      {"a\u4e2db", false, nullptr, "$<4E2D>_b"},
      {"", false, nullptr, "$"},
      {"abc", true, nullptr, "cb$"},
      {"", true, nullptr, "$"},
      {"abcdef", false, "#x4e2d", "<4E2D>_cdef"},
      {"a", false, "#x4e2d", "<4E2D>_"},    // more marks than glyphs: the row grows
      {"a", true, "#x4e2d", "<4E2D>_"},
  };
  // Marks replace glyphs by columns, not by characters: the wide mark over "abcdef" takes two, so
  // a and b both go. A reversed row has its start at the right end, so "cba" becomes "cb$".
  for (const trunc_case &c : cases) {
    lay(c.text, 20, nullptr, c.reversed);
    if (c.glyph) table_slot(0, c.glyph);
    // lay made the iterator before the table was put in, so the table is handed over here.
    it.display_table = window_display_table(XWINDOW(selected_window));
    insert_left_trunc_glyphs(&it);
    EXPECT_EQ(text(), c.shown) << c.text << (c.reversed ? " reversed" : "");
  }
}

TEST_F(Special, TheNewlineBlankEndsTheRowAndLeavesTheIteratorAsItWas) {
  lay("ab");
  // The text was laid out in the default face. A different one is set on the iterator to tell
  // which of the two the blank takes.
  int face_id = it.face_id = derived("special-bold");
  int x = it.current_x;
  text_pos pos = it.position;
  display_element_kind kind = it.kind;
  EXPECT_TRUE(append_space_for_newline(&it, false));
  EXPECT_EQ(text(), "ab ");
  EXPECT_EQ(int(cell(2).face_id), face_id) << "the blank takes the face of the text";
  EXPECT_EQ(cell(2).position, 0);
  EXPECT_TRUE(NILP(cell(2).source));
  EXPECT_EQ(it.current_x, x);
  EXPECT_EQ(it.position.charpos, pos.charpos);
  EXPECT_EQ(it.kind, kind);
  EXPECT_EQ(it.face_id, face_id);
  EXPECT_EQ(it.override_ascent, -1);
  // With the default face asked for.
  lay("ab");
  it.face_id = face_id;
  EXPECT_TRUE(append_space_for_newline(&it, true));
  EXPECT_EQ(cell(2).face_id, 0u);
  EXPECT_EQ(it.face_id, face_id);
  // A full row takes no blank.
  lay("abc", 3);
  // All three cells are in use, so there is no room and the row must come back untouched.
  EXPECT_FALSE(append_space_for_newline(&it, false));
  EXPECT_EQ(text(), "abc");
}

TEST_F(Special, ALineEndingAtTheIndicatorColumnShowsItAsItsNewline) {
  const char *on = "(setq display-fill-column-indicator t display-fill-column-indicator-character ?| "
                   "display-fill-column-indicator-column 2)";
  // a and b fill columns 0 and 1, so the newline falls on column 2 and its blank turns into the
  // indicator. With "abc" it falls on column 3, past the indicator, and stays a blank.
  lay("ab", 20, on);
  EXPECT_TRUE(append_space_for_newline(&it, false));
  EXPECT_EQ(text(), "ab|");
  EXPECT_EQ(int(cell(2).face_id), derived("fill-column-indicator"));
  lay("abc", 20, on);
  EXPECT_TRUE(append_space_for_newline(&it, false));
  EXPECT_EQ(text(), "abc ");
}

TEST_F(Special, TheIndicatorColumnFollowsItsVariables) {
  struct column_case {
    const char *setup;
    int char_width, continuation, line_numbers;
    int column;
  } cases[] = {
      {"(setq display-fill-column-indicator t fill-column 70)", 1, 0, 0, 70},
      {"(setq display-fill-column-indicator t display-fill-column-indicator-column 10)", 1, 0, 0, 10},
      {"(setq display-fill-column-indicator t display-fill-column-indicator-column 10)", 8, 0, 0, 80},
      {"(setq display-fill-column-indicator t display-fill-column-indicator-column 10)", 1, 0, 4, 14},
      {"(setq display-fill-column-indicator t display-fill-column-indicator-column 0)", 1, 0, 0, 0},
      {"(setq display-fill-column-indicator nil fill-column 70)", 1, 0, 0, -1},
      {"(setq display-fill-column-indicator t display-fill-column-indicator-column -1)", 1, 0, 0, -1},
      {"(setq display-fill-column-indicator t display-fill-column-indicator-column 'seventy)", 1, 0, 0, -1},
      {"(setq display-fill-column-indicator t display-fill-column-indicator-column 2147483648)", 1, 0, 0, -1},
      {"(setq display-fill-column-indicator t display-fill-column-indicator-column 2147483647)", 2, 0, 0, -1},
      {"(setq display-fill-column-indicator t display-fill-column-indicator-column 2147483647)", 1, 0, 1, -1},
      {"(setq display-fill-column-indicator t fill-column 70)", 1, 5, 0, -1},  // continuation lines show none
      {"(setq display-fill-column-indicator t display-fill-column-indicator-character nil)", 1, 0, 0, -1},
      {"(setq display-fill-column-indicator t display-fill-column-indicator-character \"|\")", 1, 0, 0, -1},
  };
  // The column is scaled by the character width and moved right by the line numbers: 10 * 8 gives
  // 80, and 10 * 1 + 4 gives 14. A result of -1 means no indicator, also where the value, the
  // product or the sum does not fit an int, as with 2147483647 * 2 and 2147483647 + 1.
  for (const column_case &c : cases) {
    lay("ab", 20, "(setq display-fill-column-indicator-character ?|)");
    // Runs after a valid character is set, so that a case can replace that character with nil or a
    // string.
    lisp(c.setup);
    it.continuation_lines_width = c.continuation;
    it.line_number_pixel_width = c.line_numbers;
    EXPECT_EQ(fill_column_indicator_column(&it, c.char_width), c.column) << c.setup;
  }
  lay("ab", 20, "(setq display-fill-column-indicator t display-fill-column-indicator-character ?|)");
  // The setup asks for an indicator, so the pseudo window alone turns it off. The flag belongs to
  // the window and not to the iterator, so it is put back.
  it.window->is_pseudo_window = true;
  EXPECT_EQ(fill_column_indicator_column(&it, 1), -1);
  it.window->is_pseudo_window = false;
}

TEST_F(Special, FacesAreCarriedToTheWindowEdge) {
  struct extend_case {
    const char *setup;
    const char *face;     // the face the text ends in, null: the default
    bool at_end;  // the row ends at the end of the text
    const char *shown;
    bool extended;  // the blanks take the text's face
  } cases[] = {
      {nullptr, "special-bold", false, "ab        ", true},
      {nullptr, "special-bold", true, "ab        ", false},
      {nullptr, nullptr, false, "ab        ", false},
      {"(setq display-fill-column-indicator t display-fill-column-indicator-character ?| "
       "display-fill-column-indicator-column 5)",
       nullptr, false, "ab   |    ", false},
  };
  for (const extend_case &c : cases) {
    // The face to extend is that of the text at the row's end, here its newline.
    lay("ab\n", 10, c.face ? "(put-text-property (point-min) (point-max) 'face 'special-bold)" : c.setup);
    if (c.face) {
      EXPECT_EQ(it.face_id, derived(c.face));
    }
    // The ten cells are numbered 0 to 9 and the edge is the last of them, so "ab" is followed by
    // eight more glyphs.
    it.last_visible_x = 9;
    // A row flagged this way is filled just as far, but its blanks keep the default face.
    row->row.ends_at_end_of_text = c.at_end;
    int face_id = it.face_id, x = it.current_x;
    text_pos pos = it.position;
    extend_face_to_end_of_line(&it);
    EXPECT_EQ(text(), c.shown) << c.setup;
    EXPECT_TRUE(row->row.face_to_edge);
    EXPECT_EQ(cell(9).face_id != 0, c.extended) << c.setup;
    EXPECT_EQ(cell(9).position, 0);
    EXPECT_EQ(it.face_id, face_id);
    EXPECT_EQ(it.current_x, x);
    EXPECT_EQ(it.position.charpos, pos.charpos);
  }
  // Reads the row left by the last case, so the indicator case must stay at the end of the table.
  EXPECT_EQ(int(cell(5).face_id), derived("fill-column-indicator"));
}

TEST_F(Special, TheIndicatorMovesLeftWithTheHorizontalScroll) {
  lay("ab", 10,
      "(setq display-fill-column-indicator t display-fill-column-indicator-character ?| "
      "display-fill-column-indicator-column 5)");
  // Column 5 less a scroll of 3 puts the indicator in cell 2, right after "ab".
  it.first_visible_x = 3;
  it.last_visible_x = 9;
  extend_face_to_end_of_line(&it);
  EXPECT_EQ(text(), "ab|       ");
}

TEST_F(Special, AnIndicatorOfNoColumnsEndsTheRowAllTheSame) {
  // Gives U+0301 no columns, so the indicator advances nothing and the blanks alone have to carry
  // the row to the edge.
  Fset_char_table_range(Vchar_width_table, make_fixnum(0x301), make_fixnum(0));
  lay("ab", 10,
      "(setq display-fill-column-indicator t display-fill-column-indicator-character #x301 "
      "display-fill-column-indicator-column 5)");
  it.last_visible_x = 9;
  extend_face_to_end_of_line(&it);
  EXPECT_EQ(text(), "ab        ");
}

TEST_F(Special, ARowAtTheEdgeWithoutMarginsGetsNothing) {
  lay("abcdefghij", 10);
  it.face_id = derived("special-bold");
  it.last_visible_x = 9;
  // Already past the edge at 9, so nothing is added and the row is not marked as carried to the
  // edge.
  it.current_x = 10;
  extend_face_to_end_of_line(&it);
  EXPECT_EQ(text(), "abcdefghij");
  EXPECT_FALSE(row->row.face_to_edge);
}

TEST_F(Special, EmptyMarginsAreFilledWhenTheFaceHasABackground) {
  lay("ab", 6, nullptr, false, 2, 3);
  it.face_id = derived("special-bold");
  it.last_visible_x = 5;
  face *fc = FACE_FROM_ID_OR_NULL(it.frame, it.face_id);
  ASSERT_NE(fc, nullptr);
  uint64_t saved = fc->background;
  // One off the frame's background is enough to make the two differ. The realized face can be used
  // by other text, so the change lasts for the one call and is undone before the checks.
  fc->background = it.frame->background_pixel + 1;
  extend_face_to_end_of_line(&it);
  fc->background = saved;
  EXPECT_EQ(glyph_text(&row->row, area_left_margin), "  ");
  EXPECT_EQ(glyph_text(&row->row, area_right_margin), "   ");
  // Margin blanks take the default face, though the iterator is in special-bold.
  EXPECT_EQ(row->row.areas[area_left_margin][0].face_id, 0u);
  EXPECT_EQ(text(), "ab    ");
}

}  // namespace
