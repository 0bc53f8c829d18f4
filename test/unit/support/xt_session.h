// Test support: an Xt program of the test's own on the rig's server, the
// waits that dispatch its events, and X ids as the command-line tools
// print them.
#pragma once

#include <X11/Intrinsic.h>

#include <functional>
#include <string>

struct xt_session {
  XtAppContext app = nullptr;
  Display *dpy = nullptr;  // null when no server could be opened
};
// Open DISPLAY for an Xt program named NAME of the class "Rerid".
xt_session open_xt_session(const char *name);
// Dispatch what arrives until COND holds (true) or a generous time passed (false).
bool xt_wait_for(const xt_session &s, const std::function<bool()> &cond);
// Dispatch everything the server has for the session, after a round trip.
void xt_settle(const xt_session &s);
// Whether window WIN is mapped and all its ancestors too.
bool window_viewable(Display *dpy, Window win);
// "0x" and ID in hexadecimal, as xwininfo and xprop write it.
std::string window_hex(unsigned long id);
