#include "tty_world.h"

#include <fcntl.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "alloc.h"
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
  t->top_frame = Qnil;
  t->input = fdopen(dup(input_fd), "r");
  t->meta_key = meta_key;
  return t;
}

void set_test_tty_meta(tty *t, int meta_key) { t->meta_key = meta_key; }

void open_test_tty_output(tty *t, int fd) {
  t->output = fdopen(dup(fd), "w");
  t->next = tty_list;
  tty_list = t;
}

void free_test_tty(tty *t) {
  for (tty **p = &tty_list; *p; p = &(*p)->next)
    if (*p == t) {
      *p = t->next;
      break;
    }
  if (t->input) std::fclose(t->input);
  if (t->output) std::fclose(t->output);
  xfree(t->saved_modes);
  std::free(t->name);
  delete t;
}
