// The X side of a frame update: bracketing updates, showing double-buffered
// frames only when complete, flushing, and pacing frames with the
// compositor through the extended sync counter.

#include <cerrno>
#include <climits>
#include <cstdio>
#include <ctime>

#include <sys/select.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/Xdbe.h>
#include <X11/extensions/sync.h>

#include "eval.h"
#include "frame.h"
#include "globals.h"
#include "pdumper.h"
#include "xdisp.h"
#include "xfns.h"
#include "xterm-display.h"

namespace {

// The time a compositor may take to draw a frame before we stop waiting.
constexpr struct timespec frame_drawn_timeout = {1, 0};

// A + B on XSync's 64-bit counter values; true when the sum turns from
// non-negative to negative, as XSync counts overflow.
bool sync_value_add(int64_t a, int64_t b, int64_t *sum) {
  *sum = int64_t(uint64_t(a) + uint64_t(b));
  // The unsigned addition makes the wrap well defined, and SUM is stored even on overflow.
  // INT64_MAX plus 1 wraps to the most negative value and gives true; callers then replace the sum
  // with a small restart value.
  return a >= 0 && *sum < 0;
}

// The low half of a counter value, on which parity and position are read.
uint32_t low_half(int64_t v) { return uint32_t(uint64_t(v)); }

// Set F's extended counter to V.
void set_extended_counter(frame *f, int64_t v) {
  x_frame_output *out = FRAME_X_OUTPUT(f);
  XSyncValue value;
  XSyncIntsToValue(&value, low_half(v), int(v >> 32));
  XSyncSetCounter(FRAME_X_DISPLAY(f), out->extended_frame_counter, value);
}

bool double_buffered_p(frame *f) {
  x_frame_output *out = FRAME_X_OUTPUT(f);
  return out->draw_desc != out->window_desc;
}

// Whether EVENT is the compositor's word that the frame ARG was drawn.
Bool x_sync_is_frame_drawn_event(Display *dpy, XEvent *event, XPointer arg) {
  (void)dpy;
  frame *f = reinterpret_cast<frame *>(arg);
  return event->type == ClientMessage &&
         event->xclient.message_type == FRAME_DISPLAY_INFO(f)->atom_net_wm_frame_drawn &&
         event->xclient.window == FRAME_OUTER_WINDOW(f);
}

int64_t timespec_us(const struct timespec &t) {
  int64_t us;
  if (__builtin_mul_overflow(int64_t(t.tv_sec), int64_t(1000000), &us) ||
      __builtin_add_overflow(us, int64_t(t.tv_nsec / 1000), &us))
    return -1;
  return us;
}

}  // namespace

// --- Frame synchronisation ------------------------------------------------------------------

void x_sync_update_begin(frame *f) {
  x_frame_output *out = FRAME_X_OUTPUT(f);
  if (!out->extended_frame_counter) return;
  // Idle values are even and open frames odd. From 4 this function goes to 5, and
  // x_sync_update_finish goes on to 8, so an ordinary frame moves the counter by 4; from 6 it adds
  // 3 to reach 9, again 1 modulo 4.
  int64_t v = out->current_extended_counter_value;
  if (out->extended_value_pending) {
    // The window manager asked for this value; an odd one starts no frame.
    v = out->pending_extended_counter_value;
    // An odd request is rounded up, 7 to 8, so v is even from here on and a pending value gets
    // past the test for a running frame.
    if (low_half(v) & 1 && sync_value_add(v, 1, &v)) v = 0;
    out->current_extended_counter_value = v;
    out->extended_value_pending = false;
  }
  if (low_half(v) & 1) return;  // a frame is already being drawn
  // The wait comes before the new start time because x_sync_note_frame_times measures the previous
  // frame against the start time still stored.
  x_sync_wait_for_frame_drawn_event(f);
  out->frame_start_time = x_sync_current_monotonic_time();
  // Odd and 1 modulo 4: a frame in progress.
  if (sync_value_add(v, low_half(v) % 4 == 2 ? 3 : 1, &v)) v = 3;
  out->current_extended_counter_value = v;
  set_extended_counter(f, v);
}

void x_sync_update_finish(frame *f) {
  x_frame_output *out = FRAME_X_OUTPUT(f);
  if (!out->extended_frame_counter) return;
  int64_t v = out->current_extended_counter_value;
  // An even value means no frame is open, so a finish without a begin, or a second finish, changes
  // nothing.
  if (!(low_half(v) & 1)) return;
  // 5 goes to 8, and 7 also to 8: the result is a multiple of 4 either way, and an overflow
  // restarts from 0.
  if (sync_value_add(v, low_half(v) % 4 == 1 ? 3 : 1, &v)) v = 0;
  out->current_extended_counter_value = v;
  set_extended_counter(f, v);
  if (out->use_frame_synchronization) out->waiting_for_frame_drawn = true;
}

void x_sync_wait_for_frame_drawn_event(frame *f) {
  x_frame_output *out = FRAME_X_OUTPUT(f);
  // An invisible frame returns with the flag still set, so the wait is only put off until it is
  // visible.
  if (!out->waiting_for_frame_drawn || !FRAME_VISIBLE_P(f)) return;
  x_display_info *dpyinfo = FRAME_DISPLAY_INFO(f);
  XEvent event;
  if (!x_if_event(dpyinfo->display, &event, x_sync_is_frame_drawn_event, reinterpret_cast<XPointer>(f),
                  frame_drawn_timeout)) {
    x_sync_note_frame_times(dpyinfo, f, &event);
  } else if (!out->frame_drawn_timed_out) {
    fputs("Warning: compositing manager spent more than 1 second drawing a frame.  "
          "Frame synchronization will be disabled if this happens again\n",
          stderr);
    // A later frame drawn in time does not clear this flag here, so two timeouts need not be
    // consecutive to turn synchronization off.
    out->frame_drawn_timed_out = true;
  } else {
    fputs("Warning: compositing manager spent more than 1 second drawing a frame.  "
          "Frame synchronization has been disabled\n",
          stderr);
    out->use_frame_synchronization = false;
    XDeleteProperty(dpyinfo->display, FRAME_OUTER_WINDOW(f), dpyinfo->atom_net_wm_bypass_compositor);
    store_frame_param(f, Quse_frame_synchronization, Qnil);
  }
  // Cleared after a timeout too, so one lost message costs at most one wait.
  out->waiting_for_frame_drawn = false;
}

void x_sync_note_frame_times(x_display_info *dpyinfo, frame *f, const XEvent *event) {
  x_frame_output *out = FRAME_X_OUTPUT(f);
  // The message carries the low word in l[2] and the high word in l[3]; masking drops sign
  // extension where long is 64 bits. l[2] = 5 and l[3] = 1 give 4294967301.
  uint64_t stamp = (uint64_t(event->xclient.data.l[3]) & 0xffffffffu) << 32 |
                   (uint64_t(event->xclient.data.l[2]) & 0xffffffffu);
  int64_t time = stamp > uint64_t(INT64_MAX) ? 0 : int64_t(stamp);
  if (!dpyinfo->server_time_monotonic) {
    // A zero offset means the server clock cannot be related to ours, so the time becomes 0, the
    // mark for unknown.
    if (!dpyinfo->server_time_offset || __builtin_sub_overflow(time, dpyinfo->server_time_offset, &time)) time = 0;
  }
  int64_t start = out->frame_start_time;
  // Start 1000000 and drawn time 1016000 give 16000 microseconds; an unknown or backward time
  // gives 0.
  out->last_frame_duration = (time == 0 || start == 0 || time < start) ? 0 : time - start;
}

int64_t x_sync_current_monotonic_time() {
  struct timespec now;
  if (clock_gettime(CLOCK_MONOTONIC, &now) != 0 && clock_gettime(CLOCK_REALTIME, &now) != 0) return 0;
  int64_t us = timespec_us(now);
  return us < 0 ? 0 : us;
}

bool x_if_event(Display *dpy, XEvent *event, Bool (*predicate)(Display *, XEvent *, XPointer), XPointer arg,
                struct timespec timeout) {
  struct timespec now, target;
  clock_gettime(CLOCK_MONOTONIC, &now);
  // The deadline is fixed once, so unrelated events that wake the loop cannot lengthen the wait.
  target.tv_sec = now.tv_sec + timeout.tv_sec;
  target.tv_nsec = now.tv_nsec + timeout.tv_nsec;
  if (target.tv_nsec >= 1000000000) target.tv_sec++, target.tv_nsec -= 1000000000;
  if (XCheckIfEvent(dpy, event, predicate, arg)) return false;
  int fd = ConnectionNumber(dpy);
  for (;;) {
    // The queue is tested again after the round trip and before sleeping, because an event Xlib
    // has already read no longer makes the descriptor readable.
    XSync(dpy, False);  // pull in what the server has sent
    if (XCheckIfEvent(dpy, event, predicate, arg)) return false;
    clock_gettime(CLOCK_MONOTONIC, &now);
    if (now.tv_sec > target.tv_sec || (now.tv_sec == target.tv_sec && now.tv_nsec >= target.tv_nsec)) return true;
    struct timespec remaining = {target.tv_sec - now.tv_sec, target.tv_nsec - now.tv_nsec};
    if (remaining.tv_nsec < 0) remaining.tv_sec--, remaining.tv_nsec += 1000000000;
    fd_set fds;
    FD_ZERO(&fds);
    FD_SET(fd, &fds);
    if (pselect(fd + 1, &fds, nullptr, nullptr, &remaining, nullptr) < 0 && errno != EINTR) return true;
  }
}

// --- Showing and flushing -------------------------------------------------------------------

void show_back_buffer(frame *f) {
  x_frame_output *out = FRAME_X_OUTPUT(f);
  block_input();
  if (double_buffered_p(f)) {
    // x_sync_update_begin skips its own wait when the counter is already odd, so the previous
    // frame is waited for here first.
    x_sync_wait_for_frame_drawn_event(f);
    x_sync_update_begin(f);
    XdbeSwapInfo swap;
    swap.swap_window = out->window_desc;
    swap.swap_action = XdbeCopied;  // the back buffer keeps what was drawn
    XdbeSwapBuffers(FRAME_X_DISPLAY(f), &swap, 1);
    x_sync_update_finish(f);
  }
  out->need_buffer_flip = false;
  unblock_input();
}

void x_flush(frame *f) {
  if (!NILP(Vinhibit_redisplay)) return;
  block_input();
  if (f) {
    XFlush(FRAME_X_DISPLAY(f));
  } else {
    for (x_display_info *dpyinfo = x_display_list; dpyinfo; dpyinfo = dpyinfo->next) XFlush(dpyinfo->display);
  }
  unblock_input();
}

void x_flip_and_flush(frame *f) {
  if (!NILP(Vinhibit_redisplay) && !f->tooltip) return;
  block_input();
  x_frame_output *out = FRAME_X_OUTPUT(f);
  if (out->need_buffer_flip) show_back_buffer(f);
  out->update_complete = true;
  x_flush(f);
  unblock_input();
}

void x_flush_dirty_back_buffer_on(frame *f) {
  x_frame_output *out = FRAME_X_OUTPUT(f);
  // Between x_update_begin and the end of the update the buffer may be half drawn, and
  // update_complete is false then. A frame skipped here keeps need_buffer_flip for a later call.
  if (f->garbaged || buffer_flipping_blocked_p() || !out->update_complete || !out->need_buffer_flip) return;
  show_back_buffer(f);
}

// --- The terminal's update hooks ------------------------------------------------------------

void x_update_begin(frame *f) {
  if (double_buffered_p(f))
    FRAME_X_OUTPUT(f)->update_complete = false;  // its sync frame starts when the buffer is shown
  else
    x_sync_update_begin(f);
}

void x_update_end(frame *f) {
  FRAME_DISPLAY_INFO(f)->mouse_highlight.defer = false;
  if (!double_buffered_p(f)) x_sync_update_finish(f);
}

void XTframe_up_to_date(frame *f) {
  x_frame_output *out = FRAME_X_OUTPUT(f);
  x_display_info *dpyinfo = FRAME_DISPLAY_INFO(f);
  block_input();
  mouse_highlight_info *hl = &dpyinfo->mouse_highlight;
  // The highlight is redrawn before the swap so that it appears in the same shown frame.
  if (hl->mouse_frame == f) note_mouse_highlight(f, hl->mouse_x, hl->mouse_y);
  // While flipping is blocked need_buffer_flip stays set, and XTbuffer_flipping_unblocked_hook
  // shows the buffer later.
  if (!buffer_flipping_blocked_p() && out->need_buffer_flip) show_back_buffer(f);
  out->update_complete = true;
  // The counter is set after any swap above, and clearing the flag makes each request answered
  // once.
  if (out->basic_value_pending && out->basic_frame_counter) {
    // This answers the window manager's last sync request.
    XSyncValue value;
    int64_t v = out->pending_basic_counter_value;
    XSyncIntsToValue(&value, low_half(v), int(v >> 32));
    XSyncSetCounter(dpyinfo->display, out->basic_frame_counter, value);
    out->basic_value_pending = false;
  }
  unblock_input();
}

void XTbuffer_flipping_unblocked_hook(frame *f) {
  block_input();
  if (FRAME_X_OUTPUT(f)->need_buffer_flip) show_back_buffer(f);
  unblock_input();
}

void syms_of_xterm_update() {
  pdumper_do_now_and_after_load([] { x_redisplay_interface.flush_display = x_flip_and_flush; });
}
