// Test support: whole screens of characters and faces as a script writes
// them, random changes of the kinds editing makes (lines inserted, deleted
// and moved, text typed mid-line, runs of another face, wide characters,
// the bottom-right cell), and their transfer into a frame's desired matrices.
#pragma once

#include <cstdint>
#include <random>
#include <string>
#include <vector>

struct frame;

struct screen_cell {
  uint32_t ch = ' ';
  int face = 0;
  bool padding = false;  // the right half of a wide character
  bool operator==(const screen_cell &) const = default;
};
using screen_line = std::vector<screen_cell>;
using screen = std::vector<screen_line>;

screen blank_screen(int rows, int cols);
// A screen of lines of text, as a file shown in a window would give.
screen text_screen(int rows, int cols, std::mt19937 &rng, int faces, bool wide);
// What a script may do in one step.
struct change_kinds {
  int faces = 1;      // face ids used: 0 .. faces-1
  bool wide = false;  // two-column characters
};
// One random change to S; its name, for a trace.
std::string random_change(screen &s, std::mt19937 &rng, const change_kinds &kinds);
// Put S into F's desired matrices through the windows that show each row,
// marking them for update; a row whose ENABLED entry is false is left as the
// screen shows it.
void set_desired_screen(frame *f, const screen &s, const std::vector<bool> *enabled = nullptr);
// F's current frame matrix as a screen (a disabled row: all '?').
screen current_screen(frame *f);
// S as text, one line per row, a wide character once, trailing blanks dropped.
std::string screen_text(const screen &s);
// A character of width 2 used by the scripts.
constexpr uint32_t wide_char = 0x4E2D;
