// The yardstick of the text-terminal update benchmark: the same screens
// drawn by curses on a pseudo-terminal (newterm, then doupdate per step),
// with the bytes each step sent and the time it took.  usage: COLS ROWS TYPE
#include <curses.h>

#include <cstdio>
#include <cstdlib>

#include "tty_update_script.h"

static chtype attrs_of(bench_face f) {
  switch (f) {
    case face_keyword: return has_colors() ? COLOR_PAIR(1) : A_NORMAL;
    case face_string: return A_UNDERLINE | (has_colors() ? COLOR_PAIR(2) : A_NORMAL);
    case face_mode_line: return A_REVERSE;
    default: return A_NORMAL;
  }
}

int main(int argc, char **argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: %s COLS ROWS TYPE\n", argv[0]);
    return 2;
  }
  int cols = std::atoi(argv[1]), rows = std::atoi(argv[2]);
  counting_pty pty(cols, rows);
  if (pty.slave < 0) {
    std::fprintf(stderr, "no pseudo-terminal\n");
    return 1;
  }
  FILE *out = fdopen(dup(pty.slave), "w"), *in = fdopen(dup(pty.slave), "r");
  SCREEN *scr = newterm(argv[3], out, in);
  if (!scr) {
    std::fprintf(stderr, "newterm failed for %s\n", argv[3]);
    return 1;
  }
  set_term(scr);
  raw();
  noecho();
  idlok(stdscr, TRUE);  // let it scroll lines, as the editor may
  if (has_colors()) {
    start_color();
    use_default_colors();
    init_pair(1, COLOR_RED, -1);
    init_pair(2, COLOR_GREEN, -1);
  }
  refresh();
  pty.settle();
  for (const bench_step &step : bench_script(cols, rows)) {
    long before = pty.settle();
    auto t0 = bench_clock::now();
    if (step.repaint) clearok(curscr, TRUE);
    for (int r = 0; r < rows; r++) {
      const auto &line = step.screen[size_t(r)];
      for (int c = 0; c < cols; c++) {
        // The bottom-right cell is left alone, as the editor leaves it.
        if (r == rows - 1 && c == cols - 1) break;
        mvaddch(r, c, chtype(line[size_t(c)].ch) | attrs_of(line[size_t(c)].face));
      }
    }
    move(step.cursor_row, step.cursor_col);
    wnoutrefresh(stdscr);
    doupdate();
    auto t1 = bench_clock::now();
    std::printf("%s\t%ld\t%.1f\n", step.name.c_str(), pty.settle() - before, micros(t0, t1));
  }
  std::fflush(stdout);
  std::_Exit(0);
}
