// Test support: glyph rows outside any matrix, with margins and a text area
// of chosen sizes, filled by producing the elements of a buffer's first
// line, and written out as the glyphs a person would see.
#pragma once

#include <string>

#include "dispnew.h"
#include "iterator.h"

struct test_row {
  // A row of LEFT, TEXT and RIGHT glyphs of margin, text and margin.
  explicit test_row(int text, int left = 0, int right = 0);
  glyph_row row;
  glyph cells[256];
};

// Produce the elements of IT up to its first newline (or end) into its row.
void produce_line(display_iterator *it);
// The glyphs of AREA of ROW: a printable ASCII character as itself, another
// as <HEX>, a padding glyph as _, a composition as {ID}, a stretch as ~.
std::string glyph_text(const glyph_row *row, int area = area_text);
