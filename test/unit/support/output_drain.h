// Test support: a text-terminal frame's output sent to a pty of the test's
// own and read all along, so that many screens go out without blocking.
#pragma once

#include <unistd.h>

#include <cstdio>
#include <thread>

#include "term.h"
#include "tty_world.h"

class output_drain {
 public:
  // Point F's terminal output at the pty; false when none could be opened.
  bool start(frame *f) {
    sink = open_pty_pair();
    if (sink.master < 0) return false;
    reader = std::thread([fd = sink.master] {
      char buf[4096];
      while (read(fd, buf, sizeof buf) > 0) {
      }
    });
    tty *t = frame_tty(f);
    fflush(t->output);
    dup2(sink.slave, fileno(t->output));
    return true;
  }
  // Once the terminal has closed its copy: the reader ends when no slave is open.
  void stop() {
    if (sink.master < 0) return;
    close(sink.slave);
    reader.join();
    close(sink.master);
  }

 private:
  pty_pair sink;
  std::thread reader;
};
