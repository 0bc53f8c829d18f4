/*
 * Builds a glyph row over its own cell array, fills it by stepping a display iterator through one
 * line, and turns an area's used glyphs into text.
 */
#include "glyph_rows.h"

#include <cstdio>
#include <cstring>

// The areas lie end to end in cells, so the three sizes may add up to at most 256; 10, 2, 1 puts
// the text at 2 and area_end at 13.
test_row::test_row(int text, int left, int right) {
  memset(&row, 0, sizeof row);
  memset(cells, 0, sizeof cells);
  row.areas[area_left_margin] = cells;
  row.areas[area_text] = cells + left;
  row.areas[area_right_margin] = cells + left + text;
  row.areas[area_end] = cells + left + text + right;
  row.enabled = true;
}

void produce_line(display_iterator *it) {
  while (get_next_display_element(it)) {
    // The newline is neither produced nor stepped over.
    if (it->kind == element_char && it->char_to_display == '\n') break;
    produce_element_glyphs(it);
    set_iterator_to_next(it, true);
  }
}

std::string glyph_text(const glyph_row *row, int area) {
  std::string out;
  for (int i = 0; i < row->area_used[area]; i++) {
    const glyph *g = row->areas[area] + i;
    char buf[32];
    if (g->kind == composition_glyph)
      snprintf(buf, sizeof buf, "{%u}", unsigned(g->code.cmp.id));
    else if (g->kind == stretch_glyph)
      snprintf(buf, sizeof buf, "~");
    else if (g->padding)
      snprintf(buf, sizeof buf, "_");
    else if (g->code.ch >= 32 && g->code.ch < 127)
      snprintf(buf, sizeof buf, "%c", char(g->code.ch));
    else
      snprintf(buf, sizeof buf, "<%X>", unsigned(g->code.ch));
    out += buf;
  }
  return out;
}
