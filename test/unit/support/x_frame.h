// Test support: X frames made by hand before the X frame code makes real
// ones: a frame of output method X on a display's terminal whose window is
// a real window of the display, optionally inside a toolkit shell.
#pragma once

#include <sys/types.h>

#include <gtest/gtest.h>

#include <string>

#include "object.h"

struct x_display_info;

// A live X frame on DPYINFO, on the frame list; with SHELL its outer window
// is a realized application shell holding the frame's window.
lisp_object make_test_x_frame(x_display_info *dpyinfo, bool shell = false);
// Realize FRAME's basic faces in 12-pixel DejaVu Sans through the Xft back
// end, black on white.
void realize_test_x_frame_faces(lisp_object frame);
// Delete FRAME and free its windows and output record.
void free_test_x_frame(lisp_object frame);
// The display NAME (DISPLAY when empty) opened as a terminal, with the
// resource line XRM when given; null when it cannot be opened.
x_display_info *open_x_terminal(const std::string &name = "", const char *xrm = nullptr);
// The value of DISPLAY, or "".
std::string x_display_name();

// A fixture whose tests get DISPLAY opened as a terminal (`dpyinfo'), and
// whose every display a test opened is closed after it.  Tests skip
// without an X server.
class XTerminalTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  x_display_info *dpyinfo = nullptr, *first_before = nullptr;
};

// The other X client of test/x11/x-peer, on DISPLAY, driven through pipes.
struct x_peer {
  pid_t pid = -1;
  int in = -1, out = -1;  // its standard input and output
};
// Start the peer, on COLORMAP when not 0; a pid of -1 when it did not start.
x_peer start_x_peer(unsigned long colormap = 0);
// Start the peer test/x11/SCRIPT_NAME, with ARGUMENT when not null; it must
// answer "sync" with "ok".
x_peer start_x_peer_script(const char *script_name, const char *argument = nullptr);
// Send one command line and read the answer line.
std::string x_peer_command(x_peer &peer, const std::string &command);
// End the peer and wait for it; the server frees what it allocated.
void stop_x_peer(x_peer &peer);
