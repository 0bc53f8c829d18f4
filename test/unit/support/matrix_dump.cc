/*
 * Writes glyph rows as text through one shared glyph printer: dump_row gives flags, every area and
 * faces, while row_text gives the bare text area. dump_matrix joins the dumped rows, disabled ones
 * included. Only the used glyphs of an area are read.
 */
#include "matrix_dump.h"

#include <cstdio>

#include "dispnew.h"

// A code outside printable ASCII is written in hex, so 0x2195 in face 3 gives \x2195{3} when FACES
// is set.
static void put_glyph(std::string &out, const glyph *g, bool faces) {
  uint32_t c = g->code.ch;
  if (c >= 32 && c < 127) {
    out += char(c);
  } else {
    char buf[16];
    std::snprintf(buf, sizeof buf, "\\x%X", unsigned(c));
    out += buf;
  }
  if (faces && g->face_id != 0) out += "{" + std::to_string(g->face_id) + "}";
}

std::string row_text(const glyph_row *row) {
  std::string out;
  for (int i = 0; i < row->area_used[area_text]; i++) put_glyph(out, row->areas[area_text] + i, false);
  return out;
}

std::string dump_row(const glyph_row *row) {
  std::string out = row->enabled ? "+" : " ";
  std::string flags;
  auto flag = [&](bool on, const char *name) {
    if (on) flags += flags.empty() ? name : std::string(",") + name;
  };
  flag(row->mode_line, "mode_line");
  flag(row->tab_line, "tab_line");
  flag(row->full_width, "full_width");
  flag(row->continued, "continued");
  flag(row->truncated_left, "truncated_left");
  flag(row->truncated_right, "truncated_right");
  flag(row->shows_text, "shows_text");
  flag(row->mouse_face, "mouse_face");
  flag(row->reversed, "reversed");
  flag(row->fringe_redraw, "fringe_redraw");
  if (!flags.empty()) out += "[" + flags + "]";
  // Each area is opened by a bar and the last one closed after the loop, so an empty row still
  // shows all its bars.
  for (int a = 0; a < area_end; a++) {
    out += "|";
    for (int i = 0; i < row->area_used[a]; i++) put_glyph(out, row->areas[a] + i, true);
  }
  return out + "|";
}

std::string dump_matrix(const glyph_matrix *m) {
  std::string out;
  for (int i = 0; i < m->row_count; i++) out += std::to_string(i) + " " + dump_row(m->row_array + i) + "\n";
  return out;
}
