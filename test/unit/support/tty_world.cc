#include "tty_world.h"

#include <fcntl.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "term.h"

pty_pair open_pty_pair() {
  pty_pair p;
  int m = posix_openpt(O_RDWR | O_NOCTTY);
  if (m < 0 || grantpt(m) != 0 || unlockpt(m) != 0) {
    if (m >= 0) close(m);
    return p;
  }
  int s = open(ptsname(m), O_RDWR | O_NOCTTY);
  if (s < 0) {
    close(m);
    return p;
  }
  struct termios modes;
  tcgetattr(s, &modes);
  cfmakeraw(&modes);
  tcsetattr(s, TCSANOW, &modes);
  p.master = m;
  p.slave = s;
  return p;
}

tty *make_test_tty(int input_fd, int meta_key) {
  tty *t = new tty{};
  t->input = fdopen(dup(input_fd), "r");
  t->meta_key = meta_key;
  return t;
}

void set_test_tty_meta(tty *t, int meta_key) { t->meta_key = meta_key; }

void free_test_tty(tty *t) {
  if (t->input) std::fclose(t->input);
  delete t;
}
