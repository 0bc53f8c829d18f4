/*
 * Makes model screens from a random generator, changes them one editing step at a time, loads them
 * into the desired matrices of a frame's windows and reads the frame's current matrix back in the
 * same form. The generator is passed by reference through the drawing helpers, so adding, dropping
 * or reordering a single draw changes all that a seed yields after it. The bottom row of a screen
 * stands for the echo area, and changes to the text lines keep it in place. A wide character takes
 * two cells, so a step that can split one ends with mend_wide.
 */
#include "screen_script.h"

#include <algorithm>

#include "dispnew.h"
#include "frame.h"
#include "window.h"

screen blank_screen(int rows, int cols) { return screen(size_t(rows), screen_line(size_t(cols))); }

// Both bounds are included: pick(rng, 0, 4) == 0 holds one time in five. LO must not be above HI.
static int pick(std::mt19937 &rng, int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); }

// Write a wide character at column C of LINE, when it fits.
static void put_wide(screen_line &line, int c, int face) {
  // The right half needs a column too: with 80 columns the last place that fits is 78, and at 79
  // nothing is written.
  int cols = int(line.size());
  if (c + 1 >= cols) return;
  line[size_t(c)] = {wide_char, face, false};
  line[size_t(c) + 1] = {wide_char, face, true};
}

// A wide character's halves never stand alone (a half left over becomes a
// blank) and share one face.
static void mend_wide(screen_line &line) {
  // One pass from the left is enough, because each right half is tested against a left neighbour
  // already mended. In "left, left, right" the first cell becomes a blank and the other two stay a
  // pair.
  for (size_t c = 0; c < line.size(); c++) {
    bool left = line[c].ch == wide_char && !line[c].padding;
    if (left && (c + 1 == line.size() || !line[c + 1].padding || line[c + 1].ch != wide_char)) line[c] = {};
    if (line[c].padding && (c == 0 || line[c - 1].ch != wide_char || line[c - 1].padding)) line[c] = {};
    if (line[c].padding) line[c].face = line[c - 1].face;  // one character, one face
  }
}

static screen_line text_line(int cols, std::mt19937 &rng, const change_kinds &k) {
  screen_line line = screen_line(size_t(cols));
  // LEN is the column where the text stops, not a count of characters: with an indent of 8 and a
  // LEN of 5 the line stays blank. One line in five is empty outright.
  int len = pick(rng, 0, 4) == 0 ? 0 : pick(rng, 1, cols);
  int indent = pick(rng, 0, 3) == 0 ? pick(rng, 1, 8) : 0;
  int face = 0;
  for (int c = indent; c < len && c < cols; c++) {
    // The face carries over to the cells that follow, which gives runs of one face rather than
    // single coloured cells.
    if (pick(rng, 0, 9) == 0) face = pick(rng, 0, k.faces - 1);
    if (k.wide && pick(rng, 0, 11) == 0) {
      put_wide(line, c, face);
      c++;
      continue;
    }
    int r = pick(rng, 0, 6);
    line[size_t(c)] = {r == 0 ? uint32_t(' ') : uint32_t('a' + pick(rng, 0, 25)), face, false};
  }
  mend_wide(line);
  return line;
}

screen text_screen(int rows, int cols, std::mt19937 &rng, int faces, bool wide) {
  screen s;
  change_kinds k{faces, wide};
  for (int r = 0; r < rows; r++) s.push_back(text_line(cols, rng, k));
  return s;
}

// S needs at least two rows and one column, and K at least one face; otherwise some draw below
// would have an empty range.
std::string random_change(screen &s, std::mt19937 &rng, const change_kinds &k) {
  int rows = int(s.size()), cols = int(s[0].size());
  // The last row is the echo area: the window's lines are the others.
  int text_rows = rows - 1;
  int kind = pick(rng, 0, 8);
  int r = pick(rng, 0, text_rows - 1);
  // Inserting or erasing rows of S invalidates this reference, so the cases that do so go through
  // S instead.
  screen_line &line = s[size_t(r)];
  switch (kind) {
    case 0: {  // lines inserted
      int n = pick(rng, 1, 4);
      for (int i = 0; i < n; i++) {
        // The insertion comes first, so the old last text line then sits at index text_rows and is
        // the one erased. With 24 rows, the echo area moves from 23 to 24 and back to 23.
        s.insert(s.begin() + r, text_line(cols, rng, k));
        s.erase(s.begin() + text_rows);
      }
      return "insert " + std::to_string(n) + " at " + std::to_string(r);
    }
    case 1: {  // lines deleted, new ones coming in at the bottom
      // Limited to the text lines from R down, so the echo area is not deleted: at row 20 of 23
      // text lines, N is at most 3.
      int n = std::min(pick(rng, 1, 4), text_rows - r);
      s.erase(s.begin() + r, s.begin() + r + n);
      for (int i = 0; i < n; i++) s.insert(s.begin() + (text_rows - n + i), text_line(cols, rng, k));
      return "delete " + std::to_string(n) + " at " + std::to_string(r);
    }
    case 2: {  // a block moved, as a scroll by some lines does
      int by = pick(rng, -text_rows + 1, text_rows - 1);
      // Rows are overwritten while later ones are still to be read, hence the copy. With BY = 3,
      // row 0 takes old row 3 and the last three rows are new; a negative BY moves the block down.
      screen moved(s.begin(), s.begin() + text_rows);
      for (int i = 0; i < text_rows; i++) {
        int from = i + by;
        s[size_t(i)] = from >= 0 && from < text_rows ? moved[size_t(from)] : text_line(cols, rng, k);
      }
      return "scroll by " + std::to_string(by);
    }
    case 3: {  // typing mid-line: the rest of the line moves right
      int at = pick(rng, 0, cols - 1), n = pick(rng, 1, 6);
      screen_line typed = text_line(n, rng, k);
      line.insert(line.begin() + at, typed.begin(), typed.end());
      // Cuts what the insertion pushed past the right edge, which can cut a wide character in two,
      // as can the insertion itself.
      line.resize(size_t(cols));
      mend_wide(line);
      return "type " + std::to_string(n) + " at " + std::to_string(r) + "," + std::to_string(at);
    }
    case 4: {  // deleting mid-line
      int at = pick(rng, 0, cols - 1), n = std::min(pick(rng, 1, 6), cols - at);
      line.erase(line.begin() + at, line.begin() + at + n);
      line.resize(size_t(cols));
      mend_wide(line);
      return "remove " + std::to_string(n) + " at " + std::to_string(r) + "," + std::to_string(at);
    }
    case 5: {  // a run shown in another face
      int at = pick(rng, 0, cols - 1), n = pick(rng, 1, cols - at);
      int face = pick(rng, 0, k.faces - 1);
      for (int c = at; c < at + n; c++) line[size_t(c)].face = face;
      // An end of the run may fall inside a wide character; its right half then takes the face of
      // the left one.
      mend_wide(line);
      return "face " + std::to_string(face) + " at " + std::to_string(r);
    }
    case 6: {  // the echo area, sometimes to its last column
      screen_line &echo = s[size_t(rows - 1)];
      bool full = pick(rng, 0, 1);
      echo = text_line(cols, rng, k);
      // The unused tail of the line is blank as well, so filling the blanks takes the text to the
      // last column.
      if (full)
        for (int c = 0; c < cols; c++)
          if (echo[size_t(c)].ch == ' ' && !echo[size_t(c)].padding) echo[size_t(c)] = {'z', 0, false};
      mend_wide(echo);
      return full ? "echo area filled" : "echo area";
    }
    case 7: {  // a line rewritten, maybe to the full width
      line = text_line(cols, rng, k);
      // This may replace the right half of a wide character, whose left half mend_wide then
      // blanks.
      if (pick(rng, 0, 1)) line[size_t(cols - 1)] = {'$', 0, false};
      mend_wide(line);
      return "rewrite " + std::to_string(r);
    }
    default: {  // one character replaced
      int at = pick(rng, 0, cols - 1);
      if (k.wide && pick(rng, 0, 1))
        put_wide(line, at, pick(rng, 0, k.faces - 1));
      else
        line[size_t(at)] = {uint32_t('A' + pick(rng, 0, 25)), pick(rng, 0, k.faces - 1), false};
      mend_wide(line);
      return "replace at " + std::to_string(r) + "," + std::to_string(at);
    }
  }
}

void set_desired_screen(frame *f, const screen &s, const std::vector<bool> *enabled) {
  window *root = XWINDOW(f->root_window);
  for (int r = 0; r < int(s.size()) && r < f->total_lines; r++) {
    if (enabled && !(*enabled)[size_t(r)]) continue;
    window *w = frame_row_to_window(root, r);
    if (!w || !w->desired_matrix) continue;
    glyph_matrix *m = w->desired_matrix;
    glyph_row *row = matrix_row(m, r - w->top_line);
    // Limited by the row's glyph space, by the matrix and by the columns S has from the window's
    // left edge on.
    int width = std::min({row_area_capacity(row, area_text), int(m->dim_width), int(s[size_t(r)].size()) - w->left_col});
    for (int c = 0; c < width; c++) {
      const screen_cell &cell = s[size_t(r)][size_t(w->left_col + c)];
      // Starting from the space glyph gives the fields not set below their ordinary values.
      glyph g = space_glyph;
      g.code.ch = cell.ch;
      g.face_id = unsigned(cell.face);
      g.padding = cell.padding;
      g.position = c;
      row->areas[area_text][c] = g;
    }
    row->area_used[area_text] = int16_t(width);
    row->enabled = true;
    w->needs_screen_update = true;
  }
}

screen current_screen(frame *f) {
  glyph_matrix *m = f->current_matrix;
  screen s = blank_screen(m->row_count, f->total_cols);
  for (int r = 0; r < m->row_count; r++) {
    glyph_row *row = matrix_row(m, r);
    if (!row->enabled) {
      // The scripts here never write '?', so a disabled row cannot pass for a scripted one.
      for (screen_cell &c : s[size_t(r)]) c.ch = '?';
      continue;
    }
    // Columns past the used part keep the blank of face 0 from blank_screen.
    for (int c = 0; c < row->area_used[area_text] && c < f->total_cols; c++) {
      const glyph &g = row->areas[area_text][c];
      s[size_t(r)][size_t(c)] = {g.code.ch, int(g.face_id), g.padding};
    }
  }
  return s;
}

// Handles code points up to 0xFFFF; wide_char, 0x4E2D, becomes the three bytes E4 B8 AD.
static void append_utf8(std::string &out, uint32_t c) {
  if (c < 0x80) {
    out += char(c);
  } else if (c < 0x800) {
    out += char(0xC0 | (c >> 6));
    out += char(0x80 | (c & 0x3F));
  } else {
    out += char(0xE0 | (c >> 12));
    out += char(0x80 | ((c >> 6) & 0x3F));
    out += char(0x80 | (c & 0x3F));
  }
}

std::string screen_text(const screen &s) {
  std::string out;
  for (const screen_line &line : s) {
    std::string text;
    for (const screen_cell &c : line)
      if (!c.padding) append_utf8(text, c.ch);
    while (!text.empty() && text.back() == ' ') text.pop_back();
    out += text + "\n";
  }
  return out;
}
