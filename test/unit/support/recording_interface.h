// Test support: a redisplay interface of the X output method that produces
// glyphs with the engine's own producer and records what it is asked to
// draw, and a font back end of fixed glyph metrics with bearings, a
// missing glyph and glyphs of no width, so that production and drawing
// run on a test frame without a display.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "fringe.h"
#include "xdisp.h"

struct terminal;
struct frame;
struct window;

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
struct scrolled_run {
  window *w;
  run r;
};
// A draw_window_cursor call.  Drawing as a display does, the recording
// paints a filled box by drawing the glyph in cursor colours, measures a
// hollow box with get_phys_cursor_geometry (box_x, box_y, box_height, -1
// for other shapes) and takes TYPE as the physical type.
struct drawn_cursor {
  window *w;
  int x, y, type, width;
  bool on, active;
  int box_x, box_y, box_height;
};
// A draw_vertical_window_border (x0 == x1) or draw_window_divider call.
struct drawn_line {
  window *w;
  int x0, x1, y0, y1;
};
// Everything drawn since the last clear.
struct drawing_record {
  std::vector<drawn_string> strings;
  std::vector<cleared_rect> cleared;
  std::vector<shifted_area> shifted;
  std::vector<drawn_cursor> cursors;
  std::vector<drawn_line> borders, dividers;
  int fringe_draws = 0;
  std::vector<scrolled_run> scrolls;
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

// --- The model screen ---
// What the recording interface's drawing left on each frame pixel: the glyph
// code and face drawn there (code 0: background only; face -1: never drawn
// or cleared).  Glyph strings paint their glyphs' boxes within their clip
// rectangles (strings drawn only for overhangs into other rows are left
// out: they change no box), clears paint the background, and scroll_run
// copies pixels as a window system does.
struct model_pixel {
  uint32_t code = 0;
  int face = -1;
  bool operator==(const model_pixel &o) const { return code == o.code && face == o.face; }
};
struct model_screen {
  int width = 0, height = 0;
  std::vector<model_pixel> pixels;
  void reset(int w, int h) { width = w, height = h, pixels.assign(size_t(w) * size_t(h), model_pixel{}); }
  model_pixel &at(int x, int y) { return pixels[size_t(y) * size_t(width) + size_t(x)]; }
  void fill(int x, int y, int w, int h, model_pixel p);
  void copy(int x, int from_y, int to_y, int w, int h);
};
// The screen the recording interface draws on; empty (width 0) until reset.
extern model_screen recorded_screen;
// F's current matrices drawn afresh on an empty screen with the same drawing
// code: every enabled row of every window, each area written whole and
// cleared to its end.  Nothing else of the recording is changed.
model_screen render_current_matrices(frame *f);
// The first pixel where A and B differ, as "x,y: code/face vs code/face", or "".
std::string first_difference(const model_screen &a, const model_screen &b);
// Make F, a frame of the X output method made by another fixture that gave
// it the cell font, draw through the recording interface with the
// fixed-metric font.
void record_on_frame(frame *f);
