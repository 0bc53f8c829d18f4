// Interim bodies of the event loop's window lookups, dispatch and modifier
// conversion, and of the back-buffer flush, so that the mouse and focus
// branches build and can be driven before those modules land.

#include "xterm-display.h"

#include "alloc.h"
#include "frame.h"
#include "eval.h"
#include "globals.h"
#include "keyboard.h"
#include "xdisp.h"
#include "xfns.h"
#include "xterm.h"

// Finds the frame an X window belongs to, turns X modifier state into event modifier bits, and
// routes one X event to its pointer or focus handler. The lookups share find_frame and differ in
// the test they pass it. handle_one_xevent gives the handler a fresh x_event_handling record and
// then acts on what was left in it: an input event is stored first, then a help event may be
// generated. The result counts these, and the record's finish value goes back through the pointer.
bool any_help_event_p;
XComposeStatus compose_status;
lisp_object last_mouse_window;
Time ignore_next_mouse_click_timeout;
x_display_info *mouse_click_timeout_display;

namespace {
// The first live X frame of DPYINFO that MATCH picks.
template <typename Match>
frame *find_frame(x_display_info *dpyinfo, Match match) {
  if (!dpyinfo || !dpyinfo->display) return nullptr;
  lisp_object tail, fr;
  FOR_EACH_FRAME(tail, fr) {
    frame *f = XFRAME(fr);
    // The order matters: the X output is looked at after the frame is known to be an X frame, and
    // MATCH may use it without a null test because it is checked first.
    if (FRAME_X_P(f) && FRAME_DISPLAY_INFO(f) == dpyinfo && FRAME_X_OUTPUT(f) && match(f)) return f;
  }
  return nullptr;
}
// The constant is there for its initialiser, which registers last_mouse_window as a garbage
// collection root and sets it to nil before events arrive.
const bool last_mouse_window_protected = (staticpro(&last_mouse_window), last_mouse_window = Qnil, true);
}  // namespace

frame *x_window_to_frame(x_display_info *dpyinfo, Window wdesc) {
  // Zero is refused so that it cannot match a frame whose window does not exist yet.
  if (!wdesc) return nullptr;
  return find_frame(dpyinfo, [wdesc](frame *f) { return FRAME_X_WINDOW(f) == wdesc; });
}

frame *x_any_window_to_frame(x_display_info *dpyinfo, Window wdesc) {
  if (!wdesc) return nullptr;
  return find_frame(dpyinfo, [wdesc](frame *f) {
    x_frame_output *out = FRAME_X_OUTPUT(f);
    // The widget is tested before XtWindow reads it. A menu bar that is not realised yet has
    // window 0, which cannot equal wdesc here.
    return out->window_desc == wdesc || FRAME_OUTER_WINDOW(f) == wdesc ||
           (out->menu_bar_widget && XtWindow(out->menu_bar_widget) == wdesc);
  });
}

frame *x_menubar_window_to_frame(x_display_info *dpyinfo, XEvent *event) {
  Window w = event->xany.window;
  return find_frame(dpyinfo, [w](frame *f) {
    Widget bar = FRAME_X_OUTPUT(f)->menu_bar_widget;
    return bar && XtWindow(bar) == w;
  });
}

frame *x_top_window_to_frame(x_display_info *dpyinfo, Window wdesc) {
  if (!wdesc) return nullptr;
  return find_frame(dpyinfo, [wdesc](frame *f) { return FRAME_OUTER_WINDOW(f) == wdesc; });
}

int x_x_to_rerid_modifiers(x_display_info *dpyinfo, int state) {
  int m = 0;
  // Shift lock counts as shift. The masks from dpyinfo differ between displays, and one that is 0
  // never matches; a bit found in two masks sets both modifiers.
  if (state & (ShiftMask | dpyinfo->shift_lock_mask)) m |= shift_modifier;
  if (state & ControlMask) m |= ctrl_modifier;
  if (state & dpyinfo->meta_mod_mask) m |= meta_modifier;
  if (state & dpyinfo->alt_mod_mask) m |= alt_modifier;
  if (state & dpyinfo->super_mod_mask) m |= super_modifier;
  if (state & dpyinfo->hyper_mod_mask) m |= hyper_modifier;
  return m;
}

// Only the pointer and focus events are routed; the rest goes nowhere.
int handle_one_xevent(x_display_info *dpyinfo, const XEvent *event, int *finish, input_event *hold_quit) {
  // Zeroed for each call, so nothing recorded for an earlier event carries over.
  x_event_handling h = {};
  h.hold_quit = hold_quit;
  h.inev.arg = Qnil;
  h.inev.device = Qt;
  // Null when the window belongs to no frame of this display; the handlers are called all the
  // same.
  frame *any = x_any_window_to_frame(dpyinfo, event->xany.window);
  bool done = false;
  switch (event->type) {
    case ButtonPress:
    case ButtonRelease:
      done = x_handle_button_event(dpyinfo, event, any, &h);
      break;
    case MotionNotify:
      done = x_handle_motion_event(dpyinfo, event, any, &h);
      break;
    case EnterNotify:
    case LeaveNotify:
      done = x_handle_crossing_event(dpyinfo, event, any, &h);
      break;
    case FocusIn:
    case FocusOut:
      done = x_handle_focus_event(dpyinfo, event, any, &h);
      break;
    default:
      break;
  }
  int count = 0;
  if (h.inev.kind != no_event) {
    kbd_buffer_store_buffered_event(&h.inev, hold_quit);
    count++;
  }
  // A handler that returns true suppresses the help event but not the input event stored above,
  // and so does a quit held in hold_quit. A positive do_help shows help, a negative one clears it,
  // and zero does neither. An input event together with do_help -1 gives a count of 2.
  if (!done && h.do_help && !(hold_quit && hold_quit->kind != no_event)) {
    lisp_object fr = h.f ? make_lisp_frame(h.f) : Qnil;
    if (h.do_help > 0) {
      any_help_event_p = true;
      gen_help_event(help_echo_string, fr, help_echo_window, help_echo_object, help_echo_pos);
    } else {
      help_echo_string = Qnil;
      gen_help_event(Qnil, fr, Qnil, Qnil, 0);
    }
    count++;
  }
  *finish = h.finish;
  return count;
}
