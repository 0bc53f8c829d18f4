// The editor's side of the text-terminal update benchmark: the fixed
// script's screens brought to a pseudo-terminal through update_frame, with
// the bytes each step sent and the time it took.  usage: COLS ROWS TYPE
#include <cstdio>
#include <cstdlib>
#include <map>

#include "dispnew.h"
#include "eval.h"
#include "frame.h"
#include "frame_world.h"
#include "lisp_world.h"
#include "screen_script.h"
#include "term.h"
#include "tmux_terminal.h"
#include "tty_update_script.h"
#include "window.h"

// The pane faces that stand for the script's: red keywords, underlined
// green strings, a reverse-video mode line.
static int face_of(bench_face f) {
  switch (f) {
    case face_keyword: return 1;
    case face_string: return 3;
    case face_mode_line: return 4;
    default: return 0;
  }
}

static screen as_screen(const bench_screen &b) {
  screen s;
  for (const auto &line : b) {
    screen_line l;
    for (const bench_cell &c : line) l.push_back({uint32_t(c.ch), face_of(c.face), false});
    s.push_back(l);
  }
  return s;
}

int main(int argc, char **argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: %s COLS ROWS TYPE\n", argv[0]);
    return 2;
  }
  int cols = std::atoi(argv[1]), rows = std::atoi(argv[2]);
  ensure_lisp_world();
  load_window_lisp();
  counting_pty pty(cols, rows);
  if (pty.slave < 0) {
    std::fprintf(stderr, "no pseudo-terminal\n");
    return 1;
  }
  pane_frame pf = open_device_frame(pty.name.c_str(), argv[3], cols, rows);
  pty.settle();
  for (const bench_step &step : bench_script(cols, rows)) {
    long before = pty.settle();
    auto t0 = bench_clock::now();
    if (step.repaint) redraw_frame(pf.f);
    set_desired_screen(pf.f, as_screen(step.screen));
    XWINDOW(pf.f->selected_window)->cursor = {0, 0, step.cursor_col, step.cursor_row};
    update_frame(pf.f, true, false);
    auto t1 = bench_clock::now();
    std::printf("%s\t%ld\t%.1f\n", step.name.c_str(), pty.settle() - before, micros(t0, t1));
  }
  std::fflush(stdout);
  std::_Exit(0);  // the terminal and its frame go with the process
}
