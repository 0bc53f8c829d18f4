// The busy pointer of X frames (an input-only window over the frame with
// the hourglass shape, and the message that tells the event loop it is up),
// the keyboard bell and the visible flash.  Owns the hourglass slots of the
// X redisplay interface.

#include "xterm-display.h"

#include <sys/select.h>
#include <time.h>

#include "eval.h"
#include "globals.h"
#include "keyboard.h"
#include "pdumper.h"
#include "xdisp.h"
#include "xfns.h"

void x_send_hourglass_message(frame *f, bool shown) {
  x_display_info *dpyinfo = FRAME_DISPLAY_INFO(f);
  XEvent event = {};
  event.xclient.type = ClientMessage;
  event.xclient.window = FRAME_X_WINDOW(f);
  event.xclient.message_type = dpyinfo->atom_rerid_tmp;
  event.xclient.format = 8;
  event.xclient.data.b[0] = shown ? 1 : 0;
  XSendEvent(dpyinfo->display, FRAME_X_WINDOW(f), False, NoEventMask, &event);
}

void x_show_hourglass(frame *f) {
  Display *dpy = FRAME_X_DISPLAY(f);
  if (!dpy || popup_activated()) return;
  x_frame_output *out = FRAME_X_OUTPUT(f);
  block_input();
  x_send_hourglass_message(f, true);
  if (out->shell_widget) {
    if (!out->hourglass_window) {
      XSetWindowAttributes attrs = {};
      attrs.cursor = out->hourglass_cursor;
      // Far larger than any frame, so that it covers the frame at any size.
      out->hourglass_window = XCreateWindow(dpy, FRAME_OUTER_WINDOW(f), 0, 0, 32000, 32000, 0, 0, InputOnly,
                                            CopyFromParent, CWCursor, &attrs);
    }
    XMapRaised(dpy, out->hourglass_window);
    out->hourglass_shown = true;
    redisplay_interface *rif = frame_rif(f);
    if (rif && rif->flush_display) rif->flush_display(f);
  }
  unblock_input();
}

void x_hide_hourglass(frame *f) {
  x_frame_output *out = FRAME_X_OUTPUT(f);
  if (!out->hourglass_window || !FRAME_X_DISPLAY(f)) return;
  block_input();
  XUnmapWindow(FRAME_X_DISPLAY(f), out->hourglass_window);
  x_send_hourglass_message(f, false);
  out->hourglass_shown = false;
  unblock_input();
}

namespace {

struct flash_strips {
  XRectangle rects[2];
  int n;
};

// What the flash inverts: the first and last text lines of a tall frame,
// else all inside the internal border.
flash_strips flash_geometry(frame *f) {
  int height = f->native_height, line = f->line_height, border = FRAME_INTERNAL_BORDER_WIDTH(f);
  int width = f->native_width - 2 * border;
  flash_strips s = {};
  auto rect = [](int x, int y, int w, int h) {
    XRectangle r;
    r.x = short(x), r.y = short(y);
    r.width = (unsigned short)(w > 0 ? w : 0), r.height = (unsigned short)(h > 0 ? h : 0);
    return r;
  };
  if (height > 3 * line) {
    int bottom_bar = EQ(f->tool_bar_position, Qbottom) ? f->tool_bar_height : 0;
    s.rects[0] = rect(border, border + frame_top_margin_height(f), width, line);
    s.rects[1] = rect(border, height - line - border - bottom_bar, width, line);
    s.n = 2;
  } else {
    s.rects[0] = rect(border, border, width, height - 2 * border);
    s.n = 1;
  }
  return s;
}

double seconds_since(const timespec &start) {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return double(now.tv_sec - start.tv_sec) + double(now.tv_nsec - start.tv_nsec) / 1e9;
}

// Up to 150 ms, polling for input every 10 ms; any X traffic ends it at once.
void flash_wait(x_display_info *dpyinfo) {
  timespec start;
  clock_gettime(CLOCK_MONOTONIC, &start);
  int fd = ConnectionNumber(dpyinfo->display);
  while (!detect_input_pending()) {
    double left = 0.150 - seconds_since(start);
    if (left <= 0) break;
    timespec timeout = {0, long((left < 0.010 ? left : 0.010) * 1e9)};
    fd_set fds;
    FD_ZERO(&fds);
    FD_SET(fd, &fds);
    if (pselect(fd + 1, &fds, nullptr, nullptr, &timeout, nullptr) > 0 && FD_ISSET(fd, &fds)) break;
  }
}

}  // namespace

void XTflash(frame *f) {
  x_display_info *dpyinfo = FRAME_DISPLAY_INFO(f);
  Display *dpy = dpyinfo ? dpyinfo->display : nullptr;
  if (!dpy) return;
  Window window = FRAME_X_WINDOW(f);
  block_input();
  XGCValues values;
  values.function = GXinvert;
  GC gc = XCreateGC(dpy, window, GCFunction, &values);
  flash_strips s = flash_geometry(f);
  // Straight to the window: the flash is of what is shown.
  XFillRectangles(dpy, window, gc, s.rects, s.n);
  x_flush(f);
  flash_wait(dpyinfo);
  XFillRectangles(dpy, window, gc, s.rects, s.n);
  XFreeGC(dpy, gc);
  x_flush(f);
  unblock_input();
}

void XTring_bell(frame *f) {
  x_display_info *dpyinfo = FRAME_DISPLAY_INFO(f);
  if (!dpyinfo || !dpyinfo->display) return;
  if (visible_bell) {
    XTflash(f);
    return;
  }
  // Without the extension no request would go out, and a failable range
  // must hold one.
  if (!dpyinfo->supports_xkb) return;
  block_input();
  x_ignore_errors_for_next_request(dpyinfo, 0);
  XkbBell(dpyinfo->display, FRAME_X_WINDOW(f), 0, None);
  x_stop_ignoring_errors(dpyinfo);
  XFlush(dpyinfo->display);
  unblock_input();
}

void syms_of_xterm_bell() {
  pdumper_do_now_and_after_load([] {
    x_redisplay_interface.show_hourglass = x_show_hourglass;
    x_redisplay_interface.hide_hourglass = x_hide_hourglass;
  });
}
