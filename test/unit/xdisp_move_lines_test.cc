// Motion across screen lines checked against layout: random buffers are
// laid out row by row with display_line on a text-terminal frame, and every
// motion must land where those rows show the text.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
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
#include "tty_frames.h"
#include "tty_window_world.h"
#include "rerid.h"
#include "window.h"
#include "xdisp.h"

namespace {


// Where a laid-out row starts and the x of each buffer position it shows.
struct laid_row {
  int64_t start;
  std::string text;
  std::vector<std::pair<int64_t, int>> shown;  // position, x of its first glyph
  int width;  // x after the last buffer glyph
  // Where the row's buffer line begins when the row is its first: with
  // reordering the row's start is the first position shown, and a motion
  // that went back by buffer lines stands at this one instead.
  int64_t line_start;
  int end_x = 0;  // x after the last glyph of the buffer or a string
  bool prefixed = false;  // the row begins with the wrap prefix
  bool continued = false;
};

enum wrap_mode { window_wrap, word_wrap, truncated };

// A window width, how its lines wrap, how far it is scrolled to the left
// (columns) and whether text is reordered (right-to-left runs inside
// left-to-right paragraphs).
struct layout_case {
  wrap_mode mode;
  int cols;
  int hscroll = 0;
  bool reorder = false;
};

class MoveLines : public bidi_window_test {
 protected:
  void SetUp() override {
    bidi_window_test::SetUp();
    show("");
  }
  void show(const std::string &text, wrap_mode mode = window_wrap) {
    ASSERT_EQ(window_showing(text.c_str()), w);
    Fgoto_char(make_fixnum(1));
    Fset(intern("truncate-lines"), mode == truncated ? Qt : Qnil);
    Fset(intern("word-wrap"), mode == word_wrap ? Qt : Qnil);
    adjust_frame_glyphs(f);
  }
  // TEXT shown as case C asks, each ~ standing for a raw byte where text is
  // not reordered (the bidi class table gives raw bytes no class yet).
  void show(const std::string &text, const layout_case &c) {
    show(text, c.mode);
    if (!c.reorder)
      lisp("(save-excursion (goto-char (point-min)) (while (search-forward \"~\" nil t)"
           " (replace-match (string-to-multibyte \"\\377\") t t)))");
    redisplay__inhibit_bidi = !c.reorder;
    Fset(intern("bidi-display-reordering"), c.reorder ? Qt : Qnil);
    Fset(intern("bidi-paragraph-direction"), intern("left-to-right"));
    w->hscroll = c.hscroll;
  }
  void start(int64_t charpos = 0) {
    clear_glyph_matrix(w->desired_matrix);
    w->cursor.vpos = -1;
    if (charpos <= 0) charpos = BEGV;
    // As after a complete redisplay of every row the tests move over: a wide
    // character past the last column is known to start the next line.
    w->window_end_valid = true;
    w->window_end_vpos = 10000;
    start_display(&it, w, {charpos, int64_t(CHAR_TO_BYTE(charpos))});
  }
  // Every screen line from window start FROM to the end of the text.
  std::vector<laid_row> lay_out(int64_t from = 0, int limit = 400) {
    std::vector<laid_row> rows;
    start(from);
    glyph_row *first = it.glyph_row;
    for (int k = 0; k < limit; k++) {
      first->enabled = false;
      it.glyph_row = first;
      it.vpos = 0;
      it.current_y = 0;
      display_line(&it, -1);
      laid_row r{first->start_pos.pos.charpos, row_text(first), {}, 0, first->start_pos.pos.charpos};
      if (rows.empty() || !rows.back().continued) r.line_start = buffer_line_start(r.start);
      // The iterator's x counts from the text's left edge, the part
      // scrolled out of sight included.
      int x = it.first_visible_x + first->x;
      for (int g = 0; g < first->area_used[area_text]; g++) {
        const glyph &gl = first->areas[area_text][g];
        if (BUFFERP(gl.source) && gl.position > 0 && !gl.padding) r.shown.push_back({gl.position, x});
        x += gl.pixel_width;
        if (BUFFERP(gl.source) && gl.position > 0) r.width = x;
        if (!NILP(gl.source)) r.end_x = x;
      }
      lisp_object wrap = Fsymbol_value(intern("wrap-prefix"));
      r.prefixed = first->area_used[area_text] > 0 && STRINGP(wrap) && EQ(first->areas[area_text][0].source, wrap);
      r.continued = first->continued;
      rows.push_back(r);
      if (first->ends_at_end_of_text) break;
    }
    return rows;
  }
  // IT at the start of screen line VPOS of the layout from the window start.
  void to_row(int vpos) {
    start();
    move_it_to(&it, -1, -1, -1, vpos, move_op_vpos);
  }
  // Where moving to screen line V of ROWS lands: the row's start, or past a
  // tab continued from the row before, at the x of the tab's remainder, on
  // what follows the tab (with reordering, not the position after it).  A
  // wrap prefix comes before the tab, which is then produced again whole.
  static std::pair<int64_t, int> row_entry(const std::vector<laid_row> &rows, size_t v) {
    const laid_row &r = rows[v];
    const laid_row *before = v ? &rows[v - 1] : nullptr;
    bool split_tab = before && !r.prefixed && !before->shown.empty() && before->shown.back().first == r.start &&
                     !r.shown.empty() && r.shown[0].first == r.start && FETCH_BYTE(CHAR_TO_BYTE(r.start)) == '\t';
    if (!split_tab) return {r.start, 0};
    for (auto [p, x] : r.shown)
      if (p != r.start) return {p, x};
    // The rest holds the row alone: what follows it is the newline, or the
    // first thing the next row shows when the row is continued.
    bool next = r.continued && v + 1 < rows.size() && !rows[v + 1].shown.empty();
    return {next ? rows[v + 1].shown.front().first : r.start + 1, r.width};
  }
  int64_t pos() const { return it.current.pos.charpos; }
  static int64_t buffer_line_start(int64_t p) {
    while (p > BEGV && FETCH_BYTE(CHAR_TO_BYTE(p - 1)) != '\n') p--;
    return p;
  }
  // Whether IT stands where row V of ROWS begins.
  bool at_row_start(const std::vector<laid_row> &rows, size_t v) {
    std::pair<int64_t, int> here{pos(), it.current_x};
    return here == row_entry(rows, v) || (it.current_x == 0 && pos() == rows[v].line_start);
  }

};

// Text of words, spaces, tabs, newlines, a wide ideograph, control
// characters, raw bytes (~) and Hebrew words, some with digits.
std::string random_text(std::mt19937 &rng, int length) {
  static const char *const pieces[] = {"a",    "bc",           "def", "ghij", "klmnopqrs", " ", " ", "\n", "\x01",
                                       "tuvwxyzabcdefghijklmnopq", "\t",  "\xe4\xb8\x80", "~",
                                       "\u05d0\u05d1\u05d2", "\u05d3\u05d4 12"};
  std::string s;
  std::uniform_int_distribution<size_t> pick(0, std::size(pieces) - 1);
  while (int(s.size()) < length) s += pieces[pick(rng)];
  return s;
}

const layout_case layout_cases[] = {
    {window_wrap, 10}, {window_wrap, 17, 0, true}, {window_wrap, 31}, {word_wrap, 12}, {word_wrap, 23, 0, true},
    {word_wrap, 16, 0, true}, {truncated, 11}, {truncated, 20, 0, true}, {truncated, 11, 3}, {truncated, 20, 7, true}};

// The random tests' seed: the committed one, or offset by RERID_SEED when
// it is set, to hunt for new disagreements without slowing the suite.
unsigned seed(unsigned committed) {
  const char *offset = getenv("RERID_SEED");
  return offset ? committed + unsigned(strtoul(offset, nullptr, 10)) : committed;
}

std::string describe(const layout_case &c, const std::string &text) {
  return (testing::Message() << "mode " << c.mode << " cols " << c.cols << " hscroll " << c.hscroll
                             << (c.reorder ? " reordered" : "") << " text " << testing::PrintToString(text))
      .GetString();
}

// Faces, a hidden run, overlay strings and line and wrap prefixes over the
// current buffer's text, placed by RNG; the Lisp that did it, for traces.
std::string decorate(std::mt19937 &rng) {
  if (ZV < 4) return "";
  std::uniform_int_distribution<int64_t> at(1, ZV - 2), len(1, 5);
  auto range = [&] {
    int64_t a = at(rng);
    return std::to_string(a) + " " + std::to_string(std::min<int64_t>(ZV, a + len(rng)));
  };
  std::string forms = "(put-text-property " + range() + " 'face 'bold)" + "(put-text-property " + range() +
                      " 'invisible t)" + "(overlay-put (make-overlay " + range() + ") 'before-string \"<o>\")" +
                      "(overlay-put (make-overlay " + range() + ") 'after-string \"]\")" +
                      "(put-text-property " + range() + " 'display \"=D=\")" +
                      "(setq line-prefix \"> \" wrap-prefix \".\")";
  Feval(Fcar(Fread_from_string(build_string(("(progn " + forms + ")").c_str()), Qnil, Qnil)), Qt);
  return forms;
}

TEST_F(MoveLines, MoveToPositionStopsWhereLayoutShowsIt) {
  std::mt19937 rng(seed(87131));
  for (const layout_case &c : layout_cases) {
    resize(c.cols);
    for (int round = 0; round < 6; round++) {
      std::string text = random_text(rng, 90);
      show(text, c);
      // The later rounds also carry what the stop handlers act on.
      std::string decorations = round >= 4 ? decorate(rng) : "";
      SCOPED_TRACE(describe(c, text) + " " + decorations);
      std::vector<laid_row> rows = lay_out();
      // Motion entering a row on a buffer position at or past the target
      // stops there at once, before the row's prefix: the position it
      // enters on need not be the row's start (hidden text after it) and is
      // none in a string.  Reordered rows are walked to the glyph instead,
      // since the position a row is entered on need not be shown first.
      std::vector<int64_t> stops_on_entry(rows.size(), 0);
      for (size_t v = 0; v < rows.size() && !c.reorder; v++) {
        to_row(int(v));
        if (BUFFERP(it.object) && (it.source == source_buffer || it.source == source_stretch))
          stops_on_entry[v] = pos();
      }
      // So is a wide character met at the last column (the one before the
      // continuation mark) of a row word wrap could not break, moved to the
      // next row at its start, even where that row is walked.
      auto unbroken = [&](const laid_row &r) {
        for (auto [q, qx] : r.shown)
          if (FETCH_BYTE(CHAR_TO_BYTE(q)) == ' ' || FETCH_BYTE(CHAR_TO_BYTE(q)) == '\t') return false;
        return true;
      };
      auto pushed_down = [&](size_t r, int64_t q) {
        return c.reorder && c.mode != truncated && r > 0 && rows[r - 1].continued &&
               (c.mode == window_wrap || unbroken(rows[r - 1])) &&
               rows[r - 1].end_x == c.cols - 2 && !rows[r].shown.empty() && rows[r].shown[0].first == q &&
               XFIXNUM(Fchar_width(make_fixnum(FETCH_CHAR(CHAR_TO_BYTE(q))))) > 1;
      };
      auto before_prefix = [&](size_t r, int64_t q) {
        return !decorations.empty() && (q == stops_on_entry[r] || pushed_down(r, q));
      };
      // Where the layout shows it, or before the prefix as above: rows are
      // told apart by the buffer text they show, and a row broken inside a
      // string looks like one that could not break.
      auto at_x = [&](size_t r, int64_t q, int qx) {
        return it.current_x == qx || (before_prefix(r, q) && it.current_x == 0);
      };
      std::vector<bool> seen(size_t(ZV) + 1, false);
      for (size_t v = 0; v < rows.size(); v++)
        for (size_t g = 0; g < rows[v].shown.size(); g++) {
          auto [p, x] = rows[v].shown[g];
          // A control character shows as ^ and a letter, a raw byte as
          // four glyphs, all of its position: motion may stop on either
          // glyph that starts a line.
          int ch = FETCH_CHAR(CHAR_TO_BYTE(p));
          bool control = (ch < ' ' && ch != '\t' && ch != '\n') || CHAR_BYTE8_P(ch);
          // Motion stops on a vector's last glyph: one truncated at the
          // edge is passed over.
          bool cut = c.mode == truncated && p == rows[v].shown.back().first;
          // The $ at a scrolled line's left edge may cover the start of
          // the first character after it.
          bool covered = c.hscroll > 0 && p == rows[v].shown.front().first;
          if (control && !seen[size_t(p)] && !cut && !covered) {
            seen[size_t(p)] = true;
            start();
            move_it_to(&it, p, -1, -1, -1, move_op_pos);
            EXPECT_EQ(pos(), p);
            bool on_glyph = false;
            for (size_t r = v; r < rows.size() && r <= v + 1; r++)
              for (auto [q, qx] : rows[r].shown)
                on_glyph |= q == p && it.vpos == int(r) && at_x(r, q, qx);
            EXPECT_TRUE(on_glyph) << "pos " << p << " vpos " << it.vpos << " x " << it.current_x;
            continue;
          }
          if (seen[size_t(p)]) continue;  // the first place a position shows
          seen[size_t(p)] = true;
          if (covered || (control && cut)) continue;
          start();
          move_it_to(&it, p, -1, -1, -1, move_op_pos);
          EXPECT_EQ(pos(), p) << "row " << v << " " << rows[v].text;
          EXPECT_EQ(it.vpos, int(v)) << "pos " << p << " row " << rows[v].text;
          EXPECT_TRUE(at_x(v, p, x)) << "pos " << p << " x " << it.current_x << " row " << rows[v].text;
        }
    }
  }
}

TEST_F(MoveLines, ByLinesLandsOnRowStartsAndComesBack) {
  std::mt19937 rng(seed(4242));
  for (const layout_case &c : layout_cases) {
    resize(c.cols);
    for (int round = 0; round < 3; round++) {
      std::string text = random_text(rng, 120);
      SCOPED_TRACE(describe(c, text));
      show(text, c);
      std::vector<laid_row> rows = lay_out();
      int count = int(rows.size());
      for (int v = 0; v < count; v++)
        for (int n : {1, 2, 3, 5}) {
          if (v + n >= count) continue;
          to_row(v);
          ASSERT_TRUE(at_row_start(rows, size_t(v))) << "row " << v << " at " << pos() << "@" << it.current_x;
          move_it_by_lines(&it, n);
          EXPECT_TRUE(at_row_start(rows, size_t(v + n)))
              << "down " << n << " from " << v << " at " << pos() << "@" << it.current_x;
          EXPECT_EQ(it.vpos, v + n);
          move_it_by_lines(&it, -n);
          EXPECT_TRUE(at_row_start(rows, size_t(v)))
              << "back " << n << " from " << v + n << " at " << pos() << "@" << it.current_x;
          EXPECT_EQ(it.vpos, v);
          EXPECT_EQ(it.current_y, v);  // one pixel a line on a terminal
        }
    }
  }
}

// Small cases of the kinds the random ones found: a tab cut at the edge
// whose rest holds its row alone under word wrap, a wide character at the
// last column with and without a break before it, a wide character cut by
// the scrolled left edge.
TEST_F(MoveLines, TabsAndWideCharactersAtTheEdges) {
  const struct {
    const char *text;
    layout_case c;
  } cases[] = {
      {"abcdefghij\tklmnopqrstuvwxyz ab\nc", {word_wrap, 12}},
      {"\t\xe4\xb8\x80\xe4\xb8\x80\nbc", {word_wrap, 12}},
      {"abcdefghi\xe4\xb8\x80\xe4\xb8\x80" "de\nf", {word_wrap, 12}},
      {"abc\xe4\xb8\x80" "def\nab\xe4\xb8\x80" "cdef", {truncated, 12, 4}},
      // A tab's rest alone on its row before a raw byte shown as four glyphs.
      {"klmnopqrs\t\t~bctuvwxyzabcd", {word_wrap, 12}},
  };
  for (const auto &k : cases) {
    SCOPED_TRACE(describe(k.c, k.text));
    resize(k.c.cols);
    show(k.text, k.c);
    std::vector<laid_row> rows = lay_out();
    std::vector<bool> seen(size_t(ZV) + 1, false);
    for (size_t v = 0; v < rows.size(); v++) {
      for (auto [p, x] : rows[v].shown) {
        if (seen[size_t(p)] || (k.c.hscroll && p == rows[v].shown.front().first)) continue;
        seen[size_t(p)] = true;
        // Motion stops on a raw byte's last glyph.
        if (CHAR_BYTE8_P(FETCH_CHAR(CHAR_TO_BYTE(p))))
          for (auto [q, qx] : rows[v].shown) x = q == p ? qx : x;
        start();
        move_it_to(&it, p, -1, -1, -1, move_op_pos);
        EXPECT_EQ(std::make_pair(it.vpos, it.current_x), std::make_pair(int(v), x)) << "position " << p;
      }
      if (v == 0) continue;
      to_row(int(v));
      move_it_by_lines(&it, -1);
      EXPECT_TRUE(at_row_start(rows, v - 1)) << "up from " << v;
      EXPECT_EQ(it.current_y, int(v) - 1);
    }
  }
}

// Small cases of the faults the decorated and reordered random cases found:
// an overlay string before a number inside a right-to-left run (motion took
// the jump over the run for hidden text), a tab cut at the edge before a wrap
// prefix (its rest is not what the next row shows), and a line whose first
// position shows on its second row (going up counted rows to that position).
TEST_F(MoveLines, DecorationsAndReorderingAtRowEdges) {
  const struct {
    const char *text;
    layout_case c;
    const char *forms;
    bool exact_x;  // false where a prefix puts row starts before it, or a control character shows twice
  } cases[] = {
      {"a \xd7\x93\xd7\x94 12 b", {window_wrap, 20, 0, true}, "(overlay-put (make-overlay 6 7) 'before-string \"<o>\")",
       true},
      {"\n\xd7\x93\xd7\x94 12ghijklmnopqrsklmnopqrs\n~ghij", {word_wrap, 23, 0, true}, "nil", true},
      {" ab\nghij \t\n\xd7\x93\xd7\x94 12tuvwxyzabcdefghijklmnopq\n", {word_wrap, 23, 0, true}, "nil", true},
      // Going up two rows measures the row below the new start on a copy
      // that must walk with its own bidi state.
      {"\xd7\x90\xd7\x91\xd7\x92klmnopqrs bc\xd7\x90\xd7\x91\xd7\x92 abc \xd7\x93\xd7\x94 12\t tuvwxyzabcdefghijklmnopq"
       "tuvwxyzabcdefghijklmnopq\tbcaghij\ndef\t\n\xd7\x90\xd7\x91\xd7\x92\x01\tklmnopqrs\xd7\x90\xd7\x91\xd7\x92~~klmnopqrs"
       "\xe4\xb8\x80~ ghij\xd7\x90\xd7\x91\xd7\x92ghij",
       {window_wrap, 17, 0, true}, "nil", false},
      {"abcdefghijklmnop\tdefgh", {window_wrap, 10}, "(setq wrap-prefix \".\")", false},
      // An overlay string on a left-to-right character between two
      // right-to-left runs: leaving it, reordering walked back into the run
      // before it, over and over.
      {"ab\xd7\x90\xd7\x91\xd7\x92x\xd7\x90", {window_wrap, 20, 0, true},
       "(overlay-put (make-overlay 6 7) 'before-string \"<o>\")", true},
      {"ab\xd7\x90\xd7\x91\xd7\x92x\xd7\x90\nc", {truncated, 10, 0, true},
       "(overlay-put (make-overlay 6 9) 'before-string \"<o>\")", true},
      // A display string filling a reordered row to its edge: the text
      // after it starts the next row.
      {"abcdefghijklmn", {window_wrap, 10, 0, true}, "(put-text-property 7 10 'display \"=D=\")", true},
      // A display string covering the start of a right-to-left run: the
      // run's rest shows after it, last position first.
      {"xy\xd7\x90\xd7\x91\xd7\x92tuv", {window_wrap, 20, 0, true}, "(put-text-property 1 4 'display \"=D=\")", true},
      // Hidden text before a display string that covers a newline inside a
      // right-to-left run: the string shows and the row goes on after it.
      {"\xe4\xb8\x80ghij\t\xe4\xb8\x80\xd7\x93\xd7\x94 12\x01\xd7\x93\xd7\x94 12\n\t\xd7\x93\xd7\x94 12a\xe4\xb8\x80" "bc~",
       {window_wrap, 40, 0, true}, "(progn (put-text-property 7 10 'invisible t) (put-text-property 19 22 'display \"=D=\"))",
       false},
  };
  for (const auto &k : cases) {
    SCOPED_TRACE(describe(k.c, k.text) + " " + k.forms);
    resize(k.c.cols);
    show(k.text, k.c);
    lisp(k.forms);
    std::vector<laid_row> rows = lay_out();
    // Motion agreeing with a layout that lost the display string is no pass.
    if (strstr(k.forms, "'display \"=D=\"")) {
      std::string shown;
      for (const laid_row &r : rows) shown += r.text;
      EXPECT_NE(shown.find("=D="), std::string::npos) << shown;
    }
    std::vector<bool> seen(size_t(ZV) + 1, false);
    for (size_t v = 0; v < rows.size(); v++) {
      for (auto [p, x] : rows[v].shown) {
        if (seen[size_t(p)] || FETCH_BYTE(CHAR_TO_BYTE(p)) == '\t') continue;
        seen[size_t(p)] = true;
        start();
        move_it_to(&it, p, -1, -1, -1, move_op_pos);
        EXPECT_EQ(pos(), p);
        EXPECT_EQ(it.vpos, int(v)) << "position " << p;
        if (k.exact_x) {
          EXPECT_EQ(it.current_x, x) << "position " << p;
        }
      }
      to_row(int(v));
      ASSERT_TRUE(at_row_start(rows, v)) << "row " << v << " at " << pos() << "@" << it.current_x;
      if (v == 0) continue;
      move_it_by_lines(&it, -1);
      EXPECT_TRUE(at_row_start(rows, v - 1)) << "up from " << v << " at " << pos();
      EXPECT_EQ(it.vpos, int(v) - 1);
      to_row(int(v));
      move_it_vertically_backward(&it, 1);
      EXPECT_TRUE(pos() == rows[v - 1].start || pos() == rows[v - 1].line_start) << "1 up from " << v << " at " << pos();
      EXPECT_EQ(it.vpos, int(v) - 1);
      if (v < 2) continue;
      to_row(int(v));
      move_it_vertically_backward(&it, 2);
      EXPECT_TRUE(pos() == rows[v - 2].start || pos() == rows[v - 2].line_start) << "2 up from " << v << " at " << pos();
      EXPECT_EQ(it.vpos, int(v) - 2);
    }
  }
}

// Going up many rows, by lines and by pixels: where the walk back by buffer
// lines stops at its limit inside a long line and the line before it holds
// more than one row (a row starting late in a reordered line makes the
// limit fall short), and where the row moved to ends at a wide character
// pushed to the next row (no height is known for the line stepped over).
TEST_F(MoveLines, UpManyRowsLandsThatManyRowsUp) {
  const struct {
    const char *text;
    layout_case c;
  } cases[] = {
      {"klmnopqrsklmnopqrs\nbcklmnopqrstuvwxyzabcdefghijklmnopqtuvwxyzabcdefghijklmnopq"
       "\xd7\x93\xd7\x94 12 \xd7\x93\xd7\x94 12\xd7\x90\xd7\x91\xd7\x92 \xd7\x90\xd7\x91\xd7\x92"
       "\xd7\x90\xd7\x91\xd7\x92" "bca",
       {word_wrap, 16, 0, true}},
      {"abcdefghijklmnopqrstuvwxyzabcdefghij\n0123456789abcdefghijklmnopqrstuvwxyz0123456789", {window_wrap, 12}},
      {"\xd7\x93\xd7\x94 12bcbca\xe4\xb8\x80\ta a \xd7\x93\xd7\x94 12\nklmnopqrsghija\xe4\xb8\x80\t\ntuvwxyz",
       {word_wrap, 16, 0, true}},
  };
  for (const auto &k : cases) {
    SCOPED_TRACE(describe(k.c, k.text));
    resize(k.c.cols);
    show(k.text, k.c);
    std::vector<laid_row> rows = lay_out();
    for (int v = 1; v < int(rows.size()); v++)
      for (int n = 1; n <= v; n++) {
        to_row(v);
        move_it_by_lines(&it, -n);
        EXPECT_TRUE(at_row_start(rows, size_t(v - n))) << n << " up from " << v << " at " << pos();
        EXPECT_EQ(it.vpos, v - n) << n << " up from " << v;
        to_row(v);
        move_it_vertically_backward(&it, n);  // a pixel a line
        EXPECT_TRUE(pos() == rows[size_t(v - n)].start || pos() == rows[size_t(v - n)].line_start)
            << n << " up by pixels from " << v << " at " << pos();
        EXPECT_EQ(it.vpos, v - n) << n << " up by pixels from " << v;
      }
  }
}

TEST_F(MoveLines, VerticallyBackwardByLinesLandsThatManyRowsUp) {
  std::mt19937 rng(seed(991));
  for (const layout_case &c : layout_cases) {
    resize(c.cols);
    std::string text = random_text(rng, 150);
    SCOPED_TRACE(describe(c, text));
    show(text, c);
    std::vector<laid_row> rows = lay_out();
    int count = int(rows.size());
    for (int v = 1; v < count; v++)
      for (int k : {1, 2, 4}) {
        if (k > v) continue;
        to_row(v);
        move_it_vertically_backward(&it, k);
        EXPECT_TRUE(pos() == rows[size_t(v - k)].start || pos() == rows[size_t(v - k)].line_start)
            << k << " up from " << v << " at " << pos();
        EXPECT_EQ(it.vpos, v - k);
        EXPECT_EQ(it.current_y, v - k);
        // And forward again by as many pixels: the row it came from.
        move_it_vertically(&it, k);
        EXPECT_TRUE(pos() == rows[size_t(v)].start || pos() == rows[size_t(v)].line_start)
            << k << " down to " << v << " at " << pos();
        EXPECT_EQ(it.vpos, v);
      }
  }
}

TEST_F(MoveLines, BackwardToLineStartFromInsideAScreenLine) {
  resize(10);
  show("abcdefghijklmnopqrstuvwxyzabcdefghij\nxy");  // one line over four rows of nine
  std::vector<laid_row> rows = lay_out();
  ASSERT_GE(rows.size(), 4u);
  const int64_t inside = rows[2].start + 4;  // the middle of the third row
  start();
  move_it_to(&it, inside, -1, -1, -1, move_op_pos);
  ASSERT_EQ(it.vpos, 2);
  move_it_vertically_backward(&it, 0);
  EXPECT_EQ(pos(), rows[2].start);
  EXPECT_EQ(it.vpos, 2);
  EXPECT_EQ(it.current_y, 2);
  EXPECT_EQ(it.current_x, 0);
  move_it_by_lines(&it, 0);
  EXPECT_EQ(pos(), rows[2].start);
}

// Lines many windows wide: going up three screen lines must stop the walk
// back by buffer lines early and still land on the right row.
TEST_F(MoveLines, UpThreeLinesInLinesLongerThanTheWindow) {
  resize(12);  // eleven columns of text
  std::string longline;
  for (int i = 0; i < 8; i++) longline += "0123456789abcdefghij";
  const struct {
    std::string text;
  } cases[] = {{longline}, {longline + "\n" + longline}, {"x\n" + longline + "\n" + longline + "\nend"},
               {"\n\n" + longline}};
  for (const auto &c : cases) {
    show(c.text);
    std::vector<laid_row> rows = lay_out();
    int count = int(rows.size());
    SCOPED_TRACE(testing::Message() << count << " rows");
    for (int v = 3; v < count; v++) {
      to_row(v);
      move_it_by_lines(&it, -3);
      EXPECT_EQ(pos(), rows[size_t(v - 3)].start) << "from row " << v;
      EXPECT_EQ(it.vpos, v - 3);
    }
  }
}

// A window starting inside a continued line lays out the rest of it as the
// layout from the line's start does: tabs keep their columns.
TEST_F(MoveLines, StartDisplayInsideAContinuedLine) {
  const struct {
    const char *text;
    wrap_mode mode;
    int cols;
  } cases[] = {
      {"ab\tcd\tefghij\tklm\tnopqrstu\tvw\txyz\tend", window_wrap, 10},
      {"x\none two three four five six seven eight nine", word_wrap, 11},
      {"\t\t\t\t\t\t\t\tz\xe4\xb8\x80\xe4\xb8\x80\xe4\xb8\x80q", window_wrap, 13},
      {"\x01\x02\x03\x04\x05\x06\x07\x0e\x0f\x10\x11", window_wrap, 8},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.text);
    resize(c.cols);
    show(c.text, c.mode);
    std::vector<laid_row> rows = lay_out();
    ASSERT_GE(rows.size(), 3u);
    for (size_t v = 1; v < rows.size(); v++) {
      // A window cannot start inside a tab: its remainder is the previous row's.
      if (!rows[v - 1].shown.empty() && rows[v - 1].shown.back().first == rows[v].start) continue;
      std::vector<laid_row> from = lay_out(rows[v].start);
      ASSERT_EQ(from.size(), rows.size() - v) << "start at row " << v;
      for (size_t k = 0; k < from.size(); k++) EXPECT_EQ(from[k].text, rows[v + k].text) << v << "+" << k;
    }
  }
}

TEST_F(MoveLines, WidestLinePassedAndLineBottom) {
  resize(10);
  const struct {
    const char *text;
    int64_t to;
  } cases[] = {{"abc\nabcdefg\nab", 14}, {"abcdefg\nabc\nab", 12}, {"ab\nabcdef\nabcdefgh", 14},
               {"abcdefghijklmnop\nab", 19}, {"abc", 2}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.text);
    show(c.text);
    std::vector<laid_row> rows = lay_out();
    int widest = 0;
    bool continued = false;
    for (const laid_row &r : rows) {
      if (r.start > c.to) break;
      continued |= r.text.find('\\') != std::string::npos && r.start + 9 <= c.to;
      int end = r.width;
      for (auto [p, x] : r.shown)
        if (p == c.to) end = x;
      widest = std::max(widest, end);
    }
    start();
    int got = move_it_to(&it, c.to, -1, -1, -1, move_op_pos);
    EXPECT_EQ(got, continued ? it.last_visible_x : widest);
    int y = it.current_y;
    EXPECT_EQ(line_bottom_y(&it), y + 1);  // one terminal line further down
  }
  // At the end of a buffer with no text on its last line: a space's height.
  show("ab\n");
  start();
  move_it_to(&it, ZV, -1, -1, -1, move_op_pos);
  ASSERT_EQ(it.vpos, 1);
  move_it_by_lines(&it, 0);  // forgets the height of the line stepped over
  EXPECT_EQ(line_bottom_y(&it), 2);
}

}  // namespace
