// Test support: glyph matrices written out as text, one line per row: its
// index, + when enabled, its set flags in brackets, then the three areas
// between bars, each glyph as its character followed by {face} unless the
// face is 0.
#pragma once

#include <string>

struct glyph_matrix;
struct glyph_row;

std::string dump_row(const glyph_row *row);
std::string dump_matrix(const glyph_matrix *m);
// Only the text area's characters of ROW, without faces.
std::string row_text(const glyph_row *row);
