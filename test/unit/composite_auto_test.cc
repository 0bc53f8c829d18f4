// Automatic composition through the composition iterator's hooks: where the
// next composition may start (both directions, the bounds, what turns it
// off), reseating on one and stepping through its clusters either way, the
// next stop after a failure, and the compositions the display delivers.
#include <gtest/gtest.h>

#include <string>

#include "alloc.h"
#include "buffer.h"
#include "chartab.h"
#include "composite.h"
#include "element_trace.h"
#include "frame_world.h"
#include "globals.h"
#include "lisp_test_util.h"
#include "lisp_world.h"
#include "lread.h"
#include "term.h"
#include "terminal.h"
#include "window.h"

namespace {

lisp_object lisp(const char *text) { return Feval(Fcar(Fread_from_string(build_string(text), Qnil, Qnil)), Qt); }

class AutoComposition : public window_world_test {
 protected:
  static void SetUpTestSuite() {
    window_world_test::SetUpTestSuite();
    static bool protected_once;
    if (!protected_once) {
      protected_once = true;
      for (lisp_object *v : {&saved_widths, &saved_table, &saved_categories, &saved_mode, &saved_function})
        staticpro(v);
    }
    lisp("(progn"
         // Clusters by the characters' case: a run of capitals is one cluster.
         " (defun ac-clusters (from to font string _direction)"
         "   (let* ((g (composition-get-gstring from to font string)) (n (- (length (aref g 0)) 1)) (start 0))"
         "     (dotimes (i n)"
         "       (let ((c (aref (aref g 0) (1+ i))))"
         "         (if (not (and (> i 0) (<= ?A c ?Z) (<= ?A (aref (aref g 0) i) ?Z))) (setq start i))"
         "         (aset (aref g (+ i 2)) 0 start)))"
         "     (dotimes (i n)"
         "       (let ((last i))"
         "         (while (and (< (1+ last) n) (= (aref (aref g (+ last 3)) 0) (aref (aref g (+ i 2)) 0)))"
         "           (setq last (1+ last)))"
         "         (aset (aref g (+ i 2)) 1 last)))"
         "     g))"
         " (defun ac-refuse (&rest _) nil)"
         // The first two characters only.
         " (defun ac-two (from _to font string direction) (ac-clusters from (+ from 2) font string direction))"
         " (defun ac-empty (from to font string _direction)"
         "   (let ((g (composition-get-gstring from to font string)))"
         "     (aset g 2 nil) g))"
         " (defvar ac-directions nil)"
         " (defun ac-compose (func from to font string direction)"
         "   (setq ac-directions (cons direction ac-directions))"
         "   (funcall func from to font string direction)))");
  }
  void SetUp() override {
    window_world_test::SetUp();
    saved_widths = use_test_width_table();
    saved_table = Vcomposition_function_table;
    saved_categories = Vunicode_category_table;
    saved_mode = Vauto_composition_mode;
    saved_function = Vauto_composition_function;
    Vcomposition_function_table = Fmake_char_table(Qnil, Qnil);
    Vauto_composition_function = intern("ac-compose");
    Vauto_composition_mode = Qt;
    // Letters, a combining mark and the space compose; digits and controls do not.
    lisp_object cats = Fmake_char_table(Qnil, Qnil);
    char_table_set_range(cats, 'a', 'z', make_fixnum(2));
    char_table_set_range(cats, 'A', 'Z', make_fixnum(1));
    char_table_set_range(cats, 0x4e00, 0x4e2d, make_fixnum(5));
    char_table_set(cats, 0x301, make_fixnum(6));
    char_table_set(cats, ' ', make_fixnum(23));
    char_table_set_range(cats, '0', '9', make_fixnum(26));  // as if controls
    Vunicode_category_table = cats;
    lisp("(setq ac-directions nil)");
    Fclear_composition_cache();  // each test shapes afresh
  }
  void TearDown() override {
    Vchar_width_table = saved_widths;
    Vcomposition_function_table = saved_table;
    Vunicode_category_table = saved_categories;
    Vauto_composition_mode = saved_mode;
    Vauto_composition_function = saved_function;
    window_world_test::TearDown();
  }
  // Rules (read syntax, a list) for character C.
  static void rules(int c, const char *list) {
    char_table_set(Vcomposition_function_table, c, Fcar(Fread_from_string(build_string(list), Qnil, Qnil)));
  }
  static composition_it fresh() {
    composition_it it{};
    it.id = -1;
    it.trigger_char = -2;
    return it;
  }
  // What the tests replace, kept from the collector while they run.
  static inline lisp_object saved_widths, saved_table, saved_categories, saved_mode, saved_function;
};

struct stop_case {
  const char *name, *text;
  int64_t charpos, endpos;
  int64_t stop;
  int trigger;
  int64_t lookback = 0, rule_index = 0;
};

TEST_F(AutoComposition, ForwardStopSearch) {
  std::string long_line(600, 'x');
  long_line += "a\u0301";
  const stop_case cases[] = {
      // The first rule in list order whose start is not before the search's.
      {"the first rule, reaching back 2", "xa\u0301y", 1, 5, 1, 0x301, 2, 0},
      {"the second, the first reaching too far", "xa\u0301y", 2, 5, 2, 0x301, 1, 1},
      {"the third, at the mark itself", "xa\u0301y", 3, 5, 3, 0x301, 0, 2},
      {"nothing: three before the bound", "xyzwvu", 1, 7, 4, -2},
      {"nothing, near the start: the start", "xyz", 1, 3, 1, -2},
      {"a newline ends it, the stop after it", "xy\nza\u0301", 1, 7, 4, -2},
      {"500 characters at most", long_line.c_str(), 1, 603, 498, -2},
      {"from nearer, the mark is in reach", long_line.c_str(), 500, 603, 600, 0x301, 2, 0},
  };
  rules(0x301, "([\"[a-z]\u0301\" 2 ac-clusters] [\"[a-z]\u0301\" 1 ac-clusters] [nil 0 ac-clusters])");
  for (const stop_case &c : cases) {
    window_showing(c.text);
    composition_it it = fresh();
    composition_compute_stop_pos(&it, c.charpos, -1, c.endpos, Qnil, true);
    EXPECT_EQ(it.stop_pos, c.stop) << c.name;
    EXPECT_EQ(it.trigger_char, c.trigger) << c.name;
    EXPECT_EQ(it.id, -1) << c.name;
    if (c.trigger >= 0) {
      EXPECT_EQ(it.lookback, c.lookback) << c.name;
      EXPECT_EQ(it.rule_index, c.rule_index) << c.name;
    }
  }
}

// Runs of ASCII without rules are stepped over a byte at a time: a rule
// given to one of them later, in the same table, is met; so is one past
// the buffer's gap.
TEST_F(AutoComposition, TheForwardSearchSeesRulesGivenToAsciiLater) {
  window_showing("abc->def ghi\njkl->");
  composition_it it = fresh();
  composition_compute_stop_pos(&it, 1, -1, 19, Qnil, true);
  EXPECT_EQ(it.stop_pos, 14);  // after the newline: nothing composes
  EXPECT_EQ(it.trigger_char, -2);
  rules('>', "([\"->\" 1 ac-clusters])");
  it = fresh();
  composition_compute_stop_pos(&it, 1, -1, 19, Qnil, true);
  EXPECT_EQ(it.stop_pos, 4);
  EXPECT_EQ(it.trigger_char, '>');
  EXPECT_EQ(it.lookback, 1);
  // The gap moved between the start and the trigger of the second line.
  lisp("(progn (goto-char 16) (insert \"x\") (delete-region 16 17))");
  it = fresh();
  composition_compute_stop_pos(&it, 14, -1, 19, Qnil, true);
  EXPECT_EQ(it.stop_pos, 17);
  EXPECT_EQ(it.trigger_char, '>');
}

TEST_F(AutoComposition, WhatTheForwardSearchMeetsFirst) {
  rules(0x301, "([\"[a-z]\u0301\" 1 ac-clusters])");
  // Elements that are no rules are passed over but counted in the index.
  rules('q', "([nil 1] \"str\" [nil -1 ac-clusters] [nil x ac-clusters] [nil 0 ac-clusters])");
  window_showing("xyqa\u0301zb\u0301");
  composition_it it = fresh();
  composition_compute_stop_pos(&it, 1, -1, 9, Qnil, true);
  EXPECT_EQ(it.stop_pos, 3);
  EXPECT_EQ(it.trigger_char, 'q');
  EXPECT_EQ(it.rule_index, 4);
  // A static composition before it is the stop, unless statics are not asked for.
  lisp("(compose-region-internal 2 3 nil)");
  composition_compute_stop_pos(&it, 1, -1, 9, Qnil, true);
  EXPECT_EQ(it.stop_pos, 2);
  EXPECT_EQ(it.trigger_char, -1);
  composition_compute_stop_pos(&it, 1, -1, 9, Qnil, false);
  EXPECT_EQ(it.stop_pos, 3);
  // One after an automatic stop does not hide it.
  lisp("(compose-region-internal 7 9 nil)");
  composition_compute_stop_pos(&it, 4, -1, 9, Qnil, true);
  EXPECT_EQ(it.stop_pos, 4);
  EXPECT_EQ(it.trigger_char, 0x301);
  // With nothing automatic the static one is the stop.
  lisp("(set (make-local-variable 'auto-composition-mode) nil)");
  composition_compute_stop_pos(&it, 4, -1, 9, Qnil, true);
  EXPECT_EQ(it.stop_pos, 7);
  EXPECT_EQ(it.trigger_char, -1);
}

TEST_F(AutoComposition, WhereNothingAutomaticIsSought) {
  rules(0x301, "([\"[a-z]\u0301\" 1 ac-clusters])");
  rules('b', "([nil 0 ac-clusters])");
  auto stop_in_buffer = [&](const char *setup) {
    window_showing("xa\u0301b");
    if (setup) lisp(setup);
    composition_it it = fresh();
    composition_compute_stop_pos(&it, 1, -1, ZV, Qnil, true);
    return it.stop_pos;
  };
  EXPECT_EQ(stop_in_buffer(nullptr), 2);
  EXPECT_EQ(stop_in_buffer("(set (make-local-variable 'auto-composition-mode) nil)"), 5);
  // In unibyte text the bytes are no characters to compose (b is one, at 6).
  EXPECT_EQ(stop_in_buffer("(set-buffer-multibyte nil)"), 6);  // the end: 5 bytes
  // A mode that names another terminal type is on.
  EXPECT_EQ(stop_in_buffer("(set (make-local-variable 'auto-composition-mode) \"no-such-terminal\")"), 2);

  // On a text terminal of the type the mode names, it is off.
  tty *rec = static_cast<tty *>(xzalloc(sizeof(tty)));
  rec->top_frame = Qnil;
  rec->type = xstrdup("dumb-test");
  terminal *t = text_terminal_on(rec, "/dev/composite-test");
  lisp_object frame = live_frame(true, t);
  Fselect_frame(frame, Qt);
  window_showing("xa\u0301b");
  Vauto_composition_mode = build_string("dumb-test");
  composition_it it = fresh();
  composition_compute_stop_pos(&it, 1, -1, ZV, Qnil, true);
  EXPECT_EQ(it.stop_pos, ZV);
  Vauto_composition_mode = build_string("dumb-tes");
  composition_compute_stop_pos(&it, 1, -1, ZV, Qnil, true);
  EXPECT_EQ(it.stop_pos, 2);

  // Strings: a bound at the string's end stays there.
  lisp_object s = Fstring_to_multibyte(build_string("xyzwv"));
  composition_compute_stop_pos(&it, 0, -1, 5, s, true);
  EXPECT_EQ(it.stop_pos, 5);
  composition_compute_stop_pos(&it, 0, -1, 4, s, true);
  EXPECT_EQ(it.stop_pos, 1);
  composition_compute_stop_pos(&it, 0, -1, 5, build_string("xa\u0301yz"), true);
  EXPECT_EQ(it.stop_pos, 1);
  // A unibyte string is not searched.
  composition_compute_stop_pos(&it, 0, -1, 4, build_string("xyzwv"), true);
  EXPECT_EQ(it.stop_pos, 4);
}

TEST_F(AutoComposition, BackwardStopSearch) {
  struct case_ {
    const char *name, *rules_of_c, *text;
    int64_t charpos;
    int64_t stop, lookback, nchars, rule_index;
  } cases[] = {
      // Two rules of c: the composition ending latest wins.
      {"the latest end", "([\"bc\" 1 ac-clusters] [\"abcd\" 2 ac-clusters])", "xabcd", 5, 5, 3, 4, 1},
      // The same end: the longer one.
      {"the longer of one end", "([nil 0 ac-clusters] [\"bc\" 1 ac-clusters])", "xabcd", 4, 4, 1, 2, 1},
      // The pattern may not reach past where the walk began.
      {"bounded by the start", "([\"bcd\" 1 ac-clusters] [\"bc\" 1 ac-clusters])", "xabcd", 4, 4, 1, 2, 1},
  };
  for (const case_ &c : cases) {
    rules('c', c.rules_of_c);
    window_showing(c.text);
    composition_it it = fresh();
    composition_compute_stop_pos(&it, c.charpos, -1, -1, Qnil, true);
    EXPECT_EQ(it.stop_pos, c.stop) << c.name;
    EXPECT_EQ(it.trigger_char, 'c') << c.name;
    EXPECT_EQ(it.lookback, c.lookback) << c.name;
    EXPECT_EQ(it.cluster_nchars, c.nchars) << c.name;
    EXPECT_EQ(it.rule_index, c.rule_index) << c.name;
    EXPECT_FALSE(it.reversed) << c.name;
  }
  // Nothing: past the characters that cannot compose to the run before them.
  rules('c', "nil");
  window_showing("ab12");
  composition_it it = fresh();
  composition_compute_stop_pos(&it, 4, -1, -1, Qnil, true);
  EXPECT_EQ(it.stop_pos, 2);
  EXPECT_EQ(it.trigger_char, -2);
  composition_compute_stop_pos(&it, 4, -1, 2, Qnil, true);  // not past the bound
  EXPECT_EQ(it.stop_pos, 2);
  composition_compute_stop_pos(&it, 4, -1, 3, Qnil, true);
  EXPECT_EQ(it.stop_pos, 3);
}

TEST_F(AutoComposition, ABackwardSearchInALongLineStaysNearTheIterator) {
  std::string line(3000, 'a');  // composable, with no rules: the search walks to its bound
  window *w = window_showing(line.c_str());
  display_iterator it;
  iterator_on_window(&it, w, BEGV);
  composition_it cmp = fresh();
  cmp.parent_iterator = &it;
  composition_compute_stop_pos(&cmp, 2900, -1, -1, Qnil, true);
  EXPECT_EQ(cmp.stop_pos, 0);
  current_buffer->long_line_optimizations = true;
  composition_compute_stop_pos(&cmp, 2900, -1, -1, Qnil, true);
  EXPECT_EQ(cmp.stop_pos, get_small_narrowing_begv(w, 2900) - 1);
  EXPECT_GT(cmp.stop_pos, 1);
  current_buffer->long_line_optimizations = false;
}

TEST_F(AutoComposition, ReseatingAndSteppingForward) {
  rules(0x4e00, "([\"a.[A-Z]+\" 1 ac-clusters])");
  window *w = window_showing("xa\u4e00BCy");
  composition_it it = fresh();
  composition_compute_stop_pos(&it, 1, -1, ZV, Qnil, true);
  ASSERT_EQ(it.stop_pos, 2);
  ASSERT_TRUE(composition_reseat_it(&it, 2, -1, ZV, w, 0, nullptr, Qnil));
  EXPECT_FALSE(it.reversed);
  EXPECT_EQ(it.glyph_count, 4);
  EXPECT_EQ(it.cluster_from, 0);
  EXPECT_EQ(it.cluster_to, 4);
  lisp_object g = composition_gstring_from_id(it.id);
  ASSERT_TRUE(VECTORP(g));
  EXPECT_EQ(XFIXNUM(LGSTRING_ID(g)), it.id);
  ASSERT_EQ(LGSTRING_CHAR_LEN(g), 4);
  EXPECT_EQ(XFIXNUM(LGSTRING_CHAR(g, 1)), 0x4e00);
  EXPECT_EQ(XFIXNUM(LGSTRING_CHAR(g, 3)), 'C');
  EXPECT_EQ(repr(Fsymbol_value(intern("ac-directions"))), "(L2R)");
  // Clusters [a] [一] [BC]: their characters, bytes, columns and glyphs.
  struct step {
    int64_t charpos;
    int ch, nchars, nbytes, width, from, to;
  } steps[] = {{2, 'a', 1, 1, 1, 0, 1}, {3, 0x4e00, 1, 3, 2, 1, 2}, {4, 'B', 2, 2, 2, 2, 4}};
  int64_t pos = 2;
  for (const step &s : steps) {
    EXPECT_EQ(pos, s.charpos);
    EXPECT_EQ(composition_update_it(&it, pos, -1, Qnil), s.ch) << pos;
    EXPECT_EQ(it.cluster_charpos, pos);
    EXPECT_EQ(it.cluster_nchars, s.nchars) << pos;
    EXPECT_EQ(it.cluster_nbytes, s.nbytes) << pos;
    EXPECT_EQ(it.cluster_width, s.width) << pos;
    EXPECT_EQ(it.cluster_from, s.from) << pos;
    EXPECT_EQ(it.cluster_to, s.to) << pos;
    pos += it.cluster_nchars;
    it.cluster_from = it.cluster_to;
  }
  // Shaped once: the next reseat finds the cached glyph string.
  composition_it again = fresh();
  ASSERT_TRUE(composition_reseat_it(&again, 2, -1, ZV, w, -1, nullptr, Qnil));
  EXPECT_EQ(again.id, it.id);
}

TEST_F(AutoComposition, ReseatingAndSteppingBackward) {
  rules(0x4e00, "([\"a.[A-Z]+\" 1 ac-clusters])");
  window *w = window_showing("xa\u4e00BCy");
  composition_it it = fresh();
  composition_compute_stop_pos(&it, 5, -1, -1, Qnil, true);
  ASSERT_EQ(it.stop_pos, 5);
  ASSERT_EQ(it.lookback, 3);
  ASSERT_TRUE(composition_reseat_it(&it, 5, -1, 0, w, 1, nullptr, Qnil));
  EXPECT_TRUE(it.reversed);
  EXPECT_EQ(it.glyph_count, 4);
  EXPECT_EQ(repr(Fsymbol_value(intern("ac-directions"))), "(R2L)");
  // From the end: [BC] (met at C, 5), then [一] at 3, then [a] at 2.
  struct step {
    int64_t at;
    int ch;
    int64_t cluster_charpos;
    int nchars, from, to;
  } steps[] = {{5, 'B', 4, 2, 2, 4}, {3, 0x4e00, 3, 1, 1, 2}, {2, 'a', 2, 1, 0, 1}};
  for (const step &s : steps) {
    EXPECT_EQ(composition_update_it(&it, s.at, -1, Qnil), s.ch) << s.at;
    EXPECT_EQ(it.cluster_charpos, s.cluster_charpos) << s.at;
    EXPECT_EQ(it.cluster_nchars, s.nchars) << s.at;
    EXPECT_EQ(it.cluster_from, s.from) << s.at;
    EXPECT_EQ(it.cluster_to, s.to) << s.at;
    it.cluster_to = it.cluster_from;
  }
  // A composition that does not end where the walk met it is refused.
  rules(0x4e00, "([\"a.[A-Z]+\" 1 ac-two])");
  Fclear_composition_cache();
  composition_it off = fresh();
  composition_compute_stop_pos(&off, 5, -1, -1, Qnil, true);
  ASSERT_EQ(off.stop_pos, 5);
  EXPECT_FALSE(composition_reseat_it(&off, 5, -1, 0, w, 1, nullptr, Qnil));
  // Forward the same glyph string will do: it starts where the walk is.
  off = fresh();
  EXPECT_TRUE(composition_reseat_it(&off, 2, -1, ZV, w, 0, nullptr, Qnil));
}

TEST_F(AutoComposition, AFailedReseatFindsTheNextStop) {
  rules(0x301, "([\"[a-z]\u0301\" 1 ac-refuse])");
  rules('q', "([nil 0 ac-clusters])");
  window *w = window_showing("xa\u0301yq");
  composition_it it = fresh();
  composition_compute_stop_pos(&it, 1, -1, ZV, Qnil, true);
  ASSERT_EQ(it.stop_pos, 2);
  EXPECT_FALSE(composition_reseat_it(&it, 2, -1, ZV, w, -1, nullptr, Qnil));
  EXPECT_EQ(it.id, -1);
  EXPECT_EQ(it.stop_pos, 5);
  EXPECT_EQ(it.trigger_char, 'q');
  // Without a window nothing is composed either.
  composition_compute_stop_pos(&it, 4, -1, ZV, Qnil, true);
  EXPECT_FALSE(composition_reseat_it(&it, 5, -1, ZV, nullptr, -1, nullptr, Qnil));
  // With no stop known, the reseat searches from where it is.
  it = fresh();
  EXPECT_TRUE(composition_reseat_it(&it, 5, -1, ZV, w, -1, nullptr, Qnil));
  it = fresh();
  EXPECT_FALSE(composition_reseat_it(&it, 4, -1, ZV, w, -1, nullptr, Qnil));
  EXPECT_EQ(it.stop_pos, 5);
}

TEST_F(AutoComposition, PointIsKeptOutOfClusters) {
  // Clusters [ABC] at 2..4 and [U+301] at 5 of the composition 2..5.
  rules(0x301, "([\"[A-Z]+\u0301\" 3 ac-clusters])");
  window_showing("xABC\u0301y");
  struct {
    ptrdiff_t last, now, kept;
  } cases[] = {
      {1, 3, 5}, {1, 4, 5},  // forward into a cluster: past its end
      {6, 4, 2}, {6, 3, 2},  // backward: to its start
      {1, 5, 5}, {6, 5, 5},  // the start of a cluster
      {1, 2, 2}, {1, 6, 6}, {1, 1, 1}, {6, 7, 7},
  };
  for (auto &c : cases) EXPECT_EQ(composition_adjust_point(c.last, c.now), c.kept) << c.last << " -> " << c.now;
  Vauto_composition_mode = Qnil;
  EXPECT_EQ(composition_adjust_point(1, 3), 3);
  Vauto_composition_mode = Qt;

  // A static one, as a whole; and the ends of the accessible text, which
  // may cut into one, are never moved from.
  window_showing("xabcy");
  lisp("(compose-region-internal 2 5 nil)");
  struct {
    ptrdiff_t last, now, kept;
    const char *narrow;
  } statics[] = {
      {1, 3, 5, nullptr}, {6, 4, 2, nullptr}, {3, 4, 4, nullptr},  // from inside it stays
      {1, 2, 2, nullptr}, {6, 3, 3, "(narrow-to-region 3 6)"}, {1, 4, 4, "(narrow-to-region 1 4)"},
  };
  for (auto &c : statics) {
    lisp("(widen)");
    if (c.narrow) lisp(c.narrow);
    EXPECT_EQ(composition_adjust_point(c.last, c.now), c.kept) << c.last << " -> " << c.now;
  }
  lisp("(widen)");
}

TEST_F(AutoComposition, TheDisplayDeliversClusters) {
  rules(0x4e00, "([\"a.[A-Z]+\" 1 ac-clusters])");
  rules('q', "([nil 0 ac-empty])");
  window *w = window_showing("xa\u4e00BCyqz");
  display_iterator it;
  iterator_on_window(&it, w, BEGV);
  std::vector<element_step> steps = trace_elements(&it);
  // Each cluster one element; a glyph string without glyphs hides its text.
  EXPECT_EQ(shown_text(steps), "x{a}{\u4e00}{B}y{}z");
  std::vector<int64_t> positions;
  for (const element_step &s : steps) positions.push_back(s.position.charpos);
  EXPECT_EQ(positions, (std::vector<int64_t>{1, 2, 3, 4, 6, 7, 8}));
}

}  // namespace
