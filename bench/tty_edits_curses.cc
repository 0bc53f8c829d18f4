// The yardstick of the text-terminal editing benchmark: each screen the
// editor left after a step (files 0, 1, ... of DIR: the rows with their
// attributes and colours as SGR sequences, the state running on from row to
// row, then a line "cursor X Y") drawn by curses on a like pseudo-terminal
// with one doupdate, with the bytes each took and the time.
// usage: COLS ROWS TYPE DIR STEPS
#include <curses.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "tty_update_script.h"

// What SGR sequences set: attributes and colours (-1 the default).
struct rendition {
  attr_t attrs = A_NORMAL;
  int fg = -1, bg = -1;
  bool operator==(const rendition &) const = default;
};

// Apply the parameters of one SGR sequence to R.
static void apply_sgr(const std::vector<int> &p, rendition &r) {
  for (size_t i = 0; i < p.size(); i++) {
    int n = p[i];
    if (n == 0) r = {};
    else if (n == 1) r.attrs |= A_BOLD;
    else if (n == 2) r.attrs |= A_DIM;
    else if (n == 3) r.attrs |= A_ITALIC;
    else if (n == 4) r.attrs |= A_UNDERLINE;
    else if (n == 5) r.attrs |= A_BLINK;
    else if (n == 7) r.attrs |= A_REVERSE;
    else if (n == 22) r.attrs &= ~(A_BOLD | A_DIM);
    else if (n == 23) r.attrs &= ~A_ITALIC;
    else if (n == 24) r.attrs &= ~A_UNDERLINE;
    else if (n == 25) r.attrs &= ~A_BLINK;
    else if (n == 27) r.attrs &= ~A_REVERSE;
    else if (n >= 30 && n <= 37) r.fg = n - 30;
    else if (n >= 90 && n <= 97) r.fg = n - 90 + 8;
    else if (n >= 40 && n <= 47) r.bg = n - 40;
    else if (n >= 100 && n <= 107) r.bg = n - 100 + 8;
    else if (n == 39) r.fg = -1;
    else if (n == 49) r.bg = -1;
    else if ((n == 38 || n == 48) && i + 2 < p.size() && p[i + 1] == 5) (n == 38 ? r.fg : r.bg) = p[i + 2], i += 2;
  }
}

// A captured row: its characters and the rendition of each; STATE runs on.
static void parse_row(const std::string &line, rendition &state, std::string &text, std::vector<rendition> &cells) {
  for (size_t i = 0; i < line.size(); i++) {
    if (line[i] == '\033' && i + 1 < line.size() && line[i + 1] == '[') {
      size_t j = i + 2;
      std::vector<int> params{0};
      for (; j < line.size() && (std::isdigit((unsigned char)line[j]) || line[j] == ';' || line[j] == ':'); j++)
        if (line[j] == ';' || line[j] == ':') params.push_back(0);
        else params.back() = params.back() * 10 + (line[j] - '0');
      if (j < line.size() && line[j] == 'm') apply_sgr(params, state);
      i = j;
      continue;
    }
    text += line[i];
    cells.push_back(state);
  }
}

// The curses attributes of R, with a colour pair made for each pair of colours met.
static attr_t curses_attrs(const rendition &r) {
  static std::vector<std::pair<int, int>> pairs;
  if ((r.fg < 0 && r.bg < 0) || !has_colors()) return r.attrs;
  size_t k = 0;
  while (k < pairs.size() && pairs[k] != std::make_pair(r.fg, r.bg)) k++;
  if (k == pairs.size()) {
    pairs.push_back({r.fg, r.bg});
    init_pair(short(k + 1), short(r.fg), short(r.bg));
  }
  return r.attrs | COLOR_PAIR(int(k + 1));
}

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
  if (has_colors()) {
    start_color();
    use_default_colors();
  }
  idlok(stdscr, TRUE);  // scroll lines where that pays, as the editor may
  for (int k = 0; k < steps; k++) {
    std::ifstream file(std::string(argv[4]) + "/" + std::to_string(k));
    std::vector<std::string> screen;
    std::vector<std::vector<rendition>> renditions;
    rendition state;
    int x = 0, y = 0;
    for (std::string line; std::getline(file, line);) {
      if (line.rfind("cursor ", 0) == 0) {
        std::sscanf(line.c_str(), "cursor %d %d", &x, &y);
      } else {
        screen.emplace_back();
        renditions.emplace_back();
        parse_row(line, state, screen.back(), renditions.back());
      }
    }
    screen.resize(size_t(rows));
    renditions.resize(size_t(rows));
    long before = pty.settle();
    auto t0 = bench_clock::now();
    for (int r = 0; r < rows; r++) {
      std::string line = screen[size_t(r)];
      std::vector<rendition> &cells = renditions[size_t(r)];
      line.resize(size_t(cols), ' ');
      cells.resize(size_t(cols));
      // The bottom-right cell is left alone, as the editor leaves it.
      int end = r == rows - 1 ? cols - 1 : cols;
      move(r, 0);
      for (int c = 0; c < end;) {
        int run = c + 1;
        while (run < end && cells[size_t(run)] == cells[size_t(c)]) run++;
        attrset(curses_attrs(cells[size_t(c)]));
        addnstr(line.c_str() + c, run - c);
        c = run;
      }
      attrset(A_NORMAL);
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
