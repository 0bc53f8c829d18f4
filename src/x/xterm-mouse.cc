// The pointer on X: button presses and releases become click, wheel,
// scroll-bar and menu-bar events; motion and crossings update the display's
// mouse state, the highlight and window autoselection; the terminal asks
// here where the pointer is.  Owns the root-offset cache of frames.

#include "xterm-display.h"
#include "xterm-dnd.h"

#include <cstdlib>
#include <cstring>

#include "alloc.h"
#include "data.h"
#include "eval.h"
#include "fns.h"
#include "frame.h"
#include "globals.h"
#include "keyboard.h"
#include "window.h"
#include "xdisp.h"
#include "xfns.h"
#include "xterm.h"
#include "xterm-dnd.h"
#include "kwlib.h"

// The window autoselection last chose, and the display whose click-focus
// timeout ignore_next_mouse_click_timeout holds.
lisp_object last_mouse_window;
// Times from different X servers cannot be compared, so the timeout holds only for clicks on this
// display.
x_display_info *mouse_click_timeout_display;

namespace {

// In these two states the callers look for the frame really under the pointer, not the one that
// took the press.
bool track_mouse_drag_p() { return EQ(Vtrack_mouse, Qdrag_source) || EQ(Vtrack_mouse, Qdropping); }

// A motion or crossing seen on F's own window tells where that window is on the root.
void note_root_offset(frame *f, Window window, int x_root, int y_root, int x, int y) {
  x_frame_output *out = FRAME_X_OUTPUT(f);
  // Coordinates relative to a scroll bar or another child would give that child's offset instead.
  if (!out || window != out->window_desc) return;
  out->root_offset_x = x_root - x;
  out->root_offset_y = y_root - y;
  out->root_offset_known = true;
}

// Run before a position is reported, so that a set flag afterwards means newer motion. Frames of
// other displays keep theirs.
void clear_mouse_moved(x_display_info *dpyinfo) {
  lisp_object tail, fr;
  FOR_EACH_FRAME(tail, fr) {
    frame *f = XFRAME(fr);
    if (FRAME_X_P(f) && FRAME_DISPLAY_INFO(f) == dpyinfo) f->mouse_moved = false;
  }
}

bool x_frame_of_display_p(frame *f, x_display_info *dpyinfo) {
  // The null test comes first, so a caller may pass the result of a failed lookup.
  return f && FRAME_LIVE_P(f) && FRAME_X_P(f) && FRAME_DISPLAY_INFO(f) == dpyinfo;
}

// The wheel code (0 down, 1 up, 2 left, 3 right) `mouse-wheel-buttons' gives BUTTON, or -1.
int wheel_code(unsigned button) {
  lisp_object buttons = symbol_value_or_nil(Qmouse_wheel_buttons);
  if (!CONSP(buttons)) return -1;
  // The list pairs button numbers with directions: an entry (4 . wheel-up) gives 1 for button 4.
  // Codes 2 and 3 share the bit that x_construct_mouse_click tests for horizontal.
  lisp_object entry = assq_no_quit(make_fixnum(button), buttons);
  if (!CONSP(entry)) return -1;
  lisp_object direction = XCDR(entry);
  if (EQ(direction, Qwheel_down)) return 0;
  if (EQ(direction, Qwheel_up)) return 1;
  if (EQ(direction, Qwheel_left)) return 2;
  if (EQ(direction, Qwheel_right)) return 3;
  return -1;
}

// Whether frame pixel X, Y lies on F's bar window BAR (the tab or tool bar).
bool on_bar_window(frame *f, lisp_object bar, int x, int y) {
  // A bar of no height takes no clicks.
  if (!WINDOWP(bar) || XWINDOW(bar)->pixel_height <= 0) return false;
  return EQ(window_from_coordinates(f, x, y, nullptr, false, true, true), bar);
}

// The frame whose menu-bar widget's window WINDOW is.
frame *menu_bar_frame(x_display_info *dpyinfo, Window window) {
  lisp_object tail, fr;
  FOR_EACH_FRAME(tail, fr) {
    frame *f = XFRAME(fr);
    if (x_frame_of_display_p(f, dpyinfo) && FRAME_X_OUTPUT(f)->menu_bar_widget &&
        kw_window_is_in_menubar(window, FRAME_X_OUTPUT(f)->menu_bar_widget))
      return f;
  }
  return nullptr;
}

}  // namespace

frame *mouse_or_wdesc_frame(x_display_info *dpyinfo, Window wdesc) {
  // While a button is held, events stay with the frame that got the press, wherever the pointer is
  // now.
  if (gui_mouse_grabbed(dpyinfo) && !track_mouse_drag_p()) return dpyinfo->last_mouse_frame;
  frame *f = x_window_to_frame(dpyinfo, wdesc);
  if (f && !f->tooltip) return f;
  // A tooltip or a window that is not ours gives no frame, except that a drop in progress falls
  // back on the last frame pressed.
  return EQ(Vtrack_mouse, Qdropping) ? dpyinfo->last_mouse_frame : nullptr;
}

// The outcome is in RESULT; the return value is nil in every case. NO_WHEEL makes wheel buttons
// count as ordinary ones.
lisp_object x_construct_mouse_click(input_event *result, const XButtonEvent *event, frame *f, bool no_wheel) {
  x_display_info *dpyinfo = FRAME_DISPLAY_INFO(f);
  bool press = event->type == ButtonPress;
  result->kind = mouse_click;
  // X counts buttons from 1, events from 0.
  result->code = event->button - 1;
  result->timestamp = event->time;
  result->modifiers = uint32_t(x_x_to_rerid_modifiers(dpyinfo, int(event->state))) | (press ? down_modifier : up_modifier);
  int wheel = no_wheel ? -1 : wheel_code(event->button);
  // With button 4 listed as wheel-up, the press gives no_event and the release gives a wheel event
  // with up_modifier.
  if (wheel >= 0) {
    // The press of a wheel button is swallowed; its release is the turn.
    result->kind = press ? no_event : (wheel & 2) ? horizontal_wheel : event_kind::wheel;
    result->code = 0;
    // The press or release bit goes first, because the same two bits now tell the direction.
    result->modifiers &= ~uint32_t(up_modifier | down_modifier);
    // The event reader names up turns wheel-up, or wheel-left when horizontal.
    bool up = wheel == 1 || wheel == 2;
    result->modifiers |= up ? up_modifier : down_modifier;
  }
  int x = event->x, y = event->y;
  // An event on a child window has coordinates relative to that child, so they are worked out
  // afresh from the root position.
  if (event->window != FRAME_X_WINDOW(f)) x_translate_coordinates(f, event->x_root, event->y_root, &x, &y);
  result->x = make_fixnum(x);
  result->y = make_fixnum(y);
  result->frame_or_window = make_lisp_frame(f);
  result->arg = Qnil;
  return Qnil;
}

void x_scroll_bar_click(const XButtonEvent *event, lisp_object window, int length, int start, int end,
                        bool horizontal, x_display_info *dpyinfo, input_event *ie) {
  ie->kind = horizontal ? horizontal_scroll_bar_click : scroll_bar_click;
  ie->code = event->button - 1;
  ie->modifiers = uint32_t(x_x_to_rerid_modifiers(dpyinfo, int(event->state))) |
                  (event->type == ButtonRelease ? up_modifier : down_modifier);
  ie->frame_or_window = window;
  ie->arg = Qnil;
  ie->timestamp = event->time;
  // A bar 109 pixels long has a range of 100, so a press at 42 along it gives position 40.
  int range = length - 9;  // the arrows' and borders' share
  int pos = (horizontal ? event->x : event->y) - 2;
  if (pos > range) pos = range;
  // This clamp comes last, so a bar shorter than 9 pixels gives position 0 and not a negative one.
  if (pos < 0) pos = 0;
  // Before the handle is 1, on it 2, after it 3. With start 30 and end 50, position 40 is on the
  // handle, and so is everything up to 54.
  int part = pos < start ? 1 : pos <= end + 4 ? 2 : 3;
  // Horizontal bars use 10, 11 and 12 for the same three parts.
  ie->part = uint16_t(horizontal ? part + 9 : part);
  // The two numbers are a position and the whole it is part of, not a point; a horizontal bar has
  // them in the opposite order.
  ie->x = make_fixnum(horizontal ? range : pos);
  ie->y = make_fixnum(horizontal ? pos : range);
}

// Settles which frame the button belongs to, offers it to the tab and tool bars, and makes a click
// only from what they leave. It returns true when a drag or the menu bar takes the event.
bool x_handle_button_event(x_display_info *dpyinfo, const XEvent *event, frame *any, x_event_handling *h) {
  (void)any;
  const XButtonEvent *be = &event->xbutton;
  bool press = event->type == ButtonPress;
  // A release is not counted as new user activity.
  if (press) x_display_set_last_user_time(dpyinfo, be->time, be->send_event, true);
  if (x_dnd_handle_event(dpyinfo, event)) return true;  // a drag from here takes the buttons
  // A click abandons a compose sequence begun on the keyboard.
  memset(&compose_status, 0, sizeof compose_status);
  // With the glyph forgotten, the next motion counts as movement even inside the same glyph.
  dpyinfo->last_mouse_glyph_frame = nullptr;
  frame *f = mouse_or_wdesc_frame(dpyinfo, be->window);
  bool tab_bar_p = false, tool_bar_p = false;
  lisp_object tab_bar_arg = Qnil;
  if (f) {
    note_root_offset(f, be->window, be->x_root, be->y_root, be->x, be->y);
    int modifiers = x_x_to_rerid_modifiers(dpyinfo, int(be->state));
    if (press && !popup_activated() && !x_window_to_scroll_bar(dpyinfo->display, be->window, 2) &&
        !f->no_accept_focus &&
        (FRAME_PARENT_FRAME_P(f) || (dpyinfo->highlight_frame && frame_ancestor_p(f, dpyinfo->highlight_frame)))) {
      // A click in a child frame, or in an ancestor of the focused frame, takes the focus back.
      x_set_input_focus(dpyinfo, FRAME_OUTER_WINDOW(f), be->time);
      if (FRAME_PARENT_FRAME_P(f)) x_raise_frame(f);
    }
    if (on_bar_window(f, f->tab_bar_window, be->x, be->y)) {
      // A nil result means that the bar dealt with the click itself; any other value goes out as
      // the argument of an ordinary click event.
      tab_bar_arg = handle_tab_bar_click(f, be->x, be->y, press, modifiers);
      tab_bar_p = true;
      x_flush_dirty_back_buffer_on(f);
    }
    if (on_bar_window(f, f->tool_bar_window, be->x, be->y)) {
      // A release belongs to the tool bar only if a press there left an item, so a drag that began
      // in the text and ends over the bar still gets its release event.
      tool_bar_p = press || f->last_tool_bar_item != -1;
      if (tool_bar_p && be->button < 4) {
        handle_tool_bar_click(f, be->x, be->y, press, modifiers);
        x_flush_dirty_back_buffer_on(f);
      }
    }
    if (!(tool_bar_p || (tab_bar_p && NILP(tab_bar_arg))) && !popup_activated()) {
      // Suppose the timeout is 5200. A press at 5100 makes no event, and its release clears the
      // timeout without one. A press at 5300 clears it and is a real click.
      if (ignore_next_mouse_click_timeout && mouse_click_timeout_display == dpyinfo) {
        // The click that focused the frame is no click.
        if (press && be->time > ignore_next_mouse_click_timeout) {
          ignore_next_mouse_click_timeout = 0;
          x_construct_mouse_click(&h->inev, be, f, false);
        } else if (!press) {
          ignore_next_mouse_click_timeout = 0;
        }
      } else {
        x_construct_mouse_click(&h->inev, be, f, false);
      }
      if (!NILP(tab_bar_arg)) h->inev.arg = tab_bar_arg;
    }
  } else {
    scroll_bar *bar = x_window_to_scroll_bar(dpyinfo->display, be->window, 2);
    // With no frame found, only a click with Control held on a scroll bar becomes an event here.
    if (bar && (be->state & ControlMask)) {
      x_scroll_bar_click(be, bar->window, bar->horizontal ? bar->width : bar->height, bar->start, bar->end,
                         bar->horizontal, dpyinfo, &h->inev);
      h->finish = 2;
    }
  }

  // Each held button has its own bit, so button 1 sets 2. The test keeps the shift within the
  // width of the field.
  if (be->button < 8 * sizeof dpyinfo->grabbed) {
    if (press)
      dpyinfo->grabbed |= 1 << be->button;
    else
      dpyinfo->grabbed &= ~(1 << be->button);
  }
  if (press) {
    // Later motion and the release go to this frame while the button is held.
    dpyinfo->last_mouse_frame = f;
    if (f && !tab_bar_p) f->last_tab_bar_item = -1;
    // A press elsewhere forgets the tool bar item, so its release is not mistaken for the end of a
    // tool bar click.
    if (f && !tool_bar_p) f->last_tool_bar_item = -1;
  }
  if (f) f->mouse_moved = false;
  h->f = f;

  frame *mf = menu_bar_frame(dpyinfo, be->window);
  // On another screen X reports the position as 0, 0, which would otherwise pass for the bar's
  // corner.
  if (mf && !popup_activated() && press && be->same_screen && be->x >= 0 && be->x < mf->native_width &&
      be->y >= 0 && be->y < FRAME_X_OUTPUT(mf)->menu_bar_height) {
    x_frame_output *out = FRAME_X_OUTPUT(mf);
    // Allocated once for the frame and used again after that; a later press overwrites the one
    // waiting.
    if (!out->pending_menu_event) out->pending_menu_event = xmalloc(sizeof(XEvent));
    memcpy(out->pending_menu_event, event, sizeof(XEvent));
    // Takes the place of any click already built in the same event.
    h->inev.kind = menu_bar_activate;
    h->inev.frame_or_window = make_lisp_frame(mf);
    h->finish = 2;
    return true;
  }
  return false;
}

// Returns whether the pointer left the glyph it was last seen on. Only then are the highlight
// worked out anew and the frame marked as moved.
bool x_note_mouse_movement(frame *f, const XEvent *event, lisp_object device) {
  x_frame_output *out = FRAME_X_OUTPUT(f);
  if (!out) return false;
  x_display_info *dpyinfo = FRAME_DISPLAY_INFO(f);
  // Motion and crossings share these leading fields.
  const XMotionEvent *e = &event->xmotion;
  // Noted even when the glyph is the same, because the really-fast position answer is made from
  // these fields alone.
  dpyinfo->last_mouse_movement_time = e->time;
  dpyinfo->last_mouse_movement_send_event = e->send_event;
  dpyinfo->last_mouse_motion_frame = f;
  dpyinfo->last_mouse_motion_x = e->x;
  dpyinfo->last_mouse_motion_y = e->y;
  if (e->window != out->window_desc) {
    // Over a scroll bar or another child: no glyph to compare with.
    f->mouse_moved = true;
    f->mouse_device = device;
    dpyinfo->last_mouse_scroll_bar = Qnil;
    note_mouse_highlight(f, -1, -1);
    dpyinfo->last_mouse_glyph_frame = nullptr;
    return true;
  }
  // The right and bottom edges are excluded: x 10 with width 8 covers 10 to 17. The frame is
  // compared too, since the rectangle is relative to it.
  const mouse_rectangle *r = &dpyinfo->last_mouse_glyph;
  if (f == dpyinfo->last_mouse_glyph_frame && e->x >= r->x && e->x < r->x + r->width && e->y >= r->y &&
      e->y < r->y + r->height)
    return false;
  f->mouse_moved = true;
  f->mouse_device = device;
  dpyinfo->last_mouse_scroll_bar = Qnil;
  note_mouse_highlight(f, e->x, e->y);
  // The rectangle and its frame must be set together, as the test above trusts them as a pair.
  remember_mouse_glyph(f, e->x, e->y, &dpyinfo->last_mouse_glyph);
  dpyinfo->last_mouse_glyph_frame = f;
  return true;
}

// Brings back the highlight, may ask for another window to be selected, then notes the movement
// and decides whether the help text must change.
bool x_handle_motion_event(x_display_info *dpyinfo, const XEvent *event, frame *any, x_event_handling *h) {
  (void)any;
  const XMotionEvent *me = &event->xmotion;
  // The old help is put aside and the current one emptied, so that after highlighting the two show
  // whether help appeared, changed or went.
  previous_help_echo_string = help_echo_string;
  help_echo_string = Qnil;
  mouse_highlight_info *hl = &dpyinfo->mouse_highlight;
  // Typing hid the highlight, and the first motion brings it back.
  if (hl->hidden) {
    hl->hidden = false;
    clear_mouse_face(hl);
  }
  frame *f = mouse_or_wdesc_frame(dpyinfo, me->window);
  h->f = f;
  // The drag code sees each event once: here when there is no frame, or below after the frame's
  // offset has been noted.
  if (!f && x_dnd_handle_event(dpyinfo, event)) return true;
  if (!f) {
    clear_mouse_face(hl);
    // The help shown for this display goes when the pointer leaves its frames.
    if (!NILP(previous_help_echo_string)) h->do_help = 1;
    return false;
  }
  note_root_offset(f, me->window, me->x_root, me->y_root, me->x, me->y);
  if (x_dnd_handle_event(dpyinfo, event)) return true;
  // No autoselection away from the minibuffer window, and a window on another frame counts only
  // when focus follows the mouse.
  if (!NILP(Vmouse_autoselect_window) && !popup_activated() && WINDOWP(selected_window) &&
      !XWINDOW(selected_window)->is_mini_window &&
      (f == XFRAME(selected_frame) || !NILP(Vfocus_follows_mouse))) {
    int x = me->x, y = me->y;
    if (me->window != FRAME_X_WINDOW(f)) x_translate_coordinates(f, me->x_root, me->y_root, &x, &y);
    lisp_object w = window_from_coordinates(f, x, y, nullptr, false, false, false);
    // Comparing with the last window chosen means that small movements inside one window do not
    // undo a selection made from the keyboard.
    if (WINDOWP(w) && !EQ(w, last_mouse_window) && !EQ(w, selected_window)) {
      h->inev.kind = select_window_event;
      h->inev.frame_or_window = w;
    }
    last_mouse_window = w;
  }
  // On the same glyph no highlighting ran to set the help again, so the old text is put back and
  // stays up.
  if (!x_note_mouse_movement(f, event, Qnil)) help_echo_string = previous_help_echo_string;
  // Old help that is now gone counts too, since it has to be taken down.
  if (!NILP(help_echo_string) || !NILP(previous_help_echo_string)) h->do_help = 1;
  x_flush_dirty_back_buffer_on(f);
  return false;
}

// Focus is looked at for entering and leaving alike. Entering then starts the click timeout and
// counts as motion; leaving takes away the highlight, help and pointer records tied to the frame.
// The result is false on every path.
bool x_handle_crossing_event(x_display_info *dpyinfo, const XEvent *event, frame *any, x_event_handling *h) {
  const XCrossingEvent *ce = &event->xcrossing;
  x_display_set_last_user_time(dpyinfo, ce->time, ce->send_event, false);
  x_detect_focus_change(dpyinfo, any, event, &h->inev);
  if (event->type == EnterNotify) {
    h->f = any;
    if (!any) return false;
    note_root_offset(any, ce->window, ce->x_root, ce->y_root, ce->x, ce->y);
    if (x_mouse_click_focus_ignore_position) {
      // Presses up to this time are taken as focusing the frame and make no click;
      // x_handle_button_event clears the value.
      ignore_next_mouse_click_timeout = ce->time + Time(x_mouse_click_focus_ignore_time);
      mouse_click_timeout_display = dpyinfo;
    }
    if (!FRAME_X_OUTPUT(any)->hourglass_shown) x_note_mouse_movement(any, event, Qnil);
    return false;
  }
  frame *f = x_window_to_frame(dpyinfo, ce->window);
  // The crossing may be reported on the frame's top window, which the first lookup need not know.
  if (!f) f = x_top_window_to_frame(dpyinfo, ce->window);
  h->f = f;
  if (!f) return false;
  // A frame the pointer has left must not be reported as the place of the last motion.
  if (dpyinfo->last_mouse_motion_frame == f) dpyinfo->last_mouse_motion_frame = nullptr;
  // If the pointer comes back to the same glyph, that still counts as movement.
  if (dpyinfo->last_mouse_glyph_frame == f) dpyinfo->last_mouse_glyph_frame = nullptr;
  mouse_highlight_info *hl = &dpyinfo->mouse_highlight;
  // Another frame may have taken over the highlight by now, and then it is left alone.
  if (hl->mouse_frame == f) {
    clear_mouse_face(hl);
    hl->mouse_frame = nullptr;
    x_flush_dirty_back_buffer_on(f);
  }
  // A drag keeps what it shows while the pointer is outside.
  if (any_help_event_p && !(track_mouse_drag_p() && gui_mouse_grabbed(dpyinfo))) h->do_help = -1;
  note_root_offset(f, ce->window, ce->x_root, ce->y_root, ce->x, ce->y);
  return false;
}

// --- Coordinates -----------------------------------------------------------------------------

namespace {

// Learn F's root offset by translating X, Y of F's window to the root
// (TO_ROOT) or of the root to F's window; false when the server cannot.
bool learn_root_offset(frame *f, bool to_root, int x, int y) {
  x_frame_output *out = FRAME_X_OUTPUT(f);
  x_display_info *dpyinfo = FRAME_DISPLAY_INFO(f);
  Window from = to_root ? out->window_desc : dpyinfo->root_window;
  Window to = to_root ? dpyinfo->root_window : out->window_desc;
  Window child;
  int tx = 0, ty = 0;
  block_input();
  // The window may be gone by the time the server looks; the error is caught and the answer
  // becomes false.
  x_catch_errors(dpyinfo->display);
  bool ok = XTranslateCoordinates(dpyinfo->display, from, to, x, y, &tx, &ty, &child) &&
            !x_had_errors_p(dpyinfo->display);
  // Must follow the error test above, which needs the catch still in place.
  x_uncatch_errors_after_check();
  unblock_input();
  // The offset stays unknown, so the next call asks the server again.
  if (!ok) return false;
  // Either direction gives the same offset: window x 20 translated to root 500, or root 500 to
  // window 20, both make 480.
  out->root_offset_x = to_root ? tx - x : x - tx;
  out->root_offset_y = to_root ? ty - y : y - ty;
  out->root_offset_known = true;
  return true;
}

}  // namespace

void x_translate_coordinates(frame *f, int root_x, int root_y, int *x_out, int *y_out) {
  x_frame_output *out = FRAME_X_OUTPUT(f);
  // A known offset answers without the server. Otherwise the point itself is the probe, and a
  // failure gives 0, 0, which a caller cannot tell from a real corner.
  if (!out->root_offset_known && !learn_root_offset(f, false, root_x, root_y)) {
    *x_out = *y_out = 0;
    return;
  }
  *x_out = root_x - out->root_offset_x;
  *y_out = root_y - out->root_offset_y;
}

void x_translate_coordinates_to_root(frame *f, int x, int y, int *x_out, int *y_out) {
  x_frame_output *out = FRAME_X_OUTPUT(f);
  // The same cache in the other direction, again with 0, 0 on failure.
  if (!out->root_offset_known && !learn_root_offset(f, true, x, y)) {
    *x_out = *y_out = 0;
    return;
  }
  *x_out = x + out->root_offset_x;
  *y_out = y + out->root_offset_y;
}

lisp_object x_handle_translate_coordinates(frame *f, lisp_object dest_window, int source_x, int source_y) {
  x_frame_output *out = FRAME_X_OUTPUT(f);
  // Both nil and 0 stand for the root window.
  bool to_root = NILP(dest_window) || (FIXNUMP(dest_window) && XFIXNUM(dest_window) == 0);
  // Answers only from the cache. Nil does not mean failure, just that nothing could be told
  // without asking the server.
  if (!to_root || !out->root_offset_known) return Qnil;
  return list3(make_fixnum(source_x + out->root_offset_x), make_fixnum(source_y + out->root_offset_y), Qnil);
}

Bool x_query_pointer(Display *dpy, Window w, Window *root_return, Window *child_return, int *root_x_return,
                     int *root_y_return, int *win_x_return, int *win_y_return, unsigned int *mask_return) {
  return XQueryPointer(dpy, w, root_return, child_return, root_x_return, root_y_return, win_x_return, win_y_return,
                       mask_return);
}

void x_toolkit_position(frame *f, int x, int y, bool *menu_bar_p, bool *tool_bar_p) {
  x_frame_output *out = FRAME_X_OUTPUT(f);
  // The menu bar lies above the frame's origin, so a height of 25 covers y from -25 to -1. A
  // height of 0 matches nothing.
  int height = out ? out->menu_bar_height : 0;
  *menu_bar_p = x > 0 && x < f->native_width && y >= -height && y < 0;
  *tool_bar_p = false;
}

void frame_set_mouse_pixel_position(frame *f, int x, int y) {
  if (!FRAME_X_P(f) || !FRAME_X_OUTPUT(f)) return;
  block_input();
  XWarpPointer(FRAME_X_DISPLAY(f), None, FRAME_X_WINDOW(f), 0, 0, 0, 0, x, y);
  // Sends the request now; otherwise it would wait in Xlib's buffer and the pointer would not move
  // yet.
  XFlush(FRAME_X_DISPLAY(f));
  unblock_input();
}

// --- Where the pointer is --------------------------------------------------------------------

namespace {

// F may be null: the pointer is then on none of our frames, but its coordinates are still given.
void answer(frame *f, int x, int y, x_display_info *dpyinfo, frame **fp, lisp_object *bar_window, int *part,
            lisp_object *x_out, lisp_object *y_out, uint64_t *timestamp) {
  *fp = f;
  *bar_window = Qnil;
  *part = 0;
  *x_out = make_fixnum(x);
  *y_out = make_fixnum(y);
  *timestamp = dpyinfo->last_mouse_movement_time;
}

// The fast way: the frame of the last motion (or the likeliest one) and one query at most.
void fast_mouse_position(x_display_info *dpyinfo, frame **fp, int insist, lisp_object *bar_window, int *part,
                         lisp_object *x, lisp_object *y, uint64_t *timestamp) {
  // Answers from the last recorded motion without any query. With no such frame the outputs are
  // left as they were.
  if (EQ(Vx_use_fast_mouse_position, Qreally_fast)) {
    frame *f = dpyinfo->last_mouse_motion_frame;
    if (!f) return;
    clear_mouse_moved(dpyinfo);
    f->mouse_moved = false;
    answer(f, dpyinfo->last_mouse_motion_x, dpyinfo->last_mouse_motion_y, dpyinfo, fp, bar_window, part, x, y,
           timestamp);
    return;
  }
  clear_mouse_moved(dpyinfo);
  frame *f = gui_mouse_grabbed(dpyinfo) && !track_mouse_drag_p() ? dpyinfo->last_mouse_frame
                                                                  : dpyinfo->last_mouse_motion_frame;
  if (!f && x_frame_of_display_p(XFRAME(selected_frame), dpyinfo)) f = XFRAME(selected_frame);
  if (!f || (insist > 0 && !FRAME_X_P(f))) {
    f = nullptr;
    lisp_object tail, fr;
    FOR_EACH_FRAME(tail, fr) {
      // The loop does not stop at the first match, so the last suitable frame in the list is the
      // one used.
      if (x_frame_of_display_p(XFRAME(fr), dpyinfo) && !XFRAME(fr)->tooltip) f = XFRAME(fr);
    }
  }
  if (!f || f->tooltip || !FRAME_X_P(f)) return;
  Window root, child;
  int root_x, root_y, wx, wy;
  unsigned mask;
  block_input();
  bool ok = x_query_pointer(dpyinfo->display, FRAME_X_WINDOW(f), &root, &child, &root_x, &root_y, &wx, &wy, &mask);
  unblock_input();
  // No output has been set at this point, so the caller keeps its own values.
  if (!ok) return;
  remember_mouse_glyph(f, wx, wy, &dpyinfo->last_mouse_glyph);
  dpyinfo->last_mouse_glyph_frame = f;
  // Widths and heights are exclusive: in a frame 800 wide, x 800 is already outside.
  bool outside = wx < 0 || wy < 0 || wx >= f->native_width || wy >= f->native_height;
  answer(EQ(Vtrack_mouse, Qdrag_source) && outside ? nullptr : f, wx, wy, dpyinfo, fp, bar_window, part, x, y,
         timestamp);
}

}  // namespace

void XTmouse_position(frame **fp, int insist, lisp_object *bar_window, int *part, lisp_object *x, lisp_object *y,
                      uint64_t *timestamp) {
  x_display_info *dpyinfo = FRAME_DISPLAY_INFO(*fp);
  if (!dpyinfo || !dpyinfo->display) return;
  // Only a call that does not insist is left to the bar; otherwise the pointer is looked up below.
  if (!NILP(dpyinfo->last_mouse_scroll_bar) && insist == 0) {
    // A dragged bar answers for itself.
    if (XSCROLL_BAR(dpyinfo->last_mouse_scroll_bar)->horizontal)
      x_horizontal_scroll_bar_report_motion(fp, bar_window, part, x, y, timestamp);
    else
      x_scroll_bar_report_motion(fp, bar_window, part, x, y, timestamp);
    return;
  }
  if (!NILP(Vx_use_fast_mouse_position)) {
    fast_mouse_position(dpyinfo, fp, insist, bar_window, part, x, y, timestamp);
    return;
  }
  Display *dpy = dpyinfo->display;
  // Each way out from here on must unblock, including the early return in the middle of a drag.
  block_input();
  clear_mouse_moved(dpyinfo);
  dpyinfo->last_mouse_scroll_bar = Qnil;
  Window root, child, win;
  int root_x = 0, root_y = 0, win_x = 0, win_y = 0;
  unsigned mask;
  // Only the root position matters from this query; the window position is worked out again for
  // whichever window is chosen.
  XQueryPointer(dpy, dpyinfo->root_window, &root, &child, &root_x, &root_y, &win_x, &win_y, &mask);

  frame *f1 = nullptr;
  bool drag = track_mouse_drag_p();
  x_catch_errors(dpy);
  if (gui_mouse_grabbed(dpyinfo) && !drag) {
    f1 = dpyinfo->last_mouse_frame;
    win = FRAME_X_WINDOW(f1);
    // Coordinates are relative to the frame that took the press, so they can be negative or beyond
    // its size.
    XTranslateCoordinates(dpy, dpyinfo->root_window, win, root_x, root_y, &win_x, &win_y, &child);
  } else {
    // Down from the root to the innermost window under the pointer.
    win = dpyinfo->root_window;
    for (;;) {
      // Each round gives the pointer's place in WIN and the child that holds it. When no child is
      // left, win_x and win_y already belong to the innermost window.
      if (!XTranslateCoordinates(dpy, dpyinfo->root_window, win, root_x, root_y, &win_x, &win_y, &child)) break;
      // A drag's tooltip follows the pointer; what lies under it is wanted.
      if (drag && child != None && x_tooltip_window_to_frame(dpyinfo, child, nullptr)) {
        int below_x, below_y;
        child = x_get_window_below(dpy, child, win_x, win_y, &below_x, &below_y);
      }
      // A child equal to its parent would keep the loop going for ever.
      if (child == None || child == win) break;
      win = child;
    }
    // The menu bar's own window leads to the frame but is not part of its text area, so it counts
    // as no frame.
    f1 = x_any_window_to_frame(dpyinfo, win);
    if (f1 && FRAME_X_OUTPUT(f1)->menu_bar_widget && XtWindow(FRAME_X_OUTPUT(f1)->menu_bar_widget) == win)
      f1 = nullptr;
  }
  // A window may vanish during the walk, and the frame found is then not to be relied on.
  if (x_had_errors_p(dpy)) f1 = nullptr;
  x_uncatch_errors_after_check();

  if (drag && dpyinfo->last_user_time < dpyinfo->last_mouse_movement_time)
    x_display_set_last_user_time(dpyinfo, dpyinfo->last_mouse_movement_time,
                                 dpyinfo->last_mouse_movement_send_event, true);
  bool tooltip = f1 && f1->tooltip;
  // A drag that began here is over no frame or over a tooltip, so the position is given relative
  // to the frame where it began.
  if ((!f1 || tooltip) && drag && gui_mouse_grabbed(dpyinfo)) {
    frame *grab = dpyinfo->last_mouse_frame;
    XTranslateCoordinates(dpy, dpyinfo->root_window, FRAME_X_WINDOW(grab), root_x, root_y, &win_x, &win_y, &child);
    // For a drag source off our frames the answer is a null frame; while dropping, or over a
    // tooltip, the frame of the press is used.
    if (EQ(Vtrack_mouse, Qdrag_source) && !tooltip) {
      answer(nullptr, win_x, win_y, dpyinfo, fp, bar_window, part, x, y, timestamp);
      unblock_input();
      return;
    }
    f1 = grab;
  } else if (tooltip) {
    f1 = nullptr;
  }

  if (!f1) {
    // A scroll bar's window gives no frame, but the bar knows its window and so its frame, and the
    // position is translated to that.
    if (scroll_bar *bar = x_window_to_scroll_bar(dpy, win, 2)) {
      window *w = XWINDOW(bar->window);
      f1 = XFRAME(w->frame);
      Window parent = FRAME_X_WINDOW(f1);
      XTranslateCoordinates(dpy, dpyinfo->root_window, parent, root_x, root_y, &win_x, &win_y, &child);
    }
  }
  // A caller that insists gets the selected frame if it is on this display, even with the pointer
  // elsewhere.
  if (!f1 && insist > 0 && x_frame_of_display_p(XFRAME(selected_frame), dpyinfo)) {
    f1 = XFRAME(selected_frame);
    XTranslateCoordinates(dpy, dpyinfo->root_window, FRAME_X_WINDOW(f1), root_x, root_y, &win_x, &win_y, &child);
  }
  // With no frame found, the outputs stay as the caller set them.
  if (f1 && FRAME_X_P(f1)) {
    remember_mouse_glyph(f1, win_x, win_y, &dpyinfo->last_mouse_glyph);
    dpyinfo->last_mouse_glyph_frame = f1;
    answer(f1, win_x, win_y, dpyinfo, fp, bar_window, part, x, y, timestamp);
  }
  unblock_input();
}

void syms_of_xterm_mouse() {
  // The collector does not look into plain C++ globals, so without this the remembered window
  // could be freed while still in use.
  staticpro(&last_mouse_window);
  last_mouse_window = Qnil;
  DEFSYM(Qmouse_wheel_buttons, "mouse-wheel-buttons");
  DEFSYM(Qwheel_up, "wheel-up");
  DEFSYM(Qwheel_down, "wheel-down");
  DEFSYM(Qwheel_left, "wheel-left");
  DEFSYM(Qwheel_right, "wheel-right");
  DEFSYM(Qreally_fast, "really-fast");
}
