// Visual motion and the bidi queries on a redisplayed text-terminal window,
// the resolved levels cross-checked against fribidi's for the same line.
#include <fribidi.h>

#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "buffer.h"
#include "dispnew.h"
#include "lisp_test_util.h"
#include "matrix_dump.h"
#include "tty_window_world.h"

namespace {

class Visual : public bidi_window_test {
 protected:
  void SetUp() override {
    bidi_window_test::SetUp();
    redisplay__inhibit_bidi = false;
  }
  // TEXT in W with reordering on, in DIR (nil: found from the text), shown.
  void show(const char *text, const char *dir = nullptr, int cols = 20) {
    resize(cols);
    ASSERT_EQ(window_showing(text), w);
    Fset(intern("bidi-display-reordering"), Qt);
    Fset(intern("bidi-paragraph-direction"), dir ? intern(dir) : Qnil);
    Fset(intern("truncate-lines"), Qnil);
    Fgoto_char(make_fixnum(1));
    redisplay_now();
  }
  void redisplay_now() {
    windows_or_buffers_changed = 0;
    redisplay_internal();
  }
  // move-point-visually from FROM, as its result or its error's symbol.
  std::string move(int64_t from, int dir) {
    Fgoto_char(make_fixnum(from));
    redisplay_now();
    lisp_object result = Qnil;
    lisp_object err = error_from([&] { result = Fmove_point_visually(make_fixnum(dir)); });
    if (!NILP(err)) return repr(Fcar(err));
    EXPECT_EQ(XFIXNUM(result), PT);
    return std::to_string(XFIXNUM(result));
  }
  // The same from a stale matrix: what the simulation finds.
  std::string move_stale(int64_t from, int dir) {
    Fgoto_char(make_fixnum(from));
    redisplay_now();
    w->window_end_valid = false;
    lisp_object result = Qnil;
    lisp_object err = error_from([&] { result = Fmove_point_visually(make_fixnum(dir)); });
    return NILP(err) ? std::to_string(XFIXNUM(result)) : repr(Fcar(err));
  }
};

// Hebrew letters are strong right-to-left characters.
#define ALEF "\u05d0"
#define BET "\u05d1"
#define GIMEL "\u05d2"

TEST_F(Visual, MovesByScreenOrderAndSignalsAtTheEnds) {
  struct step {
    const char *text, *dir;
    int64_t from;
    int dir_arg;
    const char *want;
  } steps[] = {
      {"abc", "left-to-right", 2, 1, "3"},
      {"abc", "left-to-right", 2, -1, "1"},
      {"abc", "left-to-right", 1, -1, "beginning-of-buffer"},
      {"abc", "left-to-right", 4, 1, "end-of-buffer"},
      // Right to left: the character shown to the right is the previous one.
      {ALEF BET GIMEL, "right-to-left", 2, 1, "1"},
      {ALEF BET GIMEL, "right-to-left", 2, -1, "3"},
      {ALEF BET GIMEL, "right-to-left", 1, -1, "2"},
      // At the end of a right-to-left paragraph, left is past the end: the
      // empty row below the text is no place to go.
      {"abc", "right-to-left", 4, -1, "end-of-buffer"},
      {ALEF BET GIMEL, "right-to-left", 4, -1, "end-of-buffer"},
      {"abc\n", "right-to-left", 5, -1, "end-of-buffer"},
      // Across rows: the end of the first line goes on to the next one.
      {"ab\ncd", "left-to-right", 2, 1, "3"},
      {"ab\ncd", "left-to-right", 3, 1, "4"},
      {"ab\ncd", "left-to-right", 4, -1, "3"},
  };
  for (const step &s : steps) {
    SCOPED_TRACE(std::string(s.text) + " " + s.dir + " from " + std::to_string(s.from) + " by " +
                 std::to_string(s.dir_arg));
    show(s.text, s.dir);
    EXPECT_EQ(move(s.from, s.dir_arg), s.want);
    EXPECT_EQ(move_stale(s.from, s.dir_arg), s.want) << "the simulation disagrees";
  }
  // Within a row the matrix answers (shown a, bet, alef, b), onto a line's
  // end too: only it asks for the cursor to be found anew.
  for (auto [text, from, dir, want] :
       {std::tuple{"a" ALEF BET "b", 1, 1, 3}, std::tuple{"a" ALEF BET "b", 2, 1, 4},
        std::tuple{"a" ALEF BET "b", 4, -1, 2}, std::tuple{"ab\ncd", 2, 1, 3}}) {
    show(text, "left-to-right");
    EXPECT_EQ(move(from, dir), std::to_string(want));
    EXPECT_EQ(w->cursor.vpos, -1) << text << " from " << from << " not moved by the matrix";
  }
  lisp_object err = error_from([] { Fmove_point_visually(intern("left")); });
  EXPECT_EQ(repr(err), "(wrong-type-argument fixnump left)");
}

TEST_F(Visual, ALineWithoutStrongCharactersTakesTheDirectionAbove) {
  // An empty last line, or a paragraph of digits, below right-to-left text:
  // the query, the row reached from above, a row laid out from the line
  // itself and both ways of moving agree on its direction.
  const struct {
    const char *text;
    int64_t line;  // a position on the line
    bool rtl;
  } cases[] = {
      {ALEF BET "\n", 4, true},
      {ALEF BET "\n\n", 5, true},
      {ALEF BET "\n\n12", 5, true},
      {"ab\n", 4, false},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(std::string(c.text) + " at " + std::to_string(c.line));
    show(c.text);
    Fgoto_char(make_fixnum(c.line));
    redisplay_now();
    EXPECT_EQ(repr(Fcurrent_bidi_paragraph_direction(Qnil)), c.rtl ? "right-to-left" : "left-to-right");
    ASSERT_GE(w->cursor.vpos, 0);
    EXPECT_EQ(matrix_row(w->current_matrix, w->cursor.vpos)->reversed, c.rtl) << "reached from above";
    clear_glyph_matrix(w->desired_matrix);
    start_display(&it, w, {c.line, CHAR_TO_BYTE(c.line)});
    glyph_row *row = it.glyph_row;
    display_line(&it, -1);
    EXPECT_EQ(row->reversed, c.rtl) << "laid out from the line";
    for (int64_t pos = 1; pos <= ZV; pos++)
      for (int dir : {1, -1}) EXPECT_EQ(move(pos, dir), move_stale(pos, dir)) << "from " << pos << " by " << dir;
  }
}

TEST_F(Visual, WalkingARowAndBackVisitsEveryPosition) {
  // A mixed line walked right to its end and back comes home, meeting each
  // position once each way, from the matrix and from a stale one alike.
  const char *text = "ab " ALEF BET " cd";
  for (bool stale : {false, true}) {
    SCOPED_TRACE(stale ? "stale" : "up to date");
    show(text, "left-to-right");
    for (int dir : {1, -1}) {
      std::set<std::string> seen;
      std::string last;
      for (int i = 0; i < 12; i++) {
        last = stale ? move_stale(PT, dir) : move(PT, dir);
        if (last.find('-') != std::string::npos) break;
        EXPECT_TRUE(seen.insert(last).second) << last << " met twice";
      }
      EXPECT_EQ(last, dir > 0 ? "end-of-buffer" : "beginning-of-buffer");
      EXPECT_EQ(seen.size(), 8u);
      EXPECT_EQ(PT, dir > 0 ? 9 : 1);
    }
  }
}

TEST_F(Visual, ParagraphDirectionFollowsTheTextAndChecksItsArgument) {
  struct c {
    const char *text;
    int64_t point;
    const char *want;
  } cases[] = {
      {"abc", 2, "left-to-right"},
      {ALEF BET, 2, "right-to-left"},
      // An empty line after a right-to-left paragraph keeps its direction.
      {ALEF BET "\n\n", 4, "right-to-left"},
      {"ab\n\n", 4, "left-to-right"},
  };
  for (const c &k : cases) {
    SCOPED_TRACE(k.text);
    show(k.text);
    Fgoto_char(make_fixnum(k.point));
    EXPECT_EQ(repr(Fcurrent_bidi_paragraph_direction(Qnil)), k.want);
    EXPECT_EQ(repr(Fcurrent_bidi_paragraph_direction(Fcurrent_buffer())), k.want);
  }
  show(ALEF BET);
  Fset(intern("bidi-display-reordering"), Qnil);
  EXPECT_EQ(repr(Fcurrent_bidi_paragraph_direction(Qnil)), "left-to-right") << "no reordering";
  lisp_object err = error_from([] { Fcurrent_bidi_paragraph_direction(make_fixnum(1)); });
  EXPECT_EQ(repr(err), "(wrong-type-argument bufferp 1)");
}

TEST_F(Visual, OverriddenDirectionalityInBuffersAndStrings) {
  // U+202D starts a left-to-right override: the letters after it are overridden.
  const std::string lro = "\u202d";
  show(("ab" + lro + ALEF BET).c_str());
  lisp_object found = Fbidi_find_overridden_directionality(make_fixnum(1), make_fixnum(6), Qnil, Qnil);
  EXPECT_EQ(repr(found), "4");
  EXPECT_TRUE(NILP(Fbidi_find_overridden_directionality(make_fixnum(1), make_fixnum(3), Qnil, Qnil)));
  lisp_object window = make_lisp_window(w);
  EXPECT_EQ(repr(Fbidi_find_overridden_directionality(make_fixnum(1), make_fixnum(6), window, Qnil)), "4");

  lisp_object str = build_string(("x" + lro + ALEF BET).c_str());
  EXPECT_EQ(repr(Fbidi_find_overridden_directionality(make_fixnum(0), make_fixnum(4), str, Qnil)), "2");
  EXPECT_TRUE(NILP(Fbidi_find_overridden_directionality(make_fixnum(0), make_fixnum(4),
                                                        build_string("x" ALEF BET "y"), Qnil)));
  lisp_object unibyte = Fstring_to_unibyte(build_string("abc"));
  EXPECT_TRUE(NILP(Fbidi_find_overridden_directionality(make_fixnum(0), make_fixnum(3), unibyte, Qnil)));
  lisp_object err = error_from([] {
    Fbidi_find_overridden_directionality(make_fixnum(1), make_fixnum(2), make_fixnum(7), Qnil);
  });
  EXPECT_EQ(repr(err), "(wrong-type-argument stringp 7)");
}

// fribidi's embedding levels of the UTF-8 LINE in its logical order.
std::vector<int> fribidi_levels(const std::string &line, bool rtl) {
  std::vector<FriBidiChar> u(line.size() + 1);
  FriBidiStrIndex n = fribidi_charset_to_unicode(FRIBIDI_CHAR_SET_UTF8, line.data(), line.size(), u.data());
  std::vector<FriBidiCharType> types(n);
  std::vector<FriBidiBracketType> brackets(n);
  std::vector<FriBidiLevel> levels(n);
  fribidi_get_bidi_types(u.data(), n, types.data());
  fribidi_get_bracket_types(u.data(), n, types.data(), brackets.data());
  FriBidiParType par = rtl ? FRIBIDI_PAR_RTL : FRIBIDI_PAR_LTR;
  if (!fribidi_get_par_embedding_levels_ex(types.data(), brackets.data(), n, &par, levels.data())) return {};
  return std::vector<int>(levels.begin(), levels.end());
}

TEST_F(Visual, ResolvedLevelsAgreeWithFribidi) {
  const struct {
    const char *line, *dir;
  } lines[] = {{"abc def", "left-to-right"},
               {"ab " ALEF BET " 12", "left-to-right"},
               {ALEF BET " cd " GIMEL, "right-to-left"},
               {ALEF " (x) 34", "right-to-left"}};
  for (const auto &l : lines) {
    SCOPED_TRACE(l.line);
    show(l.line, l.dir);
    lisp_object got = Fbidi_resolved_levels(Qnil);
    ASSERT_TRUE(VECTORP(got));
    // The glyphs come in display order: map each back to its buffer position.
    glyph_row *row = matrix_row(w->current_matrix, 0);
    std::vector<int> want_by_pos = fribidi_levels(l.line, std::string(l.dir) == "right-to-left");
    glyph *g0 = row->areas[area_text];
    int n = row->area_used[area_text], step = row->reversed ? -1 : 1;
    glyph *g = row->reversed ? g0 + n - 1 : g0;
    while (g >= g0 && g < g0 + n && NILP(g->source) && g->position < 0) g += step;
    ASSERT_LE(ASIZE(got), n);
    for (ptrdiff_t i = 0; i < ASIZE(got); i++, g += step) {
      ASSERT_TRUE(BUFFERP(g->source));
      ptrdiff_t logical = g->position - 1;
      ASSERT_LT(logical, ptrdiff_t(want_by_pos.size()));
      EXPECT_EQ(XFIXNUM(AREF(got, i)), want_by_pos[logical]) << "glyph " << i << " at " << g->position;
    }
    EXPECT_EQ(ASIZE(got), ptrdiff_t(want_by_pos.size()));
  }
  show("abc", "left-to-right");
  EXPECT_EQ(repr(Fbidi_resolved_levels(make_fixnum(0))), "[0 0 0]");
  EXPECT_TRUE(NILP(Fbidi_resolved_levels(make_fixnum(500))));
  // A change redisplay has not shown leaves the window stale.
  lisp_object x = build_string("x");
  Finsert(1, &x);
  windows_or_buffers_changed = 1;
  EXPECT_TRUE(NILP(Fbidi_resolved_levels(Qnil)));
}

TEST_F(Visual, LineIsContinuedOnlyWhenItWraps) {
  const struct {
    const char *text;
    bool truncate;
    int64_t point;
    bool want;
  } cases[] = {
      {"0123456789012345678901234", false, 3, true},
      {"0123456789012345678901234", false, 24, false},  // the second screen line ends the text
      {"0123456789012345678901234", true, 3, false},
      {"short\nline", false, 2, false},
      {"short", false, 6, false},  // at the end of the buffer
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(std::string(c.text) + " at " + std::to_string(c.point));
    show(c.text, "left-to-right");
    Fset(intern("truncate-lines"), c.truncate ? Qt : Qnil);
    Fgoto_char(make_fixnum(c.point));
    EXPECT_EQ(!NILP(Fdisplay__line_is_continued_p()), c.want);
    EXPECT_EQ(PT, c.point) << "point comes back";
  }
}

}  // namespace

// Hidden text that also has a display property the display handler finds
// nothing in (it moves the stop past the text first): the walk over it in
// visual order still starts at the text, so it is passed, not found hidden
// again at the same place for ever.
TEST_F(Visual, HiddenTextUnderAnEmptyDisplaySpecIsPassed) {
  for (const char *text : {"abcd", "a" ALEF BET "d"}) {
    SCOPED_TRACE(text);
    show(text);
    lisp("(progn (put-text-property 2 4 'display 'no-such-spec) (put-text-property 2 4 'invisible t))");
    redisplay_now();
    EXPECT_EQ(XFIXNUM(lisp("(car (window-text-pixel-size nil 1 5))")), 2);
    EXPECT_EQ(XFIXNUM(lisp("(progn (goto-char 1) (vertical-motion 1))")), 0);
  }
}

// Right-to-left text, a blank line, and text over the blank line's newline
// that a display property replaces or that is hidden: the newline the walk
// never delivers ends the paragraph all the same.  The second screen line
// starts in the blank line, which belongs to the right-to-left paragraph;
// the left-to-right text after it is shown whole, in its own order.
TEST_F(Visual, TextOverTheNewlineEndingAParagraphShowsTheNextOneWhole) {
  const struct {
    const char *text, *property, *second_row;
  } cases[] = {
      // The smallest input that hung redisplay, on an overlay as it was found.
      {"\u0628 \t\n \nxa", "(overlay-put (make-overlay 6 8) 'display \"x\")", "x a"},
      {"\u0628\n \nXabc def", "(put-text-property 4 6 'display \"x\")", "x abc def"},
      {"\u0628\n \nXabc def", "(put-text-property 4 6 'display '(space :width 2))", "   abc def"},
      {"\u0628\n \nXabc def", "(put-text-property 4 6 'invisible t)", " abc def"},
      // The whole blank line covered: the paragraph is over before the
      // covered text ends.
      {"\u0628\n \nXabc def", "(put-text-property 3 5 'display \"x\")", "xXabc def"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.property);
    show(c.text, nullptr, 30);
    lisp(c.property);
    redisplay_now();
    glyph_row *first = matrix_row(w->current_matrix, 0), *second = matrix_row(w->current_matrix, 1);
    EXPECT_TRUE(first->reversed);
    std::string shown = row_text(first);
    EXPECT_EQ(shown.substr(shown.size() - 5), "\\x628") << "at the right edge";
    shown = row_text(second);
    EXPECT_EQ(shown.substr(0, shown.find_last_not_of(' ') + 1), c.second_row);
    EXPECT_TRUE(second->ends_at_end_of_text);
  }
}
