// Reading X events and turning them into input events: the terminals' read
// hook, the per-event handler with its dispatch by event type, the waits for
// an expected event, and the lookups from an event's window to its frame.
#include <sys/select.h>

#include <cerrno>

#include "eval.h"
#include "frame.h"
#include "globals.h"
#include "keyboard.h"
#include "kwlib.h"
#include "rerid.h"
#include "timespec.h"
#include "xdisp.h"
#include "xselect.h"
#include "xterm-display.h"
#include "xterm-dnd.h"

Time ignore_next_mouse_click_timeout;
bool any_help_event_p;

namespace {

// Empty reads in a row, and the display that gets the next keep-alive.
int x_noop_count;
x_display_info *next_noop_dpyinfo;

// The X output record of FR when it is an X frame of DPYINFO, else null.
x_frame_output *output_of(lisp_object fr, x_display_info *dpyinfo) {
  frame *f = XFRAME(fr);
  if (f->output_method != output_x_window || !f->output_data) return nullptr;
  x_frame_output *out = FRAME_X_OUTPUT(f);
  return FRAME_DISPLAY_INFO(f) == dpyinfo ? out : nullptr;
}

Window widget_window(Widget w) { return w ? XtWindow(w) : None; }

// Queue EVENT unless its kind is none; the count queued.
int queue_pending(const input_event *event, input_event *hold_quit) {
  if (event->kind == no_event) return 0;
  kbd_buffer_store_buffered_event(event, hold_quit);
  return 1;
}

// The help event a handler asked for, on the "other" way only.
int make_help_event(const x_event_handling *h) {
  if (h->do_help == 0 || (h->hold_quit && h->hold_quit->kind != no_event)) return 0;
  lisp_object fr = h->f ? make_lisp_frame(h->f) : Qnil;
  if (h->do_help > 0) {
    any_help_event_p = true;
    gen_help_event(help_echo_string, fr, help_echo_window, help_echo_object, help_echo_pos);
  } else {
    help_echo_string = Qnil;
    gen_help_event(Qnil, fr, Qnil, Qnil, 0);
  }
  return 1;
}

// One read's keep-alive bookkeeping: every hundredth empty read pings one
// display, taking the open displays in turn.
void note_empty_read() {
  if (++x_noop_count < 100) return;
  x_noop_count = 0;
  if (!next_noop_dpyinfo) next_noop_dpyinfo = x_display_list;
  if (!next_noop_dpyinfo) return;
  if (next_noop_dpyinfo->display) XNoOp(next_noop_dpyinfo->display);
  next_noop_dpyinfo = next_noop_dpyinfo->next;
}

}  // namespace

// ---------------------------------------------------------------------------
// Window lookup.

namespace {

// The first frame of DPYINFO whose output record MATCH accepts; none for
// the window None.
template <class Match> frame *frame_of_window(x_display_info *dpyinfo, Window wdesc, Match match) {
  if (wdesc == None) return nullptr;
  lisp_object tail, fr;
  FOR_EACH_FRAME(tail, fr) {
    x_frame_output *out = output_of(fr, dpyinfo);
    if (out && match(XFRAME(fr), out)) return XFRAME(fr);
  }
  return nullptr;
}

}  // namespace

frame *x_window_to_frame(x_display_info *dpyinfo, Window wdesc) {
  return frame_of_window(dpyinfo, wdesc, [wdesc](frame *, x_frame_output *out) {
    return out->hourglass_window == wdesc ||
           (out->frame_widget ? widget_window(out->frame_widget) == wdesc : out->window_desc == wdesc) ||
           out->icon_window == wdesc;
  });
}

frame *x_any_window_to_frame(x_display_info *dpyinfo, Window wdesc) {
  return frame_of_window(dpyinfo, wdesc, [wdesc](frame *, x_frame_output *out) {
    if (out->hourglass_window == wdesc) return true;
    if (!out->shell_widget) return out->window_desc == wdesc;
    return widget_window(out->shell_widget) == wdesc || widget_window(out->pane_widget) == wdesc ||
           widget_window(out->frame_widget) == wdesc ||
           (out->menu_bar_widget && kw_window_is_in_menubar(wdesc, out->menu_bar_widget));
  });
}

frame *x_top_window_to_frame(x_display_info *dpyinfo, Window wdesc) {
  return frame_of_window(dpyinfo, wdesc, [wdesc](frame *, x_frame_output *out) {
    return out->shell_widget ? widget_window(out->shell_widget) == wdesc : out->window_desc == wdesc;
  });
}

frame *x_tooltip_window_to_frame(x_display_info *dpyinfo, Window wdesc, bool *unrelated) {
  if (unrelated) *unrelated = false;
  return frame_of_window(dpyinfo, wdesc,
                         [wdesc](frame *f, x_frame_output *out) { return f->tooltip && out->window_desc == wdesc; });
}

// ---------------------------------------------------------------------------
// The handler.

namespace {

// The branch for EVENT: true for "done" (kept from the toolkit), false for
// "other" (handed to it).
bool dispatch_event(x_display_info *dpyinfo, const XEvent *event, frame *any, x_event_handling *h) {
  switch (event->type) {
    case KeyPress: return x_handle_key_press(dpyinfo, event, any, h);
    case KeyRelease: return true;
    case ButtonPress:
    case ButtonRelease: return x_handle_button_event(dpyinfo, event, any, h);
    case MotionNotify: return x_handle_motion_event(dpyinfo, event, any, h);
    case EnterNotify:
    case LeaveNotify: return x_handle_crossing_event(dpyinfo, event, any, h);
    case FocusIn:
    case FocusOut: return x_handle_focus_event(dpyinfo, event, any, h);
    case Expose:
    case GraphicsExpose:
    case NoExpose:
    case UnmapNotify:
    case MapNotify:
    case VisibilityNotify:
    case CirculateNotify:
    case DestroyNotify:
    case ReparentNotify:
    case ConfigureNotify:
    case PropertyNotify:
    case ClientMessage: return x_handle_window_state_event(dpyinfo, event, any, h);
    case MappingNotify: x_handle_mapping_notify(dpyinfo, event); return false;
    case SelectionClear:
    case SelectionRequest:
    case SelectionNotify: return x_handle_selection_x_event(dpyinfo, event, any, h);
    default:
      if (x_handle_xfixes_selection_event(dpyinfo, event)) return h->finish = 2, false;
      if (dpyinfo->supports_xkb && event->type == dpyinfo->xkb_event_type) x_handle_xkb_event(dpyinfo, event);
      return false;
  }
}

}  // namespace

int handle_one_xevent(x_display_info *dpyinfo, const XEvent *event, int *finish, input_event *hold_quit) {
  if (!input_blocked_p()) rerid_abort(__FILE__, __LINE__, "an X event handled with input not blocked");
  x_event_handling h;
  clear_input_event(&h.inev);
  h.inev.arg = Qnil;
  h.inev.device = Qt;
  h.finish = 0;
  h.do_help = 0;
  h.f = nullptr;
  h.hold_quit = hold_quit;
  *finish = 0;

  frame *any = nullptr;
  if (event->type <= MappingNotify) {
    any = x_any_window_to_frame(dpyinfo, event->xany.window);
    // Releases x_wait_for_event.  A map counts only for the outer window:
    // the inner ones are mapped while the frame is made, before it shows.
    if (any && any->wait_event_type == event->type &&
        (event->type != MapNotify || x_top_window_to_frame(dpyinfo, event->xmap.window) == any))
      any->wait_event_type = 0;
  }

  int count = 0;
  if (dispatch_event(dpyinfo, event, any, &h)) {
    count += queue_pending(&h.inev, hold_quit);
  } else {
    // A zero-sized configuration would make the toolkit resize to nothing.
    bool empty_configure =
        event->type == ConfigureNotify && (event->xconfigure.width == 0 || event->xconfigure.height == 0);
    if (h.finish != 2 && !empty_configure) XtDispatchEvent(const_cast<XEvent *>(event));
    count += queue_pending(&h.inev, hold_quit);
    count += make_help_event(&h);
  }
  *finish = h.finish;
  x_release_key_buffer();
  return count;
}

int XTread_socket(terminal *t, input_event *hold_quit) {
  auto *dpyinfo = static_cast<x_display_info *>(t->display_info);
  if (!dpyinfo || !dpyinfo->display) return 0;
  if (!x_dnd_read_socket_p(dpyinfo)) return 0;  // the drag loop reads these itself
  x_clean_failable_requests(dpyinfo);
  block_input();
  int count = 0, finish = 0;
  bool handled = false, stopped = false;
  while (XPending(dpyinfo->display) > 0) {
    XEvent event;
    XNextEvent(dpyinfo->display, &event);
    if (x_filter_event(dpyinfo, &event)) continue;
    count += handle_one_xevent(dpyinfo, &event, &finish, hold_quit);
    if (finish == 1) {
      stopped = true;
      break;
    }
    handled = true;
  }
  if (!handled && !stopped) note_empty_read();
  if (frame *f = dpyinfo->pending_autoraise_frame) {
    x_raise_frame(f);
    dpyinfo->pending_autoraise_frame = nullptr;
  }
  unblock_input();
  return count;
}

bool x_events_queued_p() {
  for (x_display_info *d = x_display_list; d; d = d->next)
    if (d->display && XEventsQueued(d->display, QueuedAlready) > 0) return true;
  return false;
}

int x_dispatch_event(XEvent *event, Display *display) {
  x_display_info *dpyinfo = x_display_info_for_display(display);
  if (!dpyinfo) return 0;
  int finish = 0;
  block_input();
  handle_one_xevent(dpyinfo, event, &finish, nullptr);
  unblock_input();
  return finish;
}

void x_forget_noop_display(x_display_info *dpyinfo) {
  if (next_noop_dpyinfo == dpyinfo) next_noop_dpyinfo = dpyinfo->next;
}

void x_wait_for_event(frame *f, int event_type) {
  if (!FLOATP(Vx_wait_for_event_timeout)) return;
  int level = interrupt_input_blocked;
  double timeout = XFLOAT_DATA(Vx_wait_for_event_timeout);
  struct timespec deadline = timespec_add(current_timespec(), dtotimespec(timeout));
  f->wait_event_type = event_type;
  while (f->wait_event_type != 0 && FRAME_LIVE_P(f)) {
    pending_signals = true;  // so that the unblock reads what is pending
    totally_unblock_input();
    interrupt_input_blocked = level;
    if (f->wait_event_type == 0 || !FRAME_LIVE_P(f)) break;
    struct timespec now = current_timespec();
    if (deadline.tv_sec < now.tv_sec || (deadline.tv_sec == now.tv_sec && deadline.tv_nsec <= now.tv_nsec)) break;
    struct timespec left = timespec_sub(deadline, now);
    int fd = ConnectionNumber(FRAME_X_DISPLAY(f));
    fd_set fds;
    FD_ZERO(&fds);
    FD_SET(fd, &fds);
    int n = pselect(fd + 1, &fds, nullptr, nullptr, &left, nullptr);
    if (n == 0) break;
    if (n < 0 && errno != EINTR) break;
  }
  f->wait_event_type = 0;
}
