// Glyph strings and drawing through the recording interface: how rows are
// cut into strings, background widths, overhangs redrawn in front of and
// behind a glyph with their clips, cursor-mode and header-line clipping,
// clearing to the end of a line, and the cursor painted over.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "alloc.h"
#include "buffer.h"
#include "dispnew.h"
#include "element_trace.h"
#include "eval.h"
#include "font.h"
#include "frame.h"
#include "frame_world.h"
#include "globals.h"
#include "iterator.h"
#include "lread.h"
#include "recording_interface.h"
#include "terminal.h"
#include "window.h"
#include "xdisp.h"
#include "xfaces.h"

namespace {

lisp_object eval_form(const char *text) {
  return Feval(Fcar(Fread_from_string(build_string(text), Qnil, Qnil)), Qt);
}

class GuiDraw : public window_world_test {
 protected:
  void SetUp() override {
    window_world_test::SetUp();
    static terminal *t = test_terminal(terminal_x_window, "draw-test-x");
    f = select_recording_frame(t);
    w = window_showing("");
    adjust_frame_glyphs(f);
    iterator_on_window(&it, w, 1);  // realizes the basic faces
    left = window_box_left(w, area_text);
    top = w->pixel_top + FRAME_INTERNAL_BORDER_WIDTH(f);
  }
  void TearDown() override {
    restore_cell_font_metrics();
    Fselect_window(saved_window, Qt);
    window_world_test::TearDown();
  }
  // Row 0 of W's current matrix holding the characters of TEXT (UTF-32), in
  // FACES[i] (default face when absent), with metrics finished.
  glyph_row *row_of(const std::u32string &text, const std::vector<int> &faces = {},
                    const std::vector<int> &voffsets = {}) {
    glyph_row *row = matrix_row(w->current_matrix, 0);
    clear_glyph_row(row);
    prepare_desired_row(w, row, false);
    iterator_on_window(&it, w, 1, row);
    for (size_t i = 0; i < text.size(); i++) {
      it.kind = element_char;
      it.ch = it.char_to_display = int(text[i]);
      it.face_id = i < faces.size() ? faces[i] : DEFAULT_FACE_ID;
      it.voffset = int16_t(i < voffsets.size() ? voffsets[i] : 0);
      it.object = w->contents;
      it.position = {int64_t(i) + 1, int64_t(i) + 1};
      produce_element_glyphs(&it);
    }
    compute_line_metrics(&it);
    row->y = 0;
    row->enabled = row->shows_text = true;
    return row;
  }
  int draw(glyph_row *row, int start, int end, int hl = DRAW_NORMAL_TEXT, int x = -1) {
    recorded_drawing.clear();
    if (x < 0) {
      x = 0;
      for (int i = 0; i < start; i++) x += row->areas[area_text][i].pixel_width;
    }
    block_input();
    int reached = draw_glyphs(w, x, row, area_text, start, end, hl, 0);
    unblock_input();
    return reached;
  }
  const std::vector<drawn_string> &strings() const { return recorded_drawing.strings; }
  int named_face(const char *name, const char *attrs) {
    eval_form((std::string("(progn (internal-make-lisp-face '") + name + " (selected-frame))" +
               " (internal-set-lisp-face-attribute '" + name + " " + attrs + " (selected-frame)))")
                  .c_str());
    iterator_on_window(&it, w, 1);  // the faces realized before the change are freed here
    return lookup_named_face(w, f, intern(name), true);
  }
  frame *f = nullptr;
  window *w = nullptr;
  display_iterator it;
  int left = 0, top = 0;
};

TEST_F(GuiDraw, RunsSplitByFaceAndVerticalOffset) {
  int bold = named_face("draw-test-red", ":foreground \"red\"");
  glyph_row *row = row_of(U"abcdeg", {0, 0, bold, bold, 0, 0}, {0, 0, 0, 0, 0, -3});
  int reached = draw(row, 0, 6);
  EXPECT_EQ(reached, 48);
  ASSERT_EQ(strings().size(), 4u);
  const struct {
    int first, x, width, face, ybase_shift;
    std::vector<uint32_t> codes;
  } expect[] = {
      {0, 0, 16, 0, 0, {'a', 'b'}},
      {2, 16, 16, bold, 0, {'c', 'd'}},
      {4, 32, 8, 0, 0, {'e'}},
      {5, 40, 8, 0, -3, {'g'}},  // raised: a string of its own, its baseline moved
  };
  for (size_t i = 0; i < 4; i++) {
    const drawn_string &s = strings()[i];
    EXPECT_EQ(s.first, expect[i].first) << i;
    EXPECT_EQ(s.x, left + expect[i].x) << i;
    EXPECT_EQ(s.width, expect[i].width) << i;
    EXPECT_EQ(s.background_width, expect[i].width) << i;
    EXPECT_EQ(s.face_id, expect[i].face) << i;
    EXPECT_EQ(s.codes, expect[i].codes) << i;
    EXPECT_EQ(s.y, top) << i;
    EXPECT_EQ(s.ybase, top + row->ascent + expect[i].ybase_shift) << i;
    EXPECT_EQ(s.hl, DRAW_NORMAL_TEXT) << i;
    EXPECT_EQ(s.overlaps, 0) << i;
    ASSERT_EQ(s.clips.size(), 1u) << i;
    EXPECT_EQ(s.clips[0].x, left) << i;
    EXPECT_EQ(s.clips[0].width, window_box_width(w, area_text)) << i;
  }
  // Empty and inverted ranges draw nothing and return their x.
  EXPECT_EQ(draw(row, 3, 3, DRAW_NORMAL_TEXT, 24), 24);
  EXPECT_EQ(draw(row, 5, 2, DRAW_NORMAL_TEXT, 40), 40);
  EXPECT_TRUE(strings().empty());
}

TEST_F(GuiDraw, PaddingMissingGlyphsAndRawBytes) {
  glyph_row *row = row_of({U'a', char32_t(zero_width_char), U'b', char32_t(missing_glyph_char),
                           char32_t(BYTE8_TO_CHAR(0x80))});
  draw(row, 0, 5);
  ASSERT_EQ(strings().size(), 4u);
  // The padded glyph after 'a' still belongs to its string, and ends it.
  EXPECT_EQ(strings()[0].codes, (std::vector<uint32_t>{'a', uint32_t(zero_width_char)}));
  EXPECT_EQ(strings()[0].width, 9);
  EXPECT_FALSE(strings()[0].padding);
  EXPECT_EQ(strings()[1].codes, (std::vector<uint32_t>{'b'}));
  // A glyph the font lacks is drawn alone, as a box of the frame's font.
  EXPECT_TRUE(strings()[2].font_not_found);
  EXPECT_EQ(strings()[2].codes, (std::vector<uint32_t>{0}));
  EXPECT_FALSE(strings()[1].font_not_found);
  // A raw byte is its byte.
  EXPECT_EQ(strings()[3].codes, (std::vector<uint32_t>{0x80}));
}

TEST_F(GuiDraw, BackgroundWidthsAtTheEndOfAFilledLine) {
  glyph_row *row = row_of(U"ab");
  int last_x = left + window_box_width(w, area_text);
  const struct {
    bool fill;
    int hl;
    int background;
    bool extends;
  } cases[] = {
      {false, DRAW_NORMAL_TEXT, 16, false},
      {true, DRAW_NORMAL_TEXT, last_x - left + 1, true},
      {true, DRAW_IMAGE_RAISED, last_x - left + 1, true},
      {true, DRAW_CURSOR, 16, false},
      {false, DRAW_MOUSE_FACE, last_x - left + 1, true},
  };
  for (const auto &c : cases) {
    row->face_to_edge = c.fill;
    draw(row, 0, 2, c.hl);
    ASSERT_EQ(strings().size(), 1u) << c.hl;
    EXPECT_EQ(strings()[0].background_width, c.background) << c.fill << " " << c.hl;
    EXPECT_EQ(strings()[0].extends_to_end_of_line, c.extends) << c.fill << " " << c.hl;
  }
  // A string that is not the row's last does not extend.
  row->face_to_edge = true;
  draw(row, 0, 1);
  EXPECT_EQ(strings()[0].background_width, 8);
}

TEST_F(GuiDraw, ACompositionNeedingTwoFacesIsTwoStringsAtOneX) {
  // 'a' in the default face, the e-acute in whatever face has it: two pieces.
  eval_form("(progn (insert \"a\\u00e9b\") (compose-region-internal 1 3))");
  glyph_row *row = matrix_row(w->current_matrix, 0);
  clear_glyph_row(row);
  prepare_desired_row(w, row, false);
  iterator_on_window(&it, w, 1, row);
  while (get_next_display_element(&it) && it.current.pos.charpos < 4) {
    produce_element_glyphs(&it);
    set_iterator_to_next(&it, true);
  }
  compute_line_metrics(&it);
  row->enabled = row->shows_text = true;
  ASSERT_EQ(row->area_used[area_text], 2);
  ASSERT_EQ(row->areas[area_text][0].kind, composition_glyph);
  int width = row->areas[area_text][0].pixel_width;
  int reached = draw(row, 0, 2);
  EXPECT_EQ(reached, width + 8);
  ASSERT_EQ(strings().size(), 3u);
  const drawn_string &first = strings()[0], &second = strings()[1];
  EXPECT_EQ(first.x, left);
  EXPECT_EQ(second.x, left);
  EXPECT_EQ(first.cmp_from, 0);
  EXPECT_EQ(first.cmp_to, 1);
  EXPECT_EQ(second.cmp_from, 1);
  EXPECT_EQ(second.cmp_to, 2);
  EXPECT_NE(first.face_id, second.face_id);
  EXPECT_EQ(first.background_width, width);  // only the first piece fills the background
  EXPECT_EQ(second.background_width, 0);
  EXPECT_EQ(strings()[2].x, left + width);
  EXPECT_EQ(strings()[2].codes, (std::vector<uint32_t>{'b'}));
}

TEST_F(GuiDraw, AGlyphWithInkOnBothSidesRedrawsItsNeighbours) {
  // f (3 right of its box) b j (2 left) j d: drawing the first j alone.
  glyph_row *row = row_of(U"fbjjd");
  ASSERT_TRUE(row->has_overlapping_glyphs);
  int reached = draw(row, 2, 3);
  EXPECT_EQ(reached, 24);
  // In order: f (its right ink reaches into b, foreground only), b (under
  // j's left ink, redrawn whole), j itself, then the next j (whose left ink
  // reaches back into the first), foreground only.
  const struct {
    int first, x;
    bool filled;
  } expect[] = {{0, 0, true}, {1, 8, false}, {2, 16, false}, {3, 24, true}};
  ASSERT_EQ(strings().size(), 4u);
  for (size_t i = 0; i < 4; i++) {
    const drawn_string &s = strings()[i];
    EXPECT_EQ(s.first, expect[i].first) << i;
    EXPECT_EQ(s.x, left + expect[i].x) << i;
    EXPECT_EQ(s.background_filled, expect[i].filled) << i;
    EXPECT_TRUE(s.clipped_head && s.clipped_tail) << i;
    // Everything is clipped to b's left edge and j's right one.
    ASSERT_EQ(s.clips.size(), 1u) << i;
    EXPECT_EQ(s.clips[0].x, left + 8) << i;
    EXPECT_EQ(s.clips[0].width, 16) << i;
  }
  // A row without the overlapping flag draws the glyph alone.
  row->has_overlapping_glyphs = false;
  draw(row, 2, 3);
  ASSERT_EQ(strings().size(), 1u);
  EXPECT_FALSE(strings()[0].clipped_head);
}

TEST_F(GuiDraw, OverhangsOfGlyphs) {
  glyph_row *row = row_of(U"afj");
  const struct {
    int index;
    bool overstrike;
    int left, right;
  } cases[] = {
      {0, false, 0, 0}, {0, true, 0, 1},  // an overstruck glyph draws one pixel more
      {1, false, 0, 3}, {1, true, 0, 4},
      {2, false, 2, 0},
  };
  face *fc = FACE_FROM_ID_OR_NULL(f, DEFAULT_FACE_ID);
  for (const auto &c : cases) {
    fc->overstrike = c.overstrike;
    int l = -1, r = -1;
    gui_get_glyph_overhangs(row->areas[area_text] + c.index, f, &l, &r);
    EXPECT_EQ(l, c.left) << c.index << c.overstrike;
    EXPECT_EQ(r, c.right) << c.index << c.overstrike;
  }
  fc->overstrike = false;
}

TEST_F(GuiDraw, OverhangsOfStaticCompositions) {
  // The overstrike pixel decides whether a composition overhangs, but is
  // not counted in the overhang.
  eval_form("(progn (insert \"af\") (compose-region-internal 1 2) (compose-region-internal 2 3))");
  glyph_row *row = matrix_row(w->current_matrix, 0);
  clear_glyph_row(row);
  prepare_desired_row(w, row, false);
  iterator_on_window(&it, w, 1, row);
  while (get_next_display_element(&it) && it.current.pos.charpos < 3) {
    produce_element_glyphs(&it);
    set_iterator_to_next(&it, true);
  }
  ASSERT_EQ(row->area_used[area_text], 2);
  const struct {
    int index;
    bool overstrike;
    int right;
  } cases[] = {{0, false, 0}, {0, true, 0}, {1, false, 3}, {1, true, 3}};
  face *fc = FACE_FROM_ID_OR_NULL(f, int(row->areas[area_text][0].face_id));
  ASSERT_NE(fc, nullptr);
  for (const auto &c : cases) {
    ASSERT_EQ(row->areas[area_text][c.index].kind, composition_glyph);
    fc->overstrike = c.overstrike;
    int l = -1, r = -1;
    gui_get_glyph_overhangs(row->areas[area_text] + c.index, f, &l, &r);
    EXPECT_EQ(l, 0) << c.index << c.overstrike;
    EXPECT_EQ(r, c.right) << c.index << c.overstrike;
  }
  fc->overstrike = false;
}

TEST_F(GuiDraw, CursorModeClipsToTheGlyphsBox) {
  // A row 36 high (as a taller font would make it); the cursor on 'a' keeps to its 16.
  glyph_row *row = row_of({U'a', char32_t(metric_tall_char)});
  row->height = row->visible_height = 36;
  row->ascent = 28;
  draw(row, 0, 1, DRAW_CURSOR);
  ASSERT_EQ(strings().size(), 1u);
  ASSERT_EQ(strings()[0].clips.size(), 1u);
  glyph_string_rect r = strings()[0].clips[0];
  EXPECT_EQ(r.x, left);
  EXPECT_EQ(r.width, 8);
  EXPECT_EQ(r.y, top + 16);  // baseline 28, plus 4 below it, less 16
  EXPECT_EQ(r.height, 16);
  // Drawn normally, the whole row's height.
  draw(row, 0, 1);
  EXPECT_EQ(strings()[0].clips[0].y, top);
  EXPECT_EQ(strings()[0].clips[0].height, 36);
  // Near the window's bottom the glyph is clipped to its lowest h pixels.
  row->y = window_text_bottom_y(w) - 20;
  row->visible_height = 20;
  draw(row, 1, 2, DRAW_CURSOR);
  ASSERT_EQ(strings().size(), 1u);
  r = strings()[0].clips[0];
  EXPECT_EQ(r.y, top + window_text_bottom_y(w) - 16);
  EXPECT_EQ(r.height, 16);
}

TEST_F(GuiDraw, ARowUnderTheHeaderLineIsClippedAtItsLowerEdge) {
  eval_form("(setq header-line-format \"head\")");
  w->header_line_height = 16;
  glyph_row *row = row_of(U"ab");
  row->y = 10;  // partly behind the 16-pixel header line
  row->visible_height = 10;
  draw(row, 0, 2);
  ASSERT_EQ(strings().size(), 1u);
  ASSERT_EQ(strings()[0].clips.size(), 1u);
  EXPECT_EQ(strings()[0].clips[0].y, top + 16);
  EXPECT_EQ(strings()[0].clips[0].height, 10);
  eval_form("(kill-local-variable 'header-line-format)");
  w->header_line_height = -1;
}

TEST_F(GuiDraw, ClearingToTheEndOfALine) {
  glyph_row *row = row_of(U"ab");
  w->output_cursor = {16, 0, 2, 0};
  recorded_drawing.clear();
  gui_clear_end_of_line(w, row, area_text, 0);
  EXPECT_TRUE(recorded_drawing.cleared.empty());
  gui_clear_end_of_line(w, row, area_text, -1);
  ASSERT_EQ(recorded_drawing.cleared.size(), 1u);
  cleared_rect c = recorded_drawing.cleared[0];
  EXPECT_EQ(c.x, left + 16);
  EXPECT_EQ(c.width, window_box_width(w, area_text) - 16);
  EXPECT_EQ(c.y, top);
  EXPECT_EQ(c.height, row->height);
  // A limit beyond the area is the area's end; one at the cursor clears nothing.
  recorded_drawing.clear();
  gui_clear_end_of_line(w, row, area_text, 100000);
  ASSERT_EQ(recorded_drawing.cleared.size(), 1u);
  EXPECT_EQ(recorded_drawing.cleared[0].width, window_box_width(w, area_text) - 16);
  recorded_drawing.clear();
  gui_clear_end_of_line(w, row, area_text, 16);
  EXPECT_TRUE(recorded_drawing.cleared.empty());
}

TEST_F(GuiDraw, WritingAndInsertingAdvanceTheOutputCursor) {
  glyph_row *row = row_of(U"abWd");
  w->output_cursor = {8, 0, 1, 0};
  recorded_drawing.clear();
  gui_write_glyphs(w, row, row->areas[area_text] + 1, area_text, 2);
  EXPECT_EQ(w->output_cursor.hpos, 3);
  EXPECT_EQ(w->output_cursor.x, 28);
  ASSERT_EQ(strings().size(), 1u);
  EXPECT_EQ(strings()[0].codes, (std::vector<uint32_t>{'b', 'W'}));
  recorded_drawing.clear();
  w->output_cursor = {8, 0, 1, 0};
  gui_insert_glyphs(w, row, row->areas[area_text] + 1, area_text, 2);
  ASSERT_EQ(recorded_drawing.shifted.size(), 1u);
  shifted_area s = recorded_drawing.shifted[0];
  EXPECT_EQ(s.shift, 20);
  EXPECT_EQ(s.x, left + 8);
  EXPECT_EQ(s.y, top);
  EXPECT_EQ(s.width, window_box_width(w, area_text) - 8 - 20);
  EXPECT_EQ(w->output_cursor.x, 28);
  EXPECT_EQ(w->output_cursor.hpos, 3);
}

TEST_F(GuiDraw, DrawingOverTheCursorTurnsItOff) {
  glyph_row *row = row_of(U"abcdef");
  w->phys_cursor = {16, 0, 2, 0};
  w->phys_cursor_width = 8;
  w->phys_cursor_height = 16;
  const struct {
    int x0, x1, y0, y1;
    bool off;
  } cases[] = {
      {0, 48, 0, 16, true},   {16, 24, 0, 16, true}, {0, -1, 0, 16, true},  // to the end of the line
      {17, 48, 0, 16, false},                                                // starts right of it
      {0, 23, 0, 16, false},                                                 // stops short of its right edge
      {0, 48, 16, 32, false},                                                // the line below
      {0, 48, -16, 0, false},                                                // the line above
      {0, 48, -8, 8, true},                                                  // reaches into it
  };
  for (const auto &c : cases) {
    w->cursor_drawn = true;
    notice_overwritten_cursor(w, area_text, c.x0, c.x1, c.y0, c.y1);
    EXPECT_EQ(!w->cursor_drawn, c.off) << c.x0 << " " << c.x1 << " " << c.y0;
  }
  w->cursor_drawn = true;
  notice_overwritten_cursor(w, area_left_margin, 0, 48, 0, 16);
  EXPECT_TRUE(w->cursor_drawn);
  // Writing the cursor's glyph turns it off; writing others leaves it.
  w->output_cursor = {0, 0, 0, 0};
  gui_write_glyphs(w, row, row->areas[area_text], area_text, 2);
  EXPECT_TRUE(w->cursor_drawn);
  w->output_cursor = {8, 0, 1, 0};
  gui_write_glyphs(w, row, row->areas[area_text] + 1, area_text, 2);
  EXPECT_FALSE(w->cursor_drawn);
}

TEST_F(GuiDraw, ImagesAreStringsOfTheirOwn) {
  int64_t id = add_fixed_image(f, 40, 30, 50, 3, 2);
  glyph_row *row = matrix_row(w->current_matrix, 0);
  clear_glyph_row(row);
  prepare_desired_row(w, row, false);
  iterator_on_window(&it, w, 1, row);
  const char *slices[] = {nullptr, "(nil nil nil nil)", "(10 0 20 15)", nullptr};
  for (int i = 0; i < 4; i++) {
    it.kind = slices[i] ? element_image : element_char;
    it.ch = it.char_to_display = i ? 'b' : 'a';
    it.image_id = id;
    lisp_object parts = slices[i] ? eval_form((std::string("'") + slices[i]).c_str()) : Qnil;
    for (int k = 0; k < 4; k++, parts = Fcdr(parts)) it.slice[k] = Fcar(parts);
    it.face_id = DEFAULT_FACE_ID;
    it.object = w->contents;
    it.position = {i + 1, i + 1};
    produce_element_glyphs(&it);
  }
  compute_line_metrics(&it);
  row->y = 0;
  row->enabled = row->shows_text = true;
  EXPECT_EQ(draw(row, 0, 4), 82);
  ASSERT_EQ(strings().size(), 4u);
  const struct {
    int kind, x, width;
    int64_t image;
    int sx, sy, sw, sh;
  } expect[] = {
      {char_glyph, 0, 8, -1, 0, 0, 0, 0},
      {image_glyph, 8, 46, id, 0, 0, 40, 30},  // the image with its margins
      {image_glyph, 54, 20, id, 10, 0, 20, 15},
      {char_glyph, 74, 8, -1, 0, 0, 0, 0},
  };
  for (size_t i = 0; i < 4; i++) {
    const drawn_string &s = strings()[i];
    EXPECT_EQ(s.kind, expect[i].kind) << i;
    EXPECT_EQ(s.first, int(i)) << i;
    EXPECT_EQ(s.x, left + expect[i].x) << i;
    EXPECT_EQ(s.width, expect[i].width) << i;
    EXPECT_EQ(s.background_width, expect[i].width) << i;
    EXPECT_EQ(s.face_id, DEFAULT_FACE_ID) << i;
    EXPECT_EQ(s.image_id, expect[i].image) << i;
    if (expect[i].image < 0) continue;
    EXPECT_EQ(s.slice_x, expect[i].sx) << i;
    EXPECT_EQ(s.slice_y, expect[i].sy) << i;
    EXPECT_EQ(s.slice_width, expect[i].sw) << i;
    EXPECT_EQ(s.slice_height, expect[i].sh) << i;
  }
  // An image ending a filled line carries the background to the edge.
  row->face_to_edge = true;
  draw(row, 2, 3);
  ASSERT_EQ(strings().size(), 1u);
  EXPECT_EQ(strings()[0].background_width, 20);
  row->area_used[area_text] = 3;
  draw(row, 2, 3);
  ASSERT_EQ(strings().size(), 1u);
  EXPECT_TRUE(strings()[0].extends_to_end_of_line);
  EXPECT_EQ(strings()[0].background_width, window_box_width(w, area_text) - 54 + 1);
  free_fixed_image(f, id);
}

TEST_F(GuiDraw, RectangleIntersectionAndUnion) {
  const struct {
    glyph_string_rect a, b;
    bool meet;
    glyph_string_rect common;
  } cases[] = {
      {{0, 0, 10, 10}, {5, 5, 10, 10}, true, {5, 5, 5, 5}},
      {{0, 0, 10, 10}, {10, 0, 5, 10}, true, {10, 0, 0, 10}},  // a shared edge: width 0
      {{0, 0, 10, 10}, {0, 10, 10, 4}, true, {0, 10, 10, 0}},
      {{0, 0, 10, 10}, {11, 0, 5, 10}, false, {}},
      {{2, 2, 3, 3}, {0, 0, 10, 10}, true, {2, 2, 3, 3}},
  };
  for (const auto &c : cases) {
    for (bool swapped : {false, true}) {
      glyph_string_rect out = {};
      bool met = swapped ? gui_intersect_rectangles(&c.b, &c.a, &out) : gui_intersect_rectangles(&c.a, &c.b, &out);
      EXPECT_EQ(met, c.meet) << c.b.x << " " << c.b.y;
      if (!met) continue;
      EXPECT_EQ(out.x, c.common.x);
      EXPECT_EQ(out.y, c.common.y);
      EXPECT_EQ(out.width, c.common.width);
      EXPECT_EQ(out.height, c.common.height);
    }
  }
  glyph_string_rect a = {0, 0, 4, 4}, b = {10, 2, 4, 8}, empty = {50, 50, 0, 7}, u;
  gui_union_rectangles(&a, &b, &u);
  EXPECT_EQ(u.x, 0);
  EXPECT_EQ(u.y, 0);
  EXPECT_EQ(u.width, 14);
  EXPECT_EQ(u.height, 10);
  gui_union_rectangles(&empty, &b, &u);
  EXPECT_EQ(u.x, 10);
  gui_union_rectangles(&a, &empty, &u);
  EXPECT_EQ(u.width, 4);
}

}  // namespace
