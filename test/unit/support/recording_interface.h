// Test support: a redisplay interface of the X output method that produces
// glyphs with the engine's own producer and records what it is asked to
// draw, and a font back end of fixed glyph metrics with bearings, a
// missing glyph and glyphs of no width, so that production and drawing
// run on a test frame without a display.
#pragma once

#include <cstdint>
#include <vector>

#include "fringe.h"
#include "xdisp.h"

struct terminal;
struct frame;

// Glyph metrics of the test font (16 pixels high, 12 above the baseline):
// 8 wide by default and 12 for 'W'; 'j' draws 2 pixels left of its box and
// 'f' 3 right of it; '^' lies 6 to 16 above the baseline; the tall character reaches 28 up and 8 down;
// zero_width_char has no advance but has ink (a padded glyph),
// empty_glyph_char has no metrics at all, missing_glyph_char no glyph.
constexpr int metric_tall_char = 0x2195;
constexpr int zero_width_char = 0x0300;
constexpr int empty_glyph_char = 0x200B;
constexpr int missing_glyph_char = 0x4E00;

// One glyph string as draw_glyph_string saw it.
struct drawn_string {
  int x, y, ybase, width, background_width, height;
  int first;  // index of its first glyph in the row's area
  int face_id, hl, overlaps, kind;
  int cmp_from, cmp_to;
  bool background_filled, extends_to_end_of_line, font_not_found, padding;
  bool clipped_head, clipped_tail;
  int64_t image_id;  // the drawn image's id in the frame's cache, -1 for none
  int slice_x, slice_y, slice_width, slice_height;
  std::vector<uint32_t> codes;
  std::vector<glyph_string_rect> clips;
};
struct cleared_rect {
  int x, y, width, height;
};
struct shifted_area {
  int x, y, width, height, shift;
};
// Everything drawn since the last clear.
struct drawing_record {
  std::vector<drawn_string> strings;
  std::vector<cleared_rect> cleared;
  std::vector<shifted_area> shifted;
  int fringe_draws = 0;
  std::vector<draw_fringe_bitmap_params> fringes;  // each draw_fringe_bitmap, with its row's y
  std::vector<int> fringe_rows_y;
  std::vector<int> defined_fringe_bitmaps, destroyed_fringe_bitmaps;
  void clear() { *this = drawing_record{}; }
};
extern drawing_record recorded_drawing;

// Every slot that may not be empty is filled; so is the overhang slot,
// from the test font's bearings.
extern redisplay_interface recording_interface;

// A new selected frame of 640x480 pixels (cells 8x16) on T, a test terminal
// of the X output method, using the recording interface, whose faces are
// realized with the fixed-metric font.
frame *select_recording_frame(terminal *t);
// Give the cell font back end its usual metrics again.
void restore_cell_font_metrics();
// Put a loaded image of WIDTH x HEIGHT pixels into F's image cache, ASCENT
// percent of it above the baseline (-1: centred on the font) with margins
// HMARGIN and VMARGIN, and return its id.  It has no pixels to draw; free it
// with free_fixed_image.
int64_t add_fixed_image(frame *f, int width, int height, int ascent, int hmargin, int vmargin);
void free_fixed_image(frame *f, int64_t id);
