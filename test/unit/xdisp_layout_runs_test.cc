// Runs of plain ASCII characters laid out by the short loop of display_line
// on a text terminal: every row, glyph, cursor and window start equals what
// the general loop gives, and the loop is not used where it may not be.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "buffer.h"
#include "numbered_lines.h"
#include "output_drain.h"
#include "term.h"
#include "tty_window_world.h"

namespace {

// Lays out the same text twice on a text terminal, first with inhibit_plain_char_runs set and then
// with it clear, and compares what the window shows as strings. The counter plain_chars_laid_out
// tells whether the short loop laid out characters in a pass. The later cases take the figures
// kept in frame rows and compare them with what the hash, cost and blank functions compute from
// the glyphs. The fixture saves the Lisp globals that cases replace before each case and puts them
// back after it.
class PlainRuns : public bidi_window_test {
 protected:
  static void SetUpTestSuite() {
    bidi_window_test::SetUpTestSuite();
    load_shipped_lisp({"buffers"});
    // gtest can set up a suite more than once in one process, for instance when tests are
    // repeated. The flag keeps each address in saved from being registered with staticpro again.
    static bool protected_p = false;
    if (!protected_p)
      for (lisp_object &v : saved) staticpro(&v);
    protected_p = true;
  }
  void SetUp() override {
    bidi_window_test::SetUp();
    redisplay__inhibit_bidi = false;  // as a session shows text
    ASSERT_TRUE(drain.start(f));  // many screens go out
    saved[0] = Vglyphless_char_display;
    saved[1] = Vcomposition_function_table;
    saved[2] = Vauto_composition_function;
    saved[3] = Vunicode_category_table;
    saved[4] = Vauto_composition_mode;
    // make-char-table takes the number of extra slots from this property of the table's purpose
    // symbol, so both properties have to be set before a case makes such a table.
    lisp("(put 'display-table 'char-table-extra-slots 6)");
    lisp("(put 'glyphless-char-display 'char-table-extra-slots 1)");
  }
  void TearDown() override {
    // gtest calls TearDown after a failed ASSERT as well, so the switch is cleared here however
    // the case ended.
    inhibit_plain_char_runs = false;
    lisp("(set-default 'display-line-numbers nil)");
    Vglyphless_char_display = saved[0];
    Vcomposition_function_table = saved[1];
    Vauto_composition_function = saved[2];
    Vunicode_category_table = saved[3];
    Vauto_composition_mode = saved[4];
    bidi_window_test::TearDown();
    // The drain stops only after the base TearDown, so terminal output written during that
    // teardown still has a reader.
    drain.stop();
  }
  output_drain drain;
  // Globals the cases replace, kept from the collector while they run.
  static inline lisp_object saved[5] = {Qnil, Qnil, Qnil, Qnil, Qnil};

  // Every field of the current matrix a later stage reads, row by row.
  std::string matrix_dump() {
    std::string out;
    glyph_matrix *m = w->current_matrix;
    // Character and byte positions are both written, since rows of multibyte text could agree in
    // one and differ in the other.
    auto pos = [](text_pos p) { return std::to_string(p.charpos) + "/" + std::to_string(p.bytepos); };
    for (int i = 0; i < m->row_count; i++) {
      glyph_row *r = matrix_row(m, i);
      // Rows that are not enabled are left out, but each line begins with its row index, so a row
      // enabled in only one of two dumps still makes them differ.
      if (!r->enabled) continue;
      out += std::to_string(i) + " " + pos(r->start_pos.pos) + "-" + pos(r->end_pos.pos) + " [" + pos(r->min_pos) +
             "," + pos(r->max_pos) + "] x" + std::to_string(r->x) + " w" + std::to_string(r->pixel_width) + " h" +
             std::to_string(r->height) + "/" + std::to_string(r->ascent) + "/" + std::to_string(r->physical_height) +
             " #" + std::to_string(r->content_hash) + " " + (r->continued ? "c" : "") +
             (r->truncated_right ? "t" : "") + (r->truncated_left ? "l" : "") + (r->ends_at_end_of_text ? "e" : "") +
             (r->reversed ? "r" : "") + (r->mode_line ? "m" : "") + (r->shows_text ? "s" : "") +
             (r->ends_mid_char ? "M" : "") + (r->exact_width ? "x" : "") + ":";
      // Every area is walked and closed with a bar, even an empty one, so a glyph that moved from
      // one area to another changes the string.
      for (int a = 0; a < area_end; a++) {
        for (int k = 0; k < r->area_used[a]; k++) {
          const glyph &g = r->areas[a][k];
          // The source is reduced to b, s or nothing, because the two passes show different buffer
          // objects and their addresses could not be compared. A glyph with code 97 at position 1
          // of a buffer begins as " 97@1b,k".
          out += " " + std::to_string(g.code.val) + "@" + std::to_string(g.position) +
                 (BUFFERP(g.source) ? "b" : STRINGP(g.source) ? "s" : "") + ",k" + std::to_string(g.kind) + "f" +
                 std::to_string(g.face_id) + "w" + std::to_string(g.pixel_width) + "L" +
                 std::to_string(g.bidi_level) + "C" + std::to_string(g.bidi_class) + (g.padding ? "p" : "") +
                 (g.multibyte ? "u" : "") + (g.no_cursor ? "n" : "") + (g.missing ? "?" : "");
        }
        out += " |";
      }
      out += "\n";
    }
    // Besides the rows, redisplay leaves its results in the window: cursor, start and end. They
    // are added so that equal rows with a different cursor or scroll position still count as a
    // difference.
    out += "cursor " + std::to_string(w->cursor.vpos) + "," + std::to_string(w->cursor.hpos) + "," +
           std::to_string(w->cursor.x) + " start " + std::to_string(marker_position(w->start_marker)) + " point " +
           std::to_string(PT) + " end " + std::to_string(w->window_end_pos) + "/" + std::to_string(w->window_end_vpos);
    return out;
  }

  // Show TEXT after SETUP, then scroll screen by screen to its end with a
  // redisplay each time: what the window showed at every step.
  std::vector<std::string> screens(const std::string &text, const char *setup) {
    std::vector<std::string> seen;
    EXPECT_EQ(window_showing(text.c_str()), w);
    adjust_frame_glyphs(f);
    // SETUP runs once the buffer is shown, so its setq forms and text positions apply to this
    // text. It also comes before BEGV is read below: after (narrow-to-region 50 300) the walk
    // starts at 50, not at 1.
    if (*setup) lisp(setup);
    Fgoto_char(make_fixnum(BEGV));
    // The nil last argument makes redisplay keep this start even where it would have chosen
    // another.
    Fset_window_start(make_lisp_window(w), make_fixnum(BEGV), Qnil);
    // The bound ends the walk should scroll-up never signal the end of the buffer.
    for (int step = 0; step < 200; step++) {
      lisp("(redisplay t)");
      seen.push_back(matrix_dump());
      // scroll-up signals end-of-buffer when nothing is left to scroll, and the handler turns that
      // into nil. The dump is taken before the scroll, so the last screen is already recorded when
      // the loop stops.
      if (NILP(lisp("(condition-case nil (progn (scroll-up) t) (end-of-buffer nil))"))) break;
    }
    // Point moved inside a screen: the cursor's row is laid out again.
    Fgoto_char(make_fixnum(BEGV + 3 < ZV ? BEGV + 3 : BEGV));
    // The walk left the window at the end of the text, so the start is put back to show the first
    // screen again around the moved point.
    Fset_window_start(make_lisp_window(w), make_fixnum(BEGV), Qnil);
    lisp("(redisplay t)");
    seen.push_back(matrix_dump());
    return seen;
  }
};

// Each case goes through screens() twice with the same text and setup, and the dumps are compared
// step by step, so a failure names both the case and the screen.
TEST_F(PlainRuns, RowsEqualThoseOfTheGeneralLoop) {
  // Each case: the text, forms run before it is shown, and whether the short
  // loop must lay out characters (1), must not (0), or may (-1).
  struct run_case {
    const char *name;
    std::string text;
    const char *setup;
    int taken;
  } cases[] = {
      {"short lines", numbered_lines(40), "", 1},
      {"short lines without reordering", numbered_lines(40), "(setq bidi-display-reordering nil)", 1},
      {"continued lines without reordering", repeated("a line of text well past the twenty columns\n", 12),
       "(setq bidi-display-reordering nil)", 1},
      {"lines continued over rows", repeated("a line of text well past the twenty columns\n", 12), "", 1},
      {"lines exactly as wide as the window", repeated("0123456789abcdefghi\n0123456789abcdefghij\n", 10), "", 1},
      {"lines truncated", repeated("a truncated line that goes on\n", 20), "(setq truncate-lines t)", 1},
      {"scrolled sideways", repeated("0123456789abcdefghijklmnopqrstuvwxyz\n", 20),
       "(progn (setq truncate-lines t) (set-window-hscroll nil 5))", 1},
      {"lines wrapped at words", repeated("a few words that go on past the edge\n", 20), "(setq word-wrap t)", 0},
      {"tabs and control characters", repeated("ab\tx\001y\tz\177\n\001\002\t.\n", 20), "", 1},
      {"wide characters at the edge", repeated("abcdefghijklmnopqrs\u6f22\u5b57 tail\n", 20), "", 1},
      {"right-to-left paragraphs", repeated("\u05d0\u05d1\u05d2 (abc) \u05d3\u05d4 12 \u05d5\n", 20), "", 0},
      {"right-to-left runs in left-to-right lines",
       repeated("abc (\u05d0\u05d1\u05d2 de) \u05d3\u05d4 [xy] 12 end\n", 20), "", 1},
      {"a display table", numbered_lines(40),
       "(progn (setq buffer-display-table (make-char-table 'display-table)) (aset buffer-display-table ?e [?E ?!]))", 0},
      {"faces in part of the text", numbered_lines(40),
       "(progn (put-text-property 10 30 'face 'bold) (put-text-property 50 52 'face 'italic))", 1},
      {"invisible text", numbered_lines(40), "(put-text-property 12 40 'invisible t)", 1},
      {"a display string", numbered_lines(40), "(put-text-property 15 17 'display \"[shown]\")", 1},
      {"an overlay with strings", numbered_lines(40),
       "(let ((o (make-overlay 20 25))) (overlay-put o 'before-string \"<<\") (overlay-put o 'face 'bold)"
       " (overlay-put o 'after-string \">\\n>\"))",
       1},
      {"a box face", numbered_lines(40), "(put-text-property 3 12 'face '(:box t))", 1},
      {"a static composition", numbered_lines(40), "(compose-region-internal 9 12 nil)", 1},
      {"a glyphless ASCII character", repeated("quite plain, queer text\n", 20),
       "(progn (setq glyphless-char-display (make-char-table 'glyphless-char-display))"
       " (set-char-table-range glyphless-char-display ?q 'hex-code))",
       1},
      {"a header line", numbered_lines(40), "(setq header-line-format \"the header\")", 1},
      {"line numbers", numbered_lines(40), "(setq display-line-numbers t)", 1},
      {"line and wrap prefixes", repeated("a prefixed line going past the edge\n", 12),
       "(progn (setq line-prefix \"> \") (setq wrap-prefix \"+ \"))", 1},
      {"trailing whitespace shown", repeated("text   \n  \nmore \t\n", 20), "(setq show-trailing-whitespace t)", 1},
      {"no final newline", numbered_lines(25) + "the last line has no newline at all", "", 1},
      {"unibyte text", repeated("unibyte \xe9t\xe9 text\n", 20), "(set-buffer-multibyte nil)", 1},
      {"narrowed", numbered_lines(60), "(narrow-to-region 50 300)", 1},
      {"automatic compositions on some lines",
       repeated("plain text\nthen a\u0301 accent\nmore\n", 12),
       "(progn (defun lr-compose (from to font string _direction) (composition-get-gstring from to font string))"
       " (setq composition-function-table (make-char-table nil))"
       " (set-char-table-range composition-function-table #x301 (list [\"[a-z]\u0301\" 1 lr-compose]))"
       " (setq auto-composition-function (lambda (f &rest args) (apply f args)) auto-composition-mode t)"
       " (setq unicode-category-table (let ((tb (make-char-table nil)))"
       "   (set-char-table-range tb '(?a . ?z) 2) (set-char-table-range tb #x301 6) tb))"
       " (clear-composition-cache))",
       1},
  };
  for (const run_case &c : cases) {
    SCOPED_TRACE(c.name);
    inhibit_plain_char_runs = true;
    int64_t before = plain_chars_laid_out;
    std::vector<std::string> general = screens(c.text, c.setup);
    // With the switch set the counter must not move at all. That also lets the difference taken
    // after the second pass, measured from the same starting value, stand for the second pass
    // alone.
    EXPECT_EQ(plain_chars_laid_out, before);
    inhibit_plain_char_runs = false;
    std::vector<std::string> runs = screens(c.text, c.setup);
    int64_t taken = plain_chars_laid_out - before;
    // A positive count is needed for 1, since equal dumps would prove nothing if the general loop
    // had laid out both. A zero count is needed for 0, and a case marked -1 has only its dumps
    // compared.
    if (c.taken > 0) {
      EXPECT_GT(taken, 0);
    } else if (c.taken == 0) {
      EXPECT_EQ(taken, 0);
    }
    // The last dump is the return to the first screen, so three or more dumps mean at least two
    // steps of the walk, one of them after a scroll.
    EXPECT_GT(general.size(), 2u);
    // This has to be an ASSERT, because the loop after it indexes both vectors by the size of one.
    ASSERT_EQ(runs.size(), general.size());
    for (size_t i = 0; i < runs.size(); i++) EXPECT_EQ(runs[i], general[i]) << "screen " << i;
    // The horizontal scroll is kept in the window, not in the text, so it is reset along with the
    // line numbers before the next case uses the same window.
    lisp("(progn (setq display-line-numbers nil) (set-window-hscroll nil 0))");
  }
}

// A glyphless method given to an ASCII character in the table in use, after
// the short loop has shown it plain, is obeyed at the next redisplay.
TEST_F(PlainRuns, AGlyphlessMethodSetLaterIsSeen) {
  // The new table holds no methods yet, so q is still an ordinary character at the first
  // redisplay.
  lisp("(setq glyphless-char-display (make-char-table 'glyphless-char-display))");
  std::string text = repeated("so quiet\n", 30);  // the q inside a run, not at a line start
  EXPECT_EQ(window_showing(text.c_str()), w);
  adjust_frame_glyphs(f);
  int64_t before = plain_chars_laid_out;
  lisp("(redisplay t)");
  EXPECT_GT(plain_chars_laid_out, before);
  glyph_row *top = matrix_row(w->current_matrix, 0);
  // In "so quiet" the glyphs are s, o, a space and q at indexes 0 to 3, so more than three must be
  // in use before index 3 is read.
  ASSERT_GT(top->area_used[area_text], 3);
  EXPECT_EQ(top->areas[area_text][3].code.ch, uint32_t('q'));
  // The entry is changed inside the table while the variable keeps the same object, so comparing
  // the variable's value alone would not reveal the change.
  lisp("(set-char-table-range glyphless-char-display ?q 'hex-code)");
  lisp("(progn (redraw-frame) (redisplay t))");  // no matrix row kept
  // The row is looked up again, as a redisplay may put another row at this place in the matrix.
  top = matrix_row(w->current_matrix, 0);
  ASSERT_GT(top->area_used[area_text], 4);
  // The hex-code form of q begins with a backslash and a u, so the one cell at index 3 becomes
  // several, and index 4 holds the u.
  EXPECT_EQ(top->areas[area_text][3].code.ch, uint32_t('\\'));
  EXPECT_EQ(top->areas[area_text][4].code.ch, uint32_t('u'));
}

// The update hashes each new frame row once for both of its hashes: they
// are those row_hash and line_hash_code give, with or without the glitch.
TEST_F(PlainRuns, FrameRowHashesAreThoseOfTheirFunctions) {
  std::string text = repeated("some text\n\tand a tab\n\n\u6f22\u5b57 wide\n", 10);
  tty *t = frame_tty(f);
  // The terminal's flag outlives the loop, so its first value is kept and written back at the end.
  bool glitch = t->insert_null_glitch;
  for (bool g : {false, true}) {
    SCOPED_TRACE(g ? "spaces written" : "spaces skipped");
    t->insert_null_glitch = g;
    EXPECT_EQ(window_showing(text.c_str()), w);
    adjust_frame_glyphs(f);
    lisp("(put-text-property 3 9 'face 'bold)");
    lisp("(progn (redraw-frame) (redisplay t))");
    glyph_matrix *m = f->current_matrix;
    int checked = 0;
    for (int i = 0; i < m->row_count; i++) {
      glyph_row *r = matrix_row(m, i);
      if (!r->enabled) continue;
      // Zeroing both fields drops the figures remembered from the update, so line_plan_figures has
      // to work them out from the glyphs instead of handing back stored ones.
      r->content_hash = 0;
      r->plan_hash_of = 0;
      uint32_t hash;
      int cost;
      line_plan_figures(f, m, i, &hash, &cost);
      // The content hash is not returned but left in the row by the call above, while the line
      // hash comes back through the pointer.
      EXPECT_EQ(r->content_hash, row_hash(r)) << "row " << i;
      EXPECT_EQ(hash, line_hash_code(f, r)) << "row " << i;
      checked++;
    }
    // Rows that are not enabled are skipped, so without this count a matrix with no enabled rows
    // would pass unchecked.
    EXPECT_GT(checked, 3);
  }
  t->insert_null_glitch = glitch;
}

// The frame rows an update makes current hold the figures the window's
// rows got when they were laid out: each must be what its function gives
// for the row's glyphs, with or without the glitch and a glyph table.
TEST_F(PlainRuns, RememberedFrameRowFiguresAreThoseOfTheirGlyphs) {
  // The text has blanks at the end of one line and at the start of another, besides a tab, an
  // empty line and wide characters, so rows differ in where their text begins and ends.
  std::string text = repeated("some text\n\tand a tab   \n\n   \u6f22\u5b57 wide\n", 10);
  tty *t = frame_tty(f);
  bool glitch = t->insert_null_glitch;
  lisp_object saved_table = Vglyph_table;
  lisp_object table = Fmake_vector(make_fixnum(128), Qnil);
  // Only e gets an entry, a string of three characters. The nil entries leave other codes as they
  // are, so the table matters just for rows that contain an e.
  ASET(table, 'e', build_string("EEE"));
  for (lisp_object glyphs : {Qnil, table})
    for (bool g : {false, true}) {
      SCOPED_TRACE(std::string(g ? "spaces written" : "spaces skipped") + (NILP(glyphs) ? "" : ", a glyph table"));
      t->insert_null_glitch = g;
      Vglyph_table = glyphs;
      EXPECT_EQ(window_showing(text.c_str()), w);
      adjust_frame_glyphs(f);
      lisp("(put-text-property 3 9 'face 'bold)");
      // The first redisplay draws a cleared screen. After the scroll, the second one updates a
      // screen that already has contents, and the rows it leaves are the ones checked.
      lisp("(progn (redraw-frame) (redisplay t) (scroll-up 3) (redisplay t))");
      glyph_matrix *m = f->current_matrix;
      int remembered = 0;
      for (int i = 0; i < m->row_count; i++) {
        glyph_row *r = matrix_row(m, i);
        // The plan figures belong to the content hash stored in plan_hash_of. When that differs
        // from the row's present hash, or the hash is zero, the row remembers nothing usable and
        // is passed over.
        if (!r->enabled || r->content_hash == 0 || r->plan_hash_of != r->content_hash) continue;
        SCOPED_TRACE("row " + std::to_string(i));
        EXPECT_EQ(r->content_hash, row_hash(r));
        EXPECT_EQ(r->plan_hash, line_hash_code(f, r));
        EXPECT_EQ(r->plan_cost, line_draw_cost(f, m, i));
        // Starts from the cells in use and steps back over blank glyphs. A row with "some text"
        // and blanks up to the edge gives 9, and a row of blanks alone gives 0.
        int end = r->area_used[area_text];
        while (end > 0 && glyph_blank_p(r->areas[area_text] + end - 1)) end--;
        EXPECT_EQ(r->plan_text_end, end);
        remembered++;
      }
      // At least four rows must hold remembered figures in each of the four combinations,
      // otherwise skipping them all would look like success.
      EXPECT_GT(remembered, 3);
    }
  // The checks in the loop are EXPECTs, which carry on after a failure, so a mismatch does not
  // keep the table and the flag from being restored.
  Vglyph_table = saved_table;
  t->insert_null_glitch = glitch;
}

}  // namespace
