// The fixed screens of the text-terminal update benchmark, shared by the
// editor's run and the curses yardstick so that both draw the same thing,
// and the pseudo-terminal whose master side counts the bytes each sends.
#pragma once

#include <fcntl.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

// Faces: plain text, keywords, strings, the mode line.
enum bench_face { face_text, face_keyword, face_string, face_mode_line };

struct bench_cell {
  char ch = ' ';
  bench_face face = face_text;
};
using bench_screen = std::vector<std::vector<bench_cell>>;

struct bench_step {
  std::string name;  // steps of one name are reported together
  bench_screen screen;
  bool repaint = false;  // the whole screen is cleared and drawn again
  int cursor_row = 0, cursor_col = 0;  // where the cursor is left
};

// A line of program text: words with a keyword or a string now and then.
inline std::vector<bench_cell> bench_line(int cols, uint32_t &seed) {
  auto line = std::vector<bench_cell>(size_t(cols));
  auto next = [&seed] { return seed = seed * 1103515245u + 12345u, (seed >> 16) & 0x7fff; };
  int len = int(next() % uint32_t(cols * 3 / 4)) + 1, indent = int(next() % 4) * 2;
  for (int c = indent; c < len;) {
    int word = int(next() % 8) + 1;
    bench_face face = next() % 6 == 0 ? face_keyword : next() % 9 == 0 ? face_string : face_text;
    for (int k = 0; k < word && c < len; k++, c++) line[size_t(c)] = {char('a' + next() % 26), face};
    c++;
  }
  return line;
}

// The script: a first screen, typing mid-line, a line inserted and one
// deleted mid-screen, scrolling by a line and by a screenful, a full repaint.
inline std::vector<bench_step> bench_script(int cols, int rows) {
  uint32_t seed = 12345;
  int text_rows = rows - 2;  // then the mode line and the echo area
  bench_screen s;
  for (int r = 0; r < text_rows; r++) s.push_back(bench_line(cols, seed));
  std::vector<bench_cell> mode(size_t(cols), bench_cell{'-', face_mode_line});
  const char label[] = "-UUU:----F1  buffer.c   Top L1   (C/l Abbrev)";
  for (size_t i = 0; i + 1 < sizeof label && i < size_t(cols); i++) mode[i].ch = label[i];
  s.push_back(mode);
  s.push_back(std::vector<bench_cell>(size_t(cols)));
  std::vector<bench_step> steps = {{"first screen", s}};
  // Typing into the middle of the longest of the first lines, the rest of it moving right.
  int row = 0, at = 0;
  for (int r = 0; r < text_rows / 2; r++) {
    int len = cols;
    while (len > 0 && s[size_t(r)][size_t(len - 1)].ch == ' ') len--;
    if (len / 2 > at) row = r, at = len / 2;
  }
  for (int k = 0; k < 8; k++) {
    auto &line = s[size_t(row)];
    line.insert(line.begin() + at + k, bench_cell{char('A' + k), face_text});
    line.resize(size_t(cols));
    steps.push_back({"typing mid-line", s, false, row, at + k + 1});
  }
  s.insert(s.begin() + text_rows / 2, bench_line(cols, seed));
  s.erase(s.begin() + text_rows);
  steps.push_back({"line inserted", s});
  s.erase(s.begin() + text_rows / 2);
  s.insert(s.begin() + text_rows - 1, bench_line(cols, seed));
  steps.push_back({"line deleted", s});
  for (int k = 0; k < 3; k++) {
    s.erase(s.begin());
    s.insert(s.begin() + text_rows - 1, bench_line(cols, seed));
    steps.push_back({"scroll by a line", s});
  }
  for (int r = 0; r < text_rows; r++) s[size_t(r)] = bench_line(cols, seed);
  steps.push_back({"scroll by a screenful", s});
  steps.push_back({"full repaint", s, true});
  return steps;
}

// A pseudo-terminal of COLS x ROWS at 38400 baud; a thread reads its master
// side and counts what arrives.
struct counting_pty {
  int master = -1, slave = -1;
  std::string name;
  std::atomic<long> bytes{0};
  std::atomic<bool> stop{false};
  std::thread reader;
  counting_pty(int cols, int rows) {
    master = posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || grantpt(master) || unlockpt(master)) return;
    name = ptsname(master);
    slave = open(name.c_str(), O_RDWR | O_NOCTTY);
    struct winsize ws = {};
    ws.ws_col = (unsigned short)cols, ws.ws_row = (unsigned short)rows;
    ioctl(master, TIOCSWINSZ, &ws);
    struct termios t;
    tcgetattr(slave, &t);
    cfsetospeed(&t, B38400);
    cfsetispeed(&t, B38400);
    tcsetattr(slave, TCSANOW, &t);
    reader = std::thread([this] {
      char buf[65536];
      while (!stop) {
        ssize_t n = read(master, buf, sizeof buf);
        if (n > 0) bytes += n;
        else if (n < 0) break;
      }
    });
  }
  // Wait until nothing more arrives for a while, and give the count.
  long settle() {
    long last = bytes;
    for (int quiet = 0; quiet < 4;) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
      long now = bytes;
      quiet = now == last ? quiet + 1 : 0;
      last = now;
    }
    return last;
  }
  ~counting_pty() {
    stop = true;
    if (slave >= 0) close(slave);
    if (master >= 0) close(master);
    if (reader.joinable()) reader.detach();  // a read may still be blocked; the process ends soon
  }
};

using bench_clock = std::chrono::steady_clock;
inline double micros(bench_clock::time_point a, bench_clock::time_point b) {
  return std::chrono::duration<double, std::micro>(b - a).count();
}
