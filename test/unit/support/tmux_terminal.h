// Test support: a tmux server of the test's own with one pane, whose
// terminal the editor opens with init_tty, and what the pane shows read back
// as a person would see it: characters, attributes and colours per cell.
#pragma once

#include <string>
#include <vector>

#include "screen_script.h"

struct frame;
struct terminal;

// The look of one cell as the pane reports it.
struct shown_attrs {
  int fg = -1, bg = -1;  // colour numbers, -1 the terminal's own
  bool bold = false, underline = false, reverse = false;
  bool operator==(const shown_attrs &) const = default;
};
struct shown_screen {
  std::string text;  // one line per row, trailing blanks dropped
  std::vector<std::vector<shown_attrs>> attrs;  // per row and column
};

// What capture-pane -p (PLAIN) and capture-pane -p -e -N (ESCAPED) of a
// pane of COLS x ROWS say, as a screen.
shown_screen parse_capture(const std::string &plain, const std::string &escaped, int cols, int rows);

class tmux_pane {
 public:
  // A detached session of COLS x ROWS on a private server named after the process.
  tmux_pane(int cols, int rows);
  ~tmux_pane();
  bool ok() const { return !tty_path.empty(); }
  const std::string &device() const { return tty_path; }
  // capture-pane now: the text (-p) and the attributes (-e).
  shown_screen capture() const;
  // Capture until the pane shows WANT (tmux draws in its own time), at most
  // about three seconds; the last difference found, empty when none.
  std::string wait_for(const screen &want) const;

 private:
  std::string tmux(const std::string &args) const;
  std::string server;
  std::string tty_path;
  int cols, rows;
};

// The editor's side of a pane: its terminal opened as TYPE (fixture types
// found beside the system's), with UTF-8 output, and a selected frame of
// the pane's size on it.
struct pane_frame {
  terminal *term = nullptr;
  frame *f = nullptr;
};
pane_frame open_pane_frame(const tmux_pane &pane, const char *type, int cols, int rows);
// The same on the terminal DEVICE.
pane_frame open_device_frame(const char *device, const char *type, int cols, int rows);
void close_pane_frame(pane_frame &p);
// Realized faces 0..4 on F: default, red, bold on blue, underlined green,
// reverse video; and how the pane should show each.
constexpr int pane_face_count = 5;
void make_pane_faces(frame *f);
shown_attrs pane_face_look(int face);
// Whether the pane shows S, attributes included; a description of the first difference when not.
std::string pane_difference(const shown_screen &shown, const screen &s);
