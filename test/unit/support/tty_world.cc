/*
 * Makes raw pseudo-terminal pairs and bare tty records over duplicated descriptors, and can divert
 * a record's output into memory. Because each record holds duplicates, the caller still closes its
 * own descriptors.
 */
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
  // Both ends stay -1 until everything has succeeded, so a failure part way never hands out half a
  // pair.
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
  // Without raw mode the line discipline would hold input back until a newline and could rewrite
  // newlines on output.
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
  // Walking the links rather than the records lets the head be unlinked like any other; a record
  // that was never listed leaves the list alone.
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

void use_fixture_terminfo() { setenv("TERMINFO", RERID_TERMINFO_FIXTURES, 1); }

tty_capture::tty_capture(tty *t) : t_(t), saved_(t->output) { t->output = open_memstream(&buf_, &len_); }

tty_capture::~tty_capture() {
  std::fclose(t_->output);
  t_->output = saved_;
  std::free(buf_);
}

std::string tty_capture::take() {
  // A memory stream brings buf_ and len_ up to date only on a flush or close, so this must come
  // before they are read.
  std::fflush(t_->output);
  std::string bytes(buf_, len_);
  std::fclose(t_->output);
  std::free(buf_);
  buf_ = nullptr;
  len_ = 0;
  t_->output = open_memstream(&buf_, &len_);
  return bytes;
}
