// The `display' property on a text-terminal frame: forms laid out
// as rows, the interpreter asked without an iterator, where the bidi
// iterator meets replaced text, display strings found around a position,
// and reordered rows holding display strings.
#include <fribidi.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "alloc.h"
#include "bidi.h"
#include "buffer.h"
#include "character.h"
#include "data.h"
#include "dispnew.h"
#include "element_trace.h"
#include "eval.h"
#include "face.h"
#include "fns.h"
#include "font.h"
#include "terminal.h"
#include "globals.h"
#include "iterator.h"
#include "matrix_dump.h"
#include "pixel_glyphs.h"
#include "tty_window_world.h"
#include "xdisp.h"

namespace {

// Reads the first Lisp object in TEXT without evaluating it. Fread_from_string returns a cons of
// the object and the index where reading stopped, so the car is the object. A value that must be
// evaluated goes through lisp() instead.
lisp_object form(const char *text) { return Fcar(Fread_from_string(build_string(text), Qnil, Qnil)); }

// Fixture for layout on a text terminal. A test calls show to fill the buffer and set its
// properties, then lay_out to turn the buffer into rows; show must come first because lay_out
// reads whatever buffer is current.
class DisplayProp : public tty_window_test {
 protected:
  // This hides the base class's static function of the same name, so the base setup has to be
  // called by hand. It runs once for the whole suite, which is enough for the bidi tables.
  static void SetUpTestSuite() {
    tty_window_test::SetUpTestSuite();
    ASSERT_TRUE(load_bidi_tables());
  }
  // The flag is global, and the tests that turn reordering on leave it false. Setting it back here
  // keeps reordering out of the tests that follow.
  void TearDown() override {
    redisplay__inhibit_bidi = true;
    tty_window_test::TearDown();
  }
  // A fresh buffer holding TEXT shown in W, current, with FORMS (Lisp, may
  // be empty) evaluated in it.
  void show(const char *text, const char *forms = "") {
    // A failed ASSERT in a helper returns from the helper alone; the calling test still runs on.
    ASSERT_EQ(window_showing(text), w);
    Fgoto_char(make_fixnum(1));
    // The progn lets FORMS hold several expressions one after another while lisp() gets a single
    // one.
    if (*forms) lisp((std::string("(progn ") + forms + ")").c_str());
    adjust_frame_glyphs(f);
  }
  // W's rows laid out from its start until the text ends: the text area's
  // characters without trailing blanks, and the left margin's in *MARGIN.
  std::vector<std::string> lay_out(std::string *margin = nullptr) {
    clear_glyph_matrix(w->desired_matrix);
    w->cursor.vpos = -1;
    start_display(&it, w, {BEGV, BEGV_BYTE});
    std::vector<std::string> rows;
    // Every line of text is laid out into this one row. Its text therefore has to be copied out
    // before the next pass overwrites it.
    glyph_row *first = it.glyph_row;
    // The bound ends the loop even if the end of the text is never reached; the surplus rows then
    // make the caller's comparison fail.
    for (int k = 0; k < 20; k++) {
      // display_line moves the iterator on to the row below. These four stores bring it back to
      // the top row and mark that row as not laid out, so that the next line can reuse it.
      first->enabled = false;
      it.glyph_row = first;
      it.vpos = 0;
      it.current_y = 0;
      display_line(&it, -1);
      last_row = first;
      // Blanks at the end of a row are dropped below, so a case about spaces needs text after them
      // to show their width, as "ef" does in "ab   ef".
      std::string text = row_text(first);
      while (!text.empty() && text.back() == ' ') text.pop_back();
      rows.push_back(text);
      // Margin characters of successive rows are appended to one string and, unlike the text, keep
      // their trailing blanks.
      if (margin)
        for (int i = 0; i < first->area_used[area_left_margin]; i++)
          *margin += char(first->areas[area_left_margin][i].code.ch);
      if (first->ends_at_end_of_text) break;
    }
    return rows;
  }
  // The row lay_out filled last, null before the first call. It points into the window's desired
  // matrix and holds just the final line, so it describes the whole text only when lay_out
  // returned one row.
  glyph_row *last_row = nullptr;
  // The source the bidi iterator describes buffer text with.
  static bidi_string_source buffer_source() { return {Qnil, nullptr, 0, 0, 0, 0}; }
};

using rows = std::vector<std::string>;

// Positions count from 1 and the end is exclusive, so a property from 3 to 5 covers "cd". Widths
// are in columns: a space aligned to 10 after "ab" takes 8, and a tab at column 2 with tab-width 4
// is 2 wide, so a relative width of 2 makes it 4. With min-width 6, "cd" gets 4 blanks after it.
// In the overlay case, "O" starts at 3 and layout resumes at 6, so the overlay at 4 is never
// reached despite its higher priority.
TEST_F(DisplayProp, DisplayFormsLaidOut) {
  const struct {
    const char *name, *forms;
    rows want;
  } cases[] = {
      {"a string replaces its text", "(put-text-property 3 5 'display \"XY\")", {"abXYef"}},
      {"the first replacing form wins", "(put-text-property 3 5 'display '(\"S1\" \"S2\"))", {"abS1ef"}},
      {"a vector of forms", "(put-text-property 3 5 'display [(raise 1) \"V\" \"W\"])", {"abVef"}},
      {"decorations around the string", "(put-text-property 3 5 'display '((height 2.0) \"S\" (space-width 3)))",
       {"abSef"}},
      {"decorations alone show the text", "(put-text-property 3 5 'display '((height 2) (raise 0.3)))",
       {"abcdef"}},
      {"when t", "(put-text-property 3 5 'display '(when t . \"W\"))", {"abWef"}},
      {"when nil", "(put-text-property 3 5 'display '(when nil . \"W\"))", {"abcdef"}},
      {"when a form gives nil", "(put-text-property 3 5 'display '(when (ignore) . \"W\"))", {"abcdef"}},
      {"when sees its bindings",
       "(put-text-property 3 5 'display"
       " '(when (and (= position 3) (= buffer-position 3) (eq object (current-buffer))) . \"W\"))",
       {"abWef"}},
      {"when evaluation is disabled", "(put-text-property 3 5 'display '(disable-eval (when (identity t) . \"W\")))",
       {"abcdef"}},
      {"when t with evaluation disabled", "(put-text-property 3 5 'display '(disable-eval (when t . \"W\")))",
       {"abWef"}},
      {"a string in the text area", "(put-text-property 3 5 'display '((margin nil) \"T\"))", {"abTef"}},
      {"an invalid margin location", "(put-text-property 3 5 'display '((margin top) \"T\"))", {"abcdef"}},
      {"an unknown fringe bitmap hides the text", "(put-text-property 3 5 'display '(left-fringe no-such-bitmap))",
       {"abef"}},
      {"a right fringe with a face hides it too", "(put-text-property 3 5 'display '(right-fringe x fringe))",
       {"abef"}},
      {"an image is not shown on a terminal", "(put-text-property 3 5 'display '(image :type pbm :data \"\"))",
       {"abcdef"}},
      {"an overlay's string replaces its whole span once",
       "(let ((o (make-overlay 4 5))) (overlay-put o 'display \"P\") (overlay-put o 'priority 5))"
       "(overlay-put (make-overlay 3 6) 'display \"O\")",
       {"abOf"}},
      {"a display string's own display property is not interpreted",
       "(put-text-property 3 5 'display (propertize \"XY\" 'display \"Z\"))", {"abXYef"}},
      {"a space of a width", "(put-text-property 3 5 'display '(space :width 3))", {"ab   ef"}},
      {"a space aligned to a column", "(put-text-property 3 5 'display '(space :align-to 10))",
       {"ab        ef"}},
      {"a space relative to a tab", "(setq tab-width 4) (put-text-property 3 4 'display '(space :relative-width 2))",
       {"ab    ef"}},
      {"a run padded to its minimum width", "(put-text-property 3 5 'display '(min-width (6)))", {"abcd    ef"}},
      {"a run at the start of the text", "(put-text-property 1 3 'display '(min-width (5)))", {"ab   cdef"}},
      {"a run already wide enough", "(put-text-property 3 5 'display '(min-width (1)))", {"abcdef"}},
      {"a minimum width around a string", "(put-text-property 3 5 'display '((min-width (4)) \"X\"))",
       {"abX   ef"}},
      {"a newline in a display string ends the row", "(put-text-property 3 5 'display \"X\\nY\")",
       {"abX", "Yef"}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    // Cases that set tab-width get a text whose third character is a tab; the rest get plain
    // letters.
    show(strstr(c.forms, "tab-width") ? "ab\tef" : "abcdef", c.forms);
    EXPECT_EQ(lay_out(), c.want);
  }
}

// (car 1) signals an error inside the condition. The error must not escape from layout: the
// condition counts as false, the text shows, and a message is logged.
TEST_F(DisplayProp, AFailingConditionIsLoggedAndDisablesTheString) {
  show("abcdef", "(put-text-property 3 5 'display '(when (car 1) . \"W\"))");
  EXPECT_EQ(lay_out(), rows{"abcdef"});
  lisp_object log = Fget_buffer(build_string("*Messages*"));
  // Fget_buffer gives nil when there is no such buffer, and XBUFFER below needs a real one.
  ASSERT_TRUE(BUFFERP(log));
  // Fbuffer_substring reads the current buffer, so the log has to be made current first.
  Fset_buffer(log);
  lisp_object text = Fbuffer_substring(make_fixnum(BUF_BEGV(XBUFFER(log))), make_fixnum(BUF_ZV(XBUFFER(log))));
  EXPECT_NE(std::string(SSDATA(text)).find("Error during redisplay"), std::string::npos);
}

TEST_F(DisplayProp, AStringInTheLeftMarginHidesItsText) {
  show("abcdef", "(put-text-property 3 5 'display '((margin left-margin) \"M\"))");
  // The margin needs columns of its own before the string can appear there. Margins change how the
  // rows are divided into areas, so the glyph matrices are adjusted again before layout.
  lisp("(set-window-margins nil 2 0)");
  adjust_frame_glyphs(f);
  std::string margin;
  EXPECT_EQ(lay_out(&margin), rows{"abef"});
  // The margin is two columns wide and the string one, so just the first character is compared.
  EXPECT_EQ(margin.substr(0, 1), "M");
}

// The padding must also work for text that comes from a mode line format and not from the buffer.
// "bc" with a minimum of 6 gets 4 blanks before "D", while "bcdefgh" is 7 wide, exceeds its
// minimum of 3 and gets none.
TEST_F(DisplayProp, MinimumWidthInAModeLine) {
  show("abc");
  const struct {
    const char *format, *want;
  } cases[] = {
      {"'(\"A\" (:propertize \"bc\" display (min-width (6))) \"D\")", "Abc    D"},
      {"'(\"A\" (:propertize \"bcdefgh\" display (min-width (3))) \"D\")", "AbcdefghD"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.format);
    display_mode_line(w, MODE_LINE_ACTIVE_FACE_ID, lisp(c.format));
    glyph_matrix *m = w->desired_matrix;
    // The mode line occupies the last row of the window's matrix.
    std::string text = row_text(m->row_array + m->row_count - 1);
    while (!text.empty() && text.back() == ' ') text.pop_back();
    EXPECT_EQ(text, c.want);
  }
}

// The interpreter without an iterator: whether a value replaces text, and
// 2 for a space in the text area.
TEST_F(DisplayProp, ClassifiedWithoutAnIterator) {
  show("abcdef");
  const struct {
    const char *value;
    int want;
  } cases[] = {
      {"\"S\"", 1},
      {"(space :width 3)", 2},
      {"((margin left-margin) (space :width 3))", 1},
      {"((margin right-margin) \"S\")", 1},
      {"((margin top) \"S\")", 0},
      {"(left-fringe x)", 1},  // a text terminal: the text is hidden
      {"(height 2)", 0},
      {"((raise 1) (space :width 1) \"S\")", 2},  // the first replacement answers
      {"(when nil . \"S\")", 0},
      {"(disable-eval (when (identity t) . \"S\"))", 0},
      {"(when (identity t) . \"S\")", 1},
      {"(image :type pbm)", 0},  // no image is valid
      {"[]", 0},
      {"(nil \"S\")", 0},  // a list headed by nil is one (invalid) form
  };
  for (const auto &c : cases) {
    // The position is passed by address, so each case starts with a fresh one.
    text_pos pos{3, 3};
    EXPECT_EQ(handle_display_spec(nullptr, form(c.value), Qnil, Qnil, &pos, 3, false), c.want) << c.value;
    // With no iterator the call is a pure question: it must leave the position where it was, even
    // for a value that replaces text.
    EXPECT_EQ(pos.charpos, 3) << c.value;
    // The predicate folds both kinds of replacement, 1 and 2, into true.
    EXPECT_EQ(display_prop_intangible_p(form(c.value), Qnil, 3), c.want != 0) << c.value;
  }
}

// The first string wins in a vector or a list. When there is none, a vector comes back whole,
// whereas a list is walked to its end and yields what is left there: nil for a proper list, the
// symbol tail for ((raise 1) . tail). A value that is neither comes back unchanged.
TEST_F(DisplayProp, StringFromDisplaySpec) {
  const struct {
    const char *value, *want;
  } cases[] = {
      {"[(raise 1) \"a\" \"b\"]", "\"a\""},
      {"[(raise 1)]", "[(raise 1)]"},
      {"[]", "[]"},
      {"((raise 1) \"a\")", "\"a\""},
      {"((raise 1) (height 2))", "nil"},
      {"((raise 1) . tail)", "tail"},
      {"\"s\"", "\"s\""},
      {"7", "7"},
  };
  // Both sides are read separately and so are different objects; Fequal compares their structure.
  for (const auto &c : cases)
    EXPECT_FALSE(NILP(Fequal(string_from_display_spec(form(c.value)), form(c.want)))) << c.value;
}

// --- Display strings and buffer positions ----------------------------------------------------

TEST_F(DisplayProp, NextReplacedTextForReordering) {
  // Longer than the farthest limit used below, so that the distance and not the end of the text
  // stops the search.
  std::string text(400, 'x');
  show(text.c_str());
  bidi_string_source s = buffer_source();
  int kind = -1;
  const struct {
    const char *name, *forms;
    int64_t from, want_pos;
    int want_kind;
  } cases[] = {
      {"nothing within the limit", "(put-text-property 301 302 'display \"S\")", 1, 251, 0},
      {"just inside the limit", "(put-text-property 250 251 'display \"S\")", 1, 250, 1},
      {"at the start", "(put-text-property 10 12 'display \"S\")", 10, 10, 1},
      {"a space", "(put-text-property 10 12 'display '(space :width 3))", 5, 10, 2},
      {"a decoration does not count", "(put-text-property 10 12 'display '(raise 1))", 5, 255, 0},
      {"eq values continue one stretch", "(put-text-property 10 14 'display \"S\")", 12, 262, 0},
      {"a different value starts another",
       "(put-text-property 10 12 'display \"S\") (put-text-property 12 14 'display \"T\")", 12, 12, 1},
      {"an overlay counts", "(overlay-put (make-overlay 20 22) 'display \"O\")", 5, 20, 1},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    // A new buffer for each case keeps the properties of one from being found by the next.
    show(text.c_str(), c.forms);
    int64_t got = compute_display_string_pos(&s, c.from, w, false, &kind);
    EXPECT_EQ(got, c.want_pos);
    EXPECT_EQ(kind, c.want_kind);
  }
  // A string that a display property supplied has its properties ignored.
  lisp_object str = lisp("(propertize \"abc\" 'display \"Z\")");
  // The 3 is the length of "abc", which is also the answer when nothing is found before the end of
  // the string.
  bidi_string_source inner = {str, nullptr, 3, 5, 1, 0};
  EXPECT_EQ(compute_display_string_pos(&inner, 0, w, false, &kind), 3);
  EXPECT_EQ(kind, 0);
  // With the flag cleared the same string counts as ordinary text, and its property is found at
  // once at index 0, string indices starting from 0.
  inner.from_display_string = 0;
  EXPECT_EQ(compute_display_string_pos(&inner, 0, w, false, &kind), 0);
  EXPECT_EQ(kind, 1);
}

// The end of the stretch is the first position past it, 6 for a property from 3 to 6. The end of
// the text, 9 after eight characters, is its own end. A position with no replacing property gives
// -1, which a caller can tell from any real position.
TEST_F(DisplayProp, EndOfReplacedText) {
  show("abcdefgh", "(put-text-property 3 6 'display \"S\")");
  bidi_string_source s = buffer_source();
  EXPECT_EQ(compute_display_string_end(3, &s), 6);
  EXPECT_EQ(compute_display_string_end(9, &s), 9);  // at the end
  lisp("(remove-text-properties 3 6 '(display nil))");
  EXPECT_EQ(compute_display_string_end(3, &s), -1);
}

// The search reaches 1000 positions forward and backward. From 1000 the string is 600 ahead and
// from 2500 it is 900 back, so both find it; from 100 it is 1500 away and from 2700 it is 1100, so
// both give 0. Buffer positions start at 1, which leaves 0 free to mean not found.
TEST_F(DisplayProp, BufferPositionOfADisplayString) {
  std::string text(3000, 'x');
  show(text.c_str());
  lisp_object str = build_string("S");
  // The property is built around this very string object, because the lookup matches by identity
  // and not by contents.
  Fput_text_property(make_fixnum(1600), make_fixnum(1601), Qdisplay, list2(lisp("'(raise 1)"), str), Qnil);
  const struct {
    int64_t around, want;
  } cases[] = {
      {1000, 1600}, {2500, 1600},  // within 1000 either way
      {100, 0},     {2700, 0},     // beyond
  };
  for (const auto &c : cases) EXPECT_EQ(string_buffer_position(str, c.around), c.want) << c.around;
  EXPECT_EQ(string_buffer_position(build_string("S"), 1600), 0);  // another string, though equal
}

TEST_F(DisplayProp, WhichPropertiesShowAString) {
  lisp_object str = build_string("S");
  lisp("(defvar dp-test-string nil)");
  // Storing the object in a variable lets the evaluated values below contain the same string and
  // not a copy; a fresh "S" must not match.
  Fset(intern("dp-test-string"), str);
  const struct {
    const char *value;
    bool want;
  } cases[] = {
      {"dp-test-string", true},
      {"(list '(raise 1) dp-test-string)", true},
      {"(vector '(raise 1) dp-test-string)", true},
      {"(cons 'when (cons '(never-called) dp-test-string))", true},  // the condition is not evaluated
      {"'(when)", false},
      {"(list (list 'margin 'left-margin) dp-test-string)", false},  // shown in a margin, not the text
      {"(list 'margin 'left-margin dp-test-string)", true},
      {"(list 'margin)", false},
      {"(list (list dp-test-string))", true},
      {"(list \"S\")", false},
      {"[]", false},
  };
  // A list headed by margin is searched past its location, so (margin left-margin STRING) matches,
  // while a bare (margin) has nothing left to search.
  for (const auto &c : cases) EXPECT_EQ(display_prop_string_p(lisp(c.value), str), c.want) << c.value;
}

// Reordered rows place a display string where fribidi puts an object
// replacement character standing for it.
TEST_F(DisplayProp, ReorderedRowsHoldTheStringInItsVisualPlace) {
  // Reordering needs both this global flag cleared and the buffer's own variable set, which show
  // does below.
  redisplay__inhibit_bidi = false;
  const struct {
    const char32_t *text;  // the characters from 3 to 5 are replaced by "XY"
    bool rtl;
  } cases[] = {
      {U"ab\u05d0\u05d1\u05d2\u05d3", true},
      {U"\u05d0\u05d1cd\u05d2\u05d3 ef", false},
      {U"\u05d0\u05d1\u05d2\u05d3 12", true},
      {U"ab\u05d0\u05d1 cd", false},
  };
  for (const auto &c : cases) {
    std::u32string logical = c.text;
    std::string utf8;
    // CHAR_STRING writes the character's bytes into the buffer and returns how many there are,
    // which is the length appended.
    for (char32_t ch : logical) {
      unsigned char buf[MAX_MULTIBYTE_LENGTH];
      utf8.append(reinterpret_cast<char *>(buf), size_t(CHAR_STRING(int(ch), buf)));
    }
    show(utf8.c_str(), "(setq bidi-display-reordering t)");
    // The direction is set outright instead of being derived from the text, so that layout and
    // fribidi start from the same base direction.
    lisp(c.rtl ? "(setq bidi-paragraph-direction 'right-to-left)" : "(setq bidi-paragraph-direction 'left-to-right)");
    lisp("(put-text-property 3 5 'display \"XY\")");
    rows got = lay_out();
    // The comparison reads last_row, which stands for the whole text only if there is exactly one
    // row.
    ASSERT_EQ(got.size(), 1u);
    // fribidi over the text with the replaced run as one U+FFFC.
    std::u32string with_object = logical.substr(0, 2) + U"\uFFFC" + logical.substr(4);
    std::vector<FriBidiChar> str(with_object.begin(), with_object.end()), visual(with_object.size() + 1);
    FriBidiParType base = c.rtl ? FRIBIDI_PAR_RTL : FRIBIDI_PAR_LTR;
    // fribidi_log2vis returns zero on failure.
    ASSERT_NE(fribidi_log2vis(str.data(), FriBidiStrIndex(str.size()), &base, visual.data(), nullptr, nullptr,
                              nullptr),
              0);
    // The object marks the place of the string, whose own letters still read left to right. In the
    // first case the string follows "ab" in a right-to-left paragraph, so the row from the left is
    // U+05D3, U+05D2, "XY", "ab".
    std::u32string want;
    for (size_t i = 0; i < with_object.size(); i++)
      want += visual[i] == 0xFFFC ? std::u32string(U"XY") : std::u32string(1, char32_t(visual[i]));
    // Glyphs are collected from left to right. Blanks are trimmed at both ends because a
    // right-to-left row has its filler on the left.
    std::u32string shown;
    for (int i = 0; i < last_row->area_used[area_text]; i++)
      shown += char32_t(last_row->areas[area_text][i].code.ch);
    while (!shown.empty() && shown.front() == U' ') shown.erase(shown.begin());
    while (!shown.empty() && shown.back() == U' ') shown.pop_back();
    EXPECT_TRUE(shown == want) << utf8;
  }
}

// Motion over display strings stops where layout shows each buffer
// position: at its first glyph, before or after strings, on any row.
TEST_F(DisplayProp, MotionAgreesWithLayoutOverDisplayStrings) {
  resize(10);
  const struct {
    const char *text, *forms;
    bool reorder;
  } cases[] = {
      {"abcdefghijklmnopqrstuvwxyz", "(put-text-property 3 6 'display \"XYZ\")", false},
      {"abcdefghijklmnopqrstuvwxyz", "(put-text-property 7 9 'display \"0123456789AB\")", false},  // wraps
      {"abcdefgh\nijklmnop", "(put-text-property 8 11 'display \"S\")", false},  // covers a newline
      {"abcdefghijklmnop", "(put-text-property 2 4 'display \"a\nb\")", false},
      {"abc defgh ijklm nopq", "(setq word-wrap t) (put-text-property 5 7 'display \"LONGER\")", false},
      {"abcdefghijkl", "(put-text-property 3 5 'display '(space :width 5))", false},
      {"ab\u05d0\u05d1\u05d2\u05d3 cdefgh", "(put-text-property 4 6 'display \"XY\")", true},
      {"\u05d0\u05d1 abcd \u05d2\u05d3", "(put-text-property 5 7 'display \"S\")", true},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(std::string(c.text) + " " + c.forms);
    show(c.text, c.forms);
    // Set for each case before its layout, so that one list can mix plain and reordered texts.
    redisplay__inhibit_bidi = !c.reorder;
    lisp(c.reorder ? "(setq bidi-display-reordering t)" : "(setq bidi-display-reordering nil)");
    lisp("(setq bidi-paragraph-direction 'left-to-right)");
    // Where each position first shows, row by row.
    struct place {
      int64_t pos;
      int vpos, x;
    };
    // The expected results come from layout itself: the first part of the loop records where each
    // position shows, the second asks motion to reach the same spots.
    std::vector<place> places;
    clear_glyph_matrix(w->desired_matrix);
    w->cursor.vpos = -1;
    start_display(&it, w, {BEGV, BEGV_BYTE});
    for (int v = 0; v < 10; v++) {
      // Taken before the call, since display_line leaves the iterator on the following row. Here
      // the rows are not reused, so v is the row's real vertical position.
      glyph_row *row = it.glyph_row;
      display_line(&it, -1);
      int x = 0;
      for (int g = 0; g < row->area_used[area_text]; g++) {
        const glyph &gl = row->areas[area_text][g];
        // Motion reaches only positions that show text of the buffer itself.
        int64_t p = BUFFERP(gl.source) ? gl.position : 0;
        // The glyph of a display space has the buffer as its source although it shows no buffer
        // text. Looking up the property removes such positions, with 0 standing for none.
        if (p > 0 && !NILP(Fget_char_property(make_fixnum(p), Qdisplay, Qnil))) p = 0;
        // A position can own several glyphs; just the first one that is not padding is recorded.
        bool known = false;
        for (const place &k : places) known |= k.pos == p;
        if (p > 0 && !known && !gl.padding) places.push_back({p, v, x});
        // Skipped glyphs still take up room, so x advances for them too.
        x += gl.pixel_width;
      }
      if (row->ends_at_end_of_text) break;
    }
    // Without any recorded place the loop below would check nothing and pass.
    ASSERT_FALSE(places.empty());
    for (const place &k : places) {
      clear_glyph_matrix(w->desired_matrix);
      // Motion starts from the beginning of the buffer for each place, so no result depends on the
      // previous one.
      start_display(&it, w, {BEGV, BEGV_BYTE});
      // The position is the sole target; the -1 arguments leave column, height and row
      // unconstrained, and the checks below compare them with layout.
      move_it_to(&it, k.pos, -1, -1, -1, move_op_pos);
      EXPECT_EQ(it.current.pos.charpos, k.pos);
      EXPECT_EQ(it.vpos, k.vpos) << "pos " << k.pos;
      EXPECT_EQ(it.current_x, k.x) << "pos " << k.pos;
    }
  }
}

// Decorations on a window-system frame: what each leaves in the iterator.
class DisplayPropPixel : public window_world_test {
 protected:
  void SetUp() override {
    window_world_test::SetUp();
    // Being static, the terminal is created on the first setup and shared by later ones.
    static terminal *t = test_terminal(terminal_x_window, "display-prop-test-x");
    f = select_pixel_frame(t);
    w = XWINDOW(f->selected_window);
  }
  void TearDown() override {
    // The window selected earlier is selected again before the base class takes its world down, so
    // the pixel frame's window is not current at that point.
    Fselect_window(saved_window, Qt);
    window_world_test::TearDown();
  }
  frame *f = nullptr;
  window *w = nullptr;
};

TEST_F(DisplayPropPixel, DecorationsSetTheIterator) {
  ASSERT_EQ(window_showing("abcdef"), w);
  display_iterator it;
  // Character and byte position are both 3, which holds because the text is plain ASCII.
  init_iterator(&it, w, 3, 3, nullptr, DEFAULT_FACE_ID);
  face *fc = FACE_FROM_ID_OR_NULL(f, it.face_id);
  // A raise is measured in line heights: that of the face's font, or the frame's line height when
  // the face or its font is absent. Upward is negative, so raising by 0.5 with a height of 16
  // gives -8.
  int line = fc && fc->font ? fc->font->height : f->line_height;
  const struct {
    const char *value;
    int voffset;
    // Expected values are Lisp text, read by form and compared with Fequal, with nil for a setting
    // that must stay empty.
    const char *space_width, *font_height, *slice;
  } cases[] = {
      {"(raise 0.5)", -line / 2, "nil", "nil", "(nil nil nil nil)"},
      {"(raise -1)", line, "nil", "nil", "(nil nil nil nil)"},
      {"(raise 1e30)", INT16_MIN, "nil", "nil", "(nil nil nil nil)"},  // saturated, not wrapped
      {"(raise -1e30)", INT16_MAX, "nil", "nil", "(nil nil nil nil)"},
      {"(raise \"x\")", 0, "nil", "nil", "(nil nil nil nil)"},
      {"(space-width 2)", 0, "2", "nil", "(nil nil nil nil)"},
      {"(space-width 0)", 0, "nil", "nil", "(nil nil nil nil)"},
      {"(space-width \"a\")", 0, "nil", "nil", "(nil nil nil nil)"},
      {"(height 1e30)", 0, "nil", "1e30", "(nil nil nil nil)"},
      {"(slice 1 2)", 0, "nil", "nil", "(1 2 nil nil)"},
      {"((raise 1) (space-width 3) (slice 1 2 3 4 5))", -line, "3", "nil", "(1 2 3 4)"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.value);
    // The new value overwrites the old one on the same stretch. The iterator is shared by all
    // cases, so handling must also reset what the previous case left: after (space-width 2), the
    // value for (space-width 0) has to be nil again.
    Fput_text_property(make_fixnum(3), make_fixnum(5), Qdisplay, form(c.value), Qnil);
    // Decorations do not replace the text, so iteration carries on with the characters themselves.
    EXPECT_EQ(handle_display_prop(&it), handled_normally);
    EXPECT_EQ(it.voffset, c.voffset);
    EXPECT_FALSE(NILP(Fequal(it.space_width, form(c.space_width))));
    EXPECT_FALSE(NILP(Fequal(it.font_height, form(c.font_height))));
    // The slice is read as four Lisp objects in a row. A short form leaves the rest nil, and the
    // fifth number in the last case is dropped.
    EXPECT_FALSE(NILP(Fequal(Flist(4, it.slice), form(c.slice))));
  }
}

}  // namespace
