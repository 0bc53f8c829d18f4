/*
 * Opens frames on text terminals that are each backed by a new pseudo-terminal pair, and holds on
 * to the terminals and pairs until the object goes. The constructor must run before any open,
 * since it points terminfo at the fixture types that init_tty looks up. Each open goes from pty to
 * terminal to frame, and the destructor undoes them in the opposite order.
 */
#include "tty_frames.h"

#include <stdlib.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <string>

#include <gtest/gtest.h>

#include "alloc.h"
#include "dispnew.h"
#include "frame.h"
#include "frame_world.h"
#include "lisp_test_util.h"
#include "rerid.h"
#include "term.h"
#include "terminal.h"

tty_frames::tty_frames() {
  if (!dev_tty) dev_tty = xstrdup("/dev/tty");
  use_fixture_terminfo();
}

tty_frames::~tty_frames() {
  // The terminals go while their ptys are still open, so that deleting one still has a device to
  // act on. One whose name is null is passed over.
  for (terminal *t : terminals_)
    if (t->name) Fdelete_terminal(make_lisp_terminal(t), Qt);
  for (pty_pair &p : ptys_) close(p.master), close(p.slave);
}

frame *tty_frames::open(const char *type, int cols, int lines) {
  pty_pair p = open_pty_pair();
  EXPECT_GE(p.master, 0) << "no pseudo-terminal";
  if (p.master < 0) return nullptr;
  // Recorded before init_tty can fail, so the destructor closes the pair even when no terminal
  // comes of it.
  ptys_.push_back(p);
  struct winsize size = {(unsigned short)lines, (unsigned short)cols, 0, 0};
  ioctl(p.master, TIOCSWINSZ, &size);
  std::string name = ptsname(p.master);
  // Stays null when init_tty signals, which is how the failure is told below.
  terminal *volatile opened = nullptr;
  lisp_object err = error_from([&] { opened = init_tty(name.c_str(), type, false); });
  EXPECT_TRUE(NILP(err)) << type << ": " << repr(err);
  terminal *t = opened;
  if (!t) return nullptr;
  terminals_.push_back(t);
  frame *f = XFRAME(live_frame(true, t));
  f->after_make_frame = true;
  change_frame_size(f, cols, lines, false, false, true);
  do_pending_window_change(true);  // no size waits, so wrapping is followed
  frame_tty(f)->cursor_hidden = true;  // so that writing sends only the text
  return f;
}
