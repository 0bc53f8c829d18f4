// Test support: X frames made by hand before the X frame code makes real
// ones: a frame of output method X on a display's terminal whose window is
// a real window of the display, optionally inside a toolkit shell.
#pragma once

#include <sys/types.h>

#include <string>

#include "object.h"

struct x_display_info;

// A live X frame on DPYINFO, on the frame list; with SHELL its outer window
// is a realized application shell holding the frame's window.
lisp_object make_test_x_frame(x_display_info *dpyinfo, bool shell = false);
// Delete FRAME and free its windows and output record.
void free_test_x_frame(lisp_object frame);
// DPYINFO's display opened as a terminal on NAME (DISPLAY when empty).
x_display_info *open_x_terminal(const std::string &name = "", const char *xrm = nullptr);

// The other X client of test/x11/x-peer, on DISPLAY, driven through pipes.
struct x_peer {
  pid_t pid = -1;
  int in = -1, out = -1;  // its standard input and output
};
// Start the peer, on COLORMAP when not 0; a pid of -1 when it did not start.
x_peer start_x_peer(unsigned long colormap = 0);
// Send one command line and read the answer line.
std::string x_peer_command(x_peer &peer, const std::string &command);
// End the peer and wait for it; the server frees what it allocated.
void stop_x_peer(x_peer &peer);
