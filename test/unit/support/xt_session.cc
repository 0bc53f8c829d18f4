// Test support: an Xt program of the test's own.

#include "xt_session.h"

#include <poll.h>

#include <chrono>
#include <cstdio>

xt_session open_xt_session(const char *name) {
  xt_session s;
  XtToolkitInitialize();
  s.app = XtCreateApplicationContext();
  int argc = 0;
  s.dpy = XtOpenDisplay(s.app, nullptr, name, "Rerid", nullptr, 0, &argc, nullptr);
  return s;
}

bool xt_wait_for(const xt_session &s, const std::function<bool()> &cond) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  for (;;) {
    // The poll below watches the socket itself, so requests still queued in Xlib must go out first
    // or their answers would never come.
    XFlush(s.dpy);
    while (XtAppPending(s.app)) XtAppProcessEvent(s.app, XtIMAll);
    // Looked at before the deadline, so a condition met by the last events still counts.
    if (cond()) return true;
    if (std::chrono::steady_clock::now() > deadline) return false;
    pollfd p = {ConnectionNumber(s.dpy), POLLIN, 0};
    poll(&p, 1, 50);  // until the server sends something, or a look again
  }
}

void xt_settle(const xt_session &s) {
  // The round trip brings in events caused by earlier requests; False keeps them queued for the
  // loop below.
  XSync(s.dpy, False);
  while (XtAppPending(s.app)) XtAppProcessEvent(s.app, XtIMAll);
}

bool window_viewable(Display *dpy, Window win) {
  XWindowAttributes a;
  // A mapped window with an unmapped ancestor is IsUnviewable and gives false, as does a failed
  // query.
  return XGetWindowAttributes(dpy, win, &a) && a.map_state == IsViewable;
}

std::string window_hex(unsigned long id) {
  char buf[32];
  // An id of 255 gives "0xff"; even a 64-bit id needs only 19 bytes with its terminator.
  std::snprintf(buf, sizeof buf, "0x%lx", id);
  return buf;
}
