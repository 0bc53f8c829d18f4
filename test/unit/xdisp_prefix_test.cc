// Line and wrap prefixes laid out on a text-terminal window: where they
// come from, how wide ones and empty ones behave, and that the cursor
// never lands on them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "buffer.h"
#include "dispnew.h"
#include "element_trace.h"
#include "matrix_dump.h"
#include "tty_window_world.h"

namespace {

class Prefixes : public tty_window_test {
 protected:
  // Show TEXT (SETUP run in its buffer) and lay out its rows from the start,
  // or from the window start FROM.
  std::vector<std::string> lay(const char *text, const std::string &setup = "", int64_t from = 0) {
    window_showing(text);
    if (!setup.empty()) lisp(("(progn " + setup + ")").c_str());
    adjust_frame_glyphs(f);
    clear_glyph_matrix(w->desired_matrix);
    start_display(&it, w, from ? text_pos{from, CHAR_TO_BYTE(from)} : text_pos{BEGV, BEGV_BYTE});
    std::vector<std::string> rows;
    for (int k = 0; k < 11; k++) {
      glyph_row *row = it.glyph_row;
      if (!display_line(&it, -1)) break;
      rows.push_back(row_text(row));
      if (row->ends_at_end_of_text) break;
    }
    return rows;
  }
  glyph_row *row(int vpos) { return matrix_row(w->desired_matrix, vpos); }
  // The row's text without the blanks that end it.
  static std::string trimmed(std::string s) { return s.erase(s.find_last_not_of(' ') + 1); }
};

TEST_F(Prefixes, FromVariablesAndProperties) {
  struct prefix_case {
    const char *name;
    const char *setup;
    std::vector<std::string> rows;
  } cases[] = {
      {"a wrap prefix on continuation lines only",
       "(setq wrap-prefix \"..\" word-wrap t)", {"one two three four", "..five six seven", "..eight"}},
      {"a line prefix on each first line", "(setq line-prefix \"> \")",
       {"> one two three fou\\", "r five six seven ei\\", "ght"}},
      {"a property overrides the variable for its line",
       "(setq wrap-prefix \"..\" word-wrap t) (put-text-property 20 21 'wrap-prefix \"!\")",
       {"one two three four", "!five six seven", "..eight"}},
      {"an empty prefix is none", "(setq line-prefix \"\" wrap-prefix \"\")",
       {"one two three four \\", "five six seven eigh\\", "t"}},
      {"a stretch prefix takes its columns", "(setq line-prefix '(space :width 3))",
       {"   one two three fo\\", "ur five six seven e\\", "ight"}},
      {"an image prefix shows nothing on a terminal", "(setq line-prefix '(image :type pbm :data \"P1 1 1 1\"))",
       {"one two three four \\", "five six seven eigh\\", "t"}},
  };
  for (const prefix_case &c : cases) {
    std::vector<std::string> got = lay("one two three four five six seven eight", c.setup);
    for (std::string &r : got) r = trimmed(r);
    EXPECT_EQ(got, c.rows) << c.name;
  }
}

TEST_F(Prefixes, UnderAnOverlayStringTheBufferTextDecides) {
  // The continuation line starts inside an overlay string: its wrap prefix
  // is the string's own, else that of the buffer text under the string.
  struct under_case {
    const char *string;
    char first;
  } cases[] = {{"(make-string 20 ?0)", '~'}, {"(propertize (make-string 20 ?0) 'wrap-prefix \"!\")", '!'}};
  for (const under_case &c : cases) {
    std::vector<std::string> got =
        lay("abcdefghijklmnop", std::string("(put-text-property 1 17 'wrap-prefix \"~\")"
                                            " (overlay-put (make-overlay 10 10) 'before-string ") + c.string + ")");
    ASSERT_GE(got.size(), 2u);
    EXPECT_EQ(got[0], "abcdefghi0000000000\\");
    EXPECT_EQ(got[1].substr(0, 11), std::string(1, c.first) + "0000000000") << c.string;
  }
}

TEST_F(Prefixes, APrefixWiderThanTheWindowIsCutAndEachLineMakesProgress) {
  // The prefix is delivered truncated: it fills the row up to the
  // truncation mark, and the screen line after it begins the next line.
  std::string wide(30, '>'), cut = std::string(19, '>') + "$";
  EXPECT_EQ(lay("ab\ncd\nef", "(setq line-prefix (make-string 30 ?>))"), (std::vector<std::string>{cut, cut, cut}));
  std::vector<std::string> got = lay("abcdefghijklmnopqrstuvwxyz", "(setq wrap-prefix (make-string 30 ?=))");
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0], "abcdefghijklmnopqrs\\");
  EXPECT_EQ(got[1], std::string(19, '=') + "$");
}

// A newline in a prefix, or in a display string shown for one, is shown as
// a control character, not obeyed: were it to end the screen line, the next
// one would begin with the same prefix again.  Layout, line motion and
// measuring all see the same glyphs.
TEST_F(Prefixes, ANewlineInAPrefixIsShownNotObeyed) {
  const char *shown = "(propertize \"-\" 'display \"pq\\n\")";
  struct {
    const char *text;
    std::string setup;
    std::vector<std::string> rows;
    const char *size;
  } cases[] = {
      {"ab\ncd", "(setq line-prefix \"> \\nmore\")", {"> ^Jmoreab", "> ^Jmorecd"}, "(10 . 2)"},
      {"ab\ncd", "(setq line-prefix \"\\n\")", {"^Jab", "^Jcd"}, "(4 . 2)"},
      {"ab\ncd", "(put-text-property 4 6 'line-prefix \"x\\ny\")", {"ab", "x^Jycd"}, "(6 . 2)"},
      {"ab\ncd", std::string("(put-text-property 1 3 'line-prefix ") + shown + ")", {"pq^Jab", "cd"}, "(6 . 2)"},
      {"ab\ncd",
       std::string("(put-text-property 1 3 'line-prefix ") + shown + ") (overlay-put (make-overlay 1 3) 'before-string \"SS\")",
       {"pq^JSSab", "cd"}, "(8 . 2)"},
      {"one two three four five", std::string("(setq word-wrap t) (put-text-property 1 24 'wrap-prefix ") + shown + ")",
       {"one two three four", "pq^Jfive"}, "(19 . 2)"},  // a continued line is as wide as the window
  };
  for (const auto &c : cases) {
    std::vector<std::string> got = lay(c.text, c.setup);
    for (std::string &r : got) r = trimmed(r);
    EXPECT_EQ(got, c.rows) << c.setup;
    EXPECT_EQ(XFIXNUM(lisp("(progn (goto-char (point-min)) (vertical-motion 5))")), int(c.rows.size()) - 1) << c.setup;
    EXPECT_EQ(SSDATA(Fprin1_to_string(lisp("(window-text-pixel-size nil (point-min) (point-max))"), Qnil, Qnil)),
              std::string(c.size))
        << c.setup;
  }
}

// The line starts in overlay and display strings, as the fuzz input that
// hung motion had it: the prefix still shows its own display string (its
// newline as a control character) whether the window starts at the line or
// above it, and measuring agrees with what is shown.
TEST_F(Prefixes, APrefixShowsItsDisplayStringWhereverTheWindowStarts) {
  const std::string setup =
      "(put-text-property 4 8 'line-prefix (propertize \"-\" 'display \"pq\\n\"))"
      " (overlay-put (make-overlay 4 8) 'display \"=====\")"
      " (dotimes (_ 2) (overlay-put (make-overlay 4 8) 'before-string (propertize \"S\" 'display \"xy\")))";
  const std::string line = "pq^Jxyxy=====----";
  const char *text = "ab\n--------";
  std::vector<std::string> from_above = lay(text, setup), from_line = lay(text, setup, 4);
  for (std::string &r : from_above) r = trimmed(r);
  for (std::string &r : from_line) r = trimmed(r);
  EXPECT_EQ(from_above, (std::vector<std::string>{"ab", line}));
  EXPECT_EQ(from_line, (std::vector<std::string>{line}));
  EXPECT_EQ(SSDATA(Fprin1_to_string(lisp("(list (window-text-pixel-size nil 4 (point-max))"
                                         " (window-text-pixel-size nil (point-min) (point-max)))"),
                                    Qnil, Qnil)),
            std::string("((17 . 1) (17 . 2))"));
  EXPECT_EQ(XFIXNUM(lisp("(progn (goto-char (point-min)) (vertical-motion 5))")), 1);
}

TEST_F(Prefixes, TheCursorIsNeverOnPrefixGlyphs) {
  lay("one two three four five six", "(setq wrap-prefix \"..\" word-wrap t) (setq line-prefix \"> \")");
  struct cursor_case {
    int64_t point;
    int vpos, x;
  } cases[] = {{1, 0, 2}, {15, 1, 2}, {20, 1, 7}};
  for (const cursor_case &c : cases) {
    Fgoto_char(make_fixnum(c.point));
    ASSERT_TRUE(set_cursor_from_row(w, row(c.vpos), w->desired_matrix, 0, 0, 0, 0)) << c.point;
    EXPECT_EQ(w->cursor.x, c.x) << "point " << c.point << " " << dump_row(row(c.vpos));
  }
  // The prefix glyphs themselves are marked.
  const glyph *g = row(1)->areas[area_text];
  EXPECT_TRUE(g[0].no_cursor && g[1].no_cursor);
  EXPECT_FALSE(g[2].no_cursor);
}

}  // namespace


