// The mouse highlight record on a window-system frame of fixed pixel
// metrics: clearing and cancelling it, which glyphs lie inside a stretch,
// the stretch found for a buffer range, and the width a glyph gains or
// loses in the mouse face.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "buffer.h"
#include "lread.h"
#include "face.h"
#include "numbered_lines.h"
#include "pixel_glyphs.h"
#include "recording_interface.h"
#include "split_frame_world.h"
#include "terminal.h"

namespace {

std::vector<lisp_object> cursors_set;
void recording_define_frame_cursor(frame *, lisp_object cursor) { cursors_set.push_back(cursor); }

class MouseRecord : public pixel_window_test {
 protected:
  void SetUp() override {
    pixel_window_test::SetUp();
    Fset(intern("bidi-paragraph-direction"), intern("left-to-right"));
    select_numbered_lines(80);
    clear_glyph_matrix(w->desired_matrix);
    ASSERT_EQ(try_window(left, {1, 1}, 0), 1);
    for (int i = 0; i < w->desired_matrix->row_count; i++)
      if (matrix_row(w->desired_matrix, i)->enabled) make_current(w->desired_matrix, w->current_matrix, i);
    clear_glyph_matrix(w->desired_matrix);
    w->window_end_valid = true;
    saved_cursor = fixed_metrics_interface.define_frame_cursor;
    fixed_metrics_interface.define_frame_cursor = recording_define_frame_cursor;
    cursors_set.clear();
    hl = frame_mouse_highlight(f);
    ASSERT_NE(hl, nullptr);
    *hl = mouse_highlight_info{};
    hl->mouse_frame = f;
  }
  void TearDown() override {
    *hl = mouse_highlight_info{};
    fixed_metrics_interface.define_frame_cursor = saved_cursor;
    Fselect_window(saved_window, Qt);
    pixel_window_test::TearDown();
  }
  // A stretch of LEFT from column FIRST_COL of row FIRST_ROW to just before
  // END_COL of LAST_ROW.
  void stretch(int first_row, int first_col, int last_row, int end_col) {
    hl->window = left;
    hl->first_row = first_row, hl->first_col = first_col, hl->last_row = last_row, hl->end_col = end_col;
  }
  std::vector<bool> row_flags() const {
    std::vector<bool> out;
    for (int i = 0; i < w->current_matrix->row_count; i++) out.push_back(matrix_row(w->current_matrix, i)->mouse_face);
    return out;
  }
  bool emptied() const {
    return NILP(hl->window) && NILP(hl->overlay) && hl->first_row == -1 && hl->first_col == -1 &&
           hl->last_row == -1 && hl->end_col == -1;
  }
  void (*saved_cursor)(frame *, lisp_object) = nullptr;
  mouse_highlight_info *hl = nullptr;
};

TEST_F(MouseRecord, ClearingDrawsOnlyAShownStretch) {
  // An empty record: nothing drawn, nothing answered.
  std::vector<bool> before = row_flags();
  EXPECT_FALSE(clear_mouse_face(hl));
  EXPECT_TRUE(cursors_set.empty());
  EXPECT_EQ(row_flags(), before);

  // A shown stretch: drawn in the mouse face, then back as text.
  stretch(2, 1, 3, 4);
  show_mouse_face(hl, draw_mouse_face);
  EXPECT_TRUE(matrix_row(w->current_matrix, 2)->mouse_face);
  EXPECT_TRUE(matrix_row(w->current_matrix, 3)->mouse_face);
  EXPECT_FALSE(matrix_row(w->current_matrix, 4)->mouse_face);
  ASSERT_EQ(cursors_set.size(), 1u);
  EXPECT_TRUE(EQ(cursors_set[0], intern("hand")));
  EXPECT_TRUE(clear_mouse_face(hl));
  EXPECT_FALSE(matrix_row(w->current_matrix, 2)->mouse_face);
  EXPECT_FALSE(matrix_row(w->current_matrix, 3)->mouse_face);
  ASSERT_EQ(cursors_set.size(), 2u);
  EXPECT_TRUE(EQ(cursors_set[1], intern("text")));
  EXPECT_TRUE(emptied());

  // A hidden stretch is neither drawn nor undrawn, but still forgotten.
  stretch(2, 1, 3, 4);
  show_mouse_face(hl, draw_mouse_face);
  hl->hidden = true;
  cursors_set.clear();
  before = row_flags();
  EXPECT_FALSE(clear_mouse_face(hl));
  EXPECT_TRUE(cursors_set.empty());
  EXPECT_EQ(row_flags(), before);
  EXPECT_TRUE(emptied());
  // Shown while hidden, the mouse face is not drawn either.
  stretch(5, 0, 5, 3);
  show_mouse_face(hl, draw_mouse_face);
  EXPECT_FALSE(matrix_row(w->current_matrix, 5)->mouse_face);
}

TEST_F(MouseRecord, RowsPastTheMatrixDrawNothing) {
  // A record left over from a taller window names rows that are gone.
  stretch(2, 0, w->current_matrix->row_count, 3);
  std::vector<bool> before = row_flags();
  show_mouse_face(hl, draw_mouse_face);
  EXPECT_EQ(row_flags(), before);
}

TEST_F(MouseRecord, GlyphsInsideAStretch) {
  struct probe {
    int hpos, vpos;
    bool inside;
  };
  // A left-to-right stretch from column 5 of row 2 to column 3 of row 4.
  stretch(2, 5, 4, 4);
  for (probe p : std::vector<probe>{{4, 2, false}, {5, 2, true}, {40, 2, true}, {0, 3, true}, {49, 3, true},
                                    {3, 4, true}, {4, 4, false}, {0, 1, false}, {0, 5, false}})
    EXPECT_EQ(coords_in_mouse_face_p(w, p.hpos, p.vpos), p.inside) << p.hpos << "," << p.vpos;
  // Of two rows, the first from its column on and the last up to its end.
  stretch(2, 5, 3, 4);
  for (probe p : std::vector<probe>{{5, 2, true}, {30, 2, true}, {4, 2, false}, {3, 3, true}, {4, 3, false}})
    EXPECT_EQ(coords_in_mouse_face_p(w, p.hpos, p.vpos), p.inside) << p.hpos << "," << p.vpos;
  // One right-to-left row: the columns are mirrored.
  matrix_row(w->current_matrix, 6)->reversed = true;
  stretch(6, 8, 6, 3);
  for (probe p : std::vector<probe>{{8, 6, true}, {4, 6, true}, {3, 6, false}, {9, 6, false}})
    EXPECT_EQ(coords_in_mouse_face_p(w, p.hpos, p.vpos), p.inside) << p.hpos << "," << p.vpos;
  matrix_row(w->current_matrix, 6)->reversed = false;
  // Another window holds none of it.
  stretch(2, 5, 4, 4);
  EXPECT_FALSE(coords_in_mouse_face_p(XWINDOW(right), 6, 3));
}

TEST_F(MouseRecord, TheStretchOfABufferRange) {
  // Each case: the range, and the record it gives in the rows of 7-character lines.
  struct range_case {
    int64_t start, end;
    int first_row, first_col, last_row, end_col;
    bool past_end;
  } cases[] = {
      {line_start(3) + 2, line_start(3) + 5, 3, 2, 3, 5, false},  // within one line
      {line_start(3) + 4, line_start(5) + 2, 3, 4, 5, 2, false},  // over three rows
      {line_start(3), line_start(79) + 3, 3, 0, -1, -1, true},    // beyond the last row shown
  };
  for (const range_case &c : cases) {
    *hl = mouse_highlight_info{};
    hl->mouse_frame = f;
    mouse_face_from_buffer_pos(left, hl, c.start, c.start, c.end, Qnil, Qnil, Qnil);
    std::string what = std::to_string(c.start) + "-" + std::to_string(c.end);
    EXPECT_TRUE(EQ(hl->window, left)) << what;
    EXPECT_EQ(hl->first_row, c.first_row) << what;
    EXPECT_EQ(hl->first_col, c.first_col) << what;
    EXPECT_EQ(hl->first_x, 8 * c.first_col) << what;
    EXPECT_EQ(hl->past_end, c.past_end) << what;
    if (c.past_end) {
      EXPECT_EQ(hl->last_row, w->window_end_vpos) << what;
    } else {
      EXPECT_EQ(hl->last_row, c.last_row) << what;
      EXPECT_EQ(hl->end_col, c.end_col) << what;
      EXPECT_EQ(hl->end_x, 8 * c.end_col) << what;
    }
    EXPECT_TRUE(matrix_row(w->current_matrix, c.first_row)->mouse_face) << what;
    clear_mouse_face(hl);
  }
}

TEST_F(MouseRecord, CancellingOnResizeForgetsWithoutDrawing) {
  stretch(2, 1, 3, 4);
  show_mouse_face(hl, draw_mouse_face);
  hl->mouse_x = 30, hl->mouse_y = 40, hl->past_end = hl->defer = true;
  cursors_set.clear();
  std::vector<bool> before = row_flags();
  cancel_mouse_face(f);
  EXPECT_TRUE(emptied());
  EXPECT_EQ(hl->mouse_frame, nullptr);
  EXPECT_EQ(hl->mouse_x, 0);
  EXPECT_FALSE(hl->past_end || hl->defer || hl->hidden);
  EXPECT_TRUE(cursors_set.empty());
  EXPECT_EQ(row_flags(), before);
  // With no highlight there is nothing to forget: the mouse position stays.
  hl->mouse_frame = f, hl->mouse_x = 30;
  cancel_mouse_face(f);
  EXPECT_EQ(hl->mouse_x, 30);
  EXPECT_EQ(hl->mouse_frame, f);
}

class MouseFaceWidth : public pixel_window_test {};

TEST_F(MouseFaceWidth, BoxLinesDrawnAtTheGlyphsSides) {
  // Each case: the glyph's box edges, a slice of SLICE_WIDTH from SLICE_X
  // of an image 40 wide (-1: a character), a reversed row, the two faces'
  // box-line widths (0: no box) and the change in width.
  int64_t image_id = add_fixed_image(f, 40, 30, 50, 0, 0);
  struct width_case {
    bool left, right;
    int slice_x, slice_width;
    bool reversed;
    int own, mouse, change;
  } cases[] = {
      {true, true, -1, 0, false, 2, 0, -4},  // a box of 2 the mouse face lacks
      {true, false, -1, 0, false, 2, 3, 1},
      {false, false, -1, 0, false, 2, 3, 0},  // no edges: nothing changes
      {true, true, -1, 0, false, 0, 1, 2},
      {true, true, -1, 0, false, -1, -1, 0},  // negative widths count as none
      {true, true, 0, 40, false, 2, 0, -4},   // the whole image: both lines
      {true, false, 0, 20, false, 2, 0, -2},  // the slice at the image's left edge
      {true, true, 0, 20, false, 2, 0, -2},   // short of the right edge: no right line
      {true, false, 5, 10, false, 2, 0, 0},   // a middle slice draws no line
      {true, true, 20, 20, false, 2, 0, -2},  // at the right edge: its right line only
      {false, true, 5, 10, true, 2, 0, 0},    // mirrored: its right line is the image's left
      {false, true, 0, 20, true, 2, 0, -2},
      {true, false, 20, 20, true, 2, 0, -2},  // mirrored: the image's right edge is its left line
  };
  for (const width_case &c : cases) {
    glyph g{};
    g.kind = c.slice_x < 0 ? char_glyph : image_glyph;
    if (c.slice_x >= 0) g.code.img_id = int32_t(image_id);
    g.slice.img.x = int16_t(c.slice_x < 0 ? 0 : c.slice_x);
    g.slice.img.width = int16_t(c.slice_width);
    g.box_left_edge = c.left, g.box_right_edge = c.right;
    glyph_row row{};
    row.reversed = c.reversed;
    face own{}, mouse{};
    own.box = c.own != 0, own.box_vertical_width = c.own;
    mouse.box = c.mouse != 0, mouse.box_vertical_width = c.mouse;
    EXPECT_EQ(adjust_glyph_width_for_mouse_face(&g, &row, w, &own, &mouse), c.change)
        << c.left << c.right << " slice " << c.slice_x << "+" << c.slice_width << " reversed " << c.reversed << " "
        << c.own << "/" << c.mouse;
  }
  free_fixed_image(f, image_id);
}

}  // namespace
