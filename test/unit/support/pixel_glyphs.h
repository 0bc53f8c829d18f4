// Test support: a redisplay interface for frames of the X output method
// that only produces glyphs, of fixed pixel metrics, so that layout on a
// window-system frame can be tested without a display or fonts.
#pragma once

#include "frame.h"
#include "xdisp.h"

// Glyphs 8 pixels wide ('W' 12), 12 above and 4 below the baseline (the
// tall character 28 and 8); a TAB reaches the next stop of 32 pixels of its
// logical line, a newline has none.  Stretches and glyphless characters
// are measured and appended by the engine's own producers.
constexpr int tall_glyph_char = 0x2195;
extern redisplay_interface fixed_metrics_interface;

// A new selected frame on T, a test terminal of the X output method, whose
// interface becomes the one above: 640x480 pixels in cells of 8x16, with a
// default face it can realize without a display.
frame *select_pixel_frame(terminal *t);
