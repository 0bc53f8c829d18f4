// The yardstick of the text-terminal editing benchmark: each screen the
// editor left after a step (files 0, 1, ... of DIR: the rows, then a line
// "cursor X Y") drawn by curses on a like pseudo-terminal with one doupdate,
// with the bytes each took and the time.  usage: COLS ROWS TYPE DIR STEPS
#include <curses.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "tty_update_script.h"

int main(int argc, char **argv) {
  if (argc != 6) {
    std::fprintf(stderr, "usage: %s COLS ROWS TYPE DIR STEPS\n", argv[0]);
    return 2;
  }
  int cols = std::atoi(argv[1]), rows = std::atoi(argv[2]), steps = std::atoi(argv[5]);
  counting_pty pty(cols, rows);
  if (pty.slave < 0) return 1;
  FILE *out = fdopen(dup(pty.slave), "w"), *in = fdopen(dup(pty.slave), "r");
  SCREEN *scr = newterm(argv[3], out, in);
  if (!scr) return 1;
  set_term(scr);
  raw();
  noecho();
  idlok(stdscr, TRUE);  // scroll lines where that pays, as the editor may
  for (int k = 0; k < steps; k++) {
    std::ifstream file(std::string(argv[4]) + "/" + std::to_string(k));
    std::vector<std::string> screen;
    int x = 0, y = 0;
    for (std::string line; std::getline(file, line);) {
      if (line.rfind("cursor ", 0) == 0) std::sscanf(line.c_str(), "cursor %d %d", &x, &y);
      else screen.push_back(line);
    }
    screen.resize(size_t(rows));
    long before = pty.settle();
    auto t0 = bench_clock::now();
    for (int r = 0; r < rows; r++) {
      std::string line = screen[size_t(r)];
      line.resize(size_t(cols), ' ');
      // The bottom-right cell is left alone, as the editor leaves it.
      mvaddnstr(r, 0, line.c_str(), r == rows - 1 ? cols - 1 : cols);
    }
    move(y, x);
    wnoutrefresh(stdscr);
    doupdate();
    auto t1 = bench_clock::now();
    std::printf("%ld\t%.1f\n", pty.settle() - before, micros(t0, t1));
  }
  std::fflush(stdout);
  std::_Exit(0);
}
