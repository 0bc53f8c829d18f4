// Cursor placement in glyph rows, on hand-made rows of a text-terminal
// window's desired matrix (glyph positions, objects and flags set as layout
// would set them) and on rows laid out by display_line: the glyph chosen for
// point, rows competing for it, whether a row may take the cursor at its end,
// and the row of a matrix that shows a position.
#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>
#include <string>

#include "alloc.h"
#include "buffer.h"
#include "dispnew.h"
#include "editfns.h"
#include "eval.h"
#include "frame.h"
#include "frame_world.h"
#include "globals.h"
#include "iterator.h"
#include "lisp_world.h"
#include "lread.h"
#include "matrix_dump.h"
#include "tty_frames.h"
#include "window.h"
#include "xdisp.h"

namespace {

// Row flags a case sets.
enum : unsigned {
  continued = 1, reversed = 2, trunc_left = 4, trunc_right = 8, at_eob = 16, ellipsis = 32,
  newline_from_string = 64, no_text = 128, mode_line = 256, tab_line = 512, ends_mid_char = 1024,
};

// A row as a case writes it.  GLYPHS in storage order, separated by blanks:
// bP a buffer glyph at P, nP one with a nil object, sK:P position P of
// string K; a trailing ! marks it avoid-cursor, *W gives it W columns.
// END_STRING, END_OVERLAY and END_DV are the string position, overlay-string
// index and display-vector index where the row ends (-1: none).
struct row_spec {
  const char *glyphs;
  int64_t min, max, end;
  unsigned flags = 0;
  int64_t end_string = -1, end_overlay = -1;
  int end_dv = -1;
};

class Cursor : public window_world_test {
 protected:
  static void SetUpTestSuite() {
    window_world_test::SetUpTestSuite();
    load_shipped_lisp({"faces"});
    static bool protected_once;
    if (!protected_once)
      for (lisp_object &s : strings) s = Qnil, staticpro(&s);
    protected_once = true;
  }
  void SetUp() override {
    window_world_test::SetUp();
    frames = new tty_frames;
    f = frames->open("tmux-256color", 20, 12);
    ASSERT_NE(f, nullptr);
    Fselect_frame(make_lisp_frame(f), Qt);
    w = XWINDOW(f->selected_window);
    show("abcdefghijklmnopqrstuvwxyz0123456789\nABCDEFGHIJ\n");
    for (lisp_object &s : strings) s = Qnil;
  }
  void TearDown() override {
    Fselect_window(saved_window, Qt);
    delete frames;
    window_world_test::TearDown();
  }
  // A fresh buffer holding TEXT in W, current.
  void show(const char *text) {
    lisp_object name = build_string("*cursor*"), old = Fget_buffer(name);
    if (!NILP(old)) Fkill_buffer(old);
    buffer_obj = Fget_buffer_create(name, Qnil);
    Fset_buffer(buffer_obj);
    lisp_object s = build_string(text);
    Finsert(1, &s);
    Fset_window_buffer(make_lisp_window(w), buffer_obj, Qnil);
    Fset_buffer(buffer_obj);
    adjust_frame_glyphs(f);
    glyph_matrix *m = w->desired_matrix;
    for (int i = 0; i < m->row_count; i++) matrix_row(m, i)->enabled = false;
  }
  lisp_object lisp(const char *text) { return Feval(Fcar(Fread_from_string(build_string(text), Qnil, Qnil)), Qt); }
  glyph_row *row(int vpos) { return matrix_row(w->desired_matrix, vpos); }
  // Write SPEC into the desired row VPOS (at y VPOS).
  glyph_row *fill(int vpos, const row_spec &spec) {
    glyph_row *r = row(vpos);
    clear_glyph_row(r);
    r->enabled = true;
    r->y = vpos, r->height = r->visible_height = 1;
    r->min_pos = {spec.min, spec.min};
    r->max_pos = {spec.max, spec.max};
    r->start_pos = {{spec.min, spec.min}, -1, {-1, -1}, -1};
    r->end_pos = {{spec.end, spec.end}, spec.end_overlay, {spec.end_string, spec.end_string}, spec.end_dv};
    r->continued = spec.flags & continued;
    r->reversed = spec.flags & reversed;
    r->truncated_left = spec.flags & trunc_left;
    r->truncated_right = spec.flags & trunc_right;
    r->ends_at_end_of_text = spec.flags & at_eob;
    r->ends_in_ellipsis = spec.flags & ellipsis;
    r->newline_from_string = spec.flags & newline_from_string;
    r->shows_text = !(spec.flags & no_text);
    r->mode_line = spec.flags & (mode_line | tab_line);
    r->tab_line = spec.flags & tab_line;
    r->ends_mid_char = spec.flags & ends_mid_char;
    std::istringstream in(spec.glyphs);
    std::string tok;
    int n = 0;
    while (in >> tok) {
      EXPECT_LT(n, row_area_capacity(r, area_text));
      glyph *g = r->areas[area_text] + n++;
      *g = space_glyph;
      g->code.ch = 'a';
      const char *p = tok.c_str() + 1;
      char *rest;
      if (tok[0] == 's') {
        long k = std::strtol(p, &rest, 10);
        g->source = strings[k];
        p = rest + 1;  // past the colon
      } else {
        g->source = tok[0] == 'b' ? buffer_obj : Qnil;
      }
      g->position = std::strtoll(p, &rest, 10);
      for (; *rest; ++rest)
        if (*rest == '!') g->no_cursor = true;
        else if (*rest == '*') g->pixel_width = int16_t(std::strtol(rest + 1, &rest, 10)), --rest;
    }
    r->area_used[area_text] = int16_t(n);
    return r;
  }
  // X of the glyph at HPOS of ROW as the tests count it: the widths before it.
  static int x_of(const glyph_row *r, int hpos) {
    int x = r->x;
    for (int i = 0; i < hpos; i++) x += r->areas[area_text][i].pixel_width;
    return x;
  }

  tty_frames *frames = nullptr;
  frame *f = nullptr;
  window *w = nullptr;
  lisp_object buffer_obj = Qnil;
  static lisp_object strings[3];  // a fixture's members are not seen by the collector
};

lisp_object Cursor::strings[3];

// ---- set_cursor_from_row ------------------------------------------------------------------------

TEST_F(Cursor, GlyphChosenForPoint) {
  // Each case: strings (Lisp forms, nil: none), a display property over
  // DISPLAY_FROM..DISPLAY_TO showing string DISPLAY_STRING, point, the rows
  // (vpos 0 and 1; SECOND_FIRST tries row 1 first), and where the cursor
  // ends up (vpos -1: on no row; every call refused).
  struct cursor_case {
    const char *name;
    const char *strings[2];
    int64_t display_from, display_to;
    int display_string;
    int64_t point;
    row_spec rows[2];
    bool second_first;
    int vpos, hpos;
  } cases[] = {
      {"point on a character", {}, 0, 0, 0, 3, {{"b1 b2 b3 n4", 1, 5, 5}}, false, 0, 2},
      {"point at the line end: the newline's blank", {}, 0, 0, 0, 4, {{"b1 b2 b3 n4", 1, 5, 5}}, false, 0, 3},
      {"after a wide character", {}, 0, 0, 0, 3, {{"b1 b2*2 b3 n4", 1, 5, 5}}, false, 0, 2},
      {"an empty line", {}, 0, 0, 0, 37, {{"n37", 37, 38, 38}}, false, 0, 0},
      {"a mode line never takes it", {}, 0, 0, 0, 2, {{"b1 b2 b3", 1, 4, 4, mode_line}}, false, -1, 0},
      {"a tab line never takes it", {}, 0, 0, 0, 2, {{"b1 b2 b3", 1, 4, 4, tab_line}}, false, -1, 0},
      // Glyphs marked avoid-cursor (line and wrap prefixes) are passed over.
      {"wrap prefix before point", {"\">>\""}, 0, 0, 0, 6, {{"s0:0! s0:1! b6 b7 n-1", 6, 8, 8, 0}}, false, 0, 2},
      {"wrap prefix on an empty line", {"\">>\""}, 0, 0, 0, 37, {{"s0:0! s0:1! n37", 37, 38, 38}}, false, 0, 2},
      {"a buffer glyph at point marked avoid", {}, 0, 0, 0, 2, {{"b1 b2! b3 n4", 1, 5, 5}}, false, 0, 2},
      // An after-string at point: after it, or on its character with `cursor' t.
      {"after-string", {"\"XY\""}, 0, 0, 0, 37, {{"b36 s0:0 s0:1 n37", 36, 38, 38}}, false, 0, 3},
      {"after-string with cursor t",
       {"(propertize \"XY\" 'cursor t)"}, 0, 0, 0, 37, {{"b36 s0:0 s0:1 n37", 36, 38, 38}}, false, 0, 1},
      {"after-string with cursor t on its second char",
       {"(let ((s \"XY\")) (put-text-property 1 2 'cursor t s) s)"}, 0, 0, 0, 37,
       {{"b36 s0:0 s0:1 n37", 36, 38, 38}}, false, 0, 2},
      // A fixnum `cursor' covers the positions after the text before the string,
      // and wins over an exact match further on.
      {"before-string at point", {"\"XY\""}, 0, 0, 0, 3, {{"b1 b2 s0:0 s0:1 b3 n4", 1, 5, 5}}, false, 0, 4},
      {"before-string covering point with cursor 1",
       {"(propertize \"XY\" 'cursor 1)"}, 0, 0, 0, 3, {{"b1 b2 s0:0 s0:1 b3 n4", 1, 5, 5}}, false, 0, 2},
      {"cursor 1 does not reach two positions on",
       {"(propertize \"XY\" 'cursor 1)"}, 0, 0, 0, 3, {{"b1 s0:0 s0:1 b2 b3 n4", 1, 5, 5}}, false, 0, 4},
      {"display string over 10-20, cursor 11, point 15",
       {"(let ((s \"XYZ\")) (put-text-property 0 1 'cursor 11 s) s)"}, 10, 21, 0, 15,
       {{"b7 b8 b9 s0:0 s0:1 s0:2 b21 b22 n-1", 7, 23, 23, trunc_right}}, false, 0, 3},
      // Point on text a display string replaces: its first character, even
      // when its glyphs are reordered.
      {"on a display string", {"\"XYZ\""}, 10, 21, 0, 10,
       {{"b8 b9 s0:0 s0:1 s0:2 b21 b22 n23", 8, 24, 24}}, false, 0, 2},
      {"on a reordered display string", {"\"XYZ\""}, 10, 21, 0, 10,
       {{"n0 b22 b21 s0:2 s0:1 s0:0 b9 b8", 8, 23, 23, reversed}}, false, 0, 5},
      // A row made only of a display string.
      {"a row of one display string", {"\"XYZ\""}, 10, 21, 0, 10,
       {{"s0:0 s0:1 s0:2", 10, 10, 21}}, false, 0, 0},
      {"an overlay string continued on the next row", {"\"XYZ\""}, 0, 0, 0, 10,
       {{"s0:0 s0:1 s0:2", 10, 10, 10, continued, 3, 0}}, false, -1, 0},
      // Truncated rows with point in the hidden part.
      {"truncated left, point hidden", {}, 0, 0, 0, 2, {{"n-1 b5 b6 b7 n8", 1, 9, 9, trunc_left}}, false, 0, 0},
      {"reversed, truncated left, point hidden", {}, 0, 0, 0, 2,
       {{"n0 n8 b7 b6 b5 n-1", 1, 9, 9, reversed | trunc_left}}, false, 0, 5},
      {"truncated right, point hidden", {}, 0, 0, 0, 12,
       {{"b1 b2 b3 b4 n-1", 1, 20, 20, trunc_right}}, false, 0, 4},
      {"truncated left and right, point shown", {}, 0, 0, 0, 6,
       {{"n-1 b5 b6 b7 n-1", 1, 20, 20, trunc_left | trunc_right}}, false, 0, 2},
      // Point in invisible text an ellipsis at the row end stands for: past the run's first glyph.
      {"hidden under an ellipsis", {}, 0, 0, 0, 6,
       {{"b1 b2 b4 b4 b4", 1, 10, 10, continued | ellipsis, -1, -1, 2}}, false, 0, 3},
      // A character that produces no glyph: the glyph after it.
      {"point on a zero-width character", {}, 0, 0, 0, 3, {{"b1 b2 b4 b5", 1, 6, 6, continued}}, false, 0, 2},
      // Right-to-left rows, scanned from their right end.
      {"reversed row", {}, 0, 0, 0, 2, {{"n0 n4 b3 b2 b1", 1, 5, 5, reversed}}, false, 0, 3},
      {"reversed row, point at the newline", {}, 0, 0, 0, 4, {{"n0 n4 b3 b2 b1", 1, 5, 5, reversed}}, false, 0, 1},
      {"reversed empty last line", {}, 0, 0, 0, 49, {{"n0 n0 n0", 49, 49, 49, reversed | no_text}}, false, 0, 2},
      // A reordered continued line: the row whose glyph is nearest point
      // wins, whichever is tried first; an exact match always wins.
      {"nearest glyph, first row first", {}, 0, 0, 0, 6,
       {{"n0 b8 b7 b3 b2 b1", 1, 9, 9, reversed | continued}, {"n0 b12 b11 b10 b9 b5 b4", 4, 12, 12, reversed}},
       false, 0, 2},
      {"nearest glyph, second row first", {}, 0, 0, 0, 6,
       {{"n0 b8 b7 b3 b2 b1", 1, 9, 9, reversed | continued}, {"n0 b12 b11 b10 b9 b5 b4", 4, 12, 12, reversed}},
       true, 0, 2},
      {"exact match in the second row", {}, 0, 0, 0, 6,
       {{"n0 b8 b7 b3 b2 b1", 1, 9, 9, reversed | continued}, {"n0 b12 b11 b10 b9 b6 b5 b4", 4, 12, 12, reversed}},
       false, 1, 5},
      {"exact match in the first row, tried first", {}, 0, 0, 0, 7,
       {{"n0 b8 b7 b3 b2 b1", 1, 9, 9, reversed | continued}, {"n0 b12 b11 b10 b9 b6 b5 b4", 4, 12, 12, reversed}},
       false, 0, 2},
      // A row that spans fewer positions keeps the cursor against a wider one.
      {"the narrower row keeps it", {}, 0, 0, 0, 6,
       {{"n0 b8 b7 b3 b2 b1", 1, 9, 9, reversed | continued}, {"n0 b30 b9 b5 b4", 4, 31, 31, reversed}},
       false, 0, 2},
  };
  for (const cursor_case &c : cases) {
    SCOPED_TRACE(c.name);
    for (int k = 0; k < 2; k++) strings[k] = c.strings[k] ? lisp(c.strings[k]) : Qnil;
    Fset_text_properties(make_fixnum(1), make_fixnum(ZV), Qnil, Qnil);
    if (c.display_from)
      Fput_text_property(make_fixnum(c.display_from), make_fixnum(c.display_to), Qdisplay,
                         strings[c.display_string], Qnil);
    Fgoto_char(make_fixnum(c.point));
    int n = c.rows[1].glyphs ? 2 : 1;
    for (int i = 0; i < n; i++) fill(i, c.rows[i]);
    w->cursor = {-7, -7, -7, -1};
    for (int k = 0; k < n; k++) {
      int i = c.second_first ? n - 1 - k : k;
      cursor_position before = w->cursor;
      bool placed = set_cursor_from_row(w, row(i), w->desired_matrix, 0, 0, 0, 0);
      if (!placed) {  // a refusal changes nothing
        EXPECT_EQ(w->cursor.vpos, before.vpos) << "row " << i;
        EXPECT_EQ(w->cursor.hpos, before.hpos) << "row " << i;
      }
    }
    EXPECT_EQ(w->cursor.vpos, c.vpos) << dump_row(row(0));
    if (c.vpos >= 0) {
      EXPECT_EQ(w->cursor.hpos, c.hpos) << dump_row(row(c.vpos));
      EXPECT_EQ(w->cursor.x, x_of(row(c.vpos), c.hpos));
      EXPECT_EQ(w->cursor.y, c.vpos);
    }
  }
}

TEST_F(Cursor, EmptyReversedLineKeepsOffTheBorderColumn) {
  // A text terminal draws the border between windows in the last column of
  // the left window's rows.
  Fgoto_char(make_fixnum(49));
  for (bool split : {false, true}) {
    SCOPED_TRACE(split ? "left window" : "rightmost window");
    if (split) split_leaf(make_lisp_window(w), 2, true);
    ASSERT_EQ(window_rightmost_p(w), !split);
    fill(0, {"n0 n0 n0", 49, 49, 49, reversed | no_text});
    w->cursor.vpos = -1;
    ASSERT_TRUE(set_cursor_from_row(w, row(0), w->desired_matrix, 0, 0, 0, 0));
    EXPECT_EQ(w->cursor.hpos, split ? 1 : 2);
    EXPECT_EQ(w->cursor.x, split ? 1 : 2);
  }
}

TEST_F(Cursor, StaleRowsAndTheRecordedLine) {
  // Two characters were inserted before a row laid out earlier, which will
  // move one line down: its positions are 2 behind, its y and vpos 1.
  fill(3, {"b1 b2 b3 n4", 1, 5, 5});
  Fgoto_char(make_fixnum(5));
  w->cursor.vpos = -1;
  ASSERT_TRUE(set_cursor_from_row(w, row(3), w->desired_matrix, 2, 2, 1, 1));
  EXPECT_EQ(w->cursor.hpos, 2);
  EXPECT_EQ(w->cursor.vpos, 4);
  EXPECT_EQ(w->cursor.y, 4);
  // The line a cursor sits on is recorded for the selected window, with
  // its end counted from the end of the text.
  EXPECT_TRUE(EQ(this_line_buffer, buffer_obj));
  EXPECT_EQ(this_line_start_pos.charpos, 3);
  EXPECT_EQ(this_line_end_pos.charpos, Z - 7);
  EXPECT_EQ(this_line_vpos, 4);
  EXPECT_EQ(this_line_y, 4);
  EXPECT_EQ(this_line_start_x, 0);
  // A continued row, or a continuation row, records no line.
  for (bool cont : {true, false}) {
    glyph_row *r = fill(0, {"b1 b2 b3", 1, 4, 4, cont ? unsigned(continued) : 0u});
    if (!cont) r->continuation_width = 3;
    Fgoto_char(make_fixnum(2));
    w->cursor.vpos = -1;
    ASSERT_TRUE(set_cursor_from_row(w, r, w->desired_matrix, 0, 0, 0, 0));
    EXPECT_EQ(this_line_start_pos.charpos, 0) << cont;
    this_line_start_pos.charpos = 9;
  }
}

// ---- row_for_charpos_p and cursor_row_p ---------------------------------------------------------

TEST_F(Cursor, RowForPositionAtItsEnd) {
  struct end_case {
    const char *name;
    const char *string;
    bool display;  // the string is a display property at 10..11
    row_spec row;
    int64_t pos;
    bool want;
  } cases[] = {
      {"inside the row", nullptr, false, {"b1 b2 b3", 1, 4, 4, continued}, 2, true},
      {"at the end of a continued row", nullptr, false, {"b1 b2 b3", 1, 4, 4, continued}, 4, false},
      {"at the end of the text", nullptr, false, {"b1 b2 b3 n4", 1, 4, 4, at_eob}, 4, true},
      {"at the maximum, end differing", nullptr, false, {"b1 b2 b3", 1, 4, 3, continued}, 4, false},
      {"mid display vector, continued", nullptr, false, {"b1 b2 b3", 1, 4, 4, continued, -1, -1, 2}, 4, true},
      {"at a display vector's first glyph", nullptr, false, {"b1 b2 b3", 1, 4, 4, continued, -1, -1, 0}, 4, false},
      {"mid overlay string, continued", "\"X\"", false, {"b1 b2 s0:0", 1, 4, 4, continued, -1, 0}, 4, true},
      {"mid overlay string, not continued", "\"X\"", false, {"b1 b2 s0:0", 1, 4, 4, 0, -1, 0}, 4, false},
      {"mid character, continued", nullptr, false, {"b1 b2 b3", 1, 4, 4, continued | ends_mid_char}, 4, true},
      {"in an ellipsis", nullptr, false,
       {"b1 b2 n3 n3 n3", 1, 4, 4, continued | ellipsis, -1, -1, 2}, 4, false},
      // Rows ending inside a string.
      {"in a string, continued", "\"XY\"", false, {"b8 b9 s0:0", 8, 10, 10, continued, 1}, 10, true},
      {"a display string for the newline", "\"XY\"", true, {"b8 b9 s0:0 s0:1", 8, 10, 10, 0, 2}, 10, true},
      {"an after-string's newline", "\"XY\\n\"", false, {"b8 b9 s0:0 s0:1 s0:2", 8, 10, 10, 0, 3}, 10, false},
      {"an after-string's newline with cursor", "(propertize \"XY\\n\" 'cursor t)", false,
       {"b8 b9 s0:0 s0:1 s0:2", 8, 10, 10, 0, 3}, 10, true},
      {"a row of buffer glyphs ending in a string position", nullptr, false, {"b8 b9", 8, 10, 10, 0, 0}, 10, false},
  };
  for (const end_case &c : cases) {
    SCOPED_TRACE(c.name);
    strings[0] = c.string ? lisp(c.string) : Qnil;
    Fset_text_properties(make_fixnum(1), make_fixnum(ZV), Qnil, Qnil);
    if (c.display) Fput_text_property(make_fixnum(10), make_fixnum(11), Qdisplay, strings[0], Qnil);
    glyph_row *r = fill(0, c.row);
    EXPECT_EQ(row_for_charpos_p(r, c.pos), c.want);
    Fgoto_char(make_fixnum(c.pos));
    EXPECT_EQ(cursor_row_p(r), c.want);
  }
}

// ---- row_containing_pos ---------------------------------------------------------------------------

TEST_F(Cursor, RowContainingPosition) {
  // Rows 0 and 1 are a tab line and a header line claiming every position,
  // which only a search that skips them ignores.
  auto build = [&] {
    fill(0, {"b1 b2", 1, 50, 50, tab_line});
    fill(1, {"b1 b2", 1, 50, 50, mode_line});
    fill(2, {"b1 b2 b3 b4", 1, 5, 5, continued});
    fill(3, {"b5 b6 b7 n8", 5, 9, 9});
    fill(4, {"n0 b12 b11 b10 b9", 9, 13, 13, reversed | continued});
    fill(5, {"n0 b15 b14 b13", 13, 16, 16, reversed});
  };
  build();
  struct pos_case {
    int64_t pos;
    bool bidi;
    int start, end;  // end -1: none
    int want;        // -1: none
  } cases[] = {
      {1, true, 0, -1, 2},   // the tab and header lines skipped
      {3, true, 1, -1, 2},   // starting at the header line
      {5, true, 0, -1, 3},   // a continued row's end belongs to the next row
      {8, true, 0, -1, 3},   // at a newline
      {9, true, 0, -1, 4},
      {6, false, 0, -1, 3},
      {6, true, 2, 3, -1},   // past the end row
      {11, true, 0, -1, 4},  // exact in a continued reordered row
      {13, true, 0, -1, 5},  // no glyph of 13 in row 4: the row that has it
      {13, false, 0, -1, 5},
      {40, true, 0, -1, -1},  // shown nowhere
  };
  for (const pos_case &c : cases) {
    SCOPED_TRACE(std::to_string(c.pos) + (c.bidi ? " bidi" : "") + " from " + std::to_string(c.start));
    Fset(intern("bidi-display-reordering"), c.bidi ? Qt : Qnil);
    glyph_row *got = row_containing_pos(w, c.pos, row(c.start), c.end < 0 ? nullptr : row(c.end), 0);
    EXPECT_EQ(got ? int(got - row(0)) : -1, c.want);
  }
  Fset(intern("bidi-display-reordering"), Qt);
  // With reordering, a continued line's rows may both hold the position's
  // range: the one with the nearest glyph wins, the first of equals.
  fill(4, {"n0 b16 b15 b9", 9, 17, 17, reversed | continued});
  fill(5, {"n0 b14 b12 b11", 9, 17, 17, reversed | continued});
  fill(6, {"b17 b18 n19", 17, 20, 20});
  EXPECT_EQ(row_containing_pos(w, 13, row(0), nullptr, 0), row(5));
  EXPECT_EQ(row_containing_pos(w, 10, row(0), nullptr, 0), row(4));
  row(6)->enabled = false;  // no row after them to end the line
  EXPECT_EQ(row_containing_pos(w, 13, row(0), nullptr, 0), nullptr);
  // A row reaching below the text area, counted with DY, and a disabled row end the search.
  build();
  int bottom = window_text_bottom_y(w);
  EXPECT_EQ(row_containing_pos(w, 14, row(0), nullptr, bottom - 5), nullptr);
  EXPECT_EQ(row_containing_pos(w, 14, row(0), nullptr, bottom - 6), row(5));
  row(3)->enabled = false;
  EXPECT_EQ(row_containing_pos(w, 14, row(0), nullptr, 0), nullptr);
  row(2)->enabled = false;
  EXPECT_EQ(row_containing_pos(w, 1, row(0), nullptr, 0), nullptr);
}

// ---- On rows display_line lays out --------------------------------------------------------------

TEST_F(Cursor, PlacedWhileLayingOut) {
  // Nineteen columns of text and the mark column.
  struct laid_case {
    const char *text;
    bool truncate;
    int64_t point;
    int vpos, hpos;
  } cases[] = {
      {"abc\ndef", false, 4, 0, 3},  // at a line end
      {"abc\ndef", false, 5, 1, 0},
      {"abc\ndef", false, 8, 1, 3},  // at the end of the text
      {"abcdefghijklmnopqrstuvwxyz", false, 19, 0, 18},
      {"abcdefghijklmnopqrstuvwxyz", false, 20, 1, 0},  // a continued row's end is the next row's
      {"abcdefghijklmnopqrstuvwxyz\nxy", true, 24, 0, 19},  // hidden: after the last column shown
      {"abcdefghijklmnopqrstuvwxyz\nxy", true, 28, 1, 0},
      {"a\tb", false, 2, 0, 1},  // on the tab's first column
      {"a\tb", false, 3, 0, 8},
  };
  for (const laid_case &c : cases) {
    SCOPED_TRACE(std::string(c.text) + " at " + std::to_string(c.point));
    show(c.text);
    Fset(intern("truncate-lines"), c.truncate ? Qt : Qnil);
    Fgoto_char(make_fixnum(c.point));
    w->cursor.vpos = -1;
    display_iterator it;
    start_display(&it, w, {BEGV, BEGV_BYTE});
    for (int k = 0; k < 5; k++) {
      glyph_row *r = it.glyph_row;
      display_line(&it, -1);
      if (r->ends_at_end_of_text) break;
    }
    EXPECT_EQ(w->cursor.vpos, c.vpos) << dump_matrix(w->desired_matrix);
    EXPECT_EQ(w->cursor.hpos, c.hpos) << dump_row(row(c.vpos));
    EXPECT_EQ(w->cursor.x, c.hpos);
    EXPECT_EQ(w->cursor.y, c.vpos);
  }
}

}  // namespace

// --- The cursor on a window-system frame, through the recording interface ---

#include "image.h"
#include "minibuf.h"
#include "recorded_window.h"

namespace {

lisp_object read_form(const char *text) { return Fcar(Fread_from_string(build_string(text), Qnil, Qnil)); }

class CursorTypes : public window_world_test {};

TEST_F(CursorTypes, EachCursorTypeForm) {
  struct type_case {
    const char *value;
    int type, width;  // width -7: none stored
  } cases[] = {
      {"nil", no_cursor, -7},
      {"box", filled_box_cursor, -7},
      {"hollow", hollow_box_cursor, -7},
      {"bar", bar_cursor, 2},
      {"hbar", hbar_cursor, 2},
      {"(bar . 5)", bar_cursor, 5},
      {"(hbar . 0)", hbar_cursor, 0},
      {"(box . 32)", filled_box_cursor, 32},
      {"(other . 3)", hollow_box_cursor, 3},
      {"(bar . 2147483647)", bar_cursor, 2147483647},
      {"(bar . 2147483648)", hollow_box_cursor, -7},
      {"(bar . -1)", hollow_box_cursor, -7},
      {"(bar . \"5\")", hollow_box_cursor, -7},
      {"t", hollow_box_cursor, -7},
      {"\"box\"", hollow_box_cursor, -7},
      {"(bar 5)", hollow_box_cursor, -7},
  };
  for (const type_case &c : cases) {
    int width = -7;
    EXPECT_EQ(get_specified_cursor_type(read_form(c.value), &width), c.type) << c.value;
    EXPECT_EQ(width, c.width) << c.value;
  }
}

class GuiCursor : public recorded_window_test {
 protected:
  void SetUp() override {
    recorded_window_test::SetUp();
    saved_alist = Vblink_cursor_alist;
    saved_stretch = x_stretch_cursor;
    Vblink_cursor_alist = Qnil;
    lay_out();
    f->visible = 1;
    Fselect_frame(make_lisp_frame(f), Qt);
    Fselect_window(left, Qt);
    ASSERT_NE(f->terminal_->display_info, nullptr);
    set_focus_frame(f, f);
    ASSERT_TRUE(EQ(f->selected_window, left));
    set_frame_cursor_types(f, Qbox);
    set_local("cursor-type", Qt);
    set_local("cursor-in-non-selected-windows", Qt);
  }
  void TearDown() override {
    Vblink_cursor_alist = saved_alist;
    x_stretch_cursor = saved_stretch;
    w->cursor_blinked_off = false;
    set_focus_frame(f, nullptr);
    recorded_window_test::TearDown();
  }
  void set_local(const char *var, lisp_object value) {
    Fset_buffer(buffer);
    Fset(intern(var), value);
  }
  // Show the cursor on glyph HPOS of row VPOS; the last recorded cursor call.
  drawn_cursor show(int hpos, int vpos) {
    recorded_drawing.clear();
    int x = 0;
    for (int i = 0; i < hpos && i < row(vpos)->area_used[area_text]; i++) x += row(vpos)->areas[area_text][i].pixel_width;
    display_and_set_cursor(w, true, hpos, vpos, x, row(vpos)->y);
    EXPECT_FALSE(recorded_drawing.cursors.empty());
    return recorded_drawing.cursors.empty() ? drawn_cursor{} : recorded_drawing.cursors.back();
  }
  void erase() {
    block_input();
    erase_phys_cursor(w);
    unblock_input();
  }
  lisp_object saved_alist = Qnil;
  bool saved_stretch = false;
};

TEST_F(GuiCursor, TheCursorOfEachWindowBySettings) {
  enum where { selected, other_window, unfocused };
  struct setting_case {
    where in;
    // The buffer's cursor-type, then the frame's (selected) or the
    // buffer's cursor-in-non-selected-windows (others).
    const char *buffer_type, *other;
    int type, width;
  } cases[] = {
      {selected, "t", "box", filled_box_cursor, 1},
      {selected, "t", "(bar . 3)", bar_cursor, 3},
      {selected, "t", "hbar", hbar_cursor, 2},
      {selected, "(bar . 5)", "box", bar_cursor, 5},
      {selected, "hollow", "box", hollow_box_cursor, 0},
      {selected, "nil", "box", no_cursor, 0},
      {selected, "(hbar . 4)", "box", hbar_cursor, 4},
      {selected, "something", "box", hollow_box_cursor, 0},
      {other_window, "(bar . 5)", "t", bar_cursor, 4},
      {other_window, "(bar . 1)", "t", bar_cursor, 1},
      {other_window, "box", "t", hollow_box_cursor, 0},
      {other_window, "hbar", "t", hbar_cursor, 2},
      {other_window, "box", "nil", no_cursor, 0},
      {other_window, "box", "(hbar . 6)", hbar_cursor, 6},
      {unfocused, "box", "t", hollow_box_cursor, 0},
      {unfocused, "(bar . 3)", "t", bar_cursor, 2},
  };
  for (const setting_case &c : cases) {
    erase();
    Fselect_window(c.in == other_window ? right : left, Qt);
    set_focus_frame(f, c.in == unfocused ? nullptr : f);
    set_local("cursor-type", read_form(c.buffer_type));
    if (c.in == selected)
      set_frame_cursor_types(f, read_form(c.other));
    else
      set_local("cursor-in-non-selected-windows", read_form(c.other));
    drawn_cursor d = show(1, 2);
    std::string what = std::string(c.buffer_type) + " / " + c.other + " in case " + std::to_string(int(c.in));
    EXPECT_EQ(d.type, c.type) << what;
    if (c.type == bar_cursor || c.type == hbar_cursor) {
      EXPECT_EQ(d.width, c.width) << what;
    }
    EXPECT_EQ(d.active, c.in == selected) << what;
    EXPECT_EQ(w->cursor_drawn, c.type != no_cursor) << what;
  }
  EXPECT_TRUE(f->cursor_type_changed);
}

TEST_F(GuiCursor, EchoAreaAndMiniWindow) {
  window *m = XWINDOW(mini);
  adjust_frame_glyphs(f);
  ASSERT_NE(m->current_matrix, nullptr);
  glyph_row *r = matrix_row(m->current_matrix, 0);
  r->enabled = true, r->y = 0, r->height = r->visible_height = 16, r->ascent = 12;
  set_frame_cursor_types(f, read_form("(bar . 3)"));
  auto show_in = [&](window *x) {
    recorded_drawing.clear();
    display_and_set_cursor(x, true, 0, 0, 0, 0);
    return recorded_drawing.cursors.empty() ? drawn_cursor{nullptr, 0, 0, -9} : recorded_drawing.cursors.back();
  };
  // Not selected and no minibuffer active: the mini-window shows no cursor.
  ASSERT_EQ(minibuf_level, 0);
  EXPECT_EQ(show_in(m).type, no_cursor);
  // With the cursor in the echo area, it is there (the frame's type) and active,
  // while the selected window's turns into the non-selected form.
  lisp_object saved_echo = echo_area_window;
  cursor_in_echo_area = true;
  echo_area_window = mini;
  drawn_cursor d = show_in(m);
  EXPECT_EQ(d.type, bar_cursor);
  EXPECT_EQ(d.width, 3);
  EXPECT_TRUE(d.active);
  set_local("cursor-type", Qbox);
  d = show_in(w);
  EXPECT_EQ(d.type, hollow_box_cursor);
  EXPECT_FALSE(d.active);
  // The mini-window's own type comes first.
  m->cursor_type = Qhbar;
  EXPECT_EQ(show_in(m).type, hbar_cursor);
  m->cursor_type = Qt;
  cursor_in_echo_area = false;
  echo_area_window = saved_echo;
  r->enabled = false;
}

TEST_F(GuiCursor, BlinkedOff) {
  w->cursor_blinked_off = true;
  // No entry for the buffer's type and no blink-off type of the frame: gone.
  set_frame_cursor_types(f, Qbox);
  EXPECT_EQ(f->blink_off_cursor, default_cursor);
  EXPECT_EQ(show(1, 2).type, no_cursor);
  EXPECT_FALSE(w->cursor_drawn);
  // The frame's blink-off type, from the alist when its type was set.
  Vblink_cursor_alist = read_form("((bar . (hbar . 4)) (box . hollow))");
  set_frame_cursor_types(f, Qbar);
  EXPECT_EQ(f->blink_off_cursor, hbar_cursor);
  EXPECT_EQ(f->blink_off_cursor_width, 4);
  drawn_cursor d = show(1, 2);
  EXPECT_EQ(d.type, hbar_cursor);
  EXPECT_EQ(d.width, 4);
  // An entry for the buffer's own type comes first.
  erase();
  set_local("cursor-type", Qbox);
  EXPECT_EQ(show(1, 2).type, hollow_box_cursor);
  // A malformed alist finds nothing and signals nothing.
  erase();
  Vblink_cursor_alist = read_form("(junk (box . bar) . tail)");
  d = show(1, 2);
  EXPECT_EQ(d.type, bar_cursor);
  erase();
  Vblink_cursor_alist = Qt;
  set_frame_cursor_types(f, Qbox);
  EXPECT_EQ(show(1, 2).type, no_cursor);
}

TEST_F(GuiCursor, OnAStretchGlyph) {
  set_local("cursor-type", Qhollow);
  // A stretch of 32 pixels, as a TAB may be shown.
  glyph *g = &row(1)->areas[area_text][0];
  const glyph saved = *g;
  g->kind = stretch_glyph;
  g->pixel_width = 32;
  g->code.stretch.height = 16, g->code.stretch.ascent = 12;
  x_stretch_cursor = false;
  show(0, 1);
  EXPECT_EQ(w->phys_cursor_width, f->column_width);
  erase();
  x_stretch_cursor = true;
  show(0, 1);
  EXPECT_EQ(w->phys_cursor_width, 32);
  erase();
  *g = saved;
  // A character glyph is as wide as itself either way.
  x_stretch_cursor = false;
  show(1, 1);
  EXPECT_EQ(w->phys_cursor_width, row(1)->areas[area_text][1].pixel_width);
}

TEST_F(GuiCursor, BoxesOnImages) {
  struct image_case {
    const char *buffer_type;
    int size;
    bool masked;
    int type;
  } cases[] = {
      {"box", 16, false, hollow_box_cursor},
      {"box", 16, true, filled_box_cursor},
      {"(box . 32)", 16, true, filled_box_cursor},
      {"(box . 32)", 64, true, hollow_box_cursor},
      {"(box . 32)", 64, false, hollow_box_cursor},
      {"(bar . 3)", 16, true, hollow_box_cursor},
      {"nil", 16, false, no_cursor},
  };
  glyph *g = &row(1)->areas[area_text][1];
  const glyph saved = *g;
  for (const image_case &c : cases) {
    erase();
    int64_t id = add_fixed_image(f, c.size, c.size, 50, 0, 0);
    image *img = image_from_id(f, id);
    img->spec = read_form("(image :type pbm)");
    img->mask = c.masked ? 7 : 0;
    g->kind = image_glyph;
    g->code.img_id = int32_t(id);
    set_local("cursor-type", read_form(c.buffer_type));
    EXPECT_EQ(show(1, 1).type, c.type) << c.buffer_type << " " << c.size << (c.masked ? " masked" : "");
    erase();
    *g = saved;
    img->spec = Qnil;
    free_fixed_image(f, id);
  }
}

TEST_F(GuiCursor, ARowPartlyUnderTheHeaderLine) {
  lay_out();
  f->visible = 1;
  Fset_window_parameter(left, Qheader_line_format, Qnil);
  Fset_buffer(buffer);
  Fset(intern("header-line-format"), build_string("header"));
  w->header_line_height = -1;
  const int top = window_header_line_height(w);
  ASSERT_GT(top, 0);
  glyph_row *r = row(1);
  r->visible_height = 10;
  glyph *g = r->areas[area_text];
  w->phys_cursor = {0, top - 6, 0, 1};
  int x, y, h;
  get_phys_cursor_geometry(w, r, g, &x, &y, &h);
  // One pixel above the first text row, as high as the part still shown plus that pixel.
  EXPECT_EQ(y, top - 1 + window_frame_top_edge(w));
  EXPECT_EQ(h, 11);
  EXPECT_EQ(x, window_box_left(w, area_text));
  EXPECT_EQ(w->phys_cursor_width, g->pixel_width);
  // Below the header the cursor stays where it is, a line high.
  w->phys_cursor = {8, top + 20, 1, 1};
  r->visible_height = r->height;
  get_phys_cursor_geometry(w, r, g, &x, &y, &h);
  EXPECT_EQ(y, top + 20 + window_frame_top_edge(w));
  EXPECT_EQ(h, 16);
  EXPECT_EQ(x, window_box_left(w, area_text) + 8);
  Fset(intern("header-line-format"), Qnil);
}

TEST_F(GuiCursor, ErasingDrawsTheGlyphBack) {
  set_local("cursor-type", Qhollow);
  show(3, 2);
  ASSERT_TRUE(w->cursor_drawn);
  recorded_drawing.clear();
  erase();
  EXPECT_FALSE(w->cursor_drawn);
  EXPECT_EQ(w->phys_cursor_type, no_cursor);
  // A hollow box: its rectangle cleared, then the glyph drawn.
  ASSERT_EQ(recorded_drawing.cleared.size(), 1u);
  EXPECT_EQ(recorded_drawing.cleared[0].x, window_box_left(w, area_text) + 24);
  EXPECT_EQ(recorded_drawing.cleared[0].y, window_frame_top_edge(w) + 32);
  EXPECT_EQ(recorded_drawing.cleared[0].width, 8);
  EXPECT_EQ(recorded_drawing.cleared[0].height, 16);
  std::vector<drawn_string> s = strings_at(32, DRAW_NORMAL_TEXT);
  ASSERT_EQ(s.size(), 1u);
  EXPECT_EQ(s[0].first, 3);
  EXPECT_EQ(s[0].codes.size(), 1u);

  // Moving the cursor erases it where it was before drawing it anew.
  set_local("cursor-type", Qbox);
  show(3, 2);
  drawn_cursor d = show(4, 5);
  EXPECT_EQ(d.type, filled_box_cursor);
  EXPECT_EQ(strings_at(32, DRAW_NORMAL_TEXT).size(), 1u);
  EXPECT_EQ(strings_at(80, DRAW_CURSOR).size(), 1u);
  EXPECT_EQ(w->phys_cursor_width, 8);
  EXPECT_EQ(w->phys_cursor.vpos, 5);
  // The same place again draws without erasing.
  show(4, 5);
  EXPECT_TRUE(strings_at(80, DRAW_NORMAL_TEXT).empty());
  // Taken off, the cursor is gone until drawn again; off twice draws nothing.
  recorded_drawing.clear();
  update_window_cursor(w, false);
  EXPECT_FALSE(w->cursor_drawn);
  EXPECT_EQ(strings_at(80, DRAW_NORMAL_TEXT).size(), 1u);
  recorded_drawing.clear();
  gui_clear_cursor(w);
  EXPECT_TRUE(recorded_drawing.strings.empty());
  gui_update_cursor(f, true);
  EXPECT_TRUE(w->cursor_drawn);
}

TEST_F(GuiCursor, ErasingInsideAHighlightRedrawsIt) {
  hl->window = left;
  hl->first_row = hl->last_row = 2, hl->first_col = 1, hl->end_col = 5;
  show_mouse_face(hl, draw_mouse_face);
  ASSERT_TRUE(coords_in_mouse_face_p(w, 3, 2));
  show(3, 2);
  recorded_drawing.clear();
  erase();
  EXPECT_FALSE(w->cursor_drawn);
  EXPECT_EQ(w->phys_cursor_type, no_cursor);
  // The whole stretch is drawn again in the mouse face, not the lone glyph.
  std::vector<drawn_string> s = strings_at(32, DRAW_MOUSE_FACE);
  ASSERT_FALSE(s.empty());
  int glyphs = 0;
  for (const drawn_string &d : s) glyphs += int(d.codes.size());
  EXPECT_EQ(s.front().first, 1);
  EXPECT_EQ(glyphs, 4);
  EXPECT_TRUE(strings_at(32, DRAW_NORMAL_TEXT).empty());
}

TEST_F(GuiCursor, PositionsTheScreenCannotShow) {
  // Outside the matrix: nothing drawn.
  recorded_drawing.clear();
  display_and_set_cursor(w, true, 0, w->current_matrix->row_count, 0, 0);
  display_and_set_cursor(w, true, w->current_matrix->dim_width, 1, 0, 0);
  EXPECT_TRUE(recorded_drawing.cursors.empty());
  // A disabled row turns the cursor off without drawing.
  show(1, 1);
  row(3)->enabled = false;
  recorded_drawing.clear();
  display_and_set_cursor(w, true, 1, 3, 8, 48);
  EXPECT_FALSE(w->cursor_drawn);
  EXPECT_TRUE(recorded_drawing.cursors.empty());
  row(3)->enabled = true;
  // A garbaged frame only records where the cursor goes.
  f->garbaged = true;
  display_and_set_cursor(w, true, 2, 4, 16, 64);
  f->garbaged = false;
  EXPECT_TRUE(recorded_drawing.cursors.empty());
  EXPECT_EQ(w->phys_cursor.vpos, 4);
  EXPECT_EQ(w->phys_cursor.hpos, 2);
  EXPECT_EQ(w->phys_cursor.y, row(4)->y);
  // An invisible frame is not drawn on.
  f->visible = 0;
  display_and_set_cursor(w, true, 1, 1, 8, 16);
  EXPECT_TRUE(recorded_drawing.cursors.empty());
  f->visible = 1;
}

}  // namespace
