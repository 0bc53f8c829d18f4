// Test support: text-terminal records over pseudo-terminal pairs, made
// apart from the terminal records because the two headers cannot meet.
#pragma once

#include <cstdio>
#include <string>

struct tty;

struct pty_pair {
  int master = -1;
  int slave = -1;  // raw mode, so bytes pass one by one
};

// A fresh pair, or descriptors of -1 when none can be opened.
pty_pair open_pty_pair();
// A tty record reading from a duplicate of INPUT_FD with meta mode META_KEY;
// free_test_tty closes only that duplicate.
tty *make_test_tty(int input_fd, int meta_key);
void set_test_tty_meta(tty *t, int meta_key);
// Give T an output stream on a duplicate of FD, and put it on the list of
// open text terminals, so the terminal modes act on it.
void open_test_tty_output(tty *t, int fd);
// Take T off that list again and free it, closing its duplicates.
void free_test_tty(tty *t);

// Point TERMINFO at the build tree's fixture terminal types (subsets of
// tmux-256color: -noscroll, -noinsdel, -in, -nowrap, and tmux-8color).
void use_fixture_terminfo();

// While one lives, everything T writes goes to memory instead of its device.
struct tty_capture {
  explicit tty_capture(tty *t);
  ~tty_capture();
  // The bytes written since the capture began or was last taken.
  std::string take();

 private:
  tty *t_;
  FILE *saved_;
  char *buf_ = nullptr;
  size_t len_ = 0;
};
