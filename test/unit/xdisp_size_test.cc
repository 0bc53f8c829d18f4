// Where positions show in a window of pixel cells (8x16, a tall character
// of 36): rows hidden under the header line or cut off at the bottom, the
// window's last line, and the bottom of single lines.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "alloc.h"
#include "buffer.h"
#include "dispnew.h"
#include "face.h"
#include "forms.h"
#include "frame.h"
#include "globals.h"
#include "iterator.h"
#include "lisp_world.h"
#include "pixel_glyphs.h"
#include "split_frame_world.h"
#include "window.h"
#include "xdisp.h"
#include "xfaces.h"

namespace {

class VisibleSize : public pixel_window_test {
 protected:
  void show(const std::string &text, bool header) {
    lisp_object s = make_string(text.data(), int64_t(text.size()));
    Finsert(1, &s);
    Fset_window_parameter(left, Qheader_line_format, header ? build_string("h") : Qnone);
    w->mode_line_height = w->header_line_height = w->tab_line_height = -1;
    adjust_frame_glyphs(f);
    set_marker_both(w->start_marker, buffer, BEG, BEG_BYTE);
  }
  struct where {
    bool visible;
    int x, y, rtop, rbot, rowh, vpos;
  };
  where at(int64_t charpos) {
    where r{};
    r.visible = pos_visible_p(w, charpos, &r.x, &r.y, &r.rtop, &r.rbot, &r.rowh, &r.vpos);
    return r;
  }
};

// N lines of 8 characters ("line007\n"), so line k starts at 1 + 8k.
std::string numbered_lines(int n) {
  std::string text;
  char line[16];
  for (int k = 0; k < n; k++) std::snprintf(line, sizeof line, "line%03d\n", k), text += line;
  return text;
}

TEST_F(VisibleSize, RowsPartlyHiddenAtTheTopAndTheBottom) {
  show(numbered_lines(40), true);
  // The text area ends 15 pixels above the window's bottom (divider and bar):
  // rows start at 16 below the header, so row 35 (y 576) shows 9 of its 16.
  ASSERT_EQ(window_text_bottom_y(w), 585);
  struct visible_case {
    const char *name;
    int vscroll;
    int64_t charpos;
    where want;
  } cases[] = {
      {"a whole row", 0, 1 + 8 * 3 + 2, {true, 16, 16 + 48, 0, 0, 16, 3}},
      {"under the header line", -8, 1 + 2, {true, 16, 16, 8, 0, 8, 0}},
      {"cut off at the bottom", 0, 1 + 8 * 35 + 3, {true, 24, 576, 0, 7, 9, 35}},
      {"the window's last line", 0, -1, {true, 0, 576, 0, 7, 9, 35}},
      {"below the last line", 0, 1 + 8 * 36, {false, 0, 0, 0, 0, 0, 0}},
      {"cut off a row lower", -8, 1 + 8 * 36 + 1, {true, 8, 584, 0, 15, 1, 36}},
  };
  for (const visible_case &c : cases) {
    SCOPED_TRACE(c.name);
    w->vscroll = c.vscroll;
    where got = at(c.charpos);
    ASSERT_EQ(got.visible, c.want.visible);
    if (!got.visible) continue;
    EXPECT_EQ(got.x, c.want.x);
    EXPECT_EQ(got.y, c.want.y);
    EXPECT_EQ(got.rtop, c.want.rtop);
    EXPECT_EQ(got.rbot, c.want.rbot);
    EXPECT_EQ(got.rowh, c.want.rowh);
    EXPECT_EQ(got.vpos, c.want.vpos);
  }
  w->vscroll = 0;
  // The cached line heights are those on entry again.
  EXPECT_EQ(w->mode_line_height, -1);
}

// Text under a `display' string: its first position shows where the
// string starts, a covered position where the first element after it
// shows, and the text after the string moves right by the string's width.
TEST_F(VisibleSize, TextUnderADisplayStringShowsWhereTheIteratorPutsIt) {
  show("abcdef\nxy\n", false);
  Fput_text_property(make_fixnum(3), make_fixnum(5), Qdisplay, build_string("XYZ"), Qnil);
  // Each case: position, x (cells of 8 pixels: "ab" then "XYZ" then "ef").
  for (auto [charpos, x] : {std::pair<int64_t, int>{2, 8}, {3, 16}, {4, 40}, {5, 40}, {6, 48}}) {
    where got = at(charpos);
    ASSERT_TRUE(got.visible) << charpos;
    EXPECT_EQ(got.x, x) << charpos;
    EXPECT_EQ(got.y, 0) << charpos;
  }
}

TEST_F(VisibleSize, APositionBeforeTheStartIsNotVisible) {
  show(numbered_lines(4), false);
  set_marker_both(w->start_marker, buffer, 9, 9);
  EXPECT_FALSE(at(3).visible);
  where first = at(9);
  EXPECT_TRUE(first.visible);
  EXPECT_EQ(first.y, 0);
}

TEST_F(VisibleSize, LineBottomOfATallLineAndOfTheEmptyEnd) {
  // Each case: text, the position the iterator starts at, the bottom wanted.
  std::string tall = "ab\xe2\x86\x95" "c\nxy\n";
  struct bottom_case {
    const char *name;
    std::string text;
    int64_t start;
    int bottom;
  } cases[] = {
      {"a tall character", tall, 1, 36},
      {"after the tall line", tall, 6, 16},
      {"the empty end of text", "ab\n", 4, 16},
      {"an empty buffer", "", 1, 16},
  };
  for (const bottom_case &c : cases) {
    SCOPED_TRACE(c.name);
    Ferase_buffer();
    show(c.text, false);
    display_iterator it;
    start_display(&it, w, {c.start, int64_t(CHAR_TO_BYTE(c.start))});
    it.current_y = 0;
    last_height = 0;
    EXPECT_EQ(line_bottom_y(&it), c.bottom);
  }
}

// Going back by pixels from the third of three 16-pixel lines: a distance
// that reaches into the first line by no more than two thirds of a line
// stops on the second.
TEST_F(VisibleSize, BackwardByPixelsTakesALineOnlyPastTwoThirdsOfIt) {
  show(numbered_lines(6), false);
  // Each case: the distance, the line landed on.
  for (auto [dy, line] : {std::pair<int, int>{16, 1}, {20, 1}, {26, 1}, {27, 0}, {32, 0}}) {
    display_iterator it;
    start_display(&it, w, {BEG, BEG_BYTE});
    move_it_by_lines(&it, 2);
    ASSERT_EQ(it.current.pos.charpos, 1 + 8 * 2);
    int y = it.current_y;
    move_it_vertically_backward(&it, dy);
    EXPECT_EQ(it.current.pos.charpos, 1 + 8 * line) << dy;
    EXPECT_EQ(it.vpos, line) << dy;
    EXPECT_EQ(it.current_y, y - 16 * (2 - line)) << dy;
  }
}

TEST_F(VisibleSize, LinePixelHeightIsThatOfPointsLine) {
  show("ab\xe2\x86\x95" "c\nxy\n", false);
  Fselect_window(left, Qt);
  Fset_buffer(buffer);
  // Each case: point, the height of its screen line.
  for (auto [point, height] : {std::pair<int64_t, int>{2, 36}, {5, 36}, {7, 16}, {9, 16}}) {
    Fgoto_char(make_fixnum(point));
    EXPECT_EQ(Fline_pixel_height(), make_fixnum(height)) << point;
  }
  Fselect_window(saved_window, Qt);
}

TEST_F(VisibleSize, RightToLeftParagraphsMirrorX) {
  ASSERT_TRUE(CHAR_TABLE_P(generated_property_table("bidi-class", "uni-bidi.ol")));
  ASSERT_TRUE(CHAR_TABLE_P(generated_property_table("mirroring", "uni-mirrored.ol")));
  ASSERT_TRUE(CHAR_TABLE_P(generated_property_table("bracket-type", "uni-brackets.ol")));
  bidi_initialize();
  redisplay__inhibit_bidi = false;
  Fset(symbol_named("bidi-display-reordering"), Qt);
  Fset(symbol_named("bidi-paragraph-direction"), symbol_named("right-to-left"));
  show("\xd7\x90\xd7\x91\xd7\x92\xd7\x93\n", false);
  int width = window_box_width(w, area_text);
  // Laid out from the right edge: the first character's x is 0 there, the third's 16.
  for (auto [charpos, layout_x] : {std::pair<int64_t, int>{1, 0}, {3, 16}}) {
    where got = at(charpos);
    ASSERT_TRUE(got.visible);
    EXPECT_EQ(got.x, width - 1 - layout_x) << charpos;
  }
}

}  // namespace
