// Display line layout on a text-terminal frame opened on a pty: rows of
// buffers laid out one screen line at a time and compared as text, a model
// of window and word wrap for plain ASCII, the rows written to a tmux pane,
// and the pixel paths on a frame of the X output method whose interface only
// produces glyphs of fixed metrics.
#include <fribidi.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "alloc.h"
#include "buffer.h"
#include "character.h"
#include "data.h"
#include "dispnew.h"
#include "element_trace.h"
#include "eval.h"
#include "frame.h"
#include "frame_world.h"
#include "globals.h"
#include "iterator.h"
#include "lisp_world.h"
#include "lread.h"
#include "matrix_dump.h"
#include "pixel_glyphs.h"
#include "pixel_window_world.h"
#include "rerid.h"
#include "screen_script.h"
#include "term.h"
#include "terminal.h"
#include "tmux_terminal.h"
#include "tty_frames.h"
#include "tty_window_world.h"
#include "window.h"
#include "xdisp.h"
#include "xfaces.h"

namespace {

// One laid-out row as the tests compare it: its text-area characters, then
// the flags that matter here.
struct shown_row {
  std::string text;
  bool continued, truncated, shows_text, empty_line;
  bool operator==(const shown_row &) const = default;
};

class Layout : public tty_window_test {
 protected:
  void SetUp() override {
    tty_window_test::SetUp();
    lisp("(internal-set-lisp-face-attribute 'trailing-whitespace :inverse-video t (selected-frame))");
    // Frees the faces the change made stale now, before a case takes face ids.
    show("");
    start_layout();
  }
  void TearDown() override {
    Vshow_trailing_whitespace = Qnil;
    display_fill_column_indicator = false;
    Vdisplay_fill_column_indicator_character = Qnil;
    tty_window_test::TearDown();
  }
  // A fresh buffer holding the UTF-8 TEXT in W (selected), current, point at its start.
  void show(const char *text) {
    ASSERT_EQ(window_showing(text), w);
    Fgoto_char(make_fixnum(1));
    adjust_frame_glyphs(f);
  }
  void set_local(const char *name, lisp_object value) { Fset(intern(name), value); }
  // IT at W's start with W's desired matrix cleared, as redisplay starts a window.
  void start_layout() {
    clear_glyph_matrix(w->desired_matrix);
    w->cursor.vpos = -1;
    start_display(&it, w, {BEGV, BEGV_BYTE});
  }
  // Lay W's buffer out from its start, every screen line into the first
  // text row of the desired matrix, until the text ends (at most LIMIT rows).
  // EACH, when given, sees every row as it is laid out.
  std::vector<shown_row> lay_out(int limit = 200, std::vector<uint32_t> *hashes = nullptr,
                                 const std::function<void(const glyph_row *)> &each = nullptr) {
    std::vector<shown_row> rows;
    start_layout();
    glyph_row *first = it.glyph_row;
    for (int k = 0; k < limit; k++) {
      first->enabled = false;  // as a cleared matrix has it
      it.glyph_row = first;
      it.vpos = 0;
      it.current_y = 0;
      display_line(&it, -1);
      rows.push_back({row_text(first), first->continued, first->truncated_right, first->shows_text,
                      first->empty_line_indicator});
      if (hashes) hashes->push_back(first->content_hash);
      if (each) each(first);
      if (first->ends_at_end_of_text) break;
    }
    return rows;
  }
  // The rows' texts without the blanks that extend the face to the edge.
  static std::vector<std::string> texts(const std::vector<shown_row> &rows) {
    std::vector<std::string> out;
    for (const shown_row &r : rows) out.push_back(rstrip(r.text));
    return out;
  }
  static std::string rstrip(std::string s) {
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
  }

};

using rows = std::vector<std::string>;

// ---- Continuation and truncation ---------------------------------------------------------------

TEST_F(Layout, ContinuationAndTruncationMarks) {
  resize(10);  // nine columns of text and the mark
  const struct {
    const char *text;
    bool truncate;
    rows want;
  } cases[] = {
      {"abcdefghi", false, {"abcdefghi"}},                    // exactly as wide: no mark
      {"abcdefghij", false, {"abcdefghi\\", "j"}},            // one more: continued
      {"abcdefghijklmnopqrstu", false, {"abcdefghi\\", "jklmnopqr\\", "stu"}},
      {"abcdefghi\nxy", false, {"abcdefghi", "xy"}},
      {"abcdefghij\nxy", true, {"abcdefghi$", "xy"}},         // cut, next line shown
      {"abcdefghi\nxy", true, {"abcdefghi", "xy"}},          // fits: not cut
      {"abcdefgh\xe4\xb8\x80\nz", true, {"abcdefgh$$", "z"}},  // a wide char across the edge: marks over it
      {"abcdefg\xe4\xb8\x80z\nq", true, {"abcdefg\\x4E00\\x4E00$", "q"}},  // it fits; the z is cut
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.text);
    show(c.text);
    set_local("truncate-lines", c.truncate ? Qt : Qnil);
    std::vector<shown_row> got = lay_out();
    EXPECT_EQ(texts(got), c.want);
    for (size_t i = 0; i < got.size(); i++) {
      EXPECT_EQ(got[i].continued, !c.truncate && rstrip(got[i].text).back() == '\\') << i;
      EXPECT_EQ(got[i].truncated, c.truncate && rstrip(got[i].text).back() == '$') << i;
    }
  }
}

TEST_F(Layout, WideCharacterThatDoesNotFitStartsTheNextLine) {
  resize(10);
  show("abcdefgh\xe4\xb8\x80xy");  // the wide char would take columns 8 and 9
  std::vector<shown_row> got = lay_out();
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].text, "abcdefgh\\\\");  // continuation glyphs fill the row
  EXPECT_TRUE(got[0].continued);
  EXPECT_EQ(rstrip(got[1].text), "\\x4E00\\x4E00xy");  // both columns of it, then the rest
}

// ---- Tabs, control characters and raw bytes ---------------------------------------------------

TEST_F(Layout, TabsControlCharactersAndRawBytes) {
  resize(30);
  const struct {
    const char *text;
    lisp_object tab_width;
    rows want;
  } cases[] = {
      {"a\tb", make_fixnum(4), {"a   b"}},
      {"a\tb", make_fixnum(8), {"a       b"}},
      {"a\tb", make_fixnum(0), {"a       b"}},     // out of range: the default 8
      {"a\tb", make_fixnum(1001), {"a       b"}},  // likewise
      {"a\tb", Qnil, {"a       b"}},
      {"x\x01y", make_fixnum(8), {"x^Ay"}},
      {"x\x7fy", make_fixnum(8), {"x^?y"}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.text);
    show(c.text);
    set_local("tab-width", c.tab_width);
    EXPECT_EQ(texts(lay_out()), c.want);
  }
  // A raw byte shows as its octal escape.
  show("");
  lisp("(insert \"p\" (unibyte-string #x81) \"q\")");
  EXPECT_EQ(texts(lay_out()), (rows{"p\\201q"}));
  // A TAB that crosses the edge keeps the columns that fit; the next line shows it again.
  resize(10);
  show("abcdefgh\tz");
  set_local("tab-width", make_fixnum(4));
  std::vector<shown_row> got = lay_out();
  EXPECT_EQ(texts(got), (rows{"abcdefgh \\", "   z"}));
  EXPECT_TRUE(got[0].continued);
  lay_out(1);
  EXPECT_TRUE(w->desired_matrix->row_array[0].ends_mid_char);
}

// ---- Word wrap ---------------------------------------------------------------------------------

TEST_F(Layout, WordWrapGoesBackToTheLastBreak) {
  resize(10);
  const struct {
    const char *text;
    rows want;
  } cases[] = {
      {"aaaa bbbbbb", {"aaaa", "bbbbbb"}},                 // the word moves whole
      {"abcdefghijklm", {"abcdefghi\\", "jklm"}},          // no break: like window wrap
      {"aa bb cc dd ee", {"aa bb cc", "dd ee"}},
      {"aaaaaaaaa bb", {"aaaaaaaaa\\", " bb"}},             // the space itself crosses
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.text);
    show(c.text);
    set_local("word-wrap", Qt);
    set_local("truncate-lines", Qnil);
    std::vector<shown_row> got = lay_out();
    EXPECT_EQ(texts(got), c.want);
    for (size_t i = 0; i + 1 < got.size(); i++) EXPECT_TRUE(got[i].continued) << i;
  }
}

// The rows plain ASCII text of words, spaces and newlines must make in a
// window COLS wide, by the plain rules of window wrap and word wrap.
std::vector<std::string> model_rows(const std::string &text, int cols, bool word_wrap) {
  std::vector<std::string> out;
  int width = cols - 1;  // the last column holds the mark
  size_t line_start = 0;
  while (true) {
    size_t nl = text.find('\n', line_start);
    std::string line = text.substr(line_start, nl == std::string::npos ? std::string::npos : nl - line_start);
    size_t pos = 0;
    while (true) {
      size_t i = pos, wrap = std::string::npos;
      bool may_wrap = false;
      int x = 0;
      for (; i < line.size(); i++, x++) {
        char c = line[i];
        if (word_wrap && may_wrap && c != ' ' && i > pos) wrap = i;
        may_wrap = c == ' ';
        if (x + 1 > width) break;
      }
      if (i == line.size()) {
        out.push_back(line.substr(pos) + " ");
        break;
      }
      if (wrap != std::string::npos) {
        out.push_back(line.substr(pos, wrap - pos));
        pos = wrap;
      } else {
        out.push_back(line.substr(pos, i - pos) + "\\");
        pos = i;
      }
    }
    if (nl == std::string::npos) break;
    line_start = nl + 1;
  }
  for (std::string &r : out)
    while (!r.empty() && r.back() == ' ') r.pop_back();
  return out;
}

TEST_F(Layout, ModelOfWindowAndWordWrapPredictsEveryRow) {
  std::mt19937 rng(86);
  int rounds = gc_stress ? 6 : 60;
  for (int round = 0; round < rounds; round++) {
    int cols = 10 + int(rng() % 191);
    std::string text;
    int words = 1 + int(rng() % 120);
    for (int k = 0; k < words; k++) {
      int len = 1 + int(rng() % (rng() % 4 == 0 ? 3 * cols : 12));
      for (int j = 0; j < len; j++) text += char('a' + rng() % 26);
      int sep = int(rng() % 10);
      text += sep == 0 ? "\n" : sep == 1 ? "   " : " ";
    }
    bool word_wrap = rng() % 2;
    SCOPED_TRACE("cols " + std::to_string(cols) + (word_wrap ? " word wrap: " : ": ") + text);
    resize(cols);
    show(text.c_str());
    set_local("word-wrap", word_wrap ? Qt : Qnil);
    set_local("truncate-lines", Qnil);
    ASSERT_EQ(texts(lay_out(10000)), model_rows(text, cols, word_wrap));
  }
}

// ---- Trailing whitespace, fill column, empty lines, hashes ------------------------------------

TEST_F(Layout, TrailingWhitespaceIsMarkedUnlessPointEndsIt) {
  resize(20);
  int ws_face = -1;
  const struct {
    int point;
    bool marked;
  } cases[] = {{1, true}, {4, true}, {5, true}, {6, false}};  // "ab  " + "\n": point 6 is after the blanks
  for (const auto &c : cases) {
    SCOPED_TRACE(c.point);
    show("abc   \nx");
    Fgoto_char(make_fixnum(c.point + 1));
    Vshow_trailing_whitespace = Qt;
    lay_out(1);
    if (ws_face < 0) ws_face = lookup_named_face(w, f, intern("trailing-whitespace"), false);
    ASSERT_GE(ws_face, 0);
    glyph_row *row = it.glyph_row - 1;
    glyph *g = row->areas[area_text];
    for (int i = 0; i < 3; i++) EXPECT_NE(int(g[i].face_id), ws_face) << i;
    for (int i = 3; i < 6; i++) EXPECT_EQ(int(g[i].face_id) == ws_face, c.marked) << i;
  }
  // Point at the very end, after blanks that end the text.
  show("abc  ");
  Fgoto_char(make_fixnum(6));
  lay_out(1);
  glyph_row *row = it.glyph_row - 1;
  EXPECT_NE(int(row->areas[area_text][3].face_id), ws_face);
  Fgoto_char(make_fixnum(1));
  lay_out(1);
  EXPECT_EQ(int(row->areas[area_text][3].face_id), ws_face);
}

TEST_F(Layout, FillColumnIndicatorOnShortLines) {
  resize(20);
  show("ab\nabcdefgh\n");
  display_fill_column_indicator = true;
  Vdisplay_fill_column_indicator_column = make_fixnum(5);
  Vdisplay_fill_column_indicator_character = make_fixnum('|');
  std::vector<shown_row> got = lay_out();
  ASSERT_GE(got.size(), 2u);
  // The indicator sits in column 5 of the line that ends before it, and
  // the text covers it on the longer line.
  EXPECT_EQ(texts(got)[0], "ab   |");
  EXPECT_EQ(texts(got)[1], "abcdefgh");
}

TEST_F(Layout, EmptyLinesAndTheEndOfText) {
  resize(20);
  show("a\n\nb\n");
  set_local("indicate-empty-lines", Qt);
  // The blank after a line's text is the display's own (position 0); on an
  // empty line it stands for the newline and carries its position.
  std::vector<int64_t> blank_pos;
  std::vector<shown_row> got = lay_out(200, nullptr, [&](const glyph_row *r) {
    int n = r->area_used[area_text], i = int(rstrip(row_text(r)).size());
    blank_pos.push_back(i < n && NILP(r->areas[area_text][i].source) ? r->areas[area_text][i].position : -99);
  });
  ASSERT_EQ(got.size(), 4u);
  EXPECT_EQ(texts(got), (rows{"a", "", "b", ""}));
  EXPECT_EQ(blank_pos, (std::vector<int64_t>{0, 3, 0, -1}));
  EXPECT_TRUE(got[1].shows_text);  // an empty line of text
  EXPECT_FALSE(got[1].empty_line);
  EXPECT_FALSE(got[3].shows_text);  // past the end
  EXPECT_TRUE(got[3].empty_line);
  // An empty buffer: the cursor's space, no text, position -1.
  show("");
  set_local("indicate-empty-lines", Qt);
  got = lay_out();
  ASSERT_EQ(got.size(), 1u);
  glyph_row *row = it.glyph_row - 1;
  EXPECT_FALSE(row->shows_text);
  EXPECT_TRUE(row->empty_line_indicator);
  EXPECT_TRUE(row->ends_at_end_of_text);
  EXPECT_EQ(row->areas[area_text][0].position, -1);
  set_local("indicate-empty-lines", Qnil);
  lay_out();
  EXPECT_FALSE(row->empty_line_indicator);
}

TEST_F(Layout, RowHashesEqualExactlyForEqualRows) {
  resize(20);
  show("same\nother\nsame\nsamf\n");
  std::vector<uint32_t> h;
  lay_out(200, &h);
  ASSERT_GE(h.size(), 4u);
  EXPECT_EQ(h[0], h[2]);
  EXPECT_NE(h[0], h[1]);
  EXPECT_NE(h[0], h[3]);
  glyph_row empty = {};
  EXPECT_EQ(row_hash(&empty), 0u);
}

// ---- Row edges and the end of the matrix ------------------------------------------------------

TEST_F(Layout, RowsRecordWhereTheyStartAndEnd) {
  resize(10);
  show("abcdefghijkl\nxy");
  start_layout();
  glyph_row *r0 = it.glyph_row;
  ASSERT_TRUE(display_line(&it, -1));
  EXPECT_EQ(r0->start_pos.pos.charpos, 1);
  EXPECT_EQ(r0->end_pos.pos.charpos, 10);  // the next screen line starts at j
  EXPECT_EQ(it.start.pos.charpos, 10);
  EXPECT_EQ(it.vpos, r0 - w->desired_matrix->row_array + 1);
  EXPECT_EQ(it.current_y, 1);
  EXPECT_EQ(it.glyph_row, r0 + 1);
  EXPECT_EQ(r0->pixel_width, 9);  // the mark is not counted
  ASSERT_TRUE(display_line(&it, -1));
  EXPECT_EQ(r0[1].start_pos.pos.charpos, 10);
  EXPECT_EQ(r0[1].end_pos.pos.charpos, 14);  // after the newline
  EXPECT_EQ(r0[1].continuation_width, 9);
  ASSERT_TRUE(display_line(&it, -1));
  EXPECT_TRUE(r0[2].ends_at_end_of_text);
  EXPECT_EQ(r0[2].continuation_width, 0);
}

TEST_F(Layout, AFullMatrixAsksForMoreRowsAndTouchesNothingElse) {
  resize(10, 6);
  show("a\nb\nc\nd\ne\nf\ng\nh\n");
  start_layout();
  glyph_matrix *m = w->desired_matrix;
  it.glyph_row = m->row_array + m->row_count;  // past the last row
  int scale = w->rows_scale;
  f->fonts_changed = false;
  display_iterator before = it;
  EXPECT_FALSE(display_line(&it, -1));
  EXPECT_EQ(w->rows_scale, scale + 1);
  EXPECT_TRUE(f->fonts_changed);
  EXPECT_EQ(memcmp(&before, &it, sizeof it), 0);
  f->fonts_changed = false;
}

// ---- The overlay arrow -------------------------------------------------------------------------

TEST_F(Layout, OverlayArrowStringsAndNumbers) {
  resize(20);
  lisp_object saved_arrow = Voverlay_arrow_string;
  const struct {
    const char *text;
    int line;            // the marker's line
    lisp_object arrow;   // the variable's value
    const char *row;     // the arrow's row as shown
    int bitmap;
  } cases[] = {
      {"abcdef\nxyz", 1, build_string("=>"), "=>cdef", 0},
      {"abcdef\nxyz", 2, build_string("=>"), "=>z", 0},
      {"\xe4\xb8\x80x", 1, build_string(">"), ">x", 0},  // the rest of the wide char goes
      {"abc", 1, make_fixnum(3), "abc", 3},  // a standard bitmap's number
      {"abc", 1, make_fixnum(1000), "abc", -1},  // no bitmap 1000 is defined: the default arrow
      {"abc", 1, intern("foo"), "abc", -1},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.text);
    show(c.text);
    Voverlay_arrow_string = c.arrow;
    lisp(c.line == 1 ? "(setq overlay-arrow-position (set-marker (make-marker) 1))"
                     : "(setq overlay-arrow-position (set-marker (make-marker) (progn (forward-line 1) (point))))");
    overlay_arrow_seen = false;
    std::vector<shown_row> got = lay_out();
    ASSERT_GE(int(got.size()), c.line);
    EXPECT_EQ(rstrip(got[size_t(c.line - 1)].text), c.row);
    EXPECT_TRUE(overlay_arrow_seen);
    // Laid out again, the row keeps its number.
    glyph_row *row = w->desired_matrix->row_array;
    overlay_arrow_seen = false;
    start_layout();
    for (int i = 0; i < c.line; i++) row = it.glyph_row, display_line(&it, -1);
    EXPECT_EQ(row->arrow_bitmap, c.bitmap);
  }
  Voverlay_arrow_string = saved_arrow;
  lisp("(setq overlay-arrow-position nil)");
}

// ---- Right-to-left rows ------------------------------------------------------------------------

class ReversedLayout : public Layout {
 protected:
  static void SetUpTestSuite() {
    Layout::SetUpTestSuite();
    ASSERT_TRUE(load_bidi_tables());
  }
  void SetUp() override {
    Layout::SetUp();
    redisplay__inhibit_bidi = false;
  }
  void TearDown() override {
    redisplay__inhibit_bidi = true;
    Layout::TearDown();
  }
};

std::u32string trim_blanks(std::u32string s) {
  while (!s.empty() && s.back() == U' ') s.pop_back();
  while (!s.empty() && s.front() == U' ') s.erase(s.begin());
  return s;
}

TEST_F(ReversedLayout, GlyphsOfAReversedRowAreInFribidiOrder) {
  resize(40);
  const struct {
    const char *text;
    bool rtl;
  } cases[] = {
      {"\u05d0\u05d1\u05d2 abc 123", true},
      {"abc \u05d3\u05d4\u05d5 def", false},
      {"\u05e9\u05dc\u05d5\u05dd 42 \u05e2\u05d5\u05dc\u05dd", true},
      {"ab \u05d0\u05d1 12 \u05d2", true},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.text);
    show(c.text);
    set_local("bidi-display-reordering", Qt);
    set_local("bidi-paragraph-direction", intern(c.rtl ? "right-to-left" : "left-to-right"));
    lay_out(1);
    glyph_row *row = it.glyph_row - 1;
    EXPECT_EQ(row->reversed, c.rtl);
    std::u32string shown;
    for (int i = 0; i < row->area_used[area_text]; i++) shown += char32_t(row->areas[area_text][i].code.ch);
    std::u32string logical = utf32(c.text);
    std::vector<FriBidiChar> str(logical.begin(), logical.end()), visual(logical.size() + 1);
    FriBidiParType base = c.rtl ? FRIBIDI_PAR_RTL : FRIBIDI_PAR_LTR;
    ASSERT_NE(fribidi_log2vis(str.data(), FriBidiStrIndex(str.size()), &base, visual.data(), nullptr, nullptr,
                              nullptr),
              0);
    std::u32string want(visual.begin(), visual.begin() + ptrdiff_t(logical.size()));
    EXPECT_TRUE(trim_blanks(shown) == trim_blanks(want));
    // The row's edges are the smallest and one past the largest position shown.
    EXPECT_EQ(row->min_pos.charpos, 1);
    EXPECT_EQ(row->max_pos.charpos, int64_t(logical.size()) + 1);
  }
}

// A right-to-left line wrapped over two rows: its rows are reversed only in
// a right-to-left paragraph (set, or found from the paragraph's first strong
// character; a paragraph runs to the next empty line).  There the upper row
// holds the line's start at its right edge; in a left-to-right paragraph the
// run is reordered whole and its end comes first.
TEST_F(ReversedLayout, WrappedRightToLeftLinesReverseTheirRowsInTheirParagraph) {
  resize(20);
  std::string alefs;
  for (int i = 0; i < 30; i++) alefs += "\u05d0";
  const struct {
    const char *before;  // ASCII lines before the letters
    const char *direction;
    bool rtl;
  } cases[] = {
      {"", "nil", true},
      {"", "right-to-left", true},
      {"ab\n\n", "nil", true},
      {"ab\n", "nil", false},  // the paragraph begins with "ab"
      {"", "left-to-right", false},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(testing::Message() << testing::PrintToString(c.before) << " " << c.direction);
    show((c.before + alefs).c_str());
    set_local("bidi-display-reordering", Qt);
    set_local("bidi-paragraph-direction", intern(c.direction));
    const int64_t first = BEGV + int64_t(strlen(c.before));
    std::vector<std::vector<int64_t>> shown;  // each row's buffer positions, left to right
    std::vector<bool> reversed;
    lay_out(10, nullptr, [&](const glyph_row *row) {
      std::vector<int64_t> ps;
      for (int g = 0; g < row->area_used[area_text]; g++)
        if (BUFFERP(row->areas[area_text][g].source) && row->areas[area_text][g].position >= first)
          ps.push_back(row->areas[area_text][g].position);
      if (!ps.empty()) shown.push_back(ps), reversed.push_back(row->reversed);
    });
    ASSERT_EQ(shown.size(), 2u);
    for (size_t r = 0; r < 2; r++) {
      EXPECT_EQ(reversed[r], c.rtl) << "row " << r;
      for (size_t g = 1; g < shown[r].size(); g++) EXPECT_LT(shown[r][g], shown[r][g - 1]) << "row " << r;
    }
    // The line's first letter shows on the upper row at its right end in a
    // right-to-left paragraph, its last letter first in a left-to-right one.
    EXPECT_EQ(shown[0].back() == first, c.rtl);
    EXPECT_EQ(shown[0].front() == first + 29, !c.rtl);
  }
}

// ---- Written to a terminal ---------------------------------------------------------------------

class LayoutPane : public Layout {
 protected:
  void TearDown() override {
    frame_matrix_frame = nullptr;
    Fselect_window(saved_window, Qt);
    close_pane_frame(pf);
    Layout::TearDown();
  }
  pane_frame pf;
};

TEST_F(LayoutPane, CapturePaneShowsTheLaidOutRows) {
  tmux_pane pane(20, 8);
  if (!pane.ok()) GTEST_SKIP() << "no tmux";
  pf = open_pane_frame(pane, "tmux-256color", 20, 8);
  ASSERT_NE(pf.f, nullptr);
  f = pf.f;
  w = XWINDOW(f->selected_window);
  adjust_frame_glyphs(f);
  show("first line that wraps around\n\tTab\nshort\n");
  set_local("tab-width", make_fixnum(4));
  start_layout();
  glyph_matrix *m = w->desired_matrix;
  int text_rows = m->row_count - 1;  // the mode line is the last
  while (it.glyph_row < m->row_array + text_rows && display_line(&it, -1)) {
  }
  for (glyph_row *r = it.glyph_row; r < m->row_array + text_rows; r++) blank_row(w, r, int(r - m->row_array));
  std::vector<std::string> want;
  for (int i = 0; i < text_rows; i++) want.push_back(row_text(m->row_array + i));
  // The mode line row is left out of the comparison: blank it too.
  blank_row(w, m->row_array + text_rows, text_rows);
  w->needs_screen_update = true;
  ASSERT_FALSE(update_frame(f, true, false));
  screen s(8, std::vector<screen_cell>(20));
  for (int i = 0; i < text_rows; i++)
    for (size_t c = 0; c < want[i].size() && c < 20; c++) s[i][c].ch = want[i][c];
  EXPECT_EQ(pane.wait_for(s), "");
}

// ---- A window-system frame with fixed pixel metrics --------------------------------------------

class PixelLayout : public pixel_window_test {
 protected:
  void SetUp() override {
    pixel_window_test::SetUp();
    set_fringes(0, 8);
  }
  void TearDown() override {
    Voverflow_newline_into_fringe = Qt;
    pixel_window_test::TearDown();
  }
  // Fringes of W, set again whenever a buffer is shown (which resets them).
  void set_fringes(int left, int right) {
    left_fringe = left, right_fringe = right;
    w->left_fringe_width = left, w->right_fringe_width = right;
    adjust_frame_glyphs(f);
  }
  void show(const char *text) {
    ASSERT_EQ(window_showing(text), w);
    set_fringes(left_fringe, right_fringe);
  }
  // Lay out W from its start into consecutive rows; the first N rows.
  glyph_row *lay_out(int n) {
    clear_glyph_matrix(w->desired_matrix);
    w->cursor.vpos = -1;
    start_display(&it, w, {BEGV, BEGV_BYTE});
    glyph_row *first = it.glyph_row;
    for (int i = 0; i < n && display_line(&it, -1); i++) {
    }
    return first;
  }
  static std::string text_of(glyph_row *row) { return row_text(row); }
  int left_fringe = 0, right_fringe = 8;
  display_iterator it;
};

TEST_F(PixelLayout, ALineExactlyAsWideAsTheTextArea) {
  const struct {
    int right_fringe;
    bool overflow;
    bool continued, exact;
  } cases[] = {
      {8, false, true, false},  // the last glyph stays, the line is continued
      {8, true, false, true},   // the newline goes into the fringe
      {0, true, true, false},   // no fringe to hold the mark: one glyph less fits
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(std::to_string(c.right_fringe) + (c.overflow ? " overflow" : ""));
    set_fringes(0, c.right_fringe);
    Voverflow_newline_into_fringe = c.overflow ? Qt : Qnil;
    int n = window_box_width(w, area_text) / 8;
    std::string line(size_t(n), 'a');
    show((line + "\nb").c_str());
    glyph_row *row = lay_out(2);
    EXPECT_EQ(row->continued, c.continued);
    EXPECT_EQ(row->exact_width, c.exact);
    if (c.right_fringe) {
      EXPECT_EQ(text_of(row), line) << "all glyphs kept, no space for the newline";
    } else {
      EXPECT_EQ(text_of(row), line.substr(1) + "\\");
    }
    EXPECT_EQ(text_of(row + 1).substr(0, 1), c.exact ? "b" : c.right_fringe ? " " : "a");
  }
}

TEST_F(PixelLayout, ATabAtTheEdgeIsShortenedAndShownAgain) {
  // A text area 16 pixels past a tab stop.
  set_fringes(0, 8);
  int box = window_box_width(w, area_text);
  set_fringes(((box - 16) % 32 + 32) % 32, 8);
  box = window_box_width(w, area_text);
  ASSERT_EQ(box % 32, 16);
  std::string line(size_t(box / 32 * 4), 'a');
  show((line + "\tb").c_str());
  glyph_row *row = lay_out(2);
  ASSERT_GT(row->area_used[area_text], 0);
  glyph *tab = row->areas[area_text] + row->area_used[area_text] - 1;
  EXPECT_EQ(tab->code.ch, uint32_t('\t'));
  EXPECT_EQ(tab->pixel_width, 16);
  EXPECT_TRUE(row->continued);
  EXPECT_TRUE(row->ends_mid_char);
  EXPECT_EQ(row->pixel_width, box);
  glyph_row *next = row + 1;
  EXPECT_TRUE(next->starts_mid_char);
  ASSERT_GE(next->area_used[area_text], 2);
  EXPECT_EQ(next->areas[area_text][0].code.ch, uint32_t('\t'));
  EXPECT_EQ(next->areas[area_text][0].pixel_width, 16);  // to the next stop of the logical line
  EXPECT_EQ(next->areas[area_text][1].code.ch, uint32_t('b'));
}

TEST_F(PixelLayout, ReversedRowsCrossingTheRightEdgeGetANegativeX) {
  set_fringes(8, 8);
  redisplay__inhibit_bidi = false;
  int last = window_box_width(w, area_text);
  // One narrow glyph first in visual order (the run is shown from its end),
  // so that a wide one crosses the edge.
  int n = last / 12 + 2;
  show((std::string(size_t(n), 'W') + "a").c_str());
  Fset(intern("bidi-display-reordering"), Qt);
  Fset(intern("bidi-paragraph-direction"), intern("right-to-left"));
  Fset(intern("truncate-lines"), Qt);
  glyph_row *row = lay_out(1);
  EXPECT_TRUE(row->reversed);
  EXPECT_TRUE(row->truncated_right);
  int crossing = 8;  // the right edge of the glyph that crosses
  while (crossing <= last) crossing += 12;
  EXPECT_EQ(row->x, last - crossing);
  EXPECT_LT(row->x, 0);
  EXPECT_TRUE(row[1].reversed) << "the next row inherits the direction";
}

TEST_F(PixelLayout, LineMetricsUnderAHeaderLine) {
  show("text");
  Fset(intern("header-line-format"), build_string("hdr"));
  w->header_line_height = 20;
  w->mode_line_height = 16;
  ASSERT_TRUE(window_wants_header_line(w));
  clear_glyph_matrix(w->desired_matrix);
  start_display(&it, w, {BEGV, BEGV_BYTE});
  glyph_matrix *m = w->desired_matrix;
  m->has_header_line = true;
  m->has_tab_line = false;
  const struct {
    int row, y, ascent, descent, phys_ascent;
    int height, want_ascent, visible;
  } cases[] = {
      {1, 10, 12, 4, 14, 18, 14, 8},  // first text row: grown to its glyphs' ascent, half under the header
      {2, 40, 12, 4, 14, 16, 12, 16},  // a later row keeps its height
      {2, 10, 0, 0, 0, 16, 0, 6},      // no metrics: a frame line's height, partly under the header
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.row * 1000 + c.y);
    glyph_row *row = matrix_row(m, c.row);
    clear_glyph_row(row);
    row->y = c.y;
    it.glyph_row = row;
    it.max_ascent = c.ascent, it.max_descent = c.descent;
    it.max_phys_ascent = c.phys_ascent, it.max_phys_descent = c.descent;
    it.max_extra_line_spacing = 0;
    compute_line_metrics(&it);
    EXPECT_EQ(row->height, c.height);
    EXPECT_EQ(row->ascent, c.want_ascent);
    EXPECT_EQ(row->visible_height, c.visible);
    EXPECT_EQ(row->overlapping, c.phys_ascent > c.ascent);
    EXPECT_EQ(it.max_ascent + it.max_descent + it.max_phys_ascent + it.max_phys_descent, 0);
  }
  // A row that reaches past the text area's bottom is only partly visible.
  glyph_row *row = matrix_row(m, 3);
  clear_glyph_row(row);
  row->y = window_text_bottom_y(w) - 6;
  it.glyph_row = row;
  it.max_ascent = 12, it.max_descent = 4, it.max_phys_ascent = 12, it.max_phys_descent = 4;
  compute_line_metrics(&it);
  EXPECT_EQ(row->visible_height, 6);
}

}  // namespace
