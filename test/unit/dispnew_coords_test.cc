// What lies under a window pixel: buffer positions of the text area laid
// out again (short lines, right-to-left rows, the closest glyph, header
// lines), the strings of mode and header lines and of the margins, and the
// mouse positions built from them.
#include <gtest/gtest.h>

#include <string>

#include "buffer.h"
#include "element_trace.h"
#include "eval.h"
#include "lread.h"
#include "numbered_lines.h"
#include "pixel_glyphs.h"
#include "split_frame_world.h"
#include "tty_window_world.h"

namespace {

lisp_object eval_text(const char *text) { return Feval(Fcar(Fread_from_string(build_string(text), Qnil, Qnil)), Qt); }

// Rows of the current matrix: the pixel frame's cells are 8x16.
class PixelCoords : public pixel_window_test {
 protected:
  void SetUp() override {
    pixel_window_test::SetUp();
    Fset(intern("bidi-paragraph-direction"), intern("left-to-right"));
    saved_closest = mouse_prefer_closest_glyph;
  }
  void TearDown() override {
    mouse_prefer_closest_glyph = saved_closest;
    Fselect_window(saved_window, Qt);
    pixel_window_test::TearDown();
  }
  // The window showing 80 numbered lines from the top, with its mode,
  // header and tab lines as the format forms give them (nil: none).
  void show(const char *mode_line, const char *header_line, const char *tab_line) {
    const char *forms[] = {mode_line, header_line, tab_line};
    lisp_object params[] = {Qmode_line_format, Qheader_line_format, Qtab_line_format};
    for (int i = 0; i < 3; i++) {
      Fset_window_parameter(left, params[i], forms[i] ? Qnil : Qnone);
      if (forms[i]) Fset(params[i] == Qmode_line_format ? intern("mode-line-format")
                         : params[i] == Qheader_line_format ? intern("header-line-format")
                                                          : intern("tab-line-format"),
                         eval_text(forms[i]));
    }
    select_numbered_lines(80);
    show_from(1);
    if (mode_line || header_line || tab_line) {
      display_mode_lines(w);
      glyph_matrix *d = w->desired_matrix, *c = w->current_matrix;
      for (int i = 0; i < d->row_count; i++)
        if (matrix_row(d, i)->enabled) make_current(d, c, i);
      clear_glyph_matrix(d);
    }
  }
  bool saved_closest = false;
};

TEST_F(PixelCoords, TextAreaPositions) {
  show(nullptr, nullptr, nullptr);
  struct text_case {
    const char *what;
    bool closest;
    int x, y;
    int64_t pos;  // in the buffer
    int col, row, dx, dy, width;
  } cases[] = {
      {"inside a glyph", false, 8 * 3 + 2, 16 * 2 + 5, line_start(2) + 3, 3, 2, 2, 5, 8},
      {"the first glyph", false, 0, 0, line_start(0), 0, 0, 0, 0, 8},
      {"left half, closest", true, 8 * 3 + 2, 16 * 2 + 5, line_start(2) + 3, 3, 2, 2, 5, 8},
      {"right half, closest", true, 8 * 3 + 6, 16 * 2 + 5, line_start(2) + 4, 4, 2, -2, 5, 8},
      // Past the end of a short line: columns of the default width, no glyph.
      {"past the line's end", false, 8 * 20 + 3, 16 * 4, line_start(4) + 6, 20, 4, 8 * 14 + 3, 0, 0},
  };
  for (const text_case &c : cases) {
    mouse_prefer_closest_glyph = c.closest;
    posn_text p = buffer_posn_from_coords(w, c.x, c.y);
    EXPECT_TRUE(EQ(p.string, buffer)) << c.what;
    EXPECT_EQ(p.textpos, make_fixnum(c.pos)) << c.what;
    EXPECT_EQ(p.col, c.col) << c.what;
    EXPECT_EQ(p.row, c.row) << c.what;
    EXPECT_EQ(p.dx, c.dx) << c.what;
    EXPECT_EQ(p.dy, c.dy) << c.what;
    EXPECT_EQ(p.width, c.width) << c.what;
    EXPECT_EQ(p.height, c.width ? 16 : matrix_row(w->current_matrix, c.row)->height) << c.what;
  }
}

TEST_F(PixelCoords, RightToLeftRowsAreMirrored) {
  ASSERT_TRUE(load_bidi_tables());
  redisplay__inhibit_bidi = false;
  Fset(intern("bidi-paragraph-direction"), intern("right-to-left"));
  Fset(intern("bidi-display-reordering"), Qt);
  w->mode_line_height = w->header_line_height = w->tab_line_height = -1;
  Fselect_window(left, Qt);
  Fset_buffer(buffer);
  lisp_object text = build_string("\u05d0\u05d1\u05d2\nxy\n");
  Finsert(1, &text);
  adjust_frame_glyphs(f);
  show_from(1);
  ASSERT_TRUE(matrix_row(w->current_matrix, 0)->reversed);
  int width = window_box_width(w, area_text);
  // The first letter sits at the right edge, the later ones to its left;
  // the left edge lies past the line's end.
  struct rtl_case {
    int x;
    int64_t pos;
  } cases[] = {{width - 3, 1}, {width - 8 - 3, 2}, {width - 16 - 1, 3}, {2, 4}};
  for (const rtl_case &c : cases) {
    posn_text p = buffer_posn_from_coords(w, c.x, 5);
    EXPECT_EQ(p.textpos, make_fixnum(c.pos)) << c.x;
    EXPECT_EQ(p.row, 0) << c.x;
  }
  EXPECT_EQ(buffer_posn_from_coords(w, width - 3, 5).col, 0);
  EXPECT_EQ(buffer_posn_from_coords(w, 2, 5).width, 0);
}

TEST_F(PixelCoords, HeaderAndTabLineRowsAreSkipped) {
  show(nullptr, "\"HEAD\"", "\"TABS\"");
  int top = window_tab_line_height(w) + window_header_line_height(w);
  ASSERT_GT(top, 0);
  posn_text p = buffer_posn_from_coords(w, 8 + 1, top + 16 + 2);
  EXPECT_EQ(p.textpos, make_fixnum(line_start(1) + 1));
  EXPECT_EQ(p.row, 1);
  EXPECT_EQ(p.dy, 2);
  // The glyph found is that of matrix row 3 (after the tab and header lines).
  EXPECT_EQ(p.width, matrix_row(w->current_matrix, 3)->areas[area_text][1].pixel_width);

  // The header line of a window with a tab line is its second row.
  posn_text h = mode_line_string(w, hit_header_line, 8 * 2 + 3, matrix_row(w->current_matrix, 1)->y + 4);
  ASSERT_TRUE(STRINGP(h.string));
  EXPECT_EQ(Fequal(h.string, build_string("HEAD")), Qt);
  EXPECT_EQ(h.string_pos, 2);
  EXPECT_EQ(h.col, 2);
  EXPECT_EQ(h.dx, 3);
  EXPECT_EQ(h.dy, 4);
  EXPECT_EQ(h.row, -1);
  posn_text t = mode_line_string(w, hit_tab_line, 8 * 1, 1);
  EXPECT_EQ(Fequal(t.string, build_string("TABS")), Qt);
  EXPECT_EQ(t.string_pos, 1);
  EXPECT_EQ(t.row, -2);
}

TEST_F(PixelCoords, ModeLineStrings) {
  show("(list (propertize \"AB\" 'help-echo \"ab\") \"CD\")", nullptr, nullptr);
  glyph_matrix *m = w->current_matrix;
  glyph_row *mode = matrix_row(m, m->row_count - 1);
  ASSERT_TRUE(mode->enabled && mode->mode_line);
  struct mode_case {
    int x;
    const char *string;  // null: none
    int pos, col, dx, width;
  } cases[] = {{1, "AB", 0, 0, 1, 8}, {8 + 7, "AB", 1, 1, 7, 8}, {8 * 3, "CD", 1, 3, 0, 8},
               {8 * 60 + 5, nullptr, 0, 60, 0, 0}};
  for (const mode_case &c : cases) {
    posn_text p = mode_line_string(w, hit_mode_line, c.x, mode->y + 3);
    if (c.string) {
      ASSERT_TRUE(STRINGP(p.string)) << c.x;
      EXPECT_EQ(Fequal(p.string, build_string(c.string)), Qt) << c.x;
      EXPECT_EQ(p.string_pos, c.pos) << c.x;
      EXPECT_EQ(p.height, 16) << c.x;
    } else {
      EXPECT_TRUE(NILP(p.string)) << c.x;
      EXPECT_EQ(p.height, mode->height) << c.x;
    }
    EXPECT_EQ(p.col, c.col) << c.x;
    EXPECT_EQ(p.dx, c.dx) << c.x;
    EXPECT_EQ(p.dy, 3) << c.x;
    EXPECT_EQ(p.width, c.width) << c.x;
  }
  // A row that is not a mode line gives nothing.
  mode->mode_line = false;
  posn_text none = mode_line_string(w, hit_mode_line, 1, mode->y + 3);
  EXPECT_TRUE(NILP(none.string));
  EXPECT_EQ(none.width, 0);
  EXPECT_EQ(none.col, 0);
  mode->mode_line = true;
}

TEST_F(PixelCoords, MarginStrings) {
  set_window_margins(w, make_fixnum(3), make_fixnum(2));
  select_numbered_lines(80);
  eval_text("(let ((o (make-overlay 8 9)))"
            "  (overlay-put o 'before-string (propertize \" \" 'display '((margin left-margin) \"LM\")))"
            "  (overlay-put o 'after-string (propertize \" \" 'display '((margin right-margin) \"R\"))))");
  show_from(1);
  int lm = window_box_left_offset(w, area_left_margin);
  int rm = window_box_left_offset(w, area_right_margin);
  struct margin_case {
    window_hit_part part;
    int x;
    const char *string;  // null: none
    int pos, col;
  } cases[] = {{hit_left_margin, lm + 9, "LM", 1, 1},
               {hit_left_margin, lm + 17, nullptr, 0, 2},
               {hit_right_margin, rm + 3, "R", 0, 0}};
  for (const margin_case &c : cases) {
    posn_text p = marginal_area_string(w, c.part, c.x, 16 + 5);
    if (c.string) {
      ASSERT_TRUE(STRINGP(p.string)) << c.x;
      EXPECT_EQ(Fequal(p.string, build_string(c.string)), Qt) << c.x;
      EXPECT_EQ(p.string_pos, c.pos) << c.x;
      EXPECT_EQ(p.width, 8) << c.x;
    } else {
      EXPECT_TRUE(NILP(p.string)) << c.x;
      EXPECT_EQ(p.width, 0) << c.x;
    }
    EXPECT_EQ(p.col, c.col) << c.x;
    EXPECT_EQ(p.row, 1) << c.x;
    EXPECT_EQ(p.dy, 5) << c.x;
  }
}

TEST_F(PixelCoords, MousePositionsOfTheTextArea) {
  show(nullptr, nullptr, nullptr);
  // (WINDOW AREA (X . Y) TIME OBJECT POS (COL . ROW) IMAGE (DX . DY) (W . H))
  lisp_object p = Fposn_at_x_y(make_fixnum(8 * 2 + 3), make_fixnum(16 * 5 + 1), left, Qnil);
  EXPECT_TRUE(EQ(Fnth(make_fixnum(0), p), left));
  EXPECT_EQ(Fnth(make_fixnum(5), p), make_fixnum(line_start(5) + 2));
  EXPECT_EQ(Fequal(Fnth(make_fixnum(6), p), Fcons(make_fixnum(2), make_fixnum(5))), Qt);
  EXPECT_EQ(Fequal(Fnth(make_fixnum(8), p), Fcons(make_fixnum(3), make_fixnum(1))), Qt);
  EXPECT_EQ(Fequal(Fnth(make_fixnum(9), p), Fcons(make_fixnum(8), make_fixnum(16))), Qt);
  Fgoto_char(make_fixnum(line_start(3) + 4));
  lisp_object q = Fposn_at_point(Qnil, left);
  EXPECT_EQ(Fnth(make_fixnum(5), q), make_fixnum(line_start(3) + 4));
  EXPECT_EQ(Fequal(Fnth(make_fixnum(6), q), Fcons(make_fixnum(4), make_fixnum(3))), Qt);
}

// A text terminal: every cell is one pixel of the position functions.
class TtyCoords : public tty_window_test {};

TEST_F(TtyCoords, PositionsOfATextTerminalWindow) {
  lisp("(progn (erase-buffer) (insert \"hello\\nworld wide\\nend\") (goto-char 9))");
  Fset_window_buffer(f->selected_window, Fcurrent_buffer(), Qnil);
  Fset_window_start(f->selected_window, make_fixnum(1), Qnil);
  lisp("(redisplay t)");
  struct tty_case {
    int x, y;
    int64_t pos;
    int col, row;
  } cases[] = {{2, 1, 9, 2, 1}, {0, 0, 1, 0, 0}, {15, 1, 17, 15, 1}, {1, 2, 19, 1, 2}};
  for (const tty_case &c : cases) {
    lisp_object p = Fposn_at_x_y(make_fixnum(c.x), make_fixnum(c.y), f->selected_window, Qnil);
    EXPECT_EQ(Fnth(make_fixnum(5), p), make_fixnum(c.pos)) << c.x << "," << c.y;
    EXPECT_EQ(Fequal(Fnth(make_fixnum(6), p), Fcons(make_fixnum(c.col), make_fixnum(c.row))), Qt)
        << c.x << "," << c.y;
  }
  lisp_object q = Fposn_at_point(Qnil, Qnil);
  EXPECT_EQ(Fnth(make_fixnum(5), q), make_fixnum(9));
  EXPECT_EQ(Fequal(Fnth(make_fixnum(6), q), Fcons(make_fixnum(2), make_fixnum(1))), Qt);
}

}  // namespace
