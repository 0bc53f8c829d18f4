// X protocol errors: the stack of error traps that record what failed, the
// ring of failable request ranges whose errors are dropped without a round
// trip, and the handlers Xlib calls for protocol and connection errors.

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "xterm-display.h"
#include "alloc.h"
#include "eval.h"
#include "xselect.h"

x_error_trap *x_error_message;
int x_error_message_count;

namespace {

// S is at or after T, comparing the low 32 bits across wrap-around.
bool serial_at_or_after(unsigned long s, unsigned long t) {
  uint32_t s32 = static_cast<uint32_t>(s), t32 = static_cast<uint32_t>(t);
  return s32 >= t32 || static_cast<int32_t>(t32 - s32) < 0;
}

int trap_depth() { return x_error_message_count; }

// Errors that could still concern TRAP are in flight: the server owes
// replies, and a request was made since the trap was pushed.
bool trap_needs_sync(Display *dpy, const x_error_trap *trap) {
  return NextRequest(dpy) != LastKnownRequestProcessed(dpy) + 1 &&
         serial_at_or_after(NextRequest(dpy) - 1, trap->first_request);
}

void sync_for_trap(Display *dpy, const x_error_trap *trap) {
  if (trap_needs_sync(dpy, trap)) XSync(dpy, False);
  if (x_display_info *dpyinfo = x_display_info_for_display(dpy)) x_clean_failable_requests(dpyinfo);
}

x_error_trap *innermost_trap_of(Display *dpy) {
  if (!x_error_message || x_error_message->display != dpy) rerid_abort();
  return x_error_message;
}

void pop_trap() {
  x_error_trap *trap = x_error_message;
  x_error_message = trap->next;
  x_error_message_count--;
  free(trap->message);
  free(trap);
}

// Fatal protocol errors end the connection; BadName is expected from font
// and colour lookups and is ignored.
void x_error_quitter(Display *dpy, XErrorEvent *event) {
  if (event->error_code == BadName) return;
  char text[256];
  XGetErrorText(dpy, event->error_code, text, sizeof text);
  char message[sizeof text + 256 + sizeof RERID_BUG_ADDRESS];
  snprintf(message, sizeof message,
           "X protocol error: %s on protocol request %d\nSerial no: %lu\n"
           "Failing resource ID (if any): 0x%lx\nMinor code: %d\n"
           "This is a bug!  Please report this to " RERID_BUG_ADDRESS "!\n",
           text, event->request_code, event->serial, event->resourceid, event->minor_code);
  x_connection_closed(dpy, message, false);
}

// The range of the ring that contains SERIAL, or null.
failable_request *failable_range_of(x_display_info *dpyinfo, unsigned long serial) {
  for (failable_request *r = dpyinfo->failable_requests; r < dpyinfo->next_failable_request; r++)
    if (serial_at_or_after(serial, r->start) && (!r->end || serial_at_or_after(r->end, serial))) return r;
  return nullptr;
}

// Drop the entries of the ring before FIRST.
void drop_ranges_before(x_display_info *dpyinfo, failable_request *first) {
  ptrdiff_t kept = dpyinfo->next_failable_request - first;
  memmove(dpyinfo->failable_requests, first, kept * sizeof *first);
  dpyinfo->next_failable_request = dpyinfo->failable_requests + kept;
}

}  // namespace

void x_catch_errors_with_handler(Display *dpy, void (*handler)(Display *, XErrorEvent *, char *, void *),
                                 void *handler_data) {
  // Handlers established from now on record the depth, and unwinding pops.
  if (!x_trap_hooks.depth) x_trap_hooks = {trap_depth, x_unwind_errors_to};
  auto *trap = static_cast<x_error_trap *>(xzalloc(sizeof(x_error_trap)));
  block_input();
  trap->display = dpy;
  trap->handler = handler;
  trap->handler_data = handler_data;
  trap->first_request = XNextRequest(dpy);
  trap->next = x_error_message;
  x_error_message = trap;
  x_error_message_count++;
  unblock_input();
}

void x_catch_errors(Display *dpy) { x_catch_errors_with_handler(dpy, nullptr, nullptr); }

void x_check_errors(Display *dpy, const char *format) {
  x_error_trap *trap = innermost_trap_of(dpy);
  sync_for_trap(dpy, trap);
  if (!trap->message) return;
  // The trap is popped by the unwinding, so the text is copied first.
  char text[256];
  snprintf(text, sizeof text, "%s", trap->message);
  error(format, text);
}

int x_had_errors_p(Display *dpy) {
  x_error_trap *trap = innermost_trap_of(dpy);
  sync_for_trap(dpy, trap);
  return trap->message != nullptr;
}

void x_clear_errors(Display *dpy) {
  x_error_trap *trap = innermost_trap_of(dpy);
  free(trap->message);
  trap->message = nullptr;
}

void x_uncatch_errors() {
  if (!x_error_message) return;
  block_input();
  Display *dpy = x_error_message->display;
  // A closed display's record is gone, and so are its requests.
  if (x_display_info *dpyinfo = x_display_info_for_display(dpy)) {
    if (trap_needs_sync(dpy, x_error_message)) {
      XSync(dpy, False);
      x_clean_failable_requests(dpyinfo);
    }
  }
  pop_trap();
  unblock_input();
}

void x_uncatch_errors_after_check() {
  if (!x_error_message) return;
  block_input();
  pop_trap();
  unblock_input();
}

void x_unwind_errors_to(int depth) {
  while (x_error_message_count > depth && x_error_message) x_uncatch_errors();
}

void x_ignore_errors_for_next_request(x_display_info *dpyinfo, uint32_t selection_serial) {
  block_input();
  failable_request *first = dpyinfo->failable_requests;
  failable_request *&next = dpyinfo->next_failable_request;
  if (!next) next = first;
  if (next != first && !next[-1].end) rerid_abort();  // ranges do not nest
  unsigned long request = XNextRequest(dpyinfo->display);
  if (next == first + N_FAILABLE_REQUESTS) {
    if (LastKnownRequestProcessed(dpyinfo->display) != request - 1) XSync(dpyinfo->display, False);
    x_clean_failable_requests(dpyinfo);
    if (next == first + N_FAILABLE_REQUESTS) rerid_abort();
  }
  *next++ = failable_request{request, 0, selection_serial};
}

void x_stop_ignoring_errors(x_display_info *dpyinfo) {
  failable_request *range = dpyinfo->next_failable_request - 1;
  range->end = XNextRequest(dpyinfo->display) - 1;
  if (!serial_at_or_after(range->end, range->start)) rerid_abort();  // no request was made
  unblock_input();
}

void x_watch_next_requests(x_display_info *dpyinfo) {
  x_ignore_errors_for_next_request(dpyinfo, 0);
  dpyinfo->watched_start = XNextRequest(dpyinfo->display);
  dpyinfo->watched_end = 0;
  dpyinfo->watched_request_pending = true;
  dpyinfo->watched_request_failed = false;
}

void x_stop_watching_requests(x_display_info *dpyinfo) {
  dpyinfo->watched_end = XNextRequest(dpyinfo->display) - 1;
  x_stop_ignoring_errors(dpyinfo);
}

bool x_watched_requests_failed(x_display_info *dpyinfo) {
  if (!dpyinfo->watched_request_pending || !dpyinfo->watched_end) rerid_abort();
  // Errors come in order before any later reply: once the server is known
  // to have answered past the range, its errors have all been handled.
  if (!serial_at_or_after(LastKnownRequestProcessed(dpyinfo->display), dpyinfo->watched_end)) {
    block_input();
    XSync(dpyinfo->display, False);
    unblock_input();
  }
  x_clean_failable_requests(dpyinfo);
  dpyinfo->watched_request_pending = false;
  return dpyinfo->watched_request_failed;
}

void x_clean_failable_requests(x_display_info *dpyinfo) {
  failable_request *first = dpyinfo->failable_requests, *r = first;
  if (!dpyinfo->next_failable_request) dpyinfo->next_failable_request = first;
  unsigned long processed = LastKnownRequestProcessed(dpyinfo->display);
  for (; r < dpyinfo->next_failable_request; r++)
    if (!r->end || !serial_at_or_after(processed, r->start) || !serial_at_or_after(processed, r->end)) break;
  if (r != first) drop_ranges_before(dpyinfo, r);
}

void x_catch_errors_for_lisp(x_display_info *dpyinfo) {
  if (!NILP(Vx_fast_protocol_requests))
    x_ignore_errors_for_next_request(dpyinfo, 0);
  else
    x_catch_errors(dpyinfo->display);
}

void x_check_errors_for_lisp(x_display_info *dpyinfo, const char *format) {
  if (NILP(Vx_fast_protocol_requests)) x_check_errors(dpyinfo->display, format);
}

void x_uncatch_errors_for_lisp(x_display_info *dpyinfo) {
  if (!NILP(Vx_fast_protocol_requests))
    x_stop_ignoring_errors(dpyinfo);
  else
    x_uncatch_errors();
}

int x_error_handler(Display *dpy, XErrorEvent *event) {
  x_display_info *dpyinfo = x_display_info_for_display(dpy);
  if (dpyinfo && dpyinfo->next_failable_request && dpyinfo->next_failable_request != dpyinfo->failable_requests) {
    if (failable_request *range = failable_range_of(dpyinfo, event->serial)) {
      // The range's last request failed: the server is done with every older one.
      if (event->serial == range->end) {
        drop_ranges_before(dpyinfo, range);
        range = dpyinfo->failable_requests;
      }
      if (dpyinfo->watched_request_pending && serial_at_or_after(event->serial, dpyinfo->watched_start) &&
          (!dpyinfo->watched_end || serial_at_or_after(dpyinfo->watched_end, event->serial)))
        dpyinfo->watched_request_failed = true;
      if (range->selection_serial) {
        x_handle_selection_error(range->selection_serial, event);
        range->selection_serial = 0;
      }
      return 0;
    }
  }
  for (x_error_trap *trap = x_error_message; trap; trap = trap->next) {
    if (trap->display != dpy || !serial_at_or_after(event->serial, trap->first_request)) continue;
    char text[200];
    XGetErrorText(dpy, event->error_code, text, sizeof text);
    free(trap->message);
    trap->message = strdup(text);  // no signal here: a failed copy records no text
    if (trap->handler) trap->handler(dpy, event, trap->message, trap->handler_data);
    return 0;
  }
  x_error_quitter(dpy, event);
  return 0;
}

int x_io_error_quitter(Display *dpy) {
  char message[256];
  snprintf(message, sizeof message, "Connection lost to X server '%s'", DisplayString(dpy));
  x_connection_closed(dpy, message, true);
  return 0;
}
