// Test support: frames on text terminals of the fixture types, each opened
// on a fresh pseudo-terminal with init_tty and given its size, so that its
// output costs are those of the type.
#pragma once

#include <vector>

#include "tty_world.h"

struct frame;
struct terminal;

class tty_frames {
 public:
  tty_frames();  // points TERMINFO at the fixture types
  ~tty_frames();  // deletes the terminals with their frames and closes the ptys
  // A frame of COLS x LINES on a new terminal of TYPE, or null (a test
  // failure) when the terminal cannot be opened.
  frame *open(const char *type, int cols, int lines);

 private:
  std::vector<terminal *> terminals_;
  std::vector<pty_pair> ptys_;
};
